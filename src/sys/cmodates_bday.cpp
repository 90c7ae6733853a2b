// Day counts, business days against holiday calendars and business-day rules.
#include <cstdlib>

#include "sys/commutil.h"
#include "sys/datecalc.h"

/* ------------------------------------------------------------------ */
/* Weekday calendar                                                     */
/* ------------------------------------------------------------------ */

namespace {

enum : unsigned char { DAY_WEEKDAY = 0x07, DAY_LAST = 0x08, DAY_WEEKEND = 0x10 };
constexpr int FIRST_CAL_YEAR = 1975;
constexpr int N_CAL_YEARS = 200;

constexpr int common_len[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// 28 month rows: months of 28, 29, 30 and 31 days starting on Sunday to Saturday.
struct MonthRows {
  unsigned char r[28][32];
};

constexpr MonthRows build_month_rows() {
  MonthRows t{};
  for (int g = 0; g < 4; ++g) {
    const int len = 28 + g;
    for (int first = 0; first < 7; ++first) {
      for (int d = 1; d <= len; ++d) {
        const int wd = (first + d - 1) % 7;  // 0 Sunday
        unsigned char f = (unsigned char)(wd + 1);
        if (wd == 0 || wd == 6)
          f |= DAY_WEEKEND;
        if (d == len)
          f |= DAY_LAST;
        t.r[g * 7 + first][d] = f;
      }
    }
  }
  return t;
}

constexpr MonthRows orvel_m = build_month_rows();

// Fourteen year patterns: common years whose 1 January is Sunday to Saturday,
// then leap years the same way; index 0 of a pattern holds no month.
struct YearPatterns {
  const unsigned char *p[14][13];
};

constexpr YearPatterns build_year_patterns() {
  YearPatterns y{};
  for (int k = 0; k < 14; ++k) {
    const bool leap = k >= 7;
    int first = k % 7;
    for (int m = 1; m <= 12; ++m) {
      const int len = (m == 2 && leap) ? 29 : common_len[m];
      y.p[k][m] = orvel_m.r[(len - 28) * 7 + first];
      first = (first + len) % 7;
    }
  }
  return y;
}

constexpr YearPatterns orvel_year_patterns = build_year_patterns();

constexpr bool leap_year(long y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// Pattern index (0-13) of any year from the weekday of its 1 January.
constexpr int pattern_index(long y) {
  const long yp = y - 1;
  const long jan1 = 365 * y + 1 + yp / 4 - yp / 100 + yp / 400 - 693960;  // day number
  const int wd = (int)(((jan1 % 7) + 7) % 7);
  return wd + (leap_year(y) ? 7 : 0);
}

struct YearsTable {
  const unsigned char *const *y[N_CAL_YEARS];
};

constexpr YearsTable build_years() {
  YearsTable t{};
  for (int i = 0; i < N_CAL_YEARS; ++i)
    t.y[i] = orvel_year_patterns.p[pattern_index(FIRST_CAL_YEAR + i)];
  return t;
}

constexpr YearsTable ORVEL_YEARS = build_years();

static_assert(pattern_index(1975) == 3 && pattern_index(1976) == 11 && pattern_index(2000) == 13 &&
              pattern_index(2024) == 8);

}  // namespace

// Day flags of a date; years outside the table use the same patterns, so a
// search that walks out of the table's years keeps working.
static unsigned char day_flags(int y, int m, int d) {
  if (m < 1 || m > 12 || d < 1 || d > 31)
    return 0;
  if (y >= FIRST_CAL_YEAR && y < FIRST_CAL_YEAR + N_CAL_YEARS)
    return ORVEL_YEARS.y[y - FIRST_CAL_YEAR][m][d];
  return orvel_year_patterns.p[pattern_index(y)][m][d];
}

static int month_length(int y, int m) {
  if (m < 1 || m > 12)
    return 0;
  return (m == 2 && leap_year(y)) ? 29 : common_len[m];
}

static long join_date(int y, int m, int d) {
  return (long)y * 10000 + (long)m * 100 + d;
}

static void split_date(long yyyymmdd, int *y, int *m, int *d) {
  *y = (int)(yyyymmdd / 10000);
  *m = (int)(yyyymmdd / 100 % 100);
  *d = (int)(yyyymmdd % 100);
}

/* ------------------------------------------------------------------ */
/* Day counts                                                           */
/* ------------------------------------------------------------------ */

int cmo_daycount_orig(int daycount_method, long yyyymmdd, long older_yyyymmdd) {
  int basis;
  switch (daycount_method) {
    case 1:
      basis = 7;
      break;
    case 2:
      basis = 8;
      break;
    case 3:
      basis = 9;
      break;
    case 5:
    case 6:
      basis = 11;
      break;
    default:
      return diff_yyyymmdd(yyyymmdd, older_yyyymmdd);
  }
  const long later = conv_to_valid_yyyymmdd(yyyymmdd), older = conv_to_valid_yyyymmdd(older_yyyymmdd);
  int y1, m1, d1, y2, m2, d2;
  split_date(older, &y1, &m1, &d1);
  split_date(later, &y2, &m2, &d2);
  return orvel_daydiff(m1, d1, y1, m2, d2, y2, basis, 0);
}

int cm_daycount_method(const DAYCOUNT *daycountp, const DAYCOUNT *force_daycountp, int curper) {
  const DAYCOUNT *dc = (force_daycountp && force_daycountp->dc_method != -1) ? force_daycountp : daycountp;
  if (!dc)
    return 0;
  int method = dc->dc_method;
  if (method == 7) {
    if (curper < 0 || !dc->dc_vmethods || dc->dc_n_methods < 0)
      return 0;
    method = dc->dc_vmethods[curper < dc->dc_n_methods ? curper : dc->dc_n_methods];
  }
  return method;
}

int cm_daycount(DAYCOUNT *daycountp, DAYCOUNT *force_daycountp, int curper, long yyyymmdd, long older_yyyymmdd) {
  const int method = cm_daycount_method(daycountp, force_daycountp, curper);
  int days = cmo_daycount_orig(method, yyyymmdd, older_yyyymmdd);
  if (method == 0) {
    // 28 February to 28 March is a whole month, not 28 days.
    const int d1 = (int)(older_yyyymmdd % 100), d2 = (int)(yyyymmdd % 100);
    const int rem = days % 30;
    if (d1 == d2 && d1 > 27 && (rem == 28 || rem == 29))
      days += 30 - rem;
  }
  return days;
}

/* ------------------------------------------------------------------ */
/* Business days                                                        */
/* ------------------------------------------------------------------ */

int check_bdclist(int yyyy, int mm, int dd, BDCLIST *bdclistp, int *loc_last_daylist_pos) {
  if (!bdclistp || !bdclistp->bdclist_v_days)
    return 0;
  const long *v = bdclistp->bdclist_v_days;
  const int n = bdclistp->bdclist_n_days > 0 ? bdclistp->bdclist_n_days : 0;  // v[n] is the end marker
  const long date = join_date(yyyy, mm, dd);
  int pos = loc_last_daylist_pos ? *loc_last_daylist_pos : 0;
  if (pos < 0)
    pos = 0;
  if (pos > n)
    pos = n;
  // The first entry bounds the walk back, the end marker the walk forward.
  while (pos > 0 && date < v[pos])
    --pos;
  while (pos < n && date > v[pos])
    ++pos;
  if (loc_last_daylist_pos)
    *loc_last_daylist_pos = pos - 1;
  return pos < n && v[pos] == date;
}

static bool listed(BDCLIST *list, int yyyy, int mm, int dd, int *loc_pos) {
  if (!list || mm < 0 || mm > 12 || dd < 0 || dd > 31)
    return false;
  const int bit = ((yyyy % 8) + 8) % 8;
  if (!((list->bdclist_days_hash[mm * 32 + dd] >> bit) & 1))
    return false;
  return check_bdclist(yyyy, mm, dd, list, loc_pos) != 0;
}

// The component of a composite calendar in force in the date's month.
static BDCENTER *component_in_force(BDCENTER *c, int yyyy, int mm) {
  BDCENTER *comp = nullptr;
  if (const BDCSCEN *s = c->bdcenter_scen_info; s && s->bdcscen_v_curdate && s->bdcscen_v_bdcenter) {
    const long month_end = join_date(yyyy, mm, 31);
    for (int i = s->bdcscen_n_curdate - 1; i >= 0 && !comp; --i)
      if (s->bdcscen_v_curdate[i] <= month_end)
        comp = s->bdcscen_v_bdcenter[i];
  }
  if (!comp)
    comp = c->bdcenter_init_comp_bdp;
  if (!comp && c->bdcenter_v_comp_bdcenter)
    comp = c->bdcenter_v_comp_bdcenter[0];
  return comp;
}

int check_business_day(int yyyy, int mm, int dd, BDCENTER *bd_centerp, int *loc_last_holiday_list_pos) {
  const bool weekend = day_flags(yyyy, mm, dd) & DAY_WEEKEND;
  if (!bd_centerp)
    return !weekend;
  if (bd_centerp->bdcenter_v_comp_whenexpr) {
    BDCENTER *comp = component_in_force(bd_centerp, yyyy, mm);
    if (comp && comp != bd_centerp)
      return check_business_day(yyyy, mm, dd, comp, loc_last_holiday_list_pos);
  }
  if (weekend)
    return listed(bd_centerp->bdcenter_v_bdclistp[1], yyyy, mm, dd, loc_last_holiday_list_pos);
  return !listed(bd_centerp->bdcenter_v_bdclistp[0], yyyy, mm, dd, loc_last_holiday_list_pos);
}

/* ------------------------------------------------------------------ */
/* Business-day rules                                                   */
/* ------------------------------------------------------------------ */

constexpr int BD_NONE = 0;
constexpr int BD_FOLLOWING = 1;
constexpr int BD_PRECEDING = 2;
constexpr int BD_MOD_FOLLOWING = 3;
constexpr int BD_LAST_BDAY = 4;
constexpr int BD_PREV_LAST_BDAY = 5;
constexpr int BD_NTH_BDAY = 6;
constexpr int BD_OFFSET = 7;
constexpr int BD_CD_OFFSET = 8;
constexpr int BD_CD_OFFSET_30360 = 9;
constexpr int BD_MONTH_END = 10;
constexpr int BD_MONTH_END_FOLLOWING = 11;
constexpr int BD_FOLLOWING_OFFSET = 12;
constexpr int BD_COMBINED = 13;

// A forced rule that cannot stand in for another counts as not forced;
// the offset rules force following.
static int map_forced_rule(int force) {
  switch (force) {
    case 4:
    case 5:
    case 6:
    case 8:
    case 9:
    case 10:
    case 11:
    case 13:
      return -1;
    case 7:
    case 12:
      return BD_FOLLOWING;
    default:
      return force;
  }
}

namespace {
struct Day {
  int y, m, d;
  long date() const { return join_date(y, m, d); }
  void step(int dir, bool thirty_360) {
    if (thirty_360)
      add_yyyymmdd_standard(0, dir, 0, 0, &y, &m, &d);
    else
      add_yyyy_mm_dd_cal(&y, &m, &d, dir);
  }
};
}  // namespace

// Rules 0-11 from a prepared (cut) date.
static long walk_rule(Day day, int method, int bd_count, bool calendar_only, BDCENTER *center, int *pos) {
  const Day given = day;
  int dir = 0, count = 0;
  bool skip_tests = calendar_only, thirty_360 = false;
  switch (method) {
    case BD_FOLLOWING:
    case BD_MOD_FOLLOWING:
      dir = 1;
      break;
    case BD_PRECEDING:
      dir = -1;
      break;
    case BD_LAST_BDAY:
      day.d = month_length(day.y, day.m);
      dir = -1;
      break;
    case BD_MONTH_END:
      day.d = month_length(day.y, day.m);
      return day.date();
    case BD_MONTH_END_FOLLOWING:
      day.d = month_length(day.y, day.m);
      dir = 1;
      break;
    case BD_PREV_LAST_BDAY:
      if (--day.m < 1) {
        day.m = 12;
        --day.y;
      }
      day.d = month_length(day.y, day.m);
      dir = -1;
      break;
    case BD_NTH_BDAY:
      if (bd_count <= 0)
        return day.date();
      day.d = 1;
      count = bd_count - 1;
      dir = 1;
      break;
    case BD_OFFSET:
    case BD_CD_OFFSET:
    case BD_CD_OFFSET_30360:
      if (bd_count == 0)
        return day.date();
      skip_tests = skip_tests || method != BD_OFFSET;
      thirty_360 = method == BD_CD_OFFSET_30360;
      dir = bd_count > 0 ? 1 : -1;
      count = std::abs(bd_count) - 1;
      day.step(dir, thirty_360);
      break;
    default:  // rule 0 and rules outside the table: the cut date
      return day.date();
  }
  for (;;) {
    if (skip_tests || check_business_day(day.y, day.m, day.d, center, pos)) {
      if (count == 0)
        return day.date();
      --count;
    }
    day.step(dir, thirty_360);
    if (method == BD_MOD_FOLLOWING && dir > 0 && day.d == 1) {
      // Following left the month: search back from the given date instead.
      day = given;
      dir = -1;
    }
  }
}

long adjust_bday(long yyyymmdd, BUSINESSDAY *businessdayp, BDCENTER *bd_centerp, int force_bd_method) {
  Day day;
  split_date(yyyymmdd, &day.y, &day.m, &day.d);
  if (day.m > 12)
    return yyyymmdd;
  const int forced = map_forced_rule(force_bd_method);
  int method = businessdayp ? businessdayp->bd_method : BD_NONE;
  bool calendar_only = false;
  if (forced >= 0 && method != BD_COMBINED) {
    if (method >= BD_NONE && method <= BD_MOD_FOLLOWING)
      method = forced;
    else if (method >= BD_LAST_BDAY && method <= BD_FOLLOWING_OFFSET)
      calendar_only = true;
  }
  if (method != BD_CD_OFFSET_30360) {
    // The weekday calendar covers these years; other starts are left alone.
    if (day.y < FIRST_CAL_YEAR || day.y >= FIRST_CAL_YEAR + N_CAL_YEARS)
      return yyyymmdd;
    conv_yyyy_mm_dd_to_valid_yyyy_mm_dd(&day.y, &day.m, &day.d);
  }
  int local_pos = 0;
  int *pos = businessdayp ? &businessdayp->bd_last_holiday_list_pos : &local_pos;
  const long start = day.date();

  if (method == BD_COMBINED) {
    long result = start;
    for (OCMO_BDCOMB *e = businessdayp->bd_bdcomb_list; e; e = e->ocmobdcomb_next) {
      if (!e->ocmobdcomb_bdp)
        continue;
      switch (e->ocmobdcomb_apply_type) {
        case 0:
          result = adjust_bday(result, e->ocmobdcomb_bdp, bd_centerp, force_bd_method);
          break;
        case 1: {
          const long r = adjust_bday(start, e->ocmobdcomb_bdp, bd_centerp, force_bd_method);
          result = r > result ? r : result;
          break;
        }
        case 2: {
          const long r = adjust_bday(start, e->ocmobdcomb_bdp, bd_centerp, force_bd_method);
          result = r < result ? r : result;
          break;
        }
        default:
          break;
      }
    }
    return result;
  }

  if (method == BD_FOLLOWING_OFFSET) {
    const signed char saved = businessdayp->bd_method;
    businessdayp->bd_method = BD_FOLLOWING;
    const long following = adjust_bday(start, businessdayp, bd_centerp, calendar_only ? BD_NONE : forced);
    businessdayp->bd_method = BD_OFFSET;
    const long result = adjust_bday(following, businessdayp, bd_centerp, forced);
    businessdayp->bd_method = saved;
    return result;
  }

  long result = walk_rule(day, method, businessdayp ? businessdayp->bd_count : 0, calendar_only, bd_centerp, pos);
  if (calendar_only && forced >= BD_FOLLOWING && forced <= BD_MOD_FOLLOWING) {
    const signed char saved = businessdayp->bd_method;
    businessdayp->bd_method = (signed char)forced;
    result = adjust_bday(result, businessdayp, bd_centerp, forced);
    businessdayp->bd_method = saved;
  }
  return result;
}

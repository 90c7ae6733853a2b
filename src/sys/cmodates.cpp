// Calendar arithmetic on yyyymmdd, yymm and day-number dates; date text,
// the clock and library version strings.
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "sys/commutil.h"
#include "sys/datecalc.h"

const char *const orvel_month_names[13] = {"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const orvel_month_names_caps[13] = {"???", "JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
const char *const orvel_month_names_full[13] = {"???",     "January",  "February", "March",  "April",
                                                "May",     "June",     "July",     "August", "September",
                                                "October", "November", "December"};

static const int month_len[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

static int widen_yy(int yy) {
  return yy > 70 ? 1900 + yy : 2000 + yy;
}

static bool gregorian_leap(long y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// Leap test of the bond calendar: years below 1 are common.
static bool positive_leap(long y) {
  return y > 0 && gregorian_leap(y);
}

static void split_yyyymmdd(long yyyymmdd, int *y, int *m, int *d) {
  *y = (int)(yyyymmdd / 10000);
  *m = (int)(yyyymmdd / 100 % 100);
  *d = (int)(yyyymmdd % 100);
}

static long join_yyyymmdd(long y, long m, long d) {
  return y * 10000 + m * 100 + d;
}

// Floor division, so month and 30-day rolls work the same below zero.
static long floor_div(long a, long b) {
  long q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0)))
    --q;
  return q;
}

static void roll_month(long *y, long *m) {
  if (*m > 12 || *m < 1) {
    long k = floor_div(*m - 1, 12);
    *y += k;
    *m -= 12 * k;
  }
}

/* ------------------------------------------------------------------ */
/* Month lengths and validation                                         */
/* ------------------------------------------------------------------ */

int orvel_days_in_month(int m, int y) {
  if (m < 1 || m > 12)
    return 0;
  return (m == 2 && gregorian_leap(y)) ? 29 : month_len[m];
}

int orvel_daysmon(int m, int /*d*/, int y) {
  if (m < 1 || m > 12)
    return 0;
  return (m == 2 && positive_leap(y)) ? 29 : month_len[m];
}

int orvel_daysyr(int y, int calbasis) {
  switch (calbasis) {
    case 1:
    case 4:
    case 7:
    case 10:
    case 13:
    case 15:
      return 360;
    case 2:
    case 5:
    case 8:
    case 11:
      return 365;
    case 14:
      return 366;
    default:
      return positive_leap(y) ? 366 : 365;
  }
}

int orvel_endmont(int m, int d, int y) {
  return d > 27 && d == orvel_daysmon(m, d, y);
}

int orvel_vaiddat(int m, int d, int y, const char * /*errmsg*/) {
  return m >= 1 && m <= 12 && y >= 1900 && y <= 2500 && d >= 1 && d <= orvel_daysmon(m, d, y);
}

int valid_yyyymmdd_format(long yyyymmdd) {
  if (yyyymmdd == 0 || yyyymmdd == 99999999)
    return 1;
  int y, m, d;
  split_yyyymmdd(yyyymmdd, &y, &m, &d);
  return d >= 1 && d <= 31 && m >= 1 && m <= 12 && y >= 1900 && y <= 9999;
}

int valid_yyyymmdd(long yyyymmdd) {
  int y, m, d;
  split_yyyymmdd(yyyymmdd, &y, &m, &d);
  return d >= 1 && d <= 31 && m >= 1 && m <= 12 && y >= 1970 && y <= 2199;
}

int valid_yyyymmdd_with_31(long yyyymmdd) {
  if (!valid_yyyymmdd(yyyymmdd))
    return 0;
  int y, m, d;
  split_yyyymmdd(yyyymmdd, &y, &m, &d);
  return !(d == 31 && (m == 2 || m == 4 || m == 6 || m == 9 || m == 11));
}

/* ------------------------------------------------------------------ */
/* Day numbers                                                          */
/* ------------------------------------------------------------------ */

JUL orvel_mdy2jul(int m, int d, int y) {
  long yp = y, k = 0;
  if (m <= 2) {
    yp = (long)y - 1;
  } else {
    k = (4L * m + 23) / 10;  // integer part of 0.4 m + 2.3, exact for every month
  }
  return 365L * y + 31L * (m - 1) + d + yp / 4 - yp / 100 + yp / 400 - k - 693960L;
}

void orvel_jul2mdy(JUL julian, int *loc_m, int *loc_d, int *loc_y) {
  // Days since 1 March of year 0, split into 400-year eras.
  const long z = julian + 693900L;
  const long era = floor_div(z, 146097);
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long d = doy - (153 * mp + 2) / 5 + 1;
  const long m = mp < 10 ? mp + 3 : mp - 9;
  *loc_y = (int)(yoe + era * 400 + (m <= 2 ? 1 : 0));
  *loc_m = (int)m;
  *loc_d = (int)d;
}

int zday(int m) {
  static const int cum[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
  return (m >= 1 && m <= 12) ? cum[m] : 0;
}

int orvel_dayweek(JUL julian) {
  return (int)(((julian % 7) + 7) % 7);
}

JUL conv_yyyymmdd_to_julian(long yyyymmdd) {
  if (!valid_yyyymmdd(yyyymmdd))
    return 0;
  int y, m, d;
  split_yyyymmdd(yyyymmdd, &y, &m, &d);
  return orvel_mdy2jul(m, d, y);
}

int conv_vyyyymmdd_to_vjulian(int n, const long *yyyymmdd_vect, JUL *julian_vect) {
  if (n <= 0 || !yyyymmdd_vect || !julian_vect)
    return 0;
  for (int i = 0; i < n; ++i)
    julian_vect[i] = conv_yyyymmdd_to_julian(yyyymmdd_vect[i]);
  return n;
}

long conv_julian_to_yyyymmdd(JUL julian) {
  int m, d, y;
  orvel_jul2mdy(julian, &m, &d, &y);
  return conv_y_m_d_to_yyyymmdd(y, m, d);
}

/* ------------------------------------------------------------------ */
/* Arithmetic on yyyymmdd                                               */
/* ------------------------------------------------------------------ */

long addmo_yyyymmdd(long yyyymmdd, int add_mm) {
  int yi, mi, d;
  split_yyyymmdd(yyyymmdd, &yi, &mi, &d);
  long y = yi, m = (long)mi + add_mm;
  roll_month(&y, &m);
  return join_yyyymmdd(y, m, d);
}

long conv_to_valid_yyyymmdd(long yyyymmdd) {
  int y, m, d;
  split_yyyymmdd(yyyymmdd, &y, &m, &d);
  if (d > 28) {
    const int len = orvel_days_in_month(m, y);
    if (d > len)
      return join_yyyymmdd(y, m, len);
  }
  return yyyymmdd;
}

void conv_yyyy_mm_dd_to_valid_yyyy_mm_dd(int *yyyyp, int *mmp, int *ddp) {
  if (*ddp <= 28 || ((*ddp == 29 || *ddp == 30) && *mmp != 2))
    return;
  const int len = orvel_days_in_month(*mmp, *yyyyp);
  if (*ddp > len)
    *ddp = len;
}

long addmo_yyyymmdd_valid(long yyyymmdd, int add_mm) {
  return conv_to_valid_yyyymmdd(addmo_yyyymmdd(yyyymmdd, add_mm));
}

long add_yyyymmdd_cal(long yyyymmdd, long add_dd) {
  int y, m, d;
  split_yyyymmdd(yyyymmdd, &y, &m, &d);
  orvel_jul2mdy(orvel_mdy2jul(m, d, y) + add_dd, &m, &d, &y);
  return join_yyyymmdd(y, m, d);
}

void add_yyyy_mm_dd_cal(int *yyyyp, int *mmp, int *ddp, long add_dd) {
  long y = *yyyyp, m = *mmp, d = (long)*ddp + add_dd;
  if (add_dd >= 0) {
    for (;;) {
      const long len = orvel_days_in_month((int)m, (int)y);
      if (d <= 28 || d <= len)
        break;
      d -= len;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
  } else {
    while (d <= 0) {
      if (--m < 1) {
        m = 12;
        --y;
      }
      d += orvel_days_in_month((int)m, (int)y);
    }
  }
  *yyyyp = (int)y;
  *mmp = (int)m;
  *ddp = (int)d;
}

// Adds days in months of 30 days; the day comes back in 1-30.
static void add_30day_months(long *y, long *m, long *d, long add_dd) {
  const long total = *d + add_dd;
  const long k = floor_div(total - 1, 30);
  *d = total - 30 * k;
  *m += k;
  roll_month(y, m);
}

long add_yyyymmdd_standard(long yyyymmdd, int add_dd, int psa_standard, int use_yyyymmdd, int *loc_yyyy, int *loc_mm,
                           int *loc_dd) {
  if (add_dd == 0)
    return yyyymmdd;
  long y, m, d;
  if (use_yyyymmdd) {
    int yi, mi, di;
    split_yyyymmdd(yyyymmdd, &yi, &mi, &di);
    y = yi, m = mi, d = di;
  } else {
    y = *loc_yyyy, m = *loc_mm, d = *loc_dd;
  }
  const long y0 = y, m0 = m, d0 = d;
  if (add_dd > 0) {
    if (psa_standard && m == 2 && d >= orvel_days_in_month(2, (int)y))
      d = 30;
    if (d == 31)
      d = 30;
  }
  add_30day_months(&y, &m, &d, add_dd);
  // From a 31st the first step back only reaches the 30th; count from the 30th.
  if (add_dd < 0 && d0 == 31 && d == 30) {
    y = y0, m = m0, d = 30;
    add_30day_months(&y, &m, &d, add_dd);
  }
  if (use_yyyymmdd)
    return join_yyyymmdd(y, m, d);
  *loc_yyyy = (int)y;
  *loc_mm = (int)m;
  *loc_dd = (int)d;
  return yyyymmdd;
}

long add_yyyymmdd_valid(long yyyymmdd, int add_dd) {
  return conv_to_valid_yyyymmdd(add_yyyymmdd_standard(yyyymmdd, add_dd, 1, 1, nullptr, nullptr, nullptr));
}

// 30/360 days with the February rule; end_feb_rule adjusts the end's last
// day of February too.
static long diff_30360_feb(int y1, int m1, int d1, int y2, int m2, int d2, bool end_feb_rule) {
  const bool start_feb_end = m1 == 2 && d1 >= orvel_days_in_month(2, y1);
  if (start_feb_end || d1 == 31)
    d1 = 30;
  if (end_feb_rule && start_feb_end && m2 == 2 && d2 >= orvel_days_in_month(2, y2))
    d2 = 30;
  if (d2 == 31 && d1 >= 30)
    d2 = 30;
  return (long)(y2 - y1) * 360 + (long)(m2 - m1) * 30 + d2 - d1;
}

int diff_yyyymmdd(long yyyymmdd, long older_yyyymmdd) {
  if (yyyymmdd == older_yyyymmdd)
    return 0;
  long later = yyyymmdd, earlier = older_yyyymmdd;
  const bool swapped = later < earlier;
  if (swapped) {
    later = older_yyyymmdd;
    earlier = yyyymmdd;
  }
  int y1, m1, d1, y2, m2, d2;
  split_yyyymmdd(earlier, &y1, &m1, &d1);
  split_yyyymmdd(later, &y2, &m2, &d2);
  const long days = diff_30360_feb(y1, m1, d1, y2, m2, d2, false);
  return (int)(swapped ? -days : days);
}

int days_diff_yyyymmdd(long new_yyyymmdd, long old_yyyymmdd) {
  int y1, m1, d1, y2, m2, d2;
  split_yyyymmdd(old_yyyymmdd, &y1, &m1, &d1);
  split_yyyymmdd(new_yyyymmdd, &y2, &m2, &d2);
  return (int)(orvel_mdy2jul(m2, d2, y2) - orvel_mdy2jul(m1, d1, y1));
}

int modiff_yyyymmdd(long yyyymmdd, long older_yyyymmdd) {
  int y1, m1, d1, y2, m2, d2;
  split_yyyymmdd(older_yyyymmdd, &y1, &m1, &d1);
  split_yyyymmdd(yyyymmdd, &y2, &m2, &d2);
  return (y2 * 12 + m2) - (y1 * 12 + m1);
}

/* ------------------------------------------------------------------ */
/* Month forms                                                          */
/* ------------------------------------------------------------------ */

long conv_y_m_d_to_yyyymmdd(int yyyy, int mm, int dd) {
  if (yyyy < 100)
    yyyy = widen_yy(yyyy);
  return join_yyyymmdd(yyyy, mm, dd);
}

long conv_yymm_to_yyyymmdd(int yymm) {
  return orvelsys_date_convert(yymm, 5, 2);
}

int conv_yyyymmdd_to_yymm(long yyyymmdd) {
  return (int)orvelsys_date_convert(yyyymmdd, 2, 5);
}

int orvelsys_yymm_addmo(int yymm, int nmonths) {
  return conv_yyyymmdd_to_yymm(addmo_yyyymmdd(conv_yymm_to_yyyymmdd(yymm), nmonths));
}

int orvelsys_yymm_diff(int yymm1, int yymm2) {
  return month_calc_yymm(yymm1) - month_calc_yymm(yymm2);
}

int month_calc(int mmyy) {
  return widen_yy(mmyy % 100) * 12 + mmyy / 100 - 1;
}

int month_calc_yymm(int yymm) {
  return widen_yy(yymm / 100) * 12 + yymm % 100 - 1;
}

int month_calc_mmddyy(long mmddyy) {
  return widen_yy((int)(mmddyy % 100)) * 12 + (int)(mmddyy / 10000) - 1;
}

int yyyymmdd_calc(long yyyymmdd) {
  int y, m, d;
  split_yyyymmdd(yyyymmdd, &y, &m, &d);
  return y * 12 + m - 1;
}

long conv_yyyymmdd(int num_months) {
  const long y = floor_div(num_months, 12);
  return join_yyyymmdd(y, num_months - 12 * y + 1, 1);
}

int conv_mon_yymm(int num_months) {
  const long y = floor_div(num_months, 12);
  return (int)((y % 100) * 100 + (num_months - 12 * y + 1));
}

long orvelsys_date_convert(long date_inp, int form_inp, int form_oup) {
  long y = 0, m = 1, d = 1;
  const long x = date_inp;
  switch (form_inp) {
    case 1:  // MMYYDD
      m = x / 10000, y = widen_yy((int)(x / 100 % 100)), d = x % 100;
      break;
    case 2:  // YYYYMMDD
      y = x / 10000, m = x / 100 % 100, d = x % 100;
      break;
    case 3:  // MMYY
      m = x / 100, y = widen_yy((int)(x % 100));
      break;
    case 4:  // MMDDYY
      m = x / 10000, d = x / 100 % 100, y = widen_yy((int)(x % 100));
      break;
    case 5:  // YYMM
      y = widen_yy((int)(x / 100)), m = x % 100;
      break;
    case 6:  // MMDDYYYY
      m = x / 1000000, d = x / 10000 % 100, y = x % 10000;
      break;
    case 7:  // YYYY
      y = x;
      break;
    case 8:  // YY
      y = widen_yy((int)x);
      break;
    case 9:  // YYYYMM
      y = x / 100, m = x % 100;
      break;
    case 10:  // YYMMDD
      y = widen_yy((int)(x / 10000)), m = x / 100 % 100, d = x % 100;
      break;
    case 11:  // MMYYYY
      m = x / 10000, y = x % 10000;
      break;
    case 12:
    case 13: {
      int mi, di, yi;
      orvel_jul2mdy(form_inp == 12 ? x : x - 1, &mi, &di, &yi);
      y = yi, m = mi, d = di;
      break;
    }
    default:
      return 0;
  }
  // Parts no calendar could hold (from damaged input) would overflow the
  // composed result: such a date reads as missing.
  constexpr long PART_LIMIT = 100000000;
  if (y > PART_LIMIT || y < -PART_LIMIT || m > PART_LIMIT || m < -PART_LIMIT || d > PART_LIMIT || d < -PART_LIMIT)
    return 0;
  const long yy = y % 100;
  switch (form_oup) {
    case 1:
      return m * 10000 + yy * 100 + d;
    case 2:
      return y * 10000 + m * 100 + d;
    case 3:
      return m * 100 + yy;
    case 4:
      return m * 10000 + d * 100 + yy;
    case 5:
      return yy * 100 + m;
    case 6:
      return m * 1000000 + d * 10000 + y;
    case 7:
      return y;
    case 8:
      return yy;
    case 9:
      return y * 100 + m;
    case 10:
      return yy * 10000 + m * 100 + d;
    case 11:
      return m * 10000 + y;
    case 12:
      return orvel_mdy2jul((int)m, (int)d, (int)y);
    case 13:
      return orvel_mdy2jul((int)m, (int)d, (int)y) + 1;
    default:
      return 0;
  }
}

/* ------------------------------------------------------------------ */
/* Comparisons                                                          */
/* ------------------------------------------------------------------ */

static int cut_day(int m, int d, int y) {
  const int len = orvel_days_in_month(m, y);
  return d > len ? len : d;
}

int mbs_cmp_date(int m_begin, int d_begin, int y_begin, int m_end, int d_end, int y_end, int comp_rule,
                 const char * /*errmsg*/) {
  const JUL b = orvel_mdy2jul(m_begin, cut_day(m_begin, d_begin, y_begin), y_begin);
  const JUL e = orvel_mdy2jul(m_end, cut_day(m_end, d_end, y_end), y_end);
  switch (comp_rule) {
    case 81:
      return b < e;
    case 82:
      return e >= b;
    case 83:
      return e < b;
    case 84:
      return b >= e;
    case 85:
      return b == e;
    case 86:
      return b != e;
    default:
      return 0;
  }
}

int orvelsys_datecmp_LT(int m_begin, int d_begin, int y_begin, int m_end, int d_end, int y_end) {
  if (y_begin != y_end)
    return y_begin < y_end;
  if (m_begin != m_end)
    return m_begin < m_end;
  const int len = orvel_days_in_month(m_begin, y_begin);
  if (d_begin >= len && d_end >= len)
    return 0;
  return d_begin < d_end;
}

/* ------------------------------------------------------------------ */
/* Day differences by calendar basis                                    */
/* ------------------------------------------------------------------ */

// Each 29 February after jb and on or before je; negative when je < jb.
static long leap_days_between(JUL jb, JUL je) {
  const int sign = je < jb ? -1 : 1;
  if (sign < 0)
    std::swap(jb, je);
  int m, d, yb, ye;
  orvel_jul2mdy(jb, &m, &d, &yb);
  orvel_jul2mdy(je, &m, &d, &ye);
  long n = 0;
  for (int y = yb; y <= ye; ++y) {
    if (!positive_leap(y))
      continue;
    const JUL feb29 = orvel_mdy2jul(2, 29, y);
    if (feb29 > jb && feb29 <= je)
      ++n;
  }
  return sign * n;
}

int orvel_daydiff(int m_begin, int d_begin, int y_begin, int m_end, int d_end, int y_end, int cal_basis,
                  int /*spec_case*/) {
  const auto d360 = [&](int d1, int d2) {
    return (long)(y_end - y_begin) * 360 + (long)(m_end - m_begin) * 30 + d2 - d1;
  };
  const auto actual = [&]() { return orvel_mdy2jul(m_end, d_end, y_end) - orvel_mdy2jul(m_begin, d_begin, y_begin); };
  const auto feb_end = [](int m, int d, int y) { return m == 2 && d >= orvel_days_in_month(2, y); };
  long days = 0;
  switch (cal_basis) {
    case 1:
    case 2:
    case 3:
      days = diff_30360_feb(y_begin, m_begin, d_begin, y_end, m_end, d_end, true);
      break;
    case 4:
    case 5:
    case 6:
      days = d360(d_begin > 30 ? 30 : d_begin, d_end > 30 ? 30 : d_end);
      break;
    case 7:
    case 8:
    case 9:
    case 12:
    case 14:
      days = actual();
      break;
    case 10:
      days = d360(d_begin > 30 ? 30 : d_begin, d_end);
      break;
    case 11:
      days = actual() - leap_days_between(orvel_mdy2jul(m_begin, d_begin, y_begin), orvel_mdy2jul(m_end, d_end, y_end));
      break;
    case 13: {
      const bool forward = y_end > y_begin || (y_end == y_begin && m_end >= m_begin);
      if (forward && d_begin == 1 && d_end >= orvel_days_in_month(m_end, y_end) && m_end >= 1 && m_end <= 12)
        days = d360(0, 30);  // whole months
      else
        days = d360(d_begin > 30 ? 30 : d_begin, d_end > 30 ? 30 : d_end);
      break;
    }
    case 15:
      days = d360((d_begin > 30 || feb_end(m_begin, d_begin, y_begin)) ? 30 : d_begin,
                  (d_end > 30 || feb_end(m_end, d_end, y_end)) ? 30 : d_end);
      break;
    default:
      days = 0;
  }
  return (int)days;
}

JUL orvel_adddays(int m_begin, int d_begin, int y_begin, int days_add, int cal_basis) {
  if (!orvel_vaiddat(m_begin, d_begin, y_begin, nullptr))
    return 0;
  const JUL start = orvel_mdy2jul(m_begin, d_begin, y_begin);
  if (days_add == 0)
    return start;
  const int step = days_add > 0 ? 1 : -1;
  for (JUL cur = start + step;; cur += step) {
    int m, d, y;
    orvel_jul2mdy(cur, &m, &d, &y);
    if (y < 1900 || y > 2500)
      return 0;
    const int n = orvel_daydiff(m_begin, d_begin, y_begin, m, d, y, cal_basis, 0);
    if (n == days_add)
      return cur;
    if (step > 0 && n > days_add)
      return cur - 1;
    if (step < 0 && n < days_add)
      return cur;
  }
}

double mdy_conversion(double in_value, int in_unit, int cal_basis, int out_unit) {
  const double year = orvel_daysyr(0, cal_basis);
  double in_days = in_value;
  if (in_unit == 0)
    in_days = in_value * year;
  else if (in_unit == 1)
    in_days = in_value * year / 12.0;
  const double days = (double)(long)(0.499 + in_days);
  if (out_unit == 0)
    return days / year;
  if (out_unit == 1)
    return days / (year / 12.0);
  return days;
}

/* ------------------------------------------------------------------ */
/* Date text                                                            */
/* ------------------------------------------------------------------ */

static bool all_digits(const char *s, size_t n) {
  if (n == 0)
    return false;
  for (size_t i = 0; i < n; ++i)
    if (!isdigit((unsigned char)s[i]))
      return false;
  return true;
}

long orvelsys_cdate(const char *cdate, ORVELSYS *orvelsysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  const char *text = cdate ? cdate : "";
  const size_t len = strlen(text);
  long result = 0;
  bool ok = len <= 11;
  if (ok) {
    const char *dash1 = strchr(text, '-');
    const char *dash2 = dash1 ? strchr(dash1 + 1, '-') : nullptr;
    ok = dash1 && dash2 && !strchr(dash2 + 1, '-');
    if (ok) {
      const size_t n_day = (size_t)(dash1 - text), n_mon = (size_t)(dash2 - dash1 - 1);
      const char *ytext = dash2 + 1;
      const size_t n_year = strlen(ytext);
      int day = 0, month = 0, year = 0;
      ok = all_digits(text, n_day);
      if (ok) {
        day = atoi(text);
        ok = day >= 1 && day <= 31;
      }
      if (ok) {
        ok = false;
        if (n_mon == 3) {
          char mon[4] = {(char)toupper((unsigned char)dash1[1]), (char)toupper((unsigned char)dash1[2]),
                         (char)toupper((unsigned char)dash1[3]), 0};
          for (int i = 1; i <= 12; ++i)
            if (strcmp(mon, orvel_month_names_caps[i]) == 0) {
              month = i;
              ok = true;
            }
        }
      }
      if (ok) {
        ok = n_year == 4 && all_digits(ytext, 4);
        if (ok) {
          year = atoi(ytext);
          ok = year >= 1900 && year <= 3000;
        }
      }
      if (ok)
        result = join_yyyymmdd(year, month, day);
    }
  }
  if (!ok) {
    char msg[64];
    snprintf(msg, sizeof msg, "Bad CDATE string: %.11s", text);
    orvelsys_errdie(msg, orvelsysp, old_errdie_fcn);
    return 0;
  }
  return result;
}

void buff2date(const char *fe_buffer, DATE_STRUCT *dateptr) {
  if (!fe_buffer || !*fe_buffer || !dateptr)
    return;
  int *fields[3] = {&dateptr->month, &dateptr->day, &dateptr->year};
  const char *p = fe_buffer;
  for (int *field : fields) {
    while (*p == '/' || *p == ' ')
      ++p;
    if (!isdigit((unsigned char)*p))
      break;
    long v = 0;
    while (isdigit((unsigned char)*p)) {
      if (v < 100000000L)
        v = v * 10 + (*p - '0');
      ++p;
    }
    *field = (int)v;
  }
}

char *fmt_yyyymmdd(char *buff, long yyyymmdd, int datefmt_style) {
  // Every style's text is far shorter than this bound; it only guards the write.
  const size_t cap = 64;
  int y, m, d;
  split_yyyymmdd(yyyymmdd, &y, &m, &d);
  const int mi = (m >= 0 && m <= 12) ? m : 0;
  const int yy = y % 100;
  const char *shortname = orvel_month_names[mi];
  switch (datefmt_style) {
    case 0:
      snprintf(buff, cap, "%ld", yyyymmdd);
      break;
    case 1:
      snprintf(buff, cap, "%s %d, %d", orvel_month_names_full[mi], d, y);
      break;
    case 2:
      snprintf(buff, cap, "%s %02d, %02d", shortname, d, yy);
      break;
    case 3:
      snprintf(buff, cap, "%s %02d", shortname, yy);
      break;
    case 4:
      snprintf(buff, cap, "%s%02d", shortname, yy);
      break;
    case 5:
      snprintf(buff, cap, "%2d/%02d", mi, yy);
      break;
    case 6:
      snprintf(buff, cap, "%02d%02d", yy, mi);
      break;
    case 7:
      snprintf(buff, cap, "%02d-%s-%02d", d, shortname, yy);
      break;
    case 8:
      if (y >= 2000)
        snprintf(buff, cap, "%02d-%s-%04d", d, shortname, y);
      else
        snprintf(buff, cap, "%02d-%s-%02d", d, shortname, yy);
      break;
    case 9:
      snprintf(buff, cap, "%02d/%02d/%02d", mi, d, yy);
      break;
    case 10:
      snprintf(buff, cap, "%02d/%02d/%04d", mi, d, y);
      break;
    default:
      break;
  }
  return buff;
}

/* ------------------------------------------------------------------ */
/* Clock                                                                */
/* ------------------------------------------------------------------ */

static std::atomic<bool> clock_pinned{false};
static std::atomic<time_t> clock_pinned_time{0};

time_t orvelsys_clock_now(void) {
  return clock_pinned.load() ? clock_pinned_time.load() : time(nullptr);
}

void orvelsys_clock_set(const time_t *fixed_time) {
  if (fixed_time) {
    clock_pinned_time.store(*fixed_time);
    clock_pinned.store(true);
  } else {
    clock_pinned.store(false);
  }
}

struct tm *orvel_localtime(const time_t *input_time, struct tm *output_time) {
  return localtime_r(input_time, output_time);
}

char *orvel_ctime(const time_t *input_timep, char *output_buffp, int /*size_output_buff*/) {
  return ctime_r(input_timep, output_buffp);
}

char *time_msg(int just_date, char *into_buff) {
  const time_t now = orvelsys_clock_now();
  char text[64] = "";
  // The fixed layout "Www Mmm dd hh:mm:ss yyyy\n" of the library text.
  if (!orvel_ctime(&now, text, (int)sizeof text) || strlen(text) < 24) {
    into_buff[0] = 0;
    return into_buff;
  }
  if (just_date) {
    memcpy(into_buff, text + 4, 7);  // "Mmm dd "
    memcpy(into_buff + 7, text + 22, 2);
    into_buff[9] = 0;
  } else {
    strcpy(into_buff, text);
  }
  return into_buff;
}

void time_use(int *mo, int *day, int *year) {
  char text[64];
  time_msg(1, text);
  *mo = 0;
  for (int i = 1; i <= 12; ++i)
    if (strncmp(text, orvel_month_names[i], 3) == 0)
      *mo = i;
  *day = text[0] ? atoi(text + 4) : 0;
  *year = widen_yy(text[0] ? atoi(text + 7) : 0);
}

long today_yyyymmdd(int /*days_offset*/) {
  int m, d, y;
  time_use(&m, &d, &y);
  return join_yyyymmdd(y, m, d);
}

int randomize_init(int do_random_seed, int seed) {
  if (!do_random_seed)
    seed = 17;
  else if (seed < 0)
    seed = (int)orvelsys_clock_now();
  srand((unsigned)seed);
  return seed;
}

/* ------------------------------------------------------------------ */
/* Library version strings                                              */
/* ------------------------------------------------------------------ */

// Upper-cased, cut to 20 characters and split into main part and suffix.
static void split_version(const char *v, char main_part[8], char suffix[24]) {
  char s[21];
  size_t n = 0;
  for (; v[n] && n < 20; ++n)
    s[n] = (char)toupper((unsigned char)v[n]);
  s[n] = 0;
  if (n <= 4) {
    strcpy(main_part, s);
    strcpy(suffix, "Z");
    return;
  }
  const size_t cut = s[3] == '_' ? 3 : 4;
  memcpy(main_part, s, cut);
  main_part[cut] = 0;
  strcpy(suffix, s + cut);
}

int orvelsys_version_cmp(const char *version1, const char *version2) {
  if (!version1 || !version2)
    return (version1 ? 1 : 0) - (version2 ? 1 : 0);
  if (version2[0] == '_')
    ++version2;
  char main1[8], main2[8], suf1[24], suf2[24];
  split_version(version1, main1, suf1);
  split_version(version2, main2, suf2);
  const int c = strcmp(main1, main2);
  return c ? c : strcmp(suf1, suf2);
}

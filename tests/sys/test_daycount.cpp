// Day counts, business days and business-day rules, checked against
// std::chrono calendars.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "calendar_fixture.h"
#include "sys/datecalc.h"

namespace {

using namespace std::chrono;
using namespace calendar_fixture;

bool weekday_only(sys_days d) {
  const unsigned wd = weekday{d}.c_encoding();
  return wd != 0 && wd != 6;
}

// Holidays spread over 2023-2026 with runs across month ends, and a few
// working weekend days.
Calendar make_calendar() {
  std::set<long> h, w;
  unsigned seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
  for (sys_days d = sd_of(20230101); d < sd_of(20270101); d += days{1}) {
    const year_month_day y{d};
    const bool month_end = (y.year() / y.month() / last).day() == y.day();
    const unsigned wd = weekday{d}.c_encoding();
    if (wd == 0 || wd == 6) {
      if (next() < 40)
        w.insert(yyyymmdd_of(d));
    } else if (next() < (month_end || y.day() == day{1} ? 500u : 60u)) {
      h.insert(yyyymmdd_of(d));
    }
  }
  h.insert(20240329);  // Good Friday before a month-end weekend
  h.insert(20240401);
  h.insert(20240702);
  h.insert(20240703);
  return Calendar(h, w);
}

/* ------------------------------------------------------------------ */
/* Reference business-day rules                                         */
/* ------------------------------------------------------------------ */

template <class Bday>
sys_days ref_following(sys_days d, Bday bd) {
  while (!bd(d))
    d += days{1};
  return d;
}
template <class Bday>
sys_days ref_preceding(sys_days d, Bday bd) {
  while (!bd(d))
    d -= days{1};
  return d;
}
template <class Bday>
sys_days ref_offset(sys_days d, int n, Bday bd) {
  const int step = n > 0 ? 1 : -1;
  for (int k = 0; k != n;) {
    d += days{step};
    if (bd(d))
      k += step;
  }
  return d;
}
sys_days month_last(sys_days d) {
  const year_month_day y{d};
  return sys_days{y.year() / y.month() / last};
}

template <class Bday>
sys_days ref_rule(sys_days d, int rule, int n, Bday bd) {
  const year_month_day y{d};
  switch (rule) {
    case 1:
      return ref_following(d, bd);
    case 2:
      return ref_preceding(d, bd);
    case 3: {
      const sys_days f = ref_following(d, bd);
      return year_month_day{f}.month() == y.month() ? f : ref_preceding(d, bd);
    }
    case 4:
      return ref_preceding(month_last(d), bd);
    case 5:
      return ref_preceding(sys_days{y.year() / y.month() / 1} - days{1}, bd);
    case 6: {
      if (n <= 0)
        return d;
      sys_days x = sys_days{y.year() / y.month() / 1};
      for (int k = 0;; x += days{1})
        if (bd(x) && ++k == n)
          return x;
    }
    case 7:
      return n == 0 ? d : ref_offset(d, n, bd);
    case 8:
      return d + days{n};
    case 10:
      return month_last(d);
    case 11:
      return ref_following(month_last(d), bd);
    case 12:
      return n == 0 ? ref_following(d, bd) : ref_offset(ref_following(d, bd), n, bd);
    default:
      return d;
  }
}

/* ------------------------------------------------------------------ */
/* Business-day tests                                                   */
/* ------------------------------------------------------------------ */

TEST(BusinessDays, WeekendsWithoutCalendarInAndOutsideTheTableYears) {
  for (sys_days d = sd_of(19000101); d < sd_of(23000101); d += days{1}) {
    const year_month_day y{d};
    ASSERT_EQ(check_business_day((int)y.year(), (int)(unsigned)y.month(), (int)(unsigned)y.day(), nullptr, nullptr),
              weekday_only(d) ? 1 : 0)
        << yyyymmdd_of(d);
  }
}

TEST(BusinessDays, HolidayAndWorkdayListsInAnyLookupOrder) {
  Calendar cal = make_calendar();
  std::vector<sys_days> all;
  for (sys_days d = sd_of(20220601); d < sd_of(20270601); d += days{1})
    all.push_back(d);
  std::vector<sys_days> shuffled = all;
  unsigned s = 7;
  for (size_t i = shuffled.size(); i > 1; --i) {
    s = s * 1664525u + 1013904223u;
    std::swap(shuffled[i - 1], shuffled[s % i]);
  }
  for (const auto *order : {&all, &shuffled}) {
    int pos = 0;
    for (sys_days d : *order) {
      const year_month_day y{d};
      ASSERT_EQ(check_business_day((int)y.year(), (int)(unsigned)y.month(), (int)(unsigned)y.day(), &cal.center, &pos),
                cal.is_bday(d) ? 1 : 0)
          << yyyymmdd_of(d);
    }
  }
}

TEST(BusinessDays, ListSearchStopsAtTheFirstEntry) {
  // 2016 and 2024 share the quick-filter bit of 4 July, so the list is searched
  // for a date before its first entry; the walk must not step in front of it.
  OwnedList list({20240704L, 20241225L});
  for (int start : {0, 1, 2, -1, -5, 7}) {
    int pos = start;
    EXPECT_EQ(check_bdclist(2016, 7, 4, &list.list, &pos), 0) << start;
    EXPECT_EQ(check_bdclist(2016, 7, 4, &list.list, &pos), 0) << start;  // from the stored position
    EXPECT_EQ(check_bdclist(2024, 7, 4, &list.list, &pos), 1) << start;
    EXPECT_EQ(check_bdclist(2024, 12, 25, &list.list, &pos), 1) << start;
    EXPECT_EQ(check_bdclist(2030, 1, 1, &list.list, &pos), 0) << start;
  }
  BDCENTER center{};
  center.bdcenter_v_bdclistp[0] = &list.list;
  int pos = 0;
  EXPECT_EQ(check_business_day(2016, 7, 4, &center, &pos), 1);  // a Monday, not listed
  EXPECT_EQ(check_business_day(2024, 7, 4, &center, &pos), 0);
  // An empty list and a list whose read failed.
  OwnedList empty(std::set<long>{});
  pos = 3;
  EXPECT_EQ(check_bdclist(2024, 7, 4, &empty.list, &pos), 0);
  BDCLIST failed{};
  failed.bdclist_days_hash[7 * 32 + 4] = 0xff;
  EXPECT_EQ(check_bdclist(2024, 7, 4, &failed, &pos), 0);
}

TEST(BusinessDays, CompositeCalendarFollowsItsChangeDates) {
  OwnedList a({20240315L, 20240415L}), b({20240320L, 20240417L});
  BDCENTER ca{}, cb{};
  ca.bdcenter_v_bdclistp[0] = &a.list;
  cb.bdcenter_v_bdclistp[0] = &b.list;
  BDCENTER *comps[] = {&ca, &cb, nullptr};
  char cond[] = "X";
  char *whens[] = {cond, nullptr};
  BDCENTER dyn{};
  dyn.bdcenter_v_comp_bdcenter = comps;
  dyn.bdcenter_v_comp_whenexpr = whens;
  auto bday = [&](long d) {
    int pos = 0;
    return check_business_day((int)(d / 10000), (int)(d / 100 % 100), (int)(d % 100), &dyn, &pos);
  };
  // No history and no initial component: the first component.
  EXPECT_EQ(bday(20240315), 0);
  EXPECT_EQ(bday(20240320), 1);
  dyn.bdcenter_init_comp_bdp = &cb;
  EXPECT_EQ(bday(20240315), 1);
  EXPECT_EQ(bday(20240320), 0);
  // From a change date on 20 March (any day of March qualifies) b; from April a.
  long change[] = {20240331, 20240410};
  BDCENTER *chosen[] = {&cb, &ca};
  BDCSCEN scen{1, 2, change, chosen};
  dyn.bdcenter_init_comp_bdp = nullptr;
  dyn.bdcenter_scen_info = &scen;
  EXPECT_EQ(bday(20240215), 1);  // before any change: first component, 15 Feb not listed
  EXPECT_EQ(bday(20240315), 1);  // March: b
  EXPECT_EQ(bday(20240320), 0);
  EXPECT_EQ(bday(20240415), 0);  // April: a
  EXPECT_EQ(bday(20240417), 1);
}

/* ------------------------------------------------------------------ */
/* Business-day rules                                                   */
/* ------------------------------------------------------------------ */

TEST(BusinessDayRules, AgreeWithReferenceRulesOnBothCalendars) {
  Calendar cal = make_calendar();
  struct Which {
    BDCENTER *center;
    std::function<bool(sys_days)> bd;
  } calendars[] = {{nullptr, weekday_only}, {&cal.center, [&](sys_days d) { return cal.is_bday(d); }}};
  for (const Which &w : calendars) {
    for (int rule : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12}) {
      for (int n : {-3, -1, 0, 1, 2, 5}) {
        if (n != 0 && rule != 6 && rule != 7 && rule != 8 && rule != 12)
          continue;
        BUSINESSDAY bdp{};
        bdp.bd_method = (signed char)rule;
        bdp.bd_count = n;
        bdp.bd_centerp = w.center;
        for (sys_days d = sd_of(20231215); d < sd_of(20260115); d += days{1}) {
          const long got = adjust_bday(yyyymmdd_of(d), &bdp, w.center, -1);
          ASSERT_EQ(got, yyyymmdd_of(ref_rule(d, rule, n, w.bd)))
              << yyyymmdd_of(d) << " rule " << rule << " count " << n << (w.center ? " holidays" : " weekends");
        }
      }
    }
  }
}

TEST(BusinessDayRules, WeekendCases) {
  struct Case {
    long date;
    int rule, count;
    long want;
  } cases[] = {
      {20240316, 1, 0, 20240318},  {20240316, 2, 0, 20240315}, {20240331, 3, 0, 20240329},  {20240901, 3, 0, 20240902},
      {20240315, 4, 0, 20240329},  {20240315, 5, 0, 20240229}, {20240301, 6, 2, 20240304},  {20240331, 6, 2, 20240304},
      {20240315, 6, 0, 20240315},  {20240315, 7, 2, 20240319}, {20240315, 7, -2, 20240313}, {20240315, 10, 0, 20240331},
      {20240315, 11, 0, 20240401}, {20240229, 9, 2, 20240301}, {20240831, 9, -2, 20240828}, {20240231, 0, 0, 20240229},
      {20240431, 1, 0, 20240430},  {20240316, 8, 2, 20240318}, {20240316, 12, 2, 20240320}, {20240315, 99, 0, 20240315},
      {20240131, 9, 30, 20240230}, {20241315, 1, 0, 20241315}, {19741231, 1, 0, 19741231},  {21750104, 1, 0, 21750104},
      {19700103, 9, 1, 19700104},  {20240115, 5, 0, 20231229},
  };
  for (const Case &c : cases) {
    BUSINESSDAY bdp{};
    bdp.bd_method = (signed char)c.rule;
    bdp.bd_count = c.count;
    EXPECT_EQ(adjust_bday(c.date, &bdp, nullptr, -1), c.want) << c.date << " rule " << c.rule << " " << c.count;
    EXPECT_EQ(bdp.bd_method, c.rule);  // restored after rules that borrow it
  }
  EXPECT_EQ(adjust_bday(20240231, nullptr, nullptr, -1), 20240229);
  EXPECT_EQ(adjust_bday(20240316, nullptr, nullptr, -1), 20240316);
}

TEST(BusinessDayRules, ThirtyDayOffsetsMatchTheThirtyDayDifference) {
  BUSINESSDAY bdp{};
  bdp.bd_method = 9;
  for (long date : {20240110L, 20240228L, 20241130L, 20230615L}) {
    for (int n = -70; n <= 70; n += 3) {
      if (n == 0)
        continue;
      bdp.bd_count = n;
      const long got = adjust_bday(date, &bdp, nullptr, -1);
      EXPECT_EQ(orvel_daydiff((int)(date / 100 % 100), (int)(date % 100), (int)(date / 10000), (int)(got / 100 % 100),
                              (int)(got % 100), (int)(got / 10000), 4, 0),
                n)
          << date << " " << n;
    }
  }
}

TEST(BusinessDayRules, ForcedRules) {
  struct Case {
    long date;
    int rule, count, forced;
    long want;
  } cases[] = {
      {20240316, 1, 0, 0, 20240316},  {20240316, 2, 0, 0, 20240316},  {20240316, 3, 0, 0, 20240316},
      {20240315, 7, 2, 0, 20240317},  {20240316, 4, 0, 1, 20240401},  {20240316, 4, 0, 0, 20240331},
      {20240316, 4, 0, 2, 20240329},  {20240316, 2, 0, 1, 20240318},  {20240316, 1, 0, 2, 20240315},
      {20240316, 1, 0, 4, 20240318},  {20240316, 2, 0, 7, 20240318},  {20240316, 2, 0, 12, 20240318},
      {20240316, 2, 0, 13, 20240315}, {20240316, 12, 2, 0, 20240318}, {20240316, 12, 2, -1, 20240320},
      {20240315, 7, 2, 2, 20240315},  {20240315, 10, 0, 1, 20240401}, {20240315, 10, 0, 3, 20240329},
      {20240316, 6, 2, 0, 20240302},  {20240316, 6, 2, 1, 20240304},
  };
  for (const Case &c : cases) {
    BUSINESSDAY bdp{};
    bdp.bd_method = (signed char)c.rule;
    bdp.bd_count = c.count;
    EXPECT_EQ(adjust_bday(c.date, &bdp, nullptr, c.forced), c.want)
        << c.date << " rule " << c.rule << " forced " << c.forced;
    EXPECT_EQ(bdp.bd_method, c.rule);
  }
}

TEST(BusinessDayRules, Combinations) {
  BUSINESSDAY following{}, preceding{}, offset{};
  following.bd_method = 1;
  preceding.bd_method = 2;
  offset.bd_method = 7;
  offset.bd_count = 1;
  struct Case {
    std::vector<std::pair<int, BUSINESSDAY *>> entries;
    long date, want;
  } cases[] = {
      {{{1, &following}, {1, &preceding}}, 20240316, 20240318},
      {{{2, &following}, {2, &preceding}}, 20240316, 20240315},
      {{{2, &preceding}, {2, &following}}, 20240316, 20240315},
      {{{0, &following}, {0, &offset}}, 20240316, 20240319},
      {{{0, &preceding}, {1, &following}}, 20240316, 20240318},
      {{{5, &following}, {0, &preceding}}, 20240316, 20240315},  // unknown type skipped
      {{{0, nullptr}, {2, &preceding}}, 20240316, 20240315},     // entry without a rule skipped
      {{}, 20240231, 20240229},
  };
  for (const Case &c : cases) {
    std::vector<OCMO_BDCOMB> nodes(c.entries.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
      nodes[i].ocmobdcomb_apply_type = c.entries[i].first;
      nodes[i].ocmobdcomb_bdp = c.entries[i].second;
      nodes[i].ocmobdcomb_next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
    }
    BUSINESSDAY comb{};
    comb.bd_method = 13;
    comb.bd_bdcomb_list = nodes.empty() ? nullptr : nodes.data();
    EXPECT_EQ(adjust_bday(c.date, &comb, nullptr, -1), c.want) << c.date;
  }
  // The entries use the calendar handed in, not their own.
  Calendar cal({20240329L, 20240401L}, {});
  OCMO_BDCOMB one{nullptr, &following, 0};
  BUSINESSDAY comb{};
  comb.bd_method = 13;
  comb.bd_bdcomb_list = &one;
  EXPECT_EQ(adjust_bday(20240330, &comb, &cal.center, -1), 20240402);
  EXPECT_EQ(adjust_bday(20240330, &comb, nullptr, -1), 20240401);
}

/* ------------------------------------------------------------------ */
/* Day counts                                                           */
/* ------------------------------------------------------------------ */

TEST(DayCounts, ActualMethodsCountCalendarDays) {
  const long dates[] = {20230115, 20230228, 20230331, 20231231, 20240131, 20240229, 20240301, 20240231, 20250101};
  for (long a : dates) {
    for (long b : dates) {
      auto cut = [](long x) {
        const year_month_day y = ymd_of(x - x % 100 + 1);
        const unsigned len = (unsigned)(y.year() / y.month() / last).day();
        return sys_days{y.year() / y.month() / day{std::min<unsigned>((unsigned)(x % 100), len)}};
      };
      const sys_days from = cut(b), to = cut(a);
      const int actual = (int)(to - from).count();
      int feb29 = 0;
      for (sys_days d = std::min(from, to) + days{1}; d <= std::max(from, to); d += days{1})
        if (year_month_day{d}.month() == February && year_month_day{d}.day() == day{29})
          ++feb29;
      for (int m : {1, 2, 3})
        EXPECT_EQ(cmo_daycount_orig(m, a, b), actual) << a << " " << b << " method " << m;
      for (int m : {5, 6})
        EXPECT_EQ(cmo_daycount_orig(m, a, b), actual - (to < from ? -feb29 : feb29)) << a << " " << b;
      for (int m : {0, 4, 7, -1, 9})
        EXPECT_EQ(cmo_daycount_orig(m, a, b), diff_yyyymmdd(a, b)) << a << " " << b << " method " << m;
    }
  }
}

TEST(DayCounts, MethodChoiceAndMonthRounding) {
  int per_period[] = {1, 0, 4};
  DAYCOUNT vec{};
  vec.dc_method = 7;
  vec.dc_n_methods = 2;
  vec.dc_vmethods = per_period;
  DAYCOUNT m0{}, m1{}, m4{}, m5{}, unforced{};
  m1.dc_method = 1;
  m4.dc_method = 4;
  m5.dc_method = 5;
  unforced.dc_method = -1;
  struct Case {
    DAYCOUNT *dc, *force;
    int curper;
    long to, from;
    int want;
  } cases[] = {
      {&m0, nullptr, 0, 20230328, 20230228, 30},   {nullptr, nullptr, 0, 20230328, 20230228, 30},
      {&m4, nullptr, 0, 20230328, 20230228, 28},   {&m5, nullptr, 0, 20240229, 20240131, 28},
      {&m1, nullptr, 0, 20230328, 20230228, 28},   {&m0, nullptr, 0, 20230428, 20230228, 60},
      {&m0, nullptr, 0, 20240229, 20240129, 30},   {&m0, nullptr, 0, 20230329, 20230131, 59},
      {&m1, &m0, 0, 20230328, 20230228, 30},       {&m0, &m1, 0, 20230328, 20230228, 28},
      {&m1, &unforced, 0, 20230328, 20230228, 28}, {&vec, nullptr, -1, 20230328, 20230228, 30},
      {&vec, nullptr, 0, 20230328, 20230228, 28},  {&vec, nullptr, 1, 20230328, 20230228, 30},
      {&vec, nullptr, 2, 20230328, 20230228, 28},  {&vec, nullptr, 9, 20230328, 20230228, 28},
      {&m0, &vec, 0, 20230328, 20230228, 28},      {&m0, nullptr, 0, 20230228, 20230328, -28},
  };
  for (const Case &c : cases)
    EXPECT_EQ(cm_daycount(c.dc, c.force, c.curper, c.to, c.from), c.want)
        << c.from << " -> " << c.to << " period " << c.curper;
  // Period 9 takes the last entry, which is 30/365, not the month-rounding 30/360.
  per_period[2] = 0;
  EXPECT_EQ(cm_daycount(&vec, nullptr, 9, 20230328, 20230228), 30);
}

}  // namespace

// Calendar dates and clock, checked against std::chrono's civil calendar.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sys/commutil.h"
#include "sys/datecalc.h"

namespace {

using namespace std::chrono;

constexpr sys_days kDay0 = sys_days{year{1899} / December / 31};

year_month_day ymd_of(long yyyymmdd) {
  return year{(int)(yyyymmdd / 10000)} / month{(unsigned)(yyyymmdd / 100 % 100)} / day{(unsigned)(yyyymmdd % 100)};
}

long yyyymmdd_of(year_month_day d) {
  return (long)(int)d.year() * 10000 + (long)(unsigned)d.month() * 100 + (long)(unsigned)d.day();
}

long ref_jul(year_month_day d) {
  return (long)(sys_days{d} - kDay0).count();
}

int ref_month_len(int y, int m) {
  return (int)(unsigned)(year{y} / month{(unsigned)m} / last).day();
}

// Every day of a span plus a sparse walk over years 1 to 9999.
std::vector<sys_days> sample_days() {
  std::vector<sys_days> v;
  for (sys_days d = sys_days{year{1895} / 1 / 1}; d < sys_days{year{2205} / 1 / 1}; d += days{1})
    v.push_back(d);
  for (sys_days d = sys_days{year{1} / 1 / 1}; d < sys_days{year{9999} / 12 / 31}; d += days{997})
    v.push_back(d);
  v.push_back(sys_days{year{9999} / 12 / 31});
  return v;
}

TEST(CalendarDayNumbers, MatchCivilCalendarBothWays) {
  for (sys_days sd : sample_days()) {
    const year_month_day d{sd};
    const int y = (int)d.year(), m = (int)(unsigned)d.month(), dd = (int)(unsigned)d.day();
    const JUL j = orvel_mdy2jul(m, dd, y);
    ASSERT_EQ(j, ref_jul(d)) << y << "-" << m << "-" << dd;
    int m2 = -1, d2 = -1, y2 = -1;
    orvel_jul2mdy(j, &m2, &d2, &y2);
    ASSERT_EQ(m2, m);
    ASSERT_EQ(d2, dd);
    ASSERT_EQ(y2, y);
    ASSERT_EQ(orvel_dayweek(j), (int)weekday{sd}.c_encoding()) << j;
  }
}

TEST(CalendarDayNumbers, ValidatedConversionsKeepTheir1970To2199Window) {
  struct Case {
    long yyyymmdd;
    bool converts;
  } cases[] = {{19691231, false}, {19700101, true},  {20240229, true},  {21991231, true},
               {22000101, false}, {20241301, false}, {20240100, false}, {0, false}};
  for (const Case &c : cases) {
    const JUL j = conv_yyyymmdd_to_julian(c.yyyymmdd);
    if (c.converts) {
      EXPECT_EQ(j, ref_jul(ymd_of(c.yyyymmdd))) << c.yyyymmdd;
      EXPECT_EQ(conv_julian_to_yyyymmdd(j), c.yyyymmdd);
    } else {
      EXPECT_EQ(j, 0) << c.yyyymmdd;
    }
  }
  std::vector<long> in;
  for (const Case &c : cases)
    in.push_back(c.yyyymmdd);
  std::vector<JUL> out(in.size(), -7);
  ASSERT_EQ(conv_vyyyymmdd_to_vjulian((int)in.size(), in.data(), out.data()), (int)in.size());
  for (size_t i = 0; i < in.size(); ++i)
    EXPECT_EQ(out[i], conv_yyyymmdd_to_julian(in[i]));
  EXPECT_EQ(conv_vyyyymmdd_to_vjulian(0, in.data(), out.data()), 0);
  EXPECT_EQ(conv_vyyyymmdd_to_vjulian(3, nullptr, out.data()), 0);
  EXPECT_EQ(conv_vyyyymmdd_to_vjulian(3, in.data(), nullptr), 0);
}

TEST(CalendarMonths, LengthsAndLeapYearsFollowTheCalendar) {
  for (int y = 1600; y <= 2500; ++y) {
    for (int m = 1; m <= 12; ++m) {
      ASSERT_EQ(orvel_days_in_month(m, y), ref_month_len(y, m)) << y << "/" << m;
      ASSERT_EQ(orvel_daysmon(m, 1, y), ref_month_len(y, m));
      const int len = ref_month_len(y, m);
      for (int d = 26; d <= 31; ++d)
        ASSERT_EQ(orvel_endmont(m, d, y), d > 27 && d == len ? 1 : 0);
    }
    const int actual = year{y}.is_leap() ? 366 : 365;
    for (int basis : {0, 3, 6, 9, 12, 16, -1})
      ASSERT_EQ(orvel_daysyr(y, basis), actual);
  }
  EXPECT_EQ(orvel_days_in_month(0, 2024), 0);
  EXPECT_EQ(orvel_daysmon(13, 1, 2024), 0);
  EXPECT_EQ(orvel_daysmon(2, 1, 0), 28);  // year 0 is common on the bond calendar
  EXPECT_EQ(orvel_daysyr(0, 9), 365);
  const struct {
    int basis, days;
  } fixed[] = {{1, 360}, {4, 360}, {7, 360}, {10, 360}, {13, 360}, {15, 360},
               {2, 365}, {5, 365}, {8, 365}, {11, 365}, {14, 366}};
  for (auto f : fixed)
    for (int y : {2023, 2024})
      EXPECT_EQ(orvel_daysyr(y, f.basis), f.days) << f.basis;
  for (int m = 0; m <= 13; ++m) {
    int expect = 0;
    for (int k = 1; k <= m && m <= 12; ++k)
      expect += ref_month_len(2023, k);
    EXPECT_EQ(zday(m), m <= 12 ? expect : 0) << m;
  }
}

TEST(CalendarMonths, MonthArithmeticKeepsOrCutsTheDay) {
  for (int y = 1990; y <= 2030; ++y) {
    for (int m = 1; m <= 12; ++m) {
      for (int d : {1, 15, 28, 29, 30, 31}) {
        const long date = (long)y * 10000 + m * 100 + d;
        for (int k = -40; k <= 40; k += 3) {
          const year_month ym = year{y} / month{(unsigned)m} + months{k};
          const long kept = (long)(int)ym.year() * 10000 + (unsigned)ym.month() * 100 + d;
          ASSERT_EQ(addmo_yyyymmdd(date, k), kept) << date << " " << k;
          const int len = ref_month_len((int)ym.year(), (int)(unsigned)ym.month());
          ASSERT_EQ(addmo_yyyymmdd_valid(date, k), kept - d + std::min(d, len));
          ASSERT_EQ(modiff_yyyymmdd(kept, date), k);
        }
      }
    }
  }
  EXPECT_EQ(addmo_yyyymmdd(20240100, -1), 20231200);
  EXPECT_EQ(addmo_yyyymmdd(20240131, 1), 20240231);
  EXPECT_EQ(addmo_yyyymmdd_valid(20240131, 1), 20240229);
  EXPECT_EQ(modiff_yyyymmdd(20240301, 20240131), 2);
  EXPECT_EQ(modiff_yyyymmdd(20231231, 20240101), -1);
}

TEST(CalendarMonths, CutToValidDay) {
  for (int y : {1900, 2000, 2023, 2024, 2100}) {
    for (int m = 1; m <= 12; ++m) {
      for (int d = 0; d <= 35; ++d) {
        const long date = (long)y * 10000 + m * 100 + d;
        const int len = ref_month_len(y, m);
        const long want = (long)y * 10000 + m * 100 + (d > len ? len : d);
        ASSERT_EQ(conv_to_valid_yyyymmdd(date), want) << date;
        int yy = y, mm = m, dd = d;
        conv_yyyy_mm_dd_to_valid_yyyy_mm_dd(&yy, &mm, &dd);
        ASSERT_EQ((long)yy * 10000 + mm * 100 + dd, want) << date;
      }
    }
  }
  EXPECT_EQ(conv_to_valid_yyyymmdd(20241331), 20241300);  // no such month: day 0
}

TEST(CalendarDays, CalendarDayAdditionAndDifference) {
  for (sys_days sd = sys_days{year{1999} / 11 / 1}; sd < sys_days{year{2001} / 3 / 15}; sd += days{1}) {
    const year_month_day d{sd};
    const long date = yyyymmdd_of(d);
    for (int k : {-800, -366, -365, -60, -31, -30, -29, -1, 0, 1, 28, 29, 30, 31, 59, 365, 366, 1000}) {
      const long want = yyyymmdd_of(year_month_day{sd + days{k}});
      ASSERT_EQ(add_yyyymmdd_cal(date, k), want) << date << " " << k;
      int y = (int)d.year(), m = (int)(unsigned)d.month(), dd = (int)(unsigned)d.day();
      add_yyyy_mm_dd_cal(&y, &m, &dd, k);
      ASSERT_EQ((long)y * 10000 + m * 100 + dd, want) << date << " " << k;
      ASSERT_EQ(days_diff_yyyymmdd(want, date), k);
    }
  }
}

TEST(CalendarDays, ThirtyDayAdditionCases) {
  struct Case {
    long date;
    int add;
    int feb_rule;
    long want;
  } cases[] = {
      {20230228, 1, 1, 20230301},   {20230228, 1, 0, 20230229},  {20240131, 30, 1, 20240230},
      {20240330, -30, 1, 20240230}, {20240331, -1, 1, 20240329}, {20240331, -31, 1, 20240229},
      {20240229, 1, 1, 20240301},   {20240229, 1, 0, 20240230},  {20241215, 30, 0, 20250115},
      {20250115, -30, 0, 20241215}, {20240615, 0, 1, 20240615},  {20240131, 1, 0, 20240201},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(add_yyyymmdd_standard(c.date, c.add, c.feb_rule, 1, nullptr, nullptr, nullptr), c.want)
        << c.date << " " << c.add;
    int y = (int)(c.date / 10000), m = (int)(c.date / 100 % 100), d = (int)(c.date % 100);
    EXPECT_EQ(add_yyyymmdd_standard(777, c.add, c.feb_rule, 0, &y, &m, &d), 777);
    EXPECT_EQ((long)y * 10000 + m * 100 + d, c.want) << c.date << " " << c.add;
  }
  EXPECT_EQ(add_yyyymmdd_valid(20240131, 30), 20240229);
  // Inside months of 30 days the walk matches the day difference both ways.
  for (long date : {20230110L, 20231130L, 20240215L, 20240601L}) {
    for (int k = -400; k <= 400; k += 7) {
      const long to = add_yyyymmdd_standard(date, k, 0, 1, nullptr, nullptr, nullptr);
      ASSERT_GE(to % 100, 1);
      ASSERT_LE(to % 100, 30);
      ASSERT_EQ(orvel_daydiff((int)(date / 100 % 100), (int)(date % 100), (int)(date / 10000), (int)(to / 100 % 100),
                              (int)(to % 100), (int)(to / 10000), 4, 0),
                k)
          << date << " " << k;
    }
  }
}

TEST(CalendarDays, ThirtyDayDifference) {
  struct Case {
    long date, older;
    int want;
  } cases[] = {{20240331, 20240130, 60},  {20240331, 20240228, 33}, {20240229, 20230228, 359}, {20240315, 20240315, 0},
               {20240130, 20240331, -60}, {20230331, 20230228, 30}, {20230228, 20230131, 28},  {20240301, 20240229, 1}};
  for (const Case &c : cases)
    EXPECT_EQ(diff_yyyymmdd(c.date, c.older), c.want) << c.date << " " << c.older;
}

TEST(CalendarValidation, FormatAndRangeChecks) {
  struct Case {
    long date;
    int format, valid, with31;
  } cases[] = {
      {0, 1, 0, 0},        {99999999, 1, 0, 0}, {19000101, 1, 0, 0}, {18991231, 0, 0, 0}, {19700101, 1, 1, 1},
      {21991231, 1, 1, 1}, {22000101, 1, 0, 0}, {20240230, 1, 1, 1}, {20240231, 1, 1, 0}, {20240431, 1, 1, 0},
      {20240531, 1, 1, 1}, {20241301, 0, 0, 0}, {20240100, 0, 0, 0}, {20240132, 0, 0, 0}, {-20240101, 0, 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(valid_yyyymmdd_format(c.date), c.format) << c.date;
    EXPECT_EQ(valid_yyyymmdd(c.date), c.valid) << c.date;
    EXPECT_EQ(valid_yyyymmdd_with_31(c.date), c.with31) << c.date;
  }
  for (int y : {1899, 1900, 2024, 2500, 2501})
    for (int m = 0; m <= 13; ++m)
      for (int d = 0; d <= 32; ++d) {
        const bool real =
            m >= 1 && m <= 12 && d >= 1 && year_month_day{year{y} / month{(unsigned)m} / day{(unsigned)d}}.ok();
        ASSERT_EQ(orvel_vaiddat(m, d, y, nullptr), real && y >= 1900 && y <= 2500) << y << m << d;
      }
}

TEST(CalendarForms, PivotAndRunningMonths) {
  for (int yy = 0; yy <= 99; ++yy) {
    const int full = yy > 70 ? 1900 + yy : 2000 + yy;
    EXPECT_EQ(orvelsys_date_convert(yy, 8, 7), full);
    EXPECT_EQ(conv_y_m_d_to_yyyymmdd(yy, 6, 30), (long)full * 10000 + 630);
    for (int m : {1, 7, 12}) {
      const int running = full * 12 + m - 1;
      EXPECT_EQ(month_calc(m * 100 + yy), running);
      EXPECT_EQ(month_calc_yymm(yy * 100 + m), running);
      EXPECT_EQ(month_calc_mmddyy((long)m * 10000 + 1500 + yy), running);
      EXPECT_EQ(yyyymmdd_calc((long)full * 10000 + m * 100 + 9), running);
      EXPECT_EQ(conv_yyyymmdd(running), (long)full * 10000 + m * 100 + 1);
      EXPECT_EQ(conv_mon_yymm(running), yy * 100 + m);
      EXPECT_EQ(conv_yymm_to_yyyymmdd(yy * 100 + m), (long)full * 10000 + m * 100 + 1);
      EXPECT_EQ(conv_yyyymmdd_to_yymm((long)full * 10000 + m * 100 + 17), yy * 100 + m);
    }
  }
  EXPECT_EQ(conv_y_m_d_to_yyyymmdd(1999, 12, 31), 19991231);
  EXPECT_EQ(orvelsys_yymm_diff(7101, 7012), -1199);
  for (int yymm : {2401, 2412, 7012, 9912})
    for (int k = -30; k <= 30; k += 7) {
      const int full = month_calc_yymm(yymm) + k;
      EXPECT_EQ(orvelsys_yymm_addmo(yymm, k), (full / 12 % 100) * 100 + full % 12 + 1) << yymm << " " << k;
    }
}

// The thirteen numeric forms of one date, built as text and read back.
long form_of(year_month_day d, int form) {
  const int y = (int)d.year(), m = (int)(unsigned)d.month(), dd = (int)(unsigned)d.day(), yy = y % 100;
  char b[32];
  switch (form) {
    case 1:
      snprintf(b, sizeof b, "%02d%02d%02d", m, yy, dd);
      break;
    case 2:
      snprintf(b, sizeof b, "%04d%02d%02d", y, m, dd);
      break;
    case 3:
      snprintf(b, sizeof b, "%02d%02d", m, yy);
      break;
    case 4:
      snprintf(b, sizeof b, "%02d%02d%02d", m, dd, yy);
      break;
    case 5:
      snprintf(b, sizeof b, "%02d%02d", yy, m);
      break;
    case 6:
      snprintf(b, sizeof b, "%02d%02d%04d", m, dd, y);
      break;
    case 7:
      snprintf(b, sizeof b, "%04d", y);
      break;
    case 8:
      snprintf(b, sizeof b, "%02d", yy);
      break;
    case 9:
      snprintf(b, sizeof b, "%04d%02d", y, m);
      break;
    case 10:
      snprintf(b, sizeof b, "%02d%02d%02d", yy, m, dd);
      break;
    case 11:
      snprintf(b, sizeof b, "%02d%04d", m, y);
      break;
    case 12:
      return ref_jul(d);
    case 13:
      return ref_jul(d) + 1;
  }
  return atol(b);
}

TEST(CalendarForms, EveryFormToEveryForm) {
  const bool has_day[14] = {false, true, true, false, true, false, true, false, false, false, true, false, true, true};
  const bool has_month[14] = {false, true, true, true, true, true, true, false, false, true, true, true, true, true};
  for (long date : {20240315L, 19710101L, 20700228L, 19991231L, 20000229L}) {
    const year_month_day d = ymd_of(date);
    for (int in = 1; in <= 13; ++in) {
      // What survives the input form: a missing day is the 1st, a missing month January.
      const year_month_day kept{d.year(), has_month[in] ? d.month() : January, has_day[in] ? d.day() : day{1}};
      for (int out = 1; out <= 13; ++out)
        ASSERT_EQ(orvelsys_date_convert(form_of(d, in), in, out), form_of(kept, out))
            << date << " form " << in << " -> " << out;
      EXPECT_EQ(orvelsys_date_convert(form_of(d, in), in, 14), 0);
      EXPECT_EQ(orvelsys_date_convert(form_of(d, in), in, 0), 0);
    }
    EXPECT_EQ(orvelsys_date_convert(date, 0, 2), 0);
    EXPECT_EQ(orvelsys_date_convert(date, 14, 2), 0);
  }
  EXPECT_EQ(orvelsys_date_convert(71, 8, 7), 1971);
  EXPECT_EQ(orvelsys_date_convert(70, 8, 7), 2070);
}

TEST(CalendarCompare, RulesAgreeWithDayOrder) {
  const long dates[] = {20240131, 20240229, 20240231, 20240301, 20230228, 20230230, 20240430, 20240431};
  for (long a : dates) {
    for (long b : dates) {
      auto cut = [](long x) {
        const int len = ref_month_len((int)(x / 10000), (int)(x / 100 % 100));
        return ref_jul(ymd_of(x - x % 100 + std::min<long>(x % 100, len)));
      };
      const long ja = cut(a), jb = cut(b);
      const int ma = (int)(a / 100 % 100), da = (int)(a % 100), ya = (int)(a / 10000);
      const int mb = (int)(b / 100 % 100), db = (int)(b % 100), yb = (int)(b / 10000);
      const bool expect[] = {ja < jb, jb >= ja, jb < ja, ja >= jb, ja == jb, ja != jb};
      for (int rule = 81; rule <= 86; ++rule)
        EXPECT_EQ(mbs_cmp_date(ma, da, ya, mb, db, yb, rule, nullptr), expect[rule - 81] ? 1 : 0)
            << a << " " << b << " rule " << rule;
      EXPECT_EQ(mbs_cmp_date(ma, da, ya, mb, db, yb, 80, nullptr), 0);
      EXPECT_EQ(mbs_cmp_date(ma, da, ya, mb, db, yb, 87, nullptr), 0);
      EXPECT_EQ(orvelsys_datecmp_LT(ma, da, ya, mb, db, yb), ja < jb ? 1 : 0) << a << " " << b;
    }
  }
  // Same month, both at or past the end: not ordered, though the raw days differ.
  EXPECT_EQ(orvelsys_datecmp_LT(4, 30, 2024, 4, 31, 2024), 0);
  EXPECT_EQ(orvelsys_datecmp_LT(4, 29, 2024, 4, 31, 2024), 1);
}

TEST(CalendarBasis, ActualBasesCountCalendarDays) {
  for (sys_days a = sys_days{year{2019} / 12 / 20}; a < sys_days{year{2020} / 3 / 10}; a += days{3}) {
    for (sys_days b = sys_days{year{2019} / 1 / 1}; b < sys_days{year{2025} / 1 / 1}; b += days{17}) {
      const year_month_day ya{a}, yb{b};
      const int ma = (int)(unsigned)ya.month(), da = (int)(unsigned)ya.day(), yra = (int)ya.year();
      const int mb = (int)(unsigned)yb.month(), db = (int)(unsigned)yb.day(), yrb = (int)yb.year();
      const int actual = (int)(b - a).count();
      for (int basis : {7, 8, 9, 12, 14})
        ASSERT_EQ(orvel_daydiff(ma, da, yra, mb, db, yrb, basis, 0), actual);
      // Basis 11 drops each 29 February after the start, up to the end.
      int leap_days = 0;
      const sys_days lo = std::min(a, b), hi = std::max(a, b);
      for (sys_days d = lo + days{1}; d <= hi; d += days{1}) {
        const year_month_day y{d};
        if (y.month() == February && y.day() == day{29})
          ++leap_days;
      }
      ASSERT_EQ(orvel_daydiff(ma, da, yra, mb, db, yrb, 11, 0), actual - (b < a ? -leap_days : leap_days))
          << yyyymmdd_of(ya) << " " << yyyymmdd_of(yb);
      for (int basis : {0, 16, -2})
        ASSERT_EQ(orvel_daydiff(ma, da, yra, mb, db, yrb, basis, 0), 0);
    }
  }
}

TEST(CalendarBasis, ThirtyDayBases) {
  struct Case {
    long from, to;
    int basis, want;
  } cases[] = {
      {20240131, 20240229, 1, 29},  {20240131, 20240229, 11, 28}, {20240131, 20240229, 15, 30},
      {20240301, 20240331, 4, 29},  {20240301, 20240331, 13, 30}, {20240301, 20240331, 1, 30},
      {20240228, 20240331, 1, 33},  {20240229, 20240331, 1, 30},  {20240229, 20250228, 1, 360},
      {20230228, 20240229, 2, 360}, {20230228, 20240229, 1, 360}, {20230228, 20240228, 1, 358},
      {20240131, 20240331, 10, 61}, {20240130, 20240331, 4, 60},  {20240130, 20240331, 10, 61},
      {20240115, 20240331, 1, 76},  {20240115, 20240331, 4, 75},  {20240101, 20240229, 13, 60},
      {20240101, 20240228, 13, 57}, {20240102, 20240331, 13, 88}, {20240228, 20240430, 15, 62},
      {20230228, 20230315, 15, 15}, {20240331, 20240131, 4, -60}, {20240331, 20240301, 13, -29},
  };
  for (const Case &c : cases)
    EXPECT_EQ(orvel_daydiff((int)(c.from / 100 % 100), (int)(c.from % 100), (int)(c.from / 10000),
                            (int)(c.to / 100 % 100), (int)(c.to % 100), (int)(c.to / 10000), c.basis, 0),
              c.want)
        << c.from << " -> " << c.to << " basis " << c.basis;
  // Bases in one group share the day rule.
  for (auto [a, b] : {std::pair{1, 2}, {1, 3}, {4, 5}, {4, 6}})
    for (const Case &c : cases)
      EXPECT_EQ(orvel_daydiff((int)(c.from / 100 % 100), (int)(c.from % 100), (int)(c.from / 10000),
                              (int)(c.to / 100 % 100), (int)(c.to % 100), (int)(c.to / 10000), a, 0),
                orvel_daydiff((int)(c.from / 100 % 100), (int)(c.from % 100), (int)(c.from / 10000),
                              (int)(c.to / 100 % 100), (int)(c.to % 100), (int)(c.to / 10000), b, 0));
}

TEST(CalendarBasis, AddDaysWalksToTheCount) {
  for (int basis : {1, 4, 9, 11, 13, 15}) {
    for (long start : {20240115L, 20240131L, 20240229L, 20231130L}) {
      const int m = (int)(start / 100 % 100), d = (int)(start % 100), y = (int)(start / 10000);
      for (int k : {-45, -30, -1, 1, 29, 30, 31, 90}) {
        const JUL got = orvel_adddays(m, d, y, k, basis);
        ASSERT_GT(got, 0);
        int gm, gd, gy;
        orvel_jul2mdy(got, &gm, &gd, &gy);
        const int n = orvel_daydiff(m, d, y, gm, gd, gy, basis, 0);
        // Either the count itself, or the day beside the first one past it.
        int nm, nd, ny;
        orvel_jul2mdy(k > 0 ? got + 1 : got, &nm, &nd, &ny);
        const int past = orvel_daydiff(m, d, y, nm, nd, ny, basis, 0);
        EXPECT_TRUE(n == k || (k > 0 ? past > k : n < k)) << start << " " << k << " basis " << basis;
      }
    }
  }
  EXPECT_EQ(orvel_adddays(2, 30, 2024, 5, 9), 0);
  EXPECT_EQ(orvel_adddays(3, 15, 2024, 0, 9), orvel_mdy2jul(3, 15, 2024));
  EXPECT_EQ(orvel_adddays(3, 15, 2024, 10, 9), orvel_mdy2jul(3, 25, 2024));
  EXPECT_EQ(orvel_adddays(12, 20, 2500, 30, 9), 0);  // leaves the calendar's years
}

TEST(CalendarBasis, UnitConversionThroughWholeDays) {
  struct Case {
    double v;
    int in, basis, out;
  } cases[] = {{1.0, 0, 1, 2}, {1.0, 0, 9, 2}, {0.5, 1, 8, 2}, {45.0, 2, 1, 1}, {45.0, 2, 8, 0}, {2.0, 1, 14, 0}};
  for (const Case &c : cases) {
    const double year = orvel_daysyr(0, c.basis);
    double in_days = c.in == 0 ? c.v * year : c.in == 1 ? c.v * year / 12 : c.v;
    const double days = (double)(long)(in_days + 0.499);
    const double want = c.out == 0 ? days / year : c.out == 1 ? days * 12 / year : days;
    EXPECT_DOUBLE_EQ(mdy_conversion(c.v, c.in, c.basis, c.out), want);
  }
  EXPECT_DOUBLE_EQ(mdy_conversion(1.0, 0, 9, 2), 365.0);
  EXPECT_DOUBLE_EQ(mdy_conversion(1.0, 1, 1, 2), 30.0);
}

struct ErrRec {
  std::vector<std::string> msgs;
};
void err_cb(void *u, const char *msg) {
  static_cast<ErrRec *>(u)->msgs.emplace_back(msg);
}

TEST(CalendarText, DateTextParse) {
  struct Case {
    const char *text;
    long want;  // 0: refused
  } cases[] = {
      {"15-MAR-2024", 20240315}, {"15-mar-2024", 20240315}, {"1-Jan-1900", 19000101},
      {"31-feb-2024", 20240231}, {"31-DEC-3000", 30001231}, {"15-MAR-24", 0},
      {"015-MAR-2024", 0},       {"15-MAR-2024-", 0},       {"1-MAR-2024-", 0},
      {"0-MAR-2024", 0},         {"32-MAR-2024", 0},        {"15-MRZ-2024", 0},
      {"15-MAR-1899", 0},        {"15-MAR-3001", 0},        {"15--2024", 0},
      {"x5-MAR-2024", 0},        {"15-MAR-20a4", 0},        {"", 0},
      {"15 MAR 2024", 0},        {"-MAR-2024", 0},
  };
  for (const Case &c : cases) {
    ErrRec rec;
    ORVELSYS sys{err_cb, &rec, nullptr};
    EXPECT_EQ(orvelsys_cdate(c.text, &sys, nullptr), c.want) << c.text;
    if (c.want) {
      EXPECT_TRUE(rec.msgs.empty()) << c.text;
    } else {
      ASSERT_EQ(rec.msgs.size(), 1u) << c.text;
      EXPECT_EQ(rec.msgs[0], std::string("Bad CDATE string: ") + std::string(c.text).substr(0, 11));
    }
  }
}

TEST(CalendarText, SlashDateReader) {
  DATE_STRUCT d{9, 9, 9};
  buff2date("3/15/2024", &d);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 15);
  EXPECT_EQ(d.year, 2024);
  buff2date("  12 //  1 / 99", &d);
  EXPECT_EQ(d.month, 12);
  EXPECT_EQ(d.day, 1);
  EXPECT_EQ(d.year, 99);
  DATE_STRUCT u{4, 5, 6};
  buff2date("", &u);
  buff2date(nullptr, &u);
  EXPECT_EQ(u.month, 4);
  EXPECT_EQ(u.day, 5);
  EXPECT_EQ(u.year, 6);
}

TEST(CalendarText, FormatStyles) {
  struct Case {
    long date;
    int style;
    const char *want;
  } cases[] = {
      {20240315, 0, "20240315"},
      {20240315, 1, "March 15, 2024"},
      {20240305, 2, "Mar 05, 24"},
      {20240315, 3, "Mar 24"},
      {20240315, 4, "Mar24"},
      {20240315, 5, " 3/24"},
      {20240315, 6, "2403"},
      {20240305, 7, "05-Mar-24"},
      {20240315, 8, "15-Mar-2024"},
      {19990315, 8, "15-Mar-99"},
      {20240315, 9, "03/15/24"},
      {20240315, 10, "03/15/2024"},
      {20241315, 7,
       "15-???"
       "-24"},
      {20241315, 5, " 0/24"},
      {20241315, 1, "??? 15, 2024"},
      {20010101, 3, "Jan 01"},
  };
  for (const Case &c : cases) {
    char buff[64];
    EXPECT_STREQ(fmt_yyyymmdd(buff, c.date, c.style), c.want) << c.date << " style " << c.style;
  }
  char keep[16] = "untouched";
  for (int style : {-1, 11, 99})
    EXPECT_STREQ(fmt_yyyymmdd(keep, 20240315, style), "untouched");
}

TEST(CalendarVersions, OrderOfVersionStrings) {
  struct Case {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"3.5f", "3.5fA", 1},
      {"3.5f", "3.5f_1", -1},
      {"3.10", "3.9", -1},
      {"3.5f", "3.5F", 0},
      {"3.5f", "_3.5f", 0},
      {"3.5c", "3.5f", -1},
      {"3.5_P1", "3.5f", -1},
      {"3.4G", "3.4g", 0},
      {nullptr, "3.5f", -1},
      {"3.5f", nullptr, 1},
      {nullptr, nullptr, 0},
      {"3.1f4", "3.1F4", 0},
      {"3.5fAAAAAAAAAAAAAAAAAAAAB", "3.5fAAAAAAAAAAAAAAAAC", 0},
  };
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const Case &c : cases) {
    EXPECT_EQ(sign(orvelsys_version_cmp(c.a, c.b)), c.sign) << (c.a ? c.a : "NULL") << " " << (c.b ? c.b : "NULL");
    if (c.a && c.b && c.b[0] != '_') {
      EXPECT_EQ(sign(orvelsys_version_cmp(c.b, c.a)), -c.sign);
    }
  }
}

// Pins the clock and the time zone for one test.
struct PinnedClock {
  std::string old_tz;
  bool had_tz;
  explicit PinnedClock(time_t t) {
    const char *tz = getenv("TZ");
    had_tz = tz != nullptr;
    if (tz)
      old_tz = tz;
    setenv("TZ", "UTC", 1);
    tzset();
    orvelsys_clock_set(&t);
  }
  ~PinnedClock() {
    orvelsys_clock_set(nullptr);
    if (had_tz)
      setenv("TZ", old_tz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
};

TEST(CalendarClock, TodayFollowsThePinnedClock) {
  for (long date : {20240315L, 20240101L, 19991231L, 20700704L, 20000229L}) {
    const sys_seconds t = sys_days{ymd_of(date)} + hours{13} + minutes{5} + seconds{9};
    PinnedClock pin(system_clock::to_time_t(t));
    EXPECT_EQ(today_yyyymmdd(0), date);
    EXPECT_EQ(today_yyyymmdd(5), date);  // the offset is not applied
    int m, d, y;
    time_use(&m, &d, &y);
    EXPECT_EQ((long)y * 10000 + m * 100 + d, date);
    char buff[64];
    const year_month_day ymd = ymd_of(date);
    char want[16];
    snprintf(want, sizeof want, "%s %2u %02d", orvel_month_names[(unsigned)ymd.month()], (unsigned)ymd.day(),
             (int)ymd.year() % 100);
    EXPECT_STREQ(time_msg(1, buff), want);
    time_msg(0, buff);
    static const char *wd[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    char full[40];
    snprintf(full, sizeof full, "%s %s %2u 13:05:09 %d\n", wd[weekday{sys_days{ymd}}.c_encoding()],
             orvel_month_names[(unsigned)ymd.month()], (unsigned)ymd.day(), (int)ymd.year());
    EXPECT_STREQ(buff, full);
  }
}

TEST(CalendarClock, UnpinnedClockIsTheSystemClock) {
  orvelsys_clock_set(nullptr);
  const time_t before = time(nullptr);
  const time_t now = orvelsys_clock_now();
  EXPECT_GE(now, before);
  EXPECT_LE(now, time(nullptr));
}

TEST(CalendarClock, RandomSeed) {
  EXPECT_EQ(randomize_init(0, 5), 17);
  EXPECT_EQ(randomize_init(1, 5), 5);
  const int a = rand();
  randomize_init(1, 5);
  EXPECT_EQ(rand(), a);
  const time_t t = 123456;
  PinnedClock pin(t);
  EXPECT_EQ(randomize_init(1, -1), 123456);
}

}  // namespace

TEST(DateConvert, PartsTooLargeForAnyCalendarReadAsMissing) {
  // Damaged date fields must not overflow the composed result.
  const long huge = 922337203685477580L;
  for (int form_oup : {1, 2, 3, 4, 5, 6, 7, 9})
    for (int form_inp : {1, 2, 4, 6, 9}) {
      SCOPED_TRACE(std::to_string(form_inp) + " -> " + std::to_string(form_oup));
      EXPECT_EQ(orvelsys_date_convert(huge, form_inp, form_oup), 0);
    }
  EXPECT_EQ(orvelsys_date_convert(20240229, 2, 2), 20240229);
}

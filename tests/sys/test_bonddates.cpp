// Bond date helpers: business days on day numbers, coupon stepping, coupon
// lengths, price text and total-return quotation types.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "sys/datecalc.h"

namespace {

using namespace std::chrono;

constexpr sys_days kDay0 = sys_days{year{1899} / December / 31};

JUL jul_of(sys_days d) {
  return (JUL)(d - kDay0).count();
}
sys_days sd_of(int y, int m, int d) {
  return sys_days{year{y} / month{(unsigned)m} / day{(unsigned)d}};
}

struct Holidays {
  std::vector<JUL> v;
  std::set<JUL> s;
  explicit Holidays(const std::vector<sys_days> &days) {
    for (sys_days d : days)
      s.insert(jul_of(d));
    v.assign(s.begin(), s.end());
  }
  bool bday(sys_days d, bool sat) const {
    const unsigned wd = weekday{d}.c_encoding();
    return wd != 0 && (wd != 6 || sat) && !s.count(jul_of(d));
  }
};

Holidays make_holidays() {
  std::vector<sys_days> h;
  unsigned seed = 99;
  for (sys_days d = sd_of(2023, 12, 1); d < sd_of(2025, 3, 1); d += days{1}) {
    seed = seed * 1103515245u + 12345u;
    if ((seed >> 8) % 100 < 12)
      h.push_back(d);
  }
  h.push_back(sd_of(2024, 7, 4));
  h.push_back(sd_of(2024, 7, 5));
  return Holidays(h);
}

TEST(BondBusinessDays, NextPreviousAndNthAgreeWithReference) {
  const Holidays hol = make_holidays();
  for (bool sat : {false, true}) {
    for (sys_days d = sd_of(2024, 1, 1); d < sd_of(2025, 1, 1); d += days{1}) {
      const year_month_day y{d};
      const int m = (int)(unsigned)y.month(), dd = (int)(unsigned)y.day(), yr = (int)y.year();
      sys_days next = d, prev = d;
      while (!hol.bday(next, sat))
        next += days{1};
      while (!hol.bday(prev, sat))
        prev -= days{1};
      const int nh = (int)hol.v.size();
      ASSERT_EQ(date_of_next_bday(m, dd, yr, nh, hol.v.data(), sat), jul_of(next)) << jul_of(d);
      ASSERT_EQ(date_of_prev_bday(m, dd, yr, nh, hol.v.data(), sat), jul_of(prev)) << jul_of(d);
      for (int n = -4; n <= 4; ++n) {
        sys_days want = d;
        if (n > 0) {
          want = next;
          for (int k = 0; k < n; ++k)
            do
              want += days{1};
            while (!hol.bday(want, sat));
        } else if (n < 0) {
          while (!hol.bday(want, true))  // the start may rest on a Saturday
            want -= days{1};
          for (int k = 0; k < -n; ++k)
            do
              want -= days{1};
            while (!hol.bday(want, sat));
        }
        ASSERT_EQ(add_n_bdays_date(m, dd, yr, n, nh, hol.v.data(), sat), jul_of(want))
            << jul_of(d) << " n " << n << " sat " << sat;
      }
      if (dd == 1) {
        ASSERT_EQ(first_bday_of_month(m, yr, nh, hol.v.data(), sat), (int)(unsigned)year_month_day{next}.day());
      }
    }
  }
}

TEST(BondBusinessDays, WeekendCases) {
  // 16 March 2024 is a Saturday.
  EXPECT_EQ(add_n_bdays_date(3, 16, 2024, -1, 0, nullptr, 0), jul_of(sd_of(2024, 3, 15)));
  EXPECT_EQ(add_n_bdays_date(3, 16, 2024, 1, 0, nullptr, 0), jul_of(sd_of(2024, 3, 19)));
  EXPECT_EQ(add_n_bdays_date(3, 16, 2024, 0, 0, nullptr, 0), jul_of(sd_of(2024, 3, 16)));
  EXPECT_EQ(date_of_next_bday(3, 16, 2024, 0, nullptr, 1), jul_of(sd_of(2024, 3, 16)));
  EXPECT_EQ(date_of_next_bday(3, 17, 2024, 0, nullptr, 1), jul_of(sd_of(2024, 3, 18)));
  EXPECT_EQ(first_bday_of_month(6, 2024, 0, nullptr, 0), 3);
  // A calendar with no business day at all stops one year on or back.
  std::vector<JUL> every;
  for (sys_days d = sd_of(2023, 1, 1); d <= sd_of(2026, 12, 31); d += days{1})
    every.push_back(jul_of(d));
  EXPECT_EQ(date_of_next_bday(3, 15, 2024, (int)every.size(), every.data(), 1), jul_of(sd_of(2025, 3, 15)));
  EXPECT_EQ(date_of_prev_bday(3, 15, 2025, (int)every.size(), every.data(), 1), jul_of(sd_of(2024, 3, 15)));
}

TEST(CouponDates, MonthlyFrequenciesAgainstCalendarMonths) {
  for (int freq : {1, 2, 3, 4, 6, 12}) {
    for (int dir : {1, -1}) {
      for (int eom_rule : {0, 1}) {
        for (int d_matur : {0, 15, 28, 30, 31, 40}) {
          for (sys_days s = sd_of(2023, 1, 1); s < sd_of(2025, 1, 1); s += days{1}) {
            const year_month_day y{s};
            const unsigned day0 = (unsigned)y.day();
            const year_month_day ylast{y.year() / y.month() / last};
            const bool at_end = day0 > 27 && y.day() == ylast.day();
            const year_month ym = (y.year() / y.month()) + months{dir * 12 / freq};
            const unsigned len = (unsigned)(ym / last).day();
            const unsigned want_day = (d_matur >= 1 && d_matur <= 31) ? (unsigned)d_matur : day0;
            const unsigned day1 = (len < want_day || (at_end && eom_rule == 0)) ? len : want_day;
            int m = (int)(unsigned)y.month(), d = (int)day0, yr = (int)y.year();
            (dir > 0 ? orvel_inccoup : orvel_deccoup)(&m, &d, &yr, freq, eom_rule, d_matur);
            ASSERT_EQ(yr, (int)ym.year());
            ASSERT_EQ(m, (int)(unsigned)ym.month());
            ASSERT_EQ(d, (int)day1) << (int)y.year() << "/" << (unsigned)y.month() << "/" << day0 << " freq " << freq
                                    << " dir " << dir << " eom " << eom_rule << " dmat " << d_matur;
          }
        }
      }
    }
  }
}

TEST(CouponDates, DayFrequenciesAndUnsupported) {
  for (int freq : {24, 52, 365}) {
    for (int dir : {1, -1}) {
      for (sys_days s = sd_of(2023, 12, 1); s < sd_of(2024, 4, 1); s += days{1}) {
        const year_month_day y{s};
        const int len = (int)(unsigned)(y.year() / y.month() / last).day();
        const int step = freq == 24 ? len / 2 : freq == 52 ? len / 4 : 1;
        const year_month_day want{s + days{dir * step}};
        int m = (int)(unsigned)y.month(), d = (int)(unsigned)y.day(), yr = (int)y.year();
        (dir > 0 ? orvel_inccoup : orvel_deccoup)(&m, &d, &yr, freq, 0, 31);  // d_matur plays no part
        ASSERT_EQ(sd_of(yr, m, d), sys_days{want}) << freq;
      }
    }
  }
  for (int freq : {0, 5, 7, 13, -2}) {
    int m = 3, d = 15, y = 2024;
    orvel_inccoup(&m, &d, &y, freq, 0, 15);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(y, 0);
  }
  struct Case {
    int m, d, y, freq, eom, dmat, dir, wm, wd, wy;
  } cases[] = {
      {2, 29, 2024, 2, 0, 0, 1, 8, 31, 2024},   {4, 30, 2024, 12, 0, 0, 1, 5, 31, 2024},
      {4, 30, 2024, 12, 1, 0, 1, 5, 30, 2024},  {8, 31, 2024, 2, 1, 31, -1, 2, 29, 2024},
      {11, 15, 2024, 4, 0, 15, 1, 2, 15, 2025}, {1, 31, 2024, 12, 1, 0, -1, 12, 31, 2023},
  };
  for (const Case &c : cases) {
    int m = c.m, d = c.d, y = c.y;
    (c.dir > 0 ? orvel_inccoup : orvel_deccoup)(&m, &d, &y, c.freq, c.eom, c.dmat);
    EXPECT_EQ(y * 10000 + m * 100 + d, c.wy * 10000 + c.wm * 100 + c.wd) << c.m << "/" << c.d << "/" << c.y;
  }
}

TEST(CouponDates, LengthsFractionsAndDay31) {
  // Actual bases: the period's days under the basis, or a quarter-day year.
  EXPECT_DOUBLE_EQ(std_coup_length(2, 9, 1, 15, 2024, 7, 15, 2024, 0),
                   (double)(sd_of(2024, 7, 15) - sd_of(2024, 1, 15)).count());
  EXPECT_DOUBLE_EQ(std_coup_length(2, 9, 1, 15, 2024, 7, 15, 2024, 1), 365.25 / 2);
  EXPECT_DOUBLE_EQ(std_coup_length(4, 3, 1, 31, 2024, 4, 30, 2024, 0), 90.0);  // basis 3 counts 30/360 days
  for (int basis : {1, 2, 4, 5, 7, 8, 10, 11, 12, 13, 14, 15, 0})
    for (int y : {2023, 2024})
      EXPECT_DOUBLE_EQ(std_coup_length(4, basis, 2, 10, y, 5, 10, y, 1), orvel_daysyr(y, basis) / 4.0) << basis;
  struct Case {
    long from, to;
    int basis;
  } cases[] = {{20230615, 20240615, 9}, {20240101, 20240701, 9},  {20240301, 20250301, 9}, {20240115, 20240415, 1},
               {20240115, 20240415, 8}, {20240115, 20240415, 12}, {20230301, 20240301, 6}};
  for (const Case &c : cases) {
    const int fm = (int)(c.from / 100 % 100), fd = (int)(c.from % 100), fy = (int)(c.from / 10000);
    const int tm = (int)(c.to / 100 % 100), td = (int)(c.to % 100), ty = (int)(c.to / 10000);
    const double days = orvel_daydiff(fm, fd, fy, tm, td, ty, c.basis, 0);
    double year_len;
    if (c.basis == 3 || c.basis == 6 || c.basis == 9)
      year_len = orvel_daydiff(tm, td, ty - 1, tm, td, ty, c.basis, 0);
    else
      year_len = orvel_daysyr(ty - 1, c.basis);
    EXPECT_DOUBLE_EQ(orvel_fracann(fm, fd, fy, tm, td, ty, c.basis), days / year_len) << c.from << " " << c.basis;
  }
  EXPECT_DOUBLE_EQ(orvel_fracann(3, 1, 2024, 3, 1, 2025, 9), 1.0);
  for (int basis = 0; basis <= 16; ++basis) {
    const bool thirty = (basis >= 1 && basis <= 6) || basis == 10 || basis == 13 || basis == 15;
    EXPECT_EQ(orvel_day31fx(1, 31, 2024, basis), thirty ? 30 : 31) << basis;
    EXPECT_EQ(orvel_day31fx(1, 30, 2024, basis), 30);
    EXPECT_EQ(orvel_day31fx(0, 31, 2024, basis), 31);
    EXPECT_EQ(orvel_day31fx(1, 31, 1900, basis), 31);
  }
}

TEST(PriceText, FractionsOfAPoint) {
  struct Case {
    double price;
    int units;
    const char *want;
  } cases[] = {
      {99.515625, -32, "99-16+"}, {99.5, -32, "99-16 "},       {-0.25, 32, "-0-08"}, {99.999, 32, "100-00"},
      {101.0, 32, "101-00"},      {-1.5, 32, "-1-16"},         {99.75, 4, "99-03"},  {99.125, 8, "99-01"},
      {100.0, -32, "100-00 "},    {-0.0078125, -32, "-0-00+"}, {0.2, 100, "0-20"},   {5.96875, 32, "5-31"},
  };
  for (const Case &c : cases) {
    char buff[64];
    EXPECT_STREQ(price_format(c.price, c.units, buff), c.want) << c.price << " " << c.units;
  }
  // Read back, every price is within half a fraction of its text.
  for (int units : {32, -32, 64, 8}) {
    const int per_point = units < 0 ? -2 * units : units;
    for (double p = -3.0; p < 130.0; p += 0.0371) {
      char buff[64];
      const std::string s = price_format(p, units, buff);
      const size_t dash = s.find('-', 1);
      ASSERT_NE(dash, std::string::npos) << s;
      const bool neg = s[0] == '-';
      const long ip = std::labs(std::atol(s.substr(0, dash).c_str()));
      long count = std::atol(s.c_str() + dash + 1);
      if (units < 0)
        count = count * 2 + (s.back() == '+' ? 1 : 0);
      const double value = (neg ? -1.0 : 1.0) * (ip + (double)count / per_point);
      ASSERT_LE(std::fabs(value - p), 0.5 / per_point + 1e-9) << p << " " << s;
    }
  }
}

TEST(BondNumericHelpers, AbsoluteValueAndWeightedAverage) {
  for (double x : {-2.5, 0.0, 3.25, -1e300})
    EXPECT_EQ(win_fabs(x), x < 0 ? -x : x);
  const double v[] = {1.0, 2.0, 4.0}, w1[] = {1.0, 1.0, 2.0}, w2[] = {3.0, 0.0, 1.0};
  EXPECT_DOUBLE_EQ(wtavg(1, v, nullptr, nullptr), 1.0);
  EXPECT_DOUBLE_EQ(wtavg(3, v, w1, nullptr), (1.0 + 2.0 + 8.0) / 4.0);
  EXPECT_DOUBLE_EQ(wtavg(3, v, w1, w2), (3.0 + 0.0 + 8.0) / 5.0);
  EXPECT_DOUBLE_EQ(wtavg(2, v, w1, nullptr), 1.5);
}

TEST(TotalReturn, QuotationTypes) {
  // 10 percent compounded twice a year over 180 days of 30/360.
  for (int out : {1, 2, 3})
    EXPECT_NEAR(tot_return__eq(10.0, 1, out, 2, 1, 1, 1, 15, 2024, 7, 15, 2024), 10.0, 1e-9) << out;
  EXPECT_NEAR(tot_return__eq(10.0, 1, 0, 2, 1, 1, 1, 15, 2024, 7, 15, 2024), 5.0, 1e-9);
  EXPECT_NEAR(tot_return__eq(10.0, 1, 7, 2, 1, 1, 1, 15, 2024, 7, 15, 2024), 5.0, 1e-9);
  // Each type round-trips through every other, over a year and a half of actual days.
  for (int a : {0, 1, 2, 3}) {
    for (int b : {0, 1, 2, 3}) {
      for (double r : {-20.0, 3.5, 12.0}) {
        const double there = tot_return__eq(r, a, b, 4, 9, 8, 2, 10, 2023, 8, 25, 2024);
        EXPECT_NEAR(tot_return__eq(there, b, a, 4, 8, 9, 2, 10, 2023, 8, 25, 2024), r, 1e-8) << a << "->" << b;
      }
    }
  }
  // Simple annual over 91 actual days of a 365-day year.
  EXPECT_NEAR(tot_return__eq(8.0, 2, 0, 0, 8, 8, 1, 1, 2024, 4, 1, 2024), 8.0 * 91 / 365, 1e-12);
  // Rates that wipe out the holding.
  EXPECT_DOUBLE_EQ(tot_return__eq(-300.0, 1, 0, 2, 1, 1, 1, 15, 2024, 7, 15, 2024), -100.0);
  EXPECT_DOUBLE_EQ(tot_return__eq(-150.0, 0, 1, 2, 1, 1, 1, 15, 2024, 7, 15, 2024), -200.0);
  struct Bad {
    int in, out, freq, m1, d1, y1, m2, d2, y2;
    double want;
  } bad[] = {
      {2, 2, 2, 2, 30, 2024, 7, 15, 2024, 9999999}, {2, 2, 2, 7, 15, 2024, 1, 15, 2024, 9999999},
      {1, 2, 0, 1, 15, 2024, 7, 15, 2024, 9999999}, {2, 3, -1, 1, 15, 2024, 7, 15, 2024, 9999999},
      {2, 2, 0, 1, 15, 1899, 7, 15, 2024, 9999999}, {2, 2, 0, 1, 15, 2024, 1, 15, 2024, 0},
      {2, 0, 0, 1, 15, 2024, 7, 15, 2024, 5.0},
  };
  for (const Bad &c : bad)
    EXPECT_DOUBLE_EQ(tot_return__eq(10.0, c.in, c.out, c.freq, 1, 1, c.m1, c.d1, c.y1, c.m2, c.d2, c.y2), c.want)
        << c.in << " " << c.out << " " << c.freq;
  // A basis without days makes an empty holding period.
  EXPECT_DOUBLE_EQ(tot_return__eq(10.0, 2, 2, 2, 0, 1, 1, 15, 2024, 7, 15, 2024), 0.0);
  EXPECT_DOUBLE_EQ(tot_return__eq(10.0, 2, 2, 2, 1, 0, 1, 15, 2024, 7, 15, 2024), 0.0);
}

}  // namespace

// Price from yield and the yield search over its ladder of ranges, with the
// result details it leaves; duration, convexity, lockout and net money.
#include <gtest/gtest.h>

#include "stats_fixture.h"

namespace {

using statstest::pv_sum;
using statstest::StatsDeal;
constexpr double FAILED = 9999999;

const OCMOT_DETAIL &yield_detail(const StatsDeal &s) { return s.c->cmo_ocmot_result_detail_info[0]; }

TEST(YieldSearch, FindsYieldsInEveryRange) {
  const std::vector<double> bond = statstest::ten_year_bond();
  struct Case {
    const char *what;
    double y, tol;
  } cases[] = {
      {"first range", 25, 1e-8},
      {"first range, near par", 6, 1e-8},
      {"second range", 60, 1e-5},
      {"third range", -20, 1e-5},
      {"fourth range", 2000, 1e-3},
      {"fifth range", -150, 1e-5},
  };
  for (const Case &c : cases) {
    StatsDeal s;
    s.flows(bond);
    const double price = s.calc(0, c.y);
    ASSERT_NEAR(cmo__price(s.c, -999, 1, 0, c.y, 0, 0, 0), price, std::fabs(price) * 1e-12) << c.what;
    const double y = cmo__price(s.c, -999, 0, 0, price, 0, 0, 0);
    EXPECT_NEAR(y, c.y, c.tol) << c.what;
    EXPECT_EQ(yield_detail(s).ocmotdtl_type, 0) << c.what;
    EXPECT_EQ(yield_detail(s).ocmotdtl_value, y) << c.what;
    EXPECT_EQ(s.c->cmo_stats_docalc_mode, 0) << c.what;
  }
}

TEST(YieldSearch, UndefinedYieldsAndTheirDetails) {
  const std::vector<double> bond = statstest::ten_year_bond();
  // Three months of flows stay finite down to -199 %.
  const std::vector<double> short_bond = {1, 1, 101};
  struct Case {
    const char *what;
    std::vector<double> cash;
    double price, times_value_at_minus_199;
    int type;
    double value;
  } cases[] = {
      {"above the value at -199 %", short_bond, 0, 2, 1, -199},
      {"below the value at 10000 %", bond, 1e-200, 0, 2, 10000},
      {"flows that do not depend on the yield", std::vector<double>(12, 0.0), 0, 0, 3, FAILED},
      {"a negative price: the retry downwards finds nothing", bond, -5, 0, 3, FAILED},
  };
  for (const Case &c : cases) {
    StatsDeal s;
    s.flows(c.cash);
    s.c->cmo_ocmot_result_detail_info[0] = {0, 42};  // left by an earlier call
    const double price = c.times_value_at_minus_199 ? c.times_value_at_minus_199 * s.calc(0, -199) : c.price;
    EXPECT_EQ(cmo__price(s.c, -999, 0, 0, price, 0, 0, 0), FAILED) << c.what;
    EXPECT_EQ(yield_detail(s).ocmotdtl_type, c.type) << c.what;
    EXPECT_EQ(yield_detail(s).ocmotdtl_value, c.value) << c.what;
  }
}

TEST(YieldSearch, SpreadsAndEmptyFlows) {
  StatsDeal s;
  s.flows({});
  EXPECT_EQ(cmo__price(s.c, -999, 1, 0, 5, 0, 0, 0), 0);
  EXPECT_EQ(cmo__price(s.c, -999, 0, 0, 100, 0, 0, 0), FAILED);
  EXPECT_EQ(yield_detail(s).ocmotdtl_type, 3);
  EXPECT_EQ(yield_detail(s).ocmotdtl_value, FAILED);

  // Outside the statistics entry the spread setting is the deal's own: a
  // spread asks only for the spread's detail, in basis points.
  s.flows(statstest::ten_year_bond());
  const double price = s.calc(0, 7);
  EXPECT_NEAR(cmo__price(s.c, -999, 0, 1, price, 0, 0, 0), 7, 1e-8);
  EXPECT_EQ(s.c->cmo_ocmot_result_detail_info[1].ocmotdtl_type, 0);
  EXPECT_NEAR(s.c->cmo_ocmot_result_detail_info[1].ocmotdtl_value, 700, 1e-6);

  // Inside it a spread over the curve is asked for; the setting comes back
  // when the valuation raises (the caller gave no curve).
  s.c->cmo_stats_docalc_caller = 1;
  s.c->cmo_do_price_on_yldcrv = 0;
  EXPECT_NE(deal_trap(s.c, [&] { cmo__price(s.c, -999, 0, 1, price, 0, 0, 0); }), 0);
  EXPECT_EQ(s.msg(), "OCMO_YLDCRV_YIELD_AT_MATURITY: missing yldcrv_vals vector");
  EXPECT_EQ(s.c->cmo_do_price_on_yldcrv, 0);
}

TEST(YieldSearch, StatisticsFrequency) {
  StatsDeal s;
  const std::vector<double> bond = statstest::ten_year_bond();
  s.flows(bond);
  s.o->ocmo_stats_yld_freq = 12;
  // The caller's frequency counts only inside the statistics entry.
  EXPECT_NEAR(cmo__price(s.c, -999, 1, 0, 6, 0, 0, 0), pv_sum(bond, 6, 2, 0), 1e-9);
  s.c->cmo_stats_docalc_caller = 1;
  EXPECT_NEAR(cmo__price(s.c, -999, 1, 0, 6, 0, 0, 0), pv_sum(bond, 6, 12, 0), 1e-9);
}

TEST(Risk, DurationAndConvexity) {
  StatsDeal s;
  std::vector<double> zero(60, 0.0);
  zero.back() = 100;
  s.flows(zero);
  const double price = s.calc(0, 6);
  EXPECT_NEAR(cmo__moddurn(s.c, s.mb, price, 6), 5 / 1.03, 1e-12);
  EXPECT_NEAR(cmo__convexity(s.c, s.mb, price, 6), 5 * 5.5 / 1.03 / 1.03 / 100, 1e-12);
  EXPECT_NEAR(cmo__moddurn(s.c, s.mb, price, 6), 4.854369, 5e-7);
  EXPECT_NEAR(cmo__convexity(s.c, s.mb, price, 6), 0.259214, 5e-7);

  struct Case {
    const char *what;
    double price, yield, want;
  } cases[] = {
      {"a base of 0", price, -200, 0},
      {"a price of 0.00005", 0.00005, 6, 0},
      {"no price", FAILED, 6, FAILED},
      {"no yield", price, FAILED, FAILED},
      {"a negative base", price, -300, FAILED},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(cmo__moddurn(s.c, s.mb, c.price, c.yield), c.want) << c.what;
    EXPECT_EQ(cmo__convexity(s.c, s.mb, c.price, c.yield), c.want) << c.what;
  }
  s.mb->mb_curage = s.mb->mb_ncoups;
  EXPECT_EQ(cmo__moddurn(s.c, s.mb, price, 6), 0);
}

TEST(Risk, ConvexityWeightAtEveryFrequency) {
  // The weight is (t + 0.5) t whatever the frequency.
  for (int freq : {1, 2, 4, 12}) {
    StatsDeal s;
    std::vector<double> zero(36, 0.0);
    zero.back() = 100;
    s.flows(zero);
    s.o->ocmo_stats_yld_freq = freq;
    s.c->cmo_stats_docalc_caller = 1;
    const double price = s.calc(0, 8, freq);
    const double r = 1 + 8 / (100.0 * freq);
    EXPECT_NEAR(cmo__convexity(s.c, s.mb, price, 8), 3 * 3.5 / r / r / 100, 1e-12) << freq;
    EXPECT_NEAR(cmo__moddurn(s.c, s.mb, price, 8), 3 / r, 1e-12) << freq;
  }
}

TEST(Risk, Lockout) {
  struct Case {
    const char *what;
    std::vector<double> cash, principal;
    int want;
  } cases[] = {
      {"principal from coupon 13", std::vector<double>(20, 1.0), {}, 13},
      {"interest only from coupon 1", std::vector<double>(20, 1.0), {}, 1},
      {"empty", std::vector<double>(20, 0.0), {}, 0},
      {"amounts up to a cent do not count", std::vector<double>(20, 0.01), {}, 0},
  };
  cases[0].principal = std::vector<double>(20, 0.0);
  for (int k = 12; k < 20; k++)
    cases[0].principal[k] = 5;
  for (const Case &c : cases) {
    StatsDeal s;
    s.flows(c.cash, c.principal);
    int lockout = -1, pm = -1, m = -1;
    cmo__lockout(s.mb, &lockout, &pm, &m);
    EXPECT_EQ(lockout, c.want) << c.what;
    EXPECT_EQ(pm, 0) << c.what;
    EXPECT_EQ(m, 0) << c.what;
  }
}

TEST(Risk, NetMoney) {
  StatsDeal s;
  TRANCHE *t = s.own<TRANCHE>();
  t->t_trancheno = 1;
  t->t_netmoney_factor = 0.8;
  t->t_curcoupon = 6;
  t->t_ndays_accrue_int_1st = 15;
  s.c->cmo_tranches = t;
  s.c->cmo_ntranches = 1;
  double bal, princ, interest, cost;
  cmo__netmoney(s.c, 1, 1000000, 101.5, &bal, &princ, &interest, &cost);
  EXPECT_NEAR(bal, 800000, 1e-6);
  EXPECT_NEAR(princ, 812000, 1e-6);
  EXPECT_NEAR(interest, 2000, 1e-6);
  EXPECT_NEAR(cost, 814000, 1e-6);
  EXPECT_NE(deal_trap(s.c, [&] { cmo__netmoney(s.c, 5, 1, 100, &bal, &princ, &interest, &cost); }), 0);
}

}  // namespace

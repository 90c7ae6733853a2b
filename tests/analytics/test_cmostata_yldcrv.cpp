// The caller's yield curve read at a maturity, the average life a spread
// method takes, present values on the curve, and the STATSPARAM helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/mbs.h"
#include "stats_fixture.h"

namespace {

using statstest::StatsDeal;

struct Curve {
  std::vector<double> nodes{1, 2, 5};
  std::vector<double> vals{4.0, 4.5, 5.0};
};

TEST(YieldCurve, ReadsTheCurveByMethodFromTheStartNode) {
  StatsDeal s;
  Curve k;
  struct Case {
    const char *what;
    int method;
    double maturity;
    int start;
    double yield, used;
    int period;
  } cases[] = {
      {"interpolated", 0, 3.5, 0, 4.75, 3.5, 2},
      {"nearest, at the midpoint: the upper node", 1, 3.5, 0, 5.0, 5, 2},
      {"nearest, below the midpoint", 1, 3.4, 0, 4.5, 2, 2},
      {"nearest by duration", 3, 1.2, 0, 4.0, 1, 1},
      {"below the curve: flat", 0, 0.5, 0, 4.0, 1, 0},
      {"beyond the curve: flat", 0, 30, 0, 5.0, 5, 2},
      {"on a node", 0, 2, 0, 4.5, 2, 2},
      {"searching down from the last node", 7, 1.5, 2, 4.25, 1.5, 1},
      {"a start beyond the curve counts as its last node", 9, 1.5, 40, 4.25, 1.5, 1},
      {"a negative start counts as the first node", 13, 4, -3, 4.5 + 2 * 0.5 / 3, 4, 2},
      {"nearest cash-flow life", 14, 4.9, 1, 5.0, 5, 2},
  };
  for (const Case &c : cases) {
    s.o->ocmo_yldcrv_spread_method = c.method;
    double used = -1;
    int period = c.start;
    const double y = cmo_yldcrv_yield_at_maturity(s.c, k.nodes.data(), k.vals.data(), 3, c.maturity, &used, &period);
    EXPECT_NEAR(y, c.yield, 1e-12) << c.what;
    EXPECT_EQ(used, c.used) << c.what;
    EXPECT_EQ(period, c.period) << c.what;
  }
}

TEST(YieldCurve, ExplicitMaturityAndExplicitYield) {
  StatsDeal s;
  Curve k;
  s.o->ocmo_yldcrv_explicit = 1.5;
  s.o->ocmo_yldcrv_spread_method = 4;
  double used = -1;
  int period = 0;
  EXPECT_NEAR(cmo_yldcrv_yield_at_maturity(s.c, k.nodes.data(), k.vals.data(), 3, 30, &used, &period), 4.25, 1e-12);
  EXPECT_EQ(used, 1.5);
  EXPECT_EQ(period, 1);

  // Method 5 reads no curve and leaves the position and the maturity alone.
  s.o->ocmo_yldcrv_spread_method = 5;
  s.o->ocmo_yldcrv_explicit = 6.25;
  used = -1;
  period = 2;
  EXPECT_EQ(cmo_yldcrv_yield_at_maturity(s.c, k.nodes.data(), k.vals.data(), 3, 30, &used, &period), 6.25);
  EXPECT_EQ(used, -1);
  EXPECT_EQ(period, 2);
}

TEST(YieldCurve, Refusals) {
  Curve k;
  struct Case {
    const char *what;
    int method;
    bool vals, nodes;
    int n_nodes;
    const char *message;
  } cases[] = {
      {"method 6", 6, true, true, 3, "OCMO_YLDCRV_YIELD_AT_MATURITY: unknown spread method"},
      {"method 15", 15, true, true, 3, "OCMO_YLDCRV_YIELD_AT_MATURITY: unknown spread method"},
      {"no values", 0, false, false, 3, "OCMO_YLDCRV_YIELD_AT_MATURITY: missing yldcrv_vals vector"},
      {"no nodes", 0, true, false, 3, "OCMO_YLDCRV_YIELD_AT_MATURITY: missing yldcrv_nodes vector"},
      {"no nodes counted", 1, true, true, 0, "OCMO_YLDCRV_YIELD_AT_MATURITY: yield curve has no nodes"},
  };
  for (const Case &c : cases) {
    StatsDeal s;
    s.o->ocmo_yldcrv_spread_method = c.method;
    double used = -1;
    int period = 0;
    EXPECT_NE(deal_trap(s.c,
                        [&] {
                          cmo_yldcrv_yield_at_maturity(s.c, c.nodes ? k.nodes.data() : nullptr,
                                                       c.vals ? k.vals.data() : nullptr, c.n_nodes, 2, &used, &period);
                        }),
              0)
        << c.what;
    EXPECT_EQ(s.msg(), c.message) << c.what;
    EXPECT_EQ(used, -1) << c.what;
  }
}

TEST(YieldCurve, AverageLifeOfTheSpreadMethod) {
  StatsDeal s;
  OCMO *o = s.o;
  o->ocmot_wal = 10;
  o->ocmot_wal_int = 11;
  o->ocmot_wal_princ = 12;
  o->ocmot_wal_implied_balance = 13;
  o->ocmot_wal_cf = 14;
  const std::vector<std::pair<int, double>> cases = {{0, 10}, {1, 10},  {2, 10},  {4, 10},  {7, 11},  {8, 11},
                                                     {9, 12}, {10, 12}, {11, 13}, {12, 13}, {13, 14}, {14, 14}};
  for (auto [method, want] : cases) {
    o->ocmo_yldcrv_spread_method = method;
    EXPECT_EQ(cm_yldcrv_spread_wal_maturity(o), want) << method;
  }
  // An undefined chosen life falls back to the plain one.
  o->ocmot_wal_princ = 9999999;
  o->ocmo_yldcrv_spread_method = 9;
  EXPECT_EQ(cm_yldcrv_spread_wal_maturity(o), 10);
}

/* Monthly flows valued on the curve: each coupon at the curve yield at its
   time in years plus the spread, written out independently. */
double pv_on_curve(const std::vector<double> &cash, const Curve &k, double spread, int freq) {
  double pv = 0;
  for (size_t i = 1; i <= cash.size(); i++) {
    const double t = i / 12.0;
    double yc;
    if (t <= k.nodes.front())
      yc = k.vals.front();
    else if (t >= k.nodes.back())
      yc = k.vals.back();
    else {
      size_t hi = 1;
      while (k.nodes[hi] <= t)
        hi++;
      yc = k.vals[hi - 1] + (t - k.nodes[hi - 1]) * (k.vals[hi] - k.vals[hi - 1]) / (k.nodes[hi] - k.nodes[hi - 1]);
    }
    pv += cash[i - 1] / std::pow(1 + (yc + spread) / (100.0 * freq), freq * t);
  }
  return pv;
}

// The caller's curve: its nodes and values.
void use_curve(StatsDeal &s, Curve &k) {
  s.o->ocmo_yldcrv_nodes = k.nodes.data();
  s.o->ocmo_yldcrv_vals = k.vals.data();
  s.o->ocmo_yldcrv_n_nodes = (int)k.nodes.size();
}

double on_curve(StatsDeal &s, double spread, int freq = 2) {
  return cmo_stats_docalc_using_calendar(s.c, nullptr, 0, s.c->cmo_real_bond_settle_date, s.n, 0, nullptr,
                                         s.mb->mb_vcashflow, s.mb, spread, freq, s.o->ocmot_days_till_nxtpay, 1, 0);
}

TEST(CurveDiscounting, EachCouponAtTheInterpolatedCurvePlusTheSpread) {
  StatsDeal s;
  Curve k;
  const std::vector<double> bond = statstest::ten_year_bond();
  s.flows(bond);
  use_curve(s, k);
  // Whatever the caller's method, the curve is interpolated, and the
  // method is the caller's again afterwards.
  s.o->ocmo_yldcrv_spread_method = 1;
  const double want = pv_on_curve(bond, k, 1.25, 2);
  EXPECT_NEAR(on_curve(s, 1.25), want, want * 1e-12);
  EXPECT_EQ(s.o->ocmo_yldcrv_spread_method, 1);

  // A flat curve is a plain yield.
  Curve flat{{1, 30}, {5, 5}};
  use_curve(s, flat);
  EXPECT_NEAR(on_curve(s, 2), s.calc(0, 7), 1e-9);

  // A spread that takes a coupon's rate to -100 % has no value.
  EXPECT_EQ(on_curve(s, -205), 9999999);
  EXPECT_EQ(s.o->ocmo_yldcrv_spread_method, 1);

  // A call that raises puts the method back as well.
  s.o->ocmo_yldcrv_vals = nullptr;
  EXPECT_NE(deal_trap(s.c, [&] { on_curve(s, 2); }), 0);
  EXPECT_EQ(s.msg(), "OCMO_YLDCRV_YIELD_AT_MATURITY: missing yldcrv_vals vector");
  EXPECT_EQ(s.o->ocmo_yldcrv_spread_method, 1);
}

TEST(CurveDiscounting, SpreadSearchedFromAPrice) {
  StatsDeal s;
  Curve k;
  const std::vector<double> bond = statstest::ten_year_bond();
  s.flows(bond);
  use_curve(s, k);
  s.c->cmo_stats_docalc_caller = 1;
  const double price = pv_on_curve(bond, k, 1.5, 2);
  EXPECT_NEAR(cmo__price(s.c, -999, 0, 1, price, 0, 0, 0), 1.5, 1e-8);
  EXPECT_NEAR(cmo__price(s.c, -999, 1, 1, 1.5, 0, 0, 0), price, price * 1e-12);
}

MBS_WAL_ACCUM with_coupons(int n) {
  MBS_WAL_ACCUM a;
  std::memset(&a, 0, sizeof a);
  a.mbswalaccum_ncoups = n;
  return a;
}

TEST(StatsParam, AccumulationsArePresentWhenTheyCountCoupons) {
  StatsDeal s;
  OCMOSTATS sp{};
  EXPECT_EQ(ocmo_statsparam_has_wal_accum(s.o, nullptr, 0), 0);
  EXPECT_EQ(ocmo_statsparam_has_wal_accum(s.o, &sp, 0), 0);
  EXPECT_EQ(ocmo_statsparam_has_wal_accum(s.o, &sp, 1), 0);
  OCMOSTATS_FORWARD fwd;
  std::memset(&fwd, 0, sizeof fwd);
  sp.ocmostats_forwardp = &fwd;
  const MBS_WAL_ACCUM regular = with_coupons(24), duebill = with_coupons(0);
  cm_fwd_set_wal_accum(&fwd, 0, &regular);
  cm_fwd_set_wal_accum(&fwd, 1, &duebill);
  EXPECT_EQ(ocmo_statsparam_has_wal_accum(s.o, &sp, 0), 1);
  EXPECT_EQ(ocmo_statsparam_has_wal_accum(s.o, &sp, 1), 0);
  const MBS_WAL_ACCUM negative = with_coupons(-1), one = with_coupons(1);
  cm_fwd_set_wal_accum(&fwd, 0, &negative);
  cm_fwd_set_wal_accum(&fwd, 1, &one);
  EXPECT_EQ(ocmo_statsparam_has_wal_accum(s.o, &sp, 0), 0);
  EXPECT_EQ(ocmo_statsparam_has_wal_accum(s.o, &sp, 5), 1);
}

TEST(StatsParam, ResetForgetsOnlyTheDealsAdditionalPayments) {
  StatsDeal s;
  double deal_list[2] = {}, own_list[2] = {};
  s.c->cmo_util_vaddl_pmt_info = deal_list;
  OCMOSTATS sp{};
  s.o->ocmot_statsparam = &sp;
  for (bool lent : {true, false}) {
    s.o->ocmot_vaddl_pmt_info = deal_list;
    sp.ocmostats_vaddl_pmt_info = lent ? (void **)deal_list : (void **)own_list;
    cm_reset_ocmo_util_vaddl_pmt_info(s.o);
    EXPECT_EQ(s.o->ocmot_vaddl_pmt_info, nullptr) << lent;
    EXPECT_EQ((void *)sp.ocmostats_vaddl_pmt_info, lent ? nullptr : (void *)own_list) << lent;
  }
  s.o->ocmot_statsparam = nullptr;
  s.c->cmo_util_vaddl_pmt_info = nullptr;
}

}  // namespace

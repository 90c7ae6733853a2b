// Spreads over the caller's yield curve through the public statistics call.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../deal/result_store_fixture.h"
#include "api/ocmostats_int.h"
#include "stats_fixture.h"

namespace {

constexpr double UNDEF = 9999999;

// Ten years of caller-given monthly flows, level principal of 1 and 0.5 %
// interest on the balance, settled on the first of a month; a curve of
// nodes 1, 5 and 10 years at 4, 5 and 6 %.
struct CurveDeal : statstest::OverrideDeal {
  std::vector<double> nodes{1, 5, 10}, vals{4, 5, 6};

  CurveDeal() {
    statstest::amortizing(*this);
    o->ocmo_yldcrv_nodes = nodes.data();
    o->ocmo_yldcrv_vals = vals.data();
    o->ocmo_yldcrv_n_nodes = 3;
  }

  // The flows' average life in years.
  double wal() const {
    double w = 0, p = 0;
    for (size_t k = 1; k < principal.size(); k++) {
      w += k / 12.0 * principal[k];
      p += principal[k];
    }
    return w / p;
  }
  // The curve, written out: flat beyond its ends, straight between nodes.
  double curve(double m) const {
    if (m <= nodes.front())
      return vals.front();
    if (m >= nodes.back())
      return vals.back();
    size_t hi = 1;
    while (nodes[hi] <= m)
      hi++;
    return vals[hi - 1] + (m - nodes[hi - 1]) * (vals[hi] - vals[hi - 1]) / (nodes[hi] - nodes[hi - 1]);
  }
  // Present value at a yield, or on the curve plus a spread, semi-annual.
  double pv(double y, bool on_curve = false) const {
    double sum = 0;
    for (size_t k = 1; k < principal.size(); k++) {
      const double t = k / 12.0, r = on_curve ? curve(t) + y : y;
      sum += (principal[k] + interest[k]) / std::pow(1 + r / 200.0, 2 * t);
    }
    return sum;
  }
};

TEST(CurveSpread, YieldOverTheCurveAtTheAverageLife) {
  struct Case {
    const char *what;
    int method;
    bool nearest;
  } cases[] = {
      {"interpolated", 0, false},
      {"at the nearest node", 1, true},
  };
  for (const Case &k : cases) {
    CurveDeal s;
    s.o->ocmo_yldcrv_spread_method = k.method;
    ASSERT_EQ(s.stats(5, 7.25), 0) << k.what << ": " << s.msg();
    const double wal = s.wal();  // 5.0417 years: nearest is the 5-year node
    const double at = k.nearest ? 5.0 : s.curve(wal);
    EXPECT_NEAR(s.o->ocmot_spread, (7.25 - at) * 100, 1e-8) << k.what;
    EXPECT_NEAR(s.o->ocmot_spread_maturity, k.nearest ? 5.0 : wal, 1e-12) << k.what;
  }
}

TEST(CurveSpread, GivenSpreadPricesAtTheCurvePlusTheSpread) {
  CurveDeal s;
  s.o->ocmo_yldcrv_spread_method = 0;
  ASSERT_EQ(s.stats(7, 150), 0) << s.msg();
  const double y = 1.5 + s.curve(s.wal());
  EXPECT_NEAR(s.o->ocmot_yield, y, 1e-10);
  EXPECT_NEAR(s.o->ocmot_pricei, s.pv(y), 1e-9);
  EXPECT_EQ(s.o->ocmot_spread, 150);
}

TEST(CurveSpread, DiscountedOnTheCurve) {
  CurveDeal s;
  s.o->ocmo_yldcrv_spread_method = 6;
  // The spread that prices the flows on the curve at the full price.
  ASSERT_EQ(s.stats(5, 7.25), 0) << s.msg();
  const double spread = s.o->ocmot_spread / 100;
  ASSERT_NE(s.o->ocmot_spread, UNDEF);
  EXPECT_NEAR(s.pv(spread, true), s.pv(7.25), 1e-8);
  // And a given spread prices on the curve, the yield found from that price.
  CurveDeal g;
  g.o->ocmo_yldcrv_spread_method = 6;
  ASSERT_EQ(g.stats(7, 125), 0) << g.msg();
  EXPECT_NEAR(g.o->ocmot_pricei, g.pv(1.25, true), 1e-9);
  EXPECT_NEAR(g.pv(g.o->ocmot_yield), g.o->ocmot_pricei, 1e-8);
  EXPECT_EQ(g.o->ocmo_yldcrv_spread_method, 6);
}

}  // namespace

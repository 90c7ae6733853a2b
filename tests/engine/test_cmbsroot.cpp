// The bracketing solver, its outside-the-range answers and its steps around
// incomputable points; Chandrupatla's method on a bracket.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/mbs.h"

namespace {

constexpr double FAILED = 9999999, BELOW = 9999999.1, ABOVE = 9999999.2;

// A target: f(x) = slope * x + shift, incomputable below `bad_below`.
struct Line {
  double slope = 1, shift = 0, bad_below = -1e300;
  int calls = 0;
};
double line_fcn(void *p, double x) {
  auto *l = static_cast<Line *>(p);
  l->calls++;
  return x < l->bad_below ? FAILED : l->slope * x + l->shift;
}
double square_fcn(void *, double x) { return x * x; }
// Crosses zero at 1 but jumps by 2 there: no tolerance closes in on it exactly.
double step_fcn(void *, double x) { return x < 1 ? -1 : 1; }

TEST(BracketingSolver, RangesAroundTheRoot) {
  struct Case {
    const char *what;
    Line f;
    double target, lo, hi;
    double want, tol;
  } cases[] = {
      {"root inside", {}, 5, 0, 10, 5, 1e-6},
      {"root inside, reversed ends", {}, 5, 10, 0, 5, 1e-6},
      {"range above the root", {}, 5, 6, 10, BELOW, 0},
      {"range above the root, reversed", {}, 5, 10, 6, BELOW, 0},
      {"range below the root", {}, 5, 0, 4, ABOVE, 0},
      {"range below the root, reversed", {}, 5, 4, 0, ABOVE, 0},
      {"falling f, range above the root", {-1, 0}, -5, 6, 10, BELOW, 0},
      {"falling f, range below the root", {-1, 0}, -5, 0, 4, ABOVE, 0},
      {"constant f off the target", {0, 3}, 5, 0, 10, FAILED, 0},
      {"root at an end", {}, 10, 0, 10, 10, 0},
      {"steep line", {1e6, -3e6}, 0, -100, 100, 3, 1e-6},
      {"incomputable everywhere", {1, 0, 1e300}, 5, 0, 10, FAILED, 0},
  };
  for (Case &c : cases) {
    double lo = c.lo, hi = c.hi;
    const double x = mbs__newton_2(&c.f, line_fcn, 0, c.target, &lo, &hi, 1e-9, 1e-10, BELOW, ABOVE);
    EXPECT_NEAR(x, c.want, c.tol) << c.what;
    EXPECT_EQ(lo, c.lo) << c.what;  // only a scan that gives up writes back
    EXPECT_EQ(hi, c.hi) << c.what;
  }
}

TEST(BracketingSolver, IncomputableRegions) {
  // Target equal to f(hi) with f(lo) incomputable: hi, with no scan.
  Line f{1, 0, 3};
  double lo = 0, hi = 10;
  EXPECT_EQ(mbs__newton_2(&f, line_fcn, 0, 10, &lo, &hi, 1e-9, 1e-10, BELOW, ABOVE), 10);
  EXPECT_EQ(f.calls, 2);

  struct Case {
    const char *what;
    double shift, lo, hi;
    double want;
    bool narrowed_lo, narrowed_hi;
  } cases[] = {
      {"root above the bad region", -4, 0, 10, 4, false, false},
      {"root above the bad region, reversed ends", -4, 10, 0, 4, false, false},
      {"root inside the bad region", -2, 0, 10, BELOW, true, false},
      {"root inside the bad region, reversed ends", -2, 10, 0, BELOW, false, true},
  };
  for (const Case &c : cases) {
    Line g{1, c.shift, 3};
    double a = c.lo, b = c.hi;
    const double x = mbs__newton_2(&g, line_fcn, 0, 0, &a, &b, 1e-6, 1e-7, BELOW, ABOVE);
    EXPECT_NEAR(x, c.want, 1e-5) << c.what;
    // The end that held the lower value gets the last good point, just above 3.
    if (c.narrowed_lo) {
      EXPECT_GE(a, 3) << c.what;
      EXPECT_LT(a, 3.001) << c.what;
    } else {
      EXPECT_EQ(a, c.lo) << c.what;
    }
    if (c.narrowed_hi) {
      EXPECT_GE(b, 3) << c.what;
      EXPECT_LT(b, 3.001) << c.what;
    } else {
      EXPECT_EQ(b, c.hi) << c.what;
    }
  }

  // The mirror image: incomputable above 7.
  Line h{1, -6, -1e300};
  auto above7 = [](void *p, double x) { return x > 7 ? FAILED : line_fcn(p, x); };
  double a = 0, b = 10;
  EXPECT_NEAR(mbs__newton_2(&h, +above7, 0, 0, &a, &b, 1e-9, 1e-10, BELOW, ABOVE), 6, 1e-6);
  Line k{1, -8, -1e300};
  a = 0, b = 10;
  EXPECT_EQ(mbs__newton_2(&k, +above7, 0, 0, &a, &b, 1e-6, 1e-7, BELOW, ABOVE), ABOVE);
  EXPECT_GT(b, 6.999);
  EXPECT_LE(b, 7);
}

TEST(BracketingSolver, CommonEntryKeepsTheRangeAndFailsPlainly) {
  Line f;
  EXPECT_NEAR(mbs__newton(&f, line_fcn, 0, 5, 0, 10, 1e-9, 1e-10), 5, 1e-8);
  EXPECT_EQ(mbs__newton(&f, line_fcn, 0, 5, 6, 10, 1e-9, 1e-10), FAILED);
  EXPECT_EQ(mbs__newton(&f, line_fcn, 0, 5, 0, 4, 1e-9, 1e-10), FAILED);
  Line g{1, 0, 3};
  EXPECT_EQ(mbs__newton(&g, line_fcn, 0, 2, 0, 10, 1e-6, 1e-7), FAILED);
}

// Tolerances that never let Brent's phase end: it gives up instead of looping.
TEST(BracketingSolver, EndsWithoutUsableTolerances) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char *what;
    MBS_ROOT_FCN f;
    double abs_tol, rel_tol;
  } cases[] = {
      {"zero tolerances on a jump", step_fcn, 0, 0},
      {"NaN tolerances", step_fcn, nan, nan},
  };
  for (const Case &c : cases) {
    double lo = 0, hi = 2;
    EXPECT_EQ(mbs__newton_2(nullptr, c.f, 0, 0, &lo, &hi, c.abs_tol, c.rel_tol, BELOW, ABOVE), FAILED) << c.what;
  }
}

TEST(Chandrupatla, Brackets) {
  struct Case {
    const char *what;
    double x0, x1, abs_tol, rel_tol;
    double want, tol;
  } cases[] = {
      {"square root of 2 at machine precision", 0, 2, -1, -1, std::sqrt(2.0), std::sqrt(2.0) * 0x1p-50},
      {"bracket given the other way", 2, 0, -1, -1, std::sqrt(2.0), std::sqrt(2.0) * 0x1p-50},
      {"coarse tolerances", 0, 2, 1e-3, 0, std::sqrt(2.0), 1e-3},
      {"no sign change", 2, 3, -1, -1, FAILED, 0},
  };
  for (const Case &c : cases)
    EXPECT_NEAR(mbs__chandrupatla(nullptr, square_fcn, 2, c.x0, c.x1, c.abs_tol, c.rel_tol), c.want, c.tol)
        << c.what;
}

TEST(Chandrupatla, NoConvergenceIsNoAnswer) {
  // NaN tolerances never end the iteration; after its cap it answers the failure value.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(mbs__chandrupatla(nullptr, step_fcn, 0, 0, 2, nan, nan), FAILED);
}

TEST(AbsoluteValue, Signs) {
  const double cases[][2] = {{-2.5, 2.5}, {0, 0}, {3, 3}, {-1e-300, 1e-300}};
  for (const auto &c : cases)
    EXPECT_EQ(dabs(c[0]), c[1]);
}

}  // namespace

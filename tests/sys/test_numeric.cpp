// Integer powers, rounding to a unit, cutting to decimals, trimming printed
// numbers, interpolation and gcd.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>

#include "sys/commutil.h"

namespace {

TEST(IPow, SquareAndMultiply) {
  struct Case {
    double base;
    int power;
    double want;
  } exact[] = {{2, -3, 0.125}, {2, 10, 1024}, {-3, 3, -27},   {-3, 4, 81},   {5, 0, 1},
               {0, 0, 1},      {0, 3, 0},     {1.5, 2, 2.25}, {10, -1, 0.1}, {2, 62, 4611686018427387904.0}};
  for (const Case &c : exact)
    EXPECT_EQ(orvel_ipow(c.base, c.power), c.want) << c.base << "^" << c.power;
  for (double b : {1.0001, 0.97, 1.07, -1.3, 12.5})
    for (int p = -40; p <= 40; ++p)
      EXPECT_NEAR(orvel_ipow(b, p), std::pow(b, p), std::fabs(std::pow(b, p)) * 1e-13) << b << "^" << p;
  EXPECT_EQ(orvel_ipow(1.0, INT_MIN), 1.0);
  EXPECT_EQ(orvel_ipow(2.0, INT_MIN), 0.0);
}

TEST(Ceil, SignsAndTolerance) {
  struct Case {
    double value, unit, tol, want;
  } cases[] = {
      {2.3, 1, 1e-9, 3},          {-2.3, 1, 1e-9, -2},          {2.3, -1, 1e-9, 2},        {-2.3, -1, 1e-9, -3},
      {2.0000000001, 1, 1e-9, 2}, {2.9999999999, -1, 1e-9, 3},  {0, 1, 1e-9, 0},           {3, 1, 1e-9, 3},
      {3, -1, 1e-9, 3},           {0.0623, 0.125, 1e-9, 0.125}, {0.0623, -0.125, 1e-9, 0}, {7.26, 0.25, 1e-9, 7.5},
      {-7.26, 0.25, 1e-9, -7.25}, {1e35, 1e4, 1e-9, 1e35},      {5.5, 0, 1e-9, 5.5},       {-5.5, 0, 1e-9, -5.5},
      {-5.3, 1e-12, 1e-6, -5.3},  {5.3, 1e-12, 1e-6, 5.3},      {2.3, 1, 0.5, 2.3},
  };
  for (const Case &c : cases)
    EXPECT_EQ(orvel_ceil(c.value, c.unit, c.tol), c.want) << c.value << " unit " << c.unit << " tol " << c.tol;
  EXPECT_TRUE(std::signbit(orvel_ceil(-5.3, 1e-12, 1e-6)));
}

TEST(Ceil, LandsOnTheNextMultipleInItsDirection) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> val(-1e4, 1e4);
  for (double unit : {1.0, 0.25, 0.01, 12.5, -1.0, -0.125, -3.0}) {
    const double u = std::fabs(unit);
    for (int i = 0; i < 2000; ++i) {
      const double v = val(rng);
      const double r = orvel_ceil(v, unit, 1e-12);
      const double k = r / u;
      EXPECT_NEAR(k, std::round(k), 1e-9) << v << " " << unit << " gives a multiple";
      if (unit > 0) {
        EXPECT_GE(r, v - 1e-7) << v << " " << unit;
        EXPECT_LT(r - u, v) << v << " " << unit;
      } else {
        EXPECT_LE(r, v + 1e-7) << v << " " << unit;
        EXPECT_GT(r + u, v) << v << " " << unit;
      }
    }
  }
}

TEST(TruncDbl, RoundsDownIgnoringPrintNoise) {
  struct Case {
    double input;
    int n;
    double want;
  } cases[] = {
      {1.239, 2, 1.23},
      {-1.231, 2, -1.24},
      {1.2399999999999, 2, 1.24},
      {1.23, 2, 1.23},
      {0.999, 0, 0},
      {-0.5, 0, -1},
      {12345.6789, 3, 12345.678},
      {7, 2, 7},
      {0.30000000000000004, 1, 0.3},
      {-2.0, 1, -2.0},
      {1e20, 2, 1e20},
  };
  for (const Case &c : cases)
    EXPECT_DOUBLE_EQ(truncdbl(c.input, c.n), c.want) << c.input << " to " << c.n;
}

TEST(TruncDbl, ResultHasNDecimalsAndIsTheLargestBelow) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> val(-1e5, 1e5);
  for (int n = 0; n <= 6; ++n) {
    const double unit = std::pow(10.0, -n);
    for (int i = 0; i < 500; ++i) {
      const double v = val(rng);
      const double r = truncdbl(v, n);
      char buf[64];
      snprintf(buf, sizeof buf, "%.*f", n, r);
      EXPECT_EQ(strtod(buf, nullptr), r) << "reads back as itself: " << v << " n " << n;
      EXPECT_LE(r, v + std::fabs(v) * 1e-12) << v << " n " << n;
      EXPECT_GT(r + unit * (1 + 1e-9), v) << v << " n " << n;
    }
  }
}

TEST(TrimDecimals, Plain) {
  struct Case {
    const char *in;
    int length;
    const char *want;
  } cases[] = {
      {"12.500", 0, "12.5"},     {"12.000", 0, "12"},  {"100.000", 0, "100"},
      {"0.0", 0, "0"},           {"3.14", 0, "3.14"},  {"", 0, ""},
      {"12.500xyz", 6, "12.5"},  {"2.000", -1, "2"},   {"100", 0, "100"},
      {"1.0e+10", 0, "1.0e+10"}, {"-0.50", 0, "-0.5"}, {"5.", 0, "5"},
  };
  for (const Case &c : cases) {
    char buf[32];
    snprintf(buf, sizeof buf, "%s", c.in);
    trim_float_decimals(buf, c.length);
    EXPECT_STREQ(buf, c.want) << c.in;
  }
  trim_float_decimals(nullptr, 0);
}

TEST(TrimDecimals, Limited) {
  struct Case {
    const char *in;
    int limit;
    const char *want;
  } cases[] = {
      {"100.000", 2, "100.0"}, {"100.000", 3, "100."}, {"100.000", 9, "100."}, {"1.2500", 1, "1.250"},
      {"1.25", 5, "1.25"},     {"7.000", 0, "7.000"},  {"100", 3, "100"},
  };
  for (const Case &c : cases) {
    char buf[32];
    snprintf(buf, sizeof buf, "%s", c.in);
    trim_float_decimals_limited(buf, 0, c.limit);
    EXPECT_STREQ(buf, c.want) << c.in << " limit " << c.limit;
  }
}

TEST(FloatDecimals, Needed) {
  struct Case {
    double number;
    int min, max, want;
  } cases[] = {
      {1.25, 0, 6, 2}, {1.0, 1, 6, 1},  {1.0, 0, 6, 0},   {0.1, 0, 6, 1},  {1.23456789, 0, 4, 4},
      {100, 0, 3, 0},  {1.25, 0, 0, 0}, {1.25, 3, -2, 0}, {-0.5, 0, 2, 1}, {1e300, 0, 2, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(float_decimals(c.number, c.min, c.max), c.want) << c.number << " " << c.min << " " << c.max;
}

TEST(LinAppr, Interpolates) {
  struct Case {
    double x1, y1, x2, y2, x, want;
  } cases[] = {
      {1, 10, 3, 30, 2, 20}, {1, 10, 1, 30, 5, 10}, {0, 0, 10, 5, 20, 10}, {2, 4, 4, 0, 3, 2}, {0, 1, 1, 1, -7, 1}};
  for (const Case &c : cases)
    EXPECT_DOUBLE_EQ(linappr(c.x1, c.y1, c.x2, c.y2, c.x), c.want);
}

TEST(Gcd, Euclid) {
  struct Case {
    int x, y, want;
  } cases[] = {{12, 18, 6}, {7, 1, 1}, {1, 7, 1}, {9, 9, 9}, {17, 5, 1}, {48, 180, 12}, {1000000007, 3, 1}};
  for (const Case &c : cases)
    EXPECT_EQ(gcd(c.x, c.y), c.want) << c.x << "," << c.y;
  std::mt19937 rng(2);
  for (int i = 0; i < 1000; ++i) {
    int a = (int)(rng() % 100000) + 1, b = (int)(rng() % 100000) + 1;
    EXPECT_EQ(gcd(a, b), std::gcd(a, b)) << a << "," << b;
  }
  // Out of the intended range, but must neither divide by zero nor loop.
  EXPECT_EQ(gcd(12, 0), 12);
  EXPECT_EQ(gcd(-12, 18), 6);
}

}  // namespace

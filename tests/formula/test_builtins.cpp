// Built-in functions: numeric, rounding, dates (checked against
// std::chrono), texts, finance helpers (checked against the closed-form
// annuity and compounding formulas), their errors and their orders.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "eval_host.h"
#include "formula/expr.h"
#include "sys/datecalc.h"

using namespace evalhost;
using namespace std::chrono;

namespace {

struct NumCase {
  std::string text;
  double expected;
};

double run(const std::string &text, Host *hostp = nullptr, char *errmsg = nullptr) {
  Host local;
  Host &host = hostp ? *hostp : local;
  Formula f(text.c_str());
  return eval(host, f.h, errmsg);
}

TEST(FormulaBuiltins, NumericFunctionsAgainstTheMathLibrary) {
  const double pi = std::acos(-1.0);
  const std::vector<NumCase> cases = {
      {"MIN(3, 1, 2)", 1},
      {"MAX(3, 1, 7, 2)", 7},
      {"AVG(1, 2)", 1.5},
      {"SUM(1, 2, 3.5)", 6.5},
      {"ACOS(0.5)", std::acos(0.5)},
      {"ASIN(-0.5)", std::asin(-0.5)},
      {"ATAN(2)", std::atan(2.0)},
      {"ATAN2(1, 0)", 0},
      {"ATAN2(0, 1)", pi / 2},
      {"ATAN2(2, 1)", std::atan(0.5)},
      {"COS(1)", std::cos(1.0)},
      {"SIN(1)", std::sin(1.0)},
      {"TAN(1)", std::tan(1.0)},
      {"COSH(1)", std::cosh(1.0)},
      {"SINH(1)", std::sinh(1.0)},
      {"TANH(1)", std::tanh(1.0)},
      {"EXP(2)", std::exp(2.0)},
      {"LOG(10)", std::log(10.0)},
      {"LOG10(1000)", 3},
      {"SQRT(2)", std::sqrt(2.0)},
      {"SAFDIV(1, 0, 9)", 9},
      {"SAFDIV(6, 4, 9)", 1.5},
      {"MOD(7, 3)", 1},
      {"MOD(-7, 3)", -1},
      {"MOD(7, -3)", -2},
      {"MOD(7, 0)", 7},
      {"MOD(7.5, 2)", std::fmod(7.5, 2.0)},
      {"STR2NUM(\"12.5abc\")", 12.5},
      {"STR2NUM(\"abc\")", 0},
  };
  for (const auto &c : cases)
    EXPECT_DOUBLE_EQ(run(c.text), c.expected) << c.text;
  EXPECT_EQ(run("LOG(0)"), -HUGE_VAL);
}

TEST(FormulaBuiltins, MinAndMaxKeepTheEarliestOfEqualValues) {
  // -0 and 0 compare equal: the earliest one comes back, sign included.
  EXPECT_TRUE(std::signbit(run("MIN(-0, 0)")));
  EXPECT_FALSE(std::signbit(run("MIN(0, -0)")));
  EXPECT_TRUE(std::signbit(run("MAX(-0, 0)")));
}

TEST(FormulaBuiltins, Rounding) {
  const std::vector<NumCase> cases = {
      {"ROUND(2.5, 0)", 3},
      {"ROUND(-2.5, 0)", -3},
      {"ROUND(1.005, 2)", 1.01},
      {"ROUND(123.456, -1)", 123},
      {"ROUND(123.456, 1)", 123.5},
      {"ROUND(0, 3)", 0},
      {"ROUND(2.4, 0.4)", 2},
      {"CEIL(2.1)", 3},
      {"CEIL(-2.1)", -2},
      {"FLOOR(2.9)", 2},
      {"FLOOR(-2.1)", -3},
      {"CEIL(7, 5)", 10},
      {"FLOOR(7, 5)", 5},
      {"CEIL(2.0000000000001)", 2},
      {"FLOOR(2.9999999999999)", 3},
      {"CEIL(0.25, 0.1)", 0.30000000000000004},
  };
  for (const auto &c : cases)
    EXPECT_DOUBLE_EQ(run(c.text), c.expected) << c.text;
  // The nudge is relative to the value: a formula without tolerance rounds
  // the stored 1.005 (just below) down.
  Host host;
  Formula f("ROUND(1.005, 2)");
  expr_set_info(f.h, 0, nullptr, err_cb);
  EXPECT_DOUBLE_EQ(eval(host, f.h), 1.0);
}

TEST(FormulaBuiltins, MinmaxLimitsAndReportsInconsistentBounds) {
  struct {
    const char *text;
    double expected;
    bool reported;
  } cases[] = {
      {"MINMAX(5, 7, 3)", 5, true},      {"MINMAX(-5, -7, -9)", -5, false}, {"MINMAX(1, 0.5, 2)", 1, false},
      {"MINMAX(1, 1.5, 2)", 1.5, false}, {"MINMAX(1, 2.5, 2)", 2, false},
  };
  for (const auto &c : cases) {
    Host host;
    Formula f(c.text);
    f.rec()->expr_errchk_fcn_num = F_CHK;
    EXPECT_EQ(eval(host, f.h), c.expected) << c.text;
    ASSERT_EQ(host.checks.size(), c.reported ? 1u : 0u) << c.text;
    if (c.reported) {
      char msg[400];
      snprintf(msg, sizeof msg, "Inconsistent MINMAX parameters - floor (%f) > cap (%f) - in expression %.200s", 5.0,
               3.0, c.text);
      EXPECT_EQ(host.checks[0], msg);
    }
    EXPECT_TRUE(host.errors.empty());
  }
  // Without an error-check function the report goes nowhere.
  Host host;
  Formula f("MINMAX(5, 7, 3)");
  EXPECT_EQ(eval(host, f.h), 5);
  EXPECT_EQ(host.fcn_calls[F_CHK], 0);
}

long ymd_number(year_month_day d) {
  return (int)d.year() * 10000L + (unsigned)d.month() * 100L + (unsigned)d.day();
}

year_month_day ymd_of(long v) {
  return year{(int)(v / 10000)} / month{(unsigned)(v / 100 % 100)} / day{(unsigned)(v % 100)};
}

TEST(FormulaBuiltins, DatesAgainstChrono) {
  const long dates[] = {20240315, 20240229, 19991231, 20000101, 21000228, 19000101, 20231130};
  for (long d : dates) {
    const year_month_day ymd = ymd_of(d);
    const std::string s = std::to_string(d);
    EXPECT_EQ(run("YEAR(" + s + ")"), (int)ymd.year()) << d;
    EXPECT_EQ(run("MONTH(" + s + ")"), (unsigned)ymd.month()) << d;
    EXPECT_EQ(run("DAY(" + s + ")"), (unsigned)ymd.day()) << d;
    const auto last = year_month_day_last{ymd.year(), month_day_last{ymd.month()}};
    EXPECT_EQ(run("DAYS_IN_MONTH(" + s + ")"), (unsigned)last.day()) << d;
    EXPECT_EQ(run("IS_LEAP_YEAR(" + s + ")"), ymd.year().is_leap() ? 1 : 0) << d;
    EXPECT_EQ(run("IS_YYYYMMDD(" + s + ")"), 1) << d;
    for (int k : {-400, -1, 0, 1, 31, 366, 5000}) {
      const long moved = ymd_number(year_month_day{sys_days{ymd} + days{k}});
      EXPECT_EQ(run("DAYS_ADD(" + s + ", " + std::to_string(k) + ")"), moved) << d << " + " << k;
      EXPECT_EQ(run("DAYS_DIFF(" + std::to_string(moved) + ", " + s + ")"), k) << d << " + " << k;
    }
    for (int m : {-25, -1, 1, 12, 14}) {
      const year_month_day shifted = ymd + months{m};  // keeps the day, like the engine
      EXPECT_EQ(run("MONTHS_ADD(" + s + ", " + std::to_string(m) + ")"), ymd_number(shifted)) << d << " " << m;
      EXPECT_EQ(run("MONTHS_DIFF(" + std::to_string(ymd_number(shifted)) + ", " + s + ")"), m) << d;
    }
  }
  const std::vector<NumCase> cases = {
      {"IS_YYYYMMDD(20230229)", 0},
      {"IS_YYYYMMDD(18991231)", 0},
      {"IS_YYYYMMDD(30000101)", 0},
      {"IS_LEAP_YEAR(19000101)", 0},
      {"IS_LEAP_YEAR(2024)", 0},
      {"VALID_DATE(20241301)", 0},
      {"VALID_DATE(20240231)", 1},
      {"CONV_TO_VALID_DATE(20230431)", 20230430},
      {"CONV_TO_VALID_DATE(20240231)", 20240229},
      {"CDATE(\"15-mar-2024\")", 20240315},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run(c.text), c.expected) << c.text;
}

/* The first schedule date after a date, by walking the whole schedule. */
long next_on_schedule(long anchor, int step, long date) {
  long best = 0;
  for (int k = -2400; k <= 2400; k++) {
    const int m0 = (int)(anchor / 10000) * 12 + (int)(anchor / 100 % 100) - 1 + k * step;
    const long d = (long)(m0 / 12) * 10000 + (m0 % 12 + 1) * 100 + anchor % 100;
    if (d > date && (best == 0 || d < best))
      best = d;
  }
  return best;
}

TEST(FormulaBuiltins, NextPaydate) {
  struct {
    long anchor;
    double per_year;
    long date;
  } cases[] = {
      {20200115, 4, 20240301}, {20200115, 12, 20240115}, {20250131, 2, 20240301},  {20200115, 0, 20240301},
      {20200115, 1, 20200114}, {20200115, 3, 20200115},  {20300615, 12, 20010101}, {20200115, 5, 20240301},
  };
  for (const auto &c : cases) {
    const int k = (int)c.per_year;
    const int step = c.per_year < 1 ? 1 : 12 / k;
    char text[128];
    snprintf(text, sizeof text, "NEXT_PAYDATE(%ld, %g, %ld)", c.anchor, c.per_year, c.date);
    EXPECT_EQ(run(text), next_on_schedule(c.anchor, step, c.date)) << text;
  }
  EXPECT_EQ(run("NEXT_PAYDATE(20200115, 4, 20240301)"), 20240415);
}

TEST(FormulaBuiltins, NextPaydateRefusesMoreThanTwelvePaymentsAYear) {
  for (const char *text : {"NEXT_PAYDATE(20200115, 13, 20240301)", "NEXT_PAYDATE(20200115, 52, 20240301)",
                           "NEXT_PAYDATE(20200115, 1e30, 20240301)"}) {
    Host host;
    char errmsg[128] = "";
    EXPECT_EQ(run(text, &host, errmsg), kErrVal) << text;
    EXPECT_STREQ(errmsg, "NEXT_PAYDATE: more than 12 payments per year");
    EXPECT_EQ(host.errors.size(), 1u);
  }
}

TEST(FormulaBuiltins, TodayFollowsTheClock) {
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 1;
  tm.tm_mday = 28;
  tm.tm_hour = 12;
  const time_t pinned = mktime(&tm);
  orvelsys_clock_set(&pinned);
  const sys_days today = sys_days{year{2024} / 2 / 28};
  struct {
    double days;
    int moved;
  } cases[] = {{0, 0}, {0.4, 0}, {-0.5, -1}, {0.5, 1}, {2, 2}, {-366, -366}};
  for (const auto &c : cases) {
    char text[64];
    snprintf(text, sizeof text, "TODAY(%g)", c.days);
    EXPECT_EQ(run(text), ymd_number(year_month_day{today + days{c.moved}})) << text;
  }
  orvelsys_clock_set(nullptr);
}

TEST(FormulaBuiltins, LevelPaymentsAgainstTheAnnuityFormula) {
  auto annuity = [](double balance, double r, int n) { return balance * r / (1 - std::pow(1 + r, -n)); };
  struct {
    double rate;
    int term;
    double balance;
    int per_year;  // 0: argument left out
  } cases[] = {
      {12, 360, 100000, 0}, {6.5, 180, 250000, 0}, {4, 40, 1e6, 4}, {9, 10, 5000, 1}, {3.25, 24, 800, 12},
  };
  for (const auto &c : cases) {
    char text[128];
    if (c.per_year)
      snprintf(text, sizeof text, "LEVEL_PMT(%g, %d, %g, %d)", c.rate, c.term, c.balance, c.per_year);
    else
      snprintf(text, sizeof text, "LEVEL_PMT(%g, %d, %g)", c.rate, c.term, c.balance);
    const int ppy = c.per_year ? c.per_year : 12;
    const double expected = annuity(c.balance, c.rate / (ppy * 100.0), c.term);
    EXPECT_NEAR(run(text), expected, 1e-10 * expected) << text;
  }
  EXPECT_NEAR(run("LEVEL_PMT(12, 360, 100000)"), 1028.6126, 1e-4);
  EXPECT_DOUBLE_EQ(run("LEVEL_PMT(0, 10, 1000)"), 100);
  EXPECT_EQ(run("LEVEL_PMT(12, 0, 1000)"), 0);
  EXPECT_DOUBLE_EQ(run("LEVEL_PMT(12, 360, 100000, 0)"), run("LEVEL_PMT(12, 360, 100000)"));
  // A rate too small to matter: the first-order expansion.
  const double tiny = 1e-12 * 1200;
  char text[128];
  snprintf(text, sizeof text, "LEVEL_PMT(%.17g, 120, 1200)", tiny);
  EXPECT_NEAR(run(text), 10 * (1 + 1e-12 * 121 / 2), 1e-12);
}

TEST(FormulaBuiltins, LevelPaymentWithAZeroInterestBalance) {
  EXPECT_DOUBLE_EQ(run("LEVEL_PMT_DEFERINT(6, 120, 0, 1200)"), 10);
  EXPECT_DOUBLE_EQ(run("LEVEL_PMT_DEFERINT(0, 100, 500, 300)"), 8);
  EXPECT_DOUBLE_EQ(run("LEVEL_PMT_DEFERINT(6, 120, 1000, -50)"), run("LEVEL_PMT_DEFERINT(6, 120, 1000, 0)"));
  // Without a zero-interest balance the schedule is the level payment itself.
  const double r = 6.0 / 1200, b = 100000;
  const int n = 360;
  const double level = b * r / (1 - std::pow(1 + r, -n));
  EXPECT_NEAR(run("LEVEL_PMT_DEFERINT(6, 360, 100000, 0)"), level, 1e-9 * level);
  // With one, the payment lies between the interest-only payment plus the
  // zero-interest share and the level payment of the sum.
  const double z = 20000;
  const double p = run("LEVEL_PMT_DEFERINT(6, 360, 100000, 20000)");
  EXPECT_GT(p, level);
  EXPECT_LT(p, (b + z) * r / (1 - std::pow(1 + r, -n)) + z / n);
}

TEST(FormulaBuiltins, RateConversions) {
  auto conv = [](double rate, double from, double to) {
    return (std::pow(1 + rate / 100 / from, from / to) - 1) * to * 100;
  };
  struct {
    double rate, from, to;
  } cases[] = {{12, 12, 2}, {6, 2, 12}, {5, 1, 52}, {8, 4, 1}, {3, 0.5, 12}};
  for (const auto &c : cases) {
    char text[128];
    snprintf(text, sizeof text, "RATECONV(%g, %g, %g)", c.rate, c.from, c.to);
    EXPECT_NEAR(run(text), conv(c.rate, c.from, c.to), 1e-10) << text;
  }
  EXPECT_NEAR(run("RATECONV(12, 12, 2)"), 12.30403, 1e-5);
  EXPECT_NEAR(run("MEQ(6)"), conv(6, 2, 12), 1e-10);
  EXPECT_NEAR(run("BEQ(6)"), conv(6, 12, 2), 1e-10);
  EXPECT_NEAR(run("MEQ(BEQ(7.25))"), 7.25, 1e-10);
  EXPECT_EQ(run("MEQ(-400)"), -1200);
  EXPECT_EQ(run("RATECONV(-2000, 12, 2)"), -200);  // a negative base counts as 0
}

struct TextCase {
  std::string text;
  std::string word;
};

std::string run_word(const std::string &text) {
  Host host;
  Formula f(text.c_str());
  char errmsg[256] = "";
  const double v = eval(host, f.h, errmsg);
  EXPECT_EQ(errmsg[0], 0) << text << ": " << errmsg;
  return word(f.h, v);
}

TEST(FormulaBuiltins, TextFunctions) {
  char decimal[64];
  snprintf(decimal, sizeof decimal, "%.3f", 2.0 / 3.0);
  const std::vector<TextCase> cases = {
      {"SUBSTR(2, 3, \"abcdef\")", "cde"},
      {"SUBSTR(-1, 100, \"abcdef\")", "abcdef"},
      {"SUBSTR(7, 1, \"abcdef\")", ""},
      {"SUBSTR(4, -2, \"abcdef\")", ""},
      {"UPCASE(\"Mixed case 1\")", "MIXED CASE 1"},
      {"LOCASE(\"Mixed CASE 1\")", "mixed case 1"},
      {"PROPCASE(\"hello WORLD\")", "Hello World"},
      {"STRLPAD(\"42\", 48, 5)", "00042"},
      {"STRLPAD(\"12345\", 48, 5)", "12345"},
      {"STRLPAD(\"123456\", 48, 5)", "123456"},
      {"FNPATH(\"dir/sub/f.txt\")", "dir/sub"},
      {"FNPATH(\"D:f.txt\")", "D:"},
      {"FNPATH(\"/f\")", ""},
      {"FNPATH(\"plain\")", ""},
      {"FNBODY(\"dir/f.txt\")", "f.txt"},
      {"FNBODY(\"D:f.txt\")", "f.txt"},
      {"FNBODY(\"plain\")", "plain"},
      {"FNEXT(\"dir.d/file\")", ".d/file"},
      {"FNEXT(\"f.tar.gz\")", ".gz"},
      {"FNEXT(\"none\")", ""},
      {"DECIMAL(2/3, 3)", decimal},
      {"DECIMAL(2.5, 0)", "2"},
      {"STRIPSTR(\"aabb\", \"ab\")", ""},
      {"STRIPSTR(\"xaybzab\", \"ab\")", "xaybz"},
      {"STRIPSTR(\"abc\", \"\")", "abc"},
      // Pieces that a cut joins go too; the first piece is cut first.
      {"STRIPSTR(\"aaabbb\", \"ab\")", ""},
      {"STRIPSTR(\"aababcbc\", \"abc\")", "aabbc"},
      {"STRIPSTR(\"xxaxxbb\", \"xb\")", "xxa"},
      {"STRIPSTR(\"abababab\", \"aba\")", "bb"},
      {"SUBSTR(0, 2, UPCASE(\"ab\" + \"cd\"))", "AB"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_word(c.text), c.word) << c.text;
  // Case functions hand back what is not a word.
  EXPECT_EQ(run("UPCASE(3.5)"), 3.5);
  EXPECT_EQ(run("PROPCASE(-1)"), -1);
  EXPECT_EQ(run("STRIPSTR(2, \"a\")"), 2);
}

TEST(FormulaBuiltins, TextQueries) {
  const std::vector<NumCase> cases = {
      {"LOCATE(\"b\", \"abcb\")", 1},
      {"LOCATE(\"b\", \"abcb\", 1)", 3},
      {"LOCATE(\"b\", \"abcb\", -1)", 3},
      {"LOCATE(\"b\", \"abcb\", -2)", 1},
      {"LOCATE(\"x\", \"abcb\")", 4},
      {"LOCATE(\"b\", \"abcb\", 5)", 4},
      {"STRLEN(\"abcb\")", 4},
      {"STRLEN(\"\")", 0},
      {"STRMATCH(\"a*c\", \"abbbc\")", 1},
      {"STRMATCH(\"a?c\", \"abbc\")", 0},
      {"STRMATCH(1, 2)", 1},
      {"STRMATCH(\"a\", 2)", 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run(c.text), c.expected) << c.text;
}

TEST(FormulaBuiltins, MovingAverageAsksForEarlierLags) {
  Host host;
  Formula f("MOVAVG(X, 3)");
  const double x = host.value[S_X];
  // The host gives the value at lag k as X + 100 k.
  EXPECT_DOUBLE_EQ(eval(host, f.h), (x + (x + 100) + (x + 200)) / 3);
  EXPECT_EQ(host.lags, (std::vector<int>{0, 1, 2}));
  EXPECT_DOUBLE_EQ(run("MOVAVG(X, 1)"), x);
}

TEST(FormulaBuiltins, ErrorsOfBuiltins) {
  struct {
    const char *text;
    const char *msg;
  } cases[] = {
      {"STR2NUM(5)", "arg to STR2NUM must be a string"},
      {"SUBSTR(0, 1, 5)", "third arg to SUBSTR must be string"},
      {"ACOS(-1.5)", "ACOS only valid between 1 & -1 "},
      {"ASIN(2)", "ASIN only valid between 1 & -1 "},
      {"LOG(-1)", "LOG of negative val"},
      {"LOG10(-1)", "LOG10 of negative val"},
      {"SQRT(-0.01)", "SQRT of negative val"},
      {"MOVAVG(X + 1, 2)", "MOVAVG 1st arg not a symbol"},
      {"MOVAVG(X, 0)", "MOVAVG 2nd arg < 0"},
      {"STRLPAD(1, 48, 5)", "First arg to STRLPAD must be a string"},
      {"FNPATH(1)", "arg to FNPATH must be a string"},
      {"FNBODY(1)", "arg to FNBODY must be a string"},
      {"FNEXT(1)", "arg to FNEXT must be a string"},
      {"DECIMAL(1, 31)", "precision arg to DECIMAL cannot be greater than 30"},
      {"ERRDIE(\"custom stop\")", "custom stop"},
      {"LOCATE(1, \"abc\")", "first 2 args to LOCATE must be string"},
      {"LOCATE(\"a\", 1)", "first 2 args to LOCATE must be string"},
      {"STRLEN(1)", "arg to STRLEN must be a string"},
      {"CDATE(20240315)", "arg to CDATE must be a string"},
      {"CDATE(\"15-XYZ-2024\")", "Bad CDATE string: 15-XYZ-2024"},
      {"RATECONV(12, 0, 2)", "RATECONV: Arg #1 is expected to be frequency per year"},
      {"RATECONV(12, 12, 101)", "RATECONV: Arg #2 is expected to be frequency per year"},
      {"STD(1, 2)", "Bad function code#"},
  };
  for (const auto &c : cases) {
    Host host;
    char errmsg[256] = "";
    EXPECT_EQ(run(c.text, &host, errmsg), kErrVal) << c.text;
    EXPECT_STREQ(errmsg, c.msg);
    ASSERT_EQ(host.errors.size(), 1u) << c.text;
    EXPECT_EQ(host.errors[0], c.msg);
  }
  EXPECT_EQ(run("DECIMAL(1, 30)") != kErrVal, true);
}

TEST(FormulaBuiltins, HostFunctionsHideBuiltinsExceptThoseStartingWithM) {
  EXPECT_EQ(run("ABS(2)"), -2);    // the host's ABS
  EXPECT_EQ(run("MAX(2, 3)"), 3);  // the built-in MAX
  EXPECT_EQ(run("F(1, 2, 3)"), 6);
  EXPECT_EQ(run("TWICE(SQRT(4))"), 4);
}

}  // namespace

// The evaluator's short cuts against the full rules: comparisons that skip
// the noise handling when a difference is clear, ROUND with its scale table
// and split of whole part and fraction, and calls whose few arguments are
// evaluated in line while longer lists go through a loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "eval_host.h"
#include "formula/expr.h"

using namespace evalhost;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

bool same_bits(double a, double b) {
  if (std::isnan(a) && std::isnan(b))
    return true;
  uint64_t x, y;
  memcpy(&x, &a, sizeof x);
  memcpy(&y, &b, sizeof y);
  return x == y;
}

/* ------------------------------------------------------------------ */
/* Comparisons                                                          */
/* ------------------------------------------------------------------ */

struct CmpOp {
  const char *word;  // operator in the formula and name in the report
  bool (*holds)(double);
};

const CmpOp kOps[] = {
    {"EQ", [](double d) { return d == 0; }}, {"NE", [](double d) { return d != 0; }},
    {"LT", [](double d) { return d < 0; }},  {"GT", [](double d) { return d > 0; }},
    {"LE", [](double d) { return d <= 0; }}, {"GE", [](double d) { return d >= 0; }},
};

struct Expected {
  double value;
  std::string report;  // "" when nothing is reported
};

/* The comparison rule: exact equality and the fast inequality of EQ first,
   then the difference, counted as zero within the tolerance of the left
   operand; the host hears when the tolerance decided or blurred it. */
Expected reference_compare(const CmpOp &op, double l, double r, double tol, const std::string &text) {
  const bool eq = strcmp(op.word, "EQ") == 0;
  if (eq && l == r)
    return {1, ""};
  if (eq && l >= r + 1)
    return {0, ""};
  const double d = l - r;
  const double dn = std::fabs(d) < tol * std::fabs(l) ? 0.0 : d;
  const bool fuzzy = op.holds(dn), exact = op.holds(d);
  const char *why = exact != fuzzy ? "deemed to be" : (dn != d ? "is fuzzy" : nullptr);
  if (!why)
    return {fuzzy ? 1.0 : 0.0, ""};
  char msg[512];
  snprintf(msg, sizeof msg, "(%.12g) %s (%.12g) %s %s in expr (%s) ", l, op.word, r, why, fuzzy ? "TRUE" : "FALSE",
           text.c_str());
  return {fuzzy ? 1.0 : 0.0, msg};
}

TEST(FormulaEvalShortcuts, ComparisonsFollowTheToleranceRuleForEveryOperator) {
  const double pairs[][2] = {
      {1, 2},
      {2, 1},
      {1, 1},
      {1, 1 + 1e-13},
      {1 + 1e-13, 1},
      {1e15, 1e15 + 100},
      {1e15 + 100, 1e15},
      {-1, -1 - 1e-13},
      {-1 - 1e-13, -1},
      {0, 1e-300},
      {1e-300, 0},
      {0, -0.0},
      {kInf, 1},
      {-kInf, kInf},
      {5, -5},
      {1e-13, 0},
      {0, 1e-13},
      {3.5, 3.5 * (1 + 5e-13)},
      {3.5 * (1 + 5e-13), 3.5},
      {2, 2 + 2e-12},
      {2 + 2e-12, 2},
  };
  for (const double tol : {1e-12, 0.0, 1e-6}) {
    for (const CmpOp &op : kOps) {
      const std::string text = std::string("X ") + op.word + " Y";
      for (const auto &p : pairs) {
        Host host;
        host.value[S_X] = p[0];
        host.value[S_Y] = p[1];
        Formula f(text.c_str());
        expr_set_info(f.h, tol, noise_cb, err_cb);
        const Expected want = reference_compare(op, p[0], p[1], tol, text);
        const double got = eval(host, f.h);
        const std::string where =
            text + " with " + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", tolerance " + std::to_string(tol);
        EXPECT_EQ(got, want.value) << where;
        if (want.report.empty()) {
          EXPECT_TRUE(host.noise.empty()) << where << ": " << (host.noise.empty() ? "" : host.noise[0]);
        } else {
          ASSERT_EQ(host.noise.size(), 1u) << where;
          EXPECT_EQ(host.noise[0], want.report) << where;
        }
      }
    }
  }
}

TEST(FormulaEvalShortcuts, ComparisonsWithNanAreNeverTrueExceptNotEqual) {
  for (const CmpOp &op : kOps) {
    for (const auto &p : {std::pair<double, double>{kNan, 1}, {1, kNan}, {kNan, kNan}}) {
      Host host;
      host.value[S_X] = p.first;
      host.value[S_Y] = p.second;
      const std::string text = std::string("X ") + op.word + " Y";
      Formula f(text.c_str());
      expr_set_info(f.h, -1, nullptr, err_cb);
      EXPECT_EQ(eval(host, f.h), strcmp(op.word, "NE") == 0 ? 1 : 0) << text;
    }
  }
}

TEST(FormulaEvalShortcuts, WordsCompareByTextWhateverTheirCodesSay) {
  // Two words lie closer together than any tolerance would blur, so their
  // codes alone would give a clear numeric answer: the texts must decide.
  struct {
    const char *text;
    double expected;
  } cases[] = {
      {"\"b\" LT \"a\"", 0}, {"\"a\" LT \"b\"", 1}, {"\"b\" GT \"a\"", 1}, {"\"a\" GE \"a\"", 1},
      {"\"b\" LE \"a\"", 0}, {"\"a\" NE \"a\"", 0}, {"\"a\" EQ \"b\"", 0}, {"\"abc\" EQ \"abc\"", 1},
  };
  for (const auto &c : cases) {
    Host host;
    Formula f(c.text);
    EXPECT_EQ(eval(host, f.h), c.expected) << c.text;
  }
}

/* ------------------------------------------------------------------ */
/* ROUND                                                                */
/* ------------------------------------------------------------------ */

/* The rounding rule step by step: places from decimals + 0.5, at most 32
   factors of ten, a nudge away from zero, and the whole part and fraction
   split with the value's sign. */
double reference_round(double value, double decimals, double tol) {
  if (value == 0)
    return 0;
  const double pd = std::trunc(decimals + 0.5);
  const int p = pd > 32 ? 32 : (pd > 0 ? (int)pd : 0);
  double f = 1;
  for (int i = 0; i < p; i++)
    f *= 10;
  double nudge = tol * std::fabs(value);
  if (nudge > 0.01 / f)
    nudge = 0.01 / f;
  const double v = value > 0 ? value + nudge : value - nudge;
  double w;
  const double q = std::modf(v, &w);
  const double g = v > 0 ? std::trunc(q * f + 0.5) : std::trunc(q * f - 0.5);
  return w + g / f;
}

TEST(FormulaEvalShortcuts, RoundFollowsTheRoundingRuleBitForBit) {
  const double values[] = {0.001,
                           -0.001,
                           -3,
                           3,
                           2.5,
                           -2.5,
                           1.005,
                           -2.675,
                           123456.785,
                           -0.5,
                           0.49999999999,
                           1e20,
                           -1e20,
                           kInf,
                           -kInf,
                           kNan,
                           1e-300,
                           -1e-300,
                           4503599627370496.0,
                           4503599627370497.0,
                           -4503599627370495.5,
                           4503599627370495.5,
                           9007199254740993.0,
                           -0.0,
                           0.1 + 0.2,
                           1.0 / 3};
  const double decimals[] = {-1, 0, 0.4, 0.5, 2, 3.7, 15, 22, 23, 25, 31.4, 31.6, 32, 33, 40, kNan, kInf, -kInf};
  for (const double tol : {1e-12, 0.0}) {
    for (const double v : values) {
      for (const double d : decimals) {
        Host host;
        host.value[S_X] = v;
        host.value[S_Y] = d;
        Formula f("ROUND(X, Y)");
        expr_set_info(f.h, tol, nullptr, err_cb);
        const double got = eval(host, f.h);
        const double want = reference_round(v, d, tol);
        EXPECT_TRUE(same_bits(got, want))
            << "ROUND(" << v << ", " << d << ") tolerance " << tol << ": got " << got << " (sign " << std::signbit(got)
            << "), want " << want << " (sign " << std::signbit(want) << ")";
      }
    }
  }
}

/* ------------------------------------------------------------------ */
/* Calls and their arguments                                            */
/* ------------------------------------------------------------------ */

const char *const kCallSymbols[] = {"A", "B", "C", "D", "E", "G", "H", nullptr};
const double kCallValues[] = {1.5, -4, 7.25, 0, 12, -0.5, 3};
const char *const kCallFunctions[] = {"REC", nullptr};

struct CallLog {
  std::vector<int> symbols;                // symbol numbers in the order asked
  std::vector<std::vector<double>> calls;  // argument vectors of REC
};

double call_sym(void *ctx, int symno, int) {
  auto *log = static_cast<CallLog *>(parseval_ufcn_sysp(static_cast<char *>(ctx)));
  log->symbols.push_back(symno);
  return kCallValues[symno];
}

double call_fcn(void *ctx, int, double *args, int nargs) {
  auto *log = static_cast<CallLog *>(parseval_ufcn_sysp(static_cast<char *>(ctx)));
  log->calls.emplace_back(args, args + nargs);
  return 100 + nargs;
}

struct CallFormula {
  char *h = nullptr;
  explicit CallFormula(const std::string &text) {
    char errmsg[512] = "";
    int stop = 0;
    h = pars_expr_full(text.c_str(), kCallSymbols, kCallFunctions, errmsg, &stop, text.c_str(), nullptr, nullptr);
    EXPECT_NE(h, nullptr) << text << ": " << errmsg;
  }
  ~CallFormula() { free_expr_unlink(h); }
  double eval(CallLog &log) { return eval_expr_full(&log, h, call_sym, call_fcn, 1, nullptr, nullptr, -999.5); }
};

/* Argument i of a call: a symbol, a number, a product or a nested call, so
   every kind of argument meets every position. */
std::string arg_text(int i) {
  static const char *const texts[] = {"A", "2.5", "B * C", "MIN(D, E)", "G", "-H", "IF A > B THEN C ELSE D", "7"};
  return texts[i % 8];
}
double arg_value(int i) {
  const double A = kCallValues[0], B = kCallValues[1], C = kCallValues[2], D = kCallValues[3], E = kCallValues[4],
               G = kCallValues[5], H = kCallValues[6];
  const double values[] = {A, 2.5, B * C, std::min(D, E), G, -H, A > B ? C : D, 7};
  return values[i % 8];
}
std::vector<int> arg_symbols(int i) {
  static const std::vector<int> symbols[] = {{0}, {}, {1, 2}, {3, 4}, {5}, {6}, {0, 1, 2}, {}};
  return symbols[i % 8];
}

TEST(FormulaEvalShortcuts, HostCallsGetEveryArgumentInOrderWhateverTheCount) {
  for (int n = 0; n <= 9; n++) {
    std::string text = "REC(";
    std::vector<double> want_args;
    std::vector<int> want_symbols;
    for (int i = 0; i < n; i++) {
      text += (i ? ", " : "") + arg_text(i);
      want_args.push_back(arg_value(i));
      for (int s : arg_symbols(i))
        want_symbols.push_back(s);
    }
    text += ")";
    CallFormula f(text);
    CallLog log;
    EXPECT_EQ(f.eval(log), 100 + n) << text;
    ASSERT_EQ(log.calls.size(), 1u) << text;
    EXPECT_EQ(log.calls[0], want_args) << text;
    EXPECT_EQ(log.symbols, want_symbols) << text;
  }
}

TEST(FormulaEvalShortcuts, ListBuiltinsFindTheirValueAtEveryPositionAndCount) {
  // The extreme value sits at each position in turn, for short lists that
  // are evaluated in line and for longer ones.
  for (int n = 2; n <= 7; n++) {
    for (int at = 0; at < n; at++) {
      std::vector<double> v;
      std::string list;
      for (int i = 0; i < n; i++) {
        v.push_back(i == at ? -50.0 + i : 10.0 + 3 * i);
        list += (i ? ", " : "") + std::to_string(v.back());
      }
      double lo = v[0], hi = v[0], sum = 0;
      for (double x : v) {
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
        sum += x;
      }
      for (auto [name, want] :
           {std::pair<std::string, double>{"MIN", lo}, {"MAX", hi}, {"SUM", sum}, {"AVG", sum / n}}) {
        const std::string text = name + "(" + list + ")";
        CallFormula f(text);
        CallLog log;
        EXPECT_EQ(f.eval(log), want) << text;
      }
    }
  }
}

TEST(FormulaEvalShortcuts, BuiltinsEvaluateArgumentsLeftToRightAndOnce) {
  struct {
    const char *text;
    double expected;
    std::vector<int> symbols;
  } cases[] = {
      {"SAFDIV(A, B, C)", kCallValues[0] / kCallValues[1], {0, 1, 2}},
      {"SAFDIV(A, D, C)", kCallValues[2], {0, 3, 2}},  // a zero divisor gives the fallback
      {"ABS(B)", 4, {1}},
      {"MAX(H, A, E, B)", 12, {6, 0, 4, 1}},
      {"MIN(E, REC(A, B), G)", -0.5, {4, 0, 1, 5}},
      {"ROUND(C, G)", 7, {2, 5}},
  };
  for (const auto &c : cases) {
    CallFormula f(c.text);
    CallLog log;
    EXPECT_DOUBLE_EQ(f.eval(log), c.expected) << c.text;
    EXPECT_EQ(log.symbols, c.symbols) << c.text;
  }
}

}  // namespace

// Evaluator and operators: values, quoted words, noise tolerance, safe
// division, short cuts, assignment, errors and traps, and the extended
// build's balance-order and write modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "eval_host.h"
#include "formula/expr.h"

using namespace evalhost;

namespace {

struct ValueCase {
  const char *text;
  double expected;
};

TEST(FormulaEval, ArithmeticAndPrecedenceAgainstNativeValues) {
  Host host;
  const double X = host.value[S_X], Y = host.value[S_Y], Z = host.value[S_Z], A = host.value[S_A], B = host.value[S_B];
  const ValueCase cases[] = {
      {"X + Y * Z", X + Y * Z},
      {"(X + Y) * Z", (X + Y) * Z},
      {"X - Y - Z", (X - Y) - Z},
      {"X / B / A", (X / B) / A},
      {"-X ^ 2", std::exp(2 * std::log(X))},  // prefix minus binds first; (-X)^2 by the power rule
      {"Z ^ A", std::exp(A * std::log(Z))},
      {"2 ^ -1", std::exp(-1 * std::log(2.0))},
      {"IF X > Y THEN Z ELSE B", Z},
      {"IF X < Y THEN Z ELSE B + 1", B + 1},
      {"X > Y AND Z > B", 1},
      {"X < Y OR Z < B", 0},
      {"NOT X < Y", 0},  // (NOT X) < Y: NOT 3.5 is 0, and 0 < -2.25 is false
      {"X >= 3.5", 1},
      {"X <= 3.4", 0},
      {"X <> Y", 1},
      {"X == 3.5", 1},
      {"5% + 1.5K", 0.05 + 1500},
  };
  for (const auto &c : cases) {
    Formula f(c.text);
    EXPECT_DOUBLE_EQ(eval(host, f.h), c.expected) << c.text;
  }
}

TEST(FormulaEval, PowerRules) {
  Host host;
  const ValueCase cases[] = {
      {"(-2) ^ 3", -std::exp(3 * std::log(2.0))},
      {"(-2) ^ -3", -std::exp(-3 * std::log(2.0))},
      {"(-2) ^ 2", std::exp(2 * std::log(2.0))},
      {"0 ^ -1", 0},
      {"0 ^ 0", 0},
      {"2 ^ 0.5", std::exp(0.5 * std::log(2.0))},
  };
  for (const auto &c : cases) {
    Formula f(c.text);
    EXPECT_EQ(eval(host, f.h), c.expected) << c.text;  // exact: the same e^(r ln l) path
  }
  Formula neg("(-8) ^ (1/3)");
  char errmsg[256] = "";
  EXPECT_EQ(eval(host, neg.h, errmsg), kErrVal);
  EXPECT_STREQ(errmsg, "Negative number raised to a power");
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "Negative number raised to a power");
}

TEST(FormulaEval, NoiseToleranceOfSumsAndDifferences) {
  Host host;
  {
    Formula f("0.3 - 0.1 - 0.2");
    EXPECT_EQ(eval(host, f.h), 0.0);
    expr_set_info(f.h, 0, nullptr, err_cb);
    EXPECT_EQ(eval(host, f.h), (0.3 - 0.1) - 0.2);
    EXPECT_NE(eval(host, f.h), 0.0);
  }
  {
    Formula f("1e12 + (-1e12 + 0.5)");
    EXPECT_EQ(eval(host, f.h), 1e12 + (-1e12 + 0.5));
  }
  {
    Formula f("1e12 + (-1e12 - 0.5)");
    EXPECT_EQ(eval(host, f.h), 0.0);  // |-0.5| is below 1e-12 of the left operand
  }
  {
    Formula f("X + 0");
    EXPECT_EQ(eval(host, f.h), host.value[S_X]);
  }
}

TEST(FormulaEval, SafeDivision) {
  struct {
    double a, b, f, expected;
  } cases[] = {
      {6, 3, -1, 2}, {1, 0, -1, -1}, {0, 0, 7, 7}, {1, 1e-40, 9, 9}, {1, 1e-20, 9, 1e20}, {-5, 0.5, 9, -10},
  };
  for (const auto &c : cases)
    EXPECT_EQ(safdiv(c.a, c.b, c.f), c.expected) << c.a << "/" << c.b;
  Host host;
  const ValueCase divs[] = {{"X / 0", 0}, {"0 / 0", 0}, {"1 / 1e-40", 0}, {"1 / 1e-20", 1e20}};
  for (const auto &c : divs) {
    Formula f(c.text);
    EXPECT_EQ(eval(host, f.h), c.expected) << c.text;
  }
}

TEST(FormulaEval, ZeroLeftOperandSkipsRightOnlyWithFeatureBit) {
  for (const char *text : {"0 * X", "ZERO * X", "ZERO / X"}) {
    Host host;
    Formula f(text);
    EXPECT_EQ(eval(host, f.h), 0.0);
    EXPECT_EQ(host.sym_calls[S_X], 1) << text;  // evaluated and ignored
    expr_set_features(f.h, EXPR_FEATURE_ZERO_SKIPS_RIGHT);
    EXPECT_EQ(eval(host, f.h), 0.0);
    EXPECT_EQ(host.sym_calls[S_X], 1) << text;  // not evaluated again
  }
}

TEST(FormulaEval, ShortCutsOfIfAndOrAndTheAllBranchesFlag) {
  struct {
    const char *text;
    int x_calls, x_calls_all;
  } cases[] = {
      {"IF 1 THEN Y ELSE X", 0, 1},
      {"IF 0 THEN X ELSE Y", 0, 1},
      {"ZERO AND X", 0, 1},
      {"Z OR X", 0, 1},
      {"Z AND X", 1, 1},
  };
  for (const auto &c : cases) {
    Host host;
    Formula f(c.text);
    eval(host, f.h);
    EXPECT_EQ(host.sym_calls[S_X], c.x_calls) << c.text;
    global_eval_expr_all_branches = 1;
    Host all;
    eval(all, f.h);
    global_eval_expr_all_branches = 0;
    EXPECT_EQ(all.sym_calls[S_X], c.x_calls_all) << c.text;
  }
}

TEST(FormulaEval, AllBranchesFlagSilencesTheErrorHandler) {
  Host host;
  Formula f("SQRT(-1)");
  global_eval_expr_all_branches = 1;
  char errmsg[128] = "";
  const double v = eval(host, f.h, errmsg);
  global_eval_expr_all_branches = 0;
  EXPECT_EQ(v, kErrVal);
  EXPECT_STREQ(errmsg, "SQRT of negative val");
  EXPECT_TRUE(host.errors.empty());
}

TEST(FormulaEval, NaNCountsAsTrue) {
  Host host;
  const ValueCase cases[] = {
      {"NOT NANV", 0}, {"IF NANV THEN 1 ELSE 2", 1}, {"NANV AND 1", 1}, {"ZERO OR NANV", 1}, {"NANV OR ZERO", 1},
  };
  for (const auto &c : cases) {
    Formula f(c.text);
    EXPECT_EQ(eval(host, f.h), c.expected) << c.text;
  }
}

TEST(FormulaEval, EqualityIsFastInOneDirectionAndFuzzyOtherwise) {
  Host host;
  const ValueCase cases[] = {
      {"1e15 + 100 == 1e15", 0},  // l >= r + 1 decides at once
      {"1e15 == 1e15 + 100", 1},  // the difference is within 1e-12 of 1e15
      {"1e15 + 100 <= 1e15", 1}, {"1e15 <= 1e15 + 100", 1}, {"1e15 + 100 > 1e15", 0},
      {"1 == 1 + 1e-13", 1},     {"1 < 1 + 1e-13", 0},
  };
  for (const auto &c : cases) {
    Formula f(c.text);
    EXPECT_EQ(eval(host, f.h), c.expected) << c.text;
  }
}

TEST(FormulaEval, NoiseReportsOfComparisons) {
  struct {
    const char *text;
    const char *report;  // nullptr: none
  } cases[] = {
      {"1 < 1 + 1e-13", "(1) LT (1) deemed to be FALSE in expr (1 < 1 + 1e-13) "},
      {"1 > 1 + 1e-13", "(1) GT (1) is fuzzy FALSE in expr (1 > 1 + 1e-13) "},
      {"1 == 1 + 1e-13", "(1) EQ (1) deemed to be TRUE in expr (1 == 1 + 1e-13) "},
      {"1 <= 1 + 1e-13", "(1) LE (1) is fuzzy TRUE in expr (1 <= 1 + 1e-13) "},
      {"1 < 2", nullptr},
  };
  for (const auto &c : cases) {
    Host host;
    Formula f(c.text);
    eval(host, f.h);
    if (!c.report) {
      EXPECT_TRUE(host.noise.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(host.noise.size(), 1u) << c.text;
    EXPECT_EQ(host.noise[0], c.report);
  }
}

TEST(FormulaEval, QuotedWordsJoinCutAndCompare) {
  Host host;
  struct {
    const char *text;
    const char *word;
  } words[] = {
      {"\"AB\" + \"CD\"", "ABCD"}, {"\"ABCAB\" - \"AB\"", "CAB"}, {"\"AB\" - \"X\"", "AB"},
      {"\"AB\" + \"\"", "AB"},     {"WORD + \"!\"", "HOSTWORD!"},
  };
  for (const auto &c : words) {
    Formula f(c.text);
    EXPECT_EQ(word(f.h, eval(host, f.h)), c.word) << c.text;
  }
  const ValueCase cases[] = {
      {"\"abc\" < \"abd\"", 1}, {"\"abc\" > \"abd\"", 0}, {"\"abc\" == \"abc\"", 1},
      {"\"ab\" <> \"abc\"", 1}, {"\"b\" >= \"abc\"", 1},  {"\"abc\" <= \"abc\"", 1},
  };
  for (const auto &c : cases) {
    Formula f(c.text);
    EXPECT_EQ(eval(host, f.h), c.expected) << c.text;
  }
  // A number and a word add as plain numbers.
  Formula mixed("2 + \"AB\"");
  const double code = parseval_qword2num(mixed.h, "AB", 0);
  EXPECT_EQ(eval(host, mixed.h), 2 + code);
}

TEST(FormulaEval, RunTimeWordsLastUntilTheNextEvaluation) {
  Host host;
  Formula f("\"AB\" + \"CD\"");
  const int own = parseval_get_n_qwords(f.h);
  const double joined = eval(host, f.h);
  EXPECT_EQ(word(f.h, joined), "ABCD");
  EXPECT_EQ(parseval_get_n_qwords(f.h), own + 1);
  eval(host, f.h);
  EXPECT_EQ(parseval_get_n_qwords(f.h), own + 1);  // released and made again, not piled up
}

TEST(FormulaEval, AssignmentAnswersWithTheCallback) {
  Host host;
  Formula f("X := Y + 1");
  EXPECT_EQ(eval(host, f.h), -77);
  ASSERT_EQ(host.assigned.size(), 1u);
  EXPECT_EQ(host.assigned[0].first, S_X);
  EXPECT_EQ(host.assigned[0].second, host.value[S_Y] + 1);
  double v = 5;
  void *sysp = nullptr;
  EXPECT_EQ(parseval_assign_val(f.h, &v, &sysp), 0);  // not during an assignment
  EXPECT_EQ(v, 0);
  EXPECT_EQ(sysp, &host);

  Formula g("SETF(3) := 2 * Z");
  EXPECT_EQ(eval(host, g.h), 55);
  ASSERT_EQ(host.assigned.size(), 2u);
  EXPECT_EQ(host.assigned[1].first, -4);
  EXPECT_EQ(host.assigned[1].second, 2 * host.value[S_Z]);
}

TEST(FormulaEval, ErrorsReachTheHandlerWithTheirMessages) {
  struct {
    const char *text;
    const char *msg;
  } cases[] = {
      {"SQRT(X - 10)", "SQRT of negative val"}, {"LOG(-1)", "LOG of negative val"},
      {"ERRDIE(\"stop here\")", "stop here"},   {"ERRDIE(3)", "arg to ERRDIE must be a string"},
      {"STD(1, 2)", "Bad function code#"},      {"1 + ACOS(2)", "ACOS only valid between 1 & -1 "},
  };
  for (const auto &c : cases) {
    Host host;
    Formula f(c.text);
    char errmsg[256] = "";
    EXPECT_EQ(eval(host, f.h, errmsg), kErrVal) << c.text;
    EXPECT_STREQ(errmsg, c.msg);
    ASSERT_EQ(host.errors.size(), 1u) << c.text;
    EXPECT_EQ(host.errors[0], c.msg);
    // The formula stays usable after its error.
    EXPECT_EQ(f.rec()->expr_longjmp_nset, 0);
  }
}

TEST(FormulaEval, BadTokenKindsAreReported) {
  Host host;
  Formula f("X + 1");
  TKN *top = f.rec()->expr_tkn;
  const char saved = top->tknid.tknid_id;
  top->tknid.tknid_id = 'O';  // a kind the parser never makes
  char errmsg[128] = "";
  EXPECT_EQ(eval(host, f.h, errmsg), kErrVal);
  EXPECT_STREQ(errmsg, "Bad binary op");
  top->tknid.tknid_id = 'Q';
  EXPECT_EQ(eval(host, f.h, errmsg), kErrVal);
  EXPECT_STREQ(errmsg, "Bad symbol/number/func code");
  top->tknid.tknid_id = saved;
  EXPECT_EQ(eval(host, f.h), host.value[S_X] + 1);
}

static std::vector<std::string> null_expr_msgs;
static void null_expr_cb(void *sysp, const char *msg) {
  null_expr_msgs.push_back(std::to_string(sysp == (void *)&null_expr_msgs) + msg);
}

TEST(FormulaEval, NullHandleGivesTheErrorValue) {
  char errmsg[64] = "";
  null_expr_msgs.clear();
  EXPECT_EQ(eval_expr_full(&null_expr_msgs, nullptr, sym_cb, fcn_cb, 1, null_expr_cb, errmsg, 4.5), 4.5);
  EXPECT_STREQ(errmsg, "NULL expr");
  ASSERT_EQ(null_expr_msgs.size(), 1u);
  EXPECT_EQ(null_expr_msgs[0], "1NULL expr");
  EXPECT_EQ(EVAL_BO_eval_expr_full(&null_expr_msgs, nullptr, sym_cb, fcn_cb, 1, nullptr, nullptr, 2.5), 2.5);
}

TEST(FormulaEval, MissingCallbacksAreErrorsNotCrashes) {
  Formula f("X + F(1)");
  char errmsg[128] = "";
  EXPECT_EQ(eval_expr_full(nullptr, f.h, nullptr, fcn_cb, 1, nullptr, errmsg, -1), -1);
  EXPECT_NE(errmsg[0], 0);
  Formula g("F(1)");
  errmsg[0] = 0;
  EXPECT_EQ(eval_expr_full(nullptr, g.h, sym_cb, nullptr, 1, nullptr, errmsg, -1), -1);
  EXPECT_NE(errmsg[0], 0);
}

TEST(FormulaEval, SameFormulaReenteredFromItsCallbackFailsOnlyTheInnerCall) {
  Host host;
  host.value[S_Z] = 9;
  Formula f("REENTER(0) + SQRT(Z)");
  int depth = 0;
  double inner = 0;
  char inner_msg[128] = "";
  host.reenter = [&](char *handle) -> double {
    if (depth++ > 0)
      return 0.0;
    host.value[S_Z] = -4;
    inner = eval_expr_full(&host, handle, sym_cb, fcn_cb, 1, nullptr, inner_msg, -5);
    host.value[S_Z] = 9;
    // The outer evaluation's trap is in force again.
    EXPECT_EQ(expr_from_handle(handle)->expr_longjmp_nset, 1);
    return 10.0;
  };
  EXPECT_EQ(eval(host, f.h), 13);
  EXPECT_EQ(inner, -5);
  EXPECT_STREQ(inner_msg, "SQRT of negative val");
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(f.rec()->expr_longjmp_nset, 0);
}

TEST(FormulaEval, ReenteringKeepsTheOuterEvaluationsWords) {
  Host host;
  Formula f("WORD + REENTER(0)");
  int depth = 0;
  host.reenter = [&](char *handle) -> double {
    if (depth++ > 0)
      return 0.0;
    host.word_text = "INNER";
    eval(host, handle);
    return 0.0;
  };
  host.word_text = "OUTER";
  const double v = eval(host, f.h);
  EXPECT_EQ(word(f.h, v), "OUTER");
}

TEST(FormulaEval, ReenteringKeepsTheOuterMode) {
  Host host;
  Formula f("BAL * 2 + REENTER(0)");
  int depth = 0;
  host.reenter = [&](char *handle) -> double {
    if (depth++ > 0)
      return 0.0;
    eval(host, handle);  // a plain evaluation inside an order evaluation
    return 0.0;
  };
  // BAL has order 1; 2 has order 0; the host function's order is its answer, 0.
  EXPECT_EQ(eval_order(host, f.h), 0);
  depth = 0;
  host.order_of_bal = 2;
  expr_from_handle(f.h)->expr_special_op = EXPR_SPOP_BALORDER_MAX;
  EXPECT_EQ(eval_order(host, f.h), 2);
}

TEST(FormulaEvalExtended, BalanceOrders) {
  struct {
    const char *text;
    double lower, higher;
  } cases[] = {
      {"2 * BAL", 1, 1},
      {"BAL + 5", 0, 1},
      {"BAL + 0", 1, 1},
      {"BAL - 5", 0, 1},
      {"BAL / BAL", 0, 0},
      {"BAL * 0", -100, -100},
      {"0 / BAL", -100, -100},
      {"-BAL", 1, 1},
      {"IF X THEN BAL ELSE 0", 1, 1},
      {"IF X THEN BAL * BAL ELSE 3", 0, 2},
      {"X > BAL", 0, 0},
      {"BAL == BAL", 0, 0},
      {"X := BAL", 1, 1},
      {"LEVEL_PMT(5, 360, BAL)", 1, 1},
      {"LEVEL_PMT_DEFERINT(5, 360, BAL * BAL, 2)", 2, 2},
      {"STR2NUM(5)", 0, 0},
      {"SQRT(-1)", 0, 0},
      {"MIN(BAL, 3, BAL * BAL)", 0, 2},
      {"MINMAX(0, BAL, 1)", 0, 1},
      {"SAFDIV(BAL, BAL * BAL, 1)", -1, -1},
      {"ROUND(BAL * BAL, 2)", 2, 2},
      {"F(BAL) * BAL", 1001, 1001},  // host arguments are plain values; the callback gives the order
      {"F(TWICE(BAL))", 0, 0},       // a host call among them gives 0 without its callback
  };
  for (const auto &c : cases) {
    Host host;
    Formula f(c.text);
    char errmsg[256] = "";
    EXPECT_EQ(eval_order(host, f.h, errmsg), c.lower) << c.text << " " << errmsg;
    EXPECT_TRUE(host.assigned.empty()) << c.text;
    EXPECT_EQ(host.fcn_calls[F_TWICE], 0) << c.text;
    f.rec()->expr_special_op = EXPR_SPOP_BALORDER_MAX;
    EXPECT_EQ(eval_order(host, f.h, errmsg), c.higher) << c.text << " " << errmsg;
    // The plain build still gives values.
    f.rec()->expr_special_op = 0;
    EXPECT_NE(eval(host, f.h), c.lower + 0.5) << c.text;
  }
}

TEST(FormulaEvalExtended, PowerOfABalanceIsAnError) {
  for (const char *text : {"BAL ^ 2", "2 ^ BAL"}) {
    Host host;
    Formula f(text);
    char errmsg[256] = "";
    EXPECT_EQ(eval_order(host, f.h, errmsg), kErrVal);
    EXPECT_STREQ(errmsg, "both side of ^ operator must not scale with asset balance");
  }
  Host host;
  Formula ok("X ^ 2");
  EXPECT_EQ(eval_order(host, ok.h), 0);
}

TEST(FormulaEvalExtended, WriteModeWritesTheFormula) {
  struct {
    const char *text;
    const char *written;
  } cases[] = {
      {"A + 2 * B", "(A + (2 * B))"},
      {"IF A THEN 1 ELSE 2", " IF A THEN 1 ELSE 2"},
      {"-X", "-(X)"},
      {"NOT X", " NOT (X)"},
      {"X AND Y OR Z", "((X AND Y) OR Z)"},
      {"X == Y", "(X eq Y)"},
      {"X <= Y", "(X LE Y)"},
      {"X >= Y", "(X GE Y)"},
      {"X <> Y", "(X NE Y)"},
      {"X < Y", "(X LT Y)"},
      {"X > Y", "(X GT Y)"},
      {"X ^ 2", "(X ^ 2)"},
      {"X / 4 - 0.125", "((X / 4) - 0.125)"},
      {"\"ab\" + X", "(\"ab\" + X)"},
      {"MIN(X, 2.5, Y)", "MIN(X,2.5,Y)"},
      {"F(X, 1) + 1", "(F[X;1] + 1)"},
      {"X := Y", "(X := Y)"},
      {"ZERO * X", "(ZERO * X)"},
      {"1/3", "(1 / 3)"},
  };
  for (const auto &c : cases) {
    Host host;
    Formula f(c.text);
    char out[1024] = "junk";
    EXPECT_EQ(parseval_expr_write(&host, f.h, out, sym_cb, fcn_cb), 0) << c.text;
    EXPECT_STREQ(out, c.written);
    EXPECT_TRUE(host.assigned.empty()) << c.text;
    EXPECT_EQ(f.rec()->expr_write_expr_fcn_buff, nullptr);
    EXPECT_EQ(f.rec()->expr_write_expr_v_arg_buff, nullptr);
  }
}

TEST(FormulaEvalExtended, WriteModeArgumentsLongerThanTheirBuffer) {
  std::string sum = "X", written = "X";
  for (int i = 0; i < 120; i++) {
    sum += " + Y";
    written = "(" + written + " + Y)";
  }
  const std::string text = "F(" + sum + ", MAX(" + sum + ", 1))";
  Host host;
  Formula f(text.c_str());
  std::vector<char> out(8 * text.size() + 64, '\0');
  EXPECT_EQ(parseval_expr_write(&host, f.h, out.data(), sym_cb, fcn_cb), 0);
  EXPECT_EQ(std::string(out.data()), "F[" + written + ";MAX(" + written + ",1)]");
  ASSERT_EQ(host.written_args.size(), 1u);
  EXPECT_EQ(host.written_args[0][0], written);
  EXPECT_GT(written.size(), 500u);
}

TEST(FormulaEvalExtended, OrderEvaluationAfterWritingIsNoWrite) {
  Host host;
  Formula f("2 * BAL");
  char out[128];
  ASSERT_EQ(parseval_expr_write(&host, f.h, out, sym_cb, fcn_cb), 0);
  EXPECT_EQ(eval_order(host, f.h), 1);
  EXPECT_EQ(eval(host, f.h), 2 * host.value[S_BAL]);
}

}  // namespace

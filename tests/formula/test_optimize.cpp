// Optimiser and tree analyses: what is folded and what must stay, that a
// simplified tree evaluates as the tree it came from, host declarations of
// foldable functions, symbol occurrence and the linear form.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "eval_host.h"
#include "formula/expr.h"

using namespace evalhost;

namespace {

Host folding_host;  // answers host calls that the optimiser folds

void optimize(char *h, const char *flags = nullptr, EXPR_OPTCHK_FCN check = nullptr) {
  optimize_expr2(&folding_host, h, flags, check, fcn_cb);
}

TEST(FormulaOptimize, FoldsAndReshapes) {
  struct {
    const char *text;
    const char *shape;
  } cases[] = {
      {"2 + 3 * 4", "14"},
      {"IF 1 THEN X ELSE Y", "X"},
      {"IF 0 THEN X ELSE Y", "Y"},
      {"IF 1 - 1 THEN X ELSE Y + 1", "(Y + 1)"},
      {"IF X THEN 1 ELSE 2", "IF(X,1,2)"},
      {"3 * X", "(X * 3)"},
      {"3 + X", "(X + 3)"},
      {"3 - X", "(3 - X)"},
      {"3 / X", "(3 / X)"},
      {"(X * 2) * 3", "(X * 6)"},
      {"(X + 2) - 3", "(X + -1)"},
      {"(X / 2) / 4", "(X / 8)"},
      {"(X - 2) - 3", "(X - 5)"},
      {"(X / 2) * 4", "(X * 2)"},
      {"(X - 2) + 5", "(X + 3)"},
      {"(X + 2) + 3", "(X + 5)"},
      {"(X * 2) / 4", "(X * 0.5)"},
      {"(X * 2) * Y", "((X * Y) * 2)"},
      {"(X + 2) + (Y + 3)", "((X + (Y + 3)) + 2)"},
      {"(X - 2) + Y", "((X + Y) - 2)"},
      {"(X * 2) + 3", "((X * 2) + 3)"},
      {"(X * 2) + Y", "((X * 2) + Y)"},
      {"X AND 0", "0"},
      {"0 AND X", "0"},
      {"0 OR X", "X"},
      {"X OR 0", "X"},
      {"X OR 5", "1"},
      {"5 OR X", "1"},
      {"1 AND X", "X"},
      {"X AND 2", "X"},
      {"X AND Y", "(X & Y)"},
      {"NOT 0", "1"},
      {"2 > 1", "1"},
      {"2 ^ 3 == 8", "1"},
      {"+X", "X"},
      {"-(2)", "-2"},
      {"X := 2 * 3", "(X = 6)"},
      {"SQRT(4) + X", "(X + 2)"},
      {"MAX(1, 2) > X", "(2 > X)"},
      {"\"A\" + X", "(\"A\" + X)"},
      {"X + \"A\" + \"B\"", "((X + \"A\") + \"B\")"},
      {"\"A\" + \"B\"", "\"AB\""},
      {"ERRDIE(\"x\")", "ERRDIE(\"x\")"},
      {"IF X THEN ERRDIE(\"x\") ELSE 2 * 3", "IF(X,ERRDIE(\"x\"),6)"},
      {"RND(1)", "RND(1)"},
      {"F(1, 2) + X", "(F(1,2) + X)"},
      {"F(X, 2 + 2)", "F(X,4)"},
  };
  for (const auto &c : cases) {
    Formula f(c.text);
    optimize(f.h);
    EXPECT_EQ(tree_text(f.h), c.shape) << c.text;
  }
}

TEST(FormulaOptimize, SimplifiedTreesEvaluateAsTheOriginal) {
  const char *formulas[] = {
      "(X * 2) * Y * 3 + (Y + 3) - 4",
      "(X / 2) / 4 - (Z - 2) - 3",
      "IF X > 2 * 2 THEN (A + 1) * 2 ELSE B / 2 / 2",
      "MIN(X, 2 + 3, Y) * MAX(1, 2) + ROUND(X * 3, 1 + 1)",
      "(X - 2) + Y - (Z + 1) + 4",
      "X > 1 AND 3 OR 0 AND Y",
      "3 * X + 5 * Y - 2 * (Z / 4)",
      "(A * 2) * (B * 3)",
      "2 ^ 3 * X - X ^ 2",
  };
  const double values[][5] = {{3.5, -2.25, 10, 0.75, 4}, {-1, 7, 0.5, 2, -3}, {0, 0, 1, 1, 1}};
  for (const char *text : formulas) {
    Formula plain(text), simplified(text);
    optimize(simplified.h);
    for (const auto &v : values) {
      Host host;
      host.value[S_X] = v[0];
      host.value[S_Y] = v[1];
      host.value[S_Z] = v[2];
      host.value[S_A] = v[3];
      host.value[S_B] = v[4];
      const double a = eval(host, plain.h), b = eval(host, simplified.h);
      EXPECT_NEAR(a, b, 1e-12 * (1 + std::fabs(a))) << text << " with X=" << v[0];
    }
  }
}

TEST(FormulaOptimize, AndOrCutShortGiveTheOperandItself) {
  Formula f("1 AND X");
  optimize(f.h);
  Host host;
  EXPECT_EQ(eval(host, f.h), host.value[S_X]);  // X's value, not its truth value
}

TEST(FormulaOptimize, HostFunctionsFoldOnlyWhenDeclared) {
  {  // nothing declared
    Host host;
    Formula f("F(1, 2) + RND(0)");
    optimize(f.h);
    EXPECT_EQ(tree_text(f.h), "(F(1,2) + RND(0))");
  }
  {  // the flag list: F yes, RND no
    char flags[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    Formula f("F(1, 2) + RND(0) + F(X)");
    optimize(f.h, flags);
    EXPECT_EQ(tree_text(f.h), "((RND(0) + F(X)) + 3)");
  }
  {  // the check callback decides per call
    static std::vector<std::pair<int, double>> asked;
    asked.clear();
    auto check = [](char *, int fcnno, double *args, int nargs) -> int {
      asked.push_back({fcnno, nargs ? args[0] : 0});
      return fcnno == F_F && args[0] > 0;
    };
    Formula f("F(1, 2) * F(-1, 2) * RND(5)");
    optimize(f.h, nullptr, check);
    EXPECT_EQ(tree_text(f.h), "((F(-1,2) * RND(5)) * 3)");
    EXPECT_EQ(asked.size(), 3u);
  }
  {  // both: the flag must allow it and the callback too
    char flags[8] = {0, 1, 0, 0, 0, 0, 0, 0};
    auto yes = [](char *, int, double *, int) -> int { return 1; };
    Formula f("F(1, 2) + RND(0)");
    optimize(f.h, flags, yes);
    EXPECT_EQ(tree_text(f.h), "(F(1,2) + 1)");
  }
}

TEST(FormulaOptimize, FoldedWordsBelongToTheFormula) {
  Formula f("\"AB\" + \"CD\" + X");
  optimize(f.h);
  EXPECT_EQ(tree_text(f.h), "(\"ABCD\" + X)");
  EXPECT_EQ(f.rec()->expr_pars_nqwords, f.rec()->expr_nqwords);
  Host host;
  host.value[S_X] = 0;
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(word(f.h, eval(host, f.h)), "ABCD");
}

TEST(FormulaOptimize, AnErrorWhileFoldingStopsAndKeepsWhatWasDone) {
  Host host;
  Formula f("(2 * 3) + SQRT(-1) + \"A\" + \"B\"");
  expr_from_handle(f.h)->expr_sysp = &host;
  optimize_expr2(&host, f.h, nullptr, nullptr, fcn_cb);
  EXPECT_EQ(tree_text(f.h), "(((6 + SQRT(-1)) + \"A\") + \"B\")");
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "SQRT of negative val");
  EXPECT_EQ(f.rec()->expr_longjmp_nset, 0);
}

TEST(FormulaOptimize, WorkingCopyIsSimplifiedAndRestored) {
  Formula f("(X * 2) * 3 + IF 1 THEN Y ELSE Z + 2 * 2");
  const std::string before = tree_text(f.h);
  Host host;
  const double value = eval(host, f.h);
  for (int round = 0; round < 3; round++) {
    expr_make_tkn_copy(f.h, 0);
    optimize(f.h);
    EXPECT_NE(tree_text(f.h), before);
    EXPECT_DOUBLE_EQ(eval(host, f.h), value);
    expr_make_tkn_copy(f.h, 1);
    EXPECT_EQ(tree_text(f.h), before);
    EXPECT_DOUBLE_EQ(eval(host, f.h), value);
  }
}

TEST(FormulaOptimize, BadTokenKindStopsTheOptimiser) {
  Host host;
  Formula f("X + 1");
  expr_from_handle(f.h)->expr_sysp = &host;
  TKN *top = f.rec()->expr_tkn;
  top->tknid.tknid_id = 'Q';
  optimize_expr2(&host, f.h, nullptr, nullptr, fcn_cb);
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "OPTIMIZE_EXPR:  bad token, id = Q\n");
  EXPECT_EQ(sym_in_expr(nullptr, f.h, S_X, -1, nullptr), 0);
  ASSERT_EQ(host.errors.size(), 2u);
  EXPECT_EQ(host.errors[1], "SYMINEXPR: bad token id = Q");
  top->tknid.tknid_id = '+';
}

std::vector<std::pair<int, int>> seen;  // (is_symbol, id) asked of the callback
int sym_found_cb(void *, int is_symbol, int id, int nargs, double *values) {
  seen.push_back({is_symbol, id});
  if (!is_symbol && nargs > 0 && values[0] == -1)
    return 0;
  return (is_symbol && id == S_Z) || (!is_symbol && id == F_TWICE);
}

TEST(FormulaOptimize, SymbolOccurrence) {
  struct {
    const char *text;
    int sym_type, func_type;
    bool with_callback;
    int found;
  } cases[] = {
      {"X + Y", S_Y, -1, false, 1},
      {"X + Y", S_Z, -1, false, 0},
      {"IF A THEN B ELSE MAX(1, Y)", S_Y, -1, false, 1},
      {"X + 1", -1, -1, false, 0},
      {"X + F(1)", -1, -2, false, 1},  // any call
      {"X + MAX(1, 2)", -1, -2, false, 1},
      {"X + 1", -1, -2, false, 0},
      {"X + F(1)", -1, F_F, false, 1},  // a host function by index
      {"X + F(1)", -1, F_RND, false, 0},
      {"X + SQRT(4)", -1, -1 - 27, false, 1},  // a built-in by -1 - index
      {"X + SQRT(4)", -1, -1 - 26, false, 0},
      {"X := Y", S_X, -1, false, 1},
      {"NOT Y", S_Y, -1, false, 1},
      {"X + Z", -1, -1, true, 1},             // the callback finds Z
      {"TWICE(2) + X", -1, -1, true, 1},      // and TWICE
      {"F(2) + MAX(1, 2)", -1, -2, true, 1},  // a built-in still counts with the callback
      {"F(2) + X", -1, -2, true, 0},          // host calls are the callback's to judge
  };
  for (const auto &c : cases) {
    Formula f(c.text);
    EXPECT_EQ(sym_in_expr(nullptr, f.h, c.sym_type, c.func_type, c.with_callback ? sym_found_cb : nullptr), c.found)
        << c.text << " " << c.sym_type << " " << c.func_type;
  }
  seen.clear();
  Formula g("TWICE(X, 3) + 1");
  EXPECT_EQ(sym_in_expr(nullptr, g.h, -1, -1, sym_found_cb), 0);  // X as first argument is not a number: -1
  EXPECT_EQ(seen.front(), std::make_pair(0, (int)F_TWICE));
  EXPECT_EQ(sym_in_expr(nullptr, nullptr, 0, 0, nullptr), 0);
}

struct Linear {
  int ok, groupno, x_sym, x_is_func, x_func, b_sym, b_is_func, b_func;
  double a, b_val;
};

Linear linear(const char *text) {
  Formula f(text);
  Linear r{};
  r.ok = is_linear_axb_expr(f.h, &r.groupno, &r.a, &r.x_sym, &r.x_is_func, &r.x_func, &r.b_sym, &r.b_is_func, &r.b_func,
                            &r.b_val);
  return r;
}

TEST(FormulaOptimize, LinearForm) {
  Linear r = linear("3 * X + 5");
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.a, 3);
  EXPECT_EQ(r.x_sym, S_X);
  EXPECT_EQ(r.b_sym, -1);
  EXPECT_EQ(r.b_is_func, 0);
  EXPECT_EQ(r.b_val, 5);

  r = linear("X - Y");
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.a, 1);
  EXPECT_EQ(r.x_sym, S_X);
  EXPECT_EQ(r.b_sym, S_Y);
  EXPECT_EQ(r.b_val, -1);

  r = linear("2.5 * F(X, 3) - TWICE(1, 4)");
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.a, 2.5);
  EXPECT_EQ(r.x_is_func, 1);
  EXPECT_EQ(r.x_func, ~F_F);
  EXPECT_EQ(r.b_is_func, 1);
  EXPECT_EQ(r.b_func, ~F_TWICE);
  EXPECT_EQ(r.groupno, 3);  // the x term's group wins
  EXPECT_EQ(r.b_val, -1);

  r = linear("-Y");
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.a, 0);
  EXPECT_EQ(r.b_sym, S_Y);
  EXPECT_EQ(r.b_val, -1);

  r = linear("4 * Z");
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.a, 4);
  EXPECT_EQ(r.x_sym, S_Z);
  EXPECT_EQ(r.b_val, 0);

  r = linear("7");
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.b_val, 7);
  r = linear("F(2)");
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.b_is_func, 1);
  EXPECT_EQ(r.groupno, 2);

  for (const char *text : {"5 + X", "X / 2", "IF X THEN 1 ELSE 2", "X * 3", "X * Y + 1", "X + Y * 2"})
    EXPECT_EQ(linear(text).ok, 0) << text;

  // After simplification 3 * X is X * 3, which the form does not take.
  Formula f("3 * X");
  optimize(f.h);
  Linear s{};
  EXPECT_EQ(is_linear_axb_expr(f.h, &s.groupno, &s.a, &s.x_sym, &s.x_is_func, &s.x_func, &s.b_sym, &s.b_is_func,
                               &s.b_func, &s.b_val),
            0);
}

TEST(FormulaOptimize, LinearFormReportsOtherOperators) {
  Host host;
  Formula f("X > 1");
  expr_from_handle(f.h)->expr_sysp = &host;
  Linear r{};
  EXPECT_EQ(is_linear_axb_expr(f.h, &r.groupno, &r.a, &r.x_sym, &r.x_is_func, &r.x_func, &r.b_sym, &r.b_is_func,
                               &r.b_func, &r.b_val),
            0);
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "LINEAREXPR: bad token id = >");
}

TEST(FormulaOptimize, GroupNumberOfACall) {
  struct {
    const char *text;
    int group;
  } cases[] = {
      {"F(X, 2)", 2}, {"F(2.5)", -1}, {"F(X, -1)", -1}, {"F(X, Y)", -1}, {"F()", -1}, {"F(0)", 0},
  };
  for (const auto &c : cases) {
    Formula f(c.text);
    EXPECT_EQ(funcgroupno(f.rec()->expr_tkn), c.group) << c.text;
  }
  EXPECT_EQ(funcgroupno(nullptr), -1);
}

}  // namespace

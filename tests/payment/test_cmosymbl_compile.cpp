// The formula compiler, the evaluation entry points, the function callback
// and the frame of the deal-function evaluators.
#include <cmath>
#include <cstring>

#include "formula_fixture.h"

using ::testing::HasSubstr;

using Compile = FormulaDeal;

TEST_F(Compile, FormulaArgumentsTakeSlotsAndTheirTextIsRewritten) {
  Formula f(compile("CONSTANT(1+2, 3); NEXT"));
  ASSERT_NE(f.h, nullptr) << msg();
  ASSERT_EQ(cmop->cmo_nexprs, 2);
  EXPECT_EQ(f.text(), "CONSTANT(1+2, 3)");
  EXPECT_EQ(std::string(cmop->cmo_vexprs_tkn[1]), "1+2");
  EXPECT_EQ(std::string(cmop->cmo_vexprs_tkn[2]), "3");
  EXPECT_EQ(at_cursor(), "; NEXT");
  double v1 = 0, v2 = 0;
  ASSERT_EQ(trap([&] {
              v1 = cm_eval_expr(cmop, cmop->cmo_vexprs_tkn[1]);
              v2 = cm_eval_expr(cmop, cmop->cmo_vexprs_tkn[2]);
            }),
            0);
  EXPECT_EQ(v1, 3.0);
  EXPECT_EQ(v2, 3.0);
  // The arguments are numbers now, padded so that nothing after them moved.
  EXPECT_EQ(working().substr(0, 16), "CONSTANT(1  , 2)");
  EXPECT_EQ(written().substr(0, 16), "CONSTANT(1  , 2)");
}

TEST_F(Compile, FormulaVectorGrowsBy1000AndDoubles) {
  Formula first(compile("CONSTANT(1)"));
  ASSERT_NE(first.h, nullptr) << msg();
  EXPECT_EQ(cmop->cmo_nexprs, 1);
  EXPECT_EQ(cmop->cmo_max_nexprs, 1000);
  while (cmop->cmo_nexprs < 999) {
    Formula f(compile("CONSTANT(2)"));
    ASSERT_NE(f.h, nullptr) << msg();
  }
  EXPECT_EQ(cmop->cmo_max_nexprs, 1000);
  Formula last(compile("CONSTANT(3)"));
  EXPECT_EQ(cmop->cmo_nexprs, 1000);
  EXPECT_EQ(cmop->cmo_max_nexprs, 3000);
  EXPECT_EQ(std::string(cmop->cmo_vexprs_tkn[1]), "1");
  EXPECT_EQ(std::string(cmop->cmo_vexprs_tkn[1000]), "3");
}

TEST_F(Compile, StoredTextIsTheTextAsWritten) {
  const struct {
    const char *record;
    const char *text;
    double value;
    const char *rest;
  } cases[] = {
      {"RESERVE*0 + 1 ; X", "RESERVE*0 + 1", 0, "; X"},
      {"SUB_LOCKOUT_RATIO*2, 7", "SUB_LOCKOUT_RATIO*2", 2, ", 7"},
      {"((1+2))", "(1+2)", 3, ""},
      {"(1+2)", "(1+2)", 3, ""},
      {"( (4) )", "(4)", 4, ""},
      {"((1))+((2))", "((1))+((2))", 3, ""},
      {"  1 +    2   ) REST", "1 + 2", 3, ") REST"},
  };
  for (const auto &c : cases) {
    Formula f(compile(c.record));
    ASSERT_NE(f.h, nullptr) << c.record << ": " << msg();
    EXPECT_EQ(f.text(), c.text) << c.record;
    EXPECT_EQ(at_cursor(), c.rest) << c.record;
    if (strncmp(c.record, "RESERVE", 7) == 0)
      continue;  // a deal symbol: evaluated by later work
    double v = -1;
    ASSERT_EQ(trap([&] { v = cm_eval_expr(cmop, f.h); }), 0) << msg();
    EXPECT_EQ(v, c.value) << c.record;
  }
}

TEST_F(Compile, StringLiteralKeepsItsCase) {
  Formula f(compile("IF 1 THEN \"Mixed Case\" ELSE \"x\""));
  ASSERT_NE(f.h, nullptr) << msg();
  EXPECT_EQ(f.text(), "IF 1 THEN \"Mixed Case\" ELSE \"x\"");
  EXPECT_EQ(working(), "IF 1 THEN \"Mixed Case\" ELSE \"x\"");
}

TEST_F(Compile, FailuresOfTheCompile) {
  const struct {
    const char *record;
    const char *message;
  } cases[] = {
      {"\"open", "expression string has no closing '\"'"},
      {"1+", "Expecting a number, symbolname, or function"},
      {"1+{#MAC}*2", ". Macro is not defined: {#MAC}"},
      {"BBAL(\"A\")", "not yet supported: arguments of BBAL"},
      {"XRS_PO_SCHED+1", "not yet supported: arguments of XRS_FRAC"},
      {"#UNDECLARED+1", "Unknown symbol variable"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(compile(c.record), nullptr) << c.record;
    EXPECT_THAT(msg(), HasSubstr(c.message)) << c.record;
  }
  EXPECT_EQ(compile(std::string(101, 'W') + "+1"), nullptr);
  EXPECT_THAT(msg(), HasSubstr(" Exceeded maximum allowed word length "));
  // A word of 100 characters passes the walk and fails in the engine.
  EXPECT_EQ(compile(std::string(100, 'W') + "+1"), nullptr);
  EXPECT_THAT(msg(), HasSubstr("is too long for expression"));
}

TEST_F(Compile, EndCheckOnlyAtCheckingLevels) {
  Formula quiet(compile("1+2 FOO"));
  EXPECT_NE(quiet.h, nullptr) << msg();
  set_level(1);
  EXPECT_EQ(compile("1+2 FOO"), nullptr);
  EXPECT_THAT(msg(), HasSubstr("\";\" required after a formula"));
  for (const char *ok : {"1+2 XEND", "1+2 OF X", "1+2;", "1+2"}) {
    Formula f(compile(ok));
    EXPECT_NE(f.h, nullptr) << ok << ": " << msg();
  }
}

TEST_F(Compile, FromTextLeavesTheCursorAndRefusesOverlongTexts) {
  char *here = record("SOMETHING ELSE");
  char *h = nullptr;
  ASSERT_EQ(trap([&] { h = cm_pars_expr_str_full(cmop, "2*(3+4)", 0); }), 0) << msg();
  Formula f(h);
  EXPECT_EQ(cmop->cmo_pars_tknp, here);
  EXPECT_EQ(f.text(), "2*(3+4)");
  std::string huge(CMO_TMPBUFF, '1');
  EXPECT_NE(trap([&] { cm_pars_expr_str_full(cmop, huge.c_str(), 0); }), 0);
  EXPECT_THAT(msg(), HasSubstr("too long"));
  EXPECT_EQ(cmop->cmo_pars_tknp, here);
  std::string big(16385, '1');
  EXPECT_NE(trap([&] { cm_pars_expr_str_full(cmop, big.c_str(), 1); }), 0);
  EXPECT_THAT(msg(), HasSubstr("too long"));
  EXPECT_EQ(cmop->cmo_pars_tknp, here);
}

TEST_F(Compile, FromTextCopiedIntoARecordThatHoldsIt) {
  // A reader's record buffer of 16 bytes takes a text of 15 characters at most.
  record("SOMETHING ELSE");
  rec[16] = '#';
  cmop->cmo_pars_rdrec_size = 15;
  char *h = nullptr;
  ASSERT_EQ(trap([&] { h = cm_pars_expr_str_full(cmop, "1+2+3+4+5+6+7+8", 1); }), 0) << msg();
  Formula f(h);
  EXPECT_EQ(working(), "1+2+3+4+5+6+7+8");
  EXPECT_NE(trap([&] { cm_pars_expr_str_full(cmop, "1+2+3+4+5+6+7+89", 1); }), 0);
  EXPECT_THAT(msg(), HasSubstr("Formula text too long for the record buffer"));
  EXPECT_EQ(rec[16], '#');
}

TEST_F(Compile, FreeFormulaEvaluatesOnce) {
  record("2*3; REST");
  double v = 0;
  ASSERT_EQ(trap([&] { v = cm_pars_eval_free_expr(cmop); }), 0) << msg();
  EXPECT_EQ(v, 6.0);
  EXPECT_EQ(at_cursor(), "; REST");
}

/* ---- evaluation ---- */

using Evaluate = FormulaDeal;

namespace {
int accept_all(CMO *, void *, int, const char *) { return 1; }
}  // namespace

TEST_F(Evaluate, ResultRules) {
  const struct {
    const char *formula;
    double value;
  } cases[] = {{"2E30", 1e30}, {"0-2E30", -1e30}, {"5E-21*1E-20", 0}, {"0-5E-21*1E-20", -5e-41}, {"1E30", 1e30}};
  for (const auto &c : cases) {
    Formula f(compile(c.formula));
    ASSERT_NE(f.h, nullptr) << msg();
    double v = -1;
    ASSERT_EQ(trap([&] { v = cm_eval_expr(cmop, f.h); }), 0) << c.formula << ": " << msg();
    EXPECT_EQ(v, c.value) << c.formula;
  }
}

TEST_F(Evaluate, OverflowIsReportedAtLevelOneForBothSigns) {
  set_level(1);
  for (const char *text : {"2E30", "0-2E30"}) {
    Formula f(compile(text));
    ASSERT_NE(f.h, nullptr);
    EXPECT_NE(trap([&] { cm_eval_expr(cmop, f.h); }), 0) << text;
    EXPECT_THAT(msg(), HasSubstr("Expression returns fabs(result) = ("));
    EXPECT_THAT(msg(), HasSubstr("e+30) larger than CMO_DBL_MAX = (1.000000e+30) : "));
  }
  cmop->cmo_trap_errdie_fcn = accept_all;
  Formula f(compile("2E30"));
  double v = 0;
  ASSERT_EQ(trap([&] { v = cm_eval_expr(cmop, f.h); }), 0);
  EXPECT_EQ(v, 1e30);
  cmop->cmo_trap_errdie_fcn = nullptr;
}

TEST_F(Evaluate, DealSymbolsAndStringsWaitForLaterWork) {
  Formula f(compile("DBAL+1"));
  ASSERT_NE(f.h, nullptr) << msg();
  EXPECT_NE(trap([&] { cm_eval_expr(cmop, f.h); }), 0);
  EXPECT_THAT(msg(), HasSubstr("not yet supported: deal symbol DBAL"));
  Formula s(compile("\"ABC\""));
  EXPECT_NE(trap([&] { cm_eval_expr(cmop, s.h); }), 0);
  EXPECT_THAT(msg(), HasSubstr("not yet supported: deal string values"));
}

TEST_F(Evaluate, ShiftedPeriodIsPutBackAfterAnError) {
  cmop->cmo_curper = 3;
  cmop->cmo_cur_paydate = 20240325;
  cmop->cmo_curper_anchor_date = 20240125;
  cmop->cmo_startper = 1;
  cmop->cmo_collatper = 3;
  cmop->cmo_start_paydate = 20240125;
  Formula good(compile("7"));
  Formula bad(compile("DBAL"));
  double v = 0;
  ASSERT_EQ(trap([&] { v = cm_force_curper_eval_expr(cmop, 5, good.h); }), 0) << msg();
  EXPECT_EQ(v, 7);
  EXPECT_NE(trap([&] { cm_force_curper_eval_expr(cmop, 5, bad.h); }), 0);
  EXPECT_EQ(cmop->cmo_curper, 3);
  EXPECT_EQ(cmop->cmo_cur_paydate, 20240325);
  EXPECT_EQ(cmop->cmo_collatper, 3);
  EXPECT_EQ(cmop->cmo_start_paydate, 20240125);
  CMOENV *envp = cm_get_cur_cmoenvp(cmop);
  envp->cmoenv_dont_set_sticky_per = 1;
  EXPECT_NE(trap([&] { cm_float_sticky_eval_expr(cmop, bad.h); }), 0);
  EXPECT_EQ(envp->cmoenv_dont_set_sticky_per, 1);
}

TEST_F(Evaluate, FloatStickyWrapperTakesASlot) {
  char *h = compile("4*2");
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(trap([&] { cm_expr_force_eval_float_sticky(cmop, &h); }), 0) << msg();
  Formula wrapper(h);
  ASSERT_EQ(cmop->cmo_nexprs, 1);
  EXPECT_EQ(std::string(cmop->cmo_vexprs_tkn[1]), "4*2");
  EXPECT_EQ(wrapper.text(), "4*2");
  EXPECT_NE(trap([&] { cm_eval_expr(cmop, h); }), 0);
  EXPECT_THAT(msg(), HasSubstr("not yet supported: deal function EVAL_FLOAT_STICKY"));
}

/* ---- callback and frame ---- */

using Frame = FormulaDeal;

TEST_F(Frame, RoutingModesAndBadNumbers) {
  Formula f(compile("1"));
  EXPR *e = expr_from_handle(f.h);
  e->expr_sysp = cmop;
  double args[2] = {0, 0};
  EXPECT_NE(trap([&] { cmo_eval_userfuncs(f.h, 500, args, 0); }), 0);
  EXPECT_THAT(msg(), HasSubstr("CMOSYMBL: Expr has bad function# 500"));
  EXPECT_NE(trap([&] { cmo_eval_userfuncs(f.h, 113, args, 1); }), 0);
  EXPECT_THAT(msg(), HasSubstr("not yet supported: deal function BBAL"));

  e->expr_special_op = EXPR_SPOP_BALORDER;
  double v = -1;
  ASSERT_EQ(trap([&] { v = cmo_eval_userfuncs(f.h, 17, args, 0); }), 0) << msg();  // PV_POOL
  EXPECT_EQ(v, 1);
  ASSERT_EQ(trap([&] { v = cmo_eval_userfuncs(f.h, 113, args, 1); }), 0);  // BBAL
  EXPECT_EQ(v, 0);
  ASSERT_EQ(trap([&] { v = cmo_eval_userfuncs(f.h, 3, args, 0); }), 0);  // CONST_SYMVAR
  EXPECT_EQ(v, 0);
  args[0] = 2;
  ASSERT_EQ(trap([&] { v = cmo_eval_userfuncs(f.h, 69, args, 1); }), 0);  // LOAN_UNMODIFIED("OPTINT")
  EXPECT_EQ(v, 1);
  EXPECT_NE(trap([&] { cmo_eval_userfuncs(f.h, 1, args, 1); }), 0);  // LOAN goes on to its case
  EXPECT_THAT(msg(), HasSubstr("not yet supported: deal function LOAN"));

  e->expr_special_op = EXPR_SPOP_ASSIGN;
  EXPECT_NE(trap([&] { cmo_eval_userfuncs(f.h, 113, args, 1); }), 0);
  EXPECT_THAT(msg(), HasSubstr("CMOSYMBL: symbol \"BBAL\" can not be assigned"));
  e->expr_special_op = 0;
}

TEST_F(Frame, WriteModeWritesTheCall) {
  Formula f(compile("1"));
  EXPR *e = expr_from_handle(f.h);
  e->expr_sysp = cmop;
  EXPR_BUFF *out = exprbuff_alloc(e, 200);
  out->exprbuff_buff[0] = 0;
  char a[] = "A", b[] = "B";
  char *texts[] = {a, b};
  e->expr_write_expr_fcn_buff = out->exprbuff_buff;
  e->expr_write_expr_v_arg_buff = texts;
  e->expr_special_op = EXPR_SPOP_WRITE | EXPR_SPOP_BALORDER;
  double args[2] = {1, 2};
  ASSERT_EQ(trap([&] { cmo_eval_userfuncs(f.h, 113, args, 2); }), 0);
  EXPECT_STREQ(out->exprbuff_buff, "BBAL( A,  B)");
  ASSERT_EQ(trap([&] { cmo_eval_userfuncs(f.h, 113, args, 0); }), 0);
  EXPECT_STREQ(out->exprbuff_buff, "BBAL()");
  e->expr_write_expr_fcn_buff = nullptr;
  e->expr_write_expr_v_arg_buff = nullptr;
  e->expr_special_op = 0;
  exprbuff_free(e, &out);
}

TEST_F(Frame, FormulaArgumentsRoundHalfAwayFromZero) {
  cmop->cmo_dont_optimize_rules = 1;
  Formula f(compile("CONSTANT(2.5, 0-2.5, 2.49)"));
  ASSERT_NE(f.h, nullptr) << msg();
  double args[] = {9632, 1, 9632, 2, 9632, 3, 7};
  int offset = 0;
  int a = 0, b = 0, c = 0, d = 0;
  ASSERT_EQ(trap([&] {
              a = cm_fcn_arg_int(cmop, f.h, args, 7, &offset, 0);
              b = cm_fcn_arg_int(cmop, f.h, args, 7, &offset, 1);
              c = cm_fcn_arg_int(cmop, f.h, args, 7, &offset, 2);
              d = cm_fcn_arg_int(cmop, f.h, args, 7, &offset, 3);
            }),
            0)
      << msg();
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, -3);
  EXPECT_EQ(c, 2);
  EXPECT_EQ(d, 7);
  EXPECT_EQ(offset, 3);
}

TEST_F(Frame, OptimizerChecks) {
  Formula f(compile("1"));
  expr_from_handle(f.h)->expr_sysp = cmop;
  double coll_factor[] = {30};
  EXPECT_EQ(cmo_optimizable_check_userfuncs(f.h, 2, coll_factor, 1), 0);
  cmop->cmo_start_gc_fdate = 20240101;
  EXPECT_EQ(cmo_optimizable_check_userfuncs(f.h, 2, coll_factor, 1), 1);
  EXPECT_EQ(cmo_optimizable_check_userfuncs(f.h, 0, coll_factor, 1), 0);   // SYMVAR
  EXPECT_EQ(cmo_optimizable_check_userfuncs(f.h, 5, coll_factor, 1), 1);   // TRIGGER
  EXPECT_EQ(cmo_optimizable_check_userfuncs(f.h, 84, coll_factor, 1), 1);  // CONSTANT
  double var3[] = {3};
  EXPECT_EQ(cmo_pars_dbl_optimizable_check_userfuncs(f.h, 0, var3, 1), 1);
  EXPECT_EQ(cmo_stdvar_when_optimizable_check_userfuncs(f.h, 0, var3, 1), 1);
  EXPECT_EQ(cmo_pars_dbl_optimizable_check_userfuncs(f.h, 104, var3, 1), 1);  // ORIG_TBAL
  EXPECT_EQ(cmo_pars_dbl_optimizable_check_userfuncs(f.h, 113, var3, 1), 0);  // BBAL
  double blk_expr[] = {9632, 1};
  EXPECT_EQ(cmo_pars_dbl_optimizable_check_userfuncs(f.h, 112, blk_expr, 2), 0);
}

TEST_F(Frame, PayRulePeriodCount) {
  cmop->cmo_max_payrulemos = 3;
  cmop->cmo_bond_firstpay_period = 1;
  cmop->cmo_deal_clock_info.dci_from_curper = 0;
  cmop->cmo_deal_clock_info.dci_payrulemos = 3;
  cmop->cmo_deal_clock_info.dci_bond_firstpay_period = 1;
  cmop->cmo_deal_clock_info.dci_next = nullptr;
  const int want[] = {0, 1, 2, 2, 2, 3};
  for (int per = 0; per <= 5; per++)
    EXPECT_EQ(cm_eval_deal_payrule_per(cmop, per), want[per]) << per;
  cmop->cmo_max_payrulemos = 1;
  EXPECT_EQ(cm_eval_deal_payrule_per(cmop, 5), 5);
}

// The formula symbol walk in its check modes, the DEFINE variables it
// follows, and the index references of a zone.
#include <cstring>

#include "formula_fixture.h"
#include "parser/cmolex.h"

using ::testing::HasSubstr;

namespace {

struct Check : FormulaDeal {
  std::vector<char *> owned;

  void TearDown() override {
    for (char *h : owned)
      free_expr_unlink(h);
    FormulaDeal::TearDown();
  }

  /* A formula compiled by the engine against the deal's names, its
     function arguments already numbers (as the argument step leaves them). */
  char *raw(const char *text, bool keep = true) {
    char errmsg[400] = "";
    int end = 0;
    char *h = pars_expr_full(text, cmop->cmo_symnames, cmop->cmo_userfuncs, errmsg, &end, text, nullptr,
                             &cmop->cmo_orvelsys);
    EXPECT_NE(h, nullptr) << text << ": " << errmsg;
    if (h && keep)
      owned.push_back(h);
    return h;
  }
  static int pool_symbol(const char *name) {
    for (int i = 0; cmo_pool_symnames[i]; i++)
      if (strcmp(cmo_pool_symnames[i], name) == 0)
        return i;
    return -1;
  }
  /* A #variable with a DEFINE variable of the type, its formula owned by
     the variable; its bucket number. */
  int define(const char *name, int type, int subtype = 0, const char *formula = nullptr) {
    int bucket = 0;
    EXPECT_EQ(trap([&] { bucket = cm_addnew_symvar(cmop, name, 0); }), 0) << msg();
    auto *dv = orvelsys_alloc_n<DEFINEVAR>(1, &cmop->cmo_orvelsys);
    dv->definevar_standardvar.standardvar_type = -1;
    dv->definevar_standardvar.standardvar_symvarno = bucket;
    dv->definevar_type = (signed char)type;
    dv->definevar_subtype = (signed char)subtype;
    if (formula)
      dv->definevar_toptkn = raw(formula, false);
    dv->definevar_next = cmop->cmo_definevars;
    cmop->cmo_definevars = dv;
    cmop->cmo_symvar_list[bucket]->symvar_definevarp = dv;
    return bucket;
  }
  DEFINEVAR *dv(int bucket) { return cmop->cmo_symvar_list[bucket]->symvar_definevarp; }
  int walk(int mode, char *h) {
    int found = -1;
    EXPECT_EQ(trap([&] { found = cm_symbl_check_in_expr(cmop, mode, h); }), 0) << msg();
    return found;
  }
  std::string reported() const { return cmop->cmo_poolsym_err_sym ? cmop->cmo_poolsym_err_sym : ""; }
  static std::string call(const char *fcn, const std::string &args) { return std::string(fcn) + "(" + args + ")"; }
};

enum { DV_STATIC = 0, DV_COLLAT = 2, DV_DYNAMIC = 3, DV_PAYRULE = 7 };

TEST_F(Check, IndexModeFindsIndexDirectlyAndThroughDynamicVariables) {
  EXPECT_EQ(walk(SYMBL_CHECK_INDEX, nullptr), 0);
  EXPECT_EQ(walk(SYMBL_CHECK_INDEX, raw("INDEX(3) * 2 + CURDATE")), 1);
  EXPECT_EQ(walk(SYMBL_CHECK_INDEX, raw("CURDATE + 1")), 0);
  const int inner = define("#INNER", DV_DYNAMIC, 0, "INDEX(2) + 1");
  const int outer = define("#OUTER", DV_DYNAMIC, 0, ("CURMONTH + " + call("SYMVAR", std::to_string(inner))).c_str());
  char *h = raw(call("SYMVAR", std::to_string(outer)).c_str());
  EXPECT_EQ(walk(SYMBL_CHECK_INDEX, h), 1);
  // A second walk starts with clean marks and finds it again.
  EXPECT_EQ(walk(SYMBL_CHECK_INDEX, h), 1);
  EXPECT_EQ(cmop->cmo_symbl_check_in_expr_type, 0);
  EXPECT_EQ(dv(inner)->definevar_doing_eval, 0);
  // A static variable's formula is not followed.
  const int fixed = define("#FIXED", DV_STATIC, 0, "INDEX(1)");
  EXPECT_EQ(walk(SYMBL_CHECK_INDEX, raw(call("SYMVAR", std::to_string(fixed)).c_str())), 0);
}

TEST_F(Check, AVariableReadingItselfEndsTheWalk) {
  const int self = define("#SELF", DV_DYNAMIC, 0, "1");
  // The formula reads the variable that holds it.
  free_expr_unlink(dv(self)->definevar_toptkn);
  dv(self)->definevar_toptkn = raw(("1 + " + call("SYMVAR", std::to_string(self))).c_str(), false);
  EXPECT_EQ(walk(SYMBL_CHECK_INDEX, raw(call("SYMVAR", std::to_string(self)).c_str())), 0);
  EXPECT_EQ(dv(self)->definevar_symbl_check_in_expr_done & 1, 1);
}

TEST_F(Check, DependencyModeCollectsTheVariablesIndexReferencesAndBlocks) {
  const int v = define("#RATE", DV_DYNAMIC, 0, "INDEX(4) + 1");
  DEFINEVAR *d = dv(v);
  // The variable's formula referenced index 4 with subname A and index 7.
  INDREF *saved = cmop->cmo_temp_zone_indrefp;
  cmop->cmo_temp_zone_indrefp = nullptr;
  cmop->cmo_checking_zone_index_dependency = 1;
  cmo_set_zone_indref(cmop, 4, 0, 10003, "A");
  cmo_set_zone_indref(cmop, 7, 1, 0, nullptr);
  d->definevar_indrefp = cmop->cmo_temp_zone_indrefp;
  cmop->cmo_temp_zone_indrefp = saved;
  d->definevar_n_block_deps = 3;
  d->definevar_v_block_deps = orvelsys_alloc_n<int>(3, &cmop->cmo_orvelsys);
  d->definevar_v_block_deps[0] = 2;
  d->definevar_v_block_deps[1] = -1;
  d->definevar_v_block_deps[2] = 5;
  PAYBLOCK blk{};
  blk.pb_blockno = 5;
  cmop->cmo_eval_expr_blkp = &blk;

  // INDEX itself is no finding in this mode; both reads add nothing twice.
  char *h = raw((call("SYMVAR", std::to_string(v)) + " + INDEX(9) + " + call("SYMVAR", std::to_string(v))).c_str());
  EXPECT_EQ(walk(SYMBL_CHECK_DEPS, h), 0);
  cmop->cmo_eval_expr_blkp = nullptr;
  std::vector<std::tuple<int, int, int, std::string>> zone;
  for (INDREF *r = cmop->cmo_temp_zone_indrefp; r; r = r->indref_next)
    zone.emplace_back(r->indref_indexno, r->indref_has_implicit_subname, r->indref_explicit_lag,
                      r->indref_subname ? r->indref_subname : "");
  EXPECT_EQ(zone, (std::vector<std::tuple<int, int, int, std::string>>{{4, 0, 10003, "A"}, {7, 1, 0, ""}}));
  // Block 2 only: no negative number and not the block itself.
  ASSERT_EQ(blk.pb_n_block_deps, 1);
  EXPECT_EQ(blk.pb_v_block_deps[0], 2);
  orvelsys_free(blk.pb_v_block_deps, 0, &cmop->cmo_orvelsys, nullptr);

  int *deps = nullptr, n = 0;
  int first = 0;
  ASSERT_EQ(trap([&] { first = cmo_check_zone_index_dependency(cmop, &deps, &n); }), 0) << msg();
  EXPECT_EQ(first, 4);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(deps[0], 4);
  EXPECT_EQ(deps[1], 7);
  // Again: nothing is added twice.
  ASSERT_EQ(trap([&] { cmo_check_zone_index_dependency(cmop, &deps, &n); }), 0);
  EXPECT_EQ(n, 2);
  orvelsys_free(deps, 0, &cmop->cmo_orvelsys, nullptr);
  cm_free_temp_zone_indrefp(cmop);
  ASSERT_EQ(trap([&] { first = cmo_check_zone_index_dependency(cmop, &deps, &n); }), 0);
  EXPECT_EQ(first, -1);
  cmop->cmo_checking_zone_index_dependency = 0;
  EXPECT_NE(trap([&] { cmo_check_zone_index_dependency(cmop, &deps, &n); }), 0);
  EXPECT_THAT(msg(), HasSubstr("CMO_CHECK_ZONE_INDEX_DEPENDENCY"));
}

TEST_F(Check, ZoneReferencesMergeByIndex) {
  cmop->cmo_checking_zone_index_dependency = 1;
  cmo_set_zone_indref(cmop, 3, 0, 10003, "A");
  cmo_set_zone_indref(cmop, 3, 1, 0, nullptr);
  cmo_set_zone_indref(cmop, -1, 1, 0, nullptr);
  INDREF *r = cmop->cmo_temp_zone_indrefp;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->indref_next, nullptr);
  EXPECT_STREQ(r->indref_subname, "A");
  EXPECT_EQ(r->indref_has_implicit_subname, 1);
  EXPECT_EQ(r->indref_explicit_lag, 0);

  // An inner zone joins the outer one, which becomes current again.
  INDREF *outer = cmop->cmo_temp_zone_indrefp;
  cmop->cmo_temp_zone_indrefp = nullptr;
  cmo_set_zone_indref(cmop, 3, 0, 9998, "B");
  cmo_set_zone_indref(cmop, 6, 1, 0, nullptr);
  cm_append_zone_indref(cmop, outer);
  ASSERT_EQ(cmop->cmo_temp_zone_indrefp, outer);
  EXPECT_STREQ(outer->indref_subname, "A");
  EXPECT_EQ(outer->indref_explicit_lag, 9998);
  ASSERT_NE(outer->indref_next, nullptr);
  EXPECT_EQ(outer->indref_next->indref_indexno, 6);
  cm_free_temp_zone_indrefp(cmop);
}

TEST_F(Check, LoanFormulaModeRefusesListedPoolSymbols) {
  const int gross = pool_symbol("GROSSRATE"), curbal = pool_symbol("CURBAL"), age = pool_symbol("AGE");
  ASSERT_GT(gross, 0);
  const struct {
    const char *fcn;
    std::string args;
    bool payment_list;
    const char *reported;
  } cases[] = {
      {"LOAN", std::to_string(gross), false, "GROSSRATE"},
      {"POOL", std::to_string(curbal), false, "CURBAL"},
      {"ASSET", "9635, " + std::to_string(gross), false, "GROSSRATE"},
      {"LOAN", std::to_string(age), false, ""},
      // Payment formulas may read the rates but not what follows payments.
      {"LOAN", std::to_string(gross), true, ""},
      {"LOAN", std::to_string(curbal), true, "CURBAL"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(call(c.fcn, c.args));
    cmop->cmo_poolsym_current_err_list =
        c.payment_list ? cmop->cmo_poolsym_expr_curpmt_err_list : cmo_poolsym_expr_full_err_list;
    cmop->cmo_poolsym_err_sym = nullptr;
    EXPECT_EQ(walk(SYMBL_CHECK_LOANFORMULA, raw(("1 + " + call(c.fcn, c.args)).c_str())), *c.reported ? 1 : 0);
    EXPECT_EQ(reported(), c.reported);
  }
}

TEST_F(Check, LoanFormulaModeRefusesCollateralVariablesAndRollingElements) {
  const int sum = define("#CSUM", DV_COLLAT, 0, "1");
  const int sched = define("#CSCHED", DV_COLLAT, 9, "1");
  const int roll = define("#ROLL", DV_STATIC);
  cmop->cmo_symvar_list[roll]->symvar_array_rolling_anchor_bucketno = roll;
  const int sticky = define("#PSTICKY", DV_DYNAMIC, 2, "2");
  cmop->cmo_symvar_list[sticky]->symvar_array_rolling_anchor_bucketno = sticky;
  const int plain = define("#NODEF", DV_STATIC);
  cmop->cmo_symvar_list[plain]->symvar_definevarp = nullptr;
  cmop->cmo_symvar_list[plain]->symvar_array_rolling_anchor_bucketno = plain;
  const int wac = define("#WACVAR", DV_DYNAMIC, 0, ("2 * " + call("LOAN", std::to_string(pool_symbol("NETRATE")))).c_str());
  const struct {
    std::string args;
    const char *reported;
  } cases[] = {
      {std::to_string(sum), "#CSUM"},
      {std::to_string(sched), ""},
      {std::to_string(roll) + ", 0, 2", "#ROLL"},
      {std::to_string(roll) + ", 0, 0", ""},
      {std::to_string(sticky) + ", 0, 3", ""},
      {std::to_string(plain) + ", 0, 1", "#NODEF"},
      // Found inside a DYNAMIC variable's formula.
      {std::to_string(wac), "NETRATE"},
  };
  cmop->cmo_poolsym_current_err_list = cmo_poolsym_expr_full_err_list;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    cmop->cmo_poolsym_err_sym = nullptr;
    EXPECT_EQ(walk(SYMBL_CHECK_LOANFORMULA, raw(call("SYMVAR", c.args).c_str())), *c.reported ? 1 : 0);
    EXPECT_EQ(reported(), c.reported);
  }
  // Without a list none of them is refused.
  cmop->cmo_poolsym_current_err_list = nullptr;
  cmop->cmo_poolsym_err_sym = nullptr;
  EXPECT_EQ(walk(SYMBL_CHECK_LOANFORMULA, raw(call("SYMVAR", std::to_string(sum)).c_str())), 0);
  EXPECT_EQ(reported(), "");
}

TEST_F(Check, LoanFormulaModeMarksRunningSumLookupsByTheirLag) {
  const struct {
    const char *formula;
    int found;
    const char *reported;
  } cases[] = {
      {"FIND_COLLAT_STSUM(8001, 12, 0, 1, 3)", 1, "!E:FIND_COLLAT_STSUM"},
      {"FIND_COLLAT_STSUM(12, 0, 1, 3)", 1, "!E:FIND_COLLAT_STSUM"},
      {"FIND_COLLAT_STSUM(9201, 12, 0, 1, 3)", 1, "!E:FIND_COLLAT_STSUM"},
      {"FIND_COLLAT_STSUM(8002, 12, 0, 1, 3)", 0, "!W:FIND_COLLAT_STSUM"},
      {"FIND_PREV_COLLAT_STSUM(12, 0, 1, 3)", 0, "!W:FIND_PREV_COLLAT_STSUM"},
  };
  cmop->cmo_poolsym_current_err_list = nullptr;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.formula);
    cmop->cmo_poolsym_err_sym = nullptr;
    EXPECT_EQ(walk(SYMBL_CHECK_LOANFORMULA, raw(c.formula)), c.found);
    EXPECT_EQ(reported(), c.reported);
  }
  // With a restriction list the lag is not looked at.
  cmop->cmo_poolsym_current_err_list = cmo_poolsym_expr_full_err_list;
  cmop->cmo_poolsym_err_sym = nullptr;
  EXPECT_EQ(walk(SYMBL_CHECK_LOANFORMULA, raw("FIND_COLLAT_STSUM(12, 0, 1, 3)")), 0);
  EXPECT_EQ(reported(), "");
}

TEST_F(Check, RuleVariableInALoanFormulaNeedsPaymentToPaymentMode) {
  const int v = define("#RULEVAR", DV_STATIC);
  cmop->cmo_symvar_list[v]->symvar_definevarp = nullptr;
  cmop->cmo_symvar_list[v]->symvar_buckets_used_flag = 2;
  char *h = raw(call("SYMVAR", std::to_string(v)).c_str());
  set_level(0);
  EXPECT_EQ(walk(SYMBL_CHECK_LOANFORMULA, h), 0);
  set_level(1);
  cmop->cmo_deal_must_conv2pmt = 1;
  EXPECT_EQ(walk(SYMBL_CHECK_LOANFORMULA, h), 0);
  cmop->cmo_deal_must_conv2pmt = 0;
  EXPECT_NE(trap([&] { cm_symbl_check_in_expr(cmop, SYMBL_CHECK_LOANFORMULA, h); }), 0);
  EXPECT_THAT(msg(), HasSubstr("Variable \"#RULEVAR\" may not be both referenced in the payment rules"));
  // The mode in force is back to none after the error.
  EXPECT_EQ(cmop->cmo_symbl_check_in_expr_type, 0);
}

TEST_F(Check, ScenarioModeNamesWhatDependsOnTheScenario) {
  const int plain = define("#PLAIN", DV_STATIC);
  cmop->cmo_symvar_list[plain]->symvar_definevarp = nullptr;
  const struct {
    std::string formula;
    const char *reported;
  } cases[] = {
      {"CURDATE + ORIG_DBAL", ""},
      {"CURDATE + DBAL", "DBAL"},
      {"LOOKUP(1, 2)", ""},
      {"PV_POOL(1, 2)", "PV_POOL"},
      {call("SYMVAR", std::to_string(plain)), "#PLAIN"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.formula);
    cmop->cmo_poolsym_err_sym = nullptr;
    EXPECT_EQ(walk(SYMBL_CHECK_SCENARIO, raw(c.formula.c_str())), *c.reported ? 1 : 0);
    EXPECT_EQ(reported(), c.reported);
  }
  set_level(10);
  EXPECT_NE(trap([&] { cm_symbl_check_run_cf_in_expr(cmop, raw("DBAL * 2"), "the test formula"); }), 0);
  EXPECT_THAT(msg(), HasSubstr("Scenario-dependent symbol/function \"DBAL\" cannot be referenced in the test formula"));
  EXPECT_EQ(cmop->cmo_poolsym_err_sym, nullptr);
  EXPECT_EQ(trap([&] { cm_symbl_check_run_cf_in_expr(cmop, raw("CURDATE * 2"), "x"); }), 0) << msg();
}

TEST_F(Check, DbalTestAndUnbuiltModes) {
  EXPECT_EQ(cm_symbl_dbal_in_expr(cmop, raw("1 + DBAL")), 1);
  EXPECT_EQ(cm_symbl_dbal_in_expr(cmop, raw("1 + ORIG_DBAL")), 0);
  EXPECT_NE(trap([&] { cm_symbl_check_in_expr(cmop, 4, raw("1 + DBAL")); }), 0);
  EXPECT_THAT(msg(), HasSubstr("not yet supported: formula check mode 4"));
}

TEST_F(Check, LagMonthCodes) {
  const int lags[] = {0, 1, 12, 1199, -1, -14};
  for (int lag : lags)
    EXPECT_EQ(cm_decode_lagmon(cmop, cm_encode_lagmon(cmop, lag)), lag) << lag;
  EXPECT_EQ(cm_encode_lagmon(cmop, 3), 8004);
  EXPECT_EQ(cm_encode_lagmon(cmop, -2), 9202);
}

TEST_F(Check, LoanValueKinds) {
  const struct {
    int type, subtype;
    const char *kind;
  } cases[] = {{DV_COLLAT, 7, "..COLLAT LOANVAL.."},   {DV_COLLAT, 9, "..COLLAT_SCHED LOANVAL.."},
               {DV_PAYRULE, 91, "..PAYRULE LOANVAL.."}, {DV_STATIC, 91, "..STATIC LOANVAL.."},
               {1, 91, "..STATIC LOANVAL.."},           {DV_COLLAT, 0, nullptr},
               {DV_DYNAMIC, 91, nullptr}};
  for (const auto &c : cases) {
    DEFINEVAR d{};
    d.definevar_type = (signed char)c.type;
    d.definevar_subtype = (signed char)c.subtype;
    char *kind = nullptr;
    EXPECT_EQ(cm_symbl_check_loanval(cmop, &d, &kind), c.kind ? 1 : 0);
    EXPECT_STREQ(kind, c.kind);
  }
  EXPECT_EQ(cm_symbl_check_loanval(cmop, nullptr, nullptr), 0);
}

}  // namespace

// Special arguments of deal functions, the formula taken as text, #variable
// references, pool-context evaluation, subset exclusion and the redirection
// of pool-partition deals to their parent.
#include <cstring>

#include "formula_fixture.h"
#include "parser/cmolex.h"

using ::testing::HasSubstr;

using Special = FormulaDeal;

namespace {


// What a deal's period and pool fields were when an error was raised on it.
struct Seen {
  POOL_INFO *pip;
  MB *mbp;
  int collatper, curper;
  long cur_paydate, start_paydate, idx_need_date;
};
Seen seen;
int remember_fields(CMO *cmop, void *, int, const char *) {
  seen = {cmop->cmo_poolsym_pip, cmop->cmo_poolsym_mbp, cmop->cmo_collatper, cmop->cmo_curper,
          cmop->cmo_cur_paydate,  cmop->cmo_start_paydate, cmop->cmo_idx_need_date};
  return 0;
}

}  // namespace

/* ---- loan identifiers ---- */

TEST_F(Special, LoanIdentifiersAreRecordedOnceAndOnlyWhenCompared) {
  const struct {
    const char *after_id;
    const char *recorded;
  } cases[] = {
      {") EQ \"L1\" OR X", "L1"},       {")) EQ \"L1\"", "L1"},          {") NE (\"L2\")", "L2"},
      {") + \"SUFFIX\" EQ \"L3\"", ""}, {") EQ \"L1\" AND Y", "L1"},
      {") EQ \"LOAN_IDENTIFIER_OF_30_CHARS_X\"", "LOAN_IDENTIFIER_OF_30_CHARS_X"},
      {") EQ \"LOAN_IDENTIFIER_OF_30_CHARS_X\"", ""},
  };
  for (const auto &c : cases) {
    record(c.after_id);
    ASSERT_EQ(trap([&] { cm_add_to_vref_loan_ids(cmop); }), 0) << c.after_id << ": " << msg();
    EXPECT_EQ(cmop->cmo_pars_tknp, rec.data()) << "the cursor is put back: " << c.after_id;
  }
  std::vector<std::string> ids;
  for (int i = 0; i < cmop->cmo_nref_loan_ids; i++)
    ids.push_back(cmop->cmo_vref_loan_ids[i]);
  EXPECT_THAT(ids, ::testing::ElementsAre("L1", "L2", "LOAN_IDENTIFIER_OF_30_CHARS_X"));
}

TEST_F(Special, ALoneLoanIdentifierMakesALoanIdVariableOrIsReported) {
  DEFINEVAR dv{};
  cmop->cmo_eval_expr_definevarp = &dv;
  record(")");
  ASSERT_EQ(trap([&] { cm_add_to_vref_loan_ids(cmop); }), 0) << msg();
  EXPECT_EQ(dv.definevar_is_loan_id, 1);

  // Used in arithmetic: silent below EXTENDED checking, reported at it.
  dv.definevar_is_loan_id = 0;
  record(") * 2");
  ASSERT_EQ(trap([&] { cm_add_to_vref_loan_ids(cmop); }), 0) << msg();
  EXPECT_EQ(dv.definevar_is_loan_id, 0);
  cmop->cmo_eval_expr_definevarp = nullptr;
  set_level(12);
  record(")");
  EXPECT_NE(trap([&] { cm_add_to_vref_loan_ids(cmop); }), 0);
  EXPECT_THAT(msg(), HasSubstr("For deal DEAL1 LOAN(\"ID\") must be followed by \"EQ\" or \"NE\" "));
  EXPECT_EQ(cmop->cmo_nref_loan_ids, 0);
}

/* ---- coupon index of a block, index subnames ---- */

TEST_F(Special, CouponIndexOfABlockStage) {
  const struct {
    std::vector<int> indices;
    int index;
    const char *subname;
    std::vector<int> deps;
  } cases[] = {
      {{3, 3}, 3, "S3", {3}},
      {{3, 4}, -2, "NONAME", {3, 4}},
      {{3, 4, 5}, 5, "S5", {3, 4, 5}},
      {{-1, 6}, 6, "S6", {6}},
  };
  for (const auto &c : cases) {
    PAYBLOCK blk{};
    blk.pb_cdi_stages.pbs_coupon_index = -1;
    for (int index : c.indices) {
      const std::string sub = "S" + std::to_string(index);
      ASSERT_EQ(trap([&] { cm_set_block_coupon_formula_indextype(cmop, &blk, index, sub.c_str()); }), 0) << msg();
    }
    EXPECT_EQ(blk.pb_cdi_stages.pbs_coupon_index, c.index);
    EXPECT_STREQ(blk.pb_cdi_stages.pbs_coupon_indexsubname, c.subname);
    EXPECT_EQ(std::vector<int>(blk.pb_v_index_deps, blk.pb_v_index_deps + blk.pb_n_index_deps), c.deps);
    orvelsys_free(blk.pb_cdi_stages.pbs_coupon_indexsubname, 0, &cmop->cmo_orvelsys, nullptr);
    orvelsys_free(blk.pb_v_index_deps, 0, &cmop->cmo_orvelsys, nullptr);
  }
  // The stage being compiled is the one that records the index; no block, nothing.
  PAYBLOCK blk{};
  PAYBLOCK_STAGE stage{};
  stage.pbs_coupon_index = -1;
  cmop->cmo_eval_expr_stagep = &stage;
  ASSERT_EQ(trap([&] {
              cm_set_block_coupon_formula_indextype(cmop, &blk, 2, nullptr);
              cm_set_block_coupon_formula_indextype(cmop, nullptr, 9, "X");
            }),
            0);
  cmop->cmo_eval_expr_stagep = nullptr;
  EXPECT_EQ(stage.pbs_coupon_index, 2);
  EXPECT_EQ(stage.pbs_coupon_indexsubname, nullptr);
  EXPECT_EQ(blk.pb_cdi_stages.pbs_coupon_index, 0);
  ASSERT_EQ(blk.pb_n_index_deps, 1);
  orvelsys_free(blk.pb_v_index_deps, 0, &cmop->cmo_orvelsys, nullptr);
}

TEST_F(Special, AllTranchesSubnameInOnePeriodInformationMode) {
  if (!cmop->cmo_vindex_info)
    cm_alloc_cmo_vindex_info(cmop);
  ASSERT_GE(cmop->cmo_max_n_index_info, 1);
  CMINDEX *cmi = cmop->cmo_vindex_info[1];
  ASSERT_NE(cmi, nullptr);
  CMOENV *envp = cm_get_cur_cmoenvp(cmop);
  envp->cmoenv_user_1period_info_mode = 1;
  char sub[64];
  int no = -1;
  cmi->cmi_referenced = 1;
  record("\"**TRANCHES\")");
  ASSERT_EQ(trap([&] { no = cm_pars_family_index_subname(cmop, nullptr, 1, sub); }), 0) << msg();
  EXPECT_EQ(no, 200);
  EXPECT_EQ(at_cursor(), ")");
  EXPECT_EQ(cmop->cmo_has_explicit_index_subnames, 0);

  cmi->cmi_referenced = 0;
  record("\"**TRANCHES\")");
  EXPECT_NE(trap([&] { cm_pars_family_index_subname(cmop, nullptr, 1, sub); }), 0);
  EXPECT_EQ(msg(), std::string("Index ") + cmi->cmi_name +
                       " requested in user 1period info function is not referenced in deal.");
  envp->cmoenv_user_1period_info_mode = 0;

  // Any other subname marks the deal and leaves the pay-calendar subname of
  // the stage; its number waits for the index subname records.
  PAYBLOCK blk{};
  blk.pb_cdi_stages.pbs_use_indexsubname_pmt_cd = 1;
  record("\"3M\")");
  EXPECT_NE(trap([&] { cm_pars_family_index_subname(cmop, &blk, 1, sub); }), 0);
  EXPECT_THAT(msg(), HasSubstr("not yet supported: index subname numbers"));
  EXPECT_STREQ(sub, "3M");
  EXPECT_EQ(cmop->cmo_has_explicit_index_subnames, 1);
  EXPECT_EQ(blk.pb_cdi_stages.pbs_use_indexsubname_pmt_cd, 0);
}

TEST_F(Special, DerivedSubnameIsTheFirstMatchWhenItDerives) {
  INDEX_DERIVED_FCN_INFO fcn{};
  CMIHIST c{}, b2{}, b1{}, a{};
  strcpy(a.cmih_subname, "A");
  strcpy(b1.cmih_subname, "B");
  strcpy(b2.cmih_subname, "B");
  strcpy(c.cmih_subname, "C");
  a.cmih_next = &b1;
  b1.cmih_next = &b2;
  b2.cmih_next = &c;
  b2.cmih_derived_subname_idfcnp = &fcn;
  c.cmih_derived_subname_idfcnp = &fcn;
  CMINDEX idx{};
  idx.cmi_cmihistp = &a;
  EXPECT_EQ(cm_get_derived_subname_cmihp(cmop, &idx, "C"), &c);
  EXPECT_EQ(cm_get_derived_subname_cmihp(cmop, &idx, "B"), nullptr);  // the first B does not derive
  EXPECT_EQ(cm_get_derived_subname_cmihp(cmop, &idx, "A"), nullptr);
  EXPECT_EQ(cm_get_derived_subname_cmihp(cmop, &idx, "D"), nullptr);
}

/* ---- INDEX_DERIVED period clause ---- */

TEST_F(Special, IndexDerivedPeriodClause) {
  const int n_bucket = cm_addnew_symvar(cmop, "#N", 0);
  const struct {
    const char *text;
    const char *error;  // nullptr: accepted
    double ndays, from, to;
    int ndays_var, to_var, lag;
    const char *rest;
  } cases[] = {
      {"FROM 1 TO 5)", nullptr, 0, 1, 5, 0, 0, 0, ")"},
      {"TO 5 FROM 1)", nullptr, 0, 1, 5, 0, 0, 0, ")"},
      {"FROM 1 FROM 2)", nullptr, 0, 2, 0, 0, 0, 0, ")"},
      {"NDAYS #N TO INDEX_DETERMINATION_DATE)", nullptr, 0, 0, 0, n_bucket, 10000, 0, ")"},
      {"NDAYS 3 TO LOOKBACK_DATE, IDXLAG 2)", nullptr, 3, 0, 0, 0, 10001, 2, ")"},
      {"NDAYS 3)", "For deal DEAL1 INDEX_DERIVED need two parameters from this group: NDAYS|FROM|TO ", 0, 0, 0, 0, 0,
       0, ""},
      {"NDAYS 3 FROM 1 TO 2)", "For deal DEAL1 INDEX_DERIVED need two parameters from this group: NDAYS|FROM|TO ", 0,
       0, 0, 0, 0, 0, ""},
      {"FROMX 1 TO 2)", "Not a valid keyword", 0, 0, 0, 0, 0, 0, ""},
      {"FROM 1 TO LOOKBACK_DATE FOLLOWING)", "not yet supported: business-day rules", 0, 0, 0, 0, 0, 0, ""},
  };
  for (const auto &c : cases) {
    INDEX_DERIVED_PERIOD p{};
    record(c.text);
    const int code = trap([&] { cm_pars_index_derived_period(cmop, 1, &p); });
    if (c.error) {
      EXPECT_NE(code, 0) << c.text;
      EXPECT_THAT(msg(), HasSubstr(c.error)) << c.text;
    } else {
      ASSERT_EQ(code, 0) << c.text << ": " << msg();
      EXPECT_EQ(p.idp_ndays_exprdbl.exprdbl_dblval, c.ndays) << c.text;
      EXPECT_EQ(p.idp_from_exprdbl.exprdbl_dblval, c.from) << c.text;
      EXPECT_EQ(p.idp_to_exprdbl.exprdbl_dblval, c.to) << c.text;
      EXPECT_EQ(p.idp_ndays_varno, c.ndays_var) << c.text;
      EXPECT_EQ(p.idp_to_varno, c.to_var) << c.text;
      EXPECT_EQ(p.idp_idxlag, c.lag) << c.text;
      EXPECT_EQ(p.idp_lookback_date_businessdayp, nullptr) << c.text;
      EXPECT_EQ(at_cursor(), c.rest) << c.text;
    }
    for (EXPRDBL *e : {&p.idp_ndays_exprdbl, &p.idp_from_exprdbl, &p.idp_to_exprdbl})
      cm_clear_exprdbl(cmop, e);
  }
}

TEST_F(Special, IndexDerivedLagOtherThanIdxlagIsReportedFromModerateChecking) {
  cm_addnew_symvar(cmop, "#F", 0);
  for (int level : {0, 10}) {
    set_level(level);
    INDEX_DERIVED_PERIOD p{};
    record("FROM #F TO #F, 2)");
    const int code = trap([&] { cm_pars_index_derived_period(cmop, 1, &p); });
    if (level == 0) {
      ASSERT_EQ(code, 0) << msg();
      EXPECT_EQ(at_cursor(), ")");
    } else {
      EXPECT_NE(code, 0);
      EXPECT_THAT(msg(), HasSubstr("For deal DEAL1  INDEX_DERIVED with FROM|TO|NDAYS is not allowed to be used with "
                                   "a lag argument. Only IDXLAG allowed"));
    }
    EXPECT_EQ(p.idp_idxlag, 0);
  }
}

/* ---- state codes ---- */

TEST_F(Special, StateCodes) {
  const struct {
    const char *text;
    int no;
  } codes[] = {{"", 0}, {"A", 0}, {"AA", 0}, {"CA", 52}, {"ZZ", 675}, {"CAX", 52}};
  for (const auto &c : codes)
    EXPECT_EQ(cm_state_chars_to_int(c.text), c.no) << c.text;

  record("LOAN(\"STATE\", \"ca\") EQ 1");
  cmop->cmo_pars_tknp = rec.data() + 14;
  ASSERT_EQ(trap([&] { cm_pars_state_arg(cmop); }), 0) << msg();
  EXPECT_EQ(working(), "LOAN(\"STATE\", 52  ) EQ 1");
  EXPECT_EQ(written(), "LOAN(\"STATE\", 52  ) EQ 1");
  EXPECT_EQ(at_cursor(), "  ) EQ 1");

  const struct {
    const char *arg;
    const char *error;
  } bad[] = {
      {"\"A\")", "Incorrect syntax at \")\". Expecting: \"\"\""},
      {"\"C1\")", "LOAN( \"STATE\", arg ) problem: arg isn't a 2-char state, e.g. \"CA\""},
      {"\"CAL\")", "Incorrect syntax at \"L\")\". Expecting: \"\"\""},
      {"CA)", "Incorrect syntax at \"CA)\". Expecting: \"\"\""},
  };
  for (const auto &c : bad) {
    record(c.arg);
    EXPECT_NE(trap([&] { cm_pars_state_arg(cmop); }), 0) << c.arg;
    EXPECT_THAT(msg(), HasSubstr(c.error)) << c.arg;
  }
}

/* ---- default make-whole amount ---- */

TEST_F(Special, MakeWholeDerivationNeedsADateAndOneEndDate) {
  cmop->cmo_dont_optimize_rules = 1;
  Formula f(compile("CONSTANT(12, 5, DBAL)"));
  ASSERT_NE(f.h, nullptr) << msg();
  cmop->cmo_cur_paydate = 20240325;
  cmop->cmo_start_paydate = 20240125;
  char args12[] = "7, 1, 1, 2";
  char args_fail[] = "7, 1, 3, 2";

  // No test date: nothing is evaluated.
  ASSERT_EQ(trap([&] { cm_derive_info_mwap(cmop, args_fail); }), 0) << msg();
  EXPECT_EQ(cmop->cmo_mwa_list, nullptr);

  // A fixed number of months ends one month later when evaluated a month
  // later: no single end date, no record; the dates are put back.
  cmop->cmo_deal_first_paydate = 20240415;
  ASSERT_EQ(trap([&] { cm_derive_info_mwap(cmop, args12); }), 0) << msg();
  EXPECT_EQ(cmop->cmo_mwa_list, nullptr);
  EXPECT_EQ(cmop->cmo_cur_paydate, 20240325);
  EXPECT_EQ(cmop->cmo_start_paydate, 20240125);

  // The term is evaluated at the test date, and the dates come back after an error.
  cmop->cmo_deal_clock_info.dci_bond_first_paydate = 20240520;
  cmop->cmo_trap_errdie_fcn = remember_fields;
  EXPECT_NE(trap([&] { cm_derive_info_mwap(cmop, args_fail); }), 0);
  cmop->cmo_trap_errdie_fcn = nullptr;
  EXPECT_EQ(seen.cur_paydate, 20240520);
  EXPECT_EQ(seen.start_paydate, 20240520);
  EXPECT_EQ(cmop->cmo_cur_paydate, 20240325);
  EXPECT_EQ(cmop->cmo_start_paydate, 20240125);

  // A block that has its make-whole record already derives nothing.
  int is_new = 0;
  MAKE_WHOLE_AMT *m = nullptr;
  ASSERT_EQ(trap([&] { m = cm_name_mwap(cmop, "FIRST", 1, &is_new); }), 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(is_new, 1);
  EXPECT_EQ(m->mwa_mwano, 1);
  m->mwa_blockno = 7;
  ASSERT_EQ(trap([&] { cm_derive_info_mwap(cmop, args_fail); }), 0) << msg();
  MAKE_WHOLE_AMT *again = cm_name_mwap(cmop, "FIRST", 1, &is_new);
  EXPECT_EQ(again, m);
  EXPECT_EQ(is_new, 0);
  EXPECT_EQ(cm_name_mwap(cmop, "OTHER", 0, &is_new), nullptr);
  EXPECT_EQ(cm_name_mwap(cmop, "SECOND", 1, &is_new)->mwa_mwano, 2);
}

/* ---- formula as text ---- */

TEST_F(Special, FormulaAsTextKeepsOldNamesAndRewritesNothing) {
  record("RESERVE*2 + TBAL(\"A\"); REST");
  char *text = nullptr;
  ASSERT_EQ(trap([&] { text = cm_pars_expr_as_str(cmop); }), 0) << msg();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "RESERVE*2 + TBAL(\"A\")");
  orvelsys_free(text, 0, &cmop->cmo_orvelsys, nullptr);
  EXPECT_EQ(at_cursor(), "; REST");
  EXPECT_EQ(working(), "RESERVE*2 + TBAL(\"A\"); REST");
  EXPECT_EQ(cmop->cmo_nexprs, 0);

  record("1 +* 2");
  EXPECT_NE(trap([&] { cm_pars_expr_as_str(cmop); }), 0);
}

/* ---- #variable references ---- */

TEST_F(Special, VariableReferencesAndConstantArrayIndices) {
  const int x = cm_addnew_symvar(cmop, "#X", 0);
  cmop->cmo_symvar_list[x]->symvar_array_index_max = 2;
  const int ab = cm_addnew_symvar(cmop, "#A.B", 0);
  const struct {
    const char *text;
    int show_err, index;
    int bucket;
    const char *rest;
  } cases[] = {
      {"V7+1", 1, 0, 7, "+1"},       {"#A.B+1", 1, 0, ab, "+1"}, {"#X[2] + 1", 1, 1, x + 2, " + 1"},
      {"#X [ 1 ]", 1, 1, x + 1, ""}, {"#X[2]", 1, 0, x, "[2]"},  {"#UNKNOWN", 0, 0, -1, "#UNKNOWN"},
      {"V10", 0, 0, -1, "V10"},
  };
  for (const auto &c : cases) {
    record(c.text);
    int bucket = -5;
    ASSERT_EQ(trap([&] { bucket = cm_pars_varname2(cmop, c.show_err, 0, c.index); }), 0) << c.text << ": " << msg();
    EXPECT_EQ(bucket, c.bucket) << c.text;
    EXPECT_EQ(at_cursor(), c.rest) << c.text;
  }
  const struct {
    const char *text;
    const char *error;
  } bad[] = {
      {"#X[3]", "bad array index value"},
      {"#X[-1]", "bad array index value"},
      {"#X[A]", "Incorrect syntax at \"A]\". Expecting an integer"},
      {"#X[1", "Incorrect syntax at the end of line. Expecting: \"]\""},
      {"#UNKNOWN", "Not a known symbol var name. Expecting V0..V9 or declared var."},
  };
  for (const auto &c : bad) {
    record(c.text);
    EXPECT_NE(trap([&] { cm_pars_varname2(cmop, 1, 0, 1); }), 0) << c.text;
    EXPECT_THAT(msg(), HasSubstr(c.error)) << c.text;
  }
}

TEST_F(Special, VariableWithAnIndexFormula) {
  const int x = cm_addnew_symvar(cmop, "#X", 0);
  cmop->cmo_symvar_list[x]->symvar_array_index_max = 2;
  const int y = cm_addnew_symvar(cmop, "#Y", 0);
  const struct {
    const char *text;
    int varno;
    const char *index;  // nullptr: no index formula
    const char *error;
    const char *rest;
  } cases[] = {
      {"#X[1+1] + 2", x, "1+1", nullptr, " + 2"},
      {"#X + 2", x, nullptr, nullptr, "+ 2"},
      {"#Y[1]", y, "1", "\"#Y\" is not defined as an array", ""},
      {"#X[1", x, "1", "Incorrect syntax at the end of line. Expecting: \"]\"", ""},
  };
  for (const auto &c : cases) {
    record(c.text);
    int varno = -5;
    char *index = nullptr;
    const int code = trap([&] { cm_pars_varname_with_array_index(cmop, &varno, &index, 0); });
    Formula owned(index);
    EXPECT_EQ(varno, c.varno) << c.text;
    EXPECT_EQ(owned.text(), c.index ? c.index : "") << c.text;
    if (c.error) {
      EXPECT_NE(code, 0) << c.text;
      EXPECT_THAT(msg(), HasSubstr(c.error)) << c.text;
    } else {
      ASSERT_EQ(code, 0) << c.text << ": " << msg();
      EXPECT_EQ(at_cursor(), c.rest) << c.text;
    }
  }
}

TEST_F(Special, FormulaWrittenBackAsText) {
  const struct {
    const char *text, *written;
  } cases[] = {{"(1+2)*3", "((1 + 2) * 3)"}, {"MIN(1, 2.5)", "MIN(1,2.5)"}};
  for (const auto &c : cases) {
    Formula f(compile(c.text));
    ASSERT_NE(f.h, nullptr) << msg();
    char out[256] = "junk";
    int rc = -1;
    ASSERT_EQ(trap([&] { rc = cm_write_expr(cmop, f.h, out); }), 0) << msg();
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(out, c.written);
  }
}

TEST_F(Special, FirstUseOfAGroupFeatureSetsTheGroupsUpAgain) {
  if (cmop->cmo_max_cf_vectsize <= 0)
    cmop->cmo_max_cf_vectsize = 27;
  CMO__GROUP *g = nullptr;
  ASSERT_EQ(trap([&] { g = cm_setup_group(cmop, 0); }), 0) << msg();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->group_vcollremterm, nullptr);
  Formula f(compile("COLL_REMTERM + 1"));
  ASSERT_NE(f.h, nullptr) << msg();
  EXPECT_EQ(cmop->cmo_deal_use_coll_feature & 2, 2u);
  EXPECT_NE(g->group_vcollremterm, nullptr);
  EXPECT_EQ(g->group_vnetlifecapcf, nullptr);
}

/* ---- pool context and subset exclusion ---- */

using PoolContext = FormulaDeal;

TEST_F(PoolContext, PoolFormulaSeesThePoolAndItsPeriodThenAllIsPutBack) {
  cmop->cmo_startper = 3;
  cmop->cmo_curper = 4;
  cmop->cmo_collatper = 2;
  cmop->cmo_curper_anchor_date = 20240125;
  cmop->cmo_cur_paydate = 20240425;
  cmop->cmo_idx_need_date = 20240401;
  POOL_INFO pool{};
  MB mb{};
  Formula bad(compile("DBAL"));
  Formula good(compile("3"));
  cmop->cmo_trap_errdie_fcn = remember_fields;
  for (int collatper : {5, -1}) {
    seen = {};
    EXPECT_NE(trap([&] { cm_eval_pool_expr_collatper(cmop, &pool, &mb, bad.h, collatper); }), 0);
    EXPECT_EQ(seen.pip, &pool);
    EXPECT_EQ(seen.mbp, &mb);
    EXPECT_EQ(seen.collatper, collatper < 0 ? 2 : 5);
    EXPECT_EQ(seen.curper, collatper < 0 ? 4 : 7);
    EXPECT_EQ(seen.cur_paydate, collatper < 0 ? 20240425 : 20240725);
    EXPECT_EQ(cmop->cmo_poolsym_pip, nullptr);
    EXPECT_EQ(cmop->cmo_poolsym_mbp, nullptr);
    EXPECT_EQ(cmop->cmo_collatper, 2);
    EXPECT_EQ(cmop->cmo_curper, 4);
    EXPECT_EQ(cmop->cmo_cur_paydate, 20240425);
    EXPECT_EQ(cmop->cmo_idx_need_date, 20240401);
  }
  cmop->cmo_trap_errdie_fcn = nullptr;
  double v = 0;
  ASSERT_EQ(trap([&] { v = cm_eval_pool_expr_collatper(cmop, &pool, nullptr, good.h, 1); }), 0) << msg();
  EXPECT_EQ(v, 3);
  EXPECT_EQ(cmop->cmo_curper, 4);
}

TEST_F(PoolContext, SubsetExclusionStatus) {
  Formula in(compile("0"));
  Formula out(compile("1"));
  CMO__GROUP group{};
  POOL_INFO pool{};
  cmop->cmo_curper_anchor_date = 20240125;
  cmop->cmo_startper = 1;
  const struct {
    int collatper, prev, bound;
    char *rule;
    int status;
  } cases[] = {
      {5, -1, 5, nullptr, 2}, {6, -1, 5, nullptr, 0},  {4, -1, 5, nullptr, 1},  {4, -1, -5, nullptr, 0},
      {5, -1, -5, nullptr, 3}, {6, -1, -5, nullptr, 1}, {0, -1, 0, out.h, 0},   {0, -1, 0, in.h, 1},
      {3, -1, 0, out.h, 0},   {3, 1, 0, out.h, 2},     {3, 3, 0, out.h, 2},     {3, 2, 0, in.h, 3},
      {3, 0, 0, in.h, 3},     {3, 1, 0, in.h, 1},
  };
  for (const auto &c : cases) {
    group.group_subset_exclude_toptkn = c.rule;
    int status = -1;
    ASSERT_EQ(trap([&] { status = cm_eval_subset_group_exclude(cmop, &pool, &group, c.collatper, c.prev, c.bound); }),
              0)
        << msg();
    EXPECT_EQ(status, c.status) << "period " << c.collatper << " prev " << c.prev << " bound " << c.bound;
  }
  pool.pi_category = 13;  // a pseudo pool is always in
  group.group_subset_exclude_toptkn = out.h;
  EXPECT_EQ(cm_eval_subset_group_exclude(cmop, &pool, &group, 5, -1, 0), 1);
  EXPECT_EQ(cm_eval_subset_group_exclude(cmop, &pool, &group, 6, -1, 5), 1);
}

/* ---- pool-partition deals ---- */

TEST_F(PoolContext, PartitionDealEvaluatesTrancheAndBlockFunctionsOnItsParent) {
  TopDeal parent;
  ASSERT_EQ(parent.setup("cdi_dir cdu_dir", "PARENT"), 0) << parent.msg();
  CMO *pcmop = parent.cmop;
  ASSERT_EQ(orvelsys_init_thlock(&pcmop->cmo_thlock_runcf), 0);
  POOL_INFO parent_pool{}, worker_pool{};
  pcmop->cmo_poolsym_pip = &parent_pool;
  pcmop->cmo_curper = 10;
  pcmop->cmo_collatper = 8;
  pcmop->cmo_cur_paydate = 20250125;
  cmop->cmo_poolsym_pip = &worker_pool;
  cmop->cmo_curper = 4;
  cmop->cmo_collatper = 2;
  cmop->cmo_cur_paydate = 20240425;
  cmop->cmo_poolscf_parent_cmop = pcmop;
  cmop->cmo_running_poolscf_status = 2;
  Formula f(compile("1"));
  expr_from_handle(f.h)->expr_sysp = cmop;
  double args[1] = {1};

  for (int fcnno : {104, 113}) {  // ORIG_TBAL, BBAL
    pcmop->cmo_trap_errdie_fcn = remember_fields;
    seen = {};
    int inner = 0;
    const int outer = deal_trap(pcmop, [&] { inner = trap([&] { cmo_eval_userfuncs(f.h, fcnno, args, 1); }); });
    pcmop->cmo_trap_errdie_fcn = nullptr;
    EXPECT_NE(outer, 0) << "the error is the parent's";
    EXPECT_EQ(inner, 0);
    EXPECT_THAT(parent.msg(), HasSubstr("not yet supported: deal function"));
    EXPECT_EQ(seen.pip, &worker_pool);
    EXPECT_EQ(seen.curper, 4);
    EXPECT_EQ(seen.collatper, 2);
    EXPECT_EQ(seen.cur_paydate, 20240425);
    EXPECT_EQ(pcmop->cmo_poolsym_pip, &parent_pool);
    EXPECT_EQ(pcmop->cmo_curper, 10);
    EXPECT_EQ(pcmop->cmo_collatper, 8);
    EXPECT_EQ(pcmop->cmo_cur_paydate, 20250125);
    EXPECT_EQ(pcmop->cmo_thlock_runcf.thlock_in_use, 0u) << "the run lock is let go";
  }

  // Without a parent, or when not at work, the deal evaluates on itself.
  cmop->cmo_running_poolscf_status = 0;
  EXPECT_NE(trap([&] { cmo_eval_userfuncs(f.h, 104, args, 1); }), 0);
  EXPECT_THAT(msg(), HasSubstr("not yet supported: deal function ORIG_TBAL"));
  cmop->cmo_poolscf_parent_cmop = nullptr;
  pcmop->cmo_poolsym_pip = nullptr;
  ORVEL_DELETE_THLOCK_QA(pcmop, &pcmop->cmo_thlock_runcf);
}

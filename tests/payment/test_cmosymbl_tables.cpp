// Symbol, function and #variable tables; name resolution; old syntax and
// the token map; rewrites in place.
#include <cstring>

#include "formula_fixture.h"

using ::testing::HasSubstr;

namespace {

int sym_no(CMO *cmop, const char *name) {
  for (int i = 0; i < cmop->cmo_total_sym_size; i++)
    if (strcmp(cmop->cmo_symnames[i], name) == 0)
      return i;
  return -1;
}

int fcn_no(CMO *cmop, const char *name) {
  for (int i = 0; i < cmop->cmo_total_fcn_size; i++)
    if (strcmp(cmop->cmo_userfuncs[i], name) == 0)
      return i;
  return -1;
}

}  // namespace

using Tables = FormulaDeal;

TEST_F(Tables, NumbersOfSymbolsAndFunctions) {
  EXPECT_EQ(cmop->cmo_total_sym_size, 87);
  EXPECT_EQ(sym_no(cmop, "DBAL"), 0);
  EXPECT_EQ(sym_no(cmop, "COLLATPER"), 75);
  EXPECT_EQ(sym_no(cmop, "TRIG_STATUS_CHANGE_UNKNOWN"), 86);
  EXPECT_EQ(cmop->cmo_symnames[87], nullptr);
  EXPECT_EQ(cmop->cmo_total_fcn_size, 214);
  const struct {
    const char *name;
    int no;
  } fcns[] = {{"SYMVAR", 0},       {"LOAN", 1},   {"POOL", 10},     {"INDEX", 44},      {"LOANYM", 64},
              {"EVAL_WITH_RESET_NEAR_ZERO_TOL", 75}, {"ASSET_LEASE", 77}, {"ASSET_EXPENSE", 92}, {"U", 93},
              {"PARSEVAL_ERRCHK", 103}, {"ORIG_TBAL", 104}, {"LEGAL_MATURITY_DATE", 111}, {"ORIG_BBAL", 112},
              {"PAYDATE", 174}, {"GROUPNO", 175}, {"COLL_NETRATE_MTGDUE", 182}, {"PY_BASIS_GROUP_BAL", 213},
              {"BLOCKNO", 57}};
  for (const auto &f : fcns)
    EXPECT_EQ(fcn_no(cmop, f.name), f.no) << f.name;
  EXPECT_EQ(cmop->cmo_userfuncs[137], std::string("BLOCKNO"));
  EXPECT_EQ(cmop->cmo_fcn_index, 44);
  EXPECT_EQ(cmop->cmo_fcn_symvar, 0);
  EXPECT_EQ(cmop->cmo_fcn_parseval_errchk, 103);
  EXPECT_EQ(cmop->cmo_fcn_base_num, 93);
  EXPECT_EQ(cmop->cmo_fcn_base_tr, 104);
  EXPECT_EQ(cmop->cmo_fcn_base_blk, 112);
  EXPECT_EQ(cmop->cmo_fcn_base_grp, 175);
}

TEST_F(Tables, OptimizableFlagsMarkTheFirstOfTwoNames) {
  EXPECT_EQ(cmop->cmo_optimizable_userfuncs[57], 1);   // BLOCKNO, deal function
  EXPECT_EQ(cmop->cmo_optimizable_userfuncs[137], 0);  // BLOCKNO, block function
  EXPECT_EQ(cmop->cmo_optimizable_userfuncs[175], 1);  // GROUPNO
  int n = 0;
  for (int i = 0; i < cmop->cmo_total_fcn_size + 2; i++)
    n += cmop->cmo_optimizable_userfuncs[i];
  EXPECT_EQ(n, 15);
}

TEST_F(Tables, AuxiliaryLists) {
  int n = 0;
  while (cmop->cmo_poolsym_expr_curpmt_err_list[n])
    n++;
  EXPECT_EQ(n, 62);
  n = 0;
  while (cmop->cmo_poolsym_expr_short_err_list[n])
    n++;
  EXPECT_EQ(n, 49);
  EXPECT_EQ(cmop->cmo_symnames_stdvar_active_when[0], nullptr);
  EXPECT_EQ(cmop->cmo_userfuncs_stdvar_active_when[0], std::string("SYMVAR"));
  EXPECT_EQ(cmop->cmo_userfuncs_stdvar_active_when[1], nullptr);
  EXPECT_EQ(cmop->cmo_n_cdotest_types, 10);
  EXPECT_EQ(cmop->cmo_cdotest_name_list[9], std::string("FT_AVG_DEBT_RATING_NP"));
  EXPECT_EQ(cmop->cmo_cdotest_name_list[10], nullptr);
}

TEST_F(Tables, FixedVariablesAreTheFirstBuckets) {
  for (int i = 0; i < 10; i++) {
    const std::string name = "V" + std::to_string(i);
    EXPECT_EQ(cmop->cmo_symvar_name_list[i], name);
    EXPECT_EQ(cmop->cmo_symvar_list[i]->symvar_val, 0.0);
    EXPECT_EQ(orvelsys_hash_lookup(name.c_str(), 2, cmop->cmo_symvar_hash_table), i);
  }
}

TEST_F(Tables, RemovedSlotIsReusedThenTheVectorGrowsOn) {
  ASSERT_EQ(trap([&] {
              EXPECT_EQ(cm_addnew_symvar(cmop, "#A_LONG_VARIABLE_NAME", 1.5), 10);
              EXPECT_EQ(cm_addnew_symvar(cmop, "#B", 2.0), 11);
              cm_remove_symvar(cmop, 7);
              cm_remove_symvar(cmop, 10);
              cm_remove_symvar(cmop, 7);  // twice: nothing more
            }),
            0)
      << msg();
  EXPECT_EQ(cmop->cmo_symvar_name_list[7], std::string("?unused7"));
  EXPECT_EQ(cmop->cmo_symvar_list[7]->symvar_name, cmop->cmo_symvar_name_list[7]);
  EXPECT_EQ(cmop->cmo_symvar_name_list[10], std::string("?unused10"));
  EXPECT_EQ(cmop->cmo_symvar_list[10]->symvar_is_inactive, 2);
  EXPECT_EQ(orvelsys_hash_lookup("V7", 2, cmop->cmo_symvar_hash_table), -1);
  EXPECT_EQ(orvelsys_hash_lookup("#A_LONG_VARIABLE_NAME", 21, cmop->cmo_symvar_hash_table), -1);
  EXPECT_EQ(cmop->cmo_n_symvars, 12);
  int c = -1, d = -1, e = -1;
  ASSERT_EQ(trap([&] {
              c = cm_addnew_symvar(cmop, "#C", 3.0);
              d = cm_addnew_symvar(cmop, "#D", 0.0);
              e = cm_addnew_symvar(cmop, "#E", 0.0);
            }),
            0);
  EXPECT_EQ(c, 7);
  EXPECT_EQ(d, 10);
  EXPECT_EQ(e, 12);
  EXPECT_EQ(cmop->cmo_symvar_list[7]->symvar_startval, 3.0);
  EXPECT_EQ(cmop->cmo_symvar_list[7]->symvar_is_inactive, 0);
  EXPECT_EQ(orvelsys_hash_lookup("#C", 2, cmop->cmo_symvar_hash_table), 7);
}

TEST(SymvarGrowth, TwentyFirstVariableGrowsTheVectorsTo60) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0);
  CMO *cmop = top.cmop;
  ASSERT_EQ(cmop->cmo_nalloc_symvars, 0);
  ASSERT_EQ(deal_trap(cmop, [&] {
              for (int i = 0; i < 20; i++)
                cm_addnew_symvar(cmop, ("#X" + std::to_string(i)).c_str(), i);
            }),
            0);
  EXPECT_EQ(cmop->cmo_nalloc_symvars, 20);
  ASSERT_EQ(deal_trap(cmop, [&] { EXPECT_EQ(cm_addnew_symvar(cmop, "#X20", 20), 20); }), 0);
  EXPECT_EQ(cmop->cmo_nalloc_symvars, 60);
  EXPECT_EQ(cmop->cmo_symvar_list[3]->symvar_val, 3.0);
  EXPECT_EQ(cmop->cmo_symvar_name_list[20], std::string("#X20"));
  EXPECT_EQ(cmop->cmo_symvar_name_list[21], nullptr);
}

/* ---- name resolution ---- */

using Names = FormulaDeal;

TEST_F(Names, ResolutionByKind) {
  const struct {
    const char *text;
    int no;
    int kind;
    const char *rest;
  } cases[] = {
      {"COLL_NETRATE+1", 10, NAME_IS_SYMBOL, "+1"},
      {"COLL_NETRATE (2)", 176, NAME_IS_FUNCTION, " (2)"},
      {"PDA(1)", 122, NAME_IS_FUNCTION, "(1)"},
      {"COLLECTION", 9, NAME_IS_SYMBOL, ""},
      {"PRIME*2", 10, NAME_IS_INDEX, "*2"},
      {"LIBOR_3MO (3)", 1, NAME_IS_INDEX_CALL, "3)"},
      {"1MO_LIBOR", 0, NAME_IS_INDEX, ""},
      {"TREASURY_10YR", 8, NAME_IS_INDEX, ""},
      {"V3+1", 3, NAME_IS_SYMVAR, "+1"},
      {"SHIFT%", 39, NAME_IS_SYMBOL, ""},
  };
  for (const auto &c : cases) {
    record(c.text);
    int kind = -1, no = -2;
    ASSERT_EQ(trap([&] { no = cm_pars_sym_fcn(cmop, cmop->cmo_symnames, 0, cmop->cmo_userfuncs, 0, &kind, 0); }), 0)
        << msg();
    EXPECT_EQ(no, c.no) << c.text;
    EXPECT_EQ(kind, c.kind) << c.text;
    EXPECT_EQ(at_cursor(), c.rest) << c.text;
  }
}

TEST_F(Names, UnknownNamesLeaveTheCursor) {
  for (const char *text : {"NO_SUCH_NAME+1", "#UNDECLARED+1"}) {
    record(text);
    int kind = -1, no = 0;
    ASSERT_EQ(trap([&] { no = cm_pars_sym_fcn(cmop, cmop->cmo_symnames, 0, cmop->cmo_userfuncs, 0, &kind, 0); }), 0);
    EXPECT_EQ(no, -1) << text;
    EXPECT_EQ(kind, NAME_IS_UNDEFINED) << text;
    EXPECT_EQ(at_cursor(), text);
  }
}

TEST_F(Names, HashSkipsSymbolsAndIndicesForVariables) {
  int b = -1;
  ASSERT_EQ(trap([&] { b = cm_addnew_symvar(cmop, "#PRIME", 4.0); }), 0);
  record("#PRIME");
  int kind = -1, no = -1;
  ASSERT_EQ(trap([&] { no = cm_pars_sym_fcn(cmop, cmop->cmo_symnames, 0, cmop->cmo_userfuncs, 0, &kind, 0); }), 0);
  EXPECT_EQ(no, b);
  EXPECT_EQ(kind, NAME_IS_SYMVAR);
}

TEST_F(Names, SortedSearchOfACallersList) {
  char a[] = "ALPHA", m[] = "MID", z[] = "ZETA";
  char *sorted[] = {a, m, z, nullptr};
  record("MID+1");
  int kind = -1, no = -1;
  ASSERT_EQ(trap([&] { no = cm_pars_sym_fcn(cmop, sorted, 0, cmop->cmo_userfuncs, 0, &kind, 1); }), 0);
  EXPECT_EQ(no, 1);
  EXPECT_EQ(kind, NAME_IS_SYMBOL);
}

TEST_F(Names, FamilyTypes) {
  const struct {
    int fcn;
    int family;
  } cases[] = {{93, 30}, {103, 30}, {104, 2}, {111, 2}, {112, 1}, {174, 1}, {175, 3}, {213, 3},
               {0, 32},  {1, 4},    {10, 4},  {11, 4},  {84, 31}, {44, 87}, {57, 74}, {92, 135}};
  for (const auto &c : cases) {
    int family = -1;
    ASSERT_EQ(trap([&] { family = cm_get_fcn_family_type(cmop, c.fcn); }), 0);
    EXPECT_EQ(family, c.family) << c.fcn;
  }
  EXPECT_NE(trap([&] { cm_get_fcn_family_type(cmop, 214); }), 0);
  EXPECT_THAT(msg(), HasSubstr("Bad fcn name (214) in expression"));
}

/* ---- old syntax ---- */

using OldSyntax = FormulaDeal;

TEST_F(OldSyntax, NamesRewrittenInBothCopies) {
  int x = -1;
  ASSERT_EQ(trap([&] { x = cm_addnew_symvar(cmop, "#X", 0); }), 0);
  (void)x;
  const struct {
    const char *text;
    const char *rewritten;
  } cases[] = {
      {"AMB_COLLBAL*2", "XRS_FRAC(\"COLL_BAL\",2)*2"},
      {"AMB_COLLBAL(3)", "XRS_FRAC(\"COLL_BAL\",2,3)"},
      {"SUB_LOCKOUT_RATIO+1", "1.               +1"},
      {"PRIME+1", "INDEX(PRIME)+1"},
      {"LIBOR_1MO(2)", "INDEX(LIBOR_1MO,2)"},
      {"TREASURY_10YR", "INDEX(CMT_10YR)"},
      {"RESERVE", "CREDIT_ENHANCEMENT"},
      {"#X+1", "SYMVAR(#X)+1"},
      {"TBAL(\"SENIOR\")+1", "BBAL(-1)      +1"},
      {"DBAL", "DBAL"},
  };
  for (const auto &c : cases) {
    char *start = record(c.text);
    ASSERT_EQ(trap([&] { cm_set_symbol_flags_and_conv_old_syntax(cmop); }), 0) << msg();
    EXPECT_EQ(working(), c.rewritten) << c.text;
    EXPECT_EQ(cmop->cmo_pars_tknp, start);
    // The senior-class rewrite is made on the working text only.
    EXPECT_EQ(written(), strncmp(c.text, "TBAL", 4) ? c.rewritten : c.text) << c.text;
  }
  EXPECT_EQ(cmop->cmo_parser_did_senior_classno, 1);
}

TEST_F(OldSyntax, OldFunctionNeedsItsParenthesis) {
  record("AVG_BALANCE+1");
  EXPECT_NE(trap([&] { cm_set_symbol_flags_and_conv_old_syntax(cmop); }), 0);
  EXPECT_THAT(msg(), HasSubstr("Expecting: \"(\""));
}

TEST_F(OldSyntax, FlagsByPrefix) {
  record("PREPAY_SPEED(1)");
  ASSERT_EQ(trap([&] { cm_set_symbol_flags_and_conv_old_syntax(cmop); }), 0);
  record("COLL_GROSSRATE");
  ASSERT_EQ(trap([&] { cm_set_symbol_flags_and_conv_old_syntax(cmop); }), 0);
  record("COLL_NETRATE_MTGDUE");
  ASSERT_EQ(trap([&] { cm_set_symbol_flags_and_conv_old_syntax(cmop); }), 0);
  record("COLL_END_NETRATE");
  ASSERT_EQ(trap([&] { cm_set_symbol_flags_and_conv_old_syntax(cmop); }), 0);
  EXPECT_EQ(cmop->cmo_has_prepay_symbol, 1);
  EXPECT_EQ(cmop->cmo_coll_gross_rate_used, 1);
  EXPECT_EQ(cmop->cmo_has_coll_netrate_mtgdue, 1);
  EXPECT_EQ(cmop->cmo_deal_use_coll_feature & 8, 8u);
}

TEST_F(OldSyntax, TokenMapRecordsGrowthAndMapsBack) {
  STRVECT *map = orvelsys_strv_init(20, &cmop->cmo_orvelsys, nullptr);
  ASSERT_EQ(trap([&] {
              cm_updt_tkn_map_strv(cmop, map, 5, 3);
              cm_updt_tkn_map_strv(cmop, map, 2, 4);
            }),
            0);
  ASSERT_EQ(map->strv_n, 2);
  const auto *e0 = reinterpret_cast<TKN_MAP *>(map->strv_str[0]);
  const auto *e1 = reinterpret_cast<TKN_MAP *>(map->strv_str[1]);
  EXPECT_EQ(e0->tkn_map_pos, 2);
  EXPECT_EQ(e0->tkn_map_expand, 4);
  EXPECT_EQ(e1->tkn_map_pos, 9);
  EXPECT_EQ(e1->tkn_map_expand, 7);
  int pos = -1;
  ASSERT_EQ(trap([&] { pos = cm_get_orig_tkn_len(cmop, map, 30, 23, 12); }), 0);
  EXPECT_EQ(pos, 5);
  ASSERT_EQ(trap([&] { pos = cm_get_orig_tkn_len(cmop, map, 30, 23, 2); }), 0);
  EXPECT_EQ(pos, 2);
  ASSERT_EQ(trap([&] { cm_updt_tkn_map_strv(cmop, map, 2, 1); }), 0);
  EXPECT_EQ(reinterpret_cast<TKN_MAP *>(map->strv_str[0])->tkn_map_expand, 5);
  EXPECT_EQ(reinterpret_cast<TKN_MAP *>(map->strv_str[1])->tkn_map_pos, 10);
  ASSERT_EQ(trap([&] { pos = cm_get_orig_tkn_len(cmop, nullptr, 30, 23, 12); }), 0);
  EXPECT_EQ(pos, 5);
  cm_free_tkn_map(cmop, &map);
}

TEST_F(OldSyntax, BadMapIsReportedAtLevelOne) {
  STRVECT *map = orvelsys_strv_init(20, &cmop->cmo_orvelsys, nullptr);
  ASSERT_EQ(trap([&] { cm_updt_tkn_map_strv(cmop, map, 5, 20); }), 0);
  int pos = -1;
  ASSERT_EQ(trap([&] { pos = cm_get_orig_tkn_len(cmop, map, 30, 10, 8); }), 0);  // level 0: silent
  EXPECT_EQ(pos, -12);
  set_level(1);
  EXPECT_NE(trap([&] { cm_get_orig_tkn_len(cmop, map, 30, 10, 8); }), 0);
  EXPECT_THAT(msg(), HasSubstr("Internal error: bad TKN_MAP update"));
  cm_free_tkn_map(cmop, &map);
}

/* ---- rewrites in place ---- */

using Rewrite = FormulaDeal;

TEST_F(Rewrite, ShorterNumberLeavesBlanksAndNothingMoves) {
  char *start = record("F(\"abc\",X)");
  char *end = start + 7;
  ASSERT_EQ(trap([&] { cm_replace_arg(cmop, start + 2, &end, 12); }), 0);
  EXPECT_EQ(working(), "F(12   ,X)");
  EXPECT_EQ(written(), "F(12   ,X)");
  EXPECT_EQ(end, start + 4);
}

TEST_F(Rewrite, LongerTextMovesTheRestInBothCopies) {
  char *start = record("ABCD+rest");
  ASSERT_EQ(trap([&] { cm_pars_replace_tknp(cmop, start, start + 4, "ELEVENCHARS", 11); }), 0);
  EXPECT_EQ(working(), "ELEVENCHARS+REST");
  EXPECT_EQ(written(), "ELEVENCHARS+rest");
}

TEST_F(Rewrite, ARecordGrowsOnlyWithinTheBufferItsReaderGave) {
  // A reader's line of 16 bytes: a rewrite may leave at most 13 characters.
  char *start = record("ABCD+rest");
  rec[16] = raw[16] = '#';
  cmop->cmo_pars_rdrec_size = 15;
  ASSERT_EQ(trap([&] { cm_pars_replace_tknp(cmop, start, start + 4, "ABCDEFGH", 8); }), 0) << msg();
  EXPECT_EQ(working(), "ABCDEFGH+REST");
  EXPECT_NE(trap([&] { cm_pars_replace_tknp(cmop, start, start + 1, "AB", 2); }), 0);
  EXPECT_THAT(msg(), HasSubstr("Record too long for expression replacement"));
  EXPECT_EQ(working(), "ABCDEFGH+REST");
  EXPECT_EQ(written(), "ABCDEFGH+rest");
  EXPECT_EQ(rec[16], '#');
  EXPECT_EQ(raw[16], '#');

  // Without the size of its buffer a record cannot grow; it can still shrink
  // in both copies.
  cmop->cmo_pars_rdrec_size = 0;
  EXPECT_NE(trap([&] { cm_pars_replace_tknp(cmop, start, start + 1, "AB", 2); }), 0);
  EXPECT_THAT(msg(), HasSubstr("Record too long for expression replacement"));
  cmop->cmo_pars_rdrec_size = 15;
  ASSERT_EQ(trap([&] { cm_pars_replace_tknp(cmop, start, start + 8, "X", 1); }), 0) << msg();
  EXPECT_EQ(working(), "X       +REST");
  EXPECT_EQ(written(), "X       +rest");
}

TEST_F(Rewrite, RecordThatWouldPassItsLimitStops) {
  std::string text(16370, 'A');
  char *start = record(text);
  EXPECT_EQ(trap([&] { cm_pars_replace_tknp(cmop, start, start + 4, "ELEVENCHARS", 11); }), 0);
  EXPECT_NE(trap([&] { cm_pars_replace_tknp(cmop, start, start + 1, "ELEVENCHARS", 11); }), 0);
  EXPECT_THAT(msg(), HasSubstr("Record too long for expression replacement"));
}

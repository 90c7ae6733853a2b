// Teardown of groups, DEFINE variables, name tables and deal-level lists.
// Borrowed records live on the stack, so freeing one fails under ASan;
// LeakSanitizer reports what an owner leaves behind.
#include <gtest/gtest.h>

#include "deal_fixture.h"
#include "formula/expr.h"

namespace {

using namespace dealtest;

CMO__GROUP *group(CMO *c, CMO__GROUP *associated, TRANCHE *note_tranche) {
  auto *g = mk<CMO__GROUP>(c);
  g->group_cashp = mk<GRPCASH>(c);
  g->group_cashp->grpcash_reinv_pips_vbalance = mk<double>(c, 3);
  g->group_vspeeds_cpr = mk<double>(c, 3);
  g->group_naddl_bvs = 2;
  g->group_v_addl_bvs = mk<double *>(c, 2);
  g->group_v_addl_bvs[1] = mk<double>(c, 3);
  g->group_ppc_info = mk<PREPCURVE>(c);
  g->group_ppc_info->ppc_ramp = mk<double>(c, 3);
  g->group_mb.mb_vbalance = mk<double>(c, 3);
  g->group_v_assoc_start_group_rules_groupp = mk<CMO__GROUP *>(c, 1);
  g->group_v_assoc_start_group_rules_groupp[0] = associated;
  g->group_pnote_tag_strv = orvelsys_strv_init(2, &c->cmo_orvelsys, nullptr);
  orvelsys_strv_add(g->group_pnote_tag_strv, text(c, "A-1"), &c->cmo_orvelsys, nullptr);
  g->group_balance_target_toptkn = formula("7");
  g->group_pnote_assoc_vtrp = mk<TRANCHE *>(c, 1);
  g->group_pnote_assoc_vtrp[0] = note_tranche;
  g->group_saved_settle_cdu_groupp = mk<CMO__GROUP>(c);
  // Month 0: three records; month 5: the last-update status is the base one.
  for (int m : {0, 5}) {
    g->group_loanstat_list[m] = mk<LOANSTAT>(c);
    g->group_cdu_loanstat_list[m] = mk<LOANSTAT>(c);
    g->group_lastcdu_loanstat_list[m] = m == 5 ? g->group_cdu_loanstat_list[m] : mk<LOANSTAT>(c);
  }
  g->group_collat_wavg = mk<POOL_INFO>(c);
  g->group_special_serv_intratep = mk<INTRATE>(c);
  return g;
}

TEST(Groups, GroupFreesItsOwnAndKeepsWhatItNames) {
  Deal d;
  CMO__GROUP neighbour{};
  TRANCHE tranche{};
  CSF_ANCHOR anchor{};
  anchor.csfa_n_links = 2;
  CMO__GROUP *g = group(d.c, &neighbour, &tranche);
  g->group_csfap = &anchor;
  d.c->cmo_wavg_mpip = g->group_collat_wavg;
  cm_free_group(d.c, &g);
  EXPECT_EQ(g, nullptr);
  EXPECT_EQ(d.c->cmo_wavg_mpip, nullptr) << "the deal's summary was the group's pool";
  EXPECT_EQ(anchor.csfa_n_links, 1) << "the anchor is dropped, not freed";
}

TEST(Groups, DealTableOfGroups) {
  Deal d;
  CMO *c = d.c;
  c->cmo_max_groupno = 3;
  c->cmo_vgroupp = mk<CMO__GROUP *>(c, 4);
  c->cmo_vgroupp[0] = group(c, nullptr, nullptr);
  c->cmo_vgroupp[2] = group(c, nullptr, nullptr);
  c->cmo_vgroupp[3] = group(c, c->cmo_vgroupp[2], nullptr);
  c->cmo_dealpart_vgroupnos = mk<int>(c, 4);
  cmo_groups_free(c);
  EXPECT_EQ(c->cmo_vgroupp, nullptr);
  EXPECT_EQ(c->cmo_dealpart_vgroupnos, nullptr);
  cmo_groups_free(c);
}

TEST(NameTables, BuiltInCdoTestNamesStay) {
  static const char *const builtin[CMO_N_BUILTIN_CDOTEST_NAMES] = {"OC",  "IC",  "WARF", "WAS", "WAC",
                                                                   "WAL", "DIV", "CCC",  "DEF", "MV"};
  struct Case {
    int n_deal_names;
  } cases[] = {{0}, {2}};
  for (const Case &k : cases) {
    Deal d;
    CMO *c = d.c;
    const int n = CMO_N_BUILTIN_CDOTEST_NAMES + k.n_deal_names;
    c->cmo_cdotest_name_list = mk<char *>(c, n + 1);
    for (int i = 0; i < CMO_N_BUILTIN_CDOTEST_NAMES; i++)
      c->cmo_cdotest_name_list[i] = (char *)builtin[i];
    for (int i = CMO_N_BUILTIN_CDOTEST_NAMES; i < n; i++)
      c->cmo_cdotest_name_list[i] = text(c, "DEALTEST");
    char shared_name[] = "BAL";  // the name vectors do not own their texts
    c->cmo_symnames = mk<char *>(c, 1);
    c->cmo_symnames[0] = shared_name;
    c->cmo_n_symvars = 2;
    c->cmo_symvar_list = mk<SYMVAR *>(c, 2);
    c->cmo_symvar_list[1] = mk<SYMVAR>(c);
    c->cmo_symvar_list[1]->symvar_name = text(c, "#X");
    cmo_varnames_free(c);
    EXPECT_EQ(c->cmo_cdotest_name_list, nullptr);
    EXPECT_EQ(c->cmo_symvar_list, nullptr);
    EXPECT_STREQ(builtin[9], "MV");
  }
}

TEST(DefineVars, ImportedValuesStayWithTheirDeal) {
  Deal d;
  CMO *c = d.c;
  double imported[4] = {1, 2, 3, 4};
  for (bool import : {false, true}) {
    auto *dv = mk<DEFINEVAR>(c);
    dv->definevar_name = text(c, "#V");
    dv->standardvar_full_name = text(c, "VALUE");
    dv->standardvar_active_expr = formula("1");
    dv->definevar_toptkn = formula("2");
    dv->definevar_wtvalsvect = mk<double>(c, 4);
    dv->definevar_block_deps = mk<int>(c, 2);
    dv->definevar_indrefp = mk<INDREF>(c);
    dv->definevar_indrefp->indref_subname = text(c, "1MO");
    if (import) {
      dv->definevar_import_cmop = c;
      dv->definevar_import_valsvect = imported;
      dv->definevar_valsvect = imported;
      dv->definevar_import_dealname = text(c, "OTHER");
    } else {
      dv->definevar_valsvect = mk<double>(c, 4);
    }
    dv->definevar_next = c->cmo_definevars;
    c->cmo_definevars = dv;
  }
  c->cmo_v_definevar_strv[2] = orvelsys_strv_init(2, &c->cmo_orvelsys, nullptr);
  orvelsys_strv_add(c->cmo_v_definevar_strv[2], (const char *)c->cmo_definevars, &c->cmo_orvelsys, nullptr);
  cmo_definevars_free(c);
  EXPECT_EQ(c->cmo_definevars, nullptr);
  EXPECT_EQ(c->cmo_v_definevar_strv[2], nullptr);
  EXPECT_EQ(imported[3], 4);
}

TEST(DealLists, TablesAliasesContextsAndExchanges) {
  Deal d;
  CMO *c = d.c;
  c->cmo_n_tbls = 2;
  c->cmo_v_tbls = mk<OCMOTABLE *>(c, 2);
  for (int i = 0; i < 2; i++) {
    auto *t = c->cmo_v_tbls[i] = mk<OCMOTABLE>(c);
    t->tbl_name = text(c, "LOOKUP");
    t->tbl_n_cols = 2;
    t->tbl_n_rows = 3;
    t->tbl_colnames = mk<char *>(c, 2);
    t->tbl_v_colvals = mk<double *>(c, 2);
    t->tbl_v_colvals_str = mk<char **>(c, 2);
    for (int col = 0; col < 2; col++) {
      t->tbl_colnames[col] = text(c, "COL");
      t->tbl_v_colvals[col] = mk<double>(c, 3);
    }
    t->tbl_v_colvals_str[1] = mk<char *>(c, 3);  // the second column holds texts
    for (int r = 0; r < 3; r++)
      t->tbl_v_colvals_str[1][r] = text(c, "AAA");
  }
  c->cmo_v_tbls_validated = mk<char>(c, 2);
  for (int i = 0; i < 2; i++) {
    auto *a = mk<ALIAS>(c);
    a->alias_string = text(c, "ALIAS");
    a->alias_next = c->cmo_alias_list;
    c->cmo_alias_list = a;
    auto *cc = mk<CHILDCONTEXT>(c);
    cc->childcontext_rec = text(c, "DEALREF X");
    cc->childcontext_next = c->cmo_pars_childcontextp;
    c->cmo_pars_childcontextp = cc;
    auto *e = mk<EXCHANGE>(c);
    e->eg_orig_vtrnum = mk<int>(c, 2);
    e->eg_next = c->cmo_exchanges;
    c->cmo_exchanges = e;
  }
  c->cmo_vexchanges = mk<EXCHANGE *>(c, 2);
  c->cmo_vexchanges[0] = c->cmo_exchanges;
  c->cmo_vexchanges[1] = c->cmo_exchanges->eg_next;
  // The deal teardown reaches all of them.
  EXPECT_EQ(cmo_ifini(&d.top.cmop), 0);
}

}  // namespace

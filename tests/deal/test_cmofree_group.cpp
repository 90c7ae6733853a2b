// Teardown of groups, name tables and deal-level lists. What a record only
// names lives on the stack here, so freeing it fails under ASan;
// LeakSanitizer reports what an owner leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "deal_fixture.h"
#include "formula/expr.h"

namespace {

using namespace dealtest;

ORVELSYS *sys(CMO *c) {
  return &c->cmo_orvelsys;
}

double *vect(CMO *c) {
  return mk<double>(c, 8);
}

// A 21-character name that carries a long name of the deal: "@", the short
// name, its end, "@" and the long name's address.
void embed_long_name(CMO *c, char *name21, const char *shortname, const char *longname) {
  const size_t k = strlen(shortname);
  ASSERT_LE(k + 11, 21u);
  memset(name21, 0, 21);
  name21[0] = '@';
  memcpy(name21 + 1, shortname, k);
  name21[k + 2] = '@';
  char *addr = text(c, longname);
  memcpy(name21 + k + 3, &addr, sizeof addr);
  ASSERT_EQ(cm_longname(name21), addr);
}

// n per-period vectors behind a vector of n pointers; entry `hole` is left empty.
double **vect_set(CMO *c, int n, int hole = -1) {
  auto **v = mk<double *>(c, n);
  for (int i = 0; i < n; i++)
    if (i != hole)
      v[i] = vect(c);
  return v;
}

// What a group names without owning it.
struct Neighbours {
  CMO__GROUP other{};
  TRANCHE tranche{};
  POOL_INFO cash_pool{};
  OCMO_CURRENCY currency{};
  CSF_ANCHOR anchor{};
  STANDARDVAR excess_int{};
  TRANSACT cash_trans{};
  char other_name[8] = "G2";
  char test_name[8] = "OC";
  CLASS oc_class{};
  double release_frac[2] = {0.5, 0.5};
  Neighbours() { anchor.csfa_n_links = 2; }
};

// A group that holds one of every kind of member it owns.
CMO__GROUP *full_group(CMO *c, Neighbours &n) {
  auto *g = mk<CMO__GROUP>(c);
  strcpy(g->group_name, "G1");
  g->group_cashp = mk<GRPCASH>(c);
  g->group_cashp->grpcash_pip = &n.cash_pool;
  g->group_cashp->grpcash_reinv_pips_vbalance = mk<double>(c, CMO_FIXED_VECT_LEN);
  for (double **v : {&g->group_vexcessintcash,
                     &g->group_vnetratecf,
                     &g->group_vnetratecf_um,
                     &g->group_vnetratecf_mtgdue,
                     &g->group_vIOratecf,
                     &g->group_vIOratecf_um,
                     &g->group_vcollIOrate,
                     &g->group_vcollnetrate,
                     &g->group_voptint_modify_reduction,
                     &g->group_vnetmargincf,
                     &g->group_vpart_to_dd,
                     &g->group_vpart_from_dd,
                     &g->group_delinq_accum_override,
                     &g->group_liquidate_accum_override,
                     &g->group_default_accum_override,
                     &g->group_pricing_vspeed,
                     &g->group_pricing_draw_rate_vspeed,
                     &g->group_vcfreinvdays,
                     &g->group_vnetlifecapcf,
                     &g->group_vcollnetlifecap,
                     &g->group_vcollremterm,
                     &g->group_vwal_princ_accum,
                     &g->group_vwal_princ_bal,
                     &g->group_varm_bals,
                     &g->group_varm_servcash,
                     &g->group_vdefeased,
                     &g->group_vbondvals,
                     &g->group_cdu_delinq_hist,
                     &g->group_cdu_pmtdue_hist,
                     &g->group_vservcash,
                     &g->group_vnegam,
                     &g->group_vdraws,
                     &g->group_vdelinq,
                     &g->group_vcash_reduction,
                     &g->group_vint_reduction,
                     &g->group_vsellcollat_gain,
                     &g->group_vforb_new_def_amt,
                     &g->group_vballoonext_fee,
                     &g->group_v_n_units,
                     &g->group_abs_info_collat_pi_reported,
                     &g->group_user_shiftint_vstepdowns})
    *v = vect(c);
  g->group_user_shiftint_nstepdowns = 8;
  for (PREPHIST **h : {&g->group_cpr, &g->group_psa, &g->group_speed_in_pricing_units})
    *h = mk<PREPHIST>(c);
  for (float **h : {&g->group_1mo_psa_hist, &g->group_1mo_cpr_hist, &g->group_1mo_speed_in_pricing_units_hist})
    *h = mk<float>(c, 12);
  g->group_supporting_credit_flags = mk<signed char>(c, 4);
  g->group_is_in_group_flags = mk<signed char>(c, 4);
  g->group_is_indep_flags = mk<signed char>(c, 4);
  g->group_association_map = mk<unsigned char>(c, 4);
  for (double *&v : g->group_misc_coll_p)
    v = vect(c);
  for (double *&v : g->group_misc_coll_i)
    v = vect(c);
  g->group_naddl_bvs = 3;
  g->group_vaddl_bvs = vect_set(c, 3, 1);  // a shrunk list leaves holes
  for (double *&v : g->group_vstl_cfvect)
    v = vect(c);
  for (int s = 0; s < GROUP_N_STL_STATUS; s += 2)
    g->group_vstl_status_cfvects[s] = vect_set(c, 2, s % 4 ? -1 : 1);
  for (int t = 0; t < GROUP_N_FORB_TREATMENTS; t++) {
    g->group_vforb_resolv_cfvects[t] = vect_set(c, GROUP_N_FORB_TYPES);
    g->group_vforb_recov_cfvects[t] = vect_set(c, GROUP_N_FORB_TYPES, t);
  }
  for (double *&v : g->group_vrml_cfvect)
    v = vect(c);
  for (int i = 0; i < 3; i++)  // the last four adjustment vectors are made by their owners
    g->group_vcfadjvect[i] = vect(c);
  g->group_vcfadjvect[6] = vect(c);
  for (double *&v : g->group_vdelinq_cfvect)
    v = vect(c);
  g->group_vdelinqmon = vect_set(c, GROUP_N_DELINQMON);
  g->group_vresid_cfvect = vect_set(c, GROUP_N_RESID_CFVECT);
  g->group_nsubgroups = 2;
  g->group_vsubgroups = mk<short>(c, 2);
  g->group_n_ups = 1;
  g->group_v_ups = mk<short>(c, 1);
  g->group_nsubsetgroups = 1;
  g->group_vsubsetgroups = mk<short>(c, 1);
  g->group_nassoc_groups = 1;
  g->group_vassoc_groups = mk<int>(c, 1);
  g->group_n_index_deps = 2;
  g->group_v_index_deps = mk<int>(c, 2);
  g->group_v_index_deps_subnames = mk<char *>(c, 2);
  g->group_v_index_deps_subnames[0] = text(c, "1MO");
  g->group_collat_type_str = text(c, "WL");
  g->group_deal_data_from_child_dealname = text(c, "CHILD");
  g->group_virtual_reremic = text(c, "RR");
  g->group_fullname = text(c, "GROUP ONE");
  g->group_pnote_v_tags = mk<char *>(c, 3);
  g->group_pnote_v_tags[0] = text(c, "N1");
  g->group_pnote_v_tags[1] = text(c, "N2");
  g->group_pnote_tag = g->group_pnote_v_tags[0];  // the first tag is one of the tags
  g->group_ppc_info = mk<PREPCURVE>(c);
  g->group_ppc_info->ppc_ramp = mk<double>(c, 3);
  g->group_draw_ppc_info = mk<PREPCURVE>(c);
  g->group_mb.mb_vbalance = vect(c);
  g->group_contribfrac_to_matriarchp = mk<CONTRIBFRAC>(c);
  g->group_v_assoc_start_group_rules_groupp = mk<CMO__GROUP *>(c, 2);
  g->group_v_assoc_start_group_rules_groupp[0] = &n.other;
  for (int i = 0; i < 3; i++) {
    auto *r = mk<DEALTREE_REF>(c);
    r->dtref_cmop = c;
    r->dtref_nextp = g->group_dealtree_ref_listp;
    g->group_dealtree_ref_listp = r;
  }
  g->group_pnote_tag_strv = orvelsys_strv_init(2, sys(c), nullptr);
  orvelsys_strv_add(g->group_pnote_tag_strv, text(c, "A-1"), sys(c), nullptr);
  g->group_ocy_groups_strv = orvelsys_strv_init(2, sys(c), nullptr);
  orvelsys_strv_add(g->group_ocy_groups_strv, n.other_name, sys(c), nullptr);
  for (char **f :
       {&g->group_shiftint_reduce_toptkn, &g->group_hazard_toptkn, &g->group_bankrp_toptkn, &g->group_fraud_toptkn,
        &g->group_mastserv_toptkn, &g->group_trustee_toptkn, &g->group_subset_toptkn, &g->group_subset_exclude_toptkn,
        &g->group_mastserv_addamt_toptkn, &g->group_trustee_addamt_toptkn, &g->group_QA_balance_target_toptkn})
    *f = formula("1 + 2");
  g->group_v_cdotest = mk<CM_CDOTEST>(c, GROUP_N_CDOTEST);
  for (int i : {0, 10, GROUP_N_CDOTEST - 1}) {
    CM_CDOTEST &t = g->group_v_cdotest[i];
    t.cdotest_name = n.test_name;
    t.cdotest_errmsg = text(c, "failed");
    t.cdotest_toptkn = formula("3");
  }
  auto *modiv = mk<CDOTEST_MODIV>(c);
  modiv->cdotestmodiv_n_issuer = 2;
  modiv->cdotestmodiv_issuer_names = mk<char *>(c, 2);
  modiv->cdotestmodiv_issuer_names[1] = text(c, "ISSUER");
  modiv->cdotestmodiv_issuer_bals = mk<double>(c, 2);
  modiv->cdotestmodiv_n_indstry = 1;
  modiv->cdotestmodiv_indstry_names = mk<char *>(c, 1);
  modiv->cdotestmodiv_indstry_names[0] = text(c, "BANKING");
  g->group_v_cdotest[0].cdotest_detail_type = 1;
  g->group_v_cdotest[0].cdotest_detailp = modiv;
  auto *debt = mk<CDOTEST_DEBT_RATING>(c);
  debt->cdotestdebt_n_assets = 1;
  debt->cdotestdebt_asset_names = mk<char *>(c, 1);
  debt->cdotestdebt_asset_names[0] = text(c, "LOAN1");
  debt->cdotestdebt_asset_ratings = mk<int>(c, 1);
  g->group_v_cdotest[1].cdotest_detail_type = 2;
  g->group_v_cdotest[1].cdotest_detailp = debt;
  for (int i : {0, 2}) {
    auto *s = g->group_vintshortp[i] = mk<INTSHORT>(c);
    s->intshort_compensate_upto_toptkn = formula("0.25");
    s->intshort_vect = vect(c);
  }
  g->group_n_xrs = 2;
  g->group_v_xrsp = mk<XRS *>(c, 11);
  for (int i = 0; i < 2; i++) {
    auto *x = g->group_v_xrsp[i] = mk<XRS>(c);
    x->xrs_frac_expr = formula("0.5");
    for (double *&v : x->xrs_vwtsum)
      v = vect(c);
    x->xrs_vdelinq = vect(c);
    x->xrs_vdelinqmon = vect_set(c, XRS_N_DELINQMON);
  }
  // A strip's private hold-back group is a group of its own.
  auto *holdback = g->group_v_xrsp[1]->xrs_holdback_groupp = mk<CMO__GROUP>(c);
  holdback->group_groupno = -999;
  holdback->group_vexcessintcash = vect(c);
  holdback->group_mb.mb_vbalance = vect(c);
  g->group_oc_struct = mk<OC_STRUCT>(c);
  g->group_oc_struct->oc_nclasses = 1;
  g->group_oc_struct->oc_vclassp = mk<CLASS *>(c, 1);
  g->group_oc_struct->oc_vclassp[0] = &n.oc_class;
  g->group_oc_struct->oc_vclass_targpct_expr = mk<char *>(c, 1);
  g->group_oc_struct->oc_vclass_targpct_expr[0] = formula("0.1");
  g->group_oc_struct->oc_stepdown_test_toptkn = formula("1");
  for (int i : {0, 2}) {
    auto *h = g->group_ahbp[i] = mk<ACCOUNT_HOLDBACK>(c);
    h->ahb_ocmoahbp = mk<OCMO_ACCOUNT_HOLDBACK>(c);
    h->ahb_ocmoahbp->ocmoahb_v_holdback = vect(c);
    h->ahb_v_release_frac = n.release_frac;
    h->ahb_v_release_amt = vect(c);
    h->ahb_v_loss_amt = vect(c);
  }
  g->group_adcp[0] = mk<GROUP_ADDLCF>(c);
  g->group_adcp[0]->adc_ocmoadcp = mk<OCMO_ADDLCF>(c);
  g->group_adcp[0]->adc_ocmoadcp->ocmoadc_v_addlcf = vect(c);
  // Statistics: the constant list is the shared tail of every other list.
  auto stat = [&](int features, CM_DEALSTATS *next) {
    auto *d = mk<CM_DEALSTATS>(c);
    d->dealstats_name = text(c, "WAC");
    d->dealstats_strval = text(c, "7.5");
    d->dealstat_features = features;
    d->dealstats_next = next;
    return d;
  };
  CM_DEALSTATS *constants = stat(DEALSTAT_FEATURE_CONSTANT, stat(DEALSTAT_FEATURE_CONSTANT, nullptr));
  g->group_const_dealstats_info = constants;
  g->group_orig_dealstats_info = stat(0, stat(0, constants));
  g->group_lastcdu_dealstats_info = stat(0, constants);
  g->group_v_advanced_dealstats_info = mk<CM_DEALSTATS *>(c, 12);
  g->group_n_advanced_dealstats_info = 3;
  g->group_v_advanced_dealstats_info[0] = stat(0, constants);
  g->group_v_advanced_dealstats_info[2] = stat(0, constants);
  for (int t : {0, 5, GROUP_N_DEAL_ENTITY_TYPES - 1})
    for (int i = 0; i < 2; i++) {
      auto *e = mk<CM_DEAL_ENTITY>(c);
      e->deal_entity_n_names = 1;
      e->deal_entity_v_names = mk<char *>(c, 1);
      e->deal_entity_v_names[0] = text(c, "TRUSTEE BANK");
      e->deal_entity_current_name = text(c, "TRUSTEE BANK");
      e->deal_entity_next = g->group_deal_entity_list[t];
      g->group_deal_entity_list[t] = e;
    }
  g->group_pnote_assoc_ntrp = 1;
  g->group_pnote_assoc_vtrp = mk<TRANCHE *>(c, 1);
  g->group_pnote_assoc_vtrp[0] = &n.tranche;
  for (int i = 0; i < 2; i++) {
    auto *b = mk<BVINFO>(c);
    b->bvi_addl_no = i;
    b->bvi_next = g->group_bvip;
    g->group_bvip = b;
  }
  // Month 0: three records; month 12: the last-update status is the base one.
  for (int m : {0, GROUP_N_LOANSTAT_MONTHS - 1}) {
    g->group_loanstat_list[m] = mk<LOANSTAT>(c);
    g->group_cdu_loanstat_list[m] = mk<LOANSTAT>(c);
    g->group_lastcdu_loanstat_list[m] = m ? g->group_cdu_loanstat_list[m] : mk<LOANSTAT>(c);
  }
  g->group_collat_wavg = mk<POOL_INFO>(c);
  g->group_pseudo_collat_blkp = mk<PAYBLOCK>(c);
  g->group_special_serv_intratep = mk<INTRATE>(c);
  g->group_currencyp = &n.currency;
  g->group_component_pip = &n.cash_pool;
  g->group_xrs_io_groupp = &n.other;
  g->group_start_group_rules_groupp = &n.other;
  g->group_excessint_stdvarp = &n.excess_int;
  g->group_last_cash_transp = &n.cash_trans;
  g->group_csfap = &n.anchor;
  // Byte copies saved at two updates: their pointers are the live group's.
  g->group_saved_settle_cdu_groupp = mk<CMO__GROUP>(c);
  memcpy((void *)g->group_saved_settle_cdu_groupp, (const void *)g, sizeof *g);
  g->group_saved_paiddown_cdu_groupp = mk<CMO__GROUP>(c);
  memcpy((void *)g->group_saved_paiddown_cdu_groupp, (const void *)g, sizeof *g);
  return g;
}

TEST(GroupFree, FreesWhatItOwnsAndKeepsWhatItNames) {
  Deal d;
  Neighbours n;
  CMO__GROUP *g = full_group(d.c, n);
  d.c->cmo_wavg_mpip = g->group_collat_wavg;
  cm_free_group(d.c, &g);
  EXPECT_EQ(g, nullptr);
  EXPECT_EQ(d.c->cmo_wavg_mpip, nullptr) << "the deal's summary was the group's pool";
  EXPECT_EQ(n.anchor.csfa_n_links, 1) << "the anchor is dropped, not freed";
  EXPECT_STREQ(n.other_name, "G2");
  EXPECT_STREQ(n.test_name, "OC");
  EXPECT_EQ(n.release_frac[1], 0.5);
  cm_free_group(d.c, &g);
  cm_free_group(d.c, nullptr);
}

TEST(GroupFree, LongNameOfTheGroupGoesWithIt) {
  Deal d;
  CMO *c = d.c;
  auto *g = mk<CMO__GROUP>(c);
  embed_long_name(c, g->group_name, "G1", "A GROUP WITH A NAME LONGER THAN TWENTY");
  cm_free_group(c, &g);
}

TEST(GroupFree, DealTableOfGroups) {
  Deal d;
  CMO *c = d.c;
  Neighbours n;
  c->cmo_max_groupno = 3;
  c->cmo_vgroupp = mk<CMO__GROUP *>(c, 4);
  c->cmo_vgroupp[0] = full_group(c, n);
  c->cmo_vgroupp[2] = mk<CMO__GROUP>(c);
  c->cmo_vgroupp[3] = full_group(c, n);
  c->cmo_vgroupp[3]->group_v_assoc_start_group_rules_groupp[1] = c->cmo_vgroupp[2];
  c->cmo_dealpart_vgroupnos = mk<int>(c, 4);
  c->cmo_partcdu_vgroupnos = mk<short>(c, 4);
  cmo_groups_free(c);
  EXPECT_EQ(c->cmo_vgroupp, nullptr);
  EXPECT_EQ(c->cmo_dealpart_vgroupnos, nullptr);
  EXPECT_EQ(c->cmo_partcdu_vgroupnos, nullptr);
  EXPECT_EQ(n.anchor.csfa_n_links, 0);
  cmo_groups_free(c);
}

TEST(NameTables, BuiltInCdoTestNamesStay) {
  static const char *const builtin[CMO_N_BUILTIN_CDOTEST_NAMES] = {
      "MD_DIVERSITY", "B", "C", "D", "E", "F", "G", "H", "I", "J"};
  for (int n_deal_names : {0, 2}) {
    Deal d;
    CMO *c = d.c;
    const int n = CMO_N_BUILTIN_CDOTEST_NAMES + n_deal_names;
    c->cmo_cdotest_name_list = mk<char *>(c, n + 1);
    for (int i = 0; i < CMO_N_BUILTIN_CDOTEST_NAMES; i++)
      c->cmo_cdotest_name_list[i] = (char *)builtin[i];
    for (int i = CMO_N_BUILTIN_CDOTEST_NAMES; i < n; i++)
      c->cmo_cdotest_name_list[i] = text(c, "DEALTEST");
    char shared_name[] = "BAL";  // the name vectors do not own their texts
    for (char ***v : {&c->cmo_symnames, &c->cmo_userfuncs, &c->cmo_symnames_stdvar_active_when,
                      &c->cmo_userfuncs_stdvar_active_when}) {
      *v = mk<char *>(c, 2);
      (*v)[0] = shared_name;
    }
    c->cmo_optimizable_userfuncs = mk<char>(c, 4);
    c->cmo_symnames_used = mk<unsigned char>(c, 4);
    // The formula arguments belong to the deal.
    c->cmo_max_nexprs = 1000;
    c->cmo_vexprs_tkn = mk<char *>(c, 1001);
    c->cmo_nexprs = 2;
    c->cmo_vexprs_tkn[1] = formula("1+1");
    c->cmo_vexprs_tkn[2] = formula("2");
    c->cmo_n_symvars = 3;
    c->cmo_symvar_list = mk<SYMVAR *>(c, 3);
    for (int i : {0, 2}) {
      c->cmo_symvar_list[i] = mk<SYMVAR>(c);
      c->cmo_symvar_list[i]->symvar_name = text(c, "#X");
    }
    c->cmo_symvar_name_list = mk<char *>(c, 3);
    cmo_varnames_free(c);
    EXPECT_EQ(c->cmo_cdotest_name_list, nullptr);
    EXPECT_EQ(c->cmo_symvar_list, nullptr);
    EXPECT_EQ(c->cmo_symvar_name_list, nullptr);
    EXPECT_EQ(c->cmo_userfuncs_stdvar_active_when, nullptr);
    EXPECT_EQ(c->cmo_optimizable_userfuncs, nullptr);
    EXPECT_EQ(c->cmo_symnames_used, nullptr);
    EXPECT_EQ(c->cmo_vexprs_tkn, nullptr);
    EXPECT_EQ(c->cmo_nexprs, 0);
    EXPECT_STREQ(shared_name, "BAL");
    cmo_varnames_free(c);
  }
}

MISCVAL *miscvals(CMO *c, int n) {
  MISCVAL *head = nullptr;
  for (int i = 0; i < n; i++) {
    auto *m = mk<MISCVAL>(c);
    m->mv_name = text(c, "FEE");
    m->mv_fullname = text(c, "A FEE");
    m->mv_expr = formula("0.5");
    m->mv_next = head;
    head = m;
  }
  return head;
}

CMOPTREDEEM *optredeem(CMO *c, const char *name) {
  auto *r = mk<CMOPTREDEEM>(c);
  OPTREDEEM *o = &r->cmoptr_optredeem;
  if (strlen(name) > 10)
    embed_long_name(c, o->optr_name, "CALL", name);
  else
    strcpy(o->optr_name, name);
  o->optr_full_name = text(c, "CLEAN-UP CALL");
  o->optr_description = text(c, "10% clean-up");
  o->optr_when.optrw_tranche_fracp = mk<OPTRW_TRANCHE_FRAC>(c);
  o->optr_when.optrw_group_fracp = mk<OPTRW_GROUP_FRAC>(c);
  o->optr_when.optrw_group_fracp->optrwgf_nums = mk<int>(c, 3);
  o->optr_when.optrw_custom_fracp = mk<OPTRW_CUSTOM_FRAC>(c);
  o->optr_when.optrw_custom_fracp->optrwcf_name = text(c, "CUSTOM");
  o->optr_when.optrw_custom_fracp->optrwcf_expr_toptkn = formula("0.1");
  o->optr_when.optrw_expr_toptkn = formula("1");
  o->optr_when.optrw_addl_cond_expr_toptkn = formula("2");
  o->optr_when.optrw_addl_cond_name = text(c, "PRICE TEST");
  o->optr_price.optrp_prn_toptkn = formula("100");
  o->optr_price.optrp_int_toptkn = formula("1");
  o->optr_price.optrp_fee_toptkn = formula("0");
  o->optr_distr.optrd_payrules = text(c, "CALL_RULES");
  o->optr_miscval_list = miscvals(c, 2);
  return r;
}

ABS_SUMMARY_INFO *absi(CMO *c, char *dictionary_name) {
  auto *a = mk<ABS_SUMMARY_INFO>(c);
  a->absi_name = dictionary_name;
  a->absi_full_name = dictionary_name;
  a->absi_sameas_dealname = text(c, "OTHER");
  a->absi_eval_toptkn = formula("7");
  for (int comment : {0, 1}) {
    auto *f = mk<FOOTNOTE_INFO>(c);
    f->ft_name = dictionary_name;
    f->ft_comment_flag = (char)comment;
    f->ft_description = comment ? text(c, "a comment") : dictionary_name;
    f->ft_next = a->absi_footnote_list;
    a->absi_footnote_list = f;
  }
  return a;
}

TEST(DealListFree, MiscValuesOptionalRedemptionsAndSummaryItems) {
  Deal d;
  CMO *c = d.c;
  // An embedded value keeps its record.
  MISCVAL embedded{};
  embedded.mv_name = text(c, "X");
  embedded.mv_fullname = text(c, "AN X");
  embedded.mv_expr = formula("1");
  cm_free_miscval(c, &embedded);
  EXPECT_EQ(embedded.mv_name, nullptr);
  EXPECT_EQ(embedded.mv_expr, nullptr);
  cm_free_miscval(c, nullptr);
  MISCVAL *list = miscvals(c, 3);
  cm_free_miscval_list(c, &list);
  EXPECT_EQ(list, nullptr);

  CMOPTREDEEM *first = optredeem(c, "CALL1");
  CMOPTREDEEM *second = optredeem(c, "AN OPTIONAL REDEMPTION WITH A LONG NAME");
  first->cmoptr_optredeem.optr_next = &second->cmoptr_optredeem;
  c->cmo_cmoptredeems = first;
  cm_free_optredeems(c);
  EXPECT_EQ(c->cmo_cmoptredeems, nullptr);
  cm_free_optredeems(c);

  static char dictionary_name[] = "1MO_CPR";
  c->cmo_v_absi_refs = mk<ABSI_REF *>(c, CMO_N_ABSI_TYPES + 1);
  for (int t : {0, 71, CMO_N_ABSI_TYPES - 1})
    for (int i = 0; i < 2; i++) {
      auto *r = mk<ABSI_REF>(c);
      r->absiref_absip = absi(c, dictionary_name);
      r->absiref_next = c->cmo_v_absi_refs[t];
      c->cmo_v_absi_refs[t] = r;
    }
  // The flat list runs through the chains' items into the extension list.
  c->cmo_abs_summary_info = c->cmo_v_absi_refs[0]->absiref_absip;
  c->cmo_abs_summary_info_ext_list = absi(c, dictionary_name);
  c->cmo_abs_summary_info_ext_list->absi_next = absi(c, dictionary_name);
  c->cmo_abs_summary_info->absi_next = c->cmo_abs_summary_info_ext_list;
  c->cmo_v_advanced_abs_summary_info = mk<ABS_SUMMARY_INFO *>(c, CMO_N_ADVANCED_ABSI);
  c->cmo_n_advanced_abs_summary_info = 3;
  c->cmo_v_advanced_abs_summary_info[0] = absi(c, dictionary_name);
  c->cmo_v_advanced_abs_summary_info[2] = absi(c, dictionary_name);
  c->cmo_v_advanced_abs_summary_info[2]->absi_next = absi(c, dictionary_name);
  cmo_abs_summary_info_free(c);
  EXPECT_EQ(c->cmo_v_absi_refs, nullptr);
  EXPECT_EQ(c->cmo_abs_summary_info, nullptr);
  EXPECT_EQ(c->cmo_abs_summary_info_ext_list, nullptr);
  EXPECT_EQ(c->cmo_v_advanced_abs_summary_info, nullptr);
  EXPECT_EQ(c->cmo_n_advanced_abs_summary_info, 0);
  EXPECT_STREQ(dictionary_name, "1MO_CPR");
  cmo_abs_summary_info_free(c);
}

TEST(DealListFree, DealWithoutListsIsLeftAsItWas) {
  Deal d;
  CMO *c = d.c;
  std::vector<unsigned char> before(sizeof(CMO));
  memcpy(before.data(), (const void *)c, sizeof(CMO));
  cmo_groups_free(c);
  cmo_varnames_free(c);
  cmo_definevars_free(c);
  cm_free_childcontexts(c);
  cm_free_optredeems(c);
  cmo_v_absi_refs_free(c);
  cmo_abs_summary_info_free(c);
  cmo_exchange_free(c);
  cmo_alias_free(c);
  cm_free_cmotables(c);
  EXPECT_EQ(memcmp(before.data(), (const void *)c, sizeof(CMO)), 0);
  for (auto fn :
       {cmo_groups_free, cmo_varnames_free, cmo_definevars_free, cm_free_childcontexts, cm_free_optredeems,
        cmo_v_absi_refs_free, cmo_abs_summary_info_free, cmo_exchange_free, cmo_alias_free, cm_free_cmotables})
    fn(nullptr);
}

TEST(DealListFree, TheDealTeardownReachesEveryList) {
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
    for (int col = 0; col < 2; col++)
      t->tbl_colnames[col] = text(c, "COL");
    t->tbl_v_colvals[0] = mk<double>(c, 3);  // a number column and a text column
    t->tbl_v_colvals_str[1] = mk<char *>(c, 3);
    for (int r = 0; r < 3; r++)
      t->tbl_v_colvals_str[1][r] = text(c, "AAA");
  }
  c->cmo_v_tbls_validated = mk<char>(c, 2);
  for (int i = 0; i < 2; i++) {
    auto *a = mk<ALIAS>(c);
    a->alias_string = text(c, "OTHERDEAL");
    a->alias_next = c->cmo_alias_list;
    c->cmo_alias_list = a;
    auto *cc = mk<CHILDCONTEXT>(c);
    strcpy(cc->childcontext_dealname, i ? "*" : "CHILD1");
    cc->childcontext_rec = text(c, "#CDOCOLLAT_PLUG 1");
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
  c->cmo_cmoptredeems = optredeem(c, "CALL1");
  c->cmo_v_absi_refs = mk<ABSI_REF *>(c, CMO_N_ABSI_TYPES + 1);
  c->cmo_v_absi_refs[5] = mk<ABSI_REF>(c);
  static char dictionary_name[] = "1MO_CDR";
  c->cmo_v_absi_refs[5]->absiref_absip = absi(c, dictionary_name);
  c->cmo_abs_summary_info_ext_list = absi(c, dictionary_name);
  static Neighbours n;  // outlives the deal, which the fixture frees
  c->cmo_max_groupno = 1;
  c->cmo_vgroupp = mk<CMO__GROUP *>(c, 2);
  c->cmo_vgroupp[0] = full_group(c, n);
  c->cmo_vgroupp[1] = full_group(c, n);
  EXPECT_EQ(cmo_ifini(&d.top.cmop), 0);
  EXPECT_EQ(n.anchor.csfa_n_links, 0);
}

}  // namespace

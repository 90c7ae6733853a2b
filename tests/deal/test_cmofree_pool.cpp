// Teardown of pools. LeakSanitizer reports what a pool leaves behind, ASan
// a block freed twice; errors met part-way must not cut the teardown short.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "deal_fixture.h"
#include "formula/expr.h"

namespace {

using namespace dealtest;

LOANDATA *loandata(CMO *c, bool with_forecast) {
  auto *ld = mk<LOANDATA>(c);
  snprintf(ld->loandata_name, sizeof ld->loandata_name, "LTV");
  if (with_forecast) {
    ld->loandata_forecast_info = mk<LOANDATA_FORECAST>(c);
    ld->loandata_forecast_info->ldf_dbl_vforecasts = mk<double>(c, 3);
  }
  return ld;
}

// A pool with something under every member the teardown releases.
POOL_INFO *full_pool(CMO *c) {
  auto *p = mk<POOL_INFO>(c);
  snprintf(p->pi_pnum, sizeof p->pi_pnum, "LOAN1");
  p->pi_bv_factors = mk<double>(c, 3);
  auto *pi = mk<PI_INTERNAL>(c);
  pi->piinternal_utilp = mk<PI_INTERNAL_UTIL>(c);
  pi->piinternal_utilp->piinternalu_psp = mk<PIINTERNALU_PS>(c);
  pi->piinternal_utilp->piinternalu_psp->piinternalu_ps_vbalance = mk<double>(c, 3);
  pi->piinternal_n_bvip = 2;
  pi->piinternal_v_bvip = mk<PI_BVINFO *>(c, 2);
  pi->piinternal_v_bvip[1] = mk<PI_BVINFO>(c);
  pi->piinternal_v_bvip[1]->pibvi_factors = mk<double>(c, 2);
  pi->piinternal_poolcfp = mk<PI_POOLCF>(c);
  pi->piinternal_poolcfp->pipoolcf_v_balances = mk<double>(c, 2);
  pi->piinternal_stagesp = mk<ARM_INFO>(c);
  pi->piinternal_subsetgp = mk<PI_SUBSETG>(c);
  pi->piinternal_unique_id = text(c, "ID1");
  pi->piinternal_standardvar_override_list = mk<NAMEDVECT>(c);
  pi->piinternal_standardvar_override_list->namedvect_v_vals = mk<double>(c, 2);
  // Loan data: a block of three records, two hashed with forecasts, and a
  // record chained behind the last one.
  pi->piinternal_n_loandata = 3;
  pi->piinternal_v_loandata = mk<LOANDATA>(c, 3);
  pi->piinternal_n_hash_indexes = 5;
  pi->piinternal_v_hash_to_loandata = mk<LOANDATA *>(c, 5);
  for (int i : {0, 2}) {
    pi->piinternal_v_loandata[i].loandata_forecast_info = mk<LOANDATA_FORECAST>(c);
    pi->piinternal_v_hash_to_loandata[i + 1] = &pi->piinternal_v_loandata[i];
  }
  pi->piinternal_last_v_loandatap = &pi->piinternal_v_loandata[2];
  pi->piinternal_v_loandata[2].loandata_next = loandata(c, true);
  p->pi_internalp = (char *)pi;
  p->pi_workp = mk<MBWORK>(c);
  p->pi_workp->w_vnetloss = mk<double>(c, 2);
  auto *s = mk<CMO_PISERV_INFO>(c);
  s->cmpiserv_expr_grossrate = formula("5.5");
  s->cmpiserv_daycountp = mk<DAYCOUNT>(c);
  s->cmpiserv_amortinfop = mk<LOAN_AMORT_INFO>(c);
  s->cmpiserv_n_collat_schedloanvalpv = 3;
  s->cmpiserv_collat_schedloanvalpv = mk<DEFINEVAR_LOANVALS *>(c, 4);
  for (int i = 0; i <= 3; i++)
    s->cmpiserv_collat_schedloanvalpv[i] = mk<DEFINEVAR_LOANVALS>(c);
  s->cmpiserv_collat_loanvalpv = mk<DEFINEVAR_LOANVALS *>(c, 2);
  s->cmpiserv_special_serv_intratep = mk<INTRATE>(c);
  s->cmpiserv_ccf_list = mk<CCF>(c);
  s->cmpiserv_ccf_list->ccf_name = text(c, "CCF");
  s->cmpiserv_ccf_list->ccf_v_interest = mk<double>(c, 2);
  s->cmpiserv_pikp = mk<PIK_INFO>(c);
  s->cmpiserv_deferintp = mk<MB_DEFERINT>(c);
  s->cmpiserv_deferintp->mbdeferint_repay_vsched = mk<double>(c, 2);
  s->cmpiserv_unmodified_pip = mk<POOL_INFO>(c);
  s->cmpiserv_unmodified_pip->pi_xrs_frac = mk<double>(c, 2);
  // One phase with two formulas; it borrows the loan's attributes.
  auto *ph = mk<PHASE_INFO>(c);
  ph->phs_phaseval_v_toptkn = mk<char *>(c, 3);
  ph->phs_phaseval_v_toptkn[0] = formula("1");
  ph->phs_phaseval_v_toptkn[1] = formula("2");
  ph->phs_pool_info.pi_bv_factors = mk<double>(c, 2);
  s->cmpiserv_loan_phases = ph;
  p->pi_servp = s;
  p->pi_armp = mk<ARM_INFO>(c);
  p->pi_ymp = mk<YIELDMAINT>(c);
  p->pi_ymp->ym_vpoints = CMO_ZEROVECT;
  auto *cl = mk<PICLUSTER>(c);
  cl->picluster_mpip = mk<POOL_INFO>(c);
  cl->picluster_mpip->pi_next = mk<POOL_INFO>(c);
  cl->picluster_pclp = mk<POOL_CLUSTER>(c);
  cl->picluster_pclp->pcl_n_loandata = 2;
  cl->picluster_pclp->pcl_v_loandatap = mk<LOANDATA *>(c, 2);
  cl->picluster_pclp->pcl_v_loandatap[0] = loandata(c, true);
  cl->picluster_amort_vsched = mk<double>(c, 2);
  p->pi_clusterp = cl;
  auto *la = mk<LOANATTR>(c);
  la->loanattr_geop = mk<GEO_INFO>(c);
  la->loanattr_geop->geo_next = mk<GEO_INFO>(c);
  la->loanattr_loandatap = loandata(c, true);
  la->loanattr_loandatap->loandata_next = loandata(c, false);
  la->loanattr_addl_attributes = loandata(c, false);
  // Two properties: one shares the attributes' own list, one has its own.
  la->loanattr_property_list = mk<COMMERCIAL_PROPERTY>(c);
  la->loanattr_property_list->commercialprop_loandatap = la->loanattr_loandatap;
  la->loanattr_property_list->commercialprop_name = text(c, "TOWER");
  la->loanattr_property_list->commercialprop_next = mk<COMMERCIAL_PROPERTY>(c);
  la->loanattr_property_list->commercialprop_next->commercialprop_loandatap = loandata(c, true);
  la->loanattr_vballoon_extensions = &global_dummy_balloon_extension;
  la->loanattr_rawp = mk<LOANATTR>(c);
  la->loanattr_rawp->loanattr_name = text(c, "RAW");
  la->loanattr_rawp->loanattr_vballoon_extensions = mk<BALLOON_EXTENSION>(c);
  la->loanattr_name = text(c, "LOAN ONE");
  p->pi_loanattrp = la;
  ph->phs_pool_info.pi_loanattrp = la;   // borrowed
  ph->phs_pool_info.pi_ymp = p->pi_ymp;  // borrowed
  p->pi_loanstatp = mk<LOANSTAT>(c);
  return p;
}

TEST(Pools, WholeTreeGoesAndTheSharedPartsOnce) {
  Deal d;
  POOL_INFO *p = full_pool(d.c);
  PI_INTERNAL *pi = (PI_INTERNAL *)p->pi_internalp;
  ASSERT_EQ(deal_trap(d.c, [&] { cm_free_pip(d.c, p); }), 0) << d.top.msg();
  (void)pi;
  cm_free_pip(d.c, nullptr);
}

TEST(Pools, SentinelsAndUnhashedLoanData) {
  Deal d;
  for (char *sentinel : {CMO_PI_INTERNAL_DUMMY_NOT_SETUP, CMO_PI_INTERNAL_DUMMY_SUBSET_GROUPS_SETUP}) {
    auto *p = mk<POOL_INFO>(d.c);
    p->pi_internalp = sentinel;
    cm_free_pip(d.c, p);
  }
  PI_INTERNAL pi{};
  LOANDATA block[2]{};
  pi.piinternal_v_loandata = block;  // never hashed: not the destructor's
  pi.piinternal_n_loandata = 2;
  pi.piinternal_n_hash_indexes = 4;
  cmopiinternal_free_v_loandata(d.c, nullptr, &pi, 0);
  EXPECT_EQ(pi.piinternal_v_loandata, block);
  EXPECT_EQ(pi.piinternal_n_loandata, 0);
  EXPECT_EQ(pi.piinternal_n_hash_indexes, 0);
  // A copy only lets go of what it shares.
  LOANDATA *hash[1] = {&block[0]};
  pi.piinternal_v_hash_to_loandata = hash;
  pi.piinternal_last_v_loandatap = &block[1];
  cmopiinternal_free_v_loandata(d.c, nullptr, &pi, 1);
  EXPECT_EQ(pi.piinternal_v_loandata, nullptr);
  EXPECT_EQ(pi.piinternal_v_hash_to_loandata, nullptr);
  EXPECT_EQ(pi.piinternal_last_v_loandatap, nullptr);
}

TEST(Pools, ParentSlotsOfActiveReferencesAreCleared) {
  Deal d;
  POOL_INFO other1{}, other2{};
  auto *p = mk<POOL_INFO>(d.c);
  p->pi_endpad = p->pi_pnum;  // the marker: no child deal, but linked
  DEALREF *active = add_reference(d.c, make_child(d.c, "KID"));
  DEALREF *inactive = add_reference(d.c, active->dealref_cmop);
  inactive->dealref_inactive = 1;
  for (DEALREF *r : {active, inactive}) {
    r->dealref_parent_pips[0] = p;
    r->dealref_parent_pips[1] = &other1;
    r->dealref_parent_pips[2] = &other2;
    r->dealref_parent_pips[3] = p;
  }
  cm_free_pip(d.c, p);
  EXPECT_EQ(active->dealref_parent_pips[0], nullptr);
  EXPECT_EQ(active->dealref_parent_pips[1], &other1);
  EXPECT_EQ(active->dealref_parent_pips[2], &other2);
  EXPECT_EQ(active->dealref_parent_pips[3], nullptr);
  EXPECT_EQ(inactive->dealref_parent_pips[0], p) << "an inactive reference keeps its slots";
  for (DEALREF *r : {active, inactive})
    for (int i = 0; i < 4; i++)
      r->dealref_parent_pips[i] = nullptr;
}

TEST(Pools, PromissoryNotePoolIsFreedOnceByItsNoteList) {
  Deal d;
  CMO *c = d.c;
  // Loan P has notes N1 and N2; N1's pool P1 lists N1 as its own first note.
  auto *P = mk<POOL_INFO>(c);
  P->pi_loanattrp = mk<LOANATTR>(c);
  auto *n1 = mk<COMMERCIAL_PNOTE>(c);
  auto *n2 = mk<COMMERCIAL_PNOTE>(c);
  n1->pnote_next = n2;
  n1->pnote_tag = text(c, "A-1");
  n2->pnote_tag = text(c, "A-2");
  P->pi_loanattrp->loanattr_pnote_list = n1;
  auto *P1 = mk<POOL_INFO>(c);
  P1->pi_loanattrp = mk<LOANATTR>(c);
  P1->pi_loanattrp->loanattr_pnote_list = n1;
  P1->pi_loanattrp->loanattr_name = text(c, "NOTE A-1");
  n1->pnote_pip = P1;
  n1->pnote_parent_pip = P;
  n2->pnote_pip = mk<POOL_INFO>(c);
  n2->pnote_pip->pi_bv_factors = mk<double>(c, 2);
  n2->pnote_parent_pip = P;
  // Reached first through another path: the guard keeps it.
  cm_free_pip(c, P1);
  EXPECT_EQ(P1->pi_loanattrp->loanattr_pnote_list, n1);
  EXPECT_STREQ(P1->pi_loanattrp->loanattr_name, "NOTE A-1");
  cm_free_pip(c, P);
}

// The caller's release of pool user data: counts calls, and may raise.
struct UserData {
  static int calls;
  static bool raise;
  static void *fcn(OCMO *ocmop, long what, void *, int, int y, void *, double frac) {
    calls++;
    EXPECT_EQ(what, 0);
    EXPECT_EQ(y, -1);
    EXPECT_EQ(frac, 1.0);
    if (raise && ocmop) {
      CMOERR *errp = ocmop->ocmo_cmop->cmo_cmoerrp;
      snprintf(errp->cmoerr_errbuff, sizeof errp->cmoerr_errbuff, "USER DATA RELEASE FAILED");
      errp->cmoerr_errinfo.errinfo_errmsg = errp->cmoerr_errbuff;
      errp->cmoerr_has_runtime_error = 99;
    }
    return 0;
  }
};
int UserData::calls = 0;
bool UserData::raise = false;

TEST(Pools, UserDataCallbackOnceAndItsErrorAfterTheTeardown) {
  for (bool raise : {false, true}) {
    Deal d;
    CMO *c = d.c;
    c->cmo_assoc_ocmop = &d.top.ocmo;
    OCMOMISC_ALTERCOLLAT alt{};
    alt.altc_userdata_fcn = UserData::fcn;
    OCMOMISC_ALTERCOLLAT *own = c->cmo_altercollatp;
    c->cmo_altercollatp = &alt;
    UserData::calls = 0;
    UserData::raise = raise;
    // The pool with user data is a note's pool deep in the tree, and more
    // of the tree follows it.
    POOL_INFO *p = full_pool(c);
    auto *np = mk<POOL_INFO>(c);
    auto *npi = mk<PI_INTERNAL>(c);
    npi->piinternal_userdatap = &alt;
    npi->piinternal_unique_id = text(c, "NOTE");
    np->pi_internalp = (char *)npi;
    auto *note = mk<COMMERCIAL_PNOTE>(c);
    note->pnote_pip = np;
    note->pnote_next = mk<COMMERCIAL_PNOTE>(c);
    note->pnote_next->pnote_pip = full_pool(c);
    note->pnote_next->pnote_pip->pi_loanattrp->loanattr_vballoon_extensions = nullptr;
    p->pi_loanattrp->loanattr_pnote_list = note;
    ((PI_INTERNAL *)p->pi_internalp)->piinternal_userdatap = &alt;
    c->cmo_cmoerrp->cmoerr_has_runtime_error = 0;
    const int code = deal_trap(c, [&] { cm_free_pip(c, p); });
    EXPECT_EQ(UserData::calls, 2) << "once per pool with user data";
    EXPECT_EQ(code != 0, raise);
    if (raise) {
      EXPECT_NE(d.top.msg().find("USER DATA RELEASE FAILED"), std::string::npos) << d.top.msg();
    } else {
      EXPECT_EQ(c->cmo_cmoerrp->cmoerr_has_runtime_error, 0) << "the saved value is put back";
    }
    EXPECT_EQ(c->cmo_cmoerrp->cmoerr_user_callbk_level, 0);
    c->cmo_altercollatp = own;
    c->cmo_assoc_ocmop = nullptr;
  }
}

TEST(Pools, BadTrancheOfANoteIsReportedAfterTheTeardown) {
  Deal d;
  CMO *c = d.c;
  TRANCHE trs[3]{};
  TRANCHE *vtrs[3] = {&trs[0], &trs[1], &trs[2]};
  c->cmo_tranches = trs;
  c->cmo_vtranches = vtrs;
  c->cmo_ntranches = 2;
  auto *P = full_pool(c);
  auto *good = mk<COMMERCIAL_PNOTE>(c);
  auto *bad = mk<COMMERCIAL_PNOTE>(c);
  auto *after = mk<COMMERCIAL_PNOTE>(c);
  good->pnote_assoc_trno = 2;
  trs[2].t_pnotep = good;
  bad->pnote_assoc_trno = 9;
  good->pnote_next = bad;
  bad->pnote_next = after;
  for (COMMERCIAL_PNOTE *n : {good, bad, after}) {
    n->pnote_pip = full_pool(c);
    n->pnote_tag = text(c, "TAG");
  }
  P->pi_loanattrp->loanattr_pnote_list = good;
  const int code = deal_trap(c, [&] { cm_free_pip(c, P); });
  EXPECT_NE(code, 0);
  EXPECT_NE(d.top.msg().find("Bad tranche# 9"), std::string::npos) << d.top.msg();
  EXPECT_EQ(trs[2].t_pnotep, nullptr);
  c->cmo_tranches = nullptr;
  c->cmo_vtranches = nullptr;
  c->cmo_ntranches = 0;
}

TEST(Pools, PoolUserDataGoesToTheCallerOrTheLibrary) {
  static int freed = 0;
  struct Free {
    static void fcn(void *) { freed++; }
  };
  for (bool with_fcn : {false, true}) {
    Deal d;
    freed = 0;
    char *user = mk<char>(d.c, 16);
    if (with_fcn)
      d.c->cmo_alterusep->altu_pi_user_free_fcn = Free::fcn;
    auto *p = mk<POOL_INFO>(d.c);
    p->pi_user = user;
    cm_free_pip(d.c, p);
    EXPECT_EQ(freed, with_fcn ? 1 : 0);
    if (with_fcn) {
      d.c->cmo_alterusep->altu_pi_user_free_fcn = nullptr;
      orvelsys_free(user, 0, &d.c->cmo_orvelsys, nullptr);  // still the caller's
    }
  }
}

TEST(Pools, ClusterAccumulatorAndAssetExpressions) {
  Deal d;
  CMO *c = d.c;
  static int released = 0;
  struct Acc {
    static void fcn(void *) { released++; }
  };
  auto *pc = mk<PICLUSTER>(c);
  pc->picluster_user_accump = mk<double>(c, 4);
  pc->picluster_user_free_fcn = Acc::fcn;
  pc->picluster_pclp = mk<POOL_CLUSTER>(c);
  pc->picluster_pclp->pcl_user_accump = mk<double>(c, 4);
  pc->picluster_pclp->pcl_user_free_fcn = Acc::fcn;
  pc->picluster_pclp->pcl_nsubsetgroups = 2;
  pc->picluster_pclp->pcl_vsubsetgroups = mk<int>(c, 2);
  pc->picluster_pclp->pcl_arrp = mk<ARREARAGE_INFO>(c);
  cm_free_pi_clusterp(c, pc);
  EXPECT_EQ(released, 2);

  auto *p = mk<POOL_INFO>(c);
  POOL_INFO other{};
  CMO_ASSET_EXPR_HASH_INFO info[2]{};
  for (auto &e : info) {
    e.assetexpr_pip_strv = orvelsys_strv_init(2, &c->cmo_orvelsys, nullptr);
    orvelsys_strv_add(e.assetexpr_pip_strv, (const char *)&other, &c->cmo_orvelsys, nullptr);
    orvelsys_strv_add(e.assetexpr_pip_strv, (const char *)p, &c->cmo_orvelsys, nullptr);
  }
  c->cmo_asset_expr_n_hash_info = 2;
  c->cmo_asset_expr_v_hash_info = info;
  cm_free_pip(c, p);
  for (auto &e : info) {
    ASSERT_EQ(e.assetexpr_pip_strv->strv_n, 1);
    EXPECT_EQ(e.assetexpr_pip_strv->strv_str[0], (char *)&other);
    orvelsys_strv_free(&e.assetexpr_pip_strv, &c->cmo_orvelsys, nullptr);
  }
  c->cmo_asset_expr_n_hash_info = 0;
  c->cmo_asset_expr_v_hash_info = nullptr;
}

TEST(Pools, ChildDealBeingFreedIsSkipped) {
  Deal d;
  CMO *kid = make_child(d.c, "KID");
  kid->cmo_in_progress = 1;
  cm_free_pi_cmop(d.c, kid, 1);
  EXPECT_NE(d.c->cmo_next_cmop, nullptr) << "still on the chain: nothing was freed";
  kid->cmo_in_progress = 0;
}

TEST(Pools, BondTermsReleaseKeepsCountsAndTheRecord) {
  Deal d;
  CMO *c = d.c;
  auto *b = mk<PIBOND_INFO>(c);
  b->pibond_n_calls = 2;
  b->pibond_call_dates = mk<long>(c, 2);
  b->pibond_call_prices = mk<double>(c, 2);
  b->pibond_n_steps = 1;
  b->pibond_step_rates = mk<double>(c, 1);
  b->pibond_opt_sink_princs = mk<double>(c, 3);
  b->pibond_ratings = mk<char>(c, 12);
  b->pibond_error_messages = text(c, "stale");
  b->pibond_bondcall_infop = mk<BOND_CALLINFO>(c);
  b->pibond_bondcall_infop->bond_callinfo_vyields_to_call = mk<double>(c, 1200);
  b->pibond_bondcall_infop->bond_callinfo_put_accrued_ints = mk<double>(c, 1200);
  cm_free_pibond_vects(b);
  EXPECT_EQ(b->pibond_call_dates, nullptr);
  EXPECT_EQ(b->pibond_call_prices, nullptr);
  EXPECT_EQ(b->pibond_step_rates, nullptr);
  EXPECT_EQ(b->pibond_opt_sink_princs, nullptr);
  EXPECT_EQ(b->pibond_ratings, nullptr);
  EXPECT_EQ(b->pibond_error_messages, nullptr);
  EXPECT_EQ(b->pibond_bondcall_infop, nullptr);
  EXPECT_EQ(b->pibond_n_calls, 2) << "a refill sets the counts again";
  EXPECT_EQ(b->pibond_n_steps, 1);
  cm_free_pibond_vects(b);  // a second release does nothing
  cm_free_pibond_vects(nullptr);
  // A pool owns its bond terms: vectors and record go with it.
  b->pibond_put_dates = mk<long>(c, 4);
  auto *p = mk<POOL_INFO>(c);
  p->pi_pibondp = b;
  cm_free_pip(c, p);
}

// A servicing record with every special-asset record it owns.
CMO_PISERV_INFO *special_servicing(CMO *c, bool saved_list_is_the_work_list) {
  auto *s = mk<CMO_PISERV_INFO>(c);
  s->cmpiserv_cdsinfop = mk<CDSINFO>(c);
  s->cmpiserv_cdsinfop->cdsinfo_fund_at_expr = formula("1");
  s->cmpiserv_cdsinfop->cdsinfo_intshort_cap_expr = formula("2");
  auto *stl = s->cmpiserv_stlp = mk<STUDENTLOAN_INFO>(c);
  stl->stl_pistl.pistl_description = text(c, "STAFFORD");
  stl->stl_pistl.pistl_school_type = text(c, "4YR");
  stl->stl_pistl.pistl_sap_rate_expr = formula("0.5");
  stl->stl_pistl.pistl_bp_info = mk<LOAN_BP_INFO>(c);
  stl->stl_pistl.pistl_bp_info->loanbp_v_bp_eligibility_fracs = mk<double>(c, 2);
  stl->stl_pistl.pistl_repay_stepup_info = mk<STEPUP_INFO>(c);
  stl->stl_pistl.pistl_repay_stepup_info->stepup_v_values = mk<double>(c, 2);
  stl->stl_wstl.wstl_status_change_list = mk<WSTL_STCHG>(c);
  stl->stl_wstl.wstl_status_change_list->wstlstchg_next = mk<WSTL_STCHG>(c);
  stl->stl_wstl.wstl_v_comp_bals = mk<double>(c, 3);
  stl->stl_sstlp = mk<SAVE_STUDENTLOAN_INFO>(c);
  stl->stl_sstlp->sstl_status_change_list =
      saved_list_is_the_work_list ? stl->stl_wstl.wstl_status_change_list : mk<WSTL_STCHG>(c);
  auto *rml = s->cmpiserv_rmlp = mk<REVERSE_MORTGAGE_INFO>(c);
  rml->rml_init_pirmlp = mk<PI_REVERSE_MORTGAGE_INFO>(c);
  rml->rml_pirml.pirml_n_growth_rates = 2;
  rml->rml_pirml.pirml_v_growth_rates = mk<double>(c, 3);
  rml->rml_cmopirml.cmorml_max_claim_amt_stratp = mk<CMOSTRAT>(c);
  rml->rml_cmopirml.cmorml_max_claim_amt_stratp->cmostrat_v_fracs = mk<double>(c, 2);
  // Whole-business data: an income of two leases, one whose query view is
  // its own public part and one with a query copy sharing its formula; a
  // formula income whose query view is its own public part; one expense.
  auto *wb = s->cmpiserv_wbp = mk<PIWB_INFO>(c);
  wb->piwb_curval_toptkn = formula("100");
  wb->piwb_liqval_toptkn = formula("0.6");
  auto *rent = mk<PIWB_INCOME>(c);
  rent->piwbi_ocmopiwbi.ocmopiwbi_name = text(c, "RENT");
  rent->piwbi_ocmopiwbi.ocmopiwbi_type = 2;
  rent->piwbi_addlinfo_ocmopiwbip = mk<OCMO_PIWB_INCOME>(c);
  auto *l1 = mk<PIWB_LEASE>(c);
  l1->piwbl_ocmopiwbl.ocmopiwbl_pmtcalc_toptkn = formula("10");
  l1->piwbl_addlinfo_ocmopiwblp = &l1->piwbl_ocmopiwbl;
  auto *l2 = mk<PIWB_LEASE>(c);
  l2->piwbl_ocmopiwbl.ocmopiwbl_pmtcalc_toptkn = formula("20");
  l2->piwbl_addlinfo_ocmopiwblp = mk<OCMO_PIWB_LEASE>(c);
  l2->piwbl_addlinfo_ocmopiwblp->ocmopiwbl_pmtcalc_toptkn = expr_add_link(l2->piwbl_ocmopiwbl.ocmopiwbl_pmtcalc_toptkn);
  l1->piwbl_next = l2;
  rent->piwbi_lease_list = l1;
  rent->piwbi_lease_fcast_list = mk<PIWB_LEASE_FCAST>(c);
  rent->piwbi_lease_fcast_list->piwblf_leasep = l2;
  rent->piwbi_lease_fcast_list->piwblf_next = mk<PIWB_LEASE_FCAST>(c);
  rent->piwbi_cur_piwblfp = rent->piwbi_lease_fcast_list;
  auto *fees = mk<PIWB_INCOME>(c);
  fees->piwbi_ocmopiwbi.ocmopiwbi_name = text(c, "FEES");
  fees->piwbi_ocmopiwbi.ocmopiwbi_toptkn = formula("3");
  fees->piwbi_addlinfo_ocmopiwbip = &fees->piwbi_ocmopiwbi;
  rent->piwbi_next = fees;
  wb->piwb_income_list = rent;
  wb->piwb_expense_list = mk<PIWB_EXPENSE>(c);
  wb->piwb_expense_list->piwbe_name = text(c, "TAX");
  wb->piwb_expense_list->piwbe_toptkn = formula("4");
  wb->piwb_expense_list->piwbe_paywhen_toptkn = formula("1");
  return s;
}

TEST(Pools, SpecialAssetRecordsOfTheServicingRecord) {
  // LeakSanitizer finds what is left; ASan a list freed twice when the
  // saved student-loan list is the work list itself.
  for (bool shared_list : {false, true}) {
    Deal d;
    auto *p = mk<POOL_INFO>(d.c);
    p->pi_servp = special_servicing(d.c, shared_list);
    cm_free_pip(d.c, p);
  }
  Deal d;
  auto *p = mk<POOL_INFO>(d.c);
  p->pi_servp = special_servicing(d.c, false);
  cm_free_piwbp(d.c, &p->pi_servp->cmpiserv_wbp);
  EXPECT_EQ(p->pi_servp->cmpiserv_wbp, nullptr);
  cm_free_piwbp(d.c, &p->pi_servp->cmpiserv_wbp);
  cm_free_piwbp(d.c, nullptr);
  cm_free_pip(d.c, p);
}

TEST(Pools, ClusterOwnsItsSummedTerms) {
  Deal d;
  CMO *c = d.c;
  auto *p = mk<POOL_CLUSTER>(c);
  snprintf(p->pcl_pnum, sizeof p->pcl_pnum, "CL1");
  p->pcl_pibondp = mk<PIBOND_INFO>(c);
  p->pcl_pibondp->pibond_call_dates = mk<long>(c, 2);
  p->pcl_static_dlvp = mk<DEFINEVAR_LOANVALS>(c);
  p->pcl_payrule_dlvp = mk<DEFINEVAR_LOANVALS>(c);
  p->pcl_collat_dlvp = mk<DEFINEVAR_LOANVALS>(c);
  p->pcl_n_collat_sched_dlvps = 3;  // entries 0 to 3
  p->pcl_collat_sched_dlvps = mk<DEFINEVAR_LOANVALS *>(c, 4);
  for (int i = 0; i <= 3; i++)
    p->pcl_collat_sched_dlvps[i] = mk<DEFINEVAR_LOANVALS>(c);
  p->pcl_pistlp = mk<PCL_PISTL_INFO>(c);
  p->pcl_pistlp->pistl_sap_rate_expr = text(c, "T_BILL + 2");
  p->pcl_pistlp->pistl_description = text(c, "PLUS");
  p->pcl_pirmlp = mk<PCL_PIRML_INFO>(c);
  p->pcl_pirmlp->pirml_pcl_n_MCA_accump = 2;
  p->pcl_pirmlp->pirml_pcl_v_MCA_accump = mk<PCL_MCA_ACCUM *>(c, 2);
  p->pcl_pirmlp->pirml_pcl_v_MCA_accump[0] = mk<PCL_MCA_ACCUM>(c);
  p->pcl_pirmlp->pirml_pcl_v_MCA_accump[1] = mk<PCL_MCA_ACCUM>(c);
  orvelsys_make_hash_table(nullptr, 0, 10, &c->cmo_orvelsys, &p->pcl_pirmlp->pirml_pcl_MCA_hash_table);
  orvelsys_add_to_hash_table(p->pcl_pirmlp->pirml_pcl_MCA_hash_table, "0.50", 0, &c->cmo_orvelsys);
  p->pcl_init_pirmlp = mk<PCL_PIRML_INFO>(c);
  auto *sv = p->pcl_piservp = mk<PCL_PISERV_INFO>(c);
  sv->pclpiserv_expr_grossrate = text(c, "LIBOR + 2");
  sv->pclpiserv_expr_addl_schedp_sac = text(c, "0");
  sv->pclpiserv_businessdayp = mk<BUSINESSDAY>(c);
  sv->pclpiserv_daycountp = mk<DAYCOUNT>(c);
  sv->pclpiserv_serv_daycountp = mk<DAYCOUNT>(c);
  sv->pclpiserv_pik_expr_rate = text(c, "5");
  sv->pclpiserv_pik_businessdayp = mk<BUSINESSDAY>(c);
  sv->pclpiserv_pik_daycountp = mk<DAYCOUNT>(c);
  sv->pclpiserv_amortinfop = mk<LOAN_AMORT_INFO>(c);
  sv->pclpiserv_amortinfop->aminf_string = text(c, "AMORT");
  sv->pclpiserv_sched_vals = mk<double>(c, 1237);
  OCMO_CURRENCY usd{};
  sv->pclpiserv_loan_currencyp = &usd;
  p->pcl_nsubsetgroups = 1;
  p->pcl_vsubsetgroups = mk<int>(c, 2);
  p->pcl_vsubsetgroup_belongs = mk<char>(c, 2);
  // Stages: the first embedded, two more chained, each with rounding rules.
  p->pcl_arm.pcl_armi_roundp = mk<ARM_ROUND>(c);
  p->pcl_arm.pcl_armi_roundp->armr_next = mk<ARM_ROUND>(c);
  auto *a2 = mk<PCL_ARM_INFO>(c);
  auto *a3 = mk<PCL_ARM_INFO>(c);
  a2->pcl_armi_next = a3;
  a2->pcl_armi_roundp = mk<ARM_ROUND>(c);
  a2->pcl_armi_expr_netmargin = text(c, "2.25");
  a3->pcl_armi_expr_netmargin = text(c, "2.5");
  p->pcl_arm.pcl_armi_next = a2;
  p->pcl_arm.pcl_armi_n_nextarm = 2;
  // The tag vector is the group's.
  STRVECT *tags = orvelsys_strv_init(2, &c->cmo_orvelsys, nullptr);
  orvelsys_strv_add(tags, "A-1", &c->cmo_orvelsys, nullptr);
  p->pcl_pnote_tag_strv = tags;
  cm_free_cluster(c, &p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(tags->strv_n, 1);
  orvelsys_strv_free(&tags, &c->cmo_orvelsys, nullptr);
}

}  // namespace

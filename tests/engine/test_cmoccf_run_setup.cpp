// The set-up of a collateral run on hand-built deals: how many periods the
// run needs and how cash is reinvested; the plain-scenario test, the
// current-balance table, the groups' cumulative losses of a payment period
// and the recollateralisation of a reverse mortgage.
#include <gmock/gmock.h>

#include <cstring>
#include <vector>

#include "../deal/deal_fixture.h"
#include "deal/cmoiface.h"
#include "engine/cmoccf.h"
#include "engine/cmogroup.h"

using namespace dealtest;
using ::testing::HasSubstr;

namespace {

constexpr int kRemterm = 100;

struct SetupDeal : Deal {
  SetupDeal() {
    c->cmo_start_remterm = c->cmo_start_bvremterm = kRemterm;
    c->cmo_startper = 10;
    c->cmo_start_gc_fdate = 20241125;
    c->cmo_max_payrulemos = 1;
    c->cmo_old_static_max_cf_vectsize = 360;
  }
  int setup(int *result) {
    return deal_trap(c, [&] { *result = cmo_setup_collat_cf(c, 1); });
  }
  std::string msg() const { return top.msg(); }
};

TEST(CollatSetup, TheRunStartsFromTheDealsTermAndMonth) {
  SetupDeal d;
  d.c->cmo_remterm = 3;
  int n = 0;
  ASSERT_EQ(d.setup(&n), 0) << d.msg();
  EXPECT_EQ(n, kRemterm);
  EXPECT_EQ(d.c->cmo_remterm, kRemterm);
  EXPECT_EQ(d.c->cmo_ncoups, kRemterm);
  EXPECT_EQ(d.c->cmo_orig_ncoups, kRemterm);
  EXPECT_EQ(d.c->cmo_lastper, 10 + kRemterm - 1);
  EXPECT_EQ(d.c->cmo_collat_curmonth, 11);
  EXPECT_EQ(d.c->cmo_start_collat_curmonth, 11);
}

TEST(CollatSetup, AHoldbackReleaseLengthensTheRunWithinTheStaticSize) {
  struct Case {
    int release_term, free_cells, override_max;
    int want;
  } cases[] = {
      {10, 5, 0, kRemterm + 4},       // cut to the free cells less one
      {10, 5, -9988, kRemterm + 10},  // no maximum: the whole release
      {3, 50, 0, kRemterm + 3},
      {10, 0, 0, kRemterm},  // no room: nothing, never shorter
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.release_term * 100 + k.free_cells);
    SetupDeal d;
    d.c->cmo_old_static_max_cf_vectsize = kRemterm + k.free_cells;
    d.c->cmo_override_max_cf_vectsize = k.override_max;
    d.c->cmo_cmoccphbp = mk<CMO_CCP_HOLDBACK>(d.c);
    d.c->cmo_cmoccphbp->cmoccphb_ocmoccphb.ocmoccphb_release_term = k.release_term;
    int n = 0;
    ASSERT_EQ(d.setup(&n), 0) << d.msg();
    EXPECT_EQ(n, k.want);
    EXPECT_EQ(d.c->cmo_orig_ncoups, k.want);
  }
}

TEST(CollatSetup, NonMonthlyPaymentsExtendTheCountButNotTheLastPeriod) {
  const int lastper = 10 + kRemterm - 1;
  struct Case {
    const char *what;
    int block_first_pay, block_paymos;  // 0: no block
    int payrule_first, payrulemos;      // 0: monthly rules
    int terminate_curper;
    int want_ext;
  } cases[] = {
      {"a 3-monthly block 2 months out", lastper + 2, 3, 0, 0, 0, 2},
      {"a block paying 20 months out counts 12", lastper + 20, 3, 0, 0, 0, 12},
      {"a pay rule 20 months out counts whole", 0, 0, lastper + 20, 24, 0, 20},
      {"a termination 1 month on cuts to 1", lastper + 2, 3, 0, 0, lastper + 1, 1},
      {"a termination before the last period cuts to 0", lastper + 2, 3, 0, 0, lastper - 5, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    SetupDeal d;
    PAYBLOCK blk{};
    if (k.block_first_pay) {
      blk.pb_real = 1;
      blk.pb_cdi_stages.pbs_firstpay_period = k.block_first_pay;
      blk.pb_cdi_stages.pbs_paymos = k.block_paymos;
      d.c->cmo_blocks = &blk;
      d.c->cmo_deal_has_non_monthly_blk = 1;
    }
    if (k.payrule_first) {
      d.c->cmo_max_payrulemos = k.payrulemos;
      d.c->cmo_deal_clock_info.dci_payrulemos = k.payrulemos;
      d.c->cmo_deal_clock_info.dci_bond_firstpay_period = k.payrule_first;
    }
    d.c->cmo_deal_terminate_curper = k.terminate_curper;
    d.c->cmo_max_pools_lifeterm = d.c->cmo_init_max_pools_lifeterm = 0;
    int n = 0;
    const int code = d.setup(&n);
    d.c->cmo_blocks = nullptr;
    ASSERT_EQ(code, 0) << d.msg();
    EXPECT_EQ(n, kRemterm + k.want_ext);
    EXPECT_EQ(d.c->cmo_lastper, lastper);
  }
}

TEST(CollatSetup, ReinvestmentLevelFollowsTheDealsReinvestmentAndPools) {
  struct Case {
    const char *what;
    char flag;
    bool amount;
    long terminate_date;
    int ndays_m1;
    signed char ndays[2];
    char want;
  } cases[] = {
      {"nothing to reinvest", 2, false, 0, 0, {3, 3}, 4},
      {"pools agree", 2, true, 0, 0, {3, 3}, 5},
      {"one pool differs", 2, true, 0, 0, {3, 4}, 6},
      {"a termination date", 2, true, 20300101, 0, {3, 3}, 6},
      {"deal-wide days", 2, true, 0, 7, {3, 4}, 5},
      {"levels 0 and 1 are left alone", 1, true, 0, 0, {3, 4}, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    SetupDeal d;
    POOL_INFO p[2]{};
    p[0].pi_next = &p[1];
    p[0].pi_ndays_reinv = k.ndays[0];
    p[1].pi_ndays_reinv = k.ndays[1];
    d.c->cmo_mpip = p;
    d.c->cmo_cashflow_reinv_flag = k.flag;
    d.c->cmo_has_cashflow_reinv_amount = k.amount;
    d.c->cmo_cashflow_reinv_ndays_m1 = k.ndays_m1;
    d.c->cmo_deal_terminate_info.cmo_deal_terminate_date = k.terminate_date;
    d.c->cmo_start_paydate = 20241125;
    int n = 0;
    const int code = d.setup(&n);
    d.c->cmo_mpip = nullptr;
    ASSERT_EQ(code, 0) << d.msg();
    EXPECT_EQ(d.c->cmo_cashflow_reinv_flag, k.want);
  }
}

TEST(CollatSetup, ForcedCollateralRunsTheCallersPeriodsAtLeastOne) {
  for (int forced : {1, 2, 40}) {
    SCOPED_TRACE(forced);
    SetupDeal d;
    d.c->cmo_coll_cashflows_forced = forced;
    int n = 0;
    ASSERT_EQ(d.setup(&n), 0) << d.msg();
    const int want = std::max(forced - 1, 1);
    EXPECT_EQ(n, want);
    EXPECT_EQ(d.c->cmo_max_pools_remterm, want);
  }
}

TEST(CollatSetup, KnownCashFlowsAndTheCallersTrim) {
  SetupDeal d;
  d.c->cmo_nmonth_known_cf = 6;
  int n = 0;
  ASSERT_EQ(d.setup(&n), 0) << d.msg();
  EXPECT_EQ(n, kRemterm + 6);
  EXPECT_EQ(d.c->cmo_remterm, kRemterm + 6);
  d.c->cmo_nmonth_known_cf = 0;
  d.c->cmo_trim_by_max_months_in_deal_cf_per = 1;
  d.c->cmo_cmoio_ncoups = 40;
  ASSERT_EQ(d.setup(&n), 0) << d.msg();
  EXPECT_EQ(d.c->cmo_lastper, 40);
  EXPECT_EQ(n, 40 - 10 + 1);
  // After the run a longer pool lengthens it, within the trim.
  cm_adjust_lastper_remterms(d.c, 5);
  EXPECT_EQ(d.c->cmo_remterm, kRemterm + 5);
  EXPECT_EQ(d.c->cmo_lastper, 40);
}

TEST(CollatSetup, ErrorsOfTheSetup) {
  {
    SetupDeal d;
    d.c->cmo_pip_was_set_by_addlinfo = 1;
    int n = 0;
    EXPECT_NE(d.setup(&n), 0);
    EXPECT_EQ(d.msg(),
              " OCMOADDLINFO_SET_PI_INFO had modified collat_list. Need to call ocmo_replace_collat_list() ");
  }
  {
    SetupDeal d;
    CMO *kid = make_child(d.c, "KID");
    kid->cmo_use_reremic_prev_cf_run_results = 1;
    int n = 0;
    EXPECT_NE(d.setup(&n), 0);
    EXPECT_THAT(d.msg(), HasSubstr("Flag ocmo_use_reremic_prev_cf_run_results set incorrectly for deal KID."));
    kid->cmo_did_ever_run_cf = 1;
    ASSERT_EQ(d.setup(&n), 0) << d.msg();
    EXPECT_EQ(kid->cmo_did_run_cf_curper, 9999);
    EXPECT_EQ(kid->cmo_skip_run_cf, 1);
    EXPECT_EQ(d.c->cmo_need_propagate_index_down, 1);
  }
}

TEST(CollatSetup, AChildTakesItsParentsIndexForecasts) {
  SetupDeal d;
  CMO *kid = make_child(d.c, "KID");
  ASSERT_GE(d.c->cmo_max_n_index_info, 2);
  ASSERT_GE(kid->cmo_max_n_index_info, 2);
  CINDEX_FCAST *fcast = reinterpret_cast<CINDEX_FCAST *>(0x1000);  // compared, never read
  CINDEX_FCAST *sub_fcast = reinterpret_cast<CINDEX_FCAST *>(0x2000);
  CINDEX_FCAST *own = reinterpret_cast<CINDEX_FCAST *>(0x3000);
  CMINDEX **p = d.c->cmo_vindex_info, **k = kid->cmo_vindex_info;
  // 0: both referenced; 1: the parent's is not; 2: the child's is not.
  for (int i = 0; i < 3; i++) {
    k[i]->cmi_referenced = i != 2;
    p[i]->cmi_referenced = i != 1;
    p[i]->cmi_index_fcastp = fcast;
    p[i]->cmi_index_dfcast.dcinf_cur_dv_pos = 7;
    k[i]->cmi_index_fcastp = own;
    k[i]->cmi_last_filled_vindex_cell = 9;
  }
  CMIFCAST pa{}, ka{}, kb{};
  strcpy(pa.cmif_subname, "A");
  pa.cmif_index_fcastp = sub_fcast;
  pa.cmif_index_dfcast.dcinf_cur_dv_pos = 3;
  strcpy(ka.cmif_subname, "A");
  strcpy(kb.cmif_subname, "B");
  ka.cmif_next = &kb;
  kb.cmif_index_fcastp = own;
  CMIFCAST *keep_p = p[0]->cmi_cmifcastp, *keep_k = k[0]->cmi_cmifcastp;
  p[0]->cmi_cmifcastp = &pa;
  k[0]->cmi_cmifcastp = &ka;
  d.c->cmo_use_index_fcast_explicit_dates = 1;
  d.c->cmo_has_explicit_index_subnames = 1;
  cm_propagate_index_down(d.c, kid);
  p[0]->cmi_cmifcastp = keep_p;
  k[0]->cmi_cmifcastp = keep_k;
  EXPECT_EQ(d.c->cmo_need_propagate_index_down, 1);
  EXPECT_EQ(kid->cmo_use_index_fcast_explicit_dates, 1);
  EXPECT_EQ(kid->cmo_has_explicit_index_subnames, 1);
  EXPECT_EQ(k[0]->cmi_index_fcastp, fcast);
  EXPECT_EQ(k[0]->cmi_index_dfcast.dcinf_cur_dv_pos, 7);
  EXPECT_EQ(k[0]->cmi_last_filled_vindex_cell, 0);
  EXPECT_EQ(ka.cmif_index_fcastp, sub_fcast);
  EXPECT_EQ(ka.cmif_index_dfcast.dcinf_cur_dv_pos, 3);
  EXPECT_EQ(kb.cmif_index_fcastp, own);
  EXPECT_EQ(k[1]->cmi_index_fcastp, own);
  EXPECT_EQ(k[1]->cmi_last_filled_vindex_cell, 0);
  EXPECT_EQ(k[2]->cmi_index_fcastp, own);
  EXPECT_EQ(k[2]->cmi_last_filled_vindex_cell, 9);
  for (int i = 0; i < 3; i++) {
    p[i]->cmi_index_fcastp = nullptr;
    k[i]->cmi_index_fcastp = nullptr;
  }
}

TEST(CollatSetup, APlainScenarioHasNoCallbacksAndAPlainSpeedType) {
  struct Case {
    int preptype;
    bool callback;
    int want;
  } cases[] = {{13, false, 1}, {0, false, 1}, {28, false, 1}, {4, false, 0},  {10, false, 0},
               {14, false, 0}, {26, false, 0}, {29, false, 0}, {13, true, 0}, {4, true, 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.preptype * 10 + k.callback);
    SetupDeal d;
    d.c->cmo_preptype = (char)k.preptype;
    if (k.callback)
      d.c->cmo_ispeed_fcn = [](OCMO *, MB *, int, int, POOL_INFO *) {};
    EXPECT_EQ(cm_plain_prep_scen(d.c), k.want);
  }
}

TEST(CollatSetup, TheCurrentBalanceTableHoldsTheLongestRun) {
  for (int vectsize : {360, 1300, 2000}) {
    SCOPED_TRACE(vectsize);
    SetupDeal d;
    d.c->cmo_max_cf_vectsize = 360;
    cm_zero_deal_vcurbal(d.c);
    ASSERT_NE(d.c->cmo_deal_vcurbal, nullptr);
    EXPECT_EQ(d.c->cmo_deal_n_vcurbal, 1237);
    d.c->cmo_deal_vcurbal[1236] = 5;
    // A run without maximum size grows past the fixed table.
    d.c->cmo_max_cf_vectsize = vectsize;
    cm_zero_deal_vcurbal(d.c);
    const int want = std::max(1237, vectsize + 21);
    EXPECT_EQ(d.c->cmo_deal_n_vcurbal, want);
    EXPECT_EQ(d.c->cmo_deal_vcurbal[1236], 0);  // zeroed, also when grown
    d.c->cmo_deal_vcurbal[want - 1] = 1;
    cm_zero_deal_vcurbal(d.c);
    EXPECT_EQ(d.c->cmo_deal_vcurbal[want - 1], 0);
  }
}

/* ---- the payment loop's collateral period ---- */

struct LossDeal : SetupDeal {
  CMO__GROUP *g = nullptr;
  std::vector<std::vector<double>> store;
  std::vector<double *MB::*> borrowed;
  LossDeal() {
    c->cmo_max_cf_vectsize = 10;
    c->cmo_startper = 5;
    c->cmo_deal_with_losses = 1;
    g = cm_setup_group(c, 0);
    MB &mb = g->group_mb;
    for (double *MB::*v : {&MB::mb_vlossprincipal, &MB::mb_vrecovprincipal, &MB::mb_vexcess_intloss}) {
      if (mb.*v)
        continue;
      store.emplace_back(31, 0.0);
      mb.*v = store.back().data();
      borrowed.push_back(v);
    }
    mb.mb_vlossprincipal[3] = 100;
    mb.mb_vrecovprincipal[3] = 30;
    mb.mb_vexcess_intloss[3] = 5;
  }
  ~LossDeal() {
    for (double *MB::*v : borrowed)
      g->group_mb.*v = nullptr;
  }
};

TEST(CollatPeriod, ThePeriodsLossesAddIntoTheGroupsTotals) {
  struct Case {
    const char *what;
    bool with_losses;
    double override_prev;  // -1e20: none
    double want_delinq, want_liq;
  } cases[] = {
      {"losses add", true, -1e20, 1000 + 75, 200 + 100},
      {"an override at the previous period restarts the total", true, 50, 50 + 75, 200 + 100},
      {"a deal without losses leaves the group", false, -1e20, 1000, 200},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    LossDeal d;
    d.c->cmo_deal_with_losses = k.with_losses;
    d.g->group_delinq_accum = 1000;
    d.g->group_liquidate_accum = 200;
    std::vector<double> ovr(31, -1e20);
    ovr[2] = k.override_prev;
    d.g->group_delinq_accum_override = ovr.data();
    d.c->cmo_curper = 7;
    int k_per = 0;
    ASSERT_EQ(deal_trap(d.c, [&] { k_per = get_collatper(d.c); }), 0) << d.msg();
    d.g->group_delinq_accum_override = nullptr;
    EXPECT_EQ(k_per, 3);
    EXPECT_DOUBLE_EQ(d.g->group_delinq_accum, k.want_delinq);
    EXPECT_DOUBLE_EQ(d.g->group_liquidate_accum, k.want_liq);
  }
}

TEST(CollatPeriod, TakingThePeriodBackAndAddingItAgainLeavesTheTotals) {
  LossDeal d;
  d.c->cmo_collatper = 3;
  std::vector<double> def(31, 0.0);
  double *&dv = d.g->group_mb.mb_vdefaultamt;
  const bool borrowed = !dv;
  if (borrowed)
    dv = def.data();
  dv[3] = 40;
  d.g->group_delinq_accum = 10;
  d.g->group_liquidate_accum = 20;
  d.g->group_default_accum = 30;
  cm_update_group_delinq_accum_etc(d.c, d.g, 1);
  EXPECT_DOUBLE_EQ(d.g->group_delinq_accum, 10 - 75);
  EXPECT_DOUBLE_EQ(d.g->group_liquidate_accum, 20 - 100);
  EXPECT_DOUBLE_EQ(d.g->group_default_accum, 30 - 40);
  cm_update_group_delinq_accum_etc(d.c, d.g, 0);
  if (borrowed)
    dv = nullptr;
  EXPECT_DOUBLE_EQ(d.g->group_delinq_accum, 10);
  EXPECT_DOUBLE_EQ(d.g->group_liquidate_accum, 20);
  EXPECT_DOUBLE_EQ(d.g->group_default_accum, 30);
}

TEST(CollatPeriod, ARecollateralisationScalesAReverseMortgagesWorkingAmounts) {
  struct Case {
    double limit, loc0, loc1;
    double want_limit, want_loc0, want_loc1;
  } cases[] = {
      {100, 10, 20, 50, 5, 10},
      {0, 0, 0, 0, 0, 0},
      {-4, -6, -8, -4, -6, -8},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.limit);
    REVERSE_MORTGAGE_INFO rml{};
    WORK_REVERSE_MORTGAGE_INFO &w = rml.rml_wrml;
    w.wrml_cur_principal_limit = k.limit;
    w.wrml_vcur_available_loc[0] = w.wrml_vcur_init_available_loc[0] = k.loc0;
    w.wrml_vcur_available_loc[1] = w.wrml_vcur_init_available_loc[1] = k.loc1;
    w.wrml_vcur_max_claim_amt[0] = 300;
    w.wrml_vcur_max_claim_amt[1] = -300;
    CMO_PISERV_INFO serv{};
    serv.cmpiserv_rmlp = &rml;
    POOL_INFO p{};
    p.pi_servp = &serv;
    cm_update_pip_by_recollat_fac(nullptr, &p, 0.5);
    EXPECT_DOUBLE_EQ(w.wrml_cur_principal_limit, k.want_limit);
    EXPECT_DOUBLE_EQ(w.wrml_vcur_available_loc[0], k.want_loc0);
    EXPECT_DOUBLE_EQ(w.wrml_vcur_init_available_loc[0], k.want_loc0);
    EXPECT_DOUBLE_EQ(w.wrml_vcur_available_loc[1], k.want_loc1);
    EXPECT_DOUBLE_EQ(w.wrml_vcur_init_available_loc[1], k.want_loc1);
    EXPECT_DOUBLE_EQ(w.wrml_vcur_max_claim_amt[0], 150);
    EXPECT_DOUBLE_EQ(w.wrml_vcur_max_claim_amt[1], -150);
  }
  // Pools without a reverse-mortgage record are left alone.
  POOL_INFO bare{};
  cm_update_pip_by_recollat_fac(nullptr, &bare, 0.5);
  CMO_PISERV_INFO serv{};
  bare.pi_servp = &serv;
  cm_update_pip_by_recollat_fac(nullptr, &bare, 0.5);
  EXPECT_EQ(serv.cmpiserv_rmlp, nullptr);
}

}  // namespace

// Teardown of loan sub-records. LeakSanitizer reports what a destructor
// leaves; a block freed twice or a shared block freed shows under ASan.
#include <gtest/gtest.h>

#include "deal_fixture.h"
#include "formula/expr.h"

namespace {

using namespace dealtest;

TEST(LoanSubRecords, ArrearageTreeDepthFirst) {
  Deal d;
  // Each case: the slots that hold a child, level by level.
  struct Case {
    std::vector<int> path;
  } cases[] = {{{}}, {{5}}, {{5, 60}}, {{0, 30, 60}}};
  for (const Case &k : cases) {
    auto *root = mk<ARREARAGE_INFO>(d.c);
    ARREARAGE_INFO *at = root;
    for (int slot : k.path) {
      at->arr_v_def_arrp[slot] = mk<ARREARAGE_INFO>(d.c);
      at = at->arr_v_def_arrp[slot];
    }
    cmo_free_arrearagep(d.c, root);
  }
  cmo_free_arrearagep(d.c, nullptr);
}

TEST(LoanSubRecords, YieldMaintenanceLeavesTheZeroVector) {
  Deal d;
  for (bool zero : {true, false}) {
    auto *ym = mk<YIELDMAINT>(d.c);
    ym->ym_vflags = mk<int>(d.c, 4);
    ym->ym_vpoints = zero ? CMO_ZEROVECT : mk<double>(d.c, 4);
    ym->ym_vymval_in_points_units = mk<double>(d.c, 4);
    ym->ym_lockout_toptkn = formula("1+2");
    ym->ym_preplimit_toptkn[1] = formula("3*4");
    cm_free_ym(d.c, ym);
  }
  EXPECT_EQ(cZEROVECT[0], 0.0);
}

TEST(LoanSubRecords, AmortisationStrataStepUpAndPik) {
  Deal d;
  auto *a = mk<LOAN_AMORT_INFO>(d.c);
  a->aminf_amstages_listp = mk<LOAN_AMORT_STAGE>(d.c);
  a->aminf_amstages_listp->amstage_next = mk<LOAN_AMORT_STAGE>(d.c);
  a->aminf_string = orvelsys_cpymalloc("AMORT", &d.c->cmo_orvelsys, nullptr);
  a->aminf_orig_intsched_vals = mk<double>(d.c, 3);
  a->aminf_io_amt_toptkn = formula("100");
  cm_free_amort_info(d.c, &a);
  EXPECT_EQ(a, nullptr);
  cm_free_amort_info(d.c, &a);

  auto *strat = mk<CMOSTRAT>(d.c);
  strat->cmostrat_v_vals = mk<double>(d.c, 2);
  cm_free_loan_strat(d.c, &strat);
  EXPECT_EQ(strat, nullptr);

  auto *pik = mk<PIK_INFO>(d.c);
  pik->cm_pik_expr_rate = formula("0.05");
  pik->cm_pik_daycountp = mk<DAYCOUNT>(d.c);
  pik->cm_pik_businessdayp = mk<BUSINESSDAY>(d.c);
  cmo_free_pikp(d.c, &pik);
  EXPECT_EQ(pik, nullptr);
}

TEST(LoanSubRecords, ServicingFormulasAndAdjustableStages) {
  Deal d;
  CMO_PISERV_INFO serv{};
  serv.cmpiserv_expr_grossrate = formula("5");
  serv.cmpiserv_expr_addl_schedp_sac = formula("6");
  serv.cmpiserv_expr_maxdraw = formula("7");
  char rule[] = "not a formula of the record";
  serv.cmpiserv_expr_loanrule = rule;
  cmo_free_piserv_exprs(d.c, &serv);
  EXPECT_EQ(serv.cmpiserv_expr_grossrate, nullptr);
  EXPECT_EQ(serv.cmpiserv_expr_addl_schedp_sac, nullptr);
  EXPECT_EQ(serv.cmpiserv_expr_loanrule, rule);
  cmo_free_piserv_exprs(d.c, nullptr);

  // Two stages: the first with a step-up, servicing record and two rounding rules.
  auto *arm = mk<ARM_INFO>(d.c);
  arm->armi_stepup_info = mk<STEPUP_INFO>(d.c);
  arm->armi_stepup_info->stepup_v_terms = mk<int>(d.c, 2);
  arm->armi_piservp = mk<CMO_PISERV_INFO>(d.c);
  arm->armi_piservp->cmpiserv_expr_netmargin = formula("0.02");
  arm->armi_piservp->cmpiserv_daycountp = mk<DAYCOUNT>(d.c);
  arm->armi_piservp->cmpiserv_pay_businessdayp = mk<BUSINESSDAY>(d.c);
  arm->armi_roundp = mk<ARM_ROUND>(d.c);
  arm->armi_roundp->armr_next = mk<ARM_ROUND>(d.c);
  arm->armi_next = mk<ARM_INFO>(d.c);
  cmo_free_pi_armp(d.c, arm);
}

TEST(LoanSubRecords, LoanStatusTableAndExtensions) {
  Deal d;
  auto *ls = mk<LOANSTAT>(d.c);
  auto **tbl = mk<double *>(d.c, LOANSTAT_N_STATUS);
  tbl[0] = mk<double>(d.c, 3);
  tbl[13] = mk<double>(d.c, 3);
  cm_loanstat_set_xrs_table(ls, tbl);
  cm_loanstat_set_loss_amt(ls, 12.5);
  auto *x = mk<CMO_LOANSTATX>(d.c);
  x->cmoloanstatx_next = mk<CMO_LOANSTATX>(d.c);
  cm_loanstat_set_xlist(ls, x);
  cm_free_loanstat_xlist(d.c, ls);
  EXPECT_EQ(cm_loanstat_xlist(ls), nullptr);
  EXPECT_EQ(cm_loanstat_xrs_table(ls), tbl);
  EXPECT_EQ(cm_loanstat_loss_amt(ls), 12.5) << "the slots do not overlap";
  cm_free_loanstatp(d.c, &ls);
  EXPECT_EQ(ls, nullptr);
}

// A group record copy owns its own table vectors and chain, and a copy is
// freed by the same teardown as the record it came from.
TEST(LoanSubRecords, GroupLoanStatusCopyIsDeep) {
  Deal d;
  CMO__GROUP g{};
  g.group_n_xrs = 2;
  auto *src = mk<LOANSTAT>(d.c);
  src->loanstat_vloanstatx[4].loanstatx_n = 7;
  src->loanstat_vloanstatx[4].loanstatx_mos_delinq = 999;
  src->loanstat_vloanstatx[13].loanstatx_actbal = 55;
  auto **tbl = mk<double *>(d.c, LOANSTAT_N_STATUS);
  tbl[4] = mk<double>(d.c, 4);
  tbl[4][0] = 0.25;
  tbl[4][1] = 0.75;
  cm_loanstat_set_xrs_table(src, tbl);
  cm_loanstat_set_loss_amt(src, 3.5);
  auto *x = mk<CMO_LOANSTATX>(d.c);
  x->cmoloanstatx_delinq_frommon = 202401;
  x->cmoloanstatx_loanstatx.loanstatx_amount = 100;
  x->cmoloanstatx_next = mk<CMO_LOANSTATX>(d.c);
  x->cmoloanstatx_next->cmoloanstatx_delinq_frommon = 202402;
  cm_loanstat_set_xlist(src, x);

  LOANSTAT *dst = mk<LOANSTAT>(d.c);  // an old record is replaced
  cm_grp_loanstat_cpy(d.c, &g, &dst, src);
  ASSERT_NE(dst, nullptr);
  ASSERT_NE(dst, src);
  EXPECT_EQ(dst->loanstat_vloanstatx[4].loanstatx_n, 7);
  EXPECT_EQ(dst->loanstat_vloanstatx[4].loanstatx_mos_delinq, 999);
  EXPECT_EQ(dst->loanstat_vloanstatx[13].loanstatx_actbal, 55);
  EXPECT_EQ(cm_loanstat_loss_amt(dst), 3.5);
  double **ct = cm_loanstat_xrs_table(dst);
  ASSERT_NE(ct, nullptr);
  EXPECT_NE(ct, tbl);
  ASSERT_NE(ct[4], nullptr);
  EXPECT_NE(ct[4], tbl[4]);
  EXPECT_EQ(ct[4][1], 0.75);
  EXPECT_EQ(ct[0], nullptr);
  const CMO_LOANSTATX *cx = cm_loanstat_xlist(dst);
  ASSERT_NE(cx, nullptr);
  EXPECT_NE(cx, x);
  EXPECT_EQ(cx->cmoloanstatx_loanstatx.loanstatx_amount, 100);
  ASSERT_NE(cx->cmoloanstatx_next, nullptr);
  EXPECT_EQ(cx->cmoloanstatx_next->cmoloanstatx_delinq_frommon, 202402);
  EXPECT_EQ(cx->cmoloanstatx_next->cmoloanstatx_next, nullptr);
  cm_free_loanstatp(d.c, &src);  // the copy outlives its source
  EXPECT_EQ(cm_loanstat_xrs_table(dst)[4][0], 0.25);
  cm_grp_loanstat_cpy(d.c, &g, &dst, dst);  // onto itself: kept
  ASSERT_NE(dst, nullptr);
  EXPECT_EQ(dst->loanstat_vloanstatx[4].loanstatx_n, 7);
  cm_grp_loanstat_cpy(d.c, &g, &dst, nullptr);
  EXPECT_EQ(dst, nullptr);
}

TEST(LoanSubRecords, StudentLoanTransferRecordsNest) {
  Deal d;
  CMO *c = d.c;
  MB shared_pool{};  // a transfer record only borrows its pool MB
  auto tsf = [&] {
    auto *t = mk<WSTL_TSF>(c);
    t->wstltsf_save_v_subsetg_belong = mk<char>(c, 4);
    t->wstltsf_wstl.wstl_v_comp_bals = mk<double>(c, 4);
    t->wstltsf_mbp = &shared_pool;
    return t;
  };
  WORK_STUDENTLOAN_INFO w{};
  w.wstl_status_change_list = mk<WSTL_STCHG>(c);
  w.wstl_status_change_list->wstlstchg_next = mk<WSTL_STCHG>(c);
  w.wstl_tsf_stchgp = mk<WSTL_STCHG>(c);
  w.wstl_amort_v_pmtfrac = mk<double>(c, 2);
  double ibr[2] = {};
  w.wstl_v_ibr_pmt_fracs = ibr;
  w.wstl_v_tsfp = mk<WSTL_TSF *>(c, WSTL_N_TSF);
  w.wstl_v_tsfp[0] = tsf();
  w.wstl_v_tsfp[2] = tsf();
  WORK_STUDENTLOAN_INFO &inner = w.wstl_v_tsfp[0]->wstltsf_wstl;
  inner.wstl_v_tsfp = mk<WSTL_TSF *>(c, WSTL_N_TSF);
  inner.wstl_v_tsfp[1] = tsf();
  inner.wstl_status_change_list = mk<WSTL_STCHG>(c);
  cm_free_stl_wstl(c, &w);
  EXPECT_EQ(w.wstl_v_tsfp, nullptr);
  EXPECT_EQ(w.wstl_status_change_list, nullptr);
  EXPECT_EQ(w.wstl_tsf_stchgp, nullptr);
  EXPECT_EQ(w.wstl_v_ibr_pmt_fracs, ibr);
  cm_free_stl_wstl(c, &w);
  cm_free_wstl_v_tsfp(c, &w);
}

TEST(LoanSubRecords, BenefitProgramsFreedOnceWhenSavedStateIsCurrent) {
  Deal d;
  struct Case {
    bool same_programs, same_fracs;
  } cases[] = {{true, true}, {false, false}, {true, false}, {false, true}};
  for (const Case &k : cases) {
    auto *bp = mk<LOAN_BP_INFO>(d.c);
    bp->loanbp_v_benefit_programs = mk<CMOBP *>(d.c, 2);
    bp->loanbp_v_bp_eligibility_fracs = mk<double>(d.c, 2);
    bp->loanbp_orig_v_benefit_programs = k.same_programs ? bp->loanbp_v_benefit_programs : mk<CMOBP *>(d.c, 2);
    bp->loanbp_orig_v_bp_eligibility_fracs = k.same_fracs ? bp->loanbp_v_bp_eligibility_fracs : mk<double>(d.c, 2);
    bp->loanbp_orig_v_saved = 1;
    cm_free_loan_bp_info_v(d.c, bp);
    EXPECT_EQ(bp->loanbp_orig_v_saved, 0);
    EXPECT_EQ(bp->loanbp_v_benefit_programs, nullptr);
    EXPECT_EQ(bp->loanbp_orig_v_bp_eligibility_fracs, nullptr);
    cm_free_loan_bp_info(d.c, &bp);
    EXPECT_EQ(bp, nullptr);
  }
}

}  // namespace

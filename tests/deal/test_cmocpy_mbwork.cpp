// Work records of pools: the loss work vectors a pool gets, deep copies of a
// work record with their size decision, and the no-activity mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "deal_fixture.h"
#include "size_hook.h"

using dealtest::Deal;
using dealtest::mk;

namespace {

using dealtest::SizeHook;

// A deal with a pool record and a pool whose work record is made here.
struct PoolDeal {
  Deal d;
  CMO *c = nullptr;
  POOL_INFO pool{};
  CMO_PISERV_INFO serv{};
  PoolDeal() {
    c = d.c;
    c->cmo_max_cf_vectsize = 40;
    c->cmo_pool_mbp = mk<MB>(c);
    pool.pi_servp = &serv;
  }
  ~PoolDeal() { cmombwork_free(c, &pool.pi_workp); }
  MB *mb() { return c->cmo_pool_mbp; }
};

TEST(PoolWorkRecord, DealWithoutLossesGetsARecordWithoutVectorsAndACompanionOnlyWhenFlagged) {
  for (unsigned flags : {0u, 0x800u}) {
    SCOPED_TRACE(flags);
    PoolDeal p;
    p.serv.cmpiserv2_flags = flags;
    p.mb()->mb_recov_lag = 6;
    cm_malloc_pi_mb_workp(p.c, &p.pool);
    ASSERT_NE(p.pool.pi_workp, nullptr);
    EXPECT_EQ(p.c->cmo_did_allocate_pi_workp, 1);
    EXPECT_EQ(p.pool.pi_workp->w_vliquidate, nullptr);
    EXPECT_EQ(p.pool.pi_workp->w_sm_wp != nullptr, flags != 0);
  }
}

TEST(PoolWorkRecord, LossVectorsFollowTheRecoveryLagAndTheRecordsCounts) {
  PoolDeal p;
  SizeHook hook(p.c);
  p.c->cmo_deal_with_losses = 1;
  p.serv.cmpiserv2_flags = 0x800;
  MB *m = p.mb();
  m->mb_recov_lag = 6;
  m->mb_n_delayrec_frac = 2;
  m->mb_n_delinq_recov_frac = 3;
  cm_malloc_pi_mb_workp(p.c, &p.pool);
  MBWORK *w = p.pool.pi_workp;
  MBWORK *sm = w->w_sm_wp;
  EXPECT_EQ(w->w_recov_lag, 6);
  EXPECT_EQ(sm->w_recov_lag, 12);
  for (MBWORK *x : {w, sm}) {
    const int lag_cells = x->w_recov_lag + 1;
    for (double *v : {x->w_vliq_surv_factor, x->w_vliquidate, x->w_vnetloss, x->w_vintloss_sev, x->w_vintloss_rec,
                      x->w_vservloss_rec, x->w_vforbs_liqs[1], x->w_vforbs_liqs[2], x->w_vforbs_recs[1],
                      x->w_vforbs_recs[2], x->w_vadvance_onliq, x->w_vintloss_onliq})
      EXPECT_EQ(hook.cells(v), lag_cells);
    EXPECT_EQ(x->w_vforbs_liqs[0], nullptr);
    EXPECT_EQ(x->w_vdefrprn_liqs, nullptr) << "no deferred-principal record";
    EXPECT_EQ(hook.cells(x->w_vdelayrec_amt), 3) << "counts are not doubled";
    EXPECT_EQ(hook.cells(x->w_vdelrec_prnlost), 4);
    EXPECT_EQ(x->w_vintloss_delayrec_amt, nullptr);
    EXPECT_EQ(x->w_maximally_alloced_vects, 0);
  }
  // A pool with a deferred-principal record gets that pair; lag 0 gives none.
  MB_DEFERPRN deferred{};
  p.serv.cmpiserv_deferprnp = &deferred;
  cm_malloc_pi_mb_workp(p.c, &p.pool);
  EXPECT_EQ(hook.cells(w->w_vdefrprn_recs), 7);
  m->mb_recov_lag = 0;
  cm_malloc_pi_mb_workp(p.c, &p.pool);
  EXPECT_EQ(w->w_vliquidate, nullptr);
  EXPECT_EQ(w->w_vdefrprn_recs, nullptr);
  p.serv.cmpiserv_deferprnp = nullptr;
}

// A work record with recovery vectors of a lag and count-driven vectors.
MBWORK *work_with(CMO *c, int lag, int delayrec) {
  auto *w = mk<MBWORK>(c);
  w->w_recov_lag = (short)lag;
  for (double **v : {&w->w_vliq_surv_factor, &w->w_vliquidate, &w->w_vforbs_recs[1]}) {
    *v = mk<double>(c, lag + 1);
    for (int i = 0; i <= lag; i++)
      (*v)[i] = 100 + i;
  }
  w->w_n_delayrec_frac = (short)delayrec;
  w->w_vdelayrec_amt = mk<double>(c, delayrec + 1);
  for (int i = 0; i <= delayrec; i++)
    w->w_vdelayrec_amt[i] = 200 + i;
  return w;
}

MBWORK *copy(CMO *c, MBWORK *to, MBWORK *from, int cfa = 0) {
  MBWORK *out = nullptr;
  EXPECT_EQ(deal_trap(c, [&] { out = cmo_cpymalloc_mbworkp(c, to, from, cfa); }), 0) << c->cmo_cmoerrp->cmoerr_errbuff;
  return out;
}

TEST(PoolWorkRecordCopy, ShortTargetGetsMaximalVectorsWhichLaterCopiesReuse) {
  Deal d;
  CMO *c = d.c;
  SizeHook hook(c);
  c->cmo_max_cf_vectsize = 40;
  c->cmo_save_deal_cfa_loss_recov_lag = 10;
  MBWORK *to = work_with(c, 4, 1);
  MBWORK *from = work_with(c, 6, 2);
  copy(c, to, from);
  EXPECT_EQ(to->w_maximally_alloced_vects, 1);
  EXPECT_EQ(to->w_recov_lag, 6);
  EXPECT_EQ(hook.cells(to->w_vliquidate), 11);
  EXPECT_EQ(hook.cells(to->w_vforbs_recs[1]), 11);
  EXPECT_EQ(hook.cells(to->w_vdelayrec_amt), 61);
  EXPECT_EQ(to->w_vliquidate[6], 106);
  EXPECT_EQ(to->w_vdelayrec_amt[2], 202);
  double *kept = to->w_vliquidate;
  MBWORK *longer = work_with(c, 9, 2);
  copy(c, to, longer);
  EXPECT_EQ(to->w_vliquidate, kept) << "maximal vectors are reused";
  EXPECT_EQ(to->w_vliquidate[9], 109);
  for (MBWORK *w : {to, from, longer})
    cmombwork_free(c, &w);
}

TEST(PoolWorkRecordCopy, NewCopyIsMaximalOnlyWhenTheSourceHasVectors) {
  Deal d;
  CMO *c = d.c;
  c->cmo_save_deal_cfa_loss_recov_lag = 8;
  MBWORK *with = work_with(c, 3, 1);
  MBWORK *bare = mk<MBWORK>(c);
  bare->w_wala = 17;
  MBWORK *a = copy(c, nullptr, with);
  MBWORK *b = copy(c, nullptr, bare);
  EXPECT_EQ(a->w_maximally_alloced_vects, 1);
  EXPECT_EQ(b->w_maximally_alloced_vects, 0);
  EXPECT_EQ(b->w_vliquidate, nullptr);
  EXPECT_EQ(b->w_wala, 17) << "the scalar state is copied";
  for (MBWORK *w : {with, bare, a, b})
    cmombwork_free(c, &w);
}

TEST(PoolWorkRecordCopy, LongEnoughTargetKeepsItsVectorsAndTakesOnlyTheSourcesCells) {
  Deal d;
  CMO *c = d.c;
  c->cmo_save_deal_cfa_loss_recov_lag = 8;
  MBWORK *to = work_with(c, 6, 3);
  to->w_vliquidate[6] = -1;
  MBWORK *from = work_with(c, 4, 2);
  double *kept = to->w_vliquidate;
  copy(c, to, from);
  EXPECT_EQ(to->w_vliquidate, kept);
  EXPECT_EQ(to->w_maximally_alloced_vects, 0);
  EXPECT_EQ(to->w_vliquidate[4], 104);
  EXPECT_EQ(to->w_vliquidate[6], -1) << "only lag + 1 cells are copied";
  for (MBWORK *w : {to, from})
    cmombwork_free(c, &w);
}

TEST(PoolWorkRecordCopy, RateModificationChainIsCopiedInOrderAndAMissingOneFreesTheTargets) {
  Deal d;
  CMO *c = d.c;
  MBWORK *from = mk<MBWORK>(c);
  from->w_wadp = mk<MBWORK_ADDL>(c);
  from->w_wadp->wad_ratemod.wadratemod_value = 1;
  WAD_RATEMOD **tail = &from->w_wadp->wad_ratemod.wadratemod_next;
  for (int i = 0; i < 3; i++) {
    *tail = mk<WAD_RATEMOD>(c);
    (*tail)->wadratemod_value = 10 + i;
    tail = &(*tail)->wadratemod_next;
  }
  from->w_wadp->wad_vect_p = mk<MBWORK_ADDL>(c, 4);
  MBWORK *to = copy(c, nullptr, from);
  ASSERT_NE(to->w_wadp, nullptr);
  EXPECT_EQ(to->w_wadp->wad_ratemod.wadratemod_value, 1);
  EXPECT_EQ(to->w_wadp->wad_vect_p, nullptr);
  int i = 0;
  for (WAD_RATEMOD *r = to->w_wadp->wad_ratemod.wadratemod_next; r; r = r->wadratemod_next, i++) {
    EXPECT_EQ(r->wadratemod_value, 10 + i);
    WAD_RATEMOD *src = from->w_wadp->wad_ratemod.wadratemod_next;
    for (int k = 0; k < i; k++)
      src = src->wadratemod_next;
    EXPECT_NE(r, src);
  }
  EXPECT_EQ(i, 3);
  // Copied again, the chain is replaced, not lengthened.
  copy(c, to, from);
  i = 0;
  for (WAD_RATEMOD *r = to->w_wadp->wad_ratemod.wadratemod_next; r; r = r->wadratemod_next)
    i++;
  EXPECT_EQ(i, 3);
  MBWORK *bare = mk<MBWORK>(c);
  copy(c, to, bare);
  EXPECT_EQ(to->w_wadp, nullptr);
  for (MBWORK *w : {to, from, bare})
    cmombwork_free(c, &w);
}

TEST(PoolWorkRecordCopy, CompanionCurvesAndOverrideStayWithTheTargetAndAssumptionsAreCopied) {
  Deal d;
  CMO *c = d.c;
  MBWORK *from = mk<MBWORK>(c);
  from->w_sm_wp = mk<MBWORK>(c);
  from->w_cfassump = mk<CFASSUM>(c);
  from->w_cfassump->cfa_n_speeds = 1;
  from->w_cfassump->cfa_vspeeds = mk<double>(c, 2);
  from->w_cfassump->cfa_vspeeds[1] = 5;
  from->w_savemp = mk<MBWORK_SAVEM>(c);
  from->w_savemp->savem_def_type = 3;
  MBWORK *to = copy(c, nullptr, from, 1);
  EXPECT_EQ(to->w_sm_wp, nullptr);
  ASSERT_NE(to->w_cfassump, nullptr);
  EXPECT_NE(to->w_cfassump->cfa_vspeeds, from->w_cfassump->cfa_vspeeds);
  EXPECT_EQ(to->w_cfassump->cfa_vspeeds[1], 5);
  EXPECT_EQ(to->w_savemp->savem_def_type, 3);
  // Into a target of its own: the target's companion stays; a source without
  // assumptions frees the target's.
  to->w_sm_wp = mk<MBWORK>(c);
  MBWORK *own = to->w_sm_wp;
  cmo_mbwork_cfassum_free(c, from);
  copy(c, to, from, 1);
  EXPECT_EQ(to->w_sm_wp, own);
  EXPECT_EQ(to->w_cfassump, nullptr);
  for (MBWORK *w : {to, from})
    cmombwork_free(c, &w);
}

TEST(PoolWorkRecordCopy, RefusesAMissingSourceAndALagBeyondTheDealsLargest) {
  Deal d;
  CMO *c = d.c;
  EXPECT_EQ(deal_trap(c, [&] { cmo_cpymalloc_mbworkp(c, nullptr, nullptr, 0); }), CMO_JUMP_RUNTIME);
  EXPECT_STREQ(c->cmo_cmoerrp->cmoerr_errbuff, "CM_CPYMALLOC_MBWORKP:  old_mbworkp is NULL ");
  c->cmo_save_deal_cfa_loss_recov_lag = 3;
  MBWORK *from = work_with(c, 5, 1);
  MBWORK *to = work_with(c, 1, 1);
  double *before = to->w_vliquidate;
  EXPECT_EQ(deal_trap(c, [&] { cmo_cpymalloc_mbworkp(c, to, from, 0); }), CMO_JUMP_RUNTIME);
  EXPECT_EQ(to->w_vliquidate, before) << "stopped before any vector";
  for (MBWORK *w : {to, from})
    cmombwork_free(c, &w);
}

TEST(PoolWorkRecord, CountDrivenVectorsFollowTheCashFlowRecordsCounts) {
  Deal d;
  CMO *c = d.c;
  SizeHook hook(c);
  MB m{};
  m.mb_n_delayrec_frac = 2;
  m.mb_n_delinq_recov_frac = 4;
  MBWORK *w = work_with(c, 1, 2);
  double *same = w->w_vdelayrec_amt;
  cm_realloc_wp_vects(c, &m, w);
  EXPECT_EQ(w->w_vdelayrec_amt, same) << "equal counts are left alone";
  EXPECT_EQ(w->w_n_delinq_recov_frac, 4);
  EXPECT_EQ(hook.cells(w->w_vdelrec_servfee), 5);
  m.mb_n_delinq_recov_frac = 0;
  cm_realloc_wp_vects(c, &m, w);
  EXPECT_EQ(w->w_vdelrec_servfee, nullptr);
  cmombwork_free(c, &w);
}

/* ---- the no-activity mode ---- */

TEST(NoActivityMode, SetStopsEverythingButAmortisationAndRestoreGivesItBack) {
  Deal d;
  CMO *c = d.c;
  MB m{};
  m.mb_workp = mk<MBWORK>(c);
  MBWORK *w = m.mb_workp;
  w->w_has_pik_feature = 1;
  w->w_def_type = 3;
  w->w_def_rate = 0.2;
  w->w_prp_type = 70;
  w->w_prp_rate = 0.1;
  w->w_amort_start_age = 30;
  w->w_wala = 10;
  w->w_cur_per = 5;
  w->w_can_draw = 1;
  w->w_n_delinq_rates = 4;
  cm_save_mbworkp_mode(c, &m);
  cmo_set_mbworkp_noactivity_mode(c, w, 0);
  EXPECT_EQ(w->w_has_pik_feature, 2);
  EXPECT_EQ(w->w_def_type, 94);
  EXPECT_EQ(w->w_amort_start_age, 9999);
  EXPECT_EQ(w->w_prp_type, 0);
  EXPECT_EQ(w->w_prp_rate, 0);
  EXPECT_EQ(w->w_def_rate, 0);
  EXPECT_EQ(w->w_can_draw, 0);
  EXPECT_EQ(w->w_n_delinq_rates, 0);
  EXPECT_EQ(w->w_in_noactivity_mode, 1);
  ASSERT_EQ(deal_trap(c, [&] { cm_restore_mbworkp_mode(c, &m); }), 0) << c->cmo_cmoerrp->cmoerr_errbuff;
  EXPECT_EQ(w->w_amort_start_age, 30);
  EXPECT_EQ(w->w_has_pik_feature, 1);
  EXPECT_EQ(w->w_def_type, 3);
  EXPECT_EQ(w->w_def_rate, 0.2);
  EXPECT_EQ(w->w_prp_type, 70);
  EXPECT_EQ(w->w_can_draw, 1);
  EXPECT_EQ(w->w_n_delinq_rates, 4);
  EXPECT_EQ(w->w_in_noactivity_mode, 0);
  // A save inside a stretch keeps the real start age, not 9999.
  cmo_set_mbworkp_noactivity_mode(c, w, 0);
  cm_save_mbworkp_mode(c, &m);
  EXPECT_EQ(w->w_savemp->savem_amort_start_age, 30);
  // Call mode 1 lets amortisation go on.
  w->w_amort_start_age = 30;
  w->w_has_pik_feature = 1;
  cmo_set_mbworkp_noactivity_mode(c, w, 1);
  EXPECT_EQ(w->w_amort_start_age, 30);
  EXPECT_EQ(w->w_has_pik_feature, 1);
  cmombwork_free(c, &m.mb_workp);
}

TEST(NoActivityMode, RestoreWithoutSaveIsReportedAndAStartedAmortisationGetsItsPayment) {
  Deal d;
  CMO *c = d.c;
  MB m{};
  m.mb_workp = mk<MBWORK>(c);
  EXPECT_EQ(deal_trap(c, [&] { cm_restore_mbworkp_mode(c, &m); }), CMO_JUMP_RUNTIME);
  EXPECT_STREQ(c->cmo_cmoerrp->cmoerr_errbuff,
               "CM_RESTORE_MBWORKP_MODE: internal error: w_savemp is NULL(trying to restore without set) ");
  // Amortisation should have started (age 12 at period 2 of a loan aged 10):
  // a level loan of 1000 at 1 % a month with 9 periods left.
  MBWORK *w = m.mb_workp;
  w->w_amort_start_age = 12;
  w->w_wala = 10;
  w->w_cur_per = 2;
  w->w_prp_type = 70;
  w->w_amt_type = 1;
  w->w_ncoups = 10;
  w->w_cur_bal = 1000;
  w->w_gross_rate_face = 12;
  w->w_gross_rate_fracper = 0.01;
  w->w_surv_fac_accum = 1;
  cm_save_mbworkp_mode(c, &m);
  cmo_set_mbworkp_noactivity_mode(c, w, 0);
  ASSERT_EQ(deal_trap(c, [&] { cm_restore_mbworkp_mode(c, &m); }), 0) << c->cmo_cmoerrp->cmoerr_errbuff;
  EXPECT_NEAR(w->w_cur_pi, 1000 * 0.01 / (1 - std::pow(1.01, -9)), 1e-9);
  // Not yet started: the payment is left alone.
  w->w_cur_pi = 7;
  w->w_amort_start_age = 13;
  cm_save_mbworkp_mode(c, &m);
  ASSERT_EQ(deal_trap(c, [&] { cm_restore_mbworkp_mode(c, &m); }), 0);
  EXPECT_EQ(w->w_cur_pi, 7);
  cmombwork_free(c, &m.mb_workp);
}

TEST(NoActivityMode, RateVectorAppliesFromItsEndPeriodAndCompanionsReadTheUpRecord) {
  struct Case {
    int collatper;
    bool up;
    double value;  // w_prp_value after the restore; its rate is that CPR
    bool converted;
  } cases[] = {{5, false, -1, false}, {8, false, 18, true}, {9, false, 18, true}, {8, true, 54, true}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.collatper);
    Deal d;
    CMO *c = d.c;
    MB m{}, up{};
    double own[9], ups[9];
    for (int i = 0; i < 9; i++) {
      own[i] = 10 + i;
      ups[i] = 50 + i;
    }
    m.mb_vpreprates = own;
    up.mb_vpreprates = ups;
    if (k.up)
      m.mb_up_mbp = &up;
    MBWORK w{};
    w.w_prp_type = 12;
    w.w_nprepay_rates = 8;
    w.w_prp_value = -1;
    w.w_prp_rate = -1;
    w.w_wala_psa = 20;
    c->cmo_collatper = k.collatper;
    ASSERT_EQ(deal_trap(c, [&] { cm_restore_mbwork_prep(c, &m, &w); }), 0);
    EXPECT_EQ(w.w_prp_value, k.value);
    EXPECT_NEAR(w.w_prp_rate, k.converted ? 1 - std::pow(1 - k.value / 100, 1.0 / 12) : -1, 1e-15);
  }
}

TEST(NoActivityMode, FixedSpeedsAndDefaultVectorsAreConvertedForTheCollateralPeriod) {
  Deal d;
  CMO *c = d.c;
  MB m{};
  MBWORK w{};
  w.w_prp_type = 70;
  w.w_prp_value = 3;
  w.w_prp_rate = 0.5;
  w.w_wala_psa = 4;
  c->cmo_collatper = 2;
  // A fixed speed is kept outside payment-to-payment mode, and read as SMM in it.
  ASSERT_EQ(deal_trap(c, [&] { cm_restore_mbwork_prep(c, &m, &w); }), 0);
  EXPECT_EQ(w.w_prp_rate, 0.5);
  c->cmo_coll_1calcflow_fcn = [](OCMO *, int, void *) { return 0; };
  ASSERT_EQ(deal_trap(c, [&] { cm_restore_mbwork_prep(c, &m, &w); }), 0);
  EXPECT_NEAR(w.w_prp_rate, 0.03, 1e-17);
  EXPECT_EQ(w.w_prp_type, 70);
  // A CDR vector that applies gives its last cell as the period's rate.
  double cdr[3] = {0, 2, 6};
  m.mb_vlossrates = cdr;
  w.w_def_type = 12;
  w.w_nlossrates = 2;
  ASSERT_EQ(deal_trap(c, [&] { cm_restore_mbwork_loss(c, &m, &w); }), 0);
  EXPECT_EQ(w.w_def_value, 6);
  EXPECT_NEAR(w.w_def_rate, 1 - std::pow(0.94, 1.0 / 12), 1e-15);
}

TEST(NoActivityMode, SeverityVectorIsAPercentUnderMethodsZeroAndOne) {
  struct Case {
    int method;
    double severity;
  } cases[] = {{1, 0.35}, {0, 0.35}, {2, 35}};
  for (const Case &k : cases) {
    Deal d;
    CMO *c = d.c;
    MB m{};
    double sev[4] = {0, 0, 0, 35};
    m.mb_vseverity_rates = sev;
    MBWORK w{};
    w.w_n_vseverity_rates = 3;
    w.w_severity_method = k.method;
    c->cmo_collatper = 3;
    ASSERT_EQ(deal_trap(c, [&] { cm_restore_mbwork_loss(c, &m, &w); }), 0);
    EXPECT_DOUBLE_EQ(w.w_loss_severity, k.severity) << k.method;
  }
}

}  // namespace

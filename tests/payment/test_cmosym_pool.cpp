// The pool's rate and age as the collateral symbols read them, and the
// switch that runs part of a projection without activity: counts put
// aside, zeroed and given back, and index forecasts cut at the need date.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../deal/deal_fixture.h"
#include "payment/cmosym.h"

using namespace dealtest;

namespace {

struct PoolDeal : Deal {
  POOL_INFO pool{};
  MBWORK w{};
  MBWORK_ADDL a{};
  PoolDeal() {
    snprintf(pool.pi_pnum, sizeof pool.pi_pnum, "P1");
    w.w_gross_rate_face_um = -1e20;
  }
  double run_rate(int gross, int unmodified) { return cm_eval_pool_rate(c, &pool, nullptr, &w, gross, unmodified); }
};

TEST(PoolRate, RunModeFloorsTheReducedGrossRateBeforeTheFee) {
  struct Case {
    double gross, reduction, fee, applied, um;
    bool addl;
    int grossrate, unmodified;
    double want;
  } cases[] = {
      {3.0, 4.0, 0.5, 0, -1e20, true, 1, 0, 0},         // reduced below 0: floored
      {3.0, 4.0, 0.5, 0, -1e20, true, 0, 0, -0.5},      // the fee after the floor: negative net
      {7.0, 1.0, 0.5, 0, -1e20, true, 0, 0, 5.5},
      {7.0, 0.0, 0.5, 0, -1e20, false, 1, 0, 7.0},      // no additional record: no reduction
      {6.0, 0.0, 0.25, 1.5, -1e20, true, 1, 1, 7.5},    // before modification: plus the reduction applied
      {6.0, 0.0, 0.25, 1.5, 8.0, true, 1, 1, 8.0},      // the kept rate before modification wins
      {6.0, 0.0, 0.25, 1.5, -1e20, false, 0, 1, 5.75},  // no additional record: nothing applied
  };
  for (const Case &k : cases) {
    PoolDeal d;
    d.w.w_gross_rate_face = k.gross;
    d.w.w_serv_rate_face = k.fee;
    d.w.w_gross_rate_face_um = k.um;
    d.a.wad_int_reduce_rate = k.reduction;
    d.a.wad_ratemod_reduction_applied = k.applied;
    d.w.w_wadp = k.addl ? &d.a : nullptr;
    EXPECT_EQ(d.run_rate(k.grossrate, k.unmodified), k.want) << k.gross << " " << k.reduction << " " << k.unmodified;
  }
}

TEST(PoolRate, RunModeOfAChildTrancheIsTheLoanRecordsNetRate) {
  PoolDeal d;
  TopDeal kid;
  ASSERT_EQ(kid.setup("cdi_dir cdu_dir", "KID"), 0);
  d.pool.pi_endpad = kid.cmop;
  d.w.w_gross_rate_face = 9;
  d.w.w_cur_per = 2;
  MB mb{};
  double rates[4] = {0, 4.1, 4.2, 4.3};
  EXPECT_EQ(cm_eval_pool_rate(d.c, &d.pool, &mb, &d.w, 1, 0), 0);  // no vector: 0
  mb.mb_vnetrates = rates;
  EXPECT_EQ(cm_eval_pool_rate(d.c, &d.pool, &mb, &d.w, 1, 1), 4.2);
  // An unattached child marker is an ordinary pool here.
  d.pool.pi_endpad = d.pool.pi_pnum;
  EXPECT_EQ(cm_eval_pool_rate(d.c, &d.pool, &mb, &d.w, 1, 0), 9);
}

TEST(PoolRate, ParseModeFillsUnsetRatesFromTheFormulaOrZero) {
  PoolDeal d;
  d.pool.pi_netcoupon = -1e20;
  d.pool.pi_servfee = 0.25;
  EXPECT_EQ(cm_eval_pool_rate(d.c, &d.pool, nullptr, nullptr, 1, 0), 0.25);
  EXPECT_EQ(d.pool.pi_netcoupon, 0);  // stored
  d.pool.pi_netcoupon = 5;
  d.pool.pi_servfee = -1e20;
  EXPECT_EQ(cm_eval_pool_rate(d.c, &d.pool, nullptr, nullptr, 1, 0), 5);
  EXPECT_EQ(d.pool.pi_servfee, 0);
}

TEST(PoolRate, ParseModeBeforeModificationTakesTheUnmodifiedRecord) {
  PoolDeal d;
  CMO_PISERV_INFO serv{};
  POOL_INFO before{};
  d.pool.pi_servp = &serv;
  d.pool.pi_netcoupon = 4;
  d.pool.pi_servfee = 0.5;
  before.pi_netcoupon = 6;
  before.pi_servfee = 0.25;
  serv.cmpiserv_unmodified_pip = &before;
  EXPECT_EQ(cm_eval_pool_rate(d.c, &d.pool, nullptr, nullptr, 0, 1), 6 + 0.25 - 0.5);
  EXPECT_EQ(cm_eval_pool_rate(d.c, &d.pool, nullptr, nullptr, 1, 1), 6 + 0.25 - 0.5 + 0.5);
  before.pi_netcoupon = -1e20;  // unset: the current rate
  EXPECT_EQ(cm_eval_pool_rate(d.c, &d.pool, nullptr, nullptr, 0, 1), 4);
}

TEST(PoolAge, AgeAtTheDealsStart) {
  struct Case {
    int raw, since_issue;
    signed char gtpm_flag;
    int gtpm_term;
    char use_bv;
    signed char wac;
    int want, raw_after, issue_after;
  } cases[] = {
      {5, 9, 4, 3, 0, 0, 2, 5, 9},             // prefunded: less the prefunding term
      {-999, 9, 4, 3, 0, 0, -3, 0, 9},         // a missing age is stored as 0
      {5, 9, 0, 0, 1, 0, 9, 5, 9},             // book values: the age since issue
      {5, 9, 0, 0, 1, 1, 5, 5, 9},             // ... but not for a WAC coupon
      {5, -999, 0, 0, 1, 0, 0, 5, 0},          // missing age since issue stored as 0
  };
  for (const Case &k : cases) {
    PoolDeal d;
    d.c->cmo_collat_use_bv = k.use_bv;
    d.pool.pi_wala_raw = k.raw;
    d.pool.pi_age_since_issue = k.since_issue;
    d.pool.pi_gtpm_flag = k.gtpm_flag;
    d.pool.pi_gtpm_term = k.gtpm_term;
    d.pool.pi_coupon_is_wac = k.wac;
    EXPECT_EQ(cm_cur_age_at_pars(d.c, &d.pool), k.want) << k.raw << " " << (int)k.use_bv;
    EXPECT_EQ(d.pool.pi_wala_raw, k.raw_after);
    EXPECT_EQ(d.pool.pi_age_since_issue, k.issue_after);
  }
}

TEST(PoolAge, UnattachedChildTakesItsRawAgeUnshifted) {
  PoolDeal d;
  d.pool.pi_endpad = d.pool.pi_pnum;
  d.pool.pi_wala_raw = 7;
  d.pool.pi_gtpm_flag = 4;
  d.pool.pi_gtpm_term = 3;
  EXPECT_EQ(cm_cur_age_at_pars(d.c, &d.pool), 7);
}

TEST(PoolSymbols, ScheduledAmortisationKind) {
  const int yes[] = {7, 8, 9, 14, 21, 33, 83, 84, 145, 146};
  int n = 0;
  for (int s = -1; s < 300; s++)
    n += cm_loansym_scham_type(s);
  EXPECT_EQ(n, 10);
  for (int s : yes)
    EXPECT_EQ(cm_loansym_scham_type(s), 1) << s;
  EXPECT_EQ(cm_loansym_scham_type(62), 0);
}

TEST(PoolSymbols, PreModificationRatesOnlyWhileAModificationIsActive) {
  PoolDeal d;
  d.a.wad_ratemod_arm_premod_gross_rate_face = 7;
  d.a.wad_ratemod_arm_premod_serv_rate_face = 0.5;
  double r = -1;
  EXPECT_EQ(cm_eval_loan_arm_premod(d.c, &d.pool, &d.w, 181, &r), 0);  // no additional record
  d.w.w_wadp = &d.a;
  EXPECT_EQ(cm_eval_loan_arm_premod(d.c, &d.pool, &d.w, 181, &r), 0);  // not active
  d.a.wad_ratemod_active = 1;
  EXPECT_EQ(cm_eval_loan_arm_premod(d.c, &d.pool, &d.w, 64, &r), 0);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(cm_eval_loan_arm_premod(d.c, &d.pool, &d.w, 181, &r), 1);
  EXPECT_EQ(r, 7);
  EXPECT_EQ(cm_eval_loan_arm_premod(d.c, &d.pool, &d.w, 182, &r), 1);
  EXPECT_EQ(r, 6.5);
}

/* ---- no-activity switch ---- */

struct ActiveDeal : Deal {
  CFASSUM &cfa() { return c->cmo_assoc_ocmop->ocmo_cfassum; }
  double vect[4] = {1, 2, 3, 4};
  ActiveDeal() {
    CFASSUM &f = cfa();
    int n = 1;
    for (int *count : {&f.cfa_ratemod.cfaratemod_nrate, &f.cfa_int_reduce_nrate, &f.cfa_cash_reduce_nfrac,
                       &f.cfa_n_delinq_rates, &f.cfa_n_delinq_recov_frac, &f.cfa_draw_n_rates,
                       &f.cfa_non_performing_n_flags, &f.cfa_forb_recov.cfaforb_recov_nfrac,
                       &f.cfa_spserv_collect_nfrac})
      *count = n++;
    for (int i = 0; i < CFASSUM_N_CFADJ; i++) {
      f.cfa_v_cfadj[i].cfadj_nfrac = 20 + i;
      f.cfa_v_cfadj[i].cfadj_vfrac = vect;
    }
    f.cfa_int_reduce_vrate = vect;
    c->cmo_ndelinq_rates = 3;
    c->cmo_preptype = 13;
  }
};

bool all_counts_zero(CMO *c, const CFASSUM &f) {
  int sum = f.cfa_ratemod.cfaratemod_nrate + f.cfa_int_reduce_nrate + f.cfa_cash_reduce_nfrac + f.cfa_n_delinq_rates +
            f.cfa_n_delinq_recov_frac + f.cfa_draw_n_rates + f.cfa_non_performing_n_flags +
            f.cfa_forb_recov.cfaforb_recov_nfrac + f.cfa_spserv_collect_nfrac + c->cmo_ndelinq_rates + c->cmo_preptype;
  for (const CFASSUM_CFADJ &j : f.cfa_v_cfadj)
    sum += j.cfadj_nfrac;
  return sum == 0;
}

TEST(NoActivity, SwitchOffThenRestoreLeavesTheAssumptionsByteEqual) {
  ActiveDeal d;
  ASSERT_NE(d.c->cmo_assoc_ocmop, nullptr);
  std::vector<unsigned char> before(sizeof(CFASSUM));
  memcpy(before.data(), &d.cfa(), sizeof(CFASSUM));
  MB mb{};
  mb.mb_n_delinq_rates = 4;
  mb.mb_n_delinq_recov_frac = 5;
  mb.mb_preptype = 3;
  SAVE_CFASSUM_NO_ACTIVITY save{};
  MBWORK_SAVEM savem{};
  ASSERT_EQ(deal_trap(d.c, [&] { cmo_reset_assum_no_activity(d.c, &mb, 5, &save, &savem); }), 0) << d.top.msg();
  EXPECT_EQ(save.savecfa_in_use_flag, 1);
  EXPECT_TRUE(all_counts_zero(d.c, d.cfa()));
  EXPECT_EQ(mb.mb_n_delinq_rates + mb.mb_n_delinq_recov_frac + mb.mb_preptype, 0);
  EXPECT_EQ(d.cfa().cfa_int_reduce_vrate, d.vect);  // vectors are never touched
  ASSERT_EQ(deal_trap(d.c, [&] { cmo_reset_assum_no_activity(d.c, &mb, 2, &save, &savem); }), 0) << d.top.msg();
  EXPECT_EQ(memcmp(before.data(), &d.cfa(), sizeof(CFASSUM)), 0);
  EXPECT_EQ(save.savecfa_in_use_flag, 0);
  EXPECT_EQ(d.c->cmo_ndelinq_rates, 3);
  EXPECT_EQ(d.c->cmo_preptype, 13);
  EXPECT_EQ(mb.mb_n_delinq_rates, 4);
  EXPECT_EQ(mb.mb_n_delinq_recov_frac, 5);
  EXPECT_EQ(mb.mb_preptype, 3);
}

TEST(NoActivity, SwitchOffAloneKeepsNoCopyAndWithoutPoolLeavesThePool) {
  ActiveDeal d;
  MB mb{};
  mb.mb_preptype = 3;
  SAVE_CFASSUM_NO_ACTIVITY save{};
  ASSERT_EQ(deal_trap(d.c, [&] { cmo_reset_assum_no_activity(d.c, nullptr, 4, &save, nullptr); }), 0);
  EXPECT_TRUE(all_counts_zero(d.c, d.cfa()));
  EXPECT_EQ(mb.mb_preptype, 3);
  // A restore from a record that was never filled writes its zeros back, free or not.
  d.cfa().cfa_draw_n_rates = 9;
  ASSERT_EQ(deal_trap(d.c, [&] { cmo_reset_assum_no_activity(d.c, nullptr, 2, &save, nullptr); }), 0);
  EXPECT_EQ(d.cfa().cfa_draw_n_rates, 0);
}

TEST(NoActivity, ErrorPathRestoreSkipsWhileThreadsRun) {
  ActiveDeal d;
  SAVE_CFASSUM_NO_ACTIVITY save{};
  ASSERT_EQ(deal_trap(d.c, [&] { cmo_reset_assum_no_activity(d.c, nullptr, 5, &save, nullptr); }), 0);
  CMOTH_CTRL ctrl{};
  ctrl.cmoth_ctrl_active = 2;
  d.c->cmo_thread_ctrlp = &ctrl;
  ASSERT_EQ(deal_trap(d.c, [&] { cmo_reset_assum_no_activity(d.c, nullptr, 10, &save, nullptr); }), 0);
  EXPECT_EQ(save.savecfa_in_use_flag, 1);
  EXPECT_EQ(d.cfa().cfa_draw_n_rates, 0);
  d.c->cmo_thread_ctrlp = nullptr;
  ASSERT_EQ(deal_trap(d.c, [&] { cmo_reset_assum_no_activity(d.c, nullptr, 10, &save, nullptr); }), 0);
  EXPECT_EQ(save.savecfa_in_use_flag, 0);
  EXPECT_EQ(d.cfa().cfa_draw_n_rates, 6);
}

TEST(NoActivity, CopyLeavesTheInUseFlag) {
  ActiveDeal d;
  SAVE_CFASSUM_NO_ACTIVITY save{};
  save.savecfa_in_use_flag = 1;
  cmo_copy_cfassum_no_activity(d.c, &save);
  EXPECT_EQ(save.savecfa_in_use_flag, 1);
  EXPECT_EQ(save.savecfa_draw_n_rates, 6);
  EXPECT_EQ(save.savecfa_cfadj_nfrac[6], 26);
  EXPECT_EQ(save.savecfa_cmo_ndelinq_rates, 3);
  EXPECT_EQ(save.savecfa_cmo_preptype, 13);
}

/* ---- forecast trimming ---- */

struct ForecastDeal : Deal {
  CINDEX_FCAST fcast{};
  CMINDEX *index(int no) { return c->cmo_vindex_info[no]; }
  ForecastDeal() {
    for (int i = 0; i <= c->cmo_max_n_index_info; i++)
      if (index(i))
        index(i)->cmi_referenced = 0;
    index(1)->cmi_referenced = 1;
    index(1)->cmi_index_fcastp = &fcast;
    index(2)->cmi_index_fcastp = &fcast;  // not referenced
    c->cmo_curper_anchor_date = 20231225;
    c->cmo_idx_need_date = 20240125;
    c->cmo_latest_idx_curper = 600;  // the need date lies before it
  }
  int limit(int no) { return index(no)->cmi_index_dfcast.dcinf_trimmed_dv_n_vals; }
  void trim(int mode, int pv) {
    ASSERT_EQ(deal_trap(c, [&] { cmo_trim_forecast_vects(c, mode, pv); }), 0) << top.msg();
  }
};

TEST(ForecastTrim, NeedDateBeforeTheLatestIndexPeriod) {
  for (char vindex0 : {0, 1}) {
    ForecastDeal d;
    ASSERT_NE(d.c->cmo_vindex_info, nullptr);
    d.c->cmo_use_vindex0 = vindex0;
    d.trim(0, 0);
    EXPECT_EQ(d.limit(1), vindex0 ? 1 : 2);
    EXPECT_EQ(d.limit(2), 0);  // not referenced: left alone
    d.trim(1, 0);
    EXPECT_EQ(d.limit(1), 0);
  }
}

TEST(ForecastTrim, PresentValueClassSlotNestsWithThePlainSlot) {
  ForecastDeal d;
  d.index(1)->cmi_index_dfcast.dcinf_trimmed_dv_n_vals = 9;
  d.trim(0, 1);
  EXPECT_EQ(d.limit(1), 2);
  d.index(1)->cmi_index_dfcast.dcinf_trimmed_dv_n_vals = 5;  // a limit set in between
  d.trim(0, 0);
  d.trim(1, 0);
  EXPECT_EQ(d.limit(1), 5);  // the plain restore gives back what it found
  d.trim(1, 1);
  EXPECT_EQ(d.limit(1), 9);  // the class restore, what was before both
}

TEST(ForecastTrim, DatedForecastsStopAtTheLastValueUpToTheNeedDate) {
  struct Case {
    long need;
    int want;
  } cases[] = {{20240215, 2}, {20240301, 3}, {20250101, 3}};
  for (const Case &k : cases) {
    ForecastDeal d;
    long dates[3] = {20240101, 20240201, 20240301};
    double vals[3] = {1, 2, 3};
    DATES_VALS dv{dates, vals, 3};
    d.fcast.cinf_dates_valsp = &dv;
    d.fcast.cinf_index_fcast_method = 2;
    d.c->cmo_first_index_forecast_date = 20240101;
    d.c->cmo_idx_need_date = k.need;
    d.trim(0, 0);
    EXPECT_EQ(d.limit(1), k.want) << k.need;
  }
}

}  // namespace

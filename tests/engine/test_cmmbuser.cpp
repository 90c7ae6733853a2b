// Accrual days and rate fractions of a loan period, servicing fractions,
// the loan-level hook's frame, scenario vectors, rate modifications and
// benefit-program reductions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "../payment/formula_fixture.h"
#include "engine/cmmbuser.h"

namespace {

struct LoanDeal : FormulaDeal {
  void SetUp() override {
    FormulaDeal::SetUp();
    cmop->cmo_xinfo.xi_collat_determ_dd = 31;  // no month shift for the pay day
    cmop->cmo_start_gc_fdate = 20240125;
  }
  int days(long paydate, int method, int pay_dd = 0) {
    int d = -1;
    EXPECT_EQ(trap([&] { d = cm_calc_mb_accrual_days_3(cmop, paydate, (char)method, nullptr, pay_dd, 0, 1, 0, 0); }),
              0)
        << msg();
    return d;
  }
  double frac(DAYCOUNT *dc, long paydate, double rate, double forced = 0, double *a = nullptr, double *p = nullptr,
              MBWORK *wp = nullptr, double trunc = -1) {
    double f = -1;
    EXPECT_EQ(trap([&] {
                f = cm_calc_mb_rate_fracper(cmop, &pool, wp, paydate, 10, dc, nullptr, 0, forced, 0, rate, 1.0 / 1200,
                                            a, p, trunc);
              }),
              0)
        << msg();
    return f;
  }
  POOL_INFO pool{};
};

TEST_F(LoanDeal, MonthlyAccrualDaysByMethod) {
  struct Case {
    long paydate;
    int method, pay_dd, want;
  } cases[] = {
      {20240315, 1, 0, 29},   // ACTUAL360: February 2024 has 29 days
      {20240315, 5, 0, 28},   // ACTUALCY360 leaves February 29 out
      {20240315, 0, 0, 30},   // 30360
      {20240315, 4, 0, 30},   // 30365
      {20240430, 2, 31, 30},  // pay day 31 ending April: max(0, 31 - 31) + min(31, 30)
      {20230228, 1, 30, 29},  // pay day 30 ending in a 28-day February
      {20240331, 3, 0, 31},   // a day past 28: 0 + 31
  };
  for (const Case &k : cases)
    EXPECT_EQ(days(k.paydate, k.method, k.pay_dd), k.want) << k.paydate << " method " << k.method;
}

// Accrual from the group's first-accrual date shortens the first periods:
// ACTUAL360, paid 2024-03-15, the ordinary period is 29 days.
TEST_F(LoanDeal, FirstAccrualFromDateForcesTheDays) {
  CMO__GROUP *g0 = cm_setup_group(cmop, 0);
  cmop->cmo_max_first_collat_accrual = 6;
  cmop->cmo_apply_startper_to_monthly_loan_accrual = 1;
  cmop->cmo_startper = 1;
  g0->group_first_collat_accrual = 6;
  DAYCOUNT dc{};
  dc.dc_method = 1;
  struct Case {
    long from;
    double days;
  } cases[] = {
      {20240301, 14},     // from the first of March
      {20240210, 29},     // before the period's start: the whole period
      {20240401, 1e-20},  // after the pay date: practically nothing
  };
  for (const Case &k : cases) {
    g0->group_first_collat_accrual_from_date = k.from;
    double a = 0, p = 0;
    const double f = frac(&dc, 20240315, 6, 0, &a, &p);
    EXPECT_EQ(a, k.days) << k.from;
    EXPECT_EQ(p, 29) << k.from;
    EXPECT_DOUBLE_EQ(f, 6 * (1.0 / 1200) * (k.days / 30)) << k.from;
  }
  cmop->cmo_startper = 4;  // past the first periods: the ordinary days
  double a = 0;
  frac(&dc, 20240315, 6, 0, &a);
  EXPECT_EQ(a, 29);
}

TEST_F(LoanDeal, AccrualEndDateAndBadMethod) {
  cmop->cmo_xinfo.xi_collat_determ_dd = 15;
  EXPECT_EQ(cm_calc_mb_accrual_enddate(cmop, 20240310, 25, 0), 20240225);  // pay day after the determination day
  EXPECT_EQ(cm_calc_mb_accrual_enddate(cmop, 20240310, 0, 0), 20240310);   // no pay day: no shift
  EXPECT_EQ(cm_calc_mb_accrual_enddate(cmop, 0, 0, 2), 20231125);          // the projection's start, lagged
  EXPECT_NE(trap([&] { cm_calc_mb_accrual_days_3(cmop, 20240315, 9, nullptr, 0, 0, 1, 0, 0); }), 0);
  EXPECT_EQ(msg(), "CMO_CALC_MB_ACCRUAL_DAYS: A bad daycount (9)");
}

TEST_F(LoanDeal, ShortcutIsTheRateTimesTheFactorBitForBit) {
  double a = 0, p = 0;
  EXPECT_EQ(frac(nullptr, 20240315, 8.125, 0, &a, &p), 8.125 * (1.0 / 1200));
  EXPECT_EQ(a, 30);
  EXPECT_EQ(p, 30);
  MBWORK w{};
  w.w_truncate_first_payment = 0x21;
  EXPECT_EQ(frac(nullptr, 20240315, 6, 31, &a, &p, &w), 6 * (1.0 / 1200) * (31.0 / 30));
  EXPECT_EQ(a, 31);
  EXPECT_EQ(p, 30);
  EXPECT_EQ(w.w_truncate_first_payment, 0x01);  // only the truncation mark is cleared
}

TEST_F(LoanDeal, DayCountFractions) {
  DAYCOUNT act365{};
  act365.dc_method = 2;
  double a = 0, p = 0;
  // April 1: the accrual period is the 31 days of March.
  EXPECT_NEAR(frac(&act365, 20240401, 6, 0, &a, &p), 0.0050958904, 5e-11);
  EXPECT_NEAR(frac(&act365, 20240401, 6), 6.0 / 100 * 31 / 365, 1e-15);
  EXPECT_EQ(a, 31);
  DAYCOUNT bond = act365;
  bond.dc_coupon_method = 1;
  EXPECT_EQ(frac(&bond, 20240401, 6, 0, &a, &p), 6 * (1.0 / 1200));
  EXPECT_EQ(a, 31);
  DAYCOUNT bad{};
  bad.dc_method = 9;
  EXPECT_NE(trap([&] { cm_calc_mb_rate_fracper(cmop, &pool, nullptr, 20240401, 1, &bad, nullptr, 0, 0, 0, 6,
                                               1.0 / 1200, nullptr, nullptr, -1); }),
            0);
  EXPECT_EQ(msg(), "CM_CALC_MB_RATE_FRACPER: A bad daycount (9)");
  // A first-period truncation cuts the fraction and the days and marks it.
  MBWORK w{};
  const double full = frac(&act365, 20240401, 6);
  EXPECT_EQ(frac(&act365, 20240401, 6, 0, &a, nullptr, &w, 0.5), full * 0.5);
  EXPECT_EQ(a, 15.5);
  EXPECT_EQ(w.w_truncate_first_payment & 0x20, 0x20);
}

TEST_F(LoanDeal, ServicingFormulaAndMasterServicing) {
  Formula f(compile("0.25"));
  ASSERT_NE(f.h, nullptr) << msg();
  CMO_PISERV_INFO serv{};
  serv.cmpiserv_expr_servfee = f.h;
  serv.cmpiserv_mastserv_rate = 0.1;
  serv.cmpiserv_trustee_rate = -0.05;  // an additional servicing fee of 0.1 - 0.05
  pool.pi_servp = &serv;
  MB mb{};
  MBWORK w{};
  mb.mb_workp = &w;
  w.w_gross_rate_face = 6;
  ASSERT_EQ(trap([&] { cm_calc_gross_serv_fracpers(cmop, &pool, &mb, 20240401, 10, 5, 0, 0, 0); }), 0) << msg();
  pool.pi_servp = nullptr;
  EXPECT_NEAR(w.w_serv_rate_fracper, 0.2 / 1200 + 0.1 / 1200, 1e-16);
  EXPECT_NEAR(w.w_serv_rate_face, 0.3, 1e-15);
  EXPECT_EQ(w.w_gross_rate_fracper, 6 * (1.0 / 1200));
  EXPECT_EQ(w.w_special_serv_rate_fracper, 0);
}

TEST_F(LoanDeal, NoActivityPeriods) {
  CMO_PISERV_INFO serv{};
  pool.pi_servp = &serv;
  MBWORK w{};
  serv.cmpiserv_nmon_till_nextpay = 3;
  serv.cmpiserv_nmon_no_activity = 5;
  EXPECT_EQ(cm_pip_last_no_activity_per(cmop, &pool, &w), 5);
  serv.cmpiserv_nmon_no_activity = 1;
  EXPECT_EQ(cm_pip_last_no_activity_per(cmop, &pool, &w), 2);
  pool.pi_servp = nullptr;
  EXPECT_EQ(cm_pip_last_no_activity_per(cmop, &pool, &w), 0);
}

/* ---- the hook's frame ---- */

struct Hook : LoanDeal {
  MB mb{};
  MBWORK w{};
  void SetUp() override {
    LoanDeal::SetUp();
    mb.mb_workp = &w;
    w.w_cur_per = 3;
    w.w_user_1per_fcn_curdate = 20240425;
    cmop->cmo_startper = 2;
    cmop->cmo_collatper = 7;
    cmop->cmo_curper = 8;
    cmop->cmo_cur_paydate = 20250125;
  }
  void TearDown() override {
    if (w.w_wadp)
      cm_free_wadp(cmop, &w.w_wadp, 0);
    LoanDeal::TearDown();
  }
  // The message without the run's time stamp.
  std::string step(int n) {
    if (!trap([&] { cm_mb_user_1per_fcn(cmop, &pool, &mb, n, nullptr); }))
      return "";
    const std::string m = msg();
    return m.substr(0, m.find(", (at time"));
  }
  void expect_period_back() {
    EXPECT_EQ(cmop->cmo_collatper, 7);
    EXPECT_EQ(cmop->cmo_curper, 8);
    EXPECT_EQ(cmop->cmo_cur_paydate, 20250125);
  }
};

TEST_F(Hook, BadStepsStopTheRunAndThePeriodIsBack) {
  EXPECT_EQ(step(36), "CM_MB_USER_1PER_FCN: bad step (36)");
  expect_period_back();
  EXPECT_EQ(step(-1), "CM_MB_USER_1PER_FCN: bad step (-1)");
  expect_period_back();
}

TEST_F(Hook, EveryStepLeavesThePeriodFieldsAsTheyWere) {
  for (int s : {0, 1, 13, 35}) {
    EXPECT_EQ(step(s), "not yet supported: loan-level models (step " + std::to_string(s) + ")");
    expect_period_back();
  }
  ASSERT_NE(w.w_wadp, nullptr);  // step 0 made the additional record
  EXPECT_EQ(w.w_wadp->wad_trade_surv_fac, 1);
}

TEST_F(LoanDeal, ScenarioVectorsAfterTheOffset) {
  const double v[] = {0, 10, 20, 30};
  cmop->cmo_assum_vect_offset = 0;
  EXPECT_EQ(cm_mb_user_assum_vect_val(cmop, v, 3, 5), 30);
  EXPECT_EQ(cm_mb_user_assum_vect_val(cmop, v, 3, 2), 20);
  cmop->cmo_assum_vect_offset = -2;
  EXPECT_EQ(cm_mb_user_assum_vect_val(cmop, v, 3, 1), 10);
  // An empty vector is no assumption, not its cell 0 or a cell past it.
  EXPECT_EQ(cm_mb_user_assum_vect_val(cmop, v, 0, 1), 0);
  EXPECT_EQ(cm_mb_user_assum_vect_val(cmop, v, -1, 1), 0);
  EXPECT_EQ(cm_mb_user_assum_vect_val(cmop, nullptr, 3, 1), 0);
}

TEST_F(LoanDeal, DayCountMethodAtAge) {
  int methods[] = {0, 1, 2, 5};
  DAYCOUNT dc{};
  dc.dc_method = 7;
  dc.dc_n_methods = 3;
  dc.dc_vmethods = methods;
  EXPECT_EQ(cm_mb_user_daycount_method(&dc, 2), 2);
  EXPECT_EQ(cm_mb_user_daycount_method(&dc, 9), 5);
  EXPECT_EQ(cm_mb_user_daycount_method(&dc, -1), 0);
  EXPECT_EQ(cm_mb_user_daycount_method(nullptr, 2), 0);
}

/* ---- rate modifications and benefit programs ---- */

TEST_F(LoanDeal, BenefitProgramCutIsBoundByTheGrossRateAndComesBack) {
  CMOBP bp{};
  bp.cmobp_amount = 2;
  CMOBP *programs[] = {&bp, nullptr};
  LOAN_BP_INFO info{};
  info.loanbp_v_benefit_programs = programs;
  MBWORK w{};
  w.w_gross_rate_face = 1.5;
  MBWORK_ADDL *wad = cm_alloc_wadp(cmop);
  int recast = -1;
  EXPECT_EQ(cm_update_bp_ratered(cmop, &pool, &w, wad, 10, &info, &recast), 1);
  EXPECT_EQ(w.w_gross_rate_face, 0);
  EXPECT_EQ(wad->wad_bp_ratered_applied, 1.5);
  EXPECT_EQ(wad->wad_bp_ratered_face, 2);
  EXPECT_EQ(recast, 0);
  bp.cmobp_amount = 0;
  EXPECT_EQ(cm_update_bp_ratered(cmop, &pool, &w, wad, 10, &info, &recast), 1);
  EXPECT_EQ(w.w_gross_rate_face, 1.5);
  EXPECT_EQ(wad->wad_bp_ratered_applied, 0);
  bp.cmobp_start_nmon = 20;  // not started yet: nothing changes
  bp.cmobp_amount = 1;
  EXPECT_EQ(cm_update_bp_ratered(cmop, &pool, &w, wad, 10, &info, &recast), 0);
  cm_free_wadp(cmop, &wad, 0);
}

TEST_F(LoanDeal, RateModificationChain) {
  MBWORK_ADDL *wad = cm_alloc_wadp(cmop);
  double rates[] = {0, 1.25, 1.5};
  CFASSUM_RATEMOD all{255, 1, 0, 2, rates}, others{2, 3, 1, 2, rates}, empty{255, 2, 1, 0, rates};
  WAD_RATEMOD *e = nullptr;
  ASSERT_EQ(trap([&] {
              e = cm_setup_wad_ratemod(cmop, &pool, wad, nullptr, 2, &all);
              e = cm_setup_wad_ratemod(cmop, &pool, wad, e, 1, &others);
              e = cm_setup_wad_ratemod(cmop, &pool, wad, e, 1, &empty);
            }),
            0)
      << msg();
  EXPECT_EQ(wad->wad_ratemod.wadratemod_value, 1.5);
  WAD_RATEMOD *second = wad->wad_ratemod.wadratemod_next;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->wadratemod_value, 1.25);  // no loan data: the loan is of class 2
  EXPECT_EQ(wad->wad_ratemod_applyto, 2);
  EXPECT_EQ(second->wadratemod_next->wadratemod_method, 2);
  EXPECT_EQ(second->wadratemod_next->wadratemod_value, -999);  // an empty vector modifies nothing
  // A later period with one element ends the chain behind it.
  EXPECT_EQ(cm_setup_wad_ratemod(cmop, &pool, wad, nullptr, 1, &all), &wad->wad_ratemod);
  EXPECT_EQ(cm_setup_wad_ratemod(cmop, &pool, wad, &wad->wad_ratemod, 1, nullptr), nullptr);
  EXPECT_EQ(second->wadratemod_method, (int8_t)255);
  EXPECT_EQ(second->wadratemod_value, -999);
  cm_free_wadp(cmop, &wad, 0);
}

TEST_F(LoanDeal, LoansWithUnknownModificationTerms) {
  LOANATTR la{};
  LOANDATA yes{};
  // The item's name is kept to the 20 characters its record holds.
  memcpy(yes.loandata_name, "MOD_TERMS_UNKNOWN_RATE", sizeof yes.loandata_name - 1);
  char y[] = "Y", full[] = "YES";
  yes.loandata_strval = y;
  la.loanattr_loandatap = &yes;
  pool.pi_loanattrp = &la;
  EXPECT_EQ(cm_pool_ratemod_applyto(cmop, &pool), 1);
  yes.loandata_strval = full;
  EXPECT_EQ(cm_pool_ratemod_applyto(cmop, &pool), 2);
  pool.pi_loanattrp = nullptr;
  ASSERT_EQ(trap([&] { cm_init_cmo_default_ARM_PREMOD_WAC_ratemodp(cmop); }), 0);
  const CFASSUM_RATEMOD *d = cmop->cmo_default_ARM_PREMOD_WAC_ratemodp;
  EXPECT_EQ(d->cfaratemod_applyto, 255);
  EXPECT_EQ(d->cfaratemod_method, 2);
  EXPECT_EQ(d->cfaratemod_ratebasis, 1);
  EXPECT_EQ(d->cfaratemod_vrate[1], -998);
}

}  // namespace

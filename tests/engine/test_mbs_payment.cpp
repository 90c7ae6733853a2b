// Scheduled payments of a loan: the level payment, the zero-interest part,
// the period's payment by amortisation kind, payment months and the
// remaining term.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/mbs.h"

namespace {

struct HookLogSteps {
  std::vector<int> steps;
};

int record_step(void *arga, void *, MB *, int step, void *slotp) {
  static_cast<HookLogSteps *>(arga)->steps.push_back(step);
  EXPECT_EQ(slotp, nullptr);
  return 0;
}

// A monthly level-paying loan positioned on its first period.
MBWORK level_loan(double bal, double face, int ncoups) {
  MBWORK w{};
  w.w_cur_per = 1;
  w.w_ncoups = (int16_t)ncoups;
  w.w_cur_bal = bal;
  w.w_gross_rate_face = face;
  w.w_gross_rate_fracper = face / 1200;
  w.w_amt_type = 1;
  w.w_surv_fac_accum = 1;
  return w;
}

TEST(LevelPayment, AnnuityOnWholeAndFractionalTerms) {
  const double r = 8.125 / 1200;
  // Integer term: the textbook mortgage payment.
  EXPECT_NEAR(cmbs_calc_level_pmt(nullptr, 400000000, r, 357, 357), 2975868.24, 0.005);
  // No integer term: the same payment through the real-valued power.
  EXPECT_NEAR(cmbs_calc_level_pmt(nullptr, 400000000, r, 357, 0), 2975868.24, 0.005);
  // A rate that wipes out the balance pays nothing.
  EXPECT_EQ(cmbs_calc_level_pmt(nullptr, 1000, -1, 10, 10), 0);
  EXPECT_EQ(cmbs_calc_level_pmt(nullptr, 1000, -1.5, 10, 10), 0);
}

TEST(LevelPayment, NearZeroRatesUseTheLinearForm) {
  struct Case {
    double b, r, n;
  } cases[] = {{1200, 0, 12}, {1000, 0, 7.5}, {400000000, 1e-11, 357}, {5000, -5e-11, 60}};
  for (const Case &c : cases) {
    // First-order annuity: exact to the last bits here, where the annuity
    // formula itself loses about six digits.
    const double want = c.b / c.n * (1 + (c.n + 1) / 2 * c.r);
    EXPECT_NEAR(cmbs_calc_level_pmt(nullptr, c.b, c.r, c.n, (int)c.n), want, std::fabs(want) * 1e-14)
        << c.b << " at " << c.r;
  }
  EXPECT_EQ(cmbs_calc_level_pmt(nullptr, 1200, 0, 12, 12), 100);
}

TEST(ZeroInterestPart, FractionalTermWeighsTheTwoWholeTerms) {
  MBWORK w{};
  const double b = 10000, z = 2500, r = 0.01;
  const double p12 = cmbs_calc_level_pmt_with_deferint(&w, b, z, r, 12, 12, 0);
  const double p13 = cmbs_calc_level_pmt_with_deferint(&w, b, z, r, 13, 13, 0);
  EXPECT_GT(p12, p13);
  EXPECT_NEAR(cmbs_calc_level_pmt_with_deferint(&w, b, z, r, 12.4, 0, 0), 0.4 * p12 + 0.6 * p13, 1e-9);
  EXPECT_LT(p12, b);
}

TEST(ZeroInterestPart, RepaymentModes) {
  MBWORK w{};
  w.w_cur_per = 2;
  double sched[] = {0, 0.5, 0.25, 0.125};
  w.w_deferint_info.w_deferint_repay_vsched = sched;
  w.w_deferint_info.w_deferint_repay_nsched = 4;
  const double b = 10000, z = 2000, r = 0.005;
  const double lp = cmbs_calc_level_pmt(&w, b - z, r, 24, 24);
  struct Case {
    int mode;
    double want;
  } cases[] = {{1, lp + z / 24}, {2, lp + z / 24}, {3, lp}, {4, lp + z * 0.25}};
  for (const Case &c : cases)
    EXPECT_NEAR(cmbs_calc_level_pmt_with_deferint(&w, b, z, r, 24, 24, c.mode), c.want, 1e-9) << "mode " << c.mode;
  // Nothing bears interest: straight repayment; no term: nothing.
  EXPECT_EQ(cmbs_calc_level_pmt_with_deferint(&w, 900, 900, r, 9, 9, 0), 100);
  EXPECT_EQ(cmbs_calc_level_pmt_with_deferint(&w, 900, 100, r, 0, 0, 0), 0);
  // The schedule value: period 0 counts as 1, past the schedule 1.
  EXPECT_EQ(cmbs_deferint_repay_sched_val(&w, 0), 0.5);
  EXPECT_EQ(cmbs_deferint_repay_sched_val(&w, 4), 1);
}

TEST(SacPayment, LevelAcrossTheSacPeriodAndAfter) {
  MBWORK w{};
  const double b = 10000, r = 0.01;
  const int n = 24, s = 6;
  const double p = cmbs_calc_level_pmt_with_sac(&w, b, 0, r, n, n, s, 0);
  // Run the loan: during SAC the payment reduces the interest-bearing part
  // and the interest accrues, uncompounded, into the zero-interest part.
  double i = b, z = 0;
  for (int k = 0; k < s; k++) {
    z += i * r;
    i -= p;
  }
  const double after = cmbs_calc_level_pmt_with_deferint(&w, i + z, z, r, n - s, n - s, 0);
  EXPECT_NEAR(after, p, p * 1e-6);
  // Modes 2 to 4 never take the special period.
  EXPECT_EQ(cmbs_calc_level_pmt_with_sac(&w, b, 100, r, n, n, s, 3),
            cmbs_calc_level_pmt_with_deferint(&w, b, 100, r, n, n, 3));
}

TEST(ScheduledPayment, LevelLoanAndForcedTerms) {
  MBWORK w = level_loan(400000000, 8.125, 357);
  EXPECT_NEAR(cmbs__calc_pi_more(&w, -9999, 0, 0, 0), 2975868.24, 0.005);
  const double interest = 400000000 * 8.125 / 1200;
  // Interest only: forced 9999, no amortisation, or amortisation not started.
  EXPECT_DOUBLE_EQ(cmbs__calc_pi_more(&w, -9999, 0, 0, 9999), interest);
  EXPECT_DOUBLE_EQ(cmbs__calc_pi_more(&w, -9999, 0, 1, 0), interest);
  MBWORK late = w;
  late.w_amort_start_age = 13;
  EXPECT_DOUBLE_EQ(cmbs__calc_pi_more(&late, -9999, 0, 0, 0), interest);
  // A forced term of 6 months on a quarterly-amortising loan is 2 payments.
  MBWORK q = level_loan(1000, 12, 120);
  q.w_amort_freqmon = 3;
  const double r3 = 3 * 0.01;
  EXPECT_NEAR(cmbs__calc_pi_more(&q, -9999, 0, 0, 6), cmbs_calc_level_pmt(&q, 1000, r3, 2, 2), 1e-9);
  // Past the term nothing is due.
  MBWORK over = level_loan(1000, 12, 10);
  over.w_cur_per = 11;
  EXPECT_EQ(cmbs__calc_pi_more(&over, -9999, 0, 0, 0), 0);
}

TEST(ScheduledPayment, NextRateAndMinimumPaymentFraction) {
  MBWORK w = level_loan(100000, 6, 360);
  MBWORK_ADDL wad{};
  wad.wad_next_gross_rate_face = 9;
  w.w_wadp = &wad;
  const double at_next = cmbs_calc_level_pmt(&w, 100000, 9.0 / 1200, 360, 360);
  const double got = cmbs__calc_pi_more(&w, -9999, 0, 0, 0);
  EXPECT_NEAR(wad.wad_next_pi_pay, at_next, 1e-8);
  EXPECT_NEAR(got, at_next + 100000 * (6.0 - 9.0) / 1200, 1e-8);
  MBWORK arm = level_loan(100000, 6, 360);
  arm.w_amt_type = 2;
  arm.w_arm_minpmt_frac = 0.75;
  EXPECT_NEAR(cmbs__calc_pi_more(&arm, -9999, 0, 0, 0), 0.75 * cmbs_calc_level_pmt(&arm, 100000, 0.005, 360, 360),
              1e-9);
}

TEST(ScheduledPayment, SchedulesAndOtherKinds) {
  double sched[] = {0, 10, 20, 30};
  struct Case {
    const char *what;
    int kind, per, special;
    double want;
  } cases[] = {
      // Interest 1000 x 1% = 10.
      {"principal schedule", 5, 2, 0, 10 + 20},
      {"principal schedule past its end pays off", 5, 4, 0, 10 + 1000 + 7 + 1e-10},
      {"schedule kind 2 at its last cell", 5, 3, 2, 10 + 30},
      {"schedule kind 2 past its end", 5, 4, 2, 10},
      {"payment schedule", 9, 1, 0, 10},
      {"payment schedule past its end", 9, 3, 0, 1000 + 7 + 1e-10},
      {"straight-line principal", 10, 1, 0, 1000.0 / 10 + 10},
      {"no payment", 19, 1, 0, 0},
  };
  for (const Case &c : cases) {
    MBWORK w = level_loan(1000, 12, 10);
    w.w_amt_type = (uint8_t)c.kind;
    w.w_cur_per = (int16_t)c.per;
    w.w_ncoups = (int16_t)(9 + c.per);
    w.w_sched_special = (int8_t)c.special;
    w.w_amort_vsched = sched;
    w.w_amort_nsched = 3;
    EXPECT_NEAR(cmbs__calc_pi_more(&w, -9999, 7, 0, 0), c.want, 1e-9) << c.what;
  }
  // Constant payment: never below the interest without negative amortisation.
  MBWORK c = level_loan(1000, 12, 10);
  c.w_amt_type = 15;
  c.w_init_payment = 4;
  EXPECT_EQ(cmbs__calc_pi_more(&c, -9999, 0, 0, 0), 10);
  c.w_can_negam = 1;
  EXPECT_EQ(cmbs__calc_pi_more(&c, -9999, 0, 0, 0), 4);
}

TEST(ScheduledPayment, InterestScheduleByAge) {
  double vsched[] = {0, 9999999, 20013, 50100.5, 40012};
  struct Case {
    int per;
    double want;
  } cases[] = {
      {1, 10},                                                  // interest only
      {2, cmbs_calc_level_pmt(nullptr, 1000, 0.01, 12, 12)},    // level to age 13
      {3, 5000},                                                // constant 0.5 x 10000
      {4, 10 + 1000 * 12.0 / 1200},                             // 12 % of the original
      {9, 10 + 1000 * 12.0 / 1200},                             // past the schedule: last cell
  };
  for (const Case &c : cases) {
    MBWORK w = level_loan(1000, 12, 360);
    w.w_cur_per = (int16_t)c.per;
    w.w_origbalance = 1000;
    w.w_sched_special = 1;
    w.w_interest_vsched = vsched;
    w.w_interest_nsched = 4;
    EXPECT_NEAR(cmbs__calc_pi_more(&w, -9999, 0, 0, 0), c.want, 1e-9) << "period " << c.per;
  }
}

TEST(ScheduledPayment, PaymentAtAmortisationStart) {
  MBWORK w = level_loan(1000, 12, 10);
  w.w_int_type = 1;
  w.w_surv_fac_accum = 0.5;
  w.w_init_payment = 50;
  cmbs_recalc_pi_at_amort_start_age(&w);
  EXPECT_EQ(w.w_cur_pi, 25);
  w.w_init_payment = 0;
  cmbs_recalc_pi_at_amort_start_age(&w);
  const double pmt = cmbs_calc_level_pmt(&w, 1000, 0.01, 10, 10);
  EXPECT_NEAR(w.w_cur_pi, pmt, 1e-9);
  EXPECT_NEAR(w.w_calc_init_payment, pmt / 0.5, 1e-9);
}

TEST(GraduatedPayment, RisingPaymentsPayTheLoanOff) {
  MB m{};
  m.mb_gpm_term = 24;
  m.mb_gpm_rise = 7.5;
  MBWORK w = level_loan(250000, 9, 360);
  const double first = mbs_calc_gpm_pi(&m, &w);
  EXPECT_EQ(w.w_cur_per, 1);
  EXPECT_EQ(w.w_cur_bal, 250000);
  // Pay it, rising 7.5 % after 12 and after 24 months, then level.
  const double r = 9.0 / 1200, g = 1.075;
  double bal = 250000;
  for (int t = 1; t <= 360; t++)
    bal = bal * (1 + r) - first * std::pow(g, std::min((t - 1) / 12, 2));
  EXPECT_NEAR(bal, 0, 1e-4);
  // Graduation over: the level payment at the end of graduation, scaled.
  w.w_cur_per = 30;
  w.w_cur_bal = 200000;
  const double k_pmt = cmbs_calc_level_pmt(&w, 1e9, r, 336, 336);
  EXPECT_NEAR(mbs_calc_gpm_pi(&m, &w), k_pmt * 200000 / 1e9, 1e-6);
}

TEST(TieredPayment, InitialCouponWithoutRiseIsTheLevelPayment) {
  MB m{};
  m.mb_tpm_init_netcoup = 8.5;
  HookLogSteps log;
  MBWORK w = level_loan(0, 9, 360);
  w.w_serv_rate_face = 0.5;
  w.w_user_1per_fcn = record_step;
  w.w_user_1per_fcn_arga = &log;
  const double r = 9.0 / 1200;
  const double p = cmbs_calc_level_pmt(&w, 1e9, r, 360, 360);
  w.w_cur_bal = 1e9 - (p - r * 1e9);  // after its first period
  EXPECT_NEAR(mbs_calc_tpm_pi(&m, &w), p, 1e-6);
  EXPECT_EQ(log.steps, (std::vector<int>{4, 4}));
  EXPECT_EQ(w.w_gross_rate_face, 9);
  EXPECT_EQ(w.w_gross_rate_fracper, 9.0 / 1200);
  EXPECT_EQ(w.w_ncoups, 360);
  // Past the term: nothing, and the hook is not told.
  w.w_cur_per = 361;
  EXPECT_EQ(mbs_calc_tpm_pi(&m, &w), 0);
  EXPECT_EQ(log.steps.size(), 2u);
}

TEST(GrossRate, FirstPeriodTruncationAndUnmodifiedRate) {
  MBWORK w{};
  w.w_truncate_first_payment = 2;
  w.w_1st_per_trunc_frac = 0.5;
  w.w_cur_per = 1;
  cmbs_setup_gross_rate(nullptr, &w, 6);
  EXPECT_EQ(w.w_gross_rate_face, 6);
  EXPECT_EQ(w.w_gross_rate_fracper, 6.0 / 1200 * 0.5);
  w.w_cur_per = 2;
  cmbs_setup_gross_rate(nullptr, &w, 6);
  EXPECT_EQ(w.w_gross_rate_fracper, 6.0 / 1200);
  // A rate modified down to 0: the unmodified difference is kept.
  MBWORK_ADDL wad{};
  wad.wad_ratemod_reduction_applied = 2;
  w.w_wadp = &wad;
  w.w_calc_optint_um = 1;
  w.w_gross_rate_face_um = -1e20;
  cmbs_setup_gross_rate(nullptr, &w, 0);
  EXPECT_EQ(w.w_gross_ratemod_fracper, 2.0 / 1200);
  w.w_gross_rate_face_um = 5;
  cmbs_setup_gross_rate(nullptr, &w, -1);
  EXPECT_EQ(w.w_gross_ratemod_fracper, 6.0 / 1200);
  w.w_gross_ratemod_fracper = 9;
  cmbs_setup_gross_rate(nullptr, &w, 1);
  EXPECT_EQ(w.w_gross_ratemod_fracper, 9);
}

TEST(PaymentMonths, QuarterlyAndMonthlyCountdowns) {
  struct Case {
    const char *what;
    int non_monthly, next, reset;
    std::vector<int> pays;
  } cases[] = {
      {"quarterly, due in 2 months", 1, 2, 3, {2, 5, 8}},
      {"monthly, due in 1 month", 0, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"no countdown", 0, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case &c : cases) {
    MBWORK w{};
    w.w_non_monthly = (int8_t)c.non_monthly;
    w.w_next_pmt_month = (int16_t)c.next;
    w.w_pmt_month_reset = (int16_t)c.reset;
    std::vector<int> got;
    for (int p = 1; p <= 9; p++) {
      const int pays = mbs_is_pmt_month(&w);
      EXPECT_EQ(pays, w.w_is_pmt_month) << c.what;
      if (pays)
        got.push_back(p);
    }
    EXPECT_EQ(got, c.pays) << c.what;
  }
  MBWORK a{};
  a.w_amort_freqmon = 6;
  a.w_next_amort_month = 1;
  std::vector<int> got;
  for (int p = 1; p <= 13; p++)
    if (mbs_is_amort_month(&a))
      got.push_back(p);
  EXPECT_EQ(got, (std::vector<int>{1, 7, 13}));
}

TEST(RemainingTerm, BalancePaymentAndRate) {
  EXPECT_NEAR(mbs_calc_remterm(nullptr, 1000, 0.01, 20), 69.66, 0.005);
  EXPECT_EQ(mbs_calc_remterm(nullptr, 1000, 0.01, 10), -1);  // interest only
  EXPECT_EQ(mbs_calc_remterm(nullptr, 1000, 0.01, 5), -1);
  EXPECT_EQ(mbs_calc_remterm(nullptr, 1000, 0.01, 0), -1);
  EXPECT_EQ(mbs_calc_remterm(nullptr, 1000, 0, 40), 25);
  // Round trip with the level payment.
  const double pmt = cmbs_calc_level_pmt(nullptr, 250000, 0.005, 300, 300);
  EXPECT_NEAR(mbs_calc_remterm(nullptr, 250000, 0.005, pmt), 300, 1e-7);
}

TEST(EndOfLoan, PendingAmountsKeepTheLoanAlive) {
  MB m{};
  double lossprin[8] = {};
  m.mb_vlossprincipal = lossprin;
  struct Case {
    const char *what;
    double netloss;
    int excess;
    int want;
  } cases[] = {
      {"net loss 0.2 within the lag", 0.2, 1, 0},
      {"net loss 0.05 within the lag", 0.05, 1, 1},
      {"excess loss not allowed", 0.2, 0, 1},
  };
  for (const Case &c : cases) {
    MBWORK w{};
    w.w_ncoups = 20;
    w.w_pi_advanced = 1;
    w.w_recov_lag = 3;
    w.w_severity_allow_excess_loss = c.excess;
    double net[4] = {0, 0, c.netloss, 0};
    w.w_vnetloss = net;
    int allow = 1;
    EXPECT_EQ(mbs_maybe_cf_endcoup(&m, &w, 5, &allow, nullptr, nullptr, nullptr), c.want) << c.what;
    EXPECT_EQ(allow, 0) << c.what;
  }
  MBWORK w{};
  w.w_min_ncoups = 6;
  EXPECT_EQ(mbs_maybe_cf_endcoup(&m, &w, 6, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(mbs_maybe_cf_endcoup(&m, &w, 7, nullptr, nullptr, nullptr, nullptr), 1);
  w.w_deferprn_info.w_deferprn_type = 1;
  w.w_deferprn_info.w_deferprn_accum = 0.02;
  EXPECT_EQ(mbs_maybe_cf_endcoup(&m, &w, 7, nullptr, nullptr, nullptr, nullptr), 0);
}

}  // namespace

// Balloon-period losses, dropping a loan's defaults, recovery lags and the
// static set-up of a work record.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/mbs.h"

namespace {

// A hook that records its steps and answers the balloon-extension question.
struct HookLog {
  std::vector<int> steps;
  int answer = 0;
};

int recording_hook(void *arga, void *, MB *, int step, void *slotp) {
  auto *log = static_cast<HookLog *>(arga);
  log->steps.push_back(step);
  EXPECT_NE(slotp, nullptr);
  EXPECT_EQ(*static_cast<double *>(slotp), 0);
  return log->answer;
}

TEST(BalloonLoss, NoDefaultsWhoseRecoveryFallsAfterTheBalloon) {
  MBWORK w{};
  w.w_balloonloss_special = 0x10;
  w.w_balloon_term = 60;
  w.w_recov_lag_cell1 = 12;
  EXPECT_EQ(mbs_need_balloonloss_0_at_lag(nullptr, &w, 48), 0);
  EXPECT_EQ(mbs_need_balloonloss_0_at_lag(nullptr, &w, 49), 1);
  // Extension months not yet applied move the balloon.
  w.w_total_balloonext_nmos = 6;
  w.w_did_balloonext_nmos = 2;
  EXPECT_EQ(mbs_need_balloonloss_0_at_lag(nullptr, &w, 52), 0);
  EXPECT_EQ(mbs_need_balloonloss_0_at_lag(nullptr, &w, 53), 1);
  // The lag of the period from the record's lag vector.
  MB m{};
  int lags[] = {0, 3, 24};
  m.mb_vrecov_lags = lags;
  w.w_n_recov_lags = 2;
  w.w_total_balloonext_nmos = w.w_did_balloonext_nmos = 0;
  EXPECT_EQ(mbs_need_balloonloss_0_at_lag(&m, &w, 36), 0);  // 60 - 24
  EXPECT_EQ(mbs_need_balloonloss_0_at_lag(&m, &w, 37), 1);
  EXPECT_EQ(mbs_need_balloonloss_0_at_lag(&m, &w, 1), 0);  // lag 3
  w.w_balloonloss_special = 0x0f;
  EXPECT_EQ(mbs_need_balloonloss_0_at_lag(&m, &w, 59), 0);
  // The bit-0x10 rule runs in every period, before the balloon-period rules.
  w.w_balloonloss_special = 0x10;
  w.w_cur_per = 50;
  w.w_def_rate = 0.3;
  int use0 = 7;
  EXPECT_EQ(cmbs_balloonloss_special(&w, &m, &use0, nullptr), 0);
  EXPECT_EQ(w.w_def_rate, 0);
  EXPECT_EQ(use0, 0);
}

struct BalloonLoan {
  MB m{};
  MBWORK w{};
  double rates[3] = {150, 2, 2};
  double sev[2] = {40, 0};
  HookLog log;
  BalloonLoan(int flags) {
    m.mb_vlossrates = rates;
    m.mb_vseverity_rates = sev;
    w.w_balloonloss_special = (uint8_t)flags;
    w.w_balloon_term = 24;
    w.w_cur_per = 24;
    w.w_def_type = w.w_orig_def_type = 11;
    w.w_def_value = 2;
    w.w_def_rate = 0.02;
    w.w_loss_severity = 0.3;
    w.w_severity_type = 1;
    w.w_user_1per_fcn = recording_hook;
    w.w_user_1per_fcn_arga = &log;
  }
};

TEST(BalloonLoss, BalloonPeriodRules) {
  struct Case {
    const char *what;
    int flags;
    double cell0;
    int answer, use0;
    double rate, severity;
  } cases[] = {
      {"0x02: cell 0 as the rate", 0x03, 150, 1, 0, 1, 0.3},
      {"0x02 with a negative cell", 0x03, -5, 1, 0, 0, 0.3},
      {"0x01 alone changes nothing", 0x01, 150, 0, 0, 0.02, 0.3},
      {"without 0x01 cell 0 is the speed", 0x00 | 0x08, 1.5, 0, 1, 0.015, 0.3},
      {"0x04: cell 0 of the severities", 0x05, 150, 0, 0, 0.02, 0.4},
  };
  for (const Case &c : cases) {
    BalloonLoan l(c.flags);
    l.rates[0] = c.cell0;
    int use0 = -1, ext = -1;
    EXPECT_EQ(cmbs_balloonloss_special(&l.w, &l.m, &use0, &ext), c.answer) << c.what;
    EXPECT_EQ(use0, c.use0) << c.what;
    EXPECT_EQ(ext, 0) << c.what;
    EXPECT_NEAR(l.w.w_def_rate, c.rate, 1e-15) << c.what;
    EXPECT_NEAR(l.w.w_loss_severity, c.severity, 1e-15) << c.what;
    EXPECT_EQ(l.log.steps, std::vector<int>{6}) << c.what;
  }
  // Outside the balloon period only the extension-free rules run.
  BalloonLoan l(0x03);
  l.w.w_cur_per = 23;
  EXPECT_EQ(cmbs_balloonloss_special(&l.w, &l.m, nullptr, nullptr), 0);
  EXPECT_EQ(l.w.w_def_rate, 0.02);
  EXPECT_TRUE(l.log.steps.empty());
}

TEST(BalloonLoss, AnExtendedBalloonKeepsItsRates) {
  BalloonLoan l(0x0e);
  l.log.answer = 5;
  int use0 = -1, ext = -1;
  EXPECT_EQ(cmbs_balloonloss_special(&l.w, &l.m, &use0, &ext), 0);
  EXPECT_EQ(ext, 5);
  EXPECT_EQ(use0, 0);
  EXPECT_EQ(l.w.w_def_rate, 0.02);
  EXPECT_EQ(l.w.w_loss_severity, 0.3);
}

TEST(BalloonLoss, TypeFromAnExhaustedTypeVector) {
  BalloonLoan l(0x08);
  int types[] = {0, 1, 12};
  l.m.mb_vlosstypes = types;
  l.w.w_def_type = 1;  // from the vector, not the original 11
  l.w.w_nlossrates = 2;
  l.rates[0] = 6;
  cmbs_balloonloss_special(&l.w, &l.m, nullptr, nullptr);
  // Period 24 lies past the two cells: converted as the last cell's CDR.
  EXPECT_NEAR(l.w.w_def_rate, 1 - std::pow(0.94, 1.0 / 12), 1e-15);
  EXPECT_EQ(l.w.w_def_type, 1);
}

TEST(BalloonLoss, MaturityOfALoanWithoutABalloon) {
  struct Case {
    double amort_ncoups;
    int maturity;
  } cases[] = {{119.0004, 119}, {119.002, 120}, {118.9995, 119}};
  for (const Case &c : cases) {
    for (int p = c.maturity - 1; p <= c.maturity + 1; p++) {
      BalloonLoan l(0x03);
      l.w.w_balloon_term = 0;
      l.w.w_ncoups = 360;
      l.w.w_amort_ncoups = c.amort_ncoups;
      l.w.w_cur_per = (int16_t)p;
      EXPECT_EQ(cmbs_balloonloss_special(&l.w, &l.m, nullptr, nullptr), (int)(p == c.maturity)) << c.amort_ncoups << " " << p;
      // No balloon: the extension is never asked.
      EXPECT_TRUE(l.log.steps.empty());
    }
  }
}

TEST(DefaultCleanUp, DefaultsGoBackToTheBalance) {
  MB m{};
  double loss[20], recov[20];
  std::fill(loss, loss + 20, 5.0);
  std::fill(recov, recov + 20, 5.0);
  m.mb_vlossprincipal = loss;
  m.mb_vrecovprincipal = recov;
  double netloss[4] = {1, 1, 1, 1}, sev[4] = {0.5, 0.5, 0.5, 0.5};
  MBWORK w{};
  w.w_recov_lag = 3;
  w.w_alloc_ncoups = 8;
  w.w_vnetloss = netloss;
  w.w_vintloss_sev = sev;
  w.w_cur_bal = 150;
  w.w_cur_pi = 30;
  w.w_def_bal = 40;
  w.w_delinq_prnpmt_amt = 10;
  w.w_surv_fac_accum = 0.5;
  w.w_def_rate = 0.1;
  MBWORK_ADDL wad{};
  w.w_wadp = &wad;
  cmbs_def_cleanup_for_no_hist(&w, &m, 6);
  EXPECT_EQ(w.w_cur_bal, 200);
  EXPECT_EQ(w.w_cur_pi, 40);
  EXPECT_EQ(w.w_def_bal, 0);
  EXPECT_EQ(w.w_delinq_prnpmt_amt, 0);
  EXPECT_EQ(w.w_def_rate, 0);
  EXPECT_EQ(w.w_surv_fac_accum, 0.5 / (1 - 50.0 / 200));
  EXPECT_EQ(wad.wad_prev_bal, 200);
  EXPECT_EQ(wad.wad_prev_surv_fac_accum, w.w_surv_fac_accum);
  // Loan cells 6 to 8 (the allocated end), work cells 0 to 2.
  for (int i = 0; i < 20; i++)
    EXPECT_EQ(loss[i], i >= 6 && i <= 8 ? 0 : 5) << i;
  EXPECT_EQ(recov[7], 0);
  EXPECT_EQ(std::vector<double>(netloss, netloss + 4), (std::vector<double>{0, 0, 0, 1}));
  EXPECT_EQ(std::vector<double>(sev, sev + 4), (std::vector<double>{1, 1, 1, 0.5}));

  // Nothing performing before: the defaults are the balance.
  MBWORK z{};
  z.w_def_bal = 50;
  z.w_cur_pi = 3;
  z.w_surv_fac_accum = 0.2;
  cmbs_def_cleanup_for_no_hist(&z, &m, 1);
  EXPECT_EQ(z.w_cur_bal, 50);
  EXPECT_EQ(z.w_surv_fac_accum, 1);
  EXPECT_EQ(z.w_cur_pi, 3);

  // After the balloon fell due the balance is not raised.
  MBWORK b{};
  b.w_balloon_term = 10;
  b.w_cur_bal = 20;
  b.w_def_bal = 50;
  b.w_delinq_prnpmt_amt = 5;
  b.w_surv_fac_accum = 0.8;
  cmbs_def_cleanup_for_no_hist(&b, &m, 11);
  EXPECT_EQ(b.w_cur_bal, 20);
  EXPECT_EQ(b.w_def_bal, 0);
  EXPECT_EQ(b.w_delinq_prnpmt_amt, 0);
  EXPECT_EQ(b.w_surv_fac_accum, 0.8);
}

TEST(LaggedVectors, LoanCellsOneMoreThanWorkCells) {
  MB m{};
  double loss[16], interest[16];
  std::fill(loss, loss + 16, 2.0);
  std::fill(interest, interest + 16, 2.0);
  m.mb_vlossprincipal = loss;
  m.mb_vinterest = interest;
  double net[14], sev[14];
  std::fill(net, net + 14, 2.0);
  std::fill(sev, sev + 14, 2.0);
  MBWORK w{};
  w.w_recov_lag = 13;  // 14 cells
  w.w_vnetloss = net;
  w.w_vintloss_sev = sev;
  cmbs_init_lagged_vects(&m, &w, 0, 12);
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(loss[i], i <= 12 ? 0 : 2) << i;
    EXPECT_EQ(interest[i], i <= 12 ? 0 : 2) << i;
  }
  for (int k = 0; k < 14; k++) {
    EXPECT_EQ(net[k], k <= 11 ? 0 : 2) << k;
    EXPECT_EQ(sev[k], k <= 11 ? 1 : 2) << k;
  }
  // Losses ignored: the loan record is left alone, the work record is not.
  std::fill(loss, loss + 16, 2.0);
  std::fill(net, net + 14, 2.0);
  m.mb_ignore_losses = 1;
  cmbs_init_lagged_vects(&m, &w, 2, 5);
  EXPECT_EQ(loss[3], 2);
  EXPECT_EQ(std::vector<double>(net, net + 4), (std::vector<double>{0, 0, 0, 2}));
  // The allocated term bounds the loan record; records are never written
  // past their cells.
  m.mb_ignore_losses = 0;
  std::fill(loss, loss + 16, 2.0);
  w.w_alloc_ncoups = 9;
  cmbs_init_lagged_vects(&m, &w, 5, 12);
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(loss[i], i >= 5 && i <= 9 ? 0 : 2) << i;
  std::fill(loss, loss + 16, 2.0);
  w.w_alloc_ncoups = 0;
  m.mb_alloc_ncoups = 7;
  cmbs_init_lagged_vects(&m, &w, 5, 40);
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(loss[i], i >= 5 && i <= 7 ? 0 : 2) << i;
  for (int k = 0; k < 14; k++)
    EXPECT_EQ(net[k], 0) << k;
}

TEST(RecoveryLag, FromTheVectorOrTheFirstCell) {
  MB m{};
  MBWORK w{};
  w.w_recov_lag_cell1 = 9;
  EXPECT_EQ(cmbs_v_recov_lag(&m, &w, 4), 9);
  EXPECT_EQ(cmbs_v_recov_lag(nullptr, &w, 4), 9);
  int lags[] = {0, 3, 6, 12};
  m.mb_vrecov_lags = lags;
  EXPECT_EQ(cmbs_v_recov_lag(&m, &w, 4), 9);  // no cells
  w.w_n_recov_lags = 3;
  EXPECT_EQ(cmbs_v_recov_lag(&m, &w, 2), 6);
  EXPECT_EQ(cmbs_v_recov_lag(&m, &w, 30), 12);
  m.mb_assum_vect_offset = -2;
  EXPECT_EQ(cmbs_v_recov_lag(&m, &w, 1), 3);  // index below 1
  EXPECT_EQ(cmbs_v_recov_lag(&m, &w, 4), 6);
  // A half-month sub-model asks its parent at ceil(p / 2).
  m.mb_assum_vect_offset = 0;
  m.mb_workp = &w;
  MB sub{};
  MBWORK sw{};
  sub.mb_up_mbp = &m;
  EXPECT_EQ(cmbs_v_recov_lag(&sub, &sw, 3), 6);
}

TEST(ArmSetUp, ProjectionAndNextStage) {
  MB m{};
  m.mb_ntillreset = 4;
  m.mb_paym_ntillreset = 0;
  m.mb_resetper = 12;
  m.mb_cappayment = 7.5;
  m.mb_flrpayment = 0;
  m.mb_can_negam = 1;
  m.mb_negam = 110;
  m.mb_origbalance = 1000;
  m.mb_arm_minpmt_pct = 80;
  m.mb_init_percap = 2;
  m.mb_arm_indexval = 1e-20;
  MBARMROUND rules[MB_N_ARMROUND] = {{0.125, 1, 2}, {0.25, 2, 1}, {0.5, 0, 0}};
  m.mb_v_armround = rules;
  MBWORK w{};
  w.w_indexval = 4;
  cmbs_init_workp_arm_static(&m, &w, 0);
  EXPECT_EQ(w.w_to_int_reset, 4);
  EXPECT_EQ(w.w_to_pay_reset, 4);
  EXPECT_EQ(w.w_1st_forecast_int_reset, 3);
  EXPECT_EQ(w.w_1st_forecast_pay_reset, 4);
  EXPECT_NEAR(w.w_pay_incr_cap, 0.075, 1e-17);
  EXPECT_EQ(w.w_pay_decr_cap, w.w_pay_incr_cap);
  EXPECT_EQ(w.w_can_negam, 1);
  EXPECT_EQ(w.w_negam_limit_amt, 1100);
  EXPECT_NEAR(w.w_arm_minpmt_frac, 0.8, 1e-16);
  EXPECT_EQ(w.w_indexval, 1e-20);
  EXPECT_EQ(w.w_init_percap, 2);
  EXPECT_EQ(w.w_v_armround[1].mbarmr_unit, 0.25);
  // A reset due at once: the first forecast one comes a reset period later.
  m.mb_ntillreset = 1;
  cmbs_init_workp_arm_static(&m, &w, 0);
  EXPECT_EQ(w.w_1st_forecast_int_reset, 12);

  // Next stage: counters one later, zero terms keep the running values.
  m.mb_ntillreset = 6;
  m.mb_init_percap = 0;
  w.w_indexval = 4;
  cmbs_init_workp_arm_static(&m, &w, 1);
  EXPECT_EQ(w.w_to_int_reset, 7);
  EXPECT_EQ(w.w_to_pay_reset, 7);
  EXPECT_EQ(w.w_init_percap, 2);
  EXPECT_EQ(w.w_indexval, 4);
  EXPECT_EQ(w.w_1st_forecast_int_reset, 12);
  // Next stage whose resets follow the payment months.
  m.mb_arm_sync_paydate = 1;
  w.w_is_pmt_month = 0;
  w.w_next_pmt_month = 2;
  m.mb_paym_ntillreset = 3;
  cmbs_init_workp_arm_static(&m, &w, 1);
  EXPECT_EQ(w.w_to_int_reset, 4);
  EXPECT_EQ(w.w_to_pay_reset, 4);
  m.mb_arm_sync_int = 1;
  w.w_to_int_reset = 1;
  cmbs_init_workp_arm_static(&m, &w, 1);
  EXPECT_EQ(w.w_to_int_reset, 1);
  EXPECT_EQ(w.w_to_pay_reset, 1);

  // Negative amortisation of a drawing loan.
  struct Case {
    int mb_can_negam, running, want;
  } cases[] = {{101, 0, 1}, {1, 0, 0}, {1, 5, 5}, {100, 3, 0}};
  for (const Case &c : cases) {
    MB d{};
    d.mb_can_negam = (uint8_t)c.mb_can_negam;
    MBWORK dw{};
    dw.w_can_draw = 1;
    dw.w_can_negam = (int8_t)c.running;
    cmbs_init_workp_arm_static(&d, &dw, 0);
    EXPECT_EQ(dw.w_can_negam, c.want) << c.mb_can_negam << " " << c.running;
  }
}

}  // namespace

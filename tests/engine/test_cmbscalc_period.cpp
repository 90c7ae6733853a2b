// One loan period end to end: a pool built by hand, with no deal and no
// parser, run through the driver and checked against an independent
// recomputation; then losses, prepayment, the close, rates and payments.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "engine/mbs.h"
#include "psa_table.h"

using psatest::PsaRow;
using psatest::psa_table;

namespace {

// A loan record with the vectors a test names, each cells 0 .. n.
struct Pool {
  MB mb{};
  MBWORK w{};
  MBWORK_ADDL addl{};
  std::vector<std::vector<double>> store;
  int n;

  double *vect(double fill = 0) {
    store.emplace_back(n + 1, fill);
    return store.back().data();
  }
  explicit Pool(int cells) : n(cells) {
    cmbs__init(&mb);
    mb.mb_workp = &w;
    mb.mb_alloc_ncoups = (int16_t)n;
  }
  void outputs() {
    for (double *MB::*v : {&MB::mb_vbalance, &MB::mb_vinterest, &MB::mb_vprincipal, &MB::mb_vcashflow,
                           &MB::mb_vschedprincipal})
      mb.*v = vect();
  }
  // Every loss vector, so that defaults run and queue.
  void loss_vectors() {
    for (double *MB::*v : {&MB::mb_vlossprincipal, &MB::mb_vrecovprincipal, &MB::mb_vlossinterest,
                           &MB::mb_vintaccumtillpay, &MB::mb_vprepaypenalty, &MB::mb_vprepaypenalty_points,
                           &MB::mb_vperforming_bal, &MB::mb_vdefaultamt, &MB::mb_vexcess_intloss})
      mb.*v = vect(7.0);
  }
  // Period by period without the driver: the opening balance is cell 0.
  void opening() {
    if (mb.mb_vbalance)
      mb.mb_vbalance[0] = mb.mb_curbalance;
  }
  double sum(double *MB::*v, int from, int to) const {
    double t = 0;
    for (int i = from; i <= to; i++)
      t += (mb.*v)[i];
    return t;
  }
};

// The pass-through of the agency 100 PSA example.
void psa_pool(Pool &p) {
  p.mb.mb_curbalance = 4e8;
  p.mb.mb_netrate = 7.5;
  p.mb.mb_servrate = 0.625;
  p.mb.mb_ncoups = 360;
  p.mb.mb_curage = 3;
  p.mb.mb_wala = 3;
  p.mb.mb_wala_psa = 3;
  p.mb.mb_preptype = 3;
  p.mb.mb_preprate = 100;
  p.mb.mb_losstype = 0;
  p.mb.mb_init_payment = 0;
  p.mb.mb_recalcflows = 1;
  p.outputs();
}

TEST(PassThrough, Psa100MatchesTheIndependentTable) {
  const std::vector<PsaRow> table = psa_table();
  ASSERT_EQ(table.size(), 357u);
  Pool p(360);
  psa_pool(p);
  ASSERT_EQ(cmbs__calcflows_limited(&p.mb, 357, 357), 357);

  const MB &mb = p.mb;
  // The published first months.
  EXPECT_NEAR(mb.mb_vinterest[1], 2500000.00, 0.005);
  EXPECT_NEAR(mb.mb_vschedprincipal[1], 267534.91, 0.005);
  EXPECT_NEAR(mb.mb_vprincipal[1] - mb.mb_vschedprincipal[1], 267470.46, 0.005);
  EXPECT_NEAR(mb.mb_vcashflow[1], 3035005.37, 0.005);
  EXPECT_NEAR(std::round(mb.mb_vcashflow[1]), 3035005, 0.5);
  EXPECT_NEAR(mb.mb_vcashflow[2], 3100020.04, 0.005);
  EXPECT_NEAR(mb.mb_vcashflow[357], 504331.08, 0.005);
  EXPECT_NEAR(p.sum(&MB::mb_vprincipal, 1, 357), 4e8, 1e-4);
  EXPECT_NEAR(mb.mb_vbalance[357], 0, 1e-6);

  for (const PsaRow &r : table) {
    const int m = r.month;
    ASSERT_NEAR(mb.mb_vinterest[m], r.net_interest, 0.01) << "month " << m;
    ASSERT_NEAR(mb.mb_vschedprincipal[m], r.sched, 0.01) << "month " << m;
    ASSERT_NEAR(mb.mb_vprincipal[m] - mb.mb_vschedprincipal[m], r.prepay, 0.01) << "month " << m;
    ASSERT_NEAR(mb.mb_vcashflow[m], r.cash_flow, 0.01) << "month " << m;
    ASSERT_NEAR(mb.mb_vbalance[m], r.balance, 0.01) << "month " << m;
  }
  // The run hands the record back ready for the next.
  EXPECT_EQ(mb.mb_recalcflows, 1);
}

TEST(PassThrough, OnePeriodAtATimeGivesTheSameFlows) {
  Pool whole(360), step(360);
  psa_pool(whole);
  psa_pool(step);
  ASSERT_EQ(cmbs__calcflows_limited(&whole.mb, 357, 357), 357);
  step.mb.mb_vbalance[0] = step.mb.mb_curbalance;
  WADPARAM wad{};
  for (int m = 1; m <= 357; m++) {
    ASSERT_EQ(cmbs_calcflow_one_per(&step.mb, &wad), 0) << m;
    // The scheduled balance is the base the prepayment rate applies to.
    ASSERT_NEAR(wad.wadparam_cur_schbalance, step.mb.mb_vbalance[m - 1] - wad.wadparam_cur_schprincipal, 1e-6);
    ASSERT_EQ(step.mb.mb_vcashflow[m], whole.mb.mb_vcashflow[m]) << m;
  }
  EXPECT_EQ(step.w.w_cur_per, 357);
  // The term is exhausted: the next period computes nothing.
  EXPECT_EQ(cmbs_calcflow_one_per(&step.mb, nullptr), 2);
}

// The payment is the first one carried by the survival factor, never
// recomputed: the ratio of consecutive payments is exactly 1 - SMM.
TEST(PassThrough, PaymentFollowsTheSurvivingPool) {
  Pool p(360);
  psa_pool(p);
  ASSERT_EQ(cmbs__calcflows_limited(&p.mb, 357, 357), 357);
  const std::vector<PsaRow> table = psa_table();
  for (int m = 1; m < 357; m++) {
    const double pay = p.mb.mb_vschedprincipal[m] + p.mb.mb_vinterest[m] * (8.125 / 7.5);
    const double next = p.mb.mb_vschedprincipal[m + 1] + p.mb.mb_vinterest[m + 1] * (8.125 / 7.5);
    ASSERT_NEAR(next / pay, 1 - table[m - 1].smm, 1e-9) << m;
  }
}

// ---- losses ----------------------------------------------------------------

// A 1000 interest-only loan at 0 % with a default vector (percent of the
// balance by period).
void default_pool(Pool &p, std::vector<double> mdr) {
  p.mb.mb_curbalance = 1000;
  p.mb.mb_origbalance = 1000;
  p.mb.mb_netrate = 0;
  p.mb.mb_servrate = 0;
  p.mb.mb_ncoups = 20;
  p.mb.mb_amort_start_age = 9999;
  p.outputs();
  p.loss_vectors();
  p.mb.mb_losstype = 11;
  double *v = p.vect();
  for (size_t i = 0; i < mdr.size(); i++)
    v[i + 1] = mdr[i];
  p.mb.mb_vlossrates = v;
  p.mb.mb_nlossrates = (int)mdr.size();
  p.mb.mb_severity_rate = 40;
}

TEST(Losses, LiquidationAfterTheRecoveryLag) {
  Pool p(20);
  default_pool(p, {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  p.mb.mb_recov_lag = 6;
  ASSERT_EQ(cmbs__calcflows_limited(&p.mb, 20, 20), 20);
  for (int m = 1; m <= 19; m++) {
    EXPECT_EQ(p.mb.mb_vdefaultamt[m], m == 3 ? 100 : 0) << m;
    EXPECT_EQ(p.mb.mb_vlossprincipal[m], m == 9 ? 100 : 0) << m;
    EXPECT_NEAR(p.mb.mb_vrecovprincipal[m], m == 9 ? 60 : 0, 1e-9) << m;
    // The defaulted balance is part of the balance until it liquidates.
    EXPECT_NEAR(p.mb.mb_vbalance[m], m < 9 ? 1000 : 900, 1e-9) << m;
    EXPECT_NEAR(p.mb.mb_vperforming_bal[m], m < 3 ? 1000 : 900, 1e-9) << m;
    EXPECT_NEAR(p.mb.mb_vprincipal[m], m == 9 ? 60 : 0, 1e-9) << m;
  }
  // The interest-only loan pays its balance at the end of its term.
  EXPECT_NEAR(p.mb.mb_vprincipal[20], 900, 1e-9);
  EXPECT_NEAR(p.mb.mb_vbalance[20], 0, 1e-9);
}

TEST(Losses, PartialLiquidationsAndDelayedRecoveries) {
  struct Case {
    const char *what;
    std::vector<double> partliq, delay;
    std::vector<std::pair<int, double>> loss, recov;  // (period, amount)
  } cases[] = {
      {"half now, half next period", {0.5, 0.7}, {}, {{3, 50}, {4, 50}}, {{3, 30}, {4, 30}}},
      {"one fraction, the rest at the lag", {0.25}, {}, {{3, 25}, {7, 75}}, {{3, 15}, {7, 45}}},
      {"delayed recovery 0.2, 0.3", {}, {0.2, 0.3}, {{7, 100}}, {{7, 30}, {8, 12}, {9, 18}}},
  };
  for (const Case &c : cases) {
    Pool p(20);
    default_pool(p, {0, 0, 10, 0});
    p.mb.mb_recov_lag = 4;
    double *part = p.vect(), *delay = p.vect();
    std::copy(c.partliq.begin(), c.partliq.end(), part + 1);
    std::copy(c.delay.begin(), c.delay.end(), delay + 1);
    p.mb.mb_vpartliq_frac = part;
    p.mb.mb_n_partliq_frac = (int16_t)c.partliq.size();
    p.mb.mb_vdelayrec_frac = delay;
    p.mb.mb_n_delayrec_frac = (int16_t)c.delay.size();
    std::vector<double> reg(c.delay.size() + 1, 9.0);
    if (!c.delay.empty()) {
      p.w.w_vdelayrec_amt = reg.data();
      p.w.w_n_delayrec_frac = (int16_t)c.delay.size();
    }
    ASSERT_GT(cmbs__calcflows_limited(&p.mb, 20, 20), 0) << c.what;
    std::vector<double> loss(21, 0), recov(21, 0);
    for (auto [k, v] : c.loss)
      loss[k] = v;
    for (auto [k, v] : c.recov)
      recov[k] = v;
    for (int m = 1; m <= 12; m++) {
      EXPECT_NEAR(p.mb.mb_vlossprincipal[m], loss[m], 1e-9) << c.what << " period " << m;
      EXPECT_NEAR(p.mb.mb_vrecovprincipal[m], recov[m], 1e-9) << c.what << " period " << m;
    }
  }
}

TEST(Losses, SeverityMethodsAndExcessLoss) {
  struct Case {
    const char *what;
    int method;
    double severity;
    double loss, recov, intloss;
  } cases[] = {
      {"percent of the defaults", 0, 40, 100, 60, 0},
      {"recovery amount", 3, 70, 100, 70, 0},
      {"loss amount, negative is none", 2, -5, 100, 100, 0},
      {"loss above the balance is cut", 2, 120, 100, 0, 0},
      {"excess loss moves to interest", 2 | 0x40, 120, 100, 0, 20},
      {"excess loss kept", 2 | 0x60, 120, 100, -20, 0},
  };
  for (const Case &c : cases) {
    Pool p(20);
    default_pool(p, {0, 0, 10, 0});
    p.mb.mb_recov_lag = 2;
    p.mb.mb_severity_method = c.method;
    p.mb.mb_severity_rate = c.severity;
    ASSERT_GT(cmbs__calcflows_limited(&p.mb, 20, 20), 0) << c.what;
    EXPECT_NEAR(p.mb.mb_vlossprincipal[5], c.loss, 1e-9) << c.what;
    EXPECT_NEAR(p.mb.mb_vrecovprincipal[5], c.recov, 1e-9) << c.what;
    EXPECT_NEAR(p.mb.mb_vexcess_intloss[5], c.intloss, 1e-9) << c.what;
    EXPECT_NEAR(p.mb.mb_vinterest[5], -c.intloss, 1e-9) << c.what;
  }
}

// The recovery queue stops at the vectors it has: a lag reaching past the
// loan record's cells applies no default rather than writing past them.
TEST(Losses, QueueStaysInsideItsVectors) {
  Pool p(12);
  default_pool(p, {0, 0, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10});
  p.mb.mb_ncoups = 12;
  p.mb.mb_recov_lag = 6;
  p.mb.mb_maturloss_special = 1;  // liquidations may run past the term
  ASSERT_GT(cmbs__calcflows_limited(&p.mb, 12, 12), 0);
  double defaults = 0;
  for (int m = 1; m <= 12; m++)
    defaults += p.mb.mb_vdefaultamt[m];
  // Periods 3 to 6 liquidate by period 12; later defaults would not fit.
  EXPECT_NEAR(defaults, 100 + 90 + 81 + 72.9, 1e-9);

  // A work record that keeps the queue between periods holds lag + 1 cells.
  Pool q(20);
  default_pool(q, {0, 0, 10, 0});
  q.mb.mb_recov_lag = 3;
  std::vector<std::vector<double>> work(4, std::vector<double>(4, 5.0));
  q.w.w_recov_lag = 3;
  q.w.w_vliquidate = work[0].data();
  q.w.w_vnetloss = work[1].data();
  q.w.w_vliq_surv_factor = work[2].data();
  q.w.w_vadvance_onliq = work[3].data();
  ASSERT_GT(cmbs__calcflows_limited(&q.mb, 20, 20), 0);
  EXPECT_NEAR(q.mb.mb_vlossprincipal[6], 100, 1e-9);
  EXPECT_NEAR(q.mb.mb_vrecovprincipal[6], 60, 1e-9);
  EXPECT_NEAR(q.sum(&MB::mb_vlossprincipal, 1, 20), 100, 1e-9);

  // A period's lag from the lag vector beyond the work cells: no default is
  // queued where the work record could not keep it.
  Pool r(20);
  default_pool(r, {0, 0, 10, 0});
  r.mb.mb_recov_lag = 3;
  std::vector<int> lags{0, 8};
  r.mb.mb_vrecov_lags = lags.data();
  r.mb.mb_n_recov_lags = 1;
  std::vector<std::vector<double>> rwork(4, std::vector<double>(4, 5.0));
  r.w.w_recov_lag = 3;
  r.w.w_vliquidate = rwork[0].data();
  r.w.w_vnetloss = rwork[1].data();
  r.w.w_vliq_surv_factor = rwork[2].data();
  r.w.w_vadvance_onliq = rwork[3].data();
  ASSERT_GT(cmbs__calcflows_limited(&r.mb, 20, 20), 0);
  EXPECT_EQ(r.sum(&MB::mb_vdefaultamt, 1, 20), 0);
  EXPECT_EQ(r.sum(&MB::mb_vlossprincipal, 1, 20), 0);
  EXPECT_NEAR(r.mb.mb_vbalance[20], 0, 1e-9);
}

TEST(Losses, TotalRepaymentTypeTwoWithALagFails) {
  Pool p(20);
  default_pool(p, {0, 10, 0});
  p.mb.mb_recov_lag = 2;
  p.mb.mb_total_repayment_rate = 2;
  p.mb.mb_preptype = 1;
  p.mb.mb_preprate = 1;
  EXPECT_EQ(cmbs__calcflows_limited(&p.mb, 20, 20), -3);
}

// ---- prepayment and close ----------------------------------------------------

// A level loan of 1000 at 6 % for 24 months with a constant prepayment SMM.
void level_pool(Pool &p, double smm_pct) {
  p.mb.mb_curbalance = 1000;
  p.mb.mb_origbalance = 1000;
  p.mb.mb_netrate = 5.5;
  p.mb.mb_servrate = 0.5;
  p.mb.mb_ncoups = 24;
  p.mb.mb_preptype = 1;
  p.mb.mb_preprate = smm_pct;
  p.outputs();
}

TEST(Prepayment, SemiAnnualLoanPrepaysInPaymentMonthsOnly) {
  Pool p(24);
  level_pool(p, 1);
  p.mb.mb_freq = 2;
  p.mb.mb_next_pmt_month = 6;
  p.opening();
  WADPARAM wad{};
  for (int m = 1; m <= 12; m++) {
    ASSERT_EQ(cmbs_calcflow_one_per(&p.mb, &wad), 0) << m;
    const bool pay = m == 6 || m == 12;
    const double want = pay ? (1 - std::pow(0.99, 6)) * wad.wadparam_cur_schbalance : 0;
    EXPECT_NEAR(wad.wadparam_cur_prpprincipal, want, 1e-9) << m;
    if (!pay) {
      EXPECT_EQ(p.mb.mb_vinterest[m], 0) << m;
      EXPECT_EQ(p.mb.mb_vschedprincipal[m], 0) << m;
    }
  }
  // The payment month pays the six months' interest.
  EXPECT_NEAR(p.mb.mb_vinterest[6], 6 * 1000 * 5.5 / 1200, 1e-9);
}

int floor_hook(void *, void *argb, MB *, int step, void *slot) {
  if (step != 11)
    return 0;
  auto *answers = (std::vector<double> *)argb;
  double *v = (double *)slot;
  const double ask = *v;
  const double a = ask == 0 ? (*answers)[0] : (*answers)[1];
  if (a < 0)
    return 0;
  *v = a;
  return 1;
}

TEST(Prepayment, HookLimitsTheAmount) {
  struct Case {
    const char *what;
    double floor, cap, want_prepay;
  } cases[] = {
      {"no limits", -1, -1, 500},
      {"floor of 800", 800, -1, 200},
      {"floor above the balance", 1200, -1, 0},
      {"cap of 150", -1, 150, 150},
  };
  for (const Case &c : cases) {
    Pool p(24);
    level_pool(p, 50);
    p.mb.mb_netrate = 0;
    p.mb.mb_servrate = 0;
    p.mb.mb_amort_start_age = 9999;
    p.mb.mb_ym_nflags = 1;
    std::vector<int> flags{0, 1};
    p.mb.mb_ym_vflags = flags.data();
    std::vector<double> answers{c.floor, c.cap};
    p.mb.mb_user_1per_fcn = floor_hook;
    p.mb.mb_user_1per_fcn_argb = &answers;
    p.opening();
    WADPARAM wad{};
    ASSERT_EQ(cmbs_calcflow_one_per(&p.mb, &wad), 0) << c.what;
    EXPECT_NEAR(wad.wadparam_cur_prpprincipal, c.want_prepay, 1e-9) << c.what;
    EXPECT_NEAR(p.w.w_surv_fac_one_per, 1 - c.want_prepay / 1000, 1e-12) << c.what;
  }
}

TEST(Close, MaturityCleanUp) {
  struct Case {
    const char *what;
    double left;
    int code;
    double warning;
  } cases[] = {
      {"0.005 left", 0.005, 0, 0},
      {"5 left", 5, 2, 5},
  };
  for (const Case &c : cases) {
    // A one-month loan at 0 % whose payment leaves the balance standing.
    Pool p(12);
    p.mb.mb_curbalance = c.left;
    p.mb.mb_netrate = 0;
    p.mb.mb_servrate = 0;
    p.mb.mb_ncoups = 1;
    p.mb.mb_init_payment = 1e-9;
    p.outputs();
    p.opening();
    p.mb.mb_warning_cleanup_balance = 0;
    EXPECT_EQ(cmbs_calcflow_one_per(&p.mb, nullptr), c.code) << c.what;
    EXPECT_NEAR(p.mb.mb_warning_cleanup_balance, c.warning, 1e-8) << c.what;
  }
}

TEST(Close, StripsSplitPrincipalAndInterest) {
  Pool whole(24), strip(24);
  level_pool(whole, 1);
  level_pool(strip, 1);
  strip.mb.mb_pctprincipal = 60;
  strip.mb.mb_pctinterest = 40;
  ASSERT_EQ(cmbs__calcflows_limited(&whole.mb, 24, 24), 24);
  ASSERT_EQ(cmbs__calcflows_limited(&strip.mb, 24, 24), 24);
  for (int m = 1; m <= 24; m++) {
    EXPECT_NEAR(strip.mb.mb_vprincipal[m], 0.6 * whole.mb.mb_vprincipal[m], 1e-9) << m;
    EXPECT_NEAR(strip.mb.mb_vschedprincipal[m], 0.6 * whole.mb.mb_vschedprincipal[m], 1e-9) << m;
    EXPECT_NEAR(strip.mb.mb_vinterest[m], 0.4 * whole.mb.mb_vinterest[m], 1e-9) << m;
    EXPECT_NEAR(strip.mb.mb_vcashflow[m], strip.mb.mb_vprincipal[m] + strip.mb.mb_vinterest[m], 1e-9) << m;
    // The balance is the whole loan's.
    EXPECT_EQ(strip.mb.mb_vbalance[m], whole.mb.mb_vbalance[m]) << m;
  }
}

// ---- rates and payments --------------------------------------------------------

TEST(Rates, CouponRounding) {
  struct Case {
    int method;
    double in, out;
  } cases[] = {
      {1, 6.06, 6.0}, {1, 6.07, 6.125}, {3, 6.0001, 6.0}, {3, 6.001, 6.125}, {2, 6.0006, 6.001}, {0, 6.07, 6.07},
  };
  for (const Case &c : cases)
    EXPECT_DOUBLE_EQ(cmbs_round_coupon(c.in, c.method), c.out) << c.method << " " << c.in;
  MBARMROUND up{0.125, 0, 1}, down{0.125, 0, 2}, near{0.125, 0, 3};
  EXPECT_DOUBLE_EQ(mbs_round_rate(6.01, &up), 6.125);
  EXPECT_DOUBLE_EQ(mbs_round_rate(6.12, &down), 6.0);
  EXPECT_DOUBLE_EQ(mbs_round_rate(6.0625, &near), 6.125);
  EXPECT_DOUBLE_EQ(mbs_round_rate(6.06, &near), 6.0);
}

TEST(Rates, IndexToRateCapsAndFloors) {
  struct Case {
    const char *what;
    double cur, index, percap, perflr, caplife, flrlife, serv;
    int teaser;
    double init_cap;
    double want;
  } cases[] = {
      {"periodic cap", 5, 9, 1, -99999, 99999, -99999, 0.5, 0, 0, 6},
      {"periodic floor follows the cap", 5, 1, 1, -99999, 99999, -99999, 0.5, 0, 0, 4},
      {"negative cap leaves rises", 5, 9, -1, -99999, 99999, -99999, 0.5, 0, 0, 10},
      {"lifetime cap", 5, 9, -1, -1, 7, -99999, 0.5, 0, 0, 7},
      {"lifetime floor of -2", 5, -8, -1, -1, 99999, -2, 2.5, 0, 0, -2},
      {"gross rate never below 0", 5, -8, -1, -1, 99999, -2, 0.5, 0, 0, -0.5},
      {"teaser floor follows its cap", 5, 1, 9, 9, 99999, -99999, 0.5, 1, 2, 3},
  };
  for (const Case &c : cases) {
    Pool p(12);
    p.mb.mb_ncoups = 12;
    ASSERT_EQ(cmbs_init_workp(&p.mb, &p.w), 0);
    MBWORK &w = p.w;
    w.w_netmargin = 1;
    w.w_serv_rate_face = c.serv;
    w.w_capresetper = c.percap;
    w.w_flrresetper = c.perflr;
    w.w_caplife = c.caplife;
    w.w_flrlife = c.flrlife;
    w.w_arm_in_teaser = (uint8_t)c.teaser;
    w.w_init_percap = c.init_cap;
    w.w_init_perflr = 0;
    w.w_rounding_method = 0;
    EXPECT_DOUBLE_EQ(mbs_index_to_rate(&p.mb, c.cur, c.index), c.want) << c.what;
    EXPECT_EQ(w.w_indexval, c.index) << c.what;
    EXPECT_EQ(w.w_arm_in_teaser, 0) << c.what;
  }
}

TEST(Rates, PaymentCap) {
  struct Case {
    const char *what;
    bool recast;
    double want;
  } cases[] = {{"capped", false, 1075}, {"recast this period", true, -1}};
  for (const Case &c : cases) {
    Pool p(360);
    p.mb.mb_curbalance = 200000;
    p.mb.mb_netrate = 9.5;
    p.mb.mb_ncoups = 360;
    ASSERT_EQ(cmbs_init_workp(&p.mb, &p.w), 0);
    p.w.w_cur_pi = 1000;
    p.w.w_pay_incr_cap = 0.075;
    p.w.w_pay_decr_cap = 0.075;
    p.w.w_did_recast_this_per = c.recast;
    mbs_arm_pay_reset(&p.w);
    const double level = cmbs__calc_pi_more(&p.w, -9999, 0, 0, 0);
    EXPECT_DOUBLE_EQ(p.w.w_cur_pi, c.want > 0 ? c.want : level) << c.what;
  }
}

TEST(Rates, IndexArmResetsEveryResetPeriod) {
  Pool p(40);
  p.mb.mb_ncoups = 40;
  p.mb.mb_ntillreset = 3;
  p.mb.mb_resetper = 12;
  p.mb.mb_netmargin = 2;
  p.mb.mb_capresetper = -1;
  p.mb.mb_flrresetper = -1;
  double *net = p.vect(), *index = p.vect();
  net[0] = 5;
  for (int i = 1; i <= 40; i++)
    index[i] = i;  // the period's own number, so a reset shows where it fell
  p.mb.mb_vnetrates = net;
  p.mb.mb_nnetrates = 40;
  p.mb.mb_vindexrates = index;
  p.mb.mb_nindexrates = 40;
  ASSERT_EQ(cmbs__indexarm(&p.mb), 0);
  for (int i = 1; i <= 40; i++) {
    const double want = i < 3 ? 5 : i < 15 ? 5 : i < 27 ? 17 : i < 39 ? 29 : 41;
    EXPECT_EQ(net[i], want) << i;
  }
  // Period 3's index is 3: margin 2 gives 5, the same as the start.
  EXPECT_EQ(p.w.w_indexval, 39);
  Pool none(12);
  none.mb.mb_workp = nullptr;
  EXPECT_EQ(cmbs__indexarm(&none.mb), 1);
}

TEST(Rates, ExpressionTypesWithoutAHookEndWithCode3) {
  struct Case {
    const char *what;
    int amort_type;
  } cases[] = {{"amortisation by expression", 6}, {"payment by expression", 7}, {"payment rule", 12}};
  for (const Case &c : cases) {
    Pool p(24);
    level_pool(p, 0);
    p.opening();
    ASSERT_EQ(cmbs_init_workp(&p.mb, &p.w), 0);
    p.mb.mb_recalcflows = 0;
    p.w.w_amt_type = (uint8_t)c.amort_type;
    EXPECT_EQ(cmbs_calcflow_one_per(&p.mb, nullptr), 3) << c.what;
    p.mb.mb_recalcflows = 2;
    EXPECT_EQ(cmbs__calcflows_limited(&p.mb, 24, 24), -3) << c.what;
  }
}

TEST(Rates, InterestFreeUntilTheReset) {
  Pool p(24);
  level_pool(p, 0);
  p.opening();
  ASSERT_EQ(cmbs_init_workp(&p.mb, &p.w), 0);
  p.mb.mb_recalcflows = 0;
  p.w.w_int_type = 3;
  p.w.w_to_int_reset = 2;
  ASSERT_EQ(cmbs_calcflow_one_per(&p.mb, nullptr), 0);
  EXPECT_EQ(p.mb.mb_vinterest[1], 0);
  ASSERT_EQ(cmbs_calcflow_one_per(&p.mb, nullptr), 0);
  EXPECT_EQ(p.w.w_int_type, 1);
  EXPECT_DOUBLE_EQ(p.w.w_gross_rate_fracper, 6.0 / 1200);
  EXPECT_NEAR(p.mb.mb_vinterest[2], p.mb.mb_vbalance[1] * 5.5 / 1200, 1e-9);
}

TEST(Delinquency, PaidBackOverTwoPeriods) {
  Pool p(24);
  level_pool(p, 0);
  p.loss_vectors();
  p.mb.mb_losstype = 0;
  p.mb.mb_PI_advanced = 0;
  double *rates = p.vect(), *fracs = p.vect();
  rates[1] = 10;  // 10 % in period 1, then none
  p.mb.mb_vdelinq_rates = rates;
  p.mb.mb_n_delinq_rates = 3;
  fracs[1] = 0.5;
  fracs[2] = 0.5;
  p.mb.mb_vdelinq_recov_frac = fracs;
  p.mb.mb_n_delinq_recov_frac = 2;
  std::vector<std::vector<double>> reg(4, std::vector<double>(3, 9.0));
  p.w.w_n_delinq_recov_frac = 2;
  p.w.w_vdelrec_prnpmt = reg[0].data();
  p.w.w_vdelrec_intpmt = reg[1].data();
  p.w.w_vdelrec_servfee = reg[2].data();
  p.w.w_vdelrec_prnlost = reg[3].data();
  p.opening();
  std::vector<WADPARAM> wad(4);
  for (int m = 1; m <= 3; m++)
    ASSERT_EQ(cmbs_calcflow_one_per(&p.mb, &wad[m]), 0) << m;
  const WADDELINQ &d1 = wad[1].wadparam_delinq;
  ASSERT_GT(d1.waddelinq_delinq_principal, 0);
  EXPECT_NEAR(d1.waddelinq_delinq_balance, 100, 1e-9);
  EXPECT_EQ(d1.waddelinq_delinq_princpayback, 0);
  EXPECT_NEAR(wad[2].wadparam_delinq.waddelinq_delinq_princpayback, d1.waddelinq_delinq_principal / 2, 1e-12);
  EXPECT_NEAR(wad[3].wadparam_delinq.waddelinq_delinq_princpayback, d1.waddelinq_delinq_principal / 2, 1e-12);
  EXPECT_NEAR(wad[2].wadparam_delinq.waddelinq_delinq_intpayback, d1.waddelinq_delinq_interest / 2, 1e-12);
  // Nothing is lost, and the delinquent principal stays in the balance until
  // it is paid back.
  EXPECT_EQ(p.sum(&MB::mb_vlossprincipal, 1, 3), 0);
  EXPECT_EQ(p.w.w_delinq_prnpmt_amt, 0);
  EXPECT_NEAR(p.mb.mb_vbalance[1], 1000 - p.mb.mb_vprincipal[1], 1e-9);
}

}  // namespace

namespace {

// ---- first-period truncation, the caller's prepayment, lockouts, balloon ----

TEST(Prepayment, TruncatedFirstPeriodCompoundsAtMostAWholePeriod) {
  struct Case {
    const char *what;
    int bits;
    double frac, want_smm;
  } cases[] = {
      {"half a period, compounded", 1 | 16, 0.5, 1 - std::pow(0.99, 0.5)},
      {"half a period, linear", 1, 0.5, 0.005},
      {"one and a half periods compound as one", 1 | 16, 1.5, 0.01},
      {"no fraction, no prepayment", 1 | 16, 0, 0},
  };
  for (const Case &c : cases) {
    Pool p(24);
    level_pool(p, 1);
    p.mb.mb_truncate_first_payment = (uint8_t)c.bits;
    p.mb.mb_1st_per_trunc_frac = c.frac;
    p.opening();
    WADPARAM wad{};
    ASSERT_EQ(cmbs_calcflow_one_per(&p.mb, &wad), 0) << c.what;
    EXPECT_NEAR(wad.wadparam_cur_prpprincipal, c.want_smm * wad.wadparam_cur_schbalance, 1e-9) << c.what;
  }
}

struct CallerPrepay {
  int step9 = 0;
  bool switch_to_caller = false;
};

int caller_prepay_hook(void *, void *argb, MB *mbp, int step, void *) {
  auto *c = (CallerPrepay *)argb;
  MBWORK *wp = mbp->mb_workp;
  if (step == 1 && c->switch_to_caller)
    wp->w_prp_type = 100;
  if (step == 9) {
    c->step9++;
    wp->w_prp_rate = 0.02;  // the caller's rate, type left alone
  }
  return 0;
}

TEST(Prepayment, CallersPrepaymentFallsBackOnce) {
  struct Case {
    const char *what;
    int preptype;
    bool switch_to_caller;
    double want_rate;
  } cases[] = {
      // The initial type is the caller's own: asking again would never end.
      {"initial type is the caller's", 100, false, 0.02},
      {"falls back to the initial constant speed", 1, true, 0.01},
  };
  for (const Case &c : cases) {
    Pool p(24);
    level_pool(p, 1);
    p.mb.mb_preptype = (int8_t)c.preptype;
    CallerPrepay cp;
    cp.switch_to_caller = c.switch_to_caller;
    p.mb.mb_user_1per_fcn = caller_prepay_hook;
    p.mb.mb_user_1per_fcn_argb = &cp;
    p.opening();
    WADPARAM wad{};
    ASSERT_EQ(cmbs_calcflow_one_per(&p.mb, &wad), 0) << c.what;
    EXPECT_EQ(cp.step9, 1) << c.what;
    EXPECT_NEAR(wad.wadparam_cur_prpprincipal, c.want_rate * wad.wadparam_cur_schbalance, 1e-9) << c.what;
  }
}

TEST(Prepayment, PenaltyFlagsLockTypes18And19) {
  struct Case {
    const char *what;
    int preptype, flag;
    bool ignore, locked;
  } cases[] = {
      {"type 18, points month", 18, 4, false, false},
      {"type 18, open month", 18, 1, false, true},
      {"type 18, open month, lockouts ignored", 18, 1, true, false},
      {"type 19, points month", 19, 4, false, true},
      {"type 19, no entry", 19, 0, false, false},
      {"type 2, locked out", 2, 2, false, true},
  };
  for (const Case &c : cases) {
    Pool p(24);
    level_pool(p, 0);
    p.mb.mb_preptype = (int8_t)c.preptype;
    double *speeds = p.vect();
    speeds[1] = 12;
    speeds[2] = 12;
    p.mb.mb_vpreprates = speeds;
    p.mb.mb_npreprates = 2;
    p.mb.mb_preprate = 12;
    std::vector<int> flags{0, c.flag};
    p.mb.mb_ym_vflags = flags.data();
    p.mb.mb_ym_nflags = 1;
    p.mb.mb_ignore_prepay_lockout = c.ignore;
    p.opening();
    WADPARAM wad{};
    ASSERT_EQ(cmbs_calcflow_one_per(&p.mb, &wad), 0) << c.what;
    EXPECT_EQ(wad.wadparam_cur_prpprincipal == 0, c.locked) << c.what;
  }
}

TEST(Prepayment, MethodThreeLowersThePaymentAtOnce) {
  Pool p(24);
  level_pool(p, 10);
  p.mb.mb_prepay_method = 3;
  p.opening();
  ASSERT_EQ(cmbs_calcflow_one_per(&p.mb, nullptr), 0);
  const double pay = p.w.w_cur_pi;
  EXPECT_EQ(p.w.w_surv_fac_one_per, 1);  // only defaults would take a share
  ASSERT_EQ(cmbs_calcflow_one_per(&p.mb, nullptr), 0);
  EXPECT_EQ(p.w.w_cur_pi, pay * 0.9);
}

int balloon_hook(void *, void *, MB *, int step, void *slot) {
  if (step != 6)
    return 0;
  *(double *)slot = 0.25;
  return 1;
}

TEST(Balloon, PartlyExtendedBalloon) {
  Pool p(40);
  level_pool(p, 0);
  p.mb.mb_balloon_term = 12;
  p.mb.mb_balloon_pmt_sched = 2;
  p.mb.mb_user_1per_fcn = balloon_hook;
  p.opening();
  WADPARAM wad{};
  for (int m = 1; m <= 11; m++)
    ASSERT_EQ(cmbs_calcflow_one_per(&p.mb, &wad), 0) << m;
  const double open = p.w.w_cur_bal;
  const double pay = p.w.w_cur_pi;
  ASSERT_EQ(cmbs_calcflow_one_per(&p.mb, &wad), 0);
  const double sched = pay - open * 6.0 / 1200;
  const double end = open - sched;
  EXPECT_NEAR(wad.wadparam_cur_schprincipal, sched + 0.75 * end, 1e-9);
  EXPECT_NEAR(wad.wadparam_cur_ballon_as_prepay, 0, 1e-9);
  EXPECT_NEAR(p.mb.mb_vbalance[12], 0.25 * end, 1e-9);
  EXPECT_NEAR(p.w.w_surv_fac_one_per, 0.25, 1e-12);
  // The balloon's scheduled principal is cash, and the next payment carries
  // the quarter that stays.
  EXPECT_NEAR(p.mb.mb_vprincipal[12], sched + 0.75 * end, 1e-9);
}

}  // namespace

namespace {

// ---- default rates, penalties, payment months ---------------------------------

// A loan's work record set up for direct calls of the rate routines.
void ready(Pool &p) {
  p.opening();
  ASSERT_EQ(cmbs_init_workp(&p.mb, &p.w), 0);
}

double def_rate_at(Pool &p, int per, int *apply = nullptr, int *recov = nullptr) {
  p.w.w_cur_per = (int16_t)per;
  int type = 0, rp = 0, ap = 0;
  const double r = cmbs_calc_def_rate(&p.mb, &p.w, per, p.w.w_cur_bal, 0, nullptr, &type, &rp, &ap);
  if (apply)
    *apply = ap;
  if (recov)
    *recov = rp;
  return r;
}

TEST(DefaultRate, CurveConvertsWhereItChanges) {
  Pool p(120);
  default_pool(p, {});
  p.mb.mb_ncoups = 120;
  p.mb.mb_curage = 40;
  p.mb.mb_wala = 40;
  p.mb.mb_losstype = 3;
  p.mb.mb_lossrate = 100;
  p.mb.mb_recov_lag = 0;
  ready(p);
  p.w.w_def_rate = 0.123;  // whatever was last converted
  for (int per = 1; per <= 20; per++)
    EXPECT_EQ(def_rate_at(p, per), 0.123) << per;
  // Age 61: 100 % of the standard curve, 0.6 % - 0.0095 % a year.
  EXPECT_NEAR(def_rate_at(p, 21), 1 - std::pow(1 - (0.006 - 0.000095), 1.0 / 12), 1e-12);
}

TEST(DefaultRate, PaymentMonthsCompoundTheMonthlyRate) {
  Pool p(24);
  default_pool(p, {});
  p.mb.mb_losstype = 1;
  p.mb.mb_lossrate = 2;  // 2 % a month
  p.mb.mb_recov_lag = 0;
  p.mb.mb_freq = 4;
  p.mb.mb_next_pmt_month = 3;
  ready(p);
  for (int per = 1; per <= 6; per++) {
    p.w.w_cur_per = (int16_t)per;
    mbs_is_pmt_month(&p.w);
    const double r = def_rate_at(p, per);
    if (per == 3 || per == 6) {
      EXPECT_NEAR(r, 1 - std::pow(0.98, 3), 1e-12) << per;
      p.w.w_last_pmt_month = (int16_t)per;
    } else {
      EXPECT_EQ(r, 0) << per;
    }
  }
}

TEST(DefaultRate, RecoveryPastMaturity) {
  struct Case {
    const char *what;
    int maturloss, alloc;
    int apply;
  } cases[] = {
      {"past maturity", 0, 30, 0},
      {"maturity losses, allocated far enough", 1, 30, 1},
      {"maturity losses, allocation too short", 1, 21, 0},
  };
  for (const Case &c : cases) {
    Pool p(30);
    default_pool(p, {5, 5, 5, 5});
    p.mb.mb_recov_lag = 4;
    p.mb.mb_maturloss_special = (uint8_t)c.maturloss;
    p.mb.mb_alloc_ncoups = (int16_t)c.alloc;
    ready(p);
    int apply = -1, recov = 0;
    const double r = def_rate_at(p, 18, &apply, &recov);
    EXPECT_EQ(recov, 22) << c.what;
    EXPECT_EQ(apply, c.apply) << c.what;
    EXPECT_EQ(r, c.apply ? p.w.w_def_rate : 0) << c.what;
  }
}

TEST(DefaultRate, TotalAmountSpreadOverAWindow) {
  Pool p(40);
  default_pool(p, {});
  double *v = p.mb.mb_vlossrates;
  v[1] = 5;
  v[2] = 13;
  v[3] = 24;
  p.mb.mb_nlossrates = 3;
  p.mb.mb_losstype = 90;
  p.mb.mb_ncoups = 40;
  p.mb.mb_recov_lag = 0;
  ready(p);
  const double each = 0.05 * 1000 / 12;
  EXPECT_EQ(def_rate_at(p, 12), 0);
  p.w.w_cur_bal = 800;
  EXPECT_NEAR(def_rate_at(p, 13), each / 800, 1e-15);
  EXPECT_NEAR(def_rate_at(p, 24), each / 800, 1e-15);
  EXPECT_EQ(def_rate_at(p, 25), 0);
}

// A loan with a penalty schedule by age.
void penalty_pool(Pool &p, std::vector<int> flags, std::vector<double> points) {
  p.mb.mb_ncoups = 60;
  p.mb.mb_curbalance = 1000;
  p.mb.mb_origbalance = 1000;
  p.mb.mb_need_prepaypenalty = 3;
  int *f = (int *)p.vect();  // cells of a double vector are wide enough
  for (size_t i = 0; i < flags.size(); i++)
    f[i + 1] = flags[i];
  double *pts = p.vect();
  std::copy(points.begin(), points.end(), pts + 1);
  p.mb.mb_ym_vflags = f;
  p.mb.mb_ym_vpoints = pts;
  p.mb.mb_ym_nflags = (int16_t)flags.size();
  ready(p);
}

TEST(Penalties, ScheduleByAge) {
  Pool p(60);
  penalty_pool(p, {1, 2, 2, 4, 4, 9}, {0, 0, 0, 0.03, 0.02, 0});
  int flag = -1;
  EXPECT_EQ(cmbs_check_prepay_lockout(&p.mb, &p.w, 2, &flag), 1);
  EXPECT_EQ(flag, 2);
  EXPECT_EQ(cmbs_check_prepay_lockout(&p.mb, &p.w, 40, &flag), 0);
  EXPECT_EQ(flag, 9);
  EXPECT_EQ(cmbs_check_prepay_lockout(&p.mb, &p.w, 0, &flag), 0);
  EXPECT_EQ(flag, 0);

  double ym = -1, pts = -1;
  mbs_calc_prepaypenalty(&p.mb, &p.w, 4, 100, 1000, 4, 1, &ym, &pts);
  EXPECT_DOUBLE_EQ(pts, 3);
  EXPECT_EQ(ym, 0);
  // In the lockout only with points in lockout: those of the first points age.
  mbs_calc_prepaypenalty(&p.mb, &p.w, 2, 100, 1000, 2, 1, &ym, &pts);
  EXPECT_EQ(pts, 0);
  p.w.w_ym_ptinlockout = 1;
  mbs_calc_prepaypenalty(&p.mb, &p.w, 2, 100, 1000, 2, 1, &ym, &pts);
  EXPECT_DOUBLE_EQ(pts, 3);
  // Points on the original balance.
  p.w.w_surv_fac_accum = 0.5;
  mbs_calc_prepaypenalty(&p.mb, &p.w, 5, 100, 250, 4, 1, &ym, &pts);
  EXPECT_DOUBLE_EQ(pts, 3 * 1000 * 0.5 / 250);
}

TEST(Penalties, StepDownPoints) {
  Pool p(60);
  std::vector<int> flags(40, 1);
  std::vector<double> points(40, 0);
  for (int a = 13; a <= 40; a++) {
    flags[a - 1] = 4;
    points[a - 1] = 0.05;
  }
  penalty_pool(p, flags, points);
  p.w.w_ym_ptastepdown = 1;
  ASSERT_EQ(p.w.w_ncoups + p.w.w_wala, 60);
  EXPECT_NEAR(mbs_calc_prepaypenalty_points(&p.mb, 100, 37), 100 * (0.05 - 2 * 0.0125), 1e-12);
  EXPECT_NEAR(mbs_calc_prepaypenalty_points(&p.mb, 100, 13), 5, 1e-12);
}

int ym_hook(void *, void *argb, MB *, int step, void *slot) {
  if (step == 12 || step == 17)
    *(double *)slot = *(double *)argb;
  return 0;
}

TEST(Penalties, GreaterOrLesserOfFormulaAndPoints) {
  struct Case {
    const char *what;
    int flag;
    double formula, want_ym, want_pts;
  } cases[] = {
      {"greater, equal amounts", 44, 2, 0, 2},
      {"greater, formula above", 44, 3, 3, 0},
      {"lesser, equal amounts", 76, 2, 0, 2},
      {"lesser, formula below", 76, 1, 1, 0},
      {"formula", 9, 7, 7, 0},
      {"rule of 78", 128, 0.1, 10, 0},
  };
  for (const Case &c : cases) {
    Pool p(60);
    penalty_pool(p, {4}, {0.02});
    double formula = c.formula;
    p.w.w_user_1per_fcn = ym_hook;
    p.w.w_user_1per_fcn_argb = &formula;
    double ym = -1, pts = -1;
    mbs_calc_prepaypenalty(&p.mb, &p.w, c.flag, 100, 1000, 1, 1, &ym, &pts);
    EXPECT_DOUBLE_EQ(ym, c.want_ym) << c.what;
    EXPECT_DOUBLE_EQ(pts, c.want_pts) << c.what;
  }
}

TEST(Penalties, Haircut) {
  struct Case {
    double cell, keep;
  } cases[] = {{150, 0}, {-20, 1}, {25, 0.75}};
  for (const Case &c : cases) {
    Pool p(60);
    penalty_pool(p, {4}, {0.02});
    double *h = p.vect();
    h[1] = c.cell;
    p.mb.mb_vym_haircut_rates = h;
    p.w.w_n_ym_haircut_rates = 1;
    double ym = -1, pts = -1;
    mbs_calc_prepaypenalty(&p.mb, &p.w, 4, 100, 1000, 1, 1, &ym, &pts);
    EXPECT_DOUBLE_EQ(pts, 2 * c.keep) << c.cell;
  }
}

TEST(Close, QuarterlyLoanPaysAccruedInterestInItsPaymentMonth) {
  struct Case {
    const char *what;
    double month2_smm;
  } cases[] = {{"no prepayment", 0}, {"full prepayment in month 2", 100}};
  for (const Case &c : cases) {
    Pool p(24);
    level_pool(p, 0);
    p.mb.mb_servrate = 0.5;
    p.mb.mb_freq = 4;
    p.mb.mb_next_pmt_month = 3;
    p.mb.mb_allow_monthly_prepay = 1;
    p.mb.mb_preptype = 11;
    double *v = p.vect();
    v[2] = c.month2_smm;
    p.mb.mb_vpreprates = v;
    p.mb.mb_npreprates = 24;
    p.mb.mb_vservfeeamt = p.vect();
    p.opening();
    // A loan paid off in month 2 has ended by month 3.
    for (int m = 1; m <= 3; m++)
      ASSERT_EQ(cmbs_calcflow_one_per(&p.mb, nullptr), m == 3 && c.month2_smm ? 2 : 0) << c.what << m;
    const double month = 1000 * 5.5 / 1200;
    EXPECT_EQ(p.mb.mb_vinterest[1], 0) << c.what;
    EXPECT_EQ(p.mb.mb_vservfeeamt[1], 0) << c.what;
    if (c.month2_smm == 0) {
      EXPECT_EQ(p.mb.mb_vinterest[2], 0) << c.what;
      EXPECT_NEAR(p.mb.mb_vinterest[3], 3 * month, 1e-9) << c.what;
      EXPECT_NEAR(p.mb.mb_vservfeeamt[3], 3 * 1000 * 0.5 / 1200, 1e-9) << c.what;
    } else {
      EXPECT_NEAR(p.mb.mb_vinterest[2], 2 * month, 1e-9) << c.what;
      EXPECT_NEAR(p.mb.mb_vprincipal[2], 1000, 1e-9) << c.what;
      EXPECT_EQ(p.mb.mb_vinterest[3], 0) << c.what;
    }
  }
}

}  // namespace

namespace {

// ---- an adjustable-rate loan through its periods ---------------------------------

double level(double bal, double rate_pct, int n) {
  const double r = rate_pct / 1200;
  return bal * r / (1 - std::pow(1 + r, -n));
}

TEST(AdjustableRate, ResetsRateAndPaymentOnSchedule) {
  Pool p(360);
  p.mb.mb_curbalance = 100000;
  p.mb.mb_origbalance = 100000;
  p.mb.mb_ncoups = 360;
  p.mb.mb_servrate = 0.5;
  p.mb.mb_netmargin = 2;
  p.mb.mb_ntillreset = 1;
  p.mb.mb_resetper = 12;
  p.outputs();
  double *net = p.vect(), *index = p.vect();
  net[0] = 5;
  for (int i = 1; i <= 360; i++)
    index[i] = i < 13 ? 4 : 6;
  p.mb.mb_vnetrates = net;
  p.mb.mb_vindexrates = index;
  p.mb.mb_nindexrates = 360;
  ASSERT_EQ(cmbs__calcflows_limited(&p.mb, 24, 24), 24);
  EXPECT_EQ(p.w.w_int_type, 2);
  EXPECT_EQ(p.w.w_amt_type, 2);
  // Period 1 resets to index 4 + margin 2 and recasts the payment.
  const double pay1 = level(100000, 6.5, 360);
  EXPECT_NEAR(p.mb.mb_vinterest[1], 100000 * 6.0 / 1200, 1e-9);
  EXPECT_NEAR(p.mb.mb_vschedprincipal[1], pay1 - 100000 * 6.5 / 1200, 1e-9);
  // Period 13 resets to 8 % net on what is left, over what is left.
  const double bal12 = p.mb.mb_vbalance[12];
  const double pay13 = level(bal12, 8.5, 348);
  EXPECT_NEAR(p.mb.mb_vinterest[13], bal12 * 8.0 / 1200, 1e-9);
  EXPECT_NEAR(p.mb.mb_vschedprincipal[13], pay13 - bal12 * 8.5 / 1200, 1e-6);
  for (int m = 2; m <= 12; m++)
    EXPECT_NEAR(p.mb.mb_vinterest[m], p.mb.mb_vbalance[m - 1] * 6.0 / 1200, 1e-9) << m;
}

}  // namespace

namespace {

// A loan whose whole performing balance defaulted: the servicer advances
// the principal its schedule would have paid, replayed from the start on its
// own initial payment.
TEST(Losses, AdvancesFollowTheReplayedSchedule) {
  Pool p(24);
  level_pool(p, 0);
  p.loss_vectors();
  p.mb.mb_losstype = 11;
  double *v = p.vect();
  v[3] = 100;  // everything defaults in period 3
  p.mb.mb_vlossrates = v;
  p.mb.mb_nlossrates = 4;
  p.mb.mb_recov_lag = 6;
  p.mb.mb_severity_rate = 40;
  p.mb.mb_init_payment = 60;  // above the level payment
  ASSERT_GT(cmbs__calcflows_limited(&p.mb, 24, 24), 0);

  const double r = 0.005;
  std::vector<double> bal(25);
  bal[1] = 1000;
  for (int q = 1; q < 24; q++)
    bal[q + 1] = bal[q] - (60 - r * bal[q]);
  const double defaulted = bal[3];
  EXPECT_NEAR(p.mb.mb_vdefaultamt[3], defaulted, 1e-9);
  // The default period itself advances its scheduled principal; period 4
  // advances the queued balance's share of the replayed period 4.
  EXPECT_NEAR(p.mb.mb_vprincipal[3], 60 - r * bal[3], 1e-9);
  const double frac4 = (60 - r * bal[4]) / bal[4];
  EXPECT_NEAR(p.mb.mb_vprincipal[4], bal[4] * frac4, 1e-9);
  double left = bal[4];
  for (int q = 4; q < 9; q++)
    left -= left * (60 - r * bal[q]) / bal[q];
  // The liquidation takes what the advances left.
  EXPECT_NEAR(p.mb.mb_vlossprincipal[9], left, 1e-9);
}

}  // namespace

namespace {

// Delinquency of 10 % in one period of a level loan, with a recovery
// schedule of fractions and codes.
struct DelinqLoan {
  Pool p{24};
  std::vector<std::vector<double>> reg;
  std::vector<WADPARAM> wad = std::vector<WADPARAM>(25);
  DelinqLoan(int per, std::vector<double> fracs) {
    level_pool(p, 0);
    p.loss_vectors();
    p.mb.mb_PI_advanced = 0;
    double *rates = p.vect(), *f = p.vect();
    rates[per] = 10;
    p.mb.mb_vdelinq_rates = rates;
    p.mb.mb_n_delinq_rates = 24;
    std::copy(fracs.begin(), fracs.end(), f + 1);
    p.mb.mb_vdelinq_recov_frac = f;
    p.mb.mb_n_delinq_recov_frac = (int)fracs.size();
    reg.assign(4, std::vector<double>(fracs.size() + 1, 9.0));
    p.w.w_n_delinq_recov_frac = (int16_t)fracs.size();
    p.w.w_vdelrec_prnpmt = reg[0].data();
    p.w.w_vdelrec_intpmt = reg[1].data();
    p.w.w_vdelrec_servfee = reg[2].data();
    p.w.w_vdelrec_prnlost = reg[3].data();
    p.opening();
  }
  void run(int to) {
    for (int m = 1; m <= to; m++)
      ASSERT_EQ(cmbs_calcflow_one_per(&p.mb, &wad[m]), m == 25 ? 2 : 0) << m;
  }
  double delinquent(int m) const { return wad[m].wadparam_delinq.waddelinq_delinq_principal; }
};

TEST(Delinquency, LostAndCapitalisedPrincipal) {
  {
    DelinqLoan d(1, {0.4, -1});
    d.run(3);
    const double dp = d.delinquent(1);
    ASSERT_GT(dp, 0);
    EXPECT_EQ(d.p.mb.mb_vlossprincipal[1], 0);
    EXPECT_NEAR(d.wad[2].wadparam_delinq.waddelinq_delinq_princpayback, 0.4 * dp, 1e-12);
    EXPECT_NEAR(d.p.mb.mb_vlossprincipal[2], 0.6 * dp, 1e-12);
    EXPECT_NEAR(d.p.mb.mb_vdefaultamt[2], 0.6 * dp, 1e-12);
  }
  {
    DelinqLoan d(1, {-1});
    d.run(2);
    EXPECT_NEAR(d.p.mb.mb_vlossprincipal[1], d.delinquent(1), 1e-12);
    EXPECT_EQ(d.p.w.w_delinq_prnpmt_amt, 0);
  }
  struct Case {
    const char *what;
    double code;
    bool lost;
  } last[] = {{"lost in the last period", -2, true}, {"paid in the last period", -3, false}};
  for (const Case &c : last) {
    DelinqLoan d(24, {0.3, c.code});
    d.run(24);
    const double dp = d.delinquent(24);
    ASSERT_GT(dp, 0) << c.what;
    EXPECT_NEAR(d.p.mb.mb_vlossprincipal[24], c.lost ? 0.7 * dp : 0, 1e-9) << c.what;
    EXPECT_NEAR(d.p.w.w_delinq_prnpmt_amt, 0.3 * dp, 1e-12) << c.what;
    EXPECT_EQ(d.wad[24].wadparam_delinq.waddelinq_delinq_princcapped, 0) << c.what;
  }
  {
    // Mid-life the rest goes back into the balance.
    DelinqLoan d(5, {0.3, -2});
    d.run(6);
    const double dp = d.delinquent(5);
    EXPECT_NEAR(d.wad[5].wadparam_delinq.waddelinq_delinq_princcapped, 0.7 * dp, 1e-12);
    EXPECT_EQ(d.p.mb.mb_vlossprincipal[5], 0);
    EXPECT_GT(d.p.w.w_delinq_prncapp_fac_accum, 1);
  }
}

}  // namespace

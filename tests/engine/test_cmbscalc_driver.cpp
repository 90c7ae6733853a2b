// The loan record's defaults, the set-up of a work record, and the driver
// with the frame of one period.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/mbs.h"

namespace {

constexpr int NPER = 24;

// A 1000-unit monthly loan of 12 periods at 6 % with every output vector of
// the driver's clearing, and a work record without lagged vectors.
struct Loan {
  MB mb{};
  MBWORK w{};
  std::vector<std::vector<double>> store;

  double *vect() {
    store.emplace_back(NPER + 21, 7.0);
    return store.back().data();
  }
  Loan() {
    cmbs__init(&mb);
    mb.mb_ncoups = 12;
    mb.mb_curbalance = 1000;
    mb.mb_origbalance = 1000;
    mb.mb_netrate = 6;
    mb.mb_alloc_ncoups = NPER;
    for (double **v = &mb.mb_vnetrates; v <= &mb.mb_vtermin_proceeds; v++)
      *v = vect();
    mb.mb_workp = &w;
  }
};

// Records every step and answers step 1 from a script of results, one per
// period; it can mark saved assumptions or raise at step 1.
struct Recorder {
  std::vector<int> steps;
  std::vector<int> step1_results;
  bool save_assumptions = false;
  bool raise_at_step1 = false;
  bool unknown_amortisation = false;  // the period then fails in its stages
  size_t periods = 0;
};

int record_hook(void *, void *argb, MB *mbp, int step, void *slot) {
  auto *r = (Recorder *)argb;
  r->steps.push_back(step);
  if (step != 1)
    return 0;
  mbp->mb_workp->w_use_vnetrates_as_output = 0;
  if (r->save_assumptions)
    ((SAVE_CFASSUM_NO_ACTIVITY *)slot)->savecfa_in_use_flag = 1;
  if (r->raise_at_step1)
    throw ORVEL_JUMP{0, 1};
  if (r->unknown_amortisation)
    mbp->mb_workp->w_amt_type = 99;
  const size_t i = r->periods++;
  return i < r->step1_results.size() ? r->step1_results[i] : 0;
}

void install(Loan &l, Recorder &r) {
  l.mb.mb_user_1per_fcn = record_hook;
  l.mb.mb_user_1per_fcn_argb = &r;
}

TEST(LoanRecordDefaults, ResetSetsTheNamedFieldsOnly) {
  MB mb;
  std::memset((void *)&mb, 0x5a, sizeof mb);
  double cell = 0;
  MBWORK w{};
  MBPPC ppc{};
  mb.mb_vbalance = &cell;
  mb.mb_vpreprates = &cell;
  mb.mb_vprepaypenalty = &cell;
  mb.mb_workp = &w;
  mb.mb_ppc = &ppc;
  mb.mb_sm_mbp = &mb;
  mb.mb_up_mbp = nullptr;
  MB before = mb;
  cmbs__init(&mb);

  EXPECT_EQ(mb.mb_curbalance, 100);
  EXPECT_EQ(mb.mb_origbalance, 100);
  EXPECT_EQ(mb.mb_freq, 12);
  EXPECT_EQ(mb.mb_delaydays, 45);
  EXPECT_EQ(mb.mb_servrate, 0.5);
  EXPECT_EQ(mb.mb_wala, -999);
  EXPECT_EQ(mb.mb_wala_psa, -999);
  EXPECT_EQ(mb.mb_recov_lag, 12);
  EXPECT_EQ(mb.mb_PI_advanced, 1);
  EXPECT_EQ(mb.mb_caplife, 99999);
  EXPECT_EQ(mb.mb_capresetper, 99999);
  EXPECT_EQ(mb.mb_flrlife, -99999);
  EXPECT_EQ(mb.mb_flrresetper, -99999);
  EXPECT_EQ(mb.mb_cappayment, -1e-5);
  EXPECT_EQ(mb.mb_flrpayment, -1e-5);
  EXPECT_EQ(mb.mb_arm_indexval, 1e-20);
  EXPECT_EQ(mb.mb_arm_prev_indexval, 1e-20);
  EXPECT_EQ(mb.mb_recalcflows, 1);
  EXPECT_EQ(mb.mb_calbasis, 1);
  EXPECT_EQ(mb.mb_incl_accrued, 1);
  EXPECT_EQ(mb.mb_pctprincipal, 100);
  EXPECT_EQ(mb.mb_pctinterest, 100);
  EXPECT_EQ(mb.mb_arm_minpmt_pct, 100);
  EXPECT_EQ(mb.mb_resetper, 0);
  EXPECT_EQ(mb.mb_paym_resetper, 0);
  EXPECT_EQ(mb.mb_ncoups, 0);
  EXPECT_EQ(mb.mb_curage, 0);
  EXPECT_EQ(mb.mb_preptype, 0);
  EXPECT_EQ(mb.mb_losstype, 0);
  EXPECT_EQ(mb.mb_y_settl, 0);
  EXPECT_EQ(mb.mb_user_1per_fcn, nullptr);
  EXPECT_EQ(mb.mb_vprepaypenalty, nullptr);
  // Vectors, links and unnamed fields keep what they held.
  EXPECT_EQ(mb.mb_vbalance, &cell);
  EXPECT_EQ(mb.mb_vpreprates, &cell);
  EXPECT_EQ(mb.mb_workp, &w);
  EXPECT_EQ(mb.mb_ppc, &ppc);
  EXPECT_EQ(mb.mb_sm_mbp, &mb);
  EXPECT_EQ(mb.mb_vinterest, before.mb_vinterest);
  EXPECT_EQ(mb.mb_n_recov_lags, before.mb_n_recov_lags);
  EXPECT_EQ(std::memcmp(&mb.mb_termin_proceeds, &before.mb_termin_proceeds, sizeof(double)), 0);
  EXPECT_EQ(mb.mb_amort_io_amt_type, before.mb_amort_io_amt_type);
  EXPECT_EQ(mb.mb_sched_special, before.mb_sched_special);
}

TEST(WorkRecordSetUp, FailuresEndItEarly) {
  struct Case {
    const char *what;
    bool no_work;
    int freq, ncoups, curage, want;
  } cases[] = {
      {"no work record", true, 12, 12, 0, 1},
      {"payment frequency 0", false, 0, 12, 0, 6},
      {"negative term", false, 12, 12, 13, 5},
      {"term just over", false, 12, 12, 12, 0},
  };
  for (const Case &c : cases) {
    Loan l;
    l.mb.mb_freq = (int16_t)c.freq;
    l.mb.mb_ncoups = (int16_t)c.ncoups;
    l.mb.mb_curage = (int16_t)c.curage;
    l.w.w_cur_per = 5;
    EXPECT_EQ(cmbs_init_workp(&l.mb, c.no_work ? nullptr : &l.w), c.want) << c.what;
    EXPECT_EQ(l.w.w_cur_per, c.no_work ? 5 : 0) << c.what;
  }
}

TEST(WorkRecordSetUp, TakesTheLoanTerms) {
  Loan l;
  l.mb.mb_wala = -999;
  l.mb.mb_curage = 2;
  l.mb.mb_advance_i_hold = 1.5;
  l.mb.mb_vbalance[0] = 1000;
  ASSERT_EQ(cmbs_init_workp(&l.mb, &l.w), 0);
  EXPECT_EQ(l.w.w_ncoups, 10);
  EXPECT_EQ(l.w.w_wala, 2);
  EXPECT_EQ(l.w.w_wala_psa, 2);
  EXPECT_EQ(l.w.w_cur_bal, 1000);
  EXPECT_EQ(l.w.w_gross_rate_face, 6.5);
  EXPECT_EQ(l.w.w_serv_rate_fracper, 0.5 / 1200);
  EXPECT_EQ(l.w.w_gross_rate_face_um, -1e20);
  EXPECT_EQ(l.w.w_int_type, 1);
  EXPECT_EQ(l.w.w_amt_type, 1);
  EXPECT_EQ(l.w.w_paid_down_per, -1);
  EXPECT_EQ(l.w.w_i_advance_frac, -0.5);
  EXPECT_EQ(l.w.w_delinq_i_advance_frac, 0);
  EXPECT_EQ(l.w.w_surv_fac_accum, 1);
  EXPECT_GT(l.w.w_cur_pi, 0);
}

TEST(WorkRecordSetUp, MaturedBalloonFallsInTheNextPaymentMonth) {
  Loan l;
  l.mb.mb_wala = 30;
  l.mb.mb_balloon_term = 28;
  l.mb.mb_next_pmt_month = 0;
  ASSERT_EQ(cmbs_init_workp(&l.mb, &l.w), 0);
  EXPECT_EQ(l.w.w_matured_balloon, 9999 - 2);
  EXPECT_EQ(l.w.w_balloon_term, 1);
}

// A work vector shorter than the loan's counts needs a deal to grow it;
// without one the set-up fails instead of writing past it.
TEST(WorkRecordSetUp, ShortWorkVectorsFailWithoutADeal) {
  struct Case {
    const char *what;
    int work_lag, loan_lag, work_delay, loan_delay;
    bool ok;
  } cases[] = {
      {"lag vectors long enough", 12, 12, 0, 0, true},
      {"lag vectors one cell short", 11, 12, 0, 0, false},
      {"delayed recoveries long enough", 3, 3, 4, 4, true},
      {"delayed recoveries too short", 3, 3, 2, 6, false},
      {"delayed recoveries shrink", 3, 3, 6, 2, true},
  };
  for (const Case &c : cases) {
    Loan l;
    l.mb.mb_losstype = 1;
    l.mb.mb_recov_lag = (int16_t)c.loan_lag;
    l.mb.mb_n_delayrec_frac = (int16_t)c.loan_delay;
    std::vector<double> liq(c.work_lag + 1, 5.0), delay(c.work_delay + 1, 5.0);
    l.w.w_recov_lag = (int16_t)c.work_lag;
    l.w.w_vliquidate = liq.data();
    l.w.w_n_delayrec_frac = (int16_t)c.work_delay;
    if (c.work_delay)
      l.w.w_vdelayrec_amt = delay.data();
    const int rc = cmbs_init_workp(&l.mb, &l.w);
    EXPECT_EQ(rc == 0, c.ok) << c.what << " " << rc;
    if (c.ok) {
      EXPECT_EQ(liq[0], 0) << c.what;
      EXPECT_EQ(l.w.w_n_delayrec_frac, c.loan_delay) << c.what;
    }
    l.mb.mb_recalcflows = 1;
    if (!c.ok) {
      EXPECT_EQ(cmbs__calcflows_limited(&l.mb, NPER, NPER), -3) << c.what;
    }
  }
}

TEST(PeriodDriver, NothingToComputeOrNothingLeft) {
  Loan l;
  l.mb.mb_recalcflows = 0;
  EXPECT_EQ(cmbs__calcflows_limited(&l.mb, NPER, NPER), -1);
  EXPECT_EQ(l.mb.mb_vbalance[0], 7.0);

  Loan over;
  over.mb.mb_curage = 12;
  over.mb.mb_timeseries_actual_remterm = 9;
  EXPECT_EQ(cmbs__calcflows_limited(&over.mb, NPER, NPER), -2);
  EXPECT_EQ(over.mb.mb_timeseries_actual_remterm, 0);
  EXPECT_EQ(over.mb.mb_recalcflows, 1);
  EXPECT_EQ(over.mb.mb_vbalance[0], 1000);
  // Once more after the end: 2 again, only the counter moves.
  over.mb.mb_recalcflows = 2;
  EXPECT_EQ(cmbs_calcflow_one_per(&over.mb, nullptr), 2);
  EXPECT_EQ(cmbs_calcflow_one_per(&over.mb, nullptr), 2);
  EXPECT_EQ(over.w.w_cur_per, 3);
}

TEST(PeriodDriver, HookSeesTheSetUpThenEachPeriod) {
  Loan l;
  Recorder r;
  install(l, r);
  EXPECT_EQ(cmbs__calcflows_limited(&l.mb, NPER, NPER), 12);
  ASSERT_GE(r.steps.size(), 4u);
  EXPECT_EQ(std::vector<int>(r.steps.begin(), r.steps.begin() + 4), (std::vector<int>{4, 5, 0, 1}));
  // Every period opens with step 1 and closes with step 13; the one after
  // the term only opens.
  EXPECT_EQ(std::count(r.steps.begin(), r.steps.end(), 1), 13);
  EXPECT_EQ(std::count(r.steps.begin(), r.steps.end(), 13), 12);
  EXPECT_EQ(r.steps.back(), 1);
  EXPECT_EQ(l.mb.mb_recalcflows, 1);

  // A period that fails in its stages stops the driver.
  Loan f;
  Recorder fr;
  fr.unknown_amortisation = true;
  install(f, fr);
  EXPECT_EQ(cmbs__calcflows_limited(&f.mb, NPER, NPER), -3);
  EXPECT_EQ(fr.steps.back(), 1);
}

TEST(PeriodDriver, SavedAssumptionsAreRestoredOnEveryWayOut) {
  struct Case {
    const char *what;
    int step1;
    bool raise;
    int want_code;
  } cases[] = {
      {"period fails later", 0, false, 3},
      {"hook ends the period with code 0", 1, false, 0},
      {"hook ends the loan", 3, false, 2},
      {"hook fails the period", 4, false, 3},
      {"hook raises", 0, true, -1},
  };
  for (const Case &c : cases) {
    Loan l;
    Recorder r;
    r.save_assumptions = true;
    r.raise_at_step1 = c.raise;
    r.unknown_amortisation = c.step1 == 0 && !c.raise;
    r.step1_results = {c.step1};
    install(l, r);
    l.mb.mb_use_vnetrates_as_output = 1;
    if (c.raise)
      EXPECT_THROW(cmbs_calcflow_one_per(&l.mb, nullptr), ORVEL_JUMP) << c.what;
    else
      EXPECT_EQ(cmbs_calcflow_one_per(&l.mb, nullptr), c.want_code) << c.what;
    ASSERT_FALSE(r.steps.empty()) << c.what;
    EXPECT_EQ(r.steps.back(), 27) << c.what;
    EXPECT_EQ(std::count(r.steps.begin(), r.steps.end(), 27), 1) << c.what;
    EXPECT_EQ(l.mb.mb_use_vnetrates_as_output, 0) << c.what;
  }
  // Without saved assumptions there is no restore call.
  Loan l;
  Recorder r;
  r.step1_results = {4};
  install(l, r);
  EXPECT_EQ(cmbs_calcflow_one_per(&l.mb, nullptr), 3);
  EXPECT_EQ(std::count(r.steps.begin(), r.steps.end(), 27), 0);
}

TEST(PeriodDriver, HookEndingTheLoanAtTheStart) {
  Loan l;
  Recorder r;
  r.step1_results = {3};
  install(l, r);
  EXPECT_EQ(cmbs__calcflows_limited(&l.mb, NPER, NPER), -2);
  EXPECT_EQ(l.mb.mb_timeseries_actual_remterm, 0);
}

// A loan that ends in period 3 reads as no cash flow from there up to the
// requested period; vectors that are not there are skipped, and loss vectors
// are left alone when losses are ignored.
TEST(PeriodDriver, EndedLoanClearsItsLaterCells) {
  struct Case {
    const char *what;
    double *MB::*missing;
  } cases[] = {
      {"all vectors", nullptr},
      {"no interest vector", &MB::mb_vinterest},
      {"no principal vector", &MB::mb_vprincipal},
      {"no cash-flow vector", &MB::mb_vcashflow},
      {"no balance vector", &MB::mb_vbalance},
  };
  for (const Case &c : cases) {
    Loan l;
    Recorder r;
    r.step1_results = {1, 1, 3};
    install(l, r);
    if (c.missing)
      l.mb.*c.missing = nullptr;
    l.mb.mb_ignore_losses = 1;
    EXPECT_EQ(cmbs__calcflows_limited(&l.mb, 10, NPER), 2) << c.what;
    EXPECT_EQ(l.mb.mb_vlossprincipal[5], 7.0) << c.what;
    EXPECT_EQ(l.mb.mb_timeseries_actual_remterm, 2) << c.what;
    for (double *MB::*v : {&MB::mb_vinterest, &MB::mb_vprincipal, &MB::mb_vcashflow, &MB::mb_vbalance,
                           &MB::mb_vschedprincipal, &MB::mb_vdefintbal, &MB::mb_vservfeeamt,
                           &MB::mb_vgrossmargin}) {
      const double *cells = l.mb.*v;
      if (!cells)
        continue;
      EXPECT_EQ(cells[2], 7.0) << c.what;
      for (int i = 3; i <= 10; i++)
        EXPECT_EQ(cells[i], 0.0) << c.what << " cell " << i;
      EXPECT_EQ(cells[11], 7.0) << c.what;
    }
  }
}

}  // namespace

// The calendar statistics calculator: present values, duration and
// convexity sums and average lives along monthly coupon dates.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/mbs.h"
#include "stats_fixture.h"

namespace {

using statstest::pv_sum;
using statstest::StatsDeal;
constexpr double FAILED = 9999999;

TEST(CalendarStats, SumsAgainstIndependentDiscounting) {
  const std::vector<double> bond = statstest::ten_year_bond();
  std::vector<double> zero(60, 0.0);
  zero.back() = 100;
  struct Case {
    const char *what;
    std::vector<double> cash;
    int mode, freq;
    double y;
  } cases[] = {
      {"price of a bond at 6 %, semi-annual", bond, 0, 2, 6},
      {"price of a bond at 6 %, monthly", bond, 0, 12, 6},
      {"price of a bond at 0 %", bond, 0, 2, 0},
      {"price of a bond at -20 %", bond, 0, 2, -20},
      {"duration sum of a bond at 7 %", bond, 1, 2, 7},
      {"convexity sum of a bond at 7 %, annual", bond, 2, 1, 7},
      {"duration sum of a zero at 6 %", zero, 1, 2, 6},
      {"convexity sum of a zero at 6 %", zero, 2, 2, 6},
  };
  for (const Case &c : cases) {
    StatsDeal s;
    s.flows(c.cash);
    const double want = pv_sum(c.cash, c.y, c.freq, c.mode);
    EXPECT_NEAR(s.calc(c.mode, c.y, c.freq), want, std::fabs(want) * 1e-12) << c.what;
  }
}

TEST(CalendarStats, UndefinedAndSignedResults) {
  StatsDeal s;
  s.flows({10, 10, 110});
  struct Case {
    const char *what;
    int mode;
    double y;
    int freq;
  } failed[] = {
      {"a base of 0", 0, -200, 2},
      {"duration at a base of 0", 1, -200, 2},
      {"convexity at a negative base", 2, -300, 2},
      {"a mode outside the table", 7, 5, 2},
      {"a negative mode", -1, 5, 2},
  };
  for (const Case &c : failed)
    EXPECT_EQ(s.calc(c.mode, c.y, c.freq), FAILED) << c.what;

  // Below -100 f % every factor is negative: the price keeps the sign.
  const double p = s.calc(0, -300, 2);
  double want = 0;
  for (int k = 1; k <= 3; k++)
    want += s.mb->mb_vcashflow[k] / -std::pow(0.5, 2 * k / 12.0);
  EXPECT_NEAR(p, want, 1e-9);
  EXPECT_LT(p, 0);

  // A value past 1e20 is no price.
  s.flows({1e25});
  EXPECT_EQ(s.calc(0, 5), FAILED);
}

TEST(CalendarStats, CutOffElapsedCouponsAndGuards) {
  StatsDeal s;
  s.flows({0.005, 1, 1});
  s.o->ocmo_stats_cf_cutoff = 0.01;
  EXPECT_NEAR(s.calc(0, 6), pv_sum({0, 1, 1}, 6, 2, 0), 1e-12);
  s.o->ocmo_stats_cf_cutoff = 0;
  EXPECT_NEAR(s.calc(0, 6), pv_sum({0.005, 1, 1}, 6, 2, 0), 1e-12);
  EXPECT_EQ(s.calc(0, 6, 2, 3), 0);  // every coupon has elapsed

  // Coupons after two elapsed ones are discounted from the start of the third.
  EXPECT_NEAR(s.calc(0, 6, 2, 2), 1 / std::pow(1.03, 2 / 12.0), 1e-12);

  struct Guard {
    int mode;
    const char *msg;
  } guards[] = {
      {3, "not yet supported: discount-margin statistics"},
      {5, "not yet supported: statistics-parameter calendar"},
      {6, "not yet supported: price at the tranche's own coupon"},
      {103, "not yet supported: present value at formula discount rates"},
  };
  for (const Guard &g : guards) {
    EXPECT_NE(deal_trap(s.c, [&] { s.calc(g.mode, 5); }), 0);
    EXPECT_EQ(s.msg(), g.msg);
  }
}

TEST(CalendarStats, ATrancheNeedsAKnownBlock) {
  StatsDeal s;
  s.flows({1, 1});
  TRANCHE *t = s.own<TRANCHE>();
  t->t_binfop = s.own<BLOCKPCT>();
  t->t_binfop->bpct_blockno = s.c->cmo_nblocks + 1;
  s.c->cmo_cur_trancheno = 1;
  EXPECT_NE(deal_trap(s.c, [&] {
              cmo_stats_docalc_using_calendar(s.c, t, 0, 20240101, 2, 0, nullptr, s.mb->mb_vcashflow, s.mb, 5, 2, 30,
                                              0, 0);
            }),
            0);
  EXPECT_EQ(s.msg(), "Bad block# " + std::to_string(s.c->cmo_nblocks + 1) + " ");
}

TEST(CalendarStats, TimeCacheKeepsTheTimes) {
  const std::vector<double> bond = statstest::ten_year_bond();
  StatsDeal s;
  s.flows(bond);
  s.c->cmo_stats_allow_till_next_coup_cache = 1;
  for (double y : {6.0, 9.5, 6.0})
    EXPECT_NEAR(s.calc(0, y), pv_sum(bond, y, 2, 0), pv_sum(bond, y, 2, 0) * 1e-12) << y;
  const CMOSTATS_CACHE &cache = s.c->cmo_stats_till_next_coup_cache;
  ASSERT_NE(cache.cmostats_cache_v_in_use, nullptr);
  ASSERT_GE(cache.cmostats_cache_n_allocated, s.n + 2);
  for (int i = 1; i < s.n; i++)
    EXPECT_NEAR(cache.cmostats_cache_v_in_use[i], (i + 1) / 12.0, 1e-15) << i;

  // A longer set than the cache was filled for is timed afresh.
  std::vector<double> longer(200, 1.0);
  s.flows(longer);
  EXPECT_NEAR(s.calc(1, 5), pv_sum(longer, 5, 2, 1), pv_sum(longer, 5, 2, 1) * 1e-12);
}

TEST(CalendarStats, DiscountFactorsGoToTheAuxiliaryVector) {
  StatsDeal s;
  s.flows({1, 1, 1});
  double *v = cm_setup_stats_calc_aux_vects(s.c, 0, 1);
  ASSERT_NE(v, nullptr);
  s.calc(0, 6);
  EXPECT_EQ(v[0], 1.0);
  for (int k = 1; k <= 3; k++)
    EXPECT_NEAR(v[k], 1 / std::pow(1.03, 2 * k / 12.0), 1e-15) << k;
  // Switched off, the vector keeps what it holds.
  EXPECT_EQ(cm_setup_stats_calc_aux_vects(s.c, 0, 0), nullptr);
  s.calc(0, 20);
  EXPECT_NEAR(v[1], 1 / std::pow(1.03, 2 / 12.0), 1e-15);
  EXPECT_EQ(cm_setup_stats_calc_aux_vects(s.c, 0, 1), v);  // the same vector again
  EXPECT_EQ(cm_setup_stats_calc_aux_vects(s.c, 0, 2), nullptr);
  EXPECT_EQ(s.c->cmot_aux_vectors[0], nullptr);
}

TEST(CalendarStats, AverageLives) {
  struct Case {
    const char *what;
    std::vector<double> cash, principal;
    double balance_wal, cf_wal;
  } cases[] = {
      {"bullet at 5 years", std::vector<double>(60, 0.0), std::vector<double>(60, 0.0), 5, 5},
      {"two equal repayments at months 12 and 24", {0}, {}, 1.5, 1.5},
  };
  cases[0].cash.back() = 100;
  cases[0].principal.back() = 100;
  cases[1].cash = std::vector<double>(24, 0.0);
  cases[1].principal = std::vector<double>(24, 0.0);
  cases[1].cash[11] = cases[1].principal[11] = 50;
  cases[1].cash[23] = cases[1].principal[23] = 50;
  for (const Case &c : cases) {
    StatsDeal s;
    s.flows(c.cash, c.principal);
    EXPECT_NEAR(s.calc(4, 0), c.balance_wal, 1e-12) << c.what;
    EXPECT_NEAR(s.mb->mb_wal_princ, c.balance_wal, 1e-12) << c.what;
    EXPECT_NEAR(s.mb->mb_wal_cf, c.cf_wal, 1e-12) << c.what;
  }
}

TEST(CalendarStats, AccumulationModesKeepRawSumsInTheForwardRecord) {
  StatsDeal s;
  std::vector<double> cash(24, 1.0), principal(24, 0.0);
  cash[23] += 100;
  principal[23] = 100;
  s.flows(cash, principal);
  const double wal = s.calc(4, 0);
  s.c->cmo_cmostatsp = s.own<CMOSTATS>();
  OCMOSTATS_FORWARD *fwd = s.own<OCMOSTATS_FORWARD>();
  s.c->cmo_cmostatsp->cmostats_ocmot_statsparam.ocmostats_forwardp = fwd;
  for (int mode : {1002, 1003}) {
    EXPECT_NEAR(s.calc(mode, 0), wal, 1e-12) << mode;
    const MBS_WAL_ACCUM acc = cm_fwd_wal_accum(fwd, mode == 1003);
    EXPECT_NEAR(acc.mbswalaccum_baltot, 100, 1e-9) << mode;
    EXPECT_NEAR(acc.mbswalaccum_balwal, 100 * 24, 1e-9) << mode;  // months, not yet finished
    EXPECT_EQ(acc.mbswalaccum_ncoups, 25) << mode;
  }
}

}  // namespace

namespace {

/* Tranche 1 of block 1, paying on the block's pay day from deal period 1
   (February 2024). */
struct TrancheDeal : StatsDeal {
  TRANCHE *t = own<TRANCHE>();
  PAYBLOCK *b = own<PAYBLOCK>();
  int pseudo_types[2] = {};
  TrancheDeal(int paydd) {
    c->cmo_curper_anchor_date = 20240201;
    b->pb_blockno = 1;
    b->pb_cdi_stages.pbs_paydd = (char)paydd;
    PAYBLOCK **v = own<PAYBLOCK *>(2);
    v[1] = b;
    c->cmo_vblocks = v;
    c->cmo_n_vblocks = 2;
    c->cmo_nblocks = 1;
    t->t_trancheno = 1;
    t->t_entitled_per = 1;
    t->t_no_writedown = 1;
    t->t_binfop = own<BLOCKPCT>();
    t->t_binfop->bpct_blockno = 1;
    c->cmo_tranches = t;
    c->cmo_ntranches = 1;
    c->cmo_cur_trancheno = 1;
    o->ocmo_tranche_pseudo_types = pseudo_types;
  }
  ~TrancheDeal() {
    c->cmo_vblocks = nullptr;
    c->cmo_n_vblocks = c->cmo_nblocks = 0;
    o->ocmo_tranche_pseudo_types = nullptr;
  }
};

double pv_on_days(const std::vector<double> &cash, double y, int first_days) {
  double s = 0;
  for (size_t k = 1; k <= cash.size(); k++)
    s += cash[k - 1] / std::pow(1 + y / 200, 2 * (first_days + 30.0 * (k - 1)) / 360);
  return s;
}

TEST(CalendarStats, TranchePaysOnItsBlocksPayDay) {
  const std::vector<double> cash = {1, 1, 1, 101};
  struct Case {
    const char *what;
    int paydd;
    long block_settle;
    int first_days;
  } cases[] = {
      {"the first of the month", 1, 0, 30},
      {"the 25th", 25, 0, 54},
      {"the 25th, settled by the block on the 10th", 25, 20240110, 45},
  };
  for (const Case &c : cases) {
    TrancheDeal s(c.paydd);
    s.b->pb_settle_date = c.block_settle;
    s.flows(cash);
    EXPECT_NEAR(cmo__price(s.c, 1, 1, 0, 6, 0, 0, 0), pv_on_days(cash, 6, c.first_days), 1e-9) << c.what;
  }
}

TEST(CalendarStats, TrancheAverageLives) {
  std::vector<double> cash(24, 1.0), principal(24, 0.0);
  cash[11] += 40;
  principal[11] = 40;
  cash[23] += 60;
  principal[23] = 60;
  const double wal = (40 * 1.0 + 60 * 2.0) / 100;
  {
    TrancheDeal s(1);
    s.flows(cash, principal);
    EXPECT_NEAR(cmo__calc_wal(s.o, s.mb, 0, 1), wal, 1e-12);
    EXPECT_NEAR(s.o->ocmot_wal_princ, wal, 1e-12);
    EXPECT_NEAR(s.o->ocmot_wal_implied_balance, wal, 1e-12);
    EXPECT_EQ(s.c->cmo_stats_docalc_mode, 4);
  }
  {
    // A tranche that may take writedowns reports no implied-balance life; an
    // interest-only kind no balance or principal life.
    TrancheDeal s(1);
    s.flows(cash, principal);
    s.t->t_no_writedown = 0;
    s.pseudo_types[1] = 6;
    EXPECT_EQ(cmo__calc_wal(s.o, s.mb, 0, 1), 9999999);
    EXPECT_EQ(s.o->ocmot_wal_princ, 9999999);
    EXPECT_EQ(s.o->ocmot_wal_implied_balance, 9999999);
    EXPECT_GT(s.o->ocmot_wal_cf, 0);
    EXPECT_LT(s.o->ocmot_wal_cf, 2);
  }
  {
    // Lives as of every period: after period 12 only the last repayment is left.
    TrancheDeal s(1);
    s.flows(cash, principal);
    double *v2 = cm_setup_stats_calc_aux_vects(s.c, 2, 1);
    double *v3 = cm_setup_stats_calc_aux_vects(s.c, 3, 1);
    cmo__calc_wal(s.o, s.mb, 0, 1);
    EXPECT_NEAR(v2[0], wal, 1e-12);
    EXPECT_NEAR(v2[12], 1, 1e-12);
    EXPECT_NEAR(v3[12], 1, 1e-12);
    EXPECT_NEAR(v2[6], (40 * 0.5 + 60 * 1.5) / 100, 1e-12);
  }
}

}  // namespace

namespace {

TEST(CalendarStats, AverageLifeReadsTheForcedDayCountAsThirtyThreeSixty) {
  std::vector<double> cash(24, 0.0), principal(24, 0.0);
  cash[23] = principal[23] = 100;
  TrancheDeal s(1);
  s.flows(cash, principal);
  s.o->ocmo_step = 5;
  DAYCOUNT *forced = s.own<DAYCOUNT>();
  forced->dc_method = 2;  // actual/365
  s.c->cmo_stats_force_daycountp = forced;
  s.o->ocmo_stats_force_daycount_method = -2;
  EXPECT_NEAR(cmo__calc_wal(s.o, s.mb, 0, 0), 2, 1e-12);
  EXPECT_EQ(forced->dc_method, 2);
  // A price is timed by the forced count: 731 days to February 2026.
  EXPECT_NEAR(cmo__price(s.c, 1, 1, 0, 6, 0, 0, 0), 100 / std::pow(1.03, 2 * 731 / 365.0), 1e-9);
  s.c->cmo_stats_force_daycountp = nullptr;
}

}  // namespace

namespace {

// Coupon dates past the 28th become valid days of their month; a coupon
// after the deal's termination date moves back to it. Timed actual/365.
TEST(CalendarStats, MonthEndsAndTermination) {
  struct Case {
    const char *what;
    int paydd;
    long terminate;
    std::vector<double> cash;
    std::vector<int> days;
  } cases[] = {
      {"the 31st", 31, 0, {1, 1, 101}, {59, 90, 120}},
      {"the 30th", 30, 0, {1, 101}, {59, 89}},
      {"the 25th, terminating on 15 March", 25, 20240315, {1, 101}, {55, 74}},
  };
  for (const Case &c : cases) {
    TrancheDeal s(c.paydd);
    s.flows(c.cash);
    s.o->ocmo_step = 5;
    DAYCOUNT *forced = s.own<DAYCOUNT>();
    forced->dc_method = 2;
    s.c->cmo_stats_force_daycountp = forced;
    s.c->cmo_current_deal_terminate_date = c.terminate;
    double want = 0;
    for (size_t k = 0; k < c.cash.size(); k++)
      want += c.cash[k] / std::pow(1.03, 2 * c.days[k] / 365.0);
    EXPECT_NEAR(cmo__price(s.c, 1, 1, 0, 6, 0, 0, 0), want, 1e-9) << c.what;
    s.c->cmo_stats_force_daycountp = nullptr;
    s.c->cmo_current_deal_terminate_date = 0;
  }
}

}  // namespace

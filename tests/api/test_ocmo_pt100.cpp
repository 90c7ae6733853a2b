// The 100 PSA pass-through deal end to end through the public calls only:
// load on its dated date, run at 100 PSA, statistics of tranche A, free.
// PT100W, the same pool described by its gross coupon, gives the same.
#include <gmock/gmock.h>

#include <cmath>
#include <string>

#include "api/ocmo.h"
#include "deal_files.h"
#include "deal_run.h"

namespace {

constexpr int PSA = DealRun::PSA;
constexpr int SEASONED = DealRun::SEASONED, NEW_DEAL = DealRun::NEW_DEAL;
constexpr long DATED = DealRun::DATED;
using Pt100 = DealRun;

double rounded(double v, int places) {
  const double k = std::pow(10.0, places);
  return std::round(v * k) / k;
}

// A new deal: the run starts from the deal file's issue balances.
TEST(Pt100EndToEnd, ANewDealsTrancheAThroughTheStatisticsCall) {
  for (const char *name : {"PT100", "PT100W"}) {
    SCOPED_TRACE(name);
    Pt100 d(name, NEW_DEAL);
    ASSERT_NE(d.ocmop, nullptr);
    ASSERT_GT(d.a, 0);
    OCMO *o = d.ocmop;
    ASSERT_EQ(d.stats(5, 7.618169), 0) << d.msg();
    EXPECT_EQ(o->ocmo_step, 5);
    EXPECT_EQ(o->ocmot_trancheno, d.a);
    EXPECT_EQ(rounded(o->ocmot_vcashflow[1], 2), 3035005.37);
    EXPECT_EQ(rounded(o->ocmot_vcashflow[2], 2), 3100020.04);
    EXPECT_EQ(rounded(o->ocmot_vcashflow[357], 2), 504331.08);
    EXPECT_EQ(rounded(o->ocmot_vprincipal[1], 2), 535005.37);
    double principal = 0;
    for (int k = 1; k <= o->ocmot_matures; k++)
      principal += o->ocmot_vprincipal[k];
    EXPECT_NEAR(principal, 400000000, 0.005);
    EXPECT_EQ(o->ocmot_matures, 357);
    EXPECT_EQ(rounded(o->ocmot_wal_princ, 3), 11.671);
  }
}

// The price items: a yield of 7.618169 (7.5 compounded monthly, quoted
// semi-annually) prices tranche A at par, and par gives that yield back, or
// 7.5 when the yield is quoted monthly. Seasoned and new loads alike settle
// on the dated date, and the WAC twin matches.
TEST(Pt100EndToEnd, TrancheAIsPricedAtParThroughTheStatisticsCall) {
  struct Case {
    const char *name;
    int mode;
  } cases[] = {{"PT100", SEASONED}, {"PT100", NEW_DEAL}, {"PT100W", SEASONED}, {"PT100W", NEW_DEAL}};
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.name) + (k.mode == SEASONED ? " seasoned" : " new"));
    Pt100 d(k.name, k.mode);
    ASSERT_NE(d.ocmop, nullptr);
    ASSERT_GT(d.a, 0);
    OCMO *o = d.ocmop;
    ASSERT_EQ(d.stats(5, 7.618169), 0) << d.msg();
    EXPECT_EQ(rounded(o->ocmot_price100, 4), 100.0) << o->ocmot_price100;
    ASSERT_EQ(d.stats(3, 100), 0) << d.msg();
    EXPECT_EQ(rounded(o->ocmot_yield, 6), 7.618169) << o->ocmot_yield;
    o->ocmo_stats_yld_freq = 12;
    ASSERT_EQ(d.stats(3, 100), 0) << d.msg();
    EXPECT_EQ(rounded(o->ocmot_yield, 6), 7.5) << o->ocmot_yield;
  }
}

// Settled 14 days (30/360) into its first period, A carries the interest
// accrued since the dated date, and its price at the pass-through's own
// monthly yield is the par value grown over those days, less that interest.
TEST(Pt100EndToEnd, SettledInsideThePeriodWithAccruedInterest) {
  for (const char *name : {"PT100", "PT100W"}) {
    SCOPED_TRACE(name);
    Pt100 d(name, SEASONED, 0, 20240115);
    ASSERT_NE(d.ocmop, nullptr);
    ASSERT_GT(d.a, 0);
    OCMO *o = d.ocmop;
    o->ocmo_stats_yld_freq = 12;
    ASSERT_EQ(d.stats(5, 7.5), 0) << d.msg();
    EXPECT_EQ(o->ocmot_days_accrued, 14);
    EXPECT_NEAR(o->ocmot_accrued, 400000000 * 0.075 * 14 / 360, 0.005);
    EXPECT_EQ(rounded(o->ocmot_vcashflow[1], 2), 3035005.37);
    const double dirty = 100 * std::pow(1 + 0.075 / 12, 14.0 / 30);
    EXPECT_NEAR(o->ocmot_price100, dirty - 7.5 * 14 / 360, 1e-6);
  }
}

// Loaded with the updates of February and March too, the deal replays them
// as history: the run takes its first two months from the saved months and
// gives the same flows, average life and price.
TEST(Pt100EndToEnd, KnownMonthsFromTheUpdateHistory) {
  Pt100 d("PT100", SEASONED, 3);
  ASSERT_NE(d.ocmop, nullptr);
  ASSERT_GT(d.a, 0);
  OCMO *o = d.ocmop;
  EXPECT_EQ(o->ocmo_latest_cdu_date, 20240301);
  ASSERT_EQ(d.stats(5, 7.618169), 0) << d.msg();
  const double principal[] = {535005.37, 603363.83, 671561.80};
  for (int k = 1; k <= 3; k++)
    EXPECT_EQ(rounded(o->ocmot_vprincipal[k], 2), principal[k - 1]) << k;
  EXPECT_EQ(rounded(o->ocmot_vcashflow[1], 2), 3035005.37);
  EXPECT_EQ(rounded(o->ocmot_wal_princ, 3), 11.671);
  EXPECT_EQ(rounded(o->ocmot_price100, 4), 100.0);
}

TEST(Pt100EndToEnd, StatisticsBeforeTheRunAndAnUnknownMode) {
  static DealFiles files;
  std::string dirs = files.dirs(), n = "PT100";
  ocmo_init();
  OCMOMISC *misc = ocmo_setup_ocmomiscp(nullptr, 1);
  OCMO *ocmop = ocmo_deal(misc, dirs.data(), n.data(), SEASONED, DATED, 0, 0, nullptr, nullptr);
  ASSERT_NE(ocmop, nullptr);
  ocmop->ocmo_return_if_error = 1;
  EXPECT_EQ(ocmo_stats(ocmop, 1, 0, 5, 7.5), 1);
  EXPECT_STREQ(ocmo_errinfo(ocmop)->errinfo_errmsg, "OCMO_STATS: prerequisite is OCMO_CASHFLOWS or OCMO_PAY_1PERIOD");
  EXPECT_EQ(ocmop->ocmo_step, 1);
  double speeds[] = {0, 100};
  ocmo_cashflows(ocmop, DATED, PSA, 1, speeds, nullptr, nullptr, OCMOCFS_MEMSTORE, nullptr);
  EXPECT_EQ(ocmo_stats(ocmop, 1, 0, 14, 100), 1);
  // After a run the message also names the run's time.
  EXPECT_THAT(ocmo_errinfo(ocmop)->errinfo_errmsg, ::testing::StartsWith("OCMO_STATS:  bad price/yield mode"));
  EXPECT_EQ(ocmop->ocmo_step, 4) << "the step at entry is put back";
  ocmo_free(&ocmop);
  void *m = misc;
  ocmo_free_struct(nullptr, 0, &m);
}

}  // namespace

// Pay-rule and nominal block pay periods, update months, original balances as
// of an update and the step of the run clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "result_store_fixture.h"

namespace {

using dealtest::mk;
using storetest::StoreDeal;

std::vector<int> payrule_periods(CMO *c, int upto) {
  std::vector<int> v;
  for (int p = 1; p <= upto; p++)
    if (cm_is_payrule_per(c, p, nullptr))
      v.push_back(p);
  return v;
}

void add_explicit(CMO *c, long date, int per) {
  DEAL_CLOCK_INFO &dci = c->cmo_deal_clock_info;
  if (!dci.dci_payrule_explicit_dates_strv)
    dci.dci_payrule_explicit_dates_strv = orvelsys_strv_init(4, &c->cmo_orvelsys, nullptr);
  DCIPEXPD *e = mk<DCIPEXPD>(c);
  e->dcipexpd_date = date;
  e->dcipexpd_curper = per;
  orvelsys_strv_add(dci.dci_payrule_explicit_dates_strv, (const char *)e, &c->cmo_orvelsys, nullptr);
}

TEST(PayRulePeriods, ClockFrequencyDealEndsAndExplicitDates) {
  struct Case {
    const char *what;
    int freq, first;
    long paid_down;
    int terminate;
    std::vector<std::pair<long, int>> explicit_dates;
    std::vector<int> expect;
  } cases[] = {
      {"every third from period 2", 3, 2, 0, 0, {}, {2, 5, 8}},
      {"monthly from period 2", 1, 2, 0, 0, {}, {2, 3, 4, 5, 6, 7, 8, 9}},
      {"paid down, date unknown", 3, 2, 99999999, 0, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"terminate period", 3, 2, 0, 7, {}, {2, 5, 7, 8}},
      {"explicit dates, then the clock from the last one",
       3,
       2,
       0,
       0,
       {{20240125, 1}, {20240220, 2}, {20240528, 5}},
       {1, 2, 5, 8}},
  };
  for (const Case &k : cases) {
    StoreDeal d;
    d.c->cmo_deal_clock_info.dci_payrulemos = k.freq;
    d.c->cmo_deal_clock_info.dci_bond_firstpay_period = k.first;
    d.c->cmo_deal_paid_down_date = k.paid_down;
    d.c->cmo_current_deal_terminate_curper = k.terminate;
    for (auto [date, per] : k.explicit_dates)
      add_explicit(d.c, date, per);
    EXPECT_EQ(payrule_periods(d.c, 9), k.expect) << k.what;
  }
}

TEST(PayRulePeriods, TheDecidingClockEntryIsReported) {
  StoreDeal d;
  d.c->cmo_deal_clock_info.dci_payrulemos = 1;
  DEAL_CLOCK_INFO *dcip = (DEAL_CLOCK_INFO *)1;
  EXPECT_EQ(cm_is_payrule_per(d.c, 3, &dcip), 1);
  EXPECT_EQ(dcip, &d.c->cmo_deal_clock_info);
  d.c->cmo_deal_paid_down_date = 99999999;
  EXPECT_EQ(cm_is_payrule_per(d.c, 3, &dcip), 1);
  EXPECT_EQ(dcip, nullptr) << "a paid-down deal pays without a periodic rule";
}

TEST(NominalBlockPeriods, StageFrequencyFromItsAnchor) {
  StoreDeal d;
  PAYBLOCK *b = d.block(1);
  b->pb_cdi_stages.pbs_paymos = 3;
  b->pb_cdi_stages.pbs_paymos_anchor_per = 4;
  std::vector<int> got;
  for (int p = 1; p <= 12; p++)
    if (cm_is_block_nominal_pay_per(d.c, b, p))
      got.push_back(p);
  EXPECT_EQ(got, (std::vector<int>{4, 7, 10}));
  EXPECT_EQ(b->pb_cur_stagep, &b->pb_cdi_stages);
}

TEST(UpdateMonths, PayDateAndPeriodOfAnUpdate) {
  StoreDeal d;
  EXPECT_EQ(cm_cdu_date_to_deal_paydate(d.c, 20240301), 20240325);
  EXPECT_EQ(cm_cdu_date_to_curper(d.c, 20240301), 3);
  d.c->cmo_deal_clock_info.dci_cdu_deal_offset = 1;
  EXPECT_EQ(cm_cdu_date_to_deal_paydate(d.c, 20240301), 20240425);
  EXPECT_EQ(cm_cdu_date_to_curper(d.c, 20240301), 4);
}

TEST(UpdateMonths, CollateralPayDateIsTheDefaultAsOfDate) {
  StoreDeal d;
  struct Case {
    int determ_dd, coll_offset;
    long expect;
  } cases[] = {
      {0, 0, 20240301},   // no determination day: the first of the month
      {18, 1, 20240218},  // before the pay day: the offset alone
      {28, 1, 20240128},  // after the pay day 25: one month more
      {-3, 2, 20240101},
  };
  for (const Case &k : cases) {
    d.c->cmo_xinfo.xi_collat_determ_dd = k.determ_dd;
    d.c->cmo_deal_clock_info.dci_cdu_coll_offset = k.coll_offset;
    EXPECT_EQ(cm_cdu_date_to_coll_paydate(d.c, 20240301), k.expect) << k.determ_dd;
    EXPECT_EQ(cm_default_cdu_asofdate(d.c, 20240315), k.expect) << k.determ_dd;
  }
}

TEST(UpdateMonths, ReportedCouponOnlyWhenReportedAndPositive) {
  StoreDeal d;
  TRANCHE *t = d.tranche(1);
  for (auto [reported, expect] : {std::pair<double, double>{5.25, 5.25}, {8888888.0, 0}, {0, 0}, {-1.5, 0}}) {
    t->t_reported[6] = reported;
    EXPECT_EQ(cm_reported_tranche_cdu_coupon(d.c, t), expect) << reported;
  }
}

TEST(RunClock, NextMonthKeepsThePayDay) {
  StoreDeal d;
  d.c->cmo_curper = 1;
  d.c->cmo_cur_paydate = 20240131;
  std::vector<long> dates;
  for (int i = 0; i < 3; i++) {
    cm_next_month(d.c);
    dates.push_back(d.c->cmo_cur_paydate);
  }
  EXPECT_EQ(dates, (std::vector<long>{20240231, 20240331, 20240431}));
  EXPECT_EQ(d.c->cmo_curper, 4);
  d.c->cmo_clock_period_months = 3;
  cm_next_month(d.c);
  EXPECT_EQ(d.c->cmo_cur_paydate, 20240731);
  // A variable clock takes the pay day of the new period.
  add_explicit(d.c, 20240620, 6);
  d.c->cmo_curper = 5;
  d.c->cmo_cur_paydate = 20240525;
  d.c->cmo_clock_period_months = 1;
  cm_next_month(d.c);
  EXPECT_EQ(d.c->cmo_cur_paydate, 20240620);
}

TEST(TrancheOriginalBalance, OwnBalanceOrSumOfItsBlocks) {
  StoreDeal d;
  PAYBLOCK *b1 = d.block(1), *b2 = d.block(2);
  b1->pb_orig_bal = 1000;
  b1->pb_start_factor = 0.9;
  b2->pb_orig_bal = 3000;
  b2->pb_start_factor = 0.5;
  // ORIGBAL_REDUCED_TO steps of block 2 in January, April and July 2024.
  PB_ORIGBAL_REDUCED_TO **tail = &b2->pb_pbbr_list;
  for (auto [date, bal] : {std::pair<long, double>{20240115, 2500}, {20240410, 2000}, {20240705, 1500}}) {
    *tail = mk<PB_ORIGBAL_REDUCED_TO>(d.c);
    (*tail)->pbbr_paydate = date;
    (*tail)->pbbr_origbal = bal;
    tail = &(*tail)->pbbr_next;
  }
  TRANCHE *t = d.tranche(1, {b1, b2});
  t->t_binfop->bpct_princ = 0.5;
  t->t_binfop->bpct_next->bpct_princ = 0.25;
  t->t_origbal = 7777;
  t->t_settle_bal = 6666;
  d.c->cmo_base_cdu_date = 20231201;

  double cur = -1;
  EXPECT_EQ(cm_get_tr_orig_bal(d.c, t, 0, 0, 20231201, &cur), 7777) << "nothing asked of the blocks";
  EXPECT_EQ(cur, 6666);
  struct Case {
    long asof;
    double block2;
  } cases[] = {{20231201, 2500}, {20240301, 2500}, {20240401, 2000}, {20241201, 1500}, {0, 3000}};
  for (const Case &k : cases) {
    cur = -1;
    const double v = cm_get_tr_orig_bal(d.c, t, 1, k.asof, 20231201, &cur);
    EXPECT_DOUBLE_EQ(v, 1000 * 0.5 + k.block2 * 0.25) << k.asof;
    EXPECT_DOUBLE_EQ(cur, 1000 * 0.5 * 0.9 + k.block2 * 0.25 * 0.5) << k.asof;
  }
  // A block created after the base update does not count yet.
  b2->pb_creation_date = 20240215;
  EXPECT_DOUBLE_EQ(cm_get_tr_orig_bal(d.c, t, 0, 0, 20240101, nullptr), 500);
  EXPECT_DOUBLE_EQ(cm_get_tr_orig_bal(d.c, t, 1, 0, 20240101, nullptr), 500 + 750);

  // An IO tranche falls back on the unweighted sum.
  t->t_is_io = 1;
  t->t_binfop->bpct_princ = 0;
  t->t_binfop->bpct_next->bpct_princ = 0;
  EXPECT_DOUBLE_EQ(cm_get_tr_orig_bal(d.c, t, 1, 0, 20231201, nullptr), 4000);
  t->t_is_io = 0;
  EXPECT_EQ(cm_get_tr_orig_bal(d.c, t, 1, 0, 20231201, nullptr), 0);
}

// Whether a tranche starts reduced to zero is decided by its first block's
// reduction of the latest update, and only for a tranche that follows one
// schedule.
TEST(TrancheOriginalBalance, ReducedToZeroAtTheStartByItsFirstBlock) {
  StoreDeal d;
  PAYBLOCK *b1 = d.block(1), *b2 = d.block(2);
  PB_ORIGBAL_REDUCED_TO zero{}, below{}, some{};
  below.pbbr_origbal = -1;
  some.pbbr_origbal = 100;
  TRANCHE *t = d.tranche(1, {b1, b2});
  struct Case {
    char scale;
    PB_ORIGBAL_REDUCED_TO *first, *second;
    int expect;
  } cases[] = {
      {1, &zero, nullptr, 1}, {1, &below, &some, 1}, {1, &some, &zero, 0}, {1, nullptr, &zero, 0},
      {0, &zero, &zero, 0},   {2, &zero, &zero, 0},
  };
  for (const Case &k : cases) {
    t->t_need_pbbr_scale = k.scale;
    b1->pb_latestcdu_pbbrp = k.first;
    b2->pb_latestcdu_pbbrp = k.second;
    EXPECT_EQ(cm_tr_reduced_to_zero_start(d.c, t), k.expect) << int(k.scale) << " " << (k.first ? k.first->pbbr_origbal : 9);
  }
  b1->pb_latestcdu_pbbrp = b2->pb_latestcdu_pbbrp = nullptr;
}

TEST(TrancheOriginalBalance, NotionalBlockOfAPartlyNotionalTrancheIsLeftOut) {
  StoreDeal d;
  PAYBLOCK *principal = d.block(1), *notional = d.block(2);
  principal->pb_orig_bal = 1000;
  principal->pb_start_factor = 1;
  notional->pb_orig_bal = 9000;
  notional->pb_start_factor = 1;
  notional->pb_is_notional = 1;
  TRANCHE *t = d.tranche(1, {principal, notional});
  struct Case {
    char is_notional;
    double expect;
  } cases[] = {{1, 1000}, {0, 10000}, {2, 10000}};
  for (const Case &k : cases) {
    t->t_is_notional = k.is_notional;
    double cur = -1;
    EXPECT_DOUBLE_EQ(cm_get_tr_orig_bal(d.c, t, 1, 0, 0, &cur), k.expect) << int(k.is_notional);
    EXPECT_DOUBLE_EQ(cur, k.expect) << int(k.is_notional);
  }
}

TEST(TrancheOriginalBalance, PseudoTranchesKeepTheirOwn) {
  StoreDeal d;
  PAYBLOCK *b = d.block(1);
  b->pb_orig_bal = 1000;
  struct Case {
    int pseudo;
    char io;
    double origbal, excl;
    double expect;
  } cases[] = {{4, 0, 500, 0, 500}, {14, 0, 0.01, 0, 0}, {100, 1, 0, 250, 250}, {4, 0, 0, 250, 0}};
  for (const Case &k : cases) {
    TRANCHE t{};
    BLOCKPCT share{};
    share.bpct_blkp = b;
    share.bpct_princ = 1;
    t.t_binfop = &share;
    t.t_pseudo_type = k.pseudo;
    t.t_is_io = k.io;
    t.t_origbal = k.origbal;
    t.t_origbal_excl_pct = k.excl;
    EXPECT_DOUBLE_EQ(cm_get_tr_orig_bal(d.c, &t, 1, 20240301, 0, nullptr), k.expect) << k.pseudo;
  }
}

/* The accrual days of a block for a pay date; -1 when the count raised. */
int accrual_days(StoreDeal &d, PAYBLOCK *b, long paydate, int method, int call_type) {
  int n = -1;
  if (deal_trap(d.c, [&] { n = cm_count_block_ndays_accrue_int(d.c, b, paydate, method, nullptr, call_type); }))
    return -1;
  return n;
}

TEST(AccrualDays, BlockPeriodWithDelayAndBusinessDays) {
  StoreDeal d;
  PAYBLOCK *b = d.block(1, 1);
  EXPECT_EQ(accrual_days(d, b, 20240325, 1, 0), 29) << "25 February to 25 March 2024, actual days";
  b->pb_intdelay = 14;
  EXPECT_EQ(accrual_days(d, b, 20240325, 0, 0), 30) << "11 February to 11 March on 30-day months";
  // A previous payment on Saturday 10 February 2024 starts the accrual on Monday the 12th.
  b->pb_intdelay = 0;
  b->pb_prev_intpay_date = 20240210;
  BUSINESSDAY following{};
  following.bd_method = 1;
  b->pb_cur_delay_businessdayp = &following;
  ASSERT_EQ(cmo_adjust_bday(d.c, 20240210, &following, nullptr, nullptr, nullptr, 0), 20240212);
  const int n = accrual_days(d, b, 20240325, 1, 0);
  EXPECT_EQ(n, days_diff_yyyymmdd(20240325, 20240212));
  EXPECT_EQ(n, 42);
  b->pb_cur_delay_businessdayp = nullptr;
}

TEST(AccrualDays, MainPathMarksIrregularPeriodsAndKeepsTheNormalCount) {
  StoreDeal d;
  PAYBLOCK *b = d.block(1);
  // A plain monthly period on 30/360: regular, and its count is the normal one.
  EXPECT_EQ(accrual_days(d, b, 20240425, 0, 1), 30);
  EXPECT_EQ(b->pb_curper_is_irregular, 0);
  EXPECT_EQ(b->pb_normal_ndays_accrue_int, 30);
  // A remembered payment a week late shortens the period; a given method
  // makes the count no normal one.
  b->pb_prev_intpay_date = 20240401;
  EXPECT_EQ(accrual_days(d, b, 20240425, 1, 1), 24);
  EXPECT_EQ(b->pb_normal_ndays_accrue_int, 0);
  // A variable-frequency block starts at its remembered payment: irregular.
  b->pb_has_var_freq = 1;
  b->pb_prev_intpay_date = 20240201;
  EXPECT_EQ(accrual_days(d, b, 20240425, 0, 1), 84);
  EXPECT_EQ(b->pb_curper_is_irregular, 1);
  EXPECT_EQ(b->pb_normal_ndays_accrue_int, 0);
  // Other call types leave both alone.
  b->pb_curper_is_irregular = 7;
  b->pb_normal_ndays_accrue_int = 7;
  EXPECT_EQ(accrual_days(d, b, 20240425, 0, 3), 84);
  EXPECT_EQ(b->pb_curper_is_irregular, 7);
  EXPECT_EQ(b->pb_normal_ndays_accrue_int, 7);
  b->pb_has_var_freq = 0;
  b->pb_prev_intpay_date = 0;
  // The first period accrues from the dated date: never a normal count.
  EXPECT_EQ(accrual_days(d, b, 20240125, 0, 1), 30);
  EXPECT_EQ(b->pb_normal_ndays_accrue_int, 0);
}

TEST(AccrualDays, AccrualEndAfterThePayDateOfARealTrancheIsReportedAtLevel10) {
  StoreDeal d;
  PAYBLOCK *b = d.block(1);
  b->pb_cdi_stages.pbs_paydd = 23;  // Saturday 23 March 2024
  d.tranche(1, {b});
  strcpy(d.c->cmo_vtranches[1]->t_name, "A1");
  BUSINESSDAY following{};
  following.bd_method = 1;
  b->pb_cur_delay_businessdayp = &following;
  d.c->cmo_cmoerrp->cmoerr_error_checking_level = 9;
  EXPECT_EQ(accrual_days(d, b, 20240323, 0, 0), 32) << "Friday 23 February to Monday 25 March on 30-day months";
  d.c->cmo_cmoerrp->cmoerr_error_checking_level = 10;
  EXPECT_EQ(accrual_days(d, b, 20240323, 0, 0), -1);
  EXPECT_STREQ(d.c->cmo_cmoerrp->cmoerr_errbuff,
               "For deal DEAL1 tranche/block \"A1\" real tranche businessday adjusted accrual end date 20240325 "
               "later than  paydate 20240323 ");
  // A pseudo block is not checked.
  b->pb_pseudo_type = 4;
  EXPECT_EQ(accrual_days(d, b, 20240323, 0, 0), 32);
  b->pb_cur_delay_businessdayp = nullptr;
}

}  // namespace

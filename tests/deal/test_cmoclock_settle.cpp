// Pay-rule and nominal block pay periods, update months, original balances as
// of an update and the step of the run clock.
#include <gtest/gtest.h>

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
    (*tail)->pbbr_date = date;
    (*tail)->pbbr_bal = bal;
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

TEST(AccrualDays, BlockPeriodWithDelayAndBusinessDays) {
  StoreDeal d;
  PAYBLOCK *b = d.block(1, 1);
  int n = -1;
  ASSERT_EQ(deal_trap(d.c, [&] { n = cm_count_block_ndays_accrue_int(d.c, b, 20240325, 1, nullptr, 0); }), 0);
  EXPECT_EQ(n, 29) << "25 February to 25 March 2024, actual days";
  b->pb_intdelay = 14;
  ASSERT_EQ(deal_trap(d.c, [&] { n = cm_count_block_ndays_accrue_int(d.c, b, 20240325, 0, nullptr, 0); }), 0);
  EXPECT_EQ(n, 30) << "11 February to 11 March on 30-day months";
  // A previous payment on Saturday 10 February 2024 starts the accrual on Monday the 12th.
  b->pb_intdelay = 0;
  b->pb_prev_intpay_date = 20240210;
  BUSINESSDAY following{};
  following.bd_method = 1;
  b->pb_cur_delay_businessdayp = &following;
  ASSERT_EQ(cmo_adjust_bday(d.c, 20240210, &following, nullptr, nullptr, nullptr, 0), 20240212);
  ASSERT_EQ(deal_trap(d.c, [&] { n = cm_count_block_ndays_accrue_int(d.c, b, 20240325, 1, nullptr, 0); }), 0);
  EXPECT_EQ(n, days_diff_yyyymmdd(20240325, 20240212));
  EXPECT_EQ(n, 42);
  b->pb_cur_delay_businessdayp = nullptr;
}

}  // namespace

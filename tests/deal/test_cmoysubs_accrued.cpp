// Accrued interest at settlement from the stored period results; amounts are
// checked against the day counts of the date layer.
#include <gtest/gtest.h>

#include <string>

#include "result_store_fixture.h"

namespace {

using dealtest::mk;
using storetest::StoreDeal;

std::string err(CMO *c) {
  return c->cmo_cmoerrp->cmoerr_errbuff;
}

/* Days by a method of the date layer, as the deal counts them. */
int days(int method, long from, long to) {
  DAYCOUNT dc{};
  dc.dc_method = (signed char)method;
  return cm_daycount(&dc, nullptr, 0, to, from);
}

struct AccrualDeal : StoreDeal {
  PAYBLOCK *b;
  TRANCHE *t;
  explicit AccrualDeal(int daycount_method = -1) {
    make_store();
    b = block(1, daycount_method);
    t = tranche(1, {b});
  }
  double accrued(double *surplus = nullptr, int *ndays = nullptr) {
    double v = -1;
    const int code = deal_trap(c, [&] { v = cm_calc_accruedint_with_cf(c, t, surplus, ndays); });
    EXPECT_EQ(code, 0) << err(c);
    return v;
  }
};

TEST(AccruedInterest, SettlementInsideAMonthlyPeriod) {
  struct Case {
    const char *what;
    int method;  // -1: the block has no day count (30/360)
    int accrued_days;
    double expect_ratio_num;  // days accrued
    double expect_ratio_den;  // days of the period
  } cases[] = {
      {"30/360 without a day count", -1, 15, 15, (double)days(0, 20240225, 20240325)},
      {"actual/360 counts February's actual days", 1, 14, 14, (double)days(1, 20240225, 20240325)},
      {"actual/365", 2, 14, 14, (double)days(2, 20240225, 20240325)},
      {"settled on a payment date", -1, 0, 0, 30},
  };
  for (const Case &k : cases) {
    AccrualDeal d(k.method);
    d.t->t_ndays_accrue_int_1st = k.accrued_days;
    d.put(1, 3, {{1, 1000.0}});
    int ndays = -1;
    EXPECT_DOUBLE_EQ(d.accrued(nullptr, &ndays), 1000.0 * k.expect_ratio_num / k.expect_ratio_den) << k.what;
    EXPECT_EQ(ndays, (int)k.expect_ratio_den) << k.what;
  }
  EXPECT_EQ(days(1, 20240225, 20240325), 29) << "2024 is a leap year";
}

TEST(AccruedInterest, RecalculatedAccrualDaysFromThePreviousPayment) {
  AccrualDeal d(1);
  d.c->cmo_stats_forced_daycount_businessday_ever_set = 1;
  d.t->t_ndays_accrue_int_1st = 99;  // replaced by the count to settlement
  d.put(1, 3, {{1, 1000.0}});
  const double v = d.accrued();
  const int accrued_days = days(1, 20240225, 20240310);
  EXPECT_EQ(d.t->t_ndays_accrue_int_1st, accrued_days);
  EXPECT_EQ(d.b->pb_ndays_accrue_int_1st, accrued_days);
  EXPECT_EQ(d.b->pb_accrudate, 20240225);
  EXPECT_DOUBLE_EQ(v, 1000.0 * accrued_days / days(1, 20240225, 20240325));
  EXPECT_EQ(d.b->pb_prev_intpay_date, 0) << "the previous pay date is put back";
}

TEST(AccruedInterest, RecalculatedStartFromTheDatedDateAndDelay) {
  // First payment still ahead: the accrual starts at the dated date.
  AccrualDeal d(-1);
  d.b->pb_cdi_stages.pbs_firstpay_period = 3;
  d.b->pb_cdi_stages.pbs_firstpay = 20240325;
  d.b->pb_pay_when_toptkn = dealtest::formula("0");
  d.put(1, 3, {{1, 900.0}});
  EXPECT_DOUBLE_EQ(d.accrued(), 900.0 * days(0, 20231225, 20240310) / days(0, 20231225, 20240325));
  EXPECT_EQ(d.b->pb_accrudate, 20231225);

  // With a 14-day delay the accrual runs from 14 days before the previous payment.
  AccrualDeal e(-1);
  e.b->pb_pay_when_toptkn = dealtest::formula("0");
  e.b->pb_intdelay = 14;
  e.b->pb_cdi_stages.pbs_paydd = 25;
  e.put(1, 3, {{1, 900.0}});
  const double v = e.accrued();
  EXPECT_EQ(e.b->pb_accrudate, 20240211);
  EXPECT_EQ(e.t->t_ndays_accrue_int_1st, days(0, 20240211, 20240310));
  // The period ends 14 days (30-day months) before the pay date too.
  EXPECT_DOUBLE_EQ(v, 900.0 * days(0, 20240211, 20240310) / days(0, 20240211, 20240311));
}

TEST(AccruedInterest, TrancheThatNeverPaysAgainEndsItsSearch) {
  AccrualDeal d(-1);
  d.b->pb_cdi_stages.pbs_firstpay_period = 5000;
  d.t->t_ndays_accrue_int_1st = 15;
  d.put(1, 3, {{1, 1000.0}});
  EXPECT_EQ(d.accrued(), 0.0) << "no payment within the longest horizon: nothing stored to accrue";
}

TEST(AccruedInterest, TrancheWithoutBlocksAndCombinations) {
  StoreDeal d;
  d.make_store();
  TRANCHE *none = d.tranche(1);
  double v = -1;
  ASSERT_EQ(deal_trap(d.c, [&] { v = cm_calc_accruedint_with_cf(d.c, none, nullptr, nullptr); }), 0);
  EXPECT_EQ(v, 0.0);

  PAYBLOCK *b = d.block(1);
  TRANCHE *a = d.tranche(2, {b});
  TRANCHE *c = d.tranche(3, {b});
  a->t_ndays_accrue_int_1st = 15;
  c->t_ndays_accrue_int_1st = 10;
  d.put(2, 3, {{1, 600.0}});
  d.put(3, 3, {{1, 300.0}});
  TRANCHE *combo = d.tranche(4);
  TRPCT *p1 = mk<TRPCT>(d.c), *p2 = mk<TRPCT>(d.c);
  p1->tpct_trp = a;
  p1->tpct_int = 0.6;
  p2->tpct_trancheno = 3;  // found by number
  p2->tpct_int = 0.4;
  p1->tpct_next = p2;
  combo->t_tinfop = p1;
  int ndays = -1;
  ASSERT_EQ(deal_trap(d.c, [&] { v = cm_calc_accruedint_with_cf(d.c, combo, nullptr, &ndays); }), 0) << err(d.c);
  EXPECT_DOUBLE_EQ(v, 0.6 * 600.0 * 15 / 30 + 0.4 * 300.0 * 10 / 30);
  EXPECT_EQ(ndays, 30);
}

TEST(AccruedInterest, InterestBlockSkipsPseudoBlocks) {
  for (int pseudo : {5, 6, 7, 10}) {
    AccrualDeal d(-1);
    d.b->pb_pseudo_type = (char)pseudo;
    PAYBLOCK *real = d.block(2, 1);
    BLOCKPCT *bp = mk<BLOCKPCT>(d.c);
    bp->bpct_blockno = 2;
    d.t->t_binfop->bpct_next = bp;
    d.t->t_ndays_accrue_int_1st = 14;
    d.put(1, 3, {{1, 1000.0}});
    int ndays = -1;
    EXPECT_DOUBLE_EQ(d.accrued(nullptr, &ndays), 1000.0 * 14 / 29) << pseudo;
    EXPECT_EQ(ndays, 29) << "the actual/360 block decides: " << pseudo;
    (void)real;
  }
}

TEST(AccruedInterest, ResetInsideThePeriod) {
  struct Case {
    int accrued_days;
    double expect;
  } cases[] = {
      // reset on 20240305, 10 days (30/360) after the accrual start of 20240225;
      // 300 accrued to the reset, 1000 for the whole period of 30 days
      {5, 300.0 * 5 / 10},
      {10, 300.0},
      {15, 300.0 + 700.0 * (15 - 10) / (30 - 10)},
  };
  for (const Case &k : cases) {
    AccrualDeal d(-1);
    d.b->pb_accrudate = 20240225;
    d.t->t_ndays_accrue_int_1st = k.accrued_days;
    d.put(1, 3, {{1, 1000.0}, {94, 20240305.0}, {96, 300.0}});
    EXPECT_DOUBLE_EQ(d.accrued(), k.expect) << k.accrued_days;
  }
  // A reset on the accrual start with nothing accrued yet gives the interest to the reset.
  AccrualDeal d(-1);
  d.b->pb_accrudate = 20240225;
  d.t->t_ndays_accrue_int_1st = 0;
  d.put(1, 3, {{1, 1000.0}, {94, 20240225.0}, {96, 250.0}});
  EXPECT_DOUBLE_EQ(d.accrued(), 250.0);
  // Not computed: the plain share.
  AccrualDeal n(-1);
  n.t->t_ndays_accrue_int_1st = 15;
  n.put(1, 3, {{1, 1000.0}, {94, 20240305.0}, {96, -1e20}});
  EXPECT_DOUBLE_EQ(n.accrued(), 500.0);
}

TEST(AccruedInterest, ReducedBalanceWalksFromThePreviousPayment) {
  struct Case {
    int accrued_days;
    double expect;
  } cases[] = {
      // quarterly block paying in periods 1, 4, 7; settlement in period 3's month:
      // period 3 spans 60 days from the last payment (20240125), period 4 spans 90
      {45, 400.0 * 45 / 60 + 900.0 * 45 / 90},
      {70, 400.0 + 900.0 * 70 / 90},    // a whole period before the next payment
      {100, 400.0 + 900.0 * 100 / 90},  // in the period of the next payment the share may pass 1
  };
  for (const Case &k : cases) {
    AccrualDeal d(-1);
    d.b->pb_cdi_stages.pbs_paymos = 3;
    d.b->pb_use_optimal_intpay_on_reduced_bal = 2;
    d.t->t_ndays_accrue_int_1st = k.accrued_days;
    d.put(1, 2, {{1, 1e9}});  // before the entitled period: not counted
    d.put(1, 3, {{1, 400.0}});
    d.put(1, 4, {{1, 900.0}});
    EXPECT_DOUBLE_EQ(d.accrued(), k.expect) << k.accrued_days;
  }
  EXPECT_EQ(days(0, 20240125, 20240325), 60);
  EXPECT_EQ(days(0, 20240125, 20240425), 90);
}

TEST(AccruedInterest, ReducedBalanceAmountOfTheLatestUpdate) {
  AccrualDeal d(-1);
  d.c->cmo_startper = 3;
  d.b->pb_use_optimal_intpay_on_reduced_bal = 1;
  d.b->pb_cdu_opt_intpay_on_reduced_bal = 77.0;
  d.t->t_ndays_accrue_int_1st = 0;
  d.put(1, 3, {{1, 1000.0}});
  EXPECT_DOUBLE_EQ(d.accrued(), 77.0) << "previous payment before the start: the update's amount remains";
  d.c->cmo_startper = 1;
  EXPECT_DOUBLE_EQ(d.accrued(), 0.0);
}

TEST(AccruedInterest, OptimalInterestAndItsAdjustments) {
  struct Case {
    const char *what;
    int pseudo;
    char accruedint_adj;
    signed char payback;
    signed char earnint;
    double expect_interest;  // for the whole period
  } cases[] = {
      {"optimal interest", 0, 0, 1, 1, 1200.0},
      {"less the block adjustment", 0, 1, 1, 1, 1200.0 - 50.0},
      {"less the coupon-cap shortfall not paid back", 0, 0, 2, 1, 1200.0 - (80.0 - 30.0)},
      {"less the coupon-cap shortfall not accumulated", 0, 1, 1, 3, 1200.0 - 50.0 - 50.0},
      {"collateral takes field 24 as it is", 4, 1, 2, 3, 80.0},
  };
  for (const Case &k : cases) {
    AccrualDeal d(-1);
    CLASS *cls = mk<CLASS>(d.c);
    cls->class_shortfalls_payback[4] = k.payback;
    cls->class_shortfalls_earnint[4] = k.earnint;
    d.c->cmo_classes = cls;
    d.b->pb_classp = cls;
    d.t->t_pseudo_type = k.pseudo;
    d.c->cmo_deal_need_optimal_int = 1;
    d.c->cmo_deal_has_pb_accruedint_adj = k.accruedint_adj;
    d.t->t_ndays_accrue_int_1st = 15;
    d.put(1, 3, {{1, 999.0}, {5, 1200.0}, {24, 80.0}, {25, 30.0}, {41, 50.0}});
    EXPECT_DOUBLE_EQ(d.accrued(), k.expect_interest * 15 / 30) << k.what;
  }
}

TEST(AccruedInterest, SurplusTranche) {
  AccrualDeal d(-1);
  d.c->cmo_surplus_trancheno = 1;
  double vsurplus[40] = {};
  vsurplus[3] = 200.0;
  d.c->cmo_vsurplus = vsurplus;
  d.t->t_ndays_accrue_int_1st = 15;
  d.put(1, 3, {{1, 1000.0}});
  double surplus = -1;
  EXPECT_DOUBLE_EQ(d.accrued(&surplus), (1000.0 - 200.0) * 15 / 30);
  EXPECT_DOUBLE_EQ(surplus, 1000.0 * 15 / 30);
  d.c->cmo_lastper = 2;  // past the last period no surplus is taken off
  EXPECT_DOUBLE_EQ(d.accrued(&surplus), 0.0);
  d.c->cmo_vsurplus = nullptr;
}

TEST(AccruedInterest, AccruedFromTheGroupsAssets) {
  AccrualDeal d(-1);
  d.t->t_pseudo_type = 4;
  d.c->cmo_coll_has_accruedint_from_assets = 1;
  d.c->cmo_vgroupp = mk<CMO__GROUP *>(d.c, 1);
  d.c->cmo_max_groupno = 0;
  d.c->cmo_vgroupp[0] = mk<CMO__GROUP>(d.c);
  CMO__GROUP *g = d.c->cmo_vgroupp[0];
  g->group_accruedint_from_assets = 123.5;
  PAYBLOCK pseudo{};
  g->group_pseudo_collat_blkp = &pseudo;
  d.t->t_ndays_accrue_int_1st = 15;
  d.put(1, 3, {{1, 1000.0}});
  EXPECT_DOUBLE_EQ(d.accrued(), 500.0) << "the group's block does not take it from its assets";
  pseudo.pb_delay_from_assets = 1;
  EXPECT_DOUBLE_EQ(d.accrued(), 123.5);
  g->group_pseudo_collat_blkp = nullptr;
  d.b->pb_groupno = 3;
  double v = 0;
  EXPECT_EQ(deal_trap(d.c, [&] { v = cm_calc_accruedint_with_cf(d.c, d.t, nullptr, nullptr); }), CMO_JUMP_RUNTIME);
  EXPECT_EQ(err(d.c), "can't find GROUP# 3 ");
}

TEST(AccruedInterest, ArrearsOfAForwardSettlement) {
  AccrualDeal d(-1);
  d.c->cmo_start_real_bond_settle_date = 20240305;
  d.c->cmo_real_bond_settle_date = 20240315;
  d.b->pb_has_accrued_int_in_arrears = 1;
  d.b->pb_settle_date = 20240305;
  d.t->t_ndays_accrue_int_1st = 20;
  d.put(1, 3, {{1, 1000.0}, {42, 600.0}});
  // Accrued to the first settlement on the arrears amount, then the rest of the
  // actual interest over the remaining days for the forward days.
  const int first = days(0, 20240225, 20240305);
  const double base = 600.0 * first / 30;
  const int forward_days = cmo_daycount_orig(3, 20240315, 20240305);
  EXPECT_DOUBLE_EQ(d.accrued(), base + forward_days * (1000.0 - base) / (30 - first));
}

/* ---- additional resets ---- */

struct ResetDeal : AccrualDeal {
  PB_ADDL_INT_RESET_INFO *info;
  ResetDeal() {
    b->pb_is_floater = 2;
    info = mk<PB_ADDL_INT_RESET_INFO>(c);
    b->pb_addl_int_reset_info = info;
  }
  PBADDLRESET_WORK *item(int ndays) {
    PBADDLRESET_WORK *w = mk<PBADDLRESET_WORK>(c);
    w->pbaddlresetw_ndays_accrue_int_from_prev = ndays;
    PBADDLRESET_WORK **end = &info->pbaddlintrest_work_list;
    while (*end)
      end = &(*end)->pbaddlresetw_next;
    *end = w;
    return w;
  }
  double share(double optimalint, int L, int next_per) {
    double v = -1;
    EXPECT_EQ(deal_trap(c, [&] { v = cm_calc_accruedint_with_pbaddlintrest(c, t, b, optimalint, L, next_per); }), 0)
        << err(c);
    return v;
  }
};

TEST(AdditionalResets, PlainShares) {
  struct Case {
    int accrued_days;
    double optimalint;
    char floater;
    double expect;
  } cases[] = {
      {0, 900, 2, 0}, {20, 0, 2, 0}, {-3, 900, 2, 0}, {30, 900, 2, 900}, {45, 900, 2, 900}, {20, 900, 1, 600},
  };
  for (const Case &k : cases) {
    ResetDeal d;
    d.b->pb_is_floater = k.floater;
    d.t->t_ndays_accrue_int_1st = k.accrued_days;
    d.item(10);
    EXPECT_DOUBLE_EQ(d.share(k.optimalint, 30, 3), k.expect) << k.accrued_days << " " << (int)k.floater;
  }
  ResetDeal empty;  // floater without reset items
  empty.t->t_ndays_accrue_int_1st = 20;
  EXPECT_DOUBLE_EQ(empty.share(900, 30, 3), 600);
}

TEST(AdditionalResets, EachResetTakesItsDaysAndAdjustment) {
  ResetDeal d;
  d.t->t_ndays_accrue_int_1st = 20;
  PBADDLRESET_WORK *w1 = d.item(10), *w2 = d.item(15);
  d.put(1, 2, {{39, -30.0}});
  d.put(1, 3, {{39, 90.0}});
  // first reset: 10 days of (900 + 90); second: the 10 days left of (900 - 30)
  EXPECT_DOUBLE_EQ(d.share(900, 30, 3), 10.0 / 30 * 990 + 10.0 / 30 * 870);
  EXPECT_EQ(w1->pbaddlresetw_optint_prevadj, 90.0);
  EXPECT_EQ(w2->pbaddlresetw_optint_prevadj, -30.0);
}

TEST(AdditionalResets, SharesAreCappedByWhatIsLeft) {
  ResetDeal d;
  d.t->t_ndays_accrue_int_1st = 25;
  d.item(10);
  d.item(10);
  d.put(1, 3, {{39, 3000.0}});
  d.put(1, 2, {{39, 3000.0}});
  const double v = d.share(900, 30, 3);
  EXPECT_DOUBLE_EQ(v, 900.0) << "the first reset takes everything; nothing is left for the rest";
}

TEST(AdditionalResets, DaysLeftAfterTheLastReset) {
  ResetDeal d;
  d.t->t_ndays_accrue_int_1st = 20;
  d.item(5);
  d.put(1, 3, {{39, 0.0}});
  const double first = 5.0 / 30 * 900;
  EXPECT_DOUBLE_EQ(d.share(900, 30, 3), first + 15.0 / (30 + 15 - 20) * (900 - first));
  d.item(-4);  // a negative count takes no days
  EXPECT_DOUBLE_EQ(d.share(900, 30, 3), first + 15.0 / (30 + 15 - 20) * (900 - first));
}

TEST(AdditionalResets, UsedInTheNextPaymentPeriod) {
  ResetDeal d;
  d.t->t_ndays_accrue_int_1st = 20;
  // Monthly resets on the 5th: the count of the period builds one piece, 10
  // days into the accrual from 25 February.
  d.info->pbaddlintrest_reset_anchor_date = 20240105;
  d.b->pb_anchor_intreset_period = d.b->pb_first_intreset_period = 1;
  d.b->pb_intresetmos = 1;
  d.put(1, 3, {{1, 900.0}, {39, 90.0}});
  const double first = 10.0 / 30 * 990;
  EXPECT_DOUBLE_EQ(d.accrued(), first + 10.0 / (30 + 10 - 20) * (900 - first));
}

}  // namespace

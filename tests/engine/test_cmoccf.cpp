// Pools of a collateral run: cash assets paid out in one period, the
// reinvestment days of bond-value periods, and a pool's redemption when its
// deal terminates.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "../deal/deal_fixture.h"
#include "engine/cmoccf.h"
#include "engine/mbs.h"
#include "sys/datecalc.h"

using namespace dealtest;
using ::testing::HasSubstr;

namespace {

constexpr double kUntouched = -7;

// Group 1 of a deal whose collateral pays on the 25th and is determined on
// the 15th, with one pool and a pool MB of 12 periods.
struct PoolDeal : Deal {
  POOL_INFO pool{};
  MB mb{};
  std::vector<std::vector<double>> store;
  CMO__GROUP *g = nullptr;
  PoolDeal() {
    c->cmo_max_cf_vectsize = 30;
    c->cmo_start_gc_fdate = 20240425;
    c->cmo_startper = 1;
    c->cmo_xinfo.xi_collat_determ_dd = 15;
    cm_setup_group(c, 0);
    g = cm_setup_group(c, 1);
    pool.pi_groupno = 1;
    for (double *MB::*v : {&MB::mb_vbalance, &MB::mb_vinterest, &MB::mb_vprincipal, &MB::mb_vcashflow,
                           &MB::mb_vschedprincipal, &MB::mb_voptimalinterest, &MB::mb_vlossprincipal,
                           &MB::mb_vrecovprincipal, &MB::mb_vperforming_bal, &MB::mb_vrecov_pending}) {
      store.emplace_back(13, kUntouched);
      mb.*v = store.back().data();
    }
  }
  std::string msg() const { return top.msg(); }
  template <class F>
  int trap(F &&body) {
    return deal_trap(c, [&] { body(); });
  }
};

/* ---- cash assets ---- */

struct CashDeal : PoolDeal {
  CMO_PISERV_INFO serv{};
  CashDeal(double balance, double interest_frac, double principal_frac) {
    pool.pi_category = 9;
    pool.pi_curbal = balance;
    pool.pi_netcoupon = 3;
    serv.cmpiserv_cash_subaccount_frac[0] = interest_frac;
    serv.cmpiserv_cash_subaccount_frac[1] = principal_frac;
    pool.pi_servp = &serv;
  }
  int run(int per, int *rc) {
    return trap([&] { *rc = cm_cash_calcflow_one_per(c, &pool, &mb, per); });
  }
};

TEST(CashAsset, PaysItsBalanceAndTheMonthsInterestInOnePeriod) {
  struct Case {
    const char *what;
    double bal, int_frac, prn_frac;
    bool transaction;
    int per;
    int want_rc;
    double principal, interest;
  } cases[] = {
      {"all principal", 1000000, 0, 1, false, 1, 0, 1000000, 2500},
      {"a quarter paid as interest", 1000000, 0.25, 0.75, false, 1, 0, 750000, 250000 + 2500},
      {"any period without cash transactions", 1000000, 0, 1, false, 2, 0, 1000000, 2500},
      {"after a cash transaction only period 1", 1000000, 0, 1, true, 2, 2, kUntouched, kUntouched},
      {"no balance, no flow", 0, 0, 1, false, 1, 2, kUntouched, kUntouched},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    CashDeal d(k.bal, k.int_frac, k.prn_frac);
    TRANSACT t{};
    t.trans_date = 20240420;
    if (k.transaction)
      d.g->group_last_cash_transp = &t;
    int rc = -1;
    ASSERT_EQ(d.run(k.per, &rc), 0) << d.msg();
    EXPECT_EQ(rc, k.want_rc);
    EXPECT_DOUBLE_EQ(d.mb.mb_vprincipal[k.per], k.principal);
    EXPECT_DOUBLE_EQ(d.mb.mb_vinterest[k.per], k.interest);
    if (rc == 0) {
      EXPECT_EQ(d.mb.mb_vbalance[k.per], 0);
      EXPECT_DOUBLE_EQ(d.mb.mb_vcashflow[k.per], k.principal + k.interest);
      EXPECT_DOUBLE_EQ(d.mb.mb_voptimalinterest[k.per], 2500);
    } else {
      EXPECT_EQ(d.mb.mb_vbalance[k.per], kUntouched);
    }
    d.g->group_last_cash_transp = nullptr;
  }
}

TEST(CashAsset, GroupsOwnCashEarnsOnItsAverageBalanceSinceTheLastTransaction) {
  CashDeal d(1000000, 0, 1);
  GRPCASH cash{};
  cash.grpcash_pip = &d.pool;
  cash.grpcash_avg_bal_accum = 3000000;
  d.g->group_cashp = &cash;
  TRANSACT t{};
  // Period 1 is determined on 20240515, 30 days after 20240415; the last
  // transaction was 10 days before.
  t.trans_date = 20240505;
  d.g->group_last_cash_transp = &t;
  int rc = -1;
  ASSERT_EQ(d.run(1, &rc), 0) << d.msg();
  ASSERT_EQ(rc, 0);
  const double avg = (3000000 + 1000000 * 10.0) / 30;
  EXPECT_DOUBLE_EQ(d.mb.mb_vinterest[1], avg * 3 / 1200);
  EXPECT_EQ(cash.grpcash_avg_bal_accum, 3000000) << "the group's record is left as it was";
  // Another pool of the group earns on its balance.
  cash.grpcash_pip = nullptr;
  ASSERT_EQ(d.run(1, &rc), 0) << d.msg();
  EXPECT_DOUBLE_EQ(d.mb.mb_vinterest[1], 2500);
  d.g->group_cashp = nullptr;
  d.g->group_last_cash_transp = nullptr;
}

TEST(CashAsset, WorkRecordEndsEmptyAndAWholeRunIsOnePeriod) {
  CashDeal d(1000000, 0, 1);
  MBWORK w{};
  w.w_cur_bal = 5;
  w.w_def_bal = 6;
  w.w_delinq_prnpmt_amt = 7;
  w.w_deferprn_info.w_deferprn_type = 1;
  w.w_deferprn_info.w_deferprn_accum = 8;
  w.w_forb_accums[1] = 9;
  w.w_forb_accums_defaulted[2] = 10;
  w.w_serv_rate_face = 0.5;
  d.pool.pi_workp = &w;
  int rc = -1;
  ASSERT_EQ(d.run(1, &rc), 0) << d.msg();
  EXPECT_EQ(w.w_ncoups, 1);
  for (double v : {w.w_cur_bal, w.w_def_bal, w.w_delinq_prnpmt_amt, w.w_deferprn_info.w_deferprn_accum,
                   w.w_forb_accums[1], w.w_forb_accums_defaulted[2], w.w_serv_rate_face})
    EXPECT_EQ(v, 0);
  EXPECT_EQ(w.w_gross_rate_face, 3);
  d.pool.pi_workp = nullptr;

  d.pool.pi_curbal = 0;
  int n = 0;
  ASSERT_EQ(d.trap([&] { n = cm_cash_calcflows(d.c, &d.pool, &d.mb); }), 0) << d.msg();
  EXPECT_EQ(n, 1);
}

TEST(CashAsset, WithoutItsFractionsIsADealError) {
  for (bool has_record : {false, true}) {
    CashDeal d(1000000, 0, 0);
    if (!has_record)
      d.pool.pi_servp = nullptr;
    int rc = -1;
    EXPECT_NE(d.run(1, &rc), 0) << has_record;
    EXPECT_THAT(d.msg(), HasSubstr("CASH pool without INTEREST and PRINCIPAL fractions"));
    EXPECT_EQ(d.mb.mb_vprincipal[1], kUntouched);
  }
}

/* ---- reinvestment days of bond-value periods ---- */

TEST(ReinvestmentDays, DaysFromTheAgencysCashDayToTheBlocksPayDay) {
  struct Case {
    const char *what;
    int agency;
    int bv_days, bv_agency;
    int want;
  } cases[] = {
      {"GNMA: 20 - 20 + 30 - 1", 0, -1, -1, 29},
      {"FHLMC: 20 - 16 - 1", 2, -1, -1, 3},
      {"GNM2 on the 30th", 7, -1, -1, 19},
      {"CAP: 20 - 18 - 1", 19, -1, -1, 1},
      {"agency 10: base 1", 10, -1, -1, 0},
      {"a DAYS line for every agency", 0, 7, -1, 7},
      {"a FHLMC DAYS line and a FHLMC pool", 2, 7, 2, 7},
      {"a FHLMC DAYS line and a GNMA pool", 0, 7, 2, 29},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    PoolDeal d;
    PAYBLOCK blk{};
    blk.pb_nxtpay = 20240320;
    d.c->cmo_blocks = &blk;
    d.c->cmo_bv_ndays_reinvest = k.bv_days;
    d.c->cmo_bv_ndays_agency = k.bv_agency;
    d.pool.pi_agency = k.agency;
    int days = -1;
    ASSERT_EQ(d.trap([&] { days = ndays_reinv_this_per(d.c, 1, &d.pool, 1); }), 0) << d.msg();
    EXPECT_EQ(days, k.want);
    d.c->cmo_blocks = nullptr;
  }
}

TEST(ReinvestmentDays, CashWaitsForTheNextPaymentRulePeriod) {
  PoolDeal d;
  PAYBLOCK blk{};
  blk.pb_nxtpay = 20240320;
  d.c->cmo_blocks = &blk;
  d.c->cmo_bv_ndays_reinvest = -1;
  d.c->cmo_max_payrulemos = 3;
  d.c->cmo_deal_clock_info.dci_payrulemos = 3;
  d.c->cmo_deal_clock_info.dci_bond_firstpay_period = 3;
  d.c->cmo_bond_firstpay_period = 3;
  d.pool.pi_agency = 2;
  struct Case {
    int per, force, want;
  } cases[] = {{1, 0, 3 + 60}, {2, 0, 3 + 30}, {3, 0, 3}, {1, 1, 3}};
  for (const Case &k : cases) {
    int days = -1;
    ASSERT_EQ(d.trap([&] { days = ndays_reinv_this_per(d.c, k.per, &d.pool, k.force); }), 0) << d.msg();
    EXPECT_EQ(days, k.want) << "period " << k.per << (k.force ? ", monthly" : "");
  }
  d.c->cmo_blocks = nullptr;
}

TEST(ReinvestmentDays, BondValueRateSwitchesAfterMonths12And24) {
  PoolDeal d;
  d.c->cmo_bv_reinv[0] = 3.6;
  d.c->cmo_bv_reinv[1] = 7.2;
  d.c->cmo_bv_reinv[2] = 10.8;
  struct Case {
    int per;
    double annual;
  } cases[] = {{1, 3.6}, {12, 3.6}, {13, 7.2}, {24, 7.2}, {25, 10.8}, {300, 10.8}};
  for (const Case &k : cases)
    EXPECT_DOUBLE_EQ(bvrate_reinv_this_per(d.c, k.per), k.annual / 360) << k.per;
}

/* ---- redemption ---- */

// A 12-period pool paying 100 a period from 1200.
struct RedeemDeal : PoolDeal {
  CM_REDEEM_INFO red{};
  RedeemDeal() {
    for (int i = 0; i <= 12; i++) {
      mb.mb_vbalance[i] = 1200 - 100 * i;
      mb.mb_vprincipal[i] = mb.mb_vschedprincipal[i] = i ? 100 : 0;
      mb.mb_vinterest[i] = i ? 5 : 0;
      mb.mb_vcashflow[i] = i ? 105 : 0;
      mb.mb_vperforming_bal[i] = mb.mb_vbalance[i];
      mb.mb_vrecov_pending[i] = 0;
      mb.mb_vlossprincipal[i] = mb.mb_vrecovprincipal[i] = 0;
    }
  }
  double value(int per, double price, int begin = 0) {
    double v = -1;
    EXPECT_EQ(trap([&] { v = cm_redeem_collat(c, &pool, &mb, mb.mb_vbalance, per, price, begin, 0, &red); }), 0)
        << msg();
    return v;
  }
  double apply(int per, int begin = 0) {
    double v = -1;
    EXPECT_EQ(trap([&] { v = cm_redeem_collat(c, &pool, &mb, mb.mb_vbalance, per, 1, begin, 1, &red); }), 0)
        << msg();
    return v;
  }
};

TEST(Redemption, TerminationAtPeriod10Of12AtParPaysTheBalanceAsPrincipal) {
  RedeemDeal d;
  d.mb.mb_termin_proceeds = d.value(10, 1);
  EXPECT_EQ(d.mb.mb_termin_proceeds, 200);
  EXPECT_EQ(d.apply(10), 200);
  EXPECT_EQ(d.mb.mb_vprincipal[10], 300);
  EXPECT_EQ(d.mb.mb_vcashflow[10], 305);
  EXPECT_EQ(d.mb.mb_vbalance[10], 0);
  EXPECT_EQ(d.mb.mb_vperforming_bal[10], 0);
  EXPECT_EQ(d.mb.mb_vlossprincipal[10], 0) << "no losses without a loss model";
  EXPECT_EQ(d.c->cmo_deal_terminal_curper, 10);
  // Only the first termination sets the deal's last period.
  d.apply(11);
  EXPECT_EQ(d.c->cmo_deal_terminal_curper, 10);
}

TEST(Redemption, BalanceAtTheBeginningOfThePeriodReplacesItsPrincipal) {
  RedeemDeal d;
  d.mb.mb_termin_proceeds = d.value(10, 0.98, 1);
  EXPECT_DOUBLE_EQ(d.mb.mb_termin_proceeds, 300 * 0.98);
  d.apply(10, 1);
  EXPECT_DOUBLE_EQ(d.mb.mb_vprincipal[10], 300 * 0.98);
  EXPECT_DOUBLE_EQ(d.mb.mb_vcashflow[10], 105 - 100 + 300 * 0.98);
  EXPECT_EQ(d.mb.mb_vschedprincipal[10], 0);
  EXPECT_EQ(d.mb.mb_vbalance[10], 0);
}

TEST(Redemption, DefaultedBalanceSellsAtItsRecoveryAtMost) {
  struct Case {
    const char *what;
    double price;
    int pure_io;
    double pending;
    double want, want_liq, want_rec;
  } cases[] = {
      // Balance 1000, of which 800 performing.
      {"recovery capped by the liquidation value", 0.5, 0, 150, 800 * 0.5 + 100, 200, 100},
      {"recovery below the liquidation value", 0.5, 0, 60, 800 * 0.5 + 60, 200, 60},
      {"a pure IO sells its performing balance only", 0.5, 1, 150, 800 * 0.5, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    RedeemDeal d;
    d.c->cmo_deal_with_losses = 1;
    d.mb.mb_vbalance[2] = 1000;
    d.mb.mb_vperforming_bal[2] = 800;
    d.mb.mb_vrecov_pending[2] = k.pending;
    d.red.redeem_pure_io = k.pure_io;
    EXPECT_DOUBLE_EQ(d.value(2, k.price), k.want);
    EXPECT_EQ(d.red.redeem_defbal_liq, k.want_liq);
    EXPECT_EQ(d.red.redeem_defbal_rec, k.want_rec);
    d.mb.mb_termin_proceeds = k.want;
    d.apply(2);
    EXPECT_EQ(d.mb.mb_vlossprincipal[2], k.want_liq);
    EXPECT_EQ(d.mb.mb_vrecovprincipal[2], k.want_rec);
  }
}

TEST(Redemption, WithoutVectorsTheWorkRecordGivesTheBalance) {
  RedeemDeal d;
  MBWORK w{};
  w.w_cur_bal = 500;
  w.w_def_bal = 40;
  w.w_delinq_prnpmt_amt = 10;
  w.w_deferprn_info.w_deferprn_accum = 7;  // no deferral type: not counted
  w.w_has_forb_features[2] = 1;
  w.w_forb_accums[2] = 3;
  w.w_forb_accums_defaulted[2] = 2;
  double v = -1;
  ASSERT_EQ(d.trap([&] { v = cm_redeem_collat(d.c, &d.pool, nullptr, nullptr, 4, 1, 0, 0, &d.red); }), 0);
  EXPECT_EQ(v, 0) << "nothing to value";
  EXPECT_EQ(d.red.redeem_defbal_liq, 0);
  d.red.redeem_wp = &w;
  ASSERT_EQ(d.trap([&] { v = cm_redeem_collat(d.c, &d.pool, nullptr, nullptr, 4, 1, 0, 0, &d.red); }), 0);
  EXPECT_EQ(v, 500 + 40 + 10 + 3 + 2);
  w.w_deferprn_info.w_deferprn_type = 1;
  ASSERT_EQ(d.trap([&] { v = cm_redeem_collat(d.c, &d.pool, nullptr, nullptr, 4, 1, 0, 0, &d.red); }), 0);
  EXPECT_EQ(v, 500 + 40 + 10 + 7 + 3 + 2);
}

TEST(Redemption, AccruedInterestWithoutAProjection) {
  struct Case {
    const char *what;
    bool losses;
    int status;
    double accum;
    double want;
  } cases[] = {
      {"no losses", false, 0, 12.5, 0},
      {"a non-performing loan", true, 1, 12.5, 0},
      {"interest accumulated till pay", true, 0, 12.5, 12.5},
      {"nothing accumulated", true, 0, -3, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    RedeemDeal d;
    d.c->cmo_deal_with_losses = k.losses;
    MBWORK w{};
    w.w_non_performing_status = (uint8_t)k.status;
    w.w_int_accum_till_pay = k.accum;
    d.pool.pi_workp = &w;
    double v = -1;
    ASSERT_EQ(d.trap([&] { v = cm_compute_redeem_with_accruedint(d.c, &d.pool, 3, 20240610); }), 0) << d.msg();
    EXPECT_EQ(v, k.want);
    d.pool.pi_workp = nullptr;
  }
}

}  // namespace

namespace {

// The projection of a redemption's accrued interest fails in its pool
// period: the deal keeps none of the projection's state and its copy is
// released.
int raising_hook(void *arga, void *, MB *, int step, void *) {
  if (step == 1)
    cm_fatalf((CMO *)arga, "PROJECTION FAILED");
  return 0;
}

TEST(Redemption, AFailedAccruedInterestProjectionLeavesTheDealAsItWas) {
  RedeemDeal d;
  CMO *c = d.c;
  c->cmo_deal_with_losses = 1;
  c->cmo_deal_with_pool_to_coll_shift = 1;
  c->cmo_deal_terminate_info.cmo_deal_terminate_date = 20240612;
  c->cmo_deal_terminate_curper = 4;
  c->cmo_deal_terminate_collatper = 3;
  c->cmo_not_accum_define_collat_vars = 0;
  MB *shifted = c->cmo_shifted_pool_mbp;
  MB *pool_mb = nullptr;
  ASSERT_EQ(d.trap([&] { pool_mb = cmo_temp_mb_alloc(c); }), 0) << d.msg();
  c->cmo_pool_mbp = pool_mb;
  d.pool.pi_remterm = d.pool.pi_origterm = 12;
  d.pool.pi_netcoupon = 6;
  d.pool.pi_origbal = d.pool.pi_curbal = 1000;
  d.pool.pi_factors[0] = 1;
  MBWORK w{};
  w.w_cur_per = 2;
  w.w_ncoups = 12;
  w.w_cur_bal = 1000;
  w.w_int_accum_till_pay = 3;
  w.w_user_1per_fcn = raising_hook;
  w.w_user_1per_fcn_arga = c;
  d.pool.pi_workp = &w;
  const int code = d.trap([&] { cm_compute_redeem_with_accruedint(c, &d.pool, 3, 20240610); });
  EXPECT_NE(code, 0);
  EXPECT_THAT(d.msg(), HasSubstr("PROJECTION FAILED"));
  EXPECT_EQ(c->cmo_deal_terminate_info.cmo_deal_terminate_date, 20240612);
  EXPECT_EQ(c->cmo_deal_terminate_curper, 4);
  EXPECT_EQ(c->cmo_deal_terminate_collatper, 3);
  EXPECT_EQ(c->cmo_shifted_pool_mbp, shifted);
  EXPECT_EQ(c->cmo_not_accum_define_collat_vars, 0);
  EXPECT_EQ(w.w_int_accum_till_pay, 3) << "the pool's own work record is not touched";
  d.pool.pi_workp = nullptr;
  c->cmo_pool_mbp = nullptr;
  cmo_mb_free(c, pool_mb, 0);
  orvelsys_free(pool_mb, 0, &c->cmo_orvelsys, nullptr);
}

}  // namespace

namespace {

// A deal paying on the 25th from 20240125 whose pool is a tranche of the
// child "KID", which pays on the 15th from 20230615: the child's pay date of
// the deal's first period is 20240115.
TEST(ReinvestmentDays, ATrancheOfAChildDealWaitsFromTheChildsPayDate) {
  struct Case {
    const char *what;
    bool parsed, override_parse;
    int cash_dd;
    int want;
  } cases[] = {
      {"cash on the 16th", true, false, 16, 25 - 16},
      {"cash after the deal's pay day", true, false, 30, 0},
      {"a child the override parse skipped", false, true, 15, 25 - 15},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    PoolDeal d;
    CMO *c = d.c;
    c->cmo_curper_anchor_date = 20240125;
    c->cmo_deal_paydd = 25;
    CMO *kid = make_child(c, "KID");
    kid->cmo_curper_anchor_date = 20230615;
    kid->cmo_deal_paydd = 15;
    c->cmo_dealref_list->dealref_dealname = text(c, "KID");
    c->cmo_cashflow_reinv_flag = 5;
    c->cmo_bv_ndays_reinvest = -1;
    snprintf(d.pool.pi_pnum, sizeof d.pool.pi_pnum, "KID");
    d.pool.pi_endpad = k.parsed ? (void *)kid : (void *)d.pool.pi_pnum;
    int days = -2;
    const int code = d.trap([&] { days = cm_pool_ndays_reinv_pool1(c, &d.pool, k.cash_dd, k.override_parse); });
    ASSERT_EQ(code, 0) << d.msg();
    EXPECT_EQ(days, k.want);
    d.pool.pi_endpad = nullptr;
  }
}

}  // namespace

// Interest a pool has accrued at settlement, the pool's own overrides of
// standard variables and the waterfall report's actions of one month.
#include <gtest/gtest.h>

#include <vector>

#include "../deal/deal_fixture.h"
#include "engine/cmopool.h"

using namespace dealtest;

namespace {

// An ordinary pool of 1,000,000 at 8% gross and 0.5% servicing whose next
// payment is period 1; the deal's first collateral pay date is 2024-02-25,
// so the pool (pay day 1) next pays on 2024-02-01.
struct AccruedDeal : Deal {
  POOL_INFO pool{};
  MB mb{};
  MBWORK w{};
  std::vector<double> days_accrued;
  MB *saved_mbp = nullptr;
  AccruedDeal() {
    snprintf(pool.pi_pnum, sizeof pool.pi_pnum, "P1");
    pool.pi_origbal = 1000000;
    pool.pi_factors[0] = 1;
    pool.pi_pctinterest = 100;
    pool.pi_pctprincipal = 100;
    c->cmo_start_gc_fdate = 20240125;
    c->cmo_curper_anchor_date = 20231225;
    c->cmo_xinfo.xi_collat_determ_dd = 31;
    c->cmo_startper = 1;
    w.w_gross_rate_face_1st = 8;
    w.w_serv_rate_face_1st = 0.5;
    mb.mb_workp = &w;
    mb.mb_next_pmt_month = 1;
    mb.mb_alloc_ncoups = 30;
    saved_mbp = c->cmo_pool_mbp;
    c->cmo_pool_mbp = &mb;
    c->cmo_real_bond_settle_date = 20240121;  // 10 days (30/360) before the pay date
  }
  ~AccruedDeal() {
    c->cmo_pool_mbp = saved_mbp;
    auto *pi = (PI_INTERNAL *)pool.pi_internalp;
    cmopiinternal_free(c, &pool, &pi);
  }
  double accrued(int *days) {
    double r = -1;
    EXPECT_EQ(deal_trap(c, [&] { r = cmo_get_pip_accruedint(c, &pool, days); }), 0) << top.msg();
    return r;
  }
  void with_utility(double pricing_days) {
    auto *pi = mk<PI_INTERNAL>(c);
    pi->piinternal_utilp = mk<PI_INTERNAL_UTIL>(c);
    pi->piinternal_utilp->piinternalu_first_accruedint_days_at_pricing = pricing_days;
    pool.pi_internalp = (char *)pi;
  }
};

TEST(AccruedInterest, ThirtyDayPeriodsAccrueFromTheDaysStillToRun) {
  AccruedDeal d;
  int days = -1;
  const double amount = d.accrued(&days);
  EXPECT_EQ(days, 20);
  // 20 of 30 days of a month's net interest at 7.5%.
  EXPECT_NEAR(amount, 1000000 * 7.5 / 1200 * 20 / 30, 1e-6);

  AccruedDeal half;
  half.pool.pi_pctinterest = 50;
  EXPECT_NEAR(half.accrued(&days), amount / 2, 1e-9);
  AccruedDeal near100;
  near100.pool.pi_pctinterest = 100 + 5e-7;  // within 1e-6: not scaled
  EXPECT_EQ(near100.accrued(&days), amount);
}

TEST(AccruedInterest, SettlementOnOrAfterThePayDateAccruesNothingUnlessPricingDaysAreSet) {
  AccruedDeal d;
  d.c->cmo_real_bond_settle_date = 20240201;
  int days = -1;
  EXPECT_EQ(d.accrued(&days), 0);
  EXPECT_EQ(days, 0);
  d.with_utility(12);
  const double amount = d.accrued(&days);
  EXPECT_EQ(days, 12);
  EXPECT_NEAR(amount, 1000000 * 7.5 / 1200 * 12 / 30, 1e-6);
}

TEST(AccruedInterest, LoanRecordDaysCountOnlyWithALoanHook) {
  AccruedDeal d;
  d.days_accrued.assign(31, 31);
  d.mb.mb_vdays_accrued = d.days_accrued.data();
  int days = -1;
  d.accrued(&days);
  EXPECT_EQ(days, 20);  // no hook: 30-day periods
  d.w.w_user_1per_fcn = [](void *, void *, MB *, int, void *) { return 0; };
  d.accrued(&days);
  EXPECT_EQ(days, 21);
}

// Also with the loan record's own day counts and days set at pricing: the
// vectors are not read past their end.
TEST(AccruedInterest, PeriodOutsideTheLoanRecordsVectorsGivesNothing) {
  for (int16_t next : {(int16_t)31, (int16_t)400}) {
    for (bool hook : {false, true}) {
      AccruedDeal d;
      d.mb.mb_next_pmt_month = next;
      if (hook) {
        d.days_accrued.assign(31, 31);
        d.mb.mb_vdays_accrued = d.days_accrued.data();
        d.w.w_user_1per_fcn = [](void *, void *, MB *, int, void *) { return 0; };
        d.with_utility(12);
      }
      int days = -1;
      EXPECT_EQ(d.accrued(&days), 0) << next << " " << hook;
      EXPECT_EQ(days, 0) << next << " " << hook;
    }
  }
}

TEST(AccruedInterest, DayCountVectorBeyondItsEndUsesItsLastEntry) {
  AccruedDeal d;
  CMO_PISERV_INFO serv{};
  DAYCOUNT dc{};
  int methods[4] = {0, 0, 0, 1};  // ACTUAL360 from period 3 on
  dc.dc_method = 7;
  dc.dc_n_methods = 3;
  dc.dc_vmethods = methods;
  serv.cmpiserv_daycountp = &dc;
  d.pool.pi_servp = &serv;
  d.mb.mb_next_pmt_month = 5;
  d.c->cmo_real_bond_settle_date = 20240518;  // next pay date 2024-06-01: 14 actual days, 13 by 30/360
  int days = -1;
  d.accrued(&days);
  EXPECT_EQ(days, 30 - 14);
}

// A pool that is tranche A1 of a loaded child deal takes its next payment
// pro rata to the days accrued since the block's accrual start.
TEST(AccruedInterest, ChildTrancheTakesItsNextPaymentProRata) {
  AccruedDeal d;
  CMO *kid = make_child(d.c, "KID");
  kid->cmo_curper_anchor_date = 20231225;
  TRANCHE tr{};
  snprintf(tr.t_name, sizeof tr.t_name, "A1");
  tr.t_entitled_per = 1;
  kid->cmo_tranches = &tr;
  d.pool.pi_endpad = kid;
  snprintf(d.pool.pi_type, sizeof d.pool.pi_type, "A1");
  std::vector<double> interest(31, 0), optimal(31, 0);
  const int per = cm_deal_paydate_to_curper(kid, 20240225);  // the child's period of its next payment
  interest[per] = 3000;
  optimal[per] = 4500;
  d.mb.mb_vinterest = interest.data();
  int days = -1;
  EXPECT_EQ(d.accrued(&days), 0);  // no block share
  EXPECT_EQ(days, 0);

  PAYBLOCK blk{};
  BLOCKPCT share{};
  share.bpct_blkp = &blk;
  tr.t_binfop = &share;
  blk.pb_nxtpay = 20240225;
  blk.pb_intdelay = 24;
  blk.pb_accrudate = 20240101;
  EXPECT_DOUBLE_EQ(d.accrued(&days), 3000.0 * 20 / 30);
  EXPECT_EQ(days, 20);
  d.mb.mb_voptimalinterest = optimal.data();
  EXPECT_DOUBLE_EQ(d.accrued(&days), 4500.0 * 20 / 30);
  d.c->cmo_real_bond_settle_date = 20240201;  // not before the delayed pay date
  EXPECT_EQ(d.accrued(&days), 0);
  EXPECT_EQ(days, 0);
  d.pool.pi_endpad = nullptr;
  kid->cmo_tranches = nullptr;
}

/* ---- overrides of standard variables ---- */

struct OverrideDeal : Deal {
  POOL_INFO pool{};
  STANDARDVAR var{}, other{};
  double vals1[3] = {0, 1.5, 2.5}, vals2[4] = {0, 7, 8, 9};
  OverrideDeal() {
    pool.pi_internalp = CMO_PI_INTERNAL_DUMMY_NOT_SETUP;
    var.standardvar_accept_override = other.standardvar_accept_override = 2;
    var.standardvar_symvarno = 4;
    other.standardvar_symvarno = 5;
    other.standardvar_n_override = 2;
    other.standardvar_v_override = vals1;
  }
  ~OverrideDeal() {
    if (pool.pi_internalp != CMO_PI_INTERNAL_DUMMY_NOT_SETUP) {
      auto *pi = (PI_INTERNAL *)pool.pi_internalp;
      cmopiinternal_free(c, &pool, &pi);
    }
  }
  NAMEDVECT *access(STANDARDVAR *v, int mode) { return cm_access_pi_standardvar_vect(c, &pool, v, mode); }
  int entries() {
    int n = 0;
    for (NAMEDVECT *e = ((PI_INTERNAL *)pool.pi_internalp)->piinternal_standardvar_override_list; e;
         e = e->namedvect_next)
      n++;
    return n;
  }
};

TEST(PoolOverrides, LookUpOnAPlaceholderGivesThePoolItsOwnRecord) {
  OverrideDeal d;
  EXPECT_EQ(d.access(&d.var, 3), nullptr);
  EXPECT_NE(d.pool.pi_internalp, CMO_PI_INTERNAL_DUMMY_NOT_SETUP);
  EXPECT_NE(d.pool.pi_internalp, nullptr);
  STANDARDVAR closed = d.var;
  closed.standardvar_accept_override = 1;
  closed.standardvar_n_override = 2;
  closed.standardvar_v_override = d.vals1;
  EXPECT_EQ(d.access(&closed, 1), nullptr);  // the variable takes no per-pool values
  EXPECT_EQ(d.entries(), 0);
}

TEST(PoolOverrides, SettingTwiceKeepsOneEntryWithTheSecondValues) {
  OverrideDeal d;
  d.var.standardvar_n_override = 2;
  d.var.standardvar_v_override = d.vals1;
  ASSERT_NE(d.access(&d.var, 1), nullptr);
  d.var.standardvar_n_override = 3;
  d.var.standardvar_v_override = d.vals2;
  NAMEDVECT *e = d.access(&d.var, 1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(d.entries(), 1);
  EXPECT_EQ(e->namedvect_idno, 4);
  EXPECT_EQ(e->namedvect_n_vals, 3);
  EXPECT_NE(e->namedvect_v_vals, d.vals2);  // a copy
  EXPECT_EQ(std::vector<double>(e->namedvect_v_vals, e->namedvect_v_vals + 4), std::vector<double>(d.vals2, d.vals2 + 4));
  EXPECT_EQ(d.access(&d.var, 3), e);
  d.var.standardvar_n_override = 0;
  EXPECT_EQ(d.access(&d.var, 1), nullptr);  // nothing to set
}

TEST(PoolOverrides, RemovingOneOrAll) {
  OverrideDeal d;
  d.var.standardvar_n_override = 2;
  d.var.standardvar_v_override = d.vals1;
  d.access(&d.var, 1);
  d.access(&d.other, 1);
  ASSERT_EQ(d.entries(), 2);
  EXPECT_EQ(d.access(&d.var, 2), nullptr);
  EXPECT_EQ(d.entries(), 1);
  EXPECT_EQ(d.access(&d.var, 3), nullptr);
  EXPECT_NE(d.access(&d.other, 3), nullptr);
  d.access(&d.var, 1);
  EXPECT_EQ(d.access(nullptr, 2), nullptr);
  EXPECT_EQ(d.entries(), 0);
}

/* ---- waterfall report ---- */

TEST(WaterfallReport, ActionsArePointedAtTheMonthInsideTheWindow) {
  Deal d;
  std::vector<double> amounts(30), frombals(30);
  for (int i = 0; i < 30; i++) {
    amounts[i] = 100 + i;
    frombals[i] = 1000 + i;
  }
  CMOWTR_ACTION second{}, first{};
  first.cmowtra_next = &second;
  first.cmowtra_v_amounts = amounts.data();
  first.cmowtra_v_frombals = frombals.data();
  second.cmowtra_amount = 7;  // no vectors: 0 and no balance
  OCMOWTR_CTRL ctrl{1, 3, 5};
  d.c->cmo_waterfall_report = &ctrl;
  d.c->cmo_wtr_action_list = &first;
  d.c->cmo_startper = 1;
  d.c->cmo_lastper = 20;
  struct Case {
    int month;
    bool listed;
  } cases[] = {{2, false}, {3, true}, {5, true}, {6, false}, {0, false}};
  for (const Case &k : cases) {
    OCMOWTR_ACTION *a = cm_point_wtr_action_list(d.c, k.month);
    EXPECT_EQ(a != nullptr, k.listed) << k.month;
    if (!a)
      continue;
    EXPECT_EQ(a->ocmowtra_amount, 100 + k.month);
    EXPECT_EQ(a->ocmowtra_frombal, &frombals[k.month]);
    ASSERT_NE(a->ocmowtra_next, nullptr);
    EXPECT_EQ(a->ocmowtra_next->ocmowtra_amount, 0);
    EXPECT_EQ(a->ocmowtra_next->ocmowtra_frombal, nullptr);
  }
  ctrl = {1, 0, 0};
  d.c->cmo_startper = 10;
  EXPECT_NE(cm_point_wtr_action_list(d.c, 11), nullptr);  // deal period 20
  EXPECT_EQ(cm_point_wtr_action_list(d.c, 12), nullptr);  // deal period 21, past the last
  ctrl.ocmowtrc_report_on = 0;
  EXPECT_EQ(cm_point_wtr_action_list(d.c, 11), nullptr);
  d.c->cmo_waterfall_report = nullptr;
  d.c->cmo_wtr_action_list = nullptr;
}

}  // namespace

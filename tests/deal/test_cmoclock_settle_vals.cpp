// Settlement values: tranche coupons in the coupon modes, closing and
// original coupons, accrued interest and a block's settlement for an update.
#include <gmock/gmock.h>

#include <string>

#include "deal/cmoclock.h"
#include "deal_fixture.h"

using namespace dealtest;
using ::testing::HasSubstr;

namespace {

constexpr double NA = 9999999.0;

// A tranche of two blocks: block 1 of 1,000,000 at 6%, block 2 notional
// at 2%, whole shares.
struct TwoBlocks : Deal {
  PAYBLOCK *b1 = mk<PAYBLOCK>(c), *b2 = mk<PAYBLOCK>(c);
  TRANCHE *t = mk<TRANCHE>(c);
  TwoBlocks() {
    BLOCKPCT *s1 = mk<BLOCKPCT>(c), *s2 = mk<BLOCKPCT>(c);
    int no = 1;
    for (PAYBLOCK *b : {b1, b2}) {
      b->pb_blockno = no++;
      b->pb_real = 1;
      b->pb_closing_coupon = b->pb_closing_bal = -1e20;
      b->pb_trp = t;
    }
    b1->pb_next = b2;
    b1->pb_orig_bal = 1000000;
    b1->pb_coupon = b1->pb_curcoupon = 6;
    b2->pb_is_notional = 1;
    b2->pb_coupon = 2;
    s1->bpct_blkp = b1;
    s1->bpct_blockno = 1;
    s2->bpct_blkp = b2;
    s2->bpct_blockno = 2;
    s1->bpct_princ = s1->bpct_int = s2->bpct_princ = s2->bpct_int = 1;
    s1->bpct_next = s2;
    t->t_binfop = s1;
    t->t_nblocks = 2;
    strcpy(t->t_name, "A");
    c->cmo_blocks = b1;
    c->cmo_nblocks = 2;
    c->cmo_tranches = t;
    c->cmo_ntranches = 1;
  }
};

TEST(TrancheCoupon, WeightsBlockCouponsByTheirSettleBalances) {
  TwoBlocks d;
  d.b1->pb_settle_bal = 600000;
  EXPECT_DOUBLE_EQ(cm_calc_tranche_coupon(d.c, d.t, 0, 0), 6.0);
  d.b2->pb_settle_bal = 600000;
  EXPECT_DOUBLE_EQ(cm_calc_tranche_coupon(d.c, d.t, 0, 0), 4.0) << "mode 0 weights every block";
  EXPECT_DOUBLE_EQ(cm_calc_tranche_coupon(d.c, d.t, 1, 0), 8.0) << "mode 1 bases on the principal blocks only";
}

TEST(TrancheCoupon, ModeOneWithoutBalanceTakesTheFirstPrincipalBlocksCoupon) {
  TwoBlocks d;
  EXPECT_DOUBLE_EQ(cm_calc_tranche_coupon(d.c, d.t, 1, 0), 6.0);
  d.b2->pb_settle_bal = 500000;
  d.t->t_origbal = 1000000;
  EXPECT_EQ(cm_calc_tranche_coupon(d.c, d.t, 1, 0), NA) << "a notional block still accrues";
}

TEST(TrancheCoupon, UpdateCouponsOfFloatersOnly) {
  TwoBlocks d;
  d.b1->pb_prev_factor = 1;
  d.b1->pb_cdu_coupon = 5;
  EXPECT_DOUBLE_EQ(cm_calc_tranche_coupon(d.c, d.t, 3, 0), 6.0) << "a fixed block keeps its coupon";
  d.b1->pb_is_floater = 1;
  EXPECT_DOUBLE_EQ(cm_calc_tranche_coupon(d.c, d.t, 3, 0), 5.0);
}

TEST(TrancheCoupon, AHedgedTrancheGivesTheStartValue) {
  TwoBlocks d;
  d.b1->pb_settle_bal = 600000;
  HEDGE hedge{};  // the test's own; the tranche only points at it
  d.t->t_hdgp = &hedge;
  EXPECT_EQ(cm_calc_tranche_coupon(d.c, d.t, 0, 0), 0.0);
  EXPECT_EQ(cm_calc_tranche_coupon(d.c, d.t, 9, 0), NA);
  EXPECT_EQ(cm_calc_tranche_coupon_2(d.c, d.t, 10, 0, -1e20), -1e20);
  d.t->t_hdgp = nullptr;
}

TEST(TrancheCoupon, ClosingAndOriginalCoupons) {
  TwoBlocks d;
  cm_calc_tranche_closing_coupon(d.c, d.t);
  EXPECT_EQ(d.t->t_closing_coupon, -1e20) << "no block gives a closing coupon";
  d.b1->pb_closing_coupon = 5.5;
  d.b1->pb_closing_bal = 800000;
  d.b2->pb_is_notional = 0;
  d.b2->pb_notional_bal = 200000;
  cm_calc_tranche_closing_coupon(d.c, d.t);
  EXPECT_DOUBLE_EQ(d.t->t_closing_coupon, (5.5 * 800000 + 0 * 200000) / 1000000) << "mode 10, the other block's deal-file coupon";
  d.b1->pb_init_coupon_uses_flt_expr = 1;
  cm_calc_tranche_closing_coupon(d.c, d.t);
  EXPECT_EQ(d.t->t_closing_coupon, -1e20) << "a floater formula at issue";

  d.b1->pb_notional_bal = 1000000;
  d.b1->pb_coupon = 6;
  d.t->t_reported[6] = 8888888;
  d.c->cmo_cdu_active = 1;
  cm_calc_tranche_orig_coupon(d.c, d.t);
  EXPECT_EQ(d.t->t_curcoupon, 0.0) << "not while an update is active";
  d.c->cmo_cdu_active = 0;
  cm_calc_tranche_orig_coupon(d.c, d.t);
  // Mode 2 weights by notional balances: 6% on 1,000,000 and 2% on 200,000.
  EXPECT_DOUBLE_EQ(d.t->t_curcoupon, 6.4 / 1.2);
  EXPECT_DOUBLE_EQ(d.t->t_reported[6], 6.4 / 1.2);
}

TEST(AccruedInterest, FromTheSettlementBalanceOverTheDaysAccrued) {
  struct Case {
    const char *what;
    int days;
    char couponbal_notional, supplemental, reduced_bal;
    double expect;
  } cases[] = {
      {"no days", 0, 0, 0, 0, 0},
      {"ten days of 6 % on 900,000, 30/360", 10, 0, 0, 0, 1500},
      {"a coupon-balance notional accrues on its notional", 10, 1, 0, 0, 500},
      {"the update's optimal interest on a reduced balance is added", 10, 0, 0, 1, 1542},
      {"a supplemental block keeps what it had", 10, 0, 1, 0, 123},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    TwoBlocks d;
    INTRATE rate{};
    rate.ir_rate = 99;  // the block's coupon replaces it
    d.c->cmo_curper_anchor_date = d.c->cmo_deal_first_paydate = 20240125;
    d.c->cmo_deal_paydd = 25;
    PAYBLOCK *b = d.b1;
    b->pb_entitled_per = 1;
    b->pb_cur_intratep = &rate;
    b->pb_settle_bal = 900000;
    b->pb_settle_notional_bal = 300000;
    b->pb_accrued_int = 123;
    b->pb_ndays_accrue_int_1st = k.days;
    b->pb_is_couponbal_notional = k.couponbal_notional;
    b->pb_is_supplemental = k.supplemental;
    b->pb_use_optimal_intpay_on_reduced_bal = k.reduced_bal;
    b->pb_cdu_opt_intpay_on_reduced_bal = 42;
    ASSERT_EQ(deal_trap(d.c, [&] { cm_calc_block_accr_int(d.c, b); }), 0) << d.c->cmo_cmoerrp->cmoerr_errbuff;
    EXPECT_NEAR(b->pb_accrued_int, k.expect, 1e-9);
    if (!k.supplemental) {
      EXPECT_EQ(rate.ir_rate, 6);
    }
  }
}

}  // namespace

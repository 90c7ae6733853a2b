// Block balances, interest, coupons, paid-down tests, class trees and the
// period's block interest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../deal/result_store_fixture.h"
#include "deal/cmoindex.h"
#include "payment/cmoint.h"
#include "payment/cmosymbl.h"

namespace {

using dealtest::mk;
using storetest::StoreDeal;

DAYCOUNT *daycount(CMO *c, int method, int coupon_method = 0) {
  DAYCOUNT *dc = mk<DAYCOUNT>(c);
  dc->dc_method = (signed char)method;
  dc->dc_coupon_method = (unsigned char)coupon_method;
  return dc;
}

std::string errbuff(CMO *c) { return c->cmo_cmoerrp->cmoerr_errbuff; }

/* A formula compiled for the deal, freed at the end of the test. */
struct Formula {
  char *h = nullptr;
  Formula(CMO *c, const std::string &text) {
    if (!c->cmo_symnames) {
      EXPECT_EQ(deal_trap(c, [&] { cm_init_cmosymbl(c); }), 0);
    }
    std::string rec = text, raw = text;
    rec.resize(1024, 0);
    raw.resize(1024, 0);
    c->cmo_pars_rdrec = rec.data();
    c->cmo_pars_rdrec_raw = raw.data();
    c->cmo_pars_tknp = rec.data();
    EXPECT_EQ(deal_trap(c, [&] { h = cm_pars_expr_full(c, nullptr, nullptr, 1, 0, 1); }), 0) << errbuff(c);
    c->cmo_pars_rdrec = c->cmo_pars_rdrec_raw = c->cmo_pars_tknp = nullptr;
  }
  ~Formula() {
    if (h)
      free_expr_unlink(h);
  }
  Formula(const Formula &) = delete;
  Formula &operator=(const Formula &) = delete;
};

TEST(BlockInterest, RateBalanceAndDaysUnderEachDayCount) {
  StoreDeal d;
  PAYBLOCK *b = d.block(1);
  d.c->cmo_curper = 2;
  d.c->cmo_cur_paydate = 20240225;
  struct Case {
    const char *what;
    int method;  // -1: no day-count record
    double expect;
  } cases[] = {{"ACTUAL360", 1, 0.5}, {"ACTUAL365", 2, 0.5 * 360 / 365}, {"no record", -1, 0.5}, {"30360", 0, 0.5}};
  for (const Case &k : cases) {
    INTRATE r{};
    r.ir_rate = 6;
    DAYCOUNT dc{};
    dc.dc_method = (signed char)k.method;
    r.ir_daycountp = k.method >= 0 ? &dc : nullptr;
    double v = -1;
    ASSERT_EQ(deal_trap(d.c, [&] { v = cmo_calc_block_interest(d.c, b, &r, nullptr, 100, 30, 20240225, 2); }),
              0)
        << k.what;
    EXPECT_NEAR(v, k.expect, 1e-12) << k.what;
    EXPECT_NEAR(cmo_calc_interest(d.c, &r, 1, 100, 30, 20240225, 2), k.expect, 1e-12) << k.what;
  }
}

TEST(BlockInterest, ResetPiecesAccrueAtTheCouponBeforeEachReset) {
  StoreDeal d;
  PAYBLOCK *b = d.block(1);
  INTRATE r{};
  r.ir_rate = 6;
  PB_ADDL_INT_RESET_INFO info{};
  PBADDLRESET_WORK w1{}, w2{};
  w1.pbaddlresetw_next = &w2;
  w1.pbaddlresetw_ndays_accrue_int_from_prev = 10;
  w1.pbaddlresetw_prev_coupon = 3;
  w1.pbaddlresetw_prev_balance = -1e-20;
  w2.pbaddlresetw_ndays_accrue_int_from_prev = 10;
  w2.pbaddlresetw_prev_coupon = 4;
  w2.pbaddlresetw_prev_balance = 50;
  info.pbaddlintrest_work_list = &w1;
  const double v = cmo_calc_block_interest(d.c, b, &r, &info, 100, 30, 20240225, 2);
  const double p1 = 3 * 10 * 100 * 0.01 / 360, p2 = 4 * 10 * 50 * 0.01 / 360, rest = 10 * 6 * 100 * 0.01 / 360;
  EXPECT_NEAR(v, p1 + p2 + rest, 1e-12);
  EXPECT_NEAR(w1.pbaddlresetw_dsrf_accruedint, p1, 1e-12);
  EXPECT_NEAR(w2.pbaddlresetw_optint_prevadj, 30 * 0.01 * 100 / 360 * 4 - v, 1e-12);
  // A first piece longer than the period leaves nothing at the new rate.
  w1.pbaddlresetw_ndays_accrue_int_from_prev = 45;
  EXPECT_NEAR(cmo_calc_block_interest(d.c, b, &r, &info, 100, 30, 20240225, 2), 3 * 30 * 100 * 0.01 / 360, 1e-12);
}

/* A monthly fixed block of the deal with a rate record of its own. */
PAYBLOCK *fixed_block(StoreDeal &d, int no, double bal, double coupon, DAYCOUNT *dc = nullptr) {
  PAYBLOCK *b = d.block(no);
  b->pb_bal = b->pb_orig_bal = bal;
  b->pb_coupon = coupon;
  b->pb_real = 1;
  b->pb_cdi_stages.pbs_intrate.ir_daycountp = dc;
  b->pb_cur_intratep = &b->pb_cdi_stages.pbs_intrate;
  return b;
}

double optimal(StoreDeal &d, PAYBLOCK *b, int ndays) {
  double v = -1;
  EXPECT_EQ(deal_trap(d.c, [&] { v = cmo_earnings_on_block2(d.c, b, nullptr, ndays, 1); }), 0) << errbuff(d.c);
  return v;
}

TEST(OptimalInterest, BondMethodPaysThePeriodsShareInARegularPeriod) {
  StoreDeal d;
  PAYBLOCK *b = fixed_block(d, 1, 1000000, 6, daycount(d.c, 1, 1));
  b->pb_cdi_stages.pbs_paymos = 3;
  d.c->cmo_curper = 3;
  d.c->cmo_cur_paydate = 20240325;
  EXPECT_DOUBLE_EQ(optimal(d, b, 91), 15000) << "whatever the day count says";
  b->pb_curper_is_irregular = 1;
  b->pb_optimalint_calc_curper = 0;
  EXPECT_NEAR(optimal(d, b, 91), 91 * 6 * 1000000 * 0.01 / 360, 1e-6) << "an irregular period counts its days";
}

TEST(OptimalInterest, ComputedOncePerPeriodAndCountedOnceInTheDealTotal) {
  StoreDeal d;
  PAYBLOCK *b = fixed_block(d, 1, 100, 6);
  d.c->cmo_curper = 2;
  d.c->cmo_cur_paydate = 20240225;
  EXPECT_DOUBLE_EQ(optimal(d, b, 30), 0.5);
  b->pb_bal = 1000;  // a second call in the period does not recompute
  EXPECT_DOUBLE_EQ(optimal(d, b, 30), 0.5);
  EXPECT_DOUBLE_EQ(d.c->cmo_tot_optimal_intpay, 0.5);
  EXPECT_EQ(b->pb_optimalint_calc_curper, 2);
  EXPECT_DOUBLE_EQ(b->pb_curcoupon, 6);
  EXPECT_DOUBLE_EQ(b->pb_coupon_intpay, 0.5);
  // Tiny interest of either sign is none.
  for (double bal : {0.0048, -0.0048}) {
    b->pb_bal = bal;
    b->pb_optimalint_calc_curper = 0;
    EXPECT_EQ(optimal(d, b, 5), 0) << bal;
  }
}

TEST(OptimalInterest, NoNegAccountCapsAtTheAccount) {
  StoreDeal d;
  PAYBLOCK *b = fixed_block(d, 1, 30000, 6);
  d.c->cmo_curper = 2;
  d.c->cmo_no_neg_spread = 'A';
  struct Case {
    double account, expect;
  } cases[] = {{100, 100}, {1000, 150}, {-10, -10}};
  for (const Case &k : cases) {
    d.c->cmo_account = k.account;
    b->pb_optimalint_calc_curper = 0;
    EXPECT_DOUBLE_EQ(optimal(d, b, 30), k.expect) << k.account;
    EXPECT_DOUBLE_EQ(b->pb_coupon_intpay, 150) << "the coupon interest before the ceiling";
  }
}

TEST(OptimalInterest, ARecursiveComputationIsReportedAtLevel1) {
  StoreDeal d;
  PAYBLOCK *b = fixed_block(d, 1, 100, 6);
  d.c->cmo_curper = 2;
  b->pb_optimalint_calc_curper = 9999;
  b->pb_optimal_intpay = 7;
  d.c->cmo_cmoerrp->cmoerr_error_checking_level = 0;
  EXPECT_EQ(optimal(d, b, 30), 7) << "below the checking level the stored value";
  d.c->cmo_cmoerrp->cmoerr_error_checking_level = 1;
  EXPECT_NE(deal_trap(d.c, [&] { cmo_earnings_on_block2(d.c, b, nullptr, 30, 1); }), 0);
  EXPECT_NE(errbuff(d.c).find("Recursive reference on optimalint calc (deal DEAL1"), std::string::npos);
}

TEST(IrrInterest, CompoundingUsesTheCachedFactorForANormalPeriod) {
  StoreDeal d;
  IRR irr{};
  PAYBLOCK *b = fixed_block(d, 1, 1000, 12);
  b->pb_irrp = &irr;
  b->pb_normal_ndays_accrue_int = 30;
  d.c->cmo_curper = 2;
  d.c->cmo_cur_paydate = 20240225;
  irr.irr_compound = 2;
  b->pb_cur_intratep->ir_rate = 12;
  const double g = exp(30.0 / 360 * log(1.12));
  EXPECT_NEAR(cm_irr_block_interest(d.c, b, b->pb_cur_intratep, 1000, 30), (g - 1) * 1000, 1e-9);
  EXPECT_NEAR(irr.irr_normal_days_comp, g, 1e-15);
  irr.irr_normal_days_comp = 1.5;  // the cached factor is used as it stands
  EXPECT_NEAR(cm_irr_block_interest(d.c, b, b->pb_cur_intratep, 1000, 30), 500, 1e-9);
  irr.irr_compound = 0;
  irr.irr_accrual_basis = 2000;
  EXPECT_NEAR(cm_irr_block_interest(d.c, b, b->pb_cur_intratep, 1000, 30), 20, 1e-9) << "simple, on the basis";
}

TEST(PayBlocksInt, DrawsFromTheAccountOnceAndStampsThePayDate) {
  StoreDeal d;
  PAYBLOCK *b = fixed_block(d, 1, 400000000, 7.5);
  d.c->cmo_curper = 1;
  d.c->cmo_cur_paydate = 20240125;
  d.c->cmo_account = 3000000;
  cmo_init_block_ndays_accrue_int(d.c, b, 1);
  ASSERT_EQ(deal_trap(d.c, [&] { pay_blocks_int(d.c, 0); }), 0) << errbuff(d.c);
  EXPECT_DOUBLE_EQ(b->pb_intpay, 2500000.00);
  EXPECT_NEAR(d.c->cmo_account, 500000, 1e-6);
  EXPECT_DOUBLE_EQ(d.c->cmo_tot_optimal_intpay, 2500000.00);
  EXPECT_EQ(b->pb_prev_intpay_date, 20240125);
  EXPECT_EQ(b->pb_ndays_accrue_int, 30);
  // Asked again in the period, the optimal interest is counted once.
  EXPECT_DOUBLE_EQ(cmo_earnings_on_block2(d.c, b, nullptr, b->pb_ndays_accrue_int, 1), 2500000.00);
  EXPECT_DOUBLE_EQ(d.c->cmo_tot_optimal_intpay, 2500000.00);
  // The rules paying the coupon leave the account alone.
  d.c->cmo_rules_pay_coupon = 1;
  d.c->cmo_curper = 2;
  d.c->cmo_cur_paydate = 20240225;
  b->pb_prev_intpay_date = 0;
  cm_init_one_block_flags(d.c, b);
  cmo_init_block_ndays_accrue_int(d.c, b, 1);
  ASSERT_EQ(deal_trap(d.c, [&] { pay_blocks_int(d.c, 0); }), 0) << errbuff(d.c);
  EXPECT_NEAR(d.c->cmo_account, 500000, 1e-6);
  EXPECT_DOUBLE_EQ(b->pb_int_topay, 2500000.00);
  EXPECT_EQ(b->pb_normal_ndays_accrue_int, 30) << "a plain monthly period is learned";
}

TEST(PayBlocksInt, AnIrrPseudoBlockCapitalisesItsInterest) {
  StoreDeal d;
  IRR *irr = mk<IRR>(d.c);
  PAYBLOCK *pb = &irr->irr_pseudo_block;
  pb->pb_cdi_stages.pbs_paymos = 1;
  pb->pb_cdi_stages.pbs_paydd = 25;
  pb->pb_cdi_stages.pbs_firstpay = storetest::ANCHOR;
  pb->pb_cdi_stages.pbs_firstpay_period = 1;
  pb->pb_cdi_stages.pbs_paymos_anchor_per = 1;
  pb->pb_dated = 20231225;
  cm_init_current_stagep(d.c, pb);
  pb->pb_irrp = irr;
  pb->pb_bal = 1200;
  pb->pb_coupon = 10;
  irr->irr_compound = 1;
  d.c->cmo_irr_list = irr;
  d.c->cmo_curper = 2;
  d.c->cmo_cur_paydate = 20240225;
  d.c->cmo_account = 50;
  ASSERT_EQ(deal_trap(d.c, [&] { pay_blocks_int(d.c, 0); }), 0) << errbuff(d.c);
  EXPECT_DOUBLE_EQ(pb->pb_intpay, 10);
  EXPECT_DOUBLE_EQ(pb->pb_bal, 1210);
  EXPECT_DOUBLE_EQ(pb->pb_princpay, -10);
  EXPECT_DOUBLE_EQ(d.c->cmo_account, 50) << "a pseudo block draws nothing";
  // Below 5e-4 it earns nothing.
  pb->pb_bal = 0.0004;
  pb->pb_intpay = 0;
  ASSERT_EQ(deal_trap(d.c, [&] { pay_blocks_int(d.c, 0); }), 0);
  EXPECT_DOUBLE_EQ(pb->pb_bal, 0.0004);
}

TEST(PayBlockInt, AZeroInterestShortfallCapFormulaIsPresentButZero) {
  StoreDeal d;
  PAYBLOCK *b = fixed_block(d, 1, 100, 6);
  d.c->cmo_curper = 2;
  d.c->cmo_cur_paydate = 20240225;
  b->pb_ndays_accrue_int = 30;
  Formula zero(d.c, "0");
  b->pb_intshortcap_rate_exprdbl.exprdbl_toptkn = zero.h;
  ASSERT_EQ(deal_trap(d.c, [&] { pay_block_int(d.c, b, 1); }), 0) << errbuff(d.c);
  EXPECT_EQ(b->pb_intshortcap_intpay, 1.234567e-14);
  // A constant rate scales the coupon interest.
  b->pb_intshortcap_rate_exprdbl.exprdbl_toptkn = nullptr;
  b->pb_intshortcap_rate_exprdbl.exprdbl_dblval = 3;
  b->pb_optimalint_calc_curper = 0;
  ASSERT_EQ(deal_trap(d.c, [&] { pay_block_int(d.c, b, 1); }), 0) << errbuff(d.c);
  EXPECT_DOUBLE_EQ(b->pb_intshortcap_intpay, 0.25);
}

TEST(Notional, TrancheAndBlockBases) {
  StoreDeal d;
  PAYBLOCK *a = fixed_block(d, 1, 400, 5);
  a->pb_orig_bal = 1000;
  PAYBLOCK *c = fixed_block(d, 2, 1500, 5);
  c->pb_orig_bal = 3000;
  PAYBLOCK *io = fixed_block(d, 3, 0, 1);
  io->pb_orig_bal = 100;
  d.tranche(1, {a});
  d.tranche(2, {c});
  d.c->cmo_vtranches[1]->t_origbal = 1000;
  d.c->cmo_vtranches[2]->t_origbal = 3000;
  io->pb_is_notional = 2;
  io->pb_notional_trblk = 1;
  double v = -1;
  ASSERT_EQ(deal_trap(d.c, [&] { v = cm_notional_blkbal2(d.c, io, 1, 1, 1, -1); }), 0) << errbuff(d.c);
  EXPECT_DOUBLE_EQ(v, 40);
  EXPECT_DOUBLE_EQ(io->pb_notional_bal, 40);
  // Two tranches: 1,000 and 3,000 original, 500 and 1,500 left.
  a->pb_bal = 500;
  io->pb_orig_bal = 80;
  int list[] = {1, 2, -1};
  io->pb_notional_trblk = -1;
  io->pb_notional_trblks = list;
  ASSERT_EQ(deal_trap(d.c, [&] { v = cm_notional_blkbal2(d.c, io, 1, 1, 1, -1); }), 0) << errbuff(d.c);
  EXPECT_DOUBLE_EQ(v, 40);
  io->pb_is_notional = 0;
  io->pb_is_couponbal_notional = 2;
  ASSERT_EQ(deal_trap(d.c, [&] { v = cm_notional_blkbal2(d.c, io, 0, 1, 1, -1); }), 0) << errbuff(d.c);
  EXPECT_DOUBLE_EQ(v, 2000);
  // The deal as a tranche number.
  d.c->cmo_deal_curbal = 123;
  d.c->cmo_deal_origbal = 456;
  EXPECT_DOUBLE_EQ(cm_tr_curbal_trno(d.c, 9890, 1, 0), 123);
  EXPECT_DOUBLE_EQ(cm_tr_curbal_trno(d.c, 9890, 0, 0), 456);
  EXPECT_DOUBLE_EQ(cm_tr_curbal_trno(d.c, 2, 1, 0), 1500);
  io->pb_notional_trblks = nullptr;
}

TEST(Notional, DealKindAndTheCloseOfPeriod) {
  StoreDeal d;
  PAYBLOCK *io = fixed_block(d, 1, 0, 1);
  io->pb_orig_bal = 10;
  io->pb_is_notional = 1;
  d.c->cmo_deal_curbal = 500;
  d.c->cmo_deal_origbal_asof_origin = 1000;
  EXPECT_DOUBLE_EQ(cm_notional_blkbal2(d.c, io, 1, 1, 0, -1), 5);
  EXPECT_DOUBLE_EQ(cm_notional_blkbal2(d.c, io, 0, 1, 0, 1), 500) << "coupon-balance form";
  d.c->cmo_deal_origbal_asof_origin = 0;
  EXPECT_DOUBLE_EQ(cm_notional_blkbal2(d.c, io, 1, 1, 0, -1), 0);
  // The refresh runs once a period and sets the block's balance.
  d.c->cmo_deal_origbal_asof_origin = 1000;
  cm_update_notional_blk_pb_bal(d.c, io);
  EXPECT_DOUBLE_EQ(io->pb_bal, 5);
  d.c->cmo_deal_curbal = 800;
  cm_update_notional_blk_pb_bal(d.c, io);
  EXPECT_DOUBLE_EQ(io->pb_bal, 5);
  io->pb_begnotional_bal = -1;
  cm_update_notional_blkbals(d.c);
  EXPECT_EQ(io->pb_bal_was_adjusted & 6, 0);
  EXPECT_DOUBLE_EQ(io->pb_begnotional_bal, 5);
}

TEST(Coupons, FixedBlocksAndResetLimits) {
  StoreDeal d;
  PAYBLOCK *b = fixed_block(d, 1, 100, 5.25);
  EXPECT_DOUBLE_EQ(cmo_get_block_coupon(d.c, b, 0), 5.25) << "a fixed block keeps its coupon";
  EXPECT_DOUBLE_EQ(cm_proceed_caps(d.c, b, 4, 9, 0, 0), 9) << "no limits on a fixed block";
  b->pb_is_floater = 1;
  CAPFLR &cf = *mk<CAPFLR>(d.c);
  cf.capflr_cap = 20;
  cf.capflr_floor = -1;
  cf.capflr_reset = 1;
  b->pb_capflr = &cf;
  b->pb_ncapflrs = 1;
  EXPECT_DOUBLE_EQ(cm_proceed_caps(d.c, b, 4, 5, 0, 0), 5);
  EXPECT_EQ(b->pb_cap_exceeded, 0) << "a coupon exactly at the reset limit sets no flag";
  EXPECT_DOUBLE_EQ(cm_proceed_caps(d.c, b, 4, 5.5, 0, 0), 5);
  EXPECT_EQ(b->pb_cap_exceeded, 1);
  EXPECT_DOUBLE_EQ(cm_proceed_caps(d.c, b, 4, 2, 0, 0), 3);
  EXPECT_EQ(b->pb_flr_exceeded, 1);
  // Relative caps refer to the previous coupon; cmo_ignore_capflrs 2 keeps the floor.
  cf.capflr_reset = 0;
  cf.capflr_cap_prev = 1;
  cf.capflr_cap_prev_const = 2;
  cf.capflr_cap = 0;
  b->pb_prevcoupon = 4;
  EXPECT_DOUBLE_EQ(cm_proceed_caps(d.c, b, 4, 7, 0, 0), 6);
  d.c->cmo_ignore_capflrs = 2;
  EXPECT_DOUBLE_EQ(cm_proceed_caps(d.c, b, 4, 7, 0, 0), 7);
  EXPECT_DOUBLE_EQ(cm_proceed_caps(d.c, b, 4, -3, 0, 0), -1);
  EXPECT_DOUBLE_EQ(cm_proceed_caps(d.c, b, 4, 7, 1, 0), 6) << "a known coupon applies everything";
}

TEST(Coupons, InterpolatingBetweenEqualTenorsIsAFatalErrorNamingTheBlock) {
  StoreDeal d;
  PAYBLOCK *b = fixed_block(d, 1, 100, 5);
  d.tranche(1, {b});
  strcpy(d.c->cmo_vtranches[1]->t_name, "A1");
  b->pb_is_floater = 1;
  b->pb_cdi_stages.pbs_coupon_index = 3;
  b->pb_cdi_stages.pbs_coupon_multiplier = 1;
  PB_INDEX_INITVAL iv{};
  iv.pbindexinit_type = 2;
  iv.pbindexinit_v_tenors[1].indextenor_indexno = 3;
  iv.pbindexinit_v_tenors[2].indextenor_indexno = 4;
  iv.pbindexinit_v_tenors[1].indextenor_tenor_ndays = iv.pbindexinit_v_tenors[2].indextenor_tenor_ndays = 90;
  BLK_COUPON_CALC_PARAM p{};
  p.blkc_coupon_index_initvalp = &iv;
  EXPECT_NE(deal_trap(d.c, [&] { cm_get_coupon_val_lock_stage(d.c, b, 0, 1, &p); }), 0);
  EXPECT_EQ(errbuff(d.c), "For deal DEAL1 block \"A1\" COUPON_INDEX_INITVAL interpolates between two tenors of 90 days");
}

// A floating coupon reads its index the lag before the need date: no lag
// given reads the need month, a lag L reads L - 1 months back, and on a
// derived index (here one standing in for index 3 by proxy) L months back.
// Index 3's history holds the month's number from the 1st of each month.
TEST(Coupons, TheIndexLagOfAFloatingCoupon) {
  struct Case {
    const char *what;
    int indexno, lag;
    double want;
  } cases[] = {
      {"no lag", 3, -999, 6},        {"lag 1", 3, 1, 6}, {"lag 3", 3, 3, 4},
      {"derived, no lag", 4, -999, 6}, {"derived, lag 3", 4, 3, 3},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    StoreDeal d;
    CMO *c = d.c;
    std::vector<long> dates;
    std::vector<double> vals;
    for (int m = 1; m <= 12; m++) {
      dates.push_back(20240001 + 100 * m);
      vals.push_back(m);
    }
    DATES_VALS hist{dates.data(), vals.data(), 12};
    CMIHIST *h = nullptr;
    ASSERT_EQ(deal_trap(c, [&] { cm_set_index_used2(c, 3, "A", nullptr, 2, nullptr, &h); }), 0) << errbuff(c);
    ASSERT_NE(h, nullptr);
    h->cmih_dates_valsp = &hist;
    CINDEX_DERIVED derived{};
    derived.derived_method = 2;
    CINDEX_FCAST fcast{};
    fcast.cinf_use_proxy = 1;
    fcast.cinf_derived_index_forecast_directly = 1;
    CINDEX_PROXY proxy{};
    proxy.proxy_indextype = 3;
    CMINDEX *idx4 = c->cmo_vindex_info[4];
    idx4->cmi_derivedp = &derived;
    idx4->cmi_index_fcastp = &fcast;
    idx4->cmi_proxyp = &proxy;
    c->cmo_deal_has_define_index_derived = 1;
    c->cmo_latest_idx_date = 20240101;
    c->cmo_use_initial_index = 0;
    c->cmo_idx_need_date = 20240615;
    c->cmo_idx_need_curper = 6;
    PAYBLOCK *b = fixed_block(d, 1, 100, 5);
    b->pb_is_floater = 1;
    PAYBLOCK_STAGE &st = b->pb_cdi_stages;
    st.pbs_coupon_index = k.indexno;
    st.pbs_coupon_indexsubname = const_cast<char *>("A");
    st.pbs_coupon_multiplier = 1;
    st.pbs_coupon_explicit_index_lag = k.lag;
    double coupon = -1;
    EXPECT_EQ(deal_trap(c, [&] { coupon = cm_get_coupon_val_lock_stage(c, b, 0, 1, nullptr); }), 0) << errbuff(c);
    EXPECT_EQ(coupon, k.want);
    st.pbs_coupon_indexsubname = nullptr;
    h->cmih_dates_valsp = nullptr;
    idx4->cmi_derivedp = nullptr;
    idx4->cmi_index_fcastp = nullptr;
    idx4->cmi_proxyp = nullptr;
  }
}

TEST(Coupons, CapPeriodsInForce) {
  StoreDeal d;
  PAYBLOCK *b = d.block(1);
  CAPFLR *cf = mk<CAPFLR>(d.c, 3);
  cf[0].capflr_date = 20240125;
  cf[1].capflr_date = 20240325;
  cf[1].capflr_reset = 0.5;
  cf[2].capflr_date = 20240525;
  b->pb_capflr = cf;
  b->pb_ncapflrs = 3;
  int reset = -1;
  EXPECT_EQ(get_capper(b, 20231201, &reset), 0);
  EXPECT_EQ(reset, 0);
  EXPECT_EQ(get_capper(b, 20240325, &reset), 1);
  EXPECT_EQ(reset, 1);
  EXPECT_EQ(get_capper(b, 20241225, &reset), 2);
}

TEST(PaidDown, BlockTestsAtRunTime) {
  StoreDeal d;
  PAYBLOCK *b = fixed_block(d, 1, 0, 5);
  EXPECT_EQ(cmo_addl_check_block_paid_down(d.c, b, 1, 0), 2);
  b->pb_bal = 0.0005;
  EXPECT_EQ(cmo_addl_check_block_paid_down(d.c, b, 1, 0), 0);
  b->pb_bal = 0;
  struct Case {
    const char *formula;
    int expect;
  } cases[] = {{"0.4999", 0}, {"0.5", 2}};
  for (const Case &k : cases) {
    Formula f(d.c, k.formula);
    b->pb_paid_down_when_toptkn = f.h;
    int v = -1;
    ASSERT_EQ(deal_trap(d.c, [&] { v = cmo_addl_check_block_paid_down(d.c, b, 1, 0); }), 0) << errbuff(d.c);
    EXPECT_EQ(v, k.expect) << k.formula;
    EXPECT_EQ(cmo_addl_check_block_paid_down(d.c, b, 0, 0), 1) << "at set-up the formula decides later";
    EXPECT_EQ(cmo_addl_check_block_paid_down(d.c, b, 1, 1), 2) << "ignoring the formula";
    b->pb_paid_down_when_toptkn = nullptr;
  }
  b->pb_paid_down_when_toptkn = nullptr;
  d.c->cmo_surplus_blockno = 1;
  EXPECT_EQ(cmo_addl_check_block_paid_down(d.c, b, 1, 0), 0) << "the surplus block never pays down";
  d.c->cmo_surplus_blockno = 0;
  // Without a surplus block, a block of number 0 (an IRR tracker's own) is
  // not taken for it.
  const int blockno = b->pb_blockno;
  b->pb_blockno = 0;
  EXPECT_EQ(cmo_addl_check_block_paid_down(d.c, b, 1, 0), 2);
  b->pb_blockno = blockno;
  b->pb_is_notional = 2;
  d.c->cmo_collatper = 3;
  b->pb_notional_bal = 1;
  EXPECT_EQ(cmo_addl_check_block_paid_down(d.c, b, 1, 0), 0);
  b->pb_notional_bal = 0;
  EXPECT_EQ(cmo_addl_check_block_paid_down(d.c, b, 1, 0), 2);
}

struct TreeDeal {
  StoreDeal d;
  CLASS leaf_class{}, root_class{};
  CLASS *leaf = &leaf_class;
  CLASS *root = &root_class;
  CLASS *subs[1] = {leaf};
  PAYBLOCK *blocks[2];
  TreeDeal() {
    blocks[0] = fixed_block(d, 1, 600, 5);
    blocks[1] = fixed_block(d, 2, 400, 5);
    strcpy(leaf->class_name, "A");
    strcpy(root->class_name, "ROOT");
    leaf->class_writedown_bal_type = 1;
    leaf->class_vblocks = blocks;
    leaf->class_nblocks = 2;
    for (PAYBLOCK *b : blocks)
      b->pb_classp = leaf;
    root->class_vsubclasses = subs;
    root->class_nsubclasses = 1;
    d.c->cmo_root_classp = root;
  }
  ~TreeDeal() {
    d.c->cmo_root_classp = nullptr;
    for (PAYBLOCK *b : blocks)
      b->pb_classp = nullptr;
  }
  TreeDeal(const TreeDeal &) = delete;
  TreeDeal &operator=(const TreeDeal &) = delete;
};

TEST(ClassTrees, BalancesAndQaAmountsSumFromTheBlocks) {
  TreeDeal t;
  double fracs[2] = {1, 0.5};
  t.leaf->class_vsubclass_fracs = fracs;
  t.blocks[0]->pb_bal_prev = 700;
  t.blocks[1]->pb_optimal_intpay = 10;
  t.blocks[1]->pb_couponcap_short = 4;
  t.blocks[1]->pb_shortfalls_accum[1] = 8;
  ASSERT_EQ(deal_trap(t.d.c, [&] { cm_refresh_class_trees(t.d.c, nullptr, 0x02 | 0x20 | 0x40 | 0x80); }), 0)
      << errbuff(t.d.c);
  EXPECT_DOUBLE_EQ(t.leaf->class_curbal, 800);
  EXPECT_DOUBLE_EQ(t.root->class_curbal, 800);
  EXPECT_DOUBLE_EQ(t.root->class_begbal, 700);
  EXPECT_DOUBLE_EQ(t.root->class_support_vbal[1], 800);
  EXPECT_DOUBLE_EQ(t.root->class_support_vbal[7], 800);
  EXPECT_DOUBLE_EQ(t.root->class_support_vbal[4], 4) << "the interest shortfall counts as support";
  EXPECT_DOUBLE_EQ(t.root->class_shortfalls_accum[1], 4);
  EXPECT_DOUBLE_EQ(t.root->class_QA_optimal_intpay, 3);
  // A leaf without a share vector counts every block in full.
  t.leaf->class_vsubclass_fracs = nullptr;
  cm_refresh_class_trees(t.d.c, t.root, 0x02);
  EXPECT_DOUBLE_EQ(t.root->class_curbal, 1000);
}

// Original support balances are the blocks' original balances as of the
// base update date: a block made later counts nothing, a block whose
// support flag has 0x80 stays out, and a block without support balance
// goes to its own slot.
TEST(ClassTrees, OriginalSupportBalancesAsOfTheBaseUpdateDate) {
  struct Case {
    const char *what;
    long created;
    int support_bitflag;
    char no_support_balance;
    double slot0, slot5;
  } cases[] = {
      {"supporting", 0, 0, 0, 1000, 0},
      {"made after the base update", 20240501, 0, 0, 600, 0},
      {"support flag 0x80", 0, 0x80, 0, 600, 0},
      {"without support balance", 0, 0, 1, 600, 400},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    TreeDeal t;
    t.d.c->cmo_base_cdu_date = 20240301;
    for (PAYBLOCK *x : t.blocks)
      x->pb_orig_factor = 1;
    PAYBLOCK *b = t.blocks[1];
    b->pb_creation_date = k.created;
    b->pb_support_bitflag = k.support_bitflag;
    b->pb_no_support_balance = k.no_support_balance;
    if (k.no_support_balance)
      b->pb_support_bitflag |= 1;  // and no longer supporting
    ASSERT_EQ(deal_trap(t.d.c, [&] { cm_refresh_class_trees(t.d.c, nullptr, 0x01); }), 0) << errbuff(t.d.c);
    EXPECT_DOUBLE_EQ(t.root->class_origbal, 1000);
    EXPECT_DOUBLE_EQ(t.root->class_support_vbal[0], k.slot0);
    EXPECT_DOUBLE_EQ(t.root->class_support_vbal[5], k.slot5);
  }
  // A notional block adds its original balance to slots 0 and 2, in the
  // deal's terms (its original factor).
  TreeDeal t;
  t.blocks[0]->pb_orig_factor = 1;
  t.blocks[1]->pb_orig_factor = 0.5;
  t.blocks[1]->pb_is_notional = 1;
  ASSERT_EQ(deal_trap(t.d.c, [&] { cm_refresh_class_trees(t.d.c, nullptr, 0x01); }), 0) << errbuff(t.d.c);
  EXPECT_DOUBLE_EQ(t.root->class_support_vbal[0], 800);
  EXPECT_DOUBLE_EQ(t.root->class_support_vbal[2], 200);
}

TEST(ClassTrees, NegativeBalancesAndLeafWritedownTypes) {
  TreeDeal t;
  t.d.c->cmo_cmoerrp->cmoerr_error_checking_level = 10;
  struct Case {
    double bal;
    bool raised;
  } cases[] = {{-1.0, false}, {-1.01, true}};
  for (const Case &k : cases) {
    t.blocks[0]->pb_bal = k.bal;
    t.blocks[1]->pb_bal = 0;
    const int code = deal_trap(t.d.c, [&] { cm_refresh_class_trees(t.d.c, nullptr, 2); });
    EXPECT_EQ(code != 0, k.raised) << k.bal;
    if (k.raised) {
      EXPECT_EQ(errbuff(t.d.c), "Class A has negative balance -1.010000");
    }
  }
  t.leaf->class_writedown_bal_type = 2;
  EXPECT_NE(deal_trap(t.d.c, [&] { cm_refresh_class_trees(t.d.c, nullptr, 0); }), 0);
  EXPECT_EQ(errbuff(t.d.c), "REFRESH_TREE: writedown type not PRORATA for leaf-up class A");
}

TEST(SupportBalances, ShortfallKindsByTheClassPayback) {
  TreeDeal t;
  PAYBLOCK *b = t.blocks[0];
  b->pb_shortfalls_accum[1] = 10;
  b->pb_shortfalls_accum[4] = 5;
  b->pb_shortfalls_accum[3] = 100;  // principal shortfalls never count
  t.leaf->class_shortfalls_payback[4] = 2;
  EXPECT_DOUBLE_EQ(cmo_get_blk_support_shortfall_curbal(t.d.c, b, 0), 10);
  t.leaf->class_shortfalls_earnint[1] = 4;
  EXPECT_DOUBLE_EQ(cmo_get_blk_support_shortfall_curbal(t.d.c, b, 1), 0) << "PIK interest left out";
  EXPECT_DOUBLE_EQ(cm_get_blk_support_curbal(t.d.c, b), 600);
  b->pb_classp = nullptr;
  EXPECT_DOUBLE_EQ(cm_get_blk_support_curbal(t.d.c, b), 0);
}

}  // namespace

namespace {

TEST(BlockStages, AWhenStageIsAddedOnceFromTheFirstOfItsMonth) {
  StoreDeal d;
  PAYBLOCK *b = fixed_block(d, 1, 100, 5);
  Formula no(d.c, "0"), yes(d.c, "1");
  ASSERT_NE(yes.h, nullptr);
  PAYBLOCK_STAGE *s2 = mk<PAYBLOCK_STAGE>(d.c);
  s2->pbs_paymos = 1;
  s2->pbs_paydd = 25;
  s2->pbs_when_toptkn = no.h;
  s2->pbs_prev = &b->pb_cdi_stages;
  b->pb_cdi_stages.pbs_next = s2;
  b->pb_v_scen_stages = mk<PAYBLOCK_STAGE *>(d.c, 1);
  b->pb_n_scen_stages = 1;
  d.c->cmo_deal_has_block_stages = 1;
  // The WHEN formulas belong to the test, not to the stages.
  struct Unhook {
    CMO *c;
    PAYBLOCK *b;
    ~Unhook() {
      for (PAYBLOCK_STAGE *s = b->pb_cdi_stages.pbs_next; s; s = s->pbs_next)
        s->pbs_when_toptkn = nullptr;
      for (PAYBLOCK_STAGE *s = b->pb_v_scen_stages[0]; s; s = s->pbs_next)
        s->pbs_when_toptkn = nullptr;
      for (PAYBLOCK_STAGE *s = b->pb_hist_stagep; s; s = s->pbs_next)
        s->pbs_when_toptkn = nullptr;
      cm_free_all_pb_v_scen_stages(c);
    }
  } unhook{d.c, b};
  d.c->cmo_latest_cdu_date = 20231201;
  EXPECT_EQ(cm_block_has_untriggered_when_stage(d.c, b), 1);
  ASSERT_EQ(deal_trap(d.c, [&] {
              cm_init_block_hist_stages(d.c, b);
              cm_init_block_scen_stages(d.c, b);
            }),
            0)
      << errbuff(d.c);
  auto chain_length = [&] {
    int n = 0;
    for (PAYBLOCK_STAGE *s = b->pb_v_scen_stages[0]; s; s = s->pbs_next)
      n++;
    return n;
  };
  EXPECT_EQ(chain_length(), 1) << "the WHEN stage is not in the history";
  for (int p = 10; p <= 14; p++) {
    d.c->cmo_curper = p;
    d.c->cmo_cur_paydate = addmo_yyyymmdd(storetest::ANCHOR, p - 1);
    s2->pbs_when_toptkn = p >= 12 ? yes.h : no.h;
    ASSERT_EQ(deal_trap(d.c, [&] { cm_set_block_stages(d.c, b, 1); }), 0) << errbuff(d.c);
    EXPECT_EQ(chain_length(), p >= 12 ? 2 : 1) << p;
  }
  PAYBLOCK_STAGE *added = b->pb_v_scen_stages[0]->pbs_next;
  EXPECT_EQ(added->pbs_stage_start_date, 20241201);
  EXPECT_EQ(added->pbs_assoc_cdi_stagep, s2);
  EXPECT_EQ(s2->pbs_cdi_condition_triggered, 2);
}

}  // namespace

#include "../parser/load_fixture.h"

namespace {

const char *const kPt100 =
    "! PT100.CDI\n"
    "! DEAL SIZE 400000000\n"
    "! SETTLEMENT DATE: 20231228\n"
    "! TRANCHE \"A\" SEN_FIX\n"
    " BLOCK 400000000 AT 7.5 DELAY 0 FREQ M DATED 20231225 NEXT 20240125\n"
    "! CMO BLOCK PAYMENT RULES\n"
    "! COLLATERAL\n"
    "GNMA 1/1/2024 55 54\n"
    "M P1 MTG 00 7.5 1 400000000 0.625 0 357:3 357 360\n";

TEST(Pt100EndToEnd, TheFirstPayPeriodDrawsTrancheAInterestFromTheAccount) {
  loadtest::LoadDeal d{0, "PT100"};
  d.write("pt100.cdi", kPt100);
  d.c->cmo_curper_anchor_date = 20240125;
  d.c->cmo_deal_clock_info.dci_bond_first_paydate = 20240125;
  ASSERT_EQ(cm_deal_drive(d.c), 0) << d.msg() << " " << (d.c->cmo_pars_errmsg1 ? d.c->cmo_pars_errmsg1 : "");
  CMO *c = d.c;
  PAYBLOCK *a = c->cmo_blocks;
  ASSERT_NE(a, nullptr);
  c->cmo_curper = a->pb_cdi_stages.pbs_firstpay_period;
  c->cmo_cur_paydate = cm_curper_to_deal_paydate(c, c->cmo_curper);
  c->cmo_account = 10000000;
  c->cmo_rules_pay_coupon = 0;
  ASSERT_EQ(deal_trap(c, [&] {
              cm_init_one_block_flags(c, a);
              cmo_init_block_ndays_accrue_int(c, a, 1);
              pay_blocks_int(c, 0);
            }),
            0)
      << errbuff(c);
  EXPECT_DOUBLE_EQ(a->pb_intpay, 2500000.00);
  EXPECT_DOUBLE_EQ(c->cmo_account, 7500000.00);
  EXPECT_DOUBLE_EQ(cmo_earnings_on_block2(c, a, nullptr, a->pb_ndays_accrue_int, 1), 2500000.00);
  EXPECT_DOUBLE_EQ(c->cmo_tot_optimal_intpay, 2500000.00);
  EXPECT_EQ(a->pb_ndays_accrue_int, 30);
  EXPECT_EQ(a->pb_normal_ndays_accrue_int, 0) << "the first period accrues from the dated date";
  // The next period is a plain one: counted once and learned.
  c->cmo_curper++;
  c->cmo_cur_paydate = cm_curper_to_deal_paydate(c, c->cmo_curper);
  ASSERT_EQ(deal_trap(c, [&] {
              cm_init_one_block_flags(c, a);
              cmo_init_block_ndays_accrue_int(c, a, 1);
              pay_blocks_int(c, 0);
            }),
            0)
      << errbuff(c);
  EXPECT_EQ(a->pb_ndays_accrue_int, 30);
  EXPECT_EQ(a->pb_normal_ndays_accrue_int, 30);
  EXPECT_DOUBLE_EQ(c->cmo_account, 5000000.00);
}

}  // namespace

namespace {

/* Group 0 and ground group 1 associated with itself; the deal in collateral
   period 5 (period 5 from start period 1). */
struct GroupDeal {
  StoreDeal d;
  CMO *c = d.c;
  CMO__GROUP *g0, *g1;
  GroupDeal() {
    c->cmo_vgroupp = mk<CMO__GROUP *>(c, 2);
    c->cmo_max_groupno = 1;
    g0 = c->cmo_vgroupp[0] = mk<CMO__GROUP>(c);
    g1 = c->cmo_vgroupp[1] = mk<CMO__GROUP>(c);
    g1->group_is_ground_group = 1;
    g1->group_vassoc_groups = mk<int>(c, 1);
    g1->group_vassoc_groups[0] = 1;
    g1->group_nassoc_groups = 1;
    c->cmo_curper = 5;
  }
};

TEST(CollateralPaidDown, AccountAndGroupPeriods) {
  GroupDeal t;
  t.g1->group_paid_down_collatper_for_tranches = 5;
  struct Case {
    double account;
    int expect;
  } cases[] = {{0.0004, 1}, {0.0005, 0}};
  for (const Case &k : cases) {
    t.c->cmo_account = k.account;
    EXPECT_EQ(cm_pay_tranche_collat_paiddown(t.c, nullptr), k.expect) << k.account;
  }
  t.c->cmo_account = 0;
  t.g1->group_paid_down_collatper_for_tranches = 6;
  EXPECT_EQ(cm_pay_tranche_collat_paiddown(t.c, nullptr), 0) << "a ground group still paying";
  t.c->cmo_curper = 31;
  EXPECT_EQ(cm_pay_tranche_collat_paiddown(t.c, nullptr), 1) << "after the last period";
}

TEST(CollateralPaidDown, AMaturityBalanceCreditKeepsABlockAlive) {
  GroupDeal t;
  PAYBLOCK *b = fixed_block(t.d, 1, 0, 5);
  b->pb_writedown_accum = 10;
  b->pb_cred_maturbal_curper = 8;
  t.c->cmo_deal_has_maturity_bal_cred = 1;
  EXPECT_EQ(cm_pay_tranche_collat_paiddown(t.c, nullptr), 1) << "the credit does not cover written-down balance";
  b->pb_cred_maturbal_covers = 2;
  EXPECT_EQ(cm_pay_tranche_collat_paiddown(t.c, nullptr), 0);
  t.c->cmo_curper = 8;
  EXPECT_EQ(cm_pay_tranche_collat_paiddown(t.c, nullptr), 1) << "until the credit's period";
}

TEST(PeriodStartFlags, ABlockOfAPaidDownIndependentGroupLeavesTheRun) {
  GroupDeal t;
  PAYBLOCK *b = fixed_block(t.d, 1, 500, 5);
  b->pb_groupno = 1;
  b->pb_skip_calc_cf = 1;
  b->pb_notional_bal = 500;
  t.c->cmo_deal_has_independent_groups = 1;
  t.g1->group_paid_down_collatper = 5;
  for (int p : {5, 6}) {
    t.c->cmo_curper = p;
    t.c->cmo_cur_paydate = addmo_yyyymmdd(storetest::ANCHOR, p - 1);
    b->pb_intpay = 7;
    ASSERT_EQ(deal_trap(t.c, [&] { cm_init_block_flags(t.c); }), 0) << errbuff(t.c);
    EXPECT_EQ(b->pb_skip_calc_cf, p == 6 ? 2 : 1) << p;
    EXPECT_EQ(b->pb_intpay, 0) << p;
  }
  EXPECT_EQ(b->pb_bal, 0);
  EXPECT_EQ(b->pb_notional_bal, 0);
  // In a deal without independent groups such a block is an internal error.
  b->pb_skip_calc_cf = 1;
  t.c->cmo_deal_has_independent_groups = 0;
  EXPECT_NE(deal_trap(t.c, [&] { cm_init_block_flags(t.c); }), 0);
}

// A rolling array of three slots (buckets 1 to 3) beside a plain #variable
// (bucket 4): each period the slot of element 0 takes the value element 0
// had the period before; before the first collateral period nothing moves.
// The rule switches start every period off.
TEST(PeriodStartFlags, RollingArraysMoveOnAndRuleSwitchesClear) {
  struct Case {
    int curper;
    std::vector<double> after;  // buckets 1 to 4
  } cases[] = {
      {0, {10, 20, 30, 40}},  // collateral period 0
      {3, {10, 20, 20, 40}},  // element 0 moves from slot 2 to slot 3
      {4, {30, 20, 30, 40}},  // the ring wraps: slot 3 to slot 1
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.curper);
    StoreDeal d;
    SYMVAR vars[5]{};
    SYMVAR *list[5];
    for (int b = 0; b < 5; b++) {
      list[b] = &vars[b];
      vars[b].symvar_val = b * 10;
      if (b >= 1 && b <= 3)
        vars[b].symvar_array_rolling_anchor_bucketno = 1;
    }
    vars[1].symvar_array_index_max = 2;
    d.c->cmo_symvar_list = list;
    d.c->cmo_n_symvars = 5;
    d.c->cmo_curper = k.curper;
    d.c->cmo_cur_paydate = addmo_yyyymmdd(storetest::ANCHOR, k.curper - 1);
    d.c->cmo_payrule_controls[0] = d.c->cmo_payrule_controls[1] = 1;
    ASSERT_EQ(deal_trap(d.c, [&] { cm_init_block_flags(d.c); }), 0) << errbuff(d.c);
    for (int b = 1; b <= 4; b++)
      EXPECT_EQ(vars[b].symvar_val, k.after[b - 1]) << "bucket " << b;
    EXPECT_EQ(d.c->cmo_payrule_controls[0], 0);
    EXPECT_EQ(d.c->cmo_payrule_controls[1], 0);
    d.c->cmo_symvar_list = nullptr;
    d.c->cmo_n_symvars = 0;
  }
}

// Expenses start each period not yet computed and unpaid, in the deal and
// in every group.
TEST(PeriodStartFlags, ExpensesStartThePeriodUncomputed) {
  GroupDeal t;
  EXPENSE e1{}, e2{};
  e1.exp_next = &e2;
  for (EXPENSE *e : {&e1, &e2}) {
    e->exp_curdue_amt = 50;
    e->exp_curpaid_amt = 20;
  }
  t.c->cmo_expense_list = &e1;
  t.c->cmo_expense_paid = 40;
  t.g1->group_expense_paid = t.g1->group_expense_from_collect = 40;
  t.c->cmo_cur_paydate = addmo_yyyymmdd(storetest::ANCHOR, t.c->cmo_curper - 1);
  ASSERT_EQ(deal_trap(t.c, [&] { cm_init_block_flags(t.c); }), 0) << errbuff(t.c);
  for (EXPENSE *e : {&e1, &e2}) {
    EXPECT_EQ(e->exp_curdue_amt, -9999999);
    EXPECT_EQ(e->exp_curpaid_amt, 0);
  }
  EXPECT_EQ(t.c->cmo_expense_paid, 0);
  EXPECT_EQ(t.g1->group_expense_paid, 0);
  EXPECT_EQ(t.g1->group_expense_from_collect, 0);
  t.c->cmo_expense_list = nullptr;
}

TEST(PeriodStartFlags, APayWhenFormulaCountsOnlyOffTheBlocksFrequency) {
  StoreDeal d;
  PAYBLOCK *b = fixed_block(d, 1, 100, 5);
  b->pb_cdi_stages.pbs_paymos = 3;
  Formula yes(d.c, "1");
  b->pb_pay_when_toptkn = yes.h;
  struct Case {
    int per;
    char flag;
  } cases[] = {{4, 0}, {5, 1}};  // period 4 is a regular quarterly pay period
  for (const Case &k : cases) {
    d.c->cmo_curper = k.per;
    d.c->cmo_cur_paydate = addmo_yyyymmdd(storetest::ANCHOR, k.per - 1);
    ASSERT_EQ(deal_trap(d.c, [&] { cm_init_one_block_intpay_when_flag(d.c, b); }), 0) << errbuff(d.c);
    EXPECT_EQ(b->pb_pay_when_flag, k.flag) << k.per;
  }
  b->pb_pay_when_toptkn = nullptr;
}

}  // namespace

#include "payment/cmodbg.h"
#include "payment/cmorules.h"

namespace {

std::string traced;
void capture_trace(OCMO *, int for_inp, char *io_buff) {
  if (for_inp == 0)
    traced += io_buff;
  else
    io_buff[0] = 0;
}

/* The deal's rule debugger switched on for every period, its lines caught. */
void trace_on(CMO *c, int intpay) {
  DBG_INFO *dbg = c->cmo_dbginfop;
  dbg->dbg_on = 1;
  dbg->dbg_no_pause = 1;
  dbg->dbg_intpay = (char)intpay;
  dbg->dbg_min_trper = -1000;
  dbg->dbg_max_trper = 1000;
  dbg->dbg_max_curdate = 99999999;
  c->cmo_dbg_io_fcn = capture_trace;
  traced.clear();
}

/* Schedule 1 of the deal: 6 through 20240125, then 5 through 20240225. */
struct DealSchedule {
  long dates[2] = {20240125, 20240225};
  double vals[2] = {6, 5};
  SCHED_ANCHOR sa{};
  CMO *c;
  explicit DealSchedule(CMO *cmop) : c(cmop) {
    sa.sa_schedno = 1;
    sa.sa_sched_n_vals = 2;
    sa.sa_sched_dates = dates;
    sa.sa_sched_vals = vals;
    c->cmo_schedules = &sa;
    c->cmo_nschedules = 1;
  }
  ~DealSchedule() {
    c->cmo_schedules = nullptr;
    c->cmo_nschedules = 0;
  }
  DealSchedule(const DealSchedule &) = delete;
  DealSchedule &operator=(const DealSchedule &) = delete;
};

// Tranche A's block draws its interest from the account; the period's totals
// compare the bonds' optimal interest with the collateral's.
TEST(InterestTrace, BlockLinesAndThePeriodTotals) {
  struct Case {
    int curper;
    double collat_optimal;
    const char *note;
  } cases[] = {
      {2, 2500100, "      Interest surplus should be expensed or bad princpay last period or exposes bad coupon calc.\n"},
      {1, 2500100, "      Interest surplus should be expensed or exposes bad coupon calc.\n"},
      {2, 2499900, "      Interest shortfall may be bad princpay last period or bad coupon calc.\n"},
      {1, 2499900, "      Interest shortfall exposes bad coupon calc.\n"},
      {2, 2500000.01, ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.curper);
    SCOPED_TRACE(k.collat_optimal);
    GroupDeal t;
    PAYBLOCK *b = fixed_block(t.d, 1, 400000000, 7.5);
    t.d.tranche(1, {b});
    strcpy(t.c->cmo_vtranches[1]->t_name, "A");
    t.c->cmo_max_payrulemos = 1;
    t.c->cmo_startper = 1;
    t.c->cmo_collatper = 2;
    double *optimal = mk<double>(t.c, t.c->cmo_max_cf_vectsize + 21);
    optimal[2] = k.collat_optimal;
    t.g0->group_mb.mb_voptimalinterest = optimal;
    t.c->cmo_curper = k.curper;
    t.c->cmo_cur_paydate = addmo_yyyymmdd(storetest::ANCHOR, k.curper - 1);
    t.c->cmo_account = 3000000;
    cmo_init_block_ndays_accrue_int(t.c, b, 1);
    trace_on(t.c, 1);
    ASSERT_EQ(deal_trap(t.c, [&] { pay_blocks_int(t.c, 0); }), 0) << errbuff(t.c);
    EXPECT_EQ(traced, std::string("iiii  Deal collection account holds $  3000000.00\n"
                                  "iiii    drawn Interest \"A\": $ 2500000.00 =   7.50000% * $  400000000.00\n"
                                  "iiii  Total bond interest = $ 2500000.00 drawn,  $ 2500000.00 optimal.\n"
                                  "      Collateral optimal interest minus optimal payment = $ ") +
                          (k.collat_optimal > 2500000 ? (k.collat_optimal > 2500001 ? "100.00" : "0.01")
                                                      : "-100.00") +
                          ",\n" + k.note + "      Deal collection acct now holds $ 500000.00\n");
  }
}

// Optimal interest when the rules pay the coupon, "pseudo" for a block that
// is not real; an irregular period shows its days, interest on a reduced
// balance its amount, resets within the period their rates.
TEST(InterestTrace, KindsDaysAndResetsFollowTheLine) {
  StoreDeal d;
  PAYBLOCK *b = fixed_block(d, 1, 1000, 6);
  d.c->cmo_curper = 2;
  d.c->cmo_cur_paydate = 20240225;
  trace_on(d.c, 1);
  b->pb_ndays_accrue_int = 30;
  ASSERT_EQ(deal_trap(d.c, [&] { pay_block_int(d.c, b, 1); }), 0) << errbuff(d.c);
  EXPECT_EQ(traced, "iiii  Optimal Interest Block 1: $       5.00 =   6.00000% * $       1000.00\n");

  traced.clear();
  b->pb_real = 0;
  b->pb_optimalint_calc_curper = 0;
  b->pb_ndays_accrue_int = 31;
  b->pb_use_optimal_intpay_on_reduced_bal = 1;
  b->pb_optimal_intpay_on_reduced_bal = 0.25;
  ASSERT_EQ(deal_trap(d.c, [&] { pay_block_int(d.c, b, 0); }), 0) << errbuff(d.c);
  EXPECT_EQ(traced,
            "iiii   pseudo Interest Block 1: $       5.42 =   6.00000% * $       1000.00\n"
            "     (31 days)\n"
            "     Accum Int on BalRed portion: $ 0.25\n");
  b->pb_real = 1;
  b->pb_use_optimal_intpay_on_reduced_bal = 0;

  // A reset on the 10th: 9 days at 4%, the rest at the current coupon.
  PB_ADDL_INT_RESET_INFO info{};
  PBADDLRESET_WORK w{};
  w.pbaddlresetw_reset_date = 20240210;
  w.pbaddlresetw_ndays_accrue_int_from_prev = 9;
  w.pbaddlresetw_prev_coupon = 4;
  w.pbaddlresetw_prev_balance = 1000;
  info.pbaddlintrest_work_list = &w;
  info.pbaddlintrest_curper = 2;
  b->pb_cdi_stages.pbs_drsf_pbaddlintrestp = &info;
  b->pb_cur_stagep = &b->pb_cdi_stages;
  PB_ADDL_INT_RESET_INFO *found = nullptr;
  ASSERT_EQ(deal_trap(d.c, [&] { found = cm_get_pbaddlintrestp(d.c, b, nullptr, 1); }), 0) << errbuff(d.c);
  ASSERT_EQ(found, &info);
  traced.clear();
  b->pb_optimalint_calc_curper = 0;
  b->pb_ndays_accrue_int = 30;
  ASSERT_EQ(deal_trap(d.c, [&] { pay_block_int(d.c, b, 1); }), 0) << errbuff(d.c);
  EXPECT_EQ(traced,
            "iiii  Optimal Interest Block 1: $       5.00 = (combined rate) * $       1000.00\n"
            "     Rate reset within accrual period 20240210\n"
            "        4.00000% for 9 days (Bal 1000.00) and    6.00000% for 21 days\n");
  b->pb_cdi_stages.pbs_drsf_pbaddlintrestp = nullptr;
}

// An interest above the deal's ceiling is cut to it and traced; the first
// line of a non-payment month is headed by the month once.
TEST(InterestTrace, ACappedInterestAndTheNonPaymentMonthHeader) {
  StoreDeal d;
  PAYBLOCK *b = fixed_block(d, 1, 1000, 6);
  d.c->cmo_curper = 2;
  d.c->cmo_cur_paydate = 20240225;
  d.c->cmo_no_neg_spread = 'A';
  d.c->cmo_account = 3;
  d.c->cmo_running_non_paymonth = 2;
  trace_on(d.c, 1);
  double v = -1;
  ASSERT_EQ(deal_trap(d.c, [&] { v = cmo_earnings_on_block2(d.c, b, nullptr, 30, 1); }), 0) << errbuff(d.c);
  EXPECT_EQ(v, 3);
  char header[200];
  snprintf(header, sizeof header, "\n\n\n==== CLOCK MONTH# %d  @ 20240225 (Curper 2)   %s \n     (Non-Payment Month) \n",
           cm_dbg_period_offset(d.c), d.c->cmo_dealname);
  EXPECT_EQ(traced, std::string(header) + "iiii  Block 1 Interest ($5.00 MAXed to) $3.00  =   6.00000% * $       1000.00\n");
  EXPECT_EQ(d.c->cmo_running_non_paymonth, 3);

  // A collateral block gets no line in a non-payment month; outside the
  // window the header is not written, but the month counts as headed.
  traced.clear();
  b->pb_is_collat = 1;
  b->pb_optimalint_calc_curper = 0;
  ASSERT_EQ(deal_trap(d.c, [&] { cmo_earnings_on_block2(d.c, b, nullptr, 30, 1); }), 0) << errbuff(d.c);
  EXPECT_EQ(traced, "");
  b->pb_is_collat = 0;
  d.c->cmo_running_non_paymonth = 2;
  d.c->cmo_dbginfop->dbg_on = 0;
  b->pb_optimalint_calc_curper = 0;
  ASSERT_EQ(deal_trap(d.c, [&] { cmo_earnings_on_block2(d.c, b, nullptr, 30, 1); }), 0) << errbuff(d.c);
  EXPECT_EQ(traced, "");
  EXPECT_EQ(d.c->cmo_running_non_paymonth, 3);
}

// A coupon cap below the coupon: the interest above it is a COUPONCAP
// shortfall that the rules do not pay.
TEST(CouponCapShortfall, TheCappedInterestIsRecordedAsTheBlocksShortfall) {
  struct Case {
    const char *what;
    int ignore_bits;
    char paid_down_at_start;
    double short_, slot, topay;
  } cases[] = {
      {"recorded", 0, 0, 1666.67, 1666.67, 3333.33},
      {"accumulation ignored", 128, 0, 1666.67, 0, 3333.33},
      {"paid down at the start", 0, 1, 0, 0, 5000},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    StoreDeal d;
    PAYBLOCK *b = fixed_block(d, 1, 1000000, 6);
    d.c->cmo_curper = 2;
    d.c->cmo_cur_paydate = 20240225;
    b->pb_ndays_accrue_int = 30;
    b->pb_paid_down_at_start = k.paid_down_at_start;
    ASSERT_NE(d.c->cmo_alterusep, nullptr);
    d.c->cmo_alterusep->altu_ignore_block_accum_shortfalls = k.ignore_bits;
    Formula cap(d.c, "4");
    b->pb_couponcap_toptkn = cap.h;
    ASSERT_EQ(deal_trap(d.c, [&] { pay_block_int(d.c, b, 1); }), 0) << errbuff(d.c);
    EXPECT_NEAR(b->pb_couponcap_short, k.short_, 0.005);
    EXPECT_NEAR(b->pb_shortfalls[SHORT_COUPONCAP], k.slot, 0.005);
    EXPECT_NEAR(b->pb_shortfalls_accum[SHORT_COUPONCAP], k.slot, 0.005);
    EXPECT_NEAR(b->pb_int_topay, k.topay, 0.005);
    EXPECT_NEAR(d.c->cmo_tot_couponcap_shortfall, k.short_, 0.005);
    b->pb_couponcap_toptkn = nullptr;
  }
}

// Limits above 10000000 and notional balances read deal schedules.
TEST(Schedules, CouponLimitsReadTheScheduleAtThePayDate) {
  StoreDeal d;
  DealSchedule s(d.c);
  PAYBLOCK *b = fixed_block(d, 1, 100, 5);
  b->pb_is_floater = 1;
  b->pb_cdi_stages.pbs_coupon_ceiling_exprdbl.exprdbl_dblval = 10000001;
  b->pb_cdi_stages.pbs_coupon_floor_exprdbl.exprdbl_dblval = -1;
  struct Case {
    long paydate;
    double want;
  } cases[] = {{20231225, 6}, {20240125, 6}, {20240126, 5}, {20240225, 5}};
  for (const Case &k : cases) {
    d.c->cmo_cur_paydate = k.paydate;
    double v = -1;
    ASSERT_EQ(deal_trap(d.c, [&] { v = cm_proceed_caps(d.c, b, 4, 9, 0, 1); }), 0) << errbuff(d.c);
    EXPECT_EQ(v, k.want) << k.paydate;
  }
  b->pb_cdi_stages.pbs_coupon_ceiling_exprdbl.exprdbl_dblval = 10000002;
  EXPECT_NE(deal_trap(d.c, [&] { cm_proceed_caps(d.c, b, 4, 9, 0, 1); }), 0) << "the deal has no schedule 2";
  EXPECT_NE(errbuff(d.c).find("Bad schedule # 2."), std::string::npos) << errbuff(d.c);
}

TEST(Schedules, ANotionalScheduleIsReadAMonthOnForTheCurrentBalance) {
  StoreDeal d;
  DealSchedule s(d.c);
  PAYBLOCK *b = fixed_block(d, 1, 6, 5);
  b->pb_is_notional = 6;
  b->pb_notional_schedno = 1;
  d.c->cmo_cur_paydate = 20240125;
  struct Case {
    char begin;
    int want_begin;
    double want;
  } cases[] = {{1, 1, 6}, {1, 0, 5}, {0, 1, 6}, {0, 0, 6}};
  for (const Case &k : cases) {
    b->pb_use_notional_sched_begin = k.begin;
    double v = -1;
    ASSERT_EQ(deal_trap(d.c, [&] { v = cm_notional_blkbal2(d.c, b, 1, 1, k.want_begin, -1); }), 0) << errbuff(d.c);
    EXPECT_EQ(v, k.want) << (int)k.begin << k.want_begin;
    EXPECT_EQ(b->pb_notional_bal, k.want);
  }
  // A notional formula caps the schedule.
  Formula four(d.c, "4");
  b->pb_notional_end_toptkn = four.h;
  d.c->cmo_collatper = 2;
  double v = -1;
  ASSERT_EQ(deal_trap(d.c, [&] { v = cm_notional_blkbal2(d.c, b, 1, 1, 0, -1); }), 0) << errbuff(d.c);
  EXPECT_EQ(v, 4);
  b->pb_notional_end_toptkn = nullptr;
  // A tranche's block whose original balance differs from the schedule's start.
  d.tranche(1, {b});
  strcpy(d.c->cmo_vtranches[1]->t_name, "IO");
  b->pb_orig_bal = 7;
  d.c->cmo_cmoerrp->cmoerr_error_checking_level = 1;
  EXPECT_NE(deal_trap(d.c, [&] { cm_notional_blkbal2(d.c, b, 1, 1, 0, -1); }), 0);
  EXPECT_NE(errbuff(d.c).find(", schedule 1 has starting value of 6.00 != tranche IO block's orig bal of 7.00"),
            std::string::npos)
      << errbuff(d.c);
  d.c->cmo_cmoerrp->cmoerr_error_checking_level = 0;
  ASSERT_EQ(deal_trap(d.c, [&] { v = cm_notional_blkbal2(d.c, b, 1, 1, 0, -1); }), 0) << "not checked below level 1";
}

TEST(Schedules, ANotionalScheduleBlockIsPaidDownUnlessItsScheduleHasAZero) {
  StoreDeal d;
  DealSchedule s(d.c);
  PAYBLOCK *b = fixed_block(d, 1, 0, 5);
  b->pb_is_notional = 6;
  b->pb_notional_schedno = 1;
  struct Case {
    char has_zero;
    int run_time, want;
  } cases[] = {{0, 1, 2}, {0, 0, 2}, {1, 1, 0}, {1, 0, 0}};
  for (const Case &k : cases) {
    s.sa.sa_sched_has_0_val = k.has_zero;
    int v = -1;
    ASSERT_EQ(deal_trap(d.c, [&] { v = cmo_addl_check_block_paid_down(d.c, b, k.run_time, 0); }), 0)
        << errbuff(d.c);
    EXPECT_EQ(v, k.want) << (int)k.has_zero << k.run_time;
  }
}

}  // namespace

namespace {

/* ---- the plain-block path against the general one ---- */

struct PayState {
  std::vector<std::vector<unsigned char>> blocks, rates;
  double account, optimal, couponcap_short;
  explicit PayState(CMO *c) : account(c->cmo_account), optimal(c->cmo_tot_optimal_intpay),
                              couponcap_short(c->cmo_tot_couponcap_shortfall) {
    for (PAYBLOCK *b = c->cmo_blocks; b; b = b->pb_next) {
      blocks.emplace_back((unsigned char *)b, (unsigned char *)b + sizeof *b);
      rates.emplace_back((unsigned char *)b->pb_cur_intratep, (unsigned char *)b->pb_cur_intratep + sizeof(INTRATE));
    }
  }
  void restore(CMO *c) const {
    size_t i = 0;
    for (PAYBLOCK *b = c->cmo_blocks; b; b = b->pb_next, i++) {
      PAYBLOCK *next = b->pb_next;
      memcpy((void *)b, blocks[i].data(), sizeof *b);
      memcpy((void *)b->pb_cur_intratep, rates[i].data(), sizeof(INTRATE));
      EXPECT_EQ(b->pb_next, next);
    }
    c->cmo_account = account;
    c->cmo_tot_optimal_intpay = optimal;
    c->cmo_tot_couponcap_shortfall = couponcap_short;
  }
  bool operator==(const PayState &o) const {
    return blocks == o.blocks && rates == o.rates && memcmp(&account, &o.account, sizeof account) == 0 &&
           memcmp(&optimal, &o.optimal, sizeof optimal) == 0 &&
           memcmp(&couponcap_short, &o.couponcap_short, sizeof couponcap_short) == 0;
  }
};

// Every period from the first pay period on, with both ways of paying the
// coupon and a balance that runs down: the period's block interest through
// the general path (pay_block_int block by block) and through pay_blocks_int,
// which takes the plain path for these blocks, leave the same bytes.
void expect_paths_agree(CMO *c, int periods) {
  int first = 1 << 30;
  for (PAYBLOCK *b = c->cmo_blocks; b; b = b->pb_next)
    first = std::min(first, b->pb_cdi_stages.pbs_firstpay_period);
  for (int p = first; p < first + periods; p++) {
    c->cmo_curper = p;
    c->cmo_cur_paydate = cm_curper_to_deal_paydate(c, p);
    c->cmo_rules_pay_coupon = (char)(p % 2);
    c->cmo_account = 1e9;
    for (PAYBLOCK *b = c->cmo_blocks; b; b = b->pb_next) {
      b->pb_bal *= 0.987;
      b->pb_prev_intpay_date = 0;
    }
    ASSERT_EQ(deal_trap(c, [&] {
                for (PAYBLOCK *b = c->cmo_blocks; b; b = b->pb_next) {
                  cm_init_one_block_flags(c, b);
                  cmo_init_block_ndays_accrue_int(c, b, 1);
                }
              }),
              0)
        << errbuff(c);
    for (PAYBLOCK *b = c->cmo_blocks; b; b = b->pb_next)
      ASSERT_TRUE(cm_block_int_is_plain(c, b)) << "block " << b->pb_blockno << " period " << p;
    const PayState before(c);
    ASSERT_EQ(deal_trap(c, [&] {
                c->cmo_tot_optimal_intpay = c->cmo_tot_couponcap_shortfall = 0;
                for (PAYBLOCK *b = c->cmo_blocks; b; b = b->pb_next)
                  if (cm_block_pays_int_this_per(c, b))
                    pay_block_int(c, b, c->cmo_rules_pay_coupon);
              }),
              0)
        << errbuff(c);
    const PayState general(c);
    before.restore(c);
    ASSERT_EQ(deal_trap(c, [&] { pay_blocks_int(c, 0); }), 0) << errbuff(c);
    ASSERT_TRUE(PayState(c) == general) << "period " << p;
  }
}

TEST(PlainBlockInterest, AgreesWithTheGeneralPathOnEveryBlockOfTheTestDeals) {
  struct Deal {
    const char *name, *file;
    std::string text;
  } deals[] = {{"PT100", "pt100.cdi", loadtest::kPt100},
               {"PT100ABC", "pt100abc.cdi", loadtest::pt100_fixture("pt100abc.cdi")},
               {"PT100W", "pt100w.cdi", ""}};
  {
    std::ifstream in(std::string(OCMO_TEST_DATA) + "/deals/pt100w.cdi");
    ASSERT_TRUE(in.good());
    std::stringstream s;
    s << in.rdbuf();
    deals[2].text = s.str();
  }
  for (const Deal &deal : deals) {
    SCOPED_TRACE(deal.name);
    loadtest::LoadDeal d{0, deal.name};
    d.write(deal.file, deal.text);
    ASSERT_EQ(cm_deal_drive(d.c), 0) << d.msg();
    ASSERT_NE(d.c->cmo_blocks, nullptr);
    expect_paths_agree(d.c, 40);
  }
}

TEST(PlainBlockInterest, AgreesUnderEachDayCountAndRegularity) {
  StoreDeal d;
  fixed_block(d, 1, 1000000, 6);
  fixed_block(d, 2, 2500000.5, 7.125, daycount(d.c, 1));
  fixed_block(d, 3, 333333.33, 5.5, daycount(d.c, 2));
  fixed_block(d, 4, 1e8, 4.25, daycount(d.c, 1, 1));
  PAYBLOCK *quarterly = fixed_block(d, 5, 7.5e7, 3.875, daycount(d.c, 3));
  quarterly->pb_cdi_stages.pbs_paymos = 3;
  PAYBLOCK *pseudo = fixed_block(d, 6, 1e-6, 9);
  pseudo->pb_real = 0;
  pseudo->pb_nonfungible = 1;
  fixed_block(d, 7, 5e6, 6.5)->pb_intshortcap_rate_exprdbl.exprdbl_dblval = 2;
  expect_paths_agree(d.c, 14);
}

TEST(PlainBlockInterest, AnyFeatureOfTheGeneralPathSendsTheBlockThere) {
  StoreDeal d;
  PAYBLOCK *b = fixed_block(d, 1, 1000000, 6);
  d.c->cmo_curper = 2;
  ASSERT_TRUE(cm_block_int_is_plain(d.c, b));
  IRR irr{};
  PAYBLOCK_STAGE next{};
  PAYBLOCK_STAGE *scen[1] = {nullptr};
  char token[] = "x";
  struct Case {
    const char *what;
    std::function<void(CMO *, PAYBLOCK *)> set;
  } cases[] = {
      {"floater", [](CMO *, PAYBLOCK *p) { p->pb_is_floater = 1; }},
      {"irr", [&](CMO *, PAYBLOCK *p) { p->pb_irrp = &irr; }},
      {"arrears", [](CMO *, PAYBLOCK *p) { p->pb_has_accrued_int_in_arrears = 1; }},
      {"delayed balance", [](CMO *, PAYBLOCK *p) { p->pb_intbal_delay = 1; }},
      {"coupon notional", [](CMO *, PAYBLOCK *p) { p->pb_is_couponbal_notional = 1; }},
      {"notional", [](CMO *, PAYBLOCK *p) { p->pb_is_notional = 1; }},
      {"no rate", [](CMO *, PAYBLOCK *p) { p->pb_cur_intratep = nullptr; }},
      {"accrued adjustment", [&](CMO *, PAYBLOCK *p) { p->pb_accruedint_adj_exprdbl.exprdbl_toptkn = token; }},
      {"reduced balance", [](CMO *, PAYBLOCK *p) { p->pb_use_optimal_intpay_on_reduced_bal = 2; }},
      {"coupon cap", [&](CMO *, PAYBLOCK *p) { p->pb_couponcap_toptkn = token; }},
      {"shortfall cap formula", [&](CMO *, PAYBLOCK *p) { p->pb_intshortcap_rate_exprdbl.exprdbl_toptkn = token; }},
      {"pays at rule dates", [](CMO *, PAYBLOCK *p) { p->pb_pay_at_payrule_dates = 1; }},
      {"stages", [&](CMO *, PAYBLOCK *p) { p->pb_cdi_stages.pbs_next = &next; }},
      {"scenario stages", [&](CMO *, PAYBLOCK *p) { p->pb_v_scen_stages = scen; }},
      {"history stages", [&](CMO *, PAYBLOCK *p) { p->pb_hist_stagep = &next; }},
      {"computed this period", [](CMO *c, PAYBLOCK *p) { p->pb_optimalint_calc_curper = c->cmo_curper; }},
      {"being computed", [](CMO *, PAYBLOCK *p) { p->pb_optimalint_calc_curper = 9999; }},
      {"interest capped at the account", [](CMO *c, PAYBLOCK *) { c->cmo_no_neg_spread = 'A'; }},
      {"interest capped at the spread", [](CMO *c, PAYBLOCK *) { c->cmo_no_neg_spread = 'S'; }},
      {"interest capped at collateral", [](CMO *c, PAYBLOCK *) { c->cmo_no_neg_spread = 'I'; }},
  };
  for (const Case &k : cases) {
    PAYBLOCK saved;
    memcpy((void *)&saved, (const void *)b, sizeof saved);
    const char spread = d.c->cmo_no_neg_spread;
    k.set(d.c, b);
    EXPECT_FALSE(cm_block_int_is_plain(d.c, b)) << k.what;
    memcpy((void *)b, (const void *)&saved, sizeof saved);
    d.c->cmo_no_neg_spread = spread;
  }
  TRANCHE hedge_tr{};
  hedge_tr.t_pseudo_type = 1;
  hedge_tr.t_optpmt_hdgp = (HEDGE *)token;
  b->pb_trp = &hedge_tr;
  EXPECT_FALSE(cm_block_int_is_plain(d.c, b)) << "an optional-payment hedge";
  b->pb_trp = nullptr;
  EXPECT_TRUE(cm_block_int_is_plain(d.c, b));
}

}  // namespace

// Expected payments of blocks and classes, what a payment takes off a class,
// and the shortfalls that unpaid amounts become.
#include "formula_fixture.h"
#include "payment/cmorule_codes.h"
#include "payment/cmorules.h"

using ::testing::HasSubstr;

namespace {

enum { PAYBACK_TRUE = 1, PAYBACK_FALSE = 2, EARN_TRUE = 1, EARN_FALSE = 2, EARN_NO_ACCUM = 3, EARN_AS_BALANCE = 4 };

// One class with two blocks, paying every period unless told otherwise.
struct Owed : FormulaDeal {
  CLASS c{};
  PAYBLOCK a{}, b{};
  PAYBLOCK *blocks[2] = {&a, &b};
  void SetUp() override {
    FormulaDeal::SetUp();
    c.class_nblocks = 2;
    c.class_vblocks = blocks;
    snprintf(c.class_name, sizeof c.class_name, "%s", "C1");
    for (int k = 0; k < 12; k++) {
      c.class_shortfalls_payback[k] = PAYBACK_TRUE;
      c.class_shortfalls_earnint[k] = EARN_FALSE;
    }
    int no = 1;
    for (PAYBLOCK *p : blocks) {
      p->pb_classp = &c;
      p->pb_blockno = no++;
      p->pb_cdi_stages.pbs_paymos = 1;
    }
    cmop->cmo_curper = 6;
    cmop->cmo_current_deal_terminate_curper = -1;
    cmop->cmo_deal_terminal_curper = -1;
  }
};

TEST_F(Owed, ProRataFractions) {
  EXPECT_EQ(calc_prorata_frac(4e-5, 100), 0);
  EXPECT_EQ(calc_prorata_frac(50, 100), 1);
  EXPECT_EQ(calc_prorata_frac(100, 100), 1);
  EXPECT_EQ(calc_prorata_frac(200, 100), 0.5);
}

TEST_F(Owed, WhatABlockIsOwed) {
  a.pb_bal = 1000;
  a.pb_bal_prev = 1200;
  a.pb_int_topay = 40;
  a.pb_intpay = 15;
  a.pb_writedown = 7;
  a.pb_writedown_accum = 70;
  a.pb_intshort_compound = 9;
  a.pb_intshort_payback = 4;
  const double accum[12] = {1, 20, 3, 0, 5, 10, 30, 0, 60, 0, 11, 0};
  for (int k = 0; k < 12; k++)
    a.pb_shortfalls_accum[k] = accum[k];
  a.pb_shortfalls[10] = 2.5;
  struct Case {
    int pw;
    double want;
  } cases[] = {{PR_PW_PRINCIPAL, 1000},   {PR_PW_BALANCE, 1000},     {PR_PW_INTEREST, 40},
               {PR_PW_LOSS_INTEREST, 55}, {4, 1},                    {5, 10},
               {6, 30},                   {7, 0},                    {8, 60},
               {9, 100},                  {PR_PW_PRINCSHORT_LOSS, 10}, {PR_PW_PREPAYPENALTY, 1200 * 1e20},
               {PR_PW_NEGAM, 55},         {PR_PW_COUPONCAP_SHORT, 5}, {PR_PW_WRITEUP, 1e20},
               {PR_PW_WRITEUP_PRINCSHORT_LOSS, 70}, {PR_PW_WDBALINT_SHORT, 11}, {PR_PW_WDBALINT, 2.5},
               {PR_PW_INTSHORT_COMPOUND, 5}, {PR_PW_INTSHORT, 20}, {PR_PW_NOTIONAL_BALANCE, 0},
               {27, 1000}};
  for (const Case &k : cases)
    EXPECT_DOUBLE_EQ(get_block_expect_pmt_prp(cmop, &a, k.pw, nullptr), k.want) << paywhat_list[k.pw];

  // A class that does not pay INTEREST back: no INTEREST shortfall is owed.
  c.class_shortfalls_payback[1] = PAYBACK_FALSE;
  EXPECT_EQ(get_block_expect_pmt_prp(cmop, &a, PR_PW_INTSHORT, nullptr), 0);
  c.class_shortfalls_payback[1] = PAYBACK_TRUE;
  // Interest paid as balance is not part of the unpaid-PIK balance.
  c.class_shortfalls_earnint[1] = EARN_AS_BALANCE;
  EXPECT_EQ(get_block_expect_pmt_prp(cmop, &a, 27, nullptr), 980);
  c.class_shortfalls_earnint[1] = EARN_FALSE;

  a.pb_bal_prev = 0.0004;
  EXPECT_EQ(get_block_expect_pmt_prp(cmop, &a, PR_PW_PREPAYPENALTY, nullptr), 0);
  a.pb_paid_down_at_start = 1;
  EXPECT_EQ(get_block_expect_pmt_prp(cmop, &a, PR_PW_INTSHORT, nullptr), 0) << "paid down: no payback";
  EXPECT_EQ(get_block_expect_pmt_prp(cmop, &a, PR_PW_WDBALINT, nullptr), 0);
  EXPECT_EQ(get_block_expect_pmt_prp(cmop, &a, PR_PW_WRITEUP, nullptr), 0);
  PAY_RULE incl{};
  incl.pr_rule_keyword = PR_KEY_INCLUDING_PAIDDOWN;
  EXPECT_EQ(get_block_expect_pmt_prp(cmop, &a, PR_PW_WRITEUP, &incl), 1e20);
  a.pb_is_notional = 4;
  EXPECT_EQ(get_block_expect_pmt_prp(cmop, &a, PR_PW_PRINCIPAL, nullptr), 0) << "a notional block owes no principal";
  EXPECT_EQ(get_block_expect_pmt_prp(cmop, &a, PR_PW_NOTIONAL_BALANCE, nullptr), 1000);

  a.pb_int_topay = -3;
  EXPECT_EQ(get_block_expect_pmt_prp(cmop, &a, PR_PW_INTEREST, nullptr), 0) << "never negative";
  EXPECT_NE(trap([&] { get_block_expect_pmt_prp(cmop, &a, 11, nullptr); }), 0);
  EXPECT_THAT(msg(), HasSubstr("GET_BLOCK_EXPECT_PMT: bad paywhat keyword"));
}

TEST_F(Owed, NonMonthlyBlocksOweNothingOffTheirPeriods) {
  a.pb_cdi_stages.pbs_paymos = 3;
  a.pb_cdi_stages.pbs_paymos_anchor_per = 5;
  a.pb_bal = 300;
  b.pb_bal = 700;
  c.class_curbal = 1000;
  a.pb_shortfalls_accum[1] = 8;
  b.pb_shortfalls_accum[1] = 2;
  c.class_shortfalls_accum[1] = 10;
  cmop->cmo_subj_non_monthly_pay = PR_KEY_ENFORCE;
  struct Case {
    int per;
    double block_bal, class_bal, class_intshort;
  } cases[] = {{5, 300, 1000, 10}, {6, 0, 700, 2}, {7, 0, 700, 2}, {8, 300, 1000, 10}, {11, 300, 1000, 10}};
  for (const Case &k : cases) {
    cmop->cmo_curper = k.per;
    EXPECT_EQ(get_block_expect_pmt_prp(cmop, &a, PR_PW_BALANCE, nullptr), k.block_bal) << k.per;
    EXPECT_EQ(get_class_expect_pmt_prp(cmop, &c, PR_PW_BALANCE, nullptr), k.class_bal) << k.per;
    EXPECT_EQ(get_class_expect_pmt_prp(cmop, &c, PR_PW_INTSHORT, nullptr), k.class_intshort) << k.per;
    EXPECT_EQ(cmop->cmo_subj_non_monthly_pay, PR_KEY_ENFORCE) << "enforcement is on again after the walk";
  }
  cmop->cmo_subj_non_monthly_pay = 0;
  cmop->cmo_curper = 6;
  EXPECT_EQ(get_class_expect_pmt_prp(cmop, &c, PR_PW_BALANCE, nullptr), 1000);
}

TEST_F(Owed, WhatAClassIsOwedAndWhatAPaymentTakesOff) {
  c.class_curbal = 500;
  c.class_princ_amt = 120;
  c.class_int_topay = 30;
  c.class_writedown = 4;
  c.class_shortfalls_accum[2] = 900;
  c.class_shortfalls_accum[5] = 30;
  c.class_shortfalls_accum[6] = 10;
  c.class_int_optimalv[5] = 50;
  c.class_prepaypenaltypay = 5;
  EXPECT_EQ(get_class_expect_pmt_prp(cmop, &c, PR_PW_PRINCIPAL, nullptr), 120);
  EXPECT_EQ(get_class_expect_pmt_prp(cmop, &c, 11, nullptr), 500) << "ALLOCSHORT is capped at the balance";
  EXPECT_EQ(get_class_expect_pmt_prp(cmop, &c, PR_PW_PREPAYPENALTY, nullptr), 30);
  EXPECT_EQ(get_class_expect_pmt_prp(cmop, &c, 9, nullptr), 40);
  EXPECT_EQ(get_class_expect_pmt_prp(cmop, &c, 12, nullptr), 30 + 0 + 120 + 0 + 904) << "ENTIRETY";

  reduce_class_expect_pmt(cmop, &c, 9, 10);
  EXPECT_DOUBLE_EQ(c.class_shortfalls_accum[5], 22.5);
  EXPECT_DOUBLE_EQ(c.class_shortfalls_accum[6], 7.5);
  reduce_class_expect_pmt(cmop, &c, PR_PW_PRINCIPAL, 200);
  EXPECT_EQ(c.class_princ_amt, 0);
  EXPECT_EQ(c.class_curbal, 380) << "principal falls only by what was allocated";
  reduce_class_expect_pmt(cmop, &c, PR_PW_PRINCSHORT_LOSS, 10);
  EXPECT_EQ(c.class_writedown, 0);
  EXPECT_EQ(c.class_shortfalls_accum[2], 894);
  c.class_shortfalls_earnint[1] = EARN_AS_BALANCE;
  c.class_shortfalls_accum[1] = 600;
  reduce_class_expect_pmt(cmop, &c, PR_PW_BALANCE, 80);
  EXPECT_EQ(c.class_curbal, 300);
  EXPECT_EQ(c.class_shortfalls_accum[1], 300) << "interest paid as balance never exceeds the balance";
  c.class_shortfalls_payback[4] = PAYBACK_FALSE;
  c.class_shortfalls_accum[4] = 9;
  reduce_class_expect_pmt(cmop, &c, PR_PW_COUPONCAP_SHORT, 5);
  EXPECT_EQ(c.class_shortfalls_accum[4], 9) << "a kind not paid back is not reduced";
  EXPECT_NE(trap([&] { reduce_class_expect_pmt(cmop, &c, 12, 1); }), 0);
  EXPECT_THAT(msg(), HasSubstr("REDUCE_CLASS_EXPECT_PMT: bad paywhat keyword"));
  c.class_shortfalls_payback[3] = 0;
  EXPECT_NE(trap([&] { get_class_expect_shortfall(cmop, &c, 3); }), 0);
  EXPECT_THAT(msg(), HasSubstr("class_shortfalls_payback unknown for class C1"));
}

TEST_F(Owed, UnpaidInterestBecomesAShortfall) {
  struct Case {
    double topay, coupon, capped, want;
  } cases[] = {{100, 100, 80, 80},          // interest above the cap is lost, not owed
               {100, 100, 0, 100},          // no cap
               {100, 100, 1.234567e-14, 0}, // a zero cap
               {0.004, 0, 0, 0},            // too small to record
               {50, 100, 120, 50}};         // a cap above the coupon changes nothing
  for (const Case &k : cases) {
    a = PAYBLOCK{};
    a.pb_classp = &c;
    a.pb_shortfalls_accum[1] = 5;
    a.pb_int_topay = k.topay;
    a.pb_coupon_intpay = k.coupon;
    a.pb_intshortcap_intpay = k.capped;
    ASSERT_EQ(trap([&] { cm_calc_shortfalls_block(cmop, &c, &a, SHORT_INTEREST, 1); }), 0) << msg();
    EXPECT_DOUBLE_EQ(a.pb_shortfalls[1], k.want) << k.topay << " " << k.capped;
    EXPECT_DOUBLE_EQ(a.pb_shortfalls_accum[1], 5 + k.want);
    EXPECT_EQ(a.pb_int_topay, 0);
  }
  // A written-down block of a class that pays back INTEREST_LOSS owes it as that.
  a = PAYBLOCK{};
  a.pb_classp = &c;
  a.pb_writedown = 1;
  a.pb_int_topay = 40;
  a.pb_shortfalls_accum[1] = 25;
  cm_calc_shortfalls_block(cmop, &c, &a, SHORT_INTEREST, 1);
  EXPECT_EQ(a.pb_shortfalls[1], 0);
  cm_calc_shortfalls_block(cmop, &c, &a, SHORT_INTEREST_LOSS, 0.25);
  EXPECT_EQ(a.pb_shortfalls[0], 10) << "a quarter of the portion";
  EXPECT_EQ(a.pb_shortfalls_accum[0], 35);
  EXPECT_EQ(a.pb_shortfalls_accum[1], 0);
}

TEST_F(Owed, ATreeFormsTheShortfallsOfItsLeafClasses) {
  CLASS root{}, dummy{};
  CLASS *subs[2] = {&c, &dummy};
  root.class_nsubclasses = 2;
  root.class_vsubclasses = subs;
  root.class_princ_amt = 70;
  dummy.class_attributes = 1;
  dummy.class_princ_amt = 40;
  c.class_princ_amt = 50;
  c.class_int_topay = 9;
  a.pb_int_topay = 30;
  a.pb_princshort_pending = 12;
  b.pb_paid_down_at_start = 1;
  b.pb_int_topay = 20;
  cmop->cmo_current_deal_terminate_curper = cmop->cmo_curper;  // a pay-rule period
  ASSERT_EQ(trap([&] { calc_shortfalls_tree(cmop, &root); }), 0) << msg();
  EXPECT_EQ(c.class_shortfalls_accum[SHORT_ALLOCATION], 50) << "unpaid allocated principal";
  EXPECT_EQ(c.class_princ_amt, 0);
  EXPECT_EQ(c.class_int_topay, 0);
  EXPECT_EQ(dummy.class_shortfalls_accum[SHORT_ALLOCATION], 0) << "a dummy class carries none";
  EXPECT_EQ(root.class_princ_amt, 70) << "a class with real subclasses is not a leaf";
  EXPECT_EQ(a.pb_shortfalls_accum[SHORT_INTEREST], 30);
  EXPECT_EQ(a.pb_shortfalls_accum[SHORT_PRINCIPAL_LOSS], 12);
  EXPECT_EQ(b.pb_shortfalls_accum[SHORT_INTEREST], 0) << "a block paid down at the start is left alone";
}

TEST_F(Owed, CarriedShortfallsEarnByTheClassSetting) {
  struct Case {
    int earn;
    double accum, current, bal, want;
  } cases[] = {{EARN_NO_ACCUM, 90, 12, 1000, 12}, {EARN_AS_BALANCE, 90, 12, 50, 50}, {EARN_FALSE, 90, 12, 50, 90}};
  for (const Case &k : cases) {
    a.pb_shortfalls_accum[2] = k.accum;
    a.pb_shortfalls[2] = k.current;
    a.pb_bal = k.bal;
    c.class_shortfalls_earnint[2] = (signed char)k.earn;
    ASSERT_EQ(trap([&] { cm_one_shortfalls_earnint(cmop, &a, 2); }), 0) << msg();
    EXPECT_EQ(a.pb_shortfalls_accum[2], k.want) << k.earn;
  }
  // INTEREST accrues once a period; a fixed amount is added as earned.
  Formula amt(compile("7"));
  ASSERT_TRUE(amt.h) << msg();
  a.pb_shortfallcomp_type[1] = 1;
  a.pb_shortfallcomp_toptkn[1] = amt.h;
  c.class_shortfalls_earnint[1] = EARN_TRUE;
  a.pb_shortfalls_accum[1] = 100;
  a.pb_intshort_pending_compound = -1e20;
  a.pb_intshort_earnint_calc_curper = 0;
  EXPECT_EQ(cm_get_block_intshort_pending_compound(cmop, &a), 7) << "computed ahead";
  EXPECT_EQ(a.pb_shortfalls_accum[1], 100) << "and put back";
  cm_one_shortfalls_earnint(cmop, &a, 1);
  cm_one_shortfalls_earnint(cmop, &a, 1);
  EXPECT_EQ(a.pb_shortfalls_accum[1], 107);
  EXPECT_EQ(a.pb_intshort_compound, 7);
  EXPECT_EQ(cm_get_block_intshort_pending_compound(cmop, &a), 0) << "already accrued this period";
  a.pb_shortfallcomp_toptkn[1] = nullptr;
}

}  // namespace

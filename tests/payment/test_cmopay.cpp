// The waterfall: FROM rules, taking cash from sources, paying one block, the
// pay dispatcher with SEQUENTIAL and the driver that runs rule lists.
#include <gmock/gmock.h>

#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "waterfall_fixture.h"
#include "payment/cmodbg.h"
#include "payment/cmopay.h"
#include "payment/cmorule_codes.h"
#include "payment/cmosymbl.h"

using ::testing::HasSubstr;

namespace {

using dealtest::mk;

using paytest::Wtr;

// ---------------------------------------------------------------- sources

TEST_F(Wtr, BondValueDrawsWithAPayoutFractionAndReturnOfAccrualLeavesRoomForAccrual) {
  struct Case {
    const char *what;
    double frac;  // 0: no payout fraction
    double bv_avail, accrual_avail, want;
    int kind;
    double taken, bv_taken, accrual_taken;
  } cases[] = {
      {"half of 100 from 300", 0.5, 300, 0, 100, CM_SRC_PRINCIPAL, 50, 50, 0},
      {"half of 100 from 60", 0.5, 60, 0, 100, CM_SRC_PRINCIPAL, 30, 30, 0},
      {"no fraction", 0, 300, 0, 100, CM_SRC_PRINCIPAL, 100, 100, 0},
      {"return of accrual", 0, 200, 40, 100, CM_SRC_RETURN_ACCRUAL, 100, 60, 40},
      {"principal takes bond value first", 0, 200, 40, 100, CM_SRC_PRINCIPAL, 100, 100, 0},
      {"short of cash", 0, 30, 20, 100, CM_SRC_PRINCIPAL, 50, 30, 20},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    funds(1000, k.bv_avail, k.accrual_avail);
    c->cmo_from_bv = k.bv_avail;
    c->cmo_from_accrual = k.accrual_avail;
    c->cmo_from_spread = c->cmo_from_cash = 0;
    c->cmo_constrained = k.bv_avail + k.accrual_avail;
    c->cmo_has_payrule_payout_frac = k.frac > 0;
    c->cmo_payrule_payout_frac = k.frac;
    double got = -1;
    ASSERT_EQ(trap([&] { got = deduct_from_source(c, nullptr, k.want, k.want, k.kind, 0); }), 0) << msg();
    EXPECT_DOUBLE_EQ(got, k.taken);
    EXPECT_DOUBLE_EQ(c->cmo_bv_amt, k.bv_avail - k.bv_taken);
    EXPECT_DOUBLE_EQ(c->cmo_accrual_amt, k.accrual_avail - k.accrual_taken);
    EXPECT_DOUBLE_EQ(c->cmo_constrained, k.bv_avail + k.accrual_avail - k.taken);
    EXPECT_DOUBLE_EQ(c->cmo_account, 1000 - k.taken);
  }
}

TEST_F(Wtr, AClassSourcePaysUpToItsRecordedSharesThenBondValue) {
  CLASS a{}, b{};
  a.class_classno = 1;
  b.class_classno = 2;
  CLASS *v[3] = {nullptr, &a, &b};
  c->cmo_vclasses = v;
  c->cmo_nclasses = 2;
  a.class_account = 30;
  b.class_account = 100;
  PAY_RULE *from = chain({rule(PR_FROM_CLASS, {{arg(1), num(40), arg(2)}}), rule(PR_FROM_BOND_VALUE, {{num(100)}})});
  ALLOC_BLOCK *seg = segment(from, nullptr);
  funds(500, 200, 0);
  ASSERT_EQ(trap([&] { cmo_from(c, seg); }), 0) << msg();
  EXPECT_DOUBLE_EQ(c->cmo_from_class_list_amt, 70);  // all of A, 40% of B
  EXPECT_DOUBLE_EQ(c->cmo_constrained, 270);
  double got = 0;
  ASSERT_EQ(trap([&] { got = deduct_from_source(c, nullptr, 100, 100, CM_SRC_OTHER, 0); }), 0) << msg();
  EXPECT_DOUBLE_EQ(got, 100);
  EXPECT_DOUBLE_EQ(a.class_account, 0);
  EXPECT_DOUBLE_EQ(b.class_account, 60);
  EXPECT_DOUBLE_EQ(c->cmo_bv_amt, 170);
  EXPECT_DOUBLE_EQ(c->cmo_constrained, 170);
  // Balance adjustments lower the class amounts of the FROM state, no account.
  ASSERT_EQ(trap([&] { cmo_from(c, seg); }), 0) << msg();
  ASSERT_EQ(trap([&] { deduct_from_source(c, nullptr, 20, 20, CM_SRC_BALANCE_ADJ, 0); }), 0) << msg();
  EXPECT_DOUBLE_EQ(b.class_account, 60);
  EXPECT_DOUBLE_EQ(c->cmo_from_class_list_amt, 4);
  c->cmo_vclasses = nullptr;
  c->cmo_nclasses = 0;
}

TEST_F(Wtr, ANonSupportedShortfallSourceGivesEachBlockAtMostItsRecordedShare) {
  PAYBLOCK *b1 = block(1, 100), *b2 = block(2, 100);
  PAY_RULE *r = rule(PR_FROM_NONSUP_INTSHORT, {{arg(1), arg(2)}});
  r->pr_argsects[0]->pra_dblval = 10;
  r->pr_argsects[0]->pra_next->pra_dblval = 30;
  b1->pb_v_nsintshorts[0] = 10;
  b2->pb_v_nsintshorts[0] = 30;
  c->cmo_from_nsis_list = r;
  c->cmo_from_nsis_list_amt = 40;
  c->cmo_constrained = 40;
  double got = 0;
  // 20 wanted is half the section: the first block gives its 10, not the
  // whole 20, and the second the rest.
  ASSERT_EQ(trap([&] { got = deduct_from_source(c, nullptr, 20, 20, CM_SRC_OTHER, 0); }), 0) << msg();
  EXPECT_DOUBLE_EQ(got, 20);
  EXPECT_DOUBLE_EQ(b1->pb_intpay, 10);
  EXPECT_DOUBLE_EQ(b2->pb_intpay, 10);
  EXPECT_DOUBLE_EQ(b1->pb_intshort_lost, -10);
  EXPECT_DOUBLE_EQ(r->pr_argsects[0]->pra_dblval, 0);
  EXPECT_DOUBLE_EQ(r->pr_argsects[0]->pra_next->pra_dblval, 20);
  EXPECT_DOUBLE_EQ(c->cmo_from_nsis_list_amt, 20);
  EXPECT_DOUBLE_EQ(c->cmo_constrained, 20);
  c->cmo_from_nsis_list = nullptr;
}

TEST_F(Wtr, MeasuringAnExpectedPaymentTakesNothing) {
  funds(100, 100, 0);
  from_bv(100);
  c->cmo_from_prsdef_expectpmt = 1;
  c->cmo_from_prsdef_expectpmt_amt = 5;
  double got = -1;
  ASSERT_EQ(trap([&] { got = deduct_from_source(c, nullptr, 30, 30, CM_SRC_PRINCIPAL, 0); }), 0);
  EXPECT_EQ(got, 0);
  EXPECT_DOUBLE_EQ(c->cmo_from_prsdef_expectpmt_amt, 35);
  EXPECT_DOUBLE_EQ(c->cmo_bv_amt, 100);
  EXPECT_DOUBLE_EQ(c->cmo_constrained, 100);
}

TEST_F(Wtr, AnUnboundedNowhereSourceIsAnError) {
  PAY_RULE *from = rule(PR_FROM_NOWHERE, {{arg(PR_VAL_EMPTY)}});
  ASSERT_EQ(trap([&] { cmo_from(c, segment(from, nullptr)); }), 0) << msg();
  EXPECT_EQ(c->cmo_constrained, 1e21);
  EXPECT_NE(trap([&] { deduct_from_source(c, nullptr, 10, 10, CM_SRC_OTHER, 0); }), 0);
  EXPECT_THAT(msg(), HasSubstr("Payrule for EXCHANGE tranches need SUBJECT rules"));
  // Bounded, it pays out of the deal.
  c->cmo_constrained = 25;
  double got = 0;
  ASSERT_EQ(trap([&] { got = deduct_from_source(c, nullptr, 10, 40, CM_SRC_OTHER, 0); }), 0) << msg();
  EXPECT_DOUBLE_EQ(got, 25);
}

// ---------------------------------------------------------------- FROM

TEST_F(Wtr, FromRulesSetWhatTheSegmentMayPay) {
  struct Case {
    const char *what;
    std::vector<std::pair<int, double>> rules;  // keyword and percentage
    double bv, accrual, spread, total;
  } cases[] = {
      {"BOND_VALUE(0) alone is accrual", {{PR_FROM_BOND_VALUE, 0}}, 0, 40, 0, 40},
      {"ACCRUAL(0) alone is bond value", {{PR_FROM_ACCRUAL, 0}}, 300, 0, 0, 300},
      {"half of bond value", {{PR_FROM_BOND_VALUE, 50}}, 150, 0, 0, 150},
      {"bond value and spread", {{PR_FROM_BOND_VALUE, 50}, {PR_FROM_SPREAD, 100}}, 150, 0, 20, 170},
      {"accrual and bond value", {{PR_FROM_ACCRUAL, 100}, {PR_FROM_BOND_VALUE, 100}}, 300, 40, 0, 340},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    funds(360, 300, 40, 20);
    std::vector<PAY_RULE *> rs;
    for (auto [kw, pct] : k.rules)
      rs.push_back(rule(kw, {{num(pct)}}));
    for (size_t i = 0; i + 1 < rs.size(); i++)
      rs[i]->pr_next = rs[i + 1];
    ASSERT_EQ(trap([&] { cmo_from(c, segment(rs[0], nullptr)); }), 0) << msg();
    EXPECT_DOUBLE_EQ(c->cmo_from_bv, k.bv);
    EXPECT_DOUBLE_EQ(c->cmo_from_accrual, k.accrual);
    EXPECT_DOUBLE_EQ(c->cmo_from_spread, k.spread);
    EXPECT_DOUBLE_EQ(c->cmo_constrained, k.total);
  }
}

TEST_F(Wtr, RemainingConstrainedScalesTheSourcesButKeepsTheTotal) {
  funds(400, 300, 40, 60);
  c->cmo_from_bv = 100;
  c->cmo_from_accrual = 40;
  c->cmo_from_spread = 60;
  c->cmo_constrained = 170;
  ASSERT_EQ(trap([&] { cmo_from(c, segment(rule(PR_FROM_REMAINING_CONSTRAINED, {{num(50)}}), nullptr)); }), 0)
      << msg();
  EXPECT_DOUBLE_EQ(c->cmo_from_bv, 50);
  EXPECT_DOUBLE_EQ(c->cmo_from_accrual, 20);
  EXPECT_DOUBLE_EQ(c->cmo_from_spread, 30);
  EXPECT_DOUBLE_EQ(c->cmo_constrained, 170);
}

TEST_F(Wtr, WithoutFromRulesADealWithoutClassesPaysFromBondValueAndAccrual) {
  funds(500, 300, 40);
  ASSERT_EQ(trap([&] { cmo_from(c, segment(nullptr, nullptr)); }), 0) << msg();
  EXPECT_DOUBLE_EQ(c->cmo_from_bv, 340);
  EXPECT_DOUBLE_EQ(c->cmo_constrained, 340);
  c->cmo_is_bvcash_mode = 1;
  ASSERT_EQ(trap([&] { cmo_from(c, nullptr); }), 0) << msg();
  EXPECT_DOUBLE_EQ(c->cmo_constrained, 500);
  c->cmo_is_bvcash_mode = 0;
}

TEST_F(Wtr, FromRuleErrorsAndGuardsLeaveTheFromState) {
  struct Case {
    int kw;
    const char *text;
  } cases[] = {{12, "Illegal CMO_FROM"},
               {PR_FROM_SUBACCOUNT, "not yet supported: SUBACCOUNT"},
               {PR_FROM_CREDIT_ENHANCEMENT, "not yet supported: credit enhancement sources"},
               {PR_FROM_HEDGE, "not yet supported: hedge sources"}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    funds(500, 300, 40);
    c->cmo_from_bv = 7;
    c->cmo_constrained = 9;
    EXPECT_NE(trap([&] { cmo_from(c, segment(rule(k.kw, {{num(100)}}), nullptr)); }), 0);
    EXPECT_THAT(msg(), HasSubstr(k.text));
    if (k.kw != 12) {
      EXPECT_EQ(c->cmo_from_bv, 7);
      EXPECT_EQ(c->cmo_constrained, 9);
    }
  }
}

// ---------------------------------------------------------------- one block

TEST_F(Wtr, PayingOneBlockBooksByKind) {
  PAYBLOCK *b = block(1, 1000);
  CLASS cls{};
  b->pb_classp = &cls;
  funds(10000, 10000, 0);

  // INTSHORT_NSINT shares 50 over the slots in proportion to what they owe.
  const double owed[4] = {10, 30, 0, 60};
  for (int s = 0; s < 4; s++)
    b->pb_shortfalls_accum[5 + s] = b->pb_shortfalls[5 + s] = b->pb_v_nsintshorts[s] = owed[s];
  b->pb_has_cur_nsints = 1;
  from_bv(50);
  double left = -1;
  ASSERT_EQ(trap([&] { left = pay_one_block_prap(c, nullptr, nullptr, b, 80, 9); }), 0) << msg();
  EXPECT_DOUBLE_EQ(left, 30);
  const double paid[4] = {5, 15, 0, 30};
  for (int s = 0; s < 4; s++) {
    EXPECT_DOUBLE_EQ(b->pb_shortfalls_accum[5 + s], owed[s] - paid[s]) << s;
    EXPECT_DOUBLE_EQ(b->pb_v_nsintshorts[s], owed[s] - paid[s]) << s;
  }
  EXPECT_DOUBLE_EQ(b->pb_intpay, 50);
  EXPECT_DOUBLE_EQ(b->pb_intshort_lost, -50);

  // NEGAM 100 on 40 to pay and 30 paid: the overflow goes back to the class.
  b->pb_int_topay = 40;
  b->pb_intpay = 30;
  b->pb_princpay = 0;
  b->pb_accrual_negam_rule = 0;
  from_bv(100);
  ASSERT_EQ(trap([&] { left = pay_one_block_prap(c, nullptr, nullptr, b, 100, PR_PW_NEGAM); }), 0) << msg();
  EXPECT_DOUBLE_EQ(left, 0);
  EXPECT_DOUBLE_EQ(b->pb_int_topay, 0);
  EXPECT_DOUBLE_EQ(b->pb_intpay, 0);
  EXPECT_DOUBLE_EQ(b->pb_princpay, -30);
  EXPECT_DOUBLE_EQ(b->pb_accrual_negam_rule, -70);
  EXPECT_DOUBLE_EQ(cls.class_account, 60);
  EXPECT_DOUBLE_EQ(b->pb_bal, 1100);

  // LOSS_INTEREST 120 on 100 to pay and 50 paid.
  b->pb_int_topay = 100;
  b->pb_intpay = 50;
  from_bv(500);
  const double account = c->cmo_account;
  ASSERT_EQ(trap([&] { pay_one_block_prap(c, nullptr, nullptr, b, 120, PR_PW_LOSS_INTEREST); }), 0) << msg();
  EXPECT_DOUBLE_EQ(b->pb_int_topay, 0);
  EXPECT_DOUBLE_EQ(b->pb_intpay, 30);
  EXPECT_DOUBLE_EQ(b->pb_intwritedown, 120);
  EXPECT_DOUBLE_EQ(c->cmo_account, account - 120 + 20);
  b->pb_classp = nullptr;
}

TEST_F(Wtr, PrincipalToABlockStopsAtItsBalanceAndMarksTheFirstPayment) {
  struct Case {
    const char *what;
    double bal, target, avail;
    int notional;
    double left, bal_after;
    long first;
  } cases[] = {
      {"pays what is available", 1000, 300, 200, 0, 100, 800, 20240125},
      {"stops at the balance", 100, 300, 500, 0, 200, 0, 20240125},
      {"a paid-down block takes nothing", 0.0004, 300, 500, 0, 300, 0.0004, 99999999},
      {"a tiny first payment is no first payment", 1000, 0.05, 500, 0, 0, 999.95, 99999999},
      {"a notional block kept by the rules goes down without cash", 100, 300, 500, 4, 0, 0, 99999999},
  };
  int no = 0;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    PAYBLOCK *b = block(++no, k.bal);
    b->pb_is_notional = (unsigned char)k.notional;
    funds(1000, k.avail, 0);
    from_bv(k.avail);
    double left = -1;
    ASSERT_EQ(trap([&] { left = pay_one_block_prap(c, nullptr, nullptr, b, k.target, PR_PW_PRINCIPAL); }), 0) << msg();
    EXPECT_NEAR(left, k.left, 1e-9);
    EXPECT_NEAR(b->pb_bal, k.bal_after, 1e-9);
    EXPECT_EQ(b->pb_1stprincpay, k.first);
    EXPECT_DOUBLE_EQ(c->cmo_bv_amt, k.avail - (k.notional ? 0 : k.target - k.left));
  }
  // Another notional block cannot be paid principal.
  PAYBLOCK *n = block(++no, 100);
  n->pb_is_notional = 1;
  from_bv(100);
  EXPECT_NE(trap([&] { pay_one_block_prap(c, nullptr, nullptr, n, 10, PR_PW_PRINCIPAL); }), 0);
  EXPECT_THAT(msg(), HasSubstr("Attempt to pay NOTIONAL block"));
}

TEST_F(Wtr, ABlockLeftUnderItsCleanUpToleranceIsMarkedOnce) {
  PAYBLOCK *b = block(1, 100);
  b->pb_cleanup_tol = 1;
  funds(1000, 1000, 0);
  from_bv(1000);
  c->cmo_curper = 1;
  ASSERT_EQ(trap([&] { pay_one_block_prap(c, nullptr, nullptr, b, 99.5, PR_PW_PRINCIPAL); }), 0) << msg();
  EXPECT_EQ(b->pb_need_cleanup, 1);  // 0.5 left is under a fifth of 99.5 paid
  EXPECT_EQ(c->cmo_cleanup_n_blocks, 1);
  ASSERT_EQ(trap([&] { pay_one_block_prap(c, nullptr, nullptr, b, 0.2, PR_PW_PRINCIPAL); }), 0) << msg();
  EXPECT_EQ(c->cmo_cleanup_n_blocks, 1);
  ASSERT_EQ(trap([&] { pay_one_block_prap(c, nullptr, nullptr, b, 1, PR_PW_PRINCIPAL); }), 0) << msg();
  EXPECT_EQ(b->pb_bal, 0);
  EXPECT_EQ(b->pb_need_cleanup, 0);
  EXPECT_EQ(c->cmo_cleanup_n_blocks, 0);
}

TEST_F(Wtr, NothingAvailableOrNothingAskedPaysNothing) {
  PAYBLOCK *b = block(1, 100);
  funds(100, 100, 0);
  from_bv(0.00004);
  double left = -1;
  ASSERT_EQ(trap([&] { left = pay_one_block_prap(c, nullptr, nullptr, b, 50, PR_PW_PRINCIPAL); }), 0);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(b->pb_bal, 100);
  from_bv(100);
  ASSERT_EQ(trap([&] { left = pay_one_block_prap(c, nullptr, nullptr, b, 0.00004, PR_PW_PRINCIPAL); }), 0);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(b->pb_bal, 100);
}

TEST_F(Wtr, ThePaidAmountGoesToTheRulesVariables) {
  ASSERT_EQ(trap([&] { cm_init_cmosymbl(c); }), 0) << msg();
  ASSERT_GE(c->cmo_n_symvars, 2);
  PAYBLOCK *b = block(1, 100);
  PAY_RULE *r = rule(PR_PAY_SEQUENTIAL, {{arg(1)}});
  PR_CALCVAR v0{}, v1{};
  v0.prcalcvar_varno = 0;
  v1.prcalcvar_varno = 1;
  v0.prcalcvar_next = &v1;
  r->pr_calcvar = 2;
  r->pr_calcvar_list = &v0;
  c->cmo_symvar_list[0]->symvar_val = 5;
  c->cmo_symvar_list[1]->symvar_val = 0;
  funds(100, 100, 0);
  from_bv(30);
  ASSERT_EQ(trap([&] { pay_one_block_prap(c, r, r->pr_argsects[0], b, 50, PR_PW_PRINCIPAL); }), 0) << msg();
  EXPECT_DOUBLE_EQ(c->cmo_symvar_list[0]->symvar_val, 35);
  EXPECT_DOUBLE_EQ(c->cmo_symvar_list[1]->symvar_val, 30);
}

// ---------------------------------------------------------------- dispatcher and driver

TEST_F(Wtr, SequentialPaysTheBlocksInOrderUntilTheCashIsUsed) {
  PAYBLOCK *b1 = block(1, 100), *b2 = block(2, 100), *b3 = block(3, 100);
  c->cmo_curper = 1;
  funds(250, 250, 0);
  ALLOC_BLOCK *seg = segment(nullptr, rule(PR_PAY_SEQUENTIAL, {{arg(1), arg(2), arg(3)}}));
  ASSERT_EQ(trap([&] { pay_block_princ(c, 0, nullptr, seg); }), 0) << msg();
  EXPECT_DOUBLE_EQ(b1->pb_bal, 0);
  EXPECT_DOUBLE_EQ(b2->pb_bal, 0);
  EXPECT_DOUBLE_EQ(b3->pb_bal, 50);
  EXPECT_DOUBLE_EQ(c->cmo_constrained, 0);
  EXPECT_DOUBLE_EQ(c->cmo_account, 0);
  // A second segment of the list finds nothing left: its rule does not run.
  ALLOC_BLOCK *s2 = segment(nullptr, rule(PR_PAY_SEQUENTIAL, {{arg(3)}}), seg);
  ASSERT_EQ(trap([&] { pay_block_princ(c, 0, nullptr, s2); }), 0) << msg();
  EXPECT_DOUBLE_EQ(b3->pb_bal, 50);
}

TEST_F(Wtr, SectionsSelectTheirSegments) {
  char after[] = "AFTER_COLLAT", other[] = "AFTER_COLLAT", last[] = "LAST";
  struct Case {
    const char *own, *run;
    int want;
  } cases[] = {{nullptr, nullptr, 1}, {after, nullptr, 0}, {nullptr, after, 0}, {after, other, 1}, {after, last, 0}};
  for (const Case &k : cases) {
    ALLOC_BLOCK s{};
    s.ab_section_name = const_cast<char *>(k.own);
    EXPECT_EQ(cm_applicable_rule(c, k.run, &s), k.want) << (k.own ? k.own : "-") << " " << (k.run ? k.run : "-");
  }
  // A run with a name no segment carries pays nothing.
  PAYBLOCK *b = block(1, 100);
  funds(100, 100, 0);
  ALLOC_BLOCK *seg = segment(nullptr, rule(PR_PAY_SEQUENTIAL, {{arg(1)}}));
  ASSERT_EQ(trap([&] { pay_block_princ(c, 0, last, seg); }), 0) << msg();
  EXPECT_EQ(b->pb_bal, 100);
}

TEST_F(Wtr, ModeTwoKeepsTheCashItWasGiven) {
  PAYBLOCK *b = block(1, 100);
  funds(1000, 1000, 0);
  from_bv(30);
  c->cmo_curper = 1;
  // The FROM rule would allow the whole bond value; mode 2 ignores it.
  ALLOC_BLOCK *seg = segment(rule(PR_FROM_BOND_VALUE, {{num(100)}}), rule(PR_PAY_SEQUENTIAL, {{arg(1)}}));
  ASSERT_EQ(trap([&] { pay_block_princ(c, 2, nullptr, seg); }), 0) << msg();
  EXPECT_DOUBLE_EQ(b->pb_bal, 70);
}

TEST_F(Wtr, GuardsAndErrorsOfTheDispatcherLeaveTheFromStateAlone) {
  block(1, 100);
  struct Case {
    const char *what;
    int kw;
    char classrule;
    int first_code;
    const char *text;
  } cases[] = {
      {"RECOLLAT", PR_PAY_RECOLLAT, 0, 1, "not yet supported: pay method RECOLLAT"},
      {"CREDIT_ENHANCEMENT", PR_PAY_CREDIT_ENHANCEMENT, 0, 1, "not yet supported: pay method CREDIT_ENHANCEMENT"},
      {"REDUCE", 6, 0, 1, "Illegal CMO_PAY"},
      {"CLASS RATIO", PR_PAY_RATIO, 1, 1, "Can't use payrule with CLASS modifier (10)"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    funds(100, 100, 0);
    c->cmo_from_bv = 3;
    c->cmo_constrained = 4;
    PAY_RULE *r = rule(k.kw, {{arg(k.first_code), arg(1)}});
    r->pr_classrule = k.classrule;
    ALLOC_BLOCK *seg = segment(rule(PR_FROM_BOND_VALUE, {{num(50)}}), r);
    EXPECT_NE(trap([&] { pay_block_princ(c, 0, nullptr, seg); }), 0);
    EXPECT_THAT(msg(), HasSubstr(k.text));
    if (strstr(k.text, "not yet")) {
      EXPECT_EQ(c->cmo_from_bv, 3);
      EXPECT_EQ(c->cmo_constrained, 4);
    }
  }
  // Statements the driver does not run yet are refused before FROM runs.
  ALLOC_BLOCK *seg = segment(rule(PR_FROM_BOND_VALUE, {{num(50)}}), rule(PR_PAY_SEQUENTIAL, {{arg(1)}}));
  PAY_RULE when{};
  char label[] = "L2";
  const std::pair<const char *, std::function<void()>> parts[] = {
      {"WHEN", [&] { seg->ab_when = &when; }},
      {"CALCULATE", [&] { seg->ab_calc = &when; }},
      {"SUBJECT TO", [&] { seg->ab_subject = &when; }},
      {"GOTO", [&] { seg->ab_goto = label; }},
  };
  for (const auto &[text, set] : parts) {
    *seg = ALLOC_BLOCK{};
    seg->ab_from = rule(PR_FROM_BOND_VALUE, {{num(50)}});
    seg->ab_pay = rule(PR_PAY_SEQUENTIAL, {{arg(1)}});
    set();
    c->cmo_from_bv = 3;
    c->cmo_constrained = 4;
    EXPECT_NE(trap([&] { pay_block_princ(c, 0, nullptr, seg); }), 0);
    EXPECT_THAT(msg(), HasSubstr(std::string("not yet supported: ") + text));
    EXPECT_EQ(c->cmo_from_bv, 3);
    EXPECT_EQ(c->cmo_constrained, 4);
  }
}

TEST_F(Wtr, PassPaymentsAreResetByMainRulesAndNamedSections) {
  CLASS a{};
  CLASS *list[1] = {&a};
  char sect[] = "S";
  struct Case {
    int mode;
    char *section;
    bool reset;
  } cases[] = {{0, nullptr, false}, {0, sect, true}};
  for (const Case &k : cases) {
    a.class_has_pass_payment_amt = 1;
    a.class_pass_payment_amt[3] = 7;
    c->cmo_v_classes_have_pass_payment_amt = list;
    c->cmo_n_classes_have_pass_payment_amt = 1;
    ASSERT_EQ(trap([&] { pay_block_princ(c, k.mode, k.section, nullptr); }), 0) << msg();
    EXPECT_EQ(c->cmo_n_classes_have_pass_payment_amt, k.reset ? 0 : 1);
    EXPECT_EQ(a.class_pass_payment_amt[3], k.reset ? 0 : 7);
  }
  c->cmo_v_classes_have_pass_payment_amt = nullptr;
  c->cmo_n_classes_have_pass_payment_amt = 0;
}

}  // namespace

namespace {

TEST_F(Wtr, ClassFractionsAreClampedAndAnAccrualRuleCapsAClassSource) {
  CLASS a{};
  a.class_classno = 1;
  CLASS *v[2] = {nullptr, &a};
  c->cmo_vclasses = v;
  c->cmo_nclasses = 1;
  a.class_account = 80;
  funds(500, 300, 50);
  // 150% is a checking-level error; passed over, it counts as 100%.
  PAY_RULE *cls = rule(PR_FROM_CLASS, {{num(150), arg(1)}});
  cls->pr_line_num = 12;
  cm_get_cur_cmoerrp(c)->cmoerr_error_checking_level = 10;
  EXPECT_NE(trap([&] { cmo_from(c, segment(cls, nullptr)); }), 0);
  EXPECT_THAT(msg(), HasSubstr("bad from: class fraction arg (150.000000) at CDI line 12"));
  cm_get_cur_cmoerrp(c)->cmoerr_error_checking_level = 0;
  ASSERT_EQ(trap([&] { cmo_from(c, segment(cls, nullptr)); }), 0) << msg();
  EXPECT_DOUBLE_EQ(c->cmo_constrained, 80);
  // An ACCRUAL rule after it caps the total at the accrual and adds nothing.
  PAY_RULE *cls2 = rule(PR_FROM_CLASS, {{arg(1)}});
  cls2->pr_next = rule(PR_FROM_ACCRUAL, {{num(100)}});
  ASSERT_EQ(trap([&] { cmo_from(c, segment(cls2, nullptr)); }), 0) << msg();
  EXPECT_DOUBLE_EQ(c->cmo_from_accrual, 50);
  EXPECT_DOUBLE_EQ(c->cmo_constrained, 50);
  c->cmo_vclasses = nullptr;
  c->cmo_nclasses = 0;
}

TEST_F(Wtr, AnExchangeTrancheBlockIsFundedFromNowhereOnly) {
  PAYBLOCK *x = block(1, 100);
  x->pb_pseudo_type = 9;
  funds(500, 300, 0);
  from_bv(40);
  double left = -1;
  ASSERT_EQ(trap([&] { left = pay_one_block_prap(c, nullptr, nullptr, x, 60, PR_PW_PRINCIPAL); }), 0) << msg();
  EXPECT_DOUBLE_EQ(left, 20);
  EXPECT_DOUBLE_EQ(x->pb_bal, 60);
  EXPECT_DOUBLE_EQ(c->cmo_bv_amt, 300);  // no bond value left the deal
  EXPECT_DOUBLE_EQ(c->cmo_account, 500);
  EXPECT_DOUBLE_EQ(c->cmo_constrained, 0);
  EXPECT_EQ(c->cmo_from_nowhere, 0);
}

TEST_F(Wtr, APrincipalPaymentAboveTheCollarShareFailsTheCollarTest) {
  PAYBLOCK *b = block(1, 1e6);
  TRANCHE t{};
  t.t_origbal = 1e9;
  c->cmo_vtranches[1] = &t;
  c->cmo_ntranches = 1;
  int list[1] = {1};
  c->cmo_collars_blklist = list;
  c->cmo_collars_n_blklist = 1;
  c->cmo_collars_ith_tranche = 1;
  c->cmo_settleper = 0;
  c->cmo_curper = 2;  // m = 2: the share is 10
  struct Case {
    double pay;
    int failed;
  } cases[] = {{10, 0}, {10.5, 1}};
  for (const Case &k : cases) {
    c->cmo_collars_failed = 0;
    funds(100, 100, 0);
    from_bv(100);
    ASSERT_EQ(trap([&] { deduct_from_source(c, b, k.pay, k.pay, CM_SRC_PRINCIPAL, 0); }), 0) << msg();
    EXPECT_EQ(c->cmo_collars_failed, k.failed) << k.pay;
  }
  // Interest is not tested.
  c->cmo_collars_failed = 0;
  from_bv(100);
  ASSERT_EQ(trap([&] { deduct_from_source(c, b, 50, 50, CM_SRC_INTEREST, 0); }), 0) << msg();
  EXPECT_EQ(c->cmo_collars_failed, 0);
  c->cmo_collars_blklist = nullptr;
  c->cmo_collars_n_blklist = 0;
  c->cmo_vtranches[1] = nullptr;
  c->cmo_ntranches = 0;
}

std::string from_trace;
void capture_from(OCMO *, int for_inp, char *io_buff) {
  if (for_inp == 0)
    from_trace += io_buff;
  else
    io_buff[0] = 0;
}

TEST_F(Wtr, TheFromRuleAndThePaymentAreTraced) {
  PAYBLOCK *b = block(1, 1000);
  DBG_INFO *dbg = c->cmo_dbginfop;
  dbg->dbg_on = dbg->dbg_no_pause = 1;
  dbg->dbg_min_trper = -100;
  dbg->dbg_max_trper = 100;
  dbg->dbg_max_curdate = 99999999;
  c->cmo_dbg_io_fcn = capture_from;
  from_trace.clear();
  funds(400, 300, 0, 100);
  ALLOC_BLOCK *seg = segment(rule(PR_FROM_BOND_VALUE, {{num(50)}}), rule(PR_PAY_SEQUENTIAL, {{arg(1)}}));
  ASSERT_EQ(trap([&] { pay_block_princ(c, 0, nullptr, seg); }), 0) << msg();
  EXPECT_THAT(from_trace, HasSubstr("::::  FROM =>  BV=150.00; accrual=0.00; spread=0.00; CONSTRAINED=150.00\n"));
  EXPECT_THAT(from_trace, HasSubstr("Balance was   1000.00 (100.0000%)."));
  EXPECT_THAT(from_trace, HasSubstr("Paid    150.00 from    150.00,  Balance now    850.00 ( 85.0000%)."));
  EXPECT_THAT(from_trace, HasSubstr("!P!P  First principal payment to"));
  EXPECT_DOUBLE_EQ(b->pb_bal, 850);
  c->cmo_dbg_io_fcn = nullptr;
  dbg->dbg_on = 0;
}

}  // namespace

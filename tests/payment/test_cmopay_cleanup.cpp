// Clean-up of blocks left with small balances after a principal payment,
// and the check of the last shifting-interest split against the collateral.
#include <gmock/gmock.h>

#include <string>

#include "../deal/result_store_fixture.h"
#include "payment/cmodbg.h"
#include "payment/cmopay.h"
#include "payment/cmorule_codes.h"

using ::testing::HasSubstr;

namespace {

using dealtest::mk;

std::string traced;
void capture(OCMO *, int for_inp, char *io_buff) {
  if (for_inp == 0)
    traced += io_buff;
  else
    io_buff[0] = 0;
}

/* Group 0 and ground group 1; period 2 of a monthly deal; the rule being
   run may pay 50 from bond value. */
struct CleanupDeal {
  storetest::StoreDeal d;
  CMO *c = d.c;
  CMO__GROUP *g0, *g1;
  CleanupDeal() {
    c->cmo_vgroupp = mk<CMO__GROUP *>(c, 2);
    c->cmo_max_groupno = 1;
    g0 = c->cmo_vgroupp[0] = mk<CMO__GROUP>(c);
    g1 = c->cmo_vgroupp[1] = mk<CMO__GROUP>(c);
    g1->group_is_ground_group = 1;
    g1->group_vassoc_groups = mk<int>(c, 1);
    g1->group_vassoc_groups[0] = 1;
    g1->group_nassoc_groups = 1;
    c->cmo_curper = 2;
    c->cmo_collatper = 2;
    c->cmo_cur_paydate = 20240225;
    c->cmo_max_payrulemos = 1;
    c->cmo_subacct_pda_active = c->cmo_subacct_bv_active = c->cmo_subacct_accrual_active = -1;
    c->cmo_from_bv = c->cmo_constrained = 50;
  }
  PAYBLOCK *waiting(int no, double bal, int state = 1) {
    PAYBLOCK *b = d.block(no);
    b->pb_bal = bal;
    b->pb_orig_bal = 1000;
    b->pb_real = 1;
    b->pb_groupno = 1;
    b->pb_need_cleanup = (char)state;
    c->cmo_cleanup_n_blocks++;
    return b;
  }
  void funds(double account, double bv, double accrual) {
    c->cmo_account = account;
    c->cmo_bv_amt = bv;
    c->cmo_accrual_amt = accrual;
  }
  void trace_on() {
    DBG_INFO *dbg = c->cmo_dbginfop;
    dbg->dbg_on = 1;
    dbg->dbg_no_pause = 1;
    dbg->dbg_min_trper = -1000;
    dbg->dbg_max_trper = 1000;
    dbg->dbg_max_curdate = 99999999;
    c->cmo_dbg_io_fcn = capture;
    traced.clear();
  }
  std::string msg() const { return cm_get_cur_cmoerrp(c)->cmoerr_errbuff; }
};

struct Cleanup : ::testing::Test, CleanupDeal {};

// Bond value and accrual pay a block's small balance; at the end of the rules
// what they lack is borrowed, so the whole balance is offered.
TEST_F(Cleanup, BondValueOffersWhatItHasAndTheEndOfRulesBorrowsTheRest) {
  struct Case {
    const char *what;
    int borrow;
    double bv, accrual, bal;
    const char *offer;
    double taken, borrowed;
    int state;
  } cases[] = {
      {"end of rules", 1, 10, 5, 40, "Paid     40.00 from     40.00", 40, 25, 0},
      {"dispatcher", 0, 10, 5, 40, "Paid     15.00 from     15.00", 15, 0, 1},
      {"enough bond value", 0, 100, 0, 2, "Paid      2.00 from      2.00", 2, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    CleanupDeal t;
    PAYBLOCK *b = t.waiting(1, k.bal);
    t.funds(100, k.bv, k.accrual);
    t.trace_on();
    ASSERT_EQ(deal_trap(t.c, [&] { cm_cleanup_blocks_with_bv(t.c, k.borrow); }), 0) << t.msg();
    EXPECT_THAT(traced, HasSubstr("!!!!  CLEANUP  principal to Block 1 ;"));
    EXPECT_THAT(traced, HasSubstr(k.offer));
    EXPECT_DOUBLE_EQ(b->pb_bal, k.bal - k.taken);
    EXPECT_DOUBLE_EQ(b->pb_princpay, k.taken);
    EXPECT_DOUBLE_EQ(t.c->cmo_cleanup_borrowed_bv, k.borrowed);
    EXPECT_DOUBLE_EQ(t.c->cmo_account, 100 + k.borrowed - k.taken);
    EXPECT_DOUBLE_EQ(t.c->cmo_bv_amt + t.c->cmo_accrual_amt, k.bv + k.accrual + k.borrowed - k.taken);
    EXPECT_EQ(b->pb_need_cleanup, k.state);
    EXPECT_EQ(t.c->cmo_cleanup_n_blocks, k.state);
    // The rule's own sources lose what the clean-up took, the rest is restored.
    EXPECT_DOUBLE_EQ(t.c->cmo_from_bv, 50 - k.taken);
    EXPECT_DOUBLE_EQ(t.c->cmo_constrained, 50 - k.taken);
    EXPECT_EQ(t.c->cmo_from_nowhere, 0);
    EXPECT_EQ(t.c->cmo_subacct_bv_active, -1);
    t.c->cmo_dbg_io_fcn = nullptr;
  }
}

TEST_F(Cleanup, BondValueTakenBeyondTheRulesShareComesOutOfItsAccrual) {
  PAYBLOCK *b = waiting(1, 15);
  funds(100, 100, 0);
  c->cmo_from_bv = 10;
  c->cmo_from_accrual = 20;
  c->cmo_constrained = 30;
  ASSERT_EQ(deal_trap(c, [&] { cm_cleanup_blocks_with_bv(c, 0); }), 0) << msg();
  EXPECT_EQ(b->pb_bal, 0);
  EXPECT_DOUBLE_EQ(c->cmo_from_bv, 0);
  EXPECT_DOUBLE_EQ(c->cmo_from_accrual, 15);
  EXPECT_DOUBLE_EQ(c->cmo_constrained, 15);
}

TEST_F(Cleanup, AnExchangeBlockIsPaidFromOutsideTheDeal) {
  PAYBLOCK *x = waiting(1, 30);
  x->pb_pseudo_type = 9;
  funds(100, 5, 0);
  ASSERT_EQ(deal_trap(c, [&] { cm_cleanup_blocks_with_bv(c, 0); }), 0) << msg();
  EXPECT_EQ(x->pb_bal, 0);
  EXPECT_EQ(x->pb_princpay, 30);
  EXPECT_EQ(x->pb_need_cleanup, 0);
  EXPECT_DOUBLE_EQ(c->cmo_bv_amt, 5);
  EXPECT_DOUBLE_EQ(c->cmo_account, 100);
  EXPECT_DOUBLE_EQ(c->cmo_from_bv, 50) << "the rule's own sources are not reduced";
  EXPECT_DOUBLE_EQ(c->cmo_constrained, 50);
  EXPECT_EQ(c->cmo_from_nowhere, 0);
  EXPECT_DOUBLE_EQ(c->cmo_from_nowhere_amt, 0);
}

TEST_F(Cleanup, NothingIsCleanedWhenNotAllowedOrWithoutBondValue) {
  struct Case {
    const char *what;
    int disallow, indep, borrow;
    double bv;
  } cases[] = {
      {"clean-up disallowed", 1, 0, 1, 100},
      {"no bond value", 0, 0, 0, 0},
      {"independent groups", 0, 1, 0, 100},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    CleanupDeal t;
    PAYBLOCK *b = t.waiting(1, 2);
    t.funds(100, k.bv, 0);
    t.c->cmo_disallow_cleanup = k.disallow;
    t.c->cmo_deal_has_independent_groups = (char)k.indep;
    ASSERT_EQ(deal_trap(t.c, [&] { cm_cleanup_blocks_with_bv(t.c, k.borrow); }), 0) << t.msg();
    EXPECT_EQ(b->pb_bal, 2);
    EXPECT_EQ(b->pb_need_cleanup, 1);
    EXPECT_EQ(t.c->cmo_cleanup_n_blocks, 1);
  }
}

// State 2 waits for the collateral behind the block; only the end of the
// rules looks at it.
TEST_F(Cleanup, ABlockWaitingForItsCollateralIsCleanedOnceItIsPaidDown) {
  struct Case {
    int borrow, paid_down_per;
    double left;
    int state;
  } cases[] = {{1, 2, 0, 0}, {1, 3, 4, 2}, {0, 2, 4, 2}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.borrow << " " << k.paid_down_per);
    CleanupDeal t;
    PAYBLOCK *b = t.waiting(1, 4, 2);
    t.funds(0, 100, 0);
    t.g1->group_paid_down_collatper_for_tranches = k.paid_down_per;
    ASSERT_EQ(deal_trap(t.c, [&] { cm_cleanup_blocks_with_bv(t.c, k.borrow); }), 0) << t.msg();
    EXPECT_DOUBLE_EQ(b->pb_bal, k.left);
    EXPECT_EQ(b->pb_need_cleanup, k.state);
  }
}

// A block inside START_GROUP_RULES is paid from its group's principal, which
// the clean-up tops up to the balance.
TEST_F(Cleanup, AStartGroupBlockBorrowsItsGroupsPrincipal) {
  PAYBLOCK *b = waiting(1, 40);
  funds(100, 10, 5);
  c->cmo_deal_has_start_group_rules = 1;
  g1->group_start_group_rules_groupp = g1;
  g1->group_pda_amt = 10;
  ASSERT_EQ(deal_trap(c, [&] { cm_cleanup_blocks_with_bv(c, 1); }), 0) << msg();
  EXPECT_EQ(b->pb_bal, 0);
  EXPECT_DOUBLE_EQ(g1->group_cleanup_borrowed_pda, 30);
  EXPECT_DOUBLE_EQ(g1->group_pda_amt, 0) << "topped up to 40, then drawn";
  EXPECT_EQ(c->cmo_from_start_group_rules_groupp, nullptr) << "the rule's group comes back";
}

TEST_F(Cleanup, TestPayChangesNothing) {
  PAYBLOCK *b = waiting(1, 4);
  funds(100, 100, 0);
  PAY_RULE r{};
  test_pay(c, &r);
  EXPECT_EQ(b->pb_bal, 4);
  EXPECT_EQ(c->cmo_constrained, 50);
  EXPECT_EQ(c->cmo_account, 100);
}

// After each plain PAY rule the dispatcher cleans up the blocks the rule left
// under their tolerance, and checks the last shifting-interest split first.
TEST_F(Cleanup, TheDispatcherCleansUpAfterAPlainRule) {
  PAYBLOCK *b = waiting(1, 100, 0);
  c->cmo_cleanup_n_blocks = 0;
  b->pb_1stprincpay = 99999999;
  b->pb_cleanup_tol = 1;
  funds(200, 200, 0);
  c->cmo_from_bv = c->cmo_constrained = 99.6;
  c->cmo_shiftint_needs_checking = 1;
  PAY_RULE_ARG a{};
  a.pra_intval = 1;
  PAY_RULE_ARG *sect[1] = {&a};
  PAY_RULE r{};
  r.pr_funcnum = PR_PAY_SEQUENTIAL;
  r.pr_nargsects = 1;
  r.pr_argsects = sect;
  ALLOC_BLOCK seg{};
  seg.ab_pay = &r;
  ASSERT_EQ(deal_trap(c, [&] { cmo_pay(c, &seg, 1); }), 0) << msg();
  EXPECT_EQ(c->cmo_shiftint_needs_checking, 0);
  EXPECT_DOUBLE_EQ(b->pb_princpay, 100) << "99.60 by the rule, 0.40 by the clean-up";
  EXPECT_LT(b->pb_bal, 5e-4);
  EXPECT_EQ(b->pb_need_cleanup, 0);
  EXPECT_EQ(c->cmo_cleanup_n_blocks, 0);
  EXPECT_NEAR(c->cmo_bv_amt, 100, 1e-9);
}

// With a class tree the block's own class account pays the clean-up; the
// rule's FROM CLASS source gives up what it lost to it.
TEST_F(Cleanup, AClassTreePaysTheCleanUpFromTheBlocksClassAccount) {
  struct Case {
    const char *what;
    double account, bal;
    bool exchange, listed;
    int disallow;
    double taken;
    int state;
  } cases[] = {
      {"the balance is the smaller", 3, 2, false, false, 0, 2, 0},
      {"the account is the smaller", 1, 2, false, false, 0, 1, 1},
      {"an exchange block is offered nothing", 3, 2, true, false, 0, 0, 1},
      {"the rule's own class source loses it", 3, 2, false, true, 0, 2, 0},
      {"less than 5e-5 is nothing", 4e-5, 2, false, false, 0, 0, 1},
      {"no clean-up allowed", 3, 2, false, false, 1, 0, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    CleanupDeal t;
    PAYBLOCK *b = t.waiting(1, k.bal);
    if (k.exchange) {
      b->pb_real = 0;
      b->pb_pseudo_type = 9;
    }
    CLASS klass{};
    CLASS *cls = &klass;
    cls->class_classno = 1;
    cls->class_account = k.account;
    b->pb_classp = cls;
    t.c->cmo_vclasses = mk<CLASS *>(t.c, 2);
    t.c->cmo_vclasses[1] = cls;
    t.c->cmo_nclasses = 1;
    t.c->cmo_disallow_cleanup = (char)k.disallow;
    // The rule takes 50 from a class: this one or none the block knows.
    PAY_RULE_ARG pct{}, item{};
    pct.pra_dblval = 100;
    pct.pra_next = &item;
    item.pra_intval = k.listed ? 1 : 0;
    item.pra_dblval = 50;
    PAY_RULE_ARG *sect[1] = {&pct};
    PAY_RULE from{};
    from.pr_nargsects = 1;
    from.pr_argsects = sect;
    t.c->cmo_from_class_list = &from;
    t.c->cmo_from_class_list_amt = 50;
    t.c->cmo_has_payrule_payout_frac = 1;
    ASSERT_EQ(deal_trap(t.c, [&] { cm_cleanup_blocks_with_cash(t.c); }), 0) << t.msg();
    EXPECT_DOUBLE_EQ(b->pb_princpay, k.taken);
    EXPECT_DOUBLE_EQ(b->pb_bal, k.bal - k.taken);
    EXPECT_DOUBLE_EQ(cls->class_account, k.account - k.taken);
    EXPECT_EQ(b->pb_need_cleanup, k.state);
    EXPECT_EQ(t.c->cmo_cleanup_n_blocks, k.state);
    // The rule's sources are back, less what came out of its own class.
    const double lost = k.listed ? k.taken : 0;
    EXPECT_EQ(t.c->cmo_from_class_list, &from);
    EXPECT_DOUBLE_EQ(t.c->cmo_from_class_list_amt, 50 - lost);
    EXPECT_DOUBLE_EQ(t.c->cmo_constrained, 50 - lost);
    EXPECT_EQ(t.c->cmo_has_payrule_payout_frac, 1);
    t.c->cmo_from_class_list = nullptr;
  }
}

// A clean-up that ends in an error still hands the rule its class source back.
TEST_F(Cleanup, AFailedCashCleanUpRestoresTheRulesClassSource) {
  PAYBLOCK *b = waiting(1, 2);
  CLASS klass{};
  CLASS *cls = &klass;
  cls->class_classno = 7;  // no class of the deal has this number
  cls->class_account = 3;
  b->pb_classp = cls;
  PAY_RULE from{};
  c->cmo_from_class_list = &from;
  c->cmo_from_class_list_amt = 50;
  c->cmo_has_payrule_payout_frac = 1;
  EXPECT_NE(deal_trap(c, [&] { cm_cleanup_blocks_with_cash(c); }), 0);
  EXPECT_EQ(c->cmo_from_class_list, &from);
  EXPECT_DOUBLE_EQ(c->cmo_from_class_list_amt, 50);
  EXPECT_DOUBLE_EQ(c->cmo_constrained, 50);
  EXPECT_EQ(c->cmo_has_payrule_payout_frac, 1);
  EXPECT_DOUBLE_EQ(b->pb_bal, 2);
  c->cmo_from_class_list = nullptr;
}

// The dispatcher picks the clean-up by the deal's shape: a class tree pays
// from class accounts, a deal without one from bond value.
TEST_F(Cleanup, TheDispatcherCleansUpFromClassAccountsInAClassTree) {
  for (bool tree : {true, false}) {
    SCOPED_TRACE(tree);
    CleanupDeal t;
    PAYBLOCK *b = t.waiting(1, 2);
    CLASS klass{};
    CLASS *cls = &klass;
    cls->class_classno = 1;
    cls->class_account = 3;
    b->pb_classp = cls;
    t.c->cmo_vclasses = mk<CLASS *>(t.c, 2);
    t.c->cmo_vclasses[1] = cls;
    t.c->cmo_nclasses = 1;
    t.c->cmo_root_classp = tree ? cls : nullptr;
    t.funds(100, 100, 0);
    PAY_RULE r{};
    r.pr_funcnum = 26;  // TEST_PAY
    ALLOC_BLOCK seg{};
    seg.ab_pay = &r;
    ASSERT_EQ(deal_trap(t.c, [&] { cmo_pay(t.c, &seg, 1); }), 0) << t.msg();
    EXPECT_LT(b->pb_bal, 5e-4);
    EXPECT_DOUBLE_EQ(cls->class_account, tree ? 1 : 3);
    EXPECT_DOUBLE_EQ(t.c->cmo_bv_amt, tree ? 100 : 98);
    t.c->cmo_root_classp = nullptr;
  }
}

// At the end of the rules a deal without a class tree borrows the bond value
// that a waiting block lacks.
TEST_F(Cleanup, TheEndOfTheRulesBorrowsBondValueForAWaitingBlock) {
  PAYBLOCK *b = waiting(1, 40);
  funds(100, 10, 5);
  trace_on();
  ASSERT_EQ(deal_trap(c, [&] { fini_payrules(c); }), 0) << msg();
  EXPECT_THAT(traced, HasSubstr("Paid     40.00 from     40.00"));
  EXPECT_DOUBLE_EQ(b->pb_princpay, 40);
  EXPECT_DOUBLE_EQ(c->cmo_cleanup_borrowed_bv, 25);
  EXPECT_EQ(b->pb_need_cleanup, 0);
  EXPECT_EQ(c->cmo_cleanup_n_blocks, 0);
  EXPECT_EQ(c->cmo_final_cleanup, 0);
  c->cmo_dbg_io_fcn = nullptr;
}

// ---------------------------------------------------------------- allocation

/* The last shifting-interest split allocated `allocated` of the collateral's
   100 of scheduled principal. */
struct Allocation : Cleanup {
  Allocation() {
    double *sched = mk<double>(c, c->cmo_max_cf_vectsize + 21);
    sched[2] = 100;
    g0->group_mb.mb_vschedprincipal = sched;
    c->cmo_v_tolerance_defvals[1] = 0.05;
    c->cmo_deal_curbal = 1000;
    c->cmo_cmoerrp->cmoerr_error_checking_level = 10;
  }
  int check(double allocated) {
    c->cmo_shiftint_needs_checking = 1;
    c->cmo_shiftint_princtypes[0] = 1;
    c->cmo_shiftint_sums[0] = allocated;
    const int code = deal_trap(c, [&] { validate_senmezsub_settings(c, nullptr); });
    EXPECT_EQ(c->cmo_shiftint_needs_checking, 0);
    return code;
  }
};

TEST_F(Allocation, AnOverOrUnderAllocationBeyondTheToleranceIsReported) {
  struct Case {
    double allocated;
    const char *text;
  } cases[] = {
      {100.10, "Over allocation ($0.10) of SCHEDULED principal in month 20240225.\n"
               "Allocated $100.10, compared to $100.00 available"},
      {99.90, "Under allocation ($0.10) of SCHEDULED principal in month 20240225.\n"
              "Allocated $99.90, compared to $100.00 available"},
  };
  for (const Case &k : cases) {
    EXPECT_NE(check(k.allocated), 0) << k.allocated;
    EXPECT_THAT(msg(), HasSubstr(k.text));
  }
  EXPECT_EQ(check(100.04), 0) << "within the tolerance";
}

TEST_F(Allocation, SomeMismatchesAreNotReported) {
  c->cmo_deal_curbal = 100.1003;
  EXPECT_EQ(check(100.10), 0) << "the deal balance is all allocated";
  c->cmo_deal_curbal = 1000;
  c->cmo_shiftint_nocheck[0] = 1;
  EXPECT_EQ(check(100.10), 0) << "the rule asked not to check the type";
  c->cmo_shiftint_nocheck[0] = 0;
  c->cmo_to_ocmo_deal_paid_down_date = 20240225;
  EXPECT_EQ(check(100.10), 0) << "the caller paid the deal down";
  c->cmo_to_ocmo_deal_paid_down_date = 0;
  c->cmo_cmoerrp->cmoerr_error_checking_level = 9;
  EXPECT_EQ(check(100.10), 0) << "below level 10";
  c->cmo_cmoerrp->cmoerr_error_checking_level = 10;
  c->cmo_shiftint_princtypes[0] = 0;
  c->cmo_shiftint_needs_checking = 1;
  EXPECT_EQ(deal_trap(c, [&] { validate_senmezsub_settings(c, nullptr); }), 0) << "a type the rule did not split";
  EXPECT_EQ(c->cmo_shiftint_needs_checking, 0);
}

}  // namespace

// Accrual pays: ACCRUE of blocks, CLASS ACCRUE and RETURN_ACCRUAL, and how
// the dispatcher runs them when the segment has nothing to pay.
#include <gmock/gmock.h>

#include <string>

#include "payment/cmodbg.h"
#include "payment/cmopay.h"
#include "waterfall_fixture.h"

using ::testing::HasSubstr;

namespace {

using dealtest::mk;

struct Accrue : paytest::Wtr {
  // A class of the deal's class list, numbered no.
  CLASS *cls(int no, CLASS *up = nullptr) {
    if (!c->cmo_vclasses)
      c->cmo_vclasses = mk<CLASS *>(c, 8);
    CLASS *k = mk<CLASS>(c);
    k->class_classno = no;
    k->class_up = up;
    snprintf(k->class_name, sizeof k->class_name, "C%d", no);
    c->cmo_vclasses[no] = k;
    k->class_next = c->cmo_classes;  // the deal frees its class list
    c->cmo_classes = k;
    c->cmo_nclasses = std::max(c->cmo_nclasses, no);
    return k;
  }
  // An accrual block whose interest of the period is interest.
  PAYBLOCK *zbond(int no, double bal, double interest) {
    PAYBLOCK *b = block(no, bal);
    b->pb_intpay = interest;
    b->pb_coupon = 6;
    return b;
  }
};

TEST_F(Accrue, AccretionRaisesTheBalanceAndFreesTheInterestAsCash) {
  struct Case {
    const char *what;
    bool with_class, exchange;
    double account_gain, class_gain;
  } cases[] = {
      {"freed cash goes to the deal", false, false, 1000, 0},
      {"freed cash goes to the block's class", true, false, 0, 1000},
      {"an exchange tranche moves no cash", false, true, 0, 0},
      {"an exchange tranche of a class moves no cash", true, true, 0, 0},
  };
  int no = 0;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    PAYBLOCK *z = zbond(++no, 5000, 1000);
    CLASS *owner = k.with_class ? cls(no) : nullptr;
    z->pb_classp = owner;
    funds(200, 100, 0);
    c->cmo_constrained = 7;
    c->cmo_from_accrual = 0;
    ALLOC_BLOCK *seg = segment(nullptr, nullptr);
    seg->ab_pay_exchange_tr = k.exchange;
    ASSERT_EQ(trap([&] { cmo_accrue(c, seg, rule(PR_PAY_ACCRUE, {{arg(no)}})); }), 0) << msg();
    EXPECT_DOUBLE_EQ(z->pb_bal, 6000);
    EXPECT_DOUBLE_EQ(z->pb_princpay, -1000);
    EXPECT_DOUBLE_EQ(z->pb_accrual, 1000);
    EXPECT_DOUBLE_EQ(z->pb_accrual_negam, -1000);
    EXPECT_DOUBLE_EQ(c->cmo_accrual_amt, 1000);
    EXPECT_DOUBLE_EQ(c->cmo_constrained, 1007);
    EXPECT_DOUBLE_EQ(c->cmo_account, 200 + k.account_gain);
    EXPECT_DOUBLE_EQ(c->cmo_from_accrual, k.with_class ? 0 : 1000);
    if (owner) {
      EXPECT_DOUBLE_EQ(owner->class_account, k.class_gain);
    }
    // What was accreted once is not accreted again.
    ASSERT_EQ(trap([&] { cmo_accrue(c, seg, rule(PR_PAY_ACCRUE, {{arg(no)}})); }), 0) << msg();
    EXPECT_DOUBLE_EQ(z->pb_bal, 6000);
  }
}

TEST_F(Accrue, MaxAndByLimitTheAccretionFromBlockToBlock) {
  struct Case {
    const char *what;
    double by, max, bal1, bal2;
    double acc1, acc2;
  } cases[] = {
      {"MAX below the first balance ends the rule", 0, 900, 1000, 100, 0, 0},
      {"MAX cuts each block to its room", 0, 1200, 1000, 1150, 200, 50},
      {"a BY cut holds for the next block", 500, 1200, 1000, 900, 200, 200},
      {"and the next block may cut it further", 500, 1200, 1000, 1100, 200, 100},
      {"BY without MAX accretes each block in full", 500, 0, 1000, 900, 500, 500},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    PAYBLOCK *b1 = zbond(1, k.bal1, 1000), *b2 = zbond(2, k.bal2, 1000);
    std::vector<PAY_RULE_ARG *> items;
    if (k.by > 0) {
      items.push_back(arg(PR_ARG_BY));
      items.push_back(num(k.by));
    }
    if (k.max > 0) {
      items.push_back(arg(PR_ARG_MAX));
      items.push_back(num(k.max));
    }
    items.push_back(arg(1));
    items.push_back(arg(2));
    funds(0, 0, 0);
    c->cmo_constrained = 0;
    PAY_RULE *r = rule(PR_PAY_ACCRUE, {items});
    ASSERT_EQ(trap([&] { cmo_accrue(c, nullptr, r); }), 0) << msg();
    EXPECT_DOUBLE_EQ(b1->pb_accrual, k.acc1);
    EXPECT_DOUBLE_EQ(b2->pb_accrual, k.acc2);
    EXPECT_DOUBLE_EQ(b2->pb_bal, k.bal2 + k.acc2);
    EXPECT_DOUBLE_EQ(c->cmo_constrained, k.acc1 + k.acc2);
  }
}

TEST_F(Accrue, AtSetsTheRateAndAccretesTheInterestAtIt) {
  PAYBLOCK *z = zbond(1, 12000, 0);
  INTRATE rate{};
  rate.ir_rate = 4;
  z->pb_cur_intratep = &rate;
  z->pb_ndays_accrue_int = 30;
  funds(0, 0, 0);
  c->cmo_constrained = 0;
  // Final-period rates are kept for runs on historical collateral.
  c->cmo_with_historical_collat = 1;
  c->cmo_curper = c->cmo_lastper;
  PAY_RULE *r = rule(PR_PAY_ACCRUE, {{arg(PR_ARG_AT), num(6), arg(1)}});
  ASSERT_EQ(trap([&] { cmo_accrue(c, nullptr, r); }), 0) << msg();
  EXPECT_EQ(rate.ir_rate, 6);
  EXPECT_DOUBLE_EQ(z->pb_accrual, 30 * 6 * 12000 / 36000.0);
  EXPECT_EQ(z->pb_final_hist_accrual_rate, 6);
  c->cmo_with_historical_collat = 0;
}

TEST_F(Accrue, WithAFromClassRuleTheNamedClassReceivesTheCash) {
  CLASS *parent = cls(1), *own = cls(2, parent);
  PAYBLOCK *z = zbond(1, 5000, 300);
  z->pb_classp = own;
  // The class stands after a sub-account and a percentage.
  c->cmo_from_class_list = rule(PR_FROM_CLASS, {{arg(PR_VAR_FIRST), num(50), arg(1)}});
  funds(0, 0, 0);
  ASSERT_EQ(trap([&] { cmo_accrue(c, nullptr, rule(PR_PAY_ACCRUE, {{arg(1)}})); }), 0) << msg();
  EXPECT_DOUBLE_EQ(parent->class_account, 300);
  EXPECT_DOUBLE_EQ(own->class_account, 0);
  c->cmo_from_class_list = nullptr;
}

TEST_F(Accrue, ClassAccrualHandsCashAlreadyPaidBackToThePayingClass) {
  struct Case {
    const char *what;
    bool from_parent;
    double paid_before;
    double own_account, parent_account, intpay, int_topay;
  } cases[] = {
      // 300 of 1,000 paid in cash, 250 of it still in the class's account.
      {"FROM CLASS names the parent", true, 300, 0, 250, 1050, -50},
      {"the class pays itself", false, 300, 250, 0, 1050, -50},
      {"nothing paid in cash yet", true, 0, 250, 0, 1000, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    CLASS *parent = cls(1), *own = cls(2, parent);
    own->class_intpay = k.paid_before;
    own->class_int_topay = 1000 - k.paid_before;
    own->class_account = 250;
    own->class_curbal = 4000;
    c->cmo_from_class_list = k.from_parent ? rule(PR_FROM_CLASS, {{arg(1)}}) : nullptr;
    PAY_RULE *r = rule(PR_PAY_ACCRUE, {{arg(2)}});
    r->pr_classrule = 1;
    ASSERT_EQ(trap([&] { class_accrue_pay(c, r); }), 0) << msg();
    EXPECT_DOUBLE_EQ(own->class_curbal, 5000);
    EXPECT_DOUBLE_EQ(own->class_princpay, -1000);
    EXPECT_DOUBLE_EQ(own->class_accrual, 1000);
    EXPECT_DOUBLE_EQ(own->class_intpay, k.intpay);
    EXPECT_DOUBLE_EQ(own->class_int_topay, k.int_topay);
    EXPECT_DOUBLE_EQ(own->class_account, k.own_account);
    EXPECT_DOUBLE_EQ(parent->class_account, k.parent_account);
  }
  c->cmo_from_class_list = nullptr;
}

TEST_F(Accrue, ReturnedAccrualIsSharedByTheBlocksAccretions) {
  struct Case {
    const char *what;
    bool as_interest, from_rule;
    double payout, accrual_avail, segment_avail;
    double part1, part2;
  } cases[] = {
      {"as principal", false, false, 0, 400, 200, 150, 50},
      {"as interest", true, false, 0, 400, 200, 150, 50},
      {"limited by the accrual available", false, false, 0, 100, 200, 75, 25},
      {"under a payout percentage", false, false, 0.5, 400, 200, 75, 25},
      {"taken through the sources of a FROM rule", false, true, 0, 400, 200, 150, 50},
      {"no accrual available", false, false, 0, 0.00004, 200, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    PAYBLOCK *b1 = block(1, 1000), *b2 = block(2, 1000);
    b1->pb_accrual = 300;
    b2->pb_accrual = 100;
    funds(1000, 0, k.accrual_avail);
    c->cmo_has_payrule_payout_frac = k.payout > 0;
    c->cmo_payrule_payout_frac = k.payout;
    c->cmo_constrained = k.segment_avail;
    c->cmo_from_accrual = k.segment_avail;
    c->cmo_from_bv = c->cmo_from_spread = c->cmo_from_cash = 0;
    std::vector<PAY_RULE_ARG *> items;
    if (k.as_interest)
      items.push_back(arg(PR_ARG_INTEREST));
    items.push_back(arg(1));
    items.push_back(arg(2));
    ALLOC_BLOCK *seg = segment(k.from_rule ? rule(PR_FROM_ACCRUAL, {{num(100)}}) : nullptr, nullptr);
    PAY_RULE *r = rule(3, {items});
    ASSERT_EQ(trap([&] { cmo_return_accrual(c, seg, r); }), 0) << msg();
    const double R = k.part1 + k.part2;
    EXPECT_NEAR(b1->pb_accrual, 300 - k.part1, 1e-9);
    EXPECT_NEAR(b2->pb_accrual, 100 - k.part2, 1e-9);
    EXPECT_NEAR(b1->pb_accrual_negam, k.part1, 1e-9);
    EXPECT_NEAR(b1->pb_bal, k.as_interest ? 1000 : 1000 - k.part1, 1e-9);
    EXPECT_NEAR(b2->pb_princpay, k.as_interest ? 0 : k.part2, 1e-9);
    EXPECT_NEAR(b2->pb_intpay, k.as_interest ? k.part2 : 0, 1e-9);
    if (R > 0) {
      EXPECT_NEAR(c->cmo_accrual_amt, k.accrual_avail - R, 1e-9);
      EXPECT_NEAR(c->cmo_account, 1000 - R, 1e-9);
      EXPECT_NEAR(c->cmo_constrained, k.segment_avail - R, 1e-9);
    }
  }
  c->cmo_has_payrule_payout_frac = 0;
}

TEST_F(Accrue, ReturnedAccrualLowersTheSegmentGroupsPda) {
  c->cmo_vgroupp = mk<CMO__GROUP *>(c, 2);
  c->cmo_vgroupp[0] = mk<CMO__GROUP>(c);
  CMO__GROUP *g1 = c->cmo_vgroupp[1] = mk<CMO__GROUP>(c);
  c->cmo_max_groupno = 1;
  g1->group_pda_amt = 500;
  PAYBLOCK *b = block(1, 1000);
  b->pb_accrual = 80;
  funds(1000, 0, 400);
  c->cmo_constrained = 200;
  ALLOC_BLOCK *seg = segment(nullptr, nullptr);
  seg->ab_groupno = 1;
  ASSERT_EQ(trap([&] { cmo_return_accrual(c, seg, rule(3, {{arg(1)}})); }), 0) << msg();
  EXPECT_DOUBLE_EQ(g1->group_pda_amt, 420);
  EXPECT_DOUBLE_EQ(b->pb_bal, 920);
  // A segment of a group the deal does not have is an error.
  seg->ab_groupno = 2;
  b->pb_accrual = 80;
  EXPECT_NE(trap([&] { cmo_return_accrual(c, seg, rule(3, {{arg(1)}})); }), 0);
}

TEST_F(Accrue, WithNothingToPayAccrueStillRunsAndFundsTheRulesAfterIt) {
  PAYBLOCK *a = block(1, 5000);
  PAYBLOCK *z = zbond(2, 5000, 1000);
  funds(0, 0, 0);
  // Nothing available: the first SEQUENTIAL does not run, ACCRUE does, and
  // the SEQUENTIAL after it pays the interest it freed.
  PAY_RULE *first = rule(PR_PAY_SEQUENTIAL, {{arg(1)}});
  PAY_RULE *accrue = rule(PR_PAY_ACCRUE, {{arg(2)}});
  PAY_RULE *after = rule(PR_PAY_SEQUENTIAL, {{arg(1)}});
  ALLOC_BLOCK *seg = segment(nullptr, chain({first, accrue, after}));
  ASSERT_EQ(trap([&] { pay_block_princ(c, 0, nullptr, seg); }), 0) << msg();
  EXPECT_DOUBLE_EQ(z->pb_bal, 6000);
  EXPECT_DOUBLE_EQ(a->pb_bal, 4000);
  EXPECT_DOUBLE_EQ(c->cmo_accrual_amt, 0);
  EXPECT_DOUBLE_EQ(c->cmo_account, 0);
  EXPECT_DOUBLE_EQ(c->cmo_constrained, 0);
}

std::string trace;
void capture(OCMO *, int for_inp, char *io_buff) {
  if (for_inp == 0)
    trace += io_buff;
  else
    io_buff[0] = 0;
}

TEST_F(Accrue, AccretionAndItsReturnAreTraced) {
  PAYBLOCK *z = zbond(1, 4000, 1000);
  z->pb_orig_bal = 8000;
  DBG_INFO *dbg = c->cmo_dbginfop;
  dbg->dbg_on = dbg->dbg_no_pause = 1;
  dbg->dbg_min_trper = -100;
  dbg->dbg_max_trper = 100;
  dbg->dbg_max_curdate = 99999999;
  c->cmo_dbg_io_fcn = capture;
  trace.clear();
  funds(0, 30, 0, 5);
  c->cmo_constrained = 0;
  ASSERT_EQ(trap([&] { cmo_accrue(c, nullptr, rule(PR_PAY_ACCRUE, {{arg(1)}})); }), 0) << msg();
  EXPECT_THAT(trace, HasSubstr("!:!:  NEGAM ACCRUAL to "));
  EXPECT_THAT(trace, HasSubstr("Balance was      4000 ( 50.0000%).\n!:!:  Princ pmt=    -1000         Balance now "
                               "     5000 ( 62.5000%).\n!:!:  Remaining:  PDA=1030; BV=30; accrual=1000; spread=5\n"));
  trace.clear();
  c->cmo_constrained = 400;
  ASSERT_EQ(trap([&] { cmo_return_accrual(c, nullptr, rule(3, {{arg(PR_ARG_INTEREST), arg(1)}})); }), 0) << msg();
  EXPECT_EQ(trace, "!|!|  RETURN ACCRUAL from blocks,  Returned= $400 as interest\n!|!|  Remaining:  PDA=630; BV=30; "
                   "accrual=600; spread=5\n");
  c->cmo_dbg_io_fcn = nullptr;
  dbg->dbg_on = 0;
}

}  // namespace

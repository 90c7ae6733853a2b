// End of the main rules: class accounts back to the deal's account and their
// checks, the surplus, IRR trackers and the debt-service record lines.
#include <gmock/gmock.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../deal/result_store_fixture.h"
#include "payment/cmopay.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using dealtest::mk;

struct Fini : ::testing::Test {
  storetest::StoreDeal s;
  CMO *c = s.c;
  PAYBLOCK *resid = nullptr;
  CMO__GROUP *g0 = nullptr;

  void SetUp() override {
    c->cmo_mode = 0;
    c->cmo_curper = 1;
    c->cmo_cur_paydate = 20240125;
    c->cmo_accept_extended_index_list = 1;
    if (c->cmo_max_cf_vectsize <= 0)
      c->cmo_max_cf_vectsize = 40;
    c->cmo_vgroupp = mk<CMO__GROUP *>(c, 1);
    g0 = c->cmo_vgroupp[0] = mk<CMO__GROUP>(c);
    c->cmo_max_groupno = 0;
    g0->group_mb.mb_vbalance = mk<double>(c, (int)c->cmo_max_cf_vectsize + 21);
    resid = s.block(1);
    s.tranche(1, {resid});
  }
  void level(int n) { c->cmo_cmoerrp->cmoerr_error_checking_level = n; }
  std::string msg() const { return c->cmo_cmoerrp->cmoerr_errbuff; }

  // A class of the deal's list over the given subclasses.
  CLASS *klass(const char *name, std::vector<CLASS *> subs = {}) {
    CLASS *k = mk<CLASS>(c);
    snprintf(k->class_name, sizeof k->class_name, "%s", name);
    k->class_classno = ++c->cmo_nclasses;
    if (!subs.empty()) {
      k->class_nsubclasses = (int)subs.size();
      k->class_vsubclasses = mk<CLASS *>(c, (int)subs.size());
      for (size_t i = 0; i < subs.size(); i++) {
        k->class_vsubclasses[i] = subs[i];
        subs[i]->class_up = k;
      }
    }
    CLASS **end = &c->cmo_classes;
    while (*end)
      end = &(*end)->class_next;
    *end = k;
    return k;
  }
  // A leaf class of one block of the given number.
  CLASS *leaf(const char *name, int blockno) {
    CLASS *k = klass(name);
    PAYBLOCK *b = s.block(blockno);
    b->pb_real = 1;
    b->pb_classp = k;
    k->class_nblocks = 1;
    k->class_vblocks = mk<PAYBLOCK *>(c, 1);
    k->class_vblocks[0] = b;
    return k;
  }
  int fini() { return deal_trap(c, [&] { fini_payrules(c); }); }
  int surplus() { return deal_trap(c, [&] { cm_pay_1per_surplus(c); }); }
};

TEST_F(Fini, CashLeftInAClassGoesBackToTheAccountAndIsReportedAboveTheLimit) {
  struct Case {
    const char *what;
    bool in_root;  // the cash sits in the root class itself, else in its child
    const char *root_name;
    double x;
    int app_spec, checking;
    long paid_down_date;
    bool reported;
  } cases[] = {
      {"499 is silent", false, "R", 499, 0, 10, 0, false},
      {"501 is reported", false, "R", 501, 0, 10, 0, true},
      {"below checking level 10", false, "R", 501, 0, 9, 0, false},
      {"application 12 needs 1001", false, "R", 999, 12, 10, 0, false},
      {"application 12 at 1001", false, "R", 1001, 12, 10, 0, true},
      {"a class named ROOT", true, "ROOT", 501, 0, 10, 0, false},
      {"the root by another name", true, "R", 501, 0, 10, 0, true},
      {"deal paid down for the interface", false, "R", 501, 0, 10, 20240125, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    cm_free_classes(c, &c->cmo_classes);
    CLASS *b = klass("B", {klass("L")});  // leaves pay their accounts to their blocks
    CLASS *root = klass(k.root_name, {b});
    c->cmo_root_classp = root;
    (k.in_root ? root : b)->class_account = k.x;
    c->cmo_orvel_app_spec = (char)k.app_spec;
    c->cmo_to_ocmo_deal_paid_down_date = k.paid_down_date;
    c->cmo_account = 0;
    resid->pb_intpay = 0;
    level(k.checking);
    const int code = fini();
    EXPECT_EQ(code != 0, k.reported) << msg();
    if (k.reported) {
      char want[200];
      snprintf(want, sizeof want, "FINI_PAYRULES: deal %s. $%.2f remains undistributed in class %s at the end of payrules.",
               c->cmo_dealname, k.x, k.in_root ? k.root_name : "B");
      EXPECT_THAT(msg(), HasSubstr(want));
      continue;
    }
    EXPECT_EQ(root->class_account, 0);
    EXPECT_EQ(b->class_account, 0);
    // The root's own cash is not bond value; a child's is.
    EXPECT_DOUBLE_EQ(c->cmo_bv_amt, k.in_root ? 0 : k.x);
    // Released as surplus to the residual tranche's block.
    EXPECT_DOUBLE_EQ(resid->pb_intpay, k.x);
    EXPECT_EQ(c->cmo_account, 0);
  }
}

TEST_F(Fini, ExchangeClassCashIsDroppedAndReportedAtLevelTen) {
  for (int checking : {9, 10}) {
    SCOPED_TRACE(checking);
    cm_free_classes(c, &c->cmo_classes);
    CLASS *y = klass("Y", {leaf("L", 2)});
    CLASS *x = klass("X", {y});
    x->class_combineclass_macrtype = 1;
    c->cmo_root_classp = klass("R", {x});
    y->class_account = 300;  // below the exchange class, in a class of its tree
    c->cmo_account = 0;
    resid->pb_intpay = 0;
    level(checking);
    const int code = fini();
    EXPECT_EQ(y->class_account, 0);
    if (checking == 10) {
      EXPECT_NE(code, 0);
      EXPECT_THAT(msg(), HasSubstr("EXCHANGE class \"Y\" has 300.00 cash left"));
    } else {
      ASSERT_EQ(code, 0) << msg();
      EXPECT_EQ(c->cmo_account, 0);
      EXPECT_EQ(resid->pb_intpay, 0);
      EXPECT_EQ(c->cmo_bv_amt, 0);
    }
  }
}

// Only leaf classes pay their blocks at the end of the rules; a class with
// subclasses keeps its cash for the deal's account.
TEST_F(Fini, CashInALeafClassGoesToItsBlocksFirst) {
  struct Case {
    const char *what;
    int distrib;
    double leaf_account, parent_account;
    double intpay, surplus;
  } cases[] = {
      {"the leaf pays its block", 1, 10, 0, 10, 0},
      {"what the block does not expect is surplus", 1, 40, 0, 30, 10},
      {"SUBORD pays in full too", 2, 40, 0, 30, 10},
      {"a RULES leaf leaves its cash", 3, 10, 0, 0, 10},
      {"a parent's cash goes back to the account", 1, 0, 20, 0, 20},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    cm_free_classes(c, &c->cmo_classes);
    CLASS *l = leaf("L", 2);
    PAYBLOCK *b = l->class_vblocks[0];
    b->pb_bal = 0;
    b->pb_int_topay = 30;
    b->pb_intpay = 0;
    b->pb_1stprincpay = 99999999;
    l->class_distrib_type = (char)k.distrib;
    l->class_account = k.leaf_account;
    CLASS *p = klass("P", {l});
    p->class_distrib_type = 2;
    p->class_account = k.parent_account;
    c->cmo_root_classp = klass("R", {p});
    c->cmo_account = 0;
    resid->pb_intpay = 0;
    level(0);
    ASSERT_EQ(fini(), 0) << msg();
    EXPECT_DOUBLE_EQ(b->pb_intpay, k.intpay);
    EXPECT_DOUBLE_EQ(resid->pb_intpay, k.surplus);
    EXPECT_EQ(l->class_account, 0);
    EXPECT_EQ(p->class_account, 0);
    EXPECT_EQ(c->cmo_account, 0);
  }
}

TEST_F(Fini, CashLeftAfterTheRulesCleansUpABlockThatPays) {
  struct Case {
    const char *what;
    int disallow, checking;
    const char *text;  // the report, or none
    double paid;       // principal the clean-up pays
  } cases[] = {
      {"paid, unchecked", 0, 9, nullptr, 600},
      {"paid and reported", 0, 10, "FINI_PAYRULES: cleanup of $600.00 for ", 0},
      {"refused silently", 1, 10, nullptr, 0},
      {"refused with a message", 2, 10, "FINI_PAYRULES: cleanup of $600.00 for ", 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    cm_free_classes(c, &c->cmo_classes);
    CLASS *l = leaf("L", 2);
    PAYBLOCK *b = l->class_vblocks[0];
    b->pb_bal = b->pb_orig_bal = 1000;
    CLASS *mid = klass("M", {l});
    c->cmo_root_classp = klass("R", {mid});
    mid->class_account = 600;  // bond value the rules did not pay out
    c->cmo_account = 0;
    c->cmo_disallow_cleanup = k.disallow;
    c->cmo_orvel_app_spec = 12;  // 600 left in a class is not yet worth a report
    resid->pb_intpay = 0;
    level(k.checking);
    const int code = fini();
    EXPECT_EQ(code != 0, k.text != nullptr) << msg();
    if (k.text) {
      EXPECT_THAT(msg(), HasSubstr(k.text));
      EXPECT_THAT(msg(), HasSubstr(k.disallow == 2 ? "would occur at end of payrule on 20240125"
                                                   : "occurs at end of payrule on 20240125"));
      continue;
    }
    EXPECT_DOUBLE_EQ(b->pb_princpay, k.paid);
    EXPECT_DOUBLE_EQ(b->pb_bal, 1000 - k.paid);
    // what the clean-up does not take is surplus
    EXPECT_DOUBLE_EQ(resid->pb_intpay, 600 - k.paid);
    EXPECT_EQ(c->cmo_account, 0);
  }
}

// Blocks whose coupon the rules did not pay are reported when the rules are
// meant to pay coupons explicitly.
TEST_F(Fini, AnUnpaidCouponIsReportedWhenTheRulesPayCoupons) {
  struct Case {
    const char *what;
    char pay_coupon_rules, has_pay_coupon, no_support_coupon;
    double int_topay, bal;
    int checking, mode;
    bool reported;
  } cases[] = {
      {"left unpaid", 1, 0, 0, 5, 100, 10, 0, true},
      {"the rules do not pay coupons", 0, 0, 0, 5, 100, 10, 0, false},
      {"a COUPON rule paid it this period", 1, 1, 0, 5, 100, 10, 0, false},
      {"at the tolerance", 1, 0, 0, 1, 100, 10, 0, false},
      {"no support coupon", 1, 0, 1, 5, 100, 10, 0, false},
      {"paid down", 1, 0, 0, 5, 4e-4, 10, 0, false},
      {"below checking level 10", 1, 0, 0, 5, 100, 9, 0, false},
      {"another run mode", 1, 0, 0, 5, 100, 10, 2, false},
  };
  PAYBLOCK *b = s.block(2);
  b->pb_real = 1;
  c->cmo_v_tolerance_defvals[4] = 1;  // TOLERANCE INTEREST
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    c->cmo_rules_pay_coupon = k.pay_coupon_rules;
    b->pb_has_pay_coupon = k.has_pay_coupon;
    b->pb_no_support_coupon = k.no_support_coupon;
    b->pb_int_topay = k.int_topay;
    b->pb_bal = k.bal;
    c->cmo_mode = (char)k.mode;
    c->cmo_account = 0;
    level(k.checking);
    const int code = fini();
    EXPECT_EQ(code != 0, k.reported) << msg();
    if (k.reported) {
      EXPECT_THAT(msg(), HasSubstr(" missing \"pay: COUPON\", or insufficient $ 5.00 to pay such coupon. "
                                   "TOLERANCE INTEREST $ 1.00"));
    }
  }
  c->cmo_rules_pay_coupon = 0;
  c->cmo_mode = 0;
}

// A block that paid unscheduled principal between its interest dates is
// owed interest on its balance at the start of the period.
TEST_F(Fini, InterestOnTheStartBalanceOfABlockPaidBetweenInterestDates) {
  struct Case {
    const char *what;
    long last_paid;
    double princpay, intpay;
    char mbspool;
    int checking;
    double intpay_after, surplus;
    const char *text;
  } cases[] = {
      {"paid as accrued", 20231225, 20000, 600, 0, 10, 600, 1000, nullptr},
      {"nothing paid: the account pays it", 20231225, 20000, 0, 0, 9, 600, 400, nullptr},
      {"paid short", 20231225, 20000, 300, 0, 10, 0, 0,
       "paid $20000.00 unscheduled princ, but $300.00 interest paid in payrule != $600.00 interest accrued"},
      {"paid short in a pool", 20231225, 20000, 300, 6, 10, 300, 1000, nullptr},
      {"interest paid earlier this month", 20240110, 20000, 0, 0, 10, 0, 1000, nullptr},
      {"no principal paid", 20231225, 0, 0, 0, 10, 0, 1000, nullptr},
  };
  PAYBLOCK *b = s.block(2);
  b->pb_real = 1;
  b->pb_coupon = 6;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    b->pb_bal = 100000;
    b->pb_bal_prev = 120000;
    b->pb_prev_intpay_date = k.last_paid;
    b->pb_princpay = k.princpay;
    b->pb_intpay = k.intpay;
    b->pb_int_topay = 0;
    c->cmo_is_mbspool = k.mbspool;
    c->cmo_account = 1000;
    resid->pb_intpay = 0;
    level(k.checking);
    const int code = fini();
    EXPECT_EQ(code != 0, k.text != nullptr) << msg();
    if (k.text) {
      EXPECT_THAT(msg(), HasSubstr(k.text));
      continue;
    }
    EXPECT_NEAR(b->pb_intpay, k.intpay_after, 1e-9);
    EXPECT_DOUBLE_EQ(b->pb_bal, 100000);
    EXPECT_NEAR(resid->pb_intpay, k.surplus, 1e-9);
  }
  c->cmo_is_mbspool = 0;
}

TEST_F(Fini, SwapDealSkipsTheCashWorkButBooksItsIrrTrackers) {
  IRR *irr = mk<IRR>(c);
  PAYBLOCK *p = &irr->irr_pseudo_block;
  p->pb_bal = 1000;
  p->pb_cdi_stages.pbs_paymos = 1;
  p->pb_cdi_stages.pbs_paymos_anchor_per = 1;
  PAYBLOCK *a = s.block(2);
  a->pb_princpay = 40;
  irr->irr_nassoc_blkp = 1;
  irr->irr_vassoc_blkp[0] = a;
  irr->irr_compound = 1;
  c->cmo_irr_list = irr;
  c->cmo_is_swap_deal = 1;
  c->cmo_account = 100;
  c->cmo_constrained = 7;
  ASSERT_EQ(fini(), 0) << msg();
  EXPECT_EQ(c->cmo_constrained, 0);
  EXPECT_EQ(c->cmo_account, 100);
  EXPECT_EQ(resid->pb_intpay, 0);
  EXPECT_DOUBLE_EQ(p->pb_bal, 960);
}

TEST_F(Fini, SurplusIsReleasedHeldOrDropped) {
  struct Case {
    const char *what;
    double account;
    int curper;
    char at_paydown;
    double coll_bal;
    char auto_surplus_off;
    double rounding;
    double account_after, booked;
  } cases[] = {
      {"released before the last period", 250, 5, 0, 1000, 0, 0, 0, 250},
      {"held until the collateral pays down", 250, 5, 1, 1000, 0, 0, 250, 0},
      {"released once it has", 250, 5, 1, 0, 0, 0, 0, 250},
      {"the rules keep it", 250, 5, 0, 1000, 1, 0, 250, 0},
      {"always released in the last period", 250, 30, 1, 1000, 1, 0, 0, 250},
      {"0.00004 counts as nothing", 0.00004, 5, 0, 1000, 0, 0, 0, 0},
      {"below the cash rounding, dropped", 0.5, 5, 0, 1000, 0, 1, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    c->cmo_account = k.account;
    c->cmo_curper = k.curper;
    c->cmo_collatper = k.curper;
    c->cmo_surplus_at_deal_paydown = k.at_paydown;
    g0->group_mb.mb_vbalance[k.curper] = k.coll_bal;
    c->cmo_payrule_controls[0] = k.auto_surplus_off;
    c->cmo_v_tolerance_defvals[9] = k.rounding;
    resid->pb_intpay = 0;
    ASSERT_EQ(surplus(), 0) << msg();
    EXPECT_DOUBLE_EQ(c->cmo_account, k.account_after);
    EXPECT_DOUBLE_EQ(resid->pb_intpay, k.booked);
  }
}

TEST_F(Fini, ANegativeResidualIsZeroedAndReportedForAgencyResiduals) {
  CLASS *root = klass("R");
  c->cmo_root_classp = root;
  c->cmo_deal_category = 0;
  c->cmo_r_is_residual = 1;
  c->cmo_xinfo.xi_deal_effective_date = 0;
  c->cmo_deal_settle_date = 20240115;
  struct Case {
    double r;
    int checking;
    bool reported;
  } cases[] = {{-50, 19, false}, {-0.005, 20, false}, {-50, 20, true}};
  for (const Case &k : cases) {
    c->cmo_account = k.r;
    level(k.checking);
    const int code = surplus();
    EXPECT_EQ(code != 0, k.reported) << k.r << " " << msg();
    if (k.reported) {
      EXPECT_THAT(msg(), HasSubstr("Deal has NEGATIVE residual of $-50.00"));
    }
    // Booked nowhere: the account is emptied whether or not it is reported.
    EXPECT_EQ(c->cmo_account, 0) << k.r;
    EXPECT_EQ(resid->pb_intpay, 0) << k.r;
  }
  // Without a class tree the residual block takes it, negative or not.
  c->cmo_root_classp = nullptr;
  c->cmo_account = -50;
  level(0);
  ASSERT_EQ(surplus(), 0) << msg();
  EXPECT_DOUBLE_EQ(resid->pb_intpay, -50);
  EXPECT_EQ(c->cmo_account, 0);
}

// A deal without a residual tranche has no surplus block: the surplus is
// recorded for the period and leaves the deal; no bond's block takes it, and
// no check stops the run for it.
TEST_F(Fini, WithoutAResidualBlockTheSurplusLeavesTheDealUnbooked) {
  BLOCKPCT *blocks = c->cmo_tranches->t_binfop;
  c->cmo_tranches->t_binfop = nullptr;
  c->cmo_surplus_blockno = 0;
  double v[40] = {};
  c->cmo_vsurplus = v;
  struct Case {
    const char *what;
    bool class_tree;
    double r, recorded;
  } cases[] = {
      {"an excess", false, 100, 100},
      {"an excess with a class tree", true, 100, 100},
      {"a deficit without a class tree", false, -50, -50},
      {"a deficit with a class tree is not recorded", true, -50, 0},
  };
  CLASS *root = klass("R");
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    c->cmo_root_classp = k.class_tree ? root : nullptr;
    v[1] = 0;
    resid->pb_intpay = 0;
    c->cmo_account = k.r;
    level(20);
    ASSERT_EQ(surplus(), 0) << msg();
    EXPECT_EQ(c->cmo_account, 0);
    EXPECT_DOUBLE_EQ(v[1], k.recorded);
    EXPECT_EQ(resid->pb_intpay, 0);
  }
  c->cmo_root_classp = nullptr;
  c->cmo_vsurplus = nullptr;
  c->cmo_tranches->t_binfop = blocks;
}

struct IrrCase : Fini {
  IRR *irr = nullptr;
  PAYBLOCK *p = nullptr, *a = nullptr, *b = nullptr;
  void SetUp() override {
    Fini::SetUp();
    irr = mk<IRR>(c);
    snprintf(irr->irr_name, sizeof irr->irr_name, "EQ");
    p = &irr->irr_pseudo_block;
    p->pb_cdi_stages.pbs_paymos = 1;
    p->pb_cdi_stages.pbs_paymos_anchor_per = 1;
    a = s.block(2);
    b = s.block(3);
    irr->irr_nassoc_blkp = 2;
    irr->irr_vassoc_blkp[0] = a;
    irr->irr_vassoc_blkp[1] = b;
    c->cmo_irr_list = irr;
  }
  int book(int first_pay) { return deal_trap(c, [&] { cm_pay_1per_irr(c, irr, first_pay); }); }
};

TEST_F(IrrCase, ATrackerTakesItsBlocksCashUpToItsBalance) {
  p->pb_bal = 100;
  p->pb_intpay = 5;
  a->pb_intpay = 30;
  a->pb_princpay = 50;
  b->pb_princpay = 40;
  irr->irr_accrual_basis = 100;
  ASSERT_EQ(book(1), 0) << msg();
  EXPECT_DOUBLE_EQ(p->pb_bal, 0);
  EXPECT_DOUBLE_EQ(p->pb_princpay, 95);  // the cash less the tracker's own interest
  EXPECT_DOUBLE_EQ(irr->irr_blkcf_princ, 90);
  EXPECT_DOUBLE_EQ(irr->irr_accrual_basis, 0);
}

TEST_F(IrrCase, ARebookingInThePeriodAddsOnlyTheDifference) {
  p->pb_bal = 1000;
  a->pb_princpay = 50;
  irr->irr_accrual_basis = 1000;
  ASSERT_EQ(book(1), 0) << msg();
  EXPECT_DOUBLE_EQ(p->pb_bal, 950);
  EXPECT_DOUBLE_EQ(irr->irr_accrual_basis, 950);
  a->pb_princpay += 20;  // a redemption paid more in the same period
  ASSERT_EQ(book(0), 0) << msg();
  EXPECT_DOUBLE_EQ(p->pb_bal, 930);
  EXPECT_DOUBLE_EQ(p->pb_princpay, 70);
  EXPECT_DOUBLE_EQ(irr->irr_blkcf_princ, 70);
  EXPECT_DOUBLE_EQ(irr->irr_accrual_basis, 930);
  // a compounding tracker keeps its accrual basis
  irr->irr_compound = 1;
  a->pb_princpay += 10;
  ASSERT_EQ(book(0), 0) << msg();
  EXPECT_DOUBLE_EQ(p->pb_bal, 920);
  EXPECT_DOUBLE_EQ(irr->irr_accrual_basis, 930);
}

TEST_F(IrrCase, APaidDownTrackerIsClearedOnItsFirstBooking) {
  p->pb_bal = 0.0004;
  p->pb_intpay = 3;
  p->pb_princpay = 2;
  a->pb_princpay = 50;
  ASSERT_EQ(book(0), 0);
  EXPECT_EQ(p->pb_intpay, 3);
  ASSERT_EQ(book(1), 0);
  EXPECT_EQ(p->pb_intpay, 0);
  EXPECT_EQ(p->pb_princpay, 0);
  EXPECT_EQ(p->pb_bal, 0);
}

TEST_F(Fini, DebtServiceLinesRunTheCashDownThroughTheLeafClasses) {
  CLASS *a = leaf("A", 2), *b = leaf("B", 3);
  c->cmo_root_classp = klass("R", {a, b});
  a->class_curbal = 1000;
  a->class_princ_amt_start = 100;
  a->class_princ_amt = 10;
  a->class_vblocks[0]->pb_intpay = 7;
  a->class_vblocks[0]->pb_princpay = 90;
  b->class_vblocks[0]->pb_intpay = 3;
  a->class_writedown = 12.5;
  c->cmo_account_to_distrib = 500;
  c->cmo_startper = c->cmo_curper = 1;
  FILE *fp = tmpfile();
  ASSERT_NE(fp, nullptr);
  c->cmo_debt_service_fp = fp;
  ASSERT_EQ(deal_trap(c, [&] {
              write_debt_service_rec(c, c->cmo_root_classp);
              write_debt_service_wrec(c);
            }),
            0)
      << msg();
  c->cmo_curper = 2;  // later periods: data lines only
  ASSERT_EQ(deal_trap(c, [&] { write_debt_service_rec(c, c->cmo_root_classp); }), 0) << msg();
  c->cmo_debt_service_fp = nullptr;
  rewind(fp);
  std::vector<std::string> lines;
  char line[400];
  while (fgets(line, sizeof line, fp))
    lines.push_back(line);
  fclose(fp);
  const std::string deal = c->cmo_dealname;
  ASSERT_EQ(lines.size(), 4u + 1 + 4 + 1 + 4 + 1 + 2);
  char want[300];
  snprintf(want, sizeof want, "%-8.8s A   :::\n", deal.c_str());
  EXPECT_EQ(lines[0], want);
  snprintf(want, sizeof want,
           "%-8.8s A     1 25-Jan-2024   0       1000.00        100.00          0.00          7.00          0.00          0.00"
           "          0.00         90.00         10.00        403.00\n",
           deal.c_str());
  EXPECT_EQ(lines[4], want);
  // the second class's line starts from what the first left
  EXPECT_THAT(lines[9], HasSubstr("        400.00\n"));
  EXPECT_THAT(lines[10], HasSubstr(" Wdn :::"));
  EXPECT_THAT(lines[12], HasSubstr("             A             B             R"));
  EXPECT_THAT(lines[14], HasSubstr("Wdn   1 25-Jan-2024         12.50          0.00          0.00\n"));
  EXPECT_THAT(lines[15], HasSubstr("A     2 "));
  EXPECT_THAT(lines[16], HasSubstr("B     2 "));
}

}  // namespace

// Pays of interest and fees: AS_INTEREST, INCREMENT and DECREMENT of blocks,
// classes and bond value, COUPON of blocks and SERVFEE of a group.
#include <gmock/gmock.h>

#include <optional>
#include <string>

#include "payment/cmopay.h"
#include "payment/cmosymbl.h"
#include "waterfall_fixture.h"

using ::testing::HasSubstr;

namespace {

using dealtest::mk;

struct Pays : paytest::Wtr {
  PR_CALCVAR var{};
  // The rule records what it pays into variable 0, which starts at 0.
  PAY_RULE *recording(PAY_RULE *r) {
    if (!c->cmo_symvar_list) {
      EXPECT_EQ(trap([&] { cm_init_cmosymbl(c); }), 0) << msg();
    }
    c->cmo_symvar_list[0]->symvar_val = 0;
    var = PR_CALCVAR{};
    r->pr_calcvar = 1;
    r->pr_calcvar_list = &var;
    return r;
  }
  double recorded() const { return c->cmo_symvar_list[0]->symvar_val; }
  void level(int n) { cm_get_cur_cmoerrp(c)->cmoerr_error_checking_level = n; }
};

TEST_F(Pays, AsInterestPaysWhatIsAvailableUnlessThePaidDownFormulaHeld) {
  char formula[] = "1";
  struct Case {
    const char *what;
    bool formula, down_at_start;
    double paid;
  } cases[] = {
      {"all that is available, as interest", false, false, 70},
      {"the paid-down formula held at the start", true, true, 0},
      {"the paid-down formula did not hold", true, false, 70},
  };
  int no = 0;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    PAYBLOCK *b = block(++no, 1000);
    b->pb_int_topay = 100;
    b->pb_paid_down_when_toptkn = k.formula ? formula : nullptr;
    b->pb_paid_down_at_start = k.down_at_start;
    funds(500, 500, 0);
    from_bv(70);
    PAY_RULE *r = rule(PR_PAY_AS_INTEREST, {{arg(no)}});
    ASSERT_EQ(trap([&] { interest_pay(c, r); }), 0) << msg();
    EXPECT_EQ(r->pr_pay_what, PR_PW_INTEREST);
    EXPECT_DOUBLE_EQ(b->pb_intpay, k.paid);
    EXPECT_DOUBLE_EQ(b->pb_int_topay, 100 - k.paid);
    EXPECT_DOUBLE_EQ(b->pb_bal, 1000);
    EXPECT_DOUBLE_EQ(c->cmo_constrained, 70 - k.paid);
    b->pb_paid_down_when_toptkn = nullptr;  // not a compiled formula the deal could free
  }
}

enum Field { BAL, PRINC, INT };

TEST_F(Pays, IncrementAndDecrementAdjustTheNamedAmountOfABlockOrAClass) {
  struct Case {
    const char *what;
    int do_incr;
    bool on_class;
    int kind;  // the leading key, or 0 for a target alone
    int amount_key;
    double by;
    Field field;
    double start, end, record;
  } cases[] = {
      {"DECREMENT BALANCE within the tolerance", 0, false, PR_ARG_BALANCE, PR_ARG_BY, 100.5, BAL, 100, -0.5, -100.5},
      {"a target alone is its balance", 1, false, 0, PR_ARG_BY, 20, BAL, 100, 120, 20},
      {"BY 0.0004 of a balance does nothing", 1, false, PR_ARG_BALANCE, PR_ARG_BY, 0.0004, BAL, 100, 100, 0},
      {"BY 0.0004 of interest is added", 1, false, PR_ARG_INTEREST, PR_ARG_BY, 0.0004, INT, 30, 30.0004, 0.0004},
      {"DECREMENT PRINCIPAL by the PRINCPMT of two blocks", 0, false, PR_ARG_PRINCIPAL, PR_ARG_PRINCPMT, 0, PRINC, 40,
       0, -40},
      {"INCREMENT INTEREST by the INTPMT of two blocks", 1, false, PR_ARG_INTEREST, PR_ARG_INTPMT, 0, INT, 30, 40, 10},
      {"CLASS DECREMENT of a balance", 0, true, PR_ARG_BALANCE, PR_ARG_BY, 50, BAL, 100, 50, -50},
      {"CLASS INCREMENT of principal", 1, true, PR_ARG_PRINCIPAL, PR_ARG_PRINCPMT, 0, PRINC, 40, 80, 40},
      {"CLASS DECREMENT of interest", 0, true, PR_ARG_INTEREST, PR_ARG_BY, 12, INT, 30, 18, -12},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    PAYBLOCK *t = block(1, 100), *b2 = block(2, 500), *b3 = block(3, 500);
    CLASS cls{};
    cls.class_classno = 1;
    CLASS *v[2] = {nullptr, &cls};
    c->cmo_vclasses = v;
    c->cmo_nclasses = 1;
    t->pb_princpay = cls.class_princpay = 40;
    t->pb_intpay = cls.class_intpay = 30;
    cls.class_curbal = 100;
    b2->pb_princpay = 25;
    b3->pb_princpay = 15;
    b2->pb_intpay = 8;
    b3->pb_intpay = 2;
    std::vector<PAY_RULE_ARG *> items;
    if (k.kind)
      items.push_back(arg(k.kind));
    items.push_back(arg(1));
    items.push_back(arg(k.amount_key));
    if (k.amount_key == PR_ARG_BY) {
      items.push_back(num(k.by));
    } else {
      items.push_back(arg(2));
      items.push_back(arg(3));
    }
    PAY_RULE *r = recording(rule(k.do_incr ? PR_PAY_INCREMENT : PR_PAY_DECREMENT, {items}));
    r->pr_classrule = k.on_class;
    level(10);
    ASSERT_EQ(trap([&] { increment_pay(c, r, k.do_incr); }), 0) << msg();
    const double got[] = {k.on_class ? cls.class_curbal : t->pb_bal, k.on_class ? cls.class_princpay : t->pb_princpay,
                          k.on_class ? cls.class_intpay : t->pb_intpay};
    EXPECT_NEAR(got[k.field], k.end, 1e-9);
    EXPECT_NEAR(recorded(), k.record, 1e-9);
    EXPECT_EQ((t->pb_bal_was_adjusted & 1) != 0, !k.on_class && k.field == BAL && k.end != k.start);
    c->cmo_vclasses = nullptr;
    c->cmo_nclasses = 0;
  }
}

TEST_F(Pays, ADecrementBelowZeroIsAnErrorAndOtherwiseEndsAtZero) {
  CMO parent{};  // only its address marks a child deal
  struct Case {
    const char *what;
    int level, app_spec;
    bool child;
    double by;
    std::optional<double> end;  // none: the error ends the rule
  } cases[] = {
      {"checked at level 10", 10, 0, false, 150, std::nullopt},
      {"unchecked below level 10", 9, 0, false, 150, 0},
      {"a child deal is checked at level 12", 10, 0, true, 150, 0},
      {"a child deal at level 12", 12, 0, true, 150, std::nullopt},
      {"the application's tolerance of 1,000", 10, 12, false, 150, -50},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    PAYBLOCK *t = block(1, 100);
    c->cmo_orvel_app_spec = (char)k.app_spec;
    c->cmo_where_is_mommy = k.child ? &parent : nullptr;
    level(k.level);
    PAY_RULE *r = recording(rule(PR_PAY_DECREMENT, {{arg(PR_ARG_BALANCE), arg(1), arg(PR_ARG_BY), num(k.by)}}));
    r->pr_line_num = 7;
    const int rc = trap([&] { increment_pay(c, r, 0); });
    if (!k.end) {
      EXPECT_NE(rc, 0);
      EXPECT_THAT(msg(), HasSubstr("Attempt to decrement balance 100.000000 of BLOCK "));
      EXPECT_THAT(msg(), HasSubstr(" by -150.000000 in payrule at line 7"));
      continue;
    }
    ASSERT_EQ(rc, 0) << msg();
    EXPECT_DOUBLE_EQ(t->pb_bal, *k.end);
    EXPECT_DOUBLE_EQ(recorded(), *k.end - 100);
  }
  c->cmo_where_is_mommy = nullptr;
  c->cmo_orvel_app_spec = 0;

  // A class's message names the class.
  CLASS cls{};
  cls.class_classno = 1;
  cls.class_curbal = 100;
  snprintf(cls.class_name, sizeof cls.class_name, "MEZZ");
  CLASS *v[2] = {nullptr, &cls};
  c->cmo_vclasses = v;
  c->cmo_nclasses = 1;
  PAY_RULE *r = rule(PR_PAY_DECREMENT, {{arg(1), arg(PR_ARG_BY), num(150)}});
  r->pr_classrule = 1;
  level(10);
  EXPECT_NE(trap([&] { increment_pay(c, r, 0); }), 0);
  EXPECT_THAT(msg(), HasSubstr("Attempt to decrement balance 100.000000 of CLASS MEZZ by -150.000000"));
  c->cmo_vclasses = nullptr;
  c->cmo_nclasses = 0;
}

TEST_F(Pays, BondValueIsAdjustedWithoutATargetAndOtherAmountKeysAreRefused) {
  funds(0, 300, 50);
  PAY_RULE *r = recording(rule(PR_PAY_INCREMENT, {{arg(PR_ARG_BOND_VALUE), arg(PR_ARG_BY), num(1000)}}));
  ASSERT_EQ(trap([&] { increment_pay(c, r, 1); }), 0) << msg();
  EXPECT_DOUBLE_EQ(c->cmo_bv_amt, 1300);
  EXPECT_DOUBLE_EQ(recorded(), 1000);

  block(1, 100);
  const std::vector<std::vector<PAY_RULE_ARG *>> bad = {
      {arg(PR_ARG_BALANCE), arg(1), arg(PR_ARG_MAX), num(5)},
      {arg(PR_ARG_BOND_VALUE)},
      {arg(1)},
  };
  for (const std::vector<PAY_RULE_ARG *> &items : bad) {
    EXPECT_NE(trap([&] { increment_pay(c, rule(PR_PAY_INCREMENT, {items}), 1); }), 0);
    EXPECT_THAT(msg(), HasSubstr("Keyword not BY, INTPMT, or PRINCPMT"));
  }
  EXPECT_DOUBLE_EQ(c->cmo_bv_amt, 1300);
}

TEST_F(Pays, CouponRecomputesInterestOnTheStartBalanceOnlyInANewMonth) {
  struct Case {
    const char *what;
    long last_paid;
    bool recomputed;
  } cases[] = {
      {"paid on this pay date", 20240125, false},
      {"paid earlier in the month", 20240110, false},
      {"paid last month", 20231225, true},
  };
  c->cmo_rules_pay_coupon = 1;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    PAYBLOCK *b = d.block(1, 0);
    b->pb_real = 1;
    b->pb_coupon = 6;
    b->pb_bal = 100000;
    b->pb_bal_prev = 120000;
    b->pb_int_topay = 77;
    b->pb_prev_intpay_date = k.last_paid;
    funds(10000, 10000, 0);
    from_bv(10000);
    PAY_RULE *r = rule(PR_PAY_COUPON, {{arg(1)}}, PR_PW_INTEREST);
    ASSERT_EQ(trap([&] { coupon_pay(c, r); }), 0) << msg();
    const double due = k.recomputed ? 120000 * 6 / 1200.0 : 77;
    if (k.recomputed) {
      EXPECT_EQ(b->pb_ndays_accrue_int, 30);
    }
    EXPECT_NEAR(b->pb_intpay, due, 1e-9);
    EXPECT_NEAR(b->pb_int_topay, 0, 1e-9);
    EXPECT_DOUBLE_EQ(b->pb_bal, 100000);
    EXPECT_NEAR(c->cmo_constrained, 10000 - due, 1e-9);
  }

  // Blocks after the one that used up the cash are left as they are.
  PAYBLOCK *b1 = d.block(1, 0), *b2 = d.block(2, 0);
  for (PAYBLOCK *b : {b1, b2}) {
    b->pb_real = 1;
    b->pb_coupon = 6;
    b->pb_bal = b->pb_bal_prev = 120000;
    b->pb_int_topay = 77;
    b->pb_prev_intpay_date = 20231225;
  }
  funds(10000, 10000, 0);
  from_bv(600);
  ASSERT_EQ(trap([&] { coupon_pay(c, rule(PR_PAY_COUPON, {{arg(1), arg(2)}}, PR_PW_INTEREST)); }), 0) << msg();
  EXPECT_NEAR(b1->pb_intpay, 600, 1e-9);
  EXPECT_EQ(b2->pb_int_topay, 77);
  EXPECT_EQ(b2->pb_prev_intpay_date, 20231225);
  c->cmo_rules_pay_coupon = 0;
}

// COUPON of a class pays its blocks' interest and interest shortfalls pro
// rata; with a FROM CLASS rule the deal's cash passes through the class.
TEST_F(Pays, CouponOfAClassPaysItsBlocksThroughItsAccount) {
  struct Case {
    const char *what;
    bool from_class, swap_deal;
    double cash;  // the deal's account (with FROM CLASS) or the bond value to pay from
    double x, y, account_after, left_to_pay;
  } cases[] = {
      {"no FROM CLASS: from the segment's sources", false, false, 50, 15, 35, 0, 100},
      {"the class swap, short of cash", true, false, 60, 18, 42, 0, 40},
      {"the class swap, the rest back to the deal", true, false, 150, 30, 70, 50, 0},
      {"a swap deal pays the interest from outside", false, true, 50, 30, 70, 50, 100},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    PAYBLOCK *x = block(1, 0), *y = block(2, 0);
    x->pb_int_topay = 30;
    y->pb_int_topay = 70;
    PAYBLOCK *blks[2] = {x, y};
    CLASS parent{}, cls{};
    snprintf(cls.class_name, sizeof cls.class_name, "K");
    cls.class_classno = 1;
    cls.class_nblocks = 2;
    cls.class_vblocks = blks;
    cls.class_up = &parent;
    cls.class_int_topay = parent.class_int_topay = 100;
    c->cmo_classes = &cls;
    CLASS *vclasses[2] = {nullptr, &cls};
    c->cmo_vclasses = vclasses;
    c->cmo_nclasses = 1;
    // from: CLASS(100% "K")
    PAY_RULE *from = rule(0, {{arg(0, 100), arg(1)}});
    c->cmo_is_swap_deal = k.swap_deal;
    c->cmo_from_nowhere = k.swap_deal;  // its FROM rule: NOWHERE
    if (k.from_class) {
      funds(k.cash, 0, 0);
      from_bv(0);
      c->cmo_from_class_list = from;
    } else if (k.swap_deal) {
      funds(k.cash, 0, 0);
      from_bv(0);
    } else {
      funds(k.cash, k.cash, 0);
      from_bv(k.cash);
      c->cmo_from_class_list = nullptr;
    }
    PAY_RULE_ARG *item = arg(0);
    snprintf(item->pra_trname, sizeof item->pra_trname, "K");
    ASSERT_EQ(trap([&] { coupon_pay(c, rule(PR_PAY_COUPON, {{item}}, PR_PW_INTEREST)); }), 0) << msg();
    EXPECT_NEAR(x->pb_intpay, k.x, 1e-9);
    EXPECT_NEAR(y->pb_intpay, k.y, 1e-9);
    EXPECT_NEAR(c->cmo_account, k.account_after, 1e-9);
    EXPECT_EQ(cls.class_account, 0);
    EXPECT_NEAR(cls.class_int_topay, k.left_to_pay, 1e-9);
    EXPECT_NEAR(parent.class_int_topay, k.left_to_pay, 1e-9);
    if (k.from_class) {
      EXPECT_EQ(c->cmo_constrained, 0);
      EXPECT_EQ(c->cmo_from_class_list_amt, 0);
    }
    c->cmo_classes = nullptr;
    c->cmo_vclasses = nullptr;
    c->cmo_nclasses = 0;
    c->cmo_from_class_list = nullptr;
    c->cmo_is_swap_deal = c->cmo_from_nowhere = 0;
  }
}

TEST_F(Pays, ACouponSwapNeedsTheMotherClassInItsFromRule) {
  struct Case {
    const char *what;
    std::vector<PAY_RULE_ARG *> items;
    const char *text;
  } cases[] = {
      {"no class item", {}, "PAY_COUPON: must from mother class!"},
      {"items without a class", {arg(0, 100)}, "PAY_COUPON: bad from rule!"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    PAYBLOCK *x = block(1, 0);
    x->pb_int_topay = 30;
    PAYBLOCK *blks[1] = {x};
    CLASS cls{};
    snprintf(cls.class_name, sizeof cls.class_name, "K");
    cls.class_classno = 1;
    cls.class_nblocks = 1;
    cls.class_vblocks = blks;
    c->cmo_classes = &cls;
    c->cmo_nclasses = 1;
    c->cmo_from_class_list = k.items.empty() ? rule(0, {}) : rule(0, {k.items});
    funds(60, 0, 0);
    PAY_RULE_ARG *item = arg(0);
    snprintf(item->pra_trname, sizeof item->pra_trname, "K");
    EXPECT_NE(trap([&] { coupon_pay(c, rule(PR_PAY_COUPON, {{item}}, PR_PW_INTEREST)); }), 0);
    EXPECT_THAT(msg(), HasSubstr(k.text));
    c->cmo_classes = nullptr;
    c->cmo_nclasses = 0;
    c->cmo_from_class_list = nullptr;
  }
}

std::string trace;
void capture(OCMO *, int for_inp, char *io_buff) {
  if (for_inp == 0)
    trace += io_buff;
  else
    io_buff[0] = 0;
}

TEST_F(Pays, AServicingFeeCountsForThePaidGroupAndEveryGroupHoldingIt) {
  c->cmo_max_groupno = 4;
  c->cmo_vgroupp = mk<CMO__GROUP *>(c, 5);
  for (int g : {0, 1, 2, 4})
    c->cmo_vgroupp[g] = mk<CMO__GROUP>(c);
  // Group 1 aggregates group 2; slot 3 is empty; group 4 stands apart.
  short *subs = mk<short>(c, 1);
  subs[0] = 2;
  c->cmo_vgroupp[1]->group_vsubgroups = subs;
  c->cmo_vgroupp[1]->group_nsubgroups = 1;
  funds(500, 500, 0);
  from_bv(40);
  DBG_INFO *dbg = c->cmo_dbginfop;
  dbg->dbg_on = dbg->dbg_no_pause = 1;
  dbg->dbg_min_trper = -100;
  dbg->dbg_max_trper = 100;
  dbg->dbg_max_curdate = 99999999;
  c->cmo_dbg_io_fcn = capture;
  trace.clear();
  ASSERT_EQ(trap([&] { servfee_pay(c, rule(PR_PAY_SERVFEE, {{arg(2)}})); }), 0) << msg();
  const double want[] = {40, 40, 40, 0, 0};
  for (int g : {0, 1, 2, 4})
    EXPECT_DOUBLE_EQ(c->cmo_vgroupp[g]->group_servfee_paid_by_rules, want[g]) << g;
  EXPECT_DOUBLE_EQ(c->cmo_bv_amt, 460);
  EXPECT_DOUBLE_EQ(c->cmo_constrained, 0);
  EXPECT_THAT(trace, HasSubstr("PAY_SERVFEE: paid $40.00 to group 2 servfee, total $40.00\n"));
  c->cmo_dbg_io_fcn = nullptr;
  dbg->dbg_on = 0;

  for (int bad : {3, 5}) {
    from_bv(40);
    EXPECT_NE(trap([&] { servfee_pay(c, rule(PR_PAY_SERVFEE, {{arg(bad)}})); }), 0) << bad;
    EXPECT_DOUBLE_EQ(c->cmo_constrained, 40) << bad;
  }
}

}  // namespace

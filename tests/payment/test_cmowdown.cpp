// Writedowns through class trees to blocks, and the after-period balance check.
#include <gmock/gmock.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "../deal/result_store_fixture.h"
#include "payment/cmowdown.h"

using ::testing::HasSubstr;

namespace {

using dealtest::mk;

struct Wdown : ::testing::Test {
  storetest::StoreDeal d;
  CMO *c = d.c;
  int next_block = 1;
  // The tree records stay the test's: the deal frees only what it links.
  std::deque<CLASS> classes;
  std::deque<PAYBLOCK> blocks;
  std::deque<std::vector<CLASS *>> sublists;
  std::deque<PAYBLOCK *> blocklists;

  // A leaf class owning one real block of the given balance.
  CLASS *leaf(const char *name, double bal) {
    CLASS *k = &classes.emplace_back();
    snprintf(k->class_name, sizeof k->class_name, "%s", name);
    PAYBLOCK *b = &blocks.emplace_back();
    b->pb_blockno = next_block++;
    b->pb_bal = b->pb_orig_bal = b->pb_bal_prev = bal;
    b->pb_real = 1;
    k->class_nblocks = 1;
    k->class_vblocks = &blocklists.emplace_back(b);
    k->class_curbal = k->class_begbal = k->class_origbal = bal;
    k->class_writedown_bal_type = WDOWN_PRORATA;
    k->class_writedown_prbasis = 1;
    return k;
  }
  CLASS *parent(const char *name, int type, std::vector<CLASS *> subs) {
    CLASS *k = &classes.emplace_back();
    snprintf(k->class_name, sizeof k->class_name, "%s", name);
    k->class_writedown_bal_type = (unsigned char)type;
    k->class_writedown_prbasis = 1;
    k->class_nsubclasses = (int)subs.size();
    k->class_vsubclasses = sublists.emplace_back(subs).data();
    for (CLASS *s : subs)
      k->class_curbal += s->class_curbal;
    k->class_begbal = k->class_origbal = k->class_curbal;
    return k;
  }
  static PAYBLOCK *blk(CLASS *k) { return k->class_vblocks[0]; }
  std::string msg() const { return cm_get_cur_cmoerrp(c)->cmoerr_errbuff; }
  int run(CLASS *k, double *liq, double *auw = nullptr) {
    return deal_trap(c, [&] { cm_writedown_class(c, k, liq, 0, nullptr, nullptr, auw); });
  }
};

TEST_F(Wdown, SubordWritesTheLastSubclassDownFirst) {
  struct Case {
    double loss;
    double a, b, cc;   // writedowns of the blocks
    double unabsorbed; // left in the amount
    double liq;        // class_liq of the parent
  } cases[] = {
      {50, 0, 0, 50, 0, 50},
      {150, 0, 50, 100, 0, 150},
      {300, 100, 100, 100, 0, 300},
      // more than the class holds: it ends at 0 and class_liq keeps the negative balance
      {400, 100, 100, 100, 100, -100},
  };
  for (const Case &k : cases) {
    CLASS *a = leaf("A", 100), *b = leaf("B", 100), *cc = leaf("C", 100);
    CLASS *root = parent("R", WDOWN_SUBORD, {a, b, cc});
    double liq = k.loss;
    ASSERT_EQ(run(root, &liq), 0) << msg();
    EXPECT_NEAR(blk(a)->pb_writedown, k.a, 1e-9) << k.loss;
    EXPECT_NEAR(blk(b)->pb_writedown, k.b, 1e-9) << k.loss;
    EXPECT_NEAR(blk(cc)->pb_writedown, k.cc, 1e-9) << k.loss;
    EXPECT_NEAR(blk(cc)->pb_bal, 100 - k.cc, 1e-9) << k.loss;
    EXPECT_NEAR(liq, k.unabsorbed, 1e-9) << k.loss;
    EXPECT_NEAR(root->class_writedown, k.a + k.b + k.cc, 1e-9) << k.loss;
    EXPECT_NEAR(root->class_liq, k.liq, 1e-9) << k.loss;
    EXPECT_GE(root->class_curbal, 0) << k.loss;
    EXPECT_NEAR(root->class_curbal, std::max(0.0, 300 - k.loss), 1e-9) << k.loss;
    EXPECT_NEAR(cc->class_curbal, 100 - k.cc, 1e-9) << k.loss;
    EXPECT_NEAR(blk(cc)->pb_princshort_pending, k.cc, 1e-9) << k.loss;
  }
}

TEST_F(Wdown, ProrataSpreadsByItsBasisAndPassesCappedExcessOn) {
  struct Case {
    int prbasis;
    double cur_a, beg_a, cur_b, beg_b, loss;
    double want_a, want_b;
  } cases[] = {
      {1, 300, 300, 100, 100, 200, 150, 50},   // current balances 3:1
      {2, 10, 500, 1000, 500, 100, 10, 90},    // equal beginning balances, A capped at 10
      {2, 100, 0, 300, 0, 100, 50, 50},        // all weights nothing: equal parts
  };
  for (const Case &k : cases) {
    CLASS *a = leaf("A", k.cur_a), *b = leaf("B", k.cur_b);
    a->class_begbal = k.beg_a;
    b->class_begbal = k.beg_b;
    CLASS *root = parent("R", WDOWN_PRORATA, {a, b});
    // each subclass is weighed by its own basis, which it inherits
    for (CLASS *x : {a, b, root})
      x->class_writedown_prbasis = (char)k.prbasis;
    double liq = k.loss;
    ASSERT_EQ(run(root, &liq), 0) << msg();
    EXPECT_NEAR(blk(a)->pb_writedown, k.want_a, 1e-9) << k.prbasis << " " << k.loss;
    EXPECT_NEAR(blk(b)->pb_writedown, k.want_b, 1e-9) << k.prbasis << " " << k.loss;
    EXPECT_NEAR(liq, 0, 1e-9);
  }
}

TEST_F(Wdown, DeepTreesGrowTheRatioVectors) {
  // a new deal has one scratch entry: every level below needs more
  ASSERT_EQ(c->cmo_nratios, 1);
  CLASS *inner = parent("I", WDOWN_PRORATA, {leaf("A", 100), leaf("B", 100), leaf("C", 200)});
  CLASS *root = parent("R", WDOWN_PRORATA, {inner, leaf("D", 100), leaf("E", 100)});
  double liq = 300;
  ASSERT_EQ(run(root, &liq), 0) << msg();
  EXPECT_GE(c->cmo_nratios, 6);
  EXPECT_NEAR(inner->class_writedown, 200, 1e-9);
  EXPECT_NEAR(inner->class_vsubclasses[2]->class_writedown, 100, 1e-9);
  EXPECT_NEAR(root->class_writedown, 300, 1e-9);
}

TEST_F(Wdown, SmallAmountsAndWriteupsLeaveTheCountersAlone) {
  CLASS *a = leaf("A", 100);
  PAYBLOCK *b = blk(a);
  double liq = 3e-5;
  ASSERT_EQ(deal_trap(c, [&] { cm_writedown_block(c, b, &liq, 0); }), 0) << msg();
  EXPECT_DOUBLE_EQ(b->pb_liq, 3e-5);
  EXPECT_DOUBLE_EQ(b->pb_bal, 100 - 3e-5);
  EXPECT_EQ(b->pb_writedown, 0);
  EXPECT_EQ(b->pb_writedown_accum, 0);

  CLASS *r = parent("R", WDOWN_SUBORD, {leaf("X", 100)});
  r->class_writeup_bal_type = 2;  // WRITEUP_BAL FALSE
  liq = -50;
  ASSERT_EQ(run(r, &liq), 0) << msg();
  EXPECT_DOUBLE_EQ(r->class_curbal, 100);
  EXPECT_DOUBLE_EQ(liq, -50);
}

TEST_F(Wdown, OptimalLimitCapsTheClassAtItsPrincipal) {
  CLASS *a = leaf("A", 100);
  CLASS *r = parent("R", WDOWN_SUBORD, {a});
  r->class_writedown_bal_limit = 2;
  r->class_princ_amt = 30;
  double liq = 80;
  ASSERT_EQ(run(r, &liq), 0) << msg();
  EXPECT_NEAR(blk(a)->pb_writedown, 30, 1e-9);
  EXPECT_NEAR(r->class_curbal, 70, 1e-9);
}

TEST_F(Wdown, RuleWritedownBringsTheClassToTheSumOfItsParts) {
  CLASS *a = leaf("A", 100), *b = leaf("B", 50);
  CLASS *r = parent("R", WDOWN_SUBORD, {a, b});
  r->class_curbal = 120;  // parts hold 150
  EXPECT_DOUBLE_EQ(cm_calc_rule_writedown_amt(c, r), 30);
  r->class_curbal = 200;
  EXPECT_DOUBLE_EQ(cm_calc_rule_writedown_amt(c, r), 0);
  blk(a)->pb_is_notional = 1;
  EXPECT_DOUBLE_EQ(cm_calc_rule_writedown_amt(c, a), 0);
}

TEST_F(Wdown, ErrorsAndGuards) {
  struct Case {
    const char *what;
    int type;
    bool unrealized;
    const char *text;
  } cases[] = {
      {"bad type", 7, false, "CM_WRITEDOWN bad writedown_bal_type"},
      {"unrealized", WDOWN_SUBORD, true, "not yet supported: unrealized writedowns"},
  };
  for (const Case &k : cases) {
    CLASS *r = parent("R", k.type, {leaf("A", 100)});
    double liq = 10, auw = 0;
    EXPECT_NE(run(r, &liq, k.unrealized ? &auw : nullptr), 0) << k.what;
    EXPECT_THAT(msg(), HasSubstr(k.text)) << k.what;
  }
  // the scratch must be the deal's, which grows with the tree
  CLASS *r = parent("R", WDOWN_SUBORD, {leaf("A", 100)});
  double own[4] = {}, liq = 10;
  EXPECT_NE(deal_trap(c, [&] { cm_writedown_class(c, r, &liq, 0, own, own, nullptr); }), 0);
  EXPECT_THAT(msg(), HasSubstr("CM_WRITEDOWN: ratio vectors must be the deal's"));
  ASSERT_EQ(deal_trap(c, [&] { cm_writedown_class(c, r, &liq, 0, c->cmo_ratios_frac, c->cmo_ratios_subjto, nullptr); }),
            0)
      << msg();
  EXPECT_DOUBLE_EQ(r->class_curbal, 90);
  double amt = 0;
  ASSERT_EQ(deal_trap(c, [&] { amt = cm_payback_due_account(c, 2, 0); }), 0);
  EXPECT_EQ(amt, 0);
  EXPECT_NE(deal_trap(c, [&] { cm_payback_due_account(c, 2, 10); }), 0);
  EXPECT_THAT(msg(), HasSubstr("not yet supported: due accounts"));
}

// A ROOTLIST class writes each subclass down to its own collateral group
// (group i+1, or the root group's i-th subgroup), and reports a class
// writedown the groups' writedowns do not add up to.
TEST_F(Wdown, RootlistWritesEachSubclassDownToItsGroup) {
  c->cmo_max_groupno = 2;
  c->cmo_max_cf_vectsize = 4;
  c->cmo_collatper = 2;
  c->cmo_mode = 0;
  c->cmo_v_tolerance_defvals[1] = 0.05;
  c->cmo_vgroupp = mk<CMO__GROUP *>(c, 3);
  for (int g = 0; g <= 2; g++) {
    CMO__GROUP *gp = c->cmo_vgroupp[g] = mk<CMO__GROUP>(c);
    gp->group_mb.mb_vbalance = mk<double>(c, 4 + 21);
  }
  c->cmo_vgroupp[1]->group_mb.mb_vbalance[2] = 45;
  c->cmo_vgroupp[2]->group_mb.mb_vbalance[2] = 50;
  short order[2] = {2, 1};
  c->cmo_vgroupp[0]->group_vsubgroups = order;
  c->cmo_vgroupp[0]->group_nsubgroups = 2;
  c->cmo_root_groupp = c->cmo_vgroupp[0];
  struct Case {
    const char *what;
    int root_group_type;
    bool pure_io;  // group 2 is pure IO
    double liq;
    int level;
    double a, b;        // the subclasses' balances after
    const char *text;   // the report, or none
  } cases[] = {
      {"group i+1", 0, false, 55, 10, 45, 50, nullptr},
      {"the root group's subgroups", 5, false, 55, 10, 50, 45, nullptr},
      {"a pure-IO group writes nothing down", 0, true, 55, 10, 45, 50, nullptr},
      {"the groups do not add up", 0, false, 60, 10, 45, 50, "CM_WRITEDOWN: total writedown != sum from collat groups"},
      {"unchecked", 0, false, 60, 9, 45, 50, nullptr},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    CLASS *a = leaf("A", 100), *b = leaf("B", 50);
    blk(a)->pb_no_support_balance = blk(b)->pb_no_support_balance = 1;  // no zero-loss check of the blocks
    CLASS *r = parent("R", WDOWN_ROOTLIST, {a, b});
    c->cmo_root_group_type = (char)k.root_group_type;
    c->cmo_vgroupp[2]->group_is_pure_io = k.pure_io;
    c->cmo_cmoerrp->cmoerr_error_checking_level = k.level;
    double liq = k.liq;
    const int code = run(r, &liq);
    EXPECT_EQ(code != 0, k.text != nullptr) << msg();
    if (k.text) {
      EXPECT_THAT(msg(), HasSubstr(k.text));
      continue;
    }
    if (k.pure_io) {
      EXPECT_DOUBLE_EQ(b->class_curbal, 50);
      EXPECT_DOUBLE_EQ(blk(b)->pb_bal, 50);
      continue;
    }
    EXPECT_DOUBLE_EQ(a->class_curbal, k.a);
    EXPECT_DOUBLE_EQ(b->class_curbal, k.b);
    EXPECT_DOUBLE_EQ(blk(a)->pb_bal, k.a);
    EXPECT_DOUBLE_EQ(blk(b)->pb_writedown, 50 - k.b);
  }
  c->cmo_vgroupp[0]->group_vsubgroups = nullptr;
  c->cmo_root_groupp = nullptr;
  c->cmo_cmoerrp->cmoerr_error_checking_level = 0;
  // a subclass without its group
  c->cmo_max_groupno = 1;
  CLASS *r = parent("R", WDOWN_ROOTLIST, {leaf("A", 100), leaf("B", 50)});
  double liq = 55;
  EXPECT_NE(run(r, &liq), 0);
  c->cmo_max_groupno = 2;
}

TEST_F(Wdown, BalanceCheckIsSilentAtExactlyTheTolerance) {
  c->cmo_vgroupp = mk<CMO__GROUP *>(c, 1);
  c->cmo_vgroupp[0] = mk<CMO__GROUP>(c);
  c->cmo_max_groupno = 0;
  c->cmo_max_cf_vectsize = 4;
  double *v = mk<double>(c, 4 + 21);
  c->cmo_vgroupp[0]->group_mb.mb_vbalance = v;
  c->cmo_collatper = 2;
  v[2] = 1000;
  c->cmo_v_tolerance_defvals[1] = 0.5;
  c->cmo_mode = 0;
  c->cmo_accept_extended_index_list = 1;
  double *defaults = mk<double>(c, 4 + 21), *losses = mk<double>(c, 4 + 21);
  c->cmo_vgroupp[0]->group_mb.mb_ncoups = 4;
  struct Case {
    double deal;
    int level, payrulemos;
    double default_amt;  // in a later period of group 0: losses explain the difference
    const char *text;    // the report, or none
  } cases[] = {
      {1000.5, 10, 1, 0, nullptr},
      {999.5, 10, 1, 0, nullptr},
      {1000.75, 10, 1, 0, "After pay period, deal bal = $ 1000.75, but coll bal = $ 1000.00 \n  Currently, ! TOLERANCE WRITEDOWN_0LOSS $ 0.50"},
      {999.25, 10, 1, 0, "After pay period, deal bal = $ 999.25, but coll bal = $ 1000.00"},
      {1000.75, 9, 1, 0, nullptr},
      {1000.75, 10, 3, 0, nullptr},
      {1000.75, 10, 1, 20, nullptr},
  };
  for (const Case &k : cases) {
    c->cmo_deal_curbal = k.deal;
    c->cmo_cmoerrp->cmoerr_error_checking_level = k.level;
    c->cmo_max_payrulemos = k.payrulemos;
    defaults[3] = k.default_amt;
    c->cmo_vgroupp[0]->group_mb.mb_vdefaultamt = k.default_amt ? defaults : nullptr;
    c->cmo_vgroupp[0]->group_mb.mb_vlossprincipal = k.default_amt ? losses : nullptr;
    const int code = deal_trap(c, [&] { cm_check_wl_bals(c); });
    EXPECT_EQ(code != 0, k.text != nullptr) << k.deal << " " << k.level << " " << k.payrulemos;
    if (k.text) {
      EXPECT_THAT(msg(), HasSubstr(k.text));
    }
  }
}


// Group 0 with collateral balances and bond values for the periods 0 to 4.
struct Losses : Wdown {
  std::vector<CLASS *> tops;
  CMO__GROUP *g0 = nullptr;
  void SetUp() override {
    c->cmo_vgroupp = mk<CMO__GROUP *>(c, 1);
    g0 = c->cmo_vgroupp[0] = mk<CMO__GROUP>(c);
    c->cmo_max_groupno = 0;
    c->cmo_max_cf_vectsize = 4;
    g0->group_vbondvals = mk<double>(c, 4 + 21);
    c->cmo_collatper = 2;
  }
  void TearDown() override {
    c->cmo_root_classp = nullptr;
    c->cmo_vtop_classes = nullptr;
    c->cmo_ntop_classes = 0;
  }
  void set_tops(std::vector<CLASS *> t) {
    tops = std::move(t);
    c->cmo_vtop_classes = tops.data();
    c->cmo_ntop_classes = (int)tops.size();
    c->cmo_root_classp = tops[0];
  }
  int losses(int allow_auto) { return deal_trap(c, [&] { cm_writedown_losses(c, allow_auto); }); }
};

TEST_F(Losses, TheRootIsWrittenDownToTheCollateralsBondValue) {
  struct Case {
    const char *what;
    int type, allow_auto;
    char auto_off;
    double bond_value;
    double wd_a, wd_b;
  } cases[] = {
      {"subord: the last subclass first", WDOWN_SUBORD, 1, 0, 150, 0, 50},
      {"pro rata", WDOWN_PRORATA, 1, 0, 150, 25, 25},
      {"a non-pay month writes nothing automatically", WDOWN_SUBORD, 0, 0, 150, 0, 0},
      {"AUTO_WRITEDOWN_OFF", WDOWN_SUBORD, 1, 1, 150, 0, 0},
      {"rules write down", WDOWN_RULES, 1, 0, 150, 0, 0},
      {"no loss", WDOWN_SUBORD, 1, 0, 200, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    CLASS *a = leaf("A", 100), *b = leaf("B", 100);
    set_tops({parent("R", k.type, {a, b})});
    g0->group_vbondvals[2] = k.bond_value;
    c->cmo_payrule_controls[1] = k.auto_off;
    ASSERT_EQ(losses(k.allow_auto), 0) << msg();
    EXPECT_NEAR(blk(a)->pb_writedown, k.wd_a, 1e-9);
    EXPECT_NEAR(blk(b)->pb_writedown, k.wd_b, 1e-9);
    // the closing refresh brings the classes to their blocks
    EXPECT_NEAR(tops[0]->class_curbal, 200 - k.wd_a - k.wd_b, 1e-9);
    EXPECT_NEAR(b->class_curbal, 100 - k.wd_b, 1e-9);
  }
  c->cmo_root_classp = nullptr;
  EXPECT_NE(losses(1), 0);
  EXPECT_THAT(msg(), HasSubstr("CM_LOSSES: writedown but no subordination tree"));
}

TEST_F(Losses, CombineClassesFollowTheirPartsAndASharedBlockIsWrittenOnce) {
  // The main tree loses 40 on A; the top class X combines A and B and must follow.
  CLASS *a = leaf("A", 100), *b = leaf("B", 100);
  CLASS *root = parent("R", WDOWN_SUBORD, {a, b});
  CLASS *xa = leaf("XA", 100), *xb = leaf("XB", 100);
  CLASS *x = parent("X", WDOWN_SUBORD, {xa, xb});
  CLASS *combine[2] = {a, b};
  x->class_ncombineclasses = 2;
  x->class_vcombineclasses = combine;
  // Two MACR classes over one shared block: each target falls by 30.
  CLASS *s1 = leaf("S", 100);
  PAYBLOCK *shared = blk(s1);
  CLASS *s2 = &classes.emplace_back(*s1);
  snprintf(s2->class_name, sizeof s2->class_name, "S2");
  CLASS *m1 = parent("M1", WDOWN_SUBORD, {s1}), *m2 = parent("M2", WDOWN_SUBORD, {s2});
  double fracs[1] = {0.7};
  CLASS *one_a[1] = {a};
  for (CLASS *m : {m1, m2}) {
    m->class_combineclass_macrtype = 1;
    m->class_ncombineclasses = 1;
    m->class_vcombineclasses = one_a;
    m->class_vcombine_fracs = fracs;
    m->class_combineclass_bal_ratio = 1.0;
  }
  set_tops({root, x, m1, m2});
  g0->group_vbondvals[2] = 160;
  ASSERT_EQ(losses(1), 0) << msg();
  EXPECT_NEAR(blk(b)->pb_writedown, 40, 1e-9);
  EXPECT_NEAR(x->class_curbal, 160, 1e-9);
  EXPECT_NEAR(blk(xb)->pb_writedown, 40, 1e-9);
  // 0.7 of A's 100 is 70: M1 writes the shared block down 30, M2 finds it done
  EXPECT_NEAR(shared->pb_writedown, 30, 1e-9);
  EXPECT_NEAR(shared->pb_bal, 70, 1e-9);
  EXPECT_EQ(shared->pb_track_writedown, 0);
}

TEST_F(Wdown, ZeroLossCheckReportsLiquidationsAboveTheTolerance) {
  c->cmo_accept_extended_index_list = 1;
  c->cmo_vgroupp = mk<CMO__GROUP *>(c, 1);
  c->cmo_vgroupp[0] = mk<CMO__GROUP>(c);
  c->cmo_max_groupno = 0;
  c->cmo_cmoerrp->cmoerr_error_checking_level = 10;
  PAYBLOCK *b = blk(leaf("A", 100));
  c->cmo_vblocks[b->pb_blockno] = b;  // messages name the block
  c->cmo_v_tolerance_defvals[1] = 0.05;
  PAY_RULE rule{};
  rule.pr_line_num = 12;
  struct Case {
    const char *what;
    int mode, category;
    double amt, lastcdu_unrealized;
    char no_support;
    PAY_RULE *prp;
    const char *text;  // the report, or none
  } cases[] = {
      {"at the tolerance", 0, 0, 0.05, 0, 0, nullptr, nullptr},
      {"above it", 0, 0, 0.06, 0, 0, nullptr, "Liquidation of $0.06 to "},
      {"the rule's line", 0, 0, 0.06, 0, 0, &rule, "Liquidation at line #12 of $0.06 to "},
      {"the tolerance in the message", 0, 0, 0.06, 0, 0, nullptr, "occurs with no losses.  Tolerance set was 0.05."},
      {"other run modes: at least 10", 2, 8, 9.99, 0, 0, nullptr, nullptr},
      {"other run modes above 10", 2, 8, 10.01, 0, 0, nullptr, "Tolerance set was 10.00."},
      {"unrealized writedowns of the last update", 0, 0, 29, 20, 0, nullptr, nullptr},
      {"beyond them", 0, 0, 31, 20, 0, nullptr, "Tolerance set was 30.00."},
      {"no support balance", 0, 0, 1000, 0, 1, nullptr, nullptr},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    c->cmo_mode = k.mode;
    c->cmo_deal_category = (signed char)k.category;
    b->pb_lastcdu_unrealized_writedown_accum = k.lastcdu_unrealized;
    b->pb_no_support_balance = k.no_support;
    const int code = deal_trap(c, [&] { cm_check_writedown_0loss(c, b, k.prp, k.amt, 1, "Liquidation"); });
    EXPECT_EQ(code != 0, k.text != nullptr) << msg();
    if (k.text) {
      EXPECT_THAT(msg(), HasSubstr(k.text));
    }
  }
  // A real writedown runs the check on what it liquidates.
  c->cmo_mode = 0;
  c->cmo_deal_category = 0;
  b->pb_lastcdu_unrealized_writedown_accum = 0;
  b->pb_no_support_balance = 0;
  double liq = 5;
  EXPECT_NE(deal_trap(c, [&] { cm_writedown_block(c, b, &liq, 0); }), 0);
  EXPECT_THAT(msg(), HasSubstr("Liquidation (pre-Writedown) of $5.00 to "));
  EXPECT_DOUBLE_EQ(b->pb_writedown, 5);
  c->cmo_vblocks[b->pb_blockno] = nullptr;
}

}  // namespace

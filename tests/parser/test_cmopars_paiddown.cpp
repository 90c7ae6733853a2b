// How blocks and tranches become paid down, worked out after the parse:
// notional links, PAID_DOWN_WHEN formulas, payment as interest, write-ups
// of re-performing loans and the cycle guard of NOTIONAL WITH chains.
#include <gmock/gmock.h>

#include <initializer_list>
#include <string>

#include "../deal/result_store_fixture.h"
#include "parser/cmolex.h"
#include "parser/cmopars_post.h"

using ::testing::HasSubstr;

namespace {

using dealtest::mk;

struct PaidDown : ::testing::Test {
  storetest::StoreDeal d;
  CMO *c = d.c;
  PaidDown() { c->cmo_surplus_blockno = -1; }
  std::string msg() const { return cm_get_cur_cmoerrp(c)->cmoerr_errbuff; }
  template <class F>
  int trap(F &&body) {
    return deal_trap(c, [&] { body(); });
  }
  // A block notional with tranches (kind 2) or blocks (kind 3) of the given numbers.
  void notional_with(PAYBLOCK *b, int kind, std::initializer_list<int> items) {
    b->pb_is_notional = (unsigned char)kind;
    if (items.size() == 1) {
      b->pb_notional_trblk = *items.begin();
      return;
    }
    b->pb_notional_trblk = -1;
    b->pb_notional_trblks = mk<int>(c, (int)items.size() + 1);
    int i = 0;
    for (int x : items)
      b->pb_notional_trblks[i++] = x;
    b->pb_notional_trblks[i] = -1;
  }
  static void rpl(PAYBLOCK *b) { b->pb_may_resurrect_by_rpl = 1; }
  static void when(PAYBLOCK *b) { b->pb_paid_down_when_toptkn = dealtest::formula("1"); }
  int state(PAYBLOCK *b, TRANCHE *t = nullptr, int ignore = 0) {
    int s = -1;
    EXPECT_EQ(trap([&] { s = cm_block_paid_down_with_bal(c, t, b, ignore); }), 0) << msg();
    EXPECT_EQ(b->pb_checking_paid_down_with_bal, 0) << "the mark is cleared";
    return s;
  }
  int tstate(TRANCHE *t, int ignore = 0) {
    int s = -1;
    EXPECT_EQ(trap([&] { s = cm_tr_paid_down_with_bal_from_blocks(c, t, ignore); }), 0) << msg();
    return s;
  }
};

TEST_F(PaidDown, OrdinaryBlocksAndTheirModifiers) {
  struct Case {
    const char *what;
    bool formula, own_rpl, penalty, with_tranche;
    int paid_as_int, deal_rpl, ignore;
    int expect;
  } cases[] = {
      {"plain", false, false, false, true, 0, 0, 0, 2},
      {"own RPL mark", false, true, false, true, 0, 0, 0, 3},
      {"every block may come back", false, false, false, true, 0, 1, 0, 3},
      {"only marked blocks may come back", false, false, false, true, 0, 2, 0, 2},
      {"PAID_DOWN_WHEN", true, false, false, true, 0, 0, 0, 1},
      {"PAID_DOWN_WHEN ignored", true, false, false, true, 0, 0, 1, 2},
      {"paid as interest 2", false, false, false, true, 2, 0, 0, 0},
      {"paid as interest 2 with PAID_DOWN_WHEN", true, false, false, true, 2, 0, 0, 1},
      {"paid as interest 3", true, false, false, true, 3, 0, 0, 0},
      {"paid as interest 1, not a penalty tranche", false, false, false, true, 1, 0, 0, 2},
      {"paid as interest 1 without a tranche", false, false, true, false, 1, 0, 0, 2},
      {"paid as interest 1 in a penalty tranche", false, false, true, true, 1, 0, 0, 0},
  };
  PAYBLOCK *b = d.block(1);
  TRANCHE *t = d.tranche(1, {b});
  for (const Case &k : cases) {
    if (b->pb_paid_down_when_toptkn)
      free_expr_unlink(b->pb_paid_down_when_toptkn);
    b->pb_paid_down_when_toptkn = nullptr;
    if (k.formula)
      when(b);
    b->pb_may_resurrect_by_rpl = k.own_rpl;
    b->pb_paid_as_int = (char)k.paid_as_int;
    t->t_special_typename = k.penalty ? 0x02 : 0;
    c->cmo_deal_may_resurrect_by_rpl = (unsigned char)k.deal_rpl;
    EXPECT_EQ(state(b, k.with_tranche ? t : nullptr, k.ignore), k.expect) << k.what;
  }
}

TEST_F(PaidDown, NotionalBlocksFollowWhatTheyAreNotionalWith) {
  PAYBLOCK *p2 = d.block(1), *p3 = d.block(2), *n = d.block(3);
  rpl(p3);
  d.tranche(1, {p2});
  d.tranche(2, {p3});
  d.tranche(3, {n});
  struct Case {
    const char *what;
    int kind;
    std::initializer_list<int> items;
    bool formula;
    int ignore;
    int expect;
  } cases[] = {
      {"one tranche in state 2", 2, {1}, false, 0, 2},
      {"tranches in states 2 and 3", 2, {1, 2}, false, 0, 0},
      {"the same tranche twice", 2, {1, 1}, false, 0, 2},
      {"one tranche and PAID_DOWN_WHEN", 2, {1}, true, 0, 1},
      {"one tranche and PAID_DOWN_WHEN ignored", 2, {1}, true, 1, 2},
      {"one block in state 3", 3, {2}, false, 0, 3},
  };
  for (const Case &k : cases) {
    notional_with(n, k.kind, k.items);
    if (k.formula)
      when(n);
    EXPECT_EQ(state(n, nullptr, k.ignore), k.expect) << k.what;
    if (n->pb_paid_down_when_toptkn)
      free_expr_unlink(n->pb_paid_down_when_toptkn);
    n->pb_paid_down_when_toptkn = nullptr;
    orvelsys_free(n->pb_notional_trblks, 0, &c->cmo_orvelsys, nullptr);
    n->pb_notional_trblks = nullptr;
  }
}

TEST_F(PaidDown, NotionalCyclesStopTheLoad) {
  PAYBLOCK *a = d.block(1), *b = d.block(2);
  d.tranche(1, {a});
  struct Case {
    const char *what;
    int kind_a, item_a;
    bool b_back;
  } cases[] = {{"A with B, B with A", 3, 2, true}, {"A with its own tranche", 2, 1, false}};
  for (const Case &k : cases) {
    notional_with(a, k.kind_a, {k.item_a});
    if (k.b_back)
      notional_with(b, 3, {1});
    EXPECT_NE(trap([&] { cm_block_paid_down_with_bal(c, nullptr, a, 0); }), 0) << k.what;
    EXPECT_THAT(msg(), HasSubstr("is NOTIONAL WITH another tranche/block that itself is notional with"));
    const std::string name = dbgname_from_blkp(c, a);
    const std::string m = msg();
    ASSERT_NE(m.find(name), std::string::npos);
    EXPECT_NE(m.find(name, m.find(name) + name.size()), std::string::npos) << "A is named twice";
    EXPECT_EQ(a->pb_checking_paid_down_with_bal, 0);
    EXPECT_EQ(b->pb_checking_paid_down_with_bal, 0);
  }
}

TEST_F(PaidDown, TrancheStateFromItsBlocks) {
  PAYBLOCK *s2 = d.block(1), *s3 = d.block(2), *s1 = d.block(3), *s0 = d.block(4), *cyc = d.block(5);
  rpl(s3);
  when(s1);
  s0->pb_paid_as_int = 3;
  notional_with(cyc, 3, {5});  // notional with itself: would raise the cycle error
  struct Case {
    std::initializer_list<PAYBLOCK *> blocks;
    int expect;
  } cases[] = {
      {{s2, s3}, 3}, {{s3, s1}, 1}, {{s2, s2}, 2}, {{}, 2}, {{s0, cyc}, 0},
  };
  int no = 1;
  for (const Case &k : cases)
    EXPECT_EQ(tstate(d.tranche(no++, k.blocks)), k.expect) << no - 1;
}

}  // namespace

namespace {

// A parsed deal of named tranches, one block each, in group 0.
struct Validate : PaidDown {
  CMO__GROUP *g0;
  Validate() {
    g0 = cm_setup_group(c, 0);
    g0->group_origbal = g0->group_curbal = 1000;
    c->cmo_surplus_trancheno = -1;
  }
  TRANCHE *named(int no, const char *name, double origbal = 100) {
    PAYBLOCK *b = d.block(no);
    b->pb_real = 1;
    TRANCHE *t = d.tranche(no, {b});
    snprintf(t->t_name, sizeof t->t_name, "%s", name);
    t->t_origbal = origbal;
    return t;
  }
  int run() { return trap([&] { cm_validate_orig_bals(c); }); }
};

TEST_F(Validate, TestBalanceWithinATenthOfACent) {
  struct Case {
    double match;
    bool fails;
  } cases[] = {{100.0005, false}, {99.9995, false}, {100.002, true}, {0, false}, {-5, false}};
  TRANCHE *t = named(1, "A1");
  for (const Case &k : cases) {
    t->t_origbal_match = k.match;
    EXPECT_EQ(run() != 0, k.fails) << k.match;
    if (k.fails) {
      EXPECT_THAT(msg(), HasSubstr("Test balance 100.002 <> actual balance 100.000 for tranche A1"));
    }
  }
}

TEST_F(Validate, PaidDownStatesOfTranches) {
  TRANCHE *plain = named(1, "A1"), *tiny = named(2, "A2", 0.0004), *collat = named(3, "C1"), *surplus = named(4, "R");
  collat->t_pseudo_type = 4;
  c->cmo_surplus_trancheno = 4;
  when(cm_blockpct_blkp(c, plain->t_binfop));
  for (int has_cmo : {0, 1}) {
    c->cmo_coll_has_cmo = (char)has_cmo;
    ASSERT_EQ(run(), 0) << msg();
    EXPECT_EQ(plain->t_paid_down_with_balance, 1);
    EXPECT_EQ(plain->t_abpd_paid_down_with_balance, 2) << "with the formula ignored";
    EXPECT_EQ(tiny->t_paid_down_with_balance, 0);
    EXPECT_EQ(surplus->t_paid_down_with_balance, 0);
    EXPECT_EQ(collat->t_paid_down_with_balance, has_cmo ? 1 : 2);
    EXPECT_EQ(collat->t_is_modeling, 1);
  }
}

TEST_F(Validate, CouponCapRateWhenTheBlocksShareOneCap) {
  struct Case {
    const char *cap1, *cap2;
    bool second_stage;
    bool expect;
  } cases[] = {
      {"MIN(1, 2)", " min(1,  2)", false, true},
      {"MIN(1, 2)", "min(1, 2)", false, false},
      {"MIN(1, 2)", "MIN(1, 2)", true, false},
      {"MIN(1, 2)", nullptr, false, false},
  };
  for (const Case &k : cases) {
    storetest::StoreDeal e;
    cm_setup_group(e.c, 0)->group_origbal = 1;
    e.c->cmo_surplus_trancheno = -1;
    PAYBLOCK *b1 = e.block(1), *b2 = e.block(2);
    TRANCHE *t = e.tranche(1, {b1, b2});
    t->t_origbal = 100;
    // The handle reads as the text the deal file gave.
    b1->pb_couponcap_toptkn = expr_set_orig_in_string(dealtest::formula("MIN(1, 2)"), k.cap1);
    if (k.cap2)
      b2->pb_couponcap_toptkn = expr_set_orig_in_string(dealtest::formula("MIN(1, 2)"), k.cap2);
    PAYBLOCK_STAGE next{};
    if (k.second_stage)
      b2->pb_cdi_stages.pbs_next = &next;
    ASSERT_EQ(deal_trap(e.c, [&] { cm_validate_orig_bals(e.c); }), 0);
    EXPECT_EQ(t->t_has_coupon_cap_rate != 0, k.expect) << k.cap2;
    EXPECT_EQ(e.c->cmo_deal_has_tranche_with_coupon_cap_rate != 0, k.expect);
    b2->pb_cdi_stages.pbs_next = nullptr;
  }
}

TEST_F(Validate, SingleTranchesOnlyListNamesTranchesOfTheDeal) {
  named(1, "A1");
  named(2, "A2");
  cm_get_cur_cmoerrp(c)->cmoerr_error_checking_level = 1;
  struct Case {
    const char *list;
    const char *missing;
  } cases[] = {{"*", nullptr}, {"A1, A2", nullptr}, {"A1 ,, A2", nullptr}, {"A1 *", "*"}, {"A1 B7", "B7"}};
  for (const Case &k : cases) {
    char list[64];
    snprintf(list, sizeof list, "%s", k.list);
    c->cmo_single_tranche_only = list;
    EXPECT_EQ(run() != 0, k.missing != nullptr) << k.list;
    if (k.missing) {
      EXPECT_THAT(msg(), HasSubstr(std::string("Tranche \"") + k.missing + "\" in single tranches only list"));
    }
  }
  c->cmo_single_tranche_only = nullptr;
}

TEST_F(Validate, DuplicatedFullNames) {
  TRANCHE *a = named(1, "A1"), *b = named(2, "A2");
  cm_get_cur_cmoerrp(c)->cmoerr_error_checking_level = 10;
  struct Case {
    const char *n1, *n2;
    bool dup;
  } cases[] = {{"Class A", "CLass  A", true}, {"class A", "Class A", false}, {"Class A", "Class B", false}};
  for (const Case &k : cases) {
    a->t_full_name = dealtest::text(c, k.n1);
    b->t_full_name = dealtest::text(c, k.n2);
    EXPECT_EQ(run() != 0, k.dup) << k.n1 << " / " << k.n2;
    if (k.dup) {
      EXPECT_THAT(msg(), HasSubstr("has duplicated FULL_NAME"));
    }
    orvelsys_free(a->t_full_name, 0, &c->cmo_orvelsys, nullptr);
    orvelsys_free(b->t_full_name, 0, &c->cmo_orvelsys, nullptr);
    a->t_full_name = b->t_full_name = nullptr;
  }
}

}  // namespace

namespace {

TEST_F(Validate, AssociatedGroupsOfTranches) {
  for (int g = 1; g <= 3; g++)
    cm_setup_group(c, g)->group_origbal = 1;
  TRANCHE *t1 = named(1, "A1"), *t2 = named(2, "A2");
  PAYBLOCK *b3 = d.block(3);
  BLOCKPCT *more = mk<BLOCKPCT>(c);
  more->bpct_blockno = 3;
  more->bpct_blkp = b3;
  t1->t_binfop->bpct_next = more;
  cm_blockpct_blkp(c, t1->t_binfop)->pb_groupno = 2;
  b3->pb_groupno = 1;
  cm_blockpct_blkp(c, t2->t_binfop)->pb_groupno = 3;
  c->cmo_deal_has_independent_groups = 1;
  ASSERT_EQ(run(), 0) << msg();
  ASSERT_EQ(t1->t_n_assoc_groupnos, 2);
  EXPECT_EQ(t1->t_v_assoc_groupnos[0], 2);
  EXPECT_EQ(t1->t_v_assoc_groupnos[1], 1);
  ASSERT_EQ(t2->t_n_assoc_groupnos, 1);
  EXPECT_EQ(t2->t_v_assoc_groupnos[0], 3);
  // What a credit applies to: a group, a block's group, a tranche's groups; numbers naming no group are left out.
  CREDIT cred{};
  unsigned char types[] = {1, 2, 4, 1, 1};
  int32_t nums[] = {3, 3, 1, 3, 9};
  cred.cred_on_n_items = 5;
  cred.cred_on_v_item_types = types;
  cred.cred_on_v_item_nums = nums;
  short v[8] = {};
  ASSERT_EQ(trap([&] { EXPECT_EQ(cm_get_v_cred_on_groupnos(c, &cred, v), 3); }), 0) << msg();
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[1], 1);
  EXPECT_EQ(v[2], 2);
}

}  // namespace

namespace {

TEST_F(Validate, OrigCollBalAgainstTheGroupsCollateral) {
  CMO__GROUP *g1 = cm_setup_group(c, 1);
  g1->group_origbal = g1->group_curbal = 1;
  POOL_INFO wavg{};
  g1->group_collat_wavg = &wavg;
  c->cmo_v_tolerance_defvals[14] = 5.0;
  c->cmo_real_collat_in_cdi = 1;
  c->cmo_deal_settle_date = 20240115;
  cm_get_cur_cmoerrp(c)->cmoerr_error_checking_level = 12;
  STANDARDVAR var{};
  var.standardvar_type = 22;
  var.standardvar_grpno = 1;
  var.standardvar_symvarno = -1;
  struct Case {
    const char *what;
    bool with_var;
    double val, curbal, origbal, pctprincipal;
    int mode;
    const char *text;
  } cases[] = {
      {"within the tolerance", true, 1000, 1005, 1005, 0, 0, nullptr},
      {"beyond it", true, 1000, 1005.01, 1005.01, 0, 0,
       "Value 1000.00 in standardvar ORIG_COLL_BAL for group 1 does not agree with value 1005.01 in collat section. "
       "Difference: -5.01"},
      {"the owned part of principal", true, 1000, 2000, 2000, 50, 0, nullptr},
      {"another load mode", true, 1000, 2000, 2000, 0, 1, nullptr},
      {"no variable, an amortised pool", false, 0, 1000, 2000, 0, 0,
       "Deal requires the cdi to have construct DEFINE STANDARDIZE ORIG_COLL_BAL for group #1  (set to 1000.00)"},
      {"no variable, a new pool", false, 0, 1000, 1001, 0, 0, nullptr},
  };
  for (const Case &k : cases) {
    c->cmo_standardvars = k.with_var ? &var : nullptr;
    var.standardvar_val = k.val;
    wavg.pi_curbal = k.curbal;
    wavg.pi_origbal = k.origbal;
    wavg.pi_pctprincipal = k.pctprincipal;
    c->cmo_mode = k.mode;
    EXPECT_EQ(run() != 0, k.text != nullptr) << k.what << ": " << msg();
    if (k.text) {
      EXPECT_THAT(msg(), HasSubstr(k.text)) << k.what;
    }
  }
  c->cmo_standardvars = nullptr;
  g1->group_collat_wavg = nullptr;
  c->cmo_mode = 0;
}

}  // namespace

// Interest shortfalls: servicer compensation shared by a group's kinds, the
// cash flow reduced by what is left, and the non-supported part spread over
// the class trees to the blocks' interest.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "../deal/result_store_fixture.h"
#include "payment/cmointshort.h"
#include "payment/cmowdown.h"

using ::testing::HasSubstr;

namespace {

using dealtest::mk;

constexpr int P = 2;  // the collateral period of the tests

struct Intshort : ::testing::Test {
  storetest::StoreDeal s;
  CMO *c = s.c;
  CMO__GROUP *g[3] = {};

  void SetUp() override {
    c->cmo_max_cf_vectsize = 6;
    c->cmo_collatper = P;
    c->cmo_vgroupp = mk<CMO__GROUP *>(c, 3);
    c->cmo_max_groupno = 2;
    for (int i = 0; i < 3; i++) {
      g[i] = c->cmo_vgroupp[i] = mk<CMO__GROUP>(c);
      g[i]->group_groupno = i;
      g[i]->group_mb.mb_vcashflow = mk<double>(c, 6 + 21);
      g[i]->group_mb.mb_vservfeeamt = mk<double>(c, 6 + 21);
      g[i]->group_vservcash = mk<double>(c, 6 + 21);
      g[i]->group_mb.mb_vbalance = mk<double>(c, 6 + 21);
      g[i]->group_mb.mb_vcashflow[P] = 1000;
    }
    for (signed char &k : c->cmo_intshort_types_order)
      k = -1;
  }
  // A kind of group i with the period's shortfall amt.
  INTSHORT *kind(int i, int type, double amt, int compensate, int prorata) {
    cm_free_intshort(c, &g[i]->group_vintshortp[type]);
    INTSHORT *is = mk<INTSHORT>(c);
    is->intshort_type = type;
    is->intshort_do_compensate = (char)compensate;
    is->intshort_do_prorata = (char)prorata;
    is->intshort_vect = mk<double>(c, 6 + 21);
    is->intshort_vect[P] = amt;
    g[i]->group_vintshortp[type] = is;
    return is;
  }
  void order(std::vector<int> kinds) {
    for (size_t i = 0; i < kinds.size(); i++)
      c->cmo_intshort_types_order[i] = (signed char)kinds[i];
  }
  std::string msg() const { return c->cmo_cmoerrp->cmoerr_errbuff; }
};

TEST_F(Intshort, KindsShareTheServicingFeeInTheDealsOrder) {
  struct Case {
    std::vector<int> order;
    double left_full, left_partial;
  } cases[] = {
      {{0, 1}, 0, 30},  // full prepayments use the fee first
      {{1, 0}, 30, 0},
  };
  for (const Case &k : cases) {
    g[1]->group_has_intshort_rule = 1;
    g[1]->group_mb.mb_vservfeeamt[P] = 80;
    g[1]->group_mb.mb_vcashflow[P] = 1000;
    INTSHORT *full = kind(1, INTSHORT_FULL_PREPAY, 60, 1, 1);
    INTSHORT *part = kind(1, INTSHORT_PARTIAL_PREPAY, 50, 1, 1);
    order(k.order);
    ASSERT_EQ(deal_trap(c, [&] { cm_handle_intshorts_group(c, 1); }), 0) << msg();
    EXPECT_DOUBLE_EQ(full->intshort_amt, k.left_full);
    EXPECT_DOUBLE_EQ(part->intshort_amt, k.left_partial);
    EXPECT_DOUBLE_EQ(g[1]->group_intshort_comp_drawn, 80);
    EXPECT_DOUBLE_EQ(g[1]->group_v_nsintshorts[0], k.left_full);
    EXPECT_DOUBLE_EQ(g[1]->group_v_nsintshorts[1], k.left_partial);
    EXPECT_DOUBLE_EQ(g[1]->group_mb.mb_vcashflow[P], 970);
  }
}

TEST_F(Intshort, CompensationKindsAndTheirLimits) {
  struct Case {
    const char *what;
    int compensate, prorata;
    double pct;
    char has_rule;
    double left, cash, nonsupported;
  } cases[] = {
      {"no compensation, pro rata", 0, 1, 0, 1, 40, 960, 40},
      {"all compensated: nothing booked", 2, 1, 0, 1, 0, 1000, 0},
      {"subordinated: out of the cash, not shared", 0, 0, 0, 1, 40, 960, 0},
      {"up to 0.1% a year of 120,000", 4, 1, 0.1, 1, 30, 970, 30},
      {"a group without its own rule", 1, 1, 0, 0, 40, 960, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    g[1]->group_has_intshort_rule = k.has_rule;
    g[1]->group_mb.mb_vcashflow[P] = 1000;
    g[1]->group_mb.mb_vbalance[P - 1] = 120000;
    g[1]->group_mb.mb_vservfeeamt[P] = 25;
    INTSHORT *is = kind(1, INTSHORT_LOSS, 40, k.compensate, k.prorata);
    is->intshort_compensate_upto_pct = k.pct;
    order({2});
    ASSERT_EQ(deal_trap(c, [&] { cm_handle_intshorts_group(c, 1); }), 0) << msg();
    EXPECT_DOUBLE_EQ(is->intshort_amt, k.left);
    EXPECT_DOUBLE_EQ(g[1]->group_mb.mb_vcashflow[P], k.cash);
    EXPECT_DOUBLE_EQ(g[1]->group_v_nsintshorts[2], k.nonsupported);
  }
}

TEST_F(Intshort, OverridesOfCollateralInterest) {
  IOVERRIDEMISC ov{};
  c->cmo_ioverridep = &ov;
  g[1]->group_has_intshort_rule = 1;
  g[1]->group_mb.mb_vservfeeamt[P] = 100;
  INTSHORT *is = kind(1, INTSHORT_FULL_PREPAY, 40, 1, 1);
  order({0});
  EXPECT_NE(deal_trap(c, [&] { cm_handle_intshorts_group(c, 1); }), 0);
  EXPECT_THAT(msg(), HasSubstr("CALC_ONE_INTSHORT: Can't compensate because cf's already decr"));

  // Already compensated and not to be taken out: shared, cash untouched.
  ov.iover_already_compensated = 1;
  ASSERT_EQ(deal_trap(c, [&] { cm_handle_intshorts_group(c, 1); }), 0) << msg();
  EXPECT_DOUBLE_EQ(is->intshort_amt, 40);
  EXPECT_DOUBLE_EQ(g[1]->group_v_nsintshorts[0], 40);
  EXPECT_DOUBLE_EQ(g[1]->group_mb.mb_vcashflow[P], 1000);

  // The caller's compensation replaces the fee.
  ov = IOVERRIDEMISC{};
  ov.iover_decr_coll_vint = 1;
  ov.iover_servfee_compensated = 15;
  ASSERT_EQ(deal_trap(c, [&] { cm_handle_intshorts_group(c, 1); }), 0) << msg();
  EXPECT_DOUBLE_EQ(is->intshort_amt, 25);
  EXPECT_DOUBLE_EQ(g[1]->group_mb.mb_vcashflow[P], 975);

  // A negative pro rata amount can be ignored.
  ov.iover_ignore_neg_nsints = 1;
  is->intshort_vect[P] = -5;
  ASSERT_EQ(deal_trap(c, [&] { cm_handle_intshorts_group(c, 1); }), 0) << msg();
  EXPECT_EQ(is->intshort_amt, 0);
  EXPECT_DOUBLE_EQ(g[1]->group_mb.mb_vcashflow[P], 975);
  c->cmo_ioverridep = nullptr;
}

TEST_F(Intshort, TheGroupTreeIsWalkedAndARefreshKeepsGroupsWithTheirOwnRule) {
  // Group 0 over groups 1 and 2; only group 1 has its own rule.
  g[0]->group_nsubgroups = 2;
  g[0]->group_vsubgroups = mk<short>(c, 2);
  g[0]->group_vsubgroups[0] = 1;
  g[0]->group_vsubgroups[1] = 2;
  c->cmo_root_groupp = g[0];
  g[1]->group_has_intshort_rule = 1;
  INTSHORT *one = kind(1, INTSHORT_FULL_PREPAY, 40, 0, 1);
  INTSHORT *two = kind(2, INTSHORT_FULL_PREPAY, 10, 0, 1);
  order({0});
  ASSERT_EQ(deal_trap(c, [&] { cm_handle_intshort_tree(c, 0); }), 0) << msg();
  EXPECT_DOUBLE_EQ(one->intshort_amt, 40);
  EXPECT_DOUBLE_EQ(two->intshort_amt, 10);
  EXPECT_DOUBLE_EQ(g[1]->group_mb.mb_vcashflow[P], 960);
  EXPECT_DOUBLE_EQ(g[2]->group_mb.mb_vcashflow[P], 990);
  EXPECT_DOUBLE_EQ(g[1]->group_v_nsintshorts[0], 40);
  EXPECT_DOUBLE_EQ(g[2]->group_v_nsintshorts[0], 0);  // no rule: nothing shared

  cm_overrideg_collat_intshort(c, g[1]);
  cm_overrideg_collat_intshort(c, g[2]);
  EXPECT_EQ(g[1]->group_refresh_flag, 2);
  EXPECT_EQ(g[2]->group_refresh_flag, 0);
  ASSERT_EQ(deal_trap(c, [&] { cm_resetg_collat_intshort(c, 1, 0, P); }), 0) << msg();
  EXPECT_EQ(one->intshort_amt, 0);
  EXPECT_EQ(one->intshort_vect[P], 0);
  EXPECT_EQ(g[1]->group_v_nsintshorts[0], 0);
  c->cmo_root_groupp = nullptr;
}

// Class trees over real blocks with interest due.
struct Nsints : Intshort {
  CLASS *klass(const char *name, std::vector<CLASS *> subs, int type = WDOWN_PRORATA) {
    CLASS *k = mk<CLASS>(c);
    snprintf(k->class_name, sizeof k->class_name, "%s", name);
    k->class_writedown_bal_type = (unsigned char)type;
    for (signed char &b : k->class_ns_intshort_bases)
      b = NSINT_BASE_BALANCE;
    if (!subs.empty()) {
      k->class_nsubclasses = (int)subs.size();
      k->class_vsubclasses = mk<CLASS *>(c, (int)subs.size());
      for (size_t i = 0; i < subs.size(); i++) {
        k->class_vsubclasses[i] = subs[i];
        subs[i]->class_up = k;
        k->class_curbal += subs[i]->class_curbal;
        k->class_nblocks += subs[i]->class_nblocks;
      }
      // a parent lists the blocks of its whole subtree, as the parser leaves it
      k->class_vblocks = mk<PAYBLOCK *>(c, k->class_nblocks);
      int n = 0;
      for (CLASS *sub : subs)
        for (int j = 0; j < sub->class_nblocks; j++)
          k->class_vblocks[n++] = sub->class_vblocks[j];
    }
    k->class_next = c->cmo_classes;
    c->cmo_classes = k;
    return k;
  }
  CLASS *leaf(const char *name, int no, double bal, double int_due) {
    CLASS *k = klass(name, {});
    PAYBLOCK *b = s.block(no);
    b->pb_real = 1;
    b->pb_bal = bal;
    b->pb_int_topay = int_due;
    b->pb_classp = k;
    k->class_curbal = bal;
    k->class_nblocks = 1;
    k->class_vblocks = mk<PAYBLOCK *>(c, 1);
    k->class_vblocks[0] = b;
    return k;
  }
  static PAYBLOCK *blk(CLASS *k) { return k->class_vblocks[0]; }
  int tree(CLASS *k, int type, double amt) {
    return deal_trap(c, [&] { cm_allocate_nsints_tree(c, k, type, amt); });
  }
};

TEST_F(Nsints, BasesSpreadTheShortfallOverTheBlocksInterest) {
  struct Case {
    const char *what;
    int base, wdtype;
    double amt, want_a, want_b;
  } cases[] = {
      {"balance 300/100", NSINT_BASE_BALANCE, WDOWN_PRORATA, 200, 150, 50},
      {"interest due 40/10", NSINT_BASE_ACCRUAL, WDOWN_PRORATA, 25, 20, 5},
      {"reverse sequential on a subordinated tree", NSINT_BASE_REVERSE_SEQUENTIAL, WDOWN_SUBORD, 25, 15, 10},
      {"reverse sequential elsewhere is by interest due", NSINT_BASE_REVERSE_SEQUENTIAL, WDOWN_PRORATA, 25, 20, 5},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    CLASS *a = leaf("A", 1, 300, 40), *b = leaf("B", 2, 100, 10);
    CLASS *r = klass("R", {a, b}, k.wdtype);
    for (CLASS *x : {r, a, b})
      x->class_ns_intshort_bases[INTSHORT_FULL_PREPAY] = (signed char)k.base;
    ASSERT_EQ(tree(r, INTSHORT_FULL_PREPAY, k.amt), 0) << msg();
    EXPECT_NEAR(blk(a)->pb_v_nsintshorts[0], k.want_a, 1e-9);
    EXPECT_NEAR(blk(b)->pb_v_nsintshorts[0], k.want_b, 1e-9);
    EXPECT_NEAR(blk(a)->pb_int_topay, 40 - k.want_a, 1e-9);
    EXPECT_NEAR(blk(b)->pb_intshort_lost, k.want_b, 1e-9);
    EXPECT_EQ(blk(a)->pb_has_cur_nsints, 1);
  }
}

TEST_F(Nsints, ShortfallsAreRecordedUnlessTheClassNeverPaysThemBack) {
  CLASS *a = leaf("A", 1, 300, 40), *b = leaf("B", 2, 100, 10);
  CLASS *r = klass("R", {a, b});
  b->class_shortfalls_payback[5] = 2;  // FALSE
  ASSERT_EQ(tree(r, INTSHORT_FULL_PREPAY, 20), 0) << msg();
  EXPECT_NEAR(blk(a)->pb_shortfalls[5], 15, 1e-9);
  EXPECT_EQ(blk(b)->pb_shortfalls[5], 0);
  EXPECT_NEAR(blk(b)->pb_v_nsintshorts[0], 5, 1e-9);
}

TEST_F(Nsints, ARootByGroupPassesEachGroupsOwnAmount) {
  CLASS *a = leaf("A", 1, 300, 40), *b = leaf("B", 2, 100, 10);
  CLASS *r = klass("R", {a, b});
  r->class_distrib_type = 4;
  g[1]->group_v_nsintshorts[1] = 0;
  g[2]->group_v_nsintshorts[1] = 7;
  // even with nothing for the class as a whole
  ASSERT_EQ(tree(r, INTSHORT_PARTIAL_PREPAY, 0), 0) << msg();
  EXPECT_EQ(blk(a)->pb_v_nsintshorts[1], 0);
  EXPECT_NEAR(blk(b)->pb_v_nsintshorts[1], 7, 1e-9);
}

TEST_F(Nsints, TheDealStepAndItsErrors) {
  CLASS *a = leaf("A", 1, 300, 40), *b = leaf("B", 2, 100, 10);
  CLASS *r = klass("R", {a, b});
  c->cmo_root_classp = r;
  g[0]->group_v_nsintshorts[3] = 40;
  order({3});
  struct Case {
    double optimal, dealbal, want_a;
  } cases[] = {{100, 400, 30}, {4e-5, 400, 0}, {100, 4e-4, 0}};
  for (const Case &k : cases) {
    blk(a)->pb_v_nsintshorts[3] = 0;
    c->cmo_tot_optimal_intpay = k.optimal;
    c->cmo_deal_curbal = k.dealbal;
    ASSERT_EQ(deal_trap(c, [&] { cm_allocate_nsints_to_classes(c); }), 0) << msg();
    EXPECT_NEAR(blk(a)->pb_v_nsintshorts[3], k.want_a, 1e-9) << k.optimal << " " << k.dealbal;
  }
  c->cmo_root_classp = nullptr;
  c->cmo_deal_curbal = 400;
  EXPECT_NE(deal_trap(c, [&] { cm_allocate_nsints_to_classes(c); }), 0);
  EXPECT_THAT(msg(), HasSubstr("CM_ALLOCATE_NSINTS_TREE: Attempt to distribute interest shortfall$, but class ptr is NULL."));
  r->class_ns_intshort_bases[3] = 9;
  EXPECT_NE(tree(r, 3, 10), 0);
  EXPECT_THAT(msg(), HasSubstr("Bad class_ns_intshort_base"));
}

}  // namespace

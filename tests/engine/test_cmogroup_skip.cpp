// Independence of groups and the skip flags of a single-tranche run, on a
// hand-made tree: 0 -> {4, 1, 3}, 4 -> {2}; groups 1 and 2 name association
// sets, group 3 none.
#include <gmock/gmock.h>

#include "../deal/deal_fixture.h"
#include "engine/cmogroup.h"
#include "parser/cmorule.h"

using namespace dealtest;

namespace {

struct TreeDeal : Deal {
  TRANCHE *trp = nullptr;
  BLOCKPCT *bp = nullptr;
  PAYBLOCK *blk = nullptr;
  TreeDeal() {
    c->cmo_max_cf_vectsize = 12;
    for (int i = 0; i <= 4; i++)
      cm_setup_group(c, i);
    subgroups(0, {4, 1, 3});
    subgroups(4, {2});
    const double origbals[] = {0, 100, 200, 300, 0};
    for (int i = 1; i <= 3; i++) {
      g(i)->group_is_ground_group = 1;
      g(i)->group_origbal = origbals[i];
    }
    for (int i : {1, 2}) {
      g(i)->group_nassoc_groups = 1;
      g(i)->group_vassoc_groups = mk<int>(c, 1);
      g(i)->group_vassoc_groups[0] = i;
    }
    c->cmo_deal_has_independent_groups = 1;
    c->cmo_surplus_trancheno = -1;
  }
  ~TreeDeal() {
    if (trp) {
      c->cmo_vtranches[1] = nullptr;
      orvelsys_free(c->cmo_vtranches, 0, &c->cmo_orvelsys, nullptr);
      c->cmo_vtranches = nullptr;
      c->cmo_ntranches = 0;
      c->cmo_nblocks = 0;
      for (void *p : {(void *)trp, (void *)bp, (void *)blk})
        orvelsys_free(p, 0, &c->cmo_orvelsys, nullptr);
    }
  }
  CMO__GROUP *g(int no) { return c->cmo_vgroupp[no]; }
  void subgroups(int parent, std::initializer_list<short> subs) {
    CMO__GROUP *p = g(parent);
    p->group_nsubgroups = (short)subs.size();
    p->group_vsubgroups = mk<short>(c, (int)subs.size());
    int i = 0;
    for (short s : subs)
      p->group_vsubgroups[i++] = s;
  }
  // A single-tranche run of tranche 1, paid from one block of the group.
  void single_tranche_run(int groupno) {
    trp = mk<TRANCHE>(c);
    bp = mk<BLOCKPCT>(c);
    blk = mk<PAYBLOCK>(c);
    blk->pb_blockno = 1;
    blk->pb_groupno = groupno;
    bp->bpct_blockno = 1;
    bp->bpct_blkp = blk;
    trp->t_binfop = bp;
    c->cmo_vtranches = mk<TRANCHE *>(c, 2);
    c->cmo_vtranches[1] = trp;
    c->cmo_ntranches = 1;
    c->cmo_nblocks = 1;
    c->cmo_pay_tranches_where = -2;
    c->cmo_pay_util_trancheno = 1;
  }
};

TEST(IndependentGroups, ByAssociationSetsAndTheTree) {
  TreeDeal d;
  struct Case {
    int a, b, want;
  } cases[] = {
      {1, 2, 1}, {2, 1, 1}, {1, 3, 0}, {3, 1, 0}, {1, 1, 0}, {0, 1, 0},
      {4, 1, 1},  // every leaf of 4 is independent of 1
      {1, 4, 1}, {4, 3, 0}, {4, 2, 0},  // 2 lies in 4
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.a << "," << k.b);
    EXPECT_EQ(cm_independent_groups(d.c, k.a, k.b), k.want);
  }
  d.g(2)->group_is_pseudo = 1;  // subset groups depend on what they draw on
  EXPECT_EQ(cm_independent_groups(d.c, 1, 2), 0);
  d.g(2)->group_is_pseudo = 0;
  d.c->cmo_deal_has_independent_groups = 0;
  EXPECT_EQ(cm_independent_groups(d.c, 1, 2), 0);
}

TEST(SkipFlags, SingleTrancheRunLeavesOutIndependentGroups) {
  TreeDeal d;
  d.single_tranche_run(1);
  ASSERT_EQ(deal_trap(d.c, [&] { cm_set_group_skip_calc_cfs(d.c, 0); }), 0) << d.top.msg();
  const struct {
    int groupno, flag;
    double active;
  } want[] = {{0, 3, 400}, {1, 1, 100}, {2, 2, 0}, {3, 1, 300}, {4, 2, 0}};
  for (const auto &w : want) {
    SCOPED_TRACE(w.groupno);
    EXPECT_EQ(d.g(w.groupno)->group_skip_calc_cfs, w.flag);
    EXPECT_EQ(d.g(w.groupno)->group_active_origbal, w.active);
  }
  EXPECT_EQ(d.c->cmo_cf_run_for_independent_groups, 1);

  // Reset, or a deal without independent groups, calculates every group.
  for (int variant = 0; variant < 2; variant++) {
    SCOPED_TRACE(variant);
    if (variant == 0)
      cm_set_group_skip_calc_cfs(d.c, 1);
    else {
      d.c->cmo_deal_has_independent_groups = 0;
      cm_set_group_skip_calc_cfs(d.c, 0);
    }
    for (int i = 0; i <= 4; i++)
      EXPECT_EQ(d.g(i)->group_skip_calc_cfs, 1);
    EXPECT_EQ(d.g(2)->group_active_origbal, 200);
    EXPECT_EQ(d.c->cmo_cf_run_for_independent_groups, 0);
  }
}

TEST(SkipFlags, TheSurplusTrancheNeedsEveryGroup) {
  TreeDeal d;
  d.single_tranche_run(1);
  d.c->cmo_surplus_trancheno = 1;
  d.c->cmo_surplus_blockno = 1;
  EXPECT_EQ(tranche_contains_surplus(d.c, 1), 1);
  cm_set_group_skip_calc_cfs(d.c, 0);
  for (int i = 0; i <= 4; i++)
    EXPECT_EQ(d.g(i)->group_skip_calc_cfs, 1);
  EXPECT_EQ(d.g(0)->group_active_origbal, 600);
  EXPECT_EQ(cm_group_not_in_single_tranche_assoc_group(d.c, 2), 0);
}

}  // namespace

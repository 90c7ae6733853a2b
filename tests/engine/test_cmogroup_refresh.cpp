// The group refresh walk on hand-made trees, with callbacks that record what
// they are asked to do.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "../deal/deal_fixture.h"
#include "engine/cmogroup.h"

using namespace dealtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

std::vector<std::string> calls;

void reset_rec(CMO *, int groupno, int allper, int n_coup) {
  calls.push_back("reset " + std::to_string(groupno) + " " + std::to_string(allper) + " " + std::to_string(n_coup));
}
void collect_rec(CMO *, CMO__GROUP *g, CMO__GROUP *sub, int, int) {
  calls.push_back("collect " + std::to_string(sub->group_groupno) + " into " + std::to_string(g->group_groupno));
}
void mark_5_done(CMO *, CMO__GROUP *g) {
  if (g->group_groupno == 5)
    g->group_refresh_flag = 2;
}

struct RefreshDeal : Deal {
  explicit RefreshDeal(int n) {
    calls.clear();
    c->cmo_max_cf_vectsize = 12;
    for (int i = 0; i <= n; i++)
      cm_setup_group(c, i);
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
  void ground(std::initializer_list<int> nos) {
    for (int i : nos)
      g(i)->group_is_ground_group = 1;
  }
};

TEST(GroupRefresh, ParentResetOnceCollectsSubgroupsInOrder) {
  RefreshDeal d(2);
  d.ground({1, 2});
  d.subgroups(0, {1, 2});
  d.g(1)->group_orig_npools = 3;
  d.g(2)->group_orig_npools = 4;
  cm_refresh_group_tree(d.c, 1, 7, nullptr, reset_rec, collect_rec);
  EXPECT_THAT(calls, ElementsAre("reset 0 1 7", "collect 1 into 0", "collect 2 into 0"));
  for (int i = 0; i <= 2; i++)
    EXPECT_EQ(d.g(i)->group_refresh_flag, 2);
  EXPECT_EQ(d.g(0)->group_orig_npools, 7);
}

TEST(GroupRefresh, SubgroupsCompleteBeforeParentsAndSharedOnesOnce) {
  RefreshDeal d(5);
  d.ground({1, 2, 3});
  d.subgroups(0, {4, 5});
  d.subgroups(4, {1, 2});
  d.subgroups(5, {2, 4, 3});
  cm_refresh_group_tree(d.c, 0, 0, nullptr, reset_rec, collect_rec);
  EXPECT_THAT(calls, ElementsAre("reset 0 0 0", "reset 4 0 0", "collect 1 into 4", "collect 2 into 4",
                                 "collect 4 into 0", "reset 5 0 0", "collect 2 into 5", "collect 4 into 5",
                                 "collect 3 into 5", "collect 5 into 0"));
}

TEST(GroupRefresh, OverrideLeavesAParentAsItIsButItsParentCollectsIt) {
  RefreshDeal d(5);
  d.ground({1, 2, 3, 4});
  d.subgroups(0, {5});
  d.subgroups(5, {1});
  cm_refresh_group_tree(d.c, 0, 0, mark_5_done, reset_rec, collect_rec);
  EXPECT_THAT(calls, ElementsAre("reset 0 0 0", "collect 5 into 0"));
}

TEST(GroupRefresh, ACycleStopsTheRunNamingTheGroup) {
  RefreshDeal d(4);
  d.subgroups(0, {3});
  d.subgroups(3, {4});
  d.subgroups(4, {3});
  EXPECT_NE(deal_trap(d.c, [&] { cm_refresh_group_tree(d.c, 0, 0, nullptr, reset_rec, collect_rec); }), 0);
  EXPECT_THAT(d.top.msg(), HasSubstr("GROUP 3 is dependent directly/indirectly on itself"));
}

TEST(GroupRefresh, SubsetGroupsAreLeftAlone) {
  RefreshDeal d(3);
  d.ground({1, 2});
  d.subgroups(0, {1});
  d.subgroups(3, {1});
  d.g(3)->group_subset_toptkn = formula("1");
  d.g(3)->group_refresh_flag = 7;
  cm_refresh_group_tree(d.c, 0, 0, nullptr, reset_rec, collect_rec);
  EXPECT_THAT(calls, ElementsAre("reset 0 0 0", "collect 1 into 0"));
  EXPECT_EQ(d.g(3)->group_refresh_flag, 7);
}

TEST(GroupRefresh, ParentsInheritACommonChildDealName) {
  struct Case {
    const char *names[3];
    const char *want;
    int want_groupno;
  } cases[] = {
      {{"CHILD", "CHILD", nullptr}, "CHILD", 1},
      {{"CHILD", "CHILD", "OTHER"}, nullptr, 0},
      {{"CHILD", nullptr, nullptr}, nullptr, 0},
  };
  for (const Case &k : cases) {
    RefreshDeal d(3);
    d.c->cmo_has_deal_data_from_child = 2;
    d.ground({1, 2, 3});
    if (k.names[2])
      d.subgroups(0, {1, 2, 3});
    else
      d.subgroups(0, {1, 2});
    for (int i = 0; i < 3; i++)
      if (k.names[i])
        d.g(i + 1)->group_deal_data_from_child_dealname = text(d.c, k.names[i]);
    cm_refresh_group_tree(d.c, 0, 0, nullptr, reset_rec, collect_rec);
    const char *got = d.g(0)->group_deal_data_from_child_dealname;
    if (k.want) {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, k.want);
      EXPECT_NE(got, d.g(1)->group_deal_data_from_child_dealname);  // its own copy
    } else {
      EXPECT_EQ(got, nullptr);
    }
    EXPECT_EQ(d.g(0)->group_deal_data_from_child_ref_sub_groupno, k.want_groupno);
  }
}

TEST(GroupRefresh, DefaultCollectionIsGuarded) {
  RefreshDeal d(1);
  d.ground({1});
  d.subgroups(0, {1});
  EXPECT_NE(deal_trap(d.c, [&] { cm_refresh_group_tree(d.c, 0, 0, nullptr, reset_rec, nullptr); }), 0);
  EXPECT_THAT(d.top.msg(), HasSubstr("not yet supported: collection from subgroups"));
}

}  // namespace

// Whether one collateral group lies within another, on a small group tree
// made by hand: ground groups, a strip group, subset groups, participation
// notes, association maps and the cached tables.
#include <initializer_list>
#include <string>
#include <vector>
#include <algorithm>

#include "../deal/deal_fixture.h"

using namespace dealtest;

namespace {

constexpr int kMaxGroup = 11;

struct GroupDeal : Deal {
  GroupDeal() {
    c->cmo_vgroupp = mk<CMO__GROUP *>(c, kMaxGroup + 1);
    c->cmo_max_groupno = kMaxGroup;
    group(0, 0, {1, 2, 3});
    for (int g : {1, 2, 3})
      group(g, 0, {});
    group(4, 2, {1, 2});  // strip group over 1 and 2
    subset(group(5, 1, {3}));
    subset(group(6, 5, {}))->group_pnote_tag_strv = tags("N1");
    group(7, 4, {})->group_pnote_tag_strv = tags("N1");
    group(8, 4, {})->group_pnote_tag_strv = tags("N2");
    subset(group(9, 1, {1}));
    group(10, 2, {11});  // a tree that holds itself
    group(11, 2, {10});
    // Group 2 takes ground group 3 as an associated ground group.
    c->cmo_vgroupp[2]->group_association_map = mk<unsigned char>(c, kMaxGroup + 1);
    c->cmo_vgroupp[2]->group_association_map[3] = 2;
  }

  CMO__GROUP *group(int no, int pseudo, std::initializer_list<short> subs) {
    CMO__GROUP *g = c->cmo_vgroupp[no] = mk<CMO__GROUP>(c);
    g->group_groupno = no;
    g->group_is_pseudo = (signed char)pseudo;
    g->group_is_ground_group = subs.size() == 0 && pseudo == 0;
    g->group_nsubgroups = (short)subs.size();
    if (subs.size()) {
      g->group_vsubgroups = mk<short>(c, (int)subs.size());
      int i = 0;
      for (short s : subs)
        g->group_vsubgroups[i++] = s;
    }
    return g;
  }
  static CMO__GROUP *subset(CMO__GROUP *g) {
    g->group_subset_toptkn = formula("1");
    return g;
  }
  STRVECT *tags(const char *tag) {
    STRVECT *v = orvelsys_strv_init(2, &c->cmo_orvelsys, nullptr);
    orvelsys_strv_add(v, text(c, tag), &c->cmo_orvelsys, nullptr);
    return v;
  }
  int in(int g1, int g2, int assoc = 0) {
    int r = -1;
    EXPECT_EQ(deal_trap(c, [&] { r = cm_group_is_in_groupX(c, g1, g2, assoc); }), 0) << top.msg();
    return r;
  }
};

TEST(GroupMembership, WalkOfTheGroupTree) {
  struct Case {
    const char *what;
    int g1, g2, assoc, expect;
  } cases[] = {
      {"every group is in group 0", 7, 0, 0, 1},
      {"a group is in itself", 3, 3, 0, 1},
      {"ground group under a strip group", 1, 4, 0, 1},
      {"ground group associated with a strip group's subgroup", 3, 4, 0, 1},
      {"ground group under another ground group", 1, 3, 0, 0},
      {"a pseudo group without subgroups lies anywhere", 8, 4, 0, 1},
      {"ground groups are disjoint", 1, 2, 0, 0},
      {"associated ground group", 3, 2, 0, 1},
      {"the association runs one way", 2, 3, 0, 0},
      {"a strip group is not in one of its subgroups", 4, 1, 0, 0},
      {"a subset group holds no ground group of its own", 3, 5, 0, 0},
      {"with associated ground groups it holds its subgroups'", 3, 5, 1, 1},
      {"a note in the main note of its tag", 7, 6, 0, 1},
      {"a note of another tag", 8, 6, 0, 0},
      {"a subset group inside the strip group of its subgroup", 9, 4, 0, 1},
      {"a subset group lies within its ground group", 9, 1, 0, 1},
      {"a subset group is not inside another ground group", 9, 2, 0, 0},
      {"a tree that holds itself ends", 10, 1, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    GroupDeal d;
    EXPECT_EQ(d.in(k.g1, k.g2, k.assoc), k.expect);
  }
}

TEST(GroupMembership, CachedTablesAnswerOnlyWhatTheyCover) {
  GroupDeal d;
  // Group 1's table claims group 2, which the walk denies.
  d.c->cmo_vgroupp[1]->group_is_in_group_flags = mk<signed char>(d.c, 5);
  d.c->cmo_vgroupp[1]->group_is_in_group_flags[2] = 1;
  d.c->cmo_init_max_groupno = 3;
  EXPECT_EQ(d.in(1, 2), 1) << "from the table";
  EXPECT_EQ(d.in(1, 2, 1), 0) << "associated ground groups are always walked";
  EXPECT_EQ(d.in(1, 4), 1) << "groups made after the table are walked";
  d.c->cmo_init_max_groupno = 0;
  EXPECT_EQ(d.in(1, 2), 0) << "no table before the groups are finished";
}

TEST(GroupMembership, UnknownGroupsAreDealErrors) {
  for (int bad : {12, -1}) {
    GroupDeal d;
    EXPECT_NE(deal_trap(d.c, [&] { cm_group_is_in_groupX(d.c, bad, 1, 0); }), 0);
    EXPECT_EQ(d.top.msg(), "can't find GROUP# " + std::to_string(bad) + " ");
  }
  GroupDeal d;
  CMO__GROUP *g8 = d.c->cmo_vgroupp[8];
  d.c->cmo_vgroupp[8] = nullptr;
  EXPECT_NE(deal_trap(d.c, [&] { cm_group_is_in_groupX(d.c, 1, 8, 0); }), 0);
  EXPECT_EQ(d.top.msg(), "can't find GROUP# 8 ");
  d.c->cmo_vgroupp[8] = g8;
}

/* ---- credit-support basis groups and enclosing groups ---- */

// Ground groups 2, 3, 4; group 1 is a strip group over 3 and 4, so 3 lies in
// 1 but 1 not in 3; group 2 is unrelated to both.
struct BasisDeal : Deal {
  explicit BasisDeal(int max_group = 4) {
    c->cmo_vgroupp = mk<CMO__GROUP *>(c, max_group + 1);
    c->cmo_max_groupno = (short)max_group;
    add(0, 0, {1, 2});
    add(1, 2, {3, 4});
    for (int g : {2, 3, 4})
      add(g, 0, {});
  }
  CMO__GROUP *add(int no, int pseudo, std::vector<short> subs) {
    CMO__GROUP *g = c->cmo_vgroupp[no] = mk<CMO__GROUP>(c);
    g->group_groupno = no;
    g->group_is_pseudo = (signed char)pseudo;
    g->group_is_ground_group = subs.empty() && pseudo == 0;
    g->group_nsubgroups = (short)subs.size();
    if (!subs.empty()) {
      g->group_vsubgroups = mk<short>(c, (int)subs.size());
      std::copy(subs.begin(), subs.end(), g->group_vsubgroups);
    }
    return g;
  }
  std::vector<int> basis(std::vector<int> explicit_groups, bool flag = true, int add_explicit = 0) {
    c->cmo_credit_basis = flag ? 2 : 0;
    c->cmo_nsupport_basis_groupnos = (int)explicit_groups.size();
    c->cmo_vsupport_basis_groupnos = explicit_groups.empty() ? nullptr : explicit_groups.data();
    std::vector<int> out(explicit_groups.size() + 1, -1);
    int n = -1;
    EXPECT_EQ(deal_trap(c, [&] { cmo_get_support_basis_groups(c, &n, out.data(), add_explicit); }), 0) << top.msg();
    c->cmo_vsupport_basis_groupnos = nullptr;
    out.resize(n < 0 ? 0 : n);
    return out;
  }
  int smallest(std::vector<int> groups, int start) {
    int r = -1;
    EXPECT_EQ(deal_trap(c, [&] { r = cm_find_smallest_supergroup(c, groups.data(), (int)groups.size(), start); }), 0)
        << top.msg();
    return r;
  }
};

TEST(SupportBasisGroups, ListedGroupsInsideALaterOneGiveWayToIt) {
  struct Case {
    const char *what;
    std::vector<int> listed;
    bool explicit_flag;
    int add_explicit;
    std::vector<int> expect;
  } cases[] = {
      {"unrelated groups with the root: the root alone", {0, 1, 2}, true, 0, {0}},
      {"3 inside a later 1", {0, 3, 1}, true, 0, {1}},
      {"1 before 3: nothing removed, so the root", {0, 1, 3}, true, 0, {0}},
      {"without the root", {3, 1}, true, 0, {1}},
      {"a later group inside an earlier one stays", {1, 3}, true, 0, {1, 3}},
      {"without explicit groups: group 0", {3, 1}, false, 0, {0}},
      {"group 0 and the non-zero listed groups", {0, 3, 1}, false, 1, {0, 3, 1}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    BasisDeal d;
    EXPECT_EQ(d.basis(k.listed, k.explicit_flag, k.add_explicit), k.expect);
  }
}

TEST(SmallestSupergroup, TheTightestGroupHoldingEveryListedGroup) {
  BasisDeal d(6);
  d.add(5, 2, {3, 4, 2});  // holds 3 and 4, and 2 as well
  d.add(6, 2, {2});
  EXPECT_EQ(d.smallest({3, 4}, 0), 1) << "1 lies in 5";
  EXPECT_EQ(d.smallest({3, 2}, 0), 5);
  EXPECT_EQ(d.smallest({3, 2}, 1), 1) << "a start group that misses a listed group comes back";
}

// More groups qualify than any fixed list would hold; the tightest of them
// comes last.
TEST(SmallestSupergroup, ManyCandidatesAreAllWeighed) {
  constexpr int kLoose = 1100, kMax = kLoose + 6;
  BasisDeal d(kMax);
  d.c->cmo_vgroupp[1]->group_vsubgroups[1] = 2;  // 1 no longer holds 4
  for (int g = 5; g < 5 + kLoose; g++)
    d.add(g, 2, {3, 4, 2});
  d.add(kMax, 2, {3, 4});
  EXPECT_EQ(d.smallest({3, 4}, 0), kMax);
}

/* ---- pools in groups ---- */

TEST(PoolMembership, OwnGroupRootAndStripGroups) {
  BasisDeal d;
  auto *pip = mk<POOL_INFO>(d.c);
  pip->pi_groupno = 3;
  struct Guard {
    CMO *c;
    POOL_INFO *p;
    ~Guard() { orvelsys_free(p, 0, &c->cmo_orvelsys, nullptr); }
  } guard{d.c, pip};
  struct Case {
    int group, expect;
  } cases[] = {{0, 1}, {3, 1}, {4, 0}, {2, 0}, {1, 1}};
  for (const Case &k : cases) {
    int r = -1;
    EXPECT_EQ(deal_trap(d.c, [&] { r = cm_pool_is_in_group_collatper(d.c, pip, k.group, -1); }), 0) << d.top.msg();
    EXPECT_EQ(r, k.expect) << "group " << k.group;
  }
}

// A subset group's members come from the pool's table: its stored status,
// or every entry when no period is asked for.
TEST(PoolMembership, SubsetGroupsReadThePoolsTable) {
  BasisDeal d(6);
  d.add(5, 1, {1})->group_subset_toptkn = formula("1");
  d.add(6, 1, {1})->group_subset_toptkn = formula("1");
  d.c->cmo_n_subset_groups = 2;
  auto *pip = mk<POOL_INFO>(d.c);
  pip->pi_groupno = 3;
  auto *internal = mk<PI_INTERNAL>(d.c);
  pip->pi_internalp = (char *)internal;
  PI_SUBSETG *t = internal->piinternal_subsetgp = mk<PI_SUBSETG>(d.c);
  t->pisubsetg_nsubsetgroups = 2;
  t->pisubsetg_vsubsetgroups = mk<short>(d.c, 3);
  t->pisubsetg_vsubsetgroups[0] = -1;
  t->pisubsetg_vsubsetgroups[1] = 5;
  t->pisubsetg_vsubsetgroups[2] = 6;
  t->pisubsetg_vsubsetgroup_belongs = mk<char>(d.c, 3);
  t->pisubsetg_vsubsetgroup_belongs[1] = 1;
  auto in = [&](int g, int per) {
    int r = -1;
    EXPECT_EQ(deal_trap(d.c, [&] { r = cm_pool_is_in_group_collatper(d.c, pip, g, per); }), 0) << d.top.msg();
    return r;
  };
  EXPECT_EQ(in(5, 4), 1);
  EXPECT_EQ(t->pisubsetg_vsubsetgroups[0], -1) << "an answer found on the way leaves the period mark";
  EXPECT_EQ(in(6, 4), 0);
  EXPECT_EQ(t->pisubsetg_vsubsetgroups[0], 4) << "a full walk marks the flags current for period 4";
  EXPECT_EQ(in(6, -1), 1) << "without a period every entry counts";
  d.c->cmo_n_subset_groups = 0;
  EXPECT_EQ(in(5, 4), 0) << "a deal without subset groups asks the group tree";
  ORVELSYS *sys = &d.c->cmo_orvelsys;
  for (void *p : {(void *)t->pisubsetg_vsubsetgroups, (void *)t->pisubsetg_vsubsetgroup_belongs, (void *)t,
                  (void *)internal, (void *)pip})
    orvelsys_free(p, 0, sys, nullptr);
}

}  // namespace

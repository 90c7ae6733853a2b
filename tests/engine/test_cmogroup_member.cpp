// Whether one collateral group lies within another, on a small group tree
// made by hand: ground groups, a strip group, subset groups, participation
// notes, association maps and the cached tables.
#include <initializer_list>
#include <string>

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

}  // namespace

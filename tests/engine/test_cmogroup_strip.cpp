// Pass-through strips on groups made by hand: the strips a parent takes over
// from its subgroups, the test of a parent against its subgroups, and the
// strip group each payment block draws from.
#include <gmock/gmock.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "../deal/deal_fixture.h"
#include "engine/cmogroup.h"

using namespace dealtest;
using ::testing::HasSubstr;

namespace {

struct StripDeal : Deal {
  StripDeal() { cm_setup_group(c, 0); }
  CMO__GROUP *group(int no, std::initializer_list<double> strips, std::initializer_list<short> subs = {}) {
    CMO__GROUP *g = cm_setup_group(c, no);
    for (double r : strips)
      cm_setup_xrs(c, g, r, 0);
    g->group_is_ground_group = subs.size() == 0;
    if (subs.size()) {
      g->group_vsubgroups = mk<short>(c, (int)subs.size());
      for (short s : subs)
        g->group_vsubgroups[g->group_nsubgroups++] = s;
    }
    return g;
  }
  std::vector<double> rates(int no) const {
    std::vector<double> r;
    const CMO__GROUP *g = c->cmo_vgroupp[no];
    for (int i = 0; g->group_v_xrsp && i < g->group_n_xrs; i++)
      r.push_back(g->group_v_xrsp[i]->xrs_pass_thru_rate);
    return r;
  }
};

TEST(MidGroupStrips, AParentKeepsStripsOnlyWhenAllItsSubgroupsMatch) {
  struct Case {
    const char *what;
    std::initializer_list<double> first, second;
    std::vector<double> parent;
    int has_xrs;
  } cases[] = {
      {"same strips", {0, 5, 7}, {0, 5, 7}, {0, 5, 7}, 1},
      {"different strips", {0, 5, 7}, {0, 5.5, 7}, {}, 2},
      {"second without strips", {0, 5, 7}, {}, {}, 3},
      {"first without strips", {}, {0, 5, 7}, {}, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    StripDeal d;
    d.group(1, k.first);
    d.group(2, k.second);
    d.group(3, {}, {1, 2});
    ASSERT_EQ(deal_trap(d.c, [&] { cm_setup_xrs_mid_groups(d.c); }), 0) << d.top.msg();
    EXPECT_EQ(d.rates(3), k.parent);
    EXPECT_EQ(d.c->cmo_vgroupp[3]->group_has_xrs, k.has_xrs);
  }
}

TEST(MidGroupStrips, GroupZeroWithoutSubgroupsTakesTheLeafGroups) {
  StripDeal d;
  d.group(1, {0, 6});
  d.group(2, {0, 6});
  ASSERT_EQ(deal_trap(d.c, [&] { cm_setup_xrs_mid_groups(d.c); }), 0) << d.top.msg();
  EXPECT_EQ(d.rates(0), (std::vector<double>{0, 6}));
  // A parent that differs from a subgroup is refused when the tree is checked.
  d.group(4, {0, 5});
  d.group(5, {0, 6}, {1, 4});
  EXPECT_NE(deal_trap(d.c, [&] { cm_validate_xrs(d.c, d.c->cmo_vgroupp[5]); }), 0);
  EXPECT_THAT(d.top.msg(), HasSubstr("XRS in group (GROUP 5) is different from its subgroup GROUP 4"));
}

TEST(MidGroupStrips, AGroupThatHoldsItselfIsReportedAndNotEnteredAgain) {
  StripDeal d;
  d.group(1, {}, {2});
  d.group(2, {}, {1});
  EXPECT_NE(deal_trap(d.c, [&] { cm_setup_xrs_mid_groups(d.c); }), 0);
  EXPECT_THAT(d.top.msg(), HasSubstr("GROUP 1 is dependent directly/indirectly on itself"));
  // With checking off the walk ends without entering the group again.
  StripDeal quiet;
  quiet.group(1, {}, {2});
  quiet.group(2, {}, {1});
  cm_get_cur_cmoerrp(quiet.c)->cmoerr_error_checking_level = -1;
  EXPECT_EQ(deal_trap(quiet.c, [&] { cm_setup_xrs_mid_groups(quiet.c); }), 0) << quiet.top.msg();
  EXPECT_EQ(quiet.c->cmo_vgroupp[1]->group_refresh_flag, 2);
}

TEST(DefaultStrips, PoStripThePassThroughRateAndTheIoRate) {
  StripDeal d;
  CMO__GROUP *g = d.group(1, {});
  g->group_have_pass_thru_rate = 1;
  g->group_pass_thru_rate = 5.5;
  g->group_xrsio_rate = 7;
  cm_setup_default_xrs_1grp(d.c, g);
  EXPECT_EQ(d.rates(1), (std::vector<double>{0, 5.5, 7}));
  // Without a rate of its own a group takes group 0's.
  CMO__GROUP *g0 = d.c->cmo_vgroupp[0];
  g0->group_have_pass_thru_rate = 1;
  g0->group_pass_thru_rate = 4;
  CMO__GROUP *g2 = d.group(2, {});
  cm_setup_default_xrs_1grp(d.c, g2);
  EXPECT_EQ(d.rates(2), (std::vector<double>{0, 4}));
  CMO__GROUP *g3 = d.group(3, {});
  g0->group_have_pass_thru_rate = 0;
  EXPECT_NE(deal_trap(d.c, [&] { cm_setup_default_xrs_1grp(d.c, g3); }), 0);
  EXPECT_THAT(d.top.msg(), HasSubstr("Pass_thru_rate required for GROUP 3"));
}

TEST(BlockStripGroup, EachBlockDrawsOnItsStripGroup) {
  StripDeal d;
  CMO *c = d.c;
  CMO__GROUP *g1 = d.group(1, {0, 5, 7});
  CMO__GROUP *g2 = d.group(2, {0, 5});
  // Strip groups by hand: bands of group 1 and 2.
  int next = 3;
  for (CMO__GROUP *g : {g1, g2})
    for (int i = 0; i < g->group_n_xrs; i++) {
      CMO__GROUP *s = cm_setup_group(c, next);
      s->group_is_pseudo = 2;
      g->group_v_xrsp[i]->xrs_subset_groupno = next++;
    }
  struct Case {
    const char *what;
    short groupno;
    signed char is_xrs;
    char real;
    int expect;
  } cases[] = {
      {"PO block takes the first strip", 1, -1, 0, 3},
      {"IO block takes the last strip", 1, -2, 0, 5},
      {"a real block of a group of two strips takes the second", 2, 0, 1, 7},
      {"a real block of a group of three strips takes none", 1, 0, 1, 0},
      {"a group without strips gives none", 0, -1, 0, 0},
  };
  std::vector<PAYBLOCK *> blocks;
  for (const Case &k : cases) {
    auto *b = mk<PAYBLOCK>(c);
    b->pb_groupno = k.groupno;
    b->pb_is_xrs = k.is_xrs;
    b->pb_real = k.real;
    b->pb_xrs_groupno = -999;
    b->pb_next = c->cmo_blocks;
    c->cmo_blocks = b;
    blocks.push_back(b);
  }
  ASSERT_EQ(deal_trap(c, [&] { cm_setup_block_xrs_groupno(c); }), 0) << d.top.msg();
  for (size_t i = 0; i < blocks.size(); i++)
    EXPECT_EQ(blocks[i]->pb_xrs_groupno, cases[i].expect) << cases[i].what;
}

}  // namespace

// The group tree finished on hand-made deals: the root, the structural
// checks, the association maps, the tables and the properties carried over
// the tree.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "../deal/deal_fixture.h"
#include "engine/cmogroup.h"

using namespace dealtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

struct TreeDeal : Deal {
  explicit TreeDeal(int n) {
    c->cmo_max_cf_vectsize = 12;
    for (int i = 0; i <= n; i++)
      cm_setup_group(c, i);
  }
  CMO__GROUP *g(int no) { return c->cmo_vgroupp[no]; }
  void ground(std::initializer_list<int> nos) {
    for (int i : nos)
      g(i)->group_is_ground_group = 1;
  }
  void sub(int parent, std::initializer_list<int> subs) {
    for (int s : subs)
      cm_add_subgroup(c, g(parent), g(s));
  }
  int finish() { return deal_trap(c, [&] { cm_finalize_groups(c); }); }
  std::vector<int> subgroups(int no) {
    return std::vector<int>(g(no)->group_vsubgroups, g(no)->group_vsubgroups + g(no)->group_nsubgroups);
  }
};

TEST(GroupTree, RootIsGroupZeroOverTheGroundGroupsOrTheDeclaredRoot) {
  {
    TreeDeal d(0);
    d.ground({0});
    ASSERT_EQ(d.finish(), 0) << d.top.msg();
    EXPECT_EQ(d.c->cmo_root_groupp, d.g(0));
    EXPECT_EQ(d.g(0)->group_nsubgroups, 0);
    EXPECT_EQ(d.c->cmo_dont_allow_more_groups, 2);
  }
  {
    TreeDeal d(3);
    d.ground({1, 2, 3});
    ASSERT_EQ(d.finish(), 0) << d.top.msg();
    EXPECT_THAT(d.subgroups(0), ElementsAre(1, 2, 3));
    EXPECT_EQ(d.c->cmo_init_max_groupno, 3);
  }
  {
    TreeDeal d(5);
    d.ground({1, 2, 3, 4});
    d.sub(5, {1, 2, 3, 4});
    d.c->cmo_root_groupp = d.g(5);
    d.c->cmo_root_group_type = 1;
    ASSERT_EQ(d.finish(), 0) << d.top.msg();
    EXPECT_EQ(d.c->cmo_root_groupp, d.g(0));
    EXPECT_THAT(d.subgroups(0), ElementsAre(5));
  }
}

TEST(GroupTree, StructuralFaultsStopTheLoad) {
  struct Case {
    const char *want;
    void (*build)(TreeDeal &);
  } cases[] = {
      {"Deal uses GROUPs, so each collateral item must relate to a GROUP",
       [](TreeDeal &d) { d.ground({0, 1, 2, 3, 4}); }},
      {"Multiple paths to root at (2)",
       [](TreeDeal &d) {
         d.ground({1, 2});
         d.sub(3, {1, 2});
         d.sub(4, {2});
         d.sub(0, {3, 4});
         d.c->cmo_root_groupp = d.g(0);
       }},
      {"Maximum group tree depth of 1152 exceeded at group",
       [](TreeDeal &d) {
         d.ground({1, 2});
         d.sub(0, {1, 2});
         d.sub(3, {4});
         d.sub(4, {3});
         d.c->cmo_root_groupp = d.g(0);
       }},
      {"No path from ground group",
       [](TreeDeal &d) {
         d.ground({1, 2});
         d.sub(0, {1});
         d.c->cmo_root_groupp = d.g(0);
       }},
      {"GROUND group may not have subgroups",
       [](TreeDeal &d) {
         d.ground({1, 2});
         d.sub(1, {2});
       }},
      {"Group 0 declared, but not as ROOT group",
       [](TreeDeal &d) {
         d.ground({1});
         d.sub(0, {1});
       }},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.want);
    TreeDeal d(4);
    k.build(d);
    EXPECT_NE(d.finish(), 0);
    EXPECT_THAT(d.top.msg(), HasSubstr(k.want));
  }
}

TEST(GroupTree, PathsStopCountingAtTwoOnStackedDiamonds) {
  // 40 diamonds: 2^40 paths if each were counted.
  const int k = 40;
  TreeDeal d(3 * k + 1);
  int bottom = 3 * k + 1;
  d.ground({bottom});
  int below = bottom;
  for (int i = 0; i < k; i++) {
    const int a = 3 * i + 1, b = 3 * i + 2, top = 3 * i + 3;
    d.sub(a, {below});
    d.sub(b, {below});
    d.sub(top, {a, b});
    below = top;
  }
  d.c->cmo_root_groupp = d.g(0);
  d.sub(0, {below});
  EXPECT_EQ(count_paths_to_root(d.c, d.g(bottom), 0), 2);
  EXPECT_EQ(count_paths_to_root(d.c, d.g(below), 0), 1);
}

TEST(GroupTree, AssociationMapsTellAboveBelowAndSubsets) {
  TreeDeal d(5);
  d.ground({1, 2, 3});
  d.sub(4, {1, 2});
  d.sub(0, {4, 3});
  d.c->cmo_root_groupp = d.g(0);
  d.g(5)->group_subset_toptkn = formula("1");
  d.g(5)->group_is_pseudo = 1;
  d.sub(5, {1});
  ASSERT_EQ(d.finish(), 0) << d.top.msg();
  auto m = [&](int g, int k) { return (int)d.g(g)->group_association_map[k]; };
  EXPECT_EQ(m(4, 4), 1);
  EXPECT_EQ(m(4, 1) & 2, 2);
  EXPECT_EQ(m(1, 4) & 4, 4);
  EXPECT_EQ(m(1, 0) & 4, 4);
  EXPECT_EQ(m(0, 3) & 2, 2);
  EXPECT_EQ(m(1, 5) & 8, 8);
  EXPECT_EQ(m(5, 1) & 0x10, 0x10);
  EXPECT_EQ(m(4, 5) & 2, 2);  // a subset group drawing on a descendant
  EXPECT_EQ(m(3, 1), 0);
  // The tables answer what the tree says.
  EXPECT_EQ(d.g(1)->group_is_in_group_flags[4], 1);
  EXPECT_EQ(d.g(3)->group_is_in_group_flags[4], 0);
  EXPECT_EQ(d.g(4)->group_is_in_group_flags[0], 1);
}

TEST(GroupTree, PseudoGroupsShareTheBitsTheirSubgroupsAgreeOn) {
  TreeDeal d(6);
  d.ground({1, 2, 3});
  d.sub(4, {1, 2});
  d.sub(0, {4, 3});
  d.g(5)->group_is_pseudo = 4;  // a note group over one subgroup
  d.sub(5, {1});
  d.g(6)->group_is_pseudo = 4;
  d.sub(6, {1, 3});
  d.c->cmo_root_groupp = d.g(0);
  ASSERT_EQ(deal_trap(d.c, [&] { cm_build_group_association_map(d.c); }), 0) << d.top.msg();
  auto m = [&](int g, int k) { return (int)d.g(g)->group_association_map[k]; };
  EXPECT_EQ(m(5, 4), m(1, 4) & ~1);  // all of its one subgroup's bits but "itself"
  EXPECT_EQ(m(6, 0), m(1, 0) & m(3, 0));
  EXPECT_EQ(m(6, 4), m(1, 4) & m(3, 4));
}

TEST(GroupTree, ProspectusListChecks) {
  struct Case {
    int listed;  // the group on the list
    bool outside;
    const char *want;
  } cases[] = {{1, false, "GROUP 2 not covered by PROSPECTUS_GROUP list"},
               {3, true, "in PROSPECTUS_GROUP list but not in primary group tree"}};
  for (const Case &k : cases) {
    TreeDeal d(3);
    d.ground({1, 2});
    d.c->cmo_deal_has_feature |= 0x20000;
    d.c->cmo_root_groupp = d.g(0);
    d.sub(0, {1, 2});
    if (k.outside) {
      d.sub(3, {1});
      d.g(0)->group_prospectus_group = 1;  // covers 1 and 2
    }
    d.g(k.listed)->group_prospectus_group = 1;
    cm_get_cur_cmoerrp(d.c)->cmoerr_error_checking_level = 10;
    deal_trap(d.c, [&] { cm_validate_prospectus_groups(d.c); });
    EXPECT_THAT(d.top.msg(), HasSubstr(k.want));
    for (int i = 0; i <= 3; i++)
      EXPECT_NE(d.g(i)->group_prospectus_group, 64) << i;
  }
}

TEST(GroupTree, DefaultShortfallRecordsAndTypeThreeWithSsra) {
  TreeDeal d(2);
  d.ground({1, 2});
  d.c->cmo_has_intshort = 1;
  d.c->cmo_deal_has_ssra_intshort = 1;
  d.g(2)->group_has_intshort_rule = 1;
  ASSERT_EQ(d.finish(), 0) << d.top.msg();
  for (int k = 0; k < 4; k++) {
    ASSERT_NE(d.g(1)->group_vintshortp[k], nullptr);
    EXPECT_EQ(d.g(1)->group_vintshortp[k]->intshort_type, k);
    EXPECT_EQ(d.g(2)->group_vintshortp[k], nullptr);
  }
}

TEST(GroupProperties, ServicerAdvancesCarryDownUpAndMixed) {
  {
    TreeDeal d(2);
    d.ground({1, 2});
    d.g(0)->group_servicer_advance = 1;
    d.g(2)->group_servicer_advance = 1;
    ASSERT_EQ(d.finish(), 0) << d.top.msg();
    EXPECT_EQ(d.g(1)->group_servicer_advance, 1);
  }
  {
    TreeDeal d(2);
    d.ground({1, 2});
    d.g(1)->group_servicer_advance = 2;
    d.g(2)->group_servicer_advance = 4;
    ASSERT_EQ(d.finish(), 0) << d.top.msg();
    EXPECT_EQ(d.g(0)->group_servicer_advance, -1);
  }
  {
    TreeDeal d(2);
    d.ground({1, 2});
    d.g(0)->group_servicer_advance = 1;
    d.g(2)->group_servicer_advance = 2;
    EXPECT_NE(d.finish(), 0);
    EXPECT_THAT(d.top.msg(), HasSubstr("SERVICER_ADVANCE flag of"));
  }
}

TEST(GroupProperties, StartGroupRulesOfParentsAndAssetKinds) {
  TreeDeal d(5);
  d.ground({1, 2, 3});
  d.sub(4, {1, 2});
  d.sub(5, {2, 3});
  d.g(5)->group_subset_toptkn = formula("1");
  d.sub(0, {4, 3});
  d.c->cmo_root_groupp = d.g(0);
  d.g(1)->group_has_assets = 1;
  d.g(2)->group_has_assets = 4;
  d.g(3)->group_has_assets = 0x80;
  d.g(1)->group_start_group_rules_groupp = d.g(4);
  d.g(2)->group_start_group_rules_groupp = d.g(4);
  d.g(3)->group_start_group_rules_groupp = d.g(3);
  ASSERT_EQ(d.finish(), 0) << d.top.msg();
  EXPECT_EQ(d.g(4)->group_start_group_rules_groupp, d.g(4));
  EXPECT_EQ(d.g(0)->group_start_group_rules_groupp, nullptr);
  EXPECT_EQ(d.g(4)->group_has_assets, 5);
  EXPECT_EQ(d.g(0)->group_has_assets, 0x85);
  EXPECT_EQ(d.g(5)->group_has_assets, 0x84);  // a subset group takes its subgroups' kinds
}

TEST(GroupProperties, ExternalCreditBelowAParentStopsTheLoad) {
  TreeDeal d(3);
  d.ground({1, 2});
  d.sub(3, {1, 2});
  d.g(3)->group_has_intshort_rule = 1;
  d.g(2)->group_has_extern_credit = 1;
  d.sub(0, {3});
  d.c->cmo_root_groupp = d.g(0);
  EXPECT_NE(d.finish(), 0);
  EXPECT_THAT(d.top.msg(), HasSubstr("may not be a target of an external credit enhancement, because its parent"));
  EXPECT_THAT(d.top.msg(), HasSubstr("has INTEREST_SHORTFALL rules"));
}


TEST(AdditionalSubsetGroups, TakeTheReservedNumbersThenStop) {
  TreeDeal d(11);
  d.ground({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  OCMOMISC_ALTERUSE altu{};
  altu.altu_max_n_addl_items[0] = 5;
  OCMOMISC_ALTERUSE *kept = d.c->cmo_alterusep;
  d.c->cmo_alterusep = &altu;
  struct Restore {
    CMO *c;
    OCMOMISC_ALTERUSE *kept;
    ~Restore() { c->cmo_alterusep = kept; }
  } restore{d.c, kept};
  ASSERT_EQ(d.finish(), 0) << d.top.msg();
  EXPECT_EQ(d.c->cmo_max_n_addl_groups, 5);
  std::vector<int> got;
  for (int i = 0; i < 5; i++) {
    const std::string name = "extra" + std::to_string(i);
    ASSERT_EQ(deal_trap(d.c, [&] { got.push_back(cmo_add_addl_subset_group(d.c, name.c_str(), 0, 1, nullptr)); }),
              0)
        << d.top.msg();
  }
  EXPECT_THAT(got, ElementsAre(12, 13, 14, 15, 16));
  CMO__GROUP *g12 = d.g(12);
  EXPECT_STREQ(g12->group_name, "EXTRA0");
  EXPECT_EQ(g12->group_is_pseudo, 1);
  EXPECT_THAT(d.subgroups(12), ElementsAre(0));
  EXPECT_EQ(d.g(0)->group_association_map[12] & 8, 8);  // draws on group 0
  // The stored names are upper-cased; a lower-case request finds them.
  EXPECT_NE(deal_trap(d.c, [&] { cmo_add_addl_subset_group(d.c, "extra1", 0, 1, nullptr); }), 0);
  EXPECT_THAT(d.top.msg(), HasSubstr("group name already used"));
  EXPECT_NE(deal_trap(d.c, [&] { cmo_add_addl_subset_group(d.c, "extra5", 0, 1, nullptr); }), 0);
  EXPECT_THAT(d.top.msg(), HasSubstr("altu_max_n_addl_groups exceeded"));
}

TEST(AdditionalSubsetGroups, PoolMembershipLists) {
  TreeDeal d(6);
  POOL_INFO *pip = mk<POOL_INFO>(d.c);
  d.c->cmo_mpip = d.c->cmo_last_pip = pip;
  strcpy(pip->pi_pnum, "P1");
  pip->pi_internalp = (decltype(pip->pi_internalp))CMO_PI_INTERNAL_DUMMY_NOT_SETUP;
  auto members = [&] {
    const PI_SUBSETG *t = ((PI_INTERNAL *)pip->pi_internalp)->piinternal_subsetgp;
    return std::vector<int>(t->pisubsetg_vsubsetgroups + 1, t->pisubsetg_vsubsetgroups + 1 + t->pisubsetg_nsubsetgroups);
  };
  for (int g : {3, 4, 5})
    cm_add_pip_to_subset_group(d.c, pip, d.g(g), 1);
  EXPECT_NE((char *)pip->pi_internalp, CMO_PI_INTERNAL_DUMMY_NOT_SETUP);  // a record of its own
  EXPECT_THAT(members(), ElementsAre(3, 4, 5));
  cm_add_pip_to_subset_group(d.c, pip, d.g(4), 2);  // only the flag changes
  EXPECT_THAT(members(), ElementsAre(3, 4, 5));
  d.g(6)->group_is_subset_option = 1;  // PRIMARY goes first
  cm_add_pip_to_subset_group(d.c, pip, d.g(6), 1);
  EXPECT_THAT(members(), ElementsAre(6, 4, 5, 3));
  d.g(2)->group_is_subset_option = 1;
  EXPECT_NE(deal_trap(d.c, [&] { cm_add_pip_to_subset_group(d.c, pip, d.g(2), 1); }), 0);
  EXPECT_THAT(d.top.msg(), HasSubstr("can't belong to multiple PRIMARY SUBSET groups"));
  EXPECT_EQ(cm_remove_pip_from_subset_group(d.c, pip, d.g(4)), 1);
  EXPECT_EQ(cm_remove_pip_from_subset_group(d.c, pip, d.g(1)), 0);
  EXPECT_THAT(members(), ElementsAre(6, 5, 3));
  d.c->cmo_init_max_groupno = 4;  // 5 and 6 count as additional
  cm_remove_addl_subset_groups_from_pip_subset_group_list(d.c, pip);
  EXPECT_THAT(members(), ElementsAre(3));
}

}  // namespace

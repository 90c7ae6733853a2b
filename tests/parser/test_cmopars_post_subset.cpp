// Which subset groups a pool joins at the end of the parse: those of its own
// group and of the groups above it that its formula selects, XRS pseudo
// groups only for pools carrying their strip, with the membership recorded
// and the subset groups' parse-time totals added.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../deal/deal_fixture.h"
#include "engine/cmogroup.h"
#include "parser/cmopars_post.h"

using namespace dealtest;

namespace {

// Group 0 over ground group 1; subset group 2 ("ON1") on group 1, subset
// group 3 ("ON0") on group 0, each with a formula.
struct Subsets : Deal {
  POOL_INFO *pool = nullptr;
  CMO__GROUP *g1 = nullptr, *s2 = nullptr, *s3 = nullptr;
  Subsets(const char *f2 = "1", const char *f3 = "1") {
    c->cmo_dont_allow_more_groups = 0;
    CMO__GROUP *g0 = cm_setup_group(c, 0);
    g1 = cm_setup_group(c, 1);
    s2 = cm_setup_group(c, 2);
    s3 = cm_setup_group(c, 3);
    s2->group_subset_toptkn = formula(f2);
    s3->group_subset_toptkn = formula(f3);
    g1->group_nsubsetgroups = 1;
    g1->group_vsubsetgroups = mk<short>(c, 1);
    g1->group_vsubsetgroups[0] = 2;
    g1->group_n_ups = 1;
    g1->group_v_ups = mk<short>(c, 1);
    g1->group_v_ups[0] = 0;
    g0->group_nsubsetgroups = 1;
    g0->group_vsubsetgroups = mk<short>(c, 1);
    g0->group_vsubsetgroups[0] = 3;
    c->cmo_n_subset_groups = 2;
    pool = mk<POOL_INFO>(c);
    snprintf(pool->pi_pnum, sizeof pool->pi_pnum, "P1");
    pool->pi_groupno = 1;
    pool->pi_curbal = 100;
    pool->pi_netcoupon = 6;
    pool->pi_servfee = 0.5;
    c->cmo_mpip = pool;
  }
  std::vector<int> membership() const {
    std::vector<int> out;
    auto *in = (PI_INTERNAL *)pool->pi_internalp;
    if (!in || pool->pi_internalp == CMO_PI_INTERNAL_DUMMY_NOT_SETUP ||
        pool->pi_internalp == CMO_PI_INTERNAL_DUMMY_SUBSET_GROUPS_SETUP || !in->piinternal_subsetgp)
      return out;
    const PI_SUBSETG *m = in->piinternal_subsetgp;
    for (int i = 1; i <= m->pisubsetg_nsubsetgroups; i++)
      out.push_back(m->pisubsetg_vsubsetgroups[i]);
    return out;
  }
  int join(CMO__GROUP *g, int make_internal, int skip_accum) {
    int r = -1;
    EXPECT_EQ(deal_trap(c, [&] { r = cmo_setup_pip_subset_groups(c, g, pool, make_internal, skip_accum); }), 0)
        << top.msg();
    return r;
  }
};

TEST(SubsetGroups, APoolJoinsTheSubsetGroupsOfItsGroupAndOfTheGroupsAbove) {
  struct Case {
    const char *what;
    const char *f2, *f3;
    int result;
    std::vector<int> members;
    int n2, n3;
  } cases[] = {
      {"both formulas select the pool", "1", "1", 1, {2, 3}, 1, 1},
      {"only the parent's subset group", "0", "1", 1, {3}, 0, 1},
      {"no formula selects it", "0", "0", 0, {}, 0, 0},
  };
  for (const Case &k : cases) {
    Subsets d(k.f2, k.f3);
    EXPECT_EQ(d.join(d.g1, 1, 0), k.result) << k.what;
    EXPECT_EQ(d.membership(), k.members) << k.what;
    EXPECT_EQ(d.s2->group_orig_npools, k.n2) << k.what;
    EXPECT_EQ(d.s3->group_orig_npools, k.n3) << k.what;
    EXPECT_EQ(d.s2->group_mb.mb_curbalance, 100.0 * k.n2) << k.what;
    EXPECT_EQ(d.s2->group_mb.mb_netrate, 600.0 * k.n2) << k.what;
  }
}

TEST(SubsetGroups, WithoutAnInternalRecordTheTotalsStillCount) {
  Subsets d;
  EXPECT_EQ(d.join(d.g1, 0, 0), 1);
  EXPECT_EQ(d.pool->pi_internalp, nullptr) << "no record was made";
  EXPECT_EQ(d.s2->group_orig_npools, 1);
  // Skipping the totals leaves them alone.
  Subsets e;
  EXPECT_EQ(e.join(e.g1, 1, 1), 1);
  EXPECT_EQ(e.membership(), (std::vector<int>{2, 3}));
  EXPECT_EQ(e.s2->group_orig_npools, 0);
}

TEST(SubsetGroups, SentinelsTellALookedAtPoolFromAnUntouchedOne) {
  // A pool whose group has neither subset groups nor up-links joins nothing.
  Subsets d;
  d.g1->group_nsubsetgroups = 0;
  d.g1->group_n_ups = 0;
  d.pool->pi_internalp = CMO_PI_INTERNAL_DUMMY_NOT_SETUP;
  EXPECT_EQ(d.join(d.g1, 0, 0), 0);
  EXPECT_EQ(d.pool->pi_internalp, CMO_PI_INTERNAL_DUMMY_SUBSET_GROUPS_SETUP);
  // A marked pool gets a record of its own when it joins its first subset group.
  Subsets e;
  e.pool->pi_internalp = CMO_PI_INTERNAL_DUMMY_SUBSET_GROUPS_SETUP;
  EXPECT_EQ(e.join(e.g1, 0, 0), 1);
  EXPECT_NE(e.pool->pi_internalp, CMO_PI_INTERNAL_DUMMY_SUBSET_GROUPS_SETUP);
  EXPECT_EQ(e.membership(), (std::vector<int>{2, 3}));
}

TEST(SubsetGroups, AnXrsGroupLooksOnlyAtPoolsCarryingItsStrip) {
  struct Case {
    double frac;
    std::vector<int> members;
  } cases[] = {{0.0, {3}}, {0.25, {2, 3}}};
  for (const Case &k : cases) {
    Subsets d;
    XRS band{};
    band.xrs_groupno = 1;
    band.xrs_xrsno = 1;
    XRS *bands[] = {&band, nullptr};
    d.s2->group_is_pseudo = 2;
    d.s2->group_v_xrsp = bands;
    d.s2->group_n_xrs = 1;
    d.pool->pi_xrs_frac = mk<double>(d.c);
    d.pool->pi_xrs_frac[0] = k.frac;
    d.join(d.g1, 1, 0);
    d.s2->group_v_xrsp = nullptr;
    d.s2->group_n_xrs = 0;
    EXPECT_EQ(d.membership(), k.members) << k.frac;
  }
}

}  // namespace

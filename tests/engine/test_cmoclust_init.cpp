// The state every collateral run starts from, set by the clustering
// driver: pool counts and starting terms, each group's period-0 balance
// from its pools, interest-only groups and the checks on the collateral.
#include <gmock/gmock.h>

#include <string>

#include "cluster_fixture.h"
#include "engine/cmoclust.h"

using namespace dealtest;
using ::testing::HasSubstr;

namespace {

struct StartDeal : Deal {
  StartDeal() {
    c->cmo_max_cf_vectsize = 400;
    c->cmo_startper = 1;
    c->cmo_root_groupp = cm_setup_group(c, 0);
    c->cmo_max_pools_remterm = 360;
    c->cmo_max_pools_origterm = 360;
    EXPECT_EQ(deal_trap(c, [&] { cmo_imalloc_vects(c); }), 0) << top.msg();
  }
  CMO__GROUP *group(int no) { return cm_setup_group(c, no); }
  POOL_INFO *pool(const char *pnum, double origbal, double factor, double coupon, double servfee, int remterm,
                  int groupno = 0) {
    return clustertest::add_fixed_pool(c, pnum, origbal, factor, coupon, servfee, remterm, groupno);
  }
  int cluster(int mode, int make_wavg = 1) {
    return deal_trap(c, [&] { cm_cluster_collat(c, mode, make_wavg); });
  }
  void level(int l) { cm_get_cur_cmoerrp(c)->cmoerr_error_checking_level = l; }
  double start_balance(int no) { return group(no)->group_mb.mb_vbalance[0]; }
};

TEST(InitialState, PassThroughPoolStartsItsGroup) {
  StartDeal d;
  d.pool("P1", 400000000, 1, 7.5, 0.625, 357);
  ASSERT_EQ(d.cluster(0), 0) << d.top.msg();
  EXPECT_EQ(d.start_balance(0), 400000000);
  EXPECT_EQ(d.group(0)->group_is_pure_io, 0);
  EXPECT_EQ(d.c->cmo_collat_is_pure_io, 0);
  EXPECT_EQ(d.c->cmo_npools, 1);
  EXPECT_EQ(d.c->cmo_nonzero_npools, 1);
  EXPECT_EQ(d.c->cmo_start_remterm, 357);
  EXPECT_EQ(d.group(0)->group_is_ground_group & 1, 1);
}

TEST(InitialState, GroupHoldsTheSumOfItsPoolsAndItsPoolTheAverage) {
  StartDeal d;
  d.pool("P1", 100000, 1, 7, 0.5, 100);
  d.pool("P2", 200000, 0.5, 8, 0.5, 101);
  d.pool("P3", 50000, 0.2, 9, 0.5, 300);
  ASSERT_EQ(d.cluster(0), 0) << d.top.msg();
  EXPECT_DOUBLE_EQ(d.start_balance(0), 100000 + 100000 + 10000);
  EXPECT_EQ(d.c->cmo_npools, 3);
  EXPECT_EQ(d.c->cmo_start_remterm, 300);
  ASSERT_NE(d.c->cmo_wavg_mpip, nullptr);
  EXPECT_EQ(d.c->cmo_wavg_mpip->pi_curbal, 210000);
}

TEST(InitialState, EqualBalancesOfTerms100And101GiveTheGroupsPool100) {
  StartDeal d;
  d.pool("P1", 100000, 1, 7, 0.5, 100);
  d.pool("P2", 100000, 1, 7, 0.5, 101);
  ASSERT_EQ(d.cluster(0), 0) << d.top.msg();
  EXPECT_EQ(d.group(0)->group_collat_wavg->pi_remterm, 100);
}

TEST(InitialState, CountsAndStartingTerms) {
  struct Case {
    const char *what;
    int remterm, startper;
    char suspend;
    double factor;
    int npools, nonzero, start_remterm;
  } cases[] = {
      {"paid down: counted, not started", 200, 1, 0, 0, 2, 1, 100},
      {"capped at 1201 less the start period", 1300, 1, 0, 1, 2, 2, 1200},
      {"capped later in the deal", 1300, 11, 0, 1, 2, 2, 1190},
      {"suspension forecasts add 24", 200, 1, 1, 1, 2, 2, 224},
  };
  for (const Case &k : cases) {
    StartDeal d;
    d.c->cmo_max_pools_remterm = 2000;
    d.c->cmo_startper = k.startper;
    d.c->cmo_collat_cf_suspend_forecast = k.suspend;
    d.pool("P1", 100000, 1, 7, 0.5, 100);
    d.pool("P2", 100000, k.factor, 7, 0.5, k.remterm);
    ASSERT_EQ(deal_trap(d.c, [&] { cm_setup_start_collat_remterms(d.c); }), 0) << k.what << d.top.msg();
    EXPECT_EQ(d.c->cmo_npools, k.npools) << k.what;
    EXPECT_EQ(d.c->cmo_nonzero_npools, k.nonzero) << k.what;
    EXPECT_EQ(d.c->cmo_start_remterm, k.start_remterm) << k.what;
  }
}

TEST(ClusterDriver, ModeAboveSevenIsACheckedError) {
  StartDeal d;
  d.pool("P1", 100000, 1, 7, 0.5, 100);
  d.level(0);
  EXPECT_EQ(d.cluster(8), 0) << d.top.msg();
  EXPECT_EQ(d.c->cmo_npools, 1);  // the final set-up still runs
  d.level(1);
  EXPECT_NE(d.cluster(8), 0);
  EXPECT_THAT(d.top.msg(), HasSubstr("CM_CLUSTER_COLLAT: bad cluster_mode"));
}

TEST(ClusterDriver, ClusteringModesWaitForPoolClustering) {
  for (int mode : {2, 3, 7}) {
    StartDeal d;
    d.pool("P1", 100000, 1, 7, 0.5, 100);
    EXPECT_NE(d.cluster(mode), 0) << mode;
    EXPECT_THAT(d.top.msg(), HasSubstr("not yet supported: clustering mode " + std::to_string(mode)));
  }
  // Only child-deal tranches: never clustered.
  StartDeal d;
  d.c->cmo_coll_has_cmo = 1;
  d.pool("P1", 100000, 1, 7, 0.5, 100);
  EXPECT_EQ(d.cluster(2), 0) << d.top.msg();
  // Mode -1 leaves the clustering alone and still sets up the start.
  StartDeal e;
  e.pool("P1", 100000, 1, 7, 0.5, 100);
  EXPECT_EQ(e.cluster(-1), 0) << e.top.msg();
  EXPECT_EQ(e.start_balance(0), 100000);
}

TEST(InitialState, InterestOnlyGroupMeetsAnOrdinaryPool) {
  StartDeal d;
  POOL_INFO *io = d.pool("IO1", 100000, 1, 2, 0, 300);
  io->pi_pctprincipal = 0;
  ASSERT_EQ(d.cluster(0), 0) << d.top.msg();
  EXPECT_EQ(d.group(0)->group_is_pure_io, 1);  // its pool pays no principal
  EXPECT_EQ(d.c->cmo_collat_is_pure_io, 1);

  d.pool("P2", 100000, 1, 7, 0.5, 300);  // the averages stay as they were built
  d.level(0);
  ASSERT_EQ(deal_trap(d.c, [&] { cm_set_init_group_info(d.c); }), 0) << d.top.msg();
  EXPECT_EQ(d.group(0)->group_is_pure_io, 0);
  d.level(1);
  EXPECT_NE(deal_trap(d.c, [&] { cm_set_init_group_info(d.c); }), 0);
  EXPECT_THAT(d.top.msg(), HasSubstr("is INTEREST_ONLY, but loan P2 is not"));
}

// A group the averaging left without a pool pays principal, and a note
// group without one keeps its balance.
TEST(InitialState, GroupWithoutAveragePoolPaysPrincipal) {
  StartDeal d;
  POOL_INFO *io = d.pool("IO1", 100000, 1, 2, 0, 300);
  io->pi_pctprincipal = 0;
  CMO__GROUP *g = d.group(0);
  ASSERT_EQ(g->group_collat_wavg, nullptr);
  g->group_pnote_tag_strv = orvelsys_strv_init(1, &d.c->cmo_orvelsys, nullptr);
  orvelsys_strv_add(g->group_pnote_tag_strv, text(d.c, "N1"), &d.c->cmo_orvelsys, nullptr);
  g->group_curbal = 123;
  d.level(1);
  ASSERT_EQ(deal_trap(d.c, [&] { cm_set_init_group_info(d.c); }), 0) << d.top.msg();
  EXPECT_EQ(g->group_is_pure_io, 0);
  EXPECT_EQ(d.c->cmo_collat_is_pure_io, 0);
  EXPECT_EQ(g->group_curbal, 123);
  EXPECT_EQ(d.start_balance(0), 0);  // the interest-only pool holds no principal
}

TEST(InitialState, CollateralFlagsAreCheckedWhileLoading) {
  StartDeal d;
  POOL_INFO *p = d.pool("P1", 100000, 1, 7, 0.5, 100);
  p->pi_component_loan = 1;
  d.level(0);
  ASSERT_EQ(deal_trap(d.c, [&] { cm_check_cmo_coll_flags(d.c, p); }), 0);
  EXPECT_EQ(d.c->cmo_deal_has_component_loan, 1);
  d.c->cmo_deal_has_component_loan = 0;
  d.level(1);
  EXPECT_NE(deal_trap(d.c, [&] { cm_check_cmo_coll_flags(d.c, p); }), 0);
  EXPECT_THAT(d.top.msg(), HasSubstr("Internal error -  bad cmo_deal_has_component_loan flag !"));
  EXPECT_EQ(d.c->cmo_deal_has_component_loan, 1);  // set whether the check ran or not
}

TEST(InitialState, PassThroughDealWantsOneCoupon) {
  StartDeal d;
  d.c->cmo_deal_has_pass_thru_tranche = 1;
  d.pool("P1", 100000, 1, 7, 0.5, 100);
  d.pool("P2", 100000, 1, 7.25, 0.5, 100);
  d.level(0);
  EXPECT_EQ(d.cluster(0), 0) << d.top.msg();
  d.level(1);
  EXPECT_NE(d.cluster(0), 0);
  EXPECT_THAT(d.top.msg(), HasSubstr("collateral coupon is not homogeneous for re-remic collateral: P2,MTG 7.2500"));
}

}  // namespace

// The groups' weighted-average pools: balances summed, coupons, fees and
// terms balance-weighted, and the pools the averaging does not handle yet
// refused.
#include <gmock/gmock.h>

#include <string>

#include "cluster_fixture.h"
#include "engine/cmoclust.h"

using namespace dealtest;
using ::testing::HasSubstr;

namespace {

struct ClusterDeal : Deal {
  ClusterDeal() {
    c->cmo_max_cf_vectsize = 27;
    cm_setup_group(c, 0);
    c->cmo_max_pools_remterm = 360;
    c->cmo_max_pools_origterm = 360;
  }
  CMO__GROUP *group(int no) { return cm_setup_group(c, no); }
  POOL_INFO *pool(const char *pnum, double origbal, double factor, double coupon, double servfee, int remterm,
                  int groupno = 0) {
    return clustertest::add_fixed_pool(c, pnum, origbal, factor, coupon, servfee, remterm, groupno);
  }
  int build(CMO__GROUP *only = nullptr) {
    return deal_trap(c, [&] { cm_make_wavg_pips(c, only, nullptr); });
  }
  POOL_INFO *wavg(int no) { return group(no)->group_collat_wavg; }
};

TEST(DealRounding, IntDblDivRoundsHalfDown) {
  struct Case {
    double a, b;
    int want;
  } cases[] = {{5, 2, 2},  {2.5 + 2e-6, 1, 3}, {-5, 2, -2}, {-7, 2, -3}, {7, 0, 0},
               {1e10, 1, 0}, {-1e10, 1, 0},     {-0.6, 1, 0}, {201, 2, 100}};
  for (const Case &k : cases)
    EXPECT_EQ(int_dbldiv(k.a, k.b), k.want) << k.a << " / " << k.b;
}

TEST(WeightedAveragePools, ThreePoolsSumIntoTheGroupsPool) {
  ClusterDeal d;
  d.pool("P1", 100, 1, 7, 0.5, 100);
  d.pool("P2", 200, 0.5, 8, 0.25, 101);  // balance 100: equal to P1's
  d.pool("P3", 50, 0, 9, 0.75, 300);     // paid down: counted, weightless
  ASSERT_EQ(d.build(), 0) << d.top.msg();
  POOL_INFO *w = d.wavg(0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(d.c->cmo_wavg_mpip, w);
  EXPECT_EQ(w->pi_curbal, 200);
  EXPECT_EQ(w->pi_origbal, 350);
  EXPECT_DOUBLE_EQ(w->pi_factors[0], 200.0 / 350);
  EXPECT_EQ(w->pi_remterm, 100);  // 100.5 rounds down
  EXPECT_DOUBLE_EQ(w->pi_servfee, 0.375);
  EXPECT_DOUBLE_EQ(w->pi_netcoupon, (7.5 + 8.25) / 2 - 0.375);
  EXPECT_EQ(std::string(w->pi_pnum), "000000");
  EXPECT_EQ(std::string(w->pi_type), "MTG");
  EXPECT_EQ(w->pi_pctprincipal, 100);
  EXPECT_EQ(d.group(0)->group_effective_netcoupon, w->pi_netcoupon);
  EXPECT_EQ(w->pi_clusterp, nullptr);  // pays principal
  EXPECT_EQ(d.c->cmo_making_wavg_pips, 0);
}

TEST(WeightedAveragePools, OnePoolKeepsItsNumberAndTermsAreCappedAtTheDeals) {
  ClusterDeal d;
  d.pool("P1", 100, 1, 7, 0.5, 357);
  d.c->cmo_max_pools_remterm = 300;
  ASSERT_EQ(d.build(), 0) << d.top.msg();
  EXPECT_EQ(std::string(d.wavg(0)->pi_pnum), "P1");
  EXPECT_EQ(d.wavg(0)->pi_remterm, 300);
}

TEST(WeightedAveragePools, GroupsTakeTheirOwnPoolsAndOneGroupAlone) {
  ClusterDeal d;
  d.group(1);
  d.group(2);
  d.pool("A", 100, 1, 6, 0.5, 200, 1);
  d.pool("B", 100, 1, 8, 0.5, 300, 2);
  ASSERT_EQ(d.build(), 0) << d.top.msg();
  EXPECT_DOUBLE_EQ(d.wavg(1)->pi_netcoupon, 6);
  EXPECT_DOUBLE_EQ(d.wavg(2)->pi_netcoupon, 8);
  EXPECT_DOUBLE_EQ(d.wavg(0)->pi_netcoupon, 7);
  EXPECT_EQ(d.wavg(0)->pi_groupno, 0);
  EXPECT_EQ(d.wavg(2)->pi_groupno, 2);
  POOL_INFO *before0 = d.wavg(0), *before1 = d.wavg(1);
  d.c->cmo_mpip->pi_netcoupon = 10;
  ASSERT_EQ(d.build(d.group(2)), 0) << d.top.msg();
  EXPECT_EQ(d.wavg(0), before0);  // untouched
  EXPECT_EQ(d.wavg(1), before1);
  EXPECT_EQ(d.c->cmo_wavg_mpip, before0);
}

TEST(WeightedAveragePools, InterestOnlyGroupsAreMarkedOnTheirPool) {
  ClusterDeal d;
  POOL_INFO *io = d.pool("IO", 100, 1, 2, 0, 300);
  io->pi_pctprincipal = 0;
  ASSERT_EQ(d.build(), 0) << d.top.msg();
  ASSERT_NE(d.wavg(0)->pi_clusterp, nullptr);
  EXPECT_EQ(d.wavg(0)->pi_clusterp->picluster_is_pure_io, 1);
}

TEST(WeightedAveragePools, PrepaymentHistoryWithoutDataStaysWithout) {
  ClusterDeal d;
  POOL_INFO *a = d.pool("A", 100, 1, 6, 0.5, 200);
  POOL_INFO *b = d.pool("B", 300, 1, 6, 0.5, 200);
  a->pi_psa.prep_1mo = 99999;
  b->pi_psa.prep_1mo = 5;
  a->pi_psa.prep_3mo = 100;
  b->pi_psa.prep_3mo = 200;
  ASSERT_EQ(d.build(), 0) << d.top.msg();
  EXPECT_EQ(d.wavg(0)->pi_psa.prep_1mo, 99999);
  EXPECT_FLOAT_EQ(d.wavg(0)->pi_psa.prep_3mo, 175);
}

TEST(WeightedAveragePools, PoolsAndGroupsNotHandledYetAreRefused) {
  struct Case {
    const char *what;
    void (*setup)(ClusterDeal &, POOL_INFO *);
  } cases[] = {
      {"adjustable rate", [](ClusterDeal &d, POOL_INFO *p) { p->pi_armp = mk<ARM_INFO>(d.c); }},
      {"child link", [](ClusterDeal &, POOL_INFO *p) { p->pi_endpad = p->pi_pnum; }},
      {"XRS group", [](ClusterDeal &d, POOL_INFO *) { d.group(0)->group_n_xrs = 1; }},
      {"pseudo group", [](ClusterDeal &d, POOL_INFO *) { d.group(0)->group_is_pseudo = 1; }},
  };
  for (const Case &k : cases) {
    ClusterDeal d;
    POOL_INFO *p = d.pool("P1", 100, 1, 7, 0.5, 100);
    k.setup(d, p);
    EXPECT_NE(d.build(), 0) << k.what;
    EXPECT_THAT(d.top.msg(), HasSubstr("not yet supported: weighted-average pools")) << k.what;
    EXPECT_EQ(d.c->cmo_making_wavg_pips, 0) << k.what;
    if (p->pi_armp) {
      orvelsys_free(p->pi_armp, 0, &d.c->cmo_orvelsys, nullptr);
      p->pi_armp = nullptr;
    }
    d.group(0)->group_n_xrs = 0;
    d.group(0)->group_is_pseudo = 0;
  }
}

}  // namespace

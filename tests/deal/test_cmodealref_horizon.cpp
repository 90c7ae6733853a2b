// The collateral horizon: a deal's own from its pools and settings, a parent
// covering its children, and the collateral vectors that follow it.
#include <gtest/gtest.h>

#include <string>

#include "deal/cmoclock.h"
#include "deal_fixture.h"
#include "engine/mbs.h"

using namespace dealtest;

namespace {

// A monthly deal starting at period 1 whose pools run 360 months.
struct Horizon : Deal {
  Horizon() {
    c->cmo_startper = 1;
    c->cmo_max_payrulemos = 1;
    c->cmo_max_pools_remterm = 360;
    c->cmo_max_pools_origterm = 360;
    c->cmo_max_pools_lifeterm = 0;
    c->cmo_max_cf_vectsize = 0;
    c->cmo_old_static_max_cf_vectsize = 0;
  }
  void setup(int first_call = 1) {
    const int code = deal_trap(c, [&] { cm_setup_collat_terms(c, first_call); });
    ASSERT_EQ(code, 0) << top.msg();
  }
};

TEST(CollatHorizon, OwnTerms) {
  struct Case {
    const char *what;
    void (*set)(CMO *);
    int vect, stat;
  } cases[] = {
      {"plain monthly deal", [](CMO *) {}, 361, 361},
      {"balloons without losses", [](CMO *c) { c->cmo_max_pools_balloonterm = 84; }, 361, 361},
      {"losses add their months",
       [](CMO *c) {
         c->cmo_deal_with_losses = 1;
         c->cmo_max_pools_balloonterm = 84;
         c->cmo_balloonext_nmonths_max = 12;
       },
       361, 433},
      {"a recovery lag adds ten years", [](CMO *c) { c->cmo_deal_with_losses = 1, c->cmo_has_script_with_recov_lag = 1; },
       481, 553},
      {"a static size over 1200 is 1200", [](CMO *c) { c->cmo_max_pools_remterm = 1300; }, 1200, 1200},
      {"start period moves the last period", [](CMO *c) { c->cmo_startper = 13; }, 373, 373},
      {"override and additions on the first call",
       [](CMO *c) {
         c->cmo_override_max_cf_vectsize = 500;
         c->cmo_add_to_max_cf_vectsize = 4;
       },
       504, 504},
      {"never shrinks",
       [](CMO *c) {
         c->cmo_max_cf_vectsize = 700;
         c->cmo_old_static_max_cf_vectsize = 650;
       },
       700, 650},
  };
  for (const Case &k : cases) {
    Horizon h;
    k.set(h.c);
    h.setup();
    EXPECT_EQ(h.c->cmo_max_cf_vectsize, k.vect) << k.what;
    EXPECT_EQ(h.c->cmo_old_static_max_cf_vectsize, k.stat) << k.what;
  }
}

TEST(CollatHorizon, StudentLoanWholeLoansKeepFiveHundredPeriods) {
  Horizon h;
  h.c->cmo_deal_category = 2;
  h.c->cmo_vasset_types = mk<int>(h.c);
  h.c->cmo_vasset_types[0] = 7;
  h.c->cmo_startper = 40;
  h.c->cmo_max_pools_remterm = 100;
  h.setup();
  EXPECT_EQ(h.c->cmo_old_static_max_cf_vectsize, 539);
}

// A parent anchored on 20240125 and a child anchored on 20240615: the child's
// periods run five behind the parent's.
struct Family : Deal {
  CMO *kid = nullptr;
  Family() {
    c->cmo_curper_anchor_date = 20240125;
    c->cmo_deal_paydd = 25;
    kid = make_child(c, "KID");
    kid->cmo_curper_anchor_date = 20240615;
    kid->cmo_deal_paydd = 15;
    c->cmo_dealref_list->dealref_dealname = text(c, "KID");
  }
};

TEST(CollatHorizon, ParentCoversItsChild) {
  Family f;
  f.c->cmo_startper = 10;
  f.kid->cmo_startper = 8;  // 3 periods ahead, and 2 below the parent's start
  ASSERT_EQ(cm_child_cdu_advanced_npers(f.c, f.kid), 3);
  f.c->cmo_max_pools_remterm = 100;
  f.kid->cmo_max_pools_remterm = 200;
  f.c->cmo_max_pools_origterm = 100;
  f.kid->cmo_max_pools_origterm = 240;
  f.c->cmo_max_pools_balloonterm = 5;
  f.kid->cmo_max_pools_balloonterm = 0;
  f.c->cmo_max_cf_vectsize = 50;
  f.kid->cmo_max_cf_vectsize = 1100;
  EXPECT_EQ(cm_propagate_child_max_collat_terms(f.c, f.kid, 0), 1);
  EXPECT_EQ(f.c->cmo_max_pools_remterm, 100) << "asking changes nothing";
  EXPECT_EQ(cm_propagate_child_max_collat_terms(f.c, f.kid, 1), 1);
  EXPECT_EQ(f.c->cmo_max_pools_remterm, 205);
  EXPECT_EQ(f.c->cmo_max_pools_origterm, 240) << "the original term is not shifted";
  EXPECT_EQ(f.c->cmo_max_pools_balloonterm, 5) << "a child without balloons leaves them alone";
  EXPECT_EQ(f.c->cmo_max_cf_vectsize, 1105);
  EXPECT_EQ(cm_propagate_child_max_collat_terms(f.c, f.kid, 0), 0) << "covered now";
  f.kid->cmo_max_cf_vectsize = 1300;
  EXPECT_EQ(cm_propagate_child_max_collat_terms(f.c, f.kid, 1), 1);
  EXPECT_EQ(f.c->cmo_max_cf_vectsize, 1200) << "capped";
}

TEST(CollatHorizon, TreeWalkRaisesParentsChildrenFirst) {
  Family f;
  CMO *grandkid = make_child(f.kid, "GK");
  for (CMO *d : {f.c, f.kid, grandkid}) {
    d->cmo_startper = 1;
    d->cmo_max_payrulemos = 1;
    d->cmo_max_pools_remterm = 10;
    d->cmo_max_pools_origterm = 10;
  }
  f.kid->cmo_curper_anchor_date = 20240115;
  grandkid->cmo_curper_anchor_date = 20240115;
  grandkid->cmo_deal_paydd = 15;
  f.kid->cmo_dealref_list->dealref_dealname = text(f.kid, "GK");
  grandkid->cmo_max_pools_remterm = 300;
  grandkid->cmo_max_cf_vectsize = 301;
  f.kid->cmo_dealref_list->dealref_cmop = grandkid;
  f.c->cmo_dealref_list->dealref_next = nullptr;
  f.kid->cmo_dealref_list->dealref_next = f.c->cmo_dealref_list;  // a ring back to the parent
  const int code = deal_trap(f.c, [&] { cmo_update_all_child_max_collat_terms(f.c, 0); });
  f.kid->cmo_dealref_list->dealref_next = nullptr;
  ASSERT_EQ(code, 0) << f.top.msg();
  EXPECT_GE(f.kid->cmo_max_pools_remterm, 300);
  EXPECT_GE(f.c->cmo_max_pools_remterm, 300) << "the grandchild's term reached the top";
  EXPECT_GE(f.c->cmo_max_cf_vectsize, 301);
  EXPECT_EQ(f.kid->cmo_init_max_cf_vectsize, f.kid->cmo_max_cf_vectsize) << "a child's vectors follow at once";
}

TEST(CollatHorizon, VectorsFollowTheHorizon) {
  Horizon h;
  h.setup();
  const int code = deal_trap(h.c, [&] { cm_alloc_collat_vects(h.c); });
  ASSERT_EQ(code, 0) << h.top.msg();
  EXPECT_EQ(h.c->cmo_init_max_cf_vectsize, h.c->cmo_max_cf_vectsize);
  ASSERT_NE(h.c->cmo_util_vsurplus, nullptr) << "a top deal keeps the surplus vector";
  ASSERT_NE(h.c->cmo_coll_paydates, nullptr);
  // The last cell of each vector is in reach (the sanitizer sees any overrun).
  const int n = h.c->cmo_max_cf_vectsize + 21;
  h.c->cmo_util_vsurplus[n - 1] = 1;
  h.c->cmo_coll_paydates[n - 1] = 20240125;
  h.c->cmo_max_cf_vectsize += 100;
  ASSERT_EQ(deal_trap(h.c, [&] { cm_alloc_collat_vects(h.c); }), 0) << h.top.msg();
  EXPECT_EQ(h.c->cmo_coll_paydates[n - 1], 0) << "pay dates are made anew";
  h.c->cmo_coll_paydates[n + 99] = 1;
  h.c->cmo_util_vsurplus[n + 99] = 1;
}

TEST(CollatHorizon, FirstAllocationAfterSetUpGrowsByOne) {
  Horizon h;
  h.c->cmo_at_init_max_cf_vectsize = 1;
  h.c->cmo_init_max_cf_vectsize = 400;
  h.c->cmo_max_cf_vectsize = 361;
  ASSERT_EQ(deal_trap(h.c, [&] { cm_alloc_collat_vects(h.c); }), 0) << h.top.msg();
  EXPECT_EQ(h.c->cmo_max_cf_vectsize, 401);
  EXPECT_EQ(h.c->cmo_at_init_max_cf_vectsize, 0);
}

TEST(CollatHorizon, GroupsBackedByChildDeals) {
  Family f;
  CMO *other = make_child(f.c, "OTHER");
  DEALREF *r_other = f.c->cmo_dealref_list;  // make_child puts the newest first
  r_other->dealref_dealname = text(f.c, "OTHER");
  DEALREF *r_kid = r_other->dealref_next;
  ASSERT_EQ(deal_trap(f.c, [&] {
              cm_setup_group(f.c, 0);
              cm_setup_group(f.c, 1);
              cm_setup_group(f.c, 2);
            }),
            0)
      << f.top.msg();
  POOL_INFO p1{}, p2{}, p3{};
  p1.pi_groupno = 1;
  p2.pi_groupno = 1;
  p3.pi_groupno = 2;
  r_kid->dealref_parent_pips[0] = &p1;
  r_kid->dealref_parent_pips[1] = &p3;
  r_other->dealref_parent_pips[0] = &p2;
  DEALREF *got = nullptr;
  EXPECT_EQ(cm_group_has_child_collat(f.c, f.c->cmo_vgroupp[2], &got), 1);
  EXPECT_EQ(got, r_kid);
  EXPECT_EQ(cm_group_has_child_collat(f.c, f.c->cmo_vgroupp[1], &got), 2);
  EXPECT_EQ(got, nullptr);
  r_other->dealref_parent_pips[0] = nullptr;
  r_kid->dealref_parent_pips[0] = nullptr;
  r_kid->dealref_parent_pips[1] = nullptr;
  EXPECT_EQ(cm_group_has_child_collat(f.c, f.c->cmo_vgroupp[1], &got), 0);
  (void)other;
}

}  // namespace

// Parent and child clocks: who is whose parent, period offsets across
// generations and the pay dates of a parent's periods on a child's clock.
#include <string>

#include "deal/cmoclock.h"
#include "deal_fixture.h"

using namespace dealtest;

namespace {

// A parent anchored on 20240125 and its child "KID" anchored on 20230615.
struct Family : Deal {
  CMO *kid = nullptr;
  DEALREF *ref = nullptr;
  Family() {
    c->cmo_curper_anchor_date = 20240125;
    c->cmo_deal_paydd = 25;
    kid = make_child(c, "KID");
    kid->cmo_curper_anchor_date = 20230615;
    kid->cmo_deal_paydd = 15;
    ref = c->cmo_dealref_list;
    ref->dealref_dealname = text(c, "KID");
  }
};

TEST(ChildClock, OffsetOfTheWorkedExample) {
  Family f;
  EXPECT_EQ(cm_parent_anchor_date_to_child_paydate(f.c, "KID", 15), 20240115);
  EXPECT_EQ(cmo_diff_curper_to_child(f.c, f.kid), 7);
  EXPECT_EQ(cm_diff_curper(f.c, f.kid), 7);
  EXPECT_EQ(cm_deal_paydate_to_child_paydate(f.c, 20240425, "KID", 15), 20240415);
  f.c->cmo_startper = 5;
  f.kid->cmo_startper = 14;
  EXPECT_EQ(cm_child_cdu_advanced_npers(f.c, f.kid), 2);
}

TEST(ChildClock, BaseDateOfEachMode) {
  struct Case {
    const char *what;
    int mode;
    long deal_date, ref_date;
    bool ref_inactive;
    int child_dd;
    long want;
  } cases[] = {
      {"own anchor, pay day on the base's day moves a month on first", 0, 0, 0, false, 25, 20240125},
      {"explicit child first pay date", 1, 20240310, 0, false, 15, 20240215},
      {"per child: the reference's date", 2, 20240310, 20240501, false, 15, 20240415},
      {"per child: the deal's date", 2, 20240310, 0, false, 15, 20240215},
      {"per child: an inactive reference gives none", 2, 0, 20240501, true, 15, 20240115},
      {"per child: nothing falls back to the anchor", 2, 0, 0, false, 15, 20240115},
      {"agency default", 3, 20240125, 0, false, 15, 20240115},
  };
  for (const Case &k : cases) {
    Family f;
    f.c->cmo_deal_clock_has_child_first_paydate = (char)k.mode;
    f.c->cmo_use_child_first_paydate = k.deal_date;
    f.ref->dealref_use_child_first_paydate = k.ref_date;
    f.ref->dealref_inactive = k.ref_inactive;
    EXPECT_EQ(cm_parent_anchor_date_to_child_paydate(f.c, "KID", k.child_dd), k.want) << k.what;
  }
}

TEST(ChildClock, ParentsAndGenerations) {
  Family f;
  CMO *grandkid = make_child(f.kid, "GRANDKID");
  grandkid->cmo_curper_anchor_date = 20220120;
  grandkid->cmo_deal_paydd = 20;
  EXPECT_EQ(cm_is_parent_cmop(f.c, grandkid), 1);
  EXPECT_EQ(cm_is_parent_cmop(f.kid, grandkid), 1);
  EXPECT_EQ(cm_is_parent_cmop(grandkid, f.c), 0);
  EXPECT_EQ(cm_is_parent_cmop(f.c, f.c), 0) << "a deal is not its own parent";
  EXPECT_EQ(cm_diff_curper(f.c, f.c), 0);
  EXPECT_EQ(cm_is_direct_parent_cmop(f.c, f.kid), 1);
  EXPECT_EQ(cm_is_direct_parent_cmop(f.c, grandkid), 0);
  const int kid_to_grandkid = cmo_diff_curper_to_child(f.kid, grandkid);
  EXPECT_EQ(kid_to_grandkid, 16) << "child period 1 is grandchild period 17 (20230520)";
  EXPECT_EQ(cm_diff_curper(f.c, grandkid), 7 + kid_to_grandkid);
  // An inactive reference alone does not make a direct parent.
  f.ref->dealref_inactive = 1;
  f.kid->cmo_mommy_cmop_strv->strv_n = 0;
  EXPECT_EQ(cm_is_direct_parent_cmop(f.c, f.kid), 0);
}

TEST(ChildClock, RuntimeOffsetNeedsAnActiveReference) {
  Family f;
  f.ref->dealref_curper_offset = 7;
  int got = -1;
  ASSERT_EQ(deal_trap(f.c, [&] { got = cm_diff_curper_runtime(f.c, f.kid); }), 0) << f.top.msg();
  EXPECT_EQ(got, 7);
  f.ref->dealref_inactive = 1;
  EXPECT_EQ(deal_trap(f.c, [&] { got = cm_diff_curper_runtime(f.c, f.kid); }), CMO_JUMP_RUNTIME);
  EXPECT_NE(f.top.msg().find("no active reference to child deal KID"), std::string::npos) << f.top.msg();
}

TEST(ChildClock, SharedRunValues) {
  Family f;
  f.c->cmo_startper = 10;
  f.c->cmo_settleper = 3;
  f.c->cmo_nmonth_known_cf = 6;
  f.c->cmo_max_pools_remterm = 100;
  f.kid->cmo_max_pools_lifeterm = 150;
  cm_old_cmoshare_info(f.c);
  EXPECT_EQ(f.c->cmo_max_pools_lifeterm, 150) << "the child's is longer";
  EXPECT_EQ(f.c->cmo_init_start_uservect_per, 3);
  EXPECT_EQ(f.c->cmo_forced_forward_preprate, 9999999.0);
  f.c->cmo_nmonth_known_cf = -1;
  f.kid->cmo_max_pools_lifeterm = 50;
  f.ref->dealref_inactive = 1;
  f.c->cmo_max_pools_lifeterm = 0;
  cm_old_cmoshare_info(f.c);
  EXPECT_EQ(f.c->cmo_max_pools_lifeterm, 109);
  EXPECT_EQ(f.c->cmo_init_start_uservect_per, 9);
}

}  // namespace

// After a deal's own files: which references need a child parse, the
// collateral horizon and vectors, and DEFINE DEAL_DATA_FROM_CHILD.
#include <gtest/gtest.h>

#include <string>

#include "../deal/deal_fixture.h"
#include "engine/mbs.h"

using namespace dealtest;

namespace {

struct Refs : Deal {
  Refs() {
    c->cmo_startper = 1;
    c->cmo_max_payrulemos = 1;
    c->cmo_max_pools_remterm = 360;
    c->cmo_max_pools_origterm = 360;
    c->cmo_max_cf_vectsize = 0;
    c->cmo_old_static_max_cf_vectsize = 0;
  }
  void ref(const char *child, int type) {
    std::string n = child;
    ASSERT_EQ(deal_trap(c, [&] { cm_addto_dealref(c, n.data(), nullptr, nullptr, type, nullptr); }), 0) << top.msg();
  }
  int run() { return deal_trap(c, [&] { cm_pars_all_dealref(c); }); }
};

TEST(ParsAllDealref, OnlyReferencesThatNeedAChildStop) {
  struct Case {
    const char *what;
    int type;
    bool stops;
  } cases[] = {
      {"DEFINE DEALREF alone", DEALREF_TYPE_DEFINE, false},
      {"DEFINE IMPORT alone", DEALREF_TYPE_IMPORT, false},
      {"DEFINE DEALREF with IMPORT", DEALREF_TYPE_DEFINE | DEALREF_TYPE_IMPORT, true},
      {"collateral line", DEALREF_TYPE_COLLAT, true},
      {"payment-rule argument", DEALREF_TYPE_PAYRULE, true},
      {"tranche CUSIP record", DEALREF_TYPE_CUSIP, true},
  };
  for (const Case &k : cases) {
    Refs f;
    f.ref("CHILD", k.type);
    const int code = f.run();
    if (k.stops) {
      EXPECT_NE(code, 0) << k.what;
      EXPECT_NE(f.top.msg().find("not yet supported: child deals"), std::string::npos) << k.what << ": " << f.top.msg();
    } else {
      EXPECT_EQ(code, 0) << k.what << ": " << f.top.msg();
      EXPECT_EQ(f.c->cmo_max_cf_vectsize, 361) << k.what;
      EXPECT_EQ(f.c->cmo_init_max_cf_vectsize, 361) << k.what << ": the vectors follow the horizon";
      EXPECT_NE(f.c->cmo_coll_paydates, nullptr) << k.what;
    }
  }
}

TEST(ParsAllDealref, NoChildIsParsedForAPaidDownOrTopOnlyDeal) {
  {
    Refs f;
    f.ref("CHILD", DEALREF_TYPE_COLLAT);
    f.c->cmo_deal_paid_down_cdu_date = 20240101;
    f.c->cmo_latest_cdu_date = 20240101;
    EXPECT_EQ(f.run(), 0) << f.top.msg();
    EXPECT_EQ(f.c->cmo_dealref_list->dealref_inactive, 1);
  }
  for (int seek : {0, 2}) {
    Deal d;
    CMO *kid = make_child(d.c, "KID");
    kid->cmo_max_payrulemos = 1;
    kid->cmo_startper = 1;
    std::string n = "GRANDCHILD";
    ASSERT_EQ(deal_trap(kid, [&] { cm_addto_dealref(kid, n.data(), nullptr, nullptr, DEALREF_TYPE_COLLAT, nullptr); }), 0);
    kid->cmo_pars_topdeal_only = 1;
    kid->cmo_seek_cdi_collat_assumption = (char)seek;
    ASSERT_EQ(deal_trap(kid, [&] { cm_pars_all_dealref(kid); }), 0) << d.top.msg();
    const int want = seek == 0 ? 1 : 0;
    EXPECT_EQ(kid->cmo_applied_pars_topdeal_only, want) << "seek " << seek;
    EXPECT_EQ(d.c->cmo_applied_pars_topdeal_only, want) << "seek " << seek << ": the parent is marked too";
  }
}

TEST(ParsAllDealref, DealDataFromChildNamesAChildOfTheCollateral) {
  struct Case {
    const char *what;
    int level;
    const char *child_of_group0;
    const char *want;  // nullptr: loads
  } cases[] = {
      {"unknown child at checking level 10", 10, "OTHER", "refers to a child not presented in the collateral"},
      {"below level 10 not tested", 9, "OTHER", nullptr},
  };
  for (const Case &k : cases) {
    Refs f;
    f.ref("CHILD", DEALREF_TYPE_DEFINE);
    ASSERT_EQ(deal_trap(f.c, [&] { cm_setup_group(f.c, 0); }), 0);
    f.c->cmo_vgroupp[0]->group_deal_data_from_child_dealname = text(f.c, k.child_of_group0);
    f.c->cmo_has_deal_data_from_child = 1;
    f.c->cmo_cmoerrp->cmoerr_error_checking_level = k.level;
    const int code = f.run();
    if (k.want) {
      EXPECT_NE(code, 0) << k.what;
      EXPECT_NE(f.top.msg().find(k.want), std::string::npos) << k.what << ": " << f.top.msg();
      EXPECT_NE(f.top.msg().find("DEAL1"), std::string::npos) << k.what;
    } else {
      EXPECT_EQ(code, 0) << k.what << ": " << f.top.msg();
      EXPECT_EQ(f.c->cmo_vgroupp[0]->group_deal_data_from_child_dealname, nullptr)
          << k.what << ": a name whose group holds no child is dropped";
    }
  }
  Refs f;
  f.c->cmo_has_deal_data_from_child = 3;
  EXPECT_NE(f.run(), 0);
  EXPECT_NE(f.top.msg().find("not yet supported: child deals"), std::string::npos) << f.top.msg();
}

}  // namespace

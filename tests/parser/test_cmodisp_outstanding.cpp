// An update's outstanding collateral balance and the collateral's original
// balance, by group: the forms read, the forms passed over, and the balance
// of the group's collateral tranche while an older update's collateral is
// skipped.
#include <gmock/gmock.h>

#include <string>

#include "engine/cmogroup.h"
#include "load_fixture.h"

using namespace loadtest;
using ::testing::HasSubstr;

namespace {

constexpr double NONE = -1;

// A deal with group 0 and group 2 (named as given, none for "").
struct GroupDeal {
  LoadDeal d;
  explicit GroupDeal(const char *group2_name = "") {
    EXPECT_EQ(d.trap([&] {
      cm_setup_group(d.c, 0);
      cm_setup_group(d.c, 2);
    }),
              0)
        << d.msg();
    strcpy(d.c->cmo_vgroupp[2]->group_name, group2_name);
    for (int g : {0, 2})
      d.c->cmo_vgroupp[g]->group_outstanding_coll_bal = NONE;
  }
  // One update record through the dispatcher.
  int dispatch(const std::string &text) {
    d.input(text, 2);
    return d.trap([&] { cm_pars_cdiu_events(d.c, 1, 1); });
  }
  double outstanding(int g) const { return d.c->cmo_vgroupp[g]->group_outstanding_coll_bal; }
  TRANCHE *tranche(const char *name) {
    auto *t = (TRANCHE *)orvelsys_sizemalloc_exact(sizeof(TRANCHE), &d.c->cmo_orvelsys, nullptr);
    strcpy(t->t_name, name);
    t->t_next = d.c->cmo_tranches;
    d.c->cmo_tranches = t;
    d.c->cmo_ntranches++;
    return t;
  }
};

TEST(OutstandingRecord, FormsReadAndPassedOver) {
  struct Case {
    const char *text;
    double group0, group2;
  } cases[] = {
      {"OUTSTANDING COLLATERAL BALANCE = 1234.5\n", 1234.5, NONE},
      {"OUTSTANDING COLLATERAL BALANCE GROUP 2 = 77\n", NONE, 77},
      {"OUTSTANDING COLLATERAL BALANCE CLASS 2 = 78\n", NONE, 78},
      {"OUTSTANDING COLLATERAL BALANCE = 0\n", 1e-20, NONE},  // reported as zero
      {"OUTSTANDING COLLATERAL BALANCE GROUP 2 = -5\n", NONE, 1e-20},
      {"OUTSTANDING COLLATERAL 1234.5\n", NONE, NONE},
      {"OUTSTANDING COLLATERAL BALANCE 1234.5\n", NONE, NONE},  // no "="
      {"OUTSTANDING BALANCE = 1234.5\n", NONE, NONE},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    GroupDeal g;
    ASSERT_EQ(g.dispatch(k.text), 0) << g.d.msg();
    EXPECT_EQ(g.outstanding(0), k.group0);
    EXPECT_EQ(g.outstanding(2), k.group2);
  }
}

TEST(OutstandingRecord, AGroupByItsName) {
  GroupDeal g("G2");
  ASSERT_EQ(g.dispatch("OUTSTANDING COLLATERAL BALANCE GROUP \"G2\" = 6\n"), 0) << g.d.msg();
  EXPECT_EQ(g.outstanding(2), 6);
  EXPECT_EQ(g.outstanding(0), NONE);
}

// While an older update's collateral is skipped, the amount is the group's
// collateral tranche balance unless the update gave it a distribution row.
TEST(OutstandingRecord, TheCollateralTranchesBalanceWhileSkipping) {
  struct Case {
    const char *what, *group2_name, *text, *tranche;
    char skipping, dist_provided;
    bool taken;
  } cases[] = {
      {"group 0", "", "OUTSTANDING COLLATERAL BALANCE = 900\n", "COLLAT", 1, 0, true},
      {"a named group", "G2", "OUTSTANDING COLLATERAL BALANCE GROUP 2 = 900\n", "COLLAT_G2", 1, 0, true},
      {"an unnamed group", "", "OUTSTANDING COLLATERAL BALANCE GROUP 2 = 900\n", "COLLAT_2", 1, 0, true},
      {"another group's tranche", "G2", "OUTSTANDING COLLATERAL BALANCE GROUP 2 = 900\n", "COLLAT", 1, 0, false},
      {"a distribution row given", "", "OUTSTANDING COLLATERAL BALANCE = 900\n", "COLLAT", 1, 1, false},
      {"not skipping", "", "OUTSTANDING COLLATERAL BALANCE = 900\n", "COLLAT", 0, 0, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    GroupDeal g(k.group2_name);
    TRANCHE *t = g.tranche(k.tranche);
    t->t_tranche_dist_provided = k.dist_provided;
    g.d.c->cmo_pars_skip_cdu_collat = k.skipping;
    ASSERT_EQ(g.dispatch(k.text), 0) << g.d.msg();
    EXPECT_EQ(t->t_cdu_dist_vector[6], k.taken ? 900 : 0);
    EXPECT_EQ(t->t_curbal_provided, k.taken ? 1 : 0);
  }
}

TEST(CollateralOriginalBalance, SetOnceForItsGroup) {
  GroupDeal g;
  g.d.c->cmo_vgroupp[2]->group_origbal = 0;
  g.d.c->cmo_vgroupp[0]->group_origbal = 50;
  ASSERT_EQ(g.dispatch("COLLAT_ORIGBAL GROUP 2 1000\nCOLLAT_ORIGBAL 2000\nCOLLAT_ORIGBAL GROUP 2 3000\n"), 0)
      << g.d.msg();
  EXPECT_EQ(g.d.c->cmo_vgroupp[2]->group_origbal, 1000) << "the first one counts";
  EXPECT_EQ(g.d.c->cmo_vgroupp[0]->group_origbal, 50) << "group 0 had one";
}

}  // namespace

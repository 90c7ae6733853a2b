// Strip fractions of a pool and the strips' weighted sums, on a group with
// strips at 0, 5 and 7.
#include <gmock/gmock.h>

#include <vector>

#include "../deal/deal_fixture.h"
#include "engine/cmogroup.h"

using namespace dealtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

struct StripDeal : Deal {
  POOL_INFO *pip;
  CMO__GROUP *g1;
  StripDeal(std::initializer_list<double> rates = {0, 5, 7}) {
    c->cmo_max_cf_vectsize = 12;
    cm_setup_group(c, 0);
    g1 = cm_setup_group(c, 1);
    g1->group_is_ground_group = 1;
    for (double r : rates)
      cm_setup_xrs(c, g1, r, 0);
    pip = mk<POOL_INFO>(c);
    c->cmo_mpip = c->cmo_last_pip = pip;
    strcpy(pip->pi_pnum, "P1");
    pip->pi_groupno = 1;
    pip->pi_factors[0] = 1;
    pip->pi_pctprincipal = 100;
  }
  std::vector<double> fracs(double netrate, double *loc_result = nullptr) {
    std::vector<double> out;
    const int code = deal_trap(c, [&] {
      const double r = cmo_calc_pip_xrs_fracs(c, pip, &pip->pi_xrs_frac, netrate, nullptr, nullptr);
      if (loc_result)
        *loc_result = r;
    });
    if (code == 0)
      for (int i = 0; i < g1->group_n_xrs; i++)
        out.push_back(pip->pi_xrs_frac[i]);
    return out;
  }
};

TEST(StripFractions, StandardStripOverAscendingRates) {
  StripDeal d;
  EXPECT_THAT(d.fracs(6), ElementsAre(0, 0.5, 0.5));
  EXPECT_THAT(d.fracs(5), ElementsAre(0, 1, 0));
  EXPECT_THAT(d.fracs(8), ElementsAre(0, 0, 1));
  d.pip->pi_pctprincipal = 0;
  EXPECT_THAT(d.fracs(6), ElementsAre(0, 0, 0));
}

TEST(StripFractions, StripDeductionAndRatesBelowTheLowest) {
  StripDeal d({5, 7});
  d.g1->group_xrs_strip = 0.25;
  double rest = 0;
  EXPECT_THAT(d.fracs(5.25, &rest), ElementsAre(1, 0));
  EXPECT_EQ(rest, 5);
  d.g1->group_xrs_strip = 0;
  EXPECT_TRUE(d.fracs(5 - 5e-7).empty());
  EXPECT_THAT(d.top.msg(), HasSubstr("pool#(P1): netrate (5.00000) lower than the lowest XRS rate (5.00000)"));
  d.pip->pi_factors[0] = 0;  // a paid-off pool is no error
  EXPECT_THAT(d.fracs(4.5), ElementsAre(1.5, 0));
}

TEST(StripFractions, TheDealFunctionsToleranceAndItsErrors) {
  StripDeal d;
  double rates[] = {5, 7};
  EXPECT_EQ(cm_std_xrsfrac_calc(d.c, 1, 5 - 5e-7, 2, rates, nullptr, "STD_XRSFRAC_CALC: "), 1);
  EXPECT_EQ(cm_std_xrsfrac_calc(d.c, 2, 6, 2, rates, nullptr, "STD_XRSFRAC_CALC: "), 0.5);
  EXPECT_NE(deal_trap(d.c, [&] { cm_std_xrsfrac_calc(d.c, 1, 4, 2, rates, nullptr, "STD_XRSFRAC_CALC: "); }), 0);
  EXPECT_THAT(d.top.msg(), HasSubstr("STD_XRSFRAC_CALC: netrate lower than the lowest XRS rate"));
  EXPECT_NE(deal_trap(d.c, [&] { cm_std_xrsfrac_calc(d.c, 1, 4, 2, rates, d.pip, "STD_XRSFRAC_CALC: "); }), 0);
  EXPECT_THAT(d.top.msg(), HasSubstr("STD_XRSFRAC_CALC: pool#(P1): netrate lower than the lowest XRS rate"));
}

// One period of a pool with losses into strip 1 at fraction 0.5.
struct LossPeriod : StripDeal {
  std::vector<std::vector<double>> store;
  MB mb{};
  LossPeriod(double recov, double loss) {
    for (double *MB::*v : {&MB::mb_vbalance, &MB::mb_vprincipal, &MB::mb_vschedprincipal, &MB::mb_vrecovprincipal,
                           &MB::mb_vlossprincipal}) {
      store.emplace_back(20, 0.0);
      mb.*v = store.back().data();
    }
    mb.mb_vrecovprincipal[2] = recov;
    mb.mb_vlossprincipal[2] = loss;
    mb.mb_vprincipal[2] = 50 + recov;
    mb.mb_vschedprincipal[2] = 20;
    mb.mb_vbalance[1] = 1000;
    mb.mb_vbalance[2] = 900;
    pip->pi_xrs_frac = mk<double>(c, 11);
    pip->pi_xrs_frac[0] = 0.5;
  }
  double sum(int type) { return g1->group_v_xrsp[0]->xrs_vwtsum[type][2]; }
};

TEST(StripSums, RecoveriesLossesAndBalancesOfAPeriod) {
  struct Case {
    double recov, want_priority, want_net_loss;
  } cases[] = {{30, 30, 35}, {80, 50, 10}};
  for (const Case &k : cases) {
    LossPeriod d(k.recov, 100);
    ASSERT_EQ(deal_trap(d.c, [&] { cm_group_1per_xrs_frac(d.c, d.pip, &d.mb, 2); }), 0) << d.top.msg();
    EXPECT_DOUBLE_EQ(d.sum(11), k.want_priority);
    EXPECT_DOUBLE_EQ(d.sum(5), k.want_net_loss);
    EXPECT_DOUBLE_EQ(d.sum(6), 500);  // the balance the period starts with
    EXPECT_DOUBLE_EQ(d.sum(7), 450);
    EXPECT_DOUBLE_EQ(d.sum(0), 10);
    EXPECT_DOUBLE_EQ(d.sum(1), 15);  // principal less scheduled less recoveries
    EXPECT_EQ(d.g1->group_v_xrsp[1]->xrs_vwtsum[2][2], 0);  // strips without a share untouched
  }
}

TEST(StripSums, ContributionTypesOfUnusualAssets) {
  struct Case {
    int type;
    double want;
  } cases[] = {{0, 25}, {2, -25}, {1, 0}};
  for (const Case &k : cases) {
    LossPeriod d(0, 0);
    d.c->cmo_deal_has_unusual_contrib_assets = 1;
    d.pip->pi_servp = mk<CMO_PISERV_INFO>(d.c);
    d.pip->pi_servp->cmpiserv_contrib_type = (char)k.type;
    ASSERT_EQ(deal_trap(d.c, [&] { cm_group_1per_xrs_frac(d.c, d.pip, &d.mb, 2); }), 0) << d.top.msg();
    EXPECT_DOUBLE_EQ(d.sum(2), k.want);
  }
}

TEST(StripSums, ReadAndSetAtTheCollateralPeriod) {
  LossPeriod d(0, 0);
  d.c->cmo_collatper = 2;
  ASSERT_EQ(deal_trap(d.c, [&] { cm_group_1per_xrs_frac(d.c, d.pip, &d.mb, 2); }), 0) << d.top.msg();
  EXPECT_DOUBLE_EQ(cm_collat_xrs_val(d.c, 2, d.g1, 0), 25);
  EXPECT_EQ(cm_set_collat_xrs_val(d.c, 2, d.g1, 0, 7), 1);
  EXPECT_DOUBLE_EQ(d.sum(2), 7);
  // A group amount below 5e-5 gives no fraction.
  d.g1->group_mb.mb_vprincipal[2] = 4e-5;
  EXPECT_EQ(cm_collat_xrs_frac(d.c, 2, d.g1, 0), 0);
}

// Strip numbers and item types come from rules: outside the group's strips
// or the 17 items they stop the run instead of reading past a vector.
TEST(StripSums, StripsAndItemsOutsideTheGroupAreRefused) {
  LossPeriod d(0, 0);
  d.c->cmo_collatper = 2;
  struct Case {
    int type, strip;
    const char *msg;
  } cases[] = {
      {2, 3, "XRS 4 for group 1 does not exist"},
      {2, -1, "XRS 0 for group 1 does not exist"},
      {17, 0, "CM_COLLAT_XRS: bad item 17"},
      {-1, 0, "CM_COLLAT_XRS: bad item -1"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.msg);
    EXPECT_NE(deal_trap(d.c, [&] { cm_collat_xrs_val(d.c, k.type, d.g1, k.strip); }), 0);
    EXPECT_THAT(d.top.msg(), HasSubstr(k.msg));
    EXPECT_NE(deal_trap(d.c, [&] { cm_set_collat_xrs_val(d.c, k.type, d.g1, k.strip, 1); }), 0);
    EXPECT_THAT(d.top.msg(), HasSubstr(k.msg));
  }
}

}  // namespace

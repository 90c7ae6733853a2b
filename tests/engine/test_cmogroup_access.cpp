// What the rules read of a group at the current collateral period, on groups
// made by hand with known cells: the calendar sums, lags and history cells,
// the principal and interest items, their setters and overrides, and the
// group's cash with its reinvestment share.
#include <gmock/gmock.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "../deal/deal_fixture.h"
#include "engine/cmogroup.h"

using namespace dealtest;
using ::testing::HasSubstr;

namespace {

// Groups 0 (root), 1 and 2 (its ground subgroups) on a quarterly
// payment-rule calendar: deal periods 3, 6, 9, ... are rule periods and
// collateral period p is deal period p.
struct AccessDeal : Deal {
  AccessDeal() {
    c->cmo_max_cf_vectsize = 30;
    c->cmo_startper = 1;
    c->cmo_max_payrulemos = 3;
    c->cmo_deal_clock_info.dci_payrulemos = 3;
    c->cmo_deal_clock_info.dci_bond_firstpay_period = 3;
    c->cmo_bond_firstpay_period = 3;
    c->cmo_1st_pay_collatper = 3;
    root = cm_setup_group(c, 0);
    for (int i = 1; i <= 2; i++) {
      CMO__GROUP *g = cm_setup_group(c, i);
      g->group_is_ground_group = 1;
    }
    root->group_nsubgroups = 2;
    root->group_vsubgroups = mk<short>(c, 2);
    root->group_vsubgroups[0] = 1;
    root->group_vsubgroups[1] = 2;
  }
  CMO__GROUP *root;
  CMO__GROUP *g(int no) { return c->cmo_vgroupp[no]; }
  int cells() const { return c->cmo_max_cf_vectsize + 21; }
  // The vector, made when missing, filled with fill.
  double *vect(double *&v, double fill = 0) {
    if (!v)
      v = mk<double>(c, cells());
    for (int i = 0; i < cells(); i++)
      v[i] = fill;
    return v;
  }
  std::string msg() const { return top.msg(); }
  template <class F>
  int trap(F &&body) {
    return deal_trap(c, [&] { body(); });
  }
};

TEST(CollVectval, CalendarSumsLagsAndHistory) {
  AccessDeal d;
  std::vector<double> v((size_t)d.cells());
  for (int i = 0; i <= 30; i++)
    v[(size_t)i] = 100 + i;  // period p holds 100 + p
  for (int p = 0; p >= -15; p--)
    v[(size_t)(30 + 5 - p)] = 1000 - p;  // history cell of p holds 1000 - p
  struct Case {
    const char *what;
    int collatper, accum_mos, with_history;
    double want;
  } cases[] = {
      {"the period itself", 7, 0, 0, 107},
      {"a rule period sums the quarter", 6, 1, 0, 104 + 105 + 106},
      {"accumulation is not a month count", 6, 12, 0, 104 + 105 + 106},
      {"between rule periods the months since the last", 8, 1, 0, 107 + 108},
      {"the first quarter stops at deal period 0", 2, 1, 1, 101 + 102},
      {"a lag", 7, -2, 0, 105},
      {"-1200 reads the next period", 7, -1200, 0, 108},
      {"-1201 the one after", 7, -1201, 0, 109},
      {"a lag to period 0 without history reads cell 0", 1, -1, 0, 100},
      {"a lag into history", 1, -4, 1, 1003},
      {"a lag below -15 gives 0", 1, -17, 1, 0},
      {"a lag before the start without history gives 0", 1, -3, 0, 0},
      {"a lag beyond the vector gives 0", 20, -1199 - 40, 0, 0},
      {"the largest lag stays in range", 7, INT_MIN, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    d.c->cmo_deal_has_coll_neg_vect = (char)k.with_history;
    EXPECT_EQ(cm_coll_vectval(d.c, v.data(), k.collatper, k.accum_mos), k.want);
  }
}

// A deal that starts at deal period 4 with its first rule period at 9 sums
// the months before its start from the history cells.
TEST(CollVectval, SumsReachIntoHistory) {
  AccessDeal d;
  d.c->cmo_startper = 4;
  d.c->cmo_deal_clock_info.dci_bond_firstpay_period = 9;
  std::vector<double> v((size_t)d.cells());
  v[1] = 101;
  v[2] = 102;
  for (int p = 0; p >= -15; p--)
    v[(size_t)(30 + 5 - p)] = 1000 - p;
  EXPECT_EQ(cm_coll_vectval(d.c, v.data(), 2, 1), 203);
  d.c->cmo_deal_has_coll_neg_vect = 1;
  EXPECT_EQ(cm_coll_vectval(d.c, v.data(), 2, 1), 203 + 1000 + 1001 + 1002);
}

TEST(CollVectval, HistoryCellZeroAtPeriodZeroFallsBackToCellZero) {
  AccessDeal d;
  std::vector<double> v((size_t)d.cells());
  v[0] = 42;
  d.c->cmo_deal_has_coll_neg_vect = 1;
  EXPECT_EQ(cm_coll_vectval(d.c, v.data(), 1, -1), 42);
}

TEST(CollVectval, NoValueMonthMakesTheSumNoValue) {
  AccessDeal d;
  std::vector<double> v((size_t)d.cells(), 1);
  v[5] = -1e20;
  EXPECT_EQ(cm_coll_vectval(d.c, v.data(), 6, 1), -1e20);
  EXPECT_EQ(cm_coll_vectval(d.c, v.data(), 9, 1), 3);
}

TEST(CollVectval, MonthlyRulesAfterTheFirstPaymentReadTheMonthAlone) {
  AccessDeal d;
  d.c->cmo_max_payrulemos = 1;
  std::vector<double> v((size_t)d.cells(), 1);
  EXPECT_EQ(cm_coll_vectval(d.c, v.data(), 5, 1), 1);
}

TEST(CollVectval, PeriodsWithoutFlowsReadTheLastPeriodWithFlows) {
  AccessDeal d;
  std::vector<double> v((size_t)d.cells());
  for (int i = 0; i < d.cells(); i++)
    v[(size_t)i] = i;
  d.c->cmo_collatper_without_cf = 5;
  EXPECT_EQ(cm_coll_vectval(d.c, v.data(), 7, 0), 4);
  EXPECT_EQ(cm_coll_vectval(d.c, v.data(), 3, 0), 3);
  d.c->cmo_deal_has_coll_neg_vect = 1;
  EXPECT_EQ(cm_coll_vectval(d.c, v.data(), 1, -3), 4);  // a history cell too
}

// Principal 100, scheduled 60 of which 10 balloon paid as prepayment,
// recoveries 5, losses 20, draws 7.
struct PrincipalRecord : AccessDeal {
  MB &mb;
  PrincipalRecord() : mb(g(1)->group_mb) {
    c->cmo_collatper = 4;
    vect(mb.mb_vprincipal)[4] = 100;
    vect(mb.mb_vschedprincipal)[4] = 60;
    vect(mb.mb_vballoon_as_prepay)[4] = 10;
    vect(mb.mb_vrecovprincipal)[4] = 5;
    vect(mb.mb_vlossprincipal)[4] = 20;
    vect(g(1)->group_vdraws)[4] = 7;
    vect(g(1)->group_vnegam)[4] = -3;
  }
};

TEST(CollPMisc, ItemsOfOneRecord) {
  PrincipalRecord d;
  struct Case {
    int type;
    int negam;
    double want;
  } cases[] = {
      {-2, 0, 100 - 60 - 5 + 7}, {-1, 0, 60}, {0, 0, 50}, {1, 0, 100 - 50 - 5 + 7}, {1, 1, 100 - 50 - 5 - 3},
      {2, 0, 100},               {2, 1, 97},  {3, 0, 20}, {4, 0, 5},                {5, 0, 15},
      {9, 0, 1e20},              {10, 0, 7},  {11, 0, 5}, {12, 0, 0},               {16, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.type * 10 + k.negam);
    d.c->cmo_deal_handles_negam = (char)k.negam;
    double got = -1;
    ASSERT_EQ(d.trap([&] { got = cm_coll_p_misc(d.c, k.type, 1, 0); }), 0) << d.msg();
    EXPECT_EQ(got, k.want);
  }
}

TEST(CollPMisc, TinyPrincipalIsZeroButTinyInterestIsNot) {
  PrincipalRecord d;
  d.mb.mb_vlossprincipal[4] = 3e-5;
  d.vect(d.mb.mb_vlossinterest)[4] = 3e-5;
  EXPECT_EQ(cm_coll_p_misc(d.c, 3, 1, 0), 0);
  EXPECT_EQ(cm_coll_i_misc(d.c, 11, 1, 0), 3e-5);
}

TEST(CollPMisc, BadTypesMissingVectorsAndGroupsAreFatal) {
  PrincipalRecord d;
  MB empty{};
  struct Case {
    std::function<void()> call;
    const char *msg;
  } cases[] = {
      {[&] { cm_coll_p_misc(d.c, 17, 1, 0); }, "Bad COLL_P_MISC type (17)"},
      {[&] { cm_coll_p_misc(d.c, -3, 1, 0); }, "Bad COLL_P_MISC type (-3)"},
      {[&] { cm_coll_i_misc(d.c, 16, 1, 0); }, "Bad COLL_I_MISC type (16)"},
      {[&] { cm_coll_i_misc(d.c, 130, 1, 0); }, "Bad COLL_I_MISC type (130)"},
      {[&] { cm_coll_p_misc_mb(d.c, 3, 2, 0, &empty); }, "COLL_P_MISC vect not malloc'ed for grp# (2)"},
      {[&] { cm_coll_p_misc(d.c, 3, 9, 0); }, "GROUP# 9"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.msg);
    EXPECT_NE(d.trap(k.call), 0);
    EXPECT_THAT(d.msg(), HasSubstr(k.msg));
  }
  EXPECT_EQ(cm_coll_p_misc_mb(d.c, 3, 1, 0, nullptr), 0);
  EXPECT_EQ(cm_coll_i_misc(d.c, 129, 2, 0), 0);  // missing interest vectors give 0
}

TEST(CollPMisc, SettersMoveTheRightCells) {
  PrincipalRecord d;
  ASSERT_EQ(cm_coll_p_misc(d.c, 1, 1, 0), 52);
  EXPECT_EQ(cm_set_coll_p_misc_mb(d.c, 1, 1, 70, &d.mb), 1);
  EXPECT_EQ(d.mb.mb_vprincipal[4], 118);
  EXPECT_EQ(d.mb.mb_vschedprincipal[4], 60);
  EXPECT_EQ(cm_coll_p_misc(d.c, 1, 1, 0), 70);

  EXPECT_EQ(cm_set_coll_p_misc_mb(d.c, 4, 1, 8, &d.mb), 1);  // recoveries move principal too
  EXPECT_EQ(d.mb.mb_vrecovprincipal[4], 8);
  EXPECT_EQ(d.mb.mb_vprincipal[4], 121);

  EXPECT_EQ(cm_set_coll_p_misc_mb(d.c, 13, 1, 5, &d.mb), 0);  // no override vector
  EXPECT_EQ(d.g(1)->group_misc_coll_p[1], nullptr);
  EXPECT_EQ(cm_set_coll_p_misc_mb(d.c, 2, 1, 5, &d.mb), 0);
  EXPECT_EQ(cm_set_coll_p_misc_mb(d.c, 12, 1, 5, &d.mb), 1);
  EXPECT_EQ(cm_coll_p_misc(d.c, 12, 1, 0), 5);
  EXPECT_EQ(cm_set_coll_p_misc_mb(d.c, 12, 1, 9, &d.mb), 1);
  EXPECT_EQ(d.g(1)->group_misc_coll_p[0][4], 9);
  EXPECT_EQ(d.g(1)->group_misc_coll_p[0][5], -1e20);
  EXPECT_EQ(cm_coll_p_misc(d.c, 2, 1, 0), 121 + 9);  // PRINC_TOT takes the recovery of previous losses

  d.vect(d.mb.mb_vinterest)[4] = 40;
  d.vect(d.mb.mb_vprepaypenalty)[4] = 4;
  EXPECT_EQ(cm_set_coll_i_misc_mb(d.c, 5, 1, 6, &d.mb), 1);
  EXPECT_EQ(d.mb.mb_vinterest[4], 42);
  MB no_lossint = d.mb;
  no_lossint.mb_vlossinterest = nullptr;
  EXPECT_EQ(cm_set_coll_i_misc_mb(d.c, 11, 1, 6, &no_lossint), 0);
  EXPECT_EQ(cm_set_coll_i_misc_mb(d.c, 1, 1, 6, &d.mb), 0);
}

TEST(CollOverrides, PrincipalFindsOneSubgroupInterestNeedsEvery) {
  AccessDeal d;
  d.c->cmo_collatper = 2;
  d.vect(d.g(1)->group_misc_coll_p[1], -1e20)[2] = 11;  // FC_PROFIT of group 1 alone
  d.vect(d.g(1)->group_misc_coll_i[0], -1e20)[2] = 12;  // EXCESS_I_CARVEOUT of group 1 alone
  double x = -1;
  EXPECT_EQ(cm_coll_p_misc_override(d.c, d.root, 13, 0, &x), 1);
  EXPECT_EQ(x, 11);
  EXPECT_EQ(cm_coll_i_misc_override(d.c, d.root, 13, &x), 0);
  EXPECT_EQ(x, 0);
  d.vect(d.g(2)->group_misc_coll_i[0], -1e20)[2] = 3;
  EXPECT_EQ(cm_coll_i_misc_override(d.c, d.root, 13, &x), 1);
  EXPECT_EQ(x, 15);
  // A subset group does not look into its subgroups.
  d.root->group_is_pseudo = 1;
  EXPECT_EQ(cm_coll_p_misc_override(d.c, d.root, 13, 0, &x), 0);
}

TEST(CollInterest, ItemsAndTheFirstPaymentAccount) {
  AccessDeal d;
  MB &mb = d.g(1)->group_mb;
  d.vect(mb.mb_vinterest, 50);
  d.vect(mb.mb_vprepaypenalty, 4);
  d.vect(mb.mb_vprepaypenalty_points, 1);
  d.vect(mb.mb_vlossinterest, 2);
  d.vect(mb.mb_vdeferint, 3);
  d.c->cmo_collatper = 3;
  struct Case {
    int type;
    double want;
  } cases[] = {{1, 50 - 4 - 3 + 2}, {4, 3}, {5, 4}, {6, 50}, {0, 50}, {129, 45}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.type);
    EXPECT_EQ(cm_coll_i_misc(d.c, k.type, 1, 0), k.want);
  }
  // The latest update's interest account pays in the first quarter, less
  // what period 0 already collected.
  d.g(1)->group_lastcdu_init_accounts[1] = 80;
  // Without history period 0 adds nothing to a sum.
  EXPECT_EQ(cm_coll_int(d.c, 1, 1), 3 * 50 + 80);
  EXPECT_EQ(d.c->cmo_collatper, 3);
  d.c->cmo_collatper = 6;
  EXPECT_EQ(cm_coll_int(d.c, 1, 1), 3 * 50);
}

TEST(GroupCash, ReinvestmentFixedOncePerPeriod) {
  AccessDeal d;
  d.c->cmo_collatper = 4;
  d.vect(d.g(1)->group_mb.mb_vcashflow, 100);
  d.g(1)->group_expense_from_collect = 10;
  d.c->cmo_cfreinv_payrule = 1;
  d.c->cmo_cfreinv_payrule_frac = 0.25;
  d.c->cmo_cfreinv_per_frac = 0.5;
  double portion = -1;
  // Periods 4 and 5... the quarter since period 3 is period 4 alone.
  EXPECT_EQ(cm_grp_cash(d.c, 1, &portion), 90 + 22.5);
  EXPECT_EQ(portion, 22.5);
  EXPECT_EQ(d.g(1)->group_cfreinv_per, 45);
  d.c->cmo_cfreinv_payrule_frac = 0.5;  // a fixed share is not recomputed
  EXPECT_EQ(cm_grp_cash(d.c, 1, &portion), 90 + 22.5);

  // A share that comes to 0 is kept as 1e-20, and the next call adds it.
  d.g(2)->group_cfreinv_payrule_from_credp = -45;
  d.vect(d.g(2)->group_mb.mb_vcashflow, 90);
  d.c->cmo_cfreinv_payrule_frac = 0.5;
  EXPECT_EQ(cm_grp_cash(d.c, 2, &portion), 90);
  EXPECT_EQ(portion, 1e-20);
  d.c->cmo_cfreinv_payrule_frac = 1;
  EXPECT_EQ(cm_grp_cash(d.c, 2, &portion), 90 + 1e-20);
  EXPECT_EQ(portion, 1e-20);

  d.c->cmo_account = 7;
  EXPECT_EQ(cm_grp_cash(d.c, 0, &portion), 7);
  EXPECT_EQ(portion, 1);
}

TEST(GroupCash, SettingTheCashFlowMovesTheCollectionAccount) {
  AccessDeal d;
  d.c->cmo_collatper = 4;
  d.vect(d.g(1)->group_mb.mb_vcashflow, 100);
  d.c->cmo_account = 100;
  cm_set_coll_cf(d.c, 1, 130);
  EXPECT_EQ(d.g(1)->group_mb.mb_vcashflow[4], 130);
  EXPECT_EQ(d.c->cmo_account, 130);
  EXPECT_EQ(cm_coll_cf(d.c, 1, 0), 130);
  d.c->cmo_cmodrf_list = mk<CMO_DEAL_RESET_FCAST>(d.c);
  EXPECT_NE(d.trap([&] { cm_coll_cf(d.c, 1, 1); }), 0);
  EXPECT_THAT(d.msg(), HasSubstr("not yet supported: reset forecasts"));
  orvelsys_free(d.c->cmo_cmodrf_list, 0, &d.c->cmo_orvelsys, nullptr);
  d.c->cmo_cmodrf_list = nullptr;
}

TEST(GroupVectors, ReverseMortgageAndStudentLoanBalancesReadWithoutSums) {
  AccessDeal d;
  d.c->cmo_collatper = 5;
  d.vect(d.g(1)->group_vrml_cfvect[0], 1);
  d.vect(d.g(1)->group_vrml_cfvect[5], 1);
  d.vect(d.g(1)->group_vstl_cfvect[7], 2)[0] = 9;
  EXPECT_EQ(cm_coll_rmtg_misc(d.c, 0, 1, 1), 2);  // periods 4 and 5
  EXPECT_EQ(cm_coll_rmtg_misc(d.c, 5, 1, 1), 1);  // a balance
  EXPECT_EQ(cm_coll_rmtg_misc(d.c, 6, 1, 1), 0);  // no vector
  EXPECT_EQ(cm_coll_stl_misc(d.c, 7, 1, 1), 2);
  EXPECT_EQ(cm_coll_stl_misc(d.c, 7, 1, 2), 4);
  d.c->cmo_collatper = 0;
  EXPECT_EQ(cm_coll_stl_misc(d.c, 7, 1, 0), 9);
}

// Rates: group 1's balance a month ago is 1000, its net-rate cash this period
// 5 and its servicing cash 0.25.
struct RateDeal : AccessDeal {
  RateDeal() {
    c->cmo_collatper = 2;
    vect(g(1)->group_mb.mb_vbalance)[1] = 1000;
    vect(g(1)->group_vnetratecf)[2] = 5;
    vect(g(1)->group_vservcash)[2] = 0.25;
  }
};

TEST(CollRates, NetGrossAndTinyBasis) {
  RateDeal d;
  EXPECT_DOUBLE_EQ(cm_coll_rate_lagmon(d.c, 1, 0, 0, 0), 6);
  EXPECT_DOUBLE_EQ(cm_coll_rate_lagmon(d.c, 1, 1, 0, 0), 6.3);
  EXPECT_DOUBLE_EQ(cm_coll_serv_fee(d.c, 1, 0, 0), 0.3);
  // The "end" form: next period's cash over this period's end balance.
  d.g(1)->group_mb.mb_vbalance[2] = 500;
  d.g(1)->group_vnetratecf[3] = 2;
  EXPECT_DOUBLE_EQ(cm_coll_rate_lagmon(d.c, 1, 0, 0, -1), 4.8);
  d.g(1)->group_mb.mb_vbalance[1] = 4e-4;
  EXPECT_EQ(cm_coll_rate_lagmon(d.c, 1, 0, 0, 0), 0);
  EXPECT_EQ(cm_coll_rate_lagmon(d.c, 1, 1, 0, 0), 0);
  EXPECT_EQ(cm_coll_serv_fee(d.c, 1, 0, 0), 0);
  // Without servicing cash the fee cannot be read.
  double *keep = d.g(2)->group_vservcash;
  d.g(2)->group_vservcash = nullptr;
  EXPECT_NE(d.trap([&] { cm_coll_serv_fee(d.c, 2, 1, 0); }), 0);
  EXPECT_THAT(d.msg(), HasSubstr("CM_COLL_SERV_FEE: vservcash not Malloc'ed (2)"));
  d.g(2)->group_vservcash = keep;
}

// The defeased-balance and adjustable-rate vectors are kept only when the
// deal needs them: a group without them reads 0 (the servicing rate of
// adjustable-rate loans falls back to every loan's), with them their cells.
TEST(CollRates, OptionalVectorsMissingReadZero) {
  RateDeal d;
  CMO__GROUP *g = d.g(1);
  d.c->cmo_coll_has_arm = 1;
  double *defeased = g->group_vdefeased;
  g->group_vdefeased = nullptr;
  ASSERT_EQ(g->group_varm_bals, nullptr);
  EXPECT_EQ(cm_coll_bal_defeased(d.c, 1, 0), 0);
  EXPECT_EQ(cm_coll_rate_misc_lagmon(d.c, 1, 0, 1, 0), 0);
  EXPECT_DOUBLE_EQ(cmo_coll_serv_fee_lagmon(d.c, 1, 0, 0, 1), 0.3);
  g->group_vdefeased = defeased;
  d.vect(g->group_vdefeased)[2] = 70;
  EXPECT_EQ(cm_coll_bal_defeased(d.c, 1, 0), 70);
  d.vect(g->group_varm_bals)[1] = 500;
  d.vect(g->group_vnetmargincf)[2] = 1;
  d.vect(g->group_varm_servcash)[2] = 0.1;
  EXPECT_DOUBLE_EQ(cm_coll_rate_misc_lagmon(d.c, 1, 0, 1, 0), 1.0 / 500 * 1200);
  EXPECT_DOUBLE_EQ(cmo_coll_serv_fee_lagmon(d.c, 1, 0, 0, 1), 0.1 * 1200 / 500);
}

TEST(CollRates, BalancesBackAndThePreviousBalanceAtTheStart) {
  RateDeal d;
  CMO__GROUP *g = d.g(1);
  g->group_mb.mb_vbalance[0] = 1200;
  g->group_mb.mb_vbalance[2] = 900;
  EXPECT_EQ(cm_coll_bal_lagmon(d.c, 1, 0), 900);
  EXPECT_EQ(cm_coll_prev_bal(d.c, 1), 1000);
  EXPECT_EQ(cm_coll_bal_lagmon(d.c, 1, 5), 1200);  // before the start: the start balance
  EXPECT_EQ(cm_coll_p_misc(d.c, 6, 1, 0), 1000);   // COLL_BAL
  EXPECT_EQ(cm_coll_p_misc(d.c, 7, 1, 0), 900);    // COLL_ENDBAL
  // At period 0 a zero previous balance is rebuilt from the period's flows.
  d.c->cmo_collatper = 0;
  g->group_mb.mb_vbalance[0] = 0;
  d.vect(g->group_mb.mb_vprincipal)[0] = 150;
  d.vect(g->group_mb.mb_vlossprincipal)[0] = 50;
  d.vect(g->group_mb.mb_vrecovprincipal)[0] = 20;
  EXPECT_EQ(cm_coll_prev_bal(d.c, 1), 150 + 30);
}

TEST(CollRates, TrusteeFeeFallsBackToGroupZeroThenTheTree) {
  AccessDeal d;
  d.c->cmo_collatper = 2;
  d.c->cmo_have_trustee_fee = 1;
  const double bases[] = {400, 300, 100};
  for (int i = 0; i <= 2; i++)
    d.vect(d.g(i)->group_mb.mb_vbalance)[1] = bases[i];
  d.g(1)->group_has_trustee_fee = 1;
  d.g(1)->group_trustee_rate = 0.02;
  d.g(2)->group_has_trustee_fee = 1;
  d.g(2)->group_trustee_rate = 0.04;
  EXPECT_DOUBLE_EQ(cm_coll_masttrust_fee(d.c, 0, 0, 0), 0.025);
  EXPECT_DOUBLE_EQ(cm_coll_masttrust_fee(d.c, 0, 1, 0), 400 * 0.025 / 1200);
  EXPECT_EQ(cm_coll_masttrust_fee(d.c, 0, 0, 1), 0);  // the deal has no master servicer fee
  // Additional amounts: the group's own formula wins, negative counts 0.
  d.g(1)->group_trustee_addamt = 3;
  d.g(2)->group_trustee_addamt = -2;
  d.g(1)->group_trustee_addamt_toptkn = formula("1");
  d.g(2)->group_trustee_addamt_toptkn = formula("1");
  EXPECT_EQ(cm_coll_masttrust_addl_fee(d.c, d.root, 0), 3);
  // A parent without a basis of its own has no rate, not its last subgroup's.
  d.g(0)->group_mb.mb_vbalance[1] = 0;
  EXPECT_EQ(cm_coll_masttrust_fee(d.c, 0, 0, 0), 0);
  // Group 0's own rate covers a subgroup without one.
  d.g(2)->group_has_trustee_fee = 0;
  d.root->group_has_trustee_fee = 1;
  d.root->group_trustee_rate = 0.01;
  EXPECT_EQ(cm_coll_masttrust_fee(d.c, 2, 0, 0), 0.01);
  EXPECT_DOUBLE_EQ(cm_coll_masttrust_fee(d.c, 2, 1, 0), 100 * 0.01 / 1200);
}

TEST(CollRates, RateOnMortgageDueInterest) {
  RateDeal d;
  EXPECT_NE(d.trap([&] { cm_coll_rate_due(d.c, 1, 0); }), 0);
  EXPECT_THAT(d.msg(), HasSubstr("CM_COLL_RATE_DUE: To calc COLL_NETRATE_MTGDUE it should be used in CDI file"));
  d.c->cmo_has_coll_netrate_mtgdue = 1;
  d.vect(d.g(1)->group_vnetratecf_mtgdue)[2] = 4;
  EXPECT_DOUBLE_EQ(cm_coll_rate_due(d.c, 1, 0), 4.8);
  // Partial prepayments that use up the balance leave no rate.
  d.vect(d.g(1)->group_vpart_from_dd)[2] = 1000;
  EXPECT_EQ(cm_coll_rate_due(d.c, 1, 0), 0);
  d.g(1)->group_vpart_from_dd[2] = 1200;
  EXPECT_EQ(cm_coll_rate_due(d.c, 1, 1), 0);
}

}  // namespace

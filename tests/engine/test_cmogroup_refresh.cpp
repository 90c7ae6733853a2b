// The group refresh walk on hand-made trees, with callbacks that record what
// they are asked to do.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "../deal/deal_fixture.h"
#include "engine/cmogroup.h"

using namespace dealtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

std::vector<std::string> calls;

void reset_rec(CMO *, int groupno, int allper, int n_coup) {
  calls.push_back("reset " + std::to_string(groupno) + " " + std::to_string(allper) + " " + std::to_string(n_coup));
}
void collect_rec(CMO *, CMO__GROUP *g, CMO__GROUP *sub, int, int) {
  calls.push_back("collect " + std::to_string(sub->group_groupno) + " into " + std::to_string(g->group_groupno));
}
void mark_5_done(CMO *, CMO__GROUP *g) {
  if (g->group_groupno == 5)
    g->group_refresh_flag = 2;
}

struct RefreshDeal : Deal {
  explicit RefreshDeal(int n, int vectsize = 12) {
    calls.clear();
    c->cmo_max_cf_vectsize = vectsize;
    for (int i = 0; i <= n; i++)
      cm_setup_group(c, i);
  }
  CMO__GROUP *g(int no) { return c->cmo_vgroupp[no]; }
  void subgroups(int parent, std::initializer_list<short> subs) {
    CMO__GROUP *p = g(parent);
    p->group_nsubgroups = (short)subs.size();
    p->group_vsubgroups = mk<short>(c, (int)subs.size());
    int i = 0;
    for (short s : subs)
      p->group_vsubgroups[i++] = s;
  }
  void ground(std::initializer_list<int> nos) {
    for (int i : nos)
      g(i)->group_is_ground_group = 1;
  }
};

TEST(GroupRefresh, ParentResetOnceCollectsSubgroupsInOrder) {
  RefreshDeal d(2);
  d.ground({1, 2});
  d.subgroups(0, {1, 2});
  d.g(1)->group_orig_npools = 3;
  d.g(2)->group_orig_npools = 4;
  cm_refresh_group_tree(d.c, 1, 7, nullptr, reset_rec, collect_rec);
  EXPECT_THAT(calls, ElementsAre("reset 0 1 7", "collect 1 into 0", "collect 2 into 0"));
  for (int i = 0; i <= 2; i++)
    EXPECT_EQ(d.g(i)->group_refresh_flag, 2);
  EXPECT_EQ(d.g(0)->group_orig_npools, 7);
}

TEST(GroupRefresh, SubgroupsCompleteBeforeParentsAndSharedOnesOnce) {
  RefreshDeal d(5);
  d.ground({1, 2, 3});
  d.subgroups(0, {4, 5});
  d.subgroups(4, {1, 2});
  d.subgroups(5, {2, 4, 3});
  cm_refresh_group_tree(d.c, 0, 0, nullptr, reset_rec, collect_rec);
  EXPECT_THAT(calls, ElementsAre("reset 0 0 0", "reset 4 0 0", "collect 1 into 4", "collect 2 into 4",
                                 "collect 4 into 0", "reset 5 0 0", "collect 2 into 5", "collect 4 into 5",
                                 "collect 3 into 5", "collect 5 into 0"));
}

TEST(GroupRefresh, OverrideLeavesAParentAsItIsButItsParentCollectsIt) {
  RefreshDeal d(5);
  d.ground({1, 2, 3, 4});
  d.subgroups(0, {5});
  d.subgroups(5, {1});
  cm_refresh_group_tree(d.c, 0, 0, mark_5_done, reset_rec, collect_rec);
  EXPECT_THAT(calls, ElementsAre("reset 0 0 0", "collect 5 into 0"));
}

TEST(GroupRefresh, ACycleStopsTheRunNamingTheGroup) {
  RefreshDeal d(4);
  d.subgroups(0, {3});
  d.subgroups(3, {4});
  d.subgroups(4, {3});
  EXPECT_NE(deal_trap(d.c, [&] { cm_refresh_group_tree(d.c, 0, 0, nullptr, reset_rec, collect_rec); }), 0);
  EXPECT_THAT(d.top.msg(), HasSubstr("GROUP 3 is dependent directly/indirectly on itself"));
}

TEST(GroupRefresh, SubsetGroupsAreLeftAlone) {
  RefreshDeal d(3);
  d.ground({1, 2});
  d.subgroups(0, {1});
  d.subgroups(3, {1});
  d.g(3)->group_subset_toptkn = formula("1");
  d.g(3)->group_refresh_flag = 7;
  cm_refresh_group_tree(d.c, 0, 0, nullptr, reset_rec, collect_rec);
  EXPECT_THAT(calls, ElementsAre("reset 0 0 0", "collect 1 into 0"));
  EXPECT_EQ(d.g(3)->group_refresh_flag, 7);
}

TEST(GroupRefresh, ParentsInheritACommonChildDealName) {
  struct Case {
    const char *names[3];
    const char *want;
    int want_groupno;
  } cases[] = {
      {{"CHILD", "CHILD", nullptr}, "CHILD", 1},
      {{"CHILD", "CHILD", "OTHER"}, nullptr, 0},
      {{"CHILD", nullptr, nullptr}, nullptr, 0},
  };
  for (const Case &k : cases) {
    RefreshDeal d(3);
    d.c->cmo_has_deal_data_from_child = 2;
    d.ground({1, 2, 3});
    if (k.names[2])
      d.subgroups(0, {1, 2, 3});
    else
      d.subgroups(0, {1, 2});
    for (int i = 0; i < 3; i++)
      if (k.names[i])
        d.g(i + 1)->group_deal_data_from_child_dealname = text(d.c, k.names[i]);
    cm_refresh_group_tree(d.c, 0, 0, nullptr, reset_rec, collect_rec);
    const char *got = d.g(0)->group_deal_data_from_child_dealname;
    if (k.want) {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, k.want);
      EXPECT_NE(got, d.g(1)->group_deal_data_from_child_dealname);  // its own copy
    } else {
      EXPECT_EQ(got, nullptr);
    }
    EXPECT_EQ(d.g(0)->group_deal_data_from_child_ref_sub_groupno, k.want_groupno);
  }
}

// Collection from subgroups: real amounts through the default callbacks.
struct CollectDeal : RefreshDeal {
  explicit CollectDeal(int vectsize = 12) : RefreshDeal(2, vectsize) {
    ground({1, 2});
    subgroups(0, {1, 2});
  }
  static void fill(double *v, int n, double base) {
    for (int i = 0; i < n; i++)
      v[i] = base + i;
  }
  int cells() const { return c->cmo_max_cf_vectsize + 21; }
};

TEST(GroupCollect, RefreshResetsTheRootOnceAndSumsItsSubgroups) {
  CollectDeal d;
  d.fill(d.g(0)->group_mb.mb_vprincipal, d.cells(), 1000);  // stale values the reset clears
  d.fill(d.g(1)->group_mb.mb_vprincipal, d.cells(), 10);
  d.fill(d.g(2)->group_mb.mb_vprincipal, d.cells(), 100);
  d.g(1)->group_mb.mb_curbalance = 5;
  d.g(2)->group_mb.mb_curbalance = 7;
  d.g(2)->group_paid_down_collatper = 9;
  d.g(1)->group_callable_flag = 1;
  cm_refresh_group_tree(d.c, 1, 12, nullptr, nullptr, nullptr);
  CMO__GROUP *root = d.g(0);
  for (int i = 0; i <= 9; i++)
    EXPECT_DOUBLE_EQ(root->group_mb.mb_vprincipal[i], 110 + 2 * i) << i;
  for (int i = 10; i <= 12; i++)  // group 2 paid down at 9
    EXPECT_DOUBLE_EQ(root->group_mb.mb_vprincipal[i], 10 + i) << i;
  EXPECT_DOUBLE_EQ(root->group_mb.mb_curbalance, 12);
  EXPECT_EQ(root->group_paid_down_collatper, 9);
  EXPECT_EQ(root->group_callable_flag, 1);
}

TEST(GroupCollect, PeriodMinusOneRebuildsOnlyTheScalars) {
  CollectDeal d;
  d.fill(d.g(0)->group_mb.mb_vprincipal, d.cells(), 1000);
  d.fill(d.g(1)->group_mb.mb_vprincipal, d.cells(), 10);
  d.g(0)->group_mb.mb_curbalance = 99;
  d.g(1)->group_mb.mb_curbalance = 5;
  d.g(2)->group_mb.mb_curbalance = 7;
  cm_refresh_group_tree(d.c, 0, -1, nullptr, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(d.g(0)->group_mb.mb_curbalance, 12);
  for (int i = 0; i < d.cells(); i++)
    ASSERT_DOUBLE_EQ(d.g(0)->group_mb.mb_vprincipal[i], 1000 + i) << i;
}

TEST(GroupCollect, PaidDownSubgroupGivesItsPeriodsOnly) {
  struct Case {
    int suspend, allper, n_coup;
    int want_last;  // last cell collected, -1 none
  } cases[] = {{0, 1, 12, 5}, {1, 1, 12, 12}, {0, 0, 7, -1}, {0, 0, 5, 5}, {0, 1, 3, 3}};
  for (const Case &k : cases) {
    CollectDeal d;
    d.c->cmo_collat_cf_suspend_forecast = k.suspend;
    d.g(1)->group_paid_down_collatper = 5;
    d.g(1)->group_accruedint_from_assets = 4;
    d.fill(d.g(1)->group_mb.mb_vbalance, d.cells(), 1);
    cm_collect_from_subgroup(d.c, d.g(0), d.g(1), k.allper, k.n_coup);
    for (int i = 0; i <= 14; i++) {
      const bool in = k.allper ? i <= k.want_last : i == k.want_last;
      EXPECT_DOUBLE_EQ(d.g(0)->group_mb.mb_vbalance[i], in ? 1 + i : 0)
          << "case " << k.suspend << k.allper << k.n_coup << " cell " << i;
    }
    EXPECT_DOUBLE_EQ(d.g(0)->group_accruedint_from_assets, 4);  // scalars always
  }
}

TEST(GroupCollect, VectorsTheParentLacksAreMadeOnlyWhenNeeded) {
  CollectDeal d;
  CMO__GROUP *p = d.g(0), *s = d.g(1);
  ASSERT_EQ(p->group_mb.mb_vballoon_as_prepay, nullptr);
  s->group_mb.mb_vballoon_as_prepay = mk<double>(d.c, d.cells());  // all zero
  p->group_vresid_cfvect = nullptr;
  s->group_has_assets = 0x80;
  s->group_vresid_cfvect = mk<double *>(d.c, GROUP_N_RESID_CFVECT);
  s->group_vresid_cfvect[2] = mk<double>(d.c, d.cells());
  s->group_vresid_cfvect[2][2] = 3;
  s->group_vdelinqmon = mk<double *>(d.c, GROUP_N_DELINQMON);
  s->group_vdelinqmon[1] = mk<double>(d.c, d.cells());
  s->group_vdelinqmon[1][2] = 8;
  cm_collect_from_subgroup(d.c, p, s, 0, 2);
  EXPECT_EQ(p->group_mb.mb_vballoon_as_prepay, nullptr);
  ASSERT_NE(p->group_vresid_cfvect, nullptr);
  ASSERT_NE(p->group_vresid_cfvect[2], nullptr);
  EXPECT_DOUBLE_EQ(p->group_vresid_cfvect[2][2], 3);
  ASSERT_NE(p->group_vdelinqmon, nullptr);
  EXPECT_EQ(p->group_vdelinqmon[0], nullptr);
  EXPECT_DOUBLE_EQ(p->group_vdelinqmon[1][2], 8);
}

TEST(GroupCollect, WithoutLossesThePerformingBalanceIsTheBalance) {
  CollectDeal d;
  CMO__GROUP *p = d.g(0);
  if (!p->group_mb.mb_vperforming_bal)
    p->group_mb.mb_vperforming_bal = mk<double>(d.c, d.cells());
  d.fill(d.g(1)->group_mb.mb_vbalance, d.cells(), 50);
  cm_collect_from_subgroup(d.c, p, d.g(1), 1, 4);
  for (int i = 0; i <= 4; i++)
    EXPECT_DOUBLE_EQ(p->group_mb.mb_vperforming_bal[i], 50 + i);
}

TEST(GroupCollect, EndFlagAddsTheNextNetRateCellAndTheForecastCellWhenItFits) {
  struct Case {
    int suspend, n_coup;
    bool want_forecast_cell;
  } cases[] = {{0, 3, false}, {1, 3, true}, {1, 13, true}, {1, 14, false}};  // max + 2 is 38
  for (const Case &k : cases) {
    CollectDeal d(36);
    d.c->cmo_collat_cf_suspend_forecast = k.suspend;
    d.fill(d.g(1)->group_vnetratecf, d.cells(), 1);
    cm_collect_group_1per_FAST(d.c, d.g(0), d.g(1), k.n_coup, 1);
    const double *v = d.g(0)->group_vnetratecf;
    EXPECT_DOUBLE_EQ(v[k.n_coup], 1 + k.n_coup);
    EXPECT_DOUBLE_EQ(v[k.n_coup + 1], 2 + k.n_coup);
    const int far = k.n_coup + 25;
    if (far < d.cells()) {
      EXPECT_DOUBLE_EQ(v[far], k.want_forecast_cell ? 1 + far : 0) << k.suspend << " " << k.n_coup;
    }
  }
}

TEST(GroupCollect, UnsetRecoveryCellOfItem12CountsAsZero) {
  CollectDeal d;
  d.c->cmo_deal_with_losses = 1;
  d.c->cmo_treat_forb_recov_as_rpl = 1;
  double *sv = cm_coll_p_misc_alloc(d.c, d.g(1), 12);
  sv[4] = 6;
  cm_collect_group_1per_FAST(d.c, d.g(0), d.g(1), 3, 0);
  cm_collect_group_1per_FAST(d.c, d.g(0), d.g(1), 4, 0);
  EXPECT_DOUBLE_EQ(sv[3], 0);
  ASSERT_NE(d.g(0)->group_misc_coll_p[0], nullptr);
  EXPECT_DOUBLE_EQ(d.g(0)->group_misc_coll_p[0][3], 0);
  EXPECT_DOUBLE_EQ(d.g(0)->group_misc_coll_p[0][4], 6);
  EXPECT_DOUBLE_EQ(d.g(0)->group_misc_coll_p[0][5], -1e20);  // not collected
}

TEST(GroupCollect, CurrenciesThatResolveAlikeCollectUnchangedOthersWaitForConversion) {
  OCMO_CURRENCY usd{}, eur{};
  {
    CollectDeal d;
    d.c->cmo_deal_currencyp = &usd;
    d.c->cmo_currency_referenced = 1;
    d.g(1)->group_currencyp = &usd;  // group 0 has none: the deal's
    d.g(1)->group_mb.mb_vprincipal[1] = 9;
    cm_collect_from_subgroup(d.c, d.g(0), d.g(1), 0, 1);
    EXPECT_DOUBLE_EQ(d.g(0)->group_mb.mb_vprincipal[1], 9);
  }
  {
    CollectDeal d;
    d.c->cmo_deal_currencyp = &usd;
    d.c->cmo_currency_referenced = 1;
    d.g(1)->group_currencyp = &eur;
    EXPECT_NE(deal_trap(d.c, [&] { cm_collect_from_subgroup(d.c, d.g(0), d.g(1), 0, 1); }), 0);
    EXPECT_THAT(d.top.msg(), HasSubstr("not yet supported: currency conversion"));
  }
}

TEST(GroupCollect, StripsAndShortfallTotalsFollowLosses) {
  CollectDeal d;
  d.c->cmo_deal_with_losses = 1;
  d.c->cmo_handle_intshort = 1;
  for (int no : {0, 1}) {
    INTSHORT *s = mk<INTSHORT>(d.c);
    d.g(no)->group_vintshortp[0] = s;
  }
  d.g(1)->group_vintshortp[0]->intshort_amt = 2.5;
  d.g(1)->group_v_nsintshorts[3] = 1.5;
  d.g(1)->group_vintshortp[0]->intshort_vect = mk<double>(d.c, d.cells());
  d.g(1)->group_vintshortp[0]->intshort_vect[2] = 4;
  cm_collect_from_subgroup(d.c, d.g(0), d.g(1), 0, 2);
  EXPECT_DOUBLE_EQ(d.g(0)->group_vintshortp[0]->intshort_amt, 2.5);
  EXPECT_DOUBLE_EQ(d.g(0)->group_v_nsintshorts[3], 1.5);
  ASSERT_NE(d.g(0)->group_vintshortp[0]->intshort_vect, nullptr);
  EXPECT_DOUBLE_EQ(d.g(0)->group_vintshortp[0]->intshort_vect[2], 4);
}

// New holdbacks sum from the subgroups; a group without the holdback
// account has nothing to give, and a parent without it takes nothing.
TEST(GroupCollect, NewHoldbacksSumWhereBothGroupsKeepTheAccount) {
  struct Case {
    bool parent, sub;
    double want;
  } cases[] = {{true, true, 10}, {true, false, 3}, {false, true, 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.parent * 2 + k.sub);
    CollectDeal d;
    d.c->cmo_refresh_new_holdback_acct_type = 1;
    ACCOUNT_HOLDBACK *p = k.parent ? mk<ACCOUNT_HOLDBACK>(d.c) : nullptr;
    ACCOUNT_HOLDBACK *q = k.sub ? mk<ACCOUNT_HOLDBACK>(d.c) : nullptr;
    if (p)
      p->ahb_new_holdback = 3;
    if (q)
      q->ahb_new_holdback = 7;
    d.g(0)->group_ahbp[1] = p;
    d.g(1)->group_ahbp[1] = q;
    EXPECT_EQ(deal_trap(d.c, [&] { cm_collectg_new_holdback(d.c, d.g(0), d.g(1), 0, 2); }), 0) << d.top.msg();
    EXPECT_DOUBLE_EQ(p ? p->ahb_new_holdback : 0, k.want);
  }
}

}  // namespace

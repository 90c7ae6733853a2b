// One pool's period added into its groups, on groups and pools made by hand
// with known flows: subset groups a pool leaves or re-enters, suspension
// slices, end-of-run cells, negative amortisation, interest shortfalls, the
// paid-down periods and the cleanup of a group.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "../deal/deal_fixture.h"
#include "engine/cmogroup.h"
#include "parser/cmopars_collat.h"

using namespace dealtest;
using ::testing::HasSubstr;

namespace {

// A deal whose groups are made by number; group 0 is its root.
struct GroupsDeal : Deal {
  explicit GroupsDeal(int max_cf_vectsize = 27) {
    c->cmo_max_cf_vectsize = max_cf_vectsize;
    cm_setup_group(c, 0);
  }
  CMO__GROUP *group(int no) { return cm_setup_group(c, no); }
  int cells() const { return c->cmo_max_cf_vectsize + 21; }
  std::string msg() const { return top.msg(); }
  template <class F>
  int trap(F &&body) {
    return deal_trap(c, [&] { body(); });
  }
};

// A pool on the deal's list with a loan record of known flows: every period
// pays 10 principal, 5 interest and 15 cash, on a balance of 1000.
struct HandPool {
  CMO *c;
  POOL_INFO *pip;
  MB mb{};
  std::vector<std::vector<double>> store;
  HandPool(GroupsDeal &d, int groupno) : c(d.c) {
    pip = mk<POOL_INFO>(c);
    pip->pi_next = c->cmo_mpip;
    c->cmo_mpip = pip;
    c->cmo_npools++;
    snprintf(pip->pi_pnum, sizeof pip->pi_pnum, "P1");
    pip->pi_groupno = groupno;
    pip->pi_netcoupon = 6;
    pip->pi_pctprincipal = pip->pi_pctinterest = 100;
    vect(&MB::mb_vprincipal, 10);
    vect(&MB::mb_vinterest, 5);
    vect(&MB::mb_vcashflow, 15);
    vect(&MB::mb_vbalance, 1000);
    vect(&MB::mb_vschedprincipal, 10);
  }
  double *vect(double *MB::*v, double fill = 0) {
    store.emplace_back((size_t)(c->cmo_max_cf_vectsize + 21), fill);
    return mb.*v = store.back().data();
  }
  PI_INTERNAL *internal() {
    if (!pip->pi_internalp)
      pip->pi_internalp = (char *)mk<PI_INTERNAL>(c);
    return (PI_INTERNAL *)pip->pi_internalp;
  }
  // Membership in subset groups: the period the flags are for, then
  // (group, flag, exclusion period) per member.
  struct Member {
    short groupno;
    char flag;
    short exclude_per;
  };
  void subset_groups(short evaluated, std::vector<Member> members) {
    PI_SUBSETG *t = internal()->piinternal_subsetgp = mk<PI_SUBSETG>(c);
    const int n = (int)members.size();
    t->pisubsetg_nsubsetgroups = (short)n;
    t->pisubsetg_vsubsetgroups = mk<short>(c, n + 1);
    t->pisubsetg_vsubsetgroup_belongs = mk<char>(c, n + 1);
    t->pisubsetg_vexclude_collatper = mk<short>(c, n + 1);
    t->pisubsetg_vsubsetgroups[0] = evaluated;
    for (int i = 1; i <= n; i++) {
      t->pisubsetg_vsubsetgroups[i] = members[i - 1].groupno;
      t->pisubsetg_vsubsetgroup_belongs[i] = members[i - 1].flag;
      t->pisubsetg_vexclude_collatper[i] = members[i - 1].exclude_per;
      if (members[i - 1].exclude_per)
        t->pisubsetg_vexclude_collatper[0] = 1;
    }
  }
  void add(int ith, CMO__GROUP *master, int accum_mode = 1, int end_cells = 0) {
    cm_pool_to_coll_1per(c, ith, pip, &mb, &mb, master, accum_mode, end_cells, 0);
  }
};

CMO__GROUP *subset_group(GroupsDeal &d, int no) {
  CMO__GROUP *g = d.group(no);
  g->group_subset_toptkn = formula("1");
  g->group_subset_exclude_toptkn = formula("0");
  d.c->cmo_n_subset_groups++;
  return g;
}

TEST(SubsetMembership, LeavingTakesFlowsAndReenteringTakesBalances) {
  GroupsDeal d;
  CMO__GROUP *master = d.group(1);
  CMO__GROUP *leaves = subset_group(d, 2), *reenters = subset_group(d, 3);
  HandPool p(d, 1);
  // Group 2 excludes the pool from period 7 on, group 3 before period 7.
  p.subset_groups(6, {{2, 1, 7}, {3, 0, -7}});
  ASSERT_EQ(d.trap([&] { p.add(7, master); }), 0) << d.msg();
  struct Row {
    const CMO__GROUP *g;
    double principal, interest, cash, balance;
  } rows[] = {{master, 10, 5, 15, 1000}, {leaves, 10, 5, 15, 0}, {reenters, 0, 0, 0, 1000}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.g->group_groupno);
    EXPECT_EQ(r.g->group_mb.mb_vprincipal[7], r.principal);
    EXPECT_EQ(r.g->group_mb.mb_vinterest[7], r.interest);
    EXPECT_EQ(r.g->group_mb.mb_vcashflow[7], r.cash);
    EXPECT_EQ(r.g->group_mb.mb_vbalance[7], r.balance);
    EXPECT_EQ(r.g->group_vbondvals[7], r.balance);
  }
  const PI_SUBSETG *t = p.internal()->piinternal_subsetgp;
  EXPECT_EQ(t->pisubsetg_vsubsetgroups[0], 7);
  EXPECT_EQ(t->pisubsetg_vsubsetgroup_belongs[1], 2);
  EXPECT_EQ(t->pisubsetg_vsubsetgroup_belongs[2], 3);
}

// Every member compares its stored flag with the period the flags were
// evaluated for, also after the first member was evaluated again.
TEST(SubsetMembership, LaterMembersKeepTheirPreviousFlag) {
  GroupsDeal d;
  // The rule is evaluated at the period's pay date.
  d.c->cmo_curper_anchor_date = 20240125;
  d.c->cmo_deal_clock_info.dci_bond_first_paydate = 20240125;
  CMO__GROUP *master = d.group(1);
  subset_group(d, 2);
  CMO__GROUP *second = subset_group(d, 3);
  HandPool p(d, 1);
  // The pool was out of group 3 at period 6; the rule now lets it in.
  p.subset_groups(6, {{2, 1, 0}, {3, 0, 0}});
  ASSERT_EQ(d.trap([&] { p.add(7, master); }), 0) << d.msg();
  EXPECT_EQ(p.internal()->piinternal_subsetgp->pisubsetg_vsubsetgroup_belongs[2], 3);
  EXPECT_EQ(second->group_mb.mb_vcashflow[7], 0);
  EXPECT_EQ(second->group_mb.mb_vbalance[7], 1000);
}

// Additional bond values follow the include flags as the main bond value:
// a pool that leaves a group adds none, one that re-enters adds them.
TEST(SubsetMembership, AdditionalBondValuesFollowTheIncludeFlags) {
  GroupsDeal d;
  CMO *c = d.c;
  c->cmo_bv_addl_strv = orvelsys_strv_init(1, &c->cmo_orvelsys, nullptr);
  orvelsys_strv_add(c->cmo_bv_addl_strv, text(c, "BV2"), &c->cmo_orvelsys, nullptr);
  CMO__GROUP *master = d.group(1);
  std::vector<CMO__GROUP *> groups{master, subset_group(d, 2), subset_group(d, 3)};
  for (CMO__GROUP *g : groups) {
    g->group_naddl_bvs = 1;
    g->group_vaddl_bvs = mk<double *>(c);
    g->group_vaddl_bvs[0] = mk<double>(c, d.cells());
  }
  HandPool p(d, 1);
  p.subset_groups(6, {{2, 1, 7}, {3, 0, -7}});
  ASSERT_EQ(d.trap([&] { p.add(7, master); }), 0) << d.msg();
  EXPECT_EQ(groups[0]->group_vaddl_bvs[0][7], 1000);
  EXPECT_EQ(groups[1]->group_vaddl_bvs[0][7], 0);
  EXPECT_EQ(groups[2]->group_vaddl_bvs[0][7], 1000);
}

TEST(SubsetMembership, MissingMembershipAndAFullGroupListStopTheRun) {
  {
    GroupsDeal d;
    CMO__GROUP *master = d.group(1);
    subset_group(d, 2);
    HandPool p(d, 1);
    EXPECT_NE(d.trap([&] { p.add(3, master); }), 0);
    EXPECT_THAT(d.msg(), HasSubstr("not yet supported: subset-group membership of pools"));
  }
  GroupsDeal d;
  CMO__GROUP *master = d.group(1);
  subset_group(d, 2);
  HandPool p(d, 1);
  p.subset_groups(3, std::vector<HandPool::Member>(1152, {2, 1, 0}));
  EXPECT_NE(d.trap([&] { p.add(3, master); }), 0);
  EXPECT_THAT(d.msg(), HasSubstr("the list of groups a pool feeds is full (1152)"));
}

// One slice of the whole pool, suspended 3 months from period 5.
struct Anchor {
  CSF_ANCHOR *a;
  COLLAT_SUSP_FCST *s;
  Anchor(GroupsDeal &d, HandPool &p) {
    CMO *c = d.c;
    a = mk<CSF_ANCHOR>(c);
    a->csfa_next = c->cmo_csfap_list;
    c->cmo_csfap_list = a;
    a->csfa_cmop = c;
    a->csfa_max_nmons = 3;
    a->csfa_n_csfp = a->csfa_n_csf_vect = 1;
    s = a->csfa_csf_vect = mk<COLLAT_SUSP_FCST>(c);
    a->csfa_v_csfp = mk<COLLAT_SUSP_FCST *>(c);
    a->csfa_v_csfp[0] = s;
    s->csf_frac = 1;
    s->csf_start_coup = 5;
    s->csf_extend_coup = 3;
    p.internal()->piinternal_csfap = a;
    c->cmo_collat_cf_suspend_forecast = 1;
  }
  // The slice as the anchor stands at period per.
  void at(int per, int window_end, int target, int status = 0) {
    a->csfa_cur_coup = s->csf_cur_coup = per;
    s->csf_susp_coup0 = window_end;
    s->csf_susp_coup = target;
    s->csf_susp_coup_status = status;
  }
};

TEST(Suspension, NetRateCashFillsTheWindowAndMovesLaterPeriods) {
  GroupsDeal d;
  CMO__GROUP *g = d.group(1);
  HandPool p(d, 1);
  Anchor a(d, p);
  const double netrate_cf = 1000.0 / 1200 * 6;
  a.at(5, 8, 5);
  ASSERT_EQ(d.trap([&] { p.add(5, g); }), 0) << d.msg();
  for (int i : {5, 6, 7, 8})
    EXPECT_EQ(g->group_vnetratecf[i], netrate_cf) << i;
  EXPECT_EQ(g->group_vnetratecf[9], 0);
  // Flows of the start period stay there; balances fill the window.
  EXPECT_EQ(g->group_mb.mb_vcashflow[5], 15);
  EXPECT_EQ(g->group_mb.mb_vcashflow[6], 0);
  for (int i : {5, 6, 7, 8})
    EXPECT_EQ(g->group_mb.mb_vbalance[i], 1000) << i;
  a.at(6, 6, 9);
  ASSERT_EQ(d.trap([&] { p.add(6, g); }), 0) << d.msg();
  EXPECT_EQ(g->group_vnetratecf[9], netrate_cf);
  EXPECT_EQ(g->group_vnetratecf[6], netrate_cf);
  EXPECT_EQ(g->group_mb.mb_vcashflow[9], 15);
  EXPECT_EQ(g->group_mb.mb_vbalance[9], 1000);
}

TEST(Suspension, ASliceCutBackToTerminationAddsNoInterestOrBalance) {
  GroupsDeal d;
  CMO__GROUP *g = d.group(1);
  HandPool p(d, 1);
  Anchor a(d, p);
  a.at(6, 6, 8, 1 | 2);
  ASSERT_EQ(d.trap([&] { p.add(6, g); }), 0) << d.msg();
  EXPECT_EQ(g->group_mb.mb_vinterest[8], 0);
  EXPECT_EQ(g->group_mb.mb_vbalance[8], 0);
  EXPECT_EQ(g->group_vnetratecf[8], 0);
  EXPECT_EQ(g->group_mb.mb_vprincipal[8], 10);
  EXPECT_EQ(g->group_mb.mb_vcashflow[8], 10);  // the cash without its interest
  // An anchor that is not at the period is not moved here.
  a.at(5, 8, 5);
  EXPECT_NE(d.trap([&] { p.add(7, g); }), 0);
  EXPECT_THAT(d.msg(), HasSubstr("not yet supported: moving suspension anchors"));
}

TEST(EndCells, TheCellAfterTheLastPeriodWithinTheVectors) {
  struct Case {
    int max_cf_vectsize;
    bool suspension;
    int cell; /* -1: none written */
  } cases[] = {{400, false, 361}, {400, true, 385}, {370, true, -1}, {359, false, 361}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.max_cf_vectsize);
    GroupsDeal d(k.max_cf_vectsize);
    d.c->cmo_collat_cf_suspend_forecast = k.suspension;
    CMO__GROUP *g = d.group(1);
    HandPool p(d, 1);
    ASSERT_EQ(d.trap([&] { p.add(360, g, 1, 1); }), 0) << d.msg();
    for (int i = 361; i < d.cells(); i++)
      EXPECT_EQ(g->group_vnetratecf[i], i == k.cell ? 1000.0 * 100 / 120000 * 6 : 0.0) << i;
  }
}

// The old end cell of a longer earlier pool is cleared only inside the
// vectors.
TEST(EndCells, TheOldEndCellIsClearedWithinTheVectors) {
  GroupsDeal d;
  d.c->cmo_collat_cf_suspend_forecast = 1;
  d.c->cmo_deal_use_coll_feature |= 0x8;
  CMO__GROUP *g = d.group(1);
  HandPool p(d, 1);
  const int max = d.c->cmo_max_cf_vectsize;
  g->group_vnetratecf[max + 2] = 7;
  ASSERT_EQ(d.trap([&] { cm_pool_to_coll(d.c, max + 1, p.pip, &p.mb, &p.mb, 1, 0, max); }), 0) << d.msg();
  EXPECT_EQ(g->group_paid_down_collatper, max + 1);
  ASSERT_EQ(d.trap([&] { cm_pool_to_coll(d.c, 5, p.pip, &p.mb, &p.mb, 1, 0, 2); }), 0) << d.msg();
  EXPECT_EQ(g->group_vnetratecf[2 + 25], 0);
}

TEST(NegativeAmortisation, CheckedAtLevelTwelveOrMovedOutOfScheduledPrincipal) {
  struct Case {
    double sched;
    int setting;
    const char *msg; /* nullptr: none */
  } cases[] = {
      {-0.01, 2, "group 1 does not expect negam, but loan P1 has negam of 0.01"},
      {-0.009, 2, nullptr},
      {-50, 1, nullptr},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.sched);
    GroupsDeal d;
    d.c->cmo_deal_handles_negam = 1;
    cm_get_cur_cmoerrp(d.c)->cmoerr_error_checking_level = 12;
    CMO__GROUP *g = d.group(1);
    g->group_negam_setting = k.setting;
    HandPool p(d, 1);
    p.mb.mb_vschedprincipal[4] = k.sched;
    const int code = d.trap([&] { p.add(4, g); });
    if (k.msg) {
      EXPECT_NE(code, 0);
      EXPECT_THAT(d.msg(), HasSubstr(k.msg));
    } else {
      EXPECT_EQ(code, 0) << d.msg();
      EXPECT_EQ(g->group_mb.mb_vschedprincipal[4], k.sched);
    }
  }
  GroupsDeal d;
  d.c->cmo_deal_handles_negam = 1;
  CMO__GROUP *g = d.group(1);
  HandPool p(d, 1);
  p.mb.mb_vschedprincipal[4] = -50;
  ASSERT_EQ(d.trap([&] { p.add(4, g); }), 0) << d.msg();
  EXPECT_EQ(g->group_mb.mb_vschedprincipal[4], 0);
  EXPECT_EQ(g->group_vnegam[4], 50);
}

TEST(InterestShortfall, PrepaymentsPassedOnDayFifteen) {
  GroupsDeal d;
  d.c->cmo_unsched_pay_dd = 15;
  double prepay = -1, curtail = -1;
  cm_calc_intshort_1pool(d.c, 6, 1000000, 500, &prepay, &curtail);
  EXPECT_DOUBLE_EQ(prepay, 2500.00);
  EXPECT_EQ(curtail, 0);
  d.c->cmo_unsched_pay_dd = 31;  // no days after the month's end
  cm_calc_intshort_1pool(d.c, 6, 1000000, 0, &prepay, &curtail);
  EXPECT_EQ(prepay, 0);
}

// A child pool's shortfalls open the window of periods whose shortfall
// cells are kept, and widen it both ways.
TEST(InterestShortfall, TheWindowWidensToThePoolsPeriods) {
  GroupsDeal d;
  CMO *c = d.c;
  c->cmo_deal_with_losses = 1;
  c->cmo_has_intshort = 1;
  c->cmo_handle_intshort = 2;
  c->cmo_handle_intshort_per_start = 10;
  c->cmo_handle_intshort_per_end = 12;
  CMO__GROUP *g = d.group(1);
  INTSHORT *full = g->group_vintshortp[0] = mk<INTSHORT>(c);
  full->intshort_vect = mk<double>(c, d.cells());
  for (int i = 0; i < d.cells(); i++)
    full->intshort_vect[i] = 9;
  full->intshort_amt = 4;
  HandPool p(d, 1);
  p.pip->pi_endpad = p.pip->pi_pnum;  // flows of a child tranche
  double *nsintshort = p.vect(&MB::mb_vnsintshort);
  nsintshort[15] = 3;
  nsintshort[8] = 2;
  ASSERT_EQ(d.trap([&] { p.add(15, g); }), 0) << d.msg();
  EXPECT_EQ(c->cmo_handle_intshort_per_start, 10);
  EXPECT_EQ(c->cmo_handle_intshort_per_end, 15);
  ASSERT_EQ(d.trap([&] { p.add(8, g); }), 0) << d.msg();
  EXPECT_EQ(c->cmo_handle_intshort_per_start, 8);
  EXPECT_EQ(c->cmo_handle_intshort_per_end, 15);
  const double *v = full->intshort_vect;
  EXPECT_EQ(full->intshort_amt, 0);
  EXPECT_THAT(std::vector<double>(v + 7, v + 17), ::testing::ElementsAre(9, 2, 0, 9, 9, 9, 0, 0, 3, 9));
  // The shortfall is the group's interest and cash as well.
  EXPECT_EQ(g->group_mb.mb_vinterest[15], 5 + 3);
  EXPECT_EQ(g->group_mb.mb_vcashflow[15], 15 + 3);
}

TEST(PaidDown, ThePeriodTheTranchesArePaidTo) {
  struct Case {
    const char *what;
    double last_cash;
    int expect;
  } cases[] = {
      {"cash after the balance is gone", 1.00, 11},
      {"cash of exactly the threshold counts", 5e-4, 11},
      {"negative cash of the threshold counts", -5e-4, 11},
      {"less than the threshold does not", 4.9e-4, 10},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    GroupsDeal d;
    CMO__GROUP *g = d.group(1);
    for (int i = 1; i <= 9; i++)
      g->group_mb.mb_vbalance[i] = 100;
    g->group_mb.mb_vcashflow[10] = 50;
    g->group_mb.mb_vcashflow[11] = k.last_cash;
    g->group_paid_down_collatper_for_tranches = 3;
    cm_update_group_paid_down_collatper_for_tranches(d.c, g, 20, 0);
    EXPECT_EQ(g->group_paid_down_collatper_for_tranches, k.expect);
  }
}

TEST(Cleanup, AGroupsPeriodsAndItsEndCell) {
  GroupsDeal d;
  CMO *c = d.c;
  CMO__GROUP *g = d.group(1);
  HandPool p(d, 1);
  double *rpl = cm_coll_p_misc_alloc(c, g, 12);
  ASSERT_EQ(d.trap([&] {
    for (int i = 0; i <= 5; i++)
      p.add(i, g);
  }),
            0)
      << d.msg();
  rpl[3] = 11;
  const int max = c->cmo_max_cf_vectsize;
  g->group_vnetratecf[max + 2] = 7;
  g->group_paid_down_collatper = 5;
  cm_cleanup_grp(c, g, max + 1);
  for (int i = 0; i <= max + 2; i++) {
    ASSERT_EQ(g->group_mb.mb_vcashflow[i], 0) << i;
    ASSERT_EQ(g->group_mb.mb_vbalance[i], 0) << i;
    ASSERT_EQ(g->group_vnetratecf[i], 0) << i;
  }
  EXPECT_EQ(rpl[3], -1e20);
  EXPECT_EQ(g->group_paid_down_collatper, 0);
  // Additional vectors are cleared by their bits.
  MB mb{};
  std::vector<double> cells(4, 0), v0(4, 1), v1(4, 1), v2(4, 1);
  mb.mb_vprincipal = mb.mb_vinterest = mb.mb_vcashflow = mb.mb_vbalance = cells.data();
  mb.mb_vaddl_vects[0] = v0.data();
  mb.mb_vaddl_vects[1] = v1.data();
  mb.mb_vaddl_vects[2] = v2.data();
  mb.mb_addl_vects_bitflag = 5;
  cm_cleanup_mb_1per(c, &mb, 2);
  EXPECT_EQ(v0[2], 0);
  EXPECT_EQ(v1[2], 1);
  EXPECT_EQ(v2[2], 0);
}

// A WAC-IO strip group takes the pool's interest above its band rate and
// the matching share of the balance, whatever the include flag.
TEST(WacIoGroup, InterestAboveTheBandAndTheIoShareOfTheBalance) {
  struct Case {
    double band_rate;
    char flag;
    double interest, balance;
  } cases[] = {
      {4, 1, 5.0 * (6 - 4) / 6, 1000.0 * (6 - 4) / 4},
      {4, 3, 5.0 * (6 - 4) / 6, 1000.0 * (6 - 4) / 4},
      {6, 1, 0, 0},
      {0, 1, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.band_rate);
    GroupsDeal d;
    CMO__GROUP *master = d.group(1);
    CMO__GROUP *io = subset_group(d, 2);
    io->group_is_pseudo = 3;
    io->group_v_xrsp = mk<XRS *>(d.c, 2);
    io->group_v_xrsp[0] = mk<XRS>(d.c);
    io->group_v_xrsp[0]->xrs_pass_thru_rate = k.band_rate;
    io->group_n_xrs = 1;
    HandPool p(d, 1);
    p.subset_groups(4, {{2, k.flag, 0}});
    ASSERT_EQ(d.trap([&] { p.add(4, master); }), 0) << d.msg();
    const MB &g = io->group_mb;
    EXPECT_DOUBLE_EQ(g.mb_vinterest[4], k.interest);
    EXPECT_DOUBLE_EQ(g.mb_vbalance[4], k.balance);
    EXPECT_DOUBLE_EQ(io->group_vbondvals[4], k.balance);
    EXPECT_EQ(g.mb_vprincipal[4], 0);
    EXPECT_EQ(g.mb_vcashflow[4], 0);
  }
}

TEST(PureIoGroup, PoolsWithoutNotionalOrWithPrincipalAreReported) {
  struct Case {
    int level;
    bool notional;
    const char *msg; /* nullptr: none */
  } cases[] = {
      {1, false, "CMO_POOL_TO_COLL_1PER: GRP 1 is pure io, but mb_vnotional is NULL"},
      {1, true, "CMO_POOL_TO_COLL_1PER: GRP 1 is pure io, but mb_vprincipal is $10.00"},
      {0, false, nullptr},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.level);
    GroupsDeal d;
    cm_get_cur_cmoerrp(d.c)->cmoerr_error_checking_level = k.level;
    CMO__GROUP *g = d.group(1);
    g->group_is_pure_io = 1;
    HandPool p(d, 1);
    if (k.notional)
      p.vect(&MB::mb_vnotionalbal, 2000);
    const int code = d.trap([&] { p.add(2, g); });
    if (k.msg) {
      EXPECT_NE(code, 0);
      EXPECT_THAT(d.msg(), HasSubstr(k.msg));
    } else {
      EXPECT_EQ(code, 0) << d.msg();
    }
  }
}

TEST(ReinvestmentType, APoolMayNotFeedGroupsOfDifferentTypes) {
  GroupsDeal d;
  d.c->cmo_deal_has_feature |= 0x1000;
  d.c->cmo_cashflow_reinv_flag = 6;
  CMO__GROUP *master = d.group(1);
  master->group_cf_reinv_type = 1;
  subset_group(d, 2)->group_cf_reinv_type = 2;
  HandPool p(d, 1);
  p.subset_groups(3, {{2, 1, 0}});
  EXPECT_NE(d.trap([&] { p.add(3, master); }), 0);
  EXPECT_THAT(d.msg(),
              HasSubstr("For deal DEAL1 Asset P1 belongs to multiple groups or subset groups with different CF_REINV_TYPE "));
}

TEST(Cleanup, ResetBeforeARebuildAndTheReremicBlanking) {
  GroupsDeal d;
  CMO *c = d.c;
  CMO__GROUP *g = d.group(1);
  g->group_mb.mb_curbalance = 5;
  g->group_delinq_accum = 3;
  g->group_mb.mb_vcashflow[2] = 8;
  cm_reset_group_option(c, 1, 0, -1, 0);
  EXPECT_EQ(g->group_mb.mb_curbalance, 0);
  EXPECT_EQ(g->group_delinq_accum, 3);  // kept without the accumulators
  EXPECT_EQ(g->group_mb.mb_vcashflow[2], 8);  // no period
  cm_reset_group(c, 1, 0, 2);
  EXPECT_EQ(g->group_delinq_accum, 0);
  EXPECT_EQ(g->group_mb.mb_vcashflow[2], 0);
  EXPECT_NE(deal_trap(c, [&] { cm_reset_group(c, 9, 1, 3); }), 0);
  EXPECT_THAT(d.msg(), HasSubstr("can't find GROUP# 9"));

  // A re-REMIC pool's first periods keep their balance and lose their flows.
  HandPool p(d, 1);
  double *perf = p.vect(&MB::mb_vperforming_bal);
  for (int i = 0; i <= 3; i++)
    p.mb.mb_vbalance[i] = 1000 - 10 * i;
  cm_ignore_reremic_mb_1per(c, &p.mb, 2, 1);
  EXPECT_EQ(p.mb.mb_vcashflow[0], 15);
  for (int i = 0; i <= 2; i++) {
    EXPECT_EQ(p.mb.mb_vbalance[i], 980) << i;
    EXPECT_EQ(perf[i], 980) << i;
  }
  EXPECT_EQ(p.mb.mb_vcashflow[1], 0);
  EXPECT_EQ(p.mb.mb_vprincipal[2], 0);
  EXPECT_EQ(p.mb.mb_vcashflow[3], 15);
}

TEST(ReinvestmentDays, DaysTimesTheCashToReinvestUpToTheDatedDate) {
  struct Case {
    long dated;
    signed char category;
    double days;
  } cases[] = {{0, 0, 20}, {20240310, 0, 20}, {20240420, 0, 5}, {20240601, 0, 0}, {0, 9, 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.dated);
    GroupsDeal d;
    CMO *c = d.c;
    c->cmo_cashflow_reinv_flag = 6;
    c->cmo_cashflow_reinv_dated = k.dated;
    c->cmo_start_gc_fdate = 20240125;
    c->cmo_coll_paydates = mk<long>(c, d.cells());
    CMO__GROUP *g = d.group(1);
    HandPool p(d, 1);
    p.pip->pi_ndays_reinv = 20;
    p.pip->pi_category = k.category;
    LOANATTR attr{};
    attr.loanattr_tba = 1;
    p.pip->pi_loanattrp = k.category == 9 ? &attr : nullptr;
    ASSERT_EQ(d.trap([&] { p.add(3, g); }), 0) << d.msg();
    EXPECT_EQ(g->group_vcfreinvdays[3], k.days * 15);
    EXPECT_EQ(c->cmo_coll_paydates[3], k.dated ? 20240425 : 0);
    p.pip->pi_loanattrp = nullptr;
  }
}

}  // namespace

namespace {

// A strip group of band xrsno at the given rate, drawing on group 1.
CMO__GROUP *strip_group(GroupsDeal &d, int no, int xrsno, double rate) {
  // Without an exclusion rule: members by their stored flag.
  CMO__GROUP *g = d.group(no);
  g->group_subset_toptkn = formula("1");
  d.c->cmo_n_subset_groups++;
  g->group_is_pseudo = 2;
  g->group_v_xrsp = mk<XRS *>(d.c, 2);
  g->group_v_xrsp[0] = mk<XRS>(d.c);
  g->group_v_xrsp[0]->xrs_xrsno = xrsno;
  g->group_v_xrsp[0]->xrs_pass_thru_rate = rate;
  g->group_n_xrs = 1;
  g->group_nsubgroups = 1;
  g->group_vsubgroups = mk<short>(d.c, 1);
  g->group_vsubgroups[0] = 1;
  return g;
}

}  // namespace

// Each strip group takes its band's fraction of the pool and a share of the
// pool's interest: the band's rate over the net rate when the strips split
// the rate the pool pays, else by the top band or, sequentially, while
// interest is left.
TEST(StripsInARun, InterestSharesOfTheBands) {
  enum Kind { Coherent, ByTopBand, Sequential };
  struct Band {
    int xrsno;
    double interest, principal;
  };
  struct Case {
    const char *what;
    Kind kind;
    double netrate, unmodified;  // unmodified 0: no copy before modification
    std::vector<double> fracs;
    std::vector<Band> bands;
  } cases[] = {
      {"coherent", Coherent, 4, 0, {0, .5, .5}, {{2, 5 * .5 * 2 / 4, 5}, {3, 5 * .5 * 3 / 4, 5}}},
      {"coherent at a rate of nothing", Coherent, 4e-4, 0, {0, 0, 1}, {{3, 5, 10}}},
      {"top band below the rate", ByTopBand, 4, 5, {0, .5, .5}, {{3, 5 * .5 * 3 / 4, 5}, {2, 5 * .5 * 2 / 5, 5}}},
      {"top band above the rate", ByTopBand, 2.5, 5, {0, 0, 1}, {{3, 5, 10}}},
      {"sequential bands 3 and 2 on 4", Sequential, 4, 0, {1, 1, 1}, {{3, 3.75, 10}, {2, 1.25, 10}, {1, 0, 10}}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    GroupsDeal d;
    CMO__GROUP *master = d.group(1);
    for (double r : {1.0, 2.0, 3.0})
      cm_setup_xrs(d.c, master, r, 0);
    HandPool p(d, 1);
    p.pip->pi_netcoupon = k.netrate;
    p.pip->pi_xrs_frac = mk<double>(d.c, 11);
    for (size_t i = 0; i < k.fracs.size(); i++)
      p.pip->pi_xrs_frac[i] = k.fracs[i];
    if (k.unmodified) {
      POOL_INFO *um = cm_get_unmodified_pip(d.c, p.pip, 1);
      um->pi_netcoupon = k.unmodified;
      um->pi_servfee = 0.25;
    }
    if (k.kind == Sequential) {
      d.top.ocmo.ocmo_cfassum.cfa_int_reduce_nrate = 1;
      d.c->cmo_settings_xrs_interest_sequential = 1;
    }
    std::vector<HandPool::Member> members;
    std::vector<CMO__GROUP *> strips;
    for (size_t i = 0; i < k.bands.size(); i++) {
      const int no = 2 + (int)i;
      strips.push_back(strip_group(d, no, k.bands[i].xrsno, k.bands[i].xrsno));
      members.push_back({(short)no, 1, 0});
    }
    p.subset_groups(4, members);
    ASSERT_EQ(d.trap([&] { p.add(4, master); }), 0) << d.msg();
    for (size_t i = 0; i < k.bands.size(); i++) {
      SCOPED_TRACE(k.bands[i].xrsno);
      const MB &g = strips[i]->group_mb;
      EXPECT_DOUBLE_EQ(g.mb_vinterest[4], k.bands[i].interest);
      EXPECT_DOUBLE_EQ(g.mb_vprincipal[4], k.bands[i].principal);
      // Cash is principal plus the share of interest taken.
      EXPECT_DOUBLE_EQ(g.mb_vcashflow[4], k.bands[i].principal + k.bands[i].interest);
    }
    EXPECT_EQ(p.mb.mb_xrs_vfrac, nullptr);
  }
}

// With losses the period also goes into the master group's strip sums, by
// the pool's fractions.
TEST(StripsInARun, ThePeriodGoesIntoTheStripSums) {
  GroupsDeal d;
  d.c->cmo_deal_with_losses = 1;
  CMO__GROUP *master = d.group(1);
  for (double r : {0.0, 5.0, 7.0})
    cm_setup_xrs(d.c, master, r, 0);
  HandPool p(d, 1);
  p.pip->pi_factors[0] = 1;
  ASSERT_EQ(d.trap([&] { cmo_calc_pip_xrs_fracs(d.c, p.pip, &p.pip->pi_xrs_frac, 6, nullptr, nullptr); }), 0)
      << d.msg();
  p.vect(&MB::mb_vlossprincipal, 100);
  p.vect(&MB::mb_vrecovprincipal, 30);
  ASSERT_EQ(d.trap([&] { p.add(3, master, 0); }), 0) << d.msg();
  const double want[] = {0, 5, 5};  // principal 10 split 0, .5, .5
  for (int i = 0; i < 3; i++) {
    EXPECT_DOUBLE_EQ(master->group_v_xrsp[i]->xrs_vwtsum[2][3], want[i]);
    EXPECT_DOUBLE_EQ(master->group_v_xrsp[i]->xrs_vwtsum[11][3], want[i] ? 30 : 0);
  }
}

// A scenario that modifies net rates splits the modified rate afresh: the
// strip groups follow the new fractions, every other member keeps its own
// include flag, and the fresh fractions do not outlive the call.
TEST(StripsInARun, ModifiedRatesSplitAfreshAndTheListKeepsItsFlags) {
  GroupsDeal d;
  CMO__GROUP *master = d.group(1);
  for (double r : {0.0, 5.0, 7.0})
    cm_setup_xrs(d.c, master, r, 0);
  HandPool p(d, 1);
  p.pip->pi_factors[0] = 1;
  ASSERT_EQ(d.trap([&] { cmo_calc_pip_xrs_fracs(d.c, p.pip, &p.pip->pi_xrs_frac, 6, nullptr, nullptr); }), 0)
      << d.msg();
  CMO__GROUP *band2 = strip_group(d, 2, 2, 5);
  CMO__GROUP *reenters = subset_group(d, 3);
  CMO__GROUP *band3 = strip_group(d, 4, 3, 7);
  // Group 3 excludes the pool before period 5: it re-enters at 5.
  p.subset_groups(4, {{2, 1, 0}, {3, 0, -5}});
  d.top.ocmo.ocmo_cfassum.cfa_ratemod.cfaratemod_nrate = 1;
  d.c->cmo_settings_use_modified_netrate_for_xrs = 1;
  p.mb.mb_use_vnetrates_as_output = 1;
  p.vect(&MB::mb_vnetrates, 8);
  ASSERT_EQ(d.trap([&] { p.add(5, master); }), 0) << d.msg();
  EXPECT_EQ(band2->group_mb.mb_vprincipal[5], 0);
  EXPECT_DOUBLE_EQ(band3->group_mb.mb_vprincipal[5], 10);
  EXPECT_DOUBLE_EQ(band3->group_mb.mb_vinterest[5], 5.0 * 7 / 8);
  EXPECT_EQ(reenters->group_mb.mb_vprincipal[5], 0);  // re-entering: no cash
  EXPECT_DOUBLE_EQ(reenters->group_mb.mb_vbalance[5], 1000);
  EXPECT_THAT(std::vector<double>(p.pip->pi_xrs_frac, p.pip->pi_xrs_frac + 3), ::testing::ElementsAre(0, .5, .5));
  EXPECT_EQ(p.mb.mb_xrs_vfrac, nullptr);
}

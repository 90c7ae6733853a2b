// Deep copies of cash-flow records and of the deal's groups for scenario
// runs, and class present-value requests. ASan reports a copy that reads or
// writes past a buffer; LeakSanitizer one that loses a buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "deal_fixture.h"

namespace {

using namespace dealtest;

double *cells(CMO *c, int n, double base) {
  double *v = mk<double>(c, n);
  for (int i = 0; i < n; i++)
    v[i] = base + i;
  return v;
}

// The cells of v from `from` on are all zero, up to the end of n cells.
bool zero_from(const double *v, int from, int n) {
  for (int i = from; i < n; i++)
    if (v[i] != 0)
      return false;
  return true;
}

struct MbDeal : Deal {
  std::vector<MB *> mbs;
  explicit MbDeal(int vectsize = 360) { c->cmo_max_cf_vectsize = vectsize; }
  ~MbDeal() {
    for (MB *m : mbs) {
      cmo_mb_free(c, m, 0);
      orvelsys_free(m, 0, &c->cmo_orvelsys, nullptr);
    }
  }
  MB *source(int alloc) {
    MB *m = mk<MB>(c);
    mbs.push_back(m);
    m->mb_alloc_max_cf_vectsize = alloc;
    m->mb_vbalance = cells(c, alloc + 21, 1);
    m->mb_vtermin_proceeds = cells(c, alloc + 21, 1000);
    m->mb_vaddl_vects[3] = cells(c, alloc + 21, 5000);
    return m;
  }
  MB *copy(MB *target, MB *src) {
    MB *r = nullptr;
    EXPECT_EQ(deal_trap(c, [&] { r = cm_cpymalloc_mbp(c, target, src); }), 0) << top.msg();
    if (!target && r)
      mbs.push_back(r);
    return r;
  }
};

TEST(CashFlowRecordCopy, NewBuffersHoldTheLargerSizeAndTheDealsCells) {
  MbDeal d(360);
  MB *src = d.source(480);
  MB *cp = d.copy(nullptr, src);
  ASSERT_NE(cp, nullptr);
  for (double *v : {cp->mb_vbalance, cp->mb_vtermin_proceeds, cp->mb_vaddl_vects[3]}) {
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[380], v == cp->mb_vbalance ? 381 : v == cp->mb_vtermin_proceeds ? 1380 : 5380);
    EXPECT_TRUE(zero_from(v, 381, 501)) << "381 cells copied, 501 made";
  }
  EXPECT_NE(cp->mb_vbalance, src->mb_vbalance);
  EXPECT_EQ(cp->mb_vprincipal, nullptr) << "a vector the source lacks";
  EXPECT_EQ(cp->mb_made_by_cpymalloc_mbp, 1);
  EXPECT_EQ(cp->mb_alloc_max_cf_vectsize, 480);
}

TEST(CashFlowRecordCopy, RateVectorsCopyTheirCountWithinTheDealsCells) {
  struct Case {
    int count, copied;
  } cases[] = {{10, 11}, {1000, 381}, {0, 1}};
  for (const Case &k : cases) {
    MbDeal d(360);
    MB *src = d.source(360);
    src->mb_npreprates = k.count;
    src->mb_vpreprates = cells(d.c, k.count + 1, 1);
    MB *cp = d.copy(nullptr, src);
    EXPECT_EQ(cp->mb_vpreprates[k.copied - 1], k.copied) << k.count;
    EXPECT_TRUE(zero_from(cp->mb_vpreprates, k.copied, 381)) << k.count;
    // The source's rates are the assumptions' and not its own.
    orvelsys_free(src->mb_vpreprates, 0, &d.c->cmo_orvelsys, nullptr);
    src->mb_vpreprates = nullptr;
  }
}

TEST(CashFlowRecordCopy, LeadingVectorsAreShared) {
  MbDeal d;
  MB *src = d.source(360);
  double *gross = cells(d.c, 381, 7);
  src->mb_vgrossrate = gross;
  MB *cp = d.copy(nullptr, src);
  EXPECT_EQ(cp->mb_vgrossrate, gross);
  cmo_mb_free(d.c, cp, 0);
  EXPECT_EQ(gross[380], 387) << "freeing the copy leaves the shared vector alone";
  src->mb_vgrossrate = nullptr;
  orvelsys_free(gross, 0, &d.c->cmo_orvelsys, nullptr);
}

TEST(CashFlowRecordCopy, AnEmptySourceEmptiesTheTarget) {
  MbDeal d;
  MB *cp = d.copy(nullptr, d.source(360));
  MB *empty = d.source(360);
  for (double **v : {&empty->mb_vbalance, &empty->mb_vtermin_proceeds, &empty->mb_vaddl_vects[3]}) {
    orvelsys_free(*v, 0, &d.c->cmo_orvelsys, nullptr);
    *v = nullptr;
  }
  EXPECT_EQ(d.copy(cp, empty), cp);
  EXPECT_EQ(cp->mb_vbalance, nullptr);
  EXPECT_EQ(cp->mb_vaddl_vects[3], nullptr);
  EXPECT_EQ(cp->mb_made_by_cpymalloc_mbp, 1);
}

// A reused target keeps a buffer only when it holds what a new one would.
TEST(CashFlowRecordCopy, ReusedTargetsGrowWhenTheirBuffersAreShort) {
  MbDeal d(30);
  MB *small = d.copy(nullptr, d.source(30));
  double *kept = small->mb_vbalance;
  d.copy(small, d.source(30));
  EXPECT_EQ(small->mb_vbalance, kept) << "a buffer large enough stays";
  d.c->cmo_max_cf_vectsize = 360;
  d.copy(small, d.source(480));
  EXPECT_NE(small->mb_vbalance, kept);
  EXPECT_EQ(small->mb_vbalance[380], 381);
  EXPECT_TRUE(zero_from(small->mb_vbalance, 381, 501));
  EXPECT_EQ(small->mb_alloc_max_cf_vectsize, 480);
}

// The rates of a record that was not made by a copy belong to the run's
// assumptions: a copy into it must leave them alone.
TEST(CashFlowRecordCopy, BorrowedRatesOfATargetAreNotWritten) {
  MbDeal d(360);
  MB *target = d.source(360);  // made by the vector code, not by a copy
  double *assumption = cells(d.c, 3, 100);
  target->mb_vpreprates = assumption;
  target->mb_npreprates = 2;
  MB *src = d.source(360);
  src->mb_npreprates = 10;
  src->mb_vpreprates = cells(d.c, 11, 1);
  d.copy(target, src);
  EXPECT_NE(target->mb_vpreprates, assumption);
  EXPECT_EQ(target->mb_vpreprates[10], 11);
  EXPECT_EQ(assumption[2], 102);
  orvelsys_free(assumption, 0, &d.c->cmo_orvelsys, nullptr);
  orvelsys_free(src->mb_vpreprates, 0, &d.c->cmo_orvelsys, nullptr);
  src->mb_vpreprates = nullptr;
}

TEST(CashFlowRecordCopy, CurveAndRoundingRulesAreTheCopysOwn) {
  MbDeal d;
  MB *src = d.source(360);
  src->mb_ppc = mk<MBPPC>(d.c);
  src->mb_ppc->mbppc_rising_pers = 3;
  src->mb_ppc->mbppc_max_cpr = 0.25;
  src->mb_ppc->mbppc_name = text(d.c, "RAMP");
  src->mb_ppc->mbppc_ramp = cells(d.c, 3, 1);
  src->mb_v_armround = mk<MBARMROUND>(d.c, MB_N_ARMROUND);
  src->mb_v_armround[2].mbarmr_unit = 0.125;
  MB *cp = d.copy(nullptr, src);
  ASSERT_NE(cp->mb_ppc, nullptr);
  EXPECT_NE(cp->mb_ppc, src->mb_ppc);
  EXPECT_EQ(cp->mb_ppc->mbppc_max_cpr, 0.25);
  EXPECT_STREQ(cp->mb_ppc->mbppc_name, "RAMP");
  EXPECT_NE(cp->mb_ppc->mbppc_name, src->mb_ppc->mbppc_name);
  EXPECT_EQ(cp->mb_ppc->mbppc_ramp[2], 3);
  EXPECT_EQ(cp->mb_v_armround[2].mbarmr_unit, 0.125);
  EXPECT_NE(cp->mb_v_armround, src->mb_v_armround);
}

TEST(CashFlowRecordCopy, NoSourceIsAnError) {
  MbDeal d;
  EXPECT_NE(deal_trap(d.c, [&] { cm_cpymalloc_mbp(d.c, nullptr, nullptr); }), 0);
  EXPECT_EQ(d.top.msg(), "CM_CPYMALLOC_MBP:  old_mbp is NULL ");
}

/* ---- scenario copies of the groups ---- */

// Groups 0, 1 and 3; group 1 has two XRS records, each with a hold-back group.
struct GroupsDeal : MbDeal {
  GroupsDeal() : MbDeal(10) {
    c->cmo_max_groupno = 3;
    c->cmo_alloc_max_groupno = 3;
    c->cmo_vgroupp = mk<CMO__GROUP *>(c, 4);
    for (int g : {0, 1, 3}) {
      CMO__GROUP *gp = c->cmo_vgroupp[g] = mk<CMO__GROUP>(c);
      gp->group_groupno = g;
      gp->group_mb.mb_alloc_max_cf_vectsize = 10;
      gp->group_mb.mb_vbalance = cells(c, 31, 100 * g);
      gp->group_vbondvals = cells(c, 31, 1);
      gp->group_vIOratecf = cells(c, 31, 2);
      gp->group_varm_bals = cells(c, 31, 3);
      gp->group_vdelinqmon = mk<double *>(c, GROUP_N_DELINQMON);
      gp->group_vdelinqmon[1] = cells(c, 31, 4);
      gp->group_loanstat_list[2] = mk<LOANSTAT>(c);
      gp->group_loanstat_list[2]->loanstat_vloanstatx[0].loanstatx_amount = 42 + g;
    }
    CMO__GROUP *g1 = c->cmo_vgroupp[1];
    g1->group_v_xrsp = mk<XRS *>(c, OCMO_MAX_GROUP_XRS + 1);
    g1->group_n_xrs = 2;
    for (int i = 0; i < 2; i++) {
      XRS *x = g1->group_v_xrsp[i] = mk<XRS>(c);
      x->xrs_xrsno = i + 1;
      x->xrs_frac_expr = formula("0.5");
      x->xrs_vwtsum[4] = cells(c, 31, 10 * i);
      x->xrs_vdelinq = cells(c, 31, 7);
      CMO__GROUP *hb = x->xrs_holdback_groupp = mk<CMO__GROUP>(c);
      hb->group_groupno = 3;
      hb->group_vservcash = cells(c, 31, 50);
    }
  }
};

TEST(GroupScenarioCopy, EveryGroupGetsVectorsOfItsOwn) {
  GroupsDeal d;
  d.c->cmo_coll_has_arm = 1;
  CMO__GROUP **vg = nullptr;
  ASSERT_EQ(deal_trap(d.c, [&] { vg = cmogroup_scen_cpyalloc(d.c); }), 0) << d.top.msg();
  ASSERT_NE(vg, nullptr);
  EXPECT_EQ(vg[2], nullptr) << "a missing group stays missing";
  for (int g : {0, 1, 3}) {
    const CMO__GROUP *dg = d.c->cmo_vgroupp[g], *sg = vg[g];
    ASSERT_NE(sg, nullptr);
    EXPECT_NE(sg->group_mb.mb_vbalance, dg->group_mb.mb_vbalance);
    EXPECT_EQ(sg->group_mb.mb_vbalance[30], 100 * g + 30);
    EXPECT_NE(sg->group_vbondvals, dg->group_vbondvals);
    EXPECT_EQ(sg->group_vbondvals[30], 31);
    EXPECT_EQ(sg->group_vIOratecf, nullptr) << "IO rates only with their feature";
    EXPECT_NE(sg->group_varm_bals, dg->group_varm_bals) << "adjustable-rate collateral";
    EXPECT_EQ(sg->group_vdelinqmon[0], nullptr);
    EXPECT_EQ(sg->group_vdelinqmon[1][30], 34);
    ASSERT_NE(sg->group_loanstat_list[2], nullptr);
    EXPECT_NE(sg->group_loanstat_list[2], dg->group_loanstat_list[2]);
    EXPECT_EQ(sg->group_loanstat_list[2]->loanstat_vloanstatx[0].loanstatx_amount, 42 + g);
  }
  const CMO__GROUP *s1 = vg[1], *d1 = d.c->cmo_vgroupp[1];
  ASSERT_EQ(s1->group_n_xrs, 2);
  for (int i = 0; i < 2; i++) {
    const XRS *sx = s1->group_v_xrsp[i], *dx = d1->group_v_xrsp[i];
    EXPECT_NE(sx, dx);
    EXPECT_NE(sx->xrs_vwtsum[4], dx->xrs_vwtsum[4]);
    EXPECT_EQ(sx->xrs_vwtsum[4][30], 10 * i + 30);
    EXPECT_EQ(sx->xrs_frac_expr, dx->xrs_frac_expr) << "the formula is the deal's";
    // Hold-back amounts of the scenario run land in the scenario's own group.
    ASSERT_NE(sx->xrs_holdback_groupp, nullptr);
    EXPECT_NE(sx->xrs_holdback_groupp, dx->xrs_holdback_groupp);
    EXPECT_NE(sx->xrs_holdback_groupp->group_vservcash, dx->xrs_holdback_groupp->group_vservcash);
    sx->xrs_holdback_groupp->group_vservcash[0] = -1;
    EXPECT_EQ(dx->xrs_holdback_groupp->group_vservcash[0], 50);
  }
  cmogroup_scen_free(d.c, vg);
  for (int g = 0; g <= 3; g++)
    EXPECT_EQ(vg[g], nullptr);
  orvelsys_free(vg, 0, &d.c->cmo_orvelsys, nullptr);
  cmogroup_scen_free(d.c, nullptr);
  EXPECT_EQ(d.c->cmo_vgroupp[1]->group_v_xrsp[0]->xrs_vwtsum[4][30], 30) << "the deal's groups are untouched";
}

TEST(GroupScenarioCopy, IoRatesFollowTheirFeatureBits) {
  GroupsDeal d;
  d.c->cmo_deal_use_coll_feature = 0x100;
  CMO__GROUP **vg = nullptr;
  ASSERT_EQ(deal_trap(d.c, [&] { vg = cmogroup_scen_cpyalloc(d.c); }), 0) << d.top.msg();
  EXPECT_NE(vg[0]->group_vIOratecf, nullptr);
  EXPECT_EQ(vg[0]->group_varm_bals, nullptr) << "no adjustable-rate collateral";
  cmogroup_scen_free(d.c, vg);
  orvelsys_free(vg, 0, &d.c->cmo_orvelsys, nullptr);
  CMO__GROUP **saved = d.c->cmo_vgroupp;
  d.c->cmo_vgroupp = nullptr;
  EXPECT_NE(deal_trap(d.c, [&] { cmogroup_scen_cpyalloc(d.c); }), 0);
  EXPECT_EQ(d.top.msg(), "CMOGROUP_SCEN_CPYALLOC:  old_cmo_vgroupp is NULL ");
  d.c->cmo_vgroupp = saved;
}

/* ---- class present-value requests ---- */

TEST(ClassPresentValues, OneRequestPerTypeAndPrepayment) {
  Deal d;
  auto *cl = mk<CLASS>(d.c);
  snprintf(cl->class_name, sizeof cl->class_name, "A");
  d.c->cmo_classes = cl;
  auto set = [&](int type, int prep, double rate) {
    return deal_trap(d.c, [&] { cmo_set_class_pvcf(d.c, cl, type, prep, rate); });
  };
  ASSERT_EQ(set(1, 0, 0), 0) << d.top.msg();
  PVCF *first = cl->class_vpvcfp[1];
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(d.c->cmo_use_class_pvcf, 1);
  ASSERT_EQ(set(1, 0, 0), 0) << d.top.msg();
  EXPECT_EQ(cl->class_vpvcfp[1], first) << "the same request is kept once";
  for (auto [prep, rate] : {std::pair{0, 0.5}, std::pair{10001, 0.0}, std::pair{0, (double)NAN}}) {
    EXPECT_NE(set(1, prep, rate), 0);
    EXPECT_EQ(d.top.msg(),
              "For deal DEAL1 PV_CLASS class \"A\" type \"REMAIN_CF\" multiple PREPAY SCRIPTs are not "
              "supported  ");
    EXPECT_EQ(first->pvcf_prep_type, 0);
  }
}

}  // namespace

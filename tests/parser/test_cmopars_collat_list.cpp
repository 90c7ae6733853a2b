// The collateral list as a whole: paid-down removal, the child fraction, the
// COMPONENT group rule; and the reinvestment days of pool cash.
#include <memory>
#include <string>
#include <vector>

#include "engine/mbs.h"
#include "lex_fixture.h"
#include "parser/cmopars_collat.h"

using lextest::Lex;

namespace {

struct List : ::testing::Test {
  Lex x;
  void SetUp() override {
    for (int g = 0; g <= 3; g++)
      cm_setup_group(x.c, g);
  }
  // Appends a pool named id to the deal's chain.
  POOL_INFO *add(const char *id, int group, double factor) {
    auto *p = static_cast<POOL_INFO *>(orvelsys_sizemalloc_exact(sizeof(POOL_INFO), &x.c->cmo_orvelsys, nullptr));
    p->pi_internalp = CMO_PI_INTERNAL_DUMMY_NOT_SETUP;
    snprintf(p->pi_pnum, sizeof p->pi_pnum, "%s", id);
    p->pi_groupno = group;
    p->pi_factors[0] = factor;
    p->pi_origbal = 100;
    p->pi_agency = 10;
    POOL_INFO **tail = &x.c->cmo_mpip;
    while (*tail)
      tail = &(*tail)->pi_next;
    *tail = p;
    return p;
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> v;
    for (POOL_INFO *p = x.c->cmo_mpip; p; p = p->pi_next)
      v.push_back(p->pi_pnum);
    return v;
  }
  std::string remove() {
    return x.stops([&] { cm_remove_paiddown_collat(x.c); });
  }
};

TEST_F(List, PaidDownPoolsLeaveButOneStaysInEachEmptyGroup) {
  add("A1", 1, 0);  // the head, kept at first, gone once A2 shows the group live
  add("B1", 2, 0);
  add("A2", 1, 0.5);
  add("C1", 3, 0);
  add("B2", 2, 0);
  add("A3", 1, 0);
  add("D1", 0, 0.0001);  // not exactly 0: live
  ASSERT_EQ(remove(), "");
  EXPECT_EQ(ids(), (std::vector<std::string>{"B1", "A2", "C1", "D1"}));
  // Again: nothing more goes.
  ASSERT_EQ(remove(), "");
  EXPECT_EQ(ids(), (std::vector<std::string>{"B1", "A2", "C1", "D1"}));
}

TEST_F(List, KeptPoolsNextToEachOtherLeaveInOrder) {
  // Two groups keep a paid-down pool each, the second right after the first;
  // both groups turn out live.
  add("A1", 1, 0);
  add("B1", 2, 0);
  add("A2", 1, 1);
  add("B2", 2, 1);
  ASSERT_EQ(remove(), "");
  EXPECT_EQ(ids(), (std::vector<std::string>{"A2", "B2"}));
}

TEST_F(List, PoolsThatStayWhateverTheirFactor) {
  add("LIVE", 1, 1);
  add("CHILD", 1, 0)->pi_cftype = 32;
  add("CASH", 1, 0)->pi_cftype = 42;
  add("SWAP", 1, 0)->pi_cftype = 46;
  add("EQUITY", 1, 0)->pi_category = 10;
  add("USER", 1, 0)->pi_agency = 5;
  add("CDS", 1, 0)->pi_agency = 91;
  POOL_INFO *phased = add("PHASED", 1, 0);
  ASSERT_EQ(x.stops([&] { cm_malloc_piservp(x.c, phased); }), "");
  PHASE_INFO phase{};
  phased->pi_servp->cmpiserv_loan_phases = &phase;
  POOL_INFO *draw = add("DRAW", 1, 0);
  draw->pi_loanattrp = cm_alloc_loanattrp(x.c);
  draw->pi_loanattrp->loanattr_draw_term = 12;
  draw->pi_loanattrp->loanattr_max_draw = 1000;
  add("GONE", 1, 0);
  ASSERT_EQ(remove(), "");
  EXPECT_EQ(ids(), (std::vector<std::string>{"LIVE", "CHILD", "CASH", "SWAP", "EQUITY", "USER", "CDS", "PHASED",
                                             "DRAW"}));
  // A deal whose draws stop at a zero balance lets the drawing loan go.
  x.c->cmo_settings_bitflag |= 4;
  ASSERT_EQ(remove(), "");
  EXPECT_EQ(ids().back(), "PHASED");
  phased->pi_servp->cmpiserv_loan_phases = nullptr;
}

TEST_F(List, ABadGroupStopsTheRemoval) {
  add("A1", 9, 0);
  EXPECT_NE(remove(), "");
}

struct ChildFraction : List {
  std::unique_ptr<CMO> mommy = std::make_unique<CMO>();
  DEALREF ref{};
  std::vector<std::unique_ptr<TRANCHE>> tranches;
  std::vector<std::unique_ptr<POOL_INFO>> parent_pools;
  void SetUp() override {
    List::SetUp();
    x.c->cmo_where_is_mommy = mommy.get();
    x.c->cmo_deal_has_pass_thru_tranche = 1;
    x.c->cmo_deal_origsize = 1000000;
    ref.dealref_dealname = x.c->cmo_dealname;
    mommy->cmo_dealref_list = &ref;
  }
  void TearDown() override {
    x.c->cmo_where_is_mommy = nullptr;
    x.c->cmo_tranches = nullptr;
  }
  void tranche(const char *name, double origbal, bool pass_thru) {
    tranches.push_back(std::make_unique<TRANCHE>());
    TRANCHE *t = tranches.back().get();
    snprintf(t->t_name, sizeof t->t_name, "%s", name);
    t->t_origbal = origbal;
    t->t_is_pass_thru = pass_thru;
    t->t_next = x.c->cmo_tranches;
    x.c->cmo_tranches = t;
  }
  void parent_pool(const char *tranche_name, double origbal, double pct_principal = 100, double pct_interest = 100) {
    parent_pools.push_back(std::make_unique<POOL_INFO>());
    POOL_INFO *p = parent_pools.back().get();
    snprintf(p->pi_type, sizeof p->pi_type, "%s", tranche_name);
    p->pi_origbal = origbal;
    p->pi_pctprincipal = pct_principal;
    p->pi_pctinterest = pct_interest;
    int n = 0;
    while (ref.dealref_parent_pips[n])
      n++;
    ref.dealref_parent_pips[n] = p;
  }
  double frac() {
    double f = -1;
    EXPECT_EQ(x.stops([&] { f = cm_calc_child_frac_to_parent(mommy.get(), x.c); }), "");
    return f;
  }
};

TEST_F(ChildFraction, ShareOfThePassThroughTranchesTheParentHolds) {
  tranche("A", 600000, true);
  tranche("B", 400000, true);
  parent_pool("A", 200000);
  parent_pool("B", 300000);
  EXPECT_DOUBLE_EQ(frac(), 0.5);
}

TEST_F(ChildFraction, UseAllTakesTheTranchesOriginalBalance) {
  tranche("B", 400000, true);
  parent_pool("B", -1);
  EXPECT_DOUBLE_EQ(frac(), 0.4);
  // A USE_ALL name that is no tranche of the child is fatal (on an exploded
  // pool, where the names are not checked first).
  x.c->cmo_is_exploded_pool = 1;
  parent_pool("NOPE", -1);
  EXPECT_EQ(x.stops([&] { cm_calc_child_frac_to_parent(mommy.get(), x.c); }), "Tranche NOPE not in deal DEAL1");
}

TEST_F(ChildFraction, WhenTheFractionDoesNotApply) {
  tranche("A", 600000, true);
  tranche("Z", 400000, false);
  // No reference at all.
  EXPECT_EQ(frac(), 1);
  // A reference naming a tranche that does not pass through stops the sum.
  parent_pool("Z", 200000);
  EXPECT_EQ(frac(), 1);
  // All parent pools IO: the interest percentages count.
  ref.dealref_parent_pips[0] = nullptr;
  parent_pool("A", 400000, 0, 50);
  EXPECT_DOUBLE_EQ(frac(), 0.2);
  // Without a pass-through tranche and not exploded, or without a parent: 1.
  x.c->cmo_deal_has_pass_thru_tranche = 0;
  EXPECT_EQ(frac(), 1);
  x.c->cmo_deal_has_pass_thru_tranche = 1;
  x.c->cmo_where_is_mommy = nullptr;
  EXPECT_EQ(frac(), 1);
}

TEST_F(List, AComponentGroupHoldsOneAsset) {
  x.c->cmo_vgroupp[2]->group_is_ground_group = 4;
  add("A", 1, 1);
  add("B", 1, 1);
  POOL_INFO *c = add("C", 2, 1);
  // Without the deal's COMPONENT feature nothing is looked at.
  ASSERT_EQ(x.stops([&] { cm_validate_collat_list(x.c); }), "");
  EXPECT_EQ(x.c->cmo_vgroupp[2]->group_component_pip, nullptr);
  x.c->cmo_deal_has_feature |= 2;
  ASSERT_EQ(x.stops([&] { cm_validate_collat_list(x.c); }), "");
  EXPECT_EQ(x.c->cmo_vgroupp[2]->group_component_pip, c);
  EXPECT_EQ(x.c->cmo_vgroupp[2]->group_component_ith_pool, 3);
  add("D", 2, 1);
  EXPECT_EQ(x.stops([&] { cm_validate_collat_list(x.c); }), "COMPONENT group can't have more than 1 asset");
}

TEST_F(List, RepresentativeLinesAreRefusedByName) {
  POOL_INFO *p = add("R1", 1, 1);
  ASSERT_EQ(x.stops([&] { cm_convert_reremic_replines(x.c); }), "");
  x.c->cmo_coll_has_feature |= 512;
  ASSERT_EQ(x.stops([&] { cmo_set_pi_userdatap(x.c, nullptr, p); }), "");
  auto *pi = reinterpret_cast<PI_INTERNAL *>(p->pi_internalp);
  pi->piinternal_utilp = orvelsys_alloc_n<PI_INTERNAL_UTIL>(1, &x.c->cmo_orvelsys);
  pi->piinternal_utilp->piinternalu_ovrdps_reremic_repline_dealname = orvelsys_cpymalloc("OTHER", &x.c->cmo_orvelsys, nullptr);
  EXPECT_EQ(x.stops([&] { cm_convert_reremic_replines(x.c); }), "not yet supported: re-REMIC replines");
}

TEST(ReinvestmentDays, CashDayByLoanAgencyAndPayDay) {
  Lex x;
  POOL_INFO p{};
  p.pi_agency = 1;  // FNMA
  EXPECT_EQ(cm_pool_dd_receives_cash(&p), 26);
  p.pi_agency = 10;
  EXPECT_EQ(cm_pool_dd_receives_cash(&p), 1);
  p.pi_loanattrp = cm_alloc_loanattrp(x.c);
  p.pi_loanattrp->loanattr_pay_dd = 10;
  EXPECT_EQ(cm_pool_dd_receives_cash(&p), 10);
  p.pi_loanattrp->loanattr_cash_dd = 5;
  p.pi_agency = 0;
  EXPECT_EQ(cm_pool_dd_receives_cash(&p), 5);
  orvelsys_free(p.pi_loanattrp, 0, &x.c->cmo_orvelsys, nullptr);
}

TEST(ReinvestmentDays, DefaultDaysOfAPool) {
  Lex x;
  CMO *c = x.c;
  POOL_INFO p{};
  p.pi_agency = 2;  // FHLMC
  c->cmo_cashflow_reinv_flag = 1;
  c->cmo_cashflow_reinv_ndays_m1 = 8;
  EXPECT_EQ(cm_pool_ndays_reinv_pool1(c, &p, 16, 0), 0);  // reinvestment off
  c->cmo_cashflow_reinv_flag = 5;
  EXPECT_EQ(cm_pool_ndays_reinv_pool1(c, &p, 16, 0), 7);
  c->cmo_cashflow_reinv_ndays_m1 = 1;  // CF_REINV_NDAYS 0
  EXPECT_EQ(cm_pool_ndays_reinv_pool1(c, &p, 16, 0), 0);
  c->cmo_cashflow_reinv_ndays_m1 = 0;
  c->cmo_bv_ndays_reinvest = 12;
  c->cmo_bv_ndays_agency = 2;
  EXPECT_EQ(cm_pool_ndays_reinv_pool1(c, &p, 16, 0), 12);
  c->cmo_bv_ndays_agency = -1;
  EXPECT_EQ(cm_pool_ndays_reinv_pool1(c, &p, 16, 0), 12);
  c->cmo_bv_ndays_reinvest = -1;
  // A child tranche whose deal was not parsed counts as a pool of its own.
  int plain = -1, unparsed = -2;
  ASSERT_EQ(x.stops([&] { plain = cm_pool_ndays_reinv_pool1(c, &p, 16, 0); }), "");
  p.pi_cftype = 32;
  p.pi_endpad = p.pi_pnum;
  ASSERT_EQ(x.stops([&] { unparsed = cm_pool_ndays_reinv_pool1(c, &p, 16, 0); }), "");
  EXPECT_EQ(unparsed, plain);
}

}  // namespace

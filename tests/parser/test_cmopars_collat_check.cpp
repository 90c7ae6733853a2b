// The checks of a finished collateral line: repairs, the deal's term maxima
// and what a pool's group learns.
#include <string>
#include <vector>

#include "lex_fixture.h"
#include "parser/cmolex.h"
#include "parser/cmopars_collat.h"

using lextest::Lex;

namespace {

struct Lines : ::testing::Test {
  Lex x;
  std::vector<POOL_INFO *> pools;
  void SetUp() override { cm_setup_group(x.c, 0); }
  void TearDown() override {
    for (POOL_INFO *p : pools)
      cm_free_pip(x.c, p);
  }
  POOL_INFO *pool() {
    auto *p = static_cast<POOL_INFO *>(orvelsys_sizemalloc_exact(sizeof(POOL_INFO), &x.c->cmo_orvelsys, nullptr));
    p->pi_internalp = CMO_PI_INTERNAL_DUMMY_NOT_SETUP;
    pools.push_back(p);
    return p;
  }
  // Reads one line into a new pool; the message that stopped it, or "".
  std::string line(const char *text, POOL_INFO **out = nullptr) {
    POOL_INFO *pip = pool();
    if (out)
      *out = pip;
    x.set(text);
    return x.stops([&] { cmo_pars_collat_line_to_pip(x.c, &pip, 1, 1, text[0], nullptr, nullptr); });
  }
  // A pool as a finished line leaves it, for the line-end checks alone.
  POOL_INFO *finished(double factor, double origbal, int remterm, int bvremterm) {
    POOL_INFO *p = pool();
    strcpy(p->pi_pnum, "H1");
    p->pi_agency = 10;
    p->pi_factors[0] = factor;
    p->pi_origbal = origbal;
    p->pi_remterm = remterm;
    p->pi_bvremterm = bvremterm;
    p->pi_origterm = 360;
    p->pi_std_delay = 1;
    return p;
  }
  std::string end(POOL_INFO *p) {
    return x.stops([&] { cm_collat_line_end_checks(x.c, p, 1); });
  }
};

TEST_F(Lines, TermMaximaFollowTheLiveLoansAndStopAt1200) {
  x.checking_level(0);
  ASSERT_EQ(line("M L1 MTG 00 6 1 100000 0.25 0 360:0 350 360"), "");
  ASSERT_EQ(line("M L2 MTG 00 6 1 100000 0.25 0 480:0 500 480"), "");
  EXPECT_EQ(x.c->cmo_max_pools_remterm, 500);
  EXPECT_EQ(x.c->cmo_max_pools_origterm, 480);
  // Zero-balance pools move nothing; a factor of 0.0001 is live.
  EXPECT_EQ(end(finished(0, 1, 700, 700)), "");
  EXPECT_EQ(x.c->cmo_max_pools_remterm, 500);
  EXPECT_EQ(end(finished(0.0001, 1, 700, 700)), "");
  EXPECT_EQ(x.c->cmo_max_pools_remterm, 700);
  // Of the zero-balance pools only a swap counts; a revolving one does not.
  POOL_INFO *revolving = finished(0, 1, 900, 900);
  revolving->pi_category = 12;
  EXPECT_EQ(end(revolving), "");
  EXPECT_EQ(x.c->cmo_max_pools_remterm, 700);
  POOL_INFO *swap = finished(0, 1, 800, 800);
  swap->pi_category = 8;
  EXPECT_EQ(end(swap), "");
  EXPECT_EQ(x.c->cmo_max_pools_remterm, 800);
  // An unset term counts as 0 and is written back.
  POOL_INFO *unset = finished(0.5, 100, 300, -999);
  EXPECT_EQ(end(unset), "");
  EXPECT_EQ(unset->pi_bvremterm, 0);
  EXPECT_EQ(line("M L3 MTG 00 6 1 100000 0.25 0 1201:0 1201 1201 NO_CHECK"),
            "For deal DEAL1 loan L3 remaining term 1201 exceeds max limit: 1200");
}

TEST_F(Lines, LongLoansWithoutACountryCodeAreCheckedAtLevel10) {
  x.checking_level(9);
  EXPECT_EQ(end(finished(1, 100, 961, 961)), "");
  x.checking_level(10);
  EXPECT_EQ(end(finished(1, 100, 961, 961)), "For deal DEAL1 loan H1 remaining term 961 exceeds allowed max 960");
  EXPECT_EQ(end(finished(1, 100, 960, 960)), "");
}

TEST_F(Lines, BalloonRemainingTermFromTheLaterOfTheAges) {
  const struct {
    int wala_raw, age, expected;
  } cases[] = {{100, 90, 30}, {119, 125, 1}, {90, 100, 30}};
  for (const auto &c : cases) {
    x.c->cmo_max_pools_balloon_remterm = 0;
    POOL_INFO *p = finished(1, 100, 300, 300);
    p->pi_balloon = 120;
    p->pi_wala_raw = c.wala_raw;
    p->pi_age_since_issue = c.age;
    ASSERT_EQ(end(p), "");
    EXPECT_EQ(x.c->cmo_max_pools_balloon_remterm, c.expected) << c.wala_raw << " " << c.age;
    EXPECT_EQ(x.c->cmo_max_pools_balloonterm, 120);
  }
}

TEST_F(Lines, ZeroOriginalBalanceWithAFactor) {
  x.checking_level(0);
  POOL_INFO *p = nullptr;
  ASSERT_EQ(line("M Z1 MTG 00 6 0.5 0 0.25 0 360:0 360 360", &p), "");
  EXPECT_EQ(p->pi_factors[0], 0);
  x.checking_level(12);
  EXPECT_EQ(line("M Z2 MTG 00 6 0.5 0 0.25 0 360:0 360 360"), "Loan Z2 has zero origbal but non-zero factor");
  // Pre-parsing reinvestment collateral keeps the first message for later.
  x.c->cmo_pre_parsing_reinv_collat = 1;
  EXPECT_EQ(end(finished(0.5, 0, 360, 360)), "");
  ASSERT_NE(x.c->cmo_pre_parsing_reinv_collat_delayed_errmsg, nullptr);
  EXPECT_STREQ(x.c->cmo_pre_parsing_reinv_collat_delayed_errmsg, "Loan H1 has zero origbal but non-zero factor");
  x.c->cmo_pre_parsing_reinv_collat = 0;
  // While the interface record is built the balance becomes 1.
  x.c->cmo_running_ocmo_make_struct = 2;
  POOL_INFO *q = finished(0.5, 0, 360, 360);
  EXPECT_EQ(end(q), "");
  EXPECT_EQ(q->pi_origbal, 1.0);
  EXPECT_EQ(q->pi_factors[0], 0.5);
  x.c->cmo_running_ocmo_make_struct = 0;
}

TEST_F(Lines, ReverseMortgagePercentagesFollowThePrincipal) {
  POOL_INFO *p = finished(1, 100, 300, 300);
  p->pi_pctprincipal = 80;
  p->pi_pctinterest = 100;
  ASSERT_EQ(x.stops([&] { cm_malloc_piservp(x.c, p); }), "");
  REVERSE_MORTGAGE_INFO rml{};
  p->pi_servp->cmpiserv_rmlp = &rml;
  int wala = 0;
  x.checking_level(0);
  EXPECT_EQ(x.stops([&] { cm_collat_line_tail_checks(x.c, p, 'M', 1, 1, nullptr, &wala); }), "");
  EXPECT_EQ(p->pi_pctinterest, 80);
  p->pi_pctinterest = 100;
  x.checking_level(1);
  EXPECT_EQ(x.stops([&] { cm_collat_line_tail_checks(x.c, p, 'M', 1, 1, nullptr, &wala); }),
            "For deal DEAL1 REVERSE_MORTGAGE loan H1 different PCT principal and interest are not supported");
  p->pi_servp->cmpiserv_rmlp = nullptr;
}

TEST_F(Lines, UpdateWalaOfScheduledLoansAgainstTheDeal) {
  POOL_INFO saved{};
  saved.pi_wala = 10;
  x.c->cmo_startper = 3;
  POOL_INFO *p = finished(1, 100, 300, 300);
  p->pi_amort_type = 3;
  x.checking_level(1);
  int wala = 12;
  EXPECT_EQ(x.stops([&] { cm_collat_line_tail_checks(x.c, p, 'M', 1, 0, &saved, &wala); }), "");
  wala = -999;
  EXPECT_EQ(x.stops([&] { cm_collat_line_tail_checks(x.c, p, 'M', 1, 0, &saved, &wala); }),
            "Bad CDU wala of 0 for loan H1, expected 12 from REAL_COLLAT");
  EXPECT_EQ(wala, 0);
  // In an update older than the top deal's, only at level 20.
  x.c->cmo_parsing_what = 2;
  x.c->cmo_current_cdu_date = 20240101;
  x.c->cmo_grandma_cdu_date = 20240301;
  wala = 5;
  EXPECT_EQ(x.stops([&] { cm_collat_line_tail_checks(x.c, p, 'M', 1, 0, &saved, &wala); }), "");
  x.c->cmo_parsing_what = 0;
}

TEST_F(Lines, GroupsLearnTheirAssetsAndIndexDependencies) {
  POOL_INFO *p = finished(1, 100, 300, 300);
  x.c->cmo_checking_zone_index_dependency = 1;
  cmo_set_zone_indref(x.c, 4, 1, 0, nullptr);
  cmo_set_zone_indref(x.c, 2, 0, 0, "SUB");
  ASSERT_EQ(x.stops([&] { cm_collat_line_group(x.c, p, 'M'); }), "");
  CMO__GROUP *g = x.c->cmo_vgroupp[0];
  EXPECT_EQ(g->group_has_assets & 48, 32);
  ASSERT_EQ(g->group_n_index_deps, 2);
  EXPECT_EQ(g->group_v_index_deps[0], 4);
  EXPECT_EQ(g->group_v_index_deps[1], 2);
  EXPECT_STREQ(g->group_v_index_deps_subnames[1], "");
  // Again: nothing new, the names stay.
  char **names = g->group_v_index_deps_subnames;
  ASSERT_EQ(x.stops([&] { cm_collat_line_group(x.c, p, 'C'); }), "");
  EXPECT_EQ(g->group_v_index_deps_subnames, names);
  EXPECT_EQ(g->group_has_assets & 48, 48);
  cm_free_temp_zone_indrefp(x.c);
  x.c->cmo_checking_zone_index_dependency = 0;
  p->pi_groupno = 7;
  EXPECT_NE(x.stops([&] { cm_collat_line_group(x.c, p, 'M'); }), "");
}

TEST_F(Lines, ALineCollectsItsOwnIndexReferences) {
  // References of the outer zone stay; the line's own join them.
  x.c->cmo_checking_zone_index_dependency = 0;
  ASSERT_EQ(line("M L1 MTG 00 6 1 100000 0.25 0 360:0 360 360"), "");
  EXPECT_EQ(x.c->cmo_checking_zone_index_dependency, 0);
  EXPECT_EQ(x.c->cmo_temp_zone_indrefp, nullptr);
}

TEST_F(Lines, RevenueAssetsRuleOutSuspensionForecasts) {
  x.c->cmo_collat_cf_suspend_forecast = 1;
  POOL_INFO *p = finished(1, 100, 300, 300);
  p->pi_category = 14;
  ASSERT_EQ(end(p), "");
  EXPECT_EQ(x.c->cmo_collcf_suspend_forecast_allowed, 4);
  EXPECT_EQ(x.c->cmo_collat_cf_suspend_forecast, 0);
  // A forced deal keeps them.
  x.c->cmo_collcf_suspend_forecast_allowed = 1;
  x.c->cmo_collat_cf_suspend_forecast = 1;
  ASSERT_EQ(end(p), "");
  EXPECT_EQ(x.c->cmo_collat_cf_suspend_forecast, 1);
}

}  // namespace

// What a collateral record is once its line ends: defaults, net rates,
// completed adjustable-rate stages, group cash collateral, the checks of its
// terms and limits, balloon marks and its cash-flow type.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lex_fixture.h"
#include "parser/cmopars_collat.h"

using lextest::Lex;

namespace {

struct Pool {
  CMO *c;
  POOL_INFO *p;
  Pool(CMO *cmop, const char *id) : c(cmop) {
    if (!c->cmo_vgroupp || !c->cmo_vgroupp[0])
      cm_setup_group(c, 0);
    p = static_cast<POOL_INFO *>(orvelsys_sizemalloc_exact(sizeof(POOL_INFO), &c->cmo_orvelsys, nullptr));
    p->pi_internalp = CMO_PI_INTERNAL_DUMMY_NOT_SETUP;
    strcpy(p->pi_pnum, id);
  }
  ~Pool() { cm_free_pip(c, p); }
  Pool(const Pool &) = delete;
  Pool &operator=(const Pool &) = delete;
};

// A deal reading its deal-definition file, with one live 30-year loan.
struct Done : ::testing::Test {
  Lex x;
  Pool pool{x.c, "L1"};
  POOL_INFO *pip = pool.p;
  Done() {
    x.c->cmo_parsing_what = 1;
    live(pip);
  }
  static void live(POOL_INFO *p) {
    p->pi_origbal = 1000;
    p->pi_factors[0] = 1;
    p->pi_remterm = p->pi_bvremterm = p->pi_origterm = 360;
  }
  // A keyword tail; last_call 1 completes the record.
  std::string kw(const char *text, int last_call = 1, POOL_INFO **p = nullptr, int collat_id = 'M') {
    x.set(text);
    int xprefund = 2;
    POOL_INFO **slot = p ? p : &pip;
    return x.stops([&] {
      cm_pars_pool_keywords(x.c, slot, 1, 1, nullptr, collat_id, nullptr, nullptr, nullptr, &xprefund, last_call);
    });
  }
  std::string line(const char *text) {
    x.set(text);
    return x.stops([&] { cmo_pars_collat_line_to_pip(x.c, &pip, 1, 1, text[0], nullptr, nullptr); });
  }
};

TEST_F(Done, LinesEndWithNetRatesBalancesAndTheirType) {
  struct Case {
    const char *text;
    double netcoupon, curbal, amort_ltv;
    int cftype;
  } cases[] = {
      {"M L1 MTG 00 WAC 6 1 100000 0.25 0 360:0 360 360", 5.75, 100000, 0, 5},
      {"M L1 MTG 00 6 1 100000 0.25 0 360:0 360 360", 6, 100000, 0, 5},
      {"M L1 MTG 00 6 0.5 100 0.25 0 360:0 360 360 LTV 80", 6, 50, 40, 5},
      // Too small a balance leaves the LTV as it was.
      {"M L1 MTG 00 6 1 0.0001 0.25 0 360:0 360 360 LTV 80", 6, 0.0001, 0, 5},
      {"M L1 MTG 00 6 1 100 0.25 0 180:0 180 180", 6, 100, 0, 2},
      {"T L1 MTG 00 6 1 100 0.25 0 360:0 360 360", 6, 100, 0, 35},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Pool p(x.c, "");
    pip = p.p;
    ASSERT_EQ(line(c.text), "");
    EXPECT_DOUBLE_EQ(pip->pi_netcoupon, c.netcoupon);
    EXPECT_DOUBLE_EQ(pip->pi_curbal, c.curbal);
    EXPECT_FLOAT_EQ(pip->pi_amort_ltv, (float)c.amort_ltv);
    EXPECT_EQ(pip->pi_cftype, c.cftype);
    EXPECT_EQ(pip->pi_factors[2], pip->pi_factors[0]);
  }
  pip = pool.p;
}

TEST_F(Done, UnsetFieldsTakeTheirDefaults) {
  Pool p(x.c, "L2");
  POOL_INFO *q = p.p;
  q->pi_origbal = q->pi_factors[0] = q->pi_netcoupon = q->pi_servfee = -1e20;
  for (int *t : {&q->pi_remterm, &q->pi_wala, &q->pi_wala_raw, &q->pi_origterm, &q->pi_bvremterm, &q->pi_balloon,
                 &q->pi_gtpm_term, &q->pi_age_since_issue})
    *t = -999;
  ASSERT_EQ(kw("", 1, &q), "");
  EXPECT_EQ(q->pi_origbal, 0);
  for (double f : {q->pi_factors[0], q->pi_factors[1], q->pi_factors[2]})
    EXPECT_EQ(f, 1.0);
  EXPECT_EQ(q->pi_curbal, 0);
  EXPECT_EQ(q->pi_netcoupon, 0);
  EXPECT_EQ(q->pi_servfee, 0);
  for (int t : {q->pi_remterm, q->pi_wala, q->pi_origterm, q->pi_bvremterm, q->pi_balloon, q->pi_gtpm_term,
                q->pi_age_since_issue})
    EXPECT_EQ(t, 0);
}

TEST_F(Done, UpdateLinesTakeTheMastersValues) {
  x.c->cmo_parsing_what = 2;
  POOL_INFO master = *pip;
  master.pi_factors[0] = 0.8;
  master.pi_netcoupon = 5.5;
  pip->pi_factors[0] = 1.0;  // the default, given again
  pip->pi_netcoupon = -1e20;
  auto update = [&] {
    x.set("");
    int xprefund = 2;
    return x.stops([&] {
      cm_pars_pool_keywords(x.c, &pip, 1, 0, &master, 'M', nullptr, nullptr, nullptr, &xprefund, 1);
    });
  };
  x.checking_level(1);  // an update file reports it at level 20
  ASSERT_EQ(update(), "");
  EXPECT_EQ(pip->pi_factors[0], 0.8);
  EXPECT_EQ(pip->pi_netcoupon, 5.5);
  pip->pi_factors[0] = 1.0;
  x.checking_level(20);
  EXPECT_EQ(update(),
            "in CDU with real collat FACTOR set too late or twice. If referred in the preceding formula, use INIT "
            "there");
}

TEST_F(Done, MinimumPaymentLoansBalloonAtTerm) {
  pip->pi_amort_type = 4;
  ASSERT_EQ(kw(""), "");
  EXPECT_EQ(pip->pi_balloon, 360);
  EXPECT_EQ(pip->pi_balloon_sched, 5);
  EXPECT_EQ(pip->pi_noamort_mos, 9999);
  EXPECT_EQ(x.c->cmo_deal_has_balloonsched_matur, 2);
}

TEST_F(Done, ArmStagesGetTheirDefaults) {
  // Terms the line left unset, as NEXTARM stages have them.
  ASSERT_EQ(kw("ARM DUMMY 2.75 1 12 1 12 NO_CAPFLRS 0", 2), "");
  ARM_INFO *a = pip->pi_armp;
  ASSERT_NE(a, nullptr);
  a->armi_caplife = a->armi_capresetper = a->armi_flrresetper = a->armi_max_negam = a->armi_flrlife = -1e20;
  a->armi_index_multiplier = -1e20;
  a->armi_lookback = -999;
  ASSERT_EQ(kw(""), "");
  EXPECT_EQ(a->armi_index, -999);
  for (double v : {a->armi_caplife, a->armi_capresetper, a->armi_flrresetper, a->armi_max_negam})
    EXPECT_EQ(v, 99999);
  EXPECT_EQ(a->armi_flrlife, 0);
  EXPECT_EQ(a->armi_lookback, 0);
  EXPECT_EQ(a->armi_index_multiplier, 1.0);
  EXPECT_STREQ(a->armi_index_subname, "LOOKBK00");
  EXPECT_EQ(a->armi_rounding_method, 0);
  EXPECT_EQ(a->armi_can_negam, 1);  // no limit on negative amortization
  EXPECT_EQ(pip->pi_cftype, 45);
}

TEST_F(Done, AGrossCouponMakesTheStageNet) {
  pip->pi_coupon_is_wac = 1;
  pip->pi_netcoupon = 8;
  pip->pi_servfee = 0.5;
  ASSERT_EQ(kw("ARM DUMMY 2.75 1 12 1 12 11 1:1 0.5 0 0"), "");
  const ARM_INFO *a = pip->pi_armp;
  EXPECT_DOUBLE_EQ(pip->pi_netcoupon, 7.5);
  EXPECT_DOUBLE_EQ(a->armi_netmargin, 2.25);
  EXPECT_DOUBLE_EQ(a->armi_caplife, 10.5);
  EXPECT_EQ(a->armi_flrlife, 1e-20);
  EXPECT_EQ(a->armi_can_negam, 0);
}

TEST_F(Done, StageChecksAndLoanWideTerms) {
  struct Case {
    const char *id;
    const char *tail;
    const char *msg;  // at checking level 10
  } cases[] = {
      {"L1", "ARM DUMMY 2 1 12 1 12 5 1:1 6 0 0", "Loan (L1) ARM life floor higher than life cap"},
      {"L1", "ARM DUMMY 2 1 12 1 12 0 1:1 6 0 0", ""},  // no life cap
      {"L1", "ARM DUMMY 2 1 12 1 12 NO_CAPFLRS 0 INDEXVAL 5.1 NEXTARM 24 DUMMY 2 1 12 1 12 NO_CAPFLRS 0 INDEXVAL 5.2",
       "For deal DEAL1 loan L1 has NEXTSTAGE/NEXTARM with different value (5.200000) for INDEXVAL than the value "
       "used for the first ARM structure (5.100000)"},
      {"WA1", "ARM DUMMY 2 1 12 1 12 NO_CAPFLRS 0 INDEXVAL 5.1 NEXTARM 24 DUMMY 2 1 12 1 12 NO_CAPFLRS 0 INDEXVAL 5.2",
       ""},
      {"L1",
       "ARM DUMMY 2 1 12 1 12 NO_CAPFLRS 0 ORIG_GROSSRATE 7 NEXTARM 24 DUMMY 2 1 12 1 12 NO_CAPFLRS 0 ORIG_GROSSRATE "
       "7.25",
       "For deal DEAL1 loan L1 has at least one stage with ORIG_GROSSRATE (7.000000) different than previous value "
       "of 7.250000.  Please make all stages have the same ORIG_GROSSRATE"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tail);
    Pool p(x.c, c.id);
    live(p.p);
    x.checking_level(10);
    EXPECT_EQ(kw(c.tail, 1, &p.p), c.msg);
  }
}

TEST_F(Done, LoanWideTermsGatherOnTheFirstStage) {
  x.c->cmo_deal_category = 1;
  pip->pi_servfee = 0.25;
  x.checking_level(10);
  x.let_errors_pass();
  ASSERT_EQ(kw("ARM DUMMY 2 1 12 1 12 NO_CAPFLRS 0 ORIG_GROSSRATE 7 NEXTARM 24 DUMMY 2 1 12 1 12 NO_CAPFLRS 0 TEASER "
               "CONV ORIG_GROSSRATE 7.25 NEXTARM 36 DUMMY 2 1 12 1 12 NO_CAPFLRS 0"),
            "");
  ASSERT_EQ(x.passed.size(), 1u) << x.passed[0];  // 7 differs from the last stage's 7.25
  const ARM_INFO *a = pip->pi_armp;
  EXPECT_EQ(a->armi_in_teaser, 1);
  EXPECT_EQ(a->armi_next->armi_in_teaser, 0);
  for (const ARM_INFO *r = a; r; r = r->armi_next) {
    EXPECT_EQ(r->armi_convertable, 1);
    EXPECT_EQ(r->armi_orig_grossrate, 7.25);
  }
  // A rate given net is made gross with the servicing fee.
  Pool p(x.c, "L2");
  live(p.p);
  p.p->pi_servfee = 0.25;
  ASSERT_EQ(kw("ARM DUMMY 2 1 12 1 12 NO_CAPFLRS 0 ORIGRATE 6.5 NEXTARM 24 DUMMY 2 1 12 1 12 NO_CAPFLRS 0", 1, &p.p),
            "");
  for (const ARM_INFO *r = p.p->pi_armp; r; r = r->armi_next)
    EXPECT_EQ(r->armi_orig_grossrate, 6.75);
}

TEST_F(Done, ConstantPaymentLoansTermFromThePayment) {
  pip->pi_origbal = 100000;
  pip->pi_netcoupon = 5.75;
  pip->pi_servfee = 0.25;
  pip->pi_amort_type = 11;
  cm_malloc_piservp(x.c, pip);
  auto *am = static_cast<LOAN_AMORT_INFO *>(
      orvelsys_sizemalloc_exact(sizeof(LOAN_AMORT_INFO), &x.c->cmo_orvelsys, nullptr));
  am->aminf_constant_pmt = 599.55;
  am->aminf_expected_remterm = -1;
  pip->pi_servp->cmpiserv_amortinfop = am;
  ASSERT_EQ(kw(""), "");
  EXPECT_EQ(am->aminf_expected_remterm, 360);  // 360.0009 + 0.499, truncated
  am->aminf_expected_remterm = -1;
  am->aminf_constant_pmt = 400;  // less than the interest: the loan's term
  ASSERT_EQ(kw(""), "");
  EXPECT_EQ(am->aminf_expected_remterm, 360);
  EXPECT_EQ(kw("CURPMT 500"), "not yet supported: collateral keyword CURPMT");
}

// Three pools of group 0 marked CASH.
TEST_F(Done, CashCollateralOfAGroup) {
  Pool p2(x.c, "L2"), p3(x.c, "L3");
  for (Pool *p : {&p2, &p3})
    live(p->p);
  ASSERT_EQ(kw("CATEGORY CASH"), "");
  const GRPCASH *cash = x.c->cmo_vgroupp[0]->group_cashp;
  ASSERT_NE(cash, nullptr);
  EXPECT_EQ(cash->grpcash_pip, pip);
  EXPECT_EQ(x.c->cmo_deal_has_grpcash_reinv_pips, 1);
  EXPECT_EQ(pip->pi_servp->cmpiserv_cash_subaccount_frac[0], 0);
  EXPECT_EQ(pip->pi_servp->cmpiserv_cash_subaccount_frac[1], 1);
  EXPECT_EQ(pip->pi_cftype, 42);
  ASSERT_EQ(kw("CATEGORY CASH", 1, &p2.p), "");
  EXPECT_EQ(cash->grpcash_changeto_pip, p2.p);
  EXPECT_EQ(kw("CATEGORY CASH", 1, &p3.p),
            "Loan L3 marked as CASH, but group 0 already has CASH collateral elements (loan L1 and loan L2)");
  // Reinvestment collateral read ahead keeps the first such message.
  x.c->cmo_pre_parsing_reinv_collat = 1;
  ASSERT_EQ(kw("CATEGORY CASH", 1, &p3.p), "");
  ASSERT_NE(x.c->cmo_pre_parsing_reinv_collat_delayed_errmsg, nullptr);
  EXPECT_EQ(std::string(x.c->cmo_pre_parsing_reinv_collat_delayed_errmsg).rfind("Loan L3 marked as CASH", 0), 0u);
  x.c->cmo_pre_parsing_reinv_collat = 0;

  struct Frac {
    double interest, principal;
    const char *msg;
    double want_principal;
  } fracs[] = {
      {0.3, 0, "", 0.7},
      {0.6, 0.4, "", 0.4},
      {0.6, 0.5, "For CASH pool L2 CASH_SUBACCOUNT_FRAC (INTEREST+PRINCIPAL) of 1.1000000000 exceeds 1. ", 0.5},
  };
  for (const Frac &f : fracs) {
    double *v = p2.p->pi_servp->cmpiserv_cash_subaccount_frac;
    v[0] = f.interest;
    v[1] = f.principal;
    EXPECT_EQ(kw("", 1, &p2.p), f.msg);
    EXPECT_DOUBLE_EQ(v[1], f.want_principal);
  }
}

TEST_F(Done, TermsAndLimitsAtCheckingLevelOne) {
  struct Case {
    std::function<void(POOL_INFO *)> set;
    int level;
    const char *msg;
  } cases[] = {
      {[](POOL_INFO *p) { p->pi_remterm = 361; p->pi_factors[0] = 0.5; }, 1,
       "For pool L1 remaining term(361) > original term(360)"},
      {[](POOL_INFO *p) { p->pi_remterm = 361; p->pi_factors[0] = 0.5; }, 0, ""},
      {[](POOL_INFO *p) { p->pi_remterm = 361; p->pi_factors[0] = 0; }, 1, ""},
      {[](POOL_INFO *p) { p->pi_wala = 10; p->pi_bvremterm = 400; p->pi_remterm = 350; }, 1,
       "For pool L1 WALA(10) > original term(360) when remterm > 1 "},
      {[](POOL_INFO *p) { p->pi_origterm = 1201; p->pi_remterm = p->pi_bvremterm = 1; }, 1,
       "For pool: L1 orig term (1201) exceeds max limit: 1200"},
      {[](POOL_INFO *p) { p->pi_category = 11; p->pi_amort_type = 0; }, 1,
       "Term Loan (L1) must use amort NONE or amort SCHEDULE"},
      {[](POOL_INFO *p) { p->pi_category = 11; p->pi_amort_type = 3; }, 1, ""},
  };
  for (const Case &c : cases) {
    Pool p(x.c, "L1");
    live(p.p);
    cm_malloc_piservp(x.c, p.p);
    c.set(p.p);
    x.checking_level(c.level);
    EXPECT_EQ(kw("", 1, &p.p), c.msg) << c.msg << " at level " << c.level;
  }
  // An update file's pools count the deal's age against the limit.
  x.c->cmo_parsing_what = 2;
  x.c->cmo_startper = 60;
  x.checking_level(1);
  pip->pi_remterm = pip->pi_bvremterm = 1150;
  pip->pi_origterm = 1150;
  EXPECT_EQ(kw("NO_CHECK"), "For pool: L1 remaining term (1150) + deal age (59) exceeds max limit:  1200");
  x.c->cmo_parsing_what = 1;
  EXPECT_EQ(kw("NO_CHECK"), "");
}

TEST_F(Done, AMasterServicingFeeAtBothLevels) {
  x.checking_level(1);
  cm_malloc_piservp(x.c, pip)->cmpiserv_mastserv_rate = 0.1;
  x.c->cmo_vgroupp[0]->group_has_mastserv_fee = 1;
  EXPECT_EQ(kw(""), "Cannot set Master Service Fee at both deal and pool level");
}

// A TBA loan bought at run time outruns the deal's cash-flow vectors: fatal
// at every checking level.
TEST_F(Done, TbaLoansLongerThanTheVectors) {
  x.checking_level(0);
  cm_pars_make_loanattrp(x.c, pip)->loanattr_tba = 1;
  x.c->cmo_parsing_tba_loan_collatper = 12;
  x.c->cmo_max_cf_vectsize = 300;
  x.c->cmo_override_max_cf_vectsize = 0;
  EXPECT_EQ(kw(""),
            "For deal DEAL1, TBA loan L1, starting period (12) + remaining term (348) + deal age (0) =  (360) which "
            "exceeds the deal's default maximum (300). This scenario can be run if you override the default maximum "
            "when loading the deal with OCMO_NO_MAX_CF_VECTSIZE, set it to at least 360 or increase it by at least "
            "60");
  x.c->cmo_max_cf_vectsize = 360;
  EXPECT_EQ(kw(""), "");
  // Without an override the deal's limit of bought terms is checked instead.
  x.c->cmo_override_max_cf_vectsize = -9988;
  x.c->cmo_buy_collat_max_remterm = 340;
  x.checking_level(1);
  EXPECT_EQ(kw(""),
            "For deal DEAL1 TBA loan L1 remaining term (348) exceeds ocmo_buy_collat_max_remterm default initial "
            "setting before calling ocmo_cashflows (340)");
  x.c->cmo_parsing_tba_loan_collatper = 0;
}

TEST_F(Done, LoanModelChecks) {
  x.checking_level(1);
  ASSERT_EQ(kw("ARM DUMMY 2 1 12 1 12 NO_CAPFLRS 0", 2), "");
  pip->pi_amort_type = 4;
  EXPECT_EQ(kw(""), "For deal DEAL1 ARM loan L1: AMORT MINPMT requires ARM with MINPMT_PCT ");
  x.checking_level(0);
  EXPECT_EQ(kw(""), "");

  Pool p(x.c, "L2");
  live(p.p);
  ASSERT_EQ(kw("ADDRESS \"1 Main St\"", 1, &p.p), "");
  EXPECT_STREQ(p.p->pi_loanattrp->loanattr_address, "1 Main St");

  // A yield-maintenance period without its formula.
  Pool q(x.c, "L3");
  live(q.p);
  auto *ym = static_cast<YIELDMAINT *>(orvelsys_sizemalloc_exact(sizeof(YIELDMAINT), &x.c->cmo_orvelsys, nullptr));
  ym->ym_nflags = 2;
  ym->ym_vflags = static_cast<int *>(orvelsys_sizemalloc_exact(3 * sizeof(int), &x.c->cmo_orvelsys, nullptr));
  ym->ym_vflags[2] = 8;
  q.p->pi_ymp = ym;
  EXPECT_EQ(kw("", 1, &q.p), "PREPAY_FLAG with YM  requires YM_FORMULA ");
}

TEST_F(Done, BusinessDaysBalloonsAndSemiMonthlyLoans) {
  x.checking_level(1);
  pip->pi_businessday_method = 1;  // FOLLOWING
  pip->pi_serv_businessday_method = 2;
  EXPECT_EQ(kw(""),
            "For deal DEAL1 loan L1 SERV businessday method(PRECEDING) should be NONE or the same as loan's DAYCOUNT "
            "businessday method(FOLLOWING)");
  x.let_errors_pass();
  pip->pi_serv_businessday_method = 2;
  ASSERT_EQ(kw(""), "");
  EXPECT_EQ(pip->pi_serv_businessday_method, 1);
  // NONE and the default are never compared.
  for (int m : {0, -1}) {
    pip->pi_serv_businessday_method = (signed char)m;
    x.passed.clear();
    ASSERT_EQ(kw(""), "");
    EXPECT_TRUE(x.passed.empty() || x.passed[0].find("SERV businessday") == std::string::npos);
  }

  Pool b(x.c, "L2");
  live(b.p);
  b.p->pi_balloon = 400;
  x.passed.clear();
  ASSERT_EQ(kw("", 1, &b.p), "");
  EXPECT_EQ(x.passed, std::vector<std::string>{"For pool: L2 BALLOON term > original term "});
  EXPECT_EQ(b.p->pi_balloon, 0);
  EXPECT_EQ(x.c->cmo_coll_has_matured_balloons, 1);
  EXPECT_EQ(x.c->cmo_coll_has_balloons, 0);

  Pool m(x.c, "L3");
  live(m.p);
  m.p->pi_origterm = m.p->pi_remterm = m.p->pi_bvremterm = 300;
  m.p->pi_balloon = 120;
  cm_malloc_piservp(x.c, m.p)->cmpiserv_min_origterm = 360;
  x.checking_level(10);
  x.passed.clear();
  ASSERT_EQ(kw("", 1, &m.p), "");
  EXPECT_EQ(x.passed, (std::vector<std::string>{"For pool: L3 MIN_ORIGTERM 360 > ORIGTERM 300",
                                                "For pool: L3 MIN_ORIGTERM 300 > BALLOON 120"}));
  EXPECT_EQ(m.p->pi_servp->cmpiserv_min_origterm, 120);
  EXPECT_EQ(x.c->cmo_coll_has_balloons, 1);

  x.c->cmo_trap_errdie_fcn = nullptr;  // fatal errors stop again
  Pool s(x.c, "L4");
  live(s.p);
  cm_malloc_piservp(x.c, s.p)->cmpiserv2_flags |= 0x800;
  s.p->pi_amort_type = 3;
  EXPECT_EQ(kw("", 1, &s.p), "For FREQ_SM loan (L4): AMORT type not allowed");
}

TEST(DefaultCategory, ByDealCategoryAndFirstAssetType) {
  Lex x;
  struct Case {
    int deal_category, asset_type;
    int want;  // -1: refused
  } cases[] = {
      {0, 0, 0}, {1, 0, 0},  {3, 0, 0},  {4, 0, 8},  {5, 0, 5},  {6, 0, 7},  {7, 0, 1},   {10, 0, 1},
      {2, 0, 1}, {2, 1, 4},  {2, 5, 4},  {2, 6, 3},  {2, 15, 3}, {2, 16, 3}, {2, 8, 6},   {2, 18, 6},
      {2, 10, 0}, {2, 19, 7}, {2, 20, 5}, {2, 9, 1}, {2, 30, 1}, {2, 31, -1}, {11, 0, -1},
  };
  int types[1];
  x.c->cmo_vasset_types = types;
  for (const Case &c : cases) {
    x.c->cmo_deal_category = (signed char)c.deal_category;
    types[0] = c.asset_type;
    int got = -1;
    const std::string msg = x.stops([&] { got = cm_assgn_default_pi_category(x.c); });
    if (c.want < 0)
      EXPECT_EQ(msg.rfind("CM_ASSIGN_DEFAULT_PI_CATEGORY: unknown ", 0), 0u) << c.deal_category << " " << c.asset_type;
    else
      EXPECT_EQ(got, c.want) << c.deal_category << " " << c.asset_type;
  }
  x.c->cmo_vasset_types = nullptr;
}

TEST(AddOnFee, AppliedAndUndone) {
  Lex x;
  POOL_INFO p{};
  p.pi_servfee = 0.25;
  p.pi_bvservfee = 0.25;
  p.pi_netcoupon = 6;
  cm_pars_adjust_pi_addonfee(x.c, &p, 0.125, 0);
  EXPECT_DOUBLE_EQ(p.pi_servfee, 0.375);
  EXPECT_DOUBLE_EQ(p.pi_bvservfee, 0.375);
  EXPECT_DOUBLE_EQ(p.pi_netcoupon, 5.875);
  cm_pars_adjust_pi_addonfee(x.c, &p, 0.125, 1);
  EXPECT_DOUBLE_EQ(p.pi_servfee, 0.25);
  EXPECT_DOUBLE_EQ(p.pi_netcoupon, 6);
  // Unset rates without formulas become 0 first.
  p.pi_servfee = p.pi_netcoupon = -1e20;
  cm_pars_adjust_pi_addonfee(x.c, &p, 0.5, 0);
  EXPECT_EQ(p.pi_servfee, 0.5);
  EXPECT_EQ(p.pi_netcoupon, -0.5);
}

TEST(CollateralAge, MonthsFromTheIssueUpdate) {
  Lex x;
  x.c->cmo_issue_cdu_date = 20230115;
  x.c->cmo_latest_cdu_date = 20230725;
  x.c->cmo_parsing_what = 2;
  EXPECT_EQ(cm_collat_deal_age(x.c), 6);
  x.c->cmo_parsing_what = 1;
  EXPECT_EQ(cm_collat_deal_age(x.c), 0);
}

}  // namespace

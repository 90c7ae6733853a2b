// The keyword tail of collateral lines: the dispatcher's lookup, its context
// checks and what each keyword writes into the record.
#include <cstring>
#include <string>

#include "lex_fixture.h"
#include "parser/cmopars_collat.h"

using lextest::Lex;

namespace {

struct Pool {
  CMO *c;
  POOL_INFO *p;
  explicit Pool(CMO *cmop) : c(cmop) {
    if (!c->cmo_vgroupp || !c->cmo_vgroupp[0])
      cm_setup_group(c, 0);
    p = static_cast<POOL_INFO *>(orvelsys_sizemalloc_exact(sizeof(POOL_INFO), &c->cmo_orvelsys, nullptr));
    p->pi_internalp = CMO_PI_INTERNAL_DUMMY_NOT_SETUP;
    strcpy(p->pi_pnum, "L1");
  }
  ~Pool() { cm_free_pip(c, p); }
  Pool(const Pool &) = delete;
  Pool &operator=(const Pool &) = delete;
};

struct Tail : ::testing::Test {
  Lex x;
  Pool pool{x.c};
  POOL_INFO *pip = pool.p;
  // Reads text as a keyword tail; gives the message that stopped it, or "".
  std::string kw(const char *text, int last_call = 1, const int *allow = nullptr, int collat_id = 'M') {
    x.set(text);
    int xprefund = 2;
    return x.stops([&] {
      cm_pars_pool_keywords(x.c, &pip, 1, 1, nullptr, collat_id, const_cast<int *>(allow), nullptr, nullptr, &xprefund,
                            last_call);
    });
  }
};

TEST_F(Tail, WhereTheTailEnds) {
  EXPECT_EQ(kw("IO ! PO"), "");
  EXPECT_EQ(pip->pi_pctprincipal, 0);
  EXPECT_EQ(pip->pi_pctinterest, 0);  // the comment is not read

  // last_call 0 stops at the first word that is no keyword, also behind
  // UNMODIFIED, which stays consumed.
  EXPECT_EQ(kw("PO 357:3 360", 0), "");
  EXPECT_EQ(x.rest(), "357:3 360");
  EXPECT_EQ(kw("UNMODIFIED 357", 0), "");
  EXPECT_EQ(x.rest(), "357");

  // Whole words only.
  EXPECT_EQ(kw("GROUP2"), "Not a valid keyword: \"GROUP2\" for loan L1");
  EXPECT_EQ(kw("GROUP2", 0), "");
  EXPECT_EQ(x.rest(), "GROUP2");
}

TEST_F(Tail, WordsOnlyTheFullTailKnows) {
  struct Case {
    const char *text;
    int last_call;
    const char *msg;
  } cases[] = {
      {"XRS_A", 2, "Not a valid keyword: \"XRS_A\" for loan L1"},
      {"FULL_A", 2, "Not a valid keyword: \"FULL_A\" for loan L1"},
      {"PT SF", 2, "Not a valid keyword: \"PT\" for loan L1"},
      {"XRS_A", 1, "not yet supported: collateral keyword XRS_"},
      {"FULL_AB", 1, "FULL_ expects single char prefix letter between A to Z"},
      {"FULL_a", 1, "FULL_ expects a prefix letter between A to Z"},
      {"BALLOON 120", 1, "not yet supported: collateral keyword BALLOON"},
      {"UNMODIFIED GROUP 1", 1, "For deal DEAL1 loan L1 keyword \"GROUP\" is not allowed "},
  };
  for (const Case &k : cases)
    EXPECT_EQ(kw(k.text, k.last_call), k.msg) << k.text;
  EXPECT_EQ(kw("PT SF"), "");  // a loan attribute
  ASSERT_NE(pip->pi_loanattrp, nullptr);
  EXPECT_STREQ(pip->pi_loanattrp->loanattr_property, "SF");
  EXPECT_EQ(kw("FULL_Q"), "");
  EXPECT_EQ(pip->pi_explodable, 1);
  EXPECT_EQ(pip->pi_type[19], 'Q');
  EXPECT_EQ(kw("MEGA"), "");
  EXPECT_EQ(pip->pi_type[19], 0);
}

TEST_F(Tail, CallersAndSemiMonthlyLoansLimitTheKeywords) {
  static const int pay_day_only[] = {64, -1};
  x.checking_level(10);
  EXPECT_EQ(kw("GROUP 0", 0, pay_day_only), "For deal DEAL1 loan L1 keyword \"GROUP\" is not allowed ");
  x.checking_level(0);
  EXPECT_EQ(kw("GROUP 0", 0, pay_day_only), "");  // below level 10 any keyword
  // FREQ_SM only where the caller allows it, and then only its list.
  EXPECT_EQ(kw("FREQ_SM"), "For deal DEAL1 loan L1 keyword \"FREQ_SM\" is not allowed ");
  EXPECT_EQ(kw("FREQ_SM", 0, allowed_collat_keywords_before_remterm_list), "");
  ASSERT_NE(pip->pi_servp, nullptr);
  EXPECT_EQ(kw("GROUP 0 DAYCOUNT ACTUAL360"), "For deal DEAL1 loan L1 keyword \"DAYCOUNT\" is not allowed ");
}

TEST_F(Tail, PayDayCategoryAndAccrualDays) {
  x.let_errors_pass();
  x.checking_level(1);
  ASSERT_EQ(kw("PAY_DAY 15 CASH_DAY 20 PAY_DAY 20 INT_RESET_DAY -3"), "");
  EXPECT_EQ(x.passed, std::vector<std::string>{"For deal DEAL1 loan L1 PAY_DAY set twice "});
  EXPECT_EQ(pip->pi_loanattrp->loanattr_pay_dd, 20);
  EXPECT_EQ(pip->pi_loanattrp->loanattr_cash_dd, 20);
  EXPECT_EQ(pip->pi_loanattrp->loanattr_int_reset_dd, 0);

  x.passed.clear();
  pip->pi_category = 9;  // CASH, from the agency
  ASSERT_EQ(kw("CATEGORY REMIC"), "");
  EXPECT_EQ(x.passed, std::vector<std::string>{"conflicting Asset Category"});
  EXPECT_EQ(pip->pi_category, 2);

  ASSERT_EQ(kw("FIRST_ACCRUAL_DAYS 0"), "");
  EXPECT_EQ(pip->pi_loanattrp->loanattr_v_accrue_days[0], 1);
  EXPECT_EQ(pip->pi_loanattrp->loanattr_v_accrue_days[1], 1e-20);
  ASSERT_EQ(kw("FIRST_ACCRUAL_DAYS DEAL 12.5"), "");
  EXPECT_EQ(pip->pi_loanattrp->loanattr_v_accrue_days[0], 2);
  EXPECT_EQ(pip->pi_loanattrp->loanattr_v_accrue_days[1], 12.5);
}

TEST_F(Tail, GenericInstrumentPayDayGivesTheDelay) {
  char generic[] = "GENERIC";
  x.c->cmo_generic_instr_string = generic;
  EXPECT_EQ(kw("PAY_DAY 45"), "");
  EXPECT_EQ(pip->pi_loanattrp->loanattr_pay_dd, 15);
  EXPECT_EQ(pip->pi_std_delay, 44);
  EXPECT_EQ(kw("PAY_DAY 30"), "");
  EXPECT_EQ(pip->pi_loanattrp->loanattr_pay_dd, 30);
  // A delay that the record's byte cannot hold is refused, not wrapped.
  EXPECT_EQ(kw("PAY_DAY 201"), "For deal DEAL1 loan L1 PAY_DAY delay 200 out of range (0 to 127)");
  EXPECT_EQ(pip->pi_std_delay, 29);
  x.c->cmo_generic_instr_string = nullptr;
}

TEST_F(Tail, DelaysThatDoNotFitAreRefused) {
  EXPECT_EQ(kw("STD_DELAY 30"), "");
  EXPECT_EQ(pip->pi_std_delay, 30);
  EXPECT_EQ(kw("STD_DELAY 200"), "For deal DEAL1 loan L1 STD_DELAY 200 out of range (-128 to 127)");
  EXPECT_EQ(pip->pi_std_delay, 30);
  EXPECT_EQ(kw("PAY_DAY 1 CASH_DAY 200"), "For deal DEAL1 loan L1 CASH_DAY 200 out of range (-128 to 127)");
}

TEST_F(Tail, FrequencyAndDayCount) {
  // Read without the record's completion, which gives the rule its centre.
  ASSERT_EQ(kw("FREQ QUARTERLY DAYCOUNT ACTUAL360 FOLLOWING", 2), "");
  ASSERT_NE(pip->pi_servp, nullptr);
  EXPECT_EQ(pip->pi_servp->cmpiserv_loan_freq, 4);
  EXPECT_EQ(pip->pi_servp->cmpiserv_freqmos, 3);
  EXPECT_EQ(pip->pi_daycount_method, 1);
  ASSERT_NE(pip->pi_servp->cmpiserv_daycountp, nullptr);
  ASSERT_NE(pip->pi_servp->cmpiserv_businessdayp, nullptr);
  EXPECT_NE(pip->pi_businessday_method, 0);
  EXPECT_TRUE(pip->pi_servp->cmpiserv_flags & 0x4);
  x.checking_level(10);
  EXPECT_EQ(kw("DAYCOUNT ACTUAL365"), "For deal DEAL1 loan L1 DAYCOUNT set twice ");
}

TEST_F(Tail, GroupsLtvAndDescriptiveWords) {
  ASSERT_EQ(kw("GROUP 0 LTV 80 65 NO_CHECK MSA 1234 PREPAY_GROUP 7 XLINK 12 TRUE XEND"), "");
  EXPECT_EQ(pip->pi_groupno, 0);
  EXPECT_TRUE(x.c->cmo_vgroupp[0]->group_is_ground_group & 1);
  EXPECT_EQ(pip->pi_orig_ltv, 80.0f);
  EXPECT_EQ(pip->pi_ltv, 65.0f);
  EXPECT_EQ(pip->pi_loanattrp->loanattr_xlinkno, 12);
  EXPECT_EQ(pip->pi_gtpm_rise, 0);  // the marker only on re-REMIC and explodable records
  ASSERT_EQ(kw("NO_CHECK", 1, nullptr, 'C'), "");
  EXPECT_EQ(pip->pi_gtpm_rise, 1.234567e-14);
  EXPECT_EQ(kw("MSA 12345"), " Invalid loan MSA \"1234...\" identifier is too long (max length=4)");
}

}  // namespace

namespace {

// ---- adjustable-rate stages ----

TEST_F(Tail, StagesChainFromTheLoanOrItsInternalRecord) {
  // As read, before the completion derives the synchronised resets.
  ASSERT_EQ(kw("ARM DUMMY 2.5 1 12 1 12 5 1:1 0 0 0 NEXTARM 24 DUMMY 2.5 SYNC_PAYDATE SYNC_INT NO_CAPFLRS 0 "
               "NEXTSTAGE 36 ARM DUMMY; 3 1 6 1 6 NO_CAPFLRS 0",
               2),
            "");
  ARM_INFO *a = pip->pi_armp;
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->armi_next, nullptr);
  ASSERT_NE(a->armi_next->armi_next, nullptr);
  EXPECT_EQ(a->armi_next->armi_next->armi_next, nullptr);
  EXPECT_EQ(a->armi_index, -999);
  EXPECT_EQ(a->armi_netmargin, 2.5);
  EXPECT_EQ(a->armi_resetper, 12);
  EXPECT_EQ(a->armi_caplife, 5);
  EXPECT_EQ(a->armi_capresetper, 1);
  EXPECT_EQ(a->armi_flrresetper, 1);
  EXPECT_EQ(a->armi_stage_start_mo, 1);
  const ARM_INFO *b = a->armi_next;
  EXPECT_EQ(b->armi_stage_start_mo, 24);
  for (int v : {b->armi_ntillreset, b->armi_resetper, b->armi_paym_ntillreset, b->armi_paym_resetper})
    EXPECT_EQ(v, -998);
  EXPECT_EQ(b->armi_caplife, 99999);
  EXPECT_EQ(a->armi_next->armi_next->armi_stage_start_mo, 36);
  EXPECT_EQ(a->armi_next->armi_next->armi_netmargin, 3);
  EXPECT_TRUE(x.c->cmo_coll_has_arm);
}

TEST_F(Tail, StageWithoutArmOnAFixedRateLoan) {
  ASSERT_EQ(kw("NEXTSTAGE 24 GROUP 0"), "");
  EXPECT_EQ(pip->pi_armp, nullptr);
  const auto *in = reinterpret_cast<const PI_INTERNAL *>(pip->pi_internalp);
  ASSERT_NE(pip->pi_internalp, CMO_PI_INTERNAL_DUMMY_NOT_SETUP);
  ASSERT_NE(in->piinternal_stagesp, nullptr);
  EXPECT_EQ(in->piinternal_stagesp->armi_stage_start_mo, 24);
  EXPECT_TRUE(pip->pi_servp->cmpiserv_flags & 0x1000);
  // The stage's terms: only the after-stage list.
  x.checking_level(10);
  EXPECT_EQ(kw("NEXTSTAGE 36 IO"), "For deal DEAL1 loan L1 keyword \"IO\" is not allowed after NEXTSTAGE");
}

TEST_F(Tail, AFreshStageRecord) {
  ARM_INFO a{};
  cm_init_armp(&a);
  EXPECT_EQ(a.armi_rounding_method, -1);
  EXPECT_EQ(a.armi_amort_type, 99);
  EXPECT_EQ(a.armi_minpmt_pct, 100.0);
  EXPECT_STREQ(a.armi_index_subname, "NONAME");
  EXPECT_EQ(a.armi_index, 0);
  EXPECT_EQ(a.armi_netmargin, 0);
}

TEST_F(Tail, StageErrors) {
  struct Case {
    const char *text;
    int collat_id;
    const char *msg;
  } cases[] = {
      {"ARM DUMMY 2.5 1 12 1 12 NO_CAPFLRS 0 NEXTARM 24 DUMMY 2 1 6 1 6 NO_CAPFLRS 0 "
       "NEXTARM 24 DUMMY 2 1 6 1 6 NO_CAPFLRS 0",
       'M', "For deal DEAL1 loan L1 NEXTSTAGE or NEXTARM start month (24) is not increasing (previous=24)"},
      {"CONV", 'M', "For deal DEAL1 loan L1 keyword CONV only allowed after ARM"},
      {"GROSS_MARGIN 2", 'M', "For deal DEAL1 loan L1 keyword GROSS_MARGIN only allowed after ARM"},
      {"NEXTARM 24 DUMMY 2 1 6 1 6 NO_CAPFLRS 0", 'M',
       "For deal DEAL1 loan L1 NEXTARM or NEXTSTAGE with ARM could be used only for ARM or STEPUP loan "},
      {"ARM LIBOR1M 2 1 6 1 6 NO_CAPFLRS 0", 'M', "not yet supported: ARM indices"},
      {"ARM DUMMY 2 1 6 1 6 NO_CAPFLRS 0 NEXT_AMORT NONE", 'M',
       "For deal DEAL1 loan L1 NEXT_AMORT could be used only for NEXTSTAGE with ARM or NEXTARM "},
      {"ARM DUMMY 2 1 6 1 6 NO_CAPFLRS 0 SUBPOOL 0 6.5 0.25", 'M', "ARM subpool frac must be > 0."},
  };
  for (const Case &k : cases) {
    Pool fresh(x.c);
    pip = fresh.p;
    EXPECT_EQ(kw(k.text, 1, nullptr, k.collat_id), k.msg) << k.text;
    pip = pool.p;
  }
  // Reset periods are whole months: a value no int holds is refused, not cast.
  for (const char *text : {"ARM DUMMY 2 1 1E30 1 6 NO_CAPFLRS 0", "ARM DUMMY 2 1 -3E9 1 6 NO_CAPFLRS 0",
                           "ARM DUMMY 2 1 (1E30) 1 6 NO_CAPFLRS 0", "ARM DUMMY 2 1 12 1 1E30 NO_CAPFLRS 0"}) {
    Pool fresh(x.c);
    pip = fresh.p;
    EXPECT_NE(kw(text).find("Expecting an integer"), std::string::npos) << text;
    pip = pool.p;
  }
  {
    Pool fresh(x.c);
    pip = fresh.p;
    ASSERT_EQ(kw("ARM DUMMY 2 1 2147483647.9 1 6 NO_CAPFLRS 0"), "");
    EXPECT_EQ(pip->pi_armp->armi_resetper, 2147483647);
    pip = pool.p;
  }
  // An update line may give ARM terms without ARM (read here without the
  // completion, which wants the U line's other terms).
  ASSERT_EQ(kw("CONV GROSS_MARGIN 2.25", 2, nullptr, 'U'), "");
  ASSERT_NE(pip->pi_armp, nullptr);
  EXPECT_EQ(pip->pi_armp->armi_convertable, 1);
  EXPECT_EQ(pip->pi_armp->armi_netmargin, 2.25);
  EXPECT_EQ(pip->pi_armp->armi_resetper, -999);
}

TEST_F(Tail, TermKeywordsOfTheCurrentStage) {
  x.let_errors_pass();
  x.checking_level(20);
  ASSERT_EQ(kw("ARM DUMMY 2 1 6 1 6 NO_CAPFLRS 0 INIT_RESETPER 6 INIT_RESETPER 6 INIT_RESETPER 12 INDEXVAL 4.5 4.25 "
               "INIT_PERCAP 2:1 ROUNDING (INDEX, CEIL, 0.125) ROUNDING (GROSSRATE, ROUND, 0.125) MAX_NEGAM 125 "
               "NEGAM_LIMIT_ACTION IO LOOKBACK 45 CSA 1.5"),
            "");
  // NO_CAPFLRS and the grammar's lookback gave values that the keywords change.
  const std::string tail = " set too late or twice. If referred in the preceding formula, use INIT there";
  EXPECT_EQ(x.passed,
            (std::vector<std::string>{"INIT_RESETPER" + tail, "ARM MAX NEGAM" + tail, "ARM LOOKBACK" + tail}));
  const ARM_INFO *a = pip->pi_armp;
  EXPECT_EQ(a->armi_init_resetper, 12);
  EXPECT_EQ(a->armi_indexval, 4.5);
  EXPECT_EQ(a->armi_prev_indexval, 4.25);
  EXPECT_EQ(a->armi_init_percap, 2);
  EXPECT_EQ(a->armi_init_perflr, 1);
  EXPECT_EQ(a->armi_rounding_method, 4);
  ASSERT_NE(a->armi_roundp, nullptr);
  EXPECT_EQ(a->armi_roundp->armr_target, 1);
  ASSERT_NE(a->armi_roundp->armr_next, nullptr);
  EXPECT_EQ(a->armi_roundp->armr_next->armr_method, 3);
  EXPECT_EQ(a->armi_max_negam, 125);
  EXPECT_EQ(a->armi_negam_limit_action, 1);
  EXPECT_EQ(a->armi_lookback, 45);
  EXPECT_EQ(x.c->cmo_max_pools_armi_lookback, 45);
  EXPECT_EQ(pip->pi_servp->cmpiserv_arm_csa, 1.5);
  x.passed.clear();
  x.checking_level(1);
  ASSERT_EQ(kw("MAX_NEGAM 50"), "");
  // Changed again, below the set-once level; then not a percentage.
  EXPECT_EQ(x.passed, std::vector<std::string>{
                          "For deal DEAL1 loan L1 ARM's max negam (50.00000) should be a percentage >= 100."});
}

TEST_F(Tail, DayCountOfAStageKeepsTheLoans) {
  ASSERT_EQ(kw("DAYCOUNT ACTUAL365 ARM DUMMY 2 1 6 1 6 NO_CAPFLRS 0 NEXTSTAGE 24 ARM DUMMY 2 1 6 1 6 NO_CAPFLRS 0 "
               "DAYCOUNT ACTUAL360"),
            "");
  const ARM_INFO *stage = pip->pi_armp->armi_next;
  ASSERT_NE(stage, nullptr);
  ASSERT_NE(stage->armi_piservp, nullptr);
  ASSERT_NE(stage->armi_piservp->cmpiserv_daycountp, nullptr);
  EXPECT_EQ(stage->armi_piservp->cmpiserv_daycountp->dc_method, 1);  // ACTUAL360
  EXPECT_EQ(pip->pi_servp->cmpiserv_daycountp->dc_method, 2);        // ACTUAL365
  EXPECT_TRUE(pip->pi_servp->cmpiserv_flags & 0x8000);
  EXPECT_EQ(pip->pi_daycount_method, 2);
}

TEST(ArmSync, ResetMovesToTheFirstOnOrAfterTheNextPay) {
  Lex x;
  Pool pool(x.c);
  CMO_PISERV_INFO *s = cm_malloc_piservp(x.c, pool.p);
  s->cmpiserv_nmon_till_nextpay = 3;
  EXPECT_EQ(cm_adjust_arm_sync_paydate_tillreset(x.c, pool.p, s, 1, 6, 1), 7);
  EXPECT_EQ(cm_adjust_arm_sync_paydate_tillreset(x.c, pool.p, s, 5, 6, 1), 5);
  EXPECT_EQ(cm_adjust_arm_sync_paydate_tillreset(x.c, pool.p, nullptr, 1, 6, 1), 1);
}

TEST(AmortType, WordsAndTheirArguments) {
  Lex x;
  double param = 0;
  LOAN_AMORT_INFO am{};
  struct Case {
    const char *text;
    int type;
    const char *rest;
  } cases[] = {{"LEVEL_PMT X", 0, "X"}, {"NONE X", 2, " X"}, {"REGULAR (FREQ Q) X", 0, " X"}, {"BOGUS", -1, "BOGUS"}};
  for (const Case &k : cases) {
    x.set(k.text);
    int t = 0;
    ASSERT_EQ(x.stops([&] { t = cm_pars_amort_type(x.c, 0, &am, nullptr); }), "") << k.text;
    EXPECT_EQ(t, k.type) << k.text;
    EXPECT_EQ(x.rest(), k.rest) << k.text;
  }
  EXPECT_EQ(am.aminf_amort_freqmon, 3);
  x.set("CONSTANT_PMT (1000 NO_NEGAM CUR_REMTERM 120)");
  ASSERT_EQ(x.stops([&] { cm_pars_amort_type(x.c, 1, &am, &param); }), "");
  EXPECT_EQ(am.aminf_constant_pmt, 1000);
  EXPECT_EQ(am.aminf_disallow_negam, 1);
  EXPECT_EQ(am.aminf_expected_remterm, 120);
  EXPECT_DOUBLE_EQ(param, 1000.0 / 10000 + 60100);
  x.set("PCT_PER_ANNUM 5");
  EXPECT_EQ(x.stops([&] { cm_pars_amort_type(x.c, 1, nullptr, nullptr); }), "amort type PCT_PER_ANNUM not allowed");
  x.set("CONSTANT_PMT 100000000");
  EXPECT_EQ(x.stops([&] { cm_pars_amort_type(x.c, 1, nullptr, nullptr); }),
            "Maximum CONSTANT_PMT value must be less than 100,000,000 ");
}

// ---- the pool's payment schedule ----

TEST(PoolSchedule, FrequencyAndNextPay) {
  Lex x;
  Pool pool(x.c);
  POOL_INFO *pip = pool.p;
  EXPECT_EQ(cm_pi_freqmos(x.c, pip, nullptr), 1);  // makes the record
  ASSERT_NE(pip->pi_servp, nullptr);
  Pool q(x.c);
  CMO_PISERV_INFO *s = cm_malloc_piservp(x.c, q.p);
  s->cmpiserv_loan_freq = 4;
  for (auto [rem, next] : {std::pair{7, 1}, {9, 3}, {8, 2}}) {
    q.p->pi_remterm = rem;
    EXPECT_EQ(cm_pi_nextpay(x.c, q.p, nullptr), next) << rem;
  }
  EXPECT_EQ(s->cmpiserv_freqmos, 3);
  EXPECT_GE(x.c->cmo_max_pools_freqmos, 3);
  s->cmpiserv_loan_freq = 2;
  EXPECT_EQ(x.stops([&] { cm_pi_freqmos(x.c, q.p, nullptr); }), "FREQ too late");
}

TEST(PoolSchedule, StageInForceAndVariableFrequency) {
  Lex x;
  Pool pool(x.c);
  POOL_INFO *pip = pool.p;
  x.set("NEXTSTAGE 24 FREQ QUARTERLY");
  int xp = 2;
  ASSERT_EQ(x.stops([&] { cm_pars_pool_keywords(x.c, &pip, 1, 1, nullptr, 'M', nullptr, nullptr, nullptr, &xp, 1); }),
            "");
  const ARM_INFO *stage = reinterpret_cast<const PI_INTERNAL *>(pip->pi_internalp)->piinternal_stagesp;
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(cmo_current_pi_stage_cmpiservp(x.c, pip, 12), pip->pi_servp);
  EXPECT_EQ(cmo_current_pi_stage_cmpiservp(x.c, pip, 24), stage->armi_piservp);
  EXPECT_EQ(cmo_loan_has_var_freq(x.c, pip), stage->armi_piservp ? 1 : 0);
}

TEST(PoolSchedule, NextPayAlignsTheTerms) {
  Lex x;
  Pool pool(x.c);
  POOL_INFO *pip = pool.p;
  cm_malloc_piservp(x.c, pip)->cmpiserv_loan_freq = 4;
  pip->pi_remterm = pip->pi_bvremterm = 10;
  pip->pi_origterm = 20;
  pip->pi_wala = 10;
  pip->pi_balloon = -999;
  ASSERT_EQ(x.stops([&] { cm_process_parsed_next_paydate(x.c, pip, 2, 0, 0); }), "");
  EXPECT_EQ(pip->pi_remterm, 11);
  EXPECT_EQ(pip->pi_bvremterm, 11);
  EXPECT_EQ(pip->pi_origterm, 21);
  EXPECT_EQ(pip->pi_balloon, 20);
  EXPECT_EQ(pip->pi_balloon_sched, 5);
  x.checking_level(12);
  EXPECT_EQ(x.stops([&] { cm_process_parsed_next_paydate(x.c, pip, 7, 0, 0); }),
            "NEXT_PAYDATE must be between 1 and 6. If this is the actual next payment date you may be able to use "
            "FIRST_PAYDATE");
  x.checking_level(0);
  ASSERT_EQ(x.stops([&] { cm_process_parsed_next_paydate(x.c, pip, 7, 0, 1); }), "");
  EXPECT_EQ(pip->pi_servp->cmpiserv_nmon_till_1stpay, 7);
}

// ---- deferrals, residual values, forbearance ----

TEST_F(Tail, DeferralsAndResidualValues) {
  ASSERT_EQ(
      kw("DEFERINT (CURAMT ROLL_FROM_ISSUE COMPOUND TRUE COMPOUND POST_SACTERM_TRUE SACTERM FULL REPAY WPDI "
         "CAPTERM 3 12) DEFERPRN (CURAMT 500 REPAY AT_MATURITY) RESIDUAL (CURBAL ROLL_FROM_PMT PMT_AT_REMTERM 0)"),
      "");
  const MB_DEFERINT *d = pip->pi_servp->cmpiserv_deferintp;
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->mbdeferint_type, 2);
  EXPECT_EQ(d->mbdeferint_accum, -1);
  EXPECT_EQ(d->mbdeferint_compound, 2);
  EXPECT_EQ(d->mbdeferint_sacterm, 9999);
  EXPECT_EQ(d->mbdeferint_repay, 4);
  EXPECT_EQ(d->mbdeferint_nmon_till_cap, 3);
  EXPECT_EQ(d->mbdeferint_cap_period, 12);
  EXPECT_EQ(pip->pi_servp->cmpiserv_deferprnp->mbdeferprn_accum, 500);
  const CMO_PIRESID_INFO *r = pip->pi_servp->cmpiserv_resid_info;
  EXPECT_EQ(r->cmpiresid_startbal, 1e-20);
  EXPECT_EQ(r->cmpiresid_pmt_at_remterm, -1e-20);
  // A second DEFERINT keeps what it does not repeat, but not the compounding.
  ASSERT_EQ(kw("DEFERINT (SACBAL 10)"), "");
  EXPECT_EQ(d->mbdeferint_sacterm, 9999);
  EXPECT_EQ(d->mbdeferint_compound, -1);

  struct Case {
    const char *text, *msg;
  } cases[] = {
      {"DEFERINT (CAPTERM 0 12)", "DEFERINT CAPTERM must be positive (0 12)"},
      {"DEFERINT (CAPTERM 3 -1)", "DEFERINT CAPTERM must be positive (3 -1)"},
      {"DEFERINT (CURAMT (-5))", "DEFERINT CURAMT can't be negative (-5.00)"},
      {"RESIDUAL (PMT_AT_REMTERM 5 PMT_SCHED #X)", "can't have both PMT_AT_REMTERM and PMT_SCHED"},
  };
  for (const Case &k : cases)
    EXPECT_EQ(kw(k.text), k.msg) << k.text;
}

TEST_F(Tail, Forbearance) {
  EXPECT_EQ(kw("FORBEARANCE_AMOUNT 1000"), "deal without loss can't have FORBEARANCE_AMOUNT");
  x.c->cmo_deal_with_losses = 1;
  pip->pi_origbal = 100;
  pip->pi_factors[0] = 1;
  ASSERT_EQ(kw("FORBEARANCE_AMOUNT 60"), "");
  CMO_PISERV_INFO *s = pip->pi_servp;
  EXPECT_EQ(x.c->cmo_settings_treat_forbearance_as, 2);
  EXPECT_EQ(s->cmpiserv_vforb_accums[2], 60);
  EXPECT_EQ(s->cmpiserv_vforb_accums[0], 60);
  EXPECT_EQ(s->cmpiserv_forb_method, 0);
  EXPECT_EQ(kw("FORBEARANCE_AMOUNT 10 AS_LOSS 20 AS_NONPBAL"),
            "must have explicit ADDL_FORBEARANCE_METHOD AS_LOSS|AS_NONPBAL");
  s->cmpiserv_forb_method = 0;
  ASSERT_EQ(kw("FORBEARANCE_AMOUNT 10 AS_LOSS 200.004 AS_NONPBAL ADDL_FORBEARANCE_METHOD AS_LOSS"), "");
  EXPECT_EQ(s->cmpiserv_forb_method, 1);
  EXPECT_EQ(s->cmpiserv_vforb_accums[1], 10);
  EXPECT_EQ(s->cmpiserv_vforb_accums[2], 100);  // capped at the balance
  EXPECT_EQ(kw("FORBEARANCE_AMOUNT 10 AS_LOSS 5"), "asset L1 has FORBEARANCE_AMOUNT, but missing AS_LOSS|AS_NONPBAL");
}

}  // namespace

namespace {

TEST_F(Tail, UnmodifiedTermsGoToTheCopy) {
  EXPECT_EQ(cm_get_unmodified_pip(x.c, pip, 0), nullptr);
  EXPECT_EQ(pip->pi_servp, nullptr);  // nothing made
  EXPECT_EQ(kw("UNMODIFIED WAC 5"), "not yet supported: collateral keyword WAC");
  POOL_INFO *u = cm_get_unmodified_pip(x.c, pip, 0);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->pi_remterm, -999);
  EXPECT_EQ(u->pi_netcoupon, -1e20);
  EXPECT_EQ(cm_get_unmodified_pip(x.c, pip, 1), u);
}

TEST_F(Tail, PoolsJoinTheirGroup) {
  CMO__GROUP *g = x.c->cmo_vgroupp[0];
  x.c->cmo_parsing_reinv_collat = 1;
  EXPECT_EQ(cmo_update_group_from_pip(x.c, pip), g);
  EXPECT_EQ(g->group_orig_npools, 0);
  EXPECT_FALSE(g->group_is_ground_group & 1);
  x.c->cmo_parsing_reinv_collat = 0;
  x.c->cmo_dont_allow_more_groups = 2;
  EXPECT_EQ(x.stops([&] { cmo_update_group_from_pip(x.c, pip); }).rfind("Loan L1 with non-GROUND group (", 0), 0u);
  x.c->cmo_dont_allow_more_groups = 0;
  EXPECT_EQ(cmo_update_group_from_pip(x.c, pip), g);
  EXPECT_TRUE(g->group_is_ground_group & 1);
  EXPECT_EQ(g->group_orig_npools, 1);
}

}  // namespace

namespace {

// A generic-instrument deal: collateral tranche C pays through block 1 (found
// by its number), tranche A through block 2, which is no collateral's.
struct Generic {
  Lex x;
  Pool pool{x.c};
  POOL_INFO *pip = pool.p;
  PAYBLOCK *blk[2]{};
  TRANCHE *coll = nullptr, *bond = nullptr;
  char text[8] = "USER#1";
  Generic() {
    for (int i = 1; i >= 0; i--) {
      auto *b = static_cast<PAYBLOCK *>(orvelsys_sizemalloc_exact(sizeof(PAYBLOCK), &x.c->cmo_orvelsys, nullptr));
      b->pb_blockno = i + 1;
      b->pb_cdi_stages.pbs_paymos = 1;
      b->pb_cdi_stages.pbs_paydd = 25;
      b->pb_cdi_stages.pbs_coupon_explicit_index_lag = 2;
      b->pb_accrudate = 20240125;
      b->pb_delaydays = 24;
      b->pb_next = x.c->cmo_blocks;
      x.c->cmo_blocks = blk[i] = b;
      x.c->cmo_nblocks++;
    }
    bond = tranche("A", 0, 2);
    coll = tranche("C", 4, 1);
    x.c->cmo_bond_settle_date = 20240301;
    x.c->cmo_generic_instr_string = text;
    pip->pi_origbal = 1000000;
  }
  ~Generic() { x.c->cmo_generic_instr_string = nullptr; }
  Generic(const Generic &) = delete;
  Generic &operator=(const Generic &) = delete;
  std::string kw(const char *text, int last_call = 1) {
    x.set(text);
    int xprefund = 2;
    return x.stops(
        [&] { cm_pars_pool_keywords(x.c, &pip, 1, 1, nullptr, 'M', nullptr, nullptr, nullptr, &xprefund, last_call); });
  }
  TRANCHE *tranche(const char *name, char pseudo_type, int blockno) {
    auto *t = static_cast<TRANCHE *>(orvelsys_sizemalloc_exact(sizeof(TRANCHE), &x.c->cmo_orvelsys, nullptr));
    strcpy(t->t_name, name);
    t->t_pseudo_type = pseudo_type;
    t->t_binfop = static_cast<BLOCKPCT *>(orvelsys_sizemalloc_exact(sizeof(BLOCKPCT), &x.c->cmo_orvelsys, nullptr));
    t->t_binfop->bpct_blockno = blockno;
    t->t_next = x.c->cmo_tranches;
    x.c->cmo_tranches = t;
    x.c->cmo_ntranches++;
    return t;
  }
  // The loan's terms, read as a tail that does not complete the record.
  std::string terms(const char *text) { return kw(text, 2); }
  std::string reset(long issue, long next_pay, long maturity) {
    return x.stops([&] { cm_generic_instr_collat_tr_reset(x.c, pip, issue, next_pay, maturity); });
  }
};

struct GenericInstr : ::testing::Test, Generic {};

TEST(GenericInstrGrid, PayDatesOfANonMonthlyInstrumentLieAroundSettlement) {
  struct Case {
    const char *tail;
    long settle, issue, next_pay, maturity;
    long prev, next;
    int paydd, days;
  } cases[] = {
      // The walk back from maturity stops at the first date before settlement.
      {"FREQ QUARTERLY", 20240301, 20200115, 0, 20301115, 20240215, 20240515, 15, 16},
      {"FREQ QUARTERLY DAYCOUNT ACTUAL360", 20240301, 20200115, 0, 20301115, 20240215, 20240515, 15, 15},
      // A next pay date on or before settlement is not taken.
      {"FREQ QUARTERLY", 20240301, 20200115, 20240301, 20301115, 20240215, 20240515, 15, 16},
      // One period before the next pay date is before issue: accrual starts at issue.
      {"FREQ QUARTERLY", 20240301, 20240201, 20240415, 0, 20240201, 20240415, 15, 30},
      {"FREQ SEMIANNUAL", 20240301, 20200115, 20240415, 0, 20231015, 20240415, 15, 136},
      // Dates move to business days: Saturday 17 February counts as Monday
      // the 19th, on settlement, so the walk goes one period further.
      {"FREQ QUARTERLY DAYCOUNT ACTUAL360 FOLLOWING", 20240219, 20200117, 0, 20301117, 20231117, 20240219, 17, 94},
      {"FREQ QUARTERLY DAYCOUNT ACTUAL360 FOLLOWING", 20240301, 20200117, 0, 20301117, 20240219, 20240517, 17, 11},
      // The last date is never after maturity, the first never before issue.
      {"FREQ QUARTERLY", 20240301, 20240201, 0, 20240415, 20240201, 20240415, 15, 30},
      {"FREQ QUARTERLY DAYCOUNT ACTUAL360 FOLLOWING", 20240301, 20240201, 0, 20240413, 20240201, 20240413, 13, 29},
  };
  for (const Case &t : cases) {
    Generic g;
    ASSERT_EQ(g.terms(t.tail), "") << t.tail;
    g.x.c->cmo_bond_settle_date = t.settle;
    EXPECT_EQ(g.reset(t.issue, t.next_pay, t.maturity), "") << t.tail;
    const PAYBLOCK *b = g.blk[0];
    SCOPED_TRACE(std::string(t.tail) + " settle " + std::to_string(t.settle));
    EXPECT_EQ(b->pb_cdi_stages.pbs_paymos, 12 / g.pip->pi_servp->cmpiserv_loan_freq);
    EXPECT_EQ(b->pb_accrudate, t.prev);
    EXPECT_EQ(b->pb_prev_intpay_date, t.prev);
    EXPECT_EQ(b->pb_nxtpay, t.next);
    EXPECT_EQ(b->pb_cdi_stages.pbs_paydd, t.paydd);
    EXPECT_EQ(b->pb_ndays_accrue_int_1st, t.days);
    EXPECT_EQ(b->pb_has_var_freq, 1);
    EXPECT_EQ(g.x.c->cmo_deal_has_non_monthly_blk, 1);
    EXPECT_EQ(b->pb_accruedint_factor, 1.0);
    EXPECT_EQ(g.coll->t_accruedint_factor, 1.0);
    EXPECT_EQ(g.x.c->cmo_deal_origbal, 1000000);
    // The bond's block keeps its own terms.
    EXPECT_EQ(g.blk[1]->pb_nxtpay, 0);
    EXPECT_EQ(g.blk[1]->pb_cdi_stages.pbs_paymos, 1);
    EXPECT_EQ(g.blk[1]->pb_cdi_stages.pbs_businessdayp, nullptr);
  }
}

TEST_F(GenericInstr, DaysWithoutDatesFromTheLoansTerm) {
  // No date given: the grid ends at the accrual date plus the remaining
  // term, on the loan's pay day, and has no limits.
  ASSERT_EQ(terms("FREQ QUARTERLY PAY_DAY 10"), "");
  pip->pi_remterm = 24;  // 20260125, on the 10th
  EXPECT_EQ(reset(0, 0, 0), "");
  EXPECT_EQ(blk[0]->pb_accrudate, 20240110);
  EXPECT_EQ(blk[0]->pb_nxtpay, 20240410);
  EXPECT_EQ(blk[0]->pb_cdi_stages.pbs_paydd, 10);
}

TEST_F(GenericInstr, DaysFromTheIssueDate) {
  // Issue date only: the grid ends on the issue date's day of month.
  ASSERT_EQ(terms("FREQ SEMIANNUAL"), "");
  pip->pi_remterm = 60;  // 20290125, on the 5th
  EXPECT_EQ(reset(20190105, 0, 0), "");
  EXPECT_EQ(blk[0]->pb_accrudate, 20240105);
  EXPECT_EQ(blk[0]->pb_nxtpay, 20240705);
  EXPECT_EQ(blk[0]->pb_cdi_stages.pbs_paydd, 5);
}

TEST_F(GenericInstr, CouponMethodOneStepsMonthlyWithoutDelay) {
  ASSERT_EQ(terms("DAYCOUNT ACTUAL365 STD_DELAY 14"), "");
  pip->pi_servp->cmpiserv_daycountp->dc_coupon_method = 1;
  EXPECT_EQ(reset(20200115, 0, 20301115), "");
  EXPECT_EQ(pip->pi_std_delay, 0);
  EXPECT_EQ(blk[0]->pb_cdi_stages.pbs_paymos, 1);
  EXPECT_EQ(blk[0]->pb_has_var_freq, 0);
  EXPECT_EQ(blk[0]->pb_accrudate, 20240215);
  EXPECT_EQ(blk[0]->pb_nxtpay, 20240315);
  EXPECT_EQ(blk[0]->pb_init_daycount_method, 2);
  EXPECT_EQ(blk[0]->pb_ndays_accrue_int_1st, 15);
}

TEST_F(GenericInstr, AMonthlyInstrumentTakesPayDayDayCountAndDelay) {
  ASSERT_EQ(terms("DAYCOUNT ACTUAL360 PAY_DAY 20 STD_DELAY 30"), "");
  EXPECT_EQ(reset(0, 0, 0), "");
  const PAYBLOCK *b = blk[0];
  EXPECT_EQ(b->pb_cdi_stages.pbs_paydd, 20);
  EXPECT_EQ(b->pb_accrudate, 20240125);  // no dates move
  EXPECT_EQ(b->pb_nxtpay, 0);
  ASSERT_NE(b->pb_cdi_stages.pbs_intrate.ir_daycountp, nullptr);
  EXPECT_NE(b->pb_cdi_stages.pbs_intrate.ir_daycountp, pip->pi_servp->cmpiserv_daycountp);
  EXPECT_EQ(b->pb_cdi_stages.pbs_intrate.ir_daycountp->dc_method, 1);
  EXPECT_EQ(b->pb_init_daycount_method, 1);
  EXPECT_EQ(b->pb_max_paymos, 1);
  EXPECT_EQ(b->pb_cur_stagep, &b->pb_cdi_stages);
  EXPECT_EQ(b->pb_cdi_stages.pbs_coupon_explicit_index_lag, -999);
  EXPECT_EQ(b->pb_curcoupon_for_reporting_at_parsing, -1e20);
  EXPECT_EQ(b->pb_delaydays, 30);
  EXPECT_EQ(coll->t_delaydays, 30);
  EXPECT_EQ(bond->t_delaydays, 0);
  EXPECT_EQ(blk[1]->pb_cdi_stages.pbs_paydd, 25);
}

TEST(GenericInstrGrid, WithoutAPayDayTheFirstDateGivenNamesIt) {
  // Nothing changes the block's conventions, so they are not reset.
  Generic g;
  g.pip->pi_std_delay = 0;
  EXPECT_EQ(g.reset(20200107, 0, 20300111), "");
  EXPECT_EQ(g.blk[0]->pb_cdi_stages.pbs_paydd, 11);
  EXPECT_EQ(g.blk[0]->pb_cdi_stages.pbs_coupon_explicit_index_lag, 2);
  EXPECT_EQ(g.blk[0]->pb_delaydays, 24);
  EXPECT_EQ(g.coll->t_delaydays, 24);
}

TEST_F(GenericInstr, TheLoansBusinessDayRuleReachesTheBlock) {
  ASSERT_EQ(terms("DAYCOUNT ACTUAL360 FOLLOWING"), "");
  const BUSINESSDAY *hub = pip->pi_servp->cmpiserv_businessdayp;
  EXPECT_EQ(reset(0, 0, 0), "");
  const BUSINESSDAY *own = blk[0]->pb_cdi_stages.pbs_businessdayp;
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, hub);
  EXPECT_EQ(own->bd_method, hub->bd_method);
  // A block with a rule of its own keeps it and takes only the method.
  blk[0]->pb_cdi_stages.pbs_businessdayp->bd_method = 2;
  EXPECT_EQ(reset(0, 0, 0), "");
  EXPECT_EQ(blk[0]->pb_cdi_stages.pbs_businessdayp, own);
  EXPECT_EQ(own->bd_method, hub->bd_method);
}

TEST_F(GenericInstr, RefusedStagesAndBlocks) {
  ASSERT_EQ(terms("FREQ QUARTERLY"), "");
  pip->pi_servp->cmpiserv_flags |= 0x4000;
  EXPECT_EQ(reset(0, 0, 0), "For USER# instruments: variable FREQ set using NEXTSTAGE is not supported");
  pip->pi_servp->cmpiserv_flags ^= 0x4000 | 0x8000;
  EXPECT_EQ(reset(0, 0, 0), "For USER# instruments: variable DAYCOUNT set using NEXTSTAGE is not supported");
  EXPECT_EQ(blk[0]->pb_cdi_stages.pbs_paymos, 1);  // refused before any change
  pip->pi_servp->cmpiserv_flags &= ~0x8000u;
  coll->t_binfop->bpct_blockno = 3;
  EXPECT_EQ(reset(0, 0, 0).rfind("Bad block# 3", 0), 0u);
}

TEST_F(GenericInstr, TheTailOfTheLastCallResetsTheCollateral) {
  EXPECT_EQ(kw("PAY_DAY 20 STD_DELAY 7", 0), "");
  EXPECT_EQ(kw("PAY_DAY 20 STD_DELAY 7", 2), "");
  EXPECT_EQ(blk[0]->pb_cdi_stages.pbs_paydd, 25);  // the record is not completed
  EXPECT_EQ(kw("PAY_DAY 20 STD_DELAY 7"), "");
  EXPECT_EQ(blk[0]->pb_cdi_stages.pbs_paydd, 20);
  EXPECT_EQ(blk[0]->pb_delaydays, 7);
  EXPECT_EQ(coll->t_delaydays, 7);
  EXPECT_EQ(kw("FREQ QUARTERLY"), "");
}

TEST(GenericInstrGrid, OtherDealsKeepTheirCollateralBlocks) {
  Generic g;
  g.x.c->cmo_generic_instr_string = nullptr;
  EXPECT_EQ(g.kw("PAY_DAY 20"), "");
  EXPECT_EQ(g.blk[0]->pb_cdi_stages.pbs_paydd, 25);
}

}  // namespace

namespace {

TEST(BalloonLoan, WhatMakesALoanPayABalloon) {
  struct Case {
    const char *what;
    int sched, balloon, origterm, amort, noamort_mos;
    double io_amt;
    int extensions, want;
  } cases[] = {
      {"balloon before maturity", 0, 120, 360, 0, 0, 0, 0, 1},
      {"no-balloon schedule wins", 5, 120, 360, 2, 0, 100, 1, 0},
      {"amortizing to term", 0, 360, 360, 0, 0, 0, 0, 0},
      {"interest only to term", 0, 360, 360, 2, 0, 0, 0, 1},
      {"IO months then amortizing", 0, 360, 360, 2, 24, 0, 0, 0},
      {"IO amount", 0, 360, 360, 0, 0, 5000, 0, 1},
      {"balloon extensions", 0, 360, 360, 0, 0, 0, 2, 1},
      {"schedule", 0, 360, 360, 3, 0, 0, 0, 1},
      {"formula", 0, 360, 360, 7, 0, 0, 0, 1},
  };
  lextest::Lex x;
  for (const Case &t : cases) {
    Pool pool(x.c);
    POOL_INFO *p = pool.p;
    p->pi_balloon_sched = (signed char)t.sched;
    p->pi_balloon = t.balloon;
    p->pi_origterm = t.origterm;
    p->pi_amort_type = (signed char)t.amort;
    p->pi_noamort_mos = t.noamort_mos;
    if (t.io_amt) {
      cm_malloc_piservp(x.c, p);
      p->pi_servp->cmpiserv_amortinfop = static_cast<LOAN_AMORT_INFO *>(
          orvelsys_sizemalloc_exact(sizeof(LOAN_AMORT_INFO), &x.c->cmo_orvelsys, nullptr));
      p->pi_servp->cmpiserv_amortinfop->aminf_io_amt = t.io_amt;
    }
    if (t.extensions)
      cm_pars_make_loanattrp(x.c, p)->loanattr_n_balloon_extensions = t.extensions;
    EXPECT_EQ(cmo_is_balloon(x.c, p), t.want) << t.what;
  }
}

}  // namespace

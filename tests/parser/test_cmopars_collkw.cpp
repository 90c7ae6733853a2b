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
      cm_pars_pool_keywords(x.c, &pip, 1, 1, nullptr, collat_id, const_cast<int *>(allow), nullptr, nullptr,
                            &xprefund, last_call);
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
  ASSERT_EQ(kw("FREQ QUARTERLY DAYCOUNT ACTUAL360 FOLLOWING"), "");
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

// Collateral lines and their section: positional fields, loan formulas,
// loan dates, payment delays, header records, the servicing keywords, quoted
// strings and loan attributes.
#include <string>
#include <vector>

#include "lex_fixture.h"
#include "parser/cmopars_collat.h"
#include "payment/cmosymbl.h"
#include "read_fixture.h"

using lextest::Lex;

namespace {

// A pool as the section reader makes it, freed with the deal's teardown.
struct Pool {
  CMO *c;
  POOL_INFO *p;
  explicit Pool(CMO *cmop) : c(cmop) {
    if (!c->cmo_vgroupp || !c->cmo_vgroupp[0])
      cm_setup_group(c, 0);
    p = static_cast<POOL_INFO *>(orvelsys_sizemalloc_exact(sizeof(POOL_INFO), &c->cmo_orvelsys, nullptr));
    p->pi_internalp = CMO_PI_INTERNAL_DUMMY_NOT_SETUP;
  }
  ~Pool() { cm_free_pip(c, p); }
  Pool(const Pool &) = delete;
  Pool &operator=(const Pool &) = delete;
};

std::string line(Lex &x, POOL_INFO *&pip, const char *text, int is_master_list = 1) {
  x.set(text);
  return x.stops([&] { cmo_pars_collat_line_to_pip(x.c, &pip, 1, is_master_list, text[0], nullptr, nullptr); });
}

TEST(CollateralLine, PositionalFieldsOfAWholeLoan) {
  Lex x;
  Pool pool(x.c);
  POOL_INFO *pip = pool.p;
  ASSERT_EQ(line(x, pip, "M LN1 MTG 00 5.5 1 100000 0.25 0 360:0 360 360"), "");
  EXPECT_STREQ(pip->pi_pnum, "LN1");
  EXPECT_EQ(pip->pi_agency, 10);
  EXPECT_STREQ(pip->pi_type, "00");
  EXPECT_EQ(pip->pi_netcoupon, 5.5);
  EXPECT_EQ(pip->pi_factors[0], 1);
  EXPECT_EQ(pip->pi_factors[1], 1);
  EXPECT_EQ(pip->pi_origbal, 100000);
  EXPECT_EQ(pip->pi_servfee, 0.25);
  EXPECT_EQ(pip->pi_bvservfee, 0);
  EXPECT_EQ(pip->pi_remterm, 360);
  EXPECT_EQ(pip->pi_bvremterm, 360);
  EXPECT_EQ(pip->pi_wala, 0);
  EXPECT_EQ(pip->pi_wala_raw, 0);
  EXPECT_EQ(pip->pi_age_since_issue, 0);
  EXPECT_EQ(pip->pi_origterm, 360);
  EXPECT_EQ(pip->pi_std_delay, 55);
  EXPECT_EQ(pip->pi_pctprincipal, 100);
  EXPECT_EQ(pip->pi_fractopdeal, 1.0);
  EXPECT_EQ(pip->pi_ocmop, x.c->cmo_assoc_ocmop);
  EXPECT_EQ(x.c->cmo_poolsym_pip, nullptr);
  EXPECT_EQ(x.c->cmo_parsing_collat_line_to_pip, 0);
}

TEST(CollateralLine, TermsAgesAndCouponWords) {
  struct Case {
    const char *text;
    int remterm, wala, origterm, bvremterm, age;
    double coupon;
    int coupon_word;
  };
  const Case cases[] = {
      // Without the original term: 360, the age from the given WALA.
      {"M L2 MTG 00 5.5 1 100000 0.25 0 357:3 357", 357, 3, 360, 357, 3, 5.5, 0},
      // Without a WALA: the original term less the remaining term.
      {"M L3 MTG 00 6 1 1000 0.5 0 300 300 360", 300, 60, 360, 300, 60, 6, 0},
      // A gross coupon ends the line net of the servicing fee.
      {"M P1 MTG 00 WAC 8.125 1 400000000 0.625 0 357:3 357 360", 357, 3, 360, 357, 3, 7.5, 1},
      // A zero remaining term with a live factor is one month.
      {"M L4 MTG 00 5 0.5 1000 0.25 0 0:359 0 360", 1, 359, 360, 0, 360, 5, 0},
      {"M L5 MTG 00 5 0.00001 1000 0.25 0 0:360 0 360", 0, 360, 360, 0, 360, 5, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    Lex x;
    Pool pool(x.c);
    POOL_INFO *pip = pool.p;
    ASSERT_EQ(line(x, pip, k.text), "");
    EXPECT_EQ(pip->pi_remterm, k.remterm);
    EXPECT_EQ(pip->pi_wala, k.wala);
    EXPECT_EQ(pip->pi_origterm, k.origterm);
    EXPECT_EQ(pip->pi_bvremterm, k.bvremterm);
    EXPECT_EQ(pip->pi_age_since_issue, k.age);
    EXPECT_EQ(pip->pi_netcoupon, k.coupon);
    EXPECT_EQ(pip->pi_coupon_is_wac, k.coupon_word);
  }
}

TEST(CollateralLine, FaultsOfTheLine) {
  struct Case {
    const char *text;
    int level;
    const char *msg;
  };
  const Case cases[] = {
      {"M L1 MTG 00 5.5 1 100000 0.25 0 360:0:1 360 360", 10,
       "explicit WALA_RAW in form REMTERM:WALA:WALA_RAW is not supported"},
      {"M L1 MTG 00 5.5 1 100000 0.25 0 360:0 360 0", 0, "For deal DEAL1  Asset L1 Orig.Term = 0  or invalid keyword"},
      {"M L1 MTG 00 5.5 1 100000 0.25 0 -3:0 360 360", 1, "For deal DEAL1 loan L1 has negative remterm -3"},
      {"M L1 MTG 00 5.5 1 -5 0.25 0 360 360 360", 0, ""},
      {"M L1 MTG 00 150 1 100 0.25 0 360 360 360", 0,
       "Pool L1's coupon (150.000000) exceeds tolerance (100.000000).  To override this error message, set TOLERANCE "
       "COLLAT_WAC value"},
      {"Q L1 MTG", 0, "For loan () - Incorrect collateral record (Q L1 MTG) "},
      {"M L1 MTG 00 5.5 1 100000 0.25 0 360 360 360 FOO", 0, "Not a valid keyword: \"FOO\" for loan L1"},
      {"M L1 MTG 00 5.5 1 100000 0.25 0 360 360 360 BALLOON 120", 0, "not yet supported: collateral keyword BALLOON"},
      {"C L1 FNMA \"TR\" USE_ALL", 0, "not yet supported: C records"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    Lex x;
    x.checking_level(k.level);
    Pool pool(x.c);
    POOL_INFO *pip = pool.p;
    const std::string msg = line(x, pip, k.text);
    if (*k.msg)
      EXPECT_EQ(msg, k.msg);
    else
      EXPECT_NE(msg, "");
    EXPECT_EQ(x.c->cmo_parsing_collat_line_to_pip, 0);
  }
}

TEST(CollateralLine, ACusipRidesBehindASixCharacterPoolNumber) {
  Lex x;
  x.c->cmo_deal_category = 0;
  Pool pool(x.c);
  POOL_INFO *pip = pool.p;
  ASSERT_EQ(line(x, pip, "M 123456 CUSIP 31371KAB7 FNMA 00 5.5 1 100000 0.25 0 360:0 360 360"), "");
  EXPECT_STREQ(pip->pi_pnum, "123456");
  EXPECT_EQ(pip->pi_pnum[7], '@');
  EXPECT_EQ(std::string(pip->pi_pnum + 8), "31371KAB7");
  EXPECT_EQ(pip->pi_agency, 1);
  EXPECT_EQ(pip->pi_std_delay, 55);

  // A pool copied whole keeps its hidden CUSIP.
  POOL_INFO copy = *pip;
  EXPECT_EQ(std::string(copy.pi_pnum + 8), "31371KAB7");

  Lex y;
  y.c->cmo_deal_category = 0;
  y.checking_level(1);
  Pool other(y.c);
  POOL_INFO *p2 = other.p;
  EXPECT_EQ(line(y, p2, "M 1234567 CUSIP 31371KAB7 FNMA 00 5.5 1 100000 0.25 0 360:0 360 360"),
            "For deal DEAL1 pool 1234567 CUSIP allowed only for 6 char pool number ");
  y.c->cmo_deal_category = 2;
  Pool third(y.c);
  POOL_INFO *p3 = third.p;
  EXPECT_EQ(line(y, p3, "M 123456 CUSIP 31371KAB7 FNMA 00 5.5 1 100000 0.25 0 360:0 360 360"),
            "For deal DEAL1 pool 123456 CUSIP allowed only for AGENCY_ADMIN or PRIVATE deals ");
}

TEST(CollateralLine, AShortNameStandsInForALongLoanId) {
  const std::string id = "LOAN_ID_THAT_IS_LONGER_THAN_20";
  Lex x;
  Pool pool(x.c);
  POOL_INFO *pip = pool.p;
  // The short name replaces the key of the long id; the id's first copy is
  // given back (a leak fails the run).
  ASSERT_EQ(line(x, pip, ("M \"" + id + "\" SNAME ABC MTG 00 5.5 1 100000 0.25 0 360:0 360 360").c_str()), "");
  EXPECT_STREQ(pip->pi_pnum, "@ABC");
  EXPECT_EQ(std::string(cm_longname(pip->pi_pnum)), id);
  EXPECT_EQ(pip->pi_origbal, 100000);

  struct Case {
    const char *text;
    const char *msg;
  } cases[] = {
      {"M \"LOAN_ID_THAT_IS_LONGER_THAN_20\" SNAME ABCDEFGHIJ MTG 00 5.5 1 100000 0.25 0 360 360 360",
       "SNAME too long (ABCDEFGHIJ)"},
      {"M \"LOAN_ID_THAT_IS_LONGER_THAN_20\" SNAME @ABCDEFGHI MTG 00 5.5 1 100000 0.25 0 360 360 360", ""},
      {"M LN1 SNAME ABC MTG 00 5.5 1 100000 0.25 0 360 360 360", "SNAME only allowed for long LOANID (LN1)"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    Lex y;
    Pool other(y.c);
    POOL_INFO *q = other.p;
    EXPECT_EQ(line(y, q, k.text), k.msg);
    if (!*k.msg) {
      EXPECT_EQ(std::string(cm_longname(q->pi_pnum)), id);
    }
  }
}

TEST(LoanFormulas, ConstantsFoldAndKeptFormulasGoToTheServicingRecord) {
  Lex x;
  Pool pool(x.c);
  POOL_INFO *pip = pool.p;
  pip->pi_factors[0] = 1;
  double v = 0;
  x.set("(5.25)");
  ASSERT_EQ(x.stops([&] { v = pars_dbl_or_piexpr(x.c, pip, nullptr, PIEXPR_WAC); }), "");
  EXPECT_EQ(v, 5.25);
  EXPECT_EQ(pip->pi_servp, nullptr);

  x.checking_level(12);
  x.set("(5.25) INIT 5.0");
  EXPECT_EQ(x.stops([&] { v = pars_dbl_or_piexpr(x.c, pip, nullptr, PIEXPR_WAC); }),
            "For deal DEAL1 loan  eval constant expr (5.25) = 5.250000 does not match INIT 5.000000");
  x.set("(5.25) INIT 5.2501");
  EXPECT_EQ(x.stops([&] { v = pars_dbl_or_piexpr(x.c, pip, nullptr, PIEXPR_WAC); }), "");
  pip->pi_factors[0] = 0;
  x.set("(5.25) INIT 5.0");
  EXPECT_EQ(x.stops([&] { v = pars_dbl_or_piexpr(x.c, pip, nullptr, PIEXPR_WAC); }), "");

  struct Case {
    const char *text;
    int kind;
    double value;
    const char *rest;
  };
  const Case cases[] = {
      {"NONE", PIEXPR_CAPLIFE, 999999, "NONE"},
      {"NONE", PIEXPR_NETMARGIN, 0, "NONE"},
      {"7.5 X", PIEXPR_SERVFEE, 7.5, "X"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    x.set(k.text);
    ASSERT_EQ(x.stops([&] { v = pars_dbl_or_piexpr(x.c, pip, nullptr, k.kind); }), "");
    EXPECT_EQ(v, k.value);
    EXPECT_EQ(x.rest(), k.rest);
  }
  x.set("1");
  EXPECT_EQ(x.stops([&] { pars_dbl_or_piexpr(x.c, pip, nullptr, 16); }), "For deal DEAL1 loan   Bad PISERV exprtype.");
}

// A formula that stays with the loan passes the symbol checks of its kind
// (at level 10) and the amendments' index marking when it reads nothing
// they refuse or mark.
TEST(LoanFormulas, KeptFormulasPassTheirChecks) {
  Lex x;
  Pool pool(x.c);
  POOL_INFO *pip = pool.p;
  pip->pi_factors[0] = 1;
  ASSERT_EQ(x.stops([&] { cm_init_cmosymbl(x.c); }), "");
  double v = 0;
  x.set("(CURMONTH + 1) X");
  ASSERT_EQ(x.stops([&] { v = pars_dbl_or_piexpr(x.c, pip, nullptr, PIEXPR_WAC); }), "");
  EXPECT_EQ(v, -1e20);
  ASSERT_NE(pip->pi_servp, nullptr);
  EXPECT_NE(pip->pi_servp->cmpiserv_expr_grossrate, nullptr);
  EXPECT_EQ(pip->pi_servp->cmpiserv_flags & 0x8, 0u);  // no INDEX call
  x.checking_level(10);
  x.c->cmo_have_collat_definevars = 4;
  x.set("(CURMONTH + 1)");
  ASSERT_EQ(x.stops([&] { pars_dbl_or_piexpr(x.c, pip, nullptr, PIEXPR_SERVFEE); }), "");
  EXPECT_NE(pip->pi_servp->cmpiserv_expr_servfee, nullptr);
  EXPECT_EQ(x.c->cmo_deal_must_conv2pmt, 0);
  EXPECT_EQ(x.c->cmo_poolsym_current_err_list, nullptr);
  x.checking_level(0);
  CMO_DEAL_AMEND amend{};
  x.c->cmo_cmoda_list = &amend;
  x.c->cmo_checking_zone_index_dependency = 1;
  x.set("(CURMONTH + 2)");
  ASSERT_EQ(x.stops([&] { pars_dbl_or_piexpr(x.c, pip, nullptr, PIEXPR_SERVFEE); }), "");
  EXPECT_EQ(x.c->cmo_temp_zone_indrefp, nullptr);
  x.c->cmo_cmoda_list = nullptr;
  x.c->cmo_checking_zone_index_dependency = 0;
}

TEST(PrepayHistories, TwelveMonthsFirstFirstAndNA) {
  Lex x;
  float v[13];
  v[12] = -1;
  x.set("1 2 NA 4 5 6 7 8 9 10 11 12.5 REST");
  ASSERT_EQ(x.stops([&] { pars_1moprephist(x.c, v, 1); }), "");
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[2], 99999.0f);
  EXPECT_EQ(v[11], 12.5f);
  EXPECT_EQ(v[12], -1.0f);  // twelve, no more
  EXPECT_EQ(x.rest(), "REST");
  x.set("1 2 3 4 5 6 7 8 9 10 11 12.5");
  EXPECT_NE(x.stops([&] { pars_1moprephist(x.c, v, 0); }), "");  // whole numbers only
}

// ---- loan dates ----

struct LoanDates : ::testing::Test {
  Lex x;
  Pool pool{x.c};
  POOL_INFO *pip = pool.p;
  void SetUp() override {
    x.c->cmo_parsing_what = 2;
    x.c->cmo_current_cdu_date = 20240301;
    x.c->cmo_generic_instr_string = nullptr;
    strcpy(pip->pi_pnum, "L1");
    pip->pi_wala = 0;
  }
  long to_months(int kind, long date, std::string *msg = nullptr) {
    long n = -1;
    const std::string m = x.stops([&] { n = cm_loan_date_convert(x.c, pip, kind, date, 1, 1, 0, 1); });
    if (msg)
      *msg = m;
    else
      EXPECT_EQ(m, "");
    return n;
  }
};

TEST_F(LoanDates, TermsGivenAsDatesAgainstTheCurrentUpdate) {
  EXPECT_EQ(to_months(LOANDATE_REMTERM, 20250315), 12);
  EXPECT_EQ(to_months(LOANDATE_REMTERM, 20240320), 0);
  std::string msg;
  to_months(LOANDATE_REMTERM, 20240215, &msg);
  EXPECT_EQ(msg, "For deal DEAL1 loan L1 date 20240201  can't be earlier than current cdu date date 20240301 ");
  EXPECT_EQ(to_months(LOANDATE_INT_RESET, 20240320), 1);
  EXPECT_EQ(to_months(LOANDATE_AGE, 20240310), 0);
  to_months(LOANDATE_AGE, 20240410, &msg);
  EXPECT_EQ(msg, "For deal DEAL1 loan L1 date 20240401  can't be later than current cdu date date 20240301 ");
  EXPECT_EQ(to_months(LOANDATE_ORIGTERM, 20540301), 360);
  EXPECT_EQ(x.c->cmo_parsing_loan_has_converted_dates & 3, 3);
  // A month count back to its date.
  long d = 0;
  ASSERT_EQ(x.stops([&] { d = cm_loan_date_convert(x.c, pip, LOANDATE_INT_RESET, 1, 0, 1, 0, 1); }), "");
  EXPECT_EQ(d, 20240301);
  ASSERT_EQ(x.stops([&] { d = cm_loan_date_convert(x.c, pip, LOANDATE_REMTERM, 12, 0, 1, 0, 1); }), "");
  EXPECT_EQ(d, 20250301);
}

TEST_F(LoanDates, PayAndResetDays) {
  x.c->cmo_xinfo.xi_collat_determ_dd = 25;
  EXPECT_EQ(cmo_loandate_to_coll_paydate(x.c, 20240315, 15), 20240325);
  EXPECT_EQ(cm_coll_paydate_to_loandate(x.c, 20240325, 15), 20240315);
  x.c->cmo_xinfo.xi_collat_determ_dd = 10;
  EXPECT_EQ(cmo_loandate_to_coll_paydate(x.c, 20240315, 15), 20240410);
  EXPECT_EQ(cm_coll_paydate_to_loandate(x.c, 20240410, 15), 20240315);
  EXPECT_EQ(cm_coll_paydate_to_loandate(x.c, 20240110, 15), 20231215);

  LOANATTR *la = cm_pars_make_loanattrp(x.c, pip);
  la->loanattr_int_reset_dd = 5;
  la->loanattr_pay_dd = 20;
  std::string msg;
  to_months(LOANDATE_INT_RESET, 20240306, &msg);
  EXPECT_EQ(msg, "For deal DEAL1 loan L1 day in INTRESET date 20240306 should match loan's INT_RESET_DAY=5 ");
  long d = 0;
  ASSERT_EQ(x.stops([&] { d = cm_loan_date_convert(x.c, pip, LOANDATE_INT_RESET, 2, 0, 1, 0, 1); }), "");
  EXPECT_EQ(d % 100, 5);
}

TEST_F(LoanDates, MonthsOrDatesAsWritten) {
  struct Case {
    const char *text;
    int months;
    long date;
  };
  const Case cases[] = {
      {"360", 360, 0}, {"20550101", 370, 20550101}, {"1/1/2055", 370, 20550101},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    x.set(k.text);
    long date = -1;
    int n = -1;
    ASSERT_EQ(x.stops([&] { n = pars_int_or_loan_date(x.c, pip, LOANDATE_REMTERM, &date); }), "");
    EXPECT_EQ(n, k.months);
    EXPECT_EQ(date, k.date);
  }
  x.checking_level(1);
  x.set("20551301");
  EXPECT_EQ(x.stops([&] { pars_int_or_loan_date(x.c, pip, LOANDATE_REMTERM, nullptr); }),
            "Incorrect date 20551301 for loan L1");
  EXPECT_EQ(x.stops([&] { pars_int_or_loan_date(x.c, nullptr, LOANDATE_REMTERM, nullptr); }),
            "For deal DEAL1 PARS_INT_OR_LOAN_DATE: no loan being parsed.");
  x.let_errors_pass();
  int n = 0;
  x.set("20551301");
  ASSERT_EQ(x.stops([&] { n = pars_int_or_loan_date(x.c, pip, LOANDATE_REMTERM, nullptr); }), "");
  EXPECT_EQ(n, 20551301);
}

TEST_F(LoanDates, CountersRollDownToTheLatestUpdate) {
  x.c->cmo_issue_cdu_date = 20220101;
  x.c->cmo_latest_cdu_date = 20240701;  // 30 months later
  int n = 2;
  roll_down_ntill(x.c, &n, 12);
  EXPECT_EQ(n, 8);
  n = 2;
  roll_down_ntill(x.c, &n, 0);
  EXPECT_EQ(n, -28);
}

TEST_F(LoanDates, AgesAfterAColon) {
  struct Case {
    const char *text;
    int wala;
    bool seasoned;
  };
  for (Case k : {Case{" 120", -999, false}, Case{":120", 120, false}, Case{":SEASONED", 30, true}}) {
    SCOPED_TRACE(k.text);
    x.set(k.text);
    int w = 0;
    ASSERT_EQ(x.stops([&] { w = cm_pars_wala(x.c, pip); }), "");
    EXPECT_EQ(w, k.wala);
    EXPECT_EQ(pip->pi_servp && (pip->pi_servp->cmpiserv_flags & 0x20000), k.seasoned);
  }
  // The record made for the mark alone stays a marker.
  EXPECT_TRUE(pip->pi_servp->cmpiserv2_flags & 0x80);
}

// ---- payment delays ----

TEST(PoolDelays, ByAgencySettlementAndPoolType) {
  struct Case {
    int agency;
    const char *type;
    int settle, category, cdu_active;
    int delay;
  };
  const Case cases[] = {
      {0, "", 0, 0, 0, 45},  {1, "", 0, 0, 0, 55},  {7, "", 0, 0, 0, 50},     {27, "", 0, 0, 0, 45},
      {28, "", 0, 0, 0, 55}, {10, "", 0, 0, 0, 55}, {-1, "", 0, 0, 0, 55},    {2, "GO", 1, 0, 1, 45},
      {2, "XX", 0, 0, 1, 75}, {2, "", 1, 0, 0, 75}, {2, "", 2, 0, 0, 45},     {2, "", 3, 0, 0, 50},
      {2, "A1", 5, 2, 0, 45}, {2, "1A", 5, 2, 0, 75}, {2, "1A", 5, 1, 0, 75},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.agency << " " << k.type << " " << k.settle);
    Lex x;
    POOL_INFO pool{};
    pool.pi_agency = k.agency;
    strcpy(pool.pi_type, k.type);
    x.c->cmo_settltype = (char)k.settle;
    x.c->cmo_deal_category = (signed char)k.category;
    x.c->cmo_cdu_active = (char)k.cdu_active;
    int d = -1;
    ASSERT_EQ(x.stops([&] { d = cm_pool_delay_days(x.c, &pool); }), "");
    EXPECT_EQ(d, k.delay);
  }
  Lex x;
  x.c->cmo_gc_agency = 0;
  EXPECT_EQ(cm_pool_delay_days(x.c, nullptr), 46);
  POOL_INFO pool{};
  pool.pi_agency = 2;
  x.c->cmo_settltype = 5;
  x.c->cmo_deal_category = 0;
  x.checking_level(1);
  EXPECT_EQ(x.stops([&] { cm_pool_delay_days(x.c, &pool); }), "CM_POOL_DELAY_DAYS: bad cmo_settltype 5");
  x.checking_level(0);
  int d = 0;
  EXPECT_EQ(x.stops([&] { d = cm_pool_delay_days(x.c, &pool); }), "");
  EXPECT_EQ(d, 45);
}

// ---- the section ----

struct Section : ::testing::Test {
  readtest::TempDir dir;
  readtest::Reader rd;
  void SetUp() override {
    rd.setup();
    cm_setup_group(rd.c, 0);
  }
  // Reads a section file; gives the message that stopped it, or "".
  std::string read(const std::string &text, int is_master_list, int level = 0, int *ended = nullptr) {
    const std::string fn = dir.file("coll.cdi");
    readtest::write_file(fn, text);
    EXPECT_TRUE(rd.start(fn, is_master_list ? 1 : 2));
    cm_get_cur_cmoerrp(rd.c)->cmoerr_error_checking_level = level;
    int r = 0;
    const int code = deal_trap(rd.c, [&] { r = cm_pars_collat(rd.c, is_master_list); });
    if (ended)
      *ended = r;
    if (!code)
      return "";
    // The reader adds where it stood.
    std::string m = rd.c->cmo_cmoerrp->cmoerr_errbuff;
    return m.substr(0, m.find(", ("));
  }
  std::vector<std::string> ids() {
    std::vector<std::string> v;
    for (POOL_INFO *p = rd.c->cmo_mpip; p; p = p->pi_next)
      v.push_back(p->pi_pnum);
    return v;
  }
};

TEST_F(Section, LinesBecomePoolsInOrderUntilASectionRecord) {
  int ended = 0;
  ASSERT_EQ(read("M P1 MTG 00 7.5 1 400000000 0.625 0 357:3 357 360\n"
                 "!STATE CA 94105\n"
                 "! CPR 1 2 NA 4 5 6 PSA 10 20 30 40 50 60\n"
                 "M P2 MTG 00 WAC 8.125 0 400000000 0.625 0 357:3 357 360\n"
                 "!TRANCHE\n"
                 "M P3 MTG 00 7.5 1 1 0.6 0 357:3 357 360\n",
                 1, 0, &ended),
            "");
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(std::string(rd.c->cmo_pars_tknp).substr(0, 8), "!TRANCHE");
  EXPECT_EQ(ids(), (std::vector<std::string>{"P1", "P2"}));
  POOL_INFO *p1 = rd.c->cmo_mpip;
  EXPECT_STREQ(p1->pi_state, "CA");
  EXPECT_STREQ(p1->pi_zipcode, "94105");
  EXPECT_EQ(p1->pi_cpr.prep_6mo, 99999.0f);
  EXPECT_EQ(p1->pi_psa.prep_life, 60.0f);
  EXPECT_EQ(p1->pi_remterm, 357);
  EXPECT_EQ(p1->pi_wala, 3);
  EXPECT_EQ(p1->pi_age_since_issue, 3);
  EXPECT_EQ(p1->pi_origterm, 360);
  EXPECT_EQ(p1->pi_std_delay, 55);
  POOL_INFO *p2 = p1->pi_next;
  EXPECT_EQ(p2->pi_coupon_is_wac, 1);
  EXPECT_EQ(p2->pi_netcoupon, 7.5);
  EXPECT_EQ(rd.c->cmo_total_npools, 2);
  EXPECT_EQ(rd.c->cmo_nonzero_npools, 1);  // P2 has no balance left
}

TEST_F(Section, UpdateLinesMatchTheDealsPoolsByPosition) {
  ASSERT_EQ(read("M A1 MTG 00 5 1 100 0.25 0 360:0 360 360\nM A2 MTG 00 5 1 100 0.25 0 360:0 360 360\n", 1), "");
  // One line too many, then one too few.
  EXPECT_EQ(read("M A1 MTG 00 5 0.9 100 0.25 0 359:1 359 360\nM A2 MTG 00 5 0.9 100 0.25 0 359:1 359 360\n"
                 "M A3 MTG 00 5 1 100 0.25 0 360:0 360 360\n",
                 0, 1),
            "REAL_COLLAT: CDU loan count > CDI loan count");
  EXPECT_EQ(read("M A1 MTG 00 5 0.8 100 0.25 0 358:2 358 360\n", 0, 1),
            "REAL_COLLAT: CDI loan count > CDU loan count");
  EXPECT_EQ(read("", 0, 1), "REAL_COLLAT: No loans found in CDU");
  EXPECT_EQ(read("M B1 MTG 00 5 0.8 100 0.25 0 358:2 358 360\n", 0, 0),
            "CDU loan id B1 is not the same as CDI loan id A1");
}

TEST_F(Section, HeaderRecords) {
  struct Case {
    const char *text;
    int flag;
  };
  for (Case k : {Case{"GNMA 1/1/2020 45 44 TRUE FALSE", 2}, Case{"GNMA 1/1/2020 45 44 TRUE", 1},
                 Case{"GNMA 1/1/2020 45 44 FALSE", 0}, Case{"GNMA 1/1/2020 45 44", 0}}) {
    SCOPED_TRACE(k.text);
    readtest::write_file(dir.file("head.cdi"), std::string("!COMMENT\n") + k.text + "\n");
    ASSERT_TRUE(rd.start(dir.file("head.cdi")));
    ASSERT_EQ(deal_trap(rd.c, [&] { cm_pars_master_collat(rd.c); }), 0) << rd.top.msg();
    EXPECT_EQ(rd.c->cmo_gc_agency, 0);
    EXPECT_EQ(rd.c->cmo_gc_pydelay, 45);
    EXPECT_EQ(rd.c->cmo_collat_will_use_bv_0PSA, k.flag);
  }
  Lex x("FACTOR DATE: 20240101 GNMA_TAPE B");
  ASSERT_EQ(x.stops([&] { cm_pars_upd_master_collat(x.c); }), "");
  EXPECT_EQ(x.c->cmo_gnma_tape_use, 'B');
  x.set("GNMA_TAPE D");
  EXPECT_EQ(x.stops([&] { cm_pars_upd_master_collat(x.c); }), "CDU has bad GNMA_TAPE id");
}

TEST_F(Section, RecordsThatAreNoCollateral) {
  EXPECT_EQ(read("X what\n", 1), "Bad collateral record");
  EXPECT_EQ(read("{ rule }\n", 1), "LOANRULE is broken since 3.0d");
  EXPECT_EQ(read("FNMA anything here\nWL more\n", 1), "");
}

// A child of an FNMA deal takes the fraction of its parent and ages its
// bond-value term from the deal's issue update; the line's own BV term yields.
TEST_F(Section, ChildOfAnFnmaDeal) {
  CMO *c = rd.c;
  CMO parent{};
  parent.cmo_p_frac_to_matriarch = 0.25;
  parent.cmo_deal_agency_type = 1;
  c->cmo_where_is_mommy = c->cmo_where_is_matriarch = &parent;
  c->cmo_deal_agency_type = 1;
  c->cmo_issue_cdu_date = 20230115;
  c->cmo_current_cdu_date = 20240301;  // 13 whole months later
  const std::string r = read("M P1 MTG 00 7.5 1 100 0.5 0 357:3 357 360\n", 1);
  c->cmo_where_is_mommy = c->cmo_where_is_matriarch = nullptr;
  ASSERT_EQ(r, "");
  EXPECT_EQ(c->cmo_p_frac_to_matriarch, 0.25);
  EXPECT_EQ(c->cmo_applied_p_frac_to_matriarch, 0.25);
  EXPECT_EQ(c->cmo_mpip->pi_bvremterm, 347);
  EXPECT_EQ(c->cmo_mpip->pi_age_since_issue, 13);
}

TEST_F(Section, WaitsForWhatLaterIssuesBuild) {
  CMO *c = rd.c;
  const char *line = "M P1 MTG 00 7.5 1 100 0.5 0 357:3 357 360\n";
  c->cmo_poolscf_parent_cmop = c;
  EXPECT_EQ(read(line, 1), "not yet supported: pool-partition deals");
  c->cmo_poolscf_parent_cmop = nullptr;
  OCMOMISC_ALTEROPT opt{};
  opt.alto_ignore_descriptive_info = 2;
  OCMOMISC_ALTEROPT *own = c->cmo_alteroptp;
  c->cmo_alteroptp = &opt;
  EXPECT_EQ(read(line, 1), "not yet supported: requested loan data");
  c->cmo_alteroptp = own;
  ORVELSYS *sysp = &c->cmo_orvelsys;
  c->cmo_requested_loandata = orvelsys_strv_init(1, sysp, nullptr);
  orvelsys_strv_add(c->cmo_requested_loandata, orvelsys_cpymalloc("FICO", sysp, nullptr), sysp, nullptr);
  EXPECT_EQ(read(line, 1), "not yet supported: requested loan data");
}

// ---- servicing keywords, quoted strings, loan attributes ----

TEST(ServicingKeywords, FrequenciesFeesAndTheirRecord) {
  Lex x;
  Pool pool(x.c);
  POOL_INFO *pip = pool.p;
  x.set("MONTHLY");
  ASSERT_EQ(x.stops([&] { pars_piserv(x.c, pip, nullptr, 1, PI_ADDL_FREQ); }), "");
  EXPECT_EQ(pip->pi_servp, nullptr);
  x.set("QUARTERLY");
  ASSERT_EQ(x.stops([&] { pars_piserv(x.c, pip, nullptr, 1, PI_ADDL_FREQ); }), "");
  ASSERT_NE(pip->pi_servp, nullptr);
  EXPECT_EQ(pip->pi_servp->cmpiserv_loan_freq, 4);
  EXPECT_EQ(pip->pi_servp->cmpiserv_freqmos, 3);
  EXPECT_GE(x.c->cmo_max_pools_freqmos, 3);
  x.set("SEMIANNUAL");
  EXPECT_EQ(x.stops([&] { pars_piserv(x.c, pip, nullptr, 1, PI_ADDL_FREQ); }), "FREQ set twice or too late");
  x.let_errors_pass();
  x.set("SEMIANNUAL");
  ASSERT_EQ(x.stops([&] { pars_piserv(x.c, pip, nullptr, 1, PI_ADDL_FREQ); }), "");
  EXPECT_EQ(pip->pi_servp->cmpiserv_freqmos, 6);

  x.set("ACTUAL360 FOLLOWING 0.25");
  ASSERT_EQ(x.stops([&] { pars_piserv(x.c, pip, nullptr, 1, PI_ADDL_MASTER_SERV); }), "");
  ASSERT_NE(pip->pi_servp->cmpiserv_mastserv_daycountp, nullptr);
  EXPECT_EQ(pip->pi_servp->cmpiserv_mastserv_daycountp->dc_method, 1);
  EXPECT_EQ(pip->pi_servp->cmpiserv_mastserv_businessday_method, 1);
  EXPECT_EQ(pip->pi_servp->cmpiserv_mastserv_rate, 0.25);
  // The existing record is left alone.
  EXPECT_EQ(cm_malloc_piservp(x.c, pip), nullptr);
  EXPECT_EQ(pip->pi_servp->cmpiserv_init_surv_factor, 1.0);
}

TEST(ServicingKeywords, TheCallersViewFitsInTheRecord) {
  Lex x;
  CMO_PISERV_INFO *s = cm_malloc_piservp(x.c, nullptr);
  // The whole public view may be read and written through the pool.
  auto *pub = reinterpret_cast<PISERV_INFO *>(s);
  memset(pub->piserv_internal_use, 0, sizeof pub->piserv_internal_use);
  EXPECT_EQ(pub->piserv_loan_freq, 12);
  EXPECT_EQ(offsetof(PISERV_INFO, piserv_split_from_pip), offsetof(CMO_PISERV_INFO, cmpiserv_split_from_pip));
  EXPECT_EQ(offsetof(PISERV_INFO, piserv_loan_freq), offsetof(CMO_PISERV_INFO, cmpiserv_loan_freq));
  orvelsys_free(s, 0, &x.c->cmo_orvelsys, nullptr);
}

TEST(QuotedStrings, AppendReplaceAndWrittenCase) {
  Lex x("\"ONE\" \"TWO\"\"\" \"OPEN");
  char *s = nullptr;
  ASSERT_EQ(x.stops([&] { cm_pars_quoted_string(x.c, &s, 0, 0, "A", "B"); }), "");
  ASSERT_EQ(x.stops([&] { cm_pars_quoted_string(x.c, &s, 0, 0, "A", "B"); }), "");
  EXPECT_STREQ(s, "ONETWO");
  int n = -1;
  ASSERT_EQ(x.stops([&] { n = cm_pars_quoted_string(x.c, &s, 1, 0, "A", "B"); }), "");
  EXPECT_EQ(n, 0);
  EXPECT_STREQ(s, "");
  EXPECT_EQ(x.stops([&] { cm_pars_quoted_string(x.c, &s, 1, 0, "parsing TRANCHE FULL NAME for", "T1"); }),
            "parsing TRANCHE FULL NAME for T1 has no closing '\"' ");
  orvelsys_free(s, 0, &x.c->cmo_orvelsys, nullptr);

  std::string raw = "\"Main Street\" X";
  x.set("\"MAIN STREET\" X");
  x.c->cmo_pars_rdrec_raw = raw.data();
  char *t = nullptr;
  ASSERT_EQ(x.stops([&] { cm_pars_quoted_string(x.c, &t, 1, 1, "", ""); }), "");
  EXPECT_STREQ(t, "Main Street");
  EXPECT_EQ(x.rest(), " X");
  x.c->cmo_pars_rdrec_raw = nullptr;
  orvelsys_free(t, 0, &x.c->cmo_orvelsys, nullptr);
}

TEST(LoanAttributes, CodesListsAndDefaults) {
  Lex x;
  Pool pool(x.c);
  POOL_INFO *pip = pool.p;
  x.set("PT SF OC O PT CONDO; X");
  ASSERT_EQ(x.stops([&] { cm_pars_loanattr_list(x.c, pip); }), "");
  LOANATTR *la = pip->pi_loanattrp;
  ASSERT_NE(la, nullptr);
  EXPECT_STREQ(la->loanattr_property, "CONDO");
  EXPECT_STREQ(la->loanattr_occupancy, "O");
  EXPECT_EQ(x.rest(), " X");
  EXPECT_EQ(la->loanattr_actfactor, 8888888.0);
  EXPECT_EQ(la->loanattr_max_draw, -1e-20);
  EXPECT_NE(la->loanattr_vballoon_extensions, nullptr);
  x.set("PT ABCDEF");
  EXPECT_EQ(x.stops([&] { cm_pars_loanattr_list(x.c, pip); }),
            " LOANATTR type is invalid \"ABCDE...\" identifier is too long (max length=5)");
  x.set("ZZ 1");
  strcpy(pip->pi_pnum, "L9");
  EXPECT_EQ(x.stops([&] { cm_pars_loanattr_list(x.c, pip); }), "For deal DEAL1 loan L9  Bad LOANATTR keyword.");

  char *g = cpymalloc_glue_strings(x.c, "1 Main St", "Springfield", ", ");
  EXPECT_STREQ(g, "1 Main St, Springfield");
  orvelsys_free(g, 0, &x.c->cmo_orvelsys, nullptr);
  g = cpymalloc_glue_strings(x.c, nullptr, "Springfield", ", ");
  EXPECT_STREQ(g, "Springfield");
  orvelsys_free(g, 0, &x.c->cmo_orvelsys, nullptr);
  EXPECT_EQ(cpymalloc_glue_strings(x.c, nullptr, nullptr, ", "), nullptr);
}

TEST(Pools, ZeroBalanceAndUserData) {
  Lex x;
  struct Case {
    double factor, origbal;
    int category;
    bool zero;
  };
  for (Case k : {Case{0.0004, 1, 0, true}, Case{0.0006, 1, 0, false}, Case{0.5, 0, 9, true}, Case{0.5, 0, 0, false},
                 Case{0, 100, 10, false}}) {
    POOL_INFO p{};
    p.pi_factors[0] = k.factor;
    p.pi_origbal = k.origbal;
    p.pi_category = (signed char)k.category;
    EXPECT_EQ(cm_pool_is_zero_balance(x.c, &p) != 0, k.zero) << k.factor << " " << k.origbal;
  }
  POOL_INFO child{};
  child.pi_cftype = 32;
  EXPECT_FALSE(cm_pool_is_zero_balance(x.c, &child));
  child.pi_gtpm_init_coup = -1e-10;
  EXPECT_TRUE(cm_pool_is_zero_balance(x.c, &child));

  Pool pool(x.c);
  int a = 1, b = 2;
  cmo_set_pi_userdatap(x.c, &a, pool.p);
  char *internal = pool.p->pi_internalp;
  EXPECT_NE(internal, CMO_PI_INTERNAL_DUMMY_NOT_SETUP);
  cmo_set_pi_userdatap(x.c, &b, pool.p);
  EXPECT_EQ(pool.p->pi_internalp, internal);
  EXPECT_EQ(reinterpret_cast<PI_INTERNAL *>(internal)->piinternal_userdatap, &b);
}

}  // namespace

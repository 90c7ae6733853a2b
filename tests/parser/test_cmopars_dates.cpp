// Issue, settlement and revision records: REMIC defaults by deal category and
// name, duplicate and optional dates, the checks of new deals at level 12,
// and how revision dates date a deal file without control number.
#include <cstring>
#include <ctime>
#include <string>

#include "lex_fixture.h"

using lextest::Lex;

namespace {

struct Dates : Lex {
  explicit Dates(const char *name = "TESTDEAL") {
    orvelsys_free(c->cmo_dealname, 0, &c->cmo_orvelsys, nullptr);
    c->cmo_dealname = dealtest::text(c, name);
    c->cmo_parsing_what = 1;
  }
  std::string issue(const std::string &t) {
    set(t);
    return stops([&] { cm_pars_issue_date(c); });
  }
  std::string settl(const std::string &t, int info = 0) {
    set(t);
    return stops([&] { cmo_pars_settl(c, info); });
  }
  std::string revised(const std::string &t) {
    set(t);
    return stops([&] { cm_pars_revised(c); });
  }
};

/* Pins today for the revision checks. */
struct Today {
  explicit Today(int y, int m, int d) {
    struct tm t {};
    t.tm_year = y - 1900, t.tm_mon = m - 1, t.tm_mday = d, t.tm_hour = 12;
    const time_t pinned = mktime(&t);
    orvelsys_clock_set(&pinned);
  }
  ~Today() { orvelsys_clock_set(nullptr); }
};

bool has(const std::string &msg, const char *part) { return msg.find(part) != std::string::npos; }

TEST(IssueRecord, DateAndRemicFlagByNameAndCategory) {
  struct Case {
    const char *name;
    int category;
    int asset;
    const char *text;
    int flag;
  } cases[] = {
      {"FNMS2024-1", 0, 0, " DATE: 20240101", 1},   {"FNMA2024-1", 0, 0, " DATE: 20240101", 2},
      {"FNM24C1", 0, 0, " DATE: 20240101", 1},      {"FNM24R1", 0, 0, "DATE 20240101", 1},
      {"FNM24X1", 0, 0, ": 20240101", 2},           {"FHLT100", 0, 0, "DATE: 20240101", 1},
      {"PRIV", 1, 0, " DATE: 20240101", 2},         {"AUTO", 2, 2, " DATE: 20240101", 1},
      {"HEQ", 2, 3, " DATE: 20240101", 2},          {"POOL", 3, 0, " DATE: 20240101", 1},
      {"FNMA2024-1", 0, 0, " DATE: 20240101 NON_REMIC", 1}, {"PRIV", 1, 0, " DATE: 20240101 NOT_REMIC", 1},
      {"FNMS2024-1", 0, 0, " DATE: 20240101 REMIC", 2},
  };
  for (const Case &k : cases) {
    Dates x(k.name);
    x.c->cmo_deal_category = (signed char)k.category;
    int assets[1] = {k.asset};
    x.c->cmo_vasset_types = k.category == 2 ? assets : nullptr;
    ASSERT_EQ(x.issue(k.text), "") << k.name << k.text;
    EXPECT_EQ(x.c->cmo_deal_issue_date, 20240101) << k.name;
    EXPECT_EQ(x.c->cmo_remic_flag, k.flag) << k.name << k.text;
    x.c->cmo_vasset_types = nullptr;
  }
}

TEST(IssueRecord, SecondIssueAndUnknownKindsAreFatal) {
  Dates x;
  x.c->cmo_deal_category = 1;
  ASSERT_EQ(x.issue(" DATE: 20240101"), "");
  EXPECT_TRUE(has(x.issue(" DATE: 20240201"), "Multiple deal issue dates"));
  Dates y;
  y.c->cmo_deal_category = 11;
  EXPECT_TRUE(has(y.issue(" DATE: 20240101"), "CM_DEFAULT_REMIC_FLAG: unknown deal category"));
  Dates z;
  z.c->cmo_deal_category = 2;
  int assets[1] = {31};
  z.c->cmo_vasset_types = assets;
  EXPECT_TRUE(has(z.issue(" DATE: 20240101"), "CM_DEFAULT_REMIC_FLAG: unknown assetback type"));
  z.c->cmo_vasset_types = nullptr;
}

TEST(SettlementRecord, DateOptionalDatesAndDuplicates) {
  Dates x;
  ASSERT_EQ(x.settl(" DATE: 20240130 TERMINATE 20540130 EFFECTIVE 20240101 CUTOFF 20231231"), "");
  EXPECT_EQ(x.c->cmo_deal_settle_date, 20240130);
  EXPECT_EQ(x.c->cmo_deal_terminate_info.cmo_deal_terminate_date, 20540130);
  EXPECT_EQ(x.c->cmo_xinfo.xi_deal_terminate_date, 20540130);
  EXPECT_EQ(x.c->cmo_current_deal_terminate_date, 20540130);
  EXPECT_EQ(x.c->cmo_xinfo.xi_deal_effective_date, 20240101);
  EXPECT_EQ(x.c->cmo_xinfo.xi_collat_cutoff_date, 20231231);
  EXPECT_TRUE(has(x.settl(" DATE: 20240130"), "Multiple deal settlement dates"));

  Dates y;
  EXPECT_TRUE(has(y.settl(" DATE: 20240130 SETTLEMENT 20240131"), "Multiple deal settlement dates"));

  // The record without a leading date leaves the settlement date alone.
  Dates z;
  ASSERT_EQ(z.settl(" TERMINATE 20540130 EFFECTIVE 20240101 CUTOFF 20231231", 1), "");
  EXPECT_EQ(z.c->cmo_deal_settle_date, 0);
  EXPECT_EQ(z.c->cmo_xinfo.xi_deal_effective_date, 20240101);
}

TEST(SettlementRecord, RepeatedOptionalDatesAndLeftoverTextAtLevel12) {
  Dates x;
  x.checking_level(1);
  ASSERT_EQ(x.settl(" EFFECTIVE 20240101 EFFECTIVE 20240102 junk", 1), "");
  EXPECT_EQ(x.c->cmo_xinfo.xi_deal_effective_date, 20240102);
  x.checking_level(12);
  EXPECT_TRUE(has(x.settl(" EFFECTIVE 20240103", 1), "For deal TESTDEAL multiple EFFECTIVE dates"));
  Dates y;
  y.checking_level(12);
  EXPECT_TRUE(has(y.settl(" CUTOFF 20240101 junk", 1), "unknown info on DEAL_SETTLEMENT_INFO line"));
  EXPECT_TRUE(has(y.settl(" DATE: 20000101 junk"), "unknown info on SETTLEMENT DATE: line"));
}

TEST(SettlementRecord, ExplodedPoolUpdateKeepsTheDealSettlement) {
  Dates x;
  x.c->cmo_is_exploded_pool = 1;
  x.c->cmo_parsing_what = 2;
  x.c->cmo_deal_settle_date = 20200101;
  ASSERT_EQ(x.settl(" DATE: 20240130"), "");
  EXPECT_EQ(x.c->cmo_mega_cdu_settle_date, 20240130);
  EXPECT_EQ(x.c->cmo_deal_settle_date, 20200101);
  EXPECT_TRUE(has(x.settl(" DATE: 20240130 MBS_DELAY_DAYS 24"), "not yet supported: MBS_DELAY_DAYS"));
}

TEST(SettlementRecord, RevisionCheckAgainstTodayWithoutControlNumber) {
  // Kept as the system does it: a file without control number is compared
  // with today, so any earlier revision date of a new deal is reported.
  Today today(2024, 6, 1);
  Dates x;
  x.checking_level(12);
  x.c->cmo_cdi_revised_date = 20240301;
  EXPECT_TRUE(has(x.settl(" DATE: 20240130"), "Revised date 20240301 is earlier than CDI create date 20240601"));

  Dates y;
  y.checking_level(12);
  y.c->cmo_xinfo.xi_cdi_ctrlno = 7;
  y.c->cmo_cdi_create_date = 20240201;
  y.c->cmo_cdi_revised_date = 20240301;
  ASSERT_EQ(y.settl(" DATE: 20240130"), "");
  y.c->cmo_deal_settle_date = 0;
  y.c->cmo_cdi_create_date = 20240401;
  EXPECT_TRUE(has(y.settl(" DATE: 20240130"), "Revised date 20240301 is earlier than CDI create date 20240401"));

  // Below level 12 nothing is checked.
  Dates z;
  z.c->cmo_cdi_revised_date = 20240301;
  EXPECT_EQ(z.settl(" DATE: 20240130"), "");
}

TEST(SettlementRecord, ChildSettlingAfterParentsNextPaymentAtLevel12) {
  Dates x;
  x.c->cmo_start_paydate = 20240125;
  CMO *kid = make_child(x.c, "KID");
  x.checking_level(12);
  std::string rec = " DATE: 20240130";
  kid->cmo_pars_rdrec = kid->cmo_pars_tknp = rec.data();
  const int code = deal_trap(kid, [&] { cmo_pars_settl(kid, 0); });
  ASSERT_NE(code, 0);
  EXPECT_TRUE(has(cm_get_cur_cmoerrp(kid)->cmoerr_errbuff,
                  "Child deal KID settlement date 20240130 is later than parent deal TESTDEAL next payment date  "
                  "20240125"));
  kid->cmo_pars_rdrec = kid->cmo_pars_tknp = nullptr;
}

TEST(RevisedRecord, AscendingDatesAndCreationSpan) {
  Dates x;
  ASSERT_EQ(x.revised(" 20240301"), "");
  ASSERT_EQ(x.revised(": 20240201"), "");
  EXPECT_EQ(x.c->cmo_cdi_revised_date, 20240301);
  EXPECT_EQ(x.c->cmo_cdi_create_date, 20240201);
  EXPECT_EQ(x.c->cmo_cdi_modify_date, 20240301);
  EXPECT_EQ(x.c->cmo_cdi_approx_create_date, 1);

  // A new deal at level 12 is told; the later date stays.
  Dates y;
  y.c->cmo_deal_settle_date = 20240101;
  y.checking_level(12);
  ASSERT_EQ(y.revised(" 20240301"), "");
  EXPECT_TRUE(has(y.revised(" 20240201"), "Revision dates should be in ascending order"));
  EXPECT_EQ(y.c->cmo_cdi_revised_date, 20240301);

  // A control number keeps the dates of the control record.
  Dates z;
  z.c->cmo_xinfo.xi_cdi_ctrlno = 9;
  z.c->cmo_cdi_create_date = 20200101;
  ASSERT_EQ(z.revised(" 20240201"), "");
  EXPECT_EQ(z.c->cmo_cdi_create_date, 20200101);
  EXPECT_EQ(z.c->cmo_cdi_modify_date, 0);
  EXPECT_EQ(z.c->cmo_cdi_approx_create_date, 0);
}

TEST(RevisedRecord, TodayWord) {
  Today today(2024, 6, 1);
  Dates x;
  ASSERT_EQ(x.revised(" TODAY"), "");
  EXPECT_EQ(x.c->cmo_cdi_revised_date, 20240601);
}

}  // namespace

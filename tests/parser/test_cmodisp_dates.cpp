// Issue, settlement, revision and tolerance records through the record
// dispatcher of a deal file: each record reaches its parser with the cursor
// behind its words, and the dispatcher goes on to the next record.
#include <gmock/gmock.h>

#include <string>

#include "load_fixture.h"

using loadtest::LoadDeal;
using ::testing::HasSubstr;

namespace {

int drive(LoadDeal &d, const std::string &text) {
  d.input(text, 1);
  return d.trap([&] { cm_pars_cdiu_events(d.c, 0, 1); });
}

TEST(DateRecords, IssueAndSettlementSetTheDealDates) {
  LoadDeal d(0, "FNMS2024-1");
  ASSERT_EQ(drive(d, "! ISSUE DATE: 20240101\n"
                     "! SETTLEMENT DATE: 20240130\n"
                     "DEAL_SETTLEMENT_INFO EFFECTIVE 20240102 CUTOFF 20231231\n"
                     "! REVISED 20240301\n"
                     "! REVISED 20240201\n"),
            0)
      << d.msg();
  EXPECT_EQ(d.c->cmo_deal_issue_date, 20240101);
  EXPECT_EQ(d.c->cmo_deal_settle_date, 20240130);
  EXPECT_EQ(d.c->cmo_xinfo.xi_deal_effective_date, 20240102);
  EXPECT_EQ(d.c->cmo_xinfo.xi_collat_cutoff_date, 20231231);
  EXPECT_EQ(d.c->cmo_cdi_revised_date, 20240301) << "the later revision stays";
  EXPECT_EQ(d.c->cmo_cdi_create_date, 20240201) << "without control number the earliest revision dates the file";
}

TEST(DateRecords, RemicFlagOfAgencyDealsByName) {
  struct Case {
    const char *name;
    int flag;
  } cases[] = {{"FNMS2024-1", 1}, {"FNMA2024-1", 2}};
  for (const Case &k : cases) {
    LoadDeal d(0, k.name);
    d.c->cmo_deal_category = 0;
    ASSERT_EQ(drive(d, "! ISSUE DATE: 20240101\n"), 0) << d.msg();
    EXPECT_EQ(d.c->cmo_remic_flag, k.flag) << k.name;
  }
}

TEST(DateRecords, SecondSettlementIsFatal) {
  LoadDeal d;
  EXPECT_NE(drive(d, "! SETTLEMENT DATE: 20240130\n! SETTLEMENT DATE: 20240215\n"), 0);
  EXPECT_THAT(d.msg(), HasSubstr("Multiple deal settlement dates"));
}

TEST(ToleranceRecords, CleanupAndKindsThroughTheDispatcher) {
  LoadDeal d;
  ASSERT_EQ(drive(d, "! CLEANUP_TOLERANCE 1e-7\n! TOLERANCE XRS_BAL 2 INTEREST 1\n"), 0) << d.msg();
  ASSERT_NE(d.c->cmo_v_tolerancep[0], nullptr);
  EXPECT_EQ(cm_tolerance_val(d.c, d.c->cmo_v_tolerancep[0], 0), 1e-7);
  EXPECT_EQ(cm_tolerance_val(d.c, d.c->cmo_v_tolerancep[2], 0), 2);
  EXPECT_EQ(cm_tolerance_val(d.c, d.c->cmo_v_tolerancep[4], 0), 1);

  LoadDeal strict;
  cm_get_cur_cmoerrp(strict.c)->cmoerr_error_checking_level = 12;
  EXPECT_NE(drive(strict, "! TOLERANCE CLEANUP 0.01\n"), 0);
  EXPECT_THAT(strict.msg(), HasSubstr("CLEANUP tolerance 0.010000 looks suspicious"));
}

}  // namespace

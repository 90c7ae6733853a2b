// GROUP, GROUP_MISCINFO and DEAL_CLOCK_INFO records through the record
// dispatcher of a deal file.
#include <string>

#include "load_fixture.h"

using loadtest::LoadDeal;

namespace {

bool has(const std::string &msg, const char *part) { return msg.find(part) != std::string::npos; }

// Reads text as the body of a deal file; gives "" when it was read whole.
std::string read_body(LoadDeal &d, const std::string &text) {
  d.input(text, 1);
  const int code = d.trap([&] {
    cm_setup_group(d.c, 0);
    cm_pars_cdiu_events(d.c, 0, 1);
  });
  return code ? d.msg() : std::string();
}

TEST(GroupRecords, GroupNumbersOfTheDealFile) {
  {
    LoadDeal d;
    ASSERT_EQ(read_body(d,
                        "! GROUP 1023 GROUND\n"
                        "! GROUP 3 UNIQUE = 1 2\n"
                        "GROUP_MISCINFO 2 FULLNAME \"Second\"\n"),
              "");
    EXPECT_EQ(d.c->cmo_max_groupno, 1023);
    EXPECT_EQ(d.c->cmo_vgroupp[1023]->group_is_ground_group, 2);
    EXPECT_EQ(d.c->cmo_vgroupp[3]->group_nsubgroups, 2);
    EXPECT_STREQ(d.c->cmo_vgroupp[2]->group_fullname, "Second");
  }
  LoadDeal d;
  EXPECT_TRUE(has(read_body(d, "! GROUP 1024 GROUND\n"), "Group no 1024 exceeds max possible # of GROUPS - 1024"));
}

TEST(GroupRecords, DealClockInfoRecords) {
  LoadDeal d;
  EXPECT_TRUE(has(read_body(d, "! DEAL_CLOCK_INFO \"LATER\" FROM_DEALPAY_DATE 20250125\n"),
                  "DEAL_CLOCK_INFO \"LATER\" defined before primary DEAL_CLOCK_INFO"));
  LoadDeal e;
  EXPECT_TRUE(has(read_body(e,
                            "! DEAL_CLOCK_INFO DEAL_PAYRULE_FREQ M COLLAT_DETERMINATION_DAY 45\n"
                            "! DEAL_CLOCK_INFO \"LATER\" FROM_DEALPAY_DATE 20250125 CDU_DEAL_OFFSET 1\n"),
                  "keyword \"CDU_DEAL_OFFSET\" is not allowed for non-primary DEAL_CLOCK_INFO"));
  EXPECT_EQ(e.c->cmo_deal_clock_info.dci_payrulemos, 1);
  EXPECT_EQ(e.c->cmo_deal_clock_info.dci_collat_determ_dd, 31);
}

}  // namespace

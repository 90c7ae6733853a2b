// The replay of older update months at load: PT100 with updates for
// January, February and March 2024 (tests/data/deals), read newest first.
#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../parser/deal_tree_fixture.h"
#include "deal/cmoclock.h"
#include "deal/cmoclock_reported.h"

using ::testing::HasSubstr;

namespace {

constexpr long JAN = 20240101, FEB = 20240201, MAR = 20240301;

// A seasoned load of PT100 settling on its dated date, from a copy of the
// deal tree without the update files named in drop; before_load sets what
// the deal's options cannot.
struct Replay : loadtest::DealTree {
  Replay(int use_hist, int allow_known_months, std::vector<std::string> drop = {}, long settle = JAN,
         std::vector<std::string> archived = {}, const std::function<void(CMO *)> &before_load = nullptr) {
    for (const std::string &f : drop)
      std::filesystem::remove(dir.file(f));
    archive(archived);
    top.misc.ocmomisc_use_hist = use_hist;
    top.misc.ocmomisc_alteruse.altu_allow_access_known_cf_nmon = allow_known_months;
    load(settle, before_load);
  }
  // Moves the months' updates (yymm, newest first) into the history archive,
  // each month under its header and ended by CDU_END; a month named with
  // " EMPTY_CDU" has a header only.
  void archive(const std::vector<std::string> &yymms) {
    if (yymms.empty())
      return;
    std::string text;
    for (const std::string &yymm : yymms) {
      if (yymm.find("EMPTY_CDU") != std::string::npos) {
        text += "!!! PT100 CDA " + yymm + "\n";
        std::filesystem::remove(dir.file(yymm.substr(0, 4) + "/pt100.cdu"));
        continue;
      }
      const std::string f = dir.file(yymm + "/pt100.cdu");
      text += "!!! PT100 CDA " + yymm + "\n" + readtest::read_file(f) + "CDU_END:\n";
      std::filesystem::remove(f);
    }
    std::filesystem::create_directory(dir.file("history"));
    readtest::write_file(dir.file("history/pt100.cda"), text);
  }
  int month(long cdu) const {
    return std::max(0, cm_cdu_date_to_curper(c, cdu) + c->cmo_nmonth_allow_addl_known_cf - c->cmo_init_start_uservect_per);
  }
};

// The factors of PT100's updates: January's issue state, then after the
// payments of February 1st and March 1st at 100 PSA.
constexpr double FACE = 400000000, JAN_FACTOR = 1, FEB_FACTOR = 0.998662486585, MAR_FACTOR = 0.997154077020;

double saved_balance(const Replay &r, long cdu) {
  const TRANCHE *t = r.a();
  const int i = r.month(cdu);
  if (!t || !t->t_hist_vdskioflds || i >= t->t_n_hist_alloc || !t->t_hist_vdskioflds[i].dskiofld_set_flag)
    return -1;
  return t->t_hist_vdskioflds[i].dskiofld_vector[3];
}

// Each replayed month is saved from its own update; the deal ends at the
// oldest month read, while the latest month's snapshot stays what a run
// starts from.
TEST(HistoryReplay, MonthsDownToTheBaseMonthAreReadNewestFirst) {
  struct Case {
    int use_hist;
    long latest;
    std::vector<std::pair<long, double>> saved;
  } cases[] = {
      {0, JAN, {{JAN, JAN_FACTOR}}},
      {3, MAR, {{MAR, MAR_FACTOR}, {FEB, FEB_FACTOR}, {JAN, JAN_FACTOR}}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.use_hist);
    Replay r(k.use_hist, 0);
    ASSERT_EQ(r.rc, 0) << r.msg();
    CMO *c = r.c;
    EXPECT_EQ(c->cmo_base_cdu_date, JAN);
    EXPECT_EQ(c->cmo_latest_cdu_date, k.latest);
    EXPECT_EQ(c->cmo_current_cdu_date, JAN);
    ASSERT_NE(r.a(), nullptr);
    EXPECT_EQ(r.a()->t_n_hist_alloc, (int)k.saved.size());
    for (const auto &[cdu, factor] : k.saved)
      EXPECT_NEAR(saved_balance(r, cdu), FACE * factor, 0.005) << cdu;
    EXPECT_EQ(c->cmo_last_saved_dskio_hist_month, r.month(JAN));
    EXPECT_EQ(c->cmo_blocks->pb_start_factor, JAN_FACTOR);
    EXPECT_DOUBLE_EQ(c->cmo_blocks->pb_lastcdu_factor, k.saved.front().second);
    EXPECT_EQ(c->cmo_pars_skip_cdu_collat, 0);
    EXPECT_EQ(c->cmo_pars_cdu_orvelfilep, nullptr) << "the last month's file is closed";
    EXPECT_EQ(c->cmo_saved_settle_cdu_date, 0) << "no additional known months";
    EXPECT_EQ(c->cmo_deal_has_feature & 0x100000, k.latest == JAN ? 0 : 0x100000) << "the issue month read as history";
  }
}

// With additional known months the replay reads below the base month for
// their history and then puts the deal back to the base month's state.
TEST(HistoryReplay, AdditionalKnownMonthsEndAtTheSavedBaseMonth) {
  Replay r(0, 2, {}, MAR);
  ASSERT_EQ(r.rc, 0) << r.msg();
  CMO *c = r.c;
  EXPECT_EQ(c->cmo_base_cdu_date, MAR);
  EXPECT_EQ(c->cmo_nmonth_allow_addl_known_cf, 2);
  for (const auto &[cdu, factor] : {std::pair{MAR, MAR_FACTOR}, {FEB, FEB_FACTOR}, {JAN, JAN_FACTOR}})
    EXPECT_NEAR(saved_balance(r, cdu), FACE * factor, 0.005) << cdu;
  EXPECT_EQ(c->cmo_saved_settle_cdu_date, MAR);
  EXPECT_EQ(c->cmo_current_cdu_date, MAR);
  EXPECT_DOUBLE_EQ(c->cmo_blocks->pb_start_factor, MAR_FACTOR) << "the settle slot put back";
  EXPECT_NE(c->cmo_blocks->pb_saved_settle_cdu_blkp, nullptr);
  EXPECT_EQ(c->cmo_nmonth_addl_known_cf, 2);
  EXPECT_EQ(c->cmo_pars_skip_cdu_collat, 0);
}

// Below the base month the replay ends, back at the base month's state, at
// the first month without an update, or, for deals with known flows from
// their scheduled pay dates, once it has read a pay-rule month there.
TEST(HistoryReplay, BelowTheBaseMonthTheReplayEndsEarly) {
  struct Case {
    const char *what;
    std::vector<std::string> drop;
    char from_scheduled_paydate;
    bool feb_read;
    int addl_known;  // the latest month counts too
  } cases[] = {
      {"a month without an update", {"2402/pt100.cdu"}, 0, false, 1},
      {"a pay-rule month read", {}, 1, true, 2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Replay r(0, 2, k.drop, MAR, {},
             [&](CMO *c) { c->cmo_allow_access_known_cf_from_scheduled_paydate = k.from_scheduled_paydate; });
    ASSERT_EQ(r.rc, 0) << r.msg();
    CMO *c = r.c;
    ASSERT_EQ(c->cmo_base_cdu_date, MAR);
    EXPECT_NEAR(saved_balance(r, MAR), FACE * MAR_FACTOR, 0.005);
    EXPECT_EQ(saved_balance(r, FEB), k.feb_read ? FACE * FEB_FACTOR : -1);
    EXPECT_EQ(saved_balance(r, JAN), -1) << "the issue month is not read";
    EXPECT_EQ(c->cmo_nmonth_addl_known_cf, k.addl_known);
    EXPECT_EQ(c->cmo_current_cdu_date, MAR);
    EXPECT_DOUBLE_EQ(c->cmo_blocks->pb_start_factor, MAR_FACTOR);
    EXPECT_EQ(c->cmo_pars_skip_cdu_collat, 0);
  }
}

// A month saved sets the deal's start balance: at settlement from the
// month's settlement values, or the current balance when it is at or before
// the base month; a month below the one kept in the settle slot sets none.
// (The deal settles on a pay date, so the two balances are the same here.)
TEST(HistoryReplay, TheStartBalanceComesFromTheBaseMonthOrOlder) {
  struct Case {
    long month, base;
    int allow_known_months;
    long nmonths_hist;
    bool taken;
  } cases[] = {
      {MAR, MAR, 2, 0, true},  {FEB, MAR, 2, 0, false}, {FEB, MAR, 0, 0, true},
      {MAR, FEB, 0, 0, true},  {MAR, FEB, 0, -1, true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::to_string(k.month) + " base " + std::to_string(k.base) + " allow " +
                 std::to_string(k.allow_known_months) + " hist " + std::to_string(k.nmonths_hist));
    Replay r(0, 2, {}, MAR);
    ASSERT_EQ(r.rc, 0) << r.msg();
    CMO *c = r.c;
    ASSERT_EQ(c->cmo_saved_settle_cdu_date, MAR);
    c->cmo_current_cdu_date = k.month;
    c->cmo_base_cdu_date = k.base;
    c->cmo_nmonth_allow_addl_known_cf = k.allow_known_months;
    c->cmo_nmonths_hist = k.nmonths_hist;
    c->cmo_deal_startbal = -1;
    ASSERT_EQ(deal_trap(c, [&] { cm_save_hist_deal_info(c); }), 0) << r.msg();
    EXPECT_NEAR(c->cmo_deal_startbal, k.taken ? FACE * MAR_FACTOR : -1, 0.005);
  }
}

// Months not newer than the archive's newest are read from the archive,
// which the replay opens when it reaches that month.
TEST(HistoryReplay, OlderMonthsFromTheArchive) {
  Replay r(1, 2, {}, MAR, {"2402", "2401"});
  ASSERT_EQ(r.rc, 0) << r.msg();
  CMO *c = r.c;
  EXPECT_EQ(c->cmo_latest_cda_date, FEB);
  for (const auto &[cdu, factor] : {std::pair{MAR, MAR_FACTOR}, {FEB, FEB_FACTOR}, {JAN, JAN_FACTOR}})
    EXPECT_NEAR(saved_balance(r, cdu), FACE * factor, 0.005) << cdu;
  EXPECT_EQ(c->cmo_deal_has_feature & 0x100000, 0x100000) << "the issue month read from the archive";
  EXPECT_EQ(c->cmo_current_cdu_date, MAR);
  EXPECT_DOUBLE_EQ(c->cmo_blocks->pb_start_factor, MAR_FACTOR);
  EXPECT_EQ(c->cmo_pars_cdu_orvelfilep, nullptr) << "the archive is closed after the replay";
}

// An empty month of the archive is passed over in the same step; its record
// is filled from the next older month read.
TEST(HistoryReplay, AnEmptyArchiveMonthIsPassedOver) {
  Replay r(1, 2, {}, MAR, {"2402 EMPTY_CDU", "2401"});
  ASSERT_EQ(r.rc, 0) << r.msg();
  CMO *c = r.c;
  EXPECT_NEAR(saved_balance(r, MAR), FACE * MAR_FACTOR, 0.005);
  EXPECT_NEAR(saved_balance(r, JAN), FACE, 0.005);
  const DSKIO_FIELDS &feb = r.a()->t_hist_vdskioflds[r.month(FEB)];
  EXPECT_EQ(feb.dskiofld_vector[3], FACE);
  EXPECT_DOUBLE_EQ(c->cmo_blocks->pb_start_factor, MAR_FACTOR);
}

// The issue month without an update is built from the deal file's issue
// factors; a newer month without one is an error.
TEST(HistoryReplay, MissingUpdates) {
  {
    Replay r(3, 0, {"2401/pt100.cdu"});
    ASSERT_EQ(r.rc, 0) << r.msg();
    EXPECT_EQ(r.c->cmo_current_cdu_date, JAN);
    EXPECT_NEAR(saved_balance(r, JAN), FACE, 0.005);
    EXPECT_NEAR(saved_balance(r, FEB), FACE * FEB_FACTOR, 0.005);
    EXPECT_EQ(r.c->cmo_deal_has_feature & 0x100000, 0) << "the issue month was built, not read";
    EXPECT_EQ(r.c->cmo_blocks->pb_start_factor, 1);
  }
}

// A month between the latest and the base month must have its update: the
// load's search stops at a gap, so the gap is made after a load from March.
TEST(HistoryReplay, AMissingMonthAboveTheBaseMonthIsAnError) {
  Replay r(0, 0, {}, MAR);
  ASSERT_EQ(r.rc, 0) << r.msg();
  std::filesystem::remove(r.dir.file("2402/pt100.cdu"));
  CMO *c = r.c;
  c->cmo_base_cdu_date = JAN;
  EXPECT_NE(deal_trap(c, [&] { cmo_parse_next_cdu_file(c); }), 0);
  EXPECT_THAT(r.msg(), HasSubstr("CMO_PARSE_NEXT_CDU_FILE: internal error: 2402 cdu file should exist for PT100"));
}

// History wanted below the issue month: refused, or, with the checks off,
// the replay ends there.
TEST(HistoryReplay, NoMonthBeforeTheIssue) {
  for (int level : {0, -1}) {
    SCOPED_TRACE(level);
    Replay r(0, 0);
    ASSERT_EQ(r.rc, 0) << r.msg();
    CMO *c = r.c;
    c->cmo_nmonth_allow_addl_known_cdu = 1;
    c->cmo_cmoerrp->cmoerr_error_checking_level = level;
    int more = -1;
    const int code = deal_trap(c, [&] { more = cmo_parse_next_cdu_file(c); });
    if (level == 0) {
      EXPECT_NE(code, 0);
      EXPECT_THAT(r.msg(), HasSubstr("CMO_PARSE_NEXT_CDU_FILE: current CDU date earlier than deal issue"));
    } else {
      EXPECT_EQ(code, 0) << r.msg();
      EXPECT_EQ(more, 0);
    }
  }
}

}  // namespace

// The deal's settlement clock: next pay event, entitled and settle periods,
// index need date, the soft previous-event rule and the settlement limits.
#include <gmock/gmock.h>

#include <string>

#include "deal/cmoclock.h"
#include "deal_fixture.h"

using namespace dealtest;
using ::testing::HasSubstr;

namespace {

// A deal issued 20231228, first paying 20240115, paying on the 15th.
struct SettleDeal : Deal {
  SettleDeal() {
    c->cmo_curper_anchor_date = 20240115;
    c->cmo_deal_first_paydate = 20240115;
    c->cmo_deal_paydd = 15;
    c->cmo_deal_settle_date = 20231228;
    DEAL_CLOCK_INFO &dci = c->cmo_deal_clock_info;
    dci.dci_payrulemos = 1;
    dci.dci_bond_firstpay_period = 1;
    dci.dci_pay_dd = 15;
    dci.dci_idx_deal_offset = 1;
  }
  // The pay day's business-day rule: FOLLOWING (the deal frees it).
  void following() {
    BUSINESSDAY *bdp = mk<BUSINESSDAY>(c);
    bdp->bd_method = 1;
    c->cmo_deal_clock_info.dci_deal_paydd_businessdayp = bdp;
  }
  std::string settle(long date, int option = 1) {
    const int code = deal_trap(c, [&] { cm_setup_settle_clock_info(c, date, option); });
    return code ? std::string(c->cmo_cmoerrp->cmoerr_errbuff) : std::string();
  }
};

TEST(SettlementClock, NextPayEventAndPeriods) {
  SettleDeal d;
  ASSERT_EQ(d.settle(20240520), "");
  EXPECT_EQ(d.c->cmo_next_payevent, 20240615);
  EXPECT_EQ(d.c->cmo_entitled_per, 6);
  EXPECT_EQ(d.c->cmo_settleper, 5);
  EXPECT_EQ(d.c->cmo_idx_need_date, 20240515);
  ASSERT_EQ(d.settle(20231228), "");
  EXPECT_EQ(d.c->cmo_next_payevent, 20240115) << "never before the first pay date";
  EXPECT_EQ(d.c->cmo_entitled_per, 1);
}

TEST(SettlementClock, ASettleDateBeforeTheAdjustedPayDateReceivesIt) {
  // Saturday 20240615 is paid on Monday the 17th; settling on Sunday the
  // 16th still receives it.
  SettleDeal d;
  d.following();
  ASSERT_EQ(d.settle(20240616), "");
  EXPECT_EQ(d.c->cmo_next_payevent, 20240615);
  EXPECT_EQ(d.c->cmo_entitled_per, 6);
  ASSERT_EQ(d.settle(20240617), "");
  EXPECT_EQ(d.c->cmo_next_payevent, 20240715) << "settling on the paid day is too late";

  struct Case {
    const char *what;
    int option;
    char with_cdu;
  } hard[] = {{"option 2", 3, 0}, {"settlement following update dates", 1, 1}};
  for (const Case &k : hard) {
    SettleDeal h;
    h.following();
    h.c->cmo_settle_with_cdu_date = k.with_cdu;
    ASSERT_EQ(h.settle(20240616, k.option), "") << k.what;
    EXPECT_EQ(h.c->cmo_next_payevent, 20240715) << k.what << " keeps the event hard";
  }
  SettleDeal plain;
  ASSERT_EQ(plain.settle(20240616), "");
  EXPECT_EQ(plain.c->cmo_next_payevent, 20240715) << "without a business-day rule";
}

TEST(SettlementClock, Limits) {
  SettleDeal d;
  d.c->cmo_deal_first_paydate = d.c->cmo_curper_anchor_date = 21691215;
  d.c->cmo_deal_settle_date = 21691201;
  EXPECT_EQ(d.settle(21700101), "");
  EXPECT_THAT(d.settle(21700102), HasSubstr("Invalid settlement date (21700102) after year 2170"));
  d.c->cmo_running_horizon_return = 1;
  EXPECT_THAT(d.settle(21700102), HasSubstr("OCMO_HORIZON_RETURN: incorrect horizon date (21700102) after year 2170"));

  SettleDeal old;
  EXPECT_EQ(old.settle(21231120), "") << "next pay event 1200 months after issue";
  EXPECT_THAT(old.settle(21231220), HasSubstr("Invalid settlement date (21231220)  100 year since deal issue (20231228)"));
}

// A real block paying on the 15th whose record date is 10 days earlier.
PAYBLOCK *delayed_block(Deal &d) {
  PAYBLOCK *b = mk<PAYBLOCK>(d.c);
  b->pb_blockno = 1;
  b->pb_real = 1;
  b->pb_entitle_delay = 10;
  b->pb_settle_date = 20231228;
  b->pb_cdi_stages.pbs_paydd = 15;
  b->pb_cdi_stages.pbs_firstpay = 20240115;
  b->pb_cdi_stages.pbs_firstpay_period = 1;
  b->pb_cdi_stages.pbs_paymos = 1;
  d.c->cmo_blocks = b;
  d.c->cmo_nblocks = 1;
  return b;
}

TEST(SettlementClock, SettlingInsideTheRecordDelayWaitsAMonthUnlessADueBillIsInForce) {
  SettleDeal d;
  PAYBLOCK *b = delayed_block(d);
  ASSERT_EQ(d.settle(20240610, 0), "");
  EXPECT_EQ(d.c->cmo_next_payevent, 20240615);
  EXPECT_EQ(b->pb_entitled_per, 7) << "the June record date (the 5th) has passed";
  EXPECT_EQ(b->pb_entitled_to_nxtpmt, 0);
  EXPECT_EQ(b->pb_nxtpay, 20240715);
  EXPECT_EQ(d.c->cmo_max_blk_entitled_per, 7);

  SettleDeal due;
  PAYBLOCK *db = delayed_block(due);
  due.c->cmo_use_duebill = 1;
  ASSERT_EQ(due.settle(20240610, 0), "");
  EXPECT_EQ(db->pb_entitled_per, 6);
  EXPECT_EQ(db->pb_entitled_to_nxtpmt, 1);

  SettleDeal early;
  PAYBLOCK *eb = delayed_block(early);
  ASSERT_EQ(early.settle(20240604, 0), "");
  EXPECT_EQ(eb->pb_entitled_per, 6) << "settling before the record date";
  EXPECT_EQ(eb->pb_delaydays, 11) << "30/360 days from the 4th to the 15th";
}

TEST(SettlementClock, EmptyDailyFilesArePassedOverWhereverTheyStand) {
  const long first_empty[] = {0, 20240110, 20240105};
  const long last_empty[] = {20240110, 20240105, 0};
  const long middle_empty[] = {20240110, 0, 20240105};
  for (const long *v : {first_empty, last_empty, middle_empty})
    EXPECT_EQ(cm_smallest_daily_known_date(v, 3), 20240105);
  const long none[] = {0, 0};
  EXPECT_EQ(cm_smallest_daily_known_date(none, 2), 0);
}

TEST(OrigbalReducedTo, TheEntryInForceAtAPayDate) {
  // A schedule in date order: January, April, July; the list and block are
  // the test's own.
  PB_ORIGBAL_REDUCED_TO jul{nullptr, 20240715, 3, 0, 0, 0};
  PB_ORIGBAL_REDUCED_TO apr{&jul, 20240415, 2, 0, 0, 0};
  PB_ORIGBAL_REDUCED_TO jan{&apr, 20240115, 1, 0, 0, 0};
  PAYBLOCK blk{};
  EXPECT_EQ(cm_get_pbbrp(nullptr, &blk, 20240315), nullptr) << "no schedule";
  blk.pb_pbbr_list = &jan;
  struct Case {
    long paydate;
    const PB_ORIGBAL_REDUCED_TO *want;
  } cases[] = {{20240315, &jan}, {20240401, &apr}, {20240425, &apr}, {20241215, &jul}, {20231215, &jan}};
  for (const Case &k : cases)
    EXPECT_EQ(cm_get_pbbrp(nullptr, &blk, k.paydate), k.want) << k.paydate;
  // The walk ends at the first later month, whatever follows it.
  PB_ORIGBAL_REDUCED_TO early{nullptr, 20240115, 4, 0, 0, 0};
  jul.pbbr_next = &early;
  EXPECT_EQ(cm_get_pbbrp(nullptr, &blk, 20240515), &apr);
}

}  // namespace

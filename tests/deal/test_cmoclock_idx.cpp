// Interest dates of a payment block on a deal clock anchored at 20240125:
// the interest pay date on or after a date, the one before it, the accrual
// start of a payment and the index need date.
#include "deal_fixture.h"

using namespace dealtest;

namespace {

struct ClockDeal : Deal {
  PAYBLOCK *b = nullptr;
  // A block paying every paymos months on day 25 from period 1 (20240125).
  explicit ClockDeal(int paymos, int delay = 0) {
    c->cmo_curper_anchor_date = 20240125;
    c->cmo_deal_paydd = 25;
    c->cmo_deal_clock_info.dci_idx_deal_offset = 1;
    b = mk<PAYBLOCK>(c);
    b->pb_blockno = c->cmo_nblocks = 1;
    c->cmo_blocks = b;
    b->pb_max_paymos = (unsigned char)paymos;
    b->pb_intdelay = delay;
    b->pb_dated = 20231225;
    PAYBLOCK_STAGE &s = b->pb_cdi_stages;
    s.pbs_paymos = paymos;
    s.pbs_paydd = 25;
    s.pbs_firstpay = 20240125;
    s.pbs_firstpay_period = 1;
    cm_init_current_stagep(c, b);
  }
};

TEST(BlockInterestDates, InterestPayDateOnOrAfterADate) {
  struct Case {
    const char *what;
    long date;
    int mode; /* 0 actual, 1 nominal, 2 no search */
    long paid_down;
    long expect;
  } cases[] = {
      {"a pay month itself", 20240425, 0, 0, 20240425},
      {"forward to the next quarter", 20240225, 0, 0, 20240425},
      {"nominal: forward to the next quarter", 20240225, 1, 0, 20240425},
      {"no search keeps the month", 20240210, 2, 0, 20240225},
      {"the deal paying down pays at once", 20240225, 0, 20240301, 20240325},
      {"nominal ignores the paying down", 20240225, 1, 20240301, 20240425},
      {"paid down at an unknown date", 20240225, 0, 99999999, 20240225},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    ClockDeal d(3);
    d.c->cmo_deal_paid_down_date = k.paid_down;
    long got = -1;
    ASSERT_EQ(deal_trap(d.c, [&] { got = cmo_blk_paydate_to_int_paydate(d.c, d.b, k.date, k.mode); }), 0)
        << d.top.msg();
    EXPECT_EQ(got, k.expect);
  }
}

TEST(BlockInterestDates, TerminationPeriodsArePayPeriods) {
  ClockDeal d(3);
  d.c->cmo_current_deal_terminate_curper = 3;
  long got = -1;
  ASSERT_EQ(deal_trap(d.c, [&] { got = cmo_blk_paydate_to_int_paydate(d.c, d.b, 20240225, 0); }), 0);
  EXPECT_EQ(got, 20240325);
  d.c->cmo_current_deal_terminate_curper = 0;
  d.c->cmo_deal_terminal_curper = 2;
  for (int as : {0, 1}) {
    d.c->cmo_treat_deal_terminal_curper_as = as;
    ASSERT_EQ(deal_trap(d.c, [&] { got = cmo_blk_paydate_to_int_paydate(d.c, d.b, 20240225, 0); }), 0);
    EXPECT_EQ(got, as ? 20240225 : 20240425) << as;
  }
}

TEST(BlockInterestDates, PreviousInterestPayDate) {
  struct Case {
    const char *what;
    long date;
    long expect;
  } cases[] = {
      {"a quarter back", 20240425, 20240125},
      {"from a month between payments", 20240325, 20240125},
      {"period 1 goes back to the dated date and its delay", 20240125, 20240119},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    ClockDeal d(3, 24);
    long got = -1;
    ASSERT_EQ(deal_trap(d.c, [&] { got = cm_blk_paydate_to_prev_int_paydate(d.c, d.b, k.date); }), 0) << d.top.msg();
    EXPECT_EQ(got, k.expect);
  }
}

TEST(BlockInterestDates, AccrualStart) {
  struct Case {
    const char *what;
    int paymos, delay;
    long date;
    int use_dated, force_monthly;
    long expect;
  } cases[] = {
      {"simple monthly", 1, 0, 20240325, 0, 0, 20240225},
      {"simple monthly with a delay", 1, 24, 20240325, 0, 0, 20240201},
      {"quarterly: the previous interest pay date", 3, 0, 20240425, 0, 0, 20240125},
      {"quarterly with a delay", 3, 24, 20240425, 0, 0, 20240101},
      {"forced monthly", 3, 0, 20240425, 0, 1, 20240325},
      {"first payment from the dated date", 3, 0, 20240125, 1, 0, 20231225},
      {"from the dated date and its delay in period 1", 3, 24, 20240125, 0, 0, 20231225},
      {"never before the dated date", 1, 0, 20240110, 0, 1, 20231225},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    ClockDeal d(k.paymos, k.delay);
    long got = -1;
    ASSERT_EQ(
        deal_trap(d.c,
                  [&] { got = cm_blk_paydate_to_accr_start_date(d.c, d.b, k.date, 0, k.use_dated, k.force_monthly); }),
        0)
        << d.top.msg();
    EXPECT_EQ(got, k.expect);
  }
}

TEST(BlockInterestDates, APaymentOnThe31stTakesTheGeneralPath) {
  ClockDeal d(1);
  d.b->pb_cdi_stages.pbs_paydd = 31;
  long got = -1;
  ASSERT_EQ(deal_trap(d.c, [&] { got = cm_blk_paydate_to_accr_start_date(d.c, d.b, 20240331, 0, 0, 0); }), 0)
      << d.top.msg();
  // The previous pay date on day 31 of February, made a calendar date; the
  // simple path would have taken 30 days back.
  EXPECT_EQ(got, 20240229);
}

TEST(BlockInterestDates, IndexNeedDateIsTheAccrualStartMovedByTheIndexOffset) {
  for (const auto &[offset, expect] : {std::pair{1, 20240225L}, {0, 20240325L}, {2, 20240125L}}) {
    SCOPED_TRACE(offset);
    ClockDeal d(1);
    d.c->cmo_deal_clock_info.dci_idx_deal_offset = offset;
    long got = -1;
    ASSERT_EQ(deal_trap(d.c, [&] { got = cm_blk_paydate_to_idx_need_date(d.c, d.b, 20240325, 1, 0); }), 0);
    EXPECT_EQ(got, expect);
  }
}

}  // namespace

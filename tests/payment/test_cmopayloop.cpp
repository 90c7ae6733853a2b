// The end of a run: remaining terms of the tranches, the run state an
// optional redemption leaves, and the deal-reset step of a period.
#include <gmock/gmock.h>

#include "../deal/deal_fixture.h"
#include "payment/cmopayrun.h"

namespace {

using ::testing::HasSubstr;

TEST(PayFini, RemainingTermsCountFromTheEntitlement) {
  struct Case {
    int matur_princ, matur_int, lockout, entitled, cap;
    int remterm_princ, remterm_int, lockout_after;
  } cases[] = {
      {20, 18, 6, 3, -1, 18, 16, 4},  // no cap
      {20, 18, 6, 3, 10, 8, 8, 4},    // the cap shortens both
      {20, 18, 6, 1, -1, 20, 18, 6},  // entitled from the first period
      {0, 18, 6, 3, -1, 0, 16, 0},    // no principal maturity: no term, no lockout
      {20, 0, 6, 3, 0, 0, 0, 0},      // a cap of 0 is a cap
  };
  for (const Case &k : cases) {
    TRANCHE t{};
    t.t_matur_princ = k.matur_princ;
    t.t_matur_int = k.matur_int;
    t.t_lockout_princ = k.lockout;
    t.t_entitled_per = (unsigned short)k.entitled;
    cmo_payfini_one_tranche(&t, k.cap);
    EXPECT_EQ(t.t_remterm_princ, k.remterm_princ) << k.matur_princ << " cap " << k.cap;
    EXPECT_EQ(t.t_remterm_int, k.remterm_int) << k.matur_int << " cap " << k.cap;
    EXPECT_EQ(t.t_lockout_princ, k.lockout_after) << k.matur_princ << " cap " << k.cap;
  }
}

TEST(CompleteRun, RedemptionStateIsClearedAndTheTerminateDateKept) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0) << top.msg();
  CMO *c = top.cmop;
  c->cmo_startper = 4;
  c->cmo_optr_as_terminate_date = 20250125;
  c->cmo_optr_as_terminate_date_collatper = 13;
  c->cmo_possible_optr_todo_date_curper = 9;
  const long before = c->cmo_current_deal_terminate_date;
  ASSERT_EQ(deal_trap(c, [&] { cm_complete_cfrun(c); }), 0) << top.msg();
  EXPECT_EQ(c->cmo_optr_as_terminate_date, 0);
  EXPECT_EQ(c->cmo_optr_as_terminate_date_collatper, 0);
  EXPECT_EQ(c->cmo_possible_optr_todo_date_curper, 3);
  EXPECT_EQ(c->cmo_current_deal_terminate_date, before) << "nothing saved, nothing restored";
}

TEST(DealReset, NothingWithoutForecastsElseRefused) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0) << top.msg();
  CMO *c = top.cmop;
  EXPECT_EQ(deal_trap(c, [&] { cm_handle_possible_deal_reset(c, 1); }), 0) << top.msg();
  c->cmo_cmodrf_list = (CMO_DEAL_RESET_FCAST *)dealtest::mk<char>(c, 256);
  EXPECT_NE(deal_trap(c, [&] { cm_handle_possible_deal_reset(c, 0); }), 0);
  EXPECT_THAT(top.msg(), HasSubstr("not yet supported: deal-reset forecasts"));
  orvelsys_free(c->cmo_cmodrf_list, 0, &c->cmo_orvelsys, nullptr);
  c->cmo_cmodrf_list = nullptr;
}

}  // namespace

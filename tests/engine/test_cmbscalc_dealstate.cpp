// A loan record made by the deal state, set up by the calculator and taken
// through a stretch without activity.
#include <gtest/gtest.h>

#include "../deal/deal_fixture.h"
#include "engine/mbs.h"

namespace {

using namespace dealtest;

TEST(LoanThroughTheDealState, NoActivityStretchGivesThePrepaymentRateBack) {
  Deal d;
  CMO *c = d.c;
  MB *m = nullptr;
  ASSERT_EQ(deal_trap(c, [&] { m = cmo_temp_mb_alloc(c); }), 0) << c->cmo_cmoerrp->cmoerr_errbuff;
  EXPECT_EQ(m->mb_curbalance, 100);
  EXPECT_EQ(m->mb_freq, 12);
  EXPECT_EQ(m->mb_delaydays, 45);
  EXPECT_EQ(m->mb_servrate, 0.5);
  EXPECT_EQ(m->mb_wala, -999);
  EXPECT_EQ(m->mb_recov_lag, 12);
  EXPECT_EQ(m->mb_recalcflows, 1);
  EXPECT_EQ(m->mb_cappayment, -1e-5);
  ASSERT_NE(m->mb_vbalance, nullptr);

  m->mb_curbalance = m->mb_origbalance = 400000000;
  m->mb_vbalance[0] = m->mb_curbalance;
  m->mb_netrate = 7.5;
  m->mb_servrate = 0.625;
  m->mb_ncoups = 360;
  m->mb_curage = 3;
  m->mb_wala = 3;
  m->mb_preptype = 3;  // PSA
  m->mb_preprate = 100;
  MBWORK *w = m->mb_workp;
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(cmbs_init_workp(m, w), 0);
  EXPECT_EQ(w->w_ncoups, 357);

  c->cmo_collatper = 1;
  ASSERT_EQ(deal_trap(c,
                      [&] {
                        cm_save_mbworkp_mode(c, m);
                        cmo_set_mbworkp_noactivity_mode(c, w, 0);
                      }),
            0);
  EXPECT_EQ(w->w_prp_rate, 0);
  EXPECT_EQ(w->w_in_noactivity_mode, 1);
  ASSERT_EQ(deal_trap(c, [&] { cm_restore_mbworkp_mode(c, m); }), 0) << c->cmo_cmoerrp->cmoerr_errbuff;
  EXPECT_EQ(w->w_prp_type, 7);  // PSA runs as its curve
  EXPECT_NEAR(w->w_prp_rate, 0.00066912, 5e-9);
  EXPECT_EQ(w->w_in_noactivity_mode, 0);

  cmo_mb_free(c, m, 0);
  orvelsys_free(m, 0, &c->cmo_orvelsys, nullptr);
}

}  // namespace

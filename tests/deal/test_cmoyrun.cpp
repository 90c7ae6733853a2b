// Run options that reach beyond the deal record: the environment's
// exchange rates.
#include <gtest/gtest.h>

#include "deal_fixture.h"

namespace {

int apply_run_options(CMO *cmop) {
  int optredeems[2] = {0, 0};
  return deal_trap(cmop, [&] {
    cmo_iset_cf_stuff(cmop, 0, optredeems, nullptr, 0, 0, 0, 0, 0, 0, 0, -1, -1, 0, nullptr, nullptr, 0, 0, 0, nullptr,
                      0, 0, nullptr, 0, 0, 0, 0, 0, 0, nullptr, 0);
  });
}

TEST(RunOptions, TopDealMarksEveryExchangeRateStale) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0);
  CMO *kid = make_child(top.cmop, "KID");
  FOREX_DATA ab{}, ba{};
  FOREX_DATA *row0[2] = {nullptr, &ab}, *row1[2] = {&ba, nullptr};
  FOREX_DATA **rows[2] = {row0, row1};
  OCMO_FOREX fx{};
  fx.forex_n_currencies = 2;
  fx.forex_table = rows;
  CMOENV *e = top.cmop->cmo_cmoenvp;
  ASSERT_EQ(kid->cmo_cmoenvp, e);
  OCMO_FOREX *saved = e->cmoenv_forexp;
  e->cmoenv_forexp = &fx;

  // Options given to a child alone leave the shared rates as they are.
  EXPECT_EQ(apply_run_options(kid), 0);
  EXPECT_EQ(ab.forexdata_stale, 0);
  EXPECT_EQ(ba.forexdata_stale, 0);
  EXPECT_EQ(apply_run_options(top.cmop), 0);
  EXPECT_EQ(ab.forexdata_stale, 1);
  EXPECT_EQ(ba.forexdata_stale, 1);

  // An environment without currencies has nothing to mark.
  ab.forexdata_stale = 0;
  fx.forex_n_currencies = 0;
  EXPECT_EQ(apply_run_options(top.cmop), 0);
  EXPECT_EQ(ab.forexdata_stale, 0);
  e->cmoenv_forexp = saved;
}

int override_pool_cf(OCMO *, void *, int, double *, double *, double *, double *, int) {
  return 0;
}

TEST(RunOptions, ContributedCashFlowDealsKeepTheirPoolFunction) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0);
  CMO *kid = make_child(top.cmop, "KID");
  kid->cmo_xinfo.xi_deal_with_contr_cf = 1;
  int optredeems[2] = {0, 0};
  ASSERT_EQ(deal_trap(top.cmop,
                      [&] {
                        cmo_iset_cf_stuff(top.cmop, 0, optredeems, nullptr, 0, 0, 0, 0, 0, 0, 0, -1, -1, 0,
                                          override_pool_cf, nullptr, 0, 0, 0, nullptr, 0, 0, nullptr, 0, 0, 0, 0, 0, 0,
                                          nullptr, 0);
                      }),
            0);
  EXPECT_EQ(top.cmop->cmo_force_pool_cashflows_fcn, override_pool_cf);
  EXPECT_EQ(kid->cmo_force_pool_cashflows_fcn, nullptr);
}

}  // namespace

// Level-payment arithmetic of a pool and the negative-amortisation test of
// an adjustable-rate stage.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../deal/deal_fixture.h"
#include "engine/mbs.h"

namespace {

TEST(LevelPayment, PaymentOverATerm) {
  struct Case {
    const char *what;
    double bal, rate, term;
    int term_is_int;
    double want, tol;
  } cases[] = {
      {"100,000 at 6 % over 30 years", 100000, 0.005, 360, 1, 599.55, 0.005},
      {"400,000,000 at 8.125 % over 357 months", 400e6, 8.125 / 1200, 357, 1, 2975868.24, 0.005},
      {"rate 0: balance over term", 1200, 0, 12, 1, 100, 1e-12},
      {"rate 0, term 0", 1200, 0, 0, 1, 0, 0},
      {"a whole term truncates 12.5 to 12", 1000, 0.01, 12.5, 1, 1000 * 0.01 / (1 - std::pow(1.01, -12)), 1e-9},
      {"a fractional term", 1000, 0.01, 12.5, 0, 1000 * 0.01 / (1 - std::pow(1.01, -12.5)), 1e-9},
  };
  for (const Case &c : cases)
    EXPECT_NEAR(cm_calc_pool_curpmt(nullptr, c.bal, c.rate, c.term, c.term_is_int), c.want, c.tol) << c.what;
}

TEST(LevelPayment, TermAPaymentImplies) {
  const double pmt = cm_calc_pool_curpmt(nullptr, 100000, 0.005, 360, 1);
  // The payment is rounded to the cent, so the term comes out a hair long.
  EXPECT_NEAR(cm_calc_pool_remterm(nullptr, 100000, 0.005, 599.55), 360.0009, 5e-5);
  EXPECT_NEAR(cm_calc_pool_remterm(nullptr, 100000, 0.005, pmt), 360, 1e-9);
  EXPECT_EQ(cm_calc_pool_remterm(nullptr, 100000, 0.005, 500), -1);  // the payment is the interest
  EXPECT_EQ(cm_calc_pool_remterm(nullptr, 100000, 0.005, 400), -1);
  EXPECT_EQ(cm_calc_pool_remterm(nullptr, 100000, 0, 1000), -1);
}

TEST(LevelPayment, RateFromPayment) {
  dealtest::Deal d;
  struct Case {
    double bal;
    int term;
    double pmt;
    const char *msg;
  } cases[] = {
      {0.005, 12, 1, "CM_CALC_POOL_RATE: bad origbal"},
      {1000, 0, 100, "CM_CALC_POOL_RATE: bad origterm"},
      {1200, 12, 99, "CM_CALC_POOL_RATE: bad curpmt"},
  };
  for (const Case &c : cases) {
    const int code = deal_trap(d.c, [&] { cm_calc_pool_rate(d.c, c.bal, c.term, c.pmt); });
    ASSERT_NE(code, 0);
    EXPECT_EQ(std::string(d.c->cmo_cmoerrp->cmoerr_errbuff), c.msg);
  }
  CM_CALC_POOL_RATE_PARAM p{d.c, 100000, 360};
  EXPECT_NEAR(cm_calc_pool_rate_evalfcn(&p, 0.005), 599.55, 0.005);
  // Back from the payment to the rate that made it.
  struct Back {
    double bal, rate;
    int term;
  } backs[] = {{100000, 0.005, 360}, {1200, 0.01, 12}, {400e6, 8.125 / 1200, 357}};
  for (const Back &b : backs) {
    const double pmt = cm_calc_pool_curpmt(d.c, b.bal, b.rate, b.term, 1);
    EXPECT_NEAR(cm_calc_pool_rate(d.c, b.bal, b.term, pmt), b.rate, b.rate * 1e-8) << b.bal;
  }
  // A payment that only repays the balance carries no interest.
  EXPECT_EQ(cm_calc_pool_rate(d.c, 1200, 12, 100), 0);
}

TEST(NegativeAmortisation, PaymentTermsAndResetSchedules) {
  struct Case {
    const char *what;
    double curpmt, cap, flr;
    int paym_ntill, ntill, paym_per, per;
    double minpmt, max_negam;
    int want;
  } cases[] = {
      {"plain stage", 0, 0, 0, 1, 1, 12, 12, 100, 0, 0},
      {"a current payment", 500, 0, 0, 1, 1, 12, 12, 100, 0, 1},
      {"a payment cap", 0, 7.5, 0, 1, 1, 12, 12, 100, 0, 1},
      {"a payment floor", 0, 0, 1, 1, 1, 12, 12, 100, 0, 1},
      {"a minimum payment percentage", 0, 0, 0, 1, 1, 12, 12, 90, 0, 1},
      {"a limit above 100 %", 0, 0, 0, 1, 1, 12, 12, 100, 110, 1},
      {"a limit of 100 %", 0, 0, 0, 1, 1, 12, 12, 100, 100, 0},
      {"rate every 6, payment every 12", 0, 0, 0, 1, 1, 12, 6, 100, 0, 1},
      {"rate every 24, payment every 12", 0, 0, 0, 1, 1, 12, 24, 100, 0, 0},
      {"rate resets first", 0, 0, 0, 5, 2, 12, 12, 100, 0, 1},
      {"payment first, out of step", 0, 0, 0, 2, 5, 12, 12, 100, 0, 1},
      {"payment first, in step", 0, 0, 0, 2, 14, 12, 12, 100, 0, 0},
      {"payment never resets", 0, 0, 0, 2, 5, 0, 12, 100, 0, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(cm_can_negam(nullptr, c.curpmt, c.cap, c.flr, c.paym_ntill, c.ntill, c.paym_per, c.per, c.minpmt,
                           c.max_negam),
              c.want)
        << c.what;
}

}  // namespace

// Credit enhancement values for tranche records, and whether a tranche was
// refinanced out as of an update.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "../deal/result_store_fixture.h"
#include "payment/cmocredit.h"
#include "payment/cmocsupp.h"

using namespace storetest;

namespace {

TEST(CreditValue, AGuarantyReportsItsPayoutsTheOthersTheirBalance) {
  dealtest::Deal d;
  CREDIT cr{};  // the test's own record; the functions only read it
  const std::pair<unsigned char, double> cases[] = {
      {CRED_RESERVE_FUND, 300}, {CRED_LETTER_OF_CREDIT, 300}, {CRED_FINANCIAL_GUARANTY, 45}};
  for (auto [type, expect] : cases) {
    cr.cred_type = type;
    EXPECT_EQ(cm_credit_val(d.c, &cr, 300, 45), expect) << (int)type;
  }
}

TEST(CreditNetClaim, ReinvestmentByKindAndRoundingToZero) {
  dealtest::Deal d;
  struct Case {
    unsigned char type;
    double withdraw, deposit, reinv, expect;
  } cases[] = {
      {CRED_RESERVE_FUND, 100, 30, 5, 65},         {CRED_LETTER_OF_CREDIT, 100, 30, 5, 75},
      {CRED_FINANCIAL_GUARANTY, 100, 30, 5, 75},   {CRED_DECLARED_ONLY, 100, 30, 5, 70},  // earns nothing
      {CRED_RESERVE_FUND, 1e6, 1e6 - 1e-7, 0, 0},   // rounding noise of large amounts
      {CRED_RESERVE_FUND, 1e-3, 0, 0, 1e-3},        // a small claim of small amounts stays
      {CRED_LETTER_OF_CREDIT, 1e6, 1e6, -1e-7, 0},  // noise from the income
      {CRED_RESERVE_FUND, 0, 50, -20, -30},         // a deposit is a negative claim
  };
  for (const Case &k : cases) {
    CREDIT cr{};
    cr.cred_type = k.type;
    EXPECT_DOUBLE_EQ(cm_calc_credit_net_claim(d.c, &cr, k.withdraw, k.deposit, k.reinv), k.expect)
        << (int)k.type << " " << k.withdraw << " " << k.deposit << " " << k.reinv;
  }
}

// The tranche's refinancing dates and their types.
void refinanced(StoreDeal &d, TRANCHE *t, std::initializer_list<std::pair<long, short>> dates) {
  const int n = (int)dates.size();
  t->t_n_refi_dates = n;
  t->t_v_refi_dates = mk<long>(d.c, n);
  t->t_v_refi_types = mk<short>(d.c, n);
  int i = 0;
  for (const auto &[date, type] : dates) {
    t->t_v_refi_dates[i] = date;
    t->t_v_refi_types[i++] = type;
  }
}

TEST(RefinancedOut, ByMonthAndFactorsAtTheUpdate) {
  struct Case {
    const char *what;
    long cdu_date, asof;
    double factor;  // of every block at that update
    short type;
    int expect;
  } cases[] = {
      {"a later month", 20240501, 0, 0.7, 1, 1},
      {"the same month, blocks left", 20240401, 0, 0.7, 1, 0},
      {"the same month, blocks gone", 20240401, 0, 0, 1, 1},
      {"an earlier month", 20240301, 0, 0, 1, 0},
      {"the as-of date in the month", 20240301, 20240415, 0, 1, 1},
      {"the as-of date in the month, blocks left", 20240301, 20240415, 0.2, 1, 0},
      {"a refinancing of another type", 20240501, 0, 0, 2, 0},
  };
  for (bool latest : {false, true}) {
    for (const Case &k : cases) {
      StoreDeal d;
      PAYBLOCK *b1 = d.block(1), *b2 = d.block(2);
      TRANCHE *t = d.tranche(1, {b1, b2});
      refinanced(d, t, {{20230110, 3}, {20240410, k.type}});  // the older one of no account
      d.c->cmo_latest_cdu_date = latest ? k.cdu_date : 20250101;
      // The latest update reads its own factors, any other the accrual factors.
      for (PAYBLOCK *b : {b1, b2}) {
        (latest ? b->pb_lastcdu_factor : b->pb_accruedint_factor) = k.factor;
        (latest ? b->pb_accruedint_factor : b->pb_lastcdu_factor) = 0.9;
      }
      EXPECT_EQ(cmo_is_tranche_refi_out(d.c, t, k.cdu_date, k.asof), k.expect) << k.what << " latest " << latest;
    }
  }
  // One block left keeps the tranche in.
  StoreDeal d;
  PAYBLOCK *b1 = d.block(1), *b2 = d.block(2);
  TRANCHE *t = d.tranche(1, {b1, b2});
  refinanced(d, t, {{20240410, 1}});
  b2->pb_accruedint_factor = 0.1;
  EXPECT_EQ(cmo_is_tranche_refi_out(d.c, t, 20240401, 0), 0);
  b2->pb_accruedint_factor = -0.1;
  EXPECT_EQ(cmo_is_tranche_refi_out(d.c, t, 20240401, 0), 1);
}

}  // namespace

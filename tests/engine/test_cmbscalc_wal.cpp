// The average-life accumulator driven period by period with the caller's own
// weights: which amounts it takes, on which balance, and how it finishes.
#include <gtest/gtest.h>

#include <vector>

#include "engine/mbs.h"

namespace {

/* A record of three periods with its vectors; missing vectors stay null. */
struct Flows {
  MB mb{};
  std::vector<std::vector<double>> cells;
  double *vect(std::vector<double> v) {
    cells.push_back(std::move(v));
    return cells.back().data();
  }
  Flows() {
    mb.mb_freq = 12;
    mb.mb_vbalance = vect({100, 60, 30, 10});
    mb.mb_vprincipal = vect({0, 40, 30, 20});
    mb.mb_vinterest = vect({0, 5, -2, 1});
    mb.mb_vcashflow = vect({0, 45, 28, 21});
  }
  // Periods 1..3 with weights 1, 2, 3, then the finishing call.
  MBS_WAL_ACCUM run(int include_negam, int inst_type, int basis, double cutoff = 0, bool finish = true) {
    MBS_WAL_ACCUM acc{};
    acc.mbswalaccum_cf_cutoff_amt = cutoff;
    for (int i = 1; i <= 3; i++)
      cmbs_wal_accum_calc(&mb, 1, include_negam, inst_type, basis, i, 3, i, &acc);
    if (finish)
      cmbs_wal_accum_calc(&mb, 0, include_negam, inst_type, basis, 0, 3, 0, &acc);
    return acc;
  }
};

TEST(WalAccumulator, AmountsTakenPeriodByPeriod) {
  Flows f;
  MBS_WAL_ACCUM a = f.run(0, 1, 0, 0, false);
  // Balance declines 40, 30, 20 and the 10 left is repaid at the end.
  EXPECT_DOUBLE_EQ(a.mbswalaccum_baltot, 100);
  EXPECT_DOUBLE_EQ(a.mbswalaccum_balwal, 40 * 1 + 30 * 2 + 30 * 3);
  EXPECT_DOUBLE_EQ(a.mbswalaccum_prntot, 90);
  EXPECT_DOUBLE_EQ(a.mbswalaccum_inttot, 6) << "negative interest counts as 0";
  EXPECT_DOUBLE_EQ(a.mbswalaccum_intwal, 5 * 1 + 1 * 3);
  EXPECT_DOUBLE_EQ(a.mbswalaccum_neginttot, 2) << "its negative, taken as a positive amount";
  EXPECT_DOUBLE_EQ(a.mbswalaccum_negintwal, 2 * 2);
  EXPECT_DOUBLE_EQ(a.mbswalaccum_cftot, 94);
  EXPECT_EQ(a.mbswalaccum_ncoups, 3);
  EXPECT_DOUBLE_EQ(a.mbswalaccum_implbaltot, 100) << "without writedowns the implied balance is the balance";

  MBS_WAL_ACCUM plain = f.run(0, 0, 0, 0, false);
  EXPECT_EQ(plain.mbswalaccum_ncoups, 0) << "flows and the count need the instrument flag";
  EXPECT_EQ(plain.mbswalaccum_prntot, 0);
  EXPECT_DOUBLE_EQ(plain.mbswalaccum_baltot, 100);

  MBS_WAL_ACCUM negam = f.run(1, 1, 0, 0, false);
  EXPECT_DOUBLE_EQ(negam.mbswalaccum_inttot, 4) << "negative interest counts with include_negam";
  EXPECT_DOUBLE_EQ(negam.mbswalaccum_neginttot, -4);

  MBS_WAL_ACCUM cut = f.run(0, 1, 0, 5, false);
  EXPECT_DOUBLE_EQ(cut.mbswalaccum_inttot, 0) << "5 and 1 are at or below the cut-off";
  EXPECT_DOUBLE_EQ(cut.mbswalaccum_prntot, 90);

  cmbs_wal_accum_calc(&f.mb, 1, 0, 1, 0, 1, 3, 1, nullptr);  // no accumulator: nothing happens
}

TEST(WalAccumulator, BalanceBasisAndImpliedBalance) {
  struct Case {
    const char *what;
    int basis;
    bool notional, unfunded, writedown, pik, penalty;
    double baltot, implbaltot, inttot;
  } cases[] = {
      {"notional basis", 2, true, false, false, false, false, 50, 100, 6},
      {"notional basis without its vector", 2, false, false, false, false, false, 100, 100, 6},
      {"unfunded basis", 5, false, true, false, false, false, 80, 100, 6},
      {"writedowns lower the implied balance", 0, false, false, true, false, false, 100, 95, 6},
      {"and payment-in-kind balances", 0, false, false, true, true, false, 100, 90, 6},
      {"prepayment penalties are not interest", 0, false, false, false, false, true, 100, 100, 5},
  };
  for (const Case &k : cases) {
    Flows f;
    if (k.notional)
      f.mb.mb_vnotionalbal = f.vect({50, 20, 10, 0});
    if (k.unfunded)
      f.mb.mb_vunfunded_balance = f.vect({80, 40, 20, 0});
    if (k.writedown)
      f.mb.mb_vunrealized_writedownaccum = f.vect({5, 5, 5, 5});
    if (k.pik)
      f.mb.mb_vpikcurbal = f.vect({5, 5, 5, 5});
    if (k.penalty)
      f.mb.mb_vprepaypenalty = f.vect({0, 1, 0, 0});
    MBS_WAL_ACCUM a = f.run(0, 1, k.basis, 0, false);
    EXPECT_DOUBLE_EQ(a.mbswalaccum_baltot, k.baltot) << k.what;
    EXPECT_DOUBLE_EQ(a.mbswalaccum_implbaltot, k.implbaltot) << k.what;
    EXPECT_DOUBLE_EQ(a.mbswalaccum_inttot, k.inttot) << k.what;
  }
}

TEST(WalAccumulator, FinishingDividesPositiveSumsOnly) {
  Flows f;
  MBS_WAL_ACCUM a = f.run(0, 1, 0);
  EXPECT_DOUBLE_EQ(a.mbswalaccum_balwal, 190.0 / (12 * 100));
  EXPECT_DOUBLE_EQ(a.mbswalaccum_prnwal, (40 * 1 + 30 * 2 + 20 * 3) / (12 * 90.0));
  EXPECT_DOUBLE_EQ(a.mbswalaccum_baltot, 100) << "totals stay";

  MBS_WAL_ACCUM odd{};
  odd.mbswalaccum_balwal = 9999999;
  odd.mbswalaccum_baltot = 10;
  odd.mbswalaccum_prnwal = -3;
  odd.mbswalaccum_prntot = 1;
  odd.mbswalaccum_cfwal = 5;
  odd.mbswalaccum_cftot = 0;
  cmbs_wal_accum_calc(&f.mb, 0, 0, 1, 0, 0, 0, 0, &odd);
  EXPECT_EQ(odd.mbswalaccum_balwal, 9999999) << "the failure mark is kept";
  EXPECT_EQ(odd.mbswalaccum_prnwal, -3) << "a sum that is not positive is kept";
  EXPECT_EQ(odd.mbswalaccum_cfwal, 0) << "a zero total gives 0";
}

}  // namespace

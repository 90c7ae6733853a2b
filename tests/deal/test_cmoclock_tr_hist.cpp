// A tranche's history of update months: its vectors, the save of the month
// being replayed (newest first), the months without an update between two
// saved ones, and the reported values with their additional payments.
#include <gmock/gmock.h>

#include <vector>

#include "tranche_month_fixture.h"

using namespace dealtest;
using namespace monthtest;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// The tranche of OneBlock with history months for periods 1 to 4 (January
// to April 2024); the latest update is April's.
struct History : OneBlock {
  History(int known = 3, int allow = 0, int start_per = 1) {
    c->cmo_nmonth_known_cf = known;
    c->cmo_nmonth_allow_addl_known_cf = allow;
    c->cmo_init_start_uservect_per = start_per;
    c->cmo_latest_cdu_date = c->cmo_base_cdu_date = 20240401;
    c->cmo_last_saved_dskio_hist_month = 0;
  }
  // Saves a month as the replay does, then notes it as the last one saved.
  int save(long month, double prev, double start, int force = 0) {
    c->cmo_current_cdu_date = month;
    b->pb_prev_factor = prev;
    b->pb_start_factor = start;
    int i = -1;
    code = deal_trap(c, [&] { i = cm_save_hist_tr_info(c, t, force); });
    c->cmo_last_saved_dskio_hist_month = cm_cdu_date_to_curper(c, month) - c->cmo_init_start_uservect_per;
    return i;
  }
  const double *r(int i) const { return t->t_hist_vdskioflds[i].dskiofld_vector; }
  int code = -1;
};

TEST(TrancheHistory, VectorsSizedByTheKnownMonths) {
  struct Case {
    int known, allow;
    bool surplus;
    int n_alloc;
  } cases[] = {{3, 0, false, 4}, {-1, 0, false, 1}, {2, 3, true, 6}, {0, 0, true, 1}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.known * 10 + k.allow);
    History d(k.known, k.allow);
    d.c->cmo_surplus_trancheno = k.surplus ? 1 : 2;
    cm_alloc_hist_pmts(d.c, d.t, nullptr);
    EXPECT_EQ(d.t->t_n_hist_alloc, k.n_alloc);
    EXPECT_EQ(d.t->t_hist_surplus != nullptr, k.surplus) << "only the surplus tranche keeps the surplus";
    ASSERT_NE(d.t->t_hist_vdskioflds, nullptr);
    ASSERT_NE(d.t->t_hist_vreported, nullptr);
    ASSERT_NE(d.t->t_hist_dist_provided, nullptr);
    ASSERT_NE(d.t->t_hist_vpayment_dates, nullptr);
    // The last entry of each vector is there (ASan checks the bounds).
    const int n = k.n_alloc - 1;
    EXPECT_EQ(d.t->t_hist_vdskioflds[n].dskiofld_set_flag, 0);
    EXPECT_EQ(d.t->t_hist_vreported[n].tr_reported_next, nullptr);
    EXPECT_EQ(d.t->t_hist_dist_provided[n + 2], 0);
    EXPECT_EQ(d.t->t_hist_vpayment_dates[n + 1], 0);
    if (k.surplus) {
      EXPECT_EQ(d.t->t_hist_surplus[n + 1], 0);
    }
  }
  cm_alloc_hist_pmts(nullptr, nullptr, nullptr);  // no tranche: nothing
}

TEST(TrancheHistory, RemadeVectorsStartEmptyAndFreeTheOldOnes) {
  History d;
  cm_alloc_hist_pmts(d.c, d.t, nullptr);
  d.t->t_hist_vdskioflds[2].dskiofld_vector[3] = 5;
  d.t->t_hist_vdskioflds[2].dskiofld_set_flag = 1;
  double vals[TR_N_REPORTED] = {1, 2, 3, 4, 5, 20240320, 6};
  cm_fill_t_hist_vreported(d.c, d.t, 3, vals, 1);
  ASSERT_NE(d.t->t_hist_vreported[2].tr_reported_next, nullptr);
  d.c->cmo_nmonth_known_cf = 5;
  cm_alloc_hist_pmts(d.c, d.t, nullptr);  // the old chains go with the old vectors (LeakSanitizer)
  EXPECT_EQ(d.t->t_n_hist_alloc, 6);
  EXPECT_EQ(d.t->t_hist_vdskioflds[2].dskiofld_vector[3], 0);
  EXPECT_EQ(d.t->t_hist_vdskioflds[2].dskiofld_set_flag, 0);
  EXPECT_EQ(d.t->t_hist_vreported[2].tr_reported_next, nullptr);
}

TEST(TrancheHistory, AMonthIsComputedOnceUnlessForced) {
  History d;
  EXPECT_EQ(d.save(20240401, 0.9, 0.85), 3);
  ASSERT_EQ(d.code, 0) << d.msg();
  ASSERT_NE(d.t->t_hist_vdskioflds, nullptr) << "the first save makes the vectors";
  EXPECT_EQ(d.t->t_hist_vdskioflds[3].dskiofld_set_flag, 1);
  EXPECT_DOUBLE_EQ(d.r(3)[0], 50000);
  EXPECT_EQ(d.save(20240401, 0.9, 0.8), 3);
  EXPECT_DOUBLE_EQ(d.r(3)[0], 50000) << "already saved";
  EXPECT_EQ(d.save(20240401, 0.9, 0.8, 1), 3);
  EXPECT_DOUBLE_EQ(d.r(3)[0], 100000) << "forced";
  EXPECT_DOUBLE_EQ(d.r(3)[3], 800000);
}

TEST(TrancheHistory, OlderMonthCompletesTheNewerRecord) {
  History d;
  d.save(20240401, -1, 0.85);  // April had to assume a previous factor of 1
  ASSERT_EQ(d.code, 0) << d.msg();
  EXPECT_DOUBLE_EQ(d.r(3)[36], 850000);
  EXPECT_DOUBLE_EQ(d.r(3)[0], 150000);
  EXPECT_EQ(d.save(20240301, 0.95, 0.9), 2);
  ASSERT_EQ(d.code, 0) << d.msg();
  EXPECT_DOUBLE_EQ(d.r(3)[36], 900000) << "April begins where March ends";
  EXPECT_DOUBLE_EQ(d.r(3)[15], 900000);
  EXPECT_DOUBLE_EQ(d.r(3)[0], 50000);
  EXPECT_DOUBLE_EQ(d.r(3)[1], 4500);
  EXPECT_DOUBLE_EQ(d.r(3)[2], 54500);
  EXPECT_DOUBLE_EQ(d.r(2)[0], 50000);
  EXPECT_DOUBLE_EQ(d.r(2)[3], 900000);
}

TEST(TrancheHistory, MonthsWithoutAnUpdateBetweenTwoSavedMonths) {
  History d;
  d.save(20240401, 0.9, 0.85);
  ASSERT_EQ(d.code, 0) << d.msg();
  d.b->pb_shortfalls_cdu_accum[1] = 70;
  d.b->pb_coupon = 5;  // February's coupon
  EXPECT_EQ(d.save(20240201, 0.95, 0.9), 1);
  ASSERT_EQ(d.code, 0) << d.msg();
  const double *march = d.r(2);
  EXPECT_EQ(d.t->t_hist_vdskioflds[2].dskiofld_set_flag, 0) << "March was not saved";
  EXPECT_DOUBLE_EQ(march[3], 900000) << "balances from February";
  EXPECT_DOUBLE_EQ(march[11], 900000);
  EXPECT_DOUBLE_EQ(march[15], 900000) << "an ordinary tranche begins at its notional balance";
  EXPECT_EQ(march[9], 70);
  EXPECT_DOUBLE_EQ(march[89], 6) << "the coupon from April";
  EXPECT_DOUBLE_EQ(d.r(1)[89], 5);
  EXPECT_EQ(march[0], 0) << "no flows";
  EXPECT_EQ(march[1], 0);
  EXPECT_DOUBLE_EQ(d.r(3)[36], 900000) << "April's previous balance from February";
}

TEST(TrancheHistory, AMonthBeforeTheFirstHistoryMonthKeepsBalancesOnly) {
  struct Case {
    int start_per;
    bool before;
  } cases[] = {{1, false}, {3, true}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.start_per);
    History d(3, 0, k.start_per);
    EXPECT_EQ(d.save(20240201, 0.9, 0.85), k.before ? 0 : 1);
    ASSERT_EQ(d.code, 0) << d.msg();
    const double *v = d.r(k.before ? 0 : 1);
    EXPECT_DOUBLE_EQ(v[0], k.before ? 0 : 50000);
    EXPECT_DOUBLE_EQ(v[1], k.before ? 0 : 4500);
    EXPECT_DOUBLE_EQ(v[3], 850000);
    EXPECT_DOUBLE_EQ(v[15], k.before ? 850000 : 900000) << "begins at the notional balance when before";
  }
}

TEST(TrancheHistory, EntitledMonthKeepsTheUpdatesCoupons) {
  struct Case {
    const char *what;
    int entitled;
    bool losses;
    double coupon, coupon_reported;
  } cases[] = {
      {"entitled month", 4, false, 6.1, 0},
      {"reported coupon under its rule", 4, true, 6.1, 5.5},
      {"another month", 3, true, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    History d;
    d.t->t_entitled_per = (unsigned short)k.entitled;
    d.b->pb_cdu_coupon = 6.1;
    d.t->t_reported[6] = 5.5;
    d.t->t_is_floater = 1;
    d.c->cmo_deal_with_losses = k.losses;
    d.save(20240401, 0.9, 0.85);
    ASSERT_EQ(d.code, 0) << d.msg();
    EXPECT_EQ(d.b->pb_nxtpay_hist_cdu_coupon, k.coupon);
    EXPECT_EQ(d.b->pb_nxtpay_hist_cdu_coupon_reported, k.coupon_reported);
  }
}

TEST(TrancheHistory, DistributionRowMarksTheMonth) {
  History d;
  d.t->t_tranche_dist_provided = 1;
  d.t->t_cdu_dist_vector[0] = 12345;  // "Princ$Paid"
  EXPECT_EQ(d.save(20240401, -1, 0.85), 3);
  ASSERT_EQ(d.code, 0) << d.msg();
  EXPECT_EQ(d.r(3)[0], 12345) << "the row replaces the computed principal";
  EXPECT_EQ(d.t->t_hist_dist_provided[3], 1);
  EXPECT_EQ(d.t->t_hist_dist_provided[2], 0);
  EXPECT_EQ(d.t->t_incorrect_prevbal, 0) << "the row's figures rest on no assumption";
  EXPECT_EQ(d.t->t_incorrect_prevbal_int, 0);
  EXPECT_EQ(d.t->t_incorrect_prevbal_prin, 0);
}

TEST(TrancheHistory, AMonthBeyondTheVectorsIsRefused) {
  History d(1);
  EXPECT_EQ(d.save(20240301, 0.9, 0.85), -1);
  EXPECT_NE(d.code, 0);
  EXPECT_THAT(d.msg(), HasSubstr("history month 2 beyond the 2 months kept for tranche A"));
}

TEST(TrancheHistory, CollateralPseudoTranchesAreNotYetSupported) {
  History d;
  d.t->t_pseudo_type = 100;
  d.save(20240401, 0.9, 0.85);
  EXPECT_NE(d.code, 0);
  EXPECT_THAT(d.msg(), HasSubstr("not yet supported: collateral pseudo tranches"));
}

// Reports of one month (March, history month 2) in the order they arrive.
TEST(TrancheHistory, AdditionalPaymentsInDecreasingPaymentDates) {
  History d;
  d.t->t_entitled_per = 1;
  cm_alloc_hist_pmts(d.c, d.t, nullptr);
  auto report = [&](double date, int addl, double amount) {
    double vals[TR_N_REPORTED] = {amount, NR, NR, NR, NR, date, NR};
    ASSERT_EQ(deal_trap(d.c, [&] { cm_fill_t_hist_vreported(d.c, d.t, 3, vals, addl); }), 0) << d.msg();
  };
  auto chain = [&] {
    std::vector<double> amounts;
    for (const TR_REPORTED *r = &d.t->t_hist_vreported[2]; r; r = r->tr_reported_next)
      amounts.push_back(r->tr_reported_vals[0]);
    return amounts;
  };
  report(20240325, 0, 100);
  EXPECT_THAT(chain(), ElementsAreArray({100.0}));
  report(20240320, 1, 200);
  report(20240320, 1, 300);  // same date: not stored
  report(20240322, 1, 400);  // later than the last: not stored
  report(20240310, 1, 500);
  EXPECT_THAT(chain(), ElementsAreArray({100.0, 200.0, 500.0}));
  report(20240326, 0, 600);  // the month's own report replaces the head's values
  EXPECT_THAT(chain(), ElementsAreArray({600.0, 200.0, 500.0}));
  EXPECT_EQ(d.t->t_hist_vreported[3].tr_reported_next, nullptr) << "other months untouched";
}

TEST(TrancheHistory, ReportWithoutADateTakesTheTranchesPayDate) {
  struct Case {
    double head_date, date;
    bool stored;
  } cases[] = {
      {0, 20240324, true},          // the head pays on March 25
      {0, 20240325, false},
      {NR, 20240326, false},
      {20240330, 0, true},          // the new report pays on March 25
      {20240320, NR, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.date);
    History d;
    d.t->t_entitled_per = 1;
    cm_alloc_hist_pmts(d.c, d.t, nullptr);
    double head[TR_N_REPORTED] = {1, NR, NR, NR, NR, k.head_date, NR};
    double addl[TR_N_REPORTED] = {2, NR, NR, NR, NR, k.date, NR};
    ASSERT_EQ(deal_trap(d.c, [&] {
                cm_fill_t_hist_vreported(d.c, d.t, 3, head, 0);
                cm_fill_t_hist_vreported(d.c, d.t, 3, addl, 1);
              }),
              0)
        << d.msg();
    EXPECT_EQ(d.t->t_hist_vreported[2].tr_reported_next != nullptr, k.stored);
  }
}

TEST(TrancheHistory, ReportsNeedTheVectors) {
  History d;
  double vals[TR_N_REPORTED] = {1, 2, 3, 4, 5, 20240325, 6};
  cm_fill_t_hist_vreported(d.c, d.t, 3, vals, 0);  // no vectors: nothing
  EXPECT_EQ(d.t->t_hist_vreported, nullptr);
  cm_alloc_hist_pmts(d.c, d.t, nullptr);
  cm_fill_t_hist_vreported(d.c, d.t, 9, vals, 0);  // beyond the months kept: nothing
  cm_fill_t_hist_vreported(d.c, d.t, -5, vals, 0);  // before them: the first month
  EXPECT_EQ(d.t->t_hist_vreported[0].tr_reported_vals[0], 1);
}

}  // namespace

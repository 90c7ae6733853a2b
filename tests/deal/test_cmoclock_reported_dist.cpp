// An update month's distribution row written over a tranche's reported
// fields, and the sum of a reported value over a class.
#include <gmock/gmock.h>

#include <string>

#include "deal/cmoclock_reported.h"
#include "result_store_fixture.h"

using namespace storetest;
using ::testing::HasSubstr;

namespace {

constexpr double NR = 8888888.0;

struct Dist : StoreDeal {
  std::string msg() const { return c->cmo_cmoerrp->cmoerr_errbuff; }
  // Slot n of the row holds 100 + n, so that every field shows its slot.
  static void fill_row(TRANCHE *t) {
    for (int n = 0; n < TR_N_CDU_DIST; n++)
      t->t_cdu_dist_vector[n] = 100 + n;
    for (double &r : t->t_reported)
      r = NR;
  }
};

TEST(DistributionRow, OrdinaryTrancheFieldsBySlot) {
  for (bool whole_loan : {false, true}) {
    Dist d;
    TRANCHE *t = d.tranche(1, {d.block(1)});
    Dist::fill_row(t);
    t->t_bal = 600000;
    d.c->cmo_deal_category = whole_loan ? 2 : 0;
    DSKIO_FIELDS r{};
    r.dskiofld_vector[15] = -1;
    cm_t_dist_to_dskiofld(d.c, t, &r);
    const double *v = r.dskiofld_vector;
    const std::pair<int, int> field_slot[] = {{0, 0},   {1, 1},   {4, 2},   {12, 3},  {13, 4},  {14, 5},  {11, 6},
                                              {16, 8},  {17, 9},  {6, 10},  {18, 11}, {7, 13},  {19, 14}, {43, 26},
                                              {8, 15},  {9, 16},  {20, 17}, {10, 18}, {21, 19}, {22, 20}, {23, 21},
                                              {91, 22}, {24, 23}, {29, 24}, {25, 25}};
    for (auto [f, s] : field_slot)
      EXPECT_EQ(v[f], 100 + s) << "field " << f;
    EXPECT_EQ(v[15], whole_loan ? 107 : -1) << "the beginning notional balance only in whole-loan deals";
    EXPECT_EQ(v[5], v[1]) << "without losses the optimal interest is the interest paid";
    EXPECT_EQ(v[2], 101 + 100);
    EXPECT_EQ(v[3], 600000);
  }
}

TEST(DistributionRow, ReportedPaymentsWinOutsideChildDealsAndHistoricalCollateral) {
  struct Case {
    bool child, historical;
    double expect_int, expect_prin;
  } cases[] = {
      {false, false, 7000, 9000},
      {true, false, 101, 100},
      {false, true, 101, 100},
  };
  for (const Case &k : cases) {
    Dist d;
    TRANCHE *t = d.tranche(1, {d.block(1)});
    Dist::fill_row(t);
    t->t_bal = 1;
    t->t_reported[0] = 7000;
    t->t_reported[1] = 9000;
    static int parent_mark;  // only a parent's address marks a child deal
    d.c->cmo_where_is_mommy = k.child ? reinterpret_cast<CMO *>(&parent_mark) : nullptr;
    d.c->cmo_with_historical_collat = k.historical;
    DSKIO_FIELDS r{};
    cm_t_dist_to_dskiofld(d.c, t, &r);
    d.c->cmo_where_is_mommy = nullptr;
    EXPECT_EQ(r.dskiofld_vector[1], k.expect_int) << k.child << k.historical;
    EXPECT_EQ(r.dskiofld_vector[0], k.expect_prin) << k.child << k.historical;
    EXPECT_EQ(r.dskiofld_vector[2], k.expect_int + k.expect_prin);
  }
  // Reported amounts are moved to the latest reduction first.
  Dist d;
  PAYBLOCK *b = d.block(1);
  TRANCHE *t = d.tranche(1, {b});
  Dist::fill_row(t);
  t->t_reported[0] = 7000;
  t->t_need_pbbr_scale = 1;
  PB_ORIGBAL_REDUCED_TO cur{}, latest{};
  cur.pbbr_frac = 0.5;
  latest.pbbr_frac = 0.25;
  latest.pbbr_origbal = 1;
  b->pb_curcdu_pbbrp = &cur;
  b->pb_latestcdu_pbbrp = &latest;
  DSKIO_FIELDS r{};
  cm_t_dist_to_dskiofld(d.c, t, &r);
  EXPECT_DOUBLE_EQ(r.dskiofld_vector[1], 7000 / 0.5 * 0.25);
}

TEST(DistributionRow, OptimalInterestKeptForSurplusAndInterestPaidTranches) {
  struct Case {
    const char *what;
    bool surplus, paid_as_int, losses;
    double expect;
  } cases[] = {
      {"ordinary", false, false, false, 101},
      {"surplus tranche", true, false, false, 55},
      {"paid as interest", false, true, false, 55},
      {"with losses the row's own", true, false, true, 112},
  };
  for (const Case &k : cases) {
    Dist d;
    TRANCHE *t = d.tranche(2, {d.block(1)});
    Dist::fill_row(t);
    d.c->cmo_surplus_trancheno = k.surplus ? 2 : 1;
    t->t_paid_as_int = k.paid_as_int;
    d.c->cmo_deal_with_losses = k.losses;
    DSKIO_FIELDS r{};
    r.dskiofld_vector[5] = 55;
    cm_t_dist_to_dskiofld(d.c, t, &r);
    EXPECT_EQ(r.dskiofld_vector[5], k.expect) << k.what;
  }
}

TEST(DistributionRow, WithoutABalanceTheNotionalBalanceStandsIn) {
  struct Case {
    const char *what;
    char notional;
    bool child;
    long paid_down;
    double expect;
  } cases[] = {
      {"principal tranche", 0, false, 0, 106},
      {"notional of kind 2", 2, false, 0, 106},
      {"notional of kind 2 in a child deal", 2, true, 0, 106},
      {"principal tranche in a child deal", 0, true, 0, 0},
      {"notional of kind 1", 1, false, 0, 0},
      {"the deal paid down this month", 0, false, 20240301, 0},
      {"the deal pays down later", 0, false, 20240401, 106},
  };
  for (const Case &k : cases) {
    Dist d;
    TRANCHE *t = d.tranche(1, {d.block(1)});
    Dist::fill_row(t);
    t->t_origbal = 212;
    t->t_is_notional = k.notional;
    static int parent_mark;
    d.c->cmo_where_is_mommy = k.child ? reinterpret_cast<CMO *>(&parent_mark) : nullptr;
    d.c->cmo_current_cdu_date = 20240301;
    d.c->cmo_deal_paid_down_cdu_date = k.paid_down;
    DSKIO_FIELDS r{};
    cm_t_dist_to_dskiofld(d.c, t, &r);
    d.c->cmo_where_is_mommy = nullptr;
    EXPECT_EQ(r.dskiofld_vector[3], k.expect) << k.what;
    EXPECT_EQ(t->t_bal, k.expect) << k.what;
    if (k.expect > 0) {
      EXPECT_DOUBLE_EQ(t->t_py_factor, 0.5) << k.what;
    }
  }
}

TEST(DistributionRow, CollateralTranche) {
  for (char notional : {0, 2}) {
    Dist d;
    PAYBLOCK *b = d.block(3);
    b->pb_groupno = 1;
    cm_setup_group(d.c, 0);
    CMO__GROUP *g = cm_setup_group(d.c, 1);
    g->group_cdu_delinq_amt = 4321;
    TRANCHE *t = d.tranche(1, {b});
    t->t_pseudo_type = 4;
    t->t_is_notional = notional;
    t->t_bal = 900000;
    Dist::fill_row(t);
    t->t_cdu_dist_vector[16] = -8888888;
    t->t_reported[0] = 7000;  // reported payments do not replace a collateral row
    DSKIO_FIELDS r{};
    ASSERT_EQ(deal_trap(d.c, [&] { cm_t_dist_to_dskiofld(d.c, t, &r); }), 0) << d.msg();
    const double *v = r.dskiofld_vector;
    const std::pair<int, int> field_slot[] = {{0, 0},  {1, 1},   {4, 2},  {12, 3},  {13, 4},  {14, 5},
                                              {11, 6}, {16, 8},  {17, 9}, {6, 10},  {18, 11}, {5, 12},
                                              {7, 13}, {19, 14}, {8, 15}, {10, 18}, {22, 20}, {23, 21}};
    for (auto [f, s] : field_slot)
      EXPECT_EQ(v[f], 100 + s) << "field " << f;
    EXPECT_EQ(v[9], 4321) << "a delinquent amount not given is the group's";
    EXPECT_EQ(v[24], 101);
    EXPECT_EQ(v[2], 101 + 100);
    EXPECT_EQ(v[3], 900000);
    EXPECT_EQ(v[52], notional == 2 ? 0 : 900000);
  }
  // A given delinquent amount stays; a missing group is reported.
  Dist d;
  PAYBLOCK *b = d.block(3);
  b->pb_groupno = 5;
  TRANCHE *t = d.tranche(1, {b});
  t->t_pseudo_type = 101;
  Dist::fill_row(t);
  DSKIO_FIELDS r{};
  ASSERT_EQ(deal_trap(d.c, [&] { cm_t_dist_to_dskiofld(d.c, t, &r); }), 0) << d.msg();
  EXPECT_EQ(r.dskiofld_vector[9], 116);
  t->t_cdu_dist_vector[16] = -8888888;
  EXPECT_NE(deal_trap(d.c, [&] { cm_t_dist_to_dskiofld(d.c, t, &r); }), 0);
  EXPECT_THAT(d.msg(), HasSubstr("can't find GROUP# 5"));
}

TEST(DistributionRow, CreditTranche) {
  struct Case {
    unsigned char type;
    double expect_claim;
  } cases[] = {
      // withdrawals 108 + 102 + 103 + 104, deposit 114, reinvestment 113
      {CRED_RESERVE_FUND, 417 - 114 - 113},
      {CRED_LETTER_OF_CREDIT, 417 - 114 + 113},
  };
  for (const Case &k : cases) {
    CREDIT credit{};  // the test's own; it outlives the deal
    credit.cred_type = k.type;
    Dist d;
    TRANCHE *t = d.tranche(1);
    t->t_credp = &credit;
    t->t_origbal = 210;
    Dist::fill_row(t);
    DSKIO_FIELDS r{};
    cm_t_dist_to_dskiofld(d.c, t, &r);
    const double *v = r.dskiofld_vector;
    const std::pair<int, int> field_slot[] = {{7, 13}, {19, 14}, {4, 2},  {12, 3}, {13, 4},
                                              {16, 8}, {14, 5},  {11, 6}, {17, 9}, {6, 10}};
    for (auto [f, s] : field_slot)
      EXPECT_EQ(v[f], 100 + s) << "field " << f;
    EXPECT_EQ(v[18], 108 + 102 + 103 + 104);
    EXPECT_EQ(v[3], 105);
    EXPECT_EQ(t->t_bal, 105);
    EXPECT_EQ(t->t_settle_bal, 105);
    EXPECT_DOUBLE_EQ(t->t_py_factor, 0.5);
    EXPECT_DOUBLE_EQ(v[1], k.expect_claim);
    EXPECT_DOUBLE_EQ(v[2], k.expect_claim);
  }
}

TEST(DistributionRow, ExpenseTranche) {
  struct Case {
    double paid;
    int on_trno;
    double expect_paid, expect_bal;
  } cases[] = {
      {0, 0, 100, 0},       // the row's payment
      {1e-20, 0, 0, 0},     // reported as zero
      {350, 2, 350, 1234},  // the update's payment; the balance of the tranche it is computed on
  };
  for (const Case &k : cases) {
    EXPENSE e{};
    e.exp_curpaid_amt = k.paid;
    e.exp_pmtcalc_trno = k.on_trno;
    Dist d;
    TRANCHE *on = d.tranche(2);
    on->t_cdu_dist_vector[6] = 1234;
    TRANCHE *t = d.tranche(1);
    t->t_expp = &e;
    t->t_origbal = 2468;
    Dist::fill_row(t);
    DSKIO_FIELDS r{};
    ASSERT_EQ(deal_trap(d.c, [&] { cm_t_dist_to_dskiofld(d.c, t, &r); }), 0) << d.msg();
    const double *v = r.dskiofld_vector;
    EXPECT_EQ(v[1], k.expect_paid);
    EXPECT_EQ(v[2], k.expect_paid);
    EXPECT_EQ(v[6], 101);
    EXPECT_EQ(v[4], 102);
    EXPECT_EQ(v[3], k.expect_bal);
    EXPECT_EQ(t->t_bal, k.expect_bal);
    EXPECT_EQ(t->t_settle_bal, k.expect_bal);
    EXPECT_DOUBLE_EQ(t->t_py_factor, k.expect_bal / 2468);
  }
}

// The class and its block vector belong to the test and outlive the deal.
struct ClassRecords {
  CLASS the_class{};
  PAYBLOCK *class_blocks[2]{};
};

// Class 1 holds the blocks of tranches 2 and 3, each its tranche's first block.
struct ClassSum : ClassRecords, Dist {
  PAYBLOCK *b2 = block(2), *b3 = block(3);
  TRANCHE *t2 = tranche(2, {b2}), *t3 = tranche(3, {b3}), *cls = tranche(1);
  CLASS *c1 = &the_class;
  ClassSum() {
    c->cmo_nclasses = 1;
    c->cmo_vclasses = mk<CLASS *>(c, 2);
    c->cmo_vclasses[1] = c1;
    c1->class_nblocks = 2;
    c1->class_vblocks = class_blocks;
    class_blocks[0] = b2;
    class_blocks[1] = b3;
    for (PAYBLOCK *b : {b2, b3}) {
      b->pb_real = 1;
      b->pb_tr_ith_bpct = 1;
    }
    b2->pb_trp = t2;
    b3->pb_trp = t3;
    for (TRANCHE *t : {t2, t3, cls})
      for (double &r : t->t_reported)
        r = NR;
    t2->t_reported[1] = 1500;
    t3->t_reported[1] = 2500;
    cls->t_pseudo_type = 3;
    cls->t_classno = 1;
  }
};

TEST(ClassSum, ValidOnlyWhenEveryBlocksTrancheReports) {
  struct Case {
    const char *what;
    void (*change)(ClassSum &);
    double expect;
  } cases[] = {
      {"both report", [](ClassSum &) {}, 4000},
      {"one does not report", [](ClassSum &s) { s.t3->t_reported[1] = NR; }, NR},
      {"a block without a tranche", [](ClassSum &s) { s.b3->pb_trp = nullptr; }, NR},
      {"a block that is not real", [](ClassSum &s) { s.b2->pb_real = 0; }, NR},
      {"a block that is not its tranche's first", [](ClassSum &s) { s.b2->pb_tr_ith_bpct = 2; }, NR},
      {"a tranche scaled by reductions", [](ClassSum &s) { s.t2->t_need_pbbr_scale = 1; }, NR},
      {"a class without blocks", [](ClassSum &s) { s.c1->class_nblocks = 0; }, 0},
  };
  for (const Case &k : cases) {
    ClassSum s;
    k.change(s);
    EXPECT_EQ(cm_calc_tr_pseudo_class_reported_pmt(s.c, s.cls, 1, 3), k.expect) << k.what;
  }
  ClassSum s;
  EXPECT_EQ(cm_calc_tr_pseudo_class_reported_pmt(s.c, s.cls, 0, 3), NR) << "interest is reported by neither";
}

TEST(ClassSum, ABadClassNumberIsReported) {
  ClassSum s;
  s.cls->t_classno = 4;
  EXPECT_NE(deal_trap(s.c, [&] { cm_calc_tr_pseudo_class_reported_pmt(s.c, s.cls, 1, 3); }), 0);
  EXPECT_THAT(s.msg(), HasSubstr("Bad class# 4"));
  s.c->cmo_cmoerrp->cmoerr_error_checking_level = -1;  // checks off: the sum is not available
  EXPECT_EQ(cm_calc_tr_pseudo_class_reported_pmt(s.c, s.cls, 1, 3), NR);
}

}  // namespace

// The latest update's snapshot: what each record keeps of the update for
// the runs that start from it.
#include <gmock/gmock.h>

#include "deal/cmoclock.h"
#include "deal_fixture.h"

using namespace dealtest;
using ::testing::HasSubstr;

namespace {

struct Snapshot : Deal {
  PAYBLOCK *b = mk<PAYBLOCK>(c);
  TRANCHE *t = mk<TRANCHE>(c), *fee = mk<TRANCHE>(c);
  EXPENSE *e = mk<EXPENSE>(c);
  CMO__GROUP *root = mk<CMO__GROUP>(c);
  Snapshot() {
    b->pb_blockno = 1;
    b->pb_orig_bal = 1000000;
    b->pb_start_factor = 0.8;
    b->pb_prev_factor = 0.85;
    b->pb_start_prevcoupon = 5.5;
    b->pb_start_1stprincpay = 20240125;
    b->pb_start_prev_intpay_date = 20231225;
    b->pb_cdu_opt_intpay_on_reduced_bal = 12;
    c->cmo_blocks = b;
    c->cmo_nblocks = 1;
    t->t_trancheno = 1;
    fee->t_trancheno = 2;
    fee->t_expp = e;
    t->t_next = fee;
    c->cmo_tranches = t;
    c->cmo_ntranches = 2;
    c->cmo_expense_list = e;
    for (int i = 0; i < TR_N_REPORTED; i++)
      t->t_reported[i] = fee->t_reported[i] = 100 + i;
    c->cmo_vgroupp = mk<CMO__GROUP *>(c, 1);
    c->cmo_vgroupp[0] = root;
    c->cmo_max_groupno = 0;
    c->cmo_settings_credit_support_reporting = 1;
  }
  int save() { return deal_trap(c, [&] { cm_save_lastcdu_info(c); }); }
};

TEST(LatestUpdateSnapshot, BlocksKeepTheUpdatesFactorsCouponsAndDates) {
  Snapshot d;
  d.c->cmo_deal_curbal = 800000;
  d.c->cmo_deal_curbal_nosupport = 700000;
  ASSERT_EQ(d.save(), 0) << d.top.msg();
  EXPECT_EQ(d.b->pb_lastcdu_factor, 0.8);
  EXPECT_EQ(d.b->pb_lastcdu_prev_factor, 0.85);
  EXPECT_EQ(d.b->pb_lastcdu_prevcoupon, 5.5);
  EXPECT_EQ(d.b->pb_lastcdu_1stprincpay, 20240125);
  EXPECT_EQ(d.b->pb_lastcdu_prev_intpay_date, 20231225);
  EXPECT_EQ(d.b->pb_lastcdu_opt_intpay_on_reduced_bal, 12);
  EXPECT_EQ(d.c->cmo_lastcdu_dealbal, 800000);
  EXPECT_EQ(d.c->cmo_lastcdu_dealbal_nosupport, 700000);
  EXPECT_EQ(d.c->cmo_deal_with_outstanding_intshort, 0);
}

TEST(LatestUpdateSnapshot, OwedInterestShortfallsMarkTheDeal) {
  struct Case {
    int kind;
    bool owed;
  } cases[] = {{0, false}, {1, true}, {2, true}, {3, false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.kind);
    Snapshot d;
    d.b->pb_shortfalls_cdu_accum[k.kind] = 50;
    ASSERT_EQ(d.save(), 0) << d.top.msg();
    EXPECT_EQ(d.b->pb_shortfalls_lastcdu_accum[k.kind], 50);
    EXPECT_EQ(d.c->cmo_deal_with_outstanding_intshort, k.owed ? 1 : 0);
  }
}

TEST(LatestUpdateSnapshot, AccountsOfTheRootGroupCarryTheirAdjustments) {
  Snapshot d;
  for (int i = 0; i < 3; i++) {
    d.c->cmo_cdu_init_accounts[i] = 10 * (i + 1);
    d.c->cmo_adj_init_accounts[i] = i + 1;
  }
  d.c->cmo_cdu_prevpmt_bv = 990000;
  ASSERT_EQ(d.save(), 0) << d.top.msg();
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(d.c->cmo_lastcdu_init_accounts[i], 10 * (i + 1));
    EXPECT_EQ(d.root->group_lastcdu_init_accounts[i], 11 * (i + 1));
  }
  EXPECT_EQ(d.c->cmo_lastcdu_prevpmt_bv, 990000);
}

TEST(LatestUpdateSnapshot, AFeeReportedAsPaidShowsAsTheTranchesInterest) {
  struct Case {
    double paid_now, paid_before, reported;
  } cases[] = {
      {0, 0, 100},      // nothing paid: the tranche's own report
      {250, 0, 250},    // paid in the update
      {0, 75, 75},      // an earlier report stands
      {1e-20, 0, 0},    // a payment reported as zero
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.paid_now);
    Snapshot d;
    d.e->exp_unpaid_amt = 33;
    d.e->exp_curpaid_amt = k.paid_now;
    d.e->exp_start_reported_paid_amt = k.paid_before;
    ASSERT_EQ(d.save(), 0) << d.top.msg();
    EXPECT_EQ(d.e->exp_start_unpaid_amt, 33);
    EXPECT_EQ(d.fee->t_lastcdu_reported[0], k.reported);
    EXPECT_EQ(d.t->t_lastcdu_reported[0], 100) << "not an expense tranche";
    EXPECT_EQ(d.fee->t_lastcdu_reported[6], 106);
  }
}

TEST(LatestUpdateSnapshot, CreditsStopAtTheFirstEmptyEntry) {
  Snapshot d;
  CREDIT *first = mk<CREDIT>(d.c), *after_gap = mk<CREDIT>(d.c);
  d.c->cmo_credit_list = mk<CREDIT *>(d.c, 3);
  d.c->cmo_credit_list[0] = first;
  d.c->cmo_credit_list[2] = after_gap;
  d.c->cmo_n_credits = 3;
  first->cred_cdu_bal = after_gap->cred_cdu_bal = 500;
  first->cred_totpayout_cdu_accum = 40;
  ASSERT_EQ(d.save(), 0) << d.top.msg();
  EXPECT_EQ(first->cred_lastcdu_bal, 500);
  EXPECT_EQ(first->cred_totpayout_lastcdu_accum, 40);
  EXPECT_EQ(after_gap->cred_lastcdu_bal, 0);
  d.c->cmo_credit_list[2] = nullptr;  // freed by hand: the deal's walk stops at the gap too
  orvelsys_free(after_gap, 0, &d.c->cmo_orvelsys, nullptr);
}

TEST(LatestUpdateSnapshot, WithoutARootGroupTheSnapshotIsRefused) {
  Snapshot d;
  d.c->cmo_vgroupp[0] = nullptr;
  EXPECT_NE(d.save(), 0);
  d.c->cmo_vgroupp[0] = d.root;
}

}  // namespace

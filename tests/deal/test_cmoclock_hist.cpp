// The latest update's snapshot: what each record keeps of the update for
// the runs that start from it.
#include <gmock/gmock.h>

#include "deal/cmoclock.h"
#include "deal/cmoclock_reported.h"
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

/* ---- the save slots ---- */

struct Slots : Deal {
  PAYBLOCK *b = mk<PAYBLOCK>(c);
  TRANCHE *t = mk<TRANCHE>(c);
  CREDIT *cred = mk<CREDIT>(c);
  EXPENSE *e = mk<EXPENSE>(c);
  IRR *irr = mk<IRR>(c);
  CMO__GROUP *g0 = mk<CMO__GROUP>(c), *g2 = mk<CMO__GROUP>(c);
  Slots() {
    c->cmo_blocks = b;
    c->cmo_tranches = t;
    t->t_credp = cred;
    t->t_expp = e;
    t->t_irrp = irr;
    c->cmo_vgroupp = mk<CMO__GROUP *>(c, 3);
    c->cmo_vgroupp[0] = g0;
    c->cmo_vgroupp[2] = g2;  // group 1 does not exist
    c->cmo_max_groupno = 2;
  }
  ~Slots() {
    // The records made here are the test's: the deal frees only its lists.
    t->t_credp = nullptr;
    t->t_expp = nullptr;
    t->t_irrp = nullptr;
    orvelsys_free(cred, 0, &c->cmo_orvelsys, nullptr);
    orvelsys_free(e, 0, &c->cmo_orvelsys, nullptr);
    orvelsys_free(irr, 0, &c->cmo_orvelsys, nullptr);
  }
  // Every saved member of every object set from one value.
  void set(double v) {
    b->pb_start_factor = b->pb_bal = b->pb_settle_bal = b->pb_cdu_coupon = v;
    b->pb_nxtpay = b->pb_cdu_idx_date = (long)v;
    b->pb_in_blackout = (char)v;
    for (double &s : b->pb_shortfalls_cdu_accum)
      s = v;
    t->t_py_factor = t->t_bal = t->t_settle_bal = t->t_curcoupon = v;
    t->t_incorrect_prevbal_prin = (char)v;
    for (double &d : t->t_cdu_dist_vector)
      d = v;
    for (double &r : t->t_reported)
      r = v;
    cred->cred_cdu_bal = cred->cred_totpayout_cap = v;
    e->exp_unpaid_amt = e->exp_start_reported_paid_amt = v;
    irr->irr_start_bal = v;
    g0->group_outstanding_coll_bal = g2->group_origbal = v;
  }
  int slot(int save, int location) { return deal_trap(c, [&] { cm_save_restore_cdu_info(c, save, location); }); }
};

TEST(SaveSlots, ARestoreBringsBackWhatTheSlotSaved) {
  Slots d;
  d.set(7);
  ASSERT_EQ(d.slot(1, 1), 0) << d.top.msg();
  d.set(9);
  ASSERT_EQ(d.slot(0, 1), 0) << d.top.msg();
  EXPECT_EQ(d.b->pb_start_factor, 7);
  EXPECT_EQ(d.b->pb_bal, 7);
  EXPECT_EQ(d.b->pb_nxtpay, 7);
  EXPECT_EQ(d.b->pb_in_blackout, 7);
  for (int k = 0; k < PB_N_SHORTFALL_KINDS; k++)
    EXPECT_EQ(d.b->pb_shortfalls_cdu_accum[k], k == 11 ? 9 : 7) << "kind " << k << ": the last is not an update's";
  EXPECT_EQ(d.t->t_py_factor, 7);
  EXPECT_EQ(d.t->t_incorrect_prevbal_prin, 7);
  EXPECT_EQ(d.t->t_cdu_dist_vector[TR_N_CDU_DIST - 1], 7);
  EXPECT_EQ(d.t->t_reported[TR_N_REPORTED - 1], 7);
  EXPECT_EQ(d.cred->cred_cdu_bal, 7);
  EXPECT_EQ(d.cred->cred_totpayout_cap, 7);
  EXPECT_EQ(d.e->exp_start_reported_paid_amt, 7);
  EXPECT_EQ(d.irr->irr_start_bal, 7);
  EXPECT_EQ(d.g0->group_outstanding_coll_bal, 7);
  EXPECT_EQ(d.g2->group_origbal, 7);
  // The slot's own records, not the live ones.
  ASSERT_NE(d.t->t_saved_settle_cdu_trp, nullptr);
  EXPECT_NE(d.t->t_saved_settle_cdu_trp->t_credp, d.cred);
  EXPECT_NE(d.t->t_saved_settle_cdu_trp->t_expp, d.e);
  EXPECT_NE(d.t->t_saved_settle_cdu_trp->t_irrp, d.irr);
}

// The settle slot and the paid-down slot are two slots; location 2 is the
// paid-down one and any other the settle one.
TEST(SaveSlots, EachLocationKeepsItsOwnState) {
  struct Case {
    int save_at, restore_at;
    double after;
  } cases[] = {{1, 1, 7}, {2, 2, 7}, {0, 1, 7}, {1, 0, 7}, {2, 1, 9}, {1, 2, 9}};
  for (const Case &k : cases) {
    SCOPED_TRACE(std::to_string(k.save_at) + " -> " + std::to_string(k.restore_at));
    Slots d;
    d.set(7);
    ASSERT_EQ(d.slot(1, k.save_at), 0) << d.top.msg();
    d.set(9);
    ASSERT_EQ(d.slot(0, k.restore_at), 0) << d.top.msg();
    EXPECT_EQ(d.b->pb_start_factor, k.after);
    EXPECT_EQ(d.t->t_bal, k.after);
    EXPECT_EQ(d.g2->group_origbal, k.after);
    EXPECT_EQ(d.b->pb_saved_paiddown_cdu_blkp != nullptr, k.save_at == 2);
    EXPECT_EQ(d.g0->group_saved_settle_cdu_groupp != nullptr, k.save_at != 2);
  }
}

// A second save overwrites the slot; an object given no slot, or a record
// that came after the save, keeps its state through a restore.
TEST(SaveSlots, SavesOverwriteAndObjectsWithoutASlotStayAsTheyAre) {
  Slots d;
  d.set(7);
  ASSERT_EQ(d.slot(1, 1), 0);
  d.set(8);
  ASSERT_EQ(d.slot(1, 1), 0);
  PAYBLOCK *later = mk<PAYBLOCK>(d.c);
  later->pb_start_factor = 3;
  d.b->pb_next = later;
  d.set(9);
  ASSERT_EQ(d.slot(0, 1), 0) << d.top.msg();
  EXPECT_EQ(d.b->pb_start_factor, 8);
  EXPECT_EQ(later->pb_start_factor, 3);
  EXPECT_EQ(later->pb_saved_settle_cdu_blkp, nullptr);
}

}  // namespace

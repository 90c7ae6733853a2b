// The tranche close: stored period records and their attribute, block
// payments mapped onto tranches, paid-down tests, shortfall delays, excess
// interest, the principal distribution amount, known months and group loan
// status, on small hand-built deals.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "paytr_fixture.h"
#include "engine/cmogroup.h"
#include "payment/cmopaytr.h"

using ::testing::HasSubstr;

namespace {

using dealtest::mk;

struct PayTr : paytrtest::CloseDeal {};

/* ---- stored records ---- */

// In single-tranche mode the store keeps one tranche, so the chosen tranche
// is written first: a later write of the other would replace it.
TEST_F(PayTr, SingleTrancheModeWritesOnlyTheChosenTranche) {
  PAYBLOCK *b1 = d.block(1), *b2 = d.block(2);
  TRANCHE *t1 = d.tranche(1, {b1}), *t2 = d.tranche(2, {b2});
  struct Case {
    signed char where;
    int util;
    double f3_of_1, f3_of_2;
  } cases[] = {{-1, 0, 40, 41}, {-2, 2, 41, 41}, {-2, 1, 40, 40}, {0, 0, 0, 0}, {-3, 0, 0, 0}};
  for (const Case &k : cases) {
    clear_store();
    c->cmo_pay_tranches_where = k.where;
    c->cmo_pay_util_trancheno = k.util;
    TRANCHE *first = k.util == 2 ? t2 : t1, *second = first == t1 ? t2 : t1;
    for (TRANCHE *t : {first, second})
      wr_one_tranche_per(c, t, 10, 20, 30, t == t1 ? 40 : 41);
    if (k.where != -2)
      c->cmo_pay_tranches_where = -1;
    EXPECT_EQ(stored(1, 5).dskiofld_vector[3], k.f3_of_1) << (int)k.where << " " << k.util;
    EXPECT_EQ(stored(2, 5).dskiofld_vector[3], k.f3_of_2) << (int)k.where << " " << k.util;
  }
}

TEST_F(PayTr, StoredRecordHoldsTheAmountsOrTheTranchesOwnHistory) {
  TRANCHE *t = d.tranche(1, {d.block(1)});
  wr_one_tranche_per(c, t, 7, 3, 10, 90);
  DSKIO_FIELDS r = stored(1, 5);
  EXPECT_EQ(r.dskiofld_vector[0], 3);
  EXPECT_EQ(r.dskiofld_vector[1], 7);
  EXPECT_EQ(r.dskiofld_vector[2], 10);
  EXPECT_EQ(r.dskiofld_vector[3], 90);
  // Own history: stored whole, except a zero balance in the period it paid down.
  t->t_dskiofldsp = mk<DSKIO_FIELDS>(c);
  t->t_dskiofldsp->dskiofld_vector[0] = 1;
  t->t_dskiofldsp->dskiofld_vector[3] = 55;
  t->t_dskiofldsp->dskiofld_vector[40] = 4;
  c->cmo_have_t_dskiofldsp = 1;
  for (int paid_down : {1200, 5}) {
    t->t_paid_down_curper = paid_down;
    wr_one_tranche_per(c, t, 7, 3, 10, 90);
    r = stored(1, 5);
    EXPECT_EQ(r.dskiofld_vector[0], 1);
    EXPECT_EQ(r.dskiofld_vector[40], 4);
    EXPECT_EQ(r.dskiofld_vector[3], paid_down == 5 ? 0 : 55);
  }
}

TEST_F(PayTr, CashFlowAttributeBits) {
  PAYBLOCK *b = d.block(1);
  struct Case {
    const char *what;
    signed char pseudo;
    bool blocks, resid, always;
    double f0, f1, f2;
    int per;
    int bits;
  } cases[] = {
      {"0.005 is not actual", 0, true, false, false, 0.005, 0.005, 0.005, 5, 3},
      {"0.0051 principal is", 0, true, false, false, 0.0051, 0, 0, 5, 7},
      {"a negative interest counts by size", 0, true, false, false, 0, -0.006, 0, 5, 7},
      {"cash flow alone", 0, true, false, false, 0, 0, 0.01, 5, 7},
      {"no period bits in period 0", 0, true, false, false, 1, 0, 0, 0, 4},
      {"DEFINE tranche with a block", 8, true, false, false, 9, 9, 9, 5, 9},
      {"DEFINE tranche without blocks", 8, false, false, false, 9, 9, 9, 5, 11},
      {"residual, always actual", 0, true, true, true, 0, 0, 0, 5, 7},
      {"residual without the setting", 0, true, true, false, 0, 0, 0, 5, 3},
  };
  for (const Case &k : cases) {
    TRANCHE t{};
    t.t_trancheno = 1;
    t.t_pseudo_type = k.pseudo;
    t.t_is_resid = k.resid;
    BLOCKPCT bp{};
    bp.bpct_blockno = 1;
    bp.bpct_blkp = b;
    t.t_binfop = k.blocks ? &bp : nullptr;
    c->cmo_symvar_r_cf_attrib_actual_always = k.always;
    DSKIO_FIELDS f{};
    f.dskiofld_vector[0] = k.f0;
    f.dskiofld_vector[1] = k.f1;
    f.dskiofld_vector[2] = k.f2;
    cm_set_dskiofld_cf_attrib(c, &t, &f, k.per);
    EXPECT_EQ(f.dskiofld_vector[93], k.bits) << k.what;
  }
}

TEST_F(PayTr, RewriteChecksThePeriodBeforeReadingAndAppliesCodes) {
  TRANCHE *t = d.tranche(1, {d.block(1)});
  d.put(1, 5, {{0, 2}, {1, 3}, {2, 5}, {3, 80}, {11, 1}});
  int whats[] = {0, 1, 4, 3, 99, -1, 2};
  double amts[] = {4, 70, 6.5, 60, 1, 0, 123};
  ASSERT_EQ(trap([&] { cm_rewrite_one_tranche_per(c, t, whats, amts); }), 0) << msg();
  DSKIO_FIELDS r = stored(1, 5);
  EXPECT_EQ(r.dskiofld_vector[1], 4);
  EXPECT_EQ(r.dskiofld_vector[2], 6) << "interest plus the kept principal";
  EXPECT_EQ(r.dskiofld_vector[3], 60);
  EXPECT_EQ(r.dskiofld_vector[11], 60) << "code 3 after code 1";
  EXPECT_EQ(r.dskiofld_vector[89], 6.5);
  EXPECT_EQ(r.dskiofld_vector[15], 0) << "the list ends at the first negative code";
  // Beyond the store and before period 0 the period is refused before any read.
  for (int per : {storetest::NCOUPS + 1, -1}) {
    c->cmo_curper = per;
    c->cmo_dskioflds.dskiofld_vector[7] = 77;
    EXPECT_NE(trap([&] { cm_rewrite_one_tranche_per(c, t, whats, amts); }), 0);
    EXPECT_THAT(msg(), HasSubstr("REWRITE_ONE_TRANCHE_PER: Illegal CURPER"));
    EXPECT_THAT(msg(), HasSubstr(std::to_string(per)));
    EXPECT_EQ(c->cmo_dskioflds.dskiofld_vector[7], 77) << "nothing was read into the work record";
  }
}

TEST_F(PayTr, RewriteCompanionsOutsidePaymentPeriods) {
  TRANCHE *t = d.tranche(1, {d.block(1)});
  struct Case {
    int what, pay;
    double f11, f15, f89, f97;
  } cases[] = {
      {1, 1, 100, 0, 0, 0},
      {1, 0, 100, 100, 5, 6},
      {3, 0, 100, 100, 5, 6},
      {4, 1, 0, 0, 5, 6},
  };
  for (const Case &k : cases) {
    d.put(1, 5, {{11, 0}, {15, 0}, {89, 0}, {97, 0}});
    rewrite_one_tranche_per(c, t, k.what, 100, 5, 6, k.pay);
    DSKIO_FIELDS r = stored(1, 5);
    EXPECT_EQ(r.dskiofld_vector[11], k.f11) << k.what << " " << k.pay;
    EXPECT_EQ(r.dskiofld_vector[15], k.f15) << k.what << " " << k.pay;
    EXPECT_EQ(r.dskiofld_vector[89], k.f89) << k.what << " " << k.pay;
    EXPECT_EQ(r.dskiofld_vector[97], k.f97) << k.what << " " << k.pay;
  }
}

/* ---- mapping and paid-down tests ---- */

TEST_F(PayTr, SharesMapOntoTheTranche) {
  PAYBLOCK *b1 = d.block(1), *b2 = d.block(2);
  b1->pb_intpay = 10;
  b1->pb_princpay = 100;
  b1->pb_bal = 1000;
  b2->pb_intpay = 4;
  b2->pb_princpay = 40;
  b2->pb_bal = 400;
  TRANCHE *t = d.tranche(1, {b1, b2});
  struct Case {
    double int2, princ2;
    int neg2;
    double intpay, princpay, bal;
  } cases[] = {
      {1, 1, 0, 14, 140, 1400},
      {0.5, 0.25, 0, 12, 110, 1100},
      {1, 1, 1, 6, 60, 1400},
  };
  for (const Case &k : cases) {
    BLOCKPCT *s = t->t_binfop->bpct_next;
    s->bpct_int = k.int2;
    s->bpct_princ = k.princ2;
    s->bpct_class_negflag = k.neg2;
    t->t_binfop->bpct_int = 1;
    double deal = 0, nosup = 0;
    cm_map_block_to_tranche(c, t, &deal, &nosup);
    EXPECT_DOUBLE_EQ(t->t_intpay, k.intpay);
    EXPECT_DOUBLE_EQ(t->t_princpay, k.princpay);
    EXPECT_DOUBLE_EQ(t->t_balpay, k.bal);
    EXPECT_EQ(t->t_matur_princ, 5);
    EXPECT_EQ(t->t_lockout_princ, 5);
  }
}

TEST_F(PayTr, TranchePaidDownByModeAndBlockFormula) {
  PAYBLOCK *b = d.block(1);
  TRANCHE *t = d.tranche(1, {b});
  struct Case {
    const char *formula;
    int mode;
    double bal;
    int expect;
  } cases[] = {
      {nullptr, 2, 0, 1},       {nullptr, 2, 0.0005, 0}, {nullptr, 0, 0, 0},   {"0.4999", 1, 0, 0},
      {"0.5", 1, 0, 1},         {nullptr, 1, 0, 1},      {nullptr, 3, 0, 1},
  };
  for (const Case &k : cases) {
    b->pb_paid_down_when_toptkn = k.formula ? dealtest::formula(k.formula) : nullptr;
    t->t_paid_down_with_balance = (char)k.mode;
    t->t_balpay = k.bal;
    int r = -1;
    ASSERT_EQ(trap([&] { r = cm_tranche_paid_down(c, t, 0); }), 0) << msg();
    EXPECT_EQ(r != 0, k.expect != 0) << (k.formula ? k.formula : "none") << " mode " << k.mode;
    if (b->pb_paid_down_when_toptkn)
      free_expr_unlink(b->pb_paid_down_when_toptkn);
    b->pb_paid_down_when_toptkn = nullptr;
  }
  // Re-performing loans bring a mode-3 tranche's blocks back.
  t->t_paid_down_with_balance = 3;
  c->cmo_settings_treat_as_rpl = 1;
  b->pb_may_resurrect_by_rpl = 1;
  EXPECT_EQ(cm_tranche_paid_down(c, t, 0), 0);
  b->pb_may_resurrect_by_rpl = 0;
  EXPECT_NE(cm_tranche_paid_down(c, t, 0), 0);
}

/* ---- the close ---- */

TEST_F(PayTr, CloseStoresEveryTrancheAndKeepsPaidDownBookkeeping) {
  PAYBLOCK *b1 = d.block(1), *b2 = d.block(2);
  b1->pb_intpay = 5;
  b1->pb_princpay = 50;
  b1->pb_bal = 0;
  b2->pb_intpay = 2;
  b2->pb_princpay = 0;
  b2->pb_bal = 200;
  b1->pb_real = b2->pb_real = 1;
  TRANCHE *t1 = d.tranche(1, {b1}), *t2 = d.tranche(2, {b2});
  for (TRANCHE *t : {t1, t2}) {
    t->t_binfop->bpct_int = 1;
    t->t_paid_down_with_balance = t->t_abpd_paid_down_with_balance = 2;
    t->t_paid_down_curper = 1200;
  }
  // The close walks t2, then t1: in single-tranche mode for t2 a stray write
  // of t1 would replace t2's record.
  struct Case {
    signed char where;
    int util;
    int result;
    double f2_of_1, f3_of_2;
  } cases[] = {{-1, 0, 0, 55, 200}, {-2, 1, 2, 55, 0}, {-2, 2, 0, 2, 200}};
  for (const Case &k : cases) {
    clear_store();
    t1->t_paid_down_curper = t2->t_paid_down_curper = 1200;
    c->cmo_pay_tranches_where = k.where;
    c->cmo_pay_util_trancheno = k.util;
    int r = -1;
    ASSERT_EQ(trap([&] { r = pay_tranches(c); }), 0) << msg();
    EXPECT_EQ(r, k.result) << (int)k.where << " " << k.util;
    EXPECT_EQ(t1->t_paid_down_curper, 5) << "bookkeeping runs for every tranche";
    EXPECT_EQ(t2->t_paid_down_curper, 1200);
    EXPECT_EQ(t1->t_abpd_matur_curper, 5);
    EXPECT_EQ(stored(1, 5).dskiofld_vector[2], k.f2_of_1);
    EXPECT_EQ(stored(2, 5).dskiofld_vector[3], k.f3_of_2);
  }
  EXPECT_EQ(t2->t_matur_princ, 6) << "a balance moves the principal marker to the next period";
  EXPECT_DOUBLE_EQ(c->cmo_deal_curbal, 200);
}

TEST_F(PayTr, CloseOfAnUnbuiltTrancheKindSaysSo) {
  struct Case {
    signed char pseudo;
    const char *feature;
  } cases[] = {{4, "collateral pseudo tranches"}, {8, "DEFINE tranches"}};
  for (const Case &k : cases) {
    storetest::StoreDeal e;
    e.c->cmo_curper = e.c->cmo_collatper = 5;
    e.c->cmo_account = 1;
    e.make_store();
    TRANCHE *t = e.tranche(1, {e.block(1)});
    t->t_pseudo_type = k.pseudo;
    EXPECT_NE(deal_trap(e.c, [&] { pay_tranches(e.c); }), 0);
    EXPECT_THAT(std::string(cm_get_cur_cmoerrp(e.c)->cmoerr_errbuff),
                HasSubstr(std::string("not yet supported: ") + k.feature));
  }
}

/* ---- shortfall delays ---- */

TEST_F(PayTr, ShortfallDelayOfTwoMonths) {
  PAYBLOCK *b = d.block(1);
  ASSERT_EQ(trap([&] { cm_setup_vshortfall_delay(c, b, 1, 2); }), 0) << msg();
  cm_update_all_vshortfall_delay(c, b, 1);
  std::vector<double> delayed;
  for (int per = 1; per <= 9; per++) {
    cm_update_all_vshortfall_delay(c, b, 2);
    if (per == 5) {
      b->pb_shortfalls[1] = 100;
      b->pb_shortfalls_accum[1] = 100;
      cm_update_vshortfall_delay(c, b, 1, 3);
      b->pb_shortfalls[1] = 0;
    }
    delayed.push_back(cm_update_vshortfall_delay(c, b, 1, 4));
  }
  EXPECT_EQ(delayed, (std::vector<double>{0, 0, 0, 0, 100, 100, 100, 0, 0}));
  EXPECT_EQ(cm_update_vshortfall_delay(c, b, 0, 4), 0) << "a kind without a record";
}

TEST_F(PayTr, ShortfallDelayCappedByTheAccumulatedShortfallOldestFirst) {
  PAYBLOCK *b = d.block(1);
  cm_setup_vshortfall_delay(c, b, 1, 2);
  const double *v = b->pb_vshortfall_delay[1]->pbshfdelay_v;
  // 30 recorded, one advance, then 50 more: slots 2 and 3 (L = 3).
  b->pb_shortfalls[1] = b->pb_shortfalls_accum[1] = 30;
  cm_update_vshortfall_delay(c, b, 1, 3);
  cm_update_vshortfall_delay(c, b, 1, 2);
  b->pb_shortfalls[1] = 50;
  b->pb_shortfalls_accum[1] = 80;
  cm_update_vshortfall_delay(c, b, 1, 3);
  struct Case {
    double accum, total, s2, s3;
  } cases[] = {{80, 80, 30, 50}, {60, 60, 10, 50}, {20, 20, 0, 20}, {0, 0, 0, 0}};
  for (const Case &k : cases) {
    b->pb_shortfalls_accum[1] = k.accum;
    EXPECT_EQ(cm_update_vshortfall_delay(c, b, 1, 4), k.total);
    EXPECT_EQ(v[2], k.s2);
    EXPECT_EQ(v[3], k.s3) << "the newest slot is capped too";
    EXPECT_EQ(v[1] + v[2] + v[3], v[0]);
  }
}

/* ---- excess interest ---- */

TEST_F(PayTr, ExcessInterestIsCollateralLessCouponInterest) {
  c->cmo_max_payrulemos = 1;
  CMO__GROUP *g = cm_setup_group(c, 0);
  cells(g->group_mb.mb_vinterest);
  PAYBLOCK *b1 = d.block(1), *b2 = d.block(2), *b3 = d.block(3);
  for (PAYBLOCK *b : {b1, b2, b3})
    b->pb_real = 1;
  b3->pb_paid_down_at_start = 1;
  b3->pb_coupon_intpay = 1000;
  struct Case {
    double coll, c1, c2, expect;
  } cases[] = {{500, 100, 150, 250}, {250.00004, 100, 150, 0}, {250, 100, 150.00004, 0}, {100, 100, 150, -150}};
  for (const Case &k : cases) {
    g->group_mb.mb_vinterest[5] = k.coll;
    b1->pb_coupon_intpay = k.c1;
    b2->pb_coupon_intpay = k.c2;
    ASSERT_EQ(trap([&] { cm_calc_excess_interest(c); }), 0) << msg();
    EXPECT_NEAR(g->group_curper_excess_int, k.expect, 1e-9) << k.coll;
  }
}

/* ---- principal distribution amount ---- */

TEST_F(PayTr, PrincipalDistributionAmountAndCleanUpBorrowing) {
  CMO__GROUP *g = cm_setup_group(c, 0);
  cells(g->group_vbondvals);
  c->cmo_max_payrulemos = 1;
  struct Case {
    double prev_bv, bv, borrowed, pda, account_change, borrowed_after;
  } cases[] = {
      {1000, 900, 0, 100, 0, 0},
      {1000, 900, 30, 70, -30, 0},
      {900, 950, 30, 0, 0, 30},
      {900, 950, 0, 0, 0, 0},
  };
  for (const Case &k : cases) {
    g->group_vbondvals[4] = k.prev_bv;
    g->group_vbondvals[5] = k.bv;
    c->cmo_cleanup_borrowed_bv = k.borrowed;
    c->cmo_account = 500;
    ASSERT_EQ(trap([&] { cmo_get_pda(c); }), 0) << msg();
    EXPECT_DOUBLE_EQ(c->cmo_bv_amt, k.pda) << k.prev_bv << " -> " << k.bv;
    EXPECT_DOUBLE_EQ(c->cmo_account - 500, k.account_change);
    EXPECT_DOUBLE_EQ(c->cmo_cleanup_borrowed_bv, k.borrowed_after);
    EXPECT_DOUBLE_EQ(c->cmo_prevpmt_bv, k.bv);
  }
  // The first period measures against the last call's bond value.
  c->cmo_collatper = 0;
  c->cmo_prevpmt_bv = 1200;
  c->cmo_cleanup_borrowed_bv = 0;
  g->group_vbondvals[0] = 1150;
  cmo_get_pda(c);
  EXPECT_DOUBLE_EQ(c->cmo_bv_amt, 50);
}

/* ---- known months ---- */

TEST_F(PayTr, WithoutKnownMonthsOneRecordBeforeTheStart) {
  TRANCHE *t1 = d.tranche(1, {d.block(1)}), *t2 = d.tranche(2, {d.block(2)});
  c->cmo_nmonth_known_cf = -1;
  c->cmo_nmonth_allow_addl_known_cf = 0;
  c->cmo_startper = 4;
  c->cmo_curper = 3;
  c->cmo_init_start_uservect_per = 3;
  c->cmo_cur_paydate = cm_curper_to_deal_paydate(c, 3);
  for (TRANCHE *t : {t1, t2}) {
    t->t_n_hist_alloc = 2;
    t->t_hist_vdskioflds = mk<DSKIO_FIELDS>(c, 2);
    t->t_hist_vdskioflds[0].dskiofld_vector[3] = 100 * t->t_trancheno;
    t->t_hist_vdskioflds[0].dskiofld_vector[1] = 1;
    t->t_matur_int = t->t_matur_princ = 0;
  }
  ASSERT_EQ(trap([&] { cm_init_known_cfs(c); }), 0) << msg();
  EXPECT_EQ(c->cmo_curper, 4) << "one month written";
  for (TRANCHE *t : {t1, t2}) {
    for (int per = 0; per <= 6; per++)
      EXPECT_EQ(stored(t->t_trancheno, per).dskiofld_vector[3], per == 3 ? 100 * t->t_trancheno : 0) << per;
    EXPECT_EQ(t->t_matur_int, 3);
    EXPECT_EQ(t->t_matur_princ, 4) << "a balance after the month";
  }
}

// Known months are read from the tranches' saved update months, record m
// for the m-th month; a tranche that saved none reads empty months.
TEST_F(PayTr, KnownMonthsReadTheTranchesSavedMonths) {
  TRANCHE *saved = d.tranche(1, {d.block(1)}), *unsaved = d.tranche(2, {d.block(2)});
  c->cmo_nmonth_known_cf = 2;
  c->cmo_nmonth_allow_addl_known_cf = 0;
  c->cmo_settleper = 1;
  c->cmo_startper = 4;
  c->cmo_curper = 1;
  c->cmo_init_start_uservect_per = 1;
  c->cmo_last_saved_dskio_hist_month = 0;
  c->cmo_cur_paydate = cm_curper_to_deal_paydate(c, 1);
  saved->t_n_hist_alloc = 3;
  saved->t_hist_vdskioflds = mk<DSKIO_FIELDS>(c, 3);
  for (int m = 0; m < 3; m++)
    saved->t_hist_vdskioflds[m].dskiofld_vector[3] = 1000 * (m + 1);
  ASSERT_EQ(trap([&] { cm_init_known_cfs(c); }), 0) << msg();
  EXPECT_EQ(c->cmo_curper, 4) << "three months written";
  for (int per = 1; per <= 3; per++) {
    EXPECT_EQ(stored(1, per).dskiofld_vector[3], 1000 * per) << per;
    EXPECT_EQ(stored(2, per).dskiofld_vector[3], 0) << per;
  }
  EXPECT_EQ(unsaved->t_hist_vdskioflds, nullptr);
}

TEST_F(PayTr, ActionFieldsCopiedOrClearedByKind) {
  DSKIO_FIELDS src{}, dst{};
  for (int k = 0; k < SCEN_N_DSKIOT; k++) {
    src.dskiofld_vector[k] = k + 1000;
    dst.dskiofld_vector[k] = -1;
  }
  TRANCHE t{};
  t.t_expp = (EXPENSE *)&t;  // an expense tranche: only its link is read
  cm_cpy_action_cfs(c, &t, &dst, &src, 0);
  cm_cpy_action_cfs(c, &t, &dst, nullptr, 1);
  for (int k = 0; k < SCEN_N_DSKIOT; k++) {
    const double want = k == 1 || k == 6 || k == 90 || k == 93 ? k + 1000 : k == 3 || k == 4 ? 0 : -1;
    EXPECT_EQ(dst.dskiofld_vector[k], want) << k;
  }
}

/* ---- group loan status ---- */

TEST_F(PayTr, GroupLoanStatusBuckets) {
  c->cmo_ndelinq_rates = 1;
  CMO__GROUP *g = cm_setup_group(c, 0);
  g->group_orig_npools = 100;
  cells(g->group_mb.mb_vbalance, 1000);
  cells(g->group_vdelinq);
  if (!g->group_vdelinqmon)
    g->group_vdelinqmon = mk<double *>(c, GROUP_N_DELINQMON);
  for (int k = 0; k < GROUP_N_DELINQMON; k++)
    cells(g->group_vdelinqmon[k]);
  struct Case {
    double total, m1, m2, m3;
    int n0, n1, n2, n3, n4;
    double a0, a4;
  } cases[] = {
      {1, 1, 0, 0, 99, 1, 0, 0, 0, 999, 0},
      {50, 1, 0, 0, 94, 1, 0, 0, 5, 950, 49},
      {20, 30, 10, 0, 98, 2, 0, 0, 0, 980, 0},
      {0, 5, 0, 0, 100, 0, 0, 0, 0, 1000, 0},
  };
  for (const Case &k : cases) {
    g->group_vdelinq[5] = k.total;
    g->group_vdelinqmon[0][5] = k.m1;
    g->group_vdelinqmon[1][5] = k.m2;
    g->group_vdelinqmon[2][5] = k.m3;
    LOANSTAT *ls = nullptr;
    ASSERT_EQ(trap([&] { ls = cm_make_cur_group_loanstat(c, g); }), 0) << msg();
    const LOANSTATx *x = ls->loanstat_vloanstatx;
    EXPECT_EQ(x[0].loanstatx_n, k.n0) << k.total;
    EXPECT_EQ(x[1].loanstatx_n, k.n1) << k.total;
    EXPECT_EQ(x[2].loanstatx_n, k.n2) << k.total;
    EXPECT_EQ(x[3].loanstatx_n, k.n3) << k.total;
    EXPECT_EQ(x[4].loanstatx_n, k.n4) << k.total;
    EXPECT_DOUBLE_EQ(x[0].loanstatx_amount, k.a0) << k.total;
    EXPECT_DOUBLE_EQ(x[4].loanstatx_amount, k.a4) << k.total;
    if (k.n1) {
      EXPECT_EQ(x[1].loanstatx_mos_delinq, 1);
    }
    if (k.n4) {
      EXPECT_EQ(x[4].loanstatx_mos_delinq, 999);
    }
    EXPECT_EQ(x[7].loanstatx_n, 1);
    EXPECT_EQ(x[7].loanstatx_sold_severity, 100);
    cm_free_loanstatp(c, &ls);
  }
}

TEST_F(PayTr, GroupLoanStatusHistoryShiftsTwelveMonthsBack) {
  CMO__GROUP *g = cm_setup_group(c, 0);
  g->group_orig_npools = 10;
  cells(g->group_mb.mb_vbalance, 500);
  for (int i = 0; i < 14; i++)
    cm_update_group_loanstat(c);
  for (int k = 0; k < GROUP_N_LOANSTAT_MONTHS; k++) {
    ASSERT_NE(g->group_loanstat_list[k], nullptr) << k;
    EXPECT_EQ(g->group_loanstat_list[k]->loanstat_vloanstatx[0].loanstatx_n, 10);
  }
  // With historical collateral the update file's record is copied in.
  c->cmo_with_historical_collat = 1;
  g->group_cdu_loanstat_list[0] = mk<LOANSTAT>(c);
  g->group_cdu_loanstat_list[0]->loanstat_vloanstatx[2].loanstatx_n = 6;
  LOANSTAT *before = g->group_loanstat_list[0];
  cm_update_group_loanstat(c);
  EXPECT_EQ(g->group_loanstat_list[1], before);
  ASSERT_NE(g->group_loanstat_list[0], g->group_cdu_loanstat_list[0]);
  EXPECT_EQ(g->group_loanstat_list[0]->loanstat_vloanstatx[2].loanstatx_n, 6);
}

}  // namespace

namespace {

// Tranches whose blocks paid out: A1 is paid down in period 5, A2 still has a balance.
struct Close : PayTr {
  TRANCHE *t1, *t2;
  Close() {
    PAYBLOCK *b1 = d.block(1), *b2 = d.block(2);
    b1->pb_princpay = 10;
    b2->pb_bal = b2->pb_bal_prev = 30;
    t1 = d.tranche(1, {b1});
    t2 = d.tranche(2, {b2});
    snprintf(t1->t_name, sizeof t1->t_name, "A1");
    snprintf(t2->t_name, sizeof t2->t_name, "A2");
    for (TRANCHE *t : {t1, t2}) {
      t->t_binfop->bpct_int = 1;
      t->t_paid_down_with_balance = 2;
      t->t_paid_down_curper = 1200;
    }
  }
};

TEST_F(Close, QaMessagesOfTranchesPayingAfterPaidDown) {
  struct Case {
    const char *what;
    int level, paid_down_per, lastcdu, mode;
    double prev_bal;
    const char *text;
  } cases[] = {
      {"paid down earlier, balance now", 10, 3, 0, 2, 30,
       " For deal DEAL1 tranche A2 paid down as of period 3, but not paid down in period 5"},
      {"below the level", 9, 3, 0, 2, 30, nullptr},
      {"reported paid down by the update", 10, 1200, 1, 2, 30,
       " For deal DEAL1 tranche A2 paid down as of latest CDU but has balance 30.000000 at 20240525."},
      {"mode 3 keeps quiet", 10, 1200, 1, 3, 30, nullptr},
      {"paying again after a zero balance", 10, 1200, 0, 2, 0,
       " For deal DEAL1 tranche A2 is paying after balance paid down (bal 30.000000, int 0.000000) at 20240525.  Need "
       "explicit PAID_DOWN_WHEN keyword."},
  };
  for (const Case &k : cases) {
    cm_blockpct_blkp(c, t2->t_binfop)->pb_bal_prev = k.prev_bal;
    cm_get_cur_cmoerrp(c)->cmoerr_error_checking_level = (signed char)k.level;
    t2->t_paid_down_curper = k.paid_down_per;
    t2->t_lastcdu_paid_down = (char)k.lastcdu;
    t2->t_paid_down_with_balance = (char)k.mode;
    const int code = trap([&] { pay_tranches(c); });
    EXPECT_EQ(code != 0, k.text != nullptr) << k.what;
    if (k.text) {
      EXPECT_THAT(msg(), HasSubstr(k.text)) << k.what;
    }
    EXPECT_EQ(t2->t_paid_down_curper, k.paid_down_per) << "the first paid-down period stays";
  }
}

TEST_F(Close, TranchesBackingAParentDealEndTheRunTogether) {
  c->cmo_ntr_backing_parent_deal = 2;
  t1->t_is_backing_parent_deal = t2->t_is_backing_parent_deal = 1;
  struct Case {
    double bal2;
    int result;
  } cases[] = {{30, 0}, {0, 2}};
  for (const Case &k : cases) {
    cm_blockpct_blkp(c, t2->t_binfop)->pb_bal = k.bal2;
    int r = -1;
    ASSERT_EQ(trap([&] { r = pay_tranches(c); }), 0) << msg();
    EXPECT_EQ(r, k.result) << k.bal2;
    EXPECT_EQ(t1->t_is_backing_parent_deal, 1) << "marks are turned back";
    EXPECT_EQ(t2->t_is_backing_parent_deal, 1);
  }
}

TEST_F(Close, NothingButTheCollateralTestInAssetRunMode) {
  c->cmo_run_asset_cf_till_end_mode = 1;
  struct Case {
    double account;
    int result;
  } cases[] = {{1, 0}, {0, 1}};
  for (const Case &k : cases) {
    c->cmo_account = k.account;
    int r = -1;
    ASSERT_EQ(trap([&] { r = pay_tranches(c); }), 0) << msg();
    EXPECT_EQ(r, k.result);
    EXPECT_EQ(stored(1, 5).dskiofld_vector[0], 0) << "no record";
    EXPECT_EQ(t1->t_paid_down_curper, 1200);
  }
}

}  // namespace

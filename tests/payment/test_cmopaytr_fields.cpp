// Stored fields of block-paid tranches, the scheduled part of block
// principal, the pay-same-as balance check, further known-month and
// excess-interest cases and loan status at issue.
#include <gmock/gmock.h>

#include <string>

#include "paytr_fixture.h"
#include "engine/cmogroup.h"
#include "payment/cmopaytr.h"

using ::testing::HasSubstr;

namespace {

using dealtest::mk;

struct Fields : paytrtest::CloseDeal {};

// Shares weight what belongs to the tranche's part of a block; coupon-cap
// shortfalls are the blocks' whole amounts.
TEST_F(Fields, WeightedWritedownsAndWholeCouponCapShortfalls) {
  c->cmo_deal_with_losses = 1;
  for (const char *v : {"WRITEDOWN", "WRITEDOWNACCUM", "COUPONCAPSHORT", "ACCUMCPCAPSHORT", "INTSHORTACCUM"})
    want(v);
  PAYBLOCK *b1 = d.block(1), *b2 = d.block(2);
  b1->pb_writedown = 100;
  b2->pb_writedown = 50;
  b1->pb_writedown_accum = 1000;
  b2->pb_writedown_accum = 500;
  b1->pb_shortfalls[4] = 7;
  b2->pb_shortfalls[4] = 3;
  b1->pb_shortfalls_accum[4] = 70;
  b2->pb_shortfalls_accum[4] = 30;
  b1->pb_shortfalls_accum[1] = 10;
  b2->pb_shortfalls_accum[0] = 20;
  b1->pb_bal = 600;
  b2->pb_bal = 400;
  TRANCHE *t = d.tranche(1, {b1, b2});
  t->t_binfop->bpct_princ = t->t_binfop->bpct_int = 0.6;
  t->t_binfop->bpct_next->bpct_princ = t->t_binfop->bpct_next->bpct_int = 0.4;
  ASSERT_EQ(trap([&] { pay_tranches(c); }), 0) << msg();
  DSKIO_FIELDS r = stored(1, 5);
  const double *v = r.dskiofld_vector;
  EXPECT_DOUBLE_EQ(v[6], 80);
  EXPECT_DOUBLE_EQ(v[18], 800);
  EXPECT_DOUBLE_EQ(v[24], 10) << "not weighted";
  EXPECT_DOUBLE_EQ(v[29], 100) << "not weighted";
  EXPECT_DOUBLE_EQ(v[9], 14);
  EXPECT_DOUBLE_EQ(v[11], 520);
  EXPECT_DOUBLE_EQ(v[3], 520);
  // Without losses the loss fields stay empty.
  c->cmo_deal_with_losses = 0;
  ASSERT_EQ(trap([&] { pay_tranches(c); }), 0) << msg();
  r = stored(1, 5);
  EXPECT_EQ(v[6], 0);
  EXPECT_EQ(v[9], 0);
  EXPECT_DOUBLE_EQ(v[24], 10);
}

TEST_F(Fields, SupportPercentWithoutLossesAndTheAttribute) {
  want("SUPPORT_PCT");
  PAYBLOCK *b = d.block(1);
  b->pb_bal = 10;
  TRANCHE *t = d.tranche(1, {b});
  struct Case {
    signed char kind;
    char reporting;
    double pct;
  } cases[] = {{0, 0, 100}, {9, 0, 0}, {0, 1, 0}};
  for (const Case &k : cases) {
    t->t_pseudo_type = k.kind;
    c->cmo_settings_credit_support_reporting = k.reporting;
    ASSERT_EQ(trap([&] { pay_tranches(c); }), 0) << msg();
    DSKIO_FIELDS r = stored(1, 5);
  const double *v = r.dskiofld_vector;
    EXPECT_EQ(v[86], k.pct) << (int)k.kind << " " << (int)k.reporting;
    EXPECT_EQ((int)v[93] & 2, 2) << "the block pays";
  }
}

/* ---- scheduled principal ---- */

TEST_F(Fields, ScheduledPartOfBlockPrincipal) {
  CLASS cls{};
  cls.class_princ_short_alloc = 1;
  struct Case {
    const char *what;
    bool in_class;
    double optimal0, classpay, princpay, accrual;
    signed char pseudo;
    char historical;
    double sched, unsched;
  } cases[] = {
      {"a quarter scheduled", true, 25, 100, 40, 0, 0, 0, 10, 30},
      {"no principal", true, 25, 100, 0, 0, 0, 0, 0, 0},
      {"more scheduled than paid is all scheduled", true, 150, 100, 40, 0, 0, 0, 40, 0},
      {"accrual taken off", true, 25, 100, 40, 8, 0, 0, 8, 24},
      {"class pseudo tranche keeps its accrual", true, 25, 100, 40, 8, 3, 0, 10, 30},
      {"historical collateral keeps the accrual", true, 25, 100, 40, 8, 0, 1, 10, 30},
      {"no class, no collateral principal: all unscheduled", false, 0, 0, 40, 0, 0, 0, 0, 40},
  };
  CMO__GROUP *g = cm_setup_group(c, 0);
  (void)g;
  c->cmo_max_payrulemos = 1;
  PAYBLOCK *b = d.block(1);
  for (const Case &k : cases) {
    cls.class_princ_optimalv[0] = k.optimal0;
    cls.class_princpay = k.classpay;
    b->pb_classp = k.in_class ? &cls : nullptr;
    b->pb_princpay = k.princpay;
    b->pb_accrual_negam = k.accrual;
    c->cmo_with_historical_collat = k.historical;
    TRANCHE t{};
    t.t_pseudo_type = k.pseudo;
    double s = -1, u = -1;
    ASSERT_EQ(trap([&] { cm_calc_blk_sched_unsched(c, &t, b, &s, &u); }), 0) << msg();
    EXPECT_DOUBLE_EQ(s, k.sched) << k.what;
    EXPECT_DOUBLE_EQ(u, k.unsched) << k.what;
  }
  b->pb_classp = nullptr;
  c->cmo_with_historical_collat = 0;
}

TEST_F(Fields, PaySameAsBalanceLeftWhenTheCollateralPaidDown) {
  cm_get_cur_cmoerrp(c)->cmoerr_error_checking_level = 10;
  TRANCHE *t = d.tranche(1, {d.block(1)});
  snprintf(t->t_name, sizeof t->t_name, "B2");
  t->t_dskiofldsp = mk<DSKIO_FIELDS>(c);
  struct Case {
    double bal;
    int paid_down_per;
    bool reported;
  } cases[] = {{0.005, 1200, false}, {0.006, 1200, true}, {50, 5, false}};
  for (const Case &k : cases) {
    t->t_dskiofldsp->dskiofld_vector[3] = k.bal;
    t->t_paid_down_curper = k.paid_down_per;
    EXPECT_EQ(trap([&] { cm_QA_pay_sameas_tranches_endbal(c); }) != 0, k.reported) << k.bal;
    if (k.reported) {
      EXPECT_THAT(msg(), HasSubstr("tranche B2 (pay_sameas) balance 0.01 left at 20240525 when collat paid down"));
    }
  }
}

/* ---- notional end balances and in-period resets ---- */

TEST_F(Fields, EarlierRecordsRewrittenBackToThePreviousPaymentPeriod) {
  PAYBLOCK *b = d.block(1);
  b->pb_cdi_stages.pbs_paymos = 3;
  b->pb_cdi_stages.pbs_firstpay_period = 2;
  b->pb_max_paymos = 3;
  cm_init_current_stagep(c, b);
  TRANCHE *t = d.tranche(1, {b});
  for (int p = 1; p <= 5; p++)
    d.put(1, p, {{11, 1}});
  // Period 5 pays (2, 5, 8, ...); the walk back stops at period 2.
  struct Case {
    int skip;
    double f3, f4, f2;
  } cases[] = {{0, 77, 77, 77}, {1, 77, 77, 1}};
  for (const Case &k : cases) {
    for (int p = 1; p <= 4; p++)
      d.put(1, p, {{11, 1}});
    cm_rewrite_tr_prev_notional_end_bal(c, t, b, 1, 77, 0, 0, k.skip);
    EXPECT_EQ(c->cmo_curper, 5);
    EXPECT_EQ(stored(1, 4).dskiofld_vector[11], k.f4);
    EXPECT_EQ(stored(1, 3).dskiofld_vector[11], k.f3);
    EXPECT_EQ(stored(1, 2).dskiofld_vector[11], k.f2) << "the previous payment period";
    EXPECT_EQ(stored(1, 1).dskiofld_vector[11], 1) << "the walk stops there";
    EXPECT_EQ(stored(1, 4).dskiofld_vector[15], 77) << "outside payment periods field 15 too";
  }
}

TEST_F(Fields, InPeriodResetAdjustmentsGoToEarlierRecords) {
  PAYBLOCK *b = d.block(1);
  b->pb_is_floater = 2;
  b->pb_addl_int_reset_info = mk<PB_ADDL_INT_RESET_INFO>(c);
  PBADDLRESET_WORK *w[26];
  for (int i = 0; i < 26; i++) {
    w[i] = mk<PBADDLRESET_WORK>(c);
    w[i]->pbaddlresetw_optint_prevadj = i + 1;
    if (i)
      w[i - 1]->pbaddlresetw_next = w[i];
  }
  b->pb_addl_int_reset_info->pbaddlintrest_work_list = w[0];
  TRANCHE *t = d.tranche(1, {b});
  t->t_binfop->bpct_int = 0.5;
  c->cmo_curper = 30;
  ASSERT_EQ(trap([&] { cm_rewrite_optimalinterest_presetadj(c, t); }), 0) << msg();
  EXPECT_EQ(c->cmo_curper, 30);
  EXPECT_EQ(stored(1, 30).dskiofld_vector[39], 0) << "entry 0 is the current record's";
  EXPECT_EQ(stored(1, 29).dskiofld_vector[39], 1);
  EXPECT_EQ(stored(1, 8).dskiofld_vector[39], 11.5);
  EXPECT_EQ(stored(1, 7).dskiofld_vector[39], 12) << "the 24th entry";
  EXPECT_EQ(stored(1, 6).dskiofld_vector[39], 0) << "later entries are ignored";
  // The deal frees the reset information only through its own walk.
  for (int i = 0; i < 26; i++)
    orvelsys_free(w[i], 0, &c->cmo_orvelsys, nullptr);
  b->pb_addl_int_reset_info->pbaddlintrest_work_list = nullptr;
}

/* ---- known months ---- */

TEST_F(Fields, AdditionalKnownMonthsAreCutToTheSettlementPeriod) {
  TRANCHE *t = d.tranche(1, {d.block(1)});
  c->cmo_nmonth_known_cf = -1;
  c->cmo_startper = 4;
  c->cmo_curper = 3;
  c->cmo_init_start_uservect_per = 3;
  c->cmo_nmonth_allow_addl_known_cf = 9;
  t->t_n_hist_alloc = 2;
  t->t_hist_vdskioflds = mk<DSKIO_FIELDS>(c, 2);
  t->t_matur_int = t->t_matur_princ = 0;
  // m runs from 3 - 3 + 3 - 3 = 0: the months 0 to 3 before the start.
  t->t_hist_vdskioflds[0].dskiofld_vector[0] = 4e-5;
  t->t_hist_vdskioflds[1].dskiofld_vector[0] = 20;
  ASSERT_EQ(trap([&] { cm_init_known_cfs(c); }), 0) << msg();
  EXPECT_EQ(c->cmo_nmonth_allow_addl_known_cf, 3);
  EXPECT_EQ(c->cmo_curper, 4);
  EXPECT_EQ(stored(1, 0).dskiofld_vector[0], 4e-5);
  EXPECT_EQ(stored(1, 1).dskiofld_vector[0], 20);
  EXPECT_EQ(t->t_lockout_princ, 1) << "4e-5 in month 0 moves no marker";
  EXPECT_EQ(t->t_matur_princ, 1);
}

/* ---- excess interest with associated groups ---- */

TEST_F(Fields, ExcessInterestVariableSharedWithAssociatedGroups) {
  c->cmo_max_payrulemos = 1;
  for (int g = 0; g <= 4; g++)
    cells(cm_setup_group(c, g)->group_mb.mb_vinterest, 100 + g);
  c->cmo_n_symvars = 1;
  c->cmo_symvar_list = mk<SYMVAR *>(c, 1);
  c->cmo_symvar_list[0] = mk<SYMVAR>(c);
  c->cmo_symvar_list[0]->symvar_val = 42;
  STANDARDVAR sv{};
  sv.standardvar_symvarno = 0;
  CMO__GROUP *g1 = c->cmo_vgroupp[1];
  g1->group_excessint_stdvarp = &sv;
  g1->group_association_map = (unsigned char *)mk<char>(c, 5);
  g1->group_association_map[2] = g1->group_association_map[3] = 4;
  ASSERT_EQ(trap([&] { cm_calc_excess_interest(c); }), 0) << msg();
  EXPECT_EQ(g1->group_curper_excess_int, 42);
  EXPECT_EQ(c->cmo_vgroupp[2]->group_curper_excess_int, 42);
  EXPECT_EQ(c->cmo_vgroupp[3]->group_curper_excess_int, 42);
  EXPECT_EQ(c->cmo_vgroupp[4]->group_curper_excess_int, 0) << "neither first-level nor associated";
  EXPECT_EQ(c->cmo_vgroupp[0]->group_curper_excess_int, 0);
  g1->group_excessint_stdvarp = nullptr;
  orvelsys_free(g1->group_association_map, 0, &c->cmo_orvelsys, nullptr);
  g1->group_association_map = nullptr;
}

/* ---- loan status at issue ---- */

TEST_F(Fields, LoanStatusAtIssueSpreadsTheWholeBalance) {
  c->cmo_collatper = 0;
  c->cmo_use_hist_delinq = 2;
  CMO__GROUP *g = cm_setup_group(c, 0);
  g->group_orig_npools = 10;
  cells(g->group_mb.mb_vbalance, 1000);
  LOANSTAT *ls = nullptr;
  ASSERT_EQ(trap([&] { ls = cm_make_cur_group_loanstat(c, g); }), 0) << msg();
  EXPECT_EQ(ls->loanstat_vloanstatx[4].loanstatx_amount, 1000);
  EXPECT_EQ(ls->loanstat_vloanstatx[4].loanstatx_n, 10);
  EXPECT_EQ(ls->loanstat_vloanstatx[4].loanstatx_pmtdue, 100) << "a tenth of the balance when nothing is due";
  EXPECT_EQ(ls->loanstat_vloanstatx[0].loanstatx_n, 1);
  EXPECT_EQ(ls->loanstat_vloanstatx[0].loanstatx_amount, 0);
  cm_free_loanstatp(c, &ls);
}

}  // namespace

namespace {

TEST_F(Fields, UnrealizedAndImpliedWritedownsByShare) {
  PAYBLOCK *b1 = d.block(1), *b2 = d.block(2);
  b1->pb_unrealized_writedown_accum = b1->pb_lastcdu_unrealized_writedown_accum = 100;
  b2->pb_unrealized_writedown_accum = b2->pb_lastcdu_unrealized_writedown_accum = 50;
  b1->pb_implied_writedown = 10;
  b2->pb_implied_writedown = 20;
  b2->pb_credit_support_lastcdu.credsupp_fully_insured = 1;
  TRANCHE *t = d.tranche(1, {b1, b2});
  t->t_binfop->bpct_princ = 0.6;
  t->t_binfop->bpct_next->bpct_princ = 0.4;
  struct Case {
    int when, ignore;
    double expect;
  } cases[] = {{16, 0, 80}, {4, 0, 60}, {4, 1, 80}, {1, 0, 0}};
  for (const Case &k : cases)
    EXPECT_DOUBLE_EQ(cm_get_unrealized_writedownaccum(c, t, k.when, 0, k.ignore), k.expect) << k.when;
  EXPECT_DOUBLE_EQ(cmo_get_implied_writedown(c, t, 16, 0), 14);
  t->t_support_bitflag = 1;
  EXPECT_EQ(cm_get_unrealized_writedownaccum(c, t, 16, 0, 0), 0);
  EXPECT_EQ(cmo_get_implied_writedown(c, t, 16, 0), 0);
}

std::string clock_text;
void clock_io(OCMO *, int for_inp, char *io_buff) {
  if (for_inp == 0)
    clock_text += io_buff;
  else
    io_buff[0] = 0;
}

TEST_F(Fields, DebuggerClockLineOfThePrincipalDistributionAmount) {
  CMO__GROUP *g = cm_setup_group(c, 0);
  cells(g->group_vbondvals);
  g->group_vbondvals[4] = 1000;
  g->group_vbondvals[5] = 900;
  c->cmo_max_payrulemos = 1;
  c->cmo_deal_curbal = 12345.5;
  c->cmo_deal_with_losses = 1;
  DBG_INFO *dbg = c->cmo_dbginfop;
  ASSERT_NE(dbg, nullptr);
  dbg->dbg_on = 1;
  dbg->dbg_no_pause = 1;
  dbg->dbg_min_trper = -1000;
  dbg->dbg_max_trper = 1000;
  dbg->dbg_min_curdate = 0;
  dbg->dbg_max_curdate = 99999999;
  c->cmo_dbg_io_fcn = clock_io;
  // A window opening at this period's offset (5) makes it the first traced one.
  struct Case {
    unsigned char clock_only;
    int min_trper;
    const char *text;
  } cases[] = {
      {0, -1000, "Deal Bal= 12345.50, Bond Value = 900.00, PDA = 100.00"},
      {0, -1000, "    Liquidated: $ 0.00  Recovered: $ 0.00  NetLoss: $ 0.00 \n"},
      {0, 5, "==== Payment clock of deal DEAL1 ===="},
      {2, 5, "\n\nDEAL: DEAL1\nTRPER   CURDATE       DEALBAL"},
      {2, -1000, "    5  20240525         12346           900           100"},
  };
  for (const Case &k : cases) {
    clock_text.clear();
    dbg->dbg_clock_only = k.clock_only;
    dbg->dbg_min_trper = k.min_trper;
    c->cmo_cleanup_borrowed_bv = 0;
    ASSERT_EQ(trap([&] { cmo_get_pda(c); }), 0) << msg();
    EXPECT_THAT(clock_text, HasSubstr(k.text)) << (int)k.clock_only;
    EXPECT_EQ(dbg->dbg_clock_only, k.clock_only) << "put back";
  }
  dbg->dbg_on = 0;
  clock_text.clear();
  cmo_get_pda(c);
  EXPECT_EQ(clock_text, "") << "nothing outside the debugger";
  c->cmo_dbg_io_fcn = nullptr;
}

}  // namespace

namespace {

// One credit enhancement whose claim bucket belongs to block 1 of tranche 1.
struct DeferClaims : Fields {
  CREDIT cred{};
  CRED_CLAIM_BUCKET bucket{}, other{};
  CREDIT *list[2] = {&cred, nullptr};
  char *blocks[1];
  STRVECT assoc{};
  TRANCHE *t;
  DeferClaims() {
    PAYBLOCK *b = d.block(1);
    b->pb_bal = 10;
    t = d.tranche(1, {b});
    t->t_has_deferclaim = 1;
    blocks[0] = (char *)b;
    assoc.strv_n = 1;
    assoc.strv_str = blocks;
    bucket.cbt_assocblk_strv = &assoc;
    bucket.cbt_next = &other;  // a bucket of no block of the tranche
    other.cbt_deferclaim_old = 1000;
    other.cbt_lastcdu_deferclaim_old = other.cbt_lastcdu_deferclaim_int = 1e-20;
    bucket.cbt_deferclaim_old = 40;
    bucket.cbt_deferclaim_new = 2;
    bucket.cbt_deferclaim_int = 3;
    bucket.cbt_deferclaim_old_paid = 5;
    bucket.cbt_deferclaim_int_paid = 1;
    bucket.cbt_deferclaim_newint = 0.5;
    cred.cred_claim_bucket_list = &bucket;
    c->cmo_credit_list = list;
    c->cmo_n_credits = 1;
  }
  ~DeferClaims() {
    c->cmo_credit_list = nullptr;
    c->cmo_n_credits = 0;
  }
};

TEST_F(DeferClaims, FieldsOfTheTranchesBuckets) {
  struct Case {
    int when;
    double last_old, last_int;
    double f34, f35, f37, f38;
  } cases[] = {
      {16, 7, 8, 42, 3, 5, 1},
      {4, 7, 8, 7, 8, 0, 0},
      {1001, 7, 8, 1e-20, 1e-20, 0, 0},
      {1001, 1e-20, 8, 45, 1e-20, 0, 0},
      {1001, 7, 1e-20, 1e-20, 3.5, 0, 0},
  };
  for (const Case &k : cases) {
    bucket.cbt_lastcdu_deferclaim_old = k.last_old;
    bucket.cbt_lastcdu_deferclaim_int = k.last_int;
    DSKIO_FIELDS f{};
    f.dskiofld_vector[37] = 99;
    cm_update_tr_dskiofld_deferclaim(c, &f, t, k.when);
    EXPECT_DOUBLE_EQ(f.dskiofld_vector[34], k.f34) << k.when;
    EXPECT_DOUBLE_EQ(f.dskiofld_vector[35], k.f35) << k.when;
    EXPECT_DOUBLE_EQ(f.dskiofld_vector[37], k.f37) << k.when;
    EXPECT_DOUBLE_EQ(f.dskiofld_vector[38], k.f38) << k.when;
  }
}

TEST_F(DeferClaims, FirstCollateralPeriodRewritesThePreviousRecord) {
  c->cmo_curper = c->cmo_collatper = 1;
  c->cmo_cur_paydate = 20240125;
  bucket.cbt_lastcdu_deferclaim_old = 1e-20;
  bucket.cbt_lastcdu_deferclaim_int = 8;
  d.put(1, 0, {{3, 77}});
  for (const char *v : {"ACCUM_DEFERCLAIM_DUE"})
    want(v);
  ASSERT_EQ(trap([&] { pay_tranches(c); }), 0) << msg();
  DSKIO_FIELDS prev = stored(1, 0), cur = stored(1, 1);
  EXPECT_DOUBLE_EQ(prev.dskiofld_vector[34], 45);
  EXPECT_DOUBLE_EQ(prev.dskiofld_vector[35], 0) << "the update file gave the interest";
  EXPECT_DOUBLE_EQ(prev.dskiofld_vector[3], 77);
  EXPECT_DOUBLE_EQ(cur.dskiofld_vector[34], 42);
  EXPECT_DOUBLE_EQ(cur.dskiofld_vector[3], 10);
  EXPECT_EQ(c->cmo_curper, 1);
}

}  // namespace

namespace {

// Pseudo tranches of an expense, an IRR account, a hedge leg and a hedge.
struct PseudoKinds : Fields {
  EXPENSE exp{};
  IRR irr{};
  HEDGELEG leg1{}, leg2{};
  HEDGE hedge{};
  OCMO_CURRENCY usd{}, eur{};
  TRANCHE *ref;
  PseudoKinds() {
    PAYBLOCK *b = d.block(1);
    b->pb_bal = 500;
    b->pb_ndays_accrue_int = 30;
    ref = d.tranche(1, {b});
    ref->t_paid_down_with_balance = 2;
  }
  ~PseudoKinds() {
    // The records are the test's: unlink them before the deal goes.
    for (TRANCHE *t = c->cmo_tranches; t; t = t->t_next) {
      t->t_expp = nullptr;
      t->t_irrp = nullptr;
      t->t_hlegp = nullptr;
      t->t_hdgp = nullptr;
    }
  }
  TRANCHE *pseudo(int no) {
    TRANCHE *t = d.tranche(no);
    t->t_pseudo_type = 1;
    t->t_paid_down_curper = 1200;
    return t;
  }
  DSKIO_FIELDS close(int trno) {
    EXPECT_EQ(trap([&] { pay_tranches(c); }), 0) << msg();
    return stored(trno, 5);
  }
};

TEST_F(PseudoKinds, ExpenseReportsItsPaymentDueAndUnpaid) {
  TRANCHE *t = pseudo(2);
  t->t_expp = &exp;
  exp.exp_curdue_amt = -9999999.0;
  exp.exp_curpaid_amt = 12;
  exp.exp_unpaid_amt = 3;
  exp.exp_pmtcalc_trno = 1;
  exp.exp_pmtcalc_method = 1;
  DSKIO_FIELDS r = close(2);
  EXPECT_EQ(exp.exp_curdue_amt, 0) << "a due amount never computed";
  EXPECT_EQ(r.dskiofld_vector[1], 12);
  EXPECT_EQ(r.dskiofld_vector[2], 12);
  EXPECT_EQ(r.dskiofld_vector[3], 500) << "the reference tranche's balance";
  EXPECT_EQ(r.dskiofld_vector[6], 0);
  EXPECT_EQ(r.dskiofld_vector[4], 3);
  EXPECT_EQ(r.dskiofld_vector[90], 30);
  EXPECT_EQ(t->t_matur_int, 5);
  EXPECT_EQ(t->t_paid_down_curper, 1200) << "never found paid down";
}

TEST_F(PseudoKinds, IrrAccountFromItsPseudoBlock) {
  TRANCHE *t = pseudo(2);
  t->t_irrp = &irr;
  irr.irr_pseudo_block.pb_intpay = 4;
  irr.irr_pseudo_block.pb_princpay = 6;
  irr.irr_pseudo_block.pb_bal = 90;
  t->t_matur_int = t->t_matur_princ = 0;
  DSKIO_FIELDS r = close(2);
  EXPECT_EQ(r.dskiofld_vector[0], 6);
  EXPECT_EQ(r.dskiofld_vector[1], 4);
  EXPECT_EQ(r.dskiofld_vector[2], 10);
  EXPECT_EQ(r.dskiofld_vector[3], 90);
  EXPECT_EQ(t->t_matur_princ, 5);
}

TEST_F(PseudoKinds, HedgeNetsItsLegs) {
  TRANCHE *t = pseudo(2), *tl = pseudo(3);
  t->t_hdgp = &hedge;
  tl->t_hlegp = &leg1;
  hedge.hedge_leg_list = &leg1;
  leg1.hleg_next = &leg2;
  leg1.hleg_cf_direction = 2;
  leg1.hleg_amt_unpaid = 7;
  leg1.hleg_optpmt_calculated = 2;
  leg1.hleg_new_optpmt = 55;
  usd.curr_num = 1;
  eur.curr_num = 2;
  c->cmo_deal_currencyp = &usd;
  struct Case {
    double paid1, paid2;
    bool foreign;
    double interest;
  } cases[] = {{100, 40, false, 60}, {100, 99.99996, false, 0}, {100, 40, true, 0}};
  for (const Case &k : cases) {
    leg1.hleg_amt_paid = k.paid1;
    leg2.hleg_amt_paid = k.paid2;
    c->cmo_currency_referenced = k.foreign ? -1 : 0;
    leg2.hleg_optpmt_currency = k.foreign ? &eur : nullptr;
    DSKIO_FIELDS r = close(2);
    EXPECT_NEAR(r.dskiofld_vector[1], k.interest, 1e-12) << k.paid2 << " " << k.foreign;
    EXPECT_NEAR(r.dskiofld_vector[2], k.interest, 1e-12);
  }
  DSKIO_FIELDS leg = stored(3, 5);
  EXPECT_EQ(leg.dskiofld_vector[1], 100);
  EXPECT_EQ(leg.dskiofld_vector[5], 55) << "the new optional payment";
  EXPECT_EQ(leg.dskiofld_vector[9], 7);
  c->cmo_deal_currencyp = nullptr;
}

}  // namespace

// Rule argument values, schedule values, sub-account limits and the totals
// of non-supported interest shortfalls.
#include "formula_fixture.h"
#include "payment/cmodbg.h"
#include "payment/cmorule_codes.h"
#include "payment/cmorules.h"

using ::testing::HasSubstr;

namespace {

using RuleValues = FormulaDeal;

struct Sched {
  long dates[2] = {20200115, 20200215};
  double vals[2] = {10, 20};
  SCHED_ANCHOR sa{};
  Sched() {
    sa.sa_schedno = 1;
    sa.sa_sched_n_vals = 2;
    sa.sa_sched_dates = dates;
    sa.sa_sched_vals = vals;
  }
};

TEST_F(RuleValues, ScheduleValuesHoldUpToTheirOwnDate) {
  Sched s;
  struct Case {
    long date;
    double want;
  } rising[] = {{20200115, 10}, {20200116, 20}, {20200215, 20}, {20200216, 0}, {20200101, 10}};
  for (const Case &k : rising)
    EXPECT_EQ(cm_schedule_val(cmop, &s.sa, k.date, 1), k.want) << k.date;
  // The same lookups in descending order, and the last date asked twice.
  for (int i = 3; i >= 0; i--)
    EXPECT_EQ(cm_schedule_val(cmop, &s.sa, rising[i].date, 1), rising[i].want) << "descending " << rising[i].date;
  for (long d : {20200215L, 20200215L, 20200116L})
    EXPECT_EQ(cm_schedule_val(cmop, &s.sa, d, 1), 20) << "again " << d;
  // A cursor left anywhere decides nothing.
  for (int stale : {-5, 0, 1, 2, 99}) {
    s.sa.sa_sched_offset = stale;
    EXPECT_EQ(cm_schedule_val(cmop, &s.sa, 20200215, 1), 20) << stale;
    s.sa.sa_sched_offset = stale;
    EXPECT_EQ(cm_schedule_val(cmop, &s.sa, 20200110, 1), 10) << stale;
  }
}

TEST_F(RuleValues, BeforeTheFirstDateTheKindDecides) {
  Sched s;
  struct Case {
    int type;
    double want;
  } cases[] = {{0, 10}, {9100, 9999999}, {9103, 9999999}, {9150, 10}, {9151, 10}, {9152, 0}};
  for (const Case &k : cases) {
    s.sa.sa_schedtype = k.type;
    EXPECT_EQ(cm_schedule_val(cmop, &s.sa, 20191231, 1), k.want) << k.type;
  }
  Sched empty;
  empty.sa.sa_sched_n_vals = 0;
  snprintf(empty.sa.sa_name, sizeof empty.sa.sa_name, "%s", "LATE");
  EXPECT_EQ(cm_schedule_val(cmop, &empty.sa, 20200115, 0), 0);
  EXPECT_NE(trap([&] { cm_schedule_val(cmop, &empty.sa, 20200115, 1); }), 0);
  EXPECT_THAT(msg(), HasSubstr("Schedule \"LATE\" value used before defined"));
}

TEST_F(RuleValues, ArgumentsGiveTheirValues) {
  ASSERT_GE(cmop->cmo_n_symvars, 10);
  cmop->cmo_symvar_list[3]->symvar_val = 42.5;
  PAY_RULE_ARG a{};
  a.pra_dblval = 7.25;
  a.pra_dateval = 20240115;
  struct Case {
    int code;
    double want;
  } cases[] = {{PR_ARG_NOLIMIT, 1e20},
               {PR_VAL_EMPTY, 1e21},
               {PR_VAL_NUMBER, 7.25},
               {PR_VAL_DATE, 20240115},
               {PR_VAR_FIRST + 3, 42.5},
               {PR_VAR_FIRST + cmop->cmo_n_symvars, (double)(PR_VAR_FIRST + cmop->cmo_n_symvars)},
               {12, 12}};
  for (const Case &k : cases) {
    a.pra_intval = k.code;
    EXPECT_EQ(cm_arg_dblval(cmop, &a), k.want) << k.code;
  }
  Formula f(compile("2*3.5"));
  ASSERT_TRUE(f.h) << msg();
  a.pra_intval = PR_VAL_FORMULA;
  a.pra_toptkn = f.h;
  EXPECT_EQ(cm_arg_dblval(cmop, &a), 7);
  EXPECT_NE(trap([&] { cm_arg_dblval(cmop, nullptr); }), 0);
  EXPECT_THAT(msg(), HasSubstr("Floating-point pay rule argument is missing"));
}

TEST_F(RuleValues, ARollingArrayArgumentReadsTheElementOfThePeriod) {
  int a = -1;
  ASSERT_EQ(trap([&] {
              a = cm_addnew_symvar(cmop, "#R", 100);
              cm_addnew_symvar(cmop, "#R_1", 200);
              cm_addnew_symvar(cmop, "#R_2", 300);
            }),
            0)
      << msg();
  cmop->cmo_symvar_list[a]->symvar_array_index_max = 2;
  for (int i = 0; i < 3; i++)
    cmop->cmo_symvar_list[a + i]->symvar_array_rolling_anchor_bucketno = a;
  cmop->cmo_startper = 1;
  PAY_RULE_ARG arg{};
  struct Case {
    int element, curper;
    double want;
  } cases[] = {{0, 1, 100}, {0, 2, 200}, {0, 4, 100}, {1, 2, 100}, {1, 3, 200}, {2, 1, 200}};
  for (const Case &k : cases) {
    arg.pra_intval = PR_VAR_FIRST + a + k.element;
    cmop->cmo_curper = k.curper;
    EXPECT_EQ(cm_arg_dblval(cmop, &arg), k.want) << k.element << " at " << k.curper;
  }
}

TEST_F(RuleValues, SubaccountsLimitAndBookPayments) {
  SYMVAR **v = cmop->cmo_symvar_list;
  PAY_RULE_ARG parent{};
  parent.pra_intval = PR_VAR_FIRST + 2;
  struct Case {
    double v1, v2, frac, amount;
    int classic, with_parent;
    double paid;
  } cases[] = {
      {100, 0, 0.5, 80, 0, 0, 50},     // the payout fraction limits
      {100, 0, 0, 80, 0, 0, 80},       // no fraction: the balance limits
      {30, 0, 0, 80, 0, 0, 30},
      {100, 25, 0, 80, 0, 1, 25},      // the parent limits too
      {100, 25, 0, 80, 1, 1, 80},      // but not in classic mode
      {-5, 0, 0, 80, 0, 0, 0},         // never below 0
  };
  for (const Case &k : cases) {
    v[1]->symvar_val = k.v1;
    v[2]->symvar_val = k.v2;
    cmop->cmo_subacct_pda_active = 1;
    cmop->cmo_has_payrule_payout_frac = k.frac > 0;
    cmop->cmo_payrule_payout_frac = k.frac;
    cmop->cmo_payrule_classic_subaccount = (char)k.classic;
    cmop->cmo_subacct_parent_prap = k.with_parent ? &parent : nullptr;
    double amount = k.amount;
    ASSERT_EQ(trap([&] { limit_to_subacct(cmop, &amount, -1, "BV"); }), 0) << msg();
    EXPECT_EQ(amount, k.paid) << k.v1 << " " << k.amount;
    EXPECT_EQ(v[1]->symvar_val, k.v1 - k.paid);
    EXPECT_EQ(v[2]->symvar_val, k.v2 - (k.with_parent ? k.paid : 0));
  }
  cmop->cmo_subacct_parent_prap = nullptr;
  cmop->cmo_has_payrule_payout_frac = 0;
  // Without a paying sub-account the fallback pays; without either nothing changes.
  cmop->cmo_subacct_pda_active = -1;
  v[4]->symvar_val = 10;
  double amount = 15;
  limit_to_subacct(cmop, &amount, 4, "BV");
  EXPECT_EQ(amount, 10);
  EXPECT_EQ(v[4]->symvar_val, 0);
  amount = 15;
  limit_to_subacct(cmop, &amount, -1, "BV");
  EXPECT_EQ(amount, 15);
  cmop->cmo_subacct_pda_active = cmop->cmo_n_symvars;
  EXPECT_NE(trap([&] { limit_to_subacct(cmop, &amount, -1, "BV"); }), 0);
  EXPECT_THAT(msg(), HasSubstr("Bad SUBACCT bv pay"));
}

TEST_F(RuleValues, SubaccountBookingsAreTraced) {
  std::string out;
  static std::string *sink;
  sink = &out;
  cmop->cmo_dbg_io_fcn = [](OCMO *, int for_inp, char *buff) {
    if (!for_inp)
      *sink += buff;
  };
  DBG_INFO *d = cmop->cmo_dbginfop;
  d->dbg_on = 1;
  d->dbg_min_trper = -100000;
  d->dbg_max_trper = 100000;
  d->dbg_max_curdate = 99999999;
  d->dbg_min_curdate = 0;
  cmop->cmo_symvar_list[1]->symvar_val = 100;
  cmop->cmo_subacct_pda_active = 1;
  double amount = 40;
  ASSERT_EQ(trap([&] { limit_to_subacct(cmop, &amount, -1, "BOND_VALUE"); }), 0) << msg();
  EXPECT_EQ(out, "!!!!  $40.00 BOND_VALUE decrease to subaccount V1 ; now is $ 60\n");
}

TEST_F(RuleValues, NonSupportedShortfallTotalsSpreadInProportion) {
  struct Case {
    double v[4];
    double amount;
    int addto;
    double want[4], total;
  } cases[] = {{{0, 0, 0, 0}, 10, 0, {10, 0, 0, 0}, 10},
               {{2, 2, 0, 0}, 8, 0, {4, 4, 0, 0}, 8},
               {{2, 2, 0, 0}, 8, 1, {6, 6, 0, 0}, 12},
               {{1, 2, 3, 4}, 5, 0, {0.5, 1, 1.5, 2}, 5},
               {{3e-5, 0, 0, 0}, 1, 1, {1 + 3e-5, 0, 0, 0}, 1 + 3e-5}};
  for (const Case &k : cases) {
    double v[4] = {k.v[0], k.v[1], k.v[2], k.v[3]};
    EXPECT_DOUBLE_EQ(cm_set_nsints_total(cmop, v, k.amount, k.addto), k.total);
    for (int i = 0; i < 4; i++)
      EXPECT_DOUBLE_EQ(v[i], k.want[i]) << i;
  }
  const double accum[12] = {100, 100, 100, 100, 100, 1, 2, 3, 4, 100, 100, 100};
  EXPECT_EQ(cm_blk_nsints_accum_total(cmop, accum), 10);
  EXPECT_EQ(cm_blk_nsints_accum_total(cmop, nullptr), 0);
  PAYBLOCK b{};
  b.pb_v_nsintshorts[0] = 9;
  EXPECT_EQ(cm_blk_nsints_total(cmop, &b), 0) << "not this period's";
  EXPECT_EQ(cm_set_blk_nsints_total(cmop, &b, 6, 0), 6);
  EXPECT_EQ(b.pb_has_cur_nsints, 1);
  EXPECT_EQ(cm_blk_nsints_total(cmop, &b), 6);
}

TEST_F(RuleValues, ClaimBucketsLimitAndBook) {
  CRED_CLAIM_BUCKET cbt{};
  cbt.cbt_deferclaim_old = 30;
  cbt.cbt_deferclaim_int = 12;
  PAY_RULE_ARG a{};
  a.pra_ptrval = &cbt;
  struct Case {
    int type;
    double avail, limited;
    int as_withd, withdrawal;
  } cases[] = {{0, 50, 50, 0, 1}, {1, 50, 30, 0, 1}, {2, 50, 12, 0, 0}, {2, 5, 5, 1, 1}};
  for (const Case &k : cases) {
    a.pra_intval = k.type;
    cbt.cbt_deferclaim_int_as_withd = k.as_withd;
    EXPECT_EQ(cm_get_cbtp_prapval(cmop, &a, k.avail), k.limited) << k.type;
    EXPECT_EQ(cm_set_cbtp_prapval(cmop, &a, 1), k.withdrawal) << k.type;
  }
  EXPECT_EQ(cbt.cbt_deferclaim_new, 1);
  EXPECT_EQ(cbt.cbt_deferclaim_old, 29);
  EXPECT_EQ(cbt.cbt_deferclaim_old_paid, 1);
  EXPECT_EQ(cbt.cbt_deferclaim_int, 10);
  EXPECT_EQ(cbt.cbt_deferclaim_int_paid, 2);
  EXPECT_EQ(cm_get_cbtp_prapval(cmop, nullptr, 8), 8);
}

TEST_F(RuleValues, TheCleanupLogRecordsPaymentsAboveItsTolerance) {
  PAYBLOCK b{};
  b.pb_blockno = 1;
  EXPECT_NE(trap([&] { write_log_cleanup_record(cmop, 5, &b); }), 0);
  EXPECT_THAT(msg(), HasSubstr("WRITE_LOG_CLEANUP_RECORD:  Null log_fp"));

  FILE *log = tmpfile();
  ASSERT_TRUE(log);
  cmop->cmo_log_fp = log;
  cmop->cmo_log_tolerance = 1;
  cmop->cmo_settleper = 2;
  cmop->cmo_nmonth_known_cf = 0;
  cmop->cmo_curper = 9;
  cmop->cmo_cur_paydate = 20240325;
  // The log names the deal's block; the deal lets go of both however the test ends.
  struct Lend {
    CMO *c;
    PAYBLOCK *kept;
    ~Lend() {
      c->cmo_blocks = kept;
      c->cmo_log_fp = nullptr;
    }
  } lend{cmop, cmop->cmo_blocks};
  b.pb_next = lend.kept;
  cmop->cmo_blocks = &b;
  ASSERT_EQ(trap([&] {
              write_log_cleanup_record(cmop, 0.5, &b);      // below the tolerance
              write_log_cleanup_record(cmop, 1234.5, nullptr);  // no block
              write_log_cleanup_record(cmop, 1234.5, &b);
            }),
            0)
      << msg();
  rewind(log);
  char line[300] = "";
  ASSERT_TRUE(fgets(line, sizeof line, log));
  EXPECT_THAT(line, ::testing::StartsWith("   DEAL1    CLEANUP     7  20240325  "));
  EXPECT_THAT(line, ::testing::EndsWith("      1234.50    Block 1\n"));
  EXPECT_FALSE(fgets(line, sizeof line, log)) << "one record only";
  fclose(log);
}

}  // namespace

// The run set-up: the status a payment run starts from, rolling DEFINE
// arrays, account holdbacks, the report file and the first default period.
#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../parser/load_fixture.h"
#include "../deal/deal_fixture.h"
#include "payment/cmopayrun.h"
#include "payment/cmosymbl.h"

namespace {

using dealtest::mk;
using ::testing::HasSubstr;

struct Pt100Deal {
  loadtest::LoadDeal d{0, "PT100", 20240115};
  CMO *c = nullptr;
  Pt100Deal() {
    d.write("pt100.cdi", loadtest::pt100_fixture("pt100.cdi"));
    EXPECT_EQ(cm_deal_drive(d.c), 0) << d.msg();
    c = d.c;
  }
  PAYBLOCK *block() { return c->cmo_blocks; }
  TRANCHE *tranche(const char *name) {
    for (TRANCHE *t = c->cmo_tranches; t; t = t->t_next)
      if (!strcmp(t->t_name, name))
        return t;
    return nullptr;
  }
  int init(int set_mode) {
    return d.trap([&] { cm_init_status(c, set_mode); });
  }
};

TEST(InitStatus, WithoutAnUpdateFileTheRunStartsAtIssue) {
  Pt100Deal p;
  CMO *c = p.c;
  ASSERT_FALSE(c->cmo_cdu_active);
  PAYBLOCK *b = p.block();
  CMO__GROUP *g0 = c->cmo_vgroupp[0];
  // What an earlier run leaves behind.
  b->pb_bal = b->pb_bal_prev = 123;
  b->pb_shortfalls_accum[3] = 7;
  b->pb_writedown_accum = b->pb_prev_writedown_accum = 5;
  b->pb_begnotional_bal = 9;
  g0->group_delinq_accum = g0->group_hazard_accum = g0->group_default_accum = 11;
  g0->group_shiftint_frac = g0->group_shiftint_priorend_frac = 0.4;
  g0->group_shiftint_stuck = 1;
  TRANCHE *A = p.tranche("A");
  ASSERT_NE(A, nullptr);
  A->t_paid_down_curper = 7;
  A->t_matur_princ = A->t_remterm_princ = 99;
  A->t_princpay = A->t_intpay = 1;
  c->cmo_collars_failed = 1;
  c->cmo_bv_amt = 3;
  ASSERT_EQ(p.init(1), 0) << p.d.msg();
  EXPECT_DOUBLE_EQ(b->pb_bal, b->pb_start_factor * b->pb_orig_bal);
  EXPECT_DOUBLE_EQ(b->pb_bal, 4e8);
  EXPECT_DOUBLE_EQ(b->pb_bal_prev, b->pb_bal);
  for (double s : b->pb_shortfalls_accum)
    EXPECT_EQ(s, 0);
  EXPECT_EQ(b->pb_writedown_accum, 0);
  EXPECT_EQ(b->pb_prev_writedown_accum, 0);
  EXPECT_EQ(b->pb_begnotional_bal, -1.0);
  EXPECT_EQ(b->pb_prev_notional_bal, 8888888);
  EXPECT_EQ(g0->group_delinq_accum + g0->group_hazard_accum + g0->group_default_accum, 0);
  EXPECT_EQ(g0->group_shiftint_frac, 1.0);
  EXPECT_EQ(g0->group_shiftint_priorend_frac, 1.0);
  EXPECT_EQ(g0->group_shiftint_stuck, 0);
  EXPECT_EQ(A->t_paid_down_curper, 1200);
  EXPECT_EQ(A->t_matur_princ, 0);
  EXPECT_EQ(A->t_remterm_princ, 0);
  EXPECT_EQ(A->t_princpay + A->t_intpay, 0);
  EXPECT_EQ(c->cmo_collars_failed, 0);
  EXPECT_EQ(c->cmo_bv_amt, 0);
  EXPECT_EQ(c->cmo_possible_optr_todo_date_curper, c->cmo_startper - 1);
  EXPECT_EQ(c->cmo_group_loanstat_updated_to, c->cmo_startper - 1);
  EXPECT_DOUBLE_EQ(c->cmo_deal_curbal, c->cmo_lastcdu_dealbal);
}

TEST(InitStatus, AContinuedRunKeepsTheTranchesTerms) {
  Pt100Deal p;
  TRANCHE *A = p.tranche("A");
  A->t_paid_down_curper = 7;
  A->t_matur_princ = 99;
  A->t_lockout_princ = 4;
  A->t_intpay = 1;
  ASSERT_EQ(p.init(0), 0) << p.d.msg();
  EXPECT_EQ(A->t_paid_down_curper, 7);
  EXPECT_EQ(A->t_matur_princ, 99);
  EXPECT_EQ(A->t_lockout_princ, 4);
  EXPECT_EQ(A->t_intpay, 0) << "per-period amounts are cleared in every run";
}

TEST(InitStatus, BalancesFromFactors) {
  // A block without an original balance carries the balance as its factor.
  struct Case {
    double orig, factor, want;
  } cases[] = {{4e8, 0.5, 2e8}, {0.0004, 123.0, 123.0}, {0.0005, 2.0, 0.001}};
  for (const Case &k : cases) {
    Pt100Deal p;
    PAYBLOCK *b = p.block();
    b->pb_orig_bal = k.orig;
    b->pb_start_factor = k.factor;
    ASSERT_EQ(p.init(1), 0) << p.d.msg();
    EXPECT_DOUBLE_EQ(b->pb_bal, k.want) << k.orig;
  }
}

TEST(InitStatus, TheUpdateFilesStateWhenOneIsInForce) {
  Pt100Deal p;
  CMO *c = p.c;
  PAYBLOCK *b = p.block();
  c->cmo_cdu_active = 1;
  b->pb_lastcdu_factor = 0.25;
  b->pb_lastcdu_curcoupon = 7.25;
  b->pb_lastcdu_1stprincpay = 20240125;
  b->pb_shortfalls_lastcdu_accum[2] = 40;
  b->pb_shortfalls_lastcdu_accum[5] = 3;
  b->pb_cleanup_tol = 2e8;  // the balance left is below the clean-up tolerance
  CMO__GROUP *g0 = c->cmo_vgroupp[0];
  g0->group_lastcdu_delinq_amt = 17;
  g0->group_start_default_accum = 4;
  g0->group_lastcdu_shiftint_frac = 0.7;
  g0->group_lastcdu_shiftint_priorend_frac = 0.8;
  g0->group_lastcdu_init_accounts[0] = 1234.5;
  g0->group_lastcdu_init_accounts[2] = -20;
  ASSERT_EQ(p.init(1), 0) << p.d.msg();
  EXPECT_DOUBLE_EQ(b->pb_bal, 1e8);
  EXPECT_DOUBLE_EQ(b->pb_notional_bal, 1e8);
  EXPECT_DOUBLE_EQ(b->pb_curcoupon, 7.25);
  EXPECT_EQ(b->pb_1stprincpay, 20240125);
  EXPECT_EQ(b->pb_shortfalls_accum[5], 3);
  EXPECT_EQ(b->pb_writedown_accum, 40) << "the writedown total is the third shortfall slot";
  EXPECT_EQ(b->pb_prev_writedown_accum, 40);
  EXPECT_EQ(b->pb_need_cleanup, 1);
  EXPECT_EQ(c->cmo_cleanup_n_blocks, 1);
  EXPECT_EQ(g0->group_delinq_accum, 17);
  EXPECT_EQ(g0->group_default_accum, 4);
  EXPECT_DOUBLE_EQ(g0->group_shiftint_frac, 0.7);
  EXPECT_DOUBLE_EQ(g0->group_shiftint_priorend_frac, 0.8);
  EXPECT_DOUBLE_EQ(c->cmo_account, 1234.5);
  EXPECT_DOUBLE_EQ(c->cmo_prn_due_account, 20);
}

TEST(InitStatus, AnUnsetShiftingInterestFractionComesFromTheShiftSchedule) {
  struct Case {
    const char *name;
    double want;
  } cases[] = {{"SHIFT%", 0.65}, {"OTHER", 1.0}};
  for (const Case &k : cases) {
    Pt100Deal p;
    CMO *c = p.c;
    c->cmo_cdu_active = 1;
    p.block()->pb_lastcdu_factor = 1;
    CMO__GROUP *g0 = c->cmo_vgroupp[0];
    g0->group_lastcdu_shiftint_frac = -1;
    g0->group_shiftint_stuck = 1;
    SCHED_ANCHOR *sa = mk<SCHED_ANCHOR>(c);
    sa->sa_schedno = 1;
    strcpy(sa->sa_name, k.name);
    sa->sa_sched_n_vals = 1;
    sa->sa_sched_dates = mk<long>(c, 1);
    sa->sa_sched_vals = mk<double>(c, 1);
    sa->sa_sched_dates[0] = 20991225;
    sa->sa_sched_vals[0] = 0.65;
    c->cmo_schedules = sa;
    c->cmo_nschedules = 1;
    ASSERT_EQ(p.init(1), 0) << p.d.msg();
    EXPECT_DOUBLE_EQ(g0->group_shiftint_frac, k.want) << k.name;
    EXPECT_DOUBLE_EQ(g0->group_shiftint_priorend_frac, k.want) << k.name;
    EXPECT_EQ(g0->group_shiftint_stuck, 0);
  }
}

TEST(InitStatus, AScheduleWithoutDatesIsFatal) {
  Pt100Deal p;
  CMO *c = p.c;
  SCHED_ANCHOR *sa = mk<SCHED_ANCHOR>(c);
  sa->sa_init_trigger = 3;
  sa->sa_shortfall = 9;
  sa->sa_next = c->cmo_schedules;
  c->cmo_schedules = sa;
  c->cmo_nschedules++;
  EXPECT_NE(p.init(1), 0);
  EXPECT_THAT(p.d.msg(), HasSubstr("VALINSCHED: No date entries in a schedule"));
  // With its dates the schedule starts from its initial trigger.
  sa->sa_sched_n_vals = 1;
  sa->sa_sched_dates = mk<long>(c, 1);
  sa->sa_sched_vals = mk<double>(c, 1);
  ASSERT_EQ(p.init(1), 0) << p.d.msg();
  EXPECT_EQ(sa->sa_trigger, 3);
  EXPECT_EQ(sa->sa_shortfall, 0);
}

TEST(InitStatus, FeaturesOfLaterRunsAreRefused) {
  Pt100Deal p;
  CMO *c = p.c;
  c->cmo_ledger_xferp = (CMOLXF_FCAST *)mk<char>(c, 64);
  EXPECT_NE(p.init(1), 0);
  EXPECT_THAT(p.d.msg(), HasSubstr("not yet supported: ledger transfers"));
  orvelsys_free(c->cmo_ledger_xferp, 0, &c->cmo_orvelsys, nullptr);
  c->cmo_ledger_xferp = nullptr;
}

// A hand-built deal whose symbols are the buckets of one rolling array.
struct RollingDeal {
  TopDeal top;
  CMO *c = nullptr;
  RollingDeal(int n_buckets, int startper, int issue_per) {
    EXPECT_EQ(top.setup(), 0) << top.msg();
    c = top.cmop;
    c->cmo_curper_anchor_date = 20240125;
    c->cmo_deal_paydd = 25;
    c->cmo_deal_clock_info.dci_pay_dd = 25;
    c->cmo_clock_period_months = 1;
    c->cmo_startper = startper;
    c->cmo_issue_cdu_date = cm_curper_to_deal_paydate(c, issue_per);
    // Bucket 0 is not part of the array; the array is buckets 1..n.
    c->cmo_n_symvars = n_buckets + 1;
    c->cmo_symvar_list = mk<SYMVAR *>(c, n_buckets + 1);
    for (int i = 0; i <= n_buckets; i++) {
      c->cmo_symvar_list[i] = mk<SYMVAR>(c);
      if (i > 0)
        c->cmo_symvar_list[i]->symvar_array_rolling_anchor_bucketno = 1;
    }
    c->cmo_symvar_list[1]->symvar_array_index_max = n_buckets - 1;
  }
  SYMVAR *sv(int i) { return c->cmo_symvar_list[i]; }
  // The value the array holds for the period startper - 1 - k.
  double back(int k) { return sv(cm_translate_rolling_array(c, 1 + k, c->cmo_startper - 1))->symvar_val; }
};

TEST(RollingArray, BucketsBeforeTheIssueDateTakeTheIssueValue) {
  // Start period 6, issue at period 3: buckets 1, 2 hold periods 5, 4; bucket
  // 3 is the issue period; buckets 4, 5 lie before it.
  RollingDeal r(5, 6, 3);
  const double starts[] = {0, 10, -1e20, 30, 40, 50};
  for (int i = 1; i <= 5; i++)
    r.sv(i)->symvar_startval = starts[i];
  ASSERT_EQ(deal_trap(r.c, [&] { cm_init_rolling_symvar_array(r.c, 1, 0); }), 0) << r.top.msg();
  EXPECT_EQ(r.back(0), 10);
  EXPECT_EQ(r.back(1), 30) << "an unset start value repeats the next older bucket";
  EXPECT_EQ(r.back(2), 30);
  EXPECT_EQ(r.back(3), 30) << "before issue: the issue value";
  EXPECT_EQ(r.back(4), 30);
}

TEST(RollingArray, TheUpdateFilesStartValuesWhenActive) {
  RollingDeal r(3, 6, 1);
  for (int i = 1; i <= 3; i++) {
    r.sv(i)->symvar_startval = 1;
    r.sv(i)->symvar_lastcdu_startval = 100 + i;
  }
  ASSERT_EQ(deal_trap(r.c, [&] { cm_init_rolling_symvar_array(r.c, 1, 1); }), 0) << r.top.msg();
  EXPECT_EQ(r.back(0), 101);
  EXPECT_EQ(r.back(1), 102);
  EXPECT_EQ(r.back(2), 103);
}

TEST(RollingArray, AnUnsetIssueValueReadsAsZero) {
  RollingDeal r(3, 4, 2);
  r.sv(1)->symvar_startval = 5;
  r.sv(2)->symvar_startval = -1e20;  // the issue period's bucket
  r.sv(3)->symvar_startval = 7;
  ASSERT_EQ(deal_trap(r.c, [&] { cm_init_rolling_symvar_array(r.c, 1, 0); }), 0) << r.top.msg();
  EXPECT_EQ(r.back(0), 5);
  EXPECT_EQ(r.back(1), 0);
  EXPECT_EQ(r.back(2), 0);
}

TEST(Holdback, ReleaseAndLossAmountsAreCleared) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0) << top.msg();
  CMO *c = top.cmop;
  CMO__GROUP g{};
  ACCOUNT_HOLDBACK ahb{};
  double rel[4] = {1, 2, 3, 4}, loss[4] = {5, 6, 7, 8};
  ahb.ahb_n_release_frac = 2;
  ahb.ahb_v_release_amt = rel;
  ahb.ahb_v_loss_amt = loss;
  ahb.ahb_carryover_holdback = 9;
  g.group_ahbp[1] = &ahb;
  cm_init_holdback_status(c, &g);
  EXPECT_EQ(ahb.ahb_carryover_holdback, 0);
  EXPECT_THAT(rel, ::testing::ElementsAre(0, 0, 0, 4));
  EXPECT_THAT(loss, ::testing::ElementsAre(0, 0, 0, 8));
}

struct Defaults {
  TopDeal top;
  CMO *c = nullptr;
  double v[8] = {};
  Defaults() {
    EXPECT_EQ(top.setup(), 0) << top.msg();
    c = top.cmop;
    c->cmo_assoc_ocmop = &top.ocmo;
  }
  int first(int n, int offset) {
    top.ocmo.ocmo_cfassum.cfa_loss_vdefaults = v;
    top.ocmo.ocmo_cfassum.cfa_loss_n_defaults = n;
    c->cmo_assum_vect_offset = offset;
    return cm_first_nonzero_loss_forecast_per(c);
  }
};

TEST(FirstDefaultPeriod, TheFirstPositiveRate) {
  Defaults d;
  d.v[3] = 0.5;
  d.v[5] = 1;
  EXPECT_EQ(d.first(6, 0), 3);
  EXPECT_EQ(d.first(6, 1), 2) << "period p reads cell p + offset";
  EXPECT_EQ(d.first(2, 0), 0) << "no positive rate within the periods";
}

TEST(FirstDefaultPeriod, NoRatesGiveZero) {
  Defaults d;
  d.v[0] = d.v[1] = 1;
  EXPECT_EQ(d.first(0, 0), 0);
  EXPECT_EQ(d.first(-3, 0), 0);
  EXPECT_EQ(d.first(1, 1), 1) << "a rate count within the offset reads its own cell";
  d.top.ocmo.ocmo_cfassum.cfa_loss_vdefaults = nullptr;
  d.top.ocmo.ocmo_cfassum.cfa_loss_n_defaults = 4;
  EXPECT_EQ(cm_first_nonzero_loss_forecast_per(d.c), 0);
}

struct ReportDir : ::testing::Test {
  loadtest::TempDir dir;
  TopDeal top;
  CMO *c = nullptr;
  char *own_name = nullptr;
  void SetUp() override {
    ASSERT_EQ(top.setup(), 0) << top.msg();
    c = top.cmop;
    own_name = c->cmo_dealname;
    c->cmo_report_directory = dir.path.c_str();
  }
  void TearDown() override {
    if (c)
      c->cmo_dealname = own_name;
  }
  std::string read(const std::string &name) {
    std::ifstream in(dir.path + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int create(const char *type, FILE **fp) {
    return deal_trap(c, [&] { *fp = cm_create_report_file(c, type); });
  }
};

TEST_F(ReportDir, ANameOnlyOfTheDealsLettersInTheConfiguredDirectory) {
  char name[] = "../PT/1 00";
  c->cmo_dealname = name;
  FILE *fp = nullptr;
  ASSERT_EQ(create("dsr", &fp), 0) << top.msg();
  ASSERT_NE(fp, nullptr);
  fclose(fp);
  // No rates and no shifting-interest columns: an empty heading line only.
  EXPECT_EQ(read("PT100.dsr"), "\n");
}

TEST_F(ReportDir, RefusedWithoutADirectoryOrThroughALink) {
  char name[] = "DEAL1";
  c->cmo_dealname = name;
  const std::string target = dir.path + "/elsewhere";
  ASSERT_EQ(symlink(target.c_str(), (dir.path + "/DEAL1.dsr").c_str()), 0);
  FILE *fp = nullptr;
  EXPECT_NE(create("dsr", &fp), 0);
  EXPECT_THAT(top.msg(), HasSubstr("Unable to open report file"));
  struct stat st;
  EXPECT_NE(stat(target.c_str(), &st), 0) << "nothing written through the link";
  c->cmo_report_directory = nullptr;
  EXPECT_NE(create("txt", &fp), 0);
  c->cmo_report_directory = dir.path.c_str();
  EXPECT_NE(create("../x", &fp), 0) << "the type is a plain word";
}

TEST_F(ReportDir, TheHeadingShowsTheScenarioRates) {
  char name[] = "DEAL1";
  c->cmo_dealname = name;
  MB mb{};
  double prep[3] = {0, 150, 0}, loss[4] = {0, 2.5, 1, 3}, sev[2] = {0, 40};
  mb.mb_vpreprates = prep;
  mb.mb_vlossrates = loss;
  mb.mb_vseverity_rates = sev;
  mb.mb_losstype = 'Z';
  MB *saved = c->cmo_pool_mbp;
  c->cmo_pool_mbp = &mb;
  FILE *fp = nullptr;
  ASSERT_EQ(create("txt", &fp), 0) << top.msg();
  fclose(fp);
  c->cmo_pool_mbp = saved;
  EXPECT_EQ(read("DEAL1.txt"), "DEAL1    --- PSA = 150 % ;   Default= 2.5 %  Start=1  End=3 ;   Severity= 40 %\n");
}

}  // namespace

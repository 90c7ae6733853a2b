// End to end: the PT100 deal loaded from its deal file, its collateral run
// whole at 100 PSA, then the payment loop and the tranche close-out; and the
// loop's stops: the caller's progress callback and an error it raises.
#include <gmock/gmock.h>

#include <cmath>
#include <string>
#include <vector>

#include "../engine/psa_table.h"
#include "../parser/load_fixture.h"
#include "deal/cmoiface.h"
#include "engine/cmoccf.h"
#include "payment/cmopayrun.h"

namespace {

using ::testing::HasSubstr;

constexpr int kPsa = 13;  // PSA in the deal's speed units

struct Pt100Run {
  loadtest::LoadDeal d{0, "PT100", 20240115};
  CMO *c = nullptr;
  double speeds[2] = {0, 100};
  Pt100Run() {
    d.write("pt100.cdi", loadtest::pt100_fixture("pt100.cdi"));
    EXPECT_EQ(cm_deal_drive(d.c), 0) << d.msg();
    c = d.c;
    int ok = 0;
    EXPECT_EQ(d.trap([&] { ok = cmoy_validate_cashflows_parameters(c, -2, "OCMO_CASHFLOWS:"); }), 0) << d.msg();
    EXPECT_EQ(ok, 1);
    // Every tranche's records in the run's result store, as the public
    // cash-flow run asks for them.
    set_pay_tranches_where_to_diskio(c);
    EXPECT_EQ(d.trap([&] { cm_init_cmoio(c, 0, nullptr); }), 0) << d.msg();
    cmo_ispeeds(c, kPsa, 1, speeds, nullptr);
    EXPECT_EQ(d.trap([&] {
      cmo_setup_collat_cf(c, 1);
      cmo_collat_cf(c, nullptr, 1);
    }),
              0)
        << d.msg();
  }
  TRANCHE *tranche(const char *name) {
    for (TRANCHE *t = c->cmo_tranches; t; t = t->t_next)
      if (!strcmp(t->t_name, name))
        return t;
    return nullptr;
  }
  // Tranche A's stored record of month m of the run.
  DSKIO_FIELDS month(TRANCHE *t, int m) {
    DSKIO_FIELDS r{};
    cm_read_tranche_extended_dskiofldsp(c, t->t_trancheno, c->cmo_startper + m - 1, 1.0, 0, &r);
    return r;
  }
  int loop() {
    return d.trap([&] {
      cm_payloop(c, 1);
      cm_payfini(c);
    });
  }
};

TEST(PayLoopPt100, TrancheAPaysThePassThrough) {
  Pt100Run r;
  CMO *c = r.c;
  ASSERT_EQ(c->cmo_lastper, c->cmo_startper + 356);
  ASSERT_EQ(r.loop(), 0) << r.d.msg();
  TRANCHE *A = r.tranche("A");
  ASSERT_NE(A, nullptr);
  DSKIO_FIELDS m1 = r.month(A, 1);
  EXPECT_NEAR(m1.dskiofld_vector[0], 535005.37, 0.005);
  EXPECT_NEAR(m1.dskiofld_vector[1], 2500000.00, 0.005);
  EXPECT_NEAR(m1.dskiofld_vector[2], 3035005.37, 0.005);
  EXPECT_NEAR(r.month(A, 2).dskiofld_vector[2], 3100020.04, 0.005);
  EXPECT_NEAR(r.month(A, 357).dskiofld_vector[2], 504331.08, 0.005);
  // Every month against the independent 100 PSA table, and the principal whole.
  const std::vector<psatest::PsaRow> table = psatest::psa_table();
  double principal = 0;
  for (const psatest::PsaRow &row : table) {
    const DSKIO_FIELDS rec = r.month(A, row.month);
    ASSERT_NEAR(rec.dskiofld_vector[2], row.cash_flow, 0.02) << "month " << row.month;
    principal += rec.dskiofld_vector[0];
  }
  EXPECT_NEAR(principal, 4e8, 1e-3);
  // The collateral paid down in the last period: the run ended there, the
  // clock not advanced past it.
  EXPECT_EQ(c->cmo_curper, c->cmo_lastper);
  EXPECT_NEAR(c->cmo_deal_curbal, 0, 1e-3);
  // The close-out counts the remaining terms from the tranche's entitlement.
  EXPECT_EQ(A->t_remterm_princ, A->t_matur_princ - (A->t_entitled_per - 1));
  EXPECT_EQ(A->t_remterm_int, A->t_matur_int - (A->t_entitled_per - 1));
}

// With room for more periods the run still ends where the collateral pays
// down: the tranche close reports it.
TEST(PayLoopPt100, TheRunEndsWhenTheCollateralHasPaidDown) {
  Pt100Run r;
  CMO *c = r.c;
  const int paid_down = c->cmo_lastper;
  c->cmo_lastper += 3;
  ASSERT_EQ(r.loop(), 0) << r.d.msg();
  EXPECT_EQ(c->cmo_curper, paid_down);
}

TEST(PayLoopPt100, ASecondRunPaysTheSame) {
  Pt100Run r;
  ASSERT_EQ(r.loop(), 0) << r.d.msg();
  TRANCHE *A = r.tranche("A");
  std::vector<double> first;
  for (int m = 1; m <= 357; m++)
    first.push_back(r.month(A, m).dskiofld_vector[2]);
  ASSERT_EQ(r.loop(), 0) << r.d.msg();
  for (int m = 1; m <= 357; m++)
    ASSERT_EQ(r.month(A, m).dskiofld_vector[2], first[m - 1]) << m;
}

// The progress callback's calls, and the call that asks to stop.
struct Progress {
  static inline std::vector<int> calls;
  static inline int stop_at = 0;
  static inline bool raise = false;
  static int fcn(OCMO *ocmop, void *pip, int phase, int ith, int is_top, int pv, int z1, int z2) {
    EXPECT_EQ(pip, nullptr);
    EXPECT_EQ(phase, 2);
    EXPECT_EQ(is_top, 1);
    EXPECT_EQ(pv, 1);
    EXPECT_EQ(z1 + z2, 0);
    // Inside the bracket: no trap of the run, one callback level.
    const CMOERR *errp = cm_get_cur_cmoerrp(ocmop->ocmo_cmop);
    EXPECT_EQ(errp->cmoerr_setup_longjmp_level, 0);
    EXPECT_EQ(errp->cmoerr_user_callbk_level, 1);
    calls.push_back(ith);
    if (raise && ith == stop_at) {
      ERRINFO info{};
      char msg[] = "caller stops the run";
      info.errinfo_errmsg = msg;
      ocmo_raise_errdie(ocmop, &info);
      return 0;
    }
    return ith == stop_at ? 1 : 0;
  }
  // Progress is reported to runs of class present values, whose periods are
  // not built yet: these runs pay the collateral tranches only.
  explicit Progress(CMO *c, int k, bool raise_error = false) {
    calls.clear();
    stop_at = k;
    raise = raise_error;
    c->cmo_loan_progress_fcn = fcn;
    c->cmo_use_class_pvcf = 1;
    c->cmo_current_include_prepaypenalty = 4;
    c->cmo_pay_tranches_only_collat = 1;
  }
};

TEST(PayLoopPt100, AProgressCallbackStopsTheRunAfterItsPeriod) {
  Pt100Run r;
  CMO *c = r.c;
  Progress p(c, 5);
  ASSERT_EQ(r.loop(), 0) << r.d.msg();
  EXPECT_THAT(Progress::calls, ::testing::ElementsAre(1, 2, 3, 4, 5));
  EXPECT_EQ(c->cmo_curper, c->cmo_startper + 4) << "period 5 was the last paid";
}

TEST(PayLoopPt100, ProgressIsReportedOnlyForRunsThatAskForIt) {
  struct Case {
    char use_class_pvcf;
    int include_prepaypenalty;
    bool poolscf_copy;
  } cases[] = {{0, 4, false}, {1, 3, false}, {1, 4, true}};
  for (const Case &k : cases) {
    Pt100Run r;
    CMO *c = r.c;
    Progress p(c, 5);
    c->cmo_use_class_pvcf = k.use_class_pvcf;
    c->cmo_current_include_prepaypenalty = k.include_prepaypenalty;
    if (k.poolscf_copy)
      c->cmo_poolscf_parent_cmop = c;
    ASSERT_EQ(r.loop(), 0) << r.d.msg();
    c->cmo_poolscf_parent_cmop = nullptr;
    EXPECT_TRUE(Progress::calls.empty());
    EXPECT_EQ(c->cmo_curper, c->cmo_lastper);
  }
}

TEST(PayLoopPt100, AnErrorTheCallbackRaisesEndsTheRunAfterIt) {
  Pt100Run r;
  CMO *c = r.c;
  Progress p(c, 3, true);
  CMOERR *errp = cm_get_cur_cmoerrp(c);
  EXPECT_NE(r.loop(), 0);
  EXPECT_THAT(r.d.msg(), HasSubstr("caller stops the run"));
  EXPECT_THAT(Progress::calls, ::testing::ElementsAre(1, 2, 3));
  EXPECT_EQ(c->cmo_curper, c->cmo_startper + 2);
  EXPECT_EQ(errp->cmoerr_user_callbk_level, 0) << "the bracket's level is put back";
  EXPECT_EQ(errp->cmoerr_has_runtime_error, 1) << "raised as an error of the run";
}

// A broken collar stops the run once collars are checked; a break inside
// the known history is forgiven.
TEST(PayLoopPt100, ACollarBreakStopsOnlyAfterTheHistory) {
  Pt100Run r;
  CMO *c = r.c;
  // The progress callback stands in for the rule executor's collar test:
  // every period breaks the collar.
  static CMO *deal;
  deal = c;
  c->cmo_loan_progress_fcn = [](OCMO *, void *, int, int, int, int, int, int) {
    deal->cmo_collars_failed = 1;
    return 0;
  };
  c->cmo_use_class_pvcf = 1;
  c->cmo_current_include_prepaypenalty = 4;
  c->cmo_pay_tranches_only_collat = 1;
  int blk = 1;
  c->cmo_collars_n_blklist = 1;
  c->cmo_collars_blklist = &blk;
  c->cmo_nmonths_hist = -3;
  ASSERT_EQ(r.loop(), 0) << r.d.msg();
  c->cmo_collars_n_blklist = 0;
  c->cmo_collars_blklist = nullptr;
  EXPECT_EQ(c->cmo_curper, c->cmo_startper + 3);
}

TEST(PayLoopPt100, NoPeriodWhenTheRunStartsAfterItsEnd) {
  Pt100Run r;
  CMO *c = r.c;
  Progress p(c, 0);
  c->cmo_lastper = c->cmo_startper - 1;
  ASSERT_EQ(r.loop(), 0) << r.d.msg();
  EXPECT_TRUE(Progress::calls.empty());
  EXPECT_EQ(c->cmo_curper, c->cmo_startper);
}

// A redemption that replaced the deal's terminate date leaves the earlier
// date, plus one, for the end of the run to put back.
TEST(PayLoopPt100, TheEndOfTheRunPutsBackTheTerminateDate) {
  Pt100Run r;
  CMO *c = r.c;
  ASSERT_EQ(r.loop(), 0) << r.d.msg();
  c->cmo_optr_as_terminate_date = 20300125;
  c->cmo_optr_as_terminate_date_save = 20400125 + 1;
  ASSERT_EQ(r.d.trap([&] { cm_complete_cfrun(c); }), 0) << r.d.msg();
  EXPECT_EQ(c->cmo_deal_terminate_info.cmo_deal_terminate_date, 20400125);
  EXPECT_EQ(c->cmo_optr_as_terminate_date_save, 0);
  EXPECT_EQ(c->cmo_optr_as_terminate_date, 0);
  EXPECT_EQ(c->cmo_possible_optr_todo_date_curper, c->cmo_startper - 1);
}

}  // namespace

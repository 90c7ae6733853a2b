// A whole collateral run: the PT100 pass-through loaded from its deal file,
// set up and run through the driver into group 0, checked against the
// independent 100 PSA table; then the pool run's sources and edges, and the
// payment loop's collateral period.
#include <gmock/gmock.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../parser/load_fixture.h"
#include "deal/cmoiface.h"
#include "engine/cmoccf.h"
#include "engine/cmogroup.h"
#include "engine/mbs.h"
#include "psa_table.h"

using namespace loadtest;
using ::testing::HasSubstr;

using psatest::PsaRow;
using psatest::psa_table;

namespace {

constexpr int kPsa = 13;  // PSA in the deal's speed units

// A PT100 deal file loaded through the load driver with the real parsers.
struct Pt100 {
  LoadDeal d{0, "PT100", 20240115};
  CMO *c = nullptr;
  double speeds[2] = {0, 100};
  explicit Pt100(const std::string &cdi_name = "pt100.cdi", const std::string &edit_from = "",
                 const std::string &edit_to = "") {
    std::string cdi = pt100_fixture(cdi_name);
    if (!edit_from.empty()) {
      const size_t at = cdi.find(edit_from);
      EXPECT_NE(at, std::string::npos) << edit_from;
      cdi.replace(at, edit_from.size(), edit_to);
    }
    d.write("pt100.cdi", cdi);
    EXPECT_EQ(cm_deal_drive(d.c), 0) << d.msg();
    c = d.c;
  }
  // The scenario: every pool at psa PSA.
  void speed(double psa) {
    speeds[1] = psa;
    cmo_ispeeds(c, kPsa, 1, speeds, nullptr);
  }
  int trap(const std::function<void()> &f) { return d.trap(f); }
  std::string msg() const { return d.msg(); }
  // Set-up and driver; the driver's period count.
  int run(CMO_ISPEED_FCN ispeed = nullptr) {
    int n = -99;
    EXPECT_EQ(trap([&] {
                cmo_setup_collat_cf(c, 1);
                n = cmo_collat_cf(c, ispeed, 1);
              }),
              0)
        << msg();
    return n;
  }
  MB &g0() { return c->cmo_vgroupp[0]->group_mb; }
};

void expect_table(MB &mb, double scale, double tol) {
  const std::vector<PsaRow> table = psa_table();
  ASSERT_EQ(table.size(), 357u);
  for (const PsaRow &r : table) {
    const int m = r.month;
    ASSERT_NEAR(mb.mb_vinterest[m], scale * r.net_interest, tol) << "month " << m;
    ASSERT_NEAR(mb.mb_vprincipal[m], scale * (r.sched + r.prepay), tol) << "month " << m;
    ASSERT_NEAR(mb.mb_vcashflow[m], scale * r.cash_flow, tol) << "month " << m;
    ASSERT_NEAR(mb.mb_vbalance[m], scale * r.balance, tol) << "month " << m;
  }
}

TEST(CollatRun, ThePassThroughRunsThroughTheDriverIntoGroupZero) {
  struct Case {
    const char *cdi;
    int npools;
    double tol;
  } cases[] = {{"pt100.cdi", 1, 0.01}, {"pt100abc.cdi", 3, 0.02}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.cdi);
    Pt100 d(k.cdi);
    // The run stores every tranche in memory.
    int ok = 0;
    ASSERT_EQ(d.trap([&] { ok = cmoy_validate_cashflows_parameters(d.c, -2, "OCMO_CASHFLOWS:"); }), 0) << d.msg();
    EXPECT_EQ(ok, 1);
    d.speed(100);
    ASSERT_EQ(d.run(), 357);
    EXPECT_EQ(d.c->cmo_ncoups, 357);
    EXPECT_EQ(d.c->cmo_lastper, d.c->cmo_startper + 356);
    MB &g = d.g0();
    EXPECT_NEAR(g.mb_vbalance[0], 4e8, 1e-6);
    EXPECT_NEAR(g.mb_vcashflow[1], 3035005.37, 0.005);
    EXPECT_NEAR(g.mb_vcashflow[2], 3100020.04, 0.005);
    expect_table(g, 1.0, k.tol);
    EXPECT_EQ(d.c->cmo_vgroupp[0]->group_paid_down_collatper, 357);
  }
}

TEST(CollatRun, ASecondRunGivesTheSameFlows) {
  Pt100 d("pt100abc.cdi");
  d.speed(100);
  ASSERT_EQ(d.run(), 357);
  const std::vector<double> first(d.g0().mb_vcashflow, d.g0().mb_vcashflow + 358);
  ASSERT_EQ(d.run(), 357);
  for (int m = 0; m <= 357; m++)
    ASSERT_EQ(d.g0().mb_vcashflow[m], first[m]) << m;
}

TEST(CollatRun, ThreePoolsSumTheirOwnRuns) {
  Pt100 d("pt100abc.cdi");
  d.speed(100);
  ASSERT_EQ(d.run(), 357);
  // Each pool alone is its share of the table; the group holds the sum.
  std::vector<double> sum(358, 0.0);
  MB *mbp = d.c->cmo_pool_mbp;
  const double shares[] = {0.5, 0.375, 0.125};
  int i = 0;
  for (POOL_INFO *p = d.c->cmo_mpip; p; p = p->pi_next, i++) {
    int n = 0;
    ASSERT_EQ(d.trap([&] { n = cmo_collat_cf_1pool(d.c, nullptr, i + 1, p, mbp, 1, 357); }), 0) << d.msg();
    EXPECT_EQ(n, 357);
    expect_table(*mbp, shares[i], 0.01);
    for (int m = 0; m <= 357; m++)
      sum[m] += mbp->mb_vcashflow[m];
  }
  EXPECT_EQ(i, 3);
  // The three runs above went into the groups once more.
  for (int m = 1; m <= 357; m++)
    ASSERT_NEAR(d.g0().mb_vcashflow[m], 2 * sum[m], 1e-4) << m;
}

TEST(CollatRun, CollatperIsTheCurrentPeriodFromTheRunsStart) {
  Pt100 d;
  d.speed(100);
  ASSERT_EQ(d.run(), 357);
  const int start = d.c->cmo_startper;
  for (int k : {1, 2, 12, 357}) {
    d.c->cmo_curper = start + k - 1;
    int got = 0;
    ASSERT_EQ(d.trap([&] { got = get_collatper(d.c); }), 0) << d.msg();
    EXPECT_EQ(got, k);
    EXPECT_EQ(d.c->cmo_collatper, k);
  }
  // In payment-to-payment mode the period's collateral is computed on request.
  d.c->cmo_coll_1calcflow_fcn = reinterpret_cast<CMO_COLL_1CALCFLOW_FCN>(1);
  EXPECT_NE(d.trap([&] { get_collatper(d.c); }), 0);
  EXPECT_THAT(d.msg(), HasSubstr("not yet supported: payment-to-payment mode"));
  d.c->cmo_coll_1calcflow_fcn = nullptr;
}

/* ---- the pool run's speeds ---- */

double g_callback_speed = 0;
int g_callback_calls = 0;
int g_callback_ith = 0;
void speed_callback(OCMO *, MB *mbp, int, int ith_pool, POOL_INFO *) {
  static double v[2];
  v[1] = g_callback_speed;
  mbp->mb_preptype = kPsa;
  mbp->mb_vpreprates = v;
  mbp->mb_npreprates = 1;
  g_callback_calls++;
  g_callback_ith = ith_pool;
}

TEST(CollatRun, SpeedsComeFromTheScenarioTheCallbackOrAForcedForwardRate) {
  // The flows of a plain 200 PSA run are the reference.
  Pt100 ref;
  ref.speed(200);
  ASSERT_EQ(ref.run(), ref.c->cmo_ncoups);
  const double cf1 = ref.g0().mb_vcashflow[1], cf30 = ref.g0().mb_vcashflow[30];
  ASSERT_GT(std::fabs(cf30 - 3035005.37), 1);

  {
    SCOPED_TRACE("the caller's speed callback");
    Pt100 d;
    d.speed(100);
    g_callback_speed = 200;
    g_callback_calls = 0;
    d.run(speed_callback);
    EXPECT_EQ(g_callback_calls, 1);
    EXPECT_EQ(g_callback_ith, 1);
    EXPECT_DOUBLE_EQ(d.g0().mb_vcashflow[1], cf1);
    EXPECT_DOUBLE_EQ(d.g0().mb_vcashflow[30], cf30);
  }
  {
    SCOPED_TRACE("a forced forward rate from the entitled period");
    Pt100 d;
    d.speed(100);
    d.c->cmo_entitled_per = d.c->cmo_startper - 3;  // count 1: cell 1 is the forced rate
    d.trap([&] { cmo_setup_collat_cf(d.c, 1); });
    d.c->cmo_forced_forward_preprate = 200;
    MB *mbp = d.c->cmo_pool_mbp;
    double *before = mbp->mb_vpreprates;
    int n = 0;
    ASSERT_EQ(d.trap([&] { n = cmo_collat_cf(d.c, nullptr, 1); }), 0) << d.msg();
    EXPECT_DOUBLE_EQ(d.g0().mb_vcashflow[1], cf1);
    EXPECT_DOUBLE_EQ(d.g0().mb_vcashflow[30], cf30);
    EXPECT_DOUBLE_EQ(d.c->cmo_tmp_pool_mb_vpreprates[0], 0);
    EXPECT_DOUBLE_EQ(d.c->cmo_tmp_pool_mb_vpreprates[1], 200);
    // The pool's own vector and count are back.
    EXPECT_EQ(mbp->mb_vpreprates, before);
    EXPECT_EQ(mbp->mb_npreprates, 1);
  }
}

TEST(CollatRun, ASkippedGroupRunsItsPoolsAtAHundredSmmWithoutBalloon) {
  Pt100 d;
  d.speed(100);
  d.trap([&] { cmo_setup_collat_cf(d.c, 1); });
  d.c->cmo_cf_run_for_independent_groups = 1;
  d.c->cmo_vgroupp[0]->group_skip_calc_cfs = 2;
  POOL_INFO *p = d.c->cmo_mpip;
  int n = 0;
  ASSERT_EQ(d.trap([&] { n = cmo_collat_cf_1pool(d.c, speed_callback, 1, p, d.c->cmo_pool_mbp, 1, 0); }), 0)
      << d.msg();
  // The whole balance prepays in the first period; the callback is not asked.
  EXPECT_EQ(n, 1);
  EXPECT_NEAR(d.g0().mb_vprincipal[1], 4e8, 1e-4);
  EXPECT_EQ(d.c->cmo_pool_mbp->mb_preptype, kPsa);  // the scenario's type is back
  int pure_io = 0;
  EXPECT_EQ(cm_need_run_100smm_for_skip_group(d.c, p, &pure_io), 1);
  EXPECT_EQ(pure_io, 0);
  d.c->cmo_vgroupp[0]->group_is_pure_io = 1;
  EXPECT_EQ(cm_need_run_100smm_for_skip_group(d.c, p, &pure_io), 1);
  EXPECT_EQ(pure_io, 1);
  d.c->cmo_vgroupp[0]->group_skip_calc_cfs = 1;
  pure_io = 0;
  EXPECT_EQ(cm_need_run_100smm_for_skip_group(d.c, p, &pure_io), 0);
  d.c->cmo_cf_run_for_independent_groups = 0;
  d.c->cmo_vgroupp[0]->group_skip_calc_cfs = 2;
  EXPECT_EQ(cm_need_run_100smm_for_skip_group(d.c, p, &pure_io), 0);
  EXPECT_EQ(pure_io, 0);
}

TEST(CollatRun, AnErrorInAPoolLeavesThePoolAndItsRecordAsTheyWere) {
  Pt100 d;
  d.speed(100);
  d.trap([&] { cmo_setup_collat_cf(d.c, 1); });
  POOL_INFO *p = d.c->cmo_mpip;
  p->pi_balloon = 5;
  // A skipped group's pool runs without balloon; a single-bond deal is refused.
  d.c->cmo_cf_run_for_independent_groups = 1;
  d.c->cmo_vgroupp[0]->group_skip_calc_cfs = 2;
  d.c->cmo_is_mbspool = 6;
  const int code = d.trap([&] { cmo_collat_cf(d.c, nullptr, 1); });
  d.c->cmo_is_mbspool = 0;
  EXPECT_NE(code, 0);
  EXPECT_THAT(d.msg(), HasSubstr("not yet supported: single-bond deals"));
  EXPECT_EQ(p->pi_balloon, 5);
  EXPECT_EQ(p->pi_endpad, nullptr);
  EXPECT_EQ(d.c->cmo_pool_mbp->mb_preptype, kPsa);
  EXPECT_EQ(d.c->cmo_running_1pool_cf, 0);
}

/* ---- the pool run's edges ---- */

TEST(CollatRun, APoolWithoutPositiveBalanceHasNoneOrOnePeriod) {
  struct Case {
    double curbal;
    int n;
    double principal1;
  } cases[] = {{-0.005, 0, 0}, {-0.02, 1, -0.02}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.curbal);
    Pt100 d;
    d.speed(100);
    POOL_INFO *p = d.c->cmo_mpip;
    p->pi_factors[0] = k.curbal / p->pi_origbal;
    d.trap([&] { cmo_setup_collat_cf(d.c, 1); });
    int n = -9;
    ASSERT_EQ(d.trap([&] { n = cmo_collat_cf_1pool(d.c, nullptr, 1, p, d.c->cmo_pool_mbp, 1, 0); }), 0) << d.msg();
    EXPECT_EQ(n, k.n);
    EXPECT_NEAR(p->pi_curbal, k.curbal, 1e-12);
    EXPECT_NEAR(d.g0().mb_vprincipal[1], k.principal1, 1e-12);
    EXPECT_NEAR(d.g0().mb_vcashflow[1], k.principal1, 1e-12);
    EXPECT_EQ(d.c->cmo_vgroupp[0]->group_paid_down_collatper, k.n);
  }
}

TEST(CollatRun, AGnmaPoolCatchesUpItsScheduledFactorInPeriodOne) {
  struct Case {
    signed char agency;
    double add_principal, add_interest, add_balance;
  } cases[] = {{0, 20000, 100, 20000}, {7, 20000, 100, 20000}, {1, 0, 0, 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(int(k.agency));
    POOL_INFO p{};
    p.pi_agency = k.agency;
    p.pi_origbal = 1000000;
    p.pi_factors[0] = 0.5;
    p.pi_factors[3] = 0.48;
    p.pi_netcoupon = 6;
    p.pi_pctprincipal = p.pi_pctinterest = 100;
    MB mb{};
    std::vector<std::vector<double>> v(5, std::vector<double>(3, 1.0));
    mb.mb_vprincipal = v[0].data();
    mb.mb_vinterest = v[1].data();
    mb.mb_vcashflow = v[2].data();
    mb.mb_vbalance = v[3].data();
    mb.mb_voptimalinterest = v[4].data();
    cm_schedfactor_poolcf(nullptr, &p, &mb);
    EXPECT_NEAR(mb.mb_vprincipal[1], 1 + k.add_principal, 1e-9);
    EXPECT_NEAR(mb.mb_vinterest[1], 1 + k.add_interest, 1e-9);
    EXPECT_NEAR(mb.mb_voptimalinterest[1], 1 + k.add_interest, 1e-9);
    EXPECT_NEAR(mb.mb_vcashflow[1], 1 + k.add_principal + k.add_interest, 1e-9);
    EXPECT_NEAR(mb.mb_vbalance[0], 1 + k.add_balance, 1e-9);
    EXPECT_EQ(mb.mb_vprincipal[0], 1);
    EXPECT_EQ(mb.mb_vbalance[1], 1);
  }
}

TEST(CollatRun, ARunPastTheVectorsIsCutAndReportedWhenChecking) {
  for (int checking : {0, 1}) {
    SCOPED_TRACE(checking);
    Pt100 d;
    d.speed(100);
    d.trap([&] { cmo_setup_collat_cf(d.c, 1); });
    d.c->cmo_max_cf_vectsize = 100;
    d.c->cmo_cmoerrp->cmoerr_error_checking_level = checking;
    int n = 0;
    const int code =
        d.trap([&] { n = cmo_collat_cf_1pool(d.c, nullptr, 1, d.c->cmo_mpip, d.c->cmo_pool_mbp, 1, 0); });
    if (checking) {
      EXPECT_NE(code, 0);
      EXPECT_THAT(d.msg(), HasSubstr("Internal error: Deal PT100 Pool P1 CF goes beyond max_cf_vectsize 100 "));
    } else {
      EXPECT_EQ(code, 0) << d.msg();
      EXPECT_EQ(n, 100);
    }
    d.c->cmo_max_cf_vectsize = d.c->cmo_init_max_cf_vectsize;
  }
}

// Takes the loan's work record away, which the calculator cannot run without.
MBWORK *g_taken_workp = nullptr;
void bad_speed_callback(OCMO *, MB *mbp, int, int, POOL_INFO *) {
  g_taken_workp = mbp->mb_workp;
  mbp->mb_workp = nullptr;
}

TEST(CollatRun, ALoanTheCalculatorCannotRunIsReportedNotCountedAsNoPeriods) {
  for (int checking : {0, 1}) {
    SCOPED_TRACE(checking);
    Pt100 d;
    d.speed(100);
    d.trap([&] { cmo_setup_collat_cf(d.c, 1); });
    d.c->cmo_cmoerrp->cmoerr_error_checking_level = checking;
    int n = -9;
    const int code =
        d.trap([&] { n = cmo_collat_cf_1pool(d.c, bad_speed_callback, 1, d.c->cmo_mpip, d.c->cmo_pool_mbp, 1, 0); });
    d.c->cmo_pool_mbp->mb_workp = g_taken_workp;
    if (checking) {
      EXPECT_NE(code, 0);
      EXPECT_THAT(d.msg(), HasSubstr("Deal PT100 Pool P1"));
    } else {
      EXPECT_EQ(code, 0) << d.msg();
      EXPECT_EQ(n, 0);
    }
  }
}

int g_progress_calls = 0;
int g_progress_args[6];
int g_progress_stop = 0;
int progress(OCMO *, void *, int phase, int ith, int is_top, int pv, int z1, int z2) {
  g_progress_calls++;
  const int args[] = {phase, ith, is_top, pv, z1, z2};
  std::copy(args, args + 6, g_progress_args);
  return g_progress_stop;
}

TEST(CollatRun, TheProgressCallbackSeesEachPoolAndMayStopTheRun) {
  for (int stop : {0, 1}) {
    SCOPED_TRACE(stop);
    Pt100 d;
    d.speed(100);
    d.trap([&] { cmo_setup_collat_cf(d.c, 1); });
    d.c->cmo_loan_progress_fcn = progress;
    g_progress_calls = 0;
    g_progress_stop = stop;
    int n = 0;
    ASSERT_EQ(d.trap([&] { n = cmo_collat_cf_1pool(d.c, nullptr, 4, d.c->cmo_mpip, d.c->cmo_pool_mbp, 1, 0); }), 0);
    EXPECT_EQ(n, stop ? -1 : 357);
    EXPECT_EQ(g_progress_calls, 1);
    const int want[] = {1, 4, 1, 0, 0, 0};
    EXPECT_THAT(g_progress_args, ::testing::ElementsAreArray(want));
  }
}

TEST(CollatRun, ADealWithoutCollateralOrInPaymentToPaymentModeRunsNoPool) {
  Pt100 d;
  d.speed(100);
  d.trap([&] { cmo_setup_collat_cf(d.c, 1); });
  d.c->cmo_pay_tranches_skip_collat = 1;
  d.c->cmo_ncoups = 41;
  d.g0().mb_vcashflow[1] = 123;
  int n = 0;
  ASSERT_EQ(d.trap([&] { n = cmo_collat_cf(d.c, nullptr, 1); }), 0) << d.msg();
  EXPECT_EQ(n, 41);
  EXPECT_EQ(d.g0().mb_vcashflow[1], 123);
  d.c->cmo_pay_tranches_skip_collat = 0;
  // Payment-to-payment mode sets the pools up only: the groups stay empty.
  d.c->cmo_coll_1calcflow_fcn = reinterpret_cast<CMO_COLL_1CALCFLOW_FCN>(1);
  ASSERT_EQ(d.trap([&] { n = cmo_collat_cf(d.c, nullptr, 1); }), 0) << d.msg();
  d.c->cmo_coll_1calcflow_fcn = nullptr;
  EXPECT_EQ(n, 357);
  EXPECT_EQ(d.g0().mb_vcashflow[1], 0);
  EXPECT_EQ(d.c->cmo_vgroupp[0]->group_paid_down_collatper, 0);
}

int g_coll_calls = 0;
int g_coll_ith = -1;
void coll_callback(OCMO *, MB *mbp, int ith_pool, POOL_INFO *, int collatper) {
  g_coll_calls++;
  g_coll_ith = ith_pool * 100 + collatper;
  mbp->mb_vcashflow[1] = 77;
}

TEST(CollatRun, TheCollateralCallbackSeesGroupZeroOrSuppliesIt) {
  for (int forced : {0, 6}) {
    SCOPED_TRACE(forced);
    Pt100 d;
    d.speed(100);
    d.c->cmo_coll_cashflows_fcn = coll_callback;
    d.c->cmo_coll_cashflows_forced = forced;
    g_coll_calls = 0;
    const int n = d.run();
    EXPECT_EQ(g_coll_calls, 1);
    EXPECT_EQ(g_coll_ith, 0);
    EXPECT_EQ(d.g0().mb_vcashflow[1], 77);
    // Forced collateral is the caller's alone: no pool ran.
    EXPECT_EQ(n, forced ? forced - 1 : 357);
    EXPECT_NEAR(d.g0().mb_vcashflow[2], forced ? 0 : 3100020.04, 0.005);
  }
}

TEST(CollatRun, ThePaymentToPaymentDriverIsNotBuiltYet) {
  Pt100 d;
  EXPECT_NE(d.trap([&] { cm_pmt_to_pmt_collat_cf(d.c); }), 0);
  EXPECT_THAT(d.msg(), HasSubstr("not yet supported: payment-to-payment mode"));
}

}  // namespace

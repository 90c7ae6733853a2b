// A pool's flows shown to the caller's pool callback, and the steps that
// complete a pool's flows after its calculation: termination proceeds,
// notional balances, balance shares, accrued interest and the termination
// payment.
#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../deal/deal_fixture.h"
#include "engine/cmoccf.h"
#include "engine/mbs.h"

using namespace dealtest;
using ::testing::HasSubstr;

namespace {

constexpr int kCells = 40;

// What the caller's pool callback saw, one entry per call.
struct Seen {
  int pool_per, ith_pool, remterm, applyto;
  double principal, interest, balance, notional;
  bool has_ocmo;
};

struct Recorder {
  static std::vector<Seen> seen;
  static int raise_at;  // the period whose call asks for an error
  static void fcn(OCMO *ocmop, MB *mbp, int ith_pool, POOL_INFO *, int per) {
    CMO *c = ocmop ? ocmop->ocmo_cmop : nullptr;
    seen.push_back({per, ith_pool, mbp->mb_timeseries_actual_remterm, c ? c->cmoloancf_applyto : -1,
                    mbp->mb_vprincipal[per], mbp->mb_vinterest[per], mbp->mb_vbalance[per],
                    mbp->mb_vnotionalbal ? mbp->mb_vnotionalbal[per] : -1, ocmop != nullptr});
    if (per == raise_at && c) {
      CMOERR *errp = c->cmo_cmoerrp;
      snprintf(errp->cmoerr_errbuff, sizeof errp->cmoerr_errbuff, "POOL CALLBACK FAILED");
      errp->cmoerr_errinfo.errinfo_errmsg = errp->cmoerr_errbuff;
      errp->cmoerr_has_runtime_error = 99;
    }
  }
  static std::vector<int> collected;
  static void collector(CMO *, MB *, int, POOL_INFO *, int per) { collected.push_back(per); }
  static void reset() {
    seen.clear();
    collected.clear();
    raise_at = -1;
  }
};
std::vector<Seen> Recorder::seen;
int Recorder::raise_at = -1;
std::vector<int> Recorder::collected;

// A deal with groups 0 and 1, one pool of group 1 and a pool MB whose
// vectors the test owns.
struct FlowDeal : Deal {
  POOL_INFO pool{};
  MB mb{};
  std::vector<std::vector<double>> store;
  CMO__GROUP *g = nullptr;
  FlowDeal() {
    Recorder::reset();
    c->cmo_assoc_ocmop = &top.ocmo;
    c->cmo_max_cf_vectsize = kCells - 21;
    c->cmo_startper = 1;
    c->cmo_collatper = 3;
    cm_setup_group(c, 0);
    g = cm_setup_group(c, 1);
    pool.pi_groupno = 1;
    pool.pi_pctprincipal = pool.pi_pctinterest = 100;
    snprintf(pool.pi_pnum, sizeof pool.pi_pnum, "P1");
    for (double *MB::*v :
         {&MB::mb_vbalance, &MB::mb_vinterest, &MB::mb_vprincipal, &MB::mb_vcashflow, &MB::mb_vschedprincipal,
          &MB::mb_vlossprincipal, &MB::mb_vrecovprincipal, &MB::mb_vperforming_bal, &MB::mb_vrecov_pending}) {
      store.emplace_back(kCells, 0.0);
      mb.*v = store.back().data();
    }
    mb.mb_alloc_max_cf_vectsize = kCells - 21;
    c->cmo_pool_mbp = &mb;
  }
  ~FlowDeal() {
    c->cmo_pool_mbp = nullptr;
    for (double **v : {&mb.mb_vnotionalbal, &mb.mb_vtermin_proceeds})
      if (*v)
        orvelsys_free(*v, 0, &c->cmo_orvelsys, nullptr);
    if (pool.pi_internalp && pool.pi_internalp != CMO_PI_INTERNAL_DUMMY_NOT_SETUP)
      cmopiinternal_free(c, &pool, (PI_INTERNAL **)&pool.pi_internalp);
  }
  // A 12-period pool paying 100 a period from 1200, 5 interest a period.
  void amortising() {
    for (int i = 0; i <= 12; i++) {
      mb.mb_vbalance[i] = mb.mb_vperforming_bal[i] = 1200 - 100 * i;
      mb.mb_vprincipal[i] = mb.mb_vschedprincipal[i] = i ? 100 : 0;
      mb.mb_vinterest[i] = i ? 5 : 0;
      mb.mb_vcashflow[i] = i ? 105 : 0;
    }
    mb.mb_timeseries_actual_remterm = 12;
  }
  void collect(int mode = 0) {
    c->cmo_pool_cashflows_fcn = Recorder::fcn;
    top.ocmo.ocmo_get_collat_cf_mode = mode;
  }
  std::string msg() const { return top.msg(); }
  template <class F>
  int trap(F &&body) {
    return deal_trap(c, [&] { body(); });
  }
};

/* ---- the hand-over ---- */

TEST(PoolHandover, PeriodsAndTimeSeries) {
  struct Case {
    const char *what;
    int first, last, timeseries;
    bool collector;
    std::vector<int> want_pers;
    int want_remterm;
  } cases[] = {
      {"a series from 0 is handed over once", 0, 40 - 21 + 2, 1, false, {0}, 21},
      {"a series starting later, period by period", 5, 7, 1, false, {5, 6, 7}, 7},
      {"single periods keep the MB's own count", 2, 3, 0, false, {2, 3}, 12},
      {"a partition's collector takes single periods", 2, 4, 0, true, {}, 12},
      {"a collector never takes a time series", 0, 4, 1, true, {0}, 4},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    FlowDeal d;
    d.amortising();
    d.collect();
    if (k.collector)
      d.c->cmo_poolscf_cashflows_fcn = Recorder::collector;
    ASSERT_EQ(d.trap([&] { cm_provide_pool_cashflows(d.c, &d.pool, &d.mb, 7, k.first, k.last, k.timeseries); }), 0)
        << d.msg();
    std::vector<int> pers;
    for (const Seen &s : Recorder::seen) {
      pers.push_back(s.pool_per);
      EXPECT_EQ(s.remterm, k.want_remterm);
      EXPECT_EQ(s.ith_pool, 7);
      EXPECT_TRUE(s.has_ocmo);
    }
    EXPECT_EQ(pers, k.want_pers);
    if (k.collector && !k.timeseries) {
      EXPECT_EQ(Recorder::collected, (std::vector<int>{2, 3, 4}));
    }
    EXPECT_EQ(d.mb.mb_timeseries_actual_remterm, 12) << "the MB's own count comes back";
  }
}

TEST(PoolHandover, ACallbackErrorStopsTheSeriesAndIsRaisedAfterIt) {
  FlowDeal d;
  d.amortising();
  d.collect();
  Recorder::raise_at = 3;
  const int code = d.trap([&] { cm_provide_pool_cashflows(d.c, &d.pool, &d.mb, 1, 1, 10, 0); });
  EXPECT_NE(code, 0);
  EXPECT_THAT(d.msg(), HasSubstr("POOL CALLBACK FAILED"));
  ASSERT_EQ(Recorder::seen.size(), 3u);
  EXPECT_EQ(Recorder::seen.back().pool_per, 3);
  EXPECT_EQ(d.c->cmo_cmoerrp->cmoerr_user_callbk_level, 0);
  EXPECT_EQ(d.mb.mb_timeseries_actual_remterm, 12);
}

TEST(PoolHandover, NothingWithoutACallback) {
  FlowDeal d;
  d.amortising();
  d.c->cmo_poolscf_cashflows_fcn = Recorder::collector;
  ASSERT_EQ(d.trap([&] { cm_provide_pool_cashflows(d.c, &d.pool, &d.mb, 1, 1, 3, 0); }), 0) << d.msg();
  EXPECT_TRUE(Recorder::collected.empty());
}

/* ---- saved cash-flow information ---- */

TEST(PoolHandover, SavedInformationFollowsTheOptionalRedemptions) {
  struct Case {
    const char *what;
    int mode, optr0, optr1, type0, type1;
    bool want_info, want_bals;
  } cases[] = {
      {"both redemptions off", 2, 0, 0, 3, 3, false, false},
      {"price from pool flows", 2, 1, 0, 2, 3, true, false},
      {"the second with balances", 2, 1, 2, 1, 3, true, true},
      {"without transaction flows", 0, 1, 1, 3, 3, false, false},
      {"a redemption switched to 3 is off", 2, 3, 0, 3, 0, false, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    FlowDeal d;
    d.amortising();
    d.collect(k.mode);
    d.top.ocmo.ocmo_do_optredeems[0] = k.optr0;
    d.top.ocmo.ocmo_do_optredeems[1] = k.optr1;
    d.c->cmo_max_optr_price_p_types[0] = k.type0;
    d.c->cmo_max_optr_price_p_types[1] = k.type1;
    // A record left from an earlier run, with balances.
    PI_INTERNAL *pi = cm_own_piinternal(d.c, &d.pool);
    pi->piinternal_poolcfp = mk<PI_POOLCF>(d.c);
    pi->piinternal_poolcfp->pipoolcf_v_balances = mk<double>(d.c, kCells);
    pi->piinternal_poolcfp->pipoolcf_v_balances[2] = 77;
    ASSERT_EQ(d.trap([&] { cm_init_pipoolcf_info(d.c, &d.pool); }), 0) << d.msg();
    PI_POOLCF *pcf = pi->piinternal_poolcfp;
    ASSERT_EQ(pcf != nullptr, k.want_info);
    if (!pcf)
      continue;
    ASSERT_EQ(pcf->pipoolcf_v_balances != nullptr, k.want_bals);
    if (k.want_bals) {
      EXPECT_EQ(pcf->pipoolcf_v_balances[2], 0) << "a fresh vector";
    }
    // A time-series hand-over keeps the last period and the balances.
    ASSERT_EQ(d.trap([&] { cm_provide_pool_cashflows(d.c, &d.pool, &d.mb, 1, 0, 12, 1); }), 0) << d.msg();
    EXPECT_EQ(pcf->pipoolcf_max_pool_per, 12);
    if (k.want_bals) {
      EXPECT_EQ(pcf->pipoolcf_n_balances, 12);
      EXPECT_EQ(pcf->pipoolcf_v_balances[4], 800);
    }
  }
}

/* ---- transaction periods ---- */

TEST(TransactionFlows, PeriodOfASaleOrRedemption) {
  struct Case {
    const char *what;
    int zero_bals;
    int strip;
    double p_strip, i_strip;
    double want_bal, want_notional, want_prn, want_int;
  } cases[] = {
      // work record: 500 performing + 40 defaulted + 10 delinquent
      {"a whole pool", 0, 0, 0, 0, 550, -1, 300, 20},
      {"zero balances stay clean", 1, 0, 0, 0, 0, -1, 300, 20},
      {"a strip of half the principal", 0, 1, 0.5, 0.25, 275, -1, 150, 5},
      {"a pure IO strip: notional unscaled", 0, 1, 0, 1, 0, 550, 0, 20},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    FlowDeal d;
    d.collect(2);
    std::vector<double> notional(kCells, 0);
    d.mb.mb_vnotionalbal = notional.data();
    MBWORK w{};
    w.w_cur_bal = 500;
    w.w_def_bal = 40;
    w.w_delinq_prnpmt_amt = 10;
    w.w_ncoups = 12;
    w.w_cur_per = 3;
    w.w_pi_strip = (int8_t)k.strip;
    w.w_p_strip = k.p_strip;
    w.w_i_strip = k.i_strip;
    d.pool.pi_workp = &w;
    d.mb.mb_vbalance[3] = -5;
    CM_POOL_CF cf{};
    cf.poolcf_zero_bals = k.zero_bals;
    cf.poolcf_princpmt = 300;
    cf.poolcf_intpmt = 20;
    d.c->cmo_mpip = &d.pool;
    ASSERT_EQ(d.trap([&] { cm_provide_transact_pool_cashflows(d.c, &d.pool, 0, &cf); }), 0) << d.msg();
    ASSERT_EQ(Recorder::seen.size(), 1u);
    const Seen &s = Recorder::seen[0];
    EXPECT_EQ(s.pool_per, 3);
    EXPECT_EQ(s.ith_pool, 1) << "found in the pool list";
    EXPECT_EQ(s.applyto, 4);
    EXPECT_DOUBLE_EQ(s.balance, k.want_bal);
    if (k.want_notional >= 0) {
      EXPECT_DOUBLE_EQ(s.notional, k.want_notional);
    }
    EXPECT_DOUBLE_EQ(s.principal, k.want_prn);
    EXPECT_DOUBLE_EQ(s.interest, k.want_int);
    EXPECT_DOUBLE_EQ(d.mb.mb_vcashflow[3], k.want_prn + k.want_int);
    d.mb.mb_vnotionalbal = nullptr;
    d.c->cmo_mpip = nullptr;
    d.pool.pi_workp = nullptr;
  }
}

TEST(TransactionFlows, ReportedOnlyWhenAskedForAndStillRunning) {
  struct Case {
    const char *what;
    int mode, till_end, category, skip_cash, paid_down_per, cur_per;
    bool want;
  } cases[] = {
      {"asked for", 2, 0, 0, 0, 0, 3, true},
      {"no transaction mode", 0, 0, 0, 0, 0, 3, false},
      {"pools run to their end", 2, 4, 0, 0, 0, 3, false},
      {"pools run to their end (8)", 2, 8, 0, 0, 0, 3, false},
      {"a cash pool left out", 2, 0, 9, 1, 0, 3, false},
      {"paid down in an earlier period", 2, 0, 0, 0, 2, 2, false},
      {"paid down in this period", 2, 0, 0, 0, 3, 3, true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    FlowDeal d;
    d.collect(k.mode);
    d.c->cmo_run_asset_cf_till_end_mode = k.till_end;
    d.pool.pi_category = k.category;
    MBWORK w{};
    w.w_ncoups = 12;
    w.w_cur_per = (int16_t)k.cur_per;
    w.w_paid_down_per = (int16_t)k.paid_down_per;
    d.pool.pi_workp = &w;
    CM_POOL_CF cf{};
    cf.poolcf_skip_cash_asset = k.skip_cash;
    cf.poolcf_princpmt = 1;
    ASSERT_EQ(d.trap([&] { cm_provide_transact_pool_cashflows(d.c, &d.pool, 2, &cf); }), 0) << d.msg();
    EXPECT_EQ(Recorder::seen.size(), k.want ? 1u : 0u);
    d.pool.pi_workp = nullptr;
  }
}

TEST(TransactionFlows, OptionalRedemptionInAWholeRun) {
  struct Case {
    const char *what;
    int mode, max_pool_per;
    double pctprincipal;
    std::vector<int> want_pers, want_applyto;
  } cases[] = {
      {"without mode 0x20 nothing is handed over", 2, 6, 0, {}, {}},
      {"the period and the later ones", 0x20, 6, 0, {3, 4, 5, 6}, {4, 36, 36, 36}},
      {"the pool's periods end before it", 0x20, 2, 0, {}, {}},
      {"half the principal", 0x20, 3, 50, {3}, {4}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    FlowDeal d;
    d.amortising();
    d.collect(k.mode);
    d.pool.pi_pctprincipal = k.pctprincipal;
    PI_INTERNAL *pi = cm_own_piinternal(d.c, &d.pool);
    pi->piinternal_poolcfp = mk<PI_POOLCF>(d.c);
    pi->piinternal_poolcfp->pipoolcf_max_pool_per = k.max_pool_per;
    CM_POOL_CF cf{};
    cf.poolcf_princpmt = 1000;
    cf.poolcf_intpmt = 10;
    ASSERT_EQ(d.trap([&] { cm_provide_optr_transact_pool_cashflows(d.c, &d.pool, 1, 3, &cf); }), 0) << d.msg();
    const double frac = k.pctprincipal ? k.pctprincipal / 100 : 1;
    EXPECT_DOUBLE_EQ(d.mb.mb_vprincipal[3], 1000 * frac) << "written in any case";
    EXPECT_DOUBLE_EQ(d.mb.mb_vinterest[3], 10);
    std::vector<int> pers, applyto;
    for (const Seen &s : Recorder::seen) {
      pers.push_back(s.pool_per);
      applyto.push_back(s.applyto);
      if (s.pool_per > 3) {
        EXPECT_EQ(s.principal + s.interest + s.balance, 0) << "later periods are cleaned";
      }
    }
    EXPECT_EQ(pers, k.want_pers);
    EXPECT_EQ(applyto, k.want_applyto);
  }
}

TEST(TransactionFlows, OptionalRedemptionPeriodByPeriodUnlessPaidDown) {
  struct Case {
    int paid_down_per;
    bool want;
  } cases[] = {{0, true}, {4, true}, {3, false}, {1, false}};
  for (const Case &k : cases) {
    FlowDeal d;
    d.collect(0);
    d.c->cmo_coll_1calcflow_fcn = reinterpret_cast<CMO_COLL_1CALCFLOW_FCN>(+[] {});
    MBWORK w{};
    w.w_paid_down_per = (int16_t)k.paid_down_per;
    d.pool.pi_workp = &w;
    CM_POOL_CF cf{};
    cf.poolcf_princpmt = 5;
    ASSERT_EQ(d.trap([&] { cm_provide_optr_transact_pool_cashflows(d.c, &d.pool, 1, 3, &cf); }), 0) << d.msg();
    EXPECT_EQ(Recorder::seen.size(), k.want ? 1u : 0u) << "paid down in " << k.paid_down_per;
    d.c->cmo_coll_1calcflow_fcn = nullptr;
    d.pool.pi_workp = nullptr;
  }
}

TEST(TransactionFlows, ReverseMortgageValuesOfTheCurrentPeriod) {
  for (int zero_bals : {0, 1}) {
    FlowDeal d;
    REVERSE_MORTGAGE_INFO rml{};
    rml.rml_wrml.wrml_vcur_max_claim_amt[0] = 11;
    rml.rml_wrml.wrml_cur_principal_limit = 22;
    rml.rml_wrml.wrml_vcur_available_loc[0] = 33;
    CMO_PISERV_INFO serv{};
    serv.cmpiserv_rmlp = &rml;
    d.pool.pi_servp = &serv;
    std::vector<std::vector<double>> cells(8, std::vector<double>(kCells, 9));
    double *vects[8];
    for (int i = 0; i < 8; i++)
      vects[i] = i == 7 ? nullptr : cells[i].data();
    CMOENV *env = d.c->cmo_cmoenvp;
    double **saved = env->cmoenv_loancf_vrml_cfvect;
    env->cmoenv_loancf_vrml_cfvect = vects;
    MBWORK w{};
    w.w_cur_per = 4;
    CM_POOL_CF cf{};
    cf.poolcf_zero_bals = zero_bals;
    ASSERT_EQ(d.trap([&] { cm_update_cmoenv_loancf(d.c, &d.pool, &w, &cf); }), 0) << d.msg();
    env->cmoenv_loancf_vrml_cfvect = saved;
    const double want[8] = {0, 0, 0, 0, zero_bals ? 0.0 : 11, zero_bals ? 0.0 : 22, zero_bals ? 0.0 : 33, 9};
    for (int i = 0; i < 7; i++) {
      EXPECT_EQ(cells[i][4], want[i]) << "vector " << i;
      EXPECT_EQ(cells[i][3], 9) << "other periods stay";
    }
    d.pool.pi_servp = nullptr;
  }
}

/* ---- after the calculation ---- */

struct AfterDeal : FlowDeal {
  CM_POOLCF_AFTER run{};
  AfterDeal() {
    amortising();
    run.ith_pool = 1;
    run.prn_frac = run.int_frac = 1;
    run.pool_mbp = run.shifted_mbp = &mb;
    run.n_coups = 12;
  }
  int after() {
    return trap([&] { cm_poolcf_after_calc(c, &pool, &run); });
  }
  void terminate_at(int collatper) {
    c->cmo_deal_terminate_info.cmo_deal_terminate_date = 20250101;
    c->cmo_deal_terminate_collatper = collatper;
  }
};

TEST(AfterCalculation, TerminationCutsThePoolAndRedeemsItAtPar) {
  struct Case {
    const char *what;
    int terminate_per, pure_io, every_per;
    int want_n, want_terminating;
    double want_proceeds;
  } cases[] = {
      {"at period 10 of 12", 10, 0, 0, 10, 1, 200},        {"a pure IO pool sells at 0", 10, 1, 0, 10, 1, 0},
      {"after the pool's life", 13, 0, 0, 12, 0, 0},       {"at its last period", 12, 0, 0, 12, 1, 0},
      {"proceeds for every period", 10, 0, 1, 10, 1, 200},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    AfterDeal d;
    d.terminate_at(k.terminate_per);
    d.run.pure_io = k.pure_io;
    d.c->cmo_calc_vtermin_proceeds = (char)k.every_per;
    ASSERT_EQ(d.after(), 0) << d.msg();
    EXPECT_EQ(d.run.n_coups, k.want_n);
    EXPECT_EQ(d.run.raw_ncoups, 12);
    EXPECT_EQ(d.run.terminating, k.want_terminating);
    EXPECT_DOUBLE_EQ(d.mb.mb_termin_proceeds, k.want_proceeds);
    if (k.want_terminating) {
      const int n = k.want_n;
      EXPECT_DOUBLE_EQ(d.mb.mb_vprincipal[n], 100 + k.want_proceeds) << "the proceeds are paid";
      EXPECT_EQ(d.mb.mb_vbalance[n], 0);
    }
    if (k.every_per) {
      ASSERT_NE(d.mb.mb_vtermin_proceeds, nullptr);
      for (int p = 1; p < 10; p++)
        EXPECT_DOUBLE_EQ(d.mb.mb_vtermin_proceeds[p], 1200 - 100 * p) << p;
      EXPECT_EQ(d.mb.mb_vtermin_proceeds[10], 0) << "the termination period's go to mb_termin_proceeds";
    } else {
      EXPECT_EQ(d.mb.mb_vtermin_proceeds, nullptr);
    }
  }
}

TEST(AfterCalculation, NotionalBalancesAndBalanceShares) {
  struct Case {
    const char *what;
    double prn_frac, int_frac;
    int pure_io, override_notional, category;
    bool want_notional;
    double want_notional5, want_balance5;
  } cases[] = {
      {"a whole pool keeps no notional", 1, 1, 0, 0, 0, false, 0, 700},
      {"a pure IO pool: interest share of the balance", 0, 0.5, 1, 0, 0, true, 350, 0},
      {"an interest share within 1e-8 of 1", 0, 1 - 1e-9, 1, 0, 0, true, 700, 0},
      {"a principal share scales the balance", 0.25, 1, 0, 0, 0, false, 0, 175},
      {"an override's notional scaled by the interest share", 1, 0.5, 0, 1, 0, true, 500, 700},
      {"a pseudo pool keeps its notional and balance", 0.25, 1, 0, 0, 13, true, 1000, 700},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    AfterDeal d;
    d.run.prn_frac = k.prn_frac;
    d.run.int_frac = k.int_frac;
    d.run.pure_io = k.pure_io;
    d.run.notional_from_override = k.override_notional;
    d.pool.pi_category = k.category;
    d.mb.mb_vnotionalbal = mk<double>(d.c, kCells);
    for (int i = 0; i <= 12; i++)
      d.mb.mb_vnotionalbal[i] = 1000;
    ASSERT_EQ(d.after(), 0) << d.msg();
    ASSERT_EQ(d.mb.mb_vnotionalbal != nullptr, k.want_notional);
    if (k.want_notional) {
      EXPECT_DOUBLE_EQ(d.mb.mb_vnotionalbal[5], k.want_notional5);
    }
    EXPECT_DOUBLE_EQ(d.mb.mb_vbalance[5], k.want_balance5);
    EXPECT_DOUBLE_EQ(d.mb.mb_vperforming_bal[5], k.category ? 700 : 700 * k.prn_frac);
  }
}

TEST(AfterCalculation, HandOverTellsWhatTheFlowsApplyTo) {
  struct Case {
    const char *what;
    int mode, terminate_per, skip_group;
    std::vector<int> want_applyto, want_remterm;
  } cases[] = {
      {"a whole run", 0, 0, 0, {1}, {12}},
      {"a deal reporting transactions that does not terminate", 2, 0, 0, {5}, {12}},
      {"a terminating deal hands over up to the termination", 2, 10, 0, {1, 4}, {12, 10}},
      {"without transactions a terminating deal hands over once", 0, 10, 0, {1}, {12}},
      {"a skipped group is not handed over", 2, 0, 1, {}, {}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    AfterDeal d;
    d.collect(k.mode);
    if (k.terminate_per)
      d.terminate_at(k.terminate_per);
    d.run.skip_group = k.skip_group;
    ASSERT_EQ(d.after(), 0) << d.msg();
    std::vector<int> applyto, remterm;
    for (const Seen &s : Recorder::seen) {
      EXPECT_EQ(s.pool_per, 0);
      applyto.push_back(s.applyto);
      remterm.push_back(s.remterm);
    }
    EXPECT_EQ(applyto, k.want_applyto);
    EXPECT_EQ(remterm, k.want_remterm);

    // Once the pool is in its groups, the termination period alone.
    Recorder::reset();
    ASSERT_EQ(d.trap([&] { cm_poolcf_termin_handover(d.c, &d.pool, &d.run); }), 0) << d.msg();
    if (k.terminate_per && k.mode == 2 && !k.skip_group) {
      ASSERT_EQ(Recorder::seen.size(), 1u);
      EXPECT_EQ(Recorder::seen[0].pool_per, 10);
      EXPECT_EQ(Recorder::seen[0].applyto, 4);
      EXPECT_DOUBLE_EQ(Recorder::seen[0].principal, 200) << "the sale alone";
      EXPECT_EQ(Recorder::seen[0].interest, 0);
    } else {
      EXPECT_TRUE(Recorder::seen.empty());
    }
  }
}

TEST(AfterCalculation, PrepaymentSymbolsKeepTheBalancePath) {
  for (int losses : {0, 1}) {
    AfterDeal d;
    d.c->cmo_has_prepay_symbol = 1;
    d.c->cmo_deal_with_losses = (char)losses;
    for (int i = 0; i <= 12; i++)
      d.mb.mb_vperforming_bal[i] = 7 * i;
    ASSERT_EQ(d.trap([&] { cm_poolcf_keep_prepay_symbol_bals(d.c, &d.pool, &d.run); }), 0) << d.msg();
    PI_INTERNAL *pi = (PI_INTERNAL *)d.pool.pi_internalp;
    ASSERT_NE(pi, nullptr);
    ASSERT_NE(pi->piinternal_utilp, nullptr);
    const double *v = pi->piinternal_utilp->piinternalu_psp->piinternalu_ps_vbalance;
    for (int i : {0, 5, 12})
      EXPECT_EQ(v[i], losses ? 7.0 * i : 1200 - 100.0 * i) << i;
  }
}

TEST(AfterCalculation, AccruedInterestReachesTheGroupsAndThePool) {
  AfterDeal d;
  d.collect();
  d.c->cmo_coll_has_accruedint_from_assets = 1;
  ASSERT_EQ(d.after(), 0) << d.msg();
  const PI_INTERNAL *pi = (const PI_INTERNAL *)d.pool.pi_internalp;
  ASSERT_NE(pi, nullptr);
  const double ai = pi->piinternal_utilp->piinternalu_accruedint;
  EXPECT_NE(ai, 1e-20) << "computed";
  EXPECT_DOUBLE_EQ(d.g->group_accruedint_from_assets, ai);
}

TEST(AfterCalculation, AccruedInterestOfSubsetGroupsByKind) {
  struct Case {
    const char *what;
    int pseudo;
    char belongs;
    double ptrate, netrate;
    double want;
  } cases[] = {
      {"a member", 0, 1, 0, 5, 1000},
      {"not a member", 0, 0, 0, 5, 0},
      {"WAC IO above the pass-through rate", 3, 1, 4, 5, 250},
      {"WAC IO at the pass-through rate", 3, 1, 4, 4, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    AfterDeal d;
    CMO__GROUP *sub = cm_setup_group(d.c, 2);
    sub->group_is_pseudo = (signed char)k.pseudo;
    XRS band{};
    band.xrs_pass_thru_rate = k.ptrate;
    XRS *bands[1] = {&band};
    if (k.pseudo) {
      sub->group_v_xrsp = bands;
      sub->group_n_xrs = 1;
    }
    d.c->cmo_n_subset_groups = 1;
    d.pool.pi_netcoupon = k.netrate;
    PI_INTERNAL *pi = cm_own_piinternal(d.c, &d.pool);
    PI_SUBSETG *t = mk<PI_SUBSETG>(d.c);
    t->pisubsetg_nsubsetgroups = 1;
    t->pisubsetg_vsubsetgroups = mk<short>(d.c, 2);
    t->pisubsetg_vsubsetgroups[1] = 2;
    t->pisubsetg_vsubsetgroup_belongs = mk<char>(d.c, 2);
    t->pisubsetg_vsubsetgroup_belongs[1] = k.belongs;
    pi->piinternal_subsetgp = t;
    ASSERT_EQ(d.trap([&] { cm_update_group_accruedint_from_assets(d.c, &d.pool, &d.mb, 1000); }), 0) << d.msg();
    EXPECT_EQ(d.g->group_accruedint_from_assets, 1000);
    EXPECT_DOUBLE_EQ(sub->group_accruedint_from_assets, k.want);
    sub->group_v_xrsp = nullptr;
    sub->group_n_xrs = 0;
  }
}

}  // namespace

namespace {

TEST(AfterCalculation, AccruedInterestOfAStripGroupByThePoolsFraction) {
  for (bool has_fractions : {true, false}) {
    AfterDeal d;
    XRS band{};
    band.xrs_xrsno = 1;
    XRS *bands[1] = {&band};
    d.g->group_v_xrsp = bands;
    d.g->group_n_xrs = 1;
    CMO__GROUP *strip = cm_setup_group(d.c, 2);
    strip->group_is_pseudo = 2;
    strip->group_v_xrsp = bands;
    strip->group_n_xrs = 1;
    double fracs[1] = {0.3};
    d.pool.pi_xrs_frac = has_fractions ? fracs : nullptr;
    d.c->cmo_n_subset_groups = 1;
    PI_INTERNAL *pi = cm_own_piinternal(d.c, &d.pool);
    PI_SUBSETG *t = mk<PI_SUBSETG>(d.c);
    t->pisubsetg_nsubsetgroups = 1;
    t->pisubsetg_vsubsetgroups = mk<short>(d.c, 2);
    t->pisubsetg_vsubsetgroups[1] = 2;
    t->pisubsetg_vsubsetgroup_belongs = mk<char>(d.c, 2);
    t->pisubsetg_vsubsetgroup_belongs[1] = 1;
    pi->piinternal_subsetgp = t;
    ASSERT_EQ(d.trap([&] { cm_update_group_accruedint_from_assets(d.c, &d.pool, &d.mb, 1000); }), 0) << d.msg();
    EXPECT_DOUBLE_EQ(strip->group_accruedint_from_assets, has_fractions ? 300 : 0);
    d.pool.pi_xrs_frac = nullptr;
    for (CMO__GROUP *g : {d.g, strip}) {
      g->group_v_xrsp = nullptr;
      g->group_n_xrs = 0;
    }
  }
}

}  // namespace

namespace {

// A pool without an internal record finds its subset groups for the
// addition and keeps no record afterwards.
TEST(AfterCalculation, AccruedInterestOfAPoolWithoutAnInternalRecord) {
  struct Case {
    const char *what;
    const char *selects;
    double want;
  } cases[] = {
      {"selected by the subset formula", "1", 1000},
      {"not selected", "0", 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    AfterDeal d;
    d.c->cmo_dont_allow_more_groups = 0;
    CMO__GROUP *sub = cm_setup_group(d.c, 2);
    sub->group_subset_toptkn = formula(k.selects);
    d.g->group_nsubsetgroups = 1;
    d.g->group_vsubsetgroups = mk<short>(d.c, 1);
    d.g->group_vsubsetgroups[0] = 2;
    d.c->cmo_n_subset_groups = 1;
    d.pool.pi_curbal = 100;
    ASSERT_EQ(d.trap([&] { cm_update_group_accruedint_from_assets(d.c, &d.pool, &d.mb, 1000); }), 0) << d.msg();
    EXPECT_EQ(d.g->group_accruedint_from_assets, 1000);
    EXPECT_DOUBLE_EQ(sub->group_accruedint_from_assets, k.want);
    EXPECT_EQ(d.pool.pi_internalp, nullptr);
  }
}

}  // namespace

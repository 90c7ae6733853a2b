// Tranche results after a run, one period of a period-by-period run, the
// caller's cash-flow callbacks and the trace settings of a deal tree.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../payment/pay1per_fixture.h"
#include "result_store_fixture.h"

namespace {

using dealtest::mk;
using storetest::StoreDeal;

std::string err(CMO *c) {
  return c->cmo_cmoerrp->cmoerr_errbuff;
}

constexpr int N = storetest::MAX_TRANCHES + 1;
constexpr double UNTOUCHED = -777.0;

struct Results {
  int lockouts[N], princ_remterms[N], int_remterms[N], remterms[N], princ_maturs[N], int_maturs[N];
  double curbals[N], accrued[N];
  double surplus = UNTOUCHED, coupon = UNTOUCHED;
  long first_date = -1, did_date = -1;
  Results() {
    for (int i = 0; i < N; i++) {
      lockouts[i] = princ_remterms[i] = int_remterms[i] = remterms[i] = princ_maturs[i] = int_maturs[i] = -7;
      curbals[i] = accrued[i] = UNTOUCHED;
    }
  }
};

int icf(StoreDeal &d, Results &r, int storagetype = -1, int mode_py = 0, bool want_coupon = true, int special = 0) {
  return deal_trap(d.c, [&] {
    cmo_icf_tranches(d.c, storagetype, mode_py, special, r.lockouts, r.princ_remterms, r.int_remterms, r.remterms,
                     r.princ_maturs, r.int_maturs, r.curbals, r.accrued, &r.surplus, want_coupon ? &r.coupon : nullptr,
                     &r.first_date, &r.did_date);
  });
}

/* A bond entitled from period 3 (settlement 20240310, 15 days into a 30/360 period). */
struct BondDeal : StoreDeal {
  PAYBLOCK *b;
  TRANCHE *t;
  BondDeal() {
    make_store();
    b = block(1);
    t = tranche(1, {b});
    t->t_ndays_accrue_int_1st = 15;
    t->t_lockout_princ = 4;
    t->t_remterm_princ = 120;
    t->t_remterm_int = 118;
    t->t_matur_princ = 20;
    t->t_matur_int = 22;
    put(1, 2, {{1, 3000.0}, {3, 750000.0}});
    put(1, 3, {{1, 1000.0}, {3, 740000.0}});
  }
};

TEST(TrancheResults, WithoutAStoreOnlyTheDatesComeOut) {
  StoreDeal d;
  TRANCHE *t = d.tranche(1, {d.block(1)});
  t->t_remterm_princ = 120;
  d.c->cmo_optredeem_1st_date = 20300125;
  d.c->cmo_optredeem_did_date = 20310125;
  d.c->cmo_unsched_pay_dd = 14;
  Results r;
  ASSERT_EQ(icf(d, r), 0) << err(d.c);
  EXPECT_EQ(r.first_date, 20300125);
  EXPECT_EQ(r.did_date, 20310125);
  EXPECT_EQ(d.c->cmo_unsched_pay_dd, 0);
  EXPECT_EQ(r.princ_remterms[1], -7);
  EXPECT_EQ(r.curbals[1], UNTOUCHED);
  EXPECT_EQ(r.coupon, UNTOUCHED);
}

TEST(TrancheResults, TermsBalanceAccruedAndCoupon) {
  BondDeal d;
  Results r;
  ASSERT_EQ(icf(d, r), 0) << err(d.c);
  EXPECT_EQ(r.lockouts[1], 4);
  EXPECT_EQ(r.princ_remterms[1], 120);
  EXPECT_EQ(r.int_remterms[1], 118);
  EXPECT_EQ(r.remterms[1], 120);
  EXPECT_EQ(r.princ_maturs[1], 20);
  EXPECT_EQ(r.int_maturs[1], 22);
  EXPECT_EQ(r.curbals[1], 750000.0) << "the balance at the settlement period";
  EXPECT_DOUBLE_EQ(r.accrued[1], 1000.0 * 15 / 30);
  // 30/360: a year of 360 days over the 30 days of the period, on the settlement
  // period's interest and balance.
  EXPECT_DOUBLE_EQ(r.coupon, 360.0 / 30 * 100.0 * 3000.0 / 750000.0);
  EXPECT_EQ(r.curbals[0], UNTOUCHED) << "other tranche numbers are left alone";
}

TEST(TrancheResults, CouponBaseAndInterest) {
  struct Case {
    const char *what;
    double begin_notional;
    char optimal;
    int pseudo;
    double expect;
  } cases[] = {
      {"notional base", 500000.0, 0, 0, 12.0 * 100 * 3000.0 / 500000.0},
      {"optimal interest", 0.0, 1, 0, 12.0 * 100 * 3300.0 / 750000.0},
      {"collateral optimal interest on its balance", 500000.0, 1, 4, 12.0 * 100 * 3100.0 / 750000.0},
  };
  for (const Case &k : cases) {
    BondDeal d;
    d.t->t_pseudo_type = k.pseudo;
    d.c->cmo_deal_need_optimal_int = k.optimal;
    d.put(1, 2, {{15, k.begin_notional}, {5, 3300.0}, {24, 3100.0}});
    Results r;
    ASSERT_EQ(icf(d, r), 0) << err(d.c);
    EXPECT_DOUBLE_EQ(r.coupon, k.expect) << k.what;
  }
}

TEST(TrancheResults, NoCouponWithoutBaseOrAccrualDays) {
  BondDeal d;
  d.put(1, 2, {{3, 0.0}});
  Results r;
  ASSERT_EQ(icf(d, r), 0) << err(d.c);
  EXPECT_EQ(r.coupon, 9999999.0);
  TRANCHE *none = d.tranche(2);
  d.put(2, 2, {{3, 1000.0}});
  Results r2;
  ASSERT_EQ(icf(d, r2, 2), 0) << err(d.c);
  EXPECT_EQ(r2.curbals[2], 1000.0);
  EXPECT_EQ(r2.accrued[2], 0.0) << "no blocks: no accrual";
  EXPECT_EQ(r2.coupon, 9999999.0);
  (void)none;
}

TEST(TrancheResults, BalanceIncreaseAtABlockReset) {
  struct Case {
    double reset_date;
    double expect;
  } cases[] = {{20240305, 750000.0 + 5000.0}, {20240310, 755000.0}, {20240315, 750000.0}, {0, 750000.0}};
  for (const Case &k : cases) {
    BondDeal d;
    d.put(1, 3, {{94, k.reset_date}, {95, 5000.0}});
    Results r;
    ASSERT_EQ(icf(d, r), 0) << err(d.c);
    EXPECT_EQ(r.curbals[1], k.expect) << (long)k.reset_date;
  }
}

TEST(TrancheResults, SettlementAfterMaturity) {
  BondDeal d;
  d.t->t_matur_princ = 1;
  d.t->t_matur_int = 1;
  Results r;
  ASSERT_EQ(icf(d, r), 0) << err(d.c);
  EXPECT_EQ(r.curbals[1], 0.0);
  EXPECT_EQ(r.accrued[1], 0.0);
  EXPECT_EQ(r.coupon, 9999999.0);
  EXPECT_EQ(r.remterms[1], 120) << "the terms still come out";
}

TEST(TrancheResults, WhereTheRunKeptTheTranches) {
  struct Case {
    signed char where;
    int util;
    int storagetype;
    bool expect_values;
    const char *expect_error;
  } cases[] = {
      {-1, 0, -1, true, nullptr},  {-2, 1, -1, true, nullptr}, {-2, 2, -1, false, nullptr},
      {-3, 0, -1, false, nullptr}, {-3, 0, 1, false, nullptr}, {5, 0, -1, false, "CMO_ICF_TRANCHES:  CMOPAY_TO_xxx?"},
  };
  for (const Case &k : cases) {
    BondDeal d;
    d.c->cmo_pay_tranches_where = k.where;
    d.c->cmo_pay_util_trancheno = k.util;
    Results r;
    const int code = icf(d, r, k.storagetype);
    if (k.expect_error) {
      EXPECT_EQ(code, CMO_JUMP_RUNTIME);
      EXPECT_EQ(err(d.c), k.expect_error);
      continue;
    }
    ASSERT_EQ(code, 0) << err(d.c);
    EXPECT_EQ(r.princ_remterms[1], 120) << (int)k.where;
    EXPECT_EQ(r.accrued[1] != UNTOUCHED, k.expect_values) << (int)k.where << " " << k.util;
  }
}

TEST(TrancheResults, StorageTypeSelectsOneTranche) {
  BondDeal d;
  TRANCHE *t2 = d.tranche(2, {d.b});
  t2->t_remterm_princ = 60;
  d.c->cmo_pay_tranches_where = -2;
  d.c->cmo_pay_util_trancheno = 2;
  Results r;
  ASSERT_EQ(icf(d, r, 2), 0) << err(d.c);
  EXPECT_EQ(r.princ_remterms[1], -7);
  EXPECT_EQ(r.princ_remterms[2], 60);
}

TEST(TrancheResults, PlainBondKeepsItsSettlementValues) {
  // Two blocks with different delays, a class without pseudo block, no update
  // being applied: the values are kept as they are.
  BondDeal d;
  PAYBLOCK *b2 = d.block(2);
  b2->pb_intdelay = 14;
  BLOCKPCT *bp = mk<BLOCKPCT>(d.c);
  bp->bpct_blockno = 2;
  d.t->t_binfop->bpct_next = bp;
  CLASS *cls = mk<CLASS>(d.c);
  cls->class_classno = 1;
  d.c->cmo_classes = cls;
  d.c->cmo_nclasses = 1;
  d.t->t_classno = 1;
  struct Case {
    const char *what;
    void (*setup)(BondDeal &, CLASS *);
    bool recomputed;
  } cases[] = {
      {"plain", [](BondDeal &, CLASS *) {}, false},
      {"update being applied", [](BondDeal &d, CLASS *) { d.c->cmo_cdu_active = 1; }, true},
      {"forward settlement", [](BondDeal &d, CLASS *) { d.c->cmo_real_bond_settle_date = 20240315; }, true},
      {"update warning", [](BondDeal &d, CLASS *) { d.c->cmo_cdu_warncode = 1; }, true},
      {"collateral deals", [](BondDeal &d, CLASS *) { d.c->cmo_coll_has_cmo = 1; }, true},
      {"class pseudo block", [](BondDeal &d, CLASS *c) { c->class_pseudo_blkp = d.b; }, true},
      {"taxable cash flows", [](BondDeal &d, CLASS *) { d.c->cmo_alterusep->altu_run_taxable_cf = 1; }, true},
  };
  for (const Case &k : cases) {
    k.setup(d, cls);
    Results r;
    ASSERT_EQ(icf(d, r), 0) << k.what << ": " << err(d.c);
    EXPECT_EQ(r.curbals[1] != UNTOUCHED, k.recomputed) << k.what;
    d.c->cmo_cdu_active = 0;
    d.c->cmo_real_bond_settle_date = 20240310;
    d.c->cmo_cdu_warncode = 0;
    d.c->cmo_coll_has_cmo = 0;
    cls->class_pseudo_blkp = nullptr;
    d.c->cmo_alterusep->altu_run_taxable_cf = 0;
  }
  d.t->t_classno = 3;
  Results r;
  EXPECT_EQ(icf(d, r), CMO_JUMP_RUNTIME);
  EXPECT_EQ(err(d.c), "Bad class# 3 ");
}

TEST(TrancheResults, ReducedToZeroAtTheStart) {
  BondDeal d;
  PB_ORIGBAL_REDUCED_TO *zero = mk<PB_ORIGBAL_REDUCED_TO>(d.c);
  d.b->pb_pbbr_list = zero;
  d.b->pb_latestcdu_pbbrp = zero;
  d.t->t_need_pbbr_scale = 1;
  Results r;
  ASSERT_EQ(icf(d, r), 0) << err(d.c);
  EXPECT_EQ(r.curbals[1], 0.0);
  EXPECT_EQ(r.accrued[1], 0.0);
}

/* Reductions of block 1's original balance: all of it from December 2023, half
   from February 2024, a quarter (the latest update's) from June 2024. */
void reductions(StoreDeal &d, PAYBLOCK *b, char after_pmt) {
  PB_ORIGBAL_REDUCED_TO **tail = &b->pb_pbbr_list;
  struct Step {
    long date;
    double bal, frac;
  } steps[] = {{20231201, 1000, 1.0}, {20240201, 500, 0.5}, {20240601, 250, 0.25}};
  for (const Step &s : steps) {
    *tail = mk<PB_ORIGBAL_REDUCED_TO>(d.c);
    (*tail)->pbbr_paydate = s.date;
    (*tail)->pbbr_effect_date = s.date + 14;
    (*tail)->pbbr_origbal = s.bal;
    (*tail)->pbbr_frac = s.frac;
    (*tail)->pbbr_after_pmt = after_pmt;
    b->pb_latestcdu_pbbrp = *tail;
    tail = &(*tail)->pbbr_next;
  }
}

TEST(TrancheResults, HistoricalBalanceOnItsOwnReductionBasis) {
  for (int special : {0, 8}) {
    BondDeal d;
    reductions(d, d.b, 0);
    d.t->t_need_pbbr_scale = 1;
    d.c->cmo_startper = 3;  // the settlement period 2 is history
    Results r;
    ASSERT_EQ(icf(d, r, -1, 0, true, special), 0) << err(d.c);
    // Stored on the latest basis (a quarter); period 2 stood on half.
    EXPECT_EQ(r.curbals[1], special ? 750000.0 * 2 : 750000.0) << special;
  }
}

TEST(ReductionBasis, RecordOfAHistoricalPeriod) {
  struct Case {
    const char *what;
    int per;
    char after_pmt;
    double flow, end;
    double released;  // -1: none
  } cases[] = {
      // period 2 (20240225) stands on half, period 1 on all; the latest update is a quarter
      // the released principal is taken on the rescaled balance
      {"reduction before the payment", 2, 0, 2.0, 2.0, 750.0 * 2.0 * (1000.0 / 500 - 1)},
      {"reduction after the payment", 2, 1, 4.0, 2.0, 750.0 * 2.0 * (1000.0 / 500 - 1)},
      {"no change in the period", 4, 0, 2.0, 2.0, -1},
      {"before any reduction", 0, 0, 4.0, 4.0, -1},
  };
  for (const Case &k : cases) {
    StoreDeal d;
    PAYBLOCK *b = d.block(1);
    reductions(d, b, k.after_pmt);
    TRANCHE *t = d.tranche(1, {b});
    t->t_need_pbbr_scale = 1;
    d.c->cmo_startper = 6;
    DSKIO_FIELDS rec{};
    double *v = rec.dskiofld_vector;
    v[0] = 10;
    v[1] = 20;
    v[2] = 30;
    v[3] = 750;
    v[11] = 40;
    v[22] = 50;  // a percentage: never scaled
    v[85] = 60;
    v[91] = 70;
    v[96] = -1e20;
    double released = -1;
    long when = -1;
    ASSERT_EQ(deal_trap(d.c, [&] { cm_read_tr_unscale_pbbr_frac(d.c, t, &rec, k.per, 0, &released, &when); }), 0)
        << err(d.c);
    EXPECT_DOUBLE_EQ(v[1], 20 * k.flow) << k.what;
    EXPECT_DOUBLE_EQ(v[2], 30 * k.flow) << k.what;
    EXPECT_DOUBLE_EQ(v[85], 60 * k.flow) << k.what;
    EXPECT_DOUBLE_EQ(v[3], 750 * k.end) << k.what;
    EXPECT_DOUBLE_EQ(v[11], 40 * k.end) << k.what;
    EXPECT_DOUBLE_EQ(v[91], 70 * k.end / k.flow) << k.what << ": not scaled with the flows";
    EXPECT_EQ(v[22], 50) << k.what;
    EXPECT_EQ(v[96], -1e20) << k.what;
    if (k.released < 0) {
      EXPECT_DOUBLE_EQ(v[0], 10 * k.flow) << k.what;
      EXPECT_EQ(released, -1) << k.what;
      EXPECT_EQ(when, -1) << k.what;
    } else {
      EXPECT_DOUBLE_EQ(released, k.released) << k.what;
      EXPECT_DOUBLE_EQ(v[0], 10 * k.flow + k.released) << k.what;
      EXPECT_EQ(when, 20240215) << k.what;
    }
  }
}

TEST(ReductionBasis, OnlyOrdinaryTranchesBeforeTheStart) {
  struct Case {
    const char *what;
    int pseudo;
    int per;
    bool expense;
  } cases[] = {{"at the start", 0, 6, false},
               {"collateral", 4, 2, false},
               {"variable bucket", 8, 2, false},
               {"expense", 0, 2, true}};
  for (const Case &k : cases) {
    StoreDeal d;
    PAYBLOCK *b = d.block(1);
    reductions(d, b, 0);
    TRANCHE *t = d.tranche(1, {b});
    t->t_pseudo_type = k.pseudo;
    EXPENSE exp{};
    if (k.expense)
      t->t_expp = &exp;
    d.c->cmo_startper = 6;
    DSKIO_FIELDS rec{};
    rec.dskiofld_vector[3] = 750;
    ASSERT_EQ(deal_trap(d.c, [&] { cm_read_tr_unscale_pbbr_frac(d.c, t, &rec, k.per, 0, nullptr, nullptr); }), 0);
    EXPECT_EQ(rec.dskiofld_vector[3], 750) << k.what;
    t->t_expp = nullptr;
  }
}

TEST(TrancheResults, PriceYieldModeFromTheStart) {
  BondDeal d;
  d.put(1, 0, {{3, 800000.0}});
  d.put(1, 1, {{1, 4000.0}});
  Results r;
  ASSERT_EQ(icf(d, r, -1, 128), 0) << err(d.c);
  EXPECT_EQ(r.curbals[1], 800000.0) << "the balance before the start";
  EXPECT_DOUBLE_EQ(r.accrued[1], 1000.0 * 15 / 30 + 4000.0 + 3000.0) << "with the interest paid since the start";
}

TEST(TrancheResults, PoolDealsAndGenericInstructions) {
  BondDeal d;
  d.c->cmo_is_mbspool = 6;
  d.c->cmo_pool_bdp = mk<BD>(d.c);
  d.c->cmo_pool_bdp->bd_accrued = 321.0;
  Results r;
  ASSERT_EQ(icf(d, r), 0) << err(d.c);
  EXPECT_EQ(r.accrued[1], 321.0);

  BondDeal g;
  g.c->cmo_generic_instr_string = (char *)"generic";
  g.b->pb_max_paymos = 3;
  g.t->t_pseudo_type = 14;
  g.t->t_py_accrued_int = 88.0;
  Results r2;
  ASSERT_EQ(icf(g, r2), 0) << err(g.c);
  EXPECT_EQ(r2.accrued[1], 88.0);
  g.c->cmo_generic_instr_string = nullptr;
}

TEST(TrancheResults, TermsGoBackIntoTheTranches) {
  StoreDeal d;
  TRANCHE *t1 = d.tranche(1), *t2 = d.tranche(2);
  int lock[3] = {0, 1, 2}, pr[3] = {0, 11, 12}, ir[3] = {0, 21, 22}, pm[3] = {0, 31, 32}, im[3] = {0, 41, 42};
  cmo_set_icf_tranches(d.c, lock, pr, ir, pm, im);
  EXPECT_EQ(t1->t_lockout_princ, 1);
  EXPECT_EQ(t2->t_remterm_princ, 12);
  EXPECT_EQ(t1->t_remterm_int, 21);
  EXPECT_EQ(t2->t_matur_princ, 32);
  EXPECT_EQ(t1->t_matur_int, 41);
}

/* ---- one period ---- */

TEST(OnePeriod, AMonthAlreadyPaidIsNotPaidAgain) {
  struct Case {
    int lastper;
    int expect;
  } cases[] = {{30, 0}, {5, 1}};
  for (const Case &k : cases) {
    StoreDeal d;
    d.c->cmo_curper = 6;
    d.c->cmo_init_start_uservect_per = 2;
    d.c->cmo_lastper = k.lastper;
    d.c->cmo_cur_paydate = 20240625;
    int v = -1;
    ASSERT_EQ(deal_trap(d.c, [&] { v = cmo_ipay_1_period(d.c, 3); }), 0) << err(d.c);
    EXPECT_EQ(v, k.expect);
    EXPECT_EQ(d.c->cmo_curper, 6) << "nothing paid, the clock stays";
    EXPECT_EQ(d.c->cmo_save_pmt_clock, 3);
  }
}

// A deal paid down as of its latest update file ends its period at once.
void paid_down_as_of_update(StoreDeal &d, CMO *c) {
  if (!d.store)
    d.make_store();
  c->cmo_latest_cdu_date = c->cmo_deal_paid_down_cdu_date = 20231201;
}

TEST(OnePeriod, TopDealAdvancesItsTreeClocks) {
  StoreDeal d;
  paid_down_as_of_update(d, d.c);
  CMO *reuse = make_child(d.c, "REUSE");
  CMO *behind = make_child(d.c, "BEHIND");
  CMO *ahead = make_child(d.c, "AHEAD");
  d.c->cmo_curper = 4;
  d.c->cmo_cur_paydate = 20240425;
  reuse->cmo_use_reremic_prev_cf_run_results = 1;
  reuse->cmo_did_ever_run_cf = 1;
  reuse->cmo_clock_period_months = 1;
  reuse->cmo_curper = 2;
  reuse->cmo_lastper = 8;
  behind->cmo_clock_period_months = 1;
  behind->cmo_curper = 3;
  behind->cmo_did_run_cf_curper = 4;
  behind->cmo_lastper = 10;
  ahead->cmo_curper = 6;
  ahead->cmo_did_run_cf_curper = 4;
  ahead->cmo_lastper = 10;
  ahead->cmo_skip_run_cf = 1;
  int v = -1;
  ASSERT_EQ(deal_trap(d.c, [&] { v = cmo_ipay_1_period(d.c, 4); }), 0) << err(d.c);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(d.c->cmo_curper, 5) << "the top deal's clock moves on also after its last period";
  EXPECT_EQ(d.c->cmo_cur_paydate, 20240525);
  EXPECT_EQ(reuse->cmo_did_run_cf_curper, 9999);
  EXPECT_EQ(reuse->cmo_skip_run_cf, 1);
  EXPECT_EQ(reuse->cmo_curper, 8) << "a reused child catches up to its last period";
  EXPECT_EQ(behind->cmo_curper, 5) << "a child runs up past the periods it already ran";
  EXPECT_EQ(ahead->cmo_curper, 6);
  EXPECT_EQ(ahead->cmo_skip_run_cf, 0);
}

TEST(OnePeriod, ReusingAChildThatNeverRanIsRefused) {
  StoreDeal d;
  CMO *kid = make_child(d.c, "NEVERRAN");
  kid->cmo_use_reremic_prev_cf_run_results = 1;
  d.c->cmo_curper = 4;
  EXPECT_EQ(deal_trap(d.c, [&] { cmo_ipay_1_period(d.c, 4); }), CMO_JUMP_RUNTIME);
  // The deal error adds where the run stood.
  EXPECT_EQ(err(d.c).rfind("Flag ocmo_use_reremic_prev_cf_run_results set incorrectly for deal NEVERRAN. Cashflows "
                           "should run at least once before setting this flag",
                           0),
            0u)
      << err(d.c);
  EXPECT_EQ(d.c->cmo_curper, 4);
}

TEST(OnePeriod, EndOfTheRunAndTheLatestUpdatesForecast) {
  struct Case {
    bool last;
    char forecast;
    int expect;
    bool paid;
  } cases[] = {{false, 0, 0, true}, {true, 0, 1, true}, {false, 1, 1, false}};
  for (const Case &k : cases) {
    pay1pertest::Pt100Run t;
    CMO *c = t.c;
    const int per = c->cmo_curper;
    if (k.last)
      c->cmo_lastper = per;
    c->cmo_running_forecast_latest_cdu = k.forecast;
    int v = -1;
    ASSERT_EQ(deal_trap(c, [&] { v = cmo_ipay_1_period(c, per - c->cmo_init_start_uservect_per); }), 0) << err(c);
    EXPECT_EQ(v, k.expect) << k.last << " " << (int)k.forecast;
    EXPECT_EQ(c->cmo_curper, per + 1);
    EXPECT_EQ(t.record(per).dskiofld_vector[2] > 3e6, k.paid) << "tranche A's cash flow of the period";
  }
}

TEST(OnePeriod, ChildDealMarksWhereItsPartPaidDown) {
  StoreDeal d;
  CMO *kid = make_child(d.c, "PART");
  paid_down_as_of_update(d, kid);
  kid->cmo_pay_tranches_where = -3;  // its results go to the fake store, the period's checks are skipped
  kid->cmo_curper = 12;
  kid->cmo_lastper = 12;
  kid->cmo_part_backing_parent_paid_down_per = 40;
  int v = -1;
  ASSERT_EQ(deal_trap(kid, [&] { v = cmo_ipay_1_period(kid, 12); }), 0) << err(kid);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(kid->cmo_part_backing_parent_paid_down_per, 12);
  EXPECT_EQ(kid->cmo_curper, 12) << "a child's clock moves with its parent's";
  kid->cmo_part_backing_parent_paid_down_per = 7;
  ASSERT_EQ(deal_trap(kid, [&] { cmo_ipay_1_period(kid, 12); }), 0);
  EXPECT_EQ(kid->cmo_part_backing_parent_paid_down_per, 7);
}

int pool_cb_calls, coll_cb_calls;
void pool_cb(OCMO *, MB *, int, POOL_INFO *, int) {
  pool_cb_calls++;
}
void coll_cb(OCMO *, MB *, int, POOL_INFO *, int) {
  coll_cb_calls++;
}

TEST(CashFlowCallbacks, PoolCallbackNeedsAccrualDaysInTheWholeTree) {
  StoreDeal d;
  CMO *kid = make_child(d.c, "KID");
  cmo_set_pool_coll_cf_fcn(d.o, d.c, nullptr, coll_cb);
  EXPECT_EQ(d.c->cmo_coll_cashflows_fcn, coll_cb);
  EXPECT_EQ(d.c->cmo_pool_cashflows_fcn, nullptr);
  EXPECT_EQ(d.c->cmo_deal_need_mb_vdays_accrued, 0);
  EXPECT_EQ(kid->cmo_deal_need_mb_vdays_accrued, 0);
  cmo_set_pool_coll_cf_fcn(d.o, kid, pool_cb, nullptr);
  EXPECT_EQ(kid->cmo_pool_cashflows_fcn, pool_cb);
  EXPECT_EQ(kid->cmo_coll_cashflows_fcn, nullptr);
  EXPECT_EQ(d.c->cmo_deal_need_mb_vdays_accrued, 1);
  EXPECT_EQ(kid->cmo_deal_need_mb_vdays_accrued, 1);
}

/* ---- trace settings ---- */

TEST(Trace, OptionsRideOnThePeriodNumbers) {
  struct Case {
    int from, to;
    bool intpay, clock_only, line_numbers, collat_vars, daughter, meta;
    int min_per, max_per;
  } cases[] = {
      {-100005, 1012, true, false, true, false, false, true, 5, 12},
      {111005, 20, false, false, true, true, true, false, 5, 20},
      {1003, -7, false, true, false, false, true, false, 3, 7},
      {2, 9, false, false, false, false, false, false, 2, 9},
  };
  for (const Case &k : cases) {
    StoreDeal d;
    DBG_INFO *dbg = d.c->cmo_dbginfop;
    dbg->dbg_no_pause = 1;
    dbg->dbg_temp_off = 1;
    dbg->dbg_stop_each_per = 1;
    ASSERT_EQ(deal_trap(d.c, [&] { cmo_talk_a_lot(d.c, k.from, k.to, 20240101, 20251231); }), 0) << err(d.c);
    EXPECT_EQ(dbg->dbg_intpay, k.intpay) << k.from;
    EXPECT_EQ(dbg->dbg_clock_only, k.clock_only) << k.from;
    EXPECT_EQ(dbg->dbg_show_line_numbers, k.line_numbers) << k.from;
    EXPECT_EQ(dbg->dbg_define_collat_vars, k.collat_vars) << k.from;
    EXPECT_EQ(dbg->dbg_daughter_deal_cfs, k.daughter) << k.from;
    EXPECT_EQ(dbg->dbg_show_meta, k.meta) << k.from;
    EXPECT_EQ(dbg->dbg_min_trper, k.min_per) << k.from;
    EXPECT_EQ(dbg->dbg_max_trper, k.max_per) << k.from;
    EXPECT_EQ(dbg->dbg_min_curdate, 20240101);
    EXPECT_EQ(dbg->dbg_max_curdate, 20251231);
    EXPECT_EQ(dbg->dbg_on, 1);
    EXPECT_EQ(dbg->dbg_no_pause, 0);
    EXPECT_EQ(dbg->dbg_temp_off, 0);
    EXPECT_EQ(dbg->dbg_stop_each_per, 0);
    EXPECT_EQ(dbg->dbg_max_blockno, 999);
    EXPECT_EQ(dbg->dbg_max_schedno, -1);
  }
}

void dbg_io(OCMO *, int, char *) {}

TEST(Trace, SettingsReachEveryDealOfTheTree) {
  StoreDeal d;
  CMO *kid = make_child(d.c, "KID");
  CMO *grandkid = make_child(kid, "GRANDKID");
  add_reference(d.c, grandkid);  // also held directly by the top deal
  d.c->cmo_dbg_io_fcn = dbg_io;
  d.c->cmo_dbginfop->dbg_prepend_dealname = 1;
  ASSERT_EQ(deal_trap(d.c, [&] { cmo_talk_a_lot(d.c, -1004, 1008, 20240101, 20241231); }), 0) << err(d.c);
  for (CMO *x : {kid, grandkid}) {
    const DBG_INFO *g = x->cmo_dbginfop;
    EXPECT_EQ(g->dbg_on, 1) << x->cmo_dealname;
    EXPECT_EQ(g->dbg_intpay, 1);
    EXPECT_EQ(g->dbg_daughter_deal_cfs, 1);
    EXPECT_EQ(g->dbg_show_meta, 1);
    EXPECT_EQ(g->dbg_min_trper, 4);
    EXPECT_EQ(g->dbg_max_trper, 8);
    EXPECT_EQ(g->dbg_max_curdate, 20241231);
    EXPECT_EQ(g->dbg_max_blockno, 999);
    EXPECT_EQ(g->dbg_max_schedno, -1);
    EXPECT_EQ(g->dbg_prepend_dealname, 1);
    EXPECT_EQ(x->cmo_dbg_io_fcn, dbg_io);
  }
  EXPECT_EQ(d.c->cmo_cmoenvp->cmoenv_traverse_recursion_level, 0) << "the walk gives its slot back";

  // Without propagation the children keep what they had.
  kid->cmo_dbginfop->dbg_min_trper = 0;
  ASSERT_EQ(deal_trap(d.c, [&] { cmo_talk_a_lot(d.c, 6, 9, 20240101, -20241231); }), 0) << err(d.c);
  EXPECT_EQ(d.c->cmo_dbginfop->dbg_max_curdate, 20241231);
  EXPECT_EQ(kid->cmo_dbginfop->dbg_min_trper, 0);

  // Skipping the switch copies everything but it.
  kid->cmo_dbginfop->dbg_on = 0;
  d.c->cmo_dbginfop->dbg_min_trper = 17;
  ASSERT_EQ(deal_trap(d.c, [&] { cmo_propagate_talk_a_lot(d.c, 1); }), 0) << err(d.c);
  EXPECT_EQ(kid->cmo_dbginfop->dbg_on, 0);
  EXPECT_EQ(kid->cmo_dbginfop->dbg_min_trper, 17);
  EXPECT_EQ(grandkid->cmo_dbginfop->dbg_min_trper, 17);
}

TEST(Trace, DealWithoutTraceRecord) {
  StoreDeal d;
  CMO *kid = make_child(d.c, "KID");
  DBG_INFO *saved = kid->cmo_dbginfop;
  kid->cmo_dbginfop = nullptr;
  EXPECT_EQ(deal_trap(d.c, [&] { cmo_talk_a_lot(d.c, 1, 2, 0, 0); }), CMO_JUMP_RUNTIME);
  EXPECT_EQ(err(d.c), "Internal error CMO_TALK_A_LOT: Null cmo_dbginfop");
  EXPECT_EQ(d.c->cmo_cmoenvp->cmoenv_traverse_recursion_level, 0) << "the slot goes back on an error too";
  kid->cmo_dbginfop = saved;
  DBG_INFO *top = d.c->cmo_dbginfop;
  d.c->cmo_dbginfop = nullptr;
  EXPECT_EQ(deal_trap(d.c, [&] { cmo_talk_a_lot(d.c, 1, 2, 0, 0); }), CMO_JUMP_RUNTIME);
  EXPECT_EQ(err(d.c), "Internal error CMO_TALK_A_LOT: Null cmo_dbginfop");
  d.c->cmo_dbginfop = top;
}

/* ---- deal-tree walk ---- */

void count_visit(CMO *dealp, void *userp) {
  (*(std::map<std::string, int> *)userp)[dealp->cmo_dealname]++;
}

const char walker_a = 0, walker_b = 0;

TEST(DealTreeWalk, EachDealOnceAndAgainInTheNextWalk) {
  StoreDeal d;
  CMO *kid = make_child(d.c, "KID");
  CMO *grandkid = make_child(kid, "GRANDKID");
  add_reference(d.c, grandkid);
  add_reference(kid, grandkid);  // twice below the same parent
  std::map<std::string, int> visits;
  for (int walk = 1; walk <= 2; walk++) {
    ASSERT_EQ(deal_trap(d.c, [&] { cm_traverse_dealtree(d.c, &walker_a, 1, count_visit, &visits); }), 0) << err(d.c);
    EXPECT_EQ(visits, (std::map<std::string, int>{{"DEAL1", walk}, {"KID", walk}, {"GRANDKID", walk}}));
    EXPECT_EQ(d.c->cmo_cmoenvp->cmoenv_traverse_recursion_level, 0);
    EXPECT_EQ(d.c->cmo_cmoenvp->cmoenv_run_traverse_recursion_ptr[0], nullptr);
  }
  // A walk from a child covers only what lies below it.
  visits.clear();
  ASSERT_EQ(deal_trap(d.c, [&] { cm_traverse_dealtree(kid, &walker_a, 1, count_visit, &visits); }), 0) << err(d.c);
  EXPECT_EQ(visits, (std::map<std::string, int>{{"KID", 1}, {"GRANDKID", 1}}));
}

// From the top deal's visit a walk of the owner given starts at the child;
// every deal visited records the level and traversal number it saw.
struct InnerWalk {
  const void *inner_owner;
  CMO *kid;
  std::vector<std::pair<std::string, int>> seen;  // deal, level in use
};

void inner_visit(CMO *dealp, void *userp) {
  auto *w = (InnerWalk *)userp;
  const CMOENV *e = dealp->cmo_cmoenvp;
  w->seen.emplace_back(dealp->cmo_dealname, e->cmoenv_traverse_recursion_level);
  if (!dealp->cmo_where_is_mommy)
    cm_traverse_dealtree(w->kid, w->inner_owner, 1, inner_visit, userp);
}

TEST(DealTreeWalk, AWalkInsideItsOwnWalkVisitsAnotherOwnerNests) {
  struct Case {
    const char *name;
    const void *inner_owner;
    std::vector<std::pair<std::string, int>> seen;
    int outer_num_step, inner_num_step;
  } cases[] = {
      // The child is visited from the top deal's visit and not again below it.
      {"same walker: a visit on its own level", &walker_a, {{"DEAL1", 1}, {"KID", 1}}, 1, 0},
      // The nested walk has its own level and number: the child is seen in both.
      {"other walker: the next level", &walker_b, {{"DEAL1", 1}, {"KID", 2}, {"KID", 1}}, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StoreDeal d;
    CMO *kid = make_child(d.c, "KID");
    const CMOENV *e = d.c->cmo_cmoenvp;
    const int num0 = e->cmoenv_traverse_num[0], num1 = e->cmoenv_traverse_num[1];
    InnerWalk w{c.inner_owner, kid, {}};
    ASSERT_EQ(deal_trap(d.c, [&] { cm_traverse_dealtree(d.c, &walker_a, 1, inner_visit, &w); }), 0) << err(d.c);
    EXPECT_EQ(w.seen, c.seen);
    EXPECT_EQ(e->cmoenv_traverse_num[0], num0 + c.outer_num_step);
    EXPECT_EQ(e->cmoenv_traverse_num[1], num1 + c.inner_num_step);
    EXPECT_EQ(e->cmoenv_traverse_recursion_level, 0);
    EXPECT_EQ(e->cmoenv_run_traverse_recursion_ptr[0], nullptr);
    EXPECT_EQ(e->cmoenv_run_traverse_recursion_ptr[1], nullptr);
  }
}

// Every visit of the top deal opens a walk of a new walker inside the last one.
struct Nest {
  char owners[CMOENV_N_TRAVERSE_SLOTS + 2];
  int depth;
  int fail_at;  // the depth whose visit raises an error, or -1
};

void nest_visit(CMO *dealp, void *userp) {
  auto *n = (Nest *)userp;
  if (dealp->cmo_where_is_mommy)
    return;
  if (n->depth == n->fail_at)
    cm_errdie(dealp, 0, nullptr, "walk failed", "", "");
  ++n->depth;
  cm_traverse_dealtree(dealp, &n->owners[n->depth], 1, nest_visit, userp);
}

TEST(DealTreeWalk, NestedWalksStopAtTheSlotsAndGiveEveryLevelBack) {
  struct Case {
    const char *name;
    int fail_at;
    const char *msg;
    int depth;
  } cases[] = {
      {"the eleventh nested walk", -1, "Max level of nested TRAVERSE_RECURSION calls exceeded",
       CMOENV_N_TRAVERSE_SLOTS},
      {"an error three walks down", 3, "walk failed", 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StoreDeal d;
    make_child(d.c, "KID");
    Nest n{{}, 0, c.fail_at};
    EXPECT_EQ(deal_trap(d.c, [&] { cm_traverse_dealtree(d.c, &n.owners[0], 1, nest_visit, &n); }), CMO_JUMP_RUNTIME);
    EXPECT_EQ(err(d.c), c.msg);
    EXPECT_EQ(n.depth, c.depth);
    const CMOENV *e = d.c->cmo_cmoenvp;
    EXPECT_EQ(e->cmoenv_traverse_recursion_level, 0) << "every level is given back on the way out";
    for (int k = 0; k < CMOENV_N_TRAVERSE_SLOTS; k++)
      EXPECT_EQ(e->cmoenv_run_traverse_recursion_ptr[k], nullptr) << k;
    // The slots serve the next walk.
    std::map<std::string, int> visits;
    ASSERT_EQ(deal_trap(d.c, [&] { cm_traverse_dealtree(d.c, &walker_a, 1, count_visit, &visits); }), 0) << err(d.c);
    EXPECT_EQ(visits.size(), 2u);
  }
}

}  // namespace

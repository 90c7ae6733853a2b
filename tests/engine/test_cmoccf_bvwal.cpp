// Bond values of pools: the group's bond-value record, the cap, the
// coupon-to-coupon limit, the present value of the scheduled flows at zero
// prepayment per unit of scheduled balance; and weighted average lives of
// scheduled flows.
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

// The present value of n level payments of 1 at periodic rate r.
double annuity(int n, double r) {
  return r == 0 ? n : (1 - std::pow(1 + r, -n)) / r;
}

// A 12-month pool of group 1 at 6 % net without servicing, with its pool MB,
// and group 1's main bond-value record.
struct BvDeal : Deal {
  POOL_INFO pool{};
  MB pool_mb{};
  MBWORK pool_w{};
  BVINFO *bv = nullptr;
  CMO__GROUP *g = nullptr;
  BvDeal() {
    c->cmo_max_cf_vectsize = 40;
    c->cmo_startper = 1;
    c->cmo_max_payrulemos = 1;
    c->cmo_deal_clock_info.dci_payrulemos = 1;
    c->cmo_deal_clock_info.dci_bond_firstpay_period = 1;
    c->cmo_bond_firstpay_period = 1;
    c->cmo_bv_ndays_reinvest = -1;
    cm_setup_group(c, 0);
    g = cm_setup_group(c, 1);
    pool.pi_groupno = 1;
    pool.pi_pctprincipal = pool.pi_pctinterest = 100;
    pool.pi_netcoupon = 6;
    pool.pi_remterm = pool.pi_bvremterm = 12;
    pool.pi_agency = 0;
    snprintf(pool.pi_pnum, sizeof pool.pi_pnum, "P1");
    cmbs__init(&pool_mb);
    pool_mb.mb_ncoups = 12;
    pool_mb.mb_netrate = 6;
    pool_mb.mb_freq = 12;
    pool_mb.mb_curfactor = 1;
    pool_mb.mb_workp = &pool_w;
    c->cmo_pool_mbp = &pool_mb;
    bv = cm_get_group_bvip(c, g, 0, 1);
    bv->bvi_pvn_discfreq = 12;
    bv->bvi_pvn_boolt = -1;
    bv->bvi_pvn_netrate = bv->bvi_pvn_servrate = bv->bvi_pvn_grossrate = -1;
    bv->bvi_pvn_remterm = -1;
  }
  ~BvDeal() {
    c->cmo_pool_mbp = nullptr;
    if (pool.pi_bv_factors)
      orvelsys_free(pool.pi_bv_factors, 0, &c->cmo_orvelsys, nullptr);
    if (pool.pi_internalp)
      cmopiinternal_free(c, &pool, (PI_INTERNAL **)&pool.pi_internalp);
    if (CMO_PISERV_INFO *s = pool.pi_servp) {
      orvelsys_free(s->cmpiserv_sched_wals, 0, &c->cmo_orvelsys, nullptr);
      orvelsys_free(s, 0, &c->cmo_orvelsys, nullptr);
    }
  }
  std::string msg() const { return top.msg(); }
  int factors(int start_per = 0) {
    return deal_trap(c, [&] { cmo_calc_bv_factors(c, &pool, start_per); });
  }
};

TEST(BondValue, GroupRecordIsTheGroupsOwnElseAParentsFirst) {
  Deal d;
  CMO__GROUP *g0 = cm_setup_group(d.c, 0);
  CMO__GROUP *g1 = cm_setup_group(d.c, 1);
  CMO__GROUP *g2 = cm_setup_group(d.c, 2);
  short ups[2] = {1, 0};
  g2->group_v_ups = ups;
  g2->group_n_ups = 2;
  BVINFO *main0 = cm_get_group_bvip(d.c, g0, 0, 1);
  BVINFO *addl1 = cm_get_group_bvip(d.c, g1, 1, 1);
  struct Case {
    const char *what;
    CMO__GROUP *g;
    int addl;
    BVINFO *want;
  } cases[] = {
      {"the main record of the second parent", g2, 0, main0},
      {"the additional record of the first parent", g2, 1, addl1},
      {"no group has it", g2, 2, nullptr},
      {"a group's own", g1, 1, addl1},
  };
  for (const Case &k : cases)
    EXPECT_EQ(cm_get_group_bvip(d.c, k.g, k.addl, 0), k.want) << k.what;
  BVINFO *mine = cm_get_group_bvip(d.c, g2, 0, 1);
  ASSERT_NE(mine, nullptr);
  EXPECT_NE(mine, main0);
  EXPECT_EQ(mine->bvi_addl_no, 0);
  EXPECT_EQ(cm_get_group_bvip(d.c, g2, 0, 0), mine) << "found as its own now";
  g2->group_v_ups = nullptr;
  g2->group_n_ups = 0;
}

TEST(BondValue, TheSingleFactor) {
  struct Case {
    const char *what;
    double reinv, pool_cap, explicit_cap;
    int cap_method, ctoc;
    double basis;
    bool want_vector;
    double want;
  } cases[] = {
      {"no reinvestment and no method: par", 0, 0, 0, 0, 0, 0, false, 1},
      {"reinvestment: uncapped, with a coupon vector", 3.6, 0, 0, 1, 0, 0, true, 9999},
      {"an explicit cap", 3.6, 0, 0.97, 1, 0, 0, false, 0.97},
      {"the pool's own cap wins", 3.6, 0.95, 0.97, 1, 0, 0, false, 0.95},
      {"coupon-to-coupon: net rate over the basis", 0, 0, 0, 0, 1, 8, false, 0.75},
      {"coupon-to-coupon under a lower cap", 0, 0, 0.7, 1, 1, 8, false, 0.7},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    BvDeal d;
    d.c->cmo_bv_reinv[0] = d.c->cmo_bv_reinv[1] = d.c->cmo_bv_reinv[2] = k.reinv;
    d.pool.pi_bv_cap = k.pool_cap;
    d.bv->bvi_bvcap_val = k.explicit_cap;
    d.bv->bvi_bvcap = k.cap_method;
    d.bv->bvi_ctoc = k.ctoc;
    d.bv->bvi_ctoc_basis = k.basis;
    d.bv->bvi_pvn_discrate = 6;
    ASSERT_EQ(d.factors(), 0) << d.msg();
    EXPECT_DOUBLE_EQ(d.pool.pi_bv_factor, k.want);
    ASSERT_EQ(d.pool.pi_bv_factors != nullptr, k.want_vector);
    if (!k.want_vector)
      continue;
    for (int t : {0, 5, 12}) {
      const double nd = ndays_reinv_this_per(d.c, t, &d.pool, 1);
      const double want = (1 + 6.0 / 1200) * (1 + nd * k.reinv / 360) / (1 + 6.0 / 1200);
      EXPECT_DOUBLE_EQ(d.pool.pi_bv_factors[t], want) << t;
    }
    EXPECT_EQ(d.pool.pi_bv_factors[13], 0) << "past the pool's term";
  }
}

TEST(BondValue, CouponToCouponWithoutABasisStops) {
  BvDeal d;
  d.bv->bvi_ctoc = 1;
  EXPECT_NE(d.factors(), 0);
  EXPECT_THAT(d.msg(), HasSubstr("CMOCCF: coup-to-coup basis?"));
}

TEST(BondValue, PresentValueAtZeroPrepaymentPerUnitOfBalance) {
  struct Case {
    const char *what;
    int freq;
    double discrate;
  } cases[] = {
      {"at the coupon: par", 12, 6},
      {"monthly above the coupon", 12, 8},
      {"quarterly", 4, 8},
      {"semi-annually below the coupon", 2, 4},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    BvDeal d;
    d.bv->bvi_pvn = 1;
    d.bv->bvi_pvn_discfreq = k.freq;
    d.bv->bvi_pvn_discrate = k.discrate;
    ASSERT_EQ(d.factors(), 0) << d.msg();
    EXPECT_EQ(d.pool.pi_bv_factor, 9999);
    ASSERT_NE(d.pool.pi_bv_factors, nullptr);
    const int m = 12 / k.freq;
    const double step = 1 / (1 + k.discrate / (k.freq * 100.0));
    for (int p = 0; p < 12; p++) {
      // Each step's payments are summed and discounted together; the
      // balance is the payments' value at the coupon.
      const int q0 = p / m * m;
      double pv = 0, f = 1;
      for (int q = q0; q < 12; q += m) {
        f *= step;
        pv += m * f;
      }
      const double want = pv / annuity(12 - q0, 0.005);
      EXPECT_NEAR(d.pool.pi_bv_factors[p], want, 1e-9) << "period " << p;
    }
  }
}

TEST(BondValue, FactorsOnlyFallUnlessAStartPeriodIsGiven) {
  BvDeal d;
  d.bv->bvi_pvn = 1;
  d.bv->bvi_pvn_discrate = 8;
  ASSERT_EQ(d.factors(), 0) << d.msg();
  const double at8 = d.pool.pi_bv_factors[3];
  EXPECT_LT(at8, 1);
  d.bv->bvi_pvn_discrate = 6;
  ASSERT_EQ(d.factors(), 0) << d.msg();
  EXPECT_DOUBLE_EQ(d.pool.pi_bv_factors[3], at8) << "a higher value does not replace a factor";
  ASSERT_EQ(d.factors(4), 0) << d.msg();
  EXPECT_DOUBLE_EQ(d.pool.pi_bv_factors[3], at8) << "before the start period";
  EXPECT_NEAR(d.pool.pi_bv_factors[4], 1, 1e-9) << "from the start period on";
}

TEST(BondValue, WhoTakesPartInThePresentValue) {
  struct Case {
    const char *what;
    double pct_principal;
    int test;
    double test_rate, netrate;
    bool want_vector;
  } cases[] = {
      {"no principal share: the single factor only", 0, -1, 0, 6, false},
      {"GT 5 and a net rate of 5", 100, 2, 5, 5, false},
      {"GT 5 and a net rate of 6", 100, 2, 5, 6, true},
      {"LE 5 and a net rate of 5", 100, 1, 5, 5, true},
      {"EQ tests every pool", 100, 4, 5, 6, true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    BvDeal d;
    d.bv->bvi_pvn = 1;
    d.bv->bvi_pvn_discrate = 6;
    d.bv->bvi_pvn_boolt = k.test;
    d.bv->bvi_pvn_testrate = k.test_rate;
    d.pool.pi_pctprincipal = k.pct_principal;
    d.pool_mb.mb_netrate = k.netrate;
    ASSERT_EQ(d.factors(), 0) << d.msg();
    EXPECT_EQ(d.pool.pi_bv_factor, 9999);
    EXPECT_EQ(d.pool.pi_bv_factors != nullptr, k.want_vector);
  }
}

TEST(BondValue, NoScheduledBalanceNoValue) {
  BvDeal d;
  d.bv->bvi_pvn = 1;
  d.bv->bvi_pvn_discrate = 6;
  // The pool pays off in 6 months of a 12-month projection.
  d.pool.pi_remterm = d.pool.pi_bvremterm = 6;
  d.pool_mb.mb_ncoups = 6;
  d.bv->bvi_pvn_remterm = 12;
  ASSERT_EQ(d.factors(), 0) << d.msg();
  for (int p = 0; p < 6; p++)
    EXPECT_NEAR(d.pool.pi_bv_factors[p], 1, 1e-9) << p;
  for (int p = 6; p < 12; p++)
    EXPECT_EQ(d.pool.pi_bv_factors[p], 0) << p;
}

TEST(BondValue, BadTermsStopTheRun) {
  struct Case {
    const char *what;
    int freq;
    double curpmt;
    const char *msg;
  } cases[] = {
      {"a payment below the month's interest", 12, 4,
       "CMO_0PSA_BONDVAL: for pool P1 unable to calc remterm from pi_curpmt = 4.000000"},
      {"5 discount periods a year", 5, 0, "discount frequency 5 is not DAILY nor a divisor of 12"},
      {"13 discount periods a year", 13, 0, "discount frequency 13 is not DAILY nor a divisor of 12"},
      {"no discount period", 0, 0, "discount frequency 0 is not DAILY nor a divisor of 12"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    BvDeal d;
    d.bv->bvi_pvn = 1;
    d.bv->bvi_pvn_discrate = 6;
    d.bv->bvi_pvn_discfreq = k.freq;
    d.pool.pi_curbal = 1000;
    d.pool.pi_curpmt = k.curpmt;
    EXPECT_NE(d.factors(), 0);
    EXPECT_THAT(d.msg(), HasSubstr(k.msg));
    EXPECT_EQ(d.c->cmo_not_accum_define_collat_vars, 0) << "restored";
  }
}

TEST(BondValue, NoFactorVectorIsAnError) {
  BvDeal d;
  EXPECT_NE(deal_trap(d.c, [&] { cmo_0psa_bondval(d.c, &d.pool, d.bv, nullptr, 0); }), 0);
  EXPECT_THAT(d.msg(), HasSubstr("NULL Bondvals vector for 0prepay"));
}

/* ---- weighted average lives ---- */

// A 1200-unit loan of 12 months at 0 %: 100 principal a month.
struct WalLoan {
  MB mb{};
  MBWORK w{};
  std::vector<std::vector<double>> store;
  WalLoan() {
    cmbs__init(&mb);
    mb.mb_ncoups = 12;
    mb.mb_curbalance = 1200;
    mb.mb_origbalance = 1200;
    mb.mb_netrate = mb.mb_servrate = 0;
    mb.mb_freq = 12;
    mb.mb_delaydays = 0;
    mb.mb_alloc_ncoups = 30;
    for (double **v = &mb.mb_vnetrates; v <= &mb.mb_vtermin_proceeds; v++) {
      store.emplace_back(51, 0.0);
      *v = store.back().data();
    }
    mb.mb_workp = &w;
    mb.mb_recalcflows = 1;
  }
};

TEST(WeightedAverageLife, ScheduledFlowsFromAPeriod) {
  struct Case {
    const char *what;
    int delaydays, inst_type, init_per;
    double want_months;
  } cases[] = {
      {"from the start", 0, 0, 0, 6.5},
      {"from period 6", 0, 0, 6, 3.5},
      {"an instrument counts from 0", 0, 1, 0, 5.5},
      {"30 days of delay", 30, 0, 0, 7.5},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    WalLoan l;
    l.mb.mb_delaydays = (int16_t)k.delaydays;
    const double wal = cmbs_wal_for_per(&l.mb, 0, k.inst_type, k.init_per);
    ASSERT_NEAR(l.mb.mb_vprincipal[5], 100, 1e-9) << "level principal";
    EXPECT_NEAR(wal, k.want_months / 12, 1e-12);
    if (k.inst_type) {
      EXPECT_NEAR(l.mb.mb_wal_princ, k.want_months / 12, 1e-12);
    }
  }
}

TEST(WeightedAverageLife, RepaidInPeriodOne) {
  for (int inst : {0, 1}) {
    WalLoan l;
    l.mb.mb_ncoups = 1;
    const double wal = cmbs_wal_for_per(&l.mb, 0, inst, 0);
    EXPECT_DOUBLE_EQ(wal, inst ? 0 : 1.0 / 12) << inst;
    EXPECT_EQ(l.mb.mb_wal_princ, 0);
  }
}

}  // namespace

namespace {

TEST(BondValue, PrincipalLagOfFHLMCPoolsLeavesTheLastYearAlone) {
  BvDeal d;
  d.c->cmo_bvo_princlag = 1;
  d.pool.pi_agency = 2;
  d.bv->bvi_pvn = 1;
  d.bv->bvi_pvn_discrate = 6;
  ASSERT_EQ(d.factors(), 0) << d.msg();
  ASSERT_NE(d.pool.pi_bv_factors, nullptr);
  // Steps end at 24, twelve months after the pool's last payment.
  for (int p = 12; p < 24; p++)
    EXPECT_EQ(d.pool.pi_bv_factors[p], 9999) << p;
  for (int p = 1; p < 12; p++) {
    EXPECT_GT(d.pool.pi_bv_factors[p], 0) << p;
    EXPECT_LT(d.pool.pi_bv_factors[p], 9999) << p;
  }
}

TEST(BondValue, DailyDiscountingByTheDaysOfEachMonth) {
  BvDeal d;
  d.c->cmo_curper_anchor_date = 20240125;
  d.bv->bvi_pvn = 1;
  d.bv->bvi_pvn_discfreq = 366;
  d.bv->bvi_pvn_discrate = 7.3;
  ASSERT_EQ(d.factors(), 0) << d.msg();
  ASSERT_NE(d.pool.pi_bv_factors, nullptr);
  // Step p pays period p + 1, discounted over the days of the month of
  // its pay date: January 2024 onwards.
  const int days_2024[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int p = 0; p < 12; p++) {
    double pv = 0, f = 1;
    for (int k = p; k < 12; k++) {
      f *= std::pow(1 + 7.3 / 36600, -days_2024[k]);
      pv += f;
    }
    EXPECT_NEAR(d.pool.pi_bv_factors[p], pv / annuity(12 - p, 0.005), 1e-9) << p;
  }
}

}  // namespace

namespace {

TEST(BondValue, ATermThatHasRunOutProjectsNothing) {
  for (int lag : {0, 1}) {
    BvDeal d;
    d.c->cmo_bvo_princlag = (char)lag;
    d.pool.pi_agency = 2;
    d.bv->bvi_pvn = 1;
    d.bv->bvi_pvn_discrate = 6;
    // A projection term of 1 seen from collateral period 20.
    d.bv->bvi_pvn_remterm = 1;
    d.c->cmo_collatper = 20;
    ASSERT_EQ(d.factors(), 0) << d.msg();
    ASSERT_NE(d.pool.pi_bv_factors, nullptr);
    for (int p = 0; p < 12; p++)
      EXPECT_EQ(d.pool.pi_bv_factors[p], 9999) << "lag " << lag << " period " << p;
  }
}

}  // namespace

namespace {

TEST(BondValue, AmortisationOfANotionalBondAgainstThePoolsSchedule) {
  struct Case {
    const char *what;
    double bond_rate, init_factor;
  } cases[] = {
      {"a bond like the pool", 6, 1},
      {"a bond at 0 %", 0, 1},
      {"a bond of half the balance", 6, 0.5},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    BvDeal d;
    d.pool.pi_origterm = 12;
    d.pool.pi_origbal = d.pool.pi_curbal = 1000;
    d.pool.pi_factors[0] = 1;
    d.pool.pi_init_bv_factor = k.init_factor;
    d.bv->bvi_amrt = 1;
    d.bv->bvi_amrt_rate = k.bond_rate;
    d.bv->bvi_amrt_freq = 12;
    ASSERT_EQ(d.factors(), 0) << d.msg();
    EXPECT_EQ(d.pool.pi_bv_factor, 9999);
    ASSERT_NE(d.pool.pi_bv_factors, nullptr);
    for (int t = 0; t < 12; t++) {
      const double sched = annuity(12 - t, 0.005) / annuity(12, 0.005);
      const double bond = k.init_factor * annuity(12 - t, k.bond_rate / 1200) / annuity(12, k.bond_rate / 1200);
      EXPECT_NEAR(d.pool.pi_bv_factors[t], bond / sched, 1e-9) << t;
    }
    EXPECT_EQ(d.pool.pi_bv_factors[12], 0) << "no scheduled balance left";
  }
}

}  // namespace

namespace {

TEST(WeightedAverageLife, ScheduledWalsOfAPoolByPeriod) {
  BvDeal d;
  d.pool.pi_origterm = 12;
  d.pool.pi_origbal = d.pool.pi_curbal = 1000;
  d.pool.pi_factors[0] = 1;
  ASSERT_EQ(deal_trap(d.c, [&] { cmo_calc_start_sched_cf_wals_vect(d.c, &d.pool); }), 0) << d.msg();
  const CMO_PISERV_INFO *s = d.pool.pi_servp;
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->cmpiserv_flags & 0x4) << "the pool's own record";
  EXPECT_FALSE(s->cmpiserv2_flags & 0x80);
  ASSERT_NE(s->cmpiserv_sched_wals, nullptr);
  EXPECT_EQ(d.c->cmo_not_accum_define_collat_vars, 0);
  auto bal = [](int i) { return annuity(12 - i, 0.005) / annuity(12, 0.005); };
  for (int t = 0; t < 12; t++) {
    // Scheduled balance declines, each weighted by the months from t.
    double wsum = 0;
    for (int i = t + 1; i <= 12; i++)
      wsum += (i - t) * (bal(i - 1) - bal(i));
    EXPECT_NEAR(s->cmpiserv_sched_wals[t], wsum / (12 * bal(t)), 1e-9) << t;
  }
  EXPECT_EQ(s->cmpiserv_sched_wals[12], 0) << "nothing left to pay";
}

}  // namespace

namespace {

TEST(BondValue, PlusFeeAddsTheDealsExpenseOnTheScheduledBalance) {
  BvDeal d;
  d.c->cmo_expense_dealbal = 1e-12;
  d.bv->bvi_pvn = 1;
  d.bv->bvi_pvn_discrate = 6;
  d.bv->bvi_pvn_discrate_plusfee = 1;
  ASSERT_EQ(d.factors(), 0) << d.msg();
  ASSERT_NE(d.pool.pi_bv_factors, nullptr);
  // The pool is scheduled from a balance of 1e9.
  const double pmt = 1e9 / annuity(12, 0.005);
  double a = 0;
  for (int p = 11; p >= 0; p--) {
    const double bal = pmt * annuity(12 - p, 0.005);
    a = (a + pmt) * (1 / 1.005 + bal * 1e-12);
    EXPECT_NEAR(d.pool.pi_bv_factors[p], a / bal, 1e-9) << p;
  }
}

}  // namespace

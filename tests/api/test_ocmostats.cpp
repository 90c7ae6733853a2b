// Tranche statistics through the public call: refusals, caller-given cash
// flows priced in every price/yield mode, and the tranche's currency.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../deal/result_store_fixture.h"
#include "api/ocmostats_int.h"
#include "stats_fixture.h"

namespace {

using statstest::OverrideDeal;
using statstest::amortizing;

constexpr double UNDEF = 9999999;

/* Present value of the flows at a yield in percent compounded freq times a
   year, with period k at k/12 years; and the average life. */
double pv(const OverrideDeal &s, double y, int freq = 2) {
  double sum = 0;
  for (size_t k = 1; k < s.principal.size(); k++)
    sum += (s.principal[k] + s.interest[k]) / std::pow(1 + y / (100.0 * freq), freq * (k / 12.0));
  return sum;
}

double wal(const OverrideDeal &s) {
  double w = 0, p = 0;
  for (size_t k = 1; k < s.principal.size(); k++) {
    w += k / 12.0 * s.principal[k];
    p += s.principal[k];
  }
  return w / p;
}

TEST(OcmoStats, Refusals) {
  struct Case {
    const char *what;
    void (*prepare)(OverrideDeal &);
    int trno, mode;
    double value;
    const char *message;
  } cases[] = {
      {"statistics before a run", [](OverrideDeal &s) { s.o->ocmo_step = 1; }, 0, 5, 7,
       "OCMO_STATS: prerequisite is OCMO_CASHFLOWS or OCMO_PAY_1PERIOD"},
      {"a tranche beyond the deal's", [](OverrideDeal &) {}, 3, 5, 7,
       "OCMO_STATS:  Invalid tranche number (3 > ntranches 0) passed as an argument"},
      {"a negative tranche number of no kind", [](OverrideDeal &) {}, -5, 5, 7,
       "OCMO_STATS:  Invalid tranche number (-5) passed as an argument"},
      {"tranche 0 of a deal without residual", [](OverrideDeal &) {}, 0, 5, 7,
       "OCMO_STATS:  cannot get tranche number 0;  deal has no residual"},
      {"an unknown mode", [](OverrideDeal &) {}, OCMO_TRANCHE_CF_OVERRIDE, 14, 7, "OCMO_STATS:  bad price/yield mode"},
      {"forecasted flows of caller-given flows", [](OverrideDeal &) {}, OCMO_TRANCHE_CF_OVERRIDE, 9, 7,
       "OCMO_STATS:  bad price/yield mode"},
      {"caller-given flows first", [](OverrideDeal &s) { s.o->ocmo_step = 4; }, OCMO_TRANCHE_CF_OVERRIDE, 5, 7,
       "OCMO_STATS: A previous call to OCMO_STATS is required to override tranche cashflows"},
      {"caller-given flows without interest", [](OverrideDeal &s) { s.o->ocmot_vinterest = nullptr; },
       OCMO_TRANCHE_CF_OVERRIDE, 5, 7,
       "OCMO_STATS: You must provide a principal and interest vector when overriding tranche cashflows"},
      {"a statistics parameter fill of no tranche", [](OverrideDeal &) {}, OCMO_TRANCHE_CF_OVERRIDE, 10, 0,
       "OCMOPY_FILL_STATSPARAM can only be run with a tranche"},
      {"the price at the own coupon of no tranche", [](OverrideDeal &) {}, OCMO_TRANCHE_CF_OVERRIDE, 11, 0,
       "OCMOPY_CALC_PRICE_OPTINT can only be run with a tranche"},
      {"the price at the own coupon with a value", [](OverrideDeal &) {}, 0, 11, 0.000001,
       "OCMOPY_CALC_PRICE_OPTINT must use 0. as py_val"},
      {"a forced day count per period",
       [](OverrideDeal &s) { s.o->ocmo_stats_force_daycount_method = 7; }, OCMO_TRANCHE_CF_OVERRIDE,
       5, 7,
       "OCMO_STATS: TESSALS do not support forced daycount method as OCMO_DAYCOUNT_VECTOR. Reset "
       "ocmo_stats_force_daycount_method"},
      {"a forced day count per period with flag 64",
       [](OverrideDeal &s) { s.o->ocmo_stats_force_daycount_method = 7 | 64; },
       OCMO_TRANCHE_CF_OVERRIDE, 5, 7,
       "OCMO_STATS: TESSALS do not support forced daycount method as OCMO_DAYCOUNT_VECTOR. Reset "
       "ocmo_stats_force_daycount_method"},
      {"a rump record", [](OverrideDeal &s) { s.o->ocmo_up_ocmop = s.o; }, OCMO_TRANCHE_CF_OVERRIDE, 5, 7,
       "OCMO_STATS: attempt to use \"rump\" ocmo; alloved only when altu_allow_child_cf_access set or "
       "ALTU_ALLOW_CHILD_SCEN_CF used for parent deal with DEFINE DEAL_DATA_FROM_CHILD"},
  };
  for (const Case &k : cases) {
    OverrideDeal s;
    amortizing(s);
    k.prepare(s);
    const int step = s.o->ocmo_step;
    EXPECT_EQ(s.stats(k.mode, k.value, k.trno), 1) << k.what;
    EXPECT_EQ(s.msg(), k.message) << k.what;
    EXPECT_EQ(s.o->ocmo_step, step) << k.what << ": the step at entry is put back";
    s.o->ocmo_up_ocmop = nullptr;
  }
  // A parent that reads its child's flows may ask through the child's record.
  OverrideDeal s;
  amortizing(s);
  s.o->ocmo_up_ocmop = s.o;
  s.c->cmo_allow_cf_access = 2;
  EXPECT_EQ(s.stats(5, 7), 0) << s.msg();
  s.o->ocmo_up_ocmop = nullptr;
}

TEST(OcmoStats, HorizonRefusalsAndItsFlag) {
  OCMOSTATS_HORIZON horizon{};
  struct Case {
    long date;
    int trno, flags;
    const char *message;
  } cases[] = {
      {20241301, OCMO_TRANCHE_CF_OVERRIDE, 0, "OCMO_STATS: incorrect ocmostatshorizon_date (20241301)"},
      {20250101, OCMO_TRANCHE_CF_OVERRIDE, 0,
       "OCMO_STATS: ocmo_stats_horizon not supported for OCMO_TRANCHE_CF_OVERRIDE"},
      {20240101, 0, 0, "OCMO_STATS: ocmostatshorizon_date (20240101) must be after settle_date (20240101)"},
      {20241301, OCMO_TRANCHE_CF_OVERRIDE, 64, nullptr},
  };
  for (const Case &k : cases) {
    OverrideDeal s;
    amortizing(s);
    horizon.ocmostatshorizon_date = k.date;
    s.o->ocmo_stats_horizon = &horizon;
    const int r = s.stats(5 | k.flags, 7, k.trno);
    if (k.message) {
      EXPECT_EQ(r, 1) << k.date;
      EXPECT_EQ(s.msg(), k.message);
    } else {
      EXPECT_EQ(r, 0) << s.msg();
    }
    EXPECT_EQ(s.c->cmo_stats_horizon, nullptr) << "the deal keeps the horizon for one call only";
  }
}

TEST(OcmoStats, OverriddenFlowsChecksRunAtEveryCheckingLevel) {
  OverrideDeal s;
  amortizing(s);
  s.c->cmo_cmoerrp->cmoerr_error_checking_level = -1;
  s.o->ocmot_matures = -1;
  EXPECT_EQ(s.stats(5, 7), 1);
  EXPECT_EQ(s.msg(), "OCMO_STATS: Number of months of overridden tranche cashflows (-1) is negative");
  s.o->ocmot_matures = s.c->cmo_max_cf_vectsize + 1;
  EXPECT_EQ(s.stats(5, 7), 1);
  EXPECT_NE(s.msg().find("OCMO_STATS: Number of months of overridden tranche cashflows too long for internal "
                         "vectors  ("),
            std::string::npos)
      << s.msg();
  s.o->ocmot_vprincipal = nullptr;
  EXPECT_EQ(s.stats(5, 7), 1);
  EXPECT_NE(s.msg().find("You must provide a principal and interest vector"), std::string::npos);
}

TEST(OcmoStats, OverriddenFlowsBuildBalanceAndCashFlow) {
  OverrideDeal s;
  s.flows({0, 10, 20, 30, 0}, {2, 1, 2, 3, 0});
  s.o->ocmot_days_accrued = 15;
  ASSERT_EQ(s.stats(0, 0), 0) << s.msg();
  const double balance[] = {60, 60, 50, 30, 0, 0};
  const double cash[] = {0, 2, 11, 22, 33, 0};
  for (int k = 0; k <= 5; k++) {
    EXPECT_EQ(s.o->ocmot_vbalance[k], balance[k]) << k;
    EXPECT_EQ(s.o->ocmot_vcashflow[k], cash[k]) << k;
  }
  EXPECT_EQ(s.o->ocmot_face_curbal, 60);
  EXPECT_EQ(s.o->ocmot_lockout, 2);
  EXPECT_EQ(s.o->ocmot_princ_matures, 4);
  EXPECT_EQ(s.o->ocmot_matures, 4) << "the last period with flows";
  EXPECT_EQ(s.o->ocmot_accrued, 1) << "15 of 30 days of the first period's interest";
  EXPECT_EQ(s.o->ocmot_accrued100, 100.0 / 60);
  EXPECT_EQ(s.o->ocmo_step, 5);
  EXPECT_EQ(s.o->ocmot_trancheno, OCMO_TRANCHE_CF_OVERRIDE);
  EXPECT_EQ(s.o->ocmot_yield, UNDEF) << "mode 0 computes no price or yield";
  EXPECT_EQ(s.o->ocmot_wal, UNDEF);

  // A caller's own balance is kept as given.
  std::vector<double> own = {5, 4, 3, 2, 1, 0};
  s.o->ocmot_vbalance = own.data();
  ASSERT_EQ(s.stats(0, 0), 0) << s.msg();
  EXPECT_EQ(s.o->ocmot_face_curbal, 5);
  EXPECT_EQ(s.o->ocmot_vbalance[3], 2);
}

TEST(OcmoStats, EveryPriceFormGivesTheSameYield) {
  const double y = 6.5;
  OverrideDeal ref;
  amortizing(ref);
  const double full = pv(ref, y);
  const double accrued = 0.25;
  const double basis = 120, face = 80;
  struct Case {
    int mode;
    double value;
  } cases[] = {
      {1, full - accrued},
      {2, full},
      {3, (full - accrued) * 100 / basis},
      {4, full * 100 / basis},
      {12, (full - accrued) * 100 / face},
      {13, full * 100 / face},
  };
  for (const Case &k : cases) {
    OverrideDeal s;
    amortizing(s);
    s.o->ocmot_face = face;
    s.o->ocmot_accrued = accrued;  // the caller's own: no accrual days given
    ASSERT_EQ(s.stats(k.mode, k.value), 0) << k.mode << ": " << s.msg();
    EXPECT_NEAR(s.o->ocmot_yield, y, 1e-8) << k.mode;
    EXPECT_NEAR(s.o->ocmot_pricei, full, 1e-9) << k.mode;
    EXPECT_NEAR(s.o->ocmot_price, full - accrued, 1e-9) << k.mode;
    EXPECT_NEAR(s.o->ocmot_price100, (full - accrued) * 100 / basis, 1e-9) << k.mode;
    EXPECT_NEAR(s.o->ocmot_price100i, full * 100 / basis, 1e-9) << k.mode;
    EXPECT_EQ(s.o->ocmot_result_detail[0], nullptr) << k.mode;
    EXPECT_EQ(s.o->ocmot_face, face);
  }
}

TEST(OcmoStats, PriceFromYieldAndTheDerivedMeasures) {
  OverrideDeal s;
  amortizing(s);
  const double y = 7.25;
  ASSERT_EQ(s.stats(5, y), 0) << s.msg();
  EXPECT_EQ(s.o->ocmot_yield, y);
  EXPECT_NEAR(s.o->ocmot_pricei, pv(s, y), 1e-9);
  EXPECT_NEAR(s.o->ocmot_price100, pv(s, y) * 100 / 120, 1e-9);
  EXPECT_NEAR(s.o->ocmot_wal, wal(s), 1e-12);
  // Modified duration and convexity as the slope and curvature of the price.
  const double h = 1e-3, p = pv(s, y);
  const double slope = (pv(s, y + h) - pv(s, y - h)) / (2 * h) * 100;
  const double curve = (pv(s, y + h) - 2 * p + pv(s, y - h)) / (h * h) * 100 * 100;
  EXPECT_NEAR(s.o->ocmot_moddurn, -slope / p, 1e-5);
  EXPECT_NEAR(s.o->ocmot_convexity, curve / p / 100, 1e-3);
  // No curve, no margin request, no tranche: those stay undefined.
  EXPECT_EQ(s.o->ocmot_spread, UNDEF);
  EXPECT_EQ(s.o->ocmot_spread_maturity, UNDEF);
  EXPECT_EQ(s.o->ocmot_disc_margin, UNDEF);
  EXPECT_EQ(s.o->ocmot_disc_margin_beq, UNDEF);
  EXPECT_EQ(s.o->ocmot_cost_amt, UNDEF);
}

TEST(OcmoStats, UnknownModePassesWhenVectorsAreAskedFor) {
  OverrideDeal s;
  amortizing(s);
  s.o->ocmo_select_ocmot_vect_default = 1;
  ASSERT_EQ(s.stats(14, 7), 0) << s.msg();
  EXPECT_EQ(s.o->ocmot_price, UNDEF);
  EXPECT_EQ(s.o->ocmot_yield, UNDEF);
  EXPECT_EQ(s.o->ocmot_moddurn, UNDEF) << "no duration from an undefined price";
  EXPECT_NEAR(s.o->ocmot_wal, wal(s), 1e-12);
}

TEST(OcmoStats, MarginModesEndAfterTheAverageLivesWithoutAnIndex) {
  for (int mode : {6, 8}) {
    OverrideDeal s;
    amortizing(s);
    ASSERT_EQ(s.stats(mode, 150), 0) << s.msg();
    EXPECT_NEAR(s.o->ocmot_wal, wal(s), 1e-12) << mode;
    EXPECT_EQ(s.o->ocmot_price, UNDEF) << mode;
    EXPECT_EQ(s.o->ocmot_yield, UNDEF) << mode;
    EXPECT_EQ(s.o->ocmot_moddurn, UNDEF) << mode;
  }
}

TEST(OcmoStats, AverageLifeByPeriodWhenAsked) {
  OverrideDeal s;
  amortizing(s);
  s.o->ocmo_stats_calc_aux_vects[2] = 1;
  ASSERT_EQ(s.stats(5, 7), 0) << s.msg();
  ASSERT_NE(s.o->ocmot_aux_vectors[2], nullptr);
  EXPECT_NEAR(s.o->ocmot_aux_vectors[2][0], s.o->ocmot_wal, 1e-12);
  EXPECT_EQ(s.o->ocmot_aux_vectors[3], nullptr) << "not asked for";
  s.o->ocmo_stats_calc_aux_vects[2] = 0;
  ASSERT_EQ(s.stats(5, 7), 0) << s.msg();
  EXPECT_EQ(s.o->ocmot_aux_vectors[2], nullptr) << "released by the next call";
}

TEST(OcmoStats, ATrancheWithoutItsOwnCurrencyPaysInTheDeals) {
  storetest::StoreDeal s;
  OCMO_CURRENCY deal_currency{}, own{};
  s.c->cmo_deal_currencyp = &deal_currency;
  s.tranche(1);
  s.tranche(2)->t_currencyp = &own;
  OCMO_CURRENCY *got[2] = {};
  ASSERT_EQ(deal_trap(s.c, [&] {
              got[0] = cm_tranche_get_currency(s.c, 1);
              got[1] = cm_tranche_get_currency(s.c, 2);
            }),
            0);
  EXPECT_EQ(got[0], &deal_currency);
  EXPECT_EQ(got[1], &own);
  EXPECT_NE(deal_trap(s.c, [&] { cm_tranche_get_currency(s.c, 3); }), 0);
  EXPECT_NE(std::string(s.c->cmo_cmoerrp->cmoerr_errbuff).find("Bad tranche# 3"), std::string::npos);
}

TEST(OcmoStats, BadResultsKeepOrResetTheAverageLives) {
  OCMO o{};
  OCMOT_DETAIL detail{};
  o.ocmot_wal = 3;
  o.ocmot_wal_cf = 4;
  o.ocmot_price = 100;
  o.ocmot_result_detail[2] = &detail;
  o.ocmot_addlinfo = 3;
  ocm_set_bad_results(&o, 0);
  EXPECT_EQ(o.ocmot_price, UNDEF);
  EXPECT_EQ(o.ocmot_disc_margin_beq, UNDEF);
  EXPECT_EQ(o.ocmot_face_curbal, UNDEF);
  EXPECT_EQ(o.ocmot_result_detail[2], nullptr);
  EXPECT_EQ(o.ocmot_addlinfo, 0u);
  EXPECT_EQ(o.ocmot_wal, 3);
  EXPECT_EQ(o.ocmot_wal_cf, 4);
  ocm_set_bad_results(&o, 1);
  EXPECT_EQ(o.ocmot_wal, UNDEF);
  EXPECT_EQ(o.ocmot_wal_cf, UNDEF);
  EXPECT_EQ(o.ocmot_wal_implied_balance, UNDEF);
}

}  // namespace

namespace {

TEST(OcmoStats, PaidDownCheckByTheDealsAgeAndTolerances) {
  struct Case {
    const char *what;
    long settle, created;
    int ctrlno, encrypted, pseudo, level;
    double variance, tranche_tolerance;
    bool fails;
  } cases[] = {
      {"an old plain deal allows 100", 19980430, 0, 0, 0, 0, 20, 0, 0, false},
      {"a recent plain deal allows 0.01", 19980501, 0, 0, 0, 0, 20, 0, 0, true},
      {"an old enciphered deal", 20000430, 0, 0, 1, 0, 20, 0, 0, false},
      {"a recent enciphered deal", 20000501, 0, 0, 1, 0, 20, 0, 0, true},
      {"a control number and an old creation date", 20240101, 19990630, 7, 0, 0, 20, 0, 0, false},
      {"a control number and a recent creation date", 19900101, 19990701, 7, 0, 0, 20, 0, 0, true},
      {"the update's variance", 20240101, 0, 0, 0, 0, 20, 60, 0, false},
      {"the tranche's own tolerance", 20240101, 0, 0, 0, 0, 20, 0, 75, false},
      {"a tolerance just below the balance", 20240101, 0, 0, 0, 0, 20, 49.99, 0, true},
      {"a tranche type that is not paid down", 20240101, 0, 0, 0, 5, 20, 0, 0, false},
      {"the support type 9", 20240101, 0, 0, 0, 9, 20, 0, 0, true},
      {"below checking level 20", 20240101, 0, 0, 0, 0, 19, 0, 0, false},
  };
  for (const Case &k : cases) {
    storetest::StoreDeal s;
    TRANCHE *t = s.tranche(1);
    snprintf(t->t_name, sizeof t->t_name, "%s", "A");
    t->t_paydown_tolerance = k.tranche_tolerance;
    s.c->cmo_deal_settle_date = k.settle;
    s.c->cmo_cdi_create_date = k.created;
    s.c->cmo_xinfo.xi_cdi_ctrlno = k.ctrlno;
    s.c->cmo_cdi_is_encrypted = (char)k.encrypted;
    s.c->cmo_cmoerrp->cmoerr_error_checking_level = k.level;
    int pseudo[2] = {0, k.pseudo};
    double balance[4] = {200, 120, 80, 50};
    s.o->ocmo_tranche_pseudo_types = pseudo;
    s.o->ocmot_vbalance = balance;
    s.o->ocmot_matures = 3;
    s.o->ocmo_cdu_variance = k.variance;
    const int code = deal_trap(s.c, [&] { ocmoy_stats_paid_down_check(s.o, s.c, 1); });
    EXPECT_EQ(code != 0, k.fails) << k.what;
    if (k.fails) {
      EXPECT_STREQ(s.c->cmo_cmoerrp->cmoerr_errbuff, "OCMO_STATS: tranche \"A\" not paid down (50.00)") << k.what;
    }
    s.o->ocmo_tranche_pseudo_types = nullptr;
    s.o->ocmot_vbalance = nullptr;
  }
}

}  // namespace

namespace {

/* Four years of level principal: the average life 49/24 lies between the
   curve's nodes 2 and 5. */
void four_years(OverrideDeal &s) {
  std::vector<double> p(48, 1.0), i(48);
  for (int k = 0; k < 48; k++)
    i[k] = 0.005 * (48 - k);
  s.flows(p, i);
}

struct Curve {
  double nodes[3] = {1, 2, 5}, vals[3] = {4.0, 4.5, 5.0};
  void on(OCMO *o, int method) {
    o->ocmo_yldcrv_nodes = nodes;
    o->ocmo_yldcrv_vals = vals;
    o->ocmo_yldcrv_n_nodes = 3;
    o->ocmo_yldcrv_spread_method = method;
  }
};

TEST(OcmoStats, SpreadOverTheCallersCurve) {
  const double wal = 49.0 / 24;
  const double interpolated = 4.5 + (wal - 2) * 0.5 / 3;
  struct Case {
    int method;
    double curve, maturity;
  } cases[] = {{0, interpolated, wal}, {1, 4.5, 2}};
  for (const Case &k : cases) {
    OverrideDeal s;
    four_years(s);
    Curve curve;
    curve.on(s.o, k.method);
    ASSERT_EQ(s.stats(5, 6.25), 0) << s.msg();
    EXPECT_NEAR(s.o->ocmot_wal, wal, 1e-12);
    EXPECT_NEAR(s.o->ocmot_spread, (6.25 - k.curve) * 100, 1e-9) << k.method;
    EXPECT_NEAR(s.o->ocmot_spread_maturity, k.maturity, 1e-12) << k.method;

    // A spread given in mode 7 prices at the curve's yield plus the spread.
    ASSERT_EQ(s.stats(7, 150), 0) << s.msg();
    EXPECT_NEAR(s.o->ocmot_yield, 1.5 + k.curve, 1e-12) << k.method;
    EXPECT_EQ(s.o->ocmot_spread, 150);
    EXPECT_NEAR(s.o->ocmot_pricei, pv(s, 1.5 + k.curve), 1e-9) << k.method;
  }
}

TEST(OcmoStats, SpreadDiscountedOnTheCurveGoesBothWays) {
  OverrideDeal s;
  four_years(s);
  Curve curve;
  curve.on(s.o, 6);
  ASSERT_EQ(s.stats(7, 120), 0) << s.msg();
  const double full = s.o->ocmot_pricei;
  EXPECT_NE(full, UNDEF);
  EXPECT_NE(s.o->ocmot_yield, UNDEF) << "the yield of the price found";
  EXPECT_NEAR(pv(s, s.o->ocmot_yield), full, 1e-6);
  ASSERT_EQ(s.stats(2, full), 0) << s.msg();
  EXPECT_NEAR(s.o->ocmot_spread, 120, 1e-4);
}

}  // namespace

namespace {

struct OutsrcCall {
  OCMO *ocmop;
  int trno, mode;
  double face, value;
} outsrc_seen;

int outsourced_stats(OCMO *ocmop, int trno, double face, int mode, double value, int *loc_result) {
  outsrc_seen = {ocmop, trno, mode, face, value};
  *loc_result = 7;
  return 99;  // the slot's own return value is not the call's result
}

TEST(OcmoStats, AnOutsourcedRecordCallsTheCallersSlot) {
  OverrideDeal s;
  OUTSRC_FCNS table{};
  table.outsrc_ocmo_stats = reinterpret_cast<OUTSRC_FCN>(reinterpret_cast<void (*)()>(outsourced_stats));
  s.o->ocmo_use_outsrc = 1;
  s.o->ocmo_outsrcp = &table;
  s.o->ocmo_step = 4;
  EXPECT_EQ(s.stats(5, 6.5, 3, 250), 7);
  EXPECT_EQ(outsrc_seen.ocmop, s.o);
  EXPECT_EQ(outsrc_seen.trno, 3);
  EXPECT_EQ(outsrc_seen.mode, 5);
  EXPECT_EQ(outsrc_seen.face, 250);
  EXPECT_EQ(outsrc_seen.value, 6.5);
  EXPECT_EQ(s.o->ocmo_step, 4) << "nothing of the library's own work ran";
  table.outsrc_ocmo_stats = nullptr;
  EXPECT_EQ(s.stats(5, 6.5, 3, 250), 1);
  EXPECT_EQ(s.msg(), "OUTSRC function is null in ocmo_stats");
  s.o->ocmo_use_outsrc = 0;
  s.o->ocmo_outsrcp = nullptr;
}

}  // namespace

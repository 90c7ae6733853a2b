// Prepayment and default speeds in their units, turned into monthly rates;
// the prepayment set-up of a projection and the built-in ramps as curves.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/mbs.h"

namespace {

double cpr_to_smm(double cpr) { return 1 - std::pow(1 - cpr / 100, 1.0 / 12); }

TEST(PrepaymentUnits, ConstantSpeedsAndRamps) {
  struct Case {
    const char *what;
    int type;
    double v;
    int raw, psa;
    double want, tol;
  } cases[] = {
      {"PSA 100 at age 4", 3, 100, 4, 4, 0.00066912, 5e-9},
      {"PSA 100 at age 1: 0.2 % a year", 3, 100, 9, 1, cpr_to_smm(0.2), 1e-15},
      {"PSA 100 from age 30: 6 % a year", 3, 100, 1, 45, cpr_to_smm(6), 1e-15},
      {"PSA reads the PSA age only", 13, 200, 1, 30, cpr_to_smm(12), 1e-15},
      {"MHP 100 at age 2", 5, 100, 1, 2, cpr_to_smm(3.8), 1e-15},
      {"HEP 20 at raw age 3: 30 % of 20", 6, 20, 3, 50, cpr_to_smm(6), 1e-15},
      {"PSJ 12 at raw age 60: the plateau", 25, 12, 60, 1, cpr_to_smm(12), 1e-15},
      {"CPR 6", 2, 6, 1, 1, 0.0051430, 5e-8},
      {"CPR 6 is 1 - 0.94^(1/12)", 12, 6, 1, 1, 1 - std::pow(0.94, 1.0 / 12), 1e-15},
      {"CPR 100", 2, 100, 1, 1, 1, 0},
      {"CPR above 100", 8, 130, 1, 1, 1, 0},
      {"SMM 2", 1, 2, 1, 1, 0.02, 0},
      {"SMM 150 is capped", 11, 150, 1, 1, 1, 0},
      {"ORIGSMM 150 is not", 22, 150, 1, 1, 1.5, 0},
      {"ABS 2 at raw age 1", 4, 2, 1, 1, 0.02, 1e-17},
      {"ABS 2 at raw age 11", 14, 2, 11, 1, 2.0 / 80, 1e-17},
      {"ABS beyond its reach", 4, 10, 11, 1, 1, 0},
      {"SPR 3 on a monthly loan", 20, 3, 1, 1, 1 - std::exp(std::log(1 - 3.0 / 1200)), 1e-17},
      {"no unit", 10, 50, 1, 1, 0, 0},
      {"script", 80, 50, 1, 1, 0, 0},
      {"hook", 100, 50, 1, 1, 0, 0},
      {"curve without a curve record", 7, 100, 5, 5, 0, 0},
  };
  for (const Case &c : cases)
    EXPECT_NEAR(cmbs__prep_to_smm(c.type, c.v, c.raw, c.psa, nullptr), c.want, c.tol) << c.what;
}

TEST(PrepaymentUnits, CurvesOfTheWorkRecord) {
  MBWORK w{};
  W_PPC c{};
  c.wppc_rising_pers = 10;
  c.wppc_start_cpr = 1;
  c.wppc_end_cpr = 10;
  c.wppc_step_cpr = 1;
  c.wppc_speed_type = 1;  // SMM
  w.w_cur_ppcp = &c;
  // Half speed of a curve in SMM units: half of each curve value.
  EXPECT_NEAR(cmbs__prep_to_smm(7, 50, 4, 99, &w), 0.5 * 4 * 0.01, 1e-17);
  EXPECT_NEAR(cmbs__prep_to_smm(7, 50, 40, 99, &w), 0.5 * 10 * 0.01, 1e-17);
  // Type 90 always runs on the PSA age.
  EXPECT_NEAR(cmbs__prep_to_smm(90, 50, 40, 3, &w), 0.5 * 3 * 0.01, 1e-17);
  // A ramp vector in annual units, capped.
  double ramp[] = {0, 2, 4, 8};
  c.wppc_ramp = ramp;
  c.wppc_rising_pers = 4;
  c.wppc_speed_type = 12;
  c.wppc_max_cpr = 5;
  EXPECT_NEAR(cmbs__prep_to_smm(17, 100, 2, 0, &w), cpr_to_smm(4), 1e-15);
  EXPECT_NEAR(cmbs__prep_to_smm(17, 100, 9, 0, &w), cpr_to_smm(5), 1e-15);
  // Deal periods instead of the loan age.
  c.wppc_ignore_age_dep = 1;
  c.wppc_max_cpr = 0;
  w.w_cur_per = 1;
  EXPECT_NEAR(cmbs__prep_to_smm(17, 100, 3, 3, &w), cpr_to_smm(2), 1e-15);
  // A curve whose unit is itself a curve has no value (and no end).
  c.wppc_ramp = nullptr;
  c.wppc_speed_type = 7;
  EXPECT_EQ(cmbs__prep_to_smm(7, 100, 3, 3, &w), 0);
}

TEST(PrepaymentUnits, NegativeAgesAndPrefunding) {
  MBWORK w{};
  W_PPC c{};
  w.w_cur_ppcp = &c;
  w.w_prp_type = 7;
  cmbs_setup_ppc_prp_type(nullptr, nullptr, &w, 1);  // the PSA ramp as a curve
  w.w_prp_value = 100;
  w.w_wala_psa = -5;
  struct Case {
    int method;
    bool negative;
  } cases[] = {{0, false}, {1, false}, {2, true}, {3, false}};
  for (const Case &k : cases) {
    w.w_neg_wala_prp_method = (int8_t)k.method;
    w.w_prp_rate = 99;
    cmbs_prp_conv(&w, 1);
    if (k.negative)
      EXPECT_LT(w.w_prp_rate, 0) << "method " << k.method;
    else
      EXPECT_GE(w.w_prp_rate, 0) << "method " << k.method;
  }
  // Method 1 runs at PSA age 0: start - step = 0.
  w.w_neg_wala_prp_method = 1;
  cmbs_prp_conv(&w, 1);
  EXPECT_EQ(w.w_prp_rate, 0);
  // Prefunding holds the rate at 0 under method 0 only.
  w.w_wala_psa = 3;
  w.w_prefund_end_per = 2;
  w.w_neg_wala_prp_method = 0;
  cmbs_prp_conv(&w, 2);
  EXPECT_EQ(w.w_prp_rate, 0);
  cmbs_prp_conv(&w, 3);
  EXPECT_NEAR(w.w_prp_rate, cpr_to_smm(1.2), 1e-15);
  // Fixed, script and hook rates are left alone.
  for (int type : {70, 80, 100}) {
    w.w_prp_type = (int8_t)type;
    w.w_prp_rate = 0.25;
    cmbs_prp_conv(&w, 3);
    EXPECT_EQ(w.w_prp_rate, 0.25) << type;
  }
}

TEST(PrepaymentUnits, CpbAtInterestResets) {
  MBWORK w{};
  w.w_prp_type = 21;
  w.w_prp_value = 6;
  w.w_wala_psa = 10;
  w.w_int_type = 2;
  w.w_1st_forecast_int_reset = 3;
  w.w_resetper = 6;
  // Without a deal the reset rate is full prepayment.
  for (int p : {3, 9, 15}) {
    cmbs_prp_conv(&w, p);
    EXPECT_EQ(w.w_prp_rate, 1) << p;
  }
  for (int p : {2, 4, 8}) {
    cmbs_prp_conv(&w, p);
    EXPECT_NEAR(w.w_prp_rate, cpr_to_smm(6), 1e-15) << p;
  }
}

TEST(DefaultUnits, RatesByType) {
  struct Case {
    const char *what;
    int type;
    double v;
    int age;
    double want;
  } cases[] = {
      {"MDR 1.5", 1, 1.5, 5, 0.015},
      {"MDR above 100 is capped", 11, 150, 5, 1},
      {"MDR on the original balance may exceed 1", 14, 150, 5, 1.5},
      {"CDR 6", 2, 6, 5, cpr_to_smm(6)},
      {"CDR above 100", 12, 120, 5, 1},
      {"SDA 100 at age 30: 0.6 % a year", 3, 100, 30, cpr_to_smm(0.6)},
      {"SDA 100 at age 90: 0.315 % a year", 3, 100, 90, cpr_to_smm(0.315)},
      {"SDA 100 at age 200", 13, 100, 200, cpr_to_smm(0.03)},
      {"SDR 6", 7, 6, 5, 0.005},
      {"age band at 12", 24, 100, 12, cpr_to_smm(1.3)},
      {"age band at 241", 24, 100, 241, 0},
      {"none", 0, 5, 5, 0},
  };
  for (const Case &c : cases) {
    MBWORK w{};
    w.w_def_type = (int8_t)c.type;
    w.w_def_value = c.v;
    w.w_wala = (int16_t)c.age;
    cmbs_def_conv(&w, nullptr);
    EXPECT_NEAR(w.w_def_rate, c.want, 1e-15) << c.what;
  }
  // SDA 100 at age 90 is an annual 0.315 %.
  MBWORK w{};
  w.w_def_type = 3;
  w.w_def_value = 100;
  w.w_wala = 90;
  cmbs_def_conv(&w, nullptr);
  EXPECT_NEAR(1 - std::pow(1 - w.w_def_rate, 12), 0.00315, 1e-15);
}

TEST(DefaultUnits, MixedTypesAndOriginalBalances) {
  MB m{};
  int types[] = {0, 1, 2};
  m.mb_vlosstypes = types;
  MBWORK w{};
  w.w_nlossrates = 2;
  w.w_def_type = 92;
  w.w_def_value = 6;
  w.w_cur_per = 1;
  cmbs_def_conv(&w, &m);
  EXPECT_NEAR(w.w_def_rate, 0.06, 1e-17);
  EXPECT_EQ(w.w_def_type, 92);
  w.w_cur_per = 5;  // past the vector: its last cell
  cmbs_def_conv(&w, &m);
  EXPECT_NEAR(w.w_def_rate, cpr_to_smm(6), 1e-15);

  // 5 % of an original 100 on a balance of 40, then of 4.
  MBWORK o{};
  o.w_def_type = 14;
  o.w_def_value = 5;
  o.w_origbalance = 100;
  cmbs_def_conv(&o, nullptr);
  EXPECT_NEAR(cmbs_origmdr_to_mdr(nullptr, &o, 14, o.w_def_rate, 40), 0.125, 1e-16);
  EXPECT_EQ(cmbs_origmdr_to_mdr(nullptr, &o, 14, o.w_def_rate, 4), 1);
  EXPECT_EQ(cmbs_origmdr_to_mdr(nullptr, &o, 14, o.w_def_rate, 0), 1);
  // The repayment-start balance for type 22, when there is one.
  o.w_repay_start_balance = 80;
  EXPECT_EQ(cmbs_origmdr_to_mdr(nullptr, &o, 22, 0.05, 40), 0.1);
  EXPECT_EQ(cmbs_origmdr_to_mdr(nullptr, &o, 1, 0.05, 40), 0.05);
  // Against the balance without capped delinquent principal.
  o.w_surv_fac_accum = 0.5;
  o.w_delinq_prncapp_fac_accum = 1;
  EXPECT_EQ(cmbs_origmdr_to_mdr(nullptr, &o, 19, 0.05, 40), 0.1);
  EXPECT_EQ(cmbs_origmdr_to_mdr(nullptr, &o, 20, 0.6, 40), 1);
}

TEST(PrepaymentSetUp, RampsBecomeCurves) {
  struct Case {
    int type, new_type, rising;
    double start, end, step;
    int use_psa;
  } cases[] = {
      {3, 7, 30, 0.2, 6.0, 0.2, 1},     {13, 17, 30, 0.2, 6.0, 0.2, 1},   {5, 7, 24, 3.7, 6.0, 0.1, 1},
      {15, 17, 24, 3.7, 6.0, 0.1, 1},   {6, 7, 10, 10, 100, 10, 0},       {16, 17, 10, 10, 100, 10, 0},
      {25, 17, 60, 5.0 / 3, 100, 5.0 / 3, 0},
  };
  for (const Case &c : cases) {
    MBWORK w{};
    W_PPC ppc{};
    ppc.wppc_max_cpr = 7;
    w.w_cur_ppcp = &ppc;
    w.w_prp_type = (int8_t)c.type;
    cmbs_setup_ppc_prp_type(nullptr, nullptr, &w, 0);
    EXPECT_EQ(w.w_prp_type, c.new_type) << c.type;
    EXPECT_EQ(ppc.wppc_type, c.type);
    EXPECT_EQ(ppc.wppc_rising_pers, c.rising) << c.type;
    EXPECT_EQ(ppc.wppc_start_cpr, c.start) << c.type;
    EXPECT_EQ(ppc.wppc_end_cpr, c.end) << c.type;
    EXPECT_EQ(ppc.wppc_step_cpr, c.step) << c.type;
    EXPECT_EQ(ppc.wppc_use_age_psa, c.use_psa) << c.type;
    EXPECT_EQ(ppc.wppc_speed_type, 12);
    EXPECT_EQ(ppc.wppc_max_cpr, 0);
  }
  // A loan curve copied in, its step worked out.
  MBPPC curve{};
  double ramp[] = {1, 2, 3};
  curve.mbppc_rising_pers = 5;
  curve.mbppc_start_cpr = 2;
  curve.mbppc_end_cpr = 10;
  curve.mbppc_ramp = ramp;
  curve.mbppc_speed_type = 2;
  curve.mbppc_max_cpr = 8;
  curve.mbppc_ignore_age_dep = 1;
  for (int type : {7, 27}) {
    MBWORK w{};
    W_PPC ppc{};
    w.w_cur_ppcp = &ppc;
    w.w_prp_type = (int8_t)type;
    cmbs_setup_ppc_prp_type(nullptr, &curve, &w, 1);
    EXPECT_EQ(w.w_prp_type, type == 7 ? 7 : 17);
    EXPECT_EQ(ppc.wppc_step_cpr, 2);
    EXPECT_EQ(ppc.wppc_ramp, ramp);
    EXPECT_EQ(ppc.wppc_speed_type, type == 7 ? 2 : 12);
    EXPECT_EQ(ppc.wppc_max_cpr, type == 7 ? 8 : 0);
    EXPECT_EQ(ppc.wppc_ignore_age_dep, type == 7 ? 1 : 0);
  }
  // Mode 0 leaves a curve type alone; no curve record: only the type changes.
  MBWORK w{};
  W_PPC ppc{};
  w.w_cur_ppcp = &ppc;
  w.w_prp_type = 7;
  cmbs_setup_ppc_prp_type(nullptr, &curve, &w, 0);
  EXPECT_EQ(ppc.wppc_rising_pers, 0);
  w.w_cur_ppcp = nullptr;
  w.w_prp_type = 3;
  cmbs_setup_ppc_prp_type(nullptr, nullptr, &w, 1);
  EXPECT_EQ(w.w_prp_type, 7);
}

TEST(PrepaymentSetUp, FirstPeriodOfAProjection) {
  struct Case {
    const char *what;
    int preptype, nrates, wala_psa, want_type;
    double want_value, want_rate;
  } cases[] = {
      {"PSA sets up as curve 7", 3, 0, 3, 7, 150, cpr_to_smm(1.2)},
      {"a one-cell CPR vector becomes CPR", 12, 1, 0, 2, 6, cpr_to_smm(6)},
      {"and is fixed for the run once the loan is aged", 12, 1, 5, 70, 6, cpr_to_smm(6)},
      {"a longer CPR vector stays a vector", 12, 2, 5, 12, 6, cpr_to_smm(6)},
      {"constant SMM is fixed for the run", 1, 0, 5, 70, 150, 1},
      // Written ramps are in annual units (12): they are never fixed.
      {"PSA past the ramp stays a curve", 3, 0, 31, 7, 150, cpr_to_smm(9)},
  };
  for (const Case &c : cases) {
    MB m{};
    double rates[] = {0, 6, 8};
    m.mb_preptype = (int8_t)c.preptype;
    m.mb_preprate = 150;
    m.mb_vpreprates = rates;
    MBWORK w{};
    w.w_nprepay_rates = (int16_t)c.nrates;
    w.w_wala_psa = (int16_t)c.wala_psa;
    w.w_wala = (int16_t)c.wala_psa;
    EXPECT_EQ(cmbs_init_prp_type(&m, &w), 0);
    EXPECT_EQ(w.w_cur_ppcp, &w.w_prp_ppc) << c.what;
    EXPECT_EQ(w.w_init_prp_type, c.preptype) << c.what;
    EXPECT_EQ(w.w_prp_type, c.want_type) << c.what;
    EXPECT_EQ(w.w_prp_value, c.want_value) << c.what;
    EXPECT_NEAR(w.w_prp_rate, c.want_rate, 1e-15) << c.what;
  }
  // PSA's curve record.
  MB m{};
  m.mb_preptype = 3;
  m.mb_preprate = 100;
  MBWORK w{};
  w.w_wala_psa = 3;
  cmbs_init_prp_type(&m, &w);
  EXPECT_EQ(w.w_prp_ppc.wppc_rising_pers, 30);
  EXPECT_EQ(w.w_prp_ppc.wppc_start_cpr, 0.2);
  EXPECT_EQ(w.w_prp_ppc.wppc_end_cpr, 6.0);
  EXPECT_EQ(w.w_prp_ppc.wppc_step_cpr, 0.2);
  EXPECT_NEAR(w.w_prp_rate, 0.00066912, 5e-9);
  // A deferral curve is used as it is.
  W_PPC defer{};
  MBWORK d{};
  d.w_defer_ppcp = &defer;
  cmbs_init_prp_type(&m, &d);
  EXPECT_EQ(d.w_cur_ppcp, &defer);
  EXPECT_EQ(d.w_prp_type, 3);
  EXPECT_EQ(defer.wppc_rising_pers, 0);
}

TEST(AssumptionVectors, OffsetsAndSubModels) {
  MB m{};
  double v[] = {-1, 10, 20, 30, 40};
  m.mb_vpreprates = v;
  m.mb_assum_vect_offset = 1;
  EXPECT_EQ(cmbs_assum_vect_val(&m, &MB::mb_vpreprates, 4, 1), 20);
  EXPECT_EQ(cmbs_assum_vect_val(&m, &MB::mb_vpreprates, 4, 3), 40);
  EXPECT_EQ(cmbs_assum_vect_val(&m, &MB::mb_vpreprates, 4, 4), 40);  // past: last cell
  m.mb_assum_vect_offset = -2;
  EXPECT_EQ(cmbs_assum_vect_val(&m, &MB::mb_vpreprates, 4, 1), 10);  // index below 1
  EXPECT_EQ(cmbs_assum_vect_val(&m, &MB::mb_vpreprates, 4, 4), 20);
  // A half-month sub-model reads its parent's vector at ceil(p / 2).
  MB sub{};
  m.mb_assum_vect_offset = 0;
  sub.mb_up_mbp = &m;
  EXPECT_EQ(cmbs_assum_vect_val(&sub, &MB::mb_vpreprates, 8, 3), 20);
  EXPECT_EQ(cmbs_assum_vect_val(&sub, &MB::mb_vpreprates, 8, 9), 40);
  EXPECT_EQ(cmbs_assum_vect_val(&sub, &MB::mb_vlossrates, 8, 1), 0);
}

}  // namespace

// Price/yield basis, statistics inputs with the result vectors of the current
// scenario, and the payment periods of a tranche.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "result_store_fixture.h"

namespace {

using dealtest::mk;
using storetest::StoreDeal;

std::string err(CMO *c) {
  return c->cmo_cmoerrp->cmoerr_errbuff;
}

/* ---- price/yield basis ---- */

struct BasisDeal : StoreDeal {
  double origbals[4] = {0, 1000000, 2000000, 0};
  double orignotbals[4] = {0, 500000, 700000, 0};
  double curbals[4] = {0, 800000, 1500000, 0};
  double notional[3] = {420000, 0, 0};
  double pybal[3] = {0, 0, 0};
  COLLAT_GROUP g0{}, g1{};
  COLLAT_GROUP *grps[2] = {&g0, &g1};
  TRANCHE *t;
  BasisDeal() {
    g0.grp_origbal = 3000000;
    g1.grp_origbal = 1250000;
    t = tranche(1);
    tranche(2);
    o->ocmo_tranche_origbals = origbals;
    o->ocmo_tranche_orignotbals = orignotbals;
    o->ocmo_tranche_curbals = curbals;
    o->ocmo_vcollat_grps = grps;
    o->ocmo_n_collat_grps = 1;
  }
};

TEST(PyBasis, TypeFollowsTheInterfaceSetting) {
  struct Case {
    int use_bal;
    bool have_notional;
    int errchk;
    int expect_type;
    const char *expect_error;  // nullptr: none
  } cases[] = {
      {0, false, 1, 5, nullptr},
      {1, true, 1, 2, nullptr},
      {1, false, 0, 2, nullptr},
      {1, false, 1, -1,
       "Setting ocmo_py_basis_use_bal=OCMO_PY_BASIS_USE_NOTIONAL_BAL requires (direct or indirect) setting of "
       "ocmo_select_ocmot_vectors[OCMOTV_notional_bal]=TRUE"},
      {2, false, 1, 1, nullptr},
      {7, false, 1, -1, "Incorrect setting for ocmo_py_basis_use_bal  (7)"},
  };
  for (const Case &k : cases) {
    BasisDeal d;
    d.t->t_py_basis_type = 5;
    d.o->ocmo_py_basis_use_bal = k.use_bal;
    d.o->ocmot_vnotional_bals = k.have_notional ? d.notional : nullptr;
    int type = -1;
    const int code = deal_trap(d.c, [&] { type = cmo_get_tranche_py_basis_type(d.o, d.c, d.t, k.errchk); });
    if (k.expect_error) {
      EXPECT_EQ(code, CMO_JUMP_RUNTIME) << k.use_bal;
      EXPECT_EQ(err(d.c), k.expect_error);
    } else {
      EXPECT_EQ(code, 0) << k.use_bal;
      EXPECT_EQ(type, k.expect_type) << k.use_bal;
    }
  }
}

TEST(PyBasis, OriginalFaceByTypeAndScaling) {
  struct Case {
    int use_original_face;
    int own_type;
    int formula_type;
    int formula_no;
    double expect;  // before scaling
  } cases[] = {
      {0, 5, 0, 0, 1000000},    // original principal balance whatever the tranche says
      {2, 1, 0, 0, 500000},     // original notional balance
      {1, 2, 0, 0, 500000},     // the tranche's own type: notional
      {1, 1, 0, 0, 1000000},    // the tranche's own type: principal
      {1, 5, 3, 1, 1250000},    // formula: original balance of group 1
      {1, 5, 4, 2, 2000000},    // formula: original balance of tranche 2
      {1, 5, 9, 0, 333333.25},  // formula: its own amount
  };
  for (const Case &k : cases) {
    BasisDeal d;
    d.o->ocmo_py_basis_use_original_face = k.use_original_face;
    d.t->t_py_basis_type = (char)k.own_type;
    d.t->t_py_basis_formula_type = (char)k.formula_type;
    d.t->t_py_basis_formula_trgrp = (unsigned short)k.formula_no;
    d.t->t_py_basis_formula_origbal = 333333.25;
    double v = -1;
    ASSERT_EQ(deal_trap(d.c, [&] { v = cmo_get_tranche_py_basis(d.o, d.c, d.t, 1, 0.5, 1); }), 0);
    EXPECT_DOUBLE_EQ(v, k.expect * 0.5) << k.use_original_face << " " << k.own_type << " " << k.formula_type;
  }
}

TEST(PyBasis, BadSettingsAndTypesAreRefused) {
  struct Case {
    int want_original;
    int use_original_face;
    int own_type;
    const char *expect;
  } cases[] = {
      {1, 3, 1, "Incorrect setting for ocmo_py_basis_use_original_face  (3)"},
      {1, 1, 3, "CMO_GET_TRANCHE_PY_BASIS: bad PY_BASIS type (3)"},
      {0, 0, 4, "CMO_GET_TRANCHE_PY_BASIS: bad PY_BASIS type (4)"},
  };
  for (const Case &k : cases) {
    BasisDeal d;
    d.o->ocmo_py_basis_use_original_face = k.use_original_face;
    d.t->t_py_basis_type = (char)k.own_type;
    EXPECT_EQ(deal_trap(d.c, [&] { cmo_get_tranche_py_basis(d.o, d.c, d.t, k.want_original, 1.0, 1); }),
              CMO_JUMP_RUNTIME);
    EXPECT_EQ(err(d.c), k.expect);
  }
}

TEST(PyBasis, FormulaOfAGroupTheInterfaceDoesNotListIsAGroupError) {
  BasisDeal d;
  d.o->ocmo_py_basis_use_original_face = 1;
  d.t->t_py_basis_type = 5;
  d.t->t_py_basis_formula_type = 3;
  d.t->t_py_basis_formula_trgrp = 2;  // only groups 0 and 1 are listed
  EXPECT_EQ(deal_trap(d.c, [&] { cmo_get_tranche_py_basis(d.o, d.c, d.t, 1, 1.0, 1); }), CMO_JUMP_RUNTIME);
  EXPECT_EQ(err(d.c), "can't find GROUP# 2 ");
}

TEST(PyBasis, CurrentFace) {
  struct Case {
    int use_bal;
    int own_type;
    double pybal0;
    double expect;
  } cases[] = {
      {1, 1, 0, 420000},        // notional entry 0, not scaled
      {0, 5, 610000, 610000},   // formula balance kept by the run, not scaled
      {0, 5, 0, 800000 * 0.8},  // formula balance zero: the current balance, scaled
      {2, 5, 610000, 800000 * 0.8},
      {0, 1, 0, 800000 * 0.8},
  };
  for (const Case &k : cases) {
    BasisDeal d;
    d.o->ocmo_py_basis_use_bal = k.use_bal;
    d.o->ocmot_vnotional_bals = d.notional;
    d.pybal[0] = k.pybal0;
    d.o->ocmot_vectors[48] = d.pybal;
    d.t->t_py_basis_type = (char)k.own_type;
    double v = -1;
    ASSERT_EQ(deal_trap(d.c, [&] { v = cmo_get_tranche_py_basis(d.o, d.c, d.t, 0, 0.8, 1); }), 0);
    EXPECT_DOUBLE_EQ(v, k.expect) << k.use_bal << " " << k.own_type;
  }
}

TEST(PyBasis, UncheckedNotionalBasisWithoutTheVectorReadsZero) {
  BasisDeal d;
  d.o->ocmo_py_basis_use_bal = 1;
  double v = -1;
  ASSERT_EQ(deal_trap(d.c, [&] { v = cmo_get_tranche_py_basis(d.o, d.c, d.t, 0, 1.0, 0); }), 0);
  EXPECT_EQ(v, 0.0);
}

TEST(MakeWhole, AnyBlockWithTheRuleBit) {
  StoreDeal d;
  PAYBLOCK *b1 = d.block(1), *b2 = d.block(2);
  TRANCHE *t = d.tranche(1, {b1, b2});
  EXPECT_EQ(cm_tranche_has_pay_make_whole_rule(d.c, t), 0);
  b2->pb_how_int_paid_in_payrules = 0x20 | 0x4;
  EXPECT_EQ(cm_tranche_has_pay_make_whole_rule(d.c, t), 1);
  d.c->cmo_vblocks[2] = nullptr;  // beyond the lookup vector: found on the chain
  EXPECT_EQ(cm_tranche_has_pay_make_whole_rule(d.c, t), 1);
  b2->pb_how_int_paid_in_payrules = 0x10;
  EXPECT_EQ(cm_tranche_has_pay_make_whole_rule(d.c, t), 0);
  t->t_binfop->bpct_blockno = 9;
  EXPECT_EQ(deal_trap(d.c, [&] { cm_tranche_has_pay_make_whole_rule(d.c, t); }), CMO_JUMP_RUNTIME);
  EXPECT_EQ(err(d.c), "Bad block# 9 ");
}

/* ---- pay periods ---- */

std::vector<int> pay_periods(CMO *c, TRANCHE *t, int upto) {
  std::vector<int> v;
  for (int p = 1; p <= upto; p++)
    if (cm_is_tr_pay_period(c, t, p))
      v.push_back(p);
  return v;
}

TEST(PayPeriod, FrequencyAndDealEnds) {
  struct Case {
    const char *what;
    long paid_down;
    int terminate_per;
    int terminal_per;
    int terminal_flags;
    std::vector<int> expect;
  } cases[] = {
      {"quarterly from period 2", 0, 0, 0, 0, {2, 5, 8}},
      {"paid down, date unknown", 99999999, 0, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"paid down in period 4", 20240420, 0, 0, 0, {2, 4, 5, 6, 7, 8, 9}},
      {"terminates in period 7", 0, 7, 0, 0, {2, 5, 7, 8}},
      {"ended in period 6, counted", 0, 0, 6, 1, {2, 5, 6, 8}},
      {"ended in period 6, not counted", 0, 0, 6, 2, {2, 5, 8}},
  };
  for (const Case &k : cases) {
    StoreDeal d;
    PAYBLOCK *b = d.block(1);
    b->pb_cdi_stages.pbs_paymos = 3;
    b->pb_cdi_stages.pbs_firstpay_period = 2;
    TRANCHE *t = d.tranche(1, {b});
    d.c->cmo_deal_paid_down_date = k.paid_down;
    d.c->cmo_current_deal_terminate_curper = k.terminate_per;
    d.c->cmo_deal_terminal_curper = k.terminal_per;
    d.c->cmo_treat_deal_terminal_curper_as = (unsigned char)k.terminal_flags;
    EXPECT_EQ(pay_periods(d.c, t, 9), k.expect) << k.what;
  }
}

TEST(PayPeriod, VariableFrequencyUsesTheNominalPeriods) {
  StoreDeal d;
  PAYBLOCK *b = d.block(1);
  b->pb_has_var_freq = 1;
  b->pb_cdi_stages.pbs_paymos = 2;
  b->pb_cdi_stages.pbs_paymos_anchor_per = 3;
  b->pb_cdi_stages.pbs_firstpay_period = 1;  // not what decides
  TRANCHE *t = d.tranche(1, {b});
  EXPECT_EQ(pay_periods(d.c, t, 9), (std::vector<int>{3, 5, 7, 9}));
  // A block paying at pay-rule dates follows the deal's pay-rule clock.
  b->pb_pay_at_payrule_dates = 1;
  d.c->cmo_deal_clock_info.dci_payrulemos = 4;
  d.c->cmo_deal_clock_info.dci_bond_firstpay_period = 2;
  EXPECT_EQ(pay_periods(d.c, t, 9), (std::vector<int>{2, 6}));
}

TEST(PayPeriod, PayWhenFormulaAndTheRunsRecord) {
  struct Case {
    const char *what;
    const char *formula;
    int per;
    int field;  // stored in that period, -1 none
    double value;
    char select_days_accrued;
    char optimal_top;
    char reduced_bal;
    long start_prev_intpay;
    int expect;
  } cases[] = {
      {"formula true", "3 - 2", 4, -1, 0, 0, 0, 0, 0, 1},
      {"formula false, nothing paid", "0", 4, -1, 0, 0, 0, 0, 0, 0},
      {"interest paid", "0", 4, 1, 12.5, 0, 0, 0, 0, 1},
      {"optimal interest decides for an optimal deal", "0", 4, 1, 12.5, 0, 1, 0, 0, 0},
      {"optimal interest of an optimal deal", "0", 4, 5, 12.5, 0, 1, 0, 0, 1},
      {"reduced balance ignores interest", "0", 4, 1, 12.5, 0, 0, 1, 0, 0},
      {"days accrued selected: interest alone is not enough", "0", 4, 1, 12.5, 3, 0, 0, 0, 0},
      {"days accrued selected", "0", 4, 90, 30, 3, 0, 0, 0, 1},
      {"before the start, interest decides", "0", 1, 1, 3, 3, 1, 1, 0, 1},
      {"start of the previous payment", "0", 4, -1, 0, 0, 0, 0, 20240425, 1},
  };
  for (const Case &k : cases) {
    StoreDeal d;
    d.make_store();
    d.c->cmo_startper = 2;
    PAYBLOCK *b = d.block(1);
    b->pb_cdi_stages.pbs_paymos = 12;
    b->pb_cdi_stages.pbs_firstpay_period = 12;
    b->pb_pay_when_toptkn = dealtest::formula(k.formula);
    b->pb_use_optimal_intpay_on_reduced_bal = k.reduced_bal;
    b->pb_start_prev_intpay_date = k.start_prev_intpay;
    TRANCHE *t = d.tranche(1, {b});
    d.c->cmo_dskio_make_vectors[37] = k.select_days_accrued;
    d.c->cmo_deal_need_optimal_int = k.optimal_top;
    if (k.field >= 0)
      d.put(1, k.per, {{k.field, k.value}});
    int v = -1;
    ASSERT_EQ(deal_trap(d.c, [&] { v = cm_is_tr_pay_period(d.c, t, k.per); }), 0) << err(d.c);
    EXPECT_EQ(v, k.expect) << k.what;
    EXPECT_EQ(d.c->cmo_curper, 0) << "the clock is put back after the formula";
  }
}

TEST(PayPeriod, TrancheWithoutBlocksNeverPays) {
  StoreDeal d;
  TRANCHE *t = d.tranche(1);
  EXPECT_EQ(cm_is_tr_pay_period(d.c, t, 3), 0);
}

/* ---- statistics inputs ---- */

struct InfoOut {
  double basis = -1, origbal = -1, py = -1, netmoney = -1;
  int ndays = -1, delay = -1, cab = -1;
  double *vsurplus = nullptr;
};

int info(StoreDeal &d, int trno, double face, double scale, InfoOut &out) {
  return deal_trap(d.c, [&] {
    cm_itranche_info(d.o, trno, face, scale, &out.basis, &out.origbal, &out.ndays, &out.delay, &out.py, &out.netmoney,
                     &out.vsurplus, &out.cab);
  });
}

struct InfoDeal : StoreDeal {
  static constexpr int MAX = storetest::MAX_TRANCHES + 1;
  double origbals[MAX] = {};
  double curbals[MAX] = {};
  InfoDeal() {
    o->ocmo_tranche_origbals = origbals;
    o->ocmo_tranche_curbals = curbals;
  }
  /* Tranche 1 of block 1 in class 1, with a make-whole rule, deferred claims
     and write-down balance interest, and a store to show. */
  TRANCHE *regular_bond() {
    make_store();
    PAYBLOCK *b = block(1);
    b->pb_how_int_paid_in_payrules = 0x20;
    CLASS *cls = mk<CLASS>(c);
    cls->class_classno = 1;
    cls->class_propagate_sched_unsched = 1;
    cls->class_calc_wdbalint = 1;
    c->cmo_classes = cls;
    c->cmo_nclasses = 1;
    b->pb_classp = cls;
    TRANCHE *t = tranche(1, {b});
    t->t_py_basis_type = 1;
    t->t_has_deferclaim = 1;
    return t;
  }
  PAYBLOCK *block_of(const TRANCHE *t) { return cm_blockpct_blkp(c, t->t_binfop); }
};

TEST(TrancheInfo, FaceAndBasis) {
  struct Case {
    const char *what;
    double face;
    double origbal;
    char is_io;
    double excl_pct;
    double cab;
    double scale;
    double expect_origbal;
    double expect_basis;
    int expect_cab;
  } cases[] = {
      {"whole tranche", -1, 1000000, 0, 0, 0, 1.0, 1000000, 800000, 0},
      {"a face", 250000, 1000000, 0, 0, 0, 1.0, 250000, 800000, 0},
      {"a face on a tranche without original balance", 1000, 0, 0, 0, 0, 1.0, 0, 800000, 0},
      {"an IO tests its excluded-percent balance", 5000, 0, 1, 90000, 0, 1.0, 5000, 800000, 0},
      {"an IO without one", 5000, 90000, 1, 0, 0, 1.0, 0, 800000, 0},
      {"an accrual bond", -1, 1000000, 0, 0, 5000000, 0.5, 1000000, 2500000, 1},
      {"scaled basis", -1, 1000000, 0, 0, 0, 0.5, 1000000, 400000, 0},
  };
  for (const Case &k : cases) {
    InfoDeal d;
    d.make_store();
    TRANCHE *t = d.tranche(1, {d.block(1)});
    t->t_py_basis_type = 1;
    t->t_origbal = k.origbal;
    t->t_is_io = k.is_io;
    t->t_origbal_excl_pct = k.excl_pct;
    t->t_cab_basis = k.cab;
    t->t_ndays_accrue_int_1st = 15;
    t->t_delaydays = 24;
    t->t_py_factor = 1.25;
    t->t_netmoney_factor = 0.75;
    d.curbals[1] = 800000;
    InfoOut out;
    ASSERT_EQ(info(d, 1, k.face, k.scale, out), 0) << err(d.c);
    EXPECT_DOUBLE_EQ(out.origbal, k.expect_origbal) << k.what;
    EXPECT_DOUBLE_EQ(out.basis, k.expect_basis) << k.what;
    EXPECT_EQ(out.cab, k.expect_cab) << k.what;
    EXPECT_EQ(out.ndays, 15);
    EXPECT_EQ(out.delay, 24);
    EXPECT_EQ(out.py, 1.25);
    EXPECT_EQ(out.netmoney, 0.75);
    EXPECT_EQ(d.c->cmo_cur_trancheno, 1);
  }
}

TEST(TrancheInfo, TrancheReducedToZeroAtTheStartTakesItsIssueBalance) {
  for (double issue_bal : {400000.0, 0.0}) {
    InfoDeal d;
    d.make_store();
    PAYBLOCK *b = d.block(1);
    d.c->cmo_issue_cdu_date = 20230501;
    PB_ORIGBAL_REDUCED_TO *issue = mk<PB_ORIGBAL_REDUCED_TO>(d.c);
    issue->pbbr_paydate = 20230501;
    issue->pbbr_origbal = issue_bal;
    PB_ORIGBAL_REDUCED_TO *zero = mk<PB_ORIGBAL_REDUCED_TO>(d.c);
    zero->pbbr_paydate = 20230901;
    zero->pbbr_origbal = 0.0;
    issue->pbbr_next = zero;
    b->pb_pbbr_list = issue;
    b->pb_latestcdu_pbbrp = zero;
    TRANCHE *t = d.tranche(1, {b});
    t->t_py_basis_type = 1;
    t->t_need_pbbr_scale = 1;
    InfoOut out;
    ASSERT_EQ(info(d, 1, 1000, 1.0, out), 0) << err(d.c);
    EXPECT_EQ(out.origbal, issue_bal > 0 ? 1000 : 0) << issue_bal;
  }
}

TEST(TrancheInfo, BondOfAnAgencyPoolDealTakesItsAccruedDays) {
  InfoDeal d;
  d.make_store();
  TRANCHE *t = d.tranche(1, {d.block(1)});
  t->t_py_basis_type = 1;
  t->t_ndays_accrue_int_1st = 15;
  t->t_delaydays = 24;
  d.c->cmo_is_mbspool = 6;
  d.c->cmo_pool_bdp = mk<BD>(d.c);
  d.c->cmo_pool_bdp->bd_accrued_days = 9;
  InfoOut out;
  ASSERT_EQ(info(d, 1, -1, 1.0, out), 0) << err(d.c);
  EXPECT_EQ(out.ndays, 9);
  EXPECT_EQ(out.delay, 0);
}

TEST(TrancheInfo, BadTrancheNumber) {
  InfoDeal d;
  d.tranche(1);
  InfoOut out;
  EXPECT_EQ(info(d, 5, -1, 1.0, out), CMO_JUMP_RUNTIME);
  EXPECT_EQ(err(d.c), "Bad tranche# 5 ");
}

TEST(TrancheInfo, WithoutAStoreEveryExposedVectorShowsZeros) {
  InfoDeal d;
  TRANCHE *t = d.tranche(1, {d.block(1)});
  t->t_py_basis_type = 1;
  for (int k : {4, 5, 14, 37, 48})
    d.c->cmo_dskio_make_vectors[k] = 2;
  d.c->cmo_dskio_make_vectors[40] = 1;  // kept for the engine only
  InfoOut out;
  ASSERT_EQ(info(d, 1, -1, 1.0, out), 0) << err(d.c);
  for (int k : {4, 5, 14, 37, 48})
    EXPECT_EQ(d.o->ocmot_vectors[k], CMO_ZEROVECT) << k;
  EXPECT_EQ(d.o->ocmot_vectors[40], nullptr);
  EXPECT_EQ(d.o->ocmot_vectors[6], nullptr);
  EXPECT_EQ(d.o->ocmot_vnotional_bals, CMO_ZEROVECT);
  EXPECT_EQ(d.o->ocmot_vexcessdefint, CMO_ZEROVECT);
  EXPECT_EQ(d.o->ocmot_vtaxpv, CMO_ZEROVECT);
}

/* The interface vector of each exposed result vector of a regular bond is
   the stored series of its field. */
TEST(TrancheInfo, RegularBondVectorsPointAtTheirStoredSeries) {
  const std::pair<int, int> table[] = {{4, 4},   {5, 12},  {6, 13},  {7, 14},  {8, 11},  {9, 15},  {10, 16}, {11, 17},
                                       {12, 6},  {13, 18}, {14, 5},  {15, 7},  {16, 19}, {17, 8},  {18, 9},  {19, 20},
                                       {20, 10}, {21, 21}, {22, 22}, {23, 23}, {25, 24}, {26, 29}, {27, 25}, {28, 30},
                                       {29, 31}, {30, 32}, {31, 26}, {32, 27}, {33, 28}, {34, 86}, {35, 87}, {36, 88},
                                       {37, 90}, {38, 89}, {39, 33}, {40, 34}, {41, 35}, {42, 37}, {43, 38}, {44, 93},
                                       {45, 40}, {46, 43}, {47, 97}, {48, 91}, {49, 92}, {130, 85}};
  InfoDeal d;
  TRANCHE *t = d.regular_bond();
  t->t_has_coupon_cap_rate = 1;
  d.c->cmo_util_mbp = mk<MB>(d.c);
  MB *mb = d.c->cmo_util_mbp;
  mb->mb_vprincipal = mk<double>(d.c, 4);
  mb->mb_vinterest = mk<double>(d.c, 4);
  mb->mb_vcashflow = mk<double>(d.c, 4);
  mb->mb_vbalance = mk<double>(d.c, 4);
  for (auto [v, f] : table) {
    d.series(f);
    d.c->cmo_dskio_make_vectors[v] = 2;
  }
  for (int v = 0; v < 4; v++)
    d.c->cmo_dskio_make_vectors[v] = 3;
  InfoOut out;
  ASSERT_EQ(info(d, 1, -1, 1.0, out), 0) << err(d.c);
  for (auto [v, f] : table)
    EXPECT_EQ(d.o->ocmot_vectors[v], d.store->scen_dskiot[f]) << "vector " << v << " field " << f;
  EXPECT_EQ(d.o->ocmot_vectors[0], mb->mb_vprincipal);
  EXPECT_EQ(d.o->ocmot_vectors[1], mb->mb_vinterest);
  EXPECT_EQ(d.o->ocmot_vectors[2], mb->mb_vcashflow);
  EXPECT_EQ(d.o->ocmot_vectors[3], mb->mb_vbalance);
  EXPECT_EQ(d.o->ocmot_vprincipal, mb->mb_vprincipal);
  EXPECT_EQ(d.o->ocmot_vbalance, mb->mb_vbalance);
  EXPECT_EQ(d.o->ocmot_vwritedowns, d.store->scen_dskiot[6]);
  EXPECT_EQ(d.o->ocmot_vschedprincipals, d.store->scen_dskiot[4]);
  EXPECT_EQ(d.o->ocmot_vunschedprincipals, d.store->scen_dskiot[12]);
  // Field 3 is not among the time series: the fixed notional field follows the store as it is.
  EXPECT_EQ(d.o->ocmot_vnotional_bals, d.store->scen_dskiot[11]);
  EXPECT_EQ(d.o->ocmot_vaccrdirprincipals, d.store->scen_dskiot[13]);
  EXPECT_EQ(d.o->ocmot_vclass_prepaypcts, d.store->scen_dskiot[22]);
}

TEST(TrancheInfo, RegularBondFeaturesTurnVectorsToZeros) {
  struct Case {
    const char *what;
    std::vector<int> zeros;
    void (*setup)(StoreDeal &, TRANCHE *, PAYBLOCK *, CLASS *);
  } cases[] = {
      {"everything the bond has", {}, [](StoreDeal &, TRANCHE *, PAYBLOCK *, CLASS *) {}},
      {"no deferred claims",
       {40, 41, 42, 43},
       [](StoreDeal &, TRANCHE *t, PAYBLOCK *, CLASS *) { t->t_has_deferclaim = 0; }},
      {"no make-whole rule",
       {45},
       [](StoreDeal &, TRANCHE *, PAYBLOCK *b, CLASS *) { b->pb_how_int_paid_in_payrules = 0; }},
      {"class without write-down balance interest",
       {28, 29, 30},
       [](StoreDeal &, TRANCHE *, PAYBLOCK *, CLASS *c) { c->class_calc_wdbalint = 0; }},
      {"class does not pass sched/unsched through",
       {4, 5},
       [](StoreDeal &, TRANCHE *, PAYBLOCK *, CLASS *c) { c->class_propagate_sched_unsched = 2; }},
      {"class without a scheduled-principal rule",
       {4, 5},
       [](StoreDeal &, TRANCHE *, PAYBLOCK *, CLASS *c) { c->class_propagate_sched_unsched = 0; }},
      {"class with a scheduled-principal rule",
       {},
       [](StoreDeal &, TRANCHE *, PAYBLOCK *, CLASS *c) {
         c->class_propagate_sched_unsched = 0;
         c->class_has_schedp_alloc_rule = 1;
       }},
      {"same-as rule keeps the class vectors",
       {},
       [](StoreDeal &, TRANCHE *t, PAYBLOCK *, CLASS *c) {
         c->class_propagate_sched_unsched = 2;
         t->t_has_sameas_rule = 1;
       }},
      {"coupon-cap shortfall not accumulated",
       {26},
       [](StoreDeal &, TRANCHE *, PAYBLOCK *, CLASS *c) { c->class_shortfalls_earnint[4] = 3; }},
      {"coupon-cap shortfall not paid back",
       {25, 27},
       [](StoreDeal &, TRANCHE *, PAYBLOCK *, CLASS *c) { c->class_shortfalls_payback[4] = 2; }},
      {"support percentage of a deal with losses",
       {34},
       [](StoreDeal &d, TRANCHE *, PAYBLOCK *, CLASS *) { d.c->cmo_deal_with_losses = 1; }},
      {"support percentage kept with its own support record",
       {},
       [](StoreDeal &d, TRANCHE *t, PAYBLOCK *, CLASS *) {
         d.c->cmo_deal_with_losses = 1;
         t->t_credit_support_curper = mk<CREDIT_SUPPORT>(d.c);
       }},
      {"support percentage of the lowest bit",
       {34},
       [](StoreDeal &d, TRANCHE *t, PAYBLOCK *, CLASS *) {
         d.c->cmo_deal_with_losses = 1;
         t->t_credit_support_curper = mk<CREDIT_SUPPORT>(d.c);
         t->t_support_bitflag = 1;
       }},
      {"support percentage kept by bit 0x400",
       {},
       [](StoreDeal &d, TRANCHE *t, PAYBLOCK *, CLASS *) {
         d.c->cmo_deal_with_losses = 1;
         t->t_support_bitflag = 0x401;
       }},
  };
  for (const Case &k : cases) {
    InfoDeal d;
    TRANCHE *t = d.regular_bond();
    PAYBLOCK *b = d.block_of(t);
    CLASS *cls = b->pb_classp;
    for (int v = 4; v <= 49; v++)
      d.c->cmo_dskio_make_vectors[v] = 2;
    for (int f = 4; f < SCEN_N_DSKIOT; f++)
      d.series(f);
    k.setup(d, t, b, cls);
    InfoOut out;
    ASSERT_EQ(info(d, 1, -1, 1.0, out), 0) << err(d.c);
    for (int v = 4; v <= 48; v++) {
      const bool zero = std::find(k.zeros.begin(), k.zeros.end(), v) != k.zeros.end();
      if (v == 24)
        continue;
      if (zero) {
        EXPECT_EQ(d.o->ocmot_vectors[v], CMO_ZEROVECT) << k.what << ": vector " << v;
      } else {
        EXPECT_NE(d.o->ocmot_vectors[v], CMO_ZEROVECT) << k.what << ": vector " << v;
      }
    }
    EXPECT_EQ(d.o->ocmot_vectors[49], nullptr) << "only a tranche with a coupon cap shows its rate";
    if (std::find(k.zeros.begin(), k.zeros.end(), 4) != k.zeros.end()) {
      EXPECT_EQ(d.o->ocmot_vschedprincipals, CMO_ZEROVECT) << "the fixed field follows the result vector";
    }
  }
}

TEST(TrancheInfo, ClassPseudoTrancheUsesItsClass) {
  InfoDeal d;
  d.make_store();
  CLASS *cls = mk<CLASS>(d.c);
  cls->class_classno = 1;
  cls->class_propagate_sched_unsched = 2;
  cls->class_shortfalls_payback[4] = 2;  // a block-class setting: not applied to a class tranche
  cls->class_calc_wdbalint = 1;
  d.c->cmo_classes = cls;
  d.c->cmo_nclasses = 1;
  PAYBLOCK *b = d.block(1);
  b->pb_classp = cls;
  TRANCHE *t = d.tranche(1, {b});
  t->t_pseudo_type = 3;
  t->t_classno = 1;
  t->t_py_basis_type = 1;
  for (int v : {4, 5, 25, 27, 28})
    d.c->cmo_dskio_make_vectors[v] = 2;
  for (int f = 4; f < SCEN_N_DSKIOT; f++)
    d.series(f);
  InfoOut out;
  ASSERT_EQ(info(d, 1, -1, 1.0, out), 0) << err(d.c);
  EXPECT_EQ(d.o->ocmot_vectors[4], CMO_ZEROVECT);
  EXPECT_EQ(d.o->ocmot_vectors[5], CMO_ZEROVECT);
  EXPECT_NE(d.o->ocmot_vectors[25], CMO_ZEROVECT);
  EXPECT_NE(d.o->ocmot_vectors[28], CMO_ZEROVECT);
  t->t_classno = 2;
  EXPECT_EQ(info(d, 1, -1, 1.0, out), CMO_JUMP_RUNTIME);
  EXPECT_EQ(err(d.c), "Bad class# 2 ");
}

TEST(TrancheInfo, ExpenseAndCreditTranches) {
  InfoDeal d;
  d.make_store();
  d.c->cmo_util_mbp = mk<MB>(d.c);
  MB *mb = d.c->cmo_util_mbp;
  mb->mb_vinterest = mk<double>(d.c, 4);
  mb->mb_vbalance = mk<double>(d.c, 4);
  for (int f = 4; f < SCEN_N_DSKIOT; f++)
    d.series(f);
  for (int v = 0; v < CMO_N_DSKIO_VECTORS; v++)
    d.c->cmo_dskio_make_vectors[v] = 2;
  EXPENSE exp{};
  exp.exp_pmtcalc_trno = 2;
  exp.exp_pmtcalc_method = 1;
  TRANCHE *te = d.tranche(1, {d.block(1)});
  te->t_expp = &exp;
  te->t_py_basis_type = 1;
  InfoOut out;
  ASSERT_EQ(info(d, 1, -1, 1.0, out), 0) << err(d.c);
  EXPECT_EQ(d.o->ocmot_vectors[3], mb->mb_vbalance);
  EXPECT_EQ(d.o->ocmot_vectors[128], mb->mb_vinterest);
  EXPECT_EQ(d.o->ocmot_vectors[127], d.store->scen_dskiot[6]);
  EXPECT_EQ(d.o->ocmot_vectors[129], d.store->scen_dskiot[4]);
  EXPECT_EQ(d.o->ocmot_vectors[37], d.store->scen_dskiot[90]);
  EXPECT_EQ(d.o->ocmot_vectors[14], nullptr) << "an expense shows only its own vectors";
  exp.exp_pmtcalc_method = 2;
  ASSERT_EQ(info(d, 1, -1, 1.0, out), 0);
  EXPECT_EQ(d.o->ocmot_vectors[37], CMO_ZEROVECT);
  EXPECT_EQ(d.o->ocmot_vectors[3], mb->mb_vbalance);
  exp.exp_pmtcalc_trno = 0;
  ASSERT_EQ(info(d, 1, -1, 1.0, out), 0);
  EXPECT_EQ(d.o->ocmot_vectors[3], CMO_ZEROVECT);
  EXPECT_EQ(d.o->ocmot_vectors[37], CMO_ZEROVECT);
  te->t_expp = nullptr;

  CREDIT cred{};
  TRANCHE *tc = d.tranche(2, {d.block(2)});
  tc->t_credp = &cred;
  tc->t_py_basis_type = 1;
  ASSERT_EQ(info(d, 2, -1, 1.0, out), 0) << err(d.c);
  EXPECT_EQ(d.o->ocmot_vectors[111], d.store->scen_dskiot[7]);
  EXPECT_EQ(d.o->ocmot_vectors[118], d.store->scen_dskiot[14]);
  EXPECT_EQ(d.o->ocmot_vectors[121], d.store->scen_dskiot[6]);
  for (int v = 122; v <= 126; v++)
    EXPECT_EQ(d.o->ocmot_vectors[v], CMO_ZEROVECT) << v;
  CRED_CLAIM_BUCKET bucket{};
  cred.cred_claim_bucket_list = &bucket;
  ASSERT_EQ(info(d, 2, -1, 1.0, out), 0);
  EXPECT_EQ(d.o->ocmot_vectors[122], d.store->scen_dskiot[8]);
  EXPECT_EQ(d.o->ocmot_vectors[126], d.store->scen_dskiot[38]);
  tc->t_credp = nullptr;
}

TEST(TrancheInfo, HedgeLegDaysAccrued) {
  InfoDeal d;
  d.make_store();
  d.series(90);
  d.c->cmo_dskio_make_vectors[37] = 2;
  HEDGELEG leg{};
  TRANCHE *t = d.tranche(1, {d.block(1)});
  t->t_py_basis_type = 1;
  t->t_hlegp = &leg;
  InfoOut out;
  for (int method : {1, 2}) {
    leg.hleg_optpmt_method = method;
    ASSERT_EQ(info(d, 1, -1, 1.0, out), 0) << err(d.c);
    EXPECT_EQ(d.o->ocmot_vectors[37], method == 1 ? d.store->scen_dskiot[90] : CMO_ZEROVECT) << method;
  }
  t->t_hlegp = nullptr;
}

struct CollatDeal : InfoDeal {
  TRANCHE *t;
  CMO__GROUP *groups[3] = {};
  CollatDeal(int groupno) {
    make_store();
    for (int f = 4; f < SCEN_N_DSKIOT; f++)
      series(f);
    for (int v = 0; v < CMO_N_DSKIO_VECTORS; v++)
      c->cmo_dskio_make_vectors[v] = 2;
    c->cmo_vgroupp = mk<CMO__GROUP *>(c, 3);
    c->cmo_max_groupno = 2;
    for (int g = 0; g <= 2; g++) {
      c->cmo_vgroupp[g] = mk<CMO__GROUP>(c);
      c->cmo_vgroupp[g]->group_groupno = g;
      groups[g] = c->cmo_vgroupp[g];
    }
    PAYBLOCK *b = block(1);
    b->pb_groupno = (short)groupno;
    t = tranche(1, {b});
    t->t_pseudo_type = 4;
    t->t_py_basis_type = 1;
    c->cmo_deal_with_losses = 1;
    c->cmo_coll_has_arm = 1;
  }
  /* The root class of the deal, with its distribution type. */
  CLASS *root_class(int distrib_type) {
    CLASS *root = mk<CLASS>(c);
    root->class_distrib_type = distrib_type;
    c->cmo_classes = root;
    c->cmo_root_classp = root;
    return root;
  }
};

TEST(TrancheInfo, CollateralTrancheVectors) {
  CollatDeal d(0);
  InfoOut out;
  ASSERT_EQ(info(d, 1, -1, 1.0, out), 0) << err(d.c);
  const std::pair<int, int> some[] = {{4, 4},    {5, 12},   {50, 13},  {52, 11},  {59, 19},  {68, 24},
                                      {69, 29},  {71, 26},  {88, 41},  {110, 75}, {130, 85}, {148, 82},
                                      {150, 84}, {134, 64}, {135, 65}, {139, 69}, {140, 61}, {143, 70}};
  for (auto [v, f] : some)
    EXPECT_EQ(d.o->ocmot_vectors[v], d.store->scen_dskiot[f]) << "vector " << v;
  EXPECT_EQ(d.o->ocmot_forb_recov_vectors, d.c->cmo_forb_recov_vectors);
  ASSERT_NE(d.o->ocmot_forb_recov_vectors, nullptr);
  EXPECT_EQ(d.o->ocmot_forb_recov_vectors[0], d.store->scen_dskiot[133]);
  EXPECT_EQ(d.o->ocmot_forb_recov_vectors[14], d.store->scen_dskiot[147]);
  ASSERT_NE(d.o->ocmot_forb_resolv_vectors, nullptr);
  EXPECT_EQ(d.o->ocmot_forb_resolv_vectors[0], d.store->scen_dskiot[118]);
  EXPECT_EQ(d.o->ocmot_stl_status_vectors, nullptr) << "no student loans";
  EXPECT_EQ(d.o->ocmot_residual_vectors, nullptr) << "no residual assets";
  EXPECT_EQ(d.o->ocmot_vectors[14], nullptr) << "not a collateral vector";
}

TEST(TrancheInfo, CollateralFeatures) {
  struct Case {
    const char *what;
    int groupno;
    void (*setup)(CollatDeal &);
    std::vector<int> zeros;
    std::vector<int> kept;
  } cases[] = {
      {"group 0 keeps everything", 0, [](CollatDeal &) {}, {}, {69, 71, 136, 59, 53, 4, 5}},
      {"no losses",
       0,
       [](CollatDeal &d) { d.c->cmo_deal_with_losses = 0; },
       {53, 54, 57, 61, 64, 66, 67, 71, 74, 77, 83, 87, 96, 98, 100, 105, 106, 134, 142, 146, 148},
       {55, 143, 150}},
      {"no adjustable-rate collateral", 0, [](CollatDeal &d) { d.c->cmo_coll_has_arm = 0; }, {59}, {58}},
      {"swap assets of the group",
       0,
       [](CollatDeal &d) {
         d.c->cmo_deal_has_swap_assets = 1;
         d.groups[0]->group_has_assets = 1;
       },
       {4, 5},
       {}},
      {"swap assets elsewhere", 0, [](CollatDeal &d) { d.c->cmo_deal_has_swap_assets = 1; }, {}, {4, 5}},
      {"delinquency on default", 0, [](CollatDeal &d) { d.groups[0]->group_delinq_on_default_used = 1; }, {136}, {}},
      {"group 1 without a root list", 1, [](CollatDeal &) {}, {69, 71}, {}},
      {"group 1 under a root list", 1, [](CollatDeal &d) { d.root_class(4)->class_nsubclasses = 2; }, {71}, {69}},
      {"group 2 beyond the root list", 2, [](CollatDeal &d) { d.root_class(4)->class_nsubclasses = 1; }, {69}, {}},
      {"group 1 whose first parent is the root group",
       1,
       [](CollatDeal &d) {
         d.root_class(4);
         d.c->cmo_root_group_type = 5;
         d.c->cmo_root_groupp = d.groups[2];
         d.groups[1]->group_n_ups = 1;
         d.groups[1]->group_v_ups = mk<short>(d.c, 1);
         d.groups[1]->group_v_ups[0] = 2;
       },
       {},
       {69}},
      {"group 1 as an explicit support basis group",
       1,
       [](CollatDeal &d) {
         d.c->cmo_credit_basis = 2;
         d.c->cmo_nsupport_basis_groupnos = 1;
         static int basis[1] = {1};
         d.c->cmo_vsupport_basis_groupnos = basis;
       },
       {69},
       {71}},
  };
  for (const Case &k : cases) {
    CollatDeal d(k.groupno);
    k.setup(d);
    InfoOut out;
    ASSERT_EQ(info(d, 1, -1, 1.0, out), 0) << k.what << ": " << err(d.c);
    for (int v : k.zeros)
      EXPECT_EQ(d.o->ocmot_vectors[v], CMO_ZEROVECT) << k.what << ": vector " << v;
    for (int v : k.kept)
      EXPECT_NE(d.o->ocmot_vectors[v], CMO_ZEROVECT) << k.what << ": vector " << v;
    d.c->cmo_vsupport_basis_groupnos = nullptr;
  }
}

TEST(TrancheInfo, CollateralStatusAndResidualVectors) {
  CollatDeal d(0);
  d.c->cmo_coll_has_student_loans = 1;
  d.groups[0]->group_has_assets = 0x80;
  InfoOut out;
  ASSERT_EQ(info(d, 1, -1, 1.0, out), 0) << err(d.c);
  ASSERT_NE(d.o->ocmot_stl_status_vectors, nullptr);
  EXPECT_EQ(d.o->ocmot_stl_status_vectors, d.c->cmo_stl_status_vectors);
  for (int i = 0; i < 14; i++)
    EXPECT_EQ(d.o->ocmot_stl_status_vectors[i], d.store->scen_dskiot[102 + i]) << i;
  double **slots = d.c->cmo_stl_status_vectors;
  ASSERT_NE(d.o->ocmot_residual_vectors, nullptr);
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(d.o->ocmot_residual_vectors[i], d.store->scen_dskiot[99 + i]) << i;
  ASSERT_EQ(info(d, 1, -1, 1.0, out), 0);
  EXPECT_EQ(d.c->cmo_stl_status_vectors, slots) << "the slots are made once";
  // A subset group has no status vectors of its own.
  d.groups[0]->group_subset_toptkn = (char *)"subset";
  ASSERT_EQ(info(d, 1, -1, 1.0, out), 0);
  EXPECT_EQ(d.o->ocmot_stl_status_vectors, nullptr);
  d.groups[0]->group_subset_toptkn = nullptr;
}

TEST(TrancheInfo, ResidualVectorsOfAMissingStoreOutliveTheCall) {
  CollatDeal d(0);
  d.groups[0]->group_has_assets = 0x80;
  d.c->cmo_dskio_ith_scenario = 1;  // no store for this scenario
  InfoOut out;
  ASSERT_EQ(info(d, 1, -1, 1.0, out), 0) << err(d.c);
  ASSERT_NE(d.o->ocmot_residual_vectors, nullptr);
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(d.o->ocmot_residual_vectors[i], CMO_ZEROVECT) << i;
  EXPECT_EQ(d.o->ocmot_vectors[50], CMO_ZEROVECT);
}

TEST(TrancheInfo, SurplusVector) {
  CollatDeal d(0);
  TRANCHE *bond = d.tranche(2, {d.block(2)});
  bond->t_py_basis_type = 1;
  d.c->cmo_util_vsurplus = mk<double>(d.c, 4);
  double scen_surplus[4] = {};
  d.c->cmo_vsurplus = scen_surplus;
  d.c->cmo_surplus_trancheno = 3;
  struct Case {
    int trno;
    int surplus_trno;
    bool has_vsurplus;
    bool expect_surplus;
  } cases[] = {{1, 3, true, true}, {2, 3, true, false}, {2, 2, true, true}, {2, 2, false, false}};
  for (const Case &k : cases) {
    d.c->cmo_surplus_trancheno = k.surplus_trno;
    d.c->cmo_vsurplus = k.has_vsurplus ? scen_surplus : nullptr;
    InfoOut out;
    ASSERT_EQ(info(d, k.trno, -1, 1.0, out), 0) << err(d.c);
    double *expect = k.expect_surplus ? d.c->cmo_util_vsurplus : CMO_ZEROVECT;
    EXPECT_EQ(out.vsurplus, expect) << k.trno << " " << k.surplus_trno;
    EXPECT_EQ(d.o->ocmot_vectors[24], expect);
  }
  d.c->cmo_vsurplus = nullptr;
}

TEST(TrancheInfo, ChildDealShowsItsOwnCashFlows) {
  InfoDeal d;
  CMO *kid = make_child(d.c, "KID");
  kid->cmo_assoc_ocmop = d.o;
  kid->cmo_vtranches = mk<TRANCHE *>(kid, 2);
  TRANCHE *t = mk<TRANCHE>(kid);
  t->t_trancheno = 1;
  t->t_py_basis_type = 1;
  t->t_expp = nullptr;
  kid->cmo_tranches = t;
  kid->cmo_vtranches[1] = t;
  kid->cmo_ntranches = 1;
  CREDIT cred{};
  t->t_credp = &cred;  // a credit tranche shows no scheduled principal of its own
  // The utility MB belongs to the top deal and is shared with its children.
  d.c->cmo_util_mbp = mk<MB>(d.c);
  d.c->cmo_util_mbp->mb_vprincipal = mk<double>(d.c, 4);
  kid->cmo_util_mbp = d.c->cmo_util_mbp;
  for (int v : {0, 4, 5, 20, 44, 130})
    kid->cmo_dskio_make_vectors[v] = 2;
  OCMO ko{};
  ko.ocmo_cmop = kid;
  double curbals[2] = {0, 10};
  ko.ocmo_tranche_curbals = curbals;
  double basis, origbal, py, net, *vs;
  int nd, dl, cab;
  ASSERT_EQ(
      deal_trap(kid, [&] { cm_itranche_info(&ko, 1, -1, 1.0, &basis, &origbal, &nd, &dl, &py, &net, &vs, &cab); }), 0)
      << err(kid);
  EXPECT_EQ(ko.ocmot_vectors[0], kid->cmo_util_mbp->mb_vprincipal);
  for (int v : {4, 5, 20, 44, 130})
    EXPECT_EQ(ko.ocmot_vectors[v], CMO_ZEROVECT) << "no store: vector " << v;
  EXPECT_EQ(basis, 10.0);
  t->t_credp = nullptr;
}

}  // namespace

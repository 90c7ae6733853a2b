// What a tranche's statistics need besides its cash flows: the price/yield
// basis and face, accrual and delay inputs, the surplus vector and the
// interface's result vectors pointed at the current scenario's stored
// series; and whether a period is a payment period of a tranche.
#include <algorithm>
#include <cstring>
#include <vector>

#include "deal/cmoutil.h"

/* ---- lookups ---- */

static CMO__GROUP *group_by_number(CMO *cmop, int groupno) {
  if (groupno < 0 || groupno > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[groupno])
    return cm_group_errdieno(cmop, groupno);
  return cmop->cmo_vgroupp[groupno];
}

static CLASS *class_by_number(CMO *cmop, int classno) {
  if (classno < 1 || classno > cmop->cmo_nclasses)
    return cm_class_errdieno(cmop, classno);
  return cmo_classno_p(cmop, classno);
}

/* ---- price/yield basis ---- */

int cmo_get_tranche_py_basis_type(OCMO *ocmop, CMO *cmop, TRANCHE *trp, int errchk_flag) {
  switch (ocmop->ocmo_py_basis_use_bal) {
    case 0:
      return trp->t_py_basis_type;
    case 1:
      if (!ocmop->ocmot_vnotional_bals && errchk_flag)
        cm_errdie(cmop, 0, nullptr,
                  "Setting ocmo_py_basis_use_bal=OCMO_PY_BASIS_USE_NOTIONAL_BAL requires (direct or indirect) setting "
                  "of ocmo_select_ocmot_vectors[OCMOTV_notional_bal]=TRUE",
                  "", "");
      return 2;
    case 2:
      return 1;
    default:
      cm_errdieno(cmop, "Incorrect setting for ocmo_py_basis_use_bal ", ocmop->ocmo_py_basis_use_bal);
      return 0;
  }
}

static double formula_origbal(OCMO *ocmop, CMO *cmop, const TRANCHE *trp) {
  const int n = trp->t_py_basis_formula_trgrp;
  switch (trp->t_py_basis_formula_type) {
    case 3:
      // A group the interface does not list has no balance to read.
      if (!ocmop->ocmo_vcollat_grps || n > ocmop->ocmo_n_collat_grps || !ocmop->ocmo_vcollat_grps[n]) {
        cm_group_errdieno(cmop, n);
        return 0.0;
      }
      return ocmop->ocmo_vcollat_grps[n]->grp_origbal;
    case 4:
      if (n > cmop->cmo_ntranches) {
        cm_tranche_errdieno(cmop, n);
        return 0.0;
      }
      return ocmop->ocmo_tranche_origbals[n];
    default:
      return trp->t_py_basis_formula_origbal;
  }
}

double cmo_get_tranche_py_basis(OCMO *ocmop, CMO *cmop, TRANCHE *trp, int want_original_face, double face_forex_scaling,
                                int errchk_flag) {
  const int trno = trp->t_trancheno;
  if (want_original_face) {
    int type = 1;
    switch (ocmop->ocmo_py_basis_use_original_face) {
      case 0:
        type = 1;
        break;
      case 1:
        type = trp->t_py_basis_type;
        break;
      case 2:
        type = 2;
        break;
      default:
        cm_errdieno(cmop, "Incorrect setting for ocmo_py_basis_use_original_face ",
                    ocmop->ocmo_py_basis_use_original_face);
        type = 1;
        break;
    }
    double amount;
    switch (type) {
      case 2:
        amount = ocmop->ocmo_tranche_orignotbals[trno];
        break;
      case 5:
        amount = formula_origbal(ocmop, cmop, trp);
        break;
      case 1:
        amount = ocmop->ocmo_tranche_origbals[trno];
        break;
      default:
        cm_errdieno(cmop, "CMO_GET_TRANCHE_PY_BASIS: bad PY_BASIS type", trp->t_py_basis_type);
        amount = 0.0;
        break;
    }
    return amount * face_forex_scaling;
  }
  switch (cmo_get_tranche_py_basis_type(ocmop, cmop, trp, errchk_flag)) {
    case 2:
      // Unchecked, the notional balance may not have been kept at all.
      return ocmop->ocmot_vnotional_bals ? ocmop->ocmot_vnotional_bals[0] : 0.0;
    case 5: {
      const double *v = ocmop->ocmot_vectors[48];
      if (v && v[0] != 0.0)
        return v[0];
      return ocmop->ocmo_tranche_curbals[trno] * face_forex_scaling;
    }
    case 1:
      return ocmop->ocmo_tranche_curbals[trno] * face_forex_scaling;
    default:
      cm_errdieno(cmop, "CMO_GET_TRANCHE_PY_BASIS: bad PY_BASIS type", trp->t_py_basis_type);
      return 0.0;
  }
}

int cm_tranche_has_pay_make_whole_rule(CMO *cmop, TRANCHE *trp) {
  for (const BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
    const PAYBLOCK *blkp = cm_blockpct_blkp(cmop, bp);
    if (blkp && (blkp->pb_how_int_paid_in_payrules & 0x20))
      return 1;
  }
  return 0;
}

/* ---- pay periods ---- */

int cm_is_tr_pay_period(CMO *cmop, TRANCHE *trp, int per) {
  if (!trp->t_binfop)
    return 0;
  PAYBLOCK *blkp = cm_blockpct_blkp(cmop, trp->t_binfop);
  if (!blkp)
    return 0;
  if (!blkp->pb_has_var_freq) {
    const int first = blkp->pb_cdi_stages.pbs_firstpay_period;
    const PAYBLOCK_STAGE *stagep = blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
    if (per >= first && (stagep->pbs_paymos <= 1 || (per - first) % stagep->pbs_paymos == 0))
      return 1;
  } else if (cm_is_block_nominal_pay_per(cmop, blkp, per)) {
    return 1;
  }
  if (blkp->pb_pay_when_toptkn && cm_force_curper_eval_expr(cmop, per, blkp->pb_pay_when_toptkn) > 0.00001)
    return 1;
  if (cmop->cmo_deal_paid_down_date && (cmop->cmo_deal_paid_down_date == 99999999 ||
                                        cmop->cmo_deal_paid_down_date <= cm_curper_to_deal_paydate(cmop, per)))
    return 1;
  if (per > 0 && per == cmop->cmo_current_deal_terminate_curper)
    return 1;
  if (per == cmop->cmo_deal_terminal_curper && (cmop->cmo_treat_deal_terminal_curper_as & 1))
    return 1;
  if (!blkp->pb_pay_when_toptkn)
    return 0;
  // A pay-when block paid in the period if the run says it did.
  cm_read_tranche_extended_dskiofldsp(cmop, trp->t_trancheno, per, 1.0, 0, nullptr);
  const double *f = cmop->cmo_dskioflds.dskiofld_vector;
  if (per < cmop->cmo_startper)
    return f[1] > 0.0 ? 1 : 0;
  if (cmop->cmo_dskio_make_vectors[37] == 0) {
    if (!blkp->pb_use_optimal_intpay_on_reduced_bal) {
      const CMO *top = cm_thread_get_matriarch_cmop(cmop);
      const double paid = top && top->cmo_deal_need_optimal_int ? f[5] : f[1];
      if (paid > 0.0)
        return 1;
    }
  } else if (f[90] > 0.0) {
    return 1;
  }
  if (blkp->pb_start_prev_intpay_date > 0 && per == cm_deal_paydate_to_curper(cmop, blkp->pb_start_prev_intpay_date))
    return 1;
  return 0;
}

/* ---- result vectors ---- */

namespace {

/* A source of a result vector: a stored field, or one of the utility MB's
   four vectors. */
enum : short { SRC_MB_PRINCIPAL = -1, SRC_MB_INTEREST = -2, SRC_MB_CASHFLOW = -3, SRC_MB_BALANCE = -4 };

struct Source {
  short vect;
  short field;
};

constexpr Source MB_SOURCES[] = {
    {0, SRC_MB_PRINCIPAL}, {1, SRC_MB_INTEREST}, {2, SRC_MB_CASHFLOW}, {3, SRC_MB_BALANCE}};

constexpr Source REGULAR_SOURCES[] = {{4, 4},   {5, 12},  {6, 13},  {7, 14},  {8, 11},  {9, 15},  {10, 16}, {11, 17},
                                      {12, 6},  {13, 18}, {14, 5},  {15, 7},  {16, 19}, {17, 8},  {18, 9},  {19, 20},
                                      {20, 10}, {21, 21}, {22, 22}, {23, 23}, {25, 24}, {26, 29}, {27, 25}, {28, 30},
                                      {29, 31}, {30, 32}, {31, 26}, {32, 27}, {33, 28}, {34, 86}, {35, 87}, {36, 88},
                                      {37, 90}, {38, 89}, {39, 33}, {40, 34}, {41, 35}, {42, 37}, {43, 38}, {44, 93},
                                      {45, 40}, {46, 43}, {47, 97}, {48, 91}, {130, 85}};

constexpr Source EXPENSE_SOURCES[] = {{3, SRC_MB_BALANCE},    {37, 90}, {44, 93}, {127, 6},
                                      {128, SRC_MB_INTEREST}, {129, 4}};

constexpr Source CREDIT_SOURCES[] = {{44, 93},  {111, 7},  {112, 19}, {113, 18}, {114, 4},  {115, 12},
                                     {116, 13}, {117, 16}, {118, 14}, {119, 11}, {120, 17}, {121, 6},
                                     {122, 8},  {123, 9},  {124, 20}, {125, 37}, {126, 38}};

}  // namespace

/* The additional collateral vectors and the stored fields behind them. */
static const int ocmo_addlvect_ocmotv_list[10] = {134, 135, 136, 137, 138, 139, 140, 141, 142, 143};
static const int ocmo_addlvect_dskio_list[10] = {64, 65, 66, 67, 68, 69, 61, 62, 63, 70};

/* Result vectors that a deal without losses shows as zeros. */
static const int no_loss_zero_vects[] = {53,  54,  57,  61,  64,  66,  67,  71,  74,  75,  76,  77,  83,
                                         84,  85,  86,  87,  96,  97,  98,  100, 105, 106, 134, 135, 136,
                                         137, 138, 139, 140, 141, 142, 146, 147, 148, 149, 151, 152};

namespace {

struct VectorSetter {
  OCMO *ocmop;
  CMO *cmop;
  SCEN_DSKIO *store;
  const MB *mbp;
  bool store_is_temporary;

  bool exposed(int k) const { return cmop->cmo_dskio_make_vectors[k] >= 2; }

  double *series(int field) const {
    double *v = store->scen_dskiot[field];
    return v ? v : CMO_ZEROVECT;
  }

  double *mb_vector(short src) const {
    if (!mbp)
      return nullptr;
    switch (src) {
      case SRC_MB_PRINCIPAL:
        return mbp->mb_vprincipal;
      case SRC_MB_INTEREST:
        return mbp->mb_vinterest;
      case SRC_MB_CASHFLOW:
        return mbp->mb_vcashflow;
      default:
        return mbp->mb_vbalance;
    }
  }

  void set(int k, double *v) const {
    if (exposed(k))
      ocmop->ocmot_vectors[k] = v;
  }

  void zero(int k) const { set(k, CMO_ZEROVECT); }

  void zero_range(int from, int to) const {
    for (int k = from; k <= to; k++)
      zero(k);
  }

  template <size_t N>
  void apply(const Source (&table)[N]) const {
    for (const Source &s : table)
      set(s.vect, s.field < 0 ? mb_vector(s.field) : series(s.field));
  }

  void apply(const CM_RESULT_FIELD *table, int n) const {
    for (int i = 0; i < n; i++)
      set(table[i].vect, series(table[i].field));
  }
};

}  // namespace

/* Stand-in for the query layer's credit-support record of a tranche: the one
   in force for the current period. */
static const CREDIT_SUPPORT *tranche_credsupp(const TRANCHE *trp) {
  return trp->t_credit_support_curper;
}

// Whether a group is one of the deal's credit-support basis groups.
static bool group_in_support_basis(CMO *cmop, int groupno) {
  std::vector<int> basis((size_t)std::max(cmop->cmo_nsupport_basis_groupnos, 0) + 1);
  int n = 0;
  cmo_get_support_basis_groups(cmop, &n, basis.data(), 0);
  return std::find(basis.begin(), basis.begin() + n, groupno) != basis.begin() + n;
}

static void class_zeroes(const VectorSetter &vs, const CLASS *classp, bool block_class) {
  if (!classp)
    return;
  if (classp->class_propagate_sched_unsched == 2 ||
      (classp->class_propagate_sched_unsched == 0 && !classp->class_has_schedp_alloc_rule)) {
    vs.zero(4);
    vs.zero(5);
  }
  if (!block_class)
    return;
  if (classp->class_shortfalls_earnint[CLASS_SHORTFALL_COUPONCAP] == 3)
    vs.zero(26);
  if (classp->class_shortfalls_payback[CLASS_SHORTFALL_COUPONCAP] == 2) {
    vs.zero(25);
    vs.zero(27);
  }
}

static void regular_bond_vectors(const VectorSetter &vs, CMO *cmop, TRANCHE *trp) {
  vs.apply(MB_SOURCES);
  vs.apply(REGULAR_SOURCES);
  if (trp->t_has_coupon_cap_rate)
    vs.set(49, vs.series(92));
  if (cmop->cmo_deal_with_losses &&
      (!(trp->t_support_bitflag & 0x400) || cmop->cmo_settings_credit_support_reporting == 1) &&
      ((trp->t_support_bitflag & 1) || !tranche_credsupp(trp) || cmop->cmo_settings_credit_support_reporting == 1))
    vs.zero(34);
  if (trp->t_hlegp && trp->t_hlegp->hleg_optpmt_method != 1)
    vs.zero(37);
  if (!trp->t_has_sameas_rule && !cmop->cmo_with_historical_collat) {
    if (trp->t_pseudo_type == 3) {
      class_zeroes(vs, class_by_number(cmop, trp->t_classno), false);
    } else {
      for (const BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
        const PAYBLOCK *blkp = cm_blockpct_blkp(cmop, bp);
        if (blkp)
          class_zeroes(vs, blkp->pb_classp, true);
      }
    }
  }
  if (!trp->t_has_deferclaim)
    vs.zero_range(40, 43);
  if (!cmop->cmo_has_account_holdbacks)
    vs.zero_range(107, 110);
  if (!cm_tranche_has_pay_make_whole_rule(cmop, trp))
    vs.zero(45);
  const CLASS *classp = cm_get_class_of_tranche(cmop, trp, 0);
  if (!classp || !classp->class_calc_wdbalint)
    vs.zero_range(28, 30);
}

static void expense_vectors(const VectorSetter &vs, const TRANCHE *trp) {
  vs.apply(EXPENSE_SOURCES);
  if (trp->t_expp->exp_pmtcalc_trno < 1) {
    vs.zero(3);
    vs.zero(37);
  } else if (trp->t_expp->exp_pmtcalc_method != 1) {
    vs.zero(37);
  }
}

static void credit_vectors(const VectorSetter &vs, const TRANCHE *trp) {
  vs.apply(MB_SOURCES);
  vs.apply(CREDIT_SOURCES);
  if (!trp->t_credp->cred_claim_bucket_list)
    vs.zero_range(122, 126);
}

static bool group_keeps_cfreinv(CMO *cmop, const CMO__GROUP *groupp, int groupno) {
  const CLASS *root = cmop->cmo_root_classp;
  if (!root || root->class_distrib_type != 4)
    return false;
  if (cmop->cmo_root_group_type == 5) {
    const int root_no = cmop->cmo_root_groupp ? cmop->cmo_root_groupp->group_groupno : 0;
    return groupp->group_n_ups >= 1 && groupp->group_v_ups && groupp->group_v_ups[0] == root_no;
  }
  return groupno <= root->class_nsubclasses;
}

static double **slots_of(CMO *cmop, double ***loc_slots, int n_slots) {
  if (!*loc_slots)
    *loc_slots =
        (double **)orvelsys_sizemalloc_exact((long)n_slots * (long)sizeof(double *), &cmop->cmo_orvelsys, nullptr);
  return *loc_slots;
}

static void collat_vectors(const VectorSetter &vs, OCMO *ocmop, CMO *cmop, TRANCHE *trp) {
  vs.apply(MB_SOURCES);
  vs.apply(cm_collat_result_fields, CM_N_COLLAT_RESULT_FIELDS);
  if (!trp->t_binfop)
    return;
  const PAYBLOCK *blkp = cm_blockpct_blkp(cmop, trp->t_binfop);
  if (!blkp)
    return;
  const int groupno = blkp->pb_groupno;
  const CMO__GROUP *groupp = group_by_number(cmop, groupno);
  if (!groupp)
    return;
  for (int i = 0; i < 10; i++)
    vs.set(ocmo_addlvect_ocmotv_list[i], vs.series(ocmo_addlvect_dskio_list[i]));
  if (cmop->cmo_coll_has_student_loans && !groupp->group_subset_toptkn && vs.exposed(149)) {
    double **slots = slots_of(cmop, &cmop->cmo_stl_status_vectors, 16);
    for (int i = 0; i < 14; i++)
      slots[i] = vs.series(102 + i);
    ocmop->ocmot_stl_status_vectors = slots;
  }
  if (cmop->cmo_deal_with_losses) {
    if (vs.exposed(152)) {
      double **slots = slots_of(cmop, &cmop->cmo_forb_recov_vectors, 15);
      for (int i = 0; i < 15; i++)
        slots[i] = vs.series(133 + i);
      ocmop->ocmot_forb_recov_vectors = slots;
    }
    if (vs.exposed(151)) {
      double **slots = slots_of(cmop, &cmop->cmo_forb_resolv_vectors, 15);
      for (int i = 0; i < 15; i++)
        slots[i] = vs.series(118 + i);
      ocmop->ocmot_forb_resolv_vectors = slots;
    }
  }
  if ((groupp->group_has_assets & 0x80) && vs.exposed(153)) {
    // The stand-in store of a missing scenario is gone after the call.
    static double *const zero_residuals[3] = {CMO_ZEROVECT, CMO_ZEROVECT, CMO_ZEROVECT};
    ocmop->ocmot_residual_vectors = vs.store_is_temporary ? (double **)zero_residuals : &vs.store->scen_dskiot[99];
  }
  if ((cmop->cmo_deal_has_swap_assets & 1) && (groupp->group_has_assets & 1)) {
    vs.zero(4);
    vs.zero(5);
  }
  if (groupno != 0 && !group_keeps_cfreinv(cmop, groupp, groupno))
    vs.zero(69);
  if (!group_in_support_basis(cmop, groupno))
    vs.zero(71);
  if (groupp->group_delinq_on_default_used)
    vs.zero(136);
  if (!cmop->cmo_deal_with_losses)
    for (int k : no_loss_zero_vects)
      vs.zero(k);
  if (!cmop->cmo_coll_has_arm)
    vs.zero(59);
}

void cm_itranche_info(OCMO *ocmop, int ith_tr, double face_amount, double face_forex_scaling, double *loc_tbasis,
                      double *loc_torigbal, int *loc_tndays_accrued_int, int *loc_tdelaydays, double *loc_tpy_factor,
                      double *loc_tnetmoney_factor, double **loc_vsurplus, int *loc_is_cab_bond) {
  CMO *cmop = ocmop->ocmo_cmop;
  TRANCHE *trp = cm_trancheno_to_trp(cmop, ith_tr);
  if (!trp)
    return;
  cmop->cmo_cur_trancheno = ith_tr;

  const double B = trp->t_is_io ? trp->t_origbal_excl_pct : trp->t_origbal;
  if (face_amount >= 0.0 && B > 0.0) {
    *loc_torigbal = face_amount;
  } else {
    *loc_torigbal = B;
    if (trp->t_need_pbbr_scale && cm_tr_reduced_to_zero_start(cmop, trp)) {
      const double orig = cm_get_tr_orig_bal(cmop, trp, 1, cmop->cmo_issue_cdu_date, cmop->cmo_issue_cdu_date, nullptr);
      *loc_torigbal = face_amount >= 0.0 && orig > 0.0 ? face_amount : 0.0;
    }
  }

  if (cmop->cmo_is_mbspool == 6) {
    *loc_tndays_accrued_int = cmop->cmo_pool_bdp ? cmop->cmo_pool_bdp->bd_accrued_days : 0;
    *loc_tdelaydays = 0;
  } else {
    *loc_tndays_accrued_int = trp->t_ndays_accrue_int_1st;
    *loc_tdelaydays = trp->t_delaydays;
  }
  *loc_tpy_factor = trp->t_py_factor;
  *loc_tnetmoney_factor = trp->t_netmoney_factor;

  double *vsurplus = CMO_ZEROVECT;
  if (cmop->cmo_vsurplus && cmop->cmo_util_vsurplus &&
      (ith_tr == cmop->cmo_surplus_trancheno || trp == cm_groupno_to_collat_trp(cmop, 0)))
    vsurplus = cmop->cmo_util_vsurplus;
  *loc_vsurplus = vsurplus;

  memset(ocmop->ocmot_vectors, 0, sizeof ocmop->ocmot_vectors);
  ocmop->ocmot_vpayment_dates = cmop->cmo_util_vpayment_dates;
  ocmop->ocmot_vaddl_pmt_info = cmop->cmo_has_util_vaddl_pmt_info ? cmop->cmo_util_vaddl_pmt_info : nullptr;
  ocmop->ocmot_stl_status_vectors = nullptr;
  ocmop->ocmot_forb_resolv_vectors = nullptr;
  ocmop->ocmot_forb_recov_vectors = nullptr;
  ocmop->ocmot_residual_vectors = nullptr;
  if (cmop->cmo_dskio_make_vectors[24] >= 2)
    ocmop->ocmot_vectors[24] = vsurplus;

  // Without a store of the current scenario every series reads as zeros; the
  // stand-in record is freed before returning, so nothing may keep it.
  SCEN_DSKIO *store = nullptr;
  const int scen = cmop->cmo_dskio_ith_scenario;
  if (cmop->cmo_v_scen_dskiop && scen >= 0 && scen < cmop->cmo_n_scen_dskiop)
    store = cmop->cmo_v_scen_dskiop[scen];
  SCEN_DSKIO *zero_store = nullptr;
  struct ZeroStoreGuard {
    CMO *cmop;
    SCEN_DSKIO **loc;
    ~ZeroStoreGuard() {
      if (*loc)
        orvelsys_free(*loc, 0, &cmop->cmo_orvelsys, nullptr);
      *loc = nullptr;
    }
  } zero_guard{cmop, &zero_store};
  if (!store) {
    zero_store = (SCEN_DSKIO *)orvelsys_sizemalloc_exact(sizeof(SCEN_DSKIO), &cmop->cmo_orvelsys, nullptr);
    for (double *&series : zero_store->scen_dskiot)
      series = CMO_ZEROVECT;
    store = zero_store;
  }

  const VectorSetter vs{ocmop, cmop, store, cmop->cmo_util_mbp, zero_store != nullptr};
  if (cm_is_collat_pseudo_tranche(trp))
    collat_vectors(vs, ocmop, cmop, trp);
  else if (trp->t_expp)
    expense_vectors(vs, trp);
  else if (trp->t_credp)
    credit_vectors(vs, trp);
  else
    regular_bond_vectors(vs, cmop, trp);

  if (cmop->cmo_where_is_mommy) {
    vs.apply(MB_SOURCES);
    vs.set(4, vs.series(4));
    vs.set(5, vs.series(12));
    vs.set(130, vs.series(85));
    vs.set(44, vs.series(93));
    vs.set(20, vs.series(10));
  }

  // The fixed fields take the series as stored: a field the run did not keep
  // leaves its field empty.
  auto stored = [store](int field) { return store->scen_dskiot[field]; };
  const MB *mbp = cmop->cmo_util_mbp;
  ocmop->ocmot_vprincipal = mbp ? mbp->mb_vprincipal : nullptr;
  ocmop->ocmot_vinterest = mbp ? mbp->mb_vinterest : nullptr;
  ocmop->ocmot_vcashflow = mbp ? mbp->mb_vcashflow : nullptr;
  ocmop->ocmot_vbalance = mbp ? mbp->mb_vbalance : nullptr;
  ocmop->ocmot_vschedprincipals = stored(4);
  ocmop->ocmot_vunschedprincipals = stored(12);
  ocmop->ocmot_vaccrdirprincipals = stored(13);
  ocmop->ocmot_vaccruedprincipals = stored(14);
  ocmop->ocmot_vnotional_bals = stored(11);
  ocmop->ocmot_vbegnotional_bals = stored(15);
  ocmop->ocmot_voptimalprincipals = stored(16);
  ocmop->ocmot_vlossprincipals = stored(17);
  ocmop->ocmot_vwritedowns = stored(6);
  ocmop->ocmot_vwritedownaccums = stored(18);
  ocmop->ocmot_voptimalinterests = stored(5);
  ocmop->ocmot_vintshortpaidbacks = stored(7);
  ocmop->ocmot_vintshortlosts = stored(19);
  ocmop->ocmot_vintshorttoaccums = stored(8);
  ocmop->ocmot_vintshortaccums = stored(9);
  ocmop->ocmot_vintwritedowns = stored(20);
  ocmop->ocmot_vprepaypenalty = stored(10);
  ocmop->ocmot_vexcessdefint = CMO_ZEROVECT;
  ocmop->ocmot_vclass_prepaypcts = stored(22);
  ocmop->ocmot_vclass_entitleds = stored(23);
  ocmop->ocmot_vtaxpv = stored(85);
  ocmop->ocmot_vcollat_cfreinv = stored(29);
  ocmop->ocmot_vcollat_assetreinv = stored(25);
  if (ocmop->ocmot_vectors[4])
    ocmop->ocmot_vschedprincipals = ocmop->ocmot_vectors[4];
  if (ocmop->ocmot_vectors[5])
    ocmop->ocmot_vunschedprincipals = ocmop->ocmot_vectors[5];

  if (trp->t_cab_basis > 0.0) {
    *loc_tbasis = trp->t_cab_basis * face_forex_scaling;
    *loc_is_cab_bond = 1;
  } else {
    *loc_tbasis = cmo_get_tranche_py_basis(ocmop, cmop, trp, 0, face_forex_scaling, 1);
    *loc_is_cab_bond = 0;
  }
}

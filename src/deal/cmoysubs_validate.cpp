// Checks a run entry makes before it touches a deal, and the set-up of a deal
// that is one agency pool.
#include <cmath>
#include <cstring>

#include "deal/cmoclock.h"
#include "deal/cmoindex.h"
#include "deal/cmoutil.h"
#include "engine/cmoclust.h"
#include "parser/cmocdu.h"
#include "parser/cmodefine.h"
#include "sys/datecalc.h"

namespace {

// An INFO-ONLY deal has no modelled payment rules.
constexpr uint64_t FEATURE_INFO_ONLY = 0x20;
constexpr int CASH_CATEGORY = 9;
// Index references that a prepayment model keeps on a single-pool deal.
constexpr int REFERENCED_BY_MODEL_BITS = 0x60;
// Yield-maintenance penalties included (cfa_include_prepaypenalty bits).
constexpr int YM_PENALTY_BITS = 0x108;
// The result field that holds a tranche's balance.
constexpr int BALANCE_FIELD = 3;
constexpr int UNSET_NMONTH_KNOWN = 999;
// A deal that is one bond rather than one pool.
constexpr int SINGLE_BOND = 6;

bool referenced_by_model(int flag) {
  return flag == 0x20 || flag == 0x40 || flag == REFERENCED_BY_MODEL_BITS;
}

}  // namespace

int cmoy_validate_cashflows_parameters(CMO *cmop, int cashflow_storagetype, const char *err_msg_prefix) {
  const char *prefix = err_msg_prefix ? err_msg_prefix : "";
  if (cashflow_storagetype == 0 && !cmop->cmo_r_is_residual)
    cm_fatalf(cmop, "%.500s Invalid tranche number 0; deal has no residual", prefix);
  if (cashflow_storagetype > cmop->cmo_ntranches)
    cm_fatalf(cmop, "%.500s Invalid tranche number(%d) > ntranches(%d) ", prefix, cashflow_storagetype,
              cmop->cmo_ntranches);
  if (cmop->cmo_deal_has_feature & FEATURE_INFO_ONLY)
    cm_fatalf(cmop, "%.500s is not allowed for INFO-ONLY deals (ocmo_no_payrules_modeled=TRUE)", prefix);
  // No deal carries a balloon-extension scenario into the new run.
  if (!cmop->cmo_where_is_mommy) {
    for (CMO *d = cmop; d; d = d->cmo_next_cmop) {
      d->cmo_cur_balloon_extension = &global_dummy_balloon_extension;
      d->cmo_vballoon_extensions = &global_dummy_balloon_extension;
    }
  }
  return 1;
}

void cmoy_validate_for_single_tranche_only_group(CMO *cmop, int tranche_number, const char *) {
  if (cmop->cmo_dealpart_status == 2)
    return;
  TRANCHE *trp = cm_trancheno_to_trp(cmop, tranche_number);
  // The check must not read a tranche that is not there.
  if (!trp)
    return;
  // A deal parsed whole serves every tranche it has.
  if (cmop->cmo_single_tranche_only || cmop->cmo_dealpart_status)
    cm_not_yet(cmop, "single-tranche loading");
  if (cmop->cmo_use_partial_cdu && cmop->cmo_ease_partcdu_restrictions == 2)
    cm_not_yet(cmop, "tranche queries of partial update files");
}

void cmoy_setup_poolmbs_deal(OCMO *ocmop, CMO *cmop) {
  if (cmop->cmo_is_mbspool == SINGLE_BOND)
    cm_not_yet(cmop, "single-bond deals");
  if (!cmop->cmo_generic_instr_string)
    cmop->cmo_latest_mb_yymm =
        ocmop->ocmo_latest_mb_date ? conv_yyyymmdd_to_yymm(ocmop->ocmo_latest_mb_date) : ocmop->ocmo_latest_mb_yymm;
  const long info_date = cmop->cmo_latest_mb_yymm ? conv_yymm_to_yyyymmdd(cmop->cmo_latest_mb_yymm) : 0;
  cmop->cmo_start_gc_fdate = info_date;
  if (!cmop->cmo_latest_mb_yymm || !valid_yyyymmdd(info_date))
    cm_fatalf(cmop, "%s", "SETUP_POOL_MBS: OCMO field ocmo_latest_mb_yymm is not set or not valid format (YYMM)");
  if (cmop->cmo_real_bond_settle_date < info_date)
    cm_fatalf(cmop, "%s", "SETUP_POOL_MBS: Settle date can't be earlier than MBS pool information date");
  // Non-gold FHLMC pools settle from the 15th of their information month.
  if (cmop->cmo_dealname && strstr(cmop->cmo_dealname, "MBS_FHLN") && cmop->cmo_real_bond_settle_date < info_date + 14)
    cm_fatalf(cmop, "%s",
              "SETUP_POOL_MBS: Settle date can't be earlier than MBS pool              information date. For FHL "
              "non-gold pools, this is the 15th              of the month of ocmo_latest_mb_yymm");

  cmop->cmo_latest_cdu_date = info_date;
  cmop->cmo_base_cdu_date = info_date;
  cmop->cmo_current_cdu_date = info_date;
  cm_apply_block_origbal_reduced_to(cmop, info_date, 1);

  const bool has_model = ocmop->ocmo_ppmdl_infop && ocmop->ocmo_ppmdl_infop->ppi_ppmdlp;
  if (cmop->cmo_vindex_info)
    for (int i = 0; i <= cmop->cmo_max_n_index_info; i++) {
      CMINDEX *ci = cmop->cmo_vindex_info[i];
      if (ci && ci->cmi_referenced && !(has_model && referenced_by_model(ci->cmi_referenced_by_flag)))
        ci->cmi_referenced = 0;
    }

  bool pure_io = false;
  for (POOL_INFO *pip = cmop->cmo_mpip; pip && !pure_io; pip = pip->pi_next)
    pure_io = std::fabs(pip->pi_pctprincipal) < 1e-5 && std::fabs(pip->pi_pctinterest - 100.0) < 1e-5;

  const bool ym_penalties =
      cmop->cmo_altercollatp && (cmop->cmo_altercollatp->altc_include_prepaypenalty & YM_PENALTY_BITS);
  double balance = 0;
  for (POOL_INFO *pip = cmop->cmo_mpip; pip; pip = pip->pi_next) {
    double bal = pip->pi_origbal != 0 || pip->pi_category == CASH_CATEGORY ? pip->pi_factors[0] * pip->pi_origbal
                                                                           : pip->pi_factors[0];
    if (!pure_io && pip->pi_pctprincipal != 100.0)
      bal *= pip->pi_pctprincipal / 100.0;
    balance += bal;
    pip->pi_wala_raw = pip->pi_wala;
    if (pip->pi_armp) {
      const int idx = pip->pi_armp->armi_index;
      if (idx > cmop->cmo_max_n_index_info)
        cm_fill_deal_extended_index_info(cmop);
      if (idx >= 0 && idx <= cmop->cmo_max_n_index_info)
        cm_set_index_used2(cmop, idx, nullptr, nullptr, 2, nullptr, nullptr);
    }
    if (pip->pi_ymp && pip->pi_ymp->ym_formula_toptkn && ym_penalties)
      cm_not_yet(cmop, "treasury references of yield-maintenance formulas");
    cm_fill_cftype(cmop, pip, 1, 0);
  }

  cmo_fill_ocmo_vindex_info(ocmop);
  cm_cluster_collat(cmop, -1, 1);

  const POOL_INFO *wavg = cmop->cmo_wavg_mpip;
  if (!wavg)
    cm_fatalf(cmop, "%s", "SETUP_POOL_MBS: the deal has no pool");
  for (TRANCHE *trp = cmop->cmo_tranches; trp; trp = trp->t_next) {
    trp->t_bal = balance;
    trp->t_settle_bal = balance;
    switch (trp->t_pseudo_type) {
      case 'e':
        trp->t_curcoupon = wavg->pi_netcoupon + wavg->pi_servfee;
        break;
      case 'f':
        trp->t_curcoupon = wavg->pi_servfee;
        break;
      case 'g':
        trp->t_curcoupon = 0;
        break;
      default:
        trp->t_curcoupon = wavg->pi_netcoupon;
        break;
    }
    trp->t_origbal = wavg->pi_origbal;
    trp->t_origbal_excl_pct = wavg->pi_origbal;
    trp->t_py_factor = wavg->pi_factors[0];
    if (cmop->cmo_saved_for_generic_pool_nmonth_known_cf == UNSET_NMONTH_KNOWN)
      cmop->cmo_saved_for_generic_pool_nmonth_known_cf = cmop->cmo_nmonth_known_cf;
    // The history rows are as many as the tranche was given.
    const int month = cmop->cmo_saved_for_generic_pool_nmonth_known_cf;
    if (trp->t_hist_vdskioflds && month >= 0 && month < trp->t_n_hist_alloc)
      trp->t_hist_vdskioflds[month].dskiofld_vector[BALANCE_FIELD] = balance;
    if (ocmop->ocmo_nindexes_referenced > 0)
      cm_not_yet(cmop, "index dependencies of tranches");
  }

  if (!cmop->cmo_generic_instr_string)
    cm_reset_settle_info(cmop);
  cmop->cmo_init_start_uservect_per = cmop->cmo_nmonth_known_cf >= 0 ? cmop->cmo_settleper : cmop->cmo_startper - 1;
  cmop->cmo_deal_startbal = balance;
}

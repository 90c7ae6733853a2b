// Whether a pool's loan record runs the loan-level hook every period, the
// record's yield-maintenance terms, and the rule-of-78 penalty.
#include "engine/cmmbuser.h"
#include "engine/cmopi2mbs_int.h"

static constexpr int POOL_CATEGORY_REVENUE = 14;
static constexpr uint64_t FEATURE_SPECIAL_SERVICING = 0x80000;

// The reasons, in the order they are asked; the first that holds decides.
static bool hook_needed(CMO *cmop, POOL_INFO *pip, const CFASSUM *cfa) {
  const CMO_PISERV_INFO *s = pip->pi_servp;
  const LOANATTR *la = pip->pi_loanattrp;
  const BALLOON_EXTENSION *cur = cmop->cmo_cur_balloon_extension;
  if (cmop->cmo_have_collat_definevars || cmop->cmo_deal_with_pool_to_coll_shift)
    return true;
  if (s && (s->cmpiserv_flags & PI2MBS_SERV_LOAN_HOOK))
    return true;
  if (cfa->cfa_apply_contracted_balloon_extensions || cfa->cfa_vballoon_extensions[0].balloonext_nmonths > 0)
    return true;
  if (cur && (cur->balloonext_nmonths > 0 || (cmop->cmo_coll_has_matured_balloons && cur->balloonext_matured_nmonths > 0)))
    return true;
  if (cfa->cfa_non_performing_n_flags > 0)
    return true;
  if (la && la->loanattr_draw_term > 0)
    return true;
  if (cmop->cmo_prepayscriptp || cmop->cmo_opinfo_govern_loancf_fcn || cmop->cmo_deal_use_opinfo)
    return true;
  if (const ARM_INFO *a = pip->pi_armp)
    if (a->armi_stepup_info || (a->armi_next && a->armi_next->armi_stage_start_mo > 0))
      return true;
  if (const PI_INTERNAL *in = cm_pi_own_internal(pip))
    if (in->piinternal_stagesp)
      return true;
  if (la && la->loanattr_v_accrue_days[0] > 0)
    return true;
  if ((cmop->cmo_deal_with_losses && cmop->cmo_vdelinq_rates && cmop->cmo_ndelinq_rates > 0) ||
      cfa->cfa_int_reduce_nrate || cfa->cfa_cash_reduce_nfrac)
    return true;
  if (cmop->cmo_has_asset_reinv || cmop->cmo_has_sell_collat_pay || cmop->cmo_deal_terminate_with_beginbal)
    return true;
  if (cfa->cfa_spserv_collect_nfrac > 0 &&
      ((cmop->cmo_deal_has_feature & FEATURE_SPECIAL_SERVICING) || (s && s->cmpiserv_special_serv_intratep)))
    return true;
  if (pip->pi_category == POOL_CATEGORY_REVENUE)
    return true;
  for (int i = 0; i < CFASSUM_N_CFADJ; i++) {
    const bool loss_only = i == OCMOCFADJ_ADDL_LOSS || i == OCMOCFADJ_ADDL_FORB;
    if (cfa->cfa_v_cfadj[i].cfadj_nfrac > 0 && (!loss_only || cmop->cmo_deal_with_losses))
      return true;
  }
  return false;
}

void cm_check_to_setup_mb_user_1per_fcn(CMO *cmop, POOL_INFO *pip, MB *mbp, int *loc_setup_mb_user_1per_fcn) {
  if (!*loc_setup_mb_user_1per_fcn && hook_needed(cmop, pip, cm_pi2mbs_cfassump(cmop)))
    *loc_setup_mb_user_1per_fcn = 1;
  mbp->mb_user_1per_fcn_arga = cmop;
  if (*loc_setup_mb_user_1per_fcn) {
    mbp->mb_user_1per_fcn = cm_mb_user_1per_fcn;
    mbp->mb_user_1per_fcn_argb = pip;
  } else {
    mbp->mb_user_1per_fcn = nullptr;
    mbp->mb_user_1per_fcn_argb = nullptr;
  }
}

void cm_pi_to_mbs_ym(CMO *cmop, POOL_INFO *pip, MB *mbp) {
  mbp->mb_ignore_prepay_lockout = 0;
  mbp->mb_need_prepaypenalty = 0;
  mbp->mb_ym_nflags = 0;
  mbp->mb_ym_vflags = nullptr;
  mbp->mb_ym_vpoints = nullptr;
  mbp->mb_ym_vymval_in_points_units = nullptr;
  const int opt = cmop->cmo_current_include_prepaypenalty;
  const YIELDMAINT *ym = pip->pi_ymp;
  if (opt == 2 || !ym)
    return;
  if (ym->ym_nflags == 0 && ym->ym_vflags)
    cm_fatalf(cmop, "CM_PI_TO_MBS_YM: internal error ym_nflags vs ym_vflags");
  mbp->mb_ym_nflags = (int16_t)(ym->ym_nflags ? ym->ym_nflags : 1);
  mbp->mb_ym_vflags = ym->ym_vflags;
  int hook = 0;
  if (opt & 2)
    mbp->mb_ignore_prepay_lockout = 1;
  else if (ym->ym_lockout_toptkn || ym->ym_preplimit_toptkn[0] || ym->ym_preplimit_toptkn[1])
    hook = 1;
  if ((opt & (4 | 8 | 0x100)) && ym->ym_vpoints != CMO_ZEROVECT)
    mbp->mb_ym_vpoints = ym->ym_vpoints;
  if (cmop->cmo_use_class_pvcf != 2) {
    if (opt & (8 | 0x100)) {
      mbp->mb_need_prepaypenalty |= 1;
      mbp->mb_ym_vymval_in_points_units = ym->ym_vymval_in_points_units;
      hook = 1;
    }
    if (opt & 4)
      mbp->mb_need_prepaypenalty |= 2;
  }
  mbp->mb_ym_ptinlockout = (opt & 0x10) && (opt & 4);
  mbp->mb_ym_ptastepdown = (opt & 0x20) && (opt & 4);
  mbp->mb_treat_minmax_points_as_ym = cmop->cmo_treat_minmax_points_as_ym;
  if (hook)
    cm_check_to_setup_mb_user_1per_fcn(cmop, pip, mbp, &hook);
}

double Rule78_X(int origterm, int remterm) {
  const int n = origterm, r = remterm;
  if (n < 1)
    return 0;
  // Sum-of-the-digits units: all n months, and months e + 1 to n for
  // e = n - r elapsed (none once r is below 0).
  const double total = (double)n * (n + 1) / 2;
  const double remaining = r < 0 ? 0 : (double)r * (r + 1) / 2;
  return remaining / total;
}

double cm_eval_ym_rule78(CMO *cmop, POOL_INFO *pip, int cur_per) {
  const double m = (pip->pi_netcoupon + pip->pi_servfee) / 1200;
  const int r = pip->pi_remterm - cur_per, n = pip->pi_origterm;
  if (r <= 0 || n <= 0)
    return 0;
  const double f = Rule78_X(n, r);
  const double p_r = cm_calc_pool_curpmt(cmop, 1e9, m, r, 1) / 1e9;
  const double p_n = cm_calc_pool_curpmt(cmop, 1e9, m, n, 1) / 1e9;
  return r * p_r - 1 - (n * p_r - p_r / p_n) * f;
}

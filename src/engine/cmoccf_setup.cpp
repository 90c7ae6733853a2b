// Set-up of a collateral run: how many collateral periods the run needs,
// the level of cash reinvestment, and the same for every child deal after
// it got its parent's index forecasts.
#include <algorithm>
#include <cstring>

#include "deal/cmoclock.h"
#include "deal/cmoerr.h"
#include "deal/cmoiface.h"
#include "engine/cmoccf.h"
#include "parser/cmodefine.h"
#include "parser/cmopars_post.h"

namespace {

constexpr int NO_MAX_CF_VECTSIZE = -9988;

bool threads_active(CMO *cmop) { return cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active; }

CMO *tree_top(CMO *cmop) {
  CMO *top = threads_active(cmop) ? cm_thread_get_matriarch_cmop(cmop) : cmop->cmo_where_is_matriarch;
  return top ? top : cmop;
}

// The level at which collateral cash is reinvested, refined from "some".
char reinvestment_level(CMO *cmop) {
  if (!cmop->cmo_cashflow_reinv_toptkn && !cmop->cmo_has_cashflow_reinv_amount &&
      (!cmop->cmo_vreinvests || cmop->cmo_nreinvests <= 0))
    return 4;
  if ((cmop->cmo_deal_has_feature & 0x1000) || cmop->cmo_deal_terminate_info.cmo_deal_terminate_date)
    return 6;
  if (cmop->cmo_cashflow_reinv_ndays_m1 > 0)
    return 5;
  if (cmop->cmo_cashflow_reinv_dated > 0 || cmop->cmo_poolscf_parent_cmop)
    return 6;
  const POOL_INFO *first = cmop->cmo_mpip;
  for (const POOL_INFO *pip = first; pip; pip = pip->pi_next)
    if (pip->pi_ndays_reinv != first->pi_ndays_reinv)
      return 6;
  return 5;
}

// Collateral periods the deal's holdback release adds.
int holdback_extension(CMO *cmop) {
  if (!cmop->cmo_cmoccphbp)
    return 0;
  int ext = cmop->cmo_cmoccphbp->cmoccphb_ocmoccphb.ocmoccphb_release_term;
  if (tree_top(cmop)->cmo_override_max_cf_vectsize != NO_MAX_CF_VECTSIZE)
    ext = std::min(ext, cmop->cmo_old_static_max_cf_vectsize - cmop->cmo_orig_ncoups - 1);
  return std::max(ext, 0);
}

void setup_child_deals(CMO *cmop, int set_lastper) {
  for (CMO *d = tree_top(cmop); d; d = d->cmo_next_cmop) {
    if (d->cmo_poolscf_list)
      cm_not_yet(cmop, "threads");
    if (d == cmop)
      continue;
    cm_propagate_index_down(cmop, d);
    cmo_setup_collat_cf(d, set_lastper);
  }
}

}  // namespace

int cmo_setup_collat_cf(CMO *cmop, int set_lastper) {
  // 1. The run's terms start again from the deal's.
  cmop->cmo_collat_cf_suspend_forecast &= ~4;
  cmop->cmo_remterm = cmop->cmo_start_remterm;
  cmop->cmo_bvremterm = cmop->cmo_start_bvremterm;
  cmop->cmo_collat_curmonth = cmop->cmo_start_collat_curmonth = (int)(cmop->cmo_start_gc_fdate / 100 % 100);
  // 2, 3.
  if (set_lastper) {
    cmop->cmo_deal_terminal_curper = 0;
    cmop->cmo_treat_deal_terminal_curper_as &= 4;
    cmop->cmo_deal_terminal_curper_applied_to_recalc_entitleper = 0;
  }
  cmop->cmo_calced_credit_support_curper = 0;
  cmo_reset_definevar_flags(cmop, 1);

  // 4. Forced collateral runs as long as the caller's flows.
  if (cmop->cmo_coll_cashflows_forced > 0) {
    const int n = std::max(cmop->cmo_coll_cashflows_forced - 1, 1);
    cmop->cmo_ncoups = cmop->cmo_bvremterm = cmop->cmo_remterm = cmop->cmo_max_pools_remterm = n;
    cm_set_max_pools_lifeterm(cmop);
  } else {
    cm_save_init_max_pools_terms(cmop, 1);
  }

  // 5, 6. Reinvestment and buying end.
  const long reinv_end = cmop->cmo_xinfo.xi_reinv_end_date;
  if (reinv_end > 0 || (cmop->cmo_coll_1calcflow_fcn && cmop->cmo_buy_collat_end_date > 0)) {
    cmop->cmo_buy_collat_end_date = std::max(cmop->cmo_buy_collat_end_date, reinv_end);
    cmop->cmo_buy_collat_or_reinv_end_collatper =
        cm_deal_paydate_to_curper(cmop, cmop->cmo_buy_collat_end_date) - cmop->cmo_startper + 1;
  }
  for (int i = 0; i < cmop->cmo_npips_reinv_collat; i++)
    if (const POOL_INFO *pip = cmop->cmo_vpips_reinv_collat ? cmop->cmo_vpips_reinv_collat[i] : nullptr)
      cmop->cmo_buy_collat_max_remterm = std::max(cmop->cmo_buy_collat_max_remterm, pip->pi_remterm);

  // 7. Period count.
  cmop->cmo_orig_ncoups = cmop->cmo_remterm;
  if (cmop->cmo_collat_use_bv_switchable)
    cmop->cmo_orig_ncoups = std::max(cmop->cmo_orig_ncoups, cmop->cmo_bvremterm);
  else if (cmop->cmo_collat_use_bv)
    cmop->cmo_orig_ncoups = cmop->cmo_bvremterm;
  // 8. Holdback release.
  cmop->cmo_orig_ncoups += holdback_extension(cmop);
  // 9. Termination.
  if (cmop->cmo_deal_terminate_info.cmo_deal_terminate_date > 0 || cmop->cmo_xinfo.xi_deal_terminate_date > 0)
    cmop->cmo_orig_ncoups = std::max(cmop->cmo_orig_ncoups, cm_nmos_till_termdate(cmop));
  // 10. Maturity-balance credit keeps blocks alive.
  if (cmop->cmo_deal_has_maturity_bal_cred) {
    int lastper = cmop->cmo_startper + cmop->cmo_orig_ncoups - 1;
    for (const PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
      lastper = std::max(lastper, b->pb_cred_maturbal_curper);
    cmop->cmo_orig_ncoups = lastper - cmop->cmo_startper + 1;
  }
  // 11.
  int result = cmop->cmo_ncoups = cmop->cmo_orig_ncoups;

  // 12. The last period.
  if (!cmop->cmo_with_historical_collat) {
    int lastper = cmop->cmo_startper + cmop->cmo_orig_ncoups - 1;
    const int buy_end = cmop->cmo_buy_collat_or_reinv_end_collatper;
    if (buy_end > 0 && buy_end + 1 > lastper)
      lastper = buy_end + 1;
    if (cmop->cmo_max_payrulemos != 1 || cmop->cmo_deal_has_non_monthly_blk) {
      if (const int ext = cm_calc_nonmonthly_remterm_ext(cmop, lastper, 1); ext > 0)
        result += ext;
      if (const int ext = cm_calc_nonmonthly_remterm_ext(cmop, cmop->cmo_max_pools_lifeterm, 1); ext > 0) {
        cmop->cmo_max_pools_origterm += ext;
        cmop->cmo_max_pools_remterm += ext;
        cmop->cmo_max_pools_lifeterm += ext;
      }
    }
    if (cmop->cmo_trim_by_max_months_in_deal_cf_per > 0 && cmop->cmo_cmoio_ncoups > 0) {
      lastper = std::min(lastper, cmop->cmo_cmoio_ncoups);
      result = lastper - cmop->cmo_startper + 1;
    }
    if (set_lastper)
      cmop->cmo_lastper = lastper;
  }

  // 13. Months of known cash flow run ahead of the scenario.
  if (!cmop->cmo_where_is_mommy && cmop->cmo_nmonth_known_cf > 0) {
    const int n = cmop->cmo_nmonth_known_cf;
    cmop->cmo_bvremterm += n;
    cmop->cmo_remterm += n;
    cmop->cmo_ncoups += n;
    result += n;
  }

  // 14. A child that reuses the previous run's results.
  if (cmop->cmo_where_is_mommy && cmop->cmo_use_reremic_prev_cf_run_results) {
    if (!cmop->cmo_did_ever_run_cf)
      cm_fatalf(cmop,
                "Flag ocmo_use_reremic_prev_cf_run_results set incorrectly for deal %.200s. Cashflows should run at "
                "least once before setting this flag",
                cmop->cmo_dealname);
    cmop->cmo_did_run_cf_curper = 9999;
    cmop->cmo_skip_run_cf = 1;
  } else if (!cmop->cmo_running_within_override_asset_cf_fcn) {
    cmop->cmo_did_run_cf_curper = 0;
    cmop->cmo_skip_run_cf = 0;
  }

  // 15. Child deals, from a top deal.
  if (!cmop->cmo_where_is_mommy) {
    setup_child_deals(cmop, set_lastper);
    if (cmop->cmo_pip_was_set_by_addlinfo)
      cm_fatalf(cmop, " OCMOADDLINFO_SET_PI_INFO had modified collat_list. Need to call ocmo_replace_collat_list() ");
  }

  // 16. Reinvestment level.
  if (cmop->cmo_cashflow_reinv_flag > 1)
    cmop->cmo_cashflow_reinv_flag = reinvestment_level(cmop);
  return result;
}

void cm_propagate_index_down(CMO *parent_cmop, CMO *child_cmop) {
  parent_cmop->cmo_need_propagate_index_down = 1;
  child_cmop->cmo_use_index_fcast_explicit_dates = parent_cmop->cmo_use_index_fcast_explicit_dates;
  if (parent_cmop->cmo_has_explicit_index_subnames)
    child_cmop->cmo_has_explicit_index_subnames = 1;
  // A table shorter than the environment's index names grows first.
  const CMOENV *e = cm_get_cur_cmoenvp(parent_cmop);
  const int env_max = e ? e->cmoenv_max_n_index_name : -1;
  for (CMO *d : {parent_cmop, child_cmop})
    if (d->cmo_max_n_index_info < env_max)
      cm_fill_deal_extended_index_info(d);
  if (!parent_cmop->cmo_vindex_info || !child_cmop->cmo_vindex_info)
    return;
  const int n = std::min(parent_cmop->cmo_max_n_index_info, child_cmop->cmo_max_n_index_info);
  for (int i = 0; i <= n; i++) {
    CMINDEX *c = child_cmop->cmo_vindex_info[i];
    const CMINDEX *p = parent_cmop->cmo_vindex_info[i];
    if (!c || !c->cmi_referenced)
      continue;
    c->cmi_last_filled_vindex_cell = 0;
    if (!p || !p->cmi_referenced)
      continue;
    c->cmi_index_fcastp = p->cmi_index_fcastp;
    c->cmi_index_dfcast = p->cmi_index_dfcast;
    for (CMIFCAST *cf = c->cmi_cmifcastp; cf; cf = cf->cmif_next)
      for (const CMIFCAST *pf = p->cmi_cmifcastp; pf; pf = pf->cmif_next)
        if (strncmp(cf->cmif_subname, pf->cmif_subname, CMI_SUBNAME_LEN) == 0) {
          cf->cmif_index_fcastp = pf->cmif_index_fcastp;
          cf->cmif_index_dfcast = pf->cmif_index_dfcast;
          break;
        }
  }
}

int cm_plain_prep_scen(CMO *cmop) {
  if (cmop->cmo_force_pool_cashflows_fcn || cmop->cmo_pool_cashflows_fcn || cmop->cmo_ispeed_fcn ||
      cmop->cmo_collat_use_bv || (!cmop->cmo_where_is_mommy && cmop->cmo_reremic_cfs_special))
    return 0;
  if (threads_active(cmop) && cmop->cmo_nonzero_npools >= 2000)
    cm_not_yet(cmop, "threads");
  const int t = cmop->cmo_preptype;
  return t >= 0 && t <= 28 && t != 4 && t != 10 && t != 14 && t != 26;
}

void cm_adjust_lastper_remterms(CMO *cmop, int remterm_extension) {
  cmop->cmo_remterm += remterm_extension;
  cmop->cmo_bvremterm += remterm_extension;
  if (cmop->cmo_with_historical_collat)
    return;
  cmop->cmo_lastper += remterm_extension;
  if (cmop->cmo_trim_by_max_months_in_deal_cf_per > 0 && cmop->cmo_cmoio_ncoups > 0)
    cmop->cmo_lastper = std::min(cmop->cmo_lastper, cmop->cmo_cmoio_ncoups);
}

// Once the parse is complete: initial coupons that come from floating
// formulas, the XRS fractions of pools that have none, and the check that
// the tranches of each XRS band hold the band's share of the collateral.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "deal/cmoclock.h"
#include "engine/cmogroup.h"
#include "parser/cmolex.h"
#include "parser/cmopars_collat.h"
#include "parser/cmopars_post.h"
#include "payment/cmoint.h"
#include "payment/cmosymbl.h"

namespace {

constexpr int TOL_XRS_BAL = 2;
constexpr double UNSET_RATE = -1e20;

bool has_stages(const PAYBLOCK *b) {
  return b->pb_cdi_stages.pbs_next || b->pb_v_scen_stages || b->pb_hist_stagep;
}

double stage_limit(CMO *cmop, PAYBLOCK *b, EXPRDBL &v) {
  return v.exprdbl_toptkn ? cm_eval_block_formula2(cmop, b, v.exprdbl_toptkn, 1, nullptr) : v.exprdbl_dblval;
}

void eval_initial_coupon(CMO *cmop, PAYBLOCK *b) {
  struct Kept {
    CMO *cmop;
    PAYBLOCK *b;
    bool staged;
    PAYBLOCK_STAGE *stage;
    long need, need_lag;
    ~Kept() {
      if (staged)
        cm_restore_stagep(cmop, b, stage);
      cmop->cmo_idx_need_date = need;
      cmop->cmo_idx_need_date_for_explicit_index_lag = need_lag;
    }
  } kept{cmop, b, has_stages(b), b->pb_cur_stagep, cmop->cmo_idx_need_date,
         cmop->cmo_idx_need_date_for_explicit_index_lag};
  if (kept.staged)
    cmo_set_current_stagep(cmop, b, cmop->cmo_cur_paydate, 1);
  const long payday = b->pb_cdi_stages.pbs_paydd;
  cmop->cmo_idx_need_date = cm_blk_paydate_to_idx_need_date(cmop, b, b->pb_nxtpay / 100 * 100 + payday, 1, 0);
  if (cmop->cmo_has_explicit_index_lag && cmop->cmo_max_paymos > 1) {
    const long int_pay = cmo_blk_paydate_to_int_paydate(cmop, b, b->pb_nxtpay, 1);
    cmop->cmo_idx_need_date_for_explicit_index_lag =
        cm_blk_paydate_to_idx_need_date(cmop, b, int_pay / 100 * 100 + payday, 0, 1);
  }
  PAYBLOCK_STAGE *st = b->pb_cur_stagep ? b->pb_cur_stagep : &b->pb_cdi_stages;
  double coupon = st->pbs_coupon_formula_toptkn ? cm_eval_block_coupon_formula(cmop, b, 1)
                                                : cm_get_coupon_val_lock_stage(cmop, b, 0, 0, nullptr);
  if (const CAPFLR *cf = b->pb_capflr) {
    coupon = std::max(std::min(coupon, cf->capflr_cap), cf->capflr_floor);
  } else {
    coupon = std::min(coupon, stage_limit(cmop, b, st->pbs_coupon_ceiling_exprdbl));
    coupon = std::max(coupon, stage_limit(cmop, b, st->pbs_coupon_floor_exprdbl));
  }
  b->pb_coupon = coupon;
}

}  // namespace

void cmo_post_pars_eval_couponexprs(CMO *cmop, int after_parse_cdu) {
  const bool settled_after = cmop->cmo_mode != 0 && cmop->cmo_mode != 5 &&
                             cmop->cmo_bond_settle_date >= cmop->cmo_deal_settle_date;
  if (!settled_after)
    for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
      if (b->pb_init_coupon_uses_flt_expr)
        eval_initial_coupon(cmop, b);
      b->pb_curcoupon = b->pb_prevcoupon = b->pb_start_prevcoupon = b->pb_coupon;
    }
  if (after_parse_cdu && cmop->cmo_deal_requires_endpars_reeval_coupons)
    cm_recalc_coupons_info(cmop, 0);
}

/* ---- XRS fractions ---- */

double cmo_calc_default_pip_xrs_fracs(CMO *cmop, POOL_INFO *pip, double **loc_xrs_vfrac, double netrate,
                                      int *loc_n_groups, CMO__GROUP **v_groups) {
  if (!cmop->cmo_settings_use_modified_netrate_for_xrs)
    if (POOL_INFO *orig = cm_get_unmodified_pip(cmop, pip, 0); orig && orig->pi_netcoupon != UNSET_RATE)
      netrate = orig->pi_servfee != 0 && orig->pi_servfee != UNSET_RATE ? orig->pi_netcoupon
                                                                         : orig->pi_netcoupon - pip->pi_servfee;
  return cmo_calc_pip_xrs_fracs(cmop, pip, loc_xrs_vfrac, netrate, loc_n_groups, v_groups);
}

void cm_calc_all_xrs_fracs(CMO *cmop) {
  for (POOL_INFO *pip = cmop->cmo_mpip; pip; pip = pip->pi_next)
    if (!pip->pi_xrs_frac)
      cmo_calc_default_pip_xrs_fracs(cmop, pip, &pip->pi_xrs_frac, pip->pi_netcoupon, nullptr, nullptr);
}

int xrs_group_backed_by_group(CMO *cmop, int groupno, int ground_groupno, int ith_xrs) {
  CMO__GROUP *g = groupno >= 0 && groupno <= cmop->cmo_max_groupno && cmop->cmo_vgroupp ? cmop->cmo_vgroupp[groupno]
                                                                                           : nullptr;
  if (!g)
    g = cm_group_errdieno(cmop, groupno);
  if (!g || g->group_is_pseudo != 2)
    return 0;
  if (g->group_subset_toptkn)
    return g->group_n_xrs >= 1 && g->group_v_xrsp[0]->xrs_groupno == ground_groupno &&
           g->group_v_xrsp[0]->xrs_xrsno == ith_xrs + 1;
  for (int i = 0; i < g->group_nsubgroups; i++)
    if (xrs_group_backed_by_group(cmop, g->group_vsubgroups[i], ground_groupno, ith_xrs))
      return 1;
  return 0;
}

namespace {

// A pool's net rate or fee when unset: its servicing formula's value, else 0.
double rate_or_formula(CMO *cmop, POOL_INFO *pip, double rate, char *formula) {
  if (rate != UNSET_RATE)
    return rate;
  return formula ? cm_eval_pool_expr_collatper(cmop, pip, nullptr, formula, -1) : 0;
}

double pool_balance(CMO *cmop, const POOL_INFO *pip) {
  double bal = pip->pi_origbal != 0 || pip->pi_category == 9 ? pip->pi_factors[0] * pip->pi_origbal : pip->pi_factors[0];
  bal *= pip->pi_pctprincipal / 100;
  if (cmop->cmo_deal_has_unusual_contrib_assets && pip->pi_servp) {
    const int ct = pip->pi_servp->cmpiserv_contrib_type;
    bal *= ct == 2 ? -1 : ct ? 0 : 1;
    if (pip->pi_servp->cmpiserv_loan_currencyp)
      bal *= pip->pi_servp->cmpiserv_currency_swap_rate;
  }
  return bal;
}

}  // namespace

void cm_validate_1xrs_init_bal(CMO *cmop, CMO__GROUP *groupp, int ith_xrs) {
  const int g = groupp->group_groupno;
  double tr_sum = 0, spread = 0;
  bool new_syntax = false;
  int slot = 1;
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    if (!b->pb_real || b->pb_is_notional)
      continue;
    const bool via_pseudo = xrs_group_backed_by_group(cmop, b->pb_groupno, g, ith_xrs);
    if (!via_pseudo && !cm_group_is_in_groupX(cmop, g, b->pb_groupno, 0))
      continue;
    const double bal = cm_block_bal_at_factor(b, b->pb_start_factor);
    new_syntax = via_pseudo || b->pb_is_xrs > 0;
    if (!new_syntax) {
      slot = b->pb_is_xrs == -1 ? 0 : b->pb_is_xrs == -2 ? 2 : 1;
      if (groupp->group_n_xrs > 3)
        cm_checkf(cmop, 10, "For block %s, multi-xrs group requires XRS keyword on all related blocks",
                  dbgname_from_blockno(cmop, b->pb_blockno));
      if (b->pb_groupno == g && slot == ith_xrs)
        tr_sum += bal;
      continue;
    }
    const STRVECT *tags = b->pb_xrsp_strv;
    const int ntags = tags ? tags->strv_n : 0;
    for (int k = 0; k < ntags; k++) {
      const XRS *x = (const XRS *)tags->strv_str[k];
      const CMO__GROUP *xg = x->xrs_groupno >= 0 && x->xrs_groupno <= cmop->cmo_max_groupno
                                 ? cmop->cmo_vgroupp[x->xrs_groupno]
                                 : nullptr;
      if (!xg || !xg->group_is_ground_group)
        cm_checkf(cmop, 10, "Block %d XRS not tagged to ground group", b->pb_blockno);
      if (x->xrs_groupno == g && x->xrs_xrsno == ith_xrs + 1)
        (ntags == 1 ? tr_sum : spread) += bal;
    }
  }
  // The pool side works on local rates: checking leaves the pools as they are.
  double coll_sum = 0, pool_total = 0, net_sum = 0, gross_sum = 0;
  for (POOL_INFO *pip = cmop->cmo_mpip; pip; pip = pip->pi_next) {
    if (pip->pi_groupno != g)
      continue;
    const double bal = pool_balance(cmop, pip);
    const double frac = pip->pi_xrs_frac ? pip->pi_xrs_frac[ith_xrs] : 0;
    coll_sum += frac * bal;
    if (!new_syntax && frac > 0) {
      CMO_PISERV_INFO *sv = pip->pi_servp;
      const double net = rate_or_formula(cmop, pip, pip->pi_netcoupon, sv ? sv->cmpiserv_expr_grossrate : nullptr);
      const double fee = rate_or_formula(cmop, pip, pip->pi_servfee, sv ? sv->cmpiserv_expr_servfee : nullptr);
      pool_total += bal;
      net_sum += net * bal;
      gross_sum += (net + fee) * bal;
    }
  }
  double diff = 0;
  if (coll_sum < tr_sum)
    diff = tr_sum - coll_sum;
  else if (coll_sum > tr_sum + spread)
    diff = coll_sum - (tr_sum + spread);
  CMO_TOLERANCE *tolp = cmop->cmo_v_tolerancep[TOL_XRS_BAL];
  const double tol = tolp ? cm_tolerance_val(cmop, tolp, 0) : cmop->cmo_v_tolerance_defvals[TOL_XRS_BAL];
  if (diff <= tol)
    return;
  const double rate = ith_xrs < groupp->group_n_xrs ? groupp->group_v_xrsp[ith_xrs]->xrs_pass_thru_rate : 0;
  const double deal_bal = cmop->cmo_deal_curbal;
  char msg[CMOERR_ERRBUFF_SIZE];
  if (new_syntax) {
    std::string gname = cm_entity_name(cmop, 1, g);
    if (spread > 0)
      snprintf(msg, sizeof msg,
               "XRS(with pass_thru_rate %.3f) tranche bal (range $%.2f to $%.2f) for group %s != the calc'ed XRS bal "
               "($%.2f) from the collat. (diff %.2f > TOLERANCE XRS_BAL %.2f)",
               rate, tr_sum, tr_sum + spread, gname.c_str(), coll_sum, diff, tol);
    else
      snprintf(msg, sizeof msg,
               "XRS(with pass_thru_rate %.3f) tranche bal ($%.2f) for group %s != the calc'ed XRS bal ($%.2f) from the "
               "collat. (diff %.2f > TOLERANCE XRS_BAL %.2f)",
               rate, tr_sum, gname.c_str(), coll_sum, diff, tol);
  } else if (slot == 0) {
    double f = 0, wnet = net_sum, wgross = gross_sum;
    if (pool_total > 0) {
      f = coll_sum / pool_total;
      wnet /= pool_total;
      wgross /= pool_total;
    }
    const double d = f != 0 ? tr_sum / f : 0;
    snprintf(msg, sizeof msg,
             "XRS_PO tranche bal ($%.2f) != the calc'ed XRS_PO bal ($%.2f) from the collat. (diff %.2f > TOLERANCE "
             "XRS_BAL %.2f) To adjust collat, set discount pool bal => $%.2f (now $%.2f @%.4fWAC %.4fnet), premium pool "
             "bal => $%.2f (now $%.2f) If collat were one pool, set its XRS_PO keyword fraction =>\n %.14f\n %.14f",
             tr_sum, coll_sum, diff, tol, d, pool_total, wgross, wnet, deal_bal - d, deal_bal - pool_total,
             deal_bal != 0 ? tr_sum / deal_bal : 0, f);
  } else if (slot == 2) {
    const double f = pool_total > 0 ? coll_sum / pool_total : 0;
    const double p = f != 0 ? tr_sum / f : 0;
    snprintf(msg, sizeof msg,
             "XRS_IO tranche bal ($%.2f) != the calc'ed XRS_IO bal ($%.2f) from the collat. (diff %.2f > TOLERANCE "
             "XRS_BAL %.2f) To adjust collat, set premium pool bal => $%.2f (now $%.2f), discount pool bal => $%.2f "
             "(now $%.2f) If collat were one pool, set its XRS_IO keyword fraction => %.14f",
             tr_sum, coll_sum, diff, tol, p, pool_total, deal_bal - p, deal_bal - pool_total,
             deal_bal != 0 ? tr_sum / deal_bal : 0);
  } else {
    return;
  }
  cm_errdie_checking(cmop, 10, msg);
}

void cm_validate_xrs_init_bal(CMO *cmop) {
  if (!(cmop->cmo_xrs_status & 1) || cmop->cmo_deal_curbal < 5e-4 || cmop->cmo_poolscf_parent_cmop || cmop->cmo_mode ||
      !cm_checking(cmop, 10))
    return;
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++) {
    CMO__GROUP *gp = cmop->cmo_vgroupp[g];
    if (!gp || !gp->group_is_ground_group || gp->group_is_pseudo || gp->group_n_xrs < 1)
      continue;
    for (int i = 0; i < gp->group_n_xrs; i++)
      cm_validate_1xrs_init_bal(cmop, gp, i);
  }
}

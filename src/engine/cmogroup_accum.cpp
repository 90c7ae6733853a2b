// Aggregation of a projected pool into the collateral groups it feeds: the
// driver over the pool's periods, the frame of one period (the pool's period
// quantities, the list of groups, each group's factors) and the paid-down
// periods. The amounts of a period are added by cmogroup_accum_amt.cpp.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "deal/cmocurr.h"
#include "engine/cmogroup.h"
#include "engine/cmogroup_accum_int.h"
#include "parser/cmolex.h"
#include "engine/cmmbuser.h"
#include "parser/cmopars_collat.h"
#include "payment/cmosymbl.h"

namespace {

constexpr double PAID_DOWN = 5e-4;
constexpr int SUSP_END_CELLS = 24;

CMO__GROUP *group_by_number(CMO *cmop, int groupno) {
  CMO__GROUP *g = cmop->cmo_vgroupp && groupno >= 0 && groupno <= cmop->cmo_max_groupno
                      ? cmop->cmo_vgroupp[groupno]
                      : nullptr;
  return g ? g : cm_group_errdieno(cmop, groupno);
}

// A pseudo pool keeps a private internal record, made from the placeholder
// it held, and a utility record with its unset marks.
PI_INTERNAL_UTIL *pseudo_pool_utility(CMO *cmop, POOL_INFO *pip) {
  ORVELSYS *sys = &cmop->cmo_orvelsys;
  PI_INTERNAL *pi = cm_own_piinternal(cmop, pip);
  if (!pi->piinternal_utilp) {
    pi->piinternal_utilp = (PI_INTERNAL_UTIL *)orvelsys_sizemalloc_exact(sizeof(PI_INTERNAL_UTIL), sys, nullptr);
    pi->piinternal_utilp->piinternalu_alter_pi_origbal = -1e-20;
    pi->piinternal_utilp->piinternalu_accruedint = 1e-20;
  }
  return pi->piinternal_utilp;
}

double cash_to_reinvest(CMO *cmop, const MB *mbp, int type, int i) {
  const double termin = cmop->cmo_deal_terminate_info.cmo_deal_terminate_date &&
                                i == cmop->cmo_deal_terminate_collatper && mbp->mb_vtermin_proceeds
                            ? mbp->mb_vtermin_proceeds[i]
                            : 0.0;
  switch (type) {
    case 0:
      return mbp->mb_vcashflow[i] - termin;
    case 1:
      return mbp->mb_vinterest[i];
    case 2:
      return mbp->mb_vprincipal[i] - termin;
    default:
      return 0;
  }
}

void check_at(CMO *cmop, int level, const char *msg) {
  if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= level)
    cm_errdie_checking(cmop, level, msg);
}

// Appends a group to the period's list; the three arrays stay aligned.
void list_append(CMO *cmop, GroupList &list, CMO__GROUP *g, char flag) {
  if (list.n >= GROUP_LIST_MAX) {
    char msg[CMOERR_ERRBUFF_SIZE];
    snprintf(msg, sizeof msg, "For deal %.200s the list of groups a pool feeds is full (%d)",
             cmop->cmo_dealname ? cmop->cmo_dealname : "", GROUP_LIST_MAX);
    cm_errdie(cmop, 0, nullptr, msg, "", "");
    CMO_LONGJMP(cmop, CMO_JUMP_RUNTIME);
  }
  list.groups[list.n] = g;
  list.flags[list.n] = flag;
  list.int_fracs[list.n] = 1;
  list.n++;
}

// The subset groups the pool belongs to at the period, with their include
// flags. The period the stored flags belong to is read once, so every member
// compares its flag with the same period.
void add_subset_groups(CMO *cmop, Period &per, GroupList &list) {
  PI_INTERNAL *pi = cm_pi_own_internal(per.pip);
  PI_SUBSETG *t = pi ? pi->piinternal_subsetgp : nullptr;
  if (!t)
    cm_not_yet(cmop, "subset-group membership of pools");
  short *v = t->pisubsetg_vsubsetgroups;
  const int n = v ? t->pisubsetg_nsubsetgroups : 0;
  const int ith = per.ith_coup;
  const int evaluated = n > 0 ? v[0] : -1;
  for (int i = 1; i <= n; i++) {
    CMO__GROUP *g = group_by_number(cmop, v[i]);
    if (!g)
      continue;
    char flag;
    if (ith < 0) {
      flag = 1;
    } else if (!g->group_subset_exclude_toptkn) {
      flag = t->pisubsetg_vsubsetgroup_belongs[i];
    } else {
      if (evaluated != ith) {
        const int prev = evaluated == ith - 1 ? t->pisubsetg_vsubsetgroup_belongs[i] : -1;
        const int excl_per = t->pisubsetg_vexclude_collatper && t->pisubsetg_vexclude_collatper[0]
                                 ? t->pisubsetg_vexclude_collatper[i]
                                 : 0;
        t->pisubsetg_vsubsetgroup_belongs[i] = (char)cm_eval_subset_group_exclude(cmop, per.pip, g, ith, prev, excl_per);
      }
      flag = t->pisubsetg_vsubsetgroup_belongs[i];
    }
    if (!flag)
      continue;
    list_append(cmop, list, g, flag);
    if ((cmop->cmo_deal_has_feature & 0x1000) && cmop->cmo_cashflow_reinv_flag > 5 && g->group_cf_reinv_type) {
      if (per.cf_reinv_type_set && per.cf_reinv_type_set != g->group_cf_reinv_type) {
        char msg[CMOERR_ERRBUFF_SIZE];
        snprintf(msg, sizeof msg,
                 "For deal %.200s Asset %.21s belongs to multiple groups or subset groups with different CF_REINV_TYPE ",
                 cmop->cmo_dealname ? cmop->cmo_dealname : "", per.pip->pi_pnum);
        cm_errdie(cmop, 0, nullptr, msg, "", "");
        CMO_LONGJMP(cmop, CMO_JUMP_RUNTIME);
      }
      per.cf_reinv_type_set = g->group_cf_reinv_type;
      per.pool_mb_cftoreinv = cash_to_reinvest(cmop, per.pool_mbp, per.cf_reinv_type_set, ith);
    }
  }
  if (n >= 1 && ith >= 0)
    v[0] = (short)ith;
}

// The pool's net rate and servicing rate of the period, and the cash of both.
void pool_rates(CMO *cmop, Period &per, const MB *raw_pool_mbp) {
  POOL_INFO *pip = per.pip;
  const MB *mb = per.pool_mbp;
  const int ith = per.ith_coup;
  const bool basis = per.balance_basis > 1e-200;
  if (per.child_pool) {
    // The child deal's own coupon is read when the pool record carries
    // net rates beyond settlement; otherwise the rate follows the flows.
    if (mb->mb_vnetrates && ith != 0 && pip->pi_endpad != (void *)pip->pi_pnum)
      cm_not_yet(cmop, "child-deal pools");
    per.servrate = pip->pi_servfee;
    if (!basis)
      return;
    double cf = mb->mb_vinterest[ith];
    if (cmop->cmo_deal_with_losses)
      cf += (mb->mb_vlossinterest ? mb->mb_vlossinterest[ith] : 0) -
            (mb->mb_vprepaypenalty ? mb->mb_vprepaypenalty[ith] : 0);
    const CMO_PISERV_INFO *serv = pip->pi_servp;
    if (serv && serv->cmpiserv_freqmos > 1)
      cf /= serv->cmpiserv_freqmos;
    per.netrate_cf = cf;
    per.netrate = cf / per.balance_basis * 1200;
    return;
  }
  if ((raw_pool_mbp && raw_pool_mbp->mb_use_vnetrates_as_output && ith > 0) || per.pseudo) {
    per.netrate = mb->mb_vnetrates ? mb->mb_vnetrates[ith] : pip->pi_netcoupon;
    per.servrate = mb->mb_vservrates ? mb->mb_vservrates[ith] : pip->pi_servfee;
  } else {
    per.netrate = pip->pi_netcoupon;
    per.servrate = cmop->cmo_collat_use_bv && !pip->pi_coupon_is_wac ? pip->pi_bvservfee : pip->pi_servfee;
  }
  per.netrate_cf = basis ? per.bal_int_frac_inv_1200 * per.netrate : 0;
  per.servcash = basis ? per.bal_int_frac_inv_1200 * per.servrate : 0;
}

void period_quantities(CMO *cmop, Period &per, const MB *raw_pool_mbp, CMO__GROUP *master) {
  POOL_INFO *pip = per.pip;
  const MB *mb = per.pool_mbp;
  const int ith = per.ith_coup;
  per.pool_vbalance = mb->mb_vnotionalbal && !(per.pseudo && pip->pi_pctprincipal != 0) ? mb->mb_vnotionalbal
                                                                                         : mb->mb_vbalance;
  per.balance_basis = per.pool_vbalance[ith > 0 ? ith - 1 : 0];
  if (per.pool_vbalance == mb->mb_vbalance && pip->pi_pctprincipal != 0)
    per.bal_int_frac_inv_1200 = per.balance_basis * pip->pi_pctinterest / pip->pi_pctprincipal / 1200;
  else
    per.bal_int_frac_inv_1200 = per.balance_basis / 1200;
  pool_rates(cmop, per, raw_pool_mbp);
  per.bal_weighted_remterm = per.child_pool ? 0 : (pip->pi_remterm - ith) * per.balance_basis;
  const CMO_PISERV_INFO *serv = pip->pi_servp;
  if ((cmop->cmo_deal_use_coll_feature & 0x10000) && !pip->pi_pibondp && pip->pi_category != 14 &&
      pip->pi_category != 9 && serv)
    cm_not_yet(cmop, "cash-subaccount average life");
  per.netlifecap_cf = per.netrate_cf;
  if (master->group_mb.mb_voptimalinterest) {
    if (mb->mb_voptimalinterest)
      per.optint = mb->mb_voptimalinterest[ith];
    else if (ith > 0) {
      per.optint = mb->mb_vinterest[ith];
      if (cmop->cmo_deal_with_losses && mb->mb_vlossinterest)
        per.optint += mb->mb_vlossinterest[ith] - (mb->mb_vprepaypenalty ? mb->mb_vprepaypenalty[ith] : 0) -
                      (mb->mb_vdeferint ? mb->mb_vdeferint[ith] : 0);
    }
  }
  per.netrate_um = per.netrate;
  per.netrate_cf_um = per.netrate_cf;
  if (const YIELDMAINT *ym = pip->pi_ymp; ym && per.pool_vbalance[ith] >= PAID_DOWN) {
    if (ym->ym_nflags <= 0 || (ym->ym_vflags && ym->ym_vflags[ym->ym_nflags]))
      per.pool_ym_expire_per = 1200;
    else
      per.pool_ym_expire_per = ym->ym_nflags - pip->pi_wala_raw - 1 + (pip->pi_gtpm_flag == 4 ? pip->pi_gtpm_term : 0);
  }
  per.pool_bal = cmop->cmo_collat_is_pure_io ? per.pool_vbalance[ith] : mb->mb_vbalance[ith];
  per.pool_bondval = per.pool_bal;
  if (cmop->cmo_have_bv_method)
    per.pool_bondval = mb->mb_vbalance[ith] *
                       (pip->pi_bv_factors ? pip->pi_bv_factors[cmop->cmo_startper + ith - 1] : pip->pi_bv_factor);
  per.pi_contrib_base_frac = 1;
  if (cmop->cmo_deal_has_unusual_contrib_assets && serv) {
    per.pi_contrib_base_frac = serv->cmpiserv_contrib_type == 0 ? 1 : serv->cmpiserv_contrib_type == 2 ? -1 : 0;
    if (serv->cmpiserv_loan_currencyp)
      per.pi_contrib_base_frac *= serv->cmpiserv_currency_swap_rate;
  }
}

// The fresh strip-fraction vector of one call never outlives it, also when
// an error leaves the call; the pool's own vector is only let go.
struct XrsFracRelease {
  MB *mb;
  POOL_INFO *pip;
  CMO *cmop;
  XrsFracRelease(MB *m, POOL_INFO *p, CMO *c) : mb(m), pip(p), cmop(c) {}
  ~XrsFracRelease() {
    double *v = mb->mb_xrs_vfrac;
    mb->mb_xrs_vfrac = nullptr;
    if (v && v != pip->pi_xrs_frac)
      orvelsys_free(v, (int64_t)cm_xrs_frac_cells(cm_xrs_pool_bands(cmop, pip)) * (int64_t)sizeof(double),
                    &cmop->cmo_orvelsys, nullptr);
  }
  XrsFracRelease(const XrsFracRelease &) = delete;
  XrsFracRelease &operator=(const XrsFracRelease &) = delete;
};

// The rate a WAC-IO band is measured against.
double wac_io_rate(const CMO *cmop, const Period &per) {
  return cmop->cmo_settings_use_unmodified_netrate_for_xrs_wac_io ? per.netrate_um_xrs : per.netrate;
}

// The strip inputs of the period: the fractions, the rate before
// modification and whether the strips split the rate the pool pays. A
// scenario that modifies net rates splits the modified rate afresh when the
// deal says so, and the list follows the new fractions.
void strip_inputs(CMO *cmop, Period &per, GroupList &list) {
  POOL_INFO *pip = per.pip;
  per.xrs_vfrac = pip->pi_xrs_frac;
  per.coherent_xrs = true;
  per.netrate_um_xrs = per.netrate_um;
  if (!pip->pi_xrs_frac)
    return;
  const CFASSUM *cfa = cm_mb_user_cfassump(cmop);
  per.netrate_um_xrs = pip->pi_netcoupon;
  const POOL_INFO *um = cm_get_unmodified_pip(cmop, pip, 0);
  if (um && um->pi_netcoupon == -1e20)
    um = nullptr;
  if (um)
    per.netrate_um_xrs =
        um->pi_netcoupon - (um->pi_servfee == 0 || um->pi_servfee == -1e20 ? pip->pi_servfee : 0);
  const bool use_modified = cmop->cmo_settings_use_modified_netrate_for_xrs;
  if (!cfa || cfa->cfa_ratemod.cfaratemod_nrate == 0) {
    if (!use_modified && (um || (cfa && cfa->cfa_int_reduce_nrate > 0)))
      per.coherent_xrs = false;
  } else if (!use_modified) {
    per.coherent_xrs = false;
  } else if (pip->pi_netcoupon != per.netrate) {
    per.xrs_vfrac = nullptr;
    // Kept on the record at once, so the vector is let go on every way out.
    per.pool_mbp->mb_xrs_vfrac = nullptr;
    cm_calc_pip_xrs_fracs_list(cmop, pip, &per.pool_mbp->mb_xrs_vfrac, per.netrate, list);
    per.xrs_vfrac = per.pool_mbp->mb_xrs_vfrac;
  }
  per.pool_mbp->mb_xrs_vfrac = per.xrs_vfrac;
}

// The pool's fraction of band xrsno (from 1); a band the pool's group does
// not have takes nothing.
double strip_fraction(CMO *cmop, const Period &per, int xrsno) {
  const double *v = per.xrs_vfrac ? per.xrs_vfrac : per.pip->pi_xrs_frac;
  if (!v || xrsno < 1 || xrsno > cm_xrs_pool_bands(cmop, per.pip))
    return 0;
  return v[xrsno - 1];
}

// The share of the pool's interest that a band at ptrate receives.
double strip_interest_share(const CMO *cmop, Period &per, double ptrate, double xrs_frac) {
  const double netrate = per.netrate;
  if (per.coherent_xrs)
    return netrate >= 5e-4 ? ptrate / netrate : 1;
  if (!cmop->cmo_settings_xrs_interest_sequential) {
    const double wac = wac_io_rate(cmop, per);
    if (ptrate == per.top_pt_rate && (wac > ptrate || xrs_frac == 1))
      return ptrate >= wac || (wac > -1e-12 && wac < 1e-12) ? 1 : ptrate / wac;
    return per.netrate_um_xrs > 0 ? ptrate / per.netrate_um_xrs : 1;
  }
  // Sequential bands: each takes its rate while interest is left.
  double &cum = per.cumulative_int_frac;
  if (cum >= 1)
    return 0;
  if (ptrate * xrs_frac < (1 - cum) * netrate) {
    const double f = netrate <= 0 ? 1 : ptrate / netrate;
    cum += f * xrs_frac;
    if (std::fabs(cum - 1) < 1e-8)
      cum = 1;
    return f;
  }
  if (xrs_frac < 5e-4)
    return 0;
  const double f = (1 - cum) / xrs_frac;
  cum = 1;
  return f;
}

bool paid_down_cash(double cf) { return cf >= PAID_DOWN || cf <= -PAID_DOWN; }

}  // namespace

int cm_get_collat_cf_suspend_param_v2(CMO *cmop, POOL_INFO *pip, int ith_coup, CSF_ANCHOR **loc_csfap) {
  // Stands in for the suspension parameters of the loan sub-records: the
  // anchor placed in the pool's internal record, used where it stands.
  *loc_csfap = nullptr;
  const PI_INTERNAL *pi = cm_pi_own_internal(pip);
  CSF_ANCHOR *a = pi ? pi->piinternal_csfap : nullptr;
  if (!a || a->csfa_n_csfp <= 0)
    return 0;
  if (ith_coup >= 0 && (a->csfa_cur_coup != ith_coup || a->csfa_cmop != cmop))
    cm_not_yet(cmop, "moving suspension anchors");
  *loc_csfap = a;
  return a->csfa_max_nmons;
}

void cm_pool_to_coll_1per(CMO *cmop, int ith_coup, POOL_INFO *pip, MB *pool_mbp, MB *raw_pool_mbp,
                          CMO__GROUP *master_groupp, int accum_mode, int accum_end_netrate_cf, int option) {
  if (!pool_mbp || !master_groupp) {
    cm_errdie(cmop, 0, nullptr, "CM_POOL_TO_COLL_1PER: no pool record or group", "", "");
    return;
  }
  // Periods outside the group vectors have no cells to add to.
  if (ith_coup < 0 || ith_coup > cmop->cmo_max_cf_vectsize + 1)
    return;
  if (cmop->cmo_deal_use_coll_feature & 0x80)
    cm_not_yet(cmop, "unmodified rates");
  if (pip->pi_armp)
    cm_not_yet(cmop, "adjustable-rate pools");
  // Each period starts from zeroed quantities; the members' own zeros keep
  // this off a block fill, which costs more than the period's other set-up.
  Period per;
  per.cmop = cmop;
  per.ith_coup = ith_coup;
  per.pip = pip;
  per.pool_mbp = pool_mbp;
  per.pseudo = pip->pi_category == 13;
  per.child_pool = !per.pseudo && pip->pi_endpad &&
                   !(pip->pi_endpad == (void *)pip->pi_pnum && !cmop->cmo_where_is_mommy &&
                     (cmop->cmo_reremic_cfs_special & 2) && pip->pi_servp && pip->pi_servp->cmpiserv_sched_n_vals > 0);
  // 1. the suspension anchor
  if (cmop->cmo_collat_cf_suspend_forecast)
    cm_get_collat_cf_suspend_param_v2(cmop, pip, ith_coup, &per.csfap);
  // 2. the pool's period quantities
  period_quantities(cmop, per, raw_pool_mbp, master_groupp);
  // 3. pure-IO groups take notional flows only
  if (master_groupp->group_is_pure_io && !per.pseudo && pip->pi_category != 9 && cmop->cmo_pars_skip_collat != 1) {
    char msg[CMOERR_ERRBUFF_SIZE];
    if (!pool_mbp->mb_vnotionalbal) {
      snprintf(msg, sizeof msg, "CMO_POOL_TO_COLL_1PER: GRP %d is pure io, but mb_vnotional is NULL",
               master_groupp->group_groupno);
      check_at(cmop, 1, msg);
    } else if (pool_mbp->mb_vprincipal[ith_coup] > 0) {
      snprintf(msg, sizeof msg, "CMO_POOL_TO_COLL_1PER: GRP %d is pure io, but mb_vprincipal is $%.2f",
               master_groupp->group_groupno, pool_mbp->mb_vprincipal[ith_coup]);
      check_at(cmop, 1, msg);
    }
  }
  // 4. the list starts with the master group
  GroupList list;
  list.n = 0;
  list_append(cmop, list, master_groupp, 1);
  // 5. the reinvestment type in force
  if (cmop->cmo_cashflow_reinv_flag > 5) {
    per.cf_reinv_type_set = master_groupp->group_cf_reinv_type;
    per.pool_mb_cftoreinv = cash_to_reinvest(cmop, pool_mbp, per.cf_reinv_type_set, ith_coup);
  }
  // 6. the subset groups of the period
  if (accum_mode && (!master_groupp->group_subset_toptkn || per.pseudo) && cmop->cmo_n_subset_groups)
    add_subset_groups(cmop, per, list);
  // 7. pseudo pools feed the group that receives them
  if (per.pseudo)
    per.pseudopool_recv_groupp = pseudo_pool_utility(cmop, pip)->piinternalu_pseudopool_recv_groupp;
  // 9. the strip fractions and the rate the strips see
  XrsFracRelease release{pool_mbp, pip, cmop};
  strip_inputs(cmop, per, list);
  // 10. the master group's top pass-through rate and the IO-rate cash
  if (!master_groupp->group_is_pseudo && master_groupp->group_v_xrsp && master_groupp->group_n_xrs > 0)
    per.top_pt_rate = master_groupp->group_v_xrsp[master_groupp->group_n_xrs - 1]->xrs_pass_thru_rate;
  else if (master_groupp->group_have_pass_thru_rate)
    per.top_pt_rate = master_groupp->group_pass_thru_rate;
  if ((cmop->cmo_deal_use_coll_feature & 0x100) && per.top_pt_rate > 0 && per.netrate > per.top_pt_rate)
    per.IOrate_cf = (per.netrate - per.top_pt_rate) * per.bal_int_frac_inv_1200;
  // 11. each group in list order
  for (int ith = 0; ith < list.n; ith++) {
    GroupStep st{};
    st.g = list.groups[ith];
    st.flag = list.flags[ith];
    st.k = per.pi_contrib_base_frac;
    st.p = 1;
    st.q = 1;
    CMO__GROUP *g = st.g;
    if (ith == 0) {
      if ((per.pseudo && g->group_is_pseudo) || (option & 2))
        continue;
    } else {
      const signed char kind = g->group_is_pseudo;
      if (!per.pseudo && kind == 3) {
        if (option & 2)
          continue;
        st.wacio = true;
        const double wac_io_netrate = wac_io_rate(cmop, per);
        // The band's rate is the top rate for the bands listed after it.
        const double top_pt_rate = per.top_pt_rate =
            g->group_v_xrsp && g->group_n_xrs > 0 ? g->group_v_xrsp[0]->xrs_pass_thru_rate : 0;
        st.k = 0;
        if (wac_io_netrate > top_pt_rate && top_pt_rate > 0) {
          st.p = (wac_io_netrate - top_pt_rate) / wac_io_netrate;
          st.q = (wac_io_netrate - top_pt_rate) / top_pt_rate;
        } else {
          st.p = st.q = 0;
        }
      } else if (!per.pseudo && kind == 2) {
        if (option & 2)
          continue;
        const XRS *band = g->group_v_xrsp && g->group_n_xrs > 0 ? g->group_v_xrsp[0] : nullptr;
        const double ptrate = band ? band->xrs_pass_thru_rate : 0;
        const double xrs_frac = band ? strip_fraction(cmop, per, band->xrs_xrsno) : 0;
        st.k = per.pi_contrib_base_frac * xrs_frac;
        st.p = strip_interest_share(cmop, per, ptrate, xrs_frac);
      } else if (kind == 7) {
        cm_not_yet(cmop, "HMBS groups");
      } else if (g->group_pnote_assoc_ntrp >= 1) {
        cm_not_yet(cmop, "participation-note groups");
      } else if (option & 1) {
        continue;
      }
      if (g->group_is_subset_option & 4)
        st.k *= cm_group_currency_convert_frac_collatper(cmop, master_groupp, g, per.ith_coup);
      list.int_fracs[ith] = st.p;
    }
    if (st.k == 1 && st.p == 1 && st.flag == 1 && !per.pseudo)
      cm_group_add_period(per, st, false);
    else if (st.k != 0 || st.wacio)
      cm_group_add_period(per, st, true);
    if (accum_end_netrate_cf == 1)
      cm_group_add_end_cells(per, st, !(st.k == 1 && st.p == 1 && st.flag == 1 && !per.pseudo));
  }
  // 12. the closing step of the period
  if (!(option & 2))
    cm_group_close_period(per, list, accum_mode);
}

// Compiled as one body with its periods: a call per period cost about as
// much as the period's own set-up.
[[gnu::flatten]] void cm_pool_to_coll(CMO *cmop, int n_coups, POOL_INFO *pip, MB *pool_mbp, MB *raw_pool_mbp,
                                      int accum_mode, int reremic_cf, int prev_max_ncoups) {
  CMO__GROUP *g = group_by_number(cmop, pip->pi_groupno);
  if (!g)
    return;
  if (accum_mode == 0)
    cm_cleanup_grp(cmop, g, cmop->cmo_max_cf_vectsize + 1);
  if (n_coups <= 0)
    return;
  if (cmop->cmo_with_historical_collat) {
    g->group_override_origbal += pip->pi_curbal;
    g->group_override_origbal_set = 1;
  }
  // The old end cell is cleared within the vectors only.
  bool end_rate = false;
  const int old_end = prev_max_ncoups + 1 + (cmop->cmo_collat_cf_suspend_forecast ? SUSP_END_CELLS : 0);
  const bool old_end_inside = old_end <= cmop->cmo_max_cf_vectsize + 2;
  const uint64_t feature = cmop->cmo_deal_use_coll_feature;
  for (const auto &[bit, v] : {std::pair<uint64_t, double *>{0x8, g->group_vnetratecf}, {0x400, g->group_vIOratecf}})
    if ((feature & bit) && prev_max_ncoups <= n_coups) {
      end_rate = true;
      if (prev_max_ncoups < n_coups && prev_max_ncoups >= 0 && v && old_end_inside)
        v[old_end] = 0;
    }
  const CMO_PISERV_INFO *serv = pip->pi_servp;
  if (serv && serv->cmpiserv_stlp)
    cm_stl_pool_to_coll_nper(cmop, 0, n_coups, pip, pool_mbp, raw_pool_mbp, g, accum_mode, end_rate);
  else
    for (int ith = 0; ith <= n_coups; ith++)
      cm_pool_to_coll_1per(cmop, ith, pip, pool_mbp, raw_pool_mbp, g, accum_mode,
                           end_rate && ith == n_coups ? 1 : 0, 0);
  if (cmop->cmo_collat_cf_suspend_forecast) {
    CSF_ANCHOR *a = nullptr;
    n_coups += cm_get_collat_cf_suspend_param_v2(cmop, pip, -1, &a);
    if (cmop->cmo_deal_terminate_collatper > 0 && cmop->cmo_deal_terminate_collatper < n_coups)
      n_coups = cmop->cmo_deal_terminate_collatper;
  }
  if (g->group_paid_down_collatper < n_coups)
    g->group_paid_down_collatper = n_coups;
  if (g->group_paid_down_collatper_for_tranches < n_coups) {
    if (!reremic_cf && pip->pi_category != 13)
      cm_update_group_paid_down_collatper_for_tranches(cmop, g, n_coups, 0);
    else
      g->group_paid_down_collatper_for_tranches = n_coups;
  }
}

void cm_stl_pool_to_coll_nper(CMO *cmop, int start_coup, int end_coup, POOL_INFO *pip, MB *pool_mbp, MB *raw_pool_mbp,
                              CMO__GROUP *groupp, int accum_mode, int use_end_rate) {
  // Status transfers split the pool into slices of their own from the
  // transfer start on.
  const WORK_STUDENTLOAN_INFO &w = pip->pi_servp->cmpiserv_stlp->stl_wstl;
  if (w.wstl_tsf_stchgp || w.wstl_v_tsfp)
    cm_not_yet(cmop, "student-loan transfers");
  for (int ith = start_coup; ith <= end_coup; ith++)
    cm_pool_to_coll_1per(cmop, ith, pip, pool_mbp, raw_pool_mbp, groupp, accum_mode,
                         use_end_rate && ith == end_coup ? 1 : 0, 0);
}

void cm_update_group_paid_down_collatper_for_tranches(CMO *cmop, CMO__GROUP *g, int n_coups, int pmt2pmt_mode) {
  int &t = g->group_paid_down_collatper_for_tranches;
  const MB &mb = g->group_mb;
  if (!pmt2pmt_mode) {
    if (t >= n_coups)
      return;
    for (int i = n_coups; i >= t && i >= 1; i--) {
      if (mb.mb_vbalance[i] >= PAID_DOWN) {
        t = i + 1 < n_coups ? i + 1 : n_coups;
        return;
      }
      if (paid_down_cash(mb.mb_vcashflow[i])) {
        t = i;
        return;
      }
    }
    return;
  }
  const int p = n_coups;
  int &e = g->group_extend_paid_down_collatper;
  auto cut = [&] {
    if (t > g->group_paid_down_collatper)
      t = g->group_paid_down_collatper;
    if (g->group_paid_down_by_deal_collatper && t > g->group_paid_down_by_deal_collatper)
      t = g->group_paid_down_by_deal_collatper;
  };
  (void)cmop;
  if (t <= p) {
    if (mb.mb_vbalance[p] >= PAID_DOWN || (mb.mb_vnotionalbal && mb.mb_vnotionalbal[p] >= PAID_DOWN) || e != 0) {
      t = p + 1;
      if (e != 0 && t < e)
        t = e;
    } else if (paid_down_cash(mb.mb_vcashflow[p])) {
      t = p;
    } else if (p < 2) {
      t = 1;
    }
    cut();
  }
  if (t < e) {
    t = e;
    cut();
  }
  e = 0;
}

void cm_calc_intshort_1pool(CMO *cmop, double netrate, double prepay_amt, double curtail_amt,
                            double *loc_prepay_short, double *loc_curtail_short) {
  (void)curtail_amt;
  int days = cmop->cmo_unsched_pay_dd > 0 ? 30 - cmop->cmo_unsched_pay_dd : 0;
  if (days < 0)
    days = 0;
  *loc_prepay_short = days * prepay_amt * netrate / 36000;
  *loc_curtail_short = 0;
}

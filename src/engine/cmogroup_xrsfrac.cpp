// Pass-through strips: a pool's net rate split among its group's strips,
// each strip's weighted principal sums per period, and what rules read and
// set of those sums.
#include <cmath>
#include <cstring>

#include "engine/cmogroup.h"
#include "engine/cmogroup_accum_int.h"
#include "payment/cmosymbl.h"

namespace {

constexpr int FRAC_CELLS = XRS_FRAC_CELLS;

CMO__GROUP *group_of(CMO *cmop, int no) {
  if (cmop->cmo_vgroupp && no >= 0 && no <= cmop->cmo_max_groupno && cmop->cmo_vgroupp[no])
    return cmop->cmo_vgroupp[no];
  return cm_group_errdieno(cmop, no);
}

// The lower strip (last rate at or below the net rate) and the upper strip
// (first rate above it), as indices; -1 for none.
struct Band {
  int lower = -1, upper = -1;
  double lowest = 99999;
};

Band find_band(double netrate, int n, const double *rates) {
  Band b;
  for (int i = 0; i < n; i++) {
    if (rates[i] < b.lowest)
      b.lowest = rates[i];
    if (rates[i] <= netrate)
      b.lower = i;
    else if (b.upper < 0)
      b.upper = i;
  }
  return b;
}

// The pool's share factor: a sign for the way it contributes, and its
// currency swap rate.
double contribution(CMO *cmop, const POOL_INFO *pip) {
  if (!cmop->cmo_deal_has_unusual_contrib_assets)
    return 1;
  const CMO_PISERV_INFO *serv = pip->pi_servp;
  if (!serv)
    return 1;
  double k = serv->cmpiserv_contrib_type == 0 ? 1 : serv->cmpiserv_contrib_type == 2 ? -1 : 0;
  if (serv->cmpiserv_loan_currencyp)
    k *= serv->cmpiserv_currency_swap_rate;
  return k;
}

// A caller's bare vector of groups: a strip group added at its end or
// taken out, within the room of the aggregation's list.
void list_set(CMO *cmop, CMO__GROUP **groups, int *loc_n, CMO__GROUP *g, bool present) {
  int n = *loc_n;
  int at = -1;
  for (int i = 0; i < n; i++)
    if (groups[i] == g)
      at = i;
  if (present && at < 0) {
    if (n >= GROUP_LIST_MAX)
      cm_fatalf(cmop, "For deal %.200s the list of groups a pool feeds is full (%d)",
                cmop->cmo_dealname ? cmop->cmo_dealname : "", GROUP_LIST_MAX);
    groups[n] = g;
    *loc_n = n + 1;
  } else if (!present && at >= 0) {
    memmove(groups + at, groups + at + 1, (size_t)(n - at - 1) * sizeof *groups);
    *loc_n = n - 1;
  }
}

double *weighted_sum(CMO *cmop, XRS *x, int type) {
  if (type < 0 || type >= XRS_N_VWTSUM)
    cm_fatalf(cmop, "CM_COLLAT_XRS: bad item %d", type);
  if (!x->xrs_vwtsum[type]) {
    // Every strip carries all its sums; one missing is a broken deal.
    cm_errdie(cmop, 0, nullptr, "Internal error: XRS without its weighted-sum vectors", "", "");
    abort();
  }
  return x->xrs_vwtsum[type];
}

XRS *strip_of(CMO *cmop, CMO__GROUP *g, int i) {
  if (!g->group_v_xrsp || i < 0 || i >= g->group_n_xrs)
    cm_fatalf(cmop, "XRS %d for group %d does not exist", i + 1, g->group_groupno);
  return g->group_v_xrsp[i];
}

int cells(const CMO *cmop) { return cmop->cmo_max_cf_vectsize + 21; }

}  // namespace

namespace {

// The fractions of a pool at a net rate; member(group, present) is told,
// for every strip group the pool feeds, whether it takes a share.
template <class Member>
double calc_fracs(CMO *cmop, POOL_INFO *pip, double **loc_frac, double netrate, Member &&member) {
  CMO__GROUP *g = group_of(cmop, pip->pi_groupno);
  if (g->group_is_pseudo || g->group_n_xrs <= 0 || !g->group_v_xrsp)
    return 0;
  netrate -= g->group_xrs_strip;
  if (std::fabs(netrate) < 1e-12)
    netrate = 0;
  const int n = g->group_n_xrs;
  if (*loc_frac)
    memset(*loc_frac, 0, (size_t)n * sizeof(double));
  else
    *loc_frac = orvelsys_alloc_n<double>(cm_xrs_frac_cells(n), &cmop->cmo_orvelsys);
  double *frac = *loc_frac;
  if (g->group_has_explicit_xrsfrac_expr) {
    double sum = 0, rate_sum = 0;
    for (int i = 0; i < n; i++) {
      XRS *x = g->group_v_xrsp[i];
      if (!x->xrs_frac_expr)
        continue;
      frac[i] = cm_eval_pool_expr_collatper(cmop, pip, nullptr, x->xrs_frac_expr, -1);
      sum += frac[i];
      rate_sum += frac[i] * x->xrs_pass_thru_rate;
    }
    if (cm_checking(cmop, 12) && g->group_has_explicit_xrsfrac_expr != 2 && pip->pi_factors[0] > 0) {
      if (std::fabs(sum - 1) > 1e-6)
        cm_checkf(cmop, 12, "For loan %.100s, sum of XRSFRAC (%.8f) not equal to 1.0", pip->pi_pnum, sum);
      if (sum > 0 && rate_sum / sum - netrate > 1e-4)
        cm_checkf(cmop, 12, "For loan %.100s, wavg of XRS component netrate (%.4f) greater than loan netrate (%.4f)",
                  pip->pi_pnum, rate_sum / sum, netrate);
    }
    return netrate;
  }
  double rates[FRAC_CELLS * 2];
  const int nr = n < (int)(sizeof rates / sizeof *rates) ? n : (int)(sizeof rates / sizeof *rates);
  for (int i = 0; i < nr; i++)
    rates[i] = g->group_v_xrsp[i]->xrs_pass_thru_rate;
  Band b = find_band(netrate, nr, rates);
  double r_lower = 0, r_upper = 0;
  if (b.upper >= 0)
    r_upper = rates[b.upper];
  if (b.lower < 0) {
    if (pip->pi_factors[0] != 0)
      cm_fatalf(cmop, "pool#(%.100s): netrate (%.5f) lower than the lowest XRS rate (%.5f)", pip->pi_pnum, netrate,
                b.lowest);
    b.lower = b.upper = 0;
    r_upper = rates[0];
    r_lower = r_upper + 1;
  } else {
    r_lower = rates[b.lower];
  }
  if (pip->pi_pctprincipal > 0) {
    if (b.upper < 0) {
      frac[b.lower] = 1;
    } else {
      frac[b.lower] = (netrate - r_upper) / (r_lower - r_upper);
      frac[b.upper] = (netrate - r_lower) / (r_upper - r_lower);
    }
  }
  const bool all = !(cmop->cmo_alteroptp && (cmop->cmo_alteroptp->alto_ignore_descriptive_info & 0x10));
  for (int k = 0; k <= cmop->cmo_max_groupno; k++) {
    CMO__GROUP *s = cmop->cmo_vgroupp[k];
    if (!s || s->group_is_pseudo != 2 || !(s->group_referenced_in_payrules || all) || s->group_nsubgroups < 1 ||
        !s->group_v_xrsp || s->group_n_xrs < 1)
      continue;
    if (!cm_pool_is_in_group_collatper(cmop, pip, s->group_vsubgroups[0], -1))
      continue;
    const int band = s->group_v_xrsp[0]->xrs_xrsno;
    const double f = band >= 1 && band <= n ? frac[band - 1] : 0;
    member(s, f != 0);
  }
  return netrate;
}

}  // namespace

double cmo_calc_pip_xrs_fracs(CMO *cmop, POOL_INFO *pip, double **loc_frac, double netrate, int *loc_ngroups,
                              CMO__GROUP **vgroups) {
  const bool listed = vgroups && loc_ngroups;
  return calc_fracs(cmop, pip, loc_frac, netrate, [&](CMO__GROUP *s, bool present) {
    if (listed)
      list_set(cmop, vgroups, loc_ngroups, s, present);
  });
}

double cm_calc_pip_xrs_fracs_list(CMO *cmop, POOL_INFO *pip, double **loc_frac, double netrate, GroupList &list) {
  return calc_fracs(cmop, pip, loc_frac, netrate, [&](CMO__GROUP *s, bool present) {
    int at = -1;
    for (int i = 0; i < list.n; i++)
      if (list.groups[i] == s)
        at = i;
    if (present && at < 0) {
      if (list.n >= GROUP_LIST_MAX)
        cm_fatalf(cmop, "For deal %.200s the list of groups a pool feeds is full (%d)",
                  cmop->cmo_dealname ? cmop->cmo_dealname : "", GROUP_LIST_MAX);
      list.groups[list.n] = s;
      list.flags[list.n] = 1;
      list.int_fracs[list.n] = 1;
      list.n++;
    } else if (!present && at > 0) {
      // Entry 0 is the master group, which never leaves.
      const size_t tail = (size_t)(list.n - at - 1);
      memmove(list.groups + at, list.groups + at + 1, tail * sizeof *list.groups);
      memmove(list.flags + at, list.flags + at + 1, tail * sizeof *list.flags);
      memmove(list.int_fracs + at, list.int_fracs + at + 1, tail * sizeof *list.int_fracs);
      list.n--;
    }
  });
}

double cm_std_xrsfrac_calc(CMO *cmop, int n, double netrate, int nrates, double *rates, POOL_INFO *pip,
                           const char *head) {
  Band b = find_band(netrate, nrates, rates);
  double r_lower = 0, r_upper = b.upper >= 0 ? rates[b.upper] : 0;
  if (b.lower < 0) {
    const bool within = nrates <= 0 || r_upper - netrate < 1e-6;
    if (!within && !pip)
      cm_fatalf(cmop, "%.1000snetrate lower than the lowest XRS rate", head);
    if (!within && pip->pi_factors[0] != 0)
      cm_fatalf(cmop, "%.1000spool#(%.100s): netrate lower than the lowest XRS rate", head, pip->pi_pnum);
    b.lower = b.upper;
    b.upper = -1;
    r_lower = netrate;
  } else {
    r_lower = rates[b.lower];
  }
  const int i = n - 1;
  if (i == b.lower)
    return b.upper < 0 ? 1 : (netrate - r_upper) / (r_lower - r_upper);
  if (i == b.upper)
    return (netrate - r_lower) / (r_upper - r_lower);
  return 0;
}

void cm_xrs_update(CMO *cmop, CMO__GROUP *groupp, int i, POOL_INFO *pip, MB *mbp, int t) {
  const double *fracs = mbp->mb_xrs_vfrac ? mbp->mb_xrs_vfrac : pip->pi_xrs_frac;
  if (!fracs || fracs[i] == 0)
    return;
  const double f = fracs[i];
  const double k = contribution(cmop, pip);
  CSF_ANCHOR *a = nullptr;
  if (cmop->cmo_collat_cf_suspend_forecast)
    cm_get_collat_cf_suspend_param_v2(cmop, pip, t, &a);
  if (a && t >= 0 && (a->csfa_cur_coup != t || a->csfa_cmop != cmop))
    cm_not_yet(cmop, "moving suspension anchors");
  XRS *x = strip_of(cmop, groupp, i);
  const int n_cells = cells(cmop);
  auto add = [&](int type, double amount) {
    double *v = weighted_sum(cmop, x, type);
    if (!a) {
      if (t >= 0 && t < n_cells)
        v[t] += amount * f * k;
      return;
    }
    for (int s = 0; s < a->csfa_n_csfp; s++) {
      const COLLAT_SUSP_FCST *csf = a->csfa_v_csfp[s];
      if (csf->csf_susp_coup >= 0 && csf->csf_susp_coup < n_cells)
        v[csf->csf_susp_coup] += amount * f * csf->csf_frac * k;
    }
  };
  auto at = [t](const double *v) { return v ? v[t] : 0.0; };
  const double rpl = at(mbp->mb_vrecov_as_rpl);
  const bool as_rpl = cmop->cmo_treat_forb_recov_as_rpl && rpl > 0;
  const double recov = at(mbp->mb_vrecovprincipal);
  const double R = as_rpl ? recov - rpl : recov;
  const double L = at(mbp->mb_vlossprincipal);
  const double P = at(mbp->mb_vprincipal);
  const double Sch = at(mbp->mb_vschedprincipal);
  const double B = at(mbp->mb_vballoon_as_prepay);
  const bool balloon = pip->pi_balloon && B != 0;
  add(0, balloon ? Sch - B : Sch);
  add(1, P - Sch - recov + (balloon ? B : 0));
  add(4, R);
  if (as_rpl) {
    add(12, rpl);
    add(2, -rpl);
  }
  add(3, L);
  add(11, R < f * L ? R / f : L);
  const double *bal = mbp->mb_vbalance;
  add(6, t < 1 ? bal[0] : bal[t - 1]);
  if (cmop->cmo_coll_1calcflow_fcn && t > 0 && !cmop->cmo_collat_cf_suspend_forecast && t + 1 < n_cells)
    weighted_sum(cmop, x, 6)[t + 1] += bal[t] * f * k;
  add(7, bal[t]);
  add(2, P);
  add(5, L - R);
  if (cmop->cmo_ioverridep)
    cm_not_yet(cmop, "collateral overrides");
}

void cm_group_1per_xrs_frac(CMO *cmop, POOL_INFO *pip, MB *mbp, int t) {
  const double *fracs = mbp->mb_xrs_vfrac ? mbp->mb_xrs_vfrac : pip->pi_xrs_frac;
  if (!fracs) {
    if (cm_checking(cmop, 1))
      cm_checkf(cmop, 1, "%s", "CM_GROUP_1PER_XRS_FRAC: pi_xrs_frac not allocated");
    return;
  }
  CMO__GROUP *g = group_of(cmop, pip->pi_groupno);
  for (int i = 0; g->group_v_xrsp && i < g->group_n_xrs; i++)
    if (fracs[i] > 0)
      cm_xrs_update(cmop, g, i, pip, mbp, t);
}

double cm_collat_xrs_val(CMO *cmop, int type, CMO__GROUP *groupp, int i) {
  const int per = cmop->cmo_collatper;
  if (per < 0 || per >= cells(cmop))
    return 0;
  return weighted_sum(cmop, strip_of(cmop, groupp, i), type)[per];
}

double cm_collat_xrs_frac(CMO *cmop, int type, CMO__GROUP *groupp, int i) {
  const double total = cm_coll_p_misc_mb(cmop, type, groupp->group_groupno, 0, &groupp->group_mb);
  if (total > -5e-5 && total < 5e-5)
    return 0;
  return cm_collat_xrs_val(cmop, type, groupp, i) / total;
}

void cm_set_collat_xrs_group_val(CMO *cmop, int type, CMO__GROUP *groupp, int i, double val) {
  if (!groupp->group_v_xrsp || i < 0 || i >= groupp->group_n_xrs)
    return;
  const int sub = groupp->group_v_xrsp[i]->xrs_subset_groupno;
  if (sub <= 0)
    return;
  CMO__GROUP *s = group_of(cmop, sub);
  cm_set_coll_p_misc_mb(cmop, type, sub, val, &s->group_mb);
}

int cm_set_collat_xrs_val(CMO *cmop, int type, CMO__GROUP *groupp, int i, double val) {
  const int per = cmop->cmo_collatper;
  if (per >= 0 && per < cells(cmop))
    weighted_sum(cmop, strip_of(cmop, groupp, i), type)[per] = val;
  cm_set_collat_xrs_group_val(cmop, type, groupp, i, val);
  return 1;
}

int cm_set_collat_xrs_frac(CMO *cmop, int type, CMO__GROUP *groupp, int i, double frac) {
  const double total = cm_coll_p_misc_mb(cmop, type, groupp->group_groupno, 0, &groupp->group_mb);
  return cm_set_collat_xrs_val(cmop, type, groupp, i, frac * total);
}

// Group loan status: each month's delinquency buckets built from the
// group's delinquency vectors, kept twelve months back.
#include <algorithm>
#include <cmath>

#include "engine/cmogroup.h"
#include "payment/cmopaytr_int.h"

namespace {

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

int loans(int N, double rate) { return std::max(1, (int)std::lround(N * rate)); }

// Shares of a group's delinquency held by its excess-spread records, from
// their vectors (vect_of) against the group's own cell.
double *xrs_shares(CMO *cmop, CMO__GROUP *gp, double group_cell, int p, double *(*vect_of)(const XRS *, int), int k) {
  if (group_cell <= 0 || !gp->group_v_xrsp)
    return nullptr;
  double *v = nullptr;
  for (int i = 0; i < gp->group_n_xrs; i++) {
    const XRS *x = gp->group_v_xrsp[i];
    const double *xv = x ? vect_of(x, k) : nullptr;
    if (!xv)
      continue;
    if (!v)
      v = orvelsys_alloc_n<double>(gp->group_n_xrs + 2, &cmop->cmo_orvelsys);
    v[i] = xv[p] / group_cell;
  }
  return v;
}

double *xrs_total(const XRS *x, int) { return x->xrs_vdelinq; }
double *xrs_month(const XRS *x, int k) { return x->xrs_vdelinqmon ? x->xrs_vdelinqmon[k] : nullptr; }

}  // namespace

LOANSTAT *cm_make_cur_group_loanstat(CMO *cmop, CMO__GROUP *groupp) {
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  auto *ls = orvelsys_alloc_n<LOANSTAT>(1, sysp);
  const int g = groupp->group_groupno;
  const int p = cmop->cmo_collatper;
  const int N = groupp->group_orig_npools;
  const double B = cm_coll_bal_lagmon(cmop, g, 0);
  double P = cm_coll_p_misc_mb(cmop, 0, g, 0, &groupp->group_mb) + cm_coll_i_misc_mb(cmop, 1, g, 0, &groupp->group_mb);
  double T = 0;
  double *total_share = nullptr;
  if (cmop->cmo_ndelinq_rates > 0 && groupp->group_vdelinq) {
    T = B > 0 ? clamp01(groupp->group_vdelinq[p] / B) : 0;
    total_share = xrs_shares(cmop, groupp, groupp->group_vdelinq[p], p, xrs_total, 0);
  }
  if (p == 0 && cmop->cmo_use_hist_delinq == 2) {
    T = 1;
    if (P < paytr::ZERO_BAL)
      P = B * 0.1;
  }
  double **table = nullptr;
  auto keep = [&](int slot, double *&v) {
    if (!v)
      return;
    if (!table) {
      table = orvelsys_alloc_n<double *>(LOANSTAT_N_STATUS, sysp);
      cm_loanstat_set_xrs_table(ls, table);
    }
    orvelsys_free(table[slot], 0, sysp, nullptr);
    table[slot] = v;
    v = nullptr;
  };
  int n_delinq = 0;
  double amt_delinq = 0, pmt_delinq = 0;
  auto fill = [&](int bucket, double rate, int mos) {
    LOANSTATx &x = ls->loanstat_vloanstatx[bucket];
    x.loanstatx_n = loans(N, rate);
    x.loanstatx_mos_delinq = mos;
    x.loanstatx_amount = x.loanstatx_actbal = B * rate;
    x.loanstatx_pmtdue = rate * P;
    n_delinq += x.loanstatx_n;
    amt_delinq += x.loanstatx_amount;
    pmt_delinq += x.loanstatx_pmtdue;
  };
  if (T > 0) {
    for (int k = 0; k < GROUP_N_DELINQMON && groupp->group_vdelinqmon; k++) {
      const double *mon = groupp->group_vdelinqmon[k];
      if (!mon)
        continue;
      double r = B > 0 ? clamp01(mon[p] / B) : 0;
      double *month_share = xrs_shares(cmop, groupp, mon[p], p, xrs_month, k);
      r = std::min(r, T);
      if (r > 0) {
        T -= r;
        if (T > 0 && total_share && month_share)
          for (int i = 0; i < groupp->group_n_xrs; i++)
            total_share[i] = (total_share[i] * (T + r) - month_share[i] * r) / T;
        fill(k + 1, r, k + 1);
        keep(k + 1, month_share);
      }
      orvelsys_free(month_share, 0, sysp, nullptr);
    }
    if (T > 0) {
      fill(4, T, 999);
      keep(4, total_share);
    }
  }
  orvelsys_free(total_share, 0, sysp, nullptr);
  LOANSTATx &cur = ls->loanstat_vloanstatx[0];
  cur.loanstatx_n = std::max(1, N - n_delinq);
  cur.loanstatx_amount = cur.loanstatx_actbal = B - amt_delinq;
  cur.loanstatx_pmtdue = P - pmt_delinq;
  LOANSTATx &liq = ls->loanstat_vloanstatx[7];
  liq.loanstatx_n = 1;
  liq.loanstatx_amount = liq.loanstatx_actbal = cm_coll_p_misc(cmop, 5, g, 0);
  liq.loanstatx_sold_severity = 100;
  return ls;
}

void cm_update_group_loanstat(CMO *cmop) {
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++) {
    CMO__GROUP *gp = cmop->cmo_vgroupp[g];
    if (!gp)
      continue;
    LOANSTAT **list = gp->group_loanstat_list;
    cm_free_loanstatp(cmop, &list[GROUP_N_LOANSTAT_MONTHS - 1]);
    for (int i = GROUP_N_LOANSTAT_MONTHS - 1; i > 0; i--)
      list[i] = list[i - 1];
    list[0] = nullptr;
    if (!cmop->cmo_with_historical_collat)
      list[0] = cm_make_cur_group_loanstat(cmop, gp);
    else if (gp->group_cdu_loanstat_list[0])
      cm_grp_loanstat_cpy(cmop, gp, &list[0], gp->group_cdu_loanstat_list[0]);
  }
}

// A tranche's history of update months: the vectors that hold one record per
// month, the save of the month being replayed, and the reported values of a
// month with their additional-payment reports.
#include <algorithm>

#include "deal/cmoclock.h"
#include "deal/cmoclock_reported.h"
#include "deal/cmofree_int.h"
#include "parser/cmocdu.h"
#include "payment/cmopaytr.h"

namespace {

int n_hist(const CMO *cmop) {
  return std::max(0, std::max(0, cmop->cmo_nmonth_known_cf) + cmop->cmo_nmonth_allow_addl_known_cf);
}

int hist_month(const CMO *cmop, int per) {
  return per + cmop->cmo_nmonth_allow_addl_known_cf - cmop->cmo_init_start_uservect_per;
}

bool pseudo_begins_at_notional(const TRANCHE *trp) {
  const int pt = trp->t_pseudo_type;
  return pt == 0 || pt == 1 || pt == 2 || pt == 9 || pt == 15;
}

// A month between two saved months had no update of its own: balances come
// from the older month just saved, coupons and flows from the newer one.
void fill_months_between(CMO *cmop, TRANCHE *trp, int i, int nh) {
  const int last = cmop->cmo_last_saved_dskio_hist_month;
  if (last <= i + 1 || last > nh)
    return;
  const double *R = trp->t_hist_vdskioflds[i].dskiofld_vector;
  const double *L = trp->t_hist_vdskioflds[last].dskiofld_vector;
  for (int g = i + 1; g < last && g <= nh; g++) {
    double *G = trp->t_hist_vdskioflds[g].dskiofld_vector;
    G[3] = R[3];
    if (cm_is_collat_pseudo_tranche(trp)) {
      G[13] = R[13];
      G[11] = G[14] = R[11];
      G[52] = R[52];
      G[9] = R[9];
      G[1] = G[2] = L[1];
    } else if (trp->t_credp) {
      G[14] = R[14];
      G[11] = R[11];
      G[17] = R[17];
      G[6] = R[6];
    } else if (trp->t_expp) {
      G[4] = R[4];
    } else {
      G[11] = R[11];
      G[15] = pseudo_begins_at_notional(trp) ? G[11] : R[15];
      G[18] = R[18];
      G[9] = R[9];
      G[26] = R[26];
      G[89] = L[89];
      G[97] = L[97];
      G[31] = R[31];
      if (trp->t_no_writedown)
        G[87] = R[87];
    }
  }
}

long report_paydate(CMO *cmop, TRANCHE *trp, const double *vals, int cur_cdu_per) {
  const double d = vals[5];
  if (d != CM_NOT_REPORTED && d != 0)
    return (long)d;
  return cm_tr_coupdate(cmop, trp->t_trancheno, cur_cdu_per - trp->t_entitled_per + 1, 0);
}

}  // namespace

void cm_alloc_hist_pmts(CMO *cmop, TRANCHE *trp, PAYBLOCK *blkp) {
  (void)blkp;
  if (!trp)
    return;
  // Every vector goes, not only with the records: a month's distribution
  // flags may have been made on their own.
  cm_free_t_hist_vreported(cmop, trp);
  free_ptr(cmop, &trp->t_hist_vdskioflds);
  free_ptr(cmop, &trp->t_hist_surplus);
  free_ptr(cmop, &trp->t_hist_dist_provided);
  free_ptr(cmop, &trp->t_hist_vpayment_dates);
  const int nh = n_hist(cmop);
  trp->t_hist_vdskioflds = orvelsys_alloc_n<DSKIO_FIELDS>(nh + 1, &cmop->cmo_orvelsys);
  trp->t_n_hist_alloc = nh + 1;
  if (trp->t_trancheno == cmop->cmo_surplus_trancheno)
    trp->t_hist_surplus = orvelsys_alloc_n<double>(nh + 2, &cmop->cmo_orvelsys);
  trp->t_hist_dist_provided = orvelsys_alloc_n<char>(nh + 3, &cmop->cmo_orvelsys);
  trp->t_hist_vpayment_dates = orvelsys_alloc_n<long>(nh + 2, &cmop->cmo_orvelsys);
  trp->t_hist_vreported = orvelsys_alloc_n<TR_REPORTED>(nh + 1, &cmop->cmo_orvelsys);
}

int cm_save_hist_tr_info(CMO *cmop, TRANCHE *trp, int force_recalc) {
  const int p = cm_cdu_date_to_curper(cmop, cmop->cmo_current_cdu_date);
  const int h = hist_month(cmop, p);
  const int i = std::max(h, 0);
  // Refilling a collateral tranche's block from its group comes with the
  // collateral reports.
  if (cm_is_collat_pseudo_tranche(trp))
    cm_not_yet(cmop, "collateral pseudo tranches");
  if (!trp->t_hist_vdskioflds)
    cm_alloc_hist_pmts(cmop, trp, nullptr);
  const int nh = trp->t_n_hist_alloc - 1;
  if (i > nh)
    cm_fatalf(cmop, "CM_SAVE_HIST_TR_INFO: history month %d beyond the %d months kept for tranche %s", i, nh + 1,
              trp->t_name);
  DSKIO_FIELDS *r = &trp->t_hist_vdskioflds[i];
  if (r->dskiofld_set_flag && !force_recalc)
    return i;
  r->dskiofld_set_flag = 1;
  const int later_month = std::max(i + 1, cmop->cmo_last_saved_dskio_hist_month);
  DSKIO_FIELDS *later = later_month <= nh ? &trp->t_hist_vdskioflds[later_month] : nullptr;

  if (p == trp->t_entitled_per) {
    for (const BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
      PAYBLOCK *b = cm_blockpct_blkp(cmop, bp);
      if (b->pb_cdu_coupon > 0)
        b->pb_nxtpay_hist_cdu_coupon = b->pb_cdu_coupon;
    }
    const double coupon = trp->t_reported[6];
    if (trp->t_binfop && !trp->t_binfop->bpct_next && coupon != CM_NOT_REPORTED && coupon > 0 &&
        cm_tr_uses_reported_coupon(cmop, trp))
      cm_blockpct_blkp(cmop, trp->t_binfop)->pb_nxtpay_hist_cdu_coupon_reported = coupon;
  }

  cm_calc_t_dskiofld(cmop, trp, r, later, i, later_month, p);

  if (trp->t_tranche_dist_provided) {
    if (!(trp->t_need_pbbr_scale && cm_tr_reduced_to_zero_curper(cmop, trp, p))) {
      cm_t_dist_to_dskiofld(cmop, trp, r);
      trp->t_incorrect_prevbal = 0;
      trp->t_incorrect_prevbal_int = trp->t_incorrect_prevbal_prin = 0;
    }
    if (!trp->t_hist_dist_provided)
      trp->t_hist_dist_provided = orvelsys_alloc_n<char>(nh + 3, &cmop->cmo_orvelsys);
    trp->t_hist_dist_provided[i] = 1;
  }

  fill_months_between(cmop, trp, i, nh);

  // A month before the first history month shares record 0: it keeps the
  // balances only.
  if (h < 0) {
    cm_cpy_action_cfs(cmop, trp, r, nullptr, 0);
    if (pseudo_begins_at_notional(trp))
      r->dskiofld_vector[15] = r->dskiofld_vector[11];
    else if (cm_is_collat_pseudo_tranche(trp))
      r->dskiofld_vector[14] = r->dskiofld_vector[11];
  }
  return i;
}

void cm_fill_t_hist_vreported(CMO *cmop, TRANCHE *trp, int cur_cdu_per, const double *reported, int addlinfo) {
  if (!trp->t_hist_vreported)
    return;
  const int m = std::max(0, hist_month(cmop, cur_cdu_per));
  // A month beyond the vectors has nowhere to go.
  if (m >= trp->t_n_hist_alloc)
    return;
  TR_REPORTED *head = &trp->t_hist_vreported[m];
  if (!addlinfo) {
    std::copy(reported, reported + TR_N_REPORTED, head->tr_reported_vals);
    return;
  }
  // Additional payments of one month are kept in decreasing payment-date order.
  TR_REPORTED *last = head;
  while (last->tr_reported_next)
    last = last->tr_reported_next;
  if (report_paydate(cmop, trp, reported, cur_cdu_per) >= report_paydate(cmop, trp, last->tr_reported_vals, cur_cdu_per))
    return;
  TR_REPORTED *n = orvelsys_alloc_n<TR_REPORTED>(1, &cmop->cmo_orvelsys);
  std::copy(reported, reported + TR_N_REPORTED, n->tr_reported_vals);
  last->tr_reported_next = n;
}

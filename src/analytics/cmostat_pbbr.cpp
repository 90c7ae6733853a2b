// A historical period's stored record of a tranche whose blocks had their
// original balance reduced, put back on the basis in force at that period.
#include "deal/cmoutil.h"

/* End-of-period balances that carry the reduction in force after the payment. */
static const int end_balance_fields[] = {3, 91, 11, 18, 26, 87, 9, 31, 29, 35, 34};

void cm_read_tr_unscale_pbbr_frac(CMO *cmop, TRANCHE *trp, DSKIO_FIELDS *dskiofldsp, int curper, double prev_tr_bal,
                                  double *loc_addl_princ, long *loc_addl_princ_date) {
  if (curper >= cmop->cmo_startper)
    return;
  const int pt = trp->t_pseudo_type;
  if (pt == 4 || pt == 14 || pt >= 100 || pt == 8 || trp->t_credp || trp->t_expp || !trp->t_binfop)
    return;
  const PAYBLOCK *blkp = cm_blockpct_blkp(cmop, trp->t_binfop);
  if (!blkp)
    return;
  const PB_ORIGBAL_REDUCED_TO *cur = cm_get_pbbrp(cmop, blkp, cm_curper_to_deal_paydate(cmop, curper));
  const PB_ORIGBAL_REDUCED_TO *prev = cm_get_pbbrp(cmop, blkp, cm_curper_to_deal_paydate(cmop, curper - 1));
  const PB_ORIGBAL_REDUCED_TO *latest = blkp->pb_latestcdu_pbbrp;

  double base = 1.0;
  if (latest && latest->pbbr_origbal > 0.0 && latest->pbbr_frac > 0.0)
    base = 1.0 / latest->pbbr_frac;
  const double end = cur && cur->pbbr_frac > 0.0 ? base * cur->pbbr_frac : base;
  double flow = base;
  if (cur)
    flow = !cur->pbbr_after_pmt ? end : prev && prev->pbbr_frac > 0.0 ? base * prev->pbbr_frac : base;

  cmo_strip_dskiot_cf(cmop, trp, dskiofldsp, flow, flow, flow, flow);
  double *v = dskiofldsp->dskiofld_vector;
  v[2] *= flow;
  if (end != flow)
    for (int f : end_balance_fields)
      v[f] *= end / flow;

  // A reduction that changed in the period released principal.
  if (cur && prev && cur != prev) {
    const double released =
        cur->pbbr_origbal > 0.0 ? v[3] * (prev->pbbr_origbal / cur->pbbr_origbal - 1.0) : prev_tr_bal;
    v[0] += released;
    if (loc_addl_princ)
      *loc_addl_princ = released;
    if (loc_addl_princ_date && cur->pbbr_effect_date)
      *loc_addl_princ_date = cur->pbbr_effect_date;
  }
}

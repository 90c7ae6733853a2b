// Delayed compounding of block shortfalls: the per-kind delay records.
#include <algorithm>

#include "deal/cmoutil.h"
#include "payment/cmopaytr.h"

void cm_free_all_vshortfall_delay(CMO *cmop, PAYBLOCK *blkp) {
  if (!blkp || !blkp->pb_vshortfall_delay)
    return;
  ORVELSYS *sysp = cmop ? &cmop->cmo_orvelsys : nullptr;
  for (int k = 0; k < PB_N_SHORTFALL_KINDS; k++) {
    PB_SHORTFALL_DELAY *d = blkp->pb_vshortfall_delay[k];
    if (!d)
      continue;
    orvelsys_free(d->pbshfdelay_v, 0, sysp, nullptr);
    orvelsys_free(d->pbshfdelay_init_v, 0, sysp, nullptr);
    orvelsys_free(d, 0, sysp, nullptr);
    blkp->pb_vshortfall_delay[k] = nullptr;
  }
  orvelsys_free(blkp->pb_vshortfall_delay, 0, sysp, nullptr);
  blkp->pb_vshortfall_delay = nullptr;
}

// The allocated vector has pbshfdelay_n + 13 slots; more than 12 months
// between payments is cut to what fits.
static int used_length(const PAYBLOCK *blkp, const PB_SHORTFALL_DELAY *d) {
  const int paymos = blkp->pb_cdi_stages.pbs_paymos > 0 ? blkp->pb_cdi_stages.pbs_paymos : 1;
  return std::min(paymos + d->pbshfdelay_n, d->pbshfdelay_n + 12);
}

void cm_setup_vshortfall_delay(CMO *cmop, PAYBLOCK *blkp, int short_type, int delay_nmon) {
  if (short_type < 0 || short_type >= PB_N_SHORTFALL_KINDS)
    cm_errdieno(cmop, "CM_SETUP_VSHORTFALL_DELAY: bad shortfall kind", short_type);
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  if (!blkp->pb_vshortfall_delay)
    blkp->pb_vshortfall_delay = orvelsys_alloc_n<PB_SHORTFALL_DELAY *>(PB_N_SHORTFALL_KINDS, sysp);
  PB_SHORTFALL_DELAY *&d = blkp->pb_vshortfall_delay[short_type];
  if (!d)
    d = orvelsys_alloc_n<PB_SHORTFALL_DELAY>(1, sysp);
  d->pbshfdelay_n = std::max(delay_nmon, 0);
  orvelsys_free(d->pbshfdelay_v, 0, sysp, nullptr);
  d->pbshfdelay_v = orvelsys_alloc_n<double>(d->pbshfdelay_n + 13, sysp);
}

double cm_update_vshortfall_delay(CMO *cmop, PAYBLOCK *blkp, int short_type, int update_type) {
  (void)cmop;
  if (!blkp->pb_vshortfall_delay || short_type < 0 || short_type >= PB_N_SHORTFALL_KINDS)
    return 0;
  PB_SHORTFALL_DELAY *d = blkp->pb_vshortfall_delay[short_type];
  if (!d || !d->pbshfdelay_v)
    return 0;
  double *v = d->pbshfdelay_v;
  const int L = used_length(blkp, d);
  switch (update_type) {
  case 1:
    v[0] = 0;
    for (int i = 1; i <= L; i++) {
      v[i] = d->pbshfdelay_init_v ? d->pbshfdelay_init_v[i] : 0;
      v[0] += v[i];
    }
    break;
  case 2:
    v[0] = 0;
    for (int i = 1; i < L; i++) {
      v[i] = v[i + 1];
      v[0] += v[i];
    }
    v[L] = 0;
    break;
  case 3:
    v[L] += blkp->pb_shortfalls[short_type];
    v[0] += blkp->pb_shortfalls[short_type];
    break;
  default:
    break;
  }
  // Never more delayed than accumulated: the oldest amounts go first, up to
  // the newest slot, so that slot 0 stays the slots' sum.
  const double accum = blkp->pb_shortfalls_accum[short_type];
  if (v[0] > accum) {
    double excess = v[0] - accum;
    v[0] = accum;
    for (int i = 1; i <= L && excess > 0; i++) {
      if (v[i] >= excess) {
        v[i] -= excess;
        excess = 0;
      } else {
        excess -= v[i];
        v[i] = 0;
      }
    }
  }
  return v[0];
}

void cm_update_all_vshortfall_delay(CMO *cmop, PAYBLOCK *blkp, int update_type) {
  if (!blkp->pb_vshortfall_delay)
    return;
  for (int k = 0; k < PB_N_SHORTFALL_KINDS; k++)
    if (blkp->pb_vshortfall_delay[k])
      cm_update_vshortfall_delay(cmop, blkp, k, update_type);
}

// Delayed compounding of block shortfalls: the per-kind delay records.
#include "deal/cmoutil.h"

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

// The collateral pseudo tranche that stands for a collateral group.
#include "deal/cmoutil.h"

TRANCHE *cm_groupno_to_collat_trp(CMO *cmop, int groupno) {
  for (TRANCHE *trp = cmop->cmo_tranches; trp; trp = trp->t_next) {
    if (trp->t_pseudo_type != 4 || !trp->t_binfop)
      continue;
    const BLOCKPCT *bp = trp->t_binfop;
    const PAYBLOCK *blkp = bp->bpct_blkp;
    for (const PAYBLOCK *b = cmop->cmo_blocks; !blkp && b; b = b->pb_next)
      if (b->pb_blockno == bp->bpct_blockno)
        blkp = b;
    if (blkp && blkp->pb_groupno == groupno)
      return trp;
  }
  return nullptr;
}

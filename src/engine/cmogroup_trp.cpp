// The collateral pseudo tranche that stands for a collateral group.
#include "engine/cmogroup.h"

TRANCHE *cm_groupno_to_collat_trp(CMO *cmop, int groupno) {
  for (TRANCHE *trp = cmop->cmo_rtranches; trp; trp = trp->t_rnext) {
    const int type = (unsigned char)trp->t_pseudo_type;
    if ((type != 4 && type != 14 && type < 100) || !trp->t_binfop)
      continue;
    const int blockno = trp->t_binfop->bpct_blockno;
    if (blockno < 1 || blockno > cmop->cmo_nblocks)
      return (TRANCHE *)(void *)cm_block_errdieno(cmop, blockno);
    const PAYBLOCK *blkp = cmop->cmo_vblocks && blockno < cmop->cmo_n_vblocks && cmop->cmo_vblocks[blockno]
                               ? cmop->cmo_vblocks[blockno]
                               : cmo_blockno_p(cmop, blockno);
    if (blkp && blkp->pb_groupno == groupno)
      return trp;
  }
  return nullptr;
}

// Lookups of the parsed tranche structure: classes by number, the class of a
// tranche, and whether a tranche starts with its original balance reduced
// to zero.
#include "deal/cmoutil.h"

CLASS *cmo_classno_p(CMO *cmop, int classno) {
  for (CLASS *classp = cmop->cmo_classes; classp; classp = classp->class_next)
    if (classp->class_classno == classno)
      return classp;
  return cm_class_errdieno(cmop, classno);
}

static PAYBLOCK *first_block(CMO *cmop, const TRANCHE *trp) {
  const BLOCKPCT *bp = trp->t_binfop;
  if (!bp)
    return nullptr;
  if (bp->bpct_blkp)
    return bp->bpct_blkp;
  if (bp->bpct_blockno < 1 || bp->bpct_blockno > cmop->cmo_nblocks)
    return cm_block_errdieno(cmop, bp->bpct_blockno);
  if (cmop->cmo_vblocks && bp->bpct_blockno < cmop->cmo_n_vblocks && cmop->cmo_vblocks[bp->bpct_blockno])
    return cmop->cmo_vblocks[bp->bpct_blockno];
  // Blocks beyond the lookup vector are found on the deal's chain.
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
    if (b->pb_blockno == bp->bpct_blockno)
      return b;
  return cmo_blockno_p(cmop, bp->bpct_blockno);
}

CLASS *cm_get_class_of_tranche(CMO *cmop, TRANCHE *trp, int) {
  // A class pseudo tranche stands for its class; others belong to the class
  // of their first block.
  if (trp->t_pseudo_type == 3) {
    if (trp->t_classno < 1 || trp->t_classno > cmop->cmo_nclasses)
      return nullptr;
    return cmo_classno_p(cmop, trp->t_classno);
  }
  const PAYBLOCK *blkp = first_block(cmop, trp);
  return blkp ? blkp->pb_classp : nullptr;
}

int cm_tr_reduced_to_zero_start(CMO *cmop, TRANCHE *trp) {
  if (trp->t_need_pbbr_scale != 1)
    return 0;
  const PAYBLOCK *blkp = first_block(cmop, trp);
  return blkp && blkp->pb_latestcdu_pbbrp && blkp->pb_latestcdu_pbbrp->pbbr_bal <= 0.0 ? 1 : 0;
}

// Lookups of the parsed tranche structure: classes by number, the class of a
// tranche, and whether a tranche starts with its original balance reduced
// to zero.
#include "deal/cmoutil.h"

CLASS *cmo_classno_p(CMO *cmop, int classno) {
  for (CLASS *classp = cmop->cmo_classes; classp; classp = classp->class_next)
    if (classp->class_classno == classno)
      return classp;
  cm_errdieno(cmop, "CMO_CLASSNO_P: vclasses==NULL, class# not found", classno);
  return nullptr;
}

static PAYBLOCK *first_block(CMO *cmop, const TRANCHE *trp) {
  return trp->t_binfop ? cm_blockpct_blkp(cmop, trp->t_binfop) : nullptr;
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
  return blkp && blkp->pb_latestcdu_pbbrp && blkp->pb_latestcdu_pbbrp->pbbr_origbal <= 0.0 ? 1 : 0;
}

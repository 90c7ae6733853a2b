// Balances of tranches and the bases of blocks that are notional on a
// tranche or on a block.
#include "deal/cmoutil.h"

static PAYBLOCK *block_by_number(CMO *cmop, int blkno) {
  if (blkno < 1 || blkno > cmop->cmo_nblocks)
    return cm_block_errdieno(cmop, blkno);
  return cmo_blockno_p(cmop, blkno);
}

static TRANCHE *tranche_by_number(CMO *cmop, int trno) {
  if (trno < 0 || trno >= cmop->cmo_ntranches)
    return cm_tranche_errdieno(cmop, trno);
  return cmo_trancheno_p(cmop, trno);
}

double cm_tr_curbal(CMO *cmop, TRANCHE *trp, int use_curbal, int ignore_notionals) {
  double sum = 0;
  for (BLOCKPCT *b = trp->t_binfop; b; b = b->bpct_next) {
    PAYBLOCK *blkp = b->bpct_blkp ? b->bpct_blkp : block_by_number(cmop, b->bpct_blockno);
    if (!blkp)
      continue;
    if (ignore_notionals && blkp->pb_is_notional && trp->t_is_notional == 1)
      continue;
    sum += b->bpct_princ * (use_curbal ? blkp->pb_bal : blkp->pb_orig_bal);
  }
  return sum;
}

double cm_notional_block_blkbal(CMO *cmop, PAYBLOCK *blkp, int basis_blkno, double *loc_cur_basis,
                                double *loc_orig_basis) {
  *loc_cur_basis = *loc_orig_basis = 0;
  PAYBLOCK *basisp = block_by_number(cmop, basis_blkno);
  if (!basisp)
    return 0;
  *loc_cur_basis = basisp->pb_bal;
  *loc_orig_basis = basisp->pb_orig_bal;
  if (*loc_orig_basis > 0)
    return blkp->pb_orig_bal * *loc_cur_basis / *loc_orig_basis;
  return basisp->pb_is_notional == 6 ? *loc_cur_basis : 0;
}

double cm_notional_tranche_blkbal(CMO *cmop, PAYBLOCK *blkp, int basis_trno, double *loc_cur_basis,
                                  double *loc_orig_basis) {
  *loc_cur_basis = *loc_orig_basis = 0;
  TRANCHE *trp = tranche_by_number(cmop, basis_trno);
  if (!trp)
    return 0;
  *loc_cur_basis = cm_tr_curbal(cmop, trp, 1, 1);
  *loc_orig_basis = trp->t_origbal;
  if (*loc_orig_basis > 0)
    return blkp->pb_orig_bal * *loc_cur_basis / *loc_orig_basis;
  if (trp->t_is_notional != 2)
    return 0;
  for (BLOCKPCT *b = trp->t_binfop; b; b = b->bpct_next) {
    PAYBLOCK *p = b->bpct_blkp ? b->bpct_blkp : block_by_number(cmop, b->bpct_blockno);
    if (p && p->pb_is_notional != 6)
      return 0;
  }
  return *loc_cur_basis;
}

// Balances of tranches and the bases of blocks that are notional on a
// tranche or on a block.
#include "deal/cmoutil.h"

double cm_tr_curbal(CMO *cmop, TRANCHE *trp, int use_curbal, int ignore_notionals) {
  double sum = 0;
  for (BLOCKPCT *b = trp->t_binfop; b; b = b->bpct_next) {
    PAYBLOCK *blkp = cm_blockpct_blkp(cmop, b);
    if (!blkp)
      continue;
    if (ignore_notionals && blkp->pb_is_notional && trp->t_is_notional == 1)
      continue;
    sum += b->bpct_princ * (use_curbal ? blkp->pb_bal : blkp->pb_orig_bal);
  }
  return sum;
}

// Reports a basis and gives the block's share of it, 0 without an original
// balance to share.
static double share_of_basis(const PAYBLOCK *blkp, double cur, double orig, double *loc_cur_basis,
                             double *loc_orig_basis) {
  *loc_cur_basis = cur;
  *loc_orig_basis = orig;
  return orig > 0 ? blkp->pb_orig_bal * cur / orig : 0;
}

double cm_notional_block_blkbal(CMO *cmop, PAYBLOCK *blkp, int basis_blkno, double *loc_cur_basis,
                                double *loc_orig_basis) {
  *loc_cur_basis = *loc_orig_basis = 0;
  PAYBLOCK *basisp = cm_blockno_to_blkp(cmop, basis_blkno);
  if (!basisp)
    return 0;
  const double bal = share_of_basis(blkp, basisp->pb_bal, basisp->pb_orig_bal, loc_cur_basis, loc_orig_basis);
  if (basisp->pb_orig_bal > 0)
    return bal;
  return basisp->pb_is_notional == 6 ? basisp->pb_bal : 0;
}

double cm_notional_tranche_blkbal(CMO *cmop, PAYBLOCK *blkp, int basis_trno, double *loc_cur_basis,
                                  double *loc_orig_basis) {
  *loc_cur_basis = *loc_orig_basis = 0;
  TRANCHE *trp = cm_trancheno_to_trp(cmop, basis_trno);
  if (!trp)
    return 0;
  const double cur = cm_tr_curbal(cmop, trp, 1, 1);
  const double bal = share_of_basis(blkp, cur, trp->t_origbal, loc_cur_basis, loc_orig_basis);
  if (trp->t_origbal > 0 || trp->t_is_notional != 2)
    return bal;
  for (BLOCKPCT *b = trp->t_binfop; b; b = b->bpct_next) {
    PAYBLOCK *p = cm_blockpct_blkp(cmop, b);
    if (p && p->pb_is_notional != 6)
      return 0;
  }
  return cur;
}

// The close of a period: every block in the run keeps its current notional
// balance.
void cm_update_notional_blkbals(CMO *cmop) {
  for (PAYBLOCK *blkp = cmop->cmo_blocks; blkp; blkp = blkp->pb_next) {
    blkp->pb_bal_was_adjusted &= (char)~(2 | 4);
    if (blkp->pb_skip_calc_cf == 2)
      continue;
    // The coupon-balance form of a notional basis comes with notional blocks.
    if (blkp->pb_is_couponbal_notional)
      cm_errdie(cmop, 0, nullptr, "not yet supported: COUPON_BAL notional balances", "", "");
    blkp->pb_notional_bal = blkp->pb_bal;
    if (blkp->pb_begnotional_bal < 0)
      blkp->pb_begnotional_bal = blkp->pb_notional_bal;
  }
}

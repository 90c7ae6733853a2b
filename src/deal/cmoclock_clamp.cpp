// Floating-rate blocks whose coupon is fixed for the deal's life once the
// deal is parsed (the deal's floaters are clamped).
#include "deal/cmoclock.h"
#include "deal/cmoutil.h"

void cm_clamp_floaters(CMO *cmop, int for_matriarch) {
  if (!cmop->cmo_clamp_floaters)
    return;
  const bool top = !cmop->cmo_where_is_mommy;
  if (for_matriarch && top) {
    for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
      if (b->pb_is_floater && !(b->pb_trp && b->pb_trp->t_noclamp) && b->pb_n_index_deps > 0)
        b->pb_is_floater = 0;
  } else if (!for_matriarch && !top) {
    // A child's known coupons come from the top deal's index dates.
    for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
      if (b->pb_is_floater && !(b->pb_trp && b->pb_trp->t_noclamp))
        cm_not_yet(cmop, "child deals");
  }
}

// Yields to the call and put dates of a single bond.
#include "analytics/bond.h"

void cmo__bond_yield_to_opt(CMO *cmop, PIBOND_INFO *pibondp, double, double) {
  if (cmop->cmo_is_mbspool != 6 || !pibondp || pibondp->pibond_nocall == 1 ||
      (pibondp->pibond_n_calls <= 0 && pibondp->pibond_n_puts <= 0))
    return;
  cm_not_yet(cmop, "yields to a bond's calls and puts");
}

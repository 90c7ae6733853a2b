// The deal's first optional redemption as the interface record shows it.
#include "deal/cmoiface.h"

void cmoy_optredeem_params(CMO *cmop, OPTREDEEM **loc_optredeems, int *loc_have_optredeem, double *loc_frac,
                           long *loc_date, int *loc_exprs, int *loc_and_date, int *loc_and_expr) {
  OPTREDEEM *first = cmop->cmo_cmoptredeems ? &cmop->cmo_cmoptredeems->cmoptr_optredeem : nullptr;
  *loc_optredeems = first;
  *loc_have_optredeem = first ? 1 : 0;
  if (!first)
    return;
  const OPTR_WHEN &when = first->optr_when;
  *loc_frac = when.optrw_deal_frac > 0 ? when.optrw_deal_frac : when.optrw_coll_frac;
  *loc_date = when.optrw_date;
  *loc_and_date = 0;
  *loc_and_expr = 0;
  // A formula, or a second redemption, is more than a fraction and a date can say.
  *loc_exprs = when.optrw_expr_toptkn || first->optr_next ? 1 : 0;
}

// Pool services of the collateral engine: accrued interest at settlement,
// per-pool overrides of standard variables and the waterfall report's
// actions of a month.
#ifndef OCMO_ENGINE_CMOPOOL_H
#define OCMO_ENGINE_CMOPOOL_H

#include "deal/cmoutil.h"

/* A pool's child-deal link, pi_endpad, is read only through these: NULL
   for an ordinary pool, the child deal, or the address of the pool's own
   pi_pnum for a pool whose child deal was not parsed. */
inline bool cm_pi_has_child_link(const POOL_INFO *pip) { return pip->pi_endpad != nullptr; }
inline bool cm_pi_child_unparsed(const POOL_INFO *pip) {
  return pip->pi_endpad && pip->pi_endpad == (const void *)pip->pi_pnum;
}
/* The parsed child deal a pool stands for, or NULL. */
inline CMO *cm_pi_child_cmop(const POOL_INFO *pip) {
  return cm_pi_has_child_link(pip) && !cm_pi_child_unparsed(pip) ? (CMO *)pip->pi_endpad : nullptr;
}

/* Interest the pool has accrued at the top deal's settlement date; the
   days accrued, truncated, go to *loc_days_accrued. */
double cmo_get_pip_accruedint(CMO *cmop, POOL_INFO *pip, int *loc_days_accrued);

/* The pool's own override vector of a standard variable: access_mode 1
   sets it from the variable's override values, 2 removes it (all of them
   without a variable), any other value looks it up. */
NAMEDVECT *cm_access_pi_standardvar_vect(CMO *cmop, POOL_INFO *pip, STANDARDVAR *standardvarp, int access_mode);

/* The deal's waterfall actions with their amounts and source balances of
   report month ith_month; NULL outside the report. */
OCMOWTR_ACTION *cm_point_wtr_action_list(CMO *cmop, int ith_month);

/* The business-day adjusted pay date of the pool in the collateral period
   paying on coll_paydate; 0 for a pool without dates of its own. Stands in
   for the group aggregation's pool pay date (own pools without loan phases). */
long cm_pool_paydate_of_coll_paydate(CMO *cmop, POOL_INFO *pip, long coll_paydate);

#endif  // OCMO_ENGINE_CMOPOOL_H

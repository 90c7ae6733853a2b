// The index that an index and sub-name have turned into at a date, following
// chained transitions and summing their spread adjustments.
#include <cstring>

#include "deal/cmoutil.h"

int cm_get_transitioned_index(CMO *cmop, long date, int indextype, char *subname, double *loc_csa) {
  char cur[CMO_INDTRANS_SUBNAME_LEN] = "";
  bool has_sub = subname != nullptr;
  if (has_sub)
    snprintf(cur, sizeof cur, "%s", subname);
  // A chain that leads back to an index it left would never end; no chain is
  // longer than the index table.
  for (int steps = 0; steps <= cmop->cmo_max_n_index_info; steps++) {
    if (!cmop->cmo_vindex_info || indextype < 0 || indextype > cmop->cmo_max_n_index_info)
      break;
    CINDEX_TRANSITION *t = cmo_find_index_transitionp(cmop, cmop->cmo_vindex_info[indextype], has_sub ? cur : nullptr);
    if (!t || date < t->indtrans_transition_date)
      break;
    indextype = t->indtrans_to_indextype;
    if (t->indtrans_to_subname) {
      snprintf(cur, sizeof cur, "%s", t->indtrans_to_subname);
      has_sub = true;
    }
    if (loc_csa)
      *loc_csa += t->indtrans_csa;
  }
  if (subname)
    memcpy(subname, cur, sizeof cur);
  return indextype;
}

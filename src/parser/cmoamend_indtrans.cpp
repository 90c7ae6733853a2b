// Lookup of an index's amended transition for a sub-name.
#include <cstring>

#include "deal/cmoutil.h"

CINDEX_TRANSITION *cmo_find_index_transitionp(CMO * /*cmop*/, CMINDEX *cmip, const char *subname) {
  if (!cmip)
    return nullptr;
  if (subname)
    for (CINDEX_TRANSITION *t = cmip->cmi_transitionp; t; t = t->indtrans_next)
      if (t->indtrans_from_subname && strcmp(t->indtrans_from_subname, subname) == 0)
        return t;
  for (CINDEX_TRANSITION *t = cmip->cmi_transitionp; t; t = t->indtrans_next)
    if (!t->indtrans_from_subname)
      return t;
  if (!subname && cmip->cmi_has_transitions_for_all_subnames)
    return cmip->cmi_transitionp;
  return nullptr;
}

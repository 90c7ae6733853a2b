// Rolling #variable arrays: a ring of the recent periods' values, element
// k at period p sitting where element 0 sat at period p - k.
#include "deal/cmoerr.h"
#include "payment/cmosymbl.h"

namespace {

const SYMVAR *symvar_at(const CMO *cmop, int bucketno) {
  return cmop->cmo_symvar_list && bucketno >= 0 && bucketno < cmop->cmo_n_symvars ? cmop->cmo_symvar_list[bucketno]
                                                                                   : nullptr;
}

}  // namespace

int cm_translate_rolling_array(CMO *cmop, int bucketno, int curper) {
  const SYMVAR *sv = symvar_at(cmop, bucketno);
  const int a = sv ? sv->symvar_array_rolling_anchor_bucketno : 0;
  if (a == 0)
    return bucketno;
  const SYMVAR *anchor = symvar_at(cmop, a);
  // The ring must lie inside the table; a broken one is never written past.
  if (!anchor || anchor->symvar_array_index_max < 0 || a + anchor->symvar_array_index_max >= cmop->cmo_n_symvars)
    cm_fatalf(cmop, "Rolling array of #variable bucket %d lies outside the #variables", bucketno);
  const int slots = anchor->symvar_array_index_max + 1;
  int t = (curper - cmop->cmo_startper - (bucketno - a)) % slots;
  if (t < 0)
    t += slots;
  return a + t;
}

// The index references of the zone being parsed: a coupon formula, a payment
// rule section, a collateral line. Each index appears once per zone.
#include <cstring>

#include "deal/cmoerr.h"
#include "parser/cmolex.h"

void cmo_set_zone_indref(CMO *cmop, int indexno, int has_implicit_subname, int explicit_lag, const char *subname) {
  if (indexno < 0)
    return;
  INDREF **tail = &cmop->cmo_temp_zone_indrefp;
  for (INDREF *r = cmop->cmo_temp_zone_indrefp; r; r = r->indref_next) {
    if (r->indref_indexno == indexno) {
      // The implicit mark is never cleared; the first subname stays.
      if (has_implicit_subname)
        r->indref_has_implicit_subname = 1;
      r->indref_explicit_lag = explicit_lag;
      return;
    }
    tail = &r->indref_next;
  }
  auto *r = orvelsys_alloc_n<INDREF>(1, &cmop->cmo_orvelsys);
  r->indref_indexno = indexno;
  r->indref_has_implicit_subname = has_implicit_subname ? 1 : 0;
  r->indref_explicit_lag = explicit_lag;
  if (subname && !has_implicit_subname)
    r->indref_subname = orvelsys_cpymalloc(subname, &cmop->cmo_orvelsys, nullptr);
  *tail = r;
}

void cm_append_zone_indref(CMO *cmop, INDREF *saved) {
  INDREF *inner = cmop->cmo_temp_zone_indrefp;
  cmop->cmo_temp_zone_indrefp = saved;
  struct Free {
    CMO *cmop;
    INDREF *list;
    ~Free() { cm_free_indref_list(cmop, list); }
  } free_inner{cmop, inner};
  for (INDREF *r = inner; r; r = r->indref_next)
    cmo_set_zone_indref(cmop, r->indref_indexno, r->indref_has_implicit_subname, r->indref_explicit_lag,
                        r->indref_subname);
}

// Make-whole records of a deal, found and made by name.
#include <cstring>

#include "deal/cmoutil.h"

MAKE_WHOLE_AMT *cm_name_mwap(CMO *cmop, const char *name, int addnew, int *loc_is_new) {
  if (loc_is_new)
    *loc_is_new = 0;
  MAKE_WHOLE_AMT **loc = &cmop->cmo_mwa_list;
  int last_no = 0;
  for (; *loc; loc = &(*loc)->mwa_next) {
    if ((*loc)->mwa_name && strcmp((*loc)->mwa_name, name) == 0)
      return *loc;
    if ((*loc)->mwa_mwano > last_no)
      last_no = (*loc)->mwa_mwano;
  }
  if (!addnew)
    return nullptr;
  auto *m = (MAKE_WHOLE_AMT *)orvelsys_sizemalloc_exact((int64_t)sizeof(MAKE_WHOLE_AMT), &cmop->cmo_orvelsys, nullptr);
  memset(m, 0, sizeof *m);
  m->mwa_name = orvelsys_cpymalloc(name, &cmop->cmo_orvelsys, nullptr);
  m->mwa_mwano = last_no + 1;
  *loc = m;
  if (loc_is_new)
    *loc_is_new = 1;
  return m;
}

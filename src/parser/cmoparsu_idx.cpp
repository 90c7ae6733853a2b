// The IDX index-history file: read once per environment into a cache of
// lines, then the monthly history of every index subname the deal needs.
#include "deal/cmo.h"
#include "deal/cmoutil.h"
#include "parser/cmodefine.h"

void cm_pars_idx_file(CMO *cmop, int check_idx) {
  (void)check_idx;
  cm_errdie(cmop, 0, nullptr, "not yet supported: index histories", "", "");
}

int cm_get_xenv_v_file_cache(CMO *cmop, XENV *xenvp, int xenv_v_type, const char *cmp_file_name,
                             int *loc_empty_slot_ith) {
  (void)xenvp, (void)xenv_v_type, (void)cmp_file_name;
  if (loc_empty_slot_ith)
    *loc_empty_slot_ith = -1;
  cm_errdie(cmop, 0, nullptr, "not yet supported: index histories", "", "");
  return -1;
}

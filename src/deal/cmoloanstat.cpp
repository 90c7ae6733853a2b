// Copies of a group's loan-status records with their XRS tables and
// extension lists.
#include <cstring>

#include "deal/cmofree_int.h"
#include "deal/cmoutil.h"

void cm_grp_loanstat_cpy(CMO *cmop, CMO__GROUP *groupp, LOANSTAT **loc_to_loanstatp, LOANSTAT *from_loanstatp) {
  cm_free_loanstatp(cmop, loc_to_loanstatp);
  if (!from_loanstatp)
    return;
  auto *to = orvelsys_alloc_n<LOANSTAT>(1, sys_of(cmop));
  memcpy(to->loanstat_vloanstatx, from_loanstatp->loanstat_vloanstatx, sizeof to->loanstat_vloanstatx);
  *loc_to_loanstatp = to;
  // The XRS table: a vector per status slot, group_n_xrs values each.
  if (auto *const *tbl = (double *const *)from_loanstatp->loanstat_internal_info[0]) {
    const int n = groupp && groupp->group_n_xrs > 0 ? groupp->group_n_xrs : 0;
    auto **copy = orvelsys_alloc_n<double *>(LOANSTAT_N_STRINGS, sys_of(cmop));
    to->loanstat_internal_info[0] = copy;
    for (int j = 0; j < LOANSTAT_N_STRINGS; j++)
      if (tbl[j]) {
        copy[j] = orvelsys_alloc_n<double>(n + 2, sys_of(cmop));
        memcpy(copy[j], tbl[j], (size_t)n * sizeof(double));
      }
  }
  CMO_LOANSTATX **tail = (CMO_LOANSTATX **)&to->loanstat_internal_info[1];
  for (auto *x = (const CMO_LOANSTATX *)from_loanstatp->loanstat_internal_info[1]; x; x = x->cmoloanstatx_next) {
    auto *nx = orvelsys_alloc_n<CMO_LOANSTATX>(1, sys_of(cmop));
    *nx = *x;
    nx->cmoloanstatx_next = nullptr;
    *tail = nx;
    tail = &nx->cmoloanstatx_next;
  }
}

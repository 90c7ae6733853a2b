// Copies of a group's loan-status records with their XRS tables and
// extension lists.
#include <cstring>

#include "deal/cmofree_int.h"
#include "deal/cmoutil.h"

void cm_grp_loanstat_cpy(CMO *cmop, CMO__GROUP *groupp, LOANSTAT **loc_to_loanstatp, LOANSTAT *from_loanstatp) {
  if (from_loanstatp == *loc_to_loanstatp && from_loanstatp)
    return;  // a copy onto itself would free its own source
  cm_free_loanstatp(cmop, loc_to_loanstatp);
  if (!from_loanstatp)
    return;
  auto *to = orvelsys_alloc_n<LOANSTAT>(1, sys_of(cmop));
  *to = *from_loanstatp;  // the buckets and the loss amount
  cm_loanstat_set_xrs_table(to, nullptr);
  cm_loanstat_set_xlist(to, nullptr);
  *loc_to_loanstatp = to;
  // The XRS table: a vector per status slot, group_n_xrs values each.
  if (double *const *tbl = cm_loanstat_xrs_table(from_loanstatp)) {
    const int n = groupp && groupp->group_n_xrs > 0 ? groupp->group_n_xrs : 0;
    auto **copy = orvelsys_alloc_n<double *>(LOANSTAT_N_STATUS, sys_of(cmop));
    cm_loanstat_set_xrs_table(to, copy);
    for (int j = 0; j < LOANSTAT_N_STATUS; j++)
      if (tbl[j]) {
        copy[j] = orvelsys_alloc_n<double>(n + 2, sys_of(cmop));
        memcpy(copy[j], tbl[j], (size_t)n * sizeof(double));
      }
  }
  CMO_LOANSTATX *head = nullptr, **tail = &head;
  for (const CMO_LOANSTATX *x = cm_loanstat_xlist(from_loanstatp); x; x = x->cmoloanstatx_next) {
    auto *nx = orvelsys_alloc_n<CMO_LOANSTATX>(1, sys_of(cmop));
    *nx = *x;
    nx->cmoloanstatx_next = nullptr;
    *tail = nx;
    tail = &nx->cmoloanstatx_next;
  }
  cm_loanstat_set_xlist(to, head);
}

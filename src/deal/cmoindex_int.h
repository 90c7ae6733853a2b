// Shared by the index-record and index-value files of this folder.
#ifndef OCMO_DEAL_CMOINDEX_INT_H
#define OCMO_DEAL_CMOINDEX_INT_H

#include "deal/cmoerr.h"
#include "deal/cmoindex.h"

namespace cmoindex_int {

inline const char *index_name(CMO *cmop, int indextype) {
  CMOENV *e = cm_get_cur_cmoenvp(cmop);
  if (e && e->cmoenv_vindex_names && indextype >= 0 && indextype < e->cmoenv_max_n_index_name &&
      e->cmoenv_vindex_names[indextype])
    return e->cmoenv_vindex_names[indextype];
  return "";
}

// A mark on the index while its references are being followed: a proxy,
// derivation or transition that leads back to it is a cycle.
struct InProgress {
  CMINDEX *cmip;
  InProgress(CMO *cmop, CMINDEX *c, int indextype) : cmip(c) {
    if (cmip->cmi_in_progress)
      cm_fatalf(cmop, "Index %s refers back to itself through its proxy, derivation or transition",
                index_name(cmop, indextype));
    cmip->cmi_in_progress = 1;
  }
  ~InProgress() { cmip->cmi_in_progress = 0; }
  InProgress(const InProgress &) = delete;
  InProgress &operator=(const InProgress &) = delete;
};

}  // namespace cmoindex_int

#endif

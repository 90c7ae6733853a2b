// The deal record's error state: the file-name copy of the error
// information.
#include "deal/cmoutil.h"

void cm_free_cmoerr_pars_fn(CMO *, CMOERR *cmoerrp) {
  if (!cmoerrp)
    return;
  // The copy is owned by the record whether or not the error information
  // still points to it; a caller's own text is never freed here.
  if (cmoerrp->cmoerr_pars_fn)
    orvelsys_errmsg_free(&cmoerrp->cmoerr_pars_fn, nullptr, nullptr);
  cmoerrp->cmoerr_pars_fn = nullptr;
  cmoerrp->cmoerr_errinfo.errinfo_pars_fn = nullptr;
}

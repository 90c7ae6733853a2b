// The deal record's error state: the file-name copy of the error
// information and the parse-error copies handed to the caller.
#include <cstring>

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

static char *caller_copy(const char *text) {
  char *copy = try_cpymalloc(text ? text : "");
  return copy == ORVEL_OUT_OF_MEMORY_MSG ? nullptr : copy;
}

void cmoy_parserr_info(CMO *cmop, int *loc_recnum, int *loc_reccol, int *loc_errwhen, char **loc_pars_fn,
                       char **loc_errmsg1, char **loc_errmsg2, char **loc_errmsg3, char **loc_errrec) {
  if (loc_recnum)
    *loc_recnum = cmop->cmo_pars_recnum;
  if (loc_reccol)
    *loc_reccol = cmop->cmo_pars_reccol;
  if (loc_errwhen)
    *loc_errwhen = cmop->cmo_pars_errwhen;
  if (loc_pars_fn)
    *loc_pars_fn = cmop->cmo_pars_fn ? caller_copy(cmop->cmo_pars_fn) : nullptr;
  if (loc_errmsg1)
    *loc_errmsg1 = caller_copy(cmop->cmo_pars_errmsg1);
  if (loc_errmsg2)
    *loc_errmsg2 = caller_copy(cmop->cmo_pars_errmsg2);
  if (loc_errmsg3)
    *loc_errmsg3 = caller_copy(cmop->cmo_pars_errmsg3);
  if (loc_errrec)
    *loc_errrec = caller_copy(cmop->cmo_pars_errrec);
}

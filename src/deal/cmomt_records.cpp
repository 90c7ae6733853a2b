// The pool record and the cash-flow assumptions that the calling thread works
// with. No thread has a connected environment of its own yet, so every thread
// gets the deal's records and the assumptions in force for the deal.
#include "deal/cmoutil.h"

MB *cm_thread_get_pool_mbp(CMO *cmop) {
  return cmop->cmo_pool_mbp;
}

CFASSUM *cm_thread_get_cfassump(CMO *cmop) {
  CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
  if (top->cmo_save_cfassump)
    return top->cmo_save_cfassump;
  if (top->cmo_dealtree_has_cmodda_info)
    return top->cmo_ocmo_cfassump && top->cmo_ocmo_cfassump_cmop == cmop ? top->cmo_ocmo_cfassump
                                                                         : cm_update_cmo_ocmo_cfassump(cmop);
  return top->cmo_assoc_ocmop ? &top->cmo_assoc_ocmop->ocmo_cfassum : nullptr;
}

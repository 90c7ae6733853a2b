// The top deal's working copy of the run's speed and prepayment-penalty
// assumptions. The copy owns its speed vector, and teardown frees every vector
// of it, so it shares none of the caller's; a deal's own assumption overrides
// are not applied to it.
#include <cstring>

#include "deal/cmoutil.h"

CFASSUM *cm_update_cmo_ocmo_cfassump(CMO *cmop) {
  CMO *top = cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active ? cm_thread_get_matriarch_cmop(cmop)
                                                                                 : cmop->cmo_where_is_matriarch;
  if (!top)
    top = cmop;
  CFASSUM *from = top->cmo_assoc_ocmop ? &top->cmo_assoc_ocmop->ocmo_cfassum : nullptr;
  ORVELSYS *sysp = &top->cmo_orvelsys;
  if (!top->cmo_ocmo_cfassump)
    top->cmo_ocmo_cfassump = (CFASSUM *)orvelsys_sizemalloc_exact(sizeof(CFASSUM), sysp, nullptr);
  CFASSUM *to = top->cmo_ocmo_cfassump;
  if (to->cfa_vspeeds)
    orvelsys_free(to->cfa_vspeeds, 0, sysp, nullptr);
  to->cfa_vspeeds = nullptr;
  if (from) {
    to->cfa_speed_type = from->cfa_speed_type;
    to->cfa_speed_fcn = from->cfa_speed_fcn;
    to->cfa_speed_fcn_userp = from->cfa_speed_fcn_userp;
    to->cfa_n_speeds = from->cfa_n_speeds;
    to->cfa_include_prepaypenalty = from->cfa_include_prepaypenalty;
    if (from->cfa_vspeeds && from->cfa_n_speeds >= 0) {
      const int64_t bytes = ((int64_t)from->cfa_n_speeds + 1) * (int64_t)sizeof(double);
      to->cfa_vspeeds = (double *)orvelsys_sizemalloc_exact(bytes, sysp, nullptr);
      memcpy(to->cfa_vspeeds, from->cfa_vspeeds, (size_t)bytes);
    }
  }
  top->cmo_ocmo_cfassump_cmop = cmop;
  return to;
}

// Read-ahead text buffers of the deal-file reader, recycled through the
// environment of the calling thread.
#include "deal/cmoutil.h"
#include "parser/cmoread.h"

CMO_QBUFF *cm_alloc_qbuff(CMO *cmop) {
  CMOENV *env = cm_get_cur_cmoenvp(cmop);
  CMO_QBUFF *q = env->cmoenv_qbuff_active_list;
  while (q && q->qbuff_status != 2)
    q = q->qbuff_next;
  if (!q) {
    q = (CMO_QBUFF *)orvelsys_sizemalloc_exact(sizeof(CMO_QBUFF), &cmop->cmo_orvelsys, nullptr);
    q->qbuff_next = env->cmoenv_qbuff_active_list;
    env->cmoenv_qbuff_active_list = q;
  }
  q->qbuff_status = 1;
  return q;
}

void cm_free_qbuff(CMO *cmop, CMO_QBUFF **loc_qbuffp) {
  if (!loc_qbuffp || !*loc_qbuffp)
    return;
  CMO_QBUFF *q = *loc_qbuffp;
  *loc_qbuffp = nullptr;
  // A listed buffer stays on the list for reuse, also when it is released
  // twice; only a buffer its user allocated itself is freed.
  if (q->qbuff_status == 0)
    orvelsys_free(q, 0, cmop ? &cmop->cmo_orvelsys : nullptr, nullptr);
  else
    q->qbuff_status = 2;
}

void cm_free_qbuff_list(CMO *cmop, CMOENV *cmoenvp) {
  if (!cmoenvp)
    return;
  while (CMO_QBUFF *q = cmoenvp->cmoenv_qbuff_active_list) {
    cmoenvp->cmoenv_qbuff_active_list = q->qbuff_next;
    orvelsys_free(q, 0, cmop ? &cmop->cmo_orvelsys : nullptr, nullptr);
  }
}

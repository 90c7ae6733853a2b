// Read-ahead text buffers of the deal-file reader.
#include "deal/cmoutil.h"

void cm_free_qbuff(CMO *cmop, CMO_QBUFF **loc_qbuffp) {
  if (!loc_qbuffp || !*loc_qbuffp)
    return;
  CMO_QBUFF *q = *loc_qbuffp;
  *loc_qbuffp = nullptr;
  // A buffer of the environment's reuse list goes back to the list.
  if (q->qbuff_status == 1) {
    q->qbuff_status = 2;
    return;
  }
  orvelsys_free(q, 0, cmop ? &cmop->cmo_orvelsys : nullptr, nullptr);
}

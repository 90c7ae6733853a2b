// The servicing rates a loan pays on top of its own servicing fee.
#include "engine/cmogroup.h"
#include "engine/mbs.h"

double cm_addl_serv_fee(CMO *cmop, POOL_INFO *pip) {
  double fee = 0;
  if (cmop->cmo_have_mastserv_fee)
    fee += cm_coll_masttrust_fee(cmop, pip->pi_groupno, 0, 1);
  if (cmop->cmo_have_trustee_fee)
    fee += cm_coll_masttrust_fee(cmop, pip->pi_groupno, 0, 0);
  if (const CMO_PISERV_INFO *s = pip->pi_servp)
    fee += s->cmpiserv_mastserv_rate + s->cmpiserv_trustee_rate;
  return fee;
}

// Optional-redemption parameters of a deal for its interface record.
#include "deal/cmoiface.h"

void cmoy_optredeem_params(CMO *cmop, OPTREDEEM **, int *, double *, long *, int *, int *, int *) {
  // A deal without call options has nothing to copy.
  if (!cmop->cmo_cmoptredeems)
    return;
  cm_errdie(cmop, 0, nullptr, "not yet supported: optional redemptions", "", "");
}

// Script data values.

#include "deal/cmoutil.h"
#include "dealdb/cmodbinf.h"

void cm_clean_dataval(CMO *cmop, OCMO_DATAVAL *valp) {
  if (!valp)
    return;
  if (valp->data_type == 2 && valp->data_val_malloced && valp->data_val.dataval_str) {
    orvelsys_free(valp->data_val.dataval_str, 0, cmop ? &cmop->cmo_orvelsys : nullptr, nullptr);
    valp->data_val.dataval_str = nullptr;
  }
  valp->data_val_malloced = 0;
}

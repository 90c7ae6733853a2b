// The dummy interface record of a portfolio.
#include "deal/cmoiface.h"

void portf_free_dummy_ocmop(OCMO **loc_ocmop) {
  OCMO *o = loc_ocmop ? *loc_ocmop : nullptr;
  if (!o)
    return;
  auto drop = [](auto **loc) {
    if (*loc)
      orvelsys_free((void *)*loc, 0, nullptr, nullptr);
    *loc = nullptr;
  };
  drop(&o->ocmo_dealname);
  if (o->ocmo_tranche_names)
    drop(&o->ocmo_tranche_names[0]);
  drop(&o->ocmo_tranche_names);
  drop(&o->ocmot_vpayment_dates);
  drop(&o->ocmot_vprincipal);
  drop(&o->ocmot_vinterest);
  drop(&o->ocmot_vcashflow);
  drop(&o->ocmot_vbalance);
  orvelsys_free(o, sizeof *o, nullptr, nullptr);
  *loc_ocmop = nullptr;
}

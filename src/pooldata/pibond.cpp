// Release of the vectors of a pool's bond terms; the record itself stays
// with its owner, which frees it or refills it.
#include "deal/cmoutil.h"

template <class T>
static void drop(T **loc) {
  if (*loc)
    orvelsys_free((void *)*loc, 0, nullptr, nullptr);
  *loc = nullptr;
}

void cm_free_pibond_vects(PIBOND_INFO *pibondp) {
  if (!pibondp)
    return;
  PIBOND_INFO *b = pibondp;
  drop(&b->pibond_step_dates);
  drop(&b->pibond_step_rates);
  drop(&b->pibond_call_dates);
  drop(&b->pibond_call_prices);
  drop(&b->pibond_put_dates);
  drop(&b->pibond_put_prices);
  drop(&b->pibond_req_sink_dates);
  drop(&b->pibond_req_sink_prices);
  drop(&b->pibond_req_sink_princs);
  drop(&b->pibond_opt_sink_dates);
  drop(&b->pibond_opt_sink_prices);
  drop(&b->pibond_opt_sink_princs);
  drop(&b->pibond_ext_dates);
  drop(&b->pibond_supterm_codes);
  drop(&b->pibond_supterm_dates);
  drop(&b->pibond_supterm_values);
  drop(&b->pibond_rating_agencies);
  drop(&b->pibond_rating_type_codes);
  drop(&b->pibond_rating_dates);
  drop(&b->pibond_ratings);
  drop(&b->pibond_shared_deriv_ids);
  drop(&b->pibond_deriv_back_ids);
  drop(&b->pibond_error_messages);
  if (BOND_CALLINFO *c = b->pibond_bondcall_infop) {
    drop(&c->bond_callinfo_vyields_to_call);
    drop(&c->bond_callinfo_vyields_to_put);
    drop(&c->bond_callinfo_vmoddurn_to_call);
    drop(&c->bond_callinfo_vmoddurn_to_put);
    drop(&c->bond_callinfo_vconvex_to_call);
    drop(&c->bond_callinfo_vconvex_to_put);
    drop(&c->bond_callinfo_vwal_to_call);
    drop(&c->bond_callinfo_vwal_to_put);
    drop(&c->bond_callinfo_call_accrued_ints);
    drop(&c->bond_callinfo_put_accrued_ints);
    drop(&b->pibond_bondcall_infop);
  }
}

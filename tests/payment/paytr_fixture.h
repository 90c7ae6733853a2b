// A small hand-built deal with a result store, at period 5, for the tests
// of the tranche close.
#pragma once

#include <cstring>
#include <string>

#include "../deal/result_store_fixture.h"
#include "payment/cmopaytr.h"

namespace paytrtest {

using dealtest::mk;

struct CloseDeal : ::testing::Test {
  storetest::StoreDeal d;
  CMO *c = d.c;
  CloseDeal() {
    c->cmo_curper = 5;
    c->cmo_collatper = 5;
    c->cmo_cur_paydate = 20240525;
    c->cmo_max_cf_vectsize = 30;
    c->cmo_account = 1;  // the collateral has not paid down
    d.make_store();
  }
  std::string msg() const { return cm_get_cur_cmoerrp(c)->cmoerr_errbuff; }
  template <class F>
  int trap(F &&body) {
    return deal_trap(c, [&] { body(); });
  }
  // Every stored record back to zeros.
  void clear_store() {
    for (DSKIOFMT *f = d.store->scen_dskiofmt_list; f; f = f->dskiofmt_next)
      memset(f->dskiofmt_vmemstores, 0, (size_t)f->dskiofmt_scen_ndbl * sizeof(double));
  }
  DSKIO_FIELDS stored(int trno, int per) {
    DSKIO_FIELDS r{};
    cm_read_tranche_extended_dskiofldsp(c, trno, per, 1.0, 0, &r);
    return r;
  }
  // Asks the store for the named result vector.
  void want(const char *name) {
    for (int k = 0; ocmotv_name_list[k]; k++)
      if (!strcmp(ocmotv_name_list[k], name))
        c->cmo_dskio_make_vectors[k] = 1;
  }
  // A group vector of the deal's length, made when missing, filled with fill.
  double *cells(double *&v, double fill = 0) {
    if (!v)
      v = mk<double>(c, c->cmo_max_cf_vectsize + 21);
    for (int i = 0; i < c->cmo_max_cf_vectsize + 21; i++)
      v[i] = fill;
    return v;
  }
};

}  // namespace paytrtest

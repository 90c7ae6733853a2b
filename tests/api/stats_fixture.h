// A set-up deal whose interface record takes caller-given cash flows, for
// the statistics tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../deal/result_store_fixture.h"
#include "api/ocmostats_int.h"

namespace statstest {

// A set-up deal whose interface record takes caller-given monthly flows,
// settled on the first of a month with the first flow a month later.
struct OverrideDeal {
  dealtest::Deal d;
  CMO *c = d.c;
  OCMO *o = &d.top.ocmo;
  std::vector<double> principal, interest;

  OverrideDeal() {
    c->cmo_assoc_ocmop = o;
    if (c->cmo_max_cf_vectsize < 400)
      c->cmo_max_cf_vectsize = 400;
    EXPECT_EQ(deal_trap(c, [&] { cmo_imalloc_vects(c); }), 0) << msg();
    c->cmo_real_bond_settle_date = 20240101;
    o->ocmo_stats_force_daycount_method = -1;
    o->ocmo_stats_force_businessday_method = -1;
    o->ocmo_step = 5;
    o->ocmot_days_till_nxtpay = 30;
    o->ocmot_days_accrued = -1;
  }
  /* Periods 1..n of principal and interest; period 0 carries nothing. */
  void flows(const std::vector<double> &p, const std::vector<double> &i) {
    principal = {0};
    interest = {0};
    principal.insert(principal.end(), p.begin(), p.end());
    interest.insert(interest.end(), i.begin(), i.end());
    o->ocmot_vprincipal = principal.data();
    o->ocmot_vinterest = interest.data();
    o->ocmot_vbalance = o->ocmot_vcashflow = nullptr;
    o->ocmot_matures = (int)p.size();
  }
  int stats(int mode, double value, int trno = OCMO_TRANCHE_CF_OVERRIDE, double face = 0) {
    return ocmo_stats(o, trno, face, mode, value);
  }
  std::string msg() const { return c->cmo_cmoerrp->cmoerr_errbuff; }
};

/* Ten years of monthly flows: level principal of 1 and 0.5 % interest on the balance. */
inline void amortizing(OverrideDeal &s) {
  std::vector<double> p(120, 1.0), i(120);
  for (int k = 0; k < 120; k++)
    i[k] = 0.005 * (120 - k);
  s.flows(p, i);
}

}  // namespace statstest

// Pools for the clustering tests: fixed-rate level-payment pools appended
// to a deal's list as a collateral line
// "M <pnum> MTG 00 <coupon> <factor> <origbal> <fee> 0 <remterm>:<age> <remterm> 360" reads them.
#ifndef OCMO_TESTS_ENGINE_CLUSTER_FIXTURE_H
#define OCMO_TESTS_ENGINE_CLUSTER_FIXTURE_H

#include <cstdio>

#include "../deal/deal_fixture.h"
#include "parser/cmopars_collat.h"

namespace clustertest {

inline POOL_INFO *add_fixed_pool(CMO *c, const char *pnum, double origbal, double factor, double coupon,
                                 double servfee, int remterm, int groupno = 0) {
  POOL_INFO *pip = dealtest::mk<POOL_INFO>(c);
  POOL_INFO **end = &c->cmo_mpip;
  while (*end)
    end = &(*end)->pi_next;
  *end = pip;
  snprintf(pip->pi_pnum, sizeof pip->pi_pnum, "%s", pnum);
  snprintf(pip->pi_type, sizeof pip->pi_type, "MTG");
  pip->pi_origbal = origbal;
  pip->pi_factors[0] = factor;
  pip->pi_netcoupon = coupon;
  pip->pi_servfee = servfee;
  pip->pi_remterm = pip->pi_bvremterm = remterm;
  pip->pi_origterm = 360;
  pip->pi_wala_raw = pip->pi_wala = pip->pi_age_since_issue = 360 - remterm;
  pip->pi_pctprincipal = pip->pi_pctinterest = 100;
  pip->pi_groupno = groupno;
  pip->pi_gtpm_init_coup = -1e-10;
  cm_init_prephist(c, &pip->pi_psa);
  cm_init_prephist(c, &pip->pi_cpr);
  return pip;
}

}  // namespace clustertest

#endif

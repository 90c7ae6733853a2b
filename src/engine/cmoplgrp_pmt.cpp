// Level-payment arithmetic of a pool: the payment of a balance over a term,
// the term a payment implies and the rate a payment implies.
#include <cmath>

#include "deal/cmoerr.h"
#include "engine/mbs.h"
#include "sys/commutil.h"

double cm_calc_pool_curpmt(CMO * /*cmop*/, double origbal, double rate, double origterm, int term_is_int) {
  double x;
  if (term_is_int)
    x = orvel_ipow(1 + rate, (int)origterm);
  else
    x = 1 + rate > 0 ? std::exp(std::log(1 + rate) * origterm) : 0;
  if (std::fabs(x - 1) < 1e-8)  // no interest
    return origterm > 0 ? origbal / origterm : 0;
  return origbal * rate * x / (x - 1);
}

double cm_calc_pool_remterm(CMO * /*cmop*/, double startbal, double rate, double pi_pmt) {
  if (rate <= 1e-10)
    return -1;
  const double a = pi_pmt / rate;
  if (a - startbal <= 1e-30)  // the payment does not cover the interest
    return -1;
  return (std::log(a) - std::log(a - startbal)) / std::log(1 + rate);
}

double cm_calc_pool_rate_evalfcn(void *passed_paramp, double rate) {
  const auto *p = static_cast<const CM_CALC_POOL_RATE_PARAM *>(passed_paramp);
  return cm_calc_pool_curpmt(p->param_cmop, p->param_origbal, rate, p->param_origterm, 1);
}

double cm_calc_pool_rate(CMO *cmop, double origbal, int origterm, double curpmt) {
  if (origbal < 0.01)
    cm_fatalf(cmop, "CM_CALC_POOL_RATE: bad origbal");
  if (origterm <= 0)
    cm_fatalf(cmop, "CM_CALC_POOL_RATE: bad origterm");
  if (origterm * curpmt - origbal < 0)
    cm_fatalf(cmop, "CM_CALC_POOL_RATE: bad curpmt");
  const double interest = origterm * curpmt - origbal;
  const double lo = interest / origbal / origterm, hi = 2 * lo;
  CM_CALC_POOL_RATE_PARAM param{cmop, origbal, origterm};
  return mbs__newton(&param, cm_calc_pool_rate_evalfcn, (lo + hi) / 2, curpmt, lo, hi, 0, 1e-9);
}

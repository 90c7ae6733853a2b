// A deal whose utility cash-flow set holds hand-made monthly cash flows,
// valued as caller-given flows from a settlement on the first of a month.
#ifndef OCMO_TESTS_ANALYTICS_STATS_FIXTURE_H
#define OCMO_TESTS_ANALYTICS_STATS_FIXTURE_H

#include <cmath>
#include <string>
#include <vector>

#include "../deal/deal_fixture.h"
#include "analytics/bond.h"

namespace statstest {

using dealtest::mk;

struct StatsDeal {
  dealtest::Deal d;
  CMO *c = d.c;
  OCMO *o = c->cmo_assoc_ocmop;
  MB *mb = nullptr;
  int n = 0;

  MB *deal_mbp = c->cmo_util_mbp;
  std::vector<void *> owned;

  /* Zeroed records of the test, freed with the fixture. */
  template <class T>
  T *own(int count = 1) {
    T *p = mk<T>(c, count);
    owned.push_back(p);
    return p;
  }
  ~StatsDeal() {
    c->cmo_util_mbp = deal_mbp;
    c->cmo_tranches = nullptr;
    c->cmo_ntranches = 0;
    c->cmo_cmostatsp = nullptr;
    for (void *p : owned)
      orvelsys_free(p, 0, &c->cmo_orvelsys, nullptr);
  }
  StatsDeal(const StatsDeal &) = delete;
  StatsDeal &operator=(const StatsDeal &) = delete;

  StatsDeal() {
    c->cmo_cur_trancheno = OCMO_TRANCHE_CF_OVERRIDE;
    c->cmo_real_bond_settle_date = 20240101;
    c->cmo_stats_force_daycount_method = -1;
    c->cmo_stats_force_businessday_method = -1;
    o->ocmot_days_till_nxtpay = 30;  // first coupon a month after settlement
    o->ocmo_stats_cf_cutoff = 0;
    o->ocmo_stats_yld_freq = 0;
    c->cmo_stats_docalc_caller = 0;
  }

  /* Coupons 1..size of cash flow; principal repays a balance that starts at
     the sum of the principal. */
  void flows(const std::vector<double> &cash, const std::vector<double> &principal = {}) {
    n = (int)cash.size();
    mb = own<MB>();
    c->cmo_util_mbp = mb;
    mb->mb_ncoups = (int16_t)n;
    mb->mb_freq = 12;
    mb->mb_vcashflow = own<double>(n + 2);
    mb->mb_vprincipal = own<double>(n + 2);
    mb->mb_vinterest = own<double>(n + 2);
    mb->mb_vbalance = own<double>(n + 2);
    double bal = 0;
    for (double p : principal)
      bal += p;
    mb->mb_vbalance[0] = bal;
    for (int k = 1; k <= n; k++) {
      const double p = k <= (int)principal.size() ? principal[k - 1] : 0;
      mb->mb_vcashflow[k] = cash[k - 1];
      mb->mb_vprincipal[k] = p;
      mb->mb_vinterest[k] = cash[k - 1] - p;
      bal -= p;
      mb->mb_vbalance[k] = bal;
    }
  }

  double calc(int mode, double y, int freq = 2, int init_per = 0) {
    return cmo_stats_docalc_using_calendar(c, nullptr, mode, c->cmo_real_bond_settle_date, n, 0, nullptr,
                                           mb->mb_vcashflow, mb, y, freq, o->ocmot_days_till_nxtpay, 0, init_per);
  }
  std::string msg() const { return c->cmo_cmoerrp->cmoerr_errbuff; }
};

/* Present value, duration sum and convexity sum of monthly flows at
   30/360 times k / 12, written out independently of the calendar. */
inline double pv_sum(const std::vector<double> &cash, double y, int freq, int power) {
  double s = 0;
  for (size_t k = 1; k <= cash.size(); k++) {
    const double t = k / 12.0;
    const double w = power == 0 ? 1 : power == 1 ? t : t * (t + 0.5);
    s += cash[k - 1] * w / std::pow(1 + y / (100.0 * freq), freq * t);
  }
  return s;
}

/* A bond of 10 years paying 0.5 a month and 100 at the end. */
inline std::vector<double> ten_year_bond() {
  std::vector<double> cf(120, 0.5);
  cf.back() += 100;
  return cf;
}

}  // namespace statstest

#endif

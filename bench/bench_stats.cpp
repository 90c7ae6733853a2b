// One yield-from-price solve of a 30-year monthly cash-flow set through the
// statistics calculator (time cache on, as in one statistics call), beside
// a plain loop that solves the same monthly present value by Newton steps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "analytics/bond.h"
#include "bench_deal.h"

namespace {

constexpr int kCoupons = 360;

std::vector<double> level_flows() {
  const double bal = 400e6, r = 8.125 / 1200;
  const double pmt = bal * r / (1 - std::pow(1 + r, -kCoupons));
  return std::vector<double>(kCoupons, pmt);
}

struct StatsDeal {
  benchdeal::Deal d{1};
  CMO *cmop = d.cmop;
  std::vector<double> cash = level_flows();
  StatsDeal() {
    MB *mb = orvelsys_alloc_n<MB>(1, &cmop->cmo_orvelsys);
    mb->mb_ncoups = kCoupons;
    mb->mb_freq = 12;
    mb->mb_vcashflow = orvelsys_alloc_n<double>(kCoupons + 2, &cmop->cmo_orvelsys);
    for (int k = 1; k <= kCoupons; k++)
      mb->mb_vcashflow[k] = cash[k - 1];
    cmop->cmo_util_mbp = mb;
    cmop->cmo_cur_trancheno = OCMO_TRANCHE_CF_OVERRIDE;
    cmop->cmo_real_bond_settle_date = 20240101;
    cmop->cmo_stats_force_daycount_method = -1;
    cmop->cmo_stats_force_businessday_method = -1;
    cmop->cmo_assoc_ocmop = &d.ocmo;
    d.ocmo.ocmot_days_till_nxtpay = 30;
    cmop->cmo_stats_allow_till_next_coup_cache = 1;
  }
};

double plain_pv(const std::vector<double> &cash, double y, double *loc_dpv) {
  double pv = 0, dpv = 0;
  const double base = 1 + y / 200;
  for (size_t k = 1; k <= cash.size(); k++) {
    const double t = k / 12.0;
    const double v = cash[k - 1] * std::pow(base, -2 * t);
    pv += v;
    dpv -= v * 2 * t / base / 200;
  }
  *loc_dpv = dpv;
  return pv;
}

double plain_yield(const std::vector<double> &cash, double price) {
  double y = 10, dpv;
  for (int i = 0; i < 100; i++) {
    const double step = (plain_pv(cash, y, &dpv) - price) / dpv;
    y -= step;
    if (std::fabs(step) < 1e-10)
      break;
  }
  return y;
}

void BM_YieldFromPrice(benchmark::State &state) {
  StatsDeal s;
  double dpv;
  const double price = plain_pv(s.cash, 7.5, &dpv);
  for (auto _ : state) {
    s.cmop->cmo_stats_till_next_coup_cache.cmostats_cache_v_in_use = nullptr;  // a new statistics call
    double y = 0;
    if (CMO_SETUP_LONGJMP(s.cmop, [&] { y = cmo__price(s.cmop, OCMO_TRANCHE_CF_OVERRIDE, 0, 0, price, 0, 0, 0); }))
      abort();
    if (std::fabs(y - 7.5) > 1e-7)
      abort();
    benchmark::DoNotOptimize(y);
  }
}
BENCHMARK(BM_YieldFromPrice);

void BM_PlainLoopYield(benchmark::State &state) {
  const std::vector<double> cash = level_flows();
  double dpv;
  const double price = plain_pv(cash, 7.5, &dpv);
  for (auto _ : state) {
    const double y = plain_yield(cash, price);
    if (std::fabs(y - 7.5) > 1e-7)
      abort();
    benchmark::DoNotOptimize(y);
  }
}
BENCHMARK(BM_PlainLoopYield);

}  // namespace

BENCHMARK_MAIN();

// A loan's period rate fractions over a 357-period projection and the dated
// index lookup over 357 need dates, beside plain C: rate / 1200 and
// std::upper_bound over the same dates.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench_deal.h"
#include "deal/cmoindex.h"
#include "engine/cmmbuser.h"

namespace {

constexpr int kPeriods = 357;

std::vector<long> month_dates(long first, int n) {
  std::vector<long> d(n);
  for (int i = 0; i < n; i++)
    d[i] = addmo_yyyymmdd(first, i);
  return d;
}

void BM_RateFraction(benchmark::State &state) {
  benchdeal::Deal deal(1);
  POOL_INFO pool{};
  MBWORK w{};
  const std::vector<long> pay = month_dates(20240125, kPeriods);
  for (auto _ : state) {
    double sum = 0;
    for (int p = 0; p < kPeriods; p++)
      sum += cm_calc_mb_rate_fracper(deal.cmop, &pool, &w, pay[p], p, nullptr, nullptr, 25, 0, 0, 6.5 + p * 1e-3,
                                     1.0 / 1200, &w.w_accrual_ndays, &w.w_accrual_ndays_per, -1);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPeriods);
}
BENCHMARK(BM_RateFraction);

void BM_RateFractionPlainC(benchmark::State &state) {
  double accrual = 0, per = 0;
  for (auto _ : state) {
    double sum = 0;
    for (int p = 0; p < kPeriods; p++) {
      sum += (6.5 + p * 1e-3) / 1200;
      accrual = per = 30;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(accrual);
    benchmark::DoNotOptimize(per);
  }
  state.SetItemsProcessed(state.iterations() * kPeriods);
}
BENCHMARK(BM_RateFractionPlainC);

struct Schedule {
  std::vector<long> hist_dates = month_dates(19950101, 360), fcast_dates = month_dates(20250101, 360);
  std::vector<double> hist_vals, fcast_vals;
  std::vector<long> need = month_dates(20100115, kPeriods);
  DATES_VALS hist{}, fcast{};
  Schedule() {
    for (size_t i = 0; i < hist_dates.size(); i++)
      hist_vals.push_back(1 + i * 0.01);
    for (size_t i = 0; i < fcast_dates.size(); i++)
      fcast_vals.push_back(5 + i * 0.01);
    hist = {hist_dates.data(), hist_vals.data(), (int)hist_dates.size()};
    fcast = {fcast_dates.data(), fcast_vals.data(), (int)fcast_dates.size()};
  }
};

void BM_ScheduleLookup(benchmark::State &state) {
  benchdeal::Deal deal(1);
  Schedule s;
  CINDEX_DFCAST cursor{};
  for (auto _ : state) {
    double sum = 0;
    for (long d : s.need)
      sum += cm_get_index_from_hist_fcast_dates_vals(deal.cmop, 0, nullptr, d, &s.hist, &s.fcast, &cursor);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPeriods);
}
BENCHMARK(BM_ScheduleLookup);

// The value in force: the last entry on or before the date, history first.
void BM_ScheduleLookupUpperBound(benchmark::State &state) {
  Schedule s;
  for (auto _ : state) {
    double sum = 0;
    for (long d : s.need) {
      const std::vector<long> &dates = d <= s.hist_dates.back() ? s.hist_dates : s.fcast_dates;
      const std::vector<double> &vals = d <= s.hist_dates.back() ? s.hist_vals : s.fcast_vals;
      auto it = std::upper_bound(dates.begin(), dates.end(), d);
      sum += vals[it == dates.begin() ? 0 : it - dates.begin() - 1];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPeriods);
}
BENCHMARK(BM_ScheduleLookupUpperBound);

}  // namespace

BENCHMARK_MAIN();

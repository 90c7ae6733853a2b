// The loan calculator on the 100 PSA pass-through (360-month loans aged 3,
// 357 months to go) beside a plain C++ loop that computes the same level-
// payment pass-through with PSA prepayments. The two agree within 0.01 a
// period before anything is timed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "bench_psa_loop.h"
#include "engine/mbs.h"

namespace {

using psaloop::Flows;
using psaloop::kMonths;
using psaloop::plain_loop;

// The pool as the calculator sees it; vectors are the caller's.
struct Pool {
  MB mb{};
  MBWORK w{};
  std::vector<double> bal, intr, prin, cf, sched;
  Pool() : bal(361), intr(361), prin(361), cf(361), sched(361) {
    cmbs__init(&mb);
    mb.mb_curbalance = 4e8;
    mb.mb_netrate = 7.5;
    mb.mb_servrate = 0.625;
    mb.mb_ncoups = 360;
    mb.mb_curage = 3;
    mb.mb_wala = 3;
    mb.mb_wala_psa = 3;
    mb.mb_preptype = 3;
    mb.mb_preprate = 100;
    mb.mb_alloc_ncoups = 360;
    mb.mb_workp = &w;
    mb.mb_vbalance = bal.data();
    mb.mb_vinterest = intr.data();
    mb.mb_vprincipal = prin.data();
    mb.mb_vcashflow = cf.data();
    mb.mb_vschedprincipal = sched.data();
  }
  int run() {
    mb.mb_recalcflows = 1;
    return cmbs__calcflows_limited(&mb, kMonths, kMonths);
  }
};

bool agree() {
  Pool p;
  if (p.run() != kMonths) {
    fprintf(stderr, "the calculator did not run %d months\n", kMonths);
    return false;
  }
  Flows f;
  plain_loop(f);
  for (int m = 1; m <= kMonths; m++) {
    const double d[] = {p.intr[m] - f.interest[m], p.prin[m] - f.principal[m], p.cf[m] - f.cashflow[m],
                        p.bal[m] - f.balance[m]};
    for (double x : d)
      if (std::fabs(x) > 0.01) {
        fprintf(stderr, "month %d differs by %.6f\n", m, x);
        return false;
      }
  }
  return true;
}

void BM_Calculator(benchmark::State &state) {
  Pool p;
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.run());
    benchmark::DoNotOptimize(p.cf.data());
  }
}

void BM_PlainLoop(benchmark::State &state) {
  Flows f;
  for (auto _ : state) {
    plain_loop(f);
    benchmark::DoNotOptimize(f.cashflow.data());
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (!agree())
    return 1;
  benchmark::RegisterBenchmark("loancalc/psa100_357_months", BM_Calculator);
  benchmark::RegisterBenchmark("plain_loop/psa100_357_months", BM_PlainLoop);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The payment loop of the PT100 deal (one pool at 100 PSA, tranche A paid
// SEQUENTIAL) beside the collateral run it follows, and beside the plain
// C++ loop of the loan-calculator check that computes the same pass-through.
// The loop, which pays and records 357 periods, should stay within about 5
// times the collateral run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bench_deal.h"
#include "bench_psa_loop.h"
#include "deal/cmoiface.h"
#include "deal/cmoutil.h"
#include "engine/cmoccf.h"
#include "payment/cmopayrun.h"

namespace {

std::string deal_dir() {
  static const std::string path = benchdeal::make_tmp_dir("payloop");
  return path;
}

// The 100 PSA pass-through: one pool of 360-month loans aged 3.
void write_deal() {
  FILE *fp = fopen((deal_dir() + "/pt100.cdi").c_str(), "wb");
  if (!fp)
    abort();
  fputs(
      "! PT100.CDI\n! DEAL SIZE 400000000\n! SETTLEMENT DATE: 20231228\n"
      "! TRANCHE \"A\" SEN_FIX\n BLOCK 400000000 AT 7.5 DELAY 0 FREQ M DATED "
      "20231225 NEXT 20240125\n"
      "! CMO BLOCK PAYMENT RULES\n pay: SEQUENTIAL(\"A\")\n! "
      "COLLATERAL\nGNMA 1/1/2024 55 54\n"
      "M P1 MTG 00 7.5 1 400000000 0.625 0 357:3 357 360\n",
      fp);
  fclose(fp);
}

// The loaded deal at 100 PSA, keeping every tranche's records in memory.
struct Loaded : benchdeal::Loaded {
  Loaded() : benchdeal::Loaded(deal_dir()) {
    if (CMO_SETUP_LONGJMP(c, [&] {
          cmoy_validate_cashflows_parameters(c, -2, "OCMO_CASHFLOWS:");
          set_pay_tranches_where_to_diskio(c);
          cm_init_cmoio(c, 0, nullptr);
        }))
      abort();
  }
  void collateral() {
    if (CMO_SETUP_LONGJMP(c, [&] {
          cmo_setup_collat_cf(c, 1);
          cmo_collat_cf(c, nullptr, 1);
        }))
      abort();
  }
  int pay() {
    return CMO_SETUP_LONGJMP(c, [&] {
      cm_payloop(c, 1);
      cm_payfini(c);
    });
  }
};

Loaded &deal() {
  static Loaded d;
  return d;
}

void BM_CollatRun(benchmark::State &state) {
  Loaded &d = deal();
  for (auto _ : state) {
    d.collateral();
    benchmark::DoNotOptimize(d.c->cmo_vgroupp[0]->group_mb.mb_vcashflow);
  }
}

void BM_PayLoop(benchmark::State &state) {
  Loaded &d = deal();
  d.collateral();
  for (auto _ : state) {
    if (d.pay())
      state.SkipWithError("the payment loop failed");
    benchmark::DoNotOptimize(d.c->cmo_curper);
  }
  state.counters["periods"] = d.c->cmo_curper - d.c->cmo_startper + 1;
}

void BM_PlainLoop(benchmark::State &state) {
  psaloop::Flows f;
  for (auto _ : state) {
    psaloop::plain_loop(f);
    benchmark::DoNotOptimize(f.cashflow.data());
  }
}

}  // namespace

BENCHMARK(BM_CollatRun)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PayLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  write_deal();
  deal();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  unlink((deal_dir() + "/pt100.cdi").c_str());
  rmdir(deal_dir().c_str());
  return 0;
}

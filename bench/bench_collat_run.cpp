// The whole-run collateral driver over a PT100 deal of many pools at 100
// PSA, against the same pools run one after another through the loan
// calculator with their flows summed in a plain loop. The driver's work
// beyond the calculator (set-up, groups, tree refresh) should stay within
// about 1.5 times the plain loop.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bench_deal.h"
#include "deal/cmoiface.h"
#include "deal/cmoutil.h"
#include "engine/cmoccf.h"
#include "engine/mbs.h"

namespace {

std::string deal_dir() {
  static const std::string path = benchdeal::make_tmp_dir("collat_run");
  return path;
}

// PT100 with npools pool lines.
void write_deal(long npools) { benchdeal::write_pt100(deal_dir() + "/pt100.cdi", npools); }

benchdeal::Loaded &deal() {
  static benchdeal::Loaded d(deal_dir());
  return d;
}

void BM_CollatDriver(benchmark::State &state) {
  CMO *c = deal().c;
  for (auto _ : state) {
    if (CMO_SETUP_LONGJMP(c, [&] {
          cmo_setup_collat_cf(c, 1);
          cmo_collat_cf(c, nullptr, 1);
        }))
      state.SkipWithError("the run failed");
    benchmark::DoNotOptimize(c->cmo_vgroupp[0]->group_mb.mb_vcashflow);
  }
  state.counters["cashflow1"] = c->cmo_vgroupp[0]->group_mb.mb_vcashflow[1];
}

// The same pools through the loan calculator, summed by hand.
void BM_PlainLoanLoop(benchmark::State &state) {
  CMO *c = deal().c;
  MB *mbp = c->cmo_pool_mbp;
  const int n = c->cmo_max_cf_vectsize + 1;
  std::vector<double> prin(n + 1), intr(n + 1), cfl(n + 1), bal(n + 1);
  for (auto _ : state) {
    std::fill(prin.begin(), prin.end(), 0.0);
    std::fill(intr.begin(), intr.end(), 0.0);
    std::fill(cfl.begin(), cfl.end(), 0.0);
    std::fill(bal.begin(), bal.end(), 0.0);
    if (CMO_SETUP_LONGJMP(c, [&] {
          for (POOL_INFO *p = c->cmo_mpip; p; p = p->pi_next) {
            p->pi_curbal = p->pi_factors[0] * p->pi_origbal;
            cm_pi_to_mbs_more(c, p, mbp, 0);
            mbp->mb_recalcflows = 1;
            const int m = cmbs__calcflows_limited(mbp, n, n);
            for (int i = 0; i <= m; i++) {
              prin[i] += mbp->mb_vprincipal[i];
              intr[i] += mbp->mb_vinterest[i];
              cfl[i] += mbp->mb_vcashflow[i];
              bal[i] += mbp->mb_vbalance[i];
            }
          }
        }))
      state.SkipWithError("the loop failed");
    benchmark::DoNotOptimize(cfl.data());
  }
  state.counters["cashflow1"] = cfl[1];
}

}  // namespace

BENCHMARK(BM_CollatDriver)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainLoanLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  write_deal(1000);
  deal();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  unlink((deal_dir() + "/pt100.cdi").c_str());
  rmdir(deal_dir().c_str());
  return 0;
}

// A pool turned into its loan record and run, beside the record filled by
// hand and run, and a plain C 357-period loop: the 100 PSA pass-through
// (360-month loans aged 3, 357 months to go). The converted run must give
// the hand-filled run's flows bit for bit before anything is timed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_deal.h"
#include "bench_psa_loop.h"
#include "engine/mbs.h"

namespace {

using psaloop::kMonths;

struct Record {
  MB mb{};
  MBWORK w{};
  std::vector<double> bal, intr, prin, cf, sched;
  double speed[2] = {0, 100};
  Record() : bal(361), intr(361), prin(361), cf(361), sched(361) {
    cmbs__init(&mb);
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

void hand_fill(Record &r) {
  r.mb.mb_curbalance = 4e8;
  r.mb.mb_netrate = 7.5;
  r.mb.mb_servrate = 0.625;
  r.mb.mb_ncoups = 360;
  r.mb.mb_curage = r.mb.mb_wala = r.mb.mb_wala_psa = 3;
  r.mb.mb_preptype = 3;
  r.mb.mb_preprate = 100;
}

// The reference pool as the collateral parser leaves it, in a deal whose
// prepayment unit is PSA with one speed of 100.
struct Reference {
  benchdeal::Deal deal{1};
  POOL_INFO pool{};
  Reference() {
    strcpy(pool.pi_pnum, "P1");
    pool.pi_agency = 1;
    pool.pi_netcoupon = 7.5;
    pool.pi_servfee = 0.625;
    pool.pi_origbal = pool.pi_curbal = 4e8;
    pool.pi_factors[0] = 1;
    pool.pi_pctprincipal = pool.pi_pctinterest = 100;
    pool.pi_origterm = 360;
    pool.pi_remterm = 357;
    pool.pi_wala = pool.pi_wala_raw = pool.pi_age_since_issue = 3;
    pool.pi_internalp = CMO_PI_INTERNAL_DUMMY_NOT_SETUP;
    deal.cmop->cmo_preptype = 13;
  }
  void convert(Record &r) {
    r.mb.mb_npreprates = 1;
    r.mb.mb_vpreprates = r.speed;
    cm_pi_to_mbs_more(deal.cmop, &pool, &r.mb, 0);
  }
};

bool agree() {
  Record hand, conv;
  Reference ref;
  hand_fill(hand);
  if (hand.run() != kMonths)
    return false;
  if (CMO_SETUP_LONGJMP(ref.deal.cmop, [&] { ref.convert(conv); })) {
    fprintf(stderr, "the conversion failed: %s\n", ref.deal.cmop->cmo_cmoerrp->cmoerr_errbuff);
    return false;
  }
  if (conv.run() != kMonths || conv.mb.mb_user_1per_fcn)
    return false;
  for (std::vector<double> Record::*v : {&Record::bal, &Record::intr, &Record::prin, &Record::cf, &Record::sched})
    if (memcmp((conv.*v).data(), (hand.*v).data(), (kMonths + 1) * sizeof(double))) {
      fprintf(stderr, "the converted run differs from the hand-filled run\n");
      return false;
    }
  psaloop::Flows plain;
  psaloop::plain_loop(plain);
  for (int m = 1; m <= kMonths; m++)
    if (std::fabs(plain.cashflow[m] - hand.cf[m]) > 0.01) {
      fprintf(stderr, "month %d: the plain loop differs by %.6f\n", m, plain.cashflow[m] - hand.cf[m]);
      return false;
    }
  return true;
}

void BM_ConvertedAndRun(benchmark::State &state) {
  Reference ref;
  Record r;
  const int code = CMO_SETUP_LONGJMP(ref.deal.cmop, [&] {
    for (auto _ : state) {
      ref.convert(r);
      benchmark::DoNotOptimize(r.run());
      benchmark::DoNotOptimize(r.cf.data());
    }
  });
  if (code)
    state.SkipWithError("the conversion failed");
}

// The conversion alone, the part a pool's run adds to the hand-filled run.
void BM_ConvertOnly(benchmark::State &state) {
  Reference ref;
  Record r;
  const int code = CMO_SETUP_LONGJMP(ref.deal.cmop, [&] {
    for (auto _ : state) {
      ref.convert(r);
      benchmark::DoNotOptimize(r.mb.mb_curbalance);
    }
  });
  if (code)
    state.SkipWithError("the conversion failed");
}

void BM_HandFilledRun(benchmark::State &state) {
  Record r;
  for (auto _ : state) {
    // Filled afresh each time, as the conversion fills its record.
    hand_fill(r);
    benchmark::DoNotOptimize(r.run());
    benchmark::DoNotOptimize(r.cf.data());
  }
}

void BM_PlainLoop(benchmark::State &state) {
  psaloop::Flows f;
  for (auto _ : state) {
    psaloop::plain_loop(f);
    benchmark::DoNotOptimize(f.cashflow.data());
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (!agree())
    return 1;
  benchmark::RegisterBenchmark("pi2mbs/converted_and_run_357_months", BM_ConvertedAndRun);
  benchmark::RegisterBenchmark("pi2mbs/convert_only", BM_ConvertOnly);
  benchmark::RegisterBenchmark("pi2mbs/hand_filled_run_357_months", BM_HandFilledRun);
  benchmark::RegisterBenchmark("plain_loop/psa100_357_months", BM_PlainLoop);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

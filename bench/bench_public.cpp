// The 100 PSA pass-through deal through the public calls: a whole load,
// run at 100 PSA and statistics of tranche A; the run and statistics alone
// on a loaded deal; and beside them the plain loop that computes the same
// pass-through (bench_psa_loop.h). The whole should stay within 1000 times
// the plain loop.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "api/ocmo.h"
#include "bench_psa_loop.h"

namespace {

constexpr int PSA = 13;
constexpr int SEASONED = 1;
constexpr long DATED = 20240101;

// The deal files in a lower-case directory of their own: the loader
// lower-cases paths on their way to the disk.
struct DealDir {
  std::string path = "/tmp/ocmo_bench_public_" + std::to_string(getpid());
  DealDir() {
    std::filesystem::remove_all(path);
    std::filesystem::copy(std::string(OCMO_TEST_DATA) + "/deals", path, std::filesystem::copy_options::recursive);
  }
  ~DealDir() { std::filesystem::remove_all(path); }
  std::string dirs() const { return path + " " + path; }
};

struct Options {
  OCMOMISC *misc = ocmo_setup_ocmomiscp(nullptr, 1);
  ~Options() {
    void *m = misc;
    ocmo_free_struct(nullptr, 0, &m);
  }
};

OCMO *load(OCMOMISC *misc, const DealDir &dir) {
  std::string dirs = dir.dirs(), name = "PT100";
  OCMO *ocmop = ocmo_deal(misc, dirs.data(), name.data(), SEASONED, DATED, 0, 0, nullptr, nullptr);
  if (!ocmop) {
    fprintf(stderr, "load failed: %s\n", misc->ocmomisc_pars_errmsg1 ? misc->ocmomisc_pars_errmsg1 : "?");
    abort();
  }
  return ocmop;
}

// Run at 100 PSA and price A (tranche 1) at 7.5 %; its WAL.
double run_and_price(OCMO *ocmop) {
  double speeds[] = {0, 100};
  ocmo_cashflows(ocmop, DATED, PSA, 1, speeds, nullptr, nullptr, OCMOCFS_MEMSTORE, nullptr);
  if (ocmop->ocmo_step < 4 || ocmo_stats(ocmop, 1, 0, 5, 7.5) != 0) {
    fprintf(stderr, "run failed: %s\n", ocmo_errinfo(ocmop)->errinfo_errmsg);
    abort();
  }
  return ocmop->ocmot_wal;
}

void BM_LoadRunStats(benchmark::State &state) {
  DealDir dir;
  Options o;
  for (auto _ : state) {
    OCMO *ocmop = load(o.misc, dir);
    ocmop->ocmo_return_if_error = 1;
    benchmark::DoNotOptimize(run_and_price(ocmop));
    ocmo_free(&ocmop);
  }
}

void BM_RunStats(benchmark::State &state) {
  DealDir dir;
  Options o;
  OCMO *ocmop = load(o.misc, dir);
  ocmop->ocmo_return_if_error = 1;
  for (auto _ : state)
    benchmark::DoNotOptimize(run_and_price(ocmop));
  ocmo_free(&ocmop);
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
  ocmo_init();
  benchmark::RegisterBenchmark("public/load_run_stats", BM_LoadRunStats)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("public/run_stats", BM_RunStats)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("plain_loop/psa100_357_months", BM_PlainLoop)->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// A whole deal load through the load driver: PT100 with 1,000 and 10,000
// pool lines, read, completed, clustered and closed, against
// `awk '{n[$1]++}'` over the same deal file, measured in the same run. The
// load of ten times the lines should cost at most about twelve times as
// much: nothing in the load may grow faster than the collateral.
// The 10,000-line deal holds about 5 MB of pool records; glibc hands that
// back to the kernel after each load and faults it in again on the next,
// which the 1,000-line deal (below its trim threshold) never pays. That
// costs about a fifth of the larger load's time here; with
// GLIBC_TUNABLES=glibc.malloc.trim_threshold=1000000000 both sizes reuse
// their heap and the ratio is the load's own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bench_deal.h"
#include "deal/cmoutil.h"

namespace {

using benchdeal::run_count;

struct Dir {
  std::string path;
  Dir() {
    char name[64];
    snprintf(name, sizeof name, "/tmp/ocmo_bench_load_%ld", (long)getpid());
    path = name;
    mkdir(path.c_str(), 0700);
  }
};

Dir &dir() {
  static Dir d;
  return d;
}

std::string deal_dir(long npools) { return dir().path + "/n" + std::to_string(npools); }

// PT100 with npools pool lines, in a folder of its own.
void write_deal(long npools) {
  const std::string d = deal_dir(npools);
  mkdir(d.c_str(), 0700);
  benchdeal::write_pt100(d + "/pt100.cdi", npools);
}

// One load of the deal of npools lines; the pools it completed.
long load(long npools) {
  OCMOMISC misc{};
  OCMO ocmo{};
  ocmo_setup_ocmomiscp(&misc, 1);
  CMO *c = cmo_allocate_cmop();
  ocmo.ocmo_id = OCMO_VALID_ID;
  ocmo.ocmo_cmop = c;
  ocmo.ocmo_return_if_error = 1;
  c->cmo_where_is_matriarch = c;
  std::string dirs = deal_dir(npools) + " " + deal_dir(npools), name = "PT100";
  long n = -1;
  if (CMO_SETUP_LONGJMP(c, [&] {
        cm_setup_cmop(&ocmo, &misc, 0, 0, nullptr, nullptr, dirs.data(), name.data(), 0, 20240115);
      }) == 0 &&
      cm_deal_drive(c) == 0)
    n = c->cmo_total_npools;
  orvelsys_free(ocmo.ocmo_dealname, 0, &c->cmo_orvelsys, nullptr);
  ocmo.ocmo_dealname = nullptr;
  cmo_ifini(&c);
  return n;
}

void BM_Load(benchmark::State &state) {
  const long npools = state.range(0);
  for (auto _ : state)
    if (load(npools) != npools)
      state.SkipWithError("the load did not complete every pool");
  state.counters["pools"] = (double)npools;
}

void BM_AwkFirstWords(benchmark::State &state) {
  const long npools = state.range(0);
  const std::string cmd = "awk '{n[$1]++} END {t = 0; for (w in n) t += n[w]; print t}' '" + deal_dir(npools) +
                          "/pt100.cdi'";
  for (auto _ : state)
    if (run_count(cmd) <= npools)
      state.SkipWithError("awk counted too few records");
  state.counters["pools"] = (double)npools;
}

}  // namespace

BENCHMARK(BM_Load)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AwkFirstWords)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  for (long n : {1000L, 10000L})
    write_deal(n);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (long n : {1000L, 10000L}) {
    unlink((deal_dir(n) + "/pt100.cdi").c_str());
    rmdir(deal_dir(n).c_str());
  }
  rmdir(dir().path.c_str());
  return 0;
}

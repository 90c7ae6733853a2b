// Positioning in a deal's history archive: every month of a generated
// 240-month archive is found in turn, newest first, as the history replay
// reads it, against `grep -c '^!!! '` counting the month headers of the same
// file, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bench_deal.h"
#include "parser/cmocdu.h"
#include "parser/cmoread.h"
#include "sys/datecalc.h"

namespace {

using benchdeal::run_count;

constexpr int kMonths = 240;

struct Archive {
  std::string dir, fn;
  std::vector<long> months;  // newest first
};

Archive make_archive() {
  Archive a;
  char name[64];
  snprintf(name, sizeof name, "/tmp/ocmo_bench_cda_%ld", (long)getpid());
  a.dir = name;
  mkdir(a.dir.c_str(), 0700);
  a.fn = a.dir + "/deal1.cda";
  FILE *fp = fopen(a.fn.c_str(), "wb");
  if (!fp)
    abort();
  long month = 20241201;
  for (int m = 0; m < kMonths; m++, month = addmo_yyyymmdd(month, -1)) {
    a.months.push_back(month);
    const int yymm = conv_yyyymmdd_to_yymm(month);
    fprintf(fp, "!!! DEAL1 CDA %04d\n! DEAL1.CDA\nAS OF %ld\n", yymm, month);
    // A month's update: block sections, distribution rows and collateral.
    for (int b = 1; b <= 40; b++)
      fprintf(fp, "! BLOCK %d\n%.8f COUPON %.3f\n%ld\n", b, 1.0 - m * 0.003, 5.0 + b * 0.01, addmo_yyyymmdd(month, 1));
    fprintf(fp, "! COLLATERAL\nGNMA 1/1/2004 55 54\n");
    for (int p = 0; p < 60; p++)
      fprintf(fp, "M P%d MTG 00 7.5 %.8f 400000000 0.625 0 357:3 357 360\n", p, 1.0 - m * 0.002);
  }
  fclose(fp);
  return a;
}

const Archive &archive() {
  static Archive a = make_archive();
  return a;
}

struct Cleanup {
  ~Cleanup() {
    unlink(archive().fn.c_str());
    rmdir(archive().dir.c_str());
  }
};

benchdeal::Deal &deal() {
  static benchdeal::Deal d{1};
  return d;
}

// The months found, newest first, in one forward read of the archive.
int64_t position_every_month() {
  CMO *c = deal().cmop;
  int64_t found = 0;
  std::string name = archive().fn;
  if (CMO_SETUP_LONGJMP(c, [&] {
        ORVELFILE *f = cm_orvelfile_fopen(c, name.c_str(), "rb", 65536);
        if (!f)
          abort();
        cmo_pars_file_start(c, name.data(), f, 2, nullptr);
        for (long month : archive().months)
          if (cm_position_cda(c, nullptr, 1, month, 0, nullptr) == month)
            ++found;
      }))
    abort();
  cmo_orvelfile_free(c, &c->cmo_pars_orvelfilep);
  cm_pars_file_close(c, nullptr);
  return found;
}

void check(benchmark::State &state, int64_t got) {
  if (got != kMonths)
    state.SkipWithError(("count " + std::to_string(got)).c_str());
}

void BM_GrepHeaders(benchmark::State &state) {
  const std::string cmd = "grep -c '^!!! ' '" + archive().fn + "'";
  for (auto _ : state)
    check(state, run_count(cmd));
}

void BM_PositionEveryMonth(benchmark::State &state) {
  for (auto _ : state)
    check(state, position_every_month());
}

}  // namespace

BENCHMARK(BM_GrepHeaders)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PositionEveryMonth)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  archive();
  Cleanup cleanup;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

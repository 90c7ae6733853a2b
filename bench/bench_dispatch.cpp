// The record dispatcher over a generated deal-file body of a million records
// (or OCMO_BENCH_RECORDS): every record read, typed and handed on, against
// `awk '{n[$1]++}'`, which reads the same file and counts its first words,
// measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bench_deal.h"
#include "deal/cmoutil.h"
#include "parser/cmoread.h"

namespace {

using benchdeal::run_count;

struct File {
  std::string dir, path;
  long records = 0;
  double last_size = 0;  // the DEAL SIZE of the last such record
};

// Records the dispatcher reads itself or passes over: "!" keywords with
// continuation words, first-word keywords, comments, conditions that hold
// and blank lines.
File make_file() {
  File f;
  char name[64];
  snprintf(name, sizeof name, "/tmp/ocmo_bench_dispatch_%ld", (long)getpid());
  f.dir = name;
  mkdir(f.dir.c_str(), 0700);
  f.path = f.dir + "/body.cdi";
  const long n = getenv("OCMO_BENCH_RECORDS") ? atol(getenv("OCMO_BENCH_RECORDS")) : 1000000;
  FILE *fp = fopen(f.path.c_str(), "wb");
  if (!fp)
    abort();
  uint32_t x = 12345;
  for (long i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    const unsigned v = (x >> 8) % 100000000u;
    switch (x % 8) {
    case 0:
      fprintf(fp, "! DEAL SIZE %u.%02u\n", v, x % 100u);
      f.last_size = v + (x % 100u) / 100.0;
      break;
    case 1:
      fprintf(fp, "! RECORD DATE DELAY : %u\n", x % 30u);
      break;
    case 2:
      fprintf(fp, "! a comment about tranche %u and its coupon %u.%02u\n", v % 997, x % 12u, x % 100u);
      break;
    case 3:
      fprintf(fp, "MASTER_TRUST\n");
      break;
    case 4:
      fprintf(fp, "! CPR %u\n", x % 60u);
      break;
    case 5:
      fprintf(fp, "! PRICING ! RECORD DATE %u\n", x % 30u);
      break;
    case 6:
      fprintf(fp, "CHILD_HAS_INDEPENDENT_GROUP\n");
      break;
    default:
      fprintf(fp, "!\n");
      break;
    }
    ++f.records;
  }
  fclose(fp);
  return f;
}

const File &file() {
  static File f = make_file();
  return f;
}

benchdeal::Deal &deal() {
  static benchdeal::Deal d{0};
  return d;
}

double dispatch_file(const std::string &fn) {
  CMO *c = deal().cmop;
  std::string name = fn;
  c->cmo_deal_origsize = 0;
  if (CMO_SETUP_LONGJMP(c, [&] {
        ORVELFILE *f = cm_orvelfile_fopen(c, name.c_str(), "rb", 65536);
        if (!f)
          abort();
        cmo_pars_file_start(c, name.data(), f, 1, nullptr);
        cm_pars_cdiu_events(c, 0, 1);
      }))
    abort();
  cmo_orvelfile_free(c, &c->cmo_pars_orvelfilep);
  cm_pars_file_close(c, nullptr);
  return c->cmo_deal_origsize;
}

void BM_AwkFirstWords(benchmark::State &state) {
  const std::string cmd = "awk '{n[$1]++} END {t = 0; for (w in n) t += n[w]; print t}' '" + file().path + "'";
  for (auto _ : state)
    if (run_count(cmd) <= 0)
      state.SkipWithError("awk counted nothing");
  state.counters["records"] = (double)file().records;
}

void BM_Dispatch(benchmark::State &state) {
  for (auto _ : state)
    if (dispatch_file(file().path) != file().last_size)
      state.SkipWithError("the last DEAL SIZE was not read");
  state.counters["records"] = (double)file().records;
}

}  // namespace

BENCHMARK(BM_AwkFirstWords)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Dispatch)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  file();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  unlink(file().path.c_str());
  rmdir(file().dir.c_str());
  return 0;
}

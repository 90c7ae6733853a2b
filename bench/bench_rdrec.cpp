// The record reader of a deal on a large generated deal file (~200 MB, or
// OCMO_BENCH_MB), plain and LZ4-compressed, against `wc -l` on the plain
// file and `lz4 -dc | wc -l` on the compressed one, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bench_deal.h"
#include "deal/cmoutil.h"
#include "parser/cmoread.h"

namespace {

using benchdeal::run_count;

struct Files {
  std::string dir, plain, packed;
  int64_t lines = 0;
  int64_t records = 0;
};

Files make_files() {
  Files f;
  char name[64];
  snprintf(name, sizeof name, "/tmp/ocmo_bench_rdrec_%ld", (long)getpid());
  f.dir = name;
  mkdir(f.dir.c_str(), 0700);
  f.plain = f.dir + "/deal.cdi";
  f.packed = f.plain + ".lz4";
  const size_t target = getenv("OCMO_BENCH_MB") ? (size_t)atol(getenv("OCMO_BENCH_MB")) << 20 : (size_t)200 << 20;
  FILE *fp = fopen(f.plain.c_str(), "wb");
  if (!fp)
    abort();
  static const char *const keys[] = {"TRANCHE", "POOL", "BALANCE", "COUPON", "FACTOR", "DEFINE #", "PAY", "CLASS"};
  uint32_t x = 12345;
  size_t written = 0;
  std::vector<char> buf(1 << 20);
  size_t used = 0;
  bool continued = false;
  while (written < target) {
    x = x * 1103515245u + 12345u;
    char line[200];
    int n;
    if (x % 29 == 0) {
      n = snprintf(line, sizeof line, "\n");
    } else {
      // Some names in lower case (upcased with a written copy) and some
      // records continued on the next line.
      const bool cont = x % 17 == 0;
      n = snprintf(line, sizeof line, "%-10s \"%s%u\" %10u.%02u  %2u.%04u  %8u  ! %08x %s%s\n", keys[x % 8],
                   (x & 4) ? "Tr_" : "A", x % 997, (x >> 7) % 100000000u, x % 100u, (x >> 4) % 12u, (x >> 9) % 10000u,
                   (x >> 3) % 88888u, x, (x & 1) ? "ACCRUAL 30/360" : "", cont ? " _" : "");
      if (!continued)
        ++f.records;
      continued = cont;
    }
    if (used + (size_t)n > buf.size()) {
      fwrite(buf.data(), 1, used, fp);
      used = 0;
    }
    memcpy(buf.data() + used, line, (size_t)n);
    used += (size_t)n;
    written += (size_t)n;
    ++f.lines;
  }
  fwrite(buf.data(), 1, used, fp);
  fclose(fp);
  const std::string cmd = "lz4 -q -f '" + f.plain + "' '" + f.packed + "'";
  if (system(cmd.c_str()) != 0)
    abort();
  return f;
}

const Files &files() {
  static Files f = make_files();
  return f;
}

struct Cleanup {
  ~Cleanup() {
    const Files &f = files();
    unlink(f.plain.c_str());
    unlink(f.packed.c_str());
    rmdir(f.dir.c_str());
  }
};

benchdeal::Deal &deal() {
  static benchdeal::Deal d{1};
  return d;
}

int64_t read_records(const std::string &fn) {
  CMO *c = deal().cmop;
  int64_t n = 0;
  std::string name = fn;
  if (CMO_SETUP_LONGJMP(c, [&] {
        ORVELFILE *f = cm_orvelfile_fopen(c, name.c_str(), "rb", 65536);
        if (!f)
          abort();
        cmo_pars_file_start(c, name.data(), f, 1, nullptr);
        while (cm_rdrec_v3(c, 1, 3, nullptr) == 0)
          ++n;
      }))
    abort();
  cmo_orvelfile_free(c, &c->cmo_pars_orvelfilep);
  cm_pars_file_close(c, nullptr);
  return n;
}

void check(benchmark::State &state, int64_t got, int64_t want) {
  if (got != want)
    state.SkipWithError(("count " + std::to_string(got) + " instead of " + std::to_string(want)).c_str());
}

void BM_WcPlain(benchmark::State &state) {
  const std::string cmd = "wc -l < '" + files().plain + "'";
  for (auto _ : state)
    check(state, run_count(cmd), files().lines);
}

void BM_RdrecPlain(benchmark::State &state) {
  for (auto _ : state)
    check(state, read_records(files().plain), files().records);
}

void BM_Lz4DcWc(benchmark::State &state) {
  const std::string cmd = "lz4 -dc '" + files().packed + "' | wc -l";
  for (auto _ : state)
    check(state, run_count(cmd), files().lines);
}

void BM_RdrecLz4(benchmark::State &state) {
  for (auto _ : state)
    check(state, read_records(files().packed), files().records);
}

}  // namespace

BENCHMARK(BM_WcPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RdrecPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Lz4DcWc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RdrecLz4)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  files();
  Cleanup cleanup;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

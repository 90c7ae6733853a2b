// The collateral section reader on 100,000 collateral lines (or
// OCMO_BENCH_COLLAT_LINES) with keyword tails, each made into a completed and
// checked pool (defaults, net rates, stages, group, cash-flow type), against
// `awk` summing the balance column of the same file, measured in the same
// run. The heap keeps what a deal's teardown gave back, as in a process that
// loads deals one after another; on machines where first touches of memory
// are dear the first pass (BM_CollatSectionColdHeap) is far slower than the
// later ones.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "deal/cmoutil.h"
#include "parser/cmopars_collat.h"
#include "parser/cmoread.h"

namespace {

struct File {
  std::string dir, fn;
  long lines = 0;
  double balance = 0;
};

File make_file() {
  File f;
  char name[64];
  snprintf(name, sizeof name, "/tmp/ocmo_bench_collat_%ld", (long)getpid());
  f.dir = name;
  mkdir(f.dir.c_str(), 0700);
  f.fn = f.dir + "/collat.cdi";
  f.lines = getenv("OCMO_BENCH_COLLAT_LINES") ? atol(getenv("OCMO_BENCH_COLLAT_LINES")) : 100000;
  FILE *fp = fopen(f.fn.c_str(), "wb");
  if (!fp)
    abort();
  uint32_t x = 12345;
  for (long i = 0; i < f.lines; i++) {
    x = x * 1103515245u + 12345u;
    const long bal = 100000 + (long)(x % 900000);
    const int age = (int)(x % 60);
    // A keyword tail on every line; every fourth loan adjusts its rate.
    const char *tail = i % 4 == 3 ? "ARM DUMMY 2.5 1 12 1 12 5 1:1 0 0 0"
                                  : "GROUP 0 FREQ QUARTERLY DAYCOUNT ACTUAL360 STD_DELAY 30";
    fprintf(fp, "M P%ld MTG 00 %d.%03d 1 %ld 0.%03d 0 %d:%d %d 360 %s\n", i, 3 + (int)(x % 6),
            (int)(x >> 8) % 1000, bal, (int)(x >> 4) % 1000, 360 - age, age, 360 - age, tail);
    f.balance += (double)bal;
  }
  fclose(fp);
  return f;
}

const File &file() {
  static File f = make_file();
  return f;
}

struct Cleanup {
  ~Cleanup() {
    unlink(file().fn.c_str());
    rmdir(file().dir.c_str());
  }
};

struct Deal {
  OCMOMISC misc{};
  OCMO ocmo{};
  CMO *cmop = nullptr;
  Deal() {
    ocmo_setup_ocmomiscp(&misc, 1);
    cmop = cmo_allocate_cmop();
    ocmo.ocmo_id = OCMO_VALID_ID;
    ocmo.ocmo_cmop = cmop;
    ocmo.ocmo_return_if_error = 1;
    cmop->cmo_where_is_matriarch = cmop;
    char dirs[] = "cdi_dir cdu_dir", name[] = "DEAL1";
    if (CMO_SETUP_LONGJMP(cmop, [&] {
          cm_setup_cmop(&ocmo, &misc, 0, 0, nullptr, nullptr, dirs, name, 1, 20240115);
          cm_setup_group(cmop, 0);
        }))
      abort();
  }
  ~Deal() { cmo_ifini(&cmop); }
};

// Reads the section into pools and gives their balance total.
double read_section(CMO *c) {
  std::string name = file().fn;
  double total = 0;
  if (CMO_SETUP_LONGJMP(c, [&] {
        ORVELFILE *f = cm_orvelfile_fopen(c, name.c_str(), "rb", 65536);
        if (!f)
          abort();
        cmo_pars_file_start(c, name.data(), f, 1, nullptr);
        cm_pars_collat(c, 1);
      }))
    abort();
  // The current balance and the cash-flow type come from the completion.
  for (POOL_INFO *p = c->cmo_mpip; p; p = p->pi_next)
    total += p->pi_cftype == (p->pi_armp ? 45 : 5) ? p->pi_curbal : 0;
  cmo_orvelfile_free(c, &c->cmo_pars_orvelfilep);
  cm_pars_file_close(c, nullptr);
  return total;
}

void check(benchmark::State &state, double got, double want) {
  if (std::fabs(got - want) > 0.5)
    state.SkipWithError(("total " + std::to_string(got) + " instead of " + std::to_string(want)).c_str());
}

void BM_AwkSum(benchmark::State &state) {
  const std::string cmd = "awk '{s += $7} END {printf \"%.0f\\n\", s}' '" + file().fn + "'";
  for (auto _ : state) {
    FILE *p = popen(cmd.c_str(), "r");
    double s = -1;
    if (!p || fscanf(p, "%lf", &s) != 1)
      s = -1;
    if (p)
      pclose(p);
    check(state, s, file().balance);
  }
}

void BM_CollatSection(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    Deal *d = new Deal;
    state.ResumeTiming();
    check(state, read_section(d->cmop), file().balance);
    state.PauseTiming();
    delete d;  // the deal's teardown frees the pools
    state.ResumeTiming();
  }
}

}  // namespace

void BM_CollatSectionColdHeap(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    Deal *d = new Deal;
    state.ResumeTiming();
    check(state, read_section(d->cmop), file().balance);
    state.PauseTiming();
    delete d;
    malloc_trim(0);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_AwkSum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CollatSection)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CollatSectionColdHeap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  file();
  Cleanup cleanup;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

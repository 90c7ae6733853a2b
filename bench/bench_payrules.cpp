// The payment-rule parser over a generated rule section of n segments (four
// records each: a labelled separator, WHEN, CALCULATE and PAY with names,
// numbers and keywords), against reading the same records with the record
// reader alone, which is the floor of any parser of the section. The ratio
// of the two should not grow with n.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bench_deal.h"
#include "parser/cmolex.h"
#include "parser/cmorule.h"
#include "payment/cmosymbl.h"

namespace {

std::string dir() {
  static std::string d = [] {
    char name[64];
    snprintf(name, sizeof name, "/tmp/ocmo_bench_payrules_%ld", (long)getpid());
    mkdir(name, 0700);
    return std::string(name);
  }();
  return d;
}

std::string section_file(long segments) {
  const std::string path = dir() + "/rules" + std::to_string(segments) + ".cdi";
  if (access(path.c_str(), R_OK) == 0)
    return path;
  FILE *fp = fopen(path.c_str(), "wb");
  if (!fp)
    abort();
  for (long i = 0; i < segments; i++) {
    fprintf(fp, "------------ STEP%ld\n", i);
    fprintf(fp, "when: IS_MONTH(%ld, %ld)\n", i % 12 + 1, (i + 6) % 12 + 1);
    fprintf(fp, "calculate: V%ld = %ld.5 * 2\n", i % 9 + 1, i % 1000);
    fprintf(fp, "pay: %s(\"A\", \"B#%ld\"; \"B#%ld\", HOLD+ V%ld, NOLIMIT)\n", i % 2 ? "PRO_RATA" : "SEQUENTIAL",
            i % 3 + 1, (i + 1) % 3 + 1, i % 9 + 1);
  }
  fclose(fp);
  return path;
}

struct RuleDeal {
  benchdeal::Deal d{0};
  RuleDeal() {
    CMO *c = d.cmop;
    const std::string fn = dir() + "/tranches.cdi";
    FILE *fp = fopen(fn.c_str(), "wb");
    fputs("! TRANCHE \"A\" SEN_FIX\nBLOCK 1000000 AT 5 DELAY 0 FREQ M DATED 20240101 NEXT 20240125\n"
          "! TRANCHE \"B\" SEN_FIX\nBLOCK 500000 AT 5\nBLOCK 250000 AT 5\nBLOCK 250000 AT 5\n",
          fp);
    fclose(fp);
    read(fn, [&] {
      cm_init_cmosymbl(c);
      cm_setup_group(c, 0);
      cm_pars_cdiu_events(c, 0, 1);
      cm_bts_ptrs_create(c);
    });
  }
  template <class F>
  void read(const std::string &fn, F &&body) {
    CMO *c = d.cmop;
    std::string name = fn;
    if (CMO_SETUP_LONGJMP(c, [&] {
          ORVELFILE *f = cm_orvelfile_fopen(c, name.c_str(), "rb", 65536);
          if (!f)
            abort();
          cmo_pars_file_start(c, name.data(), f, 1, nullptr);
          body();
        }))
      abort();
    cmo_orvelfile_free(c, &c->cmo_pars_orvelfilep);
    cm_pars_file_close(c, nullptr);
  }
};

RuleDeal &deal() {
  static RuleDeal d;
  return d;
}

void BM_ReadRecords(benchmark::State &state) {
  const std::string fn = section_file(state.range(0));
  CMO *c = deal().d.cmop;
  for (auto _ : state) {
    long n = 0;
    deal().read(fn, [&] {
      while (!cm_rdrec_v3(c, 1, 3, nullptr))
        n++;
    });
    if (n != 4 * state.range(0))
      state.SkipWithError("records went missing");
  }
  state.counters["records"] = 4.0 * (double)state.range(0);
}

void BM_ParseRules(benchmark::State &state) {
  const std::string fn = section_file(state.range(0));
  CMO *c = deal().d.cmop;
  for (auto _ : state) {
    c->cmo_payrules = orvelsys_alloc_n<CLASSIC_PAYRULE_ANCHOR>(1, &c->cmo_orvelsys);
    deal().read(fn, [&] { cm_pars_rules(c, c->cmo_payrules, 0, nullptr); });
    state.PauseTiming();
    long n = 0;
    for (ALLOC_BLOCK *ab = c->cmo_payrules->cpa_ab_list; ab; ab = ab->ab_next)
      n++;
    if (n != state.range(0))
      state.SkipWithError("segments went missing");
    cm_free_payrules(c, &c->cmo_payrules);
    state.ResumeTiming();
  }
  state.counters["records"] = 4.0 * (double)state.range(0);
}

}  // namespace

BENCHMARK(BM_ReadRecords)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRules)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  deal();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::string cmd = "rm -rf '" + dir() + "'";
  if (system(cmd.c_str()) != 0)
    return 1;
  return 0;
}

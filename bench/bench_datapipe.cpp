// Reading a record file of one million records of ten fields and summing one
// field, against awk summing the same column of the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "datapipe/datapipe.h"
#include "sys/portable.h"

namespace {

constexpr int kRecords = 1000000;

struct DataFile {
  std::string path;
  double expected_sum = 0;
  DataFile() {
    ocmo_use_case_sensitive_path = 2;
    path = (std::filesystem::temp_directory_path() / "bench_datapipe.dat").string();
    FILE *fp = fopen(path.c_str(), "w");
    fputs("=DATAPIPE_VERSION 1.2\n=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=FORMAT\n", fp);
    fputs("SNAME___ SPOSMARK EPOSMARK REPTYPE_ DECIMALS\n", fp);
    const char *names[] = {"ID", "F1", "F2", "F3", "BAL", "F5", "F6", "F7", "F8", "DT"};
    const char *types[] = {"CHAR", "INT", "FLOAT", "FLOAT", "FLOAT", "INT", "FLOAT", "FLOAT", "INT", "YYYYMMDD"};
    for (int i = 0; i < 10; i++)
      fprintf(fp, "%-8s %-8s %-8s %-8s 2\n", names[i], i == 0 ? "\"\"" : ":\"|\"", "\"|\"", types[i]);
    fputs("=END\n", fp);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> cents(0, 99999999);
    for (int r = 0; r < kRecords; r++) {
      const int bal = cents(rng);
      expected_sum += bal / 100.0;
      fprintf(fp, "P%07d|%d|%d.%02d|%d.5|%d.%02d|%d|%d.25|%d.75|%d|2024%02d%02d\n", r, r % 1000, r % 97, r % 100,
              r % 31, bal / 100, bal % 100, r % 13, r % 7, r % 11, r % 5, 1 + r % 12, 1 + r % 28);
    }
    fclose(fp);
  }
  ~DataFile() { std::filesystem::remove(path); }
};

DataFile &data() {
  static DataFile d;
  return d;
}

void BM_datapipe_sum(benchmark::State &state) {
  const std::string &fn = data().path;
  double sum = 0;
  for (auto _ : state) {
    DATAPIPE *dpp = dp_open_datapipe(fn.c_str(), 0, fn.c_str(), 1, nullptr, nullptr);
    if (!dpp) {
      state.SkipWithError("open failed");
      return;
    }
    const int bal = dp_fldname_to_fldno(dpp, "BAL");
    sum = 0;
    while (dp_read_datapipe(dpp) == DP_NO_ERROR)
      sum += dpp->datapipe_v_dataval[bal].dataval_value.dblval;
    dp_close_datapipe(&dpp);
    benchmark::DoNotOptimize(sum);
  }
  if (std::abs(sum - data().expected_sum) > 1e-3 * kRecords)
    state.SkipWithError("wrong sum");
  state.SetItemsProcessed(state.iterations() * kRecords);
}

/* The one-field read converts the fields up to the wanted one only, as awk
   splits a line only as far as the field it is asked for. */
void BM_datapipe_sum_one_field(benchmark::State &state) {
  const std::string &fn = data().path;
  double sum = 0;
  for (auto _ : state) {
    DATAPIPE *dpp = dp_open_datapipe(fn.c_str(), 0, fn.c_str(), 1, nullptr, nullptr);
    if (!dpp) {
      state.SkipWithError("open failed");
      return;
    }
    const int bal = dp_fldname_to_fldno(dpp, "BAL");
    DATAPARAM param{bal + 1};
    sum = 0;
    while (dp_alt_read_datapipe(dpp, &param) == DP_NO_ERROR)
      sum += dpp->datapipe_v_dataval[bal].dataval_value.dblval;
    dp_close_datapipe(&dpp);
    benchmark::DoNotOptimize(sum);
  }
  if (std::abs(sum - data().expected_sum) > 1e-3 * kRecords)
    state.SkipWithError("wrong sum");
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_awk_sum(benchmark::State &state) {
  const std::string cmd = "awk -F'|' 'f { s += $5 } /^=END/ { f = 1 } END { printf \"%.2f\", s }' " + data().path;
  double sum = 0;
  for (auto _ : state) {
    FILE *p = popen(cmd.c_str(), "r");
    char buf[128] = "";
    if (!p || !fgets(buf, sizeof buf, p)) {
      state.SkipWithError("awk failed");
      if (p)
        pclose(p);
      return;
    }
    pclose(p);
    sum = atof(buf);
    benchmark::DoNotOptimize(sum);
  }
  if (std::abs(sum - data().expected_sum) > 1e-3 * kRecords)
    state.SkipWithError("awk gave a different sum");
  state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(BM_datapipe_sum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_datapipe_sum_one_field)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_awk_sum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

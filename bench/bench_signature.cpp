// Validating the signature of a large data file, side by side with the
// cksum command on the same file. Both read the file from the page cache
// after the first round.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "sys/commutil.h"

namespace {

std::string g_dir;
std::string g_file;

// A deal-like text file of about target bytes whose first line is its
// control record, signed.
void make_file(const std::string &path, long target) {
  FILE *fp = fopen(path.c_str(), "wb");
  if (!fp) {
    perror(path.c_str());
    exit(1);
  }
  CTRLNO_INFO info{};
  info.ctrlno_ctrlno = 20240501;
  info.ctrlno_seqno = 1;
  info.ctrlno_create_date = 20240501;
  info.ctrlno_modify_date = 20240502;
  char rec[ORVEL_CTRLNO_RECORD_MAXLEN];
  // Room for the signature, added once the content is known; trailing blanks
  // are not part of the record.
  const int reclen = format_orvel_file_ctrlno_record(rec, &info);
  fprintf(fp, "%s%22s\n", rec, "");

  std::mt19937 rng(20240501);
  static const char *const words[] = {"TRANCHE",  "BALANCE",    "COUPON", "FLOAT",  "LIBOR_1MO", "SOFR_30DAY", "PAY",
                                      "PRO_RATA", "SEQUENTIAL", "WHEN",   "DEFINE", "#CLASS_A",  "GROUP",      "POOL"};
  std::string line;
  long written = 0;
  while (written < target) {
    line.clear();
    const int nwords = 2 + (int)(rng() % 14);
    for (int w = 0; w < nwords; w++) {
      if (w)
        line += ' ';
      if (rng() % 3 == 0) {
        line += words[rng() % (sizeof words / sizeof *words)];
      } else {
        char num[32];
        snprintf(num, sizeof num, "%.6f", (double)(rng() % 100000000) / 1000.0);
        line += num;
      }
    }
    line += '\n';
    written += (long)fwrite(line.data(), 1, line.size(), fp);
  }
  fclose(fp);

  info.ctrlno_recno = 1;
  orvel_create_file_signature(path.c_str(), &info);
  const int signed_len = format_orvel_file_ctrlno_record(rec, &info);
  if (signed_len != reclen + 22) {
    fprintf(stderr, "signed record has an unexpected length\n");
    exit(1);
  }
  fp = fopen(path.c_str(), "r+b");
  fwrite(rec, 1, (size_t)signed_len, fp);
  fclose(fp);
}

void BM_ValidateSignature(benchmark::State &state) {
  for (auto _ : state) {
    const int r = orvel_validate_file_signature(g_file.c_str(), 0);
    if (r != 0)
      state.SkipWithError("signature not valid");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ValidateSignature)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_Cksum(benchmark::State &state) {
  const std::string cmd = "cksum '" + g_file + "'";
  for (auto _ : state) {
    FILE *p = popen(cmd.c_str(), "r");
    char out[256] = {};
    const bool ok = p && fgets(out, sizeof out, p);
    if (p)
      pclose(p);
    if (!ok)
      state.SkipWithError("cksum failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Cksum)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Prints as usual and keeps each benchmark's time for the ratio at the end:
// the median of its repetitions when it has them, else the time of its run.
// (An aggregate such as the deviation is a time of its own and is not one.)
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      if (r.error_occurred)
        continue;
      const std::string &name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") {
          times_[name] = r.GetAdjustedRealTime();
          medians_.insert(name);
        }
      } else if (!medians_.count(name)) {
        times_[name] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char **argv) {
  long megabytes = 500;
  if (const char *mb = getenv("OCMO_BENCH_SIGNATURE_MB"))
    megabytes = atol(mb);
  // A lower-case name, as the file layer may lower-case the paths it opens.
  g_dir = "/tmp/ocmo_bench_sig_" + std::to_string(getpid());
  if (mkdir(g_dir.c_str(), 0700) != 0) {
    perror(g_dir.c_str());
    return 1;
  }
  g_file = g_dir + "/deal.cdu";
  make_file(g_file, megabytes * 1000000L);
  if (orvel_validate_file_signature(g_file.c_str(), 0) != 0) {
    fprintf(stderr, "the generated file does not validate\n");
    return 1;
  }

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  double sig = 0, ck = 0;
  if (reporter.times_.count("BM_ValidateSignature"))
    sig = reporter.times_["BM_ValidateSignature"];
  if (reporter.times_.count("BM_Cksum"))
    ck = reporter.times_["BM_Cksum"];
  if (sig > 0 && ck > 0)
    printf("signature validation / cksum: %.2f\n", sig / ck);

  remove(g_file.c_str());
  rmdir(g_dir.c_str());
  return 0;
}

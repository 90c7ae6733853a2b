// The dataudit program on a deal database of about 10,000 files and 1 GB,
// side by side with the plain tools that do the same amount of work:
//   - with signature checks, against cksum over every file;
//   - without, against find printing every file's size and time.
// The database is made once and kept for later runs (the directory names the
// size and the months it was made for). Every command runs once before timing,
// so all read from the page cache.
//
//   OCMO_DATAUDIT              the program to time (default: dataudit beside this one)
//   OCMO_BENCH_DATAUDIT_DIR    where the database lives (default /tmp/ocmo_bench_dataudit)
//   OCMO_BENCH_DATAUDIT_FILES  number of data files (default 10000)
//   OCMO_BENCH_DATAUDIT_MB     their total size in MB (default 1000)
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "sys/commutil.h"
#include "sys/datecalc.h"

namespace {

std::string g_root;      // holds cmo_cdi, cmo_cdu and the report directory
std::string g_dataudit;  // the program
std::string g_months;    // the month directories, for cksum's file list

// The last two QA entries are findings on purpose: one file of another size
// (found in every mode) and one with a wrong listed signature (found only when
// signatures are checked). A run that stops early or skips the signatures
// shows in the count.
constexpr int FINDINGS_WITHOUT_SIGNATURES = 1;
constexpr int FINDINGS_WITH_SIGNATURES = 2;

[[noreturn]] void fail(const std::string &what) {
  fprintf(stderr, "bench_dataudit: %s\n", what.c_str());
  exit(1);
}

void mkdirs(const std::string &path) {
  for (size_t i = 1; i <= path.size(); i++)
    if (i == path.size() || path[i] == '/')
      mkdir(path.substr(0, i).c_str(), 0777);
}

std::string yymm_dir(long yyyymmdd) {
  char buf[8];
  snprintf(buf, sizeof buf, "%04d", conv_yyyymmdd_to_yymm(yyyymmdd));
  return buf;
}

std::string read_file(const std::string &fn) {
  std::string s;
  FILE *fp = fopen(fn.c_str(), "rb");
  if (!fp)
    return s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
    s.append(buf, n);
  fclose(fp);
  return s;
}

void write_file(const std::string &fn, const std::string &text) {
  FILE *fp = fopen(fn.c_str(), "wb");
  if (!fp || fwrite(text.data(), 1, text.size(), fp) != text.size() || fclose(fp) != 0)
    fail("cannot write " + fn);
}

// Lines of deal text to cut the files from; each file takes a slice that
// starts on a line of its own choosing, so no two files are alike.
struct TextPool {
  std::string text;
  std::vector<size_t> line_starts;
};

TextPool make_pool(std::mt19937 &rng) {
  static const char *const words[] = {"TRANCHE",  "BALANCE",    "COUPON", "FLOAT",  "LIBOR_1MO", "SOFR_30DAY", "PAY",
                                      "PRO_RATA", "SEQUENTIAL", "WHEN",   "DEFINE", "#CLASS_A",  "GROUP",      "POOL"};
  TextPool pool;
  const size_t target = 16u << 20;
  pool.text.reserve(target + 256);
  while (pool.text.size() < target) {
    pool.line_starts.push_back(pool.text.size());
    const int nwords = 2 + (int)(rng() % 14);
    for (int w = 0; w < nwords; w++) {
      if (w)
        pool.text += ' ';
      if (rng() % 3 == 0) {
        pool.text += words[rng() % (sizeof words / sizeof *words)];
      } else {
        char num[32];
        snprintf(num, sizeof num, "%.6f", (double)(rng() % 100000000) / 1000.0);
        pool.text += num;
      }
    }
    pool.text += '\n';
  }
  return pool;
}

std::string ctrl_record(unsigned long ctrlno, unsigned long signature) {
  CTRLNO_INFO info{};
  info.ctrlno_ctrlno = ctrlno;
  info.ctrlno_seqno = 1;
  info.ctrlno_create_date = 20240501;
  info.ctrlno_modify_date = 20240502;
  info.ctrlno_signature = signature;
  char rec[ORVEL_CTRLNO_RECORD_MAXLEN];
  format_orvel_file_ctrlno_record(rec, &info);
  return rec;
}

// Writes body behind a control record that carries the signature of the rest
// of the file; the record keeps its length, so the signature does not move it.
unsigned long write_signed(const std::string &fn, const std::string &body, unsigned long ctrlno) {
  const std::string unsigned_rec = ctrl_record(ctrlno, 0);
  write_file(fn, unsigned_rec + std::string(22, ' ') + "\n" + body);
  CTRLNO_INFO info{};
  info.ctrlno_recno = 1;
  const unsigned long sig = orvel_create_file_signature(fn.c_str(), &info);
  const std::string rec = ctrl_record(ctrlno, sig);
  if (sig == 0 || rec.size() != unsigned_rec.size() + 22)
    fail("cannot sign " + fn);
  FILE *fp = fopen(fn.c_str(), "r+b");
  if (!fp || fwrite(rec.data(), 1, rec.size(), fp) != rec.size() || fclose(fp) != 0)
    fail("cannot sign " + fn);
  return sig;
}

unsigned long content_signature(const std::string &fn) {
  CTRLNO_INFO info{};
  const unsigned long sig = orvel_create_file_signature(fn.c_str(), &info);
  if (sig == 0)
    fail("cannot read " + fn);
  return sig;
}

struct QaEntry {
  std::string rel;
  long size;
  long utc;
  unsigned long signature;
};

QaEntry listed(const std::string &rel, unsigned long signature) {
  struct stat sb;
  if (stat((g_root + "/" + rel).c_str(), &sb) != 0)
    fail("cannot stat " + rel);
  return {rel, (long)sb.st_size, (long)sb.st_mtime, signature};
}

// The database: a third of the files under cmo_cdi, the rest spread over
// three month directories of cmo_cdu, sizes spread over two decades so that
// both the per-file and the per-byte costs count. Every third file carries
// its signature in a control record; the QA file lists every signature.
void make_database(int n_files, long megabytes, const std::vector<std::string> &months) {
  std::mt19937 rng(20240501);
  const TextPool pool = make_pool(rng);
  std::vector<double> weight(n_files);
  double sum = 0;
  for (double &w : weight) {
    w = std::exp(std::uniform_real_distribution<double>(0.0, std::log(100.0))(rng));
    sum += w;
  }
  const std::string cdi = g_root + "/cmo_cdi", cdu = g_root + "/cmo_cdu";
  mkdirs(cdi);
  for (const std::string &m : months)
    mkdirs(cdu + "/" + m);

  std::vector<QaEntry> qa;
  std::string body;
  for (int i = 0; i < n_files; i++) {
    const size_t size = (size_t)(weight[i] / sum * (double)megabytes * 1e6);
    size_t at = pool.line_starts[rng() % pool.line_starts.size()];
    body.clear();
    while (body.size() < size) {
      const size_t take = std::min(size - body.size(), pool.text.size() - at);
      body.append(pool.text, at, take);
      at = 0;
    }
    char rel[64];
    if (i < n_files / 3)
      snprintf(rel, sizeof rel, "cmo_cdi/deal%05d.cdi", i);
    else
      snprintf(rel, sizeof rel, "cmo_cdu/%s/deal%05d.cdu", months[(size_t)i % months.size()].c_str(), i);
    const std::string fn = g_root + "/" + rel;
    unsigned long sig;
    if (i % 3 == 0) {
      sig = write_signed(fn, body, 100000 + (unsigned long)i);
    } else {
      write_file(fn, "! DEAL " + std::to_string(i) + "\n" + body);
      sig = content_signature(fn);
    }
    qa.push_back(listed(rel, sig));
  }

  // The two findings.
  const std::string m0 = "cmo_cdu/" + months[0];
  write_file(g_root + "/" + m0 + "/short.cdu", pool.text.substr(0, 5000));
  qa.push_back(listed(m0 + "/short.cdu", 0));
  qa.back().size += 1;
  write_file(g_root + "/" + m0 + "/altered.cdu", pool.text.substr(5000, 5000));
  qa.push_back(listed(m0 + "/altered.cdu", content_signature(g_root + "/" + m0 + "/altered.cdu") ^ 1));

  std::string text =
      "! Completeness list\n"
      "=N_DATA_FIELDS 4\n"
      "=MAX_RECORD_LENGTH 2000\n"
      "=END_WITH_NEWLINE\n"
      "=SOFT_FLDPOS\n"
      "=FORMAT\n"
      " SNAME_______ SPOSMARK EPOSMARK REPTYPE_\n"
      " FNAME        \"\"       \"|\"      CHAR\n"
      " SIZE         \"|\"      \"|\"      CHAR\n"
      " UTC          \"|\"      \"|\"      CHAR\n"
      " SIGNATURE    \"|\"      \"|\"      CHAR\n"
      "=END\n";
  for (const QaEntry &e : qa)
    text += "file=" + e.rel + "|size=" + std::to_string(e.size) + "|utc=" + std::to_string(e.utc) +
            "|signature=" + (e.signature ? std::to_string(e.signature) : "") + "\n";
  text += "file=END|size=0|utc=0|signature=\n";
  write_signed(cdu + "/cmostat.qa", text, 99999);
}

// Runs a shell command; its exit code, or -1 when it did not exit.
int run(const std::string &cmd) {
  const int st = system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string dataudit_cmd(int check_signature) {
  return "'" + g_dataudit + "' -cdi_path " + g_root + "/cmo_cdi -cdu_path " + g_root + "/cmo_cdu -rpt_path " + g_root +
         "/rpt -stat_file " + g_root + "/rpt/stat.txt -check_n_months_back 2 -check_exact_time 1 -check_size 1 " +
         "-check_signature " + std::to_string(check_signature) + " >/dev/null";
}

// dataudit must end with 99 and report exactly the planted findings.
std::string dataudit_error(int check_signature) {
  if (run(dataudit_cmd(check_signature)) != 99)
    return "dataudit did not end with 99";
  const int expected = check_signature ? FINDINGS_WITH_SIGNATURES : FINDINGS_WITHOUT_SIGNATURES;
  const std::string stat = read_file(g_root + "/rpt/stat.txt");
  if (stat.find("\nerr_file_cnt=" + std::to_string(expected) + " ") == std::string::npos)
    return "dataudit found other than " + std::to_string(expected) + " files: " + stat;
  return "";
}

const std::string &cksum_cmd() {
  static const std::string cmd = "cd " + g_root + " && find cmo_cdi " + g_months +
                                 " cmo_cdu/cmostat.qa -type f -print0 | xargs -0 cksum >/dev/null";
  return cmd;
}

const std::string &find_cmd() {
  static const std::string cmd =
      "find " + g_root + "/cmo_cdi " + g_root + "/cmo_cdu -type f -printf '%s %T@\\n' >/dev/null";
  return cmd;
}

double children_cpu_seconds() {
  struct rusage ru;
  getrusage(RUSAGE_CHILDREN, &ru);
  return (double)ru.ru_utime.tv_sec + (double)ru.ru_stime.tv_sec +
         ((double)ru.ru_utime.tv_usec + (double)ru.ru_stime.tv_usec) / 1e6;
}

// Runs the command once per iteration. Besides the wall time, the processor
// time of the command's processes (user and system) is kept as a counter: on
// a busy machine it says more than the wall time.
void run_timed(benchmark::State &state, const std::string &cmd, int expected_code) {
  const double cpu_before = children_cpu_seconds();
  for (auto _ : state)
    if (run(cmd) != expected_code) {
      state.SkipWithError(("failed: " + cmd).c_str());
      break;
    }
  state.counters["cpu_ms"] =
      benchmark::Counter((children_cpu_seconds() - cpu_before) * 1e3, benchmark::Counter::kAvgIterations);
}

void BM_DatauditSignatures(benchmark::State &state) {
  run_timed(state, dataudit_cmd(1), 99);
}
BENCHMARK(BM_DatauditSignatures)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_Cksum(benchmark::State &state) {
  run_timed(state, cksum_cmd(), 0);
}
BENCHMARK(BM_Cksum)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_DatauditNoSignatures(benchmark::State &state) {
  run_timed(state, dataudit_cmd(0), 99);
}
BENCHMARK(BM_DatauditNoSignatures)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_FindStat(benchmark::State &state) {
  run_timed(state, find_cmd(), 0);
}
BENCHMARK(BM_FindStat)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Prints as usual and keeps each benchmark's wall and processor times for the
// ratios at the end; with repetitions, their medians.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Times {
    double wall = 0, cpu = 0;
  };
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      if (r.error_occurred)
        continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type != Run::RT_Iteration && !median)
        continue;
      if (!median && medians_.count(r.run_name.function_name))
        continue;
      if (median)
        medians_.insert(r.run_name.function_name);
      Times &t = times_[r.run_name.function_name];
      t.wall = r.GetAdjustedRealTime();
      const auto c = r.counters.find("cpu_ms");
      t.cpu = c != r.counters.end() ? (double)c->second : 0;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, Times> times_;
  std::set<std::string> medians_;
};

std::string default_dataudit() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    return "dataudit";
  self[n] = 0;
  std::string dir(self);
  return dir.substr(0, dir.rfind('/') + 1) + "dataudit";
}

}  // namespace

int main(int argc, char **argv) {
  const char *env;
  g_dataudit = (env = getenv("OCMO_DATAUDIT")) ? env : default_dataudit();
  if (access(g_dataudit.c_str(), X_OK) != 0)
    fail("no dataudit program at " + g_dataudit + " (set OCMO_DATAUDIT)");
  const int n_files = (env = getenv("OCMO_BENCH_DATAUDIT_FILES")) ? atoi(env) : 10000;
  const long megabytes = (env = getenv("OCMO_BENCH_DATAUDIT_MB")) ? atol(env) : 1000;
  if (n_files < 3 || megabytes < 1)
    fail("the database needs at least 3 files and 1 MB");

  // Month directories within the two months that the runs check; lower-case
  // names throughout, as the checker lower-cases file names.
  const long today = today_yyyymmdd(0);
  std::vector<std::string> months;
  for (int back = 0; back < 3; back++)
    months.push_back(yymm_dir(addmo_yyyymmdd(today, -back)));
  for (const std::string &m : months)
    g_months += " cmo_cdu/" + m;
  const std::string base = (env = getenv("OCMO_BENCH_DATAUDIT_DIR")) ? env : "/tmp/ocmo_bench_dataudit";
  g_root = base + "/db_" + std::to_string(n_files) + "_" + std::to_string(megabytes) + "mb_" + months[0];
  const std::string done_mark = g_root + "/complete";

  if (access(done_mark.c_str(), F_OK) != 0) {
    // A database of the same size made in another month is of no more use.
    const std::string stale = base + "/db_" + std::to_string(n_files) + "_" + std::to_string(megabytes) + "mb_";
    if (run("rm -rf '" + stale + "'*") != 0)
      fail("cannot clear " + stale + "*");
    printf("Making the database in %s ...\n", g_root.c_str());
    fflush(stdout);
    make_database(n_files, megabytes, months);
    write_file(done_mark, "");
  }
  mkdirs(g_root + "/rpt");

  // The warm-up round, which also shows that every command does its work.
  for (const int sig : {1, 0}) {
    const std::string err = dataudit_error(sig);
    if (!err.empty())
      fail(err);
  }
  if (run(cksum_cmd()) != 0 || run(find_cmd()) != 0)
    fail("cksum or find failed");
  printf("dataudit: %s (run as a program)\n", g_dataudit.c_str());

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto ratio = [&](const char *a, const char *b, const char *what, double target) {
    const auto ia = reporter.times_.find(a), ib = reporter.times_.find(b);
    if (ia == reporter.times_.end() || ib == reporter.times_.end() || ib->second.wall <= 0)
      return;
    printf("%s: %.2f wall", what, ia->second.wall / ib->second.wall);
    if (ib->second.cpu > 0)
      printf(", %.2f processor", ia->second.cpu / ib->second.cpu);
    printf(" (target %.1f)\n", target);
  };
  ratio("BM_DatauditSignatures", "BM_Cksum", "dataudit -check_signature 1 / cksum", 1.3);
  ratio("BM_DatauditNoSignatures", "BM_FindStat", "dataudit -check_signature 0 / find -printf", 2.0);
  return 0;
}

// Line reading through the file objects against the plain tools: `wc -l` on
// a ~200 MB deal-like text and `lz4 -dc | wc -l` on its compressed form.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sys/portable.h"

namespace {

struct Files {
  std::string dir, plain, packed;
  int64_t lines = 0;
};

Files make_files() {
  Files f;
  char name[64];
  snprintf(name, sizeof name, "/tmp/ocmo_bench_fileread_%ld", (long)getpid());
  f.dir = name;
  mkdir(f.dir.c_str(), 0700);
  f.plain = f.dir + "/deal.cdu";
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
  while (written < target) {
    x = x * 1103515245u + 12345u;
    char line[200];
    int n;
    if (x % 29 == 0) {
      n = snprintf(line, sizeof line, "\n");
    } else {
      n = snprintf(line, sizeof line, "%-10s \"A%u\" %10u.%02u  %2u.%04u  %8u  ! %08x %s\n", keys[x % 8], x % 997,
                   (x >> 7) % 100000000u, x % 100u, (x >> 4) % 12u, (x >> 9) % 10000u, (x >> 3) % 88888u, x,
                   (x & 1) ? "ACCRUAL 30/360" : "");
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

int64_t run_count(const std::string &cmd) {
  FILE *p = popen(cmd.c_str(), "r");
  if (!p)
    abort();
  long long n = -1;
  if (fscanf(p, "%lld", &n) != 1)
    n = -1;
  pclose(p);
  return n;
}

ORVELFILE *open_stream(const std::string &fn) {
  auto *f = static_cast<ORVELFILE *>(orvelsys_sizemalloc_exact(sizeof(ORVELFILE), nullptr, nullptr));
  f->orvelfile_fp = fopen(fn.c_str(), "rb");
  f->orvelfile_fn = orvelsys_cpymalloc(fn.c_str(), nullptr, nullptr);
  if (!f->orvelfile_fp)
    abort();
  return f;
}

void check(benchmark::State &state, int64_t lines) {
  if (lines != files().lines)
    state.SkipWithError(
        ("line count " + std::to_string(lines) + " instead of " + std::to_string(files().lines)).c_str());
}

void BM_WcPlain(benchmark::State &state) {
  const std::string cmd = "wc -l < '" + files().plain + "'";
  for (auto _ : state)
    check(state, run_count(cmd));
}

// fgets of the file object on a stream, with the line buffer of the record
// reader (16384 bytes).
void BM_OrvelfileFgetsPlain(benchmark::State &state) {
  std::vector<char> line(16384);
  for (auto _ : state) {
    ORVELFILE *f = open_stream(files().plain);
    int64_t lines = 0;
    while (orvelfile__fgets(line.data(), (int)line.size(), f))
      ++lines;
    orvelfile__free(&f, nullptr, nullptr);
    check(state, lines);
  }
}

// As above, over a stream given a 256 KB buffer, as wc reads.
void BM_OrvelfileFgetsPlainBigBuffer(benchmark::State &state) {
  std::vector<char> line(16384);
  std::vector<char> iobuf(256 << 10);
  for (auto _ : state) {
    ORVELFILE *f = open_stream(files().plain);
    setvbuf(f->orvelfile_fp, iobuf.data(), _IOFBF, iobuf.size());
    int64_t lines = 0;
    while (orvelfile__fgets(line.data(), (int)line.size(), f))
      ++lines;
    orvelfile__free(&f, nullptr, nullptr);
    check(state, lines);
  }
}

// The same through a memory window that the host refills 65536 bytes at a
// time, as the deal library's alternate-file callback does.
struct Window {
  FILE *fp;
};

int refill(ORVELFILE *f, uint64_t pos, uint64_t wanted) {
  auto *w = static_cast<Window *>(f->orvelfile_cmop);
  const uint64_t n = std::min<uint64_t>(std::max<uint64_t>(wanted, 65536), f->orvelfile_membuff_lastpos - pos);
  if (n + 3 > f->orvelfile_membuff_allocsize) {
    f->orvelfile_membuff = static_cast<char *>(
        orvelsys_realloc(f->orvelfile_membuff, f->orvelfile_membuff_allocsize, n + 3, nullptr, nullptr));
    f->orvelfile_membuff_allocsize = n + 3;
  }
  fseeko(w->fp, (off_t)pos, SEEK_SET);
  f->orvelfile_membuff_size = fread(f->orvelfile_membuff, 1, n, w->fp);
  f->orvelfile_membuff_startpos = pos;
  return 0;
}

void BM_OrvelfileFgetsWindow(benchmark::State &state) {
  std::vector<char> line(16384);
  for (auto _ : state) {
    Window w{fopen(files().plain.c_str(), "rb")};
    auto *f = static_cast<ORVELFILE *>(orvelsys_sizemalloc_exact(sizeof(ORVELFILE), nullptr, nullptr));
    fseeko(w.fp, 0, SEEK_END);
    f->orvelfile_membuff_lastpos = (uint64_t)ftello(w.fp);
    f->orvelfile_cmop = &w;
    f->orvelfile_altread_fcn = refill;
    refill(f, 0, 65536);
    int64_t lines = 0;
    while (orvelfile__fgets(line.data(), (int)line.size(), f))
      ++lines;
    orvelfile__free(&f, nullptr, nullptr);
    fclose(w.fp);
    check(state, lines);
  }
}

void BM_Lz4DcWc(benchmark::State &state) {
  const std::string cmd = "lz4 -dc '" + files().packed + "' | wc -l";
  for (auto _ : state)
    check(state, run_count(cmd));
}

// Compressed content is delivered 65536 bytes at a time, as the deal-file
// reader asks for it, and cut into lines.
void BM_OrvelfileLz4Lines(benchmark::State &state) {
  std::vector<char> block(65536);
  for (auto _ : state) {
    ORVELFILE *f = open_stream(files().packed);
    COMPRESSION_READ_STATE *st = nullptr;
    if (orvelsys_lz4_init(f, &st, nullptr, nullptr) != 1 || !st)
      abort();
    f->orvelfile_compress_statep = st;
    f->orvelfile_compress_flag = 1;
    int64_t lines = 0;
    int n;
    bool partial = false;
    while ((n = orvelsys_lz4_fread(block.data(), 1, block.size(), f, st, nullptr, nullptr)) > 0) {
      const char *p = block.data(), *end = p + n;
      while (const char *nl = static_cast<const char *>(memchr(p, '\n', (size_t)(end - p)))) {
        ++lines;
        p = nl + 1;
      }
      partial = p != end;
    }
    lines += partial;
    orvelfile__free(&f, nullptr, nullptr);
    check(state, lines);
  }
}

BENCHMARK(BM_WcPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OrvelfileFgetsPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OrvelfileFgetsPlainBigBuffer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OrvelfileFgetsWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Lz4DcWc)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OrvelfileLz4Lines)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  Cleanup cleanup;
  files();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

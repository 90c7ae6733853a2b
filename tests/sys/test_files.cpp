// File objects over streams and memory windows, and LZ4 frames made by the
// lz4 command read back through them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sys/portable.h"

namespace {

// ---- fixtures -------------------------------------------------------------

struct TempDir {
  std::string path;
  // Lower case throughout: names are lower-cased on their way to the disk.
  TempDir() {
    static int serial = 0;
    for (;;) {
      char name[64];
      snprintf(name, sizeof name, "/tmp/ocmo_files_%ld_%d", (long)getpid(), ++serial);
      if (mkdir(name, 0700) == 0) {
        path = name;
        return;
      }
      if (errno != EEXIST)
        abort();
    }
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path + "'";
    if (system(cmd.c_str()) != 0)
      fprintf(stderr, "could not remove %s\n", path.c_str());
  }
  std::string file(const std::string &name) const { return path + "/" + name; }
};

void write_file(const std::string &fn, const std::string &bytes) {
  FILE *fp = fopen(fn.c_str(), "wb");
  ASSERT_NE(fp, nullptr) << fn;
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), fp), bytes.size());
  fclose(fp);
}

std::string read_file(const std::string &fn) {
  std::string out;
  FILE *fp = fopen(fn.c_str(), "rb");
  if (!fp)
    return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
    out.append(buf, n);
  fclose(fp);
  return out;
}

// Compresses with the lz4 command, so the frames are not our own making.
std::string lz4_compress(const TempDir &dir, const std::string &content, const std::string &options = "") {
  static int serial = 0;
  const std::string in = dir.file("plain" + std::to_string(++serial));
  const std::string out = in + ".lz4";
  write_file(in, content);
  const std::string cmd = "lz4 -q -f " + options + " '" + in + "' '" + out + "'";
  if (system(cmd.c_str()) != 0)
    ADD_FAILURE() << "lz4 failed: " << cmd;
  return read_file(out);
}

std::string deal_text(size_t approx_bytes, unsigned seed = 1) {
  std::string s;
  unsigned x = seed;
  int line = 0;
  while (s.size() < approx_bytes) {
    x = x * 1103515245u + 12345u;
    char buf[160];
    snprintf(buf, sizeof buf, "TRANCHE \"A%d\" BALANCE %u.%02u COUPON %u.%03u ! note %08x\n", line++,
             (x >> 8) % 100000000u, x % 100u, (x >> 3) % 12u, (x >> 5) % 1000u, x);
    s += buf;
    if (line % 37 == 0)
      s += "\n";  // empty lines too
  }
  return s;
}

std::string noise(size_t n) {
  std::string s(n, 0);
  uint32_t x = 2463534242u;
  for (char &c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = (char)x;
  }
  return s;
}

struct Errors {
  std::vector<std::string> msgs;
};

void record_error(void *userp, const char *msg) {
  static_cast<Errors *>(userp)->msgs.emplace_back(msg);
}

struct Ctx {
  Errors errors;
  ORVELSYS sys{record_error, &errors, nullptr};
};

ORVELFILE *new_stream_file(const std::string &fn) {
  auto *f = static_cast<ORVELFILE *>(orvelsys_sizemalloc_exact(sizeof(ORVELFILE), nullptr, nullptr));
  f->orvelfile_fp = fopen(fn.c_str(), "rb");
  f->orvelfile_fn = orvelsys_cpymalloc(fn.c_str(), nullptr, nullptr);
  return f;
}

// A memory file whose host hands out `window` bytes at a time.
struct Host {
  std::string content;
  uint64_t window = 0;
  bool short_windows = false;  // hands out at most `window` bytes, breaking the host's promise
  int calls = 0;
  std::vector<std::pair<uint64_t, uint64_t>> asked;
};

int host_read_more(ORVELFILE *f, uint64_t pos, uint64_t wanted) {
  Host *h = static_cast<Host *>(f->orvelfile_cmop);
  ++h->calls;
  h->asked.emplace_back(pos, wanted);
  uint64_t n = std::min<uint64_t>(std::max(wanted, h->window), h->content.size() - pos);
  if (h->short_windows && n > h->window)
    n = h->window;
  if (n + 3 > f->orvelfile_membuff_allocsize) {
    f->orvelfile_membuff = static_cast<char *>(
        orvelsys_realloc(f->orvelfile_membuff, f->orvelfile_membuff_allocsize, n + 3, nullptr, nullptr));
    f->orvelfile_membuff_allocsize = n + 3;
  }
  memcpy(f->orvelfile_membuff, h->content.data() + pos, n);
  f->orvelfile_membuff_startpos = pos;
  f->orvelfile_membuff_size = n;
  return 0;
}

// window 0 hands over the whole file at once and installs no callback.
ORVELFILE *new_memory_file(Host *h, uint64_t window) {
  h->window = window;
  auto *f = static_cast<ORVELFILE *>(orvelsys_sizemalloc_exact(sizeof(ORVELFILE), nullptr, nullptr));
  const uint64_t first = window ? std::min<uint64_t>(window, h->content.size()) : h->content.size();
  f->orvelfile_membuff_allocsize = first + 3;
  f->orvelfile_membuff = static_cast<char *>(orvelsys_sizemalloc_exact((int64_t)first + 3, nullptr, nullptr));
  memcpy(f->orvelfile_membuff, h->content.data(), first);
  f->orvelfile_membuff_size = first;
  f->orvelfile_membuff_lastpos = h->content.size();
  f->orvelfile_fn = orvelsys_cpymalloc("memory", nullptr, nullptr);
  f->orvelfile_cmop = h;
  if (window)
    f->orvelfile_altread_fcn = host_read_more;
  return f;
}

// The three ways a file reaches the readers.
enum class Source { Stream, WholeMemory, SmallWindows };
const Source all_sources[] = {Source::Stream, Source::WholeMemory, Source::SmallWindows};
const char *source_name(Source s) {
  return s == Source::Stream ? "stream" : s == Source::WholeMemory ? "whole memory" : "small windows";
}

struct OpenFile {
  Host host;
  ORVELFILE *f = nullptr;
  OpenFile(const TempDir &dir, const std::string &bytes, Source src, uint64_t window = 1000) {
    static int serial = 0;
    if (src == Source::Stream) {
      const std::string fn = dir.file("obj" + std::to_string(++serial));
      write_file(fn, bytes);
      f = new_stream_file(fn);
    } else {
      host.content = bytes;
      f = new_memory_file(&host, src == Source::WholeMemory ? 0 : window);
    }
  }
  ~OpenFile() { orvelfile__free(&f, nullptr, nullptr); }
};

std::vector<std::string> split_lines(const std::string &s) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    size_t end = nl == std::string::npos ? s.size() : nl + 1;
    lines.push_back(s.substr(start, end - start));
    start = end;
  }
  return lines;
}

// Lines as a reader sees them with a buffer of `size`: a longer line comes
// in pieces of size - 1 bytes.
std::vector<std::string> expected_pieces(const std::string &s, int size) {
  std::vector<std::string> out;
  for (const std::string &line : split_lines(s))
    for (size_t i = 0; i < line.size(); i += (size_t)size - 1)
      out.push_back(line.substr(i, (size_t)size - 1));
  return out;
}

std::vector<std::string> read_lines(ORVELFILE *f, int size) {
  std::vector<std::string> out;
  std::vector<char> buf((size_t)size);
  while (orvelfile__fgets(buf.data(), size, f))
    out.emplace_back(buf.data());
  return out;
}

std::string read_lz4_all(ORVELFILE *f, COMPRESSION_READ_STATE *st, size_t chunk, ORVELSYS *sysp) {
  std::string out;
  std::vector<char> buf(chunk);
  for (int guard = 0; guard < 100000000; ++guard) {
    int n = orvelsys_lz4_fread(buf.data(), 1, chunk, f, st, sysp, nullptr);
    if (n <= 0)
      break;
    out.append(buf.data(), (size_t)n);
  }
  return out;
}

// ---- plain reading --------------------------------------------------------

TEST(FileObjects, LinesReadBackFromEverySource) {
  TempDir dir;
  const std::string long_line(5000, 'x');
  const struct {
    const char *name;
    std::string content;
  } contents[] = {
      {"empty", ""},
      {"one line", "CMO_NAME ABC\n"},
      {"no final newline", "LINE 1\nLINE 2"},
      {"empty lines", "\n\nA\n\n"},
      {"crlf", "A\r\nB\r\n"},
      {"line longer than the buffer", "HEAD\n" + long_line + "\nTAIL\n"},
      {"deal file", deal_text(200000)},
  };
  for (const auto &c : contents) {
    for (Source src : all_sources) {
      for (int size : {2, 3, 80, 4096, 70000}) {
        OpenFile of(dir, c.content, src, 777);
        EXPECT_EQ(read_lines(of.f, size), expected_pieces(c.content, size))
            << c.name << ", " << source_name(src) << ", buffer " << size;
        EXPECT_TRUE(orvelfile__feof(of.f) || src == Source::Stream);
      }
    }
  }
}

TEST(FileObjects, BytesReadBackInAnyChunkSize) {
  TempDir dir;
  const std::string content = deal_text(150000, 7);
  for (Source src : all_sources) {
    for (size_t chunk : {1, 13, 4096, 65536, 1 << 20}) {
      OpenFile of(dir, content, src, 5000);
      std::string got;
      std::vector<char> buf(chunk);
      size_t n;
      while ((n = orvelfile__fread(buf.data(), 1, chunk, of.f)) > 0)
        got.append(buf.data(), n);
      EXPECT_EQ(got, content) << source_name(src) << ", chunk " << chunk;
      EXPECT_EQ(orvelfile__ftell(of.f), (int64_t)content.size());
    }
  }
}

TEST(FileObjects, ReadCountsWholeItemsAndStopsAtTheEnd) {
  Host h;
  h.content = "0123456789";  // 10 bytes
  ORVELFILE *f = new_memory_file(&h, 0);
  char buf[32];
  EXPECT_EQ(orvelfile__fread(buf, 4, 2, f), 2u);
  EXPECT_EQ(orvelfile__ftell(f), 8);
  EXPECT_EQ(orvelfile__fread(buf, 4, 2, f), 0u) << "two bytes left make no whole item of four";
  EXPECT_EQ(orvelfile__ftell(f), 10) << "the partial item is still consumed";
  EXPECT_TRUE(orvelfile__feof(f));
  EXPECT_EQ(orvelfile__fread(buf, 1, 5, f), 0u);
  EXPECT_EQ(orvelfile__fread(buf, 0, 5, f), 0u);
  orvelfile__free(&f, nullptr, nullptr);
}

TEST(FileObjects, ReadMoreIsAskedOnceWithPositionAndShortfall) {
  Host h;
  h.content = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  h.short_windows = true;
  ORVELFILE *f = new_memory_file(&h, 4);
  char buf[32] = {};
  // 4 bytes in the window, 6 wanted: one call for the 2 missing ones.
  EXPECT_EQ(orvelfile__fread(buf, 1, 6, f), 6u);
  EXPECT_EQ(std::string(buf, 6), "ABCDEF");
  ASSERT_EQ(h.calls, 1);
  EXPECT_EQ(h.asked[0], std::make_pair(uint64_t{4}, uint64_t{2}));
  // A read larger than one window refill: one call only, short count.
  h.calls = 0;
  EXPECT_EQ(orvelfile__fread(buf, 1, 12, f), 2u + 4u);
  EXPECT_EQ(h.calls, 1);
  EXPECT_EQ(std::string(buf, 6), "GHIJKL");
  EXPECT_EQ(orvelfile__ftell(f), 12);
  // Reads inside the window do not call the host.
  orvelfile__fseek(f, 9, SEEK_SET);
  h.calls = 0;
  EXPECT_EQ(orvelfile__fread(buf, 1, 3, f), 3u);
  EXPECT_EQ(h.calls, 0);
  EXPECT_EQ(std::string(buf, 3), "JKL");
  orvelfile__free(&f, nullptr, nullptr);
}

TEST(FileObjects, LineReadEdgeCases) {
  Host h;
  h.content = "ab\ncd";
  ORVELFILE *f = new_memory_file(&h, 0);
  char buf[100];
  buf[0] = 'q';
  EXPECT_EQ(orvelfile__fgets(buf, 1, f), nullptr);
  EXPECT_EQ(orvelfile__ftell(f), 0) << "a buffer of one byte reads nothing";
  ASSERT_NE(orvelfile__fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "ab\n");
  EXPECT_EQ(orvelfile__ftell(f), 3);
  ASSERT_NE(orvelfile__fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "cd");
  EXPECT_EQ(orvelfile__fgets(buf, sizeof buf, f), nullptr);
  orvelfile__free(&f, nullptr, nullptr);

  // Through the refill path: the line ends beyond the first window.
  Host w;
  w.content = "abcdef\nXY\n";
  w.short_windows = true;
  f = new_memory_file(&w, 3);
  ASSERT_NE(orvelfile__fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "abcdef");
  EXPECT_EQ(orvelfile__ftell(f), 6) << "only one refill per read: the line is cut where the window ended";
  ASSERT_NE(orvelfile__fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "\n");
  ASSERT_NE(orvelfile__fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "XY\n");
  orvelfile__free(&f, nullptr, nullptr);
}

TEST(FileObjects, SeekInMemoryStaysWithinTheFile) {
  const struct {
    int64_t start;
    int64_t offset;
    int origin;
    int64_t expect;
  } cases[] = {
      {0, 0, SEEK_END, 10}, {0, 25, SEEK_SET, 10}, {0, 4, SEEK_SET, 4},  {4, 3, SEEK_CUR, 7},
      {4, -2, SEEK_CUR, 2}, {8, 5, SEEK_CUR, 10},  {0, -3, SEEK_END, 7}, {6, 2, 99, 6},
  };
  for (const auto &c : cases) {
    Host h;
    h.content = "0123456789";
    ORVELFILE *f = new_memory_file(&h, 0);
    orvelfile__fseek(f, c.start, SEEK_SET);
    EXPECT_EQ(orvelfile__fseek(f, c.offset, c.origin), 0);
    EXPECT_EQ(orvelfile__ftell(f), c.expect) << c.start << " " << c.offset << " " << c.origin;
    EXPECT_EQ(orvelfile__feof(f) != 0, c.expect == 10);
    orvelfile__free(&f, nullptr, nullptr);
  }
}

TEST(FileObjects, FreeReleasesEverythingAndClearsThePointer) {
  ORVELFILE *none = nullptr;
  orvelfile__free(&none, nullptr, nullptr);
  orvelfile__free(nullptr, nullptr, nullptr);
  EXPECT_EQ(none, nullptr);

  TempDir dir;
  const std::string fn = dir.file("x.lz4");
  write_file(fn, lz4_compress(dir, "hello\n"));
  ORVELFILE *f = new_stream_file(fn);
  f->orvelfile_altfilep = orvelsys_sizemalloc_exact(40, nullptr, nullptr);
  ASSERT_EQ(orvelsys_lz4_init(f, &f->orvelfile_compress_statep, nullptr, nullptr), 1);
  f->orvelfile_compress_flag = 1;
  orvelfile__free(&f, nullptr, nullptr);  // the leak checker sees anything left behind
  EXPECT_EQ(f, nullptr);
}

// ---- stream helpers -------------------------------------------------------

TEST(FileObjects, CheckedOpenReportsTheFileAndPurpose) {
  TempDir dir;
  const std::string fn = dir.file("present.txt");
  write_file(fn, "x");
  Ctx ctx;
  FILE *fp = orvelsys_chkfopen(fn.c_str(), "rb", "reading", &ctx.sys, nullptr);
  ASSERT_NE(fp, nullptr);
  chkfclose(&fp);
  EXPECT_EQ(fp, nullptr);
  chkfclose(&fp);  // a second close does nothing
  const std::string missing = dir.file("missing.txt");
  EXPECT_EQ(orvelsys_chkfopen(missing.c_str(), "rb", "reading the QA file", &ctx.sys, nullptr), nullptr);
  ASSERT_EQ(ctx.errors.msgs.size(), 1u);
  EXPECT_EQ(ctx.errors.msgs[0], "Unable to open file " + missing + " for reading the QA file");
}

TEST(FileObjects, FileLengthRewindsToTheStart) {
  TempDir dir;
  const std::string fn = dir.file("len.txt");
  write_file(fn, std::string(12345, 'a'));
  FILE *fp = fopen(fn.c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  fseek(fp, 100, SEEK_SET);
  EXPECT_EQ(file_length(fp), 12345);
  EXPECT_EQ(ftell(fp), 0);
  fclose(fp);
  FILE *pipe = popen("echo abc", "r");
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(file_length(pipe), -1) << "a pipe cannot seek";
  pclose(pipe);
}

TEST(FileObjects, MemoryBufferHeaderGivesSizeAndContent) {
  const struct {
    std::string buff;
    int64_t size;
    std::string content;
  } cases[] = {
      {std::string("1234 bytes\0PAYLOAD", 18), 1234, "PAYLOAD"},
      {std::string("7\0ABC", 5), 7, "ABC"},
      {std::string("\0XYZ", 4), 0, "XYZ"},
  };
  for (const auto &c : cases) {
    std::vector<char> b(c.buff.begin(), c.buff.end());
    b.push_back(0);
    char *content = nullptr;
    EXPECT_EQ(orvelsys_decode_membuff_size(b.data(), &content), c.size);
    EXPECT_STREQ(content, c.content.c_str());
  }
}

// ---- LZ4 ------------------------------------------------------------------

TEST(Lz4Files, FramesFromTheCommandReadBackByteForByte) {
  TempDir dir;
  const struct {
    const char *name;
    std::string content;
    const char *options;
  } cases[] = {
      {"empty", "", ""},
      {"small", "CMO_NAME ABC\nEND\n", ""},
      {"several blocks", deal_text(300000, 3), "-B4"},
      {"one large block", deal_text(5000000, 4), ""},
      {"linked blocks", deal_text(400000, 5), "-B4D"},
      {"block checksums", deal_text(200000, 6), "-B4 -BX"},
      {"no content checksum", deal_text(100000, 8), "--no-frame-crc"},
      {"content size", deal_text(100000, 9), "--content-size"},
      {"zeros and noise", std::string(100000, 0) + noise(150000), "-9"},
  };
  for (const auto &c : cases) {
    const std::string packed = lz4_compress(dir, c.content, c.options);
    ASSERT_GE(packed.size(), 4u);
    EXPECT_EQ(std::string(packed, 0, 4), std::string("\x04\x22\x4d\x18", 4));
    for (Source src : all_sources) {
      for (size_t chunk : {1, 1000, 65536, 200000}) {
        if (chunk == 1 && c.content.size() > 400000)
          continue;  // byte by byte over megabytes shows nothing new
        OpenFile of(dir, packed, src, 20000);
        Ctx ctx;
        COMPRESSION_READ_STATE *st = nullptr;
        ASSERT_EQ(orvelsys_lz4_init(of.f, &st, &ctx.sys, nullptr), 1) << c.name;
        ASSERT_NE(st, nullptr);
        EXPECT_EQ(st->cslz4_compress_start_fpos, 0);
        of.f->orvelfile_compress_statep = st;
        of.f->orvelfile_compress_flag = 1;
        const std::string got = read_lz4_all(of.f, st, chunk, &ctx.sys);
        EXPECT_TRUE(got == c.content) << c.name << ", " << source_name(src) << ", chunk " << chunk << ": got "
                                      << got.size() << " of " << c.content.size() << " bytes";
        EXPECT_TRUE(ctx.errors.msgs.empty()) << c.name << ": " << ctx.errors.msgs[0];
        EXPECT_EQ(orvelsys_lz4_fread(std::vector<char>(10).data(), 1, 10, of.f, st, &ctx.sys, nullptr), 0);
      }
    }
  }
}

TEST(Lz4Files, LinesOfTheUncompressedContentMatchTheOriginal) {
  TempDir dir;
  const std::string content = deal_text(600000, 11);
  const std::string packed = lz4_compress(dir, content, "-B4");
  for (Source src : all_sources) {
    OpenFile of(dir, packed, src, 65536);
    COMPRESSION_READ_STATE *st = nullptr;
    ASSERT_EQ(orvelsys_lz4_init(of.f, &st, nullptr, nullptr), 1);
    of.f->orvelfile_compress_statep = st;
    of.f->orvelfile_compress_flag = 1;
    // As the deal-file reader does: 65536 bytes at a time, cut into lines.
    std::vector<std::string> lines;
    std::string pending;
    std::vector<char> buf(65536);
    int n;
    while ((n = orvelsys_lz4_fread(buf.data(), 1, buf.size(), of.f, st, nullptr, nullptr)) > 0) {
      pending.append(buf.data(), (size_t)n);
      size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        lines.push_back(pending.substr(0, nl + 1));
        pending.erase(0, nl + 1);
      }
    }
    if (!pending.empty())
      lines.push_back(pending);
    EXPECT_EQ(lines, split_lines(content)) << source_name(src);
  }
}

TEST(Lz4Files, PlainFirstLineIsDeliveredBeforeTheFrame) {
  TempDir dir;
  const std::string content = deal_text(250000, 12);
  const std::string packed = lz4_compress(dir, content, "-B4");
  const struct {
    const char *name;
    std::string first_line;
  } cases[] = {
      {"short", "$VERSION 9\n"},
      {"minimal", "$\n"},
      {"crlf", "$ABC DEF\r\n"},
      {"long", "$" + std::string(10000, 'h') + "\n"},
  };
  for (const auto &c : cases) {
    const std::string file = c.first_line + packed;
    const std::string expect = c.first_line.substr(1) + content;
    for (Source src : all_sources) {
      for (size_t chunk : {1, 3, 4096, 65536}) {
        OpenFile of(dir, file, src, 3000);
        COMPRESSION_READ_STATE *st = nullptr;
        ASSERT_EQ(orvelsys_lz4_init(of.f, &st, nullptr, nullptr), 1) << c.name;
        ASSERT_NE(st, nullptr);
        EXPECT_EQ(st->cslz4_compress_start_fpos, (int64_t)c.first_line.size());
        EXPECT_EQ(orvelfile__ftell(of.f), 0) << "detection leaves the position where it was";
        of.f->orvelfile_compress_statep = st;
        of.f->orvelfile_compress_flag = 1;
        const std::string got = read_lz4_all(of.f, st, chunk, nullptr);
        EXPECT_TRUE(got == expect) << c.name << ", " << source_name(src) << ", chunk " << chunk << ": "
                                   << got.substr(0, 40);
      }
    }
  }
}

TEST(Lz4Files, DetectionTellsPlainFilesApart) {
  TempDir dir;
  const std::string packed = lz4_compress(dir, "BODY\n");
  const struct {
    const char *name;
    std::string bytes;
    int compressed;
    int64_t start;
  } cases[] = {
      {"frame at start", packed, 1, 0},
      {"frame behind a $ line", "$HDR\n" + packed, 1, 5},
      {"$ line then plain text", "$HDR\nCMO_NAME X\n", 0, 0},
      {"plain line then frame", "HDR\n" + packed, 0, 0},
      {"$ line longer than the line buffer", "$" + std::string(20000, 'x') + "\n" + packed, 0, 0},
      {"magic only", std::string("\x04\x22\x4d\x18", 4), 1, 0},
      {"three bytes of magic", std::string("\x04\x22\x4d", 3), 0, 0},
      {"empty", "", 0, 0},
      {"single $", "$", 0, 0},
  };
  for (const auto &c : cases) {
    for (Source src : all_sources) {
      OpenFile of(dir, c.bytes, src, 7);
      orvelfile__fseek(of.f, 2, SEEK_SET);
      const int64_t before = orvelfile__ftell(of.f);
      int64_t start = -1;
      EXPECT_EQ(lz4_is_compressed_file(of.f, &start), c.compressed) << c.name << ", " << source_name(src);
      if (c.compressed) {
        EXPECT_EQ(start, c.start) << c.name;
      }
      EXPECT_EQ(orvelfile__ftell(of.f), before) << c.name;
      // Without a place for the start only a frame at the very start counts.
      EXPECT_EQ(lz4_is_compressed_file(of.f, nullptr), c.compressed && c.start == 0) << c.name;
      orvelfile__fseek(of.f, 0, SEEK_SET);
      COMPRESSION_READ_STATE *st = nullptr;
      EXPECT_EQ(orvelsys_lz4_init(of.f, &st, nullptr, nullptr), c.compressed) << c.name;
      EXPECT_EQ(st != nullptr, c.compressed == 1);
      orvelsys_lz4_free(&st, nullptr, nullptr);
      EXPECT_EQ(st, nullptr);
    }
  }
}

TEST(Lz4Files, ConcatenatedFramesAreAllRead) {
  TempDir dir;
  const std::string a = deal_text(70000, 21).substr(0, 65536);  // ends on a full output block
  const std::string b = deal_text(5000, 22);
  // An empty frame is decoded by a step that yields no bytes while the file
  // already reports its end; what follows it is still waiting to be read.
  const struct {
    const char *name;
    std::vector<std::string> parts;
  } cases[] = {
      {"two frames", {a, b}},
      {"empty frame between", {b, "", a}},
      {"empty frames around", {"", a, ""}},
      {"empty frame first", {"", b}},
  };
  for (const auto &c : cases) {
    std::string packed, expect;
    for (const std::string &part : c.parts) {
      packed += lz4_compress(dir, part);
      expect += part;
    }
    for (Source src : all_sources) {
      OpenFile of(dir, packed, src, 1 << 20);
      COMPRESSION_READ_STATE *st = nullptr;
      ASSERT_EQ(orvelsys_lz4_init(of.f, &st, nullptr, nullptr), 1);
      of.f->orvelfile_compress_statep = st;
      of.f->orvelfile_compress_flag = 1;
      Ctx ctx;
      const std::string got = read_lz4_all(of.f, st, 65536, &ctx.sys);
      EXPECT_EQ(got.size(), expect.size()) << c.name << ", " << source_name(src);
      EXPECT_TRUE(got == expect) << c.name << ", " << source_name(src);
      EXPECT_TRUE(ctx.errors.msgs.empty()) << c.name;
    }
  }
}

// A damaged frame: every case must end the content with the decompression
// message, never a crash or a hang, whether or not the error routine returns.
struct Damage {
  const char *name;
  std::string (*apply)(const std::string &);
};

std::string cut_to(const std::string &s, size_t n) {
  return s.substr(0, std::min(n, s.size()));
}

const Damage damages[] = {
    {"cut inside the header", [](const std::string &s) { return cut_to(s, 6); }},
    {"cut after the header", [](const std::string &s) { return cut_to(s, 7); }},
    {"cut inside the first block", [](const std::string &s) { return cut_to(s, 2000); }},
    {"cut in the middle", [](const std::string &s) { return cut_to(s, s.size() / 2); }},
    {"cut before the end mark", [](const std::string &s) { return cut_to(s, s.size() - 8); }},
    {"cut inside the checksum", [](const std::string &s) { return cut_to(s, s.size() - 2); }},
    {"header byte flipped",
     [](const std::string &s) {
       std::string d = s;
       d[4] ^= 0x40;  // the frame flags
       return d;
     }},
    {"header checksum wrong",
     [](const std::string &s) {
       std::string d = s;
       d[6] ^= 0x01;
       return d;
     }},
    {"block size corrupted",
     [](const std::string &s) {
       std::string d = s;
       d[10] ^= 0x7f;
       return d;
     }},
    {"data byte flipped",
     [](const std::string &s) {
       std::string d = s;
       d[s.size() / 3] ^= 0x20;
       return d;
     }},
    {"content checksum wrong",
     [](const std::string &s) {
       std::string d = s;
       d[s.size() - 1] ^= 0xff;
       return d;
     }},
    {"garbage behind the frame", [](const std::string &s) { return s + "NOT A FRAME"; }},
};

TEST(Lz4Files, DamagedFramesReportTheDecompressorError) {
  TempDir dir;
  const std::string content = deal_text(300000, 31);
  const std::string packed = lz4_compress(dir, content, "-B4 -BX");
  for (const Damage &d : damages) {
    const std::string bytes = d.apply(packed);
    for (Source src : all_sources) {
      OpenFile of(dir, bytes, src, 4000);
      Ctx ctx;
      COMPRESSION_READ_STATE *st = nullptr;
      ASSERT_EQ(orvelsys_lz4_init(of.f, &st, &ctx.sys, nullptr), 1) << d.name;
      of.f->orvelfile_compress_statep = st;
      of.f->orvelfile_compress_flag = 1;
      const std::string got = read_lz4_all(of.f, st, 65536, &ctx.sys);
      ASSERT_EQ(ctx.errors.msgs.size(), 1u) << d.name << ", " << source_name(src);
      const std::string &msg = ctx.errors.msgs[0];
      EXPECT_EQ(msg.rfind("Error decompressing LZ4 file - ERROR_", 0), 0u) << d.name << ": " << msg;
      EXPECT_LE(got.size(), content.size() + 0) << d.name;
      EXPECT_EQ(got, content.substr(0, got.size())) << d.name << ": what came before the damage is intact"
                                                    << " or the damage hit the data";
      EXPECT_EQ(orvelsys_lz4_fread(std::vector<char>(100).data(), 1, 100, of.f, st, &ctx.sys, nullptr), 0);
      EXPECT_EQ(ctx.errors.msgs.size(), 1u) << d.name << ": reported once";
    }
  }
}

TEST(Lz4Files, DamageJumpsToTheOwnersTrap) {
  TempDir dir;
  const std::string packed = lz4_compress(dir, deal_text(100000, 41));
  struct Owner {
    ORVEL_JMPBUF trap;
    std::string msg;
  } owner{};
  ORVELSYS sys{[](void *userp, const char *msg) {
                 auto *o = static_cast<Owner *>(userp);
                 o->msg = msg;
                 orvel_longjmp(&o->trap, 2);
               },
               &owner, nullptr};
  for (const Damage &d : damages) {
    OpenFile of(dir, d.apply(packed), Source::Stream);
    COMPRESSION_READ_STATE *st = nullptr;
    ASSERT_EQ(orvelsys_lz4_init(of.f, &st, &sys, nullptr), 1);
    of.f->orvelfile_compress_statep = st;
    of.f->orvelfile_compress_flag = 1;
    owner.msg.clear();
    std::string got;
    const int code = orvel_trap(&owner.trap, [&] { got = read_lz4_all(of.f, st, 4096, &sys); });
    EXPECT_EQ(code, 2) << d.name;
    EXPECT_EQ(owner.msg.rfind("Error decompressing LZ4 file - ", 0), 0u) << d.name;
  }
}

int host_gives_nothing(ORVELFILE *f, uint64_t pos, uint64_t) {
  f->orvelfile_membuff_startpos = pos;
  f->orvelfile_membuff_size = 0;
  return 0;
}

TEST(Lz4Files, ASourceThatStopsGivingEndsTheRead) {
  TempDir dir;
  const std::string content = deal_text(200000, 51);
  const std::string packed = lz4_compress(dir, content, "-B4");
  for (uint64_t window : {4, 100, 70000}) {
    Host h;
    h.content = packed;
    ORVELFILE *f = new_memory_file(&h, window);
    f->orvelfile_altread_fcn = host_gives_nothing;  // the host fails after the first window
    Ctx ctx;
    COMPRESSION_READ_STATE *st = nullptr;
    ASSERT_EQ(orvelsys_lz4_init(f, &st, &ctx.sys, nullptr), 1);
    f->orvelfile_compress_statep = st;
    f->orvelfile_compress_flag = 1;
    const std::string got = read_lz4_all(f, st, 65536, &ctx.sys);
    EXPECT_LT(got.size(), content.size()) << window;
    EXPECT_EQ(got, content.substr(0, got.size())) << window;
    ASSERT_EQ(ctx.errors.msgs.size(), 1u) << window << ": the frame was cut short";
    EXPECT_EQ(ctx.errors.msgs[0].rfind("Error decompressing LZ4 file - ", 0), 0u);
    orvelfile__free(&f, nullptr, nullptr);
  }
}

TEST(Lz4Files, FallbackRoutineHearsTheErrorToo) {
  TempDir dir;
  const std::string packed = lz4_compress(dir, "SHORT\n");
  static std::vector<std::string> heard;
  heard.clear();
  OpenFile of(dir, cut_to(packed, packed.size() - 3), Source::WholeMemory);
  COMPRESSION_READ_STATE *st = nullptr;
  ASSERT_EQ(orvelsys_lz4_init(of.f, &st, nullptr, nullptr), 1);
  of.f->orvelfile_compress_statep = st;
  of.f->orvelfile_compress_flag = 1;
  char buf[64];
  orvelsys_lz4_fread(buf, 1, sizeof buf, of.f, st, nullptr, [](const char *m) { heard.emplace_back(m); });
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].rfind("Error decompressing LZ4 file - ", 0), 0u);
}

TEST(Lz4Files, NoStateDeliversNothing) {
  Host h;
  h.content = "abc";
  ORVELFILE *f = new_memory_file(&h, 0);
  char buf[8];
  EXPECT_EQ(orvelsys_lz4_fread(buf, 1, sizeof buf, f, nullptr, nullptr, nullptr), 0);
  orvelfile__free(&f, nullptr, nullptr);
}

}  // namespace

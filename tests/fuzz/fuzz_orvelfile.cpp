// File objects read deal files and data files that come from outside, plain or
// as LZ4 frames (possibly behind a plain first line), from a stream or from a
// memory window that the host refills. The input is read through every kind
// of source and several chunk sizes; besides crashes, the target checks that
// a plain read gives back exactly the file's bytes and that the uncompressed
// content and the error outcome do not depend on the source or the chunking.
//
// Input: byte 0 switches (0x01 errors jump instead of returning, 0x02 also try
// a host that refills the window stingily), byte 1 the window size of the
// refilling host, byte 2 the chunk size; the rest is the file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_reach.h"
#include "sys/portable.h"

namespace {

// Enough for a few 64K blocks; a frame may expand up to 255-fold.
constexpr size_t kMaxDelivered = 1 << 17;

enum Source { STREAM, WHOLE_WINDOW, REFILLED_WINDOW, STINGY_WINDOW };

struct Host {
  const std::string *content = nullptr;
  size_t window = 0;
  int refills = 0;
  bool stingy = false;
};

struct Errors {
  int count = 0;
  bool jump = false;
  ORVEL_JMPBUF *trap = nullptr;
};

void on_error(void *userp, const char *msg) {
  auto *e = static_cast<Errors *>(userp);
  if (!msg || !*msg)
    abort();
  e->count++;
  if (e->jump && e->trap)
    orvel_longjmp(e->trap, 1);
}

// The host's read-more callback: a new window at the asked position.
int refill(ORVELFILE *f, uint64_t pos, uint64_t wanted) {
  auto *host = static_cast<Host *>(f->orvelfile_cmop);
  host->refills++;
  const std::string &c = *host->content;
  if (pos > c.size())
    abort();  // the reader never asks beyond the end it was told
  uint64_t n = std::min<uint64_t>(wanted, c.size() - pos);
  if (host->stingy)
    n = std::min<uint64_t>(n, host->window % 7);
  if (n > f->orvelfile_membuff_allocsize) {
    f->orvelfile_membuff = static_cast<char *>(
        orvelsys_realloc(f->orvelfile_membuff, (int64_t)f->orvelfile_membuff_allocsize, (int64_t)n, nullptr, nullptr));
    f->orvelfile_membuff_allocsize = n;
  }
  if (n)
    memcpy(f->orvelfile_membuff, c.data() + pos, n);
  f->orvelfile_membuff_startpos = pos;
  f->orvelfile_membuff_size = n;
  return 0;
}

ORVELFILE *open_file(Source src, const std::string &content, Host *host) {
  auto *f = static_cast<ORVELFILE *>(orvelsys_sizemalloc_exact(sizeof(ORVELFILE), nullptr, nullptr));
  f->orvelfile_fn = orvelsys_cpymalloc("fuzz.cdu", nullptr, nullptr);
  if (src == STREAM) {
    // fmemopen refuses an empty buffer; the windows cover the empty file.
    if (!content.empty())
      f->orvelfile_fp = fmemopen(const_cast<char *>(content.data()), content.size(), "r");
    if (!f->orvelfile_fp) {
      orvelfile__free(&f, nullptr, nullptr);
      return nullptr;
    }
    return f;
  }
  const size_t first = src == WHOLE_WINDOW ? content.size() : std::min(content.size(), host->window);
  const size_t alloc = std::max<size_t>(first, 1);
  f->orvelfile_membuff = static_cast<char *>(orvelsys_sizemalloc_raw((int64_t)alloc, nullptr, nullptr));
  memcpy(f->orvelfile_membuff, content.data(), first);
  f->orvelfile_membuff_allocsize = alloc;
  f->orvelfile_membuff_size = first;
  f->orvelfile_membuff_lastpos = content.size();
  if (src != WHOLE_WINDOW) {
    host->stingy = src == STINGY_WINDOW;
    f->orvelfile_altread_fcn = refill;
  }
  f->orvelfile_cmop = host;
  return f;
}

// Plain reading: lines and blocks in turn, then seeks; the bytes must be the file's.
void read_plain(Source src, const std::string &content, size_t chunk, Host *host) {
  ORVELFILE *f = open_file(src, content, host);
  if (!f)
    return;
  fuzzreach::reached();
  const bool exact = src != STINGY_WINDOW;
  std::string got;
  std::vector<char> buff(chunk + 2);
  for (int i = 0; got.size() <= content.size(); i++) {
    const int64_t before = orvelfile__ftell(f);
    size_t n;
    if (i % 2 == 0) {
      char *line = orvelfile__fgets(buff.data(), (int)chunk + 1, f);
      n = (size_t)(orvelfile__ftell(f) - before);
      if (!line) {
        if (n != 0)
          abort();
        break;
      }
      if (n > chunk || line[n] != 0 || (n > 0 && memchr(line, '\n', n - 1)))
        abort();  // a line is cut after its newline and never overruns the buffer
    } else {
      n = orvelfile__fread(buff.data(), 1, chunk, f);
      if (n > chunk || (int64_t)n != orvelfile__ftell(f) - before)
        abort();
      if (n == 0)
        break;
    }
    got.append(buff.data(), n);
  }
  if (exact && got != content)
    abort();
  if (!exact && content.compare(0, got.size(), got) != 0)
    abort();
  if (src != STREAM) {
    orvelfile__fseek(f, 0, SEEK_END);
    if (!orvelfile__feof(f) || orvelfile__ftell(f) != (int64_t)content.size())
      abort();
    orvelfile__fseek(f, (int64_t)content.size() + 5, SEEK_SET);
    if (orvelfile__ftell(f) != (int64_t)content.size())
      abort();
    orvelfile__fseek(f, -3, SEEK_CUR);
  }
  const int64_t at = (int64_t)(content.size() / 2);
  orvelfile__fseek(f, at, SEEK_SET);
  const size_t n = orvelfile__fread(buff.data(), 1, chunk, f);
  if (exact && content.compare((size_t)at, n, buff.data(), n) != 0)
    abort();
  orvelfile__free(&f, nullptr, nullptr);
  if (f)
    abort();
}

struct Lz4Outcome {
  int compressed = -1;
  std::string out;
  bool error = false;
  bool cut = false;  // stopped at the delivery limit
};

Lz4Outcome read_lz4(Source src, const std::string &content, size_t chunk, bool jump, Host *host) {
  Lz4Outcome r;
  ORVELFILE *f = open_file(src, content, host);
  if (!f) {
    r.compressed = -2;
    return r;
  }
  Errors errors;
  errors.jump = jump;
  ORVEL_JMPBUF trap;
  errors.trap = &trap;
  ORVELSYS ctx{on_error, &errors, nullptr};
  int64_t start = -1;
  const int detected = lz4_is_compressed_file(f, &start);
  if (orvelfile__ftell(f) != 0 || start < 0 || (int64_t)start > (int64_t)content.size())
    abort();  // detection puts the position back and finds the frame inside the file
  COMPRESSION_READ_STATE *state = nullptr;
  r.compressed = orvelsys_lz4_init(f, &state, &ctx, nullptr);
  // A stingy host's windows depend on where earlier reads left them, so a
  // second detection may see less of a first line; the others must agree.
  if ((src != STINGY_WINDOW && r.compressed != detected) || (r.compressed && !state))
    abort();
  if (state) {
    f->orvelfile_compress_flag = 1;
    f->orvelfile_compress_statep = state;
    std::vector<char> buff(chunk);
    bool more = true;
    while (more && r.out.size() < kMaxDelivered) {
      int got = 0;
      const int jumped =
          orvel_trap(&trap, [&] { got = orvelsys_lz4_fread(buff.data(), 1, chunk, f, state, &ctx, nullptr); });
      if (jumped)
        break;
      if (got < 0 || (size_t)got > chunk)
        abort();
      r.out.append(buff.data(), (size_t)got);
      more = got > 0;
    }
    if (r.out.size() >= kMaxDelivered) {
      r.out.resize(kMaxDelivered);
      r.cut = true;
    }
  }
  r.error = errors.count > 0;
  orvelfile__free(&f, nullptr, nullptr);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3)
    return fuzzreach::unfit();
  const unsigned flags = data[0];
  const std::string content(reinterpret_cast<const char *>(data + 3), size - 3);
  const size_t chunk = (size_t)data[2] * 7 + 1;
  const size_t big_chunk = 65536 + (size_t)data[2];

  Host host;
  host.content = &content;
  host.window = data[1];

  for (Source src : {STREAM, WHOLE_WINDOW, REFILLED_WINDOW})
    read_plain(src, content, chunk, &host);
  if (flags & 0x02)
    read_plain(STINGY_WINDOW, content, chunk, &host);

  const bool jump = flags & 0x01;
  const Lz4Outcome ref = read_lz4(WHOLE_WINDOW, content, big_chunk, jump, &host);
  // FUZZ_VERBOSE=1 tells each run's outcome, for triage.
  static const bool verbose = getenv("FUZZ_VERBOSE") != nullptr;
  if (verbose)
    fprintf(stderr, "reference: compressed %d, %zu bytes, error %d, cut %d\n", ref.compressed, ref.out.size(),
            ref.error, ref.cut);
  for (Source src : {STREAM, WHOLE_WINDOW, REFILLED_WINDOW}) {
    const Lz4Outcome r = read_lz4(src, content, chunk, jump, &host);
    if (verbose)
      fprintf(stderr, "source %d chunk %zu: compressed %d, %zu bytes, error %d, cut %d\n", (int)src, chunk,
              r.compressed, r.out.size(), r.error, r.cut);
    if (r.compressed == -2)
      continue;
    if (r.compressed != ref.compressed)
      abort();
    // Where both ran to the end, content and outcome agree; a run cut at the
    // limit agrees on the prefix. A read that jumps out loses what it had
    // gathered in that call, so with jumps only the prefix must agree.
    const size_t common = std::min(r.out.size(), ref.out.size());
    if (r.out.compare(0, common, ref.out, 0, common) != 0)
      abort();
    if (!r.cut && !ref.cut && (r.error != ref.error || (!jump && r.out.size() != ref.out.size())))
      abort();
  }
  if (flags & 0x02)
    (void)read_lz4(STINGY_WINDOW, content, chunk, jump, &host);
  return 0;
}

// CRC-32 (the BZIP2 variant), the control record of data files and the file
// signature. The signature is a checksum: it tells a damaged or altered file
// from the one the data provider sent, but proves nothing about who wrote it.
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "sys/commutil.h"

static constexpr unsigned long CRC32_POLY = 0x04C11DB7UL;
static constexpr unsigned long CRC32_START = 0xFFFFFFFFUL;
static constexpr unsigned long CRC32_MASK = 0xFFFFFFFFUL;

// A piece of a file as the line reader gives it: at most 9999 bytes.
static constexpr long CTRLNO_PIECE = 9999;
static constexpr int CTRLNO_LINEBUF = 10000;
static constexpr int CTRLNO_SEARCH_LINES = 5;
static constexpr unsigned long SIGNATURE_FOR_ZERO = 12345678UL;

unsigned long init_crc32(unsigned long *table) {
  for (unsigned long i = 0; i < 256; i++) {
    unsigned long r = i << 24;
    for (int k = 0; k < 8; k++)
      r = (r & 0x80000000UL) ? ((r << 1) ^ CRC32_POLY) & CRC32_MASK : (r << 1) & CRC32_MASK;
    table[i] = r;
  }
  return CRC32_START;
}

#define CRC32_STEP(r, b, table) r = (((r) << 8) & CRC32_MASK) ^ (table)[(((r) >> 24) ^ (b)) & 0xFF]

unsigned long add_crc32(const void *buf, long len, unsigned long crc, const unsigned long *table) {
  const unsigned char *p = (const unsigned char *)buf;
  unsigned long r = crc & CRC32_MASK;
  while (len > 255) {
    for (int i = 0; i < 256; i += 8) {
      CRC32_STEP(r, p[i], table);
      CRC32_STEP(r, p[i + 1], table);
      CRC32_STEP(r, p[i + 2], table);
      CRC32_STEP(r, p[i + 3], table);
      CRC32_STEP(r, p[i + 4], table);
      CRC32_STEP(r, p[i + 5], table);
      CRC32_STEP(r, p[i + 6], table);
      CRC32_STEP(r, p[i + 7], table);
    }
    p += 256;
    len -= 256;
  }
  while (len > 9) {
    CRC32_STEP(r, p[0], table);
    CRC32_STEP(r, p[1], table);
    CRC32_STEP(r, p[2], table);
    CRC32_STEP(r, p[3], table);
    CRC32_STEP(r, p[4], table);
    CRC32_STEP(r, p[5], table);
    CRC32_STEP(r, p[6], table);
    CRC32_STEP(r, p[7], table);
    CRC32_STEP(r, p[8], table);
    CRC32_STEP(r, p[9], table);
    p += 10;
    len -= 10;
  }
  while (len > 0) {
    CRC32_STEP(r, *p++, table);
    len--;
  }
  return r;
}

namespace {
// The shared table and, derived from it, the tables that let the common path
// take 16 bytes per round; the results are those of the byte loop.
struct CRC32_TABLES {
  unsigned long base[256];
  uint32_t slice[16][256];
  unsigned long start;
};
}  // namespace

static const CRC32_TABLES &crc32_tables() {
  // A function-local static is built exactly once even when threads race to it.
  static const CRC32_TABLES tables = [] {
    CRC32_TABLES t;
    t.start = init_crc32(t.base);
    for (int i = 0; i < 256; i++)
      t.slice[0][i] = (uint32_t)t.base[i];
    for (int k = 1; k < 16; k++)
      for (int i = 0; i < 256; i++) {
        const uint32_t prev = t.slice[k - 1][i];
        t.slice[k][i] = (prev << 8) ^ t.slice[0][prev >> 24];
      }
    return t;
  }();
  return tables;
}

static inline uint32_t load_be32(const unsigned char *p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

// Runs len bytes through the register with the shared tables.
static uint32_t crc32_update(uint32_t r, const unsigned char *p, long len) {
  const CRC32_TABLES &t = crc32_tables();
  const uint32_t(*s)[256] = t.slice;
  while (len >= 16) {
    const uint32_t w = r ^ load_be32(p);
    r = s[15][w >> 24] ^ s[14][(w >> 16) & 0xFF] ^ s[13][(w >> 8) & 0xFF] ^ s[12][w & 0xFF] ^ s[11][p[4]] ^
        s[10][p[5]] ^ s[9][p[6]] ^ s[8][p[7]] ^ s[7][p[8]] ^ s[6][p[9]] ^ s[5][p[10]] ^ s[4][p[11]] ^ s[3][p[12]] ^
        s[2][p[13]] ^ s[1][p[14]] ^ s[0][p[15]];
    p += 16;
    len -= 16;
  }
  while (len-- > 0)
    r = (r << 8) ^ s[0][(r >> 24) ^ *p++];
  return r;
}

unsigned long gen_crc32(const void *buf, long len) {
  const uint32_t start = (uint32_t)crc32_tables().start;
  if (len <= 0)
    return 0;
  return (unsigned long)(crc32_update(start, (const unsigned char *)buf, len) ^ 0xFFFFFFFFU);
}

unsigned long cryp_getcrc(const void *buf, long len) {
  return gen_crc32(buf, len);
}

/* ---- whole-file CRC ---- */

unsigned long cryp_getcrc_file(const char *fn) {
  FILE *fp = locase_fopen(fn, "rb");
  if (!fp)
    return 0;
  unsigned long table[256];
  unsigned long r = init_crc32(table);
  unsigned char block[1024];
  size_t got;
  while ((got = fread(block, 1, sizeof block, fp)) > 0)
    r = add_crc32(block, (long)got, r, table);
  fclose(fp);
  return (r ^ CRC32_MASK) & CRC32_MASK;
}

/* ---- control record ---- */

int format_orvel_file_ctrlno_record(char *buff, const CTRLNO_INFO *ctrlno_info) {
  // The control number is unsigned; printing it signed would turn a large one
  // into text that no longer reads back as a control record.
  int n = snprintf(buff, ORVEL_CTRLNO_RECORD_MAXLEN, "! FileCtrlno: %lu Seqno: %d Created:%s %ld Last Modified: %ld",
                   ctrlno_info->ctrlno_ctrlno, ctrlno_info->ctrlno_seqno,
                   ctrlno_info->ctrlno_approx_create_date ? " before" : "", ctrlno_info->ctrlno_create_date,
                   ctrlno_info->ctrlno_modify_date);
  if (ctrlno_info->ctrlno_signature != 0 && n > 0 && n < ORVEL_CTRLNO_RECORD_MAXLEN)
    n += snprintf(buff + n, (size_t)(ORVEL_CTRLNO_RECORD_MAXLEN - n), " SIGNATURE: %10lu",
                  ctrlno_info->ctrlno_signature);
  return n;
}

static bool is_blank_or_control(unsigned char c) {
  return c != 0 && (isspace(c) || iscntrl(c));
}

static const char *skip_blanks(const char *p) {
  while (is_blank_or_control((unsigned char)*p))
    p++;
  return p;
}

// Leading decimal digits as an unsigned number; saturates instead of wrapping.
static unsigned long read_unsigned(const char *p) {
  unsigned long v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    const unsigned long d = (unsigned long)(*p - '0');
    if (v > (ULONG_MAX - d) / 10)
      return ULONG_MAX;
    v = v * 10 + d;
  }
  return v;
}

unsigned long parse_orvel_file_ctrlno_record(char *buff, CTRLNO_INFO *addl_ctrlno_info) {
  if (addl_ctrlno_info)
    memset(addl_ctrlno_info, 0, sizeof *addl_ctrlno_info);
  for (char *q = buff; *q; q++)
    *q = (char)toupper((unsigned char)*q);

  const char *p = buff;
  if (*p == '!')
    p++;
  p = skip_blanks(p);
  const size_t rest = strlen(p);
  if (rest >= 11 && strncmp(p, "FILECTRLNO:", 11) == 0)
    p += 11;
  else if (rest >= 7 && strncmp(p, "CTRLNO:", 7) == 0)
    p += 7;
  else
    return 0;

  p = skip_blanks(p);
  const unsigned long ctrlno = read_unsigned(p);
  if (ctrlno == 0 || !addl_ctrlno_info)
    return ctrlno;

  CTRLNO_INFO *info = addl_ctrlno_info;
  info->ctrlno_ctrlno = ctrlno;
  info->ctrlno_seqno = (int)ctrlno;
  // Each keyword is looked for only behind the one found before it.
  if (const char *k = strstr(p, "SEQNO:")) {
    p = skip_blanks(k + 6);
    info->ctrlno_seqno = (int)strtol(p, nullptr, 10);
  }
  const char *k = strstr(p, "CREATED:");
  if (!k)
    return ctrlno;
  p = skip_blanks(k + 8);
  if (strncmp(p, "BEFORE", 6) == 0) {
    info->ctrlno_approx_create_date = 1;
    p = skip_blanks(p + 6);
  }
  info->ctrlno_create_date = strtol(p, nullptr, 10);
  if (!(k = strstr(p, "MODIFIED:")))
    return ctrlno;
  p = skip_blanks(k + 9);
  info->ctrlno_modify_date = strtol(p, nullptr, 10);
  if (!(k = strstr(p, "SIGNATURE:")))
    return ctrlno;
  p = skip_blanks(k + 10);
  info->ctrlno_signature = read_unsigned(p);
  return ctrlno;
}

// Cuts trailing white space and control characters (the line end among them).
static void cut_line_end(char *line) {
  size_t n = strlen(line);
  while (n > 0 && (isspace((unsigned char)line[n - 1]) || iscntrl((unsigned char)line[n - 1])))
    line[--n] = 0;
}

unsigned long orvel_file_ctrlno2(const char *fn, CTRLNO_INFO *addl_ctrlno_info, FILE *in_fp) {
  FILE *fp = in_fp ? in_fp : locase_fopen(fn, "rb");
  if (!fp)
    return ULONG_MAX;
  char line[CTRLNO_LINEBUF];
  unsigned long ctrlno = 0;
  for (int recno = 1; recno <= CTRLNO_SEARCH_LINES && fgets(line, sizeof line, fp); recno++) {
    cut_line_end(line);
    ctrlno = parse_orvel_file_ctrlno_record(line, addl_ctrlno_info);
    if (ctrlno != 0) {
      if (addl_ctrlno_info)
        addl_ctrlno_info->ctrlno_recno = recno;
      break;
    }
  }
  if (!in_fp)
    fclose(fp);
  return ctrlno;
}

/* ---- file signature ----

   The signature is the XOR of the CRC-32 of every piece. As the CRC is affine
   in the message, the XOR of the pieces' CRCs equals the CRC register (from 0)
   of all pieces XORed together aligned at their ends, plus for each piece a
   term that depends on its length alone (the CRC of that many zero bytes).
   So the file is folded into one piece-sized buffer at memory speed, and the
   table loop runs over that buffer only once. */

// The pieces are folded ending together at the end of the fold buffer, whose
// size is a multiple of 16, so every piece XORs into the same aligned blocks
// and no load waits on a store of another alignment.
static constexpr long FOLD_BYTES = (CTRLNO_PIECE + 15) / 16 * 16;
// Bytes kept readable in front of the read buffer, for the masked load of a
// piece's first partial block.
static constexpr long READ_PAD = 16;

namespace {
struct SIGNATURE_FOLD {
  alignas(16) unsigned char acc[FOLD_BYTES];
  uint64_t odd_lengths[(CTRLNO_PIECE + 1 + 63) / 64];
  long longest;  // bytes of acc, counted from its end, that a piece reached
};
}  // namespace

// From tail_mask + k, 16 bytes of which the first 16 - k are 0 and the last k all ones.
static const unsigned char tail_mask[32] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                            0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// p has READ_PAD readable bytes before it.
static inline void fold_piece(SIGNATURE_FOLD *fold, const unsigned char *p, long n) {
  fold->odd_lengths[n >> 6] ^= 1ULL << (n & 63);
  fold->longest = std::max(fold->longest, n);
  unsigned char *d = fold->acc + FOLD_BYTES;
  const unsigned char *e = p + n;
#ifdef __SSE2__
  for (; n >= 16; n -= 16) {
    e -= 16;
    d -= 16;
    const __m128i v = _mm_loadu_si128((const __m128i *)e);
    _mm_store_si128((__m128i *)d, _mm_xor_si128(_mm_load_si128((const __m128i *)d), v));
  }
  if (n > 0) {
    // The block ending at the piece's first byte, cut to the piece's bytes.
    const __m128i mask = _mm_loadu_si128((const __m128i *)(tail_mask + n));
    const __m128i v = _mm_and_si128(_mm_loadu_si128((const __m128i *)(e - 16)), mask);
    d -= 16;
    _mm_store_si128((__m128i *)d, _mm_xor_si128(_mm_load_si128((const __m128i *)d), v));
  }
#else
  for (; n >= 8; n -= 8) {
    e -= 8;
    d -= 8;
    uint64_t a, v;
    memcpy(&v, e, 8);
    memcpy(&a, d, 8);
    a ^= v;
    memcpy(d, &a, 8);
  }
  for (; n > 0; n--)
    *--d ^= *--e;
#endif
}

// zero_crc[n]: the CRC of n zero bytes, the length term of a piece of n bytes.
static const uint32_t *zero_crc_table() {
  static const std::array<uint32_t, CTRLNO_PIECE + 1> table = [] {
    const CRC32_TABLES &t = crc32_tables();
    const uint32_t start = (uint32_t)t.start;
    std::array<uint32_t, CTRLNO_PIECE + 1> z{};
    // r runs through the register after n zero bytes from the start value.
    uint32_t r = start;
    for (long n = 0; n <= CTRLNO_PIECE; n++) {
      z[(size_t)n] = r ^ start;
      r = (r << 8) ^ t.slice[0][r >> 24];
    }
    return z;
  }();
  return table.data();
}

static unsigned long fold_result(const SIGNATURE_FOLD *fold) {
  // The register from 0 stays 0 over the zero bytes in front of the longest piece.
  const long used = (fold->longest + 15) / 16 * 16;
  uint32_t sig = crc32_update(0, fold->acc + FOLD_BYTES - used, used);
  const uint32_t *zero_crc = zero_crc_table();
  for (size_t w = 0; w < sizeof fold->odd_lengths / sizeof *fold->odd_lengths; w++)
    for (uint64_t m = fold->odd_lengths[w]; m; m &= m - 1)
      sig ^= zero_crc[w * 64 + (size_t)__builtin_ctzll(m)];
  return sig;
}

// Bit i set when p[i] is a newline, for the 64 bytes at p.
static inline uint64_t newline_mask64(const unsigned char *p) {
#ifdef __SSE2__
  const __m128i nl = _mm_set1_epi8('\n');
  const auto part = [&](int k) {
    const __m128i v = _mm_loadu_si128((const __m128i *)(p + 16 * k));
    return (uint64_t)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, nl)) << (16 * k);
  };
  return part(0) | part(1) | part(2) | part(3);
#else
  uint64_t m = 0;
  for (int i = 0; i < 64; i++)
    m |= (uint64_t)(p[i] == '\n') << i;
  return m;
#endif
}

namespace {
// Cuts the bytes of a stream into the pieces the line reader would give
// (at most CTRLNO_PIECE bytes, ending after a newline) and folds them.
struct PIECE_SCAN {
  SIGNATURE_FOLD *fold;
  const unsigned char *buf;
  long have;
  long next_nul;  // first NUL at or after the current piece, or have
  long recno;
  int skip_recno;
  // While set, the control record is looked for among the first pieces, as
  // orvel_file_ctrlno2 reads them, and left out of the signature once found.
  CTRLNO_INFO *search;

  void find_nul(long from) {
    const void *z = memchr(buf + from, 0, (size_t)(have - from));
    next_nul = z ? (const unsigned char *)z - buf : have;
  }
  void piece(long start, long len) {
    long n = len;
    if (next_nul < start + len) {  // a piece counts up to its first NUL
      n = next_nul - start;
      find_nul(start + len);
    }
    ++recno;
    if (search && is_ctrlno_piece(buf + start, n))
      return;
    if (recno != skip_recno)
      fold_piece(fold, buf + start, n);
  }
  bool is_ctrlno_piece(const unsigned char *p, long n) {
    if (recno > CTRLNO_SEARCH_LINES) {
      search = nullptr;
      return false;
    }
    char line[CTRLNO_LINEBUF];
    memcpy(line, p, (size_t)n);
    line[n] = 0;
    cut_line_end(line);
    if (parse_orvel_file_ctrlno_record(line, search) == 0)
      return false;
    search->ctrlno_recno = (int)recno;
    search = nullptr;
    return true;
  }
  // Bytes start..end-1 with no newline but possibly at end-1.
  void line(long start, long end) {
    for (; end - start > CTRLNO_PIECE; start += CTRLNO_PIECE)
      piece(start, CTRLNO_PIECE);
    piece(start, end - start);
  }
};

// A validation while its stream is scanned: the control record is taken from
// the first pieces, and the scan stops as soon as the stored value alone
// decides the result.
struct SIGNATURE_CHECK {
  CTRLNO_INFO info;
  unsigned long required;
  bool decided;
  int result;  // -1 while the content decides
};
}  // namespace

// The result that the stored signature alone gives, or -1 when the content
// decides; a stored signature stands in for a required one that is 0.
static int verdict_of_stored(unsigned long stored, unsigned long *required) {
  if (stored != 0) {
    if (*required == 0)
      *required = stored;
    else if (*required != stored)
      return 1;
  } else if (*required == 0) {
    return 2;
  }
  return -1;
}

static void decide_check(SIGNATURE_CHECK *check) {
  check->decided = true;
  check->result = verdict_of_stored(check->info.ctrlno_signature, &check->required);
}

// Signature of the stream's content from its current position, leaving out
// the piece numbered skip_recno, or with a check, the control record among the
// first pieces. False when the stream could not be read. A check whose result
// is known before the end stops the scan.
static bool stream_signature(FILE *fp, int skip_recno, SIGNATURE_CHECK *check, unsigned long *loc_signature) {
  // A buffer that stays in the second-level cache; the smallest that works
  // holds a piece, a batch and room to read.
  long bufsize = 1L << 18;
  // Only the pad needs zeroing: the rest is filled before it is read, and
  // clearing it would cost as much as reading a small file.
  unsigned char *block = (unsigned char *)orvelsys_sizemalloc_raw(READ_PAD + bufsize, nullptr, nullptr);
  if (!block) {
    bufsize = 4 * CTRLNO_PIECE;
    block = (unsigned char *)orvelsys_sizemalloc_raw(READ_PAD + bufsize, nullptr, nullptr);
    if (!block)
      return false;
  }
  memset(block, 0, READ_PAD);
  unsigned char *const buf = block + READ_PAD;
  auto *fold = (SIGNATURE_FOLD *)orvelsys_sizemalloc_exact(sizeof(SIGNATURE_FOLD), nullptr, nullptr);
  if (!fold) {
    orvelsys_free(block, READ_PAD + bufsize, nullptr, nullptr);
    return false;
  }

  PIECE_SCAN scan{fold, buf, 0, 0, 0, check ? 0 : skip_recno, check ? &check->info : nullptr};
  long start = 0;  // start of the piece being scanned
  long pos = 0;    // bytes before pos are scanned for newlines
  bool at_eof = false;
  for (;;) {
    if (!at_eof && scan.have - pos < 64) {
      // Move the unfinished piece to the front (it is shorter than a piece
      // plus a batch) and fill the rest of the buffer.
      memmove(buf, buf + start, (size_t)(scan.have - start));
      scan.have -= start;
      pos -= start;
      start = 0;
      while (!at_eof && scan.have < bufsize) {
        const size_t got = fread(buf + scan.have, 1, (size_t)(bufsize - scan.have), fp);
        scan.have += (long)got;
        if (got == 0)
          at_eof = true;
      }
      scan.find_nul(0);
    }
    if (scan.have - pos < 64)
      break;
    // Find the line ends of a batch of blocks first, then fold the lines;
    // one line end per block is the common case and costs no branch.
    constexpr long BATCH = 4096;
    int ends[BATCH];
    int n_ends = 0;
    const long batch_end = pos + std::min(BATCH, (scan.have - pos) & ~63L);
    for (; pos < batch_end; pos += 64) {
      uint64_t m = newline_mask64(buf + pos);
      ends[n_ends] = (int)(pos + __builtin_ctzll(m | (1ULL << 63)) + 1);
      n_ends += m != 0;
      m &= m - 1;
      for (; m; m &= m - 1)
        ends[n_ends++] = (int)(pos + __builtin_ctzll(m) + 1);
    }
    for (int i = 0; i < n_ends; i++) {
      scan.line(start, ends[i]);
      start = ends[i];
    }
    while (pos - start >= CTRLNO_PIECE) {
      scan.piece(start, CTRLNO_PIECE);
      start += CTRLNO_PIECE;
    }
    if (check && !check->decided && !scan.search) {
      decide_check(check);
      if (check->result >= 0)
        break;
    }
  }
  if (!check || check->result < 0) {
    // The last bytes, fewer than a scan block.
    for (; pos < scan.have; pos++)
      if (buf[pos] == '\n') {
        scan.line(start, pos + 1);
        start = pos + 1;
      }
    if (start < scan.have)
      scan.line(start, scan.have);
    // A stream of fewer pieces than are searched.
    if (check && !check->decided)
      decide_check(check);
  }

  const bool ok = !ferror(fp);
  unsigned long sig = fold_result(fold);
  if (sig == 0)
    sig = SIGNATURE_FOR_ZERO;
  *loc_signature = sig;
  orvelsys_free(fold, sizeof(SIGNATURE_FOLD), nullptr, nullptr);
  orvelsys_free(block, READ_PAD + bufsize, nullptr, nullptr);
  return ok;
}

// Signature of the whole stream from its start, leaving out the control record
// at ctrlno_info->ctrlno_recno; 0 when it could not be read.
static unsigned long signature_of_open_file(FILE *fp, CTRLNO_INFO *ctrlno_info) {
  unsigned long sig = 0;
  if (stream_signature(fp, ctrlno_info->ctrlno_recno, nullptr, &sig))
    ctrlno_info->ctrlno_signature = sig;
  return ctrlno_info->ctrlno_signature;
}

unsigned long orvel_create_file_signature(const char *fn, CTRLNO_INFO *ctrlno_info) {
  // 0 is never a computed signature, so it marks a file that could not be read.
  ctrlno_info->ctrlno_signature = 0;
  FILE *fp = orvelsys_chkfopen(fn, "rb", "for read", nullptr, nullptr);
  if (!fp)
    return 0;
  signature_of_open_file(fp, ctrlno_info);
  fclose(fp);
  return ctrlno_info->ctrlno_signature;
}

int orvel_validate_file_signature(const char *fn, unsigned long required_signature) {
  // One open and one pass serve the control record and the signature: a
  // checker validates thousands of files, and a second open and read of the
  // head cost as much as reading a small file.
  FILE *fp = locase_fopen(fn, "rb");
  if (!fp) {
    // Nothing stored; a required value fails, through the open's error hook.
    if (required_signature == 0)
      return 2;
    CTRLNO_INFO info;
    memset(&info, 0, sizeof info);
    orvel_create_file_signature(fn, &info);
    return 1;
  }
  // Every read is a large one straight into the scan buffer; a stream buffer
  // would only cost an allocation and a status query.
  setvbuf(fp, nullptr, _IONBF, 0);
  SIGNATURE_CHECK check;
  memset(&check, 0, sizeof check);
  check.required = required_signature;
  check.result = -1;
  unsigned long sig = 0;
  const bool ok = stream_signature(fp, 0, &check, &sig);
  fclose(fp);
  if (check.result >= 0)
    return check.result;
  // A file that cannot be read has no signature, so it cannot be valid.
  return (ok && sig == check.required) ? 0 : 1;
}

// Bit repacking of bytes into text symbols, the keyed byte scrambler and the
// string coder built on them. They obscure data files and texts of the deal
// database and the coder's check catches a wrong key or a damaged text; they
// keep no secret from anyone who has this code, and prove nothing about who
// wrote a text.
#include <cstdint>
#include <cstring>

#include "sys/commutil.h"

// Sixteen letters in an order of our own; the second table is the same
// letters in the other case, so that a text survives case changes.
const char CRYP_LSTR_table[17] = "mbqfxhkczjnwtgpv";
const char CRYP_LSTR_table2[17] = "MBQFXHKCZJNWTGPV";

static const char CRYP_PLAIN_TABLE[] = "0123456789abcdefghijklmnopqrstuv";
static constexpr int CRYP_PLAIN_NBITS = 5;

// The coder's buffers are allocated without an error context, so running out
// of memory ends the process.
static char *cryp_alloc(long n) {
  return (char *)orvelsys_sizemalloc_exact(n, nullptr, cm_dead_errdie);
}

int cryp_get_endian(void) {
  const uint16_t probe = 1;
  unsigned char first;
  memcpy(&first, &probe, 1);
  return first == 1 ? 1 : 0;
}

void cryp_byte_conv(int pbits, long psize, const unsigned char *p, int cbits, long csize, unsigned char *c) {
  if (csize > 0)
    memset(c, 0, (size_t)csize);
  if (pbits < 1 || pbits > 8 || cbits < 1 || cbits > 8)
    return;
  // Bits are taken least significant first on both sides.
  uint32_t acc = 0;
  int acc_bits = 0;
  long in = 0, out = 0;
  const uint32_t pmask = (1U << pbits) - 1, cmask = (1U << cbits) - 1;
  while (out < csize) {
    if (acc_bits < cbits && in < psize) {
      acc |= ((uint32_t)p[in++] & pmask) << acc_bits;
      acc_bits += pbits;
      continue;
    }
    if (acc_bits == 0)
      break;
    // A last, partly filled output byte takes what is left of the input.
    const int take = acc_bits < cbits ? acc_bits : cbits;
    c[out++] = (unsigned char)(acc & cmask);
    acc >>= take;
    acc_bits -= take;
  }
}

static long ceil_div(long a, long b) {
  return (a + b - 1) / b;
}

char *cryp_data2str_v2(const void *databuff, long datalen, int data_nbits, int str_nbits, const char *str_table,
                       int str_table_len) {
  if (!str_table) {
    str_table = CRYP_PLAIN_TABLE;
    str_table_len = 1 << CRYP_PLAIN_NBITS;
  }
  // A symbol must have a letter for every value it can take.
  if (datalen < 0 || str_nbits < 1 || str_nbits > 8 || data_nbits < 1 || data_nbits > 8 ||
      str_table_len < (1 << str_nbits))
    return nullptr;
  const long nsym = ceil_div(datalen * data_nbits, str_nbits);
  char *text = cryp_alloc(nsym + 1);
  cryp_byte_conv(data_nbits, datalen, (const unsigned char *)databuff, str_nbits, nsym, (unsigned char *)text);
  for (long i = 0; i < nsym; i++)
    text[i] = str_table[(unsigned char)text[i]];
  text[nsym] = 0;
  return text;
}

char *cryp_str2data_v3(const char *str_buff, long *loc_datalen, int data_nbits, int str_nbits, const char *str_table,
                       const char *str_table2, int str_table_len) {
  if (loc_datalen)
    *loc_datalen = 0;
  if (!str_buff || str_nbits < 1 || str_nbits > 8 || data_nbits < 1 || data_nbits > 8)
    return nullptr;
  // Symbol values by byte; a symbol in no table counts 0.
  unsigned char value[256] = {};
  if (!str_table) {
    for (int v = 0; v < 1 << CRYP_PLAIN_NBITS; v++)
      value[(unsigned char)CRYP_PLAIN_TABLE[v]] = (unsigned char)v;
  } else {
    const int n = str_table_len < 256 ? str_table_len : 256;
    if (str_table2)
      for (int v = n - 1; v >= 0; v--)
        value[(unsigned char)str_table2[v]] = (unsigned char)v;
    // The second table is asked only when the first gives 0 (unknown, or its first symbol).
    for (int v = n - 1; v >= 0; v--)
      if (value[(unsigned char)str_table[v]] == 0 || v != 0)
        value[(unsigned char)str_table[v]] = (unsigned char)v;
  }
  const long nsym = (long)strlen(str_buff);
  const long datalen = nsym * str_nbits / data_nbits;
  unsigned char *sym = (unsigned char *)cryp_alloc(nsym + 1);
  for (long i = 0; i < nsym; i++)
    sym[i] = value[(unsigned char)str_buff[i]];
  // One byte more than the data, so that text data comes back terminated.
  char *data = cryp_alloc(datalen + 1);
  cryp_byte_conv(str_nbits, nsym, sym, data_nbits, datalen, (unsigned char *)data);
  orvelsys_free(sym, nsym + 1, nullptr, nullptr);
  if (loc_datalen)
    *loc_datalen = datalen;
  return data;
}

char *cryp_data2str(const void *databuff, long datalen) {
  return cryp_data2str_v2(databuff, datalen, 8, CRYP_PLAIN_NBITS, nullptr, 0);
}

char *cryp_str2data(const char *str_buff, long *loc_datalen) {
  return cryp_str2data_v3(str_buff, loc_datalen, 8, CRYP_PLAIN_NBITS, nullptr, nullptr, 0);
}

char *cryp_data2lstr(const void *databuff, long datalen) {
  return cryp_data2str_v2(databuff, datalen, 8, 4, CRYP_LSTR_table, 16);
}

char *cryp_lstr2data(const char *str_buff, long *loc_datalen) {
  return cryp_str2data_v3(str_buff, loc_datalen, 8, 4, CRYP_LSTR_table, CRYP_LSTR_table2, 16);
}

/* ---- keyed tables ---- */

// A small deterministic generator (splitmix64) seeded from the key value.
static uint64_t next_random(uint64_t *state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

void cryp_basev_crc2(unsigned long key_crc, unsigned char *basev1, unsigned char *basev2, int use2) {
  uint64_t state = (uint64_t)(key_crc & 0xFFFFFFFFUL) * 0x100000001ULL ^ 0x5DEECE66DULL;
  unsigned char fwd[256];
  for (int i = 0; i < 256; i++)
    fwd[i] = (unsigned char)i;
  for (int i = 255; i > 0; i--) {
    const int j = (int)(next_random(&state) % (uint64_t)(i + 1));
    const unsigned char t = fwd[i];
    fwd[i] = fwd[j];
    fwd[j] = t;
  }
  // The second variant reads the plain table through an index mask that is
  // never 0, so the two variants disagree at every index: a text scrambled
  // with one never restores its end marker with the other.
  const unsigned mask = use2 ? 1 + (unsigned)(next_random(&state) % 255) : 0;
  for (int i = 0; i < 256; i++) {
    const unsigned char f = fwd[i ^ mask];
    basev1[i] = f;
    basev2[f] = (unsigned char)i;
  }
}

void cryp_basev(const char *key, unsigned char *basev1, unsigned char *basev2) {
  cryp_basev_crc2(cryp_getcrc(key, key ? (long)strlen(key) : 0), basev1, basev2, 0);
}

void cryp_transf(void *databuff, long length, const unsigned char *basev, long startshift) {
  unsigned char *p = (unsigned char *)databuff;
  unsigned char shift = (unsigned char)(startshift & 0xFF);
  for (long i = 0; i < length; i++, shift++)
    p[i] = (unsigned char)(shift + basev[(unsigned char)(p[i] - shift)]);
}

/* ---- string coder ---- */

static char *copy_text(const char *str) {
  const long n = (long)strlen(str);
  char *copy = cryp_alloc(n + 1);
  memcpy(copy, str, (size_t)n + 1);
  return copy;
}

char *cryp_encode_str2(const char *str, const char *key, int use2) {
  if (!str)
    return nullptr;
  if (!*str)
    return copy_text(str);
  if (!key)
    key = str;
  const long n = (long)strlen(str);
  const unsigned long keyval = cryp_getcrc(key, (long)strlen(key));
  unsigned char fwd[256], inv[256];
  cryp_basev_crc2(keyval, fwd, inv, use2);

  const unsigned char shift = (unsigned char)key[0];
  const long total = n + 6;
  unsigned char *buf = (unsigned char *)cryp_alloc(total);
  memcpy(buf, str, (size_t)n);
  buf[n] = shift;
  buf[n + 1] = shift;
  cryp_transf(buf, n + 1, fwd, shift);
  const unsigned long check = (keyval ^ cryp_getcrc(buf, n + 2)) & 0xFFFFFFFFUL;
  for (int i = 0; i < 4; i++)
    buf[n + 2 + i] = (unsigned char)(check >> (8 * i));
  char *text = cryp_data2str(buf, total);
  orvelsys_free(buf, total, nullptr, nullptr);
  return text;
}

char *cryp_encode_str(const char *str, const char *key) {
  return cryp_encode_str2(str, key, 0);
}

char *cryp_decode_str(const char *str, const char *key) {
  if (!str)
    return nullptr;
  if (!*str)
    return copy_text(str);
  long m = 0;
  unsigned char *buf = (unsigned char *)cryp_str2data(str, &m);
  const long alloc_len = m + 1;
  auto fail = [&]() -> char * {
    orvelsys_free(buf, alloc_len, nullptr, nullptr);
    return nullptr;
  };
  if (!buf)
    return nullptr;
  if (m < 6)
    return fail();

  const long n = m - 6;
  unsigned long check = 0;
  for (int i = 0; i < 4; i++)
    check |= (unsigned long)buf[n + 2 + i] << (8 * i);
  unsigned long keyval = (check ^ cryp_getcrc(buf, n + 2)) & 0xFFFFFFFFUL;
  const unsigned char shift = buf[n + 1];

  // Two marker pointers just past the start of the text ask for the key value
  // carried by the text itself, in the plain and in the second variant.
  int use2 = 0;
  if (key == str + 1) {
    use2 = 0;
  } else if (key == str + 2) {
    use2 = 1;
  } else if (key) {
    const unsigned long keycrc = cryp_getcrc(key, (long)strlen(key));
    if (keycrc == keyval) {
    } else if (keycrc == check) {
      keyval = check;
    } else {
      return fail();
    }
  } else {
    return fail();
  }

  unsigned char fwd[256], inv[256];
  cryp_basev_crc2(keyval, fwd, inv, use2);
  cryp_transf(buf, n + 1, inv, shift);
  if (buf[n] != shift)
    return fail();
  char *text = cryp_alloc(n + 1);
  memcpy(text, buf, (size_t)n);
  text[n] = 0;
  orvelsys_free(buf, alloc_len, nullptr, nullptr);
  return text;
}

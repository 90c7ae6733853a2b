// String-keyed chained hash tables and their hash function.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sys/commutil.h"

[[noreturn]] static void hash_assert_fail(const char *expr) {
  fprintf(stderr, "Assertion `%s' failed.\n", expr);
  fflush(stderr);
  abort();
}

/* ------------------------------------------------------------------ */
/* Hash function                                                        */
/* ------------------------------------------------------------------ */

// Bob Jenkins' lookup2 mix, widened to 64-bit words.
// clang-format off
static inline void mix(uint64_t &a, uint64_t &b, uint64_t &c) {
  a -= b; a -= c; a ^= (c >> 13);
  b -= c; b -= a; b ^= (a << 8);
  c -= a; c -= b; c ^= (b >> 13);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 16);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 3);
  b -= c; b -= a; b ^= (a << 10);
  c -= a; c -= b; c ^= (b >> 15);
}
// clang-format on

// byte(i) gives the i-th key byte already widened to 64 bits, so the plain
// and the upper-casing hash differ only in how a byte is read.
template <class ByteFn>
static uint64_t hash_bytes(int64_t length, ByteFn byte) {
  if (length <= 0)
    return 0;
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return byte(0) + 2 * byte(1);
    case 3:
      return byte(0) + 8 * byte(1) + 64 * byte(2);
    case 4:
      return byte(0) + 8 * byte(1) + 32 * byte(2) + 128 * byte(3);
    default:
      break;
  }
  auto word = [&](int64_t at) { return byte(at) + (byte(at + 1) << 8) + (byte(at + 2) << 16) + (byte(at + 3) << 24); };
  uint64_t a = 0x9e3779b9, b = 0x9e3779b9, c = 0;
  int64_t k = 0, len = length;
  while (len >= 12) {
    a += word(k);
    b += word(k + 4);
    c += word(k + 8);
    mix(a, b, c);
    k += 12;
    len -= 12;
  }
  c += (uint64_t)length;
  // clang-format off
  switch (len) {
  case 11: c += byte(k + 10) << 24; [[fallthrough]];
  case 10: c += byte(k + 9) << 16; [[fallthrough]];
  case 9: c += byte(k + 8) << 8; [[fallthrough]];
  case 8: b += byte(k + 7) << 24; [[fallthrough]];
  case 7: b += byte(k + 6) << 16; [[fallthrough]];
  case 6: b += byte(k + 5) << 8; [[fallthrough]];
  case 5: b += byte(k + 4); [[fallthrough]];
  case 4: a += byte(k + 3) << 24; [[fallthrough]];
  case 3: a += byte(k + 2) << 16; [[fallthrough]];
  case 2: a += byte(k + 1) << 8; [[fallthrough]];
  case 1: a += byte(k); break;
  default: break;
  }
  // clang-format on
  mix(a, b, c);
  return c;
}

uint64_t orvelsys_hash(const void *key, int64_t length) {
  const unsigned char *k = (const unsigned char *)key;
  return hash_bytes(length, [k](int64_t i) { return (uint64_t)k[i]; });
}

uint64_t orvelsys_hash_uppercase(const void *key, int64_t length) {
  const unsigned char *k = (const unsigned char *)key;
  return hash_bytes(length, [k](int64_t i) {
    // Bytes above 127 count as negative numbers here.
    return (uint64_t)(int64_t)(signed char)std::toupper(k[i]);
  });
}

/* ------------------------------------------------------------------ */
/* Tables                                                               */
/* ------------------------------------------------------------------ */

// A table starts with at most 2^MIN_LIVE_BITS buckets and doubles as its
// additions pass the bucket count, up to the creator's 2^hasht_nbits: a
// large table that holds a few names then costs a few kilobytes to make and
// to free. The live size follows from the addition count alone, which
// deletions never lower, so the table needs no field of its own for it.
static constexpr int MIN_LIVE_BITS = 10;
static constexpr uint64_t MAX_TABLE_BYTES = 4294967295ULL;  // the allocator's largest request + 1

static int live_bits(int nbits, int64_t nadded) {
  int bits = nbits < MIN_LIVE_BITS ? nbits : MIN_LIVE_BITS;
  while (bits < nbits && ((int64_t)1 << bits) < nadded)
    ++bits;
  return bits;
}

static int64_t bucket_count(const HASH_TABLE *t) {
  return (int64_t)1 << live_bits(t->hasht_nbits, t->hasht_source_nlist);
}

static HASH_ENTRY **bucket_of(const HASH_TABLE *t, const char *key, int64_t len) {
  return &t->hasht_table[orvelsys_hash(key, len) & (uint64_t)(bucket_count(t) - 1)];
}

// Moves every chain into a table of 2^bits buckets, each entry behind those
// that were ahead of it, so the newest entry of a key stays in front.
static bool regrow(HASH_TABLE *t, int bits, ORVELSYS *sysp) {
  const int64_t old_n = bucket_count(t), new_n = (int64_t)1 << bits;
  auto **table = (HASH_ENTRY **)orvelsys_sizemalloc_exact(new_n * (int64_t)sizeof(HASH_ENTRY *), sysp, nullptr);
  if (!table)
    return false;
  for (int64_t i = 0; i < old_n; ++i)
    for (HASH_ENTRY *e = t->hasht_table[i]; e;) {
      HASH_ENTRY *next = e->hashe_nextp;
      HASH_ENTRY **tail = &table[orvelsys_hash(e->hashe_string, (int64_t)strlen(e->hashe_string)) & (uint64_t)(new_n - 1)];
      while (*tail)
        tail = &(*tail)->hashe_nextp;
      e->hashe_nextp = nullptr;
      *tail = e;
      e = next;
    }
  orvelsys_free(t->hasht_table, 0, sysp, nullptr);
  t->hasht_table = table;
  return true;
}

void orvelsys_make_hash_table(const char *const *src_list, int nlist, int hash_bits, ORVELSYS *sysp,
                              HASH_TABLE **loc_hash_table) {
  if (!(hash_bits <= 32 && hash_bits > 0))
    hash_assert_fail("hash_bits <= 32 && hash_bits > 0");
  *loc_hash_table = nullptr;
  HASH_TABLE *t = (HASH_TABLE *)orvelsys_sizemalloc_exact(sizeof(HASH_TABLE), sysp, nullptr);
  if (!t)
    return;
  t->hasht_nbits = hash_bits;
  // A table that could never grow to its size (31 and 32 bits) is refused
  // now: its full request, counted in 64 bits, goes to the allocator, which
  // reports it rather than a wrapped size.
  const int64_t full_bytes = ((int64_t)1 << hash_bits) * (int64_t)sizeof(HASH_ENTRY *);
  if ((uint64_t)full_bytes >= MAX_TABLE_BYTES) {
    orvelsys_free(orvelsys_sizemalloc_exact(full_bytes, sysp, nullptr), 0, sysp, nullptr);
    orvelsys_free(t, 0, sysp, nullptr);
    return;
  }
  t->hasht_table =
      (HASH_ENTRY **)orvelsys_sizemalloc_exact(bucket_count(t) * (int64_t)sizeof(HASH_ENTRY *), sysp, nullptr);
  if (!t->hasht_table) {
    orvelsys_free(t, 0, sysp, nullptr);
    return;
  }
  t->hasht_source_list = const_cast<char **>(src_list);
  t->hasht_source_nlist = 0;
  *loc_hash_table = t;
  if (!src_list)
    return;
  for (int i = 0; nlist > 0 ? i < nlist : src_list[i] != nullptr; ++i)
    if (src_list[i])
      orvelsys_add_to_hash_table(t, src_list[i], i, sysp);
}

void orvelsys_add_to_hash_table(HASH_TABLE *hash_tablep, const char *key, int value, ORVELSYS *sysp) {
  if (!(hash_tablep->hasht_nbits <= 32 && hash_tablep->hasht_nbits > 0))
    hash_assert_fail("hash_tablep->hasht_nbits <= 32 && hash_tablep->hasht_nbits > 0");
  if (!key)
    return;
  HASH_ENTRY *e = (HASH_ENTRY *)orvelsys_sizemalloc_exact(sizeof(HASH_ENTRY), sysp, nullptr);
  if (!e)
    return;
  if (hash_tablep->hasht_keys_alloced) {
    e->hashe_string = orvelsys_cpymalloc(key, sysp, nullptr);
    if (!e->hashe_string) {
      orvelsys_free(e, 0, sysp, nullptr);
      return;
    }
  } else {
    e->hashe_string = const_cast<char *>(key);
  }
  const int bits = live_bits(hash_tablep->hasht_nbits, (int64_t)hash_tablep->hasht_source_nlist + 1);
  if (bits != live_bits(hash_tablep->hasht_nbits, hash_tablep->hasht_source_nlist) &&
      !regrow(hash_tablep, bits, sysp)) {
    if (hash_tablep->hasht_keys_alloced)
      orvelsys_free(e->hashe_string, 0, sysp, nullptr);
    orvelsys_free(e, 0, sysp, nullptr);
    return;
  }
  ++hash_tablep->hasht_source_nlist;
  e->hashe_value = value;
  HASH_ENTRY **head = bucket_of(hash_tablep, key, (int64_t)strlen(key));
  e->hashe_nextp = *head;
  *head = e;
}

void orvelsys_delete_from_hash_table(HASH_TABLE *hash_tablep, const char *key, ORVELSYS *sysp) {
  if (!hash_tablep || !key)
    return;
  for (HASH_ENTRY **link = bucket_of(hash_tablep, key, (int64_t)strlen(key)); *link; link = &(*link)->hashe_nextp) {
    HASH_ENTRY *e = *link;
    if (strcmp(e->hashe_string, key) != 0)
      continue;
    *link = e->hashe_nextp;
    // A table that owns its keys would otherwise lose the copy for good.
    if (hash_tablep->hasht_keys_alloced)
      orvelsys_free(e->hashe_string, 0, sysp, nullptr);
    orvelsys_free(e, 0, sysp, nullptr);
    return;
  }
}

int orvelsys_hash_lookup(const char *string, int len, const HASH_TABLE *hash_tablep) {
  if (!hash_tablep || !string)
    return -1;
  for (const HASH_ENTRY *e = *bucket_of(hash_tablep, string, len); e; e = e->hashe_nextp)
    if (e->hashe_string[0] == string[0] && strcmp(e->hashe_string, string) == 0)
      return e->hashe_value;
  return -1;
}

static const HASH_ENTRY *find_by_len(const char *string, int len, const HASH_TABLE *hash_tablep) {
  if (!hash_tablep || !string || len < 0)
    return nullptr;
  for (const HASH_ENTRY *e = *bucket_of(hash_tablep, string, len); e; e = e->hashe_nextp)
    if (strnlen(e->hashe_string, (size_t)len + 1) == (size_t)len && memcmp(e->hashe_string, string, (size_t)len) == 0)
      return e;
  return nullptr;
}

int orvelsys_hash_lookup_by_len(const char *string, int len, const HASH_TABLE *hash_tablep) {
  const HASH_ENTRY *e = find_by_len(string, len, hash_tablep);
  return e ? e->hashe_value : -1;
}

char *orvelsys_hash_lookup_get_string(const char *string, int len, const HASH_TABLE *hash_tablep) {
  const HASH_ENTRY *e = find_by_len(string, len, hash_tablep);
  return e ? e->hashe_string : nullptr;
}

void Orvelsys_free_hash_table(HASH_TABLE **loc_hash_table, ORVELSYS *sysp, ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn) {
  if (!loc_hash_table || !*loc_hash_table)
    return;
  HASH_TABLE *t = *loc_hash_table;
  if (t->hasht_table) {
    const int64_t n = bucket_count(t);
    for (int64_t i = 0; i < n; ++i) {
      for (HASH_ENTRY *e = t->hasht_table[i]; e;) {
        HASH_ENTRY *next = e->hashe_nextp;
        if (t->hasht_keys_alloced)
          orvelsys_free(e->hashe_string, 0, sysp, old_errdie_fcn);
        orvelsys_free(e, 0, sysp, old_errdie_fcn);
        e = next;
      }
    }
    orvelsys_free(t->hasht_table, 0, sysp, old_errdie_fcn);
  }
  orvelsys_free(t, 0, sysp, old_errdie_fcn);
  *loc_hash_table = nullptr;
}

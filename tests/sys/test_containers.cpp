// String vectors, plain vectors, vector copies, hash tables and sorts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sys/commutil.h"

namespace {

struct Recorder {
  std::vector<std::string> msgs;
};
void record_cb(void *userp, const char *msg) {
  static_cast<Recorder *>(userp)->msgs.emplace_back(msg);
}

struct Ctx {
  Recorder rec;
  ORVELSYS sys{record_cb, &rec, nullptr};
};

/* ------------------------------------------------------------------ */
/* String vectors                                                       */
/* ------------------------------------------------------------------ */

TEST(StrVect, GrowsByDoublingPlusStepAndStaysNullTerminated) {
  Ctx ctx;
  STRVECT *v = orvelsys_strv_init(0, &ctx.sys, nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->strv_max_n, 0);
  EXPECT_EQ(v->strv_malloc_base, 20);
  EXPECT_EQ(v->strv_str[0], nullptr);
  std::vector<std::string> texts;
  for (int i = 0; i < 141; ++i)
    texts.push_back("S" + std::to_string(i));
  struct Step {
    int after_adds, capacity;
  } steps[] = {{1, 20}, {20, 20}, {21, 60}, {60, 60}, {61, 140}, {140, 140}, {141, 300}};
  int added = 0;
  for (const Step &s : steps) {
    while (added < s.after_adds) {
      orvelsys_strv_add(v, texts[added].c_str(), &ctx.sys, nullptr);
      ++added;
    }
    EXPECT_EQ(v->strv_n, added);
    EXPECT_EQ(v->strv_max_n, s.capacity) << "after " << added;
    EXPECT_EQ(v->strv_str[added], nullptr);
  }
  for (int i = 0; i < added; ++i)
    EXPECT_EQ(v->strv_str[i], texts[i].c_str()) << "pointers are kept, not copied";
  EXPECT_EQ(cmpclist("S77", v->strv_str), 77) << "the vector reads as a keyword list";
  orvelsys_strv_free(&v, &ctx.sys, nullptr);
  EXPECT_EQ(v, nullptr);
  EXPECT_TRUE(ctx.rec.msgs.empty());

  STRVECT *neg = orvelsys_strv_init(-5, &ctx.sys, nullptr);
  ASSERT_NE(neg, nullptr);
  EXPECT_EQ(neg->strv_max_n, 0);
  orvelsys_strv_free(&neg, &ctx.sys, nullptr);
}

TEST(StrVect, RemoveByPointerOrText) {
  Ctx ctx;
  char a1[] = "A", b[] = "B", a2[] = "A", c[] = "C";
  struct Case {
    const char *remove;
    int ptr_match;
    char *want_removed;
    std::vector<char *> want_left;
  } cases[] = {
      {a2, 1, a2, {a1, b, c}},   // same pointer only
      {"A", 0, a1, {b, a2, c}},  // first equal text
      {"A", 1, nullptr, {a1, b, a2, c}},
      {"Z", 0, nullptr, {a1, b, a2, c}},
      {c, 1, c, {a1, b, a2}},
      {nullptr, 0, nullptr, {a1, b, a2, c}},
  };
  for (const Case &cs : cases) {
    STRVECT *v = orvelsys_strv_init(4, &ctx.sys, nullptr);
    for (char *s : {a1, b, a2, c})
      orvelsys_strv_add(v, s, &ctx.sys, nullptr);
    EXPECT_EQ(orvelsys_strv_remove(v, cs.remove, cs.ptr_match, &ctx.sys, nullptr), cs.want_removed);
    ASSERT_EQ(v->strv_n, (int)cs.want_left.size());
    for (size_t i = 0; i < cs.want_left.size(); ++i)
      EXPECT_EQ(v->strv_str[i], cs.want_left[i]);
    EXPECT_EQ(v->strv_str[v->strv_n], nullptr) << "still NULL-terminated";
    orvelsys_strv_free(&v, &ctx.sys, nullptr);
  }
  EXPECT_EQ(orvelsys_strv_remove(nullptr, "A", 0, &ctx.sys, nullptr), nullptr);
}

TEST(StrVect, RemoveSkipsEmptySlots) {
  Ctx ctx;
  char a[] = "A";
  STRVECT *v = orvelsys_strv_init(2, &ctx.sys, nullptr);
  orvelsys_strv_add(v, nullptr, &ctx.sys, nullptr);
  orvelsys_strv_add(v, a, &ctx.sys, nullptr);
  EXPECT_EQ(orvelsys_strv_remove(v, "A", 0, &ctx.sys, nullptr), a);
  EXPECT_EQ(v->strv_n, 1);
  EXPECT_EQ(v->strv_str[0], nullptr);
  orvelsys_strv_free(&v, &ctx.sys, nullptr);
}

TEST(StrVect, FreeWithStringsAndAppend) {
  Ctx ctx;
  STRVECT *v = orvelsys_strv_init(1, &ctx.sys, nullptr);
  for (const char *s : {"one", "two", "three"})
    orvelsys_strv_add(v, orvelsys_cpymalloc(s, &ctx.sys, nullptr), &ctx.sys, nullptr);
  // The leak checker fails the run if the owned strings are not released.
  orvelsys_strv_free_str(&v, &ctx.sys, nullptr);
  EXPECT_EQ(v, nullptr);
  orvelsys_strv_free_str(&v, &ctx.sys, nullptr);

  const char *v1[] = {"a", "b", nullptr};
  const char *v2[] = {"c", nullptr};
  const char *empty[] = {nullptr};
  struct Case {
    const char *const *x, *const *y;
    std::vector<const char *> want;
  } cases[] = {
      {v1, v2, {v1[0], v1[1], v2[0]}}, {v2, v1, {v2[0], v1[0], v1[1]}}, {nullptr, v2, {v2[0]}},
      {v1, empty, {v1[0], v1[1]}},     {nullptr, nullptr, {}},
  };
  for (const Case &c : cases) {
    char **out = orvelsys_append_strvect(c.x, c.y, &ctx.sys, nullptr);
    ASSERT_NE(out, nullptr);
    for (size_t i = 0; i < c.want.size(); ++i)
      EXPECT_EQ(out[i], c.want[i]) << "shared, not copied";
    EXPECT_EQ(out[c.want.size()], nullptr);
    orvelsys_free(out, 0, &ctx.sys, nullptr);
  }
}

/* ------------------------------------------------------------------ */
/* Plain vectors                                                        */
/* ------------------------------------------------------------------ */

TEST(PlainVect, PositionsInLists) {
  const int ints[] = {4, 7, 4, -1};
  const long longs[] = {20240101L, 5000000000L, 3L};
  const short shorts[] = {3, -3, 3};
  const double nan = std::nan("");
  const double dbls[] = {0.5, nan, -0.0, 2.0};
  int x = 0, y = 0;
  void *const ptrs[] = {&x, nullptr, &y};

  EXPECT_EQ(int_in_list(4, 4, ints), 1);
  EXPECT_EQ(int_in_list(-1, 4, ints), 4);
  EXPECT_EQ(int_in_list(-1, 3, ints), 0) << "only the first n count";
  EXPECT_EQ(int_in_list(9, 4, ints), 0);
  EXPECT_EQ(int_in_list(4, 4, nullptr), 0);
  EXPECT_EQ(long_in_list(5000000000L, 3, longs), 2);
  EXPECT_EQ(long_in_list(5000000000L % 4294967296L, 3, longs), 0) << "compared in 64 bits";
  EXPECT_EQ(short_in_list(-3, 3, shorts), 2);
  EXPECT_EQ(double_in_list(0.0, 4, dbls), 3) << "numeric equality: 0 equals -0";
  EXPECT_EQ(double_in_list(nan, 4, dbls), 0) << "NaN never matches";
  EXPECT_EQ(double_in_list(2.0, 4, dbls), 4);
  EXPECT_EQ(ptr_in_list(&y, 3, ptrs), 3);
  EXPECT_EQ(ptr_in_list(nullptr, 3, ptrs), 2);
  EXPECT_EQ(ptr_in_list(&x, 0, ptrs), 0);
}

TEST(PlainVect, AddIfNewAndRemove) {
  using AddFn = int (*)(int *, int *, int, int);
  for (AddFn add : {orvelsys_add_int_to_vector, add_to_int_vect_if_new}) {
    int v[4] = {0};
    int n = 0;
    struct Step {
      int element, want, want_n;
    } steps[] = {{5, 1, 1}, {6, 1, 2}, {5, 0, 2}, {7, 1, 3}, {8, -1, 3}, {6, 0, 3}};
    for (const Step &s : steps) {
      EXPECT_EQ(add(v, &n, 3, s.element), s.want) << s.element;
      EXPECT_EQ(n, s.want_n);
    }
    EXPECT_EQ(v[0], 5);
    EXPECT_EQ(v[1], 6);
    EXPECT_EQ(v[2], 7);
    EXPECT_EQ(v[3], 0) << "nothing written past the maximum";

    EXPECT_EQ(orvelsys_remove_int_from_vector(v, &n, 9), 0);
    EXPECT_EQ(orvelsys_remove_int_from_vector(v, &n, 5), 1);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(v[0], 6);
    EXPECT_EQ(v[1], 7);
    EXPECT_EQ(v[2], 0) << "the freed slot is cleared";
  }

  int a = 0, b = 0, c = 0;
  void *pv[3] = {nullptr, nullptr, nullptr};
  int n = 0;
  EXPECT_EQ(orvelsys_add_pointer_to_vector(pv, &n, 3, &a), 1);
  EXPECT_EQ(orvelsys_add_pointer_to_vector(pv, &n, 3, &b), 1);
  EXPECT_EQ(orvelsys_add_pointer_to_vector(pv, &n, 3, &a), 0);
  EXPECT_EQ(orvelsys_add_pointer_to_vector(pv, &n, 3, &c), 1);
  EXPECT_EQ(orvelsys_add_pointer_to_vector(pv, &n, 3, &a), 0) << "already there wins over full";
  EXPECT_EQ(orvelsys_remove_pointer_from_vector(pv, &n, &b), 1);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(pv[0], &a);
  EXPECT_EQ(pv[1], &c);
  EXPECT_EQ(pv[2], nullptr);
  EXPECT_EQ(orvelsys_remove_pointer_from_vector(pv, &n, &b), 0);
}

TEST(PlainVect, TypedCopies) {
  Ctx ctx;
  const int ints[] = {1, -2, 3};
  const double dbls[] = {1.5, -2.25};
  const long dates[] = {20240131L, 19991231L};
  const char bytes[] = {'a', 0, 'b', 'c', 'd', 'e'};

  int *ic = orvelsys_cpymalloc_intvect(3, ints, &ctx.sys, nullptr);
  ASSERT_NE(ic, nullptr);
  EXPECT_EQ(memcmp(ic, ints, sizeof ints), 0);
  orvelsys_free(ic, 0, &ctx.sys, nullptr);
  double *dc = orvelsys_cpymalloc_dblvect(2, dbls, &ctx.sys, nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(memcmp(dc, dbls, sizeof dbls), 0);
  orvelsys_free(dc, 0, &ctx.sys, nullptr);
  long *lc = orvelsys_cpymalloc_datevect(2, dates, &ctx.sys, nullptr);
  ASSERT_NE(lc, nullptr);
  EXPECT_EQ(memcmp(lc, dates, sizeof dates), 0);
  orvelsys_free(lc, 0, &ctx.sys, nullptr);
  char *cc = orvelsys_cpymalloc_charvect(3, 2, bytes, &ctx.sys, nullptr);
  ASSERT_NE(cc, nullptr);
  EXPECT_EQ(memcmp(cc, bytes, 6), 0);
  EXPECT_EQ(cc[6], '\0');
  orvelsys_free(cc, 0, &ctx.sys, nullptr);

  EXPECT_EQ(orvelsys_cpymalloc_intvect(0, ints, &ctx.sys, nullptr), nullptr);
  EXPECT_EQ(orvelsys_cpymalloc_intvect(3, nullptr, &ctx.sys, nullptr), nullptr);
  EXPECT_EQ(orvelsys_cpymalloc_dblvect(0, dbls, &ctx.sys, nullptr), nullptr);
  EXPECT_EQ(orvelsys_cpymalloc_datevect(2, nullptr, &ctx.sys, nullptr), nullptr);
  EXPECT_EQ(orvelsys_cpymalloc_charvect(0, 2, bytes, &ctx.sys, nullptr), nullptr);
  EXPECT_EQ(orvelsys_cpymalloc_charvect(2, 0, bytes, &ctx.sys, nullptr), nullptr);
  EXPECT_EQ(orvelsys_cpymalloc_charvect(-1, 2, bytes, &ctx.sys, nullptr), nullptr);
  EXPECT_TRUE(ctx.rec.msgs.empty());
}

/* ------------------------------------------------------------------ */
/* Hash function and tables                                             */
/* ------------------------------------------------------------------ */

// lookup2 over 64-bit words, written out from the published description
// with the key padded to whole 12-byte blocks.
uint64_t reference_hash(const std::vector<int64_t> &k) {
  const size_t n = k.size();
  if (n == 0)
    return 0;
  auto b = [&](size_t i) { return (uint64_t)k[i]; };
  if (n == 1)
    return b(0);
  if (n == 2)
    return b(0) + 2 * b(1);
  if (n == 3)
    return b(0) + 8 * b(1) + 64 * b(2);
  if (n == 4)
    return b(0) + 8 * b(1) + 32 * b(2) + 128 * b(3);
  uint64_t w[3];
  w[0] = w[1] = 0x9e3779b9ULL;
  w[2] = 0;
  auto mix = [&]() {
    const int shifts[9] = {13, 8, 13, 12, 16, 5, 3, 10, 15};
    const bool left[9] = {false, true, false, false, true, false, false, true, false};
    for (int s = 0; s < 9; ++s) {
      uint64_t &x = w[s % 3];
      uint64_t y = w[(s + 1) % 3], z = w[(s + 2) % 3];
      x = x - y - z;
      x ^= left[s] ? (z << shifts[s]) : (z >> shifts[s]);
    }
  };
  size_t pos = 0;
  for (; n - pos >= 12; pos += 12) {
    for (int j = 0; j < 12; ++j)
      w[j / 4] += b(pos + j) << (8 * (j % 4));
    mix();
  }
  w[2] += n;
  for (size_t j = 0; pos + j < n; ++j) {
    // The tail's bytes 8-10 sit one byte higher: the length holds A3's lowest byte.
    const int shift = j < 8 ? 8 * (j % 4) : 8 * (j - 8 + 1);
    w[j / 4] += b(pos + j) << shift;
  }
  mix();
  return w[2];
}

std::vector<int64_t> unsigned_bytes(const std::string &s) {
  std::vector<int64_t> out;
  for (unsigned char c : s)
    out.push_back(c);
  return out;
}

TEST(Hash, ShortKeysAndLookup2) {
  struct Case {
    std::string key;
    uint64_t want;
  } shorts[] = {{"", 0}, {"A", 65}, {"AB", 197}, {"ABC", 4881}, {"ABCD", 65 + 8 * 66 + 32 * 67 + 128 * 68}};
  for (const Case &c : shorts)
    EXPECT_EQ(orvelsys_hash(c.key.data(), (int64_t)c.key.size()), c.want) << c.key;

  std::mt19937 rng(7);
  for (size_t len = 5; len <= 40; ++len) {
    std::string key;
    for (size_t i = 0; i < len; ++i)
      key += (char)(rng() & 0xFF);
    EXPECT_EQ(orvelsys_hash(key.data(), (int64_t)len), reference_hash(unsigned_bytes(key))) << "length " << len;
  }
  EXPECT_EQ(orvelsys_hash("ABCDEFGH", 5), orvelsys_hash("ABCDE", 5)) << "only length bytes are read";
  EXPECT_NE(orvelsys_hash("ABCDE", 5), orvelsys_hash("ABCDF", 5));
}

TEST(Hash, UppercaseVariantReadsSignedUpperBytes) {
  std::mt19937 rng(11);
  for (size_t len = 0; len <= 30; ++len) {
    std::string key;
    for (size_t i = 0; i < len; ++i)
      key += (char)(rng() & 0xFF);
    std::vector<int64_t> signed_upper;
    for (unsigned char c : key)
      signed_upper.push_back((signed char)toupper(c));
    EXPECT_EQ(orvelsys_hash_uppercase(key.data(), (int64_t)len), reference_hash(signed_upper)) << "length " << len;
  }
  const std::string lower = "interest_rate", upper = "INTEREST_RATE";
  EXPECT_EQ(orvelsys_hash_uppercase(lower.data(), 13), orvelsys_hash(upper.data(), 13));
  const char high[] = "\xe9";
  EXPECT_EQ(orvelsys_hash_uppercase(high, 1), (uint64_t)(int64_t)-23);
}

TEST(HashTable, BuiltFromListGivesIndexes) {
  Ctx ctx;
  const char *const keys[] = {"ALPHA", "BETA", "GAMMA", nullptr, "DELTA"};
  HASH_TABLE *t = nullptr;
  orvelsys_make_hash_table(keys, 0, 4, &ctx.sys, &t);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->hasht_source_nlist, 3);
  EXPECT_EQ(t->hasht_nbits, 4);
  EXPECT_EQ(t->hasht_keys_alloced, 0);
  EXPECT_EQ((const void *)t->hasht_source_list, (const void *)keys);
  struct Case {
    const char *key;
    int want;
  } cases[] = {{"ALPHA", 0}, {"BETA", 1}, {"GAMMA", 2}, {"DELTA", -1}, {"ALPH", -1}, {"", -1}};
  for (const Case &c : cases)
    EXPECT_EQ(orvelsys_hash_lookup(c.key, (int)strlen(c.key), t), c.want) << c.key;
  EXPECT_EQ(orvelsys_hash_lookup_get_string("BETA", 4, t), keys[1]) << "keys from the list are not copied";
  Orvelsys_free_hash_table(&t, &ctx.sys, nullptr);
  EXPECT_EQ(t, nullptr);
  Orvelsys_free_hash_table(&t, &ctx.sys, nullptr);

  const char *const counted[] = {"A", "B", "C"};
  orvelsys_make_hash_table(counted, 2, 2, &ctx.sys, &t);
  EXPECT_EQ(t->hasht_source_nlist, 2);
  EXPECT_EQ(orvelsys_hash_lookup("B", 1, t), 1);
  EXPECT_EQ(orvelsys_hash_lookup("C", 1, t), -1);
  Orvelsys_free_hash_table(&t, &ctx.sys, nullptr);

  orvelsys_make_hash_table(nullptr, 0, 16, &ctx.sys, &t);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->hasht_source_nlist, 0);
  EXPECT_EQ(orvelsys_hash_lookup("X", 1, t), -1);
  Orvelsys_free_hash_table(&t, &ctx.sys, nullptr);
  EXPECT_TRUE(ctx.rec.msgs.empty());
}

TEST(HashTable, DuplicatesNewestFirstAndDeletion) {
  Ctx ctx;
  HASH_TABLE *t = nullptr;
  orvelsys_make_hash_table(nullptr, 0, 3, &ctx.sys, &t);
  orvelsys_add_to_hash_table(t, "KEY", 1, &ctx.sys);
  orvelsys_add_to_hash_table(t, "KEY", 2, &ctx.sys);
  EXPECT_EQ(orvelsys_hash_lookup("KEY", 3, t), 2);
  orvelsys_delete_from_hash_table(t, "KEY", &ctx.sys);
  EXPECT_EQ(orvelsys_hash_lookup("KEY", 3, t), 1);
  orvelsys_delete_from_hash_table(t, "NOPE", &ctx.sys);
  orvelsys_delete_from_hash_table(t, "KEY", &ctx.sys);
  EXPECT_EQ(orvelsys_hash_lookup("KEY", 3, t), -1);
  orvelsys_delete_from_hash_table(t, "KEY", &ctx.sys);
  EXPECT_EQ(t->hasht_source_nlist, 2) << "deletions do not lower the addition count";
  Orvelsys_free_hash_table(&t, &ctx.sys, nullptr);
}

TEST(HashTable, CollisionsInATinyTable) {
  Ctx ctx;
  for (int bits : {1, 2, 8}) {
    HASH_TABLE *t = nullptr;
    orvelsys_make_hash_table(nullptr, 0, bits, &ctx.sys, &t);
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i)
      keys.push_back("name_" + std::to_string(i * 37));
    for (int i = 0; i < 300; ++i)
      orvelsys_add_to_hash_table(t, keys[i].c_str(), i, &ctx.sys);
    int64_t chained = 0;
    for (int64_t b = 0; b < ((int64_t)1 << bits); ++b)
      for (HASH_ENTRY *e = t->hasht_table[b]; e; e = e->hashe_nextp) {
        EXPECT_EQ(orvelsys_hash(e->hashe_string, (int64_t)strlen(e->hashe_string)) & (((uint64_t)1 << bits) - 1),
                  (uint64_t)b)
            << "entry filed in its key's bucket";
        ++chained;
      }
    EXPECT_EQ(chained, 300);
    // Remove every third key from the middle of long chains.
    for (int i = 0; i < 300; i += 3)
      orvelsys_delete_from_hash_table(t, keys[i].c_str(), &ctx.sys);
    for (int i = 0; i < 300; ++i)
      EXPECT_EQ(orvelsys_hash_lookup(keys[i].c_str(), (int)keys[i].size(), t), i % 3 == 0 ? -1 : i) << keys[i];
    Orvelsys_free_hash_table(&t, &ctx.sys, nullptr);
  }
  EXPECT_TRUE(ctx.rec.msgs.empty());
}

// A large table starts small and grows as it fills: lookups, the newest
// entry of a duplicated key, deletions and owned keys survive every growth.
TEST(HashTable, GrowsAsItFillsKeepingNewestFirst) {
  Ctx ctx;
  for (char owns : {0, 1}) {
    HASH_TABLE *t = nullptr;
    orvelsys_make_hash_table(nullptr, 0, 16, &ctx.sys, &t);
    ASSERT_NE(t, nullptr);
    t->hasht_keys_alloced = owns;
    std::vector<std::string> keys;
    for (int i = 0; i < 5000; ++i)
      keys.push_back("word_" + std::to_string(i * 7919));
    orvelsys_add_to_hash_table(t, "TWICE", 1, &ctx.sys);
    orvelsys_add_to_hash_table(t, "TWICE", 2, &ctx.sys);
    for (int i = 0; i < 5000; ++i) {
      orvelsys_add_to_hash_table(t, keys[i].c_str(), i, &ctx.sys);
      if (i == 1500)
        orvelsys_add_to_hash_table(t, "LATE", 10, &ctx.sys);
      if (i == 3000)
        orvelsys_add_to_hash_table(t, "LATE", 11, &ctx.sys);
    }
    EXPECT_EQ(t->hasht_nbits, 16);
    EXPECT_EQ(t->hasht_source_nlist, 5004);
    for (int i = 0; i < 5000; i += 3)
      orvelsys_delete_from_hash_table(t, keys[i].c_str(), &ctx.sys);
    for (int i = 0; i < 5000; ++i)
      ASSERT_EQ(orvelsys_hash_lookup(keys[i].c_str(), (int)keys[i].size(), t), i % 3 == 0 ? -1 : i) << keys[i];
    EXPECT_EQ(orvelsys_hash_lookup("TWICE", 5, t), 2);
    EXPECT_EQ(orvelsys_hash_lookup("LATE", 4, t), 11);
    orvelsys_delete_from_hash_table(t, "TWICE", &ctx.sys);
    orvelsys_delete_from_hash_table(t, "LATE", &ctx.sys);
    EXPECT_EQ(orvelsys_hash_lookup("TWICE", 5, t), 1);
    EXPECT_EQ(orvelsys_hash_lookup_by_len("LATE!", 4, t), 10);
    Orvelsys_free_hash_table(&t, &ctx.sys, nullptr);
  }
  EXPECT_TRUE(ctx.rec.msgs.empty());
}

TEST(HashTable, LookupByLength) {
  Ctx ctx;
  HASH_TABLE *t = nullptr;
  orvelsys_make_hash_table(nullptr, 0, 4, &ctx.sys, &t);
  const char *text = "PRINCIPALS";
  orvelsys_add_to_hash_table(t, "PRINCI", 6, &ctx.sys);
  orvelsys_add_to_hash_table(t, "PRINCIPALS", 10, &ctx.sys);
  orvelsys_add_to_hash_table(t, "PRINC", 5, &ctx.sys);
  struct Case {
    int len;
    int want;
  } cases[] = {{6, 6}, {10, 10}, {5, 5}, {7, -1}, {4, -1}};
  for (const Case &c : cases) {
    EXPECT_EQ(orvelsys_hash_lookup_by_len(text, c.len, t), c.want) << c.len;
    char *got = orvelsys_hash_lookup_get_string(text, c.len, t);
    if (c.want < 0) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(std::string(got), std::string(text, (size_t)c.len));
    }
  }
  EXPECT_EQ(orvelsys_hash_lookup("PRINCIPAL AMOUNT", 6, t), -1) << "plain lookup compares the whole string";
  Orvelsys_free_hash_table(&t, &ctx.sys, nullptr);
}

TEST(HashTable, OwnedKeysAreCopiedAndFreed) {
  Ctx ctx;
  HASH_TABLE *t = nullptr;
  orvelsys_make_hash_table(nullptr, 0, 5, &ctx.sys, &t);
  t->hasht_keys_alloced = 1;
  char buf[16];
  for (int i = 0; i < 20; ++i) {
    snprintf(buf, sizeof buf, "K%d", i);
    orvelsys_add_to_hash_table(t, buf, i, &ctx.sys);
  }
  strcpy(buf, "XXX");
  EXPECT_EQ(orvelsys_hash_lookup("K7", 2, t), 7);
  char *stored = orvelsys_hash_lookup_get_string("K7", 2, t);
  EXPECT_NE(stored, buf);
  // Deleting an owned key must not leak its copy (the leak checker watches).
  orvelsys_delete_from_hash_table(t, "K7", &ctx.sys);
  EXPECT_EQ(orvelsys_hash_lookup("K7", 2, t), -1);
  Orvelsys_free_hash_table(&t, &ctx.sys, nullptr);
}

TEST(HashTableDeath, BitsOutOfRange) {
  Ctx ctx;
  HASH_TABLE *t = nullptr;
  EXPECT_DEATH(orvelsys_make_hash_table(nullptr, 0, 0, &ctx.sys, &t), "hash_bits <= 32 && hash_bits > 0");
  EXPECT_DEATH(orvelsys_make_hash_table(nullptr, 0, 33, &ctx.sys, &t), "hash_bits <= 32 && hash_bits > 0");
  HASH_TABLE bad{};
  bad.hasht_nbits = 40;
  EXPECT_DEATH(orvelsys_add_to_hash_table(&bad, "X", 1, &ctx.sys), "hasht_nbits <= 32");
}

TEST(HashTable, HugeBucketRequestIsRefusedNotWrapped) {
  Ctx ctx;
  HASH_TABLE *t = reinterpret_cast<HASH_TABLE *>(&ctx);
  orvelsys_make_hash_table(nullptr, 0, 32, &ctx.sys, &t);
  EXPECT_EQ(t, nullptr);
  ASSERT_EQ(ctx.rec.msgs.size(), 1u);
  EXPECT_NE(ctx.rec.msgs[0].find("Not enough memory"), std::string::npos);
}

/* ------------------------------------------------------------------ */
/* Sorts                                                                */
/* ------------------------------------------------------------------ */

struct Item {
  int key;
  int seq;  // original position, to see stability
};

int item_cmp(void *controlp, const void *a, const void *b) {
  if (controlp)
    ++*static_cast<long *>(controlp);
  int ka = static_cast<const Item *>(a)->key, kb = static_cast<const Item *>(b)->key;
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

struct Data {
  std::vector<Item> items;
  std::vector<void *> ptrs;
};

enum class Shape { Random, FewKeys, Sorted, Reversed, Constant, Organ, RunsOfEqual };

Data make_data(size_t n, Shape shape, unsigned seed) {
  std::mt19937 rng(seed);
  Data d;
  d.items.resize(n);
  for (size_t i = 0; i < n; ++i) {
    int k = 0;
    switch (shape) {
      case Shape::Random:
        k = (int)(rng() % 1000000);
        break;
      case Shape::FewKeys:
        k = (int)(rng() % 4);
        break;
      case Shape::Sorted:
        k = (int)i;
        break;
      case Shape::Reversed:
        k = (int)(n - i);
        break;
      case Shape::Constant:
        k = 42;
        break;
      case Shape::Organ:
        k = (int)std::min(i, n - i);
        break;
      case Shape::RunsOfEqual:
        k = (int)(i / 37) % 5;
        break;
    }
    d.items[i] = {k, (int)i};
  }
  for (Item &it : d.items)
    d.ptrs.push_back(&it);
  return d;
}

const Shape ALL_SHAPES[] = {Shape::Random,   Shape::FewKeys, Shape::Sorted,     Shape::Reversed,
                            Shape::Constant, Shape::Organ,   Shape::RunsOfEqual};
const size_t SIZES[] = {0, 1, 2, 3, 15, 16, 17, 18, 33, 100, 1000, 4099};

std::vector<int> keys_of(const std::vector<void *> &p) {
  std::vector<int> k;
  for (void *x : p)
    k.push_back(static_cast<Item *>(x)->key);
  return k;
}

TEST(QuickSort, MatchesStdSortOnManyShapes) {
  Ctx ctx;
  for (Shape shape : ALL_SHAPES)
    for (size_t n : SIZES)
      for (bool own_scratch : {false, true}) {
        Data d = make_data(n, shape, (unsigned)n * 31 + 5);
        std::vector<void *> want = d.ptrs;
        std::sort(want.begin(), want.end(),
                  [](void *a, void *b) { return static_cast<Item *>(a)->key < static_cast<Item *>(b)->key; });
        std::vector<void *> scratch(n + 1);
        orvelsys_qwiksort2((int64_t)n, d.ptrs.data(), own_scratch ? scratch.data() : nullptr, nullptr, item_cmp,
                           &ctx.sys, nullptr);
        EXPECT_EQ(keys_of(d.ptrs), keys_of(want)) << "shape " << (int)shape << " n " << n;
        std::vector<void *> a = d.ptrs, b = want;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << "a permutation of the input";
      }
  EXPECT_TRUE(ctx.rec.msgs.empty());
}

TEST(QuickSort, SmallExampleAndIdenticalValues) {
  Data d;
  for (int k : {3, 1, 2, 3, 1})
    d.items.push_back({k, (int)d.items.size()});
  for (Item &it : d.items)
    d.ptrs.push_back(&it);
  orvelsys_qwiksort2(5, d.ptrs.data(), nullptr, nullptr, item_cmp, nullptr, nullptr);
  EXPECT_EQ(keys_of(d.ptrs), (std::vector<int>{1, 1, 2, 3, 3}));

  // Every element equals the pivot: one partition looks at each once.
  for (size_t n : {2, 7, 500}) {
    Data same = make_data(n, Shape::Constant, 1);
    long ncmp = 0;
    orvelsys_qwiksort2((int64_t)n, same.ptrs.data(), nullptr, &ncmp, item_cmp, nullptr, nullptr);
    EXPECT_EQ(ncmp, (long)n);
  }

  Data untouched = make_data(5, Shape::Reversed, 1);
  std::vector<void *> before = untouched.ptrs;
  orvelsys_qwiksort2(5, untouched.ptrs.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(untouched.ptrs, before) << "no comparison function, no sort";
}

TEST(QuickSort, StringArray) {
  std::vector<std::string> words = {"pear", "apple", "Zebra", "fig", "apple", "banana", ""};
  std::vector<char *> p;
  for (std::string &w : words)
    p.push_back(w.data());
  orvelsys_qwiksort_strarray((int64_t)p.size(), p.data(), nullptr, nullptr, nullptr);
  std::vector<std::string> got(p.begin(), p.end()), want = words;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST(MergeSort, StableAgainstStdStableSort) {
  Ctx ctx;
  for (Shape shape : ALL_SHAPES)
    for (size_t n : SIZES)
      for (bool own_scratch : {false, true}) {
        Data d = make_data(n, shape, (unsigned)n * 17 + 3);
        std::vector<void *> want = d.ptrs;
        std::stable_sort(want.begin(), want.end(),
                         [](void *a, void *b) { return static_cast<Item *>(a)->key < static_cast<Item *>(b)->key; });
        std::vector<void *> scratch(n + 1);
        if (n > 0)
          orvelsys_mergesort(d.ptrs.data(), own_scratch ? scratch.data() : nullptr, nullptr, item_cmp, 0, (long)n - 1,
                             &ctx.sys, nullptr);
        EXPECT_EQ(d.ptrs, want) << "shape " << (int)shape << " n " << n;
      }
  EXPECT_TRUE(ctx.rec.msgs.empty());
}

TEST(MergeSort, SubrangeOnly) {
  Data d = make_data(60, Shape::Reversed, 1);
  std::vector<void *> before = d.ptrs;
  orvelsys_mergesort(d.ptrs.data(), nullptr, nullptr, item_cmp, 10, 49, nullptr, nullptr);
  for (int i = 0; i < 60; ++i)
    if (i < 10 || i > 49) {
      EXPECT_EQ(d.ptrs[i], before[i]) << i;
    }
  for (int i = 11; i <= 49; ++i)
    EXPECT_LE(static_cast<Item *>(d.ptrs[i - 1])->key, static_cast<Item *>(d.ptrs[i])->key);
}

// Each merge case: a left run and a right run, both sorted, by key; the
// result must be the stable merge.
TEST(MergeSort, MergeCases) {
  using V = std::vector<int>;
  struct Case {
    V left, right;
  } cases[] = {
      {{1, 2}, {3, 4}},                 // already in order
      {{5, 6, 7}, {1, 2}},              // runs swap
      {{4, 4, 4}, {1, 4, 4, 9}},        // left run is one value
      {{1, 5, 9}, {3, 3, 3}},           // right run is one value
      {{1, 3, 5, 7}, {2, 3, 6, 6, 8}},  // general merge
      {{1, 3}, {2, 5, 5}},              // left runs out, right ties remain
      {{2, 5, 5, 9}, {3, 5, 6}},        // ties across the runs
      {{4, 4}, {4, 4}},
  };
  for (const Case &c : cases) {
    Data d;
    for (int k : c.left)
      d.items.push_back({k, (int)d.items.size()});
    for (int k : c.right)
      d.items.push_back({k, (int)d.items.size()});
    for (Item &it : d.items)
      d.ptrs.push_back(&it);
    std::vector<void *> want = d.ptrs;
    std::stable_sort(want.begin(), want.end(),
                     [](void *a, void *b) { return static_cast<Item *>(a)->key < static_cast<Item *>(b)->key; });
    const long low = 0, mid = (long)c.left.size() - 1, high = (long)d.ptrs.size() - 1;
    orvelsys_merge(d.ptrs.data(), nullptr, nullptr, item_cmp, low, mid, high, nullptr, nullptr);
    EXPECT_EQ(d.ptrs, want) << "left size " << c.left.size() << " right size " << c.right.size();
  }
}

TEST(MergeSortDeath, InsertionSortTakesShortRangesOnly) {
  Data d = make_data(20, Shape::Random, 1);
  EXPECT_DEATH(orvelsys_insertionsort(d.ptrs.data(), nullptr, item_cmp, 0, 16), "\\(high - low\\) <= 15");
}

TEST(SortByList, ReordersByReferencePositions) {
  Ctx ctx;
  using V = std::vector<int>;
  struct Case {
    V list1, list2, want;
  } cases[] = {
      {{5, 7, 9}, {9, 5}, {7, 9, 5}},
      {{1, 2, 3}, {}, {1, 2, 3}},
      {{4, 8, 6, 2}, {2, 4, 6, 8}, {2, 4, 6, 8}},
      {{3, 1, 3, 2}, {3, 1}, {2, 3, 3, 1}},
      {{9}, {9}, {9}},
  };
  for (const Case &c : cases) {
    V l1 = c.list1;
    orvelsys_sort_list1_by_list2((int)l1.size(), l1.data(), (int)c.list2.size(), c.list2.data(), &ctx.sys, nullptr);
    EXPECT_EQ(l1, c.want);
  }

  // Longer than the local key buffer.
  std::mt19937 rng(3);
  V l1, l2;
  for (int i = 0; i < 200; ++i)
    l1.push_back((int)(rng() % 120));
  for (int i = 0; i < 100; ++i)
    l2.push_back(i * 7 % 100);
  V want = l1;
  auto pos = [&](int v) {
    auto it = std::find(l2.begin(), l2.end(), v);
    return it == l2.end() ? 0 : (int)(it - l2.begin()) + 1;
  };
  std::stable_sort(want.begin(), want.end(), [&](int a, int b) { return pos(a) < pos(b); });
  orvelsys_sort_list1_by_list2((int)l1.size(), l1.data(), (int)l2.size(), l2.data(), &ctx.sys, nullptr);
  EXPECT_EQ(l1, want);
  EXPECT_TRUE(ctx.rec.msgs.empty());
}

}  // namespace

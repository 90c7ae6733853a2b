// Text encoders, the keyed byte scrambler and the string coder.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "sys/commutil.h"

namespace {

std::vector<unsigned char> random_bytes(std::mt19937 &rng, size_t n) {
  std::vector<unsigned char> v(n);
  for (auto &b : v)
    b = (unsigned char)(rng() & 0xFF);
  return v;
}

// Owns a text or buffer handed out by the coder.
struct Owned {
  char *p;
  long len;
  explicit Owned(char *q, long n = -1) : p(q), len(n) {}
  ~Owned() {
    if (p)
      orvelsys_free(p, len >= 0 ? len + 1 : (long)strlen(p) + 1, nullptr, nullptr);
  }
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
};

// Bit-by-bit repacking, least significant bit first on both sides.
std::vector<unsigned char> reference_conv(int pbits, const std::vector<unsigned char> &in, int cbits, size_t csize) {
  std::vector<unsigned char> out(csize, 0);
  size_t total = std::min(in.size() * pbits, csize * cbits);
  for (size_t k = 0; k < total; k++) {
    const int bit = (in[k / pbits] >> (k % pbits)) & 1;
    out[k / cbits] |= (unsigned char)(bit << (k % cbits));
  }
  return out;
}

// memcmp that accepts the null data of an empty vector.
bool same_bytes(const void *a, const void *b, size_t n) {
  return n == 0 || memcmp(a, b, n) == 0;
}

}  // namespace

TEST(ByteConv, MatchesBitwiseRepacking) {
  std::mt19937 rng(42);
  for (int pbits = 1; pbits <= 8; pbits++)
    for (int cbits = 1; cbits <= 8; cbits++)
      for (size_t psize : {0, 1, 2, 7, 33}) {
        const auto in = random_bytes(rng, psize);
        const size_t full = (psize * pbits + cbits - 1) / cbits;
        for (size_t csize : {full, full / 2, full + 3}) {
          std::vector<unsigned char> out(csize + 1, 0xEE);
          cryp_byte_conv(pbits, (long)psize, in.data(), cbits, (long)csize, out.data());
          const auto expect = reference_conv(pbits, in, cbits, csize);
          ASSERT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + csize), expect)
              << pbits << " " << cbits << " " << psize << " " << csize;
          EXPECT_EQ(out[csize], 0xEE) << "wrote past the output";
        }
      }
}

TEST(TextForms, PlainFiveBitFormRoundTrips) {
  std::mt19937 rng(1);
  struct Case {
    size_t bytes, symbols;
  };
  for (const Case &c : {Case{5, 8}, Case{1, 2}, Case{0, 0}, Case{2, 4}, Case{11, 18}}) {
    const auto data = random_bytes(rng, c.bytes);
    Owned text(cryp_data2str(data.data(), (long)c.bytes));
    ASSERT_NE(text.p, nullptr);
    EXPECT_EQ(strlen(text.p), c.symbols);
    for (const char *q = text.p; *q; q++)
      EXPECT_TRUE((*q >= '0' && *q <= '9') || (*q >= 'a' && *q <= 'v')) << *q;
    long n = -1;
    Owned back(cryp_str2data(text.p, &n), (long)c.bytes);
    ASSERT_NE(back.p, nullptr);
    EXPECT_EQ(n, (long)c.bytes);
    EXPECT_TRUE(same_bytes(back.p, data.data(), c.bytes));
    EXPECT_EQ(back.p[c.bytes], 0) << "read-back data is terminated";
  }
  for (size_t len = 0; len < 64; len++) {
    const auto data = random_bytes(rng, len);
    Owned text(cryp_data2str(data.data(), (long)len));
    long n = -1;
    Owned back(cryp_str2data(text.p, &n), (long)len);
    ASSERT_EQ(n, (long)len);
    EXPECT_TRUE(same_bytes(back.p, data.data(), len)) << len;
  }
}

TEST(TextForms, UnknownSymbolsCountZero) {
  long n = -1;
  // 'w' to 'z' and '!' are outside the plain form; "0000" is all zero bits.
  Owned a(cryp_str2data("wxyz", &n), 2);
  Owned b(cryp_str2data("0000", &n), 2);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(memcmp(a.p, b.p, 2), 0);
  Owned c(cryp_str2data("1!1!", &n), 2);
  Owned d(cryp_str2data("1010", &n), 2);
  EXPECT_EQ(memcmp(c.p, d.p, 2), 0);
}

TEST(TextForms, LetterFormInEitherCase) {
  std::mt19937 rng(2);
  EXPECT_EQ(strlen(CRYP_LSTR_table), 16u);
  EXPECT_EQ(strlen(CRYP_LSTR_table2), 16u);
  for (size_t len : {0, 1, 3, 100}) {
    const auto data = random_bytes(rng, len);
    Owned text(cryp_data2lstr(data.data(), (long)len));
    ASSERT_NE(text.p, nullptr);
    EXPECT_EQ(strlen(text.p), 2 * len);
    std::string other = text.p, mixed = text.p;
    for (size_t i = 0; i < other.size(); i++) {
      const char *at = strchr(CRYP_LSTR_table, other[i]);
      ASSERT_NE(at, nullptr) << "letter outside the table";
      other[i] = CRYP_LSTR_table2[at - CRYP_LSTR_table];
      if (i % 2)
        mixed[i] = other[i];
    }
    for (const std::string &t : {std::string(text.p), other, mixed}) {
      long n = -1;
      Owned back(cryp_lstr2data(t.c_str(), &n), (long)len);
      ASSERT_EQ(n, (long)len);
      EXPECT_TRUE(same_bytes(back.p, data.data(), len)) << t;
    }
  }
}

TEST(ByteScrambler, TablesArePermutationPairsFixedByTheKey) {
  for (const char *key : {"", "K", "DEALKEY", "another key"})
    for (int use2 : {0, 1}) {
      const unsigned long kv = cryp_getcrc(key, (long)strlen(key));
      unsigned char fwd[256], inv[256], fwd2[256], inv2[256];
      cryp_basev_crc2(kv, fwd, inv, use2);
      bool seen[256] = {};
      for (int b = 0; b < 256; b++) {
        EXPECT_FALSE(seen[fwd[b]]);
        seen[fwd[b]] = true;
        EXPECT_EQ(inv[fwd[b]], b);
      }
      cryp_basev_crc2(kv, fwd2, inv2, use2);
      EXPECT_EQ(memcmp(fwd, fwd2, 256), 0);
      if (!use2) {
        cryp_basev(key, fwd2, inv2);
        EXPECT_EQ(memcmp(fwd, fwd2, 256), 0);
        EXPECT_EQ(memcmp(inv, inv2, 256), 0);
      }
    }
  unsigned char a[256], b[256], ia[256], ib[256];
  cryp_basev("key one", a, ia);
  cryp_basev("key two", b, ib);
  EXPECT_NE(memcmp(a, b, 256), 0);
  // The variants differ at every index.
  const unsigned long kv = cryp_getcrc("key one", 7);
  cryp_basev_crc2(kv, b, ib, 1);
  for (int i = 0; i < 256; i++)
    EXPECT_NE(a[i], b[i]) << i;
}

TEST(ByteScrambler, TransformRestoresAndWorksOnAnyStretch) {
  std::mt19937 rng(3);
  unsigned char fwd[256], inv[256];
  cryp_basev("FORMATKEY", fwd, inv);
  for (long start : {0L, 1L, 255L, 256L, 123456789L}) {
    const auto plain = random_bytes(rng, 1000);
    auto whole = plain;
    cryp_transf(whole.data(), (long)whole.size(), fwd, start);
    size_t same = 0;
    for (size_t i = 0; i < plain.size(); i++)
      same += plain[i] == whole[i];
    EXPECT_LT(same, plain.size() / 10) << "scrambling left the data readable";
    // The second half alone, from its own position, gives the same bytes.
    auto half = plain;
    cryp_transf(half.data() + 400, 600, fwd, start + 400);
    EXPECT_EQ(memcmp(half.data() + 400, whole.data() + 400, 600), 0);
    cryp_transf(whole.data(), (long)whole.size(), inv, start);
    EXPECT_EQ(whole, plain);
    // Tables of another key do not give the data back.
    unsigned char other_fwd[256], other_inv[256];
    cryp_basev("FORMATKEY2", other_fwd, other_inv);
    auto foreign = plain;
    cryp_transf(foreign.data(), (long)foreign.size(), fwd, start);
    cryp_transf(foreign.data(), (long)foreign.size(), other_inv, start);
    EXPECT_NE(foreign, plain);
    // Restoring from the wrong position does not give the data back.
    auto shifted = plain;
    cryp_transf(shifted.data(), (long)shifted.size(), fwd, start);
    cryp_transf(shifted.data(), (long)shifted.size(), inv, start + 1);
    EXPECT_NE(shifted, plain);
  }
}

TEST(StringCoder, RoundTripsAndRejectsWrongKeys) {
  struct Case {
    std::string text;
    const char *key;
  };
  std::string longtext;
  for (int i = 0; i < 3000; i++)
    longtext += (char)(' ' + (i * 7) % 95);
  const Case cases[] = {
      {"HELLO", "KEY"}, {"x", "K"}, {"1\nfirst text\nsecond text\n", "switch-key"}, {longtext, "LONG"}, {"abc", ""},
  };
  for (const Case &c : cases) {
    Owned enc(cryp_encode_str2(c.text.c_str(), c.key, 0));
    ASSERT_NE(enc.p, nullptr);
    EXPECT_EQ(strlen(enc.p), (size_t)(((c.text.size() + 6) * 8 + 4) / 5)) << c.text;
    EXPECT_EQ(strstr(enc.p, c.text.c_str()), nullptr);
    Owned dec(cryp_decode_str(enc.p, c.key));
    ASSERT_NE(dec.p, nullptr) << c.text;
    EXPECT_EQ(std::string(dec.p), c.text);
    Owned marker(cryp_decode_str(enc.p, enc.p + 1));
    ASSERT_NE(marker.p, nullptr);
    EXPECT_EQ(std::string(marker.p), c.text);
    Owned wrong(cryp_decode_str(enc.p, "not the key"));
    EXPECT_EQ(wrong.p, nullptr);
    Owned none(cryp_decode_str(enc.p, nullptr));
    EXPECT_EQ(none.p, nullptr);
    Owned plain_variant(cryp_encode_str(c.text.c_str(), c.key));
    EXPECT_STREQ(plain_variant.p, enc.p);
  }
}

TEST(StringCoder, SecondVariantDecodesOnlyThroughItsMarker) {
  for (const char *text : {"HELLO", "2\nA\nB\n", "z"}) {
    Owned enc(cryp_encode_str2(text, "DESKEY", 1));
    ASSERT_NE(enc.p, nullptr);
    Owned plain_enc(cryp_encode_str2(text, "DESKEY", 0));
    EXPECT_STRNE(enc.p, plain_enc.p);
    Owned dec(cryp_decode_str(enc.p, enc.p + 2));
    ASSERT_NE(dec.p, nullptr);
    EXPECT_STREQ(dec.p, text);
    Owned with_key(cryp_decode_str(enc.p, "DESKEY"));
    EXPECT_EQ(with_key.p, nullptr);
    Owned first_marker(cryp_decode_str(enc.p, enc.p + 1));
    EXPECT_EQ(first_marker.p, nullptr);
  }
}

TEST(StringCoder, EmptyNullKeylessAndDamagedTexts) {
  Owned empty(cryp_encode_str2("", "KEY", 0));
  ASSERT_NE(empty.p, nullptr);
  EXPECT_STREQ(empty.p, "");
  Owned empty_back(cryp_decode_str("", "KEY"));
  ASSERT_NE(empty_back.p, nullptr);
  EXPECT_STREQ(empty_back.p, "");
  EXPECT_EQ(cryp_encode_str2(nullptr, "KEY", 0), nullptr);
  EXPECT_EQ(cryp_decode_str(nullptr, "KEY"), nullptr);

  // Without a key the text is its own key.
  Owned self(cryp_encode_str2("SELFKEYED", nullptr, 0));
  Owned self_back(cryp_decode_str(self.p, "SELFKEYED"));
  ASSERT_NE(self_back.p, nullptr);
  EXPECT_STREQ(self_back.p, "SELFKEYED");

  // Fewer than six bytes cannot be a coded text.
  Owned tiny(cryp_decode_str("0123456", "KEY"));
  EXPECT_EQ(tiny.p, nullptr);

  // Any changed symbol breaks the check.
  Owned enc(cryp_encode_str2("TRANCHE A1", "KEY", 0));
  const std::string good = enc.p;
  for (size_t i = 0; i + 1 < good.size(); i++) {
    std::string bad = good;
    bad[i] = bad[i] == '0' ? '1' : '0';
    Owned dec(cryp_decode_str(bad.c_str(), "KEY"));
    EXPECT_EQ(dec.p, nullptr) << i;
  }
}

TEST(ByteOrder, ReportsThisMachine) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  EXPECT_EQ(cryp_get_endian(), 1);
#else
  EXPECT_EQ(cryp_get_endian(), 0);
#endif
}

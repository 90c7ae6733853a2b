// UTF-8 checks and the repair of Windows-1252 bytes, compared with glibc's iconv.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "sys/commutil.h"

namespace {

// Converts with iconv; false when iconv refuses the input.
bool iconv_convert(const char *from, const char *to, const std::string &in, std::string *out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1)
    return false;
  std::string src = in;
  char *ip = src.data();
  size_t il = src.size();
  char buf[256];
  out->clear();
  bool ok = true;
  while (il > 0) {
    char *op = buf;
    size_t ol = sizeof buf;
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    out->append(buf, (size_t)(op - buf));
    if (r == (size_t)-1 && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  iconv_close(cd);
  return ok;
}

// The bytes that become plain ASCII (or nothing) instead of their character.
struct Replacement {
  unsigned char byte;
  const char *text;
};
const Replacement replacements[] = {
    {0x81, ""},    {0x8D, ""},   {0x8F, ""},   {0x90, ""},   {0x9D, ""},   {0x82, ","},   {0x84, ",,"},
    {0x85, "..."}, {0x88, "^"},  {0x8B, "<"},  {0x8C, "OE"}, {0x91, "'"},  {0x92, "'"},   {0x93, "'"},
    {0x94, "'"},   {0x96, "-"},  {0x97, "-"},  {0x98, "~"},  {0x99, "tm"}, {0x9B, ">"},   {0x9C, "oe"},
    {0xA0, " "},   {0xA6, "|"},  {0xAB, "<<"}, {0xB1, "+-"}, {0xBB, ">>"}, {0xBC, "1/4"}, {0xBD, "1/2"},
    {0xBE, "3/4"}, {0xC6, "AE"}, {0xD7, "x"},  {0xE6, "ae"}, {0xF7, "/"},
};
const char *replacement_of(unsigned char b) {
  for (const Replacement &r : replacements)
    if (r.byte == b)
      return r.text;
  return nullptr;
}

std::string cp1252_by_iconv(unsigned char b) {
  std::string out;
  if (!iconv_convert("WINDOWS-1252", "UTF-8", std::string(1, (char)b), &out))
    return "";
  return out;
}

struct Translation {
  int result;
  std::string text;
  const char *msg;
};

Translation translate(const std::string &in, int buff_len = 4096) {
  std::string buf((size_t)buff_len + 1, '\x7F');
  const char *msg = "untouched";
  Translation t;
  t.result = orvelsys_codepage_translate(in.c_str(), buf.data(), buff_len, &msg);
  t.text = buf.c_str();
  t.msg = msg;
  return t;
}

}  // namespace

TEST(Utf8, Validate) {
  struct Case {
    std::string text;
    int len;
  };
  const Case cases[] = {
      {"A", 1},
      {"", 1},
      {"\xC3\xA9", 2},
      {"\xE2\x82\xAC", 3},
      {"\xF0\x9F\x98\x80", 4},
      {"\xF8\x88\x80\x80\x80", 5},
      {"\xFC\x84\x80\x80\x80\x80", 6},
      {"\xC0\x80", 2},  // over-long forms are not looked for
      {"\x80", 0},
      {"\xBF\x80", 0},
      {"\xC3"
       "A",
       0},
      {"\xE2\x82", 0},
      {"\xF0\x9F\x98"
       "A",
       0},
      {"\xFE\x80", 0},
      {"\xFF", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(orvelsys_utf8_validate(c.text.c_str()), c.len) << c.text;
}

TEST(Utf8, EncodesEveryCodePointLikeIconv) {
  char out[8];
  EXPECT_EQ(orvelsys_utf16_to_utf8(0x20AC, out), 3);
  EXPECT_STREQ(out, "\xE2\x82\xAC");
  EXPECT_EQ(orvelsys_utf16_to_utf8(0x41, out), 1);
  EXPECT_STREQ(out, "A");
  for (unsigned cp = 1; cp <= 0xFFFF; cp++) {
    const int n = orvelsys_utf16_to_utf8((unsigned short)cp, out);
    ASSERT_EQ(out[n], 0);
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      // iconv refuses surrogate halves; they are encoded by the same rules.
      ASSERT_EQ(n, 3);
      EXPECT_EQ((unsigned char)out[0], 0xED);
      continue;
    }
    const char ucs4[4] = {(char)(cp & 0xFF), (char)(cp >> 8), 0, 0};
    std::string expect;
    ASSERT_TRUE(iconv_convert("UTF-32LE", "UTF-8", std::string(ucs4, 4), &expect)) << cp;
    ASSERT_EQ(std::string(out, (size_t)n), expect) << std::hex << cp;
  }
}

TEST(CodePage, TableAgreesWithIconv) {
  for (int b = 0x80; b <= 0xFF; b++) {
    char out[8];
    orvelsys_utf16_to_utf8(WinCP1252_translate[b - 0x80], out);
    const std::string expect = cp1252_by_iconv((unsigned char)b);
    if (expect.empty())  // left undefined by the code page
      EXPECT_EQ(WinCP1252_translate[b - 0x80], 0x3F) << std::hex << b;
    else
      EXPECT_EQ(std::string(out), expect) << std::hex << b;
  }
}

TEST(CodePage, ByteBecomesReplacementOrItsCharacter) {
  int replaced = 0;
  for (int b = 0x80; b <= 0xFF; b++) {
    char out[8];
    memset(out, 0x7F, sizeof out);
    const int n = orvelsys_codepage_to_utf8((unsigned char)b, out);
    EXPECT_EQ(out[n], 0);
    if (const char *r = replacement_of((unsigned char)b)) {
      replaced++;
      EXPECT_EQ(std::string(out, (size_t)n), r) << std::hex << b;
    } else {
      EXPECT_EQ(std::string(out, (size_t)n), cp1252_by_iconv((unsigned char)b)) << std::hex << b;
    }
  }
  EXPECT_EQ(replaced, 33);
}

TEST(CodePage, TranslatesSingleBytes) {
  struct Case {
    std::string in;
    int result;
    std::string out;
  };
  const Case cases[] = {
      {"\x85", 1, "..."},
      {"\x80", 1, "\xE2\x82\xAC"},
      {"\x81", 1, ""},
      {"\xE9", 1, "\xC3\xA9"},
      {"\xA9", 1, "\xC2\xA9"},
      {"caf\xC3\xA9 \xE9t\xE9", 1, "caf\xC3\xA9 \xC3\xA9t\xC3\xA9"},
      {"\x93quoted\x94 \x96 fine", 1, "'quoted' - fine"},
      {"\xC3", 1, "\xC3\x83"},
      {"\xE2\x82", 1, "\xC3\xA2,"},
  };
  for (const Case &c : cases) {
    const Translation t = translate(c.in);
    EXPECT_EQ(t.result, c.result) << c.in;
    EXPECT_EQ(t.text, c.out) << c.in;
    EXPECT_EQ(t.msg, nullptr);
  }
}

TEST(CodePage, ValidTextIsLeftAlone) {
  for (const std::string &in :
       {std::string("plain ASCII text"), std::string("caf\xC3\xA9 \xE2\x82\xAC 5"), std::string("")}) {
    std::string buf(64, 'Z');
    const char *msg = "untouched";
    EXPECT_EQ(orvelsys_codepage_translate(in.c_str(), buf.data(), 64, &msg), 0) << in;
    EXPECT_EQ(buf, std::string(64, 'Z'));
    EXPECT_EQ(msg, nullptr);
    EXPECT_EQ(orvelsys_codepage_translate(in.c_str(), nullptr, 0, nullptr), 0);
  }
}

TEST(CodePage, TextAgreesWithIconvWhereNothingIsReplaced) {
  // ASCII between single high bytes, so no two of them form a UTF-8 sequence.
  std::string in, expect_cp1252;
  for (int b = 0x80; b <= 0xFF; b++) {
    if (replacement_of((unsigned char)b))
      continue;
    in += 'a';
    in += (char)b;
  }
  in += '.';
  std::string expect;
  ASSERT_TRUE(iconv_convert("WINDOWS-1252", "UTF-8", in, &expect));
  const Translation t = translate(in);
  EXPECT_EQ(t.result, 1);
  EXPECT_EQ(t.text, expect);
}

TEST(CodePage, BufferSizes) {
  // 0x85 and the terminator need 4 bytes.
  Translation t = translate("\x85", 3);
  EXPECT_EQ(t.result, 1);
  EXPECT_EQ(t.text, "");
  EXPECT_STREQ(t.msg, "UTF8 translation required but insufficient buffer passed.");
  t = translate("\x85", 4);
  EXPECT_EQ(t.text, "...");
  EXPECT_EQ(t.msg, nullptr);

  const char *msg = nullptr;
  EXPECT_EQ(orvelsys_codepage_translate("a\x85", nullptr, 0, &msg), 1);
  EXPECT_STREQ(msg, "UTF8 translation required but NULL buffer passed.");
  EXPECT_EQ(orvelsys_codepage_translate("a\x85", nullptr, 0, nullptr), 1);

  // Exactly the size needed fits; one byte less does not.
  const std::string in = "R\xE9sum\xE9 \x80 100 \x85 done";
  const std::string full = translate(in).text;
  const int need = (int)full.size() + 1;
  EXPECT_EQ(translate(in, need).text, full);
  t = translate(in, need - 1);
  EXPECT_EQ(t.result, 1);
  EXPECT_EQ(t.text, "");
  EXPECT_STREQ(t.msg, "UTF8 translation required but insufficient buffer passed.");

  // The buffer overflows before the first bad byte is seen: the caller still
  // gets an empty text, not whatever the buffer held.
  t = translate("long plain prefix \x85", 6);
  EXPECT_EQ(t.result, 1);
  EXPECT_EQ(t.text, "");
  EXPECT_STREQ(t.msg, "UTF8 translation required but insufficient buffer passed.");

  // A buffer of length 0 is never written.
  char guard[2] = {'G', 'G'};
  EXPECT_EQ(orvelsys_codepage_translate("\x81", guard, 0, &msg), 1);
  EXPECT_EQ(guard[0], 'G');
  EXPECT_STREQ(msg, "UTF8 translation required but insufficient buffer passed.");
}

TEST(CodePage, TranslationOfRandomBytesIsValid) {
  std::mt19937 rng(17);
  for (int round = 0; round < 500; round++) {
    std::string in(rng() % 200, '\0');
    for (auto &c : in)
      c = (char)(1 + rng() % 255);
    const Translation t = translate(in, 2048);
    std::string again(2048, '\0');
    // What comes out needs no further translation.
    EXPECT_EQ(orvelsys_codepage_translate(t.result ? t.text.c_str() : in.c_str(), again.data(), 2048, nullptr), 0);
    // Text without high bytes never needs it.
    bool high = false;
    for (unsigned char c : in)
      high |= c >= 0x80;
    if (!high) {
      EXPECT_EQ(t.result, 0);
    }
  }
}

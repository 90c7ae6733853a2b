// Keyword lists, comparisons, trimming, case, tokens, searches, output helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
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

const char *const KEYWORDS[] = {"AM", "AMOUNT", "", "RATE", "R", "Rate", nullptr, "HIDDEN"};

TEST(KeywordList, ExactLookup) {
  struct Case {
    const char *word;
    int want;
  } cases[] = {
      {"AM", 0},    {"AMOUNT", 1}, {"", 2},         {"RATE", 3},    {"R", 4},  {"Rate", 5},
      {"rate", -1}, {"AMT", -1},   {"AMOUNTS", -1}, {"HIDDEN", -1}, {"A", -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(cmpclist(c.word, KEYWORDS), c.want) << c.word;
  const char *const no_empty[] = {"X", nullptr};
  EXPECT_EQ(cmpclist("", no_empty), -1);
  const char *const empty_list[] = {nullptr};
  EXPECT_EQ(cmpclist("X", empty_list), -1);
}

TEST(KeywordList, CaseInsensitiveLookupTakesFirstEntry) {
  struct Case {
    const char *word;
    int want;
  } cases[] = {{"rate", 3}, {"Rate", 3}, {"amount", 1}, {"r", 4}, {"", 2}, {"rat", -1}, {"hidden", -1}};
  for (const Case &c : cases)
    EXPECT_EQ(cmpclist_nocase(c.word, KEYWORDS), c.want) << c.word;
}

TEST(KeywordList, PrefixLookup) {
  const char *const list_am[] = {"AMOUNTS", "AMT", "AM", "AMOUNT", nullptr};
  const char *const list_full[] = {"AMOUNTS", "AMT", "AMOUNT", nullptr};
  const char *const list_one[] = {"B", "A", nullptr};
  struct Case {
    const char *text;
    const char *const *list;
    int want;
  } cases[] = {
      {"AMOUNT", list_am, 2},    {"AMOUNT", list_full, 2}, {"AMT", list_am, 1},   {"AM", list_full, -1},
      {"ANYTHING", list_one, 1}, {"A", list_one, 1},       {"CAT", list_one, -1}, {"", list_one, -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(cmpmemclist(c.text, c.list), c.want) << c.text;
  const char *const with_empty[] = {"X", "", nullptr};
  EXPECT_EQ(cmpmemclist("", with_empty), 1);
}

TEST(KeywordList, SortedListSearches) {
  const char *const sorted[] = {"BETA", "DELTA", "GAMMA", "OMEGA", nullptr};
  struct Case {
    const char *word;
    int le, q;
  } cases[] = {
      {"ALPHA", -1, -1}, {"BETA", 0, 0},  {"CHI", 0, -1},  {"DELTA", 1, 1},
      {"EPS", 1, -1},    {"GAMMA", 2, 2}, {"OMEGA", 3, 3}, {"ZETA", 3, -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(cmplelist(c.word, sorted), c.le) << c.word;
    EXPECT_EQ(qcmpclist(c.word, sorted, 4), c.q) << c.word;
  }
  EXPECT_EQ(qcmpclist("BETA", sorted, 0), -1);

  const int ints[] = {-7, 0, 3, 9, 12, 40};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(qcmpintlist(ints[i], ints, 6), i);
  for (int v : {-8, 1, 10, 41})
    EXPECT_EQ(qcmpintlist(v, ints, 6), -1) << v;
}

TEST(KeywordList, FindChoiceRemembersLastResult) {
  const char *const choices[] = {"A", "B", "A"};
  // No match on the first call gives 0; a match gives the last equal choice;
  // afterwards a miss repeats the previous answer.
  EXPECT_EQ(find_choice("Z", choices, 3), 0);
  EXPECT_EQ(find_choice("A", choices, 3), 2);
  EXPECT_EQ(find_choice("Z", choices, 3), 2);
  EXPECT_EQ(find_choice("B", choices, 3), 1);
  EXPECT_EQ(find_choice("Q", choices, 3), 1);
}

TEST(Compare, Rules) {
  struct Case {
    const char *s1, *s2;
    int nocase_same, upto_len2, upto_space;
  } cases[] = {
      {"abc", "ABC", 1, 1, 1},   {"ABC", "AB", 0, 0, 1},   {"AB", "ABC", 0, 1, 1},  {"AB", "", 0, 0, 1},
      {"", "", 1, 0, 0},         {"AB CD", "AB", 0, 0, 0}, {"AB", "AB X", 0, 1, 0}, {"AB CD", "AB XY", 0, 1, 0},
      {"AB CD", "ABC", 0, 1, 1}, {"ab", "aB", 1, 1, 1},    {"A", "A", 1, 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(orvel_samestr_nocase(c.s1, c.s2), c.nocase_same) << c.s1 << "|" << c.s2;
    EXPECT_EQ(strcmp_upto_len2(c.s1, c.s2), c.upto_len2) << c.s1 << "|" << c.s2;
    EXPECT_EQ(strcmp_upto_first_space(c.s1, c.s2), c.upto_space) << c.s1 << "|" << c.s2;
  }
}

TEST(Compare, ModuloSpaces) {
  struct Case {
    const char *s1, *s2;
    int nocase, want;
  } cases[] = {
      {"  A   B ", "A B", 0, 0}, {"A B", "AB", 0, 1},     {"a b", "A  B", 0, 1}, {"a b", "A  B", 1, 0},
      {"", "   ", 0, 0},         {"A B ", "A B C", 0, 1}, {"AB", "A", 0, 1},     {" X", "X  ", 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(strcmp_mod_spaces(c.s1, c.s2, c.nocase), c.want) << c.s1 << "|" << c.s2;
    EXPECT_EQ(strcmp_mod_spaces(c.s2, c.s1, c.nocase), c.want) << c.s2 << "|" << c.s1;
  }
}

TEST(Compare, Wildcards) {
  struct Case {
    const char *pattern, *text;
    int want;
  } cases[] = {
      {"*.CDU", "DEAL.CDU", 1},
      {"*.CDU", "DEAL.CDUX", 0},
      {"A?D", "ABD", 1},
      {"A?D", "AD", 0},
      {"*", "", 1},
      {"", "", 1},
      {"", "A", 0},
      {"A*", "A", 1},
      {"*A*B", "XXAYYB", 1},
      {"*A*B", "XXAYYBC", 0},
      {"**", "Q", 1},
      {"?", "", 0},
      {"A*C*E", "ABCDE", 1},
      {"A*C*E", "ABDE", 0},
      {"ABC", "ABC", 1},
      {"ABC", "AB", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(str_match(c.pattern, c.text), c.want) << c.pattern << " vs " << c.text;
  const char *same = "X?";
  EXPECT_EQ(str_match(same, same), 1);
  EXPECT_EQ(str_match(nullptr, "A"), 0);
  EXPECT_EQ(str_match("A", nullptr), 0);
}

TEST(Compare, TimeCmp) {
  struct Case {
    DATE_STRUCT a, b;
    int want;
  } cases[] = {
      {{1, 1, 2000}, {12, 31, 1999}, 1}, {{12, 31, 1999}, {1, 1, 2000}, -1}, {{3, 5, 2001}, {3, 5, 2001}, 0},
      {{2, 28, 2001}, {3, 1, 2001}, -1}, {{3, 2, 2001}, {3, 1, 2001}, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(time_cmp(&c.a, &c.b), c.want);
}

TEST(Trim, InPlaceEdits) {
  using Fn = void (*)(char *);
  struct Case {
    Fn fn;
    const char *in, *want;
  } cases[] = {
      {truncstr, "AB \t\r\n", "AB"},
      {truncstr, "  A B  ", "  A B"},
      {truncstr, "\x01\x02", ""},
      {truncstr, "", ""},
      {str_compress, " \tA \x01 B\n\n", "A B"},
      {str_compress, "A", "A"},
      {str_compress, "   ", ""},
      {str_collapse,
       " A\tB \x03"
       "C ",
       "ABC"},
      {upcasestr, "abc-xyz 9", "ABC-XYZ 9"},
      {locasestr, "ABC-XYZ 9", "abc-xyz 9"},
      {propcasestr, "hello WORLD\tfoo bAR", "Hello World\tFoo Bar"},
      {propcasestr, "  x1y Z", "  X1y Z"},
  };
  for (const Case &c : cases) {
    std::string buf = c.in;
    c.fn(buf.data());
    EXPECT_STREQ(buf.c_str(), c.want) << "input: " << c.in;
  }
  truncstr(nullptr);
  upcasestr(nullptr);
  locasestr(nullptr);
  EXPECT_EQ(ltrncstr(nullptr), nullptr);
}

TEST(Trim, TruncLenStopsAtWidthOrTerminator) {
  struct Case {
    const char *in;
    int length;
    const char *want;
    int want_len;
  } cases[] = {
      {"ABC   DEF", 5, "ABC", 3}, {"ABC   DEF", 0, "ABC   DEF", 9},
      {"ABC  ", -3, "ABC", 3},    {"AB", 10, "AB", 2},
      {"   ", 2, "", 0},          {"", 4, "", 0},
      {"ABCDEF", 3, "ABC", 3},
  };
  for (const Case &c : cases) {
    char buf[32];
    snprintf(buf, sizeof buf, "%s", c.in);
    EXPECT_EQ(truncstr_len(buf, c.length), c.want_len) << c.in;
    EXPECT_STREQ(buf, c.want) << c.in;
  }
  EXPECT_EQ(truncstr_len(nullptr, 3), 0);
}

TEST(Trim, LeftTrimStripAndBlanks) {
  char lead[] = " \t\x02X Y";
  EXPECT_STREQ(ltrncstr(lead), "X Y");

  struct Strip {
    const char *in, *chars, *want;
  } strips[] = {{"1,234,567.89", ",", "1234567.89"}, {"(A-B)", "()-", "AB"}, {"ABC", "", "ABC"}};
  for (const Strip &c : strips) {
    std::string buf = c.in;
    str_strip(buf.data(), c.chars);
    EXPECT_STREQ(buf.c_str(), c.want);
  }

  const char *const subs[] = {"AB", "--", "", nullptr};
  char text[] = "xABy--ABzA-B";
  str_strip_substr(text, subs);
  EXPECT_STREQ(text, "xyzA-B");

  char blanks[8] = "XXXXXXX";
  blank_string(blanks, 3);
  EXPECT_STREQ(blanks, "   ");
  blank_string(blanks, 0);
  EXPECT_STREQ(blanks, "");
}

TEST(Case, CopiesAndConditionalCopy) {
  char tgt[16];
  upcasecpy(tgt, "mIx3d");
  EXPECT_STREQ(tgt, "MIX3D");
  EXPECT_EQ(upcasestr_len(nullptr), 0);
  char s[] = "abc";
  EXPECT_EQ(upcasestr_len(s), 3);
  EXPECT_STREQ(s, "ABC");

  Recorder rec;
  ORVELSYS sys{record_cb, &rec, nullptr};
  const char *upper = "ALREADY UPPER 123 \xe9";
  EXPECT_EQ(orvelsys_upcase_maybe_cpymalloc(upper, &sys, nullptr), upper);
  const char *lower = "Mixed case";
  char *copy = orvelsys_upcase_maybe_cpymalloc(lower, &sys, nullptr);
  ASSERT_NE(copy, lower);
  EXPECT_STREQ(copy, "MIXED CASE");
  EXPECT_STREQ(lower, "Mixed case");
  orvelsys_free(copy, 0, &sys, nullptr);
  EXPECT_EQ(orvelsys_upcase_maybe_cpymalloc(nullptr, &sys, nullptr), nullptr);
  EXPECT_TRUE(rec.msgs.empty());
}

TEST(Digits, Tests) {
  struct Case {
    const char *s;
    int isdigit, digit;
  } cases[] = {{"0123", 1, 1}, {"", 1, 0}, {nullptr, 1, 0}, {"12a", 0, 0}, {" 1", 0, 0}, {"-1", 0, 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(isdigit_str(c.s), c.isdigit) << (c.s ? c.s : "(null)");
    EXPECT_EQ(digitstr(c.s), c.digit) << (c.s ? c.s : "(null)");
  }
  EXPECT_EQ(orvelsys_safe_strlen(nullptr), 0u);
  EXPECT_EQ(orvelsys_safe_strlen("abcd"), 4u);
  EXPECT_EQ(generic_strlen("abcde"), 5u);
}

TEST(Copy, OverlappingStrcpy) {
  char buf[16] = "ABCDEF";
  EXPECT_EQ(orvel_strcpy(buf, buf + 2), buf);
  EXPECT_STREQ(buf, "CDEF");
  char buf2[16] = "ABCDEF";
  orvel_strcpy(buf2 + 2, buf2);
  EXPECT_STREQ(buf2 + 2, "ABCDEF");
}

TEST(Copy, Strncpy) {
  struct Case {
    const char *src;
    size_t len;
    int term;
    const char *want;  // the len bytes written, as text with '.' for zeros
  } cases[] = {
      {"AB", 5, 0, "AB..."},    {"ABCDE", 5, 0, "ABCDE"}, {"ABCDE", 5, 1, "ABCD."},
      {"ABCDEFG", 3, 0, "ABC"}, {"ABCDEFG", 3, 1, "AB."}, {"", 2, 1, ".."},
  };
  for (const Case &c : cases) {
    char buf[16];
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(orvel_strncpy(buf, c.src, c.len, c.term), buf);
    std::string got;
    for (size_t i = 0; i < c.len; ++i)
      got += buf[i] ? buf[i] : '.';
    EXPECT_EQ(got, c.want) << c.src << " len " << c.len;
    EXPECT_EQ(buf[c.len], '#') << "nothing written past len";
  }
  char buf[4] = "XYZ";
  orvel_strncpy(buf, "AB", 0, 1);
  EXPECT_STREQ(buf, "XYZ");
  char ov[16] = "ABCDEF";
  orvel_strncpy(ov + 1, ov, 6, 0);
  EXPECT_EQ(std::string(ov, 7), "AABCDEF");
}

TEST(CopyDeath, StrncpyNeedsBothPointers) {
  char buf[4];
  EXPECT_DEATH(orvel_strncpy(buf, nullptr, 2, 1), "dest != \\(\\(void \\*\\)0\\) && src != \\(\\(void \\*\\)0\\)");
}

TEST(Search, LastAndByOffset) {
  const char *text = "ab--ab--ab";
  EXPECT_EQ(strstr_last(text, "ab"), text + 8);
  EXPECT_EQ(strstr_last(text, "zz"), nullptr);
  EXPECT_EQ(strstr_last(text, ""), nullptr);
  const char *over = "aaaa";
  EXPECT_EQ(strstr_last(over, "aa"), over + 2) << "occurrences are counted without overlap";
  const char *odd = "aaa";
  EXPECT_EQ(strstr_last(odd, "aa"), odd);

  struct Case {
    int offset;
    int want_pos;     // -1 for NULL
    int want_stored;  // value in loc_reverse_offset, 99 when untouched
  } cases[] = {
      {0, 0, 99}, {1, 4, 99}, {2, 8, 99}, {3, -1, 99}, {-1, 8, 99}, {-2, 4, 99}, {-3, 0, 99}, {-4, -1, 3}, {-10, -1, 3},
  };
  for (const Case &c : cases) {
    for (int len : {-1, 0, 2}) {
      int stored = 99;
      char *got = orvelsys_strstr_offset(text, "ab", c.offset, len, &stored);
      EXPECT_EQ(got, c.want_pos < 0 ? nullptr : text + c.want_pos) << "offset " << c.offset << " len " << len;
      EXPECT_EQ(stored, c.want_stored) << "offset " << c.offset;
    }
  }
  int stored = 99;
  EXPECT_EQ(orvelsys_strstr_offset(text, "zz", -1, -1, &stored), nullptr);
  EXPECT_EQ(stored, 0);
  stored = 99;
  EXPECT_EQ(orvelsys_strstr_offset(text, "zz", 2, -1, &stored), nullptr);
  EXPECT_EQ(stored, 99);
  EXPECT_EQ(orvelsys_strstr_offset(over, "aa", 1, -1, nullptr), over + 2);
  EXPECT_EQ(orvelsys_strstr_offset(over, "aa", -1, -1, nullptr), over + 2);
  // An empty text to look for has no countable occurrences; this must end.
  EXPECT_EQ(orvelsys_strstr_offset(text, "", 2, -1, nullptr), nullptr);
  EXPECT_EQ(orvelsys_strstr_offset(text, "", 0, -1, nullptr), text);
}

std::vector<std::string> all_tokens(const char *input, const char *delims, int skip) {
  std::vector<std::string> out;
  std::string in = input;
  char *cursor = in.data();
  char buf[64];
  while (orvel_strtok(&cursor, delims, buf, skip))
    out.emplace_back(buf);
  EXPECT_STREQ(buf, "") << "the buffer is cleared by the call that finds nothing";
  return out;
}

TEST(Tokens, SkippingAndNotSkipping) {
  using V = std::vector<std::string>;
  struct Case {
    const char *in, *delims;
    int skip;
    V want;
  } cases[] = {
      {"a,,b", ",", 0, {"a", "", "b"}},
      {"a,,b", ",", 1, {"a", "b"}},
      {"a,b,", ",", 0, {"a", "b"}},
      {",,a", ",", 0, {"", "a"}},
      {" ;a; b ;;", "; ", 1, {"a", "b"}},
      {"", ",", 0, {}},
      {",", ",", 0, {}},
      {"abc", ",", 1, {"abc"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(all_tokens(c.in, c.delims, c.skip), c.want) << c.in << " skip " << c.skip;

  std::string in = "x,";
  char *cursor = in.data();
  char buf[8];
  ASSERT_NE(Strtok(&cursor, ",", buf), nullptr);
  char *before = cursor;
  EXPECT_EQ(Strtok(&cursor, ",", buf), nullptr);
  EXPECT_EQ(cursor, before) << "no token, no move";
}

TEST(Tokens, SplitString) {
  Recorder rec;
  ORVELSYS sys{record_cb, &rec, nullptr};
  struct Case {
    const char *in;
    int max;
    std::vector<std::string> want;
  } cases[] = {
      {" alpha , beta\t,,gamma  ,", 10, {"alpha", "beta", "gamma"}},
      {"a,b,c,d", 2, {"a", "b"}},
      {"a, ,b", 5, {"a", "", "b"}},
      {",,,", 3, {}},
      {"one", 0, {}},
  };
  for (const Case &c : cases) {
    int n = -1;
    char **v = orvelsys_split_string2(",", c.in, c.max, &n, &sys, nullptr);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(n, (int)c.want.size()) << c.in;
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(v[i], c.want[i]) << c.in;
    EXPECT_EQ(v[n], nullptr) << "vector is NULL-terminated";
    Orvelsys_free_vector_of_strings(&v, n, &sys, nullptr);
    EXPECT_EQ(v, nullptr);
  }
  int n = 7;
  EXPECT_EQ(orvelsys_split_string2(",", nullptr, 3, &n, &sys, nullptr), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(rec.msgs.empty());
}

TEST(Output, MessageToFileAndMemory) {
  Recorder rec;
  ORVELSYS sys{record_cb, &rec, nullptr};
  FILE *fp = tmpfile();
  ASSERT_NE(fp, nullptr);
  char mem[64];
  char *mp = mem;
  orvelsys_fm_printf(fp, &mp, "first %s line\n", &sys, nullptr);
  orvelsys_fm_printf(nullptr, &mp, "second", &sys, nullptr);
  EXPECT_STREQ(mem, "first %s line\nsecond");
  EXPECT_EQ(mp, mem + strlen(mem));
  rewind(fp);
  char back[64] = {0};
  ASSERT_NE(fgets(back, sizeof back, fp), nullptr);
  EXPECT_STREQ(back, "first %s line\n") << "the message is never a format";
  fclose(fp);
  EXPECT_TRUE(rec.msgs.empty());

  FILE *ro = fopen("/dev/null", "r");
  ASSERT_NE(ro, nullptr);
  orvelsys_fm_printf(ro, nullptr, "x", &sys, nullptr);
  fclose(ro);
  ASSERT_EQ(rec.msgs.size(), 1u);
  EXPECT_EQ(rec.msgs[0], "fail to write to a file");
}

TEST(Output, QuoteDelimiter) {
  char out[64];
  const char *field = "a,\"b\"";
  EXPECT_EQ(str_quote_delimiter(field, ",", out), out);
  EXPECT_STREQ(out, "\"a,\"\"b\"\"\"");
  const char *plain = "a \"b\"";
  EXPECT_EQ(str_quote_delimiter(plain, ",", out), plain);
  EXPECT_STREQ(out, plain);
  EXPECT_EQ(str_quote_delimiter(field, ",", nullptr), nullptr);
  EXPECT_EQ(str_quote_delimiter("x;;y", ";;", out), out);
  EXPECT_STREQ(out, "\"x;;y\"");
  char inplace[32] = "\"q\",r";
  EXPECT_EQ(str_quote_delimiter(inplace, ",", inplace), inplace);
  EXPECT_STREQ(inplace, "\"\"\"q\"\",r\"");
}

TEST(Scrambler, SelfInverseWithinClasses) {
  const std::string plain = "HELLO, World 2024! (A+B)*C-D/E #%&";
  std::string once = plain;
  coder(once.data());
  ASSERT_EQ(once.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    unsigned char p = (unsigned char)toupper((unsigned char)plain[i]), c = (unsigned char)once[i];
    EXPECT_EQ(isupper(p) != 0, isupper(c) != 0) << i;
    EXPECT_EQ(isdigit(p) != 0, isdigit(c) != 0) << i;
    if (!isalnum(p) && !strchr("!#%&()*+-/", p)) {
      EXPECT_EQ(p, c) << "other characters stay: " << i;
    }
  }
  EXPECT_NE(once, plain);
  std::string twice = once;
  coder(twice.data());
  std::string upper = plain;
  upcasestr(upper.data());
  EXPECT_EQ(twice, upper);

  std::string marked = "$$" + once;
  EXPECT_EQ(ifcoder(marked.c_str()), 1);
  EXPECT_EQ(uncoder(marked.data()), 0);
  EXPECT_EQ(marked, "  " + upper);
  EXPECT_EQ(ifcoder("@@x"), 2);
  EXPECT_EQ(ifcoder("$x"), 0);
  EXPECT_EQ(ifcoder(""), 0);
}

}  // namespace

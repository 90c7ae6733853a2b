// The token cursor: what each primitive gives and where it leaves the
// cursor, keyword lookups by their four methods, and the syntax errors with
// the word they quote.
#include <cstdio>
#include <functional>
#include <string>

#include "lex_fixture.h"

using lextest::Lex;

namespace {

struct Case {
  const char *text;
  const char *what;
  std::function<long(CMO *)> op;
  long result;
  long pos; /* cursor offset afterwards */
};

TEST(TokenCursor, ResultsAndWhereTheCursorStays) {
  static const char *const sorted[] = {"ALPHA", "BETA", "DELTA", "GAMMA", "\xC0Z", nullptr};
  static const char *const a_ab[] = {"A", "AB", nullptr};
  static const char *const pay[] = {"PAY", nullptr};
  static const char *const pattern[] = {"PAY", "RUL", nullptr};
  const Case cases[] = {
      {"ABC", "maybe_len on a prefix", [](CMO *c) { return (long)pars_maybe_len(c, "AB"); }, 2, 2},
      {"ABC", "maybe_word on a longer word", [](CMO *c) { return (long)pars_maybe_word(c, "AB"); }, 0, 0},
      {" AB,C", "maybe_word before a comma", [](CMO *c) { return (long)pars_maybe_word(c, "AB"); }, 0, 0},
      {" AB C", "maybe_word before a blank", [](CMO *c) { return (long)pars_maybe_word(c, "AB"); }, 2, 3},
      {"  XY", "maybe_word without a match", [](CMO *c) { return (long)pars_maybe_word(c, "AB"); }, 0, 2},
      {"  ABC", "peek_len", [](CMO *c) { return (long)pars_peek_len(c, "AB"); }, 2, 2},
      {" ;", "maybe_char", [](CMO *c) { return (long)pars_maybe_char(c, ';'); }, 1, 2},
      {" ,", "maybe_char, other", [](CMO *c) { return (long)pars_maybe_char(c, ';'); }, 0, 1},
      {" (", "peek_char", [](CMO *c) { return (long)pars_peek_char(c, '('); }, 1, 1},
      {"AB", "method 0: the first prefix", [](CMO *c) { return (long)pars_ith_name_from_list2(c, a_ab, 0, 0, 0, -1); },
       0, 1},
      {"AB", "method 2: the whole word", [](CMO *c) { return (long)pars_ith_name_from_list2(c, a_ab, 0, 0, 2, -1); },
       1, 2},
      {"PAYMENT(1)", "method 1: on to the token end",
       [](CMO *c) { return (long)pars_ith_name_from_list2(c, pay, 0, 0, 1, -1); }, 0, 7},
      {" GAMMA X", "method 3: sorted", [](CMO *c) { return (long)pars_ith_name_from_list2(c, sorted, 0, 0, 3, -1); },
       3, 6},
      {"\xC0Z", "method 3 compares unsigned bytes",
       [](CMO *c) { return (long)pars_ith_name_from_list2(c, sorted, 5, 0, 3, -1); }, 4, 2},
      {" GAMM", "method 3: a shorter word is no entry",
       [](CMO *c) { return (long)pars_ith_name_from_list2(c, sorted, 0, 0, 3, -1); }, -1, 1},
      {"   ZZZ", "no match: the default, cursor after the blanks",
       [](CMO *c) { return (long)pars_ith_name_from_list2(c, a_ab, 0, 0, 0, -7); }, -7, 3},
      {"   ! note", "data_remains before a comment", [](CMO *c) { return (long)pars_data_remains(c); }, 0, 3},
      {"   X", "data_remains before a letter", [](CMO *c) { return (long)pars_data_remains(c); }, 1, 3},
      {"   ", "data_remains at the end", [](CMO *c) { return (long)pars_data_remains(c); }, 0, 3},
      {" AB", "scan_word counts the blank", [](CMO *c) { return (long)cm_scan_word(c); }, 3, 0},
      {"#A_1,X", "scan_word over symbol characters", [](CMO *c) { return (long)cm_scan_word(c); }, 4, 0},
      {"-X", "scan_word takes any first character", [](CMO *c) { return (long)cm_scan_word(c); }, 2, 0},
      {"-3.5E", "num_or_expr: a letter", [](CMO *c) { return (long)cm_next_absi_token_is_num_or_expr(c); }, 0, 0},
      {"  12 A", "num_or_expr: digits", [](CMO *c) { return (long)cm_next_absi_token_is_num_or_expr(c); }, 1, 2},
      {"(1+2)*3", "num_or_expr: a formula", [](CMO *c) { return (long)cm_next_absi_token_is_num_or_expr(c); }, 1, 0},
      {"12,B", "num_or_expr: the whole blank-delimited word",
       [](CMO *c) { return (long)cm_next_absi_token_is_num_or_expr(c); }, 0, 0},
      {"  ", "num_or_expr at the end", [](CMO *c) { return (long)cm_next_absi_token_is_num_or_expr(c); }, 0, 2},
      {"(A)", "skip_past_end_of_tkn passes the first character",
       [](CMO *c) { return skip_past_end_of_tkn(c), 0L; }, 0, 2},
      {" A", "skip_past_end_of_tkn on a blank", [](CMO *c) { return skip_past_end_of_tkn(c), 0L; }, 0, 0},
      {"  #V1;X", "skip_next_name_tkn stops at ;", [](CMO *c) { return skip_next_name_tkn(c), 0L; }, 0, 5},
      {" (", "starting_expr", [](CMO *c) { return (long)cm_pars_starting_expr(c); }, 1, 1},
      {" PAYMENT RULES X", "pattern: abbreviations of the tokens",
       [](CMO *c) { return (long)cm_pars_pattern_matches(c, pattern); }, 1, 14},
      {" PAYMENT X", "pattern: a token differs", [](CMO *c) { return (long)cm_pars_pattern_matches(c, pattern); }, 0,
       0},
      {" , X", "end_expr: comma", [](CMO *c) { return (long)cm_pars_end_expr(c); }, 1, 2},
      {" XEND", "end_expr: XEND", [](CMO *c) { return (long)cm_pars_end_expr(c); }, 1, 5},
      {" X", "end_expr: none", [](CMO *c) { return (long)cm_pars_end_expr(c); }, 0, 1},
      {" YES", "yes_no", [](CMO *c) { return (long)pars_yes_no(c); }, 1, 4},
      {"QUARTERLY", "frequency", [](CMO *c) { return (long)pars_freq_mos(c, 0); }, 4, 9},
      {"QUARTERLY", "frequency in months", [](CMO *c) { return (long)pars_freq_mos(c, 1); }, 3, 9},
      {"Q", "frequency letter", [](CMO *c) { return (long)pars_freq_mos(c, 0); }, 4, 1},
      {"TRUEX Y", "true_false by prefix, to the token end", [](CMO *c) { return (long)pars_true_false(c); }, 1, 5},
      {"COMPOUND", "interest method", [](CMO *c) { return (long)pars_imethod(c); }, 1, 8},
      {"990", "date list ends at 99", [](CMO *c) { return (long)cm_pars_end_of_datelist(c, 0); }, 1, 0},
      {"99", "long nines need 999", [](CMO *c) { return (long)cm_pars_end_of_datelist(c, 1); }, 0, 0},
      {"9999", "long nines", [](CMO *c) { return (long)cm_pars_end_of_datelist(c, 1); }, 1, 0},
      {" !", "a blank before ! ends nothing", [](CMO *c) { return (long)cm_pars_end_of_datelist(c, 0); }, 0, 0},
      {"99", "only ! with negative nines", [](CMO *c) { return (long)cm_pars_end_of_datelist(c, -1); }, 0, 0},
      {"USER", "agency USER is whole-loan", [](CMO *c) { return (long)pars_agency(c); }, 10, 4},
      {"FNMA ", "agency by the table", [](CMO *c) { return (long)pars_agency(c); }, 1, 4},
      {"AB  CD", "on to the next token", [](CMO *c) { return pars_on_to_next_tkn(c), 0L; }, 0, 4},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Lex x(k.text);
    long got = 0;
    EXPECT_EQ(x.stops([&] { got = k.op(x.c); }), "");
    EXPECT_EQ(got, k.result);
    EXPECT_EQ(x.pos(), k.pos);
  }
}

TEST(TokenCursor, WordsAndStrings) {
  Lex x("  #ABC_1+2");
  char *w = nullptr;
  x.c->cmo_pars_tknp += 2;
  w = cm_pars_word_malloc(x.c);
  EXPECT_STREQ(w, "#ABC_1");
  EXPECT_EQ(x.rest(), "+2");
  orvelsys_free(w, 0, &x.c->cmo_orvelsys, nullptr);

  char buff[8];
  x.set("  LONGWORD1 X");
  EXPECT_EQ(cm_pars_word(x.c, buff, 5, 0), -1);
  EXPECT_STREQ(buff, "LONGW");
  EXPECT_EQ(x.pos(), 2);  // before the word
  EXPECT_EQ(cm_pars_word(x.c, nullptr, 9, 0), 9);
  EXPECT_EQ(x.pos(), 11);
  x.set("LONGWORD1");
  EXPECT_NE(x.stops([&] { cm_pars_word(x.c, buff, 5, 1); }).find(" Exceeded maximum allowed word length "),
            std::string::npos);

  // Quoted strings: 500 characters are read, 501 are too long.
  for (int n : {0, 500, 501}) {
    SCOPED_TRACE(n);
    x.set(" \"" + std::string(n, 'S') + "\" X");
    char *s = nullptr;
    const std::string stop = x.stops([&] { s = pars_maybe_string(x.c); });
    if (n <= 500) {
      EXPECT_EQ(stop, "");
      EXPECT_EQ(std::string(s), std::string(n, 'S'));
      EXPECT_EQ(x.rest(), " X");
      orvelsys_free(s, 0, &x.c->cmo_orvelsys, nullptr);
    } else {
      EXPECT_NE(stop.find("  \"" + std::string(500, 'S') + "...\" identifier is too long (max length=500)"),
                std::string::npos)
          << stop;
    }
  }
  x.set("  X");
  EXPECT_EQ(pars_maybe_string(x.c), nullptr);
  EXPECT_EQ(x.pos(), 2);

  // An identifier stops before its terminator, also when it is cut.
  char id[6];
  x.set("  ABCDEFGH;Z");
  EXPECT_EQ(pars_name_expand(x.c, id, ';', 0, 5, nullptr), 5);
  EXPECT_STREQ(id, "ABCDE");
  EXPECT_EQ(x.rest(), ";Z");
  x.set(" AB\tC");
  EXPECT_EQ(pars_name_expand(x.c, id, ' ', 0, 5, nullptr), 2);
  EXPECT_EQ(x.rest(), "\tC");
  x.set(" AB");
  EXPECT_NE(x.stops([&] { pars_name_expand(x.c, id, ' ', 3, 5, "LBL"); })
                .find(" LBL \"AB\" identifier is too short (min length=3)"),
            std::string::npos);
}

// The indexed lookup must answer as the list search does, cursor included,
// whatever the order of the entries: a prefix entry before a longer one, an
// empty entry, words of other first letters in between.
TEST(TokenCursor, IndexedKeywordListAnswersAsTheListSearch) {
  static const char *const list[] = {"PAY", "B", "PAYMENT", "", "PA", "BALANCE", "P_X", "<=", "<", nullptr};
  const CmWordIndex index(list);
  const char *const texts[] = {"PAYMENT(1)", " PAY ", "PAYMENTS", "PA", "P_X,", "BAL", "BALANCE2", "B",
                               "<= 3",       "< 3",   "Z",        "",   "  ", "pay", "PAX"};
  for (const char *text : texts)
    for (int method : {0, 1, 2}) {
      SCOPED_TRACE(std::string("\"") + text + "\" method " + std::to_string(method));
      Lex x(text);
      const int want = pars_ith_name_from_list2(x.c, list, 0, 0, method, -9);
      const long want_pos = x.pos();
      x.set(text);
      EXPECT_EQ(pars_ith_name_from_index(x.c, index, 0, method, -9), want);
      EXPECT_EQ(x.pos(), want_pos);
    }
}

TEST(TokenCursor, SyntaxErrorsQuoteTheWordAndTheExpectation) {
  static const char *const a_ab[] = {"A", "AB", nullptr};
  struct ErrCase {
    const char *what;
    std::string text;
    std::function<void(CMO *)> op;
    std::string message;
  } cases[] = {
      {"exact", "  ABD E", [](CMO *c) { pars_exact(c, "ABC"); }, "Incorrect syntax at \"ABD\". Expecting: \"ABC\""},
      {"exact char", " X", [](CMO *c) { pars_exact_char(c, ';'); }, "Incorrect syntax at \"X\". Expecting: \";\""},
      {"whole word", " ABCD", [](CMO *c) { pars_exact_word(c, "ABC"); },
       "Incorrect syntax at \"ABCD\". Expecting: whole word of \"ABC\""},
      {"keyword", " QTR", [](CMO *c) { pars_freq_mos(c, 0); }, "Incorrect syntax at \"QTR\". Not a valid keyword"},
      {"keyword list", " Z", [](CMO *c) { pars_ith_name_from_list2(c, a_ab, 0, 1, 0, -1); },
       "Incorrect syntax at \"Z\". Not a valid keyword"},
      {"agency outside whole loans", " NOSUCH", [](CMO *c) { pars_agency(c); },
       "Incorrect syntax at \"NOSUCH\". Not a valid keyword"},
      {"end of line", "   ", [](CMO *c) { pars_exact(c, "X"); },
       "Incorrect syntax at the end of line. Expecting: \"X\""},
      {"a long word", std::string(150, 'W'), [](CMO *c) { pars_exact(c, "X"); },
       "Incorrect syntax at \"" + std::string(100, 'W') + "...\". Expecting: \"X\""},
      {"yes or no", " MAYBE", [](CMO *c) { pars_yes_no(c); }, "Incorrect syntax at \"MAYBE\". Not a valid keyword"},
  };
  for (const ErrCase &k : cases) {
    SCOPED_TRACE(k.what);
    Lex x(k.text);
    const std::string stop = x.stops([&] { k.op(x.c); });
    EXPECT_EQ(stop.substr(0, k.message.size()), k.message);
  }
}

TEST(TokenCursor, WhereTheCursorStaysWhenTheParseGoesOn) {
  Lex x("  ABD");
  x.let_errors_pass();
  EXPECT_EQ(pars_exact(x.c, "ABC"), 1);
  EXPECT_EQ(x.pos(), 4);  // after the characters that matched
  x.set(" ABCD");
  EXPECT_EQ(pars_exact_word(x.c, "ABC"), 0);
  EXPECT_EQ(x.pos(), 0);  // back before the blanks
  x.set(" X");
  EXPECT_EQ(pars_exact_char(x.c, ';'), 1);
  EXPECT_EQ(x.pos(), 1);
  static const char *const a_ab[] = {"A", "AB", nullptr};
  x.set("  Z");
  EXPECT_EQ(pars_ith_name_from_list2(x.c, a_ab, 0, 1, 2, -5), -5);
  EXPECT_EQ(x.pos(), 2);
  ASSERT_EQ(x.passed.size(), 4u);
  // A word outside the frequency table has no frequency.
  x.set("QTR");
  EXPECT_EQ(pars_freq_mos(x.c, 1), 0);
}

TEST(TokenCursor, AgencyWordsOfWholeLoanDeals) {
  Lex x(" NOSUCH X");
  x.c->cmo_deal_category = 2;
  EXPECT_EQ(x.stops([&] { EXPECT_EQ(pars_agency(x.c), 10); }), "");
  EXPECT_EQ(x.rest(), " X");
}

// Printed reports of parse errors in a file wait for a key press: the
// tests give them an empty input.
template <class F>
void with_empty_input(F &&f) {
  FILE *in = tmpfile();
  FILE *saved = stdin;
  stdin = in;
  testing::internal::CaptureStdout();
  f();
  testing::internal::GetCapturedStdout();
  stdin = saved;
  fclose(in);
}

TEST(TokenCursor, AMismatchReachesTheErrorInformationWithFileLineAndColumn) {
  Lex x("TRANCHE  \"A1\" PAYS X");
  char fn[] = "deal1.cdi";
  x.c->cmo_pars_fn = fn;
  x.c->cmo_parsing_what = 1;
  x.c->cmo_pars_recnum = 12;
  x.c->cmo_pars_tknp += 13;
  std::string stop;
  with_empty_input([&] { stop = x.stops([&] { pars_exact(x.c, "PAYRULE"); }); });
  EXPECT_NE(stop.find("Incorrect syntax at \"PAYS\". Expecting: \"PAYRULE\""), std::string::npos) << stop;
  ERRINFO *info = ocmo_errinfo(&x.d.top.ocmo);
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->errinfo_pars_fn, nullptr);
  EXPECT_STREQ(info->errinfo_pars_fn, "deal1.cdi");
  EXPECT_EQ(info->errinfo_pars_recnum, 12);
  EXPECT_EQ(info->errinfo_pars_reccol, 15);
  EXPECT_EQ(info->errinfo_pars_errwhen, 2);
  EXPECT_NE(std::string(info->errinfo_errmsg).find("Expecting: \"PAYRULE\""), std::string::npos);
  x.c->cmo_pars_fn = nullptr;
}

}  // namespace

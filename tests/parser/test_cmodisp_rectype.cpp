// Record typing: kinds of "!" and first-word keywords, continuation words,
// comments and empty records, and the conditional keys that skip sections.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "load_fixture.h"
#include "payment/cmosymbl.h"

using namespace loadtest;
using ::testing::StartsWith;

namespace {

struct Typed {
  int kind;
  std::string rest;  // what typing left for the section parser
};

// Types every record of text; the trap code of an error that stopped it.
int type_all(LoadDeal &d, const std::string &text, std::vector<Typed> &out) {
  d.input(text);
  return d.trap([&] {
    cm_init_cmosymbl(d.c);
    while (!cm_rdrec_v3(d.c, 1, 3, nullptr)) {
      const int kind = cm_rectype(d.c);
      char *p = d.c->cmo_pars_tknp;
      while (*p == ' ')
        p++;
      out.push_back({kind, p});
    }
  });
}

std::vector<int> kinds_of(const std::vector<Typed> &t) {
  std::vector<int> k;
  for (auto &x : t)
    k.push_back(x.kind);
  return k;
}

struct KindCase {
  const char *record;
  int kind;
  const char *rest;
};

TEST(RecordTyping, KindsOfSingleRecords) {
  const KindCase cases[] = {
      {"!0 a numbered comment", -1, "!0 A NUMBERED COMMENT"},
      {"! ! twice", -1, "! TWICE"},
      {"!", -5, ""},
      {"! NOT A KEYWORD", -1, "NOT A KEYWORD"},
      {"! TRANCHE \"A1\" SEN", 2, "\"A1\" SEN"},
      {"TRANCHE \"A1\"", 2, "\"A1\""},
      {"! TRIGGER \"T\"", -1, "TRIGGER \"T\""},
      {"TRIGGER \"T\"", 84, "\"T\""},
      {"! BOND VALUE OPTIONS X", 6, "X"},
      {"! BOND VALUES INFORMATION", 5, ""},
      {"! BOND VALUE REINVESTMENT RATES", 7, ""},
      {"! BOND", -1, "BOND"},
      {"! PRICING SPEED 100 PSA", 21, "100 PSA"},
      {"! DEAL SIZE 400000000", 22, "400000000"},
      {"DEAL SIZE 5", 22, "5"},
      {"! CMO BLOCK PAYMENT RULES", 1, ""},
      {"PAYMENT_RULES", 1, ""},
      {"! UPDATE_RULES : X", 63, "X"},
      {"! CDU VARIANCE = 3", 17, "3"},
      {"! SPECIAL_HAZARD TERMINATION 1", 31, "1"},
      {"! COLLATERAL CLOSING", 11, "CLOSING"},
      {"! VERSION", 11, ""},
      {"INCLUDE \"X\"", 66, "\"X\""},
      {"! INCLUDE \"X\"", -1, "INCLUDE \"X\""},
      {"DEAL_ENTITY X", 132, "X"},
      {"! CTRLNO 5", 77, "5"},
      {"! END_COLLAT:", 106, ":"},
  };
  for (const KindCase &k : cases) {
    LoadDeal d;
    std::vector<Typed> t;
    ASSERT_EQ(type_all(d, std::string(k.record) + "\n", t), 0) << k.record << ": " << d.msg();
    ASSERT_EQ(t.size(), 1u) << k.record;
    EXPECT_EQ(t[0].kind, k.kind) << k.record;
    EXPECT_EQ(t[0].rest, k.rest) << k.record;
  }
}

TEST(RecordTyping, UnknownFirstWordsNameTheirLine) {
  for (const char *bad : {"FOO BAR", "1ABC", "A B"}) {
    LoadDeal d;
    std::vector<Typed> t;
    EXPECT_NE(type_all(d, std::string("! DEAL SIZE 1\n") + bad + "\n", t), 0) << bad;
    EXPECT_THAT(d.msg(), StartsWith("Unknown CDI/CDU record. If a comment, start the record with ! Line 2,")) << bad;
  }
  LoadDeal d;
  std::vector<Typed> t;
  EXPECT_NE(type_all(d, "! COLLAT_CONTEXSEN\n", t), 0);
  EXPECT_THAT(d.msg(), StartsWith("COLLAT_CONTEXSEN can only be used in collat section. If a comment, start the record with ! Line 1,"));
}

TEST(RecordTyping, LoneCmoRecordDropsTheNextTwoWithoutDealer) {
  LoadDeal d;
  std::vector<Typed> t;
  ASSERT_EQ(type_all(d, "! CMO\nX Y\nZ W\n! DEAL SIZE 3\n", t), 0) << d.msg();
  EXPECT_EQ(kinds_of(t), (std::vector<int>{-1, 22}));
}

TEST(RecordTyping, ConditionalSections) {
  struct Case {
    int mode;
    int assumption;
    const char *text;
    std::vector<int> kinds;
  } cases[] = {
      // PRICING keeps its section only in mode 0, CLOSING the opposite; a
      // skipped section ends at the next "!" record, which is typed.
      {0, 0, "! PRICING\nDEAL SIZE 2\n! DEAL SIZE 1\n", {-1, 22, 22}},
      {1, 0, "! PRICING\nUNKNOWN WORDS\n! DEAL SIZE 1\n", {22}},
      {0, 0, "! CLOSING\nUNKNOWN WORDS\n! DEAL SIZE 1\n", {22}},
      {1, 0, "! CLOSING ! DEAL SIZE 2\n", {22}},
      {0, 2, "! TAX ! DEAL SIZE 2\n! DEAL SIZE 1\n", {22, 22}},
      {0, 3, "! NOT_TAX ! DEAL SIZE 2\nX Y\n! DEAL SIZE 1\n", {22}},
      {0, 0, "! TAX\nX Y\n! DEAL SIZE 1\n", {22}},
      {0, 0, "! NOT_TAX ! DEAL SIZE 2\n", {22}},
      // IFEVAL truncates toward zero.
      {0, 0, "! IFEVAL 0.9\nX Y\n! DEAL SIZE 1\n", {22}},
      {0, 0, "! IFEVAL -1 ! DEAL SIZE 1\n", {22}},
      {0, 0, "! IFEVAL -0.99\nX Y\n! DEAL SIZE 1\n", {22}},
      // A value past every integer is not 0 (and no undefined conversion).
      {0, 0, "! IFEVAL 1000000000000000000000000000000 ! DEAL SIZE 2\n! DEAL SIZE 1\n", {22, 22}},
      {0, 0, "! IFEVAL -1000000000000000000000000000000 ! DEAL SIZE 2\n! DEAL SIZE 1\n", {22, 22}},
      {0, 0, "! IFDEF V1\nTRANCHE \"A\"\n", {-1, 2}},
      {0, 0, "! IFDEF #NOSUCH\nX Y\n! DEAL SIZE 1\n", {22}},
      {0, 0, "! IFNDEF #NOSUCH ! DEAL SIZE 1\n", {22}},
      // Skipped sections do not nest: only ENDSKIP A ends the skip.
      {0, 0, "! SKIPTO \"A\"\n! SKIPTO \"B\"\nX Y\n! ENDSKIP \"B\"\nX Y\n! ENDSKIP \"A\"\n! DEAL SIZE 1\n", {-1, 22}},
      {0, 0, "! ENDSKIP \"Z\"\n! DEAL SIZE 1\n", {-1, 22}},
  };
  for (const Case &k : cases) {
    LoadDeal d(k.mode);
    d.c->cmo_seek_cdi_collat_assumption = (char)k.assumption;
    std::vector<Typed> t;
    ASSERT_EQ(type_all(d, k.text, t), 0) << k.text << ": " << d.msg();
    EXPECT_EQ(kinds_of(t), k.kinds) << k.text;
  }
}

TEST(RecordTyping, MissingEndskipNamesTheActiveLabel) {
  LoadDeal d;
  std::vector<Typed> t;
  EXPECT_NE(type_all(d, "! SKIPTO \"A\"\n! SKIPTO \"B\"\n! ENDSKIP \"B\"\n", t), 0);
  EXPECT_THAT(d.msg(), StartsWith("SKIP label not found: A,"));
}

// A chain of conditions on one record is typed in a loop, not by recursion.
TEST(RecordTyping, LongChainsOfConditionsOnOneRecord) {
  std::string rec = "!";
  for (int i = 0; i < 1500; i++)
    rec += " IFDEF V1";
  rec += " ! DEAL SIZE 7\n";
  LoadDeal d;
  std::vector<Typed> t;
  ASSERT_EQ(type_all(d, rec, t), 0) << d.msg();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].kind, 22);
  EXPECT_EQ(t[0].rest, "7");
}

TEST(RecordTyping, EndOfCollateral) {
  LoadDeal d;
  for (int k : {-1, 9, 19, 20, 58})
    EXPECT_EQ(cmo_test_end_of_collat(d.c, k), 0) << k;
  for (int k : {-3, -4, 0, 2, 11, 66, 132})
    EXPECT_EQ(cmo_test_end_of_collat(d.c, k), 1) << k;
}

}  // namespace

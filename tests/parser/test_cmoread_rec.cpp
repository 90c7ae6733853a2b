// Lines and records of deal files: line ends, control characters, record
// length, continuation, upcasing with the written copy, the UTF-8 policy,
// merge texts, nibble-coded first lines, macros and the queue buffers.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "read_fixture.h"

using namespace readtest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

struct ReadFile : ::testing::Test {
  TempDir dir;
  Reader rd;
  void SetUp() override { rd.setup(); }
  // Writes the bytes as a deal file and starts reading it.
  void start(const std::string &bytes, const std::string &name = "deal.cdi") {
    write_file(dir.file(name), bytes);
    ASSERT_TRUE(rd.start(dir.file(name)));
  }
};

struct LinesCase {
  const char *what;
  std::string bytes;
  std::vector<std::string> records;
};

TEST_F(ReadFile, LineEndsControlsAndContinuationsGiveTheseRecords) {
  const std::vector<LinesCase> cases = {
      {"Ctrl-Z ends a line, not the input",
       std::string("A\x1a"
                   "B"),
       {"A", "B"}},
      {"CR LF as LF", "A\r\nB\r\n", {"A", "B"}},
      {"a CR inside a line disappears", "A\rB\n", {"AB"}},
      {"a last line without a line end", "A\nB", {"A", "B"}},
      {"empty lines are skipped", "\n\nA\n\n", {"A"}},
      {"a line of blanks is an empty record", "  \nX\n", {"", "X"}},
      {"a TAB is one blank", "A\tB\t\tC\n", {"A B  C"}},
      {"byte 7 is a blank",
       "A\x07"
       "B\n",
       {"A B"}},
      {"continuation after a blank", "AMOUNT 100 _\n200\n", {"AMOUNT 100 200"}},
      {"continuation right after the text", "ABC_\nDEF\n", {"ABCDEF"}},
      {"leading blanks of the continuation stay", "ABC_\n   DEF\n", {"ABC   DEF"}},
      {"a line of only the mark joins", "A _\n_\nB\n", {"A B"}},
      {"several continuations", "A_\nB_\nC\nD\n", {"ABC", "D"}},
      {"trailing blanks are cut", "KEY   \t \n", {"KEY"}},
      {"bytes 128-255 pass", "\xc3\xa9\xff\n", {"\xc3\xa9\xff"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    start(c.bytes);
    EXPECT_THAT(rd.texts(), ElementsAreArray(c.records));
  }
}

TEST_F(ReadFile, EmptyLinesAreCountedInTheLineNumber) {
  start("\n\nA\n\nB\n");
  std::vector<Rec> recs;
  ASSERT_EQ(rd.all(recs), 0);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].recnum, 3);
  EXPECT_EQ(recs[1].recnum, 5);
}

TEST_F(ReadFile, ARecordWithLowerCaseIsUpperCasedAndKeepsItsWrittenCopy) {
  start("NAME \"Abc\" x\nNAME \"ABC\"\nCAF\xc3\xa9\n");
  std::vector<Rec> recs;
  ASSERT_EQ(rd.all(recs), 0);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].text, "NAME \"ABC\" X");
  ASSERT_TRUE(recs[0].has_raw);
  EXPECT_EQ(recs[0].raw, "NAME \"Abc\" x");
  EXPECT_EQ(recs[0].raw.substr(6, 3), "Abc");  // the same offset in both
  EXPECT_FALSE(recs[1].has_raw);
  // Bytes above 127 are neither lower case nor changed.
  EXPECT_FALSE(recs[2].has_raw);
  EXPECT_EQ(recs[2].text, "CAF\xc3\xa9");
}

TEST_F(ReadFile, OnlyALinesOwnLettersDecideItsUpcasing) {
  // Long lines go through whole blocks; the next line's lower case shares
  // a block with this line's end.
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  start(upper + "\nabc" + upper + "\n" + upper + "{B}\n" + upper + upper + "x\n");
  std::vector<Rec> recs;
  ASSERT_EQ(rd.all(recs), 0) << rd.msg();
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_FALSE(recs[0].has_raw);
  EXPECT_EQ(recs[1].raw, "abc" + upper);
  EXPECT_EQ(recs[1].text, "ABC" + upper);
  EXPECT_FALSE(recs[2].has_raw);
  EXPECT_EQ(recs[3].raw, upper + upper + "x");
}

TEST_F(ReadFile, TheWrittenTextIsFoundAtTheTokenCursorsOffset) {
  start("  name \"Abc\"\n");
  Rec r;
  ASSERT_TRUE(rd.next(r));
  const char *tkn = rd.c->cmo_pars_tknp;
  EXPECT_STREQ(tkn, "NAME \"ABC\"");  // leading blanks skipped
  EXPECT_EQ(std::string(cm_pars_rawp(rd.c, tkn + 6), 3), "Abc");
  // Without leading-blank skipping the cursor is the record's start.
  start("  x\n");
  ASSERT_EQ(deal_trap(rd.c, [&] { cm_rdrec_v3(rd.c, 0, 3, nullptr); }), 0);
  EXPECT_EQ(rd.c->cmo_pars_tknp, rd.c->cmo_pars_rdrec);
}

TEST_F(ReadFile, RecordLengthLimit) {
  start(std::string(16383, 'X') + "\nB\n");
  EXPECT_THAT(rd.texts(), ElementsAre(std::string(16383, 'X'), "B"));

  start(std::string(16384, 'X') + "\n", "long.cdi");
  int code = 0;
  rd.texts(&code);
  EXPECT_NE(code, 0);
  EXPECT_THAT(rd.msg(), HasSubstr(dir.file("long.cdi") + " record 1 is too long.  Exceeds max allowed, 16384"));

  // A continuation line gets only the space left.
  start(std::string(9999, 'X') + "_\n" + std::string(8000, 'Y') + "\n", "cont.cdi");
  rd.texts(&code);
  EXPECT_NE(code, 0);
  EXPECT_THAT(rd.msg(), HasSubstr(" record 2 is too long.  Exceeds max allowed, " + std::to_string(16384 - 9999)));
}

TEST_F(ReadFile, ChecksOfBadCharactersAndEmptyContinuationsFollowTheCheckingLevel) {
  CMOERR *e = rd.c->cmo_cmoerrp;
  start(
      "A\x07"
      "B\n");
  e->cmoerr_error_checking_level = 1;
  int code = 0;
  rd.texts(&code);
  EXPECT_NE(code, 0);
  EXPECT_THAT(rd.msg(), HasSubstr("bad char (7)"));

  start(
      "A\x1b"
      "B\n",
      "esc.cdi");
  e->cmoerr_error_checking_level = 0;
  EXPECT_THAT(rd.texts(), ElementsAre("A B"));

  start("A _\n\nB\n", "gap.cdi");
  e->cmoerr_error_checking_level = 10;
  rd.texts(&code);
  EXPECT_NE(code, 0);
  EXPECT_THAT(rd.msg(), HasSubstr("Empty line could not follow continuation sign \"_\" "));
  start("A _\n\nB\n", "gap2.cdi");
  e->cmoerr_error_checking_level = 9;
  EXPECT_THAT(rd.texts(), ElementsAre("A B"));
}

TEST_F(ReadFile, ApplicationCases6And7EndARecordAtItsMark) {
  for (char app : {6, 7}) {
    rd.c->cmo_orvel_app_spec = app;
    start("A _\nB\n_\nC\n");
    EXPECT_THAT(rd.texts(), ElementsAre("A _", "B", "C"));
  }
}

TEST_F(ReadFile, NonUtf8BytesAreConvertedOrReported) {
  rd.c->cmo_disallow_non_utf8 = 2;
  start("caf\xe9 X\n");
  std::vector<Rec> recs;
  ASSERT_EQ(rd.all(recs), 0) << rd.msg();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].text, "CAF\xc3\xa9 X");
  EXPECT_EQ(recs[0].raw, "caf\xc3\xa9 X");

  // Bit 1 reports while the CDI is read.
  rd.c->cmo_disallow_non_utf8 = 3;
  rd.c->cmo_cmoerrp->cmoerr_error_checking_level = 1;
  start("CAF\xe9\n", "bad.cdi");
  int code = 0;
  rd.texts(&code);
  EXPECT_NE(code, 0);
  EXPECT_THAT(rd.msg(), HasSubstr("Invalid UTF8 character in record"));

  // Without a policy the byte passes unchanged.
  rd.c->cmo_disallow_non_utf8 = 0;
  start("CAF\xe9\n", "plain.cdi");
  EXPECT_THAT(rd.texts(), ElementsAre("CAF\xe9"));
}

TEST_F(ReadFile, TheEndOfInputLeavesTheCursorOnTheIncompleteRecord) {
  start("A\nB _");
  Rec r;
  ASSERT_TRUE(rd.next(r));
  int ended = -1;
  ASSERT_EQ(deal_trap(rd.c, [&] { ended = cm_rdrec_v3(rd.c, 1, 3, nullptr); }), 0);
  EXPECT_EQ(ended, 1);
  EXPECT_STREQ(rd.c->cmo_pars_tknp, "B ");
  EXPECT_EQ(rd.c->cmo_pars_rdrec_raw, nullptr);
}

TEST_F(ReadFile, SkipCommentRecordsGivesTheFirstCharacterOfTheNextRecord) {
  start("! one\n!two\nKEY 1\n");
  int c = 0;
  ASSERT_EQ(deal_trap(rd.c, [&] { c = skip_comment_recs(rd.c); }), 0);
  EXPECT_EQ(c, 'K');
  start("! only\n", "only.cdi");
  ASSERT_EQ(deal_trap(rd.c, [&] { c = skip_comment_recs(rd.c); }), 0);
  EXPECT_EQ(c, 0);
  // A comment still open at the end of the input.
  start("! only _\n", "open.cdi");
  EXPECT_NE(deal_trap(rd.c, [&] { c = skip_comment_recs(rd.c); }), 0);
  EXPECT_THAT(rd.msg(), HasSubstr("Unexpected end-of-file"));
}

// ---- merge texts ----

struct MergeCase {
  const char *what;
  const char *merge;
  int save_flag;
  std::vector<std::string> records;
};

TEST_F(ReadFile, AMergeTextIsReadAndTheInterruptedInputGoesOn) {
  const std::vector<MergeCase> cases = {
      {"no final line end", "M1\nM2", 1, {"M1", "M2", "X REST", "Y"}},
      // Mended: the saved record comes next, not an end of input.
      {"a final line end", "M1\nM2\n", 1, {"M1", "M2", "X REST", "Y"}},
      {"the rest from the cursor", "M1\n", 2, {"M1", "REST", "Y"}},
      {"nothing saved", "M1\n", 0, {"M1", "Y"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    start("X REST\nY\n");
    Rec r;
    ASSERT_TRUE(rd.next(r));
    rd.c->cmo_pars_tknp = rd.c->cmo_pars_rdrec + 2;
    rd.c->cmo_pars_merge_anchor = orvelsys_cpymalloc(c.merge, &rd.c->cmo_orvelsys, nullptr);
    cm_initialize_rdrec_from_merge(rd.c, c.save_flag);
    EXPECT_THAT(rd.texts(), ElementsAreArray(c.records));
  }
}

TEST_F(ReadFile, TheSavedRecordBringsBackItsLineNumber) {
  start("A\nB\nC\n");
  Rec r;
  ASSERT_TRUE(rd.next(r));
  ASSERT_TRUE(rd.next(r));
  rd.c->cmo_pars_merge_anchor = orvelsys_cpymalloc("M1\nM2\n", &rd.c->cmo_orvelsys, nullptr);
  cm_initialize_rdrec_from_merge(rd.c, 1);
  std::vector<Rec> recs;
  ASSERT_EQ(rd.all(recs), 0);
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0].recnum, 1);  // the merge text counts from 1
  EXPECT_EQ(recs[1].recnum, 2);
  EXPECT_EQ(recs[2].text, "B");
  EXPECT_EQ(recs[2].recnum, 2);
  EXPECT_EQ(recs[3].recnum, 3);
}

// ---- features of later work ----

TEST_F(ReadFile, ANibbleCodedFirstLineIsACommentThenNotYetSupported) {
  start(":abc\nXYZ\n");
  Rec r;
  ASSERT_TRUE(rd.next(r));
  EXPECT_EQ(r.text, "!ABC");
  EXPECT_EQ(rd.c->cmo_cdi_is_encrypted, 1);
  EXPECT_NE(deal_trap(rd.c, [&] { rd.next(r); }), 0);
  EXPECT_THAT(rd.msg(), HasSubstr("not yet supported: nibble-coded deal files"));
  // Not on a later line, nor after an empty first line.
  start("\n:abc\n", "late.cdi");
  EXPECT_THAT(rd.texts(), ElementsAre(":ABC"));
}

TEST_F(ReadFile, AMacroCallIsNotYetSupportedUnlessLeftUnexpanded) {
  start("RATE {#R}{1}\n");
  int code = 0;
  rd.texts(&code);
  EXPECT_NE(code, 0);
  EXPECT_THAT(rd.msg(), HasSubstr("not yet supported: macros"));
  start("!! {#R}\nA {B}\n", "bang.cdi");
  EXPECT_THAT(rd.texts(), ElementsAre("!! {#R}", "A {B}"));
  start("RATE {#R}\n", "noexp.cdi");
  std::vector<Rec> recs;
  ASSERT_EQ(rd.all(recs, 1, 0), 0);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].text, "RATE {#R}");
}

// ---- side outputs ----

TEST_F(ReadFile, ThePrepaymentScriptCaptureCollectsRecords) {
  start("A\nB\nC\n");
  rd.c->cmo_prepayscript_input_save_buff_len = 10;
  rd.texts();
  ASSERT_NE(rd.c->cmo_prepayscript_input_save_str, nullptr);
  EXPECT_STREQ(rd.c->cmo_prepayscript_input_save_str, "A\nB\nC\n");
}

// ---- queue buffers ----

TEST_F(ReadFile, QueueBuffersAreRecycledNotFreed) {
  CMO *c = rd.c;
  CMO_QBUFF *a = cm_alloc_qbuff(c);
  CMO_QBUFF *b = cm_alloc_qbuff(c);
  ASSERT_NE(a, b);
  a->qbuff_buffer[0] = 'a';
  b->qbuff_buffer[0] = 'b';
  CMO_QBUFF *ka = a, *kb = b;
  cm_free_qbuff(c, &a);
  EXPECT_EQ(a, nullptr);
  cm_free_qbuff(c, &b);
  // A listed buffer released twice stays free once and stays listed.
  CMO_QBUFF *again = kb;
  cm_free_qbuff(c, &again);
  EXPECT_EQ(kb->qbuff_status, 2);
  CMO_QBUFF *x = cm_alloc_qbuff(c);
  CMO_QBUFF *y = cm_alloc_qbuff(c);
  EXPECT_TRUE((x == ka && y == kb) || (x == kb && y == ka));
  EXPECT_EQ(x->qbuff_buffer[0], x == ka ? 'a' : 'b');  // old text kept
  CMO_QBUFF *z = cm_alloc_qbuff(c);
  EXPECT_NE(z, ka);
  EXPECT_NE(z, kb);
  for (CMO_QBUFF **q : {&x, &y, &z})
    cm_free_qbuff(c, q);
  // A buffer its user allocated itself is freed (the sanitizer checks).
  auto *own = (CMO_QBUFF *)orvelsys_sizemalloc_exact(sizeof(CMO_QBUFF), &c->cmo_orvelsys, nullptr);
  cm_free_qbuff(c, &own);
  EXPECT_EQ(own, nullptr);
}

TEST(FastUpcase, OnlyAToZChange) {
  std::string s;
  for (int i = 1; i < 256; i++)
    s += (char)i;
  s += s;  // past the 32-byte blocks
  std::string want = s;
  for (char &ch : want)
    if (ch >= 'a' && ch <= 'z')
      ch = (char)(ch - 32);
  fastupcasestr(s.data());
  EXPECT_EQ(s, want);
}

}  // namespace

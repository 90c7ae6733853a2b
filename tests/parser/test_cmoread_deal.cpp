// A deal set up from its options reads a deal-definition file that its host
// names through the alternate-file callback: plain, LZ4-compressed, or handed
// in memory windows.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "parser/cmolex.h"
#include "read_fixture.h"

using namespace readtest;
using ::testing::ElementsAre;

namespace {

const std::string kFixture = std::string(OCMO_TEST_DATA) + "/parser/mixed.cdi";

struct Host {
  std::string path;                      // the file the deal's name stands for
  const std::string *content = nullptr;  // or its bytes, handed in memory
  std::vector<std::string> asked;
};

char *host_fcn(void *userp, const char *fn, const char *, void *altfilep) {
  auto *h = static_cast<Host *>(userp);
  h->asked.push_back(fn);
  if (std::string(fn) != "DEAL1.CDI")
    return nullptr;
  auto *alt = static_cast<OCMO_ALTFILE *>(altfilep);
  if (h->content && alt) {
    alt->altfile_file_size = h->content->size();
    alt->altfile_membuff = nullptr;
    alt->altfile_buff_size = 0;
    if (alt->altfile_read_pos < h->content->size() && alt->altfile_read_size > 0) {
      alt->altfile_membuff = const_cast<char *>(h->content->data()) + alt->altfile_read_pos;
      alt->altfile_buff_size = std::min<size_t>(100, h->content->size() - alt->altfile_read_pos);
    }
    return const_cast<char *>(fn);
  }
  return h->path.data();
}

struct DealFile : ::testing::Test {
  TempDir dir;
  Host host;
  Reader rd;
  void SetUp() override {
    rd.top.misc.ocmomisc_alteruse.altu_altfile_fcn = host_fcn;
    rd.top.misc.ocmomisc_alteruse.altu_altfile_userp = &host;
    rd.setup();
  }
  // The fixture copied under the lower-case temporary directory: the default
  // case policy lower-cases the whole path on its way to the disk.
  std::string plain_copy() {
    const std::string copy = dir.file("mixed.cdi");
    write_file(copy, read_file(kFixture));
    return copy;
  }
  void expect_deal_records() {
    ASSERT_TRUE(rd.start("DEAL1.CDI", 1, 8000));
    EXPECT_EQ(rd.c->cmo_parsing_what, 1);
    std::vector<Rec> recs;
    ASSERT_EQ(rd.all(recs), 0) << rd.msg();
    std::vector<std::string> texts;
    for (auto &r : recs)
      texts.push_back(r.text);
    EXPECT_THAT(texts, ElementsAre("! DEAL DEFINITION OF A SMALL TEST DEAL", "DEAL_NAME \"TEST DEAL 1\"",
                                   "SETTLE 1/15/2024", "TRANCHE \"A1\" BALANCE 1000000.00    COUPON 5.25",
                                   "TRANCHE \"SENIOR_B\" BALANCE 250000", " PAY ACCRUAL 30/360"));
    ASSERT_EQ(recs.size(), 6u);
    EXPECT_EQ(recs[1].raw, "DEAL_NAME \"Test Deal 1\"");
    EXPECT_FALSE(recs[2].has_raw);
    EXPECT_EQ(recs[3].recnum, 6);  // the continuation's line
    EXPECT_EQ(recs[3].raw, "TRANCHE \"A1\" Balance 1000000.00    Coupon 5.25");
    EXPECT_EQ(recs[5].recnum, 8);
    EXPECT_EQ(std::string(host.asked.at(0)), "DEAL1.CDI");
  }
};

TEST_F(DealFile, ThePlainFileNamedByTheHost) {
  host.path = plain_copy();
  expect_deal_records();
}

TEST_F(DealFile, TheFileCompressedWithLz4) {
  host.path = lz4_file(plain_copy());
  expect_deal_records();
  ASSERT_NE(rd.c->cmo_pars_orvelfilep, nullptr);
  EXPECT_EQ(rd.c->cmo_pars_orvelfilep->orvelfile_compress_flag, 1);
}

TEST_F(DealFile, TheFileHandedInMemoryWindows) {
  const std::string bytes = read_file(kFixture);
  host.content = &bytes;
  expect_deal_records();
}

TEST_F(DealFile, TheCompressedFileHandedInMemoryWindows) {
  const std::string bytes = read_file(lz4_file(plain_copy()));
  host.content = &bytes;
  expect_deal_records();
}

TEST_F(DealFile, AKeywordMismatchReachesTheCallerWithFileLineAndColumn) {
  host.path = plain_copy();
  const std::string given = host.path;
  ASSERT_TRUE(rd.start("DEAL1.CDI"));
  Rec r;
  for (int i = 0; i < 4; i++)
    ASSERT_TRUE(rd.next(r));
  ASSERT_EQ(r.text.substr(0, 12), "TRANCHE \"A1\"");
  const int code = deal_trap(rd.c, [&] {
    pars_exact(rd.c, "TRANCHE");
    pars_exact(rd.c, "BALANCE");
  });
  EXPECT_NE(code, 0);
  ERRINFO *info = ocmo_errinfo(&rd.top.ocmo);
  ASSERT_NE(info, nullptr);
  EXPECT_THAT(info->errinfo_errmsg, ::testing::HasSubstr("Expecting: \"BALANCE\""));
  EXPECT_EQ(info->errinfo_pars_recnum, 6);  // the line that completed the record
  EXPECT_EQ(info->errinfo_pars_reccol, 9);  // the quote after TRANCHE
  EXPECT_EQ(info->errinfo_pars_errwhen, 2);
  ASSERT_NE(info->errinfo_pars_fn, nullptr);
  EXPECT_EQ(std::string(info->errinfo_pars_fn), given);  // the name the host gave
}

TEST_F(DealFile, OneValueOnTheNextRecord) {
  const std::string fn = dir.file("values.cdi");
  write_file(fn, "  42\n7.5\n1/15/71\ntrue\nCompound\nQUARTERLY\n");
  host.path = fn;
  ASSERT_TRUE(rd.start("DEAL1.CDI"));
  long i = 0, d = 0;
  double x = 0;
  int tf = -1, im = -1, fq = 0;
  ASSERT_EQ(deal_trap(rd.c,
                      [&] {
                        i = cm_int_rdrec(rd.c);
                        x = cm_dbl_rdrec(rd.c);
                        d = cm_date_rdrec(rd.c);
                        tf = cm_true_false_rdrec(rd.c);
                        im = cm_imethod_rdrec(rd.c);
                        fq = cm_freq_rdrec(rd.c);
                      }),
            0)
      << rd.msg();
  EXPECT_EQ(i, 42);
  EXPECT_EQ(x, 7.5);
  EXPECT_EQ(d, 19710115);
  EXPECT_EQ(tf, 1);
  EXPECT_EQ(im, 1);
  EXPECT_EQ(fq, 4);
}

TEST_F(DealFile, ADealFileTheHostDoesNotKnowIsNotOpened) {
  host.path = kFixture;
  EXPECT_FALSE(rd.start("OTHER.CDI"));
  EXPECT_EQ(cmo_access(rd.c, "OTHER.CDI"), 1);
}

}  // namespace

namespace {

// Texts keep the case in which they were written; names and values are read
// from the upper-cased record.
TEST_F(DealFile, TextsInTheCaseTheyWereWritten) {
  const std::string fn = dir.file("texts.cdi");
  write_file(fn, "COMMENT: Senior Notes, Class A\nTRANCHE \"a_tranche_name_of_25_chrs\" Coupon 5.25%\nLABEL :  PLAIN NOTES\n");
  host.path = fn;
  ASSERT_TRUE(rd.start("DEAL1.CDI"));
  std::string comment, plain;
  char name[21];
  double coupon = 0;
  ASSERT_EQ(deal_trap(rd.c,
                      [&] {
                        Rec r;
                        ASSERT_TRUE(rd.next(r));
                        pars_exact(rd.c, "COMMENT");
                        char *t = pars_cpymalloc_str(rd.c);
                        comment = t;
                        orvelsys_free(t, 0, &rd.c->cmo_orvelsys, nullptr);
                        ASSERT_TRUE(rd.next(r));
                        pars_exact_word(rd.c, "TRANCHE");
                        cm_pars_item_name(rd.c, name, 20, 1, "Tranche");
                        pars_exact(rd.c, "COUPON");
                        coupon = pars_dbl(rd.c);
                        ASSERT_TRUE(rd.next(r));
                        pars_exact(rd.c, "LABEL");
                        t = pars_cpymalloc_str(rd.c);
                        plain = t;
                        orvelsys_free(t, 0, &rd.c->cmo_orvelsys, nullptr);
                      }),
            0)
      << rd.msg();
  EXPECT_EQ(comment, "Senior Notes, Class A");
  EXPECT_STREQ(cm_longname(name), "A_TRANCHE_NAME_OF_25_CHRS");
  EXPECT_DOUBLE_EQ(coupon, 0.0525);
  EXPECT_EQ(plain, "PLAIN NOTES");  // a record written in upper case has no copy
  cmo_free_embed_longname(rd.c, name);
}

}  // namespace

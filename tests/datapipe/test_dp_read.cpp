// Reading records: sources, line handling, marks, quoting, subsets, head
// names, scrambled data, the public calls and their result codes.
#include "dp_test_util.h"
#include "sys/commutil.h"

using namespace dptest;

namespace {

const std::string kPipe2 = pipe_format({{"A", "CHAR", "", ""}, {"B", "CHAR", "", ""}});

TEST(DpRead, SourcesDeliverTheSameRecords) {
  TempDir dir;
  const std::string body = "a1|b1\na2|b2\n";
  const std::string fn = dir.write("head.dat", kPipe2 + body);
  const std::vector<std::string> expect = {"a1,b1", "a2,b2"};

  Msgs msgs;
  DATAPIPE *dpp = open_file(fn, &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  EXPECT_TRUE(dpp->datapipe_has_datafmt);
  EXPECT_EQ(read_all(dpp, {"A", "B"}), expect);
  dp_close_datapipe(&dpp);

  dpp = open_mem(kPipe2 + body, &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  EXPECT_EQ(read_all(dpp, {"A", "B"}), expect);
  dp_close_datapipe(&dpp);

  // A file object: its name becomes the data name; the object goes with the record file.
  ORVELSYS sys{};
  auto *ofp = (ORVELFILE *)orvelsys_sizemalloc_exact(sizeof(ORVELFILE), &sys, nullptr);
  ofp->orvelfile_fp = fopen(fn.c_str(), "rb");
  ofp->orvelfile_fn = orvelsys_cpymalloc(fn.c_str(), &sys, nullptr);
  dpp = dp_open_datapipe(ofp, 5, "ignored", 1, collect, &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  dpp->datapipe_free_orvelfilep = 1;
  EXPECT_EQ(std::string(dpp->datapipe_data_fn), fn);
  EXPECT_EQ(read_all(dpp, {"A", "B"}), expect);
  dp_close_datapipe(&dpp);
}

TEST(DpRead, LineEndings) {
  const struct {
    const char *body;
    bool from_file;
    std::vector<std::string> expect;
  } cases[] = {
      {"a1|b1\r\na2|b2\r\n", true, {"a1,b1", "a2,b2"}},
      {"a1|b1\r\na2|b2\r\n", false, {"a1,b1", "a2,b2"}},
      {"a1|b1\na2|b2", true, {"a1,b1", "a2,b2"}},
      {"a1|b1\na2|b2", false, {"a1,b1"}},
      {"", true, {}},
  };
  for (const auto &c : cases) {
    TempDir dir;
    Msgs msgs;
    DATAPIPE *dpp =
        c.from_file ? open_file(dir.write("x.dat", kPipe2 + c.body), &msgs) : open_mem(kPipe2 + c.body, &msgs);
    ASSERT_NE(dpp, nullptr) << msgs.all();
    int rc = 0;
    EXPECT_EQ(read_all(dpp, {"A", "B"}, &rc), c.expect) << c.body << " file=" << c.from_file;
    EXPECT_EQ(rc, DP_END_OF_FILE);
    dp_close_datapipe(&dpp);
  }
}

TEST(DpRead, OverlongLineComesInPieces) {
  Msgs msgs;
  // One CHAR field of 8 characters on newline records: the record buffer takes 8 + 2.
  const std::string fmt = "=END_WITH_NEWLINE\n=FORMAT\nSNAME REPTYPE SPOS LENGTH\nA     CHAR    1    8\n=END\n";
  for (const bool from_file : {true, false}) {
    TempDir dir;
    const std::string text = fmt + "abcdefghijklmnopqrstu\nxy\n";
    DATAPIPE *dpp = from_file ? open_file(dir.write("x.dat", text), &msgs) : open_mem(text, &msgs);
    ASSERT_NE(dpp, nullptr) << msgs.all();
    const auto rows = read_all(dpp, {"A"});
    ASSERT_GE(rows.size(), 3u) << from_file;
    EXPECT_EQ(rows[0], "abcdefgh") << from_file;
    EXPECT_EQ(rows.back(), "xy") << from_file;
    dp_close_datapipe(&dpp);
  }
}

TEST(DpRead, FixedLengthRecords) {
  TempDir dir;
  Msgs msgs;
  const std::string fmt =
      "=MIN_RECORD_LENGTH 3\n=FORMAT\nSNAME REPTYPE SPOS LENGTH\nA     CHAR    1    3\nN     INT     4    3\n=END\n";
  // Records of 6 bytes without newlines; the last one is short but not below the minimum.
  DATAPIPE *dpp = open_file(dir.write("fx.dat", fmt + "abc 12xyz 34pq 4"), &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  EXPECT_EQ(read_all(dpp, {"A", "N"}), (std::vector<std::string>{"abc,12", "xyz,34", "pq,4"}));
  dp_close_datapipe(&dpp);

  dpp = open_file(dir.write("fy.dat", fmt + "abc 12xy"), &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  EXPECT_EQ(read_all(dpp, {"A", "N"}), (std::vector<std::string>{"abc,12"}))
      << "a record below the minimum ends the data";
  dp_close_datapipe(&dpp);
}

TEST(DpRead, SoftMarks) {
  const struct {
    const char *smark, *emark, *line;
    std::vector<std::string> expect;
  } cases[] = {
      {"\",\"", "\",\"", "a,,b", {"a", "b", "NA"}},
      {":\",\"", "\",\"", "a,,b", {"a", "NA", "b"}},
      {":\"<TAB>\"", "\"<TAB>\"", "a\tb b\tc", {"a", "b b", "c"}},
      {"\"===\"", "\"===\"", "FUNC===KEY===VAL===", {"FUNC", "KEY", "VAL"}},
  };
  for (const auto &c : cases) {
    Msgs msgs;
    std::string fmt = "=DATAPIPE_VERSION 1.2\n=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=FORMAT\n";
    fmt += "SNAME REPTYPE SPOSMARK___ EPOSMARK___\n";
    for (const char *n : {"F1", "F2", "F3"})
      fmt += pad(n, 5) + pad("CHAR", 7) + pad(n[1] == '1' ? "\"\"" : c.smark, 11) + pad(c.emark, 11) + "\n";
    fmt += "=END\n";
    DATAPIPE *dpp = open_mem(fmt + c.line + "\n", &msgs);
    ASSERT_NE(dpp, nullptr) << msgs.all();
    ASSERT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR) << msgs.all();
    for (int i = 0; i < 3; i++)
      EXPECT_EQ(text_of(dpp, i), c.expect[i]) << c.smark << " " << c.line << " field " << i;
    dp_close_datapipe(&dpp);
  }
}

TEST(DpRead, QuotedCommaSeparatedValues) {
  Msgs msgs;
  std::string fmt = "=DATAPIPE_VERSION 1.2\n=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=FORMAT\n";
  fmt += "SNAME REPTYPE SPOSMARK EPOSMARK\n";
  fmt += "A     CHAR    :qq\"\"    \",\"\n";
  fmt += "B     CHAR    :qq\",\"   \",\"\n";
  fmt += "C     INT     :qq\",\"   \",\"\n";
  fmt += "D     CHAR    :qq\",\"   \",\"\n";
  fmt += "=END\n";
  DATAPIPE *dpp = open_mem(fmt + "x,\"say \"\"hi\"\", then go\",12,\"last\"  \n", &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  ASSERT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR) << msgs.all();
  EXPECT_EQ(text_of(dpp, 0), "x");
  EXPECT_EQ(text_of(dpp, 1), "say \"hi\", then go");
  EXPECT_EQ(text_of(dpp, 2), "12");
  EXPECT_EQ(text_of(dpp, 3), "last");
  dp_close_datapipe(&dpp);
}

TEST(DpRead, SubsetFields) {
  Msgs msgs;
  const std::string fmt =
      "=END_WITH_NEWLINE\n=FORMAT\nSNAME REPTYPE SPOS LENGTH SUBSETNO\nK     INT     1    1\nX     INT     2    3      "
      "1\n"
      "Y     INT     2    3      2\n=SUBSETNO_FIELD K\n=END\n";
  DATAPIPE *dpp = open_mem(fmt + "1123\n2456\n", &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  EXPECT_EQ(read_all(dpp, {"K", "X", "Y"}), (std::vector<std::string>{"1,123,NA", "2,NA,456"}));
  dp_close_datapipe(&dpp);
}

TEST(DpRead, HeadNamesMapColumnsToFields) {
  Msgs msgs;
  std::string fmt = "=DATAPIPE_VERSION 1.2\n=END_WITH_NEWLINE\n=HNAME_DELIM :\"|\"\n=FORMAT\n";
  fmt += "SNAME REPTYPE HNAME_____\n";
  fmt += "B     FLOAT   BAL\n";
  fmt += "P     CHAR    POOL*\n";
  fmt += "Z     INT     ABSENT\n";
  fmt += "=END\n";
  DATAPIPE *dpp = open_mem(fmt + "pool  number|other|bal\nAB12|x|100.5\n", &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  EXPECT_EQ(read_all(dpp, {"P", "B", "Z"}), (std::vector<std::string>{"AB12,100.5,NA"}));
  dp_close_datapipe(&dpp);
}

TEST(DpRead, ScrambledDataIsRestored) {
  TempDir dir;
  const std::string head = pipe_format({{"A", "CHAR", "", ""}, {"N", "INT", "", ""}}, "=ENCRYKEY secret\n");
  std::string body = "one|1\ntwo|2\n";
  unsigned char tables[512];
  cryp_basev("secret", tables + 256, tables);
  cryp_transf(body.data(), (long)body.size(), tables + 256, (long)head.size());
  ASSERT_NE(body, "one|1\ntwo|2\n");
  for (const bool from_file : {true, false}) {
    Msgs msgs;
    DATAPIPE *dpp = from_file ? open_file(dir.write("s.dat", head + body), &msgs) : open_mem(head + body, &msgs);
    ASSERT_NE(dpp, nullptr) << msgs.all();
    EXPECT_EQ(read_all(dpp, {"A", "N"}), (std::vector<std::string>{"one,1", "two,2"})) << from_file;
    dp_close_datapipe(&dpp);
  }
}

TEST(DpRead, ResultCodesAndMessages) {
  TempDir dir;
  Msgs msgs;
  const std::string fmt = dir.write("w.fmt", "=END_WITH_NEWLINE\n=FORMAT\nSNAME REPTYPE LENGTH\nA     CHAR    3\n");
  DATAPIPE *w = dp_open_datapipe(dir.file("sub/dir/out.dat").c_str(), 1, fmt.c_str(), 0, collect, &msgs);
  ASSERT_NE(w, nullptr) << "missing directories are made: " << msgs.all();
  EXPECT_EQ(dp_read_datapipe(w), DP_ERRDIE);
  EXPECT_TRUE(msgs.has("ERROR: file not opened for READ - " + dir.file("sub/dir/out.dat"))) << msgs.all();
  dp_close_datapipe(&w);
  dp_close_datapipe(&w);  // harmless once the pointer is NULL

  msgs.v.clear();
  DATAPIPE *r = dp_open_datapipe(dir.file("none.dat").c_str(), 0, fmt.c_str(), 0, collect, &msgs);
  EXPECT_EQ(r, nullptr);
  EXPECT_TRUE(msgs.has("ERROR: can't open file for READ - \"" + dir.file("none.dat") + "\"")) << msgs.all();

  msgs.v.clear();
  r = dp_open_datapipe("x", 7, fmt.c_str(), 0, collect, &msgs);
  EXPECT_EQ(r, nullptr);
  EXPECT_TRUE(msgs.has("ERROR: bad data_mode - 7")) << msgs.all();
}

TEST(DpRead, ReadingPastTheEndKeepsTheLastValues) {
  Msgs msgs;
  DATAPIPE *dpp = open_mem(kPipe2 + "a1|b1\n", &msgs);
  ASSERT_NE(dpp, nullptr);
  EXPECT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR);
  EXPECT_EQ(dp_read_datapipe(dpp), DP_END_OF_FILE);
  EXPECT_EQ(text_of(dpp, 1), "b1");
  dp_close_datapipe(&dpp);
}

TEST(DpRead, PositionsAndWholeFileInMemory) {
  TempDir dir;
  Msgs msgs;
  std::string body;
  for (int i = 0; i < 500; i++)
    body.append("k").append(std::to_string(i)).append("|").append(std::to_string(i * 3)).append("\n");
  DATAPIPE *dpp = open_file(dir.write("m.dat", kPipe2 + body), &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  dp_set_data_cache(dpp, 100, 3);  // a small cache: reads fall back to the stream
  ASSERT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR);
  const int64_t second = dp_getpos_datapipe(dpp);
  ASSERT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR);
  EXPECT_EQ(text_of(dpp, 0), "k1");
  // Newline records are numbered by their offset when no minimum length is set.
  EXPECT_EQ(dpp->datapipe_rec_seqnum, second - dpp->datapipe_start_filepos + 1);
  for (int i = 0; i < 300; i++)
    ASSERT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR);
  dp_setpos_datapipe(dpp, second);
  ASSERT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR);
  EXPECT_EQ(text_of(dpp, 0), "k1");

  EXPECT_EQ(dp_load_all_data_in_cache(dpp), DP_NO_ERROR);
  EXPECT_EQ(dpp->datapipe_data_fp, nullptr);
  EXPECT_EQ(dp_seek_datapipe(dpp, 0, 0), 0);
  const auto rows = read_all(dpp, {"A", "B"});
  ASSERT_EQ(rows.size(), 500u);
  EXPECT_EQ(rows[0], "k0,0");
  EXPECT_EQ(rows[499], "k499,1497");
  dp_close_datapipe(&dpp);
}

TEST(DpRead, OneFieldRead) {
  Msgs msgs;
  const std::string fmt =
      "=END_WITH_NEWLINE\n=FORMAT\nSNAME REPTYPE SPOS LENGTH\nA     INT     1    2\nB     INT     3    2\n=END\n";
  DATAPIPE *dpp = open_mem(fmt + "1122\n3344\n", &msgs);
  ASSERT_NE(dpp, nullptr);
  DATAPARAM p{2};
  ASSERT_EQ(dp_alt_read_datapipe(dpp, &p), DP_NO_ERROR);
  EXPECT_EQ(text_of(dpp, 1), "22");
  EXPECT_EQ(text_of(dpp, 0), "NA") << "fixed positions convert only the wanted field";
  ASSERT_EQ(dp_alt_read_datapipe(dpp, &p), DP_NO_ERROR);
  EXPECT_EQ(text_of(dpp, 1), "44");
  EXPECT_EQ(dp_alt_read_datapipe(dpp, &p), DP_END_OF_FILE);
  dp_close_datapipe(&dpp);
}

TEST(DpRead, KeySeekFindsRecordsInFileOrder) {
  Msgs msgs;
  DATAPIPE *dpp = open_mem(kPipe2 + "b|1\na|2\nb|3\nc|4\n", &msgs);
  ASSERT_NE(dpp, nullptr);
  const int key = dp_fldname_to_fldno(dpp, "A");
  char b[] = "b";
  auto seek_b = [&] {
    dp_clear_datavals(dpp);
    dpp->datapipe_v_dataval[key].dataval_value.strval = b;
    return dp_seek_datapipe(dpp, 4, key);
  };
  ASSERT_EQ(seek_b(), 0);
  ASSERT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR);
  EXPECT_EQ(text_of(dpp, 1), "1");
  ASSERT_EQ(seek_b(), 0);
  ASSERT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR);
  EXPECT_EQ(text_of(dpp, 1), "3");
  const int64_t pos = dp_getpos_datapipe(dpp);
  EXPECT_EQ(seek_b(), 1);
  EXPECT_EQ(dp_getpos_datapipe(dpp), pos) << "not found leaves the position";
  dp_clear_datavals(dpp);
  msgs.v.clear();
  EXPECT_EQ(dp_seek_datapipe(dpp, 0, 0), 0);
  EXPECT_EQ(dp_seek_datapipe(dpp, 4, key), DP_ERRDIE) << "a missing sought value";
  EXPECT_TRUE(msgs.has("ERROR: seek failed because of: EMPTY_CMPVAL(2)")) << msgs.all();
  dp_close_datapipe(&dpp);
}

}  // namespace

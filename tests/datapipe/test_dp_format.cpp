// The format language: header keywords, the field table and their errors.
#include "dp_test_util.h"
#include "sys/commutil.h"

using namespace dptest;

namespace {

const std::string kFixedHead = "SNAME REPTYPE SPOS LENGTH SUBSETNO CL_ACCUM CL_WTBY\n";

/* A field row under kFixedHead, each cell placed under its column word. */
std::string R(const std::string &name, const std::string &rep, const std::string &spos, const std::string &len,
              const std::string &subset = "", const std::string &accum = "", const std::string &wtby = "") {
  return pad(name, 5) + pad(rep, 7) + pad(spos, 4) + pad(len, 6) + pad(subset, 8) + pad(accum, 8) + wtby + "\n";
}

struct BadFormat {
  std::string fmt;
  std::string msg;
};

TEST(DpFormat, MalformedFormatsAreRejectedWithTheirMessage) {
  const std::string long_line(1999, 'x');
  std::string many_comments = "SNAME REPTYPE LENGTH";
  for (int i = 0; i < 21; i++)
    many_comments += " #C" + std::to_string(i);
  const BadFormat cases[] = {
      {"=END_WITH_NEWLINE\n=END\n", "ERROR: bad format info!"},
      {" =SOFT_FLDPOS\n=FORMAT\n" + kFixedHead + R("A", "CHAR", "1", "2") + "=END\n",
       "ERROR: bad format file record - =SOFT_FLDPOS"},
      {"=FOO 1\n=FORMAT\n" + kFixedHead + R("A", "CHAR", "1", "2") + "=END\n", "ERROR: bad format file record - =FOO"},
      {"\n=FORMAT\n" + kFixedHead + R("A", "CHAR", "1", "2") + "=END\n", "ERROR: bad format file record - "},
      {"=FORMAT\nsname reptype length\nA CHAR 2\n=END\n", "ERROR: fmt info missing - SNAME"},
      {"=FORMAT\nSNAME REPTYPE\nA CHAR\n=END\n", "ERROR: fmt info missing - LENGTH"},
      {"=SOFT_FLDPOS\n=FORMAT\nSNAME REPTYPE SPOSMARK\nA CHAR \"\"\n=END\n", "ERROR: fmt info missing - EPOSMARK"},
      {"=HNAME_DELIM \"|\"\n=FORMAT\nSNAME REPTYPE SPOSMARK EPOSMARK\nA CHAR \"\" \"|\"\n=END\n",
       "ERROR: fmt info missing - HNAME"},
      {"=FORMAT\n" + kFixedHead + R("A", "CHAR", "1", "2") + "\n" + R("B", "CHAR", "3", "2") + "=END\n",
       "ERROR: bad format - blank fldname"},
      {"=FORMAT\n" + kFixedHead + R("A", "CHAR", "1", "2") + R("a", "CHAR", "3", "2") + "=END\n",
       "ERROR: fldname duplicated - A"},
      {"=N_DATA_FIELDS 2\n=FORMAT\n" + kFixedHead + R("A", "CHAR", "1", "2") + R("B", "CHAR", "3", "2") +
           R("C", "CHAR", "5", "2") + "=END\n",
       "ERROR: max_datafield exceeded - 2"},
      {"=FORMAT\n" + kFixedHead + R("A", "TEXT", "1", "2") + "=END\n", "ERROR: bad REPTYPE field - TEXT"},
      {"=FORMAT\n" + kFixedHead + R("A", "INT", "1", "2", "", "FOO") + "=END\n", "ERROR: bad CL_ACCUM field - FOO"},
      {"=SORT_FIELD A\n=FORMAT\n" + kFixedHead + R("A", "CHAR", "1", "2") + "=END\n",
       "ERROR: \"A\" is not defined as a field name yet"},
      {"=FORMAT\n" + kFixedHead + R("S", "CHAR", "1", "1") + "=SUBSETNO_FIELD S\n=END\n",
       "ERROR: subsetno field \"S\" must be INT type, or CHAR type with length >= 2"},
      {"=FORMAT\n" + kFixedHead + R("A", "CHAR", "1", "2", "1") + R("S", "INT", "3", "1") + "=SUBSETNO_FIELD S\n=END\n",
       "ERROR: subsetno field S must be defined before field A"},
      {"=FORMAT\n" + kFixedHead + R("A", "CHAR", "1", "2", "1") + "=END\n", "ERROR: \"=SUBSETNO_FIELD\" missing"},
      {"=END_WITH_NEWLINE\n=FORMAT\n" + kFixedHead + R("L", "INT", "1", "2") + "=VAR_RECLEN_FIELD L\n=END\n",
       "ERROR: \"=END_WITH_NEWLINE\" and \"=VAR_RECLEN_FIELD\" not compatible"},
      {"=FORMAT\n" + kFixedHead + R("L", "CHAR", "1", "2") + "=VAR_RECLEN_FIELD L\n=END\n",
       "ERROR: \"=VAR_RECLEN_FIELD\" field must be INT type"},
      {"=FORMAT\n" + kFixedHead + R("I", "CHAR", "1", "9") + R("A", "INT", "10", "2") +
           "=INDEX_FIELD I A\n=INDEX_FIELD I\n=END\n",
       "ERROR: INDEX_FIELD already defined"},
      {"=FORMAT\n" + kFixedHead + R("I", "CHAR", "1", "9") + "=INDEX_FIELD\n=END\n",
       "ERROR: INDEX_FIELD require at least one field"},
      {"=FORMAT\n" + kFixedHead + R("I", "INT", "1", "9") + "=INDEX_FIELD I\n=END\n",
       "ERROR: INDEX_FIELD indexdata field must be CHAR type"},
      {"=FORMAT\n" + kFixedHead + R("I", "CHAR", "1", "9") + R("A", "INT", "10", "2") + "=INDEX_FIELD I A a\n=END\n",
       "ERROR: \"A\" is already declared in INDEX_FIELD"},
      {"=SOFT_FLDPOS\n=FORMAT\nSNAME REPTYPE SPOSMARK EPOSMARK\nA     CHAR    : \"|\"   \"|\"\n=END\n",
       "ERROR: bad delimiter for (A) (space after ':')"},
      {"=HNAME_DELIM\n=FORMAT\n" + kFixedHead + R("A", "CHAR", "1", "2") + "=END\n",
       "ERROR: delimiter string expected after =HNAME_DELIM"},
      {"=SKIPIF L (2 > 1)\n=FORMAT\n" + kFixedHead + R("A", "CHAR", "1", "2") + "=END\n",
       "ERROR: format label \"L\" not found before =END - FMTMEM"},
      {"=ENV RATE 5 6\n=FORMAT\n" + kFixedHead + R("A", "CHAR", "1", "2") + "=END\n",
       "ERROR: bad =ENV variable value - 5 6"},
      {"=FORMAT\n" + many_comments + "\nA CHAR 2\n=END\n", "ERROR: too many #comment fmtnames - 20"},
      {"=FORMAT\nSNAME REPTYPE LENGTH SNAME\nA CHAR 2\n=END\n", "ERROR: duplicated fmt name - SNAME"},
      {long_line + "\n=FORMAT\n" + kFixedHead + R("A", "CHAR", "1", "2") + "=END\n",
       "ERROR: max record length (1998) exceeded for format file FMTMEM"},
      {"=FORMAT\n" + kFixedHead + R("A", "INT", "1", "2", "", "WAVG") + "=END\n", "ERROR: field \"A\" missing CL_WTBY"},
      {"=FORMAT\n" + kFixedHead + R("A", "INT", "1", "2", "", "WAVG", "Q") + "=END\n",
       "ERROR: field \"A\" with bad CL_WTBY info"},
      {"=FORMAT\n" + kFixedHead + R("W", "INT", "1", "2", "", "MAX") + R("A", "INT", "3", "2", "", "WAVG", "W") +
           "=END\n",
       "ERROR: field \"W\" must have CL_ACCUM type SUM"},
      {"=FORMAT\nSNAME REPTYPE LENGTH DBFLDNAME\nA     CHAR    2      COL\n=END\n",
       "ERROR: format(DBFLDNAME) is for DBconn only"},
      {"=FORMAT\nSNAME REPTYPE LENGTH CALCEXPR____\nA     FLOAT   2      FLDVAL(\"ZZ\")\n=END\n",
       "ERROR: unknown fldname - ZZ"},
      {"=FORMAT\nSNAME REPTYPE LENGTH CALCEXPR____\nA     FLOAT   2      FLDVAL(7)\n=END\n", "ERROR: bad fldno - 7"},
      {"=DB_TYPE MYSQL\n=FORMAT\n" + kFixedHead + R("A", "CHAR", "1", "2") + "=END\n",
       "ERROR: database type \"MYSQL\" not supported"},
  };
  for (const auto &c : cases) {
    Msgs msgs;
    DATAPIPE *dpp = open_mem(c.fmt + "data\n", &msgs);
    EXPECT_EQ(dpp, nullptr) << c.fmt;
    EXPECT_TRUE(msgs.has(c.msg)) << "expected: " << c.msg << "\ngot:\n" << msgs.all() << "for:\n" << c.fmt;
    dp_close_datapipe(&dpp);
  }
}

TEST(DpFormat, BadExpressionsNameTheirText) {
  const char *cells[] = {"CALCEXPR", "QAEXPR"};
  for (const char *col : cells) {
    Msgs msgs;
    const std::string fmt = std::string("=FORMAT\nSNAME REPTYPE LENGTH ") + col + "\nA     FLOAT   2      (1 +\n=END\n";
    DATAPIPE *dpp = open_mem(fmt, &msgs);
    EXPECT_EQ(dpp, nullptr);
    ASSERT_FALSE(msgs.v.empty());
    EXPECT_EQ(msgs.v[0].rfind("ERROR: bad expr ((1 +) - ", 0), 0u) << msgs.all();
  }
}

TEST(DpFormat, DataFieldFromSeparateFormatFile) {
  TempDir dir;
  const std::string fmt = dir.write(
      "f.fmt", "=END_WITH_NEWLINE\n=FORMAT\n" + kFixedHead + R("A", "CHAR", "1", "3") + R("N", "INT", "4", "3"));
  const std::string data = dir.write("d.dat", "abc 12\nxyz  7\n");
  Msgs msgs;
  DATAPIPE *dpp = dp_open_datapipe(data.c_str(), 0, fmt.c_str(), 0, collect, &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  EXPECT_EQ(read_all(dpp, {"A", "N"}), (std::vector<std::string>{"abc,12", "xyz,7"}));
  dp_close_datapipe(&dpp);
}

TEST(DpFormat, FormatFromLinesInMemory) {
  const char *lines[] = {"=END_WITH_NEWLINE",    "=FORMAT", "SNAME REPTYPE SPOS LENGTH", "A     CHAR    1    3",
                         "N     INT     4    3", nullptr};
  TempDir dir;
  const std::string data = dir.write("d.dat", "abc 12\n");
  Msgs msgs;
  DATAPIPE *dpp = dp_open_datapipe(data.c_str(), 0, lines, 2, collect, &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  EXPECT_EQ(read_all(dpp, {"A", "N"}), (std::vector<std::string>{"abc,12"}));
  dp_close_datapipe(&dpp);
}

TEST(DpFormat, ContinuationLinesAndLineLimit) {
  Msgs msgs;
  std::string fmt = "=DATAPIPE_VER \\\nSION 1.1\n=FORMAT\n" + kFixedHead + R("A", "CHAR", "1", "2") + "=END\n";
  DATAPIPE *dpp = open_mem(fmt, &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  EXPECT_STREQ(dpp->datapipe_fmt_version, "1.1");
  EXPECT_EQ(dpp->datapipe_fmt_nlines, 5) << "the joined line counts once";
  dp_close_datapipe(&dpp);

  std::string line1998 = "=MAX_INSTNO 3";
  line1998.resize(1998, ' ');
  dpp = open_mem(line1998 + "\n=FORMAT\n" + kFixedHead + R("A", "CHAR", "1", "2") + "=END\n", &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  EXPECT_EQ(dpp->datapipe_max_instno, 3);
  dp_close_datapipe(&dpp);
}

TEST(DpFormat, VectorRowsAndColumnSpans) {
  Msgs msgs;
  const std::string fmt =
      "=end_with_newline\n=FORMAT\nSNAME___ REPTYPE SPOS LENGTH VECTOR\nX        INT     5    2      3\n"
      "LONGNAMEZ INT    11   1\n=END\n";
  DATAPIPE *dpp = open_mem(fmt, &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  EXPECT_EQ(dpp->datapipe_end_with_newline, 1) << "keywords are case-insensitive";
  ASSERT_EQ(dpp->datapipe_n_datafld, 4);
  const char *names[] = {"X[1]", "X[2]", "X[3]"};
  const int starts[] = {4, 6, 8};
  for (int i = 0; i < 3; i++) {
    EXPECT_STREQ(dpp->datapipe_v_datafmt[i].datafldfmt_short_name, names[i]);
    EXPECT_EQ(dpp->datapipe_v_datafmt[i].datafldfmt_start_pos, starts[i]);
  }
  EXPECT_STREQ(dpp->datapipe_v_datafmt[3].datafldfmt_short_name, "LONGNAME") << "cut at the column's span";
  dp_close_datapipe(&dpp);
}

TEST(DpFormat, CommentsBeforeTheFirstKeywordAreKept) {
  Msgs msgs;
  const std::string fmt = "! first   \n! second\n=END_WITH_NEWLINE\n! later\n=FORMAT\n" + kFixedHead +
                          R("A", "CHAR", "1", "2") + "! inside\n=END\n";
  DATAPIPE *dpp = open_mem(fmt, &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  ASSERT_NE(dpp->datapipe_fmt_comments, nullptr);
  ASSERT_EQ(dpp->datapipe_fmt_comments->strv_n, 2);
  EXPECT_STREQ(dpp->datapipe_fmt_comments->strv_str[0], "! first");
  EXPECT_STREQ(dpp->datapipe_fmt_comments->strv_str[1], "! second");
  dp_close_datapipe(&dpp);
}

TEST(DpFormat, SkipIfSkipsToItsLabel) {
  const struct {
    const char *cond;
    int n_fields;
  } cases[] = {{"(1 > 2)", 2}, {"(2 > 1)", 1}, {"NA", 1}};
  for (const auto &c : cases) {
    Msgs msgs;
    const std::string fmt = "=FORMAT\n" + kFixedHead + R("A", "CHAR", "1", "2") + "=SKIPIF lbl " + c.cond + "\n" +
                            R("B", "CHAR", "3", "2") + "=SKIPLABEL LBL\n=END\n";
    DATAPIPE *dpp = open_mem(fmt, &msgs);
    ASSERT_NE(dpp, nullptr) << msgs.all();
    EXPECT_EQ(dpp->datapipe_n_datafld, c.n_fields) << c.cond;
    dp_close_datapipe(&dpp);
  }
  // The end of the text ends a skip quietly; the last line =FORMAT is an error.
  const char *skip_lines[] = {"=FORMAT", "SNAME REPTYPE LENGTH", "A     CHAR    2", "=SKIPIF L 1", "B CHAR 2", nullptr};
  const char *format_last[] = {"=END_WITH_NEWLINE", "=FORMAT", nullptr};
  Msgs msgs;
  DATAPIPE *dpp = dp_open_datapipe(nullptr, 3, skip_lines, 2, collect, &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  EXPECT_EQ(dpp->datapipe_n_datafld, 1);
  dp_close_datapipe(&dpp);
  dpp = dp_open_datapipe(nullptr, 3, format_last, 2, collect, &msgs);
  EXPECT_EQ(dpp, nullptr);
  EXPECT_TRUE(msgs.has("ERROR: format record missing, bad fmt file - FMTMEM")) << msgs.all();
}

TEST(DpFormat, EnvKeywordDefinesAPermanentVariable) {
  Msgs msgs;
  DATAPIPE *dpp = open_mem("=ENV rate (5 + 6)\n=FORMAT\n" + kFixedHead + R("A", "CHAR", "1", "2") + "=END\n", &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  DATAENV *e = dp_envp_from_envname(dpp, "RATE");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->dataenv_exprstr, "(5 + 6)");
  EXPECT_EQ(dp_dataval_to_dblval(dpp, &e->dataenv_value, nullptr), 11);
  dp_close_datapipe(&dpp);
}

TEST(DpFormat, VersionDecidesClassicOrderAndMarkCase) {
  const struct {
    const char *header;
    int classic;
    const char *mark;
  } cases[] = {
      {"", 1, ":\"X\""},
      {"=DATAPIPE_VERSION 1.1\n", 1, ":\"X\""},
      {"=DATAPIPE_VERSION 1.2\n", 0, ":\"x\""},
      {"=DATAPIPE_VERSION 1.2\n=CLASSIC_CALCEXPR_FLDVAL\n", 2, ":\"x\""},
  };
  for (const auto &c : cases) {
    Msgs msgs;
    const std::string fmt =
        std::string(c.header) +
        "=SOFT_FLDPOS\n=FORMAT\nSNAME REPTYPE SPOSMARK EPOSMARK\nA     CHAR    :\"x\"    \"y\"\n=END\n";
    DATAPIPE *dpp = open_mem(fmt, &msgs);
    ASSERT_NE(dpp, nullptr) << msgs.all();
    EXPECT_EQ(dpp->datapipe_classic_calcexpr_fldval, c.classic) << c.header;
    EXPECT_STREQ(dpp->datapipe_v_datafmt[0].datafldfmt_sposmark, c.mark) << c.header;
    EXPECT_EQ(dpp->datapipe_v_datafmt[0].datafldfmt_length, 16) << "soft fields default to 16";
    dp_close_datapipe(&dpp);
  }
}

TEST(DpFormat, IndexFieldPositions) {
  Msgs msgs;
  DATAPIPE *dpp = open_mem("=FORMAT\n" + kFixedHead + R("IDX", "CHAR", "1", "9") + R("A", "INT", "10", "2") +
                               R("B", "INT", "12", "2") + "=INDEX_FIELD idx A B\n=END\n",
                           &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  ASSERT_EQ(dpp->datapipe_n_indexed_fldno, 3);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(dpp->datapipe_v_indexed_fldno[i], i);
    EXPECT_EQ(dpp->datapipe_v_datafmt[i].datafldfmt_ith_indexed_fldno_p1, i + 1);
  }
  dp_close_datapipe(&dpp);
}

}  // namespace

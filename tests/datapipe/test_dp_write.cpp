// Writing records: value texts by report type, record layouts, write-then-read
// round trips in every layout, and failures of the data stream.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "datapipe/datapipe.h"
#include "dp_test_util.h"

using namespace dptest;

namespace {

std::string slurp(const std::string &fn) {
  std::ifstream in(fn, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

/* Sets a field from text the way a reader of that text would: strings are
   referenced by a copy owned by the value, numbers and dates by number. */
void set_text(DATAPIPE *dpp, int fld, const std::string &text) {
  DATAVALUE *v = &dpp->datapipe_v_dataval[fld];
  dp_clear_dataval_fld(dpp, v);
  if (text == "NA")
    return;
  switch (v->dataval_datatype) {
    case DP_DATATYPE_STR: {
      char *copy = static_cast<char *>(orvelsys_cpymalloc(text.c_str(), &dpp->datapipe_orvelsys, nullptr));
      v->dataval_value.strval = copy;
      v->dataval_malloced_strval = 1;
      break;
    }
    case DP_DATATYPE_CHR:
      v->dataval_value.chrval = text[0];
      break;
    default:
      dp_set_fld_dblval(dpp, fld, atof(text.c_str()), nullptr);
  }
}

/* A record file that only carries the given format (data mode 3). */
DATAPIPE *format_only(const std::string &fmt_text, Msgs *msgs, TempDir &dir) {
  const std::string fn = dir.write("only.fmt", fmt_text);
  return dp_open_datapipe(nullptr, 3, fn.c_str(), 0, collect, msgs);
}

std::string fixed_format(const std::string &rows, const std::string &header = "", const std::string &trailer = "") {
  return "=DATAPIPE_VERSION 1.2\n" + header + "=FORMAT\nSNAME___ SPOS LENGTH REPTYPE_____ DECIMALS\n" + rows + trailer +
         "=END\n";
}

}  // namespace

/* ------------------------------------------------------------------ */
/* Value texts                                                          */
/* ------------------------------------------------------------------ */

TEST(DpWrite, ValueTextsByReportType) {
  struct Case {
    const char *rep;
    int length, decimals;
    double value;
    int soft;
    const char *text;  // nullptr: missing, nothing written
  };
  const Case cases[] = {
      {"INT", 5, 0, 42, 0, "   42"},
      {"INT", 5, 0, 42, 1, "42"},
      {"INT", 5, 0, DP_NA_DBL, 0, nullptr},
      {"FLOAT", 8, 2, 3.14159, 0, "    3.14"},
      {"FLOAT", 8, 2, 3.14159, 1, "3.14"},
      {"FLOAT", 8, 4, 2.5, 1, "2.5"},
      {"FLOAT", 8, 4, 2.0, 1, "2"},
      {"IDFLOAT", 6, 2, 12.34, 0, "  1234"},
      {"IDFLOAT", 6, 2, 12.34, 1, "1234"},
      {"IDFLOAT", 4, 0, 17, 0, "  17"},
      {"YYYYMMDD", 8, 0, 20240723, 0, "20240723"},
      {"YYYY_MM_DD", 10, 0, 20240723, 0, "2024/07/23"},
      {"MM_DD_YYYY", 10, 0, 20240723, 1, "07/23/2024"},
      {"DD_MM_YYYY", 10, 0, 20240723, 0, "23/07/2024"},
      {"YYMMDD", 6, 0, 20010203, 0, " 10203"},
      {"MMDDYYYY", 8, 0, 20240315, 0, " 3152024"},
      {"YYYYMM", 6, 0, 20240315, 1, "202403"},
      {"YYYYMMDD", 8, 0, DP_NA_DBL, 1, nullptr},
  };
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.rep) + " " + std::to_string(c.value) + (c.soft ? " soft" : " fixed"));
    Msgs msgs;
    char row[128];
    snprintf(row, sizeof row, "F        1    %-6d %-12s %d\n", c.length, c.rep, c.decimals);
    DATAPIPE *dpp = format_only(fixed_format(row), &msgs, dir);
    ASSERT_NE(dpp, nullptr) << msgs.all();
    dp_set_fld_dblval(dpp, 0, c.value, nullptr);
    char out[64] = "untouched";
    const int written =
        dp_put_fldval_buff(dpp, &dpp->datapipe_v_datafmt[0], &dpp->datapipe_v_dataval[0], out, c.soft, 0, nullptr);
    if (c.text) {
      EXPECT_EQ(written, 1);
      EXPECT_STREQ(out, c.text);
    } else {
      EXPECT_EQ(written, 0);
      EXPECT_STREQ(out, "untouched");
    }
    dp_close_datapipe(&dpp);
  }
}

TEST(DpWrite, SoftStringsAreQuotedOnlyWhenTheyHoldTheDelimiter) {
  TempDir dir;
  Msgs msgs;
  DATAPIPE *dpp = format_only(pipe_format({{"S", "CHAR"}}), &msgs, dir);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  const struct {
    const char *value, *text;
  } cases[] = {{"plain", "plain"}, {"a,b", "\"a,b\""}, {"say \"x\", y", "\"say \"\"x\"\", y\""}};
  for (const auto &c : cases) {
    set_text(dpp, 0, c.value);
    char out[128];
    ASSERT_EQ(dp_put_fldval_buff(dpp, &dpp->datapipe_v_datafmt[0], &dpp->datapipe_v_dataval[0], out, 1, 7, ","), 1);
    EXPECT_STREQ(out, c.text);
    // Without the quote-doubling flag the text goes out as it is.
    ASSERT_EQ(dp_put_fldval_buff(dpp, &dpp->datapipe_v_datafmt[0], &dpp->datapipe_v_dataval[0], out, 1, 3, ","), 1);
    EXPECT_STREQ(out, c.value);
  }
  dp_close_datapipe(&dpp);
}

/* ------------------------------------------------------------------ */
/* Write errors of single records                                       */
/* ------------------------------------------------------------------ */

TEST(DpWrite, RecordErrorsAreReportedAndNothingIsWritten) {
  struct Case {
    std::string name, format, value, message;
  };
  const Case cases[] = {
      {"too many digits", fixed_format("N        1    5      INT\n"), "123456",
       "ERROR: bad data for field \"N\" = \"123456\".  Not enough characters may have been assigned (5) in format"},
      {"read-only report type", fixed_format("N        1    5      IDSFLOAT\n"), "NA",
       "ERROR: unknown datafldfmt_reptype - 13"},
      {"record full in the soft layout", pipe_format({{"A", "CHAR"}, {"B", "CHAR"}}, "=MAX_RECORD_LENGTH 10\n"),
       "a value that is far longer than the record", "ERROR: fld \"A\" does not fit in record length ("},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Msgs msgs;
    const std::string fmt = dir.write("f.fmt", c.format);
    const std::string out = dir.file("out.dat");
    DATAPIPE *dpp = dp_open_datapipe(out.c_str(), 1, fmt.c_str(), 0, collect, &msgs);
    ASSERT_NE(dpp, nullptr) << msgs.all();
    set_text(dpp, 0, c.value);
    EXPECT_EQ(dp_write_datapipe(dpp), DP_ERRDIE);
    ASSERT_EQ(msgs.v.size(), 1u);
    EXPECT_EQ(msgs.v[0].rfind(c.message, 0), 0u) << msgs.all();
    dp_close_datapipe(&dpp);
    EXPECT_EQ(slurp(out), "");
  }
}

TEST(DpWrite, WritingAFileOpenedForReadingFails) {
  Msgs msgs;
  DATAPIPE *dpp = open_mem(pipe_format({{"A", "CHAR"}}) + "x|\n", &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  EXPECT_EQ(dp_write_datapipe(dpp), DP_ERRDIE);
  EXPECT_EQ(dp_flush_datapipe(dpp), DP_ERRDIE);
  EXPECT_EQ(msgs.v.size(), 2u);
  EXPECT_EQ(msgs.v[0].rfind("ERROR: file not opened for WRITE - ", 0), 0u) << msgs.all();
  dp_close_datapipe(&dpp);
}

/* ------------------------------------------------------------------ */
/* Layouts                                                              */
/* ------------------------------------------------------------------ */

TEST(DpWrite, RecordLayouts) {
  struct Case {
    std::string name, format;
    std::vector<std::string> values;
    std::string data;
  };
  const Case cases[] = {
      {"newline record padded to the minimum length",
       "=END_WITH_NEWLINE\n=MAX_RECORD_LENGTH 20\n=MIN_RECORD_LENGTH 10\n=FORMAT\nSNAME LENGTH REPTYPE\nA     2      "
       "CHAR\n=END\n",
       {"ab"},
       "ab        \n"},
      {"fixed-length records",
       fixed_format("A        1    3      CHAR\nN        4    4      INT\n"),
       {"xy", "12"},
       "xy   12"},
      {"every mark written once between two values",
       pipe_format({{"A", "CHAR"}, {"B", "INT"}, {"C", "CHAR"}}),
       {"p", "7", "NA"},
       "p|7||\n"},
      {"record-length field holds the record's own length",
       fixed_format("L        1    3      INT\nA        4    20     CHAR\n", "=MIN_RECORD_LENGTH 3\n",
                    "=VAR_RECLEN_FIELD L\n"),
       {"0", "NA"},
       "  4\n"},
      {"column heads first",
       "=DATAPIPE_VERSION 1.2\n=END_WITH_NEWLINE\n=HNAME_DELIM :\"|\"\n=FORMAT\nSNAME REPTYPE HNAME\nP     "
       "CHAR    POOL\nB     INT     BAL\n=END\n",
       {"x", "5"},
       "POOL|BAL|\nx|5|\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Msgs msgs;
    const std::string fmt = dir.write("f.fmt", c.format);
    const std::string out = dir.file("out.dat");
    DATAPIPE *dpp = dp_open_datapipe(out.c_str(), 1, fmt.c_str(), 0, collect, &msgs);
    ASSERT_NE(dpp, nullptr) << msgs.all();
    for (size_t i = 0; i < c.values.size(); i++)
      set_text(dpp, (int)i, c.values[i]);
    EXPECT_EQ(dp_write_datapipe(dpp), DP_NO_ERROR) << msgs.all();
    dp_close_datapipe(&dpp);
    EXPECT_EQ(slurp(out), c.data);
  }
}

/* ------------------------------------------------------------------ */
/* Round trips                                                          */
/* ------------------------------------------------------------------ */

namespace {

const std::vector<std::vector<std::string>> kRows = {
    {"P001", "12", "3.25", "20240131", "20240723", "X"},
    {"with, comma", "-7", "0.5", "19991231", "20000101", "Y"},
    {"say \"hi\"", "NA", "NA", "NA", "20311130", "NA"},
    {"P004", "0", "-1234.75", "20240229", "NA", "Z"},
};
const std::vector<std::string> kNames = {"ID", "N", "AMT", "D1", "D2", "C"};

struct Layout {
  std::string name, format;
};

std::vector<Layout> layouts() {
  const std::string fixed_rows =
      "ID       1    14     CHAR\nN        15   4      INT\nAMT      19   10     FLOAT        2\n"
      "D1       29   8      YYYYMMDD\nD2       37   10     YYYY_MM_DD\nC        47   1      CHAR\n";
  const std::string soft = pipe_format(
      {{"ID", "CHAR"}, {"N", "INT"}, {"AMT", "FLOAT", "2"}, {"D1", "YYYYMMDD"}, {"D2", "MM_DD_YYYY"}, {"C", "CHAR"}});
  std::string csv =
      "=DATAPIPE_VERSION 1.2\n=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=FORMAT\n"
      "SNAME REPTYPE_____ LENGTH SPOSMARK EPOSMARK DECIMALS\n";
  const std::vector<std::vector<std::string>> csv_rows = {
      {"ID", "CHAR", "14", ":qq\"\""},    {"N", "INT", "", ":qq\",\""},         {"AMT", "FLOAT", "", ":qq\",\"", "2"},
      {"D1", "YYYYMMDD", "", ":qq\",\""}, {"D2", "DD_MM_YYYY", "", ":qq\",\""}, {"C", "CHAR", "1", ":qq\",\""}};
  for (const auto &r : csv_rows)
    csv += pad(r[0], 5) + pad(r[1], 12) + pad(r[2], 6) + pad(r[3], 8) + pad("\",\"", 8) + (r.size() > 4 ? r[4] : "") +
           "\n";
  csv += "=END\n";
  std::string var = fixed_format(
      "L        1    3      INT\nID       4    14     CHAR\nN        18   4      INT\n"
      "AMT      22   10     FLOAT        2\nD1       32   8      YYYYMMDD\n"
      "D2       40   10     YYYY_MM_DD\nC        50   1      CHAR\n",
      "=MIN_RECORD_LENGTH 3\n", "=VAR_RECLEN_FIELD L\n");
  return {
      {"fixed", fixed_format(fixed_rows)},
      {"fixed with newline", fixed_format(fixed_rows, "=END_WITH_NEWLINE\n")},
      {"soft marks", soft},
      {"quoted comma-separated", csv},
      {"variable length", var},
      {"scrambled fixed", fixed_format(fixed_rows, "=ENCRYKEY k3y\n")},
      {"scrambled soft", soft.substr(0, soft.size() - 5) + "=ENCRYKEY s0ft\n=END\n"},
  };
}

}  // namespace

TEST(DpWrite, WriteThenReadRoundTripsInEveryLayout) {
  for (const Layout &layout : layouts()) {
    for (const int mode : {1, 2}) {
      SCOPED_TRACE(layout.name + (mode == 2 ? " header in data" : " separate format"));
      TempDir dir;
      Msgs msgs;
      const std::string fmt = dir.write("f.fmt", layout.format);
      const std::string out = dir.file("out.dat");
      DATAPIPE *w = dp_open_datapipe(out.c_str(), mode, fmt.c_str(), 0, collect, &msgs);
      ASSERT_NE(w, nullptr) << msgs.all();
      for (const auto &row : kRows) {
        for (size_t i = 0; i < kNames.size(); i++)
          set_text(w, dp_fldname_to_fldno(w, kNames[i].c_str()), row[i]);
        ASSERT_EQ(dp_write_datapipe(w), DP_NO_ERROR) << msgs.all();
      }
      EXPECT_EQ(w->datapipe_rec_seqnum, (long)kRows.size());
      dp_close_datapipe(&w);
      EXPECT_TRUE(msgs.v.empty()) << msgs.all();

      DATAPIPE *r =
          mode == 2 ? open_file(out, &msgs) : dp_open_datapipe(out.c_str(), 0, fmt.c_str(), 0, collect, &msgs);
      ASSERT_NE(r, nullptr) << msgs.all();
      int rc = 0;
      const auto got = read_all(r, kNames, &rc);
      EXPECT_EQ(rc, DP_END_OF_FILE);
      ASSERT_EQ(got.size(), kRows.size());
      for (size_t k = 0; k < kRows.size(); k++) {
        std::string want;
        for (size_t i = 0; i < kNames.size(); i++)
          want += (i ? "," : "") + kRows[k][i];
        EXPECT_EQ(got[k], want);
      }
      dp_close_datapipe(&r);
    }
  }
}

TEST(DpWrite, ScrambledDataIsNotPlainOnDisk) {
  TempDir dir;
  Msgs msgs;
  const std::string fmt = dir.write("f.fmt", fixed_format("A        1    12     CHAR\n", "=ENCRYKEY k3y\n"));
  const std::string out = dir.file("out.dat");
  DATAPIPE *w = dp_open_datapipe(out.c_str(), 1, fmt.c_str(), 0, collect, &msgs);
  ASSERT_NE(w, nullptr) << msgs.all();
  set_text(w, 0, "VISIBLETEXT");
  ASSERT_EQ(dp_write_datapipe(w), DP_NO_ERROR);
  dp_close_datapipe(&w);
  const std::string bytes = slurp(out);
  EXPECT_EQ(bytes.size(), 12u);
  EXPECT_EQ(bytes.find("VISIBLE"), std::string::npos);
}

/* ------------------------------------------------------------------ */
/* A full disk is never a success                                       */
/* ------------------------------------------------------------------ */

TEST(DpWrite, FullDeviceFailsTheWriteOrTheFlush) {
  if (access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  const std::string fmt = dir.write("f.fmt", pipe_format({{"A", "CHAR"}, {"B", "INT"}}));
  struct Case {
    int records;
    bool flush;
  };
  for (const Case c : {Case{1, true}, Case{100000, false}}) {
    SCOPED_TRACE(c.records);
    Msgs msgs;
    DATAPIPE *w = dp_open_datapipe("/dev/full", 1, fmt.c_str(), 0, collect, &msgs);
    ASSERT_NE(w, nullptr) << msgs.all();
    int failed = 0;
    for (int i = 0; i < c.records && !failed; i++) {
      set_text(w, 0, "record");
      set_text(w, 1, std::to_string(i));
      failed = dp_write_datapipe(w) == DP_ERRDIE;
    }
    if (c.flush) {
      EXPECT_FALSE(failed);
      EXPECT_EQ(dp_flush_datapipe(w), DP_ERRDIE);
    } else {
      EXPECT_TRUE(failed);
    }
    ASSERT_FALSE(msgs.v.empty());
    EXPECT_EQ(msgs.v[0].rfind("ERROR: failed to write file \"/dev/full\"", 0), 0u) << msgs.all();
    dp_close_datapipe(&w);
  }
}

TEST(DpWrite, CloseReportsALostTail) {
  if (access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  Msgs msgs;
  const std::string fmt = dir.write("f.fmt", pipe_format({{"A", "CHAR"}}));
  DATAPIPE *w = dp_open_datapipe("/dev/full", 1, fmt.c_str(), 0, collect, &msgs);
  ASSERT_NE(w, nullptr) << msgs.all();
  set_text(w, 0, "x");
  ASSERT_EQ(dp_write_datapipe(w), DP_NO_ERROR);
  dp_close_datapipe(&w);
  ASSERT_EQ(msgs.v.size(), 1u);
  EXPECT_EQ(msgs.v[0].rfind("ERROR: failed to write file \"/dev/full\"", 0), 0u) << msgs.all();
}

// The format writer (dump, header record, scrambled formats) and the
// whole-file utilities: convert, split, sort, merge and the format checks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "datapipe/datapipe.h"
#include "dp_test_util.h"
#include "sys/commutil.h"

using namespace dptest;

namespace {

std::string slurp(const std::string &fn) {
  std::ifstream in(fn, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

/* Every setting and field format that a format writes, as comparable text. */
std::string describe(DATAPIPE *dpp) {
  std::ostringstream o;
  o << "ver=" << (dpp->datapipe_fmt_version ? dpp->datapipe_fmt_version : "-")
    << " nl=" << dpp->datapipe_end_with_newline << " soft=" << dpp->datapipe_soft_fldpos
    << " max=" << dpp->datapipe_max_reclen << " min=" << dpp->datapipe_min_reclen
    << " sort=" << dpp->datapipe_sorted_fldno << " subset=" << dpp->datapipe_subset_fldno
    << " var=" << dpp->datapipe_varlen_fldno << " classic=" << dpp->datapipe_classic_calcexpr_fldval
    << " inst=" << dpp->datapipe_max_instno << " key=" << (dpp->datapipe_encrypt_key ? dpp->datapipe_encrypt_key : "-")
    << " fkey=" << (dpp->datapipe_fmt_encrypt_key ? dpp->datapipe_fmt_encrypt_key : "-") << " idx=";
  for (int k = 0; k < dpp->datapipe_n_indexed_fldno; k++)
    o << dpp->datapipe_v_indexed_fldno[k] << ",";
  o << " env=";
  for (DATAENV *e = dpp->datapipe_dataenv_list; e; e = e->dataenv_next)
    o << e->dataenv_name << ":" << (e->dataenv_exprstr ? e->dataenv_exprstr : "-") << ";";
  o << "\n";
  auto t = [](const char *s) { return std::string(s ? s : "-"); };
  for (int i = 0; i < dpp->datapipe_n_datafld; i++) {
    const DATAFLDFMT *f = &dpp->datapipe_v_datafmt[i];
    o << t(f->datafldfmt_short_name) << " " << t(f->datafldfmt_long_name) << " " << f->datafldfmt_reptype << " "
      << f->datafldfmt_start_pos << " " << f->datafldfmt_length << " " << f->datafldfmt_decimals << " "
      << f->datafldfmt_sorted << " " << t(f->datafldfmt_sposmark) << " " << t(f->datafldfmt_eposmark) << " "
      << t(f->datafldfmt_calcexpr_toptkn) << " " << t(f->datafldfmt_qaexpr_toptkn) << " " << t(f->datafldfmt_subsetstr)
      << " " << f->datafldfmt_cluster_accum << " " << f->datafldfmt_cluster_by << " " << f->datafldfmt_cluster_bucket
      << " " << f->datafldfmt_cluster_spread << " " << f->datafldfmt_cluster_gridlo << " "
      << f->datafldfmt_cluster_gridhi << " " << f->datafldfmt_cluster_gridst << " "
      << t(f->datafldfmt_cluster_wtby_fldname) << " " << t(f->datafldfmt_cluster_naval_str) << " "
      << t(f->datafldfmt_comments[0]) << " " << f->datafldfmt_ith_indexed_fldno_p1 << "\n";
  }
  return o.str();
}

DATAPIPE *open_format(const std::string &fn, Msgs *msgs) {
  return dp_open_datapipe(nullptr, 3, fn.c_str(), 0, collect, msgs);
}

}  // namespace

/* ------------------------------------------------------------------ */
/* Format writer                                                        */
/* ------------------------------------------------------------------ */

TEST(DpFmtWrite, DumpedFormatReadsBackIntoTheSameFormat) {
  auto table = [](const std::vector<std::vector<std::string>> &rows) {
    // Each column as wide as its widest cell, so that cells stand under their column word.
    std::vector<size_t> w(rows[0].size(), 0);
    for (const auto &r : rows)
      for (size_t i = 0; i < r.size(); i++)
        w[i] = std::max(w[i], r[i].size());
    std::string t;
    for (size_t k = 0; k < rows.size(); k++) {
      for (size_t i = 0; i < rows[k].size(); i++) {
        std::string cell = rows[k][i];
        if (k == 0)
          cell.append(w[i] - cell.size(), '_');
        t += pad(cell, w[i]);
      }
      t += "\n";
    }
    return t;
  };
  const std::string formats[] = {
      // fixed positions, clustering, comments, a vector, computed fields, keys
      "! a comment kept\n=DATAPIPE_VERSION 1.1\n=MAX_INSTNO 2\n=ENCRYKEY dk\n=ENV RATE (5 + 6)\n=FORMAT\n" +
          table({{"SNAME", "SPOS", "LENGTH", "REPTYPE", "DECIMALS", "CL_ACCUM", "CL_BY", "CL_GRID_LO", "CL_GRID_HI",
                  "CL_GRID_STEP", "CL_WTBY", "CALCEXPR", "#NOTE", "LNAME", "VECTOR"},
                 {"ID", "1", "6", "CHAR", "", "", "", "", "", "", "", "", "id", "", ""},
                 {"BAL", "7", "10", "FLOAT", "2", "SUM", "", "", "", "", "", "", "", "Balance", ""},
                 {"RT", "17", "6", "FLOAT", "3", "WAVG", "GRID", "0", "10", "0.5", "BAL", "", "", "", ""},
                 {"X2", "", "4", "INT", "", "", "", "", "", "", "", "FLDVAL(\"BAL\")*2", "", "", ""},
                 {"V", "27", "2", "INT", "", "", "", "", "", "", "", "", "", "", "3"}}) +
          "=SORT_FIELD RT\n=SORT_FIELD ID\n=END\n",
      // soft marks with the classic order, an index and a QA check
      "=DATAPIPE_VERSION 1.2\n=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=CLASSIC_CALCEXPR_FLDVAL\n=FORMAT\n" +
          table({{"SNAME", "SPOSMARK", "EPOSMARK", "REPTYPE", "LENGTH", "QAEXPR"},
                 {"IX", "\"\"", "\"|\"", "CHAR", "40", ""},
                 {"K", ":\"|\"", "\"|\"", "CHAR", "8", "IF FLDVAL(\"K\") EQ \"BAD\" THEN \"bad key\" ELSE 0"},
                 {"S", ":q\"<TAB>\"", "\"|\"", "INT", "3", ""}}) +
          "=INDEX_FIELD IX K\n=END\n",
      // a record-length field and a subset field
      "=DATAPIPE_VERSION 1.2\n=MIN_RECORD_LENGTH 4\n=FORMAT\n" +
          table({{"SNAME", "SPOS", "LENGTH", "REPTYPE", "SUBSETNO"},
                 {"L", "1", "4", "INT", ""},
                 {"T", "5", "2", "INT", ""},
                 {"A", "7", "5", "CHAR", "1"},
                 {"B", "12", "3", "INT", "2"}}) +
          "=VAR_RECLEN_FIELD L\n=SUBSETNO_FIELD T\n=END\n",
  };
  for (const std::string &text : formats) {
    SCOPED_TRACE(text.substr(0, 40));
    TempDir dir;
    Msgs msgs;
    DATAPIPE *a = open_format(dir.write("a.fmt", text), &msgs);
    ASSERT_NE(a, nullptr) << msgs.all();
    const std::string dumped = dir.file("b.fmt");
    ASSERT_EQ(dp_dump_format(a, dumped.c_str()), 0) << msgs.all();
    DATAPIPE *b = open_format(dumped, &msgs);
    ASSERT_NE(b, nullptr) << msgs.all() << slurp(dumped);
    EXPECT_EQ(describe(b), describe(a)) << slurp(dumped);
    // A second round changes nothing more.
    const std::string again = dir.file("c.fmt");
    ASSERT_EQ(dp_dump_format(b, again.c_str()), 0);
    EXPECT_EQ(slurp(again), slurp(dumped));
    dp_close_datapipe(&a);
    dp_close_datapipe(&b);
  }
}

TEST(DpFmtWrite, WrittenLinesOfTheFormat) {
  TempDir dir;
  Msgs msgs;
  const std::string text =
      "!top\n=DATAPIPE_VERSION 1.2\n=FORMAT\nSNAME SPOS LENGTH REPTYPE\nP     1    2      CHAR\nQ     3    2      "
      "INT\nR     5    2      INT\n=SORT_FIELD R\n=SORT_FIELD P\n=END\n";
  DATAPIPE *a = open_format(dir.write("a.fmt", text), &msgs);
  ASSERT_NE(a, nullptr) << msgs.all();
  const std::string out = dir.file("o.fmt");
  ASSERT_EQ(dp_dump_format(a, out.c_str()), 0);
  const std::string dumped = slurp(out);
  EXPECT_EQ(dumped.rfind("!top \n=DATAPIPE_VERSION 1.2\n=N_DATA_FIELDS 3\n", 0), 0u) << dumped;
  // The sort key goes last; no DECIMALS column without decimals.
  EXPECT_NE(dumped.find("=SORT_FIELD R\n=SORT_FIELD P\n=END \n"), std::string::npos) << dumped;
  EXPECT_EQ(dumped.find("DECIMALS"), std::string::npos) << dumped;
  EXPECT_NE(dumped.find(" SNAME SPOS LENGTH REPTYPE\n P        1      2 CHAR   \n"), std::string::npos) << dumped;

  dp_create_dhp(a);
  ASSERT_NE(a->datapipe_dhp, nullptr);
  EXPECT_EQ(
      std::string(a->datapipe_dhp->dh_main_fmtstr),
      "|DATAPIPE_VERSION=1.2|N_DATA_FIELDS=3|MAX_RECORD_LENGTH=6|MIN_RECORD_LENGTH=0|SORT_FIELD=R|SORT_FIELD=P|END=");
  ASSERT_EQ(a->datapipe_dhp->dh_fldfmt_strv->strv_n, 3);
  EXPECT_STREQ(a->datapipe_dhp->dh_fldfmt_strv->strv_str[1], "|SNAME=Q|SPOS=3|LENGTH=2|REPTYPE=INT");
  dp_close_datapipe(&a);
}

TEST(DpFmtWrite, FormatKeyScramblesEveryLaterLine) {
  TempDir dir;
  Msgs msgs;
  const std::string text = "!c\n=FORMAT\nSNAME_____ LENGTH REPTYPE\nHIDDENNAME 4      CHAR\n=END\n";
  DATAPIPE *a = open_format(dir.write("a.fmt", text), &msgs);
  ASSERT_NE(a, nullptr) << msgs.all();
  a->datapipe_fmt_encrypt_key = orvelsys_cpymalloc("secret", &a->datapipe_orvelsys, nullptr);
  const std::string out = dir.file("o.fmt");
  ASSERT_EQ(dp_dump_format(a, out.c_str()), 0);
  const std::string dumped = slurp(out);
  EXPECT_EQ(dumped.rfind("!c \n=FMT_ENCRYKEY secret\n", 0), 0u);
  EXPECT_EQ(dumped.find("HIDDENNAME"), std::string::npos);
  EXPECT_EQ(dumped.find("=END"), std::string::npos);
  DATAPIPE *b = open_format(out, &msgs);
  ASSERT_NE(b, nullptr) << msgs.all();
  EXPECT_STREQ(dp_fldno_to_fldname(b, 0), "HIDDENNAME");
  dp_close_datapipe(&a);
  dp_close_datapipe(&b);
}

/* ------------------------------------------------------------------ */
/* Whole-file utilities                                                 */
/* ------------------------------------------------------------------ */

namespace {

std::string kv_file(const std::vector<std::pair<std::string, std::string>> &rows, bool sorted = true,
                    const std::string &extra = "") {
  std::string f = pipe_format({{"K", "CHAR"}, {"V", "CHAR"}});
  f.insert(f.find("=END\n"), (sorted ? "=SORT_FIELD K\n" : "") + extra);
  for (const auto &[k, v] : rows)
    f += k + "|" + v + "|\n";
  return f;
}

std::vector<std::string> rows_of(const std::string &fn, Msgs *msgs) {
  DATAPIPE *dpp = open_file(fn, msgs);
  if (!dpp)
    return {"<open failed>"};
  auto rows = read_all(dpp, {"K", "V"});
  dp_close_datapipe(&dpp);
  return rows;
}

}  // namespace

TEST(DpUtil, MergeKeepsByFlag) {
  const std::vector<std::pair<std::string, std::string>> dest = {{"A", "d1"}, {"K", "d2"}, {"K", "d3"}, {"M", "d4"}};
  const std::vector<std::pair<std::string, std::string>> src = {{"B", "s1"}, {"K", "s2"}, {"Z", "s3"}};
  struct Case {
    int keep;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {0, {"A,d1", "B,s1", "K,d2", "K,d3", "K,s2", "M,d4", "Z,s3"}},
      {1, {"A,d1", "B,s1", "K,s2", "M,d4", "Z,s3"}},
      {2, {"A,d1", "B,s1", "K,d2", "M,d4", "Z,s3"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keep);
    TempDir dir;
    Msgs msgs;
    DATAPIPE *d = open_file(dir.write("d.dat", kv_file(dest)), &msgs);
    DATAPIPE *s = open_file(dir.write("s.dat", kv_file(src)), &msgs);
    ASSERT_TRUE(d && s) << msgs.all();
    const std::string out = dir.file("m.dat");
    EXPECT_EQ(dp_merge_datafile(d, s, c.keep, out.c_str()), 0) << msgs.all();
    EXPECT_EQ(rows_of(out, &msgs), c.want) << msgs.all();
    dp_close_datapipe(&d);
    dp_close_datapipe(&s);
  }
}

TEST(DpUtil, MergeFailures) {
  struct Case {
    std::string name, src, message;
    int keep;
  };
  const Case cases[] = {
      {"out of order with one record per key", kv_file({{"B", "s1"}, {"A", "s2"}}),
       "ERROR: DP_MERGE_DATAFILE failed because of: UNEXPECTED_LT on value A", 1},
      {"formats differ in decimals",
       [] {
         std::string f = pipe_format({{"K", "CHAR"}, {"V", "CHAR", "2"}});
         f.insert(f.find("=END\n"), "=SORT_FIELD K\n");
         return f;
       }(),
       "ERROR: format mismatch(2): DECIMALS 0 <> 2", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Msgs msgs;
    DATAPIPE *d = open_file(dir.write("d.dat", kv_file({{"A", "d1"}, {"C", "d2"}})), &msgs);
    DATAPIPE *s = open_file(dir.write("s.dat", c.src), &msgs);
    ASSERT_TRUE(d && s) << msgs.all();
    EXPECT_EQ(dp_merge_datafile(d, s, c.keep, dir.file("m.dat").c_str()), DP_ERRDIE);
    EXPECT_TRUE(msgs.has(c.message)) << msgs.all();
    // The inputs are left usable: their traps are restored.
    EXPECT_EQ(dp_seek_datapipe(d, 0, 0), 0);
    EXPECT_EQ(dp_read_datapipe(d), DP_NO_ERROR);
    dp_close_datapipe(&d);
    dp_close_datapipe(&s);
  }
  Msgs msgs;
  TempDir dir;
  DATAPIPE *d = open_file(dir.write("d.dat", kv_file({})), &msgs);
  EXPECT_EQ(dp_merge_datafile(d, nullptr, 0, dir.file("m.dat").c_str()), 1);
  EXPECT_TRUE(msgs.has("ERROR: DP_MERGE_DATAFILE: null src_dpp"));
  dp_close_datapipe(&d);
}

TEST(DpUtil, SortIsStableWithMissingKeysFirst) {
  TempDir dir;
  Msgs msgs;
  std::string text = kv_file({{"M", "1"}, {"C", "2"}, {"", "3"}, {"C", "4"}, {"A", "5"}}, false);
  text += "B|6|";  // a last line without its newline
  const std::string in = dir.write("in.dat", text);
  DATAPIPE *dpp = open_file(in, &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  ASSERT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR);
  const int64_t pos = dp_getpos_datapipe(dpp);
  const std::string out = dir.file("sorted.dat");
  ASSERT_EQ(dp_sort_datafile(dpp, out.c_str(), 0), 0) << msgs.all();
  EXPECT_EQ(dp_getpos_datapipe(dpp), pos);
  dp_close_datapipe(&dpp);
  EXPECT_EQ(rows_of(out, &msgs), (std::vector<std::string>{"NA,3", "A,5", "B,6", "C,2", "C,4", "M,1"}));
  const std::string sorted = slurp(out);
  EXPECT_EQ(sorted.substr(sorted.size() - 5), "M|1|\n");
  EXPECT_NE(sorted.find("=SORT_FIELD K\n=END\n"), std::string::npos);
  DATAPIPE *again = open_file(out, &msgs);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->datapipe_sorted_fldno, 0);
  dp_close_datapipe(&again);
  EXPECT_TRUE(msgs.v.empty()) << msgs.all();
}

TEST(DpUtil, SortScrambledFixedRecordsKeepsThemReadable) {
  TempDir dir;
  Msgs msgs;
  std::string fmt =
      "=DATAPIPE_VERSION 1.2\n=ENCRYKEY zz9\n=FORMAT\nSNAME SPOS LENGTH REPTYPE\nK     1    3      CHAR\n=END\n";
  const std::string fmt_fn = dir.write("f.fmt", fmt);
  const std::string in = dir.file("in.dat");
  DATAPIPE *w = dp_open_datapipe(in.c_str(), 2, fmt_fn.c_str(), 0, collect, &msgs);
  ASSERT_NE(w, nullptr) << msgs.all();
  for (const char *k : {"QQQ", "AAA", "MMM"}) {
    std::string key = k;
    w->datapipe_v_dataval[0].dataval_value.strval = key.data();
    ASSERT_EQ(dp_write_datapipe(w), 0);
    w->datapipe_v_dataval[0].dataval_value.strval = nullptr;
  }
  dp_close_datapipe(&w);
  DATAPIPE *r = open_file(in, &msgs);
  ASSERT_NE(r, nullptr) << msgs.all();
  const std::string out = dir.file("out.dat");
  ASSERT_EQ(dp_sort_datafile(r, out.c_str(), 0), 0) << msgs.all();
  dp_close_datapipe(&r);
  DATAPIPE *s = open_file(out, &msgs);
  ASSERT_NE(s, nullptr) << msgs.all();
  EXPECT_EQ(read_all(s, {"K"}), (std::vector<std::string>{"AAA", "MMM", "QQQ"}));
  dp_close_datapipe(&s);
}

TEST(DpUtil, SplitByExpression) {
  TempDir dir;
  Msgs msgs;
  std::string f = pipe_format({{"K", "CHAR"}, {"N", "FLOAT", "1"}});
  f += "ab|3.7|\nAB|1|\nx|3.2|\ncd|NA|\n";
  DATAPIPE *dpp = open_file(dir.write("in.dat", f), &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  const std::string head = dir.file("part");
  EXPECT_EQ(dp_split_datafile(dpp, head.c_str(),
                              "IF FLDVAL(\"K\") EQ \"x\" THEN FLDVAL(\"N\") ELSE "
                              "(IF FLDVAL(\"K\") EQ \"cd\" THEN 3 ELSE FLDVAL(\"K\"))"),
            0)
      << msgs.all();
  dp_close_datapipe(&dpp);
  auto rows = [&](const std::string &suffix) {
    DATAPIPE *p = open_file(head + suffix, &msgs);
    if (!p)
      return std::vector<std::string>{"<none>"};
    auto r = read_all(p, {"K", "N"});
    dp_close_datapipe(&p);
    return r;
  };
  EXPECT_EQ(rows(".AB"), (std::vector<std::string>{"ab,3.7", "AB,1"}));
  // The record without N in the same output does not inherit the one before.
  EXPECT_EQ(rows(".3"), (std::vector<std::string>{"x,3.2", "cd,NA"}));
}

TEST(DpUtil, ConvertSkipsAndCountsOnlyWrittenRecords) {
  TempDir dir;
  Msgs msgs;
  // Short records (below the minimum length) and skipped records take no
  // ordinal in the stored indexes.
  std::string in_text = pipe_format({{"K", "CHAR"}, {"N", "INT"}}, "=MIN_RECORD_LENGTH 5\n");
  in_text += "zz|1|\nq|\nmm|2|\nskip|9|\naa|3|\n";
  const std::string in_fn = dir.write("in.dat", in_text);
  const std::string fmt_fn = dir.write(
      "o.fmt",
      "=DATAPIPE_VERSION 1.2\n=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=FORMAT\nSNAME SPOSMARK EPOSMARK REPTYPE LENGTH\n"
      "IX    \"\"       \"|\"      CHAR    30\nK     :\"|\"     \"|\"      CHAR\nN     :\"|\"     \"|\"      INT\n"
      "=INDEX_FIELD IX K\n=END\n");
  DATAPIPE *inp = open_file(in_fn, &msgs);
  ASSERT_NE(inp, nullptr) << msgs.all();
  const std::string out = dir.file("o.dat");
  ASSERT_EQ(dp_convert_datafile(inp, out.c_str(), fmt_fn.c_str(), "FLDVAL(\"K\") EQ \"skip\""), 0) << msgs.all();
  dp_close_datapipe(&inp);
  DATAPIPE *o = open_file(out, &msgs);
  ASSERT_NE(o, nullptr) << msgs.all();
  // Ordinals 0, 1, 2 for zz, mm, aa; in key order aa (2), mm (1), zz (0).
  EXPECT_EQ(read_all(o, {"IX", "K", "N"}), (std::vector<std::string>{"[0,2],zz,1", "[1,1],mm,2", "[2,0],aa,3"}));
  dp_close_datapipe(&o);
}

TEST(DpUtil, ConvertToAFullDeviceFails) {
  if (access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  Msgs msgs;
  const std::string in = dir.write("in.dat", kv_file({{"A", "1"}, {"B", "2"}}));
  DATAPIPE *inp = open_file(in, &msgs);
  DATAPIPE *other = open_file(in, &msgs);
  ASSERT_TRUE(inp && other);
  EXPECT_EQ(dp_convert_datafile(inp, "/dev/full", in.c_str(), nullptr), DP_ERRDIE);
  EXPECT_EQ(dp_merge_datafile(inp, other, 0, "/dev/full"), DP_ERRDIE);
  dp_close_datapipe(&other);
  EXPECT_EQ(dp_sort_datafile(inp, "/dev/full", 0), DP_ERRDIE);
  EXPECT_GE(msgs.v.size(), 3u);
  for (const auto &m : msgs.v)
    EXPECT_EQ(m.rfind("ERROR: failed to write file \"/dev/full\"", 0), 0u) << m;
  dp_close_datapipe(&inp);
}

TEST(DpUtil, FixedLengthFileMustHoldWholeRecords) {
  TempDir dir;
  Msgs msgs;
  const std::string fmt = dir.write("f.fmt", "=FORMAT\nSNAME LENGTH REPTYPE\nA     100    CHAR\n=END\n");
  for (const int size : {1000, 1001}) {
    const std::string fn = dir.write("d.dat", std::string((size_t)size, 'x'));
    DATAPIPE *dpp = dp_open_datapipe(fn.c_str(), 0, fmt.c_str(), 0, collect, &msgs);
    EXPECT_EQ(dpp != nullptr, size == 1000);
    dp_close_datapipe(&dpp);
  }
  EXPECT_TRUE(msgs.has("ERROR: data file size (1001) not consistent with record length (100) - " + dir.file("d.dat")))
      << msgs.all();
}

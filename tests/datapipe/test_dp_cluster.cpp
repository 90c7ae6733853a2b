// Clustering of record files: splitting by buckets, spreads, grids and
// hundreds, the summaries of the members, companion files and failures.
#include <algorithm>
#include <filesystem>
#include <map>

#include "dp_test_util.h"

using namespace dptest;

namespace {

/* One field row: name, report type and the clustering cells (empty: default). */
struct ClFld {
  std::string name, rep, accum = "", by = "", bucket = "", spread = "", lo = "", hi = "", step = "", wtby = "",
                         naval = "";
};

/* A '|'-separated newline format with the clustering columns. */
std::string cl_format(const std::vector<ClFld> &flds, const std::string &extra = "") {
  static const std::vector<std::pair<std::string, size_t>> cols = {
      {"SNAME___", 8},    {"SPOSMARK", 8},      {"EPOSMARK", 8},  {"REPTYPE___", 10}, {"DECIMALS", 8},
      {"CL_ACCUM", 8},    {"CL_BY___", 8},      {"CL_BUCKET", 9}, {"CL_SPREAD", 9},   {"CL_GRID_LO", 10},
      {"CL_GRID_HI", 10}, {"CL_GRID_STEP", 12}, {"CL_WTBY_", 8},  {"CL_NAVAL", 8}};
  std::string f = "=DATAPIPE_VERSION 1.2\n=END_WITH_NEWLINE\n=SOFT_FLDPOS\n" + extra + "=FORMAT\n";
  for (const auto &c : cols)
    f += pad(c.first, c.second);
  f += "\n";
  for (size_t i = 0; i < flds.size(); i++) {
    const auto &d = flds[i];
    // Doubles are written with up to four decimals.
    const std::string dec = d.rep == "FLOAT" ? "4" : "";
    const std::vector<std::string> cells = {d.name,   i == 0 ? "\"\"" : ":\"|\"",
                                            "\"|\"",  d.rep,
                                            dec,      d.accum,
                                            d.by,     d.bucket,
                                            d.spread, d.lo,
                                            d.hi,     d.step,
                                            d.wtby,   d.naval};
    for (size_t c = 0; c < cols.size(); c++)
      f += pad(cells[c], cols[c].second);
    f += "\n";
  }
  return f + "=END\n";
}

struct Result {
  int rc = -1;
  std::vector<std::string> rows;
  Msgs msgs;
};

/* Clusters the data under the format into out.dat (same format) and reads
   the summary records back as the named fields joined by ','. */
Result run_cluster(const TempDir &dir, const std::string &fmt, const std::string &data,
                   const std::vector<std::string> &fields, int comp = 0) {
  Result r;
  const std::string in = dir.write("in.dat", fmt + data);
  DATAPIPE *dpp = open_file(in, &r.msgs);
  EXPECT_NE(dpp, nullptr) << r.msgs.all();
  if (!dpp)
    return r;
  r.rc = dp_cluster_datafile(dpp, dir.file("out.dat").c_str(), in.c_str(), comp);
  dp_close_datapipe(&dpp);
  if (std::filesystem::exists(dir.file("out.dat"))) {
    DATAPIPE *out = open_file(dir.file("out.dat"), &r.msgs);
    EXPECT_NE(out, nullptr) << r.msgs.all();
    if (out)
      r.rows = read_all(out, fields);
    dp_close_datapipe(&out);
  }
  return r;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

/* Summary records for settings of one or two fields and small inputs; the
   expected values are worked out by hand from the members of each cluster. */
TEST(DpCluster, SummariesOfClusters) {
  const struct {
    const char *what;
    std::vector<ClFld> flds;
    std::string data;
    std::vector<std::string> out_fields;
    std::vector<std::string> expect;  // compared as sorted sets of rows
  } cases[] = {
      {"no splitting field: one cluster",
       {{"K", "CHAR"}, {"S", "FLOAT", "SUM"}, {"M", "INT"}, {"Q", "CHAR", "MIX"}},
       "a|1.5|7|x\nb|2|7|x\nc|3|7|x\n",
       {"K", "S", "M", "Q"},
       {"NA,6.5,7,x"}},
      {"bucket 9999 groups equal texts",
       {{"K", "CHAR", "", "BUCKET", "9999"}, {"V", "INT", "SUM"}, {"Q", "CHAR"}},
       "A|1|p\nB|2|q\nA|4|r\n",
       {"K", "V", "Q"},
       {"A,5,NA", "B,2,q"}},
      {"grid 0 to 10 by 5: a key on a grid point opens the bucket above it",
       {{"K", "FLOAT", "MIN", "GRID", "", "", "0", "10", "5"}, {"K2", "FLOAT", "MAX"}, {"N", "INT", "SUM"}},
       "-1|-1|1\n0|0|1\n4.9|4.9|1\n5|5|1\n10|10|1\n12|12|1\n",
       {"K", "K2", "N"},
       {"-1,-1,1", "0,4.9,2", "5,5,1", "10,12,2"}},
      {"grid without highest point ends one step above the greatest key",
       {{"K", "FLOAT", "MIN", "GRID", "", "", "0", "", "5"}, {"N", "INT", "SUM"}},
       "1|1\n6|1\n7|1\n",
       {"K", "N"},
       {"1,1", "6,2"}},
      {"date spread of one month, measured from the group's first date",
       {{"D", "YYYYMMDD", "MIN", "SPREAD", "", "1"}, {"N", "INT", "SUM"}},
       "20200216|1\n20200115|1\n20200215|1\n",
       {"D", "N"},
       {"20200115,2", "20200216,1"}},
      {"date grid of six months: cuts at 2020-01-01, 2020-07-01 and 2020-12-31",
       {{"D", "YYYYMMDD", "MIN", "GRID", "", "", "20200101", "20201231", "6"}, {"N", "INT", "SUM"}},
       "20191231|1\n20200101|1\n20200630|1\n20200701|1\n20201230|1\n20201231|1\n",
       {"D", "N"},
       {"20191231,1", "20200101,2", "20200701,2", "20201231,1"}},
      {"date DDWAVG splits by calendar month and averages the days",
       {{"D", "YYYYMMDD", "DDWAVG", "", "", "", "", "", "", "W"}, {"W", "FLOAT", "SUM"}},
       "20200105|1\n20200210|1\n20200125|1\n",
       {"D", "W"},
       {"20200115,2", "20200210,1"}},
      {"numeric spread",
       {{"K", "FLOAT", "MAX", "SPREAD", "", "1.5"}, {"N", "INT", "SUM"}},
       "1|1\n1|1\n2|1\n5|1\n5|1\n",
       {"K", "N"},
       {"2,3", "5,2"}},
      {"bucket into at most two sub-clusters by width search",
       {{"K", "FLOAT", "MAX", "BUCKET", "2"}, {"N", "INT", "SUM"}},
       "0|1\n20|1\n10|1\n",
       {"K", "N"},
       {"10,2", "20,1"}},
      {"weighted average; weights summing to zero give missing",
       {{"G", "CHAR", "", "BUCKET", "9999"},
        {"V", "FLOAT", "WAVG", "", "", "", "", "", "", "W"},
        {"W", "FLOAT", "SUM"}},
       "a|10|1\na|20|3\nb|10|0\nb|20|0\n",
       {"G", "V", "W"},
       {"a,17.5,4", "b,NA,0"}},
      {"date average leaves an undated member's weight out",
       {{"D", "YYYYMMDD", "WAVG", "", "", "", "", "", "", "W"}, {"W", "FLOAT", "SUM"}},
       "20200101|1\n|5\n20200301|1\n",
       {"D", "W"},
       {"20200201,7"}},
      {"DDWAVG splits by hundreds",
       {{"V", "FLOAT", "DDWAVG", "", "", "", "", "", "", "W"}, {"W", "FLOAT", "SUM"}},
       "150|1\n180|3\n250|2\n",
       {"V", "W"},
       {"172.5,4", "250,2"}},
      {"missing values inside a cluster take CL_NAVAL, a record alone keeps them",
       {{"G", "CHAR", "", "BUCKET", "9999"},
        {"S", "FLOAT", "SUM"},
        {"S2", "FLOAT", "SUM", "", "", "", "", "", "", "", "NA"},
        {"S3", "FLOAT", "SUM", "", "", "", "", "", "", "", "7"}},
       "a|5|5|5\na|||\nb|||\n",
       {"G", "S", "S2", "S3"},
       {"a,5,NA,12", "b,NA,NA,NA"}},
      {"minimum and maximum: missing is the smallest value",
       {{"LO", "FLOAT", "MIN", "", "", "", "", "", "", "", "NA"},
        {"HI", "FLOAT", "MAX", "", "", "", "", "", "", "", "NA"}},
       "3|3\n|\n5|5\n",
       {"LO", "HI"},
       {"NA,5"}},
      {"texts joined in member order, a member without text passed over",
       {{"T", "CHAR", "STRCAT"}, {"N", "INT", "SUM"}},
       "X|1\n|1\nY|1\n",
       {"T", "N"},
       {"X&Y,3"}},
      {"SAME over equal values", {{"T", "CHAR", "SAME"}, {"N", "INT", "SUM"}}, "X|1\nX|2\n", {"T", "N"}, {"X,3"}},
      {"two splitting fields make a grid of clusters",
       {{"A", "CHAR", "", "BUCKET", "9999"}, {"B", "INT", "", "BUCKET", "9999"}, {"N", "INT", "SUM"}},
       "x|1|1\nx|2|1\ny|1|1\nx|1|1\ny|1|1\n",
       {"A", "B", "N"},
       {"x,1,2", "x,2,1", "y,1,2"}},
  };
  for (const auto &c : cases) {
    TempDir dir;
    const Result r = run_cluster(dir, cl_format(c.flds), c.data, c.out_fields);
    EXPECT_EQ(r.rc, 0) << c.what << "\n" << r.msgs.all();
    EXPECT_EQ(sorted(r.rows), sorted(c.expect)) << c.what << "\n" << r.msgs.all();
  }
}

TEST(DpCluster, GridClustersComeOutInKeyOrder) {
  TempDir dir;
  const auto fmt = cl_format({{"K", "FLOAT", "MIN", "GRID", "", "", "0", "10", "5"}, {"N", "INT", "SUM"}});
  const Result r = run_cluster(dir, fmt, "12|1\n5|1\n-1|1\n0|1\n", {"K", "N"});
  ASSERT_EQ(r.rc, 0) << r.msgs.all();
  EXPECT_EQ(r.rows, (std::vector<std::string>{"-1,1", "0,1", "5,1", "12,1"}));
}

TEST(DpCluster, EmptyInputWritesHeaderOnly) {
  TempDir dir;
  const auto fmt = cl_format({{"K", "CHAR", "", "BUCKET", "9999"}, {"N", "INT", "SUM"}});
  const Result r = run_cluster(dir, fmt, "", {"K", "N"});
  EXPECT_EQ(r.rc, 0) << r.msgs.all();
  EXPECT_TRUE(r.rows.empty());
  std::ifstream out(dir.file("out.dat"));
  std::string first;
  std::getline(out, first);
  EXPECT_EQ(first.rfind("=DATAPIPE_VERSION", 0), 0u) << first;
}

TEST(DpCluster, SameFieldThatDiffersFails) {
  TempDir dir;
  const auto fmt = cl_format({{"G", "CHAR", "", "BUCKET", "9999"}, {"T", "CHAR", "SAME"}});
  const Result r = run_cluster(dir, fmt, "a|X\nb|Y\nb|Z\n", {"G", "T"});
  EXPECT_EQ(r.rc, DP_ERRDIE);
  EXPECT_TRUE(r.msgs.has("ERROR: Could not cluster field - T")) << r.msgs.all();
}

TEST(DpCluster, CompanionFilesHoldEachClustersMembers) {
  TempDir dir;
  const auto fmt = cl_format({{"K", "INT", "", "BUCKET", "9999"}, {"V", "INT", "SUM"}});
  const Result r = run_cluster(dir, fmt, "2|10\n1|20\n2|30\n", {"K", "V"}, 1);
  ASSERT_EQ(r.rc, 0) << r.msgs.all();
  ASSERT_EQ(r.rows, (std::vector<std::string>{"1,20", "2,40"}));
  const std::map<std::string, std::vector<std::string>> expect = {{"out.dat.1", {"1,20"}},
                                                                  {"out.dat.2", {"2,10", "2,30"}}};
  for (const auto &[name, rows] : expect) {
    Msgs msgs;
    DATAPIPE *c = open_file(dir.file(name), &msgs);
    ASSERT_NE(c, nullptr) << name << msgs.all();
    EXPECT_EQ(sorted(read_all(c, {"K", "V"})), rows) << name;
    dp_close_datapipe(&c);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.dat.3")));
}

TEST(DpCluster, FailuresToOpen) {
  const auto fmt = cl_format({{"K", "INT", "", "BUCKET", "9999"}, {"V", "INT", "SUM"}});
  {
    // The second companion cannot be made: a directory stands in its place.
    TempDir dir;
    std::filesystem::create_directories(dir.file("out.dat.2"));
    const Result r = run_cluster(dir, fmt, "1|1\n2|2\n", {"K", "V"}, 1);
    EXPECT_EQ(r.rc, 1) << r.msgs.all();
  }
  {
    TempDir dir;
    Msgs msgs;
    const std::string in = dir.write("in.dat", fmt + "1|1\n");
    DATAPIPE *dpp = open_file(in, &msgs);
    ASSERT_NE(dpp, nullptr);
    EXPECT_EQ(dp_cluster_datafile(dpp, dir.file("out.dat").c_str(), dir.file("nosuch.fmt").c_str(), 0), DP_ERRDIE);
    dp_close_datapipe(&dpp);
  }
}

TEST(DpCluster, InputKeepsItsPositionAndStaysReadable) {
  TempDir dir;
  Msgs msgs;
  const auto fmt = cl_format({{"K", "INT", "", "BUCKET", "9999"}, {"V", "INT", "SUM"}});
  const std::string in = dir.write("in.dat", fmt + "1|1\n2|2\n3|3\n");
  DATAPIPE *dpp = open_file(in, &msgs);
  ASSERT_NE(dpp, nullptr);
  ASSERT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR);
  ASSERT_EQ(dp_cluster_datafile(dpp, dir.file("out.dat").c_str(), in.c_str(), 0), 0) << msgs.all();
  EXPECT_EQ(read_all(dpp, {"K", "V"}), (std::vector<std::string>{"2,2", "3,3"}));
  dp_close_datapipe(&dpp);
}

TEST(DpCluster, MoreRecordsThanTheRecordBound) {
  // Records shorter than the minimum length make the bound smaller than the count.
  TempDir dir;
  const auto fmt = cl_format({{"K", "INT", "", "BUCKET", "9999"}, {"V", "INT", "SUM"}}, "=MIN_RECORD_LENGTH 400\n");
  std::string data;
  for (int i = 0; i < 40; i++)
    data += std::to_string(i % 3) + "|" + std::to_string(i) + "\n";
  const Result r = run_cluster(dir, fmt, data, {"K", "V"});
  ASSERT_EQ(r.rc, 0) << r.msgs.all();
  // Sums of 0..39 by residue modulo 3.
  int sums[3] = {0, 0, 0};
  for (int i = 0; i < 40; i++)
    sums[i % 3] += i;
  EXPECT_EQ(r.rows, (std::vector<std::string>{"0," + std::to_string(sums[0]), "1," + std::to_string(sums[1]),
                                              "2," + std::to_string(sums[2])}));
}

}  // namespace

namespace {

TEST(DpCluster, TextKeysBeyondAFormulasStringTable) {
  // More distinct texts than a formula's string table holds: each still
  // forms its own cluster, and equal texts still meet.
  TempDir dir;
  const auto fmt = cl_format({{"K", "CHAR", "", "BUCKET", "9999"}, {"N", "INT", "SUM"}});
  const int n_texts = 100050;
  std::string data;
  data.reserve((size_t)n_texts * 10);
  for (int i = 0; i < n_texts; i++)
    data.append("t").append(std::to_string(i)).append("|1\n");
  data.append("t").append(std::to_string(n_texts - 1)).append("|1\nt0|1\n");
  const Result r = run_cluster(dir, fmt, data, {"K", "N"});
  ASSERT_EQ(r.rc, 0) << r.msgs.all();
  ASSERT_EQ(r.rows.size(), (size_t)n_texts);
  size_t pairs = 0;
  for (const auto &row : r.rows)
    if (row.size() > 2 && row.compare(row.size() - 2, 2, ",2") == 0)
      pairs++;
  EXPECT_EQ(pairs, 2u);
  EXPECT_NE(std::find(r.rows.begin(), r.rows.end(), "t0,2"), r.rows.end());
  EXPECT_NE(std::find(r.rows.begin(), r.rows.end(), std::string("t").append(std::to_string(n_texts - 1)).append(",2")), r.rows.end());
  EXPECT_EQ(std::count(r.rows.begin(), r.rows.end(), "NA,1"), 0);
}

}  // namespace

// Computed fields, record-file functions, lookups and =ENV variables.
#include "dp_test_util.h"

using namespace dptest;

namespace {

/* One record "x|y" read through a format whose field R is computed by calc. */
struct CalcCase {
  const char *calc;
  const char *line;
  const char *expect;
};

TEST(DpExpr, ComputedFieldValues) {
  const CalcCase cases[] = {
      {"FLDVAL(\"X\") + 1", "4|", "5"},
      {"FLDVAL(\"X\") + 1", "|", "NA"},
      {"FLDEXIST(\"X\")", "|", "0"},
      {"FLDEXIST(\"X\")", "3|", "1"},
      {"FLDVAL(2) * 2", "1|7", "14"},
      {"DATE(31524, \"MMDDYY\")", "|", "20240315"},
      {"DATE(45365, \"JULIAN\")", "|", "20240315"},
      {"DATE(31524, \"NOSUCH\")", "|", "0"},
      {"N_FLDS", "|", "3"},
      {"REC_SEQNUM > 0", "|", "1"},
      {"TRUE + FALSE", "|", "1"},
      {"NA", "1|1", "NA"},
      {"USER(1)", "|", "NA"},
      {"USEREXIST(1)", "|", "0"},
      {"FLDNAME_EXIST(\"Y\") + FLDNAME_EXIST(\"Q\")", "|", "1"},
      {"GETENV(\"NOSUCH\")", "|", "NA"},
      {"SETENV(\"N\", 5) + GETENV(\"N\")", "|", "10"},
      {"FILEEXIST(\"/nonexistent/file\")", "|", "0"},
  };
  for (const auto &c : cases) {
    Msgs msgs;
    const std::string fmt =
        pipe_format({{"X", "FLOAT", "", ""}, {"Y", "FLOAT", "", ""}, {"R", "FLOAT", "", c.calc}}) + c.line + "\n";
    DATAPIPE *dpp = open_mem(fmt, &msgs);
    ASSERT_NE(dpp, nullptr) << c.calc << "\n" << msgs.all();
    ASSERT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR) << c.calc << "\n" << msgs.all();
    EXPECT_EQ(text_of(dpp, 2), c.expect) << c.calc;
    dp_close_datapipe(&dpp);
  }
}

TEST(DpExpr, TextResultsOfFunctions) {
  const CalcCase cases[] = {
      {"DATAPIPE_VERSION", "|", "1.2"},
      {"MOUNTED_DRIVE(\"C\")", "|", "/drives/C"},
      {"FLDNAME(1)", "|", "X"},
      {"FLDVAL(\"Y\")", "|abc", "abc"},
      {"IF FLDEXIST(\"X\") THEN \"set\" ELSE \"unset\"", "|", "UNSET"},  // formulas are upper-cased
  };
  for (const auto &c : cases) {
    Msgs msgs;
    const std::string fmt =
        pipe_format({{"X", "FLOAT", "", ""}, {"Y", "CHAR", "", ""}, {"R", "CHAR", "", c.calc}}) + c.line + "\n";
    DATAPIPE *dpp = open_mem(fmt, &msgs);
    ASSERT_NE(dpp, nullptr) << c.calc << "\n" << msgs.all();
    ASSERT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR) << c.calc << "\n" << msgs.all();
    EXPECT_EQ(text_of(dpp, 2), c.expect) << c.calc;
    dp_close_datapipe(&dpp);
  }
}

TEST(DpExpr, ErrorsInsideFormulasFailTheRead) {
  const struct {
    const char *calc, *msg;
  } cases[] = {
      {"FLDVAL(FLDVAL(\"X\") - 1)", "ERROR: bad fldno - 0"},
      {"FLDVAL(IF FLDVAL(\"X\") > 0 THEN \"NOPE\" ELSE \"X\")", "ERROR: unknown fldname - NOPE"},
      {"MOUNTED_DRIVE(\"CD\")", "ERROR: single char drive letter expected - CD"},
      {"MOUNTED_DRIVE(3)", "ERROR: drive letter expected - 3.000000"},
      {"FLDNAME_EXIST(3)", "ERROR: fldname expected - 3.000000"},
      {"SETENV(\"A\")", "ERROR: SETENV need at least 2 arg"},
      {"FLDVAL(1, 2)", "ERROR: FLDVAL can have no more than 1 arg"},
  };
  for (const auto &c : cases) {
    Msgs msgs;
    const std::string fmt = pipe_format({{"X", "FLOAT", "", ""}, {"R", "FLOAT", "", c.calc}}) + "1|\n";
    DATAPIPE *dpp = open_mem(fmt, &msgs);
    ASSERT_NE(dpp, nullptr) << c.calc << "\n" << msgs.all();
    EXPECT_EQ(dp_read_datapipe(dpp), DP_ERRDIE) << c.calc;
    EXPECT_TRUE(msgs.has(c.msg)) << c.calc << "\n" << msgs.all();
    dp_close_datapipe(&dpp);
  }
}

TEST(DpExpr, DependencyOrderFollowsTheVersion) {
  // B reads C, defined after it; version 1.2 waits for C, the classic order does not.
  const std::vector<Fld> fwd = {
      {"A", "FLOAT", "", ""}, {"B", "FLOAT", "", "FLDVAL(\"C\") * 2"}, {"C", "FLOAT", "", "FLDVAL(\"A\") + 1"}};
  Msgs msgs;
  DATAPIPE *dpp = open_mem(pipe_format(fwd) + "3||\n", &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  EXPECT_EQ(read_all(dpp, {"B", "C"}), (std::vector<std::string>{"8,4"}));
  dp_close_datapipe(&dpp);

  dpp = open_mem(pipe_format(fwd, "", "") + "3||\n", &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  EXPECT_EQ(read_all(dpp, {"B", "C"}), (std::vector<std::string>{"NA,4"}));
  dp_close_datapipe(&dpp);

  const std::vector<Fld> circ = {{"A", "FLOAT", "", "FLDVAL(\"B\")"}, {"B", "FLOAT", "", "FLDVAL(\"A\")"}};
  dpp = open_mem(pipe_format(circ) + "|\n", &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  EXPECT_EQ(dp_read_datapipe(dpp), DP_ERRDIE);
  EXPECT_TRUE(msgs.has("ERROR: circular references of calcexpr detected involving \"B\"")) << msgs.all();
  dp_close_datapipe(&dpp);

  msgs.v.clear();
  dpp = open_mem(pipe_format(circ, "", "") + "|\n", &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  EXPECT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR) << "the classic order computes in field order";
  EXPECT_TRUE(msgs.v.empty()) << msgs.all();
  dp_close_datapipe(&dpp);
}

TEST(DpExpr, QaExpressionsOnlyInQaMode) {
  std::string fmt = "=DATAPIPE_VERSION 1.2\n=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=FORMAT\n";
  fmt += "SNAME SPOSMARK EPOSMARK REPTYPE QAEXPR______________________________________\n";
  fmt += "N     \"\"       \"|\"      INT     IF FLDVAL(\"N\") > 5 THEN \"too big\" ELSE 0\n=END\n";
  for (const int qa : {0, 1}) {
    Msgs msgs;
    DATAPIPE *dpp = open_mem(fmt + "3\n9\n", &msgs);
    ASSERT_NE(dpp, nullptr) << msgs.all();
    dp_set_qa_mode(dpp, qa);
    EXPECT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR);
    EXPECT_EQ(dp_read_datapipe(dpp), qa ? DP_ERRDIE : DP_NO_ERROR);
    EXPECT_EQ(msgs.has("ERROR: fld N failed QA - TOO BIG"), qa == 1) << msgs.all();
    dp_close_datapipe(&dpp);
  }
}

double user_fcn(void *, void *, double *args, int nargs) {
  return nargs == 2 ? args[0] * args[1] : DP_NA_DBL;
}

TEST(DpExpr, HostFunction) {
  Msgs msgs;
  DATAPIPE *dpp =
      open_mem(pipe_format({{"A", "FLOAT", "", "USER(6, 7)"}, {"B", "FLOAT", "", "USEREXIST(1)"}}) + "|\n", &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  dp_set_user_expr_fcn(dpp, user_fcn);
  EXPECT_EQ(read_all(dpp, {"A", "B"}), (std::vector<std::string>{"42,0"}));
  dp_close_datapipe(&dpp);
}

TEST(DpExpr, EnvValuesAcrossRewind) {
  Msgs msgs;
  DATAPIPE *dpp = open_mem(pipe_format({{"A", "FLOAT", "", "GETENV(\"N\")"}}, "=ENV K (2 * 3)\n") + "\n\n", &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  EXPECT_EQ(dp_set_envval_expr(dpp, "P", "4 + 4"), 0);
  EXPECT_EQ(dp_set_envval_expr(dpp, "Q", "4 +"), 1);
  ASSERT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR);
  EXPECT_EQ(text_of(dpp, 0), "NA");
  dp_access_envvals(dpp, nullptr, 1, "N", 5);
  ASSERT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR);
  EXPECT_EQ(text_of(dpp, 0), "5");
  EXPECT_EQ(dp_seek_datapipe(dpp, 0, 0), 0);
  ASSERT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR);
  EXPECT_EQ(text_of(dpp, 0), "NA") << "a rewind drops values set while reading";
  EXPECT_NE(dp_envp_from_envname(dpp, "K"), nullptr);
  DATAENV *p = dp_envp_from_envname(dpp, "P");
  ASSERT_NE(p, nullptr) << "defined from a formula, it stays";
  EXPECT_STREQ(p->dataenv_exprstr, "4 + 4");
  EXPECT_EQ(dp_dataval_to_dblval(dpp, &p->dataenv_value, nullptr), 8);
  dp_close_datapipe(&dpp);
}

TEST(DpExpr, FieldExpressionText) {
  Msgs msgs;
  DATAPIPE *dpp = open_mem(pipe_format({{"A", "FLOAT", "", ""}, {"B", "FLOAT", "", "FLDVAL(1) + 1"}}) + "1|\n", &msgs);
  ASSERT_NE(dpp, nullptr);
  EXPECT_STREQ(dp_get_fldfmt_info(dpp, 1, "CALCEXPR"), "FLDVAL(1) + 1");
  EXPECT_STREQ(dp_get_fldfmt_info(dpp, 0, "CALCEXPR"), "");
  EXPECT_EQ(dp_get_fldfmt_info(dpp, 1, "LNAME"), nullptr);
  EXPECT_EQ(dp_set_fldfmt_info(dpp, 1, "LNAME", "x"), 1);
  EXPECT_EQ(dp_set_fldfmt_info(dpp, 1, "CALCEXPR", "FLDVAL(1) * 10"), 0);
  EXPECT_EQ(read_all(dpp, {"B"}), (std::vector<std::string>{"10"}));
  EXPECT_EQ(dp_set_fldfmt_info(dpp, 1, "CALCEXPR", ""), 0);
  EXPECT_EQ(dpp->datapipe_v_datafmt[1].datafldfmt_calcexpr_toptkn, nullptr);
  EXPECT_EQ(dp_set_fldfmt_info(dpp, 1, "CALCEXPR", "(("), 1);
  EXPECT_EQ(msgs.v.size(), 1u) << "ERROR: bad expr - ...";
  dp_close_datapipe(&dpp);
}

TEST(DpExpr, LookupTables) {
  TempDir dir;
  ocmo_use_case_sensitive_path = 1;  // table names come upper-cased from the formula
  dir.write("fmt/codes.dat",
            pipe_format({{"CODE", "CHAR", "", ""}, {"RATE", "FLOAT", "", ""}}) + "AA|1.5\nBB|2.5\n*|9\n");
  dir.write("fmt/nostar.dat", pipe_format({{"CODE", "CHAR", "", ""}, {"NAME", "CHAR", "", ""}}) + "AA|one\n");
  const std::string fmt = dir.write(
      "fmt/x.fmt",
      "=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=LOAD_LOOKUP_FILE\n=FORMAT\n"
      "SNAME SPOSMARK EPOSMARK REPTYPE CALCEXPR__________________________________________________________________\n"
      "K     \"\"       \"|\"      CHAR\n"
      "R     \"|\"      \"|\"      FLOAT   LOOKUP(\"codes.dat\", \"CODE\", \"RATE\", FLDVAL(\"K\"))\n"
      "D     \"|\"      \"|\"      CHAR    LOOKUP(\"nostar.dat\", \"CODE\", \"NAME\", FLDVAL(\"K\"), \"none\")\n");
  const std::string data = dir.write("d.dat", "BB\nZZ\nAA\n");
  Msgs msgs;
  DATAPIPE *dpp = dp_open_datapipe(data.c_str(), 0, fmt.c_str(), 0, collect, &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  EXPECT_EQ(read_all(dpp, {"K", "R", "D"}), (std::vector<std::string>{"BB,2.5,NONE", "ZZ,9,NONE", "AA,1.5,one"}))
      << msgs.all();
  dp_close_datapipe(&dpp);

  const std::string fmt2 = dir.write(
      "fmt/y.fmt",
      "=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=FORMAT\n"
      "SNAME SPOSMARK EPOSMARK REPTYPE CALCEXPR__________________________________________________________________\n"
      "K     \"\"       \"|\"      CHAR\n"
      "R     \"|\"      \"|\"      CHAR    LOOKUP(\"nostar.dat\", \"CODE\", \"NAME\", FLDVAL(\"K\"))\n");
  dpp = dp_open_datapipe(data.c_str(), 0, fmt2.c_str(), 0, collect, &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  msgs.v.clear();
  EXPECT_EQ(dp_read_datapipe(dpp), DP_ERRDIE);
  EXPECT_TRUE(msgs.has("ERROR: can't find \"BB\" in table \"NOSTAR.DAT\" field \"NAME\"")) << msgs.all();
  dp_close_datapipe(&dpp);
}

}  // namespace

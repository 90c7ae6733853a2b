// Record-file texts that once crashed or hung the reader: each is either
// refused with a message or read to the end, from memory and from a file.
#include <cmath>

#include "dp_test_util.h"

using namespace dptest;

namespace {

struct Case {
  const char *what;
  std::string text;
  const char *refusal;  // the message of a refused open; nullptr when it opens
  std::vector<std::string> fields;
  std::vector<std::string> rows;
};

const std::string kNewlineInt = "=END_WITH_NEWLINE\n=FORMAT\nSNAME REPTYPE SPOS LENGTH\nA     INT     1    1\n";

const std::string kHeads =
    "=END_WITH_NEWLINE\n=HNAME_DELIM %s\n=FORMAT\nSNAME REPTYPE HNAME\nA     CHAR    A\n"
    "B     CHAR    B\n=END\nB|A\nx|y\n";

std::string with_delim(const std::string &delim) {
  std::string s = kHeads;
  s.replace(s.find("%s"), 2, delim);
  return s;
}

const std::string kPipeHead =
    "=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=FORMAT\nSNAME SPOSMARK EPOSMARK REPTYPE\n"
    "F     \"\"       \"|\"      CHAR\nS     \"|\"      \"|\"      CHAR\n";

const std::vector<Case> kCases = {
    // Field functions in the format run before any record exists: a field
    // then reads missing (a skip on it is taken) and does not exist.
    {"FLDVAL in =ENV", kNewlineInt + "=ENV K FLDVAL(1)\n=END\n1\n", nullptr, {"A"}, {"1"}},
    {"FLDVAL before any field",
     "=END_WITH_NEWLINE\n=ENV K FLDVAL(1)\n=FORMAT\nSNAME REPTYPE SPOS LENGTH\nA     INT     1    1\n=END\n1\n",
     "ERROR: bad fldno - 1",
     {},
     {}},
    {"=SKIPIF on FLDVAL skips",
     kNewlineInt + "=SKIPIF L FLDVAL(1)\n=MAX_RECORD_LENGTH 0\n=SKIPLABEL L\n=END\n4\n5\n",
     nullptr,
     {"A"},
     {"4", "5"}},
    {"=SKIPIF on FLDEXIST goes on",
     kNewlineInt + "=SKIPIF L FLDEXIST(\"A\")\n=MAX_RECORD_LENGTH 0\n=SKIPLABEL L\n=END\n4\n",
     "ERROR: bad record length (0) in format",
     {},
     {}},
    // A head-name delimiter without text separates nothing.
    {"empty single delimiter", with_delim(":\"\""), "ERROR: delimiter string expected after =HNAME_DELIM", {}, {}},
    {"empty delimiter", with_delim("\"\""), "ERROR: delimiter string expected after =HNAME_DELIM", {}, {}},
    {"empty quoted delimiter", with_delim(":qq\"\""), "ERROR: delimiter string expected after =HNAME_DELIM", {}, {}},
    {"lone quote delimiter", with_delim("\""), "ERROR: delimiter string expected after =HNAME_DELIM", {}, {}},
    {"tab delimiter",
     "=END_WITH_NEWLINE\n=HNAME_DELIM :\"<TAB>\"\n=FORMAT\nSNAME REPTYPE HNAME\nA     CHAR    A\n"
     "B     CHAR    B\n=END\nB\tA\nx\ty\n",
     nullptr,
     {"A", "B"},
     {"y,x"}},
    {"pipe delimiter", with_delim(":\"|\""), nullptr, {"A", "B"}, {"y,x"}},
    // A record length below one byte leaves no room for a record.
    {"record length cut to 0",
     kPipeHead + "=MAX_RECORD_LENGTH 0\n=END\na|b\n",
     "ERROR: bad record length (0) in format",
     {},
     {}},
    {"record length without digits",
     kPipeHead + "=MAX_RECORD_LENGTH   \"|\"  CHAR\n=END\na|b\n",
     "ERROR: bad record length (0) in format",
     {},
     {}},
    {"negative record length",
     kPipeHead + "=MAX_RECORD_LENGTH -5\n=END\na|b\n",
     "ERROR: bad record length (-5) in format",
     {},
     {}},
    {"fixed fields without width",
     "=FORMAT\nSNAME REPTYPE LENGTH\nA     INT     0\n=END\n12",
     "ERROR: bad record length (0) in format",
     {},
     {}},
    // Layout sizes that are negative or past their limits are refused
    // wherever they stand; 0 keeps its meaning of "none given".
    {"record length past an int",
     "=MAX_RECORD_LENGTH 2147483647\n" + kPipeHead + "=END\na|b\n",
     "ERROR: bad record length (2147483647) in format",
     {},
     {}},
    {"record length past its limit",
     kPipeHead + "=MAX_RECORD_LENGTH 16777217\n=END\na|b\n",
     "ERROR: bad record length (16777217) in format",
     {},
     {}},
    {"record length past a long",
     kPipeHead + "=MAX_RECORD_LENGTH 99999999999999999999\n=END\na|b\n",
     "ERROR: bad record length (99999999999999999999) in format",
     {},
     {}},
    {"negative record length before the fields",
     "=MAX_RECORD_LENGTH -1\n" + kPipeHead + "=END\na|b\n",
     "ERROR: bad record length (-1) in format",
     {},
     {}},
    {"record length at its limit",
     kPipeHead + "=MAX_RECORD_LENGTH 16777216\n=END\na|b\n",
     nullptr,
     {"F", "S"},
     {"a,b"}},
    {"negative field count",
     "=N_DATA_FIELDS -1\n" + kPipeHead + "=END\na|b\n",
     "ERROR: bad number of data fields (-1) in format",
     {},
     {}},
    {"field count past its limit",
     "=N_DATA_FIELDS 100001\n" + kPipeHead + "=END\na|b\n",
     "ERROR: bad number of data fields (100001) in format",
     {},
     {}},
    {"field row past the record limit",
     "=FORMAT\nSNAME REPTYPE SPOS______ LENGTH____\nA     CHAR    2147483647 5\n=END\nx\n",
     "ERROR: bad record length (2147483651) in format",
     {},
     {}},
    {"field row at the record limit",
     "=END_WITH_NEWLINE\n=FORMAT\nSNAME REPTYPE SPOS______ LENGTH____\nA     CHAR    16777214   1\n=END\nx\n",
     nullptr,
     {},
     {}},
    {"field count 0 is the default", "=N_DATA_FIELDS 0\n" + kPipeHead + "=END\na|b\n", nullptr, {"F", "S"}, {"a,b"}},
    {"short record length cuts lines",
     kPipeHead + "=MAX_RECORD_LENGTH 4\n=END\na|b\nabcdef\n",
     nullptr,
     {"F", "S"},
     {"a,b", "abc,NA", "def,NA"}},
};

}  // namespace

TEST(DpFuzzRegressions, RefusedOrReadThrough) {
  TempDir dir;
  for (const auto &c : kCases) {
    for (const bool from_file : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (from_file ? " (file)" : " (memory)"));
      Msgs msgs;
      DATAPIPE *dpp = from_file ? open_file(dir.write("f.dat", c.text), &msgs) : open_mem(c.text, &msgs);
      if (c.refusal) {
        EXPECT_EQ(dpp, nullptr);
        EXPECT_TRUE(msgs.has(c.refusal)) << msgs.all();
        dp_close_datapipe(&dpp);
        continue;
      }
      ASSERT_NE(dpp, nullptr) << msgs.all();
      int rc = -1;
      const auto rows = read_all(dpp, c.fields, &rc);
      EXPECT_EQ(rc, DP_END_OF_FILE) << msgs.all();
      if (!c.fields.empty()) {
        EXPECT_EQ(rows, c.rows);
      }
      dp_close_datapipe(&dpp);
    }
  }
}

// The =ENV variables defined from field functions inside the format: a field
// read before any record is missing and does not exist.
TEST(DpFuzzRegressions, FieldFunctionsWhileTheFormatIsRead) {
  std::string text = "=END_WITH_NEWLINE\n=FORMAT\n" + pad("SNAME", 5) + pad("REPTYPE", 7) + pad("SPOS", 4) +
                     pad("LENGTH", 6) + "CALCEXPR______\n" + pad("A", 5) + pad("INT", 7) + pad("1", 4) + "1\n";
  for (const char *name : {"K", "E", "P"})
    text += pad(name, 5) + pad("FLOAT", 7) + pad("", 4) + pad("", 6) + "GETENV(\"" + name + "\")\n";
  text += "=ENV K FLDVAL(1)\n=ENV E FLDEXIST(\"A\")\n=ENV P FLDVAL(1) + 1\n=END\n7\n8\n";
  Msgs msgs;
  DATAPIPE *dpp = open_mem(text, &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  EXPECT_EQ(read_all(dpp, {"A", "K", "E", "P"}), (std::vector<std::string>{"7,NA,0,NA", "8,NA,0,NA"}));
  dp_close_datapipe(&dpp);
}

// A computed field can give any double; stored into a date, integer or
// character field, one out of that type's range (or not a number) reads as
// missing, like other bad dates, and the whole numbers at the edges are kept.
TEST(DpFuzzRegressions, ComputedValuesOutOfTheFieldsRange) {
  struct Row {
    const char *given;
    const char *date, *integer;
  };
  const Row rows[] = {
      {"20240131", "20240131", "20240131"},   {"3.3e37", "NA", "NA"},
      {"-3.3e37", "NA", "NA"},                {"2147483647.9", "2147483647", "2147483647"},
      {"2147483648", "2147483648", "NA"},     {"-2147483648.5", "-2147483648", "-2147483648"},
      {"-2147483649", "-2147483649", "NA"},   {"9.3e18", "NA", "NA"},
      {"-9.2233720368547758e18", "-9.223372037e+18", "NA"},
  };
  std::string text = pipe_format({{"X", "FLOAT"},
                                  {"D", "YYYYMMDD", "", "FLDVAL(\"X\")"},
                                  {"I", "INT", "", "FLDVAL(\"X\")"}});
  std::vector<std::string> want;
  for (const auto &r : rows) {
    text += std::string(r.given) + "\n";
    want.push_back(std::string(r.date) + "," + r.integer);
  }
  Msgs msgs;
  DATAPIPE *dpp = open_mem(text, &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  EXPECT_EQ(read_all(dpp, {"D", "I"}), want) << msgs.all();

  // Straight into values of each type, NaN and infinities included.
  struct Direct {
    int type;
    double val;
    long want;  // the stored whole number
  };
  const Direct direct[] = {
      {DP_DATATYPE_CHR, 65, 'A'},           {DP_DATATYPE_CHR, 127.5, 127},   {DP_DATATYPE_CHR, 128, 0},
      {DP_DATATYPE_CHR, -128, -128},        {DP_DATATYPE_CHR, -129, 0},      {DP_DATATYPE_CHR, NAN, 0},
      {DP_DATATYPE_INT, 3.3e37, DP_NA_INT}, {DP_DATATYPE_INT, NAN, DP_NA_INT}, {DP_DATATYPE_INT, -7.9, -7},
      {DP_DATATYPE_DATE, INFINITY, 0},      {DP_DATATYPE_DATE, -INFINITY, 0}, {DP_DATATYPE_DATE, NAN, 0},
      {DP_DATATYPE_DATE, 9.2233720368547758e18, 0},
  };
  for (const auto &d : direct) {
    SCOPED_TRACE(testing::Message() << "type " << d.type << " value " << d.val);
    DATAVALUE v{};
    v.dataval_datatype = (char)d.type;
    dp_dblval_to_dataval(dpp, &v, d.val, nullptr);
    const long got = d.type == DP_DATATYPE_CHR  ? v.dataval_value.chrval
                     : d.type == DP_DATATYPE_INT ? v.dataval_value.intval
                                                 : v.dataval_value.dateval;
    EXPECT_EQ(got, d.want);
  }
  dp_close_datapipe(&dpp);
}

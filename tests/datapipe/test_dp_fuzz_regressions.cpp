// Record-file texts that once crashed or hung the reader: each is either
// refused with a message or read to the end, from memory and from a file.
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

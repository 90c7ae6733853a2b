// The short cuts of the read path (marks read in place, marks found where the
// last field ended, numbers read straight from the field) give what the full
// route gives: checked against strtod and against marks spelled out.
#include <cmath>
#include <cstdlib>

#include "dp_test_util.h"

using namespace dptest;

namespace {

std::string one_field_format(const std::string &reptype, const std::string &extra = "") {
  return "=DATAPIPE_VERSION 1.2\n=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=MAX_RECORD_LENGTH 100\n" + extra +
         "=FORMAT\nSNAME REPTYPE SPOSMARK EPOSMARK\nX     " + pad(reptype, 7) + "\"\"       \"|\"\n=END\n";
}

/* The value of field X for each line. */
std::vector<double> values_of(const std::string &fmt, const std::vector<std::string> &lines) {
  std::string text = fmt;
  for (const auto &l : lines)
    text += l + "\n";
  Msgs msgs;
  DATAPIPE *dpp = open_mem(text, &msgs);
  EXPECT_NE(dpp, nullptr) << msgs.all();
  std::vector<double> out;
  if (!dpp)
    return out;
  while (dp_read_datapipe(dpp) == DP_NO_ERROR)
    out.push_back(dp_fld_dblval(dpp, 0, nullptr));
  dp_close_datapipe(&dpp);
  return out;
}

TEST(DpReadFast, DecimalsReadAsStrtod) {
  // Plain decimals take the short cut; the others the full route.
  const std::vector<std::string> texts = {"0",
                                          "7",
                                          "-7",
                                          "434640.97",
                                          "0.1",
                                          "-0.30000000000000004",
                                          "123456789012345",
                                          "1234567890123456",
                                          "99999999999999.99",
                                          ".5",
                                          "5.",
                                          "+2.25",
                                          "1e3",
                                          "  3.75  ",
                                          "000012.500",
                                          "9007199254740993"};
  const auto got = values_of(one_field_format("FLOAT"), texts);
  ASSERT_EQ(got.size(), texts.size());
  for (size_t i = 0; i < texts.size(); i++)
    EXPECT_EQ(got[i], strtod(texts[i].c_str(), nullptr)) << texts[i];
}

TEST(DpReadFast, NumbersThatTakeTheFullRoute) {
  const double na = DP_NA_DBL;
  const struct {
    const char *reptype, *extra, *text;
    double expect;
  } cases[] = {
      {"FLOAT", "", "1,234.5", 1234.5},
      {"FLOAT", "", "NA", na},
      {"FLOAT", "", "-", 0},
      {"FLOAT", "=NUM_WITH_CHAR_IS_NA\n", "+2.5", na},
      {"FLOAT", "=NUM_WITH_CHAR_IS_NA\n", "-2.5", -2.5},
      {"FLOAT", "=NUM_WITH_CHAR_IS_NA\n", "2.5x", na},
      {"INT", "", "42", 42},
      {"INT", "", "-42", -42},
      {"INT", "", "+42", 42},
      {"INT", "=NUM_WITH_CHAR_IS_NA\n", "+42", na},
      {"INT", "", "2147483647", 2147483647},
      {"INT", "", "12 34", 12},
      {"INT", "", "7.9", 7},
      {"INT", "", "NA", na},
  };
  for (const auto &c : cases) {
    const auto got = values_of(one_field_format(c.reptype, c.extra), {c.text});
    ASSERT_EQ(got.size(), 1u) << c.text;
    EXPECT_EQ(got[0], c.expect) << c.reptype << " " << c.extra << c.text;
  }
}

/* Three fields cut by the marks; the first starts the record. */
std::vector<std::string> cut(const std::string &smark, const std::string &emark, const std::string &line,
                             bool from_file) {
  std::string fmt = "=DATAPIPE_VERSION 1.2\n=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=FORMAT\n";
  fmt += "SNAME REPTYPE SPOSMARK___ EPOSMARK___\n";
  for (const char *n : {"F1", "F2", "F3"})
    fmt += pad(n, 5) + pad("CHAR", 7) + pad(n[1] == '1' ? "\"\"" : smark, 11) + pad(emark, 11) + "\n";
  fmt += "=END\n";
  TempDir dir;
  Msgs msgs;
  DATAPIPE *dpp = from_file ? open_file(dir.write("m.dat", fmt + line), &msgs) : open_mem(fmt + line, &msgs);
  EXPECT_NE(dpp, nullptr) << msgs.all();
  if (!dpp)
    return {};
  std::vector<std::string> out;
  if (dp_read_datapipe(dpp) == DP_NO_ERROR)
    for (int i = 0; i < 3; i++)
      out.push_back(text_of(dpp, i));
  dp_close_datapipe(&dpp);
  return out;
}

TEST(DpReadFast, MarksCutAsSpelled) {
  using V = std::vector<std::string>;
  const struct {
    const char *smark, *emark;
    std::string line;
    V expect;
  } cases[] = {
      // Quoted values without doubled quotes: the end is a quote before the mark.
      {":q\",\"", "\",\"", "a,\"b,c\",d\n", {"a", "b,c", "d"}},
      {":q\",\"", "\",\"", "a,b,\"c\"\n", {"a", "b", "c"}},
      // A mark whose first character recurs inside the values.
      {"\"::\"", "\"::\"", "a:b::c::d\n", {"a:b", "c", "d"}},
      {"\"ab\"", "\"ab\"", "xaabyababz\n", {"xa", "y", "z"}},
      // A tab mark against the same data with a real tab in the mark text.
      {":\"<TAB>\"", "\"<TAB>\"", "a\t\tc\n", {"a", "NA", "c"}},
      {":\"\t\"", "\"\t\"", "a\t\tc\n", {"a", "NA", "c"}},
      // A '<' that does not spell a tab is taken as written.
      {":\"<T\"", "\"<T\"", "a<Tb<Tc\n", {"a", "b", "c"}},
      // Carriage returns read as blanks, which the values lose at their ends.
      {":\"|\"", "\"|\"", "a\r|b|c\r\n", {"a", "b", "c"}},
  };
  for (const auto &c : cases)
    for (const bool from_file : {false, true})
      EXPECT_EQ(cut(c.smark, c.emark, c.line, from_file), c.expect) << c.smark << " " << c.line << " " << from_file;
}

TEST(DpReadFast, NulAndCarriageReturnInsideValues) {
  // Both become blanks that stay inside a value; a memory text ends at its
  // first NUL, so NUL bytes come from a file only.
  EXPECT_EQ(cut(":\"|\"", "\"|\"", std::string("a\0b|c\rd|e\n", 10), true),
            (std::vector<std::string>{"a b", "c d", "e"}));
  for (const bool from_file : {false, true})
    EXPECT_EQ(cut(":\"|\"", "\"|\"", "a b|c\rd|\re\r\n", from_file), (std::vector<std::string>{"a b", "c d", "e"}))
        << from_file;
}

}  // namespace

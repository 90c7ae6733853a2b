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
         "=FORMAT\nSNAME REPTYPE_ SPOSMARK EPOSMARK\nX     " + pad(reptype, 8) + "\"\"       \"|\"\n=END\n";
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
      {"INT", "", " 17 ", 17},
      {"YYYYMMDD", "", "20240315", 20240315},
      {"YYYYMMDD", "", "  20240315 ", 20240315},
      {"YYYYMMDD", "", "2024-03-15", 2024},
      {"YYYYMMDD", "", "+20240315", 20240315},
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

TEST(DpReadFast, StringValuesAcrossRecords) {
  // Texts of the same length reuse the value's storage; the others replace it.
  const std::vector<std::string> texts = {"abcd", "wxyz", "ab", "", "longer text", "q", "", "", "abcd"};
  std::string fmt = "=DATAPIPE_VERSION 1.2\n=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=MAX_RECORD_LENGTH 100\n=FORMAT\n";
  fmt +=
      "SNAME REPTYPE SPOSMARK EPOSMARK LENGTH\nS     CHAR    \"\"       \"|\"      20\nN     INT     \"|\"      \"|\"  "
      "    5\n=END\n";
  std::string text = fmt;
  for (size_t i = 0; i < texts.size(); i++)
    text += texts[i] + "|" + std::to_string(i) + "\n";
  std::vector<std::string> expect;
  for (size_t i = 0; i < texts.size(); i++)
    expect.push_back((texts[i].empty() ? "NA" : texts[i]) + "," + std::to_string(i));
  Msgs msgs;
  DATAPIPE *dpp = open_mem(text, &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  EXPECT_EQ(read_all(dpp, {"S", "N"}), expect);
  dp_close_datapipe(&dpp);
}

/* Every record of the file as "A,B", read with the given cache; the position
   before each record goes to pos, and each position read again gives its
   record again. */
std::vector<std::string> read_with_cache(const std::string &fn, long cache_size, long cache_num,
                                         std::vector<int64_t> *pos) {
  Msgs msgs;
  DATAPIPE *dpp = open_file(fn, &msgs);
  EXPECT_NE(dpp, nullptr) << msgs.all();
  std::vector<std::string> rows;
  if (!dpp)
    return rows;
  dp_set_data_cache(dpp, cache_size, cache_num);
  for (;;) {
    pos->push_back(dp_getpos_datapipe(dpp));
    if (dp_read_datapipe(dpp) != DP_NO_ERROR)
      break;
    rows.push_back(text_of(dpp, 0) + "," + text_of(dpp, 1));
  }
  for (size_t k = rows.size(); k-- > 0;) {
    dp_setpos_datapipe(dpp, (*pos)[k]);
    EXPECT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR);
    EXPECT_EQ(text_of(dpp, 0) + "," + text_of(dpp, 1), rows[k]) << k;
  }
  dp_close_datapipe(&dpp);
  return rows;
}

const std::string kShortLines =
    "=DATAPIPE_VERSION 1.2\n=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=FORMAT\n"
    "SNAME REPTYPE SPOSMARK EPOSMARK\nA     CHAR    \"\"       \"|\"\nB     CHAR    \"|\"      \"|\"\n"
    "=MAX_RECORD_LENGTH 12\n=END\n";

TEST(DpReadFast, StreamReadsBeyondTheCache) {
  // Without cache chunks every line comes from the stream: the same records
  // and positions as from the cache, up to a last line without newline.
  TempDir dir;
  const std::string fn = dir.write("s.dat", kShortLines + "a1|b1\na3|b3\r\n|\n\na5|b5");
  std::vector<int64_t> streamed, cached;
  const auto from_stream = read_with_cache(fn, 0, 0, &streamed);
  const auto from_cache = read_with_cache(fn, 4096, 10, &cached);
  EXPECT_EQ(from_stream, from_cache);
  EXPECT_EQ(streamed, cached);
  EXPECT_EQ(from_stream, (std::vector<std::string>{"a1,b1", "a3,b3", "NA,NA", "NA,NA", "a5,b5"}));

  // A line longer than the record comes in pieces of the full record length
  // from the stream (the cache keeps the last byte for its newline).
  const std::string fn2 = dir.write("l.dat", kShortLines + "abcdefghijklmnop|q\na5|b5\n");
  std::vector<int64_t> pos;
  EXPECT_EQ(read_with_cache(fn2, 0, 0, &pos), (std::vector<std::string>{"abcdefghijkl,NA", "mnop,q", "a5,b5"}));
}

TEST(DpReadFast, StreamPositionsAfterANulByte) {
  // A line with a NUL byte ends at it when read from the stream; the records
  // after it start where they are.
  TempDir dir;
  const std::string fn = dir.write("n.dat", kShortLines + std::string("a1|b1\nx\0y|b2\na3|b3\n", 19));
  std::vector<int64_t> pos;
  const auto rows = read_with_cache(fn, 0, 0, &pos);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "a1,b1");
  EXPECT_EQ(rows[2], "a3,b3");
  EXPECT_EQ(pos[1] - pos[0], 6);
  EXPECT_EQ(pos[2] - pos[1], 7);
}

}  // namespace

// Field values: text to value, missing values, comparison and copies.
#include <cmath>

#include "dp_test_util.h"

using namespace dptest;

namespace {

struct ConvCase {
  const char *rep, *dec, *header, *text, *expect;
};

TEST(DpValues, FieldTextReadsAsTypedValue) {
  const ConvCase cases[] = {
      {"INT", "", "", "NA", "NA"},
      {"INT", "", "", "   NA   ", "NA"},
      {"INT", "", "", "NA1", "0"},
      {"INT", "", "", "-42", "-42"},
      {"FLOAT", "", "", "1,234.5", "1234.5"},
      {"INT", "", "", "1,234.5", "1"},
      {"FLOAT", "", "=NUM_WITH_CHAR_IS_NA\n", "12A", "NA"},
      {"INT", "", "=NUM_WITH_CHAR_IS_NA\n", "12A", "NA"},
      {"FLOAT", "", "=NUM_WITH_CHAR_IS_NA\n", "-1.5", "-1.5"},
      {"FLOAT", "", "", "12A", "12"},
      {"IDFLOAT", "2", "", "12345", "123.45"},
      {"IDSFLOAT", "2", "", "1234J", "-123.41"},
      {"IDSFLOAT", "2", "", "1234{", "123.4"},
      {"SINT", "", "", "12}", "-120"},
      {"SINT", "", "", "12C", "123"},
      {"SINT", "", "", "1S", "12"},
      {"FLOAT", "", "", "    ", "NA"},
      {"INT", "", "", "", "NA"},
      {"YYYYMMDD", "", "", "   ", "NA"},
      {"YYYYMMDD", "", "", "20240315", "20240315"},
      {"YYYY_MM_DD", "", "", "2024-07-23", "20240723"},
      {"YYYY_MM_DD", "", "", "2024/07/23", "20240723"},
      {"DD_MM_YYYY", "", "", "23/07/2024", "20240723"},
      {"MM_DD_YYYY", "", "", "07-23-2024", "20240723"},
      {"MMDDYY", "", "", "031524", "20240315"},
      {"MMDDYYYY", "", "", "03152024", "20240315"},
      {"YYMMDD", "", "", "240315", "20240315"},
      {"MMYYDD", "", "", "032415", "20240315"},
      {"JULIAN", "", "", "45365", "20240315"},
      {"XLJULIAN", "", "", "45366", "20240315"},
      {"YYMM", "", "", "2403", "20240301"},
      {"MMYY", "", "", "0370", "20700301"},
      {"MMYY", "", "", "0371", "19710301"},
      {"YYYYMM", "", "", "202403", "20240301"},
      {"MMYYYY", "", "", "032024", "20240301"},
      {"CHAR", "", "", "  hello world  ", "hello world"},
  };
  for (const auto &c : cases) {
    Msgs msgs;
    const std::string text = pipe_format({{"F", c.rep, c.dec, ""}}, c.header) + c.text + "\n";
    DATAPIPE *dpp = open_mem(text, &msgs);
    ASSERT_NE(dpp, nullptr) << c.rep << " " << msgs.all();
    ASSERT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR) << c.rep << " " << c.text << " " << msgs.all();
    EXPECT_EQ(text_of(dpp, 0), c.expect) << c.rep << " '" << c.text << "'";
    dp_close_datapipe(&dpp);
  }
}

TEST(DpValues, MissingValuesOfEachTypeConvertToNA) {
  Msgs msgs;
  const std::string text =
      pipe_format({{"I", "INT", "", ""}, {"D", "YYYYMMDD", "", ""}, {"F", "FLOAT", "", ""}, {"S", "CHAR", "", ""}}) +
      "|||\n";
  DATAPIPE *dpp = open_mem(text, &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  ASSERT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR);
  const DATAVALUE *v = dpp->datapipe_v_dataval;
  EXPECT_EQ(v[0].dataval_value.intval, DP_NA_INT);
  EXPECT_EQ(v[1].dataval_value.dateval, 0);
  EXPECT_EQ(v[2].dataval_value.dblval, DP_NA_DBL);
  EXPECT_EQ(v[3].dataval_value.strval, nullptr);
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(dp_fld_dblval(dpp, i, nullptr), DP_NA_DBL) << i;
  dp_close_datapipe(&dpp);
}

TEST(DpValues, BadSignCharacterFailsTheRead) {
  const struct {
    const char *rep, *msg;
  } cases[] = {{"SINT", "ERROR: unknown signed character (SINT) - ?"},
               {"IDSFLOAT", "ERROR: unknown signed character (IDSFLOAT) - ?"}};
  for (const auto &c : cases) {
    Msgs msgs;
    DATAPIPE *dpp = open_mem(pipe_format({{"F", c.rep, "", ""}}) + "12?\n", &msgs);
    ASSERT_NE(dpp, nullptr);
    EXPECT_EQ(dp_read_datapipe(dpp), DP_ERRDIE);
    EXPECT_TRUE(msgs.has(c.msg)) << msgs.all();
    dp_close_datapipe(&dpp);
  }
}

DATAVALUE make(char type, double d, const char *s = nullptr) {
  DATAVALUE v{};
  v.dataval_datatype = type;
  switch (type) {
    case DP_DATATYPE_CHR:
      v.dataval_value.chrval = (char)d;
      break;
    case DP_DATATYPE_INT:
      v.dataval_value.intval = (int)d;
      break;
    case DP_DATATYPE_DATE:
      v.dataval_value.dateval = (long)d;
      break;
    case DP_DATATYPE_DBL:
      v.dataval_value.dblval = d;
      break;
    case DP_DATATYPE_STR:
      v.dataval_value.strval = const_cast<char *>(s);
      break;
    default:
      break;
  }
  return v;
}

TEST(DpValues, ComparisonCodes) {
  Msgs msgs;
  DATAPIPE *dpp = open_mem(pipe_format({{"F", "INT", "", ""}}), &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  const struct {
    DATAVALUE a, b;
    int strcmp_len;
    int expect;
  } cases[] = {
      {make(DP_DATATYPE_INT, 3), make(DP_DATATYPE_DBL, 3), 0, -12},
      {make(DP_DATATYPE_DBL, DP_NA_DBL), make(DP_DATATYPE_DBL, DP_NA_DBL), 0, -15},
      {make(DP_DATATYPE_DBL, DP_NA_DBL), make(DP_DATATYPE_DBL, 1), 0, -13},
      {make(DP_DATATYPE_INT, 1), make(DP_DATATYPE_INT, DP_NA_INT), 0, -14},
      {make(DP_DATATYPE_INT, -5), make(DP_DATATYPE_INT, 3), 0, -1},
      {make(DP_DATATYPE_DATE, 20240102), make(DP_DATATYPE_DATE, 20240101), 0, 1},
      {make(DP_DATATYPE_DBL, 2.5), make(DP_DATATYPE_DBL, 2.5), 0, 0},
      {make(DP_DATATYPE_CHR, 'a'), make(DP_DATATYPE_CHR, 'b'), 0, -1},
      {make(DP_DATATYPE_STR, 0, "ABC"), make(DP_DATATYPE_STR, 0, "ABD"), 0, -1},
      {make(DP_DATATYPE_STR, 0, "ABC"), make(DP_DATATYPE_STR, 0, "ABD"), 2, 0},
      {make(DP_DATATYPE_STR, 0, "AB"), make(DP_DATATYPE_STR, 0, "ABD"), 5, -1},
      {make(DP_DATATYPE_NONE, 0), make(DP_DATATYPE_NONE, 0), 0, -11},
  };
  for (auto c : cases) {
    dpp->datapipe_strcmp_length = c.strcmp_len;
    EXPECT_EQ(dp_cmp_dataval(dpp, &c.a, &c.b), c.expect) << "case " << (&c - cases);
  }
  EXPECT_STREQ(dp_cmp_fail_msg(dpp, -15), "EMPTY_CMPVAL(BOTH)");
  EXPECT_STREQ(dp_cmp_fail_msg(dpp, -20), "DATAFILE_CORRUPTED");
  EXPECT_STREQ(dp_cmp_fail_msg(dpp, -99), "UNKNOWN_ERROR");
  dpp->datapipe_strcmp_length = 0;
  dp_close_datapipe(&dpp);
}

TEST(DpValues, NumbersFromText) {
  Msgs msgs;
  DATAPIPE *dpp = open_mem(pipe_format({{"F", "INT", "", ""}}), &msgs);
  ASSERT_NE(dpp, nullptr);
  EXPECT_EQ(dp_atof(dpp, "  1,000,000.25 rest"), 1000000.25);
  EXPECT_EQ(dp_atoi(dpp, "1,000"), 1);
  EXPECT_EQ(dp_atof(dpp, "NA"), DP_NA_DBL);
  EXPECT_EQ(dp_atoi(dpp, "NA"), DP_NA_INT);
  EXPECT_EQ(dp_atof(dpp, "NA1"), 0) << "only the exact word NA is missing";
  dpp->datapipe_treat_alpha_num_as_na = 1;
  EXPECT_EQ(dp_atoi(dpp, "1e5"), DP_NA_INT);
  EXPECT_EQ(dp_atof(dpp, "1,5"), 15);
  dp_close_datapipe(&dpp);
}

TEST(DpValues, CharacterValueReadsAsOneCharacterString) {
  Msgs msgs;
  const std::string text =
      "=END_WITH_NEWLINE\n=FORMAT\nSNAME REPTYPE SPOS LENGTH\nC     CHAR    1    1\nS     CHAR    2    3\n=END\n"
      "Xabc\n";
  DATAPIPE *dpp = open_mem(text, &msgs);
  ASSERT_NE(dpp, nullptr) << msgs.all();
  ASSERT_EQ(dp_read_datapipe(dpp), DP_NO_ERROR);
  ASSERT_EQ(dpp->datapipe_v_dataval[0].dataval_datatype, DP_DATATYPE_CHR);
  ASSERT_EQ(dpp->datapipe_v_dataval[1].dataval_datatype, DP_DATATYPE_STR);
  char *s = nullptr;
  dp_convert_chrval_to_strval(dpp, &dpp->datapipe_v_dataval[0], &s);
  EXPECT_STREQ(s, "X");
  EXPECT_EQ(dp_fld_dblval(dpp, 0, nullptr), 'X');
  EXPECT_EQ(dp_fld_dblval(dpp, 1, nullptr), 0) << "a set string without a formula converts to 0";
  dp_close_datapipe(&dpp);
}

TEST(DpValues, CopyBetweenRecordFiles) {
  Msgs msgs;
  DATAPIPE *src = open_mem(pipe_format({{"A", "INT", "", ""},
                                        {"B", "CHAR", "", ""},
                                        {"B.NA", "INT", "", ""},
                                        {"C", "FLOAT", "", ""},
                                        {"A[2]", "INT", "", ""}}) +
                               "7||1||\n",
                           &msgs);
  DATAPIPE *dst = open_mem(
      pipe_format({{"A", "INT", "", ""}, {"B", "CHAR", "", ""}, {"C", "FLOAT", "", ""}}) + "5|keep|2.5\n", &msgs);
  ASSERT_NE(src, nullptr) << msgs.all();
  ASSERT_NE(dst, nullptr) << msgs.all();
  ASSERT_EQ(dp_read_datapipe(src), DP_NO_ERROR);
  ASSERT_EQ(dp_read_datapipe(dst), DP_NO_ERROR);

  // Fill mode leaves set values alone.
  EXPECT_EQ(dp_cpy_datavals(src, dst, 0), DP_NO_ERROR);
  EXPECT_EQ(text_of(dst, 0), "5");
  EXPECT_EQ(text_of(dst, 1), "keep");

  // Overwrite: a missing source value is copied only with its companion .NA field at 1.
  EXPECT_EQ(dp_cpy_datavals(src, dst, 1), DP_NO_ERROR);
  EXPECT_EQ(text_of(dst, 0), "7");
  EXPECT_EQ(text_of(dst, 1), "NA") << "B.NA is 1";
  EXPECT_EQ(text_of(dst, 2), "2.5") << "C has no companion";

  // An instance whose every value is missing gives NO_INSTNO.
  EXPECT_EQ(dp_cpy_datavals(src, dst, -2), DP_NO_INSTNO);
  dp_close_datapipe(&src);
  dp_close_datapipe(&dst);
}

}  // namespace

// Numbers of deal records: values, where the cursor stops, the reasons of
// "Invalid floating-point number", the thirty-seconds of prices and the
// number-or-formula fields.
#include <cmath>
#include <string>

#include "lex_fixture.h"
#include "payment/cmosymbl.h"

using lextest::Lex;

namespace {

struct NumCase {
  const char *text;
  double value;
  const char *rest; /* the record after the number */
  int level = 0;    /* checking level */
};

TEST(Numbers, ValuesAndWhereTheyEnd) {
  const NumCase cases[] = {
      {"1,234.5", 1234.5, ""},
      {"1.5,2", 1.5, ",2"},
      {"$ 1,000 X", 1000, "X"},
      {"100$X", 100, "X"},
      {"5%", 0.05, ""},
      {"1.5E3", 1500, ""},
      {"1.5D3", 1500, ""},
      {"1.5e-3;", 0.0015, ";"},
      {"1E-51", 0, ""},
      {"1E50", 1e50, ""},
      {"0.25)", 0.25, ")"},
      {"007", 7, ""},
      {"1.000 X", 1, "X"},
      {"1.0001", 1.0001, ""},
      {"1.00%", 0.01, ""},
      {"1.00!", 1, "!"},
      {"1.00E2", 100, ""},
      {"-2.5", -2.5, ""},
      {"+2.5", 2.5, ""},
      {"7+1", 7, "+1"},
      {"7(1)", 7, "(1)"},
      {"3*4", 3, "*4"},
      {"12345678901234567890", 12345678901234567890.0, ""},
      {"99-16", 99.5, ""},
      {"99-16+", 99 + 16.5 / 32, ""},
      {"99-16++", 99 + 16.75 / 32, ""},
      {"99-164", 99 + 16.5 / 32, ""},
      {"99-16.5", 99 + 16.5 / 32, ""},
      {"-99-16", -99.5, ""},
      {"1,000-08 X", 1000.25, "X"},
      {"99-16", 99, "-16", 1},
  };
  for (const NumCase &k : cases) {
    SCOPED_TRACE(k.text);
    Lex x(k.text);
    x.checking_level(k.level);
    double v = -1;
    EXPECT_EQ(x.stops([&] { v = pars_dbl(x.c); }), "");
    EXPECT_DOUBLE_EQ(v, k.value);
    EXPECT_EQ(x.rest(), k.rest);
  }
}

TEST(Numbers, MinusZeroIsNegativeAndNotRefused) {
  Lex x("-0");
  double v = 1;
  EXPECT_EQ(x.stops([&] { v = pars_dbl_noneg(x.c); }), "");
  EXPECT_EQ(v, 0.0);
  EXPECT_TRUE(std::signbit(v));
  x.set(" -1.5");
  EXPECT_NE(x.stops([&] { pars_dbl_noneg(x.c); }).find("Incorrect syntax at \"-1.5\". Illegal negative number"),
            std::string::npos);
}

TEST(Numbers, ReasonsOfABadNumber) {
  struct Case {
    const char *text;
    const char *reason;
  } cases[] = {
      {"1,2345", "Bad comma thousands separator"},
      {"1,23", "Bad comma thousands separator"},
      {"2E50", "Too great a power of 10"},
      {"1E51", "Power-of-10 too large"},
      {"1.2.3", "Illegal use of decimal point"},
      {"1E2.5", "Illegal use of decimal point"},
      {"1E2E3", "Bad power of 10 notation"},
      {".", "No number entered"},
      {"-", "No number entered"},
      {"--1", "No number entered"},
      {"E5", "No number entered"},
      {"1.00X", "Bad terminator"},
      {"1.0.", "No number entered"},
      {"1.05X", "Bad character in number"},
      {"12X", "Bad character in number"},
      {"1.5-3", "Can't mix decimal point & 32nds"},
      {"99-32", "32nds too large"},
      {"99-1645", "Too many 32nds digits"},
      {"99-16.5-1", "Can't mix decimal point & 32nds"},
      {"99-16X", "Bad character in number"},
      {"99-16,5", "Bad comma thousands separator"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    Lex x(k.text);
    const std::string stop = x.stops([&] { pars_dbl(x.c); });
    const std::string expected =
        std::string("Incorrect syntax at \"") + k.text + "\". Invalid floating-point number " + k.reason;
    EXPECT_EQ(stop.substr(0, expected.size()), expected);
  }
}

TEST(Numbers, FractionDigitsPastTheFormatsLimitAddNothing) {
  // 255 fraction digits are the limit; a one-byte position counter would
  // come round to the integer place and add whole units.
  for (const char *tail : {"9", "0009", "9999"}) {
    SCOPED_TRACE(tail);
    std::string text = "1." + std::string(254, '0') + "1" + tail + tail;
    Lex x(text);
    double v = 0;
    EXPECT_EQ(x.stops([&] { v = pars_dbl(x.c); }), "");
    EXPECT_EQ(v, 1.0);
    EXPECT_EQ(x.rest(), "");
  }
  Lex x("0." + std::string(300, '5'));
  double v = 0;
  EXPECT_EQ(x.stops([&] { v = pars_dbl(x.c); }), "");
  EXPECT_NEAR(v, 5.0 / 9.0, 1e-15);
}

TEST(Numbers, TheScanGoesOnWhenTheErrorIsLetPass) {
  Lex x("1,2345 X");
  x.let_errors_pass();
  pars_dbl(x.c);
  ASSERT_EQ(x.passed.size(), 1u);
  EXPECT_NE(x.passed[0].find("Bad comma thousands separator"), std::string::npos);
  EXPECT_GT(x.pos(), 0);  // the reader makes progress
  x.set("1E99");
  double v = pars_dbl(x.c);
  EXPECT_EQ(v, 1.0);  // the value stays unscaled
}

TEST(Numbers, Wrappers) {
  Lex x("  NA X");
  EXPECT_EQ(pars_dblna(x.c), 0);
  EXPECT_EQ(x.rest(), " X");
  x.set("   ! comment");
  EXPECT_EQ(pars_dblna(x.c), 0);
  x.set(" 4.5 COLLARS 1 2 Z");
  EXPECT_EQ(pars_dblna_collars(x.c), 4.5);
  EXPECT_EQ(x.rest(), "Z");
  x.set("5%");
  EXPECT_DOUBLE_EQ(pars_dbl_pctfrac(x.c), 0.0005);
  x.set("A 5% B% ");
  x.c->cmo_pars_tknp += 2;
  pars_remove_pct_sign(x.c);
  EXPECT_EQ(x.rec, "A 5  B  ");
}

TEST(Numbers, FormulasInNumberFields) {
  Lex x;
  ASSERT_EQ(x.stops([&] { cm_init_cmosymbl(x.c); }), "");
  const struct {
    const char *text;
    double value;
    const char *rest;
  } dbl_cases[] = {{"(2*3), X", 6, " X"}, {" ( 1 )", 1, ""}, {"+99-16", 83, ""}, {"(2*3) Y", 6, "Y"}};
  for (const auto &k : dbl_cases) {
    SCOPED_TRACE(k.text);
    x.set(k.text);
    double v = -1;
    EXPECT_EQ(x.stops([&] { v = pars_dbl(x.c); }), "");
    EXPECT_EQ(v, k.value);
    EXPECT_EQ(x.rest(), k.rest);
  }
  // Integer fields round the formula's value half away from zero.
  const struct {
    const char *text;
    long value;
  } int_cases[] = {{"(12/5)", 2}, {"(5/2)", 3}, {"(0-3)", -3}, {"(0-2.5)", -3}, {"(0-2.4)", -2}};
  for (const auto &k : int_cases) {
    SCOPED_TRACE(k.text);
    x.set(k.text);
    long v = 0;
    EXPECT_EQ(x.stops([&] { v = pars_longint(x.c); }), "");
    EXPECT_EQ(v, k.value);
  }
  // A constant formula with INIT gives its value and keeps no formula.
  char *tkn = nullptr;
  x.set("(2*3) INIT 6");
  double v = 0;
  EXPECT_EQ(x.stops([&] { v = cm_pars_dbl_or_expr(x.c, &tkn, 0); }), "");
  EXPECT_EQ(v, 6);
  EXPECT_EQ(tkn, nullptr);
  // A formula with a per-period symbol is kept; INIT gives the value now.
  x.set("(DBAL*2) INIT 5");
  EXPECT_EQ(x.stops([&] { v = cm_pars_dbl_or_expr(x.c, &tkn, 1); }), "");
  EXPECT_EQ(v, 5);
  ASSERT_NE(tkn, nullptr);
  EXPECT_STREQ(tkn, "(DBAL*2)");
  x.set("(DBAL*2)");
  EXPECT_EQ(x.stops([&] { v = cm_pars_dbl_or_expr(x.c, &tkn, 0); }), "");
  EXPECT_EQ(v, CM_NO_DBLVAL);
  ASSERT_NE(tkn, nullptr);
  free_expr_unlink(tkn);
  tkn = nullptr;
  // A number-or-formula pair keeps the formula and its INIT value.
  x.set("(1+1) INIT 4");
  char *h = nullptr;
  EXPECT_EQ(x.stops([&] { h = cm_pars_num_or_expr(x.c, &v); }), "");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(v, 4);
  EXPECT_EQ(cm_eval_num_or_expr(x.c, v, h), 2);
  free_expr_unlink(h);
  // The INIT value of a constant formula is checked at level 12.
  x.checking_level(12);
  x.set("(2*3); INIT 7");
  EXPECT_EQ(x.stops([&] { cm_pars_dbl_or_expr(x.c, &tkn, 0); }).substr(0, 50),
            "For constant expr ((2*3)), INIT value (7.000000) n");
}

TEST(NumberOrFormulaFields, NumbersCopiesAndTheLoopGuard) {
  Lex x(" 2.5 X");
  EXPECT_EQ(x.stops([&] {
    EXPRDBL e{};
    e.exprdbl_dblval = 7;
    cm_pars_exprdbl(x.c, &e, 0);
    EXPECT_EQ(e.exprdbl_dblval, 2.5);
    EXPECT_EQ(cm_eval_exprdbl(x.c, &e), 2.5);
    EXPECT_EQ(cm_eval_num_or_expr(x.c, 4, nullptr), 4);
  }),
            "");
  // A copy shares the formula by its reference count; each holder clears
  // its own reference.
  EXPRDBL src{}, dst{};
  src.exprdbl_dblval = 3;
  src.exprdbl_toptkn = dealtest::formula("1+2");
  dst.exprdbl_toptkn = dealtest::formula("2");
  cm_cpy_exprdbl(x.c, &dst, &src);
  EXPECT_EQ(dst.exprdbl_toptkn, src.exprdbl_toptkn);
  EXPECT_EQ(expr_from_handle(src.exprdbl_toptkn)->expr_n_links, 2);
  EXPECT_EQ(dst.exprdbl_dblval, 3);
  // A formula field evaluates its formula; the fourth nested evaluation
  // would be the loop.
  double v = 0;
  EXPECT_EQ(x.stops([&] { v = cm_eval_exprdbl(x.c, &dst); }), "");
  EXPECT_EQ(v, 3);
  EXPECT_EQ(dst.exprdbl_eval_inprog_count, 0);
  dst.exprdbl_eval_inprog_count = 3;
  EXPECT_EQ(x.stops([&] { cm_eval_exprdbl(x.c, &dst); }).substr(0, 40), "INFINITE_LOOP detected when evaluating (");
  EXPECT_EQ(dst.exprdbl_eval_inprog_count, 0);
  // As a block formula, in the block's evaluation context, which comes back.
  PAYBLOCK blk{};
  v = 0;
  EXPECT_EQ(x.stops([&] { v = cm_eval_blk_exprdbl(x.c, &blk, &dst, 0); }), "");
  EXPECT_EQ(v, 3);
  EXPECT_EQ(x.c->cmo_eval_expr_blkp, nullptr);
  dst.exprdbl_eval_inprog_count = 3;
  EXPECT_EQ(x.stops([&] { cm_eval_blk_exprdbl(x.c, &blk, &dst, 0); }).substr(0, 40),
            "INFINITE_LOOP detected when evaluating (");
  cm_clear_exprdbl(x.c, &dst);
  EXPECT_EQ(dst.exprdbl_toptkn, nullptr);
  EXPECT_EQ(expr_from_handle(src.exprdbl_toptkn)->expr_n_links, 1);
  cm_cpy_exprdbl(x.c, &dst, nullptr);
  EXPECT_EQ(dst.exprdbl_dblval, 0);
  cm_clear_exprdbl(x.c, &src);
}

}  // namespace

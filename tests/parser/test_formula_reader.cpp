// Formulas in records that the deal-file reader delivers: number and integer
// fields holding formulas, kept formulas with INIT values, and literals that
// keep the case they were written in.
#include <gmock/gmock.h>

#include "parser/cmolex.h"
#include "payment/cmosymbl.h"
#include "read_fixture.h"

using readtest::Reader;
using readtest::Rec;
using readtest::TempDir;
using readtest::write_file;

namespace {

struct FormulaReader : ::testing::Test {
  TempDir dir;
  Reader r;
  void open(const std::string &text) {
    const std::string fn = dir.file("deal.cdi");
    write_file(fn, text);
    r.setup();
    ASSERT_EQ(deal_trap(r.c, [&] { cm_init_cmosymbl(r.c); }), 0) << r.msg();
    ASSERT_TRUE(r.start(fn));
  }
  /* The next record, with the cursor after its first word. */
  void next_field() {
    Rec rec;
    ASSERT_TRUE(r.next(rec));
    char *p = r.c->cmo_pars_tknp;
    while (*p == ' ')
      p++;
    while (*p && *p != ' ')
      p++;
    r.c->cmo_pars_tknp = p;
  }
};

}  // namespace

TEST_F(FormulaReader, FormulasInNumberAndIntegerFields) {
  open("Amount (2*3), Next\nCount (12/5)\nDown (0-3)\nRate (dbal*2) init 5\nSum (1+2) init 3\n");
  CMO *c = r.c;
  double v = 0;
  long n = 0;
  char *kept = nullptr;
  ASSERT_EQ(deal_trap(c, [&] {
              next_field();
              v = pars_dbl(c);
            }),
            0)
      << r.msg();
  EXPECT_EQ(v, 6);
  EXPECT_STREQ(c->cmo_pars_tknp, " NEXT");
  ASSERT_EQ(deal_trap(c, [&] {
              next_field();
              n = pars_longint(c);
            }),
            0)
      << r.msg();
  EXPECT_EQ(n, 2);
  ASSERT_EQ(deal_trap(c, [&] {
              next_field();
              n = pars_longint(c);
            }),
            0)
      << r.msg();
  EXPECT_EQ(n, -3);
  ASSERT_EQ(deal_trap(c, [&] {
              next_field();
              v = cm_pars_dbl_or_expr(c, &kept, 0);
            }),
            0)
      << r.msg();
  EXPECT_EQ(v, 5);
  ASSERT_NE(kept, nullptr);
  EXPECT_STREQ(kept, "(DBAL*2)");
  ASSERT_EQ(deal_trap(c, [&] {
              next_field();
              v = cm_pars_dbl_or_expr(c, &kept, 0);
            }),
            0)
      << r.msg();
  EXPECT_EQ(v, 3);
  EXPECT_EQ(kept, nullptr);  // a constant formula is folded and let go
}

TEST_F(FormulaReader, TextAsWrittenAndLiteralsInTheirCase) {
  open("Rule reserve*0 + sub_lockout_ratio*2 + strlen(\"Lower Case\"); rest\n");
  CMO *c = r.c;
  char *h = nullptr;
  ASSERT_EQ(deal_trap(c, [&] {
              next_field();
              h = cm_pars_expr_full(c, nullptr, nullptr, 1, 0, 1);
            }),
            0)
      << r.msg();
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h, "RESERVE*0 + SUB_LOCKOUT_RATIO*2 + STRLEN(\"Lower Case\")");
  EXPECT_STREQ(c->cmo_pars_tknp, "; REST");
  free_expr_unlink(h);
}

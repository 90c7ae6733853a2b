// String table of a formula: codes of quoted words, lookups and the four
// ways of adding and removing, run-time strings, limits, the hash index,
// sharing between formulas, and errors reported through the formula.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "test_host.h"

using namespace fhost;

namespace {

TEST(FormulaStrtab, CodeRange) {
  struct CodeCase {
    double v;
    bool is_code;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const CodeCase cases[] = {
      {4.496e-23, true},
      {4.49699999e-23, true},
      {4.4969999901e-23, false},
      {4.4959e-23, false},
      {0, false},
      {nan, false},
      {-4.496e-23, false},
      {1, false},
      {expr_qword_code(9999), true},
      {expr_qword_code(99998), true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(expr_is_qword_code(c.v), c.is_code);
  }
  EXPECT_EQ(expr_qword_code(0), 4.496e-23);
  for (int i : {0, 1, 2, 17, 9998, 99998})
    EXPECT_EQ(expr_qword_index(expr_qword_code(i)), i) << i;
}

TEST(FormulaStrtab, WordsTravelThroughDoublesAndBack) {
  Formula f = compile("\"first\" + X");
  ASSERT_TRUE(f);
  const double first = f.expr()->expr_tkn->tknop.tknop_ldown->tknnum.tknnum_val;
  EXPECT_EQ(first, expr_qword_code(0));
  EXPECT_STREQ(parseval_num2qword(f.handle, first), "first");

  const char *texts[] = {"alpha", "", "with  blanks", "alpha2", "\x7f"};
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    const double code = parseval_qword2num(f.handle, text, 1);
    ASSERT_TRUE(expr_is_qword_code(code));
    EXPECT_STREQ(parseval_num2qword(f.handle, code), text);
    // Adding again finds the same slot.
    EXPECT_EQ(parseval_qword2num(f.handle, text, 1), code);
    EXPECT_EQ(parseval_qword2num(f.handle, text, 0), code);
  }
  EXPECT_EQ(parseval_get_n_qwords(f.handle), 6);
  // A code in the range but past the strings in use names nothing.
  EXPECT_EQ(parseval_num2qword(f.handle, expr_qword_code(6)), nullptr);
  EXPECT_EQ(parseval_num2qword(f.handle, 42.0), nullptr);
  EXPECT_EQ(parseval_num2qword(f.handle, std::numeric_limits<double>::quiet_NaN()), nullptr);
  // Looking up what is not there gives a plain number.
  EXPECT_EQ(parseval_qword2num(f.handle, "absent", 0), 0.0);
  EXPECT_EQ(parseval_qword2int_extended(f.handle, "absent", 0, 0), -1);
  EXPECT_EQ(parseval_qword2int_extended(f.handle, "alpha", 0, 0), 1);
}

TEST(FormulaStrtab, RunTimeStringsAreReleasedPermanentOnesStay) {
  Formula f = compile("\"own\"");
  ASSERT_TRUE(f);
  EXPR *e = f.expr();
  const double runtime = parseval_qword2num(f.handle, "runtime", 1);
  EXPECT_EQ(e->expr_nqwords, 2);
  EXPECT_EQ(e->expr_pars_nqwords, 1);
  expr_release_runtime_qwords(e);
  EXPECT_EQ(parseval_num2qword(f.handle, runtime), nullptr);
  EXPECT_EQ(e->expr_nqwords, 1);
  EXPECT_EQ(e->expr_nonnull_nqwords, 2);  // the slot stays for reuse

  const double kept = parseval_qword2num(f.handle, "kept", 2);
  EXPECT_EQ(e->expr_pars_nqwords, 2);
  expr_release_runtime_qwords(e);
  EXPECT_STREQ(parseval_num2qword(f.handle, kept), "kept");

  // An evaluation start releases run-time strings as well.
  parseval_qword2num(f.handle, "gone", 1);
  Host host;
  evaluate(f.handle, host);
  EXPECT_EQ(parseval_qword2num(f.handle, "gone", 0), 0.0);
  EXPECT_EQ(parseval_qword2num(f.handle, "kept", 0), kept);
}

TEST(FormulaStrtab, SpareSlotsAreReusedWhenTheyFit) {
  Formula f = compile("1");
  ASSERT_TRUE(f);
  EXPR *e = f.expr();
  parseval_qword2num(f.handle, "tiny", 1);
  parseval_qword2num(f.handle, "a long run-time text", 1);
  EXPR_BUFF *tiny_slot = e->expr_vqwordp[0];
  EXPR_BUFF *long_slot = e->expr_vqwordp[1];
  expr_release_runtime_qwords(e);

  // The first spare that fits is taken and swapped to the next index in use.
  EXPECT_EQ(parseval_qword2int_extended(f.handle, "medium text", 1, 0), 0);
  EXPECT_EQ(e->expr_vqwordp[0], long_slot);
  EXPECT_EQ(e->expr_vqwordp[1], tiny_slot);
  EXPECT_EQ(parseval_qword2int_extended(f.handle, "abc", 1, 0), 1);
  EXPECT_EQ(e->expr_vqwordp[1], tiny_slot);
  EXPECT_EQ(e->expr_nonnull_nqwords, 2);

  // Nothing spare fits: a new slot, the vector grows.
  expr_release_runtime_qwords(e);
  parseval_qword2num(f.handle, "x", 1);  // takes a spare
  EXPECT_EQ(parseval_qword2int_extended(f.handle, "longer than every spare slot we have", 1, 0), 1);
  EXPECT_EQ(e->expr_nonnull_nqwords, 3);
  EXPECT_STREQ(parseval_num2qword(f.handle, expr_qword_code(1)), "longer than every spare slot we have");
  EXPECT_STREQ(parseval_num2qword(f.handle, expr_qword_code(0)), "x");
}

TEST(FormulaStrtab, RemovingAndRefillingOwnStrings) {
  Formula f = compile("\"keep\" + \"drop me\" + \"last\"");
  ASSERT_TRUE(f);
  EXPR *e = f.expr();
  parseval_qword2num(f.handle, "runtime", 1);
  // Removing an absent text releases run-time strings and changes nothing else.
  EXPECT_EQ(parseval_qword2num(f.handle, "not there", 3), 0.0);
  EXPECT_EQ(e->expr_nqwords, 3);
  EXPECT_STREQ(parseval_num2qword(f.handle, expr_qword_code(1)), "drop me");

  EXPECT_EQ(parseval_qword2num(f.handle, "drop me", 3), 0.0);
  const char *emptied = parseval_num2qword(f.handle, expr_qword_code(1));
  EXPECT_TRUE(expr_is_qword_empty(e, emptied));
  EXPECT_EQ(parseval_qword2num(f.handle, "drop me", 0), 0.0);

  // A permanent addition no longer than the slot takes it over, at the same index.
  EXPECT_EQ(parseval_qword2num(f.handle, "shorter", 2), expr_qword_code(1));
  EXPECT_EQ(e->expr_nqwords, 3);
  // One that is longer than the emptied slot gets a slot of its own.
  EXPECT_EQ(parseval_qword2num(f.handle, "last", 3), 0.0);
  EXPECT_EQ(parseval_qword2num(f.handle, "longer than last", 2), expr_qword_code(3));
  EXPECT_EQ(e->expr_pars_nqwords, 4);
}

TEST(FormulaStrtab, EmptyStringSlotCanBeMarkedEmpty) {
  // The empty mark takes a character: a slot made for "" must have room for it.
  Formula f = compile("\"\" + \"x\"");
  ASSERT_TRUE(f);
  EXPECT_EQ(parseval_qword2num(f.handle, "", 3), 0.0);
  EXPECT_TRUE(expr_is_qword_empty(f.expr(), parseval_num2qword(f.handle, expr_qword_code(0))));
  EXPECT_EQ(parseval_qword2num(f.handle, "y", 2), expr_qword_code(0));
}

TEST(FormulaStrtab, IgnoringExtraSpaces) {
  Formula f = compile("\"A   B\" + \"  C D \"");
  ASSERT_TRUE(f);
  struct SpaceCase {
    const char *text;
    int ignoring;
    int exact;
  };
  const SpaceCase cases[] = {
      {"A B", 0, -1},  {"  A B  ", 0, -1}, {"A   B", 0, 0}, {"C D", 1, -1},
      {"C  D", 1, -1}, {"AB", -1, -1},     {"CD", -1, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseval_qword2int_extended(f.handle, c.text, 0, 1), c.ignoring);
    EXPECT_EQ(parseval_qword2int_extended(f.handle, c.text, 0, 0), c.exact);
  }
}

TEST(FormulaStrtab, LimitWithoutAndWithHash) {
  reported_errors().clear();
  Formula f = compile("1");
  ASSERT_TRUE(f);
  expr_set_info(f.handle, -1, nullptr, host_errmsg);
  for (int i = 0; i < EXPR_MAX_QWORDS; i++)
    ASSERT_TRUE(expr_is_qword_code(parseval_qword2num(f.handle, std::to_string(i).c_str(), 1))) << i;
  EXPECT_TRUE(reported_errors().empty());
  EXPECT_EQ(parseval_qword2num(f.handle, "one too many", 1), 0.0);
  ASSERT_EQ(reported_errors().size(), 1u);
  EXPECT_EQ(reported_errors()[0], "Limit on # of strings exceeded - 9999");
  EXPECT_EQ(f.expr()->expr_longjmp_nset, 0);
  EXPECT_EQ(parseval_qword2int_extended(f.handle, "again too many", 1, 0), 0);
  EXPECT_EQ(reported_errors().size(), 2u);

  // With the hash index the bound is 99999.
  expr_set_qword_options(f.handle, 1);
  for (int i = EXPR_MAX_QWORDS; i < EXPR_MAX_QWORDS_HASHED; i++)
    ASSERT_EQ(parseval_qword2num(f.handle, std::to_string(i).c_str(), 1), expr_qword_code(i)) << i;
  EXPECT_EQ(parseval_qword2num(f.handle, "over", 1), 0.0);
  EXPECT_EQ(reported_errors().back(), "Limit on # of strings exceeded - 99999");
  EXPECT_STREQ(parseval_num2qword(f.handle, expr_qword_code(99998)), "99998");
  EXPECT_EQ(parseval_qword2num(f.handle, "12345", 0), expr_qword_code(12345));
}

TEST(FormulaStrtab, HashIndexAgreesWithTheScan) {
  Formula f = compile("\"p\" + \"q\"");
  ASSERT_TRUE(f);
  EXPR *e = f.expr();
  expr_set_qword_options(f.handle, 0);  // no table: nothing happens
  EXPECT_EQ(e->expr_qword_hash_table, nullptr);
  expr_set_qword_options(f.handle, 1);
  HASH_TABLE *table = e->expr_qword_hash_table;
  ASSERT_NE(table, nullptr);
  expr_set_qword_options(f.handle, 1);
  EXPECT_EQ(e->expr_qword_hash_table, table);  // built once

  EXPECT_EQ(parseval_qword2int_extended(f.handle, "q", 0, 0), 1);
  parseval_qword2num(f.handle, "r", 1);
  EXPECT_EQ(parseval_qword2int_extended(f.handle, "r", 0, 0), 2);
  // Released run-time strings leave the index too.
  expr_release_runtime_qwords(e);
  EXPECT_EQ(parseval_qword2int_extended(f.handle, "r", 0, 0), -1);
  parseval_qword2num(f.handle, "p", 3);
  EXPECT_EQ(parseval_qword2int_extended(f.handle, "p", 0, 0), -1);
  // Lowering the count drops the entries above it.
  parseval_set_n_qwords(f.handle, 0);
  EXPECT_EQ(parseval_qword2int_extended(f.handle, "q", 0, 0), -1);
  EXPECT_EQ(parseval_get_n_qwords(f.handle), 0);
  expr_set_qword_options(f.handle, 0);
  EXPECT_EQ(e->expr_qword_hash_table, nullptr);
}

TEST(FormulaStrtab, CopyingSharesTheSourceSlots) {
  for (int use_hash : {0, 1}) {
    SCOPED_TRACE(use_hash);
    Formula source = compile("\"s0\" + \"s1\" + \"s2\" + \"s3\" + \"s4\"");
    Formula target = compile("\"t0\" + \"t1\" + \"t2\"");
    ASSERT_TRUE(source && target);
    expr_set_qword_options(target.handle, use_hash);
    EXPR *t = target.expr();
    EXPR *s = source.expr();
    parseval_copy_qwords(target.handle, source.handle);
    EXPECT_EQ(t->expr_nqwords, 5);
    EXPECT_EQ(t->expr_vqwordp[3], s->expr_vqwordp[3]);
    EXPECT_EQ(t->expr_vqwordp[4], s->expr_vqwordp[4]);
    EXPECT_STREQ(parseval_num2qword(target.handle, expr_qword_code(1)), "t1");
    EXPECT_EQ(parseval_qword2int_extended(target.handle, "s4", 0, 0), 4);
    // Equal counts: nothing happens.
    parseval_copy_qwords(target.handle, source.handle);
    EXPECT_EQ(t->expr_nqwords, 5);
    // The shared slots are the source's: forget them before the target goes.
    t->expr_vqwordp[3] = t->expr_vqwordp[4] = nullptr;
    t->expr_nqwords = 3;
    // From a NULL source the target's table empties; its own slots are only
    // forgotten, so keep them to hand back afterwards.
    EXPR_BUFF *own[3] = {t->expr_vqwordp[0], t->expr_vqwordp[1], t->expr_vqwordp[2]};
    parseval_copy_qwords(target.handle, nullptr);
    EXPECT_EQ(parseval_get_n_qwords(target.handle), 0);
    EXPECT_EQ(parseval_qword2int_extended(target.handle, "t1", 0, 0), -1);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(t->expr_vqwordp[i], nullptr);
      t->expr_vqwordp[i] = own[i];
    }
  }
}

TEST(FormulaStrtab, NullTextReportsTheFormulaText) {
  reported_errors().clear();
  // A long formula text: the message holds at most 100 of its characters.
  std::string text = "X";
  for (int i = 0; i < 150; i++)
    text += " + X";
  Formula f = compile(text.c_str());
  ASSERT_TRUE(f) << f.error;
  expr_set_info(f.handle, -1, nullptr, host_errmsg);
  EXPECT_EQ(parseval_qword2num(f.handle, nullptr, 1), 0.0);
  ASSERT_EQ(reported_errors().size(), 1u);
  EXPECT_EQ(reported_errors()[0],
            "PARSEVAL_QWORD2NUM:  NULL string passed as argument in " + text.substr(0, 100) + "\n");
  EXPECT_EQ(f.expr()->expr_longjmp_nset, 0);
  // The fallback routine hears of it when no error callback is set.
  static std::string fallback_text;
  expr_set_info(f.handle, -1, nullptr, nullptr);
  f.expr()->expr_old_errdie_fcn = [](const char *msg) { fallback_text = msg; };
  parseval_qword2num(f.handle, nullptr, 0);
  EXPECT_EQ(fallback_text.substr(0, 20), "PARSEVAL_QWORD2NUM: ");
  // With neither, the error goes to nobody and the result is still 0.
  f.expr()->expr_old_errdie_fcn = nullptr;
  EXPECT_EQ(parseval_qword2num(f.handle, nullptr, 2), 0.0);
  EXPECT_EQ(reported_errors().size(), 1u);
}

}  // namespace

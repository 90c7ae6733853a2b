// Tokenizer and parser: tree shapes, numbers, stop positions, kept text,
// every parse error with its message and position, and clean failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "test_host.h"

using namespace fhost;

namespace {

struct ShapeCase {
  const char *text;
  const char *tree;
  int stop;
};

TEST(FormulaParse, TreeShapesAndStopPositions) {
  const ShapeCase cases[] = {
      {"A+B", "(+ A B)", -1},
      {"A+B;X", "(+ A B)", 4},
      {"2+3*4", "(+ 2 (* 3 4))", -1},
      {"-2^2", "(^ (- 2) 2)", -1},
      {"X - Y - Z", "(- (- X Y) Z)", -1},
      {"X^Y^Z", "(^ (^ X Y) Z)", -1},
      {"2^-1", "(^ 2 (- 1))", -1},
      {"NOT X AND Y", "(& (~ X) Y)", -1},
      {"x > y and z", "(& (> X Y) Z)", -1},
      {"X = 1", "X", 3},
      {"X == 1", "(e X 1)", -1},
      {"X<=Y", "(L X Y)", -1},
      {"X<>Y", "(n X Y)", -1},
      {"X<Y", "(< X Y)", -1},
      {"X>=Y", "(G X Y)", -1},
      {"X>Y", "(> X Y)", -1},
      {"X LE Y", "(L X Y)", -1},
      {"X lt Y", "(< X Y)", -1},
      {"X GE Y", "(G X Y)", -1},
      {"X gt Y", "(> X Y)", -1},
      {"X EQ Y", "(e X Y)", -1},
      {"X ne Y", "(n X Y)", -1},
      {"X || Y OR Z", "(| (| X Y) Z)", -1},
      {"X && Y", "(& X Y)", -1},
      {"X OR Y AND Z", "(| X (& Y Z))", -1},
      {"X + Y > Z * 2", "(> (+ X Y) (* Z 2))", -1},
      {"-X + +Y", "(+ (- X) (+ Y))", -1},
      {"if w then x else y + 1", "(IF W X (+ Y 1))", -1},
      {"1 + IF W THEN X ELSE Y", "(+ 1 (IF W X Y))", -1},
      {"(IF W THEN X ELSE Y) * 2", "(* (IF W X Y) 2)", -1},
      {"X := Y + Z", "(= X (+ Y Z))", -1},
      {"HOSTF(X) := 3", "(= host:HOSTF(X) 3)", -1},
      {"/* lead */ X + /* mid */ 1 /* tail */", "(+ X 1)", -1},
      {"MIN(X, 1, Y)", "MIN(X,1,Y)", -1},
      {"max(X, Y)", "MAX(X,Y)", -1},
      {"abs(X)", "host:ABS(X)", -1},
      {"sqrt(X)", "SQRT(X)", -1},
      {"HOSTF()", "host:HOSTF()", -1},
      {"HOSTF(1, HOSTF(2), (3))", "host:HOSTF(1,host:HOSTF(2),3)", -1},
      {"'A'", "65", -1},
      {"' '", "32", -1},
      {"X ..5", "X", 3},
      {"X\t+1", "X", 2},
      {"X & Y", "X", 3},
      {"X | Y", "X", 3},
      {"X : Y", "X", 3},
      {"X [1]", "X", 3},
      {"X\n+ 1", "X", 2},
      {"X Y", "X", 3},
      {"X, Y", "X", 2},
      {"X) + 1", "X", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    Formula f = compile(c.text);
    ASSERT_TRUE(f) << f.error;
    EXPECT_EQ(tree_text(f), c.tree);
    EXPECT_EQ(f.stop, c.stop);
  }
}

TEST(FormulaParse, NumberTexts) {
  struct NumCase {
    const char *text;
    double value;
    bool exact = true;  // powers of ten beyond 10^22 are not exact doubles
  };
  const NumCase cases[] = {
      {"5%", 0.05},
      {"12.5%", 0.125},
      {"1.5K", 1500},
      {"2k", 2000},
      {"2.5M", 2500000},
      {"3m", 3000000},
      {"1.234K", 1234},
      {"1.5E3", 1500},
      {"1.5e-3", 0.0015},
      {"2d2", 200},
      {"2D+2", 200},
      {"1E 5", 100000},
      {"1E-40", 0},
      {"1E-32", 1e-32, false},
      {"1E32", 1e32},
      {".5", 0.5},
      {"5.", 5},
      {"0.3", 0.3},
      {"0.1", 0.1},
      {"123.456", 123.456},
      {"007", 7},
      {"1E", 1},
      {"4.496E-23", 4.496e-23, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    Formula f = compile(c.text);
    ASSERT_TRUE(f) << f.error;
    ASSERT_EQ(f.expr()->expr_tkn->tknid.tknid_id, 'N');
    // The value is the nearest double, the same as the C library reads.
    if (c.exact)
      EXPECT_EQ(f.expr()->expr_tkn->tknnum.tknnum_val, c.value);
    else
      EXPECT_DOUBLE_EQ(f.expr()->expr_tkn->tknnum.tknnum_val, c.value);
    EXPECT_EQ(f.stop, -1);
  }
}

struct ErrorCase {
  std::string text;
  std::string message;
  int position;
};

TEST(FormulaParse, ErrorsWithMessageAndPosition) {
  const std::string long30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD";
  std::string many_args = "HOSTF(";
  for (int i = 0; i < 201; i++)
    many_args += i ? ",1" : "1";
  many_args += ")";
  const ErrorCase cases[] = {
      {"", "Expecting a number, symbolname, or function", 0},
      {"X +", "Expecting a number, symbolname, or function", 3},
      {"X * )", "Expecting a number, symbolname, or function", 4},
      {"1E33", "Power-of-10 too large", 0},
      {"2E32", "Too great a power of 10", 0},
      {"X + 5X", "Bad symbol after number: X + 5X              ", 4},
      {"5%%", "Bad symbol after number: 5%%                 ", 0},
      {".", "Bad use of decimal point", 0},
      {"1.2.3", "Bad use of decimal point", 0},
      {"1E5.", "Bad use of decimal point", 0},
      {"5%.", "Bad use of decimal point", 0},
      {"1E2E3", "Bad power of 10 notation", 0},
      {"X + \"abc", "Missing closing quote of a string", 4},
      {"'A", "Missing closing quote of a char", 0},
      {"''", "Missing closing quote of a char", 0},
      {long30, "Symbol variable  " + long30.substr(0, 29) + "... is too long for expression (max size=29)", 0},
      {"(X + 1", "Expecting a closing right parenthesis", 6},
      {"(X Y)", "Expecting a closing right parenthesis but found the \"Y\" character", 3},
      {"THEN X", "THEN or ELSE keyword does not belong to an IF", 0},
      {"X + ELSE", "THEN or ELSE keyword does not belong to an IF", 4},
      {"IF X Y", "THEN keyword is missing", 5},
      {"IF X THEN Y", "ELSE keyword is missing", 11},
      {"IF X THEN Y ELSE", "Expecting a number, symbolname, or function", 16},
      {"1 := 2", "Invalid use of assignment op :=, left tkn must be user symbol/function", 2},
      {"X := Y := 1", "Invalid use of assignment op :=, left tkn must be user symbol/function", 7},
      {"SQRT(X) := 1", "Invalid use of assignment op :=, left tkn must be user symbol/function", 8},
      {"Q + 1", "Unknown symbol variable Q ", 2},
      {"SQRT + 1", "Function SQRT cannot be used as a symbol variable", 5},
      {"HOSTF", "Function HOSTF cannot be used as a symbol variable", 5},
      {"FOO(1)", "Unknown function FOO ", 3},
      {"X(1)", "Unknown function X ", 1},
      {"MIN(1 2)", "Function argument error", 6},
      {"MIN(1,)", "Expecting a number, symbolname, or function", 6},
      {many_args, "Exceeded the maximum number of function arguments = 200", (int)many_args.size() - 1},
      {"MIN(1)", "PARSFUNC: func MIN need at least 2 args", 6},
      {"SQRT()", "PARSFUNC: func SQRT need at least 1 args", 6},
      {"SQRT(1,2)", "PARSFUNC: func SQRT can have at most 1 args", 9},
      {"LEVEL_PMT(1,2,3,4,5)", "PARSFUNC: func LEVEL_PMT can have at most 4 args", 20},
      {"INT(2.5)", "PARSFUNC: unknown function 21", 8},
      {"X + /* not closed", "Comment not closed before the end of the formula", 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    char msg[512] = "untouched";
    int stop = 12345;
    char *h =
        pars_expr_full(c.text.c_str(), symbol_names, function_names, msg, &stop, c.text.c_str(), nullptr, nullptr);
    EXPECT_EQ(h, nullptr);
    free_expr_unlink(h);
    EXPECT_EQ(std::string(msg), c.message);
    EXPECT_EQ(stop, c.position);
  }
}

TEST(FormulaParse, ErrorGoesToNobodyButTheCallerBuffer) {
  // A parse error is the caller's to judge: the fallback routine is not called.
  static int fallback_calls = 0;
  auto fallback = [](const char *) { fallback_calls++; };
  char msg[256];
  int stop;
  EXPECT_EQ(pars_expr_full("X +", symbol_names, function_names, msg, &stop, nullptr, fallback, nullptr), nullptr);
  EXPECT_EQ(fallback_calls, 0);
  // Without a message buffer the parse still fails cleanly.
  EXPECT_EQ(pars_expr_full("X +", symbol_names, function_names, nullptr, &stop, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(stop, 3);
}

TEST(FormulaParse, NullTextAndNullNameLists) {
  char msg[256] = "";
  int stop = 7;
  EXPECT_EQ(pars_expr_full(nullptr, symbol_names, function_names, msg, &stop, nullptr, nullptr, nullptr), nullptr);
  EXPECT_STREQ(msg, "NULL in_string");
  EXPECT_EQ(stop, 0);

  Formula numbers = compile("1 + SQRT(4)", nullptr, nullptr);
  ASSERT_TRUE(numbers) << numbers.error;
  EXPECT_EQ(tree_text(numbers), "(+ 1 SQRT(4))");
  Formula sym = compile("X", nullptr, nullptr);
  EXPECT_FALSE(sym);
  EXPECT_EQ(sym.error, "Unknown symbol variable X ");
}

TEST(FormulaParse, NameLengthLimitAndTypes) {
  const std::string name29 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_#$";
  const char *syms[] = {"FIRST", "SECOND", name29.c_str(), nullptr};
  const char *fns[] = {"F0", "F1", "F2", "INT", nullptr};
  Formula ok = compile((name29 + " + second").c_str(), syms, fns);
  ASSERT_TRUE(ok) << ok.error;
  const TKN *top = ok.expr()->expr_tkn;
  EXPECT_EQ(top->tknop.tknop_ldown->tknsym.tknsym_type, 2);
  EXPECT_STREQ(top->tknop.tknop_ldown->tknsym.tknsym_name, name29.c_str());
  EXPECT_EQ(top->tknop.tknop_rdown->tknsym.tknsym_type, 1);

  // Host function i is stored as ~i; a host INT is an ordinary host function.
  Formula calls = compile("F0(1) + f2(2) + INT(2.5)", syms, fns);
  ASSERT_TRUE(calls) << calls.error;
  const TKN *sum = calls.expr()->expr_tkn;
  EXPECT_EQ(sum->tknop.tknop_rdown->tknfun.tknfun_type, ~3);
  EXPECT_EQ(sum->tknop.tknop_ldown->tknop.tknop_ldown->tknfun.tknfun_type, -1);
  EXPECT_EQ(sum->tknop.tknop_ldown->tknop.tknop_rdown->tknfun.tknfun_type, ~2);

  // Built-in types are indices into funcnames.
  Formula b2 = compile("MOD(7, 2) + CONV_TO_VALID_DATE(20240230)");
  ASSERT_TRUE(b2) << b2.error;
  EXPECT_EQ(b2.expr()->expr_tkn->tknop.tknop_ldown->tknfun.tknfun_type, 24);
  EXPECT_EQ(b2.expr()->expr_tkn->tknop.tknop_rdown->tknfun.tknfun_type, 62);
}

TEST(FormulaParse, PositionsOfTokens) {
  Formula g = compile("  X + HOSTF(Y, 12)");
  ASSERT_TRUE(g) << g.error;
  const TKN *top = g.expr()->expr_tkn;
  EXPECT_EQ(top->tknop.tknop_cpos, 4u);
  EXPECT_EQ(top->tknop.tknop_ldown->tknsym.tknsym_cpos, 2u);
  const TKN *call = top->tknop.tknop_rdown;
  EXPECT_EQ(call->tknfun.tknfun_cpos, 6u);
  EXPECT_EQ(call->tknfun.tknfun_args[0]->tknsym.tknsym_cpos, 12u);
  EXPECT_EQ(call->tknfun.tknfun_args[1]->tknnum.tknnum_cpos, 15u);
}

TEST(FormulaParse, KeptTextFollowsTheStopPosition) {
  struct KeptCase {
    const char *orig;
    int tail_from;  // in_string = orig + tail_from
    const char *kept;
    int stop;
  };
  const KeptCase cases[] = {
      {"A+B;X", 0, "A+B", 4},
      {"A + B   ", 0, "A + B", -1},
      {"LET Z = X + 1  ; rest", 8, "LET Z = X + 1", 8},
      {"FIELD=  Y * 2", 7, "FIELD=  Y * 2", -1},
      {"  X", 0, "  X", -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.orig);
    char msg[256];
    int stop = 0;
    Formula f(pars_expr_full(c.orig + c.tail_from, symbol_names, function_names, msg, &stop, c.orig, nullptr, nullptr));
    ASSERT_TRUE(f) << msg;
    EXPECT_STREQ(f.handle, c.kept);
    EXPECT_EQ(stop, c.stop);
  }
  char msg[256];
  int stop = 0;
  Formula none(pars_expr_full("X + 1", symbol_names, function_names, msg, &stop, nullptr, nullptr, nullptr));
  ASSERT_TRUE(none);
  EXPECT_STREQ(none.handle, "");
}

TEST(FormulaParse, FreshRecordState) {
  Formula f = compile("\"ab\" + X + \"cd\" + \"ab\"");
  ASSERT_TRUE(f) << f.error;
  EXPR *e = f.expr();
  EXPECT_EQ(e->expr_n_links, 1);
  EXPECT_EQ(e->expr_random_bits_tol, 1e-12);
  EXPECT_EQ(e->expr_special_op, 0);
  EXPECT_EQ(e->expr_longjmp_nset, 0);
  EXPECT_EQ(e->expr_tkn_orig, nullptr);
  // The same literal twice shares one slot; the literals are the formula's own.
  EXPECT_EQ(e->expr_nqwords, 2);
  EXPECT_EQ(e->expr_pars_nqwords, 2);
  EXPECT_EQ(tree_text(f), "(+ (+ (+ \"ab\" X) \"cd\") \"ab\")");
  const TKN *top = e->expr_tkn;
  EXPECT_EQ(top->tknop.tknop_rdown->tknnum.tknnum_val, expr_qword_code(0));
  EXPECT_EQ(top->tknop.tknop_ldown->tknop.tknop_rdown->tknnum.tknnum_val, expr_qword_code(1));
}

TEST(FormulaParse, TooManyStringLiteralsIsAParsingError) {
  std::string text;
  for (int i = 0; i < EXPR_MAX_QWORDS + 1; i++)
    text += (i ? "+\"" : "\"") + std::to_string(i) + "\"";
  Formula f = compile(text.c_str());
  EXPECT_FALSE(f);
  EXPECT_EQ(f.error, "parsing error in expr");

  std::string fits;
  for (int i = 0; i < EXPR_MAX_QWORDS; i++)
    fits += (i ? "+\"" : "\"") + std::to_string(i) + "\"";
  Formula g = compile(fits.c_str());
  ASSERT_TRUE(g) << g.error;
  EXPECT_EQ(g.expr()->expr_nqwords, EXPR_MAX_QWORDS);
}

/* A per-thread pool stand-in: every block must come back with the size it
   was handed out with, and every block must come back. */
struct PoolLedger {
  std::map<void *, int64_t> live;
  int mismatches = 0;
  int allocations = 0;
};

void *ledger_hook(void *userp, void *old_block, int64_t n_old, int64_t n_bytes, int zero_out) {
  auto *ledger = static_cast<PoolLedger *>(userp);
  if (old_block) {
    auto it = ledger->live.find(old_block);
    if (it == ledger->live.end() || it->second != n_old)
      ledger->mismatches++;
    if (it != ledger->live.end())
      ledger->live.erase(it);
  }
  if (n_bytes == 0) {
    free(old_block);
    return nullptr;
  }
  void *block = realloc(old_block, (size_t)n_bytes);
  if (zero_out && n_bytes > n_old)
    memset((char *)block + (old_block ? n_old : 0), 0, (size_t)(n_bytes - (old_block ? n_old : 0)));
  ledger->live[block] = n_bytes;
  ledger->allocations++;
  return block;
}

TEST(FormulaParse, RecordsFollowTheCallersPoolWithExactSizes) {
  PoolLedger ledger;
  ORVELSYS_THALLOC thalloc{ledger_hook, &ledger};
  ORVELSYS sys{nullptr, nullptr, &thalloc};
  const char *texts[] = {"X + HOSTF(1, \"word\", Y) * 2   ", "IF X THEN \"a\" ELSE \"bcd\"", "MIN(1, 2) ; tail"};
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    char msg[256];
    int stop;
    char *h = pars_expr_full(text, symbol_names, function_names, msg, &stop, text, nullptr, &sys);
    ASSERT_NE(h, nullptr) << msg;
    expr_make_tkn_copy(h, 0);
    parseval_qword2num(h, "a run-time word", 1);
    expr_make_tkn_copy(h, 1);
    h = expr_set_orig_in_string(h, "a longer kept text than before");
    free_expr_unlink(h);
  }
  // A failed parse gives everything back as well.
  char msg[256];
  int stop;
  EXPECT_EQ(pars_expr_full("IF X THEN \"a\"", symbol_names, function_names, msg, &stop, "IF", nullptr, &sys), nullptr);
  EXPECT_GT(ledger.allocations, 0);
  EXPECT_EQ(ledger.mismatches, 0);
  EXPECT_TRUE(ledger.live.empty());
}

}  // namespace

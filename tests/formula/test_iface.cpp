// Interface on handles and the records behind them: questions about a
// formula, settings, holders and links, kept text, working copies and token
// recycling, freeing, the formula's trap and error reporting, writing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_host.h"

using namespace fhost;

namespace {

int count_tokens(const TKN *tkn) {
  if (!tkn)
    return 0;
  switch (tkn->tknid.tknid_id) {
    case 'N':
    case 'S':
      return 1;
    case 'F': {
      int n = 1;
      for (int i = 0; i < tkn->tknfun.tknfun_nargs; i++)
        n += count_tokens(tkn->tknfun.tknfun_args[i]);
      return n;
    }
    case 'I':
      return 1 + count_tokens(tkn->tknif.tknif_ifexpr) + count_tokens(tkn->tknif.tknif_thenexpr) +
             count_tokens(tkn->tknif.tknif_elseexpr);
    default:
      return 1 + count_tokens(tkn->tknop.tknop_ldown) + count_tokens(tkn->tknop.tknop_rdown);
  }
}

int recycled(const EXPR *e) {
  int n = 0;
  for (const TKN *t = e->expr_freetkn_recycle_list; t; t = t->tknid.tknid_next) {
    EXPECT_EQ(t->tknid.tknid_id, '0');
    n++;
  }
  return n;
}

TEST(FormulaIface, QuestionsAboutTheTopToken) {
  struct TopCase {
    const char *text;
    int constant, fcn, userfunc, func_id, nargs;
  };
  const TopCase cases[] = {
      {"42", 1, 0, 0, -1, -1},
      {"42 + X", 0, 0, 0, -1, -1},
      {"X", 0, 0, 0, -1, -1},
      {"\"w\"", 1, 0, 0, -1, -1},
      {"SQRT(4)", 0, 1, 0, -1, -1},
      {"HOSTF(X, 2)", 0, 1, 1, 0, 2},
      {"TWICE(1)", 0, 1, 1, 1, 1},
      {"HOSTF()", 0, 1, 1, 0, 0},
      {"abs(-1)", 0, 1, 1, 2, 1},
      {"-HOSTF(1)", 0, 0, 0, -1, -1},
      {"IF X THEN 1 ELSE 2", 0, 0, 0, -1, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    Formula f = compile(c.text);
    ASSERT_TRUE(f) << f.error;
    EXPECT_EQ(expr_is_constant(f.handle), c.constant);
    EXPECT_EQ(expr_is_fcn(f.handle), c.fcn);
    int id = -1, nargs = -1;
    TKN **args = nullptr;
    EXPECT_EQ(expr_is_userfunc(f.handle, &id, &nargs, &args), c.userfunc);
    EXPECT_EQ(id, c.func_id);
    EXPECT_EQ(nargs, c.nargs);
    if (c.userfunc) {
      EXPECT_EQ(args, f.expr()->expr_tkn->tknfun.tknfun_args);  // the tokens themselves
    }
    EXPECT_EQ(EVAL_PO_expr_is_userfunc(f.handle, nullptr, nullptr, nullptr), c.userfunc);
  }
  // After simplification a constant sum is a constant.
  Formula sum = compile("2 + 3");
  EXPECT_EQ(expr_is_constant(sum.handle), 0);
  optimize_expr2(nullptr, sum.handle, nullptr, nullptr, nullptr);
  EXPECT_EQ(expr_is_constant(sum.handle), 1);
}

void noise_a(void *, const char *) {}
void errmsg_a(void *, const char *) {}

TEST(FormulaIface, SettingsAndHostPointers) {
  Formula f = compile("X");
  ASSERT_TRUE(f);
  EXPR *e = f.expr();
  struct TolCase {
    double given, stored;
  };
  for (const TolCase c : {TolCase{-1, 1e-12}, TolCase{0, 0}, TolCase{1e-6, 1e-6}, TolCase{-1e-20, 1e-12}}) {
    expr_set_info(f.handle, c.given, noise_a, errmsg_a);
    EXPECT_EQ(e->expr_random_bits_tol, c.stored) << c.given;
  }
  EXPECT_EQ(e->expr_noisechk_fcn, noise_a);
  EXPECT_EQ(e->expr_errmsg_fcn, errmsg_a);
  EVAL_BO_expr_set_info(f.handle, 1e-9, nullptr, nullptr);
  EXPECT_EQ(e->expr_noisechk_fcn, nullptr);
  EXPECT_EQ(e->expr_errmsg_fcn, nullptr);

  expr_set_features(f.handle, 8);
  expr_set_features(f.handle, 1);
  expr_set_features(nullptr, 4);
  EXPECT_EQ(e->expr_features, 9u);

  int host_data = 0;
  ORVELSYS_THALLOC thalloc{nullptr, nullptr};
  ORVELSYS other{nullptr, nullptr, &thalloc};
  parseval_set_sysp(f.handle, &host_data, nullptr);
  EXPECT_EQ(parseval_ufcn_sysp(f.handle), &host_data);
  EXPECT_EQ(e->expr_orvelsys.orvelsys_thallocp, nullptr);
  parseval_set_sysp(f.handle, nullptr, &other);
  EXPECT_EQ(e->expr_orvelsys.orvelsys_thallocp, &thalloc);
  EXPECT_EQ(parseval_ufcn_sysp(f.handle), nullptr);
  e->expr_orvelsys.orvelsys_thallocp = nullptr;

  // Outside an assignment: 0, the value 0, and always the host pointer.
  parseval_set_sysp(f.handle, &host_data, nullptr);
  e->expr_assign_val = 7;
  double v = -1;
  void *sysp = nullptr;
  EXPECT_EQ(parseval_assign_val(f.handle, &v, &sysp), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(sysp, &host_data);
  e->expr_special_op = EXPR_SPOP_ASSIGN;
  EXPECT_EQ(parseval_assign_val(f.handle, &v, &sysp), 1);
  EXPECT_EQ(v, 7);
  e->expr_special_op = 0;
}

TEST(FormulaIface, AssignmentSeenFromTheCallback) {
  Formula f = compile("X := Y * 2");
  ASSERT_TRUE(f);
  Host host;
  host.values[SYM_Y] = 21;
  host.assign_answer = -5;
  EXPECT_EQ(evaluate(f.handle, host), -5);
  ASSERT_EQ(host.assigned.size(), 1u);
  EXPECT_EQ(host.assigned[0], "X=42");
  double v = -1;
  EXPECT_EQ(parseval_assign_val(f.handle, &v, nullptr), 0);
  EXPECT_EQ(v, 0);
}

TEST(FormulaIface, Placeholders) {
  for (const char *text : {"  some text   ", "", "NOT A FORMULA ((", "x"}) {
    SCOPED_TRACE(text);
    Formula f(expr_dummy_parser(text));
    ASSERT_TRUE(f);
    std::string kept = text;
    kept.erase(kept.find_last_not_of(' ') + 1);
    EXPECT_EQ(std::string(f.handle), kept);
    EXPECT_EQ(expr_is_constant(f.handle), 1);
    Host host;
    EXPECT_EQ(evaluate(f.handle, host), 1);
  }
  Formula bo(EVAL_BO_expr_dummy_parser("abc "));
  EXPECT_STREQ(bo.handle, "abc");
}

TEST(FormulaIface, HoldersAndDerivedFormulas) {
  Formula base = compile("X + 1");
  ASSERT_TRUE(base);
  EXPR *e = base.expr();
  EXPECT_EQ(expr_add_link(base.handle), base.handle);
  EXPECT_EQ(EVAL_BO_expr_add_link(base.handle), base.handle);
  EXPECT_EQ(e->expr_n_links, 3);
  free_expr_unlink(base.handle);
  free_expr_unlink(base.handle);
  EXPECT_EQ(e->expr_n_links, 1);
  EXPECT_STREQ(base.handle, "X + 1");  // still usable
  e->expr_n_links = 0;
  expr_add_link(base.handle);  // a count of 0 is taken as 1
  EXPECT_EQ(e->expr_n_links, 2);
  free_expr_unlink(base.handle);

  // A derived formula holds one link of its original and drops it when it goes.
  expr_add_link(base.handle);
  {
    Formula derived = compile("X + 2");
    expr_set_origexpr(derived.handle, base.handle);
    EXPECT_EQ(expr_get_origexpr(derived.handle), base.handle);
    EXPECT_EQ(EVAL_BO_expr_get_origexpr(derived.handle), base.handle);
  }
  EXPECT_EQ(e->expr_n_links, 1);

  // A formula derived from itself is freed exactly once.
  Formula self = compile("Y");
  expr_set_origexpr(self.handle, self.handle);
  free_expr_unlink(nullptr);
}

TEST(FormulaIface, KeptTextReplacementRepointsTheRecord) {
  Formula f = compile("X * 2");
  ASSERT_TRUE(f);
  expr_set_origexpr(f.handle, f.handle);
  expr_set_info(f.handle, 1e-9, nullptr, host_errmsg);
  parseval_qword2num(f.handle, "own word", 2);
  char *old = f.handle;
  const std::string longer(300, 'k');
  f.handle = expr_set_orig_in_string(f.handle, longer.c_str());
  ASSERT_NE(f.handle, nullptr);
  EXPR *e = f.expr();
  EXPECT_EQ(std::string(f.handle), longer);
  (void)old;
  // What pointed at the old record from inside it follows it.
  EXPECT_EQ(e->expr_origexpr_in_tkn, f.handle);
  EXPECT_EQ(e->expr_orvelsys.orvelsys_errdie_userp, e);
  // Everything else came along.
  EXPECT_EQ(e->expr_random_bits_tol, 1e-9);
  EXPECT_STREQ(parseval_num2qword(f.handle, expr_qword_code(0)), "own word");
  Host host;
  host.values[SYM_X] = 4;
  EXPECT_EQ(evaluate(f.handle, host), 8);
  // The text may be the handle itself.
  f.handle = EVAL_PO_expr_set_orig_in_string(f.handle, f.handle);
  EXPECT_EQ(std::string(f.handle), longer);
}

TEST(FormulaIface, WorkingCopyAndRestore) {
  Formula f = compile("(X * 2) * 3 + IF 1 THEN Y ELSE HOSTF(Z, 4)");
  ASSERT_TRUE(f) << f.error;
  EXPR *e = f.expr();
  const std::string parsed = tree_text(f);
  TKN *original = e->expr_tkn;
  const int n_tokens = count_tokens(original);

  expr_make_tkn_copy(nullptr, 0);   // nothing
  expr_make_tkn_copy(f.handle, 1);  // no saved tree: nothing
  EXPECT_EQ(e->expr_tkn, original);
  EXPECT_EQ(e->expr_tkn_orig, nullptr);

  expr_make_tkn_copy(f.handle, 0);
  EXPECT_EQ(e->expr_tkn_orig, original);
  EXPECT_NE(e->expr_tkn, original);
  EXPECT_EQ(tree_text(f), parsed);
  EXPECT_EQ(e->expr_special_op, 0);  // put back
  TKN *copy = e->expr_tkn;
  EVAL_PO_expr_make_tkn_copy(f.handle, 0);  // a saved tree exists: nothing
  EXPECT_EQ(e->expr_tkn_orig, original);
  EXPECT_EQ(e->expr_tkn, copy);

  Host host;
  host.values[SYM_X] = 5;
  host.values[SYM_Y] = 7;
  const double before = evaluate(f.handle, host);
  EXPECT_EQ(before, 37);
  // Simplifying the copy recycles what it drops.
  optimize_expr2(nullptr, f.handle, nullptr, nullptr, nullptr);
  EXPECT_NE(tree_text(f), parsed);
  const int dropped = n_tokens - count_tokens(e->expr_tkn);
  EXPECT_GT(dropped, 0);
  EXPECT_GE(recycled(e), dropped);
  EXPECT_EQ(evaluate(f.handle, host), before);

  // Restoring puts the parsed tree back and recycles the whole copy.
  const int on_list = recycled(e);
  const int copy_left = count_tokens(e->expr_tkn);
  expr_make_tkn_copy(f.handle, 1);
  EXPECT_EQ(e->expr_tkn, original);
  EXPECT_EQ(e->expr_tkn_orig, nullptr);
  EXPECT_EQ(tree_text(f), parsed);
  EXPECT_EQ(recycled(e), on_list + copy_left);
  EXPECT_EQ(evaluate(f.handle, host), before);

  // The next copy takes its tokens from the recycle list.
  const int available = recycled(e);
  expr_make_tkn_copy(f.handle, 0);
  EXPECT_EQ(recycled(e), available - n_tokens);
  EXPECT_EQ(tree_text(f), parsed);
  expr_make_tkn_copy(f.handle, 1);
}

TEST(FormulaIface, RecyclingTakesTheLastFreedFirst) {
  Formula f = compile("X + Y * Z");
  ASSERT_TRUE(f);
  EXPR *e = f.expr();
  TKN *top = e->expr_tkn;
  TKN *product = top->tknop.tknop_rdown;
  e->expr_special_op = EXPR_SPOP_RECYCLE;
  freeexpr(e, &top->tknop.tknop_rdown);
  EXPECT_EQ(top->tknop.tknop_rdown, nullptr);
  EXPECT_EQ(recycled(e), 3);
  // The product node is freed after its operands, so it heads the list.
  EXPECT_EQ(e->expr_freetkn_recycle_list, product);
  TKN *t = tkn_xmalloc(e, sizeof(TKNNUM));
  EXPECT_EQ(t, product);
  EXPECT_EQ(recycled(e), 2);
  t->tknid.tknid_id = 'N';
  t->tknnum.tknnum_val = 6;
  top->tknop.tknop_rdown = t;
  e->expr_special_op = 0;
  Host host;
  host.values[SYM_X] = 1;
  EXPECT_EQ(evaluate(f.handle, host), 7);
  // Without the bit a fresh zeroed token is made.
  TKN *fresh = tkn_xmalloc(e, sizeof(TKNNUM));
  EXPECT_EQ(recycled(e), 2);
  EXPECT_EQ(fresh->tknid.tknid_id, 0);
  fresh->tknid.tknid_id = 'N';
  freeexpr(e, &fresh);
  EXPECT_EQ(fresh, nullptr);
  EXPECT_EQ(recycled(e), 2);
}

TEST(FormulaIface, DamagedTreeIsReportedAndTheRestFreed) {
  reported_errors().clear();
  Formula f = compile("X + (Y - Z)");
  ASSERT_TRUE(f);
  EXPR *e = f.expr();
  TKN *top = e->expr_tkn;
  TKN *bad = top->tknop.tknop_rdown;
  // Damage the node: its kind is unknown, so freeing cannot tell its children.
  TKN *left = bad->tknop.tknop_ldown, *right = bad->tknop.tknop_rdown;
  bad->tknid.tknid_id = 'Q';
  expr_set_info(f.handle, -1, nullptr, host_errmsg);
  free_expr_unlink(f.handle);
  f.handle = nullptr;
  ASSERT_EQ(reported_errors().size(), 1u);
  EXPECT_EQ(reported_errors()[0], "FREE_EXPR:  bad token, id = Q\n");
  // What freeing could not reach is the caller's to clean up here.
  EXPECT_EQ(top->tknop.tknop_ldown, nullptr);  // freed before the damage was met
  free(left);
  free(right);
  free(bad);
  free(top);
}

double reentering_function(void *context, int fcnno, double *args, int nargs) {
  char *handle = static_cast<char *>(context);
  EXPR *e = expr_from_handle(handle);
  Host *host = host_of(handle);
  // An error raised while the engine is re-entered lands in the inner trap.
  const int depth = e->expr_longjmp_nset;
  EXPECT_EQ(parseval_qword2num(handle, nullptr, 1), 0.0);
  EXPECT_EQ(e->expr_longjmp_nset, depth);
  host->calls.push_back("after inner error");
  return host_function(context, fcnno, args, nargs);
}

TEST(FormulaIface, InnerErrorsLandInTheInnerTrap) {
  reported_errors().clear();
  Formula f = compile("TWICE(3) + 1");
  ASSERT_TRUE(f);
  expr_set_info(f.handle, -1, nullptr, host_errmsg);
  Host host;
  char msg[256] = "";
  const double v = eval_expr_full(&host, f.handle, host_symbol, reentering_function, 1, nullptr, msg, -1);
  EXPECT_EQ(v, 7);  // the outer evaluation carried on
  EXPECT_STREQ(msg, "");
  ASSERT_EQ(reported_errors().size(), 1u);
  EXPECT_EQ(reported_errors()[0].substr(0, 20), "PARSEVAL_QWORD2NUM: ");
  EXPECT_EQ(f.expr()->expr_longjmp_nset, 0);
  ASSERT_FALSE(host.calls.empty());
}

TEST(FormulaIface, ErrorCheckMessagesGoToTheHostFunction) {
  Formula f = compile("X");
  ASSERT_TRUE(f);
  EXPR *e = f.expr();
  Host host;
  EVAL_EXPR_INFO eex;
  eval_expr_start(&eex, &host, f.handle, host_symbol, host_function, 1, nullptr);
  eval_errchk(&eex, e, "not sent");  // no check function set
  EXPECT_TRUE(host.checks.empty());
  e->expr_errchk_fcn_num = FN_ERRCHK;
  eval_errchk(&eex, e, "check this");
  ASSERT_EQ(host.checks.size(), 1u);
  EXPECT_EQ(host.checks[0], "check this");
  EXPECT_GT(e->expr_nqwords, e->expr_pars_nqwords);  // a run-time word
}

TEST(FormulaIface, WritingAFormulaAsText) {
  char buff[512];
  strcpy(buff, "junk");
  EXPECT_EQ(parseval_expr_write(nullptr, nullptr, buff, host_symbol, host_function), 1);
  EXPECT_STREQ(buff, "");
  Formula f = compile("A + 2 * B");
  ASSERT_TRUE(f);
  EXPECT_EQ(parseval_expr_write(nullptr, f.handle, nullptr, host_symbol, host_function), 1);

  struct WriteCase {
    const char *text;
    const char *written;
  };
  const WriteCase cases[] = {
      {"A + 2 * B", "(A + (2 * B))"},   {"IF A THEN 1 ELSE 2", " IF A THEN 1 ELSE 2"},
      {"MIN(A, 2.5)", "MIN(A,2.5)"},    {"HOSTF(A, 1)", "HOSTF(A,1)"},
      {"\"txt\" + A", "(\"txt\" + A)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    Formula g = compile(c.text);
    ASSERT_TRUE(g) << g.error;
    Host host;
    EXPECT_EQ(parseval_expr_write(&host, g.handle, buff, host_symbol, host_function), 0);
    EXPECT_STREQ(buff, c.written);
    EXPECT_TRUE(g.expr()->expr_special_op & EXPR_SPOP_WRITE);  // stays set
  }
}

TEST(FormulaIface, ExtendedEntryPointsReachTheSameEngine) {
  char msg[256];
  int stop;
  Formula f(
      EVAL_BO_pars_expr_full("X + \"w\"", symbol_names, function_names, msg, &stop, "X + \"w\"", nullptr, nullptr));
  ASSERT_TRUE(f);
  EXPECT_EQ(stop, -1);
  EXPECT_EQ(EVAL_BO_expr_is_constant(f.handle), 0);
  EXPECT_EQ(EVAL_BO_expr_is_fcn(f.handle), 0);
  EXPECT_EQ(EVAL_BO_parseval_get_n_qwords(f.handle), 1);
  EXPECT_STREQ(EVAL_BO_parseval_num2qword(f.handle, EVAL_BO_parseval_qword2num(f.handle, "w", 0)), "w");
  EXPECT_EQ(EVAL_BO_parseval_qword2int_extended(f.handle, "v", 1, 0), 1);
  EVAL_BO_parseval_set_n_qwords(f.handle, 1);
  EXPECT_EQ(parseval_get_n_qwords(f.handle), 1);
  EVAL_BO_expr_set_qword_options(f.handle, 1);
  EXPECT_NE(f.expr()->expr_qword_hash_table, nullptr);
  EVAL_BO_expr_set_features(f.handle, 2);
  EXPECT_EQ(f.expr()->expr_features, 2u);
  int data = 0;
  EVAL_BO_parseval_set_sysp(f.handle, &data, nullptr);
  EXPECT_EQ(EVAL_BO_parseval_ufcn_sysp(f.handle), &data);
  EXPECT_EQ(EVAL_BO_parseval_assign_val(f.handle, nullptr, nullptr), 0);
  EXPECT_EQ(EVAL_BO_is_other_symchr('@'), 1);
  for (int c = 0; c < 256; c++)
    EXPECT_EQ(is_other_symchr(c), c == '#' || c == '$' || c == '%' || c == '@' || c == '_') << c;
  EVAL_BO_expr_set_origexpr(f.handle, nullptr);
  EVAL_BO_free_expr_unlink(EVAL_BO_expr_add_link(f.handle));
  EXPECT_EQ(f.expr()->expr_n_links, 1);
}

}  // namespace

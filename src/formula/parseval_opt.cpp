// Formula engine: simplification of a parsed tree (constant folding, dead IF
// branches, short AND/OR, gathering constants of product and sum chains)
// and the read-only analyses: symbol occurrence and the linear form a*x + b.
#include <climits>
#include <cmath>

#include "formula/expr.h"
#include "formula/parseval_eval_int.h"

/* ------------------------------------------------------------------ */
/* Small tests on tokens                                                */
/* ------------------------------------------------------------------ */

static inline bool is_num(const TKN *t) {
  return t && t->tknid.tknid_id == 'N';
}

/* A number token that is no quoted word: only these may be reordered,
   since + and - on words join and cut texts. */
static inline bool is_plain_num(const TKN *t) {
  return is_num(t) && !expr_is_qword_code(t->tknnum.tknnum_val);
}

static inline bool is_arith(char k) {
  return k == '*' || k == '+' || k == '-' || k == '/';
}

static inline bool is_mult_kind(char k) {
  return k == '*' || k == '/';
}

static inline bool is_operator_kind(char k) {
  switch (k) {
    case '&':
    case '*':
    case '+':
    case '-':
    case '/':
    case '<':
    case '=':
    case '>':
    case 'G':
    case 'L':
    case '^':
    case 'e':
    case 'n':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

/* ------------------------------------------------------------------ */
/* Replacing nodes                                                      */
/* ------------------------------------------------------------------ */

TKN *replace_tkn_with_num(EVAL_EXPR_INFO *eexp, TKN **loc_tkn, double value) {
  EXPR *exprp = eexp->eex_exprp;
  TKN *old = *loc_tkn;
  TKN *num = tkn_xmalloc(exprp, sizeof(TKNNUM));
  num->tknid.tknid_id = 'N';
  num->tknid.tknid_next = nullptr;
  num->tknnum.tknnum_cpos = old ? old->tknnum.tknnum_cpos : 0;
  num->tknnum.tknnum_val = value;
  freeexpr(exprp, &old);
  *loc_tkn = num;
  return num;
}

/* Puts the child held at *loc_child in place of the node at *loc_tkn and
   frees the node with whatever else hangs below it. */
static void replace_tkn_with_child(EXPR *exprp, TKN **loc_tkn, TKN **loc_child) {
  TKN *node = *loc_tkn;
  TKN *child = *loc_child;
  *loc_child = nullptr;
  freeexpr(exprp, &node);
  *loc_tkn = child;
}

static void fold(EVAL_EXPR_INFO *eexp, TKN **loc_tkn) {
  TKN *t = *loc_tkn;
  const double v = expr_ev<false>(eexp, t);
  replace_tkn_with_num(eexp, loc_tkn, v);
}

/* ------------------------------------------------------------------ */
/* Simplification                                                       */
/* ------------------------------------------------------------------ */

/* The constant of (A l b) t r, gathered into one, when the pair of kinds
   allows it; the node's kind for the result comes back in *kind_out. */
static bool gather_constants(EVAL_EXPR_INFO *eexp, char l, char t, double b, double r, char *kind_out, double *c_out) {
  TKNNUM nb{}, nr{};
  nb.tknid.tknid_id = 'N';
  nb.tknnum_val = b;
  nr.tknid.tknid_id = 'N';
  nr.tknnum_val = r;
  TKNOP op{};
  op.tknid.tknid_id = 0;
  auto apply = [&](char kind, const TKNNUM &x, const TKNNUM &y) {
    op.tknid.tknid_id = kind;
    op.tknop_ldown = (TKN *)&x;
    op.tknop_rdown = (TKN *)&y;
    return expr_ev<false>(eexp, (TKN *)&op);
  };
  if (l == '*' && (t == '*' || t == '/')) {
    *kind_out = '*';
    *c_out = apply(t, nb, nr);
  } else if (l == '+' && (t == '+' || t == '-')) {
    *kind_out = '+';
    *c_out = apply(t, nb, nr);
  } else if (l == '/' && t == '*') {
    *kind_out = '*';
    *c_out = apply('/', nr, nb);
  } else if (l == '-' && t == '+') {
    *kind_out = '+';
    *c_out = apply('-', nr, nb);
  } else if (l == '/' && t == '/') {
    *kind_out = '/';
    *c_out = apply('*', nb, nr);
  } else if (l == '-' && t == '-') {
    *kind_out = '-';
    *c_out = apply('+', nb, nr);
  } else {
    return false;
  }
  return true;
}

static void optimize_arith(EVAL_EXPR_INFO *eexp, TKN **loc_tkn) {
  EXPR *exprp = eexp->eex_exprp;
  TKN *t = *loc_tkn;
  TKNOP &op = t->tknop;
  const char kind = t->tknid.tknid_id;
  optimizeexpr(eexp, &op.tknop_ldown);
  if (op.tknop_rdown)
    optimizeexpr(eexp, &op.tknop_rdown);

  if (kind == '+' && !op.tknop_rdown) {
    replace_tkn_with_child(exprp, loc_tkn, &op.tknop_ldown);
    return;
  }
  if (is_num(op.tknop_ldown)) {
    if (!op.tknop_rdown || is_num(op.tknop_rdown)) {
      fold(eexp, loc_tkn);
      return;
    }
    if (is_plain_num(op.tknop_ldown) && (kind == '*' || kind == '+')) {
      TKN *swap = op.tknop_ldown;
      op.tknop_ldown = op.tknop_rdown;
      op.tknop_rdown = swap;
    }
  }

  TKN *L = op.tknop_ldown;
  TKN *R = op.tknop_rdown;
  if (!R || !L || !is_arith(L->tknid.tknid_id) || !is_plain_num(L->tknop.tknop_rdown))
    return;
  const char lk = L->tknid.tknid_id;
  if (is_plain_num(R)) {
    char new_kind;
    double c;
    if (!gather_constants(eexp, lk, kind, L->tknop.tknop_rdown->tknnum.tknnum_val, R->tknnum.tknnum_val, &new_kind, &c))
      return;
    // T becomes A new_kind c; L and its constant go.
    TKN *A = L->tknop.tknop_ldown;
    L->tknop.tknop_ldown = nullptr;
    freeexpr(exprp, &op.tknop_ldown);
    t->tknid.tknid_id = new_kind;
    op.tknop_ldown = A;
    replace_tkn_with_num(eexp, &op.tknop_rdown, c);
    return;
  }
  if (!is_num(R) && is_mult_kind(lk) == is_mult_kind(kind)) {
    // (A l b) t R becomes (A t R) l b, so the constant rises towards the top
    // where it can meet another.
    TKN *b = L->tknop.tknop_rdown;
    L->tknid.tknid_id = kind;
    L->tknop.tknop_rdown = R;
    t->tknid.tknid_id = lk;
    op.tknop_rdown = b;
  }
}

static void optimize_logic(EVAL_EXPR_INFO *eexp, TKN **loc_tkn) {
  EXPR *exprp = eexp->eex_exprp;
  TKN *t = *loc_tkn;
  TKNOP &op = t->tknop;
  const char kind = t->tknid.tknid_id;
  optimizeexpr(eexp, &op.tknop_ldown);
  if (op.tknop_rdown)
    optimizeexpr(eexp, &op.tknop_rdown);
  if (is_num(op.tknop_ldown) && (!op.tknop_rdown || is_num(op.tknop_rdown))) {
    fold(eexp, loc_tkn);
    return;
  }
  TKN *L = op.tknop_ldown, *R = op.tknop_rdown;
  auto is_zero = [](const TKN *x) { return is_num(x) && x->tknnum.tknnum_val == 0; };
  auto is_nonzero = [](const TKN *x) { return is_num(x) && !(x->tknnum.tknnum_val == 0); };
  if (kind == '&') {
    if (is_zero(L) || is_zero(R))
      replace_tkn_with_num(eexp, loc_tkn, 0);
    else if (is_nonzero(L) && R)
      replace_tkn_with_child(exprp, loc_tkn, &op.tknop_rdown);
    else if (is_nonzero(R))
      replace_tkn_with_child(exprp, loc_tkn, &op.tknop_ldown);
  } else if (kind == '|') {
    if (is_nonzero(L) || is_nonzero(R))
      replace_tkn_with_num(eexp, loc_tkn, 1);
    else if (is_zero(L) && R)
      replace_tkn_with_child(exprp, loc_tkn, &op.tknop_rdown);
    else if (is_zero(R))
      replace_tkn_with_child(exprp, loc_tkn, &op.tknop_ldown);
  }
}

static bool may_fold_call(EVAL_EXPR_INFO *eexp, const TKNFUN &f) {
  if (f.tknfun_type >= 0)
    return f.tknfun_type != EXPR_FUNC_ERRDIE;
  const char *flags = eexp->eex_optimizable_userfuncs;
  EXPR_OPTCHK_FCN check = eexp->eex_optimizable_userfunc_check_fcn;
  // Only what the host declared, and only when there is a callback to ask.
  if ((!flags && !check) || !eexp->eex_evalfcn_userfuncs)
    return false;
  const int fcnno = ~(int)f.tknfun_type;
  if (flags && !flags[fcnno])
    return false;
  if (check) {
    double v[EXPR_MAX_FUNC_ARGS];
    for (int i = 0; i < f.tknfun_nargs; i++)
      v[i] = f.tknfun_args[i]->tknnum.tknnum_val;
    if (!check(expr_handle(eexp->eex_exprp), fcnno, v, f.tknfun_nargs))
      return false;
  }
  return true;
}

void optimizeexpr(EVAL_EXPR_INFO *eexp, TKN **loc_tkn) {
  TKN *t = *loc_tkn;
  if (!t)
    return;
  const char kind = t->tknid.tknid_id;
  switch (kind) {
    case 'N':
    case 'S':
      return;
    case 'I': {
      TKNIF &i = t->tknif;
      optimizeexpr(eexp, &i.tknif_ifexpr);
      optimizeexpr(eexp, &i.tknif_thenexpr);
      optimizeexpr(eexp, &i.tknif_elseexpr);
      if (is_num(i.tknif_ifexpr)) {
        TKN **keep = i.tknif_ifexpr->tknnum.tknnum_val == 0 ? &i.tknif_elseexpr : &i.tknif_thenexpr;
        replace_tkn_with_child(eexp->eex_exprp, loc_tkn, keep);
      }
      return;
    }
    case '=':
      optimizeexpr(eexp, &t->tknop.tknop_rdown);
      return;
    case '&':
    case '|':
    case '~':
    case '<':
    case '>':
    case 'L':
    case 'G':
    case 'e':
    case 'n':
    case '^':
      optimize_logic(eexp, loc_tkn);
      return;
    case '*':
    case '+':
    case '-':
    case '/':
      optimize_arith(eexp, loc_tkn);
      return;
    case 'F': {
      TKNFUN &f = t->tknfun;
      bool all_numbers = true;
      for (int i = 0; i < f.tknfun_nargs; i++) {
        optimizeexpr(eexp, &f.tknfun_args[i]);
        all_numbers = all_numbers && is_num(f.tknfun_args[i]);
      }
      if (all_numbers && may_fold_call(eexp, f))
        fold(eexp, loc_tkn);
      return;
    }
    default:
      expr_err_fmt(eexp->eex_exprp, "OPTIMIZE_EXPR:  bad token, id = %c\n", kind);
  }
}

void optimize_expr2(void *sysp, char *handle, const char *optimizable_userfuncs,
                    EXPR_OPTCHK_FCN optimizable_userfunc_check_fcn, EXPR_USERFUNC_FCN evalfcn_userfuncs) {
  if (!handle)
    return;
  EVAL_EXPR_INFO eex;
  EXPR *exprp = eval_expr_start(&eex, sysp, handle, nullptr, evalfcn_userfuncs, 1, nullptr);
  eex.eex_optimizable_userfuncs = optimizable_userfuncs;
  eex.eex_optimizable_userfunc_check_fcn = optimizable_userfunc_check_fcn;
  const int rc = expr_trap(exprp, [&] { optimizeexpr(&eex, &exprp->expr_tkn); });
  // Words made while folding belong to the tree now, also when an error
  // stopped the pass half-way: the folded nodes already hold their codes.
  exprp->expr_pars_nqwords = exprp->expr_nqwords;
  if (rc != 0)
    expr_err_handler(handle, exprp);
}

void EVAL_BO_optimize_expr2(void *sysp, char *handle, const char *optimizable_userfuncs,
                            EXPR_OPTCHK_FCN optimizable_userfunc_check_fcn, EXPR_USERFUNC_FCN evalfcn_userfuncs) {
  optimize_expr2(sysp, handle, optimizable_userfuncs, optimizable_userfunc_check_fcn, evalfcn_userfuncs);
}

/* ------------------------------------------------------------------ */
/* Symbol occurrence                                                    */
/* ------------------------------------------------------------------ */

int syminexpr(EXPR *exprp, void *sysp, TKN *tkn, int sym_type, int func_type, EXPR_SYMINEXPR_FCN sym_in_expr_func) {
  if (!tkn)
    return 0;
  const char kind = tkn->tknid.tknid_id;
  switch (kind) {
    case 'S':
      if (sym_in_expr_func && sym_in_expr_func(sysp, 1, tkn->tknsym.tknsym_type, 0, nullptr))
        return 1;
      return (int)tkn->tknsym.tknsym_type == sym_type ? 1 : 0;
    case 'N':
      return 0;
    case 'I':
      return (syminexpr(exprp, sysp, tkn->tknif.tknif_ifexpr, sym_type, func_type, sym_in_expr_func) ||
              syminexpr(exprp, sysp, tkn->tknif.tknif_thenexpr, sym_type, func_type, sym_in_expr_func) ||
              syminexpr(exprp, sysp, tkn->tknif.tknif_elseexpr, sym_type, func_type, sym_in_expr_func))
                 ? 1
                 : 0;
    case 'F': {
      const TKNFUN &f = tkn->tknfun;
      const bool host = f.tknfun_type < 0;
      if (sym_in_expr_func && host) {
        double v[EXPR_MAX_FUNC_ARGS];
        for (int i = 0; i < f.tknfun_nargs; i++)
          v[i] = is_num(f.tknfun_args[i]) ? f.tknfun_args[i]->tknnum.tknnum_val : -1;
        if (sym_in_expr_func(sysp, 0, ~(int)f.tknfun_type, f.tknfun_nargs, v))
          return 1;
      }
      if ((!sym_in_expr_func || !host) && func_type == -2)
        return 1;
      if (func_type != -1 && (int)f.tknfun_type == ~func_type)
        return 1;
      for (int i = 0; i < f.tknfun_nargs; i++)
        if (syminexpr(exprp, sysp, f.tknfun_args[i], sym_type, func_type, sym_in_expr_func))
          return 1;
      return 0;
    }
    default:
      if (is_operator_kind(kind))
        return (syminexpr(exprp, sysp, tkn->tknop.tknop_ldown, sym_type, func_type, sym_in_expr_func) ||
                syminexpr(exprp, sysp, tkn->tknop.tknop_rdown, sym_type, func_type, sym_in_expr_func))
                   ? 1
                   : 0;
      expr_err_fmt(exprp, "SYMINEXPR: bad token id = %c", kind);
  }
}

int sym_in_expr(void *sysp, char *handle, int sym_type, int func_type, EXPR_SYMINEXPR_FCN sym_in_expr_func) {
  if (!handle)
    return 0;
  EXPR *exprp = expr_from_handle(handle);
  int found = 0;
  const int rc =
      expr_trap(exprp, [&] { found = syminexpr(exprp, sysp, exprp->expr_tkn, sym_type, func_type, sym_in_expr_func); });
  if (rc != 0) {
    expr_err_handler(handle, exprp);
    return 0;
  }
  return found;
}

int EVAL_BO_sym_in_expr(void *sysp, char *handle, int sym_type, int func_type, EXPR_SYMINEXPR_FCN sym_in_expr_func) {
  return sym_in_expr(sysp, handle, sym_type, func_type, sym_in_expr_func);
}

/* ------------------------------------------------------------------ */
/* The linear form a*x + b_val*b                                        */
/* ------------------------------------------------------------------ */

int funcgroupno(TKN *tkn) {
  if (!tkn || tkn->tknfun.tknfun_nargs == 0)
    return -1;
  const TKN *last = tkn->tknfun.tknfun_args[tkn->tknfun.tknfun_nargs - 1];
  if (!is_num(last))
    return -1;
  const double v = last->tknnum.tknnum_val;
  if (!(v >= 0) || v != floor(v) || v > (double)INT_MAX)
    return -1;
  return (int)v;
}

namespace {
/* The out-parameters of one analysis. */
struct LinearTerms {
  int *groupno;
  double *a_val;
  int *x_sym_type, *x_is_func, *x_func_type;
  int *b_sym_type, *b_is_func, *b_func_type;
  double *b_val;

  void set_x(TKN *t) {
    if (t->tknid.tknid_id == 'S') {
      *x_sym_type = t->tknsym.tknsym_type;
    } else {
      *x_is_func = 1;
      *x_func_type = t->tknfun.tknfun_type;
      *groupno = funcgroupno(t);
    }
  }
  void set_b(TKN *t) {
    if (t->tknid.tknid_id == 'S') {
      *b_sym_type = t->tknsym.tknsym_type;
    } else {
      *b_is_func = 1;
      *b_func_type = t->tknfun.tknfun_type;
      *groupno = funcgroupno(t);
    }
  }
  /* a*x from a product with a number on the left. */
  int product(TKN *t) {
    TKN *l = t->tknop.tknop_ldown, *r = t->tknop.tknop_rdown;
    if (!is_num(l) || !is_ref(r))
      return 0;
    *a_val = l->tknnum.tknnum_val;
    set_x(r);
    return 1;
  }
  static bool is_ref(const TKN *t) { return t && (t->tknid.tknid_id == 'S' || t->tknid.tknid_id == 'F'); }
};
}  // namespace

int linearexpr(EXPR *exprp, TKN *tkn, int *loc_groupno, double *loc_a_val, int *loc_x_sym_type, int *loc_x_is_func,
               int *loc_x_func_type, int *loc_b_sym_type, int *loc_b_is_func, int *loc_b_func_type, double *loc_b_val) {
  *loc_groupno = -1;
  *loc_a_val = 0;
  *loc_x_sym_type = *loc_b_sym_type = -1;
  *loc_x_is_func = *loc_b_is_func = 0;
  *loc_x_func_type = *loc_b_func_type = -1;
  *loc_b_val = 1;
  if (!tkn)
    return 0;
  LinearTerms lt{loc_groupno,    loc_a_val,     loc_x_sym_type,  loc_x_is_func, loc_x_func_type,
                 loc_b_sym_type, loc_b_is_func, loc_b_func_type, loc_b_val};
  const char kind = tkn->tknid.tknid_id;
  switch (kind) {
    case 'N':
      *loc_b_val = tkn->tknnum.tknnum_val;
      return 1;
    case 'S':
    case 'F':
      lt.set_b(tkn);
      return 1;
    case 'I':
    case '/':
      return 0;
    case '+':
    case '-': {
      *loc_b_val = kind == '+' ? 1 : -1;
      TKN *R = tkn->tknop.tknop_rdown, *L = tkn->tknop.tknop_ldown;
      if (!R) {
        R = L;
        L = nullptr;
      }
      if (is_num(R))
        *loc_b_val *= R->tknnum.tknnum_val;
      else if (LinearTerms::is_ref(R))
        lt.set_b(R);
      else
        return 0;
      if (!L) {
        *loc_a_val = 0;
        return 1;
      }
      if (LinearTerms::is_ref(L)) {
        *loc_a_val = 1;
        lt.set_x(L);
        return 1;
      }
      if (L->tknid.tknid_id == '*')
        return lt.product(L);
      return 0;
    }
    case '*':
      *loc_b_val = 0;
      return lt.product(tkn);
    default:
      expr_err_fmt(exprp, "LINEAREXPR: bad token id = %c", kind);
  }
}

int is_linear_axb_expr(char *handle, int *loc_groupno, double *loc_a_val, int *loc_x_sym_type, int *loc_x_is_func,
                       int *loc_x_func_type, int *loc_b_sym_type, int *loc_b_is_func, int *loc_b_func_type,
                       double *loc_b_val) {
  if (!handle)
    return 0;
  EXPR *exprp = expr_from_handle(handle);
  int linear = 0;
  const int rc = expr_trap(exprp, [&] {
    linear = linearexpr(exprp, exprp->expr_tkn, loc_groupno, loc_a_val, loc_x_sym_type, loc_x_is_func, loc_x_func_type,
                        loc_b_sym_type, loc_b_is_func, loc_b_func_type, loc_b_val);
  });
  if (rc != 0) {
    expr_err_handler(handle, exprp);
    return 0;
  }
  return linear;
}

int EVAL_BO_is_linear_axb_expr(char *handle, int *loc_groupno, double *loc_a_val, int *loc_x_sym_type,
                               int *loc_x_is_func, int *loc_x_func_type, int *loc_b_sym_type, int *loc_b_is_func,
                               int *loc_b_func_type, double *loc_b_val) {
  return is_linear_axb_expr(handle, loc_groupno, loc_a_val, loc_x_sym_type, loc_x_is_func, loc_x_func_type,
                            loc_b_sym_type, loc_b_is_func, loc_b_func_type, loc_b_val);
}

// Formula engine, private to the evaluator and the built-ins: dispatch,
// the mode tests of the extended evaluators and the write-mode text buffers.
#ifndef OCMO_FORMULA_PARSEVAL_EVAL_INT_H
#define OCMO_FORMULA_PARSEVAL_EVAL_INT_H

#include "formula/expr.h"

/* Order of a term that does not scale at all (a zero). */
inline constexpr int EXPR_BO_NO_ORDER = -100;
/* Sizes of the write-mode buffers, terminator included. */
enum { EXPR_WRITE_ARG_BUFF_SIZE = 501, EXPR_WRITE_FCN_BUFF_SIZE = 2001 };

/* One evaluation step through the table of the plain (X false) or the
   extended (X true) build. */
template <bool X>
inline double expr_ev(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  const unsigned char kind = (unsigned char)tkn->tknid.tknid_id;
  // Numbers and symbols are most of the leaves; in the plain build they need
  // no call through the table.
  if (!X && kind == 'N')
    return tkn->tknnum.tknnum_val;
  if (!X && kind == 'S' && eexp->eex_evalfcn_uservars)
    return eexp->eex_evalfcn_uservars(eexp->eex_sysp, tkn->tknsym.tknsym_type, 0);
  if (kind >= 128)
    badexpr(eexp, tkn);
  return (X ? EVAL_BO_evaluators : evaluators)[kind](eexp, tkn);
}

/* Safe division, inline for the evaluators; safdiv() is the same. */
inline double expr_safdiv(double a, double b, double fallback) {
  if (__builtin_fabs(b) >= 1)
    return a / b;
  if (__builtin_fabs(a) < __builtin_fabs(b) * 1e32)
    return a / b;
  return fallback;
}

/* Mode tests of the extended evaluators. */
inline bool expr_write_mode(const EXPR *exprp) {
  return (exprp->expr_special_op & EXPR_SPOP_WRITE) != 0;
}
inline bool expr_order_mode(const EXPR *exprp) {
  return (exprp->expr_special_op & EXPR_SPOP_BALORDER) != 0;
}

/* Merge of two balance orders under the formula's lower/higher choice. */
int expr_merge_orders(const EXPR *exprp, int a, int b);

/* Write mode: appends to the current output text. Buffers that the
   evaluator owns grow as needed; the caller's buffer is taken to be large
   enough, as the writer's contract says. */
void expr_write_text(EVAL_EXPR_INFO *eexp, const char *text);
void expr_write_number(EVAL_EXPR_INFO *eexp, double value);

/* A growing text buffer owned by the evaluator that becomes the write target
   for the lifetime of the object, and is freed however the scope is left. */
struct EXPR_WRITE_TARGET {
  EVAL_EXPR_INFO *eexp;
  EXPR_BUFF *buff;
  char *saved_write_buff;
  EXPR_WRITE_TARGET *saved_target;
  bool active;
  EXPR_WRITE_TARGET(EVAL_EXPR_INFO *e, size_t size);
  ~EXPR_WRITE_TARGET();
  EXPR_WRITE_TARGET(const EXPR_WRITE_TARGET &) = delete;
  EXPR_WRITE_TARGET &operator=(const EXPR_WRITE_TARGET &) = delete;
  void release(); /* restore the previous target; the text stays readable */
  const char *text() const { return buff->exprbuff_buff; }
};

/* A fixed buffer that a host callback writes a symbol or a call into
   (expr_write_expr_fcn_buff); on leaving, the field gets its previous value
   back (restore) or is cleared. */
struct EXPR_HOST_WRITE_BUFF {
  EXPR *exprp;
  EXPR_BUFF *buff;
  char *saved;
  bool restore_previous;
  EXPR_HOST_WRITE_BUFF(EXPR *e, bool restore);
  ~EXPR_HOST_WRITE_BUFF();
  EXPR_HOST_WRITE_BUFF(const EXPR_HOST_WRITE_BUFF &) = delete;
  EXPR_HOST_WRITE_BUFF &operator=(const EXPR_HOST_WRITE_BUFF &) = delete;
};

/* Longest text a built-in may make. Any deal formula can ask for a pad or
   a join of any size; past this the evaluation ends with an error rather
   than building gigabytes. */
inline constexpr size_t EXPR_MAX_TEXT_LEN = (size_t)1 << 20;

/* Ends the evaluation: a text result of that many bytes is over the limit. */
[[noreturn]] void expr_text_too_long(EXPR *exprp, size_t len);

/* Enters the text a followed by b as a run-time word, built in the
   formula's scratch buffer; gives its code. A result over EXPR_MAX_TEXT_LEN
   ends the evaluation. */
double expr_make_word(EXPR *exprp, const char *a, size_t na, const char *b = nullptr, size_t nb = 0);

/* The symbol callback for a symbol token at a lag; a missing callback is an
   evaluation error rather than a call through NULL. */
double expr_call_symbol(EVAL_EXPR_INFO *eexp, TKN *tkn, int lag);

/* The built-in and host-function call, per build. */
template <bool X>
double expr_eval_func(EVAL_EXPR_INFO *eexp, TKN *tkn);

#endif /* OCMO_FORMULA_PARSEVAL_EVAL_INT_H */

// Formula engine: evaluation entries, the dispatch tables, and the
// evaluators of numbers, symbols, operators, IF and assignment.
//
// Each evaluator exists in two builds from one template: the plain build
// (X false) never looks at the mode bits, so the common path pays nothing
// for them; the extended build (X true) also honours write mode and
// balance-order mode and is reached only through the EVAL_BO_ entries and
// the formula writer.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "formula/expr.h"
#include "formula/parseval_eval_int.h"

/* Results above this cannot be two quoted words or noise around zero. */
static constexpr double EXPR_SMALL_RESULT = 0.1;

/* ------------------------------------------------------------------ */
/* Write-mode text                                                      */
/* ------------------------------------------------------------------ */

/* The innermost buffer that the evaluator owns and may grow. */
static thread_local EXPR_WRITE_TARGET *current_write_target = nullptr;

EXPR_WRITE_TARGET::EXPR_WRITE_TARGET(EVAL_EXPR_INFO *e, size_t size)
    : eexp(e), buff(nullptr), saved_write_buff(e->eex_write_buff), saved_target(current_write_target), active(true) {
  buff = exprbuff_alloc(e->eex_exprp, size - 1);
  buff->exprbuff_buff[0] = 0;
  e->eex_write_buff = buff->exprbuff_buff;
  current_write_target = this;
}

void EXPR_WRITE_TARGET::release() {
  if (!active)
    return;
  active = false;
  eexp->eex_write_buff = saved_write_buff;
  current_write_target = saved_target;
}

EXPR_WRITE_TARGET::~EXPR_WRITE_TARGET() {
  release();
  exprbuff_free(eexp->eex_exprp, &buff);
}

void expr_write_text(EVAL_EXPR_INFO *eexp, const char *text) {
  char *out = eexp->eex_write_buff;
  if (!out || !text)
    return;
  EXPR_WRITE_TARGET *target = current_write_target;
  const size_t used = strlen(out), add = strlen(text);
  if (target && target->eexp == eexp && target->buff->exprbuff_buff == out && used + add > target->buff->exprbuff_len) {
    // An argument text longer than its buffer: grow rather than cut the formula.
    size_t cap = target->buff->exprbuff_len * 2;
    if (cap < used + add)
      cap = used + add;
    EXPR_BUFF *grown = exprbuff_alloc(eexp->eex_exprp, cap);
    memcpy(grown->exprbuff_buff, out, used + 1);
    exprbuff_free(eexp->eex_exprp, &target->buff);
    target->buff = grown;
    out = eexp->eex_write_buff = grown->exprbuff_buff;
  }
  memcpy(out + used, text, add + 1);
}

void expr_write_number(EVAL_EXPR_INFO *eexp, double value) {
  if (const char *word = num2qword(eexp->eex_exprp, value)) {
    expr_write_text(eexp, "\"");
    expr_write_text(eexp, word);
    expr_write_text(eexp, "\"");
    return;
  }
  char text[64];
  snprintf(text, sizeof text, "%.12g", value);
  expr_write_text(eexp, text);
}

EXPR_HOST_WRITE_BUFF::EXPR_HOST_WRITE_BUFF(EXPR *e, bool restore)
    : exprp(e), buff(nullptr), saved(e->expr_write_expr_fcn_buff), restore_previous(restore) {
  buff = exprbuff_alloc(e, EXPR_WRITE_FCN_BUFF_SIZE - 1);
  buff->exprbuff_buff[0] = 0;
  e->expr_write_expr_fcn_buff = buff->exprbuff_buff;
}

EXPR_HOST_WRITE_BUFF::~EXPR_HOST_WRITE_BUFF() {
  exprp->expr_write_expr_fcn_buff = restore_previous ? saved : nullptr;
  exprbuff_free(exprp, &buff);
}

/* ------------------------------------------------------------------ */
/* Shared arithmetic                                                    */
/* ------------------------------------------------------------------ */

double safdiv(double a, double b, double fallback) {
  return expr_safdiv(a, b, fallback);
}

/* A difference within the tolerance of the left operand is rounding noise. */
static inline double denoise(const EXPR *exprp, double d, double l) {
  return fabs(d) < exprp->expr_random_bits_tol * fabs(l) ? 0.0 : d;
}

int expr_merge_orders(const EXPR *exprp, int a, int b) {
  if (a != b) {
    if (a == EXPR_BO_NO_ORDER)
      return b;
    if (b == EXPR_BO_NO_ORDER)
      return a;
    if (exprp->expr_special_op & EXPR_SPOP_BALORDER_MIN)
      return a < b ? a : b;
    if (exprp->expr_special_op & EXPR_SPOP_BALORDER_MAX)
      return a > b ? a : b;
  }
  return a;
}

void noisechk_msg(EVAL_EXPR_INFO *eexp, const char *opname, double lvalue, double rvalue, double result,
                  const char *msg) {
  EXPR *exprp = eexp->eex_exprp;
  if (!exprp->expr_noisechk_fcn)
    return;
  static const char fmt[] = "(%.12g) %s (%.12g) %s %s in expr (%s) ";
  const char *verdict = result != 0 ? "TRUE" : "FALSE";
  const int n = snprintf(nullptr, 0, fmt, lvalue, opname, rvalue, msg, verdict, exprp->expr_str_buff);
  std::string text((size_t)n + 1, '\0');
  snprintf(text.data(), text.size(), fmt, lvalue, opname, rvalue, msg, verdict, exprp->expr_str_buff);
  exprp->expr_noisechk_fcn(eexp->eex_sysp, text.c_str());
}

/* Both operands name strings of this formula. */
static inline bool both_words(EXPR *exprp, double l, double r, const char **lt, const char **rt) {
  if (!expr_is_qword_code(l) || !expr_is_qword_code(r))
    return false;
  *lt = num2qword(exprp, l);
  *rt = num2qword(exprp, r);
  return *lt && *rt;
}

void expr_text_too_long(EXPR *exprp, size_t len) {
  expr_err_fmt(exprp, "text result of %zu bytes is longer than the limit of %zu bytes", len, EXPR_MAX_TEXT_LEN);
}

double expr_make_word(EXPR *exprp, const char *a, size_t na, const char *b, size_t nb) {
  const size_t n = na + nb;
  if (n > EXPR_MAX_TEXT_LEN)
    expr_text_too_long(exprp, n);
  if (!exprp->expr_tmpbuff || exprp->expr_tmpbuff->exprbuff_len < n) {
    if (exprp->expr_tmpbuff)
      exprbuff_free(exprp, &exprp->expr_tmpbuff);
    exprp->expr_tmpbuff = exprbuff_alloc(exprp, n);
  }
  char *buf = exprp->expr_tmpbuff->exprbuff_buff;
  if (na)
    memcpy(buf, a, na);
  if (nb)
    memcpy(buf + na, b, nb);
  buf[n] = 0;
  return qword2num(exprp, buf, 1);
}

/* Sums and differences at most 0.1: two words to join or cut, or noise
   around zero. Kept out of line so the common path stays short. */
[[gnu::noinline]] static double plus_small(EXPR *exprp, double l, double r, double s) {
  const char *lt, *rt;
  if (both_words(exprp, l, r, &lt, &rt)) {
    // Copy the pieces first: entering the word may reuse the slots they live in.
    std::string left(lt), right(rt);
    s = expr_make_word(exprp, left.data(), left.size(), right.data(), right.size());
  }
  return denoise(exprp, s, l);
}

static inline double plus_values(EXPR *exprp, double l, double r) {
  if (r == 0)
    return l;
  const double s = l + r;
  if (s > EXPR_SMALL_RESULT)
    return s;
  return plus_small(exprp, l, r, s);
}

[[gnu::noinline]] static double minus_small(EXPR *exprp, double l, double r, double d) {
  const char *lt, *rt;
  if (both_words(exprp, l, r, &lt, &rt)) {
    const char *hit = strstr(lt, rt);
    if (!hit)
      return l;
    std::string head(lt, (size_t)(hit - lt)), tail(hit + strlen(rt));
    return expr_make_word(exprp, head.data(), head.size(), tail.data(), tail.size());
  }
  return denoise(exprp, d, l);
}

static inline double minus_values(EXPR *exprp, double l, double r) {
  const double d = l - r;
  if (d > EXPR_SMALL_RESULT)
    return d;
  return minus_small(exprp, l, r, d);
}

/* ------------------------------------------------------------------ */
/* Numbers and symbols                                                  */
/* ------------------------------------------------------------------ */

template <bool X>
static double num_impl(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  const double v = tkn->tknnum.tknnum_val;
  if constexpr (X) {
    EXPR *exprp = eexp->eex_exprp;
    if (expr_write_mode(exprp))
      expr_write_number(eexp, v);
    else if (expr_order_mode(exprp))
      return v == 0 ? EXPR_BO_NO_ORDER : 0;
  }
  return v;
}

double expr_call_symbol(EVAL_EXPR_INFO *eexp, TKN *tkn, int lag) {
  if (!eexp->eex_evalfcn_uservars)
    eval_expr_err(eexp, "No symbol values for this evaluation");
  return eexp->eex_evalfcn_uservars(eexp->eex_sysp, tkn->tknsym.tknsym_type, lag);
}

template <bool X>
static double sym_impl(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  if constexpr (X) {
    EXPR *exprp = eexp->eex_exprp;
    if (expr_write_mode(exprp)) {
      double v;
      {
        EXPR_HOST_WRITE_BUFF hb(exprp, true);
        v = expr_call_symbol(eexp, tkn, 0);
        expr_write_text(eexp, hb.buff->exprbuff_buff);
      }
      return v;
    }
  }
  return expr_call_symbol(eexp, tkn, 0);
}

/* ------------------------------------------------------------------ */
/* Plus, minus, unary minus, NOT                                        */
/* ------------------------------------------------------------------ */

template <bool X>
static double plus_impl(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  EXPR *exprp = eexp->eex_exprp;
  TKN *rt = tkn->tknop.tknop_rdown;
  if constexpr (X) {
    if (expr_write_mode(exprp)) {
      expr_write_text(eexp, rt ? "(" : "+(");
      const double l = expr_ev<X>(eexp, tkn->tknop.tknop_ldown);
      if (!rt) {
        expr_write_text(eexp, ")");
        return l;
      }
      expr_write_text(eexp, " + ");
      const double r = expr_ev<X>(eexp, rt);
      expr_write_text(eexp, ")");
      return plus_values(exprp, l, r);
    }
    if (expr_order_mode(exprp)) {
      const int l = (int)expr_ev<X>(eexp, tkn->tknop.tknop_ldown);
      if (!rt)
        return l;
      return expr_merge_orders(exprp, l, (int)expr_ev<X>(eexp, rt));
    }
  }
  const double l = expr_ev<X>(eexp, tkn->tknop.tknop_ldown);
  if (!rt)
    return l;
  return plus_values(exprp, l, expr_ev<X>(eexp, rt));
}

template <bool X>
static double minus_impl(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  EXPR *exprp = eexp->eex_exprp;
  TKN *rt = tkn->tknop.tknop_rdown;
  if constexpr (X) {
    if (expr_write_mode(exprp)) {
      expr_write_text(eexp, rt ? "(" : "-(");
      const double l = expr_ev<X>(eexp, tkn->tknop.tknop_ldown);
      if (!rt) {
        expr_write_text(eexp, ")");
        return -l;
      }
      expr_write_text(eexp, " - ");
      const double r = expr_ev<X>(eexp, rt);
      expr_write_text(eexp, ")");
      return minus_values(exprp, l, r);
    }
    if (expr_order_mode(exprp)) {
      const int l = (int)expr_ev<X>(eexp, tkn->tknop.tknop_ldown);
      if (!rt)
        return l;
      return expr_merge_orders(exprp, l, (int)expr_ev<X>(eexp, rt));
    }
  }
  const double l = expr_ev<X>(eexp, tkn->tknop.tknop_ldown);
  if (!rt)
    return -l;
  return minus_values(exprp, l, expr_ev<X>(eexp, rt));
}

template <bool X>
static double uminus_impl(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  if constexpr (X) {
    EXPR *exprp = eexp->eex_exprp;
    if (expr_write_mode(exprp)) {
      expr_write_text(eexp, "-(");
      const double v = expr_ev<X>(eexp, tkn->tknop.tknop_ldown);
      expr_write_text(eexp, ")");
      return -v;
    }
    if (expr_order_mode(exprp))
      return expr_ev<X>(eexp, tkn->tknop.tknop_ldown);
  }
  return -expr_ev<X>(eexp, tkn->tknop.tknop_ldown);
}

template <bool X>
static double not_impl(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  if constexpr (X) {
    EXPR *exprp = eexp->eex_exprp;
    if (expr_write_mode(exprp)) {
      expr_write_text(eexp, " NOT (");
      const double v = expr_ev<X>(eexp, tkn->tknop.tknop_ldown);
      expr_write_text(eexp, ")");
      return v == 0 ? 1 : 0;
    }
    if (expr_order_mode(exprp))
      return 0;
  }
  return expr_ev<X>(eexp, tkn->tknop.tknop_ldown) == 0 ? 1 : 0;
}

/* ------------------------------------------------------------------ */
/* Multiply and divide                                                  */
/* ------------------------------------------------------------------ */

template <bool X, bool DIV>
static double muldiv_impl(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  EXPR *exprp = eexp->eex_exprp;
  TKN *rt = tkn->tknop.tknop_rdown;
  if constexpr (X) {
    if (expr_write_mode(exprp)) {
      expr_write_text(eexp, "(");
      const double l = expr_ev<X>(eexp, tkn->tknop.tknop_ldown);
      expr_write_text(eexp, DIV ? " / " : " * ");
      const double r = expr_ev<X>(eexp, rt);
      expr_write_text(eexp, ")");
      if (l == 0)
        return 0;
      return DIV ? expr_safdiv(l, r, 0) : l * r;
    }
    if (expr_order_mode(exprp)) {
      const int l = (int)expr_ev<X>(eexp, tkn->tknop.tknop_ldown);
      const int r = (int)expr_ev<X>(eexp, rt);
      if (DIV)
        return (l == EXPR_BO_NO_ORDER || r == EXPR_BO_NO_ORDER) ? l : l - r;
      return (l == EXPR_BO_NO_ORDER || r == EXPR_BO_NO_ORDER) ? EXPR_BO_NO_ORDER : l + r;
    }
  }
  const double l = expr_ev<X>(eexp, tkn->tknop.tknop_ldown);
  if (l == 0) {
    if (!(exprp->expr_features & EXPR_FEATURE_ZERO_SKIPS_RIGHT) || global_eval_expr_all_branches)
      (void)expr_ev<X>(eexp, rt);
    return 0;
  }
  const double r = expr_ev<X>(eexp, rt);
  return DIV ? expr_safdiv(l, r, 0) : l * r;
}

/* ------------------------------------------------------------------ */
/* AND, OR, IF                                                          */
/* ------------------------------------------------------------------ */

template <bool X, bool OR>
static double andor_impl(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  EXPR *exprp = eexp->eex_exprp;
  TKN *rt = tkn->tknop.tknop_rdown;
  if constexpr (X) {
    if (expr_write_mode(exprp)) {
      expr_write_text(eexp, "(");
      const double l = expr_ev<X>(eexp, tkn->tknop.tknop_ldown);
      expr_write_text(eexp, OR ? " OR " : " AND ");
      const double r = expr_ev<X>(eexp, rt);
      expr_write_text(eexp, ")");
      if (OR)
        return (l != 0 || r != 0) ? 1 : 0;
      return (l != 0 && r != 0) ? 1 : 0;
    }
    if (expr_order_mode(exprp))
      return 0;
  }
  const double l = expr_ev<X>(eexp, tkn->tknop.tknop_ldown);
  const bool decided = OR ? (l != 0) : (l == 0);
  if (decided) {
    if (global_eval_expr_all_branches)
      (void)expr_ev<X>(eexp, rt);
    return OR ? 1 : 0;
  }
  return expr_ev<X>(eexp, rt) != 0 ? 1 : 0;
}

template <bool X>
static double if_impl(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  const TKNIF &t = tkn->tknif;
  if constexpr (X) {
    EXPR *exprp = eexp->eex_exprp;
    if (expr_write_mode(exprp)) {
      expr_write_text(eexp, " IF ");
      const double c = expr_ev<X>(eexp, t.tknif_ifexpr);
      expr_write_text(eexp, " THEN ");
      const double a = expr_ev<X>(eexp, t.tknif_thenexpr);
      expr_write_text(eexp, " ELSE ");
      const double b = expr_ev<X>(eexp, t.tknif_elseexpr);
      return c == 0 ? b : a;
    }
    if (expr_order_mode(exprp)) {
      const int a = (int)expr_ev<X>(eexp, t.tknif_thenexpr);
      return expr_merge_orders(exprp, a, (int)expr_ev<X>(eexp, t.tknif_elseexpr));
    }
  }
  const double c = expr_ev<X>(eexp, t.tknif_ifexpr);
  TKN *taken = c == 0 ? t.tknif_elseexpr : t.tknif_thenexpr;
  if (global_eval_expr_all_branches)
    (void)expr_ev<X>(eexp, c == 0 ? t.tknif_thenexpr : t.tknif_elseexpr);
  return expr_ev<X>(eexp, taken);
}

/* ------------------------------------------------------------------ */
/* Comparisons and power                                                */
/* ------------------------------------------------------------------ */

static inline bool compare(char kind, double d) {
  switch (kind) {
    case '<':
      return d < 0;
    case '>':
      return d > 0;
    case 'G':
      return d >= 0;
    case 'L':
      return d <= 0;
    default:
      return d != 0;
  }
}

static const char *op_name(char kind) {
  switch (kind) {
    case '<':
      return "LT";
    case '>':
      return "GT";
    case 'G':
      return "GE";
    case 'L':
      return "LE";
    case 'n':
      return "NE";
    default:
      return "EQ";
  }
}

/* Tells the host when the tolerance decided or blurred a comparison. */
[[gnu::noinline]] static void report_noise(EVAL_EXPR_INFO *eexp, char kind, double l, double r, double d, double dn,
                                           bool fuzzy) {
  const bool exact = kind == 'e' ? d == 0 : compare(kind, d);
  if (exact != fuzzy)
    noisechk_msg(eexp, op_name(kind), l, r, fuzzy ? 1 : 0, "deemed to be");
  else if (dn != d)
    noisechk_msg(eexp, op_name(kind), l, r, fuzzy ? 1 : 0, "is fuzzy");
}

/* The fuzzy comparison of l and r. */
static inline double fuzzy_compare(EVAL_EXPR_INFO *eexp, char kind, double l, double r) {
  EXPR *exprp = eexp->eex_exprp;
  const double d = l - r;
  const double dn = denoise(exprp, d, l);
  const bool fuzzy = kind == 'e' ? dn == 0 : compare(kind, dn);
  if (exprp->expr_noisechk_fcn)
    report_noise(eexp, kind, l, r, d, dn, fuzzy);
  return fuzzy ? 1 : 0;
}

[[gnu::noinline]] static double fuzzy_compare_slow(EVAL_EXPR_INFO *eexp, char kind, double l, double r) {
  return fuzzy_compare(eexp, kind, l, r);
}

/* Two plain numbers whose difference is clearly above the noise: the exact
   and the fuzzy answers agree, so there is nothing to blur or report. Words,
   NaN and near ties take the full comparison. */
template <char K>
static inline bool cmp_clear(const EXPR *exprp, double l, double r, double *result) {
  if (expr_is_qword_code(l) && expr_is_qword_code(r))
    return false;
  const double d = l - r;
  if (!(fabs(d) >= exprp->expr_random_bits_tol * fabs(l)))
    return false;
  *result = (K == 'e' ? d == 0 : compare(K, d)) ? 1 : 0;
  return true;
}

static double eq_values(EVAL_EXPR_INFO *eexp, double l, double r) {
  if (l == r)
    return 1;
  if (l >= r + 1)
    return 0;
  const char *lt, *rt;
  if (both_words(eexp->eex_exprp, l, r, &lt, &rt))
    return strcmp(lt, rt) == 0 ? 1 : 0;
  return fuzzy_compare(eexp, 'e', l, r);
}

template <bool X>
static double eq_impl(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  if constexpr (X) {
    EXPR *exprp = eexp->eex_exprp;
    if (expr_write_mode(exprp)) {
      expr_write_text(eexp, "(");
      const double l = expr_ev<X>(eexp, tkn->tknop.tknop_ldown);
      expr_write_text(eexp, " eq ");
      const double r = expr_ev<X>(eexp, tkn->tknop.tknop_rdown);
      expr_write_text(eexp, ")");
      return eq_values(eexp, l, r);
    }
    if (expr_order_mode(exprp))
      return 0;
  }
  const double l = expr_ev<X>(eexp, tkn->tknop.tknop_ldown);
  const double r = expr_ev<X>(eexp, tkn->tknop.tknop_rdown);
  return eq_values(eexp, l, r);
}

static double power_values(EVAL_EXPR_INFO *eexp, double l, double r) {
  bool negate = false;
  if (l <= 0 && r == trunc(r)) {
    l = -l;
    negate = fmod(r, 2.0) != 0;
  }
  if (l == 0)
    return 0;
  if (l < 0)
    eval_expr_err(eexp, "Negative number raised to a power");
  const double v = exp(r * log(l));
  return negate ? -v : v;
}

static inline double op_values(EVAL_EXPR_INFO *eexp, char kind, double l, double r) {
  switch (kind) {
    case '<':
    case '>':
    case 'G':
    case 'L':
    case 'n': {
      const char *lt, *rt;
      if (both_words(eexp->eex_exprp, l, r, &lt, &rt)) {
        const int c = strcmp(lt, rt);
        return compare(kind, c < 0 ? -1.0 : (c > 0 ? 1.0 : 0.0)) ? 1 : 0;
      }
      return fuzzy_compare(eexp, kind, l, r);
    }
    case '^':
      return power_values(eexp, l, r);
    default:
      eval_expr_err(eexp, "Bad binary op");
  }
}

static const char *op_text(char kind) {
  switch (kind) {
    case '<':
      return " LT ";
    case '>':
      return " GT ";
    case 'G':
      return " GE ";
    case 'L':
      return " LE ";
    case 'n':
      return " NE ";
    case '^':
      return " ^ ";
    default:
      return " ? ";
  }
}

template <bool X>
static double op_impl(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  const char kind = tkn->tknid.tknid_id;
  TKN *rt = tkn->tknop.tknop_rdown;
  if constexpr (X) {
    EXPR *exprp = eexp->eex_exprp;
    if (expr_write_mode(exprp)) {
      expr_write_text(eexp, "(");
      const double l = expr_ev<X>(eexp, tkn->tknop.tknop_ldown);
      if (!rt)
        eval_expr_err(eexp, "Bad unary op");
      expr_write_text(eexp, op_text(kind));
      const double r = expr_ev<X>(eexp, rt);
      expr_write_text(eexp, ")");
      return op_values(eexp, kind, l, r);
    }
    if (expr_order_mode(exprp)) {
      const int l = (int)expr_ev<X>(eexp, tkn->tknop.tknop_ldown);
      if (!rt)
        eval_expr_err(eexp, "Bad unary op");
      const int r = (int)expr_ev<X>(eexp, rt);
      if (kind == '^') {
        if (l > 0 || r > 0)
          eval_expr_err(eexp, "both side of ^ operator must not scale with asset balance");
        return 0;
      }
      if (kind == '<' || kind == '>' || kind == 'G' || kind == 'L' || kind == 'n')
        return 0;
      eval_expr_err(eexp, "Bad binary op");
    }
  }
  const double l = expr_ev<X>(eexp, tkn->tknop.tknop_ldown);
  if (!rt)
    eval_expr_err(eexp, "Bad unary op");
  const double r = expr_ev<X>(eexp, rt);
  return op_values(eexp, kind, l, r);
}

/* The plain build's comparisons, one per kind, with the clear case first. */
template <char K>
static double cmp_plain(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  // A callback may replace operands while the left one is evaluated: EQ
  // takes the right operand as it is then, the other comparisons as it was.
  TKN *rt = K == 'e' ? nullptr : tkn->tknop.tknop_rdown;
  const double l = expr_ev<false>(eexp, tkn->tknop.tknop_ldown);
  if (K == 'e')
    rt = tkn->tknop.tknop_rdown;
  else if (!rt)
    eval_expr_err(eexp, "Bad unary op");
  const double r = expr_ev<false>(eexp, rt);
  double result;
  if (K == 'e') {
    if (l == r)
      return 1;
    if (l >= r + 1)
      return 0;
    if (cmp_clear<K>(eexp->eex_exprp, l, r, &result))
      return result;
    return eq_values(eexp, l, r);
  }
  if (cmp_clear<K>(eexp->eex_exprp, l, r, &result))
    return result;
  if (expr_is_qword_code(l) && expr_is_qword_code(r))
    return op_values(eexp, K, l, r);
  return fuzzy_compare_slow(eexp, K, l, r);
}

/* ------------------------------------------------------------------ */
/* Assignment                                                           */
/* ------------------------------------------------------------------ */

/* Puts expr_special_op back however the callback is left. */
namespace {
struct SpecialOpRestore {
  EXPR *exprp;
  int16_t saved;
  ~SpecialOpRestore() { exprp->expr_special_op = saved; }
};
}  // namespace

template <bool X>
static double evalassign(EVAL_EXPR_INFO *eexp, TKN *target, double v) {
  EXPR *exprp = eexp->eex_exprp;
  const char kind = target->tknid.tknid_id;
  if (kind == 'S') {
    SpecialOpRestore restore{exprp, exprp->expr_special_op};
    exprp->expr_special_op = (int16_t)(exprp->expr_special_op | EXPR_SPOP_ASSIGN);
    exprp->expr_assign_val = v;
    return expr_call_symbol(eexp, target, 0);
  }
  if (kind == 'F') {
    const TKNFUN &f = target->tknfun;
    if (f.tknfun_type >= 0)
      eval_expr_err(eexp, "EVALASSIGN: bad tknfun_type");
    double args[EXPR_MAX_FUNC_ARGS];
    const int n = f.tknfun_nargs;
    for (int i = 0; i < n; i++)
      args[i] = expr_ev<X>(eexp, f.tknfun_args[i]);
    if (!eexp->eex_evalfcn_userfuncs)
      eval_expr_err(eexp, "No host functions for this evaluation");
    SpecialOpRestore restore{exprp, exprp->expr_special_op};
    exprp->expr_special_op = (int16_t)(exprp->expr_special_op | EXPR_SPOP_ASSIGN);
    exprp->expr_assign_val = v;
    return eexp->eex_evalfcn_userfuncs(eexp->eex_sysp, ~(int)f.tknfun_type, args, n);
  }
  eval_expr_err(eexp, "EVALASSIGN: bad tkn_id");
}

template <bool X>
static double assign_impl(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  if constexpr (X) {
    EXPR *exprp = eexp->eex_exprp;
    if (expr_write_mode(exprp)) {
      expr_write_text(eexp, "(");
      (void)expr_ev<X>(eexp, tkn->tknop.tknop_ldown);
      expr_write_text(eexp, " := ");
      const double v = expr_ev<X>(eexp, tkn->tknop.tknop_rdown);
      expr_write_text(eexp, ")");
      return v;
    }
    if (expr_order_mode(exprp))
      return expr_ev<X>(eexp, tkn->tknop.tknop_rdown);
  }
  const double v = expr_ev<X>(eexp, tkn->tknop.tknop_rdown);
  return evalassign<X>(eexp, tkn->tknop.tknop_ldown, v);
}

/* ------------------------------------------------------------------ */
/* The evaluators of the plain build and the dispatch tables            */
/* ------------------------------------------------------------------ */

double eval_num(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  return num_impl<false>(eexp, tkn);
}
double eval_sym(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  return sym_impl<false>(eexp, tkn);
}
double eval_if(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  return if_impl<false>(eexp, tkn);
}
double eval_plus(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  return plus_impl<false>(eexp, tkn);
}
double eval_minus(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  return minus_impl<false>(eexp, tkn);
}
double eval_mult(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  return muldiv_impl<false, false>(eexp, tkn);
}
double eval_div(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  return muldiv_impl<false, true>(eexp, tkn);
}
double unary_minus(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  return uminus_impl<false>(eexp, tkn);
}
double unary_not(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  return not_impl<false>(eexp, tkn);
}
double eval_and(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  return andor_impl<false, false>(eexp, tkn);
}
double eval_or(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  return andor_impl<false, true>(eexp, tkn);
}
double eval_eq(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  return cmp_plain<'e'>(eexp, tkn);
}
double eval_op(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  switch (tkn->tknid.tknid_id) {
    case '<':
      return cmp_plain<'<'>(eexp, tkn);
    case '>':
      return cmp_plain<'>'>(eexp, tkn);
    case 'G':
      return cmp_plain<'G'>(eexp, tkn);
    case 'L':
      return cmp_plain<'L'>(eexp, tkn);
    case 'n':
      return cmp_plain<'n'>(eexp, tkn);
    default:
      return op_impl<false>(eexp, tkn);
  }
}
double eval_assign(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  return assign_impl<false>(eexp, tkn);
}
double eval_func(EVAL_EXPR_INFO *eexp, TKN *tkn) {
  return expr_eval_func<false>(eexp, tkn);
}

template <bool X>
static constexpr EXPR_EVAL_FCN table_entry(int kind) {
  switch (kind) {
    case 'N':
      return num_impl<X>;
    case 'S':
      return sym_impl<X>;
    case 'F':
      return X ? expr_eval_func<true> : eval_func;
    case 'I':
      return if_impl<X>;
    case '+':
      return plus_impl<X>;
    case '-':
      return minus_impl<X>;
    case '*':
      return muldiv_impl<X, false>;
    case '/':
      return muldiv_impl<X, true>;
    case 'm':
      return uminus_impl<X>;
    case '~':
      return not_impl<X>;
    case '&':
      return andor_impl<X, false>;
    case '|':
      return andor_impl<X, true>;
    case 'e':
      return X ? eq_impl<X> : cmp_plain<'e'>;
    // The plain build compares through one evaluator per kind.
    case '<':
      return X ? op_impl<X> : cmp_plain<'<'>;
    case '>':
      return X ? op_impl<X> : cmp_plain<'>'>;
    case 'G':
      return X ? op_impl<X> : cmp_plain<'G'>;
    case 'L':
      return X ? op_impl<X> : cmp_plain<'L'>;
    case 'n':
      return X ? op_impl<X> : cmp_plain<'n'>;
    case '^':
    case 'O':
    case 'p':
      return op_impl<X>;
    case '=':
      return assign_impl<X>;
    default:
      return badexpr;
  }
}

#define EXPR_TE4(X, k) table_entry<X>(k), table_entry<X>(k + 1), table_entry<X>(k + 2), table_entry<X>(k + 3)
#define EXPR_TE16(X, k) EXPR_TE4(X, k), EXPR_TE4(X, k + 4), EXPR_TE4(X, k + 8), EXPR_TE4(X, k + 12)
#define EXPR_TE128(X)                                                                                        \
  EXPR_TE16(X, 0), EXPR_TE16(X, 16), EXPR_TE16(X, 32), EXPR_TE16(X, 48), EXPR_TE16(X, 64), EXPR_TE16(X, 80), \
      EXPR_TE16(X, 96), EXPR_TE16(X, 112)

const EXPR_EVAL_FCN evaluators[128] = {EXPR_TE128(false)};
const EXPR_EVAL_FCN EVAL_BO_evaluators[128] = {EXPR_TE128(true)};

#undef EXPR_TE128
#undef EXPR_TE16
#undef EXPR_TE4

/* ------------------------------------------------------------------ */
/* Starting and running an evaluation                                   */
/* ------------------------------------------------------------------ */

static EXPR *start_common(EVAL_EXPR_INFO *eexp, void *sysp, char *handle, EXPR_USERVAR_FCN uservars,
                          EXPR_USERFUNC_FCN userfuncs, int pass_tkn_to_ufcn, EXPR_ERRMSG_FCN errmsg_fcn) {
  eexp->eex_sysp = pass_tkn_to_ufcn ? (void *)handle : sysp;
  eexp->eex_evalfcn_uservars = uservars;
  eexp->eex_evalfcn_userfuncs = userfuncs;
  eexp->eex_optimizable_userfuncs = nullptr;
  eexp->eex_optimizable_userfunc_check_fcn = nullptr;
  eexp->eex_write_buff = nullptr;
  eexp->eex_exprp = nullptr;
  if (!handle)
    return nullptr;
  EXPR *exprp = expr_from_handle(handle);
  eexp->eex_exprp = exprp;
  exprp->expr_sysp = sysp;
  if (errmsg_fcn)
    exprp->expr_errmsg_fcn = errmsg_fcn;
  // A nested start (a callback re-entering the formula under an open trap)
  // keeps the words of the outer evaluation, whose codes may still be in use.
  if (exprp->expr_longjmp_nset == 0 && exprp->expr_nqwords != exprp->expr_pars_nqwords)
    expr_release_runtime_qwords(exprp);
  return exprp;
}

EXPR *eval_expr_start(EVAL_EXPR_INFO *eexp, void *sysp, char *handle, EXPR_USERVAR_FCN uservars,
                      EXPR_USERFUNC_FCN userfuncs, int pass_tkn_to_ufcn, EXPR_ERRMSG_FCN errmsg_fcn) {
  EXPR *exprp = start_common(eexp, sysp, handle, uservars, userfuncs, pass_tkn_to_ufcn, errmsg_fcn);
  if (exprp)
    exprp->expr_special_op = exprp->expr_tkn_orig ? EXPR_SPOP_RECYCLE : 0;
  return exprp;
}

EXPR *EVAL_BO_eval_expr_start(EVAL_EXPR_INFO *eexp, void *sysp, char *handle, EXPR_USERVAR_FCN uservars,
                              EXPR_USERFUNC_FCN userfuncs, int pass_tkn_to_ufcn, EXPR_ERRMSG_FCN errmsg_fcn) {
  EXPR *exprp = start_common(eexp, sysp, handle, uservars, userfuncs, pass_tkn_to_ufcn, errmsg_fcn);
  if (exprp) {
    int sop = exprp->expr_special_op | EXPR_SPOP_BALORDER;
    if (!(sop & (EXPR_SPOP_BALORDER_MIN | EXPR_SPOP_BALORDER_MAX)))
      sop |= EXPR_SPOP_BALORDER_MIN;
    // Recycling follows the saved tree only: a parsed tree has tokens of
    // their own record sizes, which must never enter the recycle list.
    sop = (sop & ~EXPR_SPOP_RECYCLE) | (exprp->expr_tkn_orig ? EXPR_SPOP_RECYCLE : 0);
    exprp->expr_special_op = (int16_t)sop;
  }
  return exprp;
}

/* Kept out of line: the evaluation itself then needs fewer registers. */
[[gnu::cold, gnu::noinline]] static double evaluation_failed(EXPR *exprp, char *handle, char *errmsg, double errval) {
  if (errmsg)
    strcpy(errmsg, exprp->expr_errmsg_str ? exprp->expr_errmsg_str : "");
  if (!global_eval_expr_all_branches)
    expr_err_handler(handle, exprp);
  return errval;
}

template <bool X>
static double run_evaluation(EVAL_EXPR_INFO *eexp, EXPR *exprp, char *handle, char *errmsg, double errval,
                             int16_t outer_sop, bool nested) {
  double value = 0;
  const int rc = expr_trap(exprp, [&] {
    if (!exprp->expr_tkn)
      badexpr(eexp, exprp->expr_tkn);
    value = expr_ev<X>(eexp, exprp->expr_tkn);
  });
  // A nested evaluation leaves the outer one in the mode it was in.
  if (nested)
    exprp->expr_special_op = outer_sop;
  if (rc == 0)
    return value;
  return evaluation_failed(exprp, handle, errmsg, errval);
}

static double null_expr(void *sysp, EXPR_ERRMSG_FCN user_errmsg_fcn, char *errmsg, double errval) {
  static const char msg[] = "NULL expr";
  if (errmsg)
    strcpy(errmsg, msg);
  if (user_errmsg_fcn)
    user_errmsg_fcn(sysp, msg);
  return errval;
}

double eval_expr_full(void *sysp, char *handle, EXPR_USERVAR_FCN uservars, EXPR_USERFUNC_FCN userfuncs,
                      int pass_tkn_to_ufcn, EXPR_ERRMSG_FCN user_errmsg_fcn, char *errmsg, double errval) {
  EXPR *outer = expr_from_handle(handle);
  const bool nested = outer && outer->expr_longjmp_nset > 0;
  const int16_t outer_sop = outer ? outer->expr_special_op : 0;
  EVAL_EXPR_INFO eex;
  EXPR *exprp = eval_expr_start(&eex, sysp, handle, uservars, userfuncs, pass_tkn_to_ufcn, user_errmsg_fcn);
  if (!exprp)
    return null_expr(sysp, user_errmsg_fcn, errmsg, errval);
  return run_evaluation<false>(&eex, exprp, handle, errmsg, errval, outer_sop, nested);
}

double EVAL_BO_eval_expr_full(void *sysp, char *handle, EXPR_USERVAR_FCN uservars, EXPR_USERFUNC_FCN userfuncs,
                              int pass_tkn_to_ufcn, EXPR_ERRMSG_FCN user_errmsg_fcn, char *errmsg, double errval) {
  EXPR *outer = expr_from_handle(handle);
  const bool nested = outer && outer->expr_longjmp_nset > 0;
  const int16_t outer_sop = outer ? outer->expr_special_op : 0;
  EVAL_EXPR_INFO eex;
  EXPR *exprp = EVAL_BO_eval_expr_start(&eex, sysp, handle, uservars, userfuncs, pass_tkn_to_ufcn, user_errmsg_fcn);
  if (!exprp)
    return null_expr(sysp, user_errmsg_fcn, errmsg, errval);
  // The writer leaves its bit behind; without an output text this
  // evaluation cannot be a write.
  exprp->expr_special_op = (int16_t)(exprp->expr_special_op & ~EXPR_SPOP_WRITE);
  return run_evaluation<true>(&eex, exprp, handle, errmsg, errval, outer_sop, nested);
}

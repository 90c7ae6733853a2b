// Formula records: token allocation and recycling, freeing of trees and
// records, holders, the raisers that jump to the formula's trap, reporting.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formula/expr.h"

char global_eval_expr_all_branches = 0;

static ORVELSYS *ctx(EXPR *exprp) {
  return &exprp->expr_orvelsys;
}

/* Every token takes the size of the whole union, so a recycled token can take
   any kind and a free always names the size its block was allocated with
   (a per-thread pool behind the context relies on that). */
static constexpr int64_t TKN_BLOCK = (int64_t)sizeof(TKN);

TKN *tkn_xmalloc(EXPR *exprp, size_t /*size*/) {
  if ((exprp->expr_special_op & EXPR_SPOP_RECYCLE) && exprp->expr_freetkn_recycle_list) {
    TKN *tkn = exprp->expr_freetkn_recycle_list;
    exprp->expr_freetkn_recycle_list = tkn->tknid.tknid_next;
    tkn->tknid.tknid_next = nullptr;
    return tkn;
  }
  return (TKN *)orvelsys_sizemalloc_exact(TKN_BLOCK, ctx(exprp), nullptr);
}

void freeexpr(EXPR *exprp, TKN **loc_tkn) {
  if (!loc_tkn || !*loc_tkn)
    return;
  TKN *tkn = *loc_tkn;
  switch (tkn->tknid.tknid_id) {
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
      freeexpr(exprp, &tkn->tknop.tknop_ldown);
      freeexpr(exprp, &tkn->tknop.tknop_rdown);
      break;
    case 'F':
      if (tkn->tknfun.tknfun_args) {
        for (int i = 0; i < tkn->tknfun.tknfun_nargs; i++)
          freeexpr(exprp, &tkn->tknfun.tknfun_args[i]);
        orvelsys_free(tkn->tknfun.tknfun_args, (int64_t)tkn->tknfun.tknfun_nargs * (int64_t)sizeof(TKN *), ctx(exprp),
                      nullptr);
        tkn->tknfun.tknfun_args = nullptr;
      }
      break;
    case 'I':
      freeexpr(exprp, &tkn->tknif.tknif_ifexpr);
      freeexpr(exprp, &tkn->tknif.tknif_thenexpr);
      freeexpr(exprp, &tkn->tknif.tknif_elseexpr);
      break;
    case 'N':
    case 'S':
    case '0':
      break;
    default:
      expr_err_fmt(exprp, "FREE_EXPR:  bad token, id = %c\n", tkn->tknid.tknid_id);
  }
  if (exprp->expr_special_op & EXPR_SPOP_RECYCLE) {
    tkn->tknid.tknid_id = '0';
    tkn->tknid.tknid_next = exprp->expr_freetkn_recycle_list;
    exprp->expr_freetkn_recycle_list = tkn;
  } else {
    orvelsys_free(tkn, TKN_BLOCK, ctx(exprp), nullptr);
  }
  *loc_tkn = nullptr;
}

void free_tkn_list(EXPR *exprp, TKN **loc_head) {
  if (!loc_head)
    return;
  TKN *tkn = *loc_head;
  // Unhook first, so a jump out of a damaged token leaves no dangling head.
  *loc_head = nullptr;
  while (tkn) {
    TKN *next = tkn->tknid.tknid_next;
    tkn->tknid.tknid_next = nullptr;
    freeexpr(exprp, &tkn);
    tkn = next;
  }
}

static int64_t record_size(size_t text_len) {
  return (int64_t)(offsetof(EXPR, expr_str_buff) + text_len + 1);
}

static void free_errmsg(EXPR *exprp) {
  char *msg = exprp->expr_errmsg_str;
  exprp->expr_errmsg_str = nullptr;
  if (msg && msg != ORVEL_OUT_OF_MEMORY_MSG)
    orvelsys_free(msg, (int64_t)strlen(msg) + 1, nullptr, nullptr);
}

/* Error texts are plain allocations: they are also made when the record's
   own context has just failed to allocate. */
static void set_errmsg(EXPR *exprp, const char *text) {
  free_errmsg(exprp);
  const size_t len = strlen(text);
  auto *copy = (char *)orvelsys_sizemalloc_raw((int64_t)len + 1, nullptr, nullptr);
  if (copy)
    memcpy(copy, text, len + 1);
  exprp->expr_errmsg_str = copy ? copy : ORVEL_OUT_OF_MEMORY_MSG;
}

[[noreturn]] static void jump_to_trap(EXPR *exprp) {
  if (exprp->expr_longjmp_nset > 0)
    orvel_longjmp(exprp->expr_longjmp_buffp, 1);
  // Nothing could receive the error: say it once and stop.
  fprintf(stderr, "%s\n", exprp->expr_errmsg_str ? exprp->expr_errmsg_str : "formula error without a trap");
  abort();
}

void free_exprp(EXPR *exprp) {
  if (!exprp)
    return;
  exprp->expr_special_op = 0;
  // A damaged tree stops its own freeing, but the rest of the record still goes.
  auto guarded = [exprp](auto &&step) {
    if (expr_trap(exprp, step))
      expr_err_handler(expr_handle(exprp), exprp);
  };
  guarded([&] { freeexpr(exprp, &exprp->expr_tkn); });
  guarded([&] { freeexpr(exprp, &exprp->expr_tkn_orig); });
  guarded([&] { free_tkn_list(exprp, &exprp->expr_freetkn_recycle_list); });
  expr_set_qword_options(expr_handle(exprp), 0);
  for (int i = 0; i < exprp->expr_nonnull_nqwords; i++)
    exprbuff_free(exprp, &exprp->expr_vqwordp[i]);
  if (exprp->expr_vqwordp) {
    // The vector was grown by doubling from 2 slots and carries a guard byte;
    // it goes back with the size it was given.
    int64_t capacity = 2;
    while (capacity < exprp->expr_nonnull_nqwords)
      capacity *= 2;
    orvelsys_free(exprp->expr_vqwordp, capacity * (int64_t)sizeof(EXPR_BUFF *) + 1, ctx(exprp), nullptr);
    exprp->expr_vqwordp = nullptr;
  }
  exprp->expr_nonnull_nqwords = exprp->expr_nqwords = exprp->expr_pars_nqwords = 0;
  exprbuff_free(exprp, &exprp->expr_tmpbuff);
  free_errmsg(exprp);
  // The record goes through a copy of its context: the context lives inside it.
  ORVELSYS owner = exprp->expr_orvelsys;
  owner.orvelsys_errdie_fcn = nullptr;
  orvelsys_free(exprp, record_size(strlen(exprp->expr_str_buff)), &owner, nullptr);
}

void free_expr_unlink(char *handle) {
  if (!handle)
    return;
  EXPR *exprp = expr_from_handle(handle);
  if (--exprp->expr_n_links > 0)
    return;
  if (char *orig = exprp->expr_origexpr_in_tkn) {
    exprp->expr_origexpr_in_tkn = nullptr;
    if (orig != handle)
      free_expr_unlink(orig);
  }
  free_exprp(exprp);
}

void EVAL_BO_free_expr_unlink(char *handle) {
  free_expr_unlink(handle);
}

void pars_expr_err(PARS_EXPR_INFO *pexp, const char *msg) {
  EXPR *exprp = pexp->pex_exprp;
  free_tkn_list(exprp, &pexp->pex_pending_tknp_list);
  if (!pexp->pex_err_str) {
    const size_t len = strlen(msg);
    pexp->pex_err_str = (char *)orvelsys_sizemalloc_raw((int64_t)len + 1, nullptr, nullptr);
    if (pexp->pex_err_str)
      memcpy(pexp->pex_err_str, msg, len + 1);
  }
  jump_to_trap(exprp);
}

void eval_expr_err(EVAL_EXPR_INFO *eexp, const char *msg) {
  EXPR *exprp = eexp->eex_exprp;
  set_errmsg(exprp, msg);
  jump_to_trap(exprp);
}

void expr_err_fmt(EXPR *exprp, const char *fmt, ...) {
  // The message is sized to fit: a formula's text can run to any length.
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  const int need = vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  free_errmsg(exprp);
  auto *msg = need >= 0 ? (char *)orvelsys_sizemalloc_raw((int64_t)need + 1, nullptr, nullptr) : nullptr;
  if (msg)
    vsnprintf(msg, (size_t)need + 1, fmt, ap2);
  va_end(ap2);
  exprp->expr_errmsg_str = msg ? msg : ORVEL_OUT_OF_MEMORY_MSG;
  jump_to_trap(exprp);
}

void expr_orvelsys_errdie(void *userp, const char *msg) {
  auto *exprp = (EXPR *)userp;
  set_errmsg(exprp, msg ? msg : "");
  // Outside any trap the failed allocation simply yields nothing.
  if (exprp->expr_longjmp_nset > 0)
    orvel_longjmp(exprp->expr_longjmp_buffp, 1);
}

void expr_err_handler(char *handle, EXPR *exprp) {
  if (exprp->expr_errmsg_fcn)
    exprp->expr_errmsg_fcn(handle, exprp->expr_errmsg_str);
  else if (exprp->expr_old_errdie_fcn)
    exprp->expr_old_errdie_fcn(exprp->expr_errmsg_str);
}

void eval_errchk(EVAL_EXPR_INFO *eexp, EXPR *exprp, const char *msg) {
  if (exprp->expr_errchk_fcn_num < 1 || !eexp->eex_evalfcn_userfuncs)
    return;
  double code = qword2num(exprp, msg, 1);
  eexp->eex_evalfcn_userfuncs(eexp->eex_sysp, exprp->expr_errchk_fcn_num, &code, 1);
}

double badexpr(EVAL_EXPR_INFO *eexp, TKN *) {
  eval_expr_err(eexp, "Bad symbol/number/func code");
}

EXPR_BUFF *exprbuff_alloc(EXPR *exprp, size_t len) {
  auto *buff = (EXPR_BUFF *)orvelsys_sizemalloc_raw((int64_t)(offsetof(EXPR_BUFF, exprbuff_buff) + len + 1), ctx(exprp),
                                                    nullptr);
  if (buff) {
    buff->exprbuff_len = len;
    buff->exprbuff_buff[0] = 0;
  }
  return buff;
}

void exprbuff_free(EXPR *exprp, EXPR_BUFF **loc_buff) {
  if (!loc_buff || !*loc_buff)
    return;
  EXPR_BUFF *buff = *loc_buff;
  *loc_buff = nullptr;
  orvelsys_free(buff, (int64_t)(offsetof(EXPR_BUFF, exprbuff_buff) + buff->exprbuff_len + 1), ctx(exprp), nullptr);
}

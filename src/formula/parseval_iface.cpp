// Interface on handles: questions about a compiled formula, its settings and
// callbacks, placeholders, kept text, links and holders, the working copy of
// the tree, and writing a formula back as text.
#include <cstring>

#include "formula/expr.h"

static TKN *top(char *handle) {
  return expr_from_handle(handle)->expr_tkn;
}

int expr_is_constant(char *handle) {
  TKN *tkn = top(handle);
  return tkn && tkn->tknid.tknid_id == 'N';
}

int expr_is_fcn(char *handle) {
  TKN *tkn = top(handle);
  return tkn && tkn->tknid.tknid_id == 'F';
}

int expr_is_userfunc(char *handle, int *loc_func_id, int *loc_nargs, TKN ***loc_vargtkn) {
  TKN *tkn = top(handle);
  if (!tkn || tkn->tknid.tknid_id != 'F' || tkn->tknfun.tknfun_type >= 0)
    return 0;
  if (loc_func_id)
    *loc_func_id = ~tkn->tknfun.tknfun_type;
  if (loc_nargs)
    *loc_nargs = tkn->tknfun.tknfun_nargs;
  if (loc_vargtkn)
    *loc_vargtkn = tkn->tknfun.tknfun_args;
  return 1;
}

void expr_set_info(char *handle, double random_bits_tol, EXPR_NOISECHK_FCN noisechk_fcn, EXPR_ERRMSG_FCN errmsg_fcn) {
  EXPR *exprp = expr_from_handle(handle);
  exprp->expr_random_bits_tol = random_bits_tol < 0 ? EXPR_DEFAULT_RANDOM_BITS_TOL : random_bits_tol;
  exprp->expr_noisechk_fcn = noisechk_fcn;
  exprp->expr_errmsg_fcn = errmsg_fcn;
}

void expr_set_features(char *handle, unsigned int bits) {
  if (handle)
    expr_from_handle(handle)->expr_features |= bits;
}

void parseval_set_sysp(char *handle, void *new_sysp, ORVELSYS *orvelsysp) {
  EXPR *exprp = expr_from_handle(handle);
  exprp->expr_sysp = new_sysp;
  if (orvelsysp)
    exprp->expr_orvelsys.orvelsys_thallocp = orvelsysp->orvelsys_thallocp;
}

int parseval_assign_val(char *handle, double *loc_val, void **loc_sysp) {
  EXPR *exprp = expr_from_handle(handle);
  const int assigning = (exprp->expr_special_op & EXPR_SPOP_ASSIGN) != 0;
  if (loc_val)
    *loc_val = assigning ? exprp->expr_assign_val : 0;
  if (loc_sysp)
    *loc_sysp = exprp->expr_sysp;
  return assigning;
}

char *expr_dummy_parser(const char *text) {
  char msg[256];
  int stop = 0;
  return pars_expr_full("1", nullptr, nullptr, msg, &stop, text, nullptr, nullptr);
}

void expr_set_origexpr(char *handle, char *orig_handle) {
  expr_from_handle(handle)->expr_origexpr_in_tkn = orig_handle;
}

char *expr_get_origexpr(char *handle) {
  return expr_from_handle(handle)->expr_origexpr_in_tkn;
}

char *expr_add_link(char *handle) {
  EXPR *exprp = expr_from_handle(handle);
  if (exprp->expr_n_links == 0)
    exprp->expr_n_links = 1;
  exprp->expr_n_links++;
  return handle;
}

char *expr_set_orig_in_string(char *handle, const char *text) {
  EXPR *old = expr_from_handle(handle);
  const size_t head = offsetof(EXPR, expr_str_buff);
  const size_t len = strlen(text);
  auto *fresh = (EXPR *)orvelsys_sizemalloc_exact((int64_t)(head + len + 1), &old->expr_orvelsys, nullptr);
  if (!fresh)
    return handle;
  memcpy(fresh, old, head);
  // Pointers at the old record that the record itself holds follow it.
  if (fresh->expr_orvelsys.orvelsys_errdie_userp == old)
    fresh->expr_orvelsys.orvelsys_errdie_userp = fresh;
  if (fresh->expr_origexpr_in_tkn == handle)
    fresh->expr_origexpr_in_tkn = fresh->expr_str_buff;
  // The text may be the old handle itself: take it before the old record goes.
  memcpy(fresh->expr_str_buff, text, len + 1);
  ORVELSYS owner = old->expr_orvelsys;
  owner.orvelsys_errdie_fcn = nullptr;
  orvelsys_free(old, (int64_t)(head + strlen(old->expr_str_buff) + 1), &owner, nullptr);
  return fresh->expr_str_buff;
}

/* Copies into *loc as it goes, so that a copy cut short by a failed
   allocation is still a well-formed tree that can be freed. */
static void cpytkn_into(EXPR *exprp, TKN **loc, TKN *tkn) {
  *loc = nullptr;
  if (!tkn)
    return;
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
    case 'I':
    case 'F':
    case 'N':
    case 'S':
      break;
    default:
      return;
  }
  TKN *copy = tkn_xmalloc(exprp, sizeof(TKN));
  if (!copy)
    return;
  *copy = *tkn;
  copy->tknid.tknid_next = nullptr;
  switch (tkn->tknid.tknid_id) {
    case 'I':
      copy->tknif.tknif_ifexpr = copy->tknif.tknif_thenexpr = copy->tknif.tknif_elseexpr = nullptr;
      *loc = copy;
      cpytkn_into(exprp, &copy->tknif.tknif_ifexpr, tkn->tknif.tknif_ifexpr);
      cpytkn_into(exprp, &copy->tknif.tknif_thenexpr, tkn->tknif.tknif_thenexpr);
      cpytkn_into(exprp, &copy->tknif.tknif_elseexpr, tkn->tknif.tknif_elseexpr);
      return;
    case 'F': {
      const int nargs = tkn->tknfun.tknfun_nargs;
      copy->tknfun.tknfun_args = nullptr;
      copy->tknfun.tknfun_nargs = 0;
      *loc = copy;
      if (!tkn->tknfun.tknfun_args || nargs == 0)
        return;
      auto **args =
          (TKN **)orvelsys_sizemalloc_exact((int64_t)nargs * (int64_t)sizeof(TKN *), &exprp->expr_orvelsys, nullptr);
      if (!args)
        return;
      copy->tknfun.tknfun_args = args;
      copy->tknfun.tknfun_nargs = (uint16_t)nargs;
      for (int i = 0; i < nargs; i++)
        cpytkn_into(exprp, &args[i], tkn->tknfun.tknfun_args[i]);
      return;
    }
    case 'N':
    case 'S':
      *loc = copy;
      return;
    default:
      copy->tknop.tknop_ldown = copy->tknop.tknop_rdown = nullptr;
      *loc = copy;
      cpytkn_into(exprp, &copy->tknop.tknop_ldown, tkn->tknop.tknop_ldown);
      cpytkn_into(exprp, &copy->tknop.tknop_rdown, tkn->tknop.tknop_rdown);
      return;
  }
}

TKN *cpytkn(EXPR *exprp, TKN *tkn) {
  TKN *copy = nullptr;
  cpytkn_into(exprp, &copy, tkn);
  return copy;
}

void expr_make_tkn_copy(char *handle, int restore) {
  if (!handle)
    return;
  EXPR *exprp = expr_from_handle(handle);
  const int16_t saved_op = exprp->expr_special_op;
  exprp->expr_special_op = (int16_t)(saved_op | EXPR_SPOP_RECYCLE);
  TKN *copy = nullptr;
  // Its own trap, so a failed allocation neither jumps to a closed trap nor
  // leaves half a tree in place of the formula.
  const int failed = expr_trap(exprp, [&] {
    if (!restore) {
      if (!exprp->expr_tkn_orig) {
        cpytkn_into(exprp, &copy, exprp->expr_tkn);
        exprp->expr_tkn_orig = exprp->expr_tkn;
        exprp->expr_tkn = copy;
        copy = nullptr;
      }
    } else if (exprp->expr_tkn_orig) {
      freeexpr(exprp, &exprp->expr_tkn);
      exprp->expr_tkn = exprp->expr_tkn_orig;
      exprp->expr_tkn_orig = nullptr;
    }
  });
  if (failed) {
    if (copy)
      expr_trap(exprp, [&] { freeexpr(exprp, &copy); });
    expr_err_handler(handle, exprp);
  }
  exprp->expr_special_op = saved_op;
}

int parseval_expr_write(void *sysp, char *handle, char *out_buff, EXPR_USERVAR_FCN uservars,
                        EXPR_USERFUNC_FCN userfuncs) {
  if (!out_buff)
    return 1;
  out_buff[0] = 0;
  if (!handle)
    return 1;
  EVAL_EXPR_INFO eex;
  EXPR *exprp = eval_expr_start(&eex, sysp, handle, uservars, userfuncs, 1, nullptr);
  eex.eex_write_buff = out_buff;
  exprp->expr_special_op = EXPR_SPOP_WRITE;
  if (expr_trap(exprp, [&] {
        TKN *tkn = exprp->expr_tkn;
        const auto kind = (unsigned char)tkn->tknid.tknid_id;
        (kind < 128 ? EVAL_BO_evaluators[kind] : badexpr)(&eex, tkn);
      })) {
    expr_err_handler(handle, exprp);
    return 1;
  }
  return 0;
}

int EVAL_BO_expr_is_constant(char *handle) {
  return expr_is_constant(handle);
}
int EVAL_BO_expr_is_fcn(char *handle) {
  return expr_is_fcn(handle);
}
int EVAL_PO_expr_is_userfunc(char *handle, int *loc_func_id, int *loc_nargs, TKN ***loc_vargtkn) {
  return expr_is_userfunc(handle, loc_func_id, loc_nargs, loc_vargtkn);
}
void EVAL_BO_expr_set_info(char *handle, double random_bits_tol, EXPR_NOISECHK_FCN noisechk_fcn,
                           EXPR_ERRMSG_FCN errmsg_fcn) {
  expr_set_info(handle, random_bits_tol, noisechk_fcn, errmsg_fcn);
}
void EVAL_BO_expr_set_features(char *handle, unsigned int bits) {
  expr_set_features(handle, bits);
}
void *EVAL_BO_parseval_ufcn_sysp(char *handle) {
  return parseval_ufcn_sysp(handle);
}
void EVAL_BO_parseval_set_sysp(char *handle, void *new_sysp, ORVELSYS *orvelsysp) {
  parseval_set_sysp(handle, new_sysp, orvelsysp);
}
int EVAL_BO_parseval_assign_val(char *handle, double *loc_val, void **loc_sysp) {
  return parseval_assign_val(handle, loc_val, loc_sysp);
}
char *EVAL_BO_expr_dummy_parser(const char *text) {
  return expr_dummy_parser(text);
}
void EVAL_BO_expr_set_origexpr(char *handle, char *orig_handle) {
  expr_set_origexpr(handle, orig_handle);
}
char *EVAL_BO_expr_get_origexpr(char *handle) {
  return expr_get_origexpr(handle);
}
char *EVAL_BO_expr_add_link(char *handle) {
  return expr_add_link(handle);
}
char *EVAL_PO_expr_set_orig_in_string(char *handle, const char *text) {
  return expr_set_orig_in_string(handle, text);
}
void EVAL_PO_expr_make_tkn_copy(char *handle, int restore) {
  expr_make_tkn_copy(handle, restore);
}

// The deal's door into the formula engine: evaluation with the deal's
// callbacks and result rules, the wrappers that shift the period or the
// sticky setting for one evaluation, the function callback that routes a
// deal-function call to its family's evaluator, the optimizer's checks and
// the pay-rule period count.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "payment/cmosymbl_int.h"

using namespace cmosymbl;

namespace {

CMO *deal_of(void *handle) { return (CMO *)parseval_ufcn_sysp((char *)handle); }

// Puts one field back however the evaluation ends.
template <class T>
struct Keep {
  T &field;
  T saved;
  explicit Keep(T &f) : field(f), saved(f) {}
  ~Keep() { field = saved; }
  Keep(const Keep &) = delete;
  Keep &operator=(const Keep &) = delete;
};

[[noreturn]] void not_yet(CMO *cmop, const char *what, const char *name) {
  char msg[200];
  snprintf(msg, sizeof msg, "not yet supported: %s %s", what, name ? name : "");
  fatal(cmop, msg);
}

}  // namespace

/* ---- evaluation ---- */

double cm_eval_expr(CMO *cmop, char *handle) {
  double r = eval_expr_full(cmop, handle, cmo_eval_symnames, cmo_eval_userfuncs, 1, nullptr, nullptr, 0.0);
  if (std::isnan(r))
    return r;
  if (expr_is_qword_code(r)) {
    if (parseval_num2qword(handle, r))
      not_yet(cmop, "deal string values", "");
    return r;
  }
  // Results beyond the largest deal value are cut to it whatever their sign.
  if (std::fabs(r) > CMO_DBL_MAX) {
    if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level > 0) {
      char msg[CMOERR_ERRBUFF_SIZE];
      snprintf(msg, sizeof msg, "Expression returns fabs(result) = (%e) larger than CMO_DBL_MAX = (%e) : %.200s", r,
               CMO_DBL_MAX, handle);
      cm_errdie_checking(cmop, 1, msg);
    }
    r = std::copysign(CMO_DBL_MAX, r);
  }
  if (r > 0 && r < CMO_DBL_UNDERFLOW)
    r = 0;
  return r;
}

double cm_float_sticky_eval_expr(CMO *cmop, char *handle) {
  CMOENV *envp = cm_get_cur_cmoenvp(cmop);
  Keep<signed char> sticky(envp->cmoenv_dont_set_sticky_per);
  struct ResetAfter {
    CMO *cmop;
    ~ResetAfter() { cmo_reset_definevar_flags(cmop, 8); }
  };
  cmo_reset_definevar_flags(cmop, 6);
  ResetAfter reset{cmop};
  envp->cmoenv_dont_set_sticky_per = (signed char)(envp->cmoenv_dont_set_sticky_per | 2);
  return cm_eval_expr(cmop, handle);
}

double cm_force_curper_eval_expr(CMO *cmop, int curper, char *handle) {
  Keep<long> start_paydate(cmop->cmo_start_paydate);
  if (curper == cmop->cmo_curper) {
    if (!cmop->cmo_poolsym_pip)
      cmop->cmo_start_paydate = cmop->cmo_cur_paydate;
    return cm_eval_expr(cmop, handle);
  }
  cmo_reset_definevar_flags(cmop, 2);
  struct Shift {
    CMO *cmop;
    int curper;
    long cur_paydate;
    int collatper;
    ~Shift() {
      cmop->cmo_curper = curper;
      cmop->cmo_cur_paydate = cur_paydate;
      cmop->cmo_collatper = collatper;
      cmo_reset_definevar_flags(cmop, 8);
    }
  } shift{cmop, cmop->cmo_curper, cmop->cmo_cur_paydate, cmop->cmo_collatper};
  cmop->cmo_curper = curper;
  cmop->cmo_cur_paydate = cm_curper_to_deal_paydate(cmop, curper);
  cmop->cmo_collatper = curper - cmop->cmo_startper + 1;
  if (!cmop->cmo_poolsym_pip)
    cmop->cmo_start_paydate = cmop->cmo_cur_paydate;
  return cm_eval_expr(cmop, handle);
}

double cm_eval_pool_expr_collatper(CMO *cmop, POOL_INFO *pip, MB *mbp, char *handle, int collatper) {
  Keep<POOL_INFO *> pool(cmop->cmo_poolsym_pip);
  Keep<MB *> cf(cmop->cmo_poolsym_mbp);
  Keep<long> idx_need_date(cmop->cmo_idx_need_date);
  cmop->cmo_poolsym_pip = pip;
  cmop->cmo_poolsym_mbp = mbp;
  if (collatper < 0)
    return cm_eval_expr(cmop, handle);
  Keep<int> collat(cmop->cmo_collatper);
  Keep<int> cur(cmop->cmo_curper);
  Keep<long> paydate(cmop->cmo_cur_paydate);
  cmop->cmo_collatper = collatper;
  cmop->cmo_curper = collatper + cmop->cmo_startper - 1;
  cmop->cmo_cur_paydate = cm_curper_to_deal_paydate(cmop, cmop->cmo_curper);
  return cm_eval_expr(cmop, handle);
}

int cm_eval_subset_group_exclude(CMO *cmop, POOL_INFO *pip, CMO__GROUP *groupp, int collatper, int prev_status,
                                 int exclude_collatper) {
  enum { PSEUDO_POOL_CATEGORY = 13 };
  if (pip && pip->pi_category == PSEUDO_POOL_CATEGORY)
    return 1;
  bool now, before;
  if (exclude_collatper > 0) {
    now = collatper >= exclude_collatper;
    before = collatper - 1 >= exclude_collatper;
  } else if (exclude_collatper < 0) {
    now = collatper < -exclude_collatper;
    before = collatper - 1 < -exclude_collatper;
  } else {
    char *rule = groupp->group_subset_exclude_toptkn;
    now = cm_eval_pool_expr_collatper(cmop, pip, nullptr, rule, collatper) >= 0.5;
    if (collatper <= 0)
      before = now;
    else if (prev_status < 0)
      before = cm_eval_pool_expr_collatper(cmop, pip, nullptr, rule, collatper - 1) >= 0.5;
    else
      before = prev_status == 0 || prev_status == 2;
  }
  if (now)
    return before ? 0 : 2;
  return before ? 3 : 1;
}

void cm_expr_force_eval_float_sticky(CMO *cmop, char **loc_handle) {
  if (cmop->cmo_nexprs >= cmop->cmo_max_nexprs - 1) {
    const int cap = 2 * cmop->cmo_max_nexprs + 1000;
    auto *v = orvelsys_alloc_n<char *>(cap + 1, &cmop->cmo_orvelsys);
    for (int i = 0; i <= cmop->cmo_nexprs && cmop->cmo_vexprs_tkn; i++)
      v[i] = cmop->cmo_vexprs_tkn[i];
    orvelsys_free(cmop->cmo_vexprs_tkn, 0, &cmop->cmo_orvelsys, nullptr);
    cmop->cmo_vexprs_tkn = v;
    cmop->cmo_max_nexprs = cap;
  }
  const int n = ++cmop->cmo_nexprs;
  char *wrapped = *loc_handle;
  cmop->cmo_vexprs_tkn[n] = wrapped;
  *loc_handle = nullptr;
  char text[40];
  snprintf(text, sizeof text, "EVAL_FLOAT_STICKY(%d)", n);
  char msg[CMOERR_ERRBUFF_SIZE] = "";
  int endpos = 0;
  char *h = pars_expr_full(text, cmop->cmo_symnames, cmop->cmo_userfuncs, msg, &endpos, wrapped, nullptr,
                           &cmop->cmo_orvelsys);
  if (!h)
    fatal(cmop, msg);
  *loc_handle = h;
}

int cm_write_expr(CMO *cmop, char *handle, char *out_buff) {
  return parseval_expr_write(cmop, handle, out_buff, cmo_eval_symnames, cmo_eval_userfuncs);
}

/* ---- callbacks ---- */

double cmo_eval_symnames(void *handle, int symno, int) {
  CMO *cmop = deal_of(handle);
  EXPR *e = expr_from_handle((char *)handle);
  const char *name = symno >= 0 && symno < cmop->cmo_total_sym_size ? cmop->cmo_symnames[symno] : "";
  if (e->expr_special_op & EXPR_SPOP_WRITE) {
    if (e->expr_write_expr_fcn_buff) {
      EXPR_BUFF *b = (EXPR_BUFF *)(e->expr_write_expr_fcn_buff - offsetof(EXPR_BUFF, exprbuff_buff));
      snprintf(e->expr_write_expr_fcn_buff, b->exprbuff_len + 1, "%s", name);
    }
  }
  // Deal symbols carry no balance order.
  if (e->expr_special_op & EXPR_SPOP_BALORDER)
    return 0;
  not_yet(cmop, "deal symbol", name);
}

static bool assignable(const char *name) {
  for (int i = 0; cmo_assign_fcnnames[i]; i++)
    if (strcmp(cmo_assign_fcnnames[i], name) == 0)
      return true;
  return false;
}

static void write_call(EXPR *e, const char *name, int nargs) {
  char *out = e->expr_write_expr_fcn_buff;
  if (!out)
    return;
  const size_t room = ((EXPR_BUFF *)(out - offsetof(EXPR_BUFF, exprbuff_buff)))->exprbuff_len + 1;
  size_t n = (size_t)snprintf(out, room, "%s(", name);
  for (int i = 0; i < nargs && n < room; i++) {
    const char *arg = e->expr_write_expr_v_arg_buff ? e->expr_write_expr_v_arg_buff[i] : "";
    n += (size_t)snprintf(out + n, room - n, "%s %s", i ? ", " : "", arg ? arg : "");
  }
  if (n < room)
    snprintf(out + n, room - n, ")");
}

double cmo_eval_userfuncs(void *handle, int fcnno, double *args, int nargs) {
  CMO *cmop = deal_of(handle);
  EXPR *e = expr_from_handle((char *)handle);
  const int sop = e->expr_special_op;
  const bool known = fcnno >= 0 && fcnno < cmop->cmo_total_fcn_size;
  const char *name = known ? cmop->cmo_userfuncs[fcnno] : "";
  if ((sop & EXPR_SPOP_ASSIGN) && !assignable(name)) {
    char msg[200];
    snprintf(msg, sizeof msg, "CMOSYMBL: symbol \"%s\" can not be assigned", name);
    cm_errdie(cmop, 0, nullptr, msg, "", "");
    return 0;
  }
  if (sop & EXPR_SPOP_WRITE)
    write_call(e, name, nargs);
  char *tknarg = (char *)handle;
  if (fcnno < cmop->cmo_fcn_base_num)
    return cm_eval_fcn_exp(cmop, tknarg, fcnno, args, nargs, sop, e->expr_assign_val);
  if (sop & EXPR_SPOP_BALORDER)
    return 0;
  if (fcnno < cmop->cmo_fcn_base_tr)
    return cm_eval_fcn_num(cmop, tknarg, fcnno, args, nargs);
  if (fcnno < cmop->cmo_fcn_base_blk)
    return cm_eval_fcn_tr(cmop, tknarg, fcnno, args, nargs);
  if (fcnno < cmop->cmo_fcn_base_grp)
    return cm_eval_fcn_blk_tknarg(cmop, tknarg, fcnno, args, nargs, sop & EXPR_SPOP_ASSIGN, e->expr_assign_val);
  if (fcnno < cmop->cmo_total_fcn_size)
    return cm_eval_fcn_grp(cmop, tknarg, fcnno, args, nargs, sop & EXPR_SPOP_ASSIGN, e->expr_assign_val);
  cm_bad_function_number(cmop, fcnno);
  return 0;
}

int cmo_optimizable_check_userfuncs(char *handle, int fcnno, double *args, int nargs) {
  CMO *cmop = deal_of(handle);
  const unsigned k = (unsigned)(fcnno - cmop->cmo_fcn_base_exp);
  if (k > 11)
    return 1;
  switch (k) {
    case 0:
    case 1:
    case 10:
    case 11:
      return 0;
    case 2:
      return nargs > 0 && (int)args[0] == 30 && cmop->cmo_start_gc_fdate > 0;
    default:
      return 1;
  }
}

// SYMVAR(n) is constant for V0 to V9 and for variables without a DEFINE.
static DEFINEVAR *symvar_define(CMO *cmop, double *args, int nargs) {
  const int n = nargs > 0 ? (int)args[0] : -1;
  if (n <= 9 || n >= cmop->cmo_n_symvars || !cmop->cmo_symvar_list[n])
    return nullptr;
  return cmop->cmo_symvar_list[n]->symvar_definevarp;
}

int cmo_stdvar_when_optimizable_check_userfuncs(char *handle, int fcnno, double *args, int nargs) {
  CMO *cmop = deal_of(handle);
  if (fcnno != cmop->cmo_fcn_base_exp)
    return 1;
  DEFINEVAR *dv = symvar_define(cmop, args, nargs);
  return !dv || dv->definevar_standardvar.standardvar_accept_override != 1;
}

int cmo_pars_dbl_optimizable_check_userfuncs(char *handle, int fcnno, double *args, int nargs) {
  CMO *cmop = deal_of(handle);
  if (fcnno >= 0 && fcnno < cmop->cmo_total_fcn_size && cmop->cmo_optimizable_userfuncs[fcnno] &&
      cmo_optimizable_check_userfuncs(handle, fcnno, args, nargs) == 1)
    return 1;
  if (fcnno == cmop->cmo_fcn_base_blk) {
    enum { BLK_EXPR = 9632, REAL_TRANCHE_KIND = 99 };
    for (int i = 0; i < nargs; i++) {
      const int n = (int)args[i];
      if (n == BLK_EXPR)
        return 0;
      if (n < 0)
        return 1;
      PAYBLOCK *pb = nullptr;
      if (n >= 1 && n <= cmop->cmo_nblocks)
        pb = n < cmop->cmo_n_vblocks && cmop->cmo_vblocks ? cmop->cmo_vblocks[n] : cmo_blockno_p(cmop, n);
      else
        pb = cm_block_errdieno(cmop, n);
      if (pb && pb->pb_trp && pb->pb_trp->t_real == REAL_TRANCHE_KIND)
        return 0;
    }
    return 1;
  }
  if (fcnno == cmop->cmo_fcn_base_tr)
    return 1;
  if (fcnno == cmop->cmo_fcn_base_exp) {
    DEFINEVAR *dv = symvar_define(cmop, args, nargs);
    return !dv || dv->definevar_type == 4;
  }
  return 0;
}

int cm_eval_deal_payrule_per(CMO *cmop, int curper) {
  if (curper < cmop->cmo_bond_firstpay_period)
    return 0;
  if (cmop->cmo_max_payrulemos <= 1)
    return curper - cmop->cmo_bond_firstpay_period + 1;
  int count = 1;
  for (DEAL_CLOCK_INFO *d = &cmop->cmo_deal_clock_info; d && d->dci_from_curper < curper; d = d->dci_next) {
    int end = curper;
    if (d->dci_next && d->dci_next->dci_from_curper < curper)
      end = d->dci_next->dci_from_curper;
    int base = d->dci_bond_firstpay_period;
    STRVECT *dates = d->dci_payrule_explicit_dates_strv;
    if (dates && dates->strv_n > 0) {
      if (d == &cmop->cmo_deal_clock_info)
        count--;
      const auto *last = (const DCIPEXPD *)dates->strv_str[dates->strv_n - 1];
      if (last && last->dcipexpd_curper <= end) {
        count += dates->strv_n;
        base = last->dcipexpd_curper;
      } else {
        for (int i = 0; i < dates->strv_n; i++) {
          const auto *x = (const DCIPEXPD *)dates->strv_str[i];
          if (x && x->dcipexpd_curper <= end)
            count++;
        }
        base = end;
      }
    }
    const int mos = d->dci_payrulemos > 0 ? d->dci_payrulemos : 1;
    count += (end - base + mos - 1) / mos;
  }
  return count;
}

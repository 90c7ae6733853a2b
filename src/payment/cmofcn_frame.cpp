// The frame shared by the five deal-function evaluators: the local number,
// the balance-order answers of the general functions, the collateral-sum
// context rule, and the cases that later work fills in.
#include <cstdio>
#include <cstring>

#include "payment/cmosymbl_int.h"

using namespace cmosymbl;

void cm_bad_function_number(CMO *cmop, int fcnno) {
  char msg[100];
  snprintf(msg, sizeof msg, "CMOSYMBL: Expr has bad function# %d", fcnno);
  cm_errdie(cmop, 0, nullptr, msg, "", "");
}

namespace {

enum {
  F_SYMVAR = 0,
  F_LOAN = 1,
  F_POOL = 10,
  F_ASSET = 11,
  F_LOAN_STUDENT = 13,
  F_LOAN_ARREARAGE = 14,
  F_PV_POOL = 17,
  F_SCHAM_PV_POOL = 18,
  F_LAGVAR_ACCUM = 28,
  F_LAGVAR = 29,
  F_LOAN_RMTG = 65,
  F_LOAN_UNMODIFIED = 69,
  F_LOAN_MODIFIED = 71,
  F_LOAN_ADDL_BVINFO = 80,
  F_PV_SCHED = 90,
  F_LOAN_EVAL = 91,
};

[[noreturn]] void not_yet_function(CMO *cmop, const char *name) {
  char msg[200];
  snprintf(msg, sizeof msg, "not yet supported: deal function %s", name);
  fatal(cmop, msg);
}

bool local_ok(CMO *cmop, int func_id, int base, int size) {
  if (func_id - base >= 0 && func_id - base < size)
    return true;
  cm_bad_function_number(cmop, func_id);
  return false;
}

bool int_in(int v, std::initializer_list<int> set) {
  for (int x : set)
    if (x == v)
      return true;
  return false;
}

// Balance order of a general function: the power of the asset balance its
// value carries; -1 when the function goes on to its own case.
int balance_order(int local, double *args, int nargs) {
  const int a0 = nargs > 0 ? (int)args[0] : -1;
  switch (local) {
    case F_SYMVAR:
    case F_LAGVAR_ACCUM:
    case F_LAGVAR:
    case F_LOAN_EVAL:
    case F_LOAN:
    case F_POOL:
    case F_ASSET:
      return -1;
    case F_LOAN_STUDENT:
      return int_in(a0, {7, 12, 13, 15, 17, 18, 19, 20, 21, 22, 23, 29, 31, 32, 33}) ? 1 : 0;
    case F_LOAN_ARREARAGE:
    case F_PV_POOL:
    case F_SCHAM_PV_POOL:
    case F_PV_SCHED:
      return 1;
    case F_LOAN_RMTG: {
      const int sym = nargs >= 2 ? (int)args[1] : a0;
      return int_in(sym, {1, 2, 4, 5, 6, 7, 8, 9}) ? 1 : 0;
    }
    case F_LOAN_UNMODIFIED:
    case F_LOAN_MODIFIED:
      return a0 == 2 ? 1 : 0;
    case F_LOAN_ADDL_BVINFO: {
      const int a1 = nargs > 1 ? (int)args[1] : -1;
      return a1 == 0 || a1 == 1 ? 1 : 0;
    }
    default:
      return 0;
  }
}

// Tranche, block and group functions report their use inside a COLLAT SUM
// variable, then evaluate as usual.
void collat_sum_rule(CMO *cmop, const char *name) {
  const int bucket = cmop->cmo_running_collat_sum_eval_expr;
  if (!bucket)
    return;
  char msg[300];
  snprintf(msg, sizeof msg, "Function \"%s\" is used within COLLAT SUM variable %s", name,
           cm_show_varname(cmop, bucket));
  check_at_level(cmop, 10, msg);
}

}  // namespace

double cm_eval_fcn_exp(CMO *cmop, char *, int func_id, double *args, int nargs, int special_call, double) {
  const int local = func_id - cmop->cmo_fcn_base_exp;
  if (special_call & EXPR_SPOP_BALORDER) {
    const int order = local >= 0 && local < CMO_N_FCN_EXP ? balance_order(local, args, nargs) : 0;
    if (order >= 0)
      return order;
  }
  if (!local_ok(cmop, func_id, cmop->cmo_fcn_base_exp, cmop->cmo_fcn_size_exp))
    return 0;
  not_yet_function(cmop, lcl_fcnnames_exp[local]);
}

double cm_eval_fcn_num(CMO *cmop, char *, int func_id, double *, int) {
  if (!local_ok(cmop, func_id, cmop->cmo_fcn_base_num, cmop->cmo_fcn_size_num))
    return 0;
  not_yet_function(cmop, lcl_fcnnames_num[func_id - cmop->cmo_fcn_base_num]);
}

double cm_eval_fcn_tr(CMO *cmop, char *, int func_id, double *, int) {
  if (!local_ok(cmop, func_id, cmop->cmo_fcn_base_tr, cmop->cmo_fcn_size_tr))
    return 0;
  const char *name = lcl_fcnnames_tr[func_id - cmop->cmo_fcn_base_tr];
  collat_sum_rule(cmop, name);
  return on_partition_parent(cmop, [&](CMO *dealp) -> double { not_yet_function(dealp, name); });
}

double cm_eval_fcn_blk_tknarg(CMO *cmop, char *, int func_id, double *, int, int, double) {
  if (!local_ok(cmop, func_id, cmop->cmo_fcn_base_blk, cmop->cmo_fcn_size_blk))
    return 0;
  const char *name = lcl_fcnnames_blk[func_id - cmop->cmo_fcn_base_blk];
  collat_sum_rule(cmop, name);
  return on_partition_parent(cmop, [&](CMO *dealp) -> double { not_yet_function(dealp, name); });
}

double cm_eval_fcn_grp(CMO *cmop, char *, int func_id, double *, int, int, double) {
  if (!local_ok(cmop, func_id, cmop->cmo_fcn_base_grp, cmop->cmo_fcn_size_grp))
    return 0;
  const char *name = lcl_fcnnames_grp[func_id - cmop->cmo_fcn_base_grp];
  collat_sum_rule(cmop, name);
  not_yet_function(cmop, name);
}

int cm_fcn_arg_int(CMO *cmop, char *tknarg, double *args, int nargs, int *loc_offset, int i) {
  enum { FORMULA_ARG = 9632 };
  const int k = i + *loc_offset;
  if (k < 0 || k >= nargs)
    return 0;
  if ((int)args[k] != FORMULA_ARG || k + 1 >= nargs)
    return (int)args[k];
  // A formula argument takes two places: the marker and its slot.
  ++*loc_offset;
  char *arg = cm_arg_expr(cmop, tknarg, (int)args[k + 1]);
  return arg ? cm_round_half_away(cm_eval_expr(cmop, arg)) : 0;
}

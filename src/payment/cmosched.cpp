// Rule argument values, schedule values, sub-account limits, claim buckets,
// the clean-up log and the totals of non-supported interest shortfalls.
#include <cstdio>

#include "deal/cmoerr.h"
#include "parser/cmolex.h"
#include "payment/cmodbg.h"
#include "payment/cmoint.h"
#include "payment/cmorule_codes.h"
#include "payment/cmorules.h"
#include "payment/cmosymbl.h"

namespace {

enum { CBT_NEWCLAIM = 0, CBT_DEFERCLAIM_OLD = 1, CBT_DEFERCLAIM_INT = 2 };
enum { SCHED_JUMP_FIRST = 9100, SCHED_JUMP_LAST = 9103, SCHED_AMORT = 9152 };
constexpr int N_NSINTS = 4;

double symvar_value(CMO *cmop, int n) {
  if (n > 9) {
    const SYMVAR *sv = cmop->cmo_symvar_list[n];
    if (sv->symvar_array_rolling_anchor_bucketno)
      n = cm_translate_rolling_array(cmop, n, cmop->cmo_curper);
    if (sv->symvar_definevarp)
      cm_not_yet(cmop, "DEFINE #variables as rule arguments");
  }
  return cmop->cmo_symvar_list[n]->symvar_val;
}

// Limits the amount by one sub-account's balance, or its payout share.
void limit_by(CMO *cmop, double *amount, int subacct) {
  const double val = cmop->cmo_symvar_list[subacct]->symvar_val;
  const double limit = cmop->cmo_has_payrule_payout_frac ? cmop->cmo_payrule_payout_frac * val : val;
  if (*amount > limit)
    *amount = limit;
  if (*amount < 0)
    *amount = 0;
}

void book(CMO *cmop, int subacct, double amount, const char *trace_text) {
  SYMVAR *sv = cmop->cmo_symvar_list[subacct];
  sv->symvar_val -= amount;
  if (cm_dbg_tracing(cmop))
    cm_dbg_trace(cmop, "!!!!  $%.2f %s decrease to subaccount %s ; now is $ %.0f\n", amount,
                 trace_text ? trace_text : "", cm_show_varname(cmop, subacct), sv->symvar_val);
}

const char *sched_name(SCHED_ANCHOR *sap) { return sap->sa_name[0] == '@' ? cm_longname(sap->sa_name) : sap->sa_name; }

}  // namespace

double cm_arg_dblval(CMO *cmop, PAY_RULE_ARG *prap) {
  if (!prap)
    cm_fatalf(cmop, "Floating-point pay rule argument is missing");
  const int code = prap->pra_intval;
  switch (code) {
    case PR_VAL_FORMULA:
      return cm_eval_expr(cmop, prap->pra_toptkn);
    case PR_VAL_DATE:
      return (double)prap->pra_dateval;
    case PR_VAL_NUMBER:
      return prap->pra_dblval;
    case PR_VAL_EMPTY:
      return 1e21;
    case PR_ARG_NOLIMIT:
      return 1e20;
    default:
      break;
  }
  const long n = (long)code - PR_VAR_FIRST;
  if (n >= 0 && n < cmop->cmo_n_symvars)
    return symvar_value(cmop, (int)n);
  return code;
}

double cm_schedule_val(CMO *cmop, SCHED_ANCHOR *sap, long date, int issue_err) {
  const int n = sap->sa_sched_n_vals;
  if (n <= 0 || !sap->sa_sched_dates || !sap->sa_sched_vals) {
    if (issue_err)
      cm_fatalf(cmop, "Schedule \"%s\" value used before defined", sched_name(sap));
    return 0;
  }
  const long *dates = sap->sa_sched_dates;
  if (date < dates[0]) {
    if (sap->sa_schedtype >= SCHED_JUMP_FIRST && sap->sa_schedtype <= SCHED_JUMP_LAST)
      return 9999999;
    return sap->sa_schedtype == SCHED_AMORT ? 0 : sap->sa_sched_vals[0];
  }
  if (date > dates[n - 1])
    return 0;
  // The cached position only speeds up the search: a stale or foreign one
  // is brought back into the schedule, and the dates decide the value.
  int i = sap->sa_sched_offset;
  if (i < 0 || i >= n)
    i = n - 1;
  while (i > 0 && date <= dates[i - 1])
    i--;
  while (i < n - 1 && date > dates[i])
    i++;
  sap->sa_sched_offset = i;
  return sap->sa_sched_vals[i];
}

SCHED_ANCHOR *cm_deal_schedule(CMO *cmop, int schedno) {
  if (schedno < 1 || schedno > cmop->cmo_nschedules)
    return cm_sched_errdieno(cmop, schedno);
  SCHED_ANCHOR *sap = cmop->cmo_vschedules ? cmop->cmo_vschedules[schedno] : cmo_schedno_p(cmop, schedno);
  return sap ? sap : cm_sched_errdieno(cmop, schedno);
}

void limit_to_subacct(CMO *cmop, double *amount, int fallback_subacct, const char *trace_text) {
  if (*amount <= 0)
    return;
  int a = cmop->cmo_subacct_pda_active;
  if (a < 0)
    a = fallback_subacct;
  if (a < 0)
    return;
  if (a >= cmop->cmo_n_symvars)
    cm_fatalf(cmop, "Bad SUBACCT bv pay");
  if (cmop->cmo_symvar_list[a]->symvar_buckets_from_sched == 1)
    cmop->cmo_pay_limited_by_sched = 1;
  limit_by(cmop, amount, a);
  auto each_parent = [&](auto &&f) {
    for (PAY_RULE_ARG *p = cmop->cmo_subacct_parent_prap; p; p = p->pra_next) {
      const int s = prap_to_subacct(cmop, p, 0);
      if (s < 0)
        break;
      f(s);
    }
  };
  if (!cmop->cmo_payrule_classic_subaccount)
    each_parent([&](int s) {
      if (*amount > 0)
        limit_by(cmop, amount, s);
    });
  const double paid = *amount;
  book(cmop, a, paid, trace_text);
  each_parent([&](int s) { book(cmop, s, paid, trace_text); });
}

double cm_get_cbtp_prapval(CMO *, PAY_RULE_ARG *prap, double avail) {
  const auto *cbt = prap ? (const CRED_CLAIM_BUCKET *)prap->pra_ptrval : nullptr;
  if (!cbt)
    return avail;
  if (prap->pra_intval == CBT_DEFERCLAIM_OLD)
    return std::min(avail, cbt->cbt_deferclaim_old);
  if (prap->pra_intval == CBT_DEFERCLAIM_INT)
    return std::min(avail, cbt->cbt_deferclaim_int);
  return avail;
}

int cm_set_cbtp_prapval(CMO *, PAY_RULE_ARG *prap, double amount) {
  auto *cbt = prap ? (CRED_CLAIM_BUCKET *)prap->pra_ptrval : nullptr;
  if (!cbt)
    return 1;
  switch (prap->pra_intval) {
    case CBT_NEWCLAIM:
      cbt->cbt_deferclaim_new += amount;
      return 1;
    case CBT_DEFERCLAIM_OLD:
      cbt->cbt_deferclaim_old -= amount;
      cbt->cbt_deferclaim_old_paid += amount;
      return 1;
    case CBT_DEFERCLAIM_INT:
      cbt->cbt_deferclaim_int -= amount;
      cbt->cbt_deferclaim_int_paid += amount;
      return cbt->cbt_deferclaim_int_as_withd ? 1 : 0;
    default:
      return 1;
  }
}

void write_log_cleanup_record(CMO *cmop, double amount, PAYBLOCK *blkp) {
  if (!cmop->cmo_log_fp)
    cm_fatalf(cmop, "WRITE_LOG_CLEANUP_RECORD:  Null log_fp");
  if (amount < cmop->cmo_log_tolerance || !blkp)
    return;
  fprintf(cmop->cmo_log_fp, "%8.8s   %8.8s   %3d  %8ld  %f   %10.2f    %s\n",
          cmop->cmo_dealname ? cmop->cmo_dealname : "", "CLEANUP", cm_dbg_period_offset(cmop), cmop->cmo_cur_paydate,
          dbg_cur_preprate(cmop), amount, dbgname_from_blockno(cmop, blkp->pb_blockno));
}

double cm_nsints_total(CMO *, const double *v_nsints) {
  if (!v_nsints)
    return 0;
  double s = 0;
  for (int k = 0; k < N_NSINTS; k++)
    s += v_nsints[k];
  return s;
}

double cm_blk_nsints_total(CMO *cmop, PAYBLOCK *blkp) {
  return blkp->pb_has_cur_nsints ? cm_nsints_total(cmop, blkp->pb_v_nsintshorts) : 0;
}

double cm_set_nsints_total(CMO *cmop, double *v_nsints, double amount, int addto) {
  const double s = cm_nsints_total(cmop, v_nsints);
  const double change = addto ? amount : amount - s;
  if (s > -5e-5 && s < 5e-5) {
    v_nsints[0] += change;
    return s + change;
  }
  const double f = 1 + change / s;
  for (int k = 0; k < N_NSINTS; k++)
    v_nsints[k] *= f;
  return cm_nsints_total(cmop, v_nsints);
}

double cm_set_blk_nsints_total(CMO *cmop, PAYBLOCK *blkp, double amount, int addto) {
  if (!blkp->pb_has_cur_nsints)
    cm_set_pb_has_cur_nsints(cmop, blkp);
  return cm_set_nsints_total(cmop, blkp->pb_v_nsintshorts, amount, addto);
}

double cm_blk_nsints_accum_total(CMO *, const double *v_accum) {
  if (!v_accum)
    return 0;
  return v_accum[5] + v_accum[6] + v_accum[7] + v_accum[8];
}

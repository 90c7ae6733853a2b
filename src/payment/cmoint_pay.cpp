// Paying the period's block interest: every block that pays in the period,
// then the IRR pseudo blocks that capitalise their interest.
#include <algorithm>
#include <cstdio>
#include <string>

#include "deal/cmoclock.h"
#include "deal/cmoerr.h"
#include "engine/cmogroup.h"
#include "parser/cmolex.h"
#include "payment/cmodbg.h"
#include "payment/cmoint.h"
#include "payment/cmorules.h"
#include "sys/datecalc.h"

namespace {

bool has_stages(const PAYBLOCK *blkp) {
  return blkp->pb_cdi_stages.pbs_next || blkp->pb_v_scen_stages || blkp->pb_hist_stagep;
}

bool interest_trace_on(CMO *cmop) { return cm_dbg_tracing(cmop) && cmop->cmo_dbginfop->dbg_intpay; }

using EvalContext = CmEvalExprContext;

template <typename... A>
void append(std::string &s, const char *fmt, A... a) {
  char piece[200];
  snprintf(piece, sizeof piece, fmt, a...);
  s += piece;
}

// The interest line of one block: its days, interest on a reduced balance
// and the coupons of resets within the accrual period follow the line.
void trace_block_interest(CMO *cmop, PAYBLOCK *blkp, double interest, double balred_int, int rules_pay_coupon) {
  const double coupon_bal = cm_notional_blkbal2(cmop, blkp, blkp->pb_is_couponbal_notional ? 0 : 1, 1, 1, -1);
  const PAYBLOCK_STAGE *s = blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
  std::string tail;
  if (blkp->pb_ndays_accrue_int != 30 * s->pbs_paymos)
    append(tail, "\n     (%d days)", blkp->pb_ndays_accrue_int);
  if (balred_int != 0)
    append(tail, "\n     Accum Int on BalRed portion: $ %.2f", balred_int);
  const PB_ADDL_INT_RESET_INFO *resets = cm_get_pbaddlintrestp(cmop, blkp, nullptr, 1);
  if (resets) {
    int left = blkp->pb_ndays_accrue_int;
    for (const PBADDLRESET_WORK *w = resets->pbaddlintrest_work_list; w; w = w->pbaddlresetw_next) {
      int days = std::clamp(w->pbaddlresetw_ndays_accrue_int_from_prev, 0, std::max(left, 0));
      left -= days;
      append(tail, "\n     Rate reset within accrual period %ld", w->pbaddlresetw_reset_date);
      append(tail, "\n     %10.5f%% for %d days", w->pbaddlresetw_prev_coupon, days);
      if (w->pbaddlresetw_prev_balance >= 0)
        append(tail, " (Bal %.2f)", w->pbaddlresetw_prev_balance);
    }
    append(tail, " and %10.5f%% for %d days", blkp->pb_curcoupon, std::max(left, 0));
  }
  cm_trace_non_paymonth_header(cmop, blkp);
  if (blkp->pb_is_collat && cmop->cmo_running_non_paymonth >= 2)
    return;
  char coupon[40];
  if (resets)
    snprintf(coupon, sizeof coupon, " (combined rate)");
  else
    snprintf(coupon, sizeof coupon, "%10.5f%%", blkp->pb_curcoupon);
  const char *kind = !blkp->pb_real ? "pseudo" : rules_pay_coupon ? "Optimal" : "drawn";
  cm_dbg_trace(cmop, "iiii  %7s Interest %.100s: $%11.2f =%s * $%14.2f%.600s\n", kind,
               dbgname_from_blkp(cmop, blkp), interest, coupon, coupon_bal, tail.c_str());
}

// The check of the period's bond interest against the collateral's.
void trace_interest_totals(CMO *cmop, double save_deal_account) {
  const double surplus =
      cm_coll_i_misc(cmop, 1, 0, 1) - (cmop->cmo_tot_optimal_intpay - cmop->cmo_tot_couponcap_shortfall);
  const bool first = cmop->cmo_curper <= 1;
  const char *note = "";
  if (surplus > 0.01)
    note = first ? "      Interest surplus should be expensed or exposes bad coupon calc.\n"
                 : "      Interest surplus should be expensed or bad princpay last period or exposes bad coupon calc.\n";
  else if (surplus < -0.01)
    note = first ? "      Interest shortfall exposes bad coupon calc.\n"
                 : "      Interest shortfall may be bad princpay last period or bad coupon calc.\n";
  cm_dbg_trace(cmop,
               "iiii  Total bond interest = $ %.2f drawn,  $ %.2f optimal.\n      Collateral optimal interest minus "
               "optimal payment = $ %.2f,\n%.100s      Deal collection acct now holds $ %.2f\n",
               save_deal_account - cmop->cmo_account, cmop->cmo_tot_optimal_intpay, surplus, note, cmop->cmo_account);
}

// The interest-shortfall cap rate, with the block's index need dates.
double intshortcap_rate(CMO *cmop, PAYBLOCK *blkp) {
  EXPRDBL *e = &blkp->pb_intshortcap_rate_exprdbl;
  if (!e->exprdbl_toptkn)
    return e->exprdbl_dblval > 0 ? e->exprdbl_dblval : 0;
  double r;
  {
    struct NeedDates {
      CMO *cmop;
      long d, e;
      ~NeedDates() {
        cmop->cmo_idx_need_date = d;
        cmop->cmo_idx_need_date_for_explicit_index_lag = e;
      }
    } saved{cmop, cmop->cmo_idx_need_date, cmop->cmo_idx_need_date_for_explicit_index_lag};
    cm_set_blk_idx_need_dates(cmop, blkp);
    r = cm_eval_blk_exprdbl(cmop, blkp, e, 0);
  }
  return r == 0 ? 1.234567e-14 : r;
}

// A bracket of error checking at one level: the begin-error-checking count
// and the sticky-period setting come back on every way out.
struct CheckingBracket {
  CMOERR *errp;
  CMOENV *envp;
  int sticky;
  explicit CheckingBracket(CMO *cmop)
      : errp(cm_get_cur_cmoerrp(cmop)), envp(cm_get_cur_cmoenvp(cmop)), sticky(envp->cmoenv_dont_set_sticky_per) {
    errp->cmoerr_begin_error_checking++;
    envp->cmoenv_dont_set_sticky_per = 3;
  }
  ~CheckingBracket() {
    errp->cmoerr_begin_error_checking--;
    envp->cmoenv_dont_set_sticky_per = sticky;
  }
  CheckingBracket(const CheckingBracket &) = delete;
  CheckingBracket &operator=(const CheckingBracket &) = delete;
};

}  // namespace

int cm_block_pays_int_this_per(CMO *cmop, PAYBLOCK *blkp) {
  const int n = cmop->cmo_curper;
  if (blkp->pb_pay_at_payrule_dates)
    return cm_is_payrule_per(cmop, n, nullptr) ? 1 : 0;
  const PAYBLOCK_STAGE *s = blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
  if (n >= s->pbs_paymos_anchor_per && (s->pbs_paymos <= 1 || (n - s->pbs_paymos_anchor_per) % s->pbs_paymos == 0))
    return 1;
  if (blkp->pb_pay_when_toptkn && blkp->pb_pay_when_flag)
    return 1;
  if (cmop->cmo_deal_paid_down_date &&
      (cm_curper_to_deal_paydate(cmop, n) >= cmop->cmo_deal_paid_down_date || cmop->cmo_deal_paid_down_date == 99999999))
    return 1;
  if (n == cmop->cmo_current_deal_terminate_curper)
    return 1;
  return n == cmop->cmo_deal_terminal_curper && (cmop->cmo_treat_deal_terminal_curper_as & 1) ? 1 : 0;
}

static void settle_block_int(CMO *cmop, PAYBLOCK *blkp, double interest, int rules_pay_coupon, bool trace);

void pay_block_int(CMO *cmop, PAYBLOCK *blkp, int rules_pay_coupon) {
  static char zero_delay[] = "0DELAY", r_delay[] = "RDELAY";
  char *trname = nullptr;
  if (cmop->cmo_index_forecast_resolution & 2)
    if (TRANCHE *trp = trp_from_blockno(cmop, blkp->pb_blockno, 0, nullptr))
      trname = trp->t_name;
  EvalContext ctx(cmop);
  cmop->cmo_eval_expr_subname = blkp->pb_intdelay == 0 ? zero_delay : r_delay;
  cmop->cmo_eval_expr_trname = trname;
  cmop->cmo_eval_expr_blkp = blkp;

  const double interest = cmo_earnings_on_block2(cmop, blkp, nullptr, blkp->pb_ndays_accrue_int, 1);
  settle_block_int(cmop, blkp, interest, rules_pay_coupon, interest_trace_on(cmop));
}

// What a block's optimal interest of the period draws, owes and marks.
static void settle_block_int(CMO *cmop, PAYBLOCK *blkp, double interest, int rules_pay_coupon, bool trace) {
  blkp->pb_begnotional_bal = blkp->pb_notional_bal;
  double balred_int = 0;
  if (blkp->pb_use_optimal_intpay_on_reduced_bal == 1 ||
      (blkp->pb_use_optimal_intpay_on_reduced_bal == 2 && blkp->pb_optimal_intpay_on_reduced_bal < 0)) {
    balred_int = blkp->pb_optimal_intpay_on_reduced_bal;
    interest += balred_int;
    blkp->pb_optimal_intpay_on_reduced_bal = 0;
  }
  if (!rules_pay_coupon) {
    if ((blkp->pb_real && !blkp->pb_fungible) || (!blkp->pb_real && blkp->pb_nonfungible))
      cmop->cmo_account -= interest;
    blkp->pb_intpay = interest;
    blkp->pb_int_topay = 0;
  } else {
    blkp->pb_int_topay = interest;
    const double R = intshortcap_rate(cmop, blkp);
    if (R > 0) {
      if (R == 1.234567e-14)
        blkp->pb_intshortcap_intpay = 1.234567e-14;
      else if (blkp->pb_coupon_intpay < 5e-05 || !(blkp->pb_curcoupon > 0))
        blkp->pb_intshortcap_intpay = 0;
      else
        blkp->pb_intshortcap_intpay = R / blkp->pb_curcoupon * blkp->pb_coupon_intpay;
    }
    if (blkp->pb_couponcap_toptkn) {
      cm_calc_block_shortfall_couponcap(cmop, blkp);
      if (blkp->pb_shortfalls[SHORT_COUPONCAP] > 0) {
        cm_calc_shortfalls_block(cmop, nullptr, blkp, SHORT_COUPONCAP, 1.0);
        blkp->pb_couponcap_short = blkp->pb_shortfalls[SHORT_COUPONCAP];
      }
      blkp->pb_int_topay -= blkp->pb_couponcap_short;
    }
  }
  if (trace)
    trace_block_interest(cmop, blkp, interest, balred_int, rules_pay_coupon);
  if (blkp->pb_real)
    cmop->cmo_tot_couponcap_shortfall += blkp->pb_couponcap_short;
  blkp->pb_intshort_subord = 0;
  blkp->pb_has_cur_nsints = 0;
  const PAYBLOCK_STAGE *s = blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
  const int paydd = blkp->pb_pay_at_payrule_dates
                        ? cm_get_block_paydd(cmop, blkp, cm_deal_paydate_to_curper(cmop, cmop->cmo_cur_paydate))
                        : s->pbs_paydd;
  blkp->pb_prev_intpay_date = cmop->cmo_cur_paydate / 100 * 100 + paydd;
}

void cm_check_irrbal_resets(CMO *cmop) {
  for (IRR *irrp = cmop->cmo_irr_list; irrp; irrp = irrp->irr_next)
    if (irrp->irr_addl_bal_list)
      cm_not_yet(cmop, "rolling IRR balances");
}

void cm_set_pb_has_cur_nsints(CMO *, PAYBLOCK *blkp) {
  blkp->pb_has_cur_nsints = 1;
  for (double &v : blkp->pb_v_nsintshorts)
    v = 0;
}

void cm_collat_int_errchk(CMO *cmop, double deal_account) {
  (void)deal_account;
  if (cmop->cmo_deal_category != 2 || !cmop->cmo_root_classp)
    return;
  if (cmop->cmo_deal_clock_info.dci_payrulemos != 1) {
    if (cmop->cmo_xinfo.xi_cdi_ctrlno == 0) {
      if (cmop->cmo_deal_settle_date <= (cmop->cmo_cdi_is_encrypted ? 20000430 : 19980430))
        return;
    } else if (cmop->cmo_cdi_create_date < 20030716) {
      return;
    }
  }
  if (cmop->cmo_to_ocmo_deal_paid_down_date)
    return;
  cm_not_yet(cmop, "whole-loan checks");
}

void pay_blocks_int(CMO *cmop, int off_freq) {
  const double save_deal_account = cmop->cmo_account;
  const bool trace = interest_trace_on(cmop);
  if (!off_freq) {
    if (trace)
      cm_dbg_trace(cmop, "iiii  Deal collection account holds $%12.2f\n", cmop->cmo_account);
    cmop->cmo_tot_optimal_intpay = 0;
    cmop->cmo_tot_couponcap_shortfall = 0;
  }
  for (PAYBLOCK *blkp = cmop->cmo_blocks; blkp; blkp = blkp->pb_next) {
    if (blkp->pb_skip_calc_cf == 2) {
      blkp->pb_optimalint_calc_curper = cmop->cmo_curper;
      blkp->pb_shortfall_couponcap_calc_curper = cmop->cmo_curper;
      blkp->pb_intshort_earnint_calc_curper = cmop->cmo_curper;
      blkp->pb_intshort_pending_compound = -1e20;
      continue;
    }
    if (blkp->pb_trp && blkp->pb_trp->t_irrp)
      continue;
    if (!cm_block_pays_int_this_per(cmop, blkp))
      continue;
    // A plain block evaluates no formula and traces nothing: no context to set.
    if (!trace && cm_block_int_is_plain(cmop, blkp))
      settle_block_int(cmop, blkp, cm_plain_block_optimal_int(cmop, blkp), cmop->cmo_rules_pay_coupon, false);
    else
      pay_block_int(cmop, blkp, cmop->cmo_rules_pay_coupon);
  }
  for (IRR *irrp = cmop->cmo_irr_list; irrp; irrp = irrp->irr_next) {
    PAYBLOCK *pb = &irrp->irr_pseudo_block;
    if (has_stages(pb))
      cmo_set_current_stagep(cmop, pb, cmop->cmo_cur_paydate, 1);
    if (!cm_block_pays_int_this_per(cmop, pb) || pb->pb_bal < 5e-4)
      continue;
    pb->pb_ndays_accrue_int =
        cm_count_block_ndays_accrue_int(cmop, pb, cmop->cmo_cur_paydate,
                                        cm_rate_daycount_method(cmop, pb->pb_cur_intratep, cmop->cmo_curper),
                                        pb->pb_cur_businessdayp, 1);
    pay_block_int(cmop, pb, 0);
    pb->pb_bal += pb->pb_intpay;
    pb->pb_princpay = -pb->pb_intpay;
  }
  if (cmop->cmo_rolling_irrbal_for_quendra)
    cm_check_irrbal_resets(cmop);
  if (off_freq)
    return;
  if (interest_trace_on(cmop))
    trace_interest_totals(cmop, save_deal_account);
  if (cm_checking(cmop, 0)) {
    CheckingBracket bracket(cmop);
    // WRITEDOWN_0LOSS and INTEREST of the tolerance list
    for (int kind : {1, 4})
      if (cmop->cmo_v_tolerancep[kind])
        cm_tolerance_val(cmop, cmop->cmo_v_tolerancep[kind], 0);
  }
  if (cm_checking(cmop, 10)) {
    CheckingBracket bracket(cmop);
    cm_collat_int_errchk(cmop, save_deal_account);
  }
}

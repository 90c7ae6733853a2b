// Paying the period's block interest: every block that pays in the period,
// then the IRR pseudo blocks that capitalise their interest.
#include <cstdio>

#include "deal/cmoclock.h"
#include "deal/cmoerr.h"
#include "engine/cmogroup.h"
#include "parser/cmolex.h"
#include "payment/cmodbg.h"
#include "payment/cmoint.h"
#include "sys/datecalc.h"

namespace {

bool has_stages(const PAYBLOCK *blkp) {
  return blkp->pb_cdi_stages.pbs_next || blkp->pb_v_scen_stages || blkp->pb_hist_stagep;
}

bool interest_trace_on(CMO *cmop) { return cm_dbg_tracing(cmop) && cmop->cmo_dbginfop->dbg_intpay; }

using EvalContext = CmEvalExprContext;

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

  double interest = cmo_earnings_on_block2(cmop, blkp, nullptr, blkp->pb_ndays_accrue_int, 1);
  blkp->pb_begnotional_bal = blkp->pb_notional_bal;
  if (blkp->pb_use_optimal_intpay_on_reduced_bal == 1 ||
      (blkp->pb_use_optimal_intpay_on_reduced_bal == 2 && blkp->pb_optimal_intpay_on_reduced_bal < 0)) {
    interest += blkp->pb_optimal_intpay_on_reduced_bal;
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
      if (blkp->pb_shortfalls[4] > 0)
        cm_not_yet(cmop, "coupon-cap shortfalls");
      blkp->pb_int_topay -= blkp->pb_couponcap_short;
    }
  }
  if (interest_trace_on(cmop))
    cm_not_yet(cmop, "rule debugger");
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
  if (!off_freq) {
    if (interest_trace_on(cmop))
      cm_not_yet(cmop, "rule debugger");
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
    if (cm_block_pays_int_this_per(cmop, blkp))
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
    cm_not_yet(cmop, "rule debugger");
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

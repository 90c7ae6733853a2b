// What goes with settlement: the blocks' coupons, settle balances, blackout
// and accrued interest for the update being read, and the tranches' coupons
// in the coupon modes, accrued interest and factors.
#include <algorithm>

#include "deal/cmoclock.h"
#include "deal/cmoclock_reported.h"
#include "parser/cmolex.h"
#include "payment/cmoint.h"
#include "sys/datecalc.h"

namespace {

constexpr double NA_MARK = -1e20;

bool no_balance(const PAYBLOCK *blkp) { return blkp->pb_orig_bal < 5e-4; }
double balance_of(const PAYBLOCK *blkp, double f) { return no_balance(blkp) ? f : f * blkp->pb_orig_bal; }
double prev_factor_bal(const PAYBLOCK *blkp) { return blkp->pb_prev_factor * blkp->pb_orig_bal; }

bool has_stage_info(const PAYBLOCK *blkp) {
  return blkp->pb_cdi_stages.pbs_next || blkp->pb_v_scen_stages || blkp->pb_hist_stagep;
}

bool at_latest(const CMO *cmop) { return cmop->cmo_current_cdu_date == cmop->cmo_latest_cdu_date; }

bool notional_or_io(const TRANCHE *trp) { return trp->t_is_notional == 2 || trp->t_is_io; }

// Whether the current period is a pay period of the block (coupon mode 4).
bool block_pays_now(CMO *cmop, PAYBLOCK *blkp) {
  const int per = cmop->cmo_curper;
  if (blkp->pb_pay_at_payrule_dates)
    return cm_is_payrule_per(cmop, per, nullptr) != 0;
  const PAYBLOCK_STAGE *st = blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
  if (per >= st->pbs_paymos_anchor_per &&
      (st->pbs_paymos <= 1 || (per - st->pbs_paymos_anchor_per) % st->pbs_paymos == 0))
    return true;
  if (blkp->pb_pay_when_toptkn && blkp->pb_pay_when_flag)
    return true;
  const long pd = cmop->cmo_deal_paid_down_date;
  if (pd && (pd == 99999999 || cm_curper_to_deal_paydate(cmop, per) >= pd))
    return true;
  return per == cmop->cmo_current_deal_terminate_curper ||
         (per == cmop->cmo_deal_terminal_curper && (cmop->cmo_treat_deal_terminal_curper_as & 1));
}

struct Choice {
  double r, w, b;
};

Choice mode_choice(CMO *cmop, TRANCHE *trp, PAYBLOCK *b, int mode, int recalc_blk_coupon, double na) {
  const double coupon = recalc_blk_coupon == 2 ? b->pb_cdi_coupon : b->pb_coupon;
  const double cdu_or_cur = b->pb_cdu_coupon > 0 ? b->pb_cdu_coupon : b->pb_curcoupon;
  if (mode == 8)
    mode = cmop->cmo_collatper != 0 ? 4 : 6;
  switch (mode) {
  case 0:
    return {coupon, b->pb_settle_bal, b->pb_settle_bal};
  case 1:
    return {coupon, b->pb_is_couponbal_notional ? b->pb_settle_notional_bal : b->pb_settle_bal, b->pb_settle_bal};
  case 2: {
    const double v = notional_or_io(trp) ? b->pb_orig_bal : b->pb_notional_bal;
    return {coupon, v, v};
  }
  case 3:
    return {b->pb_is_floater && b->pb_cdu_coupon > 0 ? b->pb_cdu_coupon : b->pb_coupon, prev_factor_bal(b),
            prev_factor_bal(b)};
  case 4:
    if (!block_pays_now(cmop, b))
      cm_not_yet(cmop, "block coupons of months without payment");
    return {b->pb_curcoupon, b->pb_begnotional_bal, b->pb_begnotional_bal};
  case 5: {
    const double v = b->pb_is_couponbal_notional ? b->pb_notional_bal : prev_factor_bal(b);
    return {cdu_or_cur, v, v};
  }
  case 6:
    return {cdu_or_cur, prev_factor_bal(b), prev_factor_bal(b)};
  case 7:
    return {b->pb_lastcdu_curcoupon, prev_factor_bal(b), prev_factor_bal(b)};
  case 9:
  case 10: {
    const double r = b->pb_closing_coupon != na ? b->pb_closing_coupon : b->pb_cdi_coupon;
    const double v = b->pb_closing_bal != na ? b->pb_closing_bal
                                             : (notional_or_io(trp) ? b->pb_orig_bal : b->pb_notional_bal);
    return {r, v, v};
  }
  default:
    return {coupon, 0, 0};
  }
}

}  // namespace

/* ---- blocks ---- */

void cm_setup_blk_coupon_info(CMO *cmop, PAYBLOCK *blkp, int force_as_non_base_cdu_call) {
  blkp->pb_curcoupon = blkp->pb_coupon;
  if (!blkp->pb_is_floater) {
    blkp->pb_start_curcoupon = blkp->pb_coupon;
    if (!force_as_non_base_cdu_call && at_latest(cmop))
      blkp->pb_lastcdu_curcoupon = blkp->pb_coupon;
    return;
  }
  // A floater's coupon is evaluated from its index at the block pay date.
  cm_not_yet(cmop, "floater coupons");
}

void cm_calc_block_accr_int(CMO *cmop, PAYBLOCK *blkp) {
  if (blkp->pb_is_supplemental)
    return;
  const double bal = blkp->pb_is_couponbal_notional ? blkp->pb_settle_notional_bal : blkp->pb_settle_bal;
  blkp->pb_accrued_int = 0;
  if (blkp->pb_cur_intratep) {
    blkp->pb_cur_intratep->ir_rate = blkp->pb_coupon;
    const int per = blkp->pb_entitled_per;
    blkp->pb_accrued_int = cmo_calc_block_interest(cmop, blkp, nullptr, nullptr, bal, blkp->pb_ndays_accrue_int_1st,
                                                   cm_curper_to_deal_paydate(cmop, per), per);
  }
  if (blkp->pb_use_optimal_intpay_on_reduced_bal == 1)
    blkp->pb_accrued_int += blkp->pb_cdu_opt_intpay_on_reduced_bal;
}

void cm_recalc_coupons_info(CMO *cmop, int recalc_mode) {
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    if (b->pb_coupon_need_reeval != (recalc_mode ? 2 : 1))
      continue;
    struct Keep {
      CMO *c;
      long paydate;
      ~Keep() { c->cmo_cur_paydate = paydate; }
    } keep{cmop, cmop->cmo_cur_paydate};
    if (cmop->cmo_nmonths_hist > 0)
      cmop->cmo_cur_paydate = b->pb_nxtpay;
    if (recalc_mode)
      b->pb_coupon = b->pb_curcoupon_for_reporting_at_parsing != NA_MARK ? b->pb_curcoupon_for_reporting_at_parsing
                                                                       : b->pb_curcoupon;
    else
      cm_setup_blk_coupon_info(cmop, b, 0);
    cm_calc_block_accr_int(cmop, b);
  }
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
    cm_cdu_tranche_settle_info(cmop, t, 0);
}

void cm_cdu_block_settle_info(CMO *cmop, PAYBLOCK *blkp) {
  if (has_stage_info(blkp))
    cm_not_yet(cmop, "block stage history");
  const int u = cm_cdu_date_to_curper(cmop, cmop->cmo_current_cdu_date);
  if (no_balance(blkp)) {
    for (double *f : {&blkp->pb_start_factor, &blkp->pb_prev_factor, &blkp->pb_orig_factor})
      if (*f == 1)
        *f = 0;
  }
  if (blkp->pb_creation_date > 0)
    cm_reset_pre_creation_trblk_factors(cmop, blkp, u);
  const int e = blkp->pb_entitled_per;
  int m = 1;
  while (m < cmop->cmo_max_payrulemos && !cm_is_payrule_per(cmop, e - m, nullptr))
    m++;
  auto settle = [&](int usefactor) {
    blkp->pb_use_factor = (char)usefactor;
    cm_calc_block_settle_bal(cmop, blkp, usefactor);
  };
  if (e == u) {
    if (cmop->cmo_current_cdu_date == cmop->cmo_base_cdu_date || e == blkp->pb_cdi_stages.pbs_firstpay_period) {
      settle(1);
      blkp->pb_in_blackout = 0;
    }
  } else if (e > u && e - m <= u) {
    settle(0);
    blkp->pb_in_blackout = e - 1 > u && at_latest(cmop) ? 1 : 0;
  } else if (e - m > u && at_latest(cmop)) {
    settle(0);
    blkp->pb_in_blackout = 1;
  }
  cm_setup_blk_coupon_info(cmop, blkp, 0);
  blkp->pb_bal = balance_of(blkp, blkp->pb_start_factor);
  blkp->pb_accruedint_factor = blkp->pb_start_factor;
  cm_calc_block_accr_int(cmop, blkp);
  if (blkp->pb_intrinsic_balratio_info && at_latest(cmop)) {
    if (cmop->cmo_current_cdu_date <= cmop->cmo_base_cdu_date)
      cm_calc_pb_intrinsic_balratio(cmop, blkp, 2);
    cm_calc_pb_intrinsic_balratio(cmop, blkp, 4);
    cm_calc_pb_intrinsic_balratio(cmop, blkp, 1);
  }
}

/* ---- tranche coupons ---- */

double cm_calc_tranche_coupon_2(CMO *cmop, TRANCHE *trp, int calc_coupon_mode, int recalc_blk_coupon, double na_val) {
  const int mode = calc_coupon_mode;
  const double start = mode == 9 || mode == 10 ? na_val : 0;
  if (!trp->t_binfop || trp->t_hdgp)
    return start;
  const bool settle_modes = mode == 1 || mode == 6 || mode == 8 || mode == 10;
  const bool notional_basis = trp->t_py_basis_type == 2;
  double a = 0, k = 0, s = 0;
  for (const BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
    PAYBLOCK *b = cm_blockpct_blkp(cmop, bp);
    if (notional_basis && !b->pb_is_notional && !b->pb_is_couponbal_notional && !settle_modes)
      continue;
    const Choice c = mode_choice(cmop, trp, b, mode, recalc_blk_coupon, na_val);
    a += c.r * c.w * bp->bpct_int;
    if (settle_modes) {
      k += b->pb_settle_bal * c.r * bp->bpct_int;
      if (!b->pb_is_notional)
        s += bp->bpct_princ * c.b;
    } else {
      s += notional_or_io(trp) ? c.b : bp->bpct_princ * c.b;
    }
  }
  if (s >= 5e-5) {
    const double coupon = a / s;
    return mode == 8 && coupon > 10000 && s < 0.01 ? na_val : coupon;
  }
  if (mode == 8)
    return na_val;
  if (mode == 1 || mode == 6 || mode == 10) {
    if (k > 0 && trp->t_origbal > 0)
      return na_val;
    for (const BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
      PAYBLOCK *b = cm_blockpct_blkp(cmop, bp);
      if (b->pb_is_notional || (notional_basis && !b->pb_is_couponbal_notional))
        continue;
      double r = b->pb_coupon;
      if (mode == 6 && b->pb_cdu_coupon > 0)
        r = b->pb_cdu_coupon;
      else if (mode == 10 && b->pb_closing_coupon != na_val)
        r = b->pb_closing_coupon;
      return bp->bpct_int * r;
    }
    return start;
  }
  if (trp->t_settle_bal > 0)
    return 0;
  for (const BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
    PAYBLOCK *b = cm_blockpct_blkp(cmop, bp);
    if (notional_basis && !b->pb_is_notional && !b->pb_is_couponbal_notional)
      continue;
    double r = b->pb_coupon;
    if ((mode == 3 || mode == 5) && b->pb_cdu_coupon > 0)
      r = b->pb_cdu_coupon;
    else if (mode == 4 || mode == 5)
      r = b->pb_curcoupon;
    else if (mode == 9 && b->pb_closing_coupon != na_val)
      r = b->pb_closing_coupon;
    return bp->bpct_int * r;
  }
  return start;
}

double cm_calc_tranche_coupon(CMO *cmop, TRANCHE *trp, int calc_coupon_mode, int recalc_blk_coupon) {
  return cm_calc_tranche_coupon_2(cmop, trp, calc_coupon_mode, recalc_blk_coupon, 9999999.0);
}

int cm_get_suggested_coupon_bal_type(CMO *cmop, TRANCHE *trp) {
  if (trp->t_is_wac_io || trp->t_py_basis_type == 2)
    return 2;
  if (!trp->t_binfop)
    return 1;
  for (const BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next)
    if (!cm_blockpct_blkp(cmop, bp)->pb_is_wac_io)
      return 1;
  return 2;
}

int cm_get_tranche_has_closing_coupon(CMO *cmop, TRANCHE *trp) {
  if (trp->t_pseudo_type != 0 && trp->t_pseudo_type != 9)
    return 0;
  bool given = false;
  for (const BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
    const PAYBLOCK *b = cm_blockpct_blkp(cmop, bp);
    if (b->pb_init_coupon_uses_flt_expr)
      return 0;
    if (b->pb_closing_coupon != NA_MARK)
      given = true;
  }
  return given ? 1 : 0;
}

void cm_calc_tranche_closing_coupon(CMO *cmop, TRANCHE *trp) {
  trp->t_closing_coupon =
      cm_get_tranche_has_closing_coupon(cmop, trp)
          ? cm_calc_tranche_coupon_2(cmop, trp, cm_get_suggested_coupon_bal_type(cmop, trp) == 1 ? 10 : 9, 0, NA_MARK)
          : NA_MARK;
}

void cm_calc_tranche_orig_coupon(CMO *cmop, TRANCHE *trp) {
  if (cmop->cmo_cdu_active)
    return;
  const double c = cm_calc_tranche_coupon(cmop, trp, 2, 0);
  if (c != 0)
    trp->t_curcoupon = trp->t_reported[6] = c;
}

void cm_cdu_tranche_settle_info(CMO *cmop, TRANCHE *trp, int calc_factors) {
  if (!trp->t_binfop)
    return;
  PAYBLOCK *first = cm_blockpct_blkp(cmop, trp->t_binfop);
  if (has_stage_info(first) && first->pb_settle_may_change_by_cdu_stage_info)
    cm_setup_tr_settle_clock_info(cmop, trp, cmop->cmo_real_bond_settle_date);
  double accrued = 0, accrual_base = 0, pure = 0, netmoney = 0;
  for (const BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
    const PAYBLOCK *b = cm_blockpct_blkp(cmop, bp);
    accrued += bp->bpct_int * b->pb_accrued_int;
    accrual_base += balance_of(b, b->pb_accruedint_factor);
    pure += b->pb_orig_bal;
    netmoney += b->pb_orig_bal * bp->bpct_princ * (b->pb_in_blackout ? b->pb_est_factor : b->pb_start_factor);
  }
  trp->t_py_accrued_int = accrued;
  if (trp->t_trancheno == cmop->cmo_surplus_trancheno)
    cmop->cmo_py_accrued_int_surplus = accrued;
  const bool use_reported = trp->t_entitled_per == cm_cdu_date_to_curper(cmop, cmop->cmo_current_cdu_date) &&
                            cm_tr_uses_reported_coupon(cmop, trp);
  trp->t_curcoupon = use_reported ? cm_reported_tranche_cdu_coupon(cmop, trp) : cm_calc_tranche_coupon(cmop, trp, 0, 0);
  trp->t_curcoupon_prinbal = trp->t_is_notional == 1 ? cm_calc_tranche_coupon(cmop, trp, 1, 0) : trp->t_curcoupon;
  if (calc_factors && pure >= 5e-4) {
    if (trp->t_origbal >= 5e-4 || trp->t_orignotbal >= 5e-4) {
      trp->t_accruedint_factor = accrual_base / pure;
      trp->t_netmoney_factor = netmoney / pure;
    } else if (trp->t_is_io) {
      trp->t_accruedint_factor = accrual_base / pure;
      if (trp->t_origbal_excl_pct >= 5e-4)
        trp->t_netmoney_factor = netmoney / trp->t_origbal_excl_pct;
    }
  }
  if (EXPENSE *expp = trp->t_expp; expp && expp->exp_pmtcalc_trno >= 1) {
    TRANCHE *src = expp->exp_pmtcalc_trno > cmop->cmo_ntranches ? cm_tranche_errdieno(cmop, expp->exp_pmtcalc_trno)
                                                                 : cmo_trancheno_p(cmop, expp->exp_pmtcalc_trno);
    if (src) {
      trp->t_origbal = src->t_origbal;
      trp->t_origbal_excl_pct = src->t_origbal_excl_pct;
      trp->t_curcoupon = src->t_curcoupon;
      trp->t_curcoupon_prinbal = src->t_curcoupon_prinbal;
      if (calc_factors)
        trp->t_accruedint_factor = src->t_accruedint_factor;
    }
  }
}

void cm_cdu_settle_info(CMO *cmop) {
  // The tranches' settle notional balances are sums over their blocks.
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
    t->t_settle_notbal = 0;
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
    cm_cdu_block_settle_info(cmop, b);
  for (IRR *irrp = cmop->cmo_irr_list; irrp; irrp = irrp->irr_next) {
    cm_cdu_block_settle_info(cmop, &irrp->irr_pseudo_block);
    if (TRANCHE *t = irrp->irr_name[0] ? get_tranche_trp_choice(cmop, irrp->irr_name) : nullptr)
      if (t->t_binfop) {
        const int n = t->t_binfop->bpct_blockno;
        PAYBLOCK *b = n >= 1 && n <= cmop->cmo_nblocks ? cm_blockno_to_blkp(cmop, n) : cm_block_errdieno(cmop, n);
        if (b)
          cm_cdu_block_settle_info(cmop, b);
      }
  }
  cmo_calc_bals(cmop, 10, 16, nullptr, nullptr);
  cmo_calc_bals(cmop, 10, 2, nullptr, nullptr);
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next) {
    cm_calc_tranche_orig_coupon(cmop, t);
    cm_calc_tranche_closing_coupon(cmop, t);
    cm_cdu_tranche_settle_info(cmop, t, 1);
  }
}

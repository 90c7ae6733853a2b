// Interest on a balance, one block's interest for its accrual period, IRR
// interest and a block's optimal interest of the period, computed once.
#include <cmath>
#include <cstdio>

#include "deal/cmoerr.h"
#include "engine/cmogroup.h"
#include "payment/cmodbg.h"
#include "parser/cmolex.h"
#include "payment/cmoint.h"
#include "payment/cmosymbl.h"
#include "sys/datecalc.h"

namespace {

constexpr int kRecursing = 9999;

DAYCOUNT *rate_daycount(const INTRATE *ratep) { return ratep ? ratep->ir_daycountp : nullptr; }

// A message at level that may be skipped by the deal: the run goes on.
template <class... A>
void raise_at(CMO *cmop, int level, const char *fmt, A... args) {
  char msg[CMOERR_ERRBUFF_SIZE];
  snprintf(msg, sizeof msg, fmt, args...);
  cm_errdie(cmop, level, nullptr, msg, "", "");
}

double icma_adjusted(CMO *cmop, const PAYBLOCK_STAGE *stagep, DAYCOUNT *dcp, long d) {
  BUSINESSDAY *bdp = stagep->pbs_businessdayp;
  if ((bdp && bdp->bd_method > 0) || d % 100 > 28)
    return (double)cmo_adjust_bday(cmop, d, bdp, cmop->cmo_cashflows_force_businessdayp, dcp,
                                   cmop->cmo_cashflows_force_daycountp, 0);
  return (double)d;
}

}  // namespace

int cm_rate_daycount_method(CMO *cmop, const INTRATE *ratep, int curper) {
  const DAYCOUNT *dcp = rate_daycount(ratep);
  if (!dcp)
    return 0;
  if (dcp->dc_method != 7)
    return dcp->dc_method;
  (void)cmop;
  if (curper < 0 || !dcp->dc_vmethods)
    return 0;
  return dcp->dc_vmethods[curper > dcp->dc_n_methods ? dcp->dc_n_methods : curper];
}

double cm_calc_interest_icma(CMO *cmop, INTRATE *ratep, double bal, int ndays, long accrue_enddate) {
  DAYCOUNT *dcp = ratep->ir_daycountp;
  const PAYBLOCK *sched = dcp ? dcp->dc_icma_blkp : nullptr;
  if (!sched)
    cm_fatalf(cmop, "%s", "ICMA coupon without a schedule block");
  const PAYBLOCK_STAGE *stagep = &sched->pb_cdi_stages;
  const int f = stagep->pbs_paymos > 0 ? stagep->pbs_paymos : 1;
  const long E = accrue_enddate;
  const long S = add_yyyymmdd_cal(E, -(long)ndays);
  long A = S / 10000 * 10000 + stagep->pbs_firstpay % 10000;
  auto adj = [&](long d) { return (long)icma_adjusted(cmop, stagep, dcp, d); };
  while (adj(A) > S)
    A = addmo_yyyymmdd(A, -f);
  double frac = 0;
  const int method = dcp->dc_method == 7 ? 0 : dcp->dc_method;
  for (long P = adj(A); P < E;) {
    A = addmo_yyyymmdd(A, f);
    const long N = adj(A);
    if (N > S) {
      if (P >= S && N <= E) {
        frac += 1;
      } else {
        const int whole = cmo_daycount_orig(method, N, P);
        if (whole > 0)
          frac += (double)cmo_daycount_orig(method, std::min(N, E), std::max(P, S)) / whole;
      }
    }
    P = N;
  }
  return f * (ratep->ir_rate * bal / 1200) * frac;
}

double cmo_calc_interest(CMO *cmop, INTRATE *ratep, int apply_force_daycount, double bal, int ndays, long accrue_enddate,
                         int curper) {
  DAYCOUNT *dcp = rate_daycount(ratep);
  if (dcp && dcp->dc_coupon_method == 2)
    return cm_calc_interest_icma(cmop, ratep, bal, ndays, accrue_enddate);
  const double denom = cmo_daycount_denom(
      cmop, dcp, apply_force_daycount ? cmop->cmo_cashflows_force_daycountp : nullptr, curper, accrue_enddate, ndays);
  return ndays * (ratep->ir_rate * bal * 0.01) / denom;
}

double cmo_calc_block_interest(CMO *cmop, PAYBLOCK *blkp, INTRATE *ratep, PB_ADDL_INT_RESET_INFO *infop, double bal,
                               int ndays, long paydate, int curper) {
  if (!ratep)
    ratep = blkp->pb_cur_intratep;
  DAYCOUNT *dcp = rate_daycount(ratep);
  const int method = cm_rate_daycount_method(cmop, ratep, curper);
  const long date = method == 3 ? cm_get_bd_adj_accrue_enddate(cmop, blkp, paydate) : paydate;
  const double denom = cmo_daycount_denom(cmop, dcp, cmop->cmo_cashflows_force_daycountp, curper, date, ndays);
  if (dcp && dcp->dc_coupon_method == 2) {
    if (blkp->pb_curper_is_irregular)
      return cm_calc_interest_icma(cmop, ratep, bal, ndays, date);
    return ratep->ir_rate * bal / 1200 * blkp->pb_cdi_stages.pbs_paymos;
  }
  if (infop && infop->pbaddlintrest_work_list) {
    int remaining = ndays;
    double total = 0;
    for (PBADDLRESET_WORK *w = infop->pbaddlintrest_work_list; w; w = w->pbaddlresetw_next) {
      const int d = std::min(std::max(w->pbaddlresetw_ndays_accrue_int_from_prev, 0), std::max(remaining, 0));
      const double b = w->pbaddlresetw_prev_balance >= 0 ? w->pbaddlresetw_prev_balance : bal;
      w->pbaddlresetw_dsrf_accruedint = w->pbaddlresetw_prev_coupon * d * b * 0.01 / denom;
      remaining -= d;
      total += w->pbaddlresetw_dsrf_accruedint;
    }
    total += std::max(remaining, 0) * ratep->ir_rate * bal * 0.01 / denom;
    for (PBADDLRESET_WORK *w = infop->pbaddlintrest_work_list; w; w = w->pbaddlresetw_next)
      w->pbaddlresetw_optint_prevadj = ndays * 0.01 * bal / denom * w->pbaddlresetw_prev_coupon - total;
    return total;
  }
  return ndays * (ratep->ir_rate * bal * 0.01) / denom;
}

double cm_irr_block_interest(CMO *cmop, PAYBLOCK *blkp, INTRATE *ratep, double bal, int ndays) {
  IRR *irrp = blkp->pb_irrp;
  if (irrp->irr_accrual_end_expr) {
    if (irrp->irr_accrual_end_curper == 0 && (int)cm_eval_expr(cmop, irrp->irr_accrual_end_expr) != 0)
      irrp->irr_accrual_end_curper = cmop->cmo_curper;
    if (irrp->irr_accrual_end_curper != 0)
      return 0;
  }
  if (irrp->irr_compound == 0)
    bal = irrp->irr_accrual_basis;
  const double t = ndays / cmo_daycount_denom(cmop, rate_daycount(ratep), cmop->cmo_cashflows_force_daycountp,
                                              cmop->cmo_curper, cmop->cmo_cur_paydate, ndays);
  const double rate = ratep->ir_rate;
  if (irrp->irr_compound != 2)
    return rate * bal * 0.01 * t;
  auto growth = [&] { return 1 + rate * 0.01 > 0 ? exp(t * log(1 + rate * 0.01)) : 0.0; };
  double g;
  if (ndays == blkp->pb_normal_ndays_accrue_int) {
    if (!(irrp->irr_normal_days_comp > 0))
      irrp->irr_normal_days_comp = growth();
    g = irrp->irr_normal_days_comp;
  } else {
    g = growth();
  }
  return (g - 1) * bal;
}

/* ---- the evaluation context of block formulas ---- */

namespace {

using EvalContext = CmEvalExprContext;

char *block_trname(CMO *cmop, PAYBLOCK *blkp) {
  if (!(cmop->cmo_index_forecast_resolution & 2))
    return nullptr;
  TRANCHE *trp = trp_from_blockno(cmop, blkp->pb_blockno, 0, nullptr);
  return trp ? trp->t_name : nullptr;
}

}  // namespace

double cm_eval_block_formula2(CMO *cmop, PAYBLOCK *blkp, char *toptkn, int for_known_coupon,
                              BLK_COUPON_CALC_PARAM *paramp) {
  static char zero_delay[] = "0DELAY", r_delay[] = "RDELAY";
  char *trname = block_trname(cmop, blkp);
  EvalContext ctx(cmop);
  cmop->cmo_eval_expr_subname = blkp->pb_intdelay == 0 ? zero_delay : r_delay;
  cmop->cmo_eval_expr_trname = trname;
  cmop->cmo_eval_expr_blkp = blkp;
  if (paramp)
    cmop->cmo_eval_expr_blkccpp = paramp;
  struct Restore {
    PAYBLOCK *blkp;
    CMO *cmop;
    int calc_curper;
    char check_flag;
    ~Restore() {
      blkp->pb_optimalint_calc_curper = calc_curper;
      cmop->cmo_symflag_in_START_CHECKING_COUPON_NEED_REEVAL = check_flag;
    }
  } restore{blkp, cmop, blkp->pb_optimalint_calc_curper, cmop->cmo_symflag_in_START_CHECKING_COUPON_NEED_REEVAL};
  cmop->cmo_symflag_in_START_CHECKING_COUPON_NEED_REEVAL = 1;

  const PAYBLOCK_STAGE &first = blkp->pb_cdi_stages;
  if (cmop->cmo_startper < first.pbs_firstpay_period &&
      (!blkp->pb_creation_date || cm_cdu_date_to_curper(cmop, blkp->pb_creation_date) < cmop->cmo_startper))
    cmop->cmo_eval_expr_blk_firstpay_period = 1;

  const bool known = for_known_coupon && (unsigned char)blkp->pb_coupon_need_reeval != 255;
  const char parsetime = cmop->cmo_deal_requires_parsetime_cf_run;
  const char endpars = cmop->cmo_deal_requires_endpars_reeval_coupons;
  if (known && (parsetime || endpars)) {
    cmop->cmo_deal_requires_parsetime_cf_run = 0;
    cmop->cmo_deal_requires_endpars_reeval_coupons = 0;
    cmo_reset_definevar_flags(cmop, 4);
  }
  const double v = cm_eval_expr(cmop, toptkn);
  if (known) {
    if (cmop->cmo_deal_requires_parsetime_cf_run) {
      cmop->cmo_deal_requires_parsetime_cf_run = 2;
      blkp->pb_coupon_need_reeval = 2;
    } else {
      cmop->cmo_deal_requires_parsetime_cf_run = parsetime;
    }
    if (cmop->cmo_deal_requires_endpars_reeval_coupons && blkp->pb_coupon_need_reeval != 2) {
      cmop->cmo_deal_requires_endpars_reeval_coupons = 2;
      blkp->pb_coupon_need_reeval = 1;
    } else {
      cmop->cmo_deal_requires_endpars_reeval_coupons = endpars;
    }
  }
  if (cmop->cmo_eval_expr_blk_firstpay_period && blkp->pb_coupon_need_reeval == 2)
    cmop->cmo_max_nmos_till_pb_firstpay =
        std::max(cmop->cmo_max_nmos_till_pb_firstpay, first.pbs_firstpay_period - cmop->cmo_startper + 1);
  cmop->cmo_eval_expr_blk_firstpay_period = 0;
  return v;
}

double cm_eval_block_coupon_formula(CMO *cmop, PAYBLOCK *blkp, int for_known_coupon) {
  PAYBLOCK_STAGE *stagep = blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
  return cm_eval_block_formula2(cmop, blkp, stagep->pbs_coupon_formula_toptkn, for_known_coupon, nullptr);
}

/* ---- optimal interest ---- */

namespace {

// The sticky-period setting of the environment, put back on every way out.
struct StickyPer {
  CMOENV *envp;
  int saved;
  explicit StickyPer(CMO *cmop) : envp(cm_get_cur_cmoenvp(cmop)), saved(envp->cmoenv_dont_set_sticky_per) {}
  ~StickyPer() { envp->cmoenv_dont_set_sticky_per = saved; }
  StickyPer(const StickyPer &) = delete;
  StickyPer &operator=(const StickyPer &) = delete;
};

bool arrears_pending(CMO *cmop, const PAYBLOCK *blkp) {
  return blkp->pb_has_accrued_int_in_arrears && blkp->pb_nxtpay >= cmop->cmo_cur_paydate;
}

void settle_zero(CMO *cmop, PAYBLOCK *blkp) {
  blkp->pb_optimalint_calc_curper = cmop->cmo_curper;
  blkp->pb_optimal_intpay = 0;
  blkp->pb_optimal_int_for_accrued_int_in_arrears = 0;
  blkp->pb_begnotional_bal = blkp->pb_notional_bal;
  if (blkp->pb_accruedint_adj_exprdbl.exprdbl_toptkn)
    blkp->pb_accruedint_adj_exprdbl.exprdbl_dblval = cm_eval_exprdbl(cmop, &blkp->pb_accruedint_adj_exprdbl);
}

// The period's interest is nothing: a terminated optional-payment hedge or
// an ignored funding credit.
bool earns_nothing(CMO *cmop, PAYBLOCK *blkp) {
  if (blkp->pb_trp && blkp->pb_trp->t_pseudo_type == 1 && blkp->pb_trp->t_optpmt_hdgp)
    cm_not_yet(cmop, "hedges");
  if (blkp->pb_is_couponbal_notional && blkp->pb_is_funding_from)
    cm_not_yet(cmop, "credits funded from a block");
  return false;
}

double ceiling_of(CMO *cmop) {
  switch (cmop->cmo_no_neg_spread) {
    case 'I':
      return cm_coll_int(cmop, 0, 1) - cmop->cmo_tot_optimal_intpay;
    case 'S':
      return cmop->cmo_account - (cmop->cmo_accrual_amt + cmop->cmo_bv_amt);
    case 'A':
      return cmop->cmo_account;
    default:
      return 1e20;
  }
}

// Interest at one rate on balance B: the bond method's share of a regular
// period, else the rate's day count, else 30/360 on the period's days.
double rate_interest(CMO *cmop, PAYBLOCK *blkp, INTRATE *ratep, double B, int ndays) {
  const DAYCOUNT *dcp = rate_daycount(ratep);
  if (!dcp)
    return ndays * ratep->ir_rate * B / 36000;
  const PAYBLOCK_STAGE *stagep = blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
  if (dcp->dc_coupon_method == 1 && !blkp->pb_curper_is_irregular)
    return stagep->pbs_paymos * ratep->ir_rate * B / 1200;
  return cmo_calc_block_interest(cmop, blkp, ratep, nullptr, B, ndays, cmop->cmo_cur_paydate, cmop->cmo_curper);
}

}  // namespace

int cm_block_int_is_plain(CMO *cmop, const PAYBLOCK *blkp) {
  const char spread = cmop->cmo_no_neg_spread;
  const TRANCHE *trp = blkp->pb_trp;
  return !blkp->pb_is_floater && !blkp->pb_irrp && !blkp->pb_has_accrued_int_in_arrears && !blkp->pb_intbal_delay &&
         !blkp->pb_is_couponbal_notional && !blkp->pb_is_notional && blkp->pb_cur_intratep &&
         !blkp->pb_accruedint_adj_exprdbl.exprdbl_toptkn && !blkp->pb_use_optimal_intpay_on_reduced_bal &&
         !blkp->pb_couponcap_toptkn && !blkp->pb_intshortcap_rate_exprdbl.exprdbl_toptkn &&
         !blkp->pb_pay_at_payrule_dates && !blkp->pb_cdi_stages.pbs_next && !blkp->pb_v_scen_stages &&
         !blkp->pb_hist_stagep && !(trp && trp->t_pseudo_type == 1 && trp->t_optpmt_hdgp) &&
         blkp->pb_optimalint_calc_curper != cmop->cmo_curper && blkp->pb_optimalint_calc_curper != kRecursing &&
         spread != 'I' && spread != 'S' && spread != 'A';
}

double cm_plain_block_optimal_int(CMO *cmop, PAYBLOCK *blkp) {
  INTRATE *ratep = blkp->pb_cur_intratep;
  blkp->pb_accruedint_adj_exprdbl.exprdbl_dblval = 0;
  blkp->pb_curcoupon = blkp->pb_coupon;
  ratep->ir_rate = blkp->pb_curcoupon;
  if (cmop->cmo_running_cfs_when_parsing && blkp->pb_curcoupon_for_reporting_at_parsing == -1e20)
    blkp->pb_curcoupon_for_reporting_at_parsing = blkp->pb_curcoupon;
  blkp->pb_notional_bal = blkp->pb_bal;
  double interest = rate_interest(cmop, blkp, ratep, blkp->pb_bal, blkp->pb_ndays_accrue_int);
  if (interest > -5e-5 && interest < 5e-5)
    interest = 0;
  blkp->pb_coupon_intpay = interest;
  blkp->pb_optimalint_calc_curper = cmop->cmo_curper;
  blkp->pb_optimal_intpay = interest;
  blkp->pb_optimal_int_for_accrued_int_in_arrears = 0;
  blkp->pb_begnotional_bal = blkp->pb_notional_bal;
  if (blkp->pb_real && !blkp->pb_is_supplemental)
    cmop->cmo_tot_optimal_intpay += interest;
  return interest;
}

double cmo_earnings_on_block2(CMO *cmop, PAYBLOCK *blkp, INTRATE *ratep, int ndays, int set_block_values) {
  const bool mode1 = set_block_values == 1;
  double ceiling = 1e20;
  PB_ADDL_INT_RESET_INFO *resetp = nullptr;
  int drsf = 0;
  if (mode1) {
    if (blkp->pb_optimalint_calc_curper == cmop->cmo_curper)
      return blkp->pb_optimal_intpay;
    if (blkp->pb_optimalint_calc_curper == kRecursing) {
      if (cm_checking(cmop, 1))
        raise_at(cmop, 1, "Recursive reference on optimalint calc (deal %s tranche %s)", cmop->cmo_dealname,
                 dbgname_from_blockno(cmop, blkp->pb_blockno));
      return blkp->pb_optimal_intpay;
    }
    blkp->pb_optimalint_calc_curper = kRecursing;
    blkp->pb_optimal_intpay = 0;
    blkp->pb_optimal_int_for_accrued_int_in_arrears = 0;
    blkp->pb_accruedint_adj_exprdbl.exprdbl_dblval = 0;
    if (blkp->pb_is_floater) {
      {
        StickyPer sticky(cmop);
        if (arrears_pending(cmop, blkp))
          sticky.envp->cmoenv_dont_set_sticky_per = 3;
        blkp->pb_curcoupon = cmo_get_block_coupon(cmop, blkp, 0);
      }
      resetp = cm_get_pbaddlintrestp(cmop, blkp, &drsf, 1);
    } else {
      blkp->pb_curcoupon = blkp->pb_coupon;
    }
    if (blkp->pb_cur_intratep)
      blkp->pb_cur_intratep->ir_rate = blkp->pb_curcoupon;
    if (cmop->cmo_running_cfs_when_parsing && blkp->pb_curcoupon_for_reporting_at_parsing == -1e20)
      blkp->pb_curcoupon_for_reporting_at_parsing = blkp->pb_curcoupon;
    ceiling = ceiling_of(cmop);
  }
  if (earns_nothing(cmop, blkp)) {
    if (mode1)
      settle_zero(cmop, blkp);
    return 0;
  }

  double B;
  if (blkp->pb_intbal_delay == 1) {
    B = blkp->pb_notional_bal;
    if (blkp->pb_is_couponbal_notional && cm_checking(cmop, 1))
      raise_at(cmop, 1, "Currently, intbal_delay bond can't be couponbal_notional (%d)", blkp->pb_blockno);
  } else if (blkp->pb_intbal_delay) {
    if (cm_checking(cmop, 1))
      raise_at(cmop, 1, "Currently, only intbal_delay = 1 is implemented (%d)", (int)blkp->pb_intbal_delay);
    B = 0;
  } else if (blkp->pb_is_couponbal_notional) {
    B = cm_notional_blkbal2(cmop, blkp, 0, 1, 1, -1);
  } else if (blkp->pb_is_notional) {
    B = cm_notional_blkbal2(cmop, blkp, 1, 1, 1, -1);
  } else {
    blkp->pb_notional_bal = blkp->pb_bal;
    B = blkp->pb_bal;
  }
  if (set_block_values == 2) {
    B = cmop->cmo_tmp_bal_for_earnings_on_block;
    cmop->cmo_tmp_bal_for_earnings_on_block = 0;
  }

  if (!ratep)
    ratep = blkp->pb_cur_intratep;
  double arrears_int = 0;
  if (mode1 && arrears_pending(cmop, blkp)) {
    const double saved_rate = ratep->ir_rate;
    {
      StickyPer sticky(cmop);
      sticky.envp->cmoenv_dont_set_sticky_per = 3;
      cmop->cmo_eval_derived_index_in_arrears_for_accrued_int = 2;
      cmop->cmo_derived_index_in_arrears_calculated = 0;
      struct Clear {
        CMO *cmop;
        ~Clear() { cmop->cmo_eval_derived_index_in_arrears_for_accrued_int = 0; }
      } clear{cmop};
      ratep->ir_rate = cmo_get_block_coupon(cmop, blkp, 0);
    }
    if (cmop->cmo_derived_index_in_arrears_calculated) {
      cmop->cmo_tmp_bal_for_earnings_on_block = B;
      arrears_int = cmo_earnings_on_block2(cmop, blkp, ratep, ndays, 2);
    }
    cmop->cmo_derived_index_in_arrears_calculated = 0;
    ratep->ir_rate = saved_rate;
    if (blkp->pb_is_floater)
      cmo_get_block_coupon(cmop, blkp, 0);
  }

  double interest;
  if (blkp->pb_irrp) {
    interest = cm_irr_block_interest(cmop, blkp, ratep, B, ndays);
  } else if (resetp) {
    interest = cmo_calc_block_interest(cmop, blkp, ratep, resetp, B, ndays, cmop->cmo_cur_paydate, cmop->cmo_curper);
    if (drsf && resetp->pbaddlintrest_work_list) {
      blkp->pb_dsrf_accruedint = resetp->pbaddlintrest_work_list->pbaddlresetw_dsrf_accruedint;
      blkp->pb_dsrf_date = resetp->pbaddlintrest_work_list->pbaddlresetw_reset_date;
    }
  } else {
    interest = rate_interest(cmop, blkp, ratep, B, ndays);
  }
  if (interest > -5e-5 && interest < 5e-5)
    interest = 0;
  if (mode1)
    blkp->pb_coupon_intpay = interest;
  if (interest > ceiling) {
    const double uncapped = interest;
    interest = ceiling;
    cm_trace_non_paymonth_header(cmop, blkp);
    if (cm_dbg_tracing(cmop) && cmop->cmo_dbginfop->dbg_intpay &&
        !(blkp->pb_is_collat && cmop->cmo_running_non_paymonth >= 2)) {
      const double coupon_bal = cm_notional_blkbal2(cmop, blkp, blkp->pb_is_couponbal_notional ? 0 : 1, 1, 1, -1);
      cm_dbg_trace(cmop, "iiii  %7s Interest ($%.2f MAXed to) $%.2f  =%10.5f%% * $%14.2f\n",
                   dbgname_from_blkp(cmop, blkp), uncapped, ceiling, blkp->pb_curcoupon, coupon_bal);
    }
  }
  if (mode1) {
    if (blkp->pb_use_optimal_intpay_on_reduced_bal == 1)
      blkp->pb_addl_optimal_intpay = blkp->pb_optimal_intpay_on_reduced_bal;
    blkp->pb_optimalint_calc_curper = cmop->cmo_curper;
    blkp->pb_optimal_intpay = interest;
    blkp->pb_optimal_int_for_accrued_int_in_arrears = arrears_int;
    blkp->pb_begnotional_bal = blkp->pb_notional_bal;
    if (blkp->pb_real && !blkp->pb_is_supplemental)
      cmop->cmo_tot_optimal_intpay += blkp->pb_optimal_intpay;
    if (blkp->pb_accruedint_adj_exprdbl.exprdbl_toptkn)
      blkp->pb_accruedint_adj_exprdbl.exprdbl_dblval = cm_eval_exprdbl(cmop, &blkp->pb_accruedint_adj_exprdbl);
  }
  return interest;
}

void cm_trace_non_paymonth_header(CMO *cmop, PAYBLOCK *blkp) {
  if (cmop->cmo_running_non_paymonth != 2 || blkp->pb_is_collat)
    return;
  if (cm_dbg_tracing(cmop))
    cm_dbg_trace(cmop, "\n\n\n==== CLOCK MONTH# %d  @ %ld (Curper %d)   %s \n     (Non-Payment Month) \n",
                 cm_dbg_period_offset(cmop), cmop->cmo_cur_paydate, cmop->cmo_curper, cmop->cmo_dealname);
  cmop->cmo_running_non_paymonth = 3;
}

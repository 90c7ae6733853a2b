// The tranche close of a payment period: what the rules did to the blocks
// becomes each tranche's amounts, maturity and paid-down bookkeeping and
// stored period record, and the caller learns whether the run can stop.
#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/cmogroup.h"
#include "parser/cmorule.h"
#include "deal/cmoclock.h"
#include "deal/cmocurr.h"
#include "payment/cmoint.h"
#include "payment/cmopay.h"
#include "payment/cmosymbl.h"
#include "payment/cmopaytr_int.h"
#include "payment/cmowdown.h"

using namespace paytr;

namespace {

constexpr uint64_t FEATURE_PAYRULE_PAYMENT_DATE = 0x800000;

bool block_paid_kind(signed char k) {
  return k == 0 || k == 1 || k == 2 || k == 3 || k == 9 || k == 15;
}

// What one tranche's close carries from step to step.
struct Close {
  CMO *cmop;
  TRANCHE *trp;
  int per;
  bool ext = false;             // extended-maturity flag
  bool needs_record = false;    // gets a stored record
  bool preset_rewrite = false;  // an in-period reset left a further reset pending
  double cf = 0;
};

void notional_step(Close &cl) {
  CMO *cmop = cl.cmop;
  TRANCHE *trp = cl.trp;
  const signed char kind = trp->t_pseudo_type;
  double prev_end = 0;
  int mode = 0;
  bool skip = false, may_need = false;
  PAYBLOCK *last = nullptr;
  auto block_step = [&](PAYBLOCK *blkp, const BLOCKPCT *bp) {
    const bool notional = blkp->pb_is_notional || blkp->pb_is_couponbal_notional;
    const double beg = trp->t_py_basis_type == 2 && !notional ? 0 : blkp->pb_begnotional_bal;
    prev_end += trp->t_is_io ? beg : beg * bp->bpct_princ;
    if (blkp->pb_is_notional != 5 && blkp->pb_is_couponbal_notional != 5)
      return;
    if (cm_block_pays_int_this_per(cmop, blkp) && cmop->cmo_collatper > 1) {
      if (blkp->pb_notional_end_toptkn && !blkp->pb_prev_notional_bal_unreliable) {
        mode = 4;
        skip = true;
      } else {
        mode = trp->t_is_notional == 2 ? 3 : 1;
      }
      blkp->pb_prev_notional_bal_unreliable = 0;
    } else {
      may_need = true;
    }
  };
  if (trp->t_is_notional == 2) {
    trp->t_balpay = 0;
    for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
      PAYBLOCK *blkp = last = cm_blockpct_blkp(cmop, bp);
      cm_update_notional_blk_pb_bal(cmop, blkp);
      trp->t_balpay += bp->bpct_princ * blkp->pb_bal;
      if (kind != 3)
        block_step(blkp, bp);
    }
  } else {
    for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
      PAYBLOCK *blkp = last = cm_blockpct_blkp(cmop, bp);
      if (blkp->pb_is_notional)
        cm_update_notional_blk_pb_bal(cmop, blkp);
      if (kind == 0 || kind == 1 || kind == 2 || kind == 9 || kind == 15)
        block_step(blkp, bp);
    }
  }
  if (mode && cl.needs_record) {
    const double coupon = cm_calc_tranche_coupon(cmop, trp, 4, 0);
    const double coupon_prinbal = trp->t_is_notional == 1 ? cm_calc_tranche_coupon_2(cmop, trp, 8, 0, 1e-20) : coupon;
    cm_rewrite_tr_prev_notional_end_bal(cmop, trp, last, mode, prev_end, coupon, coupon_prinbal, skip ? 1 : 0);
    if (prev_end >= ZERO_BAL)
      trp->t_matur_princ = cl.per;
  } else if (may_need && cl.needs_record) {
    if (trp->t_matur_int == cl.per)
      trp->t_matur_int = cl.per + 1;
    if (trp->t_matur_princ == cl.per)
      trp->t_matur_princ = cl.per + 1;
    cl.ext = true;
  }
}

bool floater_int_rewrite_due(CMO *cmop, const TRANCHE *trp) {
  return trp->t_is_floater && cmop->cmo_settltype == 1 && cmop->cmo_max_payrulemos <= 1 &&
         cmop->cmo_curper == cmop->cmo_startper && cmop->cmo_curper == cmop->cmo_startindexper + 1 &&
         !cmop->cmo_use_vindex0 && cmop->cmo_use_idx_hist == 999 &&
         (cmop->cmo_pay_tranches_where == -1 || trp->t_trancheno == cmop->cmo_pay_util_trancheno) &&
         !trp->t_no_int_rewrite && !cmop->cmo_no_int_rewrite;
}

// Prepaid collateral principal behind a block, for CLASS_PREPAYPCT.
double prepaid_principal(CMO *cmop, const PAYBLOCK *blkp) {
  if (!cmop->cmo_deal_has_independent_groups)
    return cm_coll_p_misc(cmop, 1, 0, 0);
  const int G = blkp->pb_groupno;
  CMO__GROUP *gp = G >= 0 && G <= cmop->cmo_max_groupno && cmop->cmo_vgroupp ? cmop->cmo_vgroupp[G] : nullptr;
  if (!gp)
    gp = cm_group_errdieno(cmop, G);
  double sum = 0;
  if (gp->group_is_ground_group) {
    for (int k = 0; k < gp->group_nassoc_groups; k++)
      sum += cm_coll_p_misc(cmop, 1, gp->group_vassoc_groups[k], 0);
  } else {
    for (int g = 1; g <= cmop->cmo_max_groupno; g++)
      if (cmop->cmo_vgroupp[g] && cmop->cmo_vgroupp[g]->group_is_ground_group && !cm_independent_groups(cmop, G, g))
        sum += cm_coll_p_misc(cmop, 1, g, 0);
  }
  return sum;
}

CLASS *own_class(CMO *cmop, const TRANCHE *trp) {
  const int no = trp->t_classno;
  if (no < 1 || no > cmop->cmo_nclasses)
    return nullptr;
  return cmop->cmo_vclasses ? cmop->cmo_vclasses[no] : cmo_classno_p(cmop, no);
}

// Stored fields of the block-paid kinds.
void block_paid_fields(Close &cl) {
  CMO *cmop = cl.cmop;
  TRANCHE *trp = cl.trp;
  double *v = cmop->cmo_dskioflds.dskiofld_vector;
  const bool losses = cmop->cmo_deal_with_losses;
  const bool pseudo3 = trp->t_pseudo_type == 3;
  bool first_share = true;
  for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
    PAYBLOCK *b = cm_blockpct_blkp(cmop, bp);
    const double si = bp->bpct_int, sp = bp->bpct_princ;
    CLASS *climbed = b->pb_classp;
    while (climbed && (climbed->class_attributes & 1) && climbed->class_up)
      climbed = climbed->class_up;
    if (losses) {
      if (wanted<"INTSHORTACCUM">(cmop))
        v[9] += si * (b->pb_shortfalls_accum[0] + b->pb_shortfalls_accum[1]);
      if (wanted<"INTSHORTPAIDBACK">(cmop))
        v[7] += si * b->pb_intshort_payback;
      if (wanted<"INTSHORTLOST">(cmop))
        v[19] += si * b->pb_intshort_lost;
      if (wanted<"INTSHORT_SSRA">(cmop))
        v[43] += si * b->pb_v_nsintshorts[3];
      if (wanted<"INTSHORTTOACCUM">(cmop))
        v[8] += si * (b->pb_shortfalls[0] + b->pb_shortfalls[1]);
      if (wanted<"PRINCSHORTPAIDBACK">(cmop))
        v[33] += sp * b->pb_princshort_payback;
    }
    const bool pays = cm_block_pays_int_this_per(cmop, b) != 0;
    auto optimal = [&] {
      v[5] += si * (losses ? b->pb_optimal_intpay : b->pb_coupon_intpay);
      if (b->pb_has_accrued_int_in_arrears)
        v[42] += si * b->pb_optimal_int_for_accrued_int_in_arrears;
    };
    if (pays) {
      if (!b->pb_is_supplemental)
        optimal();
      if (first_share)
        v[90] = b->pb_ndays_accrue_int;
      if (wanted<"COUPONCAPSHORT">(cmop))
        v[24] += b->pb_shortfalls[4];
      if (wanted<"PAYBACKCPCAPSHORT">(cmop))
        v[25] += b->pb_couponcap_payback;
      if (cmop->cmo_deal_may_have_prepaypenalty && wanted<"PREPAYPENALTY">(cmop))
        v[10] += si * b->pb_prepaypenaltypay;
      if (wanted<"MAKE_WHOLE_PMT">(cmop))
        v[40] += si * b->pb_mwapay;
    } else if (b->pb_use_optimal_intpay_on_reduced_bal) {
      optimal();
    }
    if (b->pb_is_floater == 2 && b->pb_addl_int_reset_info && b->pb_addl_int_reset_info->pbaddlintrest_work_list) {
      const PBADDLRESET_WORK *w = b->pb_addl_int_reset_info->pbaddlintrest_work_list;
      v[39] += si * w->pbaddlresetw_optint_prevadj;
      if (w->pbaddlresetw_next)
        cl.preset_rewrite = true;
    }
    if (b->pb_accruedint_adj_exprdbl.exprdbl_toptkn)
      v[41] += si * b->pb_accruedint_adj_exprdbl.exprdbl_dblval;
    if (wanted<"ACCUMCPCAPSHORT">(cmop))
      v[29] += b->pb_shortfalls_accum[4];
    if (losses) {
      if (wanted<"WRITEDOWN">(cmop))
        v[6] += sp * b->pb_writedown;
      if (wanted<"WRITEDOWNACCUM">(cmop))
        v[18] += sp * b->pb_writedown_accum;
      if (wanted<"INTWRITEDOWN">(cmop))
        v[20] += si * b->pb_intwritedown;
    }
    if (pays) {
      if (wanted<"SCHEDPRINCIPAL">(cmop) || wanted<"UNSCHEDPRINCIPAL">(cmop)) {
        double sched, unsched;
        cm_calc_blk_sched_unsched(cmop, trp, b, &sched, &unsched);
        v[4] += sp * sched;
        v[12] += sp * unsched;
      }
      if (wanted<"ACCRDIRPRINCIPAL">(cmop))
        v[13] += sp * b->pb_adprincpay;
      if (wanted<"ACCRUEDPRINCIPAL">(cmop))
        v[14] += sp * (b->pb_accrual_negam + b->pb_accrual_negam_rule);
      if (losses) {
        CLASS *c = pseudo3 ? own_class(cmop, trp) : climbed;
        if (c && !(c->class_attributes & 1) && (pseudo3 || (trp->t_nblocks == 1 && c->class_nblocks == 1))) {
          v[16] = c->class_princ_amt_start;
          v[17] = c->class_did_princ_optimal ? v[16] - trp->t_princpay : 0;
          v[23] = !cmop->cmo_deal_has_sub_share_payrule || c->class_entitled_princpmt ? 1 : 0;
          if (wanted<"CLASS_PREPAYPCT">(cmop)) {
            const double prepaid = prepaid_principal(cmop, b);
            v[22] = prepaid < ZERO_BAL ? 0 : c->class_princ_optimalv[1] * 100 / prepaid;
          }
        }
      }
    }
    const bool counts = (trp->t_py_basis_type != 2 || b->pb_is_notional) &&
                        !cm_block_is_notional_with_block_in_same_tranche(cmop, b, trp);
    if (pseudo3 || trp->t_is_io)
      v[11] = trp->t_balpay;
    else if (b->pb_is_couponbal_notional)
      v[11] += sp * b->pb_notional_bal;
    else if (counts)
      v[11] += sp * b->pb_bal;
    if (counts && !pseudo3)
      v[15] += b->pb_begnotional_bal * (trp->t_is_io ? 1.0 : sp);
    if (b->pb_classp && b->pb_classp->class_shortfalls_earnint[1] == 4) {
      if (wanted<"PIKCURBAL">(cmop))
        v[26] += si * std::min(b->pb_shortfalls_accum[1], b->pb_bal);
      if (wanted<"PIKCURPMT">(cmop))
        v[27] += si * b->pb_pikbalpay;
      if (wanted<"PIKCURAMT">(cmop))
        v[28] += si * b->pb_shortfalls[1];
    }
    if (b->pb_dsrf_date > 0) {
      v[94] = (double)b->pb_dsrf_date;
      v[95] = b->pb_dsrf_balincr;
      v[96] = b->pb_dsrf_accruedint;
    }
    first_share = false;
  }
  if (trp->t_has_deferclaim && (wanted<"ACCUM_DEFERCLAIM_DUE">(cmop) || wanted<"ACCUM_DEFERCLAIM_INT_DUE">(cmop) ||
                                wanted<"DEFERCLAIM_CURPAID">(cmop) || wanted<"DEFERCLAIM_INT_CURPAID">(cmop)))
    cm_update_tr_dskiofld_deferclaim(cmop, &cmop->cmo_dskioflds, trp, 16);
  if (wanted<"COUPON">(cmop))
    v[89] = cm_calc_tranche_coupon(cmop, trp, 4, 0);
  if (wanted<"COUPON_PRINBAL">(cmop))
    v[97] = trp->t_is_notional == 1 ? cm_calc_tranche_coupon_2(cmop, trp, 8, 0, 1e-20) : v[89];
  if (trp->t_py_basis_formula_toptkn)
    v[91] = trp->t_py_basis_formula_curbal;
  if (wanted<"COUPONCAPRATE">(cmop) && trp->t_has_coupon_cap_rate && trp->t_binfop)
    v[92] = cm_blockpct_blkp(cmop, trp->t_binfop)->pb_couponcap_evaled_rate;
  if (losses && (wanted<"WDBALINT">(cmop) || wanted<"WDBALINTACCUM">(cmop) || wanted<"WDBALINTPAYBACK">(cmop)))
    for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
      const PAYBLOCK *b = cm_blockpct_blkp(cmop, bp);
      v[30] += b->pb_wdbalint_accrued;
      v[32] += b->pb_wdbalint_payback;
      v[31] += b->pb_shortfalls_accum[10];
    }
  if (trp->t_pseudo_type == 1 && trp->t_optpmt_hdgp && wanted<"OPTIMALINTEREST">(cmop))
    cm_not_yet(cmop, "optional payments of hedges");
}

double support_pct(CMO *cmop, TRANCHE *trp) {
  if (!cmop->cmo_deal_with_losses)
    return trp->t_pseudo_type == 9 ? 0 : 100;
  if (trp->t_support_bitflag & 1)
    return 0;
  const CREDIT_SUPPORT *cs = trp->t_credit_support_curper;
  if (cmop->cmo_credsupp_use_group_directed && trp->t_credit_support_curper_group_directed &&
      trp->t_credit_support_curper_group_directed->credsupp_basis_type == -3)
    cs = trp->t_credit_support_curper_group_directed;
  if (!cs)
    return 0;
  if (trp->t_balpay < ZERO_BAL && cm_tranche_paid_down(cmop, trp, 0))
    return 0;
  double pct = 0;
  const double basis =
      cs->credsupp_basis_amt - (cmop->cmo_credsupp_exclude_defeased ? cs->credsupp_basis_amt_defeased : 0);
  if (cs->credsupp_fully_insured == 1 && cmop->cmo_credsupp_ignore_fully_insured != 1) {
    pct = 100;
  } else if (basis > 1) {
    const CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
    const bool negative = top->cmo_assoc_ocmop && top->cmo_assoc_ocmop->ocmo_credsupp_show_negative_values;
    if (cs->credsupp_total_amt > 0 || negative)
      pct = cs->credsupp_total_amt / basis * 100;
  } else if (cs->credsupp_basis_amt_defeased > 1) {
    pct = 100;
  }
  return std::min(pct, 100.0);
}

void set_markers(Close &cl, bool later) {
  TRANCHE *trp = cl.trp;
  CMO *cmop = cl.cmop;
  if (later && cl.per < cmop->cmo_lastper && !trp->t_collat_has_paid_down) {
    trp->t_matur_princ = trp->t_matur_int = cl.per + 1;
    cl.ext = true;
  } else {
    trp->t_matur_princ = trp->t_matur_int = cl.per;
  }
}

// The number of days accrued in field 90 from a reference tranche's first
// block, 0 when that block does not pay in this period.
void days_from_reference(CMO *cmop, int trno, double *v) {
  const TRANCHE *ref = cm_trancheno_to_trp(cmop, trno);
  if (!ref || !ref->t_binfop)
    return;
  PAYBLOCK *b = cm_blockpct_blkp(cmop, ref->t_binfop);
  v[90] = cm_block_pays_int_this_per(cmop, b) ? b->pb_ndays_accrue_int : 0;
}

void expense_amounts(Close &cl) {
  CMO *cmop = cl.cmop;
  TRANCHE *trp = cl.trp;
  EXPENSE *e = trp->t_expp;
  if (e->exp_curdue_amt == -9999999.0)
    e->exp_curdue_amt = 0;
  trp->t_intpay = cl.cf = e->exp_curpaid_amt;
  trp->t_balpay = 0;
  if (e->exp_pmtcalc_trno >= 1) {
    TRANCHE *ref = cm_trancheno_to_trp(cmop, e->exp_pmtcalc_trno);
    trp->t_balpay = ref->t_balpay;
    double beg;
    PAYBLOCK *blkp;
    if (cm_tr_is_notional_with_begin_formula(cmop, ref, &beg, &blkp)) {
      cm_rewrite_tr_prev_notional_end_bal(cmop, trp, blkp, 3, beg, 0, 0, 0);
      // The rewrite read an earlier record into the work record.
      memset((void *)&cmop->cmo_dskioflds, 0, sizeof cmop->cmo_dskioflds);
    }
  }
  double *v = cmop->cmo_dskioflds.dskiofld_vector;
  if (e->exp_pmtcalc_method == 1 && e->exp_pmtcalc_trno >= 1)
    days_from_reference(cmop, e->exp_pmtcalc_trno, v);
  v[6] = e->exp_curdue_amt;
  v[4] = e->exp_unpaid_amt;
  trp->t_matur_princ = trp->t_matur_int = cl.per;
  cl.ext = true;  // an expense tranche is never found paid down
}

void irr_amounts(Close &cl) {
  TRANCHE *trp = cl.trp;
  const PAYBLOCK &pb = trp->t_irrp->irr_pseudo_block;
  trp->t_intpay = pb.pb_intpay;
  trp->t_princpay = pb.pb_princpay;
  trp->t_balpay = pb.pb_bal;
  cl.cf = trp->t_intpay + trp->t_princpay;
  if (trp->t_intpay >= ZERO_PMT || trp->t_princpay >= ZERO_PMT || trp->t_balpay >= ZERO_PMT)
    trp->t_matur_princ = trp->t_matur_int = cl.per;
}

void hedge_leg_amounts(Close &cl) {
  CMO *cmop = cl.cmop;
  TRANCHE *trp = cl.trp;
  const HEDGELEG *leg = trp->t_hlegp;
  double *v = cmop->cmo_dskioflds.dskiofld_vector;
  trp->t_intpay = cl.cf = leg->hleg_amt_paid;
  trp->t_princpay = trp->t_balpay = 0;
  v[5] = (leg->hleg_optpmt_calculated & 2) && cm_is_payrule_per(cmop, cl.per, nullptr) ? leg->hleg_new_optpmt : 0;
  if (wanted<"OPTIMALINTEREST">(cmop) && leg->hleg_assoc_term_hlegp && leg->hleg_assoc_term_hlegp != leg &&
      (leg->hleg_optpmt_calculated & 0x40))
    v[5] = 0;
  v[9] = leg->hleg_amt_unpaid;
  if (leg->hleg_optpmt_method == 1 && leg->hleg_optpmt_trno > 0)
    days_from_reference(cmop, leg->hleg_optpmt_trno, v);
  trp->t_matur_princ = trp->t_matur_int = cl.per;
}

void hedge_amounts(Close &cl) {
  CMO *cmop = cl.cmop;
  TRANCHE *trp = cl.trp;
  double *v = cmop->cmo_dskioflds.dskiofld_vector;
  double interest = 0;
  trp->t_princpay = trp->t_balpay = 0;
  if (trp->t_binfop) {
    PAYBLOCK *b = cm_blockpct_blkp(cmop, trp->t_binfop);
    if (b->pb_notional_end_toptkn || b->pb_notional_trblk != 0 || b->pb_notional_schedno > 0) {
      b->pb_bal = cm_notional_blkbal2(cmop, b, 1, 1, 0, -1);
      trp->t_balpay = b->pb_bal;
    }
    v[15] = b->pb_begnotional_bal;
  }
  v[11] = trp->t_balpay;
  OCMO_CURRENCY *deal_cur = cmop->cmo_deal_currencyp;
  for (const HEDGELEG *leg = trp->t_hdgp->hedge_leg_list; leg; leg = leg->hleg_next) {
    double factor = 1;
    OCMO_CURRENCY *cur = leg->hleg_optpmt_currency;
    if (cmop->cmo_currency_referenced && cur && deal_cur && cur->curr_num != deal_cur->curr_num) {
      if (!cm_deal_forex_exchange_rate_known(cmop, cur, deal_cur, 4)) {
        interest = 0;
        break;
      }
      factor =
          cm_forex_exchange_rate(cmop, cmo_forex_get_data(cmop, nullptr, cur, deal_cur, 0), cmop->cmo_cur_paydate, 0);
    }
    interest += (leg->hleg_cf_direction == 2 ? 1 : -1) * leg->hleg_amt_paid * factor;
  }
  if (std::abs(interest) < ZERO_PMT)
    interest = 0;
  trp->t_intpay = interest;
  cl.cf = trp->t_princpay + interest;
  trp->t_matur_princ = trp->t_matur_int = cl.per;
}

// In the first collateral period the previous period's record takes the
// deferred claims that the latest update file did not give.
void rewrite_first_deferclaims(CMO *cmop, TRANCHE *trp) {
  DSKIO_FIELDS amounts{};
  cm_update_tr_dskiofld_deferclaim(cmop, &amounts, trp, 1001);
  int whats[3];
  double amts[3];
  int n = 0;
  for (auto [code, field] : {std::pair{11, 34}, std::pair{12, 35}})
    if (amounts.dskiofld_vector[field] != 1e-20) {
      whats[n] = code;
      amts[n++] = amounts.dskiofld_vector[field];
    }
  if (!n)
    return;
  whats[n] = -1;
  amts[n] = 0;
  cmop->cmo_curper--;
  struct Forward {
    CMO *c;
    ~Forward() { c->cmo_curper++; }
  } forward{cmop};
  cm_rewrite_one_tranche_per(cmop, trp, whats, amts);
}

// Tranche steps 1 to 13 for one selected tranche.
void close_tranche(CMO *cmop, TRANCHE *trp, int collat_paid_down, bool single, bool &single_paid) {
  Close cl{cmop, trp, cmop->cmo_curper};
  if (!trp->t_collat_has_paid_down) {
    bool v = collat_paid_down != 0;
    if (!v && cmop->cmo_deal_has_independent_groups && trp->t_binfop) {
      v = true;
      for (BLOCKPCT *bp = trp->t_binfop; bp && v; bp = bp->bpct_next)
        v = cm_pay_tranche_collat_paiddown(cmop, cm_blockpct_blkp(cmop, bp)) != 0;
    }
    trp->t_collat_has_paid_down = v ? 1 : 0;
  }
  cl.needs_record = !(single && trp->t_trancheno != cmop->cmo_pay_util_trancheno);
  if (trp->t_is_notional)
    notional_step(cl);
  if (trp->t_skip_calc_cf == 1)
    return;
  if (trp->t_py_basis_formula_toptkn)
    trp->t_py_basis_formula_curbal = cm_eval_expr(cmop, trp->t_py_basis_formula_toptkn);
  if (trp->t_is_io) {
    trp->t_balpay = 0;
    for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next)
      trp->t_balpay += cm_blockpct_blkp(cmop, bp)->pb_bal;
  }
  if (floater_int_rewrite_due(cmop, trp))
    rewrite_tr_int(cmop, trp, 1);
  if (is_collat_pseudo(trp))
    cm_not_yet(cmop, "collateral pseudo tranches");
  if (trp->t_credp)
    cm_not_yet(cmop, "credit enhancement tranches");
  if (trp->t_pseudo_type == 8 && !trp->t_expp && !trp->t_irrp && !trp->t_hlegp && !trp->t_hdgp)
    cm_not_yet(cmop, "DEFINE tranches");
  if (cl.needs_record) {
    if (cmop->cmo_collatper == 1 && trp->t_has_deferclaim)
      rewrite_first_deferclaims(cmop, trp);
    memset((void *)&cmop->cmo_dskioflds, 0, sizeof cmop->cmo_dskioflds);
  }
  cl.cf = trp->t_princpay + trp->t_intpay;
  if (trp->t_balpay >= ZERO_BAL && !trp->t_irrp) {
    if (cl.per < cmop->cmo_lastper && !trp->t_collat_has_paid_down) {
      trp->t_matur_princ = cl.per + 1;
      cl.ext = true;
    } else {
      trp->t_matur_princ = cl.per;
    }
  }
  const signed char kind = trp->t_pseudo_type;
  if (trp->t_expp)
    expense_amounts(cl);
  else if (trp->t_irrp)
    irr_amounts(cl);
  else if (trp->t_hlegp)
    hedge_leg_amounts(cl);
  else if (trp->t_hdgp)
    hedge_amounts(cl);
  else if (!(kind == 0 || kind == 9 || cl.cf >= ZERO_PMT)) {
    if (cl.per == cmop->cmo_startper && trp->t_bal >= ZERO_BAL)
      set_markers(cl, false);
    if (trp->t_balpay >= ZERO_BAL)
      set_markers(cl, true);
  }
  if (!trp->t_abpd_matur_curper && trp->t_abpd_paid_down_with_balance && cm_tranche_paid_down(cmop, trp, 1))
    trp->t_abpd_matur_curper = cl.per;
  if (cl.needs_record) {
    double *v = cmop->cmo_dskioflds.dskiofld_vector;
    if (block_paid_kind(kind))
      block_paid_fields(cl);
    if (kind == 16 && (cmop->cmo_deal_has_feature & FEATURE_PAYRULE_PAYMENT_DATE) && trp->t_binfop) {
      PAYBLOCK *last = nullptr;
      for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next)
        last = cm_blockpct_blkp(cmop, bp);
      v[98] = (double)last->pb_payrule_set_payment_date;
    }
    const bool support_wanted =
        wanted<"SUPPORT_PCT">(cmop) || wanted<"UNREALIZED_WRITEDOWNACCUM">(cmop) || wanted<"IMPLIED_WRITEDOWN">(cmop);
    if (trp->t_binfop && (kind == 0 || kind == 2 || kind == 3 || kind == 9) && support_wanted) {
      const double pct = support_pct(cmop, trp);
      if (cmop->cmo_deal_with_losses && !(trp->t_support_bitflag & 1) && trp->t_no_writedown) {
        if (wanted<"UNREALIZED_WRITEDOWNACCUM">(cmop) || wanted<"IMPLIED_WRITEDOWN">(cmop))
          v[87] = cm_get_unrealized_writedownaccum(cmop, trp, 16, 0, 0);
        if (wanted<"IMPLIED_WRITEDOWN">(cmop))
          v[88] = cmo_get_implied_writedown(cmop, trp, 16, 0);
      }
      if (cm_is_payrule_per(cmop, cl.per, nullptr) && wanted<"SUPPORT_PCT">(cmop))
        v[86] = cmop->cmo_settings_credit_support_reporting == 1 ? 0 : pct;
    }
    wr_one_tranche_per(cmop, trp, trp->t_intpay, trp->t_princpay, cl.cf, trp->t_balpay);
    if (trp->t_lastcdu_paid_down && trp->t_balpay >= ZERO_BAL && trp->t_paid_down_with_balance != 3)
      qa(cmop,
         " For deal %.200s tranche %.200s paid down as of latest CDU but has balance %f at %ld. Need explicit "
         "PAID_DOWN_WHEN keyword. ",
         cmop->cmo_dealname, cm_longname(trp->t_name), trp->t_balpay, cmop->cmo_cur_paydate);
  }
  if (!cl.ext && cm_tranche_paid_down(cmop, trp, 0)) {
    if (trp->t_paid_down_curper > cl.per || trp->t_paid_down_curper <= 0)
      trp->t_paid_down_curper = cl.per;
    const bool backing = cmop->cmo_ntr_backing_parent_deal > 1 && trp->t_is_backing_parent_deal;
    if ((trp->t_trancheno == cmop->cmo_pay_util_trancheno || backing) &&
        (cmop->cmo_allow_cf_access == 0 || cmop->cmo_allow_cf_access == 1) &&
        (cmop->cmo_run_asset_cf_till_end_mode == 0 || !cmop->cmo_coll_1calcflow_fcn) &&
        cmop->cmo_have_export_definevars != 2 && cmop->cmo_have_export_definevars != 3) {
      single_paid = true;
      if (backing)
        trp->t_is_backing_parent_deal = 2;
    }
  } else if (trp->t_paid_down_curper < cl.per && trp->t_balpay >= ZERO_BAL) {
    qa(cmop, " For deal %.200s tranche %.200s paid down as of period %d, but not paid down in period %d",
       cmop->cmo_dealname, cm_longname(trp->t_name), trp->t_paid_down_curper, cl.per);
  }
  if (cl.preset_rewrite)
    cm_rewrite_optimalinterest_presetadj(cmop, trp);
}

}  // namespace

int pay_tranches(CMO *cmop) {
  const bool single = cmop->cmo_pay_tranches_where == -2;
  bool single_paid = false;
  const int collat_paid_down = cm_pay_tranche_collat_paiddown(cmop, nullptr);
  if (cmop->cmo_run_asset_cf_till_end_mode & 1)
    return collat_paid_down ? 1 : 0;
  const int per = cmop->cmo_curper;
  const bool payrule = cm_is_payrule_per(cmop, per, nullptr) != 0;
  if ((collat_paid_down || cmop->cmo_deal_has_independent_groups) && payrule && !cmop->cmo_with_historical_collat) {
    if (cmop->cmo_deal_with_losses && !cmop->cmo_pay_tranches_only_collat) {
      bool any = false;
      for (PAYBLOCK *blkp = cmop->cmo_blocks; blkp; blkp = blkp->pb_next) {
        if (!collat_paid_down && !cm_pay_tranche_collat_paiddown(cmop, blkp))
          continue;
        if (blkp->pb_cred_maturbal_curper)
          cm_pay_block_maturbal(cmop, blkp);
        cm_writedown_block_to_0bal(cmop, blkp);
        any = true;
      }
      if (any)
        cm_refresh_class_trees(cmop, nullptr, REFRESH_CLASS_TREE_BAL);
    }
    if (collat_paid_down) {
      if (cmop->cmo_credit_list && cmop->cmo_n_credits > 0 && cmop->cmo_credit_list[0])
        cm_not_yet(cmop, "close-out of credit enhancements");
      if (cmop->cmo_have_t_dskiofldsp)
        cm_QA_pay_sameas_tranches_endbal(cmop);
    }
  }
  cm_map_blocks_to_tranches(cmop);
  cm_update_notional_blkbals(cmop);
  bool support_computed = false;
  if (payrule && !cmop->cmo_pay_tranches_only_collat && !cmop->cmo_running_cfs_when_parsing) {
    if (cmop->cmo_deal_with_losses && (wanted<"SUPPORT_PCT">(cmop) || wanted<"UNREALIZED_WRITEDOWNACCUM">(cmop) ||
                                       wanted<"IMPLIED_WRITEDOWN">(cmop))) {
      cm_not_yet(cmop, "credit support of tranches");
    } else if (wanted<"COLLAT_EXCESS_INT">(cmop) && cmop->cmo_settings_credit_support_reporting != 1) {
      cm_calc_excess_interest(cmop);
      support_computed = true;
    }
  }
  for (TRANCHE *trp = cmop->cmo_rtranches; trp; trp = trp->t_rnext) {
    bool take;
    if (cmop->cmo_pay_tranches_only_collat) {
      take = is_collat_pseudo(trp);
    } else if (cmop->cmo_pay_tranches_only_pnote_collat) {
      take = support_computed && block_paid_kind(trp->t_pseudo_type);
      if (!take && is_collat_pseudo(trp) && trp->t_binfop) {
        const int g = cm_blockpct_blkp(cmop, trp->t_binfop)->pb_groupno;
        const CMO__GROUP *gp =
            g >= 0 && g <= cmop->cmo_max_groupno && cmop->cmo_vgroupp ? cmop->cmo_vgroupp[g] : nullptr;
        take = gp && gp->group_pnote_assoc_ntrp > 0;
      }
    } else {
      take = true;
    }
    if (take)
      close_tranche(cmop, trp, collat_paid_down, single, single_paid);
  }
  bool tranches_paid = false;
  if (single_paid) {
    if (single) {
      tranches_paid = true;
    } else if (cmop->cmo_ntr_backing_parent_deal > 1) {
      tranches_paid = true;
      for (TRANCHE *trp = cmop->cmo_tranches; trp; trp = trp->t_next)
        if (trp->t_is_backing_parent_deal == 2)
          trp->t_is_backing_parent_deal = 1;
        else if (trp->t_is_backing_parent_deal)
          tranches_paid = false;
    }
  }
  if (collat_paid_down)
    return 1;
  return tranches_paid ? 2 : 0;
}

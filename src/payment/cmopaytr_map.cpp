// A period's block payments mapped onto tranches, the paid-down tests of
// tranches and classes, the scheduled part of block principal and the
// tranche checks of the close.
#include <cmath>
#include <cstddef>

#include "engine/cmogroup.h"
#include "parser/cmorule.h"
#include "deal/cmoclock.h"
#include "payment/cmoint.h"
#include "payment/cmopaytr_int.h"
#include "payment/cmosymbl.h"

using namespace paytr;

namespace {

constexpr uint64_t COLL_FEATURE_FORB_RECOV = 0x400;

double share(double amount, double frac) { return frac == 1.0 ? amount : amount * frac; }

bool rpl_settings_decide(CMO *cmop) {
  return (cmop->cmo_settings_treat_forb_recov_as_rpl && (cmop->cmo_coll_has_feature & COLL_FEATURE_FORB_RECOV)) ||
         cmop->cmo_settings_treat_as_rpl;
}

bool group_addlcf_reaches_collatper(CMO *cmop) {
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++) {
    const CMO__GROUP *gp = cmop->cmo_vgroupp[g];
    const GROUP_ADDLCF *adc = gp ? gp->group_adcp[0] : nullptr;
    if (adc && adc->adc_ocmoadcp && adc->adc_ocmoadcp->ocmoadc_n_addlcf >= cmop->cmo_collatper)
      return true;
  }
  return false;
}

CMO__GROUP *group_no(CMO *cmop, int g) {
  if (g < 0 || g > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[g])
    return cm_group_errdieno(cmop, g);
  return cmop->cmo_vgroupp[g];
}

}  // namespace

void cm_map_block_to_tranche(CMO *cmop, TRANCHE *trp, double *loc_deal_curbal, double *loc_nosup_deal_curbal) {
  const int per = cmop->cmo_curper;
  double bal = 0, dealbal = 0, nosup = 0;
  bool first = true;
  for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
    PAYBLOCK *blkp = cm_blockpct_blkp(cmop, bp);
    if (blkp->pb_bal_was_adjusted & 1)
      trp->t_matur_princ = per;
    double i = share(blkp->pb_intpay, bp->bpct_int);
    double p = share(blkp->pb_princpay, bp->bpct_princ);
    const double b = share(blkp->pb_bal, bp->bpct_princ);
    if (bp->bpct_class_negflag) {
      i = -i;
      p = -p;
    }
    if (first) {
      trp->t_intpay = i;
      trp->t_princpay = p;
      first = false;
    } else {
      trp->t_intpay += i;
      trp->t_princpay += p;
    }
    if (!(blkp->pb_is_notional && trp->t_is_notional == 1))
      bal += b;
    if ((trp->t_pseudo_type == 0 || trp->t_pseudo_type == 9) && cm_blk_contribute_to_dealbal(cmop, blkp, 0) &&
        (!blkp->pb_is_notional || cmop->cmo_deal_is_pure_io)) {
      dealbal += b;
      if (blkp->pb_no_support_balance)
        nosup += b;
    }
  }
  if (std::abs(trp->t_princpay) >= ZERO_PMT || (trp->t_is_notional == 2 && bal >= ZERO_BAL)) {
    trp->t_matur_princ = per;
    if (!trp->t_lockout_princ)
      trp->t_lockout_princ = per;
  }
  if (std::abs(trp->t_intpay) >= ZERO_PMT || (cmop->cmo_deal_with_losses && bal >= ZERO_BAL))
    trp->t_matur_int = per;
  trp->t_balpay = bal;
  if (loc_deal_curbal)
    *loc_deal_curbal += dealbal;
  if (loc_nosup_deal_curbal)
    *loc_nosup_deal_curbal += nosup;
}

void cm_map_blocks_to_tranches(CMO *cmop) {
  const int per = cmop->cmo_curper;
  double dealbal = 0, nosup = 0;
  const bool qa_on = cm_checking(cmop, qa_level(cmop));
  for (TRANCHE *trp = cmop->cmo_tranches; trp; trp = trp->t_next) {
    if (trp->t_skip_calc_cf == 1)
      continue;
    if (trp->t_matur_princ > per)
      trp->t_matur_princ = per;
    if (trp->t_matur_int > per)
      trp->t_matur_int = per;
    if (!trp->t_binfop || is_collat_pseudo(trp) || trp->t_hdgp)
      continue;
    cm_map_block_to_tranche(cmop, trp, &dealbal, &nosup);
    if (!qa_on || trp->t_paid_down_with_balance != 2 || cmop->cmo_collatper <= 1 || trp->t_pseudo_type != 0 ||
        cmop->cmo_optredeem_did_date)
      continue;
    if (!(trp->t_balpay > 0.5 || (trp->t_intpay > 100 && trp->t_curcoupon < 50)))
      continue;
    double prev = 0;
    for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next)
      prev += cm_blockpct_blkp(cmop, bp)->pb_bal_prev;
    if (prev >= ZERO_BAL)
      continue;
    qa(cmop, " For deal %.200s tranche %.200s is paying after balance paid down (bal %f, int %f) at %ld.%s",
       cmop->cmo_dealname, cm_longname(trp->t_name), trp->t_balpay, trp->t_intpay, cmop->cmo_cur_paydate,
       trp->t_paid_down_when_toptkn
           ? "  Bond has explicit PAID_DOWN_WHEN keyword so check pay rules to see if it's getting paid when it should "
             "not be."
           : "  Need explicit PAID_DOWN_WHEN keyword.");
  }
  cmop->cmo_deal_curbal = dealbal;
  cmop->cmo_deal_curbal_nosupport = nosup;
  for (CLASS *c = cmop->cmo_classes; c; c = c->class_next)
    c->class_princpay = cm_class_sum_blks2(cmop, c, offsetof(PAYBLOCK, pb_princpay), 0);
}

int cm_tranche_paid_down(CMO *cmop, TRANCHE *trp, int abpd_mode) {
  if (trp->t_balpay >= ZERO_BAL || is_collat_pseudo(trp))
    return 0;
  const int mode = abpd_mode ? trp->t_abpd_paid_down_with_balance : trp->t_paid_down_with_balance;
  if (mode == 2)
    return 1;
  if (mode == 3) {
    if (!cmop->cmo_has_group_addlcf && !rpl_settings_decide(cmop))
      return 1;
  } else if (mode != 1) {
    return 0;
  }
  int last = 1;
  for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
    PAYBLOCK *blkp = cm_blockpct_blkp(cmop, bp);
    int r = cmo_addl_check_block_paid_down(cmop, blkp, 1, abpd_mode);
    if (r == 2 && (blkp->pb_may_resurrect_by_rpl || cmop->cmo_deal_may_resurrect_by_rpl == 1) &&
        (rpl_settings_decide(cmop) || (cmop->cmo_has_group_addlcf && group_addlcf_reaches_collatper(cmop))))
      r = 0;
    if (r != 2)
      return 0;
    last = r;
  }
  return last;
}

int cm_class_paid_down(CMO *cmop, CLASS *classp) {
  if (classp->class_curbal >= ZERO_BAL)
    return 0;
  for (int i = 0; i < classp->class_nblocks; i++)
    if (cmo_addl_check_block_paid_down(cmop, classp->class_vblocks[i], 1, 0) != 2)
      return 0;
  return 1;
}

/* ---- scheduled principal ---- */

void cm_calc_blk_sched_unsched(CMO *cmop, TRANCHE *trp, PAYBLOCK *blkp, double *loc_schedp, double *loc_unschedp) {
  *loc_schedp = *loc_unschedp = 0;
  CLASS *ref = nullptr;
  if (CLASS *c = blkp->pb_classp) {
    while ((c->class_attributes & 1) && c->class_up)
      c = c->class_up;
    CLASS *r = c;
    while (!r->class_has_schedp_alloc_rule && r->class_up)
      r = r->class_up;
    ref = r->class_has_schedp_alloc_rule || r->class_ncombineclasses > 0 ? r : c;
  }
  double N, D;
  if (ref && ref->class_ncombineclasses > 0 && !ref->class_has_schedp_alloc_rule) {
    N = cm_calc_combine_class_sched_numerator(cmop, ref);
    D = ref->class_princpay;
  } else if (ref) {
    N = ref->class_princ_optimalv[0];
    if (ref->class_princ_short_alloc == 0 && cm_checking(cmop, 1))
      cm_errdie_checking(cmop, 1, "PAY_TRANCHES: class_princ_short_alloc unknown!");
    D = ref->class_princ_short_alloc == 2 || ref->class_princ_short_alloc == 0 ? ref->class_princ_amt_start
                                                                               : ref->class_princpay;
  } else if (!cmop->cmo_deal_has_independent_groups) {
    N = cm_coll_p_misc(cmop, 0, 0, 1);
    D = cm_coll_p_misc(cmop, 2, 0, 1);
  } else {
    N = D = 0;
    const int G = blkp->pb_groupno;
    CMO__GROUP *gp = group_no(cmop, G);
    auto add = [&](int g) {
      CMO__GROUP *x = group_no(cmop, g);
      N += cm_coll_p_misc_mb(cmop, 0, g, 1, &x->group_mb);
      D += cm_coll_p_misc_mb(cmop, 2, g, 1, &x->group_mb);
    };
    if (gp->group_is_ground_group) {
      for (int k = 0; k < gp->group_nassoc_groups; k++)
        add(gp->group_vassoc_groups[k]);
    } else {
      for (int g = 1; g <= cmop->cmo_max_groupno; g++)
        if (cmop->cmo_vgroupp[g] && cmop->cmo_vgroupp[g]->group_is_ground_group && !cm_independent_groups(cmop, G, g))
          add(g);
    }
  }
  if (D < ZERO_BAL && blkp->pb_princpay >= ZERO_BAL) {
    D = blkp->pb_princpay;
    N = 0;
  }
  if (D < ZERO_BAL)
    return;
  const double accrual =
      trp && !cmop->cmo_with_historical_collat ? (trp->t_pseudo_type == 3 ? 0 : blkp->pb_accrual_negam) : 0;
  double U = D - N;
  if (U < 0) {
    N = D;
    U = 0;
  }
  *loc_schedp = (blkp->pb_princpay - accrual) * N / D;
  *loc_unschedp = (blkp->pb_princpay - accrual) * U / D;
}

double cm_calc_combine_class_sched_numerator(CMO *cmop, CLASS *parent_classp) {
  if (parent_classp->class_princpay < ZERO_PMT)
    return 0;
  double S = 0, U = 0;
  for (int k = 0; k < parent_classp->class_ncombineclasses; k++) {
    const CLASS *c = parent_classp->class_vcombineclasses[k];
    double s = 0, u = 0;
    for (int b = 0; b < c->class_nblocks; b++) {
      double sb, ub;
      cm_calc_blk_sched_unsched(cmop, nullptr, c->class_vblocks[b], &sb, &ub);
      s += sb;
      u += ub;
    }
    if (parent_classp->class_vcombine_fracs) {
      s *= parent_classp->class_vcombine_fracs[k];
      u *= parent_classp->class_vcombine_fracs[k];
    }
    S += s;
    U += u;
  }
  return S + U < ZERO_PMT ? 0 : S / (S + U) * parent_classp->class_princpay;
}

int cm_block_is_notional_with_block_in_same_tranche(CMO *cmop, PAYBLOCK *blkp, TRANCHE *trp) {
  if (blkp->pb_is_notional != 3 || !blkp->pb_trp || blkp->pb_trp != trp)
    return 0;
  auto same = [&](int no) {
    const PAYBLOCK *b = cm_blockno_to_blkp(cmop, no);
    return !b->pb_trp || b->pb_trp == trp;
  };
  if (blkp->pb_notional_trblk >= 0)
    return same(blkp->pb_notional_trblk) ? 1 : 0;
  for (const int *v = blkp->pb_notional_trblks; v && *v >= 0; v++)
    if (!same(*v))
      return 0;
  return 1;
}

int cm_tr_is_notional_with_begin_formula(CMO *cmop, TRANCHE *trp, double *loc_tr_begnotional_bal, PAYBLOCK **loc_blkp) {
  *loc_tr_begnotional_bal = 0;
  *loc_blkp = nullptr;
  int result = 0;
  if (trp->t_is_notional != 2)
    return 0;
  for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
    PAYBLOCK *blkp = *loc_blkp = cm_blockpct_blkp(cmop, bp);
    if (blkp->pb_is_notional != 5 || blkp->pb_notional_end_toptkn)
      continue;
    result = 1;
    if (!cm_block_is_notional_with_block_in_same_tranche(cmop, blkp, trp))
      *loc_tr_begnotional_bal += blkp->pb_begnotional_bal * (trp->t_is_io ? 1.0 : bp->bpct_princ);
  }
  return result;
}

void cm_QA_pay_sameas_tranches_endbal(CMO *cmop) {
  if (!cm_checking(cmop, qa_level(cmop)))
    return;
  for (TRANCHE *trp = cmop->cmo_tranches; trp; trp = trp->t_next) {
    if (!trp->t_dskiofldsp || trp->t_is_notional == 2)
      continue;
    const double bal = trp->t_paid_down_curper == cmop->cmo_curper ? 0 : trp->t_dskiofldsp->dskiofld_vector[3];
    if (bal > 0.005)
      qa(cmop, " For deal %.200s tranche %.200s (pay_sameas) balance %.2f left at %ld when collat paid down",
         cmop->cmo_dealname, cm_longname(trp->t_name), bal, cmop->cmo_cur_paydate);
  }
}

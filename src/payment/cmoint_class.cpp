// Period-start flags of blocks, the block paid-down test, support balances
// of blocks and the refresh of class trees from their blocks.
#include <cstring>

#include "deal/cmoclock.h"
#include "deal/cmoerr.h"
#include "parser/cmorule.h"
#include "payment/cmoint.h"
#include "payment/cmorules.h"
#include "payment/cmosymbl.h"

namespace {

// The block's intrinsic balance ratio of the current period; 1 without one.
double balratio(CMO *cmop, PAYBLOCK *blkp) {
  return blkp->pb_intrinsic_balratio_info ? cm_calc_pb_intrinsic_balratio(cmop, blkp, 16) : 1;
}

}  // namespace

void cm_init_one_block_flags(CMO *cmop, PAYBLOCK *blkp) {
  blkp->pb_coupon_intpay = blkp->pb_optimal_intpay = blkp->pb_optimal_int_for_accrued_int_in_arrears = 0;
  blkp->pb_accruedint_adj_exprdbl.exprdbl_dblval = 0;
  blkp->pb_addl_optimal_intpay = blkp->pb_intshortcap_intpay = blkp->pb_int_topay = blkp->pb_intpay = 0;
  blkp->pb_accrual = blkp->pb_princpay = blkp->pb_adprincpay = blkp->pb_accrual_negam = 0;
  blkp->pb_accrual_negam_rule = blkp->pb_pikbalpay = blkp->pb_couponcap_payback = blkp->pb_wdbalint_payback = 0;
  blkp->pb_implied_writedown = blkp->pb_unrealized_writedown = blkp->pb_wdbalint_accrued = 0;
  blkp->pb_bal_was_adjusted = 0;
  blkp->pb_prepaypenaltypay = blkp->pb_mwapay = 0;
  blkp->pb_optimalint_calc_curper = blkp->pb_shortfall_couponcap_calc_curper = 0;
  blkp->pb_intshort_earnint_calc_curper = 0;
  blkp->pb_dsrf_date = 0;
  blkp->pb_dsrf_balincr = 0;
  blkp->pb_optimal_intpay_calced_bal = blkp->pb_bal;
  blkp->pb_wdbalint_accrued_calced_wdbal = blkp->pb_writedown_accum;
  if (cmop->cmo_deal_with_losses) {
    blkp->pb_intwritedown = blkp->pb_intshort_payback = blkp->pb_intshort_lost = blkp->pb_intshort_compound = 0;
    blkp->pb_liq = blkp->pb_writedown = blkp->pb_princshort_payback = blkp->pb_princshort_pending = 0;
    blkp->pb_couponcap_short = 0;
    memset(blkp->pb_shortfalls, 0, sizeof blkp->pb_shortfalls);
    blkp->pb_prev_writedown_accum = blkp->pb_writedown_accum;
  }
  blkp->pb_paid_down_at_start = cmo_addl_check_block_paid_down(cmop, blkp, 1, 0) == 2 ? 1 : 0;
  blkp->pb_intshort_pending_compound = -1e20;
  blkp->pb_dsrf_accruedint = -1e20;
  if (cmop->cmo_with_historical_collat)
    blkp->pb_final_hist_accrual_rate = 0;
  if (blkp->pb_intrinsic_balratio_info)
    cm_calc_pb_intrinsic_balratio(cmop, blkp, 16);
  if (blkp->pb_pseudo_type == 16)
    cm_not_yet(cmop, "cash-flow composite blocks");
}

void cm_init_one_block_intpay_when_flag(CMO *cmop, PAYBLOCK *blkp) {
  if (!blkp->pb_pay_when_toptkn)
    return;
  blkp->pb_pay_when_flag = 0;
  const int n = cmop->cmo_curper;
  bool pays_anyway;
  if (blkp->pb_pay_at_payrule_dates) {
    pays_anyway = cm_is_payrule_per(cmop, n, nullptr) != 0;
  } else {
    const PAYBLOCK_STAGE *s = blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
    pays_anyway = n >= s->pbs_paymos_anchor_per &&
                  (s->pbs_paymos <= 1 || (n - s->pbs_paymos_anchor_per) % s->pbs_paymos == 0);
    pays_anyway = pays_anyway || cm_is_closing_curper(cmop, n);
  }
  if (!pays_anyway && cm_force_curper_eval_expr(cmop, n, blkp->pb_pay_when_toptkn) > 1e-5)
    blkp->pb_pay_when_flag = 1;
}

int cmo_addl_check_block_paid_down(CMO *cmop, PAYBLOCK *blkp, int run_time_check, int ignore_paid_down_when_toptkn) {
  const bool run_time = run_time_check != 0;
  if (run_time && blkp->pb_bal >= 0.0005)
    return 0;
  const bool formula_notional = blkp->pb_is_notional == 5 || blkp->pb_is_couponbal_notional == 5;
  if (run_time && formula_notional && blkp->pb_begnotional_bal >= 0.0005 && blkp->pb_notional_beg_toptkn &&
      !blkp->pb_notional_end_toptkn)
    return 0;
  const bool surplus = cmop->cmo_surplus_blockno > 0 && blkp->pb_blockno == cmop->cmo_surplus_blockno;
  if (surplus || blkp->pb_is_resid || blkp->pb_intbal_delay)
    return 0;
  if (blkp->pb_paid_down_when_toptkn && !ignore_paid_down_when_toptkn) {
    if (!run_time)
      return 1;
    if (cm_eval_expr(cmop, blkp->pb_paid_down_when_toptkn) < 0.5)
      return 0;
  } else if (blkp->pb_is_notional || blkp->pb_is_couponbal_notional) {
    if (formula_notional)
      return 0;
    if (blkp->pb_is_notional == 6 && blkp->pb_notional_schedno > 0) {
      SCHED_ANCHOR *sap = cm_deal_schedule(cmop, blkp->pb_notional_schedno);
      if (!sap || sap->sa_sched_has_0_val)
        return 0;
    } else {
      if (!run_time)
        return 1;
      if (blkp->pb_notional_bal >= 0.0005 || cmop->cmo_collatper <= 1)
        return 0;
    }
  }
  if (run_time && blkp->pb_has_deferclaim && cmop->cmo_credit_list)
    for (int i = 0; i < cmop->cmo_n_credits && cmop->cmo_credit_list[i]; i++)
      for (CRED_CLAIM_BUCKET *b = cmop->cmo_credit_list[i]->cred_claim_bucket_list; b; b = b->cbt_next) {
        if (b->cbt_deferclaim_old < 0.0005 && b->cbt_deferclaim_int < 0.0005)
          continue;
        for (int k = 0; b->cbt_assocblk_strv && k < b->cbt_assocblk_strv->strv_n; k++)
          if ((PAYBLOCK *)b->cbt_assocblk_strv->strv_str[k] == blkp)
            return 0;
      }
  return 2;
}

double cm_get_blk_support_curbal(CMO *cmop, PAYBLOCK *blkp) {
  if (!blkp->pb_classp)
    return 0;
  return blkp->pb_bal * balratio(cmop, blkp);
}

double cmo_get_blk_support_shortfall_curbal(CMO *cmop, PAYBLOCK *blkp, int exclude_pik) {
  const CLASS *c = blkp->pb_classp;
  if (!c)
    return 0;
  auto counts = [&](int kind) { return c->class_shortfalls_payback[kind] != 2; };
  const double *acc = blkp->pb_shortfalls_accum;
  double sum = 0;
  if (counts(0))
    sum += acc[0];
  if (counts(1) && !blkp->pb_paid_down_at_start && !(exclude_pik && c->class_shortfalls_earnint[1] == 4))
    sum += acc[1];
  if (counts(2))
    sum += acc[2];
  if (counts(4))
    sum += acc[4];
  if (counts(9))
    sum += acc[5] + acc[6] + acc[7] + acc[8];
  if (counts(10))
    sum += blkp->pb_writedown_accum + acc[10];
  return sum * balratio(cmop, blkp);
}

/* ---- class trees ---- */

namespace {

bool supporting(const PAYBLOCK *b) {
  return (b->pb_real || b->pb_pseudo_type == 9) && !(b->pb_support_bitflag & 1);
}

void zero_selected(CLASS *c, int param, bool inner) {
  if (param & 0x02) {
    c->class_begbal = c->class_curbal = c->class_notional_curbal = 0;
    for (int i : {1, 3, 4, 6})
      c->class_support_vbal[i] = 0;
  }
  if (param & 0x01) {
    c->class_origbal = 0;
    for (int i : {0, 2, 5})
      c->class_support_vbal[i] = 0;
  }
  if (param & 0x04)
    c->class_writedown = 0;
  if (param & 0x08)
    memset((void *)&c->class_excesssub_amt, 0, (size_t)((char *)&c->END_class_SETto0 - (char *)&c->class_excesssub_amt));
  if ((param & 0x10) && inner) {
    if (c->class_did_princ_optimal != 1) {
      c->class_princ_optimal = c->class_princ_amt_start = c->class_princ_amt = 0;
      memset(c->class_princ_optimalv, 0, sizeof c->class_princ_optimalv);
    }
    c->class_int_topay = 0;
    c->class_negam_topay = 0;
    memset(c->class_int_optimalv, 0, sizeof c->class_int_optimalv);
  }
  if (param & 0x20)
    memset(c->class_shortfalls_accum, 0, sizeof(double) * 11);
  if (param & 0x40)
    c->class_QA_optimal_intpay = c->class_QA_non_support_bal = 0;
}

void add_subclass(CLASS *c, const CLASS *s, int param) {
  if (param & 0x02) {
    c->class_begbal += s->class_begbal;
    c->class_curbal += s->class_curbal;
    c->class_notional_curbal += s->class_notional_curbal;
    for (int i : {1, 3, 4, 6})
      c->class_support_vbal[i] += s->class_support_vbal[i];
  }
  if (param & 0x01) {
    c->class_origbal += s->class_origbal;
    for (int i : {0, 2, 5})
      c->class_support_vbal[i] += s->class_support_vbal[i];
  }
  if (param & 0x04)
    c->class_writedown += s->class_writedown;
  if (param & 0x10) {
    if (c->class_did_princ_optimal != 1) {
      c->class_princ_optimal += s->class_princ_optimal;
      c->class_princ_amt_start += s->class_princ_amt_start;
      c->class_princ_amt += s->class_princ_amt;
      for (int i = 0; i < 17; i++)
        c->class_princ_optimalv[i] += s->class_princ_optimalv[i];
      c->class_did_princ_optimal = 2;
    }
    c->class_int_topay += s->class_int_topay;
    c->class_negam_topay += s->class_negam_topay;
    for (int i = 0; i < 16; i++)
      c->class_int_optimalv[i] += s->class_int_optimalv[i];
  }
  if (param & 0x20)
    for (int i = 0; i < 11; i++)
      c->class_shortfalls_accum[i] += s->class_shortfalls_accum[i];
  if (param & 0x40) {
    c->class_QA_optimal_intpay += s->class_QA_optimal_intpay;
    c->class_QA_non_support_bal += s->class_QA_non_support_bal;
  }
}

// A block's original balance as of the base update date, in the deal's
// balance terms.
double orig_support_bal(CMO *cmop, PAYBLOCK *b) {
  const double o = cmo_get_blk_orig_bal(cmop, b, 1, 0, cmop->cmo_base_cdu_date);
  return o * balratio(cmop, b);
}

void add_block(CMO *cmop, CLASS *c, PAYBLOCK *b, double f, int param) {
  const bool sup = supporting(b);
  if (b->pb_is_notional) {
    if (param & 0x02) {
      if (c->class_is_notional == 4)
        c->class_notional_curbal += b->pb_bal * f;
      if (sup) {
        const double s = cm_get_blk_support_curbal(cmop, b) * f;
        c->class_support_vbal[1] += s;
        c->class_support_vbal[3] += s;
        c->class_support_vbal[4] += cmo_get_blk_support_shortfall_curbal(cmop, b, 0) * f;
      }
    }
    if ((param & 0x01) && sup && !(b->pb_support_bitflag & 0x80)) {
      const double o = orig_support_bal(cmop, b) * f;
      c->class_support_vbal[0] += o;
      c->class_support_vbal[2] += o;
    }
  } else {
    if (param & 0x02) {
      c->class_begbal += b->pb_bal_prev * f;
      c->class_curbal += b->pb_bal * f;
      if (sup) {
        c->class_support_vbal[1] += cm_get_blk_support_curbal(cmop, b) * f;
        c->class_support_vbal[4] += cmo_get_blk_support_shortfall_curbal(cmop, b, 0) * f;
      } else if (b->pb_no_support_balance) {
        c->class_support_vbal[6] += cm_get_blk_support_curbal(cmop, b) * f;
      }
    }
    if (param & 0x01) {
      c->class_origbal += b->pb_orig_bal * f;
      if ((sup && !(b->pb_support_bitflag & 0x80)) || b->pb_no_support_balance)
        c->class_support_vbal[b->pb_no_support_balance ? 5 : 0] += orig_support_bal(cmop, b) * f;
    }
    if (param & 0x04)
      c->class_writedown += b->pb_writedown * f;
  }
  const bool real = b->pb_real || b->pb_pseudo_type == 9;
  if ((param & 0x20) && real && !b->pb_paid_down_at_start)
    for (int i = 0; i < 11; i++)
      c->class_shortfalls_accum[i] += b->pb_shortfalls_accum[i] * f;
  if (param & 0x40) {
    if (real && !b->pb_no_support_coupon && !b->pb_is_supplemental)
      c->class_QA_optimal_intpay += (b->pb_optimal_intpay - b->pb_couponcap_short) * f;
    if (b->pb_no_support_balance)
      c->class_QA_non_support_bal += b->pb_bal * f;
  }
}

// A message of the class checks, inside a begin-error-checking bracket.
template <class... A>
void class_message(CMO *cmop, int level, const char *fmt, A... args) {
  cm_checkf(cmop, level, fmt, args...);
}

void refresh_one(CMO *cmop, CLASS *c, int param) {
  const bool inner = c->class_vsubclasses && c->class_nsubclasses > 0;
  zero_selected(c, param, inner);
  if (inner) {
    for (int i = 0; i < c->class_nsubclasses; i++) {
      CLASS *s = c->class_vsubclasses[i];
      refresh_one(cmop, s, param);
      if (s->class_po_related_senior)
        cm_not_yet(cmop, "promoted PO classes");
      add_subclass(c, s, param);
    }
  } else {
    if (!(c->class_writedown_bal_type & 1))
      cm_fatalf(cmop, "REFRESH_TREE: writedown type not PRORATA for leaf-up class %s", cm_longname(c->class_name));
    for (int i = 0; i < c->class_nblocks; i++)
      if (PAYBLOCK *b = c->class_vblocks[i])
        add_block(cmop, c, b, c->class_vsubclass_fracs ? c->class_vsubclass_fracs[i] : 1.0, param);
  }
  for (int i = 0; i < c->class_nrelated_po && c->class_vrelated_po; i++) {
    CLASS *po = c->class_vrelated_po[i];
    if (po->class_po_related_senior == c)
      cm_not_yet(cmop, "promoted PO classes");
    if (cm_checking(cmop, 1))
      class_message(cmop, 1, "class %s is in class_vrelated_po of class %s, but class_po_related_senior is %s",
                    cm_longname(po->class_name), cm_longname(c->class_name),
                    po->class_po_related_senior ? cm_longname(po->class_po_related_senior->class_name) : "null");
  }
  if (param & 0x80)
    c->class_support_vbal[7] = c->class_support_vbal[1];
  if (c->class_curbal < -1 && cm_checking(cmop, 10))
    class_message(cmop, 10, "Class %s has negative balance %f", cm_longname(c->class_name), c->class_curbal);
}

}  // namespace

void cm_refresh_class_trees(CMO *cmop, CLASS *classp, REFRESH_CLASS_TREE_PARAM param) {
  if (classp) {
    refresh_one(cmop, classp, param);
    return;
  }
  if (cmop->cmo_vtop_classes) {
    for (int i = 0; i < cmop->cmo_ntop_classes; i++)
      refresh_one(cmop, cmop->cmo_vtop_classes[i], param);
  } else if (cmop->cmo_root_classp) {
    // Until the deal lists its top classes, the main tree's root is the one.
    refresh_one(cmop, cmop->cmo_root_classp, param);
  }
  if (!(param & 0x0b) || !cmop->cmo_v_pseudo_classes)
    return;
  for (int i = 0; i < cmop->cmo_n_pseudo_classes && cmop->cmo_v_pseudo_classes[i]; i++) {
    CLASS *c = cmop->cmo_v_pseudo_classes[i];
    zero_selected(c, param & 0x0b, false);
    const bool inner = c->class_vsubclasses && c->class_nsubclasses > 0;
    if (inner) {
      for (int k = 0; k < c->class_nsubclasses; k++)
        add_subclass(c, c->class_vsubclasses[k], param & 0x03);
    } else {
      for (int k = 0; k < c->class_nblocks; k++) {
        PAYBLOCK *b = c->class_vblocks[k];
        if (!b)
          continue;
        if (b->pb_is_notional) {
          if ((param & 0x02) && c->class_is_notional == 4)
            c->class_notional_curbal += b->pb_bal;
          continue;
        }
        add_block(cmop, c, b, 1.0, param & 0x03);
      }
    }
    if ((param & 0x80) && (c->class_support_bitflag & 0x10))
      cm_not_yet(cmop, "class support formulas");
  }
}

/* ---- the period-start reset and collateral paid-down tests ---- */

namespace {

CMO__GROUP *group_of(CMO *cmop, int groupno) {
  if (groupno < 0 || groupno > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[groupno])
    return cm_group_errdieno(cmop, groupno);
  return cmop->cmo_vgroupp[groupno];
}

// A ground group's associated groups have all paid down by period k.
int assoc_paid_down(CMO *cmop, const CMO__GROUP *g, int k, int include_paid_down_per, int use_tranche_per) {
  for (int i = 0; i < g->group_nassoc_groups; i++) {
    const CMO__GROUP *a = group_of(cmop, g->group_vassoc_groups[i]);
    int per = use_tranche_per ? a->group_paid_down_collatper_for_tranches : a->group_paid_down_collatper;
    if (a->group_paid_down_by_deal_collatper && a->group_paid_down_by_deal_collatper < per)
      per = a->group_paid_down_by_deal_collatper;
    if (k < per || (k == per && !include_paid_down_per))
      return 0;
  }
  return 1;
}

int collatper_of(CMO *cmop) { return cmop->cmo_curper - cmop->cmo_startper + 1; }

}  // namespace

int cm_all_assoc_groups_paid_down(CMO *cmop, CMO__GROUP *groupp, int k, int include_paid_down_per, int use_tranche_per) {
  if (groupp->group_is_ground_group)
    return groupp->group_nassoc_groups > 0 ? assoc_paid_down(cmop, groupp, k, include_paid_down_per, use_tranche_per)
                                           : 0;
  if (groupp->group_subset_toptkn)
    return 0;
  int gno = -1;
  for (int i = 0; i <= cmop->cmo_max_groupno; i++)
    if (cmop->cmo_vgroupp[i] == groupp)
      gno = i;
  for (int i = 1; i <= cmop->cmo_max_groupno; i++) {
    CMO__GROUP *ground = cmop->cmo_vgroupp[i];
    if (!ground || !ground->group_is_ground_group || !cm_group_is_in_groupX(cmop, i, gno, 0))
      continue;
    if (!assoc_paid_down(cmop, ground, k, include_paid_down_per, use_tranche_per))
      return 0;
  }
  return 1;
}

int cm_extend_blk_with_cred_maturbal(CMO *cmop, PAYBLOCK *blkp) {
  if (!blkp->pb_cred_maturbal_curper || cmop->cmo_curper >= blkp->pb_cred_maturbal_curper)
    return 0;
  if (blkp->pb_bal >= 5e-4)
    return 1;
  return (blkp->pb_cred_maturbal_covers & 2) && blkp->pb_writedown_accum >= 5e-4 ? 1 : 0;
}

int cm_pay_tranche_collat_paiddown(CMO *cmop, PAYBLOCK *blkp) {
  if (cmop->cmo_curper > cmop->cmo_lastper)
    return 1;
  if (cmop->cmo_with_historical_collat)
    return 0;
  const int k = collatper_of(cmop);
  int answer;
  bool terminated = false;
  if (cmop->cmo_deal_terminate_info.cmo_deal_terminate_date) {
    terminated = cmop->cmo_deal_terminate_collatper > 0 && k >= cmop->cmo_deal_terminate_collatper;
    answer = terminated ? 1 : 0;
  } else if (cmop->cmo_account >= 5e-4) {
    answer = 0;
  } else if (blkp) {
    CMO__GROUP *g = group_of(cmop, blkp->pb_groupno);
    if (!g->group_paid_down_by_deal_collatper && k < g->group_paid_down_collatper_for_tranches)
      answer = 0;
    else if (g->group_is_ground_group && g->group_nassoc_groups == 1)
      answer = 1;
    else
      answer = cm_all_assoc_groups_paid_down(cmop, g, k, 1, 1);
  } else {
    answer = 1;
    for (int i = 0; i <= cmop->cmo_max_groupno && cmop->cmo_vgroupp; i++) {
      const CMO__GROUP *g = cmop->cmo_vgroupp[i];
      if (g && g->group_is_ground_group && !g->group_paid_down_by_deal_collatper &&
          g->group_paid_down_collatper_for_tranches > k)
        answer = 0;
    }
  }
  if (answer && cmop->cmo_deal_has_maturity_bal_cred && !group_of(cmop, 0)->group_paid_down_by_deal_collatper &&
      !terminated)
    for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
      if (blkp && cmop->cmo_deal_has_independent_groups && cm_independent_groups(cmop, b->pb_groupno, blkp->pb_groupno))
        continue;
      if (cm_extend_blk_with_cred_maturbal(cmop, b))
        return 0;
    }
  return answer;
}

int cm_blk_collat_paiddown(CMO *cmop, PAYBLOCK *blkp) {
  if (cmop->cmo_deal_has_independent_groups) {
    CMO__GROUP *g = group_of(cmop, blkp->pb_groupno);
    if (cm_all_assoc_groups_paid_down(cmop, g, collatper_of(cmop), 1, 0))
      if (g->group_paid_down_by_deal_collatper || !cmop->cmo_deal_has_maturity_bal_cred ||
          !cm_extend_blk_with_cred_maturbal(cmop, blkp))
        return 1;
  }
  return cm_pay_tranche_collat_paiddown(cmop, nullptr);
}

void cm_init_block_flags(CMO *cmop) {
  const int k = collatper_of(cmop);
  // Rolling arrays carry element 0 into the new period's slot.
  if (k > 0)
    for (int b = 1; b < cmop->cmo_n_symvars && cmop->cmo_symvar_list; b++) {
      const SYMVAR *sv = cmop->cmo_symvar_list[b];
      if (!sv || sv->symvar_array_rolling_anchor_bucketno != b)
        continue;
      const int cur = cm_translate_rolling_array(cmop, b, cmop->cmo_curper);
      const int prev = cm_translate_rolling_array(cmop, b, cmop->cmo_curper - 1);
      if (cmop->cmo_symvar_list[cur] && cmop->cmo_symvar_list[prev])
        cmop->cmo_symvar_list[cur]->symvar_val = cmop->cmo_symvar_list[prev]->symvar_val;
    }
  for (PAYBLOCK *blkp = cmop->cmo_blocks; blkp; blkp = blkp->pb_next) {
    if (blkp->pb_skip_calc_cf == 1) {
      if (!cmop->cmo_deal_has_independent_groups ||
          (cmop->cmo_alteroptp && cmop->cmo_alteroptp->alto_keep_independent_groups))
        cm_fatalf(cmop, "%s", "CM_INIT_BLOCK_FLAGS: block of an independent group in a deal without them");
      CMO__GROUP *g = group_of(cmop, blkp->pb_groupno);
      const bool paid_down = g->group_paid_down_collatper < k &&
                             ((g->group_is_ground_group && g->group_nassoc_groups == 1) ||
                              cm_all_assoc_groups_paid_down(cmop, g, k, 0, 0));
      if (k > 1 && paid_down) {
        blkp->pb_skip_calc_cf = 2;
        cm_init_one_block_flags(cmop, blkp);
        blkp->pb_bal = blkp->pb_notional_bal = blkp->pb_begnotional_bal = 0;
      }
    }
    if (blkp->pb_skip_calc_cf == 2)
      continue;
    cm_init_one_block_flags(cmop, blkp);
    blkp->pb_couponcap_evaled_rate = 0;
    if (!cmop->cmo_deal_has_block_stages && !cmop->cmo_deal_has_intpay_when)
      cmo_init_block_ndays_accrue_int(cmop, blkp, 1);
  }
  for (IRR *irrp = cmop->cmo_irr_list; irrp; irrp = irrp->irr_next)
    cm_init_one_block_flags(cmop, &irrp->irr_pseudo_block);
  if (cmop->cmo_credit_list && cmop->cmo_n_credits > 0 && cmop->cmo_credit_list[0])
    cm_not_yet(cmop, "credit enhancements");
  for (TRANCHE *trp = cmop->cmo_tranches; trp; trp = trp->t_next)
    if (trp->t_dskiofldsp) {
      orvelsys_free(trp->t_dskiofldsp, 0, &cmop->cmo_orvelsys, nullptr);
      trp->t_dskiofldsp = nullptr;
    }
  const bool expenses = cmop->cmo_expense_list != nullptr;
  if (expenses) {
    cmop->cmo_expense_paid = 0;
    // Not yet computed this period.
    for (EXPENSE *e = cmop->cmo_expense_list; e; e = e->exp_next) {
      e->exp_curdue_amt = -9999999;
      e->exp_curpaid_amt = 0;
    }
  }
  for (int i = 0; i <= cmop->cmo_max_groupno && cmop->cmo_vgroupp; i++) {
    CMO__GROUP *g = cmop->cmo_vgroupp[i];
    if (!g)
      continue;
    if (expenses)
      g->group_expense_from_collect = g->group_expense_paid = 0;
    g->group_servfee_paid_by_rules = g->group_buy_collat_hold = g->group_ocmo_buy_collat_for_reporting = 0;
    g->group_cfreinv_per_from_credp = 0;
    if (g->group_cashp)
      g->group_cashp->grpcash_reinv_pips_int = 0;
    if (cmop->cmo_has_account_holdbacks)
      for (ACCOUNT_HOLDBACK *ahbp : g->group_ahbp)
        if (ahbp)
          ahbp->ahb_holdback_frac = ahbp->ahb_new_holdback = ahbp->ahb_released_amt = ahbp->ahb_loss_amt = 0;
  }
  for (HEDGE *h = cmop->cmo_hedge_list; h; h = h->hedge_next)
    for (HEDGELEG *l = h->hedge_leg_list; l; l = l->hleg_next) {
      l->hleg_optpmt_calculated &= 0x40;
      l->hleg_amt_paid = 0;
    }
  cmop->cmo_payrule_controls[0] = cmop->cmo_payrule_controls[1] = 0;
  for (CMO_TOLERANCE *tolp : cmop->cmo_v_tolerancep)
    if (tolp && tolp->tol_toptkn)
      tolp->tol_toptkn_evaluated = 0;
  if (cmop->cmo_dynamic_defined_bdcp_strv && cmop->cmo_dynamic_defined_bdcp_strv->strv_n > 0)
    cm_not_yet(cmop, "run-time business-day centres");
}

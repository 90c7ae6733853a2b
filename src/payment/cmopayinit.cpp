// The run set-up: before the first period of a payment run every block,
// tranche, class, credit, expense, trigger, group and DEFINE variable is put
// back where it stood at the latest update file, or at issue when none is in
// force.
#include <cstring>

#include "deal/cmoclock.h"
#include "deal/cmoerr.h"
#include "engine/cmogroup.h"
#include "parser/cmodefine.h"
#include "payment/cmoint.h"
#include "payment/cmopaytr.h"
#include "payment/cmopayrun.h"
#include "payment/cmorules.h"
#include "sys/datecalc.h"

namespace {

constexpr double kUnset = -1e20;
constexpr double kNotYetSet = 8888888;
constexpr long kNotYet = 99999999;
constexpr int kNotPaidDown = 1200;
constexpr double kTinyBal = 0.0005;
constexpr int kExportDefine = 5, kDynamicDefine = 3;

bool has_stages(const PAYBLOCK *b) {
  return b->pb_cdi_stages.pbs_next || b->pb_v_scen_stages || b->pb_hist_stagep;
}

bool is_floater(const PAYBLOCK *b) {
  const int ix = b->pb_cdi_stages.pbs_coupon_index;
  return ix >= 0 && ix != 9999;
}

bool indep_groups(CMO *cmop) {
  return cmop->cmo_deal_has_independent_groups &&
         !(cmop->cmo_alteroptp && cmop->cmo_alteroptp->alto_keep_independent_groups);
}

template <class F>
void each_credit(CMO *cmop, F &&f) {
  for (int i = 0; cmop->cmo_credit_list && i < cmop->cmo_n_credits; i++)
    if (CREDIT *c = cmop->cmo_credit_list[i])
      f(c, i);
}

// Stages made current as of the latest update file's pay date, history
// rebuilt when the update file says so, scenario stages for a fresh run.
void set_up_block_stages(CMO *cmop, PAYBLOCK *b, int fresh) {
  if (!has_stages(b))
    return;
  if ((b->pb_has_cdu_stage_info & 2) && !(b->pb_has_cdu_stage_info & 1)) {
    cmo_free_stages_list(cmop, b->pb_hist_stagep);
    b->pb_hist_stagep = nullptr;
    cm_init_block_hist_stages(cmop, b);
  }
  if (fresh)
    cm_init_block_scen_stages(cmop, b);
  cmo_set_current_stagep(cmop, b, cm_cdu_date_to_deal_paydate(cmop, cmop->cmo_latest_cdu_date), 1);
}

void init_block(CMO *cmop, PAYBLOCK *b, int fresh) {
  b->pb_track_writedown = 0;
  b->pb_normal_ndays_accrue_int = 0;
  b->pb_prev_notional_bal_unreliable = 0;
  b->pb_checking_paid_down_with_bal = 0;
  b->pb_prev_notional_bal = kNotYetSet;
  b->pb_is_notional &= 0x7f;
  if (cmop->cmo_startper < b->pb_cdi_stages.pbs_firstpay_period)
    cmop->cmo_deal_has_block_before_firstpay_period = 1;
  cm_update_all_vshortfall_delay(cmop, b, 1);
  if (b->pb_pay_when_toptkn)
    cm_init_one_block_intpay_when_flag(cmop, b);
  set_up_block_stages(cmop, b, fresh);
  b->pb_need_cleanup = 0;
  b->pb_flr_exceeded = 0;
  b->pb_cap_exceeded = 0;
  if (indep_groups(cmop))
    b->pb_skip_calc_cf = (char)(cm_group_not_in_single_tranche_assoc_group(cmop, b->pb_groupno) ? 1 : 0);
  if (cmop->cmo_cdu_active) {
    b->pb_prev_intpay_date = b->pb_lastcdu_prev_intpay_date;
    b->pb_optimal_intpay_on_reduced_bal = b->pb_lastcdu_opt_intpay_on_reduced_bal;
  } else {
    b->pb_prev_intpay_date = b->pb_start_prev_intpay_date;
    b->pb_optimal_intpay_on_reduced_bal = 0;
  }
  b->pb_wdbalint_accrued_on_reduced_bal = 0;
  if (b->pb_credit_support_lastcdu.credsupp_fully_insured && cmop->cmo_credsupp_ignore_fully_insured != 1) {
    b->pb_unrealized_writedown_accum = 0;
    b->pb_unrealized_writedown_accum_group_directed = 0;
  } else {
    b->pb_unrealized_writedown_accum = b->pb_lastcdu_unrealized_writedown_accum;
    b->pb_unrealized_writedown_accum_group_directed = b->pb_lastcdu_unrealized_writedown_accum_group_directed;
  }
  if (fresh && is_floater(b) && b->pb_coupon == 0 && cmop->cmo_use_vindex0 && !cmop->cmo_running_cfs_when_parsing)
    cm_not_yet(cmop, "floating coupons");
}

void init_tranche(CMO *cmop, TRANCHE *t, int fresh) {
  if (fresh) {
    t->t_matur_int = t->t_matur_princ = t->t_lockout_princ = 0;
    t->t_remterm_int = t->t_remterm_princ = 0;
    t->t_abpd_matur_curper = 0;
    t->t_paid_down_curper = kNotPaidDown;
    if (t->t_pnotep)
      memset(t->t_pnotep->pnote_internal_info_buff, 0, sizeof t->t_pnotep->pnote_internal_info_buff);
    if (cmop->cmo_tranche_scale_frac && t->t_trancheno >= 0) {
      for (STANDARDVAR *sv = cmop->cmo_standardvars; sv; sv = sv->standardvar_next) {
        if (!sv->standardvar_typename || strcmp(sv->standardvar_typename, "TR_SCALE_PCT") != 0)
          continue;
        cmop->cmo_tranche_scale_frac[t->t_trancheno] = 1.0;
        if (sv->standardvar_assocno != t->t_trancheno || sv->standardvar_n_override < 1 || !sv->standardvar_v_override)
          continue;
        if (sv->standardvar_range_list)
          cm_not_yet(cmop, "standard variables");
        cmop->cmo_tranche_scale_frac[t->t_trancheno] = sv->standardvar_v_override[0] * 0.01;
        break;
      }
    }
  }
  t->t_collat_has_paid_down = 0;
  t->t_balpay = t->t_princpay = t->t_intpay = 0;
  if (indep_groups(cmop) && t->t_binfop) {
    bool all_skip = true;
    for (BLOCKPCT *bp = t->t_binfop; bp; bp = bp->bpct_next)
      if (bp->bpct_blkp && !bp->bpct_blkp->pb_skip_calc_cf)
        all_skip = false;
    t->t_skip_calc_cf = all_skip ? 1 : 0;
  }
}

void init_indices(CMO *cmop) {
  const DEAL_CLOCK_INFO &dci = cmop->cmo_deal_clock_info;
  cmop->cmo_idx_need_date = addmo_yyyymmdd(cmop->cmo_cur_paydate, -dci.dci_idx_deal_offset);
  CMOENV *env = cm_get_cur_cmoenvp(cmop);
  if (cmop->cmo_accept_extended_index_list && env && env->cmoenv_max_n_index_name > cmop->cmo_max_n_index_info)
    cm_fill_deal_extended_index_info(cmop);
  for (int i = 0; cmop->cmo_vindex_info && i <= cmop->cmo_max_n_index_info; i++) {
    CMINDEX *ix = cmop->cmo_vindex_info[i];
    if (!ix)
      continue;
    ix->cmi_trigger = ix->cmi_init_trigger;
    ix->cmi_index_dfcast.dcinf_cur_dv_fcast_flag = 1;
    ix->cmi_index_dfcast.dcinf_cur_dv_pos = 0;
    for (CMIHIST *h = ix->cmi_cmihistp; h; h = h->cmih_next) {
      if (h->cmih_cur_determ_offset_businessdayp &&
          h->cmih_cur_determ_offset_businessdayp != h->cmih_parsed_determ_offset_businessdayp)
        cmo_free_businessdayp(cmop, &h->cmih_cur_determ_offset_businessdayp);
      h->cmih_cur_determ_offset_businessdayp = h->cmih_parsed_determ_offset_businessdayp;
    }
  }
}

void init_groups(CMO *cmop) {
  cm_for_each_group(cmop, [&](CMO__GROUP *gp) {
    for (LOANSTAT *&ls : gp->group_loanstat_list)
      cm_free_loanstatp(cmop, &ls);
    gp->group_shiftint_reduce_test = 2;
    gp->group_shiftint_already_this_per = 0;
    if (gp->group_oc_struct && gp->group_oc_struct->oc_stepdown_test_sticky == 2)
      gp->group_oc_struct->oc_stepdown_test_sticky = 1;
    gp->group_cfreinv_payrule_from_credp = gp->group_cfreinv_payrule = 0;
    gp->group_cfreinv_per_from_credp = gp->group_cfreinv_per = 0;
    if (cmop->cmo_has_account_holdbacks)
      cm_init_holdback_status(cmop, gp);
    if (gp->group_has_start_group_rules) {
      gp->group_pda_amt = 0;
      gp->group_cleanup_borrowed_pda = 0;
    }
  });
  cmop->cmo_group_loanstat_updated_to = cmop->cmo_startper - 1;
}

// DEFINE scalars from their start values, rolling arrays from their anchors.
void init_symvars(CMO *cmop, int cdu_active) {
  for (int i = 0; cmop->cmo_symvar_list && i < cmop->cmo_n_symvars; i++) {
    SYMVAR *sv = cmop->cmo_symvar_list[i];
    if (!sv || sv->symvar_is_systemvar)
      continue;
    const int a = sv->symvar_array_rolling_anchor_bucketno;
    if (a == 0)
      sv->symvar_val = cdu_active ? sv->symvar_lastcdu_startval : sv->symvar_startval;
    else if (a == i)
      cm_init_rolling_symvar_array(cmop, i, cdu_active);
  }
}

// Schedule 1 when it is the shifting-interest schedule.
SCHED_ANCHOR *shift_schedule(CMO *cmop) {
  if (cmop->cmo_nschedules <= 0)
    return nullptr;
  for (SCHED_ANCHOR *sa = cmop->cmo_schedules; sa; sa = sa->sa_next)
    if (sa->sa_schedno == 1)
      return strcmp(sa->sa_name, "SHIFT%") == 0 ? sa : nullptr;
  return nullptr;
}

void init_irr_coupon(CMO *cmop, IRR *irr) {
  if (irr->irr_coupon_stdvar > 0)
    cm_not_yet(cmop, "standard variables");
  irr->irr_pseudo_block.pb_coupon = irr->irr_coupon;
}

// Balances, notionals, coupons and shortfalls of the blocks as the update
// file leaves them.
void cdu_block_state(CMO *cmop, PAYBLOCK *b) {
  b->pb_bal = cm_block_bal_at_factor(b, b->pb_lastcdu_factor);
  if (b->pb_intbal_delay == 1)
    b->pb_notional_bal = cm_block_bal_at_factor(b, b->pb_lastcdu_prev_factor);
  else if (b->pb_is_couponbal_notional)
    b->pb_notional_bal = cm_notional_blkbal2(cmop, b, 1, 1, 0, -1);
  else
    b->pb_notional_bal = b->pb_bal;
  b->pb_bal_prev = b->pb_bal;
  // The floaters whose coupons come from their index (step 7) are refused there.
  b->pb_curcoupon = b->pb_lastcdu_curcoupon;
  b->pb_prevcoupon = b->pb_lastcdu_prevcoupon;
  b->pb_1stprincpay = b->pb_lastcdu_1stprincpay;
  if ((b->pb_real || b->pb_pseudo_type == 9) && b->pb_bal < b->pb_cleanup_tol && b->pb_bal >= kTinyBal &&
      !b->pb_is_notional) {
    b->pb_need_cleanup = b->pb_pays_from_spread ? 2 : 1;
    cmop->cmo_cleanup_n_blocks++;
  }
  memcpy(b->pb_shortfalls_accum, b->pb_shortfalls_lastcdu_accum, sizeof b->pb_shortfalls_accum);
  b->pb_writedown_accum = b->pb_shortfalls_accum[2];
  b->pb_prev_writedown_accum = b->pb_writedown_accum;
  b->pb_begnotional_bal = -1.0;
}

void start_block_state(CMO *cmop, PAYBLOCK *b) {
  b->pb_bal = cm_block_bal_at_factor(b, b->pb_start_factor);
  if (b->pb_intbal_delay == 1)
    b->pb_notional_bal = b->pb_orig_bal;
  else if (b->pb_is_couponbal_notional)
    b->pb_notional_bal = cm_notional_blkbal2(cmop, b, 1, 1, 0, -1);
  else
    b->pb_notional_bal = b->pb_bal;
  b->pb_bal_prev = b->pb_bal;
  b->pb_curcoupon = b->pb_start_curcoupon;
  b->pb_prevcoupon = b->pb_start_prevcoupon;
  b->pb_1stprincpay = b->pb_start_1stprincpay > cmop->cmo_cur_paydate ? kNotYet : b->pb_start_1stprincpay;
  memset(b->pb_shortfalls_accum, 0, sizeof b->pb_shortfalls_accum);
  b->pb_writedown_accum = b->pb_prev_writedown_accum = 0;
  b->pb_begnotional_bal = -1.0;
}

// Step 21: the state the latest update file records.
void cdu_state(CMO *cmop) {
  if (cmop->cmo_lastcdu_prevpmt_bv > 0)
    cmop->cmo_prevpmt_bv = cmop->cmo_lastcdu_prevpmt_bv;
  cmop->cmo_crossover_date = cmop->cmo_crossover_known_date;
  init_symvars(cmop, 1);
  each_credit(cmop, [&](CREDIT *c, int i) {
    if (cmop->cmo_credit_curbals)
      cmop->cmo_credit_curbals[i] = c->cred_lastcdu_bal;
    if (cmop->cmo_credit_accums)
      cmop->cmo_credit_accums[i] = c->cred_totpayout_lastcdu_accum;
    for (CRED_CLAIM_BUCKET *cb = c->cred_claim_bucket_list; cb; cb = cb->cbt_next) {
      cb->cbt_deferclaim_old = cb->cbt_lastcdu_deferclaim_old;
      cb->cbt_deferclaim_int = cb->cbt_lastcdu_deferclaim_int;
    }
  });
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
    cdu_block_state(cmop, b);
  for (IRR *irr = cmop->cmo_irr_list; irr; irr = irr->irr_next) {
    PAYBLOCK *pb = &irr->irr_pseudo_block;
    pb->pb_bal = irr->irr_lastcdu_bal;
    pb->pb_prev_intpay_date = pb->pb_lastcdu_prev_intpay_date;
    if (pb->pb_prev_intpay_date == 0 && irr->irr_addl_bal_list)
      cm_not_yet(cmop, "IRR additional balances");
    irr->irr_accrual_basis = irr->irr_lastcdu_accrual_basis;
    irr->irr_accrual_end_curper = 0;
    init_irr_coupon(cmop, irr);
  }
  for (SCHED_ANCHOR *sa = cmop->cmo_schedules; sa; sa = sa->sa_next) {
    sa->sa_trigger = sa->sa_lastcdu_trigger;
    sa->sa_shortfall = sa->sa_lastcdu_shortfall;
  }
  cm_for_each_group(cmop, [&](CMO__GROUP *gp) {
    gp->group_delinq_accum = gp->group_lastcdu_delinq_amt;
    gp->group_hazard_accum = gp->group_lastcdu_hazard_amt;
    gp->group_bankrp_accum = gp->group_lastcdu_bankrp_amt;
    gp->group_fraud_accum = gp->group_lastcdu_fraud_amt;
    gp->group_liquidate_accum = gp->group_start_liquidate_accum;
    gp->group_default_accum = gp->group_start_default_accum;
    if (gp->group_lastcdu_shiftint_frac < 0) {
      gp->group_shiftint_frac = 1.0;
      if (SCHED_ANCHOR *sa = shift_schedule(cmop)) {
        const int known = cmop->cmo_nmonth_known_cf;
        const long date = known > 0 ? addmo_yyyymmdd(cmop->cmo_cur_paydate, known) : cmop->cmo_cur_paydate;
        gp->group_shiftint_frac = cm_schedule_val(cmop, sa, date, 0);
      }
      gp->group_shiftint_priorend_frac = gp->group_shiftint_frac;
      gp->group_shiftint_stuck = 0;
    } else {
      gp->group_shiftint_frac = gp->group_lastcdu_shiftint_frac;
      gp->group_shiftint_priorend_frac = gp->group_lastcdu_shiftint_priorend_frac;
      gp->group_shiftint_stuck = gp->group_lastcdu_shiftint_fail_stuck;
    }
    if (cmop->cmo_use_hist_delinq == 1) {
      for (int m = 0; m < GROUP_N_LOANSTAT_MONTHS; m++)
        if (gp->group_lastcdu_loanstat_list[m])
          cm_grp_loanstat_cpy(cmop, gp, &gp->group_loanstat_list[m], gp->group_lastcdu_loanstat_list[m]);
    } else if (cmop->cmo_use_hist_delinq == 2) {
      gp->group_loanstat_list[0] = cm_make_cur_group_loanstat(cmop, gp);
    }
  });
}

// Step 22: the state at issue.
void start_state(CMO *cmop) {
  cmop->cmo_crossover_date = 0;
  init_symvars(cmop, 0);
  each_credit(cmop, [&](CREDIT *c, int i) {
    if (cmop->cmo_credit_curbals)
      cmop->cmo_credit_curbals[i] = c->cred_orig_bal;
    if (cmop->cmo_credit_accums)
      cmop->cmo_credit_accums[i] = c->cred_totpayout_lastcdu_accum;
  });
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
    start_block_state(cmop, b);
  for (IRR *irr = cmop->cmo_irr_list; irr; irr = irr->irr_next) {
    PAYBLOCK *pb = &irr->irr_pseudo_block;
    pb->pb_bal = pb->pb_orig_bal;
    pb->pb_prev_intpay_date = pb->pb_start_prev_intpay_date;
    irr->irr_accrual_basis = pb->pb_bal;
    irr->irr_accrual_end_curper = 0;
    init_irr_coupon(cmop, irr);
  }
  cm_for_each_group(cmop, [&](CMO__GROUP *gp) {
    gp->group_delinq_accum = gp->group_hazard_accum = gp->group_bankrp_accum = gp->group_fraud_accum = 0;
    gp->group_liquidate_accum = gp->group_default_accum = 0;
    gp->group_shiftint_frac = gp->group_shiftint_priorend_frac = 1.0;
    gp->group_shiftint_stuck = 0;
  });
}

void init_triggers(CMO *cmop) {
  cmop->cmo_trigger_what_if_eval_flag = 0;
  cmop->cmo_running_trigger_what_if_eval = 0;
  for (TRIGGER_INFO *t = cmop->cmo_trigger_list; t; t = t->trig_next) {
    t->trig_curper = cmop->cmo_curper;
    for (TRIGGER_VAL *v : {&t->trig_testval, &t->trig_targetval, &t->trig_trigval})
      v->trigv_curval = v->trigv_startval;
    t->trig_effective_flag = 1;
    for (TRIGMISCVAL *m = t->trig_miscval_list; m; m = m->trigmisc_next) {
      if (m->trigmisc_val.trigv_startval == kNotYetSet)
        cm_not_yet(cmop, "triggers");
    }
  }
}

// Step 26: effective-when conditions of the triggers the rules use.
void eval_trigger_effective(CMO *cmop) {
  const bool only_used = cmop->cmo_alteroptp && (cmop->cmo_alteroptp->alto_ignore_descriptive_info & 4);
  bool reset = false;
  for (TRIGGER_INFO *t = cmop->cmo_trigger_list; t; t = t->trig_next) {
    if (only_used && !t->trig_referenced_in_payrules)
      continue;
    t->trig_effective_flag = 1;
    if (t->trig_effective_when_expr)
      cm_not_yet(cmop, "triggers");
    if (t->trig_sticky_flag)
      reset = true;
  }
  if (reset)
    cmo_reset_definevar_flags(cmop, 1);
}

}  // namespace

void cm_init_status(CMO *cmop, int set_mode) {
  const int fresh = set_mode;
  // 1. Deal balances and flags.
  cmop->cmo_deal_curbal = cmop->cmo_lastcdu_dealbal;
  cmop->cmo_deal_curbal_nosupport = cmop->cmo_lastcdu_dealbal_nosupport;
  cmop->cmo_optredeem_did_date = cmop->cmo_optredeem_1st_date = 0;
  cmop->cmo_where_collars_failed = 0;
  cmop->cmo_cleanup_n_blocks = 0;
  cmop->cmo_deal_has_rule_writedown = 0;
  cmop->cmo_bv_amt = cmop->cmo_cleanup_borrowed_bv = cmop->cmo_prev_bondvalue = 0;
  cmop->cmo_prevpmt_bv = cmop->cmo_deal_curbal;
  cmop->cmo_collars_failed_forever = cmop->cmo_collars_failed = 0;
  cmop->cmo_final_cleanup = 0;
  cmop->cmo_idx_need_date_for_explicit_index_lag = 0;
  cmop->cmo_running_get_index_val_for_addl_int_reset = 0;
  if (cmop->cmo_has_util_vaddl_pmt_info)
    cm_not_yet(cmop, "additional-payment information");
  // 2. The terminate date in force.
  if (fresh) {
    const CMO_DEAL_TERMINATE_INFO &ti = cmop->cmo_deal_terminate_info;
    const bool changed = cmop->cmo_current_deal_terminate_date != ti.cmo_deal_terminate_date;
    if (changed) {
      cmop->cmo_current_deal_terminate_date = ti.cmo_deal_terminate_date;
      cmop->cmo_current_deal_terminate_curper = cmop->cmo_deal_terminate_curper;
    }
    if (changed || (cmop->cmo_treat_deal_terminal_curper_as & 4))
      cm_reset_settle_info(cmop);
  }
  // 3. Optional-redemption run state.
  cmop->cmo_optr_as_terminate_date_collatper = 0;
  cmop->cmo_optr_as_terminate_date = 0;
  cmop->cmo_optr_as_terminate_date_save = 0;
  cmop->cmo_deal_has_optrw_todo_date = 0;
  cmop->cmo_possible_optr_todo_date_curper = cmop->cmo_startper - 1;
  cmop->cmo_deal_terminate_extend_beyond_optr &= ~2;
  // 4. Interest shortfalls of the groups, pay-rule loan values.
  cm_cleanup_all_grp_intshort(cmop, -1);
  if (cmop->cmo_definevar_payruleloanval_anchor && cmop->cmo_mpip)
    cm_not_yet(cmop, "loan values");
  // 5. Run-time business-day centres.
  if (fresh) {
    cmop->cmo_last_written_per = 0;
    if (cmop->cmo_dynamic_defined_bdcp_strv && cmop->cmo_dynamic_defined_bdcp_strv->strv_n > 0)
      cm_not_yet(cmop, "business-day rules");
  }
  // 6.
  if (cmop->cmo_use_class_pvcf)
    cmop->cmo_use_class_pvcf = 1;
  cmo_reset_definevar_flags(cmop, 1);
  // 7, 8. Blocks, then the blocks of the IRR accounts.
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
    init_block(cmop, b, fresh);
  if (cmop->cmo_deal_has_block_stages)
    for (IRR *irr = cmop->cmo_irr_list; irr; irr = irr->irr_next)
      set_up_block_stages(cmop, &irr->irr_pseudo_block, fresh);
  // 9, 10. Tranches and the rule segments of independent groups.
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
    init_tranche(cmop, t, fresh);
  if (indep_groups(cmop) && cmop->cmo_deal_has_start_group_rules && cmop->cmo_payrules)
    for (ALLOC_BLOCK *abp = cmop->cmo_payrules->cpa_ab_list; abp; abp = abp->ab_next)
      abp->ab_skip_calc_cf = (char)(cm_group_not_in_single_tranche_assoc_group(cmop, abp->ab_groupno) ? 1 : 0);
  // 11.
  cmop->cmo_cfreinv_per = cmop->cmo_cfreinv_payrule = 0;
  cmop->cmo_recollat_per = cmop->cmo_recollat_payrule = 0;
  cmop->cmo_running_get_treas_rate = 0;
  cmop->cmo_parsing_exp_str_when_copy = 0;
  cmop->cmo_running_non_paymonth = 0;
  cmop->cmo_eval_expr_index_derived_mode = 0;
  cmop->cmo_eval_derived_index_accr_end_same_period = 0;
  cmop->cmo_eval_derived_index_in_arrears_for_accrued_int = 0;
  cmop->cmo_prn_due_curpaid_per = cmop->cmo_prn_due_curpaid_payrule = 0;
  // 12. Schedules.
  for (SCHED_ANCHOR *sa = cmop->cmo_schedules; sa; sa = sa->sa_next) {
    sa->sa_sched_offset = 0;
    sa->sa_trigger = sa->sa_init_trigger;
    sa->sa_shortfall = 0;
    if (sa->sa_sched_n_vals <= 0 || !sa->sa_sched_dates)
      cm_errdie(cmop, 0, nullptr, "VALINSCHED: No date entries in a schedule", "", "");
  }
  // 13, 14.
  init_indices(cmop);
  init_groups(cmop);
  // 15. Credit enhancements.
  each_credit(cmop, [&](CREDIT *c, int) {
    c->cred_payrule_reinv = c->cred_per_reinv = c->cred_payrule_reinv_as_collection = 0;
    for (CRED_CLAIM_BUCKET *cb = c->cred_claim_bucket_list; cb; cb = cb->cbt_next)
      cb->cbt_deferclaim_newint = cb->cbt_deferclaim_int = cb->cbt_deferclaim_new = cb->cbt_deferclaim_old = 0;
  });
  // 16. EXPORT DEFINE vectors from the start period on.
  const long ncells = (long)cmop->cmo_max_cf_vectsize + 21 - cmop->cmo_startper;
  for (DEFINEVAR *dv = cmop->cmo_definevars; dv; dv = dv->definevar_next)
    if (dv->definevar_type == kExportDefine && dv->definevar_valsvect && ncells > 0 && cmop->cmo_startper >= 0)
      memset(dv->definevar_valsvect + cmop->cmo_startper, 0, (size_t)ncells * sizeof(double));
  // 17. Hedge legs.
  for (HEDGE *h = cmop->cmo_hedge_list; h; h = h->hedge_next)
    for (HEDGELEG *l = h->hedge_leg_list; l; l = l->hleg_next) {
      l->hleg_amt_unpaid = l->hleg_start_amt_unpaid;
      l->hleg_optpmt_calculated = 0;
      if (l->hleg_type == 1 && h->hedge_termination_date) {
        l->hleg_optpmt_calculated = 0x40;
        l->hleg_amt_unpaid = 0;
      }
    }
  // 18, 19. Class present values and reset forecasts.
  for (CLASS *c = cmop->cmo_classes; c; c = c->class_next)
    for (PVCF *pv : c->class_vpvcfp)
      if (pv)
        cm_not_yet(cmop, "present values of class cash flows");
  if (cmop->cmo_cmodrf_list)
    cm_not_yet(cmop, "deal-reset forecasts");
  // 20.
  CMO__GROUP *g0 = cmop->cmo_vgroupp ? cmop->cmo_vgroupp[0] : nullptr;
  cmop->cmo_account = g0 ? g0->group_lastcdu_init_accounts[0] : 0;
  const double due = g0 ? -g0->group_lastcdu_init_accounts[2] : 0;
  cmop->cmo_prn_due_account = due < 0 ? 0 : due;
  // 21, 22.
  if (cmop->cmo_cdu_active)
    cdu_state(cmop);
  else
    start_state(cmop);
  // 23.
  for (OPTREDEEM *o = cmop->cmo_cmoptredeems ? &cmop->cmo_cmoptredeems->cmoptr_optredeem : nullptr; o; o = o->optr_next)
    if (o->optr_when.optrw_todo_date > 0)
      cmop->cmo_deal_has_optrw_todo_date = 1;
  for (EXPENSE *e = cmop->cmo_expense_list; e; e = e->exp_next) {
    e->exp_unpaid_amt = e->exp_start_unpaid_amt;
    e->exp_curpaid_amt = 0;
  }
  init_triggers(cmop);
  // 24. Forecast ledger transfers.
  if (cmop->cmo_ledger_xferp)
    cm_not_yet(cmop, "ledger transfers");
  // 25. Period flags, balances, class and group trees.
  cm_init_block_flags(cmop);
  cmo_calc_bals(cmop, 10, 4, nullptr, nullptr);
  cm_refresh_class_trees(cmop, nullptr, 0x2b);
  cm_refresh_group_tree(cmop, 0, -1, nullptr, nullptr, nullptr);
  cmo_reset_definevar_flags(cmop, 1);
  cm_init_block_flags(cmop);
  // 26, 27.
  eval_trigger_effective(cmop);
  if (fresh) {
    if (cmop->cmo_loandata_forecast & 4) {
      for (DEFINEVAR *dv = cmop->cmo_definevars; dv; dv = dv->definevar_next)
        if (dv->definevar_type == kDynamicDefine) {
          dv->definevar_symbl_check_in_expr_done &= (unsigned char)~2;
          if (dv->definevar_subtype == 3 && (dv->definevar_eval_at_mode & 1))
            cm_not_yet(cmop, "loan-data forecasts");
        }
      cmop->cmo_loandata_forecast &= ~4;
    }
    cmop->cmo_loandata_forecast &= ~2;
  }
}

void cm_payinit(CMO *cmop, int init_tr_wr) {
  cmop->cmo_collatper = 0;
  cm_date0(cmop);
  cm_init_status(cmop, init_tr_wr);
  if (init_tr_wr)
    cm_init_known_cfs(cmop);
  else
    cm_next_month(cmop);
  if (cmop->cmo_vexpenses && cmop->cmo_init_start_uservect_per < cmop->cmo_curper)
    cmop->cmo_vexpenses[cmop->cmo_curper - cmop->cmo_init_start_uservect_per - 1] = cmop->cmo_cdu_init_expenses;
  cm_date1(cmop);
  cmop->cmo_poolsym_pip = nullptr;
  cmop->cmo_poolsym_mbp = nullptr;
  cmop->cmo_poolsym_payrulelv_pip = nullptr;
  cmop->cmo_has_buy_collat_hold = 0;
  cmop->cmo_eval_expr_reset_near_zero_tol = 0;
  cmop->cmo_collatper_without_cf = 0;
  if (!init_tr_wr)
    return;
  const bool report_on = cmop->cmo_waterfall_report && cmop->cmo_waterfall_report->ocmowtrc_report_on;
  const size_t n = (size_t)cmop->cmo_max_cf_vectsize + 21;
  for (CMOWTR_ACTION *a = cmop->cmo_wtr_action_list; a; a = a->cmowtra_next) {
    orvelsys_free(a->cmowtra_v_amounts, 0, &cmop->cmo_orvelsys, nullptr);
    orvelsys_free(a->cmowtra_v_frombals, 0, &cmop->cmo_orvelsys, nullptr);
    a->cmowtra_v_amounts = a->cmowtra_v_frombals = nullptr;
    if (!report_on)
      continue;
    a->cmowtra_v_amounts = (double *)orvelsys_sizemalloc_exact(n * sizeof(double), &cmop->cmo_orvelsys, nullptr);
    if (a->cmowtra_from_list) {
      a->cmowtra_v_frombals = (double *)orvelsys_sizemalloc_exact(n * sizeof(double), &cmop->cmo_orvelsys, nullptr);
      for (size_t i = 0; i < n; i++)
        a->cmowtra_v_frombals[i] = kUnset;
    }
  }
  if (cmop->cmo_debt_service_password == cm_debt_service_code(cmop) && cmop->cmo_rules_pay_coupon &&
      cmop->cmo_dskio_ith_scenario == 0)
    cmop->cmo_debt_service_fp = cm_create_report_file(cmop, "dsr");
}

// The waterfall driver: runs a rule list segment by segment, each in the
// order WHEN, HOLD reset, FROM, CALCULATE, SUBJECT TO, PAY, GOTO, with the
// start-of-rules set-up of the main rules.
#include <cstring>

#include "payment/cmoint.h"
#include "payment/cmopay_int.h"
#include "payment/cmosymbl.h"

using namespace cmopay;

namespace {

char kIacSubname[] = "IAC";

bool main_rules_bondam_due(CMO *cmop) {
  return cmop->cmo_bondam_rules && (cmop->cmo_with_historical_collat || cmop->cmo_has_group_addlcf ||
                                    cmop->cmo_treat_forb_recov_as_rpl || cmop->cmo_settings_treat_as_rpl);
}

void reset_pass_payments(CMO *cmop) {
  for (int i = 0; i < cmop->cmo_n_classes_have_pass_payment_amt; i++) {
    CLASS *c = cmop->cmo_v_classes_have_pass_payment_amt[i];
    if (c->class_has_pass_payment_amt == 1) {
      std::fill(std::begin(c->class_pass_payment_amt), std::end(c->class_pass_payment_amt), 0.0);
      c->class_max_paywhat = -1;
    }
    c->class_has_pass_payment_amt = 0;
  }
  cmop->cmo_n_classes_have_pass_payment_amt = 0;
}

const char *segment_label(const ALLOC_BLOCK *abp) {
  return abp->ab_v_labels && abp->ab_v_labels[0] ? abp->ab_v_labels[0] : "";
}

}  // namespace

namespace cmopay {

void guard_segment(CMO *cmop, ALLOC_BLOCK *abp, int payrule_exec_when) {
  if (abp->ab_scrhdlp)
    cm_not_yet(cmop, "payrule scripts");
  if (abp->ab_when)
    cm_not_yet(cmop, "WHEN");
  if (abp->ab_calc || cmop->cmo_deal_with_losses)
    cm_not_yet(cmop, "CALCULATE");
  if (abp->ab_subject)
    cm_not_yet(cmop, "SUBJECT TO");
  if (abp->ab_goto)
    cm_not_yet(cmop, "GOTO");
  if (payrule_exec_when != 2)
    guard_from_rules(cmop, abp->ab_from);
  guard_pay_rules(cmop, abp->ab_pay);
}

}  // namespace cmopay

int cm_applicable_rule(CMO *, const char *section_name, const ALLOC_BLOCK *abp) {
  const char *own = abp->ab_section_name;
  if (own == section_name)
    return 1;
  if (!own || !section_name)
    return 0;
  return strcmp(own, section_name) == 0;
}

void cm_setup_class_inttopays(CMO *cmop) {
  for (CLASS *c = cmop->cmo_classes; c; c = c->class_next) {
    c->class_int_topay = cm_class_sum_blks2(cmop, c, offsetof(PAYBLOCK, pb_int_topay), 0);
    if (c->class_calc_wdbalint && c->class_nsubclasses == 0)
      c->class_wdbal_int_topay = cm_class_sum_blks2(cmop, c, offsetof(PAYBLOCK, pb_wdbalint_accrued), 0);
  }
}

void init_payrules(CMO *cmop) {
  cmop->cmo_class_limits_set = 0;
  cmop->cmo_shiftint_needs_checking = 0;
  cmop->cmo_creating_shiftint = 0;
  cmop->cmo_eval_expr_subname = kIacSubname;
  for (int g = 0; g <= cmop->cmo_max_groupno && cmop->cmo_vgroupp; g++)
    if (CMO__GROUP *gp = cmop->cmo_vgroupp[g])
      gp->group_shiftint_already_this_per = 0;
  cm_refresh_class_trees(cmop, nullptr, REFRESH_CLASS_TREE_ORIG | REFRESH_CLASS_TREE_EXCESSSUB);
  cm_setup_class_inttopays(cmop);
  cmop->cmo_spread_amt = cmop->cmo_account - cmop->cmo_bv_amt;
  if (cmop->cmo_rules_pay_coupon)
    cmop->cmo_spread_amt -= cmop->cmo_tot_optimal_intpay;
  cmop->cmo_accrual_amt = 0;
  cmop->cmo_ignore_scheds = 0;
  if (cmop->cmo_reset_slippery) {
    for (SCHED_ANCHOR *sa = cmop->cmo_schedules; sa; sa = sa->sa_next)
      if (sa->sa_jumptype == PR_JUMPT_FIRST)
        sa->sa_trigger = 0;
    cmop->cmo_reset_slippery = 0;
  }
  if (cmop->cmo_rules_pay_coupon && cmop->cmo_mode == 0)
    for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
      b->pb_has_pay_coupon = 0;
  std::fill(std::begin(cmop->cmo_shiftint_sums), std::end(cmop->cmo_shiftint_sums), 0.0);
  std::fill(std::begin(cmop->cmo_shiftint_princtypes), std::end(cmop->cmo_shiftint_princtypes), 0);
  cm_calc_support_info(cmop);
}

// Stands in for the support information of the period until credit support
// is built: a deal without losses and without a class tree has none.
void cm_calc_support_info(CMO *cmop) {
  if (cmop->cmo_deal_with_losses || cmop->cmo_root_classp)
    cm_not_yet(cmop, "credit support");
}

void pay_block_princ(CMO *cmop, int payrule_exec_when, char *section_name, ALLOC_BLOCK *first_abp) {
  const int mode = payrule_exec_when;
  const DBG_INFO *dbg = cmop->cmo_dbginfop;
  if (mode == 1) {
    init_payrules(cmop);
    if (!section_name && cm_dbg_tracing(cmop)) {
      if (dbg->dbg_show_meta)
        cm_dbg_trace(cmop, "<META: BOP>\n");
      cm_dbg_trace(cmop, "      Starting funds:  PDA=%.0f; BV=%.0f; accrual=%.0f; spread=%.0f\n",
                   cmop->cmo_bv_amt + cmop->cmo_accrual_amt, cmop->cmo_bv_amt, cmop->cmo_accrual_amt,
                   cmop->cmo_spread_amt);
    }
    if (main_rules_bondam_due(cmop))
      cm_not_yet(cmop, "BONDAM rules");
  }
  if (mode == 1 || section_name)
    reset_pass_payments(cmop);

  int segno = 0;
  for (ALLOC_BLOCK *abp = first_abp; abp; abp = abp->ab_next) {
    segno++;
    if (abp->ab_skip_calc_cf == 1) {
      if (!cmop->cmo_cf_run_for_independent_groups)
        cm_fatalf(cmop, "Segment of independent group %d outside a run for independent groups", abp->ab_groupno);
      if (cm_all_assoc_groups_paid_down(cmop, group_of(cmop, abp->ab_groupno), cmop->cmo_collatper, 0, 0))
        abp->ab_skip_calc_cf = 2;
    }
    if (abp->ab_skip_calc_cf == 2 || !cm_applicable_rule(cmop, section_name, abp))
      continue;
    if (cm_dbg_tracing(cmop)) {
      const bool cash = cmop->cmo_is_bvcash_mode;
      cm_dbg_trace(cmop, "     ------- %ld %s segment# %d:  Prepay=%.0f%%  %s=%.0f\n     ------- %s\n",
                   cmop->cmo_cur_paydate, cmop->cmo_dealname, segno, dbg_cur_preprate(cmop), cash ? "Cash" : "PDA",
                   cash ? cmop->cmo_account : cmop->cmo_bv_amt + cmop->cmo_accrual_amt, segment_label(abp));
    }
    guard_segment(cmop, abp, mode);
    cmop->cmo_subj_non_monthly_pay = 0;
    cmop->cmo_nratios_assigned = 0;
    cmop->cmo_pay_limited_by_sched = 0;
    if (abp->ab_reset_ignore_scheds)
      cmop->cmo_ignore_scheds = 0;
    cmop->cmo_has_payrule_payout_frac = 0;
    if (abp->ab_pay_has_hold)
      cmo_zero_out_pay_hold_vars(cmop, abp->ab_pay, 1);
    if (mode != 2)
      cmo_from(cmop, abp);
    cmo_pay(cmop, abp, mode);
  }

  if (mode == 1) {
    cmop->cmo_eval_expr_subname = nullptr;
    if (!section_name) {
      if (dbg->dbg_show_meta && cm_dbg_tracing(cmop))
        cm_dbg_trace(cmop, "<META: EOP>\n");
      fini_payrules(cmop);
    }
  }
}

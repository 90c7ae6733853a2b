// One payment period: the period's resets, the collateral cash into the
// collection account, interest, the rule sections and main rules, the
// tranche close, triggers and the caller's per-period callback.
#include <cmath>

#include "deal/cmocallbk.h"
#include "deal/cmoclock.h"
#include "deal/cmostate.h"
#include "payment/cmodbg.h"
#include "payment/cmoint.h"
#include "payment/cmointshort.h"
#include "payment/cmopay.h"
#include "payment/cmopay_int.h"
#include "payment/cmopaytr.h"
#include "payment/cmopayrun.h"
#include "payment/cmorules.h"
#include "payment/cmosymbl.h"
#include "payment/cmowdown.h"
#include "engine/cmoccf.h"
#include "engine/cmogroup.h"
#include "engine/mbs.h"

namespace {

char kIac[] = "IAC";
constexpr long kPaidDownDate = 99999999;
constexpr int kNegamTolerance = 5;
constexpr int kRoundingTolerance = 9;

// Callback bit of each rule section: AFTER_COLLAT, BEFORE_PAYRULES, END_PAYRULES.
constexpr int kSectionCallbackBit[] = {2, 4, 1, -1};

// The period's own values, for the length of one call.
struct Period {
  CMO *cmop;
  int result = 0;
  int sticky_stop = 0;
  int callbacks_suppressed = 0;
  int callback_result = 0;
};

// The per-period callback at a section point with bit b.
void callback_call(Period &p, int b) {
  CMO *cmop = p.cmop;
  if (!cmop->cmo_info_1period_fcn || !((cmop->cmo_info_1period_flag & b) || b == 0) ||
      cmop->cmo_use_pool_pvcf == 2 || cmop->cmo_use_class_pvcf == 2) {
    p.callback_result = 0;
    return;
  }
  const int base = cmop->cmo_nmonth_known_cf < 0 ? cmop->cmo_startper - 1 : cmop->cmo_settleper;
  cmop->cmo_running_info_1period_fcn_curdate = cmop->cmo_cur_paydate;
  cmop->cmo_running_info_1period_fcn_mode = (char)b;
  struct Markers {
    CMO *c;
    ~Markers() {
      c->cmo_running_info_1period_fcn_curdate = 0;
      c->cmo_running_info_1period_fcn_mode = 0;
    }
  } markers{cmop};
  int r = 0;
  cm_user_callbk(cmop, [&] {
    r = cmop->cmo_info_1period_fcn(cmop->cmo_assoc_ocmop, cmop->cmo_cur_paydate, cmop->cmo_curper,
                                   cmop->cmo_curper - base, b);
  });
  p.callback_result = r;
}

// Runs rule section k and calls the callback for it.
void run_section(Period &p, int k) {
  if (p.callbacks_suppressed)
    return;
  CMO *cmop = p.cmop;
  if (CLASSIC_PAYRULE_ANCHOR *a = cmop->cmo_payrule_section_vpayrules[k])
    pay_block_princ(cmop, 0, nullptr, a->cpa_ab_list);
  callback_call(p, kSectionCallbackBit[k]);
}

// The collateral-collection action of the waterfall report.
void report_collat(CMO *cmop, double amt) {
  (void)amt;
  if (cmop->cmo_waterfall_report && !cmop->cmo_from_prsdef_expectpmt)
    cm_not_yet(cmop, "waterfall report");
}

// The paid-off test; alternative is the step's own first condition.
bool paid_off(CMO *cmop, bool alternative) {
  if (alternative)
    return true;
  if (const long d = cmop->cmo_deal_paid_down_date) {
    if (d == kPaidDownDate || cm_curper_to_deal_paydate(cmop, cmop->cmo_curper) >= d)
      return true;
  }
  if (cmop->cmo_curper == cmop->cmo_current_deal_terminate_curper)
    return true;
  return cmop->cmo_curper == cmop->cmo_deal_terminal_curper && (cmop->cmo_treat_deal_terminal_curper_as & 1);
}

double tolerance(CMO *cmop, int kind) {
  CMO_TOLERANCE *t = cmop->cmo_v_tolerancep[kind];
  return t ? cm_tolerance_val(cmop, t, 0) : cmop->cmo_v_tolerance_defvals[kind];
}

void for_each_credit(CMO *cmop) {
  if (cmop->cmo_n_credits > 0 && cmop->cmo_credit_list && cmop->cmo_credit_list[0])
    cm_not_yet(cmop, "credit enhancements");
}

void expenses(CMO *cmop) {
  if (cmop->cmo_expense_list)
    cm_not_yet(cmop, "expenses");
}

void redemptions(CMO *cmop) {
  if (cmop->cmo_cmoptredeems)
    cm_not_yet(cmop, "optional redemptions");
}

void hedge_shortfalls(CMO *cmop) {
  if (cmop->cmo_hedge_list)
    cm_not_yet(cmop, "hedges");
}

void class_shortfalls(CMO *cmop) {
  for (int i = 0; i < cmop->cmo_ntop_classes; i++)
    calc_shortfalls_tree(cmop, cmop->cmo_vtop_classes[i]);
  for (CLASS *c = cmop->cmo_classes; c; c = c->class_next)
    if (c->class_nsubclasses == 0 && (c->class_attributes & 2) && c->class_pseudo_type != 2)
      calc_shortfalls_class(cmop, c, 1);
  cm_refresh_class_trees(cmop, nullptr, 0x22);
}

// Negative amortisation left undistributed in a class, as a checking message.
void negam_check(CMO *cmop) {
  if (cmop->cmo_to_ocmo_deal_paid_down_date || cmop->cmo_deal_curbal < 0.0005)
    return;
  const int level = cmop->cmo_where_is_mommy ? 12 : 10;
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  if (errp->cmoerr_error_checking_level < level)
    return;
  CMOENV *envp = cm_get_cur_cmoenvp(cmop);
  struct Bracket {
    CMOERR *errp;
    CMOENV *envp;
    signed char sticky;
    ~Bracket() {
      errp->cmoerr_begin_error_checking--;
      if (envp)
        envp->cmoenv_dont_set_sticky_per = sticky;
    }
  } bracket{errp, envp, envp ? envp->cmoenv_dont_set_sticky_per : (signed char)0};
  errp->cmoerr_begin_error_checking++;
  if (envp)
    envp->cmoenv_dont_set_sticky_per = 3;
  const double tol = tolerance(cmop, kNegamTolerance);
  for (CLASS *c = cmop->cmo_classes; c; c = c->class_next) {
    if (c->class_nsubclasses || (c->class_attributes & 2) || !(c->class_negam_avail > tol + 1.0))
      continue;
    snprintf(errp->cmoerr_errbuff, sizeof errp->cmoerr_errbuff,
             "Deal %.200s class %s has $%.2f of NEGAM left undistributed on %ld",
             cmop->cmo_dealname ? cmop->cmo_dealname : "", cm_longname(c->class_name), c->class_negam_avail,
             cmop->cmo_cur_paydate);
    cm_errdie(cmop, level, nullptr, errp->cmoerr_errbuff, "", "");
  }
}

void combined_class_balances(CMO *cmop) {
  if (!cm_checking(cmop, 10))
    return;
  for (CLASS *c = cmop->cmo_classes; c; c = c->class_next)
    if (c->class_ncombineclasses > 0)
      cm_not_yet(cmop, "balance checks of combined classes");
}

// What a non-zero stop code u of pay_tranches or of a redemption does; true
// when the period leaves its stage.
bool exercise(Period &p, int u) {
  CMO *cmop = p.cmop;
  if (u == 0)
    return false;
  if (cmop->cmo_run_asset_cf_till_end_mode) {
    if (u == 1)
      cmop->cmo_run_asset_cf_till_end_mode |= 8;
    const int m = cmop->cmo_run_asset_cf_till_end_mode;
    if ((m & 2) && !(m & 8)) {
      p.sticky_stop = 1;
      return false;
    }
  }
  p.result = 1;
  p.sticky_stop = 1;
  return true;
}

void check_illegal_curper(CMO *cmop) {
  if (cmop->cmo_pay_tranches_where == -3)
    return;
  const int i = cmop->cmo_dskio_ith_scenario;
  const SCEN_DSKIO *s = cmop->cmo_v_scen_dskiop && i >= 0 && i < cmop->cmo_n_scen_dskiop
                            ? cmop->cmo_v_scen_dskiop[i]
                            : nullptr;
  const DSKIOFMT *f = s ? s->scen_dskiofmt_list : nullptr;
  if (cmop->cmo_scen_min_cf_vectsize > cmop->cmo_max_cf_vectsize && !cmop->cmo_coll_cashflows_forced)
    cmo_max_cf_vectsize_err(cmop, "INTERNAL ERROR: max anticipated collateral cashflow length ", 0,
                            f ? f->dskiofmt_ncoups : 0);
  if (cmop->cmo_curper < 0 || !f || cmop->cmo_curper > f->dskiofmt_ncoups)
    cm_errdieno(cmop, "CM_PAY_1_PERIOD: Illegal CURPER", cmop->cmo_curper);
}

/* Stands in for the present values of class cash flows until they are
   built: a class that asks for one stops the run; without such a class the
   computation does nothing. */
void class_present_values(CMO *cmop) {
  if (cmop->cmo_with_historical_collat)
    return;
  for (const CLASS *c = cmop->cmo_classes; c; c = c->class_next)
    for (const PVCF *v : c->class_vpvcfp)
      if (v)
        cm_not_yet(cmop, "present values of class cash flows");
}

/* Stage 1: checks and resets. True when the period ends here with p.result. */
bool checks_and_resets(Period &p) {
  CMO *cmop = p.cmop;
  check_illegal_curper(cmop);
  cm_init_block_flags(cmop);
  if (cmop->cmo_deal_has_non_monthly_blk || cmop->cmo_deal_has_block_before_firstpay_period) {
    for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
      if (b->pb_begnotional_bal >= 0)
        b->pb_begnotional_bal = b->pb_notional_bal;
      b->pb_prev_notional_bal = b->pb_notional_bal;
    }
  }
  cmop->cmo_cfreinv_per = 0;
  cmop->cmo_recollat_per = 0;
  cmop->cmo_buy_collat_hold = 0;
  cmop->cmo_pda_updated = 0;
  cmop->cmo_prn_due_curpaid_per = 0;
  cmop->cmo_idx_need_date = addmo_yyyymmdd(cmop->cmo_cur_paydate, -cmop->cmo_deal_clock_info.dci_idx_deal_offset);
  // Only a what-if evaluation of triggers leaves a saved state to restore.
  if (cmop->cmo_saved_trigger_state)
    cm_not_yet(cmop, "what-if evaluations of triggers");
  cm_reset_triggers_curper(cmop, 0, nullptr);
  if (cmop->cmo_deal_vcurbal && cmop->cmo_curper < cmop->cmo_deal_n_vcurbal)
    cmop->cmo_deal_vcurbal[cmop->cmo_curper] = cmop->cmo_deal_curbal;
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
    if (b->pb_vshortfall_delay)
      cm_update_all_vshortfall_delay(cmop, b, 2);
  if (!cmop->cmo_pay_tranches_only_collat)
    cm_refresh_class_trees(cmop, nullptr, 8);
  if (cm_deal_paid_down_by(cmop, cmop->cmo_latest_cdu_date)) {
    p.result = 1;
    return true;
  }
  if (cmop->cmo_cmoccphbp)
    cm_not_yet(cmop, "clean-up-call holdbacks");
  const bool stages = cmop->cmo_deal_has_block_stages || cmop->cmo_deal_has_intpay_when;
  if (cmop->cmo_deal_must_conv2pmt && stages) {
    DEAL_CURPER_STATUS *dcs = nullptr;
    cm_reset_deal_curper_status(cmop, 1, &dcs);
    cmop->cmo_collatper = cmop->cmo_curper - cmop->cmo_startper + 1;
    cmop->cmo_collatper_without_cf = cmop->cmo_collatper;
    cm_set_blocks_stages_and_intpay_when(cmop, 1);
    cmop->cmo_collatper_without_cf = 0;
    cm_reset_deal_curper_status(cmop, 6, &dcs);
  }
  const bool class_pvs =
      cmop->cmo_use_class_pvcf == 1 && !cmop->cmo_pay_tranches_only_collat && !cmop->cmo_running_cfs_when_parsing;
  if (class_pvs) {
    if (!cmop->cmo_class_pvcf_freezp)
      cmop->cmo_class_pvcf_freezp = cmcpy_malloc_mod(cmop, nullptr);
    else
      cmcpy_freeze(cmop, cmop->cmo_class_pvcf_freezp);
  }
  if (cmop->cmo_deal_has_optrw_todo_date)
    cm_not_yet(cmop, "optional redemptions");
  cmop->cmo_possible_optr_todo_date_curper = cmop->cmo_curper;
  cmop->cmo_collatper = get_collatper(cmop);
  if (class_pvs)
    class_present_values(cmop);
  if (cmop->cmo_has_group_addlcf)
    cm_not_yet(cmop, "group additional cash flows");
  if (const int m = cmop->cmo_run_asset_cf_till_end_mode) {
    const int r = cmop->cmo_curper >= cmop->cmo_lastper ? 1 : 0;
    if ((m & 8) || ((m & 4) && !(m & 2))) {
      p.result = r;
      return true;
    }
  }
  if (cmop->cmo_deal_with_losses) {
    cm_update_group_loanstat(cmop);
    cmop->cmo_group_loanstat_updated_to = cmop->cmo_curper;
  }
  cm_set_blocks_stages_and_intpay_when(cmop, 0);
  if (cmop->cmo_prn_due_account > 0) {
    const double paid = cm_payback_due_account(cmop, 2, cmop->cmo_prn_due_account);
    cmop->cmo_prn_due_curpaid_per = paid;
    cmop->cmo_prn_due_curpaid_payrule += paid;
    cmop->cmo_prn_due_account -= paid;
  }
  return false;
}

/* Stage 4: the period's cash into the collection account. */
void cash_into_account(Period &p) {
  CMO *cmop = p.cmop;
  if (cmop->cmo_bondam_rules && (cmop->cmo_with_historical_collat || cmop->cmo_has_group_addlcf ||
                                 cmop->cmo_treat_forb_recov_as_rpl || cmop->cmo_settings_treat_as_rpl))
    cm_not_yet(cmop, "BONDAM rules");
  if (cmop->cmo_curper == cmop->cmo_startper && cmop->cmo_account > 0)
    report_collat(cmop, cmop->cmo_account);
  if (cmop->cmo_handle_intshort)
    cm_handle_interest_shortfalls(cmop);
  if (cmop->cmo_need_excess_sub)
    cmop->cmo_need_excess_sub = 1;
  if (cmop->cmo_debt_service_fp)
    cm_not_yet(cmop, "debt-service report");
  if (cmop->cmo_cashflow_reinv_flag > 4)
    cm_not_yet(cmop, "cash-flow reinvestment");
  for_each_credit(cmop);
  // Credit on the collateral and the master-trust fees stand in for their
  // Parts: without external credit or fee formulas both leave the groups as
  // they are.
  for (int g = 0; g <= cmop->cmo_max_groupno; g++) {
    const CMO__GROUP *gp = cmop->cmo_vgroupp[g];
    if (!gp)
      continue;
    if (gp->group_has_extern_credit)
      cm_not_yet(cmop, "credit on collateral groups");
    if (gp->group_mastserv_addamt_toptkn || gp->group_trustee_addamt_toptkn || gp->group_mastserv_addamt ||
        gp->group_trustee_addamt)
      cm_not_yet(cmop, "master-trust additional fees");
  }
  if (cmop->cmo_has_account_holdbacks)
    cm_not_yet(cmop, "account holdbacks");
  CMO__GROUP *g0 = cmop->cmo_max_groupno >= 0 && cmop->cmo_vgroupp ? cmop->cmo_vgroupp[0] : nullptr;
  if (!g0)
    cm_group_errdieno(cmop, 0);
  if (!g0->group_mb.mb_vcashflow || cmop->cmo_collatper < 0 || cmop->cmo_collatper >= cmop->cmo_max_cf_vectsize + 21)
    cm_errdieno(cmop, "CM_PAY_1_PERIOD: no collateral cash flow for collateral period", cmop->cmo_collatper);
  double cash = g0->group_mb.mb_vcashflow[cmop->cmo_collatper];
  if (cmop->cmo_has_pay_servfee_rules)
    cash += cm_coll_serv_fee(cmop, 0, 1, 0);
  cmop->cmo_account += cash;
  report_collat(cmop, cash);
  if (cmop->cmo_cmodrf_list)
    cm_handle_possible_deal_reset(cmop, 1);
  cmop->cmo_account_to_distrib = cmop->cmo_account;
  if (cmop->cmo_vsurplus)
    cmop->cmo_vsurplus[cmop->cmo_curper] = 0;
  if (cmop->cmo_vexpenses)
    cmop->cmo_vexpenses[cmop->cmo_curper - cmop->cmo_init_start_uservect_per] = 0;
  const int terminal_before = cmop->cmo_deal_terminal_curper;
  redemptions(cmop);
  if ((cmop->cmo_deal_has_feature & 0x800) && (cmop->cmo_deal_has_block_stages || cmop->cmo_deal_has_intpay_when)) {
    cmo_reset_definevar_flags(cmop, 6);
    cm_set_blocks_stages_and_intpay_when(cmop, 0);
    cmo_reset_definevar_flags(cmop, 8);
  }
  if (cmop->cmo_deal_terminal_curper == cmop->cmo_curper && cmop->cmo_deal_terminal_curper != terminal_before) {
    if (paid_off(cmop, false))
      for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
        cmo_init_block_ndays_accrue_int(cmop, b, 1);
    if (cmop->cmo_has_account_holdbacks)
      cm_not_yet(cmop, "account holdbacks");
  }
  if (cmop->cmo_ledger_xferp)
    cm_not_yet(cmop, "ledger transfers");
}

/* Stage 5: BEFORE_PAYRULES, and a run that ends between pay-rule periods
   goes on to the next one. */
void before_payrules(Period &p) {
  CMO *cmop = p.cmop;
  run_section(p, 1);
  if (cmop->cmo_curper >= cmop->cmo_lastper &&
      (cmop->cmo_max_payrulemos != 1 || cmop->cmo_deal_has_non_monthly_blk) && !cmop->cmo_with_historical_collat &&
      cm_calc_nonmonthly_remterm_ext(cmop, cmop->cmo_lastper, 1) > 0) {
    cmop->cmo_lastper++;
    if (cmop->cmo_trim_by_max_months_in_deal_cf_per > 0 && cmop->cmo_cmoio_ncoups > 0 &&
        cmop->cmo_lastper > cmop->cmo_cmoio_ncoups)
      cmop->cmo_lastper = cmop->cmo_cmoio_ncoups;
  }
}

/* Stage 6a: a pay-rule period. */
void payrule_period(Period &p) {
  CMO *cmop = p.cmop;
  expenses(cmop);
  cmo_get_pda(cmop);
  cmop->cmo_pda_updated = 1;
  pay_blocks_int(cmop, 0);
  if (cmop->cmo_root_classp)
    cm_shortfalls_earnint(cmop);
  if (cmop->cmo_handle_intshort == 1 ||
      (cmop->cmo_handle_intshort == 2 && cmop->cmo_collatper >= cmop->cmo_handle_intshort_per_start &&
       cmop->cmo_collatper <= cmop->cmo_handle_intshort_per_end))
    cm_allocate_nsints_to_classes(cmop);
  redemptions(cmop);
  expenses(cmop);
  if (cmop->cmo_bv_amt > cmop->cmo_account + 0.01) {
    const double shortfall = cmop->cmo_bv_amt - cmop->cmo_account;
    if (cmop->cmo_no_neg_spread)
      cmop->cmo_bv_amt = cmop->cmo_account;
    CM_WTR_TRACE(cmop,
                 "\n      The $ %.2f of available Cash can't cover the collateral BV!\n      There is a $ %.2f Cash "
                 "shortfall!\n      Collateral BV %s",
                 cmop->cmo_account, shortfall,
                 cmop->cmo_no_neg_spread ? "distributions will be limited to the available cash."
                                         : "may cause negative residual!!");
  }
  if (cmop->cmo_crossover_date_toptkn && !cmop->cmo_crossover_date && cmop->cmo_deal_curbal > 1.0) {
    double v;
    {
      CmEvalExprContext keep(cmop);
      cmop->cmo_eval_expr_subname = kIac;
      v = cm_eval_expr(cmop, cmop->cmo_crossover_date_toptkn);
    }
    if (v != 0)
      cm_signal_crossover(cmop);
  }
  pay_block_princ(cmop, 1, nullptr, cmop->cmo_payrules ? cmop->cmo_payrules->cpa_ab_list : nullptr);
  if (cmop->cmo_deal_with_losses)
    cm_writedown_losses(cmop, 1);
  cm_calc_pb_optimal_intpay_on_reduced_bal(cmop);
  if (cmop->cmo_root_classp) {
    class_shortfalls(cmop);
    if (cmop->cmo_deal_with_losses && tolerance(cmop, kRoundingTolerance) > 0)
      cm_not_yet(cmop, "rounding shortfalls");
    negam_check(cmop);
    combined_class_balances(cmop);
  }
  if (cmop->cmo_deal_has_roundings)
    cm_not_yet(cmop, "roundings");
  for_each_credit(cmop);
  hedge_shortfalls(cmop);
  if (cmop->cmo_cmodrf_list)
    cm_handle_possible_deal_reset(cmop, 0);
  if (exercise(p, pay_tranches(cmop)))
    return;
  if (cmop->cmo_class_limits_set)
    cm_check_wl_bals(cmop);
  if (cmop->cmo_cfreinv_payrule != 0) {
    for (int g = 0; g <= cmop->cmo_max_groupno; g++)
      if (CMO__GROUP *gp = cmop->cmo_vgroupp[g]) {
        gp->group_cfreinv_payrule_from_credp = 0;
        gp->group_cfreinv_payrule = 0;
      }
    cmop->cmo_cfreinv_payrule = 0;
  }
  cmop->cmo_prn_due_curpaid_payrule = 0;
  if (cmop->cmo_has_buy_collat_hold) {
    cmop->cmo_account += cmop->cmo_buy_collat_hold;
    cmop->cmo_buy_collat_hold = 0;
    for (int g = 0; g <= cmop->cmo_max_groupno; g++)
      if (CMO__GROUP *gp = cmop->cmo_vgroupp[g])
        gp->group_account_from_hold = gp->group_buy_collat_hold;
  }
}

/* Stage 6b: a month without pay rules. */
void non_payment_month(Period &p) {
  CMO *cmop = p.cmop;
  cmop->cmo_pda_updated = 1;
  expenses(cmop);
  const bool offfreq = cmop->cmo_deal_has_offfreq_blocks != 0;
  const bool offfreq_real = (cmop->cmo_deal_has_offfreq_blocks & 1) != 0;
  if (cmop->cmo_non_paymonth_section_name) {
    if (cm_dbg_tracing(cmop)) {
      const int base = cmop->cmo_nmonth_known_cf < 0 ? cmop->cmo_startper - 1 : cmop->cmo_settleper;
      cm_dbg_trace(cmop, "\n\n\n==== CLOCK MONTH# %d  @ %ld (Curper %d)   %s \n     (Non-Payment Month) \n",
                   cmop->cmo_curper - base, cmop->cmo_cur_paydate, cmop->cmo_curper,
                   cmop->cmo_dealname ? cmop->cmo_dealname : "");
    }
    cmop->cmo_running_non_paymonth = 1;
    if (paid_off(cmop, offfreq)) {
      pay_blocks_int(cmop, 1);
      if (cmop->cmo_root_classp && paid_off(cmop, offfreq_real)) {
        cm_shortfalls_earnint(cmop);
        cm_refresh_class_trees(cmop, nullptr, 0x20);
      }
    }
    pay_block_princ(cmop, 1, cmop->cmo_non_paymonth_section_name,
                    cmop->cmo_payrules ? cmop->cmo_payrules->cpa_ab_list : nullptr);
    if (cmop->cmo_deal_with_losses)
      cm_writedown_losses(cmop, 0);
    cm_calc_pb_optimal_intpay_on_reduced_bal(cmop);
    if (cmop->cmo_root_classp)
      class_shortfalls(cmop);
    cmop->cmo_running_non_paymonth = 0;
  } else {
    cmop->cmo_running_non_paymonth = 2;
    if (paid_off(cmop, offfreq)) {
      pay_blocks_int(cmop, 1);
      if (cmop->cmo_root_classp && paid_off(cmop, offfreq_real)) {
        cm_shortfalls_earnint(cmop);
        cm_refresh_class_trees(cmop, nullptr, 0x20);
      }
    }
    if (cmop->cmo_root_classp)
      class_shortfalls(cmop);
    cm_calc_support_info(cmop);
    if (cmop->cmo_special_redemption && cmop->cmo_mode)
      cm_not_yet(cmop, "special redemptions");
    cmop->cmo_running_non_paymonth = 0;
  }
  if (cmop->cmo_rolling_irrbal_for_quendra)
    cm_check_irrbal_resets(cmop);
  hedge_shortfalls(cmop);
  if (cmop->cmo_cmodrf_list)
    cm_handle_possible_deal_reset(cmop, 0);
  pay_tranches(cmop);
}

/* Stage 7: redemptions after the rules. */
void redemption_after_rules(Period &p) {
  CMO *cmop = p.cmop;
  redemptions(cmop);
  p.result = cmop->cmo_curper >= cmop->cmo_lastper ? 1 : 0;
}

/* Stage 8: the close of the period. */
int close_period(Period &p) {
  CMO *cmop = p.cmop;
  if (p.sticky_stop)
    p.result = 1;
  const int ignore = cmop->cmo_alteroptp ? cmop->cmo_alteroptp->alto_ignore_descriptive_info : 0;
  for (TRIGGER_INFO *t = cmop->cmo_trigger_list; t; t = t->trig_next) {
    if (t->trig_curper == cmop->cmo_curper || (!t->trig_referenced_in_payrules && (ignore & 4)))
      continue;
    cm_not_yet(cmop, "triggers");
  }
  if (cmop->cmo_last_payrule_section_name && !cmop->cmo_pay_tranches_only_collat &&
      cm_is_payrule_per(cmop, cmop->cmo_curper, nullptr)) {
    CM_WTR_TRACE(cmop, "\n\n---- Starting LAST_PAYRULES: \"%s\" ------\n", cmop->cmo_last_payrule_section_name);
    pay_block_princ(cmop, 0, cmop->cmo_last_payrule_section_name,
                    cmop->cmo_payrules ? cmop->cmo_payrules->cpa_ab_list : nullptr);
    pay_tranches(cmop);
  }
  if (cmop->cmo_running_cfs_when_parsing)
    cm_recalc_coupons_info(cmop, 1);
  else if (cmop->cmo_do_exchange_qa && !cmop->cmo_cf_run_for_independent_groups &&
           !cmop->cmo_pay_tranches_only_collat)
    cm_not_yet(cmop, "exchange cash-flow checks");
  if (cmop->cmo_deal_has_fully_assoc_pnote_groups == 1)
    cm_not_yet(cmop, "participation-note groups");
  if (cmop->cmo_have_export_definevars == 2 || cmop->cmo_have_export_definevars == 3)
    cm_not_yet(cmop, "EXPORT variables");
  if (cmop->cmo_ledger_xferp)
    cm_not_yet(cmop, "ledger transfers");
  run_section(p, 2);
  if (p.callback_result == 1)
    p.result = 1;
  else if (p.callback_result != 0)
    cm_fatalf(cmop, "CM_PAY_1_PERIOD: User's ocmo_info_1period_fcn returned unknown value.");
  if (p.result == 0)
    cm_save_prev_per(cmop);
  cmop->cmo_symflag_allow_pnote_coll = 0;
  return p.result;
}

}  // namespace

int cm_pay_1_period(CMO *cmop) {
  Period p{cmop};
  if (checks_and_resets(p))
    return p.result;
  run_section(p, 0);
  if (cmop->cmo_pay_tranches_only_collat) {
    pay_tranches(cmop);
    p.result = p.sticky_stop = cmop->cmo_curper >= cmop->cmo_lastper ? 1 : 0;
    return close_period(p);
  }
  cash_into_account(p);
  before_payrules(p);
  if (cm_is_payrule_per(cmop, cmop->cmo_curper, nullptr)) {
    payrule_period(p);
  } else {
    non_payment_month(p);
  }
  redemption_after_rules(p);
  return close_period(p);
}

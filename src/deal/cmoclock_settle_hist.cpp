// The month just read from an update is saved: the deal's settlement
// values for it and, at the latest update, the snapshot of its state that
// runs and reports start from. Stepping on to older months replays the
// update history.
#include <algorithm>

#include "deal/cmoclock.h"
#include "sys/datecalc.h"

namespace {

void snapshot_latest(CMO *cmop) {
  cmop->cmo_lastcdu_dealbal = cmop->cmo_deal_curbal;
  cmop->cmo_lastcdu_dealbal_nosupport = cmop->cmo_deal_curbal_nosupport;
  CMO__GROUP *root = cmop->cmo_vgroupp && cmop->cmo_max_groupno >= 0 ? cmop->cmo_vgroupp[0] : nullptr;
  if (cmop->cmo_vgroupp && !root)
    root = cm_group_errdieno(cmop, 0);
  for (int i = 0; i < 3; i++) {
    cmop->cmo_lastcdu_init_accounts[i] = cmop->cmo_cdu_init_accounts[i];
    if (root)
      root->group_lastcdu_init_accounts[i] = cmop->cmo_cdu_init_accounts[i] + cmop->cmo_adj_init_accounts[i];
  }
  cmop->cmo_lastcdu_prevpmt_bv = cmop->cmo_cdu_prevpmt_bv;
  for (SYMVAR **v = cmop->cmo_symvar_list; v && *v; v++)
    (*v)->symvar_lastcdu_startval = (*v)->symvar_cdu_startval;
  // The credit enhancements' latest-update balances come with the credit
  // enhancement records' update fields.
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    b->pb_lastcdu_factor = b->pb_start_factor;
    b->pb_lastcdu_prev_factor = b->pb_prev_factor;
    b->pb_lastcdu_prevcoupon = b->pb_start_prevcoupon;
    b->pb_lastcdu_1stprincpay = b->pb_start_1stprincpay;
    b->pb_lastcdu_prev_intpay_date = b->pb_start_prev_intpay_date;
    b->pb_lastcdu_opt_intpay_on_reduced_bal = b->pb_cdu_opt_intpay_on_reduced_bal;
    std::copy(b->pb_shortfalls_cdu_accum, b->pb_shortfalls_cdu_accum + PB_N_SHORTFALL_KINDS,
              b->pb_shortfalls_lastcdu_accum);
    if (b->pb_shortfalls_cdu_accum[1] > 0 || b->pb_shortfalls_cdu_accum[2] > 0)
      cmop->cmo_deal_with_outstanding_intshort = 1;
  }
  for (EXPENSE *e = cmop->cmo_expense_list; e; e = e->exp_next) {
    e->exp_start_unpaid_amt = e->exp_unpaid_amt;
    if (e->exp_curpaid_amt > 0)
      e->exp_start_reported_paid_amt = e->exp_curpaid_amt;
  }
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next) {
    std::copy(t->t_reported, t->t_reported + TR_N_REPORTED, t->t_lastcdu_reported);
    if (t->t_expp && t->t_expp->exp_start_reported_paid_amt > 0) {
      const double paid = t->t_expp->exp_start_reported_paid_amt;
      // A payment reported as zero is kept as zero.
      t->t_lastcdu_reported[0] = paid == 1e-20 ? 0 : paid;
    }
  }
  for (CLASS *c = cmop->cmo_classes; c; c = c->class_next)
    c->class_lastcdu_alloc_shortfall_accum = c->class_shortfalls_accum[11];
  for (SCHED_ANCHOR *sa = cmop->cmo_schedules; sa; sa = sa->sa_next) {
    sa->sa_lastcdu_trigger = sa->sa_init_trigger;
    sa->sa_lastcdu_shortfall = sa->sa_cdu_shortfall;
  }
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++) {
    CMO__GROUP *gp = cmop->cmo_vgroupp[g];
    if (!gp)
      continue;
    gp->group_lastcdu_delinq_amt = gp->group_cdu_delinq_amt;
    gp->group_lastcdu_hazard_amt = gp->group_cdu_hazard_amt;
    gp->group_lastcdu_bankrp_amt = gp->group_cdu_bankrp_amt;
    gp->group_lastcdu_fraud_amt = gp->group_cdu_fraud_amt;
    gp->group_lastcdu_shiftint_fail_stuck = gp->group_cdu_shiftint_stuck;
    gp->group_lastcdu_shiftint_priorend_frac = gp->group_cdu_shiftint_priorend_frac;
    gp->group_lastcdu_shiftint_frac = gp->group_cdu_shiftint_frac;
    gp->group_lastcdu_ym_expire_per = gp->group_ym_expire_per;
    for (int m = 0; m < GROUP_N_LOANSTAT_MONTHS; m++)
      cm_grp_loanstat_cpy(cmop, gp, &gp->group_lastcdu_loanstat_list[m], gp->group_cdu_loanstat_list[m]);
  }
  for (IRR *irrp = cmop->cmo_irr_list; irrp; irrp = irrp->irr_next) {
    irrp->irr_lastcdu_bal = irrp->irr_start_bal;
    irrp->irr_lastcdu_accrual_basis = irrp->irr_start_accrual_basis;
  }
  // The groups' excess interest and the tranches' credit support as of the
  // latest update come with the credit-support computation.
}

}  // namespace

void cm_save_hist_deal_info(CMO *cmop) {
  cmop->cmo_at_end_of_parsing_cdu = 1;
  const long month = cmop->cmo_current_cdu_date;
  const bool latest = month == cmop->cmo_latest_cdu_date;
  if (latest) {
    const char parsing_what = cmop->cmo_parsing_what;
    cm_init_deal_settle_info(cmop);
    cmop->cmo_parsing_what = parsing_what;
  }
  if (cmop->cmo_nmonth_allow_addl_known_cf < 1 || month >= cmop->cmo_saved_settle_cdu_date)
    cm_cdu_settle_info(cmop);
  const int h = std::max(0, cm_cdu_date_to_curper(cmop, month) + cmop->cmo_nmonth_allow_addl_known_cf -
                                cmop->cmo_init_start_uservect_per);
  if (latest)
    snapshot_latest(cmop);
  cmo_reset_definevar_flags(cmop, 1);
  if ((month <= cmop->cmo_base_cdu_date || cmop->cmo_nmonths_hist < 0) &&
      (cmop->cmo_nmonth_allow_addl_known_cf < 1 || month >= cmop->cmo_saved_settle_cdu_date))
    cmop->cmo_deal_startbal = cmop->cmo_deal_curbal;
  if (cmop->cmo_is_exploded_pool)
    cm_not_yet(cmop, "exploded pools");
  // Each tranche's record of the month goes to its store of reported
  // history, which comes with the replay of older updates.
  if (cmop->cmo_alterusep && cmop->cmo_alterusep->altu_run_taxable_cf && !cmop->cmo_where_is_mommy && !latest)
    cm_not_yet(cmop, "taxable cash flows");
  cmop->cmo_last_saved_dskio_hist_month = h;
  cmop->cmo_at_end_of_parsing_cdu = 0;
}

int cmo_parse_next_cdu_file(CMO *cmop) {
  cm_save_hist_deal_info(cmop);
  const long base = std::min(cmop->cmo_base_cdu_date, cmop->cmo_latest_cdu_date);
  if (modiff_yyyymmdd(cmop->cmo_current_cdu_date, base) + cmop->cmo_nmonth_allow_addl_known_cdu > 0)
    cm_not_yet(cmop, "CDU history");
  cmop->cmo_pars_skip_cdu_collat = 0;
  return 0;
}

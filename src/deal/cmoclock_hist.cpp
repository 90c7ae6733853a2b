// Saving an update month into the deal's history. The latest month also
// leaves the snapshot that every run starts from when the update file is
// active (the "last update" members of the deal and its records).
#include <algorithm>

#include "deal/cmoclock.h"
#include "deal/cmoclock_reported.h"
#include "payment/cmocsupp.h"
#include "payment/cmopaytr.h"

namespace {

void snapshot_blocks(CMO *cmop) {
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    b->pb_lastcdu_factor = b->pb_start_factor;
    b->pb_lastcdu_prev_factor = b->pb_prev_factor;
    b->pb_lastcdu_prevcoupon = b->pb_start_prevcoupon;
    b->pb_lastcdu_1stprincpay = b->pb_start_1stprincpay;
    b->pb_lastcdu_prev_intpay_date = b->pb_start_prev_intpay_date;
    b->pb_lastcdu_opt_intpay_on_reduced_bal = b->pb_cdu_opt_intpay_on_reduced_bal;
    std::copy(std::begin(b->pb_shortfalls_cdu_accum), std::end(b->pb_shortfalls_cdu_accum),
              b->pb_shortfalls_lastcdu_accum);
    // Interest shortfalls still owed (kinds 1 and 2) make the run carry them.
    if (b->pb_shortfalls_lastcdu_accum[1] > 0 || b->pb_shortfalls_lastcdu_accum[2] > 0)
      cmop->cmo_deal_with_outstanding_intshort = 1;
  }
}

void snapshot_tranches(CMO *cmop) {
  for (EXPENSE *e = cmop->cmo_expense_list; e; e = e->exp_next) {
    e->exp_start_unpaid_amt = e->exp_unpaid_amt;
    if (e->exp_curpaid_amt > 0)
      e->exp_start_reported_paid_amt = e->exp_curpaid_amt;
  }
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next) {
    std::copy(std::begin(t->t_reported), std::end(t->t_reported), t->t_lastcdu_reported);
    if (t->t_expp && t->t_expp->exp_start_reported_paid_amt > 0) {
      const double paid = t->t_expp->exp_start_reported_paid_amt;
      t->t_lastcdu_reported[0] = paid == CM_REPORTED_ZERO ? 0 : paid;
    }
  }
  for (CLASS *c = cmop->cmo_classes; c; c = c->class_next)
    c->class_lastcdu_alloc_shortfall_accum = c->class_shortfalls_accum[11];
}

void snapshot_groups(CMO *cmop) {
  for (SCHED_ANCHOR *sa = cmop->cmo_schedules; sa; sa = sa->sa_next) {
    sa->sa_lastcdu_trigger = sa->sa_init_trigger;
    sa->sa_lastcdu_shortfall = sa->sa_cdu_shortfall;
  }
  cm_for_each_group(cmop, [&](CMO__GROUP *gp) {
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
  });
  for (IRR *irr = cmop->cmo_irr_list; irr; irr = irr->irr_next) {
    irr->irr_lastcdu_bal = irr->irr_start_bal;
    irr->irr_lastcdu_accrual_basis = irr->irr_start_accrual_basis;
  }
}

}  // namespace

void cm_save_lastcdu_info(CMO *cmop) {
  cmop->cmo_lastcdu_dealbal = cmop->cmo_deal_curbal;
  cmop->cmo_lastcdu_dealbal_nosupport = cmop->cmo_deal_curbal_nosupport;
  CMO__GROUP *root = cmop->cmo_vgroupp ? cmop->cmo_vgroupp[0] : nullptr;
  if (!root)
    root = cm_group_errdieno(cmop, 0);
  for (int i = 0; i < 3; i++) {
    cmop->cmo_lastcdu_init_accounts[i] = cmop->cmo_cdu_init_accounts[i];
    root->group_lastcdu_init_accounts[i] = cmop->cmo_cdu_init_accounts[i] + cmop->cmo_adj_init_accounts[i];
  }
  cmop->cmo_lastcdu_prevpmt_bv = cmop->cmo_cdu_prevpmt_bv;
  for (int i = 0; cmop->cmo_symvar_list && i < cmop->cmo_n_symvars; i++)
    if (SYMVAR *sv = cmop->cmo_symvar_list[i])
      sv->symvar_lastcdu_startval = sv->symvar_cdu_startval;
  for (int i = 0; cmop->cmo_credit_list && i < cmop->cmo_n_credits; i++) {
    CREDIT *c = cmop->cmo_credit_list[i];
    if (!c)
      break;
    c->cred_lastcdu_bal = c->cred_cdu_bal;
    c->cred_totpayout_lastcdu_accum = c->cred_totpayout_cdu_accum;
  }
  snapshot_blocks(cmop);
  snapshot_tranches(cmop);
  snapshot_groups(cmop);
  if (cmop->cmo_settings_credit_support_reporting != 1)
    cm_calc_excess_interest(cmop);
  cm_set_tranche_credit_support(cmop, 4);
}

void cm_save_hist_deal_info(CMO *cmop) {
  cmop->cmo_at_end_of_parsing_cdu = 1;
  const bool latest = cmop->cmo_current_cdu_date == cmop->cmo_latest_cdu_date;
  if (latest) {
    const char parsing_what = cmop->cmo_parsing_what;
    cm_init_deal_settle_info(cmop);
    cmop->cmo_parsing_what = parsing_what;
  }
  const bool not_before_settle_month =
      cmop->cmo_nmonth_allow_addl_known_cf < 1 || cmop->cmo_current_cdu_date >= cmop->cmo_saved_settle_cdu_date;
  if (not_before_settle_month)
    cm_cdu_settle_info(cmop);
  const int h = std::max(0, cm_cdu_date_to_curper(cmop, cmop->cmo_current_cdu_date) +
                                cmop->cmo_nmonth_allow_addl_known_cf - cmop->cmo_init_start_uservect_per);
  if (latest)
    cm_save_lastcdu_info(cmop);
  cmo_reset_definevar_flags(cmop, 1);
  if ((cmop->cmo_current_cdu_date <= cmop->cmo_base_cdu_date || cmop->cmo_nmonths_hist < 0) &&
      not_before_settle_month)
    cmop->cmo_deal_startbal = cmop->cmo_deal_curbal;
  if (cmop->cmo_is_exploded_pool)
    cm_not_yet(cmop, "exploded pools");
  // Hedges last: their records are built from their legs' records.
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next) {
    if (t->t_hdgp)
      continue;
    cm_save_hist_tr_info(cmop, t, 0);
    const double paydate = t->t_reported[5];
    if (t->t_has_reported_hist_payment_date && t->t_hist_vpayment_dates && h <= t->t_n_hist_alloc &&
        paydate != CM_NOT_REPORTED && paydate != 0)
      t->t_hist_vpayment_dates[h] = (long)paydate;
  }
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
    if (t->t_hdgp)
      cm_save_hist_tr_info(cmop, t, 0);
  if (cmop->cmo_surplus_trancheno < 0 || cmop->cmo_surplus_trancheno > cmop->cmo_ntranches)
    cm_tranche_errdieno(cmop, cmop->cmo_surplus_trancheno);
  if (TRANCHE *s = cm_trancheno_find(cmop, cmop->cmo_surplus_trancheno))
    if (s->t_hist_surplus && h <= s->t_n_hist_alloc)
      s->t_hist_surplus[h] = cmop->cmo_cdu_init_surplus;
  if (cmop->cmo_alterusep && cmop->cmo_alterusep->altu_run_taxable_cf && !cmop->cmo_where_is_mommy && !latest)
    cm_not_yet(cmop, "taxable cash flows");
  // The first month at or below the base month is the state the deal goes
  // back to once older months have been read for their history.
  const long base_month = std::min(cmop->cmo_base_cdu_date, cmop->cmo_latest_cdu_date);
  if (cmop->cmo_nmonth_allow_addl_known_cf > 0 && cmop->cmo_current_cdu_date <= base_month &&
      cmop->cmo_saved_settle_cdu_date == 0) {
    cmop->cmo_saved_settle_cdu_date = cmop->cmo_current_cdu_date;
    cm_save_restore_cdu_info(cmop, 1, 1);
  }
  cmop->cmo_last_saved_dskio_hist_month = h;
  cmop->cmo_at_end_of_parsing_cdu = 0;
}

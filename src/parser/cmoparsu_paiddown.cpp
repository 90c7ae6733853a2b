// The update of the month in which a deal paid down: there is no file for
// it, so the deal is put into the state an update reporting everything paid
// off would give, keeping the shortfalls that the last real update carried.
#include "deal/cmoclock_reported.h"
#include "parser/cmocdu.h"
#include "parser/cmolex.h"
#include "parser/cmopars_collat.h"
#include "sys/datecalc.h"

namespace {

// Parses the real update of the simulated month once and keeps what it left
// in the paid-down slot; the deal itself goes back to its state before.
void parse_real_update_once(CMO *cmop, long date) {
  cmop->cmo_current_cdu_date = date;
  cm_apply_block_origbal_reduced_to(cmop, date, 1);
  cm_apply_block_origbal_reduced_to(cmop, date, 2);
  if (cmop->cmo_pars_cdu_fn)
    cm_drop(cmop, cmop->cmo_pars_cdu_fn);
  cmop->cmo_pars_cdu_fn = cm_get_pars_cdu_fn2(cmop, conv_yyyymmdd_to_yymm(date), 0, 0);
  if (!cmop->cmo_pars_cdu_fn)
    cm_fatalf(cmop, "CM_SIMULATE_PAIDDOWN: Error buidling path to CDU at %ld", date);
  cm_close_cdu_file(cmop);
  cmop->cmo_pars_cdu_orvelfilep = cm_orvelfile_fopen(cmop, cmop->cmo_pars_cdu_fn, "rb", 65536);
  if (!cmop->cmo_pars_cdu_orvelfilep)
    cm_fatalf(cmop, "CM_SIMULATE_PAIDDOWN: File %.400s exists but can't be opened. Check file protection.",
              cmop->cmo_pars_cdu_fn);
  cm_save_restore_cdu_info(cmop, 1, 1);
  cm_pars_cdu(cmop, 0);
  cmop->cmo_saved_paiddown_cdu_date = date;
  cm_save_restore_cdu_info(cmop, 1, 2);
  cmop->cmo_current_cdu_date = cmop->cmo_latest_cdu_date;
  cm_apply_block_origbal_reduced_to(cmop, cmop->cmo_latest_cdu_date, 1);
}

// Back to the state before the real update; only its accumulated
// shortfalls and credit payouts carry over into the paid-down month.
void take_over_accumulations(CMO *cmop) {
  cm_save_restore_cdu_info(cmop, 0, 1);
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
    if (const PAYBLOCK *s = b->pb_saved_paiddown_cdu_blkp)
      for (int k = 0; k < 11 && k < PB_N_SHORTFALL_KINDS; k++)
        b->pb_shortfalls_cdu_accum[k] = s->pb_shortfalls_cdu_accum[k];
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
    if (t->t_credp && t->t_saved_paiddown_cdu_trp && t->t_saved_paiddown_cdu_trp->t_credp)
      t->t_credp->cred_totpayout_cdu_accum = t->t_saved_paiddown_cdu_trp->t_credp->cred_totpayout_cdu_accum;
}

void zero_tranches_and_blocks(CMO *cmop) {
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next) {
    cm_reset_t_reported(cmop, t);
    for (int i = 0; i < TR_N_REPORTED; i++)
      t->t_lastcdu_reported[i] = t->t_reported[i];
    t->t_tranche_dist_provided = 0;
    t->t_curcoupon_prinbal = t->t_curcoupon = t->t_accruedint_factor = 0;
    t->t_py_factor = t->t_lastcdu_py_factor = 0;
    t->t_actual_curbal = t->t_actual_factor = t->t_bal = 0;
    t->t_py_basis_formula_settle_bal = 0;
  }
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    b->pb_est_factor = b->pb_start_factor = b->pb_prev_factor = 0;
    b->pb_bal_prev = b->pb_bal = 0;
    b->pb_start_prev_intpay_date = 0;
  }
  for (int i = 0; cmop->cmo_credit_list && i < cmop->cmo_n_credits && cmop->cmo_credit_list[i]; i++)
    cmop->cmo_credit_list[i]->cred_lastcdu_bal = cmop->cmo_credit_list[i]->cred_cdu_bal = 0;
  cm_for_each_group(cmop, [](CMO__GROUP *g) {
    g->group_mb.mb_curbalance = 0;
    g->group_outstanding_coll_bal = 0;
    g->group_cdu_fraud_amt = g->group_cdu_bankrp_amt = g->group_cdu_hazard_amt = 0;
  });
  for (TRIGGER_INFO *t = cmop->cmo_trigger_list; t; t = t->trig_next)
    cm_init_trigger(cmop, t, 1);
}

void zero_collateral(CMO *cmop) {
  cmop->cmo_max_pools_remterm = cmop->cmo_max_pools_balloon_remterm = 0;
  for (POOL_INFO *pip = cmop->cmo_mpip; pip; pip = pip->pi_next) {
    pip->pi_factors[0] = 0;
    pip->pi_curbal = 0;
    pip->pi_remterm = pip->pi_bvremterm = 0;
    const LOANATTR *la = pip->pi_loanattrp;
    if (!la)
      continue;
    if (la->loanattr_property_list)
      cm_not_yet(cmop, "commercial property balances");
    for (COMMERCIAL_PNOTE *n = la->loanattr_pnote_list; n; n = n->pnote_next)
      if (POOL_INFO *np = n->pnote_pip) {
        np->pi_factors[0] = 0;
        np->pi_curbal = 0;
      }
  }
  if (cmop->cmo_alteroptp && cmop->cmo_alteroptp->alto_ignore_paiddown_collat)
    cm_remove_paiddown_collat(cmop);
}

}  // namespace

void cm_simulate_paiddown_cdu(CMO *cmop) {
  if (cmop->cmo_simulated_paiddown_cdu == 1)
    return;
  cmop->cmo_simulated_paiddown_cdu = 1;
  bool prepared = false;
  if (cmop->cmo_is_mbspool) {
    cm_not_yet(cmop, "agency pool deals");
  } else if (cmop->cmo_simulated_paiddown_cdu_date <= 0) {
    // Constant deal statistics are carried into each update by their own
    // propagation, which a deal reading them asks for.
    if (cmop->cmo_deal_has_dealstats_info & 2)
      cm_not_yet(cmop, "deal statistics");
    cm_pars_cdu_prepare(cmop, 1);
    prepared = true;
  } else {
    if (cmop->cmo_saved_paiddown_cdu_date == 0)
      parse_real_update_once(cmop, cmop->cmo_simulated_paiddown_cdu_date);
    take_over_accumulations(cmop);
  }
  cmop->cmo_cdu_auto = 2;
  cmop->cmo_parsing_what = 2;
  if (cmop->cmo_pars_recnum < 0) {
    cmop->cmo_pars_recnum = -cmop->cmo_pars_recnum;
    cm_rdrec_v3(cmop, 1, 3, nullptr);
  }
  cmop->cmo_cdu_variance = 0;
  cmop->cmo_total_nonzero_npools = cmop->cmo_nonzero_npools = 0;
  zero_tranches_and_blocks(cmop);
  if (!cmop->cmo_pars_skip_cdu_collat)
    zero_collateral(cmop);
  cmop->cmo_simulated_paiddown_cdu = 2;
  if (prepared)
    cm_pars_cdu_restore(cmop);
}

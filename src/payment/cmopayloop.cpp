// The payment loop: a whole run pays one period after another until the
// last period, a stop of the period itself, a stop the caller's progress
// callback asks for, or a broken PAC collar; then the tranches' remaining
// terms and the end of the run.
#include "deal/cmocallbk.h"
#include "deal/cmoclock.h"
#include "deal/cmoerr.h"
#include "payment/cmopayrun.h"

namespace {

CMO *top_deal(CMO *cmop) {
  return cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
}

// The caller's progress callback after a paid period; true when it asks to
// stop.
bool progress_says_stop(CMO *cmop) {
  CMO_LOAN_PROGRESS_FCN fcn = top_deal(cmop)->cmo_loan_progress_fcn;
  if (cmop->cmo_poolscf_parent_cmop || !fcn || !cmop->cmo_use_class_pvcf ||
      cmop->cmo_current_include_prepaypenalty <= 3)
    return false;
  const int ith = cmop->cmo_curper - cmop->cmo_startper + 1;
  const int is_top = cmop->cmo_where_is_mommy ? 0 : 1;
  int r = 0;
  cm_user_callbk(cmop, [&] { r = fcn(cmop->cmo_assoc_ocmop, nullptr, 2, ith, is_top, 1, 0, 0); });
  return r != 0;
}

// Pays periods from the current one until one of the loop's stops.
void pay_periods(CMO *cmop, bool collars, int first_collar_per) {
  while (cmop->cmo_curper <= cmop->cmo_lastper) {
    if (cm_pay_1_period(cmop))
      return;
    if (progress_says_stop(cmop))
      return;
    if (collars) {
      if (cmop->cmo_curper < first_collar_per)
        cmop->cmo_collars_failed = 0;
      if (cmop->cmo_collars_failed)
        return;
    }
    cm_next_month(cmop);
  }
}

}  // namespace

void cm_payloop(CMO *cmop, int init_tr_wr) {
  cm_payinit(cmop, init_tr_wr);
  const bool collars = cmop->cmo_collars_n_blklist > 0;
  const int first_collar_per = cmop->cmo_curper + (cmop->cmo_nmonths_hist < 0 ? -cmop->cmo_nmonths_hist : 0);
  cm_date1(cmop);
  cmop->cmo_curper = cmop->cmo_startper;
  pay_periods(cmop, collars, first_collar_per);
  if (cmop->cmo_where_is_mommy)
    cmop->cmo_part_backing_parent_paid_down_per = cmop->cmo_curper;
  cm_close_all_debug_files(cmop);
}

void cmo_payfini_one_tranche(TRANCHE *trp, int matur_ncoups_cap) {
  const int e = (unsigned short)trp->t_entitled_per;
  int m = trp->t_matur_princ;
  if (matur_ncoups_cap >= 0 && matur_ncoups_cap < m)
    m = matur_ncoups_cap;
  if (m == 0) {
    trp->t_lockout_princ = 0;
    trp->t_remterm_princ = 0;
  } else {
    trp->t_remterm_princ = m - (e - 1);
    trp->t_lockout_princ -= e - 1;
  }
  int k = trp->t_matur_int;
  if (matur_ncoups_cap >= 0 && matur_ncoups_cap < k)
    k = matur_ncoups_cap;
  trp->t_remterm_int = k == 0 ? 0 : k - (e - 1);
}

void cm_payfini(CMO *cmop) {
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
    cmo_payfini_one_tranche(t, -1);
  // No step of a run rebalances pools' original balances yet; the restore of
  // altered balances comes with the step that alters them.
}

void cm_complete_cfrun(CMO *cmop) {
  cmop->cmo_optr_as_terminate_date_collatper = 0;
  cmop->cmo_optr_as_terminate_date = 0;
  cmop->cmo_possible_optr_todo_date_curper = cmop->cmo_startper - 1;
  if (cmop->cmo_optr_as_terminate_date_save) {
    cm_set_deal_terminate_date(cmop, cmop->cmo_optr_as_terminate_date_save - 1, 0);
    cmop->cmo_optr_as_terminate_date_save = 0;
  }
}

void cm_handle_possible_deal_reset(CMO *cmop, int) {
  if (!cmop->cmo_cmodrf_list)
    return;
  cm_not_yet(cmop, "deal-reset forecasts");
}

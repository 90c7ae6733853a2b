// Reinvestment days of pool cash: the day of month a pool's cash arrives and
// the days it earns reinvestment income before the deal pays.
#include "engine/cmopool.h"
#include "engine/mbs.h"
#include "deal/cmoclock.h"
#include "deal/cmoerr.h"
#include "sys/datecalc.h"

namespace {

// Day of month on which an agency pool's cash is taken as received.
constexpr int reinv_day_list[12] = {20, 26, 16, 0, 0, 0, 0, 30, 0, 0, 0, 0};
constexpr int AGENCY_CAP = 19;

}  // namespace

int cm_pool_dd_receives_cash(POOL_INFO *pip) {
  const LOANATTR *la = pip->pi_loanattrp;
  if (la && la->loanattr_cash_dd > 0)
    return la->loanattr_cash_dd;
  if (pip->pi_agency >= 0 && pip->pi_agency < 12 && reinv_day_list[pip->pi_agency] > 0)
    return reinv_day_list[pip->pi_agency];
  if (la && la->loanattr_pay_dd > 0)
    return la->loanattr_pay_dd;
  return 1;
}

int cm_pool_ndays_reinv_pool1(CMO *cmop, POOL_INFO *pip, int cash_dd, int in_override_asset_parse_fcn) {
  if (cmop->cmo_cashflow_reinv_flag < 2)
    return 0;
  if (cmop->cmo_cashflow_reinv_ndays_m1 >= 1)
    return cmop->cmo_cashflow_reinv_ndays_m1 - 1;
  if (cmop->cmo_bv_ndays_reinvest >= 0 &&
      (cmop->cmo_bv_ndays_agency < 0 || cmop->cmo_bv_ndays_agency == pip->pi_agency))
    return cmop->cmo_bv_ndays_reinvest;
  CMO *child = cm_pi_child_cmop(pip);
  if (child || in_override_asset_parse_fcn) {
    // Cash arrives on the child's pay date of the deal's first period.
    const long child_paydate =
        child ? cm_curper_to_deal_paydate(child, cmo_diff_curper_to_child(cmop, child) + 1)
              : cm_parent_anchor_date_to_child_paydate(cmop, pip->pi_pnum, cash_dd);
    const int days = cmop->cmo_deal_paydd - cash_dd +
                     30 * modiff_yyyymmdd(cm_curper_to_deal_paydate(cmop, 1), child_paydate);
    return days < 0 ? 0 : days;
  }
  const LOANATTR *la = pip->pi_loanattrp;
  const int pay_dd = la && la->loanattr_pay_dd > 0 ? la->loanattr_pay_dd : 1;
  int g = cmop->cmo_xinfo.xi_collat_determ_dd - pay_dd;
  if (g < 0)
    g += 30;
  const long issue = cmop->cmo_issue_cdu_date;
  const int h = diff_yyyymmdd(cm_cdu_date_to_deal_paydate(cmop, issue), cm_cdu_date_to_coll_paydate(cmop, issue));
  int k = cash_dd - pay_dd;
  if (cmop->cmo_settltype == 1)
    k += 30;
  if (k < 0)
    k += 30;
  const int days = h + g - k;
  return days < 0 ? 0 : days;
}

int ndays_reinv_this_per(CMO *cmop, int true_trper, POOL_INFO *pip, int force_to_monthly) {
  const int agency = pip->pi_agency;
  const PAYBLOCK *blkp = cmop->cmo_blocks;
  const int pay_dd = blkp ? (int)(blkp->pb_nxtpay % 100) : 1;
  int base = 1;
  if (agency >= 0 && agency <= 9)
    base = pay_dd - reinv_day_list[agency];
  else if (agency == AGENCY_CAP)
    base = pay_dd - 18;
  int days = base > 0 ? base - 1 : base + 29;
  if (cmop->cmo_bv_ndays_reinvest >= 0 && (cmop->cmo_bv_ndays_agency < 0 || cmop->cmo_bv_ndays_agency == agency))
    days = cmop->cmo_bv_ndays_reinvest;
  if (force_to_monthly || cm_is_payrule_per(cmop, true_trper, nullptr))
    return days;
  // The cash waits for the next period the rules pay in.
  int n = 1;
  while (n < cmop->cmo_max_payrulemos && !cm_is_payrule_per(cmop, true_trper + n, nullptr))
    n++;
  return days + 30 * n;
}

double bvrate_reinv_this_per(CMO *cmop, int true_trper) {
  const double annual = true_trper <= 12 ? cmop->cmo_bv_reinv[0]
                        : true_trper <= 24 ? cmop->cmo_bv_reinv[1]
                                           : cmop->cmo_bv_reinv[2];
  return annual / 360;
}

// Terminate and reinvestment dates: the terminate period, its refusal before
// the first projected payment, and the pool terms that a reinvestment end
// date lengthens.
#include <algorithm>
#include <cstdio>

#include "deal/cmoclock.h"
#include "sys/datecalc.h"

int cm_deal_terminate_date_to_curper(CMO *cmop, long deal_terminate_date) {
  return cm_deal_paydate_to_curper(cmop, deal_terminate_date) +
         cm_need_extend_deal_terminate_curper(cmop, deal_terminate_date);
}

void cm_recalc_deal_terminate_info(CMO *cmop, int refresh_current_deal_terminate_date) {
  const long date = cmop->cmo_deal_terminate_info.cmo_deal_terminate_date;
  if (!date) {
    cmop->cmo_deal_terminate_collatper = 0;
    cmop->cmo_deal_terminate_curper = 0;
    return;
  }
  const int curper = cm_deal_terminate_date_to_curper(cmop, date);
  cmop->cmo_deal_terminate_curper = curper;
  cmop->cmo_deal_terminate_collatper = curper - cmop->cmo_startper + 1;
  if (refresh_current_deal_terminate_date) {
    cmop->cmo_current_deal_terminate_date = date;
    cmop->cmo_current_deal_terminate_curper = curper;
  }
  if (cmop->cmo_deal_terminate_collatper >= 1)
    return;
  const bool paid_down = cm_deal_paid_down_by(cmop, cmop->cmo_latest_cdu_date);
  const bool parsing = cmop->cmo_pars_fn && cmop->cmo_parsing_what != 4;
  if (paid_down || parsing || cmop->cmo_parsing_what == 7)
    return;
  char msg[200];
  snprintf(msg, sizeof msg,
           "DEAL_TERMINATE_DATE %ld may not be set to a date prior to the first forecasted cashflow date %ld", date,
           addmo_yyyymmdd(cmop->cmo_curper_anchor_date, cmop->cmo_startper - 1));
  cm_errdie(cmop, 0, nullptr, msg, "", "");
}

int cm_set_deal_terminate_date(CMO *cmop, long new_date, int refresh_current_deal_terminate_date) {
  if (new_date == cmop->cmo_deal_terminate_info.cmo_deal_terminate_date)
    return 0;
  cmop->cmo_deal_terminate_info.cmo_deal_terminate_date = new_date;
  cm_recalc_deal_terminate_info(cmop, refresh_current_deal_terminate_date);
  for (CMOTH_POOLSCF *p = cmop->cmo_poolscf_list; p; p = p->cmoth_poolscf_next) {
    CMO *part = p->cmoth_poolscf_cmop;
    if (!part)
      continue;
    part->cmo_deal_terminate_info.cmo_deal_terminate_date = new_date;
    part->cmo_deal_terminate_curper = cmop->cmo_deal_terminate_curper;
    part->cmo_deal_terminate_collatper = cmop->cmo_deal_terminate_collatper;
    part->cmo_deal_terminate_with_beginbal = cmop->cmo_deal_terminate_with_beginbal;
  }
  return 1;
}

int cm_set_deal_reinv_end_date(CMO *cmop, long new_date) {
  if (new_date == cmop->cmo_xinfo.xi_reinv_end_date)
    return 0;
  cmop->cmo_xinfo.xi_reinv_end_date = new_date;
  cm_adjust_max_pools_terms_by_reinv_end_date(cmop, nullptr);
  for (CMOTH_POOLSCF *p = cmop->cmo_poolscf_list; p; p = p->cmoth_poolscf_next) {
    CMO *part = p->cmoth_poolscf_cmop;
    if (!part)
      continue;
    part->cmo_xinfo.xi_reinv_end_date = new_date;
    cm_adjust_max_pools_terms_by_reinv_end_date(part, nullptr);
  }
  return 1;
}

static int given(int *term) {
  if (*term == -999)
    *term = 0;
  return *term;
}

static void widen_by_pool(CMO *cmop, POOL_INFO *pip, int reinv_per) {
  const int remterm = std::max(given(&pip->pi_remterm), given(&pip->pi_bvremterm));
  const int balloon = given(&pip->pi_balloon);
  const int wala = given(&pip->pi_wala_raw);
  const int age = given(&pip->pi_age_since_issue);
  cmop->cmo_max_pools_lifeterm = std::max(cmop->cmo_max_pools_lifeterm, reinv_per + remterm);
  cmop->cmo_max_pools_remterm = std::max(cmop->cmo_max_pools_remterm, reinv_per + remterm);
  if (balloon <= 0)
    return;
  cmop->cmo_max_pools_balloonterm = std::max(cmop->cmo_max_pools_balloonterm, reinv_per + balloon);
  int balloon_remterm = balloon - wala;
  if (balloon_remterm < 2)
    balloon_remterm = 1;
  balloon_remterm = std::max(balloon_remterm, balloon - age);
  cmop->cmo_max_pools_balloon_remterm = std::max(cmop->cmo_max_pools_balloon_remterm, reinv_per + balloon_remterm);
}

void cm_adjust_max_pools_terms_by_reinv_end_date(CMO *cmop, POOL_INFO *input_pip) {
  // Without a reinvestment end date no collateral is bought later.
  if (cmop->cmo_xinfo.xi_reinv_end_date <= 0)
    return;
  const int reinv_per = cm_deal_paydate_to_curper(cmop, cmop->cmo_xinfo.xi_reinv_end_date);
  if (input_pip) {
    widen_by_pool(cmop, input_pip, reinv_per);
    return;
  }
  for (POOL_INFO *pip = cmop->cmo_mpip; pip; pip = pip->pi_next)
    widen_by_pool(cmop, pip, reinv_per);
}

void cm_set_max_pools_lifeterm(CMO *cmop) {
  const int cand = cmop->cmo_simulated_paiddown_cdu > 0
                       ? std::max(cmop->cmo_max_pools_remterm, cmop->cmo_startper)
                       : cmop->cmo_startper - 1 + cmop->cmo_max_pools_remterm;
  cmop->cmo_max_pools_lifeterm = std::max({cmop->cmo_max_pools_lifeterm, cand, cmop->cmo_max_pools_origterm});
}

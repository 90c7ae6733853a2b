// A pool's payment schedule as the run and the keyword parsers ask for it:
// the servicing record of the stage in force, months between payments and
// until the next one, and the alignment of the terms to an explicit next pay.
#include <algorithm>
#include <cstdio>
#include <string>

#include "parser/cmopars_collat.h"

namespace {

constexpr unsigned SERV_NEEDS_LOAN_HOOK = 0x4, SERV_NEXTSTAGE = 0x1000, SERV_VAR_FREQ = 0x4000,
                   SERV_STAGE_CONVENTIONS = 0x8000;
constexpr unsigned SERV2_UNCHANGED = 0x80;
constexpr int UNSET = -999;
constexpr int NO_BALLOON = 5;

const ARM_INFO *stage_chain(const POOL_INFO *pip) {
  if (const PI_INTERNAL *pi = cm_pi_own_internal(pip)) {
    const ARM_INFO *s = pi->piinternal_stagesp;
    if (s)
      return s;
  }
  return pip->pi_armp;
}

int current_age(const POOL_INFO *pip, const MBWORK *wp) {
  return wp ? wp->w_wala + wp->w_cur_per - wp->w_prefund_offset : pip->pi_wala_raw;
}

int term0(int *t) {
  if (*t == UNSET)
    *t = 0;
  return *t;
}

int level(CMO *cmop) { return cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level; }

}  // namespace

CMO_PISERV_INFO *cmo_current_pi_stage_cmpiservp(CMO *, POOL_INFO *pip, int cur_age) {
  CMO_PISERV_INFO *s = pip->pi_servp;
  for (const ARM_INFO *a = stage_chain(pip); a && a->armi_stage_start_mo <= cur_age; a = a->armi_next)
    if (a != pip->pi_armp)
      s = a->armi_piservp;
  return s;
}

int cmo_loan_has_var_freq(CMO *, POOL_INFO *pip) {
  const CMO_PISERV_INFO *s = pip->pi_servp;
  if (!s || !(s->cmpiserv_flags & SERV_NEXTSTAGE))
    return 0;
  const int start = s->cmpiserv_loan_freq > 0 ? s->cmpiserv_loan_freq : 12;
  for (const ARM_INFO *a = stage_chain(pip); a; a = a->armi_next)
    if (a->armi_piservp && a->armi_piservp->cmpiserv_loan_freq > 0 && a->armi_piservp->cmpiserv_loan_freq != start)
      return 1;
  return 0;
}

BUSINESSDAY *cm_pi_businessdayp(CMO *cmop, POOL_INFO *pip, MBWORK *wp, int need_pay_businessdayp) {
  const CMO_PISERV_INFO *s = pip->pi_servp;
  if (!s)
    return nullptr;
  if (s->cmpiserv_flags & SERV_STAGE_CONVENTIONS)
    if (const CMO_PISERV_INFO *st = cmo_current_pi_stage_cmpiservp(cmop, pip, current_age(pip, wp)))
      s = st;
  return need_pay_businessdayp ? s->cmpiserv_pay_businessdayp : s->cmpiserv_businessdayp;
}

DAYCOUNT *cm_pi_daycountp(CMO *cmop, POOL_INFO *pip, MBWORK *wp) {
  const CMO_PISERV_INFO *s = pip->pi_servp;
  if (!s)
    return nullptr;
  if (s->cmpiserv_flags & SERV_STAGE_CONVENTIONS)
    if (const CMO_PISERV_INFO *st = cmo_current_pi_stage_cmpiservp(cmop, pip, current_age(pip, wp)))
      s = st;
  return s->cmpiserv_daycountp;
}

int cm_pi_freqmos(CMO *cmop, POOL_INFO *pip, MBWORK *wp) {
  CMO_PISERV_INFO *s = cmo_current_pi_stage_cmpiservp(cmop, pip, current_age(pip, wp));
  if (!s) {
    if (!pip->pi_servp)
      cm_malloc_piservp(cmop, pip);
    s = pip->pi_servp;
    s->cmpiserv2_flags &= ~SERV2_UNCHANGED;
  }
  const int freq = s->cmpiserv_loan_freq > 0 ? s->cmpiserv_loan_freq : 12;
  const int want = 12 / freq;
  if (s != pip->pi_servp || s->cmpiserv_freqmos == 0) {
    s->cmpiserv_freqmos = (unsigned char)want;
  } else if (s->cmpiserv_freqmos != want) {
    if (level(cmop) >= 0)
      cm_errdie(cmop, 0, nullptr, "FREQ too late", "", "");
    s->cmpiserv_freqmos = (unsigned char)want;
  }
  if (cmop->cmo_max_pools_freqmos < s->cmpiserv_freqmos)
    cmop->cmo_max_pools_freqmos = s->cmpiserv_freqmos;
  return s->cmpiserv_freqmos;
}

int cm_pi_nextpay(CMO *cmop, POOL_INFO *pip, MBWORK *wp) {
  const int f = cm_pi_freqmos(cmop, pip, wp);
  if (f == 1)
    return 1;
  int r = wp ? wp->w_ncoups - wp->w_cur_per : pip->pi_remterm;
  if (!wp && pip->pi_servp)
    r += pip->pi_servp->cmpiserv_prefund_end_per;
  r %= f;
  return r ? r : f;
}

int cm_pi_nextpay_from_cutoff_date(CMO *cmop, POOL_INFO *pip, long cutoff_date, int force_monthly_freq) {
  const int n = force_monthly_freq ? 1 : cm_pi_nextpay(cmop, pip, nullptr);
  const long paydate = cm_loan_date_convert(cmop, pip, LOANDATE_NEXT_PAY, n, 0, 1, 1, 1);
  if (cutoff_date < paydate)
    return 0;
  return force_monthly_freq ? n + 1 : n + cm_pi_freqmos(cmop, pip, nullptr);
}

void cmo_adjust_remterm_by_nextpay(CMO *cmop, POOL_INFO *pip, MBWORK *wp, int n_mon_till_nextpay, int freqmos,
                                   unsigned char for_cluster) {
  if (freqmos < 1)
    return;
  int want = n_mon_till_nextpay;
  while (want > freqmos)
    want -= freqmos;
  while (want < 1)
    want += freqmos;
  CMO_PISERV_INFO *s = pip->pi_servp;
  if (wp && s && s->cmpiserv_amortinfop && s->cmpiserv_amortinfop->aminf_remterm_ext_nmos_by_nextpay > 0)
    wp->w_ncoups = (int16_t)(wp->w_ncoups - s->cmpiserv_amortinfop->aminf_remterm_ext_nmos_by_nextpay);
  const int implied = cm_pi_nextpay(cmop, pip, wp);
  if (implied == want)
    return;
  int ext = want - implied;
  if (ext < 0)
    ext += freqmos;
  if (wp) {
    if (wp->w_balloon_term == 0)
      wp->w_balloon_term = wp->w_ncoups;
    wp->w_ncoups = (int16_t)(wp->w_ncoups + ext);
    return;
  }
  if (pip->pi_balloon == UNSET)
    pip->pi_balloon = 0;
  if (pip->pi_balloon == 0 && !for_cluster) {
    pip->pi_balloon = term0(&pip->pi_remterm) + term0(&pip->pi_wala);
    pip->pi_balloon_sched = NO_BALLOON;
  }
  if (!for_cluster && s && (s->cmpiserv_flags & SERV_VAR_FREQ)) {
    s->cmpiserv2_flags &= ~SERV2_UNCHANGED;
    if (!s->cmpiserv_amortinfop)
      s->cmpiserv_amortinfop = static_cast<LOAN_AMORT_INFO *>(
          orvelsys_sizemalloc_exact(sizeof(LOAN_AMORT_INFO), &cmop->cmo_orvelsys, nullptr));
    s->cmpiserv_amortinfop->aminf_remterm_ext_nmos_by_nextpay = ext;
  }
  for (int *t : {&pip->pi_remterm, &pip->pi_bvremterm, &pip->pi_origterm})
    *t = term0(t) + ext;
  cmop->cmo_max_pools_remterm = std::max({cmop->cmo_max_pools_remterm, pip->pi_remterm, pip->pi_bvremterm});
  cmop->cmo_max_pools_origterm = std::max(cmop->cmo_max_pools_origterm, pip->pi_origterm);
}

void cm_process_parsed_next_paydate(CMO *cmop, POOL_INFO *pip, int nmon, long parsed_next_paydate,
                                    int is_first_paydate) {
  const char *word = is_first_paydate ? "FIRST_PAYDATE" : "NEXT_PAYDATE";
  char msg[CMOERR_ERRBUFF_SIZE];
  if (cmop->cmo_parsing_reinv_collat && !cmop->cmo_parsing_tba_loan_collatper && level(cmop) >= 12) {
    snprintf(msg, sizeof msg, "%s is not allowed for TBA loan (%s) ", word, pip->pi_pnum);
    cm_errdie_checking(cmop, 12, msg);
  }
  const int freqmos = cm_pi_freqmos(cmop, pip, nullptr);
  if (cmop->cmo_generic_instr_string && parsed_next_paydate && nmon <= 0 &&
      cmop->cmo_bond_settle_date < parsed_next_paydate)
    nmon = 1;
  const LOANATTR *la = pip->pi_loanattrp;
  if (la && la->loanattr_tba == 1) {
    if (!is_first_paydate && pip->pi_servp)
      nmon = std::max(nmon, pip->pi_servp->cmpiserv_nmon_till_nextpay);
  } else if (!is_first_paydate && level(cmop) >= 12) {
    int max = 2 * freqmos;
    const long cutoff = cmop->cmo_xinfo.xi_collat_cutoff_date;
    if (cutoff > 0) {
      const int from_cutoff = cm_pi_nextpay_from_cutoff_date(cmop, pip, cutoff, 0);
      if (from_cutoff > freqmos)
        max = freqmos + from_cutoff;
    }
    if (nmon <= 0 || nmon > max) {
      if (parsed_next_paydate)
        snprintf(msg, sizeof msg,
                 "NEXT_PAYDATE must be between %ld and %ld. If this is the actual next payment date you may be able "
                 "to use FIRST_PAYDATE",
                 cm_loan_date_convert(cmop, pip, LOANDATE_NEXT_PAY, 1, 0, 1, 1, 1),
                 cm_loan_date_convert(cmop, pip, LOANDATE_NEXT_PAY, max, 0, 1, 1, 1));
      else
        snprintf(msg, sizeof msg,
                 "NEXT_PAYDATE must be between 1 and %d. If this is the actual next payment date you may be able to "
                 "use FIRST_PAYDATE",
                 max);
      cm_errdie_checking(cmop, 12, msg);
    }
  }
  if (nmon > freqmos) {
    if (!pip->pi_servp)
      cm_malloc_piservp(cmop, pip);
    CMO_PISERV_INFO *s = pip->pi_servp;
    s->cmpiserv2_flags &= ~SERV2_UNCHANGED;
    s->cmpiserv_flags |= SERV_NEEDS_LOAN_HOOK;
    (is_first_paydate ? s->cmpiserv_nmon_till_1stpay : s->cmpiserv_nmon_till_nextpay) = nmon;
  }
  cmo_adjust_remterm_by_nextpay(cmop, pip, nullptr, nmon, freqmos, 0);
}

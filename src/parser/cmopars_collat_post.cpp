// The checks of a pool once its line and sub-records are read: amortization
// schedules, commercial properties, prepayment histories, deferred interest,
// residual values, and the caller's user data.
#include <cmath>
#include <cstdio>

#include "deal/cmocallbk.h"
#include "deal/cmoerr.h"
#include "parser/cmopars_collat.h"

namespace {

constexpr int AMORT_REGULAR = 0, AMORT_NONE = 2, AMORT_SCHEDULE = 3, AMORT_PMT_SCHEDULE = 5, AMORT_LEVEL_PRINC = 6,
              AMORT_CONTR_CF = 8, AMORT_ZEROPMT = 12;
constexpr unsigned SERV_NO_CLUSTER = 16, SERV_SEASONED = 131072, SERV_AMORT_GAVE_SCHEDULE = 1048576;
constexpr int DEFERINT_REPAY_SCHEDULE = 3, DEFERINT_REPAY_WPDI = 4;
constexpr int DEFERINT_KEYWORD = 2;
constexpr int COMPOUND_NOT_GIVEN = -1, COMPOUND_AMORTTRUE = 4;
constexpr double ROLL_FROM_ISSUE = -1;
constexpr double ROLL_FROM_PMT = 1e-20;
constexpr double PMT_GIVEN_AS_ZERO = -1e-20;

bool near_zero(double v) { return v > -0.00005 && v < 0.00005; }

// A REAL_COLLAT loan's schedule must agree with its declared interest-only
// months: leading zeros are interest-only periods.
void check_real_collat_schedule(CMO *cmop, POOL_INFO *pip, const CMO_PISERV_INFO *s) {
  const int n = s->cmpiserv_sched_n_vals;
  const double *v = s->cmpiserv_sched_vals;  // values 1 to n
  int lead = 0;
  while (lead < n && near_zero(v[lead + 1]))
    lead++;
  int trail = 0;
  for (int i = n; i > lead && near_zero(v[i]); i--)
    trail++;
  int declared = 0;
  if (pip->pi_amort_type == AMORT_NONE)
    declared = pip->pi_noamort_mos < 1 ? 9999 : pip->pi_noamort_mos;
  int history = pip->pi_wala_raw;
  if (s->cmpiserv_loan_freq > 0 && s->cmpiserv_loan_freq != 12)
    cm_not_yet(cmop, "schedules of loans that do not pay monthly");
  if (pip->pi_amort_type != AMORT_NONE && n == lead + trail + 1) {
    cm_checkf(cmop, 20, "Amort schedule has only one payment, use AMORT NONE instead for loan (%s)", pip->pi_pnum);
    return;
  }
  if (lead == declared)
    return;
  if (lead > 0) {
    if (lead > history)
      cm_checkf(cmop, 20, "Amort schedule has (%d) leading IO periods, but AMORT NONE for %d is not used for loan (%s)",
                lead, lead, pip->pi_pnum);
    else if (declared > history)
      cm_checkf(cmop, 20, "Amort schedule has no leading IO periods, but AMORT NONE is used for loan (%s)",
                pip->pi_pnum);
    return;
  }
  cm_checkf(cmop, 20, "Amort schedule has no leading IO periods, but AMORT NONE is used for loan (%s)", pip->pi_pnum);
}

void check_schedule(CMO *cmop, POOL_INFO *pip, int is_master_list) {
  CMO_PISERV_INFO *s = pip->pi_servp;
  const int type = s && (s->cmpiserv_flags & SERV_AMORT_GAVE_SCHEDULE) ? AMORT_SCHEDULE : pip->pi_amort_type;
  if (type != AMORT_SCHEDULE && type != AMORT_PMT_SCHEDULE)
    return;
  const bool local = s && s->cmpiserv_sched_vals;
  const bool global = pip->pi_noamort_mos < 0;
  if (local && global)
    cm_fatalf(cmop, "can't have both global and local amort SCHEDULE for loan (%s)", pip->pi_pnum);
  if (!local && !global)
    cm_fatalf(cmop, "missing amort SCHEDULE for loan (%s)", pip->pi_pnum);
  const LOANATTR *la = pip->pi_loanattrp;
  if (cmop->cmo_real_collat_in_cdi && is_master_list && local && !(s->cmpiserv_flags & SERV_SEASONED) &&
      !(la && la->loanattr_xlinkno < 0) && cm_checking(cmop, 20))
    check_real_collat_schedule(cmop, pip, s);
}

// The balances of a loan's commercial properties follow the loan's; the
// property records do not carry balances yet.
void rescale_properties(CMO *cmop, POOL_INFO *pip) {
  const LOANATTR *la = pip->pi_loanattrp;
  if (la && la->loanattr_property_list)
    cm_not_yet(cmop, "commercial property balances");
}

void call_userdata(CMO *cmop, POOL_INFO *pip) {
  OCMOMISC_ALTERCOLLAT *alt = cmop->cmo_altercollatp;
  if (!alt || !alt->altc_userdata_fcn)
    return;
  if (cmop->cmo_parsing_what == 1 && cmop->cmo_real_collat_in_cdi && cmop->cmo_pars_cdu_exist)
    return;
  if (cm_deal_paid_down_by(cmop, cmop->cmo_latest_cdu_date))
    return;
  const long date = cmop->cmo_cdu_asofdate ? cmop->cmo_cdu_asofdate : cmop->cmo_latest_cdu_date;
  void *data = nullptr;
  cm_user_callbk(cmop, [&] {
    data = alt->altc_userdata_fcn(cmop->cmo_assoc_ocmop, date, pip, 0, 0, alt->altc_userdata_userp, 1.0);
  });
  PI_INTERNAL *pi = cm_pi_own_internal(pip);
  if (pi && pi->piinternal_userdatap && pi->piinternal_userdatap != data) {
    cm_user_callbk(cmop, [&] {
      alt->altc_userdata_fcn(cmop->cmo_assoc_ocmop, 0, pip, 0, -1, alt->altc_userdata_userp, 1.0);
    });
    pi->piinternal_userdatap = nullptr;
  }
  cmo_set_pi_userdatap(cmop, data, pip);
}

}  // namespace

void cm_init_prephist(CMO *cmop, PREPHIST *prephistp) {
  const float v = cmop->cmo_default_prephist_val;
  if (v == 0)
    return;
  prephistp->prep_1mo = prephistp->prep_3mo = prephistp->prep_6mo = v;
  prephistp->prep_9mo = prephistp->prep_12mo = prephistp->prep_life = v;
}

void cm_deferint_accum_roll_from_issue(CMO *cmop, POOL_INFO *pip, CMO_PISERV_INFO *, MB_DEFERINT *deferintp) {
  if (deferintp->mbdeferint_accum != ROLL_FROM_ISSUE && deferintp->mbdeferint_wpdi_accum != ROLL_FROM_ISSUE)
    return;
  const int t = pip->pi_amort_type;
  if (t != AMORT_REGULAR && t != AMORT_NONE && t != AMORT_LEVEL_PRINC && t != AMORT_ZEROPMT) {
    const char *name = t >= 0 && t < 14 ? pool_amort_namelist[t] : "";
    if (deferintp->mbdeferint_accum == ROLL_FROM_ISSUE)
      cm_fatalf(cmop, "For loan %s AMORT \"%s\" must have explicit DEFERINT( CURAMT )", pip->pi_pnum, name);
    cm_fatalf(cmop, "For loan %s AMORT \"%s\" must have explicit DEFERINT( CURAMT_WPDI )", pip->pi_pnum, name);
  }
  // The roll runs the loan through the loan calculator from its issue.
  cm_not_yet(cmop, "DEFERINT ROLL_FROM_ISSUE");
}

void cm_check_parsed_pip_deferint(CMO *cmop, POOL_INFO *pip, CMO_PISERV_INFO *cmpiservp, MB_DEFERINT *deferintp) {
  MB_DEFERINT *d = deferintp;
  if (d->mbdeferint_repay == DEFERINT_REPAY_SCHEDULE) {
    if (d->mbdeferint_repay_nsched < 1 || !d->mbdeferint_repay_vsched)
      cm_fatalf(cmop, "For loan %s DEFERINT_REPAY schedule missing", pip->pi_pnum);
    cmpiservp->cmpiserv_flags |= SERV_NO_CLUSTER;
  }
  if (d->mbdeferint_repay == DEFERINT_REPAY_WPDI) {
    if (cm_checking(cmop, 10)) {
      if (d->mbdeferint_accum != 0)
        cm_checkf(cmop, 10, "Loan %s with DEFERINT( REPAY WPDI ) can't have DEFERINT( CURAMT )", pip->pi_pnum);
      if (d->mbdeferint_compound != COMPOUND_NOT_GIVEN)
        cm_checkf(cmop, 10, "Loan %s with DEFERINT( REPAY WPDI ) can't have DEFERINT( COMPOUND )", pip->pi_pnum);
      if (d->mbdeferint_sacterm < 1)
        cm_checkf(cmop, 10, "Loan %s with DEFERINT( REPAY WPDI ) must have non-zero SACTERM", pip->pi_pnum);
    }
    d->mbdeferint_compound = COMPOUND_AMORTTRUE;
    if (d->mbdeferint_wpdi_accum == ROLL_FROM_ISSUE)
      cm_deferint_accum_roll_from_issue(cmop, pip, cmpiservp, d);
  } else {
    if (d->mbdeferint_wpdi_accum != 0 && cm_checking(cmop, 10))
      cm_checkf(cmop, 10, "Loan %s with DEFERINT( CURPMT_WPDI ) must have DEFERINT( REPAY WPDI )", pip->pi_pnum);
    d->mbdeferint_wpdi_accum = 0;
  }
  if (d->mbdeferint_compound == COMPOUND_NOT_GIVEN)
    d->mbdeferint_compound = 0;
  if (d->mbdeferint_type == DEFERINT_KEYWORD && d->mbdeferint_accum == ROLL_FROM_ISSUE)
    cm_deferint_accum_roll_from_issue(cmop, pip, cmpiservp, d);
  // Staged amortization (AMORT stages) is not read yet, so no loan has
  // stages whose types could refuse deferred interest.
  if (cmpiservp->cmpiserv_amortinfop && cmpiservp->cmpiserv_amortinfop->aminf_amstages_listp)
    cm_not_yet(cmop, "deferred interest of staged amortization");
}

void cm_check_parsed_pip_resid_info(CMO *cmop, POOL_INFO *pip, CMO_PISERV_INFO *cmpiservp,
                                    CMO_PIRESID_INFO *piresidp) {
  CMO_PIRESID_INFO *r = piresidp;
  if (r->cmpiresid_startbal != ROLL_FROM_PMT) {
    if (r->cmpiresid_pmt_at_remterm != 0)
      cm_fatalf(cmop, "PMT_AT_REMTERM can only be used for ROLL_FROM_PMT");
    return;
  }
  CMO_PISERV_INFO *s = cmpiservp;
  if (s && s->cmpiserv_expr_grossrate && cm_checking(cmop, 1))
    cm_checkf(cmop, 1, "ROLL_FROM_PMT not supported for WAC formula");
  const int start = s && s->cmpiserv_prefund_end_per > 0 ? s->cmpiserv_prefund_end_per : 0;
  const int freqmos = s && s->cmpiserv_loan_freq > 0 && s->cmpiserv_loan_freq != 12 ? s->cmpiserv_freqmos : 1;
  const double rate = (pip->pi_netcoupon + pip->pi_bvservfee) / 1200;
  const double per_factor = 1 + rate * freqmos;
  int first = freqmos > 0 ? pip->pi_remterm % freqmos : 0;
  if (first == 0)
    first = freqmos;
  if (s) {
    if (s->cmpiserv_nmon_till_1stpay > first)
      cm_fatalf(cmop, "ROLL_FROM_PMT not supported for FIRST_PAYDATE");
    if (s->cmpiserv_nmon_till_nextpay > 0) {
      if ((s->cmpiserv_nmon_till_nextpay - first) % freqmos != 0)
        cm_fatalf(cmop, "ROLL_FROM_PMT not supported for NEXT_PAYDATE not aligned with remterm");
      if (s->cmpiserv_nmon_till_nextpay > first)
        first = s->cmpiserv_nmon_till_nextpay;
    }
  }
  while (first <= start)
    first += freqmos;
  if (r->cmpiresid_pmt_sched_lv > 0)
    cm_not_yet(cmop, "RESIDUAL PMT_SCHED");
  if (r->cmpiresid_pmt_at_remterm == 0)
    cm_fatalf(cmop, "ROLL_FROM_PMT requires PMT_AT_REMTERM or PMT_SCHED");
  double value = r->cmpiresid_pmt_at_remterm > 0 ? r->cmpiresid_pmt_at_remterm : 0;
  if (value != 0)
    for (int p = pip->pi_remterm; p >= first; p -= freqmos)
      value /= p - start < freqmos ? 1 + rate * (p - start) : per_factor;
  const double balance = pip->pi_origbal * pip->pi_factors[0];
  if (value > balance) {
    if (value - balance > 0.01 && cm_checking(cmop, 12))
      cm_checkf(cmop, 12, "Residual balance ROLL_FROM_PMT higher than loan total balance");
    value = balance;
  }
  r->cmpiresid_startbal = value;
}

void cm_check_parsed_pip(CMO *cmop, POOL_INFO *pip, int is_master_list, int prephist_is_parsed) {
  // Messages name the pool's own line, not the record read after it.
  struct RecordNumber {
    CMO *cmop;
    long saved;
    ~RecordNumber() { cmop->cmo_pars_recnum = saved; }
  } recnum{cmop, cmop->cmo_pars_recnum};
  cmop->cmo_pars_recnum--;
  if (cmop->cmo_xinfo.xi_deal_with_contr_cf && pip->pi_amort_type != AMORT_CONTR_CF)
    cm_fatalf(cmop, "CONTRIBUTED_CF deal must use AMORT CONTR_CF for collat");
  check_schedule(cmop, pip, is_master_list);
  rescale_properties(cmop, pip);
  if (!prephist_is_parsed) {
    cm_init_prephist(cmop, &pip->pi_psa);
    cm_init_prephist(cmop, &pip->pi_cpr);
  }
  CMO_PISERV_INFO *s = pip->pi_servp;
  if (s && s->cmpiserv_deferintp)
    cm_check_parsed_pip_deferint(cmop, pip, s, s->cmpiserv_deferintp);
  if (s && s->cmpiserv_resid_info)
    cm_check_parsed_pip_resid_info(cmop, pip, s, s->cmpiserv_resid_info);
  call_userdata(cmop, pip);
}

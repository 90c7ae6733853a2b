// The loan-level hook: the frame every step of the loan calculator's
// callback runs in, and the notions its steps share.
#include "engine/cmmbuser.h"
#include "engine/mbs.h"

#include "deal/cmoerr.h"
#include "parser/cmopars_collat.h"
#include "sys/datecalc.h"

namespace {

// The loan's period is the deal's current and collateral period while the
// hook runs; the deal gets its own back on every way out, a fatal error
// included.
struct DealPeriodGuard {
  CMO *cmop;
  int collatper, curper;
  long cur_paydate;
  explicit DealPeriodGuard(CMO *c)
      : cmop(c), collatper(c->cmo_collatper), curper(c->cmo_curper), cur_paydate(c->cmo_cur_paydate) {}
  ~DealPeriodGuard() {
    cmop->cmo_collatper = collatper;
    cmop->cmo_curper = curper;
    cmop->cmo_cur_paydate = cur_paydate;
  }
  DealPeriodGuard(const DealPeriodGuard &) = delete;
  DealPeriodGuard &operator=(const DealPeriodGuard &) = delete;
};

constexpr int kTermLoan = 11;

}  // namespace

CFASSUM *cm_mb_user_cfassump(CMO *cmop) {
  return cm_run_cfassump(cmop);
}

double cm_mb_user_assum_vect_val(CMO *cmop, const double *v, int n, int p) {
  // An empty vector is no assumption: there is no last cell to fall back on.
  if (!v || n <= 0)
    return 0;
  const int o = cmop->cmo_assum_vect_offset;
  if (n - o < p)
    return v[n];
  const int i = p + o;
  return v[i < 1 ? 1 : i];
}

int cm_mb_user_daycount_method(const DAYCOUNT *daycountp, int age) {
  if (!daycountp)
    return 0;
  if (daycountp->dc_method != 7)
    return daycountp->dc_method;
  if (age < 0 || !daycountp->dc_vmethods)
    return 0;
  return (signed char)daycountp->dc_vmethods[age > daycountp->dc_n_methods ? daycountp->dc_n_methods : age];
}

long cm_mb_user_coll_paydate(CMO *cmop, int k) {
  if (k >= 0 && cmop->cmo_coll_paydates) {
    long &cell = cmop->cmo_coll_paydates[k];
    if (cell < 1)
      cell = addmo_yyyymmdd(cmop->cmo_start_gc_fdate, k);
    return cell;
  }
  return addmo_yyyymmdd(cmop->cmo_start_gc_fdate, k);
}

long cm_mb_user_first_accrual_cutoff(CMO *cmop, POOL_INFO *pip) {
  const CMO_PISERV_INFO *s = pip->pi_servp;
  const int m = cmop->cmo_apply_startper_to_monthly_loan_accrual;
  if (cmop->cmo_max_first_collat_accrual > 2 && m > 0 &&
      cmop->cmo_startper <= m + (s ? s->cmpiserv_freqmos + s->cmpiserv_accrual_lag : 1))
    return cm_get_pi_first_collat_accrual_from_date(cmop, pip, nullptr);
  return 0;
}

CMO__GROUP *cm_mb_user_pool_groupp(CMO *cmop, POOL_INFO *pip) {
  const int g = pip->pi_groupno;
  if (g < 0 || g > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[g])
    return cm_group_errdieno(cmop, g);
  return cmop->cmo_vgroupp[g];
}

int cm_mb_user_1per_fcn(void *cmoparg, void *piparg, MB *mbparg, int step, void *loc_val) {
  (void)loc_val;
  CMO *cmop = (CMO *)cmoparg;
  POOL_INFO *pip = (POOL_INFO *)piparg;
  MB *mbp = mbparg;
  MBWORK *wp = mbp->mb_workp;
  const int p = wp->w_cur_per;
  const int age = wp->w_wala + p - wp->w_prefund_offset;

  DealPeriodGuard keep(cmop);
  cmop->cmo_collatper = p;
  cmop->cmo_curper = cmop->cmo_startper + p - 1;
  cmop->cmo_cur_paydate = wp->w_user_1per_fcn_curdate;

  // Accrual days of the period from the loan's attributes.
  double ndays = 0;
  if (const LOANATTR *la = pip->pi_loanattrp) {
    const int basis = (int)la->loanattr_v_accrue_days[0];
    const int accrual_age = basis == 1   ? age
                            : basis == 2 ? cmop->cmo_curper
                            : basis == 3 ? cmop->cmo_curper - cmop->cmo_startper + 1
                                         : 0;
    if (accrual_age >= 1 && accrual_age <= 13)
      ndays = la->loanattr_v_accrue_days[accrual_age];
    else if (basis == 3)
      ndays = 1e-20;  // given, without adding days
  }
  CMO_PISERV_INFO *s = pip->pi_servp;
  const int pay_dd = pip->pi_loanattrp && pip->pi_loanattrp->loanattr_pay_dd >= 1 ? pip->pi_loanattrp->loanattr_pay_dd : 1;

  // The odd last payment of a term loan accrues to its own day.
  if (pip->pi_category == kTermLoan && p > 0 && (p == wp->w_balloon_term || p == wp->w_ncoups) && s && ndays == 0 &&
      s->cmpiserv_odd_lastpay_date > 0 && s->cmpiserv_odd_lastpay_date % 100 != pay_dd) {
    if (step == USER_1PER_FCN_CURPER_START)
      cmop->cmo_cur_paydate = cm_mb_user_coll_paydate(cmop, p);
    const bool staged = s->cmpiserv_flags & 0x8000;
    DAYCOUNT *dc = staged ? cm_pi_daycountp(cmop, pip, wp) : s->cmpiserv_daycountp;
    BUSINESSDAY *bd = staged ? cm_pi_businessdayp(cmop, pip, wp, 0) : s->cmpiserv_businessdayp;
    ndays = cm_calc_mb_accrual_days_3(cmop, cmop->cmo_cur_paydate, (char)cm_mb_user_daycount_method(dc, age), bd,
                                      pay_dd, s->cmpiserv_accrual_lag, 1, cm_mb_user_first_accrual_cutoff(cmop, pip),
                                      (int)(s->cmpiserv_odd_lastpay_date % 100));
  }
  (void)ndays;

  if (step < 0 || step >= USER_1PER_FCN_N_STEPS)
    cm_errdieno(cmop, "CM_MB_USER_1PER_FCN: bad step", step);
  if (step == USER_1PER_FCN_INIT_WORK && !wp->w_wadp)
    wp->w_wadp = cm_alloc_wadp(cmop);
  char feature[48];
  snprintf(feature, sizeof feature, "loan-level models (step %d)", step);
  cm_not_yet(cmop, feature);
}

// A pool's payment calendar: its frequency and first payment month, the
// date the collateral first accrues, the retained part of a truncated first
// payment, and deal schedules seen as a loan's amortisation schedule.
#include <algorithm>
#include <cstring>

#include "engine/cmopi2mbs_int.h"
#include "parser/cmopars_collat.h"
#include "payment/cmosym.h"

static CMO__GROUP *group_of(CMO *cmop, int groupno) {
  if (groupno < 0 || groupno > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[groupno])
    return cm_group_errdieno(cmop, groupno);
  return cmop->cmo_vgroupp[groupno];
}

int cmo_pi_to_freq(CMO *cmop, POOL_INFO *pip, int remain_term, int16_t *loc_next_pmt_month,
                   int16_t *loc_last_pmt_month) {
  int16_t next = 0, last = 0;
  const CMO_PISERV_INFO *s = cmo_current_pi_stage_cmpiservp(cmop, pip, cm_cur_age_at_pars(cmop, pip));
  int freq = 12;
  if (s && s->cmpiserv_loan_freq > 0) {
    freq = s->cmpiserv_loan_freq;
    // More than 12 payments a year is a semi-monthly loan: its months are
    // every month, not a division by zero.
    const int m = std::max(12 / freq, 1);
    next = (int16_t)(remain_term % m == 0 ? m : remain_term % m);
    int mode = 0;
    cm_get_pi_first_collat_accrual_from_date(cmop, pip, &mode);
    if (mode != 2)
      last = (int16_t)std::min(m - next + 1, cmop->cmo_startper);
  }
  if (loc_next_pmt_month)
    *loc_next_pmt_month = next;
  if (loc_last_pmt_month)
    *loc_last_pmt_month = last;
  return freq;
}

static const PI_SUBSETG *pool_subset_groups(const POOL_INFO *pip) {
  const PI_INTERNAL *pi = cm_pi_own_internal(pip);
  return pi ? pi->piinternal_subsetgp : nullptr;
}

long cm_get_pi_first_collat_accrual_from_date(CMO *cmop, POOL_INFO *pip, int *loc_first_collat_accrual) {
  int mode;
  long date;
  const PI_SUBSETG *sg = cmop->cmo_n_subset_groups ? pool_subset_groups(pip) : nullptr;
  const CMO__GROUP *subset = sg && sg->pisubsetg_nsubsetgroups > 0 && sg->pisubsetg_vsubsetgroups
                                 ? group_of(cmop, sg->pisubsetg_vsubsetgroups[1])
                                 : nullptr;
  const CMO__GROUP *own = nullptr;
  if (subset && (subset->group_is_subset_option & 1) && subset->group_first_collat_accrual > 0) {
    mode = subset->group_first_collat_accrual;
    date = (long)subset->group_first_collat_accrual_from_date;
  } else if ((own = group_of(cmop, pip->pi_groupno))->group_first_collat_accrual > 0) {
    mode = own->group_first_collat_accrual;
    date = (long)own->group_first_collat_accrual_from_date;
  } else {
    const CMO__GROUP *g0 = group_of(cmop, 0);
    if (g0->group_first_collat_accrual <= 0) {
      mode = cmop->cmo_max_first_collat_accrual > 0 ? cmop->cmo_max_first_collat_accrual : 1;
      date = 0;
    } else {
      mode = g0->group_first_collat_accrual;
      date = (long)g0->group_first_collat_accrual_from_date;
    }
  }
  if (loc_first_collat_accrual)
    *loc_first_collat_accrual = mode;
  return date;
}

double cm_calc_1st_per_trunc_frac_func(CMO *cmop, POOL_INFO *pip, long truncate_from_date, int *loc_trunc_per,
                                       DAYCOUNT *daycountp) {
  const long trunc = truncate_from_date == 99999999 ? cmop->cmo_deal_settle_date : truncate_from_date;
  const int max_per = loc_trunc_per ? *loc_trunc_per : 1;
  long coll_first;
  if (cmop->cmo_coll_paydates) {
    if (cmop->cmo_coll_paydates[1] < 1)
      cmop->cmo_coll_paydates[1] = addmo_yyyymmdd(cmop->cmo_start_gc_fdate, 1);
    coll_first = cmop->cmo_coll_paydates[1];
  } else {
    coll_first = addmo_yyyymmdd(cmop->cmo_start_gc_fdate, 1);
  }
  const int pay_dd = pip->pi_loanattrp && pip->pi_loanattrp->loanattr_pay_dd > 0 ? pip->pi_loanattrp->loanattr_pay_dd : 1;
  long paydate = cm_coll_paydate_to_loandate(cmop, coll_first, pay_dd);
  long prev = addmo_yyyymmdd(paydate, -1);
  if (trunc < prev) {
    if (loc_trunc_per)
      *loc_trunc_per = -1;
    return 1;
  }
  int i = 1;
  while (cmop->cmo_startper + i <= max_per && paydate <= trunc) {
    prev = paydate;
    paydate = addmo_yyyymmdd(paydate, 1);
    i++;
  }
  if (loc_trunc_per)
    *loc_trunc_per = cmop->cmo_startper + i - 1;
  if (paydate <= trunc)
    return 0;
  auto days = [&](long later, long earlier) {
    return daycountp ? cm_daycount(daycountp, nullptr, cmop->cmo_startper, later, earlier)
                     : cmo_daycount_orig(2, later, earlier);
  };
  const int whole = days(paydate, prev);
  if (whole <= 0)
    return 1;
  return std::min(1.0, (double)(days(paydate, trunc) - 1) / whole);
}

void cm_sap_add_zero_head(CMO *cmop, SCHED_ANCHOR *sap, int nmos_offset) {
  const int k = nmos_offset, n = sap->sa_sched_n_vals;
  if (k < 2 || n < 1)
    return;
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  double *vals = orvelsys_alloc_n<double>((int64_t)k + n, sysp);
  long *dates = orvelsys_alloc_n<long>((int64_t)k + n, sysp);
  memcpy(vals + k - 1, sap->sa_sched_vals, (size_t)n * sizeof(double));
  memcpy(dates + k - 1, sap->sa_sched_dates, (size_t)n * sizeof(long));
  for (int i = k - 2, back = 1; i >= 0; i--, back++)
    dates[i] = ocmo_YyyyMmDd_addmo(sap->sa_sched_dates[0], -back, 0);
  if (!sap->sa_copy_of_vects) {
    orvelsys_free(sap->sa_sched_vals, 0, sysp, nullptr);
    orvelsys_free(sap->sa_sched_dates, 0, sysp, nullptr);
  }
  sap->sa_sched_vals = vals;
  sap->sa_sched_dates = dates;
  sap->sa_copy_of_vects = 0;
  sap->sa_sched_n_vals = n + k - 1;
}

// A loan's age at deal period 0 against the schedule's first date.
static int age_against(CMO *cmop, const SCHED_ANCHOR *sap, int loan_age_asof_per0) {
  return loan_age_asof_per0 + modiff_yyyymmdd(sap->sa_sched_dates[0], cmop->cmo_issue_cdu_date);
}

// Loan records view a deal schedule's storage, so its zero head is added
// once, before the first record views it, for every pool of the deal that
// may use it: a later head would free what earlier records still view.
// The head is sized for a run from period 1, the earliest start.
static void settle_zero_head(CMO *cmop, SCHED_ANCHOR *sap, int loan_age_asof_per0) {
  if (sap->sa_zero_head_done)
    return;
  int most = age_against(cmop, sap, loan_age_asof_per0);
  const int startper = std::min(cmop->cmo_startper, 1);
  for (const POOL_INFO *p = cmop->cmo_mpip; p; p = p->pi_next)
    if (cm_pi2mbs_pool_deal_schedno(p) == sap->sa_schedno)
      most = std::max(most, age_against(cmop, sap, (p->pi_wala == -999 ? 0 : p->pi_wala) - startper + 1));
  if (most > 1)
    cm_sap_add_zero_head(cmop, sap, most);
  sap->sa_zero_head_done = 1;
}

void cm_mb_amort_sched_from_sap(CMO *cmop, MB *mbp, SCHED_ANCHOR *sap, int loan_age_asof_per0) {
  if (!sap || sap->sa_sched_n_vals < 1 || !sap->sa_sched_vals || !sap->sa_sched_dates) {
    mbp->mb_amort_nsched = 0;
    mbp->mb_amort_vsched = nullptr;
    return;
  }
  settle_zero_head(cmop, sap, loan_age_asof_per0);
  const int a = age_against(cmop, sap, loan_age_asof_per0);
  if (a > 1)
    cm_fatalf(cmop, "CM_MB_AMORT_SCHED_FROM_SAP: schedule %d starts %d months too late for pool age %d",
              sap->sa_schedno, a - 1, loan_age_asof_per0);
  // Cell a of the record is the schedule's first value; the record borrows
  // the storage and never frees it.
  mbp->mb_amort_nsched = (int16_t)(a + sap->sa_sched_n_vals - 1);
  mbp->mb_amort_vsched = sap->sa_sched_vals - a;
}

int cm_default_balloon_sched(CMO *cmop) { return cmop->cmo_default_balloon_sched; }

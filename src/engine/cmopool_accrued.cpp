// Interest a pool has accrued at the top deal's settlement date: a tranche
// of an underlying deal takes its next payment pro rata to the days
// accrued, any other pool daily gross interest less daily servicing.
#include <cmath>

#include "deal/cmoerr.h"
#include "engine/cmmbuser.h"
#include "engine/cmopool.h"
#include "sys/datecalc.h"

namespace {

bool threads_active(const CMO *cmop) { return cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active; }

const PI_INTERNAL_UTIL *utility(const POOL_INFO *pip) {
  const PI_INTERNAL *pi = cm_pi_own_internal(pip);
  return pi ? pi->piinternal_utilp : nullptr;
}

double pricing_days(const POOL_INFO *pip) {
  const PI_INTERNAL_UTIL *u = utility(pip);
  return u ? u->piinternalu_first_accruedint_days_at_pricing : 0;
}

// The pool's day-count method of a period, as its low byte.
int daycount_method(const POOL_INFO *pip, int per) {
  const DAYCOUNT *dc = pip->pi_servp ? pip->pi_servp->cmpiserv_daycountp : nullptr;
  if (!dc)
    return 0;
  if (dc->dc_method != 7)
    return (signed char)dc->dc_method;
  if (per < 0 || !dc->dc_vmethods)
    return 0;
  return (signed char)dc->dc_vmethods[per <= dc->dc_n_methods ? per : dc->dc_n_methods];
}

// A period outside the record's vectors has no amount and no days.
bool in_vectors(const MB *mbp, int per) { return per >= 0 && per <= mbp->mb_alloc_ncoups; }

double cell(const double *v, int per) { return v ? v[per] : 0.0; }

long settlement_date(CMO *cmop) {
  const CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
  return top->cmo_real_bond_settle_date;
}

PAYBLOCK *first_block(CMO *child, const TRANCHE *trp) {
  const BLOCKPCT *b = trp->t_binfop;
  if (!b)
    return nullptr;
  if (b->bpct_blkp)
    return b->bpct_blkp;
  const int n = b->bpct_blockno;
  if (n < 1 || n > child->cmo_nblocks)
    return cm_block_errdieno(child, n);
  PAYBLOCK *blkp = n < child->cmo_n_vblocks && child->cmo_vblocks ? child->cmo_vblocks[n] : cmo_blockno_p(child, n);
  return blkp ? blkp : cm_block_errdieno(child, n);
}

double child_tranche_accrued(CMO *cmop, CMO *child, POOL_INFO *pip, MB *mbp, int *loc_days) {
  *loc_days = 0;
  const TRANCHE *trp = get_tranche_trp_choice(child, pip->pi_type);
  PAYBLOCK *blkp = trp ? first_block(child, trp) : nullptr;
  if (!blkp)
    return 0;
  const int per = cm_deal_paydate_to_curper(child, blkp->pb_nxtpay) - trp->t_entitled_per + 1;
  if (!in_vectors(mbp, per))
    return 0;
  const double pay_days = mbp->mb_vdays_accrued ? mbp->mb_vdays_accrued[per] : 30;
  const long settle = settlement_date(cmop);
  double days = 0;
  if (settle < add_yyyymmdd_standard(blkp->pb_nxtpay, -blkp->pb_intdelay, 1, 1, nullptr, nullptr, nullptr)) {
    days = cmo_daycount_orig(daycount_method(pip, per), settle, blkp->pb_accrudate);
    if (days < 0)
      days = 0;
  }
  const double interest = mbp->mb_voptimalinterest ? mbp->mb_voptimalinterest[per]
                                                   : cell(mbp->mb_vinterest, per) - cell(mbp->mb_vprepaypenalty, per);
  if (const double d = pricing_days(pip))
    days = d;
  *loc_days = (int)days;
  if (pay_days <= 0 || days == 0)
    return 0;
  return interest * days / pay_days;
}

long collateral_paydate(CMO *cmop, int per) {
  if (per >= 0 && cmop->cmo_coll_paydates) {
    long &c = cmop->cmo_coll_paydates[per];
    if (c <= 0)
      c = addmo_yyyymmdd(cmop->cmo_start_gc_fdate, per);
    return c;
  }
  return addmo_yyyymmdd(cmop->cmo_start_gc_fdate, per);
}

double ordinary_pool_accrued(CMO *cmop, POOL_INFO *pip, MB *mbp, int *loc_days) {
  *loc_days = 0;
  MBWORK *wp;
  int per;
  if (cmop->cmo_coll_1calcflow_fcn && pip->pi_workp) {
    wp = pip->pi_workp;
    per = wp->w_cur_per;
  } else {
    wp = mbp->mb_workp;
    per = mbp->mb_next_pmt_month < 1 ? 1 : mbp->mb_next_pmt_month;
  }
  if (!wp || !in_vectors(mbp, per))
    return 0;
  double balance = pip->pi_factors[0] * pip->pi_origbal;
  if (pip->pi_servp)
    balance -= pip->pi_servp->cmpiserv_vforb_accums[2];
  const double gross_face = wp->w_gross_rate_face_1st, serv_face = wp->w_serv_rate_face_1st;
  const double period_days = mbp->mb_vdays_accrued && wp->w_user_1per_fcn ? mbp->mb_vdays_accrued[per] : 30;
  const long next_pay = cm_pool_paydate_of_coll_paydate(cmop, pip, collateral_paydate(cmop, per));
  const long settle = settlement_date(cmop);
  double days = 0;
  if (settle < next_pay) {
    days = period_days - cmo_daycount_orig(daycount_method(pip, per), next_pay, settle);
    if (days < 0)
      days = 0;
  }
  if (const double d = pricing_days(pip))
    days = d;
  *loc_days = (int)days;
  if (days == 0)
    return 0;

  const int start = cmop->cmo_startper;
  const long start_pay = cm_curper_to_deal_paydate(cmop, start);
  auto frac = [&](long paydate, int age, int curper, double face, double ndays, int mode) {
    return cm_calc_gross_serv_fracpers(cmop, pip, nullptr, paydate, age, curper, face, ndays, mode) * balance;
  };
  const double daily_gross = gross_face > 0 ? frac(start_pay, pip->pi_wala_raw + 1, start, gross_face, 1, 1) : 0;
  double daily_servfee = serv_face > 0 ? frac(start_pay, pip->pi_wala_raw + 1, start, serv_face, 1, 2) : 0;
  double gross_full = 0, serv_full = 0;
  for (int i = 0; i < per; i++) {
    const long paydate = cm_curper_to_deal_paydate(cmop, start + i);
    gross_full += frac(paydate, pip->pi_wala_raw + 1 + i, start + i, gross_face, 0, 1);
    serv_full += frac(paydate, pip->pi_wala_raw + 1 + i, start + i, serv_face, 0, 2);
  }
  const double gross_days = daily_gross > 0 ? gross_full / daily_gross : 0;
  const double serv_days = daily_servfee > 0 ? serv_full / daily_servfee : 0;
  // The daily fee restated on the day basis of the gross interest.
  if (gross_days > 0 && serv_days > 0)
    daily_servfee *= serv_days / gross_days;
  double result = (daily_gross - daily_servfee) * days;
  if (std::fabs(pip->pi_pctinterest - 100) > 1e-6)
    result *= pip->pi_pctinterest * 0.01;
  return result;
}

}  // namespace

// Stands in for the group aggregation's pool pay date of a collateral pay
// date, for pools without loan phases; 0 when the pool has no own date.
long cm_pool_paydate_of_coll_paydate(CMO *cmop, POOL_INFO *pip, long coll_paydate) {
  CMO_PISERV_INFO *s = pip->pi_servp;
  const bool scheduled_reremic = !cmop->cmo_where_is_mommy && (cmop->cmo_reremic_cfs_special & 2) && s &&
                                 s->cmpiserv_sched_n_vals > 0;
  if (pip->pi_category == 13 || (cm_pi_child_unparsed(pip) && !scheduled_reremic))
    return 0;
  if (s && (s->cmpiserv_flags & 0x8000))
    cm_not_yet(cmop, "pay dates of phased loans");
  const int pay_dd =
      pip->pi_loanattrp && pip->pi_loanattrp->loanattr_pay_dd >= 1 ? pip->pi_loanattrp->loanattr_pay_dd : 1;
  auto raw = [&](int dd) {
    long d = coll_paydate / 100 * 100 + dd;
    if (dd > cmop->cmo_xinfo.xi_collat_determ_dd)
      d = addmo_yyyymmdd(d, -1);
    return d;
  };
  long date = raw(pay_dd);
  BUSINESSDAY *rule = s ? s->cmpiserv_businessdayp : nullptr;
  if ((rule && rule->bd_method > 0) || date % 100 > 28)
    date = cmo_adjust_bday(cmop, date, rule, nullptr, s ? s->cmpiserv_daycountp : nullptr, nullptr, 0);
  if (pip->pi_category == 11 && s && s->cmpiserv_odd_lastpay_date > 0 &&
      s->cmpiserv_odd_lastpay_date % 100 != pay_dd && raw((int)(s->cmpiserv_odd_lastpay_date % 100)) == s->cmpiserv_odd_lastpay_date)
    date = (long)s->cmpiserv_odd_lastpay_date;
  return date;
}

double cmo_get_pip_accruedint(CMO *cmop, POOL_INFO *pip, int *loc_days_accrued) {
  MB *mbp = threads_active(cmop) ? cm_thread_get_pool_mbp(cmop) : cmop->cmo_pool_mbp;
  int days = 0;
  double amount;
  if (CMO *child = cm_pi_child_cmop(pip))
    amount = child_tranche_accrued(cmop, child, pip, mbp, &days);
  else
    amount = ordinary_pool_accrued(cmop, pip, mbp, &days);
  *loc_days_accrued = days;
  return amount;
}

// Deal-clock services of settlement and one-period runs: the pay date and
// period of an update month, pay-rule and nominal block pay periods, a
// tranche's original balance as of an update, and the step of the run
// clock by one period.
#include "deal/cmoclock.h"
#include "sys/datecalc.h"

static bool clock_is_variable(const CMO *cmop) {
  const DEAL_CLOCK_INFO &dci = cmop->cmo_deal_clock_info;
  return dci.dci_next || (dci.dci_payrule_explicit_dates_strv && dci.dci_payrule_explicit_dates_strv->strv_n > 0);
}

static long with_day(long yyyymmdd, int dd) {
  return yyyymmdd / 100 * 100 + dd;
}

long cm_cdu_date_to_deal_paydate(CMO *cmop, long cdu_date) {
  const long d =
      addmo_yyyymmdd(with_day(cdu_date, cmop->cmo_deal_paydd), cmop->cmo_deal_clock_info.dci_cdu_deal_offset);
  return clock_is_variable(cmop) ? with_day(d, cm_get_deal_paydd_date(cmop, d)) : d;
}

int cm_cdu_date_to_curper(CMO *cmop, long cdu_date) {
  return cm_deal_paydate_to_curper(cmop, cm_cdu_date_to_deal_paydate(cmop, cdu_date));
}

int cm_is_payrule_per(CMO *cmop, int curper, DEAL_CLOCK_INFO **loc_periodic_dcip) {
  if (loc_periodic_dcip)
    *loc_periodic_dcip = nullptr;
  // A paid-down deal and the terminate period pay whatever the clock says.
  if (cmop->cmo_deal_paid_down_date) {
    if (cmop->cmo_deal_paid_down_date == 99999999 ||
        cm_curper_to_deal_paydate(cmop, curper) >= cmop->cmo_deal_paid_down_date)
      return 1;
  }
  if (curper == cmop->cmo_current_deal_terminate_curper && curper > 0)
    return 1;
  if (curper == cmop->cmo_deal_terminal_curper && (cmop->cmo_treat_deal_terminal_curper_as & 2))
    return 1;
  DEAL_CLOCK_INFO *dcip = cm_get_deal_clock_info(cmop, curper, 0);
  int base = dcip->dci_bond_firstpay_period;
  const STRVECT *dates = dcip->dci_payrule_explicit_dates_strv;
  if (dates && dates->strv_n > 0) {
    const int last_per = ((const DCIPEXPD *)dates->strv_str[dates->strv_n - 1])->dcipexpd_curper;
    if (last_per >= curper) {
      for (int i = 0; i < dates->strv_n; i++)
        if (((const DCIPEXPD *)dates->strv_str[i])->dcipexpd_curper == curper)
          return 1;
      return 0;
    }
    base = last_per;
  }
  if (loc_periodic_dcip)
    *loc_periodic_dcip = dcip;
  if (curper < base)
    return 0;
  if (dcip->dci_payrulemos <= 1)
    return 1;
  return (curper - base) % dcip->dci_payrulemos == 0 ? 1 : 0;
}

int cm_is_block_nominal_pay_per(CMO *cmop, PAYBLOCK *blkp, int curper) {
  if (blkp->pb_pay_at_payrule_dates)
    return cm_is_payrule_per(cmop, curper, nullptr);
  const long paydate = cm_curper_to_deal_paydate(cmop, curper);
  CmStageGuard guard(cmop, blkp);
  cmo_set_current_stagep(cmop, blkp, paydate, 1);
  const PAYBLOCK_STAGE *stagep = blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
  const int anchor = stagep->pbs_paymos_anchor_per;
  if (curper < anchor || (stagep->pbs_paymos > 1 && (curper - anchor) % stagep->pbs_paymos != 0))
    return 0;
  return 1;
}

// The last reduction starting in or before the pay date's month, else the
// first; the schedule is in date order, so the walk stops at a later month.
const PB_ORIGBAL_REDUCED_TO *cm_get_pbbrp(CMO *, const PAYBLOCK *blkp, long deal_paydate) {
  const PB_ORIGBAL_REDUCED_TO *found = blkp->pb_pbbr_list;
  for (const PB_ORIGBAL_REDUCED_TO *p = blkp->pb_pbbr_list; p; p = p->pbbr_next) {
    if (modiff_yyyymmdd(p->pbbr_paydate, deal_paydate) > 0)
      break;
    found = p;
  }
  return found;
}

double cm_get_tr_orig_bal(CMO *cmop, TRANCHE *trp, int ignore_creation_date, long asof_cdu_date, long base_cdu_date,
                          double *loc_tr_cur_bal) {
  if (loc_tr_cur_bal)
    *loc_tr_cur_bal = trp->t_settle_bal;
  auto pick = [&](double weighted, double unweighted) {
    if (weighted > 0.01)
      return weighted;
    return trp->t_is_io && unweighted > 0.01 ? unweighted : 0.0;
  };
  if (trp->t_credp || trp->t_expp || trp->t_irrp || trp->t_pseudo_type == 4 || trp->t_pseudo_type == 14 ||
      trp->t_pseudo_type > 99 || !trp->t_binfop)
    return pick(trp->t_origbal, trp->t_origbal_excl_pct);
  if (!ignore_creation_date && asof_cdu_date <= 0 && base_cdu_date == cmop->cmo_base_cdu_date)
    return pick(trp->t_origbal, trp->t_origbal_excl_pct);
  double weighted = 0.0, unweighted = 0.0, companion = 0.0;
  const long asof_paydate = asof_cdu_date > 0 ? cm_cdu_date_to_deal_paydate(cmop, asof_cdu_date) : 0;
  for (const BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
    PAYBLOCK *blkp = cm_blockpct_blkp(cmop, bp);
    // The notional part of a partly notional tranche has no principal of its own.
    if (!blkp || (trp->t_is_notional == 1 && blkp->pb_is_notional))
      continue;
    double v = blkp->pb_orig_bal;
    // A block created in a later month than the base update does not exist yet.
    if (!ignore_creation_date && blkp->pb_creation_date > base_cdu_date &&
        modiff_yyyymmdd(blkp->pb_creation_date, base_cdu_date) > 0)
      v = 0.0;
    if (asof_cdu_date > 0) {
      const PB_ORIGBAL_REDUCED_TO *p = cm_get_pbbrp(cmop, blkp, asof_paydate);
      if (p)
        v = p->pbbr_origbal;
    }
    unweighted += v;
    weighted += v * bp->bpct_princ;
    companion += v * bp->bpct_princ * blkp->pb_start_factor;
  }
  if (loc_tr_cur_bal)
    *loc_tr_cur_bal = companion;
  return pick(weighted, unweighted);
}

void cm_next_month(CMO *cmop) {
  cmop->cmo_curper++;
  cmop->cmo_cur_paydate = addmo_yyyymmdd(cmop->cmo_cur_paydate, cmop->cmo_clock_period_months);
  if (clock_is_variable(cmop))
    cmop->cmo_cur_paydate = with_day(cmop->cmo_cur_paydate, cm_get_deal_paydd(cmop, cmop->cmo_curper));
}

/* ---- update months ---- */

long cm_cdu_date_to_coll_paydate(CMO *cmop, long cdu_date) {
  const int determ_dd = cmop->cmo_xinfo.xi_collat_determ_dd;
  const int n = cmop->cmo_deal_clock_info.dci_cdu_coll_offset + (determ_dd > cmop->cmo_deal_paydd ? 1 : 0);
  return addmo_yyyymmdd(with_day(cdu_date, determ_dd > 0 ? determ_dd : 1), -n);
}

// An update without an as-of date of its own is known from its collateral pay date.
long cm_default_cdu_asofdate(CMO *cmop, long cdu_date) {
  return cm_cdu_date_to_coll_paydate(cmop, cdu_date);
}

double cm_reported_tranche_cdu_coupon(CMO *, TRANCHE *trp) {
  static constexpr double NOT_REPORTED = 8888888.0;
  const double c = trp->t_reported[6];
  return c != NOT_REPORTED && c > 0.0 ? c : 0.0;
}

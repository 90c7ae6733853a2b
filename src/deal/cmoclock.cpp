// The deal clock as the day-count code needs it: pay dates of periods, the
// deal and block pay days, block stages in force at a date, and whether a
// terminate date pushes the terminate period out by one.
#include <algorithm>

#include "deal/cmoclock.h"
#include "sys/datecalc.h"

/* ---- block stages ---- */

static void make_stage_current(PAYBLOCK *blkp, PAYBLOCK_STAGE *stagep) {
  blkp->pb_cur_stagep = stagep;
  blkp->pb_cur_intratep = stagep ? &stagep->pbs_intrate : nullptr;
  blkp->pb_cur_businessdayp = stagep ? stagep->pbs_businessdayp : nullptr;
}

static bool block_has_stages(const PAYBLOCK *blkp) {
  return blkp->pb_cdi_stages.pbs_next || blkp->pb_v_scen_stages || blkp->pb_hist_stagep;
}

void cm_init_current_stagep(CMO * /*cmop*/, PAYBLOCK *blkp) {
  make_stage_current(blkp, &blkp->pb_cdi_stages);
  if (blkp->pb_max_paymos < blkp->pb_cdi_stages.pbs_paymos)
    blkp->pb_max_paymos = blkp->pb_cdi_stages.pbs_paymos;
}

void cmo_set_current_stagep(CMO *cmop, PAYBLOCK *blkp, long curdate, int start_from_first) {
  if (!block_has_stages(blkp)) {
    cm_init_current_stagep(cmop, blkp);
    return;
  }
  PAYBLOCK_STAGE *stagep;
  if (start_from_first) {
    const int i = cmop->cmo_dskio_ith_scenario;
    if (blkp->pb_v_scen_stages && i >= 0 && i < blkp->pb_n_scen_stages && blkp->pb_v_scen_stages[i])
      stagep = blkp->pb_v_scen_stages[i];
    else if (blkp->pb_hist_stagep)
      stagep = blkp->pb_hist_stagep;
    else
      stagep = &blkp->pb_cdi_stages;
  } else {
    stagep = blkp->pb_cur_stagep;
    if (!stagep || !stagep->pbs_next)
      return;
  }
  // A stage starting later in the month of curdate is already in force.
  for (; stagep; stagep = stagep->pbs_next) {
    if (stagep->pbs_when_toptkn)
      continue;
    if (modiff_yyyymmdd(stagep->pbs_stage_start_date, curdate) > 0)
      break;
    make_stage_current(blkp, stagep);
  }
}

void cm_restore_stagep(CMO * /*cmop*/, PAYBLOCK *blkp, PAYBLOCK_STAGE *saved_stagep) {
  make_stage_current(blkp, saved_stagep);
}

/* ---- the deal clock ---- */

int cm_clock_is_variable(const CMO *cmop) {
  const DEAL_CLOCK_INFO &dci = cmop->cmo_deal_clock_info;
  return dci.dci_next || (dci.dci_payrule_explicit_dates_strv && dci.dci_payrule_explicit_dates_strv->strv_n > 0);
}

static bool clock_is_variable(const CMO *cmop) {
  return cm_clock_is_variable(cmop) != 0;
}

static const DCIPEXPD *explicit_date(const STRVECT *strvp, int i) {
  return (const DCIPEXPD *)strvp->strv_str[i];
}

DEAL_CLOCK_INFO *cm_get_deal_clock_info(CMO *cmop, int curper, int from_starting) {
  DEAL_CLOCK_INFO *primary = &cmop->cmo_deal_clock_info;
  if (!primary->dci_next)
    return primary;
  DEAL_CLOCK_INFO *last = nullptr;
  for (DEAL_CLOCK_INFO *d = primary; d; d = d->dci_next) {
    const bool in_force = from_starting ? d->dci_starting_curper <= curper : d->dci_from_curper < curper;
    if (!in_force)
      break;
    last = d;
  }
  return last ? last : primary;
}

int cm_get_deal_paydd(CMO *cmop, int curper) {
  const DEAL_CLOCK_INFO *dcip = cm_get_deal_clock_info(cmop, curper, 1);
  const STRVECT *dates = dcip->dci_payrule_explicit_dates_strv;
  if (dates && dates->strv_n > 0 && explicit_date(dates, dates->strv_n - 1)->dcipexpd_curper >= curper) {
    for (int i = 0; i < dates->strv_n; i++) {
      const DCIPEXPD *e = explicit_date(dates, i);
      if (e->dcipexpd_curper >= curper)
        return (int)(e->dcipexpd_date % 100);
    }
  }
  return dcip->dci_pay_dd;
}

// Before the anchor is known, a checking deal stops; one that checks nothing
// computes with the zero anchor.
static void check_anchor(CMO *cmop, const char *msg) {
  if (cmop->cmo_curper_anchor_date != 0)
    return;
  const CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  if (!errp || errp->cmoerr_error_checking_level >= 0)
    cm_errdie(cmop, 0, nullptr, msg, "", "");
}

int cm_deal_paydate_to_curper(CMO *cmop, long deal_paydate) {
  check_anchor(cmop, "CM_DEAL_PAYDATE_TO_CURPER: cmo_curper_anchor_date unknown yet");
  return modiff_yyyymmdd(deal_paydate, cmop->cmo_curper_anchor_date) + 1;
}

int cm_get_deal_paydd_date(CMO *cmop, long inp_date) {
  return cm_get_deal_paydd(cmop, cm_deal_paydate_to_curper(cmop, inp_date));
}

static long with_day(long yyyymmdd, int dd) {
  return yyyymmdd / 100 * 100 + dd;
}

static int last_day_of(long yyyymmdd) {
  return orvel_days_in_month((int)(yyyymmdd / 100 % 100), (int)(yyyymmdd / 10000));
}

long cm_curper_to_bd_paydate(CMO *cmop, int curper) {
  const long D = addmo_yyyymmdd(cmop->cmo_curper_anchor_date, curper - 1);
  const long Dm = D / 100;
  const BD *bdp = cmop->cmo_pool_bdp;
  if (!bdp || !bdp->bd_vcoupon_dates || bdp->bd_n_coups_remain <= 0)
    return D;
  const long settle = (long)bdp->bd_y_settl * 10000 + bdp->bd_m_settl * 100 + bdp->bd_d_settl;
  const int i = modiff_yyyymmdd(D, settle);
  if (i < 1)
    return settle;
  const int n = bdp->bd_n_coups_remain;
  auto coupon = [&](int k) { return conv_julian_to_yyyymmdd(bdp->bd_vcoupon_dates[k]); };
  const long L = coupon(n - 1), Lm = L / 100;
  if (bdp->bd_freq >= 12)
    return i <= n ? coupon(i - 1) : conv_to_valid_yyyymmdd(with_day(D, (int)(L % 100)));

  const bool first_in_settle_month = coupon(0) / 100 == settle / 100;
  bool odd_last = false;
  if (n >= 2) {
    const long P = coupon(n - 2);
    odd_last = (L / 10000 - P / 10000 + L / 100 % 100) == P / 100 % 100;
  }
  if (Lm + 1 < Dm && odd_last) {
    long r = with_day(D, (int)(L % 100));
    if (first_in_settle_month)
      r = Lm + 2 == Dm ? L : addmo_yyyymmdd_valid(r, -1);
    return conv_to_valid_yyyymmdd(r);
  }
  if (Dm > Lm && !odd_last) {
    long r = with_day(D, (int)(L % 100));
    if (first_in_settle_month)
      r = addmo_yyyymmdd_valid(r, -1);
    return conv_to_valid_yyyymmdd(r);
  }
  long C = 0;
  bool used_up = true;
  for (int k = 0; k < n; k++) {
    if (bdp->bd_vcoupon_dates[k] <= 0)
      return D;
    if (coupon(k) / 100 >= Dm) {
      C = coupon(k);
      used_up = false;
      break;
    }
  }
  if (used_up) {
    C = first_in_settle_month && n >= 2 ? coupon(n - 2) : L;
    if (D > C && odd_last)
      return conv_to_valid_yyyymmdd(C);
  }
  const long base = first_in_settle_month ? addmo_yyyymmdd_valid(D, -1) : with_day(D, (int)(C % 100));
  if (C % 100 == last_day_of(C) && bdp->bd_end_of_month_rule != 1)
    return with_day(base, last_day_of(base));
  return with_day(base, (int)(C % 100));
}

long cm_curper_to_deal_paydate(CMO *cmop, int curper) {
  check_anchor(cmop, "CM_CURPER_TO_DEAL_PAYDATE: cmo_curper_anchor_date unknown yet");
  if (cmop->cmo_is_mbspool == 6)
    return cm_curper_to_bd_paydate(cmop, curper);
  const long d = addmo_yyyymmdd(cmop->cmo_curper_anchor_date, curper - 1);
  return clock_is_variable(cmop) ? with_day(d, cm_get_deal_paydd(cmop, curper)) : d;
}

int cm_get_block_paydd(CMO *cmop, PAYBLOCK *blkp, int curper) {
  if (blkp->pb_pay_at_payrule_dates || (blkp->pb_is_collat && clock_is_variable(cmop)))
    return cm_get_deal_paydd(cmop, curper);
  if (!block_has_stages(blkp)) {
    const PAYBLOCK_STAGE *stagep = blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
    return stagep->pbs_paydd;
  }
  const long date = cm_curper_to_deal_paydate(cmop, curper);
  CmStageGuard guard(cmop, blkp);
  cmo_set_current_stagep(cmop, blkp, date, 1);
  return blkp->pb_cur_stagep ? blkp->pb_cur_stagep->pbs_paydd : blkp->pb_cdi_stages.pbs_paydd;
}

long cm_adj_deal_payevent_date(CMO *cmop, long deal_payevent_date) {
  return with_day(deal_payevent_date, cm_get_deal_paydd_date(cmop, deal_payevent_date));
}

int cm_date0(CMO *cmop) {
  const int known = cmop->cmo_nmonth_known_cf;
  cmop->cmo_curper = known < 0 ? cmop->cmo_startper - 1 : cmop->cmo_settleper;
  cmop->cmo_cur_paydate = cm_curper_to_deal_paydate(cmop, cmop->cmo_curper);
  return known < 0 ? -known : 0;
}

void cm_date1(CMO *cmop) {
  cmop->cmo_curper = cmop->cmo_startper;
  cmop->cmo_cur_paydate = cmop->cmo_start_paydate;
}

long cmo_blk_date_to_bd_adj_paydate(CMO *cmop, PAYBLOCK *blkp, long inp_date) {
  if (block_has_stages(blkp))
    cmo_set_current_stagep(cmop, blkp, inp_date, 1);
  int dd;
  if (blkp->pb_cdi_stages.pbs_paydd == 0)
    dd = (int)(blkp->pb_cdi_stages.pbs_firstpay % 100);
  else if (blkp->pb_pay_at_payrule_dates)
    dd = cm_get_block_paydd(cmop, blkp, cm_deal_paydate_to_curper(cmop, inp_date));
  else
    dd = (blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages)->pbs_paydd;
  const long date = with_day(inp_date, dd);
  BUSINESSDAY *bdp = blkp->pb_cur_businessdayp;
  if (!bdp || bdp->bd_method <= 0)
    return date;
  return cmo_adjust_bday(cmop, date, bdp, cmop->cmo_cashflows_force_businessdayp,
                         blkp->pb_cur_intratep ? blkp->pb_cur_intratep->ir_daycountp : nullptr,
                         cmop->cmo_cashflows_force_daycountp, 0);
}

int cm_need_extend_deal_terminate_curper(CMO *cmop, long deal_terminate_date) {
  // A delayed-interest bond block keeps the terminate date in its own month.
  if (cmop->cmo_deal_has_feature & 0x10)
    return 0;
  const int term_dd = (int)(deal_terminate_date % 100);
  const int deal_dd =
      clock_is_variable(cmop) ? cm_get_deal_paydd_date(cmop, deal_terminate_date) : cmop->cmo_deal_paydd;
  if (deal_dd >= term_dd)
    return 0;
  // Compared as dates: a rule may push a block's pay date into the next month.
  long latest = with_day(deal_terminate_date, deal_dd);
  for (PAYBLOCK *blkp = cmop->cmo_blocks; blkp; blkp = blkp->pb_next)
    latest = std::max(latest, cmo_blk_date_to_bd_adj_paydate(cmop, blkp, deal_terminate_date));
  return latest < deal_terminate_date ? 1 : 0;
}

// Interest accrual days of a payment block for one pay date.
#include "deal/cmoutil.h"
#include "sys/datecalc.h"

static long with_day(long yyyymmdd, int dd) {
  return yyyymmdd / 100 * 100 + dd;
}

/* Days on the 30-day-month calendar. */
static long add_days_30(long yyyymmdd, int ndays) {
  return add_yyyymmdd_standard(yyyymmdd, ndays, 1, 1, nullptr, nullptr, nullptr);
}

static bool block_has_stages(const PAYBLOCK *blkp) {
  return blkp->pb_cdi_stages.pbs_next || blkp->pb_v_scen_stages || blkp->pb_hist_stagep;
}

// The deal pays down, terminates or ends in this period.
static bool is_closing_period(CMO *cmop, int curper) {
  if (cmop->cmo_deal_paid_down_date && (cmop->cmo_deal_paid_down_date == 99999999 ||
                                        cm_curper_to_deal_paydate(cmop, curper) >= cmop->cmo_deal_paid_down_date))
    return true;
  if (curper > 0 && curper == cmop->cmo_current_deal_terminate_curper)
    return true;
  return curper == cmop->cmo_deal_terminal_curper && (cmop->cmo_treat_deal_terminal_curper_as & 1);
}

static long adjust(CMO *cmop, long date, BUSINESSDAY *bdp, DAYCOUNT *dcp) {
  return cmo_adjust_bday(cmop, date, bdp, cmop->cmo_cashflows_force_businessdayp, dcp,
                         cmop->cmo_cashflows_force_daycountp, 0);
}

int cm_count_block_ndays_accrue_int(CMO *cmop, PAYBLOCK *blkp, long curdate, int daycount_method,
                                    BUSINESSDAY *businessdayp, int call_type) {
  const int p = cm_deal_paydate_to_curper(cmop, curdate);
  PAYBLOCK_STAGE *stagep = blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
  const int paydd = blkp->pb_pay_at_payrule_dates ? cm_get_block_paydd(cmop, blkp, p) : stagep->pbs_paydd;
  const long D = with_day(curdate, paydd);
  long E = add_days_30(D, -blkp->pb_intdelay);

  const PAYBLOCK_STAGE *first = &blkp->pb_cdi_stages;
  bool from_dated = (first->pbs_firstpay >= D || stagep->pbs_firstpay >= D ||
                     first->pbs_firstpay_period < stagep->pbs_firstpay_period) &&
                    stagep->pbs_firstpay_period >= p;
  long P;
  if (from_dated) {
    P = add_days_30(blkp->pb_dated, blkp->pb_intdelay);
  } else if (blkp->pb_pay_when_toptkn || blkp->pb_has_var_freq || is_closing_period(cmop, p)) {
    // Without a remembered payment the previous one is a pay interval back.
    P = blkp->pb_prev_intpay_date ? blkp->pb_prev_intpay_date
                                  : addmo_yyyymmdd(D, -(stagep->pbs_paymos > 1 ? stagep->pbs_paymos : 1));
  } else {
    P = addmo_yyyymmdd(D, -(stagep->pbs_paymos > 1 ? stagep->pbs_paymos : 1));
  }
  if (blkp->pb_prev_intpay_date && blkp->pb_prev_intpay_date != P) {
    P = blkp->pb_prev_intpay_date;
    from_dated = false;
  }
  long S = from_dated ? blkp->pb_dated : add_days_30(P, -blkp->pb_intdelay);

  BUSINESSDAY *R = businessdayp;
  PAYBLOCK_STAGE *saved = nullptr;
  bool switched = false;
  if (call_type != 2) {
    if (blkp->pb_cur_delay_businessdayp) {
      R = blkp->pb_cur_delay_businessdayp;
    } else if (block_has_stages(blkp)) {
      saved = blkp->pb_cur_stagep;
      switched = true;
      cmo_set_current_stagep(cmop, blkp, P, 1);
      R = blkp->pb_cur_businessdayp;
    }
  }
  DAYCOUNT method_dc{};
  method_dc.dc_method = (signed char)daycount_method;
  DAYCOUNT *dcp = daycount_method ? &method_dc : nullptr;
  if (((R && R->bd_method > 0) || S % 100 > 28) && !from_dated)
    S = adjust(cmop, S, R, dcp);
  if (switched) {
    cmo_set_current_stagep(cmop, blkp, D, 1);
    R = blkp->pb_cur_delay_businessdayp ? blkp->pb_cur_delay_businessdayp : blkp->pb_cur_businessdayp;
  }
  if ((R && R->bd_method > 0) || E % 100 > 28) {
    const long raw = E;
    E = adjust(cmop, E, R, dcp);
    if (cmop->cmo_current_deal_terminate_date > 0 && cmop->cmo_current_deal_terminate_date < E)
      E = cmo_adjust_terminate_date(cmop, E, raw);
  } else if (cmop->cmo_current_deal_terminate_date > 0 && cmop->cmo_current_deal_terminate_date < E) {
    E = cmo_adjust_terminate_date(cmop, E, E);
  }
  if (switched)
    cm_restore_stagep(cmop, blkp, saved);
  return cm_daycount(dcp, cmop->cmo_cashflows_force_daycountp, 0, E, S);
}

// Interest accrual days of a payment block for one pay date.
#include <cstdio>

#include "deal/cmoerr.h"
#include "deal/cmoutil.h"
#include "parser/cmolex.h"
#include "payment/cmoint.h"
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
int cm_is_closing_curper(CMO *cmop, int curper) {
  if (cmop->cmo_deal_paid_down_date && (cmop->cmo_deal_paid_down_date == 99999999 ||
                                        cm_curper_to_deal_paydate(cmop, curper) >= cmop->cmo_deal_paid_down_date))
    return 1;
  if (curper > 0 && curper == cmop->cmo_current_deal_terminate_curper)
    return 1;
  return curper == cmop->cmo_deal_terminal_curper && (cmop->cmo_treat_deal_terminal_curper_as & 1);
}

static long adjust(CMO *cmop, long date, BUSINESSDAY *bdp, DAYCOUNT *dcp) {
  return cmo_adjust_bday(cmop, date, bdp, cmop->cmo_cashflows_force_businessdayp, dcp,
                         cmop->cmo_cashflows_force_daycountp, 0);
}

// An accrual that ends after the business-day adjusted pay date of a real
// tranche means the delay rule and the pay rule disagree.
static void check_accrual_end(CMO *cmop, PAYBLOCK *blkp, long D, long E, PAYBLOCK_STAGE **loc_saved,
                              bool *loc_switched) {
  if (block_has_stages(blkp)) {
    if (!*loc_switched) {
      *loc_saved = blkp->pb_cur_stagep;
      *loc_switched = true;
    }
    cmo_set_current_stagep(cmop, blkp, D, 1);
  }
  BUSINESSDAY *stage_rule = blkp->pb_cur_businessdayp;
  const long Dadj = stage_rule ? adjust(cmop, D, stage_rule, nullptr) : D;
  if (E <= Dadj)
    return;
  char name[64], msg[512];
  snprintf(name, sizeof name, "%s", dbgname_from_blkp(cmop, blkp));
  snprintf(msg, sizeof msg,
           "For deal %.200s tranche/block %s real tranche businessday adjusted accrual end date %ld later than %s "
           "paydate %ld ",
           cmop->cmo_dealname ? cmop->cmo_dealname : "", name, E, stage_rule ? "businessday adjusted" : "", Dadj);
  cm_errdie(cmop, 10, nullptr, msg, "", "");
}

int cm_count_block_ndays_accrue_int(CMO *cmop, PAYBLOCK *blkp, long curdate, int daycount_method,
                                    BUSINESSDAY *businessdayp, int call_type) {
  const int p = cm_deal_paydate_to_curper(cmop, curdate);
  bool normal = true;
  PAYBLOCK_STAGE *stagep = blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
  const int paydd = blkp->pb_pay_at_payrule_dates ? cm_get_block_paydd(cmop, blkp, p) : stagep->pbs_paydd;
  const long D = with_day(curdate, paydd);
  long E = add_days_30(D, -blkp->pb_intdelay);

  const PAYBLOCK_STAGE *first = &blkp->pb_cdi_stages;
  bool from_dated = (first->pbs_firstpay >= D || stagep->pbs_firstpay >= D ||
                     first->pbs_firstpay_period < stagep->pbs_firstpay_period) &&
                    stagep->pbs_firstpay_period >= p;
  const long one_interval_back = addmo_yyyymmdd(D, -(stagep->pbs_paymos > 1 ? stagep->pbs_paymos : 1));
  long P;
  if (from_dated) {
    normal = false;
    P = add_days_30(blkp->pb_dated, blkp->pb_intdelay);
  } else if (blkp->pb_pay_when_toptkn || blkp->pb_has_var_freq || cm_is_closing_curper(cmop, p)) {
    normal = false;
    P = blkp->pb_prev_intpay_date ? blkp->pb_prev_intpay_date : cm_blk_paydate_to_prev_int_paydate(cmop, blkp, D);
  } else {
    P = one_interval_back;
  }
  if (call_type == 1)
    blkp->pb_curper_is_irregular = one_interval_back == P ? 0 : 1;
  if (blkp->pb_prev_intpay_date && blkp->pb_prev_intpay_date != P) {
    P = blkp->pb_prev_intpay_date;
    from_dated = false;
    normal = false;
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
  if ((R && R->bd_method > 0) || S % 100 > 28) {
    if (!from_dated)
      S = adjust(cmop, S, R, dcp);
    normal = false;
  }
  if (switched) {
    cmo_set_current_stagep(cmop, blkp, D, 1);
    R = blkp->pb_cur_delay_businessdayp ? blkp->pb_cur_delay_businessdayp : blkp->pb_cur_businessdayp;
  }
  const long raw_E = E;
  if ((R && R->bd_method > 0) || E % 100 > 28) {
    E = adjust(cmop, E, R, dcp);
    normal = false;
    if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= 10 && blkp->pb_cur_delay_businessdayp && E > D &&
        (blkp->pb_pseudo_type == 0 || blkp->pb_pseudo_type == 9)) {
      check_accrual_end(cmop, blkp, D, E, &saved, &switched);
      R = blkp->pb_cur_businessdayp;
    }
  }
  if (cmop->cmo_current_deal_terminate_date > 0 && cmop->cmo_current_deal_terminate_date < E)
    E = cmo_adjust_terminate_date(cmop, E, raw_E);
  if (switched)
    cm_restore_stagep(cmop, blkp, saved);
  const int days = cm_daycount(dcp, cmop->cmo_cashflows_force_daycountp, 0, E, S);
  if (call_type == 1) {
    const DAYCOUNT *stage_dc = stagep->pbs_intrate.ir_daycountp;
    const DAYCOUNT *rate_dc = blkp->pb_cur_intratep ? blkp->pb_cur_intratep->ir_daycountp : nullptr;
    if ((stage_dc && stage_dc->dc_method) || daycount_method || block_has_stages(blkp) ||
        cmop->cmo_cashflows_force_daycountp || (rate_dc && rate_dc->dc_coupon_method))
      normal = false;
    blkp->pb_normal_ndays_accrue_int = normal ? days : 0;
  }
  if ((call_type == 1 || call_type == 3) &&
      (blkp->pb_is_floater == 2 || (blkp->pb_cur_stagep && blkp->pb_cur_stagep->pbs_drsf_pbaddlintrestp)))
    cm_setup_block_int_reset_addl_info(cmop, blkp, D, S, E, dcp);
  return days;
}

long cm_get_bd_adj_accrue_enddate(CMO *cmop, PAYBLOCK *blkp, long paydate) {
  const int p = cm_deal_paydate_to_curper(cmop, paydate);
  const PAYBLOCK_STAGE *stagep = blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
  long d = with_day(paydate, blkp->pb_pay_at_payrule_dates ? cm_get_block_paydd(cmop, blkp, p) : stagep->pbs_paydd);
  const long raw = blkp->pb_intdelay ? add_yyyymmdd_cal(d, -blkp->pb_intdelay) : d;
  BUSINESSDAY *R = blkp->pb_cur_delay_businessdayp ? blkp->pb_cur_delay_businessdayp : blkp->pb_cur_businessdayp;
  d = raw;
  if ((R && R->bd_method > 0) || d % 100 > 28)
    d = adjust(cmop, d, R, blkp->pb_cur_intratep ? blkp->pb_cur_intratep->ir_daycountp : nullptr);
  if (cmop->cmo_current_deal_terminate_date > 0 && cmop->cmo_current_deal_terminate_date < d)
    return cmo_adjust_terminate_date(cmop, d, raw);
  return d;
}

void cmo_init_block_ndays_accrue_int(CMO *cmop, PAYBLOCK *blkp, int main_path) {
  const int n = cmop->cmo_curper;
  const PAYBLOCK_STAGE *stagep = blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
  const bool closing = cm_is_closing_curper(cmop, n);
  if (n < stagep->pbs_firstpay_period && !closing) {
    blkp->pb_ndays_accrue_int = 0;
    if (main_path) {
      blkp->pb_normal_ndays_accrue_int = 0;
      blkp->pb_curper_is_irregular = 1;
    }
    return;
  }
  if (blkp->pb_normal_ndays_accrue_int > 0 && n > stagep->pbs_firstpay_period && !closing &&
      !(main_path && blkp->pb_is_floater == 2)) {
    blkp->pb_ndays_accrue_int = blkp->pb_normal_ndays_accrue_int;
    if (main_path)
      blkp->pb_curper_is_irregular = 0;
    return;
  }
  int days = cm_count_block_ndays_accrue_int(cmop, blkp, cmop->cmo_cur_paydate,
                                             cm_rate_daycount_method(cmop, blkp->pb_cur_intratep, n),
                                             blkp->pb_cur_businessdayp, main_path ? 1 : 0);
  if (blkp->pb_intdelay && closing &&
      cm_need_extend_deal_terminate_curper(cmop, cmop->cmo_deal_terminate_info.cmo_deal_terminate_date)) {
    if (blkp->pb_max_paymos == 1) {
      days = 0;
    } else {
      KeepValue keep_freq(blkp->pb_has_var_freq);
      blkp->pb_has_var_freq = 1;
      days = cm_count_block_ndays_accrue_int(cmop, blkp, addmo_yyyymmdd(cmop->cmo_cur_paydate, -1),
                                             n > 0 ? cm_rate_daycount_method(cmop, blkp->pb_cur_intratep, n - 1) : 0,
                                             blkp->pb_cur_businessdayp, main_path ? 1 : 0);
    }
  }
  blkp->pb_ndays_accrue_int = days < 0 ? 0 : days;
}

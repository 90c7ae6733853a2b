// Interest dates of a payment block: the interest pay date on or after a
// date, the one before it, the accrual start of a payment and the date for
// which the block needs its index.
#include <algorithm>

#include "deal/cmoclock.h"
#include "sys/datecalc.h"

// A block that never pays again would walk for ever; no deal runs longer.
static constexpr int kMaxMonthsWalked = 1200;

static long with_day(long yyyymmdd, int dd) {
  return yyyymmdd / 100 * 100 + dd;
}

static bool block_has_stages(const PAYBLOCK *blkp) {
  return blkp->pb_cdi_stages.pbs_next || blkp->pb_v_scen_stages || blkp->pb_hist_stagep;
}

// The block's own payment frequency says it pays in period p.
static bool pays_by_frequency(CMO *cmop, PAYBLOCK *blkp, int p) {
  if (blkp->pb_has_var_freq)
    return cm_is_block_nominal_pay_per(cmop, blkp, p) != 0;
  const int first = blkp->pb_cdi_stages.pbs_firstpay_period;
  const PAYBLOCK_STAGE *stagep = blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
  return p >= first && (stagep->pbs_paymos <= 1 || (p - first) % stagep->pbs_paymos == 0);
}

// The block actually pays interest in period p: by its frequency, by its
// PAY_WHEN formula, or because the deal pays down, terminates or ends then.
static bool pays_actually(CMO *cmop, PAYBLOCK *blkp, int p) {
  if (pays_by_frequency(cmop, blkp, p))
    return true;
  if (blkp->pb_pay_when_toptkn && cm_force_curper_eval_expr(cmop, p, blkp->pb_pay_when_toptkn) > 1e-5)
    return true;
  const long paid_down = cmop->cmo_deal_paid_down_date;
  if (paid_down && (paid_down == 99999999 || cm_curper_to_deal_paydate(cmop, p) >= paid_down))
    return true;
  if (p > 0 && p == cmop->cmo_current_deal_terminate_curper)
    return true;
  return p == cmop->cmo_deal_terminal_curper && (cmop->cmo_treat_deal_terminal_curper_as & 1);
}

// A block of one frequency without PAY_WHEN in a deal not paid down pays by
// arithmetic: its frequency, and the deal's terminate and terminal periods.
static bool pays_by_arithmetic(const CMO *cmop, const PAYBLOCK *blkp) {
  return !blkp->pb_has_var_freq && !blkp->pb_pay_when_toptkn && !cmop->cmo_deal_paid_down_date;
}

static int block_paymos(const PAYBLOCK *blkp) {
  const PAYBLOCK_STAGE *stagep = blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
  return stagep->pbs_paymos > 1 ? stagep->pbs_paymos : 1;
}

// The first period at or after p that the deal ends the block in (actual only).
static int deal_end_from(const CMO *cmop, int p, int before) {
  const int term = cmop->cmo_current_deal_terminate_curper;
  if (term > 0 && term >= p && term < before)
    before = term;
  const int terminal = cmop->cmo_deal_terminal_curper;
  if ((cmop->cmo_treat_deal_terminal_curper_as & 1) && terminal >= p && terminal < before)
    before = terminal;
  return before;
}

static int next_pay_per(const CMO *cmop, const PAYBLOCK *blkp, int p, bool actual) {
  const int first = blkp->pb_cdi_stages.pbs_firstpay_period, m = block_paymos(blkp);
  const int q = p <= first ? first : first + (p - first + m - 1) / m * m;
  return actual ? deal_end_from(cmop, p, q) : q;
}

// The last period at or before p that the block pays in, or 0.
static int prev_pay_per(const CMO *cmop, const PAYBLOCK *blkp, int p) {
  const int first = blkp->pb_cdi_stages.pbs_firstpay_period, m = block_paymos(blkp);
  int q = p < first ? 0 : first + (p - first) / m * m;
  const int term = cmop->cmo_current_deal_terminate_curper;
  if (term > 0 && term <= p && term > q)
    q = term;
  const int terminal = cmop->cmo_deal_terminal_curper;
  if ((cmop->cmo_treat_deal_terminal_curper_as & 1) && terminal <= p && terminal > q)
    q = terminal;
  return q >= 1 ? q : 0;
}

// The interest pay date on or after a block pay date in period p; its
// period comes back through loc_p.
static long int_paydate_from(CMO *cmop, PAYBLOCK *blkp, long blk_paydate, int p, int to_nominal_int_paydate,
                             int *loc_p) {
  const int p0 = p;
  if (to_nominal_int_paydate != 2 && pays_by_arithmetic(cmop, blkp)) {
    p = std::min(next_pay_per(cmop, blkp, p, to_nominal_int_paydate == 0), p0 + kMaxMonthsWalked);
  } else if (to_nominal_int_paydate != 2) {
    for (int steps = 0; steps < kMaxMonthsWalked; steps++) {
      const bool pays = to_nominal_int_paydate ? pays_by_frequency(cmop, blkp, p) : pays_actually(cmop, blkp, p);
      if (pays)
        break;
      p++;
    }
  }
  *loc_p = p;
  const long date = p == p0 ? blk_paydate : addmo_yyyymmdd(blk_paydate, p - p0);
  return with_day(date, cm_get_block_paydd(cmop, blkp, p));
}

static long prev_int_paydate_from(CMO *cmop, PAYBLOCK *blkp, long blk_paydate, int p) {
  if (pays_by_arithmetic(cmop, blkp)) {
    const int q = prev_pay_per(cmop, blkp, p - 1);
    if (q >= 1 && p - q <= kMaxMonthsWalked)
      return with_day(addmo_yyyymmdd(blk_paydate, -(p - q)), cm_get_block_paydd(cmop, blkp, q));
    return add_yyyymmdd_standard(blkp->pb_dated, blkp->pb_intdelay, 1, 1, nullptr, nullptr, nullptr);
  }
  for (int q = p - 1; q >= 1 && p - q <= kMaxMonthsWalked; q--)
    if (pays_actually(cmop, blkp, q))
      return with_day(addmo_yyyymmdd(blk_paydate, -(p - q)), cm_get_block_paydd(cmop, blkp, q));
  return add_yyyymmdd_standard(blkp->pb_dated, blkp->pb_intdelay, 1, 1, nullptr, nullptr, nullptr);
}

long cmo_blk_paydate_to_int_paydate(CMO *cmop, PAYBLOCK *blkp, long blk_paydate, int to_nominal_int_paydate) {
  int p;
  return int_paydate_from(cmop, blkp, blk_paydate, cm_deal_paydate_to_curper(cmop, blk_paydate), to_nominal_int_paydate,
                          &p);
}

long cm_blk_paydate_to_prev_int_paydate(CMO *cmop, PAYBLOCK *blkp, long blk_paydate) {
  return prev_int_paydate_from(cmop, blkp, blk_paydate, cm_deal_paydate_to_curper(cmop, blk_paydate));
}

long cm_blk_paydate_to_accr_start_date(CMO *cmop, PAYBLOCK *blkp, long blk_paydate, int adjust_businessday,
                                       int use_dated_for_firstpay, int force_to_monthly) {
  const bool staged = block_has_stages(blkp);
  long date;
  if (force_to_monthly || (blkp->pb_max_paymos == 1 && blkp->pb_intdelay >= 0 && blk_paydate % 100 != 31 && !staged &&
                           !blkp->pb_pay_at_payrule_dates)) {
    date = add_yyyymmdd_valid(blk_paydate, -(30 + blkp->pb_intdelay));
  } else {
    int p;
    const long int_paydate =
        int_paydate_from(cmop, blkp, blk_paydate, cm_deal_paydate_to_curper(cmop, blk_paydate), 0, &p);
    date = add_yyyymmdd_valid(prev_int_paydate_from(cmop, blkp, int_paydate, p), -blkp->pb_intdelay);
  }
  if (blkp->pb_cdi_stages.pbs_firstpay >= blk_paydate && use_dated_for_firstpay) {
    date = blkp->pb_dated;
  } else if (adjust_businessday) {
    CmStageGuard guard(cmop, blkp);
    if (staged)
      cmo_set_current_stagep(cmop, blkp, date, 1);
    BUSINESSDAY *bdp = blkp->pb_cur_businessdayp;
    if (blkp->pb_has_delay_businessday)
      bdp = blkp->pb_cur_delay_businessdayp ? blkp->pb_cur_delay_businessdayp : blkp->pb_delay_businessdayp;
    if (bdp && bdp->bd_method > 0)
      date = cmo_adjust_bday(cmop, date, bdp, cmop->cmo_cashflows_force_businessdayp, nullptr,
                             cmop->cmo_cashflows_force_daycountp, 0);
  }
  return date < blkp->pb_dated ? blkp->pb_dated : date;
}

long cm_blk_paydate_to_idx_need_date(CMO *cmop, PAYBLOCK *blkp, long blk_paydate, int use_dated_for_firstpay,
                                     int force_to_monthly) {
  const long accr_start =
      cm_blk_paydate_to_accr_start_date(cmop, blkp, blk_paydate, 0, use_dated_for_firstpay, force_to_monthly);
  const int offset = cmop->cmo_deal_clock_info.dci_idx_deal_offset;
  return offset == 1 ? accr_start : addmo_yyyymmdd(accr_start, 1 - offset);
}

// Day counts and business-day adjustment under a deal's settings, and the
// pay dates of the deal and its tranches.
#include "sys/commutil.h"
#include "sys/datecalc.h"
#include "deal/cmo.h"
#include "deal/cmoutil.h"

static bool leap_year(long y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// Business-day rule codes (bd_method) that the adjustment tells apart.
constexpr int BD_FOLLOWING = 1;
constexpr int BD_MOD_FOLLOWING = 3;

static long join_date(int y, int m, int d) {
  return (long)y * 10000 + (long)m * 100 + d;
}

static void split_date(long yyyymmdd, int *y, int *m, int *d) {
  *y = (int)(yyyymmdd / 10000);
  *m = (int)(yyyymmdd / 100 % 100);
  *d = (int)(yyyymmdd % 100);
}

/* ------------------------------------------------------------------ */
/* Day counts                                                           */
/* ------------------------------------------------------------------ */

double cmo_daycount_denom(CMO *cmop, DAYCOUNT *daycountp, DAYCOUNT *force_daycountp, int curper, long accrue_enddate,
                          int nday_accrue) {
  const int method = cm_daycount_method(daycountp, force_daycountp, curper);
  switch (method) {
    case 0:
    case 1:
    case 5:
      return 360.0;
    case 2:
    case 4:
    case 6:
      return 365.0;
    case 3:
      break;
    default:
      cm_errdieno(cmop, "CMO_DAYCOUNT_DENOM: bad daycount_method", method);
      return 1.0;
  }
  const int rule = cmop ? cmop->cmo_actualactual_denom_method : 0;
  const int end_year = (int)(accrue_enddate / 10000);
  const long start_date = add_yyyymmdd_cal(accrue_enddate, -(long)nday_accrue);
  const int start_year = (int)(start_date / 10000);
  switch (rule) {
    case 1:
      return leap_year(end_year) ? 366.0 : 365.0;
    case 2:
      return leap_year(start_year) ? 366.0 : 365.0;
    case 0:
      break;
    default:
      cm_errdieno(cmop, "CMO_DAYCOUNT_DENOM: bad daycount_method", method);
      return 1.0;
  }
  // The days over the share of a year that each calendar year contributes.
  int ys, ms, ds, ye, me, de;
  split_date(start_date, &ys, &ms, &ds);
  split_date(accrue_enddate, &ye, &me, &de);
  const JUL j_start = orvel_mdy2jul(ms, ds, ys), j_end = orvel_mdy2jul(me, de, ye);
  double total = 0.0, years = 0.0;
  for (int y = ys; y <= ye; ++y) {
    const JUL lo = y == ys ? j_start : orvel_mdy2jul(1, 1, y);
    const JUL hi = y == ye ? j_end : orvel_mdy2jul(1, 1, y + 1);
    const double n = (double)(hi - lo);
    total += n;
    years += n / (leap_year(y) ? 366.0 : 365.0);
  }
  if (total <= 0.0 || years <= 0.0)
    return leap_year(ys) ? 366.0 : 365.0;
  return total / years;
}

double cmo_frac_till_next(CMO *cmop, long curdate, long nextdate, DAYCOUNT *daycountp, DAYCOUNT *force_daycountp) {
  const int days = cm_daycount(daycountp, force_daycountp, 0, nextdate, curdate);
  return days / cmo_daycount_denom(cmop, daycountp, force_daycountp, 0, nextdate, days);
}

/* ------------------------------------------------------------------ */
/* Deal-level adjustment                                                */
/* ------------------------------------------------------------------ */

long cmo_adjust_bday(CMO *cmop, long curdate, BUSINESSDAY *businessdayp, BUSINESSDAY *force_businessdayp,
                     DAYCOUNT *daycountp, DAYCOUNT *force_daycountp, int /*not_used*/) {
  if (curdate <= 19759999 || curdate > 21751231)
    return curdate;
  const int dc_method = force_daycountp ? force_daycountp->dc_method : daycountp ? daycountp->dc_method : 0;
  if (!businessdayp)
    return dc_method != 0 ? adjust_bday(curdate, nullptr, nullptr, -1) : curdate;
  const bool ignore_all = cmop && cmop->cmo_businessday_ignore_all;
  const int rule = businessdayp->bd_method;
  if ((ignore_all || (force_businessdayp && force_businessdayp->bd_method == 0)) && dc_method == 0 &&
      rule >= BD_FOLLOWING && rule <= BD_MOD_FOLLOWING)
    return curdate;
  const int forced = ignore_all ? 0 : force_businessdayp ? force_businessdayp->bd_method : -1;
  return adjust_bday(curdate, businessdayp, businessdayp->bd_centerp, forced);
}

long cmo_adjust_terminate_date(CMO *cmop, long bd_adj_curdate, long raw_curdate) {
  const long term = cmop ? cmop->cmo_current_deal_terminate_date : 0;
  if (term <= 0 || term >= bd_adj_curdate)
    return bd_adj_curdate;
  const int months_after = modiff_yyyymmdd(raw_curdate, term);
  if (months_after == 0 || (months_after == 1 && cm_need_extend_deal_terminate_curper(cmop, term)))
    return term;
  return bd_adj_curdate;
}

/* ------------------------------------------------------------------ */
/* Payment dates of the deal and its tranches                           */
/* ------------------------------------------------------------------ */

namespace {
// Puts the deal's scenario index back however the adjustment is left.
struct ScenarioIndexGuard {
  CMO *cmop;
  int saved;
  ~ScenarioIndexGuard() { cmop->cmo_dskio_ith_scenario = saved; }
};
}  // namespace

long cm_tr_coupdate(CMO *cmop, int trancheno, int ith_month, int ignore_businessday) {
  int base = cmop->cmo_settleper;
  PAYBLOCK *blkp = nullptr;
  if (trancheno == -1) {
    base = cmop->cmo_init_start_uservect_per;
  } else if (trancheno >= 0 && trancheno <= cmop->cmo_ntranches) {
    TRANCHE *trp = cmop->cmo_vtranches ? cmop->cmo_vtranches[trancheno] : cmo_trancheno_p(cmop, trancheno);
    if (trp) {
      base = trp->t_entitled_per - 1;
      if (trp->t_binfop) {
        const int blkno = trp->t_binfop->bpct_blockno;
        if (blkno < 1 || blkno > cmop->cmo_nblocks)
          cm_block_errdieno(cmop, blkno);  // if the error returns, the tranche goes without a block
        else if (cmop->cmo_vblocks && blkno < cmop->cmo_n_vblocks)
          blkp = cmop->cmo_vblocks[blkno];
        else
          blkp = cmo_blockno_p(cmop, blkno);
      }
    }
  }
  const int curper = ith_month + base;
  const long deal_date = cm_curper_to_deal_paydate(cmop, curper);
  long raw = deal_date, result = deal_date;
  if (blkp) {
    int y, m, d;
    split_date(deal_date, &y, &m, &d);
    if (cmop->cmo_is_mbspool == 6)
      blkp->pb_cdi_stages.pbs_paydd = (char)d;
    else
      d = cm_get_block_paydd(cmop, blkp, curper);
    raw = result = join_date(y, m, d);
    if (ignore_businessday)
      return result;
    ScenarioIndexGuard guard{cmop, cmop->cmo_dskio_ith_scenario};
    int scenario = 0;
    if (cmop->cmo_allow_scen_cf_access) {
      const CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
      if (top->cmo_assoc_ocmop)
        scenario = top->cmo_assoc_ocmop->ocmo_ith_scenario;
    }
    cmop->cmo_dskio_ith_scenario = scenario;
    cmo_set_current_stagep(cmop, blkp, result, 1);
    const BUSINESSDAY *bdp = blkp->pb_cur_businessdayp;
    if ((bdp && bdp->bd_method > 0) || d > 28)
      result = cmo_adjust_bday(cmop, result, blkp->pb_cur_businessdayp, cmop->cmo_cashflows_force_businessdayp,
                               blkp->pb_cur_intratep ? blkp->pb_cur_intratep->ir_daycountp : nullptr,
                               cmop->cmo_cashflows_force_daycountp, 0);
  }
  if (!ignore_businessday && cmop->cmo_current_deal_terminate_date > 0 &&
      result > cmop->cmo_current_deal_terminate_date)
    result = cmo_adjust_terminate_date(cmop, result, raw);
  return result;
}

long cmo_coupdate(CMO *cmop, int ith_month) {
  return cm_tr_coupdate(cmop, -1, ith_month, 0);
}

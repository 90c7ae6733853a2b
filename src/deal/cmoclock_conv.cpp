// Pay-date conversions: the next deal pay date, update months, collateral
// pay dates and determination dates, and the deal's interest pay dates.
#include "deal/cmoclock.h"
#include "sys/datecalc.h"

namespace {

constexpr int kBdFollowing = 1;
constexpr int kBdOffset = 7;
constexpr int kBdCdOffset = 8;
constexpr int kBdCdOffset30360 = 9;
// A rule that never lands after the date would walk for ever; no deal runs longer.
constexpr int kMaxMonthsWalked = 1200;

long with_day(long yyyymmdd, int dd) {
  return yyyymmdd / 100 * 100 + dd;
}

int day_of(long yyyymmdd) {
  return (int)(yyyymmdd % 100);
}

// The collateral determination day and the deal pay day switched to a clock
// entry's for one conversion come back on every way out.
struct DetermDayGuard {
  CMO *cmop;
  int saved_determ_dd;
  char saved_paydd;
  explicit DetermDayGuard(CMO *c)
      : cmop(c), saved_determ_dd(c->cmo_xinfo.xi_collat_determ_dd), saved_paydd(c->cmo_deal_paydd) {}
  ~DetermDayGuard() {
    cmop->cmo_xinfo.xi_collat_determ_dd = saved_determ_dd;
    cmop->cmo_deal_paydd = saved_paydd;
  }
};

// A business-day rule's method switched for one adjustment.
struct BdMethodGuard {
  BUSINESSDAY *bdp;
  signed char saved;
  BdMethodGuard(BUSINESSDAY *b, int method) : bdp(b), saved(b->bd_method) { b->bd_method = (signed char)method; }
  ~BdMethodGuard() { bdp->bd_method = saved; }
};

long adjust(CMO *cmop, long date, BUSINESSDAY *bdp) {
  if (!bdp || bdp->bd_method <= 0)
    return date;
  return cmo_adjust_bday(cmop, date, bdp, nullptr, nullptr, nullptr, 0);
}

int coll_month_offset(const CMO *cmop) {
  return cmop->cmo_deal_clock_info.dci_cdu_coll_offset +
         (cmop->cmo_xinfo.xi_collat_determ_dd > cmop->cmo_deal_paydd ? 1 : 0);
}

}  // namespace

long cm_next_paydate(long cur_date, int paydd) {
  const long d = with_day(cur_date, paydd);
  return day_of(cur_date) < paydd ? d : addmo_yyyymmdd(d, 1);
}

long cm_next_deal_paydate(CMO *cmop, long cur_date) {
  long next;
  if (!cm_clock_is_variable(cmop)) {
    next = cm_next_paydate(cur_date, cmop->cmo_deal_paydd);
  } else {
    const int dd = cm_get_deal_paydd_date(cmop, cur_date);
    if (day_of(cur_date) < dd) {
      next = with_day(cur_date, dd);
    } else {
      const long month_on = addmo_yyyymmdd(cur_date, 1);
      next = with_day(month_on, cm_get_deal_paydd_date(cmop, month_on));
    }
  }
  return next < cmop->cmo_deal_first_paydate ? cmop->cmo_deal_first_paydate : next;
}

long cm_next_deal_paydate_bd_adj(CMO *cmop, long cur_date) {
  BUSINESSDAY *bdp = cmop->cmo_deal_clock_info.dci_deal_paydd_businessdayp;
  if (!bdp || bdp->bd_method <= 0)
    return cm_next_deal_paydate(cmop, cur_date);
  long start = with_day(cur_date, 0);
  long adjusted = 0;
  for (int i = 0; i < kMaxMonthsWalked; i++, start = addmo_yyyymmdd(start, 1)) {
    adjusted = adjust(cmop, cm_next_deal_paydate(cmop, start), bdp);
    if (adjusted > cur_date)
      break;
  }
  return adjusted;
}

int cm_is_deal_paydate(CMO *cmop, long cur_date) {
  return cur_date == cm_next_deal_paydate_bd_adj(cmop, with_day(cur_date, 0)) ? 1 : 0;
}

long cm_deal_paydate_to_cdu_date(CMO *cmop, long deal_paydate) {
  return addmo_yyyymmdd(with_day(deal_paydate, 1), -cmop->cmo_deal_clock_info.dci_cdu_deal_offset);
}

long cm_coll_paydate_to_cdu_date(CMO *cmop, long coll_paydate) {
  return addmo_yyyymmdd(with_day(coll_paydate, 1), coll_month_offset(cmop));
}

long cm_coll_paydate_to_cdu_date_collatper(CMO *cmop, long coll_paydate, int collatper) {
  if (!cm_clock_is_variable(cmop))
    return cm_coll_paydate_to_cdu_date(cmop, coll_paydate);
  const int curper = collatper + cmop->cmo_startper - 1;
  const DEAL_CLOCK_INFO *dcip = cm_get_deal_clock_info(cmop, curper, 1);
  if (!dcip->dci_collat_determ_dd)
    return cm_coll_paydate_to_cdu_date(cmop, coll_paydate);
  const int paydd = cm_get_deal_paydd(cmop, curper);
  DetermDayGuard guard(cmop);
  cmop->cmo_xinfo.xi_collat_determ_dd = dcip->dci_collat_determ_dd;
  cmop->cmo_deal_paydd = (char)paydd;
  return cm_coll_paydate_to_cdu_date(cmop, coll_paydate);
}

long cm_determ_date_with_dci(CMO *cmop, long cdu_date) {
  if (!cm_clock_is_variable(cmop))
    return cm_cdu_date_to_coll_paydate(cmop, cdu_date);
  const int curper = cm_cdu_date_to_curper(cmop, cdu_date);
  const DEAL_CLOCK_INFO *dcip = cm_get_deal_clock_info(cmop, curper, 1);
  if (!dcip->dci_collat_determ_dd)
    return cm_cdu_date_to_coll_paydate(cmop, cdu_date);
  const int paydd = cm_get_deal_paydd(cmop, curper);
  DetermDayGuard guard(cmop);
  cmop->cmo_xinfo.xi_collat_determ_dd = dcip->dci_collat_determ_dd;
  cmop->cmo_deal_paydd = (char)paydd;
  return cm_cdu_date_to_coll_paydate(cmop, cdu_date);
}

long cm_coll_paydate_to_determdate_collatper(CMO *cmop, long coll_paydate, int collatper) {
  const int curper = collatper + cmop->cmo_startper - 1;
  const DEAL_CLOCK_INFO *dcip = cm_get_deal_clock_info(cmop, curper, 1);
  long start = coll_paydate;
  if (cm_clock_is_variable(cmop)) {
    // Kept inside the deal's payment interval of the period.
    start = with_day(coll_paydate, dcip->dci_collat_determ_dd);
    const long paydate = cm_curper_to_deal_paydate(cmop, curper);
    if (start > paydate) {
      start = addmo_yyyymmdd(start, -1);
    } else if (start <= cm_curper_to_deal_paydate(cmop, curper - 1)) {
      const long later = addmo_yyyymmdd(start, 1);
      if (later < paydate)
        start = later;
    }
  }
  long result = 0;
  for (const DETERM_DATE_ADJ *r = dcip->dci_coll_determday_adj_list; r; r = r->dda_next) {
    BUSINESSDAY *bdp = r->dda_businessdayp;
    long cand;
    if (!bdp || bdp->bd_method <= 0) {
      cand = start;
    } else if (bdp->bd_method != kBdOffset && bdp->bd_method != kBdCdOffset && bdp->bd_method != kBdCdOffset30360) {
      cand = adjust(cmop, with_day(start, r->dda_bdadj_fromdd), bdp);
    } else if (r->dda_bdadj_fromdd != 0) {
      long d = with_day(start, r->dda_bdadj_fromdd);
      if (bdp->bd_count < 0 && d < start)
        d = addmo_yyyymmdd(d, 1);
      else if (bdp->bd_count > 0 && d > start)
        d = addmo_yyyymmdd(d, -1);
      cand = adjust(cmop, d, bdp);
    } else {
      long d = cm_cdu_date_to_deal_paydate(cmop, cm_coll_paydate_to_cdu_date_collatper(cmop, coll_paydate, collatper));
      if (bdp->bd_method != kBdOffset) {
        BdMethodGuard following(bdp, kBdFollowing);
        d = adjust(cmop, d, bdp);
      }
      cand = adjust(cmop, d, bdp);
    }
    switch (r->dda_apply_type) {
      case 0:
        result = cand;
        break;
      case 1:
        result = cand > result ? cand : result;
        break;
      case 2:
        result = cand < result ? cand : result;
        break;
      default:
        break;
    }
  }
  return result ? result : start;
}

long cm_coll_paydate_to_determdate(CMO *cmop, long coll_paydate) {
  int collatper = 0;
  if (cm_clock_is_variable(cmop))
    collatper = cm_cdu_date_to_curper(cmop, cm_coll_paydate_to_cdu_date(cmop, coll_paydate)) - cmop->cmo_startper + 1;
  return cm_coll_paydate_to_determdate_collatper(cmop, coll_paydate, collatper);
}

int cm_blk_curdate_to_idx_need_curper(CMO *cmop, PAYBLOCK *blkp) {
  const int offset = cmop->cmo_deal_clock_info.dci_idx_deal_offset;
  if (blkp->pb_max_paymos == 1 && blkp->pb_cdi_stages.pbs_firstpay_period < cmop->cmo_curper &&
      cmop->cmo_max_accrstart_offsets <= 1)
    return cmop->cmo_curper - blkp->pb_accrstart_curper_offset + 1 - offset;
  return cm_deal_paydate_to_curper(cmop, cm_blk_paydate_to_idx_need_date(cmop, blkp, cmop->cmo_cur_paydate, 1, 0));
}

long cmo_deal_paydate_to_int_paydate(CMO *cmop, long deal_paydate, int pay_monthly) {
  if (pay_monthly)
    return deal_paydate;
  int p = cm_deal_paydate_to_curper(cmop, deal_paydate);
  long date = deal_paydate;
  for (int i = 0; i < kMaxMonthsWalked && !cm_is_payrule_per(cmop, p, nullptr); i++) {
    p++;
    date = addmo_yyyymmdd(date, 1);
  }
  return cm_clock_is_variable(cmop) ? with_day(date, cm_get_deal_paydd(cmop, p)) : date;
}

long cm_deal_paydate_to_prev_int_paydate(CMO *cmop, long deal_paydate, int pay_monthly) {
  const bool variable = cm_clock_is_variable(cmop) != 0;
  const int p = cm_deal_paydate_to_curper(cmop, deal_paydate);
  if (pay_monthly) {
    const long d = addmo_yyyymmdd(deal_paydate, -1);
    return variable ? with_day(d, cm_get_deal_paydd(cmop, p - 1)) : d;
  }
  if (p <= 1)
    return cmop->cmo_deal_settle_date;
  for (int q = p - 1; q >= 1; q--) {
    if (cm_is_payrule_per(cmop, q, nullptr)) {
      const long d = addmo_yyyymmdd(deal_paydate, q - p);
      return variable ? with_day(d, cm_get_deal_paydd(cmop, q)) : d;
    }
  }
  return cmop->cmo_deal_settle_date;
}

// Accrual days of a loan period and the fraction of an annual rate that a
// loan earns in it.
#include <algorithm>

#include "deal/cmoerr.h"
#include "engine/cmmbuser.h"
#include "engine/cmogroup.h"
#include "sys/datecalc.h"

namespace {

// Methods whose February 29 is not counted.
bool no_leap_day(int method) { return method == 5 || method == 6; }

int month_len(int m, int y, int method) {
  const int n = orvel_days_in_month(m, y);
  return n == 29 && no_leap_day(method) ? 28 : n;
}

long with_pay_day(long yyyymmdd, int pay_dd) { return yyyymmdd / 100 * 100 + pay_dd; }

bool rule_applies(const BUSINESSDAY *b) { return b && b->bd_method > 0; }

// The first-accrual rule of a group's FIRST_COLLAT_ACCRUAL setting reaches
// this period of the loan.
bool first_accrual_in_play(CMO *cmop, POOL_INFO *pip, double force_accrual_ndays) {
  if (force_accrual_ndays > 0 || cmop->cmo_max_first_collat_accrual <= 2)
    return false;
  const int m = cmop->cmo_apply_startper_to_monthly_loan_accrual;
  if (m <= 0)
    return false;
  const CMO_PISERV_INFO *s = pip ? pip->pi_servp : nullptr;
  const int extra = s ? s->cmpiserv_accrual_lag + s->cmpiserv_freqmos : 1;
  return cmop->cmo_startper <= m + extra;
}

}  // namespace

long cm_calc_mb_accrual_enddate(CMO *cmop, long cur_paydate, int pay_dd, int accrual_lag) {
  long d = cur_paydate ? cur_paydate : cmop->cmo_start_gc_fdate;
  if (pay_dd > 0) {
    d = with_pay_day(d, pay_dd);
    if (cmop->cmo_xinfo.xi_collat_determ_dd < pay_dd)
      d = addmo_yyyymmdd(d, -1);
  }
  if (accrual_lag != 0)
    d = addmo_yyyymmdd(d, -accrual_lag);
  return d;
}

int cm_calc_mb_accrual_days_3(CMO *cmop, long cur_paydate, char daycount_method, BUSINESSDAY *businessdayp,
                              int pay_dd, int accrual_lag, int accrual_nmonths, long from_cutoff_date,
                              int odd_end_paydd) {
  const int method = (signed char)daycount_method;
  const bool general = rule_applies(businessdayp) || accrual_nmonths != 1 || from_cutoff_date > 0 || odd_end_paydd > 0;
  if (general) {
    long end = cm_calc_mb_accrual_enddate(cmop, cur_paydate, pay_dd, accrual_lag);
    long start = addmo_yyyymmdd(end, -accrual_nmonths);
    if (rule_applies(businessdayp)) {
      end = cmo_adjust_bday(cmop, end, businessdayp, nullptr, nullptr, nullptr, 0);
      start = cmo_adjust_bday(cmop, start, businessdayp, nullptr, nullptr, nullptr, 0);
    }
    if (from_cutoff_date > 0 && start < from_cutoff_date)
      start = from_cutoff_date;
    if (odd_end_paydd > 0)
      end = cm_calc_mb_accrual_enddate(cmop, cur_paydate, odd_end_paydd, accrual_lag);
    // Only the method travels; the day-count service judges it.
    DAYCOUNT dc{};
    dc.dc_method = (signed char)method;
    return cm_daycount(method == 0 ? nullptr : &dc, nullptr, 0, end, start);
  }
  if (method == 0 || method == 4)
    return 30;
  if (method < 0 || method > 6) {
    cm_errdieno(cmop, "CMO_CALC_MB_ACCRUAL_DAYS: A bad daycount", method);
    return 0;
  }
  const long end = cm_calc_mb_accrual_enddate(cmop, cur_paydate, pay_dd, accrual_lag);
  const int d = (int)(end % 100), m = (int)(end / 100 % 100), y = (int)(end / 10000);
  const int pm = m == 1 ? 12 : m - 1, py = m == 1 ? y - 1 : y;
  const int prev_len = month_len(pm, py, method);
  if (d <= 28)
    return prev_len;
  return std::max(0, prev_len - d) + std::min(d, month_len(m, y, method));
}

double cm_calc_mb_rate_fracper(CMO *cmop, POOL_INFO *pip, MBWORK *wp, long cur_paydate, int cur_age,
                               DAYCOUNT *daycountp, BUSINESSDAY *businessdayp, int pay_dd, double force_accrual_ndays,
                               int accrual_lag, double rate_face, double freq_100_inv, double *loc_accrual_ndays,
                               double *loc_accrual_ndays_per, double trunc_frac) {
  const bool first_accrual = first_accrual_in_play(cmop, pip, force_accrual_ndays);
  double forced = force_accrual_ndays;  // the first-accrual rule may force days too
  double frac = rate_face * freq_100_inv;
  double accrual = 30, period = 30;
  if (!daycountp && !businessdayp && !first_accrual) {
    if (force_accrual_ndays > 0) {
      frac *= force_accrual_ndays / 30;
      accrual = force_accrual_ndays;
    }
  } else {
    const int method = cm_mb_user_daycount_method(daycountp, cur_age);
    const int coupon = daycountp ? daycountp->dc_coupon_method : 0;  // 0 ACCRUE, 1 BOND, 2 ICMA
    if (!(loc_accrual_ndays_per == nullptr && force_accrual_ndays > 0)) {
      if (rule_applies(businessdayp))
        period = cm_calc_mb_accrual_days_3(cmop, cur_paydate, (char)method, businessdayp, pay_dd, accrual_lag, 1, 0, 0);
      else if (method < 0 || method > 6)
        cm_errdieno(cmop, "CM_CALC_MB_RATE_FRACPER: A bad daycount", method);
      else if (method != 0 && method != 4)
        period = cm_calc_mb_accrual_days_3(cmop, cur_paydate, (char)method, nullptr, pay_dd, accrual_lag, 1, 0, 0);
    }
    if (first_accrual) {
      // Accrual that starts at the pool's from-date shortens the early periods.
      const long from = pip ? cm_get_pi_first_collat_accrual_from_date(cmop, pip, nullptr) : 0;
      if (!(from < cur_paydate && 30.0 * (modiff_yyyymmdd(cur_paydate, from) - accrual_lag) - 90 > period)) {
        const int d = cm_calc_mb_accrual_days_3(cmop, cur_paydate, (char)method, businessdayp, pay_dd, accrual_lag, 1,
                                                from, 0);
        if (d != period)
          forced = d > 0 ? d : 1e-20;
      }
    }
    accrual = forced > 0 ? forced : period;
    if ((accrual != 30 && coupon == 0) || (coupon == 1 && forced > 0))
      frac *= accrual / 30;
    if (coupon == 0) {
      switch (method) {
      case 0:
      case 1:
      case 5:
        break;
      case 2:
      case 4:
      case 6:
        frac *= 360.0 / 365.0;
        break;
      case 3: {
        long end = cm_calc_mb_accrual_enddate(cmop, cur_paydate, pay_dd, accrual_lag);
        if (rule_applies(businessdayp))
          end = cmo_adjust_bday(cmop, end, businessdayp, nullptr, nullptr, nullptr, 0);
        frac *= 360 / cmo_daycount_denom(cmop, daycountp, nullptr, cur_age, end, (int)accrual);
        break;
      }
      default:
        cm_errdieno(cmop, "CM_CALC_MB_RATE_FRACPER: B bad daycount", method);
      }
    }
  }
  if (wp) {
    if (trunc_frac >= 0 && forced <= 0) {
      frac *= trunc_frac;
      accrual *= trunc_frac;
      wp->w_truncate_first_payment |= 0x20;
    } else {
      wp->w_truncate_first_payment &= (uint8_t)~0x20;
    }
  } else if (trunc_frac >= 0 && forced <= 0) {
    frac *= trunc_frac;
    accrual *= trunc_frac;
  }
  if (loc_accrual_ndays)
    *loc_accrual_ndays = accrual;
  if (loc_accrual_ndays_per)
    *loc_accrual_ndays_per = period;
  return frac;
}


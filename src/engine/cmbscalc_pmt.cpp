// The scheduled payment of a loan period, payment and amortisation months,
// the end of a loan and the remaining term.
#include <algorithm>
#include <cmath>

#include "deal/cmo.h"
#include "engine/mbs.h"
#include "sys/commutil.h"

namespace {

// Survival factor that scales scheduled amounts.
double sched_factor(const MBWORK *wp) {
  return wp->w_surv_fac_accum * (wp->w_amort_surv_fac_accum > 0 ? wp->w_amort_surv_fac_accum : 1);
}

// Deferred-interest repayment mode of the level-payment routines.
int deferint_levelpay_mode(const MBWORK *wp, int p) {
  const W_DEFERINT *di = &wp->w_deferint_info;
  int mode;
  switch (di->w_deferint_repay) {
    case 1:
      mode = 2;
      break;
    case 2:
      mode = 1;
      break;
    case 3:
      mode = 4;
      break;
    default:
      return 0;
  }
  if (di->w_deferint_repay_startper > 0 && p < di->w_deferint_repay_startper)
    mode = 3;
  return mode;
}

// The first period's share of a truncated first payment.
double first_per_frac(const MBWORK *wp) {
  return (wp->w_truncate_first_payment & 3) && wp->w_cur_per <= 1 ? wp->w_1st_per_trunc_frac : 1;
}

}  // namespace

void cmbs_setup_gross_rate(MB *mbp, MBWORK *wp, double gross_rate_face) {
  const double g = gross_rate_face;
  wp->w_gross_rate_face = g;
  wp->w_gross_rate_fracper = g / 1200 * first_per_frac(wp);
  if (wp->w_calc_optint_um && g <= 0) {
    double u = wp->w_gross_rate_face_um;
    if (u == -1e20)
      u = g + (wp->w_wadp ? wp->w_wadp->wad_ratemod_reduction_applied : 0);
    wp->w_gross_ratemod_fracper = (u - g) / 1200 * first_per_frac(wp);
  }
  if (wp->w_user_1per_fcn)
    wp->w_user_1per_fcn(wp->w_user_1per_fcn_arga, wp->w_user_1per_fcn_argb, mbp, 4, nullptr);
}

double cmbs_calc_level_pmt(MBWORK *, double amort_cur_bal, double gross_rate_fracper, double dbl_remterm,
                           int int_remterm) {
  const double b = amort_cur_bal, r = gross_rate_fracper, n = dbl_remterm;
  if (r > -1e-10 && r < 1e-10)
    return (b / n) * (1 + (n + 1) / 2 * r);
  if (1 + r <= 0)
    return 0;
  if (int_remterm > 0)
    return b * r / (1 - orvel_ipow(1 + r, -int_remterm));
  return b * r / (1 - exp(-n * log(1 + r)));
}

double cmbs_deferint_repay_sched_val(MBWORK *wp, int cur_per) {
  const int p = cur_per < 1 ? 1 : cur_per;
  const W_DEFERINT *di = &wp->w_deferint_info;
  if (!di->w_deferint_repay_vsched || p >= di->w_deferint_repay_nsched)
    return 1;
  return di->w_deferint_repay_vsched[p];
}

double cmbs_calc_level_pmt_with_deferint(MBWORK *wp, double amort_cur_bal, double amort_cur_bal_zeroint,
                                         double gross_rate_fracper, double dbl_remterm, int int_remterm,
                                         int bal_zeroint_levelpay) {
  const double b = amort_cur_bal, z = amort_cur_bal_zeroint, r = gross_rate_fracper, n = dbl_remterm;
  const int big_n = int_remterm, mode = bal_zeroint_levelpay;
  if (n <= 0)
    return 0;
  const double i = b - z;
  if (i <= 0)
    return b / n;
  if (mode != 0) {
    const double p = cmbs_calc_level_pmt(wp, i, r, n, big_n);
    if (mode == 3)
      return p;
    if (mode == 4)
      return p + z * cmbs_deferint_repay_sched_val(wp, wp->w_cur_per);
    return p + cmbs_calc_level_pmt(wp, z, 0, n, big_n);
  }
  if (big_n > 0) {
    // The zero-interest part goes first; find the period from which the
    // interest-bearing part alone can be paid off level.
    const double q = 1 + r;
    double x = orvel_ipow(q, big_n), p1 = z, p2 = 0;
    int t = 1;
    while (t < big_n) {
      p1 = i * r + z / t;
      x = x / q;
      if (i * x - (x - 1) * p1 / r >= 0) {
        p2 = cmbs_calc_level_pmt(wp, i, r, n - t, big_n - t);
        if (p2 < p1)
          p2 = p1;
        break;
      }
      t = t + 1;
    }
    if (p2 >= p1)
      return p1 + (p2 - p1) / (1 + p2 / i * t);
    return i * r + b / n;
  }
  const int k = (int)n;
  if (k <= 0)
    return b / n;
  const double f = n - k;
  return f * cmbs_calc_level_pmt_with_deferint(wp, b, z, r, k, k, mode) +
         (1 - f) * cmbs_calc_level_pmt_with_deferint(wp, b, z, r, k + 1, k + 1, mode);
}

double cmbs_calc_level_pmt_with_sac(MBWORK *wp, double amort_cur_bal, double amort_cur_bal_zeroint,
                                    double gross_rate_fracper, double dbl_remterm, int int_remterm, int sac_remterm,
                                    int bal_zeroint_levelpay) {
  const double b = amort_cur_bal, z = amort_cur_bal_zeroint, r = gross_rate_fracper, n = dbl_remterm;
  const int big_n = int_remterm, mode = bal_zeroint_levelpay;
  if (mode == 2 || mode == 3 || mode == 4)
    return cmbs_calc_level_pmt_with_deferint(wp, b, z, r, n, big_n, mode);
  if (n <= 0)
    return 0;
  if (big_n <= 0) {
    const int k = (int)n;
    if (k <= 0)
      return b / n;
    const double f = n - k;
    return f * cmbs_calc_level_pmt_with_sac(wp, b, z, r, k, k, sac_remterm, mode) +
           (1 - f) * cmbs_calc_level_pmt_with_sac(wp, b, z, r, k + 1, k + 1, sac_remterm, mode);
  }
  const int s_per = std::min(sac_remterm, big_n);
  if (s_per <= 0)
    return cmbs_calc_level_pmt_with_deferint(wp, b, z, r, n, big_n, mode);
  double i = b - z;
  if (i < 0)
    i = 0;
  const int m = big_n - s_per;
  if (m <= 0)
    return i / big_n;
  if (i <= 0)
    return b / n;
  // The SAC payment must equal the payment after the SAC periods: damped
  // fixed-point iteration.
  const double a = s_per * (i * r) + z;
  const double s = s_per;
  const double dx = (s - 1) * s / 2 * r;
  const double kk = s + dx;
  double prev_change = 9999, p = 0;
  for (;;) {
    double ib = i - s * p;
    if (ib < 0)
      ib = 0;
    double zb = a - dx * p;
    if (zb < 0)
      zb = 0;
    const double bb = ib + zb;
    const double q = cmbs_calc_level_pmt_with_deferint(wp, bb, zb, r, m, m, mode);
    if (q <= 0)
      return q;
    const double d = fabs((q - p) / (q + p));
    if (d < 1e-8 || !(d < prev_change))
      return q;
    prev_change = d;
    const double w = bb > 0 ? kk * q / bb : kk;
    p = p + (q - p) / (1 + w);
  }
}

double cmbs__calc_pi_more(MBWORK *wp, double sched_interest, double cur_pikamt, int no_amortize,
                          double forced_remterm) {
  const int p = wp->w_cur_per < 1 ? 1 : wp->w_cur_per;
  const int age = p + wp->w_wala;
  int kind = wp->w_amt_type;
  double m = 1, t = 0, n;
  int big_n;
  bool no_negam = false, no_amort = no_amortize != 0;
  double interest = sched_interest;

  // Term.
  if (wp->w_sched_special == 1 && wp->w_interest_vsched && wp->w_interest_nsched > 0) {
    int cell = age > wp->w_interest_nsched ? wp->w_interest_nsched : age;
    if (cell < 0)
      cell = 0;
    const double v = fabs(wp->w_interest_vsched[cell]);
    bool term_code = true;
    if (v == 9999999) {
      no_amort = true;
      t = 0;
      term_code = false;
      big_n = 1;
      n = 1;
    } else if (v >= 60100) {
      kind = 15;
      t = (v - 60100) * 10000;
      no_negam = true;
      term_code = false;
    } else if (v >= 50100) {
      kind = 15;
      t = (v - 50100) * 10000;
      term_code = false;
    } else if (v >= 50000) {
      kind = 19;
      t = v - 50000;
    } else if (v >= 40000) {
      kind = 14;
      t = v - 40000;
      term_code = false;
    } else if (v >= 30000) {
      kind = 10;
      t = v - 30000;
    } else if (v >= 20000) {
      kind = 13;
      t = v - 20000;
    } else if (v >= 10000) {
      t = v - 10000;
      m = wp->w_arm_minpmt_frac;
    } else {
      t = v;
    }
    if (term_code) {
      big_n = (int)t - wp->w_wala - p + 1 + wp->w_prefund_offset;
      if (big_n < 1)
        big_n = 1;
      n = big_n;
    } else if (v != 9999999) {
      big_n = wp->w_ncoups - p + 1;
      n = big_n;
    }
  } else {
    big_n = wp->w_ncoups - p + 1;
    n = big_n;
    if (wp->w_amort_ncoups > 0 && wp->w_amort_ncoups >= p) {
      n = wp->w_amort_ncoups - p + 1;
      if (n < 1)
        n = 1;
      big_n = (int)(n + 0.999);
    }
    m = kind == 2 ? wp->w_arm_minpmt_frac : 1;
  }

  // Balances.
  double cur = wp->w_cur_bal;
  double io = std::min(wp->w_amort_io_amt, cur);
  double amort = cur - io, z = 0;
  int s = 0, mode = 0;
  const W_DEFERINT *di = &wp->w_deferint_info;
  if (di->w_deferint_type == 2) {
    if (di->w_deferint_accum > 0) {
      cur += di->w_deferint_accum;
      amort += di->w_deferint_accum;
      if (!di->w_deferint_compound)
        z = di->w_deferint_accum;
    }
    if (di->w_deferint_sac_endper > 0 && !di->w_deferint_compound)
      s = std::max(di->w_deferint_sac_endper - p + 1, 0);
    mode = deferint_levelpay_mode(wp, p);
  }
  if (big_n < 1) {
    if (kind == 10) {
      big_n = 1;
      // A straight-line share needs a positive term.
      if (n < 1)
        n = 1;
    } else if (forced_remterm <= 0) {
      return 0;
    }
  }

  int f = wp->w_amort_freqmon > 0 ? wp->w_amort_freqmon : wp->w_non_monthly ? wp->w_pmt_month_reset : 0;
  int f0 = f;
  const bool notional = wp->w_notionalbal_info.w_notionalbal_reset_method != 0;
  if (notional) {
    cur = amort = wp->w_notionalbal_info.w_notionalbal_curbal;
    io = z = 0;
    s = 0;
    mode = 0;
    f = wp->w_notionalbal_info.w_notionalbal_resetper;
    interest = -9999;
  }
  if (f > 0) {
    big_n = (big_n - 1) / f + 1;
    n = big_n;
  }
  if (forced_remterm == 9999) {
    no_amort = true;
  } else if (forced_remterm > 0) {
    n = f > 0 ? forced_remterm / f : forced_remterm;
    if (n < 1)
      n = 1;
  }
  if (interest == -9999) {
    interest = wp->w_gross_rate_fracper * cur;
    if (z > 0)
      interest -= wp->w_gross_rate_fracper * z;
  }
  if (f > 0) {
    if (wp->w_non_monthly) {
      const int reset = wp->w_pmt_month_reset > 0 ? wp->w_pmt_month_reset : 1;
      double x = wp->w_optint_non_monthly;
      if (x == 0)
        x = reset * interest;
      interest = x / reset;
    }
    interest = f * interest;
  }
  double dd;
  if (mode == 0 || mode == 3)
    dd = 0;
  else if (mode == 4)
    dd = di->w_deferint_accum * cmbs_deferint_repay_sched_val(wp, wp->w_cur_per);
  else
    dd = di->w_deferint_accum / n;
  if (wp->w_amort_start_age > 1 && age < wp->w_amort_start_age)
    no_amort = true;

  double result;
  const double g = sched_factor(wp);
  if (no_amort) {
    result = interest;
  } else {
    switch (kind) {
      case 5:
        result = interest + dd;
        if (wp->w_amort_vsched) {
          if (p < wp->w_amort_nsched)
            result += wp->w_amort_vsched[p] * g;
          else if (wp->w_sched_special == 2) {
            if (p == wp->w_amort_nsched)
              result += wp->w_amort_vsched[p] * g;
          } else
            result += wp->w_cur_bal + cur_pikamt + 1e-10;
        }
        break;
      case 9:
        if (!wp->w_amort_vsched)
          result = 0;
        else if (p < wp->w_amort_nsched)
          result = wp->w_amort_vsched[p] * g;
        else
          result = wp->w_cur_bal + cur_pikamt + 1e-10;
        break;
      case 10:
        result = amort / n + interest;
        if (wp->w_amort_io_amt_type == 1)
          result -= wp->w_gross_rate_fracper * io;
        break;
      case 14: {
        double part = wp->w_origbalance * g * t / 1200;
        if (wp->w_non_monthly)
          part *= wp->w_pmt_month_reset;
        result = interest + part;
        break;
      }
      case 15:
        if (wp->w_sched_special == 1) {
          result = g * t;
          if (no_negam && result < interest)
            result = interest;
        } else {
          result = wp->w_init_payment * g;
          if (wp->w_can_negam == 0 && result < interest)
            result = interest;
        }
        break;
      case 19:
        result = 0;
        break;
      default: {
        double r = wp->w_gross_rate_face / 1200, adj = 0;
        MBWORK_ADDL *wadp = wp->w_wadp;
        if (wadp) {
          wadp->wad_next_pi_pay = 0;
          if (wadp->wad_next_gross_rate_face > 0) {
            adj = amort * r;
            r = wadp->wad_next_gross_rate_face > 1e-20 ? wadp->wad_next_gross_rate_face / 1200 : 0;
            adj = adj - amort * r;
          }
        }
        if (f > 0)
          r = f * r;
        const int nl = forced_remterm > 0 ? 0 : big_n;
        if (s > 0)
          result = cmbs_calc_level_pmt_with_sac(wp, amort, z, r, n, nl, s, mode);
        else if (z > 0)
          result = cmbs_calc_level_pmt_with_deferint(wp, amort, z, r, n, nl, mode);
        else
          result = cmbs_calc_level_pmt(wp, amort, r, n, nl);
        if (wp->w_amort_io_amt_type != 1)
          result += io * r;
        if (adj != 0) {
          wadp->wad_next_pi_pay = result;
          result = result + adj;
        }
        if (m != 1)
          result = result * m;
        break;
      }
    }
  }
  if (notional && f != f0) {
    result *= f0 > 0 ? f0 : 1;
    if (f > 0)
      result /= f;
  }
  return result;
}

void cmbs_recalc_pi_at_amort_start_age(MBWORK *wp) {
  const int kind = wp->w_amt_type;
  if (wp->w_init_payment > 0 &&
      (((kind == 1 || kind == 8) && (wp->w_int_type == 1 || wp->w_int_type == 4)) || kind == 2)) {
    wp->w_cur_pi = wp->w_init_payment * sched_factor(wp);
    return;
  }
  wp->w_cur_pi = cmbs__calc_pi_more(wp, -9999, 0, 0, 0);
  if ((kind == 1 || kind == 8) && wp->w_int_type == 1) {
    if (wp->w_surv_fac_accum > 0)
      wp->w_calc_init_payment = wp->w_cur_pi / wp->w_surv_fac_accum /
                                (wp->w_amort_surv_fac_accum > 0 ? wp->w_amort_surv_fac_accum : 1);
    else
      wp->w_calc_init_payment = 0;
  }
}

double mbs_calc_gpm_pi(MB *mbp, MBWORK *wp) {
  int pc = wp->w_cur_per;
  if (wp->w_ncoups - pc + 1 <= 0)
    return 0;
  const int k = mbp->mb_gpm_term - wp->w_wala + 1;
  const int16_t save_per = wp->w_cur_per;
  const double save_bal = wp->w_cur_bal;
  wp->w_cur_per = (int16_t)k;
  wp->w_cur_bal = 1e9;
  double pmt = cmbs__calc_pi_more(wp, -9999, 0, 0, 0);
  wp->w_cur_per = save_per;
  wp->w_cur_bal = save_bal;
  if (pc == 0)
    pc = 1;
  const double g = 1 + mbp->mb_gpm_rise * 0.01;
  const double big_r = 1 + wp->w_gross_rate_fracper;
  double b = 1e9;
  int counter = 0;
  for (int i = k - 1; i >= pc; i--) {
    if (counter == 0) {
      pmt = pmt / g;
      counter = 12;
    }
    b = (b + pmt) / big_r;
    counter = counter - 1;
  }
  return pmt * (wp->w_cur_bal / b);
}

double mbs_calc_tpm_pi(MB *mbp, MBWORK *wp) {
  int pc = wp->w_cur_per;
  if (wp->w_ncoups - pc + 1 <= 0)
    return 0;
  // The first payment: level at the initial coupon over the original term.
  const double face = wp->w_gross_rate_face;
  const int16_t save_per = wp->w_cur_per, save_ncoups = wp->w_ncoups;
  const double save_bal = wp->w_cur_bal;
  wp->w_cur_per = 1;
  wp->w_ncoups = (int16_t)(wp->w_ncoups + wp->w_wala);
  wp->w_cur_bal = 1e9;
  cmbs_setup_gross_rate(mbp, wp, wp->w_serv_rate_face + mbp->mb_tpm_init_netcoup);
  double pmt = cmbs__calc_pi_more(wp, -9999, 0, 0, 0);
  wp->w_cur_per = save_per;
  wp->w_ncoups = save_ncoups;
  wp->w_cur_bal = save_bal;
  cmbs_setup_gross_rate(mbp, wp, face);
  if (pc == 0)
    pc = 1;
  const double g = 1 + mbp->mb_gpm_rise * 0.01;
  double b = 1e9;
  int counter = 12;
  for (int i = 1 - wp->w_wala; i <= pc; i++) {
    if (counter == 0) {
      pmt = pmt * g;
      counter = 12;
    }
    const double interest = wp->w_gross_rate_fracper * b;
    // No negative amortisation.
    if (pmt > interest)
      b = b - (pmt - interest);
    counter = counter - 1;
  }
  return pmt * (wp->w_cur_bal / b);
}

double cmbs_calc_deferint_repay_installment(MB *, MBWORK *wp, int cur_per) {
  const W_DEFERINT *di = &wp->w_deferint_info;
  const double accum = di->w_deferint_accum;
  if (accum <= 0)
    return 0;
  switch (di->w_deferint_repay) {
    case 1:
    case 2: {
      if (di->w_deferint_repay_startper > 0 && cur_per < di->w_deferint_repay_startper)
        return 0;
      int n = wp->w_ncoups - cur_per + 1;
      if (wp->w_amort_ncoups > 0 && wp->w_amort_ncoups >= cur_per)
        n = (int)(wp->w_amort_ncoups + 0.999) - cur_per + 1;
      return n <= 0 ? accum : accum / n;
    }
    case 3:
      return accum * cmbs_deferint_repay_sched_val(wp, cur_per);
    default:
      return 0;
  }
}

int mbs_is_pmt_month(MBWORK *wp) {
  if (wp->w_pmt_month_reset == 0) {
    wp->w_next_pmt_month = 0;
    wp->w_is_pmt_month = 1;
    return 1;
  }
  const int was = wp->w_next_pmt_month;
  wp->w_next_pmt_month = (int16_t)(was - 1);
  const int pays = was == 1;
  if (pays) {
    wp->w_next_pmt_month = wp->w_pmt_month_reset;
    // A monthly loan pays every month from here on.
    if (!wp->w_non_monthly && wp->w_pmt_month_reset == 1)
      wp->w_pmt_month_reset = 0;
  }
  wp->w_is_pmt_month = (int8_t)pays;
  return pays;
}

int mbs_is_amort_month(MBWORK *wp) {
  wp->w_next_amort_month = (int16_t)(wp->w_next_amort_month - 1);
  const int amortises = wp->w_next_amort_month == 0;
  if (amortises)
    wp->w_next_amort_month = wp->w_amort_freqmon;
  wp->w_is_amort_month = (uint8_t)amortises;
  return amortises;
}

namespace {

// Whether anything above 0.1 is pending in periods p .. p + lag - 1 (only up
// to the term) of a lagged vector: the work record's (cell 0 = period p) or,
// without one, the caller's (indexed by period).
bool lag_pending(const double *work, const double *caller, int p, int lag, int ncoups) {
  for (int i = p; i <= p + lag - 1 && i <= ncoups; i++) {
    const double v = work ? work[i - p] : caller ? caller[i] : 0;
    if (v > 0.1)
      return true;
  }
  return false;
}

}  // namespace

int mbs_maybe_cf_endcoup(MB *mbp, MBWORK *wp, int cur_per, int *loc_allow_extension, const double *vnetloss_bals,
                         const double *vadvance_onliq, const double *vintloss_onliq) {
  const int p = cur_per;
  if (p <= wp->w_min_ncoups)
    return 0;
  if (wp->w_has_forb_features[0] && (wp->w_forb_accums[0] > 0.01 || wp->w_forb_accums_defaulted[0] > 0.01))
    return 0;
  if (wp->w_deferprn_info.w_deferprn_type > 0 && wp->w_deferprn_info.w_deferprn_accum > 0.01)
    return 0;
  if (wp->w_non_monthly && (wp->w_termloan_sched == 2 || wp->w_termloan_sched == 3) && wp->w_int_accum_till_pay > 0)
    return 0;
  int answer = 1;
  if (wp->w_pi_advanced && !mbp->mb_ignore_losses && mbp->mb_vlossprincipal) {
    const int lag = wp->w_recov_lag;
    if (wp->w_severity_allow_excess_loss && lag_pending(wp->w_vnetloss, vnetloss_bals, p, lag, wp->w_ncoups))
      answer = 0;
    if (loc_allow_extension)
      *loc_allow_extension = 0;
    // Additional output vectors 3 and 4 are vector types 137 and 138.
    const CMO *cmop = (const CMO *)wp->w_user_1per_fcn_arga;
    if (answer == 1 && cmop && cmop->cmo_dskio_make_vectors[137] &&
        lag_pending(wp->w_vadvance_onliq, vadvance_onliq, p, lag, wp->w_ncoups))
      answer = 0;
    if (answer == 1 && cmop && cmop->cmo_dskio_make_vectors[138] &&
        lag_pending(wp->w_vintloss_onliq, vintloss_onliq, p, lag, wp->w_ncoups))
      answer = 0;
  }
  if (wp->w_amort_io_amt_type == 1) {
    for (int i = 1; answer == 1 && i <= wp->w_n_delrec_residpmt; i++)
      if (wp->w_vdelrec_residpmt && wp->w_vdelrec_residpmt[i] > 0)
        answer = 0;
    for (int i = 1; answer == 1 && i <= wp->w_n_delrec_residpmt; i++)
      if (wp->w_vdelrec_hc_residpmt && wp->w_vdelrec_hc_residpmt[i] > 0)
        answer = 0;
  }
  return answer;
}

double mbs_calc_remterm(MB *, double startbal, double rate, double pi_pmt) {
  if (pi_pmt <= 1e-10)
    return -1;
  if (rate <= 1e-10)
    return startbal / pi_pmt;
  const double x = pi_pmt / rate - startbal;
  if (x <= 1e-30)
    return -1;
  return (log(pi_pmt / rate) - log(x)) / log(1 + rate);
}

// Prepayment and default speeds in every unit, turned into the monthly
// fractions a loan period applies; the assumption-vector lookup.
#include <cmath>

#include "deal/cmo.h"
#include "deal/cmoerr.h"
#include "engine/mbs.h"

namespace {

template <typename T>
T assum_cell(const MB *mbp, T *MB::*vect, int n, int p) {
  const int o = mbp->mb_assum_vect_offset;
  const int a = n < 1 ? n : n - o;
  const MB *up = mbp->mb_up_mbp;
  const T *v = up ? up->*vect : mbp->*vect;
  if (!v)
    return 0;
  int i;
  if (p <= a) {
    // A sub-model runs two half-month periods per parent period.
    i = up ? (p + 1) / 2 + up->mb_assum_vect_offset : p + o;
    if (i < 1)
      i = 1;
  } else {
    i = up ? (n + 1) / 2 : n;
  }
  return i < 0 ? 0 : v[i];
}

// An annual rate in percent as a single monthly mortality.
double annual_to_smm(double rate) {
  const double cr = rate / 100;
  if (cr > 1)
    return 1;
  const double m = 1 - cr;
  return m > 0 ? 1 - exp(log(m) / 12) : 1;
}

// An annual default rate in percent as a monthly rate.
double cdr_to_mdr(double v) {
  if (v > 100)
    return 1;
  const double m = 1 - v * 0.01;
  return m > 0 ? 1 - exp(log(m) / 12) : 1;
}

bool is_ramp_or_curve(int type) {
  switch (type) {
    case 3:
    case 5:
    case 6:
    case 7:
    case 13:
    case 15:
    case 16:
    case 17:
    case 25:
    case 27:
    case 28:
    case 90:
      return true;
    default:
      return false;
  }
}

// Annual default rate per unit of SDR-by-age speed, in percent.
double age_band_rate(int age) {
  static const struct {
    int upto;
    double rate;
  } bands[] = {{12, 0.013},   {24, 0.0247}, {36, 0.0251}, {48, 0.022},   {60, 0.0213},  {72, 0.0146},
               {84, 0.0126},  {96, 0.008},  {108, 0.0057}, {168, 0.005}, {240, 0.0025}};
  for (const auto &b : bands)
    if (age <= b.upto)
      return b.rate;
  return 0;
}

bool prefunding(const MBWORK *wp, int p) { return wp->w_prefund_end_per > 0 && wp->w_prefund_end_per >= p; }

// A ramp written into a work curve.
void write_curve(W_PPC *c, int type, int rising, double start, double end, double step, int use_psa) {
  c->wppc_type = type;
  c->wppc_rising_pers = (int16_t)rising;
  c->wppc_start_cpr = start;
  c->wppc_end_cpr = end;
  c->wppc_step_cpr = step;
  c->wppc_use_age_psa = (int8_t)use_psa;
  c->wppc_ramp = nullptr;
  c->wppc_ignore_age_dep = 0;
  c->wppc_max_cpr = 0;
  c->wppc_speed_type = 12;
}

// A loan's curve copied into a work curve. The ramp stays the loan curve's:
// the work curve only borrows it.
void copy_curve(W_PPC *c, int type, const MBPPC *from) {
  write_curve(c, type, from->mbppc_rising_pers, from->mbppc_start_cpr, from->mbppc_end_cpr, from->mbppc_step_cpr,
              0);
  c->wppc_ramp = from->mbppc_ramp;
}

}  // namespace

double cmbs_assum_vect_val(const MB *mbp, double *MB::*vect, int n, int p) { return assum_cell(mbp, vect, n, p); }

int cmbs_assum_vect_ival(const MB *mbp, int *MB::*vect, int n, int p) { return assum_cell(mbp, vect, n, p); }

double cmbs__prep_to_smm(int prp_type, double prp_value, int cur_age_raw, int cur_age_psa, MBWORK *wp) {
  const double v = prp_value;
  double res;
  switch (prp_type) {
    case 1:
    case 11:
    case 22:
    case 26:
      res = v * 0.01;
      break;
    case 2:
    case 8:
    case 9:
    case 12:
    case 18:
    case 19:
    case 21:
    case 23:
      res = annual_to_smm(v);
      break;
    case 20:
    case 24: {
      if (wp && wp->w_allow_monthly_prepay) {
        res = v * 0.01 / 12;
        break;
      }
      // Without a work record the loan pays monthly.
      const double f100 = wp ? wp->w_freq_100 : 1200;
      const double m = 1 - v / f100;
      res = m > 0 ? 1 - exp(log(m) * f100 * 0.01 / 12) : 1;
      break;
    }
    case 4:
    case 14: {
      const double d = 100 - (cur_age_raw - 1) * v;
      res = v > d ? 1 : (100 * v / d) * 0.01;
      break;
    }
    case 3:
    case 13:
    case 5:
    case 15:
    case 6:
    case 16:
    case 25:
    case 7:
    case 17:
    case 27:
    case 28:
    case 90: {
      int rising, speed = 12, ignore_age = 0, use_psa = 0;
      double start, end, step, cap = 0;
      const double *ramp = nullptr;
      switch (prp_type) {
        case 3:
        case 13:
          rising = 30, start = 0.2, end = 6.0, step = 0.2, use_psa = 1;
          break;
        case 5:
        case 15:
          rising = 24, start = 3.7, end = 6.0, step = 0.1, use_psa = 1;
          break;
        case 6:
        case 16:
          rising = 10, start = 10, end = 100, step = 10;
          break;
        case 25:
          rising = 60, start = 5.0 / 3, end = 100, step = 5.0 / 3;
          break;
        default: {
          if (!wp || !wp->w_cur_ppcp)
            return 0;
          const W_PPC *c = wp->w_cur_ppcp;
          rising = c->wppc_rising_pers, start = c->wppc_start_cpr, end = c->wppc_end_cpr, step = c->wppc_step_cpr;
          ramp = c->wppc_ramp;
          speed = c->wppc_speed_type;
          if (prp_type == 90) {
            use_psa = 1;
          } else {
            ignore_age = c->wppc_ignore_age_dep;
            cap = c->wppc_max_cpr;
            use_psa = c->wppc_use_age_psa;
          }
        }
      }
      const int a = ignore_age > 0 ? wp->w_cur_per : use_psa ? cur_age_psa : cur_age_raw;
      double x;
      if (ramp && rising >= 1)
        x = a < 0 ? 0 : a < rising ? ramp[a] : ramp[rising - 1];
      else
        x = a < rising ? start + (a - 1) * step : end;
      const bool annual = speed == 2 || speed == 12;
      if (!annual)
        x *= v / 100;
      if (x < 0 && wp && wp->w_neg_wala_prp_method == 3)
        x = 0;
      if (!annual) {
        // A curve whose speeds are themselves ramps or curves has no value.
        res = is_ramp_or_curve(speed) ? 0 : cmbs__prep_to_smm(speed, x, cur_age_raw, cur_age_psa, wp);
      } else {
        double cr = v / 100 * x;
        if (cap > 0 && cr > cap)
          cr = cap;
        res = annual_to_smm(cr);
      }
      break;
    }
    default:
      res = 0;
      break;
  }
  if (prp_type != 22 && res > 1)
    res = 1;
  return res;
}

void cmbs_prp_conv(MBWORK *wp, int cur_per) {
  const int p = cur_per;
  const int raw = p + wp->w_wala - wp->w_prefund_offset;
  int psa = p + wp->w_wala_psa;
  const int type = wp->w_prp_type;
  switch (type) {
    case 70:
    case 80:
    case 100:
      return;
    case 1:
    case 2:
    case 4:
    case 7:
    case 8:
    case 9:
    case 11:
    case 12:
    case 14:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 26:
      if (psa <= 0) {
        if (wp->w_neg_wala_prp_method == 0) {
          wp->w_prp_rate = 0;
          return;
        }
        if (wp->w_neg_wala_prp_method == 1)
          psa = 0;
      } else {
        if (prefunding(wp, p) && wp->w_neg_wala_prp_method == 0) {
          wp->w_prp_rate = 0;
          return;
        }
        const bool cpb = type == 21 || ((type == 7 || type == 17) && wp->w_cur_ppcp &&
                                        wp->w_cur_ppcp->wppc_speed_type == 21);
        const int first = wp->w_1st_forecast_int_reset;
        if (cpb && wp->w_int_type == 2 &&
            ((first > 0 && p == first) || (wp->w_resetper > 0 && p > first && (p - first) % wp->w_resetper == 0))) {
          CMO *cmop = (CMO *)wp->w_user_1per_fcn_arga;
          wp->w_prp_rate = cmop ? annual_to_smm(cm_get_cur_cmoenvp(cmop)->cmoenv_CPB_reset_cprval) : 1;
          return;
        }
      }
      break;
    default:
      break;
  }
  wp->w_prp_rate = cmbs__prep_to_smm(type, wp->w_prp_value, raw, psa, wp);
}

void cmbs_def_conv(MBWORK *wp, MB *mbp) {
  const double v = wp->w_def_value;
  int age = wp->w_wala + wp->w_cur_per - wp->w_prefund_offset;
  const int type = wp->w_def_type;
  switch (type) {
    case 0:
    case 93:
      wp->w_def_rate = 0;
      break;
    case 1:
    case 4:
    case 11:
    case 14:
    case 19:
    case 22:
      wp->w_def_rate = v * 0.01;
      break;
    case 2:
    case 5:
    case 12:
    case 15:
    case 20:
      wp->w_def_rate = cdr_to_mdr(v);
      break;
    case 3:
    case 13: {
      if (age <= 0) {
        if (wp->w_neg_wala_def_method == 0) {
          wp->w_def_rate = 0;
          return;
        }
        if (wp->w_neg_wala_def_method == 1)
          age = 0;
      } else if (prefunding(wp, wp->w_cur_per) && wp->w_neg_wala_def_method == 0) {
        wp->w_def_rate = 0;
        return;
      }
      double a;
      if (age <= 30)
        a = 0.0002 * age;
      else if (age <= 60)
        a = 0.006;
      else if (age > 120)
        a = 0.0003;
      else
        a = 0.006 - (age - 60) * 0.000095;
      wp->w_def_rate = v * a > 100 ? 1 : cdr_to_mdr(v * a);
      break;
    }
    case 7:
    case 17:
    case 18:
      wp->w_def_rate = v / 12 * 0.01;
      break;
    case 24: {
      const bool applies = age > 0 && (wp->w_prefund_end_per <= 0 || wp->w_prefund_end_per < wp->w_cur_per);
      const double annual = applies ? v * age_band_rate(age) : 0;
      wp->w_def_rate = annual > 100 ? 1 : cdr_to_mdr(annual);
      break;
    }
    case 92: {
      if (!mbp || !mbp->mb_vlosstypes) {
        wp->w_def_rate = 0;
        return;
      }
      const int code =
          cmbs_assum_vect_ival(mbp, &MB::mb_vlosstypes, wp->w_nlossrates, wp->w_cur_per > 0 ? wp->w_cur_per : 1);
      // A period typed as mixed again has no unit.
      if (code == 92) {
        wp->w_def_rate = 0;
        return;
      }
      wp->w_def_type = (int8_t)code;
      cmbs_def_conv(wp, mbp);
      wp->w_def_type = 92;
      return;
    }
    default:
      break;
  }
  const double hi = type == 4 || type == 14 || type == 22 ? 999 : 1;
  if (wp->w_def_rate < 0)
    wp->w_def_rate = 0;
  else if (wp->w_def_rate > hi)
    wp->w_def_rate = hi;
}

double cmbs_origmdr_to_mdr(MB *mbp, MBWORK *wp, int def_type, double def_rate, double prev_bal) {
  switch (def_type) {
    case 4:
    case 5:
    case 14:
    case 15:
    case 18:
    case 22: {
      const double base =
          def_type == 22 && wp->w_repay_start_balance > 0 ? wp->w_repay_start_balance : wp->w_origbalance;
      const double amount = def_rate * base;
      if (amount >= prev_bal)
        return 1;
      return prev_bal > 0 ? amount / prev_bal : 0;
    }
    case 19:
    case 20: {
      const double f = wp->w_surv_fac_accum / wp->w_delinq_prncapp_fac_accum;
      if (def_rate > f)
        return 1;
      return f > 0 ? def_rate / f : 0;
    }
    case 92: {
      if (!mbp || !mbp->mb_vlosstypes)
        return 0;
      const int code =
          cmbs_assum_vect_ival(mbp, &MB::mb_vlosstypes, wp->w_nlossrates, wp->w_cur_per > 0 ? wp->w_cur_per : 1);
      return code == 92 ? def_rate : cmbs_origmdr_to_mdr(mbp, wp, code, def_rate, prev_bal);
    }
    default:
      return def_rate;
  }
}

void cmbs_setup_ppc_prp_type(MB *, MBPPC *mbppcp, MBWORK *wp, int mode) {
  const int type = wp->w_prp_type;
  W_PPC *c = wp->w_cur_ppcp;
  int new_type = type;
  bool written = true;
  auto ramp = [&](int rising, double start, double end, double step, int use_psa, int to) {
    if (c)
      write_curve(c, type, rising, start, end, step, use_psa);
    new_type = to;
  };
  switch (type) {
    case 3:
      ramp(30, 0.2, 6.0, 0.2, 1, 7);
      break;
    case 13:
      ramp(30, 0.2, 6.0, 0.2, 1, 17);
      break;
    case 5:
      ramp(24, 3.7, 6.0, 0.1, 1, 7);
      break;
    case 15:
      ramp(24, 3.7, 6.0, 0.1, 1, 17);
      break;
    case 6:
      ramp(10, 10, 100, 10, 0, 7);
      break;
    case 16:
      ramp(10, 10, 100, 10, 0, 17);
      break;
    case 25:
      ramp(60, 5.0 / 3, 100, 5.0 / 3, 0, 17);
      break;
    case 27:
    case 28:
      if (!mbppcp) {
        written = false;
        break;
      }
      if (c)
        copy_curve(c, type, mbppcp);
      new_type = 17;
      break;
    case 7:
    case 17:
      if (!mode) {
        written = false;
      } else if (mbppcp) {
        if (c) {
          copy_curve(c, type, mbppcp);
          c->wppc_ignore_age_dep = mbppcp->mbppc_ignore_age_dep;
          c->wppc_max_cpr = mbppcp->mbppc_max_cpr;
          c->wppc_speed_type = mbppcp->mbppc_speed_type;
        }
      } else {
        ramp(30, 0.2, 6.0, 0.2, 1, type);
      }
      break;
    default:
      written = false;
      break;
  }
  wp->w_prp_type = (int8_t)new_type;
  if (written && c && c->wppc_step_cpr == 0)
    c->wppc_step_cpr = c->wppc_rising_pers < 2 ? c->wppc_end_cpr - c->wppc_start_cpr
                                               : (c->wppc_end_cpr - c->wppc_start_cpr) / (c->wppc_rising_pers - 1);
}

int cmbs_init_prp_type(MB *mbp, MBWORK *wp) {
  wp->w_prp_type = wp->w_init_prp_type = mbp->mb_preptype;
  if (wp->w_defer_ppcp) {
    wp->w_cur_ppcp = wp->w_defer_ppcp;
  } else {
    wp->w_cur_ppcp = &wp->w_prp_ppc;
    cmbs_setup_ppc_prp_type(nullptr, mbp->mb_ppc, wp, 1);
  }
  const int type = wp->w_prp_type;
  const int n = wp->w_nprepay_rates;
  const double first = n >= 1 && mbp->mb_vpreprates ? cmbs_assum_vect_val(mbp, &MB::mb_vpreprates, n, 1) : 0;
  switch (type) {
    case 0:
      wp->w_prp_value = 0;
      break;
    case 1:
    case 2:
    case 4:
    case 7:
    case 8:
    case 9:
      wp->w_prp_value = mbp->mb_preprate;
      break;
    case 11:
    case 12:
    case 14:
    case 17:
    case 18:
    case 19:
      wp->w_prp_value = first;
      // One cell is a constant speed.
      if (n == 1 && mbp->mb_vpreprates)
        wp->w_prp_type = (int8_t)(type - 10);
      break;
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 26:
    case 80:
    case 100:
      wp->w_prp_value = first;
      break;
    default:
      break;
  }
  cmbs_prp_conv(wp, 1);
  if (wp->w_prefund_end_per <= 0) {
    const int t = wp->w_prp_type;
    const W_PPC *c = wp->w_cur_ppcp;
    auto fixed_unit = [](int s) { return s == 1 || s == 2 || s == 8 || s == 9; };
    if ((fixed_unit(t) && (wp->w_wala_psa > 0 || wp->w_neg_wala_prp_method != 0)) ||
        (t == 7 && c && c->wppc_ignore_age_dep == 0 && wp->w_wala_psa >= c->wppc_rising_pers &&
         fixed_unit(c->wppc_speed_type)))
      wp->w_prp_type = 70;
  }
  return 0;
}

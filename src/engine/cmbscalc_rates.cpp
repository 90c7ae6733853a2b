// The prepayment and default rates of a loan period, default and prepayment
// lockouts, recovery periods, advancing fractions and prepayment penalties.
#include <algorithm>
#include <cmath>

#include "engine/mbs.h"
#include "sys/commutil.h"

namespace {

constexpr int8_t PRP_FIXED = 'F';

int hook(MB *mbp, MBWORK *wp, int step, void *slot) {
  if (!wp->w_user_1per_fcn)
    return 0;
  return wp->w_user_1per_fcn(wp->w_user_1per_fcn_arga, wp->w_user_1per_fcn_argb, mbp, step, slot);
}

// Whether period p lies inside an assumption vector of n cells (the
// lookup's first condition) and the vector exists.
template <typename T>
bool covered(const MB *mbp, T *MB::*vect, int n, int p) {
  const MB *up = mbp->mb_up_mbp;
  if (!(up ? up->*vect : mbp->*vect))
    return false;
  const int a = n < 1 ? n : n - mbp->mb_assum_vect_offset;
  return p <= a;
}

bool prefunded_at(const MBWORK *wp, int p) { return wp->w_prefund_end_per > 0 && p - 1 <= wp->w_prefund_end_per; }

// Moves x (limited to the scheduled principal) from scheduled principal to
// scheduled balance, x first divided by what survives the defaults.
void move_to_balance(MBWORK *wp, WADPARAM *wpp, double x) {
  const double survive = 1 - wp->w_def_rate;
  if (survive > 0 && x / survive <= wpp->wadparam_cur_schprincipal)
    x = x / survive;
  else
    x = wpp->wadparam_cur_schprincipal;
  if (x > 0) {
    wpp->wadparam_cur_schprincipal -= x;
    wpp->wadparam_cur_schbalance += x;
  }
}

int total_repayment_rate(MB *mbp, MBWORK *wp, int p, WADPARAM *wpp) {
  wp->w_prp_rate = 0;
  const int n = wp->w_nprepay_rates;
  if (mbp->mb_vpreprates || (mbp->mb_up_mbp && mbp->mb_up_mbp->mb_vpreprates))
    wp->w_prp_value = cmbs_assum_vect_val(mbp, &MB::mb_vpreprates, n, p);
  else
    wp->w_prp_value = 0;
  if (wp->w_aggu_prp_value != 0)
    wp->w_prp_value = wp->w_aggu_prp_value;
  if (!(wp->w_origaggsmm_factor > 0))
    return 0;
  const double b = wp->w_cur_bal;
  cmbs_prp_conv(wp, p);
  int flag = 0;
  if (mbp->mb_ym_nflags > 0 && cmbs_check_prepay_lockout(mbp, wp, wp->w_wala + p - wp->w_prefund_offset, &flag))
    wp->w_prp_rate = 0;
  wp->w_prp_rate = wp->w_prp_rate / wp->w_origaggsmm_factor;
  int def_type = 0, recov_per = 0, apply = 0;
  const double d = cmbs_calc_def_rate(mbp, wp, p, b, 1, nullptr, &def_type, &recov_per, &apply);
  const double amount = wp->w_prp_rate * (1 - d) * b;
  const double s = wpp->wadparam_cur_schbalance;
  if (amount > s || s == 0)
    move_to_balance(wp, wpp, amount - s);
  if (wpp->wadparam_cur_schbalance > 0) {
    wp->w_prp_rate = amount / wpp->wadparam_cur_schbalance;
    const double sum = wp->w_def_rate + wp->w_prp_rate;
    if (sum > 1) {
      move_to_balance(wp, wpp, (sum - 1) * wpp->wadparam_cur_schbalance);
      wp->w_prp_rate = 1 - wp->w_def_rate;
    }
  }
  return 0;
}

// Scales a rate on the original balance to the scheduled balance.
int scale_origtype(MBWORK *wp, const WADPARAM *wpp, double rate_cap) {
  if (rate_cap <= 0)
    return 1;
  if (wpp->wadparam_cur_schbalance != 0)
    wp->w_prp_rate = std::min(wp->w_origbalance / wpp->wadparam_cur_schbalance * wp->w_prp_rate, rate_cap);
  return 0;
}

}  // namespace

int cmbs_calc_prp_rate(MB *mbp, MBWORK *wp, int cur_per, WADPARAM *wadparamp, double rate_cap) {
  const int p = cur_per;
  WADPARAM local{};
  WADPARAM *wpp = wadparamp ? wadparamp : &local;
  const int n = wp->w_nprepay_rates;
  // The caller's per-loan prepayment falls back to the initial type once; an
  // initial type that is itself the caller's then leaves the rate standing.
  bool restarted = false;
  for (;;) {
    const int type = (int8_t)wp->w_prp_type;
    if (type < 0 || type > 100)
      return 0;
    const bool cov = covered(mbp, &MB::mb_vpreprates, n, p);
    switch (type) {
      case 0:
        wp->w_prp_rate = 0;
        return 0;
      case 11:
      case 12:
      case 18:
      case 19:
        if (cov) {
          wp->w_prp_value = cmbs_assum_vect_val(mbp, &MB::mb_vpreprates, n, p);
          cmbs_prp_conv(wp, p);
          return 0;
        }
        [[fallthrough]];
      case 1:
      case 2:
      case 8:
      case 9: {
        const int age = wp->w_wala_psa + p;
        if (prefunded_at(wp, p)) {
          cmbs_prp_conv(wp, p);
        } else {
          if (age == 1)
            cmbs_prp_conv(wp, p);
          if (age >= 1)
            wp->w_prp_type = PRP_FIXED;
        }
        return 0;
      }
      case 4:
        cmbs_prp_conv(wp, wp->w_cur_per);
        return 0;
      case 14:
      case 20:
      case 21:
        if (cov)
          wp->w_prp_value = cmbs_assum_vect_val(mbp, &MB::mb_vpreprates, n, p);
        cmbs_prp_conv(wp, wp->w_cur_per);
        return 0;
      case 17:
        if (cov) {
          wp->w_prp_value = cmbs_assum_vect_val(mbp, &MB::mb_vpreprates, n, p);
          cmbs_prp_conv(wp, p);
          return 0;
        }
        wp->w_prp_type = 7;
        [[fallthrough]];
      case 7: {
        const W_PPC *c = wp->w_cur_ppcp;
        const int speed = c ? c->wppc_speed_type : 0;
        if (speed == 12) {
          const int age = c->wppc_ignore_age_dep ? p : wp->w_wala_psa + p;
          if (age <= c->wppc_rising_pers || prefunded_at(wp, p))
            cmbs_prp_conv(wp, p);
          else
            wp->w_prp_type = PRP_FIXED;
        } else {
          cmbs_prp_conv(wp, p);
        }
        if (wpp->wadparam_cur_schbalance != 0 && speed >= 22 && speed <= 24)
          return scale_origtype(wp, wpp, rate_cap);
        if (speed == 26)
          return total_repayment_rate(mbp, wp, p, wpp);
        return 0;
      }
      case 22:
      case 23:
      case 24:
        if (cov)
          wp->w_prp_value = cmbs_assum_vect_val(mbp, &MB::mb_vpreprates, n, p);
        cmbs_prp_conv(wp, wp->w_cur_per);
        return scale_origtype(wp, wpp, rate_cap);
      case 26:
        return total_repayment_rate(mbp, wp, p, wpp);
      case 80:
        if (mbp->mb_vpreprates || (mbp->mb_up_mbp && mbp->mb_up_mbp->mb_vpreprates))
          wp->w_prp_value = cmbs_assum_vect_val(mbp, &MB::mb_vpreprates, n, p);
        else
          wp->w_prp_value = 0;
        if (wp->w_user_1per_fcn) {
          wpp->wadparam_cur_prpprincipal = 0;
          if (MBWORK_ADDL *a = wp->w_wadp) {
            a->wad_cur_schbalance = wpp->wadparam_cur_schbalance;
            a->wad_cur_schprincipal = wpp->wadparam_cur_schprincipal - wpp->wadparam_cur_ballon_as_prepay;
            a->wad_cur_prepay_amt = wpp->wadparam_cur_ballon_as_prepay;
          }
          hook(mbp, wp, 8, nullptr);
        }
        return 0;
      case 100:
        if (!wp->w_user_1per_fcn)
          return 0;
        hook(mbp, wp, 9, nullptr);
        if (wp->w_prp_type == PRP_FIXED || restarted || wp->w_init_prp_type == 100)
          return 0;
        wp->w_prp_type = wp->w_init_prp_type;
        restarted = true;
        continue;
      default:
        return 0;
    }
  }
}

double cmbs_calc_def_rate(MB *mbp, MBWORK *wp, int cur_per, double prev_bal, int convert_origmdr_to_mdr,
                          double *loc_loss_severity_without_balloonspecial, int *loc_cur_def_type, int *loc_recov_per,
                          int *loc_apply_default) {
  const int p = cur_per;
  int type = wp->w_def_type;
  const int n = wp->w_nlossrates;
  const bool cov = covered(mbp, &MB::mb_vlossrates, n, p);
  auto cell = [&] { return cmbs_assum_vect_val(mbp, &MB::mb_vlossrates, n, p); };
  const bool has_vect = mbp->mb_vlossrates || (mbp->mb_up_mbp && mbp->mb_up_mbp->mb_vlossrates);
  if (type <= 101) {
    switch (type) {
      case 11:
      case 12:
        if (cov) {
          wp->w_def_value = cell();
          cmbs_def_conv(wp, mbp);
          break;
        }
        [[fallthrough]];
      case 1:
      case 2: {
        const int age = wp->w_wala_psa + p;
        if (p - 1 <= wp->w_prefund_end_per && wp->w_prefund_end_per > 0) {
          cmbs_def_conv(wp, mbp);
        } else if (age == 1) {
          cmbs_def_conv(wp, mbp);
          wp->w_def_type = 94;
        } else if (age > 1) {
          wp->w_def_type = 94;
        }
        break;
      }
      case 3: {
        const int age = wp->w_wala + p;
        if (age <= 30 || (age >= 61 && age <= 120))
          cmbs_def_conv(wp, mbp);
        break;
      }
      case 7:
        if (wp->w_wala_psa + p == 1)
          cmbs_def_conv(wp, mbp);
        break;
      case 13:
      case 17:
      case 24:
        if (cov)
          wp->w_def_value = cell();
        cmbs_def_conv(wp, mbp);
        break;
      case 14:
      case 15:
      case 18:
      case 19:
      case 20:
      case 22:
        wp->w_def_value = has_vect ? cell() : 0;
        cmbs_def_conv(wp, mbp);
        break;
      case 6:
      case 16:
      case 21:
      case 23: {
        if (type != 6 && cov)
          wp->w_def_value = cell();
        if (wp->w_aggu_def_value != 0)
          wp->w_def_value = wp->w_aggu_def_value;
        const double f = type == 21 ? wp->w_origaggmdr_factor : wp->w_aggmdr_factor;
        wp->w_def_rate = f > 0 ? std::min(wp->w_def_value / 100 / f, 1.0) : 0;
        break;
      }
      case 90: {
        const double *v = mbp->mb_vlossrates;
        bool inside = false;
        if (v && n > 2)
          inside = p >= v[2] && p <= v[3];
        else if (v && n == 1)
          inside = p >= 13 && p <= 72;
        wp->w_def_rate = inside ? (prev_bal < 1e-5 ? 1 : wp->w_def_value / prev_bal) : 0;
        break;
      }
      case 92:
        if (has_vect)
          wp->w_def_value = cell();
        cmbs_def_conv(wp, mbp);
        type = mbp->mb_vlosstypes || (mbp->mb_up_mbp && mbp->mb_up_mbp->mb_vlosstypes)
                   ? cmbs_assum_vect_ival(mbp, &MB::mb_vlosstypes, n, p)
                   : 0;
        break;
      default:
        break;
    }
  }

  if ((wp->w_wala_psa < 0 && wp->w_wala_psa + p < 1 && wp->w_neg_wala_def_method == 0) ||
      (p <= wp->w_prefund_end_per && wp->w_neg_wala_def_method == 0))
    wp->w_def_rate = 0;

  if (wp->w_severity_type == 2) {
    const int ns = wp->w_n_vseverity_rates;
    const bool scale = wp->w_severity_method == 0 || wp->w_severity_method == 1;
    if (mbp->mb_vseverity_rates || (mbp->mb_up_mbp && mbp->mb_up_mbp->mb_vseverity_rates)) {
      if (covered(mbp, &MB::mb_vseverity_rates, ns, p)) {
        const double s = cmbs_assum_vect_val(mbp, &MB::mb_vseverity_rates, ns, p);
        wp->w_loss_severity = scale ? s / 100 : s;
      } else {
        if (ns > 0) {
          const double s = cmbs_assum_vect_val(mbp, &MB::mb_vseverity_rates, ns, p);
          wp->w_loss_severity = scale ? s / 100 : s;
        }
        wp->w_severity_type = 1;
      }
    } else {
      wp->w_loss_severity = scale ? mbp->mb_severity_rate / 100 : mbp->mb_severity_rate;
      wp->w_severity_type = 1;
    }
  }
  if (wp->w_intseverity_type == 2) {
    const int ni = wp->w_n_vintloss_severity_rates;
    if (covered(mbp, &MB::mb_vintloss_severity_rates, ni, p))
      wp->w_intloss_severity = cmbs_assum_vect_val(mbp, &MB::mb_vintloss_severity_rates, ni, p) / 100;
    else
      wp->w_intseverity_type = 1;
  }
  if (loc_loss_severity_without_balloonspecial)
    *loc_loss_severity_without_balloonspecial = wp->w_loss_severity;

  int use_cell0 = 0, use_0cell_lag = 0, extend = -1;
  if ((wp->w_balloon_term > 0 && wp->w_balloonloss_special) ||
      (wp->w_balloon_term <= 0 && (wp->w_maturloss_special & 2))) {
    extend = 0;
    use_cell0 = cmbs_balloonloss_special(wp, mbp, &use_0cell_lag, &extend);
  }

  double r = wp->w_def_rate;
  if (wp->w_non_monthly || wp->w_next_pmt_month > 0) {
    if (!wp->w_allow_monthly_default) {
      bool compound = false;
      if (!wp->w_is_pmt_month) {
        if (wp->w_balloon_term > 0 && wp->w_balloon_term == p) {
          if (extend < 0) {
            double frac = 0;
            extend = hook(mbp, wp, 6, &frac);
          }
          if (extend)
            r = 0;
          else
            compound = !use_cell0;
        } else {
          r = 0;
        }
      } else {
        compound = !use_cell0;
      }
      if (compound) {
        const int reset = std::max<int>(wp->w_pmt_month_reset, 1);
        int last;
        if (wp->w_last_pmt_month > 0)
          last = wp->w_last_pmt_month;
        else if (wp->w_init_last_pmt_month > 0)
          last = wp->w_init_last_pmt_month;
        else if (wp->w_next_pmt_month < 1)
          last = wp->w_pmt_month_reset < 1 ? p - 1 : p - reset;
        else
          last = wp->w_next_pmt_month + p - reset;
        int k = p - last;
        while (k < 1)
          k += reset;
        const int t = wp->w_def_type;
        r = t == 7 || t == 17 || t == 18 ? k * r : 1 - orvel_ipow(1 - r, k);
      }
    } else if (p < wp->w_allow_monthly_default_startper) {
      r = 0;
    }
  }

  if (wp->w_has_default_lockout && r != 0 && wp->w_user_1per_fcn)
    hook(mbp, wp, 18, &r);

  int recov_per = p + wp->w_recov_lag;
  if (wp->w_n_recov_lags > 0 && mbp->mb_vrecov_lags)
    recov_per = use_0cell_lag ? p + mbp->mb_vrecov_lags[0] : p + cmbs_v_recov_lag(mbp, wp, p);

  double maturity = wp->w_ncoups;
  if (wp->w_amort_ncoups > 0 && wp->w_balloon_term <= 0 && !(wp->w_maturloss_special & 0x80))
    maturity = (int)(wp->w_amort_ncoups + 0.999);
  int apply = 1;
  if (!(maturity >= recov_per || ((wp->w_maturloss_special & 1) && wp->w_alloc_ncoups >= recov_per))) {
    r = 0;
    apply = 0;
  }
  if (convert_origmdr_to_mdr)
    r = cmbs_origmdr_to_mdr(mbp, wp, type, r, prev_bal);
  if (loc_recov_per)
    *loc_recov_per = recov_per;
  if (loc_cur_def_type)
    *loc_cur_def_type = type;
  if (loc_apply_default)
    *loc_apply_default = apply;
  return r;
}

int cmbs_check_default_lockout(MB *mbp, MBWORK *wp) {
  if (!wp->w_has_default_lockout || !wp->w_user_1per_fcn)
    return 0;
  double rate = 1;
  hook(mbp, wp, 18, &rate);
  return rate == 0 ? 1 : 0;
}

void cmbs_update_advance_frac(MB *mbp, MBWORK *wp, int cur_per) {
  if (MB *up = mbp->mb_up_mbp; up && up->mb_workp) {
    MBWORK *uw = up->mb_workp;
    cmbs_update_advance_frac(up, uw, (cur_per + 1) / 2);
    wp->w_p_advance_frac = uw->w_p_advance_frac;
    wp->w_i_advance_frac = uw->w_i_advance_frac;
    wp->w_delinq_p_advance_frac = uw->w_delinq_p_advance_frac;
    wp->w_delinq_i_advance_frac = uw->w_delinq_i_advance_frac;
    return;
  }
  const int n = wp->w_advance_nfrac;
  if (mbp->mb_p_advance_vfrac) {
    const double f = std::clamp(cmbs_assum_vect_val(mbp, &MB::mb_p_advance_vfrac, n, cur_per), 0.0, 1.0);
    wp->w_delinq_p_advance_frac = f;
    if (!wp->w_advance_frac_forced)
      wp->w_p_advance_frac = f;
  }
  if (mbp->mb_i_advance_vfrac) {
    const double f = std::min(cmbs_assum_vect_val(mbp, &MB::mb_i_advance_vfrac, n, cur_per), 1.0);
    wp->w_delinq_i_advance_frac = std::max(f, 0.0);
    if (!wp->w_advance_frac_forced)
      wp->w_i_advance_frac = f;
  }
}

int cmbs_check_prepay_lockout(MB *mbp, MBWORK *wp, int cur_age, int *loc_ym_flag) {
  int flag = 0;
  if (mbp->mb_ym_vflags && cur_age >= 1 && mbp->mb_ym_nflags > 0)
    flag = mbp->mb_ym_vflags[std::min<int>(cur_age, mbp->mb_ym_nflags)];
  int locked;
  if (wp->w_ignore_prepay_lockout)
    locked = 0;
  else if (flag & 2)
    locked = 1;
  else
    locked = wp->w_user_1per_fcn && hook(mbp, wp, 10, nullptr) != 0 ? 1 : 0;
  if (loc_ym_flag)
    *loc_ym_flag = flag;
  return locked;
}

double mbs_calc_prepaypenalty_points(MB *mbp, double subject_to_penalty_amt, int cur_age) {
  MBWORK *wp = mbp->mb_workp;
  const double amt = subject_to_penalty_amt;
  const int n = mbp->mb_ym_nflags;
  if (amt <= 0 || mbp->mb_only_eval_ym_formula || !mbp->mb_ym_vpoints || !mbp->mb_ym_vflags || n < 1 || cur_age < 1)
    return 0;
  const int k = std::min(cur_age, n);
  double points = mbp->mb_ym_vpoints[k];
  const int flag = mbp->mb_ym_vflags[k];
  if (wp->w_ym_ptinlockout && (flag == 2 || flag == 3)) {
    points = 0;
    for (int i = cur_age + 1; i <= n; i++)
      if (mbp->mb_ym_vflags[i] == 4) {
        points = mbp->mb_ym_vpoints[i];
        break;
      }
  } else if (wp->w_ym_ptastepdown && flag == 4) {
    int first = 0;
    for (int i = 1; i <= n; i++)
      if (mbp->mb_ym_vflags[i] == 4) {
        first = i;
        break;
      }
    points = first ? mbp->mb_ym_vpoints[first] : 0;
    if (points > 0) {
      const int years = (wp->w_ncoups + wp->w_wala - first + 11) / 12;
      if (years > 0)
        points -= ((cur_age - first) / 12) * (points / years);
    }
  } else if (flag == 8) {
    return points > 0 ? points : 1;
  }
  return (wp->w_need_prepaypenalty & 2) ? amt * points : 0;
}

namespace {

double formula_penalty(MB *mbp, MBWORK *wp, double amt, int cur_age, int step) {
  double value = 0;
  if ((amt > 0 || mbp->mb_only_eval_ym_formula) && (wp->w_need_prepaypenalty & 1) && wp->w_user_1per_fcn)
    hook(mbp, wp, step, &value);
  if (mbp->mb_only_eval_ym_formula) {
    if (double *v = mbp->mb_ym_vymval_in_points_units; v && cur_age >= 1) {
      if (step == 17)
        v[cur_age] = value;
      else if (wp->w_wadp && wp->w_wadp->wad_cur_prepay_amt > 0)
        v[cur_age] = value / wp->w_wadp->wad_cur_prepay_amt;
    }
    return 0;
  }
  return step == 17 ? value * amt : value;
}

}  // namespace

double mbs_calc_prepaypenalty_ym(MB *mbp, MBWORK *wp, double subject_to_penalty_amt, int cur_age) {
  return formula_penalty(mbp, wp, subject_to_penalty_amt, cur_age, 12);
}

double mbs_calc_prepaypenalty_rule78(MB *mbp, MBWORK *wp, double subject_to_penalty_amt, int cur_age) {
  return formula_penalty(mbp, wp, subject_to_penalty_amt, cur_age, 17);
}

void mbs_calc_prepaypenalty(MB *mbp, MBWORK *wp, int ym_flag, double subject_to_penalty_amt,
                            double cur_schbalance_for_scaling, int cur_age, int cur_per,
                            double *loc_cur_prepaypenalty_ym, double *loc_cur_prepaypenalty_points) {
  double ym = 0, points = 0;
  const double amt = subject_to_penalty_amt;
  switch (ym_flag) {
    case 0:
      *loc_cur_prepaypenalty_ym = 0;
      *loc_cur_prepaypenalty_points = 0;
      return;
    case 2:
    case 3:
      if (wp->w_ym_ptinlockout)
        points = mbs_calc_prepaypenalty_points(mbp, amt, cur_age);
      break;
    case 4:
      points = mbs_calc_prepaypenalty_points(mbp, amt, cur_age);
      break;
    case 5:
      points = mbs_calc_prepaypenalty_points(mbp, amt, cur_age);
      if (cur_schbalance_for_scaling > 0)
        points = points * wp->w_origbalance * wp->w_surv_fac_accum / cur_schbalance_for_scaling;
      break;
    case 8:
      ym = mbs_calc_prepaypenalty_ym(mbp, wp, amt, cur_age);
      if (mbp->mb_ym_vpoints)
        ym *= mbs_calc_prepaypenalty_points(mbp, amt, cur_age);
      break;
    case 9:
      ym = mbs_calc_prepaypenalty_ym(mbp, wp, amt, cur_age);
      break;
    case 44:
    case 76: {
      const double y = mbs_calc_prepaypenalty_ym(mbp, wp, amt, cur_age);
      const double q = mbs_calc_prepaypenalty_points(mbp, amt, cur_age);
      if (ym_flag == 44 ? q >= y : y >= q) {
        if (wp->w_treat_minmax_points_as_ym)
          ym = q;
        else
          points = q;
      } else {
        ym = y;
      }
      break;
    }
    case 128:
      ym = mbs_calc_prepaypenalty_rule78(mbp, wp, amt, cur_age);
      break;
    default:
      break;
  }
  if (wp->w_n_ym_haircut_rates > 0 && mbp->mb_vym_haircut_rates) {
    const double h =
        std::clamp(cmbs_assum_vect_val(mbp, &MB::mb_vym_haircut_rates, wp->w_n_ym_haircut_rates, cur_per) / 100, 0.0,
                   1.0);
    ym *= 1 - h;
    points *= 1 - h;
  }
  *loc_cur_prepaypenalty_ym = ym;
  *loc_cur_prepaypenalty_points = points;
}

double cmbs_sm_assum_delay_frac(const MB *, const double *delay_frac_vect, const MB *, int sm_ith_delay) {
  if (!delay_frac_vect || sm_ith_delay % 2)
    return 0;
  return delay_frac_vect[sm_ith_delay / 2];
}

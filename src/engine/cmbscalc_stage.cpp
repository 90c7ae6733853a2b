// The cash-flow stages of one loan period: interest and scheduled payment,
// prepayment, defaults with their liquidation queue and advances,
// delinquency, the close that writes every output vector, and the roll of
// the work record.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/cmbscalc_int.h"
#include "sys/commutil.h"

namespace {

constexpr double kZeros[8] = {};

int hook(Per &s, int step, void *slot) {
  MBWORK *wp = s.wp;
  if (!wp->w_user_1per_fcn)
    return 0;
  return wp->w_user_1per_fcn(wp->w_user_1per_fcn_arga, wp->w_user_1per_fcn_argb, s.mbp, step, slot);
}

bool truncated_first(const MBWORK *wp, int bits) { return wp->w_cur_per <= 1 && (wp->w_truncate_first_payment & bits); }

// A full-period amount of scheduled interest from the accrued one.
double sched_scale(const MBWORK *wp, double x) {
  if (wp->w_accrual_ndays > 0 && wp->w_accrual_ndays != wp->w_accrual_ndays_per)
    return x * wp->w_accrual_ndays_per / wp->w_accrual_ndays;
  if (truncated_first(wp, 3) && wp->w_1st_per_trunc_frac > 0)
    return x / wp->w_1st_per_trunc_frac;
  return x;
}

double per_multiple(const Per &s) {
  const MBWORK *wp = s.wp;
  if (wp->w_optint_non_monthly != 0)
    return wp->w_optint_non_monthly;
  return std::max<int>(1, wp->w_pmt_month_reset) * s.cur_schinterest;
}

// Interest performing since the last payment.
double performing_interest(const Per &s) {
  const MBWORK *wp = s.wp;
  double accum = wp->w_serv_accum_till_pay + wp->w_int_accum_till_pay;
  if (wp->w_pi_advanced && wp->w_def_bal > 0 && wp->w_i_advance_frac > 0) {
    const double a = wp->w_i_advance_frac * wp->w_def_bal;
    accum -= accum * a / (a + s.prev_bal);
  }
  return accum + s.cur_schinterest;
}

void refresh_hook_record(Per &s) {
  if (MBWORK_ADDL *a = s.wp->w_wadp) {
    a->wad_cur_schbalance = s.wpp->wadparam_cur_schbalance;
    a->wad_cur_schprincipal = s.wpp->wadparam_cur_schprincipal - s.wpp->wadparam_cur_ballon_as_prepay;
    a->wad_cur_prepay_amt = s.wpp->wadparam_cur_prpprincipal + s.wpp->wadparam_cur_ballon_as_prepay;
    a->wad_mbs_ret_val = s.code;
  }
}

// ---- stage 11: the rate of the period -------------------------------------

int interest_rate(Per &s) {
  MB *mbp = s.mbp;
  MBWORK *wp = s.wp;
  const int p = s.p;
  switch (wp->w_int_type) {
    case 1:
      break;
    case 2: {
      wp->w_to_int_reset--;
      int strength = 0;
      if (wp->w_to_int_reset <= 0 || (wp->w_nextarm_force_reset & 4))
        strength = 2;
      else if (wp->w_nextarm_force_reset & 2)
        strength = 1;
      const bool vect_ended = mbp->mb_nnetrates > 0 && mbp->mb_nnetrates < p && !wp->w_use_vnetrates_as_output;
      if (strength && !vect_ended)
        mbs_arm_int_reset(mbp, wp, strength);
      if (wp->w_use_vnetrates_as_output) {
        if (mbp->mb_vnetrates)
          mbp->mb_vnetrates[p] = wp->w_gross_rate_face - wp->w_serv_rate_face;
        if (mbp->mb_vservrates)
          mbp->mb_vservrates[p] = wp->w_serv_rate_face;
      }
      break;
    }
    case 3: {
      wp->w_to_int_reset--;
      if (wp->w_to_int_reset > 0) {
        wp->w_gross_rate_fracper = 0;
        wp->w_serv_rate_fracper = 0;
        wp->w_gross_ratemod_fracper = 0;
        break;
      }
      wp->w_int_type = 1;
      const double trunc = truncated_first(wp, 3) ? wp->w_1st_per_trunc_frac : 1;
      wp->w_gross_rate_fracper = wp->w_gross_rate_face / 1200 * trunc;
      if (wp->w_calc_optint_um && wp->w_gross_rate_face <= 0) {
        double um = wp->w_gross_rate_face_um;
        if (um == -1e20)
          um = wp->w_gross_rate_face + (wp->w_wadp ? wp->w_wadp->wad_ratemod_reduction_applied : 0.0);
        wp->w_gross_ratemod_fracper = (um - wp->w_gross_rate_face) / 1200 * trunc;
      }
      hook(s, 4, nullptr);
      wp->w_serv_rate_fracper = wp->w_serv_rate_face / 1200 * trunc;
      wp->w_special_serv_rate_fracper = 0;
      hook(s, 5, nullptr);
      break;
    }
    case 4:
      if (!wp->w_user_1per_fcn)
        return 3;
      hook(s, 2, nullptr);
      break;
    case 5: {
      double sched = 0;
      if (wp->w_interest_vsched && wp->w_interest_nsched >= p)
        sched = wp->w_surv_fac_accum * wp->w_interest_vsched[p];
      if (wp->w_sched_special == 2 && s.prev_bal < 1e-10)
        s.prev_bal = 1e-10;
      if (s.prev_bal > 0) {
        wp->w_gross_rate_fracper = sched / s.prev_bal;
        wp->w_gross_ratemod_fracper = 0;
        wp->w_accrual_ndays = 0;
      }
      wp->w_notionalbal_info.w_notionalbal_ratio = 1;
      break;
    }
    default:
      return 3;
  }
  return 0;
}

// ---- stage 11 and 12: interest and the scheduled payment -------------------

void accrue_interest(Per &s) {
  MBWORK *wp = s.wp;
  s.int_base = wp->w_notionalbal_info.w_notionalbal_reset_method
                   ? wp->w_notionalbal_info.w_notionalbal_ratio * s.prev_bal
                   : s.prev_bal;
  s.cur_interest = s.cur_schinterest = wp->w_gross_rate_fracper * s.int_base;
  s.cur_schinterest = sched_scale(wp, s.cur_interest);
  s.net_rate_fracper = wp->w_gross_rate_fracper - wp->w_serv_rate_fracper;
  s.net_rate_fracper_def = wp->w_int_type == 5 ? 0 : s.net_rate_fracper;

  W_DEFERINT *di = &wp->w_deferint_info;
  if (di->w_deferint_type == 2 && di->w_deferint_accum > 0 &&
      (wp->w_prefund_end_per < 1 || wp->w_prefund_end_per < s.p)) {
    const bool after = di->w_deferint_sac_endper < 1 || di->w_deferint_sac_endper < s.p;
    if ((after && (di->w_deferint_compound & 2)) || (!after && (di->w_deferint_compound & 1)))
      di->w_deferint_cur += sched_scale(wp, wp->w_gross_rate_fracper * di->w_deferint_accum);
  }
  if (di->w_deferint_repay_startper > 0 && s.p == di->w_deferint_repay_startper)
    wp->w_cur_pi = cmbs__calc_pi_more(wp, s.cur_schinterest, 0, 0, 0);

  s.pik_open = wp->w_cur_pikbal;
  if (wp->w_has_pik_feature == 1) {
    wp->w_pik_rate_fracper = 0;
    if (wp->w_user_1per_fcn) {
      hook(s, 19, nullptr);
      s.cur_pikamt = sched_scale(wp, wp->w_pik_rate_fracper * s.int_base);
    }
    if (wp->w_non_monthly || wp->w_next_pmt_month > 0) {
      if (!wp->w_is_pmt_month) {
        wp->w_pikamt_accum_till_pay += s.cur_pikamt;
        s.cur_pikamt = 0;
      } else {
        s.cur_pikamt += wp->w_pikamt_accum_till_pay;
        wp->w_pikamt_accum_till_pay = 0;
      }
    }
    if (wp->w_wadp)
      wp->w_wadp->wad_cur_pikamt = s.cur_pikamt;
  }
}

// The balloon of an interest-only period whose amortisation term ends.
void interest_only(Per &s) {
  MBWORK *wp = s.wp;
  if (wp->w_amort_freqmon >= 1)
    wp->w_cur_pi = wp->w_amort_freqmon * s.cur_schinterest;
  else if (wp->w_non_monthly)
    wp->w_cur_pi = per_multiple(s);
  else
    wp->w_cur_pi = s.cur_schinterest;
  if (s.p >= s.amort_term && s.amort_term != wp->w_balloon_term) {
    wp->w_cur_pi += s.prev_bal;
    if (wp->w_wadp)
      wp->w_wadp->wad_cur_schp_adj_from_balloon = s.prev_bal;
  }
  if (wp->w_resetper > 0) {
    wp->w_to_pay_reset--;
    if (wp->w_to_pay_reset < 1) {
      wp->w_to_pay_reset = (int16_t)(wp->w_to_pay_reset + wp->w_resetper);
      wp->w_init_payment = 0;
    }
  }
}

int payment_by_type(Per &s, int type) {
  MBWORK *wp = s.wp;
  auto recompute_as = [&](int t, double interest) {
    const uint8_t keep = wp->w_amt_type;
    wp->w_amt_type = (uint8_t)t;
    wp->w_cur_pi = cmbs__calc_pi_more(wp, interest, 0, 0, 0);
    wp->w_amt_type = keep;
  };
  switch (type) {
    case 1:
      break;
    case 2:
    case 3:
    case 4:
      wp->w_to_pay_reset--;
      if (wp->w_to_pay_reset < 1 || wp->w_nextarm_force_reset) {
        hook(s, 23, nullptr);
        mbs_arm_pay_reset(wp);
        if (type != 2)
          wp->w_to_pay_reset = 12;
      }
      if (type == 2 && wp->w_can_negam)
        mbs_chk_negam_limit(wp);
      break;
    case 5:
    case 9:
      wp->w_cur_pi = cmbs__calc_pi_more(wp, s.cur_schinterest, wp->w_has_pik_feature ? s.cur_pikamt : 0, 0, 0);
      break;
    case 6:
      if (!wp->w_user_1per_fcn)
        return 3;
      hook(s, 15, nullptr);
      if (s.cur_interest != s.cur_schinterest && !(s.p == 1 && (wp->w_truncate_first_payment & 32)))
        wp->w_cur_pi += s.cur_schinterest - s.cur_interest;
      if (wp->w_non_monthly)
        wp->w_cur_pi = per_multiple(s) - performing_interest(s) + wp->w_cur_pi;
      break;
    case 7:
      if (!wp->w_user_1per_fcn)
        return 3;
      hook(s, 16, nullptr);
      wp->w_cur_pi += wp->w_non_monthly ? per_multiple(s) : s.cur_schinterest;
      break;
    case 8:
      mbs_chk_negam_limit(wp);
      break;
    case 10:
    case 14:
      recompute_as(type, s.cur_schinterest);
      break;
    case 12:
      if (!wp->w_user_1per_fcn)
        return 3;
      hook(s, 24, nullptr);
      if (wp->w_non_monthly)
        wp->w_cur_pi =
            per_multiple(s) - (wp->w_serv_accum_till_pay + wp->w_int_accum_till_pay + s.cur_schinterest) + wp->w_cur_pi;
      break;
    case 13:
      recompute_as(13, -9999);
      break;
    case 15: {
      const double perf = wp->w_non_monthly ? performing_interest(s) : 0;
      const double interest =
          wp->w_non_monthly ? perf / std::max<int>(1, wp->w_pmt_month_reset) : s.cur_schinterest;
      wp->w_cur_pi = cmbs__calc_pi_more(wp, interest, 0, 0, 0);
      if (wp->w_non_monthly)
        wp->w_cur_pi = per_multiple(s) - perf + wp->w_cur_pi;
      break;
    }
    case 19:
      wp->w_cur_pi = 0;
      break;
    default:
      return 3;
  }
  return 0;
}

int scheduled_payment(Per &s) {
  MBWORK *wp = s.wp;
  const int age = wp->w_wala + s.p;
  if (wp->w_amort_start_age > 1 && age < wp->w_amort_start_age) {
    interest_only(s);
    return 0;
  }
  if (age == wp->w_amort_start_age)
    cmbs_recalc_pi_at_amort_start_age(wp);
  int type = wp->w_amt_type;
  if (wp->w_sched_special == 1 && wp->w_interest_vsched && wp->w_interest_nsched > 0) {
    const int n = wp->w_interest_nsched;
    double code = wp->w_interest_vsched[std::clamp(age, 1, n)];
    if (age > n && code >= 0 && code < 10000)
      code = -1;
    const double m = std::fabs(code);
    if (m == 9999999) {
      interest_only(s);
      return 0;
    }
    if (m >= 50100)
      type = 15;
    else if (m >= 50000)
      type = 19;
    else if (m >= 40000)
      type = 14;
    else if (m >= 30000)
      type = 10;
    else if (m >= 20000)
      type = 13;
    else if (code > 0 && age > wp->w_amort_start_age && !(s.p == 1 && wp->w_init_payment > 0 && code < 10000))
      wp->w_cur_pi = cmbs__calc_pi_more(wp, -9999, 0, 0, 0);
  }
  return payment_by_type(s, type);
}

double deferint_installment(Per &s) { return cmbs_calc_deferint_repay_installment(s.mbp, s.wp, s.p); }

void deferred_interest(Per &s, double step35_reduction) {
  MBWORK *wp = s.wp;
  W_DEFERINT *di = &wp->w_deferint_info;
  double &schp = s.wpp->wadparam_cur_schprincipal;
  const int p = s.p;
  if (di->w_deferint_type == 1) {
    if (di->w_deferint_cur != 0) {
      s.cur_interest -= di->w_deferint_cur;
      s.cur_schinterest = s.cur_interest;
      schp += di->w_deferint_cur;
      di->w_deferint_accum += di->w_deferint_cur;
    }
    if (di->w_deferint_repay == 2 && di->w_deferint_accum > 0) {
      const double inst = std::min(deferint_installment(s), di->w_deferint_accum);
      di->w_deferint_accum -= inst;
      di->w_deferint_cur -= inst;
      s.cur_interest += inst;
      s.cur_schinterest += inst;
    }
  } else if (di->w_deferint_type == 2 && (wp->w_prefund_end_per < 1 || wp->w_prefund_end_per < p)) {
    di->w_deferint_accum += di->w_deferint_cur;
    const bool after = di->w_deferint_sac_endper < 1 || di->w_deferint_sac_endper < p;
    auto repay = [&](double x) {
      di->w_deferint_accum -= x;
      di->w_deferint_cur -= x;
      s.cur_interest += x;
      s.cur_schinterest += sched_scale(wp, x);
    };
    if (after || di->w_deferint_repay == 4) {
      if (schp > 0) {
        double due = di->w_deferint_repay >= 1 && di->w_deferint_repay <= 3 ? deferint_installment(s)
                                                                             : di->w_deferint_accum;
        due = std::min({due, di->w_deferint_accum, schp});
        if (due > 0) {
          repay(due);
          schp -= due;
        }
        if (schp > s.prev_bal) {
          const double more = std::min(schp - s.prev_bal, std::max(di->w_deferint_accum, 0.0));
          if (more > 0)
            repay(more);
          schp = s.prev_bal;
        }
      } else if (schp < 0) {
        di->w_deferint_accum -= schp;
        di->w_deferint_cur -= schp;
        s.cur_interest += schp;
        s.cur_schinterest += schp;
        schp = 0;
      }
    } else {
      if (step35_reduction != 0)
        di->w_deferint_sac_curbal = std::max(di->w_deferint_sac_curbal - step35_reduction, 1e-10);
      const double share =
          di->w_deferint_sac_curbal <= 1e-10 || s.prev_bal <= 0
              ? 0
              : s.cur_interest * std::min(1.0, di->w_deferint_sac_curbal / s.prev_bal);
      schp += share;
      di->w_deferint_accum += share;
      di->w_deferint_cur += share;
      s.cur_interest -= share;
      s.cur_schinterest = s.cur_interest;
      if (di->w_deferint_repay == 1 || di->w_deferint_repay == 3) {
        const double inst = std::min(deferint_installment(s), std::max(di->w_deferint_accum, 0.0));
        if (inst > 0) {
          repay(inst);
          schp -= inst;
        }
      }
      if (schp >= s.prev_bal) {
        schp = s.prev_bal;
        di->w_deferint_accum = 0;
      }
      di->w_deferint_sac_curbal = std::min(di->w_deferint_sac_curbal, s.prev_bal - schp);
      if (di->w_deferint_sac_curbal <= 1e-10 || di->w_deferint_sac_curbal < 0.005 * wp->w_surv_fac_accum)
        di->w_deferint_accum = 0;
      di->w_deferint_sac_curbal = std::max(di->w_deferint_sac_curbal, 1e-10);
    }
    if (di->w_deferint_repay_startper > 0 && p < di->w_deferint_repay_startper) {
      s.cur_interest += di->w_deferint_cur;
      s.cur_schinterest += di->w_deferint_cur;
      di->w_deferint_accum -= di->w_deferint_cur;
      di->w_deferint_cur = 0;
    }
    if (di->w_deferint_repay == 4) {
      if (!after) {
        di->w_deferint_wpdi_accum += s.cur_interest;
        const double left = s.prev_bal - schp;
        if (left < 1e-200 || (left < 0.001 && p >= (int)(0.99 + s.amort_term))) {
          di->w_deferint_prepaid -= di->w_deferint_wpdi_accum;
          di->w_deferint_wpdi_accum = 0;
        }
      } else {
        di->w_deferint_wpdi_accum = 0;
      }
    }
  }
}

// Stage 11, 12: interest, payment, scheduled principal and balance, fee.
int interest_and_payment(Per &s) {
  MBWORK *wp = s.wp;
  WADPARAM *wpp = s.wpp;
  if (const int rc = interest_rate(s))
    return rc;
  accrue_interest(s);
  if (const int rc = scheduled_payment(s))
    return rc;

  double &schp = wpp->wadparam_cur_schprincipal;
  if (wp->w_amort_freqmon > 0)
    schp = wp->w_is_amort_month ? wp->w_cur_pi - wp->w_amort_freqmon * s.cur_schinterest : 0;
  else
    schp = wp->w_cur_pi - s.cur_schinterest;
  if (truncated_first(wp, 3))
    schp *= wp->w_1st_per_trunc_frac;
  double addl35[2] = {0, 0};
  if (wp->w_user_1per_fcn && (wp->w_use_addl_cf & 16)) {
    hook(s, 35, addl35);
    schp += addl35[0];
  }
  deferred_interest(s, addl35[1]);

  if (wp->w_non_monthly && wp->w_deferint_info.w_deferint_type == 0 && wp->w_amort_freqmon <= 0) {
    double interest = s.cur_schinterest;
    if (wp->w_amort_io_amt_type == 1)
      interest = s.cur_schinterest - wp->w_gross_rate_fracper * wp->w_amort_io_amt;
    const double mult =
        wp->w_optint_non_monthly != 0 ? wp->w_optint_non_monthly : std::max<int>(1, wp->w_pmt_month_reset) * interest;
    schp = wp->w_cur_pi - mult;
    if (!wp->w_is_pmt_month && !wp->w_termloan_sched)
      schp = 0;
  }
  if (std::fabs(schp) < 1e-9 && std::fabs(schp) <= 1e-12 * std::fabs(wp->w_cur_pi))
    schp = 0;

  if (wp->w_amort_io_amt > 0 && !wp->w_in_noactivity_mode && wp->w_amort_io_amt_type == 1) {
    double resid_pmt = 0;
    hook(s, 34, &resid_pmt);
    double x = wp->w_gross_rate_fracper * wp->w_amort_io_amt;
    if (wp->w_non_monthly || wp->w_next_pmt_month > 0) {
      if (!wp->w_is_pmt_month) {
        wp->w_amort_io_amt_accum_till_pay += x;
        x = 0;
      } else {
        x += wp->w_amort_io_amt_accum_till_pay;
        wp->w_amort_io_amt_accum_till_pay = 0;
      }
    }
    if (wp->w_non_monthly)
      schp -= x;
    wp->w_amort_io_amt += x - resid_pmt;
    if (wp->w_amt_type != 5 && wp->w_amt_type != 9)
      schp += resid_pmt;
    schp = std::min(schp, s.prev_bal - wp->w_amort_io_amt);
  }

  double &schbal = wpp->wadparam_cur_schbalance;
  schbal = s.prev_bal - schp;
  if (wp->w_has_pik_feature) {
    schbal += s.cur_pikamt;
    const double d = s.prev_bal + s.cur_pikamt;
    if (d > 0)
      s.cur_pikpmt += schp * (s.pik_open + s.cur_pikamt) / d;
  }

  if (wp->w_use_addl_cf) {
    if (MBWORK_ADDL *a = wp->w_wadp; a && wp->w_user_1per_fcn && (wp->w_use_addl_cf & 5)) {
      wpp->wadparam_cur_prpprincipal = 0;
      refresh_hook_record(s);
      a->wad_sched_loss_amt = schbal;
      hook(s, 20, nullptr);
      schbal -= a->wad_sched_loss_amt;
      double r = a->wad_v_cfadj_amt[0];
      const double f = a->wad_v_cfadj_amt[3];
      if (f > 0)
        r += f;
      if (wp->w_has_forb_features[0])
        cmbs_per_forbearance_amount(s, f);
      if (r != 0 && schbal + r != 0)
        wp->w_addl_balred_surv_fac *= 1 - r / (schbal + r);
    } else if (MBWORK_ADDL *b = wp->w_wadp) {
      b->wad_sched_loss_amt = 0;
      b->wad_addl_cash_amt = 0;
    }
  }

  if (schbal < 0) {
    if (wp->w_sched_special != 2)
      schp += schbal;
    schbal = 0;
  }
  if (wp->w_amt_type == 4 && schp < 0) {
    schbal += schp;
    schp = 0;
  }

  s.serv_fee_amt = wp->w_serv_rate_fracper * s.int_base;
  s.cur_interest -= s.serv_fee_amt;
  s.dq_prin_base = schp;
  s.dq_int_base = s.cur_interest;
  s.dq_fee_base = s.serv_fee_amt;
  if (s.dq_prin_base < 0 && -s.dq_prin_base > 1e-12 * wp->w_cur_pi) {
    s.dq_int_base += s.dq_prin_base;
    s.dq_prin_base = 0;
  }
  s.schp_def = schp;
  wp->w_surv_fac_one_per = 1;
  wp->w_effect_prp_rate = 0;
  wp->w_effect_def_rate = 0;
  return 0;
}

// ---- stage 13: the prepayment rate ------------------------------------------

int prepayment_rate(Per &s) {
  MBWORK *wp = s.wp;
  const int p = s.p;
  int scale = 0;
  if (wp->w_prp_type == 101)
    return 3;  // the semi-monthly sub-model's rate comes with that sub-model
  if (wp->w_prp_type != 70)
    scale = cmbs_calc_prp_rate(s.mbp, wp, p, s.wpp, 0);
  double r = wp->w_prp_rate;
  if (wp->w_prp_rate_reduction_frac > 0)
    r *= 1 - wp->w_prp_rate_reduction_frac;
  if (truncated_first(wp, 3)) {
    const double f = wp->w_1st_per_trunc_frac;
    if (wp->w_truncate_first_payment & 16) {
      // A fraction of a whole period or more compounds as one whole period.
      const double ff = std::min(f, 1.0);
      if (f <= 0)
        r = 0;
      else if (1 - r > 0)
        r = 1 - exp(ff * log(1 - r));
      else
        r = 1;
    } else {
      r *= f;
    }
  }
  if (wp->w_non_performing_status == 1 || wp->w_non_performing_status == 4)
    r = 0;
  if (wp->w_non_monthly || wp->w_next_pmt_month > 0) {
    if (!wp->w_allow_monthly_prepay) {
      if (!wp->w_is_pmt_month) {
        r = 0;
      } else {
        const int reset = std::max<int>(1, wp->w_pmt_month_reset);
        int last;
        if (wp->w_last_pmt_month > 0)
          last = wp->w_last_pmt_month;
        else if (wp->w_init_last_pmt_month > 0)
          last = wp->w_init_last_pmt_month;
        else
          last = wp->w_next_pmt_month < 1 ? p - reset : p + wp->w_next_pmt_month - reset;
        int n = p - last;
        while (n < 1)
          n += reset;
        r = 1 - orvel_ipow(1 - r, n);
      }
    } else if (p < wp->w_allow_monthly_prepay_startper) {
      r = 0;
    }
  }
  if (scale && s.wpp->wadparam_cur_schbalance != 0)
    r = std::min(r * wp->w_origbalance / s.wpp->wadparam_cur_schbalance, 1.0);
  s.prp_rate = r;
  return 0;
}

// ---- stage 14: optimal interest -------------------------------------------

void optimal_interest(Per &s) {
  MBWORK *wp = s.wp;
  s.cur_optinterest = s.prev_def_bal * s.net_rate_fracper_def + s.int_base * s.net_rate_fracper;
  if (wp->w_calc_optint_um) {
    double um = wp->w_gross_rate_face_um;
    if (um == -1e20)
      um = wp->w_gross_rate_face + (wp->w_wadp ? wp->w_wadp->wad_ratemod_reduction_applied : 0.0);
    const double gross = um > 0 && wp->w_gross_rate_face != 0 ? wp->w_gross_rate_fracper * um / wp->w_gross_rate_face
                                                             : wp->w_gross_ratemod_fracper;
    const double net = gross - wp->w_serv_rate_fracper;
    s.cur_optinterest_um = (s.int_base + s.prev_def_bal) * net;
    if (wp->w_has_forb_features[2])
      s.cur_optinterest_um += (s.fb_open[2] + s.fb_open_def[2]) * net;
  }
}

// ---- stage 16: special servicing fee ----------------------------------------

void special_servicing_fee(Per &s) {
  MBWORK *wp = s.wp;
  s.spserv_fee = 0;
  if (wp->w_special_serv_rate_fracper <= 0)
    return;
  const double r = wp->w_special_serv_rate_fracper;
  if (wp->w_spserv_balance_basis == 0)
    s.spserv_fee = r * (s.prev_bal + s.prev_def_bal + wp->w_delinq_prnpmt_amt);
  else if (wp->w_spserv_balance_basis == 1)
    s.spserv_fee = r * (wp->w_new_def_amt + s.prev_def_bal);
  if (wp->w_wadp)
    s.spserv_fee *= wp->w_wadp->wad_spserv_collect_frac;
}

// ---- stage 17: the prepayment amount ----------------------------------------

void prepayment_amount(Per &s) {
  MB *mbp = s.mbp;
  MBWORK *wp = s.wp;
  WADPARAM *wpp = s.wpp;
  const int p = s.p;
  double &schbal = wpp->wadparam_cur_schbalance;
  s.ym_pen = s.pts_pen = 0;
  s.ym_flag = 0;
  if (mbp->mb_ym_nflags > 0) {
    s.pen_age = wp->w_wala + p - wp->w_prefund_offset;
    if (s.pen_age > 0) {
      refresh_hook_record(s);
      const int init = wp->w_init_prp_type;
      const int t = wp->w_prp_type;
      if (cmbs_check_prepay_lockout(mbp, wp, s.pen_age, &s.ym_flag)) {
        s.prp_rate = 0;
      } else if (!wp->w_ignore_prepay_lockout &&
                 (((t == 18 || t == 8 || (t == 70 && init == 18)) && s.ym_flag != 0 && s.ym_flag != 4 &&
                   s.ym_flag != 5) ||
                  ((t == 19 || t == 9 || (t == 70 && init == 19)) && s.ym_flag != 0))) {
        s.prp_rate = 0;
      } else if (wp->w_user_1per_fcn && !wp->w_ignore_prepay_lockout && s.prp_rate > 0) {
        double floor = 0;
        if (hook(s, 11, &floor)) {
          if (schbal <= floor) {
            s.prp_rate = 0;
          } else if (schbal - schbal * s.prp_rate < floor) {
            s.prp_rate = (schbal - floor) / schbal;
          }
        }
        double cap = 1;
        if (s.prp_rate > 0 && hook(s, 11, &cap) && schbal * s.prp_rate > cap && schbal != 0)
          s.prp_rate = std::max(cap, 0.0) / schbal;
      }
      const double keep = s.prp_rate;
      if (mbp->mb_only_eval_ym_formula)
        s.prp_rate = 1;
      wpp->wadparam_cur_prpprincipal = schbal * s.prp_rate;
      mbs_calc_prepaypenalty(mbp, wp, s.ym_flag, wpp->wadparam_cur_prpprincipal, schbal, s.pen_age, p, &s.ym_pen,
                             &s.pts_pen);
      if (mbp->mb_only_eval_ym_formula) {
        s.prp_rate = 0;
        wpp->wadparam_cur_prpprincipal = 0;
      } else {
        s.prp_rate = keep;
      }
      if (wp->w_balloon_n_extensions && p != wp->w_balloon_term && !wp->w_extended_penalty_period)
        s.ym_pen = s.pts_pen = 0;
    }
  }
  if (wp->w_def_type)
    wpp->wadparam_cur_schprincipal = s.schp_def;
  double prepay = schbal * s.prp_rate;

  if (wp->w_use_addl_cf && s.code != 2 && wp->w_user_1per_fcn && (wp->w_use_addl_cf & 2) && wp->w_wadp) {
    refresh_hook_record(s);
    hook(s, 21, nullptr);
  }

  double &schp = wpp->wadparam_cur_schprincipal;
  switch (wp->w_prepay_method) {
    case 4: {
      const double diff = s.prp_rate * s.prev_bal - prepay;
      schp -= diff;
      s.schp_def -= diff;
      prepay += diff;
      schbal += diff;
      break;
    }
    case 100:
      prepay = std::max(s.prp_rate * s.prev_bal - schp, 0.0);
      break;
    case 101:
      prepay = s.prp_rate * s.prev_bal;
      schbal += schp;
      schp = 0;
      s.schp_def = 0;
      break;
    case 1:
    case 2:
    case 3:
      if (wp->w_def_type)
        prepay = (s.prev_bal - wp->w_new_def_amt - schp) * s.prp_rate;
      break;
    default:
      break;
  }

  const bool past_prefund = wp->w_prefund_end_per < p;
  double draw_frac = 0;
  if (wp->w_can_draw) {
    wp->w_draw_surv_fac_accum *= wp->w_draw_not_revolving ? 1 - s.def_rate - s.prp_rate : 1 - s.def_rate;
    if (past_prefund && wp->w_user_1per_fcn) {
      const double keep = wp->w_prp_rate;
      wp->w_prp_rate = s.prp_rate;
      draw_frac = schbal;
      hook(s, 3, &draw_frac);
      double r = wp->w_prp_rate - draw_frac;
      if (wp->w_prp_rate_reduction_frac > 0)
        r *= 1 - wp->w_prp_rate_reduction_frac;
      if (truncated_first(wp, 3))
        r *= wp->w_1st_per_trunc_frac;
      s.prp_rate = r;
      prepay = schbal * s.prp_rate;
      wp->w_prp_rate = keep;
    }
  }
  double excess = 0;
  if (wp->w_negam_limit_amt > 0 && past_prefund) {
    double limit = wp->w_draw_surv_fac_accum * wp->w_negam_limit_amt;
    if (wp->w_addl_princ_accum < 0)
      limit -= wp->w_addl_princ_accum;
    double after = schbal - prepay;
    if (wp->w_def_type)
      after -= (1 - s.schpaydown) * wp->w_new_def_amt;
    if (after > limit) {
      excess = after - limit;
      prepay += excess;
      if (schbal != 0)
        s.prp_rate = prepay / schbal;
    }
  }
  if (s.mbp->mb_vdraws)
    s.mbp->mb_vdraws[p] = wp->w_can_draw ? std::max(draw_frac * schbal - excess, 0.0) : 0;

  if (wp->w_has_pik_feature) {
    const double d = s.prev_bal + s.cur_pikamt;
    if (d > 0)
      s.cur_pikpmt += prepay * (s.pik_open + s.cur_pikamt) / d;
  }
  wpp->wadparam_cur_prpprincipal = prepay;
  s.cur_principal = prepay + schp + s.cur_recov;
  s.cur_balance = schbal - prepay;
  if (wp->w_def_type)
    s.cur_balance -= (1 - s.schpaydown) * wp->w_new_def_amt;
}

// The ending balance's last checks, after the hook's loss adjustments.
void settle_ending_balance(Per &s) {
  MBWORK *wp = s.wp;
  double &schp = s.wpp->wadparam_cur_schprincipal;
  if ((s.cur_balance < 1e-5 && s.cur_balance < 0) || wp->w_surv_fac_one_per <= 0) {
    s.cur_principal += s.cur_balance;
    s.cur_balance = 0;
    if (s.cur_principal < schp + s.cur_recov)
      schp = s.cur_principal - s.cur_recov;
  }
}

// ---- stage 18: what the prepayment does to the loan ---------------------

void prepayment_effect(Per &s) {
  MBWORK *wp = s.wp;
  const double r = s.prp_rate;
  if (r == 0)
    return;
  W_DEFERINT *di = &wp->w_deferint_info;
  W_DEFERPRN *dp = &wp->w_deferprn_info;
  switch (wp->w_prepay_method) {
    case 0:
    case 4:
    case 5:
    case 101: {
      wp->w_surv_fac_one_per -= r;
      wp->w_effect_prp_rate = r;
      const bool after = di->w_deferint_sac_endper < 1 || di->w_deferint_sac_endper < s.p;
      const double x = std::min(di->w_deferint_accum, (di->w_deferint_defaulted + di->w_deferint_accum) * r);
      if (di->w_deferint_type && x != 0) {
        di->w_deferint_accum -= x;
        if (after)
          di->w_deferint_prepaid += x;
      }
      const double w = di->w_deferint_wpdi_accum * r;
      if (w != 0) {
        di->w_deferint_wpdi_accum -= w;
        if (!after)
          di->w_deferint_prepaid -= w;
      }
      if (wp->w_defer_negam_cap != 0) {
        const double c = wp->w_defer_negam_cap * r;
        s.cur_interest -= c;
        s.wpp->wadparam_cur_schprincipal += c;
        s.cur_principal += c;
      }
      if (dp->w_deferprn_type) {
        const double y = std::min(dp->w_deferprn_accum, dp->w_deferprn_accum * r);
        dp->w_deferprn_prepaid += y;
        dp->w_deferprn_accum -= y;
      }
      if (wp->w_has_forb_features[0])
        cmbs_per_forbearance_prepaid(s);
      break;
    }
    case 3:
      wp->w_cur_pi *= 1 - r;
      wp->w_amort_surv_fac_accum *= 1 - r;
      break;
    case 1:
    case 2: {
      if (wp->w_prepay_method == 1 && wp->w_amt_type != 10)
        break;
      if (s.cur_balance <= 0)
        break;
      const int t = wp->w_amt_type;
      const int reset = wp->w_pmt_month_reset;
      double term = -1;
      if (t == 1 || t == 2 || t == 3 || t == 4 || t == 8 || t == 13) {
        double rate = s.prev_bal != 0 ? s.cur_schinterest / s.prev_bal : 0;
        if (wp->w_non_monthly)
          rate *= reset;
        term = mbs_calc_remterm(s.mbp, s.cur_balance, rate, wp->w_cur_pi);
      } else if (t == 10) {
        const double pay = wp->w_non_monthly ? wp->w_cur_pi - reset * s.cur_schinterest : s.wpp->wadparam_cur_schprincipal;
        term = mbs_calc_remterm(s.mbp, s.cur_balance, 0, pay);
      }
      if (term < 0)
        break;
      double frac = term;
      int whole;
      if (wp->w_non_monthly) {
        frac = term * reset;
        whole = (int)(0.999 + term) * reset;
        if (!wp->w_is_pmt_month)
          whole += wp->w_next_pmt_month - reset;
      } else {
        whole = (int)(0.999 + term);
      }
      if (whole > 0 && wp->w_ncoups >= s.p + whole) {
        wp->w_ncoups = (int16_t)(s.p + whole);
        wp->w_amort_ncoups = s.p + frac;
      }
      break;
    }
    default:
      break;
  }
  if (wp->w_defer_negam_cap != 0 && wp->w_surv_fac_one_per != 1)
    hook(s, 30, nullptr);
}

// ---- stage 19: the balloon ---------------------------------------------

void balloon(Per &s) {
  MB *mbp = s.mbp;
  MBWORK *wp = s.wp;
  WADPARAM *wpp = s.wpp;
  if (wp->w_balloon_term <= 0 || s.p != wp->w_balloon_term)
    return;
  double e = 0;
  int extend = 0;
  if (wp->w_user_1per_fcn)
    extend = hook(s, 6, &e);
  if (!extend)
    e = 0;
  const double d = 1 - e;
  s.balloon_period = true;
  s.balloon_e = e;
  s.balloon_d = d;
  double &schp = wpp->wadparam_cur_schprincipal;
  const double prepay = wpp->wadparam_cur_prpprincipal;
  const double endbal = s.cur_balance;
  double sched_part = 0;
  switch (wp->w_balloon_pmt_sched) {
    case 1:
      sched_part = endbal * d - schp;
      break;
    case 2:
    case 5:
      sched_part = endbal * d;
      break;
    case 3:
      sched_part = -d * schp;
      break;
    case 4:
      sched_part = (prepay + endbal) * d;
      break;
    default:
      break;
  }
  const double whole = (prepay + endbal) * d;
  wpp->wadparam_cur_ballon_as_prepay = whole - sched_part;
  schp += whole;
  s.balloon_whole = whole;
  if (wp->w_wadp)
    wp->w_wadp->wad_cur_schp_adj_from_balloon = whole;

  if (mbp->mb_ym_nflags > 0) {
    if (wp->w_extended_penalty_period) {
      s.ym_pen *= e;
      s.pts_pen *= e;
    } else {
      s.ym_pen = s.pts_pen = 0;
    }
    if (wp->w_penalties_on_balloon_amt && s.pen_age > 0) {
      double ym = 0, pts = 0;
      mbs_calc_prepaypenalty(mbp, wp, s.ym_flag, (prepay + endbal) * d, wpp->wadparam_cur_schbalance, s.pen_age, s.p,
                             &ym, &pts);
      s.ym_pen += ym;
      s.pts_pen += pts;
    }
  }
  s.cur_principal += d * endbal;
  wpp->wadparam_cur_prpprincipal = s.cur_principal - schp - s.cur_recov;
  s.cur_balance = endbal * e;
  wpp->wadparam_cur_schbalance = e * (s.prev_bal - schp);
  wp->w_surv_fac_one_per *= e;
  if (wp->w_has_pik_feature)
    s.cur_pikpmt += d * std::max(wp->w_cur_pikbal + s.cur_pikamt - s.cur_pikpmt, 0.0);
  if (wp->w_has_forb_features[0])
    cmbs_per_forbearance_balloon(s);

  if (extend) {
    hook(s, 7, nullptr);
    if (wp->w_ncoups < wp->w_balloon_term + wp->w_recov_lag) {
      if (wp->w_amort_ncoups == 0)
        wp->w_amort_ncoups = wp->w_ncoups;
      wp->w_ncoups = (int16_t)std::min<int>(wp->w_balloon_term + wp->w_recov_lag, wp->w_alloc_ncoups);
    }
  }
}

void extension_fee(Per &s) {
  MBWORK *wp = s.wp;
  wp->w_balloonextfee_amt = 0;
  if (wp->w_balloonext_per > 0 && wp->w_balloonextfee_pct > 0 &&
      ((wp->w_balloonextfee_apply && s.p == wp->w_balloonext_per) ||
       (!wp->w_balloonextfee_apply && s.p == wp->w_balloonext_per + 1))) {
    wp->w_balloonextfee_amt = wp->w_balloonextfee_pct * s.prev_bal / 100;
    s.cur_interest += wp->w_balloonextfee_amt;
  }
}

// ---- stage 20: interest and fees between payment months -------------------

void non_monthly_accumulation(Per &s) {
  MBWORK *wp = s.wp;
  const int p = s.p;
  if (!(wp->w_non_monthly || wp->w_next_pmt_month > 0)) {
    wp->w_last_pmt_month = p;
    return;
  }
  if (wp->w_is_pmt_month) {
    wp->w_last_pmt_month = p;
    s.cur_interest += wp->w_int_accum_till_pay;
    s.cur_optinterest += wp->w_optint_accum_till_pay;
    s.cur_optinterest_um += wp->w_optint_um_accum_till_pay;
    s.serv_fee_amt += wp->w_serv_accum_till_pay;
    s.spserv_fee += wp->w_spserv_accum_till_pay;
    s.intloss += wp->w_intloss_accum_till_pay;
    s.intloss_unadv += wp->w_intloss_accum_till_pay;
    s.int_advanced += wp->w_netint_advanced_accum_till_pay;
    s.fee_advanced += wp->w_servfee_advanced_accum_till_pay;
    wp->w_int_accum_till_pay = wp->w_optint_accum_till_pay = wp->w_optint_um_accum_till_pay = 0;
    wp->w_serv_accum_till_pay = wp->w_spserv_accum_till_pay = wp->w_intloss_accum_till_pay = 0;
    wp->w_netint_advanced_accum_till_pay = wp->w_servfee_advanced_accum_till_pay = 0;
    s.dq_int_base = s.cur_interest - s.int_advanced;
    s.dq_fee_base = s.serv_fee_amt - s.fee_advanced;
    return;
  }
  wp->w_int_accum_till_pay += s.cur_interest;
  wp->w_optint_accum_till_pay += s.cur_optinterest;
  wp->w_optint_um_accum_till_pay += s.cur_optinterest_um;
  wp->w_serv_accum_till_pay += s.serv_fee_amt;
  wp->w_spserv_accum_till_pay += s.spserv_fee;
  wp->w_intloss_accum_till_pay += s.intloss_unadv;
  wp->w_netint_advanced_accum_till_pay += s.int_advanced;
  wp->w_servfee_advanced_accum_till_pay += s.fee_advanced;
  s.cur_interest = s.cur_optinterest = s.cur_optinterest_um = 0;
  s.serv_fee_amt = s.spserv_fee = 0;
  s.intloss -= s.intloss_unadv;
  s.intloss_unadv = 0;
  s.int_advanced = s.fee_advanced = 0;
  s.dq_int_base = s.dq_fee_base = 0;

  double frac;
  if (wp->w_prepay_method == 2 || wp->w_prepay_method == 3) {
    frac = s.prp_rate > 0 ? 1 : 0;
  } else {
    frac = 1;
    if (s.prev_bal > 1e-4) {
      const double perf = s.prev_bal - wp->w_new_def_amt;
      frac = std::fabs(perf) <= 1e-9 ? 0 : (s.cur_principal - s.cur_recov) / perf;
    }
    const bool final_per = p >= (int)(0.99 + s.amort_term);
    if (!s.balloon_period && !final_per) {
      if (wp->w_termloan_sched == 2) {
        frac = s.prp_rate;
      } else if (wp->w_termloan_sched == 3) {
        double h = 0;
        hook(s, 33, &h);
        frac = s.prp_rate + (1 - s.prp_rate) * std::clamp(h, 0.0, 1.0);
      }
    }
  }
  frac = std::clamp(frac, 0.0, 1.0);
  cmbs_per_release_accumulations(s, frac);
}

}  // namespace

// Pays out the given share of what waits for the next payment month.
void cmbs_per_release_accumulations(Per &s, double frac) {
  MBWORK *wp = s.wp;
  if (frac > 0) {
    const double i = (wp->w_int_accum_till_pay - wp->w_netint_advanced_accum_till_pay) * frac;
    const double f = (wp->w_serv_accum_till_pay - wp->w_servfee_advanced_accum_till_pay) * frac;
    s.cur_interest += i;
    wp->w_int_accum_till_pay -= i;
    s.serv_fee_amt += f;
    wp->w_serv_accum_till_pay -= f;
    const double all = s.prev_bal + s.prev_def_bal;
    if (std::fabs(all) > 1e-9) {
      const double g = frac * (s.prev_bal - wp->w_new_def_amt) / all;
      const double o = wp->w_optint_accum_till_pay * g, u = wp->w_optint_um_accum_till_pay * g,
                   sp = wp->w_spserv_accum_till_pay * g;
      s.cur_optinterest += o;
      wp->w_optint_accum_till_pay -= o;
      s.cur_optinterest_um += u;
      wp->w_optint_um_accum_till_pay -= u;
      s.spserv_fee += sp;
      wp->w_spserv_accum_till_pay -= sp;
    }
    const double k = wp->w_pikamt_accum_till_pay * frac;
    if (k != 0) {
      s.cur_pikamt += k;
      s.cur_pikpmt += k;
      s.cur_principal += k;
      wp->w_pikamt_accum_till_pay -= k;
    }
  }
  const double defside = wp->w_new_def_amt + s.prev_def_bal;
  if (defside > 0) {
    const double g = std::clamp(1 - wp->w_def_bal / defside, 0.0, 1.0);
    const double all = s.prev_bal + s.prev_def_bal;
    if (g > 0 && std::fabs(all) > 1e-9) {
      const double o = wp->w_optint_accum_till_pay * g * defside / all;
      s.cur_optinterest += o;
      wp->w_optint_accum_till_pay -= o;
    }
    const double ia = wp->w_netint_advanced_accum_till_pay * g, fa = wp->w_servfee_advanced_accum_till_pay * g,
                 il = wp->w_intloss_accum_till_pay * g;
    s.cur_interest += ia;
    s.int_advanced += ia;
    wp->w_netint_advanced_accum_till_pay -= ia;
    wp->w_int_accum_till_pay -= ia;
    s.serv_fee_amt += fa;
    s.fee_advanced += fa;
    wp->w_servfee_advanced_accum_till_pay -= fa;
    wp->w_serv_accum_till_pay -= fa;
    s.intloss += il;
    wp->w_intloss_accum_till_pay -= il;
  }
}

namespace {

// ---- stage 21: PIK balance, additional principal, maturity clean-up --------

void pik_and_additional_principal(Per &s) {
  MBWORK *wp = s.wp;
  if (wp->w_has_pik_feature) {
    wp->w_cur_pikbal += s.cur_pikamt - s.cur_pikpmt;
    if (wp->w_cur_pikbal < 0) {
      s.cur_pikpmt += wp->w_cur_pikbal;
      wp->w_cur_pikbal = 0;
    }
  }
  if (wp->w_use_addl_cf && wp->w_wadp) {
    MBWORK_ADDL *a = wp->w_wadp;
    s.cur_loss += a->wad_sched_loss_amt;
    s.cur_interest += a->wad_addl_cash_amt;
    double x = std::min(a->wad_v_cfadj_amt[2], s.cur_balance);
    if (x < 0 && s.balloon_period)
      x *= s.balloon_e;
    if (x != 0) {
      if (s.cur_balance > 0)
        wp->w_addl_balred_surv_fac *= 1 - x / s.cur_balance;
      wp->w_addl_princ_accum += x;
      s.wpp->wadparam_cur_prpprincipal += x;
      s.cur_principal += x;
      s.cur_balance -= x;
    }
  }
}

void maturity_cleanup(Per &s) {
  MBWORK *wp = s.wp;
  if (s.p < (int)(0.99 + s.amort_term))
    return;
  W_DEFERPRN *dp = &wp->w_deferprn_info;
  if (dp->w_deferprn_type && dp->w_deferprn_accum != 0) {
    dp->w_deferprn_matured += dp->w_deferprn_accum;
    dp->w_deferprn_accum = 0;
  }
  if (s.cur_balance == 0 || wp->w_sched_special == 2 || wp->w_sched_special == 3)
    return;
  const double bal = s.cur_balance;
  const bool pay = wp->w_cur_pi > bal || wp->w_can_negam || wp->w_amt_type == 15 || wp->w_amt_type == 19 ||
                   wp->w_surv_fac_accum * wp->w_cleanup_balance_at_maturity > bal || wp->w_surv_fac_accum == 0;
  if (!pay) {
    if (bal > 0.01) {
      s.mbp->mb_warning_cleanup_balance = bal;
      s.code = 2;
    }
    return;
  }
  s.cur_principal += bal;
  s.wpp->wadparam_cur_schprincipal += bal;
  s.dq_prin_base += bal;
  s.wpp->wadparam_cur_schbalance = 0;
  s.cur_balance = 0;
  if ((wp->w_non_monthly || wp->w_next_pmt_month > 0) && !wp->w_is_pmt_month) {
    s.cur_interest += wp->w_int_accum_till_pay;
    s.cur_optinterest += wp->w_optint_accum_till_pay;
    s.cur_optinterest_um += wp->w_optint_um_accum_till_pay;
    s.serv_fee_amt += wp->w_serv_accum_till_pay;
    s.spserv_fee += wp->w_spserv_accum_till_pay;
    s.intloss += wp->w_intloss_accum_till_pay;
    s.int_advanced += wp->w_netint_advanced_accum_till_pay;
    s.fee_advanced += wp->w_servfee_advanced_accum_till_pay;
    wp->w_int_accum_till_pay = wp->w_optint_accum_till_pay = wp->w_optint_um_accum_till_pay = 0;
    wp->w_serv_accum_till_pay = wp->w_spserv_accum_till_pay = wp->w_intloss_accum_till_pay = 0;
    wp->w_netint_advanced_accum_till_pay = wp->w_servfee_advanced_accum_till_pay = 0;
    wp->w_last_pmt_month = s.p;
  }
  if (wp->w_has_pik_feature) {
    s.cur_pikpmt += wp->w_cur_pikbal;
    wp->w_cur_pikbal = 0;
  }
  W_DEFERINT *di = &wp->w_deferint_info;
  if (di->w_deferint_type && di->w_deferint_accum != 0) {
    di->w_deferint_matured += di->w_deferint_accum;
    di->w_deferint_accum = 0;
  }
}

// ---- stage 23 and 24: output vectors and the roll --------------------------

void put(double *v, int p, double x) {
  if (v)
    v[p] = x;
}

void output_vectors(Per &s) {
  MB *mbp = s.mbp;
  MBWORK *wp = s.wp;
  WADPARAM *wpp = s.wpp;
  const int p = s.p;
  const bool losses = !mbp->mb_ignore_losses && mbp->mb_vlossprincipal;
  if (losses) {
    cmbs_per_end_of_losses(s);
    double addl[MB_N_ADDL_VECTS] = {};
    if (wp->w_delinq_advanced == 2) {
      addl[0] = s.dq_int_advanced;
      addl[1] = s.dq_prin_advanced;
    } else {
      addl[0] = s.int_advanced + s.fee_advanced + s.dq_int_advanced;
      addl[1] = s.prin_advanced + s.dq_prin_advanced;
      addl[2] = s.intloss_unadv;
    }
    addl[3] = s.adv_onliq;
    addl[4] = s.intloss_onliq;
    addl[5] = s.intloss_recov;
    addl[6] = s.F > 0 ? s.F : 0;
    addl[7] = s.fb_recovered;
    addl[8] = wp->w_forb_accums[0] + wp->w_forb_accums_defaulted[0];
    addl[9] = s.spserv_fee;
    for (int k = 0; k < MB_N_ADDL_VECTS; k++)
      if (mbp->mb_addl_vects_bitflag & (1u << k))
        put(mbp->mb_vaddl_vects[k], p, addl[k]);
    if (!wp->w_can_draw)
      put(mbp->mb_vdraws, p, 0);
    put(mbp->mb_vlossprincipal, p, s.cur_loss);
    put(mbp->mb_vlossinterest, p, s.intloss);
    put(mbp->mb_vexcess_intloss, p, s.excess_intloss);
    put(mbp->mb_vrecovprincipal, p, s.cur_recov);
    put(mbp->mb_vrecov_as_rpl, p, s.recov_as_rpl);
    put(mbp->mb_vnsintshort, p, 0);
    put(mbp->mb_vperforming_bal, p, s.cur_balance);
    put(mbp->mb_vdefintbal, p, 0);
    put(mbp->mb_vrecov_pending, p, wp->w_defbal_recov_pending);
  }
  const bool pen = mbp->mb_ym_nflags >= 1;
  const double penalty = pen ? s.ym_pen + s.pts_pen : 0;
  put(mbp->mb_vprepaypenalty, p, penalty);
  put(mbp->mb_vprepaypenalty_points, p, pen ? s.pts_pen : 0);
  s.cur_interest += penalty;
  const double interest = s.cur_interest - s.spserv_fee;
  put(mbp->mb_vinterest, p, interest);
  put(mbp->mb_vprincipal, p, s.cur_principal);
  put(mbp->mb_vcashflow, p, interest + s.cur_principal);
  put(mbp->mb_vschedprincipal, p, wpp->wadparam_cur_schprincipal);
  put(mbp->mb_vballoon_as_prepay, p, wpp->wadparam_cur_ballon_as_prepay);
  put(mbp->mb_voptimalinterest, p, s.cur_optinterest);
  put(mbp->mb_voptimalinterest_um, p, wp->w_calc_optint_um ? s.cur_optinterest_um : s.cur_optinterest);
  put(mbp->mb_vdeferint, p, 0);
  put(mbp->mb_vdefintbal, p, 0);
  put(mbp->mb_vintaccumtillpay, p, wp->w_int_accum_till_pay);
  put(mbp->mb_vdefaultamt, p, wp->w_new_def_amt + s.dq_prin_lost_default);
  if (mbp->mb_vpikcurbal) {
    const bool pik = wp->w_has_pik_feature == 1;
    put(mbp->mb_vpikcurbal, p, pik ? wp->w_def_pikbal + wp->w_cur_pikbal : 0);
    put(mbp->mb_vpikdefbal, p, pik ? wp->w_def_pikbal : 0);
    put(mbp->mb_vpikcurpmt, p, pik ? s.cur_pikpmt + s.cur_pik_recov : 0);
    put(mbp->mb_vpikcuramt, p, pik ? s.cur_pikamt : 0);
  }
  if (mbp->mb_vservfeeamt) {
    put(mbp->mb_vservfeeamt, p, s.serv_fee_amt + s.spserv_fee);
    put(mbp->mb_vgrossrate, p, wp->w_gross_rate_face);
    put(mbp->mb_vgrossmargin, p, wp->w_serv_rate_face + wp->w_netmargin);
  }

  W_DEFERINT *di = &wp->w_deferint_info;
  if (di->w_deferint_type > 0) {
    const double x = di->w_deferint_matured + di->w_deferint_recovered + di->w_deferint_prepaid;
    if (mbp->mb_vcashflow)
      mbp->mb_vcashflow[p] += x;
    if (mbp->mb_vdefaultamt)
      mbp->mb_vdefaultamt[p] += s.deferint_capped_at_default;
    if (di->w_deferint_type == 1) {
      if (di->w_deferint_repay == 2) {
        if (mbp->mb_vinterest)
          mbp->mb_vinterest[p] += x;
        di->w_deferint_cur -= x;
      } else if (mbp->mb_vprincipal) {
        mbp->mb_vprincipal[p] += x;
      }
    } else if (di->w_deferint_type == 2) {
      if (mbp->mb_vinterest)
        mbp->mb_vinterest[p] += x;
      put(mbp->mb_vdeferint, p, di->w_deferint_cur);
      put(mbp->mb_vdefintbal, p, di->w_deferint_accum);
      if (di->w_deferint_cap_period > 0 && --di->w_deferint_nmon_till_cap <= 0) {
        const double c = di->w_deferint_accum;
        if (c > 0) {
          s.cur_balance += c;
          wpp->wadparam_cur_schbalance += wp->w_surv_fac_one_per > 0 ? c / wp->w_surv_fac_one_per : c;
          wpp->wadparam_cur_schprincipal -= c;
          if (mbp->mb_vprincipal)
            mbp->mb_vprincipal[p] -= c;
          if (mbp->mb_vschedprincipal)
            mbp->mb_vschedprincipal[p] -= c;
          if (mbp->mb_vinterest)
            mbp->mb_vinterest[p] += c;
          put(mbp->mb_vperforming_bal, p, s.cur_balance);
          if (mbp->mb_vdeferint)
            mbp->mb_vdeferint[p] -= c;
          put(mbp->mb_vdefintbal, p, 0);
          di->w_deferint_accum = 0;
        }
        di->w_deferint_nmon_till_cap = di->w_deferint_cap_period;
      }
    }
  }
  W_DEFERPRN *dp = &wp->w_deferprn_info;
  if (dp->w_deferprn_type > 0) {
    const double x = dp->w_deferprn_matured + dp->w_deferprn_recovered + dp->w_deferprn_prepaid;
    for (double *v : {mbp->mb_vcashflow, mbp->mb_vprincipal, mbp->mb_vschedprincipal})
      if (v)
        v[p] += x;
  }
}

void roll(Per &s) {
  MB *mbp = s.mbp;
  MBWORK *wp = s.wp;
  const int p = s.p;
  wp->w_cur_bal = s.cur_balance;
  if (wp->w_amort_io_amt > 0)
    wp->w_amort_io_amt = std::min(wp->w_amort_io_amt * wp->w_surv_fac_one_per, wp->w_cur_bal);
  double bal = wp->w_cur_bal + wp->w_deferprn_info.w_deferprn_accum + wp->w_def_bal + wp->w_delinq_prnpmt_amt;
  if (wp->w_has_forb_features[2])
    bal += wp->w_forb_accums[2] + wp->w_forb_accums_defaulted[2];
  put(mbp->mb_vbalance, p, bal);
  W_NOTIONALBAL *nb = &wp->w_notionalbal_info;
  if (nb->w_notionalbal_reset_method) {
    nb->w_notionalbal_curbal *= wp->w_surv_fac_one_per;
    if (--nb->w_notionalbal_ntillreset <= 0) {
      nb->w_notionalbal_curbal = wp->w_cur_bal;
      nb->w_notionalbal_ntillreset = nb->w_notionalbal_resetper;
      nb->w_notionalbal_ratio = 1;
    }
  }
  if (wp->w_pi_strip == 1) {
    const double ps = wp->w_p_strip, is = wp->w_i_strip;
    auto scale = [p](double *v, double f) {
      if (v)
        v[p] *= f;
    };
    for (double *v : {mbp->mb_vprincipal, mbp->mb_vschedprincipal, mbp->mb_vdefaultamt, mbp->mb_vpikcurbal,
                      mbp->mb_vpikdefbal, mbp->mb_vpikcurpmt, mbp->mb_vrecovprincipal, mbp->mb_vrecov_as_rpl,
                      mbp->mb_vlossprincipal, mbp->mb_vperforming_bal, mbp->mb_vdraws})
      scale(v, ps);
    if (wp->w_balloon_term > 0)
      scale(mbp->mb_vballoon_as_prepay, ps);
    for (double *v : {mbp->mb_vinterest, mbp->mb_voptimalinterest, mbp->mb_voptimalinterest_um,
                      mbp->mb_vprepaypenalty, mbp->mb_vprepaypenalty_points, mbp->mb_vservfeeamt,
                      mbp->mb_vlossinterest, mbp->mb_vexcess_intloss, mbp->mb_vintaccumtillpay})
      scale(v, is);
    for (int k : {1, 6, 7, 8})
      if (mbp->mb_addl_vects_bitflag & (1u << k))
        scale(mbp->mb_vaddl_vects[k], ps);
    for (int k : {0, 2, 4, 5, 9})
      if (mbp->mb_addl_vects_bitflag & (1u << k))
        scale(mbp->mb_vaddl_vects[k], is);
    if (mbp->mb_vcashflow)
      mbp->mb_vcashflow[p] = (mbp->mb_vprincipal ? mbp->mb_vprincipal[p] : 0) +
                             (mbp->mb_vinterest ? mbp->mb_vinterest[p] : 0);
  }
  wp->w_surv_fac_accum *= wp->w_surv_fac_one_per;
}

// Clears n bytes in blocks the compiler stores inline; one large clear is a
// string instruction that costs more than the rest of a plain period.
template <size_t N>
void clear_bytes(void *p) {
  static_assert(N % 8 == 0);
  char *c = static_cast<char *>(p);
  constexpr size_t full = N / 64, rest = N % 64;
  for (size_t b = 0; b < full; b++)
    std::memcpy(c + 64 * b, kZeros, 64);
  if constexpr (rest > 0)
    std::memcpy(c + 64 * full, kZeros, rest);
}

}  // namespace

int cmbs_cash_flow_stages(MB *mbp, MBWORK *wp, WADPARAM *wpp, int cur_per, int code) {
  // Zeroed in two parts: a period without forbearance never reads the
  // second.
  Per s;
  clear_bytes<offsetof(Per, fb_open)>(&s);
  const bool forb = wp->w_has_forb_features[0] || wp->w_has_forb_features[1] || wp->w_has_forb_features[2];
  if (forb)
    clear_bytes<sizeof(Per) - offsetof(Per, fb_open)>(&s.fb_open);
  s.mbp = mbp;
  s.wp = wp;
  s.wpp = wpp;
  s.p = cur_per;
  s.code = code;
  s.prev_bal = wp->w_cur_bal;
  s.prev_def_bal = wp->w_def_bal;
  s.amort_term = wp->w_amort_ncoups > 0 ? wp->w_amort_ncoups : wp->w_ncoups;
  s.balloon_e = 1;
  wpp->wadparam_cur_schprincipal = 0;
  wpp->wadparam_cur_prpprincipal = 0;
  wpp->wadparam_cur_schbalance = 0;
  if (forb)
    cmbs_per_forbearance_start(s);

  if (wp->w_advance_nfrac > 0 && (wp->w_pi_advanced || wp->w_delinq_advanced))
    cmbs_update_advance_frac(mbp, wp, cur_per);
  if (const int rc = interest_and_payment(s))
    return rc;
  if (const int rc = prepayment_rate(s))
    return rc;
  optimal_interest(s);
  if (const int rc = cmbs_per_defaults_and_recoveries(s))
    return rc;
  special_servicing_fee(s);
  prepayment_amount(s);
  cmbs_per_loss_adjustments(s);
  settle_ending_balance(s);
  prepayment_effect(s);
  balloon(s);
  extension_fee(s);
  s.ncoups = wp->w_ncoups;
  s.amort_term = wp->w_amort_ncoups > 0 ? wp->w_amort_ncoups : wp->w_ncoups;
  non_monthly_accumulation(s);
  cmbs_per_interest_loss_recovery(s);
  pik_and_additional_principal(s);
  maturity_cleanup(s);
  cmbs_per_forbearance_resolution(s);
  cmbs_per_delinquency(s);
  output_vectors(s);
  roll(s);
  return s.code;
}

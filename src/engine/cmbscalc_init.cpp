// The loan calculator: setting up a work record for a new projection.
#include <algorithm>
#include <cmath>

#include "engine/mbs.h"

namespace {

int call_hook(MB *mbp, MBWORK *wp, int step, void *slot) {
  if (!wp->w_user_1per_fcn)
    return 0;
  return wp->w_user_1per_fcn(wp->w_user_1per_fcn_arga, wp->w_user_1per_fcn_argb, mbp, step, slot);
}

// The set-up fails with this code when a work vector is too short for the
// loan's counts and there is no deal to grow it.
constexpr int INIT_VECT_TOO_SHORT = 7;

// First-truncated per-period fraction of an annual percentage.
double fracper(const MBWORK *wp, double face) {
  double f = face / 1200.0;
  if ((wp->w_truncate_first_payment & 3) && wp->w_cur_per <= 1)
    f = f * wp->w_1st_per_trunc_frac;
  return f;
}

void take_deferred_interest(MB *mbp, MBWORK *wp) {
  const MB_DEFERINT *m = &mbp->mb_deferint_info;
  W_DEFERINT *d = &wp->w_deferint_info;
  d->w_deferint_type = m->mbdeferint_type;
  if (!d->w_deferint_type)
    return;
  d->w_deferint_repay = m->mbdeferint_repay;
  d->w_deferint_repay_startper = m->mbdeferint_repay_startper;
  d->w_deferint_repay_nsched = m->mbdeferint_repay_nsched;
  d->w_deferint_repay_vsched = m->mbdeferint_repay_vsched;
  if (wp->w_wala > 0) {
    d->w_deferint_repay_nsched -= wp->w_wala;
    if (d->w_deferint_repay_vsched)
      d->w_deferint_repay_vsched += wp->w_wala;
  }
  d->w_deferint_compound = m->mbdeferint_compound;
  d->w_deferint_sac_endper = std::max(0, m->mbdeferint_sacterm - wp->w_wala);
  d->w_deferint_sac_curbal = m->mbdeferint_sacbal;
  d->w_deferint_accum = std::max(0.0, m->mbdeferint_accum);
  d->w_deferint_wpdi_accum = std::max(0.0, m->mbdeferint_wpdi_accum);
  d->w_deferint_nmon_till_cap = m->mbdeferint_nmon_till_cap;
  d->w_deferint_cap_period = m->mbdeferint_cap_period;
  if (mbp->mb_prefund_end_per > 0) {
    if (d->w_deferint_sac_endper > 0)
      d->w_deferint_sac_endper += mbp->mb_gpm_term;
    if (d->w_deferint_cap_period > 0)
      d->w_deferint_nmon_till_cap += mbp->mb_prefund_end_per;
  }
}

void take_amort_kind(MB *mbp, MBWORK *wp) {
  const int t = mbp->mb_amort_type;
  if (mbp->mb_amort_nsched > 0 && mbp->mb_amort_vsched) {
    if (t == 9) {
      wp->w_amt_type = 9;
    } else {
      wp->w_amt_type = 5;
      if (t >= 16 && t <= 18)
        wp->w_termloan_sched = (int8_t)(t - 15);
    }
  } else if (t == 10 || t == 13 || t == 15 || t == 19) {
    wp->w_amt_type = (uint8_t)t;
  } else if (wp->w_int_type == 2) {
    wp->w_amt_type = 2;
  } else if (mbp->mb_gpm_graduated) {
    wp->w_amt_type = 1;
  } else {
    wp->w_amt_type = mbp->mb_gpm_flag == 1 ? 3 : mbp->mb_gpm_flag == 2 ? 4 : 1;
  }
  if (t == 18)
    wp->w_termloan_sched = 3;
}

void take_advancing(MB *mbp, MBWORK *wp) {
  wp->w_delinq_advanced = 0;
  wp->w_pi_advanced = mbp->mb_PI_advanced;
  wp->w_p_advance_frac = std::clamp(1.0 - mbp->mb_advance_p_hold, 0.0, 1.0);
  wp->w_i_advance_frac = std::min(1.0, 1.0 - mbp->mb_advance_i_hold);
  wp->w_advance_nfrac = (int16_t)mbp->mb_advance_nfrac;
  wp->w_advance_frac_forced = 0;
  if (!wp->w_pi_advanced)
    return;
  wp->w_delinq_advanced = 1;
  wp->w_delinq_p_advance_frac = wp->w_p_advance_frac;
  wp->w_delinq_i_advance_frac = std::max(0.0, wp->w_i_advance_frac);
  const int fee_bit = wp->w_pi_advanced & 0x40;
  const int mode = wp->w_pi_advanced & ~0x40;
  auto force = [&](int new_mode, double frac) {
    wp->w_pi_advanced = (uint8_t)(new_mode | fee_bit);
    wp->w_p_advance_frac = wp->w_i_advance_frac = frac;
    wp->w_delinq_p_advance_frac = wp->w_delinq_i_advance_frac = frac;
    wp->w_advance_frac_forced = 1;
  };
  if (mode == 7 || mode == 8) {
    force(mode == 7 ? 2 : 1, 1.0);
    wp->w_delinq_advanced = 2;
  } else if (mode == 3) {
    force(0, 0.0);
  }
}

void take_default_speed(MB *mbp, MBWORK *wp) {
  const int t = wp->w_def_type;
  if (t == 0) {
    wp->w_def_value = 0;
  } else if ((t >= 1 && t <= 5) || t == 7) {
    wp->w_def_value = mbp->mb_lossrate;
  } else if ((t >= 11 && t <= 24) || t == 92) {
    wp->w_def_value = mbp->mb_nlossrates > 0 && mbp->mb_vlossrates
                          ? cmbs_assum_vect_val(mbp, &MB::mb_vlossrates, wp->w_nlossrates, 1)
                          : 0.0;
  } else if (t == 90 || t == 91) {
    const double *v = mbp->mb_vlossrates;
    wp->w_def_value = v ? v[1] * 0.01 * wp->w_start_balance / (v[3] - v[2] + 1) : 0.0;
    wp->w_pi_advanced = 2;
    if (wp->w_severity_method == 0)
      wp->w_severity_method = 1;
    if (t == 91) {
      wp->w_def_type = 90;
      wp->w_pi_advanced = 1;
    }
  }
}

// A count-driven work vector: its cells are the work record's count + 1 as
// allocated by the deal.
struct CountVect {
  int16_t MBWORK::*wcount;
  int MB::*mcount_int;
  int16_t MB::*mcount_short;
  double *MBWORK::*vects[4];
};

int mb_count(const MB *mbp, const CountVect &c) {
  return c.mcount_int ? mbp->*c.mcount_int : mbp->*c.mcount_short;
}

const CountVect count_vects[] = {
    {&MBWORK::w_n_delayrec_frac, nullptr, &MB::mb_n_delayrec_frac, {&MBWORK::w_vdelayrec_amt}},
    {&MBWORK::w_n_intloss_delayrec_frac,
     nullptr,
     &MB::mb_n_intloss_delayrec_frac,
     {&MBWORK::w_vintloss_delayrec_amt}},
    {&MBWORK::w_n_delinq_recov_frac,
     &MB::mb_n_delinq_recov_frac,
     nullptr,
     {&MBWORK::w_vdelrec_prnpmt, &MBWORK::w_vdelrec_intpmt, &MBWORK::w_vdelrec_servfee, &MBWORK::w_vdelrec_prnlost}},
    {&MBWORK::w_n_delrec_residpmt,
     &MB::mb_n_delrec_residpmt,
     nullptr,
     {&MBWORK::w_vdelrec_residpmt, &MBWORK::w_vdelrec_hc_residpmt}},
};

bool has_vect(const MBWORK *wp, const CountVect &c) {
  for (double *MBWORK::*v : c.vects)
    if (v && wp->*v)
      return true;
  return false;
}

// The work vectors follow the loan record's counts: grown by the deal when
// one is attached, else kept; a kept vector too short for its count fails.
bool fit_count_vects(MB *mbp, MBWORK *wp) {
  bool differ = false;
  for (const CountVect &c : count_vects)
    differ = differ || wp->*c.wcount != mb_count(mbp, c);
  if (differ && wp->w_user_1per_fcn_arga)
    cm_realloc_wp_vects((CMO *)wp->w_user_1per_fcn_arga, mbp, wp);
  for (const CountVect &c : count_vects) {
    const int want = mb_count(mbp, c);
    if (wp->*c.wcount == want || !has_vect(wp, c))
      continue;
    if (want > wp->*c.wcount)
      return false;
    wp->*c.wcount = (int16_t)want;
  }
  return true;
}

void clear_cells(double *v, int from, int to) {
  if (v)
    for (int i = from; i <= to; i++)
      v[i] = 0;
}

bool lag_vects_present(const MBWORK *wp) {
  const double *const one[] = {wp->w_vliq_surv_factor, wp->w_vliquidate,     wp->w_vnetloss,
                               wp->w_vintloss_sev,     wp->w_vintloss_rec,   wp->w_vservloss_rec,
                               wp->w_vdefrprn_liqs,    wp->w_vdefrprn_recs,  wp->w_vadvance_onliq,
                               wp->w_vintloss_onliq};
  for (const double *v : one)
    if (v)
      return true;
  for (int k = 0; k < MBWORK_N_FORBS; k++)
    if (wp->w_vforbs_liqs[k] || wp->w_vforbs_recs[k])
      return true;
  return false;
}

// Losses, lags and the recovery queues; false when a vector is too short.
bool take_losses(MB *mbp, MBWORK *wp, int lag_cells) {
  wp->w_yet_unrecovered = 0;
  if (mbp->mb_ignore_losses || !mbp->mb_vlossprincipal) {
    wp->w_n_delinq_rates = 0;
    wp->w_n_delinq_recov_frac = 0;
    wp->w_n_delayrec_frac = 0;
    wp->w_n_intloss_delayrec_frac = 0;
    wp->w_n_partliq_frac = 0;
    wp->w_n_delrec_residpmt = 0;
    wp->w_intseverity_type = 0;
    return true;
  }
  if (wp->w_recov_lag + 1 > lag_cells && lag_vects_present(wp))
    return false;
  cmbs_init_lagged_vects(mbp, wp, 0, wp->w_recov_lag);
  if (!fit_count_vects(mbp, wp))
    return false;
  if (wp->w_vdelayrec_amt || wp->w_vintloss_delayrec_amt) {
    if (wp->w_amort_ncoups == 0)
      wp->w_amort_ncoups = wp->w_ncoups;
    wp->w_ncoups = (int16_t)(wp->w_ncoups + std::max(wp->w_n_delayrec_frac, wp->w_n_intloss_delayrec_frac));
    clear_cells(wp->w_vdelayrec_amt, 0, wp->w_n_delayrec_frac);
    clear_cells(wp->w_vintloss_delayrec_amt, 0, wp->w_n_intloss_delayrec_frac);
  }
  for (double *v : {wp->w_vdelrec_prnpmt, wp->w_vdelrec_intpmt, wp->w_vdelrec_servfee, wp->w_vdelrec_prnlost})
    clear_cells(v, 1, wp->w_n_delinq_recov_frac);
  clear_cells(wp->w_vdelrec_residpmt, 1, wp->w_n_delrec_residpmt);
  clear_cells(wp->w_vdelrec_hc_residpmt, 1, wp->w_n_delrec_residpmt);
  return true;
}

void load_initial_defaults(MB *mbp, MBWORK *wp) {
  if (mbp->mb_ignore_losses || !mbp->mb_vlossprincipal || wp->w_reinv_loan)
    return;
  if (mbp->mb_vinit_defaults && mbp->mb_vinit_severity) {
    const bool shared_zero = mbp->mb_vinit_severity == cZEROVECT;
    for (int m = 1; m <= wp->w_recov_lag; m++) {
      double loss = wp->w_cur_bal * mbp->mb_vinit_defaults[m] / 100.0;
      wp->w_def_bal += loss;
      if (wp->w_def_bal > wp->w_cur_bal) {
        loss -= wp->w_def_bal - wp->w_cur_bal;
        wp->w_def_bal = wp->w_cur_bal;
      }
      mbp->mb_vlossprincipal[m] = loss;
      const double sev = shared_zero ? (mbp->mb_vseverity_rates ? mbp->mb_vseverity_rates[1] : 0.0)
                                     : mbp->mb_vinit_severity[m];
      if (mbp->mb_vrecovprincipal)
        mbp->mb_vrecovprincipal[m] = loss * sev / 100.0;
      if (wp->w_vliquidate)
        wp->w_vliquidate[m - 1] = loss;
      if (wp->w_vnetloss)
        wp->w_vnetloss[m - 1] = mbp->mb_vrecovprincipal ? mbp->mb_vrecovprincipal[m] : loss * sev / 100.0;
      if (wp->w_intseverity_type && mbp->mb_vinterest)
        mbp->mb_vinterest[m] = 1;
    }
  }
  wp->w_cur_bal = wp->w_cur_bal - wp->w_def_bal;
  if (wp->w_cur_bal + wp->w_def_bal > 0) {
    wp->w_surv_fac_one_per = wp->w_cur_bal / (wp->w_cur_bal + wp->w_def_bal);
    wp->w_surv_fac_accum = wp->w_surv_fac_one_per;
  }
}

void snapshot_addl(MBWORK *wp) {
  MBWORK_ADDL *a = wp->w_wadp;
  if (!a)
    return;
  a->wad_prev_bal = wp->w_cur_bal;
  if (wp->w_special_asset_type == 1) {
    a->wad_prev_def_bal = 0;
  } else {
    a->wad_prev_def_bal = wp->w_def_bal + wp->w_delinq_prnpmt_amt;
    if (wp->w_has_forb_features[2])
      a->wad_prev_def_bal += wp->w_forb_accums[2] + wp->w_forb_accums_defaulted[2];
  }
  for (int k = 0; k < MBWORK_N_FORBS; k++)
    a->wad_prev_vforb_accums[k] = wp->w_has_forb_features[k] ? wp->w_forb_accums[k] : 0.0;
  a->wad_addl_forb_payoff_basis = a->wad_prev_vforb_accums[0];
  a->wad_prev_surv_fac_accum = wp->w_surv_fac_accum;
  a->wad_prev_delinq_prncapp_fac_accum = wp->w_delinq_prncapp_fac_accum;
  a->wad_at_1st_arm_int_reset =
      (int8_t)((wp->w_to_int_reset == 1 || (wp->w_nextarm_force_reset & 4)) && wp->w_arm_in_teaser);
  a->wad_trade_surv_fac = 1;
  a->wad_ratemod_active = 0;
  a->wad_bp_ratered_face = 0;
  a->wad_ratemod_reduction_applied = 0;
  a->wad_spserv_collect_frac = 0;
  a->wad_cur_schprincipal = 0;
  a->wad_cur_prepay_amt = 0;
  a->wad_sell_collat_princ = 0;
}

// Interest, servicing and payment-in-kind accrued since the last payment
// before the start, month by month with the starting rates.
void accrue_since_last_payment(MB *mbp, MBWORK *wp) {
  if (mbp->mb_next_pmt_month <= 0)
    return;
  const int last = mbp->mb_last_pmt_month != 0 ? 1 - mbp->mb_last_pmt_month
                                                : mbp->mb_next_pmt_month - 12 / mbp->mb_freq;
  wp->w_init_last_pmt_month = last;
  wp->w_int_accum_till_pay = 0;
  wp->w_serv_accum_till_pay = 0;
  wp->w_spserv_accum_till_pay = 0;
  wp->w_pikamt_accum_till_pay = 0;
  wp->w_intloss_accum_till_pay = 0;
  wp->w_netint_advanced_accum_till_pay = 0;
  wp->w_servfee_advanced_accum_till_pay = 0;
  wp->w_amort_io_amt_accum_till_pay = 0;
  if (wp->w_int_type == 5)
    return;
  wp->w_in_init_calc_int_accum_till_pay = 1;
  const int months = std::min(-last, (int)std::max<int16_t>(wp->w_wala, 0));
  for (int i = 0; i < months; i++) {
    wp->w_cur_per = (int16_t)(-i);
    call_hook(mbp, wp, 2, nullptr);
    double base = wp->w_cur_bal;
    if (wp->w_notionalbal_info.w_notionalbal_reset_method)
      base = base * wp->w_notionalbal_info.w_notionalbal_ratio;
    wp->w_int_accum_till_pay += (wp->w_gross_rate_fracper - wp->w_serv_rate_fracper) * base;
    wp->w_serv_accum_till_pay += wp->w_serv_rate_fracper * base;
    if (wp->w_has_pik_feature) {
      wp->w_pik_rate_fracper = 0;
      call_hook(mbp, wp, 19, nullptr);
      wp->w_pikamt_accum_till_pay += wp->w_pik_rate_fracper * base;
    }
  }
  wp->w_cur_per = 0;
  wp->w_in_init_calc_int_accum_till_pay = 0;
}

}  // namespace

int cmbs_init_workp(MB *mbp, MBWORK *wp) {
  if (!wp)
    return 1;
  wp->w_cur_per = 0;
  wp->w_amort_ncoups = 0;
  wp->w_matured_balloon = 0;
  wp->w_in_noactivity_mode = 0;
  wp->w_ps_vpaydown_frac = mbp->mb_ps_vpaydown_frac;
  if (mbp->mb_freq == 0)
    return 6;

  wp->w_user_1per_fcn = mbp->mb_user_1per_fcn;
  wp->w_user_1per_fcn_arga = mbp->mb_user_1per_fcn_arga;
  wp->w_user_1per_fcn_argb = mbp->mb_user_1per_fcn_argb;
  wp->w_user_1per_fcn_curdate = 0;
  wp->w_paid_down_per = -1;
  wp->w_cleanup_balance_at_maturity = mbp->mb_cleanup_balance_at_maturity;
  wp->w_did_recast_this_per = 0;
  wp->w_freq_100 = mbp->mb_freq * 100.0;
  wp->w_can_draw = 0;
  wp->w_can_negam = 0;
  wp->w_loan_requires_pmt_to_pmt_mode = 0;
  wp->w_is_pmt_month = 1;
  wp->w_non_monthly = (int8_t)(mbp->mb_freq != 12);
  wp->w_optint_non_monthly = 0;
  wp->w_def_rate = 0;
  wp->w_prp_rate = 0;
  wp->w_deferint_info.w_deferint_cur = 0;
  wp->w_deferint_info.w_deferint_accum = 0;
  wp->w_defer_negam_cap = 0;
  wp->w_accrual_ndays = 0;
  wp->w_accrual_ndays_per = 0;
  wp->w_truncate_first_payment = mbp->mb_truncate_first_payment;
  wp->w_1st_per_trunc_frac = mbp->mb_1st_per_trunc_frac;
  wp->w_init_last_pmt_month = 0;
  wp->w_last_pmt_month = 0;
  wp->w_calbasis = (int8_t)mbp->mb_calbasis;

  // w_calc_optint_um still holds the previous projection's value here; the
  // set-up tells the hook (step 4).
  cmbs_setup_gross_rate(mbp, wp, mbp->mb_servrate + mbp->mb_netrate);
  wp->w_serv_rate_face = mbp->mb_servrate;
  wp->w_serv_rate_fracper = fracper(wp, mbp->mb_servrate);
  wp->w_special_serv_rate_fracper = 0;
  call_hook(mbp, wp, 5, nullptr);
  wp->w_gross_rate_face_um = -1e20;

  wp->w_ncoups = (int16_t)(mbp->mb_ncoups - mbp->mb_curage);
  wp->w_alloc_ncoups = mbp->mb_alloc_ncoups > 0 ? mbp->mb_alloc_ncoups : wp->w_ncoups;
  for (int k = 0; k < MBWORK_N_FORBS; k++) {
    wp->w_has_forb_features[k] = 0;
    wp->w_forb_accums[k] = 0;
    wp->w_forb_accums_defaulted[k] = 0;
  }
  wp->w_calc_optint_um = 0;
  wp->w_delinq_prnpmt_amt = 0;
  wp->w_delinq_intpmt_amt = 0;
  wp->w_nonperf_int_accum = 0;
  wp->w_defbal_recov_pending = 0;
  wp->w_prp_rate_reduction_frac = 0;
  wp->w_def_rate_reduction_frac = 0;
  if (wp->w_ncoups < 0)
    return 5;

  // What the lag vectors were last sized for (lag + 1 cells).
  const int lag_cells = wp->w_recov_lag + 1;

  wp->w_cur_bal = wp->w_start_balance = mbp->mb_vbalance ? mbp->mb_vbalance[0] : mbp->mb_curbalance;
  wp->w_origbalance = mbp->mb_origbalance;
  wp->w_repay_start_balance = 0;
  wp->w_amort_start_age = mbp->mb_amort_start_age;
  wp->w_neg_wala_prp_method = (int8_t)mbp->mb_neg_wala_prp_method;
  wp->w_neg_wala_def_method = (int8_t)mbp->mb_neg_wala_def_method;
  wp->w_severity_method = mbp->mb_severity_method & 7;
  wp->w_severity_allow_excess_loss = mbp->mb_severity_method & 0x60;
  wp->w_severity_options = mbp->mb_severity_method & 0x780;
  wp->w_nprepay_rates = (int16_t)mbp->mb_npreprates;
  wp->w_prepay_method = mbp->mb_prepay_method;
  wp->w_allow_monthly_prepay = (int8_t)mbp->mb_allow_monthly_prepay;
  wp->w_allow_monthly_default = (int8_t)mbp->mb_allow_monthly_default;
  wp->w_allow_monthly_prepay_startper = mbp->mb_allow_monthly_prepay_startper;
  wp->w_allow_monthly_default_startper = mbp->mb_allow_monthly_default_startper;
  wp->w_surv_fac_one_per = 1;
  wp->w_surv_fac_accum = 1;
  wp->w_draw_surv_fac_accum = 1;
  wp->w_amort_surv_fac_accum = 1;
  wp->w_recollat_surv_fac_accum = 1;
  wp->w_addl_balred_surv_fac = 1;
  wp->w_delinq_prncapp_fac_accum = 1;
  wp->w_addl_princ_accum = 0;
  wp->w_need_prepaypenalty = mbp->mb_need_prepaypenalty;
  wp->w_ignore_prepay_lockout = mbp->mb_ignore_prepay_lockout;
  wp->w_has_default_lockout = mbp->mb_has_default_lockout;
  wp->w_ym_ptinlockout = mbp->mb_ym_ptinlockout;
  wp->w_ym_ptastepdown = mbp->mb_ym_ptastepdown;
  wp->w_n_ym_haircut_rates = (int16_t)mbp->mb_n_ym_haircut_rates;
  wp->w_treat_minmax_points_as_ym = mbp->mb_treat_minmax_points_as_ym;
  wp->w_extended_penalty_period = mbp->mb_extended_penalty_period;
  wp->w_penalties_on_balloon_amt = mbp->mb_penalties_on_balloon_amt;
  wp->w_n_delinq_rates = (int16_t)mbp->mb_n_delinq_rates;
  wp->w_use_addl_cf = 0;
  wp->w_termloan_sched = 0;
  wp->w_has_pik_feature = 0;
  wp->w_non_performing_status = 0;
  wp->w_amort_io_amt = wp->w_init_amort_io_amt = mbp->mb_amort_io_amt;
  wp->w_amort_io_amt_type = mbp->mb_amort_io_amt_type;
  wp->w_delinq_type = mbp->mb_delinq_type;

  wp->w_wala = mbp->mb_wala < 0 ? mbp->mb_curage : mbp->mb_wala;
  wp->w_wala_psa = mbp->mb_wala_psa < 0 ? wp->w_wala : mbp->mb_wala_psa;
  wp->w_nlossrates = (int16_t)mbp->mb_nlossrates;
  wp->w_n_vseverity_rates = (int16_t)mbp->mb_n_vseverity_rates;
  wp->w_n_vintloss_severity_rates = (int16_t)mbp->mb_n_vintloss_severity_rates;
  wp->w_n_recov_lags = (int16_t)mbp->mb_n_recov_lags;

  take_deferred_interest(mbp, wp);

  W_DEFERPRN *dp = &wp->w_deferprn_info;
  dp->w_deferprn_type = mbp->mb_deferprn_info.mbdeferprn_type;
  if (dp->w_deferprn_type) {
    dp->w_deferprn_repay = mbp->mb_deferprn_info.mbdeferprn_repay;
    dp->w_deferprn_accum = std::max(0.0, mbp->mb_deferprn_info.mbdeferprn_accum);
  }

  W_NOTIONALBAL *nb = &wp->w_notionalbal_info;
  nb->w_notionalbal_reset_method = 0;
  if (const MB_NOTIONALBAL *m = mbp->mb_notionalbalp) {
    nb->w_notionalbal_reset_method = m->mbnotionalbal_reset_method;
    nb->w_notionalbal_curbal = m->mbnotionalbal_curbal;
    nb->w_notionalbal_ntillreset = m->mbnotionalbal_ntillreset;
    nb->w_notionalbal_resetper = m->mbnotionalbal_resetper;
    nb->w_notionalbal_ratio = wp->w_cur_bal > 1e-10 ? nb->w_notionalbal_curbal / wp->w_cur_bal : 1.0;
  }

  wp->w_resetper = 0;
  if (mbp->mb_interest_nsched > 0 && mbp->mb_interest_vsched && mbp->mb_sched_special != 1) {
    const int skip = mbp->mb_amort_sched_from_current ? 0 : wp->w_wala;
    wp->w_interest_vsched = mbp->mb_interest_vsched + skip;
    wp->w_interest_nsched = (int16_t)(mbp->mb_interest_nsched - skip);
    wp->w_int_type = 5;
  } else {
    wp->w_int_type = mbp->mb_nnetrates > 0 || mbp->mb_nindexrates > 0 ? 2 : 1;
  }
  wp->w_use_vnetrates_as_output = (int8_t)mbp->mb_use_vnetrates_as_output;

  wp->w_prefund_end_per = mbp->mb_prefund_end_per;
  wp->w_prefund_offset = mbp->mb_gpm_term;
  if (wp->w_prefund_end_per > 0) {
    wp->w_wala_psa = mbp->mb_wala_psa;
    if (wp->w_amort_start_age > 0 && wp->w_amort_start_age != 9999)
      wp->w_amort_start_age = (int16_t)(wp->w_amort_start_age + wp->w_prefund_offset);
    wp->w_amort_start_age =
        (int16_t)std::max<int>(wp->w_amort_start_age, wp->w_wala + wp->w_prefund_end_per + 1);
  }

  wp->w_sched_special = mbp->mb_sched_special;
  if (wp->w_sched_special == 1) {
    wp->w_interest_vsched = mbp->mb_interest_vsched;
    wp->w_interest_nsched = mbp->mb_interest_nsched;
    wp->w_amort_remterm_to_maturity = mbp->mb_amort_remterm_to_maturity;
    if (wp->w_amort_remterm_to_maturity > 0) {
      wp->w_amort_remterm_to_maturity = (int16_t)(wp->w_amort_remterm_to_maturity + wp->w_prefund_offset);
      wp->w_ncoups = (int16_t)(wp->w_amort_remterm_to_maturity - wp->w_wala);
    }
  }

  take_amort_kind(mbp, wp);

  if (wp->w_int_type == 2) {
    // The set-up tells the hook (step 4).
    cmbs_setup_gross_rate(mbp, wp, wp->w_serv_rate_face + (mbp->mb_vnetrates ? mbp->mb_vnetrates[0] : 0.0));
    cmbs_init_workp_arm_static(mbp, wp, 0);
  }

  if (const int rc = cmbs_init_prp_type(mbp, wp))
    return rc;

  wp->w_balloon_term = 0;
  wp->w_balloon_n_extensions = 0;
  wp->w_balloonext_nmos = 0;
  wp->w_balloonext_per = 0;
  wp->w_balloonextfee_pct = 0;
  wp->w_balloonextfee_amt = 0;
  if (mbp->mb_balloon_term > 0) {
    wp->w_balloon_pmt_sched = mbp->mb_balloon_pmt_sched;
    const int term = mbp->mb_balloon_term - wp->w_wala + wp->w_prefund_offset;
    wp->w_balloon_term = (int16_t)term;
    if (term < 1) {
      wp->w_matured_balloon = (int16_t)(9999 + term);
      wp->w_balloon_term = mbp->mb_next_pmt_month < 1 ? 1 : mbp->mb_next_pmt_month;
    }
  } else if (wp->w_amt_type == 3 || wp->w_amt_type == 4) {
    int to_reset = 13 - wp->w_wala;
    while (to_reset <= 0)
      to_reset += 12;
    wp->w_to_pay_reset = (int16_t)to_reset;
    wp->w_pay_incr_cap = wp->w_pay_decr_cap = mbp->mb_gpm_rise / 100.0;
  }

  if (mbp->mb_next_pmt_month < 1) {
    wp->w_next_pmt_month = 0;
    wp->w_pmt_month_reset = 0;
  } else {
    wp->w_next_pmt_month = mbp->mb_next_pmt_month;
    wp->w_pmt_month_reset = (int16_t)(12 / mbp->mb_freq);
  }

  wp->w_is_amort_month = 1;
  wp->w_amort_freqmon = mbp->mb_amort_freqmon;
  if (wp->w_amort_freqmon > 0)
    wp->w_next_amort_month = mbp->mb_next_amort_month >= 1 ? mbp->mb_next_amort_month
                             : wp->w_next_pmt_month >= 1   ? wp->w_next_pmt_month
                                                           : wp->w_amort_freqmon;

  if (mbp->mb_amort_nsched > 0 && mbp->mb_amort_vsched) {
    const int skip = mbp->mb_amort_sched_from_current ? 0 : wp->w_wala;
    wp->w_amort_vsched = mbp->mb_amort_vsched + skip;
    wp->w_amort_nsched = (int16_t)(mbp->mb_amort_nsched - skip);
  } else {
    wp->w_amort_vsched = nullptr;
    wp->w_amort_nsched = 0;
  }

  if (dp->w_deferprn_type > 0 && dp->w_deferprn_accum > 0)
    wp->w_cur_bal -= dp->w_deferprn_accum;

  wp->w_init_payment = wp->w_calc_init_payment = mbp->mb_init_payment;
  if (mbp->mb_init_payment > 0)
    wp->w_cur_pi = mbp->mb_init_payment;
  else if (wp->w_amt_type == 3)
    wp->w_cur_pi = mbs_calc_gpm_pi(mbp, wp);
  else if (wp->w_amt_type == 4)
    wp->w_cur_pi = mbs_calc_tpm_pi(mbp, wp);
  else
    wp->w_cur_pi = cmbs__calc_pi_more(wp, -9999, 0, 0, 0);
  if (wp->w_amort_io_amt > 0)
    wp->w_calc_init_payment = wp->w_cur_pi;

  wp->w_def_bal = 0;
  wp->w_cur_noi = 0;
  wp->w_aggmdr_factor = wp->w_origaggmdr_factor = wp->w_origaggsmm_factor = 1;
  wp->w_aggdelinq_factor = 0;

  wp->w_def_type = mbp->mb_ignore_losses || !mbp->mb_vlossprincipal ? 0 : mbp->mb_losstype;
  wp->w_severity_type = 2;
  wp->w_intseverity_type = 0;
  wp->w_maturloss_special = mbp->mb_maturloss_special;
  wp->w_balloonloss_special = mbp->mb_balloonloss_special;
  if ((wp->w_maturloss_special & 1) && (wp->w_balloonloss_special & 0x10))
    wp->w_balloonloss_special &= (uint8_t)~0x10;

  take_advancing(mbp, wp);

  wp->w_total_repayment_rate = (int8_t)mbp->mb_total_repayment_rate;
  wp->w_total_repayment_cap_defaults_frac = mbp->mb_total_repayment_cap_defaults_frac;
  if (wp->w_prepay_method == 5) {
    const int t = wp->w_prp_type;
    if (t == 22 || t == 23 || t == 24 || t == 26 || wp->w_total_repayment_rate)
      wp->w_prepay_method = 0;
  }

  take_default_speed(mbp, wp);
  wp->w_orig_def_type = (uint8_t)wp->w_def_type;
  cmbs_def_conv(wp, mbp);

  double sev = mbp->mb_severity_rate;
  if (mbp->mb_n_vseverity_rates > 0 && mbp->mb_vseverity_rates)
    sev = cmbs_assum_vect_val(mbp, &MB::mb_vseverity_rates, wp->w_n_vseverity_rates, 1);
  if (wp->w_severity_method == 0 || wp->w_severity_method == 1)
    sev = sev / 100.0;
  wp->w_loss_severity = sev;

  if (mbp->mb_n_vintloss_severity_rates > 0 && mbp->mb_vintloss_severity_rates) {
    wp->w_intseverity_type = 2;
    wp->w_intloss_severity =
        cmbs_assum_vect_val(mbp, &MB::mb_vintloss_severity_rates, wp->w_n_vintloss_severity_rates, 1) / 100.0;
  }

  wp->w_recov_lag = (int16_t)std::min<int>(mbp->mb_recov_lag, wp->w_alloc_ncoups);
  wp->w_n_partliq_frac = mbp->mb_n_partliq_frac;
  wp->w_recov_lag_cell1 = wp->w_recov_lag;
  if (mbp->mb_n_recov_lags > 0 && mbp->mb_vrecov_lags)
    wp->w_recov_lag_cell1 =
        (int16_t)cmbs_assum_vect_ival(mbp, &MB::mb_vrecov_lags, wp->w_n_recov_lags, 1);

  if (wp->w_balloon_term > 0 && wp->w_ncoups < wp->w_balloon_term + wp->w_recov_lag) {
    wp->w_amort_ncoups = wp->w_ncoups;
    wp->w_ncoups = (int16_t)(wp->w_balloon_term + wp->w_recov_lag);
  }

  if (!take_losses(mbp, wp, lag_cells)) {
    // The lag vectors keep the size they have; a later set-up checks
    // against it again.
    wp->w_recov_lag = (int16_t)(lag_cells - 1);
    return INIT_VECT_TOO_SHORT;
  }

  if (mbp->mb_pctprincipal >= 100 && std::fabs(mbp->mb_pctinterest - 100) <= 1e-6) {
    wp->w_pi_strip = 0;
  } else {
    wp->w_p_strip = mbp->mb_pctprincipal / 100.0;
    wp->w_i_strip = mbp->mb_pctinterest / 100.0;
    wp->w_pi_strip = 1;
  }

  if (wp->w_user_1per_fcn) {
    call_hook(mbp, wp, 0, nullptr);
    if (wp->w_has_forb_features[0]) {
      if ((mbp->mb_addl_vects_bitflag & (1u << 8)) && mbp->mb_vaddl_vects[8])
        mbp->mb_vaddl_vects[8][0] = wp->w_forb_accums[0];
      const double amt = wp->w_forb_accums[2];
      if (wp->w_has_forb_features[2] && amt > 0) {
        if (wp->w_init_payment <= 0 && wp->w_cur_bal > 0)
          wp->w_cur_pi = wp->w_cur_pi * (1 - amt / wp->w_cur_bal);
        wp->w_cur_bal -= amt;
        wp->w_start_balance -= amt;
      }
    }
    if (wp->w_prp_type == 80)
      call_hook(mbp, wp, 8, nullptr);
  }

  if (mbp->mb_vperforming_bal) {
    mbp->mb_vperforming_bal[0] = wp->w_non_performing_status == 1 ? 0.0 : wp->w_cur_bal;
    if (dp->w_deferprn_type > 0)
      mbp->mb_vperforming_bal[0] += dp->w_deferprn_accum;
  }
  if (wp->w_deferint_info.w_deferint_type == 2 && mbp->mb_vdefintbal)
    mbp->mb_vdefintbal[0] = wp->w_deferint_info.w_deferint_accum;

  load_initial_defaults(mbp, wp);
  snapshot_addl(wp);
  accrue_since_last_payment(mbp, wp);

  wp->w_optint_accum_till_pay = wp->w_optint_um_accum_till_pay = wp->w_int_accum_till_pay;
  if (wp->w_ncoups > wp->w_alloc_ncoups)
    wp->w_ncoups = wp->w_alloc_ncoups;
  wp->w_amort_io_amt = std::min(wp->w_amort_io_amt, wp->w_cur_bal);
  wp->w_init_amort_io_amt = std::min(wp->w_init_amort_io_amt, wp->w_cur_bal);

  if (mbp->mb_sm_mbp)
    return cmbs_init_sm_mbp(mbp, mbp->mb_sm_mbp, wp->w_sm_wp);
  return 0;
}

int cmbs_init_sm_mbp(MB *mbp, MB *sm_mbp, MBWORK *sm_wp) {
  MBWORK *w = sm_wp ? sm_wp : sm_mbp->mb_workp;
  if (sm_mbp->mb_vbalance && mbp->mb_vbalance)
    sm_mbp->mb_vbalance[0] = mbp->mb_vbalance[0];
  if (sm_mbp->mb_vperforming_bal) {
    const double *from = mbp->mb_vperforming_bal ? mbp->mb_vperforming_bal : mbp->mb_vbalance;
    if (from)
      sm_mbp->mb_vperforming_bal[0] = from[0];
  }
  sm_mbp->mb_up_mbp = mbp;
  sm_mbp->mb_user_1per_fcn = nullptr;
  sm_mbp->mb_losstype = mbp->mb_losstype;
  sm_mbp->mb_PI_advanced = mbp->mb_PI_advanced;
  sm_mbp->mb_total_repayment_rate = mbp->mb_total_repayment_rate;
  sm_mbp->mb_total_repayment_cap_defaults_frac = mbp->mb_total_repayment_cap_defaults_frac;
  sm_mbp->mb_advance_p_hold = mbp->mb_advance_p_hold;
  sm_mbp->mb_advance_i_hold = mbp->mb_advance_i_hold;
  sm_mbp->mb_balloonloss_special = mbp->mb_balloonloss_special;
  sm_mbp->mb_maturloss_special = mbp->mb_maturloss_special;
  sm_mbp->mb_severity_method = mbp->mb_severity_method;
  sm_mbp->mb_allow_monthly_prepay = mbp->mb_allow_monthly_prepay;
  sm_mbp->mb_allow_monthly_default = mbp->mb_allow_monthly_default;
  sm_mbp->mb_prepay_method = mbp->mb_prepay_method;
  sm_mbp->mb_delinq_type = mbp->mb_delinq_type;
  sm_mbp->mb_vdelinq_rates = mbp->mb_vdelinq_rates;
  // Months become half months.
  sm_mbp->mb_recov_lag = (int16_t)(2 * mbp->mb_recov_lag);
  sm_mbp->mb_n_ym_haircut_rates = 2 * mbp->mb_n_ym_haircut_rates;
  sm_mbp->mb_nlossrates = 2 * mbp->mb_nlossrates;
  sm_mbp->mb_n_vseverity_rates = 2 * mbp->mb_n_vseverity_rates;
  sm_mbp->mb_n_vintloss_severity_rates = 2 * mbp->mb_n_vintloss_severity_rates;
  sm_mbp->mb_n_recov_lags = 2 * mbp->mb_n_recov_lags;
  sm_mbp->mb_n_delayrec_frac = (int16_t)(2 * mbp->mb_n_delayrec_frac);
  sm_mbp->mb_n_intloss_delayrec_frac = (int16_t)(2 * mbp->mb_n_intloss_delayrec_frac);
  sm_mbp->mb_n_partliq_frac = (int16_t)(2 * mbp->mb_n_partliq_frac);
  sm_mbp->mb_advance_nfrac = 2 * mbp->mb_advance_nfrac;
  sm_mbp->mb_n_delinq_rates = 2 * mbp->mb_n_delinq_rates;
  sm_mbp->mb_n_delinq_recov_frac = 2 * mbp->mb_n_delinq_recov_frac;
  sm_mbp->mb_n_delrec_residpmt = 2 * mbp->mb_n_delrec_residpmt;
  sm_mbp->mb_prefund_end_per = (int16_t)(2 * mbp->mb_prefund_end_per);
  sm_mbp->mb_gpm_term = (int16_t)(2 * mbp->mb_gpm_term);
  sm_mbp->mb_amort_freqmon = (int16_t)(2 * mbp->mb_amort_freqmon);
  sm_mbp->mb_next_amort_month = (int16_t)(2 * mbp->mb_next_amort_month);
  sm_mbp->mb_vinit_defaults = nullptr;
  sm_mbp->mb_vinit_severity = nullptr;
  const int status = cmbs_init_workp(sm_mbp, w);
  if (w) {
    // The half-month rates come from the monthly record.
    w->w_prp_type = 101;
    w->w_def_type = 101;
    w->w_use_addl_cf = 0;
  }
  sm_mbp->mb_recalcflows = 0;
  return status;
}

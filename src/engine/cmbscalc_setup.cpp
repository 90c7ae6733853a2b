// Balloon-period losses, dropping a loan's defaults, the recovery lag of a
// period, and the static adjustable-rate and lagged-vector set-up of a work
// record.
#include <algorithm>

#include "engine/mbs.h"

namespace {

// Loan-record vectors of pending losses, indexed by period.
double *MB::*const kLaggedLoanVects[] = {
    &MB::mb_vlossprincipal, &MB::mb_vrecovprincipal, &MB::mb_vinterest,       &MB::mb_vlossinterest,
    &MB::mb_vexcess_intloss, &MB::mb_vnsintshort,    &MB::mb_vdraws,          &MB::mb_vdefintbal,
    &MB::mb_vprepaypenalty,  &MB::mb_vprepaypenalty_points,
};
constexpr int kAccumIntlossOnliq = 4;

bool losses_modelled(const MB *mbp) { return mbp && !mbp->mb_ignore_losses && mbp->mb_vlossprincipal; }

void clear_loan_cell(MB *mbp, int i) {
  for (double *MB::*v : kLaggedLoanVects)
    if (mbp->*v)
      (mbp->*v)[i] = 0;
  if (mbp->mb_vaddl_vects[kAccumIntlossOnliq])
    mbp->mb_vaddl_vects[kAccumIntlossOnliq][i] = 0;
}

// Cell k (months from the period on) of the work record's lagged vectors.
void clear_work_cell(MBWORK *wp, int k) {
  double *zero[] = {wp->w_vliq_surv_factor, wp->w_vliquidate,       wp->w_vnetloss,       wp->w_vintloss_rec,
                    wp->w_vservloss_rec,    wp->w_vforbs_liqs[1],   wp->w_vforbs_liqs[2], wp->w_vforbs_recs[1],
                    wp->w_vforbs_recs[2],   wp->w_vdefrprn_liqs,    wp->w_vdefrprn_recs,  wp->w_vadvance_onliq,
                    wp->w_vintloss_onliq};
  for (double *v : zero)
    if (v)
      v[k] = 0;
  if (wp->w_vintloss_sev)
    wp->w_vintloss_sev[k] = 1;
}

// Loan-record vectors hold mb_alloc_ncoups + 1 cells once sized; a record
// not sized through the allocator is taken at its word.
bool loan_cell_fits(const MB *mbp, int i) { return i >= 0 && (mbp->mb_alloc_ncoups <= 0 || i <= mbp->mb_alloc_ncoups); }

}  // namespace

int cmbs_v_recov_lag(MB *mbp, MBWORK *wp, int cur_per) {
  if (mbp && mbp->mb_up_mbp && mbp->mb_up_mbp->mb_workp)
    return cmbs_v_recov_lag(mbp->mb_up_mbp, mbp->mb_up_mbp->mb_workp, (cur_per + 1) / 2);
  const int n = wp->w_n_recov_lags;
  if (n <= 0 || !mbp || !mbp->mb_vrecov_lags)
    return wp->w_recov_lag_cell1;
  const int o = mbp->mb_assum_vect_offset;
  int i = std::min(cur_per, n - o) + o;
  if (i <= 0)
    i = 1;
  return mbp->mb_vrecov_lags[i];
}

int mbs_need_balloonloss_0_at_lag(MB *mbp, MBWORK *wp, int cur_per) {
  if (!(wp->w_balloonloss_special & 0x10) || wp->w_balloon_term <= 0)
    return 0;
  int lag;
  if (mbp && mbp->mb_up_mbp)
    lag = cmbs_v_recov_lag(mbp, wp, cur_per);
  else if (wp->w_n_recov_lags <= 0 || !mbp || !mbp->mb_vrecov_lags)
    lag = wp->w_recov_lag_cell1;
  else
    lag = cmbs_assum_vect_ival(mbp, &MB::mb_vrecov_lags, wp->w_n_recov_lags, cur_per);
  return wp->w_balloon_term + wp->w_total_balloonext_nmos - wp->w_did_balloonext_nmos - lag < cur_per ? 1 : 0;
}

int cmbs_balloonloss_special(MBWORK *wp, MB *mbp, int *loc_use_0cell_lag, int *loc_do_extend_balloon) {
  const int p = wp->w_cur_per;
  if (mbs_need_balloonloss_0_at_lag(mbp, wp, p))
    wp->w_def_rate = 0;
  if (loc_use_0cell_lag)
    *loc_use_0cell_lag = 0;
  if (!(wp->w_balloonloss_special & 0x0f))
    return 0;

  bool balloon_period;
  if (wp->w_balloon_term >= 1) {
    balloon_period = p == wp->w_balloon_term;
    if ((wp->w_maturloss_special & 2) && (wp->w_amt_type == 5 || wp->w_amt_type == 9) &&
        wp->w_amort_nsched < wp->w_balloon_term)
      balloon_period = p == wp->w_amort_nsched;
  } else {
    int m = wp->w_ncoups;
    if (wp->w_amort_ncoups > 0)
      m = (int)(wp->w_amort_ncoups + 0.999);
    if ((wp->w_amt_type == 5 || wp->w_amt_type == 9) && wp->w_amort_nsched < m)
      m = wp->w_amort_nsched;
    balloon_period = p == m;
  }

  int flags = 0;
  if (balloon_period && mbp && mbp->mb_vlossrates) {
    int extended = 0;
    if (wp->w_user_1per_fcn && wp->w_balloon_term > 0) {
      double extend_frac = 0;
      extended = wp->w_user_1per_fcn(wp->w_user_1per_fcn_arga, wp->w_user_1per_fcn_argb, mbp, 6, &extend_frac);
    }
    if (loc_do_extend_balloon)
      *loc_do_extend_balloon = extended;
    if (extended == 0) {
      flags = wp->w_balloonloss_special;
      const double cell0 = mbp->mb_vlossrates[0];
      if (flags & 0x02)
        wp->w_def_rate = std::clamp(0.01 * cell0, 0.0, 1.0);
      if (flags & 0x04) {
        double sev = mbp->mb_vseverity_rates ? mbp->mb_vseverity_rates[0] : mbp->mb_severity_rate;
        if (wp->w_severity_method == 0 || wp->w_severity_method == 1)
          sev /= 100;
        wp->w_loss_severity = sev;
        wp->w_severity_type = 2;
      }
      if (!(flags & 0x01)) {
        const int t = wp->w_def_type;
        if (t == 6 || t == 16 || t == 21 || t == 23)
          wp->w_def_rate = 0.01 * cell0;
        else
          wp->w_def_value = cell0;
        if (wp->w_def_type == wp->w_orig_def_type) {
          cmbs_def_conv(wp, mbp);
        } else {
          // The type came from the type vector; past its end, its last cell.
          int k = wp->w_nlossrates;
          if (k >= 1)
            k -= mbp->mb_assum_vect_offset;
          if (k < p) {
            const int8_t saved = wp->w_def_type;
            const MB *up = mbp->mb_up_mbp;
            const int *types = up ? up->mb_vlosstypes : mbp->mb_vlosstypes;
            const int last = up ? (wp->w_nlossrates + 1) / 2 : wp->w_nlossrates;
            wp->w_def_type = types && last >= 0 ? (int8_t)types[last] : (int8_t)wp->w_orig_def_type;
            cmbs_def_conv(wp, mbp);
            wp->w_def_type = saved;
          } else {
            cmbs_def_conv(wp, mbp);
          }
        }
      }
    }
  }
  if (loc_use_0cell_lag)
    *loc_use_0cell_lag = flags & 0x08 ? 1 : 0;
  return flags & 0x02 ? 1 : 0;
}

void cmbs_def_cleanup_for_no_hist(MBWORK *wp, MB *mbp, int cur_per) {
  const int p = cur_per;
  wp->w_def_rate = 0;
  wp->w_def_value = 0;
  wp->w_aggu_prp_value = 0;
  wp->w_aggu_def_value = 0;
  const double prev = wp->w_cur_bal;
  double d = 0;
  if (!(wp->w_balloon_term > 0 && wp->w_balloon_term < p)) {
    d = wp->w_def_bal + wp->w_delinq_prnpmt_amt;
    if (wp->w_has_forb_features[2])
      d += wp->w_forb_accums[2] + wp->w_forb_accums_defaulted[2];
  }
  wp->w_cur_bal = prev + d;
  wp->w_delinq_prnpmt_amt = 0;
  wp->w_def_bal = 0;
  for (int k = 0; k < MBWORK_N_FORBS; k++)
    wp->w_forb_accums[k] = wp->w_forb_accums_defaulted[k] = 0;
  // The payment grows with the balance.
  if (prev > 1e-5)
    wp->w_cur_pi = wp->w_cur_pi * wp->w_cur_bal / prev;
  if (d >= wp->w_cur_bal) {
    wp->w_surv_fac_accum = 1;
  } else if (wp->w_cur_bal > 1e-5) {
    wp->w_surv_fac_accum = wp->w_surv_fac_accum / (1 - d / wp->w_cur_bal);
    if (wp->w_surv_fac_accum > 1)
      wp->w_surv_fac_accum = 1;
  }
  if (MBWORK_ADDL *wad = wp->w_wadp) {
    wad->wad_prev_bal = wp->w_cur_bal;
    wad->wad_prev_def_bal = 0;
    for (int k = 0; k < MBWORK_N_FORBS; k++)
      wad->wad_prev_vforb_accums[k] = 0;
    wad->wad_prev_surv_fac_accum = wp->w_surv_fac_accum;
    wad->wad_prev_delinq_prncapp_fac_accum = wp->w_delinq_prncapp_fac_accum;
  }
  if (losses_modelled(mbp)) {
    for (int i = p; i <= p + wp->w_recov_lag && i <= wp->w_alloc_ncoups; i++)
      if (loan_cell_fits(mbp, i))
        clear_loan_cell(mbp, i);
    for (int i = p; i <= p + wp->w_recov_lag - 1; i++)
      clear_work_cell(wp, i - p);
  }
}

void cmbs_init_lagged_vects(MB *mbp, MBWORK *wp, int start_per, int end_per) {
  const int s = start_per, e = end_per;
  if (e < s)
    return;
  if (losses_modelled(mbp)) {
    const int n = wp->w_alloc_ncoups != 0 && wp->w_alloc_ncoups < e ? wp->w_alloc_ncoups - s + 1 : e - s + 1;
    for (int i = s; i < s + n; i++)
      if (loan_cell_fits(mbp, i))
        clear_loan_cell(mbp, i);
  }
  // The work vectors hold w_recov_lag + 1 cells.
  const int cells = std::min(e - s, wp->w_recov_lag + 1);
  for (int k = 0; k < cells; k++)
    clear_work_cell(wp, k);
}

void cmbs_init_workp_arm_static(MB *mbp, MBWORK *wp, int is_nextarm) {
  wp->w_arm_index_multiplier = mbp->mb_arm_index_multiplier;
  wp->w_netmargin = mbp->mb_netmargin;

  if (is_nextarm && mbp->mb_arm_sync_paydate) {
    if (wp->w_to_int_reset != 1)
      wp->w_to_int_reset = (int16_t)(wp->w_is_pmt_month ? 2 : wp->w_next_pmt_month + 2);
    if (mbp->mb_arm_sync_int)
      wp->w_to_pay_reset = wp->w_to_int_reset;
    else
      wp->w_to_pay_reset =
          (int16_t)((mbp->mb_paym_ntillreset < 1 ? wp->w_to_int_reset : mbp->mb_paym_ntillreset) + 1);
  } else {
    wp->w_to_int_reset = mbp->mb_ntillreset;
    wp->w_to_pay_reset = mbp->mb_paym_ntillreset < 1 ? mbp->mb_ntillreset : mbp->mb_paym_ntillreset;
    if (is_nextarm) {
      wp->w_to_int_reset++;
      wp->w_to_pay_reset++;
    }
  }

  wp->w_pay_incr_cap = 0.01 * mbp->mb_cappayment;
  wp->w_pay_decr_cap = mbp->mb_flrpayment > 0 ? 0.01 * mbp->mb_flrpayment : wp->w_pay_incr_cap;

  if (wp->w_can_draw == 0)
    wp->w_can_negam = (int8_t)mbp->mb_can_negam;
  if (mbp->mb_can_negam > 99)
    wp->w_can_negam = (int8_t)(mbp->mb_can_negam - 100);
  if (wp->w_can_negam)
    wp->w_negam_limit_amt = mbp->mb_origbalance * mbp->mb_negam / 100;

  if (is_nextarm) {
    // A zero in the next stage's terms keeps the running value.
    if (mbp->mb_arm_in_teaser)
      wp->w_arm_in_teaser = mbp->mb_arm_in_teaser;
    if (mbp->mb_arm_init_recastper > 0)
      wp->w_arm_init_recastper = mbp->mb_arm_init_recastper;
    if (mbp->mb_init_percap > 0)
      wp->w_init_percap = mbp->mb_init_percap;
    if (mbp->mb_init_perflr > 0)
      wp->w_init_perflr = mbp->mb_init_perflr;
  } else {
    wp->w_nextarm_force_reset = 0;
    wp->w_indexval = mbp->mb_arm_indexval;
    wp->w_prev_indexval = mbp->mb_arm_prev_indexval;
    wp->w_arm_in_teaser = mbp->mb_arm_in_teaser;
    wp->w_arm_init_recastper = mbp->mb_arm_init_recastper;
    wp->w_init_percap = mbp->mb_init_percap;
    wp->w_init_perflr = mbp->mb_init_perflr;
  }

  wp->w_negam_limit_reached = 0;
  wp->w_negam_limit_action = mbp->mb_negam_limit_action;
  wp->w_arm_recastper = mbp->mb_arm_recastper;
  wp->w_caplife = mbp->mb_caplife;
  wp->w_capresetper = mbp->mb_capresetper;
  wp->w_flrlife = mbp->mb_flrlife;
  wp->w_flrresetper = mbp->mb_flrresetper;
  wp->w_resetper = mbp->mb_resetper;
  wp->w_paym_resetper = mbp->mb_paym_resetper;
  wp->w_arm_amort_type = mbp->mb_arm_amort_type;
  wp->w_rounding_method = (int8_t)mbp->mb_rounding_method;
  wp->w_arm_minpmt_frac = 0.01 * mbp->mb_arm_minpmt_pct;
  for (int k = 0; k < MB_N_ARMROUND; k++)
    wp->w_v_armround[k] = mbp->mb_v_armround ? mbp->mb_v_armround[k] : MBARMROUND{};

  if (!is_nextarm) {
    // A reset due at once forecasts its first one a reset period later.
    const int first = wp->w_to_int_reset - 1;
    wp->w_1st_forecast_int_reset = (int16_t)(first < 1 ? wp->w_resetper : first);
    wp->w_1st_forecast_pay_reset = wp->w_to_pay_reset;
  }
}

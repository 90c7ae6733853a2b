// The loan calculator: one loan period and the driver over a loan's life.
#include <algorithm>

#include "engine/cmbscalc_int.h"

namespace {

int call_hook(MB *mbp, MBWORK *wp, int step, void *slot) {
  if (!wp->w_user_1per_fcn)
    return 0;
  return wp->w_user_1per_fcn(wp->w_user_1per_fcn_arga, wp->w_user_1per_fcn_argb, mbp, step, slot);
}

// What one period tells the driver besides its code.
struct PerResult {
  int code = 0;
  bool computed = false;  // the period reached its cash flows
};

void period_start_snapshot(MBWORK *wp) {
  if (MBWORK_ADDL *a = wp->w_wadp) {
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
    a->wad_addl_forb_payoff_basis = a->wad_addl_forb_payoff_basis * wp->w_surv_fac_one_per;
    a->wad_prev_surv_fac_accum = wp->w_surv_fac_accum;
    a->wad_prev_delinq_prncapp_fac_accum = wp->w_delinq_prncapp_fac_accum;
    a->wad_at_1st_arm_int_reset =
        (int8_t)((wp->w_to_int_reset == 1 || (wp->w_nextarm_force_reset & 4)) && wp->w_arm_in_teaser);
    a->wad_cur_schprincipal = 0;
    a->wad_cur_prepay_amt = 0;
  }
  wp->w_did_recast_this_per = 0;
  if (wp->w_addl_balred_surv_fac != 1.0)
    wp->w_cur_pi = wp->w_cur_pi * wp->w_addl_balred_surv_fac;
  wp->w_addl_balred_surv_fac = 1.0;
  if (MBWORK_ADDL *a = wp->w_wadp) {
    for (double &v : a->wad_v_cfadj_amt)
      v = 0;
    a->wad_sched_loss_amt = 0;
    a->wad_addl_cash_amt = 0;
    a->wad_int_reduce_rate = 0;
    a->wad_cur_schp_adj_from_balloon = 0;
    a->wad_sell_collat_princ = 0;
    a->wad_cur_pikamt = 0;
  }
}

void clear_period_amounts(MBWORK *wp) {
  W_DEFERINT *di = &wp->w_deferint_info;
  di->w_deferint_defaulted = 0;
  di->w_deferint_recovered = 0;
  di->w_deferint_prepaid = 0;
  di->w_deferint_matured = 0;
  if (di->w_deferint_type == 2)
    di->w_deferint_cur = 0;
  W_DEFERPRN *dp = &wp->w_deferprn_info;
  dp->w_deferprn_defaulted = 0;
  dp->w_deferprn_recovered = 0;
  dp->w_deferprn_prepaid = 0;
  dp->w_deferprn_matured = 0;
}

void zero_rates(MBWORK *wp) {
  wp->w_serv_rate_face = 0;
  wp->w_gross_rate_face = 0;
  wp->w_serv_rate_fracper = 0;
  wp->w_gross_rate_fracper = 0;
  wp->w_gross_ratemod_fracper = 0;
  wp->w_special_serv_rate_fracper = 0;
  if (MBWORK_ADDL *a = wp->w_wadp) {
    a->wad_ratemod_reduction_applied = 0;
    a->wad_bp_ratered_applied = 0;
  }
  wp->w_yet_unrecovered = 0;
}

void period_end(MB *mbp, MBWORK *wp, const WADPARAM *wpp, int cur_per, int code,
                SAVE_CFASSUM_NO_ACTIVITY *savecfa) {
  const double balloon_part = wpp->wadparam_cur_ballon_as_prepay;
  if (MBWORK_ADDL *a = wp->w_wadp) {
    a->wad_cur_schbalance = wpp->wadparam_cur_schbalance;
    a->wad_cur_schprincipal = wpp->wadparam_cur_schprincipal - balloon_part;
    a->wad_cur_prepay_amt = wpp->wadparam_cur_prpprincipal + balloon_part;
    a->wad_mbs_ret_val = code;
    a->wad_cur_prp_rate = wp->w_prp_rate;
    bool forb = false;
    for (int8_t f : wp->w_has_forb_features)
      forb = forb || f;
    if (forb && !wp->w_has_forb_features[2])
      a->wad_forb_new_def_amt = 0;
  }
  if (wp->w_use_vnetrates_as_output) {
    const double serv = wp->w_serv_rate_face;
    if (mbp->mb_vnetrates)
      mbp->mb_vnetrates[cur_per] = wp->w_gross_rate_face - serv;
    if (mbp->mb_vnetrates_um) {
      double um = wp->w_gross_rate_face_um;
      if (um == -1e20)
        um = wp->w_gross_rate_face + (wp->w_wadp ? wp->w_wadp->wad_ratemod_reduction_applied : 0.0);
      mbp->mb_vnetrates_um[cur_per] = um - serv;
    }
    if (mbp->mb_vservrates)
      mbp->mb_vservrates[cur_per] = serv;
  }
  call_hook(mbp, wp, 13, savecfa);
}

PerResult one_period(MB *mbp, WADPARAM *wadparamp, SAVE_CFASSUM_NO_ACTIVITY *savecfa) {
  MBWORK *wp = mbp->mb_workp;
  if (mbp->mb_recalcflows) {
    if (mbp->mb_recalcflows != 2)
      if (const int rc = cmbs_init_workp(mbp, wp))
        return {rc};
    if (!wp)
      return {1};
    mbp->mb_recalcflows = 0;
  }
  if (!wp)
    return {1};

  const int cur_per = ++wp->w_cur_per;
  WADPARAM local{};
  WADPARAM *wpp = wadparamp ? wadparamp : &local;
  wpp->wadparam_cur_ballon_as_prepay = 0;

  if (wp->w_non_monthly || wp->w_next_pmt_month > 0)
    mbs_is_pmt_month(wp);
  if (wp->w_amort_freqmon > 0)
    mbs_is_amort_month(wp);

  wp->w_cur_pi = wp->w_cur_pi * wp->w_surv_fac_one_per;
  W_DEFERINT *di = &wp->w_deferint_info;
  if (di->w_deferint_type == 2 && di->w_deferint_sac_curbal > 0) {
    di->w_deferint_sac_curbal = di->w_deferint_sac_curbal * wp->w_surv_fac_one_per;
    if (di->w_deferint_sac_curbal < 1e-10)
      di->w_deferint_sac_curbal = 1e-10;
  }

  if (wp->w_user_1per_fcn) {
    period_start_snapshot(wp);
    if (const int r = call_hook(mbp, wp, 1, savecfa))
      return {r - 1};
    if (cur_per == 1 && wp->w_amort_start_age <= 1 && (wp->w_amt_type == 1 || wp->w_amt_type == 8) &&
        wp->w_int_type == 1 && wp->w_init_payment == 0)
      wp->w_calc_init_payment = wp->w_cur_pi;
  } else if (mbp->mb_vdays_accrued) {
    mbp->mb_vdays_accrued[cur_per] = 30;
  }

  const int ncoups = wp->w_ncoups;
  const double prev_bal = wp->w_cur_bal;
  W_NOTIONALBAL *nb = &wp->w_notionalbal_info;
  if (nb->w_notionalbal_reset_method)
    nb->w_notionalbal_ratio = wp->w_cur_bal > 1e-10 ? nb->w_notionalbal_curbal / wp->w_cur_bal : 1.0;
  clear_period_amounts(wp);

  int code = 0;
  if (mbp->mb_sm_mbp) {
    code = cmbs_calcflow_freq_sm(mbp, mbp->mb_sm_mbp, wpp);
  } else {
    if (cur_per > ncoups)
      return {2};
    if (prev_bal <= 1e-200 && wp->w_sched_special != 2 && wp->w_def_bal < 0.005 && wp->w_yet_unrecovered < 0.005 &&
        wp->w_delinq_prnpmt_amt < 0.005 && wp->w_delinq_intpmt_amt < 0.005 &&
        mbs_maybe_cf_endcoup(mbp, wp, cur_per, nullptr, nullptr, nullptr, nullptr)) {
      zero_rates(wp);
      code = 2;
    }
    code = cmbs_cash_flow_stages(mbp, wp, wpp, cur_per, code);
    if (code == 1 || code == 3)
      return {code};
  }

  if (wp->w_ps_vpaydown_frac)
    wp->w_ps_vpaydown_frac[cur_per] = 1 - wp->w_surv_fac_one_per;
  if (wp->w_use_vnetrates_as_output && mbp->mb_vnetmargin)
    mbp->mb_vnetmargin[cur_per] = wp->w_netmargin;
  if (cur_per == 1) {
    wp->w_gross_rate_face_1st = wp->w_gross_rate_face;
    wp->w_serv_rate_face_1st = wp->w_serv_rate_face;
  }
  if (wp->w_user_1per_fcn)
    period_end(mbp, wp, wpp, cur_per, code, savecfa);
  return {code, true};
}

// Every way out of a period, also an error raised inside the hook.
PerResult one_period_framed(MB *mbp, WADPARAM *wadparamp) {
  SAVE_CFASSUM_NO_ACTIVITY savecfa{};
  auto leave = [&] {
    if (MBWORK *wp = mbp->mb_workp) {
      mbp->mb_use_vnetrates_as_output = (uint8_t)wp->w_use_vnetrates_as_output;
      if (savecfa.savecfa_in_use_flag)
        call_hook(mbp, wp, 27, &savecfa);
    }
  };
  PerResult res;
  try {
    res = one_period(mbp, wadparamp, &savecfa);
  } catch (...) {
    leave();
    throw;
  }
  leave();
  return res;
}

void zero_cell(double *v, int i) {
  if (v)
    v[i] = 0;
}

// Cells of an ended loan from period i on read as no cash flow.
void clear_cell(MB *mbp, int i) {
  for (double *v : {mbp->mb_vinterest, mbp->mb_vprincipal, mbp->mb_vcashflow, mbp->mb_vbalance,
                    mbp->mb_vschedprincipal, mbp->mb_vballoon_as_prepay, mbp->mb_voptimalinterest,
                    mbp->mb_voptimalinterest_um, mbp->mb_vprepaypenalty, mbp->mb_vprepaypenalty_points,
                    mbp->mb_vdeferint, mbp->mb_vdefintbal})
    zero_cell(v, i);
  if (!mbp->mb_ignore_losses && mbp->mb_vlossprincipal) {
    for (double *v : {mbp->mb_vlossinterest, mbp->mb_vexcess_intloss, mbp->mb_vrecovprincipal,
                      mbp->mb_vlossprincipal, mbp->mb_vrecov_as_rpl, mbp->mb_vdraws, mbp->mb_vnsintshort,
                      mbp->mb_vperforming_bal, mbp->mb_vdefintbal, mbp->mb_vintaccumtillpay})
      zero_cell(v, i);
    for (int k = 0; k < MB_N_ADDL_VECTS; k++)
      if (mbp->mb_addl_vects_bitflag & (1u << k))
        zero_cell(mbp->mb_vaddl_vects[k], i);
  }
  if (mbp->mb_vpikcurbal)
    for (double *v : {mbp->mb_vpikcurbal, mbp->mb_vpikdefbal, mbp->mb_vpikcurpmt, mbp->mb_vpikcuramt})
      zero_cell(v, i);
  if (mbp->mb_vservfeeamt)
    for (double *v : {mbp->mb_vservfeeamt, mbp->mb_vdefaultamt, mbp->mb_vgrossrate, mbp->mb_vgrossmargin})
      zero_cell(v, i);
}

}  // namespace

int cmbs_calcflow_one_per(MB *mbp, WADPARAM *wadparamp) {
  return one_period_framed(mbp, wadparamp).code;
}

// Stand-in for the semi-monthly sub-model, which comes with a later issue.
int cmbs_calcflow_freq_sm(MB *, MB *, WADPARAM *) {
  return 3;
}

int cmbs__calcflows_limited(MB *mbp, int min_to_month, int max_to_month) {
  if (mbp->mb_recalcflows == 0)
    return -1;
  if (mbp->mb_vbalance)
    mbp->mb_vbalance[0] = mbp->mb_curbalance;
  if (mbp->mb_vperforming_bal)
    mbp->mb_vperforming_bal[0] = mbp->mb_curbalance;
  // Cells past the allocation are never cleared.
  if (mbp->mb_alloc_max_cf_vectsize > 0)
    min_to_month = std::min(min_to_month, mbp->mb_alloc_max_cf_vectsize + 20);
  for (int ith_per = 1; ith_per <= max_to_month; ith_per++) {
    const PerResult r = one_period_framed(mbp, nullptr);
    if (r.code == 0)
      continue;
    if (r.code != 2) {
      mbp->mb_recalcflows = 1;
      return -3;
    }
    // The ending period reads as no cash flow, also when it computed some
    // (maturity with a residual left).
    const int last = ith_per - 1;
    mbp->mb_timeseries_actual_remterm = (int16_t)last;
    mbp->mb_recalcflows = 1;
    if (last == 0)
      return -2;
    for (int i = last + 1; i <= min_to_month; i++)
      clear_cell(mbp, i);
    return last;
  }
  mbp->mb_recalcflows = 1;
  return max_to_month;
}

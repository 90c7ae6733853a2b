// Delinquency and forbearance of a loan period: missed payments that come
// back, are lost or capitalised later, and forborne amounts that accumulate
// and are resolved by prepayment, liquidation, balloon or maturity.
#include <algorithm>
#include <cmath>

#include "engine/cmbscalc_int.h"

namespace {

int hook(Per &s, int step, void *slot) {
  MBWORK *wp = s.wp;
  if (!wp->w_user_1per_fcn)
    return 0;
  return wp->w_user_1per_fcn(wp->w_user_1per_fcn_arga, wp->w_user_1per_fcn_argb, s.mbp, step, slot);
}

void scale_accums(MBWORK *wp, double f) {
  for (int k = 0; k < MBWORK_N_FORBS; k++)
    if (wp->w_has_forb_features[k])
      wp->w_forb_accums[k] *= f;
}

int forb_kind(const MBWORK *wp) { return wp->w_has_forb_features[0] == 2 ? 2 : 1; }

bool in_last_amort_period(const Per &s) { return s.p >= (int)(0.99 + s.amort_term); }

}  // namespace

// ---- forbearance --------------------------------------------------------

void cmbs_per_forbearance_start(Per &s) {
  MBWORK *wp = s.wp;
  for (int k = 0; k < MBWORK_N_FORBS; k++) {
    s.fb_open[k] = wp->w_forb_accums[k];
    s.fb_open_def[k] = wp->w_forb_accums_defaulted[k];
  }
  s.F = 0;
  s.fb_fracs_set = false;
  if (MBWORK_ADDL *a = wp->w_wadp)
    a->wad_forb_recov_from_curper = 0;
}

void cmbs_per_forbearance_amount(Per &s, double f) {
  MBWORK *wp = s.wp;
  double *acc = wp->w_forb_accums;
  if (f > 0) {
    acc[0] += f;
    acc[forb_kind(wp)] += f;
    if (forb_kind(wp) == 2)
      s.wpp->wadparam_cur_schbalance -= f;
  } else if (f < 0) {
    f = std::max(f, -acc[0]);
    const double x = acc[0] != 0 ? std::clamp(-f / acc[0], 0.0, 1.0) : 0;
    s.fb_resolved[4] += x * acc[0];
    s.fb_resolved_loss[4] += x * acc[1];
    scale_accums(wp, 1 - x);
  }
  s.F = f;
}

void cmbs_per_forbearance_adjust(Per &s, double g) {
  MBWORK *wp = s.wp;
  double *acc = wp->w_forb_accums;
  const int kind = forb_kind(wp);
  if (s.F > 0) {
    acc[0] += g;
    acc[kind] += g;
    if (kind == 2)
      s.cur_balance -= g;
  } else if (s.F < 0) {
    if (std::fabs(acc[0]) > 0.001) {
      scale_accums(wp, 1 + g / acc[0]);
    } else {
      acc[0] += g;
      acc[kind] += g;
    }
    s.fb_resolved[4] -= g;
  }
  s.F += g;
}

void cmbs_per_forbearance_prepaid(Per &s) {
  MBWORK *wp = s.wp;
  double *acc = wp->w_forb_accums;
  const double r = std::min((s.fb_open[0] + s.F) * s.prp_rate, acc[0]);
  s.fb_resolved[1] = r;
  const double x = acc[0] != 0 ? std::clamp(r / acc[0], 0.0, 1.0) : 0;
  s.fb_resolved_loss[1] = x * acc[1];
  scale_accums(wp, 1 - x);
  if (s.F > 0)
    s.fb_prepaid_curper = s.F * s.prp_rate;
}

void cmbs_per_forbearance_balloon(Per &s) {
  MBWORK *wp = s.wp;
  double *acc = wp->w_forb_accums;
  s.fb_resolved[0] += s.balloon_d * acc[0];
  s.fb_resolved_loss[0] += s.balloon_d * acc[1];
  scale_accums(wp, s.balloon_e);
  s.fb_recov_from_curper = s.balloon_e * s.fb_recov_from_curper + (s.F > 0 ? s.balloon_d * s.F : 0);
}

void cmbs_per_forbearance_resolution(Per &s) {
  MBWORK *wp = s.wp;
  if (!wp->w_has_forb_features[0])
    return;
  double *acc = wp->w_forb_accums;
  if (in_last_amort_period(s)) {
    s.fb_resolved[0] += acc[0];
    s.fb_resolved_loss[0] += acc[1];
    for (int k = 0; k < MBWORK_N_FORBS; k++)
      if (wp->w_has_forb_features[k])
        acc[k] = 0;
    if (s.F > 0)
      s.fb_recov_from_curper = s.F;
  }
  auto set_fracs = [&] {
    if (s.fb_fracs_set)
      return;
    const double init[PER_N_FORB_WAYS] = {1, 1, 1, 0, 1};
    std::copy(init, init + PER_N_FORB_WAYS, s.fb_fracs);
    hook(s, 26, s.fb_fracs);
    s.fb_fracs_set = true;
  };
  if (s.fb_resolved[0] > 0 || s.fb_resolved[1] > 0 || s.fb_resolved[4] > 0) {
    set_fracs();
    for (int j : {0, 1, 4}) {
      s.fb_recoved[j] = s.fb_fracs[j] * s.fb_resolved[j];
      s.fb_recoved_loss[j] = s.fb_fracs[j] * s.fb_resolved_loss[j];
    }
    s.fb_recov_from_curper = s.fb_fracs[1] * s.fb_prepaid_curper + s.fb_fracs[0] * s.fb_recov_from_curper;
  } else {
    s.fb_recov_from_curper = 0;
  }
  const double total = s.fb_recoved[0] + s.fb_recoved[1] + s.fb_recoved[2] + s.fb_recoved[4];
  s.cur_principal += total;
  s.cur_recov += total;
  s.fb_recovered = total;
  if (wp->w_has_forb_features[2])
    s.cur_loss += (s.fb_open[2] + s.fb_open_def[2]) - (acc[2] + wp->w_forb_accums_defaulted[2]);
  if (forb_kind(wp) == 2 && s.F > 0)
    s.cur_loss += s.F;
  if (s.mbp->mb_vrecov_pending && acc[0] > 0) {
    set_fracs();
    wp->w_defbal_recov_pending += s.fb_fracs[3] * acc[0];
  }
  if (wp->w_treat_forb_recov_as_rpl && wp->w_has_forb_features[1]) {
    double loss = 0;
    for (double v : s.fb_recoved_loss)
      loss += v;
    if (forb_kind(wp) == 1)
      loss -= s.fb_recov_from_curper;
    s.recov_as_rpl = std::max(loss, 0.0);
  }
  if (MBWORK_ADDL *a = wp->w_wadp) {
    a->wad_forb_new_def_amt = wp->w_has_forb_features[2] ? s.fb_new_def[2] : 0;
    a->wad_forb_recov_from_curper = s.fb_recov_from_curper;
    // The hook record keeps the ways it knows: balloon or maturity,
    // prepayment and liquidation.
    for (int j = 0; j < MBWORK_N_FORBS; j++) {
      a->wad_forb_v_resolved[j] = s.fb_resolved[j];
      a->wad_forb_v_recoved[j] = s.fb_recoved[j];
      a->wad_forb_v_resolved_loss[j] = s.fb_resolved_loss[j];
      a->wad_forb_v_recoved_loss[j] = s.fb_recoved_loss[j];
    }
  }
}

// ---- delinquency ----------------------------------------------------------

double cmbs_per_delinquency_rate(Per &s) {
  MB *mbp = s.mbp;
  MBWORK *wp = s.wp;
  const MB *src = mbp->mb_up_mbp ? mbp->mb_up_mbp : mbp;
  if (!src->mb_vdelinq_rates || (wp->w_prefund_end_per > 0 && s.p <= wp->w_prefund_end_per))
    return 0;
  double rate = cmbs_assum_vect_val(mbp, &MB::mb_vdelinq_rates, wp->w_n_delinq_rates, s.p) * 0.01;
  if (wp->w_aggdelinq_factor > 0)
    rate = std::min(rate / wp->w_aggdelinq_factor, 1.0);
  else if (wp->w_aggdelinq_factor < 0)
    rate = 0;
  if (rate > 0 && (wp->w_non_performing_status == 1 || wp->w_non_performing_status == 4 || hook(s, 28, nullptr)))
    rate = 0;
  if (wp->w_delinq_type == 2 && rate > 0) {
    const double bal = s.prev_bal - wp->w_new_def_amt;
    const double amt = rate * wp->w_origbalance;
    rate = amt >= bal || bal <= 0 ? 1 : amt / bal;
  }
  return rate;
}

void cmbs_per_delinquency(Per &s) {
  MB *mbp = s.mbp;
  MBWORK *wp = s.wp;
  WADPARAM *wpp = s.wpp;
  WADDELINQ *out = wp->w_wadp ? &wp->w_wadp->wad_delinq : &wpp->wadparam_delinq;
  *out = WADDELINQ{};
  const int n = wp->w_n_delinq_recov_frac;
  double *rp = wp->w_vdelrec_prnpmt, *ri = wp->w_vdelrec_intpmt, *rf = wp->w_vdelrec_servfee,
         *rl = wp->w_vdelrec_prnlost;
  if (wp->w_n_delinq_rates <= 0 || n <= 0 || !rp || !ri || !rf || !rl)
    return;
  const double rate = cmbs_per_delinquency_rate(s);
  s.dq_rate = rate;

  double pbase = s.dq_prin_base + (s.balloon_period ? s.balloon_whole : 0);
  double ibase = s.dq_int_base, fbase = s.dq_fee_base;
  if (wp->w_delinq_advanced == 2) {
    pbase += s.prin_advanced;
    ibase += s.int_advanced;
    fbase += s.fee_advanced;
  }
  double dp = pbase * rate, di = ibase * rate, df = fbase * rate;
  double dnon = (s.balloon_period ? wpp->wadparam_cur_ballon_as_prepay : 0) * rate;
  double adv_p = 0;
  if (wp->w_delinq_advanced) {
    adv_p = dp * wp->w_delinq_p_advance_frac;
    const double adv_i = di * wp->w_delinq_i_advance_frac;
    s.dq_prin_advanced = adv_p;
    s.dq_int_advanced = adv_i;
    wp->w_delinq_interest_advanced = adv_i;
    dp -= adv_p;
    di -= adv_i;
    df *= 1 - wp->w_delinq_i_advance_frac;
    dnon *= 1 - wp->w_delinq_p_advance_frac;
    if (wp->w_pi_advanced & 64) {
      s.cur_interest -= df;
      s.intloss += df;
      df = 0;
    }
  }
  out->waddelinq_delinq_balance = (s.prev_bal - wp->w_new_def_amt) * rate;
  out->waddelinq_delinq_principal = dp;
  out->waddelinq_delinq_interest = di;
  out->waddelinq_delinq_princcapped = 0;

  // The recovery schedule, registers indexed by delay (cell 0 = now).
  const MB *up = mbp->mb_up_mbp;
  rp[0] = ri[0] = rf[0] = rl[0] = 0;
  double sum = 0;
  int code = 0, code_at = 0;
  for (int d = 1; d <= n; d++) {
    rp[d - 1] += rp[d];
    ri[d - 1] += ri[d];
    rf[d - 1] += rf[d];
    rl[d - 1] += rl[d];
    double f = 0;
    if (!code) {
      if (up)
        f = cmbs_sm_assum_delay_frac(up, up->mb_vdelinq_recov_frac, mbp, d);
      else
        f = mbp->mb_vdelinq_recov_frac ? mbp->mb_vdelinq_recov_frac[d] : 0;
      if (f == -1 || f == -2 || f == -3) {
        code = (int)f;
        code_at = d;
        f = 0;
      } else if (f < 0) {
        f = 0;
      }
      f = std::min(f, 1 - sum);
      sum += f;
    }
    rp[d] = dp * f;
    ri[d] = di * f;
    rf[d] = df * f;
    rl[d] = 0;
  }
  double rest = (1 - sum) * dp;
  if (code == -2 || code == -3) {
    const double paid = rest * s.prp_rate;
    dp -= paid;
    double rem = rest - paid;
    const double schbal = wpp->wadparam_cur_schbalance;
    const bool cannot = in_last_amort_period(s) || wp->w_surv_fac_one_per <= 0 || schbal == 0 ||
                        std::fabs(schbal) <= 1e-12 * std::fabs(s.prev_bal) || !(rem < 1e20 * s.cur_balance) ||
                        std::fabs(s.cur_balance) <= 1e-9;
    if (!cannot) {
      const double f = 1 + rem / s.cur_balance;
      wp->w_delinq_prncapp_fac_accum *= f;
      wp->w_surv_fac_one_per *= f;
      s.cur_balance += rem;
      out->waddelinq_delinq_princcapped = rem;
    } else if (code == -2) {
      rl[0] += rem;
    } else {
      dp -= rem;
    }
  } else if (rest != 0) {
    const int at = code == -1 ? std::min(code_at - 1, n) : 0;
    rl[at] += rest;
  }

  out->waddelinq_delinq_princpayback = rp[0];
  out->waddelinq_delinq_intpayback = ri[0];
  dp -= rp[0];
  di -= ri[0];
  df -= rf[0];
  const double lost = rl[0];
  double pend_p = 0, pend_i = 0;
  int last = 0;
  for (int d = 1; d <= n; d++) {
    pend_p += rp[d] + rl[d];
    pend_i += ri[d];
    if (rp[d] != 0 || ri[d] != 0 || rf[d] != 0 || rl[d] != 0)
      last = d;
  }
  wp->w_delinq_prnpmt_amt = pend_p;
  wp->w_delinq_intpmt_amt = pend_i;
  if (last && s.p + last > wp->w_ncoups) {
    if (wp->w_amort_ncoups == 0)
      wp->w_amort_ncoups = wp->w_ncoups;
    wp->w_ncoups = (int16_t)std::min<int>(s.p + last, wp->w_alloc_ncoups);
  }

  s.cur_interest -= di;
  s.serv_fee_amt -= df;
  s.cur_principal -= dp;
  wpp->wadparam_cur_schprincipal -= dp - dnon;
  s.cur_loss += lost;
  s.dq_prin_lost_default = lost;
  hook(s, 22, nullptr);
}

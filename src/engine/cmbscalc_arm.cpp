// Adjustable-rate resets: the index to a capped, floored and rounded net
// rate, rate modifications, payment resets within their caps, and the
// negative-amortisation limit with its recast dates.
#include <algorithm>
#include <cmath>

#include "engine/mbs.h"
#include "sys/commutil.h"

namespace {

enum : int8_t { RATEMOD_ACTIVE = 1, RATEMOD_FIRST = 2, RATEMOD_LAST = 4 };

bool ratemod_holds_payment(const MBWORK *wp) {
  return wp->w_wadp && (wp->w_wadp->wad_ratemod_active & RATEMOD_LAST);
}

// Re-applies the rate modifications and the basis-point reduction to the
// freshly reset gross rate.
void apply_ratemods(MBWORK *wp) {
  MBWORK_ADDL *a = wp->w_wadp;
  if (!a)
    return;
  a->wad_ratemod_active = 0;
  a->wad_ratemod_reduction_applied = 0;
  bool first_active = false, last = false;
  for (const WAD_RATEMOD *m = &a->wad_ratemod; m && m->wadratemod_method != -1; m = m->wadratemod_next) {
    const double v = m->wadratemod_value;
    if (v == -999)
      continue;
    double base;
    if (m->wadratemod_ratebasis == 0) {
      base = v == -998 ? wp->w_gross_rate_face_prev : wp->w_gross_rate_face;
    } else if (m->wadratemod_ratebasis == 1) {
      base = wp->w_gross_rate_face_start;
      a->wad_ratemod_active |= RATEMOD_ACTIVE;
      if (v == -998)
        a->wad_ratemod_active |= RATEMOD_LAST;
    } else {
      continue;
    }
    double rate = wp->w_gross_rate_face;
    if (v == -998) {
      if (!a->wad_ratemod_active)
        first_active = true;
      a->wad_ratemod_active |= RATEMOD_ACTIVE;
      last = true;
      rate = base;
    } else {
      bool changed = true;
      switch (m->wadratemod_method) {
        case 0: {
          double cut = v;
          if (v > base && base > 0)
            cut = wp->w_gross_rate_face;
          else if (v > base && v > 0)
            cut = 0;
          changed = v != 0;
          rate = base - cut;
          break;
        }
        case 1:
          changed = v != 0;
          rate = base * (1 - std::min(v, 1.0));
          break;
        case 2:
          rate = std::max(v, 0.0);
          break;
        case 3:
          rate = std::min(rate, v);
          break;
        default:
          changed = false;
          break;
      }
      if (!changed)
        rate = wp->w_gross_rate_face;
      else {
        a->wad_ratemod_active |= RATEMOD_ACTIVE;
        last = false;
      }
    }
    a->wad_ratemod_reduction_applied += wp->w_gross_rate_face - rate;
    wp->w_gross_rate_face = rate;
  }
  if (first_active)
    a->wad_ratemod_active |= RATEMOD_FIRST;
  if (last)
    a->wad_ratemod_active |= RATEMOD_LAST;
  a->wad_bp_ratered_applied = 0;
  if (std::fabs(a->wad_bp_ratered_face) > 1e-8) {
    const double cut = std::min(a->wad_bp_ratered_face, wp->w_gross_rate_face);
    wp->w_gross_rate_face -= cut;
    a->wad_bp_ratered_applied = cut;
  }
}

}  // namespace

double cmbs_round_coupon(double coupon, int round_method) {
  switch (round_method) {
    case 1:
      return (double)(long long)(coupon * 8 + 0.5) / 8;
    case 2:
      return (double)(long long)(coupon * 1000 + 0.5) / 1000;
    case 3:
      return (double)(long long)(coupon * 8 + 0.999) / 8;
    default:
      return coupon;
  }
}

double mbs_round_rate(double rate, const MBARMROUND *roundp) {
  const double u = roundp->mbarmr_unit;
  switch (roundp->mbarmr_method) {
    case 1:
      return orvel_ceil(rate, u, 1e-12);
    case 2:
      return orvel_ceil(rate, -u, 1e-12);
    case 3:
      return orvel_ceil(rate + u / 2, -u, 1e-12);
    default:
      return rate;
  }
}

double mbs_index_to_rate(MB *mbp, double cur_rate, double new_index) {
  MBWORK *wp = mbp->mb_workp;
  wp->w_prev_indexval = wp->w_indexval;
  wp->w_indexval = new_index;
  double index = new_index;
  const bool rules = wp->w_rounding_method == 4;
  if (rules)
    index = mbs_round_rate(index, &wp->w_v_armround[0]);
  if (wp->w_arm_index_multiplier != 0)
    index *= wp->w_arm_index_multiplier;
  double rate = wp->w_netmargin + index;
  if (rules) {
    rate = mbs_round_rate(rate, &wp->w_v_armround[1]);
    rate = mbs_round_rate(wp->w_serv_rate_face + rate, &wp->w_v_armround[2]) - wp->w_serv_rate_face;
  } else if (wp->w_rounding_method >= 1 && wp->w_rounding_method <= 3) {
    rate = cmbs_round_coupon(rate, wp->w_rounding_method);
  }

  double up, down;
  if (wp->w_arm_in_teaser && wp->w_init_percap > 0) {
    up = wp->w_init_percap;
    down = wp->w_init_perflr > 0 ? wp->w_init_perflr : up;
  } else {
    up = wp->w_capresetper;
    down = wp->w_flrresetper < 0 ? up : wp->w_flrresetper;
  }
  if (up >= 0 && rate > cur_rate + up)
    rate = cur_rate + up;
  else if (down >= 0 && rate < cur_rate - down)
    rate = cur_rate - down;

  if (wp->w_caplife > 0 && rate > wp->w_caplife)
    rate = wp->w_caplife;
  else if (wp->w_flrlife != 0 && rate < wp->w_flrlife)
    rate = wp->w_flrlife;
  if (wp->w_serv_rate_face + rate < 0)
    rate = -wp->w_serv_rate_face;
  wp->w_arm_in_teaser = 0;
  return rate;
}

void mbs_arm_int_reset(MB *mbp, MBWORK *wp, int need_reset_int) {
  const double prev_face = wp->w_gross_rate_face, prev_fracper = wp->w_gross_rate_fracper;
  wp->w_gross_rate_face_prev = prev_face;
  if (!(wp->w_prefund_end_per > 0 && wp->w_prefund_end_per >= wp->w_cur_per)) {
    bool reset = false;
    if (mbp->mb_nnetrates > 0 && mbp->mb_vnetrates && !wp->w_use_vnetrates_as_output) {
      wp->w_gross_rate_face =
          wp->w_serv_rate_face + mbp->mb_vnetrates[std::min<int>(wp->w_cur_per, mbp->mb_nnetrates)];
      reset = true;
    } else if (mbp->mb_nindexrates > 0 && mbp->mb_vindexrates) {
      double cur = prev_face - wp->w_serv_rate_face;
      if (MBWORK_ADDL *a = wp->w_wadp)
        cur += a->wad_ratemod_reduction_applied + a->wad_bp_ratered_applied;
      const double index = need_reset_int == 2 || wp->w_indexval == 1e-20
                               ? mbp->mb_vindexrates[std::min<int>(wp->w_cur_per, mbp->mb_nindexrates)]
                               : wp->w_indexval;
      wp->w_gross_rate_face = wp->w_serv_rate_face + mbs_index_to_rate(mbp, cur, index);
      reset = true;
    }
    if (reset) {
      apply_ratemods(wp);
      cmbs_setup_gross_rate(mbp, wp, wp->w_gross_rate_face);
      MBWORK_ADDL *a = wp->w_wadp;
      if (a && a->wad_int_reset_lagdays_frac > 0) {
        const double f = a->wad_int_reset_lagdays_frac;
        a->wad_next_gross_rate_face = std::max(wp->w_gross_rate_face, 1e-20);
        a->wad_next_gross_rate_fracper = std::max(wp->w_gross_rate_fracper, 1e-20);
        wp->w_gross_rate_face = wp->w_gross_rate_face + f * (prev_face - wp->w_gross_rate_face);
        wp->w_gross_rate_fracper = wp->w_gross_rate_fracper + f * (prev_fracper - wp->w_gross_rate_fracper);
      }
    }
  }
  if (wp->w_to_int_reset < 1)
    wp->w_to_int_reset = wp->w_resetper;
}

void mbs_arm_pay_reset(MBWORK *wp) {
  const double old = wp->w_cur_pi;
  const int io = wp->w_arm_amort_type == 2;
  double pay = cmbs__calc_pi_more(wp, -9999, 0, io, 0);
  if (!wp->w_did_recast_this_per && !io) {
    if (wp->w_pay_incr_cap > 0 && pay > old + wp->w_pay_incr_cap * old)
      pay = old + wp->w_pay_incr_cap * old;
    else if (wp->w_pay_decr_cap > 0 && pay < old - wp->w_pay_decr_cap * old)
      pay = old - wp->w_pay_decr_cap * old;
  }
  wp->w_cur_pi = pay;
  if (wp->w_to_pay_reset <= 0)
    wp->w_to_pay_reset = wp->w_paym_resetper > 0 ? wp->w_paym_resetper : wp->w_resetper;
  if (ratemod_holds_payment(wp) && !(wp->w_nextarm_force_reset & 1))
    wp->w_cur_pi = old;
}

void mbs_chk_negam_limit(MBWORK *wp) {
  if (ratemod_holds_payment(wp) || (wp->w_surv_fac_accum > -1e-9 && wp->w_surv_fac_accum < 1e-9))
    return;
  const double interest = wp->w_cur_bal * wp->w_gross_rate_fracper;
  double sched = wp->w_cur_pi - interest;
  if (std::fabs(sched) < 1e-9)
    sched = 0;
  const double bal = wp->w_cur_bal - sched;
  double limit;
  if (wp->w_can_draw) {
    limit = wp->w_draw_surv_fac_accum * wp->w_negam_limit_amt;
    if (wp->w_addl_princ_accum < 0)
      limit -= wp->w_addl_princ_accum;
  } else {
    limit = wp->w_surv_fac_accum * wp->w_negam_limit_amt;
  }
  int recast = 0;
  if (wp->w_negam_limit_amt > 0 && bal > limit) {
    recast |= 1;
    wp->w_negam_limit_reached = 1;
  }
  const int age = wp->w_wala + wp->w_cur_per - wp->w_prefund_offset;
  if (wp->w_arm_recastper > 0 && age - wp->w_arm_init_recastper > 1 &&
      (age - wp->w_arm_init_recastper) % wp->w_arm_recastper == 1)
    recast |= 2;
  if (wp->w_arm_init_recastper > 0 && age > 1 && age - wp->w_arm_init_recastper == 1)
    recast |= 2;
  if (!recast)
    return;
  const double p0 = wp->w_cur_pi;
  const double minpmt = wp->w_arm_minpmt_frac;
  if (wp->w_negam_limit_reached)
    wp->w_arm_minpmt_frac = 1;
  wp->w_cur_pi = cmbs__calc_pi_more(wp, -9999, 0, 0, 0);
  wp->w_arm_minpmt_frac = minpmt;
  if (wp->w_negam_limit_action == 1 && wp->w_negam_limit_reached)
    wp->w_cur_pi = (recast & 1) ? std::max(interest, p0) : interest;
}

int cmbs__indexarm(MB *mbp) {
  double rate = mbp->mb_vnetrates ? mbp->mb_vnetrates[0] : 0;
  int count = mbp->mb_ntillreset;
  if (const int rc = cmbs_init_workp(mbp, mbp->mb_workp))
    return rc;
  for (int p = 1; p <= mbp->mb_nnetrates; p++) {
    if (--count <= 0) {
      if (mbp->mb_vindexrates && mbp->mb_nindexrates > 0) {
        const double index = mbp->mb_vindexrates[std::min<int>(p, mbp->mb_nindexrates)];
        rate = mbs_index_to_rate(mbp, rate, index);
      }
      count = mbp->mb_resetper;
    }
    if (mbp->mb_vnetrates)
      mbp->mb_vnetrates[p] = rate;
  }
  return 0;
}

int cm_can_negam(CMO * /*cmop*/, double curpmt, double cappayment, double flrpayment, int paym_ntillreset,
                 int ntillreset, int paym_resetper, int resetper, double arm_minpmt_pct, double max_negam) {
  if (curpmt > 0 || cappayment > 0 || flrpayment > 0 || std::fabs(arm_minpmt_pct - 100) > 1e-8 ||
      max_negam > 100.00000001)
    return 1;
  // A payment that resets out of step with the rate can fall behind the interest.
  const auto off_step = [paym_resetper](int months) { return paym_resetper > 0 && months % paym_resetper != 0; };
  if (ntillreset == paym_ntillreset)
    return off_step(resetper) ? 1 : 0;
  return ntillreset < paym_ntillreset || off_step(ntillreset - paym_ntillreset) || off_step(resetper) ? 1 : 0;
}

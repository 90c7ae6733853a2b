// Defaults of a loan period: the default amount and its net loss, the queue
// of defaulted balances waiting for liquidation, interest lost and advanced
// on them, the liquidation with its delayed recoveries.
#include <algorithm>
#include <cmath>

#include "engine/cmbscalc_int.h"
#include "sys/commutil.h"
#include "sys/datecalc.h"

namespace {

int hook(Per &s, int step, void *slot) {
  MBWORK *wp = s.wp;
  if (!wp->w_user_1per_fcn)
    return 0;
  return wp->w_user_1per_fcn(wp->w_user_1per_fcn_arga, wp->w_user_1per_fcn_argb, s.mbp, step, slot);
}

// The liquidation queues: the loan record's future cells hold them while a
// period runs; a work record with queue vectors keeps them between periods.
enum Q {
  Q_BAL,
  Q_NETLOSS,
  Q_SURV,
  Q_ISEV,
  Q_ILOSS,
  Q_SLOSS,
  Q_ADV,
  Q_ILONLIQ,
  Q_F1LIQ,
  Q_F2LIQ,
  Q_F1REC,
  Q_F2REC,
  Q_DPLIQ,
  Q_DPREC,
  Q_N
};

double *queue_vect(const Per &s, int q) {
  MB *mbp = s.mbp;
  switch (q) {
    case Q_BAL:
      return mbp->mb_vlossprincipal;
    case Q_NETLOSS:
      return mbp->mb_vrecovprincipal;
    case Q_SURV:
      return mbp->mb_vintaccumtillpay;
    case Q_ISEV:
      return s.wp->w_intseverity_type ? mbp->mb_vinterest : nullptr;
    case Q_ILOSS:
      return s.wp->w_intseverity_type ? mbp->mb_vlossinterest : nullptr;
    case Q_SLOSS:
      return s.wp->w_intseverity_type ? mbp->mb_vprepaypenalty_points : nullptr;
    case Q_ADV:
      return (s.wp->w_severity_options & 128) || mbp->mb_vaddl_vects[3] ? mbp->mb_vprepaypenalty : nullptr;
    case Q_ILONLIQ:
      return mbp->mb_vaddl_vects[4];
    case Q_F1LIQ:
      return s.wp->w_has_forb_features[1] ? mbp->mb_vnsintshort : nullptr;
    case Q_F2LIQ:
      return s.wp->w_has_forb_features[2] ? mbp->mb_vdefintbal : nullptr;
    case Q_F1REC:
      return s.wp->w_has_forb_features[1] ? mbp->mb_vexcess_intloss : nullptr;
    case Q_F2REC:
      return s.wp->w_has_forb_features[2] ? mbp->mb_vdraws : nullptr;
    case Q_DPLIQ:
      return s.wp->w_deferprn_info.w_deferprn_type ? mbp->mb_vdays_accrued : nullptr;
    case Q_DPREC:
      return s.wp->w_deferprn_info.w_deferprn_type ? mbp->mb_vunrealized_writedownaccum : nullptr;
    default:
      return nullptr;
  }
}

double *work_vect(const MBWORK *wp, int q) {
  switch (q) {
    case Q_BAL:
      return wp->w_vliquidate;
    case Q_NETLOSS:
      return wp->w_vnetloss;
    case Q_SURV:
      return wp->w_vliq_surv_factor;
    case Q_ISEV:
      return wp->w_vintloss_sev;
    case Q_ILOSS:
      return wp->w_vintloss_rec;
    case Q_SLOSS:
      return wp->w_vservloss_rec;
    case Q_ADV:
      return wp->w_vadvance_onliq;
    case Q_ILONLIQ:
      return wp->w_vintloss_onliq;
    case Q_F1LIQ:
      return wp->w_vforbs_liqs[1];
    case Q_F2LIQ:
      return wp->w_vforbs_liqs[2];
    case Q_F1REC:
      return wp->w_vforbs_recs[1];
    case Q_F2REC:
      return wp->w_vforbs_recs[2];
    case Q_DPLIQ:
      return wp->w_vdefrprn_liqs;
    case Q_DPREC:
      return wp->w_vdefrprn_recs;
    default:
      return nullptr;
  }
}

// The last period a queue may hold: the allocated term, the loan record's
// vectors and, while the work record keeps the queue, its lag cells.
int queue_end(const Per &s) {
  const MBWORK *wp = s.wp;
  int end = wp->w_alloc_ncoups;
  if (s.mbp->mb_alloc_ncoups > 0)
    end = std::min<int>(end, s.mbp->mb_alloc_ncoups);
  if (wp->w_vliquidate)
    end = std::min(end, s.p + wp->w_recov_lag);
  return end;
}

double qget(const Per &s, int q, int k) {
  const double *v = queue_vect(s, q);
  return v && k >= s.p && k <= queue_end(s) ? v[k] : (q == Q_ISEV ? 1 : 0);
}

void qadd(const Per &s, int q, int k, double x) {
  double *v = queue_vect(s, q);
  if (v && k >= s.p && k <= queue_end(s))
    v[k] += x;
}

void qset(const Per &s, int q, int k, double x) {
  double *v = queue_vect(s, q);
  if (v && k >= s.p && k <= queue_end(s))
    v[k] = x;
}

void queue_in(Per &s) {
  MBWORK *wp = s.wp;
  if (!wp->w_vliquidate)
    return;
  const int end = queue_end(s);
  for (int q = 0; q < Q_N; q++) {
    double *v = queue_vect(s, q), *w = work_vect(wp, q);
    if (v && w)
      for (int k = s.p; k <= end; k++)
        v[k] = w[k - s.p];
  }
}

void queue_out(Per &s) {
  MBWORK *wp = s.wp;
  if (!wp->w_vliquidate)
    return;
  const int end = queue_end(s);
  for (int q = 0; q < Q_N; q++) {
    double *v = queue_vect(s, q), *w = work_vect(wp, q);
    if (!w)
      continue;
    for (int j = 0; j <= wp->w_recov_lag; j++) {
      const int k = s.p + 1 + j;
      w[j] = v && k <= end ? v[k] : (q == Q_ISEV ? 1 : 0);
    }
  }
}

bool interest_severity(const Per &s) { return s.wp->w_intseverity_type != 0; }

void forborne_liquidation(Per &s, double &netloss);

// Whether the schedule of a loan whose performing balance is gone is
// replayed from its start to find this period's paydown share.
bool replays_schedule(const Per &s, bool *usable_init) {
  const MBWORK *wp = s.wp;
  bool init = wp->w_calc_init_payment > 0 &&
              (((wp->w_amt_type == 1 || wp->w_amt_type == 8) && wp->w_int_type == 1) ||
               (wp->w_amt_type == 2 && s.p < wp->w_1st_forecast_pay_reset) ||
               (wp->w_wadp && (wp->w_wadp->wad_ratemod_active & 4)));
  if (wp->w_sched_special == 1)
    init = false;
  if (wp->w_init_amort_io_amt > 0)
    init = true;
  *usable_init = init;
  const bool sched = (wp->w_amt_type == 5 || wp->w_amt_type == 9) && wp->w_sched_special != 1;
  const bool expr_pay = wp->w_amt_type == 6 && wp->w_user_1per_fcn;
  const bool expr_rate = wp->w_int_type == 4 && wp->w_user_1per_fcn;
  return (sched || init || expr_pay || expr_rate) && !wp->w_loan_requires_pmt_to_pmt_mode;
}

// Replays the schedule from period 1 on the starting balance; the share of
// the balance the schedule pays in this period.
double replayed_paydown(Per &s, bool usable_init) {
  MB *mbp = s.mbp;
  MBWORK *wp = s.wp;
  const int p = s.p;
  const bool expr_pay = wp->w_amt_type == 6 && wp->w_user_1per_fcn;
  const bool expr_rate = wp->w_int_type == 4 && wp->w_user_1per_fcn;
  const bool sched_type = wp->w_amt_type == 5 || wp->w_amt_type == 9;
  if (!(usable_init || expr_pay || expr_rate) &&
      !(wp->w_wala + p >= wp->w_amort_start_age && wp->w_amort_vsched && wp->w_amort_nsched >= p))
    return 0;
  // Everything the replay touches comes back afterwards.
  const MBWORK saved = *wp;
  MBWORK_ADDL saved_addl{};
  if (wp->w_wadp)
    saved_addl = *wp->w_wadp;
  const long start_date = wp->w_user_1per_fcn_curdate ? addmo_yyyymmdd((long)wp->w_user_1per_fcn_curdate, -p) : 0;
  double bal = wp->w_start_balance, resid = wp->w_init_amort_io_amt, frac = 0;
  for (int q = 1; q <= p; q++) {
    wp->w_cur_per = (int16_t)q;
    if (start_date)
      wp->w_user_1per_fcn_curdate = addmo_yyyymmdd(start_date, q);
    if (expr_pay || expr_rate)
      hook(s, 1, nullptr);
    if (expr_rate) {
      if (wp->w_wadp)
        wp->w_wadp->wad_prev_bal = bal;
      wp->w_cur_bal = bal;
      hook(s, 2, nullptr);
    } else {
      wp->w_gross_rate_fracper = wp->w_gross_rate_face / 1200;
      hook(s, 4, nullptr);
    }
    double pay = wp->w_calc_init_payment;
    if (expr_pay) {
      if (wp->w_wadp)
        wp->w_wadp->wad_prev_bal = bal;
      hook(s, 15, nullptr);
      pay = wp->w_cur_pi;
    } else if (wp->w_amt_type == 9 && wp->w_amort_vsched && q <= wp->w_amort_nsched) {
      pay = wp->w_amort_vsched[q];
    }
    double sched;
    if (wp->w_wala + q < wp->w_amort_start_age)
      sched = 0;
    else if (wp->w_amt_type == 5 && sched_type)
      sched = wp->w_amort_vsched && q <= wp->w_amort_nsched ? wp->w_amort_vsched[q] : 0;
    else
      sched = pay - wp->w_gross_rate_fracper * bal;
    if (resid > 0 && bal - sched < resid)
      sched = bal - resid;
    if (wp->w_amort_io_amt_type == 1)
      resid *= 1 + wp->w_gross_rate_fracper;
    if (q < p)
      bal -= sched;
    else
      frac = bal != 0 ? sched / bal : 0;
  }
  (void)mbp;
  *wp = saved;
  if (wp->w_wadp)
    *wp->w_wadp = saved_addl;
  return frac;
}

// The share of a defaulted balance that the schedule would have repaid.
double scheduled_paydown(Per &s) {
  MBWORK *wp = s.wp;
  if (s.prev_bal > 1e-5)
    return std::min(s.schp_def / s.prev_bal, 1.0);
  if (s.prev_def_bal <= 1e-5)
    return 0;
  // The performing balance is gone: the schedule replayed from its start or
  // the payment recomputed on the defaulted balance.
  bool usable_init = false;
  if (replays_schedule(s, &usable_init) && !(wp->w_non_monthly || wp->w_next_pmt_month > 0))
    return std::clamp(replayed_paydown(s, usable_init), 0.0, 1.0);
  const double keep_bal = wp->w_cur_bal, keep_surv = wp->w_surv_fac_accum;
  wp->w_surv_fac_accum = 1;
  wp->w_cur_bal = s.prev_def_bal;
  const double pay = cmbs__calc_pi_more(wp, -9999, 0, 0, 0);
  wp->w_cur_bal = keep_bal;
  wp->w_surv_fac_accum = keep_surv;
  double f;
  const bool months = wp->w_non_monthly || wp->w_next_pmt_month > 0;
  if (months && !wp->w_is_pmt_month) {
    f = 0;
  } else {
    const double times = months ? std::max<int>(1, wp->w_pmt_month_reset) : 1;
    f = (pay - times * (wp->w_serv_rate_fracper + s.net_rate_fracper_def) * s.prev_def_bal) / s.prev_def_bal;
  }
  return std::clamp(f, 0.0, 1.0);
}

int maturity_special_period(const Per &s) {
  const MBWORK *wp = s.wp;
  if (!(wp->w_maturloss_special & 2))
    return 0;
  const bool sched = wp->w_amt_type == 5 || wp->w_amt_type == 9;
  if (wp->w_balloon_term > 0)
    return sched && wp->w_amort_nsched < wp->w_balloon_term ? wp->w_amort_nsched : 0;
  int m = (int)(0.999 + s.amort_term);
  if (sched && wp->w_amort_nsched < m)
    m = wp->w_amort_nsched;
  return m;
}

// Total repayment rates: the prepayment rate gives all that leaves the loan,
// defaults included. False when the period fails.
bool total_repayment(Per &s) {
  MBWORK *wp = s.wp;
  WADPARAM *wpp = s.wpp;
  const int t = wp->w_total_repayment_rate;
  double &schp = wpp->wadparam_cur_schprincipal;
  const double schbal = wpp->wadparam_cur_schbalance;
  double total = schbal * s.prp_rate + (t == 3 ? schp : 0);
  double defs = wp->w_new_def_amt;
  if (wp->w_total_repayment_cap_defaults_frac > 0)
    defs = std::min(defs, wp->w_total_repayment_cap_defaults_frac * total);
  if (defs > total) {
    switch (t) {
      case 1:
        defs = total;
        s.prp_rate = 0;
        break;
      case 3:
        defs = total;
        s.prp_rate = 0;
        schp = 0;
        s.schp_def = 0;
        break;
      case 4:
        s.prp_rate = 0;
        if (schbal <= 1e-200 || (schbal < 1e-5 && s.p >= s.ncoups))
          defs = 0;
        else
          defs = std::min(defs, schbal);
        break;
      case 5:
        s.prp_rate = 0;
        break;
      case 2:
        if (wp->w_recov_lag > 0)
          return false;
        defs = total > 0 ? total : 0;
        s.prp_rate = 0;
        wp->w_loss_severity = 1;
        break;
      default:
        break;
    }
  } else if (schbal != 0) {
    if (t == 3) {
      if (defs + schp > total) {
        double excess = defs + schp - total;
        const double cut = std::min(excess, schp);
        schp -= cut;
        s.schp_def -= cut;
        excess -= cut;
        defs -= excess;
        s.prp_rate = 0;
      } else {
        s.prp_rate = (total - schp - defs) / schbal;
      }
    } else {
      s.prp_rate = (total - defs) / schbal;
    }
  }
  if (schbal == 0) {
    s.prp_rate = 0;
    s.def_rate = 0;
    defs = 0;
  } else {
    s.def_rate = t == 5 ? (s.prev_bal != 0 ? defs / s.prev_bal : 0) : defs / schbal;
  }
  wp->w_new_def_amt = defs;
  return true;
}

double net_loss_of(Per &s, double defs) {
  MBWORK *wp = s.wp;
  if (defs < 1e-10)
    return 0;
  switch (wp->w_severity_method) {
    case 3:
      return wp->w_loss_severity >= 0 ? defs - wp->w_loss_severity : defs;
    case 4: {
      double x = wp->w_loss_severity * wp->w_surv_fac_accum;
      if (wp->w_delinq_prncapp_fac_accum > 0)
        x /= wp->w_delinq_prncapp_fac_accum;
      return defs - x * s.def_rate;
    }
    case 2:
      return std::max(wp->w_loss_severity, 0.0);
    default:
      return defs * wp->w_loss_severity;
  }
}

// The liquidation shares of this period's defaults: (period, share) pairs,
// partial liquidations first, the rest at the liquidation period.
int liquidation_shares(const Per &s, int *ks, double *shares, int cap) {
  const MB *mbp = s.mbp;
  const MBWORK *wp = s.wp;
  const int liq = s.recov_per;
  int n = 0;
  double left = 1;
  if (wp->w_n_partliq_frac >= 1) {
    const MB *up = mbp->mb_up_mbp;
    for (int i = 0; s.p + i < liq && i < wp->w_n_partliq_frac && left > 0 && n < cap - 1; i++) {
      double f;
      if (up)
        f = cmbs_sm_assum_delay_frac(up, up->mb_vpartliq_frac, mbp, i + 1);
      else
        f = mbp->mb_vpartliq_frac ? mbp->mb_vpartliq_frac[i + 1] : 0;
      f = std::clamp(f, 0.0, left);
      ks[n] = s.p + i;
      shares[n++] = f;
      left -= f;
    }
  }
  ks[n] = liq;
  shares[n++] = left;
  return n;
}

constexpr int MAX_SHARES = 64;

// Puts the new defaults on the queue, by liquidation shares.
void queue_defaults(Per &s, double defs, double netloss, int msp) {
  MB *mbp = s.mbp;
  MBWORK *wp = s.wp;
  const double survshare = s.def_rate * wp->w_surv_fac_accum;
  int ks[MAX_SHARES];
  double shares[MAX_SHARES];
  const int n = liquidation_shares(s, ks, shares, MAX_SHARES);
  for (int j = 0; j < n; j++) {
    const int k = ks[j];
    const double share = shares[j];
    if (share == 0)
      continue;
    const double amt = defs * share;
    if (interest_severity(s)) {
      const double qb = qget(s, Q_BAL, k), qs = qget(s, Q_ISEV, k);
      const double num = wp->w_intloss_severity * amt + qs * qb, den = amt + qb;
      qset(s, Q_ISEV, k, den > 1e-30 * std::fabs(num) && den > 0 ? num / den : 0);
    }
    qadd(s, Q_BAL, k, amt);
    qadd(s, Q_NETLOSS, k, netloss * share);
    qadd(s, Q_SURV, k, survshare * share);
    if (wp->w_user_1per_fcn && (wp->w_use_addl_cf & 4) && wp->w_wadp) {
      const double *adj = wp->w_wadp->wad_v_cfadj_amt;
      qadd(s, Q_ADV, k, adj[4] * share);
      const double sev = interest_severity(s) ? qget(s, Q_ISEV, k) : 1;
      qadd(s, Q_ILOSS, k, (1 - sev) * adj[5] * share);
      qadd(s, Q_ILONLIQ, k, sev * adj[5] * share);
      qadd(s, Q_SLOSS, k, adj[6] * share);
    }
    if (msp && s.p == msp && k <= queue_end(s)) {
      if (mbp->mb_vservfeeamt)
        mbp->mb_vservfeeamt[k] += amt;
      if (mbp->mb_vdefaultamt)
        mbp->mb_vdefaultamt[k] += netloss * share;
    }
  }
}

// Interest lost on the queued balances, and on what accrued till payment.
void interest_on_queue(Per &s, int end) {
  MBWORK *wp = s.wp;
  if (!(interest_severity(s) || s.mbp->mb_vaddl_vects[4]) || wp->w_delinq_advanced == 2)
    return;
  const double keep = wp->w_pi_advanced ? 1 - wp->w_i_advance_frac : 1;
  for (int k = s.p; k <= end; k++) {
    const double b = qget(s, Q_BAL, k);
    if (b == 0)
      continue;
    double li = b * s.net_rate_fracper_def * keep;
    const double lf = b * wp->w_serv_rate_fracper * keep;
    const W_DEFERINT *di = &wp->w_deferint_info;
    if (k == s.p && di->w_deferint_type == 1 && di->w_deferint_capatdefault)
      li -= s.def_rate * (wp->w_defer_negam_cap + di->w_deferint_cur) +
            (wp->w_defer_negam_cap + di->w_deferint_defaulted) * s.net_rate_fracper_def;
    if (interest_severity(s)) {
      const double sev = qget(s, Q_ISEV, k);
      qadd(s, Q_ILOSS, k, (1 - sev) * li);
      qadd(s, Q_ILONLIQ, k, sev * li);
      qadd(s, Q_SLOSS, k, (1 - sev) * lf);
    } else {
      qadd(s, Q_ILONLIQ, k, li);
    }
  }
}

void interest_accrued_on_defaults(Per &s) {
  MBWORK *wp = s.wp;
  if (!(wp->w_non_monthly || wp->w_next_pmt_month > 0))
    return;
  const double share = s.prev_bal <= 1e-5 ? 1 : wp->w_new_def_amt / s.prev_bal;
  double li = (wp->w_int_accum_till_pay - wp->w_netint_advanced_accum_till_pay) * share;
  double lf = (wp->w_serv_accum_till_pay - wp->w_servfee_advanced_accum_till_pay) * share;
  wp->w_int_accum_till_pay -= li;
  wp->w_serv_accum_till_pay -= lf;
  if (wp->w_pi_advanced) {
    const double ia = wp->w_i_advance_frac * li;
    wp->w_netint_advanced_accum_till_pay += ia;
    wp->w_int_accum_till_pay += ia;
    qadd(s, Q_ADV, s.recov_per, ia);
    li -= ia;
    if (wp->w_pi_advanced & 64) {
      wp->w_servfee_advanced_accum_till_pay += lf;
      wp->w_serv_accum_till_pay += lf;
      const double back = (1 - wp->w_i_advance_frac) * lf;
      wp->w_netint_advanced_accum_till_pay -= back;
      wp->w_int_accum_till_pay -= back;
      li += back;
      lf = 0;
    } else {
      const double fa = wp->w_i_advance_frac * lf;
      wp->w_servfee_advanced_accum_till_pay += fa;
      wp->w_serv_accum_till_pay += fa;
      lf -= fa;
    }
  }
  wp->w_intloss_accum_till_pay += li;
  if (wp->w_delinq_advanced != 2) {
    const int k = s.recov_per;
    if (interest_severity(s)) {
      const double sev = qget(s, Q_ISEV, k);
      qadd(s, Q_ILOSS, k, (1 - sev) * li);
      qadd(s, Q_ILONLIQ, k, sev * li);
      qadd(s, Q_SLOSS, k, (1 - sev) * lf);
    } else {
      qadd(s, Q_ILONLIQ, k, li);
    }
  }
  wp->w_pikamt_accum_till_pay *= 1 - share;
}

// The share of delinquent principal a capitalising schedule never pays
// back: the fractions before its capitalising code left over.
bool capitalising_schedule(const Per &s, double *unrecovered) {
  const MB *mbp = s.mbp;
  const MBWORK *wp = s.wp;
  const int n = wp->w_n_delinq_recov_frac;
  if (wp->w_n_delinq_rates <= 0 || n <= 0 || !wp->w_vdelrec_prnpmt)
    return false;
  const MB *up = mbp->mb_up_mbp;
  double sum = 0;
  for (int d = 1; d <= n; d++) {
    const double f = up ? cmbs_sm_assum_delay_frac(up, up->mb_vdelinq_recov_frac, mbp, d)
                        : mbp->mb_vdelinq_recov_frac ? mbp->mb_vdelinq_recov_frac[d] : 0;
    if (f == -2 || f == -3) {
      *unrecovered = 1 - sum;
      return true;
    }
    if (f == -1)
      return false;
    if (f > 0)
      sum += std::min(f, 1 - sum);
  }
  return false;
}

void advancing(Per &s, int end, int msp) {
  MBWORK *wp = s.wp;
  if (!wp->w_pi_advanced)
    return;
  double a = wp->w_p_advance_frac * s.schpaydown;
  if (wp->w_defer_negam_cap != 0 && s.prev_bal > 1e-5)
    a -= wp->w_p_advance_frac * -wp->w_defer_negam_cap / s.prev_bal;
  const double ia = wp->w_i_advance_frac;
  int cap_state = 0;
  double unrecovered = 0, dq_rate = 0;
  for (int k = s.p; k <= end; k++) {
    const double b = qget(s, Q_BAL, k);
    if (b == 0)
      continue;
    if (wp->w_delinq_advanced != 2)
      qadd(s, Q_ADV, k, ia * b * (wp->w_serv_rate_fracper + s.net_rate_fracper_def));
    if (wp->w_pi_advanced & 64) {
      const double fee = (1 - ia) * b * wp->w_serv_rate_fracper;
      const double sev = interest_severity(s) ? qget(s, Q_ISEV, k) : 0;
      qadd(s, Q_ILOSS, k, (1 - sev) * fee);
      qadd(s, Q_ILONLIQ, k, sev * fee);
    }
    if (k == s.p && !(wp->w_pi_advanced & 2))
      continue;
    double d = b * a;
    if (msp && s.p == msp && s.mbp->mb_vservfeeamt && k <= queue_end(s))
      d -= s.mbp->mb_vservfeeamt[k] * a;
    if (d == 0)
      continue;
    qadd(s, Q_BAL, k, -d);
    const int m = wp->w_severity_method;
    if ((m == 3 || m == 4 || (m == 0 && (wp->w_severity_options & 128))) && wp->w_delinq_advanced != 2)
      qadd(s, Q_NETLOSS, k, -d);
    else if (m == 1)
      qset(s, Q_NETLOSS, k, qget(s, Q_NETLOSS, k) * (1 - a));
    wp->w_def_bal -= d;
    s.schp_def += d;
    s.prin_advanced += d;
    if (wp->w_delinq_advanced != 2)
      qadd(s, Q_ADV, k, d);
    // What a capitalising delinquency schedule would never pay back stays
    // defaulted.
    if (cap_state == 0) {
      cap_state = capitalising_schedule(s, &unrecovered) ? 1 : 2;
      if (cap_state == 1)
        dq_rate = cmbs_per_delinquency_rate(s);
    }
    if (cap_state == 1 && dq_rate != 0) {
      double x = unrecovered * d * dq_rate;
      if (wp->w_delinq_advanced)
        x *= 1 - wp->w_delinq_p_advance_frac;
      qadd(s, Q_BAL, k, x);
      wp->w_def_bal += x;
    }
  }
  const double nd = wp->w_new_def_amt, pd = s.prev_def_bal;
  const double iadv = (pd * s.net_rate_fracper_def + nd * s.net_rate_fracper) * ia;
  s.cur_interest += iadv;
  s.intloss -= iadv;
  s.intloss_unadv -= iadv;
  s.int_advanced += iadv;
  const double fadv = ia * (nd + pd) * wp->w_serv_rate_fracper;
  s.serv_fee_amt += fadv;
  s.fee_advanced += fadv;
  if (wp->w_pi_advanced & 64) {
    const double fee = (1 - ia) * (nd + pd) * wp->w_serv_rate_fracper;
    s.cur_interest -= fee;
    s.intloss += fee;
    s.intloss_unadv += fee;
    s.int_advanced -= fee;
    s.serv_fee_amt += fee;
    s.fee_advanced += fee;
  }
}

void liquidation(Per &s) {
  MBWORK *wp = s.wp;
  const int p = s.p;
  s.cur_loss = qget(s, Q_BAL, p);
  double netloss = qget(s, Q_NETLOSS, p);
  const int opts = wp->w_severity_options;
  if (opts & 128)
    netloss += qget(s, Q_ADV, p);
  if (interest_severity(s))
    netloss += qget(s, Q_SLOSS, p);
  s.adv_onliq = qget(s, Q_ADV, p);
  s.intloss_onliq = qget(s, Q_ILONLIQ, p);
  const bool excess_to_interest = wp->w_severity_allow_excess_loss && !(wp->w_severity_allow_excess_loss & 32);
  if (interest_severity(s)) {
    const double due = qget(s, Q_ILOSS, p);
    const double room = (opts & 1024) ? std::max(-netloss, 0.0) : std::max(s.cur_loss - netloss, 0.0);
    const double paid = std::clamp(due, 0.0, room);
    netloss += paid;
    s.intloss_recov = paid;
    const double rest = due - paid;
    s.intloss_onliq += rest;
    if (excess_to_interest)
      s.excess_intloss += rest;
    s.servloss_recov = 0;
  }
  if (wp->w_has_forb_features[0])
    forborne_liquidation(s, netloss);
  if (netloss < 0) {
    const int m = wp->w_severity_method;
    if ((opts & 256) || ((m == 3 || m == 4) && !(opts & 512)))
      netloss = 0;
  }
  if (netloss > s.cur_loss) {
    if (!wp->w_severity_allow_excess_loss) {
      netloss = s.cur_loss;
    } else if (excess_to_interest) {
      const double x = netloss - s.cur_loss;
      s.cur_interest -= x;
      s.excess_intloss += x;
      netloss = s.cur_loss;
    }
  }
  s.cur_recov = s.cur_loss - netloss;
  wp->w_def_bal -= s.cur_loss;
}

// Forborne amounts liquidated with the loan; a gain of severity methods 3
// and 4 covers them first.
void forborne_liquidation(Per &s, double &netloss) {
  MBWORK *wp = s.wp;
  const int p = s.p;
  const double l1 = qget(s, Q_F1LIQ, p), l2 = qget(s, Q_F2LIQ, p);
  s.fb_resolved[2] = l1 + l2;
  s.fb_resolved_loss[2] = l1;
  const double f2 = s.fb_fracs_set ? s.fb_fracs[2] : 1;
  if (wp->w_forb_severity_method == 0) {
    const double r1 = qget(s, Q_F1REC, p), r2 = qget(s, Q_F2REC, p);
    s.fb_recoved[2] = r1 + r2;
    s.fb_recoved_loss[2] = r1;
    if (s.mbp->mb_vrecov_pending)
      for (int k = p + 1; k <= queue_end(s); k++)
        s.fb_pending += qget(s, Q_F1REC, k) + qget(s, Q_F2REC, k);
    const int m = wp->w_severity_method;
    if ((m == 3 || m == 4) && netloss < 0) {
      const double room = std::max(s.fb_resolved[2] - s.fb_recoved[2], 0.0);
      const double g = std::min(-netloss, room);
      if (g > 0) {
        if (s.fb_resolved[2] > 0)
          s.fb_recoved_loss[2] += g * s.fb_resolved_loss[2] / s.fb_resolved[2];
        s.fb_recoved[2] += g;
        netloss += g;
      }
    }
  } else if (wp->w_forb_severity_method == 1) {
    s.fb_recoved[2] = f2 * (l1 + l2);
    s.fb_recoved_loss[2] = f2 * l1;
  }
  if (wp->w_severity_method == 2 && netloss > s.cur_loss) {
    const double x = std::min(netloss - s.cur_loss, s.fb_recoved[2]);
    s.fb_recoved[2] -= x;
    netloss -= x;
  }
  wp->w_forb_accums_defaulted[1] -= l1;
  wp->w_forb_accums_defaulted[2] -= l2;
  wp->w_forb_accums_defaulted[0] = wp->w_forb_accums_defaulted[1] + wp->w_forb_accums_defaulted[2];
  if (wp->w_forb_severity_method == 1 && s.mbp->mb_vrecov_pending)
    s.fb_pending += f2 * wp->w_forb_accums_defaulted[0];
}

void deferred_principal_liquidation(Per &s) {
  MBWORK *wp = s.wp;
  W_DEFERPRN *dp = &wp->w_deferprn_info;
  if (!dp->w_deferprn_type)
    return;
  dp->w_deferprn_defaulted = qget(s, Q_DPLIQ, s.p);
  dp->w_deferprn_recovered = qget(s, Q_DPREC, s.p);
  dp->w_deferprn_accum_defaulted -= dp->w_deferprn_defaulted;
  if (s.mbp->mb_vrecov_pending)
    for (int k = s.p + 1; k <= std::min(s.p + wp->w_recov_lag, queue_end(s)) && dp->w_deferprn_accum_defaulted > 0;
         k++)
      wp->w_defbal_recov_pending += qget(s, Q_DPREC, k);
}

void pending_recoveries(Per &s, int end) {
  MBWORK *wp = s.wp;
  if (!s.mbp->mb_vrecov_pending)
    return;
  double later = 0;
  for (int k = s.p + 1; k <= end; k++) {
    later += qget(s, Q_NETLOSS, k);
    if (wp->w_severity_options & 128)
      later += qget(s, Q_ADV, k);
    if (interest_severity(s))
      later += qget(s, Q_SLOSS, k);
  }
  if (later < 0 && (wp->w_severity_options & 256))
    later = 0;
  wp->w_defbal_recov_pending = std::min(wp->w_def_bal - later, wp->w_def_bal) + s.fb_pending;
}

// Recoveries paid out over later periods; work register cells 0 to n.
void delayed_recoveries(Per &s) {
  MB *mbp = s.mbp;
  MBWORK *wp = s.wp;
  const int n = wp->w_n_delayrec_frac;
  double *r = wp->w_vdelayrec_amt;
  if (n <= 0 || !r)
    return;
  const double rec = s.cur_recov;
  const MB *up = mbp->mb_up_mbp;
  r[0] = 0;
  double sum = 0;
  for (int i = 1; i <= n; i++) {
    r[i - 1] += r[i];
    double f;
    if (up)
      f = cmbs_sm_assum_delay_frac(up, up->mb_vdelayrec_frac, mbp, i);
    else
      f = mbp->mb_vdelayrec_frac ? mbp->mb_vdelayrec_frac[i] : 0;
    r[i] = rec * f;
    sum += f;
  }
  r[0] += (1 - sum) * rec;
  wp->w_yet_unrecovered += rec;
  s.cur_recov = r[0];
  wp->w_yet_unrecovered -= r[0];
}

}  // namespace

void cmbs_per_forbearance_defaults(Per &s, double rate, double recov_frac) {
  MBWORK *wp = s.wp;
  for (int k = 0; k < MBWORK_N_FORBS; k++) {
    s.fb_new_def[k] = 0;
    if (!wp->w_has_forb_features[k])
      continue;
    const double x = rate * s.fb_open[k];
    wp->w_forb_accums[k] -= x;
    wp->w_forb_accums_defaulted[k] += x;
    s.fb_new_def[k] = x;
  }
  W_DEFERPRN *dp = &wp->w_deferprn_info;
  double dpx = 0;
  if (dp->w_deferprn_type) {
    dpx = rate * dp->w_deferprn_accum;
    dp->w_deferprn_accum -= dpx;
    dp->w_deferprn_accum_defaulted += dpx;
  }
  int ks[MAX_SHARES];
  double shares[MAX_SHARES];
  const int n = liquidation_shares(s, ks, shares, MAX_SHARES);
  for (int j = 0; j < n; j++) {
    const int k = ks[j];
    const double share = shares[j];
    qadd(s, Q_F1LIQ, k, s.fb_new_def[1] * share);
    qadd(s, Q_F1REC, k, s.fb_new_def[1] * recov_frac * share);
    qadd(s, Q_F2LIQ, k, s.fb_new_def[2] * share);
    qadd(s, Q_F2REC, k, s.fb_new_def[2] * recov_frac * share);
    qadd(s, Q_DPLIQ, k, dpx * share);
    qadd(s, Q_DPREC, k, dpx * recov_frac * share);
  }
}

int cmbs_per_defaults_and_recoveries(Per &s) {
  MB *mbp = s.mbp;
  MBWORK *wp = s.wp;
  const int p = s.p;
  if (!wp->w_def_type) {
    s.def_rate = 0;
    wp->w_new_def_amt = 0;
    if (wp->w_total_repayment_rate != 5)
      s.schpaydown = 0;
    if (wp->w_user_1per_fcn && (wp->w_use_addl_cf & 8))
      hook(s, 29, &s.def_rate);
    return 0;
  }

  queue_in(s);
  // The horizon's cell enters the queue empty.
  for (int q = 0; q < Q_N; q++)
    qset(s, q, p + wp->w_recov_lag, 0);
  s.def_rate = cmbs_calc_def_rate(mbp, wp, p, s.prev_bal, 0, &s.sev_nb, &s.cur_def_type, &s.recov_per,
                                  &s.apply_default);
  if (s.recov_per > queue_end(s) || s.recov_per < p) {
    s.def_rate = 0;
    s.apply_default = 0;
  }
  if (wp->w_def_rate_reduction_frac > 0)
    s.def_rate *= 1 - wp->w_def_rate_reduction_frac;
  if (p <= 1 && (wp->w_truncate_first_payment & 1)) {
    const double f = wp->w_1st_per_trunc_frac;
    if (wp->w_truncate_first_payment & 16)
      s.def_rate = f <= 0 ? 0 : 1 - s.def_rate > 0 ? 1 - exp(std::min(f, 1.0) * log(1 - s.def_rate)) : 1;
    else
      s.def_rate *= f;
  }
  const int msp = maturity_special_period(s);
  s.schpaydown = scheduled_paydown(s);
  if (msp && p > msp && s.prev_bal <= 1e-5)
    s.schpaydown = 0;
  const int horizon = p + wp->w_recov_lag;
  const int end = std::min(std::max(horizon, s.recov_per), queue_end(s));
  if (s.apply_default && s.recov_per <= queue_end(s)) {
    double base = s.prev_bal;
    if (wp->w_has_forb_features[0])
      base += s.fb_open[0];
    s.def_rate = cmbs_origmdr_to_mdr(mbp, wp, s.cur_def_type, s.def_rate, base);
    wp->w_new_def_amt = s.def_rate * s.prev_bal;
    if (s.cur_def_type == 90 && (wp->w_pi_advanced & 2) && wp->w_recov_lag == 0 && 1 - s.schpaydown > 0) {
      wp->w_new_def_amt = std::min(wp->w_new_def_amt / (1 - s.schpaydown), s.prev_bal);
      s.def_rate = s.prev_bal > 0 ? wp->w_new_def_amt / s.prev_bal : 0;
    }
    if (wp->w_total_repayment_rate >= 1 && wp->w_total_repayment_rate <= 5) {
      if (wp->w_total_repayment_rate != 5)
        s.schpaydown = 0;
      if (!total_repayment(s))
        return 1;
    }
    if (wp->w_user_1per_fcn && (wp->w_use_addl_cf & 8)) {
      hook(s, 29, &s.def_rate);
      wp->w_new_def_amt = s.def_rate * s.prev_bal;
    }
    wp->w_def_bal += wp->w_new_def_amt;
    if (wp->w_has_pik_feature && s.prev_bal > 0) {
      const double m = wp->w_cur_pikbal * wp->w_new_def_amt / s.prev_bal;
      wp->w_def_pikbal += m;
      wp->w_cur_pikbal -= m;
    }
    W_DEFERINT *di = &wp->w_deferint_info;
    if (di->w_deferint_type == 1 && di->w_deferint_capatdefault) {
      di->w_deferint_defaulted = s.def_rate * di->w_deferint_accum;
      di->w_deferint_accum -= di->w_deferint_defaulted;
      double x = di->w_deferint_defaulted + wp->w_defer_negam_cap * s.def_rate;
      wp->w_new_def_amt += x;
      wp->w_def_bal += x;
      s.deferint_capped_at_default = x;
      hook(s, 32, &x);
    }
    const double netloss = net_loss_of(s, wp->w_new_def_amt);
    if (wp->w_has_forb_features[0] || wp->w_deferprn_info.w_deferprn_type) {
      const int m = wp->w_severity_method;
      double rf = m == 2 ? 1 : (m < 2 || m > 4) ? 1 - s.sev_nb : 0;
      if ((wp->w_severity_options & 256) && rf > 1)
        rf = 1;
      cmbs_per_forbearance_defaults(s, s.def_rate, rf);
    }
    queue_defaults(s, wp->w_new_def_amt, netloss, msp);
    if ((wp->w_maturloss_special & 1) && s.recov_per > wp->w_ncoups &&
        !(wp->w_sched_special == 2 && wp->w_interest_nsched < s.recov_per)) {
      if (wp->w_amort_ncoups == 0)
        wp->w_amort_ncoups = wp->w_ncoups;
      wp->w_ncoups = (int16_t)std::min<int>(s.recov_per, wp->w_alloc_ncoups);
    }
  } else {
    s.def_rate = 0;
    wp->w_new_def_amt = 0;
    if (wp->w_total_repayment_rate != 5)
      s.schpaydown = wp->w_total_repayment_rate ? 0 : s.schpaydown;
    if (wp->w_user_1per_fcn && (wp->w_use_addl_cf & 8))
      hook(s, 29, &s.def_rate);
  }

  // What the new defaults take from this period's interest and fee.
  const double nd = wp->w_new_def_amt;
  W_DEFERINT *di = &wp->w_deferint_info;
  const double ratio =
      wp->w_notionalbal_info.w_notionalbal_reset_method ? wp->w_notionalbal_info.w_notionalbal_ratio : 1;
  double lost_now;
  if (di->w_deferint_type == 2) {
    double si = s.def_rate * s.cur_schinterest;
    if (wp->w_accrual_ndays > 0 && wp->w_accrual_ndays_per > 0 && wp->w_accrual_ndays != wp->w_accrual_ndays_per)
      si = si * wp->w_accrual_ndays / wp->w_accrual_ndays_per;
    else if (p <= 1 && (wp->w_truncate_first_payment & 3) && wp->w_1st_per_trunc_frac > 0)
      si = si * wp->w_1st_per_trunc_frac;
    lost_now = si;
    s.schp_def -= s.def_rate * s.wpp->wadparam_cur_schprincipal;
    const double c = s.def_rate * di->w_deferint_cur, r = s.def_rate * (di->w_deferint_accum - di->w_deferint_cur);
    di->w_deferint_cur -= c;
    di->w_deferint_accum -= c + r;
    di->w_deferint_defaulted += c + r;
    di->w_deferint_wpdi_accum -= s.def_rate * di->w_deferint_wpdi_accum;
  } else {
    lost_now = nd * s.net_rate_fracper * ratio;
    s.schp_def -= nd * s.schpaydown;
    if (di->w_deferint_type == 1) {
      const double back = s.def_rate * di->w_deferint_cur;
      s.cur_interest += back;
      di->w_deferint_cur -= back;
      if (!di->w_deferint_capatdefault) {
        const double d = s.def_rate * di->w_deferint_accum;
        di->w_deferint_defaulted += d;
        di->w_deferint_accum -= d;
      }
    }
  }
  s.cur_interest -= lost_now;
  s.intloss = lost_now + s.prev_def_bal * s.net_rate_fracper_def + wp->w_nonperf_int_accum * s.def_rate;
  wp->w_nonperf_int_accum *= 1 - s.def_rate;
  s.intloss_unadv = s.intloss;
  s.serv_fee_amt -= nd * wp->w_serv_rate_fracper;
  if (wp->w_n_delinq_rates > 0 && wp->w_n_delinq_recov_frac > 0 && s.prev_bal != 0) {
    const double keep = 1 - nd / s.prev_bal;
    s.dq_prin_base *= keep;
    s.dq_int_base *= keep;
    s.dq_fee_base *= keep;
  }
  if (wp->w_has_pik_feature) {
    s.cur_pikamt *= 1 - s.def_rate;
    s.cur_pikpmt *= 1 - s.def_rate;
  }

  interest_on_queue(s, end);
  interest_accrued_on_defaults(s);
  if (wp->w_amt_type == 12 && wp->w_user_1per_fcn) {
    double slot[3] = {s.def_rate, (double)s.recov_per, 0};
    hook(s, 31, slot);
    s.schp_def += slot[2];
  }
  advancing(s, end, msp);
  liquidation(s);
  pending_recoveries(s, end);

  deferred_principal_liquidation(s);
  if (wp->w_has_pik_feature) {
    const double d = wp->w_def_bal + s.cur_loss;
    if (d > 0) {
      s.cur_pik_recov = wp->w_def_pikbal * s.cur_recov / d;
      wp->w_def_pikbal -= wp->w_def_pikbal * s.cur_loss / d;
    }
  }
  delayed_recoveries(s);
  queue_out(s);

  wp->w_surv_fac_one_per -= s.def_rate;
  wp->w_effect_def_rate = s.def_rate;
  if (s.wp->w_prepay_method == 5)
    s.prp_rate *= 1 - s.def_rate;
  if (s.def_rate + s.prp_rate > 1)
    s.prp_rate = 1 - s.def_rate;
  if (s.code == 2 && wp->w_def_bal < 0.1)
    wp->w_def_bal = 0;
  return 0;
}

void cmbs_per_loss_adjustments(Per &s) {
  MBWORK *wp = s.wp;
  if (!(s.def_rate != 0 && wp->w_use_addl_cf && wp->w_user_1per_fcn && wp->w_wadp))
    return;
  MBWORK_ADDL *a = wp->w_wadp;
  const double before = a->wad_v_cfadj_amt[3];
  double slot[2] = {s.def_rate, 0};
  hook(s, 25, slot);
  s.cur_balance -= 0;  // the scheduled loss replaces the additional loss at the close
  if (wp->w_has_forb_features[0] && a->wad_v_cfadj_amt[3] != before) {
    const double g = a->wad_v_cfadj_amt[3] - before;
    cmbs_per_forbearance_adjust(s, g);
  }
}

void cmbs_per_interest_loss_recovery(Per &s) {
  MB *mbp = s.mbp;
  MBWORK *wp = s.wp;
  if (!wp->w_def_type || !interest_severity(s))
    return;
  double rec = s.intloss_recov;
  const int n = wp->w_n_intloss_delayrec_frac;
  if (double *r = wp->w_vintloss_delayrec_amt; n > 0 && r) {
    const MB *up = mbp->mb_up_mbp;
    r[0] = 0;
    double sum = 0;
    for (int i = 1; i <= n; i++) {
      r[i - 1] += r[i];
      double f;
      if (up)
        f = cmbs_sm_assum_delay_frac(up, up->mb_vintloss_delayrec_frac, mbp, i);
      else
        f = mbp->mb_vintloss_delayrec_frac ? mbp->mb_vintloss_delayrec_frac[i] : 0;
      r[i] = s.intloss_recov * f;
      sum += f;
    }
    r[0] += (1 - sum) * s.intloss_recov;
    rec = r[0];
  }
  s.cur_interest += rec;
  s.intloss -= rec;
  s.intloss_recov = rec;
  if (s.servloss_recov > 0)
    s.serv_fee_amt += s.servloss_recov;
}

void cmbs_per_end_of_losses(Per &s) {
  MBWORK *wp = s.wp;
  if (s.cur_balance <= 1e-200 && wp->w_sched_special != 2 && wp->w_def_bal > 1e-200 && wp->w_def_bal < 0.005 &&
      wp->w_yet_unrecovered < 0.005 && wp->w_delinq_prnpmt_amt < 0.005 && wp->w_delinq_intpmt_amt < 0.005 &&
      mbs_maybe_cf_endcoup(s.mbp, wp, s.p + 1, nullptr, nullptr, nullptr, nullptr)) {
    s.cur_loss += wp->w_def_bal;
    wp->w_def_bal = 0;
  }
}

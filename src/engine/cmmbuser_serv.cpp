// Servicing-fee and gross-rate fractions of a loan period, the special
// servicing rate, scenario interest reductions and no-activity periods.
#include <algorithm>

#include "deal/cmoerr.h"
#include "engine/cmmbuser.h"
#include "engine/cmopool.h"
#include "parser/cmopars_collat.h"
#include "payment/cmosymbl.h"

namespace {

constexpr double kFreq100Inv = 1.0 / 1200;


bool uses_bv_servicing(const CMO *cmop, const POOL_INFO *pip) {
  return cmop->cmo_collat_use_bv && pip->pi_coupon_is_wac != 1 && !(pip->pi_armp && pip->pi_armp->armi_stepup_info);
}

double serv_fee(const CMO *cmop, const POOL_INFO *pip) {
  return uses_bv_servicing(cmop, pip) ? pip->pi_bvservfee : pip->pi_servfee;
}

struct Rules {
  DAYCOUNT *gross_dc = nullptr, *serv_dc = nullptr;
  BUSINESSDAY *gross_bd = nullptr, *serv_bd = nullptr;
  int lag = 0;
};

}  // namespace

double cm_calc_gross_serv_fracpers(CMO *cmop, POOL_INFO *pip, MB *mbp, long cur_paydate, int cur_age, int curper,
                                   double input_rate_face, double accrual_ndays, int mode) {
  const int pay_dd = pip->pi_loanattrp && pip->pi_loanattrp->loanattr_pay_dd >= 1 ? pip->pi_loanattrp->loanattr_pay_dd : 1;
  CMO_PISERV_INFO *s = pip->pi_servp;
  Rules r;
  bool adjust = false;
  const double stepup = mode == 0 && mbp ? input_rate_face : 0;
  MBWORK temp{};
  MBWORK *wp = mbp ? mbp->mb_workp : &temp;
  char *servfee_formula = s ? s->cmpiserv_expr_servfee : nullptr;

  auto servicing_rules = [&] {
    if (!s)
      return;
    r.serv_dc = s->cmpiserv_serv_daycountp;
    if (pip->pi_serv_businessday_method > 0)
      r.serv_bd = s->cmpiserv_businessdayp;
    r.lag = s->cmpiserv_accrual_lag;
  };
  auto prefunding = [&] {
    if (!cmop->cmo_prefund_loan_payint) {
      wp->w_gross_rate_face = 0;
      wp->w_serv_rate_face = 0;
      adjust = false;
    } else if (pip->pi_gtpm_init_coup > 0) {
      r = Rules{0, 0, 0, 0, r.lag};
    }
  };

  if (mbp) {
    if (s) {
      const bool staged = s->cmpiserv_flags & 0x8000;
      r.gross_dc = staged ? cm_pi_daycountp(cmop, pip, wp) : s->cmpiserv_daycountp;
      r.gross_bd = staged ? cm_pi_businessdayp(cmop, pip, wp, 0) : s->cmpiserv_businessdayp;
    }
    servicing_rules();
    adjust = s && (s->cmpiserv_expr_servfee || s->cmpiserv_mastserv_rate > 0) && !uses_bv_servicing(cmop, pip) &&
             cmop->cmo_use_pool_pvcf != 2;
    if (!servfee_formula && stepup != 0)
      adjust = true;
    if (wp->w_prefund_end_per >= 1 && wp->w_cur_per <= wp->w_prefund_end_per)
      prefunding();
  } else {
    int offset = 0;
    if (s && s->cmpiserv_prefund_end_per > 0)
      offset = std::max(0, pip->pi_gtpm_term - pip->pi_wala_raw);
    cur_age -= offset;
    if (cm_pi_child_cmop(pip))
      cm_not_yet(cmop, "rate fractions of child-deal tranches");
    if (s) {
      r.gross_dc = s->cmpiserv_daycountp;
      r.gross_bd = s->cmpiserv_businessdayp;
      if (s->cmpiserv_flags & 0x8000)
        if (CMO_PISERV_INFO *st = cmo_current_pi_stage_cmpiservp(cmop, pip, cur_age)) {
          r.gross_dc = st->cmpiserv_daycountp;
          r.gross_bd = st->cmpiserv_businessdayp;
        }
    }
    servicing_rules();
    switch (mode) {
    case 1:
      if (input_rate_face > 0)
        wp->w_gross_rate_face = input_rate_face;
      else if (pip->pi_component_loan)
        cm_not_yet(cmop, "component loan rates");
      else
        wp->w_gross_rate_face = serv_fee(cmop, pip) + pip->pi_netcoupon;
      wp->w_serv_rate_face = 0;
      break;
    case 2:
      wp->w_serv_rate_face = input_rate_face > 0 ? input_rate_face : serv_fee(cmop, pip) - cm_addl_serv_fee(cmop, pip);
      wp->w_gross_rate_face = 0;
      break;
    case 3:
      wp->w_serv_rate_face = cm_addl_serv_fee(cmop, pip);
      wp->w_gross_rate_face = 0;
      adjust = s && s->cmpiserv_mastserv_rate > 0 && !uses_bv_servicing(cmop, pip);
      if (adjust)
        servfee_formula = nullptr;  // the additional fee alone
      break;
    default:
      if (cm_checking(cmop, 0))
        cm_fatalf(cmop, "CM_CALC_GROSS_SERV_FRACPERS incorrect mode %d ", mode);
      return 0;
    }
    if (pip->pi_gtpm_flag == 4 && s && s->cmpiserv_prefund_end_per > 0 &&
        cur_age + offset - pip->pi_wala_raw <= s->cmpiserv_prefund_end_per)
      prefunding();
  }

  // Accrual days from the loan's attributes.
  if (const LOANATTR *la = pip->pi_loanattrp; la && accrual_ndays == 0) {
    const int sel = (int)la->loanattr_v_accrue_days[0];
    const int i = sel == 1 ? cur_age : sel == 2 ? curper : sel == 3 ? curper - cmop->cmo_startper + 1 : 0;
    if (i >= 1 && i <= 13)
      accrual_ndays = la->loanattr_v_accrue_days[i];
    else if (sel == 3 && i < 1)
      accrual_ndays = 1e-20;
  }
  const double trunc = (wp->w_truncate_first_payment & 3) && wp->w_cur_per <= 1 ? wp->w_1st_per_trunc_frac : -1;
  auto fraction = [&](double rate, DAYCOUNT *dc, BUSINESSDAY *bd, bool days_out) {
    return cm_calc_mb_rate_fracper(cmop, pip, wp, cur_paydate, cur_age, dc, bd, pay_dd, accrual_ndays, r.lag, rate,
                                   kFreq100Inv, days_out ? &wp->w_accrual_ndays : nullptr,
                                   days_out ? &wp->w_accrual_ndays_per : nullptr, trunc);
  };

  wp->w_gross_rate_fracper = fraction(wp->w_gross_rate_face, r.gross_dc, r.gross_bd, true);
  if (wp->w_calc_optint_um && wp->w_gross_rate_face <= 0) {
    double um = wp->w_gross_rate_face_um;
    if (um == -1e20)
      um = wp->w_gross_rate_face + (wp->w_wadp ? wp->w_wadp->wad_ratemod_reduction_applied : 0);
    wp->w_gross_ratemod_fracper = fraction(um - wp->w_gross_rate_face, r.gross_dc, r.gross_bd, true);
  }

  if (adjust) {
    const double s0 = wp->w_serv_rate_face;
    wp->w_serv_rate_face += stepup;
    double m = 0;
    if (s) {
      if (servfee_formula)
        wp->w_serv_rate_face = cm_eval_pool_expr_collatper(cmop, pip, mbp, servfee_formula, -1) + cm_addl_serv_fee(cmop, pip);
      m = s->cmpiserv_mastserv_rate;
      if (m > 0)
        wp->w_serv_rate_face -= m;
    }
    wp->w_serv_rate_fracper = fraction(wp->w_serv_rate_face, r.serv_dc, r.serv_bd, false);
    if (m > 0) {
      BUSINESSDAY *mbd = s->cmpiserv_mastserv_businessday_method > 0 ? s->cmpiserv_businessdayp : nullptr;
      wp->w_serv_rate_fracper += fraction(m, s->cmpiserv_mastserv_daycountp, mbd, false);
      wp->w_serv_rate_face += m;
    }
    if (pip->pi_coupon_is_wac == 1) {
      const double d = wp->w_serv_rate_face - s0;
      wp->w_netmargin -= d;
      wp->w_caplife -= d;
      if (wp->w_flrlife != 0) {
        wp->w_flrlife -= d;
        if (wp->w_flrlife == 0)
          wp->w_flrlife = 1e-20;
      }
    }
  } else {
    wp->w_serv_rate_fracper = fraction(wp->w_serv_rate_face, r.serv_dc, r.serv_bd, false);
  }

  wp->w_special_serv_rate_fracper = 0;
  if (INTRATE *ir = cm_get_pi_special_serv_intratep(cmop, pip, s)) {
    const bool own = ir->ir_daycountp || ir->ir_businessdayp;
    wp->w_special_serv_rate_fracper =
        fraction(ir->ir_rate, own ? ir->ir_daycountp : r.serv_dc, own ? ir->ir_businessdayp : r.serv_bd, false);
  }
  if (mbp)
    return 0;
  return mode == 1 ? wp->w_gross_rate_fracper : wp->w_serv_rate_fracper;
}

INTRATE *cm_get_pi_special_serv_intratep(CMO *cmop, POOL_INFO *pip, CMO_PISERV_INFO *cmpiservp) {
  if (cmpiservp && cmpiservp->cmpiserv_special_serv_intratep)
    return cmpiservp->cmpiserv_special_serv_intratep;
  if (!(cmop->cmo_deal_has_feature & 0x80000))
    return nullptr;
  if (INTRATE *ir = cm_mb_user_pool_groupp(cmop, pip)->group_special_serv_intratep)
    return ir;
  if (pip->pi_groupno != 0 && cmop->cmo_vgroupp && cmop->cmo_vgroupp[0])
    return cmop->cmo_vgroupp[0]->group_special_serv_intratep;
  return nullptr;
}

double cm_calc_cfa_int_reduce_rate(CMO *cmop, CFASSUM *cfassump, POOL_INFO *, MB *mbp, MBWORK *wp, int cur_per,
                                   double *loc_int_reduce_amt) {
  double amt = 0, rate = 0;
  if (cfassump && cfassump->cfa_int_reduce_nrate > 0) {
    rate = cm_mb_user_assum_vect_val(cmop, cfassump->cfa_int_reduce_vrate, cfassump->cfa_int_reduce_nrate, cur_per);
    const double spread = wp->w_gross_rate_fracper - wp->w_serv_rate_fracper;
    if (wp->w_gross_rate_face > 0 && spread > 0) {
      const double net = wp->w_gross_rate_face - wp->w_serv_rate_face;
      if (rate > 0 && rate > net)
        rate = std::max(net, 0.0);
      const int p = cur_per;
      double *opt = mbp->mb_voptimalinterest;
      const double interest = mbp->mb_vinterest ? mbp->mb_vinterest[p] : 0;
      amt = rate / wp->w_gross_rate_face * wp->w_gross_rate_fracper / spread * (opt ? opt[p] : interest);
      if (opt)
        opt[p] -= amt;
      if (double *um = mbp->mb_voptimalinterest_um)
        um[p] = std::max(um[p] - amt, 0.0);
      amt = std::min(amt, std::max(interest, 0.0));
    }
  }
  if (loc_int_reduce_amt)
    *loc_int_reduce_amt = amt;
  return rate;
}

int cm_last_no_activity_per_from_cmpiserv_nmon_till_nextpay(CMO *, POOL_INFO *, CMO_PISERV_INFO *cmpiservp,
                                                            MBWORK *wp) {
  return cmpiservp->cmpiserv_nmon_till_nextpay - (wp && wp->w_non_monthly ? wp->w_pmt_month_reset : 1);
}

int cm_pip_last_no_activity_per(CMO *cmop, POOL_INFO *pip, MBWORK *wp) {
  CMO_PISERV_INFO *s = pip->pi_servp;
  if (!s || (s->cmpiserv_nmon_till_nextpay <= 0 && s->cmpiserv_nmon_no_activity <= 0))
    return 0;
  return std::max(cm_last_no_activity_per_from_cmpiserv_nmon_till_nextpay(cmop, pip, s, wp),
                  s->cmpiserv_nmon_no_activity);
}

// A pool's cash flows shown to the caller's pool callback: whole runs, single
// periods, and the periods of a pool sold, redeemed, terminated or traded
// during the run; the balances that redemptions priced from pool cash flows
// need later.
#include <algorithm>

#include "deal/cmocallbk.h"
#include "deal/cmoerr.h"
#include "engine/cmoccf.h"
#include "engine/cmogroup.h"

namespace {

constexpr int CATEGORY_CASH = 9;
constexpr int COLLAT_CF_MODE_TRANSACT = 0x2;
constexpr int COLLAT_CF_MODE_AFTER_OPTR = 0x20;
constexpr int TILL_END_BITS = 4 | 8;
constexpr int PRICE_TYPE_POOLCF = 2, PRICE_TYPE_POOLCF_BALANCES = 3;
constexpr int APPLYTO_TRANSACT = 4, APPLYTO_AFTER_OPTR = 36;
constexpr int RML_MAX_CLAIM = 4, RML_PRINCIPAL_LIMIT = 5, RML_AVAILABLE_LOC = 6, N_RML_VECTS = 8;
constexpr int ADDL_FORB = 8;

bool threads_active(CMO *cmop) {
  return cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active;
}

CMO *top_deal(CMO *cmop) {
  if (threads_active(cmop))
    if (CMO *t = cm_thread_get_matriarch_cmop(cmop))
      return t;
  return cmop->cmo_where_is_matriarch;
}

OCMO *top_ocmo(CMO *cmop) {
  CMO *top = top_deal(cmop);
  return top ? top->cmo_assoc_ocmop : nullptr;
}

int collat_cf_mode(CMO *cmop) {
  OCMO *o = top_ocmo(cmop);
  return o ? o->ocmo_get_collat_cf_mode : 0;
}

MB *scratch_pool_mb(CMO *cmop) {
  return threads_active(cmop) ? cm_thread_get_pool_mbp(cmop) : cmop->cmo_pool_mbp;
}

// Transaction flows are reported only to a caller that asked for them, and
// not while pools run on to their end.
bool reports_transactions(CMO *cmop) {
  return cmop->cmo_pool_cashflows_fcn && (collat_cf_mode(cmop) & COLLAT_CF_MODE_TRANSACT) &&
         !(cmop->cmo_run_asset_cf_till_end_mode & TILL_END_BITS);
}

PI_POOLCF *poolcf_of(const POOL_INFO *pip) {
  const PI_INTERNAL *pi = cm_pi_own_internal(pip);
  return pi ? pi->piinternal_poolcfp : nullptr;
}

void write_flows(CMO *cmop, MB *mbp, int per, const CM_POOL_CF *cf, double prn_frac, double int_frac) {
  mbp->mb_vprincipal[per] = cf->poolcf_princpmt * prn_frac;
  mbp->mb_vinterest[per] = cf->poolcf_intpmt * int_frac;
  mbp->mb_vcashflow[per] = mbp->mb_vprincipal[per] + mbp->mb_vinterest[per];
  if (cmop->cmo_deal_with_losses) {
    if (mbp->mb_vlossprincipal)
      mbp->mb_vlossprincipal[per] = cf->poolcf_liq_amt * prn_frac;
    if (mbp->mb_vrecovprincipal)
      mbp->mb_vrecovprincipal[per] = cf->poolcf_recov_amt * prn_frac;
  }
}

void set_applyto(CMO *cmop, int applyto) {
  cmop->cmoloancf_applyto = applyto;
  cmop->cmoloancf_init_frac = 1.0;
}

// The MB's own period count comes back however the hand-over ends.
struct KeepTimeseries {
  MB *mbp;
  int16_t saved;
  explicit KeepTimeseries(MB *m) : mbp(m), saved(m->mb_timeseries_actual_remterm) {}
  ~KeepTimeseries() { mbp->mb_timeseries_actual_remterm = saved; }
  KeepTimeseries(const KeepTimeseries &) = delete;
  KeepTimeseries &operator=(const KeepTimeseries &) = delete;
};

}  // namespace

PI_INTERNAL_UTIL *cm_own_piinternal_util(CMO *cmop, POOL_INFO *pip) {
  PI_INTERNAL *pi = cm_own_piinternal(cmop, pip);
  if (!pi->piinternal_utilp) {
    pi->piinternal_utilp =
        (PI_INTERNAL_UTIL *)orvelsys_sizemalloc_exact(sizeof(PI_INTERNAL_UTIL), &cmop->cmo_orvelsys, nullptr);
    pi->piinternal_utilp->piinternalu_alter_pi_origbal = -1e-20;
    pi->piinternal_utilp->piinternalu_accruedint = 1e-20;
  }
  return pi->piinternal_utilp;
}

void cm_init_pipoolcf_info(CMO *cmop, POOL_INFO *pip) {
  bool needed = false, balances = false;
  OCMO *o = top_ocmo(cmop);
  if (cmop->cmo_pool_cashflows_fcn && o && (o->ocmo_get_collat_cf_mode & COLLAT_CF_MODE_TRANSACT)) {
    for (int i = 0; i < 2; i++) {
      if (o->ocmo_do_optredeems[i] != 1 && o->ocmo_do_optredeems[i] != 2)
        continue;
      const int type = cmop->cmo_max_optr_price_p_types[i];
      needed = needed || type == PRICE_TYPE_POOLCF || type == PRICE_TYPE_POOLCF_BALANCES;
      balances = balances || type == PRICE_TYPE_POOLCF_BALANCES;
    }
  }
  if (!needed) {
    if (PI_INTERNAL *own = cm_pi_own_internal(pip))
      cm_free_piinternal_poolcfp(cmop, pip, own);
    return;
  }
  ORVELSYS *sys = &cmop->cmo_orvelsys;
  PI_INTERNAL *pi = cm_own_piinternal(cmop, pip);
  if (!pi->piinternal_poolcfp)
    pi->piinternal_poolcfp = (PI_POOLCF *)orvelsys_sizemalloc_exact(sizeof(PI_POOLCF), sys, nullptr);
  PI_POOLCF *pcf = pi->piinternal_poolcfp;
  if (pcf->pipoolcf_v_balances) {
    orvelsys_free(pcf->pipoolcf_v_balances, 0, sys, nullptr);
    pcf->pipoolcf_v_balances = nullptr;
  }
  if (balances)
    pcf->pipoolcf_v_balances =
        (double *)orvelsys_sizemalloc_exact(sizeof(double) * (cmop->cmo_max_cf_vectsize + CMO_VECT_PAD), sys, nullptr);
}

void cm_save_pipoolcf_info(CMO *cmop, POOL_INFO *pip, MB *mbp, int first_per, int last_per) {
  PI_POOLCF *pcf = poolcf_of(pip);
  if (!pcf)
    return;
  pcf->pipoolcf_max_pool_per = std::max(pcf->pipoolcf_max_pool_per, last_per);
  if (!pcf->pipoolcf_v_balances)
    return;
  // The vector holds the run's periods; a longer range keeps what fits.
  const int cells = cmop->cmo_max_cf_vectsize + CMO_VECT_PAD;
  for (int p = std::max(first_per, 0); p <= last_per && p < cells; p++)
    pcf->pipoolcf_v_balances[p] = mbp->mb_vbalance[p];
  pcf->pipoolcf_n_balances = std::max(pcf->pipoolcf_n_balances, std::min(last_per, cells - 1));
}

void cm_provide_pool_cashflows(CMO *cmop, POOL_INFO *pip, MB *mbp, int ith_pool, int first_per, int last_per,
                               int timeseries_mode) {
  CMO_POOL_CF_FCN fcn = cmop->cmo_pool_cashflows_fcn;
  if (!fcn)
    return;
  KeepTimeseries keep(mbp);
  if (timeseries_mode) {
    cm_save_pipoolcf_info(cmop, pip, mbp, first_per, last_per);
    mbp->mb_timeseries_actual_remterm = (int16_t)last_per;
    if (first_per == 0)
      last_per = 0;
  }
  if (cmop->cmo_poolscf_cashflows_fcn && !timeseries_mode) {
    for (int p = first_per; p <= last_per; p++)
      cmop->cmo_poolscf_cashflows_fcn(cmop, mbp, ith_pool, pip, p);
    return;
  }
  OCMO *o = top_ocmo(cmop);
  cm_user_callbk(cmop, [&] {
    if (o)
      cm_repoint_ocmo_loancf_dynamic_vector(cmop, o, pip, mbp);
    for (int p = first_per; p <= last_per; p++) {
      fcn(o, mbp, ith_pool, pip, p);
      if (cm_get_cur_cmoerrp(cmop)->cmoerr_has_runtime_error == 99)
        break;
    }
  });
}

void cm_provide_transact_pool_cashflows(CMO *cmop, POOL_INFO *pip, int ith_pool, CM_POOL_CF *poolcfp) {
  if (!reports_transactions(cmop))
    return;
  MB *mbp = scratch_pool_mb(cmop);
  MBWORK *wp = pip->pi_workp;
  const int collatper = cmop->cmo_collatper;
  if (cmop->cmo_deal_with_pool_to_coll_shift)
    cm_not_yet(cmop, "the pool-period shift");

  int per;
  if (pip->pi_category == CATEGORY_CASH) {
    if (poolcfp->poolcf_skip_cash_asset)
      return;
    per = collatper;
  } else if (!wp || wp->w_ncoups <= 0) {
    per = collatper;
  } else {
    per = wp->w_cur_per;
    if (wp->w_paid_down_per > 0 && per < collatper)
      return;
  }
  if (ith_pool == 0) {
    ith_pool = 1;
    for (POOL_INFO *p = cmop->cmo_mpip; p && p != pip; p = p->pi_next)
      ith_pool++;
  }

  double prn_frac = 1, int_frac = 1;
  bool pure_io = false;
  if (wp && wp->w_pi_strip == 1) {
    prn_frac = wp->w_p_strip;
    int_frac = wp->w_i_strip;
    pure_io = wp->w_p_strip == 0;
  }

  cm_cleanup_mb_1per(cmop, mbp, per);
  if (wp) {
    if (mbp->mb_vgrossrate)
      mbp->mb_vgrossrate[per] = wp->w_gross_rate_face;
    if (mbp->mb_vgrossmargin)
      mbp->mb_vgrossmargin[per] = wp->w_serv_rate_face + wp->w_netmargin;
  }
  if (!poolcfp->poolcf_zero_bals && wp) {
    double bal = wp->w_def_bal + wp->w_delinq_prnpmt_amt + wp->w_cur_bal;
    if (wp->w_has_forb_features[2])
      bal += wp->w_forb_accums[2] + wp->w_forb_accums_defaulted[2];
    if (wp->w_deferprn_info.w_deferprn_type > 0)
      bal += wp->w_deferprn_info.w_deferprn_accum;
    mbp->mb_vbalance[per] = bal * prn_frac;
    if (pure_io && mbp->mb_vnotionalbal)
      mbp->mb_vnotionalbal[per] = bal;
    if (mbp->mb_vperforming_bal)
      mbp->mb_vperforming_bal[per] = wp->w_cur_bal * prn_frac;
    if (mbp->mb_vrecov_pending)
      mbp->mb_vrecov_pending[per] = wp->w_defbal_recov_pending * prn_frac;
    if (mbp->mb_vintaccumtillpay)
      mbp->mb_vintaccumtillpay[per] = wp->w_int_accum_till_pay * int_frac;
    if (wp->w_has_pik_feature) {
      if (mbp->mb_vpikcurbal)
        mbp->mb_vpikcurbal[per] = (wp->w_def_pikbal + wp->w_cur_pikbal) * prn_frac;
      if (mbp->mb_vpikdefbal)
        mbp->mb_vpikdefbal[per] = wp->w_def_pikbal * prn_frac;
    }
    if (double *v = mbp->mb_vaddl_vects[ADDL_FORB])
      v[per] = (wp->w_forb_accums[0] + wp->w_forb_accums_defaulted[0]) * prn_frac;
  }
  write_flows(cmop, mbp, per, poolcfp, prn_frac, int_frac);
  cm_update_cmoenv_loancf(cmop, pip, wp, poolcfp);
  set_applyto(cmop, APPLYTO_TRANSACT);
  cm_provide_pool_cashflows(cmop, pip, mbp, ith_pool, per, per, 0);
}

void cm_provide_optr_transact_pool_cashflows(CMO *cmop, POOL_INFO *pip, int ith_pool, int collatper,
                                             CM_POOL_CF *poolcfp) {
  MB *mbp = scratch_pool_mb(cmop);
  cm_cleanup_mb_1per(cmop, mbp, collatper);
  const double prn_frac = pip->pi_pctprincipal != 0 ? 0.01 * pip->pi_pctprincipal : 1;
  const double int_frac = pip->pi_pctinterest != 0 ? 0.01 * pip->pi_pctinterest : 1;
  write_flows(cmop, mbp, collatper, poolcfp, prn_frac, int_frac);

  if (cmop->cmo_coll_1calcflow_fcn) {
    const MBWORK *wp = pip->pi_workp;
    if (wp && wp->w_paid_down_per > 0 && wp->w_paid_down_per <= collatper)
      return;
    set_applyto(cmop, APPLYTO_TRANSACT);
    cm_provide_pool_cashflows(cmop, pip, mbp, ith_pool, collatper, collatper, 0);
    return;
  }
  const PI_POOLCF *pcf = poolcf_of(pip);
  const int max_per = pcf ? pcf->pipoolcf_max_pool_per : 0;
  if (!(collat_cf_mode(cmop) & COLLAT_CF_MODE_AFTER_OPTR) || max_per < collatper)
    return;
  set_applyto(cmop, APPLYTO_TRANSACT);
  cm_provide_pool_cashflows(cmop, pip, mbp, ith_pool, collatper, collatper, 1);
  cmop->cmoloancf_applyto = APPLYTO_AFTER_OPTR;
  for (int p = collatper + 1; p <= max_per; p++) {
    cm_cleanup_mb_1per(cmop, mbp, p);
    cm_provide_pool_cashflows(cmop, pip, mbp, ith_pool, p, p, 1);
  }
}

void cm_update_cmoenv_loancf(CMO *cmop, POOL_INFO *pip, MBWORK *wp, CM_POOL_CF *poolcfp) {
  const CMO_PISERV_INFO *s = pip->pi_servp;
  if (!s || !s->cmpiserv_rmlp || !wp)
    return;
  CMOENV *env = threads_active(cmop) ? cm_thread_get_cmoenvp(cmop) : cmop->cmo_cmoenvp;
  double **v = env ? env->cmoenv_loancf_vrml_cfvect : nullptr;
  if (!v)
    return;
  const int t = wp->w_cur_per;
  for (int i = 0; i < N_RML_VECTS; i++)
    if (v[i])
      v[i][t] = 0;
  if (poolcfp->poolcf_zero_bals)
    return;
  const WORK_REVERSE_MORTGAGE_INFO &w = s->cmpiserv_rmlp->rml_wrml;
  if (v[RML_MAX_CLAIM])
    v[RML_MAX_CLAIM][t] = w.wrml_vcur_max_claim_amt[0];
  if (v[RML_PRINCIPAL_LIMIT])
    v[RML_PRINCIPAL_LIMIT][t] = w.wrml_cur_principal_limit;
  if (v[RML_AVAILABLE_LOC])
    v[RML_AVAILABLE_LOC][t] = w.wrml_vcur_available_loc[0];
}

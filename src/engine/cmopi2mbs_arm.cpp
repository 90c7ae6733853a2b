// The adjustable-rate terms of a pool's loan record: the stage in force,
// its reset terms, caps, floors, rounding and negative amortisation, and the
// index cells the coupon follows.
#include <algorithm>

#include "deal/cmoindex.h"
#include "engine/cmopi2mbs_int.h"
#include "parser/cmopars_collat.h"

static constexpr double NOT_GIVEN = -1e20;
static constexpr double ZERO_GIVEN = 1e-20;
static constexpr unsigned SERV2_DERIVED_SLOW_PAY = 0x400, SERV2_SYNC_PAYDATE = 0x1000, SERV2_SYNC_INT = 0x2000;

static bool has_index(const ARM_INFO *a) { return a->armi_index >= 0 && a->armi_index != 9999; }

ARM_INFO *cm_get_current_armp(CMO *, ARM_INFO *first_armp, int init_loan_age, int collatper) {
  ARM_INFO *in_force = first_armp;
  for (ARM_INFO *a = first_armp; a; a = a->armi_next)
    if (a->armi_stage_start_mo <= init_loan_age + collatper)
      in_force = a;
  return in_force;
}

void cm_pi_to_mbs_arm_static(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, MB *mbp) {
  const double mult = armp->armi_index_multiplier;
  mbp->mb_arm_index_multiplier = mult == 0 || mult == NOT_GIVEN ? 1 : mult;
  mbp->mb_netmargin = armp->armi_netmargin;
  if (mbp->mb_vnetmargin)
    mbp->mb_vnetmargin[0] = armp->armi_netmargin;

  mbp->mb_ntillreset = (int16_t)armp->armi_ntillreset;
  mbp->mb_resetper = (int16_t)armp->armi_resetper;
  mbp->mb_arm_sync_paydate = 0;
  mbp->mb_arm_sync_int = 0;
  const CMO_PISERV_INFO *own = pip->pi_servp;
  if (own && (own->cmpiserv2_flags & SERV2_DERIVED_SLOW_PAY) && !cmop->cmo_running_cfs_when_parsing) {
    // A derived index on a loan paid less often than monthly is taken
    // every period.
    mbp->mb_ntillreset = 1;
    mbp->mb_resetper = 1;
  } else if (const CMO_PISERV_INFO *st = armp == pip->pi_armp ? own : armp->armi_piservp) {
    mbp->mb_arm_sync_paydate = (st->cmpiserv2_flags & SERV2_SYNC_PAYDATE) != 0;
    mbp->mb_arm_sync_int = (st->cmpiserv2_flags & SERV2_SYNC_INT) != 0;
  }

  mbp->mb_paym_ntillreset = (int16_t)armp->armi_paym_ntillreset;
  mbp->mb_paym_resetper = (int16_t)armp->armi_paym_resetper;
  mbp->mb_caplife = armp->armi_caplife;
  mbp->mb_capresetper = armp->armi_capresetper;
  mbp->mb_init_percap = armp->armi_init_percap;
  mbp->mb_init_perflr = armp->armi_init_perflr;
  mbp->mb_flrlife = armp->armi_flrlife;
  mbp->mb_flrresetper = armp->armi_flrresetper;
  mbp->mb_cappayment = armp->armi_payment_cap;
  mbp->mb_flrpayment = armp->armi_payment_floor;
  // A given 0 stays apart from an index value never given.
  mbp->mb_arm_indexval = armp->armi_indexval == 0 ? ZERO_GIVEN : armp->armi_indexval;
  mbp->mb_arm_prev_indexval = armp->armi_prev_indexval == 0 ? ZERO_GIVEN : armp->armi_prev_indexval;
  mbp->mb_arm_in_teaser = (uint8_t)armp->armi_in_teaser;
  mbp->mb_arm_recastper = (int16_t)armp->armi_recastper;
  mbp->mb_arm_init_recastper = (int16_t)armp->armi_init_recastper;
  mbp->mb_negam_limit_action = (int16_t)(signed char)armp->armi_negam_limit_action;
  mbp->mb_arm_minpmt_pct = armp->armi_minpmt_pct;
  mbp->mb_arm_amort_type = armp->armi_amort_type == 2 ? 2 : 0;

  if (mbp->mb_can_negam < 100)
    mbp->mb_can_negam = (uint8_t)cm_can_negam(cmop, pip->pi_curpmt, mbp->mb_cappayment, mbp->mb_flrpayment,
                                               mbp->mb_paym_ntillreset, mbp->mb_ntillreset, mbp->mb_paym_resetper,
                                               mbp->mb_resetper, mbp->mb_arm_minpmt_pct, 0);
  mbp->mb_negam = armp->armi_max_negam;
  if (mbp->mb_negam > 0 && own && own->cmpiserv_init_surv_factor != 1)
    mbp->mb_negam *= own->cmpiserv_init_surv_factor;

  mbp->mb_rounding_method = (uint8_t)armp->armi_rounding_method;
  if (mbp->mb_v_armround) {
    orvelsys_free(mbp->mb_v_armround, 0, &cmop->cmo_orvelsys, nullptr);
    mbp->mb_v_armround = nullptr;
  }
  for (const ARM_ROUND *r = armp->armi_roundp; r; r = r->armr_next) {
    // A target names one of the three rules; others are not rules.
    if (r->armr_target < 1 || r->armr_target > MB_N_ARMROUND)
      continue;
    if (!mbp->mb_v_armround)
      mbp->mb_v_armround = orvelsys_alloc_n<MBARMROUND>(MB_N_ARMROUND, &cmop->cmo_orvelsys);
    MBARMROUND &t = mbp->mb_v_armround[r->armr_target - 1];
    t.mbarmr_unit = r->armr_unit;
    t.mbarmr_target = (int8_t)r->armr_target;
    t.mbarmr_method = (int8_t)r->armr_method;
  }
}

// The lag of every shifted averaging period of the pool's stages back to
// the one saved before the set-up. Looks up without raising: it runs while
// the set-up unwinds too.
static void restore_lags(CMO *cmop, POOL_INFO *pip, int saved_lag) {
  for (ARM_INFO *a = pip->pi_armp; a; a = a->armi_next) {
    if (!has_index(a) || a->armi_index > cmop->cmo_max_n_index_info || !cmop->cmo_vindex_info)
      continue;
    CMINDEX *cmip = cmop->cmo_vindex_info[a->armi_index];
    if (!cmip || !cmip->cmi_derivedp)
      continue;
    INDEX_DERIVED_PERIOD *per =
        cmo_get_derived_subname_index_derived_period(cmop, cmip, a->armi_index_subname[0] ? a->armi_index_subname : nullptr);
    if (per && per->idp_idxlag_shifted) {
      per->idp_idxlag = saved_lag;
      per->idp_idxlag_shifted = 0;
    }
  }
}

static CMO *top_deal(CMO *cmop) {
  if (cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active)
    if (CMO *t = cm_thread_get_matriarch_cmop(cmop))
      return t;
  return cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
}

void cmo_pi_to_mbs_arm(CMO *cmop, POOL_INFO *pip, MB *mbp, int calc_mode, int pool_per) {
  ARM_INFO *first = pip->pi_armp;
  if (!first)
    return;
  if (calc_mode == 1)
    pool_per = 0;
  int age;
  const MBWORK *wp = pip->pi_workp;
  if ((calc_mode == 0 || calc_mode == 2) && wp && pool_per != 0) {
    age = wp->w_wala - wp->w_prefund_offset;
  } else {
    age = mbp->mb_wala >= 0 ? mbp->mb_wala : mbp->mb_curage;
    if (mbp->mb_gpm_flag == 4)
      age -= mbp->mb_gpm_term;
  }
  ARM_INFO *stage = first->armi_next ? cm_get_current_armp(cmop, first, age, pool_per ? pool_per : 1) : first;
  cm_pi_to_mbs_arm_static(cmop, pip, stage, mbp);

  if (calc_mode == 1 || (calc_mode == 2 && pool_per == 1)) {
    const ARM_INFO *at0 = cm_get_current_armp(cmop, first, age, 0);
    if (at0 != stage) {
      if (!mbp->mb_arm_in_teaser)
        mbp->mb_arm_in_teaser = (uint8_t)at0->armi_in_teaser;
      if (mbp->mb_arm_init_recastper <= 0)
        mbp->mb_arm_init_recastper = (int16_t)at0->armi_init_recastper;
      if (mbp->mb_init_percap <= 0)
        mbp->mb_init_percap = at0->armi_init_percap;
      if (mbp->mb_init_perflr <= 0)
        mbp->mb_init_perflr = at0->armi_init_perflr;
    }
  }

  // A stage without index takes its forecast from the next stage that has one.
  ARM_INFO *fcast_stage = nullptr;
  if (!has_index(stage))
    for (ARM_INFO *a = stage->armi_next; a && !fcast_stage; a = a->armi_next)
      if (has_index(a))
        fcast_stage = a;

  long last_date = 0;
  if (calc_mode == 1) {
    CMO *top = top_deal(cmop);
    last_date = std::max(top->cmo_idx_max_hist_dates_vals_date, top->cmo_deal_clock_info.dci_bond_first_paydate);
    if (first->armi_known_next_netrate > 0)
      last_date =
          std::max(last_date, cm_loan_date_convert(cmop, pip, LOANDATE_INT_RESET, mbp->mb_ntillreset, 0, 1, 0, 0));
  }
  CMINDEX *cmip = nullptr;
  bool use_proxy = false, derived = false, formula = false;
  INDEX_DERIVED_PERIOD *first_period = nullptr;
  int saved_lag = 0;
  // Shifted averaging lags go back however the set-up ends.
  struct Lags {
    CMO *c;
    POOL_INFO *pip;
    const int &saved;
    INDEX_DERIVED_PERIOD *const &met;
    ~Lags() {
      if (met)
        restore_lags(c, pip, saved);
    }
  } lags{cmop, pip, saved_lag, first_period};
  for (ARM_INFO *a = stage; a; a = a->armi_next) {
    if (!has_index(a))
      continue;
    // Index numbers come from the deal file: the lookup checks them.
    cmip = cm_index_no_to_cmip(cmop, a->armi_index);
    CINDEX_DFCAST *d = nullptr;
    int proxy = 0;
    CINDEX_FCAST *f = cm_get_arm_index_fcast(cmop, a, &d, &proxy);
    if (calc_mode == 1) {
      last_date =
          std::max(last_date, cm_loan_date_convert(cmop, pip, LOANDATE_LOAN_MONTH, a->armi_stage_start_mo, 0, 1, 0, 0));
      if (f)
        last_date = std::max(last_date, cm_pi2mbs_fcast_last_date(f, d));
    }
    use_proxy |= proxy != 0;
    if (!cmip->cmi_derivedp)
      continue;
    derived = true;
    formula |= cmip->cmi_derivedp->derived_method == 2;
    if (f && f->cinf_derived_index_forecast_directly)
      continue;
    INDEX_DERIVED_PERIOD *per =
        cmo_get_derived_subname_index_derived_period(cmop, cmip, a->armi_index_subname[0] ? a->armi_index_subname : nullptr);
    if (!per)
      continue;
    if (!first_period) {
      first_period = per;
      saved_lag = per->idp_idxlag;
    }
    if (per->idp_idxlag == 0)
      per->idp_idxlag = 1;
    // The lookback moves the averaging window back by whole months.
    if (a->armi_lookback && !per->idp_idxlag_shifted) {
      per->idp_idxlag += (a->armi_lookback - 1) / 30 + 1;
      per->idp_idxlag_shifted = 1;
    }
  }

  CINDEX_DFCAST *dfcast = nullptr;
  int proxy = 0;
  CINDEX_FCAST *fcast = cm_get_arm_index_fcast(cmop, fcast_stage ? fcast_stage : stage, &dfcast, &proxy);
  use_proxy |= proxy != 0;
  if (fcast && (cm_pi2mbs_fcast_n_vals(fcast, dfcast) > 0 || use_proxy || derived)) {
    struct Shown {
        CMO *c;
        long need_date;
        POOL_INFO *pip;
        MB *mbp;
        ~Shown() {
          c->cmo_idx_need_date = need_date;
          c->cmo_poolsym_pip = pip;
          c->cmo_poolsym_mbp = mbp;
          c->cmo_poolsym_armp = nullptr;
          c->cmo_eval_expr_index_derived_mode = 0;
          c->cmo_eval_expr_index_derived_periodp = nullptr;
          c->cmo_eval_expr_blkp = nullptr;
          c->cmo_running_arm_index_calc = 0;
        }
      } shown{cmop, cmop->cmo_idx_need_date, cmop->cmo_poolsym_pip, cmop->cmo_poolsym_mbp};
      cmop->cmo_poolsym_pip = pip;
      cmop->cmo_poolsym_armp = stage;
      cmop->cmo_eval_expr_index_derived_mode = 0;
      cmop->cmo_eval_expr_index_derived_periodp = nullptr;
      cmop->cmo_eval_expr_blkp = nullptr;
      cmop->cmo_running_arm_index_calc = 1;
      // Index formulas of the pool read this record's work state.
      if (first_period || formula) {
        cmop->cmo_poolsym_mbp = mbp;
        if (MBWORK *wp = mbp->mb_workp; wp && mbp->mb_user_1per_fcn && !wp->w_wadp)
          cmbs_init_workp(mbp, wp);
      }
      cmo_fill_mb_vindexrates(cmop, pip, stage, mbp, cmip, fcast, dfcast, last_date, calc_mode, pool_per, age,
                              use_proxy, derived, first_period != nullptr);
  } else {
    if (!mbp->mb_vindexrates)
      cm_fatalf(cmop, "CM_PI_TO_MBS_ARM: need malloc'ed indexvect");
    mbp->mb_vindexrates[1] = 0;
    mbp->mb_nindexrates = 1;
  }

  if (mbp->mb_vnetrates)
    mbp->mb_vnetrates[0] = mbp->mb_netrate;
  if (mbp->mb_vservrates)
    mbp->mb_vservrates[0] = mbp->mb_servrate;
  if (calc_mode == 1)
    mbp->mb_nnetrates = cmop->cmo_collat_use_bv && !pip->pi_coupon_is_wac && !first->armi_stepup_info
                            ? pip->pi_bvremterm
                            : pip->pi_remterm;
  mbp->mb_use_vnetrates_as_output = 1;
}

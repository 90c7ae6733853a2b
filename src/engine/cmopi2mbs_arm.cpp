// The adjustable-rate terms of a pool's loan record: the stage in force,
// its reset terms, caps, floors, rounding and negative amortisation, and the
// index cells the coupon follows.
#include <algorithm>

#include "deal/cmoindex.h"
#include "engine/cmopi2mbs_int.h"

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

// The forecast a stage's index reads (none for a stage without index or an
// unknown index number); whether a filling pass would be needed.
static bool stage_index_moves(CMO *cmop, const ARM_INFO *armp) {
  if (!has_index(armp))
    return false;
  // Index numbers come from the deal file: the lookup checks them.
  CMINDEX *cmip = cm_index_no_to_cmip(cmop, armp->armi_index);
  const bool proxy = cmip->cmi_proxyp && cmip->cmi_proxyp->proxy_indextype != -999;
  if (cmip->cmi_index_fcastp || proxy || cmip->cmi_derivedp)
    return true;
  // Without a forecast, a later stage of a chain takes the deal's default
  // forecast when the deal is not being parsed.
  const bool parsing = cmop->cmo_parsing_what == 7 || (cmop->cmo_pars_fn && cmop->cmo_parsing_what != 4);
  return !parsing && armp->armi_next;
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

  bool moves = false;
  for (const ARM_INFO *a = stage; a; a = a->armi_next)
    if (stage_index_moves(cmop, a))
      moves = true;
  if (moves)
    cm_not_yet(cmop, "index-rate vectors of adjustable-rate loans");
  if (!mbp->mb_vindexrates)
    cm_fatalf(cmop, "CM_PI_TO_MBS_ARM: need malloc'ed indexvect");
  mbp->mb_vindexrates[1] = 0;
  mbp->mb_nindexrates = 1;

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

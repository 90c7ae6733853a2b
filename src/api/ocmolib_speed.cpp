// The caller's per-pool speed function inside a cash-flow run, the speed
// types a run accepts, and the run's copy of the assumptions' sub-records.
#include <cstdio>

#include "api/ocmolib_int.h"
#include "engine/mbs.h"

int valid_speed_type(CMO *cmop, int speed_type, const char *prefix) {
  if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level < 0)
    return speed_type;
  if ((speed_type >= 11 && speed_type <= 27) || speed_type == 59 || speed_type == 60 || speed_type == 90)
    return speed_type;
  // Script speeds run the deal's own prepayment script.
  if (speed_type == OCMOSPDT_VSCRIPT && cmop->cmo_prepayscriptp)
    return speed_type;
  char msg[512];
  if (speed_type == OCMOSPDT_VSCRIPT)
    snprintf(msg, sizeof msg, "%s speed_type OCMOSPDT_VSCRIPT argument requires DEFINE PREPAY SCRIPT in deal %.200s",
             prefix, cmop->cmo_dealname ? cmop->cmo_dealname : "");
  else
    snprintf(msg, sizeof msg, "%s illegal speed_type argument ", prefix);
  cm_errdie(cmop, 0, nullptr, msg, "", "");
  return speed_type;
}

static bool in_cf_phase(CMO *cmop) {
  return cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active == 2;
}

extern "C" void ocmo_pool_speed_fcn(OCMO *ocmop, void *vpip, int ith_pool) {
  ocmoy_check_ocmop(ocmop, "OCMO_SPEED_FCN");
  CMO *cmop = ocmop->ocmo_cmop;
  if (ocmop->ocmo_step != 3 && cmop->cmo_use_class_pvcf != 2 && cm_checking(cmop, 0))
    cm_errdie(cmop, 0, nullptr, "OCMO_SPEED_FCN:  call must be within OCMO_CASHFLOWS", "", "");
  CFASSUM *cfa = &ocmop->ocmo_cfassum;
  if (!cfa->cfa_speed_fcn)
    return;
  auto *pip = static_cast<POOL_INFO *>(vpip);
  CMO *pool_deal = pip && pip->pi_ocmop ? pip->pi_ocmop->ocmo_cmop : cmop;
  // A pool of a partition is shown to the caller as a pool of the real deal;
  // the pool gets its own record back however the call ends.
  OCMO *saved_pi_ocmop = pip ? pip->pi_ocmop : nullptr;
  struct PutBack {
    POOL_INFO *pip;
    OCMO *ocmop;
    ~PutBack() {
      if (pip)
        pip->pi_ocmop = ocmop;
    }
  } put_back{pool_deal && pool_deal->cmo_poolscf_parent_cmop ? pip : nullptr, saved_pi_ocmop};
  if (put_back.pip)
    pip->pi_ocmop = pool_deal->cmo_poolscf_parent_cmop->cmo_assoc_ocmop;

  CMOTH_CTRL *ctrl =
      cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active ? cmop->cmo_thread_ctrlp : nullptr;
  if (ctrl)
    cm_thread_get_thlock(&ctrl->cmoth_ctrl_thlock_USER_CALLBK_FCN, 1, pthread_self());
  try {
    // An error the callback asks for is raised as it returns.
    cm_user_callbk(cmop, [&] {
      cfa->cfa_speed_fcn(ocmop, pip, ith_pool, ocmop->ocmo_collat_curmonth, cfa->cfa_n_speeds, cfa->cfa_vspeeds);
    });
    // The callback may have changed the speeds the working copy was made from.
    CMO *top = ctrl ? cm_thread_get_matriarch_cmop(cmop) : cmop->cmo_where_is_matriarch;
    if (top && top->cmo_dealtree_has_cmodda_info)
      cm_update_cmo_ocmo_cfassump(pool_deal);
    if (in_cf_phase(cmop) && cm_thread_get_cmoth_cfassump(cmop))
      cm_not_yet(cmop, "thread copies of the run's assumptions");
  } catch (...) {
    if (ctrl)
      ORVEL_RELEASE_THLOCK_QA(cmop, &ctrl->cmoth_ctrl_thlock_USER_CALLBK_FCN);
    throw;
  }
  if (ctrl)
    ORVEL_RELEASE_THLOCK_QA(cmop, &ctrl->cmoth_ctrl_thlock_USER_CALLBK_FCN);
  // The deal's shared yield-maintenance values are not the pool's to keep.
  if (pip && pip->pi_ymp && pip->pi_ymp->ym_vymval_in_points_units &&
      pip->pi_ymp->ym_vymval_in_points_units == cmop->cmo_ym_vymval_in_points_units)
    pip->pi_ymp->ym_vymval_in_points_units = nullptr;
}

void cmo_update_cfassum_ptrs(CMO *cmop, int update_mode) {
  CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
  CFASSUM *cfa = top->cmo_assoc_ocmop ? &top->cmo_assoc_ocmop->ocmo_cfassum : nullptr;
  CFASSUM **loc_saved = &top->cmo_ptr_cfassump;
  if (in_cf_phase(cmop)) {
    if (CMOTH_CFASSUM *th = cm_thread_get_cmoth_cfassump(cmop)) {
      cfa = th->cmoth_cfassum_activep;
      loc_saved = &th->cmoth_cfassum_ptrp;
    }
  }
  if (!cfa)
    return;
  if (!*loc_saved) {
    if (update_mode != 0)
      return;
    *loc_saved = orvelsys_alloc_n<CFASSUM>(1, &top->cmo_orvelsys);
  }
  CFASSUM *from = update_mode == 0 ? cfa : *loc_saved;
  CFASSUM *to = update_mode == 0 ? *loc_saved : cfa;
  to->cfa_v_addl_ratemodp = from->cfa_v_addl_ratemodp;
  to->cfa_v_addl_forb_recovp = from->cfa_v_addl_forb_recovp;
  to->cfa_stlp = from->cfa_stlp;
  to->cfa_rmlp = from->cfa_rmlp;
  to->cfa_residp = from->cfa_residp;
}

static constexpr double UNDEFINED_RATE = 9999999.0;
static constexpr int SPEED_TYPE_RAMP = 90;

extern "C" double ocmo_convert_prep_rate(OCMO *ocmop, void *vpip, int from_speed_type, int, double speed,
                                         int curper) {
  auto *pip = static_cast<POOL_INFO *>(vpip);
  if (!ocmop || !pip || from_speed_type == SPEED_TYPE_RAMP)
    return UNDEFINED_RATE;
  CMO *deal = pip->pi_ocmop && pip->pi_ocmop->ocmo_cmop ? pip->pi_ocmop->ocmo_cmop : ocmop->ocmo_cmop;
  CMO *top = in_cf_phase(deal) ? cm_thread_get_matriarch_cmop(deal) : deal->cmo_where_is_matriarch;
  if (top && top->cmo_poolscf_parent_cmop)
    deal = top;
  MBWORK *wp = pip->pi_workp;
  if (!wp) {
    // A pool outside a run converts in the deal's scratch record, filled
    // again only when another pool asks.
    if (!deal->cmo_conv_prep_mbp) {
      deal->cmo_conv_prep_mbp = cmo_temp_mb_alloc(deal);
      deal->cmo_conv_prep_pip = nullptr;
    }
    MB *mbp = deal->cmo_conv_prep_mbp;
    if (deal->cmo_conv_prep_pip != pip) {
      deal->cmo_conv_prep_pip = nullptr;
      cm_pi_to_mbs_more(deal, pip, mbp, 0);
      if (pip->pi_armp)
        cmo_pi_to_mbs_arm(deal, pip, mbp, 1, 0);
      CMO *mtop = deal->cmo_where_is_matriarch ? deal->cmo_where_is_matriarch : deal;
      const CFASSUM *cfa = mtop->cmo_assoc_ocmop ? &mtop->cmo_assoc_ocmop->ocmo_cfassum : &ocmop->ocmo_cfassum;
      mbp->mb_allow_monthly_prepay = (uint8_t)cfa->cfa_allow_monthly_prepay;
      cmbs_init_workp(mbp, mbp->mb_workp);
      deal->cmo_conv_prep_pip = pip;
    }
    wp = mbp->mb_workp;
  }
  int8_t type = (int8_t)from_speed_type;
  double rate = speed;
  MBPPC *ppc = cmo_ppc_to_mbppc(deal, pip, nullptr, &type, &rate, nullptr);
  // The curve record is freed however the conversion ends.
  struct FreeCurve {
    CMO *deal;
    MBPPC *&ppc;
    ~FreeCurve() { cm_mbppc_free(deal, &ppc); }
  } free_curve{deal, ppc};
  return cm_convert_prep_rate(deal, pip, ppc, wp, type, speed, curper);
}

/* Markers of the call-start hook: they never run. */
extern "C" void ocmo_cashflows_dummy_prepay_fcn(OCMO *, void *, int, int, int, double *) {}
extern "C" void ocmo_cashflows_dummy_index_fcn(OCMO *, int) {}
/* Lets the per-pool step run for every pool of a deal tree with DDA information. */
extern "C" void ocmo_dummy_speed_fcn(OCMO *, void *, int, int, int, double *) {}

// The caller's per-pool speed function inside a cash-flow run, and the speed
// types a run accepts.
#include <cstdio>

#include "api/ocmolib_int.h"

static constexpr int OCMOSPDT_VSCRIPT = 80;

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

extern "C" void ocmo_pool_speed_fcn(OCMO *ocmop, void *pip, int ith_pool) {
  ocmoy_check_ocmop(ocmop, "OCMO_SPEED_FCN");
  CMO *cmop = ocmop->ocmo_cmop;
  if (ocmop->ocmo_step != 3 && cmop->cmo_use_class_pvcf != 2)
    cm_errdie(cmop, 0, nullptr, "OCMO_SPEED_FCN:  call must be within OCMO_CASHFLOWS", "", "");
  CFASSUM *cfa = &ocmop->ocmo_cfassum;
  if (!cfa->cfa_speed_fcn)
    return;
  CMOTH_CTRL *ctrl =
      cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active ? cmop->cmo_thread_ctrlp : nullptr;
  if (ctrl)
    cm_thread_get_thlock(&ctrl->cmoth_ctrl_thlock_USER_CALLBK_FCN, 1, pthread_self());
  cm_user_callbk(cmop, [&] {
    cfa->cfa_speed_fcn(ocmop, pip, ith_pool, ocmop->ocmo_collat_curmonth, cfa->cfa_n_speeds, cfa->cfa_vspeeds);
  });
  if (ctrl)
    ORVEL_RELEASE_THLOCK_QA(cmop, &ctrl->cmoth_ctrl_thlock_USER_CALLBK_FCN);
  // The callback may have changed the speeds the working copy was made from.
  CMO *top = ctrl ? cm_thread_get_matriarch_cmop(cmop) : cmop->cmo_where_is_matriarch;
  if (top && top->cmo_dealtree_has_cmodda_info && top->cmo_ocmo_cfassump_cmop)
    cm_update_cmo_ocmo_cfassump(top->cmo_ocmo_cfassump_cmop);
}

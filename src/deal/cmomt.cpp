// Thread accessors of a deal: which error record, environment and top deal
// the calling thread works with, the user-callback lock and the first error
// of a deal tree.
#include "deal/cmoutil.h"

// Until a deal gets per-thread environments every thread works in the deal's own.
static CMOTH_ENV *thread_env(CMO *) {
  return nullptr;
}

CMOERR *cm_thread_get_cmoerrp(CMO *cmop) {
  CMOTH_ENV *env = thread_env(cmop);
  return env ? env->cmoth_env_cmoerrp : cmop->cmo_cmoerrp;
}

CMOENV *cm_thread_get_cmoenvp(CMO *cmop) {
  CMOTH_ENV *env = thread_env(cmop);
  return env ? env->cmoth_env_cmoenvp : cmop->cmo_cmoenvp;
}

int cm_thread_get_cmoth_envp(CMO *cmop, CMOTH_ENV **loc_cmoth_envp, ORVEL_THREAD_ID *loc_threadt) {
  CMOTH_ENV *env = *loc_cmoth_envp;
  if (*loc_threadt != 0 && env && __atomic_load_n(&env->cmoth_env_thlock.thlock_in_use, __ATOMIC_ACQUIRE) > 0 &&
      pthread_equal(__atomic_load_n(&env->cmoth_env_thlock.thlock_by_threadt, __ATOMIC_ACQUIRE), *loc_threadt))
    return 0;
  env = thread_env(cmop);
  *loc_cmoth_envp = env;
  if (*loc_threadt == 0 && env)
    *loc_threadt = __atomic_load_n(&env->cmoth_env_thlock.thlock_by_threadt, __ATOMIC_ACQUIRE);
  return 1;
}

CMO *cm_thread_get_matriarch_cmop(CMO *cmop) {
  return cmop->cmo_where_is_matriarch;
}

CMO *cm_thread_get_thread_top_cmop(CMO *cmop) {
  return cmop->cmo_where_is_matriarch;
}

int cm_thread_get_thlock(ORVEL_THLOCK *lock, int wait, ORVEL_THREAD_ID threadt) {
  const int got = orvelsys_get_thlock(lock, wait, threadt);
  if (got < 0)
    cm_errdie(nullptr, 0, nullptr, "THREAD_GET_THLOCK failed", "", "");
  return got;
}

int cm_thread_set_cmoth_ctrl_errmsg(CMO *cmop, int kind) {
  CMOTH_CTRL *ctrl = cmop->cmo_thread_ctrlp;
  if (!ctrl)
    return 0;
  const bool active = ctrl->cmoth_ctrl_active;
  if (active)
    cm_thread_get_thlock(&ctrl->cmoth_ctrl_thlock_USER_CALLBK_FCN, 1, pthread_self());
  if (ctrl->cmoth_ctrl_errkind == 0) {
    ctrl->cmoth_ctrl_errkind = kind;
    ctrl->cmoth_ctrl_errmsgp = cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff;
    CMO *top = cmop->cmo_where_is_matriarch;
    if (kind == 1 && top && top != cmop)
      pass_pars_errdie(top, cmop, 0, 0);
  }
  if (active)
    ORVEL_RELEASE_THLOCK_QA(cmop, &ctrl->cmoth_ctrl_thlock_USER_CALLBK_FCN);
  return 1;
}

// How the library calls any caller-supplied callback during a deal's life.
#ifndef OCMO_DEAL_CMOCALLBK_H
#define OCMO_DEAL_CMOCALLBK_H

#include <pthread.h>

#include "deal/cmoutil.h"

/* Runs call as a caller's callback of the deal: one callback of a deal tree
   at a time, with the trap level at 0 so that a public function called from
   it behaves as an outermost call and never unwinds into the library. An
   error the callback asked for with ocmo_raise_errdie is raised on the deal
   once it returns; with defer_raise the error stays pending and the result
   is 1, for a caller that must finish its own work before raising it. */
template <class F> inline int cm_user_callbk(CMO *cmop, F &&call, bool defer_raise = false) {
  CMOTH_CTRL *ctrl = cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active ? cmop->cmo_thread_ctrlp : nullptr;
  CMOERR *errp = ctrl ? cm_thread_get_cmoerrp(cmop) : cmop->cmo_cmoerrp;
  if (ctrl)
    cm_thread_get_thlock(&ctrl->cmoth_ctrl_thlock_USER_CALLBK_FCN, 1, pthread_self());
  if (!errp) {
    try {
      call();
    } catch (...) {
      if (ctrl)
        ORVEL_RELEASE_THLOCK_QA(cmop, &ctrl->cmoth_ctrl_thlock_USER_CALLBK_FCN);
      throw;
    }
    if (ctrl)
      ORVEL_RELEASE_THLOCK_QA(cmop, &ctrl->cmoth_ctrl_thlock_USER_CALLBK_FCN);
    return 0;
  }
  const int saved_level = errp->cmoerr_setup_longjmp_level;
  const int saved_callbk = errp->cmoerr_user_callbk_level;
  const int saved_runtime = errp->cmoerr_has_runtime_error;
  errp->cmoerr_setup_longjmp_level = 0;
  errp->cmoerr_has_runtime_error = 0;
  errp->cmoerr_user_callbk_level++;
  auto close = [&] {
    errp->cmoerr_user_callbk_level = saved_callbk;
    errp->cmoerr_setup_longjmp_level = saved_level;
    if (ctrl)
      ORVEL_RELEASE_THLOCK_QA(cmop, &ctrl->cmoth_ctrl_thlock_USER_CALLBK_FCN);
  };
  // Nothing leaves the bracket holding the lock or the callback's levels.
  try {
    call();
  } catch (...) {
    close();
    throw;
  }
  close();
  if (errp->cmoerr_has_runtime_error == 99) {
    if (defer_raise)
      return 1;
    cm_do_user_raised_errdie(cmop);
  }
  errp->cmoerr_has_runtime_error = saved_runtime;
  return 0;
}

#endif /* OCMO_DEAL_CMOCALLBK_H */

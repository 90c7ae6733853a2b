// Thread accessors of a deal: which error record, environment and top deal
// the calling thread works with, the user-callback lock and the first error
// of a deal tree.
#include <initializer_list>

#include "deal/cmoutil.h"

// The environment connected to the calling thread, or none.
static CMOTH_ENV *thread_env(CMO *cmop) {
  CMOTH_CTRL *ctrl = cmop->cmo_thread_ctrlp;
  if (!ctrl || !ctrl->cmoth_ctrl_thread_envp.key_initzed)
    return nullptr;
  return (CMOTH_ENV *)pthread_getspecific(ctrl->cmoth_ctrl_thread_envp.key_t);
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
  CMOTH_CTRL *ctrl = cmop->cmo_thread_ctrlp;
  CMO *t = ctrl && ctrl->cmoth_ctrl_thread_cmop.key_initzed
               ? (CMO *)pthread_getspecific(ctrl->cmoth_ctrl_thread_cmop.key_t)
               : nullptr;
  return t ? t : cmop->cmo_where_is_matriarch;
}

void cm_thread_raise_errdie(CMO *cmop) {
  if (CMOTH_CTRL *ctrl = cmop->cmo_thread_ctrlp)
    __atomic_store_n(&ctrl->cmoth_ctrl_errdie_raised, 1, __ATOMIC_RELEASE);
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

/* ---------------------------------------------------------------- */
/* The thread control of a top deal                                   */
/* ---------------------------------------------------------------- */

void cm_thread_mutex_lock(CMO *cmop, pthread_mutex_t *mutexp) {
  if (pthread_mutex_lock(mutexp) != 0)
    cm_errdie(cmop, 0, nullptr, "THREAD_MUTEX_LOCK failed", "", "");
}

void cm_thread_mutex_unlock(CMO *cmop, pthread_mutex_t *mutexp) {
  if (pthread_mutex_unlock(mutexp) != 0)
    cm_errdie(cmop, 0, nullptr, "THREAD_MUTEX_UNLOCK failed", "", "");
}

void cm_thread_init_cmoth_ctrlp(CMO *cmop, int *v_max_threads) {
  auto *ctrl = (CMOTH_CTRL *)orvelsys_sizemalloc_exact(sizeof(CMOTH_CTRL), &cmop->cmo_orvelsys, nullptr);
  for (int i = 0; i < 4; i++)
    ctrl->cmoth_ctrl_v_max_threads[i] = v_max_threads ? v_max_threads[i] : 0;
  pthread_mutex_init(&ctrl->cmoth_ctrl_mutex_cmoenv_n_links, nullptr);
  pthread_mutex_init(&ctrl->cmoth_ctrl_mutex_pool_mbp, nullptr);
  pthread_mutex_init(&ctrl->cmoth_ctrl_mutex_cmoenv_trtypes_idl, nullptr);
  pthread_mutex_init(&ctrl->cmoth_ctrl_traverse_mutex, nullptr);
  pthread_cond_init(&ctrl->cmoth_ctrl_traverse_cond, nullptr);
  // Each thread finds its thread deal and environment through these keys.
  for (ORVEL_THREAD_KEY_T *key : {&ctrl->cmoth_ctrl_thread_cmop, &ctrl->cmoth_ctrl_thread_envp})
    key->key_initzed = pthread_key_create(&key->key_t, nullptr) == 0;
  // Stored before the locks are made, so that a failure leaves nothing the
  // teardown cannot find.
  cmop->cmo_thread_ctrlp = ctrl;
  if (!ctrl->cmoth_ctrl_thread_cmop.key_initzed || !ctrl->cmoth_ctrl_thread_envp.key_initzed)
    cm_errdie(cmop, 0, nullptr, "THREAD_MUTEX_CREATE failed - maybe out of memory", "", "");
  if (orvelsys_init_thlock(&ctrl->cmoth_ctrl_thlock_USER_CALLBK_FCN) < 0 ||
      orvelsys_init_thlock(&ctrl->cmoth_ctrl_thlock_chlist) < 0)
    cm_errdie(cmop, 0, nullptr, "THREAD_INIT_THLOCK failed", "", "");
}

void cm_thread_free_cmoth_ctrlp(CMO *cmop) {
  CMOTH_CTRL *ctrl = cmop ? cmop->cmo_thread_ctrlp : nullptr;
  if (!ctrl)
    return;
  cmop->cmo_thread_ctrlp = nullptr;
  orvelsys_delete_thlock(&ctrl->cmoth_ctrl_thlock_USER_CALLBK_FCN);
  orvelsys_delete_thlock(&ctrl->cmoth_ctrl_thlock_chlist);
  pthread_mutex_destroy(&ctrl->cmoth_ctrl_mutex_cmoenv_n_links);
  pthread_mutex_destroy(&ctrl->cmoth_ctrl_mutex_pool_mbp);
  pthread_mutex_destroy(&ctrl->cmoth_ctrl_mutex_cmoenv_trtypes_idl);
  pthread_mutex_destroy(&ctrl->cmoth_ctrl_traverse_mutex);
  pthread_cond_destroy(&ctrl->cmoth_ctrl_traverse_cond);
  for (ORVEL_THREAD_KEY_T *key : {&ctrl->cmoth_ctrl_thread_cmop, &ctrl->cmoth_ctrl_thread_envp})
    if (key->key_initzed)
      pthread_key_delete(key->key_t);
  orvelsys_free(ctrl, 0, &cmop->cmo_orvelsys, nullptr);
}

static int free_top_slots(const CMOENV *top) {
  int n = 0;
  for (int i = 0; i < top->cmoenv_traverse_recursion_n_slots; i++)
    if (!top->cmoenv_run_traverse_recursion_ptr[i])
      n++;
  return n;
}

void cm_thread_get_traverse_recursion_slots(CMO *cmop, CMOENV *cmoenvp, int n) {
  CMOTH_CTRL *ctrl = cmop->cmo_thread_ctrlp;
  CMOENV *top = cm_thread_get_matriarch_cmop(cmop)->cmo_cmoenvp;
  if (n > top->cmoenv_traverse_recursion_n_slots || n > CMOENV_N_TRAVERSE_SLOTS)
    cm_errdie(cmop, 0, nullptr, "CM_THREAD_GET_TRAVERSE_RECURSION_SLOTS: bad traverse_recursion_nslots_in_use", "", "");
  cm_thread_mutex_lock(cmop, &ctrl->cmoth_ctrl_traverse_mutex);
  while (free_top_slots(top) < n)
    pthread_cond_wait(&ctrl->cmoth_ctrl_traverse_cond, &ctrl->cmoth_ctrl_traverse_mutex);
  int j = 0;
  for (int i = 0; i < top->cmoenv_traverse_recursion_n_slots && j < n; i++) {
    if (top->cmoenv_run_traverse_recursion_ptr[i])
      continue;
    top->cmoenv_run_traverse_recursion_ptr[i] = cmoenvp;
    cmoenvp->cmoenv_traverse_matriarch_recursion_level[j] = i;
    cmoenvp->cmoenv_traverse_num[j] = top->cmoenv_traverse_num[i];
    cmoenvp->cmoenv_run_traverse_recursion_ptr[j] = nullptr;
    j++;
  }
  cmoenvp->cmoenv_traverse_recursion_n_slots = n;
  cmoenvp->cmoenv_traverse_recursion_level = 0;
  cm_thread_mutex_unlock(cmop, &ctrl->cmoth_ctrl_traverse_mutex);
}

void cm_thread_release_traverse_recursion_slots(CMO *cmop, CMOENV *cmoenvp) {
  CMOTH_CTRL *ctrl = cmop->cmo_thread_ctrlp;
  CMOENV *top = cm_thread_get_matriarch_cmop(cmop)->cmo_cmoenvp;
  cm_thread_mutex_lock(cmop, &ctrl->cmoth_ctrl_traverse_mutex);
  for (int j = 0; j < cmoenvp->cmoenv_traverse_recursion_n_slots; j++) {
    const int i = cmoenvp->cmoenv_traverse_matriarch_recursion_level[j];
    top->cmoenv_traverse_num[i] = cmoenvp->cmoenv_traverse_num[j];
    top->cmoenv_run_traverse_recursion_ptr[i] = nullptr;
  }
  cmoenvp->cmoenv_traverse_recursion_n_slots = 0;
  cmoenvp->cmoenv_traverse_recursion_level = 0;
  // Every waiter looks again: one woken alone might need more slots than are free.
  pthread_cond_broadcast(&ctrl->cmoth_ctrl_traverse_cond);
  cm_thread_mutex_unlock(cmop, &ctrl->cmoth_ctrl_traverse_mutex);
}

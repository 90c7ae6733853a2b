// The cash-flow records and assumptions that the calling thread works with:
// its connected environment's own while it has one, the deal's otherwise.
#include "deal/cmoutil.h"

static CMOTH_ENV *thread_env(CMO *cmop) {
  CMOTH_CTRL *ctrl = cmop->cmo_thread_ctrlp;
  if (!ctrl || !ctrl->cmoth_ctrl_thread_envp.key_initzed)
    return nullptr;
  return (CMOTH_ENV *)pthread_getspecific(ctrl->cmoth_ctrl_thread_envp.key_t);
}

MB *cm_thread_get_pool_mbp(CMO *cmop) {
  CMOTH_ENV *env = thread_env(cmop);
  return env ? env->cmoth_env_pool_mbp : cmop->cmo_pool_mbp;
}

MB *cm_thread_set_pool_mbp(CMO *cmop, MB *mbp) {
  if (CMOTH_ENV *env = thread_env(cmop))
    env->cmoth_env_pool_mbp = mbp;
  else
    cmop->cmo_pool_mbp = mbp;
  return mbp;
}

MB *cm_thread_get_util_mbp(CMO *cmop) {
  CMOTH_ENV *env = thread_env(cmop);
  return env ? env->cmoth_env_util_mbp : cmop->cmo_util_mbp;
}

MB *cm_thread_get_shifted_pool_mbp(CMO *cmop) {
  CMOTH_ENV *env = thread_env(cmop);
  if (!env)
    return cm_get_shifted_pool_mbp(cmop);
  if (!env->cmoth_env_shifted_pool_mbp)
    env->cmoth_env_shifted_pool_mbp = cm_alloc_shifted_pool_mbp(cmop);
  return env->cmoth_env_shifted_pool_mbp;
}

MB *cm_thread_get_freq_sm_pool_mbp(CMO *cmop) {
  CMOTH_ENV *env = thread_env(cmop);
  if (!env)
    return cm_get_freq_sm_pool_mbp(cmop);
  if (!env->cmoth_env_freq_sm_pool_mbp)
    env->cmoth_env_freq_sm_pool_mbp = cm_alloc_freq_sm_pool_mbp(cmop);
  return env->cmoth_env_freq_sm_pool_mbp;
}

MB *cm_thread_get_stltsf_pool_mbp(CMO *cmop, int i_status) {
  CMOTH_ENV *env = thread_env(cmop);
  if (!env)
    return cm_get_stltsf_pool_mbp(cmop, i_status);
  if (!env->cmoth_env_v_stltsf_pool_mbps)
    env->cmoth_env_v_stltsf_pool_mbps =
        (MB **)orvelsys_sizemalloc_exact(CMO_N_STLTSF_POOL_MBPS * (int64_t)sizeof(MB *), &cmop->cmo_orvelsys, nullptr);
  MB *&slot = env->cmoth_env_v_stltsf_pool_mbps[i_status];
  if (!slot)
    slot = cm_alloc_shifted_pool_mbp_new(cmop);
  return slot;
}

void cm_thread_free_v_stltsf_pool_mbps(CMO *cmop, CMOTH_ENV *cmoth_envp) {
  if (!cmop->cmo_thread_ctrlp)
    return;
  CMOTH_ENV *env = cmoth_envp ? cmoth_envp : thread_env(cmop);
  if (!env || !env->cmoth_env_v_stltsf_pool_mbps)
    return;
  for (int i = 0; i < CMO_N_STLTSF_POOL_MBPS; i++) {
    MB *&m = env->cmoth_env_v_stltsf_pool_mbps[i];
    if (!m)
      continue;
    cmo_mb_free(cmop, m, 0);
    orvelsys_free(m, 0, &cmop->cmo_orvelsys, nullptr);
    m = nullptr;
  }
  orvelsys_free(env->cmoth_env_v_stltsf_pool_mbps, 0, &cmop->cmo_orvelsys, nullptr);
  env->cmoth_env_v_stltsf_pool_mbps = nullptr;
}

CMOTH_CFASSUM *cm_thread_get_cmoth_cfassump(CMO *cmop) {
  CMOTH_ENV *env = thread_env(cmop);
  return env ? env->cmoth_env_cfassump : nullptr;
}

CFASSUM *cm_thread_get_cfassump(CMO *cmop) {
  if (CMOTH_ENV *env = thread_env(cmop))
    return env->cmoth_env_cfassump ? env->cmoth_env_cfassump->cmoth_cfassum_activep : nullptr;
  CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
  if (top->cmo_save_cfassump)
    return top->cmo_save_cfassump;
  return cm_deal_cfassump(cmop);
}

CFASSUM *cm_deal_cfassump(CMO *cmop) {
  CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
  if (top->cmo_dealtree_has_cmodda_info)
    return top->cmo_ocmo_cfassump && top->cmo_ocmo_cfassump_cmop == cmop ? top->cmo_ocmo_cfassump
                                                                         : cm_update_cmo_ocmo_cfassump(cmop);
  return top->cmo_assoc_ocmop ? &top->cmo_assoc_ocmop->ocmo_cfassum : nullptr;
}

CFASSUM *cm_run_cfassump(CMO *cmop) {
  if (cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active)
    return cm_thread_get_cfassump(cmop);
  return cm_deal_cfassump(cmop);
}

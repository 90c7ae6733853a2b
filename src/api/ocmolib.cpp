// The public entry frame, the call-start hook, the library's lifecycle and
// the error hooks of the public interface.
#include <cstddef>
#include <cstdio>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "api/ocmolib_int.h"

// A caller's table is laid out as the interface declares it: 24 slots, then
// the caller's own pointer.
static constexpr size_t OUTSRC_SLOT = sizeof(OUTSRC_FCN);
static_assert(sizeof(OUTSRC_DEAL_FCN) == OUTSRC_SLOT && sizeof(OUTSRC_FREE_FCN) == OUTSRC_SLOT);
static_assert(offsetof(OUTSRC_FCNS, outsrc_ocmo_deal) == 0);
static_assert(offsetof(OUTSRC_FCNS, outsrc_ocmo_free) == 3 * OUTSRC_SLOT);
static_assert(offsetof(OUTSRC_FCNS, outsrc_ocmo_fmtdate) == 10 * OUTSRC_SLOT);
static_assert(offsetof(OUTSRC_FCNS, outsrc_ocmo_date_convert) == 23 * OUTSRC_SLOT);
static_assert(offsetof(OUTSRC_FCNS, outsrc_user) == 24 * OUTSRC_SLOT);
static_assert(sizeof(OUTSRC_FCNS) == 24 * OUTSRC_SLOT + sizeof(void *));
// The records start where their first declared members do.
static_assert(offsetof(OCMO, ocmo_dealname) == 0);
static_assert(offsetof(OCMO, ocmo_outsrcp) < offsetof(OCMO, ocmo_id));
static_assert(offsetof(OCMOMISC, ocmomisc_use_duebill) == 0);
static_assert(offsetof(CFASSUM, cfa_speed_type) == 0);
static_assert(offsetof(OCMO_CALL_START_CONTROL, callctl_ocmomiscp) == 0);

/* ---------------------------------------------------------------- */
/* Entry frame                                                        */
/* ---------------------------------------------------------------- */

void ocmoy_check_ocmop(OCMO *ocmop, const char *upper_name) {
  if (ocmop && ocmop->ocmo_id == OCMO_VALID_ID)
    return;
  char msg[200];
  snprintf(msg, sizeof msg, "%s: bad ocmop", upper_name);
  cm_errdie(nullptr, 0, nullptr, msg, "", "");
}

CMO *ocmoy_frame_begin(OCMO *ocmop, const char *upper_name) {
  ocmoy_check_ocmop(ocmop, upper_name);
  CMO *cmop = ocmop->ocmo_cmop;
  // A live record always has its deal; one without is not the library's.
  if (!cmop)
    ocmoy_check_ocmop(nullptr, upper_name);
  cm_get_cur_cmoerrp(cmop)->cmoerr_has_runtime_error = 0;
  cmop->cmo_pars_reccol = 0;
  cmop->cmo_stats_allow_till_next_coup_cache = 0;
  cmop->cmo_eval_expr_subname = nullptr;
  cmop->cmo_eval_expr_trname = nullptr;
  cmop->cmo_eval_expr_blkp = nullptr;
  cmop->cmo_eval_expr_blkccpp = nullptr;
  cmop->cmo_symflag_in_START_CHECKING_COUPON_NEED_REEVAL = 0;
  cmop->cmo_eval_expr_optrp = nullptr;
  return cmop;
}

void ocmoy_frame_failed(OCMO *ocmop, int saved_step, int code) {
  if (code == CMO_JUMP_QUIET)
    return;
  CMO *cmop = ocmop->ocmo_cmop;
  // A no-activity run broken by the error leaves the caller's assumptions as they were.
  const auto *save = (const unsigned char *)cmop->cmo_save_cfassum_no_activityp;
  if (save && save[0])
    cmo_reset_assum_no_activity(cmop, nullptr, 10, cmop->cmo_save_cfassum_no_activityp, nullptr);
  if (CMOENV *envp = cm_get_cur_cmoenvp(cmop))
    envp->cmoenv_user_1period_info_mode = 0;
  ocmop->ocmo_step = saved_step;
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  if (errp->cmoerr_setup_longjmp_level >= 1) {
    // Called from inside the library: the error belongs to the trap of the
    // library frame that called us.
    CMO_LONGJMP(cmop, code);
  }
  errp->cmoerr_has_runtime_error = 1;
  cm_free_active_tmpbuffs(cmop);
  if (errp->cmoerr_deal_errdie_fcn)
    errp->cmoerr_deal_errdie_fcn(cmop->cmo_assoc_ocmop, ocmo_errinfo(cmop->cmo_assoc_ocmop));
  if (!ocmop->ocmo_return_if_error)
    cm_dead_errdie(errp->cmoerr_errbuff);
}

void ocmoy_outsrc_refuse(OCMO *ocmop, const char *lower_name) {
  if (!ocmop->ocmo_use_outsrc)
    return;
  char msg[200];
  snprintf(msg, sizeof msg, "OUTSRC_FCNS: this Orvel function (%s) is presently not outsourced", lower_name);
  cm_errdie(ocmop->ocmo_cmop, 0, nullptr, msg, "", "");
}

void ocmoy_outsrc_null_slot(OCMO *ocmop, const char *lower_name) {
  char msg[200];
  snprintf(msg, sizeof msg, "OUTSRC function is null in %s", lower_name);
  cm_errdie(ocmop->ocmo_cmop, 0, nullptr, msg, "", "");
}

/* ---------------------------------------------------------------- */
/* Call-start hook                                                    */
/* ---------------------------------------------------------------- */

extern "C" void ocmo_invoke_call_start(OCMOMISC *ocmomiscp, OCMO *ocmop, OCMO_FCN_ID fcnid) {
  OCMO_CALL_START_CONTROL ctl{};
  ctl.callctl_ocmomiscp = ocmomiscp;
  ctl.callctl_ocmop = ocmop;
  ctl.callctl_fcnid = fcnid;
  if (ocmomiscp) {
    // No deal yet: nothing to bracket.
    OCMOMISC_ALTERUSE *alt = &ocmomiscp->ocmomisc_alteruse;
    if (alt->altu_call_start_fcn) {
      ctl.callctl_userp = alt->altu_call_start_userp;
      alt->altu_call_start_fcn(&ctl);
    }
    return;
  }
  if (!ocmop || !ocmop->ocmo_cmop)
    return;
  CMO *cmop = ocmop->ocmo_cmop;
  OCMOMISC_ALTERUSE *alt = cmop->cmo_alterusep;
  if (!alt || !alt->altu_call_start_fcn)
    return;
  ctl.callctl_userp = alt->altu_call_start_userp;
  cm_user_callbk(cmop, [&] { alt->altu_call_start_fcn(&ctl); });
}

/* ---------------------------------------------------------------- */
/* Lifecycle                                                          */
/* ---------------------------------------------------------------- */

static OCMO_ENV ocmo_env;

extern "C" void ocmo_init(void) {
  if (ocmo_env.initialized != OCMO_STATE_PRE_INIT)
    return;
  memset(&ocmo_env, 0, sizeof ocmo_env);
  ocmo_env.initialized = OCMO_STATE_INITIALIZED;
#ifdef __GLIBC__
  // A deal is made of many small blocks that its free gives back all at
  // once. With the allocator's default thresholds, that returns the heap top
  // to the system after every deal, and the next load faults it in again
  // (several times the load's own cost where page-table flushes are dear).
  // The heap is kept up to a few deals' worth; blocks beyond a megabyte
  // still come and go as mappings.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
#endif
}

extern "C" int ocmo_initialized(void) {
  return ocmo_env.initialized == OCMO_STATE_INITIALIZED;
}

extern "C" int ocmo_finalized(void) {
  return ocmo_env.initialized == OCMO_STATE_FINALIZED;
}

extern "C" void ocmo_finalize(void) {
  ocmo_env.initialized = OCMO_STATE_FINALIZED;
}

static constexpr int OCMOENVKEY_KNOWN = 4;

// Only the fixed message goes into the caller's buffer: at most 37 bytes.
static int unknown_env_key(OCMOENVKEY key, char *errbuff) {
  if (errbuff)
    snprintf(errbuff, 40, "Error: unknown key value %d", (int)key);
  return 1;
}

extern "C" int ocmo_env_set_attr(OCMOENVKEY key, int, char *errbuff) {
  return key == OCMOENVKEY_KNOWN ? 0 : unknown_env_key(key, errbuff);
}

extern "C" int ocmo_env_get_attr(OCMOENVKEY key, int *valuep, char *errbuff) {
  if (valuep)
    *valuep = 0;
  return key == OCMOENVKEY_KNOWN ? 0 : unknown_env_key(key, errbuff);
}

static char dummy_dealname[] = "DUMMY_DEALNAME_STATS";

extern "C" char *ocmo_dummy_dealname(int) {
  return dummy_dealname;
}

/* ---------------------------------------------------------------- */
/* Error hooks                                                        */
/* ---------------------------------------------------------------- */

static constexpr size_t USER_ERRMSG_MAX = 1800;

extern "C" ERRINFO *ocmo_errinfo(OCMO *ocmop) {
  ocmoy_check_ocmop(ocmop, "OCMO_ERRINFO");
  return cm_get_errinfo(ocmop->ocmo_cmop);
}

extern "C" OCMO_GLOBAL_ERRDIE_FCN ocmo_set_global_errfcn(OCMO_GLOBAL_ERRDIE_FCN fcn) {
  OCMO_GLOBAL_ERRDIE_FCN previous = gDeadErrdieFcn;
  gDeadErrdieFcn = fcn;
  return previous;
}

extern "C" OCMO_DEAL_ERRDIE_FCN ocmo_set_deal_errfcn(OCMO *ocmop, OCMO_DEAL_ERRDIE_FCN fcn) {
  ocmoy_check_ocmop(ocmop, "OCMO_SET_DEAL_ERRFCN");
  CMOERR *errp = cm_get_cur_cmoerrp(ocmop->ocmo_cmop);
  OCMO_DEAL_ERRDIE_FCN previous = errp->cmoerr_deal_errdie_fcn;
  errp->cmoerr_deal_errdie_fcn = fcn;
  return previous;
}

extern "C" void ocmo_raise_errdie(OCMO *ocmop, ERRINFO *errinfop) {
  ocmoy_frame_void(ocmop, "OCMO_RAISE_ERRDIE", [&](CMO *cmop) {
    if (!errinfop)
      cm_errdie(cmop, 0, nullptr, "OCMO_RAISE_ERRDIE: bad ERRINFO", "", "");
    if (!errinfop->errinfo_errmsg)
      cm_errdie(cmop, 0, nullptr, "OCMO_RAISE_ERRDIE: missing ERRINFO errmsg", "", "");
    CMOERR *errp = cm_get_cur_cmoerrp(cmop);
    errp->cmoerr_has_runtime_error = 99;
    char *eb = errp->cmoerr_errbuff;
    const char *msg = errinfop->errinfo_errmsg;
    if (errinfop != &errp->cmoerr_errinfo) {
      // The caller's file name may not outlive its callback: the record keeps
      // a copy of its own.
      cm_free_cmoerr_pars_fn(cmop, errp);
      errp->cmoerr_errinfo = *errinfop;
      errp->cmoerr_errinfo.errinfo_pars_fn = nullptr;
      if (errinfop->errinfo_pars_fn) {
        char *copy = try_cpymalloc(errinfop->errinfo_pars_fn);
        errp->cmoerr_pars_fn = copy == ORVEL_OUT_OF_MEMORY_MSG ? nullptr : copy;
        errp->cmoerr_errinfo.errinfo_pars_fn = errp->cmoerr_pars_fn;
      }
    }
    errp->cmoerr_errinfo.errinfo_errmsg = eb;
    if (msg != eb) {
      const size_t len = strlen(msg);
      const size_t n = len < USER_ERRMSG_MAX ? len : USER_ERRMSG_MAX;
      memmove(eb, msg, n);
      eb[n] = 0;
      if (len >= USER_ERRMSG_MAX)
        strcpy(eb + USER_ERRMSG_MAX, "....");
    }
  });
}

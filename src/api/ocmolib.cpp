// Public entries of the error interface and the catching protocol that
// every public entry follows.
#include <cstdio>
#include <cstring>

#include "api/ocmolib_int.h"

static constexpr size_t USER_ERRMSG_MAX = 1800;

void ocmoy_check_ocmop(OCMO *ocmop, const char *entry_name) {
  if (ocmop && ocmop->ocmo_id == OCMO_VALID_ID && ocmop->ocmo_cmop)
    return;
  char msg[160];
  snprintf(msg, sizeof msg, "%s: bad ocmop", entry_name);
  cm_errdie(nullptr, 0, nullptr, msg, "", "");
}

void ocmoy_entry_caught(OCMO *ocmop, int code) {
  if (code == CMO_JUMP_QUIET)
    return;
  CMO *cmop = ocmop->ocmo_cmop;
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  if (errp->cmoerr_setup_longjmp_level >= 1) {
    // Called from inside the library: the caller raises it again once its
    // callback returns, since no jump may cross the callback's frames.
    errp->cmoerr_has_runtime_error = 99;
    return;
  }
  errp->cmoerr_has_runtime_error = 1;
  cm_free_active_tmpbuffs(cmop);
  if (errp->cmoerr_deal_errdie_fcn)
    errp->cmoerr_deal_errdie_fcn(cmop->cmo_assoc_ocmop, ocmo_errinfo(cmop->cmo_assoc_ocmop));
  if (!ocmop->ocmo_return_if_error)
    cm_dead_errdie(errp->cmoerr_errbuff);
}

extern "C" ERRINFO *ocmo_errinfo(OCMO *ocmop) {
  if (!ocmop || ocmop->ocmo_id != OCMO_VALID_ID)
    cm_errdie(nullptr, 0, nullptr, "OCMO_ERRINFO: bad ocmop", "", "");
  return cm_get_errinfo(ocmop->ocmo_cmop);
}

extern "C" OCMO_GLOBAL_ERRDIE_FCN ocmo_set_global_errfcn(OCMO_GLOBAL_ERRDIE_FCN fcn) {
  OCMO_GLOBAL_ERRDIE_FCN previous = gDeadErrdieFcn;
  gDeadErrdieFcn = fcn;
  return previous;
}

extern "C" OCMO_DEAL_ERRDIE_FCN ocmo_set_deal_errfcn(OCMO *ocmop, OCMO_DEAL_ERRDIE_FCN fcn) {
  ocmoy_check_ocmop(ocmop, "OCMO_SET_DEAL_ERRFCN");
  CMOERR *errp = ocmop->ocmo_cmop->cmo_cmoerrp;
  OCMO_DEAL_ERRDIE_FCN previous = errp->cmoerr_deal_errdie_fcn;
  errp->cmoerr_deal_errdie_fcn = fcn;
  return previous;
}

extern "C" int ocmo_raise_errdie(OCMO *ocmop, ERRINFO *errinfop) {
  return ocmoy_entry(ocmop, "OCMO_RAISE_ERRDIE", -1, [&](CMO *cmop) {
    if (!errinfop)
      cm_errdie(cmop, 0, nullptr, "OCMO_RAISE_ERRDIE: bad ERRINFO", "", "");
    if (!errinfop->errinfo_errmsg)
      cm_errdie(cmop, 0, nullptr, "OCMO_RAISE_ERRDIE: missing ERRINFO errmsg", "", "");
    CMOERR *errp = cm_get_cur_cmoerrp(cmop);
    char *eb = errp->cmoerr_errbuff;
    const size_t len = strlen(errinfop->errinfo_errmsg);
    if (errinfop->errinfo_errmsg != eb) {
      const size_t n = len > USER_ERRMSG_MAX ? USER_ERRMSG_MAX : len;
      memmove(eb, errinfop->errinfo_errmsg, n);
      eb[n] = 0;
    }
    if (len > USER_ERRMSG_MAX)
      strcpy(eb + USER_ERRMSG_MAX, "....");
    // The caller's file name may not outlive the callback: keep a copy of our own.
    cm_free_cmoerr_pars_fn(cmop, errp);
    errp->cmoerr_errinfo = *errinfop;
    errp->cmoerr_errinfo.errinfo_errmsg = eb;
    errp->cmoerr_errinfo.errinfo_pars_fn = nullptr;
    if (errinfop->errinfo_pars_fn) {
      char *copy = try_cpymalloc(errinfop->errinfo_pars_fn);
      errp->cmoerr_pars_fn = copy == ORVEL_OUT_OF_MEMORY_MSG ? nullptr : copy;
      errp->cmoerr_errinfo.errinfo_pars_fn = errp->cmoerr_pars_fn;
    }
    errp->cmoerr_has_runtime_error = 99;
    return 0;
  });
}

// Public entries of the error interface and the catching protocol that
// every public entry follows.
#include <cstdio>
#include <cstring>

#include "api/ocmolib_int.h"
#include "dealdb/cmodbinf.h"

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

/* The interface's vectors come from the deal's allocation context: they go
   before the deal does. */
extern "C" void ocmo_free(OCMO **loc_ocmop) {
  if (!loc_ocmop || !*loc_ocmop)
    return;
  OCMO *ocmop = *loc_ocmop;
  *loc_ocmop = nullptr;
  cmo_free_ocmo_vindex_info(ocmop);
  cmo_ifini(&ocmop->ocmo_cmop);
  orvelsys_free(ocmop, 0, nullptr, nullptr);
}

extern "C" int ocmo_free_struct(OCMO *ocmop, int make_struct_type, void **loc_struct) {
  if (!loc_struct || !*loc_struct)
    return 0;
  CMO *cmop = ocmop ? ocmop->ocmo_cmop : nullptr;
  switch (make_struct_type) {
    case 0:
      orvelsys_free(*loc_struct, 0, nullptr, nullptr);
      break;
    case 11: {
      auto *cache = (OCMOMISC_CROSS_DEALS_CACHE *)*loc_struct;
      cmo_free_xenvp(cmop, &cache->cross_deals_cache_datap);
      orvelsys_free(cache, 0, nullptr, nullptr);
      break;
    }
    case 34: {
      auto *info = (OCMO_VERSION_INFO *)*loc_struct;
      cm_free_version_info(&info);
      break;
    }
    default:
      // No other structure is made yet: a record of another type is left alone.
      return 2;
  }
  *loc_struct = nullptr;
  return 0;
}

// Sticky values of DYNAMIC DEFINE variables: a stack of records per variable
// whose save points are counts, not copies, so that an evaluation outside the
// normal course of a period can be undone without allocating.
#include <cstring>

#include "deal/cmoutil.h"

namespace {

enum { DYNAMIC_SLOT = 3, SUBTYPE_STICKY = 1, NO_VALUE_PER = -999 };

// A record from the variable's recycle list, or a new one; zeroed either way.
DEFINEVAR_DYNAMIC_STICKY_INFO *take_record(CMO *cmop, DEFINEVAR *dv) {
  DEFINEVAR_DYNAMIC_STICKY_INFO *r = dv->definevar_dynamic_recycle_stickyp;
  if (r)
    dv->definevar_dynamic_recycle_stickyp = r->definevardynamic_sticky_next;
  else
    r = orvelsys_alloc_n<DEFINEVAR_DYNAMIC_STICKY_INFO>(1, &cmop->cmo_orvelsys);
  memset(r, 0, sizeof *r);
  return r;
}

void recycle(DEFINEVAR *dv, DEFINEVAR_DYNAMIC_STICKY_INFO *r) {
  r->definevardynamic_sticky_next = dv->definevar_dynamic_recycle_stickyp;
  dv->definevar_dynamic_recycle_stickyp = r;
}

}  // namespace

void cm_save_dynamic_sticky_value(CMO *cmop, DEFINEVAR *dv) {
  DEFINEVAR_DYNAMIC_STICKY_INFO *old = dv->definevar_dynamic_stickyp;
  if (!old)
    return;
  DEFINEVAR_DYNAMIC_STICKY_INFO *r = take_record(cmop, dv);
  *r = *old;
  r->definevardynamic_sticky_next = old;
  r->definevardynamic_sticky_n_saves = 0;
  r->definevardynamic_sticky_unset = 0;
  // A pending unset belongs to the live record: the saved one keeps its value.
  if (old->definevardynamic_sticky_unset) {
    r->definevardynamic_sticky_curper = NO_VALUE_PER;
    old->definevardynamic_sticky_unset = 0;
  }
  dv->definevar_dynamic_stickyp = r;
}

void cm_set_dynamic_sticky_value(CMO *cmop, DEFINEVAR *dv, double val, int curper, POOL_INFO *pip) {
  if (!dv->definevar_dynamic_stickyp)
    dv->definevar_dynamic_stickyp = take_record(cmop, dv);
  else if (dv->definevar_dynamic_stickyp->definevardynamic_sticky_n_saves > 0)
    cm_save_dynamic_sticky_value(cmop, dv);
  DEFINEVAR_DYNAMIC_STICKY_INFO *top = dv->definevar_dynamic_stickyp;
  top->definevardynamic_sticky_value = val;
  top->definevardynamic_sticky_curper = curper;
  top->definevardynamic_sticky_pip = pip;
  top->definevardynamic_sticky_unset = 0;
}

void cm_reset_1_definevar_sticky(CMO *cmop, DEFINEVAR *dv, int reset_mode) {
  DEFINEVAR_DYNAMIC_STICKY_INFO *top = dv->definevar_dynamic_stickyp;
  if (!top)
    return;
  if (reset_mode & 1) {
    DEFINEVAR_DYNAMIC_STICKY_INFO *last = top;
    while (last->definevardynamic_sticky_next)
      last = last->definevardynamic_sticky_next;
    last->definevardynamic_sticky_next = dv->definevar_dynamic_recycle_stickyp;
    dv->definevar_dynamic_recycle_stickyp = top;
    dv->definevar_dynamic_stickyp = nullptr;
    return;
  }
  if (reset_mode & 8) {
    if (top->definevardynamic_sticky_n_saves > 0) {
      // Nothing changed since the save: only the count goes.
      top->definevardynamic_sticky_n_saves--;
      top->definevardynamic_sticky_unset = 0;
    } else {
      dv->definevar_dynamic_stickyp = top->definevardynamic_sticky_next;
      recycle(dv, top);
      if (dv->definevar_dynamic_stickyp)
        dv->definevar_dynamic_stickyp->definevardynamic_sticky_n_saves--;
    }
    top = dv->definevar_dynamic_stickyp;
    if (!top)
      return;
  }
  if (reset_mode & 2) {
    if (top->definevardynamic_sticky_n_saves > 0 && top->definevardynamic_sticky_unset) {
      cm_save_dynamic_sticky_value(cmop, dv);
      top = dv->definevar_dynamic_stickyp;
    }
    top->definevardynamic_sticky_n_saves++;
  }
  if ((reset_mode & 4) && top->definevardynamic_sticky_curper != NO_VALUE_PER) {
    if (top->definevardynamic_sticky_n_saves > 0)
      top->definevardynamic_sticky_unset = 1;
    else
      top->definevardynamic_sticky_curper = NO_VALUE_PER;
  }
}

void cmo_reset_definevar_flags(CMO *cmop, int reset_mode) {
  if (reset_mode & 1)
    if (CMOENV *envp = cm_get_cur_cmoenvp(cmop))
      envp->cmoenv_dont_set_sticky_per = 0;
  STRVECT *sv = cmop->cmo_v_definevar_strv[DYNAMIC_SLOT];
  for (int i = 0; sv && i < sv->strv_n; i++) {
    auto *dv = (DEFINEVAR *)sv->strv_str[i];
    if (!dv)
      continue;
    if (reset_mode & 1)
      dv->definevar_doing_eval = 0;
    if (dv->definevar_subtype == SUBTYPE_STICKY)
      cm_reset_1_definevar_sticky(cmop, dv, reset_mode);
  }
}

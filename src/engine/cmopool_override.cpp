// A pool's own values of standard variables, and the waterfall report's
// actions pointed at one month.
#include <cstddef>
#include <cstring>

#include "engine/cmopool.h"

// The deal's action chain is handed out as the public list as it is.
static_assert(offsetof(CMOWTR_ACTION, cmowtra_next) == offsetof(OCMOWTR_ACTION, ocmowtra_next));
static_assert(offsetof(CMOWTR_ACTION, cmowtra_actno) == offsetof(OCMOWTR_ACTION, ocmowtra_actno));
static_assert(offsetof(CMOWTR_ACTION, cmowtra_from) == offsetof(OCMOWTR_ACTION, ocmowtra_from));
static_assert(offsetof(CMOWTR_ACTION, cmowtra_to) == offsetof(OCMOWTR_ACTION, ocmowtra_to));
static_assert(offsetof(CMOWTR_ACTION, cmowtra_what) == offsetof(OCMOWTR_ACTION, ocmowtra_what));
static_assert(offsetof(CMOWTR_ACTION, cmowtra_as) == offsetof(OCMOWTR_ACTION, ocmowtra_as));
static_assert(offsetof(CMOWTR_ACTION, cmowtra_amount) == offsetof(OCMOWTR_ACTION, ocmowtra_amount));
static_assert(offsetof(CMOWTR_ACTION, cmowtra_frombal) == offsetof(OCMOWTR_ACTION, ocmowtra_frombal));
static_assert(offsetof(CMOWTR_ACTION, cmowtra_lineno) == offsetof(OCMOWTR_ACTION, ocmowtra_lineno));

namespace {

ORVELSYS *sys_of(CMO *cmop) { return &cmop->cmo_orvelsys; }

void free_entry(CMO *cmop, NAMEDVECT *n) {
  if (n->namedvect_v_vals)
    orvelsys_free(n->namedvect_v_vals, 0, sys_of(cmop), nullptr);
  orvelsys_free(n, 0, sys_of(cmop), nullptr);
}

}  // namespace

NAMEDVECT *cm_access_pi_standardvar_vect(CMO *cmop, POOL_INFO *pip, STANDARDVAR *standardvarp, int access_mode) {
  if (standardvarp && standardvarp->standardvar_accept_override != 2)
    return nullptr;
  PI_INTERNAL *pi = cm_own_piinternal(cmop, pip);
  NAMEDVECT **link = &pi->piinternal_standardvar_override_list;
  if (standardvarp)
    while (*link && (*link)->namedvect_idno != standardvarp->standardvar_symvarno)
      link = &(*link)->namedvect_next;
  NAMEDVECT *entry = *link;

  if (access_mode == 1) {
    if (!standardvarp || standardvarp->standardvar_n_override <= 0 || !standardvarp->standardvar_v_override)
      return nullptr;
    if (entry) {
      orvelsys_free(entry->namedvect_v_vals, 0, sys_of(cmop), nullptr);
      entry->namedvect_v_vals = nullptr;
    } else {
      entry = orvelsys_alloc_n<NAMEDVECT>(1, sys_of(cmop));
      entry->namedvect_idno = standardvarp->standardvar_symvarno;
      entry->namedvect_next = pi->piinternal_standardvar_override_list;
      pi->piinternal_standardvar_override_list = entry;
    }
    const int n = standardvarp->standardvar_n_override;
    entry->namedvect_n_vals = n;
    entry->namedvect_v_vals = orvelsys_alloc_n<double>(n + 1, sys_of(cmop));
    memcpy(entry->namedvect_v_vals, standardvarp->standardvar_v_override, sizeof(double) * (n + 1));
    return entry;
  }
  if (access_mode == 2) {
    if (!standardvarp)
      cm_free_namedvect_list(cmop, &pi->piinternal_standardvar_override_list);
    else if (entry) {
      *link = entry->namedvect_next;
      free_entry(cmop, entry);
    }
    return nullptr;
  }
  return entry;
}

OCMOWTR_ACTION *cm_point_wtr_action_list(CMO *cmop, int ith_month) {
  const OCMOWTR_CTRL *ctrl = cmop->cmo_waterfall_report;
  if (ith_month <= 0 || !ctrl || !ctrl->ocmowtrc_report_on)
    return nullptr;
  if ((ctrl->ocmowtrc_start_per && ctrl->ocmowtrc_start_per > ith_month) ||
      (ctrl->ocmowtrc_end_per && ctrl->ocmowtrc_end_per < ith_month))
    return nullptr;
  const int per = cmop->cmo_startper - 1 + ith_month;
  if (per <= 0 || per > cmop->cmo_lastper)
    return nullptr;
  for (CMOWTR_ACTION *a = cmop->cmo_wtr_action_list; a; a = a->cmowtra_next) {
    a->cmowtra_amount = a->cmowtra_v_amounts ? a->cmowtra_v_amounts[ith_month] : 0.0;
    a->cmowtra_frombal = a->cmowtra_v_frombals ? &a->cmowtra_v_frombals[ith_month] : nullptr;
  }
  return (OCMOWTR_ACTION *)cmop->cmo_wtr_action_list;
}

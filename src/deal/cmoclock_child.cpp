// Parent and child deal clocks: which deal is a parent of which, a parent's
// period and pay date on a child's clock, and the run values that the
// parent shares with its children after settlement.
#include <cstdio>
#include <cstring>

#include "deal/cmoclock.h"
#include "sys/datecalc.h"

static DEALREF *active_ref_to(CMO *cmop, CMO *child_cmop) {
  for (DEALREF *r = cmop->cmo_dealref_list; r; r = r->dealref_next)
    if (!r->dealref_inactive && r->dealref_cmop == child_cmop)
      return r;
  return nullptr;
}

int cm_is_direct_parent_cmop(CMO *cmop, CMO *child_cmop) {
  if (const STRVECT *v = child_cmop->cmo_mommy_cmop_strv)
    for (int i = 0; i < v->strv_n; i++)
      if (v->strv_str[i] && (CMO *)v->strv_str[i] == cmop)
        return 1;
  return active_ref_to(cmop, child_cmop) ? 1 : 0;
}

int cm_is_parent_cmop(CMO *cmop, CMO *child_cmop) {
  for (CMO *p = child_cmop->cmo_where_is_mommy; p; p = p->cmo_where_is_mommy) {
    if (p == cmop)
      return 1;
    if (p == child_cmop)  // a loop in the tree ends the search
      break;
  }
  return 0;
}

long cm_parent_anchor_date_to_child_paydate(CMO *cmop, const char *child_dealname, int child_pay_dd) {
  long base = cmop->cmo_curper_anchor_date;
  switch (cmop->cmo_deal_clock_has_child_first_paydate) {
    case 1:
    case 3:
      base = cmop->cmo_use_child_first_paydate;
      break;
    case 2: {
      const DEALREF *found = nullptr;
      for (const DEALREF *r = cmop->cmo_dealref_list; r && child_dealname; r = r->dealref_next)
        if (!r->dealref_inactive && r->dealref_dealname && strcmp(r->dealref_dealname, child_dealname) == 0) {
          found = r;
          break;
        }
      if (found && found->dealref_use_child_first_paydate > 0)
        base = found->dealref_use_child_first_paydate;
      else if (cmop->cmo_use_child_first_paydate > 0)
        base = cmop->cmo_use_child_first_paydate;
      break;
    }
    default:
      break;
  }
  return addmo_yyyymmdd(cm_next_paydate(base, child_pay_dd), -1);
}

long cm_deal_paydate_to_child_paydate(CMO *cmop, long deal_paydate, const char *child_dealname, int child_pay_dd) {
  return addmo_yyyymmdd(cm_parent_anchor_date_to_child_paydate(cmop, child_dealname, child_pay_dd),
                        cm_deal_paydate_to_curper(cmop, deal_paydate) - 1);
}

int cmo_diff_curper_to_child(CMO *parent_cmop, CMO *child_cmop) {
  const long child_date =
      cm_parent_anchor_date_to_child_paydate(parent_cmop, child_cmop->cmo_dealname, child_cmop->cmo_deal_paydd);
  return cm_deal_paydate_to_curper(child_cmop, child_date) - 1;
}

int cm_diff_curper(CMO *parent_cmop, CMO *child_cmop) {
  if (parent_cmop == child_cmop)
    return 0;
  if (cm_is_direct_parent_cmop(parent_cmop, child_cmop) || !cm_is_parent_cmop(parent_cmop, child_cmop))
    return cmo_diff_curper_to_child(parent_cmop, child_cmop);
  int offset = 0;
  for (CMO *c = child_cmop; c != parent_cmop; c = c->cmo_where_is_mommy)
    offset += cmo_diff_curper_to_child(c->cmo_where_is_mommy, c);
  return offset;
}

int cm_diff_curper_runtime(CMO *cmop, CMO *child_cmop) {
  if (const DEALREF *r = active_ref_to(cmop, child_cmop))
    return r->dealref_curper_offset;
  // Callers always hold a reference; without one there is no offset to give.
  char msg[400];
  snprintf(msg, sizeof msg, "deal %.200s holds no active reference to child deal %.60s",
           cmop->cmo_dealname ? cmop->cmo_dealname : "",
           child_cmop && child_cmop->cmo_dealname ? child_cmop->cmo_dealname : "");
  cm_errdie(cmop, 0, nullptr, msg, "", "");
  return 0;
}

int cm_child_cdu_advanced_npers(CMO *cmop, CMO *child_cmop) {
  return child_cmop->cmo_startper - cmo_diff_curper_to_child(cmop, child_cmop) - cmop->cmo_startper;
}

void cm_old_cmoshare_info(CMO *cmop) {
  cm_set_max_pools_lifeterm(cmop);
  for (const DEALREF *r = cmop->cmo_dealref_list; r; r = r->dealref_next)
    if (!r->dealref_inactive && r->dealref_cmop &&
        r->dealref_cmop->cmo_max_pools_lifeterm > cmop->cmo_max_pools_lifeterm)
      cmop->cmo_max_pools_lifeterm = r->dealref_cmop->cmo_max_pools_lifeterm;
  cmop->cmo_init_start_uservect_per =
      cmop->cmo_nmonth_known_cf < 0 ? cmop->cmo_startper - 1 : cmop->cmo_settleper;
  cmop->cmo_forced_forward_preprate = 9999999.0;
}

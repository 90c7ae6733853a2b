// The deal's settlement clock: the first pay event a buyer settling on a
// given date receives, its period and the date from which index history is
// needed.
#include <cstdio>
#include <cstdlib>

#include "deal/cmoclock.h"
#include "sys/datecalc.h"

namespace {

bool positive_bday_rule(const BUSINESSDAY *bdp) { return bdp && bdp->bd_method > 0; }

// A settle date before the business-day adjusted previous event still
// receives that event: the event moves back and is no longer soft.
long soft_previous_event(CMO *cmop, long settle, long next, bool *soft) {
  const DEAL_CLOCK_INFO &dci = cmop->cmo_deal_clock_info;
  const bool chained = dci.dci_next || dci.dci_payrule_explicit_dates_strv;
  if (!chained && !positive_bday_rule(dci.dci_deal_paydd_businessdayp))
    return next;
  long prev = addmo_yyyymmdd(next, -1);
  if (chained)
    prev = cm_adj_deal_payevent_date(cmop, prev);
  if (prev < cmop->cmo_deal_first_paydate)
    return next;
  long adj = prev;
  if (positive_bday_rule(dci.dci_deal_paydd_businessdayp)) {
    // Amended business-day centres come with deal amendments.
    if (cmop->cmo_deal_has_amended_impacting_cdu_search && cmop->cmo_cmoda_list)
      cm_not_yet(cmop, "deal amendments");
    adj = cmo_adjust_bday(cmop, prev, dci.dci_deal_paydd_businessdayp, nullptr, nullptr, nullptr, 0);
  }
  if (settle < adj) {
    *soft = false;
    return prev;
  }
  return next;
}

}  // namespace

void cm_setup_settle_clock_info(CMO *cmop, long bond_settle_date, int settle_clock_option) {
  long next = cm_next_deal_paydate(cmop, bond_settle_date);
  bool soft = !(settle_clock_option & 2) && !cmop->cmo_settle_with_cdu_date;
  if (soft)
    next = soft_previous_event(cmop, bond_settle_date, next, &soft);
  cmop->cmo_next_payevent = next;
  const char *prefix =
      cmop->cmo_running_horizon_return ? "OCMO_HORIZON_RETURN: incorrect horizon date" : "Invalid settlement date";
  if (bond_settle_date > 21700101)
    cm_fatalf(cmop, "%s (%ld) after year 2170", prefix, bond_settle_date);
  if (modiff_yyyymmdd(next, cmop->cmo_deal_settle_date) > 1200)
    cm_fatalf(cmop, "%s (%ld)  %d year since deal issue (%ld)", prefix, bond_settle_date,
          modiff_yyyymmdd(bond_settle_date, cmop->cmo_deal_settle_date) / 12, cmop->cmo_deal_settle_date);
  // Block and tranche settlement come with the block settlement clocks.
  if (!(settle_clock_option & 1))
    cm_not_yet(cmop, "block settlement clocks");
  cmop->cmo_idx_need_date = addmo_yyyymmdd(next, -cmop->cmo_deal_clock_info.dci_idx_deal_offset);
  cmop->cmo_entitled_per = cm_deal_paydate_to_curper(cmop, next);
  cmop->cmo_settleper = cmop->cmo_entitled_per - 1;
}

// The scenario's prepayment-penalty switch applied to a deal tree before its
// pools are set up, and to one pool after the caller's speed function.
#include "deal/cmoutil.h"

// The deal setting that forces yield-maintenance and point penalties.
static constexpr int PREPAYPENALTY_FORCED = 268;
// From this value on a scenario applies penalties.
static constexpr int PREPAYPENALTY_APPLIED = 4;

static void apply_penalty(CMO *cmop, const CFASSUM *cfassump) {
  cmop->cmo_current_include_prepaypenalty =
      cmop->cmo_settings_include_prepay_penalty ? PREPAYPENALTY_FORCED : cfassump->cfa_include_prepaypenalty;
  // A parse-time run says nothing about the caller's scenarios.
  if (!cmop->cmo_running_cfs_when_parsing && cmop->cmo_current_include_prepaypenalty >= PREPAYPENALTY_APPLIED)
    cmop->cmo_ever_applied_prepaypenalty = 1;
}

static void penalty_visit(CMO *cmop, void *argp) {
  apply_penalty(cmop, (const CFASSUM *)argp);
}

void cmoy_set_misc_scenario_info_for_poolcf_prepaypenalty(CMO *cmop, POOL_INFO *, MB *pool_mbp, CFASSUM *cfassump) {
  if (!cfassump)
    return;
  CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
  // A pool's switch is its deal's alone; a deal's reaches the deals below it.
  if (pool_mbp || top->cmo_disallow_traverse_dealtree) {
    apply_penalty(cmop, cfassump);
    return;
  }
  cm_traverse_dealtree(cmop, penalty_visit, cfassump);
}

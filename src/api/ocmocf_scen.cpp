// The stored scenario that a run writes or that statistics and queries read,
// shown through the interface record's tranche result vectors.
#include <algorithm>

#include "api/ocmolib_int.h"

// A child record names a stored scenario as this plus its number.
static constexpr int CHILD_SCENARIO_BASE = 10000;

int ocmo_memstore_ith_scenario(OCMO *ocmop, int ocmo_stat_scenario) {
  CMO *cmop = ocmop->ocmo_cmop;
  CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
  const bool topmost = !cmop->cmo_where_is_mommy;
  const char *name = cmop->cmo_dealname ? cmop->cmo_dealname : "";
  const int asked = ocmop->ocmo_ith_scenario;
  if (topmost && asked >= CHILD_SCENARIO_BASE)
    cm_fatalf(cmop, "For topmost deal %.200s incorrect scenario %d. Must use SET_OCMO_ITH_SCENARIO", name, asked);
  const int top_ith = top->cmo_assoc_ocmop ? top->cmo_assoc_ocmop->ocmo_ith_scenario : 0;
  const int own = cmop->cmo_allow_scen_cf_access ? top_ith : 0;
  int n = own;
  if (ocmo_stat_scenario && !cmop->cmo_running_within_override_asset_cf_fcn) {
    if (asked >= CHILD_SCENARIO_BASE) {
      n = asked - CHILD_SCENARIO_BASE;
      if (!topmost && !cmop->cmo_allow_scen_cf_access) {
        // The child keeps the results of the last run only.
        if (n != top->cmo_dskio_last_ith_scenario_run)
          cm_fatalf(cmop,
                    "For child deal %.200s scenario set by SET_OCMO_ITH_SCENARIO(...,%d) is not accessible: cashflows "
                    "run for multiple scenarios but was not saved for the child deal",
                    name, n);
        n = 0;
      }
    } else if (!topmost) {
      if (asked != 0)
        cm_fatalf(cmop,
                  "For child deal %.200s to access cashflows for scenario %d must use "
                  "SET_OCMO_ITH_SCENARIO(child_ocmop,%d)",
                  name, asked, asked);
      n = 0;
    }
  }
  cmoy_check_ith_scenario(cmop, n);
  SCEN_DSKIO *s =
      cmop->cmo_v_scen_dskiop && n >= 0 && n < cmop->cmo_n_scen_dskiop ? cmop->cmo_v_scen_dskiop[n] : nullptr;
  int result = 0;
  if (s) {
    ocmop->ocmo_tranche_remterms = s->scen_ocmo_tranche_remterm;
    ocmop->ocmo_tranche_princ_remterms = s->scen_ocmo_tranche_princ_remterms;
    ocmop->ocmo_tranche_int_remterms = s->scen_ocmo_tranche_int_remterms;
    ocmop->ocmo_tranche_princ_lockouts = s->scen_ocmo_tranche_princ_lockouts;
    ocmop->ocmo_tranche_issue_princ_remterms = s->scen_ocmo_tranche_issue_princ_remterms;
    ocmop->ocmo_tranche_issue_int_remterms = s->scen_ocmo_tranche_issue_int_remterms;
    ocmop->ocmo_tranche_curbals = s->scen_ocmo_tranche_curbals;
    ocmop->ocmo_tranche_accruedints = s->scen_ocmo_tranche_accruedints;
    cmop->cmo_tranche_scale_frac = s->scen_tranche_scale_frac;
  } else {
    if (ocmo_stat_scenario && asked >= CHILD_SCENARIO_BASE)
      cm_fatalf(cmop,
                "For deal %.200s scenario set by SET_OCMO_ITH_SCENARIO(...,%d): cashflows did not run for this "
                "scenario",
                name, asked - CHILD_SCENARIO_BASE);
    // Room for every tranche the deal may add after the load; the vector is
    // shared with the result store, which makes it the same way.
    if (!cmop->cmo_scen_tranches_int_zerovect) {
      const int cells = std::max(cmop->cmo_init_ntranches + cmop->cmo_max_n_addl_trs + 1, cmop->cmo_ntranches + 1);
      cmop->cmo_scen_tranches_int_zerovect = orvelsys_alloc_n<double>(cells, &cmop->cmo_orvelsys);
    }
    // Zero bits read as zero terms.
    int *zeros = reinterpret_cast<int *>(cmop->cmo_scen_tranches_int_zerovect);
    ocmop->ocmo_tranche_remterms = zeros;
    ocmop->ocmo_tranche_princ_remterms = zeros;
    ocmop->ocmo_tranche_int_remterms = zeros;
    ocmop->ocmo_tranche_princ_lockouts = zeros;
    ocmop->ocmo_tranche_issue_princ_remterms = zeros;
    ocmop->ocmo_tranche_issue_int_remterms = zeros;
    ocmop->ocmo_tranche_curbals = cmop->cmo_tranche_curbals_at_fill_ocmop;
    ocmop->ocmo_tranche_accruedints = cmop->cmo_tranche_accruedints_at_fill_ocmop;
    cmop->cmo_tranche_scale_frac = cmop->cmo_tranche_scale_frac_init;
    result = 1;
  }
  ocmop->ocmo_memstore = cmoy_ith_scenario(cmop, n, &ocmop->ocmo_vsurplus);
  return result;
}

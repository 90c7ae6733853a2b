// Collateral cash-flow suspension: what in a deal rules out the forecast
// scheme.
#include "parser/cmopars_collat.h"
#include "payment/cmosymbl.h"

namespace {
constexpr char CSF_FORCED = 1, CSF_DISALLOWED = 4, CSF_VERSION1 = 1;
}

void cm_disallow_collat_cf_suspend_forecast(CMO *cmop, const char * /*reason*/) {
  if (cmop->cmo_collcf_suspend_forecast_allowed & CSF_FORCED)
    return;
  cmop->cmo_collcf_suspend_forecast_allowed |= CSF_DISALLOWED;
  if (!(cmop->cmo_collat_cf_suspend_forecast & CSF_VERSION1))
    return;
  cmop->cmo_collat_cf_suspend_forecast = 0;
  for (int *bucket : {&cmop->cmo_COLLAT_CF_SUSPEND_NMON_bucketno, &cmop->cmo_COLLAT_CF_SUSPEND_PCT_bucketno}) {
    if (*bucket > 0) {
      cm_remove_symvar(cmop, *bucket);
      *bucket = 0;
    }
  }
}

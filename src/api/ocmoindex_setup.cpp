// Before a run: a forecast for every index the top deal references in the
// scenario being run, asked from the caller's index function (once per index
// or per subname), or made from the index's latest value without one.
#include <cstdio>
#include <cstring>

#include "api/ocmolib_int.h"
#include "deal/cmoindex.h"
#include "parser/cmodefine.h"

namespace {

constexpr int REFERENCED_PAID_DOWN = 3;  // only by paid-down parts: no forecast needed
constexpr int REFERENCED_AS_SOFR_SOURCE = 256;
constexpr int RESOLUTION_OPTION_UNNAMED = 32;
constexpr int RESOLUTION_CALL_DERIVED = 64;
constexpr int DERIVED_CACHE_CELLS = 1237;

char *fixed_subname(const char *s) {
  return const_cast<char *>(s);
}

bool sofr_average(const CMINDEX *cmi) {
  return (cmi->cmi_sofr_avg_flag & 3) != 0;
}

// The index record, the deal's records first grown to the environment's
// index names when the number lies beyond them.
CMINDEX *index_record(CMO *cmop, int ith) {
  if (ith > cmop->cmo_max_n_index_info)
    cm_fill_deal_extended_index_info(cmop);
  if (ith < 0 || ith > cmop->cmo_max_n_index_info || !cmop->cmo_vindex_info)
    return nullptr;
  return cmop->cmo_vindex_info[ith];
}

const char *index_name(CMO *cmop, int ith) {
  CMOENV *e = cm_get_cur_cmoenvp(cmop);
  if (e && e->cmoenv_vindex_names && ith >= 0 && ith <= e->cmoenv_max_n_index_name && e->cmoenv_vindex_names[ith])
    return e->cmoenv_vindex_names[ith];
  return "";
}

// Stands in for the derivation of an averaged-SOFR index from SOFR.
void derive_from_sofr(CMO *cmop) {
  cm_not_yet(cmop, "SOFR averages");
}

// A derived index starts each run with an empty forecast slot of its own in
// the scenario's store; false when a child deal has no store.
bool fresh_derived_slot(CMO *cmop, CMINDEX *cmi, int ith) {
  int scen = 0;
  SCEN_DSKIO *s = cm_caller_scen_store(cmop, &scen);
  if (!s && cmop->cmo_where_is_mommy)
    return false;
  if (!s || !s->scen_v_cindex_fcastp || ith >= s->scen_n_cindex_fcastp)
    cm_fatalf(cmop,
              "OCMO_SET_INDEX_FORECAST/OCMO_INDEX_SET: internal error - for deal %.200s scenario %d index forecast is "
              "not set",
              cmop->cmo_dealname ? cmop->cmo_dealname : "", scen);
  ORVELSYS *sys = &cmop->cmo_orvelsys;
  SCEN_CINDEX_FCAST *&entry = s->scen_v_cindex_fcastp[ith];
  if (!entry)
    entry = orvelsys_alloc_n<SCEN_CINDEX_FCAST>(1, sys);
  if (!entry->scenci_cmi_index_fcastp)
    entry->scenci_cmi_index_fcastp = orvelsys_alloc_n<CINDEX_FCAST>(1, sys);
  CINDEX_FCAST *f = cmi->cmi_index_fcastp = entry->scenci_cmi_index_fcastp;
  if (f->cinf_cache_derived_vindex_rates)
    memset(f->cinf_cache_derived_vindex_rates, 0, DERIVED_CACHE_CELLS * sizeof(double));
  else
    f->cinf_cache_derived_vindex_rates = orvelsys_alloc_n<double>(DERIVED_CACHE_CELLS, sys);
  f->cinf_derived_index_forecast_directly = 0;
  f->cinf_index_fcast_method = 0;
  return true;
}

// Without an index function: one rate, the index's latest value (its
// default value when that is unset or 0), with proxy use on.
void default_forecast(OCMO *ocmop, CMO *cmop, CMINDEX *cmi, int ith) {
  const CMIHIST *first = cmi->cmi_subinfop;
  double value = first ? first->cmih_latestval : cmi->cmi_curval;
  if (value < -1000 || value == 0)
    value = cm_get_default_index_val(cmop, cmi, ith, first ? first->cmih_subname : nullptr);
  OCMO_INDEX_FCAST fc{};
  if (ocmop->ocmo_index_fcastp)
    fc = *ocmop->ocmo_index_fcastp;
  fc.inf_index_fcast_method = OCMOINDEX_FCAST_DEFAULT_MONTHLY;
  fc.inf_nindex_rates = 1;
  fc.inf_vindex_rates = &value;
  fc.inf_use_proxy = 1;
  cmo_iset_index_forecast(cmop, ith, ocmop->ocmo_index_current_subname, &fc);
}

// Asks once; false when the asking is over for this index (the forecast
// was derived from SOFR instead).
bool ask(OCMO *ocmop, CMO *cmop, CMINDEX *cmi, int ith, OCMO_INDEX_FCN index_fcn) {
  if (!index_fcn) {
    default_forecast(ocmop, cmop, cmi, ith);
    return true;
  }
  if (cmop->cmo_isr_fn && !cmop->cmo_cmoisrp)
    cm_not_yet(cmop, "call recording");
  cm_user_callbk(cmop, [&] { index_fcn(ocmop, ith); });
  if (cmi->cmi_index_fcastp || cmi->cmi_referenced == REFERENCED_PAID_DOWN)
    return true;
  if (sofr_average(cmi)) {
    derive_from_sofr(cmop);
    return false;
  }
  if (cm_checking(cmop, 0))
    cm_fatalf(cmop,
              "OCMO_SET_INDEX_FORECAST/OCMO_INDEX_SET for index %.200s should be called from your index-setting "
              "function.",
              index_name(cmop, ith));
  return true;
}

}  // namespace

void cmo_setup_one_index_vect(OCMO *ocmop, CMO *cmop, int ith_index, OCMO_INDEX_FCN index_fcn) {
  CMINDEX *cmi = index_record(cmop, ith_index);
  if (!cmi || !cmi->cmi_referenced || cmi->cmi_tmpflag_index_fcn_called)
    return;
  cmi->cmi_tmpflag_index_fcn_called = 1;
  const int resolution = cmop->cmo_index_forecast_resolution;
  if (sofr_average(cmi) && !(resolution & (RESOLUTION_OPTION_UNNAMED | RESOLUTION_CALL_DERIVED))) {
    derive_from_sofr(cmop);
    return;
  }
  ocmop->ocmo_index_current_subname = fixed_subname("NONAME");
  if (cmi->cmi_derivedp) {
    if (!fresh_derived_slot(cmop, cmi, ith_index) || !(resolution & RESOLUTION_CALL_DERIVED))
      return;
  }
  if (cm_call_for_subnames(cmop, cmi)) {
    for (CMIFCAST *f = cmi->cmi_cmifcastp; f; f = f->cmif_next) {
      ocmop->ocmo_index_current_subname = f->cmif_is_generic_subname ? fixed_subname("MULTIPLE") : f->cmif_subname;
      if (!ask(ocmop, cmop, cmi, ith_index, index_fcn))
        break;
    }
  } else {
    ocmop->ocmo_index_current_subname = fixed_subname("MULTIPLE");
    ask(ocmop, cmop, cmi, ith_index, index_fcn);
  }
}

extern "C" void ocmo_setup_index_vects(OCMO *ocmop, OCMO_INDEX_FCN index_fcn) {
  CMO *cmop = ocmop->ocmo_cmop;
  cmop->cmo_ignore_index_capflrs = ocmop->ocmo_ignore_index_capflrs;
  for (int i = 0; cmop->cmo_vindex_info && i <= cmop->cmo_max_n_index_info; i++)
    if (CMINDEX *cmi = cmop->cmo_vindex_info[i])
      cmi->cmi_tmpflag_index_fcn_called = 0;
  // Set-up may add index records: the bound is read again each time.
  for (int i = 0; i <= cmop->cmo_max_n_index_info; i++) {
    CMINDEX *cmi = index_record(cmop, i);
    if (cmi && cmi->cmi_referenced_by_flag != REFERENCED_AS_SOFR_SOURCE)
      cmo_setup_one_index_vect(ocmop, cmop, i, index_fcn);
  }
}

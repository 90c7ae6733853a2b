// The caller's index forecasts: one forecast of one index, checked and handed
// to the deal's per-scenario forecast store; and the top deal's index
// information kept up to date when a deal gains indices after loading.
#include <cstdio>

#include "api/ocmolib_int.h"
#include "deal/cmoiface.h"
#include "parser/cmodefine.h"

namespace {

constexpr int ISR_STEP_OCMO_SET_INDEX_FORECAST = 4;
// What the payment-to-payment cash-flow entry puts into ocmo_pmt_to_pmt_mode
// while it sets up the index vectors: forecasts are welcome then.
constexpr int PMT_TO_PMT_INDEX_SETUP = 888;

// Every interface record owns one forecast record, made zeroed with the deal.
OCMO_INDEX_FCAST *fcast_record(OCMO *ocmop) {
  if (!ocmop->ocmo_index_fcastp)
    ocmop->ocmo_index_fcastp = orvelsys_alloc_n<OCMO_INDEX_FCAST>(1, &ocmop->ocmo_cmop->cmo_orvelsys);
  return ocmop->ocmo_index_fcastp;
}

// The rates lent to the record for one call go back however the call ends,
// so that a failed call leaves no pointer to the caller's vector behind.
struct LentRates {
  OCMO_INDEX_FCAST *fc;
  ~LentRates() {
    fc->inf_nindex_rates = 0;
    fc->inf_vindex_rates = nullptr;
  }
};

}  // namespace

extern "C" void ocmo_set_index_forecast(OCMO *ocmop, int ith_index) {
  ocmoy_check_ocmop(ocmop, "OCMO_SET_INDEX_FORECAST");
  OCMO_INDEX_FCAST *fc = fcast_record(ocmop);
  if (fc->inf_index_fcast_method == OCMOINDEX_FCAST_SOFR_AVG_FORWARD) {
    // Stands in for the averaged-SOFR forward-rate query, which keeps its own errors.
    ocmoy_frame_void(ocmop, "OCMO_SET_INDEX_FORECAST", [&](CMO *cmop) { cm_not_yet(cmop, "SOFR averages"); });
    return;
  }
  ocmoy_frame_void(ocmop, "OCMO_SET_INDEX_FORECAST", [&](CMO *cmop) {
    if (ocmop->ocmo_portf_ocmop)
      cm_not_yet(cmop, "portfolios");
    if (ocmop->ocmo_up_ocmop && !cmop->cmo_running_within_override_asset_cf_fcn)
      cm_errdie(
          cmop, 0, nullptr,
          "OCMO_SET_INDEX_FORECAST/OCMO_INDEX_SET: attempt to use \"rump\" ocmo;  may only use topmost deal ocmo.", "",
          "");
    if (fc->inf_index_fcast_method == OCMOINDEX_FCAST_FOR_PORTFOLIO_DM)
      cm_errdie(cmop, 0, nullptr,
                "OCMO_SET_INDEX_FORECAST/OCMO_INDEX_SET: Index forecast method OCMOINDEX_FCAST_FOR_PORTFOLIO_DM is "
                "valid only for portfolio reporting OCMO structures.",
                "", "");
    const bool rates = fc->inf_vindex_rates != nullptr;
    if (rates) {
      if (fc->inf_nindex_rates < 0)
        cm_errdie(cmop, 0, nullptr,
                  "OCMO_SET_INDEX_FORECAST/OCMO_INDEX_SET: length of the vector of index forecast rates nindex_rates "
                  "< 0 ",
                  "", "");
      if (cmop->cmo_isr_fn && !cmop->cmo_cmoisrp && !ocmop->ocmo_up_ocmop)
        isr_fmt_fcn_call(ocmop, ISR_STEP_OCMO_SET_INDEX_FORECAST);
    }
    if (ocmop->ocmo_pmt_to_pmt_mode && ocmop->ocmo_pmt_to_pmt_mode != PMT_TO_PMT_INDEX_SETUP && ocmop->ocmo_step < 4 &&
        cm_checking(cmop, 0))
      cm_errdie(cmop, 0, nullptr,
                "OCMO_SET_INDEX_FORECAST/OCMO_INDEX_SET:  Can't be called within Pmt_to_pmt mode;\nInstead, return the "
                "index's value from your index-setting function.",
                "", "");
    cmop->cmo_ignore_index_capflrs = ocmop->ocmo_ignore_index_capflrs;
    cmo_iset_index_forecast(cmop, ith_index, rates ? ocmop->ocmo_index_current_subname : nullptr, fc);
  });
}

extern "C" void ocmo_index_set(OCMO *ocmop, int ith_index, int n_index, double *index_vect) {
  ocmoy_frame_void(ocmop, "OCMO_INDEX_SET", [&](CMO *) {
    if (ocmop->ocmo_use_outsrc) {
      OUTSRC_FCN slot = ocmoy_outsrc_slot(ocmop, &OUTSRC_FCNS::outsrc_ocmo_index_set, "ocmo_index_set");
      // The caller stored its own function type in the generic slot.
      using IndexSetFcn = int (*)(OCMO *, int, int, double *);
      reinterpret_cast<IndexSetFcn>(reinterpret_cast<void (*)()>(slot))(ocmop, ith_index, n_index, index_vect);
      return;
    }
    OCMO_INDEX_FCAST *fc = fcast_record(ocmop);
    LentRates lent{fc};
    fc->inf_index_fcast_method = OCMOINDEX_FCAST_DEFAULT_MONTHLY;
    fc->inf_nindex_rates = n_index;
    fc->inf_vindex_rates = index_vect;
    ocmo_set_index_forecast(ocmop, ith_index);
  });
}

void cm_refresh_matriarch_new_ocmo_vindex_info(CMO *cmop, int save_cmo_max_n_index_info, int *tmp_v_index_deps,
                                               int tmp_n_index_deps) {
  cm_refresh_ocmo_vindex_info(cmop);
  if (!cmop->cmo_where_is_mommy)
    return;
  const bool threads = cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active;
  CMO *top = threads ? cm_thread_get_matriarch_cmop(cmop) : cmop->cmo_where_is_matriarch;
  if (!top || top == cmop)
    return;
  if (cmop->cmo_max_n_index_info != save_cmo_max_n_index_info)
    cm_fill_deal_extended_index_info(top);
  if (cmop->cmo_deal_paid_down_cdu_date && !(cmop->cmo_deal_paid_down_cdu_date > cmop->cmo_latest_cdu_date))
    return;
  for (int i = 0; i <= cmop->cmo_max_n_index_info && cmop->cmo_vindex_info; i++) {
    const CMINDEX *kid = cmop->cmo_vindex_info[i];
    if (!kid || kid->cmi_referenced == 0 || kid->cmi_referenced == 3)
      continue;
    const CMINDEX *own = i <= top->cmo_max_n_index_info && top->cmo_vindex_info ? top->cmo_vindex_info[i] : nullptr;
    if (own && own->cmi_referenced)
      continue;
    for (int k = 0; k < tmp_n_index_deps; k++)
      if (tmp_v_index_deps[k] == i)
        cm_not_yet(cmop, "indices a child deal adds to its top deal");
  }
  cm_refresh_ocmo_vindex_info(top);
  if (cmop->cmo_idx_max_hist_dates_vals_date > top->cmo_idx_max_hist_dates_vals_date)
    top->cmo_idx_max_hist_dates_vals_date = cmop->cmo_idx_max_hist_dates_vals_date;
}

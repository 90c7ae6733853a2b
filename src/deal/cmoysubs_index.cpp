// Index information published to the interface record, and the caller's
// index forecasts stored for the current scenario.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include "deal/cmofree_int.h"
#include "deal/cmoindex.h"
#include "deal/cmoutil.h"

namespace {

template <class T>
T *alloc_zeroed(CMO *cmop, int64_t n) {
  return (T *)orvelsys_sizemalloc_exact(n * (int64_t)sizeof(T), &cmop->cmo_orvelsys, nullptr);
}

CMO *top_deal(CMO *cmop) {
  return cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
}

// The caller drives the collateral period by period.
bool caller_pmt_to_pmt(const CMO *cmop) {
  return cmop->cmo_coll_1calcflow_fcn && cmop->cmo_coll_1calcflow_fcn != cm_conv2pmt_prepay_stand_in;
}

// A deal that accepts the extended index list grows its index vector to the
// environment's index list when a number lies beyond it.
void grow_to_index_list(CMO *cmop, int ith) {
  if ((ith >= 0 && ith <= cmop->cmo_max_n_index_info) || !cmop->cmo_accept_extended_index_list)
    return;
  CMOENV *e = cm_get_cur_cmoenvp(cmop);
  if (e && ith > 0 && e->cmoenv_max_n_index_name > cmop->cmo_max_n_index_info)
    cm_alloc_cmo_vindex_info(cmop);
}

CMINDEX *index_of(CMO *cmop, int ith) {
  grow_to_index_list(cmop, ith);
  if (ith < 0 || ith > cmop->cmo_max_n_index_info || !cmop->cmo_vindex_info || !cmop->cmo_vindex_info[ith])
    return cm_index_errdieno(cmop, ith);
  return cmop->cmo_vindex_info[ith];
}

// Month 1 to 12, day 1 to 31, year 1970 to 2199.
bool fcast_date_ok(long d) {
  const long y = d / 10000, m = d / 100 % 100, dd = d % 100;
  return m >= 1 && m <= 12 && dd >= 1 && dd <= 31 && y >= 1970 && y <= 2199;
}

// The current values and the public view of the sub-name list of every
// referenced index. Stands in for the deal clock's history fill until it
// lands: only what needs no history is set.
void fill_cmih_vals(CMO *cmop) {
  for (int i = 0; cmop->cmo_vindex_info && i <= cmop->cmo_max_n_index_info; i++) {
    CMINDEX *cmi = cmop->cmo_vindex_info[i];
    if (!cmi)
      continue;
    cmi->cmi_subinfop = cmi->cmi_cmihistp;
    if (cmi->cmi_referenced)
      cmi->cmi_taxval = cmoy_tax_index_val(cmop, i);
  }
}

}  // namespace

/* ---- index information for the interface ---- */

void cmo_free_ocmo_vindex_info(OCMO *ocmop) {
  CMO *cmop = ocmop->ocmo_cmop;
  ORVELSYS *sys = cmop ? &cmop->cmo_orvelsys : nullptr;
  auto drop = [&](auto **loc) {
    if (*loc)
      orvelsys_free((void *)*loc, 0, sys, nullptr);
    *loc = nullptr;
  };
  drop(&ocmop->ocmo_vindex_info);
  drop(&ocmop->ocmo_index_referenced);
  drop(&ocmop->ocmo_index_curval);
  drop(&ocmop->ocmo_index_taxval);
  drop(&ocmop->ocmo_index_date1);
  drop(&ocmop->ocmo_index_warn_msg);
  drop(&ocmop->ocmo_index_subinfop);
  drop(&ocmop->ocmo_index_n_subinfos);
  drop(&ocmop->ocmo_vindexs);
}

void cmo_fill_ocmo_vindex_info(OCMO *ocmop) {
  CMO *cmop = ocmop->ocmo_cmop;
  if (!cmop || !cmop->cmo_vindex_info)
    return;
  const int m = cmop->cmo_max_n_index_info;
  const int old_n = ocmop->ocmo_vindex_info ? ocmop->ocmo_max_n_index_info + 1 : 0;
  ocmop->ocmo_vindex_info = (OCMO_INDEX **)orvelsys_extend_vect_loc(
      (void **)&ocmop->ocmo_vindex_info, old_n, m + 1, sizeof(OCMO_INDEX *), 30, &cmop->cmo_orvelsys, nullptr);
  ocmop->ocmo_max_n_index_info = m;
  ocmop->ocmo_nindexes_referenced = 0;

  auto renew = [&](auto **loc) {
    using T = std::remove_pointer_t<std::remove_reference_t<decltype(*loc)>>;
    free_ptr(cmop, loc);
    *loc = alloc_zeroed<T>(cmop, m + 1);
  };
  renew(&ocmop->ocmo_index_referenced);
  renew(&ocmop->ocmo_index_curval);
  renew(&ocmop->ocmo_index_taxval);
  renew(&ocmop->ocmo_index_date1);
  renew(&ocmop->ocmo_index_warn_msg);
  renew(&ocmop->ocmo_index_subinfop);
  renew(&ocmop->ocmo_index_n_subinfos);
  renew(&ocmop->ocmo_vindexs);

  for (int i = 0; i <= m; i++) {
    CMINDEX *cmi = cmop->cmo_vindex_info[i];
    ocmop->ocmo_vindex_info[i] = (OCMO_INDEX *)cmi;
    if (!cmi)
      continue;
    cmi->cmi_subinfop = cmi->cmi_cmihistp;
    if (!cmi->cmi_referenced)
      continue;
    ocmop->ocmo_nindexes_referenced++;
    int nsub = 0;
    for (CMIHIST *h = cmi->cmi_cmihistp; h; h = h->cmih_next)
      nsub++;
    if (nsub > 1)
      ocmop->ocmo_deal_has_mult_index_subinfos = 1;
    ocmop->ocmo_index_referenced[i] = cmi->cmi_referenced;
    ocmop->ocmo_index_curval[i] = cmi->cmi_curval;
    ocmop->ocmo_index_taxval[i] = cmi->cmi_taxval;
    ocmop->ocmo_index_warn_msg[i] = cmi->cmi_warn_cmihist;
    ocmop->ocmo_index_subinfop[i] = (INDEX_SUBINFO *)cmi->cmi_subinfop;
    ocmop->ocmo_index_n_subinfos[i] = nsub;
    ocmop->ocmo_index_date1[i] = ocmop->ocmo_1st_index_forecast;
  }
}

void cm_refresh_ocmo_vindex_info(CMO *cmop) {
  fill_cmih_vals(cmop);
  if (cmop->cmo_assoc_ocmop)
    cmo_fill_ocmo_vindex_info(cmop->cmo_assoc_ocmop);
}

double cmoy_tax_index_val(CMO *cmop, int ith) {
  grow_to_index_list(cmop, ith);
  // A number the deal cannot place has no tax value.
  if (ith < 0 || ith > cmop->cmo_max_n_index_info || !cmop->cmo_vindex_info || !cmop->cmo_vindex_info[ith])
    return 0.0;
  return cmop->cmo_vindex_info[ith]->cmi_tax_index;
}

/* ---- forecasts ---- */

void cmo_icopy_index_fcast(CMO *cmop, int ith, CINDEX_FCAST *target, CINDEX_DFCAST *cursor, OCMO_INDEX_FCAST *fc) {
  const bool p2p = caller_pmt_to_pmt(cmop);
  int n = fc->inf_nindex_rates;
  if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level > 0 && p2p && fc->inf_vindex_rates)
    cm_errdie_checking(cmop, 1, "CMO_ICOPY_INDEX_FCAST: internal error in pmt-to-pmt mode ");
  cursor->dcinf_trimmed_dv_n_vals = 0;
  int method = fc->inf_index_fcast_method;
  target->cinf_index_fcast_method = (char)method;
  target->cinf_index_determ_date_method = (char)fc->inf_index_determ_date_method;
  CMINDEX *cmi = index_of(cmop, ith);
  if (!cmi)
    return;
  if (n == 0) {
    target->cinf_use_proxy = 1;
    if (cmi->cmi_has_proxy)
      method = 0;
  } else {
    target->cinf_use_proxy = (char)fc->inf_use_proxy;
  }
  cursor->dcinf_cur_dv_pos = 0;
  const double *rates = fc->inf_vindex_rates;
  std::vector<double> zeros;
  if (!p2p && !rates) {
    method = 0;
    zeros.assign(n > 0 ? (size_t)n : 0, 0.0);
    rates = zeros.data();
  }
  free_ptr(cmop, &target->cinf_converted_vindex_dates);
  const long *dates = fc->inf_vindex_dates;
  if (method != 0 && method != 1 && method != 2) {
    cm_errdie(cmop, 0, nullptr, "bad index_fcastp->inf_index_forecast_method", "", "");
    return;
  }
  const bool generated = method != 2;
  if (generated) {
    long anchor;
    if (method == 1) {
      anchor = dates ? dates[1] : 0;
      if (!fcast_date_ok(anchor)) {
        char msg[200];
        snprintf(msg, sizeof msg, "Index forecast: incorrect date ocmo_index_fcastp->inf_vindex_dates[1]=%ld ", anchor);
        cm_errdie(cmop, 0, nullptr, msg, "", "");
        return;
      }
    } else {
      anchor = addmo_yyyymmdd(cmop->cmo_first_index_forecast_date, -cmop->cmo_deal_clock_info.dci_idx_deal_offset);
    }
    if (!cmi->cmi_source_derived_from)
      anchor = anchor / 100 * 100 + 1;
    long *gen = alloc_zeroed<long>(cmop, (int64_t)n + 5);
    target->cinf_converted_vindex_dates = gen;
    int next;
    if (method == 0 && !cmop->cmo_use_vindex0) {
      if (fc->inf_vindex_rates && n >= 2 && !p2p) {
        n--;
        rates++;
      }
      gen[0] = anchor;
      next = 1;
    } else {
      gen[1] = anchor;
      const int y = (int)(anchor / 10000), m = (int)(anchor / 100 % 100);
      const int mdays = orvel_days_in_month(m, y);
      const long cut = anchor % 100 > mdays ? anchor / 100 * 100 + mdays : anchor;
      gen[0] = cut != anchor ? cut : add_yyyymmdd_cal(anchor, -1);
      next = 2;
    }
    for (int i = next; i < n; i++)
      gen[i] = addmo_yyyymmdd(gen[i - 1], 1);
    dates = gen;
    target->cinf_index_fcast_method = 2;
    target->cinf_index_determ_date_method = 1;
  } else {
    target->cinf_index_fcast_method = 2;
  }
  cmop->cmo_use_index_fcast_explicit_dates = 1;
  if (!generated) {
    char msg[300];
    for (int i = 0; i < n; i++) {
      if (!fcast_date_ok(dates[i])) {
        snprintf(msg, sizeof msg, "Index forecast: incorrect date ocmo_index_fcastp->inf_vindex_dates[%d]=%ld ", i,
                 dates[i]);
        cm_errdie(cmop, 0, nullptr, msg, "", "");
        return;
      }
      if (i > 0 && dates[i] <= dates[i - 1]) {
        snprintf(msg, sizeof msg,
                 "Index forecast dates should increase:  ocmo_index_fcastp->inf_vindex_dates[%d]=%ld  "
                 "ocmo_index_fcastp->inf_vindex_dates[%d]=%ld",
                 i - 1, dates[i - 1], i, dates[i]);
        cm_errdie(cmop, 0, nullptr, msg, "", "");
        return;
      }
    }
  }
  cmo_free_dates_valsp(cmop, &target->cinf_dates_valsp);
  if (n > 0) {
    DATES_VALS *dv = alloc_zeroed<DATES_VALS>(cmop, 1);
    target->cinf_dates_valsp = dv;
    dv->dv_v_dates = alloc_zeroed<long>(cmop, n);
    memcpy(dv->dv_v_dates, dates, (size_t)n * sizeof(long));
    if (p2p) {
      // The period callbacks fill these.
      dv->dv_v_vals = alloc_zeroed<double>(cmop, (int64_t)n + 5);
    } else {
      dv->dv_v_vals = alloc_zeroed<double>(cmop, n);
      memcpy(dv->dv_v_vals, rates, (size_t)n * sizeof(double));
    }
    dv->dv_n_vals = n;
  }
  cursor->dcinf_cur_dv_fcast_flag = 1;
  cursor->dcinf_cur_dv_pos = 0;
  CMOENV *e = cm_get_cur_cmoenvp(cmop);
  if (!cmop->cmo_ignore_index_capflrs && target->cinf_dates_valsp && e && e->cmoenv_vindex_datas && ith >= 0 &&
      ith <= e->cmoenv_max_n_index_name && e->cmoenv_vindex_datas[ith]) {
    const double floor = e->cmoenv_vindex_datas[ith]->indexidl_floor;
    DATES_VALS *dv = target->cinf_dates_valsp;
    for (int i = 0; i < dv->dv_n_vals; i++)
      if (dv->dv_v_vals[i] < floor)
        dv->dv_v_vals[i] = floor;
  }
}

SCEN_DSKIO *cm_caller_scen_store(CMO *cmop, int *loc_scen) {
  OCMO *top_ocmop = top_deal(cmop)->cmo_assoc_ocmop;
  const int scen = cmop->cmo_allow_scen_cf_access && top_ocmop ? top_ocmop->ocmo_ith_scenario : 0;
  *loc_scen = scen;
  auto store = [&]() -> SCEN_DSKIO * {
    if (!cmop->cmo_v_scen_dskiop || scen < 0 || scen >= cmop->cmo_n_scen_dskiop)
      return nullptr;
    return cmop->cmo_v_scen_dskiop[scen];
  };
  SCEN_DSKIO *s = store();
  if (!s && !cmop->cmo_where_is_mommy) {
    cm_init_cmoio(cmop, 0, nullptr);
    s = store();
  }
  return s;
}

void cmo_iset_index_forecast(CMO *cmop, int ith, const char *subname, OCMO_INDEX_FCAST *fc) {
  CMINDEX *cmi = index_of(cmop, ith);
  if (!cmi)
    return;
  int scen = 0;
  SCEN_DSKIO *s = cm_caller_scen_store(cmop, &scen);
  if (!s && cmop->cmo_where_is_mommy)
    return;
  if (!s || !s->scen_v_cindex_fcastp) {
    char msg[400];
    snprintf(msg, sizeof msg,
             "OCMO_SET_INDEX_FORECAST/OCMO_INDEX_SET: internal error - for deal %.200s scenario %d index forecast is "
             "not set",
             cmop->cmo_dealname ? cmop->cmo_dealname : "", scen);
    cm_errdie(cmop, 0, nullptr, msg, "", "");
    return;
  }
  // The index list may have grown since the store was made: the forecast vector follows it.
  if (ith >= s->scen_n_cindex_fcastp) {
    const int n_new = cmop->cmo_max_n_index_info + 1;
    s->scen_v_cindex_fcastp = (SCEN_CINDEX_FCAST **)orvelsys_realloc(
        s->scen_v_cindex_fcastp, ((int64_t)s->scen_n_cindex_fcastp + 1) * (int64_t)sizeof(SCEN_CINDEX_FCAST *),
        ((int64_t)n_new + 1) * (int64_t)sizeof(SCEN_CINDEX_FCAST *), &cmop->cmo_orvelsys, nullptr);
    for (int i = s->scen_n_cindex_fcastp; i <= n_new; i++)
      s->scen_v_cindex_fcastp[i] = nullptr;
    s->scen_n_cindex_fcastp = n_new;
  }
  SCEN_CINDEX_FCAST *&e = s->scen_v_cindex_fcastp[ith];
  if (!e)
    e = alloc_zeroed<SCEN_CINDEX_FCAST>(cmop, 1);
  if (!e->scenci_cmi_index_fcastp)
    e->scenci_cmi_index_fcastp = alloc_zeroed<CINDEX_FCAST>(cmop, 1);
  cmi->cmi_index_fcastp = e->scenci_cmi_index_fcastp;
  if (cmi->cmi_cmifcastp) {
    int count = 0;
    for (CMIFCAST *c = cmi->cmi_cmifcastp; c; c = c->cmif_next)
      count++;
    if (count != e->scenci_n_cmif_index_fcastp) {
      if (e->scenci_v_cmif_index_fcastp)
        for (int k = 0; k < e->scenci_n_cmif_index_fcastp; k++)
          cmo_free_cmo_index_fcastp(cmop, &e->scenci_v_cmif_index_fcastp[k]);
      free_ptr(cmop, &e->scenci_v_cmif_index_fcastp);
      e->scenci_n_cmif_index_fcastp = count;
      e->scenci_v_cmif_index_fcastp = alloc_zeroed<CINDEX_FCAST *>(cmop, (int64_t)count + 1);
      // The sub-names pointed at the forecasts just freed.
      for (CMIFCAST *c = cmi->cmi_cmifcastp; c; c = c->cmif_next)
        c->cmif_index_fcastp = nullptr;
    }
  }
  const bool p2p = caller_pmt_to_pmt(cmop);
  if (cmi->cmi_derivedp &&
      (!p2p || ((cmop->cmo_index_forecast_resolution & 0x40) && !cmop->cmo_running_cfs_when_parsing)))
    e->scenci_cmi_index_fcastp->cinf_derived_index_forecast_directly = 1;
  if (fc->inf_index_fcast_method != 0) {
    if (!fc->inf_vindex_rates || !fc->inf_vindex_dates) {
      cm_errdie(cmop, 0, nullptr,
                "index_fcast_methods OCMOINDEX_FCAST_EXPLICIT_DATES/OCMOINDEX_FCAST_MONTHLY_ANCHORED require both "
                "ocmo_index_fcastp->inf_vindex_rates and ocmo_index_fcastp->inf_vindex_dates ",
                "", "");
      return;
    }
    if (fc->inf_nindex_rates < 2 && !(fc->inf_nindex_rates == 0 && cmi->cmi_has_proxy == 1)) {
      cm_errdie(cmop, 0, nullptr,
                "index_fcast_methods OCMOINDEX_FCAST_EXPLICIT_DATES/OCMOINDEX_FCAST_MONTHLY_ANCHORED require "
                "ocmo_index_fcastp->inf_nindex_rates > 1",
                "", "");
      return;
    }
  }
  cmo_icopy_index_fcast(cmop, ith, cmi->cmi_index_fcastp, &cmi->cmi_index_dfcast, fc);
  if (cmi->cmi_last_filled_vindex_cell != -1)
    cmi->cmi_last_filled_vindex_cell = 0;
  int k = 0;
  for (CMIFCAST *c = cmi->cmi_cmifcastp; c; c = c->cmif_next, k++) {
    if ((!subname || strcmp(subname, c->cmif_subname) == 0) && k < e->scenci_n_cmif_index_fcastp) {
      CINDEX_FCAST *&slot = e->scenci_v_cmif_index_fcastp[k];
      if (!slot)
        slot = alloc_zeroed<CINDEX_FCAST>(cmop, 1);
      c->cmif_index_fcastp = slot;
      cmo_icopy_index_fcast(cmop, ith, slot, &c->cmif_index_dfcast, fc);
    }
    c->cmif_last_filled_vindexfcast_cell = 0;
  }
}

int cm_call_for_subnames(CMO *cmop, CMINDEX *cmip) {
  if (!cmip->cmi_cmifcastp)
    return 0;
  // Averaged-SOFR indices asked from the caller follow their own resolution
  // unless the deal forecasts by subname or tranche.
  const int resolution = cmop->cmo_index_forecast_resolution;
  if ((cmip->cmi_sofr_avg_flag & 3) && !(resolution & 3) && (resolution & (32 | 64)))
    return cmip->cmi_fcast_subname_mode & 1;
  return 1;
}

// Filling the interface record from its deal, its defaults, and releasing
// what the fill allocated.
#include <algorithm>

#include "api/ocmolib_int.h"

// Periods of the expenses vector, at least; a longer horizon gets more.
static constexpr int OCMO_VEXPENSES_MIN = 1237;

template <class T> static void free_vect(CMO *cmop, T **loc) {
  if (*loc)
    orvelsys_free((void *)*loc, 0, cmop ? &cmop->cmo_orvelsys : nullptr, nullptr);
  *loc = nullptr;
}

template <class T> static void renew_vect(CMO *cmop, T **loc, int n) {
  free_vect(cmop, loc);
  *loc = orvelsys_alloc_n<T>(n, &cmop->cmo_orvelsys);
}

static void replace_text(CMO *cmop, char **loc, const char *text) {
  free_vect(cmop, loc);
  *loc = text ? orvelsys_cpymalloc(text, &cmop->cmo_orvelsys, nullptr) : nullptr;
}

// Every per-tranche vector the fill makes and the release frees, by type.
#define OCMO_TRANCHE_TEXT_VECTS(X) X(ocmo_tranche_names) X(ocmo_tranche_types) X(ocmo_tranche_cusips) \
  X(ocmo_tranche_agents) X(ocmo_tranche_index_subnames)
#define OCMO_TRANCHE_DBL_VECTS(X) X(ocmo_tranche_coupons) X(ocmo_tranche_cdu_coupons) X(ocmo_tranche_origbals) \
  X(ocmo_tranche_orignotbals) X(ocmo_tranche_cdu_factors) X(ocmo_tranche_start_factors) \
  X(ocmo_tranche_accruedint_factors) X(ocmo_tranche_issueprices) X(ocmo_tranche_issueyields) \
  X(ocmo_tranche_collars_lo) X(ocmo_tranche_collars_hi)
#define OCMO_TRANCHE_INT_VECTS(X) X(ocmo_tranche_callable_by_investor) X(ocmo_tranche_delays) \
  X(ocmo_tranche_recdelays) X(ocmo_tranche_freqs) X(ocmo_tranche_everzs) X(ocmo_tranche_nblocks) \
  X(ocmo_tranche_mixeds) X(ocmo_tranche_accruings) X(ocmo_tranche_entitleds) X(ocmo_tranche_index_deps) \
  X(ocmo_tranche_pseudo_types) X(ocmo_tranche_notionals) X(ocmo_tranche_notional_flags) \
  X(ocmo_tranche_orig_losspositions) X(ocmo_tranche_cur_losspositions) X(ocmo_tranche_memstore_offsets)
#define OCMO_TRANCHE_DATE_VECTS(X) X(ocmo_tranche_dateds) X(ocmo_tranche_firstdates) X(ocmo_tranche_nextdates) \
  X(ocmo_tranche_accrudates) X(ocmo_tranche_statedmatdates)

extern "C" void ocmo_setup_ocmo_defaults(OCMO *ocmop, CMO *cmop) {
  ocmop->ocmo_do_optredeems[0] = 0;
  ocmop->ocmo_do_optredeems[1] = 2;
  ocmop->ocmo_stats_pct_princ = 100.0;
  ocmop->ocmo_stats_pct_int = 100.0;
  CFASSUM *cfa = &ocmop->ocmo_cfassum;
  cfa->cfa_n_balloon_extensions = 1;
  for (BALLOON_EXTENSION &b : cfa->cfa_vballoon_extensions)
    cmo_set_default_balloonext_flags(&b);
  ocmop->ocmo_cashflows_force_daycount_method = -1;
  ocmop->ocmo_stats_force_daycount_method = -2;
  ocmop->ocmo_cashflows_force_businessday_method = -1;
  ocmop->ocmo_stats_force_businessday_method = -2;
  ocmop->ocmo_calc_disc_margin_index_floor = 8888888.0;
  ocmop->ocmo_force_use_duebill = -1;
  if (cmop && cmop->cmo_altercollatp)
    cfa->cfa_include_prepaypenalty = cmop->cmo_altercollatp->altc_include_prepaypenalty;
  ocmop->ocmo_step = 1;
}

void ocmoy_refresh_tranche(OCMO *ocmop, CMO *cmop, int t) {
  OCMO *o = ocmop;
  cmo_itninfo(cmop, t, o->ocmo_tranche_dateds, o->ocmo_tranche_firstdates, o->ocmo_tranche_nextdates,
              o->ocmo_tranche_accrudates, o->ocmo_tranche_names, o->ocmo_tranche_types, o->ocmo_tranche_cusips,
              o->ocmo_tranche_agents, o->ocmo_tranche_coupons, o->ocmo_tranche_cdu_coupons, o->ocmo_tranche_origbals,
              o->ocmo_tranche_orignotbals, o->ocmo_tranche_curbals, o->ocmo_tranche_cdu_factors,
              o->ocmo_tranche_start_factors, o->ocmo_tranche_accruedint_factors, o->ocmo_tranche_accruedints,
              o->ocmo_tranche_issueprices, o->ocmo_tranche_issueyields, o->ocmo_tranche_collars_lo,
              o->ocmo_tranche_collars_hi, o->ocmo_tranche_statedmatdates, o->ocmo_tranche_callable_by_investor);
  cmo_itninfo2(cmop, t, o->ocmo_tranche_delays, o->ocmo_tranche_freqs, o->ocmo_tranche_accruings,
               o->ocmo_tranche_mixeds, o->ocmo_tranche_everzs, o->ocmo_tranche_nblocks, o->ocmo_tranche_recdelays,
               o->ocmo_tranche_entitleds, o->ocmo_tranche_index_deps, o->ocmo_tranche_index_subnames,
               o->ocmo_tranche_pseudo_types, o->ocmo_tranche_notionals, o->ocmo_tranche_notional_flags,
               o->ocmo_tranche_orig_losspositions, o->ocmo_tranche_cur_losspositions);
  cmo_itninfo3(ocmop, t);
  o->ocmo_tranche_memstore_offsets[t] = 1 - o->ocmo_tranche_entitleds[t];
}

extern "C" void ocmo_deal_fill_ocmop(OCMO *ocmop, CMO *cmop) {
  replace_text(cmop, &ocmop->ocmo_dealname, cmop->cmo_dealname);
  replace_text(cmop, &ocmop->ocmo_dealname_orig, cmop->cmo_dealname_orig);
  ocmop->ocmo_remterm = cmo_setup_collat_cf(cmop, 1);
  // The expenses run as long as the deal's vectors may, never shorter than
  // the fixed minimum.
  if (!ocmop->ocmo_vexpenses)
    ocmop->ocmo_vexpenses =
        orvelsys_alloc_n<double>(std::max(OCMO_VEXPENSES_MIN, cmop->cmo_max_cf_vectsize + 21), &cmop->cmo_orvelsys);
  if (!ocmop->ocmo_addl_infop)
    ocmop->ocmo_addl_infop = orvelsys_alloc_n<OCMOADDLINFO>(1, &cmop->cmo_orvelsys);

  ocmop->ocmo_n_tranches = cmo_intranches(ocmop);
  cmo_intranches2(ocmop);
  cmo_intranches3(ocmop);
  ocmop->ocmo_init_n_collat_grps = cmop->cmo_init_max_groupno;
  ocmop->ocmo_init_n_tranches = cmop->cmo_init_ntranches;
  ocmop->ocmo_init_deal_nblocks = cmop->cmo_init_nblocks;
  cmo_fill_ocmo_vindex_info(ocmop);
  cmoy_optredeem_params(cmop, &ocmop->ocmo_optredeems, &ocmop->ocmo_have_optredeem, &ocmop->ocmo_optredeem_frac,
                        &ocmop->ocmo_optredeem_date, &ocmop->ocmo_optredeem_exprs, &ocmop->ocmo_optredeem_and_date,
                        &ocmop->ocmo_optredeem_and_expr);
  ocmop->ocmo_collat_curmonth = (int)(ocmop->ocmo_collat_fdate / 100 % 100);

  const int nt = ocmop->ocmo_n_tranches;
  const int n = nt + 1 + std::max(cmop->cmo_max_n_addl_trs, 0);
#define RENEW(v) renew_vect(cmop, &ocmop->v, n);
  OCMO_TRANCHE_TEXT_VECTS(RENEW)
  OCMO_TRANCHE_DBL_VECTS(RENEW)
  OCMO_TRANCHE_INT_VECTS(RENEW)
  OCMO_TRANCHE_DATE_VECTS(RENEW)
#undef RENEW
  renew_vect(cmop, &cmop->cmo_tranche_curbals_at_fill_ocmop, n);
  renew_vect(cmop, &cmop->cmo_tranche_accruedints_at_fill_ocmop, n);
  renew_vect(cmop, &cmop->cmo_tranche_scale_frac_init, n);
  std::fill_n(cmop->cmo_tranche_scale_frac_init, n, 1.0);
  cmop->cmo_tranche_scale_frac = cmop->cmo_tranche_scale_frac_init;
  ocmop->ocmo_tranche_curbals = cmop->cmo_tranche_curbals_at_fill_ocmop;
  ocmop->ocmo_tranche_accruedints = cmop->cmo_tranche_accruedints_at_fill_ocmop;
  for (double *&v : ocmop->ocmo_tranchedist_vectors)
    renew_vect(cmop, &v, n);

  for (int t = 0; t <= nt; t++)
    ocmoy_refresh_tranche(ocmop, cmop, t);
  if (!ocmop->ocmo_vrating_agency_names)
    cmo_set_rating_agencies(ocmop, cmop);
  ocmo_setup_ocmo_defaults(ocmop, cmop);
}

extern "C" void ocmo_free_tranche_block_list(OCMO *ocmop) {
  cmo_free_tranche_block_list(ocmop->ocmo_cmop, &ocmop->ocmo_tranche_block_list);
}

extern "C" void ocmo_deal_free_ocmop(OCMO *ocmop) {
  CMO *cmop = ocmop->ocmo_cmop;
  OCMO *o = ocmop;
  free_vect(cmop, &o->ocmo_dealname);
  free_vect(cmop, &o->ocmo_dealname_orig);
#define FREE(v) free_vect(cmop, &o->v);
  OCMO_TRANCHE_TEXT_VECTS(FREE)
  OCMO_TRANCHE_DBL_VECTS(FREE)
  OCMO_TRANCHE_INT_VECTS(FREE)
  OCMO_TRANCHE_DATE_VECTS(FREE)
#undef FREE
  free_vect(cmop, &o->ocmo_vexpenses);
  if (cmop)
    cmop->cmo_vexpenses = nullptr;
  free_vect(cmop, &o->ocmo_credits_namelist);
  free_vect(cmop, &o->ocmo_vcredit_info);
  free_vect(cmop, &o->ocmo_vrating_agency_names);
  free_vect(cmop, &o->ocmo_vrating_agency_codes);
  for (double *&v : o->ocmo_tranchedist_vectors)
    free_vect(cmop, &v);
  free_vect(cmop, &o->ocmo_addl_infop);
  // The forecast record's vectors are the caller's.
  free_vect(cmop, &o->ocmo_index_fcastp);
  o->ocmo_zipcode_related_loandatap = nullptr;
  if (cmop) {
    ocmo_free_tranche_block_list(o);
    cmo_free_tranche_block_list(cmop, &cmop->cmo_temp_tranche_block_list);
  }
  free_vect(cmop, &o->ocmo_symvars_namelist);
  free_vect(cmop, &o->ocmo_symvars_start_vals);
  if (OCMO_OVRD_ASSET_PARSE_CONTROL *ps = o->ocmo_ovrd_asset_parse_ctrlp) {
    free_vect(cmop, &ps->ovrdps_v_req_attribs);
    free_vect(cmop, &ps->ovrdps_v_req_attribs_vals);
    free_vect(cmop, &o->ocmo_ovrd_asset_parse_ctrlp);
  }
  if (OCMO_OVRD_ASSET_CF_CONTROL *cf = o->ocmo_ovrd_asset_cf_ctrlp) {
    free_vect(cmop, &cf->ovrdcf_v_req_vectors);
    free_vect(cmop, &o->ocmo_ovrd_asset_cf_ctrlp);
  }
  cmo_free_ocmo_vindex_info(o);
}

// Teardown of index, calendar, stage and run sub-records.
#include <initializer_list>

#include "deal/cmofree_int.h"
#include "deal/cmoutil.h"
#include "parser/cmolex.h"
#include "formula/expr.h"

/* ---- rates, derived indices, transitions ---- */

void cm_clean_intratep(CMO *cmop, INTRATE *intratep) {
  if (!intratep)
    return;
  free_formula(&intratep->ir_rate_expr);
  cmo_free_daycountp(cmop, &intratep->ir_daycountp);
  cmo_free_businessdayp(cmop, &intratep->ir_businessdayp);
}

void cm_free_intratep(CMO *cmop, INTRATE **loc_intratep) {
  if (!loc_intratep || !*loc_intratep)
    return;
  cm_clean_intratep(cmop, *loc_intratep);
  free_ptr(cmop, loc_intratep);
}

void cm_free_derivedp(CMO *cmop, CINDEX_DERIVED **loc_derivedp) {
  if (!loc_derivedp || !*loc_derivedp)
    return;
  CINDEX_DERIVED *d = *loc_derivedp;
  cmo_free_businessdayp(cmop, &d->derived_businessdayp);
  cmo_free_daycountp(cmop, &d->derived_daycountp);
  free_formula(&d->derived_formula_toptkn);
  free_ptr(cmop, &d->derived_v_indextypes);
  free_ptr(cmop, &d->derived_roundp);
  free_ptr(cmop, loc_derivedp);
}

void cm_free_cmi_derivedp(CMO *cmop, CMINDEX *cmip) {
  if (!cmip)
    return;
  // The public record may be the internal one; it is freed once, below.
  if (cmip->cmi_ocmo_derivedp == cmip->cmi_derivedp)
    cmip->cmi_ocmo_derivedp = nullptr;
  free_ptr(cmop, &cmip->cmi_ocmo_derivedp);
  cm_free_derivedp(cmop, &cmip->cmi_derivedp);
}

void cmo_free_cmi_transitionp(CMO *cmop, CMINDEX *cmip) {
  if (!cmip)
    return;
  CINDEX_TRANSITION *t = cmip->cmi_transitionp;
  cmip->cmi_transitionp = nullptr;
  while (t) {
    CINDEX_TRANSITION *next = t->indtrans_next;
    free_ptr(cmop, &t->indtrans_from_subname);
    free_ptr(cmop, &t->indtrans_to_subname);
    orvelsys_free(t, 0, sys_of(cmop), nullptr);
    t = next;
  }
}

void cmo_free_index_derived_periodp(CMO *cmop, INDEX_DERIVED_PERIOD **loc_periodp) {
  if (!loc_periodp || !*loc_periodp)
    return;
  INDEX_DERIVED_PERIOD *p = *loc_periodp;
  for (EXPRDBL *e : {&p->idp_ndays_exprdbl, &p->idp_from_exprdbl, &p->idp_to_exprdbl})
    free_formula(&e->exprdbl_toptkn);
  cmo_free_businessdayp(cmop, &p->idp_lookback_date_businessdayp);
  free_ptr(cmop, loc_periodp);
}

void cm_free_index_derived_fcn_infop(CMO *cmop, INDEX_DERIVED_FCN_INFO **loc_infop) {
  if (!loc_infop || !*loc_infop)
    return;
  INDEX_DERIVED_FCN_INFO *f = *loc_infop;
  if (f->idfcni_periodp_is_allocated)
    cmo_free_index_derived_periodp(cmop, &f->idfcni_periodp);
  f->idfcni_periodp = nullptr;
  free_ptr(cmop, loc_infop);
}

/* ---- dated values, forecasts, histories ---- */

void cmo_free_dates_valsp(CMO *cmop, DATES_VALS **loc_dates_valsp) {
  if (!loc_dates_valsp || !*loc_dates_valsp)
    return;
  free_ptr(cmop, &(*loc_dates_valsp)->dv_v_dates);
  free_ptr(cmop, &(*loc_dates_valsp)->dv_v_vals);
  free_ptr(cmop, loc_dates_valsp);
}

void cmo_free_cmo_index_fcastp(CMO *cmop, CINDEX_FCAST **loc_fcastp) {
  if (!loc_fcastp || !*loc_fcastp)
    return;
  CINDEX_FCAST *f = *loc_fcastp;
  free_ptr(cmop, &f->cinf_cache_derived_vindex_rates);
  free_ptr(cmop, &f->cinf_converted_vindex_dates);
  cmo_free_dates_valsp(cmop, &f->cinf_dates_valsp);
  free_ptr(cmop, loc_fcastp);
}

void cmo_free_cmifcasts(CMO *cmop, CMINDEX *cmip) {
  if (!cmip)
    return;
  CMIFCAST *f = cmip->cmi_cmifcastp;
  cmip->cmi_cmifcastp = nullptr;
  while (f) {
    CMIFCAST *next = f->cmif_next;
    f->cmif_index_fcastp = nullptr;  // the deal's forecast, only pointed to
    orvelsys_free(f, 0, sys_of(cmop), nullptr);
    f = next;
  }
}

void cm_free_cmihistp(CMO *cmop, CMIHIST **loc_cmihp) {
  if (!loc_cmihp || !*loc_cmihp)
    return;
  CMIHIST *h = *loc_cmihp;
  free_ptr(cmop, &h->cmih_vindexhist);
  free_ptr(cmop, &h->cmih_orig_latest_cdu_internal_idx_vindexhist);
  free_ptr(cmop, &h->cmih_saved_internal_idx_vindexhist);
  cmo_free_dates_valsp(cmop, &h->cmih_dates_valsp);
  cmo_free_businessdayp(cmop, &h->cmih_determ_adj_businessdayp);
  // The current calendar may be the parsed one: one block, freed once.
  if (h->cmih_cur_determ_offset_businessdayp &&
      h->cmih_cur_determ_offset_businessdayp != h->cmih_parsed_determ_offset_businessdayp)
    cmo_free_businessdayp(cmop, &h->cmih_cur_determ_offset_businessdayp);
  cmo_free_businessdayp(cmop, &h->cmih_parsed_determ_offset_businessdayp);
  h->cmih_cur_determ_offset_businessdayp = nullptr;
  if (h->cmih_derived_subname_idfcnp)
    cm_free_index_derived_fcn_infop(cmop, &h->cmih_derived_subname_idfcnp);
  free_ptr(cmop, loc_cmihp);
}

void cmo_index_reset(CMO *cmop, CMINDEX *cmip) {
  if (!cmip)
    return;
  cmip->cmi_trigger = 0;
  cmip->cmi_init_trigger = 0;
  cmip->cmi_referenced = 0;
  CMIHIST *h = cmip->cmi_cmihistp;
  cmip->cmi_cmihistp = nullptr;
  while (h) {
    CMIHIST *next = h->cmih_next;
    cm_free_cmihistp(cmop, &h);
    h = next;
  }
  // The initial-index chain holds sub-names and values only.
  h = cmip->cmi_init_index_cmihistp;
  cmip->cmi_init_index_cmihistp = nullptr;
  while (h) {
    CMIHIST *next = h->cmih_next;
    orvelsys_free(h, 0, sys_of(cmop), nullptr);
    h = next;
  }
  cmo_free_cmifcasts(cmop, cmip);
  free_ptr(cmop, &cmip->cmi_warn_cmihist);
  free_ptr(cmop, &cmip->cmi_err_msg);
  cmip->cmi_index_fcastp = nullptr;
}

/* ---- block stages ---- */

void cm_free_pbaddlresetw_list(CMO *cmop, PBADDLRESET_WORK **loc_list) {
  if (!loc_list)
    return;
  PBADDLRESET_WORK *w = *loc_list;
  *loc_list = nullptr;
  while (w) {
    PBADDLRESET_WORK *next = w->pbaddlresetw_next;
    orvelsys_free(w, 0, sys_of(cmop), nullptr);
    w = next;
  }
}

void cm_free_pbaddlintrestp(CMO *cmop, PB_ADDL_INT_RESET_INFO **loc_infop) {
  if (!loc_infop || !*loc_infop)
    return;
  PB_ADDL_INT_RESET_INFO *r = *loc_infop;
  cmo_free_businessdayp(cmop, &r->pbaddlintrest_businessdayp);
  cm_free_pbaddlresetw_list(cmop, &r->pbaddlintrest_work_list);
  cm_free_pbaddlresetw_list(cmop, &r->pbaddlintrest_recycle_list);
  free_ptr(cmop, &r->pbaddlintrest_v_addl_reset_anchor_dates);
  free_ptr(cmop, loc_infop);
}

// The contents of a stage; a stage embedded in its block is emptied this way.
static void clean_stage(CMO *cmop, PAYBLOCK_STAGE *s) {
  free_ptr(cmop, &s->pbs_name);
  free_ptr(cmop, &s->pbs_coupon_indexsubname);
  free_ptr(cmop, &s->pbs_coupon_first_ref_indexsubname);
  free_formula(&s->pbs_coupon_formula_toptkn);
  cm_clear_exprdbl(cmop, &s->pbs_coupon_margin_exprdbl);
  cm_clear_exprdbl(cmop, &s->pbs_coupon_ceiling_exprdbl);
  cm_clear_exprdbl(cmop, &s->pbs_coupon_floor_exprdbl);
  free_formula(&s->pbs_when_toptkn);
  // Of its embedded rate the stage owns the day count alone.
  cmo_free_daycountp(cmop, &s->pbs_intrate.ir_daycountp);
  cmo_free_businessdayp(cmop, &s->pbs_businessdayp);
  cm_free_pbaddlintrestp(cmop, &s->pbs_drsf_pbaddlintrestp);
}

void cm_free_stage(CMO *cmop, PAYBLOCK_STAGE **loc_stagep) {
  if (!loc_stagep || !*loc_stagep)
    return;
  clean_stage(cmop, *loc_stagep);
  free_ptr(cmop, loc_stagep);
}

void cmo_free_stages_list(CMO *cmop, PAYBLOCK_STAGE *first_stagep) {
  while (first_stagep) {
    PAYBLOCK_STAGE *next = first_stagep->pbs_next;
    cm_free_stage(cmop, &first_stagep);
    first_stagep = next;
  }
}

/* ---- index references, suspension anchors, loan values, HPI, unions ---- */

void cm_free_indref_list(CMO *cmop, INDREF *first_indrefp) {
  while (first_indrefp) {
    INDREF *next = first_indrefp->indref_next;
    free_ptr(cmop, &first_indrefp->indref_subname);
    orvelsys_free(first_indrefp, 0, sys_of(cmop), nullptr);
    first_indrefp = next;
  }
}

void cm_free_temp_zone_indrefp(CMO *cmop) {
  if (!cmop)
    return;
  cm_free_indref_list(cmop, cmop->cmo_temp_zone_indrefp);
  cmop->cmo_temp_zone_indrefp = nullptr;
}

void cm_free_csfap(CMO *cmop, CSF_ANCHOR **loc_csfap) {
  if (!loc_csfap || !*loc_csfap)
    return;
  free_ptr(cmop, &(*loc_csfap)->csfa_csf_vect);
  free_ptr(cmop, &(*loc_csfap)->csfa_v_csfp);
  free_ptr(cmop, loc_csfap);
}

void cm_free_cmo_csfap_list(CMO *cmop) {
  if (!cmop)
    return;
  CSF_ANCHOR *a = cmop->cmo_csfap_list;
  cmop->cmo_csfap_list = nullptr;
  while (a) {
    CSF_ANCHOR *next = a->csfa_next;
    cm_free_csfap(cmop, &a);
    a = next;
  }
}

int cm_free_loanval_list(CMO *cmop, DEFINEVAR_LOANVAL_ANCHOR *dlvap, int collatper) {
  const bool own = dlvap == nullptr || dlvap == cmop->cmo_definevar_loanval_anchor;
  if (!dlvap)
    dlvap = cmop->cmo_definevar_loanval_anchor;
  if (!dlvap)
    return 0;
  if (collatper < 0) {
    for (int per = collatper == -2 ? 0 : 1; per < dlvap->dlva_n_loanval_list; per++)
      cm_free_loanval_list(cmop, dlvap, per);
    return 0;
  }
  int result = 0;
  if (collatper < dlvap->dlva_n_loanval_list && dlvap->dlva_v_loanval_list[collatper]) {
    DEFINEVAR_LOANVALS *n = dlvap->dlva_v_loanval_list[collatper];
    dlvap->dlva_v_loanval_list[collatper] = nullptr;
    while (n) {
      DEFINEVAR_LOANVALS *next = n->dlv_next;
      orvelsys_free(n, 0, sys_of(cmop), nullptr);
      n = next;
    }
    result = 1;
  }
  dlvap->dlva_loanval_active = nullptr;
  if (!own)
    return result;
  if (!cmop->cmo_deal_has_collat_loanvalpv)
    result = 0;
  for (CMOTH_POOLSCF *b = cmop->cmo_poolscf_list; b; b = b->cmoth_poolscf_next)
    if (b->cmoth_poolscf_cmop && cm_free_loanval_list(b->cmoth_poolscf_cmop, nullptr, collatper))
      result = 1;
  // Pools only point into the chains just freed.
  if (result)
    for (POOL_INFO *pip = cmop->cmo_mpip; pip; pip = pip->pi_next)
      if (pip->pi_servp && pip->pi_servp->cmpiserv_collat_loanvalpv)
        pip->pi_servp->cmpiserv_collat_loanvalpv[collatper] = nullptr;
  return result;
}

void cm_free_loanval_anchor(CMO *cmop, DEFINEVAR_LOANVAL_ANCHOR **loc_loanval_anchor) {
  if (!loc_loanval_anchor || !*loc_loanval_anchor)
    return;
  cm_free_loanval_list(cmop, *loc_loanval_anchor, -2);
  free_ptr(cmop, &(*loc_loanval_anchor)->dlva_v_loanval_list);
  (*loc_loanval_anchor)->dlva_n_loanval_list = 0;
  free_ptr(cmop, loc_loanval_anchor);
}

void cmo_free_hpi(CMO *cmop) {
  if (!cmop || !cmop->cmo_hpip)
    return;
  HPI *h = cmop->cmo_hpip;
  free_ptr(cmop, &h->hpi_file_name);
  free_ptr(cmop, &h->hpi_vect);
  h->hpi_dpp = nullptr;  // the environment's file cache closes it
  free_ptr(cmop, &cmop->cmo_hpip);
}

void cmo_free_aggunions_lists(CMO *cmop) {
  if (!cmop)
    return;
  for (int k = 0; k < CMO_N_AGGUNION_KINDS; k++) {
    AGG_UNION *u = cmop->cmo_aggunions_list[k];
    cmop->cmo_aggunions_list[k] = nullptr;
    while (u) {
      AGG_UNION *next = u->aggun_next;
      orvelsys_free(u, 0, sys_of(cmop), nullptr);
      u = next;
    }
    cmop->cmo_n_aggunions[k] = 0;
  }
}

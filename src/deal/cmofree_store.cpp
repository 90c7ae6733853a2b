// Teardown of the scenario result stores, the scenario stages of blocks,
// shared business-day scenario records and the deal clock.
#include <initializer_list>

#include "deal/cmofree_int.h"
#include "deal/cmoutil.h"

/* ---- block stages of a scenario ---- */

// Drops the stage chain of scenario ith_scenario from every block; a block
// standing on one of those stages goes back to its deal-file stage.
void cm_free_v_scen_stages(CMO *cmop, int ith_scenario) {
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    if (!b->pb_v_scen_stages || ith_scenario < 0 || ith_scenario >= b->pb_n_scen_stages)
      continue;
    PAYBLOCK_STAGE *chain = b->pb_v_scen_stages[ith_scenario];
    b->pb_v_scen_stages[ith_scenario] = nullptr;
    for (PAYBLOCK_STAGE *s = chain; s; s = s->pbs_next)
      if (b->pb_cur_stagep == s)
        cm_init_current_stagep(cmop, b);
    cmo_free_stages_list(cmop, chain);
  }
}

/* ---- result stores ---- */

void cm_free_bdcenter_scen_info(CMO *cmop, BDCSCEN **loc) {
  if (!loc || !*loc)
    return;
  BDCSCEN *b = *loc;
  *loc = nullptr;
  // Shared with other stores and the centres: the last holder frees it.
  if (--b->bdcscen_n_links > 0)
    return;
  free_ptr(cmop, &b->bdcscen_v_curdate);
  free_ptr(cmop, &b->bdcscen_v_bdcenter);
  orvelsys_free(b, 0, sys_of(cmop), nullptr);
}

void cm_free_scen_dskiot(CMO *cmop, SCEN_DSKIO *s) {
  for (int i = 0; i < SCEN_N_DSKIOT; i++) {
    s->scen_dskioflds_used[i] = 0;
    if (s->scen_dskiot[i] == CMO_ZEROVECT)
      s->scen_dskiot[i] = nullptr;
    free_ptr(cmop, &s->scen_dskiot[i]);
  }
}

void cm_free_only_scen_dskiop(CMO *cmop, SCEN_DSKIO *s) {
  if (!s)
    return;
  DSKIOFMT *f = s->scen_dskiofmt_list;
  s->scen_dskiofmt_list = nullptr;
  while (f) {
    DSKIOFMT *next = f->dskiofmt_next;
    free_ptr(cmop, &f->dskiofmt_vmemstores);
    orvelsys_free(f, 0, sys_of(cmop), nullptr);
    f = next;
  }
  cm_free_scen_dskiot(cmop, s);
  free_ptr(cmop, &s->scen_vsurplus);
  free_ptr(cmop, &s->scen_v_t_abpd_matur_curper);
  free_ptr(cmop, &s->scen_v_t_entitled_per);
  free_ptr(cmop, &s->scen_v_group_delinq_on_default_used);
  s->scen_n_group_delinq_on_default_used = 0;
  for (int **v : {&s->scen_ocmo_tranche_remterm, &s->scen_ocmo_tranche_princ_remterms,
                  &s->scen_ocmo_tranche_int_remterms, &s->scen_ocmo_tranche_princ_lockouts,
                  &s->scen_ocmo_tranche_issue_princ_remterms, &s->scen_ocmo_tranche_issue_int_remterms})
    free_ptr(cmop, v);
  free_ptr(cmop, &s->scen_ocmo_tranche_curbals);
  free_ptr(cmop, &s->scen_ocmo_tranche_accruedints);
  free_ptr(cmop, &s->scen_tranche_scale_frac);
  if (s->scen_v_cindex_fcastp) {
    for (int i = 0; i < s->scen_n_cindex_fcastp; i++) {
      SCEN_CINDEX_FCAST *f = s->scen_v_cindex_fcastp[i];
      if (!f)
        continue;
      cmo_free_cmo_index_fcastp(cmop, &f->scenci_cmi_index_fcastp);
      if (f->scenci_v_cmif_index_fcastp) {
        for (int k = 0; k < f->scenci_n_cmif_index_fcastp; k++)
          cmo_free_cmo_index_fcastp(cmop, &f->scenci_v_cmif_index_fcastp[k]);
        free_ptr(cmop, &f->scenci_v_cmif_index_fcastp);
      }
      free_ptr(cmop, &s->scen_v_cindex_fcastp[i]);
      // The deal's index record only pointed at the forecasts just freed.
      if (cmop->cmo_vindex_info && i <= cmop->cmo_max_n_index_info)
        if (CMINDEX *cmi = cmop->cmo_vindex_info[i]) {
          cmi->cmi_index_fcastp = nullptr;
          for (CMIFCAST *c = cmi->cmi_cmifcastp; c; c = c->cmif_next)
            c->cmif_index_fcastp = nullptr;
        }
    }
    free_ptr(cmop, &s->scen_v_cindex_fcastp);
  }
  s->scen_n_cindex_fcastp = 0;
  if (s->scen_v_bdcenter_scen_info) {
    for (int i = 0; i < s->scen_n_bdcenter_scen_info; i++)
      cm_free_bdcenter_scen_info(cmop, &s->scen_v_bdcenter_scen_info[i]);
    free_ptr(cmop, &s->scen_v_bdcenter_scen_info);
  }
  s->scen_n_bdcenter_scen_info = 0;
}

static bool deal_has_scen_stages(const CMO *cmop) {
  for (const PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
    if (b->pb_v_scen_stages)
      return true;
  return false;
}

void cm_free_scen_dskio(CMO *cmop, int ith_scenario, int remove_scen_stages) {
  if (!cmop->cmo_v_scen_dskiop || ith_scenario < 0 || ith_scenario >= cmop->cmo_n_scen_dskiop ||
      !cmop->cmo_v_scen_dskiop[ith_scenario])
    return;
  cm_free_only_scen_dskiop(cmop, cmop->cmo_v_scen_dskiop[ith_scenario]);
  if (remove_scen_stages == 1 && deal_has_scen_stages(cmop))
    cm_free_v_scen_stages(cmop, ith_scenario);
  free_ptr(cmop, &cmop->cmo_v_scen_dskiop[ith_scenario]);
  cmop->cmo_scen_min_cf_vectsize = 0;
  cmop->cmo_cmoio_ncoups = 0;
}

// Every scenario store of the deal, the stages of scenario 0 when there is
// no store, and the per-tranche vectors kept beside the stores.
void cm_free_all_scen_dskio(CMO *cmop) {
  if (cmop->cmo_n_scen_dskiop) {
    for (int i = 0; i < cmop->cmo_n_scen_dskiop; i++)
      cm_free_scen_dskio(cmop, i, 1);
  } else {
    cm_free_v_scen_stages(cmop, 0);
  }
  free_ptr(cmop, &cmop->cmo_v_scen_dskiop);
  cmop->cmo_n_scen_dskiop = 0;
  free_ptr(cmop, &cmop->cmo_scen_tranches_int_zerovect);
  free_ptr(cmop, &cmop->cmo_tranche_curbals_at_fill_ocmop);
  free_ptr(cmop, &cmop->cmo_tranche_accruedints_at_fill_ocmop);
  free_ptr(cmop, &cmop->cmo_tranche_scale_frac_init);
}

/* ---- deal clock ---- */

void cm_free_determ_data_adj(CMO *cmop, DEAL_CLOCK_INFO *dcip) {
  DETERM_DATE_ADJ *d = dcip ? dcip->dci_coll_determday_adj_list : nullptr;
  if (!d)
    return;
  dcip->dci_coll_determday_adj_list = nullptr;
  // Other clock entries still hold the list: this holder only lets go.
  if (d->dda_link_count > 0) {
    d->dda_link_count--;
    return;
  }
  while (d) {
    DETERM_DATE_ADJ *next = d->dda_next;
    cmo_free_businessdayp(cmop, &d->dda_businessdayp);
    orvelsys_free(d, 0, sys_of(cmop), nullptr);
    d = next;
  }
}

void cm_free_dcip(CMO *cmop, DEAL_CLOCK_INFO **loc_dcip) {
  if (!loc_dcip || !*loc_dcip)
    return;
  DEAL_CLOCK_INFO *d = *loc_dcip;
  free_ptr(cmop, &d->dci_name);
  orvelsys_strv_free_str(&d->dci_payrule_explicit_dates_strv, sys_of(cmop), nullptr);
  cm_free_determ_data_adj(cmop, d);
  // The primary entry is part of the deal record.
  if (d == &cmop->cmo_deal_clock_info)
    *loc_dcip = nullptr;
  else
    free_ptr(cmop, loc_dcip);
}

void cm_free_deal_clock_info(CMO *cmop) {
  DEAL_CLOCK_INFO *d = &cmop->cmo_deal_clock_info;
  while (d) {
    DEAL_CLOCK_INFO *next = d->dci_next;
    d->dci_next = nullptr;
    cm_free_dcip(cmop, &d);
    d = next;
  }
  d = cmop->cmo_amended_deal_clock_info_list;
  cmop->cmo_amended_deal_clock_info_list = nullptr;
  while (d) {
    DEAL_CLOCK_INFO *next = d->dci_next;
    cm_free_dcip(cmop, &d);
    d = next;
  }
}

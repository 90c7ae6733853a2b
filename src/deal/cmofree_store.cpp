// Teardown of what a deal gathers while it runs and reports: scenario result
// stores with the scenario stages of blocks, shared business-day scenario
// records, statistics records and caches, query result buffers, period-mode
// snapshots, the deal clock, the clean-up call holdback, reset forecasts and
// their query, amendments, related deals, waterfall-report actions, pay-rule
// lists and a few single records.
#include <cstring>
#include <initializer_list>

#include "deal/cmofree_int.h"
#include "deal/cmostate.h"
#include "deal/cmoutil.h"
#include "dealdb/cmodbinf.h"

/* ---- block stages of a scenario ---- */

static void free_scen_stages_of(CMO *cmop, PAYBLOCK *b, int ith_scenario) {
  if (!b->pb_v_scen_stages || ith_scenario < 0 || ith_scenario >= b->pb_n_scen_stages)
    return;
  PAYBLOCK_STAGE *chain = b->pb_v_scen_stages[ith_scenario];
  b->pb_v_scen_stages[ith_scenario] = nullptr;
  cmo_free_stages_list(cmop, chain);
  cm_init_current_stagep(cmop, b);
}

// Drops the stage chain of scenario ith_scenario from every block and every
// IRR's pseudo block; such a block goes back to its deal-file stage.
void cm_free_v_scen_stages(CMO *cmop, int ith_scenario) {
  if (!cmop || !cmop->cmo_deal_has_block_stages)
    return;
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
    free_scen_stages_of(cmop, b, ith_scenario);
  for (IRR *r = cmop->cmo_irr_list; r; r = r->irr_next)
    free_scen_stages_of(cmop, &r->irr_pseudo_block, ith_scenario);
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
      // The deal's index record only pointed at the forecasts just freed. An
      // index beyond the deal's table would get a fresh record without
      // forecasts from the table's extension, so there is nothing to clear.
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

void cm_free_scen_dskio(CMO *cmop, int ith_scenario, int remove_scen_stages) {
  if (!cmop->cmo_v_scen_dskiop || ith_scenario < 0 || ith_scenario >= cmop->cmo_n_scen_dskiop ||
      !cmop->cmo_v_scen_dskiop[ith_scenario])
    return;
  cm_free_only_scen_dskiop(cmop, cmop->cmo_v_scen_dskiop[ith_scenario]);
  if (remove_scen_stages == 1 && cmop->cmo_deal_has_block_stages)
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
  if (cmop->cmo_tranche_scale_frac == cmop->cmo_tranche_scale_frac_init)
    cmop->cmo_tranche_scale_frac = nullptr;
  free_ptr(cmop, &cmop->cmo_tranche_scale_frac_init);
  cmo_free_tranche_block_list(cmop, &cmop->cmo_temp_tranche_block_list);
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
  // Cut lists would share entries: put them back whole first.
  cm_reset_deal_clock_info_lists(cmop);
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
  cmop->cmo_last_used_main_dcip = nullptr;
  cmop->cmo_last_used_amended_dcip = nullptr;
}

/* ---- statistics ---- */

void cm_clean_ocmot_statsparam(CMO *cmop, OCMOSTATS *sp) {
  if (!sp)
    return;
  // Only the deal's own record owns its vectors; any other request borrows.
  if (cmop && (void *)sp == (void *)cmop->cmo_cmostatsp) {
    while (OCMOSTATS_IDXVAL *v = sp->ocmostats_idxvalp) {
      sp->ocmostats_idxvalp = v->ocmostats_idxval_next;
      free_ptr(cmop, &v->ocmostats_idxval_vrates);
      orvelsys_free(v, 0, sys_of(cmop), nullptr);
    }
    free_ptr(cmop, &sp->ocmostats_vpaydates);
    free_ptr(cmop, &sp->ocmostats_vidxdates);
    free_ptr(cmop, &sp->ocmostats_vdaycount_methods);
    CMOSTATS *cs = cmop->cmo_cmostatsp;
    free_ptr(cmop, &cs->cmostats_vcashflow);
    free_ptr(cmop, &cs->cmostats_vprincipal);
    free_ptr(cmop, &cs->cmostats_spstr_buff);
    cs->cmostats_spstr_buff_len = 0;
    cs->cmostats_cur_ocmostatsp = nullptr;
    free_ptr(cmop, &sp->ocmostats_forwardp);
    while (OCMOSTATS *n = sp->ocmostats_next) {
      sp->ocmostats_next = n->ocmostats_next;
      free_ptr(cmop, &n->ocmostats_forwardp);
      orvelsys_free(n, 0, sys_of(cmop), nullptr);
    }
  }
  memset((void *)sp, 0, sizeof *sp);
}

void cm_free_cmostatsp(CMO *cmop, CMOSTATS **loc_cmostatsp) {
  if (!loc_cmostatsp || !*loc_cmostatsp)
    return;
  cm_clean_ocmot_statsparam(cmop, &(*loc_cmostatsp)->cmostats_ocmot_statsparam);
  free_ptr(cmop, loc_cmostatsp);
}

void cm_free_cmostats_cache(CMO *cmop, CMOSTATS_CACHE *c) {
  if (!c)
    return;
  c->cmostats_cache_v_in_use = nullptr;
  c->cmostats_cache_n_allocated = 0;
  free_ptr(cmop, &c->cmostats_cache_v_allocated);
}

void cmo_free_retval_buffs(CMO *cmop) {
  if (!cmop)
    return;
  RETVAL_BUFFERS &r = cmop->cmo_retval_buffers;
  free_ptr(cmop, &r.int_array);
  free_ptr(cmop, &r.long_array);
  free_ptr(cmop, &r.dbl_array);
  free_ptr(cmop, &r.str_array);
  free_ptr(cmop, &r.ptr_array);
  free_ptr(cmop, &r.str);
  free_ptr(cmop, &r.ptr);
  free_ptr(cmop, &r.errmsg);
  for (CREDIT_SUPPORT **c :
       {&r.report_cdo_credit_support_orig, &r.report_cdo_credit_support_start, &r.report_cdo_credit_support_curper})
    free_ptr(cmop, c);
  // The last results handed out pointed into the buffers just freed, and a
  // freed buffer has no room left.
  r.prev_int_array = nullptr;
  r.prev_long_array = nullptr;
  r.prev_dbl_array = nullptr;
  r.prev_str_array = nullptr;
  r.prev_ptr_array = nullptr;
  r.prev_str = nullptr;
  r.prev_ptr = nullptr;
  r.n_int_array = r.n_long_array = r.n_dbl_array = r.n_str_array = r.n_ptr_array = 0;
  r.n_str = r.n_ptr = r.n_errmsg = 0;
}

/* ---- snapshots and tranche cash-flow components ---- */

void cm_free_cmo_cmosnap_list(CMO *cmop) {
  if (!cmop)
    return;
  while (CMOSNAP *s = cmop->cmo_cmosnap_list) {
    cmop->cmo_cmosnap_list = s->cmosnap_next;
    ocmo_free(&s->cmosnap_ocmop);
    orvelsys_free(s, 0, sys_of(cmop), nullptr);
  }
  if (cmop->cmo_cmosnap_ocmomiscp)
    ocmo_free_struct(cmop->cmo_assoc_ocmop, 0, (void **)&cmop->cmo_cmosnap_ocmomiscp);
}

void cm_free_cmo_trcfcomp_list(CMO *cmop) {
  if (!cmop)
    return;
  while (TR_CFCOMP_INFO *t = cmop->cmo_trcfcomp_list) {
    cmop->cmo_trcfcomp_list = t->trcfcomp_next;
    orvelsys_free(t, 0, sys_of(cmop), nullptr);
  }
}

/* ---- clean-up call holdback ---- */

void cm_free_cmoccphbp(CMO *cmop, CMO_CCP_HOLDBACK **loc) {
  if (!loc || !*loc)
    return;
  cmcpy_free_mod(cmop, &(*loc)->cmoccphb_freezp, 1);
  free_ptr(cmop, &(*loc)->cmoccphb_vgrpcfs);
  free_ptr(cmop, loc);
}

/* ---- reset forecasts ---- */

void cm_free_one_cmodrf(CMO *cmop, CMO_DEAL_RESET_FCAST *f) {
  if (!f)
    return;
  OCMO_DEAL_RESET_FCAST &r = f->cmodrf_ocmodrf;
  if (r.ocmodrf_v_modp) {
    // The entries point at the forecast's own modification records.
    for (int i = 0; i < r.ocmodrf_n_modp; i++) {
      OCMODRF_MOD *m = r.ocmodrf_v_modp[i];
      if (!m)
        continue;
      if (m->ocmodrf_mod_type == 2) {
        free_ptr(cmop, &m->ocmodrf_mod_union.ocmodrfm_tranche.ocmodrfm_tr_v_balance_sched);
      } else if (m->ocmodrf_mod_type == 6) {
        OCMODRF_MOD_EXPENSE &e = m->ocmodrf_mod_union.ocmodrfm_expense;
        free_ptr(cmop, &e.ocmodrfm_expense_miscval_name);
        free_ptr(cmop, &e.ocmodrfm_expense_expr);
        free_ptr(cmop, &e.ocmodrfm_expense_v_payments);
      }
    }
    free_ptr(cmop, &r.ocmodrf_v_modp);
  }
  r.ocmodrf_n_modp = 0;
  free_ptr(cmop, &f->cmodrf_v_mod);
  free_ptr(cmop, &f->cmodrf_v_trig_targetval);
  free_ptr(cmop, &f->cmodrf_v_optrw_date);
  free_ptr(cmop, &f->cmodrf_v_tr_prevbal);
  if (CMODRF_EXPENSE *v = f->cmodrf_v_expense) {
    // By its own length: expenses added after the forecast are not in it.
    for (int e = 0; e < f->cmodrf_n_expense; e++) {
      if (v[e].cmodrfexp_v_miscval_expr) {
        for (int k = 0; k < v[e].cmodrfexp_n_miscval_expr; k++)
          free_formula(&v[e].cmodrfexp_v_miscval_expr[k]);
        free_ptr(cmop, &v[e].cmodrfexp_v_miscval_expr);
      }
      // The schedule belongs to the copied modification.
      v[e].cmodrfexp_v_exp_sched = nullptr;
    }
    free_ptr(cmop, &f->cmodrf_v_expense);
    f->cmodrf_n_expense = 0;
  }
  cm_free_payrules(cmop, &f->cmodrf_collat_payrules);
}

void cm_free_cmodrf_list(CMO *cmop, CMO_DEAL_RESET_FCAST **loc) {
  free_list(cmop, loc, &CMO_DEAL_RESET_FCAST::cmodrf_next,
            [&](CMO_DEAL_RESET_FCAST *f) { cm_free_one_cmodrf(cmop, f); });
}

void cm_free_cmodrfqp(CMO *cmop, CMO_DRF_QUERY **loc) {
  if (!loc || !*loc)
    return;
  CMO_DRF_QUERY *q = *loc;
  cm_free_one_cmodrf(cmop, &q->cmodrfq_cmodrf);
  for (CMO_DRF_QUERY_ITEMS &items : q->cmodrfq_items) {
    if (items.cmodrfq_v_item)
      for (int j = 0; j < items.cmodrfq_n_item; j++)
        free_ptr(cmop, &items.cmodrfq_v_item[j].cmodrfq_item_errmsg);
    free_ptr(cmop, &items.cmodrfq_v_item);
    items.cmodrfq_n_item = 0;
  }
  free_ptr(cmop, &q->cmodrfq_errmsg);
  free_ptr(cmop, &q->cmodrfq_tmp_errmsg);
  free_ptr(cmop, loc);
}

/* ---- amendments and related deals ---- */

void cm_free_cmoda_act_param_list(CMO *cmop, CMODA_ACT_PARAM **loc) {
  free_list(cmop, loc, &CMODA_ACT_PARAM::cmoda_actparam_next, [&](CMODA_ACT_PARAM *p) {
    for (OCMO_DATAVAL **v : {&p->cmoda_actparam_datap, &p->cmoda_actparam_prev_datap}) {
      cm_clean_dataval(cmop, *v);
      free_ptr(cmop, v);
    }
  });
}

void cm_free_cmoda_action_list(CMO *cmop, CMODA_ACTION **loc) {
  free_list(cmop, loc, &CMODA_ACTION::cmoda_action_next,
            [&](CMODA_ACTION *a) { cm_free_cmoda_act_param_list(cmop, &a->cmoda_action_param_list); });
}

void cm_free_deal_amend_list(CMO *cmop, CMO_DEAL_AMEND **loc) {
  free_list(cmop, loc, &CMO_DEAL_AMEND::cmoda_next,
            [&](CMO_DEAL_AMEND *d) { cm_free_cmoda_action_list(cmop, &d->cmoda_action_list); });
}

void cmo_free_cmo_getda_v_items(CMO *cmop) {
  if (!cmop)
    return;
  cmop->cmo_getda_n_items = 0;
  OCMO_DEAL_AMEND_INFO **v = cmop->cmo_getda_v_items;
  if (!v)
    return;
  for (int i = 0; i < cmop->cmo_cmoda_n_items; i++) {
    OCMO_DEAL_AMEND_INFO *item = v[i];
    if (!item)
      continue;
    if (OCMODA_ACTION **acts = item->ocmoda_v_actionp) {
      for (int a = 0; a < cmop->cmo_cmoda_max_n_actions; a++) {
        if (!acts[a])
          continue;
        // The values are the amendments' own records: only the vectors go.
        free_ptr(cmop, &acts[a]->ocmoda_action_v_paramp);
        free_ptr(cmop, &acts[a]->ocmoda_action_v_prev_paramp);
        free_ptr(cmop, &acts[a]->ocmoda_action_v_param_types);
        free_ptr(cmop, &acts[a]);
      }
      free_ptr(cmop, &item->ocmoda_v_actionp);
    }
    free_ptr(cmop, &v[i]);
  }
  free_ptr(cmop, &cmop->cmo_getda_v_items);
}

void cm_free_cmo_v_related_deals(CMO *cmop, OCMO_RELATED_DEAL_INFO **v, int n) {
  if (!v)
    return;
  for (int i = 0; i < n; i++)
    if (v[i]) {
      free_ptr(cmop, &v[i]->ocmord_dealname);
      free_ptr(cmop, &v[i]);
    }
  orvelsys_free(v, 0, sys_of(cmop), nullptr);
}

/* ---- waterfall report, benefit programs, rule lists ---- */

void cm_free_wtrf_list(CMO *cmop, CMOWTR_FROM **loc) {
  free_list(cmop, loc, &CMOWTR_FROM::cmowtrf_next, [](CMOWTR_FROM *) {});
}

void cm_free_wtrap_list(CMO *cmop, CMOWTR_ACTION **loc) {
  if (!loc)
    return;
  while (CMOWTR_ACTION *a = *loc) {
    *loc = a->cmowtra_next;
    for (char **t : {&a->cmowtra_from, &a->cmowtra_to, &a->cmowtra_what, &a->cmowtra_as})
      free_ptr(cmop, t);
    free_ptr(cmop, &a->cmowtra_v_amounts);
    free_ptr(cmop, &a->cmowtra_v_frombals);
    // A generated action shares the source list of the action it copies.
    if (a->cmowtra_addl_type == 0)
      cm_free_wtrf_list(cmop, &a->cmowtra_from_list);
    orvelsys_free(a, 0, sys_of(cmop), nullptr);
  }
}

void cm_free_cmobp_list(CMO *cmop) {
  if (!cmop)
    return;
  while (CMOBP *b = cmop->cmo_cmobp_list) {
    cmop->cmo_cmobp_list = b->cmobp_next;
    for (char **t : {&b->cmobp_name, &b->cmobp_full_name, &b->cmobp_description})
      free_ptr(cmop, t);
    orvelsys_free(b, 0, sys_of(cmop), nullptr);
  }
  cmop->cmo_n_cmobps = 0;
}

void cm_free_payrules(CMO *cmop, CLASSIC_PAYRULE_ANCHOR **loc) {
  if (!loc)
    return;
  while (CLASSIC_PAYRULE_ANCHOR *a = *loc) {
    *loc = a->cpa_next;
    while (ALLOC_BLOCK *ab = a->cpa_ab_list) {
      a->cpa_ab_list = ab->ab_next;
      for (PAY_RULE **rules : {&ab->ab_when, &ab->ab_calc, &ab->ab_from, &ab->ab_subject, &ab->ab_pay}) {
        cmo_alloc_free(cmop, *rules);
        *rules = nullptr;
      }
      free_ptr(cmop, &ab->ab_section_name);
      free_ptr(cmop, &ab->ab_goto);
      if (ab->ab_v_labels) {
        for (int i = 0; i < AB_N_LABELS; i++)
          free_ptr(cmop, &ab->ab_v_labels[i]);
        free_ptr(cmop, &ab->ab_v_labels);
      }
      if (ab->ab_scrhdlp)
        cm_free_script_handle(cmop, &ab->ab_scrhdlp);
      orvelsys_free(ab, 0, sys_of(cmop), nullptr);
    }
    a->cpa_ab_list_last = nullptr;
    orvelsys_free(a, 0, sys_of(cmop), nullptr);
  }
}

void cm_free_cmo_addlx_list(CMO *cmop) {
  if (!cmop)
    return;
  while (CMO_ADDL_ITEM *x = cmop->cmo_addlx_list) {
    cmop->cmo_addlx_list = x->cmoaddlx_next;
    cm_free_payrules(cmop, &x->cmoaddlx_payrules);
    orvelsys_free(x, 0, sys_of(cmop), nullptr);
  }
}

void cm_free_cmolxfp(CMO *cmop, CMOLXF_FCAST **loc) {
  if (!loc || !*loc)
    return;
  CMOLXF_FCAST *f = *loc;
  // The ledgers themselves are the waterfall report's.
  free_ptr(cmop, &f->cmolxf_v_ledgers);
  free_ptr(cmop, &f->cmolxf_v_target_accum);
  free_ptr(cmop, &f->cmolxf_addlinfo_ocmolxfp);
  if (f->cmolxf_ocmolxfp)
    free_ptr(cmop, &f->cmolxf_ocmolxfp->ocmolxf_v_ledgers);
  free_ptr(cmop, &f->cmolxf_ocmolxfp);
  free_ptr(cmop, loc);
}

void cm_free_pwdefp(CMO *cmop, PAYWHAT_DEF **loc) {
  if (!loc || !*loc)
    return;
  free_ptr(cmop, &(*loc)->pwdef_name);
  free_ptr(cmop, &(*loc)->pwdef_v_comp_paywhats);
  free_ptr(cmop, loc);
}

void cm_free_prsdefp(CMO *cmop, PAYRULE_SCRIPT_DEF **loc) {
  if (!loc || !*loc)
    return;
  cm_free_payrules(cmop, &(*loc)->prsdef_payrules);
  free_ptr(cmop, &(*loc)->prsdef_name);
  free_ptr(cmop, loc);
}

void cm_free_default_ARM_PREMOD_WAC_ratemodp(CMO *cmop) {
  if (!cmop || !cmop->cmo_default_ARM_PREMOD_WAC_ratemodp)
    return;
  free_ptr(cmop, &cmop->cmo_default_ARM_PREMOD_WAC_ratemodp->cfaratemod_vrate);
  free_ptr(cmop, &cmop->cmo_default_ARM_PREMOD_WAC_ratemodp);
}

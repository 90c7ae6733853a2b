// Teardown of what a deal gathers while it is parsed and run: parse-file
// slots, error texts, decoded strings, footnotes, update supplements, hash
// tables, currencies and exchange rates, index dictionary entries, triggers,
// expenses, make-whole amounts, IRRs, hedges and effective collars.
#include <initializer_list>

#include "datapipe/datapipe.h"
#include "deal/cmofree_int.h"
#include "deal/cmostate.h"
#include "deal/cmoutil.h"
#include "parser/cmolex.h"

/* ---- files and texts ---- */

void cmo_orvelfile_free(CMO *cmop, ORVELFILE **loc_orvelfilep) {
  if (!loc_orvelfilep || !*loc_orvelfilep)
    return;
  orvelfile__free(loc_orvelfilep, sys_of(cmop), nullptr);
  *loc_orvelfilep = nullptr;
}

void cm_free_cmo_pfilep(CMO *cmop) {
  if (!cmop || !cmop->cmo_pfilep)
    return;
  for (int i = 0; i < CMO_MAX_PFILE_NUMBER; i++) {
    PFILE *pf = &cmop->cmo_pfilep[i];
    if (!pf->pf_in_use)
      continue;
    free_ptr(cmop, &pf->pf_rdrec);
    cm_free_qbuff(cmop, &pf->pf_qbuffer_anchor);
    free_ptr(cmop, &pf->pf_merge_anchor);
    if (pf->pf_in_use == 1) {
      free_ptr(cmop, &pf->pf_fn);
      cmo_orvelfile_free(cmop, &pf->pf_orvelfilep);
    } else {
      // Borrowed from the slot that owns the file.
      pf->pf_fn = nullptr;
      pf->pf_orvelfilep = nullptr;
    }
    pf->pf_errdie_fcn = nullptr;
    pf->pf_in_use = 0;
  }
  free_ptr(cmop, &cmop->cmo_pfilep);
}

void cm_close_all_debug_files(CMO *cmop) {
  if (!cmop)
    return;
  chkfclose(&cmop->cmo_debt_service_fp);
  chkfclose(&cmop->cmo_print_fp);
  chkfclose(&cmop->cmo_prepayscript_dbg_fp);
}

void cmo_free_errbuffs(CMO *cmop) {
  if (!cmop)
    return;
  // The system layer leaves the fixed out-of-memory text alone.
  for (char **t : {&cmop->cmo_pars_errmsg1, &cmop->cmo_pars_errmsg2, &cmop->cmo_pars_errmsg3, &cmop->cmo_pars_errrec})
    orvelsys_errmsg_free(t, sys_of(cmop), nullptr);
}

void cmo_free_dealportstr_decode(CMO *cmop, OCMO_DEALPORTSTR_DECODE **loc) {
  free_list(cmop, loc, &OCMO_DEALPORTSTR_DECODE::dealportstr_next,
            [&](OCMO_DEALPORTSTR_DECODE *d) { free_ptr(cmop, &d->dealportstr_addl_info); });
}

void cmo_free_footnote_list(CMO *cmop, FOOTNOTE_INFO **loc) {
  // A dictionary footnote borrows its texts from the dictionary.
  free_list(cmop, loc, &FOOTNOTE_INFO::ft_next, [&](FOOTNOTE_INFO *f) {
    if (f->ft_comment_flag)
      free_ptr(cmop, &f->ft_description);
  });
}

void cm_free_v_cdu_sup_infos(CMO *cmop) {
  if (!cmop || !cmop->cmo_v_cdu_sup_infos)
    return;
  for (int i = 0; i < CMO_N_CDU_SUP_INFOS; i++)
    free_list(cmop, &cmop->cmo_v_cdu_sup_infos[i], &CDU_SUP_INFO::cdusupi_next,
              [&](CDU_SUP_INFO *s) { free_ptr(cmop, &s->cdusupi_str); });
  free_ptr(cmop, &cmop->cmo_v_cdu_sup_infos);
}

void cm_free_cmo_cdu_aoi(CMO *cmop) {
  if (!cmop || !cmop->cmo_cdu_aoi)
    return;
  OCMO_CDU_ASOF_DATES_INFO *a = cmop->cmo_cdu_aoi;
  free_ptr(cmop, &a->cduaoi_v_yymm);
  free_ptr(cmop, &a->cduaoi_v_asof_date);
  free_ptr(cmop, &a->cduaoi_v_ctrlno);
  free_ptr(cmop, &cmop->cmo_cdu_aoi);
}

void cm_free_deal_level_hashes(CMO *cmop) {
  if (!cmop)
    return;
  for (HASH_TABLE **h : {&cmop->cmo_symvar_hash_table, &cmop->cmo_loandata_hash_table, &cmop->cmo_symname_hash_table})
    Orvelsys_free_hash_table(h, sys_of(cmop), nullptr);
  // The string-value table owns its keys.
  if (cmop->cmo_strvals_hash_table) {
    cmop->cmo_strvals_hash_table->hasht_keys_alloced = 1;
    Orvelsys_free_hash_table(&cmop->cmo_strvals_hash_table, sys_of(cmop), nullptr);
  }
}

void cm_free_asset_expr_n_hash_info(CMO *cmop) {
  if (!cmop)
    return;
  if (CMO_ASSET_EXPR_HASH_INFO *v = cmop->cmo_asset_expr_v_hash_info) {
    for (int i = 0; i < cmop->cmo_asset_expr_n_hash_info; i++) {
      free_ptr(cmop, &v[i].assetexpr_typename);
      free_formula(&v[i].assetexpr_toptkn);
      // The pools it lists are the deal's.
      orvelsys_strv_free(&v[i].assetexpr_pip_strv, sys_of(cmop), nullptr);
    }
    free_ptr(cmop, &cmop->cmo_asset_expr_v_hash_info);
  }
  cmop->cmo_asset_expr_n_hash_info = 0;
  Orvelsys_free_hash_table(&cmop->cmo_asset_expr_hash_table, sys_of(cmop), nullptr);
}

/* ---- currencies, exchange rates, index dictionary entries ---- */

void cm_free_forex_data(CMO *cmop, FOREX_DATA **loc) {
  if (!loc || !*loc)
    return;
  free_ptr(cmop, &(*loc)->forexdata_v_dates);
  free_ptr(cmop, &(*loc)->forexdata_v_rates);
  free_ptr(cmop, loc);
}

void cm_free_forex_table(CMO *cmop, OCMO_FOREX *forexp, int free_data) {
  if (!forexp || !forexp->forex_table)
    return;
  const int n = forexp->forex_n_currencies;
  for (int i = 0; i < n; i++) {
    FOREX_DATA **row = forexp->forex_table[i];
    if (!row)
      continue;
    if (free_data == 1)
      for (int j = 0; j < n; j++)
        cm_free_forex_data(cmop, &row[j]);
    free_ptr(cmop, &forexp->forex_table[i]);
  }
  free_ptr(cmop, &forexp->forex_table);
}

void cm_free_forex(CMO *cmop, OCMO_FOREX **loc) {
  if (!loc || !*loc)
    return;
  cm_free_forex_table(cmop, *loc, 1);
  free_ptr(cmop, loc);
}

void cm_free_forex_data_strv(CMO *cmop, STRVECT **loc) {
  if (!loc || !*loc)
    return;
  STRVECT *v = *loc;
  for (int i = 0; i < v->strv_n; i++)
    cm_free_forex_data(cmop, (FOREX_DATA **)&v->strv_str[i]);
  orvelsys_strv_free(loc, sys_of(cmop), nullptr);
}

void cm_free_currdata_list(CMO *cmop, CURRDATA **loc) {
  if (!loc)
    return;
  while (CURRDATA *d = *loc) {
    *loc = d->currdata_next;
    if (d->currdata_datapipe)
      dp_close_datapipe(&d->currdata_datapipe);
    free_ptr(cmop, &d->currdata_fn);
    orvelsys_free(d, 0, sys_of(cmop), nullptr);
  }
}

void cm_free_currencyp(CMO *cmop, OCMO_CURRENCY **loc) {
  if (!loc || !*loc)
    return;
  OCMO_CURRENCY *c = *loc;
  for (char **t : {&c->curr_name, &c->curr_code, &c->curr_symb_local, &c->curr_symb_intl})
    free_ptr(cmop, t);
  free_ptr(cmop, loc);
}

void cm_free_currency_list(CMO *cmop, OCMO_CURRENCY **loc) {
  if (!loc)
    return;
  while (OCMO_CURRENCY *c = *loc) {
    *loc = c->curr_next;
    cm_free_currencyp(cmop, &c);
  }
}

void cm_free_indexidlp(CMO *cmop, INDEXIDL **loc) {
  if (!loc || !*loc)
    return;
  INDEXIDL *d = *loc;
  for (char **t : {&d->indexidl_name, &d->indexidl_fullname, &d->indexidl_type, &d->indexidl_curcode,
                   &d->indexidl_estimated_ref, &d->indexidl_variant_str})
    free_ptr(cmop, t);
  free_ptr(cmop, loc);
}

/* ---- triggers ---- */

static void clean_trigger_val(CMO *cmop, TRIGGER_VAL *v) {
  free_formula(&v->trigv_expr);
  free_ptr(cmop, &v->trigv_origval_str);
}

void cm_free_trigmiscval_list(CMO *cmop, TRIGGER_INFO *trigp) {
  if (!trigp)
    return;
  while (TRIGMISCVAL *m = trigp->trig_miscval_list) {
    trigp->trig_miscval_list = m->trigmisc_next;
    free_ptr(cmop, &m->trigmisc_name);
    free_ptr(cmop, &m->trigmisc_fullname);
    free_ptr(cmop, &m->trigmisc_vmiscval);
    clean_trigger_val(cmop, &m->trigmisc_val);
    orvelsys_free(m, 0, sys_of(cmop), nullptr);
  }
}

void cm_free_trig_save_curvals_list(CMO *cmop, TRIG_SAVE_CURVALS_LIST **loc) {
  free_list(cmop, loc, &TRIG_SAVE_CURVALS_LIST::trigsavelist_next,
            [&](TRIG_SAVE_CURVALS_LIST *l) { free_ptr(cmop, &l->trigsavelist_v_trigsave); });
}

void cm_free_exp_save_curvals_list(CMO *cmop, EXP_SAVE_CURVALS_LIST **loc) {
  free_list(cmop, loc, &EXP_SAVE_CURVALS_LIST::expsavelist_next,
            [&](EXP_SAVE_CURVALS_LIST *l) { free_ptr(cmop, &l->expsavelist_v_expsave); });
}

void cm_free_triggers(CMO *cmop) {
  if (!cmop)
    return;
  cmcpy_free_cmostate_trigger(cmop, &cmop->cmo_saved_trigger_state);
  while (TRIGGER_INFO *t = cmop->cmo_trigger_list) {
    cmop->cmo_trigger_list = t->trig_next;
    cm_free_trigmiscval_list(cmop, t);
    for (char **s : {&t->trig_name, &t->trig_full_name, &t->trig_definition, &t->trig_impact})
      free_ptr(cmop, s);
    free_ptr(cmop, &t->trig_v_subtrigp);
    free_ptr(cmop, &t->trig_vtrigval);
    free_formula(&t->trig_effective_when_expr);
    for (TRIGGER_VAL *v : {&t->trig_testval, &t->trig_targetval, &t->trig_trigval})
      clean_trigger_val(cmop, v);
    // The override vector is the caller's.
    orvelsys_free(t, 0, sys_of(cmop), nullptr);
  }
  cm_free_trig_save_curvals_list(cmop, &cmop->cmo_tmp_v_trig_save_curvals_xlist);
}

/* ---- expenses, make-whole amounts, IRRs ---- */

void cm_free_expenses(CMO *cmop, EXPENSE **loc_expense_list) {
  if (!cmop || !loc_expense_list)
    return;
  while (EXPENSE *e = *loc_expense_list) {
    *loc_expense_list = e->exp_next;
    cm_free_miscval_list(cmop, &e->exp_miscval_list);
    free_formula(&e->exp_unpaid_intrate_toptkn);
    free_formula(&e->exp_formula_toptkn);
    free_formula(&e->exp_unpaid_intrate.ir_rate_expr);
    cmo_free_daycountp(cmop, &e->exp_unpaid_intrate.ir_daycountp);
    cmo_free_businessdayp(cmop, &e->exp_unpaid_intrate.ir_businessdayp);
    for (char **s : {&e->exp_full_name, &e->exp_description, &e->exp_typename})
      free_ptr(cmop, s);
    cmo_free_embed_longname(cmop, e->exp_name);
    // exp_blkp is a pseudo block of the deal's block list.
    orvelsys_free(e, 0, sys_of(cmop), nullptr);
  }
  cm_free_exp_save_curvals_list(cmop, &cmop->cmo_tmp_v_exp_save_curvals_xlist);
}

void cm_free_mwa_list(CMO *cmop, MAKE_WHOLE_AMT **loc) {
  if (!loc)
    return;
  while (MAKE_WHOLE_AMT *m = *loc) {
    *loc = m->mwa_next;
    free_ptr(cmop, &m->mwa_name);
    free_ptr(cmop, &m->mwa_description);
    // Only the member of the union that the type names holds a value.
    if (m->mwa_disc_type == 1)
      cm_clear_exprdbl(cmop, &m->mwa_disc_param.mwa_disc_flat.mwadisc_flat_exprdbl);
    else if (m->mwa_disc_type == 2)
      cm_clear_exprdbl(cmop, &m->mwa_disc_param.mwa_disc_fwdcurve.mwadisc_fwdcurve_margin_exprdbl);
    orvelsys_free(m, 0, sys_of(cmop), nullptr);
  }
}

void cm_free_irr_addl_bal_list(CMO *cmop, IRR *irrp) {
  if (!irrp)
    return;
  while (IRR_BAL *b = irrp->irr_addl_bal_list) {
    irrp->irr_addl_bal_list = b->irrbal_next;
    orvelsys_free(b, 0, sys_of(cmop), nullptr);
  }
}

void cm_free_irrs(CMO *cmop) {
  if (!cmop)
    return;
  while (IRR *r = cmop->cmo_irr_list) {
    cmop->cmo_irr_list = r->irr_next;
    free_formula(&r->irr_accrual_end_expr);
    // The pseudo block is part of the record: emptied, never freed as a block.
    cmo_free_blkp_elements(cmop, &r->irr_pseudo_block);
    cmo_free_embed_longname(cmop, r->irr_name);
    if (r->irr_addl_bal_list)
      cm_free_irr_addl_bal_list(cmop, r);
    free_ptr(cmop, &r->irr_full_name);
    orvelsys_free(r, 0, sys_of(cmop), nullptr);
  }
}

/* ---- hedges ---- */

void cm_free_cmo_hedge_list(CMO *cmop) {
  if (!cmop)
    return;
  while (HEDGE *h = cmop->cmo_hedge_list) {
    cmop->cmo_hedge_list = h->hedge_next;
    while (HEDGELEG *l = h->hedge_leg_list) {
      h->hedge_leg_list = l->hleg_next;
      free_formula(&l->hleg_optpmt_toptkn);
      cm_free_intratep(cmop, &l->hleg_unpaid_intratep);
      free_ptr(cmop, &l->hleg_v_index_deps);
      free_ptr(cmop, &l->hleg_name);
      orvelsys_free(l, 0, sys_of(cmop), nullptr);
    }
    for (char **s : {&h->hedge_name, &h->hedge_full_name, &h->hedge_description, &h->hedge_by, &h->hedge_prev_by,
                     &h->hedge_id, &h->hedge_on_v_item_types})
      free_ptr(cmop, s);
    free_ptr(cmop, &h->hedge_on_v_item_nums);
    orvelsys_free(h, 0, sys_of(cmop), nullptr);
  }
  cmop->cmo_n_hedges = 0;
}

/* ---- effective collars ---- */

void cm_free_deal_effective_collars(CMO *cmop) {
  if (!cmop || !cmop->cmo_deal_effective_collars_v_tr_ncollars)
    return;
  if (OCMO_TR_COLLARS ***vv = cmop->cmo_deal_effective_collars_v_tr_vcollars)
    for (int t = 0; t <= cmop->cmo_ntranches; t++) {
      if (!vv[t])
        continue;
      for (int k = 0; k < cmop->cmo_deal_effective_collars_v_tr_ncollars[t]; k++)
        free_ptr(cmop, &vv[t][k]);
      free_ptr(cmop, &vv[t]);
    }
  free_ptr(cmop, &cmop->cmo_deal_effective_collars_v_tr_vcollars);
  free_ptr(cmop, &cmop->cmo_deal_effective_collars_v_tr_ncollars);
}

/* ---- block information records ---- */

// The texts of a block information record; the record stays.
static void free_block_info_texts(CMO *cmop, BLOCK_INFO *bip) {
  free_ptr(cmop, &bip->bi_v_ocmoxrsp);
  free_ptr(cmop, &bip->bi_flt_index_subname);
  free_ptr(cmop, &bip->bi_flt_string);
}

void cmo_free_v_blkstage_transitionp(CMO *cmop, BLOCK_INFO *bip) {
  if (!bip)
    return;
  if (BLKSTAGE_TRANSITION_INFO **v = bip->bi_v_blkstage_transitionp)
    for (int i = 0; i < bip->bi_n_blkstage_transitionp; i++) {
      if (!v[i])
        continue;
      if (v[i]->bst_info_bip) {
        free_block_info_texts(cmop, v[i]->bst_info_bip);
        free_ptr(cmop, &v[i]->bst_info_bip);
      }
      free_ptr(cmop, &v[i]);
    }
  bip->bi_n_blkstage_transitionp = 0;
  free_ptr(cmop, &bip->bi_v_blkstage_transitionp);
}

void cmo_free_tranche_block_list(CMO *cmop, BLOCK_INFO **loc) {
  if (!loc)
    return;
  while (BLOCK_INFO *b = *loc) {
    *loc = b->bi_next;
    cmo_free_v_blkstage_transitionp(cmop, b);
    free_block_info_texts(cmop, b);
    orvelsys_free(b, 0, sys_of(cmop), nullptr);
  }
}

// Teardown of collateral groups, the deal's name tables and its deal-level
// lists (child contexts, miscellaneous values, optional redemptions, ABS
// summary items, exchanges, aliases and tables).
#include <initializer_list>

#include "deal/cmofree_int.h"
#include "deal/cmoutil.h"
#include "formula/expr.h"

/* ---- groups ---- */

static void free_vects(CMO *cmop, double **v, int n) {
  for (int i = 0; i < n; i++)
    free_ptr(cmop, &v[i]);
}

// A vector of n per-period vectors: the vectors, then the vector itself.
static void free_vect_set(CMO *cmop, double ***loc, int n) {
  if (!*loc)
    return;
  free_vects(cmop, *loc, n);
  free_ptr(cmop, loc);
}

static void free_texts(CMO *cmop, char ***loc, int n) {
  if (!*loc)
    return;
  for (int i = 0; i < n; i++)
    free_ptr(cmop, &(*loc)[i]);
  free_ptr(cmop, loc);
}

static void free_group_vectors(CMO *cmop, CMO__GROUP *g) {
  for (double **v : {&g->group_vexcessintcash,
                     &g->group_vnetratecf,
                     &g->group_vnetratecf_um,
                     &g->group_vnetratecf_mtgdue,
                     &g->group_vIOratecf,
                     &g->group_vIOratecf_um,
                     &g->group_vcollIOrate,
                     &g->group_vcollnetrate,
                     &g->group_voptint_modify_reduction,
                     &g->group_vnetmargincf,
                     &g->group_vpart_to_dd,
                     &g->group_vpart_from_dd,
                     &g->group_delinq_accum_override,
                     &g->group_liquidate_accum_override,
                     &g->group_default_accum_override,
                     &g->group_pricing_vspeed,
                     &g->group_pricing_draw_rate_vspeed,
                     &g->group_vcfreinvdays,
                     &g->group_vnetlifecapcf,
                     &g->group_vcollnetlifecap,
                     &g->group_vcollremterm,
                     &g->group_vwal_princ_accum,
                     &g->group_vwal_princ_bal,
                     &g->group_varm_bals,
                     &g->group_varm_servcash,
                     &g->group_vdefeased,
                     &g->group_vbondvals,
                     &g->group_cdu_delinq_hist,
                     &g->group_cdu_pmtdue_hist,
                     &g->group_vservcash,
                     &g->group_vnegam,
                     &g->group_vdraws,
                     &g->group_vdelinq,
                     &g->group_vcash_reduction,
                     &g->group_vint_reduction,
                     &g->group_vsellcollat_gain,
                     &g->group_vforb_new_def_amt,
                     &g->group_vballoonext_fee,
                     &g->group_v_n_units,
                     &g->group_abs_info_collat_pi_reported,
                     &g->group_user_shiftint_vstepdowns})
    free_ptr(cmop, v);
  g->group_user_shiftint_nstepdowns = 0;
  for (PREPHIST **h : {&g->group_cpr, &g->group_psa, &g->group_speed_in_pricing_units})
    free_ptr(cmop, h);
  for (float **h : {&g->group_1mo_psa_hist, &g->group_1mo_cpr_hist, &g->group_1mo_speed_in_pricing_units_hist})
    free_ptr(cmop, h);
  free_ptr(cmop, &g->group_supporting_credit_flags);
  free_ptr(cmop, &g->group_is_in_group_flags);
  free_ptr(cmop, &g->group_is_indep_flags);
  free_ptr(cmop, &g->group_association_map);
  free_vects(cmop, g->group_misc_coll_p, GROUP_N_MISC_COLL_P);
  free_vects(cmop, g->group_misc_coll_i, GROUP_N_MISC_COLL_I);
  free_vect_set(cmop, &g->group_vaddl_bvs, g->group_naddl_bvs);
  g->group_naddl_bvs = 0;
  free_vects(cmop, g->group_vstl_cfvect, GROUP_N_STL_CFVECT);
  for (double **&pair : g->group_vstl_status_cfvects)
    free_vect_set(cmop, &pair, 2);
  for (int t = 0; t < GROUP_N_FORB_TREATMENTS; t++) {
    free_vect_set(cmop, &g->group_vforb_resolv_cfvects[t], GROUP_N_FORB_TYPES);
    free_vect_set(cmop, &g->group_vforb_recov_cfvects[t], GROUP_N_FORB_TYPES);
  }
  free_vects(cmop, g->group_vrml_cfvect, GROUP_N_RML_CFVECT);
  free_vects(cmop, g->group_vcfadjvect, GROUP_N_CFADJVECT);
  free_vects(cmop, g->group_vdelinq_cfvect, GROUP_N_DELINQ_CFVECT);
  free_vect_set(cmop, &g->group_vdelinqmon, GROUP_N_DELINQMON);
  free_vect_set(cmop, &g->group_vresid_cfvect, GROUP_N_RESID_CFVECT);
  free_ptr(cmop, &g->group_vsubgroups);
  free_ptr(cmop, &g->group_v_ups);
  free_ptr(cmop, &g->group_vsubsetgroups);
  free_ptr(cmop, &g->group_vassoc_groups);
  g->group_nsubgroups = g->group_n_ups = g->group_nsubsetgroups = 0;
  g->group_nassoc_groups = 0;
  free_ptr(cmop, &g->group_v_index_deps);
  free_texts(cmop, &g->group_v_index_deps_subnames, g->group_n_index_deps);
  g->group_n_index_deps = 0;
  for (char **t : {&g->group_collat_type_str, &g->group_deal_data_from_child_dealname, &g->group_virtual_reremic,
                   &g->group_fullname})
    free_ptr(cmop, t);
  // The first tag of a note group may be one of its tag texts.
  if (char **tags = g->group_pnote_v_tags) {
    for (int i = 0; tags[i]; i++) {
      if (tags[i] == g->group_pnote_tag)
        g->group_pnote_tag = nullptr;
      free_ptr(cmop, &tags[i]);
    }
    free_ptr(cmop, &g->group_pnote_v_tags);
  }
  free_ptr(cmop, &g->group_pnote_tag);
}

static void free_group_cdotests(CMO *cmop, CMO__GROUP *g) {
  if (!g->group_v_cdotest)
    return;
  for (int i = 0; i < GROUP_N_CDOTEST; i++) {
    CM_CDOTEST *t = &g->group_v_cdotest[i];
    if (t->cdotest_detailp) {
      if (t->cdotest_detail_type == 1) {
        auto *p = (CDOTEST_MODIV *)t->cdotest_detailp;
        cm_free_cdotest_modiv(cmop, &p);
      } else if (t->cdotest_detail_type == 2) {
        auto *p = (CDOTEST_DEBT_RATING *)t->cdotest_detailp;
        cm_free_cdotest_debtp(cmop, &p);
      }
      t->cdotest_detailp = nullptr;
    }
    free_formula(&t->cdotest_toptkn);
    free_ptr(cmop, &t->cdotest_errmsg);
    t->cdotest_name = nullptr;  // the deal's name table's
  }
  free_ptr(cmop, &g->group_v_cdotest);
}

void cm_free_group(CMO *cmop, CMO__GROUP **loc_groupp) {
  if (!loc_groupp || !*loc_groupp)
    return;
  CMO__GROUP *g = *loc_groupp;
  if (g->group_cashp) {
    free_ptr(cmop, &g->group_cashp->grpcash_reinv_pips_vbalance);
    free_ptr(cmop, &g->group_cashp);  // its pools are the deal's list's
  }
  free_group_vectors(cmop, g);
  for (PREPCURVE **c : {&g->group_ppc_info, &g->group_draw_ppc_info}) {
    cmo_free_prepcurve(cmop, *c);
    *c = nullptr;
  }
  cmo_mb_free(cmop, &g->group_mb, 0);  // the state is part of the group
  free_ptr(cmop, &g->group_contribfrac_to_matriarchp);
  free_ptr(cmop, &g->group_v_assoc_start_group_rules_groupp);  // the groups it names stay
  for (DEALTREE_REF *r = g->group_dealtree_ref_listp; r;) {
    DEALTREE_REF *next = r->dtref_nextp;
    orvelsys_free(r, 0, sys_of(cmop), nullptr);
    r = next;
  }
  g->group_dealtree_ref_listp = nullptr;
  orvelsys_strv_free_str(&g->group_pnote_tag_strv, sys_of(cmop), nullptr);
  orvelsys_strv_free(&g->group_ocy_groups_strv, sys_of(cmop), nullptr);
  for (INTSHORT *&s : g->group_vintshortp)
    cm_free_intshort(cmop, &s);
  for (char **f :
       {&g->group_shiftint_reduce_toptkn, &g->group_hazard_toptkn, &g->group_bankrp_toptkn, &g->group_fraud_toptkn,
        &g->group_mastserv_toptkn, &g->group_trustee_toptkn, &g->group_subset_toptkn, &g->group_subset_exclude_toptkn,
        &g->group_mastserv_addamt_toptkn, &g->group_trustee_addamt_toptkn, &g->group_QA_balance_target_toptkn})
    free_formula(f);
  free_group_cdotests(cmop, g);
  if (g->group_v_xrsp) {
    for (int i = 0; i < g->group_n_xrs; i++)
      cm_xrs_free(cmop, &g->group_v_xrsp[i]);
    free_ptr(cmop, &g->group_v_xrsp);
  }
  g->group_n_xrs = 0;
  free_ptr(cmop, &g->group_pnote_assoc_vtrp);  // the tranches stay
  // Saved copies point at what the live group owns.
  free_ptr(cmop, &g->group_saved_settle_cdu_groupp);
  free_ptr(cmop, &g->group_saved_paiddown_cdu_groupp);
  for (BVINFO *b = g->group_bvip; b;) {
    BVINFO *next = b->bvi_next;
    orvelsys_free(b, 0, sys_of(cmop), nullptr);
    b = next;
  }
  g->group_bvip = nullptr;
  for (int m = 0; m < GROUP_N_LOANSTAT_MONTHS; m++) {
    cm_free_loanstatp(cmop, &g->group_loanstat_list[m]);
    // The status at the last update may be the one of the base update.
    if (g->group_lastcdu_loanstat_list[m] == g->group_cdu_loanstat_list[m])
      g->group_lastcdu_loanstat_list[m] = nullptr;
    cm_free_loanstatp(cmop, &g->group_lastcdu_loanstat_list[m]);
    cm_free_loanstatp(cmop, &g->group_cdu_loanstat_list[m]);
  }
  cm_free_group_wavg_pip(cmop, g);
  cmo_free_blkp(cmop, &g->group_pseudo_collat_blkp);
  cmo_free_oc_struct(cmop, &g->group_oc_struct);
  for (ACCOUNT_HOLDBACK *&h : g->group_ahbp)
    cm_free_group_ahbp(cmop, &h);
  cm_free_group_adcps(cmop, g);
  // The constant statistics are the other lists' shared tail: freed last, once.
  for (CM_DEALSTATS **s :
       {&g->group_orig_dealstats_info, &g->group_lastcdu_dealstats_info, &g->group_basecdu_dealstats_info})
    cm_free_dealstats_info(cmop, s, 1);
  if (g->group_v_advanced_dealstats_info) {
    for (int i = 0; i < g->group_n_advanced_dealstats_info; i++)
      cm_free_dealstats_info(cmop, &g->group_v_advanced_dealstats_info[i], 1);
    free_ptr(cmop, &g->group_v_advanced_dealstats_info);
  }
  g->group_n_advanced_dealstats_info = 0;
  cm_free_dealstats_info(cmop, &g->group_const_dealstats_info, 0);
  for (CM_DEAL_ENTITY *&e : g->group_deal_entity_list)
    cm_free_deal_entity_list(cmop, &e);
  cm_free_intratep(cmop, &g->group_special_serv_intratep);
  cmo_free_embed_longname(cmop, g->group_name);
  cm_unlink_one_csfap(cmop, &g->group_csfap);
  free_ptr(cmop, loc_groupp);
}

void cmo_groups_free(CMO *cmop) {
  if (!cmop)
    return;
  orvelsys_strv_free_str(&cmop->cmo_obsolete_groupnames_strv, sys_of(cmop), nullptr);
  if (!cmop->cmo_vgroupp)
    return;
  for (int i = 0; i <= cmop->cmo_max_groupno; i++)
    cm_free_group(cmop, &cmop->cmo_vgroupp[i]);
  free_ptr(cmop, &cmop->cmo_vgroupp);
  free_ptr(cmop, &cmop->cmo_dealpart_vgroupnos);
  free_ptr(cmop, &cmop->cmo_partcdu_vgroupnos);
}

/* ---- name tables ---- */

void cmo_varnames_free(CMO *cmop) {
  if (!cmop)
    return;
  // The name vectors point to texts they do not own.
  for (char ***v : {&cmop->cmo_symnames, &cmop->cmo_userfuncs, &cmop->cmo_symnames_stdvar_active_when,
                    &cmop->cmo_userfuncs_stdvar_active_when})
    free_ptr(cmop, v);
  free_ptr(cmop, &cmop->cmo_optimizable_userfuncs);
  free_ptr(cmop, &cmop->cmo_symnames_used);
  // The formula arguments are the deal's own compiled formulas.
  for (int i = 1; cmop->cmo_vexprs_tkn && i <= cmop->cmo_nexprs; i++)
    if (cmop->cmo_vexprs_tkn[i])
      free_expr_unlink(cmop->cmo_vexprs_tkn[i]);
  free_ptr(cmop, &cmop->cmo_vexprs_tkn);
  cmop->cmo_nexprs = cmop->cmo_max_nexprs = 0;
  if (cmop->cmo_symvar_list) {
    for (int i = 0; i < cmop->cmo_n_symvars; i++) {
      if (!cmop->cmo_symvar_list[i])
        continue;
      free_ptr(cmop, &cmop->cmo_symvar_list[i]->symvar_name);
      free_ptr(cmop, &cmop->cmo_symvar_list[i]);
    }
    free_ptr(cmop, &cmop->cmo_symvar_list);
  }
  free_ptr(cmop, &cmop->cmo_symvar_name_list);
  if (char **names = cmop->cmo_cdotest_name_list) {
    // The first names are built-in texts.
    for (int i = CMO_N_BUILTIN_CDOTEST_NAMES; names[i]; i++)
      free_ptr(cmop, &names[i]);
    free_ptr(cmop, &cmop->cmo_cdotest_name_list);
  }
}

/* ---- deal-level lists ---- */

void cm_free_childcontexts(CMO *cmop) {
  if (!cmop)
    return;
  CHILDCONTEXT *c = cmop->cmo_pars_childcontextp;
  cmop->cmo_pars_childcontextp = nullptr;
  while (c) {
    CHILDCONTEXT *next = c->childcontext_next;
    free_ptr(cmop, &c->childcontext_rec);
    orvelsys_free(c, 0, sys_of(cmop), nullptr);
    c = next;
  }
}

void cm_free_miscval(CMO *cmop, MISCVAL *miscvalp) {
  if (!miscvalp)
    return;
  free_ptr(cmop, &miscvalp->mv_name);
  free_ptr(cmop, &miscvalp->mv_fullname);
  free_formula(&miscvalp->mv_expr);
}

void cm_free_miscval_list(CMO *cmop, MISCVAL **loc) {
  if (!loc)
    return;
  MISCVAL *m = *loc;
  *loc = nullptr;
  while (m) {
    MISCVAL *next = m->mv_next;
    cm_free_miscval(cmop, m);
    orvelsys_free(m, 0, sys_of(cmop), nullptr);
    m = next;
  }
}

static void free_optredeem_contents(CMO *cmop, OPTREDEEM *o) {
  OPTR_WHEN *w = &o->optr_when;
  free_ptr(cmop, &w->optrw_tranche_fracp);
  if (w->optrw_group_fracp) {
    free_ptr(cmop, &w->optrw_group_fracp->optrwgf_nums);
    free_ptr(cmop, &w->optrw_group_fracp);
  }
  for (OPTRW_CUSTOM_FRAC *c = w->optrw_custom_fracp; c;) {
    OPTRW_CUSTOM_FRAC *next = c->optrwcf_next;
    free_ptr(cmop, &c->optrwcf_name);
    free_formula(&c->optrwcf_expr_toptkn);
    orvelsys_free(c, 0, sys_of(cmop), nullptr);
    c = next;
  }
  w->optrw_custom_fracp = nullptr;
  free_formula(&w->optrw_expr_toptkn);
  free_formula(&w->optrw_addl_cond_expr_toptkn);
  free_ptr(cmop, &w->optrw_addl_cond_name);
  for (char **f : {&o->optr_price.optrp_prn_toptkn, &o->optr_price.optrp_int_toptkn, &o->optr_price.optrp_fee_toptkn})
    free_formula(f);
  free_ptr(cmop, &o->optr_distr.optrd_payrules);
  free_ptr(cmop, &o->optr_full_name);
  free_ptr(cmop, &o->optr_description);
  cm_free_miscval_list(cmop, &o->optr_miscval_list);
  cmo_free_embed_longname(cmop, o->optr_name);
}

void cm_free_optredeems(CMO *cmop) {
  if (!cmop)
    return;
  // Each element of the list begins with its public record.
  OPTREDEEM *o = cmop->cmo_cmoptredeems ? &cmop->cmo_cmoptredeems->cmoptr_optredeem : nullptr;
  cmop->cmo_cmoptredeems = nullptr;
  while (o) {
    OPTREDEEM *next = o->optr_next;
    free_optredeem_contents(cmop, o);
    orvelsys_free((CMOPTREDEEM *)o, 0, sys_of(cmop), nullptr);
    o = next;
  }
}

void cm_free_absip(CMO *cmop, ABS_SUMMARY_INFO **loc) {
  if (!loc || !*loc)
    return;
  ABS_SUMMARY_INFO *a = *loc;
  free_ptr(cmop, &a->absi_sameas_dealname);
  free_formula(&a->absi_eval_toptkn);
  cmo_free_footnote_list(cmop, &a->absi_footnote_list);
  free_ptr(cmop, loc);  // the names are the dictionary's
}

void cmo_v_absi_refs_free(CMO *cmop) {
  if (!cmop || !cmop->cmo_v_absi_refs)
    return;
  for (int t = 0; t < CMO_N_ABSI_TYPES; t++) {
    ABSI_REF *r = cmop->cmo_v_absi_refs[t];
    cmop->cmo_v_absi_refs[t] = nullptr;
    while (r) {
      ABSI_REF *next = r->absiref_next;
      cm_free_absip(cmop, &r->absiref_absip);
      orvelsys_free(r, 0, sys_of(cmop), nullptr);
      r = next;
    }
  }
  free_ptr(cmop, &cmop->cmo_v_absi_refs);
}

static void free_absi_list(CMO *cmop, ABS_SUMMARY_INFO **loc) {
  ABS_SUMMARY_INFO *a = *loc;
  *loc = nullptr;
  while (a) {
    ABS_SUMMARY_INFO *next = a->absi_next;
    cm_free_absip(cmop, &a);
    a = next;
  }
}

void cmo_abs_summary_info_free(CMO *cmop) {
  if (!cmop)
    return;
  cmo_v_absi_refs_free(cmop);
  // The flat list is made of the reference chains' items and of the extension list.
  cmop->cmo_abs_summary_info = nullptr;
  free_absi_list(cmop, &cmop->cmo_abs_summary_info_ext_list);
  if (cmop->cmo_v_advanced_abs_summary_info) {
    for (int i = 0; i < cmop->cmo_n_advanced_abs_summary_info; i++)
      free_absi_list(cmop, &cmop->cmo_v_advanced_abs_summary_info[i]);
    free_ptr(cmop, &cmop->cmo_v_advanced_abs_summary_info);
  }
  cmop->cmo_n_advanced_abs_summary_info = 0;
}

void cmo_exchange_free(CMO *cmop) {
  if (!cmop)
    return;
  EXCHANGE *e = cmop->cmo_exchanges;
  cmop->cmo_exchanges = nullptr;
  while (e) {
    EXCHANGE *next = e->eg_next;
    cm_free_exchangep(cmop, &e);
    e = next;
  }
  free_ptr(cmop, &cmop->cmo_vexchanges);  // its entries were the list's
}

void cmo_alias_free(CMO *cmop) {
  if (!cmop)
    return;
  ALIAS *a = cmop->cmo_alias_list;
  cmop->cmo_alias_list = nullptr;
  while (a) {
    ALIAS *next = a->alias_next;
    free_ptr(cmop, &a->alias_string);
    orvelsys_free(a, 0, sys_of(cmop), nullptr);
    a = next;
  }
}

void cm_free_table(CMO *cmop, OCMOTABLE **loc) {
  if (!loc || !*loc)
    return;
  OCMOTABLE *t = *loc;
  for (int c = 0; c < t->tbl_n_cols; c++) {
    if (t->tbl_colnames)
      free_ptr(cmop, &t->tbl_colnames[c]);
    if (t->tbl_v_colvals)
      free_ptr(cmop, &t->tbl_v_colvals[c]);
    if (t->tbl_v_colvals_str && t->tbl_v_colvals_str[c]) {
      for (int r = 0; r < t->tbl_n_rows; r++)
        free_ptr(cmop, &t->tbl_v_colvals_str[c][r]);
      free_ptr(cmop, &t->tbl_v_colvals_str[c]);
    }
  }
  free_ptr(cmop, &t->tbl_colnames);
  free_ptr(cmop, &t->tbl_v_colvals);
  free_ptr(cmop, &t->tbl_v_colvals_str);
  free_ptr(cmop, &t->tbl_name);
  free_ptr(cmop, loc);
}

void cm_free_cmotables(CMO *cmop) {
  if (!cmop || !cmop->cmo_v_tbls)
    return;
  for (int i = 0; i < cmop->cmo_n_tbls; i++)
    cm_free_table(cmop, &cmop->cmo_v_tbls[i]);
  free_ptr(cmop, &cmop->cmo_v_tbls);
  free_ptr(cmop, &cmop->cmo_v_tbls_validated);
  cmop->cmo_n_tbls = 0;
}

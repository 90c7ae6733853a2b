// Teardown of collateral groups, DEFINE variables, the deal's name tables
// and its deal-level lists.
#include <initializer_list>

#include "deal/cmofree_int.h"
#include "deal/cmoutil.h"
#include "formula/expr.h"

/* ---- groups ---- */

void cm_free_group(CMO *cmop, CMO__GROUP **loc_groupp) {
  if (!loc_groupp || !*loc_groupp)
    return;
  CMO__GROUP *g = *loc_groupp;
  if (g->group_cashp) {
    free_ptr(cmop, &g->group_cashp->grpcash_reinv_pips_vbalance);
    free_ptr(cmop, &g->group_cashp);
  }
  for (double **v : {&g->group_vexcess_interest, &g->group_vnetrate_cf, &g->group_vspeeds_cpr, &g->group_vreinv_days})
    free_ptr(cmop, v);
  if (g->group_v_addl_bvs) {
    for (int i = 0; i < g->group_naddl_bvs; i++)
      free_ptr(cmop, &g->group_v_addl_bvs[i]);
    free_ptr(cmop, &g->group_v_addl_bvs);
  }
  for (PREPCURVE **c : {&g->group_ppc_info, &g->group_draw_ppc_info}) {
    cmo_free_prepcurve(cmop, *c);
    *c = nullptr;
  }
  cmo_mb_free(cmop, &g->group_mb, 0);  // the state is part of the group
  free_ptr(cmop, &g->group_contribfrac_to_matriarchp);
  free_ptr(cmop, &g->group_v_assoc_start_group_rules_groupp);  // the groups it names stay
  orvelsys_strv_free_str(&g->group_pnote_tag_strv, sys_of(cmop), nullptr);
  orvelsys_strv_free(&g->group_ocy_groups_strv, sys_of(cmop), nullptr);
  free_formula(&g->group_shifting_int_reduction_toptkn);
  free_formula(&g->group_balance_target_toptkn);
  free_ptr(cmop, &g->group_pnote_assoc_vtrp);  // the tranches stay
  free_ptr(cmop, &g->group_saved_settle_cdu_groupp);
  free_ptr(cmop, &g->group_saved_paiddown_cdu_groupp);
  for (int m = 0; m < GROUP_N_LOANSTAT_MONTHS; m++) {
    cm_free_loanstatp(cmop, &g->group_loanstat_list[m]);
    // The status at the last update may be the one of the base update.
    if (g->group_lastcdu_loanstat_list[m] == g->group_cdu_loanstat_list[m])
      g->group_lastcdu_loanstat_list[m] = nullptr;
    cm_free_loanstatp(cmop, &g->group_lastcdu_loanstat_list[m]);
    cm_free_loanstatp(cmop, &g->group_cdu_loanstat_list[m]);
  }
  cm_free_group_wavg_pip(cmop, g);
  cm_free_intratep(cmop, &g->group_special_serv_intratep);
  cmo_free_embed_longname(cmop, g->group_name);
  cm_unlink_one_csfap(cmop, &g->group_csfap);
  free_ptr(cmop, loc_groupp);
}

void cmo_groups_free(CMO *cmop) {
  if (!cmop || !cmop->cmo_vgroupp)
    return;
  for (int i = 0; i <= cmop->cmo_max_groupno; i++)
    cm_free_group(cmop, &cmop->cmo_vgroupp[i]);
  free_ptr(cmop, &cmop->cmo_vgroupp);
  free_ptr(cmop, &cmop->cmo_dealpart_vgroupnos);
  free_ptr(cmop, &cmop->cmo_partcdu_vgroupnos);
}

/* ---- name tables ---- */

void cmo_varnames_free(CMO *cmop) {
  // The name vectors point to texts they do not own.
  for (char ***v : {&cmop->cmo_symnames, &cmop->cmo_userfuncs, &cmop->cmo_optimizable_userfuncs,
                    &cmop->cmo_symnames_stdvar_active_when, &cmop->cmo_userfuncs_stdvar_active_when})
    free_ptr(cmop, v);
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
    // Names before position 10 are built-in texts.
    for (int i = CMO_N_BUILTIN_CDOTEST_NAMES; names[i]; i++)
      free_ptr(cmop, &names[i]);
    free_ptr(cmop, &cmop->cmo_cdotest_name_list);
  }
}

/* ---- DEFINE variables ---- */

void cm_free_definevarp(CMO *cmop, DEFINEVAR **loc) {
  if (!loc || !*loc)
    return;
  DEFINEVAR *dv = *loc;
  free_ptr(cmop, &dv->standardvar_full_name);
  free_ptr(cmop, &dv->standardvar_full_typename);
  free_ptr(cmop, &dv->standardvar_description);
  free_formula(&dv->standardvar_active_expr);
  for (char **f : {&dv->definevar_toptkn, &dv->definevar_wttoptkn, &dv->definevar_mmtoptkn})
    free_formula(f);
  // Values imported from another deal are that deal's.
  if (dv->definevar_valsvect == dv->definevar_import_valsvect)
    dv->definevar_valsvect = nullptr;
  for (double **v :
       {&dv->definevar_valsvect, &dv->definevar_wtvalsvect, &dv->definevar_mmvalsvect, &dv->definevar_mmvect})
    free_ptr(cmop, v);
  free_ptr(cmop, &dv->definevar_import_dealname);
  free_ptr(cmop, &dv->definevar_import_varname);
  dv->definevar_import_cmop = nullptr;
  dv->definevar_import_valsvect = nullptr;
  free_ptr(cmop, &dv->definevar_block_deps);
  cm_free_indref_list(cmop, dv->definevar_indrefp);
  dv->definevar_indrefp = nullptr;
  free_ptr(cmop, &dv->definevar_name);
  free_ptr(cmop, loc);
}

void cmo_definevars_free(CMO *cmop) {
  while (DEFINEVAR *dv = cmop->cmo_definevars) {
    cmop->cmo_definevars = dv->definevar_next;
    cm_free_definevarp(cmop, &dv);
  }
  // The index vectors only point to the chain's variables.
  for (STRVECT *&sv : cmop->cmo_v_definevar_strv)
    orvelsys_strv_free(&sv, sys_of(cmop), nullptr);
}

/* ---- deal-level lists ---- */

void cm_free_childcontexts(CMO *cmop) {
  CHILDCONTEXT *c = cmop->cmo_pars_childcontextp;
  cmop->cmo_pars_childcontextp = nullptr;
  while (c) {
    CHILDCONTEXT *next = c->childcontext_next;
    free_ptr(cmop, &c->childcontext_dealname);
    free_ptr(cmop, &c->childcontext_rec);
    orvelsys_free(c, 0, sys_of(cmop), nullptr);
    c = next;
  }
}

void cmo_exchange_free(CMO *cmop) {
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
  if (!cmop->cmo_v_tbls)
    return;
  for (int i = 0; i < cmop->cmo_n_tbls; i++)
    cm_free_table(cmop, &cmop->cmo_v_tbls[i]);
  free_ptr(cmop, &cmop->cmo_v_tbls);
  free_ptr(cmop, &cmop->cmo_v_tbls_validated);
  cmop->cmo_n_tbls = 0;
}

// Teardown of DEFINE variables and their sub-records: standardized headers,
// status sums per period, sticky values, subset and sub-variable links.
#include <initializer_list>

#include "deal/cmofree_int.h"
#include "deal/cmoutil.h"
#include "formula/expr.h"

/* ---- status sums ---- */

void cm_free_definevar_stsum_1per(CMO *cmop, DEFINEVAR *definevarp, int ith_coup) {
  if (!definevarp || !definevarp->definevar_stsum_info || ith_coup < 0)
    return;
  DEFINEVAR_VSTSUMPER **v = definevarp->definevar_stsum_info->definevarstsum_vstsumperp;
  if (!v || !v[ith_coup])
    return;
  DEFINEVAR_VSTSUMPER *per = v[ith_coup];
  // The first block is part of the period's record; the ones after it are not.
  DEFINEVAR_VSTSUM *b = per->vstsumper_vstsum.vstsum_next;
  per->vstsumper_vstsum.vstsum_next = nullptr;
  while (b) {
    DEFINEVAR_VSTSUM *next = b->vstsum_next;
    orvelsys_free(b, 0, sys_of(cmop), nullptr);
    b = next;
  }
  Orvelsys_free_hash_table(&per->vstsumper_hash_table, sys_of(cmop), nullptr);
  free_ptr(cmop, &v[ith_coup]);
}

void cm_free_definevar_stsump(CMO *cmop, DEFINEVAR *definevarp) {
  if (!definevarp || !definevarp->definevar_stsum_info || !definevarp->definevar_stsum_info->definevarstsum_vstsumperp)
    return;
  // The vector was sized to the horizon the deal had when it was made.
  const int n = cmop->cmo_init_max_cf_vectsize ? cmop->cmo_init_max_cf_vectsize + CMO_VECT_PAD : 0;
  for (int i = 0; i < n; i++)
    cm_free_definevar_stsum_1per(cmop, definevarp, i);
  free_ptr(cmop, &definevarp->definevar_stsum_info->definevarstsum_vstsumperp);
}

void cm_free_definevar_stsum_info(CMO *cmop, DEFINEVAR *definevarp) {
  if (!definevarp || !definevarp->definevar_stsum_info)
    return;
  DEFINEVAR_STSUM_INFO *s = definevarp->definevar_stsum_info;
  cm_free_definevar_stsump(cmop, definevarp);
  if (s->definevarstsum_xtoptkns) {
    for (int i = 0; i < s->definevarstsum_nxval; i++)
      free_formula(&s->definevarstsum_xtoptkns[i]);
    free_ptr(cmop, &s->definevarstsum_xtoptkns);
  }
  s->definevarstsum_nxval = 0;
  free_ptr(cmop, &definevarp->definevar_stsum_info);
}

/* ---- standardized header ---- */

void cm_free_stdvar_expval_list(CMO *cmop, STANDARDVAR_EXPVAL **loc) {
  if (!loc)
    return;
  STANDARDVAR_EXPVAL *e = *loc;
  *loc = nullptr;
  while (e) {
    STANDARDVAR_EXPVAL *next = e->standardvar_expval_next;
    free_ptr(cmop, &e->standardvar_expval_text);
    orvelsys_free(e, 0, sys_of(cmop), nullptr);
    e = next;
  }
}

void cm_free_stdvar_range(CMO *cmop, STANDARDVAR_RANGE **loc) {
  if (!loc || !*loc)
    return;
  free_ptr(cmop, &(*loc)->standardvar_range_description);
  free_ptr(cmop, loc);
}

void cm_free_stdvar_range_list(CMO *cmop, STANDARDVAR_RANGE **loc) {
  if (!loc)
    return;
  STANDARDVAR_RANGE *r = *loc;
  *loc = nullptr;
  while (r) {
    STANDARDVAR_RANGE *next = r->standardvar_range_next;
    cm_free_stdvar_range(cmop, &r);
    r = next;
  }
}

/* ---- links of a variable ---- */

void cm_free_definevar_dynamic_sticky_list(CMO *cmop, DEFINEVAR_DYNAMIC_STICKY_INFO **loc) {
  if (!loc)
    return;
  DEFINEVAR_DYNAMIC_STICKY_INFO *s = *loc;
  *loc = nullptr;
  while (s) {  // the pools the records name are the deal's
    DEFINEVAR_DYNAMIC_STICKY_INFO *next = s->definevardynamic_sticky_next;
    orvelsys_free(s, 0, sys_of(cmop), nullptr);
    s = next;
  }
}

void cm_free_definevar_subset_list(CMO *cmop, DEFINEVAR_SUBSET **loc) {
  if (!loc)
    return;
  DEFINEVAR_SUBSET *s = *loc;
  *loc = nullptr;
  while (s) {  // the linked variables are on the deal's chain
    DEFINEVAR_SUBSET *next = s->definevarsubset_next;
    free_ptr(cmop, &s->definevarsubset_support_asset_cf_optr_types);
    orvelsys_free(s, 0, sys_of(cmop), nullptr);
    s = next;
  }
}

void cm_free_definevarsubvarofp(CMO *cmop, DEFINEVAR_SUBVAROF **loc) {
  if (!loc || !*loc)
    return;
  DEFINEVAR_SUBVAROF *s = *loc;
  free_ptr(cmop, &s->definevarsubvarof_anchor_str);
  free_ptr(cmop, &s->definevarsubvarof_subvar_list);
  s->definevarsubvarof_anchor_definevarp = nullptr;  // the anchor is on the deal's chain
  free_ptr(cmop, loc);
}

/* ---- variables ---- */

void cm_free_definevarp(CMO *cmop, DEFINEVAR **loc) {
  if (!loc || !*loc)
    return;
  DEFINEVAR *dv = *loc;
  STANDARDVAR *sv = &dv->definevar_standardvar;
  // The name and the type name are the registry's and the environment's texts.
  for (char **t : {&sv->standardvar_full_name, &sv->standardvar_full_typename, &sv->standardvar_description})
    free_ptr(cmop, t);
  free_formula(&sv->standardvar_active_expr);
  cm_free_stdvar_expval_list(cmop, &sv->standardvar_expval_list);
  cm_free_stdvar_range_list(cmop, &sv->standardvar_range_list);
  cm_free_definevar_stsum_info(cmop, dv);
  for (char **f : {&dv->definevar_toptkn, &dv->definevar_wttoptkn, &dv->definevar_mmtoptkn})
    free_formula(f);
  // Values imported from another deal are that deal's.
  if (dv->definevar_valsvect == dv->definevar_import_valsvect)
    dv->definevar_valsvect = nullptr;
  for (double **v : {&dv->definevar_valsvect, &dv->definevar_wtvalsvect})
    free_ptr(cmop, v);
  for (double ***vv : {&dv->definevar_mmvalsvect, &dv->definevar_mmvect}) {
    for (int i = 0; *vv && i < dv->definevar_mmnvects; i++)
      free_ptr(cmop, &(*vv)[i]);
    free_ptr(cmop, vv);
  }
  free_ptr(cmop, &dv->definevar_import_dealname);
  free_ptr(cmop, &dv->definevar_import_varname);
  dv->definevar_import_cmop = nullptr;
  dv->definevar_import_valsvect = nullptr;
  free_ptr(cmop, &dv->definevar_v_block_deps);
  dv->definevar_n_block_deps = 0;
  cm_free_definevar_dynamic_sticky_list(cmop, &dv->definevar_dynamic_stickyp);
  cm_free_definevar_dynamic_sticky_list(cmop, &dv->definevar_dynamic_recycle_stickyp);
  cm_free_indref_list(cmop, dv->definevar_indrefp);
  dv->definevar_indrefp = nullptr;
  cm_free_definevar_subset_list(cmop, &dv->definevar_subset_list);
  cm_free_definevarsubvarofp(cmop, &dv->definevar_subvarof_info);
  free_ptr(cmop, loc);
}

void cmo_definevars_free(CMO *cmop) {
  if (!cmop)
    return;
  DEFINEVAR *dv = cmop->cmo_definevars;
  cmop->cmo_definevars = nullptr;
  while (dv) {
    DEFINEVAR *next = dv->definevar_next;
    cm_free_definevarp(cmop, &dv);
    dv = next;
  }
  // The index vectors only point to the chain's variables.
  for (STRVECT *&sv : cmop->cmo_v_definevar_strv)
    orvelsys_strv_free(&sv, sys_of(cmop), nullptr);
}

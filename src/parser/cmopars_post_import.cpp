// DEFINE IMPORT variables take their values from the EXPORT variables of a
// child deal; every DEFINE variable then gets the checks of a finished deal.
#include <cstring>

#include "deal/cmoclock.h"
#include "parser/cmopars_post.h"
#include "payment/cmosymbl.h"

namespace {

constexpr int DV_COLLAT = 2, DV_EXPORT = 5, DV_IMPORT = 6;

bool child_not_parsed(CMO *cmop) {
  return cmop->cmo_applied_pars_topdeal_only ||
         cm_deal_paid_down_by(cmop, cmop->cmo_latest_cdu_date) ||
         cmop->cmo_single_tranche_only || cmop->cmo_seek_cdi_collat_assumption == 2 ||
         cmop->cmo_seek_cdi_collat_assumption == 3;
}

const char *name_of(const DEFINEVAR *dv) {
  const char *n = dv->definevar_standardvar.standardvar_name;
  return n ? n : "";
}

// The reference through which the variable's deal is loaded; checks a
// reference that only names the child for its IMPORT.
DEALREF *import_reference(CMO *cmop, const DEFINEVAR *dv) {
  const bool keep_dups = cmop->cmo_alteroptp && cmop->cmo_alteroptp->alto_keep_duplicated_reremics;
  for (DEALREF *r = cmop->cmo_dealref_list; r; r = r->dealref_next) {
    if (r->dealref_inactive || strcmp(r->dealref_dealname, dv->definevar_import_dealname) != 0)
      continue;
    if (cm_checking(cmop, 12) && (r->dealref_ref_type & DEALREF_TYPE_IMPORT) &&
        !(r->dealref_ref_type & DEALREF_TYPE_COLLAT) && r->dealref_cmop && !keep_dups)
      cm_checkf(cmop, 12, "Deal \"%s\" referenced in define IMPORT #var of deal \"%s\", but not in collateral ",
                dv->definevar_import_dealname, cmop->cmo_dealname);
    if (r->dealref_cmop)
      return r;
  }
  return nullptr;
}

void resolve_import(CMO *cmop, DEFINEVAR *dv, DEALREF *r) {
  CMO *child = r ? r->dealref_cmop : nullptr;
  if (!child) {
    if (!child_not_parsed(cmop))
      cm_fatalf(cmop, "Deal \"%s\" referenced in define IMPORT #var of deal \"%s\", but not in collat or DEFINE DEALREF ",
                dv->definevar_import_dealname, cmop->cmo_dealname);
    dv->definevar_import_valsvect = nullptr;
    dv->definevar_import_cmop = nullptr;
    return;
  }
  STANDARDVAR *sv = &dv->definevar_standardvar;
  if (r->dealref_parent_pips[0] && sv->standardvar_grpno == 0)
    sv->standardvar_grpno = r->dealref_parent_pips[0]->pi_groupno;
  const char *var = dv->definevar_import_varname ? dv->definevar_import_varname : "";
  const int no = child->cmo_symvar_hash_table
                     ? orvelsys_hash_lookup(var, (int)strlen(var), child->cmo_symvar_hash_table)
                     : -1;
  if (no < 0 || no >= child->cmo_n_symvars)
    cm_fatalf(cmop, "Symvar \"%s\" referenced in define IMPORT #var of deal \"%s\", but not defined in deal \"%s\"", var,
              cmop->cmo_dealname, child->cmo_dealname);
  SYMVAR *csv = child->cmo_symvar_list[no];
  DEFINEVAR *cdv = csv ? csv->symvar_definevarp : nullptr;
  if (!cdv || cdv->definevar_type != DV_EXPORT)
    cm_fatalf(cmop,
              "Symvar \"%s\" referenced in define IMPORT #var of deal \"%s\", but not defined as EXPORT in deal \"%s\"",
              var, cmop->cmo_dealname, child->cmo_dealname);
  dv->definevar_import_valsvect = cdv->definevar_valsvect;
  dv->definevar_import_valsvect_offset = cmo_diff_curper_to_child(cmop, child);
  dv->definevar_import_cmop = child;
  if (sv->standardvar_symvarno >= 0 && sv->standardvar_symvarno < cmop->cmo_n_symvars)
    if (SYMVAR *own = cmop->cmo_symvar_list[sv->standardvar_symvarno]) {
      own->symvar_val = csv->symvar_val;
      own->symvar_startval = csv->symvar_startval;
      own->symvar_cdu_startval = csv->symvar_cdu_startval;
      own->symvar_lastcdu_startval = csv->symvar_lastcdu_startval;
    }
  child->cmo_have_export_definevars = cm_is_direct_parent_cmop(cmop, child) ? 2 : 3;
}

void check_definevar(CMO *cmop, DEFINEVAR *dv) {
  if (!cm_checking(cmop, 12))
    return;
  if (dv->definevar_type == DV_COLLAT && dv->definevar_toptkn) {
    cm_symbl_check_in_expr(cmop, 3, dv->definevar_toptkn);
    const int no = dv->definevar_standardvar.standardvar_symvarno;
    const SYMVAR *own = no >= 0 && no < cmop->cmo_n_symvars ? cmop->cmo_symvar_list[no] : nullptr;
    if (own && !own->symvar_buckets_used_flag && !cmop->cmo_to_ocmo_deal_paid_down_date &&
        (cm_checking(cmop, 20) || cmop->cmo_orvel_app_spec == 8))
      cm_checkf(cmop, 12, "For deal %.200s DEFINE COLLAT variable %s calculated, but never used ", cmop->cmo_dealname,
                name_of(dv));
  }
  if (strchr(name_of(dv), '"'))
    cm_checkf(cmop, 12, "For deal %.200s quote should not be used in DEFINE variable name %s ", cmop->cmo_dealname,
              name_of(dv));
}

}  // namespace

void cm_setup_import_symvars(CMO *cmop, DEALREF *dealrefp) {
  const bool has_import = cmop->cmo_dealref_types & DEALREF_TYPE_IMPORT;
  if (!has_import && !cm_checking(cmop, 12))
    return;
  // Without IMPORT references every message here is a check.
  CMOENV *envp = cm_get_cur_cmoenvp(cmop);
  struct Sticky {
    CMOENV *envp;
    signed char kept;
    bool on;
    ~Sticky() {
      if (on)
        envp->cmoenv_dont_set_sticky_per = kept;
    }
  } sticky{envp, envp ? envp->cmoenv_dont_set_sticky_per : (signed char)0, !has_import && envp};
  if (sticky.on)
    envp->cmoenv_dont_set_sticky_per = 3;
  for (DEFINEVAR *dv = cmop->cmo_definevars; dv; dv = dv->definevar_next) {
    if (dv->definevar_type == DV_IMPORT && dv->definevar_import_dealname) {
      if (dealrefp) {
        if (strcmp(dv->definevar_import_dealname, dealrefp->dealref_dealname) != 0)
          continue;
        resolve_import(cmop, dv, dealrefp);
      } else {
        resolve_import(cmop, dv, import_reference(cmop, dv));
      }
    }
    check_definevar(cmop, dv);
  }
}

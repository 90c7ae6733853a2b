// #variable references in deal text: a name at the token cursor turned into
// its bucket number.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "payment/cmosymbl_int.h"

using namespace cmosymbl;

namespace {

const char *const definevar_type_names[] = {"STATIC", "STANDARDSTATIC", "COLLAT", "DYNAMIC",
                                            "CONSTANT", "EXPORT", "IMPORT", "PAYRULE", "PHASEVAL"};
enum { DV_STATIC = 0, DV_STANDARDSTATIC = 1, DV_EXPORT = 5, DV_SUBTYPE_LOANVAL = 91 };

bool is_varname_char(char c) {
  return isalnum((unsigned char)c) || c == '"' || c == '#' || c == '$' || c == '%' || c == '&' || c == '.' ||
         c == '@' || c == '_' || c == '~';
}

// Names the system-variable handler brings to life.
bool is_system_varname(const char *name) {
  return strncmp(name, "#_", 2) == 0 || strcmp(name, "#CMOVER_") == 0 || strcmp(name, "#QUENDRA") == 0 ||
         strcmp(name, "#CMOVER") == 0;
}

}  // namespace

int cm_varname_len(CMO *, const char *namebuff) {
  if (!namebuff)
    return 0;
  int n = 0;
  while (is_varname_char(namebuff[n]))
    n++;
  return n;
}

const char *cm_show_varname(CMO *cmop, int bucketno) {
  if (bucketno < 0 || bucketno >= cmop->cmo_n_symvars || !cmop->cmo_symvar_name_list)
    return "";
  return cmop->cmo_symvar_name_list[bucketno];
}

void cm_definevarp_from_bucketno(CMO *cmop, int bucketno, DEFINEVAR **loc_definevarp, STANDARDVAR **loc_standardvarp) {
  if (loc_definevarp)
    *loc_definevarp = nullptr;
  if (loc_standardvarp)
    *loc_standardvarp = nullptr;
  DEFINEVAR *dv = cmop->cmo_symvar_list[bucketno] ? cmop->cmo_symvar_list[bucketno]->symvar_definevarp : nullptr;
  if (!dv)
    return;
  if (loc_definevarp)
    *loc_definevarp = dv;
  if (loc_standardvarp && dv->definevar_standardvar.standardvar_type >= 0)
    *loc_standardvarp = &dv->definevar_standardvar;
}

int cm_pars_varname2(CMO *cmop, int show_err, int allow_new_uservar, int read_array_index) {
  char *name = skip_blanks(cmop->cmo_pars_tknp);
  cmop->cmo_pars_tknp = name;
  const int len = cm_varname_len(cmop, name);
  const char saved = name[len];
  name[len] = 0;
  int bucket = -1;
  if (len == 2 && name[0] == 'V' && isdigit((unsigned char)name[1]))
    bucket = name[1] - '0';
  else if (len > 0)
    bucket = orvelsys_hash_lookup(name, len, cmop->cmo_symvar_hash_table);
  if (bucket >= cmop->cmo_n_symvars)
    bucket = -1;
  SYMVAR *sv = bucket >= 0 ? cmop->cmo_symvar_list[bucket] : nullptr;
  if (sv && sv->symvar_is_inactive) {
    if (allow_new_uservar != 0)
      sv->symvar_is_inactive = 0;
    else
      bucket = -1, sv = nullptr;
  }
  if (!sv && len > 0 && (allow_new_uservar != 0 || is_system_varname(name))) {
    name[len] = saved;
    fatal(cmop, "not yet supported: new #variables");
  }
  if (sv) {
    if (cmop->cmo_poolsym_pip)
      cmop->cmo_deal_has_collat_with_var = 1;
    if (sv->symvar_is_systemvar == 2) {
      name[len] = saved;
      fatal(cmop, "not yet supported: new #variables");
    }
  }
  name[len] = saved;
  if (!sv) {
    if (show_err)
      fatal(cmop, "Not a known symbol var name. Expecting V0..V9 or declared var.");
    return -1;
  }
  cmop->cmo_pars_tknp = name + len;

  if (read_array_index && pars_maybe_char(cmop, '[')) {
    const long index = pars_longint(cmop);
    pars_exact_char(cmop, ']');
    if (index < 0 || index > sv->symvar_array_index_max)
      fatal(cmop, "bad array index value");
    bucket += (int)index;
  }

  DEFINEVAR *dv = sv->symvar_definevarp;
  if (allow_new_uservar != 0 && bucket > 9 && dv) {
    const bool loanval = dv->definevar_subtype == DV_SUBTYPE_LOANVAL;
    const bool allowed = (allow_new_uservar == 4 && loanval) ||
                         (!loanval && (dv->definevar_type == DV_STATIC || dv->definevar_type == DV_STANDARDSTATIC ||
                                       dv->definevar_type == DV_EXPORT));
    if (!allowed) {
      char msg[300];
      const int t = dv->definevar_type;
      snprintf(msg, sizeof msg, "Attempt to store into a #var that is already DEFINE %s %s",
               t >= 0 && t < 9 ? definevar_type_names[t] : "", sv->symvar_name);
      fatal(cmop, msg);
    }
  }
  return bucket;
}

void cm_pars_varname_with_array_index(CMO *cmop, int *loc_varno, char **array_toptkn, int allow_new_uservar) {
  *loc_varno = cm_pars_varname2(cmop, 1, allow_new_uservar, 0);
  *array_toptkn = nullptr;
  if (!pars_maybe_char(cmop, '['))
    return;
  char *index = cm_pars_expr_full(cmop, nullptr, nullptr, 1, !cmop->cmo_dont_optimize_rules, 0);
  // The index formula is the caller's from here, also when the checks fail.
  *array_toptkn = index;
  pars_exact_char(cmop, ']');
  const SYMVAR *sv = *loc_varno >= 0 ? cmop->cmo_symvar_list[*loc_varno] : nullptr;
  if (sv && sv->symvar_array_index_max == 0) {
    char msg[300];
    snprintf(msg, sizeof msg, "\"%.200s\" is not defined as an array", sv->symvar_name ? sv->symvar_name : "");
    fatal(cmop, msg);
  }
}

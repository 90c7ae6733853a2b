// The deal's hedges and their legs: lookups by number (run time) and by
// name (parse time), and the adding of a hedge.
#include <cstring>
#include <string>

#include "parser/cmopars_post.h"
#include "payment/cmosymbl.h"

namespace {
constexpr int MAX_N_HEDGES = 1000;
}  // namespace

HEDGE *cm_hedgeno_p(CMO *cmop, int hdgno) {
  for (HEDGE *h = cmop->cmo_hedge_list; h; h = h->hedge_next)
    if (h->hedge_hdgno == hdgno)
      return h;
  cm_fatalf(cmop, "bad hedge no - %d", hdgno);
}

HEDGELEG *cm_hedgelegno_p(CMO *cmop, HEDGE *hdgp, int hlegno) {
  for (HEDGELEG *l = hdgp ? hdgp->hedge_leg_list : nullptr; l; l = l->hleg_next)
    if (l->hleg_hlegno == hlegno)
      return l;
  cm_fatalf(cmop, "bad hedge legno - %d", hlegno);
}

HEDGE *cm_hedge_namep(CMO *cmop, char *name) {
  for (HEDGE *h = cmop->cmo_hedge_list; h && name; h = h->hedge_next)
    if (h->hedge_name && strcmp(h->hedge_name, name) == 0)
      return h;
  return nullptr;
}

HEDGELEG *cm_hedge_leg_namep(CMO *, HEDGE *hdgp, char *name) {
  for (HEDGELEG *l = hdgp ? hdgp->hedge_leg_list : nullptr; l && name; l = l->hleg_next)
    if (l->hleg_name && strcmp(l->hleg_name, name) == 0)
      return l;
  return nullptr;
}

HEDGE *cm_add_new_hedge(CMO *cmop, char *name) {
  HEDGE **tail = &cmop->cmo_hedge_list;
  while (*tail)
    tail = &(*tail)->hedge_next;
  auto *h = (HEDGE *)orvelsys_sizemalloc_exact(sizeof(HEDGE), &cmop->cmo_orvelsys, nullptr);
  *tail = h;
  h->hedge_name = orvelsys_cpymalloc(name, &cmop->cmo_orvelsys, nullptr);
  h->hedge_hdgno = cmop->cmo_n_hedges++;
  // Reported, and kept all the same.
  if (h->hedge_hdgno > MAX_N_HEDGES && cm_checking(cmop, 12))
    cm_checkf(cmop, 12, "OCMO_MAX_N_HEDGES (%d) exceeded", MAX_N_HEDGES);
  return h;
}

void cm_build_default_hedge_termination_date_stdvarp(CMO *cmop, HEDGE *hdgp) {
  constexpr int STDVAR_HEDGE_TERMINATION_DATE = 46, DEFINE_CONSTANT = 4;
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  const std::string name = std::string("#_TERMDATE_") + hdgp->hedge_name;
  if (cmop->cmo_symvar_hash_table &&
      orvelsys_hash_lookup(name.c_str(), (int)name.size(), cmop->cmo_symvar_hash_table) >= 0) {
    if (cm_checking(cmop, 10))
      cm_checkf(cmop, 10, "can't build default termination_date_stdvar for hedge \"%s\" because %s already used in CDI",
                hdgp->hedge_name, name.c_str());
    return;
  }
  if (cm_checking(cmop, 12)) {
    const int valid = cm_varname_len(cmop, name.c_str());
    if (valid >= 0 && (size_t)valid < name.size())
      cm_checkf(cmop, 12, "Character \"%c\" not allowed in hedge name \"%s\" ", name[(size_t)valid], hdgp->hedge_name);
  }
  const int symvarno = cm_addnew_symvar(cmop, name.c_str(), 0.0);
  auto *dv = (DEFINEVAR *)orvelsys_sizemalloc_exact(sizeof(DEFINEVAR), sysp, nullptr);
  dv->definevar_type = DEFINE_CONSTANT;
  DEFINEVAR **tail = &cmop->cmo_definevars;
  while (*tail)
    tail = &(*tail)->definevar_next;
  *tail = dv;
  cmop->cmo_symvar_list[symvarno]->symvar_definevarp = dv;
  STANDARDVAR *sv = &dv->definevar_standardvar;
  sv->standardvar_symvarno = symvarno;
  sv->standardvar_name = cmop->cmo_symvar_name_list[symvarno];
  sv->standardvar_type = STDVAR_HEDGE_TERMINATION_DATE;
  CMOENV *envp = cmop->cmo_cmoenvp;
  sv->standardvar_typename = envp && envp->cmoenv_v_standardvar_typenames &&
                                     envp->cmoenv_n_standardvar_typenames > STDVAR_HEDGE_TERMINATION_DATE
                                 ? envp->cmoenv_v_standardvar_typenames[STDVAR_HEDGE_TERMINATION_DATE]
                                 : const_cast<char *>(ocmo_standardvar_type_namelist[STDVAR_HEDGE_TERMINATION_DATE]);
  STANDARDVAR **stail = &cmop->cmo_standardvars;
  while (*stail)
    stail = &(*stail)->standardvar_next;
  *stail = sv;
  const char *shown = hdgp->hedge_full_name ? hdgp->hedge_full_name : hdgp->hedge_name;
  const std::string full = std::string("Termination date for hedge ") + shown;
  const std::string descr = std::string("Forecast the date (YYYYMMDD) that hedge ") + shown + " is terminated";
  sv->standardvar_full_name = orvelsys_cpymalloc(full.c_str(), sysp, nullptr);
  sv->standardvar_description = orvelsys_cpymalloc(descr.c_str(), sysp, nullptr);
  hdgp->hedge_termination_date_stdvarp = sv;
}

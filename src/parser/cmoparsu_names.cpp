// Tranches of a deal by name: the stored short name (a long name's key
// included) for names of up to 20 characters, the long name beyond.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "deal/cmoutil.h"

/* Results of the number lookups besides a tranche number. */
static const int NO_NAME = -1001;
static const int NOT_FOUND = -1002;

TRANCHE *get_tranche_trp_choice(CMO *cmop, char *name) {
  if (!name)
    return nullptr;
  const bool long_name = strlen(name) > 20;
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
    if (strcmp(long_name ? cm_longname(t->t_name) : t->t_name, name) == 0)
      return t;
  return nullptr;
}

static bool all_digits(const char *s) {
  if (!*s)
    return false;
  for (; *s; s++)
    if (!isdigit((unsigned char)*s))
      return false;
  return true;
}

int get_tranche_int_choice(CMO *cmop, char *name) {
  if (!name)
    return NO_NAME;
  // Once a parse error is recorded, no name resolves.
  if (cmop->cmo_pars_errwhen)
    return NOT_FOUND;
  while (isspace((unsigned char)*name))
    name++;
  if (!*name || strcmp(name, "*") == 0)
    return NO_NAME;
  upcasestr_len(name);
  truncstr_len(name, 0);
  if (const TRANCHE *t = get_tranche_trp_choice(cmop, name))
    return t->t_trancheno;
  // COLLAT_<n> names the collateral tranche of group n by the group's name.
  if (strncmp(name, "COLLAT_", 7) == 0 && name[7]) {
    if (!all_digits(name + 7))
      return NOT_FOUND;
    const long groupno = strtol(name + 7, nullptr, 10);
    if (groupno >= 0 && groupno <= cmop->cmo_max_groupno && cmop->cmo_vgroupp && cmop->cmo_vgroupp[groupno]) {
      char *gname = cm_longname(cmop->cmo_vgroupp[groupno]->group_name);
      if (*gname && !all_digits(gname)) {
        char collat_name[256];
        snprintf(collat_name, sizeof collat_name, "COLLAT_%s", gname);
        if (strcmp(collat_name, name) != 0)
          if (const TRANCHE *t = get_tranche_trp_choice(cmop, collat_name))
            return t->t_trancheno;
      }
    }
  }
  if (strcmp(name, "RESID") == 0)
    return 0;
  return NOT_FOUND;
}

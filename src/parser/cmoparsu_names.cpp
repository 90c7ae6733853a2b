// Tranches of a deal by name: the stored short name (a long name's key
// included) for names of up to 20 characters, the long name beyond.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "deal/cmoutil.h"
#include "parser/cmolex.h"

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
    if (!cm_lex_digit((unsigned char)*s))
      return false;
  return true;
}

int get_tranche_int_choice(CMO *cmop, char *name) {
  if (!name)
    return NO_NAME;
  // Once a parse error is recorded, no name resolves.
  if (cmop->cmo_pars_errwhen)
    return NOT_FOUND;
  while (cm_lex_blank((unsigned char)*name))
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

/* ---- classes, credit enhancements, groups, tables and columns by name ---- */

// Names of up to 20 characters compare with the stored name (a long name's
// key included), longer ones with the long name.
static bool name_matches(char *stored, const char *name, bool long_name) {
  return strcmp(long_name ? cm_longname(stored) : stored, name) == 0;
}

CLASS *get_class_classp_choice(CMO *cmop, const char *name) {
  if (!name)
    return nullptr;
  const bool long_name = strlen(name) > 20;
  for (CLASS *c = cmop->cmo_classes; c; c = c->class_next)
    if (name_matches(c->class_name, name, long_name))
      return c;
  return nullptr;
}

CREDIT *get_credit_credp_choice(CMO *cmop, const char *name) {
  if (!name || !cmop->cmo_credit_list)
    return nullptr;
  const bool long_name = strlen(name) > 20;
  // The first empty slot ends the list.
  for (int i = 0; i < cmop->cmo_n_credits && cmop->cmo_credit_list[i]; i++)
    if (name_matches(cmop->cmo_credit_list[i]->cred_name, name, long_name))
      return cmop->cmo_credit_list[i];
  return nullptr;
}

int get_group_int_choice(CMO *cmop, const char *name) {
  if (!name || !cmop->cmo_vgroupp)
    return -1;
  const bool long_name = strlen(name) > 20;
  for (int g = 0; g <= cmop->cmo_max_groupno; g++)
    if (cmop->cmo_vgroupp[g] && name_matches(cmop->cmo_vgroupp[g]->group_name, name, long_name))
      return g;
  return -1;
}

int cm_tblname_to_tblno(CMO *cmop, const char *tblname) {
  for (int i = 0; tblname && i < cmop->cmo_n_tbls; i++)
    if (cmop->cmo_v_tbls[i] && cmop->cmo_v_tbls[i]->tbl_name && strcmp(cmop->cmo_v_tbls[i]->tbl_name, tblname) == 0)
      return i;
  return -1;
}

int cm_colname_to_colno(CMO *, OCMOTABLE *tblp, const char *colname) {
  for (int i = 0; tblp && colname && tblp->tbl_colnames && i < tblp->tbl_n_cols; i++)
    if (tblp->tbl_colnames[i] && strcmp(tblp->tbl_colnames[i], colname) == 0)
      return i;
  return -1;
}

/* ---- the block notation of the block functions ---- */

int trblkname_ith_bpct(CMO *, char *name, int do_trunc_trname) {
  char *hash = strchr(name, '#');
  if (!hash)
    return 0;
  int n = 0;
  for (const char *p = hash + 1; *p; p++) {
    // Characters other than digits make no block position.
    if (!cm_lex_digit((unsigned char)*p) || n > 100000) {
      n = -1;
      break;
    }
    n = n * 10 + (*p - '0');
  }
  if (do_trunc_trname)
    *hash = 0;
  return n;
}

static const int FAMILY_BLOCK = 1;
static const int FAMILY_TRANCHE = 2;
static const int FAMILY_BLOCK_ARG = 74;

int trblkname_trno_blockno1(CMO *cmop, char *name, int family_type, int errdie_flag) {
  const bool silent = family_type < 0;
  const int family = silent ? -family_type : family_type;
  char msg[CMOERR_ERRBUFF_SIZE];
  msg[0] = 0;
  const char *dealname = cmop->cmo_dealname ? cmop->cmo_dealname : "";
  const int n = trblkname_ith_bpct(cmop, name, 1);
  const char *bad_block = n ? "Bad block name specification (\"trname#X\")" : "";
  TRANCHE *t = get_tranche_trp_choice(cmop, name);
  int result = -1;
  if (!t) {
    snprintf(msg, sizeof msg, "For deal %.200s tranche \"%.200s\" not yet declared. %s", dealname, name, bad_block);
  } else if (n < 0) {
    // A block position that is no number names no block.
    snprintf(msg, sizeof msg, "For deal %.200s tranche \"%.200s\" %s", dealname, name, bad_block);
  } else if (family == FAMILY_TRANCHE) {
    if (n == 0)
      result = t->t_trancheno;
    else
      snprintf(msg, sizeof msg, "For deal %.200s  %.200s is not allowed in TBAL family of functions %s", dealname,
               name, bad_block);
  } else if (family == FAMILY_BLOCK || family == FAMILY_BLOCK_ARG) {
    int nblocks = 0;
    for (const BLOCKPCT *bp = t->t_binfop; bp; bp = bp->bpct_next)
      nblocks++;
    if (nblocks == 0) {
      snprintf(msg, sizeof msg,
               "For deal %.200s tranche \"%.200s\" has no dependent blocks - model may need a \"DEFINE TRANCHE ...\" "
               "statement",
               dealname, name);
    } else if (nblocks == 1) {
      if (n <= 1)
        result = t->t_binfop->bpct_blockno;
      else
        snprintf(msg, sizeof msg,
                 "For deal %.200s tranche \"%.200s\" has only one dependent block. Incorrect block \"%.200s#%d\" ",
                 dealname, name, name, n);
    } else if (n == 0) {
      snprintf(msg, sizeof msg,
               "For deal %.200s tranche \"%.200s\" dependent block #X notation is required for multi-block tranche. "
               "%s",
               dealname, name, bad_block);
    } else if (n > nblocks) {
      snprintf(msg, sizeof msg,
               "For deal %.200s tranche \"%.200s\" has only %d dependent blocks. Incorrect block \"%.200s#%d\" ",
               dealname, name, nblocks, name, n);
    } else {
      const BLOCKPCT *bp = t->t_binfop;
      for (int i = 1; i < n; i++)
        bp = bp->bpct_next;
      result = bp->bpct_blockno;
    }
  } else {
    snprintf(msg, sizeof msg,
             "For deal %.200s tranche (%.200s) Quoted string parameter can only be used within BBAL- or TBAL-style "
             "functions",
             dealname, name);
  }
  if (result >= 0)
    return result;
  if (!silent) {
    CMOERR *errp = cm_get_cur_cmoerrp(cmop);
    snprintf(errp->cmoerr_errbuff, sizeof errp->cmoerr_errbuff, "%s", msg);
    if (errdie_flag)
      cm_errdie(cmop, 0, nullptr, msg, "", "");
  }
  return -1;
}

int cm_pars_trno(CMO *cmop) {
  // The quote opens the name: it is only looked at here.
  if (!pars_peek_char(cmop, '"'))
    pars_exact_char(cmop, '"');
  cm_pars_tmp_trname(cmop);
  char name[21];
  memcpy(name, cmop->cmo_tmp_trname, sizeof name);
  const int trno = get_tranche_int_choice(cmop, name);
  if (trno < 0) {
    char msg[CMOERR_ERRBUFF_SIZE];
    snprintf(msg, sizeof msg, "Tranche %.1900s must be declared before use", cm_longname(cmop->cmo_tmp_trname));
    cm_errdie(cmop, 0, nullptr, msg, "", "");
  }
  return trno;
}

// References to collateral groups and credit enhancements at the token
// cursor, and the separators of block and tranche lists.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "deal/cmoutil.h"
#include "parser/cmolex.h"

namespace {

constexpr int GROUP_NAME_LEN = 20;

char *skip_blanks(CMO *cmop) {
  char *p = cmop->cmo_pars_tknp;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  cmop->cmo_pars_tknp = p;
  return p;
}

// A fatal error; when the deal's error handling lets it pass the parse stops
// all the same, as what follows would work on a group that is not there.
[[noreturn]] void fatal(CMO *cmop, const char *msg) {
  cm_errdie(cmop, 0, nullptr, msg, "", "");
  CMO_LONGJMP(cmop, CMO_JUMP_PARSE);
}

CMO__GROUP *existing_group(CMO *cmop, int groupno) {
  if (cmop->cmo_vgroupp && groupno >= 0 && groupno <= cmop->cmo_max_groupno && cmop->cmo_vgroupp[groupno])
    return cmop->cmo_vgroupp[groupno];
  char msg[64];
  snprintf(msg, sizeof msg, "can't find GROUP# %d ", groupno);
  fatal(cmop, msg);
}

// Deals of this age have the by-name rules of groups checked strictly.
bool recent_for_group_names(CMO *cmop) {
  if (cmop->cmo_xinfo.xi_cdi_ctrlno)
    return cmop->cmo_cdi_create_date > 20030101;
  return cmop->cmo_deal_settle_date > (cmop->cmo_cdi_is_encrypted ? 20000430 : 19980430);
}

void check_at(CMO *cmop, int level, const char *msg) {
  if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= level)
    cm_errdie_checking(cmop, level, msg);
}

bool all_digits(const char *s) {
  if (!*s)
    return false;
  for (; *s; s++)
    if (!cm_lex_digit((unsigned char)*s))
      return false;
  return true;
}

bool is_obsolete(CMO *cmop, const char *longname) {
  const STRVECT *v = cmop->cmo_obsolete_groupnames_strv;
  for (int i = 0; v && i < v->strv_n; i++)
    if (v->strv_str[i] && strcmp(v->strv_str[i], longname) == 0)
      return true;
  return false;
}

// The quoted group name at the cursor; a long name is embedded in the buffer.
void read_group_name(CMO *cmop, char *name) {
  if (*skip_blanks(cmop) != '"')
    fatal(cmop, "Group name must be quoted by \"\"");
  cm_pars_item_name(cmop, name, GROUP_NAME_LEN, 1, "Group");
}

// Releases the long name a parsed name carries when no group took it over.
struct NameGuard {
  CMO *cmop;
  char *name;
  bool handed_over = false;
  ~NameGuard() {
    if (!handed_over)
      cmo_free_embed_longname(cmop, name);
  }
};

int group_by_number(CMO *cmop) {
  const int groupno = (int)pars_longint(cmop);
  CMO__GROUP *g = cm_setup_group(cmop, groupno);
  if (cmop->cmo_parsing_what == 1 && g->group_name[0]) {
    const char *gname = cm_longname(g->group_name);
    char msg[CMOERR_ERRBUFF_SIZE];
    if (strncmp(gname, "XRS_", 4) == 0)
      snprintf(msg, sizeof msg, "Group with name (%d) must be declared before any PASS_THRU_RATE declaration", groupno);
    else
      snprintf(msg, sizeof msg, "Group with name (\"%.200s\") may not be accessed by group number (%d)", gname,
               groupno);
    fatal(cmop, msg);
  }
  return groupno;
}

int group_by_name(CMO *cmop) {
  char name[GROUP_NAME_LEN + 1];
  read_group_name(cmop, name);
  NameGuard guard{cmop, name};
  int groupno = get_group_int_choice(cmop, name);
  if (groupno >= 0) {
    existing_group(cmop, groupno);
    return groupno;
  }
  const char *longname = cm_longname(name);
  char msg[CMOERR_ERRBUFF_SIZE];
  if (all_digits(longname)) {
    const long n = strtol(longname, nullptr, 10);
    if (cmop->cmo_vgroupp && n <= cmop->cmo_max_groupno && cmop->cmo_vgroupp[n]) {
      snprintf(msg, sizeof msg, "Group with number (%ld) may not be accessed by quoted group name (\"%.200s\")", n,
               longname);
      check_at(cmop, recent_for_group_names(cmop) ? 10 : 999, msg);
    }
  }
  if (is_obsolete(cmop, longname)) {
    snprintf(msg, sizeof msg, "Group name \"%.200s\" is obsolete and can't be used", longname);
    fatal(cmop, msg);
  }
  groupno = cmop->cmo_vgroupp ? cmop->cmo_max_groupno + 1 : 1;
  CMO__GROUP *g = cm_setup_group(cmop, groupno);
  memcpy(g->group_name, name, sizeof name);
  guard.handed_over = true;
  return groupno;
}

}  // namespace

int cm_pars_group(CMO *cmop) {
  const int groupno = cm_lex_digit((unsigned char)*skip_blanks(cmop)) ? group_by_number(cmop) : group_by_name(cmop);
  if (cmop->cmo_parsing_what == 1)
    existing_group(cmop, groupno)->group_referenced_in_payrules |= 0x01;
  return groupno;
}

int cm_pars_maybe_group(CMO *cmop) {
  if (!pars_maybe_len(cmop, "GROUP") && !pars_maybe_len(cmop, "CLASS"))
    return 0;
  return cm_pars_group(cmop);
}

int cm_pars_maybe_obsolete_group(CMO *cmop, int allow_new) {
  if (!pars_maybe_len(cmop, "GROUP") && !pars_maybe_len(cmop, "CLASS"))
    return 0;
  if (cm_lex_digit((unsigned char)*skip_blanks(cmop)))
    return cm_pars_group(cmop);
  char name[GROUP_NAME_LEN + 1];
  read_group_name(cmop, name);
  NameGuard guard{cmop, name};
  int groupno = get_group_int_choice(cmop, name);
  if (groupno < 0 && allow_new) {
    const char *longname = cm_longname(name);
    if (!cmop->cmo_obsolete_groupnames_strv)
      cmop->cmo_obsolete_groupnames_strv = orvelsys_strv_init(10, &cmop->cmo_orvelsys, nullptr);
    orvelsys_strv_add(cmop->cmo_obsolete_groupnames_strv, orvelsys_cpymalloc(longname, &cmop->cmo_orvelsys, nullptr),
                      &cmop->cmo_orvelsys, nullptr);
    // Placeholder groups for obsolete names come with the update-file reader.
    if (cmop->cmo_allow_setup_obsolete_groups)
      cm_errdie(cmop, 0, nullptr, "not yet supported: obsolete groups", "", "");
    groupno = get_group_int_choice(cmop, name);
  }
  return groupno < 0 ? -1 : groupno;
}

int cm_pars_creditno(CMO *cmop) {
  if (cm_lex_digit((unsigned char)*skip_blanks(cmop)))
    return (int)pars_longint(cmop);
  char name[GROUP_NAME_LEN + 1];
  cm_pars_Xtrname(cmop, name);
  const CREDIT *credp = get_credit_credp_choice(cmop, name);
  if (!credp) {
    char msg[CMOERR_ERRBUFF_SIZE];
    snprintf(msg, sizeof msg, "Credit enhancement: %.200s not yet declared", cm_longname(name));
    fatal(cmop, msg);
  }
  // A credit enhancement's number is its place in the deal's list.
  int creditno = 0;
  while (creditno < cmop->cmo_n_credits && cmop->cmo_credit_list[creditno] != credp)
    creditno++;
  return creditno + 1;
}

int pars_block_separator(CMO *cmop) {
  const char c = *skip_blanks(cmop);
  if (c == '+' || c == ',' || c == '&') {
    cmop->cmo_pars_tknp++;
    return 1;
  }
  return 0;
}

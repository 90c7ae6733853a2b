// The deal's calendar anchors: the issue record with its REMIC flag, the
// settlement record (and DEAL_SETTLEMENT_INFO) with its optional dates, and
// the revision records that also date the deal file when it has no control
// number.
#include <cstdio>
#include <cstring>

#include "parser/cmolex.h"
#include "parser/cmopars_collat.h"

namespace {

const char *const optional_date_list[] = {"?????", "SETTLEMENT", "TERMINATE", "EFFECTIVE", "CUTOFF", nullptr};
enum { OPTDATE_NONE, OPTDATE_SETTLEMENT, OPTDATE_TERMINATE, OPTDATE_EFFECTIVE, OPTDATE_CUTOFF };

int checking_level(CMO *cmop) { return cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level; }

void check_at(CMO *cmop, int level, const char *msg) {
  if (checking_level(cmop) >= level)
    cm_errdie_checking(cmop, level, msg);
}

const char *deal_name(const CMO *cmop) { return cmop->cmo_dealname ? cmop->cmo_dealname : ""; }

bool is_child(const CMO *cmop) { return cmop->cmo_where_is_mommy != nullptr; }

// Deals modelled recently enough for the revision checks; older files carry
// dates that were never kept consistent.
bool new_enough_for_revisions(const CMO *cmop) {
  if (cmop->cmo_xinfo.xi_cdi_ctrlno)
    return cmop->cmo_cdi_create_date > 20030801;
  return cmop->cmo_deal_settle_date > (cmop->cmo_cdi_is_encrypted ? 20000430 : 19980430);
}

bool revision_checked(const CMO *cmop) {
  return !is_child(cmop) && !cmop->cmo_deal_is_info_only && !cmop->cmo_to_ocmo_deal_paid_down_date &&
         new_enough_for_revisions(cmop);
}

void set_settle_date(CMO *cmop, long date) {
  if (cmop->cmo_deal_settle_date)
    cm_errdie(cmop, 0, nullptr, "Multiple deal settlement dates", "", "");
  cmop->cmo_deal_settle_date = date;
}

bool exploded_pool_update(const CMO *cmop) { return cmop->cmo_is_exploded_pool && cmop->cmo_parsing_what == 2; }

void duplicate_date(CMO *cmop, long already, const char *what) {
  if (!already || checking_level(cmop) < 12)
    return;
  char msg[CMOERR_ERRBUFF_SIZE];
  snprintf(msg, sizeof msg, "For deal %.200s multiple %s dates", deal_name(cmop), what);
  cm_errdie_checking(cmop, 12, msg);
}

long terminate_date(CMO *cmop) {
  long date = pars_date_chk_errlevel(cmop, 0);
  int parsed = 0;
  BUSINESSDAY *bdp = cmo_pars_businessday(cmop, 0, &parsed);
  if (!bdp)
    return date;
  struct Release {
    CMO *cmop;
    BUSINESSDAY *bdp;
    ~Release() { cmo_free_businessdayp(cmop, &bdp); }
  } release{cmop, bdp};
  bdp->bd_centerp = cm_setup_bdcenter_TS(cm_get_cur_cmoenvp(cmop), cmop, CMO_DEAL_BDC_NAME, 1);
  if (date > 19759999 && date < 21751232)
    date = cmo_adjust_bday(cmop, date, bdp, nullptr, nullptr, nullptr, 0);
  return date;
}

}  // namespace

int cm_default_remic_flag(CMO *cmop) {
  const char *name = deal_name(cmop);
  switch (cmop->cmo_deal_category) {
  case 0: {
    static const char *const not_remic[] = {"FNMS", "FHLS", "FHLC", "FHLT", "FHLE"};
    for (const char *prefix : not_remic)
      if (strncmp(name, prefix, 4) == 0)
        return 1;
    if (strncmp(name, "FNM", 3) == 0 && strlen(name) >= 6 && (name[5] == 'C' || name[5] == 'R'))
      return 1;
    return 2;
  }
  case 1:
    return 2;
  case 2: {
    const int type = cmop->cmo_vasset_types ? cmop->cmo_vasset_types[0] : -1;
    if (type == 0 || type == 3 || type == 4 || type == 9)
      return 2;
    if (type >= 1 && type <= 30)
      return 1;
    cm_errdie(cmop, 0, nullptr, "CM_DEFAULT_REMIC_FLAG: unknown assetback type", "", "");
    return 2;
  }
  default:
    if (cmop->cmo_deal_category >= 3 && cmop->cmo_deal_category <= 10)
      return 1;
    cm_errdie(cmop, 0, nullptr, "CM_DEFAULT_REMIC_FLAG: unknown deal category", "", "");
    return 2;
  }
}

void cm_pars_issue_date(CMO *cmop) {
  if (cmop->cmo_deal_issue_date)
    cm_errdie(cmop, 0, nullptr, "Multiple deal issue dates", "", "");
  pars_maybe_len(cmop, "DATE");
  pars_maybe_char(cmop, ':');
  cmop->cmo_deal_issue_date = pars_date_chk_errlevel(cmop, 999);
  if (pars_maybe_len(cmop, "REMIC"))
    cmop->cmo_remic_flag = 2;
  else if (pars_maybe_len(cmop, "NON_REMIC") || pars_maybe_len(cmop, "NOT_REMIC"))
    cmop->cmo_remic_flag = 1;
  else
    cmop->cmo_remic_flag = (char)cm_default_remic_flag(cmop);
}

void cmo_pars_settl(CMO *cmop, int parsing_deal_settle_info) {
  bool gave_settlement = false;
  if (!parsing_deal_settle_info) {
    pars_maybe_len(cmop, "DATE");
    pars_maybe_char(cmop, ':');
    const long date = pars_date_chk_errlevel(cmop, 0);
    if (exploded_pool_update(cmop)) {
      cmop->cmo_mega_cdu_settle_date = date;
      if (pars_maybe_len(cmop, "MBS_DELAY_DAYS"))
        cm_errdie(cmop, 0, nullptr, "not yet supported: MBS_DELAY_DAYS", "", "");
      return;
    }
    set_settle_date(cmop, date);
    gave_settlement = true;
  }
  for (;;) {
    const int kind = pars_ith_name_from_list2(cmop, optional_date_list, 0, 0, 0, OPTDATE_NONE);
    if (kind == OPTDATE_NONE)
      break;
    if (kind == OPTDATE_SETTLEMENT) {
      const long date = pars_date_chk_errlevel(cmop, 0);
      if (exploded_pool_update(cmop)) {
        cmop->cmo_mega_cdu_settle_date = date;
        return;
      }
      set_settle_date(cmop, date);
      gave_settlement = true;
    } else if (kind == OPTDATE_TERMINATE) {
      duplicate_date(cmop, cmop->cmo_deal_terminate_info.cmo_deal_terminate_date, "TERMINATE");
      const long date = terminate_date(cmop);
      cmop->cmo_deal_terminate_info.cmo_deal_terminate_date = date;
      cmop->cmo_xinfo.xi_deal_terminate_date = date;
      cmop->cmo_current_deal_terminate_date = date;
    } else if (kind == OPTDATE_EFFECTIVE) {
      duplicate_date(cmop, cmop->cmo_xinfo.xi_deal_effective_date, "EFFECTIVE");
      cmop->cmo_xinfo.xi_deal_effective_date = pars_date_chk_errlevel(cmop, 0);
    } else {
      duplicate_date(cmop, cmop->cmo_xinfo.xi_collat_cutoff_date, "CUTOFF");
      cmop->cmo_xinfo.xi_collat_cutoff_date = pars_date_chk_errlevel(cmop, 0);
    }
  }
  if (checking_level(cmop) < 12)
    return;
  if (pars_data_remains(cmop))
    cm_errdie_checking(cmop, 12,
                       parsing_deal_settle_info ? "unknown info on DEAL_SETTLEMENT_INFO line"
                                                : "unknown info on SETTLEMENT DATE: line");
  if (!gave_settlement || cmop->cmo_poolscf_parent_cmop)
    return;
  char msg[CMOERR_ERRBUFF_SIZE];
  if (revision_checked(cmop)) {
    const bool ctrlno = cmop->cmo_xinfo.xi_cdi_ctrlno != 0;
    // Without a control number the file's age is unknown, so today stands for it.
    const long against = ctrlno ? cmop->cmo_cdi_create_date : today_yyyymmdd(0);
    if (cmop->cmo_cdi_revised_date > 0 && cmop->cmo_cdi_revised_date < against) {
      snprintf(msg, sizeof msg, "Revised date %ld is earlier than CDI create date %ld", cmop->cmo_cdi_revised_date,
               against);
      cm_errdie_checking(cmop, 12, msg);
    }
  }
  if (const CMO *parent = cmop->cmo_where_is_mommy) {
    if (parent->cmo_start_paydate < cmop->cmo_deal_settle_date) {
      snprintf(msg, sizeof msg,
               "Child deal %.200s settlement date %ld is later than parent deal %.200s next payment date  %ld",
               deal_name(cmop), cmop->cmo_deal_settle_date, deal_name(parent), parent->cmo_start_paydate);
      cm_errdie_checking(cmop, 12, msg);
    }
  }
}

void cm_pars_revised(CMO *cmop) {
  pars_maybe_char(cmop, ':');
  const long date = pars_maybe_len(cmop, "TODAY") ? today_yyyymmdd(0) : pars_date_chk_errlevel(cmop, 0);
  if (date < cmop->cmo_cdi_revised_date) {
    if (revision_checked(cmop))
      check_at(cmop, 12, "Revision dates should be in ascending order");
  } else {
    cmop->cmo_cdi_revised_date = date;
  }
  if (cmop->cmo_xinfo.xi_cdi_ctrlno)
    return;
  cmop->cmo_cdi_approx_create_date = 1;
  if (!cmop->cmo_cdi_create_date || cmop->cmo_cdi_create_date > date)
    cmop->cmo_cdi_create_date = date;
  if (cmop->cmo_cdi_modify_date < date)
    cmop->cmo_cdi_modify_date = date;
}

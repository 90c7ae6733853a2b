// The positional fields of a collateral line (identifier, agency, coupon,
// factor, balance, fee, terms), a pool's state and address, and its age.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "parser/cmolex.h"
#include "parser/cmopars_collat.h"
#include "payment/cmosymbl.h"

namespace {

constexpr int AGENCY_CASH = 4;
constexpr int CATEGORY_CASH = 9;
constexpr int DEAL_CATEGORY_AGENCY = 0, DEAL_CATEGORY_PRIVATE = 1, DEAL_CATEGORY_WL = 2;
constexpr int ASSET_TYPE_COMMERCIAL = 9;
constexpr int TOLERANCE_COLLAT_WAC = 17;
constexpr double COLLAT_WAC_DEFAULT = 100.0;
constexpr int UNSET_TERM = -999;
constexpr double UNSET_DBL = -1e20;
constexpr unsigned SERV_REMTERM_AS_DATE = 0x80000;
constexpr unsigned SERV_NEEDS_LOAN_HOOK = 0x4;
constexpr unsigned SERV_SEASONED = 0x20000;
constexpr unsigned SERV2_MARKER_ONLY = 0x80;
constexpr unsigned COLL_FEATURE_NEGATIVE_FACTOR = 0x10;
constexpr int SEASONED_WALA = 30;

int checking_level(CMO *cmop) { return cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level; }

void check_err(CMO *cmop, int level, const char *msg) {
  if (checking_level(cmop) >= level)
    cm_errdie_checking(cmop, level, msg);
}

void fatal(CMO *cmop, const char *msg) { cm_errdie(cmop, 0, nullptr, msg, "", ""); }

std::string set_twice(const char *field) {
  return std::string(field) + " set too late or twice. If referred in the preceding formula, use INIT there";
}

// A field stated once: a different later value wins after its check.
void set_once(CMO *cmop, double *field, double value, const char *name, int level) {
  if (*field != UNSET_DBL && *field != value)
    check_err(cmop, level, set_twice(name).c_str());
  *field = value;
}

void set_once(CMO *cmop, int *field, int value, const char *name, int level) {
  if (*field != UNSET_TERM && *field != value)
    check_err(cmop, level, set_twice(name).c_str());
  *field = value;
}

CMO_PISERV_INFO *piserv_for_writing(CMO *cmop, POOL_INFO *pip) {
  if (!pip->pi_servp)
    cm_malloc_piservp(cmop, pip);
  pip->pi_servp->cmpiserv2_flags &= ~SERV2_MARKER_ONLY;
  return pip->pi_servp;
}

double collat_wac_tolerance(CMO *cmop) {
  const CMO_TOLERANCE *t = cmop->cmo_v_tolerancep[TOLERANCE_COLLAT_WAC];
  if (!t)
    return COLLAT_WAC_DEFAULT;
  return cm_tolerance_val(cmop, const_cast<CMO_TOLERANCE *>(t), 0);
}

bool deal_first_asset_is(const CMO *cmop, int asset_type) {
  return cmop->cmo_vasset_types && cmop->cmo_vasset_types[0] == asset_type;
}

}  // namespace

void cm_pars_wac(CMO *cmop, POOL_INFO *pip, POOL_INFO *save_master_list_pip, int setvar_error_level) {
  char msg[CMOERR_ERRBUFF_SIZE];
  if (pars_maybe_len(cmop, "COMPONENT")) {
    pip->pi_component_loan = 1;
    if (cmop->cmo_use_class_pvcf == 1)
      fatal(cmop, "Deal with CLASS_FORECAST()/PV_CLASS() can't use COMPONENT loans.");
    if (cmop->cmo_deal_category == DEAL_CATEGORY_WL && deal_first_asset_is(cmop, ASSET_TYPE_COMMERCIAL))
      cmop->cmo_deal_has_component_loan = 1;
    else
      fatal(cmop, "Component loan only works in commercial deals");
    cmop->cmo_deal_must_conv2pmt |= 1;
    pip->pi_netcoupon = 99;
  } else {
    const double coupon = pip->pi_coupon_is_wac ? pars_dbl_or_piexpr(cmop, pip, nullptr, PIEXPR_WAC) : pars_dbl(cmop);
    set_once(cmop, &pip->pi_netcoupon, coupon, "COUPON", setvar_error_level);
    if (save_master_list_pip)
      save_master_list_pip->pi_netcoupon = pip->pi_netcoupon;
  }
  const double tolerance = collat_wac_tolerance(cmop);
  if (pip->pi_netcoupon > tolerance) {
    snprintf(msg, sizeof msg,
             "Pool %s's coupon (%f) exceeds tolerance (%f).  To override this error message, set TOLERANCE COLLAT_WAC "
             "value",
             pip->pi_pnum, pip->pi_netcoupon, tolerance);
    fatal(cmop, msg);
  }
}

void cm_pars_loanid(CMO *cmop, POOL_INFO *pip, int is_master_list) {
  char msg[CMOERR_ERRBUFF_SIZE];
  if (is_master_list) {
    cm_pars_item_name(cmop, pip->pi_pnum, 20, 1, pip->pi_pnum);
  } else {
    char id[21] = "";
    cm_pars_item_name(cmop, id, 20, 1, id);
    const std::string given = cm_longname(id), have = cm_longname(pip->pi_pnum);
    cmo_free_embed_longname(cmop, id);
    if (given != have) {
      snprintf(msg, sizeof msg, "CDU loan id %.900s is not the same as CDI loan id %.900s", given.c_str(), have.c_str());
      fatal(cmop, msg);
    }
  }
  if (pars_maybe_word(cmop, "SNAME")) {
    const std::string longname = cm_longname(pip->pi_pnum);
    if (longname == pip->pi_pnum) {
      snprintf(msg, sizeof msg, "SNAME only allowed for long LOANID (%.900s)", pip->pi_pnum);
      fatal(cmop, msg);
    }
    char shortname[21] = "";
    cm_pars_item_name(cmop, shortname, 20, 0, "SNAME");
    const char *s = shortname[0] == '@' ? shortname + 1 : shortname;
    if (strlen(s) > 9) {
      snprintf(msg, sizeof msg, "SNAME too long (%s)", s);
      fatal(cmop, msg);
    }
    // The short name takes the place of the key that held the long name's copy.
    cmo_free_embed_longname(cmop, pip->pi_pnum);
    snprintf(pip->pi_pnum, sizeof pip->pi_pnum, "%s", s);
    if (cm_embed_longname_in_shortname2(cmop, 2, pip->pi_pnum, 20, longname.c_str(), (int)longname.size(), 1) != 0) {
      snprintf(msg, sizeof msg, "SNAME too long (%s)", s);
      fatal(cmop, msg);
    }
  }
  if (pars_maybe_word(cmop, "CUSIP")) {
    char *p = cmop->cmo_pars_tknp;
    while (cm_lex_blank((unsigned char)*p))
      p++;
    size_t n = 0;
    while (p[n] && !cm_lex_blank((unsigned char)p[n]))
      n++;
    if (n != 9) {
      cm_errdie_with_syntax_at_msg(cmop, p, "CUSIP expected here");
      return;
    }
    char cusip[10];
    memcpy(cusip, p, 9);
    cusip[9] = 0;
    cmop->cmo_pars_tknp = p + 9;
    const int category = cmop->cmo_deal_category;
    if (category != DEAL_CATEGORY_AGENCY && category != DEAL_CATEGORY_PRIVATE) {
      snprintf(msg, sizeof msg, "For deal %.200s pool %s CUSIP allowed only for AGENCY_ADMIN or PRIVATE deals ",
               cmop->cmo_dealname, pip->pi_pnum);
      check_err(cmop, 1, msg);
    } else if (strlen(pip->pi_pnum) == 6 && pip->pi_pnum[0] != '@') {
      // The CUSIP rides behind the pool number's end.
      pip->pi_pnum[7] = '@';
      memcpy(pip->pi_pnum + 8, cusip, 10);
    } else {
      snprintf(msg, sizeof msg, "For deal %.200s pool %.900s CUSIP allowed only for 6 char pool number ",
               cmop->cmo_dealname, cm_longname(pip->pi_pnum));
      check_err(cmop, 1, msg);
    }
  }
  if (pars_peek_char(cmop, '"')) {
    const OCMOMISC_ALTEROPT *opt = cmop->cmo_alteroptp;
    if (opt && (opt->alto_ignore_descriptive_info & 1)) {
      cm_skip_past_end_of_quoted_string(cmop);
    } else {
      LOANATTR *la = cm_pars_make_loanattrp(cmop, pip);
      cm_pars_quoted_string(cmop, &la->loanattr_name, 1, 1, "Loan's comm'l \"name\"", pip->pi_pnum);
    }
  }
}

void cm_pars_servfee(CMO *cmop, POOL_INFO *pip, POOL_INFO *save_master_list_pip, int setvar_error_level) {
  int parsed = 0;
  DAYCOUNT *dc = cm_pars_daycount(cmop, pip, nullptr, 0, &parsed);
  if (parsed || dc) {
    if (pip->pi_servp)
      cmo_free_daycountp(cmop, &pip->pi_servp->cmpiserv_serv_daycountp);
    pip->pi_serv_daycount_method = 0;
    if (dc) {
      CMO_PISERV_INFO *s = piserv_for_writing(cmop, pip);
      s->cmpiserv_flags |= SERV_NEEDS_LOAN_HOOK;
      s->cmpiserv_serv_daycountp = dc;
      pip->pi_serv_daycount_method = dc->dc_method;
    }
  }
  int bd_parsed = 0;
  BUSINESSDAY *bd = cmo_pars_businessday(cmop, 0, &bd_parsed);
  if (bd_parsed)
    pip->pi_serv_businessday_method = bd ? bd->bd_method : 0;
  cmo_free_businessdayp(cmop, &bd);
  const double fee = pars_dbl_or_piexpr(cmop, pip, nullptr, PIEXPR_SERVFEE);
  set_once(cmop, &pip->pi_servfee, fee, "SERVFEE", setvar_error_level);
  if (save_master_list_pip)
    save_master_list_pip->pi_servfee = pip->pi_servfee;
}

void cm_pars_origbal(CMO *cmop, POOL_INFO *pip, POOL_INFO *save_master_list_pip, int setvar_error_level) {
  const double bal = pars_dbl_noneg(cmop);
  set_once(cmop, &pip->pi_origbal, bal, "ORIGBAL", setvar_error_level);
  if (save_master_list_pip)
    save_master_list_pip->pi_origbal = pip->pi_origbal;
}

void cm_pars_remterm(CMO *cmop, POOL_INFO *pip, POOL_INFO *save_master_list_pip, long *loc_date,
                     int setvar_error_level) {
  char msg[CMOERR_ERRBUFF_SIZE];
  long date = 0;
  int term = pars_int_or_loan_date(cmop, pip, LOANDATE_REMTERM, &date);
  if (date) {
    if (cmop->cmo_generic_instr_string && term < 1 && date > cmop->cmo_bond_settle_date)
      term = 1;
    CMO_PISERV_INFO *s = piserv_for_writing(cmop, pip);
    s->cmpiserv_flags |= SERV_REMTERM_AS_DATE;
    s->cmpiserv_odd_lastpay_date = date;
  }
  if (loc_date)
    *loc_date = date;
  if (term < 0) {
    snprintf(msg, sizeof msg, "For deal %.200s loan %s has negative remterm %d", cmop->cmo_dealname, pip->pi_pnum,
             term);
    check_err(cmop, 1, msg);
    term = 0;
  }
  if (term == 0 && pip->pi_factors[0] >= 5e-5) {
    if (!cmop->cmo_where_is_mommy) {
      snprintf(msg, sizeof msg, "Loan %s has zero remterm and non-zero factor %f", pip->pi_pnum, pip->pi_factors[0]);
      check_err(cmop, 10, msg);
    }
    term = 1;
  }
  set_once(cmop, &pip->pi_remterm, term, "REMTERM/MATURITY", setvar_error_level);
  if (save_master_list_pip)
    save_master_list_pip->pi_remterm = pip->pi_remterm;
}

void cm_pars_origterm(CMO *cmop, POOL_INFO *pip, long *loc_date, int setvar_error_level) {
  char msg[CMOERR_ERRBUFF_SIZE];
  long date = 0;
  int term = 0;
  if (pars_peek_char(cmop, '(')) {
    term = (int)pars_longint(cmop);
  } else {
    term = pars_int_or_loan_date(cmop, pip, LOANDATE_ORIGTERM, &date);
    if (date && cmop->cmo_generic_instr_string && term <= 0 && date > cmop->cmo_bond_settle_date)
      term = 1;
  }
  if (loc_date)
    *loc_date = date;
  if (term < 0) {
    snprintf(msg, sizeof msg, "For deal %.200s loan %s has negative origterm %d", cmop->cmo_dealname, pip->pi_pnum,
             term);
    check_err(cmop, 1, msg);
    term = 0;
  }
  set_once(cmop, &pip->pi_origterm, term, "ORIGTERM", setvar_error_level);
}

void cm_pars_factor(CMO *cmop, POOL_INFO *pip, POOL_INFO *save_master_list_pip, int setvar_error_level) {
  const double f = pars_dbl(cmop);
  set_once(cmop, &pip->pi_factors[0], f, "FACTOR", setvar_error_level);
  if (save_master_list_pip)
    save_master_list_pip->pi_factors[0] = pip->pi_factors[0];
  pip->pi_factors[1] = pip->pi_factors[2] = pip->pi_factors[0];
  if (pip->pi_agency == AGENCY_CASH)
    pip->pi_factors[0] = pip->pi_factors[1] = pip->pi_factors[2] = 1;
  if (pip->pi_factors[0] < 0)
    cmop->cmo_coll_has_feature |= COLL_FEATURE_NEGATIVE_FACTOR;
}

void cm_pars_agency(CMO *cmop, POOL_INFO *pip) {
  pip->pi_agency = pars_agency(cmop);
  if (pip->pi_agency != AGENCY_CASH)
    return;
  if (pip->pi_category != 0 && pip->pi_category != CATEGORY_CASH && checking_level(cmop) >= 0)
    fatal(cmop, "conflicting Asset Category");
  pip->pi_category = CATEGORY_CASH;
  pip->pi_remterm = pip->pi_bvremterm = pip->pi_origterm = 1;
}

void cm_adjust_gtpm_term(CMO *cmop, POOL_INFO *pip) {
  constexpr int GTPM_PREFUNDED = 4;
  if (pip->pi_gtpm_flag == GTPM_PREFUNDED)
    cm_errdie(cmop, 0, nullptr, "not yet supported: prefunding", "", "");
}

int cm_pars_wala(CMO *cmop, POOL_INFO *pip) {
  if (!pars_maybe_char(cmop, ':'))
    return UNSET_TERM;
  if (pars_maybe_word(cmop, "SEASONED")) {
    if (pip) {
      if (!pip->pi_servp)
        cm_malloc_piservp(cmop, pip)->cmpiserv2_flags |= SERV2_MARKER_ONLY;
      pip->pi_servp->cmpiserv_flags |= SERV_SEASONED;
    }
    return SEASONED_WALA;
  }
  if (pip)
    return pars_int_or_loan_date(cmop, pip, LOANDATE_AGE, nullptr);
  return (int)pars_longint(cmop);
}

void pars_state(CMO *cmop, POOL_INFO *pip) {
  char msg[CMOERR_ERRBUFF_SIZE];
  POOL_INFO *owner = pip->pi_servp && pip->pi_servp->cmpiserv_top_pip ? pip->pi_servp->cmpiserv_top_pip : pip;
  if (pars_peek_char(cmop, '"')) {
    LOANATTR *la = cm_pars_make_loanattrp(cmop, pip);
    cm_pars_quoted_string(cmop, &la->loanattr_address, 1, 1, "Loan's comm'l \"address\"", pip->pi_pnum);
    if (la->loanattr_street_address || la->loanattr_city_address) {
      snprintf(msg, sizeof msg,
               "For deal %.200s loan %s improper combination of ADDRESS or CITY keyword and address after STATE ",
               cmop->cmo_dealname, pip->pi_pnum);
      check_err(cmop, 10, msg);
    }
  }
  pars_name_expand(cmop, owner->pi_state, ' ', 2, 2, "STATE must be 2 letters");
  char *p = cmop->cmo_pars_tknp;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  if (!cm_lex_digit((unsigned char)*p))
    return;
  pars_name_expand(cmop, owner->pi_zipcode, ' ', 5, 5, "Zipcode must be 5 chars");
  bool digits = true;
  for (const char *z = owner->pi_zipcode; *z; z++)
    digits = digits && cm_lex_digit((unsigned char)*z);
  const int level = cmop->cmo_real_collat_in_cdi ? 12 : 20;
  const bool exempt = cmop->cmo_deal_country_code ||
                      (cmop->cmo_where_is_mommy && cmop->cmo_parsing_what == 2 && cmop->cmo_matriarch_at_pricing);
  if (!digits && !exempt) {
    snprintf(msg, sizeof msg, "For deal %.200s loan %s  Zipcode must be numerical", cmop->cmo_dealname, pip->pi_pnum);
    check_err(cmop, level, msg);
  }
}

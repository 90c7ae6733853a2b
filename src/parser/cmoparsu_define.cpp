// The DEFINE statement: its kind word chooses the parser of the rest; the
// kinds that only set a deal flag, a name or a code are read here.
#include <cstdio>
#include <cstring>

#include "deal/cmo.h"
#include "deal/cmoutil.h"
#include "parser/cmodefine.h"
#include "parser/cmolex.h"

const char *const define_list[CM_N_DEFINE_KINDS + 1] = {"ABS_SUMMARY_INFO",
                                                        "ADDL_BVINFO",
                                                        "ALIAS",
                                                        "ASSET_RATING_INFO",
                                                        "BUSINESS_CENTER",
                                                        "CDOTEST",
                                                        "CLASS",
                                                        "COLLATVAR_OVER_PHASE",
                                                        "COMMON_ASSET_VALUES",
                                                        "CREDIT_ENHANCEMENT",
                                                        "DEALREF",
                                                        "DEAL_DATA_FROM_CHILD",
                                                        "DEAL_DETERMINED_ASSUMPTIONS",
                                                        "DEAL_MARKET_CATEGORY",
                                                        "DEFAULT_BALLOON_SCHED",
                                                        "DERIVED_INDEX_REF_FOR_34H",
                                                        "EXCHANGE",
                                                        "EXPENSE",
                                                        "FCP_METHOD",
                                                        "FEATURE_REQUIRED",
                                                        "FIRST_COLLAT_ACCRUAL",
                                                        "HEDGE",
                                                        "IDXFILE",
                                                        "INDEX",
                                                        "INDEX_DETERMINATION_DAY",
                                                        "LPL_METHOD",
                                                        "MACRO",
                                                        "OBSOLETE_GROUP_NAMES",
                                                        "OBSOLETE_PAYRULE_SECTIONS",
                                                        "OC_STRUCTURE",
                                                        "OPTIONAL_REDEMPTION",
                                                        "PAYRULE_SCRIPT",
                                                        "PAYRULE_SECTION",
                                                        "PAYRULE_SECTION_LAST_PAYRULES",
                                                        "PAYRULE_SECTION_NON_PAYMONTH",
                                                        "PAYWHAT",
                                                        "PHASE",
                                                        "POOL_TO_COLL_SHIFT",
                                                        "PREPAY",
                                                        "PROSPECTUS_GROUPS",
                                                        "PSEUDO_TRANCHE",
                                                        "PV_CLASS_CALC_WHEN",
                                                        "RATE_CURVE",
                                                        "RPL_METHOD",
                                                        "SCHEDULE",
                                                        "SETTINGS",
                                                        "SYMVAR",
                                                        "TABLE",
                                                        "TRANCHE",
                                                        "TRIGGER",
                                                        "TR_INDEXDEPS_ALL",
                                                        "VARNAMES",
                                                        "WTR_LEDGER",
                                                        "XRSFRAC",
                                                        nullptr};

enum {
  K_ASSET_RATING_INFO = 3,
  K_CLASS = 6,
  K_COLLATVAR_OVER_PHASE = 7,
  K_DEAL_MARKET_CATEGORY = 13,
  K_DEFAULT_BALLOON_SCHED = 14,
  K_DERIVED_INDEX_REF_FOR_34H = 15,
  K_EXCHANGE = 16,
  K_FEATURE_REQUIRED = 19,
  K_IDXFILE = 22,
  K_OBSOLETE_GROUP_NAMES = 27,
  K_OBSOLETE_PAYRULE_SECTIONS = 28,
  K_PAYRULE_SECTION_LAST_PAYRULES = 33,
  K_PAYRULE_SECTION_NON_PAYMONTH = 34,
  K_POOL_TO_COLL_SHIFT = 37,
  K_PROSPECTUS_GROUPS = 39,
  K_SYMVAR = 46,
  K_TRANCHE = 48,
  K_TR_INDEXDEPS_ALL = 50,
};

const char *const cmo_deal_market_category_list[33] = {"???",
                                                       "HOUSING_AUTHORITY",
                                                       "NON_RE_PERFORMING",
                                                       "CDO_CDO",
                                                       "CDO_TRUPS",
                                                       "CDO_CRE",
                                                       "CLO_CRE",
                                                       "CDO_CLO",
                                                       "AGENCY_ADMIN",
                                                       "LOAN",
                                                       "SMALL_BALANCE_CMBS",
                                                       "TRIPLE_NET_LEASE",
                                                       "DIGITAL_INFRASTRUCTURE",
                                                       "PACE",
                                                       "WHOLE_BUSINESS",
                                                       "SINGLE_FAMILY_RENTAL",
                                                       "AGENCY_MULTIFAMILY_MBS",
                                                       "AGENCY_MULTIFAMILY",
                                                       "SME",
                                                       "SME",
                                                       "BUSINESSLOAN",
                                                       "REVERSEMORTGAGE_PRIVATE",
                                                       "REVERSEMORTGAGE_HECM",
                                                       "MEGA",
                                                       "GIANT",
                                                       "PLATINUM",
                                                       "SUPER",
                                                       "POOL_MBS",
                                                       "POWER_SPORTS",
                                                       "AGENCY_RMBS",
                                                       "HOMEEQUITY_INVESTMENT",
                                                       "SOLAR",
                                                       nullptr};

const char *const cmo_deal_market_category_description_list[33] = {"???",
                                                                   "Housing Authority Bonds",
                                                                   "NPL/RPL",
                                                                   "CDO",
                                                                   "TruPS",
                                                                   "CRE CDO",
                                                                   "CRE CLO",
                                                                   "CLO",
                                                                   "Agency",
                                                                   "RMBS",
                                                                   "Small Balance Commercial",
                                                                   "Triple Net Lease",
                                                                   "Digital Infrastructure",
                                                                   "PACE",
                                                                   "Whole Business",
                                                                   "Single-Family Rental",
                                                                   "Agency Multifamily MBS",
                                                                   "Agency CMBS",
                                                                   "SME",
                                                                   "Balance Sheet CLO",
                                                                   "Business Loan",
                                                                   "Private Reverse Mortgage",
                                                                   "HECM Reverse Mortgage",
                                                                   "Fannie Mae Mega MBS",
                                                                   "Freddie Mac Giant MBS",
                                                                   "Ginnie Mae Platinum MBS",
                                                                   "Agency Super UMBS",
                                                                   "Agency Single-Family MBS",
                                                                   "Power Sports",
                                                                   "Agency RMBS",
                                                                   "Home Equity Investment",
                                                                   "Solar",
                                                                   nullptr};

const char *const balloonsched_list[6] = {"SCHED_AMORT", "SCHED_REMAIN", "SCHED_BOTH", "SCHED_ZERO", "SCHED_ALL",
                                          nullptr};

const char *const features_required_list[2] = {"3.1A_PAY_RECOLLAT_ANYGROUPS", nullptr};

static void symvar_not_built(CMO *cmop) {
  cm_errdie(cmop, 0, nullptr, "not yet supported: DEFINE SYMVAR", "", "");
  CMO_LONGJMP(cmop, CMO_JUMP_PARSE);
}

void cm_pars_symvar_define(CMO *cmop) { symvar_not_built(cmop); }

// The parsers of kinds read elsewhere, by kind number; an empty entry is a
// kind whose parser is still to be built.
static CM_DEFINE_KIND_FCN *kind_parsers() {
  static CM_DEFINE_KIND_FCN table[CM_N_DEFINE_KINDS] = {};
  static const bool ready = [] {
    table[K_SYMVAR] = cm_pars_symvar_define;
    table[K_TRANCHE] = cm_pars_define_tranche;
    table[K_CLASS] = cm_pars_define_classname;
    return true;
  }();
  (void)ready;
  return table;
}

static int kind_no(const char *word) {
  for (int i = 0; i < CM_N_DEFINE_KINDS; i++)
    if (strcmp(define_list[i], word) == 0)
      return i;
  return -1;
}

CM_DEFINE_KIND_FCN cm_define_kind_parser(const char *kind_word, CM_DEFINE_KIND_FCN fcn) {
  const int k = kind_word ? kind_no(kind_word) : -1;
  if (k < 0)
    return nullptr;
  CM_DEFINE_KIND_FCN old = kind_parsers()[k];
  kind_parsers()[k] = fcn;
  return old;
}

[[noreturn]] static void fatal(CMO *cmop, const char *msg) {
  cm_errdie(cmop, 0, nullptr, msg, "", "");
  CMO_LONGJMP(cmop, CMO_JUMP_PARSE);
}

// A check of a level: raised inside the error-checking bracket, only when
// the deal checks at that level.
static bool checks_at(CMO *cmop, int level) { return cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= level; }

static void check_failed(CMO *cmop, int level, const char *msg) { cm_errdie_checking(cmop, level, msg); }

static void call_kind_parser(CMO *cmop, int k) {
  if (CM_DEFINE_KIND_FCN f = kind_parsers()[k]) {
    f(cmop);
    return;
  }
  char msg[80];
  snprintf(msg, sizeof msg, "not yet supported: DEFINE %s", define_list[k]);
  fatal(cmop, msg);
}

static char *skip_blanks(CMO *cmop) {
  char *p = cmop->cmo_pars_tknp;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  return cmop->cmo_pars_tknp = p;
}

// A text in double quotes as written in the file (not upper-cased); a
// backslash before a double quote stands for the quote.
static char *pars_quoted_as_written(CMO *cmop, const char *what) {
  char *p = skip_blanks(cmop);
  if (*p != '"')
    cm_errdie_with_syntax_at_msg(cmop, p, "Expecting: \"\"\"");
  const char *raw = cm_pars_rawp(cmop, p);
  size_t i = 1, n = 0;
  while (raw[i] && raw[i] != '"') {
    i += raw[i] == '\\' && raw[i + 1] == '"' ? 2 : 1;
    n++;
  }
  if (raw[i] != '"') {
    char msg[120];
    snprintf(msg, sizeof msg, "Missing closing quote %s", what);
    fatal(cmop, msg);
  }
  auto *text = (char *)orvelsys_sizemalloc_raw((int64_t)n + 1, &cmop->cmo_orvelsys, nullptr);
  n = 0;
  for (size_t j = 1; j < i; j++) {
    if (raw[j] == '\\' && raw[j + 1] == '"')
      j++;
    text[n++] = raw[j];
  }
  text[n] = 0;
  cmop->cmo_pars_tknp = p + i + 1;
  return text;
}

static int position_in(const char *const *list, const char *text) {
  for (int i = 0; list[i]; i++)
    if (strcmp(list[i], text) == 0)
      return i;
  return -1;
}

static void free_text(CMO *cmop, char **loc) {
  orvelsys_free(*loc, 0, &cmop->cmo_orvelsys, nullptr);
  *loc = nullptr;
}

static void deal_market_category(CMO *cmop) {
  char *p = skip_blanks(cmop);
  int pos;
  char msg[700];
  if (*p == '"') {
    char *descr = pars_quoted_as_written(cmop, "parsing DEAL_MARKET_CATEGORY description");
    pos = position_in(cmo_deal_market_category_description_list, descr);
    if (pos < 1) {
      snprintf(msg, sizeof msg, "unknown DEAL_MARKET_CATEGORY descr: \"%.600s\"", descr);
      free_text(cmop, &descr);
      fatal(cmop, msg);
    }
    free_text(cmop, &descr);
  } else {
    char *word = cm_pars_word_malloc(cmop);
    pos = position_in(cmo_deal_market_category_list, word);
    if (pos < 1) {
      snprintf(msg, sizeof msg, "unknown DEAL_MARKET_CATEGORY: (%.600s)", word);
      free_text(cmop, &word);
      fatal(cmop, msg);
    }
    free_text(cmop, &word);
  }
  cmop->cmo_deal_market_category = (signed char)pos;
}

static void default_balloon_sched(CMO *cmop) {
  const int i = pars_ith_name_from_list2(cmop, balloonsched_list, 5, 1, 1, -1);
  if (i >= 0)
    cmop->cmo_default_balloon_sched = (char)i;
}

static void feature_required(CMO *cmop) {
  skip_blanks(cmop);
  char *name = pars_string2(cmop, '"');
  const int i = position_in(features_required_list, name);
  if (i < 0) {
    char msg[800];
    snprintf(msg, sizeof msg, "Deal %.200s:  \"%.500s\" is not a valid keyword for DEFINE FEATURE_REQUIRED ",
             cmop->cmo_dealname ? cmop->cmo_dealname : "", name);
    free_text(cmop, &name);
    fatal(cmop, msg);
  }
  free_text(cmop, &name);
  if (!cmop->cmo_features_required)
    cmop->cmo_features_required = (char *)orvelsys_sizemalloc_exact(3, &cmop->cmo_orvelsys, nullptr);
  cmop->cmo_features_required[i] = 1;
}

static void idxfile(CMO *cmop) {
  char *p = skip_blanks(cmop);
  if (*p == '"') {
    if (checks_at(cmop, 12)) {
      if (cmop->cmo_def_idx_filename)
        check_failed(cmop, 12, "Duplicated DEFINE IDXFILE line");
      if (cmop->cmo_internal_idx_info)
        check_failed(cmop, 12,
                     "DEFINE IDXFILE line found but DEFINE IDXFILE USE_INTERNAL_IDX_FILE already declared");
    }
    char *name = pars_string2(cmop, '"');
    if (!cm_idx_basename_is_safe(name)) {
      // The name becomes part of a path under the deal's directories.
      char msg[200];
      snprintf(msg, sizeof msg, "DEFINE IDXFILE expects a file name without directory: \"%.100s\"", name);
      free_text(cmop, &name);
      fatal(cmop, msg);
    }
    free_text(cmop, &cmop->cmo_def_idx_filename);
    cmop->cmo_def_idx_filename = name;
    return;
  }
  if (pars_maybe_len(cmop, "USE_INTERNAL_IDX_INFO")) {
    cmop->cmo_internal_idx_info = 1;
    if (pars_maybe_len(cmop, "SINCE")) {
      cmop->cmo_internal_idx_info_since = pars_date_chk_errlevel(cmop, 0);
    } else if (checks_at(cmop, 12) && cmop->cmo_def_idx_filename) {
      check_failed(cmop, 12,
                   "DEFINE IDXFILE USE_INTERNAL_IDX_INFO line found but DEFINE IDXFILE line previously declared");
    }
    return;
  }
  fatal(cmop, " DEFINE IDXFILE expects quoted \"IDX_filename\" or USE_INTERNAL_IDX_INFO");
}

// Quoted names separated by ",", each handed to add (which owns it).
template <class F>
static void quoted_name_list(CMO *cmop, F &&add) {
  do {
    skip_blanks(cmop);
    add(pars_string2(cmop, '"'));
  } while (pars_maybe_char(cmop, ','));
}

static STRVECT *names_vector(CMO *cmop, STRVECT **loc) {
  if (!*loc)
    *loc = orvelsys_strv_init(10, &cmop->cmo_orvelsys, nullptr);
  return *loc;
}

static void obsolete_group_names(CMO *cmop) {
  STRVECT *v = names_vector(cmop, &cmop->cmo_obsolete_groupnames_strv);
  quoted_name_list(cmop, [&](char *name) {
    if (get_group_int_choice(cmop, name) >= 0) {
      char msg[700];
      snprintf(msg, sizeof msg, "Obsolete group name \"%.600s\" already in use", name);
      free_text(cmop, &name);
      fatal(cmop, msg);
    }
    orvelsys_strv_add(v, name, &cmop->cmo_orvelsys, nullptr);
  });
}

// The check of the obsolete pay-rule section names against the deal's
// sections comes with the pay-rule sections.
static void validate_obsolete_payrule_section_names(CMO *cmop) {
  fatal(cmop, "not yet supported: pay-rule sections");
}

static void obsolete_payrule_sections(CMO *cmop) {
  STRVECT *v = names_vector(cmop, &cmop->cmo_obsolete_payrule_section_strv);
  quoted_name_list(cmop, [&](char *name) { orvelsys_strv_add(v, name, &cmop->cmo_orvelsys, nullptr); });
  validate_obsolete_payrule_section_names(cmop);
}

static void payrule_section_name(CMO *cmop, char **loc_name) {
  skip_blanks(cmop);
  char *name = pars_string2(cmop, '"');
  free_text(cmop, loc_name);
  *loc_name = name;
  validate_obsolete_payrule_section_names(cmop);
  if (pars_maybe_char(cmop, '='))
    fatal(cmop, "not yet supported: pay-rule sections");
}

static void payrule_section_non_paymonth(CMO *cmop) {
  if (!cmop->cmo_non_paymonth_section_name && cmop->cmo_parse_first_tranche_declared)
    fatal(cmop, "DEFINE PAYRULE_SECTION_NON_PAYMONTH must be placed before first tranche/block definition");
  payrule_section_name(cmop, &cmop->cmo_non_paymonth_section_name);
}

static void pool_to_coll_shift(CMO *cmop) {
  cmop->cmo_deal_with_pool_to_coll_shift = (char)pars_yes_no(cmop);
  if (cmop->cmo_deal_with_pool_to_coll_shift == 1 && cmop->cmo_poolsym_shift_not_allowed && checks_at(cmop, 12))
    // The message names the symbol from the pool symbol table.
    fatal(cmop, "not yet supported: pool symbols");
}

static void run_kind(CMO *cmop, int k) {
  switch (k) {
  case K_ASSET_RATING_INFO:
    fatal(cmop, "not yet supported: DEFINE ASSET_RATING_INFO");
  case K_COLLATVAR_OVER_PHASE:
    cmop->cmo_collat_symvar_over_phases = 1;
    return;
  case K_DEAL_MARKET_CATEGORY:
    deal_market_category(cmop);
    return;
  case K_DEFAULT_BALLOON_SCHED:
    default_balloon_sched(cmop);
    return;
  case K_DERIVED_INDEX_REF_FOR_34H:
    skip_next_name_tkn(cmop);
    skip_next_name_tkn(cmop);
    return;
  case K_EXCHANGE:
    cmop->cmo_deal_has_exchanges = 1;
    call_kind_parser(cmop, k);
    return;
  case K_FEATURE_REQUIRED:
    feature_required(cmop);
    return;
  case K_IDXFILE:
    idxfile(cmop);
    return;
  case K_OBSOLETE_GROUP_NAMES:
    obsolete_group_names(cmop);
    return;
  case K_OBSOLETE_PAYRULE_SECTIONS:
    obsolete_payrule_sections(cmop);
    return;
  case K_PAYRULE_SECTION_LAST_PAYRULES:
    payrule_section_name(cmop, &cmop->cmo_last_payrule_section_name);
    return;
  case K_PAYRULE_SECTION_NON_PAYMONTH:
    payrule_section_non_paymonth(cmop);
    return;
  case K_POOL_TO_COLL_SHIFT:
    pool_to_coll_shift(cmop);
    return;
  case K_PROSPECTUS_GROUPS:
    cmop->cmo_deal_has_feature |= 0x20000;
    fatal(cmop, "not yet supported: DEFINE PROSPECTUS_GROUPS");
  case K_TR_INDEXDEPS_ALL:
    cmop->cmo_tr_indexdeps_all = 1;
    return;
  default:
    call_kind_parser(cmop, k);
  }
}

void cm_pars_define(CMO *cmop) {
  const int k = pars_ith_name_from_list2(cmop, define_list, CM_N_DEFINE_KINDS, 0, 3, K_SYMVAR);
  run_kind(cmop, k);
  char *rest = skip_blanks(cmop);
  if (*rest && *rest != '!' && checks_at(cmop, 12)) {
    char msg[260];
    snprintf(msg, sizeof msg, "Unexpected info after define statement - %.200s", rest);
    check_failed(cmop, 12, msg);
  }
}

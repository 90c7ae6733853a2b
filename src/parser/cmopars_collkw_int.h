// The collateral keyword dispatcher's codes and the state it keeps for one
// record's keywords, shared by its handler files.
#ifndef OCMO_PARSER_CMOPARS_COLLKW_INT_H
#define OCMO_PARSER_CMOPARS_COLLKW_INT_H

#include <string>

#include "deal/cmo.h"

/* Codes of the collateral keyword table, by position. */
enum {
  KW_FULL = 0,
  KW_IO = 1,
  KW_PO = 2,
  KW_FALSE = 3,
  KW_TRUE = 4,
  KW_BALLOON = 5,
  KW_PCT = 6,
  KW_GPM = 7,
  KW_TPM = 8,
  KW_ARM = 9,
  KW_CLASS = 10,
  KW_GROUP = 11,
  KW_LTV = 12,
  KW_CONV = 13,
  KW_TEASER = 14,
  KW_NEXTRATE = 15,
  KW_ORIGRATE = 16,
  KW_PMTCAP = 17,
  KW_ROUNDRATE = 18,
  KW_CURPMT = 19,
  KW_STATE = 20,
  KW_CPR = 21,
  KW_PSA = 22,
  KW_FLRRESET = 23,
  KW_RECAST = 24,
  KW_MEGA = 25,
  KW_GIANT = 26,
  KW_LOANSTAT = 27,
  KW_NO_CHECK = 28,
  KW_YM_FLAG = 29,
  KW_PREPAY_FLAG = 30,
  KW_VAR_SCHEDCF = 31,
  KW_MSA = 32,
  KW_YM_FORMULA = 33,
  KW_REINV_DAYS = 34,
  KW_INIT_BV = 35,
  KW_PREPAY_GROUP = 36,
  KW_SUBPOOL = 37,
  KW_MASTER_SERV = 38,
  KW_TRUSTEE = 39,
  KW_AMORT = 40,
  KW_ACCRUAL_LAG = 41,
  KW_ACTFACTOR = 42,
  KW_CATEGORY = 43,
  KW_USERSTR = 44,
  KW_NEXT_NETRATE = 45,
  KW_ORIG_GROSSRATE = 46,
  KW_INIT_PERCAP = 47,
  KW_INDEXVAL = 48,
  KW_TBA = 49,
  KW_BVCAP = 50,
  KW_FREQ_SM = 51,
  KW_FREQ = 52,
  KW_DAYCOUNT = 53,
  KW_COMMERCIAL_OP = 54,
  KW_MHP = 55,
  KW_STEPUP = 56,
  KW_PREFUND = 57,
  KW_DRAW_TERM = 58,
  KW_MAX_DRAW_AMT = 59,
  KW_MAX_DRAW = 60,
  KW_CUR_DRAW = 61,
  KW_PREPAY_LOCKOUT_WHEN = 62,
  KW_PREPAY_LIMIT = 63,
  KW_PAY_DAY = 64,
  KW_XLINK = 65,
  KW_PHASEVAL = 66,
  KW_STANDARD_HYPERAM = 67,
  KW_FIRST_ACCRUAL_DAYS = 68,
  KW_LOANVAL = 69,
  KW_NEXTARM = 70,
  KW_ARREARAGE = 71,
  KW_CURRENCY = 72,
  KW_STUDENT_LOAN = 73,
  KW_INTRATESWAP = 74,
  KW_ADDRESS = 75,
  KW_CITY = 76,
  KW_FIRSTN_ACCRUAL_DAYS = 77,
  KW_XEND = 78,
  KW_NEXT_PAYDATE = 79,
  KW_ASSET_INFO = 80,
  KW_INIT_RESETPER = 81,
  KW_NON_PERFORMING = 82,
  KW_BUSINESS_CENTER = 83,
  KW_XPREFUND = 84,
  KW_ACCRETED_FACTOR = 85,
  KW_ROUNDING = 86,
  KW_CASH_SUBACCOUNT_FRAC = 87,
  KW_DEFAULT_LOCKOUT_WHEN = 88,
  KW_ID = 89,
  KW_AGENCY = 90,
  KW_TYPE = 91,
  KW_WAC = 92,
  KW_ORIGBAL = 93,
  KW_FACTOR = 94,
  KW_SERVFEE = 95,
  KW_REMTERM = 96,
  KW_WALA = 97,
  KW_ORIGTERM = 98,
  KW_INDEX_NAME = 99,
  KW_GROSS_MARGIN = 100,
  KW_NEXT_INTRESET = 101,
  KW_INTRESET_FREQ = 102,
  KW_NEXT_PMTRESET = 103,
  KW_PMTRESET_FREQ = 104,
  KW_LIFE_CAP = 105,
  KW_LIFE_FLOOR = 106,
  KW_INTRESET_CAP = 107,
  KW_INTRESET_FLOOR = 108,
  KW_MAX_NEGAM = 109,
  KW_LOOKBACK = 110,
  KW_MATURITY = 111,
  KW_ISSUE = 112,
  KW_COUPON = 113,
  KW_AGE = 114,
  KW_DRAW_LOCKOUT_WHEN = 115,
  KW_ORIG_BALLOON = 116,
  KW_CFMAX = 117,
  KW_ADDL_BALRED = 118,
  KW_ADDL_PMT = 119,
  KW_REF_PNUM = 120,
  KW_REF_PCT = 121,
  KW_FOR_REF_ONLY = 122,
  KW_SHORT = 123,
  KW_PIK = 124,
  KW_PMTFLOOR = 125,
  KW_REDEEM_WITH_ACCRUEDINT = 126,
  KW_NEXT_AMORT = 127,
  KW_LOAN_ATTR = 128,
  KW_INIT_RECAST = 129,
  KW_NEGAM_LIMIT_ACTION = 130,
  KW_MINPMT_PCT = 131,
  KW_REF_ASSET = 132,
  KW_REF_ID = 133,
  KW_EXTENDED_PENALTY_PERIOD = 134,
  KW_PENALTIES_ON_BALLOON_AMT = 135,
  KW_REVERSE_MORTGAGE = 136,
  KW_FIRST_PAYDATE = 137,
  KW_INIT_SURV_FACTOR = 138,
  KW_NEXTSTAGE = 139,
  KW_FORBEARANCE_AMOUNT = 140,
  KW_SPECIAL_SERVICING_FEE_RATE = 141,
  KW_ARM_PREMOD_WAC = 142,
  KW_ARM_PREMOD_SERVFEE = 143,
  KW_MIN_ORIGTERM = 144,
  KW_BENEFIT_PROGRAM = 145,
  KW_FIRST_ACCRUEDINT_DAYS_AT_PRICING = 146,
  KW_DEFERINT = 147,
  KW_DEFERPRN = 148,
  KW_CLUSTER_INDEPENDENT = 149,
  KW_N_UNITS = 150,
  KW_ACCRUAL_START_DATE = 151,
  KW_STD_DELAY = 152,
  KW_RESIDUAL = 153,
  KW_CSA = 154,
  KW_NOTIONAL_BALANCE = 155,
  KW_ADDL_SCHEDP_SAC = 156,
  KW_ADDL_SCHEDP = 157,
  KW_N_CODES = 158,
  KW_XRS_PREFIX = 1000
};

/* What one call of the dispatcher knows about the record it fills. */
struct CollKw {
  CMO *cmop;
  POOL_INFO *pip;
  PHASE_INFO *phsp;
  ARM_INFO *armp;
  CMO_PISERV_INFO *cmpiservp;
  LOANATTR *loanattrp;
  double parsed_curpmt = -1e20;
  int parsed_remterm = -999, parsed_resetper = -999, parsed_ntillnextreset = -999;
  double parsed_margin = -1e20, parsed_origbal = -1e20, parsed_netcoupon = -1e20;
  int parsed_index = 9999;
  int unusual_term;
  int pi_is_real_balloon;
  int need_subpool;
  int known_nextrate_is_wac, orig_rate_is_net;
  int loandata_list_parsed;
  int old_pi_xrs_syntax, new_pi_xrs_syntax;
  long parsed_next_paydate, matur_date, issue_date;
  int parsed_next_paydate_nmon_till_nextpay;
  char parsed_nextstage_flag;
  char parsed_next_paydate_flag;
  char mega_prefix;
  char *hyperam_charp;
  int unmodified_keyword;
  POOL_INFO *unmodified_pip;
  char *pi_bd_center_name;
  int setvar_error_level;
  char *save_pars_tknp;
  /* set by the record's completion */
  int pi_has_minpmt_pct;
  CMO__GROUP *groupp;
  /* the call's arguments */
  int normal_parsing, is_master_list, collat_id, last_call;
  POOL_INFO *save_master_list_pip;
  int *allow_keys;
  POOL_INFO **loc_prev_pip;
  int *loc_is_xprefund;
};

extern const int allowed_collat_keywords_for_arm_list[];

/* The completion of a record after its last keyword, in its order: defaults
   and derived terms, adjustable-rate stages, then loan-model checks, group
   and cash collateral, terms and limits, business days and cash-flow type. */
void cm_collkw_complete_terms(CollKw &k);
void cm_collkw_complete_stages(CollKw &k);
void cm_collkw_complete_checks(CollKw &k);

/* A servicing fee or net coupon read resolved: an unset one becomes 0, or the
   current value of its formula (expr) when it has one. */
double cm_pi_resolved_rate(CMO *cmop, POOL_INFO *pip, double *field, char *expr);

/* Handlers of the keyword files. */
ARM_INFO *cm_collkw_need_arm(CollKw &k, int code, const char *name);
void kw_arm(CollKw &k);
void kw_nextarm(CollKw &k);
void kw_nextstage(CollKw &k);
void kw_arm_term(CollKw &k, int code);
void kw_next_amort(CollKw &k);
void kw_forbearance_amount(CollKw &k);
void kw_deferint(CollKw &k);
void kw_deferprn(CollKw &k);
void kw_residual(CollKw &k);

// The error path as the keyword handlers use it: messages as texts.
namespace collkw {
inline int level(CMO *cmop) { return cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level; }

inline void check(CMO *cmop, int lvl, const std::string &msg) {
  if (level(cmop) >= lvl)
    cm_errdie_checking(cmop, lvl, msg.c_str());
}

[[noreturn]] inline void fatal(CMO *cmop, const std::string &msg) { cm_fatalf(cmop, "%s", msg.c_str()); }

inline std::string fmt(const char *f, auto... args) {
  char buf[CMOERR_ERRBUFF_SIZE];
  snprintf(buf, sizeof buf, f, args...);
  return buf;
}

// The servicing hub of the line's pool, made when missing and marked changed
// by this line.
inline CMO_PISERV_INFO *hub_for_writing(CollKw &k) {
  if (!k.pip->pi_servp)
    cm_malloc_piservp(k.cmop, k.pip);
  k.pip->pi_servp->cmpiserv2_flags &= ~0x80u;
  return k.cmpiservp = k.pip->pi_servp;
}
}  // namespace collkw

#endif /* OCMO_PARSER_CMOPARS_COLLKW_INT_H */

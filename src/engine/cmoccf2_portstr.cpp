// The deal's portfolio string: how the data provider modelled the deal, as
// a chain of typed items, and its check against the deal's other facts.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "deal/cmo.h"
#include "deal/cmoutil.h"
#include "engine/mbs.h"
#include "parser/cmolex.h"

static const char *const portstr_keys[49] = {"UNDEFINED",
                                             "CONFIRMED",
                                             "TIED AT PRICING",
                                             "<LOAN LEVEL>",
                                             "<WAVG POOL>",
                                             "<ASSUMED POOL>",
                                             "<PLUG POOL>",
                                             "<ORIG WAC>",
                                             "<UPDATED WAC>",
                                             "<CALCULATED WAC>",
                                             "<ORIG WAM>",
                                             "<UPDATED WAM>",
                                             "<ORIG ECE",
                                             "<UPDATED ECE",
                                             "<REPORTED TFAC",
                                             "<CALCULATED TFAC",
                                             "<UPDATED MARGIN>",
                                             "<UPDATED NEXTRESET>",
                                             "<UPDATED NEXTPMTRESET>",
                                             "<UPDATED RESETCAP>",
                                             "<UPDATED LIFECAP>",
                                             "<UPDATED LIFEFLR>",
                                             "<COMMENT",
                                             "<DELINQ INCLUDE FC",
                                             "<DELINQ INCLUDE REO",
                                             "<DELINQ INCLUDE BANKRUPT",
                                             "<UPDATED BALLOON TERM>",
                                             "INFO_ONLY",
                                             "GENERIC YM",
                                             "TRIGGERS MODELED",
                                             "RED PROSPECTUS",
                                             "<ORIG LEASE SCHED>",
                                             "<UPDATED LEASE SCHED>",
                                             "<ASSET LEVEL>",
                                             "<REPORTED COLLATBAL>",
                                             "<CALCULATED COLLATBAL>",
                                             "<UPDATED SCHED>",
                                             "<CDO PORTFOLIO COLLAT>",
                                             "<ORIG SCHED>",
                                             "<DERIVED POOL>",
                                             "<ROLLED LOAN LEVEL>",
                                             "<ROLLED_FROM",
                                             "<DISCLAIMER EDW>",
                                             "<PLUG LOANNUM>",
                                             "<PLUG ORIGBAL>",
                                             "<UPDATED UP_FRONT_FEE>",
                                             "<ORIG UP_FRONT_FEE>",
                                             "<BUSINESS_PLAN",
                                             nullptr};

static const char *const portstr_descriptions[49] = {
    " Some deficiencies exist in the model",
    " Prospectus contained no information to tie out pricing cashflows",
    " Prospectus contained information to tie out pricing cashflows, but some structuring detail may not be modeled or "
    "known",
    " Collateral data is at a loan level",
    " Collateral data is collapsed into a weighted-average pool from loan level information",
    " Loan level collateral data is not available, remittance info used to roll forward assumed collateral described "
    "in prospectus",
    " Loan level collateral data is not available, updated replines are provided",
    " No current WAC information is available, closing WAC data is presented",
    " Updated WAC information is provided",
    " Current WAC information is calculated",
    " No current WAM information is available, the WAM presented is rolled forward from closing data",
    " Updated WAM information is provided",
    " Current Credit Enhancement data is not available, original level of Credit Enhancement is used",
    " Servicer is providing current Credit Enhancement information",
    " Reported tranche factors used to approximate unavailable remittance info",
    " Current tranche factors are calculated based on remittance info",
    " Updated ARM margin is provided",
    " Updated ARM months to next interest reset, is provided",
    " Updated ARM months to next payment reset, is provided",
    " Updated ARM reset cap is provided",
    " Updated ARM life cap is provided",
    " Updated ARM life floor is provided",
    " ",
    " Delinquency data includes the delinquent loans in Foreclosure",
    " Delinquency data includes the delinquent loans in REO",
    " Delinquency data includes the delinquent loans in Bankruptcy",
    " Updated balloon term information is provided",
    " Model is intended for data purposes only and not for cashflow generation",
    " Model assumes yield maintenance logic consistent with the underwriter's previous issues",
    " All loss and delinquency triggers are incorporated into the model, but some structuring detail may not be "
    "modeled or known",
    " This deal has been modeled from the Red Prospectus",
    " Updated lease schedule is not available, remittance info used to roll forward assumed schedule",
    " Updated lease schedules are provided",
    " Collateral data is at an asset level, but deal may not be to fullest trading quality",
    " Collateral balance is being updated",
    " Collateral balance is being calculated based on bond information",
    " Updated collateral payment schedules are provided",
    " The portfolio for this transaction was derived from the periodic investor report and/or data files provided by "
    "the trustee. Given the dynamic nature of CDOs, Orvel is not able to validate the actual payments made by the "
    "trustee as it does with most other asset classes",
    " Updated collateral payment schedules are not available, remittance info is used to roll forward original "
    "schedules",
    " Collateral is modeled as replines created by Orvel from information in the offering document or investor report",
    " Collateral is rolled forward from loan-level information that corresponds to a previous payment date",
    " The collateral is rolled forward from a collateral set as of",
    " Loan level data source: European DataWarehouse",
    " Loan number is for use within the deal scope only",
    " Loan level data with assumed or no original balance reported",
    " Updated 'Upfront Fee' information is provided.",
    " No current 'Upfront Fee' information is available, closing 'Upfront Fee' data is presented.",
    " The Available funds for this deal are derived from base case Business Plan scenario.",
    nullptr};

enum { PS_INFO_ONLY = 27, PS_ORIG_ECE = 12, PS_UPDATED_ECE = 13, PS_BUSINESS_PLAN = 47 };

static bool takes_addl_info(int type) {
  switch (type) {
  case 0:
  case 12:
  case 13:
  case 14:
  case 15:
  case 22:
  case 23:
  case 24:
  case 25:
  case 41:
  case 47:
    return true;
  default:
    return false;
  }
}

static char *copy_text(CMO *cmop, const char *text, size_t n) {
  auto *t = (char *)orvelsys_sizemalloc_raw((int64_t)n + 1, &cmop->cmo_orvelsys, nullptr);
  memcpy(t, text, n);
  t[n] = 0;
  return t;
}

static void replace_text(CMO *cmop, char **loc, const char *text) {
  char *t = text ? copy_text(cmop, text, strlen(text)) : nullptr;
  orvelsys_free(*loc, 0, &cmop->cmo_orvelsys, nullptr);
  *loc = t;
}

// "deal_closing", or a date of the deal language as yyyymmdd; else none.
static void business_plan_info(CMO *cmop, char **loc_info) {
  for (char *p = *loc_info; *p; p++)
    *p = (char)tolower((unsigned char)*p);
  const char *p = *loc_info;
  while (*p == ' ' || *p == '\t')
    p++;
  if (strncmp(p, "deal_closing", 12) == 0) {
    replace_text(cmop, loc_info, "deal_closing");
    return;
  }
  KeepValue keep_tknp(cmop->cmo_pars_tknp);
  cmop->cmo_pars_tknp = *loc_info;
  const long date = pars_date_chk_errlevel(cmop, 999);
  if (date > 0) {
    char buff[24];
    snprintf(buff, sizeof buff, "%ld", date);
    replace_text(cmop, loc_info, buff);
  } else {
    replace_text(cmop, loc_info, nullptr);
  }
}

// A credit-enhancement name of the deal shown by its full name.
static void credit_info(CMO *cmop, char **loc_info) {
  std::string name;
  for (const char *p = *loc_info; *p; p++)
    if (*p != '\'')
      name += *p;
  size_t b = 0, e = name.size();
  while (b < e && isspace((unsigned char)name[b]))
    b++;
  while (e > b && isspace((unsigned char)name[e - 1]))
    e--;
  name = name.substr(b, e - b);
  for (int i = 0; i < cmop->cmo_n_credits && cmop->cmo_credit_list; i++) {
    const CREDIT *cred = cmop->cmo_credit_list[i];
    if (!cred || !cred->cred_name[0])
      break;
    if (name != cred->cred_name)
      continue;
    if (cred->cred_full_name) {
      std::string shown = " '" + std::string(cred->cred_full_name) + "'";
      replace_text(cmop, loc_info, shown.c_str());
    }
    return;
  }
}

static OCMO_DEALPORTSTR_DECODE *decode(CMO *cmop, const char *text, OCMO_DEALPORTSTR_DECODE **loc_head) {
  OCMO_DEALPORTSTR_DECODE **tail = loc_head;
  const char *p = text;
  for (;;) {
    while (*p == ' ')
      p++;
    if (!*p)
      break;
    int type = 0;
    for (int i = 0; portstr_keys[i]; i++) {
      const size_t n = strlen(portstr_keys[i]);
      if (strncmp(p, portstr_keys[i], n) == 0) {
        type = i;
        p += n;
        break;
      }
    }
    char *info = nullptr;
    if (takes_addl_info(type) && *p) {
      const char *end = p + 1;
      while (*end && *end != '<' && *end != '>')
        end++;
      info = copy_text(cmop, p, (size_t)(end - p));
      p = end;
      if (*p == ' ' || *p == '>')
        p++;
    }
    auto *item = (OCMO_DEALPORTSTR_DECODE *)orvelsys_sizemalloc_exact(sizeof(OCMO_DEALPORTSTR_DECODE),
                                                                       &cmop->cmo_orvelsys, nullptr);
    item->dealportstr_type = type;
    item->dealportstr_addl_info = info;
    item->dealportstr_description = (char *)portstr_descriptions[type];
    *tail = item;
    tail = &item->dealportstr_next;
    if (type == PS_BUSINESS_PLAN && item->dealportstr_addl_info)
      business_plan_info(cmop, &item->dealportstr_addl_info);
    else if ((type == PS_ORIG_ECE || type == PS_UPDATED_ECE) && item->dealportstr_addl_info)
      credit_info(cmop, &item->dealportstr_addl_info);
    if (type == PS_INFO_ONLY)
      cmop->cmo_deal_is_info_only = 1;
  }
  return *loc_head;
}

OCMO_DEALPORTSTR_DECODE *cm_dealportstr_decode(CMO *cmop, char *deal_portfolio_str) {
  if (!cmop)
    cm_errdie(nullptr, 0, nullptr, "CM_DEALPORTSTR_DECODE: bad cmop", "", "");
  const char *text = deal_portfolio_str;
  if (!text) {
    if (!cmop->cmo_not_at_trading_accuracy)
      return nullptr;
    text = ".";
  }
  OCMO_DEALPORTSTR_DECODE *head = nullptr;
  const int code = CMO_SETUP_LONGJMP(cmop, [&] {
    cmop->cmo_deal_is_info_only = 2;
    decode(cmop, text, &head);
  });
  if (code) {
    cmo_free_dealportstr_decode(cmop, &head);
    CMO_LONGJMP(cmop, code);
  }
  return head;
}

static bool info_only(const CMO *cmop) {
  for (const OCMO_DEALPORTSTR_DECODE *d = cmop->cmo_deal_portfolio_str_decode; d; d = d->dealportstr_next)
    if (d->dealportstr_type == PS_INFO_ONLY)
      return true;
  return false;
}

void cm_validate_portfolio_string(CMO *cmop) {
  if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level <= 0)
    return;
  char msg[600];
  if (info_only(cmop)) {
    const CMO *parent = cmop->cmo_where_is_mommy;
    if (!parent)
      return;
    const bool backed_ok = parent->cmo_deal_restricted_05 || parent->cmo_deal_restriction ||
                           (parent->cmo_vasset_types &&
                            (parent->cmo_vasset_types[0] == 19 || parent->cmo_vasset_types[0] == 20) &&
                            parent->cmo_deal_category == 2);
    if (!backed_ok) {
      snprintf(msg, sizeof msg, "INFO_ONLY child %.250s backs non-INFO_ONLY parent %.250s",
               cmop->cmo_dealname ? cmop->cmo_dealname : "", parent->cmo_dealname ? parent->cmo_dealname : "");
      cm_errdie_checking(cmop, 1, msg);
    }
    return;
  }
  if (cmop->cmo_deal_has_feature & 0x20)
    cm_errdie_checking(cmop, 1, "Deals without payment rules must contain INFO_ONLY in portfolio string");
  if (cmop->cmo_deal_restricted_05)
    cm_errdie_checking(cmop, 1, "\"RESTRICTED_05\" deals must contain INFO_ONLY in portfolio string");
}

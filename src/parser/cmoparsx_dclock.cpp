// The deal clock's main and amended entry lists: while amendments are in
// force each list may be cut, the main part linked to the amended one and the
// cut-off entries held in tails; putting them back restores both lists whole.
// The DEAL_CLOCK_INFO record that fills them.
#include <cstdio>
#include <cstring>
#include <string>

#include "deal/cmoutil.h"
#include "parser/cmolex.h"
#include "parser/cmopars_collat.h"

static DEAL_CLOCK_INFO *last_of(DEAL_CLOCK_INFO *d) {
  while (d && d->dci_next)
    d = d->dci_next;
  return d;
}

void cm_reset_deal_clock_info_lists(CMO *cmop) {
  if (!cmop)
    return;
  // The cut-off entries come back; a link into the amended list goes.
  if (cmop->cmo_last_used_main_dcip)
    cmop->cmo_last_used_main_dcip->dci_next = cmop->cmo_tail_main_dcip;
  cmop->cmo_last_used_main_dcip = last_of(&cmop->cmo_deal_clock_info);
  cmop->cmo_tail_main_dcip = nullptr;
  if (cmop->cmo_last_used_amended_dcip)
    cmop->cmo_last_used_amended_dcip->dci_next = cmop->cmo_tail_amended_dcip;
  cmop->cmo_last_used_amended_dcip = last_of(cmop->cmo_amended_deal_clock_info_list);
  cmop->cmo_tail_amended_dcip = nullptr;
}

/* ---- the DEAL_CLOCK_INFO record ---- */

namespace {

// Positions are the codes the keywords are handled by.
const char *const settle_info_list[] = {"CDU_DEAL_OFFSET",
                                        "IDX_DEAL_OFFSET",
                                        "CDU_COLL_OFFSET",
                                        "DEAL_PAYRULE_FREQ",
                                        "DEAL_FIRSTPAY_DATE",
                                        "ISSUE_CDU_DATE",
                                        "USE_CHILD_FIRSTPAY_DATE",
                                        "COLLAT_DETERMINATION_DAY",
                                        "DEAL_PAYRULE_EXPLICIT_DATES",
                                        nullptr};
enum {
  DCI_CDU_DEAL_OFFSET,
  DCI_IDX_DEAL_OFFSET,
  DCI_CDU_COLL_OFFSET,
  DCI_DEAL_PAYRULE_FREQ,
  DCI_DEAL_FIRSTPAY_DATE,
  DCI_ISSUE_CDU_DATE,
  DCI_USE_CHILD_FIRSTPAY_DATE,
  DCI_COLLAT_DETERMINATION_DAY,
  DCI_DEAL_PAYRULE_EXPLICIT_DATES
};
const int non_primary_allow_keys[] = {DCI_DEAL_PAYRULE_FREQ, DCI_DEAL_PAYRULE_EXPLICIT_DATES,
                                      DCI_COLLAT_DETERMINATION_DAY, -1};

const char *const combination_list[] = {"", "LATER_OF", "EARLIER_OF", nullptr};

enum { BD_NONE = 0, BD_OFFSET = 7, BD_CD_OFFSET = 8, BD_CD_OFFSET_30360 = 9 };
constexpr int BUSINESS_CENTER_MAX = 32;

[[noreturn]] void fatal(CMO *cmop, const char *msg) {
  cm_errdie(cmop, 0, nullptr, msg, "", "");
  // Going on would fill a clock the record does not describe.
  CMO_LONGJMP(cmop, CMO_JUMP_PARSE);
}

void check_at(CMO *cmop, int level, const char *msg) {
  if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= level)
    cm_errdie_checking(cmop, level, msg);
}

// Frees a rule not yet handed to a clock when the record stops.
struct RuleGuard {
  CMO *cmop;
  BUSINESSDAY *bd = nullptr;
  ~RuleGuard() {
    if (bd)
      cmo_free_businessdayp(cmop, &bd);
  }
};

BDCENTER *deal_center(CMO *cmop) { return cm_setup_bdcenter_TS(nullptr, cmop, CMO_DEAL_BDC_NAME, 0); }

// A centre's name later names its holiday file: capitals, digits and "_" only.
BDCENTER *named_center(CMO *cmop) {
  char *p = cmop->cmo_pars_tknp;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  int n = 0;
  while (p[n] && !cm_lex_blank((unsigned char)p[n]))
    n++;
  const std::string name(p, (size_t)n);
  cmop->cmo_pars_tknp = p + n;
  bool ok = n >= 1 && n <= BUSINESS_CENTER_MAX;
  for (char ch : name)
    ok = ok && ((ch >= 'A' && ch <= 'Z') || cm_lex_digit((unsigned char)ch) || ch == '_');
  if (!ok) {
    char msg[CMOERR_ERRBUFF_SIZE];
    snprintf(msg, sizeof msg, "Invalid BUSINESS_CENTER name \"%.40s\": at most %d of A-Z, 0-9 and _", name.c_str(),
             BUSINESS_CENTER_MAX);
    fatal(cmop, msg);
  }
  return cm_setup_bdcenter_TS(nullptr, cmop, name.c_str(), SETUP_BDCENTER_ALLOW_NEW_LOAD);
}

// The quoted text at the cursor in the case it was written.
char *written_string(CMO *cmop) {
  char *p = cmop->cmo_pars_tknp;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  char *s = pars_string2(cmop, '"');
  if (s && *p == '"')
    memcpy(s, cm_pars_rawp(cmop, p + 1), strlen(s));
  return s;
}

// The message prefix of a check of this clock.
std::string prefix_of(const DEAL_CLOCK_INFO *d) {
  if (!d->dci_name)
    return "DEAL_CLOCK_INFO: ";
  return "DEAL_CLOCK_INFO(\"" + std::string(d->dci_name).substr(0, 500) + "\"): ";
}

void check_keyword_allowed(CMO *cmop, int code) {
  for (const int *k = non_primary_allow_keys; *k >= 0; k++)
    if (*k == code)
      return;
  char msg[CMOERR_ERRBUFF_SIZE];
  snprintf(msg, sizeof msg, "For deal %.200s %s %s keyword \"%s\" is not allowed %s",
           cmop->cmo_dealname ? cmop->cmo_dealname : "", "", "", settle_info_list[code],
           "for non-primary DEAL_CLOCK_INFO");
  fatal(cmop, msg);
}

// What a record holds until a clock takes it over.
struct Held {
  CMO *cmop;
  char *name = nullptr;
  ~Held() {
    if (name)
      orvelsys_free(name, 0, &cmop->cmo_orvelsys, nullptr);
  }
};

void read_payrule_freq(CMO *cmop, DEAL_CLOCK_INFO *d) {
  DEAL_CLOCK_INFO *primary = &cmop->cmo_deal_clock_info;
  const int months = pars_freq_mos(cmop, 1);
  if (d == primary && primary->dci_payrulemos != 0 && primary->dci_payrulemos != months)
    fatal(cmop, "DEAL_CLOCK DEAL_PAY_FREQ must be declared before 1st tranche");
  d->dci_payrulemos = months;
  if (cmop->cmo_min_payrulemos > months)
    cmop->cmo_min_payrulemos = months;
  if (cmop->cmo_max_payrulemos < months)
    cmop->cmo_max_payrulemos = months;
  if (cmop->cmo_min_payrulemos == 0)
    cmop->cmo_min_payrulemos = primary->dci_payrulemos;
}

void read_first_paydate(CMO *cmop, DEAL_CLOCK_INFO *d) {
  d->dci_bond_first_paydate = pars_date_chk_errlevel(cmop, 0);
  cmo_free_businessdayp(cmop, &d->dci_deal_paydd_businessdayp);
  RuleGuard rule{cmop, cmo_pars_businessday(cmop, 0, nullptr)};
  if (rule.bd)
    rule.bd->bd_centerp = pars_maybe_word(cmop, "BUSINESS_CENTER") ? named_center(cmop) : deal_center(cmop);
  d->dci_deal_paydd_businessdayp = rule.bd;
  rule.bd = nullptr;
}

void read_child_first_paydate(CMO *cmop) {
  if (!pars_peek_char(cmop, '"')) {
    if (!cmop->cmo_deal_clock_has_child_first_paydate)
      cmop->cmo_deal_clock_has_child_first_paydate = 1;
    cmop->cmo_use_child_first_paydate = pars_date_chk_errlevel(cmop, 0);
    return;
  }
  Held child{cmop};
  child.name = pars_string2(cmop, '"');
  cmop->cmo_deal_clock_has_child_first_paydate = 2;
  for (DEALREF *r = cmop->cmo_dealref_list; r; r = r->dealref_next)
    if (!r->dealref_inactive && r->dealref_dealname && strcmp(r->dealref_dealname, child.name) == 0) {
      r->dealref_use_child_first_paydate = pars_date_chk_errlevel(cmop, 0);
      return;
    }
  char msg[CMOERR_ERRBUFF_SIZE];
  snprintf(msg, sizeof msg,
           "DEAL_CLOCK_INFO USE_CHILD_FIRSTPAY_DATE \"%.200s\" requires: DEFINE DEALREF \"%.200s\" earlier in %.200s CDI",
           child.name, child.name, cmop->cmo_dealname ? cmop->cmo_dealname : "");
  fatal(cmop, msg);
}

void read_determination_day(CMO *cmop, DEAL_CLOCK_INFO *d) {
  DEAL_CLOCK_INFO *primary = &cmop->cmo_deal_clock_info;
  int day = (int)pars_longint(cmop);
  if (day < 1 || day > 31) {
    char msg[CMOERR_ERRBUFF_SIZE];
    snprintf(msg, sizeof msg, "%sCOLLAT_DETERMINATION_DAY of %d must be between 1 and 31 (inclusive)",
             prefix_of(d).c_str(), day);
    check_at(cmop, 1, msg);
    day = day < 1 ? 1 : 31;
  }
  d->dci_collat_determ_dd = day;
  cm_pars_determ_date_adjustment_rules(cmop, d);
  cmop->cmo_deal_has_collat_determ_dd = 1;
  if (d == primary) {
    cmop->cmo_xinfo.xi_collat_determ_dd = day;
  } else if (!primary->dci_collat_determ_dd) {
    const std::string msg = prefix_of(d) + "COLLAT_DETERMINATION_DAY used but missing from primary DEAL_CLOCK_INFO";
    fatal(cmop, msg.c_str());
  }
}

void read_explicit_dates(CMO *cmop, DEAL_CLOCK_INFO *d) {
  pars_exact_char(cmop, '(');
  if (!d->dci_payrule_explicit_dates_strv)
    d->dci_payrule_explicit_dates_strv = orvelsys_strv_init(4, &cmop->cmo_orvelsys, nullptr);
  STRVECT *v = d->dci_payrule_explicit_dates_strv;
  long prev = d->dci_from_dealpay_date;
  do {
    const long date = pars_date_chk_errlevel(cmop, 0);
    const long months = (date / 10000 * 12 + date / 100 % 100) - (prev / 10000 * 12 + prev / 100 % 100);
    if (months <= 0) {
      char msg[CMOERR_ERRBUFF_SIZE];
      snprintf(msg, sizeof msg, "DEAL_PAYRULE_EXPLICIT_DATES %ld not later than prev paydate %ld", date, prev);
      fatal(cmop, msg);
    }
    auto *e = (DCIPEXPD *)orvelsys_sizemalloc_exact(sizeof(DCIPEXPD), &cmop->cmo_orvelsys, nullptr);
    e->dcipexpd_date = date;
    orvelsys_strv_add(v, (const char *)e, &cmop->cmo_orvelsys, nullptr);
    prev = date;
  } while (pars_maybe_char(cmop, ','));
  pars_exact_char(cmop, ')');
  if (d == &cmop->cmo_deal_clock_info && !d->dci_bond_first_paydate && v->strv_n > 0)
    d->dci_bond_first_paydate = ((const DCIPEXPD *)v->strv_str[0])->dcipexpd_date;
}

// A named or amended clock after its name: linked, dated and given what
// the clock before it had. Returns NULL when the record removed a clock.
DEAL_CLOCK_INFO *named_clock(CMO *cmop, Held &held, int amended, long amended_cdu_date) {
  DEAL_CLOCK_INFO *primary = &cmop->cmo_deal_clock_info;
  char msg[CMOERR_ERRBUFF_SIZE];
  if (!cmop->cmo_cdi_format_version) {
    snprintf(msg, sizeof msg, "DEAL_CLOCK_INFO \"%.500s\" defined before primary DEAL_CLOCK_INFO", held.name);
    fatal(cmop, msg);
  }
  if (primary->dci_payrulemos < 1) {
    snprintf(msg, sizeof msg, "primary DEAL_CLOCK_INFO must have explicit FREQ before DEAL_CLOCK_INFO \"%.500s\"",
             held.name);
    fatal(cmop, msg);
  }
  DEAL_CLOCK_INFO *before = primary, *found = nullptr;
  for (DEAL_CLOCK_INFO *d = primary->dci_next; d; before = d, d = d->dci_next)
    if (d->dci_name && strcmp(d->dci_name, held.name) == 0) {
      found = d;
      break;
    }
  if (pars_maybe_word(cmop, "REMOVE")) {
    if (found) {
      before->dci_next = found->dci_next;
      found->dci_next = nullptr;
      cm_free_dcip(cmop, &found);
    }
    return nullptr;
  }
  if (found) {
    snprintf(msg, sizeof msg, "DEAL_CLOCK_INFO \"%.500s\" already defined", held.name);
    fatal(cmop, msg);
  }
  auto *d = (DEAL_CLOCK_INFO *)orvelsys_sizemalloc_exact(sizeof(DEAL_CLOCK_INFO), &cmop->cmo_orvelsys, nullptr);
  const DEAL_CLOCK_INFO *pred = before;
  if (!amended) {
    before->dci_next = d;
  } else {
    DEAL_CLOCK_INFO *last = last_of(cmop->cmo_amended_deal_clock_info_list);
    if (last) {
      last->dci_next = d;
      pred = last;
    } else {
      cmop->cmo_amended_deal_clock_info_list = d;
    }
    d->dci_from_amended_cdu_date = amended_cdu_date;
  }
  d->dci_name = held.name;
  held.name = nullptr;
  pars_exact_word(cmop, "FROM_DEALPAY_DATE");
  d->dci_from_dealpay_date = pars_date_chk_errlevel(cmop, 0);
  if (d->dci_from_dealpay_date <= 0)
    fatal(cmop, "bad FROM_DEALPAY_DATE");
  if (pars_maybe_word(cmop, "STARTING"))
    d->dci_starting_dealpay_date = pars_date_chk_errlevel(cmop, 0);
  d->dci_payrulemos = pred->dci_payrulemos;
  d->dci_collat_determ_dd = pred->dci_collat_determ_dd;
  d->dci_coll_determday_adj_list = pred->dci_coll_determday_adj_list;
  if (d->dci_coll_determday_adj_list)
    d->dci_coll_determday_adj_list->dda_link_count++;
  return d;
}

}  // namespace

void cmo_pars_deal_clock_info(CMO *cmop, int parsing_amended_deal_clock_info, long amended_cdu_date) {
  if (cmop->cmo_deal_has_pb_pay_at_payrule_dates && !parsing_amended_deal_clock_info)
    fatal(cmop, "DEAL_CLOCK_INFO must be defined before blocks that uses PAY_AT_PAYRULE_DATES");
  DEAL_CLOCK_INFO *primary = &cmop->cmo_deal_clock_info;
  DEAL_CLOCK_INFO *d = primary;
  Held held{cmop};
  if (pars_peek_char(cmop, '"')) {
    held.name = written_string(cmop);
    d = named_clock(cmop, held, parsing_amended_deal_clock_info, amended_cdu_date);
    if (!d)
      return;
  } else {
    cmop->cmo_cdi_format_version = 1;
  }
  const bool named = d != primary;
  if (pars_maybe_word(cmop, "RECALC_LATEST_CDU_DATE")) {
    if (named)
      fatal(cmop, "RECALC_LATEST_CDU_DATE only allowed for primary DEAL_CLOCK_INFO");
    if (!cmop->cmo_latest_cdu_date)
      fatal(cmop, "can't RECALC_LATEST_CDU_DATE, latest cdu date not calculated yet");
    fatal(cmop, "not yet supported: RECALC_LATEST_CDU_DATE");
  }
  while (pars_data_remains(cmop)) {
    const int code = pars_ith_name_from_list2(cmop, settle_info_list, 9, 1, 2, -1);
    // A word outside the table that the error handling let pass ends the record.
    if (code < 0)
      break;
    if (named)
      check_keyword_allowed(cmop, code);
    switch (code) {
      case DCI_CDU_DEAL_OFFSET:
        d->dci_cdu_deal_offset = (int)pars_longint(cmop);
        break;
      case DCI_IDX_DEAL_OFFSET:
        d->dci_idx_deal_offset = (int)pars_longint(cmop);
        break;
      case DCI_CDU_COLL_OFFSET:
        d->dci_cdu_coll_offset = (int)pars_longint(cmop);
        break;
      case DCI_DEAL_PAYRULE_FREQ:
        read_payrule_freq(cmop, d);
        break;
      case DCI_DEAL_FIRSTPAY_DATE:
        read_first_paydate(cmop, d);
        break;
      case DCI_ISSUE_CDU_DATE:
        cmop->cmo_issue_cdu_date = pars_date_chk_errlevel(cmop, 0);
        break;
      case DCI_USE_CHILD_FIRSTPAY_DATE:
        read_child_first_paydate(cmop);
        break;
      case DCI_COLLAT_DETERMINATION_DAY:
        read_determination_day(cmop, d);
        break;
      case DCI_DEAL_PAYRULE_EXPLICIT_DATES:
        read_explicit_dates(cmop, d);
        break;
    }
  }
  if (primary->dci_bond_first_paydate > 0)
    cmop->cmo_idx_need_date = addmo_yyyymmdd(primary->dci_bond_first_paydate, -primary->dci_idx_deal_offset);
}

void cm_pars_determ_date_adjustment_rules(CMO *cmop, DEAL_CLOCK_INFO *dcip) {
  cm_free_determ_data_adj(cmop, dcip);
  const int combination = pars_ith_name_from_list2(cmop, combination_list, 3, 0, 2, 0);
  if (combination > 0)
    pars_exact_char(cmop, '(');
  DETERM_DATE_ADJ *last = nullptr;
  do {
    int given = 0;
    RuleGuard rule{cmop, cmo_pars_businessday(cmop, 0, &given)};
    if (!rule.bd && !last)
      break;
    if (!given)
      fatal(cmop, "valid businessday method expected");
    auto *e = (DETERM_DATE_ADJ *)orvelsys_sizemalloc_exact(sizeof(DETERM_DATE_ADJ), &cmop->cmo_orvelsys, nullptr);
    if (last)
      last->dda_next = e;
    else
      dcip->dci_coll_determday_adj_list = e;
    last = e;
    e->dda_apply_type = e == dcip->dci_coll_determday_adj_list ? 0 : combination;
    e->dda_businessdayp = rule.bd;
    rule.bd = nullptr;
    const int method = e->dda_businessdayp ? e->dda_businessdayp->bd_method : (int)BD_NONE;
    if (e->dda_businessdayp)
      e->dda_businessdayp->bd_centerp = deal_center(cmop);
    if (method == BD_OFFSET || method == BD_CD_OFFSET || method == BD_CD_OFFSET_30360) {
      if (pars_maybe_word(cmop, "FROM")) {
        e->dda_bdadj_fromdd = (int)pars_longint(cmop);
      } else {
        pars_exact(cmop, "PAYDATE");
        if (e->dda_businessdayp->bd_count > 0)
          check_at(cmop, 1, "OFFSET PAYDATE must be negative");
      }
    } else {
      e->dda_bdadj_fromdd = pars_maybe_word(cmop, "FROM") ? (int)pars_longint(cmop) : dcip->dci_collat_determ_dd;
    }
  } while (combination > 0 && pars_maybe_char(cmop, ','));
  if (combination > 0)
    pars_exact_char(cmop, ')');
}

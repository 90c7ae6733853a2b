// The keyword tail of a collateral line: each word is found whole in the
// keyword table, checked against what the caller, a stage and a semi-monthly
// loan allow, and handed to its handler. The handlers here say what a record
// is and where it belongs, and when and how it pays.
#include <cstdio>
#include <cstring>
#include <string>

#include "deal/cmoclock.h"
#include "formula/expr.h"
#include "parser/cmolex.h"
#include "parser/cmopars_collat.h"
#include "parser/cmopars_collkw_int.h"
#include "payment/cmosymbl.h"

namespace {

const char *const pool_category_namelist[16] = {"POOL",     "LOAN",    "REMIC",     "LEASE",    "TRUST",
                                                "HIYLD",    "RECEIV",  "REF",       "SWAP",     "CASH",
                                                "EQUITY",   "TERMLOAN", "REVOLVING", "pseudo",   "REVENUE",
                                                nullptr};
constexpr int CATEGORY_CASH = 9, CATEGORY_TERMLOAN = 11;
constexpr double NO_CHECK_MARK = 1.234567e-14;
constexpr unsigned COLL_FEATURE_EXPLODABLE = 0x20;
constexpr unsigned SERV_NEEDS_LOAN_HOOK = 0x4, SERV_NEXTSTAGE = 0x1000, SERV_NEXTARM = 0x2000,
                   SERV_STAGE_CONVENTIONS = 0x8000, SERV_REMTERM_AS_DATE = 0x80000;
constexpr unsigned SERV_HOLDS_FORMULA = 0x10000;
constexpr unsigned SERV2_ACCRUE_ON_NONPAY_BALRED = 0x8, SERV2_FREQ_SM = 0x800;
constexpr int DC_VECTOR = 7;
constexpr int AGENCY_GNMA = 0, AGENCY_GNM2 = 7;
constexpr int TBA_MAX_ID = 14;
constexpr size_t MAX_BAD_WORD = 32768;

using collkw::check;
using collkw::fatal;
using collkw::fmt;
using collkw::level;

bool in_list(const int *list, int code) {
  for (int i = 0; list && list[i] >= 0; i++)
    if (list[i] == code)
      return true;
  return false;
}

char *skip_blanks(CMO *cmop) {
  char *p = cmop->cmo_pars_tknp;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  return cmop->cmo_pars_tknp = p;
}

const OCMOMISC_ALTEROPT *alteropt(CMO *cmop) { return cmop->cmo_alteroptp; }
bool ignores_descriptive(CMO *cmop, int bit) {
  const OCMOMISC_ALTEROPT *o = alteropt(cmop);
  return o && (o->alto_ignore_descriptive_info & bit);
}

CMO_PISERV_INFO *hub_for_writing(CollKw &k) {
  if (!k.pip->pi_servp)
    cm_malloc_piservp(k.cmop, k.pip);
  return k.cmpiservp = k.pip->pi_servp;
}

// What a one-byte field of the record takes; anything else is refused.
void check_fits(CollKw &k, const char *what, long v, long lo, long hi) {
  if (v < lo || v > hi)
    fatal(k.cmop, fmt("For deal %.200s loan %s %s %ld out of range (%ld to %ld)", k.cmop->cmo_dealname,
                      k.pip->pi_pnum, what, v, lo, hi));
}

/* ---- identity, grouping, descriptive ---- */

void kw_full(CollKw &k) {
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  pip->pi_explodable = 1;
  cmop->cmo_coll_has_feature |= COLL_FEATURE_EXPLODABLE;
  if (*skip_blanks(cmop) == '(') {
    cmop->cmo_pars_tknp++;
    const double fee = pars_dbl(cmop);
    const long rem = pars_longint(cmop);
    const int wala = cm_pars_wala(cmop, nullptr);
    if (cmop->cmo_explode_pools == 2) {
      pip->pi_servfee = fee;
      pip->pi_remterm = (int)rem;
      pip->pi_wala = pip->pi_wala_raw = wala;
    }
    pars_exact_char(cmop, ')');
  }
  cm_set_explicit_mega_prefix(cmop, pip, k.mega_prefix);
  k.mega_prefix = 0;
}

void kw_group(CollKw &k) {
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  pip->pi_groupno = cm_pars_group(cmop);
  const int g = pip->pi_groupno;
  CMO__GROUP *grp = g >= 0 && g <= cmop->cmo_max_groupno && cmop->cmo_vgroupp ? cmop->cmo_vgroupp[g] : nullptr;
  if (!grp) {
    cm_group_errdieno(cmop, g);
    return;
  }
  if (cmop->cmo_dont_allow_more_groups == 2 && !(grp->group_is_ground_group & 1))
    fatal(cmop, fmt("Loan %.100s with non-GROUND group (%.100s) could not be added to the collateral after parsing",
                    pip->pi_pnum, cm_entity_name(cmop, 1, g)));
  grp->group_is_ground_group |= 1;
}

void kw_ltv(CollKw &k) {
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  const double orig = pars_dbl(cmop);
  if (k.is_master_list || !(pip->pi_orig_ltv > 0))
    pip->pi_orig_ltv = (float)orig;
  if (cm_lex_digit((unsigned char)*skip_blanks(cmop)))
    pip->pi_ltv = (float)pars_dbl(cmop);
  else if (!k.is_master_list && cmop->cmo_real_collat_in_cdi && cmop->cmo_parsing_what == 2 && pip->pi_ltv > 0)
    pip->pi_ltv = 0;
}

void kw_no_check(CollKw &k) {
  k.unusual_term |= 1;
  if (k.collat_id == 'C' || k.pip->pi_explodable == 1)
    k.pip->pi_gtpm_rise = NO_CHECK_MARK;
}

void kw_msa(CollKw &k) {
  char msa[8];
  pars_name_expand(k.cmop, msa, ' ', 1, 4, "Invalid loan MSA");
}

void kw_actfactor(CollKw &k) {
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  const double v = pars_dbl(cmop);
  if (pip->pi_agency != AGENCY_GNMA && pip->pi_agency != AGENCY_GNM2) {
    if (!ignores_descriptive(cmop, 1))
      cm_pars_make_loanattrp(cmop, pip)->loanattr_actfactor = v;
  } else if (!cmop->cmo_ignore_actfactor) {
    pip->pi_factors[3] = v;
  }
}

void kw_category(CollKw &k) {
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  const int cat = pars_ith_name_from_list2(cmop, pool_category_namelist, 0, 1, 2, 0);
  if (cat == CATEGORY_TERMLOAN) {
    const CMO_PISERV_INFO *s = pip->pi_servp;
    if (pip->pi_category != CATEGORY_TERMLOAN && s && (s->cmpiserv_flags & SERV_REMTERM_AS_DATE) &&
        s->cmpiserv_odd_lastpay_date > 0) {
      const LOANATTR *la = pip->pi_loanattrp;
      const int paydd = la && la->loanattr_pay_dd > 0 ? la->loanattr_pay_dd : 1;
      if (s->cmpiserv_odd_lastpay_date % 100 != paydd)
        check(cmop, 10, fmt("For deal %.200s loan %s CATEGORY TERMLOAN must be placed before REMTERM date",
                            cmop->cmo_dealname, pip->pi_pnum));
    }
    if (pars_maybe_word(cmop, "ACCRUE_ON_NONPAY_BALRED")) {
      CMO_PISERV_INFO *h = hub_for_writing(k);
      h->cmpiserv_flags |= SERV_NEEDS_LOAN_HOOK;
      h->cmpiserv2_flags |= SERV2_ACCRUE_ON_NONPAY_BALRED;
    } else if (pars_maybe_word(cmop, "NONPAYM_INTFRAC")) {
      CMO_PISERV_INFO *h = hub_for_writing(k);
      h->cmpiserv_flags |= SERV_NEEDS_LOAN_HOOK;
      char *formula = cm_pars_expr_full(cmop, nullptr, nullptr, 1, !cmop->cmo_dont_optimize_rules, 1);
      cm_pars_end_expr(cmop);
      if (h->cmpiserv_expr_termloan_nonpaym_intfrac)
        free_expr_unlink(h->cmpiserv_expr_termloan_nonpaym_intfrac);
      h->cmpiserv_expr_termloan_nonpaym_intfrac = formula;
      h->cmpiserv_flags |= SERV_HOLDS_FORMULA;
      // The walk records the index references of the variables it reads.
      cm_symbl_check_in_expr(cmop, SYMBL_CHECK_INDEX, formula);
    }
  }
  if (pip->pi_category && pip->pi_category != cat)
    check(cmop, 1, "conflicting Asset Category");
  pip->pi_category = (signed char)cat;
}

void kw_userstr(CollKw &k) {
  LOANATTR *la = k.loanattrp = cm_pars_make_loanattrp(k.cmop, k.pip);
  cm_pars_quoted_string(k.cmop, &la->loanattr_userstr, 1, 0, "Loan's USERSTR", k.pip->pi_pnum);
}

void kw_tba(CollKw &k) {
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  LOANATTR *la = k.loanattrp = cm_pars_make_loanattrp(cmop, pip);
  if (pars_maybe_word(cmop, "BOUGHT")) {
    la->loanattr_tba = 2;
    return;
  }
  la->loanattr_tba = 1;
  if (!cmop->cmo_parsing_reinv_collat && cmop->cmo_parsing_what != 4) {
    check(cmop, 10, fmt("TBA loan (%s) in normal collateral section must be labeled: TBA BOUGHT", pip->pi_pnum));
    la->loanattr_tba = 2;
  }
  if (strlen(pip->pi_pnum) > TBA_MAX_ID || pip->pi_pnum[0] == '@')
    fatal(cmop, fmt("For TBA loan: %s loan_ID should not exceed %d characters", pip->pi_pnum, TBA_MAX_ID));
  if (cmop->cmo_use_class_pvcf)
    fatal(cmop, fmt("Deal %.200s with CLASS_FORECAST()/PV_CLASS() can't have TBA loans", cmop->cmo_dealname));
  cm_adjust_max_pools_terms_by_reinv_end_date(cmop, pip);
  if (la->loanattr_tba == 1)
    for (LOANDATA *d = la->loanattr_loandatap; d; d = d->loandata_next)
      d->loandata_val_is_derived |= 8;
}

void kw_xlink(CollKw &k) {
  const long n = pars_longint(k.cmop);
  if (!ignores_descriptive(k.cmop, 1) || (k.cmop->cmo_deal_use_loan_feature & 4))
    (k.loanattrp = cm_pars_make_loanattrp(k.cmop, k.pip))->loanattr_xlinkno = (int)n;
}

void kw_address(CollKw &k) {
  CMO *cmop = k.cmop;
  if (*skip_blanks(cmop) != '"')
    return;
  if (ignores_descriptive(cmop, 1)) {
    cm_skip_past_end_of_quoted_string(cmop);
    return;
  }
  LOANATTR *la = k.loanattrp = cm_pars_make_loanattrp(cmop, k.pip);
  cm_pars_quoted_string(cmop, &la->loanattr_street_address, 1, 1, "Loan's \"address\"", k.pip->pi_pnum);
  if (la->loanattr_address)
    check(cmop, 10,
          fmt("For deal %.200s loan %s improper combination of ADDRESS keyword and address after STATE ",
              cmop->cmo_dealname, k.pip->pi_pnum));
}

/* ---- frequency, day count, pay day ---- */

void kw_freq_sm(CollKw &k) {
  if (!k.allow_keys || !in_list(k.allow_keys, KW_FREQ_SM))
    cmo_check_keyword_allowed(k.cmop, k.pip, KW_FREQ_SM, const_cast<char *>("FREQ_SM"), k.allow_keys, 0, 1,
                              const_cast<char *>(""));
  if (k.cmop->cmo_parsing_reinv_collat)
    fatal(k.cmop, "FREQ_SM not supported for REINV collat");
  pars_piserv(k.cmop, k.pip, k.armp, k.is_master_list, PI_ADDL_FREQ_SM);
  k.cmpiservp = k.pip->pi_servp;
}

void kw_freq(CollKw &k) {
  if (k.pip->pi_pibondp) {
    k.pip->pi_pibondp->pibond_freq = pars_freq_mos(k.cmop, 0);
    return;
  }
  pars_piserv(k.cmop, k.pip, k.armp, k.is_master_list, PI_ADDL_FREQ);
  k.cmpiservp = k.pip->pi_servp;
}

void kw_daycount(CollKw &k) {
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  const std::string vector_msg =
      fmt("For deal %.200s loan %s DAYCOUNT vector could not be combined with NEXTSTAGE", cmop->cmo_dealname,
          pip->pi_pnum);
  CMO_PISERV_INFO *own = pip->pi_servp;
  CMO_PISERV_INFO *cur = own;
  if (k.armp && k.armp != pip->pi_armp && own && (own->cmpiserv_flags & SERV_NEXTSTAGE)) {
    cm_malloc_arm_piservp(cmop, k.armp);
    cur = k.armp->armi_piservp;
    if (own->cmpiserv_daycountp && own->cmpiserv_daycountp->dc_method == DC_VECTOR)
      fatal(cmop, vector_msg);
  }
  if (cur && cur->cmpiserv_daycountp) {
    if (cur == own) {
      if (k.is_master_list)
        check(cmop, 10, fmt("For deal %.200s loan %s DAYCOUNT set twice ", cmop->cmo_dealname, pip->pi_pnum));
      pip->pi_daycount_method = 0;
    }
    cmo_free_daycountp(cmop, &cur->cmpiserv_daycountp);
  }
  int parsed = 0;
  DAYCOUNT *dc = cm_pars_daycount(cmop, pip, nullptr, 1, &parsed);
  if (dc) {
    CMO_PISERV_INFO *h = hub_for_writing(k);
    h->cmpiserv_flags |= SERV_NEEDS_LOAN_HOOK;
    if (!cur || cur == h || (h->cmpiserv_flags & SERV_NEXTARM)) {
      h->cmpiserv_daycountp = dc;
      pip->pi_daycount_method = dc->dc_method;
      cur = h;
    } else {
      if (dc->dc_method == DC_VECTOR) {
        cmo_free_daycountp(cmop, &dc);
        fatal(cmop, vector_msg);
      }
      h->cmpiserv_flags |= SERV_STAGE_CONVENTIONS;
      cur->cmpiserv_daycountp = dc;
    }
  } else if (own && own != cur && own->cmpiserv_daycountp) {
    hub_for_writing(k)->cmpiserv_flags |= SERV_NEEDS_LOAN_HOOK | SERV_STAGE_CONVENTIONS;
  }

  // The business-day rule, then the pay business-day rule.
  for (int pay = 0; pay < 2; pay++) {
    int given = 0;
    BUSINESSDAY *bd = cmo_pars_businessday(cmop, 0, &given);
    if (!given)
      return;
    BUSINESSDAY **slot = cur ? (pay ? &cur->cmpiserv_pay_businessdayp : &cur->cmpiserv_businessdayp) : nullptr;
    if (slot && *slot)
      cmo_free_businessdayp(cmop, slot);
    if (!pay)
      pip->pi_businessday_method = 0;
    if (bd) {
      CMO_PISERV_INFO *h = hub_for_writing(k);
      h->cmpiserv_flags |= SERV_NEEDS_LOAN_HOOK;
      if (cur && cur != h) {
        h->cmpiserv_flags |= SERV_STAGE_CONVENTIONS;
      } else {
        cur = h;
        if (!pay)
          pip->pi_businessday_method = bd->bd_method;
      }
      BUSINESSDAY **to = pay ? &cur->cmpiserv_pay_businessdayp : &cur->cmpiserv_businessdayp;
      if (*to)
        cmo_free_businessdayp(cmop, to);
      *to = bd;
    } else if (!pay && own && own != cur && (own->cmpiserv_businessdayp || own->cmpiserv_pay_businessdayp)) {
      hub_for_writing(k)->cmpiserv_flags |= SERV_NEEDS_LOAN_HOOK | SERV_STAGE_CONVENTIONS;
    }
  }
}

bool predefined_bullet_reremic(CMO *cmop) {
  const OCMOMISC_ALTERUSE *u = cmop->cmo_alterusep;
  if (!u || !u->altu_predefined_vars)
    return false;
  std::string s = u->altu_predefined_vars;
  for (char &c : s)
    c = (char)toupper((unsigned char)c);
  return s.find("CDOCOLLAT_BULLET_REREMIC") != std::string::npos;
}

void kw_pay_day(CollKw &k) {
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  LOANATTR *la = k.loanattrp = cm_pars_make_loanattrp(cmop, pip);
  const long day = pars_longint(cmop);
  if (cmop->cmo_generic_instr_string) {
    check_fits(k, "PAY_DAY delay", day - 1, 0, 127);
    la->loanattr_pay_dd = day > 31 ? (int)(day % 30) : (int)day;
    if (la->loanattr_pay_dd == 0)
      la->loanattr_pay_dd = 1;
    pip->pi_std_delay = (signed char)(day - 1);
    return;
  }
  const int determ_dd = cmop->cmo_xinfo.xi_collat_determ_dd;
  if (!cmop->cmo_where_is_mommy && !cmop->cmo_deal_has_collat_determ_dd && day != 1 &&
      ((cmop->cmo_pars_fn && cmop->cmo_parsing_what != 4) || cmop->cmo_parsing_what == 7) &&
      level(cmop) >= 12 && !predefined_bullet_reremic(cmop))
    check(cmop, 12, fmt("For deal %.200s without explicit COLLAT_DETERMINATION_DAY loan %s has PAY_DAY %d  ",
                        cmop->cmo_dealname, pip->pi_pnum, (int)day));
  if (la->loanattr_pay_dd > 0 && la->loanattr_pay_dd != day)
    check(cmop, 1, fmt("For deal %.200s loan %s PAY_DAY set twice ", cmop->cmo_dealname, pip->pi_pnum));
  if (k.last_call && pip->pi_servp && (cmop->cmo_parsing_loan_has_converted_dates & 1) && determ_dd >= 1 &&
      determ_dd < day)
    check(cmop, 1,
          fmt("For deal %.200s loan %s PAY_DAY set too late. For proper date conversion when PAY_DAY(%d) > "
              "COLLAT_DETERMINATION_DAY(%d) --> PAY_DAY %d should be set before first date format (or before "
              "REMTERM:WALA field)",
              cmop->cmo_dealname, pip->pi_pnum, (int)day, determ_dd, (int)day));
  la->loanattr_pay_dd = (int)day;
  if (pars_maybe_word(cmop, "CASH_DAY")) {
    const long cash = pars_longint(cmop);
    check_fits(k, "CASH_DAY", cash, -128, 127);
    la->loanattr_cash_dd = (char)cash;
  }
  if (pars_maybe_word(cmop, "INT_RESET_DAY")) {
    const long reset = pars_longint(cmop);
    if (reset != la->loanattr_int_reset_dd) {
      if (cmop->cmo_parsing_loan_has_converted_dates & 2)
        fatal(cmop, fmt("For deal %.200s loan %s INT_RESET_DAY must be used before ARM reset date syntax",
                        cmop->cmo_dealname, pip->pi_pnum));
      la->loanattr_int_reset_dd = reset < 0 ? 0 : (int)reset;
    }
  }
}

void kw_first_accrual_days(CollKw &k) {
  CMO *cmop = k.cmop;
  LOANATTR *la = k.loanattrp = cm_pars_make_loanattrp(cmop, k.pip);
  if (la->loanattr_v_accrue_days[0] != 0) {
    if (k.is_master_list)
      check(cmop, 10,
            fmt("For deal %.200s loan %s: could not combine \"FIRST_ACCRUAL_DAYS\", \"FIRSTN_ACCRUAL_DAYS\" and "
                "\"ACCRUAL_START_DATE\" is not supported ",
                cmop->cmo_dealname, k.pip->pi_pnum));
    for (double &d : la->loanattr_v_accrue_days)
      d = 0;
  }
  la->loanattr_v_accrue_days[0] = pars_maybe_word(cmop, "DEAL") ? 2 : 1;
  const double days = pars_dbl(cmop);
  la->loanattr_v_accrue_days[1] = days == 0 ? 1e-20 : days;
}

void kw_std_delay(CollKw &k) {
  const long d = pars_longint(k.cmop);
  check_fits(k, "STD_DELAY", d, -128, 127);
  k.pip->pi_std_delay = (signed char)d;
}

/* ---- the table of handlers ---- */

using Handler = void (*)(CollKw &);

struct Entry {
  int code;
  Handler fn;
};

void kw_io(CollKw &k) { k.pip->pi_pctprincipal = 0; }
void kw_po(CollKw &k) { k.pip->pi_pctinterest = 0; }
void kw_nothing(CollKw &) {}
void kw_state(CollKw &k) { pars_state(k.cmop, k.pip); }
void kw_prepay_group(CollKw &k) { pars_longint(k.cmop); }
void kw_loandata_list(CollKw &k) {
  if (k.loandata_list_parsed)
    check(k.cmop, 12,
          fmt("For deal %.200s loan %s duplicated COMMERCIAL_OP list", k.cmop->cmo_dealname, k.pip->pi_pnum));
  k.loandata_list_parsed = 1;
  fatal(k.cmop, "not yet supported: loan-data lists");
}

template <int C>
void arm_term(CollKw &k) {
  kw_arm_term(k, C);
}

constexpr Entry handlers[] = {
    {KW_FULL, kw_full},         {KW_IO, kw_io},
    {KW_PO, kw_po},             {KW_FALSE, kw_nothing},
    {KW_TRUE, kw_nothing},      {KW_XEND, kw_nothing},
    {KW_CLASS, kw_group},       {KW_GROUP, kw_group},
    {KW_LTV, kw_ltv},           {KW_STATE, kw_state},
    {KW_MEGA, kw_full},         {KW_GIANT, kw_full},
    {KW_NO_CHECK, kw_no_check}, {KW_MSA, kw_msa},
    {KW_PREPAY_GROUP, kw_prepay_group}, {KW_ACTFACTOR, kw_actfactor},
    {KW_CATEGORY, kw_category}, {KW_USERSTR, kw_userstr},
    {KW_TBA, kw_tba},           {KW_COMMERCIAL_OP, kw_loandata_list},
    {KW_ASSET_INFO, kw_loandata_list}, {KW_XLINK, kw_xlink},
    {KW_ADDRESS, kw_address},   {KW_FREQ_SM, kw_freq_sm},
    {KW_FREQ, kw_freq},         {KW_DAYCOUNT, kw_daycount},
    {KW_PAY_DAY, kw_pay_day},   {KW_FIRST_ACCRUAL_DAYS, kw_first_accrual_days},
    {KW_STD_DELAY, kw_std_delay},
    {KW_ARM, kw_arm},
    {KW_NEXTARM, kw_nextarm},
    {KW_NEXTSTAGE, kw_nextstage},
    {KW_NEXT_AMORT, kw_next_amort},
    {KW_FORBEARANCE_AMOUNT, kw_forbearance_amount},
    {KW_DEFERINT, kw_deferint},
    {KW_DEFERPRN, kw_deferprn},
    {KW_RESIDUAL, kw_residual},
    {KW_CONV, arm_term<KW_CONV>},
    {KW_TEASER, arm_term<KW_TEASER>},
    {KW_NEXTRATE, arm_term<KW_NEXTRATE>},
    {KW_NEXT_NETRATE, arm_term<KW_NEXT_NETRATE>},
    {KW_ORIGRATE, arm_term<KW_ORIGRATE>},
    {KW_ORIG_GROSSRATE, arm_term<KW_ORIG_GROSSRATE>},
    {KW_PMTCAP, arm_term<KW_PMTCAP>},
    {KW_ROUNDRATE, arm_term<KW_ROUNDRATE>},
    {KW_FLRRESET, arm_term<KW_FLRRESET>},
    {KW_INTRESET_FLOOR, arm_term<KW_INTRESET_FLOOR>},
    {KW_RECAST, arm_term<KW_RECAST>},
    {KW_SUBPOOL, arm_term<KW_SUBPOOL>},
    {KW_INIT_PERCAP, arm_term<KW_INIT_PERCAP>},
    {KW_INDEXVAL, arm_term<KW_INDEXVAL>},
    {KW_INDEX_NAME, arm_term<KW_INDEX_NAME>},
    {KW_GROSS_MARGIN, arm_term<KW_GROSS_MARGIN>},
    {KW_NEXT_INTRESET, arm_term<KW_NEXT_INTRESET>},
    {KW_INTRESET_FREQ, arm_term<KW_INTRESET_FREQ>},
    {KW_NEXT_PMTRESET, arm_term<KW_NEXT_PMTRESET>},
    {KW_PMTRESET_FREQ, arm_term<KW_PMTRESET_FREQ>},
    {KW_LIFE_CAP, arm_term<KW_LIFE_CAP>},
    {KW_LIFE_FLOOR, arm_term<KW_LIFE_FLOOR>},
    {KW_INTRESET_CAP, arm_term<KW_INTRESET_CAP>},
    {KW_MAX_NEGAM, arm_term<KW_MAX_NEGAM>},
    {KW_LOOKBACK, arm_term<KW_LOOKBACK>},
    {KW_ROUNDING, arm_term<KW_ROUNDING>},
    {KW_INIT_RESETPER, arm_term<KW_INIT_RESETPER>},
    {KW_PMTFLOOR, arm_term<KW_PMTFLOOR>},
    {KW_INIT_RECAST, arm_term<KW_INIT_RECAST>},
    {KW_NEGAM_LIMIT_ACTION, arm_term<KW_NEGAM_LIMIT_ACTION>},
    {KW_MINPMT_PCT, arm_term<KW_MINPMT_PCT>},
    {KW_CSA, arm_term<KW_CSA>},
};

struct HandlerTable {
  Handler fn[KW_N_CODES] = {};
  constexpr HandlerTable() {
    for (const Entry &e : handlers)
      fn[e.code] = e.fn;
  }
};
constexpr HandlerTable handler_table;

const char *kw_name(int code) {
  if (code == KW_XRS_PREFIX)
    return "XRS_";
  return code >= 0 && code < KW_N_CODES ? cmo_hashable_lists[0][code] : "";
}

void not_yet(CollKw &k, int code) {
  fatal(k.cmop, std::string("not yet supported: collateral keyword ") + kw_name(code));
}

/* ---- allow lists ---- */

constexpr int allowed_unmodified_keyword_list[] = {KW_WAC, KW_ORIGTERM, -1};
constexpr int allowed_collat_keywords_after_nextstage_list[] = {
    KW_NEXTSTAGE, KW_FREQ,       KW_DAYCOUNT, KW_GROUP,       KW_CLASS,       KW_NO_CHECK,
    KW_CFMAX,     KW_FOR_REF_ONLY, KW_REF_ID, KW_SHORT,       KW_XLINK,       KW_TBA,
    KW_XEND,      KW_NEXT_PAYDATE, KW_COMMERCIAL_OP, KW_ASSET_INFO, KW_FIRST_ACCRUAL_DAYS, KW_PREPAY_FLAG,
    KW_YM_FORMULA, KW_YM_FLAG,   KW_XPREFUND, KW_CURPMT,      KW_LOANVAL,     KW_LTV,
    KW_STATE,     KW_FORBEARANCE_AMOUNT, KW_BALLOON, KW_AMORT, KW_LOANSTAT,  KW_FIRSTN_ACCRUAL_DAYS,
    KW_NEXT_AMORT, -1};
constexpr int allow_freq_sm_keyword_list[] = {
    KW_BALLOON,  KW_GROUP,   KW_LTV,     KW_CURPMT,  KW_NO_CHECK,   KW_MSA,       KW_REINV_DAYS, KW_AMORT,
    KW_CATEGORY, KW_USERSTR, KW_COMMERCIAL_OP, KW_PAY_DAY, KW_LOANVAL, KW_ADDRESS, KW_CITY,    KW_XEND,
    KW_ASSET_INFO, KW_ID,    KW_AGENCY,  KW_TYPE,    KW_WAC,        KW_ORIGBAL,   KW_FACTOR,     KW_SERVFEE,
    KW_REMTERM,  KW_WALA,    KW_ORIGTERM, KW_MATURITY, KW_ISSUE,    KW_COUPON,    KW_AGE,        KW_ORIG_BALLOON,
    KW_CFMAX,    KW_LOAN_ATTR, KW_INIT_SURV_FACTOR, KW_CLUSTER_INDEPENDENT, -1};

void context_checks(CollKw &k, int code) {
  CMO *cmop = k.cmop;
  char *name = const_cast<char *>(kw_name(code));
  char *none = const_cast<char *>("");
  if (k.unmodified_keyword) {
    cmo_check_keyword_allowed(cmop, k.pip, code, name, const_cast<int *>(allowed_unmodified_keyword_list), 0, 1,
                              none);
    if (!k.unmodified_pip)
      k.unmodified_pip = cm_get_unmodified_pip(cmop, k.pip, 1);
  }
  if (k.allow_keys)
    cmo_check_keyword_allowed(cmop, k.pip, code, name, k.allow_keys, 10, 1, none);
  const CMO_PISERV_INFO *s = k.pip->pi_servp;
  if (k.parsed_nextstage_flag && s && (s->cmpiserv_flags & SERV_NEXTSTAGE) && code != KW_NEXTARM) {
    const bool ok = in_list(allowed_collat_keywords_after_nextstage_list, code) ||
                    (k.pip->pi_armp && in_list(allowed_collat_keywords_for_arm_list, code));
    if (!ok)
      cmo_check_keyword_allowed(cmop, k.pip, code, name,
                                const_cast<int *>(allowed_collat_keywords_after_nextstage_list), 10, 1,
                                const_cast<char *>("after NEXTSTAGE"));
  }
  if (s && (s->cmpiserv2_flags & SERV2_FREQ_SM))
    cmo_check_keyword_allowed(cmop, k.pip, code, name, const_cast<int *>(allow_freq_sm_keyword_list), 0, 1, none);
}

// The word at the cursor, whole, or -1 with the cursor left on it.
int lookup(CMO *cmop) {
  CMOENV *e = cm_get_cur_cmoenvp(cmop);
  const HASH_TABLE *table = e && e->cmoenv_hash_tables ? e->cmoenv_hash_tables[0] : nullptr;
  return pars_name_from_hash(cmop, table, 0, -1);
}

}  // namespace

const int allowed_collat_keywords_preset_list[] = {KW_XPREFUND, KW_PAY_DAY, -1};
const int allowed_collat_keywords_before_remterm_list[] = {KW_FREQ_SM, KW_PAY_DAY, KW_XPREFUND, KW_PREFUND,
                                                           KW_CATEGORY, -1};
const int allowed_reremic_collat_keywords_list[] = {KW_IO,    KW_PO,           KW_PCT,      KW_GROUP,  KW_CLASS,
                                                    KW_NO_CHECK, KW_COMMERCIAL_OP, KW_ASSET_INFO, KW_CFMAX,
                                                    KW_CURRENCY, KW_FOR_REF_ONLY, KW_LOANVAL, KW_REF_ID, KW_SHORT,
                                                    -1};
const int allowed_swap_collat_keywords_list[] = {
    KW_REF_PNUM, KW_REF_ASSET, KW_REF_PCT, KW_GROUP,  KW_SHORT,       KW_DAYCOUNT,   KW_FREQ,
    KW_PAY_DAY,  KW_COMMERCIAL_OP, KW_ASSET_INFO, KW_BUSINESS_CENTER, KW_TBA, KW_AMORT, KW_XPREFUND,
    KW_XEND,     KW_NEXT_PAYDATE, KW_NO_CHECK, KW_FIRST_ACCRUAL_DAYS, KW_FIRSTN_ACCRUAL_DAYS, KW_PCT, KW_IO,
    KW_PO,       KW_LOANVAL,   KW_NON_PERFORMING, KW_INIT_SURV_FACTOR, -1};
const int allowed_wb_collat_keywords_list[] = {KW_GROUP, KW_STATE, KW_PAY_DAY, KW_LOANVAL, KW_XEND, KW_ASSET_INFO, -1};
const int allowed_collat_keywords_for_arm_list[] = {
    KW_CONV,          KW_TEASER,      KW_NEXTRATE,     KW_ORIGRATE,   KW_NEXT_NETRATE,  KW_ORIG_GROSSRATE,
    KW_PMTCAP,        KW_PMTFLOOR,    KW_ROUNDRATE,    KW_ROUNDING,   KW_RECAST,        KW_INIT_RECAST,
    KW_NEGAM_LIMIT_ACTION, KW_MINPMT_PCT, KW_SUBPOOL, KW_INDEXVAL,  KW_INIT_PERCAP,   KW_INIT_RESETPER,
    KW_INDEX_NAME,    KW_GROSS_MARGIN, KW_NEXT_INTRESET, KW_INTRESET_FREQ, KW_NEXT_PMTRESET, KW_PMTRESET_FREQ,
    KW_LIFE_CAP,      KW_INTRESET_CAP, KW_INTRESET_FLOOR, KW_FLRRESET, KW_LIFE_FLOOR,    KW_MAX_NEGAM,
    KW_LOOKBACK,      KW_NEXT_AMORT,  KW_CSA,          -1};

void cm_set_explicit_mega_prefix(CMO *, POOL_INFO *pip, char prefix) { pip->pi_type[19] = prefix; }

void cm_pars_pool_keywords(CMO *cmop, POOL_INFO **loc_pip, int normal_parsing, int is_master_list,
                           POOL_INFO *save_master_list_pip, int collat_id, int *allow_keys, POOL_INFO **loc_prev_pip,
                           PHASE_INFO **loc_phsp, int *loc_is_xprefund, int last_call) {
  CollKw k{};
  k.cmop = cmop;
  k.pip = *loc_pip;
  k.phsp = normal_parsing && loc_phsp ? *loc_phsp : nullptr;
  k.armp = k.pip->pi_armp;
  k.cmpiservp = k.pip->pi_servp;
  k.unusual_term = cmop->cmo_deal_defaults_collateral_to_no_check;
  k.setvar_error_level = cmop->cmo_parsing_what == 1 || cmop->cmo_generic_instr_string ? 1 : 20;
  k.normal_parsing = normal_parsing;
  k.is_master_list = is_master_list;
  k.save_master_list_pip = save_master_list_pip;
  k.collat_id = collat_id;
  k.allow_keys = allow_keys;
  k.loc_prev_pip = loc_prev_pip;
  k.loc_is_xprefund = loc_is_xprefund;
  k.last_call = last_call;
  // Whatever ends the call, the caller carries on with the record and phase.
  struct HandBack {
    CollKw &k;
    POOL_INFO **loc_pip;
    PHASE_INFO **loc_phsp;
    ~HandBack() {
      if (k.normal_parsing && loc_phsp)
        *loc_phsp = k.phsp;
      *loc_pip = k.pip;
    }
  } hand_back{k, loc_pip, loc_phsp};

  while (pars_data_remains(cmop)) {
    skip_blanks(cmop);
    k.unmodified_keyword = pars_maybe_len(cmop, "UNMODIFIED") != 0;
    char *save = k.save_pars_tknp = skip_blanks(cmop);
    int code = lookup(cmop);
    if (code < 0 && last_call == 1) {
      if (cm_pars_maybe_loanattrp(cmop, k.pip))
        continue;
      if (strncmp(save, "XRS_", 4) == 0) {
        cmop->cmo_pars_tknp = save + 4;
        code = KW_XRS_PREFIX;
      } else if (strncmp(save, "FULL_", 5) == 0) {
        cmop->cmo_pars_tknp = save + 5;
        k.mega_prefix = cm_pars_full_with_explicit_prefix(cmop, k.pip);
        code = KW_FULL;
      }
    }
    if (code >= 0 && code < KW_N_CODES) {
      context_checks(k, code);
      if (Handler fn = handler_table.fn[code])
        fn(k);
      else
        not_yet(k, code);
      continue;
    }
    if (code == KW_XRS_PREFIX)
      not_yet(k, code);
    cmop->cmo_pars_tknp = save;
    if (last_call == 0)
      break;
    size_t n = 0;
    while (save[n] && !cm_lex_blank((unsigned char)save[n]) && n < MAX_BAD_WORD)
      n++;
    const std::string word(save, n);
    fatal(cmop, fmt("Not a valid keyword: \"%.*s\" for loan %s", 1900, word.c_str(), k.pip->pi_pnum));
  }
  if (last_call == 1) {
    cm_collkw_complete_terms(k);
    cm_collkw_complete_stages(k);
    cm_collkw_complete_checks(k);
  }
}

/* ---- the loan's terms before modification, and its group ---- */

POOL_INFO *cm_get_unmodified_pip(CMO *cmop, POOL_INFO *pip, int allocate) {
  if (!pip->pi_servp) {
    if (!allocate)
      return nullptr;
    cm_malloc_piservp(cmop, pip);
    pip->pi_servp->cmpiserv2_flags &= ~0x80u;
  }
  CMO_PISERV_INFO *s = pip->pi_servp;
  if (s->cmpiserv_unmodified_pip || !allocate)
    return s->cmpiserv_unmodified_pip;
  auto *u = static_cast<POOL_INFO *>(orvelsys_sizemalloc_exact(sizeof(POOL_INFO), &cmop->cmo_orvelsys, nullptr));
  for (int *t : {&u->pi_wala, &u->pi_wala_raw, &u->pi_age_since_issue, &u->pi_remterm, &u->pi_origterm,
                 &u->pi_bvremterm, &u->pi_balloon, &u->pi_gtpm_term})
    *t = -999;
  u->pi_netcoupon = u->pi_servfee = u->pi_origbal = u->pi_factors[0] = -1e20;
  return s->cmpiserv_unmodified_pip = u;
}

CMO__GROUP *cmo_update_group_from_pip(CMO *cmop, POOL_INFO *pip) {
  const int g = pip->pi_groupno;
  CMO__GROUP *grp = g >= 0 && g <= cmop->cmo_max_groupno && cmop->cmo_vgroupp ? cmop->cmo_vgroupp[g] : nullptr;
  if (!grp) {
    cm_group_errdieno(cmop, g);
    return nullptr;
  }
  if (cmop->cmo_parsing_reinv_collat)
    return grp;
  if (!grp->group_is_pseudo) {
    if (cmop->cmo_dont_allow_more_groups == 2) {
      if (!(grp->group_is_ground_group & 1)) {
        char msg[CMOERR_ERRBUFF_SIZE];
        snprintf(msg, sizeof msg,
                 "Loan %.100s with non-GROUND group (%.100s) could not be added to the collateral after parsing",
                 pip->pi_pnum, cm_entity_name(cmop, 1, g));
        cm_errdie(cmop, 0, nullptr, msg, "", "");
      }
    } else if (pip != cmop->cmo_common_asset_values_pip) {
      grp->group_is_ground_group |= 1;
    }
  }
  cm_group_accum_at_parsing(cmop, grp, pip);
  return grp;
}

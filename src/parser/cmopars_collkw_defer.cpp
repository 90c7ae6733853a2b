// Balances a loan carries outside its amortization: forbearance, deferred
// interest and principal, and residual values.
#include <cstdio>
#include <cstring>
#include <string>

#include "parser/cmolex.h"
#include "parser/cmopars_collat.h"
#include "parser/cmopars_collkw_int.h"
#include "payment/cmosymbl.h"

namespace {

constexpr unsigned SERV_NEEDS_LOAN_HOOK = 0x4;
constexpr unsigned SERV2_UNCHANGED = 0x80;
constexpr unsigned COLL_FEATURE_FORBEARANCE = 0x400;

using collkw::check;
using collkw::fatal;
using collkw::fmt;
using collkw::level;

CMO_PISERV_INFO *hub(CMO *cmop, POOL_INFO *pip) {
  if (!pip->pi_servp)
    cm_malloc_piservp(cmop, pip);
  pip->pi_servp->cmpiserv2_flags &= ~SERV2_UNCHANGED;
  return pip->pi_servp;
}

template <class T>
T *sub_record(CMO *cmop, T *&slot) {
  if (!slot)
    slot = static_cast<T *>(orvelsys_sizemalloc_exact(sizeof(T), &cmop->cmo_orvelsys, nullptr));
  return slot;
}

char *skip_blanks(CMO *cmop) {
  char *p = cmop->cmo_pars_tknp;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  return cmop->cmo_pars_tknp = p;
}

const char *const loan_deferint_infotype_list[] = {"CURAMT",      "COMPOUND", "SACTERM", "REPAY", "NEXT_REPAY_DATE",
                                                   "CURAMT_WPDI", "CAPTERM",  "SACBAL",  nullptr};
enum { DI_CURAMT, DI_COMPOUND, DI_SACTERM, DI_REPAY, DI_NEXT_REPAY_DATE, DI_CURAMT_WPDI, DI_CAPTERM, DI_SACBAL };
const char *const loan_deferint_compound_namelist[] = {"UNKNOWN", "FALSE", "TRUE", "AMORTTRUE", "POST_SACTERM_TRUE",
                                                       nullptr};
const int deferint_compound_vals[] = {-1, 0, 3, 4, 2};
const char *const loan_deferint_repay_list[] = {"FULL", "INSTALLMENT_INC_SACTERM", "INSTALLMENT", "SCHEDULE", "WPDI",
                                                nullptr};
const char *const loan_deferprn_infotype_list[] = {"CURAMT", "REPAY", nullptr};
const char *const loan_deferprn_repay_list[] = {"AT_MATURITY", nullptr};
const char *const cm_piresid_keyword_list[] = {"CURBAL", "PMT_SCHED", "PMT_AT_REMTERM", nullptr};
const char *const forb_method_list[] = {"AS_LOSS", "AS_NONPBAL", nullptr};

// An amount, or -1 for ROLL_FROM_ISSUE.
double amount_or_roll(CMO *cmop, const char *what) {
  if (pars_maybe_word(cmop, "ROLL_FROM_ISSUE"))
    return -1;
  const double v = pars_dbl(cmop);
  if (v < 0)
    fatal(cmop, fmt("DEFERINT %s can't be negative (%.2f)", what, v));
  return v;
}

// The method word after a forbearance amount: 1 AS_LOSS, 2 AS_NONPBAL, 0 none.
int forb_method(CMO *cmop) {
  const int m = pars_ith_name_from_list2(cmop, forb_method_list, 0, 0, 2, -1) + 1;
  if (m == 1 && cmop->cmo_settings_treat_forb_recov_as_rpl)
    cmop->cmo_treat_forb_recov_as_rpl = 1;
  return m;
}

void need_space(CMO *cmop) {
  const char *p = cmop->cmo_pars_tknp;
  if (*p && !cm_lex_blank((unsigned char)*p))
    check(cmop, 12, fmt("Need a space before %.20s ", p));
  skip_blanks(cmop);
}

}  // namespace

void cm_pars_forb_amount(CMO *cmop, POOL_INFO *pip) {
  if (!cmop->cmo_deal_with_losses)
    fatal(cmop, "deal without loss can't have FORBEARANCE_AMOUNT");
  CMO_PISERV_INFO *s = hub(cmop, pip);
  s->cmpiserv_flags |= SERV_NEEDS_LOAN_HOOK;
  skip_blanks(cmop);
  int entries = 0;
  for (;;) {
    const char c = *skip_blanks(cmop);
    if (!cm_lex_digit((unsigned char)c) && c != '(')
      break;
    double amt = pars_dbl(cmop);
    entries++;
    if (amt < 0) {
      check(cmop, 12, fmt("asset %s has negative FORBEARANCE_AMOUNT (%.2f)", pip->pi_pnum, amt));
      amt = 0;
    }
    if (amt != 0) {
      cmop->cmo_coll_has_feature |= COLL_FEATURE_FORBEARANCE;
      if (!cmop->cmo_settings_treat_forbearance_as) {
        check(cmop, 12,
              fmt("asset %s has FORBEARANCE_AMOUNT (%.2f), but TREAT_FORBEARANCE_AS_xxx is not explicitly set",
                  pip->pi_pnum, amt));
        cmop->cmo_settings_treat_forbearance_as = 2;
      }
    }
    int method = forb_method(cmop);
    const bool named = method != 0;
    if (!named) {
      if (s->cmpiserv_forb_method)
        fatal(cmop, fmt("asset %s has FORBEARANCE_AMOUNT, but missing AS_LOSS|AS_NONPBAL", pip->pi_pnum));
      method = cmop->cmo_settings_treat_forbearance_as;
    }
    if (method) {
      if (named) {
        if (!s->cmpiserv_forb_method)
          s->cmpiserv_forb_method = (unsigned char)method;
        else if (s->cmpiserv_forb_method != method)
          s->cmpiserv_forb_method = 3;
      }
      if (method == 2) {
        const double bal = pip->pi_origbal == 0 && pip->pi_category != 9 ? pip->pi_factors[0]
                                                                           : pip->pi_factors[0] * pip->pi_origbal;
        if (amt > bal + 0.005)
          check(cmop, 1, fmt("AS_NONPBAL FORB %.2f > asset bal %.2f", amt, bal));
        if (amt > bal)
          amt = bal;
      }
      s->cmpiserv_vforb_accums[method] = amt;
      cmop->cmo_asset_forb_methods |= (unsigned char)(1 << method);
    }
    if (!named)
      break;
    need_space(cmop);
  }
  s->cmpiserv_vforb_accums[0] = s->cmpiserv_vforb_accums[1] + s->cmpiserv_vforb_accums[2];
  s->cmpiserv_forb_accum_scalefac = 1.0;
  const bool addl = pars_maybe_word(cmop, "ADDL_FORBEARANCE_METHOD") != 0;
  if (addl || !entries || !s->cmpiserv_forb_method) {
    const int m = forb_method(cmop);
    if (m) {
      s->cmpiserv_forb_method = (unsigned char)m;
      need_space(cmop);
    } else if (addl) {
      fatal(cmop, "ADDL_FORBEARANCE_METHOD AS_LOSS|AS_NONPBAL expected");
    }
  }
  if (s->cmpiserv_forb_method == 3)
    fatal(cmop, "must have explicit ADDL_FORBEARANCE_METHOD AS_LOSS|AS_NONPBAL");
  if (s->cmpiserv_forb_method) {
    cmop->cmo_asset_forb_methods |= (unsigned char)(1 << s->cmpiserv_forb_method);
    if (!cmop->cmo_settings_treat_forbearance_as)
      check(cmop, 12, fmt("asset %s has FORBEARANCE_AMOUNT, but TREAT_FORBEARANCE_AS_xxx is not explicitly set",
                          pip->pi_pnum));
  }
}

void cm_pars_loan_deferint(CMO *cmop, POOL_INFO *pip) {
  CMO_PISERV_INFO *s = hub(cmop, pip);
  MB_DEFERINT *d = sub_record(cmop, s->cmpiserv_deferintp);
  d->mbdeferint_type = 2;
  d->mbdeferint_compound = -1;
  pars_exact_char(cmop, '(');
  while (!pars_maybe_char(cmop, ')')) {
    char *word = skip_blanks(cmop);
    const int item = pars_ith_name_from_list2(cmop, loan_deferint_infotype_list, 0, 1, 2, -1);
    if (item < 0)
      return;  // the list parser has refused the word
    const bool checked = item != DI_COMPOUND && item != DI_REPAY;
    if (checked && s->cmpiserv_stlp) {
      size_t n = 0;
      while (cm_lex_wordchr((unsigned char)word[n]))
        n++;
      check(cmop, 1, fmt("DEFERINT( %.*s ) not supported for Student Loan", (int)n, word));
    }
    switch (item) {
      case DI_CURAMT:
        d->mbdeferint_accum = amount_or_roll(cmop, "CURAMT");
        break;
      case DI_COMPOUND:
        d->mbdeferint_compound = 0;
        d->mbdeferint_compound =
            deferint_compound_vals[pars_ith_name_from_list2(cmop, loan_deferint_compound_namelist, 0, 1, 2, 0)];
        break;
      case DI_SACTERM:
        d->mbdeferint_sacterm = pars_maybe_word(cmop, "FULL") ? 9999 : (int)pars_longint(cmop);
        break;
      case DI_REPAY:
        d->mbdeferint_repay = pars_ith_name_from_list2(cmop, loan_deferint_repay_list, 0, 1, 2, 0);
        break;
      case DI_NEXT_REPAY_DATE: {
        long have_date = 0;
        d->mbdeferint_repay_startper = pars_int_or_loan_date(cmop, pip, LOANDATE_NEXT_PAY, &have_date);
        break;
      }
      case DI_CURAMT_WPDI:
        d->mbdeferint_wpdi_accum = amount_or_roll(cmop, "CURAMT_WPDI");
        break;
      case DI_CAPTERM: {
        const int till = (int)pars_longint(cmop);
        const int per = (int)pars_longint(cmop);
        // Capitalisation needs months to come and a period to repeat.
        if (till <= 0 || per <= 0)
          fatal(cmop, fmt("DEFERINT CAPTERM must be positive (%d %d)", till, per));
        d->mbdeferint_nmon_till_cap = till;
        d->mbdeferint_cap_period = per;
        break;
      }
      case DI_SACBAL:
        d->mbdeferint_sacbal = pars_dbl(cmop);
        break;
      default:
        break;
    }
  }
}

void cm_pars_loan_deferprn(CMO *cmop, POOL_INFO *pip) {
  CMO_PISERV_INFO *s = hub(cmop, pip);
  MB_DEFERPRN *d = sub_record(cmop, s->cmpiserv_deferprnp);
  d->mbdeferprn_type = 2;
  pars_exact_char(cmop, '(');
  while (!pars_maybe_char(cmop, ')')) {
    const int item = pars_ith_name_from_list2(cmop, loan_deferprn_infotype_list, 0, 1, 2, -1);
    if (item == 0)
      d->mbdeferprn_accum = pars_dbl(cmop);
    else if (item == 1)
      d->mbdeferprn_repay = pars_ith_name_from_list2(cmop, loan_deferprn_repay_list, 0, 1, 2, 0);
    else
      return;
  }
}

void cm_pars_loan_residual(CMO *cmop, POOL_INFO *pip) {
  CMO_PISERV_INFO *s = hub(cmop, pip);
  s->cmpiserv_flags |= SERV_NEEDS_LOAN_HOOK;
  CMO_PIRESID_INFO *r = sub_record(cmop, s->cmpiserv_resid_info);
  const char *both = "can't have both PMT_AT_REMTERM and PMT_SCHED";
  pars_exact_char(cmop, '(');
  while (!pars_maybe_char(cmop, ')')) {
    const int item = pars_ith_name_from_list2(cmop, cm_piresid_keyword_list, 0, 1, 2, -1);
    if (item == 0) {
      r->cmpiresid_startbal = pars_maybe_word(cmop, "ROLL_FROM_PMT") ? 1e-20 : pars_dbl(cmop);
    } else if (item == 1) {
      if (r->cmpiresid_pmt_at_remterm != 0)
        fatal(cmop, both);
      // Schedule variables come with DEFINE COLLAT SCHED_LOANVAL.
      fatal(cmop, "not yet supported: RESIDUAL PMT_SCHED");
    } else if (item == 2) {
      if (r->cmpiresid_pmt_sched_lv > 0)
        fatal(cmop, both);
      const double v = pars_dbl(cmop);
      r->cmpiresid_pmt_at_remterm = v == 0 ? -1e-20 : v;
    } else {
      return;
    }
  }
}

void kw_forbearance_amount(CollKw &k) { cm_pars_forb_amount(k.cmop, k.pip); }
void kw_deferint(CollKw &k) { cm_pars_loan_deferint(k.cmop, k.pip); }
void kw_deferprn(CollKw &k) { cm_pars_loan_deferprn(k.cmop, k.pip); }
void kw_residual(CollKw &k) { cm_pars_loan_residual(k.cmop, k.pip); }

char cm_pars_full_with_explicit_prefix(CMO *cmop, POOL_INFO *) {
  char *p = cmop->cmo_pars_tknp;
  const char c = *p;
  if (c < 'A' || c > 'Z')
    fatal(cmop, "FULL_ expects a prefix letter between A to Z");
  cmop->cmo_pars_tknp = ++p;
  if (*p && !cm_lex_blank((unsigned char)*p))
    fatal(cmop, "FULL_ expects single char prefix letter between A to Z");
  return c;
}

int cmo_is_balloon(CMO *, POOL_INFO *pip) {
  constexpr int AMORT_NONE = 2, AMORT_SCHEDULE = 3, AMORT_FORMULA = 7, NO_BALLOON_SCHED = 5;
  if (pip->pi_balloon_sched == NO_BALLOON_SCHED)
    return 0;
  if (pip->pi_balloon < pip->pi_origterm)
    return 1;
  if (pip->pi_amort_type == AMORT_NONE && pip->pi_noamort_mos == 0)
    return 1;
  const CMO_PISERV_INFO *s = pip->pi_servp;
  if (s && s->cmpiserv_amortinfop && s->cmpiserv_amortinfop->aminf_io_amt > 0)
    return 1;
  if (pip->pi_loanattrp && pip->pi_loanattrp->loanattr_n_balloon_extensions > 0)
    return 1;
  return pip->pi_amort_type == AMORT_SCHEDULE || pip->pi_amort_type == AMORT_FORMULA;
}

// Identifiers, quoted strings, single words and the small keyword sets of
// deal records: frequencies, TRUE/FALSE, interest methods, agency codes,
// comparison operators and currency codes.
#include <cstdio>
#include <cstring>
#include <string>

#include "parser/cmolex.h"

const char *const freq_list[13] = {"M",         "B",         "Q",          "S",      "A",      "Y", "MONTHLY",
                                   "BIMONTHLY", "QUARTERLY", "SEMIANNUAL", "ANNUAL", "YEARLY", nullptr};
const int freq_vals[12] = {12, 6, 4, 2, 1, 1, 12, 6, 4, 2, 1, 1};
const char *const tf_list[3] = {"FALSE", "TRUE", nullptr};
const char *const im_list[3] = {"SIMPLE", "COMPOUND", nullptr};
const char *const bool_list[7] = {"LT", "LE", "GT", "GE", "EQ", "NE", nullptr};
const char *const nine_enders[3] = {"99", "999", nullptr};

/* Slot of the agency-name table among the environment's keyword tables. */
static constexpr int AGENCY_HASH_SLOT = 7;
static constexpr int WHOLE_LOAN_AGENCY = 10;
static constexpr int DEAL_CATEGORY_WL = 2;
static constexpr int MAX_STRING = 500;

int pars_name_expand(CMO *cmop, char *buff, int terminator, int min_chars, int max_chars, const char *label) {
  char *p = cmop->cmo_pars_tknp;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  cmop->cmo_pars_tknp = p;
  const bool to_blank = cm_lex_blank(terminator);
  int n = 0;
  while (p[n] && (to_blank ? !cm_lex_blank((unsigned char)p[n]) : (unsigned char)p[n] != (unsigned char)terminator))
    n++;
  cmop->cmo_pars_tknp = p + n;
  const int copied = n > max_chars ? max_chars : n;
  memcpy(buff, p, copied);
  buff[copied] = 0;
  if (n > max_chars && label) {
    char msg[CMOERR_ERRBUFF_SIZE];
    snprintf(msg, sizeof msg, " %s \"%s...\" identifier is too long (max length=%d)", label, buff, max_chars);
    cm_errdie(cmop, 0, nullptr, msg, "", "");
  }
  if (copied < min_chars && label) {
    char msg[CMOERR_ERRBUFF_SIZE];
    snprintf(msg, sizeof msg, " %s \"%s\" identifier is too short (min length=%d)", label, buff, min_chars);
    cm_errdie(cmop, 0, nullptr, msg, "", "");
  }
  return copied;
}

char *pars_string2(CMO *cmop, int quote) {
  pars_exact_char(cmop, quote);
  char text[MAX_STRING + 1];
  pars_name_expand(cmop, text, quote, 0, MAX_STRING, "");
  pars_exact_char(cmop, quote);
  return orvelsys_cpymalloc(text, &cmop->cmo_orvelsys, nullptr);
}

char *pars_maybe_string(CMO *cmop) {
  char *before = cmop->cmo_pars_tknp;
  if (!pars_peek_char(cmop, '"'))
    return nullptr;
  cmop->cmo_pars_tknp = before;
  return pars_string2(cmop, '"');
}

int cm_pars_word(CMO *cmop, char *buff, int max_chars, int to_errdie) {
  char *p = cmop->cmo_pars_tknp;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  cmop->cmo_pars_tknp = p;
  const int n = cm_scan_word(cmop);
  if (n > max_chars) {
    if (buff) {
      memcpy(buff, p, max_chars);
      buff[max_chars] = 0;
    }
    if (to_errdie)
      cm_errdie(cmop, 0, nullptr, " Exceeded maximum allowed word length ", "", "");
    return -1;
  }
  if (buff) {
    memcpy(buff, p, n);
    buff[n] = 0;
  }
  cmop->cmo_pars_tknp = p + n;
  return n;
}

int pars_freq_mos(CMO *cmop, int option) {
  const int i = pars_ith_name_from_list2(cmop, freq_list, 12, 1, 2, -1);
  // A word outside the table that the error handling let pass has no
  // frequency: it reads as 0.
  if (i < 0)
    return 0;
  return option == 1 ? 12 / freq_vals[i] : freq_vals[i];
}

int pars_true_false(CMO *cmop) { return pars_ith_name_from_list2(cmop, tf_list, 2, 1, 1, 0); }

int pars_imethod(CMO *cmop) { return pars_ith_name_from_list2(cmop, im_list, 2, 1, 1, 0); }

int cm_pars_end_of_datelist(CMO *cmop, int long_nines) {
  const char *p = cmop->cmo_pars_tknp;
  if (*p == '!')
    return 1;
  if (long_nines < 0)
    return 0;
  const char *ender = nine_enders[long_nines ? 1 : 0];
  return strncmp(p, ender, strlen(ender)) == 0;
}

void pars_on_to_next_tkn(CMO *cmop) {
  char *p = cmop->cmo_pars_tknp;
  while (*p && !cm_lex_blank((unsigned char)*p))
    p++;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  cmop->cmo_pars_tknp = p;
}

int pars_agency(CMO *cmop) {
  if (pars_maybe_len(cmop, "MTG") || pars_maybe_len(cmop, "USER"))
    return WHOLE_LOAN_AGENCY;
  CMOENV *e = cm_get_cur_cmoenvp(cmop);
  const HASH_TABLE *table = e && e->cmoenv_hash_tables ? e->cmoenv_hash_tables[AGENCY_HASH_SLOT] : nullptr;
  if (cmop->cmo_deal_category == DEAL_CATEGORY_WL) {
    const int code = pars_name_from_hash(cmop, table, 0, -1);
    if (code >= 0)
      return code;
    skip_past_end_of_tkn(cmop);
    return WHOLE_LOAN_AGENCY;
  }
  return pars_name_from_hash(cmop, table, 1, WHOLE_LOAN_AGENCY);
}

char *pars_cpymalloc_str(CMO *cmop) {
  pars_maybe_char(cmop, ':');
  char *p = cmop->cmo_pars_tknp;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  cmop->cmo_pars_tknp = p;
  // The text as it was written, not upper-cased, where the record has a
  // written copy.
  return orvelsys_cpymalloc(cm_pars_rawp(cmop, p), &cmop->cmo_orvelsys, nullptr);
}

int valid_sched_num(CMO *cmop, PAY_RULE_ARG *prap, int allow_dummy_sched) {
  const int n = prap->pra_intval;
  if ((n < 1 || n > cmop->cmo_nschedules) && !allow_dummy_sched)
    cm_errdie(cmop, 0, nullptr, "Bad schedule #", "", "");
  return n;
}

void valid_bool_test(CMO *cmop, PAY_RULE_ARG *prap) {
  if (prap->pra_intval >= 0 && prap->pra_intval <= 5)
    return;
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  if (errp->cmoerr_error_checking_level < 0)
    return;
  CMOENV *envp = cm_get_cur_cmoenvp(cmop);
  struct Bracket {
    CMOERR *errp;
    CMOENV *envp;
    signed char kept;
    ~Bracket() {
      if (envp)
        envp->cmoenv_dont_set_sticky_per = kept;
      errp->cmoerr_begin_error_checking--;
    }
  } bracket{errp, envp, envp ? envp->cmoenv_dont_set_sticky_per : (signed char)0};
  errp->cmoerr_begin_error_checking++;
  if (envp)
    envp->cmoenv_dont_set_sticky_per = 3;
  cm_errdie(cmop, 0, bool_list, "Argument must be a comparison operator.", "", "");
}


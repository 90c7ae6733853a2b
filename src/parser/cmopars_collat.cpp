// The COLLATERAL section: its header records, the section reader that makes
// one pool per collateral line, and the collateral line parser.
#include <cstdio>
#include <cstring>
#include <string>

#include "formula/expr.h"
#include "parser/cmolex.h"
#include "parser/cmopars_collat.h"
#include "payment/cmosymbl.h"

namespace {

constexpr int UNSET_TERM = -999;
constexpr double UNSET_DBL = -1e20;
constexpr int AGENCY_CASH = 4;
constexpr int AGENCY_UST = 3;
constexpr int AGENCY_WL = 10;
constexpr int CATEGORY_EQUITY = 10;
constexpr int CFTYPE_CHILD_DEAL = 32;
constexpr unsigned COLL_FEATURE_LOAN_LINES = 0x4;
constexpr int COUPON_WORD_ADDON = 2, COUPON_WORD_UP_FRONT_FEE = 3;

const char *const pi_coupon_type_list[5] = {"\001", "WAC", "ADDON", "UP_FRONT_FEE", nullptr};

int checking_level(CMO *cmop) { return cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level; }

void check_err(CMO *cmop, int level, const char *msg) {
  if (checking_level(cmop) >= level)
    cm_errdie_checking(cmop, level, msg);
}

void fatal(CMO *cmop, const char *msg) { cm_errdie(cmop, 0, nullptr, msg, "", ""); }

void not_yet(CMO *cmop, const char *feature) {
  const std::string msg = std::string("not yet supported: ") + feature;
  cm_errdie(cmop, 0, nullptr, msg.c_str(), "", "");
}

char *skip_blanks(CMO *cmop) {
  char *p = cmop->cmo_pars_tknp;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  return cmop->cmo_pars_tknp = p;
}

int term_or_zero(int *term) {
  if (*term == UNSET_TERM)
    *term = 0;
  return *term;
}

// A first value, or a different later one after its check.
void set_int_once(CMO *cmop, int *field, int value, const char *msg, int level) {
  if (*field != UNSET_TERM && *field != value)
    check_err(cmop, level, msg);
  *field = value;
}

POOL_INFO *alloc_pool(CMO *cmop) {
  auto *pip = static_cast<POOL_INFO *>(orvelsys_sizemalloc_exact(sizeof(POOL_INFO), &cmop->cmo_orvelsys, nullptr));
  pip->pi_internalp = CMO_PI_INTERNAL_DUMMY_NOT_SETUP;
  return pip;
}

}  // namespace

/* ------------------------------------------------------------------ */
/* Pools                                                                */
/* ------------------------------------------------------------------ */

int cm_pool_is_zero_balance(CMO *cmop, const POOL_INFO *pip) {
  const double x = pip->pi_origbal == 0 && pip->pi_category != 9 ? pip->pi_factors[0]
                                                                  : pip->pi_factors[0] * pip->pi_origbal;
  if (!(x > -0.0005 && x < 0.0005))
    return 0;
  const LOANATTR *la = pip->pi_loanattrp;
  const CMO_PISERV_INFO *s = pip->pi_servp;
  const bool draws_inactive = (cmop->cmo_settings_bitflag & 4) != 0;  // LOAN_DRAWS_INACTIVE_WITH_ZERO_BAL
  const bool no_draw_capacity = draws_inactive || !la || pip->pi_wala_raw >= la->loanattr_draw_term ||
                                (!(la->loanattr_max_draw > 0) && !(s && s->cmpiserv_expr_maxdraw)) ||
                                (s && s->cmpiserv_rmlp);
  if (!no_draw_capacity || pip->pi_category == CATEGORY_EQUITY)
    return 0;
  return pip->pi_cftype != CFTYPE_CHILD_DEAL || pip->pi_gtpm_init_coup == -1e-10;
}

void cmo_set_pi_userdatap(CMO *cmop, void *userdatap, POOL_INFO *pip) {
  char *p = pip->pi_internalp;
  if (!p || p == CMO_PI_INTERNAL_DUMMY_NOT_SETUP || p == CMO_PI_INTERNAL_DUMMY_SUBSET_GROUPS_SETUP)
    pip->pi_internalp =
        static_cast<char *>(orvelsys_sizemalloc_exact(sizeof(PI_INTERNAL), &cmop->cmo_orvelsys, nullptr));
  reinterpret_cast<PI_INTERNAL *>(pip->pi_internalp)->piinternal_userdatap = userdatap;
}

// The static loan values of the deal's DEFINE variables for a pool.
void cm_calc_static_loanvals(CMO * /*cmop*/, POOL_INFO * /*pip*/) {
  // Stands in until static loan-value variables exist: a pool has none.
}

void cm_roll_down_real_collat_info(CMO *cmop, POOL_INFO *pip, int /*is_pnote*/) {
  if (pip->pi_armp)
    not_yet(cmop, "adjustable-rate stages");
  if (CMO_PISERV_INFO *s = pip->pi_servp) {
    for (int *n : {&s->cmpiserv_nmon_till_nextpay, &s->cmpiserv_nmon_till_1stpay}) {
      if (*n > 0) {
        roll_down_ntill(cmop, n, 0);
        if (*n < 0)
          *n = 0;
      }
    }
    if (s->cmpiserv_deferintp)
      not_yet(cmop, "deferred interest");
  }
  if (LOANATTR *la = pip->pi_loanattrp; la && la->loanattr_v_accrue_days[0] == 3) {
    for (double &d : la->loanattr_v_accrue_days)
      d = 0;
    if (pip->pi_servp)
      pip->pi_servp->cmpiserv_accr_start_date = 0;
  }
}

/* ------------------------------------------------------------------ */
/* The collateral line                                                  */
/* ------------------------------------------------------------------ */

namespace {

// Whole months from one yyyymmdd date to a later one; 0 when it is not later.
int whole_months(long from, long to) {
  if (to <= from)
    return 0;
  int n = (int)(to / 10000 - from / 10000) * 12 + (int)(to / 100 % 100 - from / 100 % 100);
  if (to % 100 < from % 100)
    n--;
  return n < 0 ? 0 : n;
}

// The positional fields from the pool type to the terms of an M, R or T line.
struct LineTerms {
  int wala = UNSET_TERM;
  int parsed_wala = UNSET_TERM; /* as written, UNSET_TERM when the line gave none */
  int age = UNSET_TERM;
};

void pars_pool_type(CMO *cmop, POOL_INFO *pip) {
  char msg[CMOERR_ERRBUFF_SIZE];
  char *p = skip_blanks(cmop);
  if (strncmp(p, "WAC", 3) == 0) {
    const int level = cmop->cmo_current_cdu_date < cmop->cmo_grandma_cdu_date ? 20 : 1;
    snprintf(msg, sizeof msg, "For deal %.200s pool %s WAC is not allowed as Pool Type (use 00 for generic)",
             cmop->cmo_dealname, pip->pi_pnum);
    cmop->cmo_pars_tknp = p + 3;
    check_err(cmop, level, msg);
    p = cmop->cmo_pars_tknp;
  }
  int n = 0;
  while (p[n] && !cm_lex_blank((unsigned char)p[n]))
    n++;
  if (n > 20)
    fatal(cmop, "Pool type or tranche name is too long.  (Use 00 for generic pool type)");
  const int copied = n > 20 ? 20 : n;
  memcpy(pip->pi_type, p, (size_t)copied);
  pip->pi_type[copied] = 0;
  cmop->cmo_pars_tknp = p + n;
}

void pars_terms(CMO *cmop, POOL_INFO *pip, POOL_INFO *saved, int level, LineTerms &t) {
  char msg[CMOERR_ERRBUFF_SIZE];
  if (saved && pip->pi_gtpm_flag == 4)
    not_yet(cmop, "prefunding");
  long date = 0;
  cm_pars_remterm(cmop, pip, saved, &date, level);
  cmop->cmo_temp_remterm_as_date = date;
  t.wala = t.parsed_wala = cm_pars_wala(cmop, pip);
  if (pars_peek_char(cmop, ':')) {
    check_err(cmop, 10, "explicit WALA_RAW in form REMTERM:WALA:WALA_RAW is not supported");
    cm_pars_wala(cmop, pip);
  }
  int bvremterm = pars_int_or_loan_date(cmop, pip, LOANDATE_REMTERM, nullptr);
  if (bvremterm < 0) {
    snprintf(msg, sizeof msg, "For deal %.200s loan %s has negative BV remterm %d", cmop->cmo_dealname, pip->pi_pnum,
             bvremterm);
    check_err(cmop, 1, msg);
    bvremterm = 0;
  }
  t.age = cm_pars_wala(cmop, pip);
  const char *p = skip_blanks(cmop);
  if (!cm_lex_digit((unsigned char)*p) && *p != '(') {
    pip->pi_origterm = 360;
  } else {
    const int kept_wala = pip->pi_wala;
    pip->pi_wala = t.wala;
    cm_pars_origterm(cmop, pip, nullptr, level);
    if (pip->pi_wala != t.wala)
      check_err(cmop, 1,
                "WALA/AGE used in ORIGTEM formula or ORIGTERM in MM/DD/YYYY date form - require explicit WALA set in "
                "form REMTERM:WALA");
    pip->pi_wala = kept_wala;
  }
  if (pip->pi_origterm == 0 && cmop->cmo_running_ocmo_make_struct != 2) {
    snprintf(msg, sizeof msg, "For deal %.200s  Asset %s Orig.Term = 0  or invalid keyword", cmop->cmo_dealname,
             pip->pi_pnum);
    if (cmop->cmo_pre_parsing_reinv_collat) {
      if (!cmop->cmo_pre_parsing_reinv_collat_delayed_errmsg)
        cmop->cmo_pre_parsing_reinv_collat_delayed_errmsg = orvelsys_cpymalloc(msg, &cmop->cmo_orvelsys, nullptr);
    } else {
      fatal(cmop, msg);
    }
  }
  // A child of an FNMA agency deal ages its bond-value term from the deal's
  // issue update.
  const CMO *top = cmop->cmo_where_is_matriarch;
  if (cmop->cmo_where_is_mommy && top && cmop->cmo_deal_agency_type == 1 && top->cmo_deal_agency_type == 1)
    bvremterm = pip->pi_origterm - whole_months(cmop->cmo_issue_cdu_date, cmop->cmo_current_cdu_date);
  set_int_once(cmop, &pip->pi_bvremterm, bvremterm,
               "BV REMTERM set too late or twice. If referred in the preceding formula, use INIT there", level);
  const int origterm = term_or_zero(&pip->pi_origterm);
  if (t.wala == UNSET_TERM)
    t.wala = origterm - term_or_zero(&pip->pi_remterm);
  if (t.age == UNSET_TERM)
    t.age = origterm - term_or_zero(&pip->pi_bvremterm);
  set_int_once(cmop, &pip->pi_age_since_issue, t.age,
               "LOAN AGE SINCE ISSUE set too late or twice. If referred in the preceding formula, use INIT there",
               level);
  if (origterm == t.wala && term_or_zero(&pip->pi_remterm) < 2 && saved) {
    pip->pi_wala = saved->pi_wala + cmop->cmo_startper - 1;
    if (t.age == t.wala)
      pip->pi_age_since_issue = pip->pi_wala;
  } else {
    set_int_once(cmop, &pip->pi_wala, t.wala,
                 "WALA/AGE set too late or twice. If referred in the preceding formula, use INIT there", level);
  }
  pip->pi_wala_raw = pip->pi_wala;
  cm_adjust_gtpm_term(cmop, pip);
  if (pip->pi_coupon_is_wac == COUPON_WORD_ADDON)
    not_yet(cmop, "ADDON");
  if (pip->pi_coupon_is_wac == COUPON_WORD_UP_FRONT_FEE)
    not_yet(cmop, "UP_FRONT_FEE");
}

}  // namespace

void cmo_pars_collat_line_to_pip(CMO *cmop, POOL_INFO **loc_pip, int normal_parsing, int is_master_list,
                                 int collat_id, POOL_INFO **loc_prev_pip, PHASE_INFO **loc_phsp) {
  POOL_INFO *pip = *loc_pip;
  if (!pip)
    fatal(cmop, "unexpected CDI/CDU collat info");
  char msg[CMOERR_ERRBUFF_SIZE];
  // What the line changes on the deal is put back however it ends.
  // The line's index references are collected apart and join the outer
  // zone when the line ends; an error drops them.
  struct LineState {
    CMO *cmop;
    POOL_INFO *poolsym;
    INDREF *outer_zone;
    char outer_checking;
    bool joined = false;
    ~LineState() {
      cmop->cmo_poolsym_pip = poolsym;
      cmop->cmo_parsing_collat_line_to_pip = 0;
      cmop->cmo_parsing_loan_has_converted_dates = 0;
      if (!joined) {
        cm_free_temp_zone_indrefp(cmop);
        cmop->cmo_temp_zone_indrefp = outer_zone;
      }
      cmop->cmo_checking_zone_index_dependency = outer_checking;
    }
    void join() {
      joined = true;
      cm_append_zone_indref(cmop, outer_zone);
    }
  } state{cmop, cmop->cmo_poolsym_pip, cmop->cmo_temp_zone_indrefp, cmop->cmo_checking_zone_index_dependency};
  cmop->cmo_temp_zone_indrefp = nullptr;
  cmop->cmo_checking_zone_index_dependency = 1;
  cmop->cmo_parsing_collat_line_to_pip = 1;
  cmop->cmo_poolsym_pip = pip;
  cmop->cmo_parsing_loan_has_converted_dates = 0;
  pip->pi_ocmop = cmop->cmo_assoc_ocmop;
  if (cmop->cmo_requested_loandata && cmop->cmo_requested_loandata->strv_n)
    not_yet(cmop, "requested loan data");
  const int level = cmop->cmo_parsing_what == 1 || cmop->cmo_generic_instr_string ? 1 : 20;

  if (collat_id == 0 || collat_id == '!') {
    cm_collat_line_group(cmop, pip, collat_id);
    state.join();
    return;
  }
  switch (collat_id) {
    case 'S':
      not_yet(cmop, "S records");
      return;
    case 'C':
      not_yet(cmop, "C records");
      return;
    case 'D':
      not_yet(cmop, "D records");
      return;
    case 'W':
      not_yet(cmop, "W records");
      return;
    case 'R':
      not_yet(cmop, "R records");
      return;
    case 'B':
    case 'M':
    case 'T':
    case 'U':
      break;
    default:
      snprintf(msg, sizeof msg, "For loan (%s) - Incorrect collateral record (%.200s) ", pip->pi_pnum,
               cmop->cmo_pars_tknp);
      fatal(cmop, msg);
      return;
  }

  // The pool as it stood before an update line, for the field parsers.
  POOL_INFO saved_copy{};
  POOL_INFO *saved = nullptr;
  if (!is_master_list) {
    saved_copy = *pip;
    saved = &saved_copy;
  }
  skip_blanks(cmop);
  if (*cmop->cmo_pars_tknp)
    cmop->cmo_pars_tknp++;
  if (is_master_list) {
    strcpy(pip->pi_pnum, "000000");
    strcpy(pip->pi_type, "MX");
    pip->pi_agency = AGENCY_WL;
  }
  for (int *t : {&pip->pi_wala, &pip->pi_wala_raw, &pip->pi_age_since_issue, &pip->pi_remterm, &pip->pi_origterm,
                 &pip->pi_bvremterm, &pip->pi_balloon, &pip->pi_gtpm_term})
    *t = UNSET_TERM;
  pip->pi_netcoupon = pip->pi_servfee = pip->pi_origbal = pip->pi_factors[0] = UNSET_DBL;
  if (collat_id == 'M' && pars_maybe_word(cmop, "PRESET"))
    not_yet(cmop, "PRESET collateral lines");
  POOL_INFO *prev = normal_parsing && loc_prev_pip ? *loc_prev_pip : nullptr;
  PHASE_INFO *phase = normal_parsing && loc_phsp ? *loc_phsp : nullptr;
  pip->pi_pctinterest = pip->pi_pctprincipal = 100;
  pip->pi_fractopdeal = 1.0;
  LineTerms terms;

  if (collat_id != 'U') {
    cm_pars_loanid(cmop, pip, is_master_list);
    if (collat_id == 'B') {
      pars_exact_word(cmop, "UST");
      pars_exact_word(cmop, "00");
      pip->pi_agency = AGENCY_UST;
      strcpy(pip->pi_type, "00");
      if (pip->pi_pibondp) {
        cm_free_pibond_vects(pip->pi_pibondp);
        orvelsys_free(pip->pi_pibondp, 0, &cmop->cmo_orvelsys, nullptr);
      }
      pip->pi_pibondp =
          static_cast<PIBOND_INFO *>(orvelsys_sizemalloc_exact(sizeof(PIBOND_INFO), &cmop->cmo_orvelsys, nullptr));
      pip->pi_pibondp->pibond_freq = 2;
      pip->pi_pibondp->pibond_nocall = 1;
      if (pars_maybe_word(cmop, "FREQ"))
        pip->pi_pibondp->pibond_freq = pars_freq_mos(cmop, 0);
    } else {
      cmop->cmo_coll_has_feature |= COLL_FEATURE_LOAN_LINES;
      cm_pars_agency(cmop, pip);
      pars_pool_type(cmop, pip);
    }
    if (pars_maybe_word(cmop, "PHASE"))
      not_yet(cmop, "PHASE");
    pip->pi_coupon_is_wac = 0;
    {
      char *p = skip_blanks(cmop);
      const int w = pars_ith_name_from_list2(cmop, pi_coupon_type_list, 0, 0, 2, -1);
      if (w > 0)
        pip->pi_coupon_is_wac = (signed char)w;
      else
        cmop->cmo_pars_tknp = p;
    }
    cm_pars_wac(cmop, pip, saved, level);
    cm_pars_factor(cmop, pip, saved, level);
    cm_pars_origbal(cmop, pip, saved, level);
    if (pip->pi_agency != AGENCY_CASH) {
      cm_pars_servfee(cmop, pip, saved, level);
      const char kept_qa = cmop->cmo_skip_pars_dbl_qa;
      cmop->cmo_skip_pars_dbl_qa = 1;
      pip->pi_bvservfee = pars_dbl(cmop);
      cmop->cmo_skip_pars_dbl_qa = kept_qa;
      int is_xprefund = 2;
      cm_pars_pool_keywords(cmop, &pip, normal_parsing, is_master_list, saved, collat_id,
                            const_cast<int *>(allowed_collat_keywords_before_remterm_list), &prev, &phase,
                            &is_xprefund, 0);
      pars_terms(cmop, pip, saved, level, terms);
    }
  }

  // Keyword tail.
  *loc_pip = pip;
  if (!is_master_list && pip->pi_loanstatp)
    not_yet(cmop, "loan status in update lines");
  int is_xprefund = 2;
  cm_pars_pool_keywords(cmop, loc_pip, normal_parsing, is_master_list, saved, collat_id, nullptr, &prev, &phase,
                        &is_xprefund, 1);
  pip = *loc_pip;
  cm_collat_line_tail_checks(cmop, pip, collat_id, normal_parsing, is_master_list, saved, &terms.parsed_wala);

  // Line end: repairs, the deal's term maxima, the delay, the reader's slots.
  cm_collat_line_end_checks(cmop, pip, is_master_list);
  if (normal_parsing) {
    if (loc_prev_pip)
      *loc_prev_pip = prev;
    if (loc_phsp)
      *loc_phsp = phase;
  }
  cm_collat_line_group(cmop, pip, collat_id);
  state.join();
  *loc_pip = pip;
}

/* ------------------------------------------------------------------ */
/* Header records                                                       */
/* ------------------------------------------------------------------ */

void cm_pars_master_collat(CMO *cmop) {
  skip_comment_recs(cmop);
  cmop->cmo_gc_agency = (char)pars_agency(cmop);
  pars_date_chk_errlevel(cmop, 0);
  cmop->cmo_gc_pydelay = (int)pars_longint(cmop);
  pars_longint(cmop);
  cmop->cmo_collat_will_use_bv_0PSA = 0;
  if (pars_data_remains(cmop) && pars_true_false(cmop)) {
    cmop->cmo_collat_will_use_bv_0PSA = 1;
    if (pars_data_remains(cmop) && pars_maybe_word(cmop, "FALSE"))
      cmop->cmo_collat_will_use_bv_0PSA = 2;
  }
}

void cm_pars_upd_master_collat(CMO *cmop) {
  if (pars_maybe_word(cmop, "FACTOR")) {
    pars_exact(cmop, "DATE");
    pars_maybe_char(cmop, ':');
    pars_date_chk_errlevel(cmop, 0);
  }
  if (pars_maybe_word(cmop, "GNMA_TAPE")) {
    char *p = skip_blanks(cmop);
    if ((*p == 'A' || *p == 'B' || *p == 'C') && (!p[1] || cm_lex_blank((unsigned char)p[1]))) {
      cmop->cmo_gnma_tape_use = *p;
      cmop->cmo_pars_tknp = p + 1;
    } else {
      fatal(cmop, "CDU has bad GNMA_TAPE id");
    }
  }
}

/* ------------------------------------------------------------------ */
/* The section                                                          */
/* ------------------------------------------------------------------ */

namespace {

bool is_line_letter(const char *rec) {
  const char c = rec[0];
  return strchr("BCDMRTU", c) != nullptr || (c == 'W' && cm_lex_blank((unsigned char)rec[1]));
}

// The word after the "!" of a section record.
std::string section_word(const char *rec) {
  const char *p = rec + 1;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  size_t n = 0;
  while (cm_lex_wordchr((unsigned char)p[n]))
    n++;
  return std::string(p, n);
}

void complete_pool(CMO *cmop, POOL_INFO *pip, int is_master_list, int have_prephist) {
  if (!pip)
    return;
  cm_calc_static_loanvals(cmop, pip);
  cm_check_parsed_pip(cmop, pip, is_master_list, have_prephist);
}

}  // namespace

void pars_prephist(CMO *cmop, PREPHIST *prephistp, int format) {
  float *const rates[6] = {&prephistp->prep_1mo, &prephistp->prep_3mo,  &prephistp->prep_6mo,
                           &prephistp->prep_9mo, &prephistp->prep_12mo, &prephistp->prep_life};
  for (float *r : rates) {
    if (pars_maybe_word(cmop, "NA"))
      *r = 99999.0f;
    else
      *r = format ? (float)pars_dbl(cmop) : (float)pars_longint(cmop);
  }
}

void pars_1moprephist(CMO *cmop, float *vprep, int format) {
  for (int i = 0; i < 12; i++) {
    if (pars_maybe_word(cmop, "NA"))
      vprep[i] = 99999.0f;
    else
      vprep[i] = format ? (float)pars_dbl(cmop) : (float)pars_longint(cmop);
  }
}

int cm_pars_collat(CMO *cmop, int is_master_list) {
  if (cmop->cmo_pars_skip_collat == 1) {
    not_yet(cmop, "skipped collateral");
    return 0;
  }
  if (cmop->cmo_instruct_collat_fcn)
    not_yet(cmop, "instruction callbacks");
  if (const CMO *parent = cmop->cmo_where_is_mommy) {
    double frac = parent->cmo_p_frac_to_matriarch;
    if (cmop->cmo_deal_has_pass_thru_tranche || cmop->cmo_is_exploded_pool)
      frac *= cm_calc_child_frac_to_parent(const_cast<CMO *>(parent), cmop);
    for (int i = 0; i < cmop->cmo_n_reparse_params; i++) {
      const REPARSE_PARAMS *rp = cmop->cmo_v_reparse_params ? cmop->cmo_v_reparse_params[i] : nullptr;
      if (rp && rp->reparse_params_ok && rp->reparse_old_cmo_p_frac_to_matriarch > frac)
        frac = rp->reparse_old_cmo_p_frac_to_matriarch;
    }
    cmop->cmo_p_frac_to_matriarch = cmop->cmo_applied_p_frac_to_matriarch = frac;
  }
  // The vector of pools that name child deals is made with the child-deal
  // lines (C and R), which are refused for now.
  cmop->cmo_coll_has_loanstat_90_180_used = 0;
  cmop->cmo_max_pools_remterm = cmop->cmo_max_pools_balloon_remterm = cmop->cmo_max_pools_origterm = 0;
  const OCMOMISC_ALTEROPT *alt = cmop->cmo_alteroptp;
  if (alt && (alt->alto_ignore_descriptive_info & 2))
    not_yet(cmop, "requested loan data");
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++)
    if (cmop->cmo_vgroupp[g])
      cm_group_accum_at_parsing(cmop, cmop->cmo_vgroupp[g], nullptr);
  if (cmop->cmo_poolscf_parent_cmop) {
    not_yet(cmop, "pool-partition deals");
    return 0;
  }

  POOL_INFO *cur = nullptr, *prev = nullptr;
  PHASE_INFO *phase = nullptr;
  int have_prephist = 0;
  int n_lines = 0;
  bool ended_by_record = false;
  POOL_INFO *tail = nullptr;
  for (POOL_INFO *p = cmop->cmo_mpip; p; p = p->pi_next)
    tail = p;
  char msg[CMOERR_ERRBUFF_SIZE];
  while (cm_rdrec_v3(cmop, 1, 3, nullptr) == 0) {
    char *rec = cmop->cmo_pars_rdrec;
    cmop->cmo_pars_tknp = rec;
    const char c = rec[0];
    if (c == '!') {
      const std::string word = section_word(rec);
      if (word.empty() || word == "SCHEDULE")
        continue;
      if (word == "STATE") {
        cmop->cmo_pars_tknp = rec + 1;
        pars_maybe_word(cmop, "STATE");
        if (cur)
          pars_state(cmop, cur);
        continue;
      }
      if (word == "CPR") {
        if (!cur)
          continue;
        have_prephist = 1;
        cmop->cmo_pars_tknp = rec + 1;
        pars_maybe_word(cmop, "CPR");
        pars_prephist(cmop, &cur->pi_cpr, 1);
        if (!pars_maybe_word(cmop, "MHP"))
          pars_exact_word(cmop, "PSA");
        pars_prephist(cmop, &cur->pi_psa, 1);
        if (pars_maybe_word(cmop, "STATE"))
          pars_state(cmop, cur);
        continue;
      }
      if (word == "COLLAT_CONTEXSEN")
        not_yet(cmop, "context-sensitive collateral");
      // Any other section record ends the section; the driver takes it.
      cmop->cmo_pars_tknp = rec;
      ended_by_record = true;
      break;
    }
    if (!c)
      continue;
    if (c == 'F' || c == 'G' || (c == 'W' && !cm_lex_blank((unsigned char)rec[1]) && rec[1])) {
      pars_agency(cmop);
      continue;
    }
    if (c == 'P') {
      not_yet(cmop, "P records");
      continue;
    }
    if (c == 'S') {
      POOL_INFO *p = cur;
      if (!p)
        fatal(cmop, "Bad collateral record");
      cmo_pars_collat_line_to_pip(cmop, &p, 0, is_master_list, 'S', nullptr, nullptr);
      continue;
    }
    if (c == '{')
      fatal(cmop, "LOANRULE is broken since 3.0d");
    if (!is_line_letter(rec)) {
      fatal(cmop, "Bad collateral record");
      continue;
    }
    complete_pool(cmop, cur, is_master_list, have_prephist);
    have_prephist = 0;
    phase = nullptr;
    n_lines++;
    if (is_master_list) {
      POOL_INFO *pip = alloc_pool(cmop);
      cmop->cmo_total_npools++;
      if (tail)
        tail->pi_next = pip;
      else
        cmop->cmo_mpip = pip;
      tail = pip;
      prev = cur;
      cur = pip;
    } else {
      POOL_INFO *next = cur ? cur->pi_next : cmop->cmo_mpip;
      if (!next) {
        check_err(cmop, 1, "REAL_COLLAT: CDU loan count > CDI loan count");
        next = alloc_pool(cmop);
        if (tail)
          tail->pi_next = next;
        else
          cmop->cmo_mpip = next;
        tail = next;
      }
      prev = cur;
      cur = next;
      cm_roll_down_real_collat_info(cmop, cur, 0);
    }
    POOL_INFO *line_pip = cur;
    cmo_pars_collat_line_to_pip(cmop, &line_pip, 1, is_master_list, c, &prev, &phase);
    const bool count = is_master_list ? !(cmop->cmo_parsing_what == 1 && cmop->cmo_real_collat_in_cdi &&
                                          cmop->cmo_pars_cdu_exist)
                                      : cmop->cmo_parsing_what == 2;
    if (count && (line_pip->pi_factors[0] > 0 || !cm_pool_is_zero_balance(cmop, line_pip)))
      cmop->cmo_nonzero_npools++;
  }
  complete_pool(cmop, cur, is_master_list, have_prephist);
  if (!is_master_list && checking_level(cmop) >= 1) {
    if (n_lines == 0)
      check_err(cmop, 1, "REAL_COLLAT: No loans found in CDU");
    else if (cur && cur->pi_next)
      check_err(cmop, 1, "REAL_COLLAT: CDI loan count > CDU loan count");
  }
  const OCMOMISC_ALTEROPT *opt = cmop->cmo_alteroptp;
  const bool remove_paid_down = (opt && opt->alto_ignore_paiddown_collat && cmop->cmo_parsing_what == 2) ||
                                (cmop->cmo_where_is_matriarch && cmop->cmo_where_is_matriarch->cmo_matriarch_at_pricing &&
                                 !cmop->cmo_where_is_mommy) ||
                                cmop->cmo_cdu_warncode == 1;
  if (remove_paid_down)
    cm_remove_paiddown_collat(cmop);
  (void)msg;
  return ended_by_record;
}

int cm_collat_section_entry(CMO *cmop, int /*parsing_what*/, int arg) {
  switch (arg) {
    case CM_COLLAT_SETUP:
      cm_pars_master_collat(cmop);
      return CM_DISP_NEXT;
    case CM_COLLAT_PARSE:
    case CM_COLLAT_PARSE_UPD: {
      if (arg == CM_COLLAT_PARSE_UPD)
        cm_pars_upd_master_collat(cmop);
      const int is_master_list = arg == CM_COLLAT_PARSE || !cmop->cmo_real_collat_in_cdi;
      // The record that ended the section goes back to the dispatcher.
      if (cm_pars_collat(cmop, is_master_list))
        cm_pars_cdiu_events(cmop, 2, 0);
      return CM_DISP_STOP;
    }
    case CM_COLLAT_FINISH:
      cm_bts_ptrs_create(cmop);
      return CM_DISP_STOP;
    default:
      return CM_DISP_STOP;
  }
}

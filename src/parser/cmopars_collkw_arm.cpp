// Adjustable-rate stages of a collateral line: the stage record and its
// allocation, the single rate terms, the ARM / NEXTARM / NEXTSTAGE grammar
// and the keywords that set one term of the current stage.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "parser/cmolex.h"
#include "parser/cmopars_collat.h"
#include "parser/cmopars_collkw_int.h"

namespace {

constexpr int UNSET = -999, SYNC = -998;
constexpr double UNSET_DBL = -1e20;
constexpr int UNSET_INDEX = 9999, DUMMY_INDEX = -999;
constexpr unsigned SERV_NEXTSTAGE = 0x1000, SERV_NEXTARM = 0x2000;
constexpr unsigned SERV2_UNCHANGED = 0x80, SERV2_SYNC_PAYDATE = 0x2, SERV2_SYNC_INT = 0x4;
constexpr int LETTER_U = 'U';
constexpr int CATEGORY_WL = 2;
constexpr int AMORT_NONE = 2;

using collkw::check;
using collkw::fatal;
using collkw::fmt;
using collkw::level;

std::string too_late(const char *term) {
  return std::string(term) + " set too late or twice. If referred in the preceding formula, use INIT there";
}

template <class T>
void set_once(CMO *cmop, T &field, T value, T unset, const char *term, int setvar_error_level) {
  if (field != unset && field != value)
    check(cmop, setvar_error_level, too_late(term));
  field = value;
}

char *skip_blanks(CMO *cmop) {
  char *p = cmop->cmo_pars_tknp;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  return cmop->cmo_pars_tknp = p;
}

CMO_PISERV_INFO *loan_hub(CMO *cmop, POOL_INFO *pip) {
  if (!pip->pi_servp)
    cm_malloc_piservp(cmop, pip);
  pip->pi_servp->cmpiserv2_flags &= ~SERV2_UNCHANGED;
  return pip->pi_servp;
}

// The servicing record of a stage: the loan's own for its first record.
CMO_PISERV_INFO *stage_hub(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp) {
  if (armp == pip->pi_armp)
    return loan_hub(cmop, pip);
  cm_malloc_arm_piservp(cmop, armp);
  return armp->armi_piservp;
}

bool is_later_stage(const POOL_INFO *pip, const ARM_INFO *armp) {
  return armp && armp != pip->pi_armp;
}

const char *const arm_rounding_target_list[] = {"?????", "INDEX", "NETRATE", "GROSSRATE", nullptr};
const char *const arm_rounding_method_list[] = {"?????", "CEIL", "FLOOR", "ROUND", nullptr};

// Reset months: for the first record from the update date, for a stage
// counted from its start.
// A reset period in whole months, truncated; a value no int holds, or NaN,
// is no month count.
int pars_reset_period(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int piexpr_type) {
  char *start = skip_blanks(cmop);
  const double v = pars_dbl_or_piexpr(cmop, pip, armp, piexpr_type);
  if (std::fabs(v) < INT_MAX + 1.0)
    return (int)v;
  cm_errdie_with_syntax_at_msg(cmop, start, "Expecting an integer");
  return UNSET;
}

int pars_reset_months(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int kind, bool *as_months) {
  long have_date = 0;
  if (!is_later_stage(pip, armp)) {
    const int m = pars_int_or_loan_date(cmop, pip, kind, &have_date);
    *as_months = !have_date;
    return m;
  }
  const int m = pars_int_or_loan_date(cmop, pip, LOANDATE_LOAN_MONTH, &have_date);
  *as_months = !have_date;
  if (!have_date)
    return m;
  if (m < armp->armi_stage_start_mo) {
    check(cmop, 1,
          fmt("For deal %.200s loan %s ARM NEXTSTAGE NEXT RESETdate %ld (month %d) can't be earlier than NEXTSTAGE "
              "start month %d ",
              cmop->cmo_dealname, pip->pi_pnum, have_date, m, armp->armi_stage_start_mo));
    return 0;
  }
  return m - armp->armi_stage_start_mo;
}

}  // namespace

/* ---- the stage record ---- */

void cm_init_armp(ARM_INFO *armp) {
  armp->armi_rounding_method = -1;
  armp->armi_amort_type = 99;
  armp->armi_minpmt_pct = 100.0;
  snprintf(armp->armi_index_subname, sizeof armp->armi_index_subname, "%s", "NONAME");
}

static ARM_INFO *new_armp(CMO *cmop) {
  auto *a = static_cast<ARM_INFO *>(orvelsys_sizemalloc_exact(sizeof(ARM_INFO), &cmop->cmo_orvelsys, nullptr));
  cm_init_armp(a);
  return a;
}

static void append(ARM_INFO **head, ARM_INFO *a) {
  while (*head)
    head = &(*head)->armi_next;
  *head = a;
}

ARM_INFO *cm_malloc_pi_armp(CMO *cmop, POOL_INFO *pip, int is_master_list, int arm_type) {
  const bool later = arm_type >= 2;
  if (later || is_master_list) {
    ARM_INFO *a = nullptr;
    if (arm_type == 2) {
      if (pip->pi_armp)
        fatal(cmop, fmt("For deal %.200s loan %s NEXTSTAGE without ARM could not be used for ARM or STEPUP loan ",
                        cmop->cmo_dealname, pip->pi_pnum));
      PI_INTERNAL *in = cm_own_piinternal(cmop, pip);
      a = new_armp(cmop);
      append(&in->piinternal_stagesp, a);
      return a;
    }
    if (later) {
      if (!pip->pi_armp)
        fatal(cmop,
              fmt("For deal %.200s loan %s NEXTARM or NEXTSTAGE with ARM could be used only for ARM or STEPUP loan ",
                  cmop->cmo_dealname, pip->pi_pnum));
      a = new_armp(cmop);
      append(&pip->pi_armp, a);
      return a;
    }
    if (pip->pi_armp) {
      if (level(cmop) > 0)
        check(
            cmop, 1,
            fmt("For deal %.200s loan %s has multiple ARM and/or STEPUP keywords ", cmop->cmo_dealname, pip->pi_pnum));
      cmo_free_pi_armp(cmop, pip->pi_armp);
      pip->pi_armp = nullptr;
    }
    a = pip->pi_armp = new_armp(cmop);
    if (!cmop->cmo_coll_has_arm) {
      cmop->cmo_coll_has_arm = 1;
      for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++)
        if (cmop->cmo_vgroupp[g])
          cm_setup_group(cmop, g);
    }
    return a;
  }
  // An update line of a REAL_COLLAT loan.
  const bool stepup = arm_type == 1;
  const OCMOMISC_ALTERCOLLAT *alt = cmop->cmo_altercollatp;
  if (!pip->pi_armp) {
    if (!(alt && (alt->altc_clear_arm_params & 4096)) && !stepup)
      fatal(cmop, fmt("For REAL_COLLAT deal %.200s loan %s not an ARM in CDI, but ARM in CDU ", cmop->cmo_dealname,
                      pip->pi_pnum));
    pip->pi_armp = new_armp(cmop);
  } else if ((pip->pi_armp->armi_stepup_info != nullptr) != stepup) {
    if (level(cmop) > 0)
      check(cmop, 1,
            fmt("For REAL_COLLAT deal %.200s loan %s can't combine STEPUP and regular ARM ", cmop->cmo_dealname,
                pip->pi_pnum));
    cmo_free_pi_armp(cmop, pip->pi_armp);
    pip->pi_armp = new_armp(cmop);
  }
  snprintf(pip->pi_armp->armi_index_subname, sizeof pip->pi_armp->armi_index_subname, "%s", "NONAME");
  return pip->pi_armp;
}

/* ---- single terms ---- */

void cm_pars_arm_index(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int setvar_error_level) {
  char *p = skip_blanks(cmop);
  if (level(cmop) >= 10 && strncmp(p, "INDEX_DERIVED", 13) == 0) {
    cmop->cmo_pars_tknp = p + 13;
    check(cmop, 10,
          fmt("For deal %.200s: loan %s ARM INDEX_DERIVED is not supported", cmop->cmo_dealname, pip->pi_pnum));
  }
  // Index references come with the rate indices of adjustable-rate loans.
  (void)armp;
  (void)setvar_error_level;
  fatal(cmop, "not yet supported: ARM indices");
}

void cm_pars_margin(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int lvl) {
  set_once(cmop, armp->armi_netmargin, pars_dbl_or_piexpr(cmop, pip, armp, PIEXPR_NETMARGIN), UNSET_DBL, "ARM MARGIN",
           lvl);
}

void cm_pars_ntillreset(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int lvl) {
  bool as_months = false;
  const int m = pars_reset_months(cmop, pip, armp, LOANDATE_INT_RESET, &as_months);
  set_once(cmop, armp->armi_ntillreset, m, UNSET, "ARM #MONTHS TILL NEXT RESET", lvl);
}

void cm_pars_resetper(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int lvl) {
  set_once(cmop, armp->armi_resetper, pars_reset_period(cmop, pip, armp, PIEXPR_RESETPER), UNSET,
           "ARM INTEREST RESET FREQ", lvl);
}

void cm_pars_paym_ntillreset(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int lvl) {
  bool as_months = false;
  const int m = pars_reset_months(cmop, pip, armp, LOANDATE_PAY_RESET, &as_months);
  set_once(cmop, armp->armi_paym_ntillreset, m, UNSET, "ARM #MONTHS TILL NEXT PAYMENT RESET", lvl);
  if (as_months && armp->armi_paym_ntillreset == 0)
    armp->armi_paym_ntillreset = armp->armi_ntillreset;
}

void cm_pars_paym_resetper(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int lvl) {
  set_once(cmop, armp->armi_paym_resetper, pars_reset_period(cmop, pip, armp, PIEXPR_PAYM_RESETPER), UNSET,
           "ARM PAYMENT RESET FREQ", lvl);
}

void cm_pars_life_cap(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int lvl) {
  double v = pars_dbl_or_piexpr(cmop, pip, armp, PIEXPR_CAPLIFE);
  if (v <= 0)
    v = 99999;
  const int cap_level = cmop->cmo_current_cdu_date >= 20040401 ? 12 : 999;
  if (level(cmop) >= cap_level && (cmop->cmo_deal_use_coll_feature & 1) && v > 50)
    check(cmop, cap_level,
          fmt("Loan %s lifecap %.2f is too high for a deal using COLL_NET_LIFECAP. The limit is 50. Please check if "
              "collateral should have lower lifecaps.",
              pip->pi_pnum, v));
  set_once(cmop, armp->armi_caplife, v, UNSET_DBL, "ARM LIFE CAP", lvl);
}

void cm_pars_reset_cap(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int lvl) {
  set_once(cmop, armp->armi_capresetper, pars_dbl_or_piexpr(cmop, pip, armp, PIEXPR_CAPRESETPER), UNSET_DBL,
           "ARM RESET CAP", lvl);
}

void cm_pars_reset_floor(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int lvl) {
  const bool had_formula = pip->pi_servp && pip->pi_servp->cmpiserv_expr_flrresetper;
  const double v = pars_dbl_or_piexpr(cmop, pip, armp, PIEXPR_FLRRESETPER);
  if (had_formula)
    armp->armi_flrresetper = v;
  else
    set_once(cmop, armp->armi_flrresetper, v, UNSET_DBL, "ARM RESET FLOOR", lvl);
}

void cm_pars_life_floor(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int lvl) {
  set_once(cmop, armp->armi_flrlife, pars_dbl_or_piexpr(cmop, pip, armp, PIEXPR_FLRLIFE), UNSET_DBL, "ARM LIFE FLOOR",
           lvl);
}

void cm_pars_negam(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int lvl) {
  set_once(cmop, armp->armi_max_negam, pars_dbl(cmop), UNSET_DBL, "ARM MAX NEGAM", lvl);
  const double v = armp->armi_max_negam;
  const bool valid = v <= 0 || (v >= 100 && v <= 9999) || v == 99999;
  if (valid)
    return;
  if (cmop->cmo_parsing_what == 2 && cmop->cmo_current_cdu_date <= 19950800)
    armp->armi_max_negam = 0;
  else
    check(cmop, 1,
          fmt("For deal %.200s loan %s ARM's max negam (%.5f) should be a percentage >= 100.", cmop->cmo_dealname,
              pip->pi_pnum, v));
}

void cm_pars_lookback(CMO *cmop, ARM_INFO *armp, int lvl) {
  const int v = (int)pars_longint(cmop);
  if (v > cmop->cmo_max_pools_armi_lookback)
    cmop->cmo_max_pools_armi_lookback = v;
  set_once(cmop, armp->armi_lookback, v, UNSET, "ARM LOOKBACK", lvl);
}

void cm_pars_arm_rounding_method(CMO *cmop, POOL_INFO *, ARM_INFO *armp) {
  auto *r = static_cast<ARM_ROUND *>(orvelsys_sizemalloc_exact(sizeof(ARM_ROUND), &cmop->cmo_orvelsys, nullptr));
  ARM_ROUND **tail = &armp->armi_roundp;
  while (*tail)
    tail = &(*tail)->armr_next;
  *tail = r;
  pars_exact_char(cmop, '(');
  r->armr_target = (char)pars_ith_name_from_list2(cmop, arm_rounding_target_list, 0, 1, 2, 0);
  pars_exact_char(cmop, ',');
  r->armr_method = (char)pars_ith_name_from_list2(cmop, arm_rounding_method_list, 0, 1, 2, 0);
  pars_exact_char(cmop, ',');
  r->armr_unit = pars_dbl(cmop);
  pars_exact_char(cmop, ')');
  armp->armi_rounding_method = 4;
}

void cm_gdi_error_check(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int remterm, double origbal, double coupon,
                        int index, double margin, int ntillreset, int resetper) {
  std::string missing = " ";
  if (remterm == UNSET)
    missing += " Remaining Term ";
  if (origbal == UNSET_DBL)
    missing += " Original Balance ";
  if (coupon == UNSET_DBL)
    missing += " Gross Coupon ";
  if (armp && !armp->armi_stepup_info) {
    if (index == UNSET_INDEX)
      missing += " Index name for ARM";
    if (margin == UNSET_DBL)
      missing += " Gross Margin for ARM";
    if (ntillreset == UNSET)
      missing += " Next Reset period for ARM";
    if (resetper == UNSET)
      missing += " Reset Frequency for ARM";
  }
  if (missing != " ")
    fatal(cmop, fmt("For Instrument %s: Missing data - %s", pip->pi_pnum, missing.c_str()));
}

int cm_adjust_arm_sync_paydate_tillreset(CMO *cmop, POOL_INFO *pip, CMO_PISERV_INFO *servp, int m, int p, int s) {
  int n = 0;
  if (servp && (servp->cmpiserv_nmon_till_1stpay > 0 || servp->cmpiserv_nmon_till_nextpay > 0))
    n = std::max(servp->cmpiserv_nmon_till_1stpay, servp->cmpiserv_nmon_till_nextpay);
  int bound = 0;
  if (n > 0)
    bound = s + n;
  else if (cmop->cmo_xinfo.xi_collat_cutoff_date > 0)
    bound = s + cm_pi_nextpay_from_cutoff_date(cmop, pip, cmop->cmo_xinfo.xi_collat_cutoff_date, 0);
  if (p <= 0)
    return m;  // a period that would never reach the bound
  while (m < bound)
    m += p;
  return m;
}

/* ---- the stage grammar ---- */

ARM_INFO *cm_pars_loan_arm(CMO *cmop, POOL_INFO *pip, int is_master_list, int arm_type, int collat_id) {
  int start = 0;
  ARM_INFO *prev = nullptr;
  if (arm_type == 2 || arm_type == 4) {
    CMO_PISERV_INFO *h = loan_hub(cmop, pip);
    long have_date = 0;
    start = pars_int_or_loan_date(cmop, pip, LOANDATE_LOAN_MONTH, &have_date);
    const std::string combine =
        fmt("For deal %.200s loan %s NEXTARM could not be combined with NEXTSTAGE", cmop->cmo_dealname, pip->pi_pnum);
    if (arm_type == 2) {
      if (h->cmpiserv_flags & SERV_NEXTARM)
        check(cmop, 10, combine);
      else
        h->cmpiserv_flags |= SERV_NEXTSTAGE;
      if (pars_maybe_word(cmop, "ARM"))
        arm_type = 3;
    } else if ((h->cmpiserv_flags & SERV_NEXTSTAGE) && !(h->cmpiserv_flags & SERV_NEXTARM)) {
      check(cmop, 10, combine);
    } else {
      h->cmpiserv_flags |= SERV_NEXTSTAGE | SERV_NEXTARM;
      arm_type = 3;
    }
    const PI_INTERNAL *in = reinterpret_cast<const PI_INTERNAL *>(pip->pi_internalp);
    ARM_INFO *chain = in && in->piinternal_stagesp ? in->piinternal_stagesp : pip->pi_armp;
    for (prev = chain; prev && prev->armi_next;)
      prev = prev->armi_next;
  }
  if (pip->pi_servp && pip->pi_servp->cmpiserv_expr_grossrate && arm_type != 2)
    check(cmop, 1, "Couldn't combine ARM with grossrate formula.");
  ARM_INFO *armp = cm_malloc_pi_armp(cmop, pip, is_master_list, arm_type);
  armp->armi_index = UNSET_INDEX;
  armp->armi_index_multiplier = armp->armi_netmargin = armp->armi_caplife = armp->armi_capresetper =
      armp->armi_flrresetper = armp->armi_flrlife = armp->armi_max_negam = UNSET_DBL;
  armp->armi_ntillreset = armp->armi_resetper = armp->armi_init_resetper = armp->armi_paym_ntillreset =
      armp->armi_paym_resetper = armp->armi_lookback = UNSET;
  const int lvl = cmop->cmo_parsing_what == 1 || cmop->cmo_generic_instr_string ? 1 : 20;
  if (collat_id == LETTER_U)
    return armp;

  if (arm_type >= 2) {
    armp->armi_stage_start_mo = start;
    int prev_start = 1;
    CMO_PISERV_INFO *prev_hub = pip->pi_servp;
    if (prev && prev == pip->pi_armp) {
      const STEPUP_INFO *su = prev->armi_stepup_info;
      prev_start = su && su->stepup_n_steps > 0 ? su->stepup_v_terms[su->stepup_n_steps - 1] : 1;
      prev->armi_stage_start_mo = 1;
    } else if (prev) {
      prev_start = prev->armi_stage_start_mo;
      prev_hub = prev->armi_piservp;
    }
    if (prev_hub && pip->pi_servp && (pip->pi_servp->cmpiserv_flags & SERV_NEXTSTAGE) &&
        (prev_hub->cmpiserv_loan_freq > 0 || prev_hub->cmpiserv_daycountp || prev_hub->cmpiserv_businessdayp ||
         prev_hub->cmpiserv_pay_businessdayp)) {
      cm_malloc_arm_piservp(cmop, armp);
      CMO_PISERV_INFO *s = armp->armi_piservp;
      s->cmpiserv_loan_freq = prev_hub->cmpiserv_loan_freq;
      s->cmpiserv_freqmos = (unsigned char)(prev_hub->cmpiserv_loan_freq > 0 ? 12 / prev_hub->cmpiserv_loan_freq : 1);
      if (prev_hub->cmpiserv_daycountp)
        s->cmpiserv_daycountp = cm_cpymalloc_daycount(cmop, prev_hub->cmpiserv_daycountp);
      if (prev_hub->cmpiserv_businessdayp)
        s->cmpiserv_businessdayp = cm_cpymalloc_businessday(cmop, prev_hub->cmpiserv_businessdayp);
      if (prev_hub->cmpiserv_pay_businessdayp)
        s->cmpiserv_pay_businessdayp = cm_cpymalloc_businessday(cmop, prev_hub->cmpiserv_pay_businessdayp);
    }
    if (start <= prev_start && prev_start != 1)
      fatal(cmop, fmt("For deal %.200s loan %s NEXTSTAGE or NEXTARM start month (%d) is not increasing (previous=%d)",
                      cmop->cmo_dealname, pip->pi_pnum, start, prev_start));
    if (cmop->cmo_parsing_what == 1 && start <= pip->pi_wala_raw)
      check(cmop, 12,
            fmt("For deal %.200s loan %s  NEXTSTAGE or NEXTARM start month (%d) should be greater than loan age(%d) "
                "in CDI ",
                cmop->cmo_dealname, pip->pi_pnum, start, pip->pi_wala_raw));
    if (arm_type == 2)
      return armp;
  }

  char *idx = skip_blanks(cmop);
  if (strncmp(idx, "DUMMY", 5) == 0 && !cm_lex_wordchr((unsigned char)idx[5])) {
    cmop->cmo_pars_tknp = idx + 5;
    pars_maybe_char(cmop, ';');
    armp->armi_index = DUMMY_INDEX;
  } else {
    cm_pars_arm_index(cmop, pip, armp, lvl);
  }
  cm_pars_margin(cmop, pip, armp, lvl);
  if (pars_maybe_word(cmop, "SYNC_PAYDATE")) {
    armp->armi_ntillreset = armp->armi_resetper = SYNC;
    stage_hub(cmop, pip, armp)->cmpiserv2_flags |= SERV2_SYNC_PAYDATE;
  } else {
    cm_pars_ntillreset(cmop, pip, armp, lvl);
    cm_pars_resetper(cmop, pip, armp, lvl);
    if (arm_type == 0 && armp->armi_ntillreset < 1)
      armp->armi_ntillreset = 1;
  }
  if (pars_maybe_word(cmop, "SYNC_INT")) {
    armp->armi_paym_ntillreset = armp->armi_ntillreset;
    armp->armi_paym_resetper = armp->armi_resetper;
    stage_hub(cmop, pip, armp)->cmpiserv2_flags |= SERV2_SYNC_INT;
  } else {
    cm_pars_paym_ntillreset(cmop, pip, armp, lvl);
    cm_pars_paym_resetper(cmop, pip, armp, lvl);
  }
  if (pars_maybe_word(cmop, "NO_CAPFLRS")) {
    armp->armi_caplife = armp->armi_capresetper = armp->armi_flrresetper = 99999;
    armp->armi_init_percap = armp->armi_init_perflr = armp->armi_flrlife = armp->armi_max_negam = 0;
  } else {
    cm_pars_life_cap(cmop, pip, armp, lvl);
    const bool formula = *skip_blanks(cmop) == '(';
    const std::string copy = formula ? std::string(cmop->cmo_pars_tknp) : std::string();
    cm_pars_reset_cap(cmop, pip, armp, lvl);
    if (pars_maybe_char(cmop, ':')) {
      cm_pars_reset_floor(cmop, pip, armp, lvl);
    } else if (formula) {
      // The cap's formula is the floor's too, kept with the loan.
      std::string text = copy;
      char *kept_tknp = cmop->cmo_pars_tknp;
      char *kept_raw = cmop->cmo_pars_rdrec_raw;
      struct Restore {
        CMO *c;
        char *tknp, *raw;
        ~Restore() {
          c->cmo_pars_tknp = tknp;
          c->cmo_pars_rdrec_raw = raw;
        }
      } restore{cmop, kept_tknp, kept_raw};
      cmop->cmo_pars_rdrec_raw = nullptr;
      cmop->cmo_pars_tknp = text.data();
      armp->armi_flrresetper = pars_dbl_or_piexpr(cmop, pip, nullptr, PIEXPR_FLRRESETPER);
    }
    cm_pars_life_floor(cmop, pip, armp, lvl);
    cm_pars_negam(cmop, pip, armp, lvl);
  }
  cm_pars_lookback(cmop, armp, lvl);
  return armp;
}

/* ---- keywords of the current stage ---- */

// The current stage of a keyword that needs one; an update line may start
// the loan's adjustable rate with any of them.
ARM_INFO *cm_collkw_need_arm(CollKw &k, int code, const char *name) {
  CMO *cmop = k.cmop;
  if (!k.armp) {
    if (k.collat_id != LETTER_U)
      fatal(cmop,
            fmt("For deal %.200s loan %s keyword %s only allowed after ARM", cmop->cmo_dealname, k.pip->pi_pnum, name));
    k.armp = cm_pars_loan_arm(cmop, k.pip, k.is_master_list, 0, k.collat_id);
  } else if (level(cmop) >= 12) {
    cmo_check_keyword_allowed(
        cmop, k.pip, code, const_cast<char *>(name), const_cast<int *>(allowed_collat_keywords_for_arm_list), 12, 1,
        const_cast<char *>("- internal error: ARM keyword not in allowed_collat_keywords_for_arm_list "));
  }
  return k.armp;
}

/* ---- amortization type ---- */

const char *const pool_amort_namelist[15] = {"REGULAR",       "xxRULE78",     "NONE",    "SCHEDULE", "MINPMT",
                                             "PMT_SCHEDULE",  "LEVEL_PRINC",  "FORMULA", "CONTR_CF", "FULLY_AM",
                                             "PCT_PER_ANNUM", "CONSTANT_PMT", "ZEROPMT", "MIXED",    nullptr};

namespace {
const char *const amort_constant_pmt_keyword_namelist[3] = {"NO_NEGAM", "CUR_REMTERM", nullptr};
constexpr int AMORT_REGULAR = 0, AMORT_LEVEL_PRINC = 6, AMORT_PCT_PER_ANNUM = 10, AMORT_CONSTANT_PMT = 11;
}  // namespace

void cm_pars_amort_optional_param(CMO *cmop, LOAN_AMORT_INFO *amortinfop) {
  pars_exact_char(cmop, '(');
  if (pars_maybe_word(cmop, "FREQ")) {
    const int months = pars_freq_mos(cmop, 1);
    if (amortinfop)
      amortinfop->aminf_amort_freqmon = months;
  }
  pars_exact_char(cmop, ')');
}

int cm_pars_amort_constant_pmt(CMO *cmop, LOAN_AMORT_INFO *amortinfop) {
  const bool group = pars_maybe_char(cmop, '(') != 0;
  amortinfop->aminf_constant_pmt = pars_dbl(cmop);
  amortinfop->aminf_expected_remterm = -1;
  int extra = 0;
  if (group) {
    while (!pars_maybe_char(cmop, ')')) {
      const int w = pars_ith_name_from_list2(cmop, amort_constant_pmt_keyword_namelist, 0, 1, 2, -1);
      if (w == 0) {
        amortinfop->aminf_disallow_negam = 1;
      } else if (w == 1) {
        amortinfop->aminf_expected_remterm = (int)pars_longint(cmop);
        extra = 1;
      } else {
        break;  // the list parser has refused the word
      }
    }
  }
  return extra;
}

int cm_pars_amort_type(CMO *cmop, int show_err, LOAN_AMORT_INFO *amortinfop, double *loc_dbl_param) {
  char *p = skip_blanks(cmop);
  int type;
  if (strncmp(p, "LEVEL_PMT", 9) == 0) {
    cmop->cmo_pars_tknp = p + 9;
    type = AMORT_REGULAR;
  } else {
    type = pars_ith_name_from_list2(cmop, pool_amort_namelist, 0, show_err, 1, -1);
    if (type < 0)
      return -1;
  }
  if ((type == AMORT_REGULAR || type == AMORT_LEVEL_PRINC) && amortinfop && *skip_blanks(cmop) == '(') {
    cm_pars_amort_optional_param(cmop, amortinfop);
  } else if (type == AMORT_PCT_PER_ANNUM) {
    const double pct = pars_dbl(cmop);
    if (pct < 0)
      fatal(cmop, "PCT_PER_ANNUM pct can't be negative");
    if (loc_dbl_param) {
      *loc_dbl_param = pct;
    } else {
      type = -1;
      if (show_err)
        fatal(cmop, "amort type PCT_PER_ANNUM not allowed");
    }
  } else if (type == AMORT_CONSTANT_PMT) {
    LOAN_AMORT_INFO scratch{};
    LOAN_AMORT_INFO *rec = amortinfop ? amortinfop : &scratch;
    const int extra = cm_pars_amort_constant_pmt(cmop, rec);
    if (extra && rec == &scratch) {
      type = -1;
      if (show_err)
        fatal(cmop, "amort type CONSTANT_PMT with extra parameters not allowed");
    }
    if (show_err && rec->aminf_constant_pmt >= 100000000)
      fatal(cmop, "Maximum CONSTANT_PMT value must be less than 100,000,000 ");
    if (loc_dbl_param) {
      if (show_err && rec->aminf_constant_pmt < 0)
        fatal(cmop, "negative CONSTANT_PMT value not allowed in MIXED AMORT");
      *loc_dbl_param = rec->aminf_constant_pmt / 10000 + (rec->aminf_disallow_negam ? 60100 : 50100);
    }
  }
  return type;
}

/* ---- keyword handlers ---- */

void kw_arm(CollKw &k) {
  k.armp = cm_pars_loan_arm(k.cmop, k.pip, k.is_master_list, 0, k.collat_id);
}

void kw_nextarm(CollKw &k) {
  k.armp = cm_pars_loan_arm(k.cmop, k.pip, k.is_master_list, 4, k.collat_id);
  k.parsed_nextstage_flag = 1;
}

void kw_nextstage(CollKw &k) {
  k.armp = cm_pars_loan_arm(k.cmop, k.pip, k.is_master_list, 2, k.collat_id);
  k.parsed_nextstage_flag = 1;
}

void kw_arm_term(CollKw &k, int code) {
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  ARM_INFO *a = cm_collkw_need_arm(k, code, cmo_hashable_lists[0][code]);
  const int lvl = k.setvar_error_level;
  switch (code) {
    case KW_CONV:
      a->armi_convertable = 1;
      return;
    case KW_TEASER:
      a->armi_in_teaser = 1;
      return;
    case KW_NEXTRATE:
    case KW_NEXT_NETRATE:
      a->armi_known_next_netrate = pars_dbl(cmop);
      k.known_nextrate_is_wac = code == KW_NEXTRATE && cmop->cmo_deal_category == CATEGORY_WL;
      return;
    case KW_ORIGRATE:
    case KW_ORIG_GROSSRATE:
      a->armi_orig_grossrate = pars_dbl(cmop);
      k.orig_rate_is_net = code == KW_ORIGRATE && cmop->cmo_deal_category != CATEGORY_WL;
      return;
    case KW_PMTCAP:
      a->armi_payment_cap = pars_dbl_or_piexpr(cmop, pip, a, PIEXPR_PMTCAP);
      return;
    case KW_ROUNDRATE:
      a->armi_rounding_method = (int)pars_longint(cmop);
      return;
    case KW_FLRRESET:
    case KW_INTRESET_FLOOR:
      cm_pars_reset_floor(cmop, pip, a, lvl);
      return;
    case KW_RECAST:
      a->armi_recastper = (int)pars_longint(cmop);
      return;
    case KW_SUBPOOL:
      if (k.need_subpool)
        check(cmop, 1,
              fmt("For deal %.200s loan %s ARM subpool frac can only appear once on the M line", cmop->cmo_dealname,
                  pip->pi_pnum));
      k.need_subpool = 1;
      a->armi_subpool_frac = pars_dbl(cmop);
      a->armi_subpool_netrate = pars_dbl(cmop);
      a->armi_subpool_servrate = pars_dbl(cmop);
      if (a->armi_subpool_frac <= 0)
        fatal(cmop, "ARM subpool frac must be > 0.");
      pip->pi_netcoupon = a->armi_subpool_netrate;
      pip->pi_servfee = a->armi_subpool_servrate;
      return;
    case KW_INIT_PERCAP:
      a->armi_init_percap = pars_dbl(cmop);
      if (pars_maybe_char(cmop, ':'))
        a->armi_init_perflr = pars_dbl(cmop);
      return;
    case KW_INDEXVAL:
      a->armi_indexval = a->armi_prev_indexval = pars_dbl(cmop);
      if (cm_lex_digit((unsigned char)*skip_blanks(cmop)))
        a->armi_prev_indexval = pars_dbl(cmop);
      return;
    case KW_INDEX_NAME:
      cm_pars_arm_index(cmop, pip, a, lvl);
      k.parsed_index = a->armi_index;
      return;
    case KW_GROSS_MARGIN:
      cm_pars_margin(cmop, pip, a, lvl);
      k.parsed_margin = a->armi_netmargin;
      return;
    case KW_NEXT_INTRESET:
      cm_pars_ntillreset(cmop, pip, a, lvl);
      k.parsed_ntillnextreset = a->armi_ntillreset;
      return;
    case KW_INTRESET_FREQ:
      cm_pars_resetper(cmop, pip, a, lvl);
      k.parsed_resetper = a->armi_resetper;
      return;
    case KW_NEXT_PMTRESET:
      cm_pars_paym_ntillreset(cmop, pip, a, lvl);
      return;
    case KW_PMTRESET_FREQ:
      cm_pars_paym_resetper(cmop, pip, a, lvl);
      return;
    case KW_LIFE_CAP:
      cm_pars_life_cap(cmop, pip, a, lvl);
      return;
    case KW_LIFE_FLOOR:
      cm_pars_life_floor(cmop, pip, a, lvl);
      return;
    case KW_INTRESET_CAP:
      cm_pars_reset_cap(cmop, pip, a, lvl);
      return;
    case KW_MAX_NEGAM:
      cm_pars_negam(cmop, pip, a, lvl);
      return;
    case KW_LOOKBACK:
      cm_pars_lookback(cmop, a, lvl);
      return;
    case KW_ROUNDING:
      cm_pars_arm_rounding_method(cmop, pip, a);
      return;
    case KW_INIT_RESETPER:
      set_once(cmop, a->armi_init_resetper, (int)pars_longint(cmop), UNSET, "INIT_RESETPER", lvl);
      return;
    case KW_PMTFLOOR:
      a->armi_payment_floor = pars_dbl(cmop);
      return;
    case KW_INIT_RECAST:
      a->armi_init_recastper = (int)pars_longint(cmop);
      return;
    case KW_NEGAM_LIMIT_ACTION: {
      static const char *const actions[] = {"RECAST", "IO", nullptr};
      a->armi_negam_limit_action = (char)pars_ith_name_from_list2(cmop, actions, 0, 1, 2, 0);
      return;
    }
    case KW_MINPMT_PCT:
      a->armi_minpmt_pct = pars_dbl_or_piexpr(cmop, pip, a, PIEXPR_MINPMT_PCT);
      return;
    case KW_CSA: {
      const double v = pars_dbl(cmop);
      const CMO_PISERV_INFO *own = pip->pi_servp;
      if (is_later_stage(pip, a) && own && (own->cmpiserv_flags & SERV_NEXTSTAGE)) {
        cm_malloc_arm_piservp(cmop, a);
        a->armi_piservp->cmpiserv_arm_csa = v;
      } else {
        loan_hub(cmop, pip)->cmpiserv_arm_csa = v;
      }
      return;
    }
    default:
      return;
  }
}

void kw_next_amort(CollKw &k) {
  CMO *cmop = k.cmop;
  if (!k.pip->pi_armp || !k.armp || k.armp == k.pip->pi_armp)
    fatal(cmop, fmt("For deal %.200s loan %s NEXT_AMORT could be used only for NEXTSTAGE with ARM or NEXTARM ",
                    cmop->cmo_dealname, k.pip->pi_pnum));
  const int type = cm_pars_amort_type(cmop, 1, nullptr, nullptr);
  k.armp->armi_amort_type = (char)type;
  if (type != AMORT_NONE)
    fatal(cmop, fmt("For deal %.200s loan %s only NEXT_AMORT NONE is allowed ", cmop->cmo_dealname, k.pip->pi_pnum));
}

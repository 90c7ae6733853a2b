// A pool's servicing record and the keywords that write only it, numbers or
// loan formulas, quoted strings, and a loan's attribute record.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "formula/expr.h"
#include "deal/cmoerr.h"
#include "parser/cmodefine.h"
#include "parser/cmolex.h"
#include "parser/cmopars_collat.h"
#include "payment/cmosymbl.h"

namespace {

constexpr unsigned SERV_NEEDS_LOAN_HOOK = 0x4;
constexpr unsigned SERV_VARIES = 0x8;
constexpr unsigned SERV_DRAW_PCT = 0x2;
constexpr unsigned SERV_HOLDS_FORMULA = 0x10000;
constexpr unsigned SERV2_MARKER_ONLY = 0x80;
constexpr unsigned SERV2_FREQ_SM = 0x800;
constexpr unsigned SERV_STAGES_OWN_RECORDS = 0x1000;
constexpr unsigned COLL_FEATURE_FREQ_SM = 0x800;
constexpr double NO_LIMIT = 999999.0;
constexpr double NOT_GIVEN = -1e20;
constexpr int LOANATTR_HASH_SLOT = 1;

ORVELSYS *sys_of(CMO *cmop) { return &cmop->cmo_orvelsys; }

int checking_level(CMO *cmop) { return cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level; }

// A checked error of a level: raised only when the deal checks that deep.
void check_err(CMO *cmop, int level, const char *msg) {
  if (checking_level(cmop) >= level)
    cm_errdie_checking(cmop, level, msg);
}

const char *loan_id(const POOL_INFO *pip) { return pip ? pip->pi_pnum : ""; }

// The pool's record for real servicing data.
CMO_PISERV_INFO *sure_piserv(CMO *cmop, POOL_INFO *pip) {
  if (!pip->pi_servp)
    cm_malloc_piservp(cmop, pip);
  pip->pi_servp->cmpiserv2_flags &= ~SERV2_MARKER_ONLY;
  return pip->pi_servp;
}

void release_formula(char **loc) {
  if (*loc) {
    free_expr_unlink(*loc);
    *loc = nullptr;
  }
}

const char *const piexpr_kind_names[PIEXPR_N_KINDS] = {
    "SERVFEE", "NETMARGIN", "RESETPER",   "PAYM_RESETPER", "CAPLIFE", "CAPRESETPER", "FLRRESETPER",
    "FLRLIFE", "PMTCAP",    "CURPMT",     "WAC",           "DRAW",    "DRAW",        "PIKRATE",
    "MINPMT_PCT", "INDEX_MULTIPLIER"};

// The caller's alteration bit of the kinds that have a no-limit value.
unsigned clear_arm_bit(int kind) {
  switch (kind) {
    case PIEXPR_CAPLIFE:
      return 4;
    case PIEXPR_CAPRESETPER:
      return 1;
    case PIEXPR_FLRRESETPER:
      return 2;
    case PIEXPR_FLRLIFE:
      return 8;
    case PIEXPR_PMTCAP:
      return 16;
    default:
      return 0;
  }
}

bool has_no_limit_value(int kind) { return kind >= PIEXPR_CAPLIFE && kind <= PIEXPR_PMTCAP; }

bool index_marked(int kind) {
  return kind == PIEXPR_SERVFEE || kind == PIEXPR_NETMARGIN || kind == PIEXPR_CURPMT || kind == PIEXPR_WAC ||
         kind == PIEXPR_INDEX_MULTIPLIER;
}

// Payment formulas may read the loan's rates, but nothing computed from the
// payments on.
bool payment_kind(int kind) {
  return kind == PIEXPR_PAYM_RESETPER || kind == PIEXPR_PMTCAP || kind == PIEXPR_CURPMT ||
         kind == PIEXPR_DRAW_AMT || kind == PIEXPR_DRAW_PCT || kind == PIEXPR_MINPMT_PCT;
}

// The symbol checks of a loan formula: running-sum look-ups need a month
// lag, and each kind refuses its list of loan symbols, collateral DEFINE
// variables and elements of ROLLING arrays.
void check_loan_formula(CMO *cmop, POOL_INFO *pip, char *formula, int kind) {
  struct Slot {
    CMO *cmop;
    char *err_sym;
    const char *const *err_list;
    ~Slot() {
      cmop->cmo_poolsym_err_sym = err_sym;
      cmop->cmo_poolsym_current_err_list = err_list;
    }
  } slot{cmop, cmop->cmo_poolsym_err_sym, cmop->cmo_poolsym_current_err_list};
  const char *kind_name = piexpr_kind_names[kind];
  if (cmop->cmo_have_collat_definevars & 4) {
    cmop->cmo_poolsym_current_err_list = nullptr;
    cmop->cmo_poolsym_err_sym = nullptr;
    cm_symbl_check_in_expr(cmop, SYMBL_CHECK_LOANFORMULA, formula);
    const char *found = cmop->cmo_poolsym_err_sym;
    if (found && strncmp(found, "!E", 2) == 0 && cm_checking(cmop, 0))
      cm_checkf(cmop, 0, "%s without lagmon should not be referred to in %s formula for loan %s", found + 3,
                kind_name, loan_id(pip));
    else if (found && strncmp(found, "!W", 2) == 0)
      cmop->cmo_deal_must_conv2pmt |= 1;
  }
  if (!cm_checking(cmop, 10))
    return;
  cmop->cmo_poolsym_current_err_list =
      payment_kind(kind) ? cmop->cmo_poolsym_expr_curpmt_err_list : cmo_poolsym_expr_full_err_list;
  cmop->cmo_poolsym_err_sym = nullptr;
  cm_symbl_check_in_expr(cmop, SYMBL_CHECK_LOANFORMULA, formula);
  const char *found = cmop->cmo_poolsym_err_sym;
  if (!found)
    return;
  char name[256];
  snprintf(name, sizeof name, "%s", found);
  if (name[0] != '#') {
    cm_checkf(cmop, 10, "LOAN(\"%s\") should not be referred to in %s formula for loan %s", name, kind_name,
              loan_id(pip));
    return;
  }
  const int bucket = cmop->cmo_symvar_hash_table
                         ? orvelsys_hash_lookup(name, (int)strlen(name), cmop->cmo_symvar_hash_table)
                         : -1;
  const SYMVAR *sv = bucket >= 0 && bucket < cmop->cmo_n_symvars ? cmop->cmo_symvar_list[bucket] : nullptr;
  if (sv && sv->symvar_array_rolling_anchor_bucketno)
    cm_checkf(cmop, 10, "ROLLING array %s[...] should not be referred to in %s formula for loan %s", name, kind_name,
              loan_id(pip));
  else
    cm_checkf(cmop, 10, "DEFINE COLLAT %s should not be referred to in %s formula for loan %s", name, kind_name,
              loan_id(pip));
}

// Indices that a loan formula reads become referenced by the collateral, so
// that a deal amendment that moves them reaches the loans.
void mark_collateral_indices(CMO *cmop, char *formula, const INDREF *before) {
  const bool collecting = cmop->cmo_checking_zone_index_dependency;
  cm_symbl_check_in_expr(cmop, SYMBL_CHECK_DEPS, formula);
  const INDREF *r = cmop->cmo_temp_zone_indrefp;
  if (before)
    r = before->indref_next;
  if (!collecting || !r)
    return;
  for (; r; r = r->indref_next) {
    if (r->indref_indexno < 0)
      continue;
    if (r->indref_indexno > cmop->cmo_max_n_index_info)
      cm_fill_deal_extended_index_info(cmop);
    if (r->indref_indexno <= cmop->cmo_max_n_index_info && cmop->cmo_vindex_info &&
        cmop->cmo_vindex_info[r->indref_indexno])
      cmop->cmo_vindex_info[r->indref_indexno]->cmi_ref_in_collateral = 1;
  }
}

// The last reference of the zone list, where this line's own additions begin.
const INDREF *zone_tail(const CMO *cmop) {
  const INDREF *r = cmop->cmo_temp_zone_indrefp;
  while (r && r->indref_next)
    r = r->indref_next;
  return r;
}

bool kept_without_value(int kind) { return kind == PIEXPR_SERVFEE || kind == PIEXPR_CURPMT || kind == PIEXPR_WAC; }

char **formula_slot(CMO *cmop, CMO_PISERV_INFO *s, int kind) {
  switch (kind) {
    case PIEXPR_SERVFEE:
      return &s->cmpiserv_expr_servfee;
    case PIEXPR_NETMARGIN:
      return &s->cmpiserv_expr_netmargin;
    case PIEXPR_RESETPER:
      return &s->cmpiserv_expr_resetper;
    case PIEXPR_PAYM_RESETPER:
      return &s->cmpiserv_expr_paym_resetper;
    case PIEXPR_CAPLIFE:
      return &s->cmpiserv_expr_caplife;
    case PIEXPR_CAPRESETPER:
      return &s->cmpiserv_expr_capresetper;
    case PIEXPR_FLRRESETPER:
      return &s->cmpiserv_expr_flrresetper;
    case PIEXPR_FLRLIFE:
      return &s->cmpiserv_expr_flrlife;
    case PIEXPR_PMTCAP:
      return &s->cmpiserv_expr_paym_cap;
    case PIEXPR_CURPMT:
      return &s->cmpiserv_expr_curpmt;
    case PIEXPR_WAC:
      return &s->cmpiserv_expr_grossrate;
    case PIEXPR_DRAW_AMT:
    case PIEXPR_DRAW_PCT:
      return &s->cmpiserv_expr_maxdraw;
    case PIEXPR_PIKRATE:
      if (!s->cmpiserv_pikp)
        s->cmpiserv_pikp = static_cast<PIK_INFO *>(orvelsys_sizemalloc_exact(sizeof(PIK_INFO), sys_of(cmop), nullptr));
      return &s->cmpiserv_pikp->cm_pik_expr_rate;
    case PIEXPR_MINPMT_PCT:
      return &s->cmpiserv_expr_minpmt_pct;
    case PIEXPR_INDEX_MULTIPLIER:
      return &s->cmpiserv_expr_index_multiplier;
    default:
      return nullptr;
  }
}

// Evaluates a formula for the pool being parsed, before any period.
double eval_for_pool(CMO *cmop, POOL_INFO *pip, char *h) {
  POOL_INFO *kept = cmop->cmo_poolsym_pip;
  struct Back {
    CMO *cmop;
    POOL_INFO *pip;
    ~Back() { cmop->cmo_poolsym_pip = pip; }
  } back{cmop, kept};
  if (pip)
    cmop->cmo_poolsym_pip = pip;
  return cm_eval_expr(cmop, h);
}

}  // namespace

/* ------------------------------------------------------------------ */
/* The servicing record                                                 */
/* ------------------------------------------------------------------ */

CMO_PISERV_INFO *cm_malloc_piservp(CMO *cmop, POOL_INFO *pip) {
  if (pip && pip->pi_servp)
    return nullptr;
  // Callers may read the record through their larger view of it.
  const size_t size = std::max(sizeof(CMO_PISERV_INFO), sizeof(PISERV_INFO));
  auto *s = static_cast<CMO_PISERV_INFO *>(orvelsys_sizemalloc_exact((int64_t)size, sys_of(cmop), nullptr));
  s->cmpiserv_loan_freq = 12;
  for (int i = 0; i < 3; i++)
    s->cmpiserv_aggunion_id[i] = cmop->cmo_aggunion_id_default[i];
  s->cmpiserv_init_surv_factor = 1.0;
  if (pip) {
    pip->pi_servp = s;
    cmop->cmo_coll_has_piserv_info = 1;
  }
  return s;
}

void cm_malloc_arm_piservp(CMO *cmop, ARM_INFO *armp) {
  if (armp->armi_piservp)
    return;
  cmop->cmo_coll_has_piserv_info = 1;
  const size_t size = std::max(sizeof(CMO_PISERV_INFO), sizeof(PISERV_INFO));
  auto *s = static_cast<CMO_PISERV_INFO *>(orvelsys_sizemalloc_exact((int64_t)size, sys_of(cmop), nullptr));
  s->cmpiserv_loan_freq = 12;
  s->cmpiserv_init_surv_factor = 1.0;
  armp->armi_piservp = s;
}

static void fix_freqmos(CMO *cmop, CMO_PISERV_INFO *s, int freqmos) {
  if (s->cmpiserv_freqmos != 0 && s->cmpiserv_freqmos != freqmos && checking_level(cmop) >= 0)
    cm_errdie_checking(cmop, 0, "FREQ set twice or too late");
  s->cmpiserv_freqmos = (unsigned char)freqmos;
}

void pars_piserv(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int is_master_list, int pi_addl_info) {
  switch (pi_addl_info) {
    case PI_ADDL_VAR_SCHEDCF:
      sure_piserv(cmop, pip)->cmpiserv_flags |= SERV_VARIES;
      return;
    case PI_ADDL_MASTER_SERV: {
      CMO_PISERV_INFO *s = sure_piserv(cmop, pip);
      s->cmpiserv_flags |= SERV_NEEDS_LOAN_HOOK;
      int parsed = 0;
      DAYCOUNT *dc = cm_pars_daycount(cmop, pip, nullptr, 0, &parsed);
      if (parsed) {
        cmo_free_daycountp(cmop, &s->cmpiserv_mastserv_daycountp);
        s->cmpiserv_mastserv_daycountp = dc;
      } else {
        cmo_free_daycountp(cmop, &dc);
        if (is_master_list && s->cmpiserv_serv_daycountp) {
          cmo_free_daycountp(cmop, &s->cmpiserv_mastserv_daycountp);
          s->cmpiserv_mastserv_daycountp = cm_cpymalloc_daycount(cmop, s->cmpiserv_serv_daycountp);
        }
      }
      int bd_parsed = 0;
      BUSINESSDAY *bd = cmo_pars_businessday(cmop, 0, &bd_parsed);
      if (bd_parsed) {
        s->cmpiserv_mastserv_businessday_method = bd ? bd->bd_method : 0;
        cmo_free_businessdayp(cmop, &bd);
      } else if (is_master_list) {
        s->cmpiserv_mastserv_businessday_method = pip->pi_serv_businessday_method;
      }
      s->cmpiserv_mastserv_rate = pars_dbl(cmop);
      return;
    }
    case PI_ADDL_TRUSTEE: {
      CMO_PISERV_INFO *s = sure_piserv(cmop, pip);
      s->cmpiserv_flags |= SERV_NEEDS_LOAN_HOOK;
      s->cmpiserv_trustee_rate = pars_dbl(cmop);
      return;
    }
    case PI_ADDL_ACCRUAL_LAG: {
      CMO_PISERV_INFO *s = sure_piserv(cmop, pip);
      s->cmpiserv_flags |= SERV_NEEDS_LOAN_HOOK;
      s->cmpiserv_accrual_lag = (int)pars_longint(cmop);
      return;
    }
    case PI_ADDL_FREQ_SM: {
      CMO_PISERV_INFO *s = sure_piserv(cmop, pip);
      s->cmpiserv2_flags |= SERV2_FREQ_SM;
      s->cmpiserv_loan_freq = 12;
      fix_freqmos(cmop, s, 1);
      cmop->cmo_max_pools_freqmos = std::max<int>(cmop->cmo_max_pools_freqmos, 1);
      cmop->cmo_coll_has_feature |= COLL_FEATURE_FREQ_SM;
      return;
    }
    case PI_ADDL_FREQ: {
      const int freq = pars_freq_mos(cmop, 0);
      if (freq <= 0)
        return;
      const int freqmos = 12 / freq;
      const bool own_stage = armp && armp != pip->pi_armp && pip->pi_servp &&
                             (pip->pi_servp->cmpiserv_flags & SERV_STAGES_OWN_RECORDS);
      if (own_stage) {
        cm_malloc_arm_piservp(cmop, armp);
        armp->armi_piservp->cmpiserv_loan_freq = freq;
        armp->armi_piservp->cmpiserv_freqmos = (unsigned char)freqmos;
      } else {
        if (freq != 12) {
          sure_piserv(cmop, pip)->cmpiserv_flags |= SERV_NEEDS_LOAN_HOOK;
        }
        CMO_PISERV_INFO *s = pip->pi_servp;
        if (!s)
          return;  // monthly, the default of a pool without a record
        s->cmpiserv_loan_freq = freq;
        fix_freqmos(cmop, s, freqmos);
      }
      cmop->cmo_max_pools_freqmos = std::max<int>(cmop->cmo_max_pools_freqmos, freqmos);
      return;
    }
    case PI_ADDL_LOANVAL:
      cm_errdie(cmop, 0, nullptr, "not yet supported: loan values", "", "");
      return;
    case PI_ADDL_INIT_SURV_FACTOR: {
      CMO_PISERV_INFO *s = sure_piserv(cmop, pip);
      s->cmpiserv_flags |= SERV_NEEDS_LOAN_HOOK;
      s->cmpiserv_init_surv_factor = pars_dbl(cmop);
      return;
    }
    default:
      if (checking_level(cmop) >= 0) {
        char msg[300];
        snprintf(msg, sizeof msg, "For deal %.200s loan %s  Bad PISERV keyword.", cmop->cmo_dealname, loan_id(pip));
        cm_errdie(cmop, 0, nullptr, msg, "", "");
      }
  }
}

/* ------------------------------------------------------------------ */
/* Numbers or loan formulas                                             */
/* ------------------------------------------------------------------ */

double pars_dbl_or_piexpr(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int piexpr_type) {
  char *p = cmop->cmo_pars_tknp;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  cmop->cmo_pars_tknp = p;
  char *formula = nullptr;
  struct Drop {
    char **loc;
    ~Drop() { release_formula(loc); }
  } drop{&formula};
  double init = CM_NO_DBLVAL;
  double value = 0.0;
  bool given_n = false;
  CMO_PISERV_INFO *target = nullptr;
  char msg[CMOERR_ERRBUFF_SIZE];
  const INDREF *zone_before = zone_tail(cmop);

  if (*p == '(') {
    formula = cm_pars_expr_full(cmop, nullptr, nullptr, 1, !cmop->cmo_dont_optimize_rules, 0);
    cm_pars_end_expr(cmop);
    if (pars_maybe_word(cmop, "INIT"))
      init = pars_dbl(cmop);
    if (expr_is_constant(formula)) {
      value = eval_for_pool(cmop, pip, formula);
      if (init != CM_NO_DBLVAL && checking_level(cmop) >= 12 && pip && pip->pi_factors[0] > 0 &&
          !(value >= init * 0.9999 && value <= init * 1.0001) &&
          !(value <= init * 0.9999 && value >= init * 1.0001)) {
        snprintf(msg, sizeof msg, "For deal %.200s loan %s eval constant expr %.1000s = %f does not match INIT %f",
                 cmop->cmo_dealname, loan_id(pip), formula, value, init);
        cm_errdie_checking(cmop, 12, msg);
      }
      release_formula(&formula);
    } else if (armp && pip && armp != pip->pi_armp) {
      cm_malloc_arm_piservp(cmop, armp);
      target = armp->armi_piservp;
    } else {
      target = sure_piserv(cmop, pip);
      target->cmpiserv_flags |= SERV_NEEDS_LOAN_HOOK;
    }
  } else if (*p == 'N') {
    given_n = true;
  } else {
    value = pars_dbl(cmop);
    if (piexpr_type == PIEXPR_PAYM_RESETPER && value < 0.1 && pip && pip->pi_armp)
      value = pip->pi_armp->armi_resetper;
  }

  if (piexpr_type < 0 || piexpr_type >= PIEXPR_N_KINDS) {
    release_formula(&formula);
    if (checking_level(cmop) >= 0) {
      snprintf(msg, sizeof msg, "For deal %.200s loan %s  Bad PISERV exprtype.", cmop->cmo_dealname, loan_id(pip));
      cm_errdie(cmop, 0, nullptr, msg, "", "");
    }
    return value;
  }
  if (has_no_limit_value(piexpr_type)) {
    const OCMOMISC_ALTERCOLLAT *alt = cmop->cmo_altercollatp;
    if ((alt && (alt->altc_clear_arm_params & clear_arm_bit(piexpr_type))) || given_n)
      return NO_LIMIT;
  }
  if (!target || !formula)
    return init != CM_NO_DBLVAL ? init : value;

  char *detached = nullptr;
  if (piexpr_type == PIEXPR_CURPMT) {
    if (cmop->cmo_altercollatp && cmop->cmo_altercollatp->altc_ignore_curpmt)
      release_formula(&formula);
    detached = target->cmpiserv_expr_curpmt;
    target->cmpiserv_expr_curpmt = nullptr;
  }
  struct DropDetached {
    char **loc;
    ~DropDetached() { release_formula(loc); }
  } drop_detached{&detached};
  if (formula) {
    char **slot = formula_slot(cmop, target, piexpr_type);
    release_formula(slot);
    *slot = formula;
    formula = nullptr;
    if (piexpr_type != PIEXPR_PIKRATE)
      target->cmpiserv_flags |= SERV_HOLDS_FORMULA;
    if (index_marked(piexpr_type) && cm_symbl_check_in_expr(cmop, SYMBL_CHECK_INDEX, *slot))
      target->cmpiserv_flags |= SERV_VARIES;
    check_loan_formula(cmop, pip, *slot, piexpr_type);
  }
  char *kept = piexpr_type == PIEXPR_CURPMT ? target->cmpiserv_expr_curpmt : *formula_slot(cmop, target, piexpr_type);
  if (piexpr_type == PIEXPR_CURPMT) {
    if (detached && checking_level(cmop) >= 12 && cmop->cmo_parsing_what == 1) {
      snprintf(msg, sizeof msg, "For deal %.200s loan %s duplicated CURPMT/MINPMT formula", cmop->cmo_dealname,
               loan_id(pip));
      cm_errdie_checking(cmop, 12, msg);
    }
    if (target->cmpiserv_expr_amort && target->cmpiserv_expr_curpmt) {
      check_err(cmop, 10, "can't have both CURPMT (expr) and AMORT FORMULA");
      release_formula(&target->cmpiserv_expr_curpmt);
    }
    if (!target->cmpiserv_amortinfop)
      target->cmpiserv_amortinfop =
          static_cast<LOAN_AMORT_INFO *>(orvelsys_sizemalloc_exact(sizeof(LOAN_AMORT_INFO), sys_of(cmop), nullptr));
    if (target->cmpiserv_expr_curpmt) {
      LOAN_AMORT_INFO *am = target->cmpiserv_amortinfop;
      if (am->aminf_expr_curpmt_string)
        orvelsys_free(am->aminf_expr_curpmt_string, 0, sys_of(cmop), nullptr);
      am->aminf_expr_curpmt_string = orvelsys_cpymalloc(target->cmpiserv_expr_curpmt, sys_of(cmop), nullptr);
    }
    kept = target->cmpiserv_expr_curpmt;
  }
  if (piexpr_type == PIEXPR_DRAW_PCT)
    target->cmpiserv_flags |= SERV_DRAW_PCT;
  else if (piexpr_type == PIEXPR_DRAW_AMT)
    target->cmpiserv_flags &= ~SERV_DRAW_PCT;
  if (kept)
    expr_set_features(kept, 8);  // a zero left operand spares the right one
  if (kept && cmop->cmo_cmoda_list)
    mark_collateral_indices(cmop, kept, zone_before);
  if (!kept || init != CM_NO_DBLVAL)
    return init != CM_NO_DBLVAL ? init : value;
  if (kept_without_value(piexpr_type))
    return NOT_GIVEN;
  return eval_for_pool(cmop, pip, kept);
}

/* ------------------------------------------------------------------ */
/* Quoted strings                                                       */
/* ------------------------------------------------------------------ */

int cm_pars_quoted_string(CMO *cmop, char **loc_str, int replace, int orig_case, const char *errmsg1,
                          const char *errmsg2) {
  if (replace && *loc_str) {
    orvelsys_free(*loc_str, 0, sys_of(cmop), nullptr);
    *loc_str = nullptr;
  }
  pars_exact_char(cmop, '"');
  const char *src = cmop->cmo_pars_tknp;
  const ptrdiff_t off = cmop->cmo_pars_tknp - cmop->cmo_pars_rdrec;
  if (orig_case && cmop->cmo_pars_rdrec_raw && off >= 0 && off < CMO_PARS_RDREC_SIZE)
    src = cmop->cmo_pars_rdrec_raw + off;
  const char *close = strchr(src, '"');
  if (!close) {
    char msg[600];
    snprintf(msg, sizeof msg, "%.250s %.250s has no closing '\"' ", errmsg1 ? errmsg1 : "", errmsg2 ? errmsg2 : "");
    cm_errdie(cmop, 0, nullptr, msg, "", "");
    return *loc_str ? (int)strlen(*loc_str) : 0;
  }
  const size_t n = (size_t)(close - src);
  const size_t old = *loc_str ? strlen(*loc_str) : 0;
  auto *s = static_cast<char *>(orvelsys_sizemalloc_exact((int64_t)(old + n + 1), sys_of(cmop), nullptr));
  if (old)
    memcpy(s, *loc_str, old);
  memcpy(s + old, src, n);
  s[old + n] = 0;
  if (*loc_str)
    orvelsys_free(*loc_str, 0, sys_of(cmop), nullptr);
  *loc_str = s;
  cmop->cmo_pars_tknp += n + 1;
  return (int)(old + n);
}

void cm_skip_past_end_of_quoted_string(CMO *cmop) {
  pars_exact_char(cmop, '"');
  char *close = strchr(cmop->cmo_pars_tknp, '"');
  if (!close) {
    char msg[300];
    snprintf(msg, sizeof msg, "%.200s has no closing '\"' ", cmop->cmo_pars_tknp);
    cm_errdie(cmop, 0, nullptr, msg, "", "");
    cmop->cmo_pars_tknp += strlen(cmop->cmo_pars_tknp);
    return;
  }
  cmop->cmo_pars_tknp = close + 1;
}

/* ------------------------------------------------------------------ */
/* Loan attributes                                                      */
/* ------------------------------------------------------------------ */

LOANATTR *cm_alloc_loanattrp(CMO *cmop) {
  auto *la = static_cast<LOANATTR *>(orvelsys_sizemalloc_exact(sizeof(LOANATTR), sys_of(cmop), nullptr));
  la->loanattr_actfactor = 8888888.0;
  la->loanattr_max_draw = -1e-20;
  la->loanattr_vballoon_extensions = &global_dummy_balloon_extension;
  return la;
}

LOANATTR *cm_pars_make_loanattrp(CMO *cmop, POOL_INFO *pip) {
  if (pip->pi_loanattrp)
    return pip->pi_loanattrp;
  POOL_INFO *top = pip->pi_servp ? pip->pi_servp->cmpiserv_top_pip : nullptr;
  if (top && top != pip)
    return pip->pi_loanattrp = cm_pars_make_loanattrp(cmop, top);
  return pip->pi_loanattrp = cm_alloc_loanattrp(cmop);
}

static char *loanattr_field(LOANATTR *la, int code) {
  char *const fields[18] = {la->loanattr_property,  la->loanattr_occupancy,  la->loanattr_loantype,
                            la->loanattr_purpose,   la->loanattr_source,     la->loanattr_feature,
                            la->loanattr_doc,       la->loanattr_recourse,   la->loanattr_lendertype,
                            la->loanattr_buydown,   la->loanattr_insurance,  la->loanattr_insurcode,
                            la->loanattr_servcode,  la->loanattr_capitalized, la->loanattr_lien,
                            la->loanattr_times30,   la->loanattr_grade,      la->loanattr_ym};
  return code >= 0 && code < 18 ? fields[code] : nullptr;
}

static bool skip_descriptive(CMO *cmop) {
  const OCMOMISC_ALTEROPT *opt = cmop->cmo_alteroptp;
  return opt && (opt->alto_ignore_descriptive_info & 1) && !(cmop->cmo_deal_use_loan_feature & 2);
}

static int loanattr_code(CMO *cmop) {
  CMOENV *e = cm_get_cur_cmoenvp(cmop);
  const HASH_TABLE *table = e && e->cmoenv_hash_tables ? e->cmoenv_hash_tables[LOANATTR_HASH_SLOT] : nullptr;
  if (table)
    return pars_name_from_hash(cmop, table, 0, -1);
  return pars_ith_name_from_list2(cmop, loanattr_list, 0, 0, 2, -1);
}

int cm_pars_maybe_loanattrp(CMO *cmop, POOL_INFO *pip) {
  const int code = loanattr_code(cmop);
  if (code < 0)
    return 0;
  if (skip_descriptive(cmop)) {
    skip_next_name_tkn(cmop);
    return 1;
  }
  LOANATTR *la = cm_pars_make_loanattrp(cmop, pip);
  // The value runs to the next blank or the ";" that ends a list.
  char *p = cmop->cmo_pars_tknp;
  while (cm_lex_blank((unsigned char)*p))
    p++;
  int n = 0;
  while (p[n] && p[n] != ';' && !cm_lex_blank((unsigned char)p[n]))
    n++;
  char *field = loanattr_field(la, code);
  memcpy(field, p, (size_t)(n > 5 ? 5 : n));
  field[n > 5 ? 5 : n] = 0;
  cmop->cmo_pars_tknp = p + n;
  if (n > 5) {
    char msg[CMOERR_ERRBUFF_SIZE];
    snprintf(msg, sizeof msg, " %s \"%s...\" identifier is too long (max length=%d)", "LOANATTR type is invalid",
             field, 5);
    cm_errdie(cmop, 0, nullptr, msg, "", "");
  }
  return 1;
}

void cm_pars_loanattr_list(CMO *cmop, POOL_INFO *pip) {
  while (pars_data_remains(cmop)) {
    if (pars_maybe_char(cmop, ';') || pars_maybe_word(cmop, "XEND"))
      return;
    if (skip_descriptive(cmop)) {
      skip_next_name_tkn(cmop);
      skip_next_name_tkn(cmop);
      continue;
    }
    if (!cm_pars_maybe_loanattrp(cmop, pip)) {
      char msg[300];
      snprintf(msg, sizeof msg, "For deal %.200s loan %s  Bad LOANATTR keyword.", cmop->cmo_dealname, loan_id(pip));
      cm_errdie(cmop, 0, nullptr, msg, "", "");
      return;
    }
  }
}

char *cpymalloc_glue_strings(CMO *cmop, const char *str1, const char *str2, const char *str_separator) {
  const std::string a = str1 ? str1 : "", b = str2 ? str2 : "";
  std::string all = a;
  if (str1 && str2 && str_separator)
    all += str_separator;
  all += b;
  if (all.empty())
    return nullptr;
  return orvelsys_cpymalloc(all.c_str(), sys_of(cmop), nullptr);
}

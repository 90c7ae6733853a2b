// Formula checks: one walk over the symbols and functions of a compiled
// formula, in a check mode, that follows the DYNAMIC DEFINE variables the
// formula reads. Each caller decides what a finding means for it.
#include <cstdio>
#include <cstring>

#include "deal/cmoerr.h"
#include "parser/cmolex.h"
#include "payment/cmosymbl.h"

namespace {

// Deal functions by their position in the general family.
enum {
  FCN_SYMVAR = 0,
  FCN_LOAN = 1,
  FCN_POOL = 10,
  FCN_ASSET = 11,
  FCN_FIND_COLLAT_STSUM = 40,
  FCN_FIND_PREV_COLLAT_STSUM = 41,
  FCN_INDEX = 44,
};

enum { DV_COLLAT = 2, DV_DYNAMIC = 3 };
enum { COLLAT_SCHED_LOANVAL = 9, DYNAMIC_PERIOD_STICKY = 2 };
constexpr double POOLSYM_CODE_SHIFT = 9635;
enum { LAGMON_CODE_FIRST = 8001, LAGMON_CODE_LAST = 9214, LAGMON_LEAD_BASE = 9200, LAGMON_MAX_BACK = 1200 };

// Walked once per walk; cleared when a walk of another mode starts.
constexpr unsigned char FOLLOWED_IN_WALK = 1;

const char *const cmo_qa_cf_independent_symnames[] = {"ORIG_DBAL",         "CURDATE",          "CURMONTH",
                                                      "DEAL_PAYRULE_PER",  "DEAL_TERMINATE_DATE",
                                                      "DEAL_FIRST_PAYDATE", "DEAL_SETTLEMENT_DATE", nullptr};
const char *const cmo_qa_cf_independent_fcnnames[] = {"SYMVAR", "INDEX", "LOOKUP_TBL", "LOOKUP", "SCHED_AMOUNT",
                                                      "DAYCOUNT", nullptr};

bool in_list(const char *const *list, const char *name) {
  for (; list && *list; list++)
    if (strcmp(*list, name) == 0)
      return true;
  return false;
}

// The entry of the list equal to name, or none.
const char *list_entry(const char *const *list, const char *name) {
  for (; list && *list; list++)
    if (strcmp(*list, name) == 0)
      return *list;
  return nullptr;
}

// Stores what was found in the report slot; answers the finding's value.
int report(CMO *cmop, const char *text, int retval_if_find) {
  cmop->cmo_poolsym_err_sym = const_cast<char *>(text);
  return retval_if_find;
}

// The deal's position of a function in the general family, or -1.
int general_position(CMO *cmop, int fcnno) {
  const int k = fcnno - cmop->cmo_fcn_base_exp;
  return k >= 0 && k < cmop->cmo_fcn_size_exp ? k : -1;
}

SYMVAR *symvar_of(CMO *cmop, int nargs, const double *argv) {
  if (nargs < 1 || !argv)
    return nullptr;
  const int b = (int)argv[0];
  if (b < 0 || b >= cmop->cmo_n_symvars || !cmop->cmo_symvar_list)
    return nullptr;
  return cmop->cmo_symvar_list[b];
}

// An element other than the first of a ROLLING array.
bool rolling_element(const SYMVAR *sv, int nargs, const double *argv) {
  return sv->symvar_array_rolling_anchor_bucketno != 0 && nargs > 2 && argv[2] != 0;
}

void no_walk_mode(CMO *cmop, int mode) {
  char feature[64];
  snprintf(feature, sizeof feature, "formula check mode %d", mode);
  cm_not_yet(cmop, feature);
}

// What the walk does on a #variable (SYMVAR call).
int symvar_item(CMO *cmop, int mode, int nargs, double *argv, int retval_if_find) {
  SYMVAR *sv = symvar_of(cmop, nargs, argv);
  if (!sv)
    return 0;
  DEFINEVAR *dv = sv->symvar_definevarp;
  const char *const *err_list = cmop->cmo_poolsym_current_err_list;
  if (!dv) {
    if (mode == SYMBL_CHECK_LOANFORMULA && sv->symvar_buckets_used_flag == 2 && !cmop->cmo_deal_paid_down_date &&
        !cmop->cmo_deal_is_info_only && cm_checking(cmop, 1) && !(cmop->cmo_deal_must_conv2pmt & 1))
      cm_checkf(cmop, 1,
                "Variable \"%s\" may not be both referenced in the payment rules and used in a collateral-context "
                "expressions when the deal run in timeseries mode. ",
                sv->symvar_name);
    if (mode == SYMBL_CHECK_SCENARIO)
      return report(cmop, sv->symvar_name, retval_if_find);
    if (mode == SYMBL_CHECK_LOANFORMULA && err_list && rolling_element(sv, nargs, argv))
      return report(cmop, sv->symvar_name, retval_if_find);
    return 0;
  }
  if (mode == SYMBL_CHECK_LOANFORMULA && err_list) {
    if (dv->definevar_type == DV_COLLAT && dv->definevar_subtype != COLLAT_SCHED_LOANVAL)
      return report(cmop, sv->symvar_name, retval_if_find);
    const bool period_sticky = dv->definevar_type == DV_DYNAMIC && dv->definevar_subtype == DYNAMIC_PERIOD_STICKY;
    if (rolling_element(sv, nargs, argv) && !period_sticky)
      return report(cmop, sv->symvar_name, retval_if_find);
  }
  if (!dv->definevar_toptkn || dv->definevar_doing_eval)
    return 0;
  if (dv->definevar_symbl_check_in_expr_done & FOLLOWED_IN_WALK)
    return 0;
  if (mode == SYMBL_CHECK_INDEX || mode == SYMBL_CHECK_DEPS) {
    if (cmop->cmo_checking_zone_index_dependency) {
      for (INDREF *r = dv->definevar_indrefp; r; r = r->indref_next)
        cmo_set_zone_indref(cmop, r->indref_indexno, r->indref_has_implicit_subname, r->indref_explicit_lag,
                            r->indref_subname);
      // Marking the indices used under the zone's subname needs the
      // subnames of index histories.
      if (dv->definevar_type == DV_DYNAMIC && cmop->cmo_eval_expr_subname && dv->definevar_indrefp)
        cm_not_yet(cmop, "index subnames of DEFINE variables");
    }
    PAYBLOCK *blkp = cmop->cmo_eval_expr_blkp;
    if (blkp)
      for (int i = 0; i < dv->definevar_n_block_deps; i++) {
        const int dep = dv->definevar_v_block_deps[i];
        if (dep >= 0 && dep != blkp->pb_blockno)
          cmo_add_int_to_vector(cmop, dep, &blkp->pb_v_block_deps, &blkp->pb_n_block_deps, 4);
      }
  }
  if (dv->definevar_type != DV_DYNAMIC)
    return 0;
  struct Visit {
    DEFINEVAR *dv;
    ~Visit() {
      dv->definevar_doing_eval = 0;
      dv->definevar_symbl_check_in_expr_done |= FOLLOWED_IN_WALK;
    }
  } visit{dv};
  dv->definevar_doing_eval = 1;
  return cm_symbl_check_in_expr(cmop, mode, dv->definevar_toptkn) ? retval_if_find : 0;
}

}  // namespace

int cm_encode_lagmon(CMO *, int lagmon) { return lagmon >= 0 ? LAGMON_CODE_FIRST + lagmon : LAGMON_LEAD_BASE - lagmon; }

int cm_decode_lagmon(CMO *, int lagmon) {
  return lagmon - LAGMON_CODE_FIRST >= LAGMON_MAX_BACK ? LAGMON_LEAD_BASE - lagmon : lagmon - LAGMON_CODE_FIRST;
}

int cm_symbl_check_in_expr_userfcn_callback(void *char_cmop, int is_symbol, int symfun_num, int nargs, double *argv,
                                            int check_type, int retval_if_find, EXPR_SYMINEXPR_FCN) {
  CMO *cmop = static_cast<CMO *>(char_cmop);
  const int mode = check_type;
  if (is_symbol) {
    if (mode != SYMBL_CHECK_SCENARIO)
      return 0;
    const int i = symfun_num;
    const char *name = i >= 0 && i < cmop->cmo_total_sym_size && cmop->cmo_symnames ? cmop->cmo_symnames[i] : "";
    if (name && in_list(cmo_qa_cf_independent_symnames, name))
      return 0;
    return report(cmop, name, retval_if_find);
  }
  const int k = general_position(cmop, symfun_num);
  switch (mode) {
    case SYMBL_CHECK_INDEX:
    case SYMBL_CHECK_DEPS:
      if (k == FCN_INDEX)
        return retval_if_find;
      break;
    case SYMBL_CHECK_SCENARIO: {
      char *kept = cmop->cmo_poolsym_err_sym;
      const char *name = symfun_num >= 0 && symfun_num < cmop->cmo_total_fcn_size && cmop->cmo_userfuncs
                             ? cmop->cmo_userfuncs[symfun_num]
                             : "";
      if (!name || !in_list(cmo_qa_cf_independent_fcnnames, name))
        return report(cmop, name ? name : "", retval_if_find);
      cmop->cmo_poolsym_err_sym = kept;
      break;
    }
    case SYMBL_CHECK_LOANFORMULA: {
      if (nargs < 1)
        break;
      const char *const *err_list = cmop->cmo_poolsym_current_err_list;
      if (k == FCN_LOAN || k == FCN_POOL || k == FCN_ASSET) {
        const int sym = (int)(argv[0] == POOLSYM_CODE_SHIFT && nargs > 1 ? argv[1] : argv[0]);
        if (err_list && sym >= 0 && sym < CMO_N_POOL_SYMNAMES) {
          const char *entry = list_entry(err_list, cmo_pool_symnames[sym]);
          if (entry)
            return report(cmop, entry, retval_if_find);
        }
      } else if (k == FCN_FIND_COLLAT_STSUM && !err_list) {
        const int code = (int)argv[0];
        const int lag = code >= LAGMON_CODE_FIRST && code <= LAGMON_CODE_LAST ? cm_decode_lagmon(cmop, code) : 0;
        if (lag < 1)
          return report(cmop, "!E:FIND_COLLAT_STSUM", retval_if_find);
        report(cmop, "!W:FIND_COLLAT_STSUM", 0);
      } else if (k == FCN_FIND_PREV_COLLAT_STSUM && !err_list) {
        report(cmop, "!W:FIND_PREV_COLLAT_STSUM", 0);
      }
      break;
    }
    default:
      no_walk_mode(cmop, mode);
  }
  if (k != FCN_SYMVAR)
    return 0;
  return symvar_item(cmop, mode, nargs, argv, retval_if_find);
}

int cm_symbl_check_in_expr_userfcn(void *char_cmop, int is_symbol, int symfun_num, int nargs, double *argv) {
  CMO *cmop = static_cast<CMO *>(char_cmop);
  const int mode = cmop->cmo_symbl_check_in_expr_type;
  return cm_symbl_check_in_expr_userfcn_callback(char_cmop, is_symbol, symfun_num, nargs, argv, mode,
                                                 mode == SYMBL_CHECK_DEPS ? 0 : 1, cm_symbl_check_in_expr_userfcn);
}

int cm_symbl_check_in_expr(CMO *cmop, int symbl_check_in_expr_mode, char *toptkn) {
  if (!toptkn)
    return 0;
  if (symbl_check_in_expr_mode < SYMBL_CHECK_INDEX || symbl_check_in_expr_mode > SYMBL_CHECK_SCENARIO ||
      symbl_check_in_expr_mode == 4)
    no_walk_mode(cmop, symbl_check_in_expr_mode);
  // A walk started from outside any walk begins with clean visit marks;
  // nested walks share them, so each variable is followed once.
  if (symbl_check_in_expr_mode != cmop->cmo_symbl_check_in_expr_type) {
    for (DEFINEVAR *dv = cmop->cmo_definevars; dv; dv = dv->definevar_next) {
      dv->definevar_doing_eval = 0;
      dv->definevar_symbl_check_in_expr_done &= (unsigned char)~FOLLOWED_IN_WALK;
    }
    cmop->cmo_symbl_check_in_expr_type = 0;
  }
  struct Mode {
    CMO *cmop;
    int saved;
    ~Mode() { cmop->cmo_symbl_check_in_expr_type = saved; }
  } mode{cmop, cmop->cmo_symbl_check_in_expr_type};
  cmop->cmo_symbl_check_in_expr_type = symbl_check_in_expr_mode;
  return sym_in_expr(cmop, toptkn, -1, -1, cm_symbl_check_in_expr_userfcn);
}

int cm_symbl_check_loanval(CMO *cmop, DEFINEVAR *definevarp, char **loc_poolsym_err_sym) {
  (void)cmop;
  if (!definevarp)
    return 0;
  enum { STATIC = 0, STANDARDSTATIC = 1, PAYRULE = 7, COLLAT_LOANVAL = 7, LOANVAL_MARK = 91 };
  const char *kind = nullptr;
  const int t = definevarp->definevar_type, st = definevarp->definevar_subtype;
  if (t == DV_COLLAT && st == COLLAT_LOANVAL)
    kind = "..COLLAT LOANVAL..";
  else if (t == DV_COLLAT && st == COLLAT_SCHED_LOANVAL)
    kind = "..COLLAT_SCHED LOANVAL..";
  else if (t == PAYRULE && st == LOANVAL_MARK)
    kind = "..PAYRULE LOANVAL..";
  else if ((t == STATIC || t == STANDARDSTATIC) && st == LOANVAL_MARK)
    kind = "..STATIC LOANVAL..";
  if (!kind)
    return 0;
  if (loc_poolsym_err_sym)
    *loc_poolsym_err_sym = const_cast<char *>(kind);
  return 1;
}

int cmo_check_zone_index_dependency(CMO *cmop, int **loc_v_index_deps, int *loc_n_index_deps) {
  if (!cmop->cmo_checking_zone_index_dependency)
    cm_fatalf(cmop, "CMO_CHECK_ZONE_INDEX_DEPENDENCY: internal error, no zone is being checked");
  const INDREF *first = cmop->cmo_temp_zone_indrefp;
  if (!first)
    return -1;
  for (const INDREF *r = first; r; r = r->indref_next)
    if (r->indref_indexno >= 0)
      cmo_add_int_to_vector(cmop, r->indref_indexno, loc_v_index_deps, loc_n_index_deps, 4);
  return first->indref_indexno;
}

void cm_symbl_check_run_cf_in_expr(CMO *cmop, char *toptkn, const char *addl_err_msg) {
  if (!toptkn || !cm_checking(cmop, 10))
    return;
  struct Clear {
    CMO *cmop;
    ~Clear() { cmop->cmo_poolsym_err_sym = nullptr; }
  } clear{cmop};
  cmop->cmo_poolsym_err_sym = nullptr;
  cm_symbl_check_in_expr(cmop, SYMBL_CHECK_SCENARIO, toptkn);
  if (cmop->cmo_poolsym_err_sym) {
    char name[256];
    snprintf(name, sizeof name, "%s", cmop->cmo_poolsym_err_sym);
    cm_checkf(cmop, 10, "Scenario-dependent symbol/function \"%s\" cannot be referenced in %s", name,
              addl_err_msg ? addl_err_msg : "");
  }
}

int cm_symbl_dbal_in_expr(CMO *cmop, char *toptkn) {
  enum { SYM_DBAL = 0 };
  return sym_in_expr(cmop, toptkn, cmop->cmo_sym_base_symnames + SYM_DBAL, -1, nullptr);
}

// Tolerances a deal may override: TOLERANCE and CLEANUP_TOLERANCE records,
// the built-in defaults and the value a record gives, constant or formula.
#include <cstdio>
#include <cstring>

#include "parser/cmolex.h"
#include "payment/cmosymbl.h"

// The position is the kind number; the order is part of the file format.
const char *const cmo_tolerance_list[20] = {"CLEANUP",
                                            "WRITEDOWN_0LOSS",
                                            "XRS_BAL",
                                            "PREPAY_SPEED",
                                            "INTEREST",
                                            "NEGAM",
                                            "SUB_SHARE",
                                            "ROOT_WATERFALL_CLEANUP",
                                            "EXCHANGE",
                                            "WATERFALL_CASH_ROUNDING",
                                            "HEDGE_SWAPRATE",
                                            "COMBINE_CLASS_BALANCE",
                                            "GROUP_BALANCE_TARGET",
                                            "TRANCHE_WRITEDOWN_0LOSS",
                                            "ORIG_COLL_BAL",
                                            "ORIG_COLL_AUW",
                                            "ORIG_EXCESS_CAPACITY",
                                            "COLLAT_WAC",
                                            "TR_CREATION_DATES",
                                            nullptr};

namespace {

enum { TOL_CLEANUP = 0, TOL_TRANCHE_WRITEDOWN_0LOSS = 13 };

constexpr double tolerance_defvals[CMO_N_TOLERANCES] = {5e-8, 0.05, 0.01, 0,   0.05, 0, 1e-8, 500, 10, 0,
                                                        1,    0.5,  1,    0,   5,    5, 5,    100, 20};

const char *deal_name(const CMO *cmop) { return cmop->cmo_dealname ? cmop->cmo_dealname : ""; }

int checking_level(CMO *cmop) { return cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level; }

TRANCHE *tranche_named(CMO *cmop, const char *name) {
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
    if (strcmp(t->t_name, name) == 0)
      return t;
  return nullptr;
}

}  // namespace

void cm_set_tolerance_defvals(CMO *cmop) {
  memcpy(cmop->cmo_v_tolerance_defvals, tolerance_defvals, sizeof tolerance_defvals);
}

void cm_pars_tolerance(CMO *cmop) {
  while (pars_data_remains(cmop)) {
    // A word that is no kind is the value of CLEANUP (CLEANUP_TOLERANCE's form).
    const int kind = pars_ith_name_from_list2(cmop, cmo_tolerance_list, 0, 0, 1, TOL_CLEANUP);
    const char *kind_name = cmo_tolerance_list[kind];
    CMO_TOLERANCE **slot;
    char trname[64] = "";
    if (kind == TOL_TRANCHE_WRITEDOWN_0LOSS) {
      cm_pars_Xtrname(cmop, trname);
      TRANCHE *trp = tranche_named(cmop, trname);
      if (!trp) {
        const char *longname = cm_longname(trname);
        char msg[CMOERR_ERRBUFF_SIZE];
        snprintf(msg, sizeof msg,
                 "Tranche %.900s not declared yet.  Either do a DEFINE TRANCHE \"%.900s\" or put tranche based "
                 "tolerance after the tranche declaration section.",
                 longname, longname);
        cm_errdie(cmop, 0, nullptr, msg, "", "");
        return;
      }
      slot = &trp->t_writedown0loss_tolp;
    } else {
      slot = &cmop->cmo_v_tolerancep[kind];
    }
    if (*slot) {
      if (checking_level(cmop) >= 12) {
        char msg[CMOERR_ERRBUFF_SIZE];
        if (kind == TOL_TRANCHE_WRITEDOWN_0LOSS)
          snprintf(msg, sizeof msg, "For deal %.200s duplicated TOLERANCE %s %.900s", deal_name(cmop), kind_name,
                   cm_longname(trname));
        else
          snprintf(msg, sizeof msg, "For deal %.200s duplicated TOLERANCE %s", deal_name(cmop), kind_name);
        cm_errdie_checking(cmop, 12, msg);
      }
      if ((*slot)->tol_toptkn)
        free_expr_unlink((*slot)->tol_toptkn);
      (*slot)->tol_toptkn = nullptr;
      (*slot)->tol_val = 0;
    } else {
      *slot = static_cast<CMO_TOLERANCE *>(
          orvelsys_sizemalloc_exact(sizeof(CMO_TOLERANCE), &cmop->cmo_orvelsys, nullptr));
      memset(*slot, 0, sizeof(CMO_TOLERANCE));
    }
    CMO_TOLERANCE *tolp = *slot;
    if (cm_pars_starting_expr(cmop)) {
      tolp->tol_toptkn = cm_pars_expr_full(cmop, nullptr, nullptr, 1, !cmop->cmo_dont_optimize_rules, 1);
      cm_pars_end_expr(cmop);
    } else {
      tolp->tol_val = pars_dbl(cmop);
    }
    if (kind == TOL_CLEANUP && tolp->tol_val > 0.001 && checking_level(cmop) >= 12) {
      char msg[96];
      snprintf(msg, sizeof msg, "CLEANUP tolerance %f looks suspicious", tolp->tol_val);
      cm_errdie_checking(cmop, 12, msg);
    }
  }
}

double cm_tolerance_val(CMO *cmop, CMO_TOLERANCE *tolp, int force_eval) {
  if (!tolp->tol_toptkn)
    return tolp->tol_val;
  if (!tolp->tol_toptkn_evaluated || force_eval) {
    // While a deal file is read the symbols move under the formula: no caching.
    const char phase = cmop->cmo_parsing_what;
    const bool file_open = cmop->cmo_pars_fn && cmop->cmo_pars_fn[0];
    if (phase != 7 && !(file_open && phase != 4))
      tolp->tol_toptkn_evaluated = 1;
    struct Flag {
      CMO *cmop;
      ~Flag() { cmop->cmo_eval_tolerance = 0; }
    } flag{cmop};
    cmop->cmo_eval_tolerance = 1;
    tolp->tol_toptkn_val = cm_eval_expr(cmop, tolp->tol_toptkn);
  }
  if (tolp->tol_val > tolp->tol_toptkn_val)
    return tolp->tol_val;
  return tolp->tol_toptkn_val;
}

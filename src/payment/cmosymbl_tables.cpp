// The deal's tables of names: built-in symbols, the five function families
// numbered one after another, the #variable slots, and the small name lists
// that the compiler and the checks read.
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "payment/cmosymbl.h"

// clang-format off
const char *const lcl_symnames[CMO_N_LCL_SYMNAMES + 1] = {
    "DBAL", "ORIG_DBAL", "COLL_BV", "BOND_VALUE", "ACCRUAL", "SPREAD", "PDA", "CONSTRAINED", "CURDATE", "COLLECTION", "COLL_NETRATE", "COLL_GROSSRATE", "COLL_NETMARGIN", "COLL_GROSSMARGIN", "EXCESS_INT_RATE", "EXCESS_INT_AMT", "VERY_OLD_EXPENSE", "SUPPORTED_DBAL", "ORIG_SUPPORTED_DBAL", "xxxDELINQ_RECOVER", "DELINQ_LOSS_ACCUM", "HAZARD_LIQUIDATE", "HAZARD_NET_LOSS", "HAZARD_RECOVER", "HAZARD_LOSS_ACCUM", "BANKRUPT_LIQUIDATE", "BANKRUPT_NET_LOSS", "BANKRUPT_RECOVER", "BANKRUPT_LOSS_ACCUM", "FRAUD_LIQUIDATE", "FRAUD_NET_LOSS", "FRAUD_RECOVER", "FRAUD_LOSS_ACCUM", "DBAL_PCT", "CURMONTH", "CREDIT_ENHANCEMENT", "CROSSOVER_DATE", "DEAL_AT_PRICING", "COLL_PREV_BV", "SHIFT%", "SHIFTR%", "PASS_THRU_RATE", "MASTER_SERV_RATE", "MASTER_SERV_AMT", "COLL_MIN_RATE", "EXCESS_SUB_AMT", "COLL_NETRATE_MTGDUE", "DEAL_PURE_IO", "DEAL_NAME", "SCENARIO", "SETTLE_DATE", "CLOSE_DATE", "CF_REINV_INCOME", "IS_PAYMONTH", "DEAL_TERMINATE_DATE", "TRIG_EFFECTIVE_NO", "TRIG_EFFECTIVE_YES", "TRIG_EFFECTIVE_ALWAYSPASS", "DEAL_SETTLEMENT_DATE", "DEAL_FIRST_PAYDATE", "DEAL_PAYRULE_PER", "CURLINE", "TRIG_EFFECTIVE_ALWAYSFAIL", "TRIGVAL_PASS", "TRIGVAL_FAIL", "COLLAT_DETERMINATION_DATE", "COLL_NET_LIFECAP", "COLL_END_NETRATE", "REINV_END_DATE", "RUNNING_PARSE_TIME_CF", "PMT2PMT_MODE", "TIMESERIES_MODE", "CF_REINV_RATE", "ORIG_EXPR", "COLL_REMTERM", "COLLATPER", "HAZARD_LIMIT", "BANKRUPT_LIMIT", "FRAUD_LIMIT", "LATEST_MATURITY_DATE", "PREV_TR_INTPMT_NAVAL", "FIRST_REDEEMABLE_DATE_UNKNOWN", "RESULT_DEFERCLAIM_NA", "PREV_PAYRULE_MONTH", "PREV_PAYRULE_DATE", "RESULT_DEAL_RESET_FCAST_NA", "TRIG_STATUS_CHANGE_UNKNOWN", nullptr};
const char *const lcl_fcnnames_exp[CMO_N_FCN_EXP + 1] = {
    "SYMVAR", "LOAN", "COLL", "CONST_SYMVAR", "XRS_FRAC", "TRIGGER", "SCHED_AMOUNT", "CREDIT_ENHANCEMENT", "COLL_P_MISC", "COLL_I_MISC", "POOL", "ASSET", "PHASEVAL", "LOAN_STUDENT", "LOAN_ARREARAGE", "PREPAY_SPEED", "AVG_COLL", "PV_POOL", "SCHAM_PV_POOL", "PV_CLASS", "ABS_SUMMARY_INFO", "OPTREDEEM", "TREAS", "AGGINFO", "LOOKUP_TBL", "LOOKUP", "COLLAT_SUM", "CDOTEST", "LAGVAR_ACCUM", "LAGVAR", "SUB_SHARE", "ENTITLED_PRINCPMT", "SUPPORT_PCT", "ORIG_SUPPORT_PCT", "PAYRULE_CONTROL", "DAYCOUNT", "RATING_CODE", "EXPENSE", "IRR", "CDOTEST_WAVG_WITH_IDL", "FIND_COLLAT_STSUM", "FIND_PREV_COLLAT_STSUM", "MAKE_WHOLE_AMT_CALC", "MAKE_WHOLE_AMT", "INDEX", "XIRR", "OC_INFO", "OC_CALC", "HEDGE", "FEATURE", "STSUM_INFO", "DEAL_EVAL", "PMT2PMT_EVAL", "TIMESERIES_EVAL", "CLASS_FORECAST", "DC_DAYS_DIFF", "PASS_THRU_RATE", "BLOCKNO", "IS_PAYMONTH", "DEFINED", "ERRCHK", "PV_CLASS_GENERIC", "PV_CLASS_PENALTY", "EXCHANGE_RATE", "LOANYM", "LOAN_RMTG", "COLL_RMTG", "COLL_STUDENT", "PV_HEDGE", "LOAN_UNMODIFIED", "COLL_UNMODIFIED", "LOAN_MODIFIED", "COLL_MODIFIED", "EVAL_FLOAT_STICKY", "PREV_TR_INTPMT", "EVAL_WITH_RESET_NEAR_ZERO_TOL", "", "ASSET_LEASE", "ASSET_NEXT_LEASE", "PREV_CREDIT_ENHANCEMENT", "LOAN_ADDL_BVINFO", "COLL_ADDL_BVINFO", "DRSF_INFO", "LOAN_ATTR", "CONSTANT", "INIT_COLLECTION_ACCOUNT", "EVAL_WITH_ERRVAL", "INDEX_DERIVED", "DEAL_RESET_FCAST", "LOAN_RESIDUAL", "PV_SCHED", "LOAN_EVAL", "ASSET_EXPENSE", nullptr};
const char *const lcl_fcnnames_num[CMO_N_FCN_NUM + 1] = {
    "U", "UFCN", "OPTIMIZER_TEST_CURDATE", "STD_XRSFRAC_CALC", "xxMINMAX", "RATIO$", "GET_SYMVAR", "SET_SYMVAR", "SNAME", "TR_BLOCKNO", "PARSEVAL_ERRCHK", nullptr};
const char *const lcl_fcnnames_tr[CMO_N_FCN_TR + 1] = {
    "ORIG_TBAL", "TBAL", "MATURITY_DATE", "TR_NAME", "IMPLIED_WRITEDOWN", "UNREALIZED_WRITEDOWN_ACCUM", "TRNO", "LEGAL_MATURITY_DATE", nullptr};
const char *const lcl_fcnnames_blk[CMO_N_FCN_BLK + 1] = {
    "ORIG_BBAL", "BBAL", "BBAL_NOPIK", "SUPPORTED_BBAL", "ORIG_SUPPORTED_BBAL", "ACCRUAL_OF", "PRINCPMT", "INTPMT", "ORIG_DBAL_PCT", "DBAL_PCT", "PDA", "EXCEED_ORIG_PCT", "OPTIMAL_INTPMT_NON_PAYMONTH", "OPTIMAL_INTPMT", "OPTIMAL_PRINCPMT", "COUPON", "SHARE", "MARGIN", "INTSHORT_ACCUM_RAW", "INTSHORT_ACCUM", "PRINCSHORT_ACCUM", "INDEXVAL", "xxxORIG_SUPPORT_PCT", "ALLOC_SHORTFALL", "HAS_EXCESS_SUB", "BLOCKNO", "NDAYS_ACCRUE_INT", "CASH_ACCOUNT", "COUPONCAP_SHORTFALL", "COUPONCAP_ACCUM_SHORTFALL", "WDBAL_ACCUM", "WDBALINT_ACCUM", "WDBALINT", "xxxx_INTERNAL_USE_INTSHORT_LOSS_ACCUM", "INTSHORT_COMPOUND", "INTSHORT_PAYBACK", "INTSHORT_CURRENT", "CAPPED_OPTIMAL_INTPMT", "EXCESS_SUB_AMT", "NOTIONAL_BBAL", "NS_INTSHORT_FULL", "NS_INTSHORT_PART", "NS_INTSHORT_SSRA", "NS_INTSHORT", "NS_INTSHORT_ACCUM_FULL", "NS_INTSHORT_ACCUM_PART", "NS_INTSHORT_ACCUM_SSRA", "NS_INTSHORT_ACCUM", "TOTAL_PAYBACK_DUE", "COUPONCAP_SHORTFALL_PAYBACK", "PRINCSHORT_CURRENT", "WDBALINT_PAYBACK", "PREV_BBAL", "AVG_COUPON", "AVG_MARGIN", "PRINCSHORT_PAYBACK", "PREPAYPENALTY_PMT", "MAKE_WHOLE_PMT", "HAS_EXPLICIT_MORE_INT_PAYRULE", "BBAL_NOWD", "PREV_BBAL_NOWD", "PREV_WDBAL_ACCUM", "PAYDATE", nullptr};
const char *const lcl_fcnnames_grp[CMO_N_FCN_GRP + 1] = {
    "GROUPNO", "COLL_NETRATE", "COLL_GROSSRATE", "SHIFT%", "SHIFTR%", "COLL_NETMARGIN", "COLL_GROSSMARGIN", "COLL_NETRATE_MTGDUE", "COLL_MIN_RATE", "GROUP_NAME", "MASTER_SERV_RATE", "MASTER_SERV_AMT", "EXCESS_INT_RATE", "EXCESS_INT_AMT", "xxxDELINQ_LIQUIDATE", "xxxDELINQ_NET_LOSS", "xxxDELINQ_RECOVER", "DELINQ_LOSS_ACCUM", "HAZARD_LIQUIDATE", "HAZARD_NET_LOSS", "HAZARD_RECOVER", "HAZARD_LOSS_ACCUM", "BANKRUPT_LIQUIDATE", "BANKRUPT_NET_LOSS", "BANKRUPT_RECOVER", "BANKRUPT_LOSS_ACCUM", "FRAUD_LIQUIDATE", "FRAUD_NET_LOSS", "FRAUD_RECOVER", "FRAUD_LOSS_ACCUM", "COLLECTION", "COLL_NET_LIFECAP", "COLL_END_NETRATE", "COLL_REMTERM", "HAZARD_LIMIT", "BANKRUPT_LIMIT", "FRAUD_LIMIT", "CF_REINV_INCOME", "PY_BASIS_GROUP_BAL", nullptr};
const char *const lcl_fcnnames_optimizable[16] = {
    "GROUPNO", "FEATURE", "LOOKUP", "RATING_CODE", "CONST_SYMVAR", "OPTIMIZER_TEST_CURDATE", "TRNO", "BLOCKNO", "TR_BLOCKNO", "COLL", "CONSTANT", "LOAN", "POOL", "ASSET", "SYMVAR", nullptr};
const char *const cmo_poolsym_expr_full_err_list[78] = {
    "NETRATE", "GROSSRATE", "SERVRATE", "ORIG_GROSSRATE", "NETMARGIN", "GROSSMARGIN", "INDEX_MULT", "RESET_CAP", "RESET_FLOOR", "LIFE_CAP", "LIFE_FLOOR", "SCHAM_GROSSINT", "UNSCHAM_GROSSINT", "ARM_PREMOD_GROSSRATE", "ARM_PREMOD_NETRATE", "CURPMT", "SCHAM_CURPMT", "SCHAM_CURBAL", "PREP_AMT", "SCHAM_PREP_AMT", "PRINC_PREPAY", "PSA", "CPR", "SMM", "PRINC_SCHED", "SCHEDP", "SCHAM_SCHEDP", "ADDL_BALRED", "PREPAYPENALTY", "PREPAYPENALTY_POINTS", "PREPAYPENALTY_YM", "YM", "SERVAMT", "DRAW", "PRINC_BV", "BV_FACTOR", "BV", "OPTINT", "INT", "PRINC", "LIQUIDATE", "RECOVER", "CF", "GROSS_CF", "PERFBAL", "DEFBAL", "PERFBAL_NOPIK", "DEFBAL_NOPIK", "NEW_DEF_AMT", "BLNEXTFEE", "CURBAL", "SURV_FACTOR", "PIKBAL", "PIKPMT", "PIKAMT", "INTSHORT_ACCUM", "INTSHORT_CURRENT", "INTSHORT_PAYBACK", "ADDL_PMT", "MDR", "SDR", "CDR", "SEVERITY", "PMT_DELINQ_BAL", "PMT_DELINQ_INT_REC", "PMT_DELINQ_PRINC_REC", "PMT_DELINQ_INT", "PMT_DELINQ_PRINC", "BANKRUPT_NET_LOSS", "FORB_AMT", "FORB_RECOV", "FORB_ACCUM", "PREV_FORB_ACCUM", "PENDING_RECOVER_FROM_DEFBAL", "INCOME", "EXPENSE", "SELL_COLLAT_PRINC", nullptr};
const char *const lcl_cdotest_name_list[11] = {
    "MD_DIVERSITY", "MD_AVG_DEBT_RATING", "SP_MIN_AVG_REC_RATE", "AVG_LIFE", "MD_DIVERSITY_NP", "MD_AVG_DEBT_RATING_NP", "SP_MIN_AVG_REC_RATE_NP", "AVG_LIFE_NP", "FT_AVG_DEBT_RATING", "FT_AVG_DEBT_RATING_NP", nullptr};
const char *const cmo_assign_fcnnames[9] = {"COLL_P_MISC", "XRS_FRAC",           "PHASEVAL", "COLL",
                                            "DELINQ_LOSS_ACCUM", "COLL_I_MISC", "CREDIT_ENHANCEMENT", "PAYDATE",
                                            nullptr};
// clang-format on

namespace {

enum { SYMNAME_HASH_BITS = 9, SYMVAR_GROWTH = 20 };

template <class T>
T *alloc_zeroed(CMO *cmop, int64_t n) {
  return orvelsys_alloc_n<T>(n, &cmop->cmo_orvelsys, nullptr);
}

int count_list(const char *const *list) {
  int n = 0;
  while (list[n])
    n++;
  return n;
}

// First exact match in a NULL-ended list, or -1.
int find_exact(char *const *list, const char *name) {
  for (int i = 0; list[i]; i++)
    if (strcmp(list[i], name) == 0)
      return i;
  return -1;
}

[[noreturn]] void internal_error(CMO *cmop, const char *msg) {
  cm_errdie(cmop, 0, nullptr, msg, "", "");
  // The raiser returns only when a deal's callback accepts the error; the
  // tables cannot be used half built.
  CMO_LONGJMP(cmop, CMO_JUMP_PARSE);
}

void add_family(CMO *cmop, const char *const *list, int *loc_base, int *loc_size) {
  *loc_base = cmop->cmo_total_fcn_size;
  *loc_size = count_list(list);
  cmop->cmo_total_fcn_size += *loc_size;
}

void copy_family(CMO *cmop, const char *const *list, int base, int size) {
  for (int i = 0; i < size; i++)
    cmop->cmo_userfuncs[base + i] = const_cast<char *>(list[i]);
}

const char *const *err_list_tail(CMO *cmop, const char *name, const char *msg) {
  for (int i = 0; cmo_poolsym_expr_full_err_list[i]; i++)
    if (strcmp(cmo_poolsym_expr_full_err_list[i], name) == 0)
      return &cmo_poolsym_expr_full_err_list[i];
  internal_error(cmop, msg);
}

}  // namespace

void cm_init_cmosymbl(CMO *cmop) {
  static const char *const fixed_vars[] = {"V0", "V1", "V2", "V3", "V4", "V5", "V6", "V7", "V8", "V9"};
  for (const char *name : fixed_vars)
    cm_addnew_symvar(cmop, name, 0.0);

  cmop->cmo_sym_base_symnames = cmop->cmo_total_sym_size;
  cmop->cmo_total_sym_size += count_list(lcl_symnames);
  cmop->cmo_symnames = alloc_zeroed<char *>(cmop, cmop->cmo_total_sym_size + 1);
  cmop->cmo_symnames_used = alloc_zeroed<unsigned char>(cmop, cmop->cmo_total_sym_size + 1);
  for (int i = 0; lcl_symnames[i]; i++)
    cmop->cmo_symnames[cmop->cmo_sym_base_symnames + i] = const_cast<char *>(lcl_symnames[i]);
  orvelsys_make_hash_table(cmop->cmo_symnames, 0, SYMNAME_HASH_BITS, &cmop->cmo_orvelsys,
                           &cmop->cmo_symname_hash_table);

  add_family(cmop, lcl_fcnnames_exp, &cmop->cmo_fcn_base_exp, &cmop->cmo_fcn_size_exp);
  add_family(cmop, lcl_fcnnames_num, &cmop->cmo_fcn_base_num, &cmop->cmo_fcn_size_num);
  add_family(cmop, lcl_fcnnames_tr, &cmop->cmo_fcn_base_tr, &cmop->cmo_fcn_size_tr);
  add_family(cmop, lcl_fcnnames_blk, &cmop->cmo_fcn_base_blk, &cmop->cmo_fcn_size_blk);
  add_family(cmop, lcl_fcnnames_grp, &cmop->cmo_fcn_base_grp, &cmop->cmo_fcn_size_grp);
  cmop->cmo_userfuncs = alloc_zeroed<char *>(cmop, cmop->cmo_total_fcn_size + 1);
  copy_family(cmop, lcl_fcnnames_exp, cmop->cmo_fcn_base_exp, cmop->cmo_fcn_size_exp);
  copy_family(cmop, lcl_fcnnames_num, cmop->cmo_fcn_base_num, cmop->cmo_fcn_size_num);
  copy_family(cmop, lcl_fcnnames_tr, cmop->cmo_fcn_base_tr, cmop->cmo_fcn_size_tr);
  copy_family(cmop, lcl_fcnnames_blk, cmop->cmo_fcn_base_blk, cmop->cmo_fcn_size_blk);
  copy_family(cmop, lcl_fcnnames_grp, cmop->cmo_fcn_base_grp, cmop->cmo_fcn_size_grp);

  cmop->cmo_fcn_parseval_errchk = find_exact(cmop->cmo_userfuncs, "PARSEVAL_ERRCHK");
  cmop->cmo_fcn_index = find_exact(cmop->cmo_userfuncs, "INDEX");
  cmop->cmo_fcn_symvar = find_exact(cmop->cmo_userfuncs, "SYMVAR");

  cmop->cmo_poolsym_expr_curpmt_err_list =
      err_list_tail(cmop, "CURPMT", "internal error for poolsym_expr_curpmt_err_list ");
  cmop->cmo_poolsym_expr_short_err_list =
      err_list_tail(cmop, "PREPAYPENALTY", "internal error for poolsym_expr_short_err_list ");

  cmop->cmo_optimizable_userfuncs = alloc_zeroed<char>(cmop, cmop->cmo_total_fcn_size + 2);
  for (int i = 0; lcl_fcnnames_optimizable[i]; i++) {
    const int f = find_exact(cmop->cmo_userfuncs, lcl_fcnnames_optimizable[i]);
    if (f < 0) {
      char msg[200];
      snprintf(msg, sizeof msg, "\"%s\" defined in lcl_fcnnames_optimizable is not in use", lcl_fcnnames_optimizable[i]);
      internal_error(cmop, msg);
    }
    cmop->cmo_optimizable_userfuncs[f] = 1;
  }

  // An active-when formula may call SYMVAR only, under its usual number.
  cmop->cmo_symnames_stdvar_active_when = alloc_zeroed<char *>(cmop, 1);
  const int nsv = cmop->cmo_fcn_symvar < 0 ? 0 : cmop->cmo_fcn_symvar;
  cmop->cmo_userfuncs_stdvar_active_when = alloc_zeroed<char *>(cmop, nsv + 2);
  for (int i = 0; i < nsv; i++)
    cmop->cmo_userfuncs_stdvar_active_when[i] = const_cast<char *>("???");
  if (cmop->cmo_fcn_symvar >= 0)
    cmop->cmo_userfuncs_stdvar_active_when[nsv] = const_cast<char *>("SYMVAR");

  cmop->cmo_cdotest_name_list = alloc_zeroed<char *>(cmop, CMO_N_CDOTEST_NAMES + 1);
  cmop->cmo_n_cdotest_types = CMO_N_BUILTIN_CDOTEST_NAMES;
  for (int i = 0; i < CMO_N_BUILTIN_CDOTEST_NAMES; i++)
    cmop->cmo_cdotest_name_list[i] = const_cast<char *>(lcl_cdotest_name_list[i]);
}

/* ---- #variables ---- */

static void name_slot(CMO *cmop, int bucket, SYMVAR *sv, const char *name, double init_val) {
  sv->symvar_name = orvelsys_cpymalloc(name, &cmop->cmo_orvelsys, nullptr);
  sv->symvar_val = init_val;
  sv->symvar_startval = init_val;
  cmop->cmo_symvar_list[bucket] = sv;
  cmop->cmo_symvar_name_list[bucket] = sv->symvar_name;
  orvelsys_add_to_hash_table(cmop->cmo_symvar_hash_table, sv->symvar_name, bucket, &cmop->cmo_orvelsys);
}

int cm_addnew_symvar(CMO *cmop, const char *symvar_name, double init_val) {
  if (cmop->cmo_have_recycle_symvars) {
    for (int i = 0; i < cmop->cmo_n_symvars; i++) {
      SYMVAR *sv = cmop->cmo_symvar_list[i];
      if (!sv || sv->symvar_is_inactive != 2)
        continue;
      orvelsys_free(sv->symvar_name, 0, &cmop->cmo_orvelsys, nullptr);
      memset(sv, 0, sizeof *sv);
      name_slot(cmop, i, sv, symvar_name, init_val);
      return i;
    }
    cmop->cmo_have_recycle_symvars = 0;
  }
  if (cmop->cmo_n_symvars >= cmop->cmo_nalloc_symvars) {
    const int cap = 2 * cmop->cmo_nalloc_symvars + SYMVAR_GROWTH;
    auto *list = alloc_zeroed<SYMVAR *>(cmop, cap + 1);
    auto *names = alloc_zeroed<char *>(cmop, cap + 1);
    for (int i = 0; i < cmop->cmo_n_symvars; i++) {
      list[i] = cmop->cmo_symvar_list[i];
      names[i] = cmop->cmo_symvar_name_list[i];
    }
    orvelsys_free(cmop->cmo_symvar_list, 0, &cmop->cmo_orvelsys, nullptr);
    orvelsys_free(cmop->cmo_symvar_name_list, 0, &cmop->cmo_orvelsys, nullptr);
    cmop->cmo_symvar_list = list;
    cmop->cmo_symvar_name_list = names;
    cmop->cmo_nalloc_symvars = cap;
  }
  const int bucket = cmop->cmo_n_symvars++;
  name_slot(cmop, bucket, alloc_zeroed<SYMVAR>(cmop, 1), symvar_name, init_val);
  if (cmop->cmo_did_run_ocmo_pmt_to_pmt_freeze)
    cmop->cmo_need_realloc_cmostate_for_refreeze = 1;
  return bucket;
}

void cm_remove_symvar(CMO *cmop, int symvarno) {
  if (symvarno < 0 || symvarno >= cmop->cmo_n_symvars)
    return;
  SYMVAR *sv = cmop->cmo_symvar_list[symvarno];
  if (!sv || sv->symvar_is_inactive == 2)
    return;
  if (sv->symvar_definevarp)
    internal_error(cmop, "not yet supported: removing a DEFINE variable");
  orvelsys_delete_from_hash_table(cmop->cmo_symvar_hash_table, sv->symvar_name, &cmop->cmo_orvelsys);
  enum { UNUSED_NAME_SIZE = 15 };
  char unused[24];
  snprintf(unused, sizeof unused, "?unused%d", symvarno);
  const size_t old_len = strlen(sv->symvar_name);
  if (old_len < UNUSED_NAME_SIZE || old_len < strlen(unused)) {
    orvelsys_free(sv->symvar_name, 0, &cmop->cmo_orvelsys, nullptr);
    sv->symvar_name = alloc_zeroed<char>(cmop, (int64_t)std::max(sizeof unused, (size_t)UNUSED_NAME_SIZE));
  }
  memcpy(sv->symvar_name, unused, strlen(unused) + 1);
  cmop->cmo_symvar_name_list[symvarno] = sv->symvar_name;
  sv->symvar_is_inactive = 2;
  cmop->cmo_have_recycle_symvars = 1;
}

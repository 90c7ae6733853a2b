// The environment of a deal family: keyword tables, index names and their
// dictionary records, rate curves, the file cache and scratch space; shared
// by link count.
#include <cstring>
#include <initializer_list>

#include "deal/cmoutil.h"
#include "parser/cmoread.h"
#include "datapipe/datapipe.h"
#include "formula/expr.h"
#include "payment/cmosymbl.h"

const char *const index_list[27] = {
    "LIBOR_1MO", "LIBOR_3MO", "LIBOR_6MO", "LIBOR_1YR", "CMT_3MO",        "CMT_1YR",         "CMT_5YR", "CMT_7YR",
    "CMT_10YR",  "COFI_11",   "PRIME",     "CMT_3YR",   "CMT_2YR",        "CMT_6MO",         "YEN",     "CMT_30YR",
    "CONTRACT",  "COF",       "CD_6MO",    "MONEY_MKT", "LIBOR_2YR_SWAP", "LIBOR_10YR_SWAP", "MISC_1",  "MISC_2",
    "MISC_3",    "UNKNOWN",   nullptr};

const char *const index2_list[18] = {"1MO_LIBOR",    "3MO_LIBOR", "6MO_LIBOR",    "1YR_LIBOR",     "3mo_t",
                                     "1YR_TREASURY", "5yr_t",     "7YR_TREASURY", "10YR_TREASURY", "COFI11",
                                     "PRIME",        "3yr_t",     "2yr_t",        "6mo_t",         "yen",
                                     "30yr_t",       "FNMA_30YR", nullptr};

const char *const loanattr_list[19] = {"PT", "OC", "LT",   "LP", "LS",   "LF",      "DC",    "RE", "LE",   "BY",
                                       "PI", "IC", "SERV", "CA", "LIEN", "TIMES30", "GRADE", "YM", nullptr};

const char *const ocmoagency_name_mbs[101] = {
    "GNMA", "FNMA", "FHLMC", "UST",  "CASH", "USER",  "SBA",     "GNM2",    "FHLMG",   "BDC",  "WL",   "RFC",  "RYL",
    "RYF",  "ADV",  "CWF",   "CWC",  "INM",  "CMF",   "CAP",     "CMC",     "GEC",     "SMS",  "NASC", "PNC",  "CMS",
    "SASI", "GTMH", "ABS",   "RTC",  "BT",   "PHM",   "FNMF",    "CHEM",    "TMS",     "ASW",  "NMB",  "CMHE", "FNWL",
    "VMT",  "MOR",  "MSC",   "PHPL", "FNMR", "BSM",   "IMCH",    "GCA",     "ADHE",    "FUR",  "LAS",  "FASI", "PBHE",
    "AFC",  "FBM",  "EQHE",  "GTHE", "FMAC", "AMRS",  "GEHE",    "CHHE",    "HDMS",    "DLJ",  "BMS",  "SPSA", "FHLWL",
    "PHH",  "IMPC", "SAST",  "CBS",  "GSM",  "MEGO",  "NCC",     "KSTN",    "MAF",     "IMHE", "SASC", "FSC",  "FNMWL",
    "RFHE", "NFHE", "WMM",   "BOA",  "CMFT", "WF",    "CWHE",    "EMC",     "ACLC",    "IRHE", "FNT",  "FLRT", "LL",
    "CDS",  "CPS",  "TRS",   "FNEY", "FHEY", "FNSPL", "FNMADUS", "GNMA_CP", "FHLMCMF", nullptr};

const char *const ocmo_standardvar_type_namelist[58] = {"OCT_VAL",
                                                        "OCT_INITVAL",
                                                        "OCT_STEPDOWN_MONTH",
                                                        "OCT_STEPDOWN_FRAC",
                                                        "OCT_FLOOR",
                                                        "SEN_PCT",
                                                        "JUN_PCT",
                                                        "SEN_PREP_PCT",
                                                        "JUN_PREP_PCT",
                                                        "TRUST_PORT_YLD",
                                                        "PRINC_FUND_YLD",
                                                        "AMORT_TRIGGER",
                                                        "ARREARAGE_PAYRATE",
                                                        "HYPERAM_NO_EXCESSINT",
                                                        "TRIG_DELINQ_LIMIT",
                                                        "TRIG_DELINQ_ACTUAL",
                                                        "TRIG_LOSS_LIMIT",
                                                        "TRIG_LOSS_ACTUAL",
                                                        "TRIG_EVENT",
                                                        "STL_ISP_LAG",
                                                        "STL_SAP_LAG",
                                                        "STL_SERVREJ_RATE",
                                                        "ORIG_COLL_BAL",
                                                        "EXCESS_INTEREST",
                                                        "TERMINATE_PRICE",
                                                        "REINVEST_PRICE",
                                                        "REINV_BOND_PRICE",
                                                        "REINV_LOAN_PRICE",
                                                        "REINVEST_PCT",
                                                        "REINV_BOND_PCT",
                                                        "REINV_LOAN_PCT",
                                                        "STL_PREP_ALL_STATUS",
                                                        "ARR_FINAL_PAYRATE",
                                                        "OC_ACTUAL_VAL",
                                                        "CCFNO",
                                                        "COLLAT_PARAM",
                                                        "LOANVAL",
                                                        "REINVEST_END",
                                                        "PDL",
                                                        "INFO",
                                                        "GROUP_INFO",
                                                        "TRANCHE_INFO",
                                                        "CLASS_INFO",
                                                        "RMTG_NEW_BALANCE_TIMING",
                                                        "STL_DEF_ALL_STATUS",
                                                        "STL_PROGRAM_PARTICIPATE_FRAC",
                                                        "HEDGE_TERMINATION_DATE",
                                                        "ORIG_CAPITALIZED_INT",
                                                        "CALC_HEDGE_TERM_PMTS",
                                                        "STL_CONSFEE_LAG",
                                                        "RMTG_FHA_PUT_FAIL_PCT",
                                                        "STL_ISP_HAIRCUT_PCT",
                                                        "STL_SAP_HAIRCUT_PCT",
                                                        "ORIG_COLL_AUW",
                                                        "ORIG_EXCESS_CAPACITY",
                                                        "BENEFIT_PROGRAM_PARTICIPATE_FRAC",
                                                        "UNKNOWN",
                                                        nullptr};

/* Keyword lists that the deal-file parser and the formula layer own; kept
   here until those lists land with their parsers. */
static const char *const pi_addl_list[] = {"FULL",
                                           "IO",
                                           "PO",
                                           "FALSE",
                                           "TRUE",
                                           "BALLOON",
                                           "PCT",
                                           "GPM",
                                           "TPM",
                                           "ARM",
                                           "CLASS",
                                           "GROUP",
                                           "LTV",
                                           "CONV",
                                           "TEASER",
                                           "NEXTRATE",
                                           "ORIGRATE",
                                           "PMTCAP",
                                           "ROUNDRATE",
                                           "CURPMT",
                                           "STATE",
                                           "CPR",
                                           "PSA",
                                           "FLRRESET",
                                           "RECAST",
                                           "MEGA",
                                           "GIANT",
                                           "LOANSTAT",
                                           "NO_CHECK",
                                           "YM_FLAG",
                                           "PREPAY_FLAG",
                                           "VAR_SCHEDCF",
                                           "MSA",
                                           "YM_FORMULA",
                                           "REINV_DAYS",
                                           "INIT_BV",
                                           "PREPAY_GROUP",
                                           "SUBPOOL",
                                           "MASTER_SERV",
                                           "TRUSTEE",
                                           "AMORT",
                                           "ACCRUAL_LAG",
                                           "ACTFACTOR",
                                           "CATEGORY",
                                           "USERSTR",
                                           "NEXT_NETRATE",
                                           "ORIG_GROSSRATE",
                                           "INIT_PERCAP",
                                           "INDEXVAL",
                                           "TBA",
                                           "BVCAP",
                                           "FREQ_SM",
                                           "FREQ",
                                           "DAYCOUNT",
                                           "COMMERCIAL_OP",
                                           "MHP",
                                           "STEPUP",
                                           "PREFUND",
                                           "DRAW_TERM",
                                           "MAX_DRAW_AMT",
                                           "MAX_DRAW",
                                           "CUR_DRAW",
                                           "PREPAY_LOCKOUT_WHEN",
                                           "PREPAY_LIMIT",
                                           "PAY_DAY",
                                           "XLINK",
                                           "PHASEVAL",
                                           "STANDARD_HYPERAM",
                                           "FIRST_ACCRUAL_DAYS",
                                           "LOANVAL",
                                           "NEXTARM",
                                           "ARREARAGE",
                                           "CURRENCY",
                                           "STUDENT_LOAN",
                                           "INTRATESWAP",
                                           "ADDRESS",
                                           "CITY",
                                           "FIRSTN_ACCRUAL_DAYS",
                                           "XEND",
                                           "NEXT_PAYDATE",
                                           "ASSET_INFO",
                                           "INIT_RESETPER",
                                           "NON_PERFORMING",
                                           "BUSINESS_CENTER",
                                           "XPREFUND",
                                           "ACCRETED_FACTOR",
                                           "ROUNDING",
                                           "CASH_SUBACCOUNT_FRAC",
                                           "DEFAULT_LOCKOUT_WHEN",
                                           "ID",
                                           "AGENCY",
                                           "TYPE",
                                           "WAC",
                                           "ORIGBAL",
                                           "FACTOR",
                                           "SERVFEE",
                                           "REMTERM",
                                           "WALA",
                                           "ORIGTERM",
                                           "INDEX_NAME",
                                           "GROSS_MARGIN",
                                           "NEXT_INTRESET",
                                           "INTRESET_FREQ",
                                           "NEXT_PMTRESET",
                                           "PMTRESET_FREQ",
                                           "LIFE_CAP",
                                           "LIFE_FLOOR",
                                           "INTRESET_CAP",
                                           "INTRESET_FLOOR",
                                           "MAX_NEGAM",
                                           "LOOKBACK",
                                           "MATURITY",
                                           "ISSUE",
                                           "COUPON",
                                           "AGE",
                                           "DRAW_LOCKOUT_WHEN",
                                           "ORIG_BALLOON",
                                           "CFMAX",
                                           "ADDL_BALRED",
                                           "ADDL_PMT",
                                           "REF_PNUM",
                                           "REF_PCT",
                                           "FOR_REF_ONLY",
                                           "SHORT",
                                           "PIK",
                                           "PMTFLOOR",
                                           "REDEEM_WITH_ACCRUEDINT",
                                           "NEXT_AMORT",
                                           "LOAN_ATTR",
                                           "INIT_RECAST",
                                           "NEGAM_LIMIT_ACTION",
                                           "MINPMT_PCT",
                                           "REF_ASSET",
                                           "REF_ID",
                                           "EXTENDED_PENALTY_PERIOD",
                                           "PENALTIES_ON_BALLOON_AMT",
                                           "REVERSE_MORTGAGE",
                                           "FIRST_PAYDATE",
                                           "INIT_SURV_FACTOR",
                                           "NEXTSTAGE",
                                           "FORBEARANCE_AMOUNT",
                                           "SPECIAL_SERVICING_FEE_RATE",
                                           "ARM_PREMOD_WAC",
                                           "ARM_PREMOD_SERVFEE",
                                           "MIN_ORIGTERM",
                                           "BENEFIT_PROGRAM",
                                           "FIRST_ACCRUEDINT_DAYS_AT_PRICING",
                                           "DEFERINT",
                                           "DEFERPRN",
                                           "CLUSTER_INDEPENDENT",
                                           "N_UNITS",
                                           "ACCRUAL_START_DATE",
                                           "STD_DELAY",
                                           "RESIDUAL",
                                           "CSA",
                                           "NOTIONAL_BALANCE",
                                           "ADDL_SCHEDP_SAC",
                                           "ADDL_SCHEDP",
                                           nullptr};

static const char *const old_rectypes_list[] = {"BLOCK",
                                                "INTEREST_SHORTFALL",
                                                "PASS_THRU_RATE",
                                                "CREDIT_SUPPORT_BASIS",
                                                "MASTER_SERVICE_FEE",
                                                "TRUSTEE_FEE",
                                                "ISSUER",
                                                "DEALER",
                                                "REVISED",
                                                "RESERVE_FUND",
                                                "LETTER_OF_CREDIT",
                                                "FINANCIAL_GUARANTY",
                                                "SHIFTING_INTEREST",
                                                "DELINQUENCY_LOSS",
                                                "TRANCHE_DISTRIBUTIONS",
                                                "COLLATERAL_DISTRIBUTIONS",
                                                "CREDIT_DISTRIBUTIONS",
                                                "DEFINE",
                                                "COLLAT_GROUPS",
                                                "CLEANUP_TOLERANCE",
                                                "TOLERANCE",
                                                "CLASS",
                                                "GRP_LOANSTAT",
                                                "GROUP",
                                                "FLASH",
                                                "FLUSH",
                                                "DEAL_USERSTR",
                                                "DEAL_COMMENT",
                                                "PORTFOLIO_STRING",
                                                "CDU_PORT_STR",
                                                "DEAL_CLOCK_INFO",
                                                "CMO",
                                                "TRANCHE",
                                                "EXPENSES",
                                                "BOND",
                                                "RESERVE",
                                                "SCHEDULE",
                                                "GENERATE_SCHEDULE",
                                                "INITIAL",
                                                "VERSION",
                                                "COLLATERAL",
                                                "ISSUE",
                                                "SETTLEMENT",
                                                "COLLARS",
                                                "MISCVARS",
                                                "UPSIZE",
                                                "RECORD",
                                                "EXCESS",
                                                "CDU",
                                                "OPTIONAL",
                                                "OPTREDEEM",
                                                "CPR",
                                                "HISTORICAL_PREPAYMENT",
                                                "HISTORICAL_1MO_PREPAYMENT",
                                                "STATE",
                                                "DEAL",
                                                "CROSSOVER",
                                                "CASHFLOW",
                                                "SPECIAL_HAZARD",
                                                "BANKRUPTCY",
                                                "FRAUD",
                                                "TAX_INDEX",
                                                "PRICING",
                                                "ABS_SUMMARY_INFO",
                                                "COLLAT_CONTEXSEN",
                                                "UPDATE_RULES",
                                                "INTERNAL_DEAL",
                                                "CTRLNO",
                                                "FILECTRLNO",
                                                "OUTSTANDING",
                                                "END_COLLAT",
                                                "START_COLLAT",
                                                "HEDGE_DISTRIBUTIONS",
                                                "FORECASTED_CDU",
                                                "START_COLLAT_HEADER",
                                                nullptr};

static const char *const cm_student_loan_list[] = {"DESCR",
                                                   "STATUS",
                                                   "NMON_TO_REPAY",
                                                   "NMON_TO_RESET",
                                                   "RESET_PERIOD",
                                                   "INDEXTYPE",
                                                   "MARGIN",
                                                   "RATECAP",
                                                   "ISP",
                                                   "ISP_PAY_PERIOD",
                                                   "ISP_TO_NEXT_PAY",
                                                   "SAP",
                                                   "SAP_INDEXTYPE",
                                                   "SAP_MARGIN",
                                                   "SAP_PAY_PERIOD",
                                                   "SAP_TO_NEXT_PAY",
                                                   "GUAR_PCT",
                                                   "ACCRUEDINT",
                                                   "FORCE_RESET_AT_REPAY",
                                                   "NMON_SINCE_REPAY",
                                                   "NMON_TO_INTCAP",
                                                   "INTCAP_PERIOD",
                                                   "SAP_RATE_EXPR",
                                                   "SCHOOL_TYPE",
                                                   "CONS_FEE",
                                                   "INDEXVAL",
                                                   "INT_DEFER_FLAG",
                                                   "PAYM_RESET_WHEN",
                                                   "PAYM_RESET_PERIOD",
                                                   "PAYM_NMON_TO_RESET",
                                                   "SAP_REBATE",
                                                   "NMON_TO_STATUS",
                                                   "REPAYMENT_FEE",
                                                   "BENEFIT_PROGRAM",
                                                   "UNITS",
                                                   "PER_UNIT_SERV_FEE",
                                                   "FFELP",
                                                   "LOAN_TYPE",
                                                   "DISBURSEMENT",
                                                   "INDEX_LOOKBACK_NMON",
                                                   "SAP_INDEX_LOOKBACK_NMON",
                                                   "PAYMENTS_MADE",
                                                   "MINPMT_AMT",
                                                   "REPAY_STEPUP",
                                                   "IBR_PMT_FRAC",
                                                   "PRN_DEFER_FLAG",
                                                   "CAPDEFERINT",
                                                   nullptr};


const char *const *const cmo_hashable_lists[10] = {
    pi_addl_list, loanattr_list, old_rectypes_list,   old_sym_list,         old_fcn_list,
    index2_list,  index_list,    ocmoagency_name_mbs, cm_student_loan_list, nullptr};

const int cmo_hash_table_bits[16] = {9, 8, 9, 8, 8, 7, 8, 9, 9, 10, 9, 9, 9, 9, 9, 16};

static constexpr int N_BUILTIN_INDEX = 26;
static constexpr int FIRST_DEFINED_INDEX = 22;  // MISC_1
static constexpr int LAST_NEEDED_INDEX = 21;
static constexpr long KNOWN_HISTORY_SINCE = 19800101;
static constexpr int INDEX_HASH_SLOT = 6;
static constexpr int FILENAME_HASH_SLOT = 9;

template <class T>
static T *alloc_n(CMO *cmop, int64_t n) {
  return (T *)orvelsys_sizemalloc_exact(n * (int64_t)sizeof(T), &cmop->cmo_orvelsys, nullptr);
}

static void free_ptr(CMO *cmop, void *loc) {
  void **p = (void **)loc;
  if (*p)
    orvelsys_free(*p, 0, cmop ? &cmop->cmo_orvelsys : nullptr, nullptr);
  *p = nullptr;
}

static void free_strs(CMO *cmop, char ***loc_v, int n) {
  char **v = *loc_v;
  if (!v)
    return;
  for (int i = 0; n < 0 ? v[i] != nullptr : i < n; i++)
    free_ptr(cmop, &v[i]);
  free_ptr(cmop, loc_v);
}

/* ---------------------------------------------------------------- */
/* Item destructors                                                   */
/* ---------------------------------------------------------------- */

void cmo_free_idxfile(CMO *cmop, IDXFILE **loc_idxfilep) {
  IDXFILE *f = loc_idxfilep ? *loc_idxfilep : nullptr;
  if (!f)
    return;
  free_ptr(cmop, &f->idxfile_name);
  free_ptr(cmop, &f->idxfile_filename);
  free_strs(cmop, &f->idxfile_v_lines, f->idxfile_n_lines);
  f->idxfile_n_lines = 0;
  free_ptr(cmop, loc_idxfilep);
}

void cmo_free_idldpp(CMO *cmop, IDLDPP **loc_idldppp) {
  IDLDPP *d = loc_idldppp ? *loc_idldppp : nullptr;
  if (!d)
    return;
  dp_close_datapipe(&d->idldpp_dpp);
  free_ptr(cmop, &d->idldpp_name);
  free_ptr(cmop, loc_idldppp);
}

void cmo_free_xenv_v_idx_files(CMO *cmop, XENV *xenvp) {
  if (!xenvp || !xenvp->xenv_v_idx_files)
    return;
  for (int i = 0; i < xenvp->xenv_n_idx_files; i++)
    cmo_free_idxfile(cmop, &xenvp->xenv_v_idx_files[i]);
  free_ptr(cmop, &xenvp->xenv_v_idx_files);
  xenvp->xenv_n_idx_files = 0;
}

void cmo_free_xenv_v_idl_dpps(CMO *cmop, XENV *xenvp) {
  if (!xenvp || !xenvp->xenv_v_idl_dpps)
    return;
  for (int i = 0; i < xenvp->xenv_n_idl_dpps; i++)
    cmo_free_idldpp(cmop, &xenvp->xenv_v_idl_dpps[i]);
  free_ptr(cmop, &xenvp->xenv_v_idl_dpps);
  xenvp->xenv_n_idl_dpps = 0;
}

void cmo_free_tmpbuff_lists(CMO *cmop, XENV *xenvp) {
  if (!xenvp)
    return;
  for (CMO_TMPBUFF_NODE **list : {&xenvp->xenv_tmpbuff_active_list, &xenvp->xenv_tmpbuff_recycle_list}) {
    while (CMO_TMPBUFF_NODE *node = *list) {
      *list = node->tmpbuff_next;
      orvelsys_free(node, 0, cmop ? &cmop->cmo_orvelsys : nullptr, nullptr);
    }
  }
  xenvp->xenv_n_tmpbuff_allocated = 0;
}

void cmo_free_xenvp(CMO *cmop, XENV **loc_xenvp) {
  XENV *x = loc_xenvp ? *loc_xenvp : nullptr;
  if (!x)
    return;
  cmo_free_xenv_v_idx_files(cmop, x);
  cmo_free_xenv_v_idl_dpps(cmop, x);
  cmo_free_tmpbuff_lists(cmop, x);
  free_ptr(cmop, &x->xenv_tmpbuff_vdbl);
  free_ptr(cmop, &x->xenv_tmpbuff_vdates);
  free_ptr(cmop, loc_xenvp);
}

void cm_free_bdclist(CMO *cmop, BDCLIST **loc_bdclistp) {
  BDCLIST *l = loc_bdclistp ? *loc_bdclistp : nullptr;
  if (!l)
    return;
  free_ptr(cmop, &l->bdclist_v_days);
  free_ptr(cmop, loc_bdclistp);
}

void cm_free_bdcenter_v_comp_whenexpr(CMO *, char ***loc_v_whenexpr) {
  char **v = loc_v_whenexpr ? *loc_v_whenexpr : nullptr;
  if (!v)
    return;
  for (int i = 0; v[i]; i++) {
    free_expr_unlink(v[i]);
    v[i] = nullptr;
  }
}

void cm_free_bd_centerp(CMO *cmop, BDCENTER **loc_bdcenterp, int free_bd_centerp) {
  BDCENTER *c = loc_bdcenterp ? *loc_bdcenterp : nullptr;
  if (!c)
    return;
  free_ptr(cmop, &c->bdcenter_fn);
  for (BDCLIST *&l : c->bdcenter_v_bdclistp)
    cm_free_bdclist(cmop, &l);
  free_ptr(cmop, &c->bdcenter_v_comp_bdcenter);
  cm_free_bdcenter_scen_info(cmop, &c->bdcenter_scen_info);
  cm_free_bdcenter_v_comp_whenexpr(cmop, &c->bdcenter_v_comp_whenexpr);
  free_ptr(cmop, &c->bdcenter_v_comp_whenexpr);
  if (free_bd_centerp)
    free_ptr(cmop, loc_bdcenterp);
}

static void free_rating_agencies(CMO *cmop, CMOENV *e) {
  if (RATING_AGENCY **v = e->cmoenv_v_rating_agencies) {
    for (int i = 0; i < e->cmoenv_n_rating_agencies; i++) {
      if (RATING_AGENCY *a = v[i]) {
        for (char **t : {&a->rating_codestr, &a->rating_namestr, &a->rating_short_namestr, &a->rating_idl_codestr,
                         &a->rating_cop_name})
          free_ptr(cmop, t);
        free_ptr(cmop, &v[i]);
      }
    }
  }
  free_ptr(cmop, &e->cmoenv_v_rating_agencies);
  e->cmoenv_n_rating_agencies = 0;
}

void cmo_free_filename_cache(CMO *cmop, CMOENV *cmoenvp) {
  if (!cmoenvp)
    return;
  free_strs(cmop, &cmoenvp->cmoenv_filename_out_cache, cmoenvp->cmoenv_n_filename_cache);
  free_ptr(cmop, &cmoenvp->cmoenv_filename_torpedo_cache);
  cmoenvp->cmoenv_n_filename_cache = 0;
  if (cmoenvp->cmoenv_hash_tables)
    Orvelsys_free_hash_table(&cmoenvp->cmoenv_hash_tables[FILENAME_HASH_SLOT], cmop ? &cmop->cmo_orvelsys : nullptr,
                             nullptr);
}

static void free_vect_of_vects(CMO *cmop, double ***loc_vv, int n) {
  double **vv = *loc_vv;
  if (!vv)
    return;
  for (int i = 0; i < n; i++)
    free_ptr(cmop, &vv[i]);
  free_ptr(cmop, loc_vv);
}

static void free_forb_vectors(CMO *cmop, double ****loc_vvv) {
  double ***vvv = *loc_vvv;
  if (!vvv)
    return;
  for (int i = 0; i < 3; i++)
    free_vect_of_vects(cmop, &vvv[i], 5);
  free_ptr(cmop, loc_vvv);
}

void cmo_free_cmoenvp(CMO *cmop, CMOENV *e) {
  if (!e)
    return;
  ORVELSYS *sysp = cmop ? &cmop->cmo_orvelsys : nullptr;
  if (e->cmoenv_strvar_toptkn) {
    free_expr_unlink(e->cmoenv_strvar_toptkn);
    e->cmoenv_strvar_toptkn = nullptr;
  }
  if (cmop)
    cm_free_currdata_list(cmop, &e->cmoenv_currdata_list);
  if (e->cmoenv_v_idl_indexes) {
    for (int i = 0; i < e->cmoenv_n_idl_indexes; i++) {
      INDEXIDL *d = e->cmoenv_v_idl_indexes[i];
      if (d && !d->indexidl_attached_to_cmoenv_vindex_datas)
        cm_free_indexidlp(cmop, &e->cmoenv_v_idl_indexes[i]);
    }
  }
  free_strs(cmop, &e->cmoenv_idl_indexes_names_list, e->cmoenv_n_idl_indexes);
  free_ptr(cmop, &e->cmoenv_v_idl_indexes);
  e->cmoenv_n_idl_indexes = 0;
  for (int i = 0; i <= e->cmoenv_max_n_index_name; i++) {
    if (e->cmoenv_vindex_names)
      free_ptr(cmop, &e->cmoenv_vindex_names[i]);
    if (e->cmoenv_vindex_datas)
      cm_free_indexidlp(cmop, &e->cmoenv_vindex_datas[i]);
  }
  free_ptr(cmop, &e->cmoenv_vindex_names);
  free_ptr(cmop, &e->cmoenv_vindex_datas);
  if (e->cmoenv_v_bd_centers) {
    if (e->cmoenv_v_bd_center_names)
      free_ptr(cmop, &e->cmoenv_v_bd_center_names[0]);
    for (int i = 1; i <= e->cmoenv_n_bd_centers; i++) {
      cm_free_bd_centerp(cmop, &e->cmoenv_v_bd_centers[i], 1);
      if (e->cmoenv_v_bd_center_names)
        free_ptr(cmop, &e->cmoenv_v_bd_center_names[i]);
    }
  }
  free_ptr(cmop, &e->cmoenv_v_bd_center_names);
  free_ptr(cmop, &e->cmoenv_v_bd_centers);
  e->cmoenv_n_bd_centers = 0;
  for (int i = 0; e->cmoenv_v_comb_bdp && i < e->cmoenv_n_comb_bdp; i++)
    cmo_free_businessdayp(cmop, &e->cmoenv_v_comb_bdp[i]);
  free_ptr(cmop, &e->cmoenv_v_comb_bdp);
  e->cmoenv_n_comb_bdp = 0;
  free_strs(cmop, &e->cmoenv_valid_tranche_types, -1);
  if (e->cmoenv_v_rate_curves) {
    for (int i = 0; i < e->cmoenv_n_rate_curves; i++) {
      RATE_CURVE *c = e->cmoenv_v_rate_curves[i];
      if (!c)
        continue;
      free_ptr(cmop, &c->ratecrv_name);
      free_ptr(cmop, &c->ratecrv_v_nodes_vals);
      free_ptr(cmop, &c->ratecrv_v_nodes_refs);
      free_ptr(cmop, &e->cmoenv_v_rate_curves[i]);
    }
  }
  free_ptr(cmop, &e->cmoenv_v_rate_curves);
  e->cmoenv_n_rate_curves = 0;
  free_strs(cmop, &e->cmoenv_v_standardvar_typenames, e->cmoenv_n_standardvar_typenames);
  e->cmoenv_n_standardvar_typenames = 0;
  if (e->cmoenv_hash_tables) {
    for (int i = 0; i < CMOENV_N_HASH_TABLES; i++)
      Orvelsys_free_hash_table(&e->cmoenv_hash_tables[i], sysp, nullptr);
  }
  free_ptr(cmop, &e->cmoenv_fget_chrs);
  free_ptr(cmop, &e->cmoenv_dbgbuff);
  cmo_free_filename_cache(cmop, e);
  free_ptr(cmop, &e->cmoenv_hash_tables);
  cm_free_qbuff_list(cmop, e);
  free_strs(cmop, &e->cmoenv_v_pip_unique_ids, e->cmoenv_n_pip_unique_ids);
  e->cmoenv_n_pip_unique_ids = 0;
  free_rating_agencies(cmop, e);
  if (!e->cmoenv_xenv_alloc_by_ocmomisc)
    cmo_free_xenvp(cmop, &e->cmoenv_xenvp);
  e->cmoenv_xenvp = nullptr;
  free_ptr(cmop, &e->cmoenv_loancf_vcds_notional_amort);
  free_vect_of_vects(cmop, &e->cmoenv_loancf_vrml_cfvect, 8);
  free_vect_of_vects(cmop, &e->cmoenv_loancf_vstl_cfvect, 9);
  free_vect_of_vects(cmop, &e->cmoenv_loancf_vcfadjvect, 7);
  free_vect_of_vects(cmop, &e->cmoenv_loancf_vdelinq_cfvect, 6);
  free_ptr(cmop, &e->cmoenv_loancf_vgrossrate);
  free_ptr(cmop, &e->cmoenv_loancf_vgrossmargin);
  free_ptr(cmop, &e->cmoenv_temp_vpip);
  e->cmoenv_temp_npip = 0;
  cm_free_forex(cmop, &e->cmoenv_forexp);
  // Recycled period states hold no lists of their own.
  while (DEAL_CURPER_STATUS *d = e->cmoenv_dcs_recycle_list) {
    e->cmoenv_dcs_recycle_list = d->dcs_next;
    orvelsys_free(d, 0, sysp, nullptr);
  }
  cm_free_currency_list(cmop, &e->cmoenv_currency_list);
  e->cmoenv_n_currencies = 0;
  free_forb_vectors(cmop, &e->cmoenv_loancf_forb_resolv_vectors);
  free_forb_vectors(cmop, &e->cmoenv_loancf_forb_recov_vectors);
  free_vect_of_vects(cmop, &e->cmoenv_loancf_vresid_cfvect, 3);
  orvelsys_free(e, 0, sysp, nullptr);
}

/* ---------------------------------------------------------------- */
/* Allocation                                                         */
/* ---------------------------------------------------------------- */

static INDEXIDL *new_indexidl(CMO *cmop, const char *name, const char *fullname, const char *type, long since) {
  INDEXIDL *d = alloc_n<INDEXIDL>(cmop, 1);
  d->indexidl_name = orvelsys_cpymalloc(name, &cmop->cmo_orvelsys, nullptr);
  d->indexidl_fullname = orvelsys_cpymalloc(fullname, &cmop->cmo_orvelsys, nullptr);
  d->indexidl_type = orvelsys_cpymalloc(type, &cmop->cmo_orvelsys, nullptr);
  d->indexidl_known_history_since = since;
  return d;
}

static void build_env(CMO *cmop, CMOENV *e, int for_cmoth_env) {
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  e->cmoenv_CPB_reset_cprval = 100.0;
  static const char *const no_names[] = {nullptr};
  char errmsg[512] = "";
  int endpos = 0;
  e->cmoenv_strvar_toptkn = pars_expr_full("1", no_names, no_names, errmsg, &endpos, nullptr, nullptr, sysp);
  if (!e->cmoenv_strvar_toptkn)
    cm_errdie(cmop, 0, nullptr, errmsg, "", "");
  parseval_set_sysp(e->cmoenv_strvar_toptkn, cmop, sysp);
  expr_set_info(e->cmoenv_strvar_toptkn, -1.0, nullptr, cm_expr_errdie);
  expr_set_qword_options(e->cmoenv_strvar_toptkn, 1);
  e->cmoenv_hash_tables = alloc_n<HASH_TABLE *>(cmop, CMOENV_N_HASH_TABLES);
  if (for_cmoth_env) {
    orvelsys_make_hash_table(index_list, 0, 8, sysp, &e->cmoenv_hash_tables[INDEX_HASH_SLOT]);
  } else {
    e->cmoenv_max_n_index_name = N_BUILTIN_INDEX - 1;
    e->cmoenv_vindex_names = alloc_n<char *>(cmop, N_BUILTIN_INDEX + 1);
    e->cmoenv_vindex_datas = alloc_n<INDEXIDL *>(cmop, N_BUILTIN_INDEX + 1);
    for (int i = 0; i < N_BUILTIN_INDEX; i++) {
      const char *type = i < FIRST_DEFINED_INDEX ? "S" : i == N_BUILTIN_INDEX - 1 ? "UNKNOWN" : "DEFINED";
      e->cmoenv_vindex_names[i] = orvelsys_cpymalloc(index_list[i], sysp, nullptr);
      e->cmoenv_vindex_datas[i] =
          new_indexidl(cmop, index_list[i], index_list[i], type, i < FIRST_DEFINED_INDEX ? KNOWN_HISTORY_SINCE : 0);
    }
    e->cmoenv_traverse_recursion_n_slots = CMOENV_N_TRAVERSE_SLOTS;
    for (int i = 0; i < CMOENV_N_TRAVERSE_SLOTS; i++)
      e->cmoenv_traverse_matriarch_recursion_level[i] = i;
    e->cmoenv_v_rate_curves = alloc_n<RATE_CURVE *>(cmop, CMOENV_N_RATE_CURVES);
    e->cmoenv_n_standardvar_typenames = 57;
    e->cmoenv_v_standardvar_typenames = alloc_n<char *>(cmop, 58);
    for (int i = 0; i < 57; i++)
      e->cmoenv_v_standardvar_typenames[i] = orvelsys_cpymalloc(ocmo_standardvar_type_namelist[i], sysp, nullptr);
    for (int i = 0; cmo_hashable_lists[i]; i++)
      orvelsys_make_hash_table(cmo_hashable_lists[i], 0, cmo_hash_table_bits[i], sysp, &e->cmoenv_hash_tables[i]);
    cm_init_fget_chrs(cmop, &e->cmoenv_fget_chrs);
  }
  e->cmoenv_index_name_cache[0] = 0;
  e->cmoenv_ith_index_cache = -1;
  e->cmoenv_dbgbuff = alloc_n<char>(cmop, CMOENV_DBGBUFF_SIZE);
}

CMOENV *cmo_alloc_cmoenvp(CMO *cmop, OCMOMISC *ocmomiscp, int for_cmoth_env) {
  CMOENV *e = alloc_n<CMOENV>(cmop, 1);
  OCMOMISC_CROSS_DEALS_CACHE *cache =
      ocmomiscp && !cmop->cmo_thread_ctrlp ? ocmomiscp->ocmomisc_alteruse.altu_cross_deals_cachep : nullptr;
  if (cache) {
    if (!cache->cross_deals_cache_datap)
      cache->cross_deals_cache_datap = alloc_n<XENV>(cmop, 1);
    e->cmoenv_xenv_alloc_by_ocmomisc = 1;
    XENV *x = cache->cross_deals_cache_datap;
    // Files cached for an earlier deal may have changed since: check each again.
    for (int i = 0; i < x->xenv_n_idx_files; i++)
      if (x->xenv_v_idx_files[i])
        x->xenv_v_idx_files[i]->idxfile_ctrchk.ctrchk_need_check = 1;
    for (int i = 0; i < x->xenv_n_idl_dpps; i++)
      if (x->xenv_v_idl_dpps[i])
        x->xenv_v_idl_dpps[i]->idldpp_ctrlchk.ctrchk_need_check = 1;
    e->cmoenv_xenvp = x;
  } else {
    e->cmoenv_xenvp = alloc_n<XENV>(cmop, 1);
  }
  const int code = CMO_SETUP_LONGJMP(cmop, [&] { build_env(cmop, e, for_cmoth_env); });
  if (code) {
    cmo_free_cmoenvp(cmop, e);
    CMO_LONGJMP(cmop, code);
  }
  return e;
}

RATE_CURVE *cmo_alloc_ratecrvp(CMO *cmop, CMOENV *cmoenvp, int n_notes) {
  RATE_CURVE *c = alloc_n<RATE_CURVE>(cmop, 1);
  c->ratecrv_v_nodes_vals = alloc_n<double>(cmop, n_notes + 1);
  c->ratecrv_v_nodes_refs = alloc_n<int>(cmop, n_notes + 1);
  if (cmoenvp) {
    if (!cmoenvp->cmoenv_v_rate_curves)
      cmoenvp->cmoenv_v_rate_curves = alloc_n<RATE_CURVE *>(cmop, CMOENV_N_RATE_CURVES);
    if (cmoenvp->cmoenv_n_rate_curves >= CMOENV_N_RATE_CURVES) {
      // The slots are fixed; a curve that does not fit is refused rather than written past them.
      free_ptr(cmop, &c->ratecrv_v_nodes_vals);
      free_ptr(cmop, &c->ratecrv_v_nodes_refs);
      free_ptr(cmop, &c);
      cm_errdie(cmop, 0, nullptr, "Too many rate curves (at most 21)", "", "");
      return nullptr;
    }
    cmoenvp->cmoenv_v_rate_curves[cmoenvp->cmoenv_n_rate_curves++] = c;
  }
  return c;
}

static CMINDEX *new_cmindex(CMO *cmop, CMOENV *e, int i) {
  CMINDEX *cmi = alloc_n<CMINDEX>(cmop, 1);
  const char *name = e && e->cmoenv_vindex_names && i <= e->cmoenv_max_n_index_name ? e->cmoenv_vindex_names[i] : "";
  cmi->cmi_name = orvelsys_cpymalloc(name ? name : "", &cmop->cmo_orvelsys, nullptr);
  cmi->cmi_fullname = orvelsys_cpymalloc(name ? name : "", &cmop->cmo_orvelsys, nullptr);
  cmi->cmi_init_index = -1007.0;
  cmi->cmi_need_idx = i <= LAST_NEEDED_INDEX ? 1 : 0;
  return cmi;
}

void cm_alloc_cmo_vindex_info(CMO *cmop) {
  CMOENV *e = cm_get_cur_cmoenvp(cmop);
  const int max_n = e ? e->cmoenv_max_n_index_name : -1;
  const int old_n = cmop->cmo_vindex_info ? cmop->cmo_max_n_index_info + 2 : 0;
  const int new_n = max_n + 2;
  if (new_n > old_n)
    cmop->cmo_vindex_info =
        (CMINDEX **)orvelsys_realloc(cmop->cmo_vindex_info, old_n * (int64_t)sizeof(CMINDEX *),
                                     new_n * (int64_t)sizeof(CMINDEX *), &cmop->cmo_orvelsys, nullptr);
  cmop->cmo_max_n_index_info = max_n;
  for (int i = 0; i <= max_n; i++)
    if (!cmop->cmo_vindex_info[i])
      cmop->cmo_vindex_info[i] = new_cmindex(cmop, e, i);
}

/* ---------------------------------------------------------------- */
/* Sharing by link count                                              */
/* ---------------------------------------------------------------- */

namespace {
// Holds the link-count mutex while the thread control is active; let go on
// any way out, also an error jump.
struct LinkLock {
  CMO *cmop;
  pthread_mutex_t *m = nullptr;
  explicit LinkLock(CMO *c) : cmop(c) {
    CMOTH_CTRL *ctrl = c->cmo_thread_ctrlp;
    if (ctrl && ctrl->cmoth_ctrl_active) {
      m = &ctrl->cmoth_ctrl_mutex_cmoenv_n_links;
      cm_thread_mutex_lock(c, m);
    }
  }
  ~LinkLock() {
    if (m)
      pthread_mutex_unlock(m);
  }
};
}  // namespace

void cm_link_cmoenvp(CMO *cmop, CMOENV *candidate, OCMOMISC *ocmomiscp) {
  LinkLock lock(cmop);
  if (!cmop->cmo_cmoenvp)
    cmop->cmo_cmoenvp = candidate ? candidate : cmo_alloc_cmoenvp(cmop, ocmomiscp, 0);
  cmop->cmo_cmoenvp->cmoenv_n_links++;
}

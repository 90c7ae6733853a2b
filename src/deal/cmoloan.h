/* Sub-records of a pool or loan: adjustable-rate stages, servicing formulas,
   amortisation, yield maintenance, loan status and student-loan work state.
   Included by deal/cmo.h. */
#ifndef OCMO_DEAL_CMOLOAN_H
#define OCMO_DEAL_CMOLOAN_H

typedef struct LOAN_AMORT_STAGE {
  struct LOAN_AMORT_STAGE *amstage_next;
  int amstage_start_per;
  double amstage_value;
} LOAN_AMORT_STAGE;

typedef struct LOAN_AMORT_INFO {
  LOAN_AMORT_STAGE *aminf_amstages_listp;
  char *aminf_string;
  char *aminf_formula_string;
  char *aminf_expr_curpmt_string;
  double *aminf_orig_intsched_vals;
  char *aminf_io_amt_toptkn;
  double aminf_post_io_curpmt;
} LOAN_AMORT_INFO;

#define ARREARAGE_N_DEF 61
typedef struct ARREARAGE_INFO {
  struct ARREARAGE_INFO *arr_v_def_arrp[ARREARAGE_N_DEF];
  double arr_amount;
} ARREARAGE_INFO;

typedef struct YIELDMAINT {
  int ym_nflags;
  char *ym_vflags;
  double *ym_vpoints; /* may be the common zero vector */
  double *ym_vymval_in_points_units;
  char *ym_lockout_toptkn;
  char *ym_formula_toptkn;
  char *ym_preplimit_toptkn[2];
} YIELDMAINT;

typedef struct CMOSTRAT {
  int cmostrat_n;
  double *cmostrat_v_vals;
  double *cmostrat_v_fracs;
} CMOSTRAT;

typedef struct STEPUP_INFO {
  int stepup_n;
  int *stepup_v_terms;
  double *stepup_v_values;
  double *stepup_v_serv_values;
} STEPUP_INFO;

/* Servicing record of a pool or of an adjustable-rate stage; the formulas
   from cmpiserv_expr_grossrate to cmpiserv_expr_addl_schedp_sac are its own. */
typedef struct CMO_PISERV_INFO {
  char *cmpiserv_expr_grossrate;
  char *cmpiserv_expr_servfee;
  char *cmpiserv_expr_index_multiplier;
  char *cmpiserv_expr_netmargin;
  char *cmpiserv_expr_resetper;
  char *cmpiserv_expr_paym_resetper;
  char *cmpiserv_expr_caplife;
  char *cmpiserv_expr_capresetper;
  char *cmpiserv_expr_flrresetper;
  char *cmpiserv_expr_flrlife;
  char *cmpiserv_expr_paym_cap;
  char *cmpiserv_expr_minpmt_pct;
  char *cmpiserv_expr_curpmt;
  char *cmpiserv_expr_amort;
  char *cmpiserv_expr_lossamt;
  char *cmpiserv_expr_addlcash;
  char *cmpiserv_expr_maxdraw;
  char *cmpiserv_expr_intswap;
  char *cmpiserv_default_lockout_toptkn;
  char *cmpiserv_draw_lockout_toptkn;
  char *cmpiserv_maxdraw_amt_toptkn;
  char *cmpiserv_expr_termloan_nonpaym_intfrac;
  char *cmpiserv_expr_addl_schedp;
  char *cmpiserv_expr_addl_schedp_sac;
  char *cmpiserv_expr_loanrule;
  struct PHASE_INFO *cmpiserv_loan_phases;
  struct DAYCOUNT *cmpiserv_daycountp;
  struct DAYCOUNT *cmpiserv_serv_daycountp;
  struct DAYCOUNT *cmpiserv_mastserv_daycountp;
  LOAN_AMORT_INFO *cmpiserv_amortinfop;
  struct DEFINEVAR_LOANVALS *cmpiserv_static_loanvalp;
  struct DEFINEVAR_LOANVALS *cmpiserv_assetsticky_loanvalp;
  struct DEFINEVAR_LOANVALS *cmpiserv_payrule_loanvalpv[2];
  struct DEFINEVAR_LOANVALS **cmpiserv_collat_loanvalpv; /* entries point into the deal's stored loan values */
  int cmpiserv_n_collat_schedloanvalpv;
  struct DEFINEVAR_LOANVALS **cmpiserv_override_collat_schedloanvalpv;
  struct DEFINEVAR_LOANVALS **cmpiserv_collat_schedloanvalpv;
  char *cmpiserv_raw_collat_string;
  double *cmpiserv_cash_subaccount_frac;
  double *cmpiserv_sched_vals;
  double *cmpiserv_intsched_vals;
  struct BUSINESSDAY *cmpiserv_businessdayp;
  struct BUSINESSDAY *cmpiserv_pay_businessdayp;
  struct INTRATE *cmpiserv_special_serv_intratep;
  char *cmpiserv_swap_ref_id;
  struct ARREARAGE_INFO *cmpiserv_arrearagep;
  struct LOAN_BP_INFO *cmpiserv_bp_info;
  struct CCF *cmpiserv_ccf_list;
  struct PIK_INFO *cmpiserv_pikp;
  struct POOL_INFO *cmpiserv_unmodified_pip;
  struct MBDEFERINT *cmpiserv_deferintp;
  void *cmpiserv_deferprnp;
  void *cmpiserv_resid_info;
  void *cmpiserv_notionalbalp;
  unsigned int cmpiserv_flags;
  unsigned int cmpiserv2_flags;
  struct POOL_INFO *cmpiserv_swap_ref_pip;
  struct POOL_INFO *cmpiserv_split_from_pip;
  struct POOL_INFO *cmpiserv_top_pip;
} CMO_PISERV_INFO;

/* A contributed cash flow of a pool. */
typedef struct CCF {
  struct CCF *ccf_next;
  char *ccf_name;
  double *ccf_v_balance;
  double *ccf_v_interest;
  double *ccf_v_principal;
} CCF;

typedef struct MBDEFERINT {
  double *mbdeferint_repay_vsched;
} MBDEFERINT;

#define CMO_PISERV_N_EXPRS 24

typedef struct ARM_ROUND {
  struct ARM_ROUND *armr_next;
  int armr_method;
  double armr_unit;
  int armr_target;
} ARM_ROUND;

/* One adjustable-rate stage of a loan. */
typedef struct ARM_INFO {
  struct ARM_INFO *armi_next;
  STEPUP_INFO *armi_stepup_info;
  CMO_PISERV_INFO *armi_piservp;
  ARM_ROUND *armi_roundp;
} ARM_INFO;

typedef struct PIK_INFO {
  char *cm_pik_expr_rate;
  struct DAYCOUNT *cm_pik_daycountp;
  struct BUSINESSDAY *cm_pik_businessdayp;
} PIK_INFO;

typedef struct CMO_LOANSTATX {
  struct CMO_LOANSTATX *cmoloanstatx_next;
  int cmoloanstatx_status;
} CMO_LOANSTATX;

#define LOANSTAT_N_STRINGS 14
#define LOANSTAT_N_STATUS 8

/* Loan status; the library keeps its own two pointers in the internal area:
   a vector of LOANSTAT_N_STRINGS strings, then a CMO_LOANSTATX chain. */
typedef struct LOANSTAT {
  double loanstat_vloanstatx[LOANSTAT_N_STATUS];
  void *loanstat_internal_info[2];
} LOANSTAT;

typedef struct WSTL_STCHG {
  struct WSTL_STCHG *wstlstchg_next;
  int wstlstchg_per;
  int wstlstchg_status;
} WSTL_STCHG;

#define WSTL_N_TSF 4
struct WSTL_TSF;

/* Student-loan work state; usually embedded in its owner. */
typedef struct WORK_STUDENTLOAN_INFO {
  WSTL_STCHG *wstl_status_change_list;
  WSTL_STCHG *wstl_tsf_stchgp;
  struct WSTL_TSF **wstl_v_tsfp; /* WSTL_N_TSF entries */
  double *wstl_amort_v_balfrac;
  double *wstl_amort_v_pmtfrac;
  double *wstl_v_comp_bals;
  double *wstl_v_comp_begbals;
  double *wstl_v_paym_made_frac;
  double *wstl_v_ibr_pmt_fracs;
} WORK_STUDENTLOAN_INFO;

/* A status transfer record; it begins with work state of its own. */
typedef struct WSTL_TSF {
  WORK_STUDENTLOAN_INFO wstltsf_wstl;
  char *wstltsf_save_v_subsetg_belong;
  struct MB *wstltsf_mbp;
} WSTL_TSF;

struct CMOBP;

typedef struct LOAN_BP_INFO {
  int loanbp_n_benefit_programs;
  char loanbp_orig_v_saved;
  struct CMOBP **loanbp_orig_v_benefit_programs;
  double *loanbp_orig_v_bp_eligibility_fracs;
  struct CMOBP **loanbp_v_benefit_programs;
  double *loanbp_v_bp_eligibility_fracs;
} LOAN_BP_INFO;

/* Loan-level data of a pool, by name. */
typedef struct LOANDATA_FORECAST {
  double *ldf_dbl_vforecasts;
  char **ldf_str_vforecasts;
} LOANDATA_FORECAST;

typedef struct LOANDATA {
  struct LOANDATA *loandata_next;
  char loandata_name[21];
  double loandata_dblval;
  char *loandata_strval;
  LOANDATA_FORECAST *loandata_forecast_info;
} LOANDATA;

typedef struct GEO_INFO {
  struct GEO_INFO *geo_next;
  double geo_curbal;
} GEO_INFO;

typedef struct COMMERCIAL_PROPERTY {
  struct COMMERCIAL_PROPERTY *commercialprop_next;
  char commercialprop_pnum[21];
  char *commercialprop_name;
  char *commercialprop_address;
  char *commercialprop_street_address;
  char *commercialprop_city_address;
  LOANDATA *commercialprop_loandatap;
} COMMERCIAL_PROPERTY;

/* A promissory note of a commercial loan; each note has a pool of its own,
   the first note's pool may be the loan's own pool record. */
typedef struct COMMERCIAL_PNOTE {
  struct COMMERCIAL_PNOTE *pnote_next;
  struct POOL_INFO *pnote_pip;
  struct POOL_INFO *pnote_parent_pip;
  char *pnote_tag;
  int pnote_assoc_trno;
} COMMERCIAL_PNOTE;

typedef struct LOANATTR {
  GEO_INFO *loanattr_geop;
  LOANDATA *loanattr_loandatap;
  LOANDATA *loanattr_addl_attributes;
  COMMERCIAL_PROPERTY *loanattr_property_list;
  COMMERCIAL_PNOTE *loanattr_pnote_list;
  struct BALLOON_EXTENSION *loanattr_vballoon_extensions;
  struct LOANATTR *loanattr_rawp;
  char *loanattr_userstr;
  char *loanattr_name;
  char *loanattr_address;
  char *loanattr_street_address;
  char *loanattr_city_address;
  char *loanattr_tba_loan_id;
  void *loanattr_coplv_future1;
  void *loanattr_userp;
  int loanattr_draw_term;
  int loanattr_n_balloon_extensions;
} LOANATTR;

#endif /* OCMO_DEAL_CMOLOAN_H */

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
  double aminf_io_amt; /* interest-only amount of IO_AMT or IO_PCT, 0 without */
  char *aminf_io_amt_toptkn;
  double aminf_post_io_curpmt;
  char aminf_post_io_curpmt_from_cdi; /* the post-IO payment came from the CDI */
  int aminf_amort_freqmon;               /* months between amortization payments */
  double aminf_constant_pmt;
  int aminf_expected_remterm;            /* with the constant payment; -1 not given */
  int aminf_disallow_negam;
  int aminf_remterm_ext_nmos_by_nextpay; /* terms extended to meet the next pay */
  int aminf_remterm_to_maturity;         /* TO_MATURITY months; 0 not given */
} LOAN_AMORT_INFO;

/* A loan's arrears: the parser sets the first four members; the rest is the
   arrearage model's run state (defaulted arrears by recovery lag 0 to 60). */
#define ARREARAGE_N_DEF 61
typedef struct ARREARAGE_INFO {
  double arr_startbal;
  double arr_startpmt;
  double arr_origpmt;
  int arr_remterm;
  int arr_active;
  int arr_can_prepay;
  int arr_can_default;
  int arr_recov_lag;
  int arr_curper;
  struct ARREARAGE_INFO *arr_v_def_arrp[ARREARAGE_N_DEF];
  double arr_curbal;
  double arr_curpmt;
  double arr_v_lsfrac[4];
  double arr_sched_pmt;
  double arr_prep_pmt;
  double arr_liq_amt;
  double arr_recov_pmt;
  double arr_def_bal;
  double arr_tot_pmt;
  double arr_tot_bal;
} ARREARAGE_INFO;

typedef struct YIELDMAINT {
  int ym_nflags;
  int *ym_vflags; /* ym_nflags + 1 flags by loan age */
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
  int stepup_n_steps;
  int *stepup_v_terms;
  double *stepup_v_values;
  double *stepup_v_serv_values;
} STEPUP_INFO;

/* Servicing record of a pool or of an adjustable-rate stage. Its leading
   fields up to cmpiserv_split_from_pip are the caller's PISERV_INFO; formulas
   are compiled-formula handles owned by the record. */
typedef struct CMO_PISERV_INFO {
  double cmpiserv_mastserv_rate;
  double cmpiserv_trustee_rate;
  double cmpiserv_swap_ref_pct;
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
  char *cmpiserv_expr_loanrule;
  int cmpiserv_non_performing;
  int cmpiserv_loan_freq;
  int cmpiserv_nmon_till_nextpay;
  int cmpiserv_sched_n_vals;
  double *cmpiserv_sched_vals;
  int cmpiserv_prefund_end_per;
  char *cmpiserv_raw_collat_string;
  double cmpiserv_cash_subaccount_frac[2];
  struct POOL_INFO *cmpiserv_swap_ref_pip;
  signed char cmpiserv_contrib_type; /* 0 ordinary, 2 contributes negatively */
  struct OCMO_CURRENCY *cmpiserv_loan_currencyp;
  double cmpiserv_currency_swap_rate;
  struct CDSINFO *cmpiserv_cdsinfop;
  struct POOL_INFO *cmpiserv_split_from_pip;
  signed char cmpiserv_mastserv_businessday_method;
  unsigned char cmpiserv_freqmos;
  unsigned char cmpiserv_forb_method;
  unsigned int cmpiserv_flags;
  unsigned int cmpiserv2_flags;
  struct PHASE_INFO *cmpiserv_loan_phases;
  struct POOL_INFO *cmpiserv_top_pip;
  struct POOL_INFO *cmpiserv_unmodified_pip;
  struct DAYCOUNT *cmpiserv_mastserv_daycountp;
  struct BUSINESSDAY *cmpiserv_businessdayp;
  struct BUSINESSDAY *cmpiserv_pay_businessdayp;
  struct DAYCOUNT *cmpiserv_daycountp;
  struct DAYCOUNT *cmpiserv_serv_daycountp;
  struct INTRATE *cmpiserv_special_serv_intratep;
  int cmpiserv_accrual_lag;
  int cmpiserv_nmon_till_nextevent;
  int cmpiserv_min_origterm;
  int64_t cmpiserv_odd_lastpay_date;
  int64_t cmpiserv_accr_start_date;
  int64_t cmpiserv_first_paydate;
  struct DEFINEVAR_LOANVALS *cmpiserv_static_loanvalp;
  struct DEFINEVAR_LOANVALS *cmpiserv_assetsticky_loanvalp;
  struct DEFINEVAR_LOANVALS *cmpiserv_payrule_loanvalpv[2];
  struct DEFINEVAR_LOANVALS **cmpiserv_collat_loanvalpv; /* entries point into the deal's stored loan values */
  int cmpiserv_n_collat_schedloanvalpv;
  struct DEFINEVAR_LOANVALS **cmpiserv_collat_schedloanvalpv;
  struct DEFINEVAR_LOANVALS **cmpiserv_override_collat_schedloanvalpv;
  struct ARREARAGE_INFO *cmpiserv_arrearagep;
  struct STUDENTLOAN_INFO *cmpiserv_stlp;
  struct REVERSE_MORTGAGE_INFO *cmpiserv_rmlp;
  LOAN_AMORT_INFO *cmpiserv_amortinfop;
  struct LOAN_BP_INFO *cmpiserv_bp_info;
  struct PIWB_INFO *cmpiserv_wbp;
  struct CMO_PIRESID_INFO *cmpiserv_resid_info;
  char *cmpiserv_swap_ref_id;
  int cmpiserv_accretbal_remterm;
  char *cmpiserv_expr_intswap;
  int cmpiserv_intsched_n_vals;
  double *cmpiserv_intsched_vals;
  char *cmpiserv_maxdraw_amt_toptkn;
  char *cmpiserv_default_lockout_toptkn;
  char *cmpiserv_draw_lockout_toptkn;
  char *cmpiserv_expr_termloan_nonpaym_intfrac;
  char *cmpiserv_expr_addl_schedp;
  char *cmpiserv_expr_addl_schedp_sac;
  struct CCF *cmpiserv_ccf_list;
  int cmpiserv_aggunion_id[3];
  struct PIK_INFO *cmpiserv_pikp;
  struct MB_DEFERINT *cmpiserv_deferintp;
  struct MB_DEFERPRN *cmpiserv_deferprnp;
  void *cmpiserv_notionalbalp;
  double cmpiserv_accretbal_factor;
  double cmpiserv_surv_factor;
  double cmpiserv_init_surv_factor;
  double cmpiserv_nonperf_deferint;
  double cmpiserv_n_units;
  int cmpiserv_nmon_till_1stpay;
  int cmpiserv_nmon_no_activity;
  int cmpiserv_int_reset_dd;
  double cmpiserv_vforb_accums[3];
  double cmpiserv_forb_accum_scalefac;
  double cmpiserv_arm_premod_grossrate;
  double cmpiserv_arm_premod_servrate;
  double cmpiserv_arm_csa;
  /* Scheduled weighted average lives by period, from 0 (owned). A cash
     pool's two fractions keep their own cells. */
  double *cmpiserv_sched_wals;
} CMO_PISERV_INFO;

/* A contributed cash flow of a pool. */
typedef struct CCF {
  struct CCF *ccf_next;
  char *ccf_name;
  double *ccf_v_balance;
  double *ccf_v_interest;
  double *ccf_v_principal;
} CCF;

typedef struct ARM_ROUND {
  struct ARM_ROUND *armr_next;
  int armr_method;
  double armr_unit;
  int armr_target;
} ARM_ROUND;

/* One adjustable-rate stage of a loan. */
/* One rate stage of an adjustable-rate or step-up loan. */
typedef struct ARM_INFO {
  struct ARM_INFO *armi_next;
  int armi_stage_start_mo;
  int armi_index; /* 9999 not given, -999 DUMMY */
  char armi_index_subname[30];
  char armi_amort_type; /* 99 not set */
  char armi_negam_limit_action;
  int armi_ntillreset; /* -999 not given, -998 synchronised with the pay date */
  int armi_resetper;
  int armi_paym_ntillreset;
  int armi_paym_resetper;
  int armi_can_negam;
  int armi_in_teaser;
  int armi_convertable;
  int armi_lookback;
  int armi_rounding_method; /* -1 none, 4 the rules of armi_roundp */
  int armi_recastper;
  int armi_init_recastper;
  double armi_index_multiplier; /* -1e20 not given, as the terms below */
  double armi_netmargin;
  double armi_caplife;
  double armi_capresetper;
  double armi_flrlife;
  double armi_flrresetper;
  double armi_max_negam;
  double armi_payment_cap;
  double armi_payment_floor;
  double armi_known_next_netrate;
  double armi_orig_grossrate;
  double armi_indexval;
  double armi_prev_indexval;
  double armi_minpmt_pct;
  double armi_init_percap;
  double armi_init_perflr;
  int armi_init_resetper;
  ARM_ROUND *armi_roundp;
  STEPUP_INFO *armi_stepup_info;
  CMO_PISERV_INFO *armi_piservp;
  double armi_subpool_frac;
  double armi_subpool_netrate;
  double armi_subpool_servrate;
} ARM_INFO;

/* The residual value of a loan; after its three given terms, the residual
   model's state of the current period. */
typedef struct CMO_PIRESID_INFO {
  double cmpiresid_startbal;       /* 1e-20: ROLL_FROM_PMT */
  int cmpiresid_pmt_sched_lv;      /* a schedule variable's number, or 0 */
  double cmpiresid_pmt_at_remterm; /* -1e-20: given as 0 */
  int cmpiresid_curper_update_collatper;
  double cmpiresid_curper_prev_bal;
  double cmpiresid_curper_accrued;
  double cmpiresid_curper_sched_pmt;
  double cmpiresid_curper_sched_endbal;
  double cmpiresid_curper_prep_pmt;
  double cmpiresid_curper_def_amt;
  double cmpiresid_curper_pmt_delayed;
  double cmpiresid_curper_pmt_lost;
  double cmpiresid_curper_pmt_recoved;
  double cmpiresid_curper_pmt_delaybal;
  double cmpiresid_curper_pmt_delaypmt;
} CMO_PIRESID_INFO;

typedef struct PIK_INFO {
  char *cm_pik_expr_rate;
  struct DAYCOUNT *cm_pik_daycountp;
  struct BUSINESSDAY *cm_pik_businessdayp;
  double cm_pik_start_bal; /* STARTBAL; 0 not given */
} PIK_INFO;

/* One status bucket of a loan-status record. */
typedef struct LOANSTATx {
  int loanstatx_n;
  int loanstatx_mos_delinq; /* 999: all remaining delinquency */
  double loanstatx_amount;
  double loanstatx_pmtdue;
  int loanstatx_sold_mos_ago;
  float loanstatx_sold_severity; /* percent */
  double loanstatx_actbal;
} LOANSTATx;

/* One status table for a delinquency start month. */
typedef struct CMO_LOANSTATX {
  struct CMO_LOANSTATX *cmoloanstatx_next;
  int cmoloanstatx_delinq_frommon;
  LOANSTATx cmoloanstatx_loanstatx;
} CMO_LOANSTATX;

#define LOANSTAT_N_STATUS 14
#define LOANSTAT_INTERNAL_INFO_SIZE 24

typedef struct LOANSTAT_INTERNAL_INFO {
  char loanstat_internal_info_buff[LOANSTAT_INTERNAL_INFO_SIZE];
} LOANSTAT_INTERNAL_INFO;

/* Loan status of a pool or of one month of a group. The internal area holds
   three 8-byte slots, read and written only through the accessors below:
   the table of LOANSTAT_N_STATUS per-status XRS fraction vectors (group
   records), the head of the CMO_LOANSTATX chain, and the loss amount. */
typedef struct LOANSTAT {
  LOANSTATx loanstat_vloanstatx[LOANSTAT_N_STATUS];
  LOANSTAT_INTERNAL_INFO loanstat_internal_info;
} LOANSTAT;

#ifdef __cplusplus
#include <cstring>
static_assert(sizeof(void *) == 8 && sizeof(double) == 8, "the internal area holds three 8-byte slots");
inline double **cm_loanstat_xrs_table(const LOANSTAT *ls) {
  double **v;
  memcpy(&v, ls->loanstat_internal_info.loanstat_internal_info_buff, sizeof v);
  return v;
}
inline void cm_loanstat_set_xrs_table(LOANSTAT *ls, double **v) {
  memcpy(ls->loanstat_internal_info.loanstat_internal_info_buff, &v, sizeof v);
}
inline CMO_LOANSTATX *cm_loanstat_xlist(const LOANSTAT *ls) {
  CMO_LOANSTATX *x;
  memcpy(&x, ls->loanstat_internal_info.loanstat_internal_info_buff + 8, sizeof x);
  return x;
}
inline void cm_loanstat_set_xlist(LOANSTAT *ls, CMO_LOANSTATX *x) {
  memcpy(ls->loanstat_internal_info.loanstat_internal_info_buff + 8, &x, sizeof x);
}
inline double cm_loanstat_loss_amt(const LOANSTAT *ls) {
  double d;
  memcpy(&d, ls->loanstat_internal_info.loanstat_internal_info_buff + 16, sizeof d);
  return d;
}
inline void cm_loanstat_set_loss_amt(LOANSTAT *ls, double d) {
  memcpy(ls->loanstat_internal_info.loanstat_internal_info_buff + 16, &d, sizeof d);
}
#endif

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
  char loandata_val_is_derived; /* bits: 1 derived, 2 map-legend names, 8 a TBA loan's */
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
  int pnote_main_as_collat; /* 1: the note stands for its loan in the collateral */
  char pnote_internal_info_buff[16];
} COMMERCIAL_PNOTE;

/* Descriptive codes, addresses, draw, balloon-extension, pay-day and TBA
   terms of a loan; the chains it heads are its own. */
#define LOANATTR_N_ACCRUE_DAYS 14
typedef struct LOANATTR {
  char loanattr_property[6];
  char loanattr_occupancy[6];
  char loanattr_loantype[6];
  char loanattr_purpose[6];
  char loanattr_source[6];
  char loanattr_feature[6];
  char loanattr_doc[6];
  char loanattr_recourse[6];
  char loanattr_lendertype[6];
  char loanattr_buydown[6];
  char loanattr_insurance[6];
  char loanattr_insurcode[6];
  char loanattr_servcode[6];
  char loanattr_capitalized[6];
  char loanattr_lien[6];
  char loanattr_times30[6];
  char loanattr_grade[6];
  char loanattr_ym[6];
  char *loanattr_userstr;
  char *loanattr_name;
  char *loanattr_address;
  char *loanattr_street_address;
  char *loanattr_city_address;
  int loanattr_n_balloon_extensions;
  struct BALLOON_EXTENSION *loanattr_vballoon_extensions; /* the shared empty marker when none */
  int loanattr_orig_balloon;
  int loanattr_draw_term;
  double loanattr_max_draw;   /* -1e-20 not given */
  double loanattr_cur_draw;
  double loanattr_actfactor;  /* 8888888 not given */
  double loanattr_v_accrue_days[LOANATTR_N_ACCRUE_DAYS];
  int loanattr_pay_dd;
  char loanattr_cash_dd;
  int loanattr_int_reset_dd;
  int loanattr_xlinkno;
  int loanattr_tba; /* 1 a TBA loan, 2 a TBA loan bought */
  char *loanattr_tba_loan_id;
  LOANDATA *loanattr_loandatap;
  COMMERCIAL_PROPERTY *loanattr_property_list;
  COMMERCIAL_PNOTE *loanattr_pnote_list;
  LOANDATA *loanattr_addl_attributes;
  LOANDATA *loanattr_userp;
  GEO_INFO *loanattr_geop;
  int loanattr_intrate_method;
  double loanattr_intrate_face;
  int loanattr_copln_future1;
  LOANDATA **loanattr_coplv_future1;
  struct LOANATTR *loanattr_rawp;
} LOANATTR;

/* Credit-default-swap terms of a pool. */
typedef struct CDSINFO {
  char *cdsinfo_fund_at_expr;
  char *cdsinfo_intshort_cap_expr;
} CDSINFO;

/* Parsed student-loan terms; the per-status fields have one entry per status. */
#define STL_N_STATUS 8
typedef struct PI_STUDENTLOAN_INFO {
  char *pistl_description;
  char *pistl_school_type;
  int pistl_sap_rebate_flag;
  int pistl_int_defers[STL_N_STATUS];
  int pistl_prn_defers[STL_N_STATUS];
  int pistl_capdeferints[STL_N_STATUS];
  double pistl_accrued_int;
  int pistl_intcap_period;
  int pistl_nmon_to_intcap;
  int pistl_status;
  char *pistl_sap_rate_expr;
  STEPUP_INFO *pistl_repay_stepup_info;
  LOAN_BP_INFO *pistl_bp_info;
} PI_STUDENTLOAN_INFO;

/* Terms put aside while a student loan is switched to repayment. */
typedef struct SAVE_STUDENTLOAN_INFO {
  int sstl_status;
  int sstl_nmon_to_repay;
  int sstl_nmon_to_intcap;
  int sstl_force_reset_at_repay;
  int sstl_nmon_to_status[STL_N_STATUS];
  int sstl_pi_remterm;
  double sstl_accrued_int;
  double sstl_pi_factors0;
  WSTL_STCHG *sstl_status_change_list;
} SAVE_STUDENTLOAN_INFO;

typedef struct STUDENTLOAN_INFO {
  PI_STUDENTLOAN_INFO stl_pistl;
  WORK_STUDENTLOAN_INFO stl_wstl;
  SAVE_STUDENTLOAN_INFO *stl_sstlp;
} STUDENTLOAN_INFO;

typedef struct PI_REVERSE_MORTGAGE_INFO {
  int pirml_type;
  int pirml_init_per;
  int pirml_sched_pmt_term;
  double pirml_sched_pmt_amt;
  double pirml_mip_rate;
  double pirml_growth_rate;
  int pirml_n_growth_rates;
  double *pirml_v_growth_rates;
  double pirml_servfee_amt;
  double pirml_max_claim_amt;
  double pirml_start_principal_limit;
  double pirml_start_available_loc;
} PI_REVERSE_MORTGAGE_INFO;

typedef struct CMOPI_REVERSE_MORTGAGE_INFO {
  CMOSTRAT *cmorml_max_claim_amt_stratp;
} CMOPI_REVERSE_MORTGAGE_INFO;

typedef struct WORK_REVERSE_MORTGAGE_INFO {
  double wrml_sched_pmt;
  double wrml_mip_pmt;
  double wrml_servfee_pmt;
  double wrml_fha_put_amt;
  double wrml_cur_principal_limit;
  double wrml_vdraw_pmt[2];
  double wrml_vcur_max_claim_amt[2];
  double wrml_vcur_available_loc[2];
  double wrml_vcur_init_available_loc[2];
} WORK_REVERSE_MORTGAGE_INFO;

typedef struct REVERSE_MORTGAGE_INFO {
  PI_REVERSE_MORTGAGE_INFO rml_pirml;
  CMOPI_REVERSE_MORTGAGE_INFO rml_cmopirml;
  WORK_REVERSE_MORTGAGE_INFO rml_wrml;
  PI_REVERSE_MORTGAGE_INFO *rml_init_pirmlp; /* terms of the initial period, or none */
} REVERSE_MORTGAGE_INFO;

/* Results of a bond's calls and puts, filled by the bond analytics. */
typedef struct BOND_CALLINFO {
  int bond_callinfo_n_calls;
  double *bond_callinfo_vyields_to_call;
  double *bond_callinfo_vmoddurn_to_call;
  double *bond_callinfo_vconvex_to_call;
  double *bond_callinfo_vwal_to_call;
  double *bond_callinfo_call_accrued_ints;
  int bond_callinfo_n_puts;
  double *bond_callinfo_vyields_to_put;
  double *bond_callinfo_vmoddurn_to_put;
  double *bond_callinfo_vconvex_to_put;
  double *bond_callinfo_vwal_to_put;
  double *bond_callinfo_put_accrued_ints;
} BOND_CALLINFO;

/* Bond terms of a pool that is a bond. */
typedef struct PIBOND_INFO {
  char pibond_nocall;
  int pibond_freq;
  int pibond_n_steps;
  long *pibond_step_dates;
  double *pibond_step_rates;
  int pibond_n_calls;
  long *pibond_call_dates;
  double *pibond_call_prices;
  int pibond_n_puts;
  long *pibond_put_dates;
  double *pibond_put_prices;
  int pibond_n_req_sinks;
  long *pibond_req_sink_dates;
  double *pibond_req_sink_prices;
  double *pibond_req_sink_princs;
  int pibond_n_opt_sinks;
  long *pibond_opt_sink_dates;
  double *pibond_opt_sink_prices;
  double *pibond_opt_sink_princs;
  int pibond_n_ext_dates;
  long *pibond_ext_dates;
  int pibond_n_supterms;
  char *pibond_supterm_codes;
  long *pibond_supterm_dates;
  double *pibond_supterm_values;
  int pibond_n_ratings;
  char *pibond_rating_agencies;
  char *pibond_rating_type_codes;
  long *pibond_rating_dates;
  char *pibond_ratings;
  char *pibond_shared_deriv_ids;
  char *pibond_deriv_back_ids;
  char *pibond_error_messages;
  BOND_CALLINFO *pibond_bondcall_infop;
} PIBOND_INFO;

/* Whole-business assets: income streams (formulas or leases) and expenses. */
typedef struct OCMO_PIWB_INCOME {
  char *ocmopiwbi_name;
  int ocmopiwbi_type; /* 1 a formula, 2 leases */
  char *ocmopiwbi_toptkn;
} OCMO_PIWB_INCOME;

typedef struct OCMO_PIWB_LEASE {
  int ocmopiwbl_origterm;
  int ocmopiwbl_remterm;
  int ocmopiwbl_offterm;
  int ocmopiwbl_pmtcalc_period;
  double ocmopiwbl_curpmt;
  char *ocmopiwbl_pmtcalc_toptkn;
} OCMO_PIWB_LEASE;

typedef struct PIWB_LEASE {
  struct PIWB_LEASE *piwbl_next;
  OCMO_PIWB_LEASE piwbl_ocmopiwbl;
  OCMO_PIWB_LEASE *piwbl_ocmopiwblp;        /* the public part in use */
  OCMO_PIWB_LEASE *piwbl_addlinfo_ocmopiwblp; /* a copy made for queries, or the public part */
} PIWB_LEASE;

typedef struct PIWB_LEASE_FCAST {
  struct PIWB_LEASE_FCAST *piwblf_next;
  PIWB_LEASE *piwblf_leasep;
  double piwblf_amt;
} PIWB_LEASE_FCAST;

typedef struct PIWB_INCOME {
  struct PIWB_INCOME *piwbi_next;
  OCMO_PIWB_INCOME piwbi_ocmopiwbi;
  OCMO_PIWB_INCOME *piwbi_ocmopiwbip;
  OCMO_PIWB_INCOME *piwbi_addlinfo_ocmopiwbip;
  PIWB_LEASE *piwbi_lease_list;
  int piwbi_as_princpmt;
  double piwbi_cur_amt;
  PIWB_LEASE_FCAST *piwbi_lease_fcast_list;
  PIWB_LEASE_FCAST *piwbi_cur_piwblfp;
} PIWB_INCOME;

typedef struct PIWB_EXPENSE {
  struct PIWB_EXPENSE *piwbe_next;
  char *piwbe_name;
  int piwbe_features;
  char *piwbe_toptkn;
  char *piwbe_paywhen_toptkn;
  double piwbe_pay_cap;
  double piwbe_cur_amt;
  double piwbe_pay_cap_remain;
} PIWB_EXPENSE;

typedef struct PIWB_INFO {
  PIWB_INCOME *piwb_income_list;
  PIWB_EXPENSE *piwb_expense_list;
  char *piwb_curval_toptkn;
  char *piwb_liqval_toptkn;
  double piwb_liqval_cur;
} PIWB_INFO;

#endif /* OCMO_DEAL_CMOLOAN_H */

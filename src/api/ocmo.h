/* Public interface of the deal library. Compiles as C and as C++. */
#ifndef OCMO_API_OCMO_H
#define OCMO_API_OCMO_H

#include <stddef.h>

#include "sys/errfcn.h"
#include "api/ocmobond.h"
#include "api/ocmostats.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ocmo_id of a live interface record. */
#define OCMO_VALID_ID 13579

typedef struct CMO CMO;
typedef struct OCMO OCMO;

/* What a caller learns about the last error of a deal. */
typedef struct ERRINFO {
  char *errinfo_errmsg;
  int errinfo_pars_errwhen; /* 2 deal definition, 3 deal update, 4 index history, 0 none */
  int errinfo_pars_recnum;
  int errinfo_pars_reccol; /* 1-based; 0 when there is no read position */
  char *errinfo_pars_fn;
  OCMO *errinfo_assoc_ocmop;
} ERRINFO;

/* Prepayment-penalty bits of a run: 256 and 8 ask for yield maintenance,
   4 for points, 2 ignores prepayment lockouts. */
#define OCMO_PREPAYPENALTY_VALID_BITS 959

/* Parts of the cash-flow assumptions that a run may carry. */
typedef struct CFASSUM_RATEMOD {
  int cfaratemod_applyto; /* mask of the loan classes it applies to; 255 all */
  int cfaratemod_method;
  int cfaratemod_ratebasis;
  int cfaratemod_nrate;
  double *cfaratemod_vrate; /* cfaratemod_nrate + 1 entries */
} CFASSUM_RATEMOD;

typedef struct CFASSUM_FORB_RECOV {
  int cfaforb_recov_nfrac;
  double *cfaforb_recov_vfrac;
} CFASSUM_FORB_RECOV;

/* One student-loan status: deferral, forbearance or income-based. */
typedef struct CFASSUM_STL_TSF {
  int cfastltsf_nfrac;
  double *cfastltsf_vfrac;
  int cfastltsf_npayfrac;
  double *cfastltsf_vpayfrac;
  int cfastltsf_max_remterm;
} CFASSUM_STL_TSF;

#define CFASSUM_STL_N_TSF 3
#define CFASSUM_STL_TSF_STATUS_DEFERRAL 0
#define CFASSUM_STL_TSF_STATUS_FORBEARANCE 1
#define CFASSUM_STL_TSF_STATUS_IBR 2
typedef struct CFASSUM_STL {
  CFASSUM_STL_TSF *cfastl_tsfp[CFASSUM_STL_N_TSF];
  int cfastl_tsf_max_remterm;
  int cfastl_capitalize_accum_deferint_at_default;
} CFASSUM_STL;

typedef struct CFASSUM_RML {
  int cfarml_loss_fcast_type;
  int cfarml_loss_draw_stop_lag;
  int cfarml_loss_servicer_advance_start_lag; /* 999 when made by the factory */
  int cfarml_loss_recov_lag;
} CFASSUM_RML;

/* Payment delays of residual cash flows; each vector holds its count + 1. */
typedef struct CFASSUM_RESID {
  int cfaresid_n_pmtdelay_term;
  int *cfaresid_v_pmtdelay_term;
  int cfaresid_max_pmtdelay_term;
  int cfaresid_n_pmtdelay_frac;
  double *cfaresid_v_pmtdelay_frac;
  int cfaresid_n_pmtdelay_hc_frac;
  double *cfaresid_v_pmtdelay_hc_frac;
} CFASSUM_RESID;

typedef struct CFASSUM_CFADJ {
  int cfadj_nfrac;
  double *cfadj_vfrac;
  int cfadj_basis;
} CFASSUM_CFADJ;

/* Kinds of the additional cash-flow adjustments; entry 6 has no kind. */
#define CFASSUM_N_CFADJ 7
#define OCMOCFADJ_ADDL_LOSS 0
#define OCMOCFADJ_ADDL_MISCINT 1
#define OCMOCFADJ_ADDL_PRINC 2
#define OCMOCFADJ_ADDL_FORB 3
#define OCMOCFADJ_ADDL_ADVANCE 4
#define OCMOCFADJ_ADDL_INTLOSS 5
#define CFASSUM_N_FORB_RECOV 3
#define OCMOFORBRECOV_TYPE_MATURED 0
#define OCMOFORBRECOV_TYPE_PREPAID 1
#define OCMOFORBRECOV_TYPE_DEFAULTED 2
#define OCMODELINQ_1MON 0
#define OCMODELINQ_2MON 1
#define OCMODELINQ_3MON 2
#define CFASSUM_N_BALLOON_EXTENSIONS 10
#define CFASSUM_N_SUBRECS 5

/* A balloon extension; see cmo_set_default_balloonext_flags. */
typedef struct BALLOON_EXTENSION {
  int balloonext_nmonths;
  int balloonext_amort_type;
  double balloonext_pct_extend;
  double balloonext_coupon_stepup;
  double balloonext_fee_pct;
  int balloonext_fee_apply;
  int balloonext_matured_nmonths;
  int balloonext_matured_anchor;
} BALLOON_EXTENSION;

/* A deal-determined assumption of a deal file, one of its list. */
typedef struct OCMODDA {
  struct OCMODDA *ocmodda_next;
  int ocmodda_type; /* 1 RECOV_LAG, 2 LOSS_SEVERITY, 3 FORB_RECOV */
  union {
    int ocmodda_param_intval;
    double ocmodda_param_dblval;
  } ocmodda_param;
} OCMODDA;

/* The caller's per-pool speed callback: it may rewrite the speeds of the
   interface record's assumptions for this pool. */
typedef void (*OCMO_SPEED_FCN)(OCMO *ocmop, void *pip, int ith_pool, int collat_curmonth, int n_speeds,
                               double *vspeeds);
/* The caller's index callback. */
typedef void (*OCMO_INDEX_FCN)(OCMO *ocmop, int ith_index);

/* Cash-flow assumptions of a run; the vectors are the caller's. Counted
   vectors hold their count + 1 elements. */
typedef struct CFASSUM {
  int cfa_speed_type;
  int cfa_n_speeds;
  double *cfa_vspeeds; /* read from element 1 */
  OCMO_INDEX_FCN cfa_index_fcn;
  OCMO_SPEED_FCN cfa_speed_fcn;
  void *cfa_speed_fcn_userp;
  int cfa_loss_type;
  int cfa_loss_n_defaults;
  double *cfa_loss_vdefaults;
  int *cfa_loss_vdeftypes;
  int cfa_loss_n_severity;
  double *cfa_loss_vseverity;
  int cfa_loss_n_intseverity;
  double *cfa_loss_vintseverity;
  int cfa_loss_recov_lag; /* the three recovery-pipeline vectors hold lag + 1 */
  double *cfa_loss_vpartliq_frac;
  double *cfa_loss_vinit_defaults;
  double *cfa_loss_vinit_severity;
  int cfa_loss_n_recov_lags;
  int *cfa_loss_vrecov_lags;
  int cfa_loss_servicer_advances;
  double cfa_loss_servicer_advance_p_frac;
  double cfa_loss_servicer_advance_i_frac;
  int cfa_loss_n_servicer_advance_frac;
  double *cfa_loss_vservicer_advance_p_frac;
  double *cfa_loss_vservicer_advance_i_frac;
  int cfa_loss_unsched_pay_dd;
  int cfa_loss_balloon_special;
  int cfa_loss_matur_special; /* bit 1: losses may run past maturity */
  int cfa_draw_type;
  int cfa_draw_n_rates;
  double *cfa_draw_vrates;
  int cfa_draw_basis;
  int cfa_include_prepaypenalty;
  int cfa_n_prepaypenalty_haircut_rates;
  double *cfa_vprepaypenalty_haircut_rates;
  int cfa_allow_monthly_prepay;
  int cfa_allow_monthly_default;
  int cfa_prepay_method;
  int cfa_revprp_method;
  int cfa_loss_severity_method;
  int cfa_loss_severity_forb_method;
  int cfa_loss_n_delayrec_frac;
  double *cfa_loss_vdelayrec_frac;
  int cfa_intloss_n_delayrec_frac;
  double *cfa_intloss_vdelayrec_frac;
  int cfa_reremic_cfs_special;
  int cfa_apply_contracted_balloon_extensions;
  int cfa_n_balloon_extensions;
  BALLOON_EXTENSION cfa_vballoon_extensions[CFASSUM_N_BALLOON_EXTENSIONS];
  int cfa_non_performing_n_flags;
  int *cfa_non_performing_vflags;
  int cfa_cure_non_performing;
  double cfa_cure_non_performing_haircut_frac;
  int cfa_ppc_curve_use;
  int cfa_cash_reduce_nfrac;
  double *cfa_cash_reduce_vfrac;
  int cfa_int_reduce_nrate;
  double *cfa_int_reduce_vrate;
  CFASSUM_CFADJ cfa_v_cfadj[CFASSUM_N_CFADJ];
  int cfa_force_loan_amort;
  CFASSUM_RATEMOD cfa_ratemod;
  CFASSUM_RATEMOD **cfa_v_addl_ratemodp;       /* ended by a NULL entry */
  CFASSUM_FORB_RECOV cfa_forb_recov;
  CFASSUM_FORB_RECOV **cfa_v_addl_forb_recovp; /* CFASSUM_N_FORB_RECOV entries */
  CFASSUM_STL *cfa_stlp;
  CFASSUM_RML *cfa_rmlp;
  CFASSUM_RESID *cfa_residp;
  int cfa_spserv_balance_basis;
  int cfa_spserv_collect_nfrac;
  double *cfa_spserv_collect_vfrac;
  int cfa_use_hist_delinq;
  int cfa_delinq_type; /* 1 the aggregate delinquency */
  int cfa_n_delinq_rates;
  double *cfa_vdelinq_rates;
  double *cfa_vdelinqmon_rates[3];
  int cfa_n_delinq_recov_frac;
  double *cfa_vdelinq_recov_frac;
  int cfa_total_repayment_rate;
  double cfa_total_repayment_cap_defaults_frac;
  void *cfa_ppmdlp;
  int cfa_draw_n_utilizations;
  double *cfa_draw_vutilizations;
  /* The five sub-records above as a copy took them by reference from its
     source (update mode): they stay the source's and are never freed here. */
  void *cfa_v_borrowed_subrecp[CFASSUM_N_SUBRECS];
} CFASSUM;

/* Callbacks a caller may hand to a run. The library passes them on as given. */
typedef int (*OCMO_OPTREDEEM_FCN)(OCMO *ocmop, void *userp);
typedef int (*OCMO_INFO_1PERIOD_FCN)(OCMO *ocmop, long curdate, int curper, int trper, int mode);
typedef int (*OCMO_POOL_CF_FCN)(OCMO *ocmop, void *pip, int ith_pool, double *vprincipal, double *vinterest,
                                double *vcashflow, double *vbalance, int collat_period);
typedef int (*OCMO_REPLACE_BUY_COLLAT_FCN)(OCMO *ocmop, void *rbcp);
typedef int (*OCMO_OVERRIDE_ASSET_CF_FCN)(OCMO *ocmop, void *pip);

/* ==== scenarios, result storage and index forecasts ==== */
/* Result vectors a run may keep per tranche. */
#define OCMO_N_OCMOT_VECTORS 154
/* Storage types of a cash-flow run; a tranche number stores that tranche. */
#define OCMOCFS_MEMSTORE (-2)
#define OCMOCFS_ONLYCOLLAT (-4)
#define OCMOCFS_ONLYTRANCHES (-5)
/* Statistics of caller-given cash flows in place of a tranche's. */
#define OCMO_TRANCHE_CF_OVERRIDE (-999)
/* Price/yield modes of ocmo_stats with names; flags 64, 128 and 256 may be added. */
#define OCMOPY_FORECASTED_CASHFLOWS 9
#define OCMOPY_FILL_STATSPARAM 10
#define OCMOPY_CALC_PRICE_OPTINT 11
/* The prepayment model's base case: keeps no scenario state. */
#define OCMO_CASHFLOWS_PPMDL_BASE_CASE_SCENARIO (-99)
/* inf_index_fcast_method: 0 monthly from the deal's first forecast date,
   1 monthly from inf_vindex_dates[1], 2 a date per rate, 3 rates for a
   portfolio's discount margin; 99 asks for averaged SOFR forward rates. */
#define OCMOINDEX_FCAST_DEFAULT_MONTHLY 0
#define OCMOINDEX_FCAST_MONTHLY_ANCHORED 1
#define OCMOINDEX_FCAST_EXPLICIT_DATES 2
#define OCMOINDEX_FCAST_FOR_PORTFOLIO_DM 3
#define OCMOINDEX_FCAST_SOFR_AVG_FORWARD 99

/* One sub-name of an index (the deal's own record). */
typedef struct INDEX_SUBINFO {
  struct INDEX_SUBINFO *index_subinfo_next;
  char index_subinfo_subname[30];
  int index_subinfo_1st_fcast_is_known;
  int index_subinfo_attribs;
  double index_subinfo_curval;
  double index_subinfo_latestval;
  double index_subinfo_tax_index;
  double index_subinfo_init_index;
} INDEX_SUBINFO;

/* Where a derived index comes from (the deal's own record). */
typedef struct OCMO_INDEX_DERIVED_INFO {
  int index_derivinf_from_indextype; /* -2: several sources */
  int *index_derivinf_from_v_indextypes;
  int index_derivinf_from_n_indextypes;
} OCMO_INDEX_DERIVED_INFO;

/* An index as the interface sees it (the deal's own record). */
typedef struct OCMO_INDEX {
  int index_referenced;
  char *index_name;
  char *index_full_name;
  INDEX_SUBINFO *index_subinfop;
  struct OCMO_INDEX_DERIVED_INFO *index_derived_infop;
  double index_curval;
  double index_initval;
  double index_taxval;
  long index_known_date;
  char *index_warn_msg;
  char index_reference_freq;
  char index_has_proxy;
} OCMO_INDEX;

/* A caller's forecast of one index. */
typedef struct OCMO_INDEX_FCAST {
  int inf_index_fcast_method;
  double *inf_vindex_rates;
  long *inf_vindex_dates; /* yyyymmdd */
  int inf_nindex_rates;
  int inf_index_determ_date_method;
  int inf_use_proxy;
} OCMO_INDEX_FCAST;

/* Extended facts of a deal: dates, control number and parties. */
typedef struct OCMO_XINFO {
  long xi_deal_effective_date;
  long xi_deal_terminate_date;
  long xi_collat_cutoff_date;
  long xi_reinv_end_date;
  unsigned long xi_cdi_ctrlno; /* 0: the deal file has none */
  unsigned long xi_latest_cdu_ctrlno;
  int xi_collat_determ_dd;
  char *xi_deal_trustee;
  char *xi_deal_trustee_indenture;
  char *xi_deal_trustee_owner;
  char *xi_deal_servicer;
  char *xi_deal_servicer_sub;
  char *xi_deal_servicer_special;
  char *xi_deal_collateral_manager;
  char *xi_deal_collateral_advisor;
  char *xi_deal_financial_advisor;
  char xi_deal_with_contr_cf; /* the deal runs on contributed cash flows */
  char xi_deal_use_pnote_main_as_collat; /* 1: the PNOTE main group stands for the collateral */
} OCMO_XINFO;

/* Distribution figures of a tranche's update line, one vector per kind. */
#define OCMO_N_TRANCHEDIST_VECTORS 27

/* A collateral group as callers see it: the leading fields of the deal's own
   group record, which the interface's group vector points to. */
#define OCMO_GRP_N_LOANSTAT_MONTHS 13
typedef struct COLLAT_GROUP {
  int grp_groupno;
  char grp_name[21];
  signed char grp_is_pseudo;
  unsigned char grp_is_ground_group;
  signed char grp_prospectus_group;
  struct PREPCURVE *grp_ppc_info;
  struct PREPCURVE *grp_draw_ppc_info;
  int grp_pricing_units;
  int grp_pricing_nspeed;
  int grp_pricing_draw_units;
  int grp_pricing_draw_nspeed;
  int grp_aggunion_id[3];
  double *grp_pricing_vspeed;
  double *grp_pricing_draw_rate_vspeed;
  double grp_mastserv_rate;
  double grp_trustee_rate;
  double grp_hazard_limit, grp_bankrp_limit, grp_fraud_limit;
  double grp_cdu_hazard_amt, grp_cdu_bankrp_amt, grp_cdu_fraud_amt;
  double grp_lastcdu_hazard_amt, grp_lastcdu_bankrp_amt, grp_lastcdu_fraud_amt;
  int grp_user_shiftint_nstepdowns;
  double *grp_user_shiftint_vstepdowns;
  struct LOANSTAT *grp_cdu_loanstat_list[OCMO_GRP_N_LOANSTAT_MONTHS];
  struct LOANSTAT *grp_lastcdu_loanstat_list[OCMO_GRP_N_LOANSTAT_MONTHS];
  double grp_pass_thru_rate;
  int grp_has_xrs;
  int grp_n_xrs;
  struct XRS **grp_v_xrsp;
  struct PREPHIST *grp_psa, *grp_cpr, *grp_speed_in_pricing_units;
  float *grp_1mo_psa_hist, *grp_1mo_cpr_hist, *grp_1mo_speed_in_pricing_units_hist;
  int grp_callable_by_investor;
  int grp_servicer_advance;
  char *grp_virtual_reremic;
  double grp_cdu_delinq_amt, grp_lastcdu_delinq_amt;
  double grp_origbal;
  struct POOL_INFO *grp_collat_wavg;
} COLLAT_GROUP;

/* Loan-level vector sets shown to pool callbacks; a forbearance set holds
   3 treatments of 5 vectors, slot = treatment * 5 + vector. */
#define OCMO_N_LOANCF_RML 8
#define OCMO_N_LOANCF_STL 9
#define OCMO_N_LOANCF_DELINQ 6
#define OCMO_N_LOANCF_CFADJ 7
#define OCMO_N_LOANCF_ADDL 10
#define OCMO_N_LOANCF_FORB 15
#define OCMO_N_LOANCF_RESID 3

/* Control records of the asset-override callbacks; owned by the record. */
typedef struct OCMO_OVRD_ASSET_PARSE_CONTROL {
  void *ovrdps_userp;
  int ovrdps_asset_type;
  int ovrdps_status;
  int ovrdps_n_req_attribs;
  int *ovrdps_v_req_attribs;
  double *ovrdps_v_req_attribs_vals;
  int ovrdps_ctrl_flag;
} OCMO_OVRD_ASSET_PARSE_CONTROL;

typedef struct OCMO_OVRD_ASSET_CF_CONTROL {
  void *ovrdcf_userp;
  int ovrdcf_status;
  int ovrdcf_n_req_vectors;
  int *ovrdcf_v_req_vectors;
  long ovrdcf_deal_required_base_determdate;
  int ovrdcf_ctrl_flag;
  long ovrdcf_asset_provided_base_paydate;
  double ovrdcf_asset_provided_face_amt;
} OCMO_OVRD_ASSET_CF_CONTROL;

/* Prepayment-model information. */
struct PPMDL_PARAMS;
typedef struct OCMO_PPMDL_INFO {
  struct PPMDL_PARAMS *ppi_pp;
  void *ppi_ppmdlp;
} OCMO_PPMDL_INFO;

/* The query record of the coded query interface: the caller writes the
   inputs, the query the results. Result vectors and texts are the deal's. */
typedef struct OCMOADDLINFO {
  struct POOL_INFO *inpval_pip;
  long inpval_date;
  int inpval_int;
  double inpval_dbl;
  char *inpval_str;
  void *inpval_ptr;
  int retval_int;   /* -32761 when not set */
  long retval_long; /* -33332761 when not set */
  double retval_dbl; /* -1e29 when not set */
  int *retval_int_array;
  long *retval_long_array;
  double *retval_dbl_array;
  char **retval_str_array;
  void **retval_ptr_array;
  char *retval_str;
  void *retval_ptr;
  char *retval_errmsg;
} OCMOADDLINFO;

struct OCMO_CURRENCY;
typedef int (*OCMO_FOREX_FCN)(OCMO *ocmop, struct OCMO_CURRENCY *from_currency, struct OCMO_CURRENCY *to_currency);
typedef void (*OCMO_OPINFO_GOVERN_LOANCF_FCN)(OCMO *ocmop, void *pip, void *infop);
/* The caller's progress report: (interface record, pool or none, event, count
   within it, 1 for the top deal, 1 in a present-value run, 0, 0); non-zero
   asks the run to stop. */
typedef int (*OCMO_LOAN_PROGRESS_FCN)(OCMO *ocmop, void *pip, int phase, int ith, int is_top, int pv_run, int zero1,
                                      int zero2);
typedef double (*OCMO_1INDEX_CALC_FCN)(OCMO *ocmop, int ith_index, long date);

/* The caller's waterfall-report request; months 0 = no bound. */
typedef struct OCMOWTR_CTRL {
  int ocmowtrc_report_on;
  int ocmowtrc_start_per;
  int ocmowtrc_end_per;
} OCMOWTR_CTRL;

/* One reported waterfall action, pointed at one month of the report. */
typedef struct OCMOWTR_ACTION {
  struct OCMOWTR_ACTION *ocmowtra_next;
  int ocmowtra_actno;
  char *ocmowtra_from;
  char *ocmowtra_to;
  char *ocmowtra_what;
  char *ocmowtra_as;
  double ocmowtra_amount;
  double *ocmowtra_frombal;
  int ocmowtra_lineno;
} OCMOWTR_ACTION;

struct OCMO {
  /* deal facts */
  char *ocmo_dealname;
  char *ocmo_deal_issuer;
  char *ocmo_deal_dealer;
  char *ocmo_deal_comment_str;
  char *ocmo_deal_modeling_notes_str;
  char *ocmo_deal_portfolio_str;
  struct OCMO_DEALPORTSTR_DECODE *ocmo_deal_portfolio_str_decode;
  char *ocmo_deal_userstr;
  int ocmo_deal_mode;
  int ocmo_collat_cluster_mode;
  int ocmo_deal_category;
  signed char ocmo_assetback_type;
  int ocmo_deal_restriction;
  int ocmo_not_at_trading_accuracy;
  int ocmo_no_payrules_modeled;
  int ocmo_remic_flag;
  int ocmo_settle_type;
  int ocmo_min_cf_vectsize;
  int ocmo_max_cf_vectsize;
  long ocmo_deal_settle_date;
  long ocmo_mkt_factors_date;
  long ocmo_deal_paid_down_date;
  long ocmo_tranche_fdate;
  long ocmo_collat_fdate;
  long ocmo_first_eventdate;
  long ocmo_next_eventdate;
  long ocmo_cdi_revised_date;
  long ocmo_cdu_asofdate;
  long ocmo_1st_speed_forecast;
  long ocmo_1st_index_forecast;
  int ocmo_pay_dd;
  int ocmo_recdate_delay;
  int ocmo_next_event_is_hist;
  int ocmo_collat_freq;
  int ocmo_collat_curmonth;
  double ocmo_deal_origbal;
  double ocmo_deal_curbal;
  int ocmo_remterm;
  int ocmo_cdu_warn;
  long ocmo_issue_cdu_date;
  long ocmo_base_cdu_date;
  long ocmo_latest_cdu_date;
  int ocmo_nmonths_hist;
  int ocmo_avail_known_cf_nmon;
  int ocmo_1st_speed_forecast_yymm;
  int ocmo_1st_index_forecast_yymm;
  long ocmo_collars_asof_date;
  long ocmo_first_payruledate;
  int ocmo_payrulefreq;
  int ocmo_have_residual;
  int ocmo_deal_nblocks;
  int ocmo_init_deal_nblocks;
  int ocmo_prephist_method;
  int ocmo_surplus_trancheno;
  double ocmo_accruedint_surplus;
  int ocmo_bv_clock_start;
  char ocmo_use_bv_method;
  char ocmo_have_special_redemption;
  char ocmo_deal_is_pure_io;
  char ocmo_deal_has_duplicated_reremics;
  char ocmo_deal_must_conv2pmt;
  int ocmo_index_reset_status;
  int ocmo_in_coupon_blackout;
  double ocmo_cashaccount_init;
  double ocmo_cashaccount_cur;
  OCMO_XINFO *ocmo_xinfop;
  /* indices */
  int ocmo_nindexes_referenced;
  int ocmo_max_n_index_info;
  struct OCMO_INDEX **ocmo_vindex_info;
  int ocmo_deal_has_mult_index_subinfos;
  char *ocmo_index_current_subname;
  /* tranches: per-tranche vectors, from 0 to ocmo_n_tranches plus the extra tranches */
  int ocmo_n_tranches;
  int ocmo_init_n_tranches;
  char **ocmo_tranche_names;
  char **ocmo_tranche_types;
  char **ocmo_tranche_cusips;
  char **ocmo_tranche_agents;
  double *ocmo_tranche_coupons;
  double *ocmo_tranche_cdu_coupons;
  double *ocmo_tranche_origbals;
  double *ocmo_tranche_orignotbals;
  double *ocmo_tranche_curbals;
  double *ocmo_tranche_cdu_factors;
  double *ocmo_tranche_start_factors;
  double *ocmo_tranche_accruedint_factors;
  double *ocmo_tranche_accruedints;
  double *ocmo_tranche_issueprices;
  double *ocmo_tranche_issueyields;
  double *ocmo_tranche_collars_lo;
  double *ocmo_tranche_collars_hi;
  int *ocmo_tranche_freqs;
  int *ocmo_tranche_delays;
  int *ocmo_tranche_recdelays;
  int *ocmo_tranche_nblocks;
  int *ocmo_tranche_everzs;
  int *ocmo_tranche_accruings;
  int *ocmo_tranche_mixeds;
  int *ocmo_tranche_entitleds;
  int *ocmo_tranche_callable_by_investor;
  int *ocmo_tranche_index_deps;
  char **ocmo_tranche_index_subnames;
  int *ocmo_tranche_pseudo_types;
  int *ocmo_tranche_notional_flags;
  int *ocmo_tranche_memstore_offsets;
  long *ocmo_tranche_dateds;
  long *ocmo_tranche_firstdates;
  long *ocmo_tranche_accrudates;
  long *ocmo_tranche_nextdates;
  long *ocmo_tranche_statedmatdates;
  /* pricing, redemption and deal lists */
  double ocmo_pricing_speed;
  int ocmo_pricing_units;
  int ocmo_pricing_0PSA_bv;
  int ocmo_have_prepayscript;
  int ocmo_have_optredeem;
  struct OPTREDEEM *ocmo_optredeems;
  struct OPTREDEEM *ocmo_cur_optredeem;
  struct TAX_TRUST *ocmo_tax_trust_list;
  struct EXPENSE *ocmo_expense_list;
  struct HEDGE *ocmo_hedge_list;
  double ocmo_pass_thru_rate;
  double ocmo_cdu_variance;
  int ocmo_cdu_auto;
  struct POOL_INFO *ocmo_collat_list;
  struct POOL_INFO *ocmo_collat_wavg;
  int ocmo_npips_reinv_collat;
  struct POOL_INFO **ocmo_vpips_reinv_collat;
  int ocmo_collat_need_explode;
  int ocmo_collat_did_explode;
  int ocmo_did_propagate_pass_thru;
  int ocmo_n_collat_transact_sets;
  struct OCMOTSET *ocmo_trans_setp;
  struct ABS_SUMMARY_INFO *ocmo_abs_summary_info;
  struct STANDARDVAR *ocmo_standardvar_info;
  int ocmo_n_classes;
  struct CLASS **ocmo_vclasses;
  struct CLASS *ocmo_root_classp;
  struct EXCHANGE *ocmo_exchanges;
  struct TRIGGER_INFO *ocmo_trigger_list;
  int ocmo_n_collat_grps;
  int ocmo_init_n_collat_grps;
  struct COLLAT_GROUP **ocmo_vcollat_grps; /* by group number; 0 is the whole collateral */
  /* deal tree links */
  OCMO *ocmo_topmost_ocmop;
  OCMO *ocmo_up_ocmop;
  void *ocmo_next_ocmop;
  struct POOL_INFO *ocmo_up_pip;
  int ocmo_deal_ith_next;
  int ocmo_deal_depth;
  /* credits, ratings and variables */
  int ocmo_n_credits;
  struct CREDIT **ocmo_vcredit_info; /* owned vector */
  int ocmo_n_rating_agencies;
  char **ocmo_vrating_agency_names; /* owned vector of the environment's texts */
  char **ocmo_vrating_agency_codes;
  int ocmo_n_symvars;
  char **ocmo_symvars_namelist; /* owned vector of the deal's texts */
  double *ocmo_symvars_start_vals;
  double *ocmo_tranchedist_vectors[OCMO_N_TRANCHEDIST_VECTORS];
  int ocmo_n_forex;
  struct CLUSTER *ocmo_clusterp;
  int ocmo_cluster_toplevel_only;
  OCMO_OVRD_ASSET_PARSE_CONTROL *ocmo_ovrd_asset_parse_ctrlp;
  OCMO_OVRD_ASSET_CF_CONTROL *ocmo_ovrd_asset_cf_ctrlp;
  /* the caller's options and callbacks */
  void *ocmo_user;
  int ocmo_return_if_error;
  int ocmo_do_optredeems[2];
  int ocmo_do_optsink;
  int ocmo_ignore_credits;
  int ocmo_ignore_credsupp_fully_insured;
  int ocmo_credsupp_exclude_defeased;
  int ocmo_credsupp_use_group_directed;
  int ocmo_credsupp_show_negative_values;
  int ocmo_cashflows_force_conv2pmt;
  int ocmo_cashflows_force_daycount_method;
  int ocmo_cashflows_force_businessday_method;
  int ocmo_disallow_cleanup;
  int ocmo_ignore_capflrs;
  int ocmo_ignore_index_capflrs;
  int ocmo_exclude_assets_from_collat_cfs;
  OCMO_OVERRIDE_ASSET_CF_FCN ocmo_override_asset_cf_fcn; /* turns threads off */
  void *ocmo_override_asset_cf_userp;
  OCMO_POOL_CF_FCN ocmo_override_pool_cf_fcn;
  OCMO_OPTREDEEM_FCN ocmo_optredeem_fcn;
  OCMO_INFO_1PERIOD_FCN ocmo_info_1period_fcn;
  int ocmo_info_1period_flag;
  OCMO_FOREX_FCN ocmo_forex_fcn;
  OCMO_REPLACE_BUY_COLLAT_FCN ocmo_replace_buy_collat_fcn;
  int ocmo_buy_collat_max_remterm;
  long ocmo_buy_collat_end_date;
  int ocmo_ith_scenario;
  int ocmo_retain_scenarios;
  char ocmo_select_ocmot_vectors[OCMO_N_OCMOT_VECTORS];
  int ocmo_select_ocmot_vect_default;
  long ocmo_latest_mb_date;
  int ocmo_n_cashflow_reinv_rates;
  double *ocmo_vcashflow_reinv_rates;
  int ocmo_prefund_loan_prep;
  int ocmo_prefund_loan_def;
  int ocmo_prefund_loan_payint;
  int ocmo_use_reremic_prev_cf_run_results;
  OCMO_OPINFO_GOVERN_LOANCF_FCN ocmo_opinfo_govern_loancf_fcn;
  OCMO_LOAN_PROGRESS_FCN ocmo_loan_progress_fcn;
  int ocmo_balloonext_nmonths_max;
  int ocmo_force_use_duebill;
  int ocmo_run_asset_cf_till_end;
  int ocmo_get_collat_cf_mode;
  char ocmo_collat_balloon_prin_per_rules;
  char ocmo_allow_aggmdr_pmt_mode;
  struct OCMOWTR_CTRL *ocmo_waterfall_report;
  CFASSUM ocmo_cfassum;
  /* model, solver and term vectors */
  OCMO_PPMDL_INFO *ocmo_ppmdl_infop;
  void *ocmo_ocmosolverp;
  int ocmo_pmt_to_pmt_mode; /* non-zero in payment-to-payment mode */
  double ocmo_collars_hi_limit_for_deal_effective_collars;
  int *ocmo_tranche_princ_lockouts;
  int *ocmo_tranche_princ_remterms;
  int *ocmo_tranche_int_remterms;
  int *ocmo_tranche_remterms;
  int *ocmo_tranche_issue_princ_remterms;
  int *ocmo_tranche_issue_int_remterms;
  double *ocmo_vsurplus;
  double *ocmo_vexpenses; /* owned; the deal borrows it */
  /* statistics settings */
  double ocmo_stats_pct_princ;
  double ocmo_stats_pct_int;
  struct OCMO_CURRENCY *ocmo_stats_force_currencyp;
  int ocmo_stats_force_daycount_method;
  int ocmo_stats_force_businessday_method;
  int ocmo_stats_force_business_center;
  int ocmo_calc_disc_margin;
  int ocmo_calc_disc_margin_index_lag;
  double ocmo_calc_disc_margin_index_floor;
  char ocmo_calc_disc_margin_first_period_index;
  char *ocmo_calc_disc_margin_index_subname;
  int ocmo_py_basis_use_bal;           /* 0 the tranche's own type, 1 notional, 2 principal */
  int ocmo_py_basis_use_original_face; /* 0 principal, 1 the tranche's own type, 2 notional */
  int ocmo_yldcrv_spread_method;
  int ocmo_yldcrv_n_nodes;
  double *ocmo_yldcrv_nodes;
  double *ocmo_yldcrv_vals;
  double ocmo_yldcrv_explicit;
  double ocmo_stats_tax_rate;
  double ocmo_stats_cf_cutoff;
  int ocmo_stats_yld_freq;
  int ocmo_stats_ignore_abpd_cfs;
  int ocmo_stats_calc_aux_vects[4];
  int ocmo_stats_access_known_cf_nmon;
  int ocmo_stats_treat_zero_face_as;
  OCMOSTATS_HORIZON *ocmo_stats_horizon;
  /* per-tranche results of the last statistics call */
  int ocmot_trancheno;
  int ocmot_days_accrued;
  int ocmot_days_till_nxtpay;
  struct OCMO_CURRENCY *ocmot_currencyp;
  long ocmot_factor_date;
  double ocmot_actual_factor;
  double ocmot_netmoney_factor;
  double ocmot_xxxxxxx;
  double ocmot_face;
  double ocmot_face_curbal;
  double ocmot_accrued;
  double ocmot_accrued_surplus;
  double ocmot_accrued100;
  double ocmot_price;
  double ocmot_pricei;
  double ocmot_price100;
  double ocmot_price100i;
  double ocmot_yield;
  double ocmot_spread;
  double ocmot_spread_maturity;
  double ocmot_wal;
  double ocmot_wal_int;
  double ocmot_wal_princ;
  double ocmot_wal_cf;
  double ocmot_wal_implied_balance;
  double ocmot_moddurn;
  double ocmot_convexity;
  double ocmot_princ_amt;
  double ocmot_int_amt;
  double ocmot_cost_amt;
  double ocmot_disc_margin;
  double ocmot_disc_margin_beq;
  int ocmot_disc_margin_index;
  int ocmot_lockout;
  int ocmot_princ_matures;
  int ocmot_matures;
  int ocmot_pre_entitled_offset;
  int ocmot_cashflows_forward;
  unsigned int ocmot_addlinfo;
  struct OCMOT_DETAIL *ocmot_result_detail[4];
  long *ocmot_vpayment_dates;
  double *ocmot_vectors[OCMO_N_OCMOT_VECTORS];
  double **ocmot_stl_status_vectors;
  double **ocmot_forb_resolv_vectors;
  double **ocmot_forb_recov_vectors;
  double **ocmot_residual_vectors;
  double *ocmot_aux_vectors[4];
  double *ocmot_vaddl_pmt_info;
  struct OCMOSTATS *ocmot_statsparam;
  /* tranche blocks */
  int ocmo_expand_bi_flt_info;
  struct BLOCK_INFO *ocmo_tranche_block_list;
  /* loan cash flows shown to the caller's pool callback; they point into pool state and are never freed through here */
  int ocmoloancf_timeseries_actual_remterm;
  int ocmoloancf_applyto;
  double ocmoloancf_init_frac;
  double *ocmoloancf_vprincipal;
  double *ocmoloancf_vinterest;
  double *ocmoloancf_vcashflow;
  double *ocmoloancf_vbalance;
  double *ocmoloancf_vservfeeamt;
  double *ocmoloancf_vdefaultamt;
  double *ocmoloancf_vgrossrate;
  double *ocmoloancf_vgrossmargin;
  double *ocmoloancf_vschedprincipal;
  double *ocmoloancf_vliquidated;
  double *ocmoloancf_vrecovered;
  double *ocmoloancf_vprepaypenalty;
  double *ocmoloancf_vprepaypenalty_points;
  double *ocmoloancf_vdraws;
  double *ocmoloancf_vperforming_bal;
  double *ocmoloancf_vnotional_bal;
  double *ocmoloancf_vcontrib_frac;
  double *ocmoloancf_voptimalint;
  double *ocmoloancf_vcds_notional_amort;
  double *ocmoloancf_vunrealized_writedownaccum;
  double *ocmoloancf_vimplied_writedown;
  double *ocmoloancf_vrml_cfvect[OCMO_N_LOANCF_RML];
  double *ocmoloancf_vstl_cfvect[OCMO_N_LOANCF_STL];
  double *ocmoloancf_vdelinq_cfvect[OCMO_N_LOANCF_DELINQ];
  double *ocmoloancf_vpikcurbal;
  double *ocmoloancf_vpikcuramt;
  double *ocmoloancf_vpikcurpmt;
  double *ocmoloancf_vcfadjvect[OCMO_N_LOANCF_CFADJ];
  double *ocmoloancf_vexcess_intloss;
  double *ocmoloancf_vaddl_cfvect[OCMO_N_LOANCF_ADDL];
  double *ocmoloancf_vballoon_as_prepay;
  double *ocmoloancf_days_accrued;
  double *ocmoloancf_deferint;
  double *ocmoloancf_accumdeferint;
  double ***ocmoloancf_forb_resolv_vectors; /* OCMO_N_LOANCF_FORB slots */
  double ***ocmoloancf_forb_recov_vectors;  /* OCMO_N_LOANCF_FORB slots */
  double **ocmoloancf_vresidual_cfvect;     /* OCMO_N_LOANCF_RESID vectors */
  /* internal members */
  OCMOADDLINFO *ocmo_addl_infop;
  struct OCMO_INDEX_FCAST *ocmo_index_fcastp;
  struct LOANDATA *ocmo_zipcode_related_loandatap;
  int ocmo_use_outsrc;
  void *ocmo_outsrcp;
  int ocmo_id;
  char *ocmo_dealname_orig;
  CMO *ocmo_cmop;
  int ocmo_deal_is_encrypted;
  struct OCMOMISC *ocmo_ocmomiscp;
  int ocmo_step;
  char ocmo_datebuff[20];
  char ocmo_pricebuff[50];
  int ocmo_cashflow_storagetype;
  int ocmo_pmt_to_pmt_ith_month;
  long ocmo_settle_date;
  OCMO_POOL_CF_FCN ocmo_pool_cf_fcn;
  OCMO_POOL_CF_FCN ocmo_coll_cf_fcn;
  OCMO_1INDEX_CALC_FCN ocmo_1index_calc;
  double *ocmo_memstore;
  long ocmo_deal_issue_date;
  double ocmo_cdu_max_tr_pct;
  int ocmo_cdu_max_tr_num;
  char ocmo_gnma_tape;
  char ocmo_deal_has_component_loans;
  char ocmo_real_collat_in_cdi;
  char ocmo_abs_summary_purpose;
  int ocmo_cdu_per;
  int ocmo_wrcollat_offset;
  void *ocmo_portf_ocmop;
  int ocmo_ith_pool;
  int ocmo_prepay_speed_lookback;
  void *ocmo_deal_is_partition_of;
  char ocmo_deal_using_mpi;
  char ocmo_deal_using_mpi_this_node;
  void *ocmo_mpi_commp;
  int ocmo_mpi_max_rank;
  int ocmo_cdu_yymm;
  int ocmo_latest_cdu_yymm;
  int ocmo_collars_asof_yymm;
  int ocmo_latest_mb_yymm;
  long ocmo_optredeem_1st_date;
  long ocmo_optredeem_did_date;
  long ocmo_optredeem_date;
  long *ocmo_index_date1;
  int ocmo_optredeem_also_collat;
  int ocmo_set_bal_to_notional;
  int ocmo_optredeem_exprs;
  int ocmo_optredeem_and_date;
  int ocmo_optredeem_and_expr;
  int ocmot_ncoups_shift;
  int ocmo_mem_i_mult;
  int ocmo_n_scenarios;
  int *ocmo_tranche_orig_losspositions;
  int *ocmo_tranche_cur_losspositions;
  int *ocmo_index_referenced;
  int *ocmo_tranche_notionals;
  int *ocmo_index_n_subinfos;
  double ocmo_optredeem_frac;
  double ocmot_curcoupon;
  double *ocmo_index_curval;
  double *ocmo_index_taxval;
  double **ocmo_vindexs;
  struct INDEX_SUBINFO **ocmo_index_subinfop;
  char **ocmo_index_warn_msg;
  char **ocmo_credits_namelist; /* owned vector of the deal's texts */
  char *ocmo_deal_fullname;
  char *ocmo_deal_trustee;
  char *ocmo_deal_servicer;
  /* per-tranche result vectors of the last statistics call */
  double *ocmot_vprincipal;
  double *ocmot_vinterest;
  double *ocmot_vcashflow;
  double *ocmot_vbalance;
  double *ocmot_vsurplus;
  double *ocmot_vschedprincipals;
  double *ocmot_vunschedprincipals;
  double *ocmot_vaccrdirprincipals;
  double *ocmot_vaccruedprincipals;
  double *ocmot_vnotional_bals;
  double *ocmot_vbegnotional_bals;
  double *ocmot_voptimalprincipals;
  double *ocmot_vlossprincipals;
  double *ocmot_vwritedowns;
  double *ocmot_vwritedownaccums;
  double *ocmot_voptimalinterests;
  double *ocmot_vintshortpaidbacks;
  double *ocmot_vintshortlosts;
  double *ocmot_vintshorttoaccums;
  double *ocmot_vintshortaccums;
  double *ocmot_vintwritedowns;
  double *ocmot_vprepaypenalty;
  double *ocmot_vexcessdefint;
  double *ocmot_vclass_prepaypcts;
  double *ocmot_vclass_entitleds;
  double *ocmot_vcollat_cfreinv;
  double *ocmot_vcollat_assetreinv;
  double *ocmot_vtaxpv;
  double *ocmot_vtaxqsi;
  double *ocmot_vtaxoid;
  double *ocmot_vtaxcf;
};

/* An effective-collar search's options: from collars_start_month on, every
   pool runs at the speed under trial. */
struct OCMO_TR_COLLARS;
typedef struct OCMO_COLLARS_CONTROL {
  int ocmoclrc_ignore_generalized_bullet_pmts;
  int ocmoclrc_collars_start_month;
  OCMO_SPEED_FCN ocmoclrc_collars_speed_fcn;
  int *ocmoclrc_result_v_tr_ncollars;
  struct OCMO_TR_COLLARS ***ocmoclrc_result_v_tr_vcollars;
} OCMO_COLLARS_CONTROL;

/* Non-zero result: the error is fatal. */
typedef int (*OCMO_ERRMSG_FCN)(void *userp, int errlevel, char *message, OCMO *ocmop);

/* The file cache that unrelated deals may share; the record is the caller's. */
struct XENV;
typedef struct OCMOMISC_CROSS_DEALS_CACHE {
  struct XENV *cross_deals_cache_datap;
} OCMOMISC_CROSS_DEALS_CACHE;

typedef void (*OCMO_PI_USER_FREE_FCN)(void *user);
/* The host's alternate-file callback gives the name to use for fn, or NULL
   when the file is not available. mode is NULL for an existence question;
   altfilep, when not NULL, is an OCMO_ALTFILE through which the host may
   hand the file's contents in windows instead of a file on disk. */
typedef char *(*OCMO_ALTFILE_FCN)(void *userp, const char *fn, const char *mode, void *altfilep);

/* One window of a file's contents handed by the host: the bytes from
   altfile_read_pos, altfile_buff_size of them in altfile_membuff. The
   library asks for altfile_read_size bytes; a call with altfile_read_pos at
   the file size and altfile_read_size 0 says that reading is complete. */
typedef struct OCMO_ALTFILE {
  size_t altfile_read_pos;
  size_t altfile_read_size;
  size_t altfile_file_size;
  size_t altfile_buff_size;
  char *altfile_membuff;
} OCMO_ALTFILE;

typedef void (*OCMO_PPMDL_TUNE_FCN)(void *userp);
typedef int (*OCMO_PARSE_CONTROL_FCN)(void *userp, OCMO *ocmop, int what);
typedef int (*OCMO_OVERRIDE_ASSET_PARSE_FCN)(OCMO *ocmop, void *ctrlp);
struct OCMO_CALL_START_CONTROL;
typedef int (*OCMO_CALL_START_FCN)(struct OCMO_CALL_START_CONTROL *callctlp);

typedef struct OCMOMISC_ALTERUSE {
  char *altu_base_cdi_path;
  char *altu_base_cdu_path;
  char *altu_single_tranche_only;
  char *altu_predefined_vars;
  char *altu_addl_required_loandata;
  OCMO_ALTFILE_FCN altu_altfile_fcn;
  void *altu_altfile_userp;
  OCMO_ERRMSG_FCN altu_errmsg_fcn;
  void *altu_errmsg_userp;
  OCMOMISC_CROSS_DEALS_CACHE *altu_cross_deals_cachep;
  void *altu_mbspool_cache;
  char *altu_ppmdl_finetune;
  char *altu_ppmdl_dirpath;
  OCMO_PPMDL_TUNE_FCN altu_ppmdl_tune_fcn;
  int altu_ppmdl_type;
  int altu_ppmdl_ratetype;
  int altu_pars_topdeal_only; /* negative: also skip the collateral */
  int altu_ignore_block_accum_shortfalls;
  int altu_use_mbspool_cache;
  int altu_extended_callable_flag;
  int altu_run_taxable_cf;
  int altu_indexdeps_all;
  int altu_cda_use;
  long altu_ignore_cdu_paydate_after;
  int altu_accept_partial_cdu;
  int altu_limit_hist_lookback;
  int altu_use_musip;
  int altu_yldcrv_nodes; /* bits 1, 2, 4, 8: 3, 7, 1 and 20 year treasury nodes */
  /* Non-zero: deals with a clean-up call run with the whole result store
     (a child deal only when the value is 990). */
  int altu_cleanup_accuracy_required;
  int altu_allow_child_cf_access; /* 1, 2; bit 128 also grants scenario cash flows */
  int altu_allow_access_known_cf_nmon;
  int altu_latest_report_info;
  char **altu_override_cdu_paths; /* "A=path" absolute, "R=path" under the CDU directory */
  char **altu_addl_currency_files;
  OCMO **altu_loc_cache_ocmop;
  OCMO_PARSE_CONTROL_FCN altu_parse_control_fcn;
  void *altu_parse_control_userp;
  OCMO_OVERRIDE_ASSET_PARSE_FCN altu_override_asset_parse_fcn;
  int altu_override_asset_accepted;
  void *altu_override_asset_parse_userp;
  OCMO_CALL_START_FCN altu_call_start_fcn;
  void *altu_call_start_userp;
  int altu_parallel_mode; /* 1 the distributed mode, which this build does not offer */
  int altu_parallel_mode_partition_type;
  int altu_max_n_addl_items[3];
  int altu_v_max_threads[4];
  OCMO_PI_USER_FREE_FCN altu_pi_user_free_fcn;
  /* Unlocks the debt-service report: a run whose ocmo_select_ocmot_vect_default
     equals this code writes the report (scenario 0, deals whose rules pay
     coupons); minus the code selects the extended vector set alone. 0 means
     the default, ALTU_DEBT_SERVICE_CODE_DEFAULT; a code from -2 to 2 is an
     ordinary vector-set value and unlocks nothing. */
  int altu_debt_service_code;
} OCMOMISC_ALTERUSE;

#define ALTU_DEBT_SERVICE_CODE_DEFAULT 46283

/* Bit of altu_allow_child_cf_access that also opens scenario cash flows. */
#define ALTU_ALLOW_CHILD_SCEN_CF 128
#define ALTU_YLDCRV_ALSO3YR 1
#define ALTU_YLDCRV_ALSO7YR 2
#define ALTU_YLDCRV_ALSO1YR 4
#define ALTU_YLDCRV_ALSO20YR 8

/* The caller's pool user data: called with the update date (y 0) it gives the
   pool's data; with date 0 and y -1 it releases the data it gave. */
typedef void *(*OCMO_USERDATA_FCN)(OCMO *ocmop, long date, void *pip, int x, int y, void *userp, double frac);

typedef struct OCMOMISC_ALTERCOLLAT {
  int altc_ignore_wala;
  int altc_ignore_age;
  int altc_ignore_curpmt;
  int altc_wala_avg_clamp;
  int altc_clear_arm_params;
  int altc_include_prepaypenalty; /* only the bits of 0x3BF */
  int altc_prepricing_reremic;
  int altc_ignore_real_collat;
  int altc_use_raw_opinfo;
  int altc_loanattr_info;
  int altc_tenantname_info;
  int altc_loandata_info;
  int altc_use_supp_data;
  OCMO_USERDATA_FCN altc_userdata_fcn;
  void *altc_userdata_userp;
  int altc_reremic_info_from;
  int altc_pnote_main_as_collat;
} OCMOMISC_ALTERCOLLAT;

typedef struct OCMOMISC_ALTEROPT {
  int alto_keep_underlying_pass_thru;
  int alto_keep_duplicated_reremics;
  int alto_keep_independent_groups;
  int alto_keep_valueless_abs_summary_infos;
  int alto_dont_optimize_rules;
  int alto_optimize_allpool_cfspeed;
  int alto_ignore_paiddown_collat;
  int alto_ignore_descriptive_info; /* bit set */
  int alto_optimize_loandata_access;
  int alto_use_mbspool_addl_files;
  double alto_explode_contribution_min;
} OCMOMISC_ALTEROPT;

typedef long (*OCMO_CLUSTER_CFTYPE_FCN)(void *pip);
typedef int (*OCMO_CLUSTER_USER_FCN)(void *pip, void *userp);
typedef void (*OCMO_CLUSTER_USER_FREE_FCN)(void *userp);

/* Pool clustering options with the gross-rate and remaining-term grids. */
typedef struct CLUSTER {
  int cluster_ngrossrates;
  int cluster_nremterms;
  int cluster_nwalas;
  int cluster_nnetrates;
  double *cluster_vgrossrates;
  int *cluster_vremterms;
  int cluster_with_details;
  int cluster_arm_reset_detail;
  int cluster_n_arm_margins;
  int cluster_pct_detail;
  int cluster_with_amort_sched;
  int cluster_draw;
  int cluster_prepaypenalty;
  int cluster_dont_separate_paiddown;
  OCMO_CLUSTER_CFTYPE_FCN cluster_user_cftype_fcn;
  OCMO_CLUSTER_USER_FCN cluster_user_fcn;
  OCMO_CLUSTER_USER_FREE_FCN cluster_user_free_fcn;
} CLUSTER;

typedef int (*OCMO_INSTRUCT_FCN)(OCMO *ocmop, void *infop, void *userp);
typedef double (*OCMO_INSTRUCT_INDEX_FCN)(OCMO *ocmop, void *infop, void *userp);
typedef double (*OCMO_CDI_USER_FCN)(void *userp, const char *name, double *args, int nargs);
typedef int (*OCMO_PARSE_PROGRESS_FCN)(OCMO *ocmop, const char *dealname, int stage);

/* The library's private area of the options record. */
typedef struct MISC_INTERNAL_INFO {
  double internal_info_align;
  char internal_info_buff[100];
} MISC_INTERNAL_INFO;

/* Options of a deal load. The record and what it points to must outlive the deal. */
typedef struct OCMOMISC {
  int ocmomisc_use_duebill;
  int ocmomisc_use_hist; /* 999 all; -999, 1000, 1001 and negative values have special meanings */
  int ocmomisc_use_vindex0;
  int ocmomisc_newdeal_idx;
  int ocmomisc_hide_errmsgs;
  int ocmomisc_clamp_floaters;
  int ocmomisc_make_collat_tranche;
  int ocmomisc_make_xrs_tranche;
  int ocmomisc_closing_sched_case;
  int ocmomisc_explode_pools;
  int ocmomisc_settle_with_cdu_date;
  int ocmomisc_seek_cdi_collat_assumption;
  int ocmomisc_trading_accuracy_not_required;
  int ocmomisc_accept_currency;
  int ocmomisc_accept_extended_index_list;
  int ocmomisc_override_max_cf_vectsize; /* positive or -9988: fixed; else minus the extra periods */
  int ocmomisc_error_checking_level;
  int ocmomisc_index_forecast_resolution;
  int ocmomisc_read_whole_idx_file;
  int ocmomisc_instruct_latest_cdu_yymm;
  int ocmomisc_use_outsrc;
  int ocmomisc_nuservals;
  double *ocmomisc_uservals;
  OCMO_CDI_USER_FCN ocmomisc_cdi_user_fcn;
  OCMOMISC_ALTERCOLLAT ocmomisc_altercollat;
  OCMOMISC_ALTEROPT ocmomisc_alteropt;
  OCMOMISC_ALTERUSE ocmomisc_alteruse;
  CLUSTER ocmomisc_cluster;
  char *ocmomisc_idx_directory;
  char *ocmomisc_idx_filename;
  char *ocmomisc_merge_into_cdi;
  char *ocmomisc_isr_fn;
  OCMO_PARSE_PROGRESS_FCN ocmomisc_parse_progress_fcn;
  OCMO_INSTRUCT_FCN ocmomisc_instruct_body_fcn;
  OCMO_INSTRUCT_FCN ocmomisc_instruct_trblk_fcn;
  OCMO_INSTRUCT_FCN ocmomisc_instruct_trblk_updt_fcn;
  OCMO_INSTRUCT_FCN ocmomisc_instruct_sched_fcn;
  OCMO_INSTRUCT_FCN ocmomisc_instruct_collat_fcn;
  OCMO_INSTRUCT_INDEX_FCN ocmomisc_instruct_index_fcn;
  char *ocmomisc_instruct_out_fn;
  void *ocmomisc_outsrcp; /* the caller's OUTSRC_FCNS */
  void *ocmomisc_user;
  /* where a failed load stopped; the texts are the record's own */
  int ocmomisc_pars_errwhen; /* 5: the record was refused by its check */
  int ocmomisc_pars_recnum;
  int ocmomisc_pars_reccol;
  char *ocmomisc_pars_fn;
  char *ocmomisc_pars_errmsg1;
  char *ocmomisc_pars_errmsg2;
  char *ocmomisc_pars_errmsg3;
  char *ocmomisc_pars_errrec;
  OCMO *ocmomisc_pars_err_ocmop;
  long ocmomisc_deal_settle_date;
  long ocmomisc_tranche_fdate;
  int ocmomisc_do_save_resid_info;
  MISC_INTERNAL_INFO ocmomisc_internal_info;
} OCMOMISC;

/* The library's view of ocmomisc_internal_info.internal_info_buff. */
typedef struct CMO_OCMOMISC_INTERNAL_INFO {
  double internal_info_align;
  OCMOMISC *misc_orig_ocmomiscp; /* the record's own address when the library made it */
  int misc_setup_mode;           /* 0 never set up, 1 "MINIMAL", 2 "TYPICAL" */
} CMO_OCMOMISC_INTERNAL_INFO;

/* ==== the caller's outsourcing table ==== */
/* A slot returns an int and stores the function's result through the
   address it gets after the function's own arguments. The slots whose
   functions are told by later Parts are held in this generic form: the
   caller stores its function cast to OUTSRC_FCN, the library casts it back
   to the function's own form before calling it. */
typedef int (*OUTSRC_FCN)(void);
typedef int (*OUTSRC_FREE_FCN)(OCMO **loc_ocmop);
typedef int (*OUTSRC_DEAL_FCN)(OCMOMISC *ocmomiscp, char *dir_prefix, char *dealname, int deal_mode,
                               long settle_date, OCMO **loc_ocmop);

typedef struct OUTSRC_FCNS {
  OUTSRC_DEAL_FCN outsrc_ocmo_deal;
  OUTSRC_FCN outsrc_ocmo_cashflows;
  OUTSRC_FCN outsrc_ocmo_stats;
  OUTSRC_FREE_FCN outsrc_ocmo_free;
  OUTSRC_FCN outsrc_ocmo_tranchenum;
  OUTSRC_FCN outsrc_ocmo_index_set;
  OUTSRC_FCN outsrc_ocmo_tr_date2month;
  OUTSRC_FCN outsrc_ocmo_tr_month2date;
  OUTSRC_FCN outsrc_ocmo_month2date;
  OUTSRC_FCN outsrc_ocmo_date2month;
  OUTSRC_FCN outsrc_ocmo_fmtdate;
  OUTSRC_FCN outsrc_ocmo_tr_fmtdate;
  OUTSRC_FCN outsrc_ocmo_set_pmt_to_pmt_mode;
  OUTSRC_FCN outsrc_ocmo_pay_1period;
  OUTSRC_FCN outsrc_ocmo_tranche_blocks;
  OUTSRC_FCN outsrc_ocmo_forward_settle_date;
  OUTSRC_FCN outsrc_ocmo_count_npools;
  OUTSRC_FCN outsrc_ocmo_collat_type;
  OUTSRC_FCN outsrc_ocmo_get_schedule;
  OUTSRC_FCN outsrc_ocmo_schedule_dependency;
  OUTSRC_FCN outsrc_ocmo_index_name;
  OUTSRC_FCN outsrc_ocmo_use_bv_coll;
  OUTSRC_FCN outsrc_ocmo_get_collat_cf;
  OUTSRC_FCN outsrc_ocmo_date_convert;
  void *outsrc_user;
} OUTSRC_FCNS;

/* ==== call start ==== */
/* Which public function is starting. */
typedef enum OCMO_FCN_ID {
  OCMO_FCNID_OCMO_DEAL = 0,
  OCMO_FCNID_OCMO_CASHFLOWS = 1,
  OCMO_FCNID_OCMO_FREE = 2,
  OCMO_FCNID_FREE_STRUCT_OCMOMISC = 3,
  OCMO_FCNID_OCMO_USE_BV_COLL = 4
} OCMO_FCN_ID;

/* The argument of the caller's call-start callback. */
typedef struct OCMO_CALL_START_CONTROL {
  OCMOMISC *callctl_ocmomiscp; /* for calls that have no OCMO yet */
  OCMO *callctl_ocmop;
  OCMO_FCN_ID callctl_fcnid;
  void *callctl_userp; /* altu_call_start_userp */
} OCMO_CALL_START_CONTROL;

/* ==== library lifecycle ==== */
typedef enum OCMO_State { OCMO_STATE_PRE_INIT = 0, OCMO_STATE_INITIALIZED = 1, OCMO_STATE_FINALIZED = 2 } OCMO_State;

typedef struct OCMO_ENV {
  OCMO_State initialized;
  int mpi_mode;
} OCMO_ENV;

typedef int OCMOENVKEY;

/* The argument of a distributed worker's entry point. */
typedef struct OCMO_WORKER_CONTROL {
  int (*wrkrctl_call_start_fcn)(OCMO_CALL_START_CONTROL *callctlp);
  void *wrkrctl_call_start_userp;
} OCMO_WORKER_CONTROL;

/* A currency known to the environment; curr_index is its row and column in
   the exchange-rate table. */
typedef struct OCMO_CURRENCY {
  struct OCMO_CURRENCY *curr_next;
  char *curr_name;
  char *curr_code;
  int curr_num;
  char *curr_symb_local;
  char *curr_symb_intl;
  char curr_symb_precedes;
  int curr_index;
} OCMO_CURRENCY;

/* Optional redemptions and ABS summary items of a deal, as callers read them. */
typedef struct OCMO_DATATYPE {
  int dt_datatype;
  int dt_precision;
} OCMO_DATATYPE;

struct MISCVAL;
struct FOOTNOTE_INFO;

typedef struct OPTR_OWNER {
  int optro_type;
  int optro_num;
} OPTR_OWNER;

typedef struct OPTRW_GROUP_FRAC {
  double optrwgf_frac;
  int *optrwgf_nums; /* ended by -1 */
  int optrwgf_use_begin_frac;
} OPTRW_GROUP_FRAC;

#define OPTRWTF_MAX_TRANCHES 1024
typedef struct OPTRW_TRANCHE_FRAC {
  double optrwtf_frac;
  int optrwtf_nums[OPTRWTF_MAX_TRANCHES + 1];
} OPTRW_TRANCHE_FRAC;

typedef struct OPTRW_CUSTOM_FRAC {
  struct OPTRW_CUSTOM_FRAC *optrwcf_next;
  char *optrwcf_name;
  double optrwcf_frac;
  char *optrwcf_expr_toptkn;
} OPTRW_CUSTOM_FRAC;

typedef struct OPTR_WHEN {
  double optrw_deal_frac;
  double optrw_supported_deal_frac;
  double optrw_coll_frac;
  double optrw_begin_coll_frac;
  OPTRW_GROUP_FRAC *optrw_group_fracp;
  OPTRW_TRANCHE_FRAC *optrw_tranche_fracp;
  OPTRW_CUSTOM_FRAC *optrw_custom_fracp;
  long optrw_date;
  char *optrw_expr_toptkn;
  char *optrw_addl_cond_expr_toptkn;
  char *optrw_addl_cond_name;
  int optrw_before_payrules;
  int optrw_paymonth_only;
  int optrw_multcon_flag;
  long optrw_todo_date;
} OPTR_WHEN;

#define OPTR_MAX_TARGETS 1026
typedef struct OPTR_TARGET {
  int optrt_type;
  int optrt_nums[OPTR_MAX_TARGETS + 2];
  int optrt_as_termination;
} OPTR_TARGET;

typedef struct OPTR_PRICE {
  char *optrp_prn_toptkn;
  char *optrp_int_toptkn;
  char *optrp_fee_toptkn;
} OPTR_PRICE;

typedef struct OPTR_DISTR {
  int optrd_prn_type;
  int optrd_int_type;
  char *optrd_payrules;
} OPTR_DISTR;

typedef struct OPTR_STATUS {
  long optrs_1st_date;
  long optrs_1st_date_ignore_addl_condition;
  long optrs_did_date;
  long optrs_fully_did_date;
  double optrs_prn_price;
  double optrs_int_price;
  double optrs_fee_price;
} OPTR_STATUS;

typedef struct OPTREDEEM {
  struct OPTREDEEM *optr_next;
  char optr_name[21];
  int optr_optrno;
  int optr_type;
  int optr_subtype;
  char *optr_full_name;
  char *optr_description;
  OPTR_OWNER optr_owner;
  OPTR_WHEN optr_when;
  OPTR_TARGET optr_target;
  OPTR_PRICE optr_price;
  OPTR_DISTR optr_distr;
  OPTR_STATUS optr_status;
  OPTR_STATUS optr_cdu_status;
  struct MISCVAL *optr_miscval_list;
} OPTREDEEM;

typedef struct ABS_SUMMARY_INFO {
  struct ABS_SUMMARY_INFO *absi_next;
  char *absi_name;      /* the dictionary's */
  char *absi_full_name; /* the dictionary's */
  char *absi_sameas_dealname;
  int absi_type;
  OCMO_DATATYPE absi_datatype;
  int absi_cdecl;
  int absi_trancheno;
  int absi_tranchenotype;
  unsigned char absi_data_in_cdi;
  unsigned char absi_internal;
  unsigned char absi_mkabs_rolled;
  unsigned char absi_have_data;
  struct FOOTNOTE_INFO *absi_footnote_list;
  int absi_footnote;
  union {
    int intval;
    double dblval;
    double *vdblval;
  } absi_data;
  long long absi_data_cdudate;
  char *absi_eval_toptkn;
} ABS_SUMMARY_INFO;

/* Payment blocks of a tranche as the interface reports them. */
struct DEAL_CLASS;
struct OCMO_BDCOMB;

/* The leading fields of a business-day rule. */
typedef struct OCMO_BUSINESSDAY {
  signed char ocmobd_method;
  int ocmobd_count;
  struct OCMO_BDCOMB *ocmobd_bdcomb_list;
} OCMO_BUSINESSDAY;

/* The leading fields of a group's pass-through strip. */
typedef struct OCMOXRS {
  int ocmoxrs_groupno;
  int ocmoxrs_xrsno;
  double ocmoxrs_pass_thru_rate;
} OCMOXRS;

/* One entry of a block's cap-floor schedule. */
typedef struct BLOCK_CAPFLR {
  long capflr_date;
  char capflr_cap_prev;
  char capflr_floor_prev;
  double capflr_cap;
  double capflr_cap_prev_const;
  double capflr_floor;
  double capflr_floor_prev_const;
  double capflr_reset;
} BLOCK_CAPFLR;

/* Stage keys of a block-stage transition, and the bits of bst_apply_flags. */
#define BLKSTAGE_N_KEYS 13
#define BLKSTAGE_KEY_GIVEN 1
#define BLKSTAGE_KEY_VALUE 2
#define BLKSTAGE_KEY_FORMULA 4

typedef struct BLOCK_INFO BLOCK_INFO;

/* A later stage of a block: what its explicit keys set. */
typedef struct BLKSTAGE_TRANSITION_INFO {
  char *bst_name;
  long bst_date;
  char *bst_when_expr;
  char bst_triggered;
  char bst_apply_flags[BLKSTAGE_N_KEYS];
  BLOCK_INFO *bst_info_bip;
} BLKSTAGE_TRANSITION_INFO;

/* Sentinels of the coupon fields. */
#define BI_FLT_NO_INDEX_FLOOR 8888888.0
#define BI_FLT_INDEX_COLL_NETRATE 9991

/* One payment block of a tranche. Texts marked owned and the two vectors
   belong to the record; the rest points into the deal. */
struct BLOCK_INFO {
  BLOCK_INFO *bi_next;
  int bi_blockno;
  int bi_groupno;
  int bi_xrs_groupno;
  struct DEAL_CLASS *bi_classp;
  double bi_orig_bal;
  double bi_start_factor;
  double bi_prev_start_factor;
  double bi_accruedint_factor;
  int bi_is_notional; /* 0 NO .. 7 GROUP */
  int bi_ntl_n_ref_items;
  int *bi_ntl_v_ref_itemnos;
  char *bi_ntl_formula_begin;
  char *bi_ntl_formula_end;
  double bi_ntl_frac;
  int bi_notional_with_schedule;
  int bi_schedule_no;
  int bi_accrues;
  int bi_princfreq;
  int bi_intfreq;
  int bi_intoffset;
  int bi_intresetfreq;
  int bi_first_intreset_period;
  double bi_princfrac;
  double bi_intfrac;
  int bi_intdelay;
  int bi_in_blackout;
  int bi_in_coupon_blackout;
  int bi_use_factor;
  int bi_daycount_method;
  OCMO_BUSINESSDAY bi_businessday_info;
  char *bi_bd_center_name;
  char bi_info_flags; /* bit 1: excluded from credit support */
  int bi_use_coupon;
  double bi_curcoupon;
  double bi_cdu_couponcap_rate;
  int bi_entitled_to_nxtpmt;
  int bi_floater;
  int bi_flt_indextype;
  int bi_flt_index_lag;
  char *bi_flt_index_subname; /* owned */
  double bi_flt_index_curval;
  double bi_flt_slope;
  double bi_flt_const;
  double bi_flt_index_ceiling;
  double bi_flt_index_floor;
  int bi_flt_const_schedule_no;
  int bi_flt_index_ceiling_schedule_no;
  char *bi_flt_cap_expr;
  char *bi_flt_floor_expr;
  char *bi_flt_string; /* owned */
  double bi_flt_floor;
  double bi_flt_cap;
  int bi_days_accrued;
  int bi_delaydays;
  int bi_cap_exceeded;
  int bi_flr_exceeded;
  long bi_dated;
  long bi_firstdate;
  long bi_accrudate;
  long bi_nxtdate;
  long bi_idxdate;
  long bi_settledate;
  long bi_creation_date;
  int bi_ncapflrs;
  BLOCK_CAPFLR *bi_vcapflrs;
  char *bi_couponcap_string;
  int bi_couponcap_daycount_method;
  int bi_couponcap_businessday_method;
  int bi_couponcap_shortfall_payback;
  int bi_business_center; /* 0 NYC, 1 LON, 2 TKB, 3 UNKNOWN */
  int bi_support_basis_groupno;
  int bi_support_basis_senior_groupno;
  int bi_how_int_paid_in_payrules;
  int bi_n_ocmoxrsp;
  OCMOXRS **bi_v_ocmoxrsp; /* owned vector */
  int bi_n_blkstage_transitionp;
  BLKSTAGE_TRANSITION_INFO **bi_v_blkstage_transitionp; /* owned, with its entries */
};

typedef void (*OCMO_DEAL_ERRDIE_FCN)(OCMO *ocmop, ERRINFO *errinfop);

ERRINFO *ocmo_errinfo(OCMO *ocmop);
long ocmo_YyyyMmDd_today(void);
long ocmo_YyyyMmDd_addmo(long date, int nmonths, int unused);
OCMO_GLOBAL_ERRDIE_FCN ocmo_set_global_errfcn(OCMO_GLOBAL_ERRDIE_FCN fcn);
OCMO_DEAL_ERRDIE_FCN ocmo_set_deal_errfcn(OCMO *ocmop, OCMO_DEAL_ERRDIE_FCN fcn);
/* For use inside a callback: the library raises the error once the callback returns. */
void ocmo_raise_errdie(OCMO *ocmop, ERRINFO *errinfop);
/* Dated exchange rates of a currency pair, from inside the forex function:
   n_rates + 1 dates (the first 0, then ascending) and rates; 0 or -1. */
int ocmo_currency_set(OCMO *ocmop, struct OCMO_CURRENCY *from_currencyp, struct OCMO_CURRENCY *to_currencyp,
                      int n_rates, long *v_dates, double *v_rates);
/* Index forecasts: n_index monthly rates of index ith_index (rate 0 is not
   used when there are two or more), meant for the caller's index function;
   or the forecast the caller wrote into ocmo_index_fcastp. */
void ocmo_index_set(OCMO *ocmop, int ith_index, int n_index, double *index_vect);
void ocmo_set_index_forecast(OCMO *ocmop, int ith_index);
/* 1 when the STATSPARAM's forward part holds the regular (duebill 0) or the
   due-bill average-life accumulation. */
int ocmo_statsparam_has_wal_accum(OCMO *ocmop, OCMOSTATS *ocmostatsp, int duebill);
/* Inside a cash-flow run: the caller's speed function for one pool, and the
   caller's pool and collateral cash-flow callbacks. */
void ocmo_pool_speed_fcn(OCMO *ocmop, void *pip, int ith_pool);
void ocmo_pool_cf_driver(OCMO *ocmop, void *pip, int ith_pool, double *vprincipal, double *vinterest,
                         double *vcashflow, double *vbalance, int collatper);
void ocmo_coll_cf_driver(OCMO *ocmop, void *pip, int ith_pool, double *vprincipal, double *vinterest,
                         double *vcashflow, double *vbalance, int collatper);
/* Statistics of a share of one tranche from a price, yield, spread or
   margin given in mode_py; 0 done (some results may be 9999999), 1 error. */
int ocmo_stats(OCMO *ocmop, int tranche_number, double face_amount, int mode_py, double py_val);
/* Library lifecycle and environment attributes. */
void ocmo_init(void);
int ocmo_initialized(void);
int ocmo_finalized(void);
void ocmo_finalize(void);
int ocmo_env_set_attr(OCMOENVKEY key, int value, char *errbuff);
int ocmo_env_get_attr(OCMOENVKEY key, int *valuep, char *errbuff);
/* The deal name that asks ocmo_deal for a deal without deal files. */
char *ocmo_dummy_dealname(int future_int);
void ocmo_worker(OCMO_WORKER_CONTROL *wrkrctlp);
/* Options records and the interface-structure factory. */
OCMOMISC *ocmo_setup_ocmomiscp(OCMOMISC *ocmomiscp, int ocmomisc_setup_mode);
OCMOMISC *ocmo_check_ocmomiscp(OCMOMISC *ocmomiscp);
void *ocmo_make_struct(OCMO *ocmop, int make_struct_type, const char *input_string, char **loc_err_buff);
/* Loading a deal: null on failure, the reason in the options record. */
OCMO *ocmo_deal(OCMOMISC *ocmomiscp, char *dir_prefix, char *dealname, int deal_mode, long settle_date,
                int ngrossrates, int nremterms, double *vgrossrates, int *vremterms);
OCMO *ocmo_parse(char *dir_prefix, char *dealname, int deal_mode, int ngrossrates, int nremterms,
                 double *vgrossrates, int *vremterms);
/* Freeing interface records and structures. */
void ocmo_free(OCMO **loc_ocmop);
int ocmo_free_struct(OCMO *ocmop, int make_struct_type, void **loc_struct);
/* Frees a cached agency-pool connection; the holder becomes null. */
void ocmo_free_mbspool_cache(char **loc_cache);

/* Reported prepayment rates; 99999 is not available. */
typedef struct PREPHIST {
  float prep_1mo;
  float prep_3mo;
  float prep_6mo;
  float prep_9mo;
  float prep_12mo;
  float prep_life;
} PREPHIST;

/* A pool or loan of a deal's collateral. Members that point to the
   library's own records are pointers to incomplete types here; the servicing
   record begins with the fields of PISERV_INFO. Unset markers: -999 in int
   terms, -1e20 in doubles. */
typedef struct POOL_INFO {
  struct POOL_INFO *pi_next;
  char *pi_user;
  int pi_agency;
  signed char pi_category;
  char pi_pnum[21]; /* a 6-character pool number may hold "@" and a CUSIP behind its end */
  char pi_type[21];
  char pi_state[3];
  char pi_zipcode[6];
  signed char pi_balloon_sched;
  signed char pi_balloon_io;
  signed char pi_amort_type;
  signed char pi_coupon_is_wac; /* 0 none, 1 WAC, 2 ADDON, 3 UP_FRONT_FEE */
  signed char pi_gtpm_flag;
  signed char pi_explodable; /* 99: a pool built by clustering, owned by the optimised list */
  signed char pi_std_delay;
  signed char pi_ndays_reinv;
  signed char pi_component_loan;
  signed char pi_daycount_method;
  signed char pi_businessday_method;
  signed char pi_serv_daycount_method;
  signed char pi_serv_businessday_method;
  int pi_origterm;
  int pi_remterm;
  int pi_bvremterm;
  int pi_balloon;
  int pi_noamort_mos;
  int pi_gtpm_term;
  int pi_age_since_issue;
  int pi_wala;
  int pi_wala_raw;
  int pi_cftype;
  double pi_factors[4];
  double pi_netcoupon;
  double pi_origbal;
  double pi_servfee;
  double pi_bvservfee;
  double pi_pctprincipal;
  double pi_pctinterest;
  double pi_fractopdeal;
  double pi_curbal;
  double pi_curpmt;
  double pi_bv_cap;
  double pi_bv_factor;
  double pi_init_bv_factor;
  double pi_gtpm_init_coup;
  double pi_gtpm_rise;
  double *pi_bv_factors;
  double *pi_xrs_frac;
  int pi_groupno;
  PREPHIST pi_psa;
  PREPHIST pi_cpr;
  struct LOANATTR *pi_loanattrp;
  struct LOANSTAT *pi_loanstatp;
  struct YIELDMAINT *pi_ymp;
  struct ARM_INFO *pi_armp;
  struct PIBOND_INFO *pi_pibondp;
  struct CMO_PISERV_INFO *pi_servp; /* read through PISERV_INFO from outside */
  float pi_orig_ltv;
  float pi_amort_ltv;
  float pi_ltv;
  OCMO *pi_ocmop;
  OCMO *pi_down_ocmop;
  void *pi_endpad; /* the child deal, or the address of pi_pnum as a marker */
  struct MBWORK *pi_workp;
  struct PICLUSTER *pi_clusterp;
  char *pi_internalp; /* a PI_INTERNAL, or one of the two shared placeholders */
} POOL_INFO;

/* The caller's view of a pool's servicing record: its leading fields and a
   block the interface never reads. It is larger than the record behind it,
   so the library allocates the larger of the two. */
typedef struct PISERV_INFO {
  double piserv_mastserv_rate;
  double piserv_trustee_rate;
  double piserv_swap_ref_pct;
  char *piserv_expr_grossrate;
  char *piserv_expr_servfee;
  char *piserv_expr_index_multiplier;
  char *piserv_expr_netmargin;
  char *piserv_expr_resetper;
  char *piserv_expr_paym_resetper;
  char *piserv_expr_caplife;
  char *piserv_expr_capresetper;
  char *piserv_expr_flrresetper;
  char *piserv_expr_flrlife;
  char *piserv_expr_paym_cap;
  char *piserv_expr_minpmt_pct;
  char *piserv_expr_curpmt;
  char *piserv_expr_amort;
  char *piserv_expr_lossamt;
  char *piserv_expr_addlcash;
  char *piserv_expr_maxdraw;
  char *piserv_expr_loanrule;
  int piserv_non_performing;
  int piserv_loan_freq;
  int piserv_nmon_till_nextpay;
  int piserv_sched_n_vals;
  double *piserv_sched_vals;
  int piserv_prefund_end_per;
  char *piserv_raw_collat_string;
  double piserv_cash_subaccount_frac[2];
  POOL_INFO *piserv_swap_ref_pip;
  signed char piserv_contrib_type;
  struct OCMO_CURRENCY *piserv_loan_currencyp;
  double piserv_currency_swap_rate;
  struct OCMO_CDSINFO *piserv_cdsinfop;
  POOL_INFO *piserv_split_from_pip;
  char piserv_internal_use[520];
} PISERV_INFO;

#ifdef __cplusplus
}
#endif

#include "api/ocmocf.h"

#endif /* OCMO_API_OCMO_H */

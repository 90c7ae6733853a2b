/* Public interface of the deal library. Compiles as C and as C++. */
#ifndef OCMO_API_OCMO_H
#define OCMO_API_OCMO_H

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
  int cfaratemod_nrate;
  double *cfaratemod_vrate;
} CFASSUM_RATEMOD;

typedef struct CFASSUM_FORB_RECOV {
  int cfaforb_recov_nfrac;
  double *cfaforb_recov_vfrac;
} CFASSUM_FORB_RECOV;

/* One student-loan transfer status: deferral, forbearance or income-based. */
typedef struct CFASSUM_STL_TSF {
  int cfastltsf_nfrac;
  double *cfastltsf_vfrac;
  double *cfastltsf_vpayfrac;
} CFASSUM_STL_TSF;

#define CFASSUM_STL_N_TSF 3
typedef struct CFASSUM_STL {
  CFASSUM_STL_TSF *cfastl_tsfp[CFASSUM_STL_N_TSF];
  int cfastl_tsf_max_remterm;
} CFASSUM_STL;

typedef struct CFASSUM_RML {
  double cfarml_draw_rate;
} CFASSUM_RML;

typedef struct CFASSUM_RESID {
  int cfaresid_n_pmtdelay;
  int *cfaresid_v_pmtdelay_term;
  double *cfaresid_v_pmtdelay_frac;
  double *cfaresid_v_pmtdelay_hc_frac;
} CFASSUM_RESID;

typedef struct CFASSUM_CFADJ {
  int cfadj_nfrac;
  double *cfadj_vfrac;
  int cfadj_basis;
} CFASSUM_CFADJ;

#define CFASSUM_N_CFADJ 7
#define CFASSUM_N_FORB_RECOV 3

/* Cash-flow assumptions of a run. */
typedef struct CFASSUM {
  int cfa_prepay_method;
  int cfa_include_prepaypenalty;
  int cfa_use_hist_delinq;
  int cfa_n_delinq_rates;
  double *cfa_vdelinq_rates;
  double *cfa_vdelinqmon_rates[3];
  void *cfa_speed_fcn_userp;
  void *cfa_ppmdlp;
  double *cfa_draw_vutilizations;
  int cfa_n_speeds;
  double *cfa_vspeeds;
  double *cfa_loss_vdefaults;
  int *cfa_loss_vdeftypes;
  double *cfa_loss_vseverity;
  double *cfa_loss_vintseverity;
  double *cfa_loss_vinit_defaults;
  double *cfa_loss_vinit_severity;
  double *cfa_loss_vdelayrec_frac;
  double *cfa_intloss_vdelayrec_frac;
  double *cfa_draw_vrates;
  double *cfa_vprepaypenalty_haircut_rates;
  int *cfa_loss_vrecov_lags;
  char *cfa_non_performing_vflags;
  double *cfa_loss_vpartliq_frac;
  double *cfa_cash_reduce_vfrac;
  double *cfa_int_reduce_vrate;
  double *cfa_vdelinq_recov_frac;
  CFASSUM_RATEMOD cfa_ratemod;
  CFASSUM_RATEMOD **cfa_v_addl_ratemodp;       /* ended by a NULL entry */
  CFASSUM_FORB_RECOV **cfa_v_addl_forb_recovp; /* CFASSUM_N_FORB_RECOV entries */
  CFASSUM_STL *cfa_stlp;
  CFASSUM_RML *cfa_rmlp;
  CFASSUM_RESID *cfa_residp;
  double *cfa_loss_vservicer_advance_p_frac;
  double *cfa_loss_vservicer_advance_i_frac;
  CFASSUM_FORB_RECOV cfa_forb_recov;
  double *cfa_spserv_collect_vfrac;
  CFASSUM_CFADJ cfa_v_cfadj[CFASSUM_N_CFADJ];
} CFASSUM;

/* Callbacks a caller may hand to a run. The library passes them on as given. */
typedef int (*OCMO_OPTREDEEM_FCN)(OCMO *ocmop, void *userp);
typedef int (*OCMO_INFO_1PERIOD_FCN)(OCMO *ocmop, int period, int flag);
typedef int (*OCMO_POOL_CF_FCN)(OCMO *ocmop, void *pip, int ith_pool, double *vprincipal, double *vinterest,
                                double *vcashflow, double *vbalance, int collat_period);
typedef int (*OCMO_REPLACE_BUY_COLLAT_FCN)(OCMO *ocmop, void *rbcp);

struct OCMO {
  int ocmo_id;
  CMO *ocmo_cmop;
  OCMO *ocmo_up_ocmop;
  struct POOL_INFO *ocmo_up_pip;
  int ocmo_return_if_error;
  int ocmo_ith_scenario;
  int ocmo_step;
  CFASSUM ocmo_cfassum;
  int ocmo_use_reremic_prev_cf_run_results;
  /* run options handed to every deal of the tree before a run */
  int ocmo_do_optredeems[2];
  int ocmo_do_optsink;
  OCMO_OPTREDEEM_FCN ocmo_optredeem_fcn;
  OCMO_INFO_1PERIOD_FCN ocmo_info_1period_fcn;
  int ocmo_info_1period_flag;
  int ocmo_ignore_index_capflrs;
  int ocmo_ignore_capflrs;
  int ocmo_ignore_credits;
  int ocmo_ignore_credsupp_fully_insured;
  int ocmo_credsupp_exclude_defeased;
  int ocmo_credsupp_use_group_directed;
  int ocmo_cashflows_force_daycount_method;
  int ocmo_cashflows_force_businessday_method;
  int ocmo_disallow_cleanup;
  OCMO_POOL_CF_FCN ocmo_override_pool_cf_fcn;
  OCMO_REPLACE_BUY_COLLAT_FCN ocmo_replace_buy_collat_fcn;
  int ocmo_buy_collat_max_remterm;
  long ocmo_buy_collat_end_date;
  int ocmo_n_cashflow_reinv_rates;
  double *ocmo_vcashflow_reinv_rates;
  double ocmo_prefund_loan_prep;
  double ocmo_prefund_loan_def;
  double ocmo_prefund_loan_payint;
  int ocmo_balloonext_nmonths_max;
};

/* Defaults of a balloon extension; see cmo_set_default_balloonext_flags. */
typedef struct BALLOON_EXTENSION {
  int balloonext_nmonths;
  double balloonext_pct_extend;
  int balloonext_amort_type;
  double balloonext_coupon_stepup;
  double balloonext_fee_pct;
  int balloonext_fee_apply;
  int balloonext_matured_nmonths;
  long balloonext_matured_anchor;
} BALLOON_EXTENSION;

/* Non-zero result: the error is fatal. */
typedef int (*OCMO_ERRMSG_FCN)(void *userp, int errlevel, char *message, OCMO *ocmop);

/* The file cache that unrelated deals may share; the record is the caller's. */
struct XENV;
typedef struct OCMOMISC_CROSS_DEALS_CACHE {
  struct XENV *cross_deals_cache_datap;
} OCMOMISC_CROSS_DEALS_CACHE;

typedef void (*OCMO_PI_USER_FREE_FCN)(void *user);
typedef int (*OCMO_ALTFILE_FCN)(void *userp, const char *fn, const char *mode, void *altfilep);

typedef struct OCMOMISC_ALTERUSE {
  OCMO_ERRMSG_FCN altu_errmsg_fcn;
  void *altu_errmsg_userp;
  int altu_ppmdl_type;
  char *altu_ppmdl_finetune;
  int altu_ppmdl_ratetype;
  char *altu_ppmdl_dirpath;
  int altu_v_max_threads[4];
  OCMO **altu_loc_cache_ocmop;
  OCMOMISC_CROSS_DEALS_CACHE *altu_cross_deals_cachep;
  int altu_allow_child_cf_access; /* 1, 2; bit 128 also grants scenario cash flows */
  char *altu_single_tranche_only;
  int altu_max_n_addl_items[4];
  int altu_pars_topdeal_only; /* negative: also skip the collateral */
  char *altu_base_cdi_path;
  char *altu_base_cdu_path;
  char **altu_override_cdu_paths; /* "A<sep>path" absolute, "R<sep>path" under the CDU directory */
  int altu_yldcrv_nodes;          /* bits 1, 2, 4, 8: 3, 7, 1 and 20 year treasury nodes */
  int altu_limit_hist_lookback;
  int altu_extended_callable_flag;
  int altu_run_taxable_cf;
  OCMO_PI_USER_FREE_FCN altu_pi_user_free_fcn;
  OCMO_ALTFILE_FCN altu_altfile_fcn;
  void *altu_altfile_userp;
} OCMOMISC_ALTERUSE;

/* Bit of altu_allow_child_cf_access that also opens scenario cash flows. */
#define ALTU_ALLOW_CHILD_SCEN_CF 128
#define ALTU_YLDCRV_ALSO3YR 1
#define ALTU_YLDCRV_ALSO7YR 2
#define ALTU_YLDCRV_ALSO1YR 4
#define ALTU_YLDCRV_ALSO20YR 8

typedef int (*OCMO_USERDATA_FCN)(OCMO *ocmop, int what, void *pip, int x, int y, void *userp, double frac);

typedef struct OCMOMISC_ALTERCOLLAT {
  int altc_include_prepaypenalty;
  OCMO_USERDATA_FCN altc_userdata_fcn;
  void *altc_userdata_userp;
} OCMOMISC_ALTERCOLLAT;

typedef struct OCMOMISC_ALTEROPT {
  int alto_explode_contribution_min;
  int alto_dont_optimize_rules;
  int alto_ignore_paiddown_collat;
} OCMOMISC_ALTEROPT;

/* Pool clustering options with the gross-rate and remaining-term grids. */
typedef struct CLUSTER {
  int cluster_ngrossrates;
  double *cluster_vgrossrates;
  int cluster_nremterms;
  int *cluster_vremterms;
  int cluster_draw;
  int cluster_prepaypenalty;
} CLUSTER;

typedef int (*OCMO_INSTRUCT_FCN)(OCMO *ocmop, void *infop, void *userp);
typedef double (*OCMO_CDI_USER_FCN)(void *userp, const char *name, double *args, int nargs);
typedef int (*OCMO_PARSE_PROGRESS_FCN)(OCMO *ocmop, const char *dealname, int stage);

/* Options of a deal load. The record and what it points to must outlive the deal. */
typedef struct OCMOMISC {
  int ocmomisc_use_hist; /* -999, 1000, 1001 and negative values have special meanings */
  char *ocmomisc_idx_directory;
  char *ocmomisc_idx_filename;
  int ocmomisc_use_duebill;
  int ocmomisc_use_vindex0;
  int ocmomisc_newdeal_idx;
  int ocmomisc_hide_errmsgs;
  int ocmomisc_error_checking_level;
  int ocmomisc_nuservals;
  double *ocmomisc_uservals;
  int ocmomisc_settle_with_cdu_date;
  int ocmomisc_trading_accuracy_not_required;
  int ocmomisc_accept_currency;
  int ocmomisc_accept_extended_index_list;
  int ocmomisc_make_collat_tranche;
  int ocmomisc_closing_sched_case;
  int ocmomisc_explode_pools;
  int ocmomisc_clamp_floaters;
  int ocmomisc_seek_cdi_collat_assumption;
  int ocmomisc_read_whole_idx_file;
  int ocmomisc_index_forecast_resolution;
  OCMO_INSTRUCT_FCN ocmomisc_instruct_body_fcn;
  OCMO_INSTRUCT_FCN ocmomisc_instruct_trblk_fcn;
  OCMO_INSTRUCT_FCN ocmomisc_instruct_trblk_updt_fcn;
  OCMO_INSTRUCT_FCN ocmomisc_instruct_sched_fcn;
  OCMO_INSTRUCT_FCN ocmomisc_instruct_collat_fcn;
  OCMO_INSTRUCT_FCN ocmomisc_instruct_index_fcn;
  int ocmomisc_instruct_latest_cdu_yymm;
  OCMO_CDI_USER_FCN ocmomisc_cdi_user_fcn;
  OCMO_PARSE_PROGRESS_FCN ocmomisc_parse_progress_fcn;
  char *ocmomisc_merge_into_cdi;
  int ocmomisc_override_max_cf_vectsize; /* positive or -9988: fixed; else minus the extra periods */
  char *ocmomisc_isr_fn;
  char *ocmomisc_instruct_out_fn;
  OCMOMISC_ALTERCOLLAT ocmomisc_altercollat;
  OCMOMISC_ALTEROPT ocmomisc_alteropt;
  OCMOMISC_ALTERUSE ocmomisc_alteruse;
  CLUSTER ocmomisc_cluster;
  /* internal area: how the record was set up (0 not by the initialiser) */
  int ocmomisc_internal_setup_mode;
} OCMOMISC;

typedef struct OCMO_CURRENCY {
  char curr_code[4];
} OCMO_CURRENCY;

typedef void (*OCMO_DEAL_ERRDIE_FCN)(OCMO *ocmop, ERRINFO *errinfop);
typedef void (*OCMO_GLOBAL_ERRDIE_FCN)(char *message);

ERRINFO *ocmo_errinfo(OCMO *ocmop);
long ocmo_YyyyMmDd_today(void);
long ocmo_YyyyMmDd_addmo(long date, int nmonths, int unused);
OCMO_GLOBAL_ERRDIE_FCN ocmo_set_global_errfcn(OCMO_GLOBAL_ERRDIE_FCN fcn);
OCMO_DEAL_ERRDIE_FCN ocmo_set_deal_errfcn(OCMO *ocmop, OCMO_DEAL_ERRDIE_FCN fcn);
/* For use inside a callback: the library raises the error once the callback returns. */
int ocmo_raise_errdie(OCMO *ocmop, ERRINFO *errinfop);

#ifdef __cplusplus
}
#endif

#endif /* OCMO_API_OCMO_H */

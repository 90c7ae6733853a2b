// The deal model: the deal record, its environment, thread control and the
// records of tranches and payment blocks. Records here are zeroed on
// allocation and copied bytewise, so they stay plain.
#ifndef OCMO_DEAL_CMO_H
#define OCMO_DEAL_CMO_H

#include <stdint.h>

#include "sys/portable.h"
#include "sys/commutil.h"
#include "sys/datecalc.h"
#include "api/ocmo.h"
#include "deal/cmoloan.h"

struct CMOISR;
struct DATAPIPE;
typedef struct DEALREF DEALREF;

/* Scratch text buffers: the size of one, and the number an environment may
   allocate before a self-checking deal reports a leak. */
#define CMO_TMPBUFF 32770
#define CMO_TMPBUFF_MAX_IN_USE 9

typedef struct CMO_TMPBUFF_NODE {
  struct CMO_TMPBUFF_NODE *tmpbuff_next;
  char tmpbuff_buffer[CMO_TMPBUFF];
} CMO_TMPBUFF_NODE;

/* Marks a cached file whose control number must be checked before next use. */
typedef struct CTRLNO_CHK {
  char ctrchk_need_check;
  unsigned long ctrchk_ctrlno;
} CTRLNO_CHK;

/* An index-history file kept open between deals. */
typedef struct IDXFILE {
  char *idxfile_name;
  char *idxfile_fn;
  int idxfile_nlines;
  char **idxfile_vlines;
  CTRLNO_CHK idxfile_ctrlchk;
} IDXFILE;

/* A dictionary record file kept open between deals. */
typedef struct IDLDPP {
  char *idldpp_name;
  struct DATAPIPE *idldpp_dpp;
  CTRLNO_CHK idldpp_ctrlchk;
} IDLDPP;

/* The file cache of an environment; may be borrowed from a cross-deal cache. */
typedef struct XENV {
  IDXFILE **xenv_v_idx_files;
  int xenv_n_idx_files;
  IDLDPP **xenv_v_idl_dpps;
  int xenv_n_idl_dpps;
  CMO_TMPBUFF_NODE *xenv_tmpbuff_active_list;
  CMO_TMPBUFF_NODE *xenv_tmpbuff_recycle_list;
  int xenv_n_tmpbuff_allocated;
  double *xenv_tmpbuff_vdbl;
  long *xenv_tmpbuff_vdates;
} XENV;

/* The dictionary record of one index number. */
typedef struct INDEXIDL {
  char *indexidl_name;
  char *indexidl_fullname;
  char *indexidl_type;
  char *indexidl_curcode;
  char *indexidl_estimated_ref;
  double indexidl_estimated_ref_spread;
  long indexidl_hist_since;
  double indexidl_floor; /* forecasts never go below it */
  char *indexidl_variant_str;
  char indexidl_attached_to_cmoenv_vindex_datas;
} INDEXIDL;

typedef struct RATE_CURVE {
  char *ratecrv_name; /* NULL for the default treasury curve */
  double *ratecrv_v_nodes_vals;
  int *ratecrv_v_nodes_refs;
  int ratecrv_n_nodes;
} RATE_CURVE;

#define CMOENV_N_HASH_TABLES 12
#define CMOENV_N_RATE_CURVES 21
#define CMOENV_N_TRAVERSE_SLOTS 10
#define CMOENV_DBGBUFF_SIZE 32768

/* A rating agency known to a family of deals; its position in the
   environment's table numbers it for ratings and watches. */
typedef struct RATING_AGENCY {
  char *rating_codestr;
  char *rating_namestr;
  char *rating_short_namestr;
  char *rating_idl_codestr;
  char *rating_cop_name;
} RATING_AGENCY;

struct OCMO_FOREX;

typedef struct CMOENV {
  XENV *cmoenv_xenvp;
  int cmoenv_xenv_alloc_by_ocmomisc;
  int cmoenv_n_links;
  char *cmoenv_strvar_toptkn;
  int cmoenv_max_n_index_name;
  char **cmoenv_vindex_names;
  INDEXIDL **cmoenv_vindex_datas;
  char **cmoenv_idl_indexes_names_list;
  INDEXIDL **cmoenv_v_idl_indexes;
  int cmoenv_n_idl_indexes;
  char **cmoenv_valid_tranche_types;
  char **cmoenv_v_bd_center_names;
  BDCENTER **cmoenv_v_bd_centers;
  int cmoenv_n_bd_centers;
  BUSINESSDAY *cmoenv_v_comb_bdp;
  int cmoenv_n_comb_bdp;
  RATE_CURVE **cmoenv_v_rate_curves;
  int cmoenv_n_rate_curves;
  char **cmoenv_v_standardvar_typenames;
  int cmoenv_n_standardvar_typenames;
  HASH_TABLE **cmoenv_hash_tables;
  int cmoenv_n_filename_cache;
  char **cmoenv_filename_out_cache;
  int cmoenv_n_pip_unique_ids;
  char **cmoenv_v_pip_unique_ids;
  unsigned char *cmoenv_fget_chrs;
  unsigned short cmoenv_pars_dbl_chrs[256];
  char *cmoenv_dbgbuff;
  char cmoenv_user_1period_info_mode;
  signed char cmoenv_dont_set_sticky_per;
  char cmoenv_index_name_cache[25];
  int cmoenv_ith_index_cache;
  int cmoenv_traverse_num[CMOENV_N_TRAVERSE_SLOTS];
  int cmoenv_traverse_matriarch_recursion_level[CMOENV_N_TRAVERSE_SLOTS];
  void *cmoenv_run_traverse_recursion_ptr[CMOENV_N_TRAVERSE_SLOTS];
  int cmoenv_traverse_recursion_level;
  int cmoenv_traverse_recursion_n_slots;
  double cmoenv_CPB_reset_cprval;
  /* work vectors of the loan cash-flow calculator; vectors of vectors hold
     the number of entries named beside them */
  double *cmoenv_loancf_vcds_notional_amort;
  double **cmoenv_loancf_vrml_cfvect;          /* 8 */
  double **cmoenv_loancf_vstl_cfvect;          /* 9 */
  double **cmoenv_loancf_vcfadjvect;           /* 7 */
  double **cmoenv_loancf_vdelinq_cfvect;       /* 6 */
  double ***cmoenv_loancf_forb_resolv_vectors; /* 3 by 5 */
  double ***cmoenv_loancf_forb_recov_vectors;  /* 3 by 5 */
  double **cmoenv_loancf_vresid_cfvect;        /* 3 */
  double *cmoenv_loancf_vgrossrate;
  double *cmoenv_loancf_vgrossmargin;
  void **cmoenv_temp_vpip;
  int cmoenv_temp_npip;
  /* rating agencies and the exchange-rate table */
  int cmoenv_n_rating_agencies;
  RATING_AGENCY **cmoenv_v_rating_agencies;
  struct OCMO_FOREX *cmoenv_forexp;
} CMOENV;

typedef struct CMOTH_ENV {
  ORVEL_THLOCK cmoth_env_thlock;
  CMOENV *cmoth_env_cmoenvp;
  CMOERR *cmoth_env_cmoerrp;
} CMOTH_ENV;

typedef struct CMOTH_CTRL {
  char cmoth_ctrl_active; /* 0 none, 1 parse phase, 2 cash-flow phase */
  ORVEL_THLOCK cmoth_ctrl_thlock_USER_CALLBK_FCN;
  /* The first error of the deal tree: 1 parse, 2 run time; and its message. */
  int cmoth_ctrl_errkind;
  char *cmoth_ctrl_errmsgp;
  int cmoth_ctrl_v_max_threads[4];
  pthread_mutex_t cmoth_ctrl_mutex_cmoenv_n_links;
  pthread_mutex_t cmoth_ctrl_mutex_pool_mbp;
  pthread_mutex_t cmoth_ctrl_traverse_mutex;
  pthread_cond_t cmoth_ctrl_traverse_cond;
  ORVEL_THLOCK cmoth_ctrl_thlock_chlist;
} CMOTH_CTRL;

typedef int (*CMO_TRAP_ERRDIE_FCN)(CMO *cmop, void *userp, int errlevel, const char *errmsg1);

/* A number given directly or by a formula. */
typedef struct EXPRDBL {
  double exprdbl_dblval;
  char *exprdbl_toptkn;
  int exprdbl_eval_inprog_count;
} EXPRDBL;

typedef struct INTRATE {
  struct DAYCOUNT *ir_daycountp;
  char *ir_rate_expr;
  struct BUSINESSDAY *ir_businessdayp;
} INTRATE;

typedef struct PBADDLRESET_WORK {
  struct PBADDLRESET_WORK *pbaddlresetw_next;
  int pbaddlresetw_ndays_accrue_int_from_prev;
  double pbaddlresetw_optint_prevadj;
} PBADDLRESET_WORK;

/* Resets of a floater's coupon inside one accrual period. */
typedef struct PB_ADDL_INT_RESET_INFO {
  struct BUSINESSDAY *pbaddlintrest_businessdayp;
  PBADDLRESET_WORK *pbaddlintrest_work_list;
  PBADDLRESET_WORK *pbaddlintrest_recycle_list;
  long *pbaddlintrest_v_addl_reset_anchor_dates;
} PB_ADDL_INT_RESET_INFO;

/* One stage of a payment block's terms; stages of a chain are in start order. */
typedef struct PAYBLOCK_STAGE {
  struct PAYBLOCK_STAGE *pbs_next;
  struct PAYBLOCK_STAGE *pbs_prev;
  struct PAYBLOCK_STAGE *pbs_assoc_cdi_stagep;
  char *pbs_name;
  char *pbs_coupon_indexsubname;
  char *pbs_coupon_first_ref_indexsubname;
  char *pbs_coupon_formula_toptkn;
  EXPRDBL pbs_coupon_margin_exprdbl;
  EXPRDBL pbs_coupon_ceiling_exprdbl;
  EXPRDBL pbs_coupon_floor_exprdbl;
  PB_ADDL_INT_RESET_INFO *pbs_drsf_pbaddlintrestp;
  long pbs_stage_start_date;
  char *pbs_when_toptkn; /* a stage that starts on a condition, not a date */
  INTRATE pbs_intrate;
  struct BUSINESSDAY *pbs_businessdayp;
  unsigned char pbs_paymos;
  char pbs_paydd;
  long pbs_firstpay;
  int pbs_firstpay_period;
  int pbs_paymos_anchor_per; /* periods from which pbs_paymos counts */
  /* coupon terms, trigger state and the keywords written for the stage */
  long pbs_raw_stage_start_date;
  int pbs_coupon_type; /* 1: fixed */
  double pbs_coupon_fix_rate;
  int pbs_coupon_index; /* -1 none, -2 several, 9999 DUMMY */
  int pbs_coupon_explicit_index_lag; /* -999 none */
  int pbs_coupon_first_ref_indexno;
  int pbs_coupon_first_ref_explicit_index_lag;
  char pbs_use_indexsubname_pmt_cd;
  double pbs_coupon_multiplier; /* an explicit 0 is 1e-20 */
  double pbs_coupon_csa;
  double pbs_coupon_index_ceiling; /* above 10000000: a schedule */
  double pbs_coupon_index_floor;   /* 0 none, 1e-20 a floor at zero */
  unsigned char pbs_cdi_condition_triggered_init;
  unsigned char pbs_cdi_condition_triggered;
  unsigned char pbs_explicit_key[20];
} PAYBLOCK_STAGE;

typedef struct CREDIT_SUPPORT {
  double crs_pct;
  int credsupp_basis_type; /* -2: a support-basis formula governs it */
} CREDIT_SUPPORT;

/* One entry of a floater's cap-floor schedule; callers read the same
   entries through BLOCK_INFO, so the record is the public one. */
typedef BLOCK_CAPFLR CAPFLR;

/* A payment block. The three pb_cur_ pointers always describe one stage:
   the stage itself, its embedded rate and its business-day rule. */
#define PB_N_SHORTFALLCOMP 12

typedef struct PAYBLOCK {
  struct PAYBLOCK *pb_next;
  int pb_blockno;
  char pb_is_collat;
  char pb_pay_at_payrule_dates;
  unsigned char pb_max_paymos;
  PAYBLOCK_STAGE pb_cdi_stages;
  PAYBLOCK_STAGE *pb_hist_stagep;
  PAYBLOCK_STAGE **pb_v_scen_stages;
  int pb_n_scen_stages;
  PAYBLOCK_STAGE *pb_cur_stagep;
  INTRATE *pb_cur_intratep;
  struct BUSINESSDAY *pb_cur_businessdayp;
  EXPRDBL pb_accruedint_adj_exprdbl;
  EXPRDBL pb_intshortcap_rate_exprdbl;
  char *pb_couponcap_toptkn;
  char *pb_notional_beg_toptkn;
  char *pb_notional_end_toptkn;
  char *pb_pay_when_toptkn;
  char *pb_paid_down_when_toptkn;
  char *pb_cdu_startbal_toptkn;
  char *pb_shortfallcomp_toptkn[PB_N_SHORTFALLCOMP];
  int *pb_notional_trblks;
  int *pb_v_index_deps;
  int *pb_v_block_deps;
  char *pb_supporting_credit_flags;
  void *pb_intrinsic_balratio_info;
  struct DAYCOUNT *pb_couponcap_daycountp;
  struct BUSINESSDAY *pb_delay_businessdayp;
  char *pb_first_ref_indexsubname;
  STRVECT *pb_xrsp_strv;
  struct PAYBLOCK *pb_saved_settle_cdu_blkp; /* byte copies: blocks of their own only */
  struct PAYBLOCK *pb_saved_paiddown_cdu_blkp;
  PB_ADDL_INT_RESET_INFO *pb_addl_int_reset_info;
  int pb_ncapflrs;
  CAPFLR *pb_capflr;
  CAPFLR *pb_capflr_for_reporting;
  char pb_coupon_index_derived_periodp_is_allocated;
  struct INDEX_DERIVED_PERIOD *pb_coupon_index_derived_periodp;
  int pb_n_first_intreset_pers;
  int *pb_v_first_intreset_pers;
  struct PB_ORIGBAL_REDUCED_TO *pb_pbbr_list;
  struct PB_ORIGBAL_REDUCED_TO *pb_curcdu_pbbrp;
  struct PB_ORIGBAL_REDUCED_TO *pb_prevcdu_pbbrp;
  struct PB_ORIGBAL_REDUCED_TO *pb_latestcdu_pbbrp;
  /* accrual, settlement and pay-period terms */
  char pb_pseudo_type;
  short pb_groupno;
  char pb_has_var_freq;
  char pb_is_floater; /* 2: floater with additional resets */
  char pb_use_optimal_intpay_on_reduced_bal;
  char pb_has_accrued_int_in_arrears;
  char pb_has_delay_businessday;
  char pb_delay_from_assets;
  int pb_how_int_paid_in_payrules; /* bit 0x20: a make-whole rule */
  int pb_intdelay;
  int pb_ndays_accrue_int_1st;
  long pb_dated;
  long pb_settle_date;
  long pb_accrudate;
  long pb_prev_intpay_date;
  long pb_start_prev_intpay_date;
  char pb_curper_is_irregular;     /* the accrual period is not one pay interval long */
  int pb_normal_ndays_accrue_int;  /* the plain count when nothing made it irregular, else 0 */
  double pb_cdu_opt_intpay_on_reduced_bal;
  struct CLASS *pb_classp;
  struct BUSINESSDAY *pb_cur_delay_businessdayp;
  /* balances, factors, coupons, notional sources and reported terms */
  double pb_bal;
  double pb_orig_bal;
  double pb_coupon;
  double pb_cdu_couponcap_rate;
  double pb_index_curval;
  double pb_start_factor;
  double pb_prev_factor;
  double pb_accruedint_factor;
  long pb_creation_date;
  long pb_nxtpay;
  long pb_idxdate;
  int pb_delaydays;
  int pb_intresetmos;
  int pb_first_intreset_period;
  int pb_notional_trblk; /* negative: pb_notional_trblks */
  int pb_notional_schedno;
  short pb_xrs_groupno;
  short pb_support_basis_groupno;
  short pb_support_senior_groupno;
  unsigned short pb_support_bitflag; /* bit 2: kept out of credit support */
  signed char pb_init_daycount_method;
  signed char pb_couponcap_businessday_method;
  unsigned char pb_is_notional;
  char pb_use_notional_sched_begin;
  char pb_can_accrue;
  char pb_in_blackout;
  char pb_in_coupon_blackout;
  char pb_use_factor;
  char pb_use_coupon;
  char pb_entitled_to_nxtpmt;
  char pb_cap_exceeded;
  char pb_flr_exceeded;
  CREDIT_SUPPORT pb_credit_support_curper;
  struct TRANCHE *pb_trp;
  /* shortfall delays by kind (PB_N_SHORTFALL_KINDS entries) and the
     first period's index value */
  struct PB_SHORTFALL_DELAY **pb_vshortfall_delay;
  struct PB_INDEX_INITVAL *pb_coupon_index_initvalp;
  double pb_final_hist_accrual_rate; /* accretion rate of the update */
} PAYBLOCK;

/* One explicit pay-rule date of a clock entry. */
typedef struct DCIPEXPD {
  long dcipexpd_date;
  int dcipexpd_curper;
} DCIPEXPD;

/* A business-day adjustment of the collateral determination date; a list
   may be shared by clock entries, its first node counting the extra holders. */
typedef struct DETERM_DATE_ADJ {
  struct BUSINESSDAY *dda_businessdayp;
  int dda_bdadj_fromdd;
  struct DETERM_DATE_ADJ *dda_next;
  int dda_apply_type;
  int dda_link_count;
} DETERM_DATE_ADJ;

/* One entry of the deal clock; the primary entry is embedded in the deal. */
typedef struct DEAL_CLOCK_INFO {
  struct DEAL_CLOCK_INFO *dci_next;
  char *dci_name;
  long dci_from_dealpay_date;
  long dci_starting_dealpay_date;
  int dci_cdu_deal_offset;
  int dci_idx_deal_offset;
  int dci_cdu_coll_offset;
  int dci_payrulemos;
  int dci_collat_determ_dd;
  DETERM_DATE_ADJ *dci_coll_determday_adj_list;
  long dci_bond_first_paydate;
  struct BUSINESSDAY *dci_deal_paydd_businessdayp;
  long dci_from_amended_cdu_date;
  STRVECT *dci_payrule_explicit_dates_strv; /* items are DCIPEXPD records */
  int dci_pay_dd;
  int dci_from_curper;
  int dci_starting_curper;
  int dci_bond_firstpay_period;
} DEAL_CLOCK_INFO;

typedef struct BLOCKPCT {
  int bpct_blockno;
  struct BLOCKPCT *bpct_next;
  double bpct_pct;
  struct PAYBLOCK *bpct_blkp; /* the block, or NULL: found by number */
  int bpct_class_negflag;
  double bpct_princ; /* the tranche's shares of the block */
  double bpct_int;
} BLOCKPCT;

typedef struct TRPCT {
  struct TRPCT *tpct_next;
  int tpct_trancheno;
  double tpct_pct;
  struct TRANCHE *tpct_trp; /* component tranche */
  double tpct_int;          /* its interest fraction */
} TRPCT;

/* A block's starting balance reduced from some date on. */
typedef struct PB_ORIGBAL_REDUCED_TO {
  struct PB_ORIGBAL_REDUCED_TO *pbbr_next;
  long pbbr_paydate;
  double pbbr_origbal;
  long pbbr_effect_date;
  double pbbr_frac;     /* the share of the original balance that remains */
  char pbbr_after_pmt;  /* takes effect after the period's payment */
} PB_ORIGBAL_REDUCED_TO;

/* Reported fields of a tranche for one update month; the history vector
   holds the heads by value, further nodes are blocks of their own. */
typedef struct TR_REPORTED {
  struct TR_REPORTED *tr_reported_next;
  long tr_reported_date;
  double tr_reported_bal;
} TR_REPORTED;

typedef struct RATING_WATCH_INFO {
  struct RATING_WATCH_INFO *rw_next;
  int rw_agency; /* position in the environment's agency table */
  int rw_action;
  long rw_date;
} RATING_WATCH_INFO;

typedef struct CMO_TOLERANCE {
  char *tol_toptkn;
  double tol_value;
} CMO_TOLERANCE;

/* One alternate identifier of a tranche. */
typedef struct OCMO_TR_ALTID_INFO {
  char *tr_altid_val;
  char *tr_altid_tk;
  char *tr_altid_deal;
  char *tr_altid_type;
} OCMO_TR_ALTID_INFO;

typedef struct CM_TR_ALTID_INFO {
  struct CM_TR_ALTID_INFO *cm_tr_altid_next;
  OCMO_TR_ALTID_INFO *cm_tr_altidp;
  int cm_tr_altid_primary; /* 1: the tranche's primary row */
} CM_TR_ALTID_INFO;

/* An exchange of tranches; one record, eg_next is a link only. */
typedef struct EXCHANGE {
  struct EXCHANGE *eg_next;
  OCMO *eg_orig_ocmop;
  int eg_n_orig;
  int *eg_orig_vtrnum;
  double *eg_orig_vtrfrac;
  int eg_n_alt;
  int *eg_alt_vtrnum;
  double *eg_alt_vtrfrac;
} EXCHANGE;

typedef struct OCMO_TR_COLLARS {
  long trcollars_from_date;
  long trcollars_to_date;
} OCMO_TR_COLLARS;

#define TR_N_ALTID_KINDS 3
#define TR_N_SAVED_ALTID_VALS 6
/* Reported values of an update (6 is the coupon) and distribution figures. */
#define TR_N_REPORTED 7
#define TR_N_CDU_DIST 27

struct COMMERCIAL_PNOTE;
struct CREDIT;
struct EXPENSE;
struct IRR;

/* A tranche. t_saved_settle_cdu_trp and t_saved_paiddown_cdu_trp are byte
   copies that own only their t_vratings_curr, t_credp, t_expp and t_irrp. */
typedef struct TRANCHE {
  unsigned short t_entitled_per;
  struct TRANCHE *t_next;
  struct TRANCHE *t_rnext;
  int t_trancheno;
  char t_name[21];
  char t_is_backing_parent_deal;
  BLOCKPCT *t_binfop;
  TRPCT *t_tinfop;
  STRVECT *t_trcfcomp_strv;
  PB_ORIGBAL_REDUCED_TO *t_pbbr_list;
  struct COMMERCIAL_PNOTE *t_pnotep;
  char *t_taxinfo;
  char *t_typename;
  char *t_full_name;
  double *t_hist_surplus;
  long *t_hist_vpayment_dates;
  double *t_hist_vdskioflds;
  char *t_hist_dist_provided;
  double *t_dskiofldsp;
  int t_n_hist_alloc;
  TR_REPORTED *t_hist_vreported;
  CREDIT_SUPPORT *t_credit_support_orig;
  CREDIT_SUPPORT *t_credit_support_start;
  CREDIT_SUPPORT *t_credit_support_curper;
  CREDIT_SUPPORT *t_credit_support_orig_group_directed;
  CREDIT_SUPPORT *t_credit_support_start_group_directed;
  CREDIT_SUPPORT *t_credit_support_curper_group_directed;
  char *t_supporting_credit_flags;
  char *t_comment;
  int t_n_alt_cusips;
  char **t_v_alt_cusips;
  int t_n_isins;
  char **t_v_isins;
  int t_n_cins;
  char **t_v_cins;
  int t_n_csi;
  char **t_v_csi;
  int t_n_ratings;
  char **t_vratings_orig;
  char **t_vratings_curr;
  char **t_vratings_at_paydate;
  long *t_vratings_curr_date;
  RATING_WATCH_INFO *t_rating_watch_list;
  struct POOL_INFO *t_wavg_pip;
  CMO_TOLERANCE *t_writedown0loss_tolp;
  char *t_py_basis_formula_toptkn;
  char *t_paid_down_when_toptkn;
  CM_TR_ALTID_INFO *t_list_altid_infop[TR_N_ALTID_KINDS];
  CM_TR_ALTID_INFO *t_set_altid_infop[TR_N_ALTID_KINDS];
  OCMO_TR_ALTID_INFO *t_altidp[TR_N_ALTID_KINDS];
  char **t_vsaved_set_tr_altid_vals;
  int *t_v_index_deps;
  int *t_v_assoc_groupnos;
  char *t_credsupp_tname;
  char *t_corresponding_series_dealname;
  int *t_pari_passu_v_tranches;
  int *t_pari_passu_v_tranches_group_directed;
  long *t_v_refi_dates;
  int *t_v_refi_types;
  EXCHANGE *t_credsupp_exchangep;
  int t_n_collars_windows;
  OCMO_TR_COLLARS **t_v_collars_windows;
  struct TRANCHE *t_saved_settle_cdu_trp;
  struct TRANCHE *t_saved_paiddown_cdu_trp;
  struct CREDIT *t_credp;
  struct EXPENSE *t_expp;
  struct IRR *t_irrp;
  /* price/yield basis, statistics inputs and terms after a run */
  int t_pseudo_type; /* 3 class, 4, 14 and 100 up collateral */
  char t_is_io;
  char t_need_pbbr_scale;
  char t_py_basis_type; /* 1 PRINC_BAL .. 5 FORMULA */
  char t_py_basis_formula_type;
  unsigned short t_py_basis_formula_trgrp;
  unsigned short t_classno;
  unsigned short t_delaydays;
  char t_has_coupon_cap_rate;
  char t_has_deferclaim;
  char t_has_sameas_rule;
  int t_support_bitflag;
  int t_ndays_accrue_int_1st;
  int t_lockout_princ;
  int t_remterm_princ;
  int t_remterm_int;
  int t_matur_princ;
  int t_matur_int;
  double t_origbal;
  double t_origbal_excl_pct;
  double t_py_factor;
  double t_netmoney_factor;
  double t_cab_basis;
  double t_py_basis_formula_origbal;
  double t_py_accrued_int;
  struct HEDGELEG *t_hlegp;
  /* payment blocks of the tranche */
  int t_nblocks;      /* items of t_binfop */
  char t_is_notional; /* 1 coupon-balance notional, 2 notional blocks */
  /* run state kept per scenario */
  int t_abpd_matur_curper;
  double t_settle_bal; /* balance at settlement */
  /* what the interface record reports of a tranche */
  char t_entitled_to_nxtpmt;
  char t_is_funding_from;
  char t_callable_flag;
  int t_recdate_delay;
  long t_stated_maturity;
  double t_issue_price;
  double t_issue_yield;
  double t_orignotbal;
  double t_curcoupon;
  double t_reported[TR_N_REPORTED]; /* 8888888: not reported */
  double t_actual_factor;
  double t_accruedint_factor;
  double t_collars_lo; /* 8888888: not given */
  double t_collars_hi;
  short t_cur_lossposition;
  short t_orig_lossposition;
  int t_n_index_deps;
  char t_indexsubname[30];
  double t_cdu_dist_vector[TR_N_CDU_DIST];
  char t_agent[21];
  char t_visible_cusip[11];
} TRANCHE;

/* A present-value cash flow of a class. */
typedef struct PVCF {
  double *pvcf_vcashflow;
} PVCF;

#define CLASS_N_PVCF 7
/* Shortfall kinds of a class; 1 INTEREST, 4 COUPONCAP. */
#define CLASS_N_SHORTFALL_KINDS 12
#define CLASS_SHORTFALL_COUPONCAP 4

typedef struct CLASS {
  struct CLASS *class_next;
  char class_name[21];
  struct CLASS *class_up;
  struct CLASS *class_next_junior;
  int *class_vsubclasses;
  int *class_vblocks;
  int *class_vsupportclasses;
  int *class_vsupportcredits;
  char *class_vsubclasses_negflag;
  char *class_vblocks_negflag;
  char *class_supporting_credit_flags;
  int *class_vcombineclasses;
  double *class_vcombine_fracs;
  double *class_vsubclass_fracs;
  int *class_vrelated_po;
  int *class_support_vgroupno;
  EXCHANGE *class_combineclasses_exchangep;
  char *class_wdown_limit_toptkn;
  char *class_writedown_target_bal_toptkn;
  char *class_nsint_base_toptkn;
  char *class_support_balance_toptkn;
  char *class_support_super_balance_toptkn;
  char *class_support_basis_toptkn;
  char *class_pvcf_calc_when_expr;
  PVCF *class_vpvcfp[CLASS_N_PVCF];
  /* distribution and shortfall settings, one entry per shortfall kind */
  int class_classno; /* 1-based, definition order */
  int class_distrib_type; /* 4: ROOTLIST */
  int class_nsubclasses;
  char class_propagate_sched_unsched;
  char class_has_schedp_alloc_rule;
  char class_calc_wdbalint;
  signed char class_shortfalls_payback[CLASS_N_SHORTFALL_KINDS]; /* 2 FALSE */
  signed char class_shortfalls_earnint[CLASS_N_SHORTFALL_KINDS]; /* 3 NO_ACCUM */
  struct PAYBLOCK *class_pseudo_blkp;
} CLASS;

typedef struct CRED_CLAIM_BUCKET {
  struct CRED_CLAIM_BUCKET *cbt_next;
  char *cbt_name;
  STRVECT *cbt_assocblk_strv;
  INTRATE cbt_intrate;
} CRED_CLAIM_BUCKET;

#define CRED_N_SHORTFALL_KINDS 12
#define CRED_N_LOSS_KINDS 4
#define CRED_N_FORMULAS 9

/* A credit enhancement of the deal. */
typedef struct CREDIT {
  char cred_name[21];
  CRED_CLAIM_BUCKET *cred_claim_bucket_list;
  OCMO_CURRENCY *cred_currencyp;
  struct PAYBLOCK *cred_blkp;
  int *cred_on_v_item_types;
  int *cred_on_v_item_nums;
  int *cred_covers_shortfalls_for_v_item_nums[CRED_N_SHORTFALL_KINDS];
  int *cred_covers_losses_for_v_item_nums[CRED_N_LOSS_KINDS];
  int *cred_covers_maturity_bal_for_v_item_nums;
  int *cred_covers_maturity_int_for_v_item_nums;
  char *cred_by;
  char *cred_full_name;
  char *cred_description;
  INTRATE cred_reinv_intrate;
  struct PAYBLOCK *cred_reinv_pseudo_blkp;
  char *cred_impwtr_actions;
  int *cred_v_index_deps;
  char *cred_fund_at_toptkn;
  char *cred_fund_amount_toptkn;
  char *cred_fund_bal_toptkn;
  char *cred_balance_cap_toptkn;
  char *cred_payment_cap_toptkn;
  char *cred_reinv_rate_toptkn;
  char *cred_totpayout_cap_toptkn;
  char *cred_payout_when_toptkn;
  char *cred_excess_release_when_toptkn;
} CREDIT;

struct PAY_RULE;

typedef struct PAY_RULE_ARG {
  int pra_recnum;
  struct PAY_RULE_ARG *pra_next;
  char *pra_toptkn;
  char *pra_long_trname;
  void *pra_ptrval;
} PAY_RULE_ARG;

typedef struct PR_CALCVAR {
  struct PR_CALCVAR *prcalcvar_next;
  char *prcalcvar_array_toptkn;
} PR_CALCVAR;

typedef struct PRCLN {
  struct PRCLN *prcln_next;
  int prcln_what;
} PRCLN;

typedef struct PR_CMOWTR {
  void *prwtr_wtrap;
  void **prwtr_v_sub_wtrap;
  struct PAY_RULE **prwtr_v_sub_prp;
} PR_CMOWTR;

/* One rule of the waterfall, with its argument sections. */
typedef struct PAY_RULE {
  int pr_line_num;
  struct PAY_RULE *pr_next;
  int pr_nargsects;
  PAY_RULE_ARG **pr_argsects;
  PR_CALCVAR *pr_calcvar_list;
  char *pr_toptkn;
  char *pr_shiftint_toptkn;
  PRCLN *pr_clnp;
  PR_CMOWTR *pr_cmowtrp;
  double *pr_argsect_ratios;
  char *pr_linenum_buff;
} PAY_RULE;

/* A variable made by a DEFINE statement of the deal. */
typedef struct DEFINEDVAR {
  char *dv_name;
  char dv_active;
} DEFINEDVAR;

/* An expected value of a standardized variable. */
typedef struct STANDARDVAR_EXPVAL {
  struct STANDARDVAR_EXPVAL *standardvar_expval_next;
  char *standardvar_expval_text;
  double standardvar_expval_dblval;
} STANDARDVAR_EXPVAL;

/* An allowed range; 0 HARD MIN, 1 SOFT MIN, 2 SOFT MAX, 3 HARD MAX. */
typedef struct STANDARDVAR_RANGE {
  struct STANDARDVAR_RANGE *standardvar_range_next;
  char *standardvar_range_description;
  int standardvar_range_type;
  double standardvar_range_value;
} STANDARDVAR_RANGE;

/* The standardized header of every DEFINE variable. The name and the type
   name are the registry's and the environment's texts. */
typedef struct STANDARDVAR {
  struct STANDARDVAR *standardvar_next;
  char *standardvar_name;
  char *standardvar_full_name;
  char *standardvar_description;
  char *standardvar_typename;
  char *standardvar_full_typename;
  int standardvar_type;
  int standardvar_grpno;
  int standardvar_classno;
  int standardvar_assocno;
  int standardvar_symvarno;
  int standardvar_accept_override;
  int standardvar_n_override;
  double *standardvar_v_override;
  char *standardvar_active_expr;
  int standardvar_attributes;
  STANDARDVAR_EXPVAL *standardvar_expval_list;
  STANDARDVAR_RANGE *standardvar_range_list;
  double standardvar_val;
  OCMO_DATATYPE standardvar_datatype;
  int standardvar_vect_type;
  int standardvar_setsched_defval_method;
} STANDARDVAR;

/* A remembered value of a STICKY variable; the pool is a reference. */
typedef struct DEFINEVAR_DYNAMIC_STICKY_INFO {
  struct DEFINEVAR_DYNAMIC_STICKY_INFO *definevardynamic_sticky_next;
  double definevardynamic_sticky_value;
  int definevardynamic_sticky_n_saves;
  int definevardynamic_sticky_unset;
  int definevardynamic_sticky_curper;
  struct POOL_INFO *definevardynamic_sticky_pip;
} DEFINEVAR_DYNAMIC_STICKY_INFO;

/* One status-sum cell; its x values run on past the record. */
typedef struct DEFINEVAR_STSUM {
  int stsum_n_yvals;
  double stsum_yval;
  double stsum_xvals[1];
} DEFINEVAR_STSUM;

/* A block of cells, each of the variable's cell size. */
typedef struct DEFINEVAR_VSTSUM {
  struct DEFINEVAR_VSTSUM *vstsum_next;
  int vstsum_n;
  DEFINEVAR_STSUM vstsum_v[1];
} DEFINEVAR_VSTSUM;

#define DEFINEVAR_VSTSUM_FIRST_CELLS 64
/* The status sums of one period; the first block is embedded at the end. */
typedef struct DEFINEVAR_VSTSUMPER {
  HASH_TABLE *vstsumper_hash_table;
  int vstsumper_n_hash_indexes;
  DEFINEVAR_VSTSUM vstsumper_vstsum;
} DEFINEVAR_VSTSUMPER;

typedef struct DEFINEVAR_STSUM_INFO {
  int definevarstsum_xval_vectn;
  int definevarstsum_nxval;
  char **definevarstsum_xtoptkns;
  DEFINEVAR_VSTSUMPER **definevarstsum_vstsumperp; /* one per collateral period */
} DEFINEVAR_STSUM_INFO;

/* A link of a variable's subset list; the linked variable is the deal's. */
typedef struct DEFINEVAR_SUBSET {
  struct DEFINEVAR_SUBSET *definevarsubset_next;
  struct DEFINEVAR *definevarsubset_definevarp;
  int *definevarsubset_support_asset_cf_optr_types;
} DEFINEVAR_SUBSET;

/* A SUBVAR_OF link; 0 NONE, 1 VAR, 2 TYPE. The anchor variable is the deal's. */
typedef struct DEFINEVAR_SUBVAROF {
  int definevarsubvarof_anchor_type;
  char *definevarsubvarof_anchor_str;
  struct DEFINEVAR *definevarsubvarof_anchor_definevarp;
  int *definevarsubvarof_subvar_list;
} DEFINEVAR_SUBVAROF;

/* A DEFINE variable with per-period values; the deal's chain owns it.
   Values imported from another deal stay with that deal. */
typedef struct DEFINEVAR {
  STANDARDVAR definevar_standardvar;
  double definevar_constant;
  struct DEFINEVAR *definevar_next;
  signed char definevar_type;
  signed char definevar_subtype;
  signed char definevar_cluster_type;
  unsigned char definevar_used_in_lagvar;
  unsigned char definevar_defined_in_cdu;
  signed char definevar_eval_at_mode;
  unsigned char definevar_poolsym_used_in_exp;
  unsigned char definevar_symbl_check_in_expr_done;
  char definevar_doing_eval;
  char definevar_is_loan_id;
  char definevar_was_amended;
  DEFINEVAR_DYNAMIC_STICKY_INFO *definevar_dynamic_stickyp;
  DEFINEVAR_DYNAMIC_STICKY_INFO *definevar_dynamic_recycle_stickyp;
  struct INDREF *definevar_indrefp;
  int definevar_attributes;
  int definevar_collat_sum_simple_loanfcn_sym;
  int definevar_n_block_deps;
  int *definevar_v_block_deps;
  char *definevar_toptkn;
  char *definevar_wttoptkn;
  char *definevar_mmtoptkn;
  double *definevar_valsvect;
  double *definevar_wtvalsvect;
  int definevar_mmnvects;
  double **definevar_mmvalsvect; /* definevar_mmnvects per-period vectors */
  double **definevar_mmvect;      /* definevar_mmnvects per-period vectors */
  char *definevar_import_dealname;
  char *definevar_import_varname;
  CMO *definevar_import_cmop;
  double *definevar_import_valsvect;
  int definevar_import_valsvect_offset;
  DEFINEVAR_STSUM_INFO *definevar_stsum_info;
  DEFINEVAR_SUBSET *definevar_subset_list;
  DEFINEVAR_SUBVAROF *definevar_subvarof_info;
  signed char definevar_pvclassval_type;
  double definevar_pvclassval_value;
} DEFINEVAR;

/* Slots of the deal's DEFINE variable lists, one per type code 0 to 8. */
#define CMO_N_DEFINEVAR_STRV 9
/* Loan-level and slot-5 DEFINE vectors have this fixed length. */
#define CMO_FIXED_VECT_LEN 1237
/* Cells past the horizon that a collateral-period vector carries, and the
   tail of negative periods kept at its end. */
#define CMO_VECT_PAD 21
#define CMO_NEG_PERIOD_TAIL 16

/* Dated values, kept as two parallel vectors. */
typedef struct DATES_VALS {
  long *dv_v_dates;
  double *dv_v_vals;
  int dv_n_vals; /* entries in use */
} DATES_VALS;

/* How a derived index is made from others. */
typedef struct CINDEX_DERIVED {
  struct BUSINESSDAY *derived_businessdayp;
  struct DAYCOUNT *derived_daycountp;
  char *derived_formula_toptkn;
  int *derived_v_indextypes;
  void *derived_roundp;
} CINDEX_DERIVED;

typedef struct CINDEX_TRANSITION {
  struct CINDEX_TRANSITION *indtrans_next;
  int indtrans_to_indextype;
  char *indtrans_from_subname; /* NULL: every sub-name */
  char *indtrans_to_subname;   /* NULL: the sub-name stays */
  long indtrans_transition_date;
  double indtrans_csa;
} CINDEX_TRANSITION;

typedef struct INDEX_DERIVED_PERIOD {
  EXPRDBL idp_ndays_exprdbl;
  EXPRDBL idp_from_exprdbl;
  EXPRDBL idp_to_exprdbl;
  struct BUSINESSDAY *idp_lookback_date_businessdayp;
} INDEX_DERIVED_PERIOD;

struct PAYBLOCK;
typedef struct INDEX_DERIVED_FCN_INFO {
  int idfcni_mode;
  struct PAYBLOCK *idfcni_blkp;
  INDEX_DERIVED_PERIOD *idfcni_periodp;
  char idfcni_periodp_is_allocated;
} INDEX_DERIVED_FCN_INFO;

/* A forecast of index rates; the deal and its scenarios own these. */
typedef struct CINDEX_FCAST {
  DATES_VALS *cinf_dates_valsp;
  double *cinf_cache_derived_vindex_rates;
  long *cinf_converted_vindex_dates;
  char cinf_index_fcast_method; /* 2 explicit dates once converted */
  char cinf_index_determ_date_method;
  char cinf_use_proxy;
  char cinf_derived_index_forecast_directly;
} CINDEX_FCAST;

/* Where the reader of a dated forecast stands. */
typedef struct CINDEX_DFCAST {
  char dcinf_cur_dv_fcast_flag;
  int dcinf_cur_dv_pos;
  int dcinf_trimmed_dv_n_vals;
  int dcinf_trim_saved_dv_n_vals;
  int dcinf_trim_saved_pv_class_dv_n_vals;
  int dcinf_fcast_val_used;
} CINDEX_DFCAST;

#define CMI_SUBNAME_LEN 30

typedef struct CMIFCAST {
  int cmif_last_filled_vindexfcast_cell;
  CINDEX_DFCAST cmif_index_dfcast;
  struct CMIFCAST *cmif_next;
  char cmif_subname[CMI_SUBNAME_LEN];
  char cmif_is_generic_subname;
  CINDEX_FCAST *cmif_index_fcastp;
} CMIFCAST;

/* History of one sub-name of an index; the leading fields are the public
   INDEX_SUBINFO. */
typedef struct CMIHIST {
  struct CMIHIST *cmih_next;
  char cmih_subname[CMI_SUBNAME_LEN];
  int cmih_1st_fcast_is_known;
  int cmih_attribs;
  double cmih_curval;
  double cmih_latestval;
  double cmih_tax_index;
  double cmih_init_index;
  double *cmih_vindexhist;
  double *cmih_orig_latest_cdu_internal_idx_vindexhist;
  double *cmih_saved_internal_idx_vindexhist;
  DATES_VALS *cmih_dates_valsp;
  struct BUSINESSDAY *cmih_determ_adj_businessdayp;
  struct BUSINESSDAY *cmih_cur_determ_offset_businessdayp;
  struct BUSINESSDAY *cmih_parsed_determ_offset_businessdayp;
  INDEX_DERIVED_FCN_INFO *cmih_derived_subname_idfcnp;
} CMIHIST;

/* The proxy of an index: another index plus a spread, or a fixed rate. */
struct PAYBLOCK;
typedef struct CINDEX_PROXY {
  int proxy_indextype; /* -999: a fixed rate */
  double proxy_spread;
  int proxy_indextype_orig;
  double proxy_spread_orig;
  int proxy_index_derived_mode;
  struct PAYBLOCK *proxy_index_derived_blkp; /* not owned */
  INDEX_DERIVED_PERIOD *proxy_index_derived_periodp;
  char proxy_index_derived_periodp_is_allocated;
} CINDEX_PROXY;

/* Index information of one index number of a deal. The fields from
   cmi_referenced through cmi_has_proxy are the public OCMO_INDEX: the
   interface points at these records. */
typedef struct CMINDEX {
  int cmi_referenced;
  char *cmi_name;
  char *cmi_fullname;
  CMIHIST *cmi_subinfop;             /* not owned: the first of cmi_cmihistp */
  CINDEX_DERIVED *cmi_ocmo_derivedp; /* may be cmi_derivedp itself */
  double cmi_curval;
  double cmi_init_index; /* -1007.0: no initial value yet */
  double cmi_taxval;
  long cmi_known_date;
  char *cmi_warn_cmihist;
  char cmi_reference_freq;
  char cmi_has_proxy;
  CINDEX_DFCAST cmi_index_dfcast;
  char cmi_trigger;
  char cmi_init_trigger;
  char cmi_need_idx;
  int cmi_last_filled_vindex_cell; /* -1 forces a refill */
  CINDEX_FCAST *cmi_index_fcastp;  /* not owned: the current scenario's */
  CINDEX_DERIVED *cmi_derivedp;
  double cmi_tax_index;
  struct CINDEX_PROXY *cmi_proxyp;
  CINDEX_TRANSITION *cmi_transitionp;
  char cmi_source_derived_from;
  CMIHIST *cmi_cmihistp;
  CMIHIST *cmi_init_index_cmihistp; /* sub-names and initial values only */
  CMIFCAST *cmi_cmifcastp;
  char *cmi_err_msg;
  char cmi_has_transitions_for_all_subnames;
} CMINDEX;

/* A reference to an index sub-name. */
typedef struct INDREF {
  struct INDREF *indref_next;
  char *indref_subname;
  int indref_index_no;
} INDREF;

typedef struct COLLAT_SUSP_FCST {
  int csf_from_per;
  int csf_to_per;
  double csf_frac;
} COLLAT_SUSP_FCST;

/* Cash-flow suspension forecasts; the deal's anchor chain owns every anchor. */
typedef struct CSF_ANCHOR {
  struct CSF_ANCHOR *csfa_next;
  struct CSF_ANCHOR *csfa_prev;
  CMO *csfa_cmop;
  struct CSF_ANCHOR *csfa_cpyfrom;
  int csfa_n_links;
  int csfa_n_csf;
  COLLAT_SUSP_FCST *csfa_csf_vect;
  COLLAT_SUSP_FCST **csfa_v_csfp;
} CSF_ANCHOR;

typedef struct DEFINEVAR_LOANVALS {
  struct DEFINEVAR_LOANVALS *dlv_next;
  double dlv_vals[4];
} DEFINEVAR_LOANVALS;

/* Loan values of DEFINE variables, one chain per collateral period. */
typedef struct DEFINEVAR_LOANVAL_ANCHOR {
  int dlva_n_loanval_list;
  DEFINEVAR_LOANVALS **dlva_v_loanval_list;
  DEFINEVAR_LOANVALS *dlva_loanval_active;
} DEFINEVAR_LOANVAL_ANCHOR;

/* House-price-index data of a deal. */
typedef struct HPI {
  char *hpi_file_name;
  struct DATAPIPE *hpi_dpp; /* the environment's file cache owns it */
  double *hpi_vect;
} HPI;

typedef struct AGG_UNION {
  struct AGG_UNION *aggun_next;
  int aggun_groupno;
} AGG_UNION;

#define CMO_N_AGGUNION_KINDS 3

/* A batch of pools run on a worker thread with its partition deal. */
typedef struct CMOTH_POOLSCF {
  struct CMOTH_POOLSCF *cmoth_poolscf_next;
  CMO *cmoth_poolscf_cmop;
} CMOTH_POOLSCF;

/* A named prepayment ramp. */
typedef struct PREPCURVE {
  char *ppc_name;
  int ppc_nramp;
  double *ppc_ramp;
} PREPCURVE;

/* The prepayment curve an MB runs on. */
typedef struct MBPPC {
  char *mbppc_name;
  int mbppc_nramp;
  double *mbppc_ramp;
} MBPPC;

/* A curve of a work record. */
typedef struct W_PPC {
  int wppc_nramp;
  double *wppc_ramp;
} W_PPC;

typedef struct WAD_RATEMOD {
  struct WAD_RATEMOD *wadratemod_next;
  double wadratemod_rate;
} WAD_RATEMOD;

/* More per-period work of a loan; its first rate modification is embedded. */
typedef struct MBWORK_ADDL {
  WAD_RATEMOD wad_ratemod;
  double *wad_vect_p;
} MBWORK_ADDL;

#define MBWORK_N_FORBS 3
#define MB_N_ADDL_VECTS 10

struct MB;

/* Per-period work of one MB's run. */
typedef struct MBWORK {
  MBWORK_ADDL *w_wadp;
  struct MB *w_savemp;
  CFASSUM *w_cfassump;
  double *w_vliq_surv_factor;
  double *w_vliquidate;
  double *w_vnetloss;
  double *w_vintloss_sev;
  double *w_vintloss_rec;
  double *w_vservloss_rec;
  double *w_vforbs_liqs[MBWORK_N_FORBS];
  double *w_vforbs_recs[MBWORK_N_FORBS];
  double *w_vdefrprn_liqs;
  double *w_vdefrprn_recs;
  double *w_vintloss_onliq;
  double *w_vadvance_onliq;
  double *w_vdelayrec_amt;
  double *w_vintloss_delayrec_amt;
  double *w_vdelrec_prnpmt;
  double *w_vdelrec_intpmt;
  double *w_vdelrec_servfee;
  double *w_vdelrec_prnlost;
  double *w_vdelrec_residpmt;
  double *w_vdelrec_hc_residpmt;
  W_PPC *w_draw_ppcp;
  W_PPC *w_defer_ppcp;
  W_PPC w_prp_ppc;
  W_PPC *w_cur_ppcp;
  struct MB *w_override_asset_mbp;
  struct MBWORK *w_sm_wp;
  double *w_amort_vsched;
  double *w_interest_vsched;
  double *w_ps_vpaydown_frac;
  void *w_user_1per_fcn_arga;
  void *w_user_1per_fcn_argb;
} MBWORK;

/* The cash-flow state of a pool or group: per-period vectors sized by the
   horizon it was last built for. The 42 result vectors from mb_vnetrates to
   mb_vtermin_proceeds stand together in this order. */
typedef struct MB {
  int mb_alloc_max_cf_vectsize;
  int mb_alloc_type;
  char mb_made_by_cpymalloc_mbp;
  MBWORK *mb_workp;
  MBPPC *mb_ppc;
  double *mb_v_armround;
  double *mb_vnetrates;
  double *mb_vnetrates_um;
  double *mb_vservrates;
  double *mb_vnetmargin;
  double *mb_vindexrates;
  double *mb_vbalance;
  double *mb_vnotionalbal;
  double *mb_vprincipal;
  double *mb_vinterest;
  double *mb_vcashflow;
  double *mb_vschedprincipal;
  double *mb_vballoon_as_prepay;
  double *mb_voptimalinterest;
  double *mb_voptimalinterest_um;
  double *mb_vlossinterest;
  double *mb_vnsintshort;
  double *mb_vexcess_intloss;
  double *mb_vlossprincipal;
  double *mb_vrecovprincipal;
  double *mb_vprepaypenalty;
  double *mb_vprepaypenalty_points;
  double *mb_vperforming_bal;
  double *mb_vrecov_pending;
  double *mb_vdeferint;
  double *mb_vdefintbal;
  double *mb_vdraws;
  double *mb_vpikcurbal;
  double *mb_vpikdefbal;
  double *mb_vpikcurpmt;
  double *mb_vpikcuramt;
  double *mb_vservfeeamt;
  double *mb_vdefaultamt;
  double *mb_vintaccumtillpay;
  double *mb_vdays_accrued;
  double *mb_vunrealized_writedownaccum;
  double *mb_vimplied_writedown;
  double *mb_vunfunded_balance;
  double *mb_vcds_notional_amort;
  double *mb_vcouponcapshort;
  double *mb_vpaybackcpcapshort;
  double *mb_vrecov_as_rpl;
  double *mb_vtermin_proceeds;
  double *mb_vaddl_vects[MB_N_ADDL_VECTS];
  unsigned int mb_addl_vects_bitflag;
  double *mb_vgrossrate; /* the environment's, while loan-level vectors are shown */
  double *mb_vgrossmargin;
  char mb_preptype;
  int mb_npreprates;
  double mb_preprate;
  short mb_timeseries_actual_remterm;
  int mb_n_delinq_recov_frac;
  double *mb_vpreprates;
  double *mb_vlossrates;
  double *mb_vseverity_rates;
  double *mb_vintloss_severity_rates;
  long *mb_vpayment_dates;
  double *mb_ps_vpaydown_frac;
  struct MB *mb_sm_mbp;
  struct MB *mb_up_mbp;
} MB;

#define MB_N_RESULT_VECTS 42

/* Bond descriptor of an agency-pool deal. */
typedef struct BD {
  int bd_y_settl;
  int bd_m_settl;
  int bd_d_settl;
  int bd_freq; /* coupons a year */
  int bd_n_coups_remain;
  int bd_end_of_month_rule;
  double *bd_vcouprates;
  double *bd_vcashflows;
  double *bd_vtimewts;
  double *bd_vreinvrates;
  double *bd_vpikrates;
  JUL *bd_vstepdates;
  double *bd_vcashsteprates;
  double *bd_vpiksteprates;
  double *bd_vtarget_payments;
  double *bd_vprincipal;
  double *bd_vinterest;
  JUL *bd_vpaystepdates;
  double *bd_vpayments;
  JUL *bd_vcoupon_dates;
  double *bd_vindexes;
  double *bd_vmargins;
  JUL *bd_vholydays;
  double *bd_vbalance;
  int bd_accrued_days;
  double bd_accrued;
} BD;

/* Rates read from a rate file for a run. */
typedef struct OCMO_CRF_INDEX {
  struct OCMO_CRF_INDEX *crfind_next;
  char *crfind_name;
  double *crfind_v_rates;
} OCMO_CRF_INDEX;

typedef struct OCMO_CRF_YLDCRV {
  struct OCMO_CRF_YLDCRV *crfyc_next;
  char *crfyc_name;
  char *crfyc_full_name;
  double *crfyc_v_rates;
  double *crfyc_v_nodes;
  long *crfyc_v_node_dates;
} OCMO_CRF_YLDCRV;

typedef struct OCMO_CRF_FOREX {
  struct OCMO_CRF_FOREX *crf_forex_next;
  char *crf_forex_curr_code_from;
  char *crf_forex_curr_code_to;
  double *crf_forex_v_rates;
} OCMO_CRF_FOREX;

typedef struct OCMO_CRF_INFO {
  char *crf_filename;
  char *crf_errmsg;
  char **crf_v_index_request_list;
  char **crf_v_forex_curr_code_from_request_list;
  char **crf_v_forex_curr_code_to_request_list;
  OCMO_CRF_INDEX *crf_index_list;
  OCMO_CRF_YLDCRV *crf_yldcrv_list;
  OCMO_CRF_FOREX *crf_forex_list;
} OCMO_CRF_INFO;

/* Collateral transaction settings of a deal. */
typedef struct OCMOTSET {
  int otset_future_transact_mode;
} OCMOTSET;

/* A text merged into the deal file; the caller's text is not copied
   (cmomerge_str_length 0) and then is not freed either. */
typedef struct CMO_MERGE {
  char *cmomerge_string;
  long cmomerge_str_length;
  int cmomerge_status;
} CMO_MERGE;

typedef struct DBG_WATCH {
  struct DBG_WATCH *dbgwatch_next;
  char *dbgwatch_toptkn;
} DBG_WATCH;

/* The input and output of the trace debugger. */
typedef int (*CMO_DBG_IO_FCN)(CMO *cmop, int what, char *buff, int buff_len);

typedef struct DBG_INFO {
  DBG_WATCH *dbg_watchp;
  int dbg_level;
  /* trace range and switches */
  int dbg_min_trper;
  int dbg_max_trper;
  int dbg_max_blockno;
  int dbg_max_schedno;
  char dbg_clock_only;
  char dbg_on;
  char dbg_temp_off;
  char dbg_intpay;
  char dbg_no_pause;
  char dbg_daughter_deal_cfs;
  char dbg_show_line_numbers;
  char dbg_show_meta;
  char dbg_define_collat_vars;
  char dbg_prepend_dealname;
  char dbg_stop_each_per;
  char dbg_topdeal_only;
  long dbg_min_curdate;
  long dbg_max_curdate;
} DBG_INFO;

/* A pool of the deal's collateral; a pool backed by a child deal holds it in
   pi_endpad (or the address of its own pi_pnum as a marker). */
typedef struct POOL_CLUSTER POOL_CLUSTER;
typedef struct CMO__GROUP CMO__GROUP;

/* A pool or loan of the collateral. */
typedef struct POOL_INFO {
  struct POOL_INFO *pi_next;
  char pi_pnum[21];
  char pi_type[21];
  void *pi_endpad;
  OCMO *pi_ocmop;
  OCMO *pi_down_ocmop;
  double *pi_bv_factors;
  double *pi_xrs_frac;
  char *pi_internalp; /* a PI_INTERNAL, or one of the two shared sentinels */
  MBWORK *pi_workp;
  CMO_PISERV_INFO *pi_servp;
  ARM_INFO *pi_armp;
  YIELDMAINT *pi_ymp;
  struct PICLUSTER *pi_clusterp;
  char *pi_user;
  PIBOND_INFO *pi_pibondp;
  LOANATTR *pi_loanattrp;
  LOANSTAT *pi_loanstatp;
  int pi_explodable; /* 99: a pool built by clustering, owned by the optimised list */
  int pi_category;
  int pi_groupno;
  int pi_agency; /* position in ocmoagency_name_mbs */
  int pi_noamort_mos;
  int pi_amort_type;
  int pi_daycount_method;
  int pi_serv_daycount_method;
} POOL_INFO;

/* The cash collateral of a group; the pools are the deal's list's. */
typedef struct GRPCASH {
  POOL_INFO *grpcash_pip;
  POOL_INFO *grpcash_changeto_pip;
  double grpcash_avg_bal_accum;
  double *grpcash_reinv_pips_vbalance;
  double grpcash_reinv_pips_int;
} GRPCASH;

/* Reported prepayment rates; 99999 is not available. */
typedef struct PREPHIST {
  float prep_1mo;
  float prep_3mo;
  float prep_6mo;
  float prep_9mo;
  float prep_12mo;
  float prep_life;
} PREPHIST;

/* Bond-value settings of a group, one per calculation number. */
typedef struct BVINFO {
  struct BVINFO *bvi_next;
  int bvi_addl_no;
  int bvi_pvn;
  int bvi_pvn_discfreq;
  double bvi_pvn_discrate;
  int bvi_pvn_discrate_plusfee;
  int bvi_pvn_boolt;
  double bvi_pvn_testrate;
  double bvi_pvn_grossrate;
  double bvi_pvn_netrate;
  double bvi_pvn_servrate;
  int bvi_pvn_remterm;
  int bvi_pvf;
  int bvi_pvf_sr;
  int bvi_ctoc;
  double bvi_ctoc_basis;
  int bvi_bvcap;
  double bvi_bvcap_val;
  int bvi_dbv;
  int bvi_amrt;
  int bvi_amrt_freq;
  double bvi_amrt_rate;
} BVINFO;

/* The part of a group's cash that reaches the top deal. */
typedef struct CONTRIBFRAC {
  struct CONTRIBFRAC *contribfrac_nextp;
  double contribfrac_intfrac;
  double contribfrac_prinfrac;
  double contribfrac_intfrac_tc;
  double contribfrac_prinfrac_tc;
} CONTRIBFRAC;

/* A deal group beneath a group; the deal is a reference. */
typedef struct DEALTREE_REF {
  struct DEALTREE_REF *dtref_nextp;
  CMO *dtref_cmop;
  int dtref_groupno;
  CONTRIBFRAC dtref_contribfrac_to_me;
} DEALTREE_REF;

/* A CDO test of a group; the name is the deal's name table's. */
#define GROUP_N_CDOTEST 110
typedef struct CM_CDOTEST {
  int cdotest_type;
  char *cdotest_name;
  int cdotest_status;
  double cdotest_value;
  char *cdotest_errmsg;
  void *cdotest_detailp; /* 1 CDOTEST_MODIV, 2 CDOTEST_DEBT_RATING */
  int cdotest_detail_type;
  int cdotest_referenced;
  char *cdotest_toptkn;
} CM_CDOTEST;

#define GROUP_N_LOANSTAT_MONTHS 13
#define GROUP_N_INTSHORT 4
#define GROUP_N_XRS_WAC 11
#define GROUP_N_DEAL_ENTITY_TYPES 14
#define GROUP_N_AHB 3
#define GROUP_N_MISC_COLL_P 5
#define GROUP_N_MISC_COLL_I 3
#define GROUP_N_STL_CFVECT 9
#define GROUP_N_STL_STATUS 8
#define GROUP_N_RML_CFVECT 8
#define GROUP_N_CFADJVECT 7
#define GROUP_N_DELINQ_CFVECT 6
#define GROUP_N_FORB_TREATMENTS 3
#define GROUP_N_FORB_TYPES 5
#define GROUP_N_DELINQMON 3
#define GROUP_N_RESID_CFVECT 3

/* A collateral group. It owns its vectors, texts, formulas and sub-records;
   other groups, pools, currencies, tranches and blocks it names are
   references. Saved copies of a group are blocks of their own whose
   pointers are the live group's. */
struct CMO__GROUP {
  int group_groupno;
  char group_name[21];
  signed char group_is_pseudo;
  unsigned char group_is_ground_group;
  signed char group_prospectus_group;

  PREPCURVE *group_ppc_info;
  PREPCURVE *group_draw_ppc_info;
  int group_pricing_units;
  int group_pricing_nspeed;
  int group_pricing_draw_units;
  int group_pricing_draw_nspeed;
  int group_aggunion_id[3];
  double *group_pricing_vspeed;
  double *group_pricing_draw_rate_vspeed;

  double group_mastserv_rate;
  double group_trustee_rate;
  double group_hazard_limit, group_bankrp_limit, group_fraud_limit;
  double group_cdu_hazard_amt, group_cdu_bankrp_amt, group_cdu_fraud_amt;
  double group_lastcdu_hazard_amt, group_lastcdu_bankrp_amt, group_lastcdu_fraud_amt;
  int group_user_shiftint_nstepdowns;
  double *group_user_shiftint_vstepdowns;
  LOANSTAT *group_cdu_loanstat_list[GROUP_N_LOANSTAT_MONTHS];
  LOANSTAT *group_lastcdu_loanstat_list[GROUP_N_LOANSTAT_MONTHS];

  double group_pass_thru_rate;
  int group_has_xrs;
  int group_n_xrs;
  struct XRS **group_v_xrsp;

  PREPHIST *group_psa, *group_cpr, *group_speed_in_pricing_units;
  float *group_1mo_psa_hist, *group_1mo_cpr_hist, *group_1mo_speed_in_pricing_units_hist;

  int group_callable_by_investor;
  int group_servicer_advance;
  char *group_virtual_reremic;
  double group_cdu_delinq_amt, group_lastcdu_delinq_amt;
  double group_origbal;
  POOL_INFO *group_collat_wavg;
  char *group_pnote_tag;
  char **group_pnote_v_tags; /* ended by a NULL entry */
  char *group_fullname;
  signed char group_is_pure_io;

  double group_delinq_accum;
  double group_excess_sub_amt;
  double group_hazard_accum, group_bankrp_accum, group_fraud_accum;
  double group_shiftint_frac;
  double group_shiftint_priorend_frac;
  double group_expense_from_collect;
  double group_expense_paid;
  double group_liquidate_accum, group_default_accum;
  double group_ocmo_buy_collat_for_reporting;
  double group_buy_collat_hold;
  double group_account_from_hold;
  LOANSTAT *group_loanstat_list[GROUP_N_LOANSTAT_MONTHS];

  int group_paid_down_collatper;
  int group_paid_down_collatper_for_tranches;
  int group_extend_paid_down_collatper;
  int group_paid_down_by_deal_collatper;
  signed char group_paid_down_by_optr_as_termination;
  signed char group_has_propagated_passthru;
  signed char group_shiftint_reduce_test, group_shiftint_stuck, group_shiftint_already_this_per,
      group_shiftint_frac_referenced;
  signed char group_delinq_on_default_used;
  signed char group_has_intshort_rule;
  signed char group_has_extern_credit;
  signed char group_skipped_bal_used;
  signed char group_has_mastserv_fee, group_has_trustee_fee;
  signed char group_name_no_collat_prefix;
  signed char group_has_OC_tranche;
  struct CMO__GROUP *group_xrs_io_groupp;
  signed char group_has_explicit_xrsfrac_expr;
  signed char group_has_xrs_vdelinq;
  signed char group_excessint_method;
  unsigned char group_wtbycurbal;
  signed char group_referenced_in_payrules;
  short group_ym_expire_per, group_lastcdu_ym_expire_per;
  int group_orig_npools;
  unsigned char group_override_origbal_set;
  double group_override_origbal;
  double group_active_origbal;
  double group_curbal;
  double group_cutoff_rate;
  double group_accruedint_from_assets;
  double group_init_accounts[3], group_lastcdu_init_accounts[3];
  GRPCASH *group_cashp;
  struct TRANSACT *group_last_cash_transp;
  BVINFO *group_bvip;
  struct PAYBLOCK *group_pseudo_collat_blkp;

  MB group_mb;

  int group_component_ith_pool;
  POOL_INFO *group_component_pip;
  char *group_mastserv_toptkn, *group_trustee_toptkn;
  double *group_delinq_accum_override, *group_liquidate_accum_override, *group_default_accum_override;

  double *group_vexcessintcash;
  double *group_vbondvals;
  double *group_vservcash;
  double *group_varm_servcash;
  double *group_vnetratecf;
  double *group_vnetratecf_um;
  double *group_vIOratecf;
  double *group_vIOratecf_um;
  double *group_vcollIOrate;
  double *group_voptint_modify_reduction;
  double *group_vnetmargincf;
  double *group_vcollnetrate;
  double *group_vnetratecf_mtgdue;
  double *group_vpart_to_dd, *group_vpart_from_dd;
  double *group_vnegam;
  double *group_vdraws;
  double *group_vdefeased;
  double *group_vdelinq;
  double **group_vdelinqmon; /* GROUP_N_DELINQMON vectors */
  double *group_vcfreinvdays;
  double *group_vnetlifecapcf;
  double *group_vcollnetlifecap;
  double *group_vcollremterm;
  double *group_vwal_princ_accum, *group_vwal_princ_bal;
  double *group_varm_bals;
  double *group_vcash_reduction, *group_vint_reduction;
  double *group_vsellcollat_gain;
  double *group_vforb_new_def_amt;
  double *group_vballoonext_fee;
  double *group_v_n_units;

  double group_stl_start_accounts[2];
  double *group_vstl_cfvect[GROUP_N_STL_CFVECT];
  double *group_vrml_cfvect[GROUP_N_RML_CFVECT];
  double *group_vcfadjvect[GROUP_N_CFADJVECT];
  double *group_vdelinq_cfvect[GROUP_N_DELINQ_CFVECT];
  double **group_vstl_status_cfvects[GROUP_N_STL_STATUS];           /* pairs */
  double **group_vforb_resolv_cfvects[GROUP_N_FORB_TREATMENTS];     /* GROUP_N_FORB_TYPES each */
  double **group_vforb_recov_cfvects[GROUP_N_FORB_TREATMENTS];      /* GROUP_N_FORB_TYPES each */
  double **group_vresid_cfvect;                                     /* GROUP_N_RESID_CFVECT vectors */
  int group_naddl_bvs;
  double **group_vaddl_bvs;

  struct INTSHORT *group_vintshortp[GROUP_N_INTSHORT];
  double group_intshort_comp_drawn;
  double group_servfee_paid_by_rules;
  double group_cfreinv_per, group_cfreinv_payrule;
  double group_cfreinv_payrule_from_credp, group_cfreinv_per_from_credp;
  double group_v_nsintshorts[GROUP_N_INTSHORT];
  char *group_mastserv_addamt_toptkn, *group_trustee_addamt_toptkn;
  double group_mastserv_addamt, group_trustee_addamt;
  double group_start_OC_target_amt, group_start_OC_actual_amt;
  double *group_cdu_delinq_hist, *group_cdu_pmtdue_hist;
  double group_cdu_shiftint_priorend_frac, group_cdu_shiftint_frac;
  char *group_hazard_toptkn, *group_bankrp_toptkn, *group_fraud_toptkn;
  int group_shiftint_schedno, group_shiftr_schedno;
  char *group_shiftint_reduce_toptkn;
  signed char group_cdu_shiftint_stuck, group_shiftint_reduce_testwhen, group_shiftint_reduce_failval;
  signed char group_have_pass_thru_rate;
  double group_xrsio_rate, group_xrs_strip;
  double group_effective_netcoupon, group_effective_servfee;
  double group_xrs_wac[GROUP_N_XRS_WAC];
  double group_io_wac, group_io_wac_bal;

  short group_nsubgroups;
  short *group_vsubgroups;
  short group_nsubsetgroups;
  short *group_vsubsetgroups;
  int *group_vassoc_groups;
  int group_nassoc_groups;
  unsigned char group_is_subset_option;
  signed char group_skip_calc_cfs;
  signed char group_callable_flag;
  signed char group_refresh_flag;
  signed char group_cf_reinv_type;
  signed char group_lastcdu_shiftint_fail_stuck;
  signed char group_contribfrac_to_matriarch_set;
  CONTRIBFRAC *group_contribfrac_to_matriarchp;
  DEALTREE_REF *group_dealtree_ref_listp;
  short group_n_ups;
  short *group_v_ups;
  char *group_subset_toptkn;
  char *group_subset_exclude_toptkn;
  signed char group_has_start_group_rules;
  struct CMO__GROUP *group_start_group_rules_groupp;
  double group_pda_amt;
  double group_cleanup_borrowed_pda;
  struct CMO__GROUP **group_v_assoc_start_group_rules_groupp; /* ended by NULL */
  double group_lastcdu_shiftint_priorend_frac, group_lastcdu_shiftint_frac;
  double *group_misc_coll_p[GROUP_N_MISC_COLL_P];
  double *group_misc_coll_i[GROUP_N_MISC_COLL_I];
  double *group_abs_info_collat_pi_reported;
  double group_start_liquidate_accum, group_start_default_accum;
  int group_loan_delinq_avail_code, group_agg_delinq_avail_code;
  int group_n_index_deps;
  int *group_v_index_deps;
  char **group_v_index_deps_subnames;
  char *group_collat_type_str;
  char *group_deal_data_from_child_dealname;
  int group_deal_data_from_child_ref_sub_groupno;
  CM_CDOTEST *group_v_cdotest; /* GROUP_N_CDOTEST records */
  struct OC_STRUCT *group_oc_struct;
  struct CM_DEAL_ENTITY *group_deal_entity_list[GROUP_N_DEAL_ENTITY_TYPES];
  unsigned char *group_association_map;
  signed char *group_supporting_credit_flags;
  signed char *group_is_in_group_flags;
  signed char *group_is_indep_flags;
  signed char group_credit_support_methodology;

  double group_orig_block_bal, group_curper_block_bal;
  double group_orig_block_bal_subord, group_lastcdu_block_bal_subord, group_curper_block_bal_subord;
  double group_orig_block_bal_subord_ocy, group_lastcdu_block_bal_subord_ocy, group_curper_block_bal_subord_ocy;
  double group_orig_oc, group_lastcdu_oc, group_curper_oc;
  double group_curper_excess_int;
  double group_outstanding_coll_bal;
  int group_paid_serv_fee_in_rules;
  char *group_QA_balance_target_toptkn;
  OCMO_CURRENCY *group_currencyp;
  STRVECT *group_pnote_tag_strv;
  STRVECT *group_ocy_groups_strv; /* texts are the other groups' names */
  TRANCHE **group_pnote_assoc_vtrp;
  int group_pnote_assoc_ntrp;
  int group_negam_setting;
  int group_has_assets;
  unsigned char group_has_feature;
  signed char group_is_support_group;
  STANDARDVAR *group_excessint_stdvarp;
  struct CM_DEALSTATS *group_const_dealstats_info, *group_orig_dealstats_info, *group_lastcdu_dealstats_info,
      *group_basecdu_dealstats_info;
  struct CM_DEALSTATS **group_v_advanced_dealstats_info;
  int group_n_advanced_dealstats_info;
  signed char group_disallow_arm_for_coll_unmodified;
  INTRATE *group_special_serv_intratep;
  struct ACCOUNT_HOLDBACK *group_ahbp[GROUP_N_AHB];
  struct GROUP_ADDLCF *group_adcp[1];
  struct CMO__GROUP *group_saved_settle_cdu_groupp, *group_saved_paiddown_cdu_groupp;
  signed char group_first_collat_accrual;
  int64_t group_first_collat_accrual_from_date;
  CSF_ANCHOR *group_csfap; /* a reference only */
};

/* A parse context of a child deal, kept for a later parse. */
typedef struct CHILDCONTEXT {
  struct CHILDCONTEXT *childcontext_next;
  char childcontext_dealname[9]; /* a child deal name or "*" */
  char *childcontext_rec;
} CHILDCONTEXT;

typedef struct ALIAS {
  struct ALIAS *alias_next;
  int alias_type;
  char *alias_string;
} ALIAS;

/* A miscellaneous value of an expense or an optional redemption. */
typedef struct MISCVAL {
  struct MISCVAL *mv_next;
  char *mv_name;
  char *mv_fullname;
  char *mv_expr;
  int mv_type;
  int mv_miscvalno;
  double mv_curper_val;
  double mv_cdi_val;
  double mv_base_cdu_val;
  double mv_latest_cdu_val;
} MISCVAL;

/* An optional redemption of the deal's list; the public record comes first. */
typedef struct CMOPTREDEEM {
  OPTREDEEM cmoptr_optredeem;
  int cmoptr_price_p_type;
  int cmoptr_price_p_collatsum_varno;
  double cmoptr_price_p_scale_frac;
} CMOPTREDEEM;

/* The number of ABS summary item types, and the deal's lists of items. */
#define CMO_N_ABSI_TYPES 800
#define CMO_N_ADVANCED_ABSI 12
typedef struct ABSI_REF {
  struct ABSI_REF *absiref_next;
  ABS_SUMMARY_INFO *absiref_absip; /* owned by the link */
} ABSI_REF;

/* A LOOKUP table of the deal; a column may hold texts besides numbers. */
typedef struct OCMOTABLE {
  char *tbl_name;
  int tbl_tblno;
  int tbl_type;
  int tbl_n_rows;
  int tbl_n_cols;
  char **tbl_colnames;
  double **tbl_v_colvals;
  char ***tbl_v_colvals_str;
} OCMOTABLE;

/* A symbolic variable of the deal. */
typedef struct SYMVAR {
  char *symvar_name;
  double symvar_val;
  double symvar_startval;
  double symvar_cdu_startval;
  double symvar_lastcdu_startval;
} SYMVAR;

/* The first CDO test names are built in; later ones are the deal's. */
#define CMO_N_BUILTIN_CDOTEST_NAMES 10

/* A collateral transaction of the deal, newest first. */
typedef struct TRANSACT {
  struct TRANSACT *trans_next;
  POOL_INFO *trans_pip;
  char trans_need_free_pip;
  char *trans_prev_pnum;
  char *trans_prev_type;
  void *trans_prev_cash_transp;
} TRANSACT;

typedef struct TRANSACT_SET {
  char *tset_fn;
} TRANSACT_SET;

/* A phase of a loan: a pool record of its own and its phase formulas. */
typedef struct PHASE_INFO {
  POOL_INFO phs_pool_info;
  char **phs_phaseval_v_toptkn; /* ended by a NULL entry */
} PHASE_INFO;

typedef struct PIINTERNALU_PS {
  double *piinternalu_ps_vbalance;
  double *piinternalu_ps_vpaydown_frac;
  double *piinternalu_ps_vrecollat_frac;
} PIINTERNALU_PS;

typedef struct PI_INTERNAL_UTIL {
  int piinternalu_alloc_type; /* 1: a pool the deal added after the parse and owns */
  PIINTERNALU_PS *piinternalu_psp;
  void *piinternalu_ppmdlloanp;
  char *piinternalu_ovrdps_reremic_repline_dealname;
  char *piinternalu_ovrdps_reremic_repline_trname;
} PI_INTERNAL_UTIL;

typedef struct PI_BVINFO {
  double *pibvi_factors;
} PI_BVINFO;

typedef struct PI_POOLCF {
  double *pipoolcf_v_balances;
} PI_POOLCF;

typedef struct PI_SUBSETG {
  int *pisubsetg_vsubsetgroups;
  char *pisubsetg_vsubsetgroup_belongs;
  char *pisubsetg_vexclude_collatper;
} PI_SUBSETG;

typedef struct NAMEDVECT {
  struct NAMEDVECT *namedvect_next;
  char namedvect_name[21];
  double *namedvect_v_vals;
} NAMEDVECT;

/* The library's own record behind a pool. Loan data live in one block of
   piinternal_n_loandata records found through a hash vector; records added
   later hang as a chain behind piinternal_last_v_loandatap. */
typedef struct PI_INTERNAL {
  PI_INTERNAL_UTIL *piinternal_utilp;
  CSF_ANCHOR *piinternal_csfap; /* a reference only */
  int piinternal_n_bvip;
  PI_BVINFO **piinternal_v_bvip;
  PI_POOLCF *piinternal_poolcfp;
  void *piinternal_userdatap;
  int piinternal_n_loandata;
  LOANDATA *piinternal_v_loandata;
  int piinternal_n_hash_indexes;
  LOANDATA **piinternal_v_hash_to_loandata;
  LOANDATA *piinternal_last_v_loandatap;
  ARM_INFO *piinternal_stagesp;
  PI_SUBSETG *piinternal_subsetgp;
  char *piinternal_unique_id;
  char *piinternal_unique_id_old;
  NAMEDVECT *piinternal_standardvar_override_list;
} PI_INTERNAL;

typedef void (*CMO_ACCUM_FREE_FCN)(void *accump);

/* One adjustable-rate stage of a cluster; pcl_arm holds the first. */
typedef struct PCL_ARM_INFO {
  short pcl_armi_index;
  ARM_ROUND *pcl_armi_roundp;
  int pcl_armi_stage_start_mo;
  int pcl_armi_n_nextarm;
  struct PCL_ARM_INFO *pcl_armi_next;
  double pcl_armi_netmargin;
  char *pcl_armi_expr_netmargin;
} PCL_ARM_INFO;

/* Student-loan terms summed over a cluster. */
typedef struct PCL_PISTL_INFO {
  double pistl_accrued_int;
  int pistl_status;
  char *pistl_sap_rate_expr;
  char *pistl_description;
} PCL_PISTL_INFO;

/* One maximum-claim bucket of a reverse-mortgage cluster. */
typedef struct PCL_MCA_ACCUM {
  double pcl_MCA_amt;
  double pcl_MCA_bal;
  double pcl_MCA_ratio;
  char pcl_MCA_buff[16];
} PCL_MCA_ACCUM;

/* Reverse-mortgage terms summed over a cluster. */
typedef struct PCL_PIRML_INFO {
  double pirml_sched_pmt_amt;
  double pirml_servfee_amt;
  double pirml_max_claim_amt;
  int pirml_type;
  int pirml_pcl_n_MCA_accump;
  PCL_MCA_ACCUM **pirml_pcl_v_MCA_accump;
  HASH_TABLE *pirml_pcl_MCA_hash_table;
} PCL_PIRML_INFO;

/* Servicing terms summed over a cluster; the formulas are texts. */
typedef struct PCL_PISERV_INFO {
  double pclpiserv_mastserv_rate;
  double pclpiserv_trustee_rate;
  char *pclpiserv_expr_grossrate;
  char *pclpiserv_expr_servfee;
  char *pclpiserv_expr_index_multiplier;
  char *pclpiserv_expr_netmargin;
  char *pclpiserv_expr_resetper;
  char *pclpiserv_expr_paym_resetper;
  char *pclpiserv_expr_caplife;
  char *pclpiserv_expr_capresetper;
  char *pclpiserv_expr_flrresetper;
  char *pclpiserv_expr_flrlife;
  char *pclpiserv_expr_paym_cap;
  char *pclpiserv_expr_minpmt_pct;
  char *pclpiserv_expr_curpmt;
  char *pclpiserv_expr_amort;
  char *pclpiserv_expr_lossamt;
  char *pclpiserv_expr_addlcash;
  char *pclpiserv_maxdraw_amt_toptkn;
  char *pclpiserv_expr_maxdraw;
  char *pclpiserv_default_lockout_toptkn;
  char *pclpiserv_expr_addl_schedp;
  char *pclpiserv_expr_addl_schedp_sac;
  unsigned int pclpiserv_flags;
  struct BUSINESSDAY *pclpiserv_businessdayp;
  struct DAYCOUNT *pclpiserv_mastserv_daycountp;
  struct DAYCOUNT *pclpiserv_serv_daycountp;
  struct DAYCOUNT *pclpiserv_daycountp;
  void *pclpiserv_loan_currencyp; /* the first pool's, not owned */
  char pclpiserv_pik_asset;
  double pclpiserv_pik_rate;
  char *pclpiserv_pik_expr_rate;
  struct DAYCOUNT *pclpiserv_pik_daycountp;
  struct BUSINESSDAY *pclpiserv_pik_businessdayp;
  LOAN_AMORT_INFO *pclpiserv_amortinfop;
  int pclpiserv_sched_n_vals;
  double *pclpiserv_sched_vals;
} PCL_PISERV_INFO;

/* A cluster of pools merged into one by ordered keys. */
struct POOL_CLUSTER {
  int pcl_npools;
  char pcl_pnum[21];
  PCL_ARM_INFO pcl_arm;
  PIBOND_INFO *pcl_pibondp;
  struct DEFINEVAR_LOANVALS *pcl_static_dlvp;
  struct DEFINEVAR_LOANVALS *pcl_payrule_dlvp;
  struct DEFINEVAR_LOANVALS *pcl_collat_dlvp;
  int pcl_n_collat_sched_dlvps;
  struct DEFINEVAR_LOANVALS **pcl_collat_sched_dlvps;
  ARREARAGE_INFO *pcl_arrp;
  PCL_PISTL_INFO *pcl_pistlp;
  PCL_PIRML_INFO *pcl_pirmlp;
  PCL_PIRML_INFO *pcl_init_pirmlp;
  PCL_PISERV_INFO *pcl_piservp;
  int *pcl_vsubsetgroups;
  char *pcl_vsubsetgroup_belongs;
  int pcl_nsubsetgroups;
  YIELDMAINT *pcl_ymp;
  LOANDATA **pcl_v_loandatap;
  double *pcl_v_loandata_wavg_basis;
  int pcl_n_loandata;
  void *pcl_user_accump;
  CMO_ACCUM_FREE_FCN pcl_user_free_fcn;
  STRVECT *pcl_pnote_tag_strv; /* the group's tags, not owned */
  long *pcl_v_accrue_days;
};

typedef struct PICLUSTER {
  POOL_INFO *picluster_mpip;
  POOL_CLUSTER *picluster_pclp;
  double *picluster_amort_vsched;
  void *picluster_user_accump;
  CMO_ACCUM_FREE_FCN picluster_user_free_fcn;
} PICLUSTER;

/* An asset expression of the deal and the pools it applies to. */
typedef struct CMO_ASSET_EXPR_HASH_INFO {
  char *assetexpr_typename;
  char *assetexpr_toptkn;
  STRVECT *assetexpr_pip_strv; /* items are pools (POOL_INFO *) */
} CMO_ASSET_EXPR_HASH_INFO;

typedef struct OCMO_DEALTREE_PARTITION OCMO_DEALTREE_PARTITION;

#define DEALREF_MAX_TRNAMES 100
#define DEALREF_MAX_PARENT_PIPS 100
#define DEALREF_MAX_PENDING 2
/* dealref_ref_type bit: the reference imports DEFINE variables of its child. */
#define DEALREF_TYPE_IMPORT 4

/* A reference from a deal to a child deal. */
struct DEALREF {
  DEALREF *dealref_next;
  char *dealref_dealname;
  unsigned char dealref_ref_type;
  unsigned char dealref_deal_released;
  unsigned char dealref_inactive;
  CMO *dealref_cmop;
  CMO *dealref_poolscf_cmop;
  OCMO_DEALTREE_PARTITION *dealref_dtpp;
  char *dealref_trnames[DEALREF_MAX_TRNAMES];
  POOL_INFO *dealref_parent_pips[DEALREF_MAX_PARENT_PIPS + 1];
  struct TRANCHE *dealref_parent_pip_tranches[DEALREF_MAX_PARENT_PIPS + 1];
  CMO *dealref_parent_cmop;
  int dealref_n_pending_cmops;
  CMO *dealref_vpending_cmops[DEALREF_MAX_PENDING];
};

/* What a re-parse may reuse of a child parsed earlier. */
typedef struct REPARSE_PARAMS {
  CMO *reparse_old_cmop;
  long reparse_old_base_cdu_date;
  long reparse_old_latest_cdu_date;
  long reparse_old_real_bond_settle_date;
  int reparse_old_cdocollat_plug_value;
  char *reparse_old_trnames_list;
  double reparse_old_cmo_p_frac_to_matriarch;
  int reparse_params_ok;
} REPARSE_PARAMS;

/* The one-period collateral function of payment-to-payment mode. */
typedef int (*CMO_COLL_1CALCFLOW_FCN)(OCMO *ocmop, int collatper, void *userp);

/* Result vectors a tranche may keep. */
#define CMO_N_DSKIO_VECTORS 154
/* Time series of a scenario's result store. */
#define SCEN_N_DSKIOT 148

/* One period's result record of one tranche. */
typedef struct DSKIO_FIELDS {
  double dskiofld_vector[SCEN_N_DSKIOT];
  int dskiofld_set_flag; /* never stored; a read clears it */
} DSKIO_FIELDS;

/* The packed fields of one range of tranches and their store: period-major,
   one record of dskiofmt_tot_nfields doubles per tranche. */
typedef struct DSKIOFMT {
  struct DSKIOFMT *dskiofmt_next;
  int dskiofmt_n_segments;
  int dskiofmt_v_seg_starts[SCEN_N_DSKIOT]; /* bytes into DSKIO_FIELDS */
  int dskiofmt_v_seg_sizes[SCEN_N_DSKIOT];  /* bytes */
  int dskiofmt_v_seg_dbl_sizes[SCEN_N_DSKIOT];
  int dskiofmt_tot_nfields;
  int dskiofmt_start_trno;
  int dskiofmt_ntranches;
  int dskiofmt_ncoups; /* periods 0 to dskiofmt_ncoups */
  int dskiofmt_coup_ndbl;
  long dskiofmt_scen_ndbl;
  double *dskiofmt_vmemstores;
} DSKIOFMT;

/* The index forecasts of one index number in a scenario. */
typedef struct SCEN_CINDEX_FCAST {
  CINDEX_FCAST *scenci_cmi_index_fcastp;
  int scenci_n_cmif_index_fcastp;
  CINDEX_FCAST **scenci_v_cmif_index_fcastp;
} SCEN_CINDEX_FCAST;

/* The stored tranche results of one scenario. */
typedef struct SCEN_DSKIO {
  DSKIOFMT *scen_dskiofmt_list;
  double *scen_dskiot[SCEN_N_DSKIOT]; /* may hold the common zero vector */
  char scen_dskioflds_used[SCEN_N_DSKIOT];
  /* run state of the scenario, saved at set-up and restored on selection */
  int scen_remterm;
  int scen_bvremterm;
  int scen_lastper;
  int scen_last_written_per;
  int scen_cashflows_force_businessday_method;
  int scen_cashflows_force_daycount_method;
  int scen_cmo_ntranches;
  int scen_cmo_pay_util_trancheno;
  signed char scen_cmo_pay_tranches_where;
  int scen_cmo_deal_terminal_curper;
  unsigned char scen_cmo_treat_deal_terminal_curper_as;
  long scen_cmo_deal_terminate_date;
  double *scen_vsurplus;
  int *scen_v_t_abpd_matur_curper;
  int *scen_v_t_entitled_per;
  int scen_n_group_delinq_on_default_used;
  char *scen_v_group_delinq_on_default_used;
  int *scen_ocmo_tranche_remterm;
  int *scen_ocmo_tranche_princ_remterms;
  int *scen_ocmo_tranche_int_remterms;
  int *scen_ocmo_tranche_princ_lockouts;
  int *scen_ocmo_tranche_issue_princ_remterms;
  int *scen_ocmo_tranche_issue_int_remterms;
  double *scen_ocmo_tranche_curbals;
  double *scen_ocmo_tranche_accruedints;
  double *scen_tranche_scale_frac;
  int scen_n_cindex_fcastp;
  SCEN_CINDEX_FCAST **scen_v_cindex_fcastp;
  int scen_n_bdcenter_scen_info;
  BDCSCEN **scen_v_bdcenter_scen_info;
} SCEN_DSKIO;

/* ==== Deal-level run records: parse files, currencies, triggers, expenses,
   returns and hedges ==== */

/* A read-ahead text buffer of one input; a buffer of the environment's reuse
   list is handed back for reuse, not freed. */
#define CMO_QBUFF_SIZE 65536
typedef struct CMO_QBUFF {
  struct CMO_QBUFF *qbuff_next;
  char qbuff_status; /* 0 not listed, 1 in use, 2 free for reuse */
  char qbuff_buffer[CMO_QBUFF_SIZE];
} CMO_QBUFF;

typedef int (*CMO_OCMOPARSER_ERRDIE_FCN)(void *userp, int errlevel, const char *message);

/* One saved parse state; a slot with pf_in_use 1 owns its file name and file
   object, any other non-zero value borrows them. */
#define CMO_MAX_PFILE_NUMBER 10
typedef struct PFILE {
  int pf_in_use;
  int pf_recnum;
  int pf_rdrec_size;
  int pf_qbuff_curpos;
  int pf_qbuff_read_size;
  char *pf_rdrec;
  char *pf_tknp;
  char *pf_fn;
  FILE *pf_stream;
  CMO_QBUFF *pf_qbuffer_anchor;
  char *pf_merge_anchor;
  char *pf_qbuffer;
  ORVELFILE *pf_orvelfilep;
  CMO_OCMOPARSER_ERRDIE_FCN pf_errdie_fcn;
  int pf_do_upcase;
  int pf_rdbody_from;
  int pf_rdrec_from;
  int pf_hide_errmsgs;
  int pf_is_encrypted;
  int pf_parsing_what;
  long pf_current_parse_file_modify_date;
  char pf_return_buff[200];
} PFILE;

/* One decoded item of the deal's portfolio string; the description is the
   key table's. */
typedef struct OCMO_DEALPORTSTR_DECODE {
  struct OCMO_DEALPORTSTR_DECODE *dealportstr_next;
  int dealportstr_type;
  char *dealportstr_addl_info;
  char *dealportstr_description;
} OCMO_DEALPORTSTR_DECODE;

/* A footnote of a list: a comment owns its description, a dictionary
   footnote borrows both texts from the dictionary. */
typedef struct FOOTNOTE_INFO {
  struct FOOTNOTE_INFO *ft_next;
  char *ft_description;
  char *ft_name;
  char ft_comment_flag;
} FOOTNOTE_INFO;

/* Supplementary text for the update file of one month. */
#define CMO_N_CDU_SUP_INFOS 10000
typedef struct CDU_SUP_INFO {
  struct CDU_SUP_INFO *cdusupi_next;
  int64_t cdusupi_ctrlno;
  char *cdusupi_str;
} CDU_SUP_INFO;

typedef struct OCMO_CDU_ASOF_DATES_INFO {
  int cduaoi_n_cdu;
  int *cduaoi_v_yymm;
  long *cduaoi_v_asof_date;
  unsigned long *cduaoi_v_ctrlno;
} OCMO_CDU_ASOF_DATES_INFO;

/* Dated exchange rates of one currency pair; the currencies are the
   environment's. */
typedef struct FOREX_DATA {
  int forexdata_forexno;
  OCMO_CURRENCY *forexdata_curr_from;
  OCMO_CURRENCY *forexdata_curr_to;
  int forexdata_stale;
  int forexdata_n_rates;
  long *forexdata_v_dates;
  double *forexdata_v_rates;
  int forexdata_n_sum;
  double forexdata_known_rate;
  long forexdata_known_cdudate;
  char forexdata_is_from_matriarch;
} FOREX_DATA;

/* Rows of pair records by currency index; [i][j] converts i into j. */
typedef FOREX_DATA ***FOREX_TABLE;

typedef struct OCMO_FOREX {
  int forex_n_currencies;
  int forex_max_forexno;
  FOREX_TABLE forex_table;
} OCMO_FOREX;

/* A currency data file of the environment. */
typedef struct CURRDATA {
  struct CURRDATA *currdata_next;
  char *currdata_fn;
  struct DATAPIPE *currdata_datapipe;
  int currdata_curr_code_fldno;
  int currdata_curr_num_fldno;
  int currdata_curr_name_fldno;
  int currdata_curr_symb_local_fldno;
  int currdata_curr_symb_intl_fldno;
  int currdata_curr_w_symb_local_fldno;
  int currdata_curr_w_symb_intl_fldno;
  int currdata_curr_symb_precedes_fldno;
} CURRDATA;

/* One value of a trigger: 8888888.0 not set, 999999.0 not reported. */
typedef struct TRIGGER_VAL {
  double trigv_origval;
  double trigv_startval;
  double trigv_curval;
  char *trigv_expr;
  char *trigv_origval_str;
} TRIGGER_VAL;

typedef struct TRIGMISCVAL {
  struct TRIGMISCVAL *trigmisc_next;
  char *trigmisc_name;
  char *trigmisc_fullname;
  int trigmisc_miscno;
  TRIGGER_VAL trigmisc_val;
  double *trigmisc_vmiscval;
} TRIGMISCVAL;

typedef struct TRIGGER_INFO {
  struct TRIGGER_INFO *trig_next;
  char *trig_name;
  char *trig_full_name;
  char *trig_definition;
  char *trig_impact;
  int trig_trigno;
  int trig_groupno;
  int trig_type;
  int trig_type2;
  int trig_delay_month;
  TRIGGER_VAL trig_testval;
  TRIGGER_VAL trig_targetval;
  TRIGGER_VAL trig_trigval;
  TRIGMISCVAL *trig_miscval_list;
  char *trig_effective_when_expr;
  int trig_effective_flag;
  int trig_trigger_zero_trigval;
  int trig_sticky_flag;
  double *trig_vtrigval;
  struct TRIGGER_INFO **trig_v_subtrigp; /* ended by a NULL entry */
  int trig_curper;
  int trig_n_override;
  int *trig_v_override; /* the caller's */
  int trig_referenced_in_payrules;
} TRIGGER_INFO;

/* Current values saved so that a period can be evaluated again. */
typedef struct TRIG_SAVE_CURVALS {
  double trigsave_testval_curval;
  double trigsave_targetval_curval;
  double trigsave_trigval_curval;
} TRIG_SAVE_CURVALS;

typedef struct TRIG_SAVE_CURVALS_LIST {
  struct TRIG_SAVE_CURVALS_LIST *trigsavelist_next;
  TRIG_SAVE_CURVALS *trigsavelist_v_trigsave;
  int trigsavelist_n_trigsave;
} TRIG_SAVE_CURVALS_LIST;

typedef struct EXP_SAVE_CURVALS {
  double expsave_curdue_amt;
  double expsave_curpaid_amt;
  double expsave_unpaid_amt;
} EXP_SAVE_CURVALS;

typedef struct EXP_SAVE_CURVALS_LIST {
  struct EXP_SAVE_CURVALS_LIST *expsavelist_next;
  EXP_SAVE_CURVALS *expsavelist_v_expsave;
  int expsavelist_n_expsave;
} EXP_SAVE_CURVALS_LIST;

struct MISCVAL;

/* An expense of the deal; exp_name may carry an embedded long name. */
typedef struct EXPENSE {
  struct EXPENSE *exp_next;
  char exp_name[21];
  int exp_expno;
  int exp_groupno;
  int exp_addl_type;
  char *exp_full_name;
  char *exp_description;
  char *exp_typename;
  int exp_pmtcalc_method;
  int exp_pmtcalc_trno;
  char *exp_formula_toptkn;
  double exp_settle_unpaid_amt;
  double exp_start_unpaid_amt;
  struct MISCVAL *exp_miscval_list;
  int exp_max_miscvalno;
  char exp_no_build_tranche;
  char exp_pay_by;
  char exp_no_cash_limit;
  char exp_unpaid_intrate_method;
  char *exp_unpaid_intrate_toptkn;
  INTRATE exp_unpaid_intrate;
  double exp_start_reported_paid_amt;
  double exp_curdue_amt;
  double exp_curpaid_amt;
  double exp_unpaid_amt;
  PAYBLOCK *exp_blkp;
} EXPENSE;

/* A make-whole amount; the discount parameter holds a flat rate or a
   forward curve, told apart by mwa_disc_type (1 flat, 2 forward curve). */
typedef struct MWA_DISC_FLAT {
  EXPRDBL mwadisc_flat_exprdbl;
} MWA_DISC_FLAT;

typedef struct MWA_DISC_FWDCURVE {
  int mwadisc_fwdcurve_indextype;
  int mwadisc_fwdcurve_subnameno;
  EXPRDBL mwadisc_fwdcurve_margin_exprdbl;
} MWA_DISC_FWDCURVE;

typedef struct MAKE_WHOLE_AMT {
  char *mwa_name;
  char *mwa_description;
  int mwa_blockno;
  long mwa_end_date;
  struct MAKE_WHOLE_AMT *mwa_next;
  int mwa_mwano;
  int mwa_cf_type;
  int mwa_cf_itemno;
  int mwa_disc_type;
  int mwa_disc_freqmon;
  union {
    MWA_DISC_FLAT mwa_disc_flat;
    MWA_DISC_FWDCURVE mwa_disc_fwdcurve;
  } mwa_disc_param;
} MAKE_WHOLE_AMT;

/* One balance of an IRR as of an update date. */
typedef struct IRR_BAL {
  struct IRR_BAL *irrbal_next;
  double irrbal_val;
  long irrbal_asof_cdu_date;
} IRR_BAL;

#define IRR_MAX_ASSOC_BLKP 30

/* An internal-rate-of-return account; its pseudo block is part of the record. */
typedef struct IRR {
  struct IRR *irr_next;
  char irr_name[21];
  int irr_irrno;
  int irr_nassoc_blkp;
  int irr_compound;
  int irr_explicit_paymos;
  int irr_coupon_stdvar;
  PAYBLOCK *irr_vassoc_blkp[IRR_MAX_ASSOC_BLKP];
  PAYBLOCK irr_pseudo_block;
  double irr_normal_days_comp;
  double irr_coupon;
  double irr_orig_bal;
  double irr_start_bal;
  double irr_lastcdu_bal;
  double irr_accrual_basis;
  double irr_start_accrual_basis;
  double irr_lastcdu_accrual_basis;
  double irr_blkcf_princ;
  IRR_BAL *irr_addl_bal_list;
  char *irr_full_name;
  char *irr_accrual_end_expr;
  int irr_accrual_end_curper;
} IRR;

struct HEDGELEG;

typedef struct HEDGE {
  struct HEDGE *hedge_next;
  char *hedge_name;
  char *hedge_full_name;
  char *hedge_description;
  char *hedge_by;
  char *hedge_prev_by;
  char *hedge_id;
  int hedge_hdgno;
  int hedge_type;
  int hedge_covers;
  double hedge_swaprate;
  long hedge_startdate;
  long hedge_enddate;
  long hedge_tradedate;
  int hedge_n_legs;
  struct HEDGELEG *hedge_leg_list;
  int hedge_pseudo_trno;
  long hedge_termination_date;
  void *hedge_termination_date_stdvarp; /* a standard variable of the deal */
  int hedge_on_n_items;
  char *hedge_on_v_item_types;
  int *hedge_on_v_item_nums;
} HEDGE;

typedef struct HEDGELEG {
  struct HEDGELEG *hleg_next;
  char *hleg_name;
  int hleg_hlegno;
  int hleg_type;
  int hleg_cf_direction;
  int hleg_optpmt_method;
  int hleg_optpmt_trno;
  char *hleg_optpmt_toptkn;
  int *hleg_v_index_deps;
  int hleg_n_index_deps;
  int hleg_index_deps;
  int hleg_pseudo_trno;
  OCMO_CURRENCY *hleg_optpmt_currency;
  double hleg_start_amt_unpaid;
  int hleg_attributes;
  INTRATE *hleg_unpaid_intratep;
  struct HEDGELEG *hleg_assoc_term_hlegp;
  int hleg_optpmt_calculated;
  double hleg_new_optpmt;
  double hleg_optpmt;
  double hleg_amt_topay;
  double hleg_amt_paid;
  double hleg_amt_unpaid;
} HEDGELEG;

/* Amounts of one shortfall kind of a block still inside their delay. */
#define PB_N_SHORTFALL_KINDS 12
typedef struct PB_SHORTFALL_DELAY {
  int pbshfdelay_n;
  double *pbshfdelay_v;
  double *pbshfdelay_init_v;
} PB_SHORTFALL_DELAY;

typedef struct INDEX_TENOR {
  int indextenor_indexno;
  char indextenor_subname[30];
  int indextenor_tenor_nmons;
  int indextenor_tenor_ndays;
} INDEX_TENOR;

/* A block's initial index value: given, or interpolated between two tenors. */
typedef struct PB_INDEX_INITVAL {
  long pbindexinit_reset_date;
  long pbindexinit_next_date;
  int pbindexinit_type;
  double pbindexinit_value;
  INDEX_TENOR pbindexinit_v_tenors[3];
} PB_INDEX_INITVAL;

/* ==== Result stores, statistics, deal clock, reset forecasts and
   amendments ==== */

typedef struct OCMOSTATS_IDXVAL {
  struct OCMOSTATS_IDXVAL *ocmostats_idxval_next;
  int ocmostats_idxval_indextype;
  int ocmostats_idxval_nrates;
  double *ocmostats_idxval_vrates;
} OCMOSTATS_IDXVAL;

typedef struct OCMOSTATS_FORWARD {
  int ocmostats_forward_days_till_nxtpay;
  char ocmostats_forward_addlinfo[256];
} OCMOSTATS_FORWARD;

/* A statistics request (STATSPARAM); further forward settlement dates chain
   from ocmostats_next. */
typedef struct OCMOSTATS {
  struct OCMOSTATS *ocmostats_next;
  long ocmostats_settle_date;
  long ocmostats_settle_date_orig;
  int ocmostats_settle_adj_ndays_prev;
  int ocmostats_settle_adj_ndays_next;
  int ocmostats_n_cashflows;
  double *ocmostats_vcashflow;  /* borrowed */
  double *ocmostats_vprincipal; /* borrowed */
  long *ocmostats_vpaydates;
  long *ocmostats_vidxdates;
  void **ocmostats_vaddl_pmt_info; /* borrowed */
  int ocmostats_daycount_method;
  int *ocmostats_vdaycount_methods;
  int ocmostats_actact_accrual_end;
  double ocmostats_py_basis_bal;
  double ocmostats_py_basis_face;
  double ocmostats_accruedint;
  int ocmostats_entitled_per;
  int ocmostats_tranche_pseudo_type;
  int ocmostats_dm_indextype;
  int ocmostats_coupon_index_lag;
  OCMOSTATS_IDXVAL *ocmostats_idxvalp;
  OCMOSTATS_FORWARD *ocmostats_forwardp;
} OCMOSTATS;

/* The deal's statistics work record; it serves wherever its first request
   is expected. */
typedef struct CMOSTATS {
  OCMOSTATS cmostats_ocmot_statsparam;
  int cmostats_calc_mode;
  int cmostats_coup_freq;
  int cmostats_yldcrv_method_p1;
  OCMO *cmostats_yldcrv_ocmop;
  double *cmostats_vcashflow;
  double *cmostats_vprincipal;
  char *cmostats_spstr_buff;
  int cmostats_spstr_buff_len;
  OCMOSTATS *cmostats_cur_ocmostatsp;
} CMOSTATS;

typedef struct CMOSTATS_CACHE {
  int cmostats_cache_n_allocated;
  double *cmostats_cache_v_allocated;
  double *cmostats_cache_v_in_use; /* NULL, or the allocated vector once filled */
} CMOSTATS_CACHE;

/* Buffers of the query interface's results; prev_ members point into them. */
typedef struct RETVAL_BUFFERS {
  int *int_array;
  int *prev_int_array;
  long *long_array;
  long *prev_long_array;
  double *dbl_array;
  double *prev_dbl_array;
  char **str_array;
  char **prev_str_array;
  void **ptr_array;
  void **prev_ptr_array;
  char *str;
  char *prev_str;
  void *ptr;
  void *prev_ptr;
  char *errmsg;
  int n_int_array;
  int n_long_array;
  int n_dbl_array;
  int n_str_array;
  int n_ptr_array;
  int n_str;
  int n_ptr;
  int n_errmsg;
  CREDIT_SUPPORT *report_cdo_credit_support_orig;
  CREDIT_SUPPORT *report_cdo_credit_support_start;
  CREDIT_SUPPORT *report_cdo_credit_support_curper;
} RETVAL_BUFFERS;

/* The deal loaded as of an earlier update, for period mode. */
typedef struct CMOSNAP {
  struct CMOSNAP *cmosnap_next;
  OCMO *cmosnap_ocmop;
  long cmosnap_cdu_date;
  int cmosnap_topdeal_level;
} CMOSNAP;

typedef struct TR_CFCOMP_INFO {
  struct TR_CFCOMP_INFO *trcfcomp_next;
  TRANCHE *trcfcomp_trp;
  TRANCHE *trcfcomp_parent_trp;
  PAYBLOCK *trcfcomp_parent_blkp;
  int trcfcomp_paydate_set_in_payrule;
} TR_CFCOMP_INFO;

struct CMOSTATE;
struct CMOSTATE_TRIGGER;

typedef struct OCMO_CCP_HOLDBACK {
  int ocmoccphb_holdback_unit;
  double ocmoccphb_holdback_val;
  double ocmoccphb_release_frac;
  int ocmoccphb_release_term;
} OCMO_CCP_HOLDBACK;

typedef struct CCP_GROUP_CF {
  double ccpgrpcf_interest;
  double ccpgrpcf_principal;
  double ccpgrpcf_cashflow;
  double ccpgrpcf_balance;
  double ccpgrpcf_performing_bal;
  double ccpgrpcf_xrsval_prepay[10];
  double ccpgrpcf_xrsval_princ[10];
} CCP_GROUP_CF;

/* The clean-up call holdback of a run. */
typedef struct CMO_CCP_HOLDBACK {
  OCMO_CCP_HOLDBACK cmoccphb_ocmoccphb;
  int cmoccphb_mode;
  struct CMOSTATE *cmoccphb_freezp;
  CCP_GROUP_CF *cmoccphb_vgrpcfs;
  OPTREDEEM *cmoccphb_optrp;
  double cmoccphb_optrs_prn_price;
  double cmoccphb_optrs_int_price;
} CMO_CCP_HOLDBACK;

/* One modification of a reset forecast; the union holds the kind's data
   (2 tranche, 6 expense own vectors and texts). */
typedef struct OCMODRF_MOD_TRANCHE {
  int ocmodrfm_tr_trno;
  double ocmodrfm_tr_fixed_rate;
  int ocmodrfm_tr_float_indexno;
  double ocmodrfm_tr_float_margin;
  double ocmodrfm_tr_float_floor;
  int ocmodrfm_tr_n_balance_sched;
  double *ocmodrfm_tr_v_balance_sched;
} OCMODRF_MOD_TRANCHE;

typedef struct OCMODRF_MOD_EXPENSE {
  int ocmodrfm_expense_expno;
  char *ocmodrfm_expense_miscval_name;
  char *ocmodrfm_expense_expr;
  int ocmodrfm_expense_n_payments;
  double *ocmodrfm_expense_v_payments;
} OCMODRF_MOD_EXPENSE;

typedef struct OCMODRF_MOD {
  int ocmodrf_mod_type;
  union {
    OCMODRF_MOD_TRANCHE ocmodrfm_tranche;
    OCMODRF_MOD_EXPENSE ocmodrfm_expense;
  } ocmodrf_mod_union;
} OCMODRF_MOD;

typedef struct OCMO_DEAL_RESET_FCAST {
  long ocmodrf_reset_date;
  int ocmodrf_n_modp;
  OCMODRF_MOD **ocmodrf_v_modp;
} OCMO_DEAL_RESET_FCAST;

typedef struct CMODRF_EXPENSE {
  int cmodrfexp_n_miscval_expr;
  char **cmodrfexp_v_miscval_expr;
  int cmodrfexp_n_exp_sched;
  double *cmodrfexp_v_exp_sched; /* the modification's */
} CMODRF_EXPENSE;

struct CLASSIC_PAYRULE_ANCHOR;

/* A reset forecast of the deal. */
typedef struct CMO_DEAL_RESET_FCAST {
  struct CMO_DEAL_RESET_FCAST *cmodrf_next;
  OCMO_DEAL_RESET_FCAST cmodrf_ocmodrf;
  OCMODRF_MOD *cmodrf_v_mod;
  long cmodrf_init_terminate_date;
  long cmodrf_init_reinv_end_date;
  int cmodrf_reset_curper;
  int cmodrf_reset_at_period_start;
  long cmodrf_reset_effect_date;
  long cmodrf_terminate_date;
  long cmodrf_reinv_end_date;
  double *cmodrf_v_trig_targetval;
  long *cmodrf_v_optrw_date;
  CMODRF_EXPENSE *cmodrf_v_expense;
  struct CLASSIC_PAYRULE_ANCHOR *cmodrf_collat_payrules;
  int cmodrf_in_progress;
  double cmodrf_collat_acc_int_hold;
  double cmodrf_collat_acc_princ_hold;
  double cmodrf_collat_coll_p_adj;
  double *cmodrf_v_tr_prevbal;
} CMO_DEAL_RESET_FCAST;

typedef struct CMO_DRF_QUERY_ITEM {
  OCMODRF_MOD cmodrfq_item_mod;
  int cmodrfq_item_v_mod_offset;
  char *cmodrfq_item_errmsg;
} CMO_DRF_QUERY_ITEM;

typedef struct CMO_DRF_QUERY_ITEMS {
  int cmodrfq_n_item;
  CMO_DRF_QUERY_ITEM *cmodrfq_v_item;
} CMO_DRF_QUERY_ITEMS;

#define CMO_DRF_N_ITEM_KINDS 7

/* The cached answer of the reset-forecast query. */
typedef struct CMO_DRF_QUERY {
  CMO_DEAL_RESET_FCAST cmodrfq_cmodrf;
  CMO_DRF_QUERY_ITEMS cmodrfq_items[CMO_DRF_N_ITEM_KINDS];
  int cmodrfq_n_tranches;
  int cmodrfq_n_triggers;
  char *cmodrfq_errmsg;
  char *cmodrfq_tmp_errmsg;
} CMO_DRF_QUERY;

struct OCMO_DATAVAL;

/* Amendments of the deal, their actions and the actions' parameters. */
typedef struct CMODA_ACT_PARAM {
  struct CMODA_ACT_PARAM *cmoda_actparam_next;
  int cmoda_actparam_type;
  struct OCMO_DATAVAL *cmoda_actparam_datap;
  struct OCMO_DATAVAL *cmoda_actparam_prev_datap;
} CMODA_ACT_PARAM;

typedef struct CMODA_ACTION {
  struct CMODA_ACTION *cmoda_action_next;
  int cmoda_action_pars_recnum;
  int cmoda_action_type;
  char cmoda_action_parsed;
  CMODA_ACT_PARAM *cmoda_action_param_list;
} CMODA_ACTION;

typedef struct CMO_DEAL_AMEND {
  struct CMO_DEAL_AMEND *cmoda_next;
  long cmoda_amend_date;
  long cmoda_amend_cdu_date;
  int cmoda_apply;
  CMODA_ACTION *cmoda_action_list;
} CMO_DEAL_AMEND;

/* Amendment information handed to the caller; the values are the
   amendments' own records. */
typedef struct OCMODA_ACTION {
  int ocmoda_action_type;
  int ocmoda_action_n_paramp;
  struct OCMO_DATAVAL **ocmoda_action_v_paramp;
  struct OCMO_DATAVAL **ocmoda_action_v_prev_paramp;
  int *ocmoda_action_v_param_types;
} OCMODA_ACTION;

typedef struct OCMO_DEAL_AMEND_INFO {
  long ocmoda_date;
  int ocmoda_n_actionp;
  OCMODA_ACTION **ocmoda_v_actionp;
} OCMO_DEAL_AMEND_INFO;

typedef struct OCMO_RELATED_DEAL_INFO {
  char *ocmord_dealname;
  int ocmord_relation_type;
} OCMO_RELATED_DEAL_INFO;

/* A reportable movement of the waterfall report and its sources. */
typedef struct CMOWTR_FROM {
  struct CMOWTR_FROM *cmowtrf_next;
  int cmowtrf_type;
  int cmowtrf_num;
  void *cmowtrf_ptr;
} CMOWTR_FROM;

typedef struct CMOWTR_ACTION {
  struct CMOWTR_ACTION *cmowtra_next;
  int cmowtra_actno;
  char *cmowtra_from;
  char *cmowtra_to;
  char *cmowtra_what;
  char *cmowtra_as;
  double cmowtra_amount;
  double *cmowtra_frombal;
  int cmowtra_lineno;
  int cmowtra_addl_type; /* 25: shares the source list of the action it copies */
  double *cmowtra_v_amounts;
  double *cmowtra_v_frombals;
  CMOWTR_FROM *cmowtra_from_list;
} CMOWTR_ACTION;

/* A benefit program of the deal. */
typedef struct CMOBP {
  char *cmobp_name;
  int cmobp_type;
  int cmobp_category;
  int cmobp_start_nmon;
  double cmobp_amount;
  void *cmobp_ppfrac_stdvarp; /* a standard variable of the deal */
  char *cmobp_full_name;
  char *cmobp_description;
  struct CMOBP *cmobp_next;
  int cmobp_bpno;
  int cmobp_stl;
} CMOBP;

struct SCRIPT_HANDLE;

#define AB_N_LABELS 5

/* A segment of payment rules between two separator records. */
typedef struct ALLOC_BLOCK {
  struct ALLOC_BLOCK *ab_next;
  char *ab_section_name;
  int ab_groupno;
  struct SCRIPT_HANDLE *ab_scrhdlp;
  PAY_RULE *ab_when;
  PAY_RULE *ab_calc;
  PAY_RULE *ab_from;
  PAY_RULE *ab_subject;
  PAY_RULE *ab_pay;
  int ab_blockno_paid;
  char **ab_v_labels; /* AB_N_LABELS entries */
  char *ab_goto;
  char ab_skip_calc_cf;
  char ab_subj0;
  char ab_pays_from_spread;
  char ab_pay_has_hold;
  char ab_ignore_scheds;
  char ab_reset_ignore_scheds;
  char ab_pay_writedown;
  char ab_pay_exchange_tr;
  char ab_pay_notional_bal;
} ALLOC_BLOCK;

typedef struct CLASSIC_PAYRULE_ANCHOR {
  struct CLASSIC_PAYRULE_ANCHOR *cpa_next;
  struct SCRIPT_HANDLE *cpa_up_scrhdlp;
  ALLOC_BLOCK *cpa_ab_list;
  ALLOC_BLOCK *cpa_ab_list_last;
} CLASSIC_PAYRULE_ANCHOR;

/* An item added to the deal by a reset forecast, with its own rules. */
typedef struct CMO_ADDL_ITEM {
  struct CMO_ADDL_ITEM *cmoaddlx_next;
  int cmoaddlx_type;
  void *cmoaddlx_itemp;
  CLASSIC_PAYRULE_ANCHOR *cmoaddlx_payrules;
  CMO_DEAL_RESET_FCAST *cmoaddlx_cmodrfp;
  OCMODRF_MOD *cmoaddlx_ocmodrfmp;
} CMO_ADDL_ITEM;

struct OCMO_LEDGER;

typedef struct OCMO_LEDGER_XFER_FCAST {
  int ocmolxf_from_ledgerno;
  int ocmolxf_to_ledgerno;
  int ocmolxf_n_targetamts;
  double *ocmolxf_v_targetamts; /* the caller's */
  double ocmolxf_curper_amt;
  double ocmolxf_accum_amt;
  double ocmolxf_prev_shortfall;
  int ocmolxf_n_ledgers;
  struct OCMO_LEDGER **ocmolxf_v_ledgers;
} OCMO_LEDGER_XFER_FCAST;

/* The ledger-transfer forecast; the ledgers are the waterfall report's. */
typedef struct CMOLXF_FCAST {
  OCMO_LEDGER_XFER_FCAST *cmolxf_ocmolxfp;
  OCMO_LEDGER_XFER_FCAST *cmolxf_addlinfo_ocmolxfp;
  int cmolxf_cur_executed;
  double cmolxf_cur_shorfall;
  int cmolxf_n_ledgers;
  struct OCMO_LEDGER **cmolxf_v_ledgers;
  int cmolxf_from_var;
  int cmolxf_to_var;
  int cmolxf_n_target_accum;
  double *cmolxf_v_target_accum;
} CMOLXF_FCAST;

typedef struct PAYWHAT_DEF {
  char *pwdef_name;
  int pwdef_paywhat;
  int pwdef_classrule;
  int pwdef_distr_type;
  int pwdef_n_comp_paywhats;
  short *pwdef_v_comp_paywhats;
} PAYWHAT_DEF;

typedef struct PAYRULE_SCRIPT_DEF {
  char *prsdef_name;
  CLASSIC_PAYRULE_ANCHOR *prsdef_payrules;
} PAYRULE_SCRIPT_DEF;

/* Records of other parts of the model that lookups by number hand back. */
typedef struct SCHED_ANCHOR SCHED_ANCHOR;

#define CMO_PARS_RDREC_RAW_SIZE 16385
#define CMO_N_SYSVAR_USED 40
#define CMO_N_UNIQ_STANDARDVARNO 58
#define CMO_N_CDOTEST 112
#define CMO_N_CDOTEST_TRIGNO 111

/* Tolerances a deal may set. */
#define CMO_N_TOLERANCES 19

/* ---- Work records of a collateral group ---- */

/* An interest-shortfall rule of a group. */
typedef struct INTSHORT {
  int intshort_type;
  char intshort_do_prorata;
  char intshort_do_compensate;
  double intshort_compensate_upto_pct;
  char intshort_compensate_upto_mastserv;
  char *intshort_compensate_upto_toptkn;
  double intshort_amt;
  double intshort_prorata_amt;
  double *intshort_vect;
} INTSHORT;

#define XRS_N_VWTSUM 17
#define XRS_N_DELINQMON 3
/* A pass-through strip of a group. */
/* The leading three fields are read through OCMOXRS pointers by callers. */
typedef struct XRS {
  int xrs_groupno;
  int xrs_xrsno;
  double xrs_pass_thru_rate;
  char *xrs_frac_expr;
  double *xrs_vwtsum[XRS_N_VWTSUM];
  double *xrs_vdelinq;
  double **xrs_vdelinqmon; /* XRS_N_DELINQMON vectors */
  int xrs_subset_groupno;
  CMO__GROUP *xrs_holdback_groupp;
} XRS;

/* Work data of a diversity-score test. */
typedef struct CDOTEST_MODIV {
  int cdotestmodiv_n_issuer;
  int *cdotestmodiv_issuer_indcode;
  char **cdotestmodiv_issuer_names;
  double *cdotestmodiv_issuer_bals;
  double *cdotestmodiv_issuer_unitscore;
  int cdotestmodiv_n_indstry;
  int *cdotestmodiv_indstry_codes;
  char **cdotestmodiv_indstry_names;
  double *cdotestmodiv_indstry_unitscores;
  double *cdotestmodiv_indstry_divscores;
} CDOTEST_MODIV;

/* Work data of a debt-rating test. */
typedef struct CDOTEST_DEBT_RATING {
  int cdotestdebt_n_assets;
  char **cdotestdebt_asset_names;
  double *cdotestdebt_asset_balances;
  int *cdotestdebt_asset_ratings;
} CDOTEST_DEBT_RATING;

struct TRIGGER;
/* An over-collateralisation structure of a group; its classes are the deal's. */
typedef struct OC_STRUCT {
  int oc_nclasses;
  CLASS **oc_vclassp;
  double *oc_vclass_targpct_init;
  char **oc_vclass_targpct_expr;
  char *oc_stepdown_test_toptkn;
  char *oc_stepdown_oct_toptkn;
  char *oc_stepup_oct_init_toptkn;
  char *oc_stepup_oct_stepdown_toptkn;
  struct TRIGGER *oc_stepup_trigp;
} OC_STRUCT;

/* One party of a deal, chained per group and type. */
typedef struct CM_DEAL_ENTITY {
  struct CM_DEAL_ENTITY *deal_entity_next;
  int deal_entity_type;
  long deal_entity_effective_date;
  int deal_entity_n_names;
  char **deal_entity_v_names;
  int deal_entity_legacy_cdi;
  char *deal_entity_current_name;
} CM_DEAL_ENTITY;

/* dealstat_features bits: a constant statistic, added by a query, borrowed footnotes. */
#define DEALSTAT_FEATURE_CONSTANT 1
#define DEALSTAT_FEATURE_QUERY 2
#define DEALSTAT_FEATURE_SHARED_FOOTNOTES 4
struct FOOTNOTE_INFO;
typedef struct CM_DEALSTATS {
  struct CM_DEALSTATS *dealstats_next;
  char *dealstats_name;
  char *dealstats_strval;
  double dealstats_dblval;
  struct FOOTNOTE_INFO *dealstats_footnote_list;
  int dealstat_features;
} CM_DEALSTATS;

/* The caller's request of an account holdback. */
typedef struct OCMO_ACCOUNT_HOLDBACK {
  int ocmoahb_holdback_unit;
  int ocmoahb_n_holdback;
  double *ocmoahb_v_holdback;
  int ocmoahb_n_release_frac;
  double *ocmoahb_v_release_frac;
} OCMO_ACCOUNT_HOLDBACK;

/* The run state of one group's holdback for one account type. */
typedef struct ACCOUNT_HOLDBACK {
  OCMO_ACCOUNT_HOLDBACK *ahb_ocmoahbp;
  int ahb_loss_delay;
  double ahb_loss_frac;
  int ahb_n_release_frac;
  double *ahb_v_release_frac; /* the request copy's, shared by the groups that follow it */
  double *ahb_v_release_amt;
  double *ahb_v_loss_amt;
  double ahb_new_holdback;
  double ahb_QA_new_holdback;
  double ahb_holdback_frac;
  double ahb_carryover_holdback;
  double ahb_released_amt;
  double ahb_loss_amt;
} ACCOUNT_HOLDBACK;

/* The caller's request of an additional cash flow. */
typedef struct OCMO_ADDLCF {
  int ocmoadc_unit;
  int ocmoadc_alloc_basis;
  int ocmoadc_n_addlcf;
  double *ocmoadc_v_addlcf;
} OCMO_ADDLCF;

typedef struct GROUP_ADDLCF {
  OCMO_ADDLCF *adc_ocmoadcp;
  double adc_new_addlcf;
  int adc_alloc_basis;
} GROUP_ADDLCF;

/* ---- Records the deal writer keeps while it writes one part of a deal ---- */

typedef struct INSTRUCT_BODY_INFO {
  char *ibd_deal_dealer;
  char *ibd_business_center_name;
  char *ibd_optredeem_formula;
  char *ibd_payment_rules;
  char *ibd_class_rules;
} INSTRUCT_BODY_INFO;

typedef struct INSTRUCT_BLK_INFO {
  struct INSTRUCT_BLK_INFO *ipb_next;
  char *ipb_float_formula;
  char *ipb_notional_formula;
  char *ipb_use_block_name;
  char *ipb_business_center_name;
} INSTRUCT_BLK_INFO;

typedef struct INSTRUCT_TRBLK_INFO {
  struct INSTRUCT_TRBLK_INFO *itr_next;
  char *itr_typename;
  INSTRUCT_BLK_INFO *itr_blkp;
} INSTRUCT_TRBLK_INFO;

typedef struct INSTRUCT_BLKU_INFO {
  struct INSTRUCT_BLKU_INFO *ipbu_next;
  double ipbu_curbal;
} INSTRUCT_BLKU_INFO;

typedef struct INSTRUCT_TRBLKU_INFO {
  struct INSTRUCT_TRBLKU_INFO *itru_next;
  char *itru_imsvp;
  INSTRUCT_BLKU_INFO *itru_blkup;
} INSTRUCT_TRBLKU_INFO;

typedef struct INSTRUCT_SCHED_INFO {
  struct INSTRUCT_SCHED_INFO *isa_next;
  long *isa_sched_dates;
  double *isa_sched_vals;
} INSTRUCT_SCHED_INFO;

typedef struct INSTRUCT_POOL_INFO {
  struct INSTRUCT_POOL_INFO *ipi_next;
  LOANATTR *ipi_loanattrp; /* one block */
  double *ipi_factors;
  char *ipi_merge_string;
  ARM_INFO *ipi_armp;            /* the pool's */
  CMO_PISERV_INFO *ipi_servp;    /* the pool's */
} INSTRUCT_POOL_INFO;

/* What cmo_instruct_anchor holds, by cmo_pars_what_instruct. */
enum {
  CMO_INSTRUCT_NONE = 0,
  CMO_INSTRUCT_BODY = 1,
  CMO_INSTRUCT_TRBLK = 2,
  CMO_INSTRUCT_TRBLKU = 3,
  CMO_INSTRUCT_SCHED = 4,
  CMO_INSTRUCT_POOL = 5
};

/* The per-pool speed callback a run calls before a pool's cash flows. */
typedef void (*CMO_ISPEED_FCN)(OCMO *ocmop, struct MB *pool_mbp, int agency, int ith_pool, struct POOL_INFO *pip);
/* What a run hands a pool's, or the collateral's, cash flows to. */
typedef void (*CMO_POOL_CF_FCN)(OCMO *ocmop, struct MB *pool_mbp, int ith_pool, struct POOL_INFO *pip, int collatper);

/* The deal's part of an effective-collar search, alive for one search. The
   search's own speed vector (collars_vspeeds, collars_n_alloc cells) takes
   the speeds written past the end of a caller's vector. */
typedef struct CMO_COLLARS_CONTROL {
  OCMO_COLLARS_CONTROL *cmo_ocmo_collars_controlp;
  double collars_speed;
  double *collars_vspeeds;
  int collars_n_alloc;
} CMO_COLLARS_CONTROL;

/* The deal record. Everything before cmo_dont_free_from_this_down belongs to
   this deal alone and is cleared as a whole; the shared part up to
   cmo_end_of_shared_ptrs is copied into every child and owned by the top
   deal; settings follow, then the allocation context. */
/* The deal's termination date as its deal file gives it. */
typedef struct CMO_DEAL_TERMINATE_INFO {
  long cmo_deal_terminate_date; /* yyyymmdd; 0 none */
  int cmo_deal_terminate_redeem_with_accruedint;
} CMO_DEAL_TERMINATE_INFO;

struct CMO {
  /* ==== deal part ==== */
  int cmo_curper;
  int cmo_settleper;
  int cmo_init_start_uservect_per;
  long cmo_cur_paydate;

  char cmo_in_progress;
  char cmo_errdie_inprog;
  CMO_TRAP_ERRDIE_FCN cmo_trap_errdie_fcn;
  void *cmo_trap_errdie_userp;
  OCMO_CURRENCY *cmo_deal_currencyp;

  /* parse position and the last parse error */
  char cmo_parsing_what;
  char *cmo_pars_fn;
  char *cmo_pars_cdi_fn;
  char cmo_pars_fn_initialized;
  int cmo_pars_recnum;
  int cmo_pars_reccol;
  char *cmo_pars_rdrec;
  char *cmo_pars_tknp;
  char cmo_rdrec_from;
  char cmo_rdbody_from;
  char cmo_pars_is_encrypted;
  char cmo_pars_errwhen;
  char *cmo_pars_errmsg1;
  char *cmo_pars_errmsg2;
  char *cmo_pars_errmsg3;
  char *cmo_pars_errrec;
  char cmo_fake_cdi_used;

  /* deal tree */
  char *cmo_dealname;
  CMOENV *cmo_cmoenvp;
  CMO *cmo_next_cmop;
  CMO *cmo_where_is_mommy;
  CMO *cmo_recursive_bullet_list;
  OCMO *cmo_assoc_ocmop;
  unsigned char cmo_mpi_state;
  DEALREF *cmo_parent_dealrefp;
  DEALREF *cmo_dealref_list;
  STRVECT *cmo_mommy_cmop_strv; /* items are the parents (CMO *) */
  STRVECT *cmo_child_cmop_strv; /* children held outside any reference */
  POOL_INFO *cmo_up_pip;
  POOL_INFO *cmo_mpip;
  POOL_INFO *cmo_last_pip;
  POOL_INFO *cmo_last_parsed_pip;
  POOL_INFO *cmo_opt_mpip;
  char *cmo_opt_mpip_assoc_groups;
  POOL_INFO *cmo_wavg_mpip;
  POOL_INFO *cmo_common_asset_values_pip;
  int cmo_n_pocmop;
  POOL_INFO **cmo_v_pocmop;
  int cmo_npips_reinv_collat;
  POOL_INFO **cmo_vpips_reinv_collat;
  POOL_INFO *cmo_pnote_substed_pip_list;
  TRANSACT *cmo_transact_list;
  int cmo_n_collat_transact_sets;
  TRANSACT_SET **cmo_v_collat_transact_sets;
  char cmo_coll_has_active_draws;
  uint64_t cmo_coll_has_feature;
  uint64_t cmo_deal_use_coll_feature;
  int cmo_xrs_status;
  char cmo_settings_cluster_independent;
  CMOTH_POOLSCF *cmo_poolscf_list;
  INDREF *cmo_temp_zone_indrefp;
  CSF_ANCHOR *cmo_csfap_list;
  CSF_ANCHOR *cmo_tmp_csfap;
  DEFINEVAR_LOANVAL_ANCHOR *cmo_definevar_loanval_anchor;
  DEFINEVAR_LOANVAL_ANCHOR *cmo_definevar_staticloanval_anchor;
  DEFINEVAR_LOANVAL_ANCHOR *cmo_definevar_assetstickyloanval_anchor;
  DEFINEVAR_LOANVAL_ANCHOR *cmo_definevar_payruleloanval_anchor;
  DEFINEVAR_LOANVAL_ANCHOR *cmo_definevar_schedloanval_anchor;
  char cmo_deal_has_collat_loanvalpv;
  HPI *cmo_hpip;
  AGG_UNION *cmo_aggunions_list[CMO_N_AGGUNION_KINDS];
  int cmo_n_aggunions[CMO_N_AGGUNION_KINDS];
  int cmo_dealtree_sublevel;
  OCMO_DEALTREE_PARTITION *cmo_dealtree_partition;
  int cmo_dealref_pend_nlinks;
  pthread_mutex_t cmo_dealref_pend_nlinks_mutex;
  pthread_cond_t cmo_dealref_pend_nlinks_cond;
  ORVEL_THLOCK cmo_thlock_runcf;
  ORVEL_THLOCK cmo_thlock_post_dealref;
  char cmo_dskio_make_vectors[CMO_N_DSKIO_VECTORS];
  char cmo_deal_with_cdu_earlier_than_parent;
  char cmo_matriarch_need_update_all_child_max_collat_terms;
  int cmo_n_reparse_params;
  REPARSE_PARAMS **cmo_v_reparse_params;
  char cmo_disallow_traverse_dealtree;
  int cmo_deal_traverse_num[CMOENV_N_TRAVERSE_SLOTS];
  int cmo_deal_traverse_recursive_num[CMOENV_N_TRAVERSE_SLOTS];

  /* call recording */
  unsigned char cmo_cmoisr_record_level;
  unsigned char cmo_cmoisr_record_calling_step[10];
  char *cmo_isr_fn;
  struct CMOISR *cmo_cmoisrp;

  /* what decides whether a non-fatal error is worth raising */
  long cmo_to_ocmo_deal_paid_down_date;
  char cmo_deal_is_info_only;
  uint64_t cmo_deal_has_feature;
  char *cmo_deal_portfolio_str;
  char cmo_no_skipqa_for_info_only;

  int cmo_n_definedvars;
  DEFINEDVAR *cmo_definedvars;
  DEFINEVAR *cmo_definevars;
  STRVECT *cmo_v_definevar_strv[CMO_N_DEFINEVAR_STRV];

  int cmo_nschedules;
  char cmo_random_error_off;
  int cmo_random_error_count;

  /* deal clock and the model's vectors */
  long cmo_curper_anchor_date;
  char cmo_deal_paydd;
  DEAL_CLOCK_INFO cmo_deal_clock_info;
  PAYBLOCK *cmo_blocks;
  DEAL_CLOCK_INFO *cmo_amended_deal_clock_info_list;
  int cmo_n_scen_dskiop;
  SCEN_DSKIO **cmo_v_scen_dskiop;
  /* scenarios and the result store of a run */
  int cmo_active_scenario; /* below 0: none yet */
  int cmo_dskio_last_ith_scenario_run;
  int cmo_pay_util_trancheno;            /* a tranche number or a storage code */
  signed char cmo_pay_tranches_where;    /* -1 all tranches, -2 one tranche, -3 none */
  const char *cmo_fn_dskio;              /* a fixed name, never freed; NULL before a run */
  char cmo_pay_tranches_only_collat;
  char cmo_pay_tranches_skip_collat;
  int cmo_dskio_make_vect_default;
  int cmo_debt_service_password;
  double *cmo_vsurplus; /* the current scenario's, not owned */
  DSKIO_FIELDS cmo_dskioflds;
  int cmo_startper;
  int cmo_lastper;
  int cmo_last_written_per;
  int cmo_remterm;
  int cmo_bvremterm;
  int cmo_deal_terminal_curper;
  unsigned char cmo_treat_deal_terminal_curper_as;
  int cmo_ncoups;
  int cmo_nmonth_known_cf;
  int cmo_max_pools_lifeterm;
  int cmo_init_ntranches;
  int cmo_surplus_trancheno;
  char cmo_use_class_pvcf;
  char cmo_deal_has_fully_assoc_pnote_groups;
  char cmo_deal_must_run_ocmocfs_memstore;
  char cmo_deal_has_cleanup_optr;
  CMO_COLL_1CALCFLOW_FCN cmo_coll_1calcflow_fcn; /* set in payment-to-payment mode */
  STRVECT *cmo_dynamic_defined_bdcp_strv;        /* items are BDCENTER *, not owned */
  long cmo_first_index_forecast_date;
  char cmo_use_index_fcast_explicit_dates;
  char cmo_deal_has_tranche_with_py_basis_bal;
  char cmo_deal_has_tranche_with_py_basis_notional_bal;
  char cmo_deal_has_tranche_with_coupon_cap_rate;
  char cmo_deal_has_pb_addl_int_reset_info;
  char cmo_deal_has_accrued_int_in_arrears;
  char cmo_used_cmodrf_list;
  char cmo_deal_has_intpay_when;
  char cmo_have_t_no_writedown;
  char cmo_deal_has_couponcap_nopayback_trs;
  char cmo_deal_handles_negam;
  char cmo_settings_treat_forbearance_as; /* 1 AS_LOSS, 2 AS_NONPBAL */
  int cmo_asset_forb_methods;             /* bit 2: an asset uses forbearance method 1 */
  char cmo_deal_need_new_def_amt;
  int cmo_scen_min_cf_vectsize;
  int cmo_cmoio_ncoups;
  /* what the period count of a scenario run depends on */
  int cmo_buy_collat_or_reinv_end_collatper;
  char cmo_child_deal_with_losses;
  int cmo_max_delayrec_mos;
  int cmo_max_pools_balloonterm;
  int cmo_max_pools_balloon_remterm;
  char cmo_child_coll_has_student_loans;
  int cmo_max_payrulemos;
  char cmo_deal_has_non_monthly_blk;
  unsigned char cmo_max_pools_freqmos;
  char cmo_have_bv_method;
  char cmo_deal_with_pool_to_coll_shift;
  char cmo_collat_cf_suspend_forecast;
  int cmo_max_negative_curper_offset_to_parents;
  int cmo_trim_by_max_months_in_deal_cf_per;
  int cmo_coll_cashflows_forced;
  int cmo_save_deal_cfa_loss_recov_lag;
  char cmo_has_child_skipped_by_override_asset_parse_fcn;
  /* statistics methods; -2 (and -66 for the day count) follow the scenario */
  int cmo_stats_orig_force_businessday_method;
  int cmo_stats_orig_force_daycount_method;
  signed char cmo_stats_force_businessday_method; /* -1 not forced */
  signed char cmo_stats_force_daycount_method;    /* -1 not forced */
  CMO_DEAL_TERMINATE_INFO cmo_deal_terminate_info;
  double *cmo_scen_tranches_int_zerovect;
  double *cmo_tranche_curbals_at_fill_ocmop;
  double *cmo_tranche_accruedints_at_fill_ocmop;
  double *cmo_tranche_scale_frac_init;
  char cmo_actualactual_denom_method;
  char cmo_businessday_ignore_all;
  DAYCOUNT *cmo_cashflows_force_daycountp;
  BUSINESSDAY *cmo_cashflows_force_businessdayp;
  DAYCOUNT *cmo_stats_force_daycountp;
  BUSINESSDAY *cmo_stats_force_businessdayp;
  char cmo_cashflows_forced_daycount_businessday_ever_set;
  long cmo_current_deal_terminate_date;
  int cmo_ntranches;
  TRANCHE **cmo_vtranches;
  int cmo_nblocks;
  int cmo_n_vblocks;
  PAYBLOCK **cmo_vblocks;
  CMO__GROUP **cmo_vgroupp;
  int cmo_max_groupno;
  int cmo_init_max_groupno; /* highest group number when the is-in-group tables were built */
  int *cmo_dealpart_vgroupnos;
  int *cmo_partcdu_vgroupnos;
  char **cmo_symnames;
  char **cmo_userfuncs;
  char **cmo_optimizable_userfuncs;
  char **cmo_symnames_stdvar_active_when;
  char **cmo_userfuncs_stdvar_active_when;
  int cmo_n_symvars;
  SYMVAR **cmo_symvar_list;
  char **cmo_symvar_name_list;
  char **cmo_cdotest_name_list; /* ended by a NULL entry */
  CHILDCONTEXT *cmo_pars_childcontextp;
  EXCHANGE *cmo_exchanges;
  EXCHANGE **cmo_vexchanges;
  ALIAS *cmo_alias_list;
  CMOPTREDEEM *cmo_cmoptredeems;
  ABSI_REF **cmo_v_absi_refs; /* CMO_N_ABSI_TYPES + 1 chains */
  ABS_SUMMARY_INFO *cmo_abs_summary_info;
  char cmo_abs_summary_info_finalized;
  ABS_SUMMARY_INFO *cmo_abs_summary_info_ext_list;
  ABS_SUMMARY_INFO **cmo_v_advanced_abs_summary_info;
  int cmo_n_advanced_abs_summary_info;
  int cmo_n_tbls;
  OCMOTABLE **cmo_v_tbls;
  char *cmo_v_tbls_validated;
  char cmo_is_mbspool; /* 1 USER#, 6 BDC#, other kinds of agency pools */
  int cmo_dskio_ith_scenario;
  char cmo_allow_scen_cf_access;
  char cmo_allow_cf_access;
  char cmo_deal_with_losses;
  char cmo_deal_has_coll_neg_vect;

  /* fixed side buffers (cm_addl_alloc_cmop) */
  DBG_INFO *cmo_dbginfop;
  char *cmo_pars_rdrec_raw_buff;
  int *cmo_sysvar_used;
  int *cmo_uniq_standardvarno;
  char *cmo_cdotest_referenced;
  int *cmo_cdotest_referenced_trigno;
  HASH_TABLE *cmo_symvar_hash_table;
  HASH_TABLE *cmo_loandata_hash_table;
  HASH_TABLE *cmo_asset_expr_hash_table;
  int cmo_asset_expr_n_hash_info;
  CMO_ASSET_EXPR_HASH_INFO *cmo_asset_expr_v_hash_info;
  TRANCHE *cmo_tranches;
  CLASS *cmo_classes;
  int cmo_n_credits;
  CREDIT **cmo_credit_list;
  int cmo_n_rating_agency_used;
  int *cmo_v_rating_agency_used;
  /* tranche lookups and the rule being built */
  TRANCHE *cmo_rtranches;
  int *cmo_vtranches_display_order;
  double *cmo_pip_support_tranche_saved_tranche_retvals;
  int cmo_ntrnames_define_display_order;
  char **cmo_vtrnames_define_display_order;
  PAY_RULE *cmo_tmp_prp;
  OCMO_TR_ALTID_INFO *cmo_altidp[TR_N_ALTID_KINDS];
  int cmo_get_tr_altid[TR_N_ALTID_KINDS]; /* per source: 0 not fetched yet, else the fetch's result */
  CMO_TOLERANCE *cmo_v_tolerancep[CMO_N_TOLERANCES];
  /* the deal writer's records of the part being written, and their kind */
  void *cmo_instruct_anchor;
  int cmo_pars_what_instruct;
  /* statistics names declared constant by updates, and those exempted */
  struct CM_DEALSTATS *cmo_cdu_const_dealstats;
  struct CM_DEALSTATS *cmo_ignore_cdu_const_dealstats;
  /* how many of a child's tranches back a parent */
  short cmo_ntr_backing_parent_deal;

  /* copies made at set-up */
  char *cmo_prefix_cdiname;
  char *cmo_prefix_cduname;
  char *cmo_idx_directory;
  char *cmo_single_tranche_only;
  OCMOMISC_ALTEROPT *cmo_alteroptp;
  CMO_MERGE *cmo_v_merge_into_cdi[3];
  double *cmo_ratios_frac;
  double *cmo_ratios_subjto;
  int cmo_nratios;
  OCMOTSET *cmo_trans_setp;

  /* values set at set-up */
  int cmo_max_pools_origterm;
  int cmo_max_pools_remterm;
  double cmo_p_frac_to_matriarch;
  int cmo_stats_prev_run_trno;
  int cmo_stats_prev_run_scenario;
  int cmo_stats_prev_disc_margin_index_lag;
  long cmo_bond_settle_date;
  char cmo_matriarch_at_pricing;
  char cmo_settle_with_cdu_date;
  int cmo_max_n_addl_trs;
  int cmo_dont_optimize_rules;
  char cmo_pars_topdeal_only;
  char cmo_pars_skip_collat;

  /* index information and the treasury curve */
  CMINDEX **cmo_vindex_info;
  int cmo_max_n_index_info;
  RATE_CURVE *cmo_rate_curvep;
  /* index transitions, derived indices and the deal's business-day centre */
  char cmo_deal_has_amended_index_transition;
  char cmo_deal_has_define_index_derived;
  long cmo_latest_cdu_date;
  double cmo_deal_origsize;
  char *cmo_deal_bd_center; /* owned; NULL reads as "NYC" */
  BDCENTER *cmo_deal_bd_centerp;
  char cmo_tmp_indexsubname[31];

  /* horizon of the per-period vectors */
  int cmo_max_cf_vectsize;
  int cmo_at_init_max_cf_vectsize;
  int cmo_init_max_cf_vectsize;
  int cmo_override_max_cf_vectsize;
  int cmo_add_to_max_cf_vectsize;

  /* run options */
  char cmo_do_optredeems[2];
  int cmo_do_optsink;
  OCMO_INFO_1PERIOD_FCN cmo_info_1period_fcn;
  int cmo_info_1period_flag;
  int cmo_ignore_index_capflrs;
  int cmo_ignore_capflrs;
  int cmo_ignore_credits;
  int cmo_credsupp_ignore_fully_insured;
  int cmo_credsupp_exclude_defeased;
  int cmo_credsupp_use_group_directed;
  int cmo_prepay_method;
  int cmo_disallow_cleanup;
  int cmo_buy_collat_max_remterm;
  long cmo_buy_collat_end_date;
  int cmo_use_hist_delinq;
  double cmo_prefund_loan_prep;
  double cmo_prefund_loan_def;
  double cmo_prefund_loan_payint;
  int cmo_balloonext_nmonths_max;
  int cmo_current_include_prepaypenalty;
  char cmo_use_reremic_prev_cf_run_results;
  char cmo_running_cfs_when_parsing;
  char cmo_did_ever_run_cf;
  char cmo_has_intshort;
  void *cmo_ioverridep;
  int cmo_unsched_pay_dd;
  char cmo_handle_intshort;
  char cmo_settings_include_prepay_penalty;
  char cmo_ever_applied_prepaypenalty;
  long cmo_real_bond_settle_date;
  long cmo_start_real_bond_settle_date;
  BALLOON_EXTENSION *cmo_cur_balloon_extension;
  BALLOON_EXTENSION *cmo_vballoon_extensions;
  int cmo_n_balloon_extensions;

  /* temporary MB work areas of the deal, and the default prepayment ramps */
  MB *cmo_temp_mbp;
  MB *cmo_treas_wal_temp_mbp;
  MB *cmo_treas_wal_100CPP_temp_mbp;
  MB *cmo_temp_schedcf_mbp;
  MB *cmo_temp_coll_mbp;
  MB *cmo_temp_pool_mbp;
  MB *cmo_conv_prep_mbp;
  PREPCURVE *cmo_default_ramps[2];

  /* statistics inputs, accrued interest, tranche results after a run and
     one-period pay */
  int cmo_cur_trancheno;
  int cmo_nclasses;
  long cmo_issue_cdu_date;
  char cmo_has_util_vaddl_pmt_info;
  char cmo_settings_credit_support_reporting;
  char cmo_has_account_holdbacks;
  char cmo_coll_has_student_loans;
  char cmo_coll_has_arm;
  unsigned char cmo_deal_has_swap_assets; /* bit 1: CDS or TRS */
  char cmo_coll_has_accruedint_from_assets;
  char cmo_stats_forced_daycount_businessday_ever_set;
  char cmo_deal_has_pb_accruedint_adj;
  char cmo_deal_need_optimal_int;
  char cmo_cdu_active;
  char cmo_coll_has_cmo;
  char cmo_running_forecast_latest_cdu;
  char cmo_skip_run_cf;
  char cmo_deal_need_mb_vdays_accrued;
  int cmo_cdu_warncode;
  int cmo_root_group_type;
  int cmo_current_deal_terminate_curper;
  int cmo_did_run_cf_curper;
  int cmo_save_pmt_clock;
  int cmo_part_backing_parent_paid_down_per;
  long cmo_deal_paid_down_date; /* 99999999: paid down, date unknown */
  long cmo_optredeem_1st_date;
  long cmo_optredeem_did_date;
  char *cmo_generic_instr_string;
  CLASS *cmo_root_classp;
  CMO__GROUP *cmo_root_groupp;
  double **cmo_stl_status_vectors; /* 16 slots, pointing into the result store */
  double **cmo_forb_recov_vectors; /* 15 slots */
  double **cmo_forb_resolv_vectors; /* 15 slots */
  CMO_POOL_CF_FCN cmo_pool_cashflows_fcn;
  CMO_POOL_CF_FCN cmo_coll_cashflows_fcn;
  CMO_DBG_IO_FCN cmo_dbg_io_fcn;
  long cmo_base_cdu_date;
  int cmo_clock_period_months;
  int cmo_credit_basis; /* bit 2: explicit support basis groups */
  int cmo_nsupport_basis_groupnos;
  int *cmo_vsupport_basis_groupnos;

  /* run records of the deal: parse files, texts, currencies, triggers,
     expenses, returns, hedges */
  PFILE *cmo_pfilep; /* CMO_MAX_PFILE_NUMBER slots */
  FILE *cmo_debt_service_fp;
  FILE *cmo_print_fp;
  FILE *cmo_prepayscript_dbg_fp;
  OCMO_DEALPORTSTR_DECODE *cmo_deal_portfolio_str_decode;
  CDU_SUP_INFO **cmo_v_cdu_sup_infos; /* CMO_N_CDU_SUP_INFOS slots by yymm */
  OCMO_CDU_ASOF_DATES_INFO *cmo_cdu_aoi;
  HASH_TABLE *cmo_symname_hash_table;
  HASH_TABLE *cmo_strvals_hash_table;
  STRVECT *cmo_forex_data_strv; /* items are FOREX_DATA records */
  STRVECT *cmo_forex_data_cdi_strv;
  STRVECT *cmo_forex_data_cdu_strv;
  int cmo_n_triggers;
  TRIGGER_INFO *cmo_trigger_list;
  struct CMOSTATE_TRIGGER *cmo_saved_trigger_state;
  TRIG_SAVE_CURVALS_LIST *cmo_tmp_v_trig_save_curvals_xlist;
  int cmo_max_expno;
  EXPENSE *cmo_expense_list;
  EXP_SAVE_CURVALS_LIST *cmo_tmp_v_exp_save_curvals_xlist;
  MAKE_WHOLE_AMT *cmo_mwa_list;
  IRR *cmo_irr_list;
  int cmo_n_hedges;
  HEDGE *cmo_hedge_list;
  char cmo_deal_has_block_stages;
  int *cmo_deal_effective_collars_v_tr_ncollars;
  OCMO_TR_COLLARS ***cmo_deal_effective_collars_v_tr_vcollars;

  /* statistics, query results, snapshots, deal clock lists, reset
     forecasts, amendments, waterfall report and rule lists */
  CMOSTATS *cmo_cmostatsp;
  CMOSTATS_CACHE cmo_stats_till_next_coup_cache;
  CMOSTATS_CACHE cmo_stats_per_till_next_coup_cache;
  RETVAL_BUFFERS cmo_retval_buffers;
  CMOSNAP *cmo_cmosnap_list;
  OCMOMISC *cmo_cmosnap_ocmomiscp;
  TR_CFCOMP_INFO *cmo_trcfcomp_list;
  DEAL_CLOCK_INFO *cmo_last_used_main_dcip;
  DEAL_CLOCK_INFO *cmo_tail_main_dcip;
  DEAL_CLOCK_INFO *cmo_last_used_amended_dcip;
  DEAL_CLOCK_INFO *cmo_tail_amended_dcip;
  CMO_CCP_HOLDBACK *cmo_cmoccphbp;
  CMO_DEAL_RESET_FCAST *cmo_cmodrf_list;
  CMO_DRF_QUERY *cmo_cmodrfqp;
  CMO_DEAL_AMEND *cmo_cmoda_list;
  int cmo_cmoda_n_items;
  int cmo_cmoda_max_n_actions;
  int cmo_getda_n_items;
  OCMO_DEAL_AMEND_INFO **cmo_getda_v_items;
  int cmo_n_related_deals;
  OCMO_RELATED_DEAL_INFO **cmo_v_related_deals;
  CMOWTR_ACTION *cmo_wtr_action_list;
  int cmo_n_cmobps;
  CMOBP *cmo_cmobp_list;
  CLASSIC_PAYRULE_ANCHOR *cmo_payrules;
  CLASSIC_PAYRULE_ANCHOR *cmo_temp_section_payrules;
  CLASSIC_PAYRULE_ANCHOR *cmo_payrule_section_vpayrules[3];
  CMO_ADDL_ITEM *cmo_addlx_list;
  CMOLXF_FCAST *cmo_ledger_xferp;
  STRVECT *cmo_paywhat_defp_strv; /* items are PAYWHAT_DEF records */
  STRVECT *cmo_prscript_defp_strv; /* items are PAYRULE_SCRIPT_DEF records */
  CFASSUM_RATEMOD *cmo_default_ARM_PREMOD_WAC_ratemodp;

  /* speeds, pool callbacks and the loan-level vectors shown to them */
  char cmo_preptype;
  CMO_ISPEED_FCN cmo_ispeed_fcn;
  struct CMO_COLLARS_CONTROL *cmo_collars_controlp;
  double cmo_forced_forward_preprate; /* 9999999: none */
  char cmo_deal_may_have_prepaypenalty;
  char cmo_coll_has_reverse_mortgage;
  char cmo_deal_has_unusual_contrib_assets;
  int cmo_currency_referenced; /* 0 none, -1 several, else the one currency */
  signed char cmo_currency_subset_grp_info_only;
  char cmo_dealtree_has_cmodda_info;
  CFASSUM *cmo_ocmo_cfassump;
  CMO *cmo_ocmo_cfassump_cmop;
  int cmoloancf_applyto;
  double cmoloancf_init_frac;
  double *cmo_loancf_vcontrib_frac; /* CMO_FIXED_VECT_LEN cells */
  MB *cmo_prepare_pool_cf_mbp;
  char cmo_prepare_pool_cf_deal_with_losses;
  char cmo_running_pool_cashflows_fcn;
  CMO *cmo_poolscf_parent_cmop; /* the parent of a pool-partition deal */

  /* deal facts, dates and lists that the interface record shows */
  signed char cmo_deal_category;
  char cmo_not_at_trading_accuracy;
  double cmo_pricing_speed;
  char cmo_pricing_units;
  char cmo_settltype;
  double cmo_deal_origbal_asof_latest_cdu;
  double cmo_deal_startbal;
  char cmo_r_is_residual;
  long cmo_mkt_factors_date;
  long cmo_start_gc_fdate;
  long cmo_gc_fdate;
  char cmo_gnma_tape;
  long cmo_next_payevent;
  char cmo_next_payevent_is_hist;
  long cmo_deal_settle_date;
  int cmo_in_coupon_blackout;
  char cmo_deal_or_child_have_idx_info;
  char cmo_index_reset_status;
  int cmo_nmonths_hist;
  int cmo_nmonth_addl_known_cf;
  int cmo_nmonth_allow_addl_known_cf;
  char cmo_allow_addl_known_cf_from_deal_issue;
  long cmo_first_speed_forecast_date;
  int cmo_collars_asof_yymm;
  char cmo_collat_will_use_bv_0PSA;
  double cmo_cdu_variance;
  char cmo_cdu_auto;
  double *cmo_vexpenses;
  double cmo_cdu_init_expenses;
  double cmo_py_accrued_int_surplus;
  int cmo_collat_need_explode;
  int cmo_collat_did_explode;
  int cmo_matriarch_collat_need_explode;
  int cmo_matriarch_collat_did_explode;
  int cmo_did_propagate_pass_thru;
  long cmo_cdi_revised_date;
  char cmo_collat_did_cluster_mode;
  char cmo_deal_is_pure_io;
  char cmo_deal_has_component_loan;
  double cmo_init_accounts[3];
  double cmo_cdu_init_accounts[3];
  CLASS **cmo_vclasses;
  int *cmo_vasset_types;
  char cmo_real_collat_in_cdi;
  unsigned char cmo_abs_summary_purpose;
  char cmo_use_bv_method;
  char cmo_special_redemption;
  char *cmo_deal_userstr;
  char *cmo_deal_comment_str;
  char *cmo_deal_modeling_notes_str;
  char cmo_deal_restriction;
  char cmo_remic_flag;
  long cmo_deal_issue_date;
  int cmo_recdate_delay;
  struct TAX_TRUST *cmo_tax_trust_list;
  int cmo_old_static_max_cf_vectsize;
  char cmo_cdi_is_encrypted;
  void *cmo_partition_of;
  STANDARDVAR *cmo_standardvars;
  struct SCRIPT_HANDLE *cmo_prepayscriptp;
  char cmo_deal_must_conv2pmt;
  long cmo_cdu_asofdate;
  OCMO_XINFO cmo_xinfo;
  struct OCMOWTR_CTRL *cmo_waterfall_report;
  char cmo_applied_pars_topdeal_only;
  char cmo_make_all_rating_agencies;

  /* ==== end of the deal part ==== */
  char cmo_dont_free_from_this_down;

  /* ==== shared part ==== */
  OCMOMISC *cmo_ocmomiscp;
  OCMOMISC_ALTERCOLLAT *cmo_altercollatp;
  OCMOMISC_ALTERUSE *cmo_alterusep;
  CMO *cmo_where_is_matriarch;
  char *cmo_prefix_dealname;
  CLUSTER *cmo_clusterp;
  CMOERR *cmo_cmoerrp;
  CFASSUM *cmo_save_cfassump;
  int cmo_nuservals;
  double *cmo_uservals;
  char *cmo_idx_filename;
  OCMO_CDI_USER_FCN cmo_cdi_user_fcn;
  OCMO_INSTRUCT_FCN cmo_instruct_body_fcn;
  OCMO_INSTRUCT_FCN cmo_instruct_trblk_fcn;
  OCMO_INSTRUCT_FCN cmo_instruct_trblk_updt_fcn;
  OCMO_INSTRUCT_FCN cmo_instruct_sched_fcn;
  OCMO_INSTRUCT_FCN cmo_instruct_collat_fcn;
  OCMO_INSTRUCT_FCN cmo_instruct_index_fcn;
  FILE *cmo_instruct_out_fp;
  char **cmo_override_full_cdu_paths;
  ORVELSYS_ALT_PATH *cmo_override_paths_handle;
  MB *cmo_pool_mbp;
  MB *cmo_shifted_pool_mbp;
  MB *cmo_freq_sm_pool_mbp;
  MB **cmo_stltsf_v_pool_mbps;
  MB *cmo_util_mbp;
  double *cmo_util_vsurplus;
  long *cmo_util_vpayment_dates;
  double *cmo_util_vaddl_pmt_info;
  BD *cmo_pool_bdp;
  double *cmo_vdelinq_rates;
  int cmo_ndelinq_rates;
  double *cmo_vdelinqmon_rates[3];
  char cmo_has_vdelinqmon_rates;
  double *cmo_vreinvests;
  int cmo_nreinvests;
  OCMO_POOL_CF_FCN cmo_force_pool_cashflows_fcn;
  OCMO_OPTREDEEM_FCN cmo_optredeem_fcn;
  OCMO_PARSE_PROGRESS_FCN cmo_parse_progress_fcn;
  OCMO_REPLACE_BUY_COLLAT_FCN cmo_replace_buy_collat_fcn;
  CMOTH_CTRL *cmo_thread_ctrlp;
  char cmo_end_of_shared_ptrs;

  /* ==== settings ==== */
  int cmo_mode;
  char cmo_with_historical_collat;
  char cmo_orvel_app_spec;
  char cmo_use_duebill;
  int cmo_use_hist;
  int cmo_use_idx_hist;
  char cmo_use_idx_hist_explicit;
  char cmo_use_vindex0;
  char cmo_newdeal_idx;
  char cmo_clamp_floaters;
  char cmo_explode_pools;
  char cmo_trading_accuracy_not_required;
  char cmo_accept_currency;
  char cmo_accept_extended_index_list;
  char cmo_dskio_include_collat;
  char cmo_dskio_make_all_collat_tranches;
  char cmo_seek_cdi_collat_assumption;
  int cmo_index_forecast_resolution;
  int cmo_orig_index_forecast_resolution;
  char cmo_read_whole_idx_file;
  char cmo_cluster_toplevel_only;
  char cmo_ignore_actfactor;
  int cmo_instruct_latest_cdu_yymm;
  long cmo_grandma_cdu_date;
  long cmo_ignore_cdu_asofdate;

  /* ==== allocation context ==== */
  ORVELSYS cmo_orvelsys;
};

#ifdef __cplusplus
#include <cstddef>
#include <type_traits>
static_assert(std::is_trivially_copyable_v<CMO>);
static_assert(std::is_trivially_copyable_v<CMOENV>);
static_assert(std::is_trivially_copyable_v<XENV>);
static_assert(std::is_trivially_copyable_v<CMOTH_CTRL>);
static_assert(std::is_trivially_copyable_v<RATE_CURVE>);
static_assert(std::is_trivially_copyable_v<CMINDEX>);
static_assert(std::is_trivially_copyable_v<MB>);
static_assert(std::is_trivially_copyable_v<DEFINEVAR>);
static_assert(std::is_trivially_copyable_v<CMO__GROUP>);
static_assert(offsetof(DEFINEVAR, definevar_standardvar) == 0); /* a DEFINEVAR is read as its STANDARDVAR */
static_assert(std::is_trivially_copyable_v<OCMOMISC>);
static_assert(std::is_trivially_copyable_v<OCMO>);
/* The deal part starts the record; everything the top deal shares follows it. */
static_assert(offsetof(CMO, cmo_curper) == 0);
static_assert(offsetof(CMO, cmo_dont_free_from_this_down) < offsetof(CMO, cmo_ocmomiscp));
static_assert(offsetof(CMO, cmo_end_of_shared_ptrs) < offsetof(CMO, cmo_mode));
#endif

#endif /* OCMO_DEAL_CMO_H */

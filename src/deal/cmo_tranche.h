// Tranches and payment blocks: block stages and rates, tranche shares of
// blocks, classes and credits. Records here are zeroed on allocation and
// copied bytewise (saved update copies), so they stay plain.
#ifndef OCMO_DEAL_CMO_TRANCHE_H
#define OCMO_DEAL_CMO_TRANCHE_H

#include <stdint.h>

#include "sys/portable.h"
#include "sys/commutil.h"
#include "sys/datecalc.h"
#include "api/ocmo.h"
#include "deal/cmoloan.h"
#include "deal/cmo_value.h"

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
  int pbs_coupon_index;              /* -1 none, -2 several, 9999 DUMMY */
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
  char pb_curper_is_irregular;    /* the accrual period is not one pay interval long */
  int pb_normal_ndays_accrue_int; /* the plain count when nothing made it irregular, else 0 */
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
  int pb_tr_ith_bpct; /* position among pb_trp's blocks, from 1 */
  /* shortfall delays by kind (PB_N_SHORTFALL_KINDS entries) and the
     first period's index value */
  struct PB_SHORTFALL_DELAY **pb_vshortfall_delay;
  struct PB_INDEX_INITVAL *pb_coupon_index_initvalp;
  double pb_final_hist_accrual_rate; /* accretion rate of the update */
} PAYBLOCK;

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
  double pbbr_frac;    /* the share of the original balance that remains */
  char pbbr_after_pmt; /* takes effect after the period's payment */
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
  /* run-time payment state: frozen and thawed as one image, t_bal through
     t_collat_has_paid_down */
  double t_bal;
  double t_princpay;
  double t_intpay;
  double t_balpay;
  int t_remterm_princ;
  int t_remterm_int;
  int t_matur_princ;
  int t_matur_int;
  int t_lockout_princ;
  int t_paid_down_curper;
  int t_collat_has_paid_down; /* reserved; always 0 */
  char t_real;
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
  int pvcf_prep_type; /* 0 none, else a PREPAY SCRIPT's code above 9999 */
  double pvcf_prep_rate;
  double *pvcf_vcashflow;
  int pvcf_remterm;
  double pvcf_wal;
  double pvcf_wal_int;
} PVCF;

#define CLASS_N_PVCF 7
/* Shortfall kinds of a class; 1 INTEREST, 4 COUPONCAP. */
#define CLASS_N_SHORTFALL_KINDS 12
#define CLASS_SHORTFALL_COUPONCAP 4

typedef struct CLASS {
  /* credit-support results and identity: frozen and thawed as one image,
     up to END_class_VOLATILE */
  double class_support_startpct;
  double class_support_origpct;
  double class_support_start_basis;
  double class_support_orig_basis;
  double class_origbal;
  char class_name[21];
  unsigned char class_attributes;
  int class_classno; /* 1-based, definition order */
  struct CLASS *class_up;
  int class_nsubclasses;
  int *class_vsubclasses;
  struct CLASS *class_next_junior;
  double class_shortfalls_accum[CLASS_N_SHORTFALL_KINDS];
  double class_begbal;
  double class_curbal;
  double class_notional_curbal;
  char END_class_VOLATILE;
  struct CLASS *class_next;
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
  int class_distrib_type; /* 4: ROOTLIST */
  char class_propagate_sched_unsched;
  char class_has_schedp_alloc_rule;
  char class_calc_wdbalint;
  signed char class_shortfalls_payback[CLASS_N_SHORTFALL_KINDS]; /* 2 FALSE */
  signed char class_shortfalls_earnint[CLASS_N_SHORTFALL_KINDS]; /* 3 NO_ACCUM */
  struct PAYBLOCK *class_pseudo_blkp;
} CLASS;

typedef struct CRED_CLAIM_BUCKET {
  /* deferred claims: frozen and thawed as one image, up to END_cbt_VOLATILE */
  double cbt_deferclaim_old;
  double cbt_deferclaim_int;
  double cbt_deferclaim_new;
  double cbt_deferclaim_newint;
  double cbt_deferclaim_old_paid;
  double cbt_deferclaim_int_paid;
  char END_cbt_VOLATILE;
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

#ifdef __cplusplus
#include <cstddef>
#include <type_traits>
/* Saved update copies of tranches and blocks are byte copies. */
static_assert(std::is_trivially_copyable_v<TRANCHE>);
static_assert(std::is_trivially_copyable_v<PAYBLOCK>);
static_assert(std::is_trivially_copyable_v<PAYBLOCK_STAGE>);
static_assert(std::is_trivially_copyable_v<CLASS>);
static_assert(std::is_trivially_copyable_v<CREDIT>);
#endif

#endif

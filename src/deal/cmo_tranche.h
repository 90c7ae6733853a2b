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

/* One piece of an accrual period split at an interest reset. */
typedef struct PBADDLRESET_WORK {
  struct PBADDLRESET_WORK *pbaddlresetw_next;
  long pbaddlresetw_reset_date;
  int pbaddlresetw_ndays_accrue_int_from_prev;
  int pbaddlresetw_ndays_accrue_int_till_next;
  double pbaddlresetw_prev_balance; /* negative: the block's balance of the period */
  double pbaddlresetw_prev_coupon;
  double pbaddlresetw_optint_prevadj;
  double pbaddlresetw_dsrf_accruedint;
} PBADDLRESET_WORK;

/* Resets of a floater's coupon inside one accrual period. */
typedef struct PB_ADDL_INT_RESET_INFO {
  struct BUSINESSDAY *pbaddlintrest_businessdayp;
  PBADDLRESET_WORK *pbaddlintrest_work_list;
  PBADDLRESET_WORK *pbaddlintrest_recycle_list;
  long *pbaddlintrest_v_addl_reset_anchor_dates;
  long pbaddlintrest_reset_anchor_date;
  int pbaddlintrest_n_addl_reset_anchor_dates;
  int pbaddlintrest_curper; /* the period the pieces were built for */
  char pbaddlintrest_reset_always_on_paydate;
} PB_ADDL_INT_RESET_INFO;

/* Per-call overrides of a block coupon computation. */
typedef struct BLK_COUPON_CALC_PARAM {
  char *blkc_coupon_formula_toptkn;
  int blkc_init_coupon_uses_flt_expr;
  long blkc_anchor_reset_date;
  struct PB_INDEX_INITVAL *blkc_coupon_index_initvalp;
} BLK_COUPON_CALC_PARAM;

/* One stage of a payment block's terms; stages of a chain are in start order. */
typedef struct PAYBLOCK_STAGE {
  struct PAYBLOCK_STAGE *pbs_next;
  struct PAYBLOCK_STAGE *pbs_prev;
  long pbs_stage_start_date;
  long pbs_raw_stage_start_date;
  char *pbs_name;
  char *pbs_when_toptkn; /* a stage that starts on a condition, not a date */
  INTRATE pbs_intrate;
  struct BUSINESSDAY *pbs_businessdayp;
  unsigned char pbs_paymos;
  int pbs_paymos_anchor_per; /* periods from which pbs_paymos counts */
  int pbs_lastpay_prev_stage;
  int pbs_firstpay_period;
  long pbs_paymos_anchor_date;
  long pbs_firstpay;
  char pbs_paydd;
  int pbs_coupon_type; /* 1: fixed */
  double pbs_coupon_fix_rate;
  int pbs_coupon_index;              /* -1 none, -2 several, 9999 DUMMY */
  int pbs_coupon_explicit_index_lag; /* -999 none */
  int pbs_coupon_first_ref_indexno;
  int pbs_coupon_first_ref_explicit_index_lag;
  char *pbs_coupon_formula_toptkn;
  char *pbs_coupon_indexsubname;
  char *pbs_coupon_first_ref_indexsubname;
  char pbs_use_indexsubname_pmt_cd;
  double pbs_coupon_multiplier; /* an explicit 0 is 1e-20 */
  double pbs_coupon_csa;
  EXPRDBL pbs_coupon_margin_exprdbl;
  EXPRDBL pbs_coupon_ceiling_exprdbl;
  EXPRDBL pbs_coupon_floor_exprdbl;
  double pbs_coupon_index_ceiling; /* above 10000000: a schedule */
  double pbs_coupon_index_floor;   /* 0 none, 1e-20 a floor at zero */
  PB_ADDL_INT_RESET_INFO *pbs_drsf_pbaddlintrestp;
  int pbs_type_drsf;
  unsigned char pbs_cdi_condition_triggered_init;
  unsigned char pbs_cdi_condition_triggered;
  unsigned char pbs_cdi_condition_triggered_saved;
  unsigned char pbs_explicit_key[20];
  struct PAYBLOCK_STAGE *pbs_assoc_cdi_stagep;
} PAYBLOCK_STAGE;

/* The credit support of a block or tranche at one time point; the query
   interface hands it out as is. 8888888 marks values not available. */
typedef struct CREDIT_SUPPORT {
  int32_t credsupp_basis_type; /* 0 support-group basis, -2 SUPPORT_BASIS formula, -3/-4 group-directed */
  int32_t credsupp_writedown_by_rules;
  int32_t credsupp_fully_insured;
  int32_t credsupp_explicit_formula; /* bits: 8 given in the deal file, 1, 2, 4 set by the query interface */
  double credsupp_total_amt;
  double credsupp_basis_amt;
  double credsupp_basis_amt_defeased;
  double credsupp_subordinated_amt;
  double credsupp_guaranty_amt;
  double credsupp_letter_of_credit_amt;
  double credsupp_reserve_fund_amt;
  double credsupp_excess_interest_amt;
  double credsupp_overcollat_amt;
} CREDIT_SUPPORT;

/* One entry of a floater's cap-floor schedule; callers read the same
   entries through BLOCK_INFO, so the record is the public one. */
typedef BLOCK_CAPFLR CAPFLR;

/* A payment block. The three pb_cur_ pointers always describe one stage:
   the stage itself, its embedded rate and its business-day rule. */
#define PB_N_SHORTFALLCOMP 12
/* Shortfall kinds: 0 INTEREST_LOSS .. 11 ALLOCATION. */
#define PB_N_SHORTFALL_KINDS 12

typedef struct PAYBLOCK {
  /* balances, coupons and period dates */
  double pb_bal;
  double pb_notional_bal;
  double pb_begnotional_bal;
  double pb_prev_notional_bal;
  double pb_curcoupon;
  double pb_curcoupon_for_reporting_at_parsing;
  double pb_start_curcoupon;
  double pb_prevcoupon;
  double pb_start_prevcoupon;
  long pb_1stprincpay;
  long pb_prev_intpay_date;
  long pb_payrule_set_payment_date;
  /* shortfalls and writedowns */
  double pb_shortfalls[PB_N_SHORTFALL_KINDS];
  double pb_shortfalls_accum[PB_N_SHORTFALL_KINDS];
  double pb_shortfalls_cdu_accum[PB_N_SHORTFALL_KINDS];
  double pb_writedown_accum;
  double pb_prev_writedown_accum;
  double pb_couponcap_short;
  /* period payments and accruals */
  double pb_bal_prev;
  double pb_intpay;
  double pb_int_topay;
  double pb_princpay;
  double pb_adprincpay;
  double pb_accrual_negam;
  double pb_accrual_negam_rule;
  double pb_accrual;
  double pb_liq;
  double pb_writedown;
  double pb_princshort_payback;
  double pb_princshort_pending;
  double pb_intwritedown;
  double pb_intshort_payback;
  double pb_intshort_lost;
  double pb_intshort_compound;
  double pb_couponcap_payback;
  double pb_wdbalint_payback;
  double pb_wdbalint_accrued;
  double pb_wdbalint_accrued_calced_wdbal;
  double pb_wdbalint_accrued_on_reduced_bal;
  double pb_prepaypenaltypay;
  double pb_mwapay;
  double pb_lastcdu_unrealized_writedown_accum;
  double pb_unrealized_writedown_accum;
  double pb_unrealized_writedown;
  double pb_implied_writedown;
  double pb_lastcdu_unrealized_writedown_accum_group_directed;
  double pb_unrealized_writedown_accum_group_directed;
  long pb_dsrf_date;
  double pb_dsrf_balincr;
  double pb_dsrf_accruedint;
  /* per-period flags and day counts */
  char pb_need_prevcoupon;
  char pb_prev_notional_bal_unreliable;
  char pb_cap_exceeded;
  char pb_flr_exceeded;
  char pb_need_cleanup;
  char pb_nsintshort_has_cred;
  char pb_bal_was_adjusted;
  char pb_track_writedown;
  char pb_paid_down_at_start;
  char pb_curper_is_irregular;
  char pb_use_optimal_intpay_on_reduced_bal;
  char pb_has_accrued_int_in_arrears;
  char pb_has_cur_nsints;
  char pb_skip_calc_cf;
  char pb_pay_when_flag;
  char pb_checking_paid_down_with_bal;
  int pb_ndays_accrue_int;
  int pb_normal_ndays_accrue_int;
  int pb_optimalint_calc_curper;
  int pb_shortfall_couponcap_calc_curper;
  int pb_intshort_earnint_calc_curper;
  double pb_intshort_pending_compound;
  double pb_optimal_intpay_calced_bal;
  double pb_optimal_intpay_on_reduced_bal;
  double pb_cdu_opt_intpay_on_reduced_bal;
  double pb_lastcdu_opt_intpay_on_reduced_bal;
  double pb_optimal_intpay;
  double pb_addl_optimal_intpay;
  double pb_coupon_intpay;
  double pb_intshortcap_intpay;
  double pb_v_nsintshorts[4];
  double pb_intshort_subord;
  double pb_pikbalpay;
  double pb_couponcap_evaled_rate;
  /* stages, credit support and basic timing */
  struct PAYBLOCK_STAGE **pb_v_scen_stages;
  int pb_n_scen_stages;
  struct PAYBLOCK_STAGE *pb_cur_stagep; /* into this block: re-point after a copy */
  struct PAYBLOCK_STAGE *pb_last_scen_stagep;
  struct INTRATE *pb_cur_intratep;
  struct BUSINESSDAY *pb_cur_businessdayp;
  CREDIT_SUPPORT pb_credit_support_curper;
  CREDIT_SUPPORT pb_credit_support_curper_group_directed;
  unsigned short pb_support_bitflag;
  unsigned char pb_max_paymos;
  int pb_blockno;
  int pb_delaydays;
  int pb_ndays_accrue_int_1st;
  int pb_accrstart_curper_offset;
  int pb_intdelay;
  struct BUSINESSDAY *pb_delay_businessdayp;
  struct BUSINESSDAY *pb_cur_delay_businessdayp;
  double pb_cleanup_tol;
  double pb_index_curval;
  /* deal-file and update-file values */
  double pb_orig_bal;
  double pb_closing_bal;
  double pb_coupon;
  double pb_cdi_coupon;
  double pb_closing_coupon;
  double pb_cdu_coupon;
  double pb_cdu_couponcap_rate;
  double pb_nxtpay_hist_cdu_coupon;
  double pb_nxtpay_hist_cdu_coupon_reported;
  double pb_orig_notional_bal;
  double pb_settle_notional_bal;
  double pb_start_factor;
  double pb_prev_factor;
  double pb_orig_factor;
  double pb_accrued_int;
  double pb_optimal_int_for_accrued_int_in_arrears;
  CAPFLR *pb_capflr;
  CAPFLR *pb_capflr_for_reporting;
  int pb_ncapflrs;
  int pb_coupon_index_derived_mode;
  struct PAYBLOCK *pb_coupon_index_derived_blkp;
  struct INDEX_DERIVED_PERIOD *pb_coupon_index_derived_periodp;
  long pb_cdu_idx_date;
  long pb_creation_date;
  long pb_creation_asof_date;
  long pb_settle_date;
  long pb_dated;
  long pb_accrudate;
  long pb_nxtpay;
  long pb_start_1stprincpay;
  long pb_start_prev_intpay_date;
  long pb_idxdate;
  float pb_sum_princpct;
  float pb_sum_intpct;
  double pb_final_hist_accrual_rate;
  double pb_est_factor;
  /* formulas and keyword settings */
  char *pb_couponcap_toptkn;
  char *pb_notional_beg_toptkn;
  char *pb_notional_end_toptkn;
  char *pb_pay_when_toptkn;
  char *pb_paid_down_when_toptkn;
  EXPRDBL pb_intshortcap_rate_exprdbl;
  struct PB_INDEX_INITVAL *pb_coupon_index_initvalp;
  char pb_may_resurrect_by_rpl;
  unsigned char pb_shortfallcomp_type[PB_N_SHORTFALLCOMP];
  char *pb_shortfallcomp_toptkn[PB_N_SHORTFALLCOMP];
  char *pb_cdu_startbal_toptkn;
  struct PB_INTRINSIC_BALRATIO *pb_intrinsic_balratio_info;
  double pb_accruedint_factor;
  double pb_settle_bal;
  char pb_cdu_startbal_override;
  /* kind flags */
  char pb_is_collat;
  char pb_is_floater;
  char pb_dep_from_derived_index;
  char pb_init_coupon_uses_flt_expr;
  char pb_how_int_paid_in_payrules; /* bit 0x20: a make-whole rule */
  char pb_paid_as_int;
  char pb_paid_incr_decr;
  char pb_paid_couponcapshort;
  char pb_is_referenced;
  char pb_is_collection;
  char pb_real;
  char pb_fungible;
  char pb_nonfungible;
  char pb_can_accrue;
  char pb_pays_from_spread;
  char pb_in_blackout;
  char pb_in_coupon_blackout;
  char pb_coupon_index_derived_periodp_is_allocated;
  char pb_use_factor;
  char pb_use_coupon;
  char pb_entitled_to_nxtpmt;
  unsigned char pb_is_notional;
  char pb_is_wac_io;
  char pb_is_couponbal_notional;
  char pb_has_var_freq;
  char pb_pay_at_payrule_dates;
  char pb_settle_may_change_by_cdu_stage_info;
  char pb_has_cdu_stage_info;
  char pb_has_pay_coupon;
  char pb_coupon_need_reeval;
  char pb_no_support_coupon;
  char pb_no_support_balance;
  char pb_is_super;
  char pb_is_senior;
  char pb_is_mezz;
  char pb_is_junior;
  char pb_is_sub;
  char pb_is_resid;
  char pb_is_funding_from;
  char pb_is_supplemental;
  char pb_pseudo_type;
  char pb_no_build_tranche;
  char pb_outside_of_deal;
  char pb_use_notional_sched_begin;
  char pb_no_writedown;
  char pb_writedown_by_payrule;
  char pb_has_delay_businessday;
  char pb_intbal_delay;
  char pb_no_cleanup;
  char pb_has_deferclaim;
  char pb_delay_from_assets;
  signed char pb_is_xrs;
  /* index, reset, notional and class references */
  int pb_first_ref_indexno;
  char *pb_first_ref_indexsubname;
  struct STRVECT *pb_xrsp_strv;
  int pb_notional_trblk;
  int pb_notional_schedno;
  int pb_intresetmos;
  int pb_intresetoffset;
  int pb_first_intreset_period;
  int pb_anchor_intreset_period;
  int pb_n_first_intreset_pers;
  int *pb_v_first_intreset_pers;
  int *pb_notional_trblks;
  struct CLASS *pb_classp;
  double pb_notional_frac;
  /* values of the latest update file */
  double pb_lastcdu_factor;
  double pb_lastcdu_prev_factor;
  double pb_lastcdu_curcoupon;
  double pb_lastcdu_prevcoupon;
  long pb_lastcdu_1stprincpay;
  long pb_lastcdu_prev_intpay_date;
  double pb_shortfalls_lastcdu_accum[PB_N_SHORTFALL_KINDS];
  /* tranche, group and credit links */
  struct TRANCHE *pb_trp;
  short pb_tr_ith_bpct;
  short pb_groupno;
  short pb_xrs_groupno;
  short pb_support_basis_groupno;
  short pb_support_senior_groupno;
  short pb_cur_lossposition;
  short pb_orig_lossposition;
  short pb_has_rounding_cred;
  struct CREDIT *pb_rounding_credp;
  int pb_cred_maturbal_curper;
  char pb_cred_maturbal_covers;
  struct DAYCOUNT *pb_couponcap_daycountp;
  signed char pb_init_daycount_method;
  signed char pb_couponcap_businessday_method;
  char pb_couponcap_is_amount;
  int pb_entitled_per;
  int pb_entitle_delay;
  int pb_n_index_deps;
  int *pb_v_index_deps;
  int pb_n_block_deps;
  int *pb_v_block_deps;
  struct PAYBLOCK *pb_next;
  char *pb_supporting_credit_flags;
  struct IRR *pb_irrp;
  /* credit-support snapshots, stages and saved states */
  CREDIT_SUPPORT pb_credit_support_orig;
  CREDIT_SUPPORT pb_credit_support_lastcdu;
  CREDIT_SUPPORT pb_credit_support_orig_group_directed;
  CREDIT_SUPPORT pb_credit_support_lastcdu_group_directed;
  PAYBLOCK_STAGE pb_cdi_stages;
  struct PAYBLOCK_STAGE *pb_hist_stagep;
  struct PB_ORIGBAL_REDUCED_TO *pb_pbbr_list;
  struct PB_ORIGBAL_REDUCED_TO *pb_curcdu_pbbrp;
  struct PB_ORIGBAL_REDUCED_TO *pb_prevcdu_pbbrp;
  struct PB_ORIGBAL_REDUCED_TO *pb_latestcdu_pbbrp;
  struct PAYBLOCK *pb_saved_settle_cdu_blkp;
  struct PAYBLOCK *pb_saved_paiddown_cdu_blkp;
  struct PB_ADDL_INT_RESET_INFO *pb_addl_int_reset_info;
  EXPRDBL pb_accruedint_adj_exprdbl;
  struct PB_SHORTFALL_DELAY **pb_vshortfall_delay;
} PAYBLOCK;

typedef struct BLOCKPCT {
  struct BLOCKPCT *bpct_next;
  int bpct_blockno;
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

#define TR_N_ALTID_KINDS 3
#define TR_N_SAVED_ALTID_VALS 6
/* Reported values of an update (6 is the coupon) and distribution figures. */
#define TR_N_REPORTED 7
#define TR_N_CDU_DIST 27

/* Reported values of a tranche for one update month (indices as
   t_reported); the history vector holds the heads by value, further nodes
   for additional payments are blocks of their own. */
typedef struct TR_REPORTED {
  struct TR_REPORTED *tr_reported_next;
  double tr_reported_vals[TR_N_REPORTED];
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
  int eg_type; /* 1 exchange, 11 refinancing (REFI) */
} EXCHANGE;

typedef struct OCMO_TR_COLLARS {
  long trcollars_from_date;
  long trcollars_to_date;
} OCMO_TR_COLLARS;


struct COMMERCIAL_PNOTE;
struct CREDIT;
struct EXPENSE;
struct IRR;

/* A tranche. t_saved_settle_cdu_trp and t_saved_paiddown_cdu_trp are byte
   copies that own only their t_vratings_curr, t_credp, t_expp and t_irrp. */
typedef struct TRANCHE {
  /* run-time payment state: frozen and thawed as one image, t_bal through t_collat_has_paid_down */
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
  int t_abpd_matur_curper;
  int t_collat_has_paid_down;
  char t_is_floater;
  /* links and flags */
  struct TRANCHE *t_next;
  struct TRANCHE *t_rnext;
  char t_skip_calc_cf;
  char t_is_notional;
  char t_incorrect_prevbal_int;
  char t_incorrect_prevbal_prin;
  char t_tranche_dist_provided;
  char t_curbal_provided;
  char t_no_cusip_ok;
  char t_noclamp;
  char t_no_int_rewrite;
  signed char t_is_xrs;
  char t_is_wac_io;
  char t_pseudo_type; /* 3 class, 4, 14 and 100 up collateral */
  char t_is_component;
  char t_is_super;
  char t_is_senior;
  char t_is_mezz;
  char t_is_junior;
  char t_is_sub;
  char t_is_resid;
  char t_is_modeling;
  char t_is_pass_thru;
  char t_is_backing_parent_deal;
  char t_real; /* 99: made before its TRANCHE record */
  char t_has_outside_of_deal_block;
  char t_next_payevent_is_hist;
  char t_entitled_to_nxtpmt;
  char t_is_io;
  char t_has_coupon_cap_rate;
  char t_has_deferclaim;
  char t_paid_as_int;
  char t_paid_incr_decr;
  char t_paid_down_with_balance;
  char t_abpd_paid_down_with_balance;
  char t_lastcdu_paid_down;
  char t_no_writedown;
  char t_writedown_by_payrule;
  char t_is_funding_from;
  char t_callable_flag;
  char t_n_ratings;
  char t_has_sameas_rule;
  char t_py_basis_type;
  char t_py_basis_formula_origbal_exists;
  char t_py_basis_formula_type;
  char t_cusip_is_musip;
  char t_need_pbbr_scale;
  /* numbers, dates and balances */
  short t_trancheno;
  short t_nblocks;
  int t_recdate_delay;
  long t_stated_maturity;
  long t_legal_maturity;
  double t_issue_price;
  double t_issue_yield;
  double t_origbal;
  double t_closing_bal;
  double t_origbal_excl_pct;
  double t_origbal_match;
  double t_orignotbal;
  double t_curcoupon;
  double t_curcoupon_prinbal;
  double t_closing_coupon;
  double t_reported[TR_N_REPORTED]; /* 8888888: not reported */
  double t_lastcdu_reported[TR_N_REPORTED];
  double t_py_factor;
  double t_lastcdu_py_factor;
  double t_actual_factor;
  double t_actual_curbal;
  double t_py_accrued_int;
  double t_netmoney_factor;
  double t_accruedint_factor;
  double t_collars_lo; /* 8888888: not given */
  double t_collars_hi;
  char t_collars_windows_used_35a_syntax;
  int t_n_collars_windows;
  OCMO_TR_COLLARS **t_v_collars_windows;
  double t_incorrect_prevbal;
  double t_settle_bal;
  double t_settle_notbal;
  double t_lastcdu_bal;
  double t_cab_basis;
  double t_refi_self_scaling_frac;
  /* histories and links to other records */
  double *t_hist_surplus;
  struct DSKIO_FIELDS *t_hist_vdskioflds;
  long *t_hist_vpayment_dates;
  char t_has_reported_hist_payment_date;
  TR_REPORTED *t_hist_vreported;
  int t_n_hist_alloc;
  short t_cur_lossposition;
  short t_orig_lossposition;
  int t_ndays_accrue_int_1st;
  unsigned short t_ndays_accrual_period;
  unsigned short t_delaydays;
  int t_symvar_bucketno;
  int t_dm_indexno;
  int t_n_index_deps;
  int *t_v_index_deps;
  short t_n_assoc_groupnos;
  short *t_v_assoc_groupnos;
  long *t_v_refi_dates;
  short *t_v_refi_types;
  short t_n_refi_dates;
  unsigned short t_classno;
  BLOCKPCT *t_binfop;
  TRPCT *t_tinfop;
  struct HEDGE *t_optpmt_hdgp;
  struct HEDGELEG *t_optpmt_hlegp;
  struct HEDGE *t_hdgp;
  struct HEDGELEG *t_hlegp;
  OCMO_CURRENCY *t_currencyp;
  struct CREDIT *t_credp;
  struct EXPENSE *t_expp;
  struct IRR *t_irrp;
  char t_indexsubname[30];
  CREDIT_SUPPORT *t_credit_support_curper;
  CREDIT_SUPPORT *t_credit_support_start;
  CREDIT_SUPPORT *t_credit_support_orig;
  CREDIT_SUPPORT *t_credit_support_curper_group_directed;
  CREDIT_SUPPORT *t_credit_support_start_group_directed;
  CREDIT_SUPPORT *t_credit_support_orig_group_directed;
  struct DEALREF *t_credsupp_dealrefp;
  char *t_credsupp_tname;
  char t_credsupp_no_check;
  int t_credsupp_trno;
  EXCHANGE *t_credsupp_exchangep;
  struct PAYBLOCK *t_credsupp_min_blkp;
  unsigned short t_support_bitflag;
  char *t_py_basis_formula_toptkn;
  double t_py_basis_formula_curbal;
  double t_py_basis_formula_cdu_prevbal;
  double t_py_basis_formula_settle_bal;
  double t_py_basis_formula_origbal;
  unsigned short t_py_basis_formula_trgrp;
  unsigned short t_entitled_per;
  char **t_vratings_orig;
  char **t_vratings_at_paydate;
  char **t_vratings_curr;
  long *t_vratings_curr_date;
  RATING_WATCH_INFO *t_rating_watch_list;
  struct DSKIO_FIELDS *t_dskiofldsp;
  struct TAX_TRANCHE *t_taxinfo;
  struct POOL_INFO *t_wavg_pip;
  char *t_paid_down_when_toptkn;
  double t_paydown_tolerance;
  CM_TR_ALTID_INFO *t_list_altid_infop[TR_N_ALTID_KINDS];
  CM_TR_ALTID_INFO *t_set_altid_infop[TR_N_ALTID_KINDS];
  OCMO_TR_ALTID_INFO *t_altidp[TR_N_ALTID_KINDS];
  char **t_vsaved_set_tr_altid_vals;
  CMO_TOLERANCE *t_writedown0loss_tolp;
  int *t_pari_passu_v_tranches;
  int t_pari_passu_n_tranches;
  int *t_pari_passu_v_tranches_group_directed;
  int t_pari_passu_n_tranches_group_directed;
  double t_cdu_dist_vector[TR_N_CDU_DIST];
  char *t_hist_dist_provided;
  /* names and identifiers */
  char *t_comment;
  char *t_typename;
  char *t_full_name;
  char **t_v_alt_cusips;
  char **t_v_isins;
  char **t_v_cins;
  char **t_v_csi;
  int t_n_alt_cusips;
  int t_n_isins;
  int t_n_cins;
  int t_n_csi;
  char t_name[21];
  char t_agent[21];
  char t_cusip[11];
  char t_visible_cusip[11];
  char t_used_cusip[11];
  char *t_corresponding_series_dealname;
  char t_corresponding_series_tranchename[21];
  unsigned char t_special_typename;
  char *t_supporting_credit_flags;
  struct COMMERCIAL_PNOTE *t_pnotep;
  int t_pnote_primary_groupno_p1;
  struct TRANCHE *t_saved_settle_cdu_trp;
  struct TRANCHE *t_saved_paiddown_cdu_trp;
  PB_ORIGBAL_REDUCED_TO *t_pbbr_list;
  STRVECT *t_trcfcomp_strv;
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

/* A node of the deal's class tree. Vectors of blocks, subclasses and
   combined classes hold the deal's class vector size (negative flags one
   byte more); the support-class vector grows one entry at a time. Code
   fields hold 0 until given; the class defaults fill them later. */
typedef struct CLASS {
  /* credit-support results and identity: frozen and thawed as one image,
     up to END_class_VOLATILE */
  double class_support_startpct;
  double class_support_origpct;
  double class_support_start_basis;
  double class_support_orig_basis;
  double class_origbal;
  char class_name[21];
  unsigned char class_attributes; /* 1 dummy, 2 pseudo */
  int class_classno;              /* 1-based, definition order */
  struct CLASS *class_up;
  int class_nsubclasses;
  struct CLASS **class_vsubclasses;
  struct CLASS *class_next_junior;
  double class_shortfalls_accum[CLASS_N_SHORTFALL_KINDS];
  double class_begbal;
  double class_curbal;
  double class_notional_curbal;
  char END_class_VOLATILE;
  /* tree shape and types set by the class keywords */
  int class_start;
  int class_end;
  int class_depth;
  signed char class_is_notional; /* 0, the members' notional type, 99 mixed */
  unsigned char class_writedown_bal_type;
  unsigned char class_writedown_bal_ancestor_types;
  char class_writedown_bal_limit;
  char class_writedown_prbasis;
  char class_balpay_prbasis;
  int class_init_nsubclasses;
  short class_init_nblocks;
  short class_nblocks;
  struct PAYBLOCK **class_vblocks;
  struct CLASS *class_next;
  struct CLASS *class_top_prorata_ancestor;
  struct CLASS *class_po_related_senior;
  struct CLASS **class_vrelated_po;
  short class_nrelated_po;
  short class_groupno;
  /* combine (exchange) and support clauses */
  short class_ncombineclasses;
  struct CLASS **class_vcombineclasses;
  double *class_vcombine_fracs;
  double *class_vsubclass_fracs;
  EXCHANGE *class_combineclasses_exchangep;
  struct CLASS **class_vsupportclasses;
  short class_nsupportclasses;
  short class_nsupportcredits;
  struct CREDIT **class_vsupportcredits;
  char *class_support_balance_toptkn;
  char *class_support_super_balance_toptkn;
  char *class_support_basis_toptkn;
  char *class_supporting_credit_flags;
  int *class_support_vgroupno;
  short class_support_groupno;
  short class_support_senior_groupno;
  char class_in_main_tree;
  char class_support_include_oc_in_subord;
  char class_supports_main_tree;
  struct CLASS *class_top_classp;
  char class_combineclass_type; /* 1 MACR .. 10 UNCAPPING */
  char class_combineclass_macrtype;
  int class_eg_wrapped; /* 0 NONE, 1 INT, 2 PRINC, 3 CF */
  double class_combineclass_bal_ratio;
  double class_support_balance_orig;
  double class_support_super_balance_orig;
  /* credit-support state */
  double class_support_vbal[8];
  double class_support_PO_origbal;
  double class_support_PO_curbal;
  double class_credpct_roundto; /* -1 not given */
  double class_support_bals_orig[4];
  double class_support_bals_start[4];
  double class_support_bals_curper[4];
  double class_support_orig_subordinated_amt_gd;
  double class_support_start_subordinated_amt_gd;
  double class_support_curper_subordinated_amt_gd;
  double class_pbgl_subbal;
  double class_orig_pbgl_subbal;
  double class_support_ucb;
  double class_support_orig_ucb;
  double class_support_orig_paripassu_amt_gd;
  double class_support_start_paripassu_amt_gd;
  double class_support_curper_paripassu_amt_gd;
  double class_support_curpct;
  struct PAYBLOCK *class_pseudo_blkp;
  char *class_vsubclasses_negflag;
  char *class_vblocks_negflag;
  char *class_wdown_limit_toptkn;
  char *class_writedown_target_bal_toptkn;
  char *class_nsint_base_toptkn;
  unsigned short class_support_bitflag;
  char class_tmp_flag;
  /* distribution and shortfall codes, one entry per shortfall kind */
  char class_writeup_bal_type;
  char class_distrib_type; /* 4: ROOTLIST */
  char class_distrib_int_type;
  char class_distrib_princ_type;
  char class_waterfall_type;
  char class_wtf_distrib_type;
  char class_princ_short_alloc;
  char class_propagate_sched_unsched;
  char class_propagate_payment;
  char class_contribute_no_excess_sub_amt;
  char class_calc_wdbalint;
  signed char class_ns_intshort_bases[4];
  signed char class_shortfalls_payback[CLASS_N_SHORTFALL_KINDS]; /* 2 FALSE */
  signed char class_shortfalls_earnint[CLASS_N_SHORTFALL_KINDS]; /* 3 NO_ACCUM */
  signed char class_shortfalls_payback_explicit[CLASS_N_SHORTFALL_KINDS];
  signed char class_shortfalls_earnint_explicit[CLASS_N_SHORTFALL_KINDS];
  /* only the first 127 formulas of the deal's table can be named here */
  signed char class_shortfalls_portion_exprno[CLASS_N_SHORTFALL_KINDS];
  char class_has_schedp_alloc_rule;
  char class_has_explicit_payrule;
  char class_is_sub;
  char class_is_sub_share_parent_node;
  char class_is_homogeneous;
  char class_no_build_tranche;
  char class_is_modeling;
  char class_non_modeling_class_for_cs;
  char class_pseudo_type; /* 1 PSEUDO, 2 with INFO, 3 with DRF */
  struct CLASS *class_combine_classp;
  struct CLASS *class_combine_support_class;
  /* forecast and per-period run state: cleared as one image, up to
     END_class_SETto0 */
  PVCF *class_vpvcfp[CLASS_N_PVCF];
  char *class_pvcf_calc_when_expr;
  int class_pvcf_calc_when_flag;
  double class_lastcdu_alloc_shortfall_accum;
  double class_excesssub_amt;
  double class_princ_amt;
  double class_princ_amt_start;
  double class_princ_optimal;
  double class_princ_optimalv[17];
  double class_int_optimalv[16];
  double class_int_topay;
  double class_QA_optimal_intpay;
  double class_QA_non_support_bal;
  double class_wdbal_int_topay;
  double class_subclass_share;
  double class_subclass_sub_share;
  double class_writedown;
  double class_liq;
  double class_account;
  double class_intpay;
  double class_princpay;
  double class_accrual;
  double class_prepaypenaltypay;
  double class_deferint;
  double class_negam_topay;
  double class_negam_avail;
  double class_excsub_baldown;
  double class_excsub_cash;
  double class_intshortpay;
  double class_pass_payment_amt[30];
  signed char class_max_paywhat;
  char class_has_pass_payment_amt;
  char class_did_princ_optimal;
  char class_entitled_princpmt;
  char class_has_excess_sub;
  char END_class_SETto0;
} CLASS;

/* Amounts of one shortfall kind of a block still inside their delay. */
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
static_assert(std::is_trivially_copyable_v<CREDIT_SUPPORT>);
static_assert(offsetof(CREDIT_SUPPORT, credsupp_total_amt) == 16 && sizeof(CREDIT_SUPPORT) == 88);
#endif

#endif

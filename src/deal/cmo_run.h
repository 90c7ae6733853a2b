// Collateral cash-flow run records: the MB cash-flow state, its per-period
// work, prepayment curves, suspension forecasts and bond descriptors.
#ifndef OCMO_DEAL_CMO_RUN_H
#define OCMO_DEAL_CMO_RUN_H

#include <stdint.h>

#include "sys/portable.h"
#include "sys/commutil.h"
#include "sys/datecalc.h"
#include "api/ocmo.h"
#include "deal/cmoloan.h"

/* One slice of a pool's cash-flow suspension forecast. The working values
   (csf_cur_coup to csf_susp_coup_status) belong to period csf_cur_coup;
   status bit 1: the period is the deal's termination period, bit 2: it was
   cut back to it. */
typedef struct COLLAT_SUSP_FCST {
  double csf_frac;
  int csf_start_coup;
  int csf_extend_coup; /* months, 0 to 24 */
  int csf_cur_coup;
  int csf_susp_coup0;
  int csf_susp_coup;
  int csf_susp_coup0_status;
  int csf_susp_coup_status;
} COLLAT_SUSP_FCST;

/* Cash-flow suspension forecasts; the deal's anchor chain owns every anchor. */
typedef struct CSF_ANCHOR {
  struct CSF_ANCHOR *csfa_next;
  struct CSF_ANCHOR *csfa_prev;
  CMO *csfa_cmop;
  struct CSF_ANCHOR *csfa_cpyfrom;
  int csfa_n_links;
  int csfa_max_nmons;
  int csfa_cur_coup; /* -1: none */
  int csfa_n_csfp;
  COLLAT_SUSP_FCST **csfa_v_csfp;
  int csfa_n_csf_vect;
  COLLAT_SUSP_FCST *csfa_csf_vect;
} CSF_ANCHOR;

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

/* A deal-determined assumption of a deal file: the public record and the
   one-value vectors (count 1) that the assumptions point at. */
#define CMODDA_RECOV_LAG 1
#define CMODDA_LOSS_SEVERITY 2
#define CMODDA_FORB_RECOV 3
typedef struct CMODDA {
  OCMODDA cmodda_ocmodda_info;
  double cmodda_loss_vseverity[2];
  double cmodda_forb_recov_vfrac[2];
} CMODDA;

/* A named prepayment ramp. */
typedef struct PREPCURVE {
  char *ppc_name;
  int ppc_nramp;
  double *ppc_ramp;
  int ppc_rising_pers;
  double ppc_start_cpr, ppc_end_cpr, ppc_step_cpr, ppc_max_cpr;
  int ppc_speed_type;
  int ppc_ignore_age_dep;
} PREPCURVE;

/* The prepayment curve of a loan record; it owns its name and ramp. */
typedef struct MBPPC {
  int mbppc_rising_pers; /* cells of mbppc_ramp */
  double mbppc_start_cpr;
  double mbppc_end_cpr;
  double mbppc_step_cpr;
  double mbppc_max_cpr;
  int8_t mbppc_speed_type;
  int8_t mbppc_ignore_age_dep;
  char *mbppc_name;
  double *mbppc_ramp;
} MBPPC;

/* A rounding rule of an adjustable rate; a loan record keeps MB_N_ARMROUND. */
typedef struct MBARMROUND {
  double mbarmr_unit;
  int8_t mbarmr_target;
  int8_t mbarmr_method;
} MBARMROUND;
#define MB_N_ARMROUND 3

/* The prepayment curve a work record runs on; it owns its ramp. */
typedef struct W_PPC {
  int wppc_type;
  int8_t wppc_ignore_age_dep;
  int8_t wppc_speed_type;
  int8_t wppc_use_age_psa;
  int16_t wppc_rising_pers;
  double wppc_start_cpr;
  double wppc_end_cpr;
  double wppc_step_cpr;
  double wppc_max_cpr;
  double *wppc_ramp;
  char *wppc_name;
} W_PPC;

typedef struct WAD_RATEMOD {
  struct WAD_RATEMOD *wadratemod_next;
  uint8_t wadratemod_ratebasis;
  int8_t wadratemod_method;
  double wadratemod_value;
} WAD_RATEMOD;

/* Delinquency amounts of one loan period. */
typedef struct WADDELINQ {
  double waddelinq_delinq_balance;
  double waddelinq_delinq_interest;
  double waddelinq_delinq_principal;
  double waddelinq_delinq_intpayback;
  double waddelinq_delinq_princpayback;
  double waddelinq_delinq_princcapped;
} WADDELINQ;

/* Per-period amounts of one loan period, handed back to a caller that asks. */
typedef struct WADPARAM {
  double wadparam_cur_schprincipal;
  double wadparam_cur_prpprincipal;
  double wadparam_cur_ballon_as_prepay;
  double wadparam_cur_schbalance;
  WADDELINQ wadparam_delinq;
} WADPARAM;

#define MBWORK_N_FORBS 3
#define MB_N_ADDL_VECTS 10
#define WAD_N_CFADJ 7

#define WAD_N_FORB_RESOLV 5 /* kinds of forbearance resolution */

/* The loan-level hook's additional work record, one per work record. The
   calculator sets or zeroes the period members at each period start. */
typedef struct MBWORK_ADDL {
  int wad_mbs_ret_val; /* the calculator's result code so far (2: the loan ended) */
  double wad_prev_bal;
  double wad_prev_def_bal;
  double wad_prev_vforb_accums[MBWORK_N_FORBS];
  double wad_forb_recov_from_curper;
  double wad_forb_v_resolved[WAD_N_FORB_RESOLV];
  double wad_forb_v_recoved[WAD_N_FORB_RESOLV];
  double wad_forb_v_resolved_loss[WAD_N_FORB_RESOLV];
  double wad_forb_v_recoved_loss[WAD_N_FORB_RESOLV];
  double wad_prev_surv_fac_accum;
  double wad_prev_delinq_prncapp_fac_accum;
  double wad_cur_schbalance;
  double wad_cur_schprincipal;
  double wad_cur_prepay_amt;
  double wad_cur_prp_rate;
  double wad_sched_loss_amt;
  double wad_addl_cash_amt;
  double wad_int_reduce_rate;
  double wad_cur_schp_adj_from_balloon;
  double wad_v_cfadj_amt[WAD_N_CFADJ];
  double wad_addl_forb_payoff_basis;
  double wad_spserv_collect_frac;
  double wad_forb_new_def_amt;
  double wad_cur_pikamt;
  double wad_int_reset_lagdays_frac;
  double wad_next_gross_rate_face;
  double wad_next_gross_rate_fracper;
  double wad_next_pi_pay;
  double wad_sell_collat_princ;
  /* the period snapshot of a swap reference asset */
  double wad_new_def_amt;
  double wad_surv_fac_one_per;
  double wad_surv_fac_accum;
  double wad_cur_bal;
  double wad_cur_def_bal;
  double wad_net_intshort;
  double wad_mb_lossprincipal;
  double wad_mb_recovprincipal;
  double wad_mb_interest;
  double wad_mb_principal;
  double wad_mb_schedprincipal;
  double wad_mb_pikcurbal;
  double wad_mb_pikcurpmt;
  double wad_mb_unrealized_writedownaccum;
  double wad_mb_implied_writedown;
  double wad_trade_surv_fac; /* 1 when made */
  WADDELINQ wad_delinq;
  char wad_at_1st_arm_int_reset;
  char wad_ratemod_active; /* 1 applied, 2 keep-last became active, 4 keep-last or start rate in force */
  int wad_ratemod_applyto; /* 0 until needed, then 1 or 2 */
  double wad_ratemod_arm_premod_gross_rate_face;
  double wad_ratemod_arm_premod_serv_rate_face;
  double wad_ratemod_reduction_applied;
  WAD_RATEMOD wad_ratemod; /* the first of the period's chain */
  double wad_bp_ratered_face;
  double wad_bp_ratered_applied;
  struct MBWORK_ADDL *wad_vect_p; /* a ring of four snapshots of a swap reference asset */
} MBWORK_ADDL;

/* Scenario counts the loan hook puts aside at a period start (step 1) and
   gives back at its end (step 27). */
typedef struct SAVE_CFASSUM_NO_ACTIVITY {
  char savecfa_in_use_flag;
  int savecfa_ratemod_nrate;
  int savecfa_int_reduce_nrate;
  int savecfa_cash_reduce_nfrac;
  int savecfa_n_delinq_rates;
  int savecfa_cmo_ndelinq_rates;
  int savecfa_n_delinq_recov_frac;
  int savecfa_draw_n_rates;
  int savecfa_non_performing_n_flags;
  int savecfa_forb_recov_nfrac;
  int savecfa_spserv_collect_nfrac;
  int savecfa_cfadj_nfrac[WAD_N_CFADJ];
  char savecfa_cmo_preptype;
} SAVE_CFASSUM_NO_ACTIVITY;

/* A work record's behaviour settings, put aside while the loan runs without
   activity. */
typedef struct MBWORK_SAVEM {
  int savem_amort_start_age;
  int savem_n_delinq_rates;
  int savem_n_delinq_recov_frac;
  int8_t savem_mb_preptype;
  int8_t savem_init_prp_type;
  int8_t savem_def_type;
  int8_t savem_can_draw;
  int8_t savem_has_pik_feature;
  int8_t savem_prp_type;
  int8_t savem_total_repayment_rate;
  uint8_t savem_intseverity_type;
  double savem_prp_rate;
  double savem_def_rate;
} MBWORK_SAVEM;

typedef struct W_DEFERINT {
  int w_deferint_type;
  int w_deferint_repay;
  int w_deferint_repay_nsched;
  double *w_deferint_repay_vsched;
  int w_deferint_repay_startper;
  int w_deferint_nmon_till_cap;
  int w_deferint_cap_period;
  int w_deferint_compound;
  int w_deferint_sac_endper;
  int w_deferint_capatdefault;
  int w_deferint_init_capatdefault;
  double w_deferint_sac_curbal;
  double w_deferint_wpdi_accum;
  double w_deferint_accum;
  double w_deferint_cur;
  double w_deferint_defaulted;
  double w_deferint_recovered;
  double w_deferint_prepaid;
  double w_deferint_matured;
} W_DEFERINT;

typedef struct W_DEFERPRN {
  int w_deferprn_type;
  int w_deferprn_repay;
  double w_deferprn_accum; /* not part of w_cur_bal */
  double w_deferprn_accum_defaulted;
  double w_deferprn_defaulted;
  double w_deferprn_recovered;
  double w_deferprn_prepaid;
  double w_deferprn_matured;
} W_DEFERPRN;

typedef struct W_NOTIONALBAL {
  int w_notionalbal_reset_method;
  double w_notionalbal_curbal;
  int16_t w_notionalbal_ntillreset;
  int16_t w_notionalbal_resetper;
  double w_notionalbal_ratio;
} W_NOTIONALBAL;

struct MB;

/* The loan hook: (deal, pool, loan record, step 0 to 35, step's slot or
   null). */
typedef int (*MB_USER_1PER_FCN)(void *arga, void *argb, struct MB *mbp, int step, void *slotp);

/* The running state of one loan projection. The scalar state leads, up to
   w_wadp. */
typedef struct MBWORK {
  /* period counters and the current model */
  int16_t w_cur_per;
  int16_t w_to_int_reset;
  int16_t w_to_pay_reset;
  int16_t w_balloon_term;
  int16_t w_balloonext_nmos;
  int8_t w_prp_type;
  int8_t w_def_type;
  int8_t w_severity_type;
  double w_cur_bal;
  double w_prp_value;
  double w_def_value;
  double w_gross_rate_face;
  double w_serv_rate_face;
  double w_gross_rate_fracper;
  double w_cur_pi;
  double w_prp_rate;
  double w_def_rate;
  double w_loss_severity;
  double w_surv_fac_accum;
  int16_t w_ncoups;
  int16_t w_min_ncoups;
  int16_t w_wala;
  int16_t w_wala_psa;
  int16_t w_amort_start_age;
  int16_t w_amort_remterm_to_maturity;
  int16_t w_paid_down_per;
  int16_t w_did_balloonext_nmos;
  int16_t w_total_balloonext_nmos;
  int16_t w_alloc_ncoups;
  int16_t w_nprepay_rates;
  int16_t w_amort_freqmon;
  int16_t w_next_amort_month;
  uint8_t w_is_amort_month;
  uint8_t w_prepay_method;
  uint8_t w_int_type;
  uint8_t w_amt_type;
  uint8_t w_did_recast_this_per;
  uint8_t w_truncate_first_payment;
  uint8_t w_orig_def_type;
  uint8_t w_amort_io_amt_type;
  int8_t w_calbasis;
  int8_t w_can_negam;
  int8_t w_can_draw;
  int8_t w_draw_type;
  int8_t w_init_prp_type;
  int8_t w_use_vnetrates_as_output;
  int8_t w_loan_requires_pmt_to_pmt_mode;
  int8_t w_draw_not_revolving;
  int8_t w_reinv_loan;

  /* survival factors, balances and payment set-up */
  double w_draw_surv_fac_accum;
  double w_amort_surv_fac_accum;
  double w_recollat_surv_fac_accum;
  double w_origbalance;
  double w_start_balance;
  double w_cur_tot_pi;
  double w_surv_fac_one_per;
  double w_addl_balred_surv_fac;
  double w_addl_princ_accum;
  double w_freq_100;
  double w_aggu_prp_value;
  double w_aggu_def_value;
  double w_aggmdr_factor;
  double w_origaggmdr_factor;
  double w_origaggsmm_factor;
  double w_aggdelinq_factor;
  double w_init_payment;
  double w_calc_init_payment;
  double w_amort_ncoups;
  double w_amort_io_amt;
  double w_init_amort_io_amt;
  double w_cur_noi;
  double w_cleanup_balance_at_maturity;

  /* rate history and rate adjustments */
  double w_gross_rate_face_um; /* -1e20 = not set */
  double w_gross_rate_face_prev;
  double w_gross_rate_face_start;
  double w_1st_per_trunc_frac;
  double w_gross_ratemod_fracper;
  double w_prp_rate_reduction_frac;
  double w_def_rate_reduction_frac;
  double w_effect_prp_rate;
  double w_effect_def_rate;
  double w_gross_rate_face_1st;
  double w_serv_rate_face_1st;

  /* adjustable-rate limits */
  double w_negam_limit_amt;
  MBARMROUND w_v_armround[MB_N_ARMROUND];
  int8_t w_rounding_method;
  int8_t w_negam_limit_reached;
  int16_t w_negam_limit_action;
  int16_t w_arm_recastper;
  int16_t w_arm_init_recastper;
  int16_t w_prefund_end_per;
  int16_t w_prefund_offset;
  int16_t w_1st_forecast_int_reset;
  int16_t w_1st_forecast_pay_reset;

  /* prepayment curve, negative ages, balloon and prepayment penalties */
  W_PPC w_prp_ppc;
  W_PPC *w_cur_ppcp;
  int8_t w_neg_wala_prp_method;
  int8_t w_neg_wala_def_method;
  uint8_t w_balloon_pmt_sched;
  uint8_t w_balloonloss_special;
  uint8_t w_balloon_n_extensions;
  int16_t w_matured_balloon;
  int16_t w_balloonext_per;
  int16_t w_balloonextfee_apply;
  double w_balloonextfee_pct;
  double w_balloonextfee_amt;
  int16_t w_n_ym_haircut_rates;
  int8_t w_need_prepaypenalty;
  int8_t w_ignore_prepay_lockout;
  int8_t w_ym_ptinlockout;
  int8_t w_ym_ptastepdown;
  int8_t w_treat_minmax_points_as_ym;
  int8_t w_extended_penalty_period;
  int8_t w_penalties_on_balloon_amt;

  /* losses, severities, recoveries and advancing */
  int w_severity_method;
  int w_severity_allow_excess_loss;
  int w_severity_options;
  uint8_t w_pi_advanced;
  uint8_t w_intseverity_type;
  uint8_t w_non_performing_status;
  uint8_t w_bal_force_as_defbal;
  uint8_t w_has_default_lockout;
  uint8_t w_maturloss_special;
  int16_t w_nlossrates;
  int16_t w_n_vseverity_rates;
  int16_t w_n_vintloss_severity_rates;
  int16_t w_recov_lag; /* the lagged vectors hold lag + 1 cells */
  int16_t w_n_recov_lags;
  int16_t w_recov_lag_cell1;
  int16_t w_advance_nfrac;
  int8_t w_advance_frac_forced;
  int8_t w_total_repayment_rate;
  double w_total_repayment_cap_defaults_frac;
  double w_intloss_severity;
  double w_p_advance_frac;
  double w_i_advance_frac;
  double w_delinq_p_advance_frac;
  double w_delinq_i_advance_frac;
  double w_def_bal;
  double w_new_def_amt;
  double w_defbal_recov_pending;

  /* delinquency, strips and schedules */
  int8_t w_delinq_type;
  int16_t w_n_delinq_rates;
  int16_t w_n_delinq_recov_frac;
  uint8_t w_delinq_advanced;
  double w_delinq_prnpmt_amt;
  double w_delinq_intpmt_amt;
  double w_delinq_prncapp_fac_accum;
  double w_delinq_interest_advanced;
  double w_p_strip;
  double w_i_strip;
  int8_t w_pi_strip;
  int8_t w_special_asset_type;
  int8_t w_termloan_sched;
  int8_t w_sched_special;
  int16_t w_amort_nsched;
  double *w_amort_vsched;
  double *w_interest_vsched;
  int16_t w_interest_nsched;
  int16_t w_n_partliq_frac;
  int16_t w_n_delayrec_frac;
  int16_t w_n_intloss_delayrec_frac;
  double w_yet_unrecovered;
  int16_t w_n_delrec_residpmt;

  /* payment months and amounts accrued until payment */
  int8_t w_non_monthly;
  int8_t w_is_pmt_month;
  int8_t w_allow_monthly_prepay;
  int8_t w_allow_monthly_default;
  int8_t w_spserv_balance_basis;
  int16_t w_next_pmt_month;
  int16_t w_pmt_month_reset;
  int16_t w_allow_monthly_prepay_startper;
  int16_t w_allow_monthly_default_startper;
  double w_int_accum_till_pay;
  double w_optint_accum_till_pay;
  double w_optint_um_accum_till_pay;
  double w_serv_accum_till_pay;
  double w_spserv_accum_till_pay;
  double w_intloss_accum_till_pay;
  double w_netint_advanced_accum_till_pay;
  double w_servfee_advanced_accum_till_pay;
  double w_amort_io_amt_accum_till_pay;
  double w_nonperf_int_accum;
  double w_optint_non_monthly;
  double w_cpd_rate;
  int w_init_last_pmt_month;
  int w_last_pmt_month;
  double w_collat_cf_suspend_frac;
  int w_collat_cf_suspend_nmon;
  int w_collat_cf_suspend_set;

  /* deferred interest and principal, forbearance and notional balance */
  W_DEFERINT w_deferint_info;
  W_DEFERPRN w_deferprn_info;
  W_NOTIONALBAL w_notionalbal_info;
  double w_defer_negam_cap;
  double w_repay_start_balance;
  int8_t w_has_forb_features[MBWORK_N_FORBS];
  int8_t w_treat_forb_recov_as_rpl;
  int8_t w_forb_severity_method;
  int8_t w_calc_optint_um;
  double w_forb_accums[MBWORK_N_FORBS];
  double w_forb_accums_defaulted[MBWORK_N_FORBS];

  /* loan hook, accrual and adjustable-rate state */
  MB_USER_1PER_FCN w_user_1per_fcn;
  void *w_user_1per_fcn_arga;
  void *w_user_1per_fcn_argb;
  int64_t w_user_1per_fcn_curdate;
  double w_accrual_ndays;
  double w_accrual_ndays_per;
  double w_serv_rate_fracper;
  double w_special_serv_rate_fracper;
  double w_indexval;
  double w_prev_indexval;
  double w_arm_index_multiplier;
  double w_netmargin;
  double w_caplife;
  double w_capresetper;
  double w_init_percap;
  double w_init_perflr;
  double w_flrlife;
  double w_flrresetper;
  double w_pay_incr_cap;
  double w_pay_decr_cap;
  double w_arm_minpmt_frac;
  int8_t w_use_addl_cf;
  uint8_t w_arm_in_teaser;
  uint8_t w_arm_amort_type;
  int8_t w_nextarm_force_reset;
  int16_t w_resetper;
  int16_t w_paym_resetper;
  double w_pik_rate_fracper;
  double w_cur_pikbal;
  double w_def_pikbal;
  double w_pikamt_accum_till_pay;
  int8_t w_has_pik_feature;
  int8_t w_in_noactivity_mode;
  int8_t w_in_init_calc_int_accum_till_pay;

  /* attached records and lagged vectors */
  MBWORK_ADDL *w_wadp;
  MBWORK_SAVEM *w_savemp;
  CFASSUM *w_cfassump;
  double *w_ps_vpaydown_frac;
  int8_t w_maximally_alloced_vects; /* every lagged vector at its maximal size */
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
  double *w_vadvance_onliq;
  double *w_vintloss_onliq;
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
  struct MB *w_override_asset_mbp;
  struct MBWORK *w_sm_wp;
} MBWORK;

typedef struct MB_DEFERINT {
  int mbdeferint_type;
  int mbdeferint_repay;
  int mbdeferint_repay_nsched;
  double *mbdeferint_repay_vsched;
  int mbdeferint_repay_startper;
  int mbdeferint_nmon_till_cap;
  int mbdeferint_cap_period;
  int mbdeferint_compound;
  int mbdeferint_sacterm;
  double mbdeferint_sacbal;
  double mbdeferint_accum;
  double mbdeferint_wpdi_accum;
} MB_DEFERINT;

typedef struct MB_DEFERPRN {
  int mbdeferprn_type;
  int mbdeferprn_repay;
  double mbdeferprn_accum; /* not part of the balance */
} MB_DEFERPRN;

typedef struct MB_NOTIONALBAL {
  int mbnotionalbal_reset_method;
  double mbnotionalbal_curbal;
  int16_t mbnotionalbal_ntillreset;
  int16_t mbnotionalbal_resetper;
} MB_NOTIONALBAL;

/* The loan cash-flow record of a pool, a loan or packed flows. The 42 result
   vectors from mb_vnetrates to mb_vtermin_proceeds stand together in this
   order. */
typedef struct MB {
  /* terms, rates and speeds */
  int16_t mb_curage;
  int16_t mb_wala; /* -999 = unknown */
  int16_t mb_ncoups;
  int16_t mb_freq;
  int16_t mb_delaydays;
  int8_t mb_preptype;
  double mb_curbalance;
  double mb_netrate;
  double mb_preprate;
  double mb_servrate;
  int mb_nnetrates;
  int mb_npreprates;
  int8_t mb_incl_accrued;
  int8_t mb_m_settl;
  int8_t mb_d_settl;
  int16_t mb_y_settl;
  int8_t mb_m_matur;
  int8_t mb_d_matur;
  int16_t mb_y_matur;
  int8_t mb_m_issue;
  int8_t mb_d_issue;
  int16_t mb_y_issue;
  int16_t mb_balloon_term;
  uint8_t mb_balloon_pmt_sched;
  uint8_t mb_balloonloss_special;
  double mb_gpm_rise;
  double mb_tpm_init_netcoup;
  int8_t mb_gpm_flag;
  int16_t mb_gpm_term;
  int8_t mb_gpm_graduated;
  uint8_t mb_neg_wala_prp_method;
  uint8_t mb_neg_wala_def_method;
  uint8_t mb_prefund_payint;
  int16_t mb_prefund_end_per;

  /* losses, recoveries and advancing */
  int mb_nlossrates;
  int8_t mb_losstype;
  int8_t mb_ignore_losses;
  int mb_severity_method;
  int mb_n_vseverity_rates;
  int mb_n_vintloss_severity_rates;
  int mb_n_recov_lags;
  int mb_advance_nfrac;
  uint8_t mb_total_repayment_rate;
  double mb_total_repayment_cap_defaults_frac;
  uint8_t mb_PI_advanced;
  uint8_t mb_has_default_lockout;
  int16_t mb_recov_lag;
  int16_t mb_n_partliq_frac;
  int16_t mb_n_delayrec_frac;
  int16_t mb_n_intloss_delayrec_frac;
  double mb_lossrate;
  double mb_severity_rate;
  double mb_advance_p_hold;
  double mb_advance_i_hold;
  double mb_termin_proceeds;
  uint8_t mb_truncate_first_payment;
  double mb_1st_per_trunc_frac;
  MB_DEFERINT mb_deferint_info;
  MB_DEFERPRN mb_deferprn_info;
  MB_NOTIONALBAL *mb_notionalbalp;
  double *mb_vpartliq_frac;
  double *mb_vdelayrec_frac;
  double *mb_vintloss_delayrec_frac;
  double *mb_vinit_defaults;
  double *mb_vinit_severity;

  /* amortisation, schedules and penalties */
  double *mb_amort_vsched;
  double *mb_interest_vsched;
  double *mb_xrs_vfrac;
  double *mb_p_advance_vfrac;
  double *mb_i_advance_vfrac;
  double mb_origbalance;
  double mb_amort_io_amt;
  uint8_t mb_amort_io_amt_type;
  uint8_t mb_prepay_method;
  int16_t mb_amort_start_age; /* 9999 = never */
  uint8_t mb_amort_type;
  int16_t mb_amort_freqmon;
  int16_t mb_next_amort_month;
  int16_t mb_amort_nsched;
  int16_t mb_interest_nsched;
  int16_t mb_amort_remterm_to_maturity;
  int8_t mb_sched_special;
  uint8_t mb_amort_sched_from_current;
  uint8_t mb_allow_monthly_prepay;
  uint8_t mb_allow_monthly_default;
  int16_t mb_allow_monthly_prepay_startper;
  int16_t mb_allow_monthly_default_startper;
  uint8_t mb_maturloss_special;
  int16_t mb_ym_nflags;
  int *mb_ym_vflags;
  double *mb_ym_vpoints;
  double *mb_ym_vymval_in_points_units;
  double *mb_vym_haircut_rates;
  int8_t mb_ignore_prepay_lockout;
  int8_t mb_need_prepaypenalty;
  int8_t mb_only_eval_ym_formula;
  int8_t mb_ym_ptinlockout;
  int8_t mb_ym_ptastepdown;
  int8_t mb_treat_minmax_points_as_ym;
  int8_t mb_extended_penalty_period;
  int8_t mb_penalties_on_balloon_amt;
  int mb_n_ym_haircut_rates;
  int8_t mb_delinq_type;
  int mb_n_delinq_rates;
  int mb_n_delinq_recov_frac;
  double *mb_vdelinq_rates;
  double *mb_vdelinq_recov_frac;
  int mb_n_delrec_residpmt;
  int16_t mb_nreinvrates;

  /* adjustable-rate terms and run controls */
  int16_t mb_ntillreset;
  int16_t mb_resetper;
  int16_t mb_nindexrates;
  uint8_t mb_rounding_method;
  uint8_t mb_arm_sync_paydate;
  uint8_t mb_arm_sync_int;
  double mb_arm_index_multiplier;
  double mb_netmargin;
  double mb_caplife;
  double mb_capresetper;
  double mb_init_percap;
  double mb_init_perflr;
  double mb_flrlife;
  double mb_flrresetper;
  double mb_arm_minpmt_pct;
  double mb_negam;
  double mb_init_payment;
  double mb_cappayment;
  double mb_flrpayment;
  int16_t mb_paym_ntillreset;
  int16_t mb_paym_resetper;
  int16_t mb_arm_recastper;
  int16_t mb_arm_init_recastper;
  uint8_t mb_can_negam;
  int16_t mb_negam_limit_action;
  uint8_t mb_recalcflows;
  uint8_t mb_arm_in_teaser;
  uint8_t mb_arm_amort_type;
  uint8_t mb_use_vnetrates_as_output;
  uint8_t mb_calbasis;
  int16_t mb_wala_psa;
  int16_t mb_next_pmt_month;
  int16_t mb_last_pmt_month;
  int16_t mb_assum_vect_offset; /* period p reads cell p + offset */
  int16_t mb_alloc_max_cf_vectsize;
  int16_t mb_alloc_ncoups;
  int mb_alloc_type; /* the vector set the record was last sized as */
  double mb_curfactor;
  double mb_pctprincipal;
  double mb_pctinterest;
  double mb_lifeprepaid;
  double mb_arm_indexval;      /* 1e-20 = not given */
  double mb_arm_prev_indexval; /* 1e-20 = not given */
  double mb_cleanup_balance_at_maturity;
  double mb_warning_cleanup_balance;

  /* analytic results, solver scratch and links */
  double mb_accrued;
  double mb_wal_int;
  double mb_wal_princ;
  double mb_wal_cf;
  double mb_wal_implied_balance;
  int16_t mb_err_flag;
  int16_t mb_timeseries_actual_remterm;
  double *mb_vgrossrate; /* the environment's, while loan-level vectors are shown */
  double *mb_vgrossmargin;
  double *mb_vintloss_severity_rates;
  int *mb_vlosstypes;
  int *mb_vrecov_lags;
  int16_t mb_iv1;
  int16_t mb_iv2;
  int16_t mb_iv3;
  double mb_dv1;
  double mb_dv2;
  double mb_dv3;
  MB_USER_1PER_FCN mb_user_1per_fcn;
  void *mb_user_1per_fcn_arga;
  void *mb_user_1per_fcn_argb;
  MBWORK *mb_workp;
  MBPPC *mb_ppc;
  MBARMROUND *mb_v_armround; /* MB_N_ARMROUND rules */

  /* output and per-period vectors */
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

  /* input vectors and bookkeeping */
  double *mb_vpreprates;
  double *mb_vlossrates;
  double *mb_vseverity_rates;
  int64_t *mb_vpayment_dates;
  double *mb_ps_vpaydown_frac;
  double *mb_vreinvrates;
  int8_t mb_made_by_cpymalloc_mbp;
  unsigned int mb_addl_vects_bitflag; /* 1023 = all ten */
  struct MB *mb_sm_mbp;
  struct MB *mb_up_mbp;
} MB;

#define MB_N_RESULT_VECTS 42

/* Collateral transaction settings of a deal. */
typedef struct OCMOTSET {
  int otset_future_transact_mode;
} OCMOTSET;

#ifdef __cplusplus
#include <cstddef>
#include <type_traits>
static_assert(std::is_trivially_copyable_v<MB>);
static_assert(std::is_trivially_copyable_v<MBWORK>);
static_assert(std::is_trivially_copyable_v<MBWORK_SAVEM>);
/* The result vectors stand together, in the order of the comment above MB. */
static_assert(offsetof(MB, mb_vtermin_proceeds) - offsetof(MB, mb_vnetrates) ==
              (MB_N_RESULT_VECTS - 1) * sizeof(double *));
#endif

#endif

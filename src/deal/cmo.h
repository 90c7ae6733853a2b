// The deal model: the deal record and its environment. The deal shell's
// records (parse files, child-deal references, debugger, amendments, the
// deal writer's state) and the other records of the deal live in topic
// headers included here. Records are zeroed on allocation and copied
// bytewise, so they stay plain.
#ifndef OCMO_DEAL_CMO_H
#define OCMO_DEAL_CMO_H

#include <stdint.h>

#include "sys/portable.h"
#include "sys/commutil.h"
#include "sys/datecalc.h"
#include "api/ocmo.h"
#include "deal/cmoerr.h"
#include "deal/cmoloan.h"
#include "deal/cmo_value.h"
#include "deal/cmo_env.h"
#include "deal/cmo_index.h"
#include "deal/cmo_tranche.h"
#include "deal/cmo_credit.h"
#include "deal/cmo_pay.h"
#include "deal/cmo_define.h"
#include "deal/cmo_run.h"
#include "deal/cmo_collat.h"
#include "deal/cmo_store.h"
#include "deal/cmo_shell.h"
#include "parser/cmoread.h"

struct CMOISR;
struct DATAPIPE;
typedef struct DEALREF DEALREF;

struct OCMO_FOREX;

typedef struct CMOENV {
  XENV *cmoenv_xenvp;
  int cmoenv_xenv_alloc_by_ocmomisc;
  int cmoenv_n_links;
  char *cmoenv_strvar_toptkn;
  struct CURRDATA *cmoenv_currdata_list; /* currency data files, kept across loads */
  int cmoenv_n_currencies; /* records of cmoenv_currency_list this environment sees */
  OCMO_CURRENCY *cmoenv_currency_list;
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
  BUSINESSDAY **cmoenv_v_comb_bdp; /* the environment's own copies */
  int cmoenv_n_comb_bdp;
  RATE_CURVE **cmoenv_v_rate_curves;
  int cmoenv_n_rate_curves;
  char **cmoenv_v_standardvar_typenames;
  int cmoenv_n_standardvar_typenames;
  HASH_TABLE **cmoenv_hash_tables;
  int cmoenv_n_filename_cache;
  char **cmoenv_filename_out_cache;
  char *cmoenv_filename_torpedo_cache; /* per cached name: 0 untested, 1 present, 2 withdrawn */
  CMO_QBUFF *cmoenv_qbuff_active_list;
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
  struct DEAL_CURPER_STATUS *cmoenv_dcs_recycle_list; /* saved period states for reuse */
} CMOENV;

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
  /* run state: frozen and thawed as one image, cmo_curper through
     cmo_n_cred_claim_buckets (periods and clock, aggregate unions, credit
     values, the pool list and its counts, the claim-bucket count) */
  int cmo_curper;
  int cmo_settleper;
  int cmo_init_start_uservect_per;
  long cmo_cur_paydate;
  int cmo_collatper;
  int cmo_collatper_without_cf; /* 0, or the first collateral period whose flows are not yet computed */
  double cmo_account;           /* the collection account of group 0 */
  double cmo_cfreinv_payrule;   /* reinvestment carried by the rules; may be negative */
  double cmo_expense_paid;      /* expenses paid in the period */
  double cmo_cfreinv_payrule_frac, cmo_cfreinv_per_frac; /* reinvestment settings of the period */
  int cmo_run_asset_cf_till_end_mode; /* bits */
  signed char cmo_has_buy_collat_hold;
  signed char cmo_need_excess_sub; /* 0 unused, 1 to compute, 2 computed */
  double cmo_excess_sub_amt;        /* the running total of one excess-subordination walk */
  int cmo_n_aggunions[CMO_N_AGGUNION_KINDS];
  AGG_UNION *cmo_aggunions_list[CMO_N_AGGUNION_KINDS];
  double *cmo_credit_curbals; /* cmo_n_credits values */
  double *cmo_credit_accums;
  POOL_INFO *cmo_mpip;
  POOL_INFO *cmo_last_pip;
  int cmo_npools;
  int cmo_addl_npools;
  int cmo_n_cred_claim_buckets;

  char cmo_in_progress;
  char cmo_errdie_inprog;
  CMO_TRAP_ERRDIE_FCN cmo_trap_errdie_fcn;
  void *cmo_trap_errdie_userp;
  OCMO_CURRENCY *cmo_deal_currencyp;

  /* parse position and the last parse error */
  char cmo_parsing_what;
  char *cmo_pars_fn;
  char *cmo_pars_cdi_fn;
  char *cmo_pars_fn_initialized;
  int cmo_pars_recnum;
  int cmo_pars_reccol;
  char *cmo_pars_rdrec;
  char *cmo_pars_tknp;
  CMO_OCMOPARSER_ERRDIE_FCN cmo_ocmoparser_errdie;
  char cmo_rdrec_from;
  char cmo_rdbody_from;
  char cmo_pars_is_encrypted;
  char cmo_pars_errwhen;
  char *cmo_pars_errmsg1;
  char *cmo_pars_errmsg2;
  char *cmo_pars_errmsg3;
  char *cmo_pars_errrec;
  char cmo_fake_cdi_used;

  /* deal-file reader (parser/cmoread.h): the current input, its queue
     buffer and the record; positions are offsets */
  CMO_QBUFF *cmo_qbuffer_anchor;
  char *cmo_pars_qbuffer;
  int cmo_pars_qbuff_curpos;
  int cmo_pars_qbuff_read_size;
  int cmo_pars_body_curpos;
  int cmo_pars_body_read_size;
  char *cmo_pars_merge_anchor;
  int cmo_pars_merge_curpos;
  int cmo_pars_merge_read_size;
  ORVELFILE *cmo_pars_orvelfilep;
  char cmo_pars_is_encrypted_save;
  char cmo_pars_control;             /* 1 lower case or from a macro, 2 a "{" */
  signed char cmo_pars_continue_rec; /* 1 a user's mark, -1 one placed by the reader */
  char cmo_pars_do_upcase;
  int cmo_pars_rdrec_size;
  char *cmo_pars_rdrec_raw; /* the written copy of an upper-cased record, else NULL */
  char *cmo_pars_save_body_rdrec;
  int cmo_pars_save_body_recnum;
  int cmo_pars_save_body_rdrec_size;
  char cmo_disallow_non_utf8; /* 1 report, 2 convert */
  long cmo_current_parse_file_modify_date;
  char *cmo_prepayscript_input_save_str;
  int cmo_prepayscript_input_save_buff_len;
  char *cmo_altfile_fnbuff;
  int cmo_altfile_fnbuff_len;

  /* deal loading: the load driver, record typing and the record dispatcher */
  ORVELFILE *cmo_pars_cdi_orvelfilep;
  ORVELFILE *cmo_pars_cdu_orvelfilep;
  char cmo_pars_cdu_two_in_one; /* 2: a SKIPTO to a CDU_START_ label was met */
  char cmo_do_contexsen_qa;
  char cmo_payrule_parsed;
  char cmo_pars_skip_cdu_collat;
  char cmo_deal_is_in_initial_state;
  int cmo_not_initial_state_block1; /* the first block that took the deal out of it */
  char cmo_ease_partcdu_restrictions;
  char *cmo_skipto_label;     /* owned; the active SKIPTO label */
  char *cmo_modeler_initial;  /* owned */
  char *cmo_compatible_cmover; /* owned; the highest #CMOVER_ met */
  int cmo_ith_cdu_block;
  long cmo_saved_settle_cdu_date;    /* the month whose state is in the settle save slot */
  long cmo_saved_paiddown_cdu_date;  /* the month whose state is in the paid-down save slot */
  int cmo_bv_ndays_reinvest;
  double cmo_bv_reinv[3]; /* bond-value reinvestment rates: months 1-12, 13-24, from 25 */
  char cmo_bvo_princlag;       /* FHLMC pools' principal lags 12 months in bond values */
  double cmo_expense_dealbal;  /* PLUS_FEE discounting: expense per unit of scheduled balance */
  STRVECT *cmo_requested_loandata;
  char cmo_include_standard_flags[1];
  /* collateral-section selection */
  char cmo_cdi_collateral_qa_mode;
  char cmo_cdi_collateral_section_parsed;
  char cmo_cdi_collateral_sections[3];
  char cmo_tax_collat_exist;
  char cmo_pricing_collat_exist;
  char cmo_updated_child_cdu_ok;
  char cmo_explicit_over_collat; /* bit 1 OVER, bit 2 UNDER */
  char cmo_collataccu_type;
  long cmo_collataccu_plug_asof;
  /* first-line keys of the deal file */
  char cmo_cashflow_reinv_flag;
  int cmo_cashflow_reinv_ndays_m1; /* > 0: the deal fixes the reinvestment days */
  long cmo_cashflow_reinv_dated;    /* yyyymmdd; 0 none */
  struct INTRATE *cmo_cashflow_reinv_intrate;
  long *cmo_coll_paydates; /* pay date by collateral period (cmo_max_cf_vectsize + 21 cells); unset cells 0 */
  int cmo_optr_as_terminate_date_collatper;
  long cmo_optr_as_terminate_date;
  char cmo_deal_defaults_collateral_to_no_check;
  int cmo_nasset_types;
  /* flags the dispatcher sets from one-word records */
  char cmo_child_deal_has_independent_groups;
  char cmo_deal_is_wavg_mega;
  char cmo_deal_is_master_trust;
  char cmo_parsing_forecasted_cdu;
  char cmo_have_mastserv_fee;
  char cmo_have_trustee_fee;
  /* control lines of the deal file and of the update being read */
  unsigned long cmo_current_cdu_ctrlno;
  long cmo_current_cdu_modify_date;
  long cmo_latest_cda_date;
  /* set while a deal file's first line and set-up are read */
  int cmo_saved_for_generic_pool_nmonth_known_cf;
  char cmo_ignore_info_only_cdu_as_latest_cdu;
  char cmo_settings_cdu_use_asof_date;
  char cmo_intercept_SOFR_NYF;
  char cmo_abssum_idl_qa_mode;
  char cmo_tranche_dist_provided;
  char cmo_tranche_dist_provided_for_latest_cdu;
  char cmo_post_dealref_locked_by_self;
  int cmo_suggested_n_threads;
  int cmo_init_nclasses;
  int cmo_init_max_expno;
  int cmo_init_max_wtra_actno;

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
  int8_t cmo_settings_create_xrs_groups; /* CREATE_XRS_GROUPS */
  uint8_t cmo_settings_use_modified_netrate_for_xrs;
  uint8_t cmo_settings_use_unmodified_netrate_for_xrs_wac_io;
  char cmo_settings_xrs_interest_sequential;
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
  int cmo_dealref_types;                /* OR of every reference type ever added */
  char cmo_reremic_order_reverse;       /* new references go to the front of the list */
  char cmo_child_has_pass_thru_tranche; /* top deal: a mega-pool line was merged into another */
  int cmo_max_reinv_pools_remterm;
  int cmo_balloonext_nmonths_for_max_cf_vectsize;
  char cmo_has_script_with_recov_lag;
  char cmo_deal_has_notional_with_deal; /* a block is NOTIONAL WITH DEAL */
  int cmo_init_max_pools_lifeterm; /* the maximum pool terms as the parse left them */
  int cmo_init_max_pools_remterm;
  int cmo_init_max_pools_origterm;
  long cmo_latest_first_collat_accrual_from_date; /* yyyymmdd or 0 */
  long *cmo_coll_paydate_to_determdate_cache; /* cmo_max_cf_vectsize + 21 cells */
  double *cmo_tmp_pool_mb_vpreprates;         /* cmo_max_cf_vectsize + 21 cells when present */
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
  SCHED_ANCHOR *cmo_schedules;   /* in creation order */
  SCHED_ANCHOR **cmo_vschedules; /* by number, built on demand; may be empty */
  char cmo_random_error_off;
  int cmo_random_error_count;

  /* deal clock and the model's vectors */
  long cmo_curper_anchor_date;
  char cmo_deal_paydd;
  DEAL_CLOCK_INFO cmo_deal_clock_info;
  PAYBLOCK *cmo_blocks;
  DEAL_CLOCK_INFO *cmo_amended_deal_clock_info_list;
  char cmo_cdi_format_version; /* 1 once the primary clock is given */
  char cmo_deal_has_pb_pay_at_payrule_dates;
  char cmo_deal_has_collat_determ_dd;
  char cmo_deal_clock_has_child_first_paydate; /* 0 none, 1 one date, 2 per child */
  long cmo_use_child_first_paydate;
  int cmo_min_payrulemos;
  long cmo_idx_need_date;
  long cmo_idx_need_date_for_explicit_index_lag; /* 0: none */
  /* clock set-up: first pay dates, offsets by rule, off-frequency blocks,
     terminate periods and the collateral clock's first pay-rule period */
  long cmo_deal_paid_down_cdu_date;
  int cmo_collat_delay;
  int cmo_deal_has_offfreq_blocks; /* 1 real, 2 pseudo block off the pay-rule months; 4 early first pay */
  int cmo_1st_pay_collatper;
  int cmo_deal_terminate_curper;
  int cmo_deal_terminate_collatper;
  char cmo_not_accum_define_collat_vars; /* a private projection runs: collateral DEFINE variables are not summed */
  int cmo_max_paymos;
  int cmo_simulated_paiddown_cdu;
  char cmo_deal_terminate_with_beginbal;
  char cmo_deal_agency_type;
  char cmo_is_swap_deal;
  char cmo_deal_has_independent_groups;
  int cmo_n_scen_dskiop;
  SCEN_DSKIO **cmo_v_scen_dskiop;
  /* scenarios and the result store of a run */
  int cmo_active_scenario; /* below 0: none yet */
  int cmo_dskio_last_ith_scenario_run;
  int cmo_pay_util_trancheno;         /* a tranche number or a storage code */
  signed char cmo_pay_tranches_where; /* -1 all tranches, -2 one tranche, -3 none */
  const char *cmo_fn_dskio;           /* a fixed name, never freed; NULL before a run */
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
  int cmo_deal_has_n_pnote_assoc_trs; /* tranches associated with a PNOTE */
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
  int8_t cmo_deal_need_forb_new_def_amt; /* flags */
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
  char cmo_collcf_suspend_forecast_allowed; /* 1 forced, 2 by a setting, 4 disallowed for the deal */
  int cmo_COLLAT_CF_SUSPEND_NMON_bucketno;  /* >0 present, 0 removed, <0 not found */
  int cmo_COLLAT_CF_SUSPEND_PCT_bucketno;
  int cmo_max_negative_curper_offset_to_parents;
  int cmo_trim_by_max_months_in_deal_cf_per;
  int cmo_coll_cashflows_forced;
  /* collateral run: the set-up's decisions and the run's switches */
  int cmo_orig_ncoups;           /* collateral periods before the extensions after the pools ran */
  int cmo_collat_curmonth;       /* calendar month 1 to 12 of the current collateral period */
  int cmo_start_collat_curmonth; /* the same at the start of the run */
  char cmo_collat_use_bv_switchable;
  char cmo_running_within_override_asset_cf_fcn;
  char cmo_pip_was_set_by_addlinfo; /* the pool list was changed through the query interface */
  char cmo_has_cashflow_reinv_amount;
  char *cmo_cashflow_reinv_toptkn; /* reinvestment-rate formula, or NULL */
  char cmo_need_propagate_index_down;
  char cmo_has_feature_keep_collat_order; /* child-deal pools run in their place in the pool list */
  char cmo_temp_schedcf_mbp_ok;
  char cmo_save_ym_discrate;
  double *cmo_deal_vcurbal; /* current balance by period, cmo_deal_n_vcurbal cells */
  int cmo_deal_n_vcurbal;
  CMO_LOAN_PROGRESS_FCN cmo_loan_progress_fcn;
  /* the run's initial scenario settings, saved by the deal-level application */
  int cmo_save_deal_cfa_loss_recov_lag;
  int cmo_save_deal_cfa_speed_type;
  int cmo_save_deal_cfa_loss_type;
  int cmo_save_deal_cfa_delinq_type;
  int cmo_aggunion_ok; /* aggregate types the run started with: 1 speed, 2 loss, 4 delinquency */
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
  double *cmo_tranche_scale_frac; /* the tranches' scale in force; cmo_tranche_scale_frac_init after a fill */
  /* facts the interface record is filled from */
  int cmo_start_remterm; /* remaining term of the collateral at load */
  int cmo_start_bvremterm;
  int cmo_total_nonzero_npools;
  char cmo_collat_is_pure_reremics; /* every pool is a child-deal tranche or cash */
  char cmo_deal_has_explicit_groups_io_flag; /* the deal file sets the groups' interest-only flags */
  char cmo_did_recollat_into_reremic;
  char cmo_making_wavg_pips; /* 1 while the groups' weighted-average pools are built */
  char cmo_do_optimize_allpool_cfspeed; /* 1: a run may use the optimal pool list */
  int cmo_n_req_loandata; /* loan-data items the deal requires */
  int cmo_init_nblocks;
  char *cmo_dealname_orig; /* the deal name as first given */
  struct BLOCK_INFO *cmo_temp_tranche_block_list;
  /* per-call state that every public call clears */
  char *cmo_eval_expr_subname;
  char *cmo_eval_expr_trname;
  struct PAYBLOCK *cmo_eval_expr_blkp;
  void *cmo_eval_expr_blkccpp;
  struct CMOPTREDEEM *cmo_eval_expr_optrp;
  char cmo_symflag_in_START_CHECKING_COUPON_NEED_REEVAL;
  char cmo_stats_allow_till_next_coup_cache;
  /* saved activity assumptions of a no-activity run; first byte non-zero while held */
  struct SAVE_CFASSUM_NO_ACTIVITY *cmo_save_cfassum_no_activityp;
  int cmo_running_ocmo_make_struct; /* the factory's kind while it works on the deal */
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
  /* tranche and block lines of the deal file */
  int cmo_n_vtranches;
  int cmo_ntranches_display_order;
  char cmo_has_no_cdu;
  char cmo_is_exploded_pool;
  char cmo_deal_has_pass_thru_tranche;
  char cmo_deal_has_pb_creation_date;
  char cmo_deal_requires_parsetime_cf_run;
  char cmo_child_requires_parsetime_cf_run;
  char cmo_deal_is_pure_io_exclude_outside_deal_bal;
  long cmo_firstpay; /* earliest first pay date of the blocks; 0 none yet */
  long cmo_earliest_pb_dated;
  int cmo_max_accrstart_offsets;
  int cmo_n_senior_blks;
  int cmo_n_sub_blks;
  int cmo_surplus_blockno;
  int cmo_max_floaters_intdelay;
  char *cmo_tranches_paid_down_when_default_toptkn;
  char cmo_parsing_exp_str_when_copy; /* a stage's formula is compiled again for a copy */
  int cmo_nblocks;
  int cmo_n_vblocks;
  PAYBLOCK **cmo_vblocks;
  CMO__GROUP **cmo_vgroupp;
  int cmo_max_groupno;
  short cmo_alloc_max_groupno; /* highest group number cmo_vgroupp has room for */
  int cmo_init_max_groupno; /* highest group number when the is-in-group tables were built */
  int cmo_n_subset_groups;
  short cmo_max_n_addl_groups;
  signed char cmo_dont_allow_more_groups; /* 2 once the group tree is finished */
  STRVECT *cmo_obsolete_groupnames_strv;  /* owned copies */
  char cmo_allow_setup_obsolete_groups;
  char cmo_parsing_group_declaration;
  char cmo_has_group_QA_balance;
  int cmo_pnote_types; /* bit 1 << note type */
  CMO__GROUP *cmo_hmbs_groupp;
  int *cmo_dealpart_vgroupnos;
  signed char cmo_dealpart_status;               /* 0 undecided, 1 partial, 2 whole deal, 3 every partial-update tranche */
  signed char cmo_cf_run_for_independent_groups; /* 1 when a restricted run leaves some group out */
  /* The group refresh's default callbacks, filled on its first walk. */
  void (*cmo_refresh_group_default_reset_fcn)(struct CMO *cmop, int groupno, int allper, int n_coup);
  void (*cmo_refresh_group_default_collect_fcn)(struct CMO *cmop, struct CMO__GROUP *groupp,
                                                struct CMO__GROUP *subgroupp, int allper, int n_coup);
  signed char cmo_has_deal_data_from_child; /* 2 or 3: parents may inherit a child-deal name */
  int cmo_refresh_new_holdback_acct_type;   /* the holdback type a new-holdback refresh collects */
  char cmo_deal_has_independent_groups_for_qa; /* COLLAT_GROUPS INDEPENDENT lists to normalise */
  char cmo_deal_has_ssra_intshort;             /* groups get a type-3 shortfall record */
  short *cmo_partcdu_vgroupnos; /* groups named by the partial updates examined so far */
  char **cmo_symnames;
  char **cmo_userfuncs;
  char *cmo_optimizable_userfuncs; /* a flag per function number */
  char **cmo_symnames_stdvar_active_when;
  char **cmo_userfuncs_stdvar_active_when;
  int cmo_n_symvars;
  SYMVAR **cmo_symvar_list;
  char **cmo_symvar_name_list;
  char **cmo_cdotest_name_list; /* ended by a NULL entry */
  int cmo_n_cdotest_types;
  /* symbol and function tables */
  unsigned char *cmo_symnames_used;
  int cmo_total_sym_size;
  int cmo_sym_base_symnames;
  int cmo_total_fcn_size;
  int cmo_fcn_base_exp;
  int cmo_fcn_base_num;
  int cmo_fcn_base_tr;
  int cmo_fcn_base_blk;
  int cmo_fcn_base_grp;
  int cmo_fcn_size_exp;
  int cmo_fcn_size_num;
  int cmo_fcn_size_tr;
  int cmo_fcn_size_blk;
  int cmo_fcn_size_grp;
  int cmo_fcn_index;
  int cmo_fcn_symvar;
  int cmo_fcn_parseval_errchk;
  const char *const *cmo_poolsym_expr_curpmt_err_list;
  const char *const *cmo_poolsym_expr_short_err_list;
  /* the formula symbol walk: its check mode (0 when none runs), its report
     slot and the pool symbols the checked formula may not use */
  int cmo_symbl_check_in_expr_type;
  char *cmo_poolsym_err_sym;
  const char *const *cmo_poolsym_current_err_list;
  char cmo_have_collat_definevars; /* bits: 1 COLLAT, 2 MIN or MAX, 4 STSUM */
  char cmo_deal_has_group_disallow_arm_for_coll_unmodified;
  char cmo_coll_has_arrearage_loans;
  float cmo_default_prephist_val; /* DEFAULT of HISTORICAL_PREPAYMENT; 99999 NA, 0 none */
  int cmo_bv_ndays_agency;        /* agency of the bond-value DAYS line, -1 every agency */
  int cmo_nalloc_symvars;
  char cmo_have_recycle_symvars;
  /* formula arguments by slot number; slot 0 is never used */
  char **cmo_vexprs_tkn;
  int cmo_nexprs;
  int cmo_max_nexprs;
  int cmo_ith_fcnnames;
  /* what the formulas of the deal use */
  char cmo_has_prepay_symbol;
  char cmo_parser_did_senior_classno;
  char cmo_coll_gross_rate_used;
  char cmo_has_coll_netrate_mtgdue;
  char cmo_running_debugger_eval_expr;
  char cmo_parsing_expr_by_pars_dbl;
  char cmo_skip_pars_dbl_qa;
  char cmo_deal_has_collat_with_var;
  char cmo_did_run_ocmo_pmt_to_pmt_freeze;
  char cmo_need_realloc_cmostate_for_refreeze;
  struct DEFINEVAR *cmo_eval_expr_definevarp;
  int cmo_running_collat_sum_eval_expr;
  PAYBLOCK_STAGE *cmo_eval_expr_stagep; /* the stage whose formulas are compiled */
  char cmo_has_explicit_index_subnames;
  char **cmo_vref_loan_ids; /* loan identifiers compared in formulas, owned */
  int cmo_nref_loan_ids;
  INDEX_DERIVED_PERIOD **cmo_vindex_derived_periods;
  int cmo_nindex_derived_periods;
  long cmo_deal_first_paydate;
  int cmo_running_poolscf_status; /* 2 while a pool-partition deal runs */
  int cmo_bond_firstpay_period;
  /* the pool a formula is evaluated for, and the collateral period */
  POOL_INFO *cmo_poolsym_pip;
  struct ARM_INFO *cmo_poolsym_armp;
  MB *cmo_poolsym_mbp;
  long cmo_start_paydate;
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
  char cmo_mbspool_loop_mode; /* 1 walk from the start, 2 from a given pool number, 3 single pool */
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
  double cmo_v_tolerance_defvals[CMO_N_TOLERANCES];
  char cmo_eval_tolerance; /* 1 while a tolerance formula is evaluated */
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
  double cmo_applied_p_frac_to_matriarch; /* the fraction the collateral section applied */
  char cmo_coll_has_loanstat_90_180_used; /* a loan status used its 90/180-day form */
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
  /* collateral section and line parsing */
  char cmo_gc_agency;
  int cmo_gc_pydelay;
  char cmo_gnma_tape_use;
  int cmo_total_npools;
  int cmo_nonzero_npools;
  signed char cmo_parsing_collat_line_to_pip;
  unsigned char cmo_parsing_loan_has_converted_dates; /* 1 a date converted, 2 an interest-reset date */
  long cmo_current_cdu_date;
  signed char cmo_cdu_version;   /* VERSION of the update file's first line */
  char cmo_port_at_cdu_line1;    /* the first line carries PORTFOLIO */
  char *cmo_cdu_ident;           /* owned: the AS OF line while it is checked */
  char *cmo_pars_cdu_fn;         /* name of the update file being parsed, for messages */
  char *cmo_pars_cda_fn;         /* owned: the deal's history archive */
  char cmo_accessed_partial_cdu_qa; /* a partial update was accepted */
  char cmo_has_empty_cdu;           /* a month without update (not a pay-rule month) was met */
  char cmo_latest_cdu_is_partial;
  int cmo_use_partial_cdu;          /* partial updates read */
  long cmo_cdp_date_when_missing_cdu; /* at pricing, updates after this month are used */
  short cmo_partcdu_ngroupnos;         /* count of cmo_partcdu_vgroupnos */
  char cmo_deal_is_prepricing_reremic; /* a child read at pricing from an update older than its parent's */
  char cmo_next_cdu_not_used;          /* a child's next update exists but lies past the ignore date */
  long cmo_paiddown_cdu_PD_date;      /* month served by the paid-down file */
  long cmo_simulated_paiddown_cdu_date; /* month whose update feeds the paid-down simulation */
  int cmo_nmonth_allow_addl_known_cdu;
  char cmo_allow_access_known_cf_from_scheduled_paydate;
  double cmo_cdu_init_surplus;
  double cmo_cdu_prevpmt_bv;
  double cmo_lastcdu_prevpmt_bv;
  double cmo_lastcdu_init_accounts[3]; /* the latest update's initial accounts */
  double cmo_adj_init_accounts[3];     /* adjustments the root group's latest-update accounts carry */
  char cmo_at_end_of_parsing_cdu;      /* a month of updates is being saved */
  char cmo_deal_with_outstanding_intshort;
  int cmo_last_saved_dskio_hist_month;
  char cmo_has_aggregate_isp_sap_adj; /* groups carry settlement start accounts */
  /* deal balance totals beside cmo_deal_origbal, cmo_deal_startbal and cmo_deal_curbal */
  double cmo_deal_origbal_nosupport;
  double cmo_deal_origbal_nosupport_asof_latest_cdu;
  double cmo_lastcdu_dealbal;
  double cmo_lastcdu_dealbal_nosupport;
  double cmo_deal_curbal_nosupport;
  double cmo_deal_intrinsic_origbal;
  double cmo_deal_intrinsic_settlebal;
  double cmo_lastcdu_intrinsic_dealbal;
  int cmo_deal_terminal_curper_applied_to_recalc_entitleper;
  char cmo_deal_has_amended_impacting_cdu_search;
  char cmo_deal_has_amended_deal_clock_info;
  int cmo_entitled_per;          /* period of the next pay event settlement is entitled to */
  int cmo_max_blk_entitled_per;  /* the largest block entitled period */
  char cmo_running_horizon_return;
  int cmo_parsing_tba_loan_collatper;
  signed char cmo_pre_parsing_reinv_collat;
  char cmo_parsing_reinv_collat; /* 1 while reinvestment collateral is parsed */
  int cmo_max_pools_armi_lookback; /* the largest adjustable-rate lookback */
  char cmo_settings_treat_forb_recov_as_rpl;
  char cmo_init_settings_treat_forbearance_as; /* 1 AS_REALIZED_LOSS, 2 AS_INCLUDED_IN_BALANCE */
  char cmo_allow_set_grp_addlcf[1];            /* ALLOW_GRP_ADDLCF_FORECASTING RPL */
  char cmo_settings_wtr_enabled;
  char cmo_settings_payrule_writedown_prorata_asis; /* a capped WRITEDOWN pro-rata share is not spread again */
  char *cmo_pre_parsing_reinv_collat_delayed_errmsg; /* owned */
  long cmo_temp_remterm_as_date;
  int cmo_aggunion_id_default[3];
  char cmo_coll_has_piserv_info;
  char cmo_collat_with_phase_loan;
  int cmo_deal_use_loan_feature;
  char *cmo_deal_country_code; /* owned; NULL means "USA" */
  int cmo_settings_bitflag; /* 4: LOAN_DRAWS_INACTIVE_WITH_ZERO_BAL */
  char cmo_pars_cdu_exist;
  char cmo_tmp_indexsubname[31];
  char cmo_tmp_trname[21]; /* the scratch name of the name readers */
  char cmo_convert_special_char_in_trname;
  /* what DEFINE statements set that no other record holds */
  char cmo_collat_symvar_over_phases;
  signed char cmo_deal_market_category; /* 0 while none is declared */
  char cmo_default_balloon_sched;
  char cmo_deal_has_exchanges;
  char *cmo_features_required; /* NULL, or one flag per required feature */
  char *cmo_def_idx_filename;  /* base name of the deal's IDX file */
  char cmo_internal_idx_info;  /* 1 declared, 2 in use, 0 read the IDX file */
  long cmo_internal_idx_info_since;
  STRVECT *cmo_obsolete_payrule_section_strv; /* owned names */
  char *cmo_last_payrule_section_name;
  char *cmo_non_paymonth_section_name;
  char cmo_tr_indexdeps_all;
  char cmo_parse_first_tranche_declared;
  int cmo_poolsym_shift_not_allowed; /* a pool symbol number, 0: none */
  char cmo_make_full_index_name_list;
  char cmo_deal_restricted_05;
  /* the IDX index-history file: its full name once looked for, the months
     it covers for every needed subname, and the months some have beyond */
  char *cmo_pars_idx_fn;
  ORVELFILE *cmo_pars_idx_orvelfilep;
  long cmo_idx_startdate;
  long cmo_idx_enddate;
  int cmo_idx_has_extra_mo_info;
  /* the index set-up of a load: which history the deal uses, the latest
     month of known index values and the first period of forecasts */
  char cmo_index_referenced;  /* some index is referenced */
  char cmo_need_initial_index;
  char cmo_setup_idx_info_deal_new_flag; /* priced before its own settlement */
  char cmo_use_initial_index;            /* 1: initial indices; 2: decided at the set-up */
  char cmo_deal_has_extended_saved_internal_idx_hist;
  int cmo_idx_need_curper;
  char cmo_running_1pool_cf; /* a single pool is being run */
  char cmo_running_arm_index_calc;                   /* an ARM index vector is being computed */
  char cmo_running_get_treas_rate;                   /* a treasury curve rate is being computed */
  /* the INDEX_DERIVED period of the formula being evaluated */
  int cmo_eval_expr_index_derived_mode;
  struct INDEX_DERIVED_PERIOD *cmo_eval_expr_index_derived_periodp;
  struct PAYBLOCK *cmo_eval_expr_index_derived_period_blkp;
  /* what is being parsed when an index is referenced */
  char cmo_parsing_definevar_static;
  char cmo_pscript_or_ppmdl; /* 1 while DEFINE PREPAY SCRIPT is parsed */
  char cmo_parsing_define_index_derived;
  char cmo_parsing_initial_index;
  char cmo_parsing_define_define_index_determination_day;
  int cmo_assum_vect_offset; /* period p of a scenario vector reads cell p + offset */
  char cmo_use_pool_pvcf;    /* 2: no servicing adjustment of loan rates */
  /* the largest first-collateral-accrual mode of any group, and the monthly
     periods from issue through the latest from-date */
  int cmo_max_first_collat_accrual;
  int cmo_apply_startper_to_monthly_loan_accrual;
  int cmo_idx_first_fcast_nmos_adjust; /* -1 none; -2 clears the extra months */
  int cmo_n_empty_cdus_after_latest;
  int cmo_startindexper;
  int cmo_latest_idx_curper;
  long cmo_latest_idx_date;
  long cmo_matriarch_min_latest_idx_date;
  long cmo_matriarch_min_idx_enddate;
  long cmo_idx_max_hist_dates_vals_date;
  long cmo_bond_first_coupon_determ_date;
  BUSINESSDAY *cmo_dummy_daily_businessdayp; /* owned; FOLLOWING at the deal's centre */
  /* what the deal file's body leaves for the checks after it */
  double cmo_deal_origbal;
  double cmo_deal_curbal;
  char cmo_evaluating_orig_not_bal; /* bits: 1 the deal file's own pass, 2 after the collateral */
  char cmo_settings_lang_use;       /* 1: texts carry a CN language part */
  char cmo_prepayscript_required;
  char cmo_cdi_has_rating_info;
  char cmo_has_constant_EOP_definevars;
  char cmo_have_export_definevars;
  int cmo_deal_has_dealstats_info; /* bit 2: CONSTANT deal statistics */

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
  char cmo_handle_intshort; /* 0 off, 1 every period, 2 within the window below */
  int cmo_handle_intshort_per_start, cmo_handle_intshort_per_end;
  char cmo_treat_forb_recov_as_rpl; /* forborne amounts count as losses */
  char cmo_calc_vtermin_proceeds;
  char cmo_collat_is_pure_io;
  char cmo_reremic_cfs_special; /* bit 2: a self-linked pool takes its flows from its schedule */
  char cmo_collat_use_bv;
  STRVECT *cmo_bv_addl_strv; /* names of the additional bond-value blocks, in order */
  char cmo_settings_include_prepay_penalty;
  char cmo_settings_excess_loss_as_negrec;
  char cmo_settings_losssev_gross_recov_intloss_after_princ;
  char cmo_ever_applied_prepaypenalty;
  long cmo_real_bond_settle_date;
  long cmo_start_real_bond_settle_date;
  BALLOON_EXTENSION *cmo_cur_balloon_extension;
  BALLOON_EXTENSION *cmo_vballoon_extensions;
  int cmo_n_balloon_extensions;

  /* temporary MB work areas of the deal, and the default prepayment ramps */
  MB *cmo_temp_mbp;
  int cmo_temp_mb_n_alloc_vect; /* cells of the last temporary MB's vectors */
  MB *cmo_treas_wal_temp_mbp;
  MB *cmo_treas_wal_100CPP_temp_mbp;
  MB *cmo_temp_schedcf_mbp;
  MB *cmo_temp_coll_mbp;
  MB *cmo_temp_pool_mbp;
  MB *cmo_conv_prep_mbp;
  POOL_INFO *cmo_conv_prep_pip; /* the pool cmo_conv_prep_mbp was last filled from */
  double *cmo_ym_vymval_in_points_units; /* yield-maintenance values in points that pools may share */
  PREPCURVE *cmo_default_ramps[2];

  /* run settings the conversion of a pool into its loan record reads */
  char cmo_losstype;                  /* from cfa_loss_type */
  char cmo_draw_type;                 /* from cfa_draw_type */
  char cmo_cure_non_performing_loans; /* from cfa_cure_non_performing */
  char cmo_revprp_method;             /* prepayment method of revolving pools */
  int cmo_force_loan_amort;           /* the forced amortisation the pools were converted with */
  char cmo_treat_minmax_points_as_ym; /* TREAT_MINMAX_POINTS_AS_YM */
  char cmo_has_asset_reinv;           /* bit 1 a RECOLLAT rule, bit 2 a BUY_COLLAT rule */
  char cmo_has_sell_collat_pay;       /* a SELL_COLLAT rule exists */
  char cmo_deal_use_opinfo;
  OCMO_OPINFO_GOVERN_LOANCF_FCN cmo_opinfo_govern_loancf_fcn;
  long cmo_truncate_first_payment_from;        /* yyyymmdd; 99999999 the settlement date */
  double cmo_truncate_first_payment_retain_frac;
  uint8_t cmo_truncate_first_payment_type;     /* flags */
  DAYCOUNT *cmo_truncate_first_payment_daycountp; /* or none */
  CINDEX_FCAST *cmo_default_index_fcastp;      /* created once, lives with the deal */
  CINDEX_DFCAST cmo_default_index_dfcast;

  /* statistics inputs, accrued interest, tranche results after a run and
     one-period pay */
  int cmo_cur_trancheno;
  int cmo_nclasses;
  long cmo_issue_cdu_date;
  char cmo_has_util_vaddl_pmt_info;
  char cmo_settings_credit_support_reporting;
  char cmo_settings_calc_hpi_ltv;
  signed char cmo_settings_credit_support_methodology; /* 0, -3 OCY, -4 PRORATA_BY_GROUP_LOSS */
  char cmo_has_account_holdbacks;
  char cmo_coll_has_student_loans;
  char cmo_coll_has_arm;
  unsigned char cmo_deal_has_swap_assets; /* bit 1: CDS or TRS */
  char cmo_coll_has_accruedint_from_assets;
  char cmo_stats_forced_daycount_businessday_ever_set;
  char cmo_deal_has_pb_accruedint_adj;
  char cmo_deal_need_optimal_int;
  unsigned char cmo_deal_may_resurrect_by_rpl; /* 0 none, 1 every block, 2 marked blocks */
  BONDAM_RULES *cmo_bondam_rules;              /* owned; none until a method is defined */
  char cmo_payrule_has_subbaccount;            /* the segment being validated uses a sub-account */
  CMO_LOAN_INDEX *cmo_buy_collat_loan_index[2]; /* owned: 0 COLLAT, 1 REINV_COLLAT */
  char cmo_deal_has_couponcap;
  char cmo_deal_has_shiftint;
  char cmo_uses_mb_vaddl_vects; /* some MB holds an additional vector of the result store */
  char cmo_coll_has_balloons;
  char cmo_coll_has_matured_balloons;   /* some loan's balloon term is behind its age */
  char cmo_deal_has_balloonsched_matur; /* bit 1: a balloon schedule; bit 2: a balloon at maturity */
  char cmo_deal_has_grpcash_reinv_pips; /* some group has a cash pool with reinvestment pools */
  char cmo_did_allocate_pi_workp;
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
  CLASS **cmo_v_pseudo_classes; /* PSEUDO classes (not DRF), in definition order */
  int cmo_n_pseudo_classes;
  int cmo_max_class_vectsize; /* MAX_CLASS_VECTSIZE; 200 once first used */
  char cmo_deal_has_princ_shortfall_payback_as_int;
  CMO__GROUP *cmo_root_groupp;
  double **cmo_stl_status_vectors;  /* 16 slots, pointing into the result store */
  double **cmo_forb_recov_vectors;  /* 15 slots */
  double **cmo_forb_resolv_vectors; /* 15 slots */
  CMO_POOL_CF_FCN cmo_pool_cashflows_fcn;
  CMO_POOL_CF_FCN cmo_coll_cashflows_fcn;
  CMO_POOLSCF_CF_FCN cmo_poolscf_cashflows_fcn; /* a pool partition on a worker thread */
  int cmo_max_optr_price_p_types[2];           /* price types of the two optional redemptions */
  CMO_DBG_IO_FCN cmo_dbg_io_fcn; /* set only by the calling program, never from deal text */
  char cmo_dbg_console;          /* the rule prompt may read standard input (off unless the caller asks) */
  char cmo_payrule_classic_subaccount; /* parent sub-accounts do not limit a payment */
  double cmo_log_tolerance;            /* the smallest clean-up amount the deal log records */
  int cmo_shortfalls_earnint_calc_curper;
  long cmo_base_cdu_date;
  int cmo_clock_period_months;
  unsigned short cmo_credit_basis; /* CREDIT_SUPPORT_BASIS: 0 none; bit 2 by groups, 8 crossed */
  int cmo_nsupport_basis_groupnos;
  int *cmo_vsupport_basis_groupnos;
  unsigned char cmo_support_basis_groups_set_up; /* the list above is final */
  /* [a][b]: 1 b supports a, 2 they stand together; rows into one n x n block */
  unsigned char **cmo_class_support_matrix;
  unsigned char **cmo_tranche_support_matrix;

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
  struct CMOSTATE *cmo_class_pvcf_freezp; /* class present values, made on first use */
  TRIG_SAVE_CURVALS_LIST *cmo_tmp_v_trig_save_curvals_xlist;
  int cmo_max_expno;
  EXPENSE *cmo_expense_list;
  EXP_SAVE_CURVALS_LIST *cmo_tmp_v_exp_save_curvals_xlist;
  MAKE_WHOLE_AMT *cmo_mwa_list;
  IRR *cmo_irr_list;
  int cmo_n_hedges;
  HEDGE *cmo_hedge_list;
  char cmo_deal_has_block_stages;
  char cmo_deal_has_var_freq; /* some block's stages change its pay cycle */
  /* the deal's pay days, each once in the order found; built on the first
     pay-day subname of a block paying at pay-rule dates */
  int *cmo_v_deal_paydd;
  int cmo_n_deal_paydd;
  int *cmo_deal_effective_collars_v_tr_ncollars;
  OCMO_TR_COLLARS ***cmo_deal_effective_collars_v_tr_vcollars;

  /* statistics, query results, snapshots, deal clock lists, reset
     forecasts, amendments, waterfall report and rule lists */
  CMOSTATS *cmo_cmostatsp;
  CMOSTATS_CACHE cmo_stats_till_next_coup_cache;
  CMOSTATS_CACHE cmo_stats_per_till_next_coup_cache;
  /* settings of the statistics evaluation: the root finders hand their
     callback only the deal */
  int cmo_stats_docalc_mode;
  int cmo_stats_docalc_caller; /* 1 while ocmo_stats runs */
  int cmo_do_price_on_yldcrv;  /* 0 at the input yield, 1 a spread over the curve, 11 own coupon */
  int cmo_stats_calc_aux_vects[4];
  double *cmot_aux_vectors[4]; /* 1,237 cells each */
  OCMOT_DETAIL cmo_ocmot_result_detail_info[4];
  int cmo_stats_nmonth_addl_known_cf; /* known cash-flow months of the statistics cash flows */
  OCMOSTATS_HORIZON *cmo_stats_horizon; /* the caller's horizon for one statistics call, or null */
  /* discount-margin settings of the current statistics call */
  char cmo_calc_disc_margin_over_coupon_index_used; /* measured over each coupon's own index */
  int cmo_calc_disc_margin_index_lag;
  double cmo_calc_disc_margin_index_floor; /* 0 none, 9999 the coupon-implied floors */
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
  /* the payment-rule parser: its state while a section is read, and the
     marks its statements leave on the deal */
  int cmo_parsing_indep_groupno; /* group of the open START_GROUP_RULES: bracket */
  char cmo_deal_has_start_group_rules;
  char cmo_checking_zone_index_dependency;
  char cmo_last_payrule_section_name_parsed;
  char cmo_deal_has_tipbucket;
  char cmo_rules_pay_coupon;
  char cmo_has_pay_servfee_rules;
  char cmo_payrule_controls[2]; /* rule switches, cleared each period: 0 AUTO_SURPLUS_OFF, 1 AUTO_WRITEDOWN_OFF */
  STRVECT *cmo_paywhat_list_strv; /* the 30 built-in pay-what names, then the defined ones */
  CMO_ADDL_ITEM *cmo_addlx_list;
  CMOLXF_FCAST *cmo_ledger_xferp;
  STRVECT *cmo_paywhat_defp_strv;  /* items are PAYWHAT_DEF records */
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
  int *cmo_v_deal_currencies; /* currency numbers the deal's own text names */
  int cmo_n_deal_currencies;
  int *cmo_v_deal_currencies_all; /* the same, with those of its child deals */
  int cmo_n_deal_currencies_all;
  char cmo_currency_set_ok; /* top deal: the caller's forex function has not yet set rates */
  signed char cmo_currency_subset_grp_info_only;
  char cmo_dealtree_has_cmodda_info;
  struct CMODDA *cmo_dda_list; /* the deal's own deal-determined assumptions */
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
  int cmo_latest_mb_yymm; /* the single agency pool's information month */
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
  long cmo_ovrdasset_cfa_apply_1st_speed_forecast_to_date; /* the speed vectors start at this date; 0 none */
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
  int cmo_n_vclasses;              /* classes cmo_vclasses was built for */
  unsigned char cmo_did_auto_class_tree; /* the default ROOT/SENIOR/SUB tree was built */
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
  long cmo_cdi_create_date;
  long cmo_cdi_modify_date;
  char cmo_cdi_approx_create_date; /* 1: creation date taken from revision dates */
  long cmo_mega_cdu_settle_date;
  void *cmo_partition_of;
  STANDARDVAR *cmo_standardvars;
  struct SCRIPT_HANDLE *cmo_prepayscriptp;
  char cmo_deal_must_conv2pmt;
  long cmo_cdu_asofdate;
  OCMO_XINFO cmo_xinfo;
  struct OCMOWTR_CTRL *cmo_waterfall_report;
  char cmo_applied_pars_topdeal_only;
  char cmo_deal_parsed_recursive; /* 1: the deal refers to itself through its children */
  char cmo_make_all_rating_agencies;

  /* waterfall driver: the period's funds and per-segment state */
  double cmo_spread_amt;      /* account less bond value (less the coupons when the rules pay them) */
  double cmo_constrained;     /* what the segment may still pay; 1e21 unlimited until SUBJECT TO bounds it */
  int cmo_subj_non_monthly_pay; /* 9504 ENFORCE, 9505 ASIS, else 0 */
  int cmo_nratios_assigned;
  char cmo_pay_limited_by_sched;
  char cmo_has_payrule_payout_frac;
  double cmo_payrule_payout_frac;
  char cmo_ignore_scheds;
  char cmo_reset_slippery;
  char cmo_class_limits_set;
  char cmo_shiftint_needs_checking;
  char cmo_creating_shiftint;
  char cmo_shiftint_princtypes[17];
  char cmo_shiftint_nocheck[17]; /* bit 1: the rule asked not to check the type's sum */
  double cmo_shiftint_sums[17];
  CLASS **cmo_v_classes_have_pass_payment_amt; /* one entry per class; paying a class fills it */
  short cmo_n_classes_have_pass_payment_amt;
  char cmo_is_bvcash_mode;
  char cmo_final_cleanup;
  char cmo_negam_princ_only;
  char cmo_settings_custom_alloc_negam;             /* classes take NEGAM from class_negam_topay */
  int cmo_cleanup_n_blocks;
  double cmo_cleanup_borrowed_bv; /* bond value borrowed by end-of-rules clean-ups */
  int cmo_current_cdi_line_num; /* line of the rule the debugger shows; 0 none */
  char cmo_has_group_addlcf;
  char cmo_settings_treat_as_rpl;
  /* the FROM state of the current segment, drawn down by every payment */
  double cmo_from_bv;
  double cmo_from_accrual;
  double cmo_from_spread;
  double cmo_from_cash;
  PAY_RULE_ARG *cmo_from_cash_list;
  PAY_RULE_ARG *cmo_from_accrual_list;
  double cmo_from_accrual_list_amt;
  int cmo_from_blockkey; /* 9607 BALANCE, 9608 PRINCIPAL, 9604 INTEREST */
  PAY_RULE_ARG *cmo_from_block_list;
  double cmo_from_block_list_amt;
  PAY_RULE_ARG *cmo_from_credit_list;
  PAY_RULE *cmo_from_hedge_list;
  double cmo_from_hedge_list_amt;
  PAY_RULE *cmo_from_class_list;
  double cmo_from_class_list_amt;
  PAY_RULE *cmo_from_nsis_list;
  double cmo_from_nsis_list_amt;
  char cmo_from_nowhere;
  double cmo_from_nowhere_amt;
  int cmo_subacct_pda_active; /* -1 none */
  int cmo_subacct_bv_active;
  int cmo_subacct_accrual_active;
  PAY_RULE_ARG *cmo_subacct_parent_prap;
  struct CMO__GROUP *cmo_from_start_group_rules_groupp;
  char cmo_from_prsdef_expectpmt;
  double cmo_from_prsdef_expectpmt_amt;
  /* collar test of payments to listed blocks */
  int cmo_collars_n_blklist;
  int *cmo_collars_blklist;
  int cmo_collars_ith_tranche;
  char cmo_collars_failed;
  FILE *cmo_log_fp; /* the deal log, NULL when none */

  /* ==== end of the deal part ==== */
  char cmo_dont_free_from_this_down;

  /* ==== shared part ==== */
  OCMOMISC *cmo_ocmomiscp;
  OCMOMISC_ALTERCOLLAT *cmo_altercollatp;
  OCMOMISC_ALTERUSE *cmo_alterusep;
  CMO *cmo_where_is_matriarch;
  CMO *cmo_domain_parent; /* roots of the deal tree for worker processes */
  CMO *cmo_mpi_root;
  char *cmo_prefix_dealname;
  CLUSTER *cmo_clusterp;
  CMOERR *cmo_cmoerrp;
  CFASSUM *cmo_save_cfassump;
  CFASSUM *cmo_ptr_cfassump; /* the run's sub-record pointers, kept apart from the caller's record */
  int cmo_nuservals;
  double *cmo_uservals;
  char *cmo_idx_filename;
  OCMO_CDI_USER_FCN cmo_cdi_user_fcn;
  OCMO_INSTRUCT_FCN cmo_instruct_body_fcn;
  OCMO_INSTRUCT_FCN cmo_instruct_trblk_fcn;
  OCMO_INSTRUCT_FCN cmo_instruct_trblk_updt_fcn;
  OCMO_INSTRUCT_FCN cmo_instruct_sched_fcn;
  OCMO_INSTRUCT_FCN cmo_instruct_collat_fcn;
  OCMO_INSTRUCT_INDEX_FCN cmo_instruct_index_fcn;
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
  int cmo_util_vpayment_date_forced_per; /* coupon whose date comes from cmo_util_vpayment_dates; 0 none */
  double *cmo_util_vaddl_pmt_info;
  int cmo_utilmb_matur_coup;              /* last coupon of the statistics vector set */
  char cmo_deal_has_tr_scale_standardvar; /* a TR_SCALE_PCT variable is registered */
  char cmo_ignore_pybasis_for_face;       /* faces are measured against original balances */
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

  /* ==== block interest of the period ==== */
  double cmo_tot_optimal_intpay;      /* optimal interest of real, non-supplemental blocks */
  double cmo_tot_couponcap_shortfall; /* coupon-cap shortfalls of real blocks */
  double cmo_tmp_bal_for_earnings_on_block; /* balance handed to a nested interest computation */
  double cmo_deal_origbal_asof_origin;
  double cmo_accrual_amt; /* accrual and bond-value amounts that NO_NEG_SPREAD keeps */
  double cmo_bv_amt;
  struct CLASS **cmo_vtop_classes;
  int cmo_ntop_classes;
  int cmo_max_nmos_till_pb_firstpay;
  char cmo_no_neg_spread; /* 0, 'I' NO_NEG_COLL_I, 'S' NO_NEG_SPREAD, 'A' NO_NEG_ACCOUNT */
  char cmo_eval_derived_index_in_arrears_for_accrued_int;
  char cmo_derived_index_in_arrears_calculated;
  char cmo_running_non_paymonth; /* 2 non-pay month not yet traced, 3 traced */
  char cmo_rolling_irrbal_for_quendra;
  char cmo_eval_expr_blk_firstpay_period;
  char cmo_deal_has_block_before_firstpay_period;
  char cmo_deal_requires_endpars_reeval_coupons;
  char cmo_deal_has_maturity_bal_cred; /* a credit's maturity balance may keep blocks alive */
  char cmo_has_explicit_index_lag;
  char cmo_running_get_index_val_for_addl_int_reset;
  struct PAYBLOCK *cmo_idx_blkp; /* the block whose index dates are recorded */

  /* ==== end of rules, surplus and losses ==== */
  double cmo_recollat_payrule;
  double cmo_account_to_distrib; /* the period's cash to distribute, run down by the debt-service lines */
  char cmo_surplus_at_deal_paydown; /* before the last period the surplus waits for the collateral to pay down */
  char cmo_deal_has_rule_writedown;
  char cmo_crossover_nocheck;
  char cmo_child_deal_with_outstanding_intshort;
  char cmo_deal_has_unmod_wac_collat; /* collateral whose coupon is left unadjusted */
  signed char cmo_intshort_types_order[4]; /* interest-shortfall kinds in processing order; negative: skipped */
  int cmo_calced_credit_support_curper; /* the period whose credit support was computed */
  long cmo_crossover_date;              /* yyyymmdd, 0 while unset */

  /* ==== one payment period ==== */
  double cmo_buy_collat_hold; /* cash held for collateral purchases, back into the account after the rules */
  char *cmo_crossover_date_toptkn;    /* the crossover test's formula, or NULL */
  long cmo_running_info_1period_fcn_curdate; /* pay date while the per-period callback runs, else 0 */
  char cmo_running_info_1period_fcn_mode; /* section bit while the per-period callback runs, else 0 */
  char cmo_deal_has_roundings;
  char cmo_do_exchange_qa;
  char cmo_symflag_allow_pnote_coll; /* 1 from the note groups' update to the end of the period */

  /* ==== tranche close and principal distribution amount ==== */
  double cmo_bondvalue;      /* group 0's bond value of the period, less the pocket */
  double cmo_prev_bondvalue; /* the basis of the period's decline */
  double cmo_prevpmt_bv;     /* bond value at the last pay-rule period */
  double cmo_bvc_pocket_amt;
  char cmo_bvc_payto; /* the basis is the deal's current balance */
  char cmo_pda_updated;
  char cmo_have_expenses;
  char cmo_have_t_dskiofldsp; /* tranches keep their own stored history */
  char cmo_no_int_rewrite;
  char cmo_pay_tranches_only_pnote_collat;
  char cmo_deal_has_sub_share_payrule;
  char cmo_eval_symvar_expr;
  char cmo_symvar_r_cf_attrib_actual_always;
  char cmo_deal_has_exchange_refi;
  char cmo_deal_has_prepricing_reremic;
  char cmo_settings_group_directed_child_implied_writedown;

  /* ==== payment run: set-up, loop and end of run ==== */
  double cmo_cfreinv_per, cmo_recollat_per; /* reinvestment and recollateralisation of the period */
  double cmo_prn_due_account;               /* principal due from an account */
  double cmo_prn_due_curpaid_per, cmo_prn_due_curpaid_payrule;
  double cmo_eval_expr_reset_near_zero_tol; /* 0 or less: the fixed band */
  POOL_INFO *cmo_poolsym_payrulelv_pip;     /* the pool of a payment-rule-level loan-value loop */
  const char *cmo_report_directory;         /* the caller's directory of run report files; NULL: none written */
  long cmo_crossover_known_date;            /* the crossover date the update file knows; 0 none */
  long cmo_optr_as_terminate_date_save;     /* terminate date before a redemption replaced it, plus one; 0 none */
  int cmo_possible_optr_todo_date_curper;
  int cmo_where_collars_failed; /* the schedule that broke */
  int cmo_group_loanstat_updated_to;
  int cmo_deal_terminate_extend_beyond_optr; /* bits */
  int cmo_loandata_forecast;                 /* bits */
  char cmo_collars_failed_forever;
  char cmo_deal_has_optrw_todo_date;
  char cmo_eval_derived_index_accr_end_same_period;
  char cmo_trigger_what_if_eval_flag;    /* the triggers' state is a what-if state */
  char cmo_running_trigger_what_if_eval; /* a what-if evaluation is on the stack */

  /* ==== allocation context ==== */
  ORVELSYS cmo_orvelsys;
};

#ifdef __cplusplus
#include <cstddef>
#include <type_traits>
static_assert(std::is_trivially_copyable_v<CMO>);
static_assert(std::is_trivially_copyable_v<CMOENV>);
static_assert(std::is_trivially_copyable_v<OCMOMISC>);
static_assert(std::is_trivially_copyable_v<OCMO>);
/* The deal part starts the record; everything the top deal shares follows it. */
static_assert(offsetof(CMO, cmo_curper) == 0);
static_assert(offsetof(CMO, cmo_dont_free_from_this_down) < offsetof(CMO, cmo_ocmomiscp));
static_assert(offsetof(CMO, cmo_end_of_shared_ptrs) < offsetof(CMO, cmo_mode));
#endif

#endif /* OCMO_DEAL_CMO_H */

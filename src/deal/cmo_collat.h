// Collateral of a deal: pools, groups, clusters, transactions and the work
// records of a group (strips, CDO tests, holdbacks, deal entities).
#ifndef OCMO_DEAL_CMO_COLLAT_H
#define OCMO_DEAL_CMO_COLLAT_H

#include <stdint.h>

#include "sys/portable.h"
#include "sys/commutil.h"
#include "sys/datecalc.h"
#include "api/ocmo.h"
#include "deal/cmoloan.h"
#include "deal/cmo_run.h"

/* POOL_INFO, the pool record, is public (api/ocmo.h). */
typedef struct POOL_CLUSTER POOL_CLUSTER;
typedef struct CMO__GROUP CMO__GROUP;

/* The cash collateral of a group; the pools are the deal's list's. */
typedef struct GRPCASH {
  POOL_INFO *grpcash_pip;
  POOL_INFO *grpcash_changeto_pip;
  double grpcash_avg_bal_accum;
  double *grpcash_reinv_pips_vbalance;
  double grpcash_reinv_pips_int;
} GRPCASH;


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
  double **group_vstl_status_cfvects[GROUP_N_STL_STATUS];       /* pairs */
  double **group_vforb_resolv_cfvects[GROUP_N_FORB_TREATMENTS]; /* GROUP_N_FORB_TYPES each */
  double **group_vforb_recov_cfvects[GROUP_N_FORB_TREATMENTS];  /* GROUP_N_FORB_TYPES each */
  double **group_vresid_cfvect;                                 /* GROUP_N_RESID_CFVECT vectors */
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
  STRVECT *group_ocy_groups_strv; /* items are the groups (CMO__GROUP *), not owned */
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

/* The first CDO test names are built in; later ones are the deal's. */
#define CMO_N_BUILTIN_CDOTEST_NAMES 10

/* A collateral transaction of the deal, newest first. */
typedef struct TRANSACT {
  struct TRANSACT *trans_next;
  long trans_date; /* yyyymmdd */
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
  char piinternalu_must_use_override_cf; /* 1: the pool's flows come from the caller's override */
  PIINTERNALU_PS *piinternalu_psp;
  void *piinternalu_ppmdlloanp;
  char *piinternalu_ovrdps_reremic_repline_dealname;
  char *piinternalu_ovrdps_reremic_repline_trname;
  double piinternalu_alter_pi_origbal; /* -1e-20: not set */
  double piinternalu_unrealized_writedownaccum;
  double piinternalu_pikcurbal;
  double piinternalu_first_accruedint_days_at_pricing; /* 0: none */
  double piinternalu_accruedint;       /* 1e-20: not set */
  int piinternalu_accruedint_ndays;
  CMO__GROUP *piinternalu_pseudopool_recv_groupp; /* a pseudo pool's receiving group; a reference */
} PI_INTERNAL_UTIL;

typedef struct PI_BVINFO {
  double pibvi_factor;
  double *pibvi_factors; /* by deal period - 1, or null */
} PI_BVINFO;

typedef struct PI_POOLCF {
  int pipoolcf_max_pool_per;   /* last pool period handed to the caller */
  int pipoolcf_n_balances;     /* last pool period whose balance is kept */
  double *pipoolcf_v_balances; /* vector size + 21 cells, only when needed */
} PI_POOLCF;

/* A pool's subset groups: entry 0 of pisubsetg_vsubsetgroups is the period
   the flags are current for (-1 none), entries 1 to n the groups. */
typedef struct PI_SUBSETG {
  short pisubsetg_nsubsetgroups;
  short *pisubsetg_vsubsetgroups;
  char *pisubsetg_vsubsetgroup_belongs;
  short *pisubsetg_vexclude_collatper;
} PI_SUBSETG;

/* A pool's own values of a standard variable: positions 0 to n. */
typedef struct NAMEDVECT {
  struct NAMEDVECT *namedvect_next;
  int namedvect_idno; /* the variable's standardvar_symvarno */
  int namedvect_n_vals;
  double *namedvect_v_vals;
  char namedvect_added_by_user;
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
  int picluster_amort_nsched;
  double *picluster_amort_vsched;
  void *picluster_user_accump;
  int picluster_is_pure_io;
  CMO_ACCUM_FREE_FCN picluster_user_free_fcn;
} PICLUSTER;

/* An asset expression of the deal and the pools it applies to. */
typedef struct CMO_ASSET_EXPR_HASH_INFO {
  char *assetexpr_typename;
  char *assetexpr_toptkn;
  STRVECT *assetexpr_pip_strv; /* items are pools (POOL_INFO *) */
} CMO_ASSET_EXPR_HASH_INFO;

/* ---- Work records of a collateral group ---- */

/* An interest-shortfall rule of a group. */
typedef struct INTSHORT {
  int intshort_type;
  char intshort_do_compensate;
  char intshort_do_prorata;
  char intshort_compensate_upto_mastserv;
  char *intshort_compensate_upto_toptkn;
  double intshort_amt;
  double intshort_compensate_upto_pct;
  double intshort_prorata_amt;
  double *intshort_vect;
} INTSHORT;

/* A caller's override of collateral interest (the deal's cmo_ioverridep). */
typedef struct IOVERRIDEMISC {
  char iover_already_compensated;
  char iover_decr_coll_vint; /* the shortfall is taken out of the collateral cash flow */
  char iover_ignore_neg_nsints;
  double iover_servfee_compensated; /* compensation available when not negative */
} IOVERRIDEMISC;

#define XRS_N_VWTSUM 17
#define XRS_N_DELINQMON 3
/* A pass-through strip of a group. */
/* The leading three fields are read through OCMOXRS pointers by callers. */
/* A group has at most this many XRS bands. */
#define OCMO_MAX_GROUP_XRS 10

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
  int oc_stepdown_test_sticky; /* 0 slippery, 1 sticky, 2 a sticky test has passed */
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

#ifdef __cplusplus
#include <cstddef>
#include <type_traits>
static_assert(std::is_trivially_copyable_v<CMO__GROUP>);
/* A strip is read through an OCMOXRS pointer. */
static_assert(offsetof(XRS, xrs_groupno) == offsetof(OCMOXRS, ocmoxrs_groupno));
static_assert(offsetof(XRS, xrs_xrsno) == offsetof(OCMOXRS, ocmoxrs_xrsno));
static_assert(offsetof(XRS, xrs_pass_thru_rate) == offsetof(OCMOXRS, ocmoxrs_pass_thru_rate));
#endif

#endif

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
  long indexidl_hist_since;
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
} PAYBLOCK_STAGE;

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
  double *pb_capflr;
  double *pb_capflr_for_reporting;
  char pb_coupon_index_derived_periodp_is_allocated;
  struct INDEX_DERIVED_PERIOD *pb_coupon_index_derived_periodp;
  int pb_n_first_intreset_pers;
  int *pb_v_first_intreset_pers;
  struct PB_ORIGBAL_REDUCED_TO *pb_pbbr_list;
  struct PB_ORIGBAL_REDUCED_TO *pb_curcdu_pbbrp;
  struct PB_ORIGBAL_REDUCED_TO *pb_prevcdu_pbbrp;
  struct PB_ORIGBAL_REDUCED_TO *pb_latestcdu_pbbrp;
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
} BLOCKPCT;

typedef struct TRPCT {
  struct TRPCT *tpct_next;
  int tpct_trancheno;
  double tpct_pct;
} TRPCT;

/* A block's starting balance reduced from some date on. */
typedef struct PB_ORIGBAL_REDUCED_TO {
  struct PB_ORIGBAL_REDUCED_TO *pbbr_next;
  long pbbr_date;
  double pbbr_bal;
} PB_ORIGBAL_REDUCED_TO;

/* Reported fields of a tranche for one update month; the history vector
   holds the heads by value, further nodes are blocks of their own. */
typedef struct TR_REPORTED {
  struct TR_REPORTED *tr_reported_next;
  long tr_reported_date;
  double tr_reported_bal;
} TR_REPORTED;

typedef struct CREDIT_SUPPORT {
  double crs_pct;
} CREDIT_SUPPORT;

typedef struct RATING_WATCH_INFO {
  struct RATING_WATCH_INFO *rw_next;
  int rw_agency;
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
} TRANCHE;

/* A present-value cash flow of a class. */
typedef struct PVCF {
  double *pvcf_vcashflow;
} PVCF;

#define CLASS_N_PVCF 7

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

/* A DEFINE variable with per-period values; the deal's chain owns it.
   Values imported from another deal stay with that deal. */
typedef struct DEFINEVAR {
  struct DEFINEVAR *definevar_next;
  char *definevar_name;
  int definevar_type;
  int definevar_subtype;
  double *definevar_valsvect;
  double *definevar_wtvalsvect;
  int definevar_mmnvects;
  double *definevar_mmvalsvect;
  double *definevar_mmvect;
  char *standardvar_full_name;
  char *standardvar_full_typename;
  char *standardvar_description;
  char *standardvar_active_expr;
  char *definevar_toptkn;
  char *definevar_wttoptkn;
  char *definevar_mmtoptkn;
  char *definevar_import_dealname;
  char *definevar_import_varname;
  CMO *definevar_import_cmop;
  double *definevar_import_valsvect;
  int *definevar_block_deps;
  struct INDREF *definevar_indrefp;
} DEFINEVAR;

/* Slots of the deal's DEFINE variable lists. */
#define CMO_N_DEFINEVAR_STRV 8
/* Loan-level and slot-5 DEFINE vectors have this fixed length. */
#define CMO_FIXED_VECT_LEN 1237
/* Cells past the horizon that a collateral-period vector carries, and the
   tail of negative periods kept at its end. */
#define CMO_VECT_PAD 21
#define CMO_NEG_PERIOD_TAIL 16

/* Dated values, kept as two parallel vectors. */
typedef struct DATES_VALS {
  int dv_n;
  long *dv_v_dates;
  double *dv_v_vals;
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
  char *indtrans_from_subname;
  char *indtrans_to_subname;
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
  double *cinf_cache_derived_vindex_rates;
  long *cinf_converted_vindex_dates;
  DATES_VALS *cinf_dates_valsp;
} CINDEX_FCAST;

typedef struct CMIFCAST {
  struct CMIFCAST *cmif_next;
  CINDEX_FCAST *cmif_index_fcastp;
} CMIFCAST;

/* History of one sub-name of an index. */
typedef struct CMIHIST {
  struct CMIHIST *cmih_next;
  char cmih_subname[21];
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

/* Index information of one index number of a deal. */
typedef struct CMINDEX {
  char *cmi_name;
  char *cmi_fullname;
  double cmi_init_index; /* -1007.0: no initial value yet */
  char cmi_need_idx;
  char cmi_trigger;
  char cmi_init_trigger;
  char cmi_referenced;
  CMIHIST *cmi_cmihistp;
  CMIHIST *cmi_init_index_cmihistp; /* sub-names and initial values only */
  CMIFCAST *cmi_cmifcastp;
  char *cmi_warn_cmihist;
  char *cmi_err_msg;
  CINDEX_FCAST *cmi_index_fcastp;
  CINDEX_DERIVED *cmi_derivedp;
  CINDEX_DERIVED *cmi_ocmo_derivedp; /* may be cmi_derivedp itself */
  CINDEX_TRANSITION *cmi_transitionp;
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

typedef struct DBG_INFO {
  DBG_WATCH *dbg_watchp;
  int dbg_level;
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
  LOANATTR *pi_loanattrp;
  LOANSTAT *pi_loanstatp;
  int pi_explodable; /* 99: a pool built by clustering, owned by the optimised list */
  int pi_category;
  int pi_noamort_mos;
  int pi_amort_type;
  int pi_daycount_method;
  int pi_serv_daycount_method;
} POOL_INFO;

typedef struct GRPCASH {
  double *grpcash_reinv_pips_vbalance;
} GRPCASH;

#define GROUP_N_LOANSTAT_MONTHS 13
#define GROUP_N_INTSHORT 4

/* A collateral group; its summary pool is its own. Saved copies of a group
   are blocks of their own whose pointers are the live group's. */
struct CMO__GROUP {
  char group_name[21];
  GRPCASH *group_cashp;
  MB group_mb;
  POOL_INFO *group_collat_wavg;
  double *group_vexcess_interest;
  double *group_vnetrate_cf;
  double *group_vspeeds_cpr;
  double *group_vreinv_days;
  int group_naddl_bvs;
  double **group_v_addl_bvs;
  PREPCURVE *group_ppc_info;
  PREPCURVE *group_draw_ppc_info;
  double *group_contribfrac_to_matriarchp;
  struct CMO__GROUP **group_v_assoc_start_group_rules_groupp;
  STRVECT *group_pnote_tag_strv;
  STRVECT *group_ocy_groups_strv;
  char *group_shifting_int_reduction_toptkn;
  char *group_balance_target_toptkn;
  TRANCHE **group_pnote_assoc_vtrp;
  struct CMO__GROUP *group_saved_settle_cdu_groupp;
  struct CMO__GROUP *group_saved_paiddown_cdu_groupp;
  LOANSTAT *group_loanstat_list[GROUP_N_LOANSTAT_MONTHS];
  LOANSTAT *group_lastcdu_loanstat_list[GROUP_N_LOANSTAT_MONTHS];
  LOANSTAT *group_cdu_loanstat_list[GROUP_N_LOANSTAT_MONTHS];
  INTRATE *group_special_serv_intratep;
  CSF_ANCHOR *group_csfap; /* a reference only */
};

/* A parse context of a child deal, kept for a later parse. */
typedef struct CHILDCONTEXT {
  struct CHILDCONTEXT *childcontext_next;
  char *childcontext_dealname;
  char *childcontext_rec;
} CHILDCONTEXT;

typedef struct ALIAS {
  struct ALIAS *alias_next;
  char *alias_string;
  int alias_type;
} ALIAS;

/* A LOOKUP table of the deal; a column may hold texts besides numbers. */
typedef struct OCMOTABLE {
  char *tbl_name;
  int tbl_n_cols;
  int tbl_n_rows;
  char **tbl_colnames;
  double **tbl_v_colvals;
  char ***tbl_v_colvals_str;
} OCMOTABLE;

/* A symbolic variable of the deal. */
typedef struct SYMVAR {
  char *symvar_name;
  double symvar_val;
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

/* A cluster of pools merged into one by ordered keys. */
struct POOL_CLUSTER {
  char pcl_pnum[21];
  int pcl_n_loandata;
  LOANDATA **pcl_v_loandatap;
  double *pcl_v_loandata_wavg_basis;
  void *pcl_user_accump;
  CMO_ACCUM_FREE_FCN pcl_user_free_fcn;
  long *pcl_v_accrue_days;
  ARREARAGE_INFO *pcl_arrp;
  YIELDMAINT *pcl_ymp;
  int pcl_nsubsetgroups;
  int *pcl_vsubsetgroups;
  char *pcl_vsubsetgroup_belongs;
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

/* Result vectors a tranche may keep. */
#define CMO_N_DSKIO_VECTORS 154
/* Time series of a scenario's result store. */
#define SCEN_N_DSKIOT 148

typedef struct DSKIOFMT {
  struct DSKIOFMT *dskiofmt_next;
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

/* Records of other parts of the model that lookups by number hand back. */
typedef struct SCHED_ANCHOR SCHED_ANCHOR;

#define CMO_PARS_RDREC_RAW_SIZE 16385
#define CMO_N_SYSVAR_USED 40
#define CMO_N_UNIQ_STANDARDVARNO 58
#define CMO_N_CDOTEST 112
#define CMO_N_CDOTEST_TRIGNO 111

/* The deal record. Everything before cmo_dont_free_from_this_down belongs to
   this deal alone and is cleared as a whole; the shared part up to
   cmo_end_of_shared_ptrs is copied into every child and owned by the top
   deal; settings follow, then the allocation context. */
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
  int cmo_scen_min_cf_vectsize;
  int cmo_cmoio_ncoups;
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
  char **cmo_v_rating_agency_used;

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
static_assert(std::is_trivially_copyable_v<OCMOMISC>);
static_assert(std::is_trivially_copyable_v<OCMO>);
/* The deal part starts the record; everything the top deal shares follows it. */
static_assert(offsetof(CMO, cmo_curper) == 0);
static_assert(offsetof(CMO, cmo_dont_free_from_this_down) < offsetof(CMO, cmo_ocmomiscp));
static_assert(offsetof(CMO, cmo_end_of_shared_ptrs) < offsetof(CMO, cmo_mode));
#endif

#endif /* OCMO_DEAL_CMO_H */

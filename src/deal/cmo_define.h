// DEFINE variables of a deal, their standard-variable view, running sums
// and loan values; LOOKUP tables and symbolic variables.
#ifndef OCMO_DEAL_CMO_DEFINE_H
#define OCMO_DEAL_CMO_DEFINE_H

#include <stdint.h>

#include "sys/portable.h"
#include "sys/commutil.h"
#include "sys/datecalc.h"
#include "api/ocmo.h"
#include "deal/cmoloan.h"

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
  double **definevar_mmvect;     /* definevar_mmnvects per-period vectors */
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
  struct DEFINEVAR *symvar_definevarp;
  int symvar_array_index_max;
  int symvar_array_rolling_anchor_bucketno;
  signed char symvar_is_inactive; /* 2: removed, the slot free for reuse */
  unsigned char symvar_buckets_used_flag;
  unsigned char symvar_buckets_from_sched;
  unsigned char symvar_defined_by;
  unsigned char symvar_is_systemvar;
  double symvar_val;
  double symvar_startval;
  double symvar_cdu_startval;
  double symvar_lastcdu_startval;
} SYMVAR;

/* How the waterfall sees recoveries of previous losses (DEFINE RPL_METHOD). */
typedef struct RPL_METHOD {
  int rpl_net_with_lpl;
  int rpl_turbo_amb;
  int rpl_turbo_non_po;
  int rpl_write_up_lossblocks; /* bits: 1 loss blocks, 2 also paid-down ones, 4 not limited by combined classes */
  int rpl_treat_as_what;       /* 0 not set, 1 NEG_LOSS, 2 PREPAY, 3 CASH, 4 SCHED, 5 INTEREST */
  int rpl_always_reduce_loss_accum;
  double *rpl_amt_treated_as_other; /* owned; by group, kept by the payment run */
} RPL_METHOD;

/* Further losses on liquidated loans (DEFINE LPL_METHOD). */
typedef struct LPL_METHOD {
  int lpl_net_with_rpl;
  int lpl_turbo_amb;
  int lpl_treat_as_what; /* 0 not set, 1 NEG_REC, 2 NEG_PREP, 3 NEG_PREP_AND_ADDL_LOSS */
} LPL_METHOD;

/* Foreclosure profits (DEFINE FCP_METHOD). */
typedef struct FCP_METHOD {
  int fcp_treat_as_misc_interest;
} FCP_METHOD;

typedef struct XAG_METHOD {
  int xag_has_intpmt_adj;
  double *xag_intpmt_adj_amt; /* owned */
} XAG_METHOD;

/* The deal's bond-amortisation rules, made zero-filled by the first method. */
typedef struct BONDAM_RULES {
  RPL_METHOD cmobr_rpl_method;
  LPL_METHOD cmobr_lpl_method;
  FCP_METHOD cmobr_fcp_method;
  XAG_METHOD cmobr_xag_method;
} BONDAM_RULES;

#ifdef __cplusplus
#include <cstddef>
#include <type_traits>
static_assert(offsetof(BONDAM_RULES, cmobr_rpl_method) == 0);
static_assert(std::is_trivially_copyable_v<DEFINEVAR>);
static_assert(offsetof(DEFINEVAR, definevar_standardvar) == 0); /* a DEFINEVAR is read as its STANDARDVAR */
#endif

#endif

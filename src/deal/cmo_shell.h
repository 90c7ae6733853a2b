// The deal shell's records: parse files, child-deal references, the
// debugger, amendments, merged texts, footnotes and the deal writer's state.
#ifndef OCMO_DEAL_CMO_SHELL_H
#define OCMO_DEAL_CMO_SHELL_H

#include "deal/cmo_env.h"
#include "deal/cmo_tranche.h"
#include "deal/cmo_pay.h"
#include "deal/cmo_collat.h"
#include "parser/cmoread.h"

struct CMOISR;
struct DATAPIPE;
typedef struct DEALREF DEALREF;

typedef int (*CMO_TRAP_ERRDIE_FCN)(CMO *cmop, void *userp, int errlevel, const char *errmsg1);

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

/* The debug I/O callback that the calling program gives a deal: the deal's
   interface record, 0 to write the text in io_buff or 1 to read one line
   into it (1,000 characters of room). */
typedef void (*CMO_DBG_IO_FCN)(OCMO *ocmop, int for_inp, char *io_buff);

struct CMOWDBG;

/* The rule debugger's state of one deal. */
typedef struct DBG_INFO {
  int dbg_min_trper; /* window of period offsets from settlement */
  int dbg_max_trper;
  int dbg_min_blockno;
  int dbg_max_blockno;
  int dbg_min_schedno; /* window of traced schedule lookups */
  int dbg_max_schedno;
  unsigned char dbg_clock_only;
  char dbg_on;
  char dbg_temp_off; /* nothing written, the prompt does not stop, watches checked */
  char dbg_jump_only;
  char dbg_intpay;
  char dbg_collars;
  char dbg_no_pause;
  char dbg_topdeal_only;
  char dbg_daughter_deal_cfs;
  char dbg_show_line_numbers;
  char dbg_show_meta;
  char dbg_define_collat_vars;
  char dbg_expr;
  char dbg_prepend_dealname;
  char dbg_stop_each_per;
  char dbg_name[63]; /* the last text of a dbgname_ formatter */
  long dbg_min_curdate; /* window of pay dates */
  long dbg_max_curdate;
  DBG_WATCH *dbg_watchp; /* newest first */
  struct CMOWDBG *dbg_cmowdbgp;
} DBG_INFO;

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

/* The number of ABS summary item types, and the deal's lists of items. */
#define CMO_N_ABSI_TYPES 800
#define CMO_N_ADVANCED_ABSI 12
typedef struct ABSI_REF {
  struct ABSI_REF *absiref_next;
  ABS_SUMMARY_INFO *absiref_absip; /* owned by the link */
} ABSI_REF;

typedef struct OCMO_DEALTREE_PARTITION OCMO_DEALTREE_PARTITION;

#define DEALREF_MAX_TRNAMES 100
#define DEALREF_MAX_PARENT_PIPS 100
#define DEALREF_MAX_PENDING 2
/* dealref_ref_type bits: the kinds of use of a child deal. */
#define DEALREF_TYPE_COLLAT 1
#define DEALREF_TYPE_DEFINE 2
#define DEALREF_TYPE_IMPORT 4
#define DEALREF_TYPE_PAYRULE 8
#define DEALREF_TYPE_POOLSCF 16
#define DEALREF_TYPE_MEGA 32
#define DEALREF_TYPE_CUSIP 64
#define DEALREF_TYPE_MAIN_COLLAT 128
/* A reference with one of these bits needs its child parsed (unless it is only IMPORT). */
#define DEALREF_TYPES_NEED_CHILD 0x5d

/* A reference from a deal to a child deal. */
struct DEALREF {
  DEALREF *dealref_next;
  char *dealref_dealname;
  unsigned char dealref_mode; /* 0 whole deal, 3 one tranche name, 2 several */
  unsigned char dealref_make_collat_tr;
  unsigned char dealref_cdp_use_af;
  unsigned char dealref_use_pricing;
  unsigned char dealref_deal_released;
  unsigned char dealref_ref_type;
  unsigned char dealref_inactive;
  short dealref_proc_rank;
  short dealref_curper_offset;
  CMO *dealref_cmop;
  CMO *dealref_parent_cmop;
  CMO *dealref_poolscf_cmop;
  OCMO_DEALTREE_PARTITION *dealref_dtpp;
  short dealref_n_pending_cmops;
  CMO *dealref_vpending_cmops[DEALREF_MAX_PENDING];
  int64_t dealref_use_child_first_paydate;
  int64_t dealref_cdp_date;
  char *dealref_trnames[DEALREF_MAX_TRNAMES];
  POOL_INFO *dealref_parent_pips[DEALREF_MAX_PARENT_PIPS + 1];
  struct TRANCHE *dealref_parent_pip_tranches[DEALREF_MAX_PARENT_PIPS + 1];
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

/* A schedule of the deal: dated values that rules, block keywords and
   shifting interest look up by date. */
typedef struct SCHED_ANCHOR {
  int sa_sched_offset; /* lookup cursor of the last date lookup */
  int sa_trigger;
  double sa_shortfall;
  struct SCHED_ANCHOR *sa_next;
  int sa_schedno; /* 1 upward in order of creation */
  int sa_groupno;
  char sa_name[21]; /* empty when known by number only; "@" form for long names */
  char sa_is_referenced; /* declared, or named by a rule */
  char sa_sched_has_0_val;
  char sa_values_ok; /* 0 TEST, 1 OK, 2 UPDOWN; 99 declared, values to come */
  char sa_collars_on_us;
  char sa_init_trigger;
  char sa_lastcdu_trigger;
  int sa_jumptype;  /* 990 SLIPPERY, 991 STICKY */
  int sa_schedtype; /* 0 untyped; 9100-9103 jump, 9150 balance, 9151 factor, 9152 amortization */
  int sa_accru_shortfall;
  double sa_cdu_shortfall;
  double sa_lastcdu_shortfall;
  long sa_shortfalldate;
  int sa_sched_n_vals;
  long *sa_sched_dates; /* owned unless sa_copy_of_vects */
  double *sa_sched_vals; /* owned unless sa_copy_of_vects */
  char sa_copy_of_vects;
  long sa_sched_enddate; /* the last date with a positive value, 0 when none */
  struct PAY_RULE *sa_prp_referenced;
  char sa_zero_head_done; /* loan records view it: it never moves again */
} SCHED_ANCHOR;

#define CMO_PARS_RDREC_RAW_SIZE 16385
#define CMO_N_SYSVAR_USED 40
#define CMO_N_UNIQ_STANDARDVARNO 58
#define CMO_N_CDOTEST 112
#define CMO_N_CDOTEST_TRIGNO 111

/* Tolerances a deal may set. */
#define CMO_N_TOLERANCES 19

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
  ARM_INFO *ipi_armp;         /* the pool's */
  CMO_PISERV_INFO *ipi_servp; /* the pool's */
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
/* A pool partition's collector of single-period pool flows, buffered for the
   caller's pool callback. */
typedef void (*CMO_POOLSCF_CF_FCN)(struct CMO *cmop, struct MB *pool_mbp, int ith_pool, struct POOL_INFO *pip,
                                   int pool_per);
/* The caller's progress report: (interface record, pool or none, phase 1 pools
   or 2 payment periods, count within the phase, top deal, present-value run,
   0, 0); non-zero asks the run to stop. */
typedef int (*CMO_LOAN_PROGRESS_FCN)(OCMO *ocmop, void *pip, int phase, int ith, int is_top, int pv_run, int zero1,
                                     int zero2);

/* The deal's part of an effective-collar search, alive for one search. The
   search's own speed vector (collars_vspeeds, collars_n_alloc cells) takes
   the speeds written past the end of a caller's vector. */
typedef struct CMO_COLLARS_CONTROL {
  OCMO_COLLARS_CONTROL *cmo_ocmo_collars_controlp;
  double collars_speed;
  double *collars_vspeeds;
  int collars_n_alloc;
} CMO_COLLARS_CONTROL;

#ifdef __cplusplus
#include <cstddef>
#include <type_traits>
/* The debugger state is a plain record whose fields keep their declared order. */
static_assert(std::is_trivially_copyable_v<DBG_INFO>);
static_assert(offsetof(DBG_INFO, dbg_min_trper) == 0);
static_assert(offsetof(DBG_INFO, dbg_max_schedno) < offsetof(DBG_INFO, dbg_clock_only));
static_assert(offsetof(DBG_INFO, dbg_clock_only) + 1 == offsetof(DBG_INFO, dbg_on));
static_assert(offsetof(DBG_INFO, dbg_stop_each_per) + 1 == offsetof(DBG_INFO, dbg_name));
static_assert(offsetof(DBG_INFO, dbg_name) < offsetof(DBG_INFO, dbg_min_curdate));
static_assert(offsetof(DBG_INFO, dbg_max_curdate) < offsetof(DBG_INFO, dbg_watchp));
static_assert(offsetof(DBG_INFO, dbg_watchp) < offsetof(DBG_INFO, dbg_cmowdbgp));
#endif

#endif /* OCMO_DEAL_CMO_SHELL_H */

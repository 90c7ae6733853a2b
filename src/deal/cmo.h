// The deal model: the deal record, its environment, thread control and the
// records of tranches and payment blocks. Records here are zeroed on
// allocation and copied bytewise, so they stay plain.
#ifndef OCMO_DEAL_CMO_H
#define OCMO_DEAL_CMO_H

#include <stdint.h>

#include "sys/portable.h"
#include "sys/commutil.h"
#include "api/ocmo.h"

struct DAYCOUNT;
struct BUSINESSDAY;
struct CMOISR;
typedef struct DEALREF DEALREF;

/* Scratch text buffers: the size of one, and the count in use above which a
   self-checking deal reports a leak. */
#define CMO_TMPBUFF 32770
#define CMO_TMPBUFF_MAX_IN_USE 8

typedef struct CMO_TMPBUFF_NODE {
  struct CMO_TMPBUFF_NODE *tmpb_nextp;
  char tmpb_text[CMO_TMPBUFF];
} CMO_TMPBUFF_NODE;

typedef struct CMOENV {
  signed char cmoenv_dont_set_sticky_per;
  CMO_TMPBUFF_NODE *cmoenv_tmpbuff_active;
  CMO_TMPBUFF_NODE *cmoenv_tmpbuff_recycle;
  int cmoenv_n_tmpbuffs;
} CMOENV;

typedef struct CMOTH_ENV {
  ORVEL_THLOCK cmoth_env_thlock;
  CMOENV *cmoth_env_cmoenvp;
  CMOERR *cmoth_env_cmoerrp;
} CMOTH_ENV;

typedef struct CMOTH_CTRL {
  char cmoth_ctrl_active;
  ORVEL_THLOCK cmoth_ctrl_thlock_USER_CALLBK_FCN;
  /* The first error of the deal tree: 1 parse, 2 run time; and its message. */
  int cmoth_ctrl_errkind;
  char *cmoth_ctrl_errmsgp;
} CMOTH_CTRL;

typedef int (*CMO_TRAP_ERRDIE_FCN)(CMO *cmop, void *userp, int errlevel, const char *errmsg1);

typedef struct INTRATE {
  struct DAYCOUNT *ir_daycountp;
} INTRATE;

typedef struct PAYBLOCK_STAGE {
  char pbs_paydd;
} PAYBLOCK_STAGE;

typedef struct PAYBLOCK {
  PAYBLOCK_STAGE pb_cdi_stages;
  PAYBLOCK_STAGE *pb_cur_stagep;
  struct BUSINESSDAY *pb_cur_businessdayp;
  INTRATE *pb_cur_intratep;
} PAYBLOCK;

typedef struct BLOCK_PCT {
  int bpct_blockno;
} BLOCK_PCT;

typedef struct TRANCHE {
  unsigned short t_entitled_per;
  BLOCK_PCT *t_binfop;
} TRANCHE;

typedef struct PAY_RULE {
  int pr_line_num;
} PAY_RULE;

typedef struct PAY_RULE_ARG {
  int pra_recnum;
} PAY_RULE_ARG;

/* A variable made by a DEFINE statement of the deal. */
typedef struct DEFINEDVAR {
  char *dv_name;
  char dv_active;
} DEFINEDVAR;

/* Records of other parts of the model that lookups by number hand back. */
typedef struct CLASS CLASS;
typedef struct SCHED_ANCHOR SCHED_ANCHOR;
typedef struct CMINDEX CMINDEX;
typedef struct CMO__GROUP CMO__GROUP;

struct CMO {
  /* error context */
  CMOERR *cmo_cmoerrp;
  CMOENV *cmo_cmoenvp;
  CMOTH_CTRL *cmo_thread_ctrlp;
  ORVELSYS cmo_orvelsys;
  char cmo_errdie_inprog;
  CMO_TRAP_ERRDIE_FCN cmo_trap_errdie_fcn;
  void *cmo_trap_errdie_userp;
  OCMOMISC_ALTERUSE *cmo_alterusep;
  OCMO_CURRENCY *cmo_deal_currencyp;
  char cmo_in_progress;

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

  /* run position */
  int cmo_curper;
  long cmo_cur_paydate;

  /* deal tree */
  char *cmo_dealname;
  CMO *cmo_where_is_mommy;
  CMO *cmo_where_is_matriarch;
  OCMO *cmo_assoc_ocmop;
  unsigned char cmo_mpi_state;
  DEALREF *cmo_parent_dealrefp;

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

  int cmo_nschedules;
  char cmo_orvel_app_spec;
  char cmo_random_error_off;
  int cmo_random_error_count;

  /* deal clock and the model's vectors */
  int cmo_settleper;
  int cmo_init_start_uservect_per;
  char cmo_actualactual_denom_method;
  char cmo_businessday_ignore_all;
  struct DAYCOUNT *cmo_cashflows_force_daycountp;
  struct BUSINESSDAY *cmo_cashflows_force_businessdayp;
  long cmo_current_deal_terminate_date;
  int cmo_ntranches;
  TRANCHE **cmo_vtranches;
  int cmo_nblocks;
  int cmo_n_vblocks;
  PAYBLOCK **cmo_vblocks;
  char cmo_is_mbspool;
  int cmo_dskio_ith_scenario;
  char cmo_allow_scen_cf_access;
};

#ifdef __cplusplus
#include <type_traits>
static_assert(std::is_trivially_copyable_v<CMO>);
static_assert(std::is_trivially_copyable_v<CMOENV>);
static_assert(std::is_trivially_copyable_v<CMOTH_CTRL>);
#endif

#endif /* OCMO_DEAL_CMO_H */

// Result stores and statistics: stored tranche results of a scenario,
// statistics requests, return-value buffers, snapshots and holdbacks.
#ifndef OCMO_DEAL_CMO_STORE_H
#define OCMO_DEAL_CMO_STORE_H

#include <stdint.h>

#include "sys/portable.h"
#include "sys/commutil.h"
#include "sys/datecalc.h"
#include "api/ocmo.h"
#include "deal/cmoloan.h"
#include "deal/cmo_index.h"
#include "deal/cmo_tranche.h"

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
#ifdef __cplusplus
#include <cstddef>
#include <type_traits>
// A work record is handed on as its first request and read back from it.
static_assert(std::is_standard_layout_v<CMOSTATS> && offsetof(CMOSTATS, cmostats_ocmot_statsparam) == 0,
              "CMOSTATS begins with its OCMOSTATS");
static_assert(std::is_trivially_copyable_v<OCMOSTATS> && std::is_trivially_copyable_v<CMOSTATS>);
#endif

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

#endif

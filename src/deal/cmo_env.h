// The environment of a family of deals: its file cache, scratch buffers,
// rate curves, rating agencies, exchange rates and thread control.
#ifndef OCMO_DEAL_CMO_ENV_H
#define OCMO_DEAL_CMO_ENV_H

#include <stdint.h>

#include "sys/portable.h"
#include "sys/commutil.h"
#include "sys/datecalc.h"
#include "api/ocmo.h"
#include "deal/cmoerr.h"
#include "deal/cmoloan.h"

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
  int ctrchk_need_check;
  int ctrchk_seqno;
  unsigned long ctrchk_ctrlno; /* 0: the file has no control record */
} CTRLNO_CHK;

/* The lines of an IDX index-history file, read once per environment; the
   cache is keyed on the full file name. */
typedef struct IDXFILE {
  char *idxfile_name;
  char *idxfile_filename;
  char **idxfile_v_lines; /* the header first; each cut after idxfile_rec_length characters */
  int idxfile_n_lines;
  int idxfile_skipped_lines; /* line number of the header in the file */
  int idxfile_rec_length;    /* header length plus 10 */
  CTRLNO_CHK idxfile_ctrchk;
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

/* A rating agency known to a family of deals; its position in the
   environment's table numbers it for ratings and watches. */
typedef struct RATING_AGENCY {
  char *rating_codestr;
  char *rating_namestr;
  char *rating_short_namestr;
  char *rating_idl_codestr;
  char *rating_cop_name;
} RATING_AGENCY;

struct MB;

/* The thread-side assumptions of a deal running on threads: the deep copy in
   force, the saved set of its five sub-record pointers, and a byte copy of
   the copy that records the counts its vectors were made for. */
typedef struct CMOTH_CFASSUM {
  CFASSUM *cmoth_cfassum_activep;
  CFASSUM *cmoth_cfassum_ptrp;
  CFASSUM cmoth_cfassum_length;
} CMOTH_CFASSUM;

/* The student-loan transfer pool records, one per transfer status. */
#define CMO_N_STLTSF_POOL_MBPS 4

/* One worker environment: what a thread must not share with others. */
typedef struct CMOTH_ENV {
  ORVEL_THLOCK cmoth_env_thlock;
  char cmoth_env_initzed;
  CMOENV *cmoth_env_cmoenvp;
  CMOERR *cmoth_env_cmoerrp;
  CMOTH_CFASSUM *cmoth_env_cfassump;
  struct MB *cmoth_env_pool_mbp;
  struct MB *cmoth_env_shifted_pool_mbp;
  struct MB *cmoth_env_freq_sm_pool_mbp;
  struct MB *cmoth_env_util_mbp;
  struct MB **cmoth_env_v_stltsf_pool_mbps; /* CMO_N_STLTSF_POOL_MBPS */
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
  pthread_mutex_t cmoth_ctrl_mutex_cmoenv_trtypes_idl; /* the list of valid tranche types */
  pthread_mutex_t cmoth_ctrl_traverse_mutex;
  pthread_cond_t cmoth_ctrl_traverse_cond;
  ORVEL_THLOCK cmoth_ctrl_thlock_chlist;
  /* Per thread: the deal it was first connected for, and its environment. */
  ORVEL_THREAD_KEY_T cmoth_ctrl_thread_cmop;
  ORVEL_THREAD_KEY_T cmoth_ctrl_thread_envp;
  char cmoth_ctrl_errdie_raised; /* a worker raised an error */
} CMOTH_CTRL;

/* Dated exchange rates of one currency pair; the currencies are the
   environment's. */
typedef struct FOREX_DATA {
  int forexdata_forexno;
  OCMO_CURRENCY *forexdata_curr_from;
  OCMO_CURRENCY *forexdata_curr_to;
  int forexdata_stale;
  int forexdata_n_rates;
  long *forexdata_v_dates;
  double *forexdata_v_rates;
  int forexdata_n_sum;
  double forexdata_known_rate;
  long forexdata_known_cdudate;
  char forexdata_is_from_matriarch;
} FOREX_DATA;

/* Rows of pair records by currency index; [i][j] converts i into j. */
typedef FOREX_DATA ***FOREX_TABLE;

typedef struct OCMO_FOREX {
  int forex_n_currencies;
  int forex_max_forexno;
  FOREX_TABLE forex_table;
} OCMO_FOREX;

/* A currency data file of the environment. */
typedef struct CURRDATA {
  struct CURRDATA *currdata_next;
  char *currdata_fn;
  struct DATAPIPE *currdata_datapipe;
  int currdata_curr_code_fldno;
  int currdata_curr_num_fldno;
  int currdata_curr_name_fldno;
  int currdata_curr_symb_local_fldno;
  int currdata_curr_symb_intl_fldno;
  int currdata_curr_w_symb_local_fldno;
  int currdata_curr_w_symb_intl_fldno;
  int currdata_curr_symb_precedes_fldno;
} CURRDATA;

#ifdef __cplusplus
#include <cstddef>
#include <type_traits>
static_assert(std::is_trivially_copyable_v<XENV>);
static_assert(std::is_trivially_copyable_v<CMOTH_CTRL>);
static_assert(std::is_trivially_copyable_v<RATE_CURVE>);
#endif

#endif

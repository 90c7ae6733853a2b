// Frozen copies of a deal's run-time state: what the class present values,
// the holdbacks, the period mode and what-if triggers run forward from and
// come back to.
#ifndef OCMO_DEAL_CMOSTATE_H
#define OCMO_DEAL_CMOSTATE_H

#include <cstddef>
#include <type_traits>

#include "deal/cmo.h"

/* One pool of a snapshot. */
typedef struct CMOSTATE_POOL {
  double cmostate_pool_curbal;
  MBWORK *cmostate_pool_workp; /* owned by the snapshot */
} CMOSTATE_POOL;

typedef struct CMOSTATE_TRIGGER {
  int trig_effective_flag;
  int trig_curper;
  double trig_testval_curval;
  double trig_targetval_curval;
  double trig_trigval_curval;
  double trig_collatper_trigval;
  double *trig_miscval_v_curval;
  double *trig_miscval_v_collatper_trigval;
  int trig_n_miscvals; /* cells of the two vectors */
} CMOSTATE_TRIGGER;

typedef struct CMOSTATE_HLEG {
  int hleg_optpmt_calculated;
  double hleg_amt_unpaid;
} CMOSTATE_HLEG;

typedef struct CMOSTATE_EXPENSE {
  double exp_curdue_amt;
  double exp_curpaid_amt;
  double exp_unpaid_amt;
} CMOSTATE_EXPENSE;

typedef struct CMOSTATE {
  int cmostate_allocsize_pools;
  char *cmostate_tranches;
  char *cmostate_blocks;
  char *cmostate_classes;
  CMOSTATE_POOL *cmostate_pools;
  char *cmostate_groups;
  double *cmostate_symvar_vals;
  OPTR_STATUS *cmostate_optredeems;
  struct CMOSTATE **cmostate_daughter_cmostates;
  double cmostate_bondvalue;
  char *cmostate_schedules;
  char *cmostate_indexes;
  double *cmostate_credit_curvals;
  char *cmostate_cred_claim_buckets;
  char *cmostate_deal;
  AGG_UNION *cmostate_aggunions_list[CMO_N_AGGUNION_KINDS];
  CMOSTATE_HLEG *cmostate_hlegs;
  CMOSTATE_TRIGGER *cmostate_triggers;
  CMOSTATE_EXPENSE *cmostate_expenses;
  double *cmostate_pbshfdelays;
  /* The counts each section was made for: a freeze or thaw never goes past
     them, even against a deal whose shape changed since. */
  int cmostate_n_tranches, cmostate_n_blocks, cmostate_n_classes, cmostate_n_groups;
  int cmostate_n_symvars, cmostate_n_optredeems, cmostate_n_aggunions[CMO_N_AGGUNION_KINDS];
  int cmostate_n_index_bytes, cmostate_n_credit_vals, cmostate_n_claim_buckets;
  int cmostate_n_hlegs, cmostate_n_triggers, cmostate_n_expenses, cmostate_n_pbshfdelays;
  int64_t cmostate_n_group_bytes;
} CMOSTATE;

static_assert(std::is_trivially_copyable_v<CMOSTATE>);

/* Snapshots: made for the deal's shape of the moment, frozen into and thawed
   from any number of times. */
CMOSTATE *cmcpy_malloc_mod(CMO *cmop, CMOSTATE *cmostatep);
void cmcpy_freeze(CMO *cmop, CMOSTATE *cmostatep);
void cmcpy_thaw(CMO *cmop, CMOSTATE *cmostatep);
void cmcpy_free_mod(CMO *cmop, CMOSTATE **loc_cmostatep, int need_free_struct);
void cmcpy_malloc_cmostate_pools(CMO *cmop, CMOSTATE *cmostatep, int npools);
CMOSTATE_TRIGGER *cmcpy_malloc_cmostate_trigger(CMO *cmop);
void cmcpy_free_cmostate_trigger(CMO *cmop, CMOSTATE_TRIGGER **loc_cs_trigp);
void cmcpy_freeze_cmostate_trigger(CMO *cmop, CMOSTATE_TRIGGER *cs_trigp);
void cmcpy_thaw_cmostate_trigger(CMO *cmop, CMOSTATE_TRIGGER *cs_trigp);

#endif

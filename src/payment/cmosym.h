// Pool rate and age helpers of the collateral symbols, and the switch that
// runs part of a projection on the schedule alone.
#ifndef OCMO_PAYMENT_CMOSYM_H
#define OCMO_PAYMENT_CMOSYM_H

#include "deal/cmoiface.h"
#include "deal/cmoutil.h"

/* The pool's rate for the current period (annual percent): gross or net of
   servicing, before a rate modification with unmodified. With wp the
   calculator's state at w_cur_per (run mode), else the pool record. */
double cm_eval_pool_rate(CMO *cmop, POOL_INFO *pip, MB *mbp, MBWORK *wp, int grossrate, int unmodified);
/* The pool's age in months at the deal's start. */
int cm_cur_age_at_pars(CMO *cmop, POOL_INFO *pip);
/* 1 for a collateral symbol of the scheduled-amortisation kind, else 0. */
int cm_loansym_scham_type(int loan_sym);
/* 1 and the pre-modification rate of symbol 181 or 182 in *loc_result while
   a rate modification is active, else 0. */
int cm_eval_loan_arm_premod(CMO *cmop, POOL_INFO *pip, MBWORK *wp, int sym_num, double *loc_result);

/* cmo_reset_assum_no_activity (deal/cmoiface.h) switches the activity off and on. */
/* The activity counts of the assumptions in force and the deal, into a
   save record (its in-use flag untouched). */
void cmo_copy_cfassum_no_activity(CMO *cmop, SAVE_CFASSUM_NO_ACTIVITY *save_cfassump);
/* Limits the index forecasts to the deal's need date (mode 0) or puts the
   previous limits back (any other mode), in the plain or the present-value
   class slot. */
void cmo_trim_forecast_vects(CMO *cmop, int mode, int for_pv_class);

#endif  // OCMO_PAYMENT_CMOSYM_H

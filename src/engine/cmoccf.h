// The collateral run of a deal: pools run over all periods or one period at
// a time, cash assets, redemptions with accrued interest.
#ifndef OCMO_ENGINE_CMOCCF_H
#define OCMO_ENGINE_CMOCCF_H

#include "deal/cmoutil.h"

/* ---- cash assets ---- */
/* One period of a CASH pool into its MB: 0 when computed, 2 when the pool
   has no flow in that period. */
int cm_cash_calcflow_one_per(CMO *cmop, POOL_INFO *pip, MB *mbp, int ith_coup);
/* A CASH pool over a whole run: period 1 only; returns 1. */
int cm_cash_calcflows(CMO *cmop, POOL_INFO *pip, MB *mbp);

/* ---- redemption of a pool ---- */
/* What one pool's redemption calls share; the caller owns it. */
typedef struct CM_REDEEM_INFO {
  int redeem_pure_io;
  double redeem_defbal_liq; /* out: defaulted balance liquidated */
  double redeem_defbal_rec; /* out: recovery on it */
  MBWORK *redeem_wp;        /* read when no balance vector is passed */
} CM_REDEEM_INFO;

/* apply_proceed 0 values the redemption of the pool at collateral period
   ncoups at price (a fraction, 1 par) and returns the proceeds; otherwise
   books mb_termin_proceeds into that period and returns them. */
double cm_redeem_collat(CMO *cmop, POOL_INFO *pip, MB *mbp, double *vbalance, int ncoups, double price,
                        int redeem_begin_bal, int apply_proceed, CM_REDEEM_INFO *redp);
/* Interest accrued on the pool from its last pay date up to redeem_date. */
double cm_compute_redeem_with_accruedint(CMO *cmop, POOL_INFO *pip, int ncoups, long redeem_date);

/* ---- pool cash flows handed to the caller ---- */
/* A pool's flows of one transaction period (sold, redeemed, terminated,
   traded), filled by the caller of the transaction hand-overs. */
typedef struct CM_POOL_CF {
  int poolcf_zero_bals;      /* balances after the transaction are zero: not reported */
  int poolcf_skip_cash_asset; /* a cash pool is not reported */
  double poolcf_princpmt;    /* principal paid (a sale or redemption: the proceeds) */
  double poolcf_intpmt;      /* interest paid (a redemption: the accrued interest) */
  double poolcf_liq_amt;     /* defaulted balance liquidated */
  double poolcf_recov_amt;   /* amount recovered */
} CM_POOL_CF;

/* The pool's own internal record (and utility record), made from the shared
   placeholder it holds, or empty, on first use. */
PI_INTERNAL_UTIL *cm_own_piinternal_util(CMO *cmop, POOL_INFO *pip);

/* Creates, resets or frees the pool's saved cash-flow information at the
   start of a pool run, as the deal's optional redemptions need it. */
void cm_init_pipoolcf_info(CMO *cmop, POOL_INFO *pip);
void cm_save_pipoolcf_info(CMO *cmop, POOL_INFO *pip, MB *mbp, int first_per, int last_per);
/* Hands pool periods first..last of mbp to the caller's pool callback; in
   time-series mode a range from 0 is handed over once, as period 0, with
   its length in mb_timeseries_actual_remterm. */
void cm_provide_pool_cashflows(CMO *cmop, POOL_INFO *pip, MB *mbp, int ith_pool, int first_per, int last_per,
                               int timeseries_mode);
/* The period of a collateral transaction (ith_pool 0: found in the list). */
void cm_provide_transact_pool_cashflows(CMO *cmop, POOL_INFO *pip, int ith_pool, CM_POOL_CF *poolcfp);
void cm_provide_optr_transact_pool_cashflows(CMO *cmop, POOL_INFO *pip, int ith_pool, int collatper,
                                             CM_POOL_CF *poolcfp);
/* Reverse-mortgage values of the work record's current period into the
   environment's loan cash-flow vectors. */
void cm_update_cmoenv_loancf(CMO *cmop, POOL_INFO *pip, MBWORK *wp, CM_POOL_CF *poolcfp);

/* ---- pool flows after the calculation ---- */
/* What one pool run hands the steps after its calculation, and what they
   leave for the termination hand-over once the pool is in its groups. */
typedef struct CM_POOLCF_AFTER {
  /* in */
  int ith_pool;
  double prn_frac, int_frac;
  int pure_io;
  int notional_from_override;
  int skip_group;   /* the pool runs at 100 SMM for a skipped group */
  MB *pool_mbp;     /* flows by pool period */
  MB *shifted_mbp;  /* by collateral period; pool_mbp without a shift */
  /* in and out: the pool's collateral periods, cut at the termination */
  int n_coups;
  /* out */
  int raw_ncoups;    /* before the termination cut */
  int redeem_ncoups; /* last period whose proceeds are computed */
  int terminating;   /* the deal terminates within the pool's life */
  int termin_pool_per, last_pool_per;
  CM_REDEEM_INFO redeem;
} CM_POOLCF_AFTER;

/* Termination proceeds, notional balances and the deal's share of the
   balances, accrued interest, the hand-over to the pool callback and the
   termination payment, in this order. */
void cm_poolcf_after_calc(CMO *cmop, POOL_INFO *pip, CM_POOLCF_AFTER *runp);
/* The pool's balance path kept for prepayment symbols. */
void cm_poolcf_keep_prepay_symbol_bals(CMO *cmop, POOL_INFO *pip, CM_POOLCF_AFTER *runp);
/* The termination period handed to the caller once the pool is in its
   groups. */
void cm_poolcf_termin_handover(CMO *cmop, POOL_INFO *pip, CM_POOLCF_AFTER *runp);
/* Adds a pool's accrued interest into its group and its subset groups. */
void cm_update_group_accruedint_from_assets(CMO *cmop, POOL_INFO *pip, MB *mbp, double accruedint);

/* ---- zero-prepayment bond values and scheduled WALs ---- */
/* All of a pool's bond-value factors from start_per on: the additional
   records, then the main one. */
void cmo_calc_bv_factors(CMO *cmop, POOL_INFO *pip, int start_per);
/* One record's factors (the main one when n_addl_bvi is below 1). */
void cm_calc_bv_factors(CMO *cmop, POOL_INFO *pip, int start_per, int n_addl_bvi, int ith_addl_bvi);
/* Present-value factors at zero prepayment into v0psa_factors; returns the
   pool MB's period count. */
int cmo_0psa_bondval(CMO *cmop, POOL_INFO *pip, BVINFO *bvip, double *v0psa_factors, int start_per);
/* The group's bond-value record addl_no: its own (a new one appended with
   addnew), else the first its parents have; none when none has one. */
BVINFO *cm_get_group_bvip(CMO *cmop, CMO__GROUP *groupp, int addl_no, int addnew);
/* The pool's scheduled weighted average lives by period. */
void cmo_calc_start_sched_cf_wals_vect(CMO *cmop, POOL_INFO *pip);
/* Cells of a pool's factor and WAL vectors: periods 0 to 1236, or the run's
   vector size where a caller's maximum makes runs longer. */
int cm_bv_vect_cells(CMO *cmop);

/* ---- run set-up ---- */
/* Gives child the parent's index forecasts and marks the parent. */
void cm_propagate_index_down(CMO *parent_cmop, CMO *child_cmop);
/* 1 when the run's scenario may use the optimal pool list. */
int cm_plain_prep_scen(CMO *cmop);
/* Lengthens the run's terms and last period after the pools ran. */
void cm_adjust_lastper_remterms(CMO *cmop, int remterm_extension);

/* ---- whole-run driver ---- */
/* Runs every pool of the deal over all periods into its groups; gives the
   run's collateral periods. */
int cmo_collat_cf(CMO *cmop, CMO_ISPEED_FCN ispeed_fcn, int do_calc_cashflows);
/* Brings a child deal's clock and balances to the parent's position. */
void cm_init_child_known_cf(CMO *top_cmop, CMO *child_cmop);

/* ---- one pool over all periods ---- */
/* Runs one pool over all periods and adds it into its groups; gives its
   period count, or -1 when the caller's progress callback asks to stop. */
int cmo_collat_cf_1pool(CMO *cmop, CMO_ISPEED_FCN ispeed_fcn, int ith_pool, POOL_INFO *pip, MB *pool_mbp,
                        int do_calc_cashflows, int prev_max_ncoups);
/* Catch-up of an agency pool's scheduled factor into period 1. */
void cm_schedfactor_poolcf(CMO *cmop, POOL_INFO *pip, MB *pool_mbp);
/* 1 when the pool runs at 100 SMM because its group is left out of the run. */
int cm_need_run_100smm_for_skip_group(CMO *cmop, POOL_INFO *pip, int *loc_pure_io);
void cm_set_group_delinq_on_default_used(CMO *cmop, POOL_INFO *pip);
/* Zeroes the deal's current-balance table, made on first use. */
void cm_zero_deal_vcurbal(CMO *cmop);

/* ---- the payment loop's collateral ---- */
/* Sets and gives the collateral period of the current payment period. */
int get_collatper(CMO *cmop);
/* One collateral period of a deal in payment-to-payment mode. */
void cm_pmt_to_pmt_collat_cf(CMO *cmop);
/* Adds (reverse 0) or takes back (1) the period's losses in a group's totals. */
void cm_update_group_delinq_accum_etc(CMO *cmop, CMO__GROUP *groupp, int reverse);
/* Scales a reverse-mortgage pool's working amounts. */
void cm_update_pip_by_recollat_fac(CMO *cmop, POOL_INFO *pip, double recollat_fac);

#endif

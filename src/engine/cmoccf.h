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

#endif

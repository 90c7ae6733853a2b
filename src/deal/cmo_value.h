// Values shared by the deal's records: a number given directly or by a
// formula, an interest rate with its day count and business-day rule, and a
// tolerance a deal may set.
#ifndef OCMO_DEAL_CMO_VALUE_H
#define OCMO_DEAL_CMO_VALUE_H

/* A number given directly or by a formula. */
typedef struct EXPRDBL {
  double exprdbl_dblval;
  char *exprdbl_toptkn;
  unsigned char exprdbl_eval_inprog_count; /* evaluations in progress */
} EXPRDBL;

typedef struct INTRATE {
  double ir_rate;
  char *ir_rate_expr;
  struct DAYCOUNT *ir_daycountp;
  struct BUSINESSDAY *ir_businessdayp;
} INTRATE;

/* A tolerance a deal or tranche overrides, by a constant or a formula. */
typedef struct CMO_TOLERANCE {
  double tol_val; /* 0 when a formula is given */
  double tol_val_at_issue;
  char *tol_toptkn;
  int tol_toptkn_evaluated; /* 1: tol_toptkn_val may be reused */
  double tol_toptkn_val;
} CMO_TOLERANCE;

#endif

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

typedef struct CMO_TOLERANCE {
  char *tol_toptkn;
  double tol_value;
} CMO_TOLERANCE;

#endif

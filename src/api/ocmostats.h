/* Statistics records a caller sees: the statistics parameters of a tranche
   (a STATSPARAM), which a caller may keep and value again, their index
   values and forward part, the horizon of a statistics call and the result
   details. Compiles as C and as C++. */
#ifndef OCMO_API_OCMOSTATS_H
#define OCMO_API_OCMOSTATS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Index values by coupon; entry k belongs to coupon k. */
typedef struct OCMOSTATS_IDXVAL {
  struct OCMOSTATS_IDXVAL *ocmostats_idxval_next;
  int ocmostats_idxval_indextype; /* 9990 the tranche's coupon index, 9989 its floors */
  int ocmostats_idxval_nrates;
  double *ocmostats_idxval_vrates;
} OCMOSTATS_IDXVAL;

/* The area is the library's: it keeps average-life accumulations there,
   which a caller reads through the statistics queries. */
typedef struct OCMOSTATS_FORWARD {
  int ocmostats_forward_days_till_nxtpay;
  char ocmostats_forward_addlinfo[256];
} OCMOSTATS_FORWARD;

/* A statistics request (STATSPARAM); further forward settlement dates chain
   from ocmostats_next. Dates are yyyymmdd. */
typedef struct OCMOSTATS {
  struct OCMOSTATS *ocmostats_next;
  long ocmostats_settle_date;
  long ocmostats_settle_date_orig;
  int ocmostats_settle_adj_ndays_prev;
  int ocmostats_settle_adj_ndays_next;
  int ocmostats_n_cashflows;
  double *ocmostats_vcashflow;  /* borrowed */
  double *ocmostats_vprincipal; /* borrowed */
  long *ocmostats_vpaydates;
  long *ocmostats_vidxdates;
  void **ocmostats_vaddl_pmt_info; /* borrowed */
  int ocmostats_daycount_method;
  int *ocmostats_vdaycount_methods;
  int ocmostats_actact_accrual_end;
  double ocmostats_py_basis_bal;
  double ocmostats_py_basis_face;
  double ocmostats_accruedint;
  int ocmostats_entitled_per;
  int ocmostats_tranche_pseudo_type;
  int ocmostats_dm_indextype;
  int ocmostats_coupon_index_lag;
  OCMOSTATS_IDXVAL *ocmostats_idxvalp;
  OCMOSTATS_FORWARD *ocmostats_forwardp;
} OCMOSTATS;

/* Horizon of the statistics. */
typedef struct OCMOSTATS_HORIZON {
  long ocmostatshorizon_date;
  double ocmostatshorizon_princ;
  double ocmostatshorizon_int;
} OCMOSTATS_HORIZON;

/* Why a statistic came out as it did: type 0 found (value the result), 1 below
   the searched range, 2 above it (value the bound reached), 3 no solution. */
typedef struct OCMOT_DETAIL {
  int ocmotdtl_type;
  double ocmotdtl_value;
} OCMOT_DETAIL;

#ifdef __cplusplus
}
#endif

#endif /* OCMO_API_OCMOSTATS_H */

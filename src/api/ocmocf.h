/* Public interface: the cash-flow run of a loaded deal, its speed callbacks
   and speed conversion. Compiles as C and as C++; included by ocmo.h. */
#ifndef OCMO_API_OCMOCF_H
#define OCMO_API_OCMOCF_H

#include "api/ocmo.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Storage type that keeps no tranche results. */
#define OCMOCFS_NOWHERE (-1)
/* Speed types with a name of their own. */
#define OCMOSPDT_VORIGAGGSMM 26
#define OCMOSPDT_PPMDL_PRICING 50
#define OCMOSPDT_VSCRIPT 80

/* Runs one scenario: speeds speed_vect[1..n_speeds] of speed_type, or the
   caller's per-pool speed_fcn; index_fcn asked for index forecasts; results
   kept as cashflow_storagetype says (a tranche number or OCMOCFS_*).
   dummy_ptr is not read. Errors go through ocmo_errinfo. */
void ocmo_cashflows(OCMO *ocmop, long settle_date, int speed_type, int n_speeds, double *speed_vect,
                    OCMO_SPEED_FCN speed_fcn, OCMO_INDEX_FCN index_fcn, int cashflow_storagetype, char *dummy_ptr);
/* Markers and the empty speed callback of a run. */
void ocmo_cashflows_dummy_prepay_fcn(OCMO *ocmop, void *pip, int ith_pool, int collat_curmonth, int n_speeds,
                                     double *vspeeds);
void ocmo_cashflows_dummy_index_fcn(OCMO *ocmop, int ith_index);
void ocmo_dummy_speed_fcn(OCMO *ocmop, void *pip, int ith_pool, int collat_curmonth, int n_speeds, double *vspeeds);
/* The monthly prepayment rate that speed, given in from_speed_type, means for
   the pool at period curper; 9999999 when it cannot be told. to_speed_type is
   not read. */
double ocmo_convert_prep_rate(OCMO *ocmop, void *pip, int from_speed_type, int to_speed_type, double speed,
                              int curper);

#ifdef __cplusplus
}
#endif

#endif /* OCMO_API_OCMOCF_H */

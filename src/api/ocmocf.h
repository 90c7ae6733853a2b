/* Public interface: the cash-flow run of a loaded deal and its speed
   callbacks. Compiles as C and as C++; included by ocmo.h. */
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

/* Markers and the empty speed callback of a run. */
void ocmo_cashflows_dummy_prepay_fcn(OCMO *ocmop, void *pip, int ith_pool, int collat_curmonth, int n_speeds,
                                     double *vspeeds);
void ocmo_cashflows_dummy_index_fcn(OCMO *ocmop, int ith_index);
void ocmo_dummy_speed_fcn(OCMO *ocmop, void *pip, int ith_pool, int collat_curmonth, int n_speeds, double *vspeeds);

#ifdef __cplusplus
}
#endif

#endif /* OCMO_API_OCMOCF_H */

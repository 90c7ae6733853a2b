// Pricing and statistics: tranche statistics from run results.
#ifndef OCMO_ANALYTICS_BOND_H
#define OCMO_ANALYTICS_BOND_H

#include "deal/cmoutil.h"

/* Tranche numbers of statistics that belong to no stored tranche. */
#ifndef OCMO_TRANCHE_CF_OVERRIDE
#define OCMO_TRANCHE_CF_OVERRIDE (-999) /* caller-given cash flows */
#endif
#define CMO_STATS_FROM_STATSPARAM (-998)
#ifndef OCMO_DAYCOUNT_VECTOR
#define OCMO_DAYCOUNT_VECTOR 7 /* a day-count method per period */
#endif

/* Cells of every per-period statistics vector (auxiliary vectors, per-period lives). */
#define CMO_STATS_VECT_CELLS 1237

/* ---- the tranche's cash-flow vector set ---- */
/* special_options of cmo_make_tranche_utilmb */
#define CMO_UTILMB_FROM_USERVECT_PER 0x1  /* coupon 0 at the deal's first user-vector period */
#define CMO_UTILMB_IGNORE_ABPD_CFS 0x2    /* nothing after the tranche's ABPD maturity */
#define CMO_UTILMB_FROM_STARTPER 0x4      /* periods from the start period folded into coupon 1 */
#define CMO_UTILMB_OWN_ORIGBAL 0x8        /* ratio 1; history on its own original balances */
#define CMO_UTILMB_SMALL_FACE_IS_FACE 0x10 /* a face of 0 to 0.01 is a face */
/* Packs the stored periods of tranche ith_tranche, for face_amount (0.01 or
   less: the whole tranche) and the percentages of principal and interest,
   into the deal's (the thread's) utility MB, the payment dates into
   cmo_util_vpayment_dates. *loc_face_ratio receives the face ratio. The MB
   stays the deal's. */
MB *cmo_make_tranche_utilmb(CMO *cmop, int ith_tranche, double face_amount, double pct_princ, double pct_int,
                            int special_options, FOREX_DATA *forex_datap, double *loc_face_ratio);

/* ---- statistics settings and results kept in the deal ---- */
/* action 1 switches auxiliary vector type on (allocating it zeroed when
   missing) and returns it; 2 switches it off and releases it; 0 switches
   it off and keeps it. Only action 1 returns a vector. */
double *cm_setup_stats_calc_aux_vects(CMO *cmop, int aux_vect_type, int action);
/* Stores a result detail: item 0 yield, 1 spread, 2 discount margin, 3
   bond-equivalent discount margin; a negative item stores nothing. */
void cm_set_ocmot_result_detail(CMO *cmop, int itemno, int type, double value);
/* Day-count method and business-day record for statistics of the deal's
   current tranche; *loc_need_free_businessdayp 1 means the caller frees it. */
void cmo_stats_calendar_methods(CMO *cmop, MB *mbp, int *loc_daycount_method, BUSINESSDAY **loc_businessdayp,
                                int *loc_need_free_businessdayp);

/* The payment block of a tranche's block share, or null without a share;
   a number outside the deal's blocks is a block error. */
PAYBLOCK *cm_stats_tranche_blkp(CMO *cmop, TRANCHE *trp);

/* ---- one evaluation of a tranche's cash flows ---- */
/* The root-finder callback: sysp is the deal; evaluates in the deal's
   cmo_stats_docalc_mode. */
double cmo_stats_docalc(void *sysp, double inp_val);
double cmo_stats_docalc_per(void *sysp, double inp_val, int init_per);
/* Walks vcashflow coupon by coupon along the tranche's pay dates from
   anchor_date and reduces it by calc_mode: 0 price at a yield, 1 duration
   sum, 2 convexity sum, 4 (1002, 1003) average life; 9999999 when undefined. */
double cmo_stats_docalc_using_calendar(CMO *cmop, TRANCHE *trp, int calc_mode, long anchor_date, int ncoups_remain,
                                       int daycount_method, BUSINESSDAY *businessdayp, double *vcashflow,
                                       MB *cf_mbp, double inp_val, int freq, int days_till_nxtpay,
                                       int discount_on_yldcrv, int init_per);

/* ---- price and yield ---- */
/* typ 1: the full price (amount) at yield_price; typ 0: the yield at the
   full price yield_price. 9999999 when undefined, with the result detail. */
double cmo__price(CMO *cmop, int trno, int typ, int spread_over_yldcrv, double yield_price, double accrued_int,
                  double basis_bal, double total_bal);

/* ---- duration, convexity, average life, lockout and net money ---- */
double cmo__moddurn(CMO *cmop, MB *mbp, double price, double yield);
double cmo__convexity(CMO *cmop, MB *mbp, double price, double yield);
double cmo__calc_wal(OCMO *ocmop, MB *mbp, double yield, int calc_addl_wal_types);
void cmo__lockout(MB *mbp, int *loc_lockout, int *loc_princmatur, int *loc_matur);
void cmo__netmoney(CMO *cmop, int ith_tranche, double face_amt, double price100, double *loc_curbal,
                   double *loc_princ_amt, double *loc_int_amt, double *loc_cost_amt);
/* Yields to the call and put dates of a single bond at the full price
   agg_price (an amount) of face_amt; nothing without bond data. */
void cmo__bond_yield_to_opt(CMO *cmop, PIBOND_INFO *pibondp, double agg_price, double face_amt);

/* ---- the caller's yield curve ---- */
/* The curve's yield at maturity (years) under the interface record's spread
   method: interpolated or at the nearest node, flat beyond the ends.
   *loc_period is where the node search starts and gets the node used;
   *loc_used_maturity the maturity read. Method 5 gives the explicit yield
   and sets neither. */
double cmo_yldcrv_yield_at_maturity(CMO *cmop, const double *yldcrv_nodes, const double *yldcrv_vals, int n_nodes,
                                    double maturity, double *loc_used_maturity, int *loc_period);
/* On the line through nodes hi_yldcrv - 1 and hi_yldcrv, also outside them. */
double yldcrv_yield_interp(const double *yldcrv_nodes, const double *yldcrv_vals, double maturity, int hi_yldcrv);
/* The average life that the record's spread method takes as maturity. */
double cm_yldcrv_spread_wal_maturity(OCMO *ocmop);
/* Forgets the additional payments of the last statistics, in the record
   and in its first STATSPARAM when that lent them from the deal. */
void cm_reset_ocmo_util_vaddl_pmt_info(OCMO *ocmop);

#endif  // OCMO_ANALYTICS_BOND_H

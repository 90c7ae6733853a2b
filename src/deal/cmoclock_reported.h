// A tranche's update months: the record of reported fields kept for each
// history month, the history vectors that hold them, and the replay of the
// older update files that fills them, newest month first.
#ifndef OCMO_DEAL_CMOCLOCK_REPORTED_H
#define OCMO_DEAL_CMOCLOCK_REPORTED_H

#include "deal/cmoutil.h"

#ifdef __cplusplus

/* Marks of a reported value: none reported, and a payment reported as zero
   (which differs from none). */
constexpr double CM_NOT_REPORTED = 8888888;
constexpr double CM_REPORTED_ZERO = 1e-20;

/* A tranche's stored record of a history month; null outside its vectors. */
inline DSKIO_FIELDS *cm_tr_hist_record(TRANCHE *trp, int ith_month) {
  if (!trp->t_hist_vdskioflds || ith_month < 0 || ith_month >= trp->t_n_hist_alloc)
    return nullptr;
  return &trp->t_hist_vdskioflds[ith_month];
}

/* One tranche's record of one update month, and the record of the next
   later month that this month completes (null when none). */
void cm_calc_t_dskiofld(CMO *cmop, TRANCHE *trp, DSKIO_FIELDS *dskiofldsp, DSKIO_FIELDS *prev_dskiofldsp,
                        int ith_month, int prev_ith_month, int cur_cdu_per);
/* The month's distribution row replaces the fields it covers. */
void cm_t_dist_to_dskiofld(CMO *cmop, TRANCHE *trp, DSKIO_FIELDS *dskiofldsp);
/* The reported coupon when reported and above 0, else 0. */
double cm_reported_tranche_cdu_coupon(CMO *cmop, TRANCHE *trp);
/* Sum of one reported value over a class tranche's class, or 8888888. */
double cm_calc_tr_pseudo_class_reported_pmt(CMO *cmop, TRANCHE *trp, int reported_type, int cur_cdu_per);

/* Between the kinds of tranche: whether the reported coupon replaces the
   computed one, and a reported amount moved to the latest update's
   ORIGBAL_REDUCED_TO reduction. */
bool cm_tr_uses_reported_coupon(CMO *cmop, TRANCHE *trp);
double cm_scale_tr_reported_amt(CMO *cmop, TRANCHE *trp, double amt);
/* Tranches without block pieces, and IRR, expense and hedge tranches. */
void cm_calc_t_dskiofld_no_blocks(CMO *cmop, TRANCHE *trp, DSKIO_FIELDS *dskiofldsp, int ith_month);
void cm_calc_t_dskiofld_hedge_leg(CMO *cmop, TRANCHE *trp, DSKIO_FIELDS *dskiofldsp);
void cm_calc_t_dskiofld_combination(CMO *cmop, TRANCHE *trp, DSKIO_FIELDS *dskiofldsp,
                                    DSKIO_FIELDS *prev_dskiofldsp, int ith_month, int prev_ith_month);

/* History vectors and the month saves */
int cm_save_hist_tr_info(CMO *cmop, TRANCHE *trp, int force_recalc);
void cm_alloc_hist_pmts(CMO *cmop, TRANCHE *trp, PAYBLOCK *blkp);
void cm_fill_t_hist_vreported(CMO *cmop, TRANCHE *trp, int cur_cdu_per, const double *reported, int addlinfo);

/* The replay of older update months and the two save slots (save 1 saves,
   0 restores; location 2 is the paid-down slot, any other the settle slot). */
int cmo_parse_next_cdu_file(CMO *cmop);
void cm_save_restore_cdu_info(CMO *cmop, int save, int save_location);

#endif
#endif

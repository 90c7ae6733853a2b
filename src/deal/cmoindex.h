// Index references, subname records and index values of a deal.
#ifndef OCMO_DEAL_CMOINDEX_H
#define OCMO_DEAL_CMOINDEX_H

#include "deal/cmoutil.h"

#define OCMO_MAX_INDEXSUBNAME_CHARS 29

/* The index record of a number, the deal's table grown to the environment's
   index list first; a bad number is fatal ("Bad index# %d "). */
CMINDEX *cm_index_no_to_cmip(CMO *cmop, int indextype);

/* ---- subname records ---- */
CMIHIST *cm_add_new_cmihist(CMO *cmop, CMINDEX *cmip, const char *subname, CMIHIST *save_noname_cmihp);
void cm_add_cmif_subname(CMO *cmop, CMINDEX *cmip, const char *subname);
CMIFCAST *cm_subname_to_cmifcast(CMO *cmop, int ith_index, const char *index_subname);
int cmo_index_has_subname(CMO *cmop, int ith_index, const char *index_subname);
char *cmo_index_no_to_subname(CMO *cmop, int indextype, int subname_no);
CMIHIST *cm_subname_to_cmihist(CMO *cmop, int ith_index, const char *index_subname);

/* ---- marking indices as used ---- */
CMINDEX *cm_set_index_used2(CMO *cmop, int indextype, const char *index_subname, const char *trname,
                            int referenced_by_flag, void *dummyp, CMIHIST **loc_cmihp);
int cmo_index_subname_to_no(CMO *cmop, int indextype, const char *subname);

/* ---- index values ---- */
double cm_get_index_val3(CMO *cmop, int indextype, char *index_subname, char *trname, PAYBLOCK *blkp, int lag,
                         BLK_COUPON_CALC_PARAM *blk_coupon_calc_paramp);
double cm_get_init_index_val(CMO *cmop, CMINDEX *cmip, const char *index_subname);
double cm_get_default_index_val(CMO *cmop, CMINDEX *cmip, int indextype, const char *index_subname);
double cm_get_index_val_with_schedule(CMO *cmop, CMINDEX *cmip, CINDEX_FCAST *cindex_fcastp,
                                      CINDEX_DFCAST *cindex_dfcastp, long index_need_date, int indextype,
                                      char *index_subname, char *trname, PAYBLOCK *blkp, int lag);
double cm_get_index_from_hist_fcast_dates_vals(CMO *cmop, int indextype, const char *index_subname,
                                               long index_need_date, DATES_VALS *hist_dates_valsp,
                                               DATES_VALS *fcast_dates_valsp, CINDEX_DFCAST *dfcastp);
void cm_check_idx_errors(CMO *cmop, CMINDEX *cmip, DATES_VALS *hist_dates_valsp, long idx_need_date, int indextype,
                         const char *index_subname);
BUSINESSDAY *cm_set_default_index_determination_bd_offset(CMO *cmop);
/* 1 when the caller's index function is asked once per subname forecast
   record of the index, 0 when once for the index. */
int cm_call_for_subnames(CMO *cmop, CMINDEX *cmip);
/* 1 for the old US Treasury curve indices. */
int cm_is_legacy_us_treas_index(CMO *cmop, int indextype);

#endif

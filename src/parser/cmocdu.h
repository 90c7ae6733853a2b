// Update files (CDU) and update archives (CDA): their first line and AS OF
// line.
#ifndef OCMO_PARSER_CMOCDU_H
#define OCMO_PARSER_CMOCDU_H

#include "deal/cmoutil.h"

/* The largest group number a partial update may name. */
inline constexpr int OCMO_MAX_CDI_GROUPS = 1024;

/* Reads the next record as an update file's first line. The group vector
   (owned by the caller, allocated by orvelsys_extend_vect_loc) and its count
   come in and go out grown by the groups of a PARTIAL clause. */
void cmo_pars_cdu_1st_line(CMO *cmop, short **loc_partial_cdu_vgroupnos, short *loc_partial_cdu_ngroupnos);
/* The three dates of the AS OF line at the cursor (0 when absent); the deal
   is not changed. */
void cm_pars_cdu_asof_line_info(CMO *cmop, long *loc_cdu_date, long *loc_cdu_asofdate, long *loc_cdu_determ_date);
/* Reads the AS OF line at the cursor and, for the latest update, applies its
   dates to the deal. */
void cm_pars_cdu_asof_line(CMO *cmop, int opening_latest_cdu);

#endif

// Credit support: what the credit model and the loss allocation ask of
// classes and groups (support groups, PO and notional classes,
// PRORATA_BY_GROUP ancestry).
#ifndef OCMO_PAYMENT_CMOCSUPP_H
#define OCMO_PAYMENT_CMOCSUPP_H

#include "deal/cmoutil.h"

int class_is_pure_po(CLASS *classp);
int class_is_pure_notional(CLASS *classp);
int cm_get_support_groupno(CMO *cmop, int groupno);
int cm_get_source_vgroupno(CMO *cmop, CLASS *classp, int what, int flag, int *loc_n);
CLASS *cmo_get_support_formula_source_class(CMO *cmop, CLASS *classp, int flag);
CLASS *cm_class_find_prorata_by_group_class(CMO *cmop, CLASS *classp);
int cm_class_belongs_prorata_by_group(CMO *cmop, CLASS *classp);
/* The deal's excess capacity at issue (when 1, its ORIG_EXCESS_CAPACITY
   variable) or later (its EXCESS_CAPACITY information variable); 0 when the
   deal defines none. */
double cm_get_excess_capacity(CMO *cmop, int when);
/* Every tranche's credit support at a time point: 1 at issue, 4 at the
   latest update. */
void cm_set_tranche_credit_support(CMO *cmop, int when);
/* 1 when the tranche was refinanced out as of an update month: a
   refinancing of type 1 in an earlier month, or in that month (or the
   as-of date's month, when positive) once every block's factor at the
   update is gone. */
int cmo_is_tranche_refi_out(CMO *cmop, TRANCHE *trp, long cdu_date, long cdu_asofdate);

#endif

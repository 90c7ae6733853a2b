// Interest shortfalls of the collateral: taken out of the groups' cash flow
// with servicer compensation, and the non-supported part spread over the
// class trees down to the blocks' interest.
#ifndef OCMO_PAYMENT_CMOINTSHORT_H
#define OCMO_PAYMENT_CMOINTSHORT_H

#include "deal/cmoutil.h"

/* Kinds of a collateral interest shortfall; kind k is the block and class
   shortfall kind k + 5. */
enum { INTSHORT_FULL_PREPAY = 0, INTSHORT_PARTIAL_PREPAY = 1, INTSHORT_LOSS = 2, INTSHORT_SSRA = 3 };

/* PRORATA_INTSHORT_BASE of a class. */
enum { NSINT_BASE_BALANCE = 1, NSINT_BASE_ACCRUAL = 2, NSINT_BASE_REVERSE_SEQUENTIAL = 3, NSINT_BASE_EXPLICIT = 4 };

/* The period's group step. */
void cm_handle_interest_shortfalls(CMO *cmop);
void cm_handle_intshort_tree(CMO *cmop, int groupno);
void cm_handle_intshorts_group(CMO *cmop, int groupno);
/* One kind of a group; loc_comp_amt is the compensation the group's kinds
   have used in this period. */
void handle_one_intshort(CMO *cmop, int groupno, INTSHORT *intshortp, double *loc_comp_amt);
void cm_allocate_one_intshort(CMO *cmop, int groupno, INTSHORT *intshortp, int do_withdraw, int has_alloc_rule);
/* Callbacks of the group-tree refresh. */
void cm_overrideg_collat_intshort(CMO *cmop, CMO__GROUP *groupp);
void cm_resetg_collat_intshort(CMO *cmop, int groupno, int allper, int n_coup);

/* The period's class step. */
void cm_allocate_nsints_to_classes(CMO *cmop);
void cm_allocate_nsints_tree(CMO *cmop, CLASS *classp, int intshort_type, double ns_intshort_amt);
/* The allocation base of a class (blkp none) or a block; for
   REVERSE_SEQUENTIAL a given amount left caps the result and is reduced by it. */
double cm_ns_intshort_base_amt(CMO *cmop, CLASS *classp, PAYBLOCK *blkp, int what_base, double *loc_amt_to_alloc);

#endif

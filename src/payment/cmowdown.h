// Writedowns of losses through the class trees to the blocks, and the
// after-period check of the deal balance against the collateral.
#ifndef OCMO_PAYMENT_CMOWDOWN_H
#define OCMO_PAYMENT_CMOWDOWN_H

#include "deal/cmoutil.h"

/* WRITEDOWN_BAL codes of a class. */
enum {
  WDOWN_PRORATA = 1,
  WDOWN_SUBORD = 2,
  WDOWN_ROOTLIST = 4,
  WDOWN_RULES = 10,
  WDOWN_PRORATA_BY_GROUP = 17,
  WDOWN_PRORATA_BY_RULES = 33
};

/* Writes *loc_liq down through the class and its subtree; on return *loc_liq
   holds what the class did not absorb. The pro rata scratch is the deal's
   ratio vectors, grown to the depth of the tree. */
void cm_writedown_class(CMO *cmop, CLASS *classp, double *loc_liq, int include_rule_writedown, double *loc_class_auw);
/* Writes up to *loc_liq off the block (distr_auw 0: real writedown) and
   reduces *loc_liq by what it took. */
void cm_writedown_block(CMO *cmop, PAYBLOCK *blkp, double *loc_liq, int distr_auw);
void cm_writedown_block_to_0bal(CMO *cmop, PAYBLOCK *blkp);
/* What a class must be written down by so that its balance equals its parts. */
double cm_calc_rule_writedown_amt(CMO *cmop, CLASS *classp);
/* After a pay period: the deal balance must match group 0's collateral. */
void cm_check_wl_bals(CMO *cmop);
/* Pays a principal amount due to the deal's accounts back out of them. */
double cm_payback_due_account(CMO *cmop, int account_type, double payback_amt);

#endif

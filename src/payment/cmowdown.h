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
   ratio vectors, grown to the depth of the tree: ratios_frac and
   ratios_subjto are none or those vectors. */
void cm_writedown_class(CMO *cmop, CLASS *classp, double *loc_liq, int include_rule_writedown, double *ratios_frac,
                        double *ratios_subjto, double *loc_class_auw);
/* Writes up to *loc_liq off the block (distr_auw 0: real writedown) and
   reduces *loc_liq by what it took. */
void cm_writedown_block(CMO *cmop, PAYBLOCK *blkp, double *loc_liq, int distr_auw);
void cm_writedown_block_to_0bal(CMO *cmop, PAYBLOCK *blkp);
/* What a class must be written down by so that its balance equals its parts. */
double cm_calc_rule_writedown_amt(CMO *cmop, CLASS *classp);
/* The period's writedown: allow_auto_writedown 1 after the main rules of a
   pay-rule period, 0 after a non-pay month's section. */
void cm_writedown_losses(CMO *cmop, int allow_auto_writedown);
/* Top classes other than the root down to their combine-class targets. */
void cm_writedown_losses_combine_classes(CMO *cmop, int do_macr_combine_classes);
/* Reports a liquidation or writedown of a block that no collateral loss explains. */
void cm_check_writedown_0loss(CMO *cmop, PAYBLOCK *blkp, PAY_RULE *prp, double liq_writedown_amt, int skip_oc_tranche,
                              const char *errmsg_prefix);
/* Adds the block's balance (cap) and its weight under the class's
   WRITEDOWN_PRORATA_BASIS at ith_argsect; nothing for a notional block. */
void cm_accum_block_prorata_writedown_ratios(CMO *cmop, CLASS *classp, PAYBLOCK *blkp, int ith_argsect,
                                             double *ratios_subjto, double *ratios_frac);
/* After a pay period: the deal balance must match group 0's collateral. */
void cm_check_wl_bals(CMO *cmop);
/* Pays a principal amount due to the deal's accounts back out of them. */
double cm_payback_due_account(CMO *cmop, int account_type, double payback_amt);

#endif

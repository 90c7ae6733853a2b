// Class payments: the CLASS forms of the pay rules, paying one class into
// its account, the class-tree principal waterfall and the distribution of
// class accounts down to subclasses and blocks.
#ifndef OCMO_PAYMENT_CMOCLPAY_H
#define OCMO_PAYMENT_CMOCLPAY_H

#include "deal/cmoutil.h"

/* ---- class pay rules and pro-rata bases ---- */
void class_sequential_pay(CMO *cmop, PAY_RULE *prp);
void class_prorata_pay(CMO *cmop, PAY_RULE *prp);
void class_concurrent_pay(CMO *cmop, PAY_RULE *prp);
/* Pro rata by the classes' balance bases, for BALANCE and WRITEDOWN. */
void cm_class_prorata_pay_basis(CMO *cmop, PAY_RULE *prp);
/* Pays each argument section the amount cmo_ratios_subjto holds for it. */
void class_pay_in_setup_ratios(CMO *cmop, PAY_RULE *prp);
/* Spreads avail over n segments by weight, each at most its cap; a cap of
   exactly -1 leaves its segment out. The amounts replace the weights; with
   respread the excess of capped segments goes to the others. */
void cm_alloc_prorata_basis(CMO *cmop, int nsegs, double *weights, double *caps, int respread, double avail);
/* Adds the class's basis value to weights[sect] and its balance to caps[sect]. */
void cm_accum_class_prorata_basis_ratios(CMO *cmop, CLASS *classp, int basis, int sect, double *weights,
                                         double *caps);
void cm_accum_class_prorata_writedown_ratios(CMO *cmop, CLASS *classp, int sect, double *weights, double *caps);
/* Limits *amount to the block's class allocation while class limits are set. */
void limit_to_class_princ_amt(CMO *cmop, PAY_RULE *prp, PAYBLOCK *blkp, double *amount);
double cm_limit_to_drf_sched(CMO *cmop, PAY_RULE *prp, PAY_RULE_ARG *prap, double expect_pmt);
/* Hands the collection account to the class trees after the allocation rules. */
void cm_tip_bucket(CMO *cmop);
/* The principal distribution amount a START_GROUP_RULES group may pay, with
   its associated groups'; never below 0. */
double cm_start_group_rules_pda_amt(CMO *cmop, CMO__GROUP *groupp);
/* The same groups' bond value of collateral period collatper; never below 0. */
double cm_start_group_rules_bv(CMO *cmop, CMO__GROUP *groupp, int collatper);
/* Reads the sub-account argument at *loc_prap (and, with use_dependents, the
   sub-accounts that follow it) into *loc_amt; returns its number. */
int cmo_process_subaccount_praps(CMO *cmop, PAY_RULE_ARG **loc_prap, PAY_RULE_ARG **loc_parent_prap, double *loc_amt,
                                 int use_dependents);
/* The principal paid this period to the blocks of an argument list, up to THEN. */
double agg_arg_blk_princpmt(CMO *cmop, PAY_RULE_ARG *prap);
/* Traces the amounts (and ratios) the proportion rules set up. */
void prt_dbg_ratios(CMO *cmop, PAY_RULE *prp, const char *attn, const char *label);

/* ---- paying one class ---- */
/* Pays the class up to target_pmt as pay_what; returns the unpaid part. */
double pay_one_class(CMO *cmop, PAY_RULE *prp, CLASS *classp, int pay_what, double target_pmt);
int cm_pay_one_class_pwdefp(CMO *cmop, PAY_RULE *prp, CLASS *classp, double *loc_target, int pay_what);
/* Makes the class's account (amount of it) the only source of what follows. */
void setup_from_class_list(CMO *cmop, CLASS *classp, double amount);
void setup_from_class_list_1(CMO *cmop, CLASS *classp);

/* ---- the class-tree principal waterfall ---- */
void handle_waterfall_root(CMO *cmop, CLASS *classp);
/* What the class hands up to its parent. */
double handle_waterfall_tree(CMO *cmop, CLASS *classp);
/* Allocates up to *loc_amt to the class and its subtree; *loc_amt keeps the rest. */
void distr_waterfall_tree(CMO *cmop, CLASS *classp, double *loc_amt);
void collect_waterfall(CMO *cmop, CLASS *classp, double amount);
double get_waterfall_freebal(CMO *cmop, CLASS *classp, int basis);
void payback_allocshort_tree(CMO *cmop, CLASS *classp);
void cm_do_dummy_subclasses(CMO *cmop, CLASS *classp);

/* ---- class-account distribution and pass-through payments ---- */
void distr_class_account(CMO *cmop, CLASS *classp, int block_only);
void distr_to_blocks(CMO *cmop, CLASS *classp);
void distr_prorata_to_blocks(CMO *cmop, CLASS *classp, int pay_what);
double distr_to_one_block(CMO *cmop, CLASS *classp, PAYBLOCK *blkp, int pay_what, double frac);
void distr_to_classes(CMO *cmop, CLASS *classp);
void distr_prorata_to_subclasses(CMO *cmop, CLASS *classp, int pay_what);
double distr_to_one_subclass(CMO *cmop, CLASS *classp, CLASS *subclassp, int pay_what, double frac);
/* Non-zero when a receiving subclass now has queued amounts of its own. */
int cm_class_pass_payment(CMO *cmop, CLASS *classp);
int cm_class_pass_one_payment(CMO *cmop, CLASS *classp, int pay_what, double target);
/* Passes every queued class payment down until none is left: the end of a
   PAY segment. */
void cm_pass_class_payments(CMO *cmop);

#endif

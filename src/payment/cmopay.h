// The waterfall: the driver that runs rule lists segment by segment, FROM
// rules and the cash they take from their sources, paying one block, and
// the pay dispatcher.
#ifndef OCMO_PAYMENT_CMOPAY_H
#define OCMO_PAYMENT_CMOPAY_H

#include "deal/cmoutil.h"

/* Source kinds of a payment (the as_princ of deduct_from_source). */
enum {
  CM_SRC_INTEREST = 0,
  CM_SRC_PRINCIPAL = 1,
  CM_SRC_BALANCE_ADJ = 2,
  CM_SRC_NEGAM = 3,
  CM_SRC_RETURN_ACCRUAL = 4,
  CM_SRC_PRINCSHORT = 5,
  CM_SRC_OTHER = 6
};

/* ---- waterfall driver ---- */
/* Runs a rule list: mode 1 the main rules (or the non-pay-month section),
   0 sections and other lists, 2 the rules of a pay-rule script definition. */
void pay_block_princ(CMO *cmop, int payrule_exec_when, char *section_name, ALLOC_BLOCK *first_abp);
int cm_applicable_rule(CMO *cmop, const char *section_name, const ALLOC_BLOCK *abp);
void init_payrules(CMO *cmop);
void cm_setup_class_inttopays(CMO *cmop);
/* End-of-rules work of the main rules. */
void fini_payrules(CMO *cmop);
/* Pays a block's balance at maturity from credit enhancements; returns the amount. */
double cm_pay_block_maturbal(CMO *cmop, PAYBLOCK *blkp);
/* The account's cash to the residual (or held), the IRR trackers' bookings
   (first_pay 0: a re-booking in the same period) and the debt-service lines. */
void cm_pay_1per_surplus(CMO *cmop);
void cm_pay_1per_irr(CMO *cmop, IRR *irrp, int first_pay);
void write_debt_service_rec(CMO *cmop, CLASS *classp);
void write_debt_service_wrec(CMO *cmop);
/* The period's support information. */
void cm_calc_support_info(CMO *cmop);

/* ---- FROM rules ---- */
void cmo_from(CMO *cmop, ALLOC_BLOCK *abp);
double cm_available_cash(CMO *cmop, PAY_RULE_ARG *prap);
double cmo_rd_accrual_of(CMO *cmop, PAY_RULE_ARG *prap, double max_accrual_amt);
double cmo_from_hedge_amttopay(CMO *cmop, PAY_RULE_ARG *prap, double *loc_gross_receipts, double *loc_gross_payments);
CLASS *deduce_class_from_alloc_block(CMO *cmop, ALLOC_BLOCK *abp, int delete_class_rule);
/* Non-zero when the segment's FROM CLASS rule names the class. */
int class_in_from_class_list(CMO *cmop, CLASS *classp);

/* ---- taking cash ---- */
/* The group whose START_GROUP_RULES a group's rules start from; none for
   group numbers below 1. */
CMO__GROUP *cm_find_start_group_rules_groupp(CMO *cmop, int groupno);
/* Takes up to expect_pmt from the segment's sources; returns what it took. */
double deduct_from_source(CMO *cmop, PAYBLOCK *blkp, double target_pmt, double expect_pmt, int as_princ,
                          int is_cleanup);

/* ---- paying one block ---- */
/* Pays the block up to target_pmt as pay-what kind paywhat; returns the
   unpaid part (target_pmt when nothing was due, 0 with no cash). */
double pay_one_block_prap(CMO *cmop, PAY_RULE *prp, PAY_RULE_ARG *prap, PAYBLOCK *blkp, double target_pmt,
                          int paywhat);
int cm_pay_one_block_pwdefp(CMO *cmop, PAY_RULE *prp, PAY_RULE_ARG *prap, PAYBLOCK *blkp, double *loc_target,
                            int pay_what);
/* Adds (accumulate) or stores amt into each variable the rule names. */
void cm_store_pr_calcvars(CMO *cmop, PAY_RULE *prp, double amt, int accumulate);

/* ---- pay dispatcher and methods ---- */
void cmo_pay(CMO *cmop, ALLOC_BLOCK *abp, int payrule_exec_when);
int cm_paywhat_use_block_prorata_pay(CMO *cmop, int pay_what);
void cmo_zero_out_pay_hold_vars(CMO *cmop, PAY_RULE *prp, int to_last_prp);
void cmo_sequential_pay(CMO *cmop, PAY_RULE *prp);
void cmo_constant_ratio(CMO *cmop, PAY_RULE *prp);
void cash_account_pay(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp);
void nowhere_pay(CMO *cmop, PAY_RULE *prp);
/* Pays each argument section cmo_ratios_subjto[i], or with do_distrib_amt
   cmo_ratios_frac[i] x amt_to_distrib; skip_first_prap passes over each
   section's first item. */
void cm_go_pay_in_setup_ratios(CMO *cmop, PAY_RULE *prp, int do_distrib_amt, double amt_to_distrib,
                               int skip_first_prap);
/* Pays what is still available to the blocks of the rule's clean-up list. */
void cm_pay_cleanup(CMO *cmop, PAY_RULE *prp);
/* PRO_RATA by expected payments, and of PRINCIPAL or WRITEDOWN by bases. */
void cm_block_prorata_pay(CMO *cmop, PAY_RULE *prp);
void cm_block_prorata_pay_basis(CMO *cmop, PAY_RULE *prp);
void cm_accum_block_prorata_basis_ratios(CMO *cmop, PAYBLOCK *blkp, int prbasis, int ith_argsect,
                                         double *ratios_subjto, double *ratios_frac);
/* ORIGINAL_RATIO (by_orig_bal 1) and PRO_RATA by current balances (0). */
void cmo_simple_concurrent_pay(CMO *cmop, PAY_RULE *prp, int by_orig_bal);
void concurrent_pay(CMO *cmop, PAY_RULE *prp);
void ratio_pay(CMO *cmop, PAY_RULE *prp);

/* ---- allocation checks and block clean-up ---- */
/* Reports an over- or under-allocation of the last shifting-interest split;
   prap is not read. */
void validate_senmezsub_settings(CMO *cmop, PAY_RULE_ARG *prap);
/* Pays blocks waiting for a clean-up from bond value and accrual; at the end
   of the rules (ok_to_borrow_bv 1) the bond value may be borrowed. */
void cm_cleanup_blocks_with_bv(CMO *cmop, int ok_to_borrow_bv);
/* Pays blocks waiting for a clean-up from their class's account. */
void cm_cleanup_blocks_with_cash(CMO *cmop);
/* TEST_PAY: no effect. */
void test_pay(CMO *cmop, PAY_RULE *prp);

/* ---- accrual and accretion ---- */
/* Accretes amt to the block; the freed cash goes to classp's account (or
   the deal's), none with pseudo_rule. abp may be null. */
void cm_accrete_block(CMO *cmop, ALLOC_BLOCK *abp, PAYBLOCK *blkp, double amt, CLASS *classp, int pseudo_rule);
void cmo_accrue(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp);
/* Accretes accrue_amt to the class; interest it was already paid in cash
   goes back to from_classp's account. */
void cm_accrete_class(CMO *cmop, CLASS *classp, double accrue_amt, CLASS *from_classp);
void class_accrue_pay(CMO *cmop, PAY_RULE *prp);
void cmo_return_accrual(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp);

/* ---- interest, balance adjustments, coupons and servicing fees ---- */
void interest_pay(CMO *cmop, PAY_RULE *prp);
/* INCREMENT (do_incr 1) and DECREMENT (0), of blocks or, CLASS, classes. */
void increment_pay(CMO *cmop, PAY_RULE *prp, int do_incr);
void coupon_pay(CMO *cmop, PAY_RULE *prp);
void block_coupon_pay(CMO *cmop, PAY_RULE *prp);
void servfee_pay(CMO *cmop, PAY_RULE *prp);

#endif /* OCMO_PAYMENT_CMOPAY_H */

// What the rule executors share: rule argument values, schedule values,
// sub-account limits, claim buckets, the clean-up log, non-supported
// interest shortfall totals, expected payments of blocks and classes, and
// the shortfalls of blocks and classes with the interest they earn.
#ifndef OCMO_PAYMENT_CMORULES_H
#define OCMO_PAYMENT_CMORULES_H

#include "deal/cmoutil.h"
#include "payment/cmowtr.h"

/* ---- rule argument values and schedules ---- */

/* The numeric value of a rule argument: a number, date, formula, #variable
   or sub-account, 1e20 for NOLIMIT, 1e21 for an empty argument, else the
   code itself. */
double cm_arg_dblval(CMO *cmop, PAY_RULE_ARG *prap);
/* The schedule's value at date: the value of the first schedule date on or
   after it; before the first date 9999999 for the jump kinds, 0 for an
   amortization schedule, else the first value; 0 after the last date. */
double cm_schedule_val(CMO *cmop, SCHED_ANCHOR *sap, long date, int issue_err);
/* The deal's schedule by number; a number the deal lacks is an error. */
SCHED_ANCHOR *cm_deal_schedule(CMO *cmop, int schedno);

/* ---- sub-accounts and claim buckets ---- */

/* Limits *amount by the paying sub-account (or fallback) and its parents,
   and books it against them. */
void limit_to_subacct(CMO *cmop, double *amount, int fallback_subacct, const char *trace_text);
double cm_get_cbtp_prapval(CMO *cmop, PAY_RULE_ARG *prap, double avail);
/* Books a payment against the bucket; 1 when it counts as a withdrawal. */
int cm_set_cbtp_prapval(CMO *cmop, PAY_RULE_ARG *prap, double amount);

/* ---- the clean-up log and non-supported interest shortfalls ---- */

void write_log_cleanup_record(CMO *cmop, double amount, PAYBLOCK *blkp);
double cm_nsints_total(CMO *cmop, const double *v_nsints);
double cm_blk_nsints_total(CMO *cmop, PAYBLOCK *blkp);
/* Sets the total (or adds to it with addto), spread over the four kinds in
   proportion; the new total. */
double cm_set_nsints_total(CMO *cmop, double *v_nsints, double amount, int addto);
double cm_set_blk_nsints_total(CMO *cmop, PAYBLOCK *blkp, double amount, int addto);
/* Entries 5 to 8 of a 12-entry accumulated shortfall vector. */
double cm_blk_nsints_accum_total(CMO *cmop, const double *v_accum);

/* ---- expected payments ---- */

double calc_prorata_frac(double need, double available);
/* A DEFINE PAYWHAT definition, or none for a built-in pay-what. */
PAYWHAT_DEF *cm_get_pwdefp(CMO *cmop, int paywhat);
double get_block_expect_shortfall(CMO *cmop, PAYBLOCK *blkp, int kind);
double get_class_expect_shortfall(CMO *cmop, CLASS *classp, int kind);
/* What the block (class) is owed of the pay-what this period; never negative. */
double get_block_expect_pmt_prp(CMO *cmop, PAYBLOCK *blkp, int paywhat, PAY_RULE *prp);
double get_class_expect_pmt_prp(CMO *cmop, CLASS *classp, int paywhat, PAY_RULE *prp);
int cm_get_block_expect_pmt_pwdefp(CMO *cmop, PAYBLOCK *blkp, int paywhat, PAY_RULE *prp, double *loc_amount);
int cm_get_class_expect_pmt_pwdefp(CMO *cmop, CLASS *classp, int paywhat, PAY_RULE *prp, double *loc_amount);
/* Take a paid amount off what the class is still owed. */
double reduce_class_expect_pmt(CMO *cmop, CLASS *classp, int paywhat, double amount);
double reduce_class_expect_shortfall(CMO *cmop, CLASS *classp, int kind, double amount);
double reduce_class_expect_nsint_all_shortfall(CMO *cmop, CLASS *classp, double amount);

/* ---- shortfalls and interest on shortfalls ---- */

/* Shortfall kinds: positions in shortfall_name_list. */
enum {
  SHORT_INTEREST_LOSS = 0,
  SHORT_INTEREST = 1,
  SHORT_PRINCIPAL_LOSS = 2,
  SHORT_PRINCIPAL = 3,
  SHORT_COUPONCAP = 4,
  SHORT_NSINT_FULLPREPAY = 5,
  SHORT_NSINT_SSRA = 8,
  SHORT_NSINT = 9,
  SHORT_WDBALINT = 10,
  SHORT_ALLOCATION = 11
};
extern const char *const shortfall_name_list[13];

int cm_ignore_accum_shortfall(CMO *cmop, int kind, int projected);
void cm_calc_shortfalls_block(CMO *cmop, CLASS *classp, PAYBLOCK *blkp, int kind, double portion);
void calc_shortfalls_class(CMO *cmop, CLASS *classp, int pseudo_class);
void calc_shortfalls_tree(CMO *cmop, CLASS *classp);
/* The interest the amount earns in one period at the block's compounding
   of the kind; the rate used through loc_rate when given. */
double cm_calc_int_on_shortfall(CMO *cmop, PAYBLOCK *blkp, int kind, int keep_rate, double *loc_rate, double amount);
void cm_one_shortfalls_earnint(CMO *cmop, PAYBLOCK *blkp, int kind);
void cm_shortfalls_earnint(CMO *cmop);
double cm_get_block_intshort_pending_compound(CMO *cmop, PAYBLOCK *blkp);

#endif

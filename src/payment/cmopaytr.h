// The tranche close of a payment period: block payments mapped onto
// tranches, their stored period records and rewrites, paid-down tests,
// scheduled principal, excess interest, shortfall delays, the principal
// distribution amount, known cash flows before the start and group loan
// status.
#ifndef OCMO_PAYMENT_CMOPAYTR_H
#define OCMO_PAYMENT_CMOPAYTR_H

#include "deal/cmoutil.h"

/* Stored period records */
void wr_one_tranche_per(CMO *cmop, TRANCHE *trp, double tr_intpmt, double tr_princpmt, double tr_cfpmt, double tr_bal);
void cm_set_dskiofld_cf_attrib(CMO *cmop, TRANCHE *trp, DSKIO_FIELDS *dskiofldsp, int curper);
void cm_rewrite_one_tranche_per(CMO *cmop, TRANCHE *trp, int *v_rewrite_whats, double *v_rewrite_amts);
void rewrite_one_tranche_per(CMO *cmop, TRANCHE *trp, int rewrite_what, double rewrite_amt, double rewrite_coupon,
                             double rewrite_coupon_prinbal, int is_pay_per);
void rewrite_tr_int(CMO *cmop, TRANCHE *trp, int lag);
void cm_rewrite_optimalinterest_presetadj(CMO *cmop, TRANCHE *trp);
void cm_rewrite_tr_prev_notional_end_bal(CMO *cmop, TRANCHE *trp, PAYBLOCK *blkp, int rewrite_trper_flag,
                                         double tr_prev_notional_end_bal, double tr_coupon, double tr_coupon_prinbal,
                                         int skip_rewrite_for_pay_per);

/* Block-to-tranche mapping and paid-down tests */
void cm_map_block_to_tranche(CMO *cmop, TRANCHE *trp, double *loc_deal_curbal, double *loc_nosup_deal_curbal);
void cm_map_blocks_to_tranches(CMO *cmop);
int cm_tranche_paid_down(CMO *cmop, TRANCHE *trp, int abpd_mode);
int cm_class_paid_down(CMO *cmop, CLASS *classp);

/* Scheduled principal and tranche checks */
void cm_calc_blk_sched_unsched(CMO *cmop, TRANCHE *trp, PAYBLOCK *blkp, double *loc_schedp, double *loc_unschedp);
double cm_calc_combine_class_sched_numerator(CMO *cmop, CLASS *parent_classp);
int cm_tr_is_notional_with_begin_formula(CMO *cmop, TRANCHE *trp, double *loc_tr_begnotional_bal, PAYBLOCK **loc_blkp);
void cm_QA_pay_sameas_tranches_endbal(CMO *cmop);
int cm_block_is_notional_with_block_in_same_tranche(CMO *cmop, PAYBLOCK *blkp, TRANCHE *trp);
/* A tranche's unrealised writedown to date and implied writedown of the
   period, at when (1 issue, 4 latest update, 16 current). */
double cm_get_unrealized_writedownaccum(CMO *cmop, TRANCHE *trp, int when, int group_directed,
                                        int ignore_fully_insured);
double cmo_get_implied_writedown(CMO *cmop, TRANCHE *trp, int when, int group_directed);
/* Deferred-claim fields 34, 35, 37 and 38 of a stored record; when 1001 gives the
   amounts to rewrite into the first record (1e-20: nothing to rewrite). */
void cm_update_tr_dskiofld_deferclaim(CMO *cmop, DSKIO_FIELDS *dskiofldsp, TRANCHE *trp, int when);

/* The close of a period: 0 go on, 1 collateral paid down, 2 the asked tranches paid down */
int pay_tranches(CMO *cmop);

/* Excess interest and the principal distribution amount */
void cm_calc_excess_interest(CMO *cmop);
void cmo_get_pda(CMO *cmop);

/* Shortfall delays: update types 1 re-initialise, 2 advance, 3 add, others read */
void cm_setup_vshortfall_delay(CMO *cmop, PAYBLOCK *blkp, int short_type, int delay_nmon);
double cm_update_vshortfall_delay(CMO *cmop, PAYBLOCK *blkp, int short_type, int update_type);
void cm_update_all_vshortfall_delay(CMO *cmop, PAYBLOCK *blkp, int update_type);

/* Known cash flows before the start */
void cm_init_known_cfs(CMO *cmop);
void cm_init_known_tr_cfs_per(CMO *cmop, TRANCHE *trp, int ith_month, int zero_out_action_cfs);
void cm_cpy_action_cfs(CMO *cmop, TRANCHE *trp, DSKIO_FIELDS *dskiofldsp, DSKIO_FIELDS *from_dskiofldsp,
                       int reverse_action);

/* Group loan status */
void cm_update_group_loanstat(CMO *cmop);
LOANSTAT *cm_make_cur_group_loanstat(CMO *cmop, CMO__GROUP *groupp);

#endif /* OCMO_PAYMENT_CMOPAYTR_H */

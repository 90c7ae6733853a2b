// The payment run: set-up as of the latest update file, one payment period,
// the loop over the periods and the end of the run, and the save and restore
// of a period's state around an evaluation at another point of the period.
#ifndef OCMO_PAYMENT_CMOPAYRUN_H
#define OCMO_PAYMENT_CMOPAYRUN_H

#include <cstdio>

#include "deal/cmoutil.h"

/* Loop and end of run */
void cm_payloop(CMO *cmop, int init_tr_wr);
void cm_payfini(CMO *cmop);
void cmo_payfini_one_tranche(TRANCHE *trp, int matur_ncoups_cap);
void cm_complete_cfrun(CMO *cmop);
void cm_handle_possible_deal_reset(CMO *cmop, int reset_at_start);

/* One period: 0 to go on, 1 to end the run. */
int cm_pay_1_period(CMO *cmop);

/* Run set-up and status */
void cm_payinit(CMO *cmop, int init_tr_wr);
void cm_init_status(CMO *cmop, int set_mode);
void cm_init_holdback_status(CMO *cmop, CMO__GROUP *groupp);
void cm_init_rolling_symvar_array(CMO *cmop, int anchor_bucketno, int cdu_active);
FILE *cm_create_report_file(CMO *cmop, const char *filetype_str);
int cm_first_nonzero_loss_forecast_per(CMO *cmop);

/* Current-period status: mode bits 1 save, 2 restore, 4 release. */
void cm_reset_deal_curper_status(CMO *cmop, int mode, DEAL_CURPER_STATUS **loc_dcsp);
EXP_SAVE_CURVALS_LIST *cm_alloc_exp_save_curval_listp(CMO *cmop);
void cm_free_exp_save_curval_listp(CMO *cmop, EXP_SAVE_CURVALS_LIST **loc_listp);
void cm_reset_exps_curper(CMO *cmop, int mode, EXP_SAVE_CURVALS_LIST *listp);
TRIG_SAVE_CURVALS_LIST *cm_alloc_trig_save_curval_listp(CMO *cmop);
void cm_free_trig_save_curval_listp(CMO *cmop, TRIG_SAVE_CURVALS_LIST **loc_listp);
void cm_reset_triggers_curper(CMO *cmop, int mode, TRIG_SAVE_CURVALS_LIST *listp);
void cm_reset_blocks_curper(CMO *cmop);
void cm_save_prev_per(CMO *cmop);

/* Interest on reduced balances, every pay-rule period. */
void cm_calc_pb_optimal_intpay_on_reduced_bal(CMO *cmop);

#endif /* OCMO_PAYMENT_CMOPAYRUN_H */

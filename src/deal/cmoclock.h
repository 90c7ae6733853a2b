// The deal clock beyond the per-period queries of cmoutil.h: pay-date
// conversions, terminate dates, the set-up of the deal, block and collateral
// clocks, parent and child clocks, and the index set-up of a load.
#ifndef OCMO_DEAL_CMOCLOCK_H
#define OCMO_DEAL_CMOCLOCK_H

#include "deal/cmoutil.h"

#ifdef __cplusplus

/* Periods, pay days and the run's position */
int cm_clock_is_variable(const CMO *cmop);
long cm_adj_deal_payevent_date(CMO *cmop, long deal_payevent_date);
int cm_date0(CMO *cmop);
void cm_date1(CMO *cmop);

/* Pay-date conversions */
long cm_next_paydate(long cur_date, int paydd);
long cm_next_deal_paydate(CMO *cmop, long cur_date);
long cm_next_deal_paydate_bd_adj(CMO *cmop, long cur_date);
int cm_is_deal_paydate(CMO *cmop, long cur_date);
long cm_deal_paydate_to_cdu_date(CMO *cmop, long deal_paydate);
long cm_coll_paydate_to_cdu_date(CMO *cmop, long coll_paydate);
long cm_coll_paydate_to_cdu_date_collatper(CMO *cmop, long coll_paydate, int collatper);
long cm_determ_date_with_dci(CMO *cmop, long cdu_date);

/* Settlement: the deal's next pay event, entitled and settle periods and
   index need date for a settle date (option bit 1: deal level only, bit 2:
   no soft next pay event). */
void cm_setup_settle_clock_info(CMO *cmop, long bond_settle_date, int settle_clock_option);
long cm_coll_paydate_to_determdate_collatper(CMO *cmop, long coll_paydate, int collatper);
long cm_coll_paydate_to_determdate(CMO *cmop, long coll_paydate);
int cm_blk_curdate_to_idx_need_curper(CMO *cmop, PAYBLOCK *blkp);
long cmo_deal_paydate_to_int_paydate(CMO *cmop, long deal_paydate, int pay_monthly);
long cm_deal_paydate_to_prev_int_paydate(CMO *cmop, long deal_paydate, int pay_monthly);

/* Block and tranche settlement clocks */
long cm_setup_block_settle_clock_info(CMO *cmop, PAYBLOCK *blkp, long bond_settle_date, int soft_cmo_next_payevent);
void cm_setup_tr_settle_clock_info(CMO *cmop, TRANCHE *trp, long bond_settle_date);
void cm_block_settle_may_change_by_cdu_stage_info(CMO *cmop, PAYBLOCK *blkp, long settle_date, long next_paydate);
void cm_maybe_recalc_entitleper(CMO *cmop);
void cm_refresh_block_settle_clock_info_for_dynamic_bdc(CMO *cmop);
void cm_init_deal_settle_info(CMO *cmop);
void cm_reset_settle_info(CMO *cmop);
/* The smallest dated known date of daily index files (0: none is dated). */
long cm_smallest_daily_known_date(const long *known_dates, int n);

/* Balances (when: 1 issue, 2 settlement, 4 latest update, 16 current
   period, 32 the deal's origin) and block factors */
int cm_blk_contribute_to_dealbal(CMO *cmop, PAYBLOCK *blkp, int for_intrinsic_dealbal);
double cm_calc_pb_intrinsic_balratio(CMO *cmop, PAYBLOCK *blkp, int when);
double tot_vect(const double *dpvect, int n);
/* Sums the original and current balances of the blocks and classes (negative
   numbers) of a rule's argument list up to THEN; returns the argument after
   THEN, or none. A lone COLLECTION block gives the original sum -9999999. */
PAY_RULE_ARG *agg_arg_blk_bal(CMO *cmop, PAY_RULE_ARG *prap_start, double *loc_agg_origbal, double *loc_agg_curbal);
double cmo_get_blk_orig_bal(CMO *cmop, PAYBLOCK *blkp, int for_deal, int ignore_creation_date, long cdu_date);
void cm_calc_tranche_py_factor(CMO *cmop, TRANCHE *trp);
double cm_get_deal_intrinsic_origbal(CMO *cmop);
void cm_init_trblk_factors(CMO *cmop);
void cm_reset_pre_creation_trblk_factors(CMO *cmop, PAYBLOCK *blkp, int cur_cdu_per);
void cm_calc_block_settle_bal(CMO *cmop, PAYBLOCK *this_blkp, int usefactor);
void cm_calc_block_known_notional_bal(CMO *cmop, PAYBLOCK *blkp);
void cm_set_use_tranche_cdu_actual_factor(CMO *cmop);

/* Coupons and settlement values (coupon modes 0 to 10; 9999999 the value
   of a coupon that cannot be formed) */
void cm_setup_blk_coupon_info(CMO *cmop, PAYBLOCK *blkp, int force_as_non_base_cdu_call);
void cm_recalc_coupons_info(CMO *cmop, int recalc_mode);
void cm_calc_block_accr_int(CMO *cmop, PAYBLOCK *blkp);
void cm_cdu_block_settle_info(CMO *cmop, PAYBLOCK *blkp);
double cm_calc_tranche_coupon(CMO *cmop, TRANCHE *trp, int calc_coupon_mode, int recalc_blk_coupon);
double cm_calc_tranche_coupon_2(CMO *cmop, TRANCHE *trp, int calc_coupon_mode, int recalc_blk_coupon, double na_val);
void cm_calc_tranche_closing_coupon(CMO *cmop, TRANCHE *trp);
void cm_calc_tranche_orig_coupon(CMO *cmop, TRANCHE *trp);
int cm_get_suggested_coupon_bal_type(CMO *cmop, TRANCHE *trp);
int cm_get_tranche_has_closing_coupon(CMO *cmop, TRANCHE *trp);
void cm_cdu_tranche_settle_info(CMO *cmop, TRANCHE *trp, int calc_factors);
void cm_cdu_settle_info(CMO *cmop);

/* Saving an update month: the deal's history, and at the latest month the
   snapshot that runs start from */
void cm_save_hist_deal_info(CMO *cmop);
void cm_save_lastcdu_info(CMO *cmop);

/* Terminate and reinvestment dates */
int cm_deal_terminate_date_to_curper(CMO *cmop, long deal_terminate_date);
void cm_recalc_deal_terminate_info(CMO *cmop, int refresh_current_deal_terminate_date);
int cm_set_deal_terminate_date(CMO *cmop, long new_date, int refresh_current_deal_terminate_date);
int cm_set_deal_reinv_end_date(CMO *cmop, long new_date);
void cm_adjust_max_pools_terms_by_reinv_end_date(CMO *cmop, POOL_INFO *input_pip);
void cm_set_max_pools_lifeterm(CMO *cmop);

/* Clock set-up */
void cm_open_cdu_set_clock(CMO *cmop);
void cm_setup_deal_abs_clock_info(CMO *cmop);
void cm_default_clock_info(CMO *cmop);
void cm_convert_old_cdi_clock(CMO *cmop);
void cm_validate_deal_clock_info(CMO *cmop);
void cm_setup_block_abs_clock_info(CMO *cmop, PAYBLOCK *blkp);
void cm_set_deal_has_offfreq_blocks(CMO *cmop, PAYBLOCK *blkp);
int cm_check_payrule_pers(CMO *cmop, int start_per, int end_per, int freqmos);
void cm_setup_coll_clock_info(CMO *cmop);
void cm_update_start_deal_clock_info(CMO *cmop);
void cm_setup_giant_clock(CMO *cmop);
/* Block stages anchored to deal periods */
void cm_setup_block_stage_anchor_per(CMO *cmop, PAYBLOCK *blkp, PAYBLOCK_STAGE *stagep, PAYBLOCK_STAGE *prev_stagep);
void cm_setup_block_cdi_stages_clock_info(CMO *cmop, PAYBLOCK *blkp);

/* Parent and child deal clocks */
int cm_is_direct_parent_cmop(CMO *cmop, CMO *child_cmop);
int cm_is_parent_cmop(CMO *cmop, CMO *child_cmop);
long cm_parent_anchor_date_to_child_paydate(CMO *cmop, const char *child_dealname, int child_pay_dd);
long cm_deal_paydate_to_child_paydate(CMO *cmop, long deal_paydate, const char *child_dealname, int child_pay_dd);
int cmo_diff_curper_to_child(CMO *parent_cmop, CMO *child_cmop);
int cm_diff_curper(CMO *parent_cmop, CMO *child_cmop);
int cm_diff_curper_runtime(CMO *cmop, CMO *child_cmop);
int cm_child_cdu_advanced_npers(CMO *cmop, CMO *child_cmop);
void cm_old_cmoshare_info(CMO *cmop);

/* Index set-up of a load and determination dates */
void cm_setup_idx_info(CMO *cmop);
void cm_set_indexper_to_startper(CMO *cmop);
int cm_latest_idx_date_to_startindexper(CMO *cmop);
void cm_update_startindexper(CMO *cmop, long known_idx_date);
void cm_set_index_hist_dates_vals(CMO *cmop);
long cmo_get_index_determ_date(CMO *cmop, CMINDEX *cmip, CINDEX_FCAST *cindex_fcastp, const char *subname,
                               int curper);
void cmo_missed_init_indexes_err(CMO *cmop, int regular_index, const char *idx_fn, CMINDEX *current_cmip);
void cmo_fill_cmih_vals(CMO *cmop);
void cm_calc_some_cmih_vals(CMO *cmop, int ith_index, CMIHIST *cmihp);

/* A block's current stage switched for one look-up comes back on every way out. */
struct CmStageGuard {
  CMO *cmop;
  PAYBLOCK *blkp;
  PAYBLOCK_STAGE *saved;
  CmStageGuard(CMO *c, PAYBLOCK *b) : cmop(c), blkp(b), saved(b->pb_cur_stagep) {}
  ~CmStageGuard() {
    if (blkp->pb_cur_stagep != saved)
      cm_restore_stagep(cmop, blkp, saved);
  }
  CmStageGuard(const CmStageGuard &) = delete;
  CmStageGuard &operator=(const CmStageGuard &) = delete;
};

#endif /* __cplusplus */

#endif /* OCMO_DEAL_CMOCLOCK_H */

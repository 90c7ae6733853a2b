// Block balances, accrual, coupons, stages and interest of payment blocks,
// the period-start flags of blocks and the class-tree refresh.
#ifndef OCMO_PAYMENT_CMOINT_H
#define OCMO_PAYMENT_CMOINT_H

#include "deal/cmoutil.h"

/* Notional and tranche balances */
double cm_tr_curbal_trno(CMO *cmop, int trno, int use_curbal, int ignore_notionals);
double cm_notional_blkbal2(CMO *cmop, PAYBLOCK *blkp, int want_io_notional, int want_notional_bal, int want_begin_bal,
                           int notional_kind);
void cm_update_notional_blk_pb_bal(CMO *cmop, PAYBLOCK *blkp);
void cm_check_update_tr_notional_bal(CMO *cmop, int trno);

/* Interest resets within an accrual period */
PB_ADDL_INT_RESET_INFO *cm_get_pbaddlintrestp(CMO *cmop, PAYBLOCK *blkp, int *loc_drsf_type, int only_with_work);
long cm_pbaddlintrest_reset_date(CMO *cmop, PAYBLOCK *blkp, PB_ADDL_INT_RESET_INFO *infop, int curper);
void cm_setup_block_int_reset_addl_info(CMO *cmop, PAYBLOCK *blkp, long paydate, long accrue_start, long accrue_end,
                                        DAYCOUNT *daycountp);
void cm_release_pbaddlrestw_list(CMO *cmop, PB_ADDL_INT_RESET_INFO *infop);
PBADDLRESET_WORK *cm_alloc_pbaddlrestwp(CMO *cmop, PB_ADDL_INT_RESET_INFO *infop);

/* Accrual days */
int cm_is_closing_curper(CMO *cmop, int curper);
long cm_get_bd_adj_accrue_enddate(CMO *cmop, PAYBLOCK *blkp, long paydate);
void cmo_init_block_ndays_accrue_int(CMO *cmop, PAYBLOCK *blkp, int main_path);
int cm_rate_daycount_method(CMO *cmop, const INTRATE *ratep, int curper);

/* Interest */
double cmo_calc_interest(CMO *cmop, INTRATE *ratep, int apply_force_daycount, double bal, int ndays, long accrue_enddate,
                         int curper);
double cm_calc_interest_icma(CMO *cmop, INTRATE *ratep, double bal, int ndays, long accrue_enddate);
double cmo_calc_block_interest(CMO *cmop, PAYBLOCK *blkp, INTRATE *ratep, PB_ADDL_INT_RESET_INFO *infop, double bal,
                               int ndays, long paydate, int curper);
double cm_irr_block_interest(CMO *cmop, PAYBLOCK *blkp, INTRATE *ratep, double bal, int ndays);
double cmo_earnings_on_block2(CMO *cmop, PAYBLOCK *blkp, INTRATE *ratep, int ndays, int set_block_values);
/* A fixed-rate block without caps, floors, stages, shortfalls, notional or
   delayed balances and arrears, not yet computed in the period, in a deal
   that does not cap interest at its account: its period's optimal interest
   (cm_plain_block_optimal_int) is what cmo_earnings_on_block2 gives in mode
   1, with the same fields set, without the general path's work. */
int cm_block_int_is_plain(CMO *cmop, const PAYBLOCK *blkp);
double cm_plain_block_optimal_int(CMO *cmop, PAYBLOCK *blkp);
double cm_eval_block_formula2(CMO *cmop, PAYBLOCK *blkp, char *toptkn, int for_known_coupon,
                              BLK_COUPON_CALC_PARAM *paramp);
double cm_eval_block_coupon_formula(CMO *cmop, PAYBLOCK *blkp, int for_known_coupon);

/* Coupons and caps */
void cm_set_blk_idx_need_dates(CMO *cmop, PAYBLOCK *blkp);
int cm_blk_resets_at(CMO *cmop, PAYBLOCK *blkp, int curper);
double cm_get_coupon_val_lock_stage(CMO *cmop, PAYBLOCK *blkp, int for_known_coupon, int lock_stage,
                                    BLK_COUPON_CALC_PARAM *paramp);
double cm_get_coupon_val_adj_idx_date2(CMO *cmop, PAYBLOCK *blkp, int apply_capflrs, long idx_reset_date,
                                       int lock_stage, BLK_COUPON_CALC_PARAM *paramp);
double cm_get_block_coupon_per(CMO *cmop, PAYBLOCK *blkp, int per, BLK_COUPON_CALC_PARAM *paramp);
double cm_get_block_known_coupon(CMO *cmop, PAYBLOCK *blkp, long blk_cur_paydate);
int cm_get_blk_has_drsf_stage(PAYBLOCK *blkp, int drsf_type);
double cmo_get_block_coupon(CMO *cmop, PAYBLOCK *blkp, int calc_for_nonpay_month);
int get_capper(PAYBLOCK *blkp, long curdate, int *ptr_handle_capflr_reset);
double cm_proceed_caps(CMO *cmop, PAYBLOCK *blkp, double curcoupon, double coupon, int for_known_coupon,
                       int lock_stage);
double cm_calc_block_couponcap(CMO *cmop, PAYBLOCK *blkp);
void cm_calc_block_shortfall_couponcap(CMO *cmop, PAYBLOCK *blkp);

/* Paying block interest */
int cm_block_pays_int_this_per(CMO *cmop, PAYBLOCK *blkp);
void pay_blocks_int(CMO *cmop, int off_freq);
void pay_block_int(CMO *cmop, PAYBLOCK *blkp, int rules_pay_coupon);
void cm_collat_int_errchk(CMO *cmop, double deal_account);
void cm_check_irrbal_resets(CMO *cmop);
void cm_set_pb_has_cur_nsints(CMO *cmop, PAYBLOCK *blkp);
/* Once per non-payment month, before the first interest line of a block
   that is not collateral: the month's header when the trace window holds. */
void cm_trace_non_paymonth_header(CMO *cmop, PAYBLOCK *blkp);

/* Stages of a period */
void cm_init_block_hist_stages(CMO *cmop, PAYBLOCK *blkp);
void cm_add_block_hist_stage(CMO *cmop, PAYBLOCK *blkp, PAYBLOCK_STAGE *stagep);
void cm_maybe_add_block_addl_hist_stages(CMO *cmop, PAYBLOCK *blkp);
int cm_block_has_untriggered_when_stage(CMO *cmop, PAYBLOCK *blkp);
void cm_init_block_scen_stages(CMO *cmop, PAYBLOCK *blkp);
void cm_add_block_scen_stage(CMO *cmop, PAYBLOCK *blkp);
void cm_set_block_stages(CMO *cmop, PAYBLOCK *blkp, int save);
void cm_set_blocks_stages_and_intpay_when(CMO *cmop, int save);

/* Period-start flags and paid-down tests */
void cm_init_block_flags(CMO *cmop);
int cm_all_assoc_groups_paid_down(CMO *cmop, CMO__GROUP *groupp, int collatper, int include_paid_down_per,
                                  int use_tranche_per);
int cm_extend_blk_with_cred_maturbal(CMO *cmop, PAYBLOCK *blkp);
int cm_pay_tranche_collat_paiddown(CMO *cmop, PAYBLOCK *blkp);
int cm_blk_collat_paiddown(CMO *cmop, PAYBLOCK *blkp);
void cm_init_one_block_flags(CMO *cmop, PAYBLOCK *blkp);
void cm_init_one_block_intpay_when_flag(CMO *cmop, PAYBLOCK *blkp);
int cmo_addl_check_block_paid_down(CMO *cmop, PAYBLOCK *blkp, int run_time_check, int ignore_paid_down_when_toptkn);

/* Class trees and support balances */
#define REFRESH_CLASS_TREE_ORIG 0x01
#define REFRESH_CLASS_TREE_BAL 0x02
#define REFRESH_CLASS_TREE_WRITEDOWN 0x04
#define REFRESH_CLASS_TREE_EXCESSSUB 0x08
#define REFRESH_CLASS_TREE_OPTIMAL 0x10
#define REFRESH_CLASS_TREE_SHORTFALLS 0x20
#define REFRESH_CLASS_TREE_QA 0x40
#define REFRESH_CLASS_TREE_SAVE_SUPPORT 0x80
typedef int REFRESH_CLASS_TREE_PARAM;
void cm_refresh_class_trees(CMO *cmop, CLASS *classp, REFRESH_CLASS_TREE_PARAM param);
double cm_get_blk_support_curbal(CMO *cmop, PAYBLOCK *blkp);
double cmo_get_blk_support_shortfall_curbal(CMO *cmop, PAYBLOCK *blkp, int exclude_pik);

/* Whole-loan diagnostics: test_when bits 1 balance and writedown checks, 2
   no-loss checks, 4 keep checking with outstanding interest shortfalls. */
void test_whole_loan_if_xxxx(CMO *cmop, const char *errmsg, int test_when, int add_writedown_msgs);
void cm_signal_crossover(CMO *cmop);

// The deal's formula-evaluation context, put back on every way out.
struct CmEvalExprContext {
  CMO *cmop;
  char *subname, *trname;
  PAYBLOCK *blkp;
  void *blkccpp;
  explicit CmEvalExprContext(CMO *c)
      : cmop(c), subname(c->cmo_eval_expr_subname), trname(c->cmo_eval_expr_trname), blkp(c->cmo_eval_expr_blkp),
        blkccpp(c->cmo_eval_expr_blkccpp) {}
  ~CmEvalExprContext() {
    cmop->cmo_eval_expr_subname = subname;
    cmop->cmo_eval_expr_trname = trname;
    cmop->cmo_eval_expr_blkp = blkp;
    cmop->cmo_eval_expr_blkccpp = blkccpp;
  }
  CmEvalExprContext(const CmEvalExprContext &) = delete;
  CmEvalExprContext &operator=(const CmEvalExprContext &) = delete;
};

#endif /* OCMO_PAYMENT_CMOINT_H */

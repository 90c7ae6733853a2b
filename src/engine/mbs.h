// The collateral engine: the loan cash-flow calculator and its helpers.
#ifndef OCMO_ENGINE_MBS_H
#define OCMO_ENGINE_MBS_H

#include <cstddef>
#include <cstring>

#include "deal/cmoutil.h"

/* Reinvestment of pool cash: the day of month the pool's cash arrives, and
   the pool's default reinvestment days for that day (at least 0). */
int cm_pool_dd_receives_cash(POOL_INFO *pip);
int cm_pool_ndays_reinv_pool1(CMO *cmop, POOL_INFO *pip, int cash_dd, int in_override_asset_parse_fcn);
/* Reinvestment days of the bond-value period starting at deal period
   true_trper, and the daily bond-value reinvestment rate of that period. */
int ndays_reinv_this_per(CMO *cmop, int true_trper, POOL_INFO *pip, int force_to_monthly);
double bvrate_reinv_this_per(CMO *cmop, int true_trper);

/* Resets an MB to the calculator's defaults. */
void cmbs__init(MB *mbp);

/* Set-up of a work record and the period driver. */
int cmbs_init_workp(MB *mbp, MBWORK *wp);
int cmbs_init_sm_mbp(MB *mbp, MB *sm_mbp, MBWORK *sm_wp);
int cmbs_calcflow_one_per(MB *mbp, WADPARAM *wadparamp);
int cmbs_calcflow_freq_sm(MB *mbp, MB *sm_mbp, WADPARAM *wadparamp);
int cmbs__calcflows_limited(MB *mbp, int min_to_month, int max_to_month);

/* Weighted average lives of a loan's flows. */
typedef struct MBS_WAL_ACCUM {
  double mbswalaccum_balwal; /* balance decline x time; after finishing, the balance WAL */
  double mbswalaccum_baltot;
  double mbswalaccum_prnwal;
  double mbswalaccum_prntot;
  double mbswalaccum_intwal;
  double mbswalaccum_inttot;
  double mbswalaccum_negintwal;
  double mbswalaccum_neginttot;
  double mbswalaccum_cfwal;
  double mbswalaccum_cftot;
  double mbswalaccum_implbalwal;
  double mbswalaccum_implbaltot;
  double mbswalaccum_cf_cutoff_amt; /* amounts at or below it count as 0 */
  int32_t mbswalaccum_ncoups;
} MBS_WAL_ACCUM;

/* A STATSPARAM's forward record keeps in its area, each 8-byte aligned from
   the start of the record, the regular accumulation, the due-bill one behind
   it, then the interest-life and implied-balance-life flags. The public
   record cannot name MBS_WAL_ACCUM, so they are copied in and out. */
inline constexpr size_t CM_FWD_WAL_ACCUM_AT = (offsetof(OCMOSTATS_FORWARD, ocmostats_forward_addlinfo) + 7) / 8 * 8 -
                                              offsetof(OCMOSTATS_FORWARD, ocmostats_forward_addlinfo);
inline constexpr size_t CM_FWD_WAL_FLAGS_AT = CM_FWD_WAL_ACCUM_AT + 2 * sizeof(MBS_WAL_ACCUM);
static_assert(sizeof(MBS_WAL_ACCUM) % 8 == 0, "the second accumulation stays 8-byte aligned");
static_assert(CM_FWD_WAL_FLAGS_AT + 2 * sizeof(int) <=
                  sizeof(((OCMOSTATS_FORWARD *)nullptr)->ocmostats_forward_addlinfo),
              "two accumulations and two flags fit the forward record's area");
inline MBS_WAL_ACCUM cm_fwd_wal_accum(const OCMOSTATS_FORWARD *fwdp, int duebill) {
  MBS_WAL_ACCUM acc;
  std::memcpy(&acc, fwdp->ocmostats_forward_addlinfo + CM_FWD_WAL_ACCUM_AT + (duebill ? sizeof acc : 0), sizeof acc);
  return acc;
}
inline void cm_fwd_set_wal_accum(OCMOSTATS_FORWARD *fwdp, int duebill, const MBS_WAL_ACCUM *accp) {
  std::memcpy(fwdp->ocmostats_forward_addlinfo + CM_FWD_WAL_ACCUM_AT + (duebill ? sizeof *accp : 0), accp,
              sizeof *accp);
}
/* flags[0]: an interest life may be reported; flags[1]: an implied-balance life. */
inline void cm_fwd_wal_flags(const OCMOSTATS_FORWARD *fwdp, int flags[2]) {
  std::memcpy(flags, fwdp->ocmostats_forward_addlinfo + CM_FWD_WAL_FLAGS_AT, 2 * sizeof(int));
}
inline void cm_fwd_set_wal_flags(OCMOSTATS_FORWARD *fwdp, const int flags[2]) {
  std::memcpy(fwdp->ocmostats_forward_addlinfo + CM_FWD_WAL_FLAGS_AT, flags, 2 * sizeof(int));
}
/* accum_mode nonzero takes period ith_coup of ncoups_remain with weight
   pv_weight; 0 finishes the lives. */
void cmbs_wal_accum_calc(MB *mbp, int accum_mode, int include_negam, int inst_type, int py_basis_type, int ith_coup,
                         int ncoups_remain, double pv_weight, MBS_WAL_ACCUM *wal_accump);
/* The balance WAL of the scheduled flows from period init_per; sets
   mb_wal_princ, mb_wal_cf and mb_wal_int. */
double cmbs_wal_for_per(MB *mbp, int include_negam, int inst_type, int init_per);

/* Root finders. A target answer of 9999999 means f cannot be computed at x. */
typedef double (*MBS_ROOT_FCN)(void *mbp, double x);
double dabs(double a);
/* x with fcn(mbp, x) = expect_func_val in the range, or 9999999. */
double mbs__newton(void *mbp, MBS_ROOT_FCN fcn, double cur_val, double expect_func_val, double min_val, double max_val,
                   double abs_tolerance, double rel_tolerance);
/* As mbs__newton on the range *loc_min_val..*loc_max_val (either order);
   bad_calc_val_lo / _hi when the root lies below / above it. A range end
   narrowed by the bracketing scan is written back when the scan gives up. */
double mbs__newton_2(void *mbp, MBS_ROOT_FCN fcn, double cur_val, double expect_func_val, double *loc_min_val,
                     double *loc_max_val, double abs_tolerance, double rel_tolerance, double bad_calc_val_lo,
                     double bad_calc_val_hi);
/* Chandrupatla's method on the bracket x0..x1; 9999999 without a sign
   change or without convergence. Negative tolerances mean machine precision. */
double mbs__chandrupatla(void *mbp, MBS_ROOT_FCN fcn, double expect_func_val, double x0, double x1,
                         double abs_tolerance, double rel_tolerance);

/* Period p's cell of the 1-based assumption vector vect of mbp, n cells (the
   work record's count), after the record's offset; a semi-monthly sub-model
   reads its parent's vector. 0 when the vector is missing. */
double cmbs_assum_vect_val(const MB *mbp, double *MB::*vect, int n, int p);
int cmbs_assum_vect_ival(const MB *mbp, int *MB::*vect, int n, int p);

/* Sets the gross rate of the work record to the annual face g (per-period
   fractions with the first-period truncation) and tells the loan hook
   (step 4). */
void cmbs_setup_gross_rate(MB *mbp, MBWORK *wp, double gross_rate_face);

/* Scheduled payment. */
double cmbs_calc_level_pmt(MBWORK *wp, double amort_cur_bal, double gross_rate_fracper, double dbl_remterm,
                           int int_remterm);
double cmbs_deferint_repay_sched_val(MBWORK *wp, int cur_per);
double cmbs_calc_level_pmt_with_deferint(MBWORK *wp, double amort_cur_bal, double amort_cur_bal_zeroint,
                                         double gross_rate_fracper, double dbl_remterm, int int_remterm,
                                         int bal_zeroint_levelpay);
double cmbs_calc_level_pmt_with_sac(MBWORK *wp, double amort_cur_bal, double amort_cur_bal_zeroint,
                                    double gross_rate_fracper, double dbl_remterm, int int_remterm, int sac_remterm,
                                    int bal_zeroint_levelpay);
double cmbs__calc_pi_more(MBWORK *wp, double sched_interest, double cur_pikamt, int no_amortize,
                          double forced_remterm);
void cmbs_recalc_pi_at_amort_start_age(MBWORK *wp);
double mbs_calc_gpm_pi(MB *mbp, MBWORK *wp);
double mbs_calc_tpm_pi(MB *mbp, MBWORK *wp);
double cmbs_calc_deferint_repay_installment(MB *mbp, MBWORK *wp, int cur_per);

/* Payment months, amortisation months, end of a loan, remaining term. */
int mbs_is_pmt_month(MBWORK *wp);
int mbs_is_amort_month(MBWORK *wp);
int mbs_maybe_cf_endcoup(MB *mbp, MBWORK *wp, int cur_per, int *loc_allow_extension, const double *vnetloss_bals,
                         const double *vadvance_onliq, const double *vintloss_onliq);
double mbs_calc_remterm(MB *mbp, double startbal, double rate, double pi_pmt);

/* Prepayment and default rate conversions. */
double cmbs__prep_to_smm(int prp_type, double prp_value, int cur_age_raw, int cur_age_psa, MBWORK *wp);
void cmbs_prp_conv(MBWORK *wp, int cur_per);
void cmbs_def_conv(MBWORK *wp, MB *mbp);
double cmbs_origmdr_to_mdr(MB *mbp, MBWORK *wp, int def_type, double def_rate, double prev_bal);
void cmbs_setup_ppc_prp_type(MB *not_used_mbp, MBPPC *mbppcp, MBWORK *wp, int mode);
int cmbs_init_prp_type(MB *mbp, MBWORK *wp);

/* Balloon loss, default clean-up and work set-up routines. */
int mbs_need_balloonloss_0_at_lag(MB *mbp, MBWORK *wp, int cur_per);
int cmbs_balloonloss_special(MBWORK *wp, MB *mbp, int *loc_use_0cell_lag, int *loc_do_extend_balloon);
void cmbs_def_cleanup_for_no_hist(MBWORK *wp, MB *mbp, int cur_per);
void cmbs_init_workp_arm_static(MB *mbp, MBWORK *wp, int is_nextarm);
void cmbs_init_lagged_vects(MB *mbp, MBWORK *wp, int start_per, int end_per);
int cmbs_v_recov_lag(MB *mbp, MBWORK *wp, int cur_per);

/* Per-period rates, lockouts, recovery lags, advancing and penalties. */
int cmbs_calc_prp_rate(MB *mbp, MBWORK *wp, int cur_per, WADPARAM *wadparamp, double rate_cap);
double cmbs_calc_def_rate(MB *mbp, MBWORK *wp, int cur_per, double prev_bal, int convert_origmdr_to_mdr,
                          double *loc_loss_severity_without_balloonspecial, int *loc_cur_def_type, int *loc_recov_per,
                          int *loc_apply_default);
int cmbs_check_default_lockout(MB *mbp, MBWORK *wp);
void cmbs_update_advance_frac(MB *mbp, MBWORK *wp, int cur_per);
int cmbs_check_prepay_lockout(MB *mbp, MBWORK *wp, int cur_age, int *loc_ym_flag);
void mbs_calc_prepaypenalty(MB *mbp, MBWORK *wp, int ym_flag, double subject_to_penalty_amt,
                            double cur_schbalance_for_scaling, int cur_age, int cur_per,
                            double *loc_cur_prepaypenalty_ym, double *loc_cur_prepaypenalty_points);
double mbs_calc_prepaypenalty_points(MB *mbp, double subject_to_penalty_amt, int cur_age);
double mbs_calc_prepaypenalty_ym(MB *mbp, MBWORK *wp, double subject_to_penalty_amt, int cur_age);
double mbs_calc_prepaypenalty_rule78(MB *mbp, MBWORK *wp, double subject_to_penalty_amt, int cur_age);
/* A monthly delay fraction for half-month delay i of a semi-monthly loan. */
double cmbs_sm_assum_delay_frac(const MB *mbp, const double *delay_frac_vect, const MB *sm_mbp, int sm_ith_delay);

/* Adjustable-rate resets, rounding and the negative-amortisation limit. */
double cmbs_round_coupon(double coupon, int round_method);
double mbs_round_rate(double rate, const MBARMROUND *roundp);
double mbs_index_to_rate(MB *mbp, double cur_rate, double new_index);
void mbs_arm_int_reset(MB *mbp, MBWORK *wp, int need_reset_int);
void mbs_arm_pay_reset(MBWORK *wp);
void mbs_chk_negam_limit(MBWORK *wp);
int cmbs__indexarm(MB *mbp);

/* The deal's portfolio string decoded into a new chain (NULL for none);
   sets the deal's information-only state. */
OCMO_DEALPORTSTR_DECODE *cm_dealportstr_decode(CMO *cmop, char *deal_portfolio_str);
/* Checks the decoded chain against the deal's other facts (non-fatal). */
void cm_validate_portfolio_string(CMO *cmop);

/* Fatal: a scenario needs check_val periods, more than the deal's default
   maximum; check_msg says what needs them. */
[[noreturn]] void cmo_max_cf_vectsize_err(CMO *cmop, const char *check_msg, int no_max_cf_vectsize_ok, int check_val);

/* Whether a loan can amortise negatively: 1 or 0. */
int cm_can_negam(CMO *cmop, double curpmt, double cappayment, double flrpayment, int paym_ntillreset, int ntillreset,
                 int paym_resetper, int resetper, double arm_minpmt_pct, double max_negam);

/* The pool's additional servicing fee rate (percent a year): its group's
   master-servicer and trustee fees where the deal has them, and its own
   master-servicing and trustee rates. */
double cm_addl_serv_fee(CMO *cmop, POOL_INFO *pip);

/* Level-payment arithmetic; rates are periodic fractions, terms periods. */
typedef struct {
  CMO *param_cmop;
  double param_origbal;
  int param_origterm;
} CM_CALC_POOL_RATE_PARAM;
/* The level payment of origbal over origterm periods; term_is_int truncates
   the term to whole periods. */
double cm_calc_pool_curpmt(CMO *cmop, double origbal, double rate, double origterm, int term_is_int);
/* The remaining term a payment implies (not rounded), or -1 when the rate is
   not positive or the payment does not cover the interest. */
double cm_calc_pool_remterm(CMO *cmop, double startbal, double rate, double pi_pmt);
double cm_calc_pool_rate_evalfcn(void *passed_paramp, double rate);
/* The periodic rate at which curpmt amortises origbal over origterm. */
double cm_calc_pool_rate(CMO *cmop, double origbal, int origterm, double curpmt);

/* ---- a pool's loan record ---- */
/* Fills the loan record of a pool for deal cmop. pi_to_mbs_special: 0 the
   monthly record only, 1 also the semi-monthly sub-model record, 2 the
   sub-model record itself. The caller allocates the record's vectors it
   wants; only their first cells are written. Schedules stay borrowed. */
void cm_pi_to_mbs_more(CMO *cmop, POOL_INFO *pip, MB *mbp, int pi_to_mbs_special);
/* Turns a filled record into the semi-monthly sub-model record. */
void cm_pi_to_sm_mbs_ext_term(CMO *cmop, POOL_INFO *pip, MB *mbp);
int cm_default_balloon_sched(CMO *cmop);

/* Adjustable-rate terms and index-rate vectors of a pool's loan record.
   calc_mode 1 full set-up, 2 at pool period pool_per, 0 one index cell. */
void cmo_pi_to_mbs_arm(CMO *cmop, POOL_INFO *pip, MB *mbp, int calc_mode, int pool_per);
void cm_pi_to_mbs_arm_static(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, MB *mbp);
ARM_INFO *cm_get_current_armp(CMO *cmop, ARM_INFO *first_armp, int init_loan_age, int collatper);
/* The forecast a stage's index reads (none without one), its read position
   and whether the index's proxy stands in. */
CINDEX_FCAST *cm_get_arm_index_fcast(CMO *cmop, ARM_INFO *armp, CINDEX_DFCAST **loc_dfcastp, int *loc_use_proxy);
/* The yyyymmdd date whose index value sets reset period ith_coup. */
long cm_loan_arm_resetper_to_idx_need_date(CMO *cmop, CMINDEX *cmip, POOL_INFO *pip, ARM_INFO *armp, int ith_coup,
                                           int ignore_lookback);
/* The index value of a stage for the date in cmo_idx_need_date. */
double cm_get_index_val_for_loan_arm_resetper(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp);
INDEX_DERIVED_PERIOD *cmo_get_derived_subname_index_derived_period(CMO *cmop, CMINDEX *cmip, const char *subname);
void cmo_fill_mb_vindexrates(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, MB *mbp, CMINDEX *cmip, CINDEX_FCAST *fcastp,
                             CINDEX_DFCAST *dfcastp, long max_fcast_dates_vals_date, int calc_mode, int pool_per,
                             int init_loan_age, int pip_has_index_use_proxy, int pip_has_derived_index,
                             int pip_has_derived_index_period_base);
/* The environment's index number of index-list entry idl_index_no, added
   as an extended index under ext_index_name when missing. */
int cm_add_new_extended_index_if_needed(CMO *cmop, int idl_index_no, const char *ext_index_name);

/* Prepayment curves and speed conversion. */
PREPCURVE *cm_find_deal_ppcp(CMO *cmop, int groupno, int for_draw);
PREPCURVE *cm_find_ppcp(CMO *cmop, POOL_INFO *pip, int for_draw);
void cm_ppcp_to_mbppcp(CMO *cmop, PREPCURVE *ppcp, MBPPC *mbppcp);
MBPPC *cmo_ppc_to_mbppc(CMO *cmop, POOL_INFO *pip, MBPPC *mbppcp, int8_t *loc_preptype, double *loc_preprate,
                        double *vpreprates);
double cm_convert_prep_rate(CMO *cmop, POOL_INFO *pip, MBPPC *mbppcp, MBWORK *wp, int speed_type, double speed,
                            int curper);

/* Loan-hook install test, yield maintenance and rule of 78. */
void cm_check_to_setup_mb_user_1per_fcn(CMO *cmop, POOL_INFO *pip, MB *mbp, int *loc_setup_mb_user_1per_fcn);
void cm_pi_to_mbs_ym(CMO *cmop, POOL_INFO *pip, MB *mbp);
double Rule78_X(int origterm, int remterm);
double cm_eval_ym_rule78(CMO *cmop, POOL_INFO *pip, int cur_per);

/* Pool payment calendar and schedule anchors. */
int cmo_pi_to_freq(CMO *cmop, POOL_INFO *pip, int remain_term, int16_t *loc_next_pmt_month,
                   int16_t *loc_last_pmt_month);
long cm_get_pi_first_collat_accrual_from_date(CMO *cmop, POOL_INFO *pip, int *loc_first_collat_accrual);
double cm_calc_1st_per_trunc_frac_func(CMO *cmop, POOL_INFO *pip, long truncate_from_date, int *loc_trunc_per,
                                       DAYCOUNT *daycountp);
void cm_sap_add_zero_head(CMO *cmop, SCHED_ANCHOR *sap, int nmos_offset);
void cm_mb_amort_sched_from_sap(CMO *cmop, MB *mbp, SCHED_ANCHOR *sap, int loan_age_asof_per0);

#endif  // OCMO_ENGINE_MBS_H

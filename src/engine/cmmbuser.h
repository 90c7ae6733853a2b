// The loan-level models: the hook the loan calculator calls at its numbered
// steps, its additional work record, and the rate fractions every loan
// period needs.
#ifndef OCMO_ENGINE_CMMBUSER_H
#define OCMO_ENGINE_CMMBUSER_H

#include "deal/cmoutil.h"
#include "engine/mbs.h"

/* The hook's steps, in the calculator's order of numbers. */
enum {
  USER_1PER_FCN_INIT_WORK = 0,
  USER_1PER_FCN_CURPER_START = 1,
  USER_1PER_FCN_CURPER_GROSSRATE_CALC = 2,
  USER_1PER_FCN_CURPER_DRAW_CALC = 3,
  USER_1PER_FCN_CURPER_GROSS_FRACPER = 4,
  USER_1PER_FCN_CURPER_SERV_FRACPER = 5,
  USER_1PER_FCN_CURPER_BALLOONEXT_TEST = 6,
  USER_1PER_FCN_CURPER_BALLOONEXT_APPLY = 7,
  USER_1PER_FCN_CURPER_PREPAYSCRIPT = 8,
  USER_1PER_FCN_CURPER_GOVERN_LOANCF = 9,
  USER_1PER_FCN_CURPER_PREPAY_LOCKOUT = 10,
  USER_1PER_FCN_CURPER_PREPAY_LIMIT = 11,
  USER_1PER_FCN_CURPER_YM_CALC = 12,
  USER_1PER_FCN_CURPER_END = 13,
  USER_1PER_FCN_CURPER_CLOSE = 14,
  USER_1PER_FCN_CURPER_CURPMT_CALC = 15,
  USER_1PER_FCN_CURPER_AMORT_CALC = 16,
  USER_1PER_FCN_CURPER_RULE78_CALC = 17,
  USER_1PER_FCN_CURPER_DEFAULT_LOCKOUT = 18,
  USER_1PER_FCN_CURPER_PIK_FRACPER = 19,
  USER_1PER_FCN_CURPER_ADDL_LOSS_CALC = 20,
  USER_1PER_FCN_CURPER_ADDL_CASH_CALC = 21,
  USER_1PER_FCN_CURPER_DELINQ_TO_GROUPS = 22,
  USER_1PER_FCN_CURPER_ARM_PMT_RESET = 23,
  USER_1PER_FCN_CURPER_RML_AMORT = 24,
  USER_1PER_FCN_CURPER_ADDL_DEFAULT_ADJ = 25,
  USER_1PER_FCN_CURPER_FORB_RECOV_FRACS = 26,
  USER_1PER_FCN_CURPER_RESTORE_ASSUM = 27,
  USER_1PER_FCN_CURPER_NO_DELINQ = 28,
  USER_1PER_FCN_CURPER_PMT_CFADJ_SCALE = 29,
  USER_1PER_FCN_CURPER_STL_NEGAM_CAP_ADJ = 30,
  USER_1PER_FCN_CURPER_RML_DEF_ADJ = 31,
  USER_1PER_FCN_CURPER_STL_CAP_AT_DEFAULT = 32,
  USER_1PER_FCN_CURPER_NONPAYM_INTFRAC = 33,
  USER_1PER_FCN_CURPER_RESID_AMORT = 34,
  USER_1PER_FCN_CURPER_ADDL_SCHEDP = 35,
  USER_1PER_FCN_N_STEPS = 36
};

/* ---- the hook and what its steps share ---- */
int cm_mb_user_1per_fcn(void *cmoparg, void *piparg, MB *mbparg, int step, void *loc_val);
/* The run's assumptions, error record and environment of the calling thread. */
CFASSUM *cm_mb_user_cfassump(CMO *cmop);
/* Cell p of a scenario vector v[1..n] after the deal's assumption offset;
   0 (no assumption) when the vector is missing or empty. */
double cm_mb_user_assum_vect_val(CMO *cmop, const double *v, int n, int p);
/* The day-count method of a loan at age x. */
int cm_mb_user_daycount_method(const DAYCOUNT *daycountp, int age);
/* The collateral pay date of period k. */
long cm_mb_user_coll_paydate(CMO *cmop, int k);
/* The first-accrual cut-off date of a loan; 0 when none. */
long cm_mb_user_first_accrual_cutoff(CMO *cmop, POOL_INFO *pip);
/* The group a pool belongs to; a bad group number is fatal. */
CMO__GROUP *cm_mb_user_pool_groupp(CMO *cmop, POOL_INFO *pip);

/* ---- accrual days and rate fractions ---- */
long cm_calc_mb_accrual_enddate(CMO *cmop, long cur_paydate, int pay_dd, int accrual_lag);
int cm_calc_mb_accrual_days_3(CMO *cmop, long cur_paydate, char daycount_method, BUSINESSDAY *businessdayp,
                              int pay_dd, int accrual_lag, int accrual_nmonths, long from_cutoff_date,
                              int odd_end_paydd);
double cm_calc_mb_rate_fracper(CMO *cmop, POOL_INFO *pip, MBWORK *wp, long cur_paydate, int cur_age,
                               DAYCOUNT *daycountp, BUSINESSDAY *businessdayp, int pay_dd, double force_accrual_ndays,
                               int accrual_lag, double rate_face, double freq_100_inv, double *loc_accrual_ndays,
                               double *loc_accrual_ndays_per, double trunc_frac);

/* ---- servicing fees and no-activity periods ---- */
double cm_calc_gross_serv_fracpers(CMO *cmop, POOL_INFO *pip, MB *mbp, long cur_paydate, int cur_age, int curper,
                                   double input_rate_face, double accrual_ndays, int mode);
INTRATE *cm_get_pi_special_serv_intratep(CMO *cmop, POOL_INFO *pip, CMO_PISERV_INFO *cmpiservp);
double cm_calc_cfa_int_reduce_rate(CMO *cmop, CFASSUM *cfassump, POOL_INFO *pip, MB *mbp, MBWORK *wp, int cur_per,
                                   double *loc_int_reduce_amt);
int cm_pip_last_no_activity_per(CMO *cmop, POOL_INFO *pip, MBWORK *wp);
int cm_last_no_activity_per_from_cmpiserv_nmon_till_nextpay(CMO *cmop, POOL_INFO *pip, CMO_PISERV_INFO *cmpiservp,
                                                            MBWORK *wp);

/* ---- the additional work record, draw curves and rate modifications ---- */
MBWORK_ADDL *cm_alloc_wadp(CMO *cmop);
void cm_setup_w_draw_ppc(CMO *cmop, POOL_INFO *pip, MBWORK *wp, int draw_type);
int cm_pool_ratemod_applyto(CMO *cmop, POOL_INFO *pip);
WAD_RATEMOD *cm_setup_wad_ratemod(CMO *cmop, POOL_INFO *pip, MBWORK_ADDL *wadp, WAD_RATEMOD *prev_wadratemodp,
                                  int cur_per, CFASSUM_RATEMOD *cfaratemodp);
void cm_recast_for_ratemod(CMO *cmop, MBWORK *wp, double prev_gross_rate_face);
int cm_update_bp_ratered(CMO *cmop, POOL_INFO *pip, MBWORK *wp, MBWORK_ADDL *wadp, int cur_age,
                         struct LOAN_BP_INFO *bpinfop, int *loc_need_ratered_amort_recast);
void cm_init_cmo_default_ARM_PREMOD_WAC_ratemodp(CMO *cmop);

#endif

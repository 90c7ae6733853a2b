// Collateral readers and the loan sub-records they fill: business-day rules,
// day counts, interest rates and business-day centres, holiday files, the
// servicing record and loan formulas, quoted strings, loan attributes, loan
// dates and payment delays, the positional fields of a collateral line, the
// collateral line and its section.
#ifndef OCMO_PARSER_CMOPARS_COLLAT_H
#define OCMO_PARSER_CMOPARS_COLLAT_H

#include "deal/cmo.h"
#include "deal/cmoutil.h"

/* ---- business-day rules ---- */
extern const char *const blk_businessday_list[15];
extern const char *const businessday_comb_list[4];
enum { BD_METHOD_COMBINATION = 13, BD_COMB_NUMBER_BASE = 13000 };
BUSINESSDAY *cmo_pars_businessday(CMO *cmop, int show_err, int *parsed_or_omitted);
/* Registers a combined rule; the environment keeps a copy of its own, so the
   owner of the parsed rule may free it. Returns the rule's index. */
int cm_addto_env_v_comb_bdp(CMO *cmop, CMOENV *cmoenvp, BUSINESSDAY *businessdayp);
BUSINESSDAY *cm_findin_env_v_comb_bdp(CMO *cmop, int index_n);
/* A deep copy of a rule and its components. */
BUSINESSDAY *cm_cpymalloc_businessday(CMO *cmop, const BUSINESSDAY *source);

/* ---- day counts, interest rates, business-day centres ---- */
extern const char *const blk_daycount_list[9];
extern const int blk_daycount_vals[8];
extern const char *const daycount_coupon_method_namelist[4];
DAYCOUNT *cm_pars_daycount(CMO *cmop, POOL_INFO *pip, PAYBLOCK *blkp, int show_err, int *parsed_daycount);
DAYCOUNT *cm_cpymalloc_daycount(CMO *cmop, const DAYCOUNT *source);
char *cm_pars_intrate(CMO *cmop, INTRATE *intratep, int pars_num_or_expr);
void cm_pars_full_intrate(CMO *cmop, INTRATE *intratep);

enum {
  SETUP_BDCENTER_ALLOW_NEW_NO = 0,
  SETUP_BDCENTER_ALLOW_NEW_LOAD = 1,
  SETUP_BDCENTER_ALLOW_NEW_EMPTY = 2,
  SETUP_BDCENTER_ALLOW_NEW_UNCOUNTED = 3,
  SETUP_BDCENTER_ALLOW_NEW_LOOKUP = 4
};
#define CMO_N_BD_CENTER_SLOTS 257
#define CMO_MAX_BD_CENTERS 255
/* The name that stands for the deal's combined centre; no deal word spells it. */
inline constexpr const char *CMO_DEAL_BDC_NAME = "\nDEAL_BDC\n";
int cm_bdcno_from_bdcname(CMO *cmop, CMOENV *cmoenvp, const char *bd_center_name);
BDCENTER *cm_setup_bdcenter_TS(CMOENV *cmoenvp, CMO *cmop, const char *bd_center_name, int allow_new_name);
/* The holiday file name of a centre: the deal directory prefix, "HOL_", the
   centre name and ".IDL"; 0 when the name cannot name a file safely. */
int cm_hol_idl_file_name(CMO *cmop, const char *bd_center_name, char *buff, int buff_size);

/* ---- holiday files ---- */
#define CMO_HOL_MAX_DATES 2000
/* Fills the centre's lists from its file bdcenter_fn: 0, -1 no file, -2 bad
   content; the message goes to errbuff (CMOERR_ERRBUFF_SIZE bytes) when given. */
int cm_pars_hol_idl_file(CMO *cmop, BDCENTER *bd_centerp, char *errbuff);

/* ---- servicing record, loan formulas, quoted strings, loan attributes ---- */
/* Allocates the larger of the record and the caller's view of it. */
CMO_PISERV_INFO *cm_malloc_piservp(CMO *cmop, POOL_INFO *pip);
void cm_malloc_arm_piservp(CMO *cmop, ARM_INFO *armp);
/* Positions of the servicing keywords in the collateral keyword table. */
enum {
  PI_ADDL_VAR_SCHEDCF = 31,
  PI_ADDL_MASTER_SERV = 38,
  PI_ADDL_TRUSTEE = 39,
  PI_ADDL_ACCRUAL_LAG = 41,
  PI_ADDL_FREQ_SM = 51,
  PI_ADDL_FREQ = 52,
  PI_ADDL_LOANVAL = 69,
  PI_ADDL_INIT_SURV_FACTOR = 138
};
void pars_piserv(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int is_master_list, int pi_addl_info);
/* Kinds of loan formulas. */
enum {
  PIEXPR_SERVFEE = 0,
  PIEXPR_NETMARGIN,
  PIEXPR_RESETPER,
  PIEXPR_PAYM_RESETPER,
  PIEXPR_CAPLIFE,
  PIEXPR_CAPRESETPER,
  PIEXPR_FLRRESETPER,
  PIEXPR_FLRLIFE,
  PIEXPR_PMTCAP,
  PIEXPR_CURPMT,
  PIEXPR_WAC,
  PIEXPR_DRAW_AMT,
  PIEXPR_DRAW_PCT,
  PIEXPR_PIKRATE,
  PIEXPR_MINPMT_PCT,
  PIEXPR_INDEX_MULTIPLIER,
  PIEXPR_N_KINDS
};
double pars_dbl_or_piexpr(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int piexpr_type);
int cm_pars_quoted_string(CMO *cmop, char **loc_str, int replace, int orig_case, const char *errmsg1,
                          const char *errmsg2);
void cm_skip_past_end_of_quoted_string(CMO *cmop);
LOANATTR *cm_alloc_loanattrp(CMO *cmop);
LOANATTR *cm_pars_make_loanattrp(CMO *cmop, POOL_INFO *pip);
int cm_pars_maybe_loanattrp(CMO *cmop, POOL_INFO *pip);
void cm_pars_loanattr_list(CMO *cmop, POOL_INFO *pip);
char *cpymalloc_glue_strings(CMO *cmop, const char *str1, const char *str2, const char *str_separator);

/* ---- loan dates, delays ---- */
enum {
  LOANDATE_LOAN_MONTH = 0,
  LOANDATE_INT_RESET = 1,
  LOANDATE_PAY_RESET = 2,
  LOANDATE_NEXT_PAY = 3,
  LOANDATE_DEAL_MONTH = 4,
  LOANDATE_REMTERM = 5,
  LOANDATE_AGE = 6,
  LOANDATE_ORIGTERM = 7,
  LOANDATE_LOANVAL_MONTH = 8
};
long cmo_loandate_to_coll_paydate(CMO *cmop, long loan_paydate, int loan_paydd);
long cm_coll_paydate_to_loandate(CMO *cmop, long coll_paydate, int loan_paydd);
long cm_loan_date_convert(CMO *cmop, POOL_INFO *pip, int loandate_type, long date_or_term, int is_date,
                          int adjust_prefund, int adjust_determ_dd, int at_parsing);
int pars_int_or_loan_date(CMO *cmop, POOL_INFO *pip, int loandate_type, long *loc_have_date);
void roll_down_ntill(CMO *cmop, int *loc_ntillreset, int resetper);
unsigned char cm_pool_delay_days(CMO *cmop, POOL_INFO *pip);

/* ---- positional fields of a collateral line, STATE and WALA ---- */
void cm_pars_loanid(CMO *cmop, POOL_INFO *pip, int is_master_list);
void cm_pars_agency(CMO *cmop, POOL_INFO *pip);
void cm_pars_wac(CMO *cmop, POOL_INFO *pip, POOL_INFO *save_master_list_pip, int setvar_error_level);
void cm_pars_factor(CMO *cmop, POOL_INFO *pip, POOL_INFO *save_master_list_pip, int setvar_error_level);
void cm_pars_origbal(CMO *cmop, POOL_INFO *pip, POOL_INFO *save_master_list_pip, int setvar_error_level);
void cm_pars_servfee(CMO *cmop, POOL_INFO *pip, POOL_INFO *save_master_list_pip, int setvar_error_level);
void cm_pars_remterm(CMO *cmop, POOL_INFO *pip, POOL_INFO *save_master_list_pip, long *loc_date,
                     int setvar_error_level);
void cm_pars_origterm(CMO *cmop, POOL_INFO *pip, long *loc_date, int setvar_error_level);
void cm_adjust_gtpm_term(CMO *cmop, POOL_INFO *pip);
int cm_pars_wala(CMO *cmop, POOL_INFO *pip);
void pars_state(CMO *cmop, POOL_INFO *pip);

/* ---- adjustable-rate stages ---- */
void cm_init_armp(ARM_INFO *armp);
/* arm_type: 0 ARM, 1 STEPUP, 2 NEXTSTAGE without ARM, 3 and 4 NEXTARM or
   NEXTSTAGE ARM. */
ARM_INFO *cm_malloc_pi_armp(CMO *cmop, POOL_INFO *pip, int is_master_list, int arm_type);
ARM_INFO *cm_pars_loan_arm(CMO *cmop, POOL_INFO *pip, int is_master_list, int arm_type, int collat_id);
void cm_pars_arm_index(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int setvar_error_level);
void cm_pars_margin(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int setvar_error_level);
void cm_pars_ntillreset(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int setvar_error_level);
void cm_pars_resetper(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int setvar_error_level);
void cm_pars_paym_ntillreset(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int setvar_error_level);
void cm_pars_paym_resetper(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int setvar_error_level);
void cm_pars_life_cap(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int setvar_error_level);
void cm_pars_reset_cap(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int setvar_error_level);
void cm_pars_reset_floor(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int setvar_error_level);
void cm_pars_life_floor(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int setvar_error_level);
void cm_pars_negam(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int setvar_error_level);
void cm_pars_lookback(CMO *cmop, ARM_INFO *armp, int setvar_error_level);
void cm_pars_arm_rounding_method(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp);
void cm_gdi_error_check(CMO *cmop, POOL_INFO *pip, ARM_INFO *armp, int remterm, double origbal, double coupon,
                        int index, double margin, int ntillreset, int resetper);
/* The months to the next reset m, moved on by the period p to the first reset
   on or after the loan's next pay, shifted by s months. */
int cm_adjust_arm_sync_paydate_tillreset(CMO *cmop, POOL_INFO *pip, CMO_PISERV_INFO *servp, int m, int p, int s);
/* The amortization type code (0 to 13) or -1. */
extern const char *const pool_amort_namelist[15];
int cm_pars_amort_type(CMO *cmop, int show_err, LOAN_AMORT_INFO *amortinfop, double *loc_dbl_param);
void cm_pars_amort_optional_param(CMO *cmop, LOAN_AMORT_INFO *amortinfop);
int cm_pars_amort_constant_pmt(CMO *cmop, LOAN_AMORT_INFO *amortinfop);

/* ---- a pool's payment schedule ---- */
CMO_PISERV_INFO *cmo_current_pi_stage_cmpiservp(CMO *cmop, POOL_INFO *pip, int cur_age);
int cmo_loan_has_var_freq(CMO *cmop, POOL_INFO *pip);
void cmo_adjust_remterm_by_nextpay(CMO *cmop, POOL_INFO *pip, MBWORK *wp, int n_mon_till_nextpay, int freqmos,
                                   unsigned char for_cluster);
void cm_process_parsed_next_paydate(CMO *cmop, POOL_INFO *pip, int parsed_next_paydate_nmon_till_nextpay,
                                    long parsed_next_paydate, int parsed_next_paydate_is_first_paydate);
BUSINESSDAY *cm_pi_businessdayp(CMO *cmop, POOL_INFO *pip, MBWORK *wp, int need_pay_businessdayp);
DAYCOUNT *cm_pi_daycountp(CMO *cmop, POOL_INFO *pip, MBWORK *wp);
/* Months between payments in force; makes a missing servicing record. */
int cm_pi_freqmos(CMO *cmop, POOL_INFO *pip, MBWORK *wp);
int cm_pi_nextpay(CMO *cmop, POOL_INFO *pip, MBWORK *wp);
int cm_pi_nextpay_from_cutoff_date(CMO *cmop, POOL_INFO *pip, long cutoff_date, int force_monthly_freq);

/* ---- the loan's terms before modification, its group ---- */
/* The copy of the loan's terms before modification; made when allocate. */
POOL_INFO *cm_get_unmodified_pip(CMO *cmop, POOL_INFO *pip, int allocate);
/* Adds a parsed pool to its group's parse-time totals. */
CMO__GROUP *cmo_update_group_from_pip(CMO *cmop, POOL_INFO *pip);
/* Once a generic instrument's loan is read, its collateral tranches' blocks
   take the loan's conventions and pay dates (dates yyyymmdd, 0 when not given). */
void cm_generic_instr_collat_tr_reset(CMO *cmop, POOL_INFO *pip, long issue_date, long next_paydate,
                                      long matur_date);

/* ---- forbearance, deferrals, residual values ---- */
void cm_pars_forb_amount(CMO *cmop, POOL_INFO *pip);
void cm_pars_loan_deferint(CMO *cmop, POOL_INFO *pip);
void cm_pars_loan_deferprn(CMO *cmop, POOL_INFO *pip);
void cm_pars_loan_residual(CMO *cmop, POOL_INFO *pip);
/* The letter behind FULL_ (the cursor behind FULL_, left behind the letter). */
char cm_pars_full_with_explicit_prefix(CMO *cmop, POOL_INFO *pip);
/* Whether a loan pays a balloon: 1 or 0. */
int cmo_is_balloon(CMO *cmop, POOL_INFO *pip);

/* ---- loan phases, add-on fees ---- */
/* The collateral category a pool without CATEGORY gets in this deal. */
char cm_assgn_default_pi_category(CMO *cmop);
/* Months from the deal's issue update to its latest update (0 at issue). */
int cm_collat_deal_age(CMO *cmop);
/* Adds an add-on servicing fee to the fee and takes it off the net coupon;
   reverse 1 undoes it. */
void cm_pars_adjust_pi_addonfee(CMO *cmop, POOL_INFO *pip, double addon_serv_fee, int reverse);

/* ---- pools, the collateral line and the section ---- */
/* Whether a pool has no balance left (draw capacity, equity and child-deal
   pools count as live). */
int cm_pool_is_zero_balance(CMO *cmop, const POOL_INFO *pip);
void cmo_set_pi_userdatap(CMO *cmop, void *userdatap, POOL_INFO *pip);
void cm_calc_static_loanvals(CMO *cmop, POOL_INFO *pip);
void cm_check_parsed_pip(CMO *cmop, POOL_INFO *pip, int is_master_list, int have_prephist);
/* The checks after a line's keyword tail (the parsed WALA may be set to 0),
   the line end (repairs, term maxima, delay) and the group bookkeeping. */
void cm_collat_line_tail_checks(CMO *cmop, POOL_INFO *pip, int collat_id, int normal_parsing, int is_master_list,
                                const POOL_INFO *saved, int *loc_parsed_wala);
void cm_collat_line_end_checks(CMO *cmop, POOL_INFO *pip, int is_master_list);
void cm_collat_line_group(CMO *cmop, POOL_INFO *pip, int collat_id);
/* The deal may no longer suspend collateral cash flows by forecast (unless
   forced); the reason is for the reader of the code only. */
void cm_disallow_collat_cf_suspend_forecast(CMO *cmop, const char *reason);
/* The parts of the post-parse check that other readers use. */
void cm_init_prephist(CMO *cmop, PREPHIST *prephistp);
void cm_check_parsed_pip_deferint(CMO *cmop, POOL_INFO *pip, CMO_PISERV_INFO *cmpiservp, MB_DEFERINT *deferintp);
void cm_deferint_accum_roll_from_issue(CMO *cmop, POOL_INFO *pip, CMO_PISERV_INFO *cmpiservp, MB_DEFERINT *deferintp);
void cm_check_parsed_pip_resid_info(CMO *cmop, POOL_INFO *pip, CMO_PISERV_INFO *cmpiservp,
                                    CMO_PIRESID_INFO *piresidp);
/* The collateral list as a whole: paid-down pools leave (one stays per
   group), representative lines of other deals' tranches, the fraction of a
   child deal its parent holds (1 when it does not apply), COMPONENT groups. */
void cm_remove_paiddown_collat(CMO *cmop);
void cm_convert_reremic_replines(CMO *cmop);
double cm_calc_child_frac_to_parent(CMO *mommy_cmop, CMO *cmop);
void cm_validate_collat_list(CMO *cmop);

/* ---- step-ups and arrearage ---- */
void cm_pars_stepup_info(CMO *cmop, POOL_INFO *pip, STEPUP_INFO *stepupp);
void cm_pars_arrearage_info(CMO *cmop, POOL_INFO *pip);
void cm_roll_down_real_collat_info(CMO *cmop, POOL_INFO *pip, int is_pnote);
/* Keyword lists of the callers of cm_pars_pool_keywords, ended by -1. */
extern const int allowed_collat_keywords_preset_list[];
extern const int allowed_collat_keywords_before_remterm_list[];
extern const int allowed_reremic_collat_keywords_list[];
extern const int allowed_swap_collat_keywords_list[];
extern const int allowed_wb_collat_keywords_list[];
/* Character 19 of pi_type: the letter of a FULL_ keyword, 0 for the plain one. */
void cm_set_explicit_mega_prefix(CMO *cmop, POOL_INFO *pip, char prefix);
void cm_pars_pool_keywords(CMO *cmop, POOL_INFO **loc_pip, int normal_parsing, int is_master_list,
                           POOL_INFO *save_master_list_pip, int collat_id, int *allow_keys, POOL_INFO **loc_prev_pip,
                           PHASE_INFO **loc_phsp, int *loc_is_xprefund, int last_call);
void cmo_pars_collat_line_to_pip(CMO *cmop, POOL_INFO **loc_pip, int normal_parsing, int is_master_list,
                                 int collat_id, POOL_INFO **loc_prev_pip, PHASE_INFO **loc_phsp);
void pars_prephist(CMO *cmop, PREPHIST *prephistp, int format);
/* Twelve monthly rates, the first month first; NA reads as 99999. */
void pars_1moprephist(CMO *cmop, float *vprep, int format);
void cm_pars_master_collat(CMO *cmop);
void cm_pars_upd_master_collat(CMO *cmop);
/* Reads the section after the current record; gives 1 when a section record
   ended it (the record is current, its cursor on the "!"), 0 at the end of
   the input. */
int cm_pars_collat(CMO *cmop, int is_master_list);
/* The record dispatcher's COLLATERAL entry: arg is the CM_COLLAT_ step. */
int cm_collat_section_entry(CMO *cmop, int parsing_what, int arg);

#endif /* OCMO_PARSER_CMOPARS_COLLAT_H */

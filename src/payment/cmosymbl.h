// Deal formulas: the symbol, function and #variable tables of a deal, name
// resolution and old-syntax rewriting, the formula compiler and its argument
// step, the evaluation entry points and the function callback that routes
// deal-function calls to their evaluators.
#ifndef OCMO_PAYMENT_CMOSYMBL_H
#define OCMO_PAYMENT_CMOSYMBL_H

#include "deal/cmoutil.h"
#include "formula/expr.h"

/* The sum of one double field of the class's real (and pseudo type 9)
   blocks, each times the class's fraction for it. */
double cm_class_sum_blks2(CMO *cmop, CLASS *classp, size_t blkfield_offset, int skip_blk_paid_down_at_start);

/* ---- tables (symbols, functions, #variables) ---- */

enum {
  CMO_N_LCL_SYMNAMES = 87,
  CMO_N_FCN_EXP = 93,
  CMO_N_FCN_NUM = 11,
  CMO_N_FCN_TR = 8,
  CMO_N_FCN_BLK = 63,
  CMO_N_FCN_GRP = 39,
  CMO_N_CDOTEST_NAMES = 110,
};

/* The largest value a deal formula may return, and the floor below which a
   positive result counts as 0. */
inline constexpr double CMO_DBL_MAX = 1e30;
inline constexpr double CMO_DBL_UNDERFLOW = 1e-40;

extern const char *const lcl_symnames[CMO_N_LCL_SYMNAMES + 1];
extern const char *const lcl_fcnnames_exp[CMO_N_FCN_EXP + 1];
extern const char *const lcl_fcnnames_num[CMO_N_FCN_NUM + 1];
extern const char *const lcl_fcnnames_tr[CMO_N_FCN_TR + 1];
extern const char *const lcl_fcnnames_blk[CMO_N_FCN_BLK + 1];
extern const char *const lcl_fcnnames_grp[CMO_N_FCN_GRP + 1];
extern const char *const lcl_fcnnames_optimizable[16];
extern const char *const lcl_cdotest_name_list[11];
extern const char *const cmo_poolsym_expr_full_err_list[78];
extern const char *const cmo_assign_fcnnames[9];

void cm_init_cmosymbl(CMO *cmop);
int cm_addnew_symvar(CMO *cmop, const char *symvar_name, double init_val);
void cm_remove_symvar(CMO *cmop, int symvarno);

/* ---- #variable references ---- */

int cm_varname_len(CMO *cmop, const char *namebuff);
int cm_pars_varname2(CMO *cmop, int show_err, int allow_new_uservar, int read_array_index);
const char *cm_show_varname(CMO *cmop, int bucketno);
/* The DEFINE variable behind a #variable bucket and, when it is standardized,
   the same record as standardized variable; either output may be NULL.
   The bucket must be a valid one. */
void cm_definevarp_from_bucketno(CMO *cmop, int bucketno, DEFINEVAR **loc_definevarp, STANDARDVAR **loc_standardvarp);
/* A #variable (errors shown) and, when "[" follows, its index formula
   compiled into *array_toptkn (else none); the evaluation is the caller's. */
void cm_pars_varname_with_array_index(CMO *cmop, int *loc_varno, char **array_toptkn, int allow_new_uservar);

/* ---- name resolution and old syntax ---- */

enum {
  NAME_IS_SYMBOL = 0,
  NAME_IS_FUNCTION = 1,
  NAME_IS_INDEX = 2,
  NAME_IS_INDEX_CALL = 3,
  NAME_IS_SYMVAR = 4,
  NAME_IS_UNDEFINED = 5,
};

/* One entry of a compile's token map: the text grew by tkn_map_expand
   characters through the rewrites at or before tkn_map_pos. */
typedef struct TKN_MAP {
  int tkn_map_pos;
  int tkn_map_expand;
} TKN_MAP;

/* Old names of the deal language and their current spelling, entry by entry;
   the environment hashes the old names. */
extern const char *const old_sym_list[41];
extern const char *const conv_sym_list[41];
extern const char *const old_fcn_list[46];
extern const char *const conv_fcn_list[46];
extern const unsigned char lcl_explicit_family_types[CMO_N_FCN_EXP + 1];

int cm_get_fcn_family_type(CMO *cmop, int fcnno);
int cm_pars_sym_fcn(CMO *cmop, char **symnames, int nsym, char **fcnnames, int nfcn, int *loc_name_type, int sorted);
int cm_pars_old_sym_fcn(CMO *cmop, int *loc_name_type);
void cm_set_symbol_flags_and_conv_old_syntax(CMO *cmop);
void cm_updt_tkn_map_strv(CMO *cmop, STRVECT *tkn_map, int pos, int growth);
int cm_get_orig_tkn_len(CMO *cmop, STRVECT *tkn_map, int rewritten_len, int written_len, int pos);
void cm_free_tkn_map(CMO *cmop, STRVECT **loc_tkn_map);

/* ---- rewriting in place ---- */

void cm_pars_replace_tknp(CMO *cmop, char *start, char *end, const char *text, int len);
void cm_replace_arg(CMO *cmop, char *start, char **loc_end, int number);

/* ---- special arguments ---- */

void cm_add_to_vref_loan_ids(CMO *cmop);
void cm_set_block_coupon_formula_indextype(CMO *cmop, PAYBLOCK *blkp, int indextype, const char *subname);
int cm_pars_family_index_subname(CMO *cmop, PAYBLOCK *blkp, int indextype, char *subname);
CMIHIST *cm_get_derived_subname_cmihp(CMO *cmop, CMINDEX *cmip, const char *subname);
void cm_pars_index_derived_period(CMO *cmop, int indextype, INDEX_DERIVED_PERIOD *periodp);
int cm_state_chars_to_int(const char *text);
void cm_pars_state_arg(CMO *cmop);
void cm_derive_info_mwap(CMO *cmop, char *args_start);

/* ---- compiler ---- */

int cm_pars_args(CMO *cmop, int family_type, int show_err);
char *cm_pars_expr_full(CMO *cmop, char **symnames, char **fcnnames, int do_pre_process, int optimize_rules,
                        int do_end_chk);
void cm_pars_expr_pre_process(CMO *cmop, char **symnames, char **fcnnames, char *written, STRVECT *tkn_map);
char *cm_pars_stdvar_active_when_expr(CMO *cmop);
char *cm_pars_expr_str_full(CMO *cmop, const char *text, int preprocess);
/* The formula at the cursor as an owned text, old names kept, for another
   deal to compile. */
char *cm_pars_expr_as_str(CMO *cmop);
void cm_preprocess_expr_str_to_cmo(CMO *cmop, const char *text);
void cm_normalizes_expr_str(CMO *cmop, char *text);
void cm_setup_exprnoise_check(CMO *cmop, char *handle, int forced);
void cm_expr_noisechk_fcn(void *handle, const char *message);
double cm_pars_eval_free_expr(CMO *cmop);
/* The formula of argument slot n of the deal's formula vector. */
char *cm_arg_expr(CMO *cmop, char *tknarg, int n);
/* A formula argument's value as an integer, halves away from zero. */
int cm_round_half_away(double v);

/* ---- evaluation ---- */

double cm_eval_expr(CMO *cmop, char *handle);
double cm_float_sticky_eval_expr(CMO *cmop, char *handle);
double cm_force_curper_eval_expr(CMO *cmop, int curper, char *handle);
void cm_expr_force_eval_float_sticky(CMO *cmop, char **loc_handle);
/* Writes the formula back as text; 0 written, 1 error. */
int cm_write_expr(CMO *cmop, char *handle, char *out_buff);
double cm_eval_pool_expr_collatper(CMO *cmop, POOL_INFO *pip, MB *mbp, char *handle, int collatper);
/* 0 excluded now and before, 1 included now and before, 2 leaves the
   subset now, 3 re-enters it now. */
int cm_eval_subset_group_exclude(CMO *cmop, POOL_INFO *pip, CMO__GROUP *groupp, int collatper, int prev_status,
                                 int exclude_collatper);

/* ---- function callback, optimizer checks, pay-rule periods ---- */

double cmo_eval_symnames(void *handle, int symno, int lag);
double cmo_eval_userfuncs(void *handle, int fcnno, double *args, int nargs);
int cmo_optimizable_check_userfuncs(char *handle, int fcnno, double *args, int nargs);
int cmo_stdvar_when_optimizable_check_userfuncs(char *handle, int fcnno, double *args, int nargs);
int cmo_pars_dbl_optimizable_check_userfuncs(char *handle, int fcnno, double *args, int nargs);
int cm_eval_deal_payrule_per(CMO *cmop, int curper);

/* ---- collateral symbols ---- */

enum { CMO_N_POOL_SYMNAMES = 191 };
extern const char *const cmo_pool_symnames[CMO_N_POOL_SYMNAMES + 1];

/* ---- formula checks ---- */

/* Check modes of the symbol walk. */
enum {
  SYMBL_CHECK_INDEX = 1,      /* reports a call of INDEX */
  SYMBL_CHECK_DEPS = 2,       /* collects index and block dependencies, never reports */
  SYMBL_CHECK_LOANFORMULA = 3, /* symbols a loan formula may not use */
  SYMBL_CHECK_SCENARIO = 5,   /* scenario-dependent symbols and functions */
};

/* The month-lag argument code: 8001 + n for a lag of n >= 0, 9200 - n below. */
int cm_encode_lagmon(CMO *cmop, int lagmon);
int cm_decode_lagmon(CMO *cmop, int lagmon);

/* Walks a compiled formula in a check mode, following the DYNAMIC DEFINE
   variables it reads; non-zero when an item was reported (0 for none). */
int cm_symbl_check_in_expr(CMO *cmop, int symbl_check_in_expr_mode, char *toptkn);
int cm_symbl_check_in_expr_userfcn_callback(void *char_cmop, int is_symbol, int symfun_num, int nargs, double *argv,
                                            int check_type, int retval_if_find, EXPR_SYMINEXPR_FCN sym_in_expr_func);
int cm_symbl_check_in_expr_userfcn(void *char_cmop, int is_symbol, int symfun_num, int nargs, double *argv);
/* 1 for a loan-value variable, its kind text stored through the address. */
int cm_symbl_check_loanval(CMO *cmop, DEFINEVAR *definevarp, char **loc_poolsym_err_sym);
/* Adds the index numbers of the zone's references to the vector (no
   duplicates); the first reference's number, -1 when none. */
int cmo_check_zone_index_dependency(CMO *cmop, int **loc_v_index_deps, int *loc_n_index_deps);
/* Level-10 error on a scenario-dependent item of the formula. */
void cm_symbl_check_run_cf_in_expr(CMO *cmop, char *toptkn, const char *addl_err_msg);
int cm_symbl_dbal_in_expr(CMO *cmop, char *toptkn);

/* ---- deal-function evaluators ---- */

/* The bucket that holds a rolling-array element at a period; any other
   bucket is its own. */
int cm_translate_rolling_array(CMO *cmop, int bucketno, int curper);

/* Integer argument i (after the first-argument offset) of a deal function;
   a formula argument (the marker 9632 and a slot) is evaluated, rounded half
   away from zero, and moves the offset on by one. */
int cm_fcn_arg_int(CMO *cmop, char *tknarg, double *args, int nargs, int *loc_offset, int i);

double cm_eval_fcn_exp(CMO *cmop, char *tknarg, int func_id, double *args, int nargs, int special_call,
                       double assign_val);
double cm_eval_fcn_num(CMO *cmop, char *tknarg, int func_id, double *args, int nargs);
double cm_eval_fcn_tr(CMO *cmop, char *tknarg, int func_id, double *args, int nargs);
double cm_eval_fcn_blk_tknarg(CMO *cmop, char *tknarg, int func_id, double *args, int nargs, int assign_call,
                              double assign_val);
double cm_eval_fcn_grp(CMO *cmop, char *tknarg, int func_id, double *args, int nargs, int assign_call,
                       double assign_val);

#endif /* OCMO_PAYMENT_CMOSYMBL_H */

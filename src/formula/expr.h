// Formula engine: compiled formulas, token trees, quoted words, the string
// table, the parser, the interface on handles, the evaluator, the built-ins
// and the optimiser.
//
// A compiled formula is held by its handle: the address of the formula text
// inside the EXPR record, so a handle also reads as the formula's text.
//
// The engine exists once; the extended operations (write mode, balance-order
// mode) are reached only through the EVAL_BO_ / EVAL_PO_ entry points and
// parseval_expr_write, which are thin entries over the same code.
#ifndef OCMO_FORMULA_EXPR_H
#define OCMO_FORMULA_EXPR_H

#include <stddef.h>
#include <stdint.h>

#include "sys/commutil.h"
#include "sys/portable.h"

#ifdef __cplusplus
#include <type_traits>

struct HASH_TABLE;

/* ------------------------------------------------------------------ */
/* Tokens                                                               */
/* ------------------------------------------------------------------ */

typedef union TKN TKN;

typedef struct TKNID {
  char tknid_id;   /* kind character */
  TKN *tknid_next; /* pending-token list or recycle list; NULL in a tree */
} TKNID;

typedef struct TKNNUM {
  TKNID tknid;
  uint32_t tknnum_cpos;
  double tknnum_val;
} TKNNUM;

enum { EXPR_SYMNAME_SIZE = 30 }; /* 29 characters and the NUL */

typedef struct TKNSYM {
  TKNID tknid;
  uint32_t tknsym_cpos;
  uint16_t tknsym_type;
  char tknsym_name[EXPR_SYMNAME_SIZE];
} TKNSYM;

typedef struct TKNMIS {
  TKNID tknid;
  uint32_t tknmis_cpos;
} TKNMIS;

typedef struct TKNOP {
  TKNID tknid;
  uint32_t tknop_cpos;
  char tknop_type;
  TKN *tknop_ldown;
  TKN *tknop_rdown;
} TKNOP;

typedef struct TKNIF {
  TKNID tknid;
  uint32_t tknif_cpos;
  char tknif_type; /* 0 IF, 1 THEN, 2 ELSE as read; 0 in a tree */
  TKN *tknif_ifexpr;
  TKN *tknif_thenexpr;
  TKN *tknif_elseexpr;
} TKNIF;

typedef struct TKNFUN {
  TKNID tknid;
  uint32_t tknfun_cpos;
  int16_t tknfun_type; /* >= 0 built-in index; ~index of a host function */
  uint16_t tknfun_nargs;
  TKN **tknfun_args;
} TKNFUN;

union TKN {
  TKNID tknid;
  TKNNUM tknnum;
  TKNSYM tknsym;
  TKNMIS tknmis;
  TKNOP tknop;
  TKNIF tknif;
  TKNFUN tknfun;
};

/* Every token record starts with the header, and the position sits at the
   same offset in all of them. */
static_assert(offsetof(TKNNUM, tknnum_cpos) == offsetof(TKNOP, tknop_cpos));
static_assert(offsetof(TKNSYM, tknsym_cpos) == offsetof(TKNFUN, tknfun_cpos));
static_assert(offsetof(TKNIF, tknif_cpos) == offsetof(TKNMIS, tknmis_cpos));
static_assert(std::is_trivially_copyable_v<TKN>);

enum { EXPR_MAX_FUNC_ARGS = 200 };

/* ------------------------------------------------------------------ */
/* Callbacks                                                            */
/* ------------------------------------------------------------------ */

/* Symbol value: (context, symbol number, lag). */
typedef double (*EXPR_USERVAR_FCN)(void *sysp, int symno, int lag);
/* Host function: (context, function number, argument values, count). */
typedef double (*EXPR_USERFUNC_FCN)(void *sysp, int fcnno, double *args, int nargs);
/* Error text: (handle, text); eval_expr_full also calls it with (sysp, "NULL expr"). */
typedef void (*EXPR_ERRMSG_FCN)(void *handle, const char *msg);
/* Noise-check text: (callback context, text). */
typedef void (*EXPR_NOISECHK_FCN)(void *sysp, const char *msg);
/* May this call of a host function be folded: (handle, index, values, count). */
typedef int (*EXPR_OPTCHK_FCN)(char *handle, int fcnno, double *args, int nargs);
/* sym_in_expr: (sysp, is_symbol, id, nargs, values). */
typedef int (*EXPR_SYMINEXPR_FCN)(void *sysp, int is_symbol, int id, int nargs, double *values);

/* ------------------------------------------------------------------ */
/* Text buffers and the formula record                                  */
/* ------------------------------------------------------------------ */

typedef struct EXPR_BUFF {
  size_t exprbuff_len; /* capacity, without the NUL */
  char exprbuff_buff[];
} EXPR_BUFF;

typedef struct EXPR {
  TKN *expr_tkn;
  TKN *expr_tkn_orig;
  int expr_n_links;
  int expr_pars_nqwords;
  int expr_nonnull_nqwords;
  int expr_nqwords;
  unsigned int expr_features;
  int16_t expr_special_op;
  int16_t expr_longjmp_nset;
  EXPR_BUFF **expr_vqwordp;
  EXPR_BUFF *expr_tmpbuff;
  struct HASH_TABLE *expr_qword_hash_table;
  TKN *expr_freetkn_recycle_list;
  void *expr_sysp;
  void *expr_parse_sysp;
  ORVELSYS expr_orvelsys;
  ORVEL_JMPBUF *expr_longjmp_buffp;
  double expr_assign_val;
  double expr_random_bits_tol;
  EXPR_NOISECHK_FCN expr_noisechk_fcn;
  char *expr_origexpr_in_tkn;
  EXPR_ERRMSG_FCN expr_errmsg_fcn;
  ORVELSYS_OLD_ERRDIE_FCN expr_old_errdie_fcn;
  int expr_errchk_fcn_num;
  int expr_pars_recnum;
  char *expr_errmsg_str;
  char *expr_write_expr_fcn_buff;
  char **expr_write_expr_v_arg_buff;
  char expr_str_buff[]; /* the formula text; the handle points here */
} EXPR;

static_assert(std::is_trivially_copyable_v<EXPR>);

/* Bits of expr_special_op. */
enum {
  EXPR_SPOP_ASSIGN = 0x1,
  EXPR_SPOP_BALORDER = 0x2,
  EXPR_SPOP_BALORDER_MIN = 0x4,
  EXPR_SPOP_BALORDER_MAX = 0x8,
  EXPR_SPOP_PLAIN_ARGS = 0x20,
  EXPR_SPOP_WRITE = 0x40,
  EXPR_SPOP_RECYCLE = 0x80,
};

/* Bits of expr_features. */
enum { EXPR_FEATURE_ZERO_SKIPS_RIGHT = 0x8 };

inline constexpr double EXPR_DEFAULT_RANDOM_BITS_TOL = 1e-12;

/* Handle <-> record. */
inline EXPR *expr_from_handle(const char *handle) {
  return handle ? (EXPR *)(handle - offsetof(EXPR, expr_str_buff)) : nullptr;
}
inline char *expr_handle(EXPR *exprp) {
  return exprp ? exprp->expr_str_buff : nullptr;
}

/* ------------------------------------------------------------------ */
/* Quoted words                                                         */
/* ------------------------------------------------------------------ */

inline constexpr double EXPR_QWORD_OFFSET = 4.496e8;
inline constexpr double EXPR_QWORD_SCALE = 1e-31;
inline constexpr double EXPR_QWORD_MIN = 4.496e-23;
inline constexpr double EXPR_QWORD_MAX = 4.49699999e-23;
enum {
  EXPR_MAX_QWORDS = 9999,
  EXPR_MAX_QWORDS_HASHED = 99999,
  EXPR_MAX_QWORD_SLOTS = 100099,
  EXPR_QWORD_HASH_BITS = 16,
};
/* Text of a removed string; its slot may be taken over. */
inline constexpr char EXPR_QWORD_EMPTY_MARK[2] = {(char)0x80, 0};

/* A number names a string exactly when it lies in the code range; NaN does not. */
inline bool expr_is_qword_code(double v) {
  return v >= EXPR_QWORD_MIN && v <= EXPR_QWORD_MAX;
}
inline double expr_qword_code(int index) {
  return ((double)index + EXPR_QWORD_OFFSET) * EXPR_QWORD_SCALE;
}
inline int expr_qword_index(double v) {
  return (int)(v * 1e31 - EXPR_QWORD_OFFSET + 0.5);
}

/* ------------------------------------------------------------------ */
/* Evaluation context and parse context                                 */
/* ------------------------------------------------------------------ */

typedef struct EVAL_EXPR_INFO {
  void *eex_sysp;
  EXPR *eex_exprp;
  EXPR_USERVAR_FCN eex_evalfcn_uservars;
  EXPR_USERFUNC_FCN eex_evalfcn_userfuncs;
  const char *eex_optimizable_userfuncs;
  EXPR_OPTCHK_FCN eex_optimizable_userfunc_check_fcn;
  char *eex_write_buff;
} EVAL_EXPR_INFO;

typedef struct PARS_EXPR_INFO {
  int pex_cpos;
  uint32_t pex_last_cpositem;
  uint32_t pex_cpositem;
  char pex_cpeeking;
  char pex_csavechr;
  TKN pex_ttkn;
  const char *pex_instring;
  const char *const *pex_name_uservars;
  const char *const *pex_name_userfuncs;
  char *pex_err_str;
  EXPR *pex_exprp;
  TKN *pex_pending_tknp_list;
} PARS_EXPR_INFO;

typedef double (*EXPR_EVAL_FCN)(EVAL_EXPR_INFO *eexp, TKN *tkn);

/* ------------------------------------------------------------------ */
/* Built-in function names and argument counts                          */
/* ------------------------------------------------------------------ */

enum {
  EXPR_N_FUNCNAMES = 63,
  EXPR_FUNC_MIN = 0,
  EXPR_FUNC_MAX = 1,
  EXPR_FUNC_INT = 21,
  EXPR_FUNC_STD = 28,
  EXPR_FUNC_MOVAVG = 31,
  EXPR_FUNC_ERRDIE = 45,
};

inline const char *const funcnames[EXPR_N_FUNCNAMES + 1] = {"MIN",
                                                            "MAX",
                                                            "STR2NUM",
                                                            "MINMAX",
                                                            "SUBSTR",
                                                            "VALID_DATE",
                                                            "MONTHS_DIFF",
                                                            "MONTHS_ADD",
                                                            "ROUND",
                                                            "DAYS_DIFF",
                                                            "UPCASE",
                                                            "ABS",
                                                            "ACOS",
                                                            "ASIN",
                                                            "ATAN",
                                                            "ATAN2",
                                                            "AVG",
                                                            "CEIL",
                                                            "COS",
                                                            "EXP",
                                                            "FLOOR",
                                                            "INT",
                                                            "LOG",
                                                            "LOG10",
                                                            "MOD",
                                                            "SAFDIV",
                                                            "SIN",
                                                            "SQRT",
                                                            "STD",
                                                            "SUM",
                                                            "TAN",
                                                            "MOVAVG",
                                                            "COSH",
                                                            "TANH",
                                                            "SINH",
                                                            "YEAR",
                                                            "MONTH",
                                                            "DAY",
                                                            "DAYS_IN_MONTH",
                                                            "STRLPAD",
                                                            "LOCASE",
                                                            "FNPATH",
                                                            "FNBODY",
                                                            "FNEXT",
                                                            "DECIMAL",
                                                            "ERRDIE",
                                                            "LOCATE",
                                                            "DAYS_ADD",
                                                            "STRLEN",
                                                            "IS_YYYYMMDD",
                                                            "PROPCASE",
                                                            "STRIPSTR",
                                                            "NEXT_PAYDATE",
                                                            "CDATE",
                                                            "MEQ",
                                                            "BEQ",
                                                            "RATECONV",
                                                            "LEVEL_PMT_DEFERINT",
                                                            "LEVEL_PMT",
                                                            "IS_LEAP_YEAR",
                                                            "STRMATCH",
                                                            "TODAY",
                                                            "CONV_TO_VALID_DATE",
                                                            nullptr};

/* Argument counts that the parser accepts, by built-in index. */
inline constexpr unsigned char funcnargs_min[EXPR_N_FUNCNAMES] = {
    2, 2, 1, 3, 3, 1, 2, 2, 2, 2, 1, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 2, 3, 1, 1, 2, 2, 1, 2,
    1, 1, 1, 1, 1, 1, 1, 3, 1, 1, 1, 1, 2, 1, 2, 2, 1, 1, 1, 2, 3, 1, 1, 1, 3, 4, 3, 1, 2, 1, 1};
inline constexpr unsigned char funcnargs_max[EXPR_N_FUNCNAMES] = {
    200, 200, 1, 3, 3, 1, 2, 2, 2, 2, 1, 1, 1, 1, 1, 2, 200, 2, 1, 1, 2, 1, 1, 1, 2, 3, 1, 1, 200, 200, 1, 2,
    1,   1,   1, 1, 1, 1, 1, 3, 1, 1, 1, 1, 2, 1, 3, 2, 1,   1, 1, 2, 3, 1, 1, 1, 3, 4, 4, 1, 2,   1,   1};

/* ------------------------------------------------------------------ */
/* Records, traps, raisers, freeing                                     */
/* ------------------------------------------------------------------ */

/* Process-wide: evaluate every branch and operand that would be skipped. */
extern char global_eval_expr_all_branches;

TKN *tkn_xmalloc(EXPR *exprp, size_t size);
void freeexpr(EXPR *exprp, TKN **loc_tkn);
void free_tkn_list(EXPR *exprp, TKN **loc_head);
void free_exprp(EXPR *exprp);
[[noreturn]] void pars_expr_err(PARS_EXPR_INFO *pexp, const char *msg);
[[noreturn]] void eval_expr_err(EVAL_EXPR_INFO *eexp, const char *msg);
/* Formats into a message sized to fit, stores it as the record's error and jumps. */
[[noreturn]] void expr_err_fmt(EXPR *exprp, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void expr_orvelsys_errdie(void *userp, const char *msg);
void expr_err_handler(char *handle, EXPR *exprp);
void eval_errchk(EVAL_EXPR_INFO *eexp, EXPR *exprp, const char *msg);
[[noreturn]] double badexpr(EVAL_EXPR_INFO *eexp, TKN *tkn);

/* Text buffers of the record (string slots, scratch and write buffers). */
EXPR_BUFF *exprbuff_alloc(EXPR *exprp, size_t len);
void exprbuff_free(EXPR *exprp, EXPR_BUFF **loc_buff);

void free_expr_unlink(char *handle);
void EVAL_BO_free_expr_unlink(char *handle);

/* The formula's trap: opens on the record, nests across callbacks that
   re-enter the engine, and is put back however the body is left. Gives 0 or
   the code of a jump addressed to it. */
struct EXPR_TRAP_RESTORE {
  EXPR *exprp;
  int16_t saved_nset;
  ORVEL_JMPBUF *saved_buffp;
  ~EXPR_TRAP_RESTORE() {
    exprp->expr_longjmp_nset = saved_nset;
    if (saved_nset != 0)
      exprp->expr_longjmp_buffp = saved_buffp;
  }
};

template <class F>
inline int expr_trap(EXPR *exprp, F &&body) {
  ORVEL_JMPBUF buf;
  EXPR_TRAP_RESTORE restore{exprp, exprp->expr_longjmp_nset, exprp->expr_longjmp_buffp};
  exprp->expr_longjmp_nset = (int16_t)(restore.saved_nset + 1);
  exprp->expr_longjmp_buffp = &buf;
  return orvel_trap(&buf, body);
}

/* ------------------------------------------------------------------ */
/* String table                                                         */
/* ------------------------------------------------------------------ */

int qword2int(EXPR *exprp, const char *text, int addto, int ignore_extra_spaces);
double qword2num(EXPR *exprp, const char *text, int addto);
char *num2qword(EXPR *exprp, double v);
void expr_set_to_qword_empty(EXPR *exprp, char *slot_text);
int expr_is_qword_empty(EXPR *exprp, const char *slot_text);
void expr_release_runtime_qwords(EXPR *exprp);

double parseval_qword2num(char *handle, const char *text, int addto);
char *parseval_num2qword(char *handle, double v);
int parseval_qword2int_extended(char *handle, const char *text, int addto, int ignore_extra_spaces);
int parseval_get_n_qwords(char *handle);
void parseval_set_n_qwords(char *handle, int n);
void expr_set_qword_options(char *handle, int use_hash);
void parseval_copy_qwords(char *target_handle, char *source_handle);

double EVAL_BO_parseval_qword2num(char *handle, const char *text, int addto);
char *EVAL_BO_parseval_num2qword(char *handle, double v);
int EVAL_BO_parseval_qword2int_extended(char *handle, const char *text, int addto, int ignore_extra_spaces);
int EVAL_BO_parseval_get_n_qwords(char *handle);
void EVAL_BO_parseval_set_n_qwords(char *handle, int n);
void EVAL_BO_expr_set_qword_options(char *handle, int use_hash);
void EVAL_BO_parseval_copy_qwords(char *target_handle, char *source_handle);

/* ------------------------------------------------------------------ */
/* Parser                                                               */
/* ------------------------------------------------------------------ */

char *pars_expr_full(const char *in_string, const char *const *name_uservars, const char *const *name_userfuncs,
                     char *errmsg, int *loc_ending_cpos, const char *orig_in_string,
                     ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn, ORVELSYS *orvelsysp);
char *EVAL_BO_pars_expr_full(const char *in_string, const char *const *name_uservars, const char *const *name_userfuncs,
                             char *errmsg, int *loc_ending_cpos, const char *orig_in_string,
                             ORVELSYS_OLD_ERRDIE_FCN old_errdie_fcn, ORVELSYS *orvelsysp);
int is_other_symchr(int chr);
int EVAL_BO_is_other_symchr(int chr);

/* ------------------------------------------------------------------ */
/* Interface on handles                                                 */
/* ------------------------------------------------------------------ */

int expr_is_constant(char *handle);
int expr_is_fcn(char *handle);
int expr_is_userfunc(char *handle, int *loc_func_id, int *loc_nargs, TKN ***loc_vargtkn);
void expr_set_info(char *handle, double random_bits_tol, EXPR_NOISECHK_FCN noisechk_fcn, EXPR_ERRMSG_FCN errmsg_fcn);
void expr_set_features(char *handle, unsigned int bits);
/* The host pointer of the evaluation; inline because hosts ask for it in
   every symbol and function callback. */
inline void *parseval_ufcn_sysp(char *handle) { return expr_from_handle(handle)->expr_sysp; }
void parseval_set_sysp(char *handle, void *new_sysp, ORVELSYS *orvelsysp);
int parseval_assign_val(char *handle, double *loc_val, void **loc_sysp);
char *expr_dummy_parser(const char *text);
void expr_set_origexpr(char *handle, char *orig_handle);
char *expr_get_origexpr(char *handle);
char *expr_add_link(char *handle);
char *expr_set_orig_in_string(char *handle, const char *text);
void expr_make_tkn_copy(char *handle, int restore);
TKN *cpytkn(EXPR *exprp, TKN *tkn);
/* Extended build only: writes the formula as text; 0 on success, else 1. */
int parseval_expr_write(void *sysp, char *handle, char *out_buff, EXPR_USERVAR_FCN uservars,
                        EXPR_USERFUNC_FCN userfuncs);

int EVAL_BO_expr_is_constant(char *handle);
int EVAL_BO_expr_is_fcn(char *handle);
int EVAL_PO_expr_is_userfunc(char *handle, int *loc_func_id, int *loc_nargs, TKN ***loc_vargtkn);
void EVAL_BO_expr_set_info(char *handle, double random_bits_tol, EXPR_NOISECHK_FCN noisechk_fcn,
                           EXPR_ERRMSG_FCN errmsg_fcn);
void EVAL_BO_expr_set_features(char *handle, unsigned int bits);
void *EVAL_BO_parseval_ufcn_sysp(char *handle);
void EVAL_BO_parseval_set_sysp(char *handle, void *new_sysp, ORVELSYS *orvelsysp);
int EVAL_BO_parseval_assign_val(char *handle, double *loc_val, void **loc_sysp);
char *EVAL_BO_expr_dummy_parser(const char *text);
void EVAL_BO_expr_set_origexpr(char *handle, char *orig_handle);
char *EVAL_BO_expr_get_origexpr(char *handle);
char *EVAL_BO_expr_add_link(char *handle);
char *EVAL_PO_expr_set_orig_in_string(char *handle, const char *text);
void EVAL_PO_expr_make_tkn_copy(char *handle, int restore);

/* ==== evaluator, built-ins, optimiser (f2) ==== */

/* Evaluator and operators. */
extern const EXPR_EVAL_FCN evaluators[128];
/* The extended build's table: also honours write mode and balance-order mode. */
extern const EXPR_EVAL_FCN EVAL_BO_evaluators[128];
double eval_expr_full(void *sysp, char *handle, EXPR_USERVAR_FCN uservars, EXPR_USERFUNC_FCN userfuncs,
                      int pass_tkn_to_ufcn, EXPR_ERRMSG_FCN user_errmsg_fcn, char *errmsg, double errval);
double EVAL_BO_eval_expr_full(void *sysp, char *handle, EXPR_USERVAR_FCN uservars, EXPR_USERFUNC_FCN userfuncs,
                              int pass_tkn_to_ufcn, EXPR_ERRMSG_FCN user_errmsg_fcn, char *errmsg, double errval);
EXPR *eval_expr_start(EVAL_EXPR_INFO *eexp, void *sysp, char *handle, EXPR_USERVAR_FCN uservars,
                      EXPR_USERFUNC_FCN userfuncs, int pass_tkn_to_ufcn, EXPR_ERRMSG_FCN errmsg_fcn);
EXPR *EVAL_BO_eval_expr_start(EVAL_EXPR_INFO *eexp, void *sysp, char *handle, EXPR_USERVAR_FCN uservars,
                              EXPR_USERFUNC_FCN userfuncs, int pass_tkn_to_ufcn, EXPR_ERRMSG_FCN errmsg_fcn);
double safdiv(double a, double b, double fallback);
void noisechk_msg(EVAL_EXPR_INFO *eexp, const char *opname, double lvalue, double rvalue, double result,
                  const char *msg);
double eval_num(EVAL_EXPR_INFO *eexp, TKN *tkn);
double eval_sym(EVAL_EXPR_INFO *eexp, TKN *tkn);
double eval_if(EVAL_EXPR_INFO *eexp, TKN *tkn);
double eval_plus(EVAL_EXPR_INFO *eexp, TKN *tkn);
double eval_minus(EVAL_EXPR_INFO *eexp, TKN *tkn);
double eval_mult(EVAL_EXPR_INFO *eexp, TKN *tkn);
double eval_div(EVAL_EXPR_INFO *eexp, TKN *tkn);
double unary_minus(EVAL_EXPR_INFO *eexp, TKN *tkn);
double unary_not(EVAL_EXPR_INFO *eexp, TKN *tkn);
double eval_and(EVAL_EXPR_INFO *eexp, TKN *tkn);
double eval_or(EVAL_EXPR_INFO *eexp, TKN *tkn);
double eval_eq(EVAL_EXPR_INFO *eexp, TKN *tkn);
double eval_op(EVAL_EXPR_INFO *eexp, TKN *tkn);
double eval_assign(EVAL_EXPR_INFO *eexp, TKN *tkn);

/* Built-in functions. */
double eval_func(EVAL_EXPR_INFO *eexp, TKN *tkn);
double eval_ceil(EVAL_EXPR_INFO *eexp, EXPR *exprp, double value, double unit);
double eval_level_pmt(EVAL_EXPR_INFO *eexp, EXPR *exprp, int term, double rate, double balance);
double eval_level_pmt_with_zeroint_bal(EVAL_EXPR_INFO *eexp, EXPR *exprp, int term, double rate, double balance,
                                       double zeroint_balance);

/* Optimiser and expression analysis. */
void optimize_expr2(void *sysp, char *handle, const char *optimizable_userfuncs,
                    EXPR_OPTCHK_FCN optimizable_userfunc_check_fcn, EXPR_USERFUNC_FCN evalfcn_userfuncs);
void EVAL_BO_optimize_expr2(void *sysp, char *handle, const char *optimizable_userfuncs,
                            EXPR_OPTCHK_FCN optimizable_userfunc_check_fcn, EXPR_USERFUNC_FCN evalfcn_userfuncs);
void optimizeexpr(EVAL_EXPR_INFO *eexp, TKN **loc_tkn);
TKN *replace_tkn_with_num(EVAL_EXPR_INFO *eexp, TKN **loc_tkn, double value);
int sym_in_expr(void *sysp, char *handle, int sym_type, int func_type, EXPR_SYMINEXPR_FCN sym_in_expr_func);
int EVAL_BO_sym_in_expr(void *sysp, char *handle, int sym_type, int func_type, EXPR_SYMINEXPR_FCN sym_in_expr_func);
int syminexpr(EXPR *exprp, void *sysp, TKN *tkn, int sym_type, int func_type, EXPR_SYMINEXPR_FCN sym_in_expr_func);
int is_linear_axb_expr(char *handle, int *loc_groupno, double *loc_a_val, int *loc_x_sym_type, int *loc_x_is_func,
                       int *loc_x_func_type, int *loc_b_sym_type, int *loc_b_is_func, int *loc_b_func_type,
                       double *loc_b_val);
int EVAL_BO_is_linear_axb_expr(char *handle, int *loc_groupno, double *loc_a_val, int *loc_x_sym_type,
                               int *loc_x_is_func, int *loc_x_func_type, int *loc_b_sym_type, int *loc_b_is_func,
                               int *loc_b_func_type, double *loc_b_val);
int linearexpr(EXPR *exprp, TKN *tkn, int *loc_groupno, double *loc_a_val, int *loc_x_sym_type, int *loc_x_is_func,
               int *loc_x_func_type, int *loc_b_sym_type, int *loc_b_is_func, int *loc_b_func_type, double *loc_b_val);
int funcgroupno(TKN *tkn);

#endif /* __cplusplus */

#endif /* OCMO_FORMULA_EXPR_H */

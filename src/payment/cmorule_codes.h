// The codes of the payment-rule language: statement kinds, the keyword lists
// whose positions become rule codes, modifier codes and the codes that
// argument items carry. The parser, the validators and the waterfall read
// the same numbers. Lists are matched in order, first prefix wins, so the
// order of every list is part of the language.
#ifndef OCMO_PAYMENT_CMORULE_CODES_H
#define OCMO_PAYMENT_CMORULE_CODES_H

/* ---- statement kinds: positions in mainrule_list ---- */
enum {
  PR_MAIN_SEP_BANG = 0,
  PR_MAIN_SEP = 1,
  PR_MAIN_WHEN = 2,
  PR_MAIN_CALCULATE = 3,
  PR_MAIN_FROM = 4,
  PR_MAIN_SUBJECT = 5,
  PR_MAIN_PAY = 6,
  PR_MAIN_GOTO = 7,
  PR_MAIN_RECEIVE = 8,
  PR_MAIN_PRINT = 9,
  PR_MAIN_ALLOCATE = 10,
  PR_MAIN_SET = 11,
  PR_MAIN_SCRIPT = 12,
  PR_MAIN_END = 13,
  PR_MAIN_ACTION = 14,
  PR_MAIN_LABEL = 15,
  PR_MAIN_OTHER = 99
};
inline constexpr const char *mainrule_list[] = {"!----", "----",  "WHEN", "CALCULATE", "FROM", "SUBJECT",
                                                "PAY",   "GOTO",  "RECEIVE", "PRINT", "ALLOCATE", "SET",
                                                "{",     "}",     "ACTION",  "LABEL", nullptr};

/* ---- function words ---- */
inline constexpr const char *when_list[] = {
    "IS_THERE", "JUMP_LT",     "JUMP_LE",      "JUMP_GT", "JUMP_GE", "IS_AFTER", "IS_BEFORE", "JUMP_TRIGGERED",
    "NOT_THERE", "IS_MONTH",   "ON_OR_AFTER",  "ON_OR_BEFORE", "IS_TRUE", "JUMP", "INDEX", "DATE", "TEST_WHEN",
    nullptr};
enum { PR_WHEN_IS_THERE = 0, PR_WHEN_NOT_THERE = 8, PR_WHEN_IS_MONTH = 9, PR_WHEN_IS_TRUE = 12, PR_WHEN_DATE = 15 };

inline constexpr const char *from_list[] = {"BOND_VALUE", "ACCRUAL",         "SPREAD",    "REMAINING_CONSTRAINED",
                                            "SUBACCOUNT", "BLOCK",           "CLASS",     "CREDIT_ENHANCEMENT",
                                            "NONSUP_INTSHORT", "CASH_ACCOUNT", "NOWHERE", "HEDGE",
                                            "TEST_FROM",  nullptr};
enum {
  PR_FROM_BOND_VALUE = 0,
  PR_FROM_ACCRUAL = 1,
  PR_FROM_SPREAD = 2,
  PR_FROM_REMAINING_CONSTRAINED = 3,
  PR_FROM_SUBACCOUNT = 4,
  PR_FROM_BLOCK = 5,
  PR_FROM_CLASS = 6,
  PR_FROM_CREDIT_ENHANCEMENT = 7,
  PR_FROM_NONSUP_INTSHORT = 8,
  PR_FROM_CASH_ACCOUNT = 9,
  PR_FROM_NOWHERE = 10,
  PR_FROM_HEDGE = 11
};

inline constexpr const char *subject_list[] = {"AMORT_SCHED", "BALANCE_SCHED", "FACTOR_SCHED", "CEILING",
                                               "ORIGINAL_PROPORTION", "PROPORTION", "NON_MONTHLY", "SUBACCOUNT",
                                               "PAYRULE_OK", "PAYOUT_PCT", "TEST_SUBJTO", nullptr};
enum {
  PR_SUBJ_AMORT_SCHED = 0,
  PR_SUBJ_BALANCE_SCHED = 1,
  PR_SUBJ_FACTOR_SCHED = 2,
  PR_SUBJ_ORIGINAL_PROPORTION = 4,
  PR_SUBJ_PROPORTION = 5,
  PR_SUBJ_NON_MONTHLY = 6,
  PR_SUBJ_SUBACCOUNT = 7,
  PR_SUBJ_PAYRULE_OK = 8,
  PR_SUBJ_PAYOUT_PCT = 9
};

inline constexpr const char *pay_list[] = {
    "CONSTANT_RATIO", "ACCRUE",     "SEQUENTIAL", "RETURN_ACCRUAL", "PRO_RATA", "ORIGINAL_RATIO", "REDUCE",
    "COUPON",         "CREDIT_ENHANCEMENT", "CONCURRENT", "RATIO", "AS_INTEREST", "DECREMENT", "INCREMENT",
    "SERVFEE",        "NONSUP_INTSHORT", "SAMEAS", "CASH_ACCOUNT", "RECOLLAT", "NOWHERE", "BUY_COLLAT",
    "EXPENSE",        "HEDGE",      "SELL_COLLAT", "SCRIPT",       "xDRF_ADDLX", "TEST_PAY", nullptr};
enum {
  PR_PAY_CONSTANT_RATIO = 0,
  PR_PAY_ACCRUE = 1,
  PR_PAY_SEQUENTIAL = 2,
  PR_PAY_PRO_RATA = 4,
  PR_PAY_ORIGINAL_RATIO = 5,
  PR_PAY_COUPON = 7,
  PR_PAY_CREDIT_ENHANCEMENT = 8,
  PR_PAY_CONCURRENT = 9,
  PR_PAY_RATIO = 10,
  PR_PAY_AS_INTEREST = 11,
  PR_PAY_DECREMENT = 12,
  PR_PAY_INCREMENT = 13,
  PR_PAY_SERVFEE = 14,
  PR_PAY_NONSUP_INTSHORT = 15,
  PR_PAY_SAMEAS = 16,
  PR_PAY_CASH_ACCOUNT = 17,
  PR_PAY_RECOLLAT = 18,
  PR_PAY_NOWHERE = 19,
  PR_PAY_BUY_COLLAT = 20,
  PR_PAY_EXPENSE = 21,
  PR_PAY_HEDGE = 22,
  PR_PAY_SELL_COLLAT = 23,
  PR_PAY_SCRIPT = 24
};

/* A longer name that begins with a shorter one stands before it. */
inline constexpr const char *paywhat_list[] = {
    "PRINCIPAL",        "BALANCE",     "INTEREST",   "LOSS_INTEREST", "INTSHORT_LOSS", "INTSHORT_NSINT_FULL",
    "INTSHORT_NSINT_PART", "INTSHORT_NSINT_xxLOSS", "INTSHORT_NSINT_SSRA", "INTSHORT_NSINT", "PRINCSHORT_LOSS",
    "ALLOCSHORT",       "ENTIRETY",    "NSINTSHORT", "WRITEDOWN",     "PREPAYPENALTY", "NEGAM",
    "COUPONCAP_SHORT",  "WRITEUP_PRINCSHORT_LOSS", "WRITEUP", "MORE_INTEREST", "DEFERINT", "WDBALINT_SHORT",
    "WDBALINT",         "INTSHORT_COMPOUND", "INTSHORT", "NOTIONAL_BALANCE", "UNPIK_BALANCE", "WDBAL_ENTIRETY",
    "MAKE_WHOLE",       nullptr};
enum {
  PR_PW_PRINCIPAL = 0,
  PR_PW_BALANCE = 1,
  PR_PW_INTEREST = 2,
  PR_PW_LOSS_INTEREST = 3,
  PR_PW_PRINCSHORT_LOSS = 10,
  PR_PW_NSINTSHORT = 13,
  PR_PW_WRITEDOWN = 14,
  PR_PW_PREPAYPENALTY = 15,
  PR_PW_NEGAM = 16,
  PR_PW_COUPONCAP_SHORT = 17,
  PR_PW_WRITEUP_PRINCSHORT_LOSS = 18,
  PR_PW_WRITEUP = 19,
  PR_PW_MORE_INTEREST = 20,
  PR_PW_WDBALINT_SHORT = 22,
  PR_PW_WDBALINT = 23,
  PR_PW_INTSHORT_COMPOUND = 24,
  PR_PW_INTSHORT = 25,
  PR_PW_NOTIONAL_BALANCE = 26,
  PR_PW_WDBAL_ENTIRETY = 28,
  PR_PW_MAKE_WHOLE = 29,
  PR_N_BUILTIN_PAYWHATS = 30
};

inline constexpr const char *action_list[] = {"LEDGER_SPLIT", "LEDGER_COMBINE", "LEDGER_TRANSFER",
                                              "LEDGER_RESTART", "LEDGER_INITIALIZE", nullptr};
enum { PR_ACTION_LEDGER_TRANSFER = 2, PR_ACTION_LEDGER_INITIALIZE = 4 };

/* ---- modifier codes (pr_rule_keyword) ---- */
enum {
  PR_KEY_NOT = 9501,
  PR_KEY_PRINCPMT = 9502,
  PR_KEY_CURRENT = 9503,
  PR_KEY_ENFORCE = 9504,
  PR_KEY_ASIS = 9505,
  PR_KEY_EXCESS = 9506,
  PR_KEY_GROUP = 9507,
  PR_KEY_REIMBURSE = 9508,
  PR_KEY_NEGATIVE = 9509,
  PR_KEY_SHORTFALL = 9510,
  PR_KEY_REIMBURSE_PRO_RATA = 9511,
  PR_KEY_INCLUDING_PAIDDOWN = 9512
};

/* ---- pr_pay_modifer: the word written behind EXPENSE and SCRIPT ---- */
enum { PR_MOD_SEQUENTIAL = 2, PR_MOD_PRO_RATA = 3 };

/* A credit enhancement funded by the rules (cred_fund_from). */
#define CRED_FUND_FROM_RULES 9893

/* ---- argument keywords: 9601 plus the position; 9634 and 9635
   (CONTRIBUTED_AMT) are reserved ---- */
#define CMO_ARGKEY_FIRST_CODE 9601
inline constexpr const char *argkey_list[34] = {
    "PRIOR",    "AT",       "THEN",     "INTEREST",   "OF",         "ACCRUAL",        "BALANCE",
    "PRINCIPAL", "BY",      "INTPMT",   "PRINCPMT",   "MIN",        "MAX",            "BOND_VALUE",
    "PLUS",     "MINUS",    "HOLD+",    "HOLD-",      "HOLD",       "CROSSOVER",      "ORIGINAL_RATIO",
    "PRO_RATA", "FACTOR",   "PCT",      "CLASS",      "GROUP",      "CREDIT_ENHANCEMENT", "NOWHERE",
    "NOLIMIT",  "CASH_ACCOUNT", "SCH",  "BLK_EXPR",   "DRF_SCHED",  nullptr};
enum {
  PR_ARG_AT = 9602,
  PR_ARG_THEN = 9603,
  PR_ARG_INTEREST = 9604,
  PR_ARG_OF = 9605,
  PR_ARG_BALANCE = 9607,
  PR_ARG_PRINCIPAL = 9608,
  PR_ARG_BY = 9609,
  PR_ARG_INTPMT = 9610,
  PR_ARG_PRINCPMT = 9611,
  PR_ARG_MIN = 9612,
  PR_ARG_MAX = 9613,
  PR_ARG_BOND_VALUE = 9614,
  PR_ARG_MINUS = 9616,
  PR_ARG_HOLD_PLUS = 9617,
  PR_ARG_HOLD_MINUS = 9618,
  PR_ARG_HOLD = 9619,
  PR_ARG_CROSSOVER = 9620,
  PR_ARG_ORIGINAL_RATIO = 9621,
  PR_ARG_PRO_RATA = 9622,
  PR_ARG_CLASS = 9625,
  PR_ARG_GROUP = 9626,
  PR_ARG_CREDIT_ENHANCEMENT = 9627,
  PR_ARG_NOLIMIT = 9629,
  PR_ARG_CASH_ACCOUNT = 9630,
  PR_ARG_SCH = 9631,
  PR_ARG_LAST = 9633,
  PR_ARG_RESERVED_LAST = 9635
};

/* ---- other item codes ---- */
enum {
  PR_VAL_EMPTY = -9990,
  PR_VAL_NUMBER = -9991,
  PR_VAL_DATE = -9992,
  PR_VAL_FORMULA = -9993,
  PR_VAR_NOT_FOUND = 9699,
  PR_VAR_FIRST = 9700,
  PR_JUMPT_FIRST = 990,
  PR_JUMPS_FIRST = 9100
};
inline constexpr const char *bool2_list[] = {"< ", "<=", "> ", ">=", "==", "<>", nullptr};
/* index2_list: the deal environment's (deal/cmoutil.h). */
inline constexpr const char *jumpt_list[] = {"SLIPPERY", "STICKY", nullptr};
inline constexpr const char *jumps_list[] = {"BALANCE", "FACTOR", "REDUCE_FACTOR", "PRINCIPAL", nullptr};
inline constexpr const char *payrule_ok_list[] = {"BUCKET_TIPPING", nullptr};
inline constexpr const char *cm_cred_claim_bucket_ruletype_list[] = {"NEWCLAIM", "DEFERCLAIM_OLD", "DEFERCLAIM_INT",
                                                                     nullptr};

/* Count of a null-ended keyword list. */
template <int N>
constexpr int cm_list_len(const char *const (&)[N]) {
  return N - 1;
}

#endif

// Pay rules and what they pay: rule arguments, triggers, expenses,
// make-whole amounts, IRR accounts, hedges, reset forecasts, allocation
// blocks and the waterfall report.
#ifndef OCMO_DEAL_CMO_PAY_H
#define OCMO_DEAL_CMO_PAY_H

#include <stdint.h>

#include "sys/portable.h"
#include "sys/commutil.h"
#include "sys/datecalc.h"
#include "api/ocmo.h"
#include "deal/cmoloan.h"
#include "deal/cmo_tranche.h"

struct PAY_RULE;

/* One argument item of a rule; pra_intval carries its code (payment/cmorule.h). */
typedef struct PAY_RULE_ARG {
  struct PAY_RULE_ARG *pra_next;
  int pra_intval;
  double pra_dblval;
  long pra_dateval;
  void *pra_ptrval;
  char *pra_toptkn;
  char pra_trname[21];
  char pra_super;
  char pra_tmp_ok_flag;
  char pra_30d_sched0;
  char pra_trname_sch;
  unsigned char pra_argname_type; /* 255 unresolved, 1 block, 2 tranche, 3 class, 0 expanded */
  char *pra_long_trname;          /* owned: the long name behind pra_trname's key */
  int pra_recnum;
  int pra_blkpct;
} PAY_RULE_ARG;

typedef struct PR_CALCVAR {
  struct PR_CALCVAR *prcalcvar_next;
  int prcalcvar_varno;
  char *prcalcvar_array_toptkn;
} PR_CALCVAR;

typedef struct PRCLN {
  struct PRCLN *prcln_next;
  int prcln_blockno;
} PRCLN;

/* The waterfall-report data of one PAY rule; a PAY SCRIPT rule has no
   action of its own but one per rule that its scripts reach. */
typedef struct PR_CMOWTR {
  struct CMOWTR_ACTION *prwtr_wtrap;
  int prwtr_n_sub_wtrap;
  struct CMOWTR_ACTION **prwtr_v_sub_wtrap; /* prwtr_n_sub_wtrap entries, NULL where none */
  struct PAY_RULE **prwtr_v_sub_prp;        /* parallel: the rules reached */
} PR_CMOWTR;

/* One rule of the waterfall, with its argument sections. */
typedef struct PAY_RULE {
  struct PAY_RULE *pr_next;
  int pr_rule_keyword; /* modifier code 9501-9512, or 0 */
  int pr_nargsects;
  int pr_calcvar;
  PR_CALCVAR *pr_calcvar_list;
  int pr_shiftint_class;
  int pr_shiftint_groupno;
  char pr_shiftint_calcprc;
  char pr_shiftint_pcttype; /* calculation kind of a rule in ab_calc */
  char *pr_shiftint_toptkn;
  unsigned char pr_funcnum;
  char pr_classrule;
  /* Wide enough for every DEFINE PAYWHAT position, not only the first 98. */
  short pr_pay_what;
  char pr_shiftint_princtypes[17];
  char pr_shiftint_inttypes[16];
  char pr_shiftint_negam;
  char pr_shiftint_limit;
  char pr_pay_modifer;
  char pr_receive_flag;
  char pr_when_or;
  char pr_credit_enhancement_rule;
  char *pr_toptkn;
  PRCLN *pr_clnp;
  PR_CMOWTR *pr_cmowtrp;
  PAY_RULE_ARG **pr_argsects;
  double *pr_argsect_ratios;
  int pr_line_num;
  char *pr_linenum_buff;
} PAY_RULE;

/* A miscellaneous value of an expense or an optional redemption. */
typedef struct MISCVAL {
  struct MISCVAL *mv_next;
  char *mv_name;
  char *mv_fullname;
  char *mv_expr;
  int mv_type;
  int mv_miscvalno;
  double mv_curper_val;
  double mv_cdi_val;
  double mv_base_cdu_val;
  double mv_latest_cdu_val;
} MISCVAL;

/* An optional redemption of the deal's list; the public record comes first. */
typedef struct CMOPTREDEEM {
  OPTREDEEM cmoptr_optredeem;
  int cmoptr_price_p_type;
  int cmoptr_price_p_collatsum_varno;
  double cmoptr_price_p_scale_frac;
} CMOPTREDEEM;

/* One value of a trigger: 8888888.0 not set, 999999.0 not reported. */
typedef struct TRIGGER_VAL {
  double trigv_origval;
  double trigv_startval;
  double trigv_curval;
  char *trigv_expr;
  char *trigv_origval_str;
} TRIGGER_VAL;

typedef struct TRIGMISCVAL {
  struct TRIGMISCVAL *trigmisc_next;
  char *trigmisc_name;
  char *trigmisc_fullname;
  int trigmisc_miscno;
  TRIGGER_VAL trigmisc_val;
  double *trigmisc_vmiscval;
} TRIGMISCVAL;

typedef struct TRIGGER_INFO {
  struct TRIGGER_INFO *trig_next;
  char *trig_name;
  char *trig_full_name;
  char *trig_definition;
  char *trig_impact;
  int trig_trigno;
  int trig_groupno;
  int trig_type;
  int trig_type2;
  int trig_delay_month;
  TRIGGER_VAL trig_testval;
  TRIGGER_VAL trig_targetval;
  TRIGGER_VAL trig_trigval;
  TRIGMISCVAL *trig_miscval_list;
  char *trig_effective_when_expr;
  int trig_effective_flag;
  int trig_trigger_zero_trigval;
  int trig_sticky_flag;
  double *trig_vtrigval;
  struct TRIGGER_INFO **trig_v_subtrigp; /* ended by a NULL entry */
  int trig_curper;
  int trig_n_override;
  int *trig_v_override; /* the caller's */
  int trig_referenced_in_payrules;
} TRIGGER_INFO;

/* Current values saved so that a period can be evaluated again. */
typedef struct TRIG_SAVE_CURVALS {
  double trigsave_testval_curval;
  double trigsave_targetval_curval;
  double trigsave_trigval_curval;
  int trigsave_effective_flags;
} TRIG_SAVE_CURVALS;

typedef struct TRIG_SAVE_CURVALS_LIST {
  struct TRIG_SAVE_CURVALS_LIST *trigsavelist_next;
  TRIG_SAVE_CURVALS *trigsavelist_v_trigsave;
  int trigsavelist_n_trigsave;
} TRIG_SAVE_CURVALS_LIST;

typedef struct EXP_SAVE_CURVALS {
  double expsave_curdue_amt;
  double expsave_curpaid_amt;
  double expsave_unpaid_amt;
} EXP_SAVE_CURVALS;

typedef struct EXP_SAVE_CURVALS_LIST {
  struct EXP_SAVE_CURVALS_LIST *expsavelist_next;
  EXP_SAVE_CURVALS *expsavelist_v_expsave;
  int expsavelist_n_expsave;
} EXP_SAVE_CURVALS_LIST;

/* The part of a period's state that an evaluation at another point of the
   period disturbs; records are recycled through the environment. */
typedef struct DEAL_CURPER_STATUS {
  struct DEAL_CURPER_STATUS *dcs_next;
  int dcs_curper;
  int dcs_collatper;
  EXP_SAVE_CURVALS_LIST *dcs_exp_curval_listp;
  TRIG_SAVE_CURVALS_LIST *dcs_trig_curval_listp;
} DEAL_CURPER_STATUS;

struct MISCVAL;

/* An expense of the deal; exp_name may carry an embedded long name. */
typedef struct EXPENSE {
  struct EXPENSE *exp_next;
  char exp_name[21];
  int exp_expno;
  int exp_groupno;
  int exp_addl_type;
  char *exp_full_name;
  char *exp_description;
  char *exp_typename;
  int exp_pmtcalc_method;
  int exp_pmtcalc_trno;
  char *exp_formula_toptkn;
  double exp_settle_unpaid_amt;
  double exp_start_unpaid_amt;
  struct MISCVAL *exp_miscval_list;
  int exp_max_miscvalno;
  char exp_no_build_tranche;
  char exp_pay_by;
  char exp_no_cash_limit;
  char exp_unpaid_intrate_method;
  char *exp_unpaid_intrate_toptkn;
  INTRATE exp_unpaid_intrate;
  double exp_start_reported_paid_amt;
  double exp_curdue_amt;
  double exp_curpaid_amt;
  double exp_unpaid_amt;
  PAYBLOCK *exp_blkp;
} EXPENSE;

/* A make-whole amount; the discount parameter holds a flat rate or a
   forward curve, told apart by mwa_disc_type (1 flat, 2 forward curve). */
typedef struct MWA_DISC_FLAT {
  EXPRDBL mwadisc_flat_exprdbl;
} MWA_DISC_FLAT;

typedef struct MWA_DISC_FWDCURVE {
  int mwadisc_fwdcurve_indextype;
  int mwadisc_fwdcurve_subnameno;
  EXPRDBL mwadisc_fwdcurve_margin_exprdbl;
} MWA_DISC_FWDCURVE;

typedef struct MAKE_WHOLE_AMT {
  char *mwa_name;
  char *mwa_description;
  int mwa_blockno;
  long mwa_end_date;
  struct MAKE_WHOLE_AMT *mwa_next;
  int mwa_mwano;
  int mwa_cf_type;
  int mwa_cf_itemno;
  int mwa_disc_type;
  int mwa_disc_freqmon;
  union {
    MWA_DISC_FLAT mwa_disc_flat;
    MWA_DISC_FWDCURVE mwa_disc_fwdcurve;
  } mwa_disc_param;
} MAKE_WHOLE_AMT;

/* One balance of an IRR as of an update date. */
typedef struct IRR_BAL {
  struct IRR_BAL *irrbal_next;
  double irrbal_val;
  long irrbal_asof_cdu_date;
} IRR_BAL;

#define IRR_MAX_ASSOC_BLKP 30

/* An internal-rate-of-return account; its pseudo block is part of the record. */
typedef struct IRR {
  struct IRR *irr_next;
  char irr_name[21];
  int irr_irrno;
  int irr_nassoc_blkp;
  int irr_compound;
  int irr_explicit_paymos;
  int irr_coupon_stdvar;
  PAYBLOCK *irr_vassoc_blkp[IRR_MAX_ASSOC_BLKP];
  PAYBLOCK irr_pseudo_block;
  double irr_normal_days_comp;
  double irr_coupon;
  double irr_orig_bal;
  double irr_start_bal;
  double irr_lastcdu_bal;
  double irr_accrual_basis;
  double irr_start_accrual_basis;
  double irr_lastcdu_accrual_basis;
  double irr_blkcf_princ;
  IRR_BAL *irr_addl_bal_list;
  char *irr_full_name;
  char *irr_accrual_end_expr;
  int irr_accrual_end_curper;
} IRR;

struct HEDGELEG;

typedef struct HEDGE {
  struct HEDGE *hedge_next;
  char *hedge_name;
  char *hedge_full_name;
  char *hedge_description;
  char *hedge_by;
  char *hedge_prev_by;
  char *hedge_id;
  int hedge_hdgno;
  int hedge_type;
  int hedge_covers;
  double hedge_swaprate;
  long hedge_startdate;
  long hedge_enddate;
  long hedge_tradedate;
  int hedge_n_legs;
  struct HEDGELEG *hedge_leg_list;
  int hedge_pseudo_trno;
  long hedge_termination_date;
  void *hedge_termination_date_stdvarp; /* a standard variable of the deal */
  int hedge_on_n_items;
  char *hedge_on_v_item_types;
  int *hedge_on_v_item_nums;
} HEDGE;

typedef struct HEDGELEG {
  struct HEDGELEG *hleg_next;
  char *hleg_name;
  int hleg_hlegno;
  int hleg_type;
  int hleg_cf_direction;
  int hleg_optpmt_method;
  int hleg_optpmt_trno;
  char *hleg_optpmt_toptkn;
  int *hleg_v_index_deps;
  int hleg_n_index_deps;
  int hleg_index_deps;
  int hleg_pseudo_trno;
  OCMO_CURRENCY *hleg_optpmt_currency;
  double hleg_start_amt_unpaid;
  int hleg_attributes;
  INTRATE *hleg_unpaid_intratep;
  struct HEDGELEG *hleg_assoc_term_hlegp;
  int hleg_optpmt_calculated;
  double hleg_new_optpmt;
  double hleg_optpmt;
  double hleg_amt_topay;
  double hleg_amt_paid;
  double hleg_amt_unpaid;
} HEDGELEG;

/* One modification of a reset forecast; the union holds the kind's data
   (2 tranche, 6 expense own vectors and texts). */
typedef struct OCMODRF_MOD_TRANCHE {
  int ocmodrfm_tr_trno;
  double ocmodrfm_tr_fixed_rate;
  int ocmodrfm_tr_float_indexno;
  double ocmodrfm_tr_float_margin;
  double ocmodrfm_tr_float_floor;
  int ocmodrfm_tr_n_balance_sched;
  double *ocmodrfm_tr_v_balance_sched;
} OCMODRF_MOD_TRANCHE;

typedef struct OCMODRF_MOD_EXPENSE {
  int ocmodrfm_expense_expno;
  char *ocmodrfm_expense_miscval_name;
  char *ocmodrfm_expense_expr;
  int ocmodrfm_expense_n_payments;
  double *ocmodrfm_expense_v_payments;
} OCMODRF_MOD_EXPENSE;

typedef struct OCMODRF_MOD {
  int ocmodrf_mod_type;
  union {
    OCMODRF_MOD_TRANCHE ocmodrfm_tranche;
    OCMODRF_MOD_EXPENSE ocmodrfm_expense;
  } ocmodrf_mod_union;
} OCMODRF_MOD;

typedef struct OCMO_DEAL_RESET_FCAST {
  long ocmodrf_reset_date;
  int ocmodrf_n_modp;
  OCMODRF_MOD **ocmodrf_v_modp;
} OCMO_DEAL_RESET_FCAST;

typedef struct CMODRF_EXPENSE {
  int cmodrfexp_n_miscval_expr;
  char **cmodrfexp_v_miscval_expr;
  int cmodrfexp_n_exp_sched;
  double *cmodrfexp_v_exp_sched; /* the modification's */
} CMODRF_EXPENSE;

struct CLASSIC_PAYRULE_ANCHOR;

/* A reset forecast of the deal. */
typedef struct CMO_DEAL_RESET_FCAST {
  struct CMO_DEAL_RESET_FCAST *cmodrf_next;
  OCMO_DEAL_RESET_FCAST cmodrf_ocmodrf;
  OCMODRF_MOD *cmodrf_v_mod;
  long cmodrf_init_terminate_date;
  long cmodrf_init_reinv_end_date;
  int cmodrf_reset_curper;
  int cmodrf_reset_at_period_start;
  long cmodrf_reset_effect_date;
  long cmodrf_terminate_date;
  long cmodrf_reinv_end_date;
  double *cmodrf_v_trig_targetval;
  long *cmodrf_v_optrw_date;
  CMODRF_EXPENSE *cmodrf_v_expense;
  int cmodrf_n_expense; /* entries of cmodrf_v_expense: the expense count when it was made */
  struct CLASSIC_PAYRULE_ANCHOR *cmodrf_collat_payrules;
  int cmodrf_in_progress;
  double cmodrf_collat_acc_int_hold;
  double cmodrf_collat_acc_princ_hold;
  double cmodrf_collat_coll_p_adj;
  double *cmodrf_v_tr_prevbal;
} CMO_DEAL_RESET_FCAST;

typedef struct CMO_DRF_QUERY_ITEM {
  OCMODRF_MOD cmodrfq_item_mod;
  int cmodrfq_item_v_mod_offset;
  char *cmodrfq_item_errmsg;
} CMO_DRF_QUERY_ITEM;

typedef struct CMO_DRF_QUERY_ITEMS {
  int cmodrfq_n_item;
  CMO_DRF_QUERY_ITEM *cmodrfq_v_item;
} CMO_DRF_QUERY_ITEMS;

#define CMO_DRF_N_ITEM_KINDS 7

/* The cached answer of the reset-forecast query. */
typedef struct CMO_DRF_QUERY {
  CMO_DEAL_RESET_FCAST cmodrfq_cmodrf;
  CMO_DRF_QUERY_ITEMS cmodrfq_items[CMO_DRF_N_ITEM_KINDS];
  int cmodrfq_n_tranches;
  int cmodrfq_n_triggers;
  char *cmodrfq_errmsg;
  char *cmodrfq_tmp_errmsg;
} CMO_DRF_QUERY;

/* A reportable movement of the waterfall report and its sources. */
typedef struct CMOWTR_FROM {
  struct CMOWTR_FROM *cmowtrf_next;
  int cmowtrf_type;
  int cmowtrf_num;
  void *cmowtrf_ptr;
} CMOWTR_FROM;

typedef struct CMOWTR_ACTION {
  struct CMOWTR_ACTION *cmowtra_next;
  int cmowtra_actno;
  char *cmowtra_from;
  char *cmowtra_to;
  char *cmowtra_what;
  char *cmowtra_as;
  double cmowtra_amount;
  double *cmowtra_frombal;
  int cmowtra_lineno;
  int cmowtra_addl_type; /* 25: shares the source list of the action it copies */
  double *cmowtra_v_amounts;
  double *cmowtra_v_frombals;
  CMOWTR_FROM *cmowtra_from_list;
} CMOWTR_ACTION;

/* A benefit program of the deal. */
typedef struct CMOBP {
  char *cmobp_name;
  int cmobp_type;
  int cmobp_category;
  int cmobp_start_nmon;
  double cmobp_amount;
  void *cmobp_ppfrac_stdvarp; /* a standard variable of the deal */
  char *cmobp_full_name;
  char *cmobp_description;
  struct CMOBP *cmobp_next;
  int cmobp_bpno;
  int cmobp_stl;
  int cmobp_amort_type; /* 1: the payment is recast after the reduction */
} CMOBP;

struct SCRIPT_HANDLE;

#define AB_N_LABELS 5

/* A segment of payment rules between two separator records. */
typedef struct ALLOC_BLOCK {
  struct ALLOC_BLOCK *ab_next;
  char *ab_section_name;
  int ab_groupno;
  struct SCRIPT_HANDLE *ab_scrhdlp;
  PAY_RULE *ab_when;
  PAY_RULE *ab_calc;
  PAY_RULE *ab_from;
  PAY_RULE *ab_subject;
  PAY_RULE *ab_pay;
  int ab_blockno_paid;
  char **ab_v_labels; /* AB_N_LABELS entries */
  char *ab_goto;
  char ab_skip_calc_cf;
  char ab_subj0;
  char ab_pays_from_spread;
  char ab_pay_has_hold;
  char ab_ignore_scheds;
  char ab_reset_ignore_scheds;
  char ab_pay_writedown;
  char ab_pay_exchange_tr;
  char ab_pay_notional_bal;
} ALLOC_BLOCK;

typedef struct CLASSIC_PAYRULE_ANCHOR {
  struct CLASSIC_PAYRULE_ANCHOR *cpa_next;
  struct SCRIPT_HANDLE *cpa_up_scrhdlp;
  ALLOC_BLOCK *cpa_ab_list;
  ALLOC_BLOCK *cpa_ab_list_last; /* a hint to the last segment kept by the parser; cleared when merged */
  int cpa_parse_before_mainrule; /* 0 main rules, 1 sections parsed apart, 99 a script definition */
} CLASSIC_PAYRULE_ANCHOR;

/* An item added to the deal by a reset forecast, with its own rules. */
typedef struct CMO_ADDL_ITEM {
  struct CMO_ADDL_ITEM *cmoaddlx_next;
  int cmoaddlx_type;
  void *cmoaddlx_itemp;
  CLASSIC_PAYRULE_ANCHOR *cmoaddlx_payrules;
  CMO_DEAL_RESET_FCAST *cmoaddlx_cmodrfp;
  OCMODRF_MOD *cmoaddlx_ocmodrfmp;
} CMO_ADDL_ITEM;

struct OCMO_LEDGER;

typedef struct OCMO_LEDGER_XFER_FCAST {
  int ocmolxf_from_ledgerno;
  int ocmolxf_to_ledgerno;
  int ocmolxf_n_targetamts;
  double *ocmolxf_v_targetamts; /* the caller's */
  double ocmolxf_curper_amt;
  double ocmolxf_accum_amt;
  double ocmolxf_prev_shortfall;
  int ocmolxf_n_ledgers;
  struct OCMO_LEDGER **ocmolxf_v_ledgers;
} OCMO_LEDGER_XFER_FCAST;

/* The ledger-transfer forecast; the ledgers are the waterfall report's. */
typedef struct CMOLXF_FCAST {
  OCMO_LEDGER_XFER_FCAST *cmolxf_ocmolxfp;
  OCMO_LEDGER_XFER_FCAST *cmolxf_addlinfo_ocmolxfp;
  int cmolxf_cur_executed;
  double cmolxf_cur_shorfall;
  int cmolxf_n_ledgers;
  struct OCMO_LEDGER **cmolxf_v_ledgers;
  int cmolxf_from_var;
  int cmolxf_to_var;
  int cmolxf_n_target_accum;
  double *cmolxf_v_target_accum;
} CMOLXF_FCAST;

typedef struct PAYWHAT_DEF {
  char *pwdef_name;
  int pwdef_paywhat;
  int pwdef_classrule;
  int pwdef_distr_type;
  int pwdef_n_comp_paywhats;
  short *pwdef_v_comp_paywhats;
} PAYWHAT_DEF;

typedef struct PAYRULE_SCRIPT_DEF {
  char *prsdef_name;
  CLASSIC_PAYRULE_ANCHOR *prsdef_payrules;
} PAYRULE_SCRIPT_DEF;

/* Loans by identifier, for the loan a BUY_COLLAT rule buys; good while the
   list it was built from keeps its head, last loan and count. */
typedef struct CMO_LOAN_IDX_ENTRY {
  const char *lie_id; /* the loan's identifier, long form */
  POOL_INFO *lie_pip; /* the first loan of the list with it */
} CMO_LOAN_IDX_ENTRY;

typedef struct CMO_LOAN_INDEX {
  const void *lidx_head;
  const void *lidx_last;
  int lidx_count;
  int lidx_n;
  CMO_LOAN_IDX_ENTRY *lidx_entries; /* owned; sorted by identifier */
} CMO_LOAN_INDEX;

#ifdef __cplusplus
#include <cstddef>
#include <type_traits>
/* An IRR account embeds its pseudo block; an optional redemption starts with its public record. */
static_assert(std::is_trivially_copyable_v<IRR>);
static_assert(std::is_trivially_copyable_v<PR_CMOWTR>);
static_assert(offsetof(PR_CMOWTR, prwtr_n_sub_wtrap) == sizeof(void *));
static_assert(offsetof(CMOPTREDEEM, cmoptr_optredeem) == 0);
#endif

#endif

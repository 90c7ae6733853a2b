// The payment-rule parser: rule sections, statements, argument lists and
// the checks made while they are read, with the small utilities that other
// parts of the deal library share with it.
#ifndef OCMO_PARSER_CMORULE_H
#define OCMO_PARSER_CMORULE_H

#include "deal/cmoutil.h"
#include "payment/cmorule_codes.h"

/* ---- sections and statements ---- */
void cm_pars_rules(CMO *cmop, CLASSIC_PAYRULE_ANCHOR *rule_anchor, int inside_payrule_script,
                   const char *forced_section_name);
void cm_setup_group_start_group_rules_groupp(CMO *cmop, CMO__GROUP *this_groupp, CMO__GROUP *start_group_rules_groupp);
ALLOC_BLOCK *pars_rule(CMO *cmop, CLASSIC_PAYRULE_ANCHOR *rule_anchor, int mainrule_type, const char *section_name,
                       int indep_groupno, int add_block, const char *lblbuff, char *loc_ignore_scheds);
void cm_pars_label_rule(CMO *cmop, ALLOC_BLOCK *abp);
/* The dispatcher's entry of the main payment-rule section. */
int cm_pars_main_payrule_section(CMO *cmop, int parsing_what, int arg);

/* ---- records ---- */
void cm_init_prap(CMO *cmop, PAY_RULE_ARG *prap);
void cm_addto_prcalcvar_list(CMO *cmop, PAY_RULE *prp, int varno, char *array_toptkn);
void cm_merge_payrules(CMO *cmop, CLASSIC_PAYRULE_ANCHOR **loc_first, CLASSIC_PAYRULE_ANCHOR **loc_second);

/* ---- argument lists ---- */
int pars_rule_arg(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp, PAY_RULE_ARG *prap, int mainrule_type, int rulearg_type);
int cm_pars_one_rule_arg(CMO *cmop, int parse_before_mainrule, PAY_RULE *prp, PAY_RULE_ARG **loc_prev_prap,
                         PAY_RULE_ARG **loc_prap, int argtype);
/* The generic list of a statement; parens 0 for WHEN IS_TRUE. */
void cm_pars_rule_arg_list(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp, int mainrule_type, int parens, int may_be_empty);
int cm_pars_explicit_rule_args(CMO *cmop, CLASSIC_PAYRULE_ANCHOR *rule_anchor, ALLOC_BLOCK *abp, PAY_RULE *prp,
                               int mainrule_type);
/* Grows both ratio vectors of the deal to n entries when they are shorter. */
void cm_grow_ratios(CMO *cmop, int n);
void expand_pra_trname_go(CMO *cmop, PAY_RULE_ARG **loc_prap, TRANCHE *trp, char *tictac_cptr, int bpctno,
                          int expand_notional_blks, int force_new_link);

/* ---- checks while parsing and after ---- */
void pars_rule_syntax_check(CMO *cmop, int mainrule_type, ALLOC_BLOCK *abp, PAY_RULE *prp);
void disallow_class_tranche(CMO *cmop, PAY_RULE_ARG *prap);
void cmo_start_group_rules_qa(CMO *cmop, TRANCHE *trp, int bpctno);
void cm_process_set_payrule(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp);
void cm_post_errchk_payrules(CMO *cmop, PAY_RULE *parent_prp, CLASSIC_PAYRULE_ANCHOR *rule_anchor,
                             int post_mainrule_chk);
void cm_post_errchk_payrules_abp(CMO *cmop, PAY_RULE *parent_prp, int parsed_before_mainrule, ALLOC_BLOCK *abp);
void cm_errchk_pr_calcvar_overlap(CMO *cmop, PAY_RULE *prp1, PAY_RULE *prp2);
int cm_when_rule_always_false(CMO *cmop, PAY_RULE *prp);
int cm_independent_groups(CMO *cmop, int groupno_a, int groupno_b);
int cm_is_payrule_ok(CMO *cmop, ALLOC_BLOCK *abp, int kind);

/* ---- validation after the whole deal is parsed ---- */
/* Resolves the names in rule prp and the rules chained after it; mainrule
   is the statement kind (WHEN, FROM, SUBJECT or PAY). */
void expand_pra_trname(CMO *cmop, PAY_RULE *prp, int mainrule);
int cm_bad_trname_usage(CMO *cmop, TRANCHE *trp, int mainrule, PAY_RULE *prp, int ith_argsect);
int block_in_prp_chain(CMO *cmop, PAY_RULE *prp, int blockno);
void alter_enforce_conc_rules(CMO *cmop, ALLOC_BLOCK *abp);
/* Resolves, checks and completes the rules of a loaded deal, once. */
void cm_validate_rules(CMO *cmop);
void validate_from_rules(CMO *cmop, ALLOC_BLOCK *abp);
/* The FROM rule of a segment that has none; runs after every segment is validated. */
void cm_build_default_from_rule(CMO *cmop, ALLOC_BLOCK *abp);
void validate_pay_rules(CMO *cmop, ALLOC_BLOCK *abp);
void validate_pay_writedown_rules(CMO *cmop, ALLOC_BLOCK *abp);
void validate_pay_exchange_rules(CMO *cmop, ALLOC_BLOCK *abp);
void validate_pay_sameas_rules(CMO *cmop, PAY_RULE *prp);
/* The loan a BUY_COLLAT argument names, through *loc_pip; 1 when it came
   from REINV_COLLAT, 0 from COLLAT. */
int find_buy_collat_loan(CMO *cmop, PAY_RULE_ARG *prap, POOL_INFO **loc_pip);
/* The first loan of COLLAT (reinv 0) or REINV_COLLAT (1) with that identifier, or none. */
POOL_INFO *cm_find_loan_by_id(CMO *cmop, int reinv, const char *id);
void rearrange_conc_rules(CMO *cmop, ALLOC_BLOCK *abp);
void cm_refresh_t_no_writedown(CMO *cmop);
int cm_tranche_may_resurrect_by_rpl(CMO *cmop, TRANCHE *trp);
/* Gives a deal that treats forbearance recoveries as RPL a default RPL
   method; with the query flag only answers whether one could be set (1). */
int cm_maybe_setup_default_rpl_method(CMO *cmop, int call_from_ADDLINFO_SET_FORB_TREATMENT);

/* ---- utilities shared with the deal library ---- */
int cm_block_is_in_group(CMO *cmop, PAYBLOCK *blkp, int groupno);
int cm_tranche_groupno(CMO *cmop, int trno);
double cm_get_blkbal(CMO *cmop, int when, int groupno, int baltype);
CRED_CLAIM_BUCKET *cm_get_cred_cbtp(CMO *cmop, CREDIT *credp, const char *bucket_name, int addnew);

/* ---- the level-N checks ---- */
/* True when the deal's error checking reaches level n. */
bool cm_rule_checks_at(CMO *cmop, int n);
/* Raises the text, already in the error buffer or given, at level n inside
   a checking bracket; returns when the level lets the parse go on. */
void cm_rule_check_fail(CMO *cmop, int n, const char *text);

#endif

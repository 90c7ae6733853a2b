// The steps between a deal's parse and its first run: collateral, CDI and
// deal steps, subset groups, PNOTE associations, coupons after the parse,
// XRS fractions, the credit model and the number-to-object vectors.
#ifndef OCMO_PARSER_CMOPARS_POST_H
#define OCMO_PARSER_CMOPARS_POST_H

#include "deal/cmoutil.h"

/* Subset groups of one pool */
int cmo_setup_pip_subset_groups(CMO *cmop, CMO__GROUP *groupp, POOL_INFO *pip, int make_pi_internal, int skip_accum);

/* PNOTE associations */
POOL_INFO *cm_find_pnote_pip(CMO *cmop, POOL_INFO *pip, STRVECT *tags, int *loc_tag_pos);
void cm_setup_group_pnote_assoc_vtrno(CMO *cmop, POOL_INFO *pip);
void cm_use_pnote_main_as_collat(CMO *cmop);
void cm_reconnect_group_pnote_assoc(CMO *cmop);
void cm_remove_group_pnote_assoc(CMO *cmop, CMO__GROUP *groupp);

/* Coupons after the parse and XRS fractions */
void cmo_post_pars_eval_couponexprs(CMO *cmop, int after_parse_cdu);
double cmo_calc_default_pip_xrs_fracs(CMO *cmop, POOL_INFO *pip, double **loc_xrs_vfrac, double netrate,
                                      int *loc_n_groups, CMO__GROUP **v_groups);
void cm_calc_all_xrs_fracs(CMO *cmop);
int xrs_group_backed_by_group(CMO *cmop, int groupno, int ground_groupno, int ith_xrs);
void cm_validate_xrs_init_bal(CMO *cmop);
void cm_validate_1xrs_init_bal(CMO *cmop, CMO__GROUP *groupp, int ith_xrs);

/* The CDI step */
void cm_pars_process_cdi_info(CMO *cmop);
void cm_pars_process_define_tranche_display_order(CMO *cmop);
void cm_finalize_definevar_subvar_of(CMO *cmop);
double cm_calc_crr_from_cpr_cdr(CMO *cmop, double cprval, double cdrval, int freq);
void cm_fix_0bal_notional_with(CMO *cmop);

/* The collateral step */
void cm_pars_process_collat_info(CMO *cmop);
void cm_QA_disallow_incomplete_xrs_groups_setup(CMO *cmop);
void cm_save_init_max_pools_terms(CMO *cmop, int restore);
void cm_adjust_mega_balances(CMO *cmop);

/* The deal step */
void cm_pars_process_deal_info(CMO *cmop);
void propagate_no_writedown_flags(CMO *cmop);
void cm_set_subgroups_lastcdu_init_accounts(CMO *cmop, CMO__GROUP *groupp);

/* Paid-down-with-balance states (0 never, 1 by condition, 2 at zero
   balance, 3 as 2 unless re-performing loans decide) and the checks of
   original balances after the parse */
int cm_block_paid_down_with_bal(CMO *cmop, TRANCHE *trp, PAYBLOCK *blkp, int ignore_paid_down_when_toptkn);
int cm_tr_paid_down_with_bal_from_blocks(CMO *cmop, TRANCHE *trp, int ignore_paid_down_when_toptkn);
void cm_validate_orig_bals(CMO *cmop);
void cm_validate_pricing_speed(CMO *cmop);
char diff_between_daycounts(DAYCOUNT *daycount1, DAYCOUNT *daycount2);
char diff_between_businessday(BUSINESSDAY *bd1, BUSINESSDAY *bd2);
char diff_between_block_stages(PAYBLOCK *blkp1, PAYBLOCK *blkp2);

/* Groups a tranche depends on: its blocks' groups, or those its credit or
   hedge applies to; counts returned */
void cm_set_v_tr_assoc_groupnos(CMO *cmop, TRANCHE *trp);
short cm_get_v_cred_on_groupnos(CMO *cmop, CREDIT *credp, short *v_cred_on_groupnos);
short cm_get_v_hedge_on_groupnos(CMO *cmop, TRANCHE *hedge_trp, short *v_hedge_on_groupnos);

/* Hedges and hedge legs */
HEDGE *cm_hedgeno_p(CMO *cmop, int hdgno);
HEDGELEG *cm_hedgelegno_p(CMO *cmop, HEDGE *hdgp, int hlegno);
HEDGE *cm_hedge_namep(CMO *cmop, char *name);
HEDGELEG *cm_hedge_leg_namep(CMO *cmop, HEDGE *hdgp, char *name);
HEDGE *cm_add_new_hedge(CMO *cmop, char *name);
void cm_build_default_hedge_termination_date_stdvarp(CMO *cmop, HEDGE *hdgp);

/* Related deals */
void cm_pars_deal_related(CMO *cmop, int parsing_deal_amended, OCMO_RELATED_DEAL_INFO ***loc_v_related_deals,
                          int *loc_n_related_deals);

#endif /* OCMO_PARSER_CMOPARS_POST_H */

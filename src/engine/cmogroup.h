// Collateral groups: pass-through strips set up at load, the cleanup of a
// group's periods, and the aggregation of pool flows into the groups.
#ifndef OCMO_ENGINE_CMOGROUP_H
#define OCMO_ENGINE_CMOGROUP_H

#include "deal/cmoutil.h"

/* Pass-through strips while a deal is loaded. A strip is appended in
   ascending rate order (at most 10 a group); PASS_THRU_RATE records, default
   strips after the collateral section, the strips a parent takes over from
   its subgroups, the generated strip groups (band number, or 99999 for the
   WACIO band; the result is the new group's number) and the strip group of
   every payment block. */
void cm_setup_xrs(CMO *cmop, CMO__GROUP *groupp, double rate, int create_group);
void cm_pars_passthru(CMO *cmop);
void cm_setup_default_xrs_1grp(CMO *cmop, CMO__GROUP *groupp);
void cm_setup_default_xrs(CMO *cmop);
void cm_setup_xrs_mid_groups(CMO *cmop);
void cm_setup_xrs_1mid_group(CMO *cmop, short groupno);
int cm_matching_xrs(CMO *cmop, CMO__GROUP *groupp1, CMO__GROUP *groupp2);
void cm_validate_xrs(CMO *cmop, CMO__GROUP *groupp);
void cm_setup_block_xrs_groupno(CMO *cmop);
int cm_init_xrs_subset_group(CMO *cmop, CMO__GROUP *groupp, int xrsno);

/* Cleanup: one period of a loan record, of a group's strips, of its
   interest-shortfall records (period < 0: the run totals), of a group (and
   its end cells), a whole run of a group, the reset before a rebuild from
   subgroups, and the blanking of a re-REMIC pool's first periods. */
void cm_cleanup_mb_1per(CMO *cmop, MB *mbp, int ith_coup);
void cm_cleanup_grp_xrs_1per(CMO *cmop, CMO__GROUP *groupp, int ith_coup);
void cm_cleanup_grp_intshort_1per(CMO *cmop, CMO__GROUP *groupp, int ith_coup);
void cm_cleanup_all_grp_intshort(CMO *cmop, int ith_coup);
void cm_cleanup_grp_1per(CMO *cmop, CMO__GROUP *groupp, int ith_coup, int cleanup_end_netrate_cf);
void cm_cleanup_grp(CMO *cmop, CMO__GROUP *groupp, int n_coups);
void cm_reset_group_option(CMO *cmop, int groupno, int allper, int n_coup, int do_group_X_accum);
void cm_reset_group(CMO *cmop, int groupno, int allper, int n_coup);
void cm_ignore_reremic_mb_1per(CMO *cmop, MB *pool_mbp, int pool_per, int no_cleanup_per0);

/* The override vector of principal item 12 to 16 of a group, made on first
   use with every cell -1e20 (no value). */
double *cm_coll_p_misc_alloc(CMO *cmop, CMO__GROUP *groupp, int coll_p_type);

/* Aggregation of a projected pool into the groups it feeds: every period
   (cm_pool_to_coll), one period (cm_pool_to_coll_1per; option 1: main call
   of a student-loan transfer period, 2: one transfer slice), the paid-down
   period for tranches (pmt2pmt_mode 0: whole run), the interest shortfall
   of one pool and the closing updates of one group. Student-loan pools go
   through cm_stl_pool_to_coll_nper for periods start_coup to end_coup. */
void cm_pool_to_coll(CMO *cmop, int n_coups, POOL_INFO *pip, MB *pool_mbp, MB *raw_pool_mbp, int accum_mode,
                     int reremic_cf, int prev_max_ncoups);
void cm_pool_to_coll_1per(CMO *cmop, int ith_coup, POOL_INFO *pip, MB *pool_mbp, MB *raw_pool_mbp,
                          CMO__GROUP *master_groupp, int accum_mode, int accum_end_netrate_cf, int option);
void cm_stl_pool_to_coll_nper(CMO *cmop, int start_coup, int end_coup, POOL_INFO *pip, MB *pool_mbp, MB *raw_pool_mbp,
                              CMO__GROUP *groupp, int accum_mode, int use_end_rate);
void cm_update_group_paid_down_collatper_for_tranches(CMO *cmop, CMO__GROUP *groupp, int n_coups, int pmt2pmt_mode);
void cm_calc_intshort_1pool(CMO *cmop, double netrate, double prepay_amt, double curtail_amt,
                            double *loc_prepay_short, double *loc_curtail_short);
void cm_coll_groupno_updates_2(CMO *cmop, POOL_INFO *pip, CMO__GROUP *groupp, int accum_mode, int ith_coup,
                               double prepay_intshort, double curtail_intshort, double netrate_mtgdue_cf,
                               double pass_thru_int_frac, MB *pool_mbp);

/* The collateral period that receives a pool period: the pool period
   itself for pseudo pools and deals without the pool-to-collateral shift. */
int cm_pool_per_to_coll_per(CMO *cmop, POOL_INFO *pip, int pool_per, int64_t *v_pool_paydates, int n_pool_paydates);
/* 1 with the value in *loc_override when the group's cumulative loss is
   overridden at collatper: its own override, or the sum of its subgroups'
   when every one has one. */
int cm_coll_loss_accum_override(CMO *cmop, CMO__GROUP *groupp, double *loc_override, int collatper);

/* The pool's suspension anchor into *loc_csfap (NULL for none), standing at
   ith_coup (ith_coup < 0: as it stands); gives its longest suspension in
   months. */
int cm_get_collat_cf_suspend_param_v2(CMO *cmop, POOL_INFO *pip, int ith_coup, CSF_ANCHOR **loc_csfap);

/* What rules and queries read of a group at the current collateral period.
   accum_mos: 0 the period, > 0 the months of the payment-rule period, < 0 a
   lag (past 1199 counting forward). Setters give 1 when done, 0 when the
   item cannot be set. */
double cm_coll_vectval(CMO *cmop, double *vect, int collatper, int accum_mos);
double cm_coll_p_misc(CMO *cmop, int coll_p_type, int groupno, int accum_mos);
double cm_coll_p_misc_mb(CMO *cmop, int coll_p_type, int groupno, int accum_mos, MB *coll_mbp);
double cm_coll_princ(CMO *cmop, int groupno, int accum_mos);
int cm_set_coll_p_misc_mb(CMO *cmop, int coll_p_type, int groupno, double set_val, MB *coll_mbp);
int cm_coll_p_misc_override(CMO *cmop, CMO__GROUP *groupp, int coll_p_type, int accum_mos, double *loc_result);
double cm_coll_i_misc(CMO *cmop, int coll_i_type, int groupno, int accum_mos);
double cm_coll_i_misc_mb(CMO *cmop, int coll_i_type, int groupno, int accum_mos, MB *coll_mbp);
double cm_coll_int(CMO *cmop, int groupno, int accum_mos);
double cm_coll_negam(CMO *cmop, int groupno);
int cm_set_coll_i_misc_mb(CMO *cmop, int coll_i_type, int groupno, double set_val, MB *coll_mbp);
int cm_coll_i_misc_override(CMO *cmop, CMO__GROUP *groupp, int coll_i_type, double *loc_result);
double cm_coll_cf(CMO *cmop, int groupno, int accum_mos);
void cm_set_coll_cf(CMO *cmop, int groupno, double set_val);
double cm_grp_cash(CMO *cmop, int groupno, double *loc_reinv_portion);
double cm_coll_rmtg_misc(CMO *cmop, int rml_vect_type, int groupno, int accum_mos);
double cm_coll_stl_misc(CMO *cmop, int stl_vect_type, int groupno, int accum_mos);
void cm_update_component_pool_cf(CMO *cmop, CMO__GROUP *groupp, MB *pool_mbp, int pool_per);

/* Balances months back, fees (amount or annual rate) and balance-weighted
   rates of a group; a balance basis below 5e-4 gives a rate of 0. Negative
   lags of the rates are the "end" forms (-1: next period's rate on this
   period's end balance). */
double cm_coll_bal_lagmon(CMO *cmop, int groupno, int lagmon);
double cm_coll_prev_bal(CMO *cmop, int groupno);
double cm_coll_bal_defeased(CMO *cmop, int groupno, int lagmon);
double cm_coll_part_prepay_lagmon(CMO *cmop, int groupno, int want_to_dd, int lagmon);
double cm_coll_serv_fee(CMO *cmop, int groupno, int want_amt, int accum_mos);
double cmo_coll_serv_fee_lagmon(CMO *cmop, int groupno, int want_amt, int lagmon, int only_for_arms);
double cm_coll_masttrust_fee(CMO *cmop, int groupno, int want_amt, int is_mastserv);
double cm_coll_masttrust_addl_fee(CMO *cmop, CMO__GROUP *groupp, int is_mastserv);
double cm_coll_servfee_paid(CMO *cmop, int groupno);
double cm_coll_rate_misc_lagmon(CMO *cmop, int groupno, int want_gross_rate, int rate_type, int lagmon);
double cm_coll_rate_lagmon(CMO *cmop, int groupno, int want_gross_rate, int want_margin, int lagmon);
double cm_coll_rate_due(CMO *cmop, int groupno, int want_gross_rate);
int cm_has_collnetlifecap_override(CMO *cmop, CMO__GROUP *groupp, int lagmon);

/* Skip flags of a restricted run: 0 undecided, 1 calculated, 2 left out,
   3 calculated with a subgroup left out. reset (also for deals without
   independent groups) calculates every group. */
int tranche_contains_surplus(CMO *cmop, int trancheno);
int cm_group_not_in_single_tranche_assoc_group(CMO *cmop, int groupno);
void cm_set_group_skip_calc_cfs(CMO *cmop, int reset);
void cm_set_one_group_skip_calc_cfs(CMO *cmop, CMO__GROUP *groupp);

/* Excess subordination of the period: one group's walk, the walks of the
   combined classes (added to group 0), the class-tree walks (1 go on, 0
   stop) and the marks of the classes below a cut class. */
void cm_calc_excess_sub_amt(CMO *cmop);
void cm_calc_excess_sub_amt_1grp(CMO *cmop, int groupno, CLASS *classp);
void cm_calc_excess_sub_combclass(CMO *cmop);
int cm_calc_excsub_tree(CMO *cmop, CLASS *classp, double *loc_cash, double *loc_baldown);
int cm_calc_excsub_class(CMO *cmop, CLASS *classp, double *loc_cash, double *loc_baldown);
void cm_set_has_excess_sub(CMO *cmop, CLASS *classp);

/* The group refresh: every parent reset once and its subgroups collected
   into it, each complete first. Null callbacks are the deal's defaults. */
typedef void (*CM_REFRESH_OVERRIDE_FCN)(CMO *cmop, CMO__GROUP *groupp);
typedef void (*CM_REFRESH_RESET_FCN)(CMO *cmop, int groupno, int allper, int n_coup);
typedef void (*CM_REFRESH_COLLECT_FCN)(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int allper, int n_coup);
void cm_refresh_group_tree(CMO *cmop, int allper, int n_coup, CM_REFRESH_OVERRIDE_FCN override_fcn,
                           CM_REFRESH_RESET_FCN reset_fcn, CM_REFRESH_COLLECT_FCN collect_fcn);
void cm_refresh_group(CMO *cmop, int groupno, int allper, int n_coup, CM_REFRESH_RESET_FCN reset_fcn,
                      CM_REFRESH_COLLECT_FCN collect_fcn);

/* Collection of a subgroup into its parent (or of a worker deal's group into
   the main deal's): _FULL converts currencies, _FAST adds unchanged; the
   dispatchers take _FAST when both groups name the same currency record.
   A single period (allper 0) outside 0 .. vector size + 1 collects no cells;
   ith_coup < 0 of the shortfall collection: the run totals. */
void cm_collect_from_subgroup(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int allper, int n_coup);
void cm_collect_from_subgroup_option(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int allper, int n_coup,
                                     int do_group_X_accum);
void cm_collect_from_subgroup_FULL(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int allper, int n_coup,
                                   int do_group_X_accum);
void cm_collect_from_subgroup_FAST(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int allper, int n_coup,
                                   int do_group_X_accum);
void cm_collect_group_1per_FULL(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int ith_coup,
                                int accum_end_netrate_cf);
void cm_collect_group_1per_FAST(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int ith_coup,
                                int accum_end_netrate_cf);
void cm_collect_group_mb_1per_FULL(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int ith_coup,
                                   double collect_frac);
void cm_collect_group_mb_1per_FAST(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int ith_coup,
                                   double collect_frac);
void cm_collect_group_xrs_1per_FULL(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int ith_coup,
                                    double collect_frac);
void cm_collect_group_xrs_1per_FAST(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int ith_coup,
                                    double collect_frac);
void cm_collect_xrs_1per_FULL(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int ith_xrs, int ith_coup,
                              double collect_frac);
void cm_collect_xrs_1per_FAST(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int ith_xrs, int ith_coup,
                              double collect_frac);
void cm_collect_group_intshort_1per_FULL(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int ith_coup,
                                         double collect_frac);
void cm_collect_group_intshort_1per_FAST(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int ith_coup,
                                         double collect_frac);
void cm_collectg_collat_intshort(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int allper, int n_coup);
void cm_collectg_collat_intshort_FULL(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int allper, int n_coup);
void cm_collectg_collat_intshort_FAST(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int allper, int n_coup);
void cm_collectg_collat_credit(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int allper, int n_coup);
void cm_collectg_collat_credit_FULL(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int allper, int n_coup);
void cm_collectg_collat_credit_FAST(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int allper, int n_coup);
void cm_collectg_new_holdback(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int allper, int n_coup);
void cm_collectg_new_holdback_FULL(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int allper, int n_coup);
void cm_collectg_new_holdback_FAST(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int allper, int n_coup);

/* The group tree finished after the parse: group 0 the root, the tree
   checked, properties carried, association maps (bits: 1 itself, 2 below,
   4 above, 8 a subset group drawing on this one, 0x10 drawn on by this
   subset group) and the is-in-group and independence tables built. Paths
   to the root are counted up to 2. */
void cm_finalize_groups(CMO *cmop);
void cm_make_root_group(CMO *cmop);
void cm_validate_group_tree(CMO *cmop);
int count_paths_to_root(CMO *cmop, CMO__GROUP *groupp, int depth);
void cm_validate_subgroups(CMO *cmop);
int cm_validate_subgroups_impl(CMO *cmop, int groupno, char *marks, int reset);
void cm_validate_prospectus_groups(CMO *cmop);
void cm_validate_prospectus_groups_tree(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *cur_prospectus_groupp);
void cm_finalize_independent_groups(CMO *cmop);
void cm_add_group_to_all_my_ground_subroups_assoc(CMO *cmop, int groupno, int parent_groupno);
void cm_build_group_association_map(CMO *cmop);
void cm_walk_group_association_tree(CMO *cmop, CMO__GROUP **stack, int level);
void cm_finalize_intshort(CMO *cmop);
int cm_group_is_referenced_by_tranches(CMO *cmop, int groupno);
void cm_setup_delayed_blk_vxrsp(CMO *cmop);
/* 1 when the deal file is dated after the cut-over (yyyymmdd); without a
   control number its settlement date decides. */
int cm_deal_file_dated_after(CMO *cmop, long cutover);

/* Properties over the tree and their refresh callbacks. */
void cm_validate_cash_collat(CMO *cmop);
void cm_validate_cf_adjustment(CMO *cmop, CMO__GROUP *groupp);
void cm_refresh_group_sevicer_advance(CMO *cmop);
void cm_refresh_pricing_units(CMO *cmop);
void cm_refresh_group_pricing_units(CMO *cmop, CMO__GROUP *groupp);
PREPCURVE *cm_cpymalloc_ppcp(CMO *cmop, PREPCURVE *ppcp);
void cm_resetg_currency_qa(CMO *cmop, int groupno, int allper, int n_coup);
void cm_collectg_currency_qa(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int allper, int n_coup);
void cm_resetg_group_has_assets(CMO *cmop, int groupno, int allper, int n_coup);
void cm_collectg_group_has_assets(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int allper, int n_coup);
void cm_refresh_group_override_start_group_rules(CMO *cmop, CMO__GROUP *groupp);
void cm_refresh_group_reset_start_group_rules(CMO *cmop, int groupno, int allper, int n_coup);
void cm_refresh_group_collect_start_group_rules(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int allper,
                                                int n_coup);
void cm_finalize_setup_start_group_rules(CMO *cmop);

/* Subset groups: room for additional ones made through the query interface,
   pools entering and leaving them. */
void cm_premake_addl_subset_groups(CMO *cmop, int n);
int cmo_add_addl_subset_group(CMO *cmop, const char *name, int groupno, int make_new, POOL_INFO **pools);
void cm_update_cmo_ocmo_after_addl_item_change(CMO *cmop);
void cm_add_pip_to_subset_group(CMO *cmop, POOL_INFO *pip, CMO__GROUP *groupp, int belongs);
int cm_remove_pip_from_subset_group(CMO *cmop, POOL_INFO *pip, CMO__GROUP *groupp);
void cm_remove_addl_subset_groups_from_pip_subset_group_list(CMO *cmop, POOL_INFO *pip);

/* Strip fractions of a pool (the net rate after the group's strip is the
   result; 0 for a pseudo group or one without strips); vgroups, when given,
   is the aggregation's group list, which gains or loses the pool's strip
   groups. The standard fraction of strip n (from 1) over given rates; one
   pool period into its group's strips; the strips' sums at the current
   collateral period (index i from 0), read and set. */
double cmo_calc_pip_xrs_fracs(CMO *cmop, POOL_INFO *pip, double **loc_frac, double netrate, int *loc_ngroups,
                              CMO__GROUP **vgroups);
double cm_std_xrsfrac_calc(CMO *cmop, int n, double netrate, int nrates, double *rates, POOL_INFO *pip,
                           const char *head);
void cm_group_1per_xrs_frac(CMO *cmop, POOL_INFO *pip, MB *mbp, int t);
void cm_xrs_update(CMO *cmop, CMO__GROUP *groupp, int i, POOL_INFO *pip, MB *mbp, int t);
double cm_collat_xrs_val(CMO *cmop, int type, CMO__GROUP *groupp, int i);
double cm_collat_xrs_frac(CMO *cmop, int type, CMO__GROUP *groupp, int i);
int cm_set_collat_xrs_val(CMO *cmop, int type, CMO__GROUP *groupp, int i, double val);
int cm_set_collat_xrs_frac(CMO *cmop, int type, CMO__GROUP *groupp, int i, double frac);
void cm_set_collat_xrs_group_val(CMO *cmop, int type, CMO__GROUP *groupp, int i, double val);

/* The reset forecasts' collateral principal adjustment since the last
   payment-rule period (0 without forecasts). */
double cm_get_drs_coll_p_adj(CMO *cmop, int cur_collatper);

/* Original balances of groups: the override or group_origbal, else the
   computed one; the standardized ORIG_COLL_BAL value (0 none) and the
   principal account counted as collateral (when 1 at issue, 4 latest update). */
double cm_group_orig_bal(CMO *cmop, int groupno);
double cm_calc_group_orig_bal(CMO *cmop, int groupno);
double cm_get_standardvar_orig_coll_bal(CMO *cmop, int groupno, TRANCHE *trp);
double cm_princ_account_count_as_collat_bal(CMO *cmop, int groupno, int when);
/* Checks a group's ORIG_COLL_BAL variable (or its absence) against the
   group's collateral; raises its own level-12 messages. */
void cmo_validate_standardvar_orig_coll_bal(CMO *cmop, STANDARDVAR *standardvarp, int groupno, TRANCHE *trp);

#endif  // OCMO_ENGINE_CMOGROUP_H

// Update files (CDU) and update archives (CDA): their first line and AS OF
// line.
#ifndef OCMO_PARSER_CMOCDU_H
#define OCMO_PARSER_CMOCDU_H

#include <cstdio>

#include "deal/cmoutil.h"

/* The largest group number a partial update may name. */
inline constexpr int OCMO_MAX_CDI_GROUPS = 1024;

/* Reads the next record as an update file's first line. The group vector
   (owned by the caller, allocated by orvelsys_extend_vect_loc) and its count
   come in and go out grown by the groups of a PARTIAL clause. */
void cmo_pars_cdu_1st_line(CMO *cmop, short **loc_partial_cdu_vgroupnos, short *loc_partial_cdu_ngroupnos);
/* The three dates of the AS OF line at the cursor (0 when absent); the deal
   is not changed. */
void cm_pars_cdu_asof_line_info(CMO *cmop, long *loc_cdu_date, long *loc_cdu_asofdate, long *loc_cdu_determ_date);
/* Reads the AS OF line at the cursor and, for the latest update, applies its
   dates to the deal. */
void cm_pars_cdu_asof_line(CMO *cmop, int opening_latest_cdu);

/* Room for an archive month header. */
inline constexpr int CM_CDA_HEADER_SIZE = 128;

/* ---- files and months ---- */
/* A month's update file name (yymm 0: the paid-down file), owned by the caller. */
char *cm_get_pars_cdu_fn2(CMO *cmop, int cdu_yymm, int need_partial, int need_cdu);
void cmo_build_cda_header(CMO *cmop, char *buff, int cdu_yymm);
/* Reads on to the header of a month (cdu_date 0: the first month met) of an
   archive read by stream (in_parser 0) or as the parse input (1, 2); gives
   the month found or 0; *loc_cdu_exist 3 for an empty month. */
long cm_position_cda(CMO *cmop, FILE *cda_fp, int in_parser, long cdu_date, int show_err, int *loc_cdu_exist);
int cm_get_cda_dates(CMO *cmop, long base_cdu_date, long *loc_latest_cda_date, long *loc_earliest_cda_date);
long cm_latest_cda_date(CMO *cmop, long base_cdu_date);
int cm_is_payrule_cdu_date(CMO *cmop, long cdu_date);
/* 1 when the month's update is not yet known at asof_date. */
int cm_check_cdu_asof_date_after(CMO *cmop, char *pars_cdu_fn, long cdu_date, long asof_date,
                                 int check_against_determ_date);
/* 0 no update, 1 an update, 2 an accepted partial update, 3 an empty month. */
int cm_cdu_exist2(CMO *cmop, long cdu_date, int need_pars_cdu_fn, char **loc_pars_cdu_fn, int info_only_as_empty,
                  int check_for_physical_cdu);

/* ---- partial updates ---- */
/* 1 when the group is listed, is a subset group or has all its subgroups
   covered. */
int cm_group_in_partial_groups_list(CMO *cmop, short groupno, const short *vgroupnos, short ngroupnos);
int cm_partial_cdu_has_all_groups(CMO *cmop);
int cm_partial_cdu_ok_for_vgroupnos(CMO *cmop, const short *vgroupnos, short ngroupnos);
/* 1 when the partial update file may stand for the month; its groups join
   the deal's list of partial-update groups. */
int cm_partial_cdu_ok(CMO *cmop, char *pars_cdu_fn, int cdu_yymm, int convert_use_all_partcdu);

/* ---- base and latest months ---- */
long cm_cdu_date_parent_to_child(CMO *parent_cmop, CMO *cmop, long parent_cdu_date);
long cm_cdu_date_matriarch_to_child(CMO *cmop, long cdu_date);
int cm_should_simulate_paiddown_cdu(CMO *cmop, long cdu_date);
long cm_base_cdu_date_calc(CMO *cmop, long bond_settle_date, long next_entitled_paydate);
long cm_earliest_cdu_date(CMO *cmop, long latest_cdu_date);
long cm_latest_cdu_search(CMO *cmop, long start_cdu_date, int req_max_n_forward);
/* Also resets the archive month and may clear cmo_cdu_active and set
   cmo_cdu_warncode, the empty-month count and the deal-part status. */
long cm_latest_cdu_date_calc(CMO *cmop, long base_cdu_date, int use_hist);
void cm_recalc_bond_settle_date(CMO *cmop);
void cm_recalc_cmo_bond_settle_date_from_base_cdu_date(CMO *cmop);
int cm_child_required_use_hist_from_parent_cutoff_date(CMO *cmop, CMO *m_cmop, long base_cdu_date);
int cm_determine_child_use_hist(CMO *cmop, CMO *m_cmop, struct DEALREF *dealrefp, long base_cdu_date,
                                int *loc_use_hist_from_ignore_cdu_date);

/* ---- the update months of a child deal ---- */
/* The child's tranche of that name; none, or a fatal error with to_die. */
TRANCHE *cmo_child_trname_to_trp(CMO *parent_cmop, CMO *cmop, const char *trname, int to_die);
/* Months till the child tranche's next payment after the parent's
   collateral cutoff date and the month shift of the child's calendar; 1
   when the child's updates do not reach the month needed. */
int cm_child_nextpay_shift(CMO *parent_cmop, CMO *cmop, TRANCHE *trp, int raise, int *loc_nmon_till_nextpay,
                           int *loc_child_nmon_shift);
long cm_child_latest_cdu_date(CMO *cmop, CMO *m_cmop);
long cm_determine_child_adj_settle_date(CMO *mommy_cmop, struct DEALREF *dealrefp, CMO *cmop, long child_settle_date);
void cm_determine_child_cdu_dates(CMO *mommy_cmop, CMO *cmop, int settle_clock_option);
/* The child update months (yymm, + 10000 for a month known only in part)
   that cmop needs as of p_asof_date, in a vector the caller frees. */
int cm_child_cduyymm_required(CMO *cmop, int **loc_yymm_vect, long p_asof_date, const char *c_dealname);

/* ---- the set-up of a load ---- */
void cm_open_cdu_file(CMO *cmop);
void cm_determine_cdu_dates(CMO *cmop, int settle_clock_option);
void cm_open_latest_cdu(CMO *cmop, int check_only);
void cm_force_calc_latest_cdu_date(CMO *cmop, int recalc);

/* ---- the parse of an update ---- */
void cm_pars_cdu(CMO *cmop, int opening_latest_cdu);
/* Closes the update file being read, unhooking it from the parse input. */
void cm_close_cdu_file(CMO *cmop);
/* Stands in for the update of the month in which the deal paid down: the
   deal is left fully paid down, keeping the shortfalls of the real update
   of cmo_simulated_paiddown_cdu_date when there is one. */
void cm_simulate_paiddown_cdu(CMO *cmop);
void cm_cdu_drive_start(CMO *cmop, int opening_latest_cdu);
void cm_pars_cdu_prepare(CMO *cmop, int opening_latest_cdu);
void cm_pars_cdu_restore(CMO *cmop);
void cm_cleanup_for_pars_cdu(CMO *cmop);
void cm_clean_miscvar_stl_accounts(CMO *cmop);
void cm_setup_obsolete_groups(CMO *cmop, int *loc_saved_allow_flag);
void cm_remove_obsolete_groups(CMO *cmop, int *loc_saved_allow_flag);
void cm_pars_cdu_two_in_one_addl_pmts(CMO *cmop);
void cm_apply_block_origbal_reduced_to(CMO *cmop, long cdu_date, int apply_flag);
int cm_tr_reduced_to_zero_curper(CMO *cmop, TRANCHE *trp, int curper);

#endif

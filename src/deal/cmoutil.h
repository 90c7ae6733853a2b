// Services of the deal model that the error path and the system layer use:
// scratch buffers, thread accessors, lookups by number, parse state, call
// recording.
#ifndef OCMO_DEAL_CMOUTIL_H
#define OCMO_DEAL_CMOUTIL_H

#include "deal/cmo.h"

/* Deal record: allocation and side buffers */
CMO *cmo_allocate_cmop(void);
void cm_addl_alloc_cmop(CMO *cmop);
void cmo_orvelsys_errdie(void *userp, const char *message);
/* A stand-alone deal with an environment for the error path and temporary
   use; cm_free_cmop frees exactly what cm_alloc_cmop made. */
CMO *cm_alloc_cmop(const char *dealname);
void cm_free_cmop(CMO **loc_cmop);
/* Stand-ins for services of the deal-file reader and the loan-level data
   code, until those land. */
void cm_clear_exprdbl(CMO *cmop, EXPRDBL *e);
void cm_unlink_one_csfap(CMO *cmop, CSF_ANCHOR **loc_csfap);

/* Environment */
extern const char *const index_list[27];
extern const char *const index2_list[18];
extern const char *const loanattr_list[19];
extern const char *const ocmoagency_name_mbs[101];
extern const char *const ocmo_standardvar_type_namelist[58];
extern const char *const *const cmo_hashable_lists[10];
extern const int cmo_hash_table_bits[16];
CMOENV *cmo_alloc_cmoenvp(CMO *cmop, OCMOMISC *ocmomiscp, int for_cmoth_env);
void cmo_free_cmoenvp(CMO *cmop, CMOENV *cmoenvp);
RATE_CURVE *cmo_alloc_ratecrvp(CMO *cmop, CMOENV *cmoenvp, int n_notes);
void cm_alloc_cmo_vindex_info(CMO *cmop);
void cmo_free_filename_cache(CMO *cmop, CMOENV *cmoenvp);
void cmo_free_idxfile(CMO *cmop, IDXFILE **loc_idxfilep);
void cmo_free_idldpp(CMO *cmop, IDLDPP **loc_idldppp);
void cmo_free_xenv_v_idx_files(CMO *cmop, XENV *xenvp);
void cmo_free_xenv_v_idl_dpps(CMO *cmop, XENV *xenvp);
void cmo_free_tmpbuff_lists(CMO *cmop, XENV *xenvp);
void cmo_free_xenvp(CMO *cmop, XENV **loc_xenvp);
void cm_free_bdclist(CMO *cmop, BDCLIST **loc_bdclistp);
void cm_free_bd_centerp(CMO *cmop, BDCENTER **loc_bdcenterp, int free_bd_centerp);
void cm_free_bdcenter_v_comp_whenexpr(CMO *cmop, char ***loc_v_whenexpr);
/* Links the deal to an environment (the candidate, or a new one) and counts the link. */
void cm_link_cmoenvp(CMO *cmop, CMOENV *candidate, OCMOMISC *ocmomiscp);

/* Set-up of a top deal from the interface records */
void cm_setup_cmop(OCMO *ocmop, OCMOMISC *ocmomiscp, int ngrossrates, int nremterms, double *vgrossrates,
                   int *vremterms, char *dir_prefix, char *deal_name, int deal_mode, long settle_date);
/* The empty balloon extension every deal points to until it has its own; never freed. */
extern BALLOON_EXTENSION cmo_empty_balloon_extension;
int cm_is_us_treas_index(CMO *cmop, int index_no, int *loc_actual_index_no);

/* Per-deal vectors */
void cmo_imalloc_vects(CMO *cmop);
void cmo_imalloc_realloc_addl_vects(CMO *cmop);
MB *cmomb_alloc_realloc(CMO *cmop, MB *mbp, int alloc_type, int always_new);
void cmomb_alloc_realloc_lossvects(CMO *cmop, MB *mbp, int x2);
BD *cmobd_alloc(CMO *cmop, BD *orig);
void cmobd_free(CMO *cmop, BD **loc_bdp);
void *cmo_realloc_vect_copy_tail(CMO *cmop, void *vect, long n_old_bytes, long n_bytes, long tail);
/* Cash-flow state: cmo_mb_free and cmobd_free free contents, the caller the record. */
extern const double cZEROVECT[CMO_FIXED_VECT_LEN];
#define CMO_ZEROVECT ((double *)cZEROVECT)
void cmo_mb_free(CMO *cmop, MB *mbp, int not_used);
void cm_cfassum_free(CMO *cmop, CFASSUM **loc_cfassump);
void cm_cfassum_vects_free(CMO *cmop, CFASSUM *cfassump);
void cm_free_cfa_v_addl_ratemodp(CMO *cmop, CFASSUM_RATEMOD ***loc);
void cm_free_cfa_v_addl_forb_recovp(CMO *cmop, CFASSUM_FORB_RECOV ***loc);
void cm_free_cfa_stlp(CMO *cmop, CFASSUM_STL **loc);
void cm_free_cfa_rmlp(CMO *cmop, CFASSUM_RML **loc);
void cm_free_cfa_residp(CMO *cmop, CFASSUM_RESID **loc);
void cmo_mbwork_cfassum_free(CMO *cmop, MBWORK *wp);
void cm_mbppc_free(CMO *cmop, MBPPC **loc_mbppcp);
void cm_free_wadp(CMO *cmop, MBWORK_ADDL **loc_wadp, int only_free_content);
void cmombwork_free(CMO *cmop, MBWORK **loc_wp);
void cmo_free_prepcurve(CMO *cmop, PREPCURVE *ppcp);
void cmo_misc_mbp_free(CMO *cmop);
void cmo_free_crf_index_list(CMO *cmop, OCMO_CRF_INDEX **loc_list);
void cmo_free_crf_yldcrv_list(CMO *cmop, OCMO_CRF_YLDCRV **loc_list);
void cmo_free_crf_forex_list(CMO *cmop, OCMO_CRF_FOREX **loc_list);
void cm_free_crf_info(CMO *cmop, OCMO_CRF_INFO **loc_crf_infop, int free_structure);

/* Run options */
int cmo_iset_cf_stuff(CMO *cmop, int do_reset, int *do_optredeems, OCMO_OPTREDEEM_FCN optredeem_fcn,
                      int ignore_index_capflrs, int ignore_capflrs, int ignore_credits,
                      int credsupp_ignore_fully_insured, int credsupp_exclude_defeased, int credsupp_use_group_directed,
                      int prepay_method, int cashflows_force_daycount_method, int cashflows_force_businessday_method,
                      int disallow_cleanup, OCMO_POOL_CF_FCN set_pool_cf_fcn,
                      OCMO_REPLACE_BUY_COLLAT_FCN replace_buy_collat_fcn, int buy_collat_max_remterm,
                      long buy_collat_end_date, int n_cf_reinv_rates, double *v_cf_reinv_rates, int use_hist_delinq,
                      int n_delinq_rates, double *vdelinq_rates, double prefund_loan_prep, double prefund_loan_def,
                      double prefund_loan_payint, int balloonext_nmonths_max, int ym_mode, int do_opt_sink,
                      OCMO_INFO_1PERIOD_FCN info_1period_fcn, int info_1period_flag);
void cmoy_validate_include_prepaypenalty_switch(CMO *cmop, int ym_mode);
void cmo_set_force_daycount_businessday(CMO *cmop, int for_cashflows, int force_daycount_method,
                                        int force_businessday_method);
void cmo_set_default_balloonext_flags(BALLOON_EXTENSION *balloon_extp);
void cmo_free_daycountp(CMO *cmop, DAYCOUNT **loc_daycountp);
void cmo_free_businessdayp(CMO *cmop, BUSINESSDAY **loc_businessdayp);

/* Teardown */
void cm_free(CMO *cmop, int free_dealref_child);
/* Gives 0, or the jump code of the first error that a step raised; the
   teardown is finished either way. */
int cmo_ifini(CMO **loc_ch_cmop);
void cmo_clear_deal_specific(CMO *cmop);
void cm_free_pi_cmop(CMO *cmop, CMO *child_cmop, int free_dealref_child);
void cm_free_cmoerr_pars_fn(CMO *cmop, CMOERR *cmoerrp);
void cm_free_cmo_stltsf_v_pool_mbps(CMO *cmop);
/* The side buffers of cm_addl_alloc_cmop. */
void cm_free_addl_cmop(CMO *cmop);
void cmoy_parserr_info(CMO *cmop, int *loc_recnum, int *loc_reccol, int *loc_errwhen, char **loc_pars_fn,
                       char **loc_errmsg1, char **loc_errmsg2, char **loc_errmsg3, char **loc_errrec);

/* Index, calendar, stage and run sub-records */
void cmo_free_bd_bdcomb_list(CMO *cmop, OCMO_BDCOMB **loc_bd_bdcomb_list);
void cm_clean_intratep(CMO *cmop, INTRATE *intratep);
void cm_free_intratep(CMO *cmop, INTRATE **loc_intratep);
void cm_free_derivedp(CMO *cmop, CINDEX_DERIVED **loc_derivedp);
void cm_free_cmi_derivedp(CMO *cmop, CMINDEX *cmip);
void cmo_free_cmi_transitionp(CMO *cmop, CMINDEX *cmip);
void cmo_free_index_derived_periodp(CMO *cmop, INDEX_DERIVED_PERIOD **loc_index_derived_periodp);
void cm_free_index_derived_fcn_infop(CMO *cmop, INDEX_DERIVED_FCN_INFO **loc_index_derived_fcn_infop);
void cmo_free_dates_valsp(CMO *cmop, DATES_VALS **loc_dates_valsp);
void cmo_free_cmo_index_fcastp(CMO *cmop, CINDEX_FCAST **loc_cmo_index_fcastp);
void cmo_free_cmifcasts(CMO *cmop, CMINDEX *cmip);
void cm_free_cmihistp(CMO *cmop, CMIHIST **loc_cmihp);
void cmo_index_reset(CMO *cmop, CMINDEX *cmip);
void cm_free_pbaddlresetw_list(CMO *cmop, PBADDLRESET_WORK **loc_list);
void cm_free_pbaddlintrestp(CMO *cmop, PB_ADDL_INT_RESET_INFO **loc_infop);
void cm_free_stage(CMO *cmop, PAYBLOCK_STAGE **loc_stagep);
void cmo_free_stages_list(CMO *cmop, PAYBLOCK_STAGE *first_stagep);
void cm_free_indref_list(CMO *cmop, INDREF *first_indrefp);
void cm_free_temp_zone_indrefp(CMO *cmop);
void cm_free_csfap(CMO *cmop, CSF_ANCHOR **loc_csfap);
void cm_free_cmo_csfap_list(CMO *cmop);
/* Frees stored loan values of one period, or of all (-2) or all but period 0
   (other negative values); gives 1 when something was freed. */
int cm_free_loanval_list(CMO *cmop, DEFINEVAR_LOANVAL_ANCHOR *dlvap, int collatper);
void cm_free_loanval_anchor(CMO *cmop, DEFINEVAR_LOANVAL_ANCHOR **loc_loanval_anchor);
void cmo_free_hpi(CMO *cmop);
void cmo_free_aggunions_lists(CMO *cmop);

/* Tranches, classes, credits, pay rules; cmo_free_tranche expects a tranche. */
void cmo_free_tranche(CMO *cmop, TRANCHE **loc_trp);
void cm_free_classes(CMO *cmop, CLASS **loc_class_list);
void cm_free_credit_list(CMO *cmop);
void cm_free_cred_claim_bucket(CMO *cmop, CRED_CLAIM_BUCKET **loc_cbtp);
void cmo_alloc_free(CMO *cmop, PAY_RULE *prp);
void free_prap_list(CMO *cmop, PAY_RULE *prp, int ith_argsect);
void free_prp_cleanup(CMO *cmop, PAY_RULE *prp);
void cm_free_pr_calcvar_list(CMO *cmop, PAY_RULE *prp);
void cm_free_toleracep(CMO *cmop, CMO_TOLERANCE **loc_tolp);
void cm_free_altidp(CMO *cmop, OCMO_TR_ALTID_INFO **loc_altidp);
void cm_free_t_list_altid_infop(CMO *cmop, CM_TR_ALTID_INFO **loc_list_altid_infop);
void cm_free_t_hist_vreported(CMO *cmop, TRANCHE *trp);
void cm_free_exchangep(CMO *cmop, EXCHANGE **loc_egp);
void cm_free_tr_collarsp(CMO *cmop, TRANCHE *trp);
void cm_free_pbbr_list(CMO *cmop, PB_ORIGBAL_REDUCED_TO **loc_list);
void cmo_free_rating_agencies(CMO *cmop);

/* Pools */
extern PI_INTERNAL cmo_pi_internal_dummy_not_setup;
extern PI_INTERNAL cmo_pi_internal_dummy_subset_groups_setup;
#define CMO_PI_INTERNAL_DUMMY_NOT_SETUP ((char *)&cmo_pi_internal_dummy_not_setup)
#define CMO_PI_INTERNAL_DUMMY_SUBSET_GROUPS_SETUP ((char *)&cmo_pi_internal_dummy_subset_groups_setup)
/* Stands in for loan attributes without balloon extensions of their own; never freed. */
extern BALLOON_EXTENSION global_dummy_balloon_extension;
/* Frees a pool tree; an error met part-way is raised once the tree is gone. */
void cm_free_pip(CMO *cmop, POOL_INFO *pip);
void cm_free_loan_phasep(CMO *cmop, PHASE_INFO *phsp);
void cm_remove_pip_from_asset_expr_hash(CMO *cmop, POOL_INFO *pip);
void cm_free_pi_user(CMO *cmop, char *pi_userp);
void cm_free_pi_clusterp(CMO *cmop, PICLUSTER *pi_clusterp);
void cm_free_picluster_mpip(CMO *cmop, PICLUSTER *pi_clusterp);
void cm_free_cluster(CMO *cmop, POOL_CLUSTER **loc_pclp);
void cmopiinternal_free(CMO *cmop, POOL_INFO *pip, PI_INTERNAL **loc_piinternalp);
void cmopiinternal_free_v_loandata(CMO *cmop, POOL_INFO *pip, PI_INTERNAL *piinternalp, int zero_out_only);
void cm_free_piinternal_bvinfo(CMO *cmop, POOL_INFO *pip, PI_INTERNAL *piintp);
void cm_free_piinternal_poolcfp(CMO *cmop, POOL_INFO *pip, PI_INTERNAL *piintp);
void cm_free_piinternalu_psp(CMO *cmop, PIINTERNALU_PS **loc);
void cm_free_pisubsetg(CMO *cmop, PI_SUBSETG **loc);
void cm_free_namedvect_list(CMO *cmop, NAMEDVECT **loc_first_namedvectp);
void cm_free_loanattrp(CMO *cmop, LOANATTR **loc_loanattrp);
void cmo_free_property_list(CMO *cmop, LOANATTR *loanattrp, COMMERCIAL_PROPERTY *list);
void cm_free_pnote_list(CMO *cmop, LOANATTR *loanattrp, COMMERCIAL_PNOTE *list);
void cmo_free_geop(CMO *cmop, GEO_INFO *list);
void cm_free_loandata(CMO *cmop, LOANDATA **loc_ldp, int free_structure);
void cmo_free_loandata_forecast(CMO *cmop, LOANDATA *ldp);
void cmo_free_loandata_list(CMO *cmop, LOANDATA **loc_ldp_list);

/* Payment blocks; cmo_free_blkp_elements empties a block embedded elsewhere. */
void cmo_free_blkp_elements(CMO *cmop, PAYBLOCK *blkp);
void cmo_free_blkp(CMO *cmop, PAYBLOCK **loc_blkp);
void cm_free_all_pb_v_scen_stages(CMO *cmop);

/* Scenario result stores and the deal clock */
void cm_free_v_scen_stages(CMO *cmop, int ith_scenario);
void cm_free_bdcenter_scen_info(CMO *cmop, BDCSCEN **loc);
void cm_free_scen_dskiot(CMO *cmop, SCEN_DSKIO *scen_dskiop);
void cm_free_only_scen_dskiop(CMO *cmop, SCEN_DSKIO *scen_dskiop);
void cm_free_scen_dskio(CMO *cmop, int ith_scenario, int remove_scen_stages);
void cm_free_all_scen_dskio(CMO *cmop);
void cm_free_determ_data_adj(CMO *cmop, DEAL_CLOCK_INFO *dcip);
void cm_free_dcip(CMO *cmop, DEAL_CLOCK_INFO **loc_dcip);
void cm_free_deal_clock_info(CMO *cmop);

/* Groups, DEFINE variables, name tables and deal-level lists */
void cm_free_group(CMO *cmop, CMO__GROUP **loc_groupp);
void cmo_groups_free(CMO *cmop);
void cmo_varnames_free(CMO *cmop);
void cm_free_definevarp(CMO *cmop, DEFINEVAR **loc);
void cmo_definevars_free(CMO *cmop);
void cm_free_childcontexts(CMO *cmop);
void cmo_exchange_free(CMO *cmop);
void cmo_alias_free(CMO *cmop);
void cm_free_table(CMO *cmop, OCMOTABLE **loc);
void cm_free_cmotables(CMO *cmop);

/* Pool lists and collateral transactions */
void cm_free_mpip(CMO *cmop);
void cm_free_opt_mpip(CMO *cmop);
void cm_free_wavg_mpip(CMO *cmop);
void cm_free_group_wavg_pip(CMO *cmop, CMO__GROUP *groupp);
void cm_reset_added_reinv_collat(CMO *cmop, POOL_INFO *last_pip);
void cm_free_vpips_reinv_collat(CMO *cmop);
void cm_free_v_pocmop(CMO *cmop);
void cm_free_last_transact(CMO *cmop);
void cm_free_transact_set(CMO *cmop, TRANSACT_SET *transact_setp);
void cm_free_collat_transact_sets(CMO *cmop);

/* Loan sub-records */
void cm_free_loan_amstages_list(CMO *cmop, LOAN_AMORT_STAGE *first_amstagep);
void cm_free_amort_info(CMO *cmop, LOAN_AMORT_INFO **loc_amort_info);
void cmo_free_arrearagep(CMO *cmop, ARREARAGE_INFO *arrp);
void cm_free_ym(CMO *cmop, YIELDMAINT *ymp);
void cm_free_loan_strat(CMO *cmop, CMOSTRAT **loc_stratp);
void cm_free_stepup_infop(CMO *cmop, STEPUP_INFO **loc_stepup_infop);
void cmo_free_piserv_exprs(CMO *cmop, CMO_PISERV_INFO *cmpiservp);
void cmo_free_pi_armp(CMO *cmop, ARM_INFO *armp);
void cmo_free_pikp(CMO *cmop, PIK_INFO **loc_pikp);
void cm_free_loanstat_xlist(CMO *cmop, LOANSTAT *loanstatp);
void cm_free_loanstatp(CMO *cmop, LOANSTAT **loc_loanstatp);
void cm_free_stl_status_change_list(CMO *cmop, WSTL_STCHG **loc_wstl_status_change_list);
void cm_free_stl_wstl(CMO *cmop, WORK_STUDENTLOAN_INFO *wstlp);
void cm_free_wstl_v_tsfp(CMO *cmop, WORK_STUDENTLOAN_INFO *wstlp);
void cm_free_stltsf_wstltsfp(CMO *cmop, WSTL_TSF **loc_tsfp);
void cm_free_loan_bp_info_v(CMO *cmop, LOAN_BP_INFO *bpinfop);
void cm_free_loan_bp_info(CMO *cmop, LOAN_BP_INFO **loc_bp_info);

/* Child-deal references: unlinking and transfer */
void cm_free_dealref_list(CMO *cmop, int free_dealref_child);
/* Gives 1 when the caller must now free the child. */
int cm_unlink_one_child(CMO *cmop, CMO *pi__cmop, int free_dealref_child);
CMO *cm_remove_find_parent(CMO *cmop, CMO *m_cmop);
void cm_relink_cmo_up_pip(CMO *cmop, CMO *m_cmop, DEALREF *this_dealrefp);
void cm_remove_transfer_one_parent_links(CMO *cmop, CMO *old__cmop, CMO *new__cmop);
void cm_remove_transfer_parents_links(CMO *cmop, CMO *new__cmop, int remove_from_ch__cmop);
void cm_remove_cmop_from_dealref(CMO *cmop, DEALREF *orig_dealrefp, CMO *old__cmop, int free_old__cmop);
void cm_remove_pip_from_dealref_parent_pips(CMO *cmop, DEALREF *dealrefp, int ith_pip);
void cm_free_v_reparse_params(CMO *cmop, int *loc_n_reparse_params, REPARSE_PARAMS ***loc_v_reparse_params);
void cm_free_cmo_recursive_bullet_list(CMO *cmop);
void cm_free_unused_ch__cmops(CMO *cmop);

/* Scratch text buffers of CMO_TMPBUFF characters, long names, traversal slots */
char *cm_alloc_tmpbuff(CMO *cmop);
void cm_free_tmpbuff(CMO *cmop, char **loc_buff);
void cm_free_active_tmpbuffs(CMO *cmop);
char *cm_longname(char *sname);
void cmo_free_embed_longname(CMO *cmop, char *shortname);
void cm_traverse_get_recursion_slots(CMO *cmop, CMOENV *cmoenvp, int max_recursion_level);
void cm_traverse_release_recursion_slots(CMO *cmop, CMOENV *cmoenvp);

/* Threads */
void cm_thread_init_cmoth_ctrlp(CMO *cmop, int *v_max_threads);
void cm_thread_free_cmoth_ctrlp(CMO *cmop);
void cm_thread_get_traverse_recursion_slots(CMO *cmop, CMOENV *cmoenvp, int n);
void cm_thread_release_traverse_recursion_slots(CMO *cmop, CMOENV *cmoenvp);
/* Lock and unlock a mutex of the thread control; failures are deal errors. */
void cm_thread_mutex_lock(CMO *cmop, pthread_mutex_t *mutexp);
void cm_thread_mutex_unlock(CMO *cmop, pthread_mutex_t *mutexp);
CMOERR *cm_thread_get_cmoerrp(CMO *cmop);
CMOENV *cm_thread_get_cmoenvp(CMO *cmop);
int cm_thread_get_cmoth_envp(CMO *cmop, CMOTH_ENV **loc_cmoth_envp, ORVEL_THREAD_ID *loc_threadt);
CMO *cm_thread_get_matriarch_cmop(CMO *cmop);
CMO *cm_thread_get_thread_top_cmop(CMO *cmop);
int cm_thread_get_thlock(ORVEL_THLOCK *lock, int wait, ORVEL_THREAD_ID threadt);
int cm_thread_set_cmoth_ctrl_errmsg(CMO *cmop, int kind);

/* Deal clock: periods, pay dates and pay days; block stages in force */
void cm_init_current_stagep(CMO *cmop, PAYBLOCK *blkp);
void cmo_set_current_stagep(CMO *cmop, PAYBLOCK *blkp, long curdate, int start_from_first);
void cm_restore_stagep(CMO *cmop, PAYBLOCK *blkp, PAYBLOCK_STAGE *saved_stagep);
DEAL_CLOCK_INFO *cm_get_deal_clock_info(CMO *cmop, int curper, int from_starting);
int cm_get_deal_paydd(CMO *cmop, int curper);
int cm_get_deal_paydd_date(CMO *cmop, long inp_date);
int cm_deal_paydate_to_curper(CMO *cmop, long deal_paydate);
long cm_curper_to_deal_paydate(CMO *cmop, int curper);
long cm_curper_to_bd_paydate(CMO *cmop, int curper);
int cm_get_block_paydd(CMO *cmop, PAYBLOCK *blkp, int curper);
long cmo_blk_date_to_bd_adj_paydate(CMO *cmop, PAYBLOCK *blkp, long inp_date);
int cm_need_extend_deal_terminate_curper(CMO *cmop, long deal_terminate_date);

/* Deal-file reading state and lookups by number */
void cm_deal_close(CMO *cmop);
char *cmo_maybe_altfile2(CMO *cmop, const char *filename, int verify_torpedo, const char *mode, void *altfile);
PAYBLOCK *cmo_blockno_p(CMO *cmop, int blkno);
TRANCHE *cmo_trancheno_p(CMO *cmop, int trno);
int cm_has_definedvar(CMO *cmop, const char *name);

/* Payment-rule argument keywords: code 9601 + i names entry i. */
#define CMO_ARGKEY_FIRST_CODE 9601
extern const char *const argkey_list[34];

/* Call recording */
extern const char *const cmo_isr_functions_list[8];
void isr_record_one_line(OCMO *ocmop, int function_type, const char *keyword, const char *value);

#endif /* OCMO_DEAL_CMOUTIL_H */

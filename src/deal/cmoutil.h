// Services of the deal model that its units and the error path use:
// scratch buffers, thread accessors, lookups by number, parse state, call
// recording.
#ifndef OCMO_DEAL_CMOUTIL_H
#define OCMO_DEAL_CMOUTIL_H

#include <array>

#include "deal/cmoerr.h"
#include "deal/cmo.h"

/* Deal record: allocation and side buffers */
CMO *cmo_allocate_cmop(void);
void cm_addl_alloc_cmop(CMO *cmop);
void cmo_orvelsys_errdie(void *userp, const char *message);
/* A stand-alone deal with an environment for the error path and temporary
   use; cm_free_cmop frees exactly what cm_alloc_cmop made. */
CMO *cm_alloc_cmop(const char *dealname);
void cm_free_cmop(CMO **loc_cmop);
/* Stand-in for a service of the loan-level data code, until it lands. */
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
/* Shapes an MB for a request: 0 complete, 1 pool, 2 group, 3 utility,
   4 frequency-smoothing (doubled vectors). */
MB *cmomb_alloc_realloc(CMO *cmop, MB *orig_mbp, int cmomb_alloc_type, int always_new_mb);
void cmomb_alloc_realloc_lossvects(CMO *cmop, MB *mbp, int x2);
/* mb_is_shared: 0 own record, 1 shared or pool record, 4 doubled record. */
void cmomb_alloc_addlvects(CMO *cmop, MB *orig_mbp, MB *mbp, int mb_is_shared);
/* Scratch and shared pool records of a deal family */
MB *cmo_temp_mb_alloc(CMO *cmop);
MB *cm_alloc_shifted_pool_mbp(CMO *cmop);
MB *cm_alloc_shifted_pool_mbp_new(CMO *cmop);
MB *cm_alloc_freq_sm_pool_mbp(CMO *cmop);
MB *cm_get_shifted_pool_mbp(CMO *cmop);
MB *cm_get_freq_sm_pool_mbp(CMO *cmop);
MB *cm_get_stltsf_pool_mbp(CMO *cmop, int i_status);
/* Collateral vectors grown with the deal's horizon */
void cm_alloc_collat_vects(CMO *cmop);
void cmomb_alloc_free_optimalinterest_vects(CMO *cmop, int alloc_mode);
void cm_alloc_free_mb_addlvects(CMO *cmop);
BD *cmobd_alloc(CMO *cmop, BD *orig);
/* Frees the text a script data value owns and marks it not owned */
void cm_clean_dataval(CMO *cmop, OCMO_DATAVAL *valp);
/* Stand-in for the interface's payment-to-payment prepayment callback until
   period mode lands; deals compare their collateral callback with it by address. */
int cm_conv2pmt_prepay_stand_in(OCMO *ocmop, int arg, void *p);
void cmobd_free(CMO *cmop, BD **loc_bdp);
/* The vectors a bond descriptor owns: allocated and freed as one list */
inline std::array<void **, 17> cm_bd_owned_vects(BD *bdp) {
  return {(void **)&bdp->bd_vcouprates,  (void **)&bdp->bd_vcashflows,       (void **)&bdp->bd_vtimewts,
          (void **)&bdp->bd_vreinvrates, (void **)&bdp->bd_vpikrates,        (void **)&bdp->bd_vstepdates,
          (void **)&bdp->bd_vcashsteprates, (void **)&bdp->bd_vpiksteprates, (void **)&bdp->bd_vtarget_payments,
          (void **)&bdp->bd_vprincipal,  (void **)&bdp->bd_vinterest,        (void **)&bdp->bd_vpaystepdates,
          (void **)&bdp->bd_vpayments,   (void **)&bdp->bd_vcoupon_dates,    (void **)&bdp->bd_vindexes,
          (void **)&bdp->bd_vmargins,    (void **)&bdp->bd_vholydays};
}
void *cmo_realloc_vect_copy_tail(CMO *cmop, void *vect, long n_old_bytes, long n_bytes, long tail_size);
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
void cm_remove_tr_from_cmo_cmodrf_list(CMO *cmop, TRANCHE *trp);
void cm_free_pbbr_list(CMO *cmop, PB_ORIGBAL_REDUCED_TO **loc_list);
void cmo_free_rating_agencies(CMO *cmop);

/* Pools */
/* The two placeholders of a missing internal record: read-only, told apart
   by their addresses. */
extern const PI_INTERNAL cmo_pi_internal_dummy_not_setup;
extern const PI_INTERNAL cmo_pi_internal_dummy_subset_groups_setup;
#define CMO_PI_INTERNAL_DUMMY_NOT_SETUP const_cast<char *>(reinterpret_cast<const char *>(&cmo_pi_internal_dummy_not_setup))
#define CMO_PI_INTERNAL_DUMMY_SUBSET_GROUPS_SETUP \
  const_cast<char *>(reinterpret_cast<const char *>(&cmo_pi_internal_dummy_subset_groups_setup))
/* A block's balance at a factor: a block without an original balance carries
   the balance itself in its factor. */
inline double cm_block_bal_at_factor(const PAYBLOCK *blkp, double factor) {
  return blkp->pb_orig_bal >= 5e-4 ? factor * blkp->pb_orig_bal : factor;
}
/* Calls f with every collateral group the deal has, in group order. */
template <class F> inline void cm_for_each_group(CMO *cmop, F &&f) {
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++)
    if (CMO__GROUP *gp = cmop->cmo_vgroupp[g])
      f(gp);
}
/* The group record of a number; otherwise the bad-group message, and its
   result when checking lets it return. */
inline CMO__GROUP *cm_group_of(CMO *cmop, int groupno) {
  if (groupno < 0 || groupno > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[groupno])
    return cm_group_errdieno(cmop, groupno);
  return cmop->cmo_vgroupp[groupno];
}
/* The deal had paid down at or before the update month cdu_date. */
inline bool cm_deal_paid_down_by(const CMO *cmop, long cdu_date) {
  return cmop->cmo_deal_paid_down_cdu_date && cmop->cmo_deal_paid_down_cdu_date <= cdu_date;
}
/* The pool's own internal record, or null while it has none or a placeholder. */
inline PI_INTERNAL *cm_pi_own_internal(const POOL_INFO *pip) {
  char *p = pip->pi_internalp;
  return p && p != CMO_PI_INTERNAL_DUMMY_NOT_SETUP && p != CMO_PI_INTERNAL_DUMMY_SUBSET_GROUPS_SETUP
             ? reinterpret_cast<PI_INTERNAL *>(p)
             : nullptr;
}
/* The pool's own internal record, made from the placeholder it held when it
   has none yet. */
PI_INTERNAL *cm_own_piinternal(CMO *cmop, POOL_INFO *pip);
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
/* Result stores, statistics, query buffers, snapshots, clock lists, reset
   forecasts, amendments, waterfall-report actions and rule lists */
void cm_free_cmostatsp(CMO *cmop, CMOSTATS **loc_cmostatsp);
void cm_clean_ocmot_statsparam(CMO *cmop, OCMOSTATS *statsparamp);
void cm_free_cmostats_cache(CMO *cmop, CMOSTATS_CACHE *cachep);
void cmo_free_retval_buffs(CMO *cmop);
void cm_free_cmo_cmosnap_list(CMO *cmop);
void cm_free_cmo_trcfcomp_list(CMO *cmop);
void cm_reset_deal_clock_info_lists(CMO *cmop);
void cm_free_cmoccphbp(CMO *cmop, CMO_CCP_HOLDBACK **loc_cmoccphbp);
void cm_free_cmodrf_list(CMO *cmop, CMO_DEAL_RESET_FCAST **loc_cmodrf_list);
void cm_free_one_cmodrf(CMO *cmop, CMO_DEAL_RESET_FCAST *cmodrfp);
void cm_free_cmodrfqp(CMO *cmop, CMO_DRF_QUERY **loc_cmodrfqp);
void cm_free_deal_amend_list(CMO *cmop, CMO_DEAL_AMEND **loc_list);
void cm_free_cmoda_action_list(CMO *cmop, CMODA_ACTION **loc_list);
void cm_free_cmoda_act_param_list(CMO *cmop, CMODA_ACT_PARAM **loc_list);
void cmo_free_cmo_getda_v_items(CMO *cmop);
void cm_free_cmo_v_related_deals(CMO *cmop, OCMO_RELATED_DEAL_INFO **v_related_deals, int n_related_deals);
void cm_free_wtrap_list(CMO *cmop, CMOWTR_ACTION **loc_list);
void cm_free_wtrf_list(CMO *cmop, CMOWTR_FROM **loc_list);
void cm_free_cmobp_list(CMO *cmop);
void cm_free_payrules(CMO *cmop, CLASSIC_PAYRULE_ANCHOR **loc_payrules);
void cm_free_cmo_addlx_list(CMO *cmop);
void cm_free_cmolxfp(CMO *cmop, CMOLXF_FCAST **loc_cmolxfp);
void cm_free_pwdefp(CMO *cmop, PAYWHAT_DEF **loc_pwdefp);
void cm_free_prsdefp(CMO *cmop, PAYRULE_SCRIPT_DEF **loc_prsdefp);
void cm_free_default_ARM_PREMOD_WAC_ratemodp(CMO *cmop);

/* Deal-level run records: files, texts, currencies, triggers, expenses,
   returns, hedges, block information */
void cmo_orvelfile_free(CMO *cmop, ORVELFILE **loc_orvelfilep);
void cm_free_cmo_pfilep(CMO *cmop);
void cm_close_all_debug_files(CMO *cmop);
void cmo_free_errbuffs(CMO *cmop);
void cmo_free_dealportstr_decode(CMO *cmop, OCMO_DEALPORTSTR_DECODE **loc);
void cmo_free_footnote_list(CMO *cmop, FOOTNOTE_INFO **loc);
void cm_free_v_cdu_sup_infos(CMO *cmop);
void cm_free_cmo_cdu_aoi(CMO *cmop);
void cm_free_deal_level_hashes(CMO *cmop);
void cm_free_asset_expr_n_hash_info(CMO *cmop);
void cm_free_forex_data(CMO *cmop, FOREX_DATA **loc);
void cm_free_forex_table(CMO *cmop, OCMO_FOREX *forexp, int free_data);
void cm_free_forex(CMO *cmop, OCMO_FOREX **loc);
void cm_free_forex_data_strv(CMO *cmop, STRVECT **loc);
void cm_free_currdata_list(CMO *cmop, CURRDATA **loc);
void cm_free_currencyp(CMO *cmop, OCMO_CURRENCY **loc);
void cm_free_currency_list(CMO *cmop, OCMO_CURRENCY **loc);
void cm_free_indexidlp(CMO *cmop, INDEXIDL **loc);
void cm_free_triggers(CMO *cmop);
void cm_free_trigmiscval_list(CMO *cmop, TRIGGER_INFO *trigp);
void cm_free_trig_save_curvals_list(CMO *cmop, TRIG_SAVE_CURVALS_LIST **loc);
void cm_free_exp_save_curvals_list(CMO *cmop, EXP_SAVE_CURVALS_LIST **loc);
void cm_free_expenses(CMO *cmop, EXPENSE **loc_expense_list);
void cm_free_mwa_list(CMO *cmop, MAKE_WHOLE_AMT **loc);
void cm_free_irrs(CMO *cmop);
void cm_free_irr_addl_bal_list(CMO *cmop, IRR *irrp);
void cm_free_cmo_hedge_list(CMO *cmop);
void cm_free_deal_effective_collars(CMO *cmop);
void cm_free_all_vshortfall_delay(CMO *cmop, PAYBLOCK *blkp);
void cm_free_pb_index_initval(CMO *cmop, PB_INDEX_INITVAL **loc);
void cmo_free_v_blkstage_transitionp(CMO *cmop, BLOCK_INFO *bip);
void cmo_free_tranche_block_list(CMO *cmop, BLOCK_INFO **loc);

/* Per-tranche result store of a scenario and the scenario run state */
void cm_calc_dskiofmt(CMO *cmop, DSKIOFMT *fmtp);
double *cm_dskio_tr_coup_memstorep(CMO *cmop, DSKIOFMT *fmtp, int trno, int period);
void cm_write_tranche(CMO *cmop, int trno, int period);
void cm_read_tranche_extended_dskiofldsp(CMO *cmop, int trno, int period, double scale, int extend_after_matur,
                                         DSKIO_FIELDS *targetp);
void cm_dskio_scale(CMO *cmop, SCEN_DSKIO *scen_dskiop, DSKIO_FIELDS *fldsp, int trno, double scale);
void cm_extend_v_scen_dskiop(CMO *cmop, int n_scenarios);
void cm_alloc_scen_tranche_vects(CMO *cmop, SCEN_DSKIO *scen_dskiop, int n_tranches_1);
int cm_calc_basic_cmoio_ncoups(CMO *cmop);
int cm_calc_cmoio_ncoups(CMO *cmop, int *loc_scen_min_cf_vectsize);
void cm_setup_dskiofmt(CMO *cmop, SCEN_DSKIO *scen_dskiop, int child_realloc_vect_ok);
void cm_setup_dskiofmt_list(CMO *cmop, SCEN_DSKIO *scen_dskiop, int ntranches, int ncoups);
void cm_init_cmoio(CMO *cmop, int child_realloc_vect_ok, int *loc_coup_mult);
void cm_save_restore_cmo_scenario_info(CMO *cmop, int ith_scenario, int save);
void cm_save_scenario_force_daycount_businessday(CMO *cmop, SCEN_DSKIO *scen_dskiop);
void cm_restore_scen_index_forecastp(CMO *cmop, int ith_scenario);
void cm_restore_scen_bdcenter_scen_info(CMO *cmop, int ith_scenario);
int cm_is_collat_tr_non_subset(CMO *cmop, TRANCHE *trp);
int cm_is_collat_tr_residual(CMO *cmop, TRANCHE *trp);
/* The result-vector names by number. */
extern const char *const ocmotv_name_list[CMO_N_DSKIO_VECTORS + 1];

/* Scenarios and where a run stores its tranche cash flows */
void cm_ocmoio_set(OCMO *ocmop, int cashflow_storagetype);
void cm_setup_pay_tranches_where(CMO *cmop, int cashflow_storagetype);
void set_pay_tranches_where_to_diskio(CMO *cmop);
void cmoy_check_ith_scenario(CMO *cmop, int ith_scenario);
double *cmoy_ith_scenario(CMO *cmop, int ith_scenario, double **loc_vsurplus_abs);
/* The value that unlocks the debt-service report for this deal, and whether
   the caller asked for the report in the current scenario (the payment
   initialisation adds its own condition: rules that pay coupons). */
int cm_debt_service_code(CMO *cmop);
int cm_debt_service_report_asked(CMO *cmop);

/* Index information for the interface and index forecasts of a scenario */
void cmo_fill_ocmo_vindex_info(OCMO *ocmop);
void cm_refresh_ocmo_vindex_info(CMO *cmop);
void cmo_iset_index_forecast(CMO *cmop, int ith_index, const char *index_subname, OCMO_INDEX_FCAST *forecastp);
/* The result store of the scenario the caller works on (its number in
   *loc_scen), made when a top deal has none yet; NULL for a child deal
   without one. */
SCEN_DSKIO *cm_caller_scen_store(CMO *cmop, int *loc_scen);
void cmo_icopy_index_fcast(CMO *cmop, int ith_index, CINDEX_FCAST *targetp, CINDEX_DFCAST *cursorp,
                           OCMO_INDEX_FCAST *forecastp);
double cmoy_tax_index_val(CMO *cmop, int ith_index);
/* Frees the interface record's index vectors. */
void cmo_free_ocmo_vindex_info(OCMO *ocmop);

/* Groups, DEFINE variables, name tables and deal-level lists */
void cm_free_group(CMO *cmop, CMO__GROUP **loc_groupp);
void cmo_groups_free(CMO *cmop);
void cmo_varnames_free(CMO *cmop);
void cm_free_definevar_stsum_1per(CMO *cmop, DEFINEVAR *definevarp, int ith_coup);
void cm_free_definevar_stsump(CMO *cmop, DEFINEVAR *definevarp);
void cm_free_definevar_stsum_info(CMO *cmop, DEFINEVAR *definevarp);
void cm_free_stdvar_expval_list(CMO *cmop, STANDARDVAR_EXPVAL **loc);
void cm_free_stdvar_range(CMO *cmop, STANDARDVAR_RANGE **loc);
void cm_free_stdvar_range_list(CMO *cmop, STANDARDVAR_RANGE **loc);
void cm_free_definevar_dynamic_sticky_list(CMO *cmop, DEFINEVAR_DYNAMIC_STICKY_INFO **loc);
/* Sticky values of DYNAMIC DEFINE variables and the resets by mode bits:
   1 full reset, 2 save, 4 unset, 8 restore. */
void cm_set_dynamic_sticky_value(CMO *cmop, DEFINEVAR *definevarp, double val, int curper, POOL_INFO *pip);
void cm_save_dynamic_sticky_value(CMO *cmop, DEFINEVAR *definevarp);
void cm_reset_1_definevar_sticky(CMO *cmop, DEFINEVAR *definevarp, int reset_mode);
void cmo_reset_definevar_flags(CMO *cmop, int reset_mode);
void cm_free_definevar_subset_list(CMO *cmop, DEFINEVAR_SUBSET **loc);
void cm_free_definevarsubvarofp(CMO *cmop, DEFINEVAR_SUBVAROF **loc);
void cm_free_definevarp(CMO *cmop, DEFINEVAR **loc);
void cmo_definevars_free(CMO *cmop);
void cm_free_childcontexts(CMO *cmop);
void cm_free_miscval(CMO *cmop, MISCVAL *miscvalp);
void cm_free_miscval_list(CMO *cmop, MISCVAL **loc);
void cm_free_optredeems(CMO *cmop);
void cm_free_absip(CMO *cmop, ABS_SUMMARY_INFO **loc);
void cmo_v_absi_refs_free(CMO *cmop);
void cmo_abs_summary_info_free(CMO *cmop);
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

/* Deal-writer records and the work records of a collateral group */
void cm_free_ibdp(CMO *cmop);
void cm_free_itrp(CMO *cmop);
void cm_free_itrup(CMO *cmop);
void cm_free_isap(CMO *cmop);
void cm_free_one_ipip(CMO *cmop, INSTRUCT_POOL_INFO **loc_ipip);
void cm_free_ipip(CMO *cmop);
void cm_free_intshort(CMO *cmop, INTSHORT **loc);
void cm_xrs_free(CMO *cmop, XRS **loc);
void cm_free_cdotest_modiv(CMO *cmop, CDOTEST_MODIV **loc);
void cm_free_cdotest_debtp(CMO *cmop, CDOTEST_DEBT_RATING **loc);
void cmo_free_oc_struct(CMO *cmop, OC_STRUCT **loc);
void cm_free_one_deal_entity(CMO *cmop, CM_DEAL_ENTITY **loc);
void cm_free_deal_entity_list(CMO *cmop, CM_DEAL_ENTITY **loc_list);
/* A group's deal entity of a type at a cutoff date: its name, or its names
   joined with " / "; NULL when it has none. */
char *cm_get_deal_entity_legacy_current_value(CMO *cmop, int groupno, int entity_type, long cutoff_date);
/* Sets the text of the entity a deal-file line names, making it when missing. */
void cm_set_deal_entity_legacy_current_value(CMO *cmop, int groupno, int entity_type, const char *value);
void cm_free_one_dealstats(CMO *cmop, CM_DEALSTATS **loc);
void cm_free_dealstats_info(CMO *cmop, CM_DEALSTATS **loc_dealstats_list, int skip_constant_dealstats);
void cm_free_group_ahbp(CMO *cmop, ACCOUNT_HOLDBACK **loc);
void cm_free_group_ocmoadcp(CMO *cmop, OCMO_ADDLCF **loc);
void cm_free_group_adcps(CMO *cmop, CMO__GROUP *groupp);

/* Pool sub-records: bond terms, student loans, reverse mortgages, whole-business data */
void cm_free_pibond_vects(PIBOND_INFO *pibondp);
void cm_free_piwbp(CMO *cmop, PIWB_INFO **loc_piwbp);
/* The first positive tranche number among the promissory notes of a pool, else 0. */
int cm_pnote_assoc_tr_clusterid(CMO *cmop, POOL_INFO *pip);

/* Links of a deal tree that the teardown keeps or moves */
void cm_remove_dealref_pending_cmop(CMO *cmop, DEALREF *dealrefp, CMO *child_cmop);
void cm_unlink_pip_from_pi__cmop(CMO *cmop, POOL_INFO *pip, CMO *old__cmop);
void cm_link_pip_with_pi__cmop(CMO *cmop, POOL_INFO *pip, CMO *pi__cmop);
TRANCHE *cmo_set_child_trp_backing_parent_deal(CMO *cmop, char *trname, int to_die);
void cm_add_mommy_cmop(CMO *cmop, CMO *mommy_cmop);
void cm_add_child_cmop(CMO *cmop, CMO *child_cmop);
DEALREF *cm_addto_dealref(CMO *cmop, char *child_dealname, char *child_trname, POOL_INFO *parent_pip,
                          int dealref_type, OCMO_DEALTREE_PARTITION *dtpp);
void cm_add_dealref_pending_cmop(CMO *cmop, DEALREF *dealrefp, CMO *child_cmop);
int cm_check_dealref_pending_cmop(CMO *cmop, DEALREF *dealrefp);
int cm_has_pending_child_cmop(CMO *cmop);
CMO *cm_deal_in_recursive_hierarchy(CMO *cmop, char *dealname);
/* Collateral plug levels 0-4 of a deal's #CDOCOLLAT_* variables, the level
   a child is parsed with, and a child plugged deeper than its parent allows */
int cm_deal_cdocollat_plug_value(CMO *cmop);
int cm_p2c_cdocollat_plug_value(CMO *cmop, int p_cdocollat_plug_val, char *child_dealname);
int cm_check_cdocollat_plug_badmatch(CMO *cmop, DEALREF *dealrefp, CMO *ch__cmop);
/* The collateral horizon of a deal and of a deal tree */
void cm_setup_collat_terms(CMO *cmop, int first_call);
int cm_propagate_child_max_collat_terms(CMO *cmop, CMO *child_cmop, int do_propagate);
void cmo_update_all_child_max_collat_terms(CMO *cmop, int alloc_matriarch);
int cm_group_has_child_collat(CMO *cmop, CMO__GROUP *groupp, DEALREF **loc_dealrefp);
int cm_calc_nonmonthly_remterm_ext(CMO *cmop, int last_abs_period, int do_non_monthly_blks);
int cm_nmos_till_termdate(CMO *cmop);
/* Every child deal the deal's references need, then its collateral horizon and vectors. */
void cm_pars_all_dealref(CMO *cmop);
/* DEFINE IMPORT variables resolved from the child of one reference, or of all (NULL). */
void cm_setup_import_symvars(CMO *cmop, DEALREF *dealrefp);
/* Floating-rate blocks clamped once the deal is parsed (1: after the CDI, 0: after the updates). */
void cm_clamp_floaters(CMO *cmop, int for_matriarch);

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

/* Deal results copied into the interface record; rating agencies and parse errors */
int cmo_intranches(OCMO *ocmop);
void cmo_intranches2(OCMO *ocmop);
void cmo_intranches3(OCMO *ocmop);
void cmo_itninfo(CMO *cmop, int ith_tr, long *tranche_dated, long *tranche_firstdate, long *tranche_nextdate,
                 long *tranche_accrudate, char **tranche_names, char **tranche_types, char **tranche_cusips,
                 char **tranche_agents, double *tranche_coupons, double *tranche_cdu_coupons,
                 double *tranche_origbals, double *tranche_orignotbals, double *tranche_curbals,
                 double *tranche_cdufactors, double *tranche_startfactors, double *tranche_accrufactors,
                 double *tranche_accruedints, double *tranche_issueprices, double *tranche_issueyields,
                 double *tranche_collars_lo, double *tranche_collars_hi, long *tranche_stateddate,
                 int *tranche_callable_by_investor);
void cmo_itninfo2(CMO *cmop, int ith_tr, int *tranche_delay, int *tranche_payfreq, int *tranche_accruings,
                  int *tranche_mixeds, int *tranche_everz, int *tranche_nblocks, int *tranche_recdelay,
                  int *tranche_entitleds, int *tranche_index_deps, char **tranche_index_subnames,
                  int *tranche_pseudo_types, int *tranche_notionals, int *tranche_notional_flags,
                  int *tranche_orig_losspositions, int *tranche_cur_losspositions);
void cmo_itninfo3(OCMO *ocmop, int trno);
void cmo_set_rating_agencies(OCMO *ocmop, CMO *cmop);
void cmoy_parserr_info(CMO *cmop, int *loc_recnum, int *loc_reccol, int *loc_errwhen, char **loc_pars_fn,
                       char **loc_errmsg1, char **loc_errmsg2, char **loc_errmsg3, char **loc_errrec,
                       long *loc_deal_settle_date, long *loc_tranche_fdate);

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
/* Holder-side steps of an owner lock; their consistency checks raise through
   the deal's error raiser. giving is 1 on the side that lets go, 0 on the
   side that takes over (threadt: the new owner, or 0 to release at once). */
void ORVEL_RELEASE_THLOCK_QA(CMO *cmop, ORVEL_THLOCK *lock);
void ORVEL_TRANSF_THLOCK_QA(CMO *cmop, ORVEL_THLOCK *lock, int giving, ORVEL_THREAD_ID threadt);
void ORVEL_DELETE_THLOCK_QA(CMO *cmop, ORVEL_THLOCK *lock);
int cm_thread_set_cmoth_ctrl_errmsg(CMO *cmop, int kind);
/* The pool record and cash-flow assumptions the calling thread uses */
MB *cm_thread_get_pool_mbp(CMO *cmop);
MB *cm_thread_set_pool_mbp(CMO *cmop, MB *mbp);
MB *cm_thread_get_util_mbp(CMO *cmop);
MB *cm_thread_get_shifted_pool_mbp(CMO *cmop);
MB *cm_thread_get_freq_sm_pool_mbp(CMO *cmop);
MB *cm_thread_get_stltsf_pool_mbp(CMO *cmop, int i_status);
void cm_thread_free_v_stltsf_pool_mbps(CMO *cmop, CMOTH_ENV *cmoth_envp);
CFASSUM *cm_thread_get_cfassump(CMO *cmop);
/* The cash-flow assumptions a deal runs under: the top deal's copy for this
   deal when the tree carries per-deal assumptions, else the top interface
   record's; cm_run_cfassump takes the calling thread's while threads run. */
CFASSUM *cm_deal_cfassump(CMO *cmop);
CFASSUM *cm_run_cfassump(CMO *cmop);
CMOTH_CFASSUM *cm_thread_get_cmoth_cfassump(CMO *cmop);
void cm_thread_raise_errdie(CMO *cmop);

/* Day counts and business-day adjustment under the deal's settings; a
   deal's pay dates */
double cmo_daycount_denom(CMO *cmop, DAYCOUNT *daycountp, DAYCOUNT *force_daycountp, int curper, long accrue_enddate,
                          int nday_accrue);
double cmo_frac_till_next(CMO *cmop, long curdate, long nextdate, DAYCOUNT *daycountp, DAYCOUNT *force_daycountp);
long cmo_adjust_bday(CMO *cmop, long curdate, BUSINESSDAY *businessdayp, BUSINESSDAY *force_businessdayp,
                     DAYCOUNT *daycountp, DAYCOUNT *force_daycountp, int not_used);
long cmo_adjust_terminate_date(CMO *cmop, long bd_adj_curdate, long raw_curdate);
long cm_tr_coupdate(CMO *cmop, int trancheno, int ith_month, int ignore_businessday);
long cmo_coupdate(CMO *cmop, int ith_month);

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
/* The TRANCHE section and the deal's tranche list */
void cm_add_to_v_tranches_display_order(CMO *cmop, int trno, int no_duplicate_check);
void cm_reset_t_reported(CMO *cmop, TRANCHE *trp);
/* Sets a trigger's values to not set; with reset_startval only its start
   values, so that the latest update must report them again. */
void cm_init_trigger(CMO *cmop, TRIGGER_INFO *trigp, int reset_startval);
void cm_make_rtranches(CMO *cmop);
int cm_pars_tranche(CMO *cmop, TRANCHE **loc_parsed_trp);
/* The dispatcher's TRANCHE entry. */
int cm_disp_tranche(CMO *cmop, int parsing_what, int arg);
int pars_any_tranche_keywords(CMO *cmop, TRANCHE *trp, int replace_mode, int err_if_not_key);
int cm_pars_maybe_py_basis_info(CMO *cmop, TRANCHE *trp, int err_if_not_key);
void pars_internal_py_basis_formula(CMO *cmop, TRANCHE *trp, char *text);
void cm_validate_tranche_types(CMO *cmop, TRANCHE *trp, EXPENSE *expp);
int cm_load_trtypes_idl(struct CMOENV *cmoenvp, CMO *cmop);
/* The same, for a worker's copy of the environment: loaded into the shared
   environment under its lock, then the copy refers to it. */
int cm_thread_load_trtypes_idl(struct CMOENV *cmoenvp, CMO *cmop);
void cm_pars_trkey_pseudo_cfcomp(CMO *cmop, TRANCHE *trp);
/* A tranche's block lines and the block keywords */
extern const char *const blklist[65];
extern int irr_allow_blk_keys[], cred_reinv_blk_keys[], pseudo_collat_blk_keys[], pseudo_class_blk_keys[],
    pseudo_hedgenet_blk_keys[], pseudo_expense_blk_keys[], hedge_blk_keys[];
int cm_pars_tranche_blocks(CMO *cmop, TRANCHE *trp, int replace_mode);
void cm_pars_blkpct_list(CMO *cmop, TRANCHE *tptr);
/* The old BLOCK record of a deal file, its optional start record, and a
   block's section of an update file (the block number, negative when the
   section was skipped). */
void cm_pars_block(CMO *cmop);
void cm_pars_start_blockpay(CMO *cmop, PAYBLOCK *blkp);
int cm_cdu_pars_block(CMO *cmop, int ith_cdu_block);
void cm_pars_shortfall_compound_delay_v(CMO *cmop, PAYBLOCK *blkp, int short_type);
void cmo_pars_blk_keys(CMO *cmop, PAYBLOCK *blkp, int *allow_keys, TRANCHE *trp, int pars_till);
int cmo_check_keyword_allowed(CMO *cmop, POOL_INFO *pip, int key, char *key_name, int *allow_keys, int errchklevel,
                              int to_die, char *addl_errmsg);
void copy_basic_block_info_2(CMO *cmop, PAYBLOCK *tgt_blkp, PAYBLOCK *src_blkp, int include_pay_at_payrule_dates);
void cm_init_blk_closing_info(CMO *cmop, PAYBLOCK *blkp);
void cm_validate_tr_pseudo_cfcomp(CMO *cmop, TRANCHE *trp);
PAYBLOCK *cm_pseudo_cfcomp_parent_blkp(CMO *cmop, PAYBLOCK *blkp);
/* Block stages: copies in three modes (0 overlay by marks, 1 all terms, 2
   overlay with timing and marks) */
void cm_init_stage_float_parameters(CMO *cmop, PAYBLOCK_STAGE *stagep);
void cmo_copy_block_stage_subnames(CMO *cmop, PAYBLOCK *blkp, PAYBLOCK_STAGE *tgt_stagep, PAYBLOCK_STAGE *src_stagep);
void cmo_copy_block_stage(CMO *cmop, PAYBLOCK *blkp, PAYBLOCK_STAGE *tgt_stagep, PAYBLOCK_STAGE *src_stagep,
                          int copy_fields);
/* NEXTSTAGE stages of a block: parsing_when 0 block keyword, 1 update
   STAGE_INFO (*loc_first_stagep receives the one stage made), 2 reset
   forecast, 3 amendment */
void cmo_pars_blk_stages(CMO *cmop, PAYBLOCK *blkp, TRANCHE *trp, PAYBLOCK_STAGE **loc_first_stagep, int parsing_when);
/* Stage pay days: the "%dCD" subname of a stage, and the start months of
   dated stages moved past the deal's pay day */
void cmo_convert_indexsubname_pmt_cd(CMO *cmop, PAYBLOCK *blkp, PAYBLOCK_STAGE *stagep, char *trname);
void cm_finalize_nextstage_start_dates(CMO *cmop);
void cm_finalize_one_block_nextstage_start_dates(CMO *cmop, PAYBLOCK *blkp);
/* Classes: the CLASS record (xclassname NULL) or a class of the caller's
   members; member lookup (3 class, 2 block, 0 none); the vector size */
CLASS *pars_class(CMO *cmop, char *xclassname, int xdep_nclasses, char **xdep_classlist, int xdep_nblocks,
                  int *xdep_blocklist);
int get_classblk(CMO *cmop, char *name, CLASS **loc_classp, PAYBLOCK **loc_blkp, int block_if_both, int issue_err);
void cm_pars_class_add_one_subclass(CMO *cmop, CLASS *classp, CLASS *subclassp);
void cm_set_class_is_dummy(CMO *cmop, CLASS *classp);
void cm_check_duplicated_class_shortfall(CMO *cmop, CLASS *classp, int class_shortfall_type,
                                         const char *class_shortfall_type_name, const char *shortfall_name,
                                         int parsed_shortfall_mode, const char *const *shortfall_mode_list);
int cm_get_max_class_vectsize(CMO *cmop);
/* A block's "*DELAY" index subnames and its pay-day rule test */
void cm_convert_default_blk_index_subname(CMO *cmop, PAYBLOCK *blkp);
void cm_deal_clock_info_deal_paydd_businessdayp_qa(CMO *cmop, PAYBLOCK *blkp, BUSINESSDAY *businessdayp);
/* COUPON_INDEX_INITVAL of a block, and its reset date settled after the
   deal file */
void cm_pars_block_coupon_index_initval(CMO *cmop, PAYBLOCK *blkp);
void cm_calc_param_pb_coupon_index_initvalp(CMO *cmop, PAYBLOCK *blkp);
/* Block-to-tranche set-up */
void make_vblocks(CMO *cmop);
void make_vtranches(CMO *cmop);
void make_vschedules(CMO *cmop);
/* The class vector; with build_default a deal without classes first gets
   ROOT over SENIOR and SUB from its senior and sub blocks */
void make_vclasses(CMO *cmop, int build_default);
void add_sub_groundclass(CMO *cmop, PAYBLOCK *blkp, char **namelist, int *loc_n);
int find_ntl_dep_blocks(CMO *cmop, int target_blockno, int *blocknos);
double cmo_calc_bals(CMO *cmop, int what, int when, int *loc_t_flags, double *loc_t_bals);
void update_tranche_notional_type_from_block(TRANCHE *trp, PAYBLOCK *blkp, BLOCKPCT *bpctp);
void cm_bts_ptrs_create(CMO *cmop);
PAYBLOCK *cmo_blockno_p(CMO *cmop, int blkno);
TRANCHE *cmo_trancheno_p(CMO *cmop, int trno);
SCHED_ANCHOR *cmo_schedno_p(CMO *cmop, int schedno);
/* Writes a schedule's name for messages (at most 260 characters); returns its length. */
int cm_sprintf_sched_name(char *buff, SCHED_ANCHOR *sap);
int cm_has_definedvar(CMO *cmop, const char *name);
/* The make-whole record of that name; with addnew a missing one is appended
   with the next number and *loc_is_new set. */
MAKE_WHOLE_AMT *cm_name_mwap(CMO *cmop, const char *name, int addnew, int *loc_is_new);
/* Appends value to an int vector unless it holds it already. */
void cmo_add_int_to_vector(CMO *cmop, int value, int **loc_vect, int *loc_n, int start_size);
/* Tranches by name: the tranche, or its number (-1001 no name, -1002 unknown) */
TRANCHE *get_tranche_trp_choice(CMO *cmop, char *name);
int get_tranche_int_choice(CMO *cmop, char *name);

/* Payment-rule argument keywords: code 9601 + i names entry i. */
#include "payment/cmorule_codes.h"

/* Call recording */
extern const char *const cmo_isr_functions_list[8];
void isr_record_one_line(OCMO *ocmop, int function_type, const char *keyword, const char *value);

/* Payment-block information for the interface */
int cmo_make_tranche_block_list(CMO *cmop, int ith_tr, int inp_mode, int expand_bi_flt_info,
                                BLOCK_INFO **loc_tranche_block_list);
void cmo_payblock_to_blockinfo(CMO *cmop, PAYBLOCK *blkp, int expand_bi_flt_info, int need_current_stage,
                               BLOCK_INFO *bip);
void cm_businessdayp_to_blockinfo(CMO *cmop, BUSINESSDAY *businessdayp, BLOCK_INFO *bip);
void cm_coupon_index_to_blockinfo(CMO *cmop, PAYBLOCK *blkp, PAYBLOCK_STAGE *stagep, BLOCK_INFO *bip,
                                  long date_for_subname);
void cm_coupon_margin_to_blockinfo(CMO *cmop, PAYBLOCK *blkp, PAYBLOCK_STAGE *stagep, BLOCK_INFO *bip);
void cm_coupon_index_ceiling_to_blockinfo(CMO *cmop, PAYBLOCK_STAGE *stagep, BLOCK_INFO *bip);
void cm_coupon_index_floor_to_blockinfo(CMO *cmop, PAYBLOCK *blkp, PAYBLOCK_STAGE *stagep, BLOCK_INFO *bip);
void cm_coupon_index_formula_to_blockinfo(CMO *cmop, PAYBLOCK *blkp, PAYBLOCK_STAGE *stagep, BLOCK_INFO *bip);
void fill_payblock_xrs_info(CMO *cmop, PAYBLOCK *blkp, BLOCK_INFO *bip);
int count_xrs_ground_groups(CMO *cmop, CMO__GROUP *groupp);
void fill_xrs_pointer_vec(CMO *cmop, CMO__GROUP *groupp, int *loc_n_xrs, OCMOXRS **v_xrs);
int cmo_block_index_lag_to_report(CMO *cmop, PAYBLOCK *blkp, int adjust_for_index_derived);
CINDEX_TRANSITION *cm_latest_cdu_index_transitionp(CMO *cmop, int indextype, const char *index_subname);
char *cm_replace_transitioned_index_in_formula(CMO *cmop, const char *orig_formula_toptkn, long apply_date);
/* Block interest dates: the interest pay date on or after a date (to_nominal_int_paydate 0 actual,
   2 no search, else nominal), the one before, the accrual start of a payment, the index need date */
long cmo_blk_paydate_to_int_paydate(CMO *cmop, PAYBLOCK *blkp, long blk_paydate, int to_nominal_int_paydate);
long cm_blk_paydate_to_prev_int_paydate(CMO *cmop, PAYBLOCK *blkp, long blk_paydate);
long cm_blk_paydate_to_accr_start_date(CMO *cmop, PAYBLOCK *blkp, long blk_paydate, int adjust_businessday,
                                       int use_dated_for_firstpay, int force_to_monthly);
long cm_blk_paydate_to_idx_need_date(CMO *cmop, PAYBLOCK *blkp, long blk_paydate, int use_dated_for_firstpay,
                                     int force_to_monthly);
/* Group membership: 1 when group g1 lies within group g2 (always for g2 0 or g1 == g2) */
int cm_group_is_in_groupX(CMO *cmop, int g1, int g2, int for_assoc_ground_groups);
/* Pool membership of a group at a collateral period (-1: any), the deal's
   credit-support basis groups (room for cmo_nsupport_basis_groupnos + 1) and
   the smallest group holding every listed group */
int cm_pool_is_in_group_collatper(CMO *cmop, POOL_INFO *pip, int groupno, int collatper);
void cmo_get_support_basis_groups(CMO *cmop, int *loc_n, int *vgroupnos, int add_explicit_support_basis_group);
int cm_find_smallest_supergroup(CMO *cmop, const int *vgroupnos, int n, int start_groupno);
/* Collateral groups by number: made on first use (numbers up to 1023 while the
   deal-definition file is read, 1151 otherwise) with vectors of the deal's
   size, dropped, and the pool totals kept while pools are read (NULL resets) */
CMO__GROUP *cm_setup_group(CMO *cmop, int groupno);
void cm_remove_group(CMO *cmop, int groupno);
void cm_group_accum_at_parsing(CMO *cmop, CMO__GROUP *groupp, POOL_INFO *pip);
/* Group and credit references at the token cursor, group declarations (GROUP,
   GROUP_MISCINFO), group links and pricing units */
int cm_pars_group(CMO *cmop);
int cm_pars_maybe_group(CMO *cmop);
int cm_pars_maybe_obsolete_group(CMO *cmop, int allow_new);
int cm_pars_creditno(CMO *cmop);
int pars_block_separator(CMO *cmop);
int pars_group_declaration(CMO *cmop);
/* Issue, settlement and revision records, and the tolerance records. */
void cm_pars_issue_date(CMO *cmop);
int cm_default_remic_flag(CMO *cmop);
void cmo_pars_settl(CMO *cmop, int parsing_deal_settle_info);
void cm_pars_revised(CMO *cmop);
void cm_pars_tolerance(CMO *cmop);
double cm_tolerance_val(CMO *cmop, CMO_TOLERANCE *tolp, int force_eval);
/* The built-in tolerances, stored when a deal's parse starts. */
void cm_set_tolerance_defvals(CMO *cmop);
extern const char *const cmo_tolerance_list[20];
CMO__GROUP *pars_group_basic_info(CMO *cmop, int *loc_require_equal_sign);
void cm_add_subgroup(CMO *cmop, CMO__GROUP *groupp, CMO__GROUP *subgroupp);
void cm_addto_vsubsetgroups(CMO *cmop, CMO__GROUP *parent_groupp, short subset_groupno);
int cm_group_pricing_units(CMO *cmop, CMO__GROUP *groupp);
/* The DEAL_CLOCK_INFO record: the primary clock, a named clock or (from an
   amendment) an amended clock */
void cmo_pars_deal_clock_info(CMO *cmop, int parsing_amended_deal_clock_info, long amended_cdu_date);
void cm_pars_determ_date_adjustment_rules(CMO *cmop, DEAL_CLOCK_INFO *dcip);
/* The reader's parse states put aside in the deal's ten slots and brought back */
int cm_get_open_pfile(CMO *cmop);
PFILE *cm_save_pars_status(CMO *cmop, PFILE *pf);
void cm_restore_pars_status(CMO *cmop, PFILE *pf, int free_pfilep);
/* The standardized-variables string: packed text (the caller's) or, setting, NULL */
char *cm_calc_dummy_ocmop_string(CMO *cmop, int to_set, const char *in_str_buff);
/* An interface record switched to another deal and back, always in pairs */
char *cmo_replace_matriarch_dealname_and_cmop(OCMO *ocmop, CMO *cmop, const char *new_dealname);
void cmo_restore_matriarch_dealname_and_cmop(OCMO *ocmop, CMO *prev_cmop, char *prev_dealname);
int cm_name_is_real_tranche(CMO *cmop, const char *name);
long cm_get_quendra_cdu_date(CMO *cmop);
int cm_deal_has_debug_rules(CMO *cmop);
char *cm_alias_dealname(CMO *cmop);
/* Deep copies of a cash-flow record and of the deal's groups for scenario runs */
MB *cm_cpymalloc_mbp(CMO *cmop, MB *new_mbp, MB *old_mbp);
CMO__GROUP **cmogroup_scen_cpyalloc(CMO *cmop);
void cmogroup_scen_free(CMO *cmop, CMO__GROUP **cmo_vgroupp);
void cm_grp_loanstat_cpy(CMO *cmop, CMO__GROUP *groupp, LOANSTAT **loc_to_loanstatp, LOANSTAT *from_loanstatp);
/* PV_CLASS requests; cmo_pv_cf_list names the cash-flow types, ended by NULL */
extern const char *const cmo_pv_cf_list[];
void cmo_set_class_pvcf(CMO *cmop, CLASS *classp, int cf_type, int prep_type, double prep_rate);
/* What block information reads of index transitions, pay-day sub-names,
   linear coupon forms and notional bases. Sub-name buffers of index
   transitions hold CMO_INDTRANS_SUBNAME_LEN - 1 characters. */
#define CMO_INDTRANS_SUBNAME_LEN 30
CINDEX_TRANSITION *cmo_find_index_transitionp(CMO *cmop, CMINDEX *cmip, const char *subname);
int cm_get_transitioned_index(CMO *cmop, long date, int indextype, char *subname, double *loc_csa);
char *cmo_get_indexsubname_pmt_cd(CMO *cmop, PAYBLOCK *blkp, long idx_need_date);
int cm_is_linear_axb_expr(CMO *cmop, char *toptkn, int x_sym_type, int x_func_type, int *loc_groupno,
                          double *loc_a_val, double *loc_b_val);
int cm_is_linear_coll_netrate_expr(CMO *cmop, char *toptkn, int *loc_groupno, double *loc_a_val, double *loc_b_val);
double cm_tr_curbal(CMO *cmop, TRANCHE *trp, int use_curbal, int ignore_notionals);
void cm_update_notional_blkbals(CMO *cmop);
double cm_notional_block_blkbal(CMO *cmop, PAYBLOCK *blkp, int basis_blkno, double *loc_cur_basis,
                                double *loc_orig_basis);
double cm_notional_tranche_blkbal(CMO *cmop, PAYBLOCK *blkp, int basis_trno, double *loc_cur_basis,
                                  double *loc_orig_basis);

/* Statistics inputs, accrued interest, tranche results after a run, one-period pay and trace settings */
int cmo_get_tranche_py_basis_type(OCMO *ocmop, CMO *cmop, TRANCHE *trp, int errchk_flag);
double cmo_get_tranche_py_basis(OCMO *ocmop, CMO *cmop, TRANCHE *trp, int want_original_face,
                                double face_forex_scaling, int errchk_flag);
int cm_tranche_has_pay_make_whole_rule(CMO *cmop, TRANCHE *trp);
void cm_itranche_info(OCMO *ocmop, int ith_tr, double face_amount, double face_forex_scaling, double *loc_tbasis,
                      double *loc_torigbal, int *loc_tndays_accrued_int, int *loc_tdelaydays, double *loc_tpy_factor,
                      double *loc_tnetmoney_factor, double **loc_vsurplus, int *loc_is_cab_bond);
int cm_is_tr_pay_period(CMO *cmop, TRANCHE *trp, int per);
double cm_calc_accruedint_with_cf(CMO *cmop, TRANCHE *trp, double *loc_accruedint_surplus, int *loc_int_accrue_days);
double cm_calc_accruedint_with_pbaddlintrest(CMO *cmop, TRANCHE *trp, PAYBLOCK *blkp, double optimalint,
                                             int ndays_accrual_period, int next_intpay_per);
void cmo_icf_tranches(CMO *cmop, int cashflow_storagetype, int mode_py_option, int special_options,
                      int *tranche_princ_lockouts, int *tranche_princ_remterms, int *tranche_int_remterms,
                      int *tranche_remterms, int *tranche_princ_maturs, int *tranche_int_maturs,
                      double *tranche_curbals, double *tranche_accruedints, double *loc_accruedint_surplus,
                      double *loc_tranche_coupon_updated, long *loc_optredeem_1st_date, long *loc_optredeem_did_date);
void cmo_set_icf_tranches(CMO *cmop, int *tranche_princ_lockouts, int *tranche_princ_remterms,
                          int *tranche_int_remterms, int *tranche_princ_maturs, int *tranche_int_maturs);
int cmo_ipay_1_period(CMO *cmop, int ith_month);
void cmo_set_pool_coll_cf_fcn(OCMO *ocmop, CMO *cmop, CMO_POOL_CF_FCN pool_cf_fcn, CMO_POOL_CF_FCN coll_cf_fcn);
void cmo_talk_a_lot(CMO *cmop, int from_coupno, int to_coupno, long from_paydate, long to_paydate);
void cmo_propagate_talk_a_lot(CMO *cmop, int skip_cmo_dbg_on);
/* Deal clock: update months, pay-rule and nominal block pay periods, original balances, the run step */
long cm_cdu_date_to_deal_paydate(CMO *cmop, long cdu_date);
int cm_cdu_date_to_curper(CMO *cmop, long cdu_date);
int cm_is_payrule_per(CMO *cmop, int curper, DEAL_CLOCK_INFO **loc_periodic_dcip);
int cm_is_block_nominal_pay_per(CMO *cmop, PAYBLOCK *blkp, int curper);
double cm_get_tr_orig_bal(CMO *cmop, TRANCHE *trp, int ignore_creation_date, long asof_cdu_date, long base_cdu_date,
                          double *loc_tr_cur_bal);
void cm_next_month(CMO *cmop);
long cm_cdu_date_to_coll_paydate(CMO *cmop, long cdu_date);
long cm_default_cdu_asofdate(CMO *cmop, long cdu_date);
double cm_reported_tranche_cdu_coupon(CMO *cmop, TRANCHE *trp);
/* The original-balance reduction of a block in force at a pay date, or NULL */
const PB_ORIGBAL_REDUCED_TO *cm_get_pbbrp(CMO *cmop, const PAYBLOCK *blkp, long deal_paydate);
/* Tranches and blocks by number (bad numbers raise), block shares, collateral pseudo tranches */
int cm_is_collat_pseudo_tranche(const TRANCHE *trp);
PAYBLOCK *cm_blockno_to_blkp(CMO *cmop, int blkno);
PAYBLOCK *cm_blockpct_blkp(CMO *cmop, const BLOCKPCT *bp);
/* 1 when the class of the tranche's first block pays interest shortfalls in kind */
int cm_tranche_can_pik(CMO *cmop, TRANCHE *trp);
/* Result vector of a tranche and the stored field that keeps it */
typedef struct CM_RESULT_FIELD {
  short vect;
  short field;
} CM_RESULT_FIELD;
#define CM_N_COLLAT_RESULT_FIELDS 71
extern const CM_RESULT_FIELD cm_collat_result_fields[CM_N_COLLAT_RESULT_FIELDS];
/* The tranche with that number from the vector or the chain; NULL when there is none. */
TRANCHE *cm_trancheno_find(CMO *cmop, int trno);
TRANCHE *cm_trancheno_to_trp(CMO *cmop, int trno);
/* Visits every deal of the tree below cmop once, under the traversal slots and a trap.
   owner marks the walking routine: called again from inside its own walk it visits
   on that walk's level; another owner nests a new walk. nslots: the slots a worker
   thread borrows for the outermost walk. */
typedef void (*CM_DEALTREE_VISIT_FCN)(CMO *dealp, void *userp);
void cm_traverse_dealtree(CMO *cmop, const void *owner, int nslots, CM_DEALTREE_VISIT_FCN visit, void *userp);
/* Parsed tranche structure: classes by number, a tranche's class, reduction to zero at the start */
CLASS *cmo_classno_p(CMO *cmop, int classno);
CLASS *cm_get_class_of_tranche(CMO *cmop, TRANCHE *trp, int flag);
int cm_tr_reduced_to_zero_start(CMO *cmop, TRANCHE *trp);
/* A deal formula evaluated as of another period; the clock is put back */
double cm_force_curper_eval_expr(CMO *cmop, int curper, char *toptkn);
/* Interest accrual days of a block for a pay date */
int cm_count_block_ndays_accrue_int(CMO *cmop, PAYBLOCK *blkp, long curdate, int daycount_method,
                                    BUSINESSDAY *businessdayp, int call_type);
/* The collateral pseudo tranche of a group, or NULL */
TRANCHE *cm_groupno_to_collat_trp(CMO *cmop, int groupno);
/* Shares of a tranche: the fraction a face stands for (a negative face or
   1e-21 is the whole tranche), and a period record scaled in place to a
   share's principal, interest, balance and notional-balance fractions */
double cmo_face_to_frac_of_tranche(CMO *cmop, TRANCHE *trp, double face_amount, int force_ignore_pybasis_for_face);
void cmo_strip_dskiot_cf(CMO *cmop, TRANCHE *trp, DSKIO_FIELDS *dskiofldsp, double frac_princ, double frac_int,
                         double frac_bal, double frac_notional_bal);
/* A historical period's record put back on the original-balance basis of that period */
void cm_read_tr_unscale_pbbr_frac(CMO *cmop, TRANCHE *trp, DSKIO_FIELDS *dskiofldsp, int curper, double prev_tr_bal,
                                  double *loc_addl_princ, long *loc_addl_princ_date);

/* Loan-level cash-flow vectors of the pool being run, shown through the interface record */
void cm_alloc_loancf_vects_mbp(CMO *cmop, MB *pool_mbp, CMOENV *cmoenvp, int reset, int init_call);
void cm_set_loancf_vects_mbp(OCMO *ocmop, CMO *cmop, MB *pool_mbp, CMOENV *cmoenvp);
void cm_set_deal_with_losses_loancf_vects_mbp(OCMO *ocmop, CMO *cmop, MB *pool_mbp, CMOENV *cmoenvp);
void cm_repoint_ocmo_loancf_dynamic_vector(CMO *cmop, OCMO *ocmop, POOL_INFO *pip, MB *pool_mbp);
/* The scenario taken to a deal tree (no pool MB) or to one pool MB: its miscellaneous
   assumptions, and its prepayment-penalty switch */
void cmoy_set_misc_scenario_info_for_poolcf(CMO *cmop, POOL_INFO *pip, MB *pool_mbp, CFASSUM *cfassump);
void cmoy_set_misc_scenario_info_for_poolcf_prepaypenalty(CMO *cmop, POOL_INFO *pip, MB *pool_mbp,
                                                          CFASSUM *cfassump);
/* The scenario copied into one pool MB; reset_pool_mb 1 on a pool-level application */
void cmoy_set_misc_scenario_pool_mb(CMO *cmop, POOL_INFO *pip, MB *pool_mbp, CFASSUM *cfassump, int reset_pool_mb);
/* The deal's current scenario applied to one pool MB */
void cm_set_loan_misc_scenario_info_for_poolcf(CMO *cmop, POOL_INFO *pip, MB *pool_mbp);
/* Checks of a run entry: the storage argument (fatal on failure, else 1) and, for a
   partly loaded deal, the groups behind a tranche; the set-up of a single agency pool deal */
int cmoy_validate_cashflows_parameters(CMO *cmop, int cashflow_storagetype, const char *err_msg_prefix);
void cmoy_validate_for_single_tranche_only_group(CMO *cmop, int tranche_number, const char *err_msg_prefix);
void cmoy_setup_poolmbs_deal(OCMO *ocmop, CMO *cmop);
/* A rate-modification assumption that applies to every kind of loan */
CFASSUM_RATEMOD *cm_init_cfassum_ratemodp(CMO *cmop, CFASSUM_RATEMOD *ratemodp);
/* Speeds of a deal tree and the adapters of the caller's pool callbacks */
void cmo_ispeeds(CMO *cmop, int speed_type, int n_speeds, double *speed_vect, CMO_ISPEED_FCN ispeed_fcn);
void cmo_ipool_speed_fcn(OCMO *ocmop, MB *pool_mbp, int agency, int ith_pool, POOL_INFO *pip);
void cmo_prepare_pool_cf(OCMO *ocmop, MB *pool_mbp, POOL_INFO *pip, int collatper);
void cmo_ipool_cf_fcn(OCMO *ocmop, MB *pool_mbp, int ith_pool, POOL_INFO *pip, int collatper);
void cmo_icoll_cf_fcn(OCMO *ocmop, MB *coll_mbp, int ith_pool, POOL_INFO *pip, int collatper);
/* Whether a run may use a speed type; refusals raise "<prefix> illegal speed_type argument " */
int valid_speed_type(CMO *cmop, int speed_type, const char *prefix);
/* The top deal's working copy of the run's speed assumption, made for cmop */
CFASSUM *cm_update_cmo_ocmo_cfassump(CMO *cmop);
void cm_apply_cmodda_info(CMO *cmop, CFASSUM *cfassump);
/* Deep copy of assumptions: new record for a null target; update mode copies
   the collateral period's value only; the length record knows the counts the
   target's buffers were made for. */
CFASSUM *cm_cpymalloc_cfassump_length(CMO *cmop, CFASSUM *new_cfassump, CFASSUM *old_cfassump, int update_mode,
                                      int collatper, CFASSUM *length_cfassump);
/* Work records of pools and the no-activity mode */
void cm_malloc_pi_mb_workp(CMO *cmop, POOL_INFO *pip);
void cm_malloc_pi_workp_vects(CMO *cmop, POOL_INFO *pip, MBWORK *mb_workp, int for_sm_wp);
MBWORK *cmo_cpymalloc_mbworkp(CMO *cmop, MBWORK *new_mbworkp, MBWORK *old_mbworkp, int cpy_w_cfassump);
void cm_cpymalloc_wad_ratemod_list(CMO *cmop, WAD_RATEMOD *old_wad_ratemodp, WAD_RATEMOD *new_wad_ratemodp);
void cm_realloc_wp_vects(CMO *cmop, MB *mbp, MBWORK *wp);
void cm_save_mbworkp_mode(CMO *cmop, MB *mbp);
void cmo_set_mbworkp_noactivity_mode(CMO *cmop, MBWORK *wp, int call_mode);
void cm_restore_mbworkp_mode(CMO *cmop, MB *mbp);
void cm_restore_mbwork_prep(CMO *cmop, MB *mbp, MBWORK *wp);
void cm_restore_mbwork_loss(CMO *cmop, MB *mbp, MBWORK *wp);
/* Frees an effective-collar search's control with the search's own speed vector */
void cm_free_collars_controlp(CMO *cmop, CMO_COLLARS_CONTROL **loc_controlp);
/* Gives the pool its cash-flow type code (pi_cftype); a pool with a balance
   whose type is unknown is fatal. unusual_term 1 accepts any fixed term. */
void cm_fill_cftype(CMO *cmop, POOL_INFO *pip, int unusual_term, int do_pars_errdie);

#endif /* OCMO_DEAL_CMOUTIL_H */

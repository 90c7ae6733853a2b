// Teardown of cash-flow state: run assumptions, pool and group MBs with their
// work records, bond descriptors, prepayment ramps and rate-file records.
#include <initializer_list>

#include "deal/cmofree_int.h"
#include "deal/cmoutil.h"

const double cZEROVECT[CMO_FIXED_VECT_LEN] = {};

/* ---- assumptions ---- */

void cm_free_cfa_v_addl_ratemodp(CMO *cmop, CFASSUM_RATEMOD ***loc) {
  if (!loc || !*loc)
    return;
  CFASSUM_RATEMOD **v = *loc;
  for (int i = 0; v[i]; i++) {
    free_ptr(cmop, &v[i]->cfaratemod_vrate);
    free_ptr(cmop, &v[i]);
  }
  free_ptr(cmop, loc);
}

void cm_free_cfa_v_addl_forb_recovp(CMO *cmop, CFASSUM_FORB_RECOV ***loc) {
  if (!loc || !*loc)
    return;
  CFASSUM_FORB_RECOV **v = *loc;
  for (int i = 0; i < CFASSUM_N_FORB_RECOV; i++) {
    if (!v[i])
      continue;
    free_ptr(cmop, &v[i]->cfaforb_recov_vfrac);
    free_ptr(cmop, &v[i]);
  }
  free_ptr(cmop, loc);
}

void cm_free_cfa_stlp(CMO *cmop, CFASSUM_STL **loc) {
  if (!loc || !*loc)
    return;
  for (CFASSUM_STL_TSF *&t : (*loc)->cfastl_tsfp) {
    if (!t)
      continue;
    free_ptr(cmop, &t->cfastltsf_vfrac);
    free_ptr(cmop, &t->cfastltsf_vpayfrac);
    free_ptr(cmop, &t);
  }
  free_ptr(cmop, loc);
}

void cm_free_cfa_rmlp(CMO *cmop, CFASSUM_RML **loc) {
  if (loc)
    free_ptr(cmop, loc);
}

void cm_free_cfa_residp(CMO *cmop, CFASSUM_RESID **loc) {
  if (!loc || !*loc)
    return;
  free_ptr(cmop, &(*loc)->cfaresid_v_pmtdelay_term);
  free_ptr(cmop, &(*loc)->cfaresid_v_pmtdelay_frac);
  free_ptr(cmop, &(*loc)->cfaresid_v_pmtdelay_hc_frac);
  free_ptr(cmop, loc);
}

void cm_cfassum_vects_free(CMO *cmop, CFASSUM *cfa) {
  if (!cfa)
    return;
  free_ptr(cmop, &cfa->cfa_vspeeds);
  free_ptr(cmop, &cfa->cfa_loss_vdefaults);
  free_ptr(cmop, &cfa->cfa_loss_vdeftypes);
  free_ptr(cmop, &cfa->cfa_loss_vseverity);
  free_ptr(cmop, &cfa->cfa_loss_vintseverity);
  free_ptr(cmop, &cfa->cfa_loss_vinit_defaults);
  // The common zero vector is read-only and nobody's to free.
  if (cfa->cfa_loss_vinit_severity == CMO_ZEROVECT)
    cfa->cfa_loss_vinit_severity = nullptr;
  free_ptr(cmop, &cfa->cfa_loss_vinit_severity);
  free_ptr(cmop, &cfa->cfa_loss_vdelayrec_frac);
  free_ptr(cmop, &cfa->cfa_intloss_vdelayrec_frac);
  free_ptr(cmop, &cfa->cfa_draw_vrates);
  free_ptr(cmop, &cfa->cfa_vdelinq_rates);
  free_ptr(cmop, &cfa->cfa_vprepaypenalty_haircut_rates);
  free_ptr(cmop, &cfa->cfa_loss_vrecov_lags);
  free_ptr(cmop, &cfa->cfa_non_performing_vflags);
  free_ptr(cmop, &cfa->cfa_loss_vpartliq_frac);
  free_ptr(cmop, &cfa->cfa_cash_reduce_vfrac);
  free_ptr(cmop, &cfa->cfa_int_reduce_vrate);
  free_ptr(cmop, &cfa->cfa_vdelinq_recov_frac);
  free_ptr(cmop, &cfa->cfa_ratemod.cfaratemod_vrate);
  // Sub-records taken by reference stay their source's.
  void **borrowed = cfa->cfa_v_borrowed_subrecp;
  auto unhook = [&](void *subrec, int i) {
    const bool is_borrowed = subrec && subrec == borrowed[i];
    borrowed[i] = nullptr;
    return is_borrowed;
  };
  if (unhook(cfa->cfa_v_addl_ratemodp, 0))
    cfa->cfa_v_addl_ratemodp = nullptr;
  if (unhook(cfa->cfa_v_addl_forb_recovp, 1))
    cfa->cfa_v_addl_forb_recovp = nullptr;
  if (unhook(cfa->cfa_stlp, 2))
    cfa->cfa_stlp = nullptr;
  if (unhook(cfa->cfa_rmlp, 3))
    cfa->cfa_rmlp = nullptr;
  if (unhook(cfa->cfa_residp, 4))
    cfa->cfa_residp = nullptr;
  cm_free_cfa_v_addl_ratemodp(cmop, &cfa->cfa_v_addl_ratemodp);
  cm_free_cfa_v_addl_forb_recovp(cmop, &cfa->cfa_v_addl_forb_recovp);
  cm_free_cfa_stlp(cmop, &cfa->cfa_stlp);
  cm_free_cfa_rmlp(cmop, &cfa->cfa_rmlp);
  cm_free_cfa_residp(cmop, &cfa->cfa_residp);
  free_ptr(cmop, &cfa->cfa_loss_vservicer_advance_p_frac);
  free_ptr(cmop, &cfa->cfa_loss_vservicer_advance_i_frac);
  free_ptr(cmop, &cfa->cfa_forb_recov.cfaforb_recov_vfrac);
  free_ptr(cmop, &cfa->cfa_spserv_collect_vfrac);
  for (CFASSUM_CFADJ &adj : cfa->cfa_v_cfadj)
    free_ptr(cmop, &adj.cfadj_vfrac);
}

void cm_cfassum_free(CMO *cmop, CFASSUM **loc_cfassump) {
  if (!loc_cfassump || !*loc_cfassump)
    return;
  cm_cfassum_vects_free(cmop, *loc_cfassump);
  free_ptr(cmop, loc_cfassump);
}

/* ---- MBs and their work records ---- */


void cm_mbppc_free(CMO *cmop, MBPPC **loc_mbppcp) {
  if (!loc_mbppcp || !*loc_mbppcp)
    return;
  free_ptr(cmop, &(*loc_mbppcp)->mbppc_name);
  free_ptr(cmop, &(*loc_mbppcp)->mbppc_ramp);
  free_ptr(cmop, loc_mbppcp);
}

void cm_free_wadp(CMO *cmop, MBWORK_ADDL **loc_wadp, int only_free_content) {
  if (!loc_wadp || !*loc_wadp)
    return;
  MBWORK_ADDL *wad = *loc_wadp;
  WAD_RATEMOD *node = wad->wad_ratemod.wadratemod_next;
  wad->wad_ratemod.wadratemod_next = nullptr;
  while (node) {
    WAD_RATEMOD *next = node->wadratemod_next;
    orvelsys_free(node, 0, sys_of(cmop), nullptr);
    node = next;
  }
  free_ptr(cmop, &wad->wad_vect_p);
  if (!only_free_content)
    free_ptr(cmop, loc_wadp);
}

void cmo_mbwork_cfassum_free(CMO *cmop, MBWORK *wp) {
  if (wp)
    cm_cfassum_free(cmop, &wp->w_cfassump);
}

static void free_w_ppc(CMO *cmop, W_PPC **loc) {
  if (!*loc)
    return;
  free_ptr(cmop, &(*loc)->wppc_ramp);
  free_ptr(cmop, loc);
}

void cmombwork_free(CMO *cmop, MBWORK **loc_wp) {
  if (!loc_wp || !*loc_wp)
    return;
  MBWORK *w = *loc_wp;
  cm_free_wadp(cmop, &w->w_wadp, 0);
  free_ptr(cmop, &w->w_savemp);
  cmo_mbwork_cfassum_free(cmop, w);
  for (double **v : {&w->w_vliq_surv_factor, &w->w_vliquidate, &w->w_vnetloss, &w->w_vintloss_sev, &w->w_vintloss_rec,
                     &w->w_vservloss_rec})
    free_ptr(cmop, v);
  for (int k = 0; k < MBWORK_N_FORBS; k++) {
    free_ptr(cmop, &w->w_vforbs_liqs[k]);
    free_ptr(cmop, &w->w_vforbs_recs[k]);
  }
  for (double **v : {&w->w_vdefrprn_liqs, &w->w_vdefrprn_recs, &w->w_vintloss_onliq, &w->w_vadvance_onliq,
                     &w->w_vdelayrec_amt, &w->w_vintloss_delayrec_amt, &w->w_vdelrec_prnpmt, &w->w_vdelrec_intpmt,
                     &w->w_vdelrec_servfee, &w->w_vdelrec_prnlost, &w->w_vdelrec_residpmt, &w->w_vdelrec_hc_residpmt})
    free_ptr(cmop, v);
  free_w_ppc(cmop, &w->w_draw_ppcp);
  // The deferral curve record is not the work record's; only its ramp is.
  if (w->w_defer_ppcp)
    free_ptr(cmop, &w->w_defer_ppcp->wppc_ramp);
  w->w_defer_ppcp = nullptr;
  w->w_cur_ppcp = nullptr;
  if (w->w_override_asset_mbp) {
    cmo_mb_free(cmop, w->w_override_asset_mbp, 0);
    free_ptr(cmop, &w->w_override_asset_mbp);
  }
  cmombwork_free(cmop, &w->w_sm_wp);
  free_ptr(cmop, loc_wp);
}

void cmo_mb_free(CMO *cmop, MB *mbp, int /*not_used*/) {
  if (!mbp)
    return;
  for (double *MB::*v : mb_result_vects)
    free_ptr(cmop, &(mbp->*v));
  free_ptr(cmop, &mbp->mb_vpayment_dates);
  for (double *&v : mbp->mb_vaddl_vects)
    free_ptr(cmop, &v);
  mbp->mb_addl_vects_bitflag = 0;
  mbp->mb_ps_vpaydown_frac = nullptr;
  free_ptr(cmop, &mbp->mb_v_armround);
  cm_mbppc_free(cmop, &mbp->mb_ppc);
  // Input rates of an MB that was not copied belong to the assumptions.
  if (mbp->mb_made_by_cpymalloc_mbp) {
    free_ptr(cmop, &mbp->mb_vlossrates);
    free_ptr(cmop, &mbp->mb_vseverity_rates);
    free_ptr(cmop, &mbp->mb_vpreprates);
  }
  cmombwork_free(cmop, &mbp->mb_workp);
  mbp->mb_alloc_max_cf_vectsize = 0;
}

/* ---- bond descriptors, ramps, temporary MBs, rate files ---- */

void cmobd_free(CMO *cmop, BD **loc_bdp) {
  BD *bdp = loc_bdp ? *loc_bdp : nullptr;
  if (!bdp)
    return;
  for (void **v : cm_bd_owned_vects(bdp))
    free_ptr(cmop, v);
}

void cmo_free_prepcurve(CMO *cmop, PREPCURVE *ppcp) {
  if (!ppcp)
    return;
  free_ptr(cmop, &ppcp->ppc_name);
  free_ptr(cmop, &ppcp->ppc_ramp);
  orvelsys_free(ppcp, 0, sys_of(cmop), nullptr);
}

void cmo_misc_mbp_free(CMO *cmop) {
  if (!cmop)
    return;
  for (MB **m :
       {&cmop->cmo_temp_mbp, &cmop->cmo_treas_wal_temp_mbp, &cmop->cmo_treas_wal_100CPP_temp_mbp,
        &cmop->cmo_temp_schedcf_mbp, &cmop->cmo_temp_coll_mbp, &cmop->cmo_temp_pool_mbp, &cmop->cmo_conv_prep_mbp}) {
    if (!*m)
      continue;
    cmo_mb_free(cmop, *m, 0);
    free_ptr(cmop, m);
  }
}

void cmo_free_crf_index_list(CMO *cmop, OCMO_CRF_INDEX **loc_list) {
  if (!loc_list)
    return;
  OCMO_CRF_INDEX *n = *loc_list;
  *loc_list = nullptr;
  while (n) {
    OCMO_CRF_INDEX *next = n->crfind_next;
    free_ptr(cmop, &n->crfind_name);
    free_ptr(cmop, &n->crfind_v_rates);
    orvelsys_free(n, 0, sys_of(cmop), nullptr);
    n = next;
  }
}

void cmo_free_crf_yldcrv_list(CMO *cmop, OCMO_CRF_YLDCRV **loc_list) {
  if (!loc_list)
    return;
  OCMO_CRF_YLDCRV *n = *loc_list;
  *loc_list = nullptr;
  while (n) {
    OCMO_CRF_YLDCRV *next = n->crfyc_next;
    free_ptr(cmop, &n->crfyc_name);
    free_ptr(cmop, &n->crfyc_full_name);
    free_ptr(cmop, &n->crfyc_v_rates);
    free_ptr(cmop, &n->crfyc_v_nodes);
    free_ptr(cmop, &n->crfyc_v_node_dates);
    orvelsys_free(n, 0, sys_of(cmop), nullptr);
    n = next;
  }
}

void cmo_free_crf_forex_list(CMO *cmop, OCMO_CRF_FOREX **loc_list) {
  if (!loc_list)
    return;
  OCMO_CRF_FOREX *n = *loc_list;
  *loc_list = nullptr;
  while (n) {
    OCMO_CRF_FOREX *next = n->crf_forex_next;
    free_ptr(cmop, &n->crf_forex_curr_code_from);
    free_ptr(cmop, &n->crf_forex_curr_code_to);
    free_ptr(cmop, &n->crf_forex_v_rates);
    orvelsys_free(n, 0, sys_of(cmop), nullptr);
    n = next;
  }
}

void cm_free_crf_info(CMO *cmop, OCMO_CRF_INFO **loc_crf_infop, int free_structure) {
  if (!loc_crf_infop || !*loc_crf_infop)
    return;
  OCMO_CRF_INFO *info = *loc_crf_infop;
  cmo_free_crf_index_list(cmop, &info->crf_index_list);
  cmo_free_crf_yldcrv_list(cmop, &info->crf_yldcrv_list);
  cmo_free_crf_forex_list(cmop, &info->crf_forex_list);
  if (free_structure)
    free_ptr(cmop, loc_crf_infop);
}

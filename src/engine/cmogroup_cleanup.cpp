// Cleanup of a collateral group's periods before its pools are added, before
// a rebuild from its subgroups and before a new run; the re-REMIC blanking of
// a pool's first periods.
#include <utility>

#include "engine/cmogroup.h"

namespace {

constexpr double NO_VALUE = -1e20;
constexpr int SUSP_END_CELLS = 25;

inline void zero(double *v, int i) {
  if (v)
    v[i] = 0;
}

int last_cell(const CMO *cmop) { return cmop->cmo_max_cf_vectsize + 1; }

// The end cell that suspended flows reach, kept inside the vectors.
int suspension_end_cell(const CMO *cmop, int ith_coup) {
  const int cell = ith_coup + SUSP_END_CELLS;
  return cell > cmop->cmo_max_cf_vectsize + 2 ? cmop->cmo_max_cf_vectsize + 2 : cell;
}

bool intshort_in_window(const CMO *cmop, int ith_coup) {
  return cmop->cmo_handle_intshort == 1 ||
         (cmop->cmo_handle_intshort == 2 && ith_coup >= cmop->cmo_handle_intshort_per_start &&
          ith_coup <= cmop->cmo_handle_intshort_per_end);
}

void free_vector(CMO *cmop, double **loc) {
  if (*loc)
    orvelsys_free(*loc, 0, &cmop->cmo_orvelsys, nullptr);
  *loc = nullptr;
}

}  // namespace

void cm_cleanup_mb_1per(CMO *cmop, MB *mbp, int ith_coup) {
  (void)cmop;
  const int i = ith_coup;
  mbp->mb_vprincipal[i] = mbp->mb_vinterest[i] = mbp->mb_vcashflow[i] = mbp->mb_vbalance[i] = 0;
  for (double *v :
       {mbp->mb_vnotionalbal, mbp->mb_vschedprincipal, mbp->mb_vballoon_as_prepay, mbp->mb_voptimalinterest,
        mbp->mb_voptimalinterest_um, mbp->mb_vnetrates, mbp->mb_vnetrates_um, mbp->mb_vservrates, mbp->mb_vnetmargin,
        mbp->mb_vdays_accrued, mbp->mb_vprepaypenalty, mbp->mb_vprepaypenalty_points, mbp->mb_vservfeeamt,
        mbp->mb_vtermin_proceeds, mbp->mb_vrecov_as_rpl, mbp->mb_vlossprincipal, mbp->mb_vrecovprincipal,
        mbp->mb_vlossinterest, mbp->mb_vexcess_intloss, mbp->mb_vdraws, mbp->mb_vperforming_bal,
        mbp->mb_vdefaultamt, mbp->mb_vdeferint, mbp->mb_vdefintbal, mbp->mb_vpikcurbal, mbp->mb_vpikdefbal,
        mbp->mb_vpikcurpmt, mbp->mb_vpikcuramt, mbp->mb_vintaccumtillpay, mbp->mb_vunrealized_writedownaccum,
        mbp->mb_vimplied_writedown, mbp->mb_vunfunded_balance, mbp->mb_vcds_notional_amort,
        mbp->mb_vcouponcapshort, mbp->mb_vpaybackcpcapshort, mbp->mb_vnsintshort, mbp->mb_vrecov_pending,
        mbp->mb_vgrossrate, mbp->mb_vgrossmargin})
    zero(v, i);
  for (int k = 0; k < MB_N_ADDL_VECTS; k++)
    if (mbp->mb_addl_vects_bitflag == 1023 || (mbp->mb_addl_vects_bitflag & (1u << k)))
      zero(mbp->mb_vaddl_vects[k], i);
}

void cm_cleanup_grp_xrs_1per(CMO *cmop, CMO__GROUP *groupp, int ith_coup) {
  for (int s = 0; groupp->group_v_xrsp && s < groupp->group_n_xrs; s++) {
    XRS *x = groupp->group_v_xrsp[s];
    for (int t = 0; t < XRS_N_VWTSUM; t++) {
      if (!x->xrs_vwtsum[t]) {
        cm_errdie(cmop, 0, nullptr, "Internal error: XRS without its weighted-sum vectors", "", "");
        return;
      }
      x->xrs_vwtsum[t][ith_coup] = 0;
    }
    if (cmop->cmo_coll_1calcflow_fcn && ith_coup > 0)
      x->xrs_vwtsum[6][ith_coup + 1] = 0;
    zero(x->xrs_vdelinq, ith_coup);
    for (int m = 0; x->xrs_vdelinqmon && m < XRS_N_DELINQMON; m++)
      zero(x->xrs_vdelinqmon[m], ith_coup);
  }
}

void cm_cleanup_grp_intshort_1per(CMO *cmop, CMO__GROUP *groupp, int ith_coup) {
  (void)cmop;
  if (ith_coup < 0) {
    for (int t = 0; t < GROUP_N_INTSHORT; t++) {
      if (INTSHORT *s = groupp->group_vintshortp[t])
        s->intshort_amt = s->intshort_prorata_amt = 0;
      groupp->group_v_nsintshorts[t] = 0;
    }
    groupp->group_intshort_comp_drawn = 0;
    return;
  }
  for (INTSHORT *s : groupp->group_vintshortp)
    if (s)
      zero(s->intshort_vect, ith_coup);
}

void cm_cleanup_all_grp_intshort(CMO *cmop, int ith_coup) {
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++)
    if (CMO__GROUP *gp = cmop->cmo_vgroupp[g]) {
      cm_cleanup_grp_intshort_1per(cmop, gp, -1);
      if (ith_coup >= 0)
        cm_cleanup_grp_intshort_1per(cmop, gp, ith_coup);
    }
}

void cm_cleanup_grp_1per(CMO *cmop, CMO__GROUP *g, int ith_coup, int cleanup_end_netrate_cf) {
  if (ith_coup < 0 || ith_coup > last_cell(cmop))
    return;
  const int i = ith_coup;
  const uint64_t feature = cmop->cmo_deal_use_coll_feature;
  const bool susp = cmop->cmo_collat_cf_suspend_forecast;
  zero(g->group_vexcessintcash, i);
  zero(g->group_vservcash, i);
  zero(g->group_vnetratecf, i);
  if (cleanup_end_netrate_cf) {
    zero(g->group_vnetratecf, i + 1);
    if (susp)
      zero(g->group_vnetratecf, suspension_end_cell(cmop, i));
  }
  if (cmop->cmo_has_coll_netrate_mtgdue)
    zero(g->group_vnetratecf_mtgdue, i);
  if (feature & 0x80) {
    zero(g->group_vnetratecf_um, i);
    zero(g->group_voptint_modify_reduction, i);
  }
  if (feature & 0x100) {
    zero(g->group_vIOratecf, i);
    if (feature & 0x80)
      zero(g->group_vIOratecf_um, i);
    if (cleanup_end_netrate_cf)
      for (double *v : {g->group_vIOratecf, g->group_vIOratecf_um}) {
        zero(v, i + 1);
        if (susp)
          zero(v, suspension_end_cell(cmop, i));
      }
  }
  zero(g->group_vnetmargincf, i);
  zero(g->group_vbondvals, i);
  if (feature & 0x10000) {
    zero(g->group_vwal_princ_accum, i);
    zero(g->group_vwal_princ_bal, i);
  }
  if (cmop->cmo_coll_has_arm) {
    zero(g->group_varm_bals, i);
    zero(g->group_varm_servcash, i);
  }
  if (cmop->cmo_bv_addl_strv && g->group_vaddl_bvs)
    for (int k = 0; k < cmop->cmo_bv_addl_strv->strv_n && k < g->group_naddl_bvs; k++)
      zero(g->group_vaddl_bvs[k], i);
  if (cmop->cmo_deal_handles_negam)
    zero(g->group_vnegam, i);
  zero(g->group_vdraws, i);
  zero(g->group_vdelinq, i);
  for (int m = 0; g->group_vdelinqmon && m < GROUP_N_DELINQMON; m++)
    zero(g->group_vdelinqmon[m], i);
  if (cmop->cmo_cashflow_reinv_flag > 5)
    zero(g->group_vcfreinvdays, i);
  if (feature & 0x1)
    zero(g->group_vnetlifecapcf, i);
  if (feature & 0x2)
    zero(g->group_vcollremterm, i);
  for (double *v : {g->group_vcash_reduction, g->group_vint_reduction, g->group_vsellcollat_gain,
                    g->group_vballoonext_fee})
    zero(v, i);
  if (g->group_cashp)
    zero(g->group_cashp->grpcash_reinv_pips_vbalance, i);
  if (cmop->cmo_deal_need_forb_new_def_amt)
    zero(g->group_vforb_new_def_amt, i);
  if (feature & 0x8000)
    zero(g->group_v_n_units, i);
  if (cmop->cmo_coll_has_student_loans) {
    for (double *v : g->group_vstl_cfvect)
      zero(v, i);
    for (double **pair : g->group_vstl_status_cfvects)
      for (int k = 0; pair && k < 2; k++)
        zero(pair[k], i);
  }
  if (cmop->cmo_deal_with_losses)
    for (int t = 0; t < GROUP_N_FORB_TREATMENTS; t++)
      for (double **set : {g->group_vforb_recov_cfvects[t], g->group_vforb_resolv_cfvects[t]})
        for (int k = 0; set && k < GROUP_N_FORB_TYPES; k++)
          zero(set[k], i);
  if (cmop->cmo_coll_has_reverse_mortgage)
    for (double *v : g->group_vrml_cfvect)
      zero(v, i);
  for (double *v : g->group_vcfadjvect)
    zero(v, i);
  if (g->group_vdelinq_cfvect[0])
    for (double *v : g->group_vdelinq_cfvect)
      zero(v, i);
  for (int k = 0; g->group_vresid_cfvect && k < GROUP_N_RESID_CFVECT; k++)
    zero(g->group_vresid_cfvect[k], i);
  zero(g->group_vdefeased, i);
  if (cmop->cmo_xrs_status & 1)
    cm_cleanup_grp_xrs_1per(cmop, g, i);
  if (intshort_in_window(cmop, i))
    cm_cleanup_grp_intshort_1per(cmop, g, i);
  cm_cleanup_mb_1per(cmop, &g->group_mb, i);
  for (double *v : g->group_misc_coll_p)
    if (v)
      v[i] = NO_VALUE;
}

void cm_cleanup_grp(CMO *cmop, CMO__GROUP *g, int n_coups) {
  g->group_override_origbal = 0;
  g->group_override_origbal_set = 0;
  g->group_paid_down_collatper = g->group_paid_down_collatper_for_tranches = 0;
  g->group_extend_paid_down_collatper = g->group_paid_down_by_deal_collatper = 0;
  g->group_ym_expire_per = 0;
  g->group_delinq_on_default_used = 0;
  if (n_coups > 0)
    g->group_accruedint_from_assets = 0;
  g->group_mb.mb_termin_proceeds = 0;
  for (int i = 0; i <= n_coups; i++)
    cm_cleanup_grp_1per(cmop, g, i, i == n_coups);
  for (INTSHORT *s : g->group_vintshortp)
    if (s)
      free_vector(cmop, &s->intshort_vect);
  free_vector(cmop, &g->group_vpart_to_dd);
  free_vector(cmop, &g->group_vpart_from_dd);
  free_vector(cmop, &g->group_delinq_accum_override);
}

void cm_reset_group_option(CMO *cmop, int groupno, int allper, int n_coup, int do_group_X_accum) {
  CMO__GROUP *g = cmop->cmo_vgroupp && groupno >= 0 && groupno <= cmop->cmo_max_groupno
                      ? cmop->cmo_vgroupp[groupno]
                      : nullptr;
  if (!g && !(g = cm_group_errdieno(cmop, groupno)))
    return;
  if (do_group_X_accum) {
    g->group_override_origbal = 0;
    g->group_override_origbal_set = 0;
    g->group_delinq_accum = g->group_hazard_accum = g->group_bankrp_accum = g->group_fraud_accum = 0;
    g->group_liquidate_accum = g->group_default_accum = 0;
  }
  g->group_accruedint_from_assets = 0;
  g->group_mb.mb_curbalance = 0;
  g->group_mb.mb_termin_proceeds = 0;
  if (cmop->cmo_handle_intshort && !g->group_has_intshort_rule)
    cm_cleanup_grp_intshort_1per(cmop, g, -1);
  if (allper)
    cm_cleanup_grp(cmop, g, n_coup < last_cell(cmop) ? n_coup : last_cell(cmop));
  else if (n_coup >= 0 && n_coup <= last_cell(cmop))
    cm_cleanup_grp_1per(cmop, g, n_coup, 1);
}

void cm_reset_group(CMO *cmop, int groupno, int allper, int n_coup) {
  cm_reset_group_option(cmop, groupno, allper, n_coup, 1);
}

void cm_ignore_reremic_mb_1per(CMO *cmop, MB *mbp, int pool_per, int no_cleanup_per0) {
  const int wd_cell = cmop->cmo_coll_1calcflow_fcn ? 0 : pool_per;
  auto kept = [&](const double *v, int cell) { return v ? v[cell] : 0.0; };
  const double bal = mbp->mb_vbalance[pool_per];
  const double notional = kept(mbp->mb_vnotionalbal, pool_per);
  const double defintbal = kept(mbp->mb_vdefintbal, pool_per);
  const double pikcurbal = kept(mbp->mb_vpikcurbal, pool_per);
  const double pikdefbal = kept(mbp->mb_vpikdefbal, pool_per);
  const double wd = kept(mbp->mb_vunrealized_writedownaccum, wd_cell);
  for (int i = 0; i <= pool_per; i++) {
    if (i > 0 || !no_cleanup_per0)
      cm_cleanup_mb_1per(cmop, mbp, i);
    mbp->mb_vbalance[i] = bal;
    const std::pair<double *, double> put[] = {{mbp->mb_vnotionalbal, notional},
                                               {mbp->mb_vdefintbal, defintbal},
                                               {mbp->mb_vpikcurbal, pikcurbal},
                                               {mbp->mb_vpikdefbal, pikdefbal},
                                               {mbp->mb_vunrealized_writedownaccum, wd},
                                               {mbp->mb_vperforming_bal, bal}};
    for (const auto &[v, value] : put)
      if (v)
        v[i] = value;
  }
}

double *cm_coll_p_misc_alloc(CMO *cmop, CMO__GROUP *groupp, int coll_p_type) {
  if (coll_p_type < 12 || coll_p_type > 16) {
    cm_errdieno(cmop, "CM_COLL_P_MISC_ALLOC: bad item", coll_p_type);
    return nullptr;
  }
  double *&v = groupp->group_misc_coll_p[coll_p_type - 12];
  if (!v) {
    const int n = cmop->cmo_max_cf_vectsize + 21;
    v = (double *)orvelsys_sizemalloc_exact((int64_t)n * (int64_t)sizeof(double), &cmop->cmo_orvelsys, nullptr);
    for (int i = 0; i < n; i++)
      v[i] = NO_VALUE;
  }
  return v;
}

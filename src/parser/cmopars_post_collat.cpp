// The first step after the parse: the parsed collateral becomes its working
// state (group tree, pools named by formulas, XRS fractions, subset groups,
// clustering), and a mega pool deal's tranche takes the pool's size.
#include <cmath>
#include <cstring>

#include "engine/cmoclust.h"
#include "engine/cmogroup.h"
#include "parser/cmodefine.h"
#include "parser/cmolex.h"
#include "parser/cmopars_collat.h"
#include "parser/cmopars_post.h"

namespace {

constexpr uint64_t FEATURE_CDO_TESTS = 0x100;
constexpr int CATEGORY_WL = 2, ASSET_COMMERCIAL = 9, ASSET_FRANCHISE = 11;
constexpr int POOL_PSEUDO = 13;
constexpr double UNSET_REPORTED = 8888888.0;

CMO__GROUP *group_no(CMO *cmop, int no) {
  if (cmop->cmo_vgroupp && no >= 0 && no <= cmop->cmo_max_groupno && cmop->cmo_vgroupp[no])
    return cmop->cmo_vgroupp[no];
  return cm_group_errdieno(cmop, no);
}

void process_asset_expr_n_hash_info(CMO *cmop) {
  // The balance-scaling check of asset formulas comes with the loan-data layer.
  if (cmop->cmo_asset_expr_n_hash_info > 0)
    cm_not_yet(cmop, "asset formula scaling checks");
  cm_free_asset_expr_n_hash_info(cmop);
}

// The steps of the loan-data layer that this deal would need.
void process_loan_data(CMO *cmop) {
  const OCMOMISC_ALTERCOLLAT *altc = cmop->cmo_altercollatp;
  const int ignore = cmop->cmo_alteroptp ? cmop->cmo_alteroptp->alto_ignore_descriptive_info : 0;
  const int asset = cmop->cmo_vasset_types ? cmop->cmo_vasset_types[0] : -1;
  if (!(altc && altc->altc_use_raw_opinfo == 1) && !(ignore & 2) && cmop->cmo_deal_category == CATEGORY_WL &&
      (asset == ASSET_COMMERCIAL || asset == ASSET_FRANCHISE))
    cm_not_yet(cmop, "loan data derived from loan attributes");
  if (cmop->cmo_deal_has_feature & FEATURE_CDO_TESTS)
    cm_not_yet(cmop, "CDO tests");
  if (altc && altc->altc_loanattr_info == 1 && !(ignore & 1))
    cm_not_yet(cmop, "loan attribute translation");
  if (ignore & 1)
    return;
  if (cmop->cmo_deal_market_category > 0 && strcmp(cmo_deal_market_category_list[cmop->cmo_deal_market_category],
                                                   "CDO_CLO") == 0 &&
      ((altc && (altc->altc_use_supp_data & 1)) || !(ignore & 0x40)))
    cm_not_yet(cmop, "supplemental loan data");
  if (altc && (altc->altc_use_supp_data & 2))
    cm_not_yet(cmop, "supplemental loan data");
}

// Pools that formulas name by loan id are never merged with others.
void mark_pools_named_by_formulas(CMO *cmop) {
  for (int i = 0; i < cmop->cmo_nref_loan_ids; i++) {
    const char *id = cmop->cmo_vref_loan_ids[i];
    for (POOL_INFO *pip = cmop->cmo_mpip; pip && id; pip = pip->pi_next) {
      if (strcmp(pip->pi_pnum, id) != 0)
        continue;
      cm_malloc_piservp(cmop, pip);
      pip->pi_servp->cmpiserv2_flags &= ~0x80u;
      pip->pi_servp->cmpiserv_flags |= 0x10u;
    }
  }
}

void init_collat_definevars_and_subset_groups(CMO *cmop) {
  // The per-period accumulation of collateral DEFINE variables belongs to the group layer.
  if (cmop->cmo_have_collat_definevars)
    cm_not_yet(cmop, "collateral DEFINE variables");
  if (cmop->cmo_n_subset_groups <= 0)
    return;
  for (POOL_INFO *pip = cmop->cmo_mpip; pip; pip = pip->pi_next) {
    if (pip->pi_category == POOL_PSEUDO)
      continue;
    CMO__GROUP *g = group_no(cmop, pip->pi_groupno);
    if (g->group_nsubsetgroups > 0 || g->group_n_ups > 0) {
      if (g->group_is_pseudo)
        cm_fatalf(cmop, "For deal %.200s loan %s could not be marked explicitly with subset group %s",
                  cmop->cmo_dealname, pip->pi_pnum, cm_entity_name(cmop, 1, g->group_groupno));
      cmo_setup_pip_subset_groups(cmop, g, pip, 0, 0);
    }
    if (cmop->cmo_deal_has_n_pnote_assoc_trs > 0 || cmop->cmo_deal_has_fully_assoc_pnote_groups)
      cm_setup_group_pnote_assoc_vtrno(cmop, pip);
  }
  if (!cmop->cmo_deal_has_fully_assoc_pnote_groups)
    return;
  // The first group that lists a tranche is its primary group.
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++) {
    const CMO__GROUP *gp = cmop->cmo_vgroupp[g];
    if (!gp || !gp->group_pnote_assoc_vtrp || gp->group_pnote_assoc_ntrp <= 0)
      continue;
    for (int i = 0; i < gp->group_pnote_assoc_ntrp; i++)
      if (gp->group_pnote_assoc_vtrp[i]->t_pnote_primary_groupno_p1 <= 0)
        gp->group_pnote_assoc_vtrp[i]->t_pnote_primary_groupno_p1 = g + 1;
  }
}

void refresh_group_ym_expire_per(CMO *cmop, CMO__GROUP *g) {
  if (g->group_subset_toptkn)
    return;
  for (int i = 0; i < g->group_nsubgroups; i++) {
    CMO__GROUP *s = group_no(cmop, g->group_vsubgroups[i]);
    if (s->group_is_ground_group)
      continue;
    refresh_group_ym_expire_per(cmop, s);
    if (s->group_ym_expire_per > g->group_ym_expire_per)
      g->group_ym_expire_per = s->group_ym_expire_per;
    if (s->group_lastcdu_ym_expire_per > g->group_lastcdu_ym_expire_per)
      g->group_lastcdu_ym_expire_per = s->group_lastcdu_ym_expire_per;
  }
}

}  // namespace

void cm_QA_disallow_incomplete_xrs_groups_setup(CMO *cmop) {
  if (!cm_checking(cmop, 10))
    return;
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++) {
    CMO__GROUP *gp = cmop->cmo_vgroupp[g];
    if (!gp)
      continue;
    int k = 0;
    for (int i = 0; i < gp->group_n_xrs; i++)
      k += gp->group_v_xrsp[i]->xrs_subset_groupno > 0;
    if (k > 0 && k != gp->group_n_xrs)
      cm_checkf(cmop, 10, "Group %s has %d XRS bands, but only %d XRS groups defined", cm_longname(gp->group_name),
                gp->group_n_xrs, k);
  }
}

void cm_save_init_max_pools_terms(CMO *cmop, int restore) {
  int *terms[] = {&cmop->cmo_max_pools_lifeterm, &cmop->cmo_max_pools_remterm, &cmop->cmo_max_pools_origterm};
  int *saved[] = {&cmop->cmo_init_max_pools_lifeterm, &cmop->cmo_init_max_pools_remterm,
                  &cmop->cmo_init_max_pools_origterm};
  for (int i = 0; i < 3; i++) {
    if (restore)
      *terms[i] = *saved[i];
    else
      *saved[i] = *terms[i];
  }
}

void cm_adjust_mega_balances(CMO *cmop) {
  if (cmop->cmo_deal_origsize < 12 && cmop->cmo_parsing_what == 2)
    cm_fatalf(cmop, "%s", "Need \"! DEAL SIZE\" in Mega CDU");
  TRANCHE *t = cm_trancheno_to_trp(cmop, 1);
  PAYBLOCK *b = cm_blockno_to_blkp(cmop, 1);
  t->t_origbal = b->pb_orig_bal = cmop->cmo_deal_origsize;
  const double reported = t->t_reported[6];
  const bool has_reported = reported != UNSET_REPORTED;
  t->t_curcoupon = b->pb_coupon = has_reported ? reported : 0;
  t->t_is_pass_thru = 1;
  POOL_INFO *wavg = cmop->cmo_wavg_mpip;
  // An unset coupon is not compared with the collateral.
  if (wavg && has_reported && cm_checking(cmop, 20) && std::fabs(reported - wavg->pi_netcoupon) > 0.001)
    cm_checkf(cmop, 20, "Mega/Giant %s has reported coupon (%.4f) != collateral WAVG net coupon (%.4f)",
              cmop->cmo_dealname, reported, wavg->pi_netcoupon);
  if (cmop->cmo_deal_is_wavg_mega)
    cm_not_yet(cmop, "floating mega pool coupons");
  DAYCOUNT *&dc = b->pb_cdi_stages.pbs_intrate.ir_daycountp;
  cmo_free_daycountp(cmop, &dc);
  const DAYCOUNT *from = wavg && wavg->pi_servp ? wavg->pi_servp->cmpiserv_daycountp : nullptr;
  dc = from ? cm_cpymalloc_daycount(cmop, from) : nullptr;
  b->pb_init_daycount_method = dc ? dc->dc_method : 0;
}

void cm_pars_process_collat_info(CMO *cmop) {
  process_asset_expr_n_hash_info(cmop);
  if (cmop->cmo_xinfo.xi_deal_use_pnote_main_as_collat == 1)
    cm_use_pnote_main_as_collat(cmop);
  if (cmop->cmo_deal_has_feature & FEATURE_CDO_TESTS)
    cm_not_yet(cmop, "CDO tests");
  process_loan_data(cmop);
  cm_finalize_groups(cmop);
  mark_pools_named_by_formulas(cmop);
  if (cmop->cmo_max_expno > 0 || cmop->cmo_expense_list)
    cm_not_yet(cmop, "expenses");
  if (cmop->cmo_xrs_status & 1) {
    cm_calc_all_xrs_fracs(cmop);
    if (cmop->cmo_allow_set_grp_addlcf[0])
      cm_QA_disallow_incomplete_xrs_groups_setup(cmop);
  }
  if (cmop->cmo_have_collat_definevars || cmop->cmo_n_subset_groups > 0)
    init_collat_definevars_and_subset_groups(cmop);
  if (cmop->cmo_vgroupp && cmop->cmo_vgroupp[0] && cmop->cmo_vgroupp[0]->group_ym_expire_per > cmop->cmo_collatper)
    refresh_group_ym_expire_per(cmop, cmop->cmo_vgroupp[0]);
  if (cmop->cmo_alterusep && cmop->cmo_alterusep->altu_parse_control_fcn)
    cm_not_yet(cmop, "parse-control callbacks");
  cm_cluster_collat(cmop, cmop->cmo_mode, 1);
  cm_save_init_max_pools_terms(cmop, 0);
  cm_validate_collat_list(cmop);
  const bool n_units_used = (cmop->cmo_deal_use_coll_feature & 0x8000) || (cmop->cmo_deal_use_loan_feature & 1);
  if (n_units_used && !(cmop->cmo_coll_has_feature & 1) && !cmop->cmo_pars_skip_collat && cm_checking(cmop, 1))
    cm_checkf(cmop, 1, "%s", "COLL(\"N_UNITS\") or LOAN(\"N_UNITS\") used but collat has no assets with N_UNITS");
  if (cmop->cmo_is_exploded_pool)
    cm_adjust_mega_balances(cmop);
  if (cmop->cmo_deal_has_swap_assets)
    cm_not_yet(cmop, "swap assets");
}

// Clustering after the parse: the groups' weighted-average pools, the
// deal's load mode and the state every collateral run starts from.
#include "deal/cmoerr.h"
#include "engine/cmoclust.h"
#include "engine/mbs.h"

namespace {

constexpr uint64_t kOrdinaryPoolLines = 4;
constexpr uint64_t kInformationOnly = 0x20;
constexpr char kTypicalRules = 66;  // option letter B

CMO__GROUP *group0(CMO *cmop) {
  CMO__GROUP *g = cmop->cmo_vgroupp ? cmop->cmo_vgroupp[0] : nullptr;
  return g ? g : cm_group_errdieno(cmop, 0);
}

// Collateral made only of child-deal tranches is never clustered.
bool qualifies(const CMO *cmop) {
  return !cmop->cmo_coll_has_cmo || (cmop->cmo_coll_has_feature & kOrdinaryPoolLines);
}

// Information-only collateral is scaled up to the deal's balance.
void upsize_information_only(CMO *cmop) {
  POOL_INFO *w = cmop->cmo_wavg_mpip;
  if (!(cmop->cmo_deal_has_feature & kInformationOnly) || cmop->cmo_trading_accuracy_not_required != kTypicalRules ||
      !w || w->pi_curbal < 5e-4 || !(cmop->cmo_deal_curbal > w->pi_curbal))
    return;
  const double factor = cmop->cmo_deal_curbal / w->pi_curbal;
  for (POOL_INFO *pip = cmop->cmo_mpip; pip; pip = pip->pi_next) {
    pip->pi_origbal *= factor;
    pip->pi_curbal *= factor;
  }
  if (w != cmop->cmo_mpip) {
    w->pi_origbal *= factor;
    w->pi_curbal *= factor;
  }
}

}  // namespace

void cm_setup_optimal_clusterp(CMO *, CLUSTER *clusterp) {
  clusterp->cluster_with_amort_sched = 1;
  clusterp->cluster_ngrossrates = 1;
  clusterp->cluster_nremterms = 1;
  clusterp->cluster_nwalas = 9999;
  clusterp->cluster_nnetrates = 9999;
  clusterp->cluster_pct_detail = 1;
  clusterp->cluster_vremterms = nullptr;
  clusterp->cluster_vgrossrates = nullptr;
}

int cm_plain_collat_deal(CMO *cmop) {
  const CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
  if (cmop->cmo_deal_with_losses || !(cmop->cmo_coll_has_feature & kOrdinaryPoolLines) ||
      top->cmo_has_child_skipped_by_override_asset_parse_fcn)
    return 0;
  if (cmop->cmo_have_bv_method || cmop->cmo_is_mbspool || cmop->cmo_has_prepay_symbol ||
      cmop->cmo_coll_gross_rate_used || cmop->cmo_have_collat_definevars || cmop->cmo_with_historical_collat ||
      cmop->cmo_coll_has_arm || cmop->cmo_coll_has_piserv_info || cmop->cmo_npips_reinv_collat > 0)
    return 0;
  // The pools' own tests need the clustering machinery's amortisation test.
  if (cmop->cmo_mpip)
    cm_not_yet(cmop, "the optimal pool list");
  return 1;
}

void cm_set_req_loandata_clustering_flags(CMO *cmop) { cm_not_yet(cmop, "loan-data items"); }

void cm_make_opt_mpip(CMO *cmop) {
  if (!cmop->cmo_mpip) {
    cm_free_opt_mpip(cmop);
    return;
  }
  cm_not_yet(cmop, "the optimal pool list");
}

void cm_cluster_collat(CMO *cmop, int cluster_mode, int make_wavg_pips) {
  const bool clustering =
      cluster_mode >= 0 && !(cmop->cmo_collat_did_cluster_mode == 7 && !cmop->cmo_did_propagate_pass_thru);
  if (cmop->cmo_clusterp && cmop->cmo_clusterp->cluster_user_fcn)
    cm_not_yet(cmop, "cluster callbacks");
  cmop->cmo_preptype = 0;
  if (cmop->cmo_n_req_loandata > 0)
    cm_set_req_loandata_clustering_flags(cmop);
  if (make_wavg_pips)
    cm_make_wavg_pips(cmop, nullptr, nullptr);
  upsize_information_only(cmop);
  CMO__GROUP *g0 = group0(cmop);
  if (cmop->cmo_wavg_mpip)
    cm_pi_to_mbs_more(cmop, cmop->cmo_wavg_mpip, &g0->group_mb, 0);

  if (clustering) {
    cm_free_opt_mpip(cmop);
    cmop->cmo_do_optimize_allpool_cfspeed = 0;
    switch (cluster_mode) {
      case 0:
      case 1:
      case 4:
      case 5:
        if (cmop->cmo_alteroptp && cmop->cmo_alteroptp->alto_optimize_allpool_cfspeed && cm_plain_collat_deal(cmop))
          cmop->cmo_do_optimize_allpool_cfspeed = 1;
        break;
      case 2:
      case 3:
      case 6:
      case 7:
        if (qualifies(cmop) && (cluster_mode != 6 || cm_plain_collat_deal(cmop))) {
          char feature[32];
          snprintf(feature, sizeof feature, "clustering mode %d", cluster_mode);
          cm_not_yet(cmop, feature);
        }
        break;
      default:
        if (cm_checking(cmop, 1))
          cm_errdie_checking(cmop, 1, "CM_CLUSTER_COLLAT: bad cluster_mode");
        break;
    }
  }
  cm_setup_start_collat_remterms(cmop);
  cm_set_init_group_info(cmop);
}

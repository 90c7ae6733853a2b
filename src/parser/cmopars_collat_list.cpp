// The collateral list as a whole: paid-down pools leave it (one stays per
// group), representative lines of other deals' tranches, the fraction of a
// child deal its parent holds, and the rules of COMPONENT groups.
#include <cstdio>
#include <cstring>
#include <vector>

#include "deal/cmoerr.h"
#include "parser/cmopars_collat.h"

namespace {

constexpr int CATEGORY_EQUITY = 10;
constexpr int CFTYPE_CHILD_DEAL = 32, CFTYPE_CASH = 42, CFTYPE_SWAP = 46;
constexpr int AGENCY_USER = 5, AGENCY_CDS = 91, AGENCY_CPS = 92, AGENCY_TRS = 93;
constexpr int LOAN_DRAWS_INACTIVE_WITH_ZERO_BAL = 4;
constexpr unsigned COLL_FEATURE_REREMIC_REPLINES = 512;
constexpr int CATEGORY_HIYLD = 5, CATEGORY_REF = 7;
constexpr int DEAL_CATEGORY_WL = 2, ASSET_TYPE_CLN = 19, ASSET_TYPE_CDO = 20;
constexpr int MAX_PARENT_PIPS = 100;
constexpr unsigned char COMPONENT_GROUP = 4;
constexpr int DEAL_HAS_COMPONENT_GROUPS = 2;

enum GroupState { NONE_SEEN = 0, FIRST_PAID_DOWN = 1, KEPT_MUST_GO = 2, FIRST_LIVE = 3 };

// A loan inside its draw period can still draw, whatever its factor.
bool can_still_draw(const CMO *cmop, const POOL_INFO *pip) {
  const LOANATTR *la = pip->pi_loanattrp;
  const CMO_PISERV_INFO *s = pip->pi_servp;
  if ((cmop->cmo_settings_bitflag & LOAN_DRAWS_INACTIVE_WITH_ZERO_BAL) || !la || pip->pi_wala_raw >= la->loanattr_draw_term)
    return false;
  if (!(la->loanattr_max_draw > 0) && !(s && s->cmpiserv_expr_maxdraw))
    return false;
  return !(s && s->cmpiserv_rmlp);
}

bool paid_down(const CMO *cmop, const POOL_INFO *pip) {
  if (pip->pi_factors[0] != 0 || can_still_draw(cmop, pip) || pip->pi_category == CATEGORY_EQUITY)
    return false;
  const int cf = pip->pi_cftype, a = pip->pi_agency;
  if (cf == CFTYPE_CHILD_DEAL || cf == CFTYPE_CASH || cf == CFTYPE_SWAP)
    return false;
  if (a == AGENCY_USER || a == AGENCY_CDS || a == AGENCY_CPS || a == AGENCY_TRS)
    return false;
  const CMO_PISERV_INFO *s = pip->pi_servp;
  return !(s && (s->cmpiserv_loan_phases || s->cmpiserv_swap_ref_pip == pip));
}

// The child tranche a parent pool names, or none.
TRANCHE *child_tranche(CMO *cmop, const POOL_INFO *pip) {
  char name[sizeof pip->pi_type];
  snprintf(name, sizeof name, "%s", pip->pi_type);
  return get_tranche_trp_choice(cmop, name);
}

}  // namespace

void cm_remove_paiddown_collat(CMO *cmop) {
  const int n = cmop->cmo_max_groupno + 1;
  // The work state is the caller's stack; an error passing through frees it.
  std::vector<unsigned char> state((size_t)n, NONE_SEEN);
  std::vector<POOL_INFO *> before_kept((size_t)n, nullptr);
  auto slot = [&](const POOL_INFO *pip) {
    if (pip->pi_groupno < 0 || pip->pi_groupno >= n)
      cm_group_errdieno(cmop, pip->pi_groupno);
    return (size_t)pip->pi_groupno;
  };
  POOL_INFO *prev = nullptr;
  for (POOL_INFO *pip = cmop->cmo_mpip; pip;) {
    const size_t g = slot(pip);
    POOL_INFO *next = pip->pi_next;
    if (paid_down(cmop, pip)) {
      if (state[g] == NONE_SEEN) {
        state[g] = FIRST_PAID_DOWN;
        before_kept[g] = prev;
        prev = pip;
      } else {
        (prev ? prev->pi_next : cmop->cmo_mpip) = next;
        cm_free_pip(cmop, pip);
      }
    } else {
      if (state[g] == NONE_SEEN)
        state[g] = FIRST_LIVE;
      else if (state[g] == FIRST_PAID_DOWN)
        state[g] = KEPT_MUST_GO;
      prev = pip;
    }
    pip = next;
  }
  for (size_t g = 0; g < (size_t)n; g++) {
    if (state[g] != KEPT_MUST_GO)
      continue;
    POOL_INFO *before = before_kept[g];
    POOL_INFO *kept = before ? before->pi_next : cmop->cmo_mpip;
    (before ? before->pi_next : cmop->cmo_mpip) = kept->pi_next;
    for (size_t h = g + 1; h < (size_t)n; h++)
      if (state[h] == KEPT_MUST_GO && before_kept[h] == kept)
        before_kept[h] = before;
    cm_free_pip(cmop, kept);
  }
}

void cm_convert_reremic_replines(CMO *cmop) {
  const OCMOMISC_ALTERUSE *use = cmop->cmo_alterusep;
  const bool overrides = use && use->altu_override_asset_accepted == 1 &&
                         cmop->cmo_deal_category == DEAL_CATEGORY_WL && cmop->cmo_vasset_types &&
                         (cmop->cmo_vasset_types[0] == ASSET_TYPE_CLN || cmop->cmo_vasset_types[0] == ASSET_TYPE_CDO);
  for (POOL_INFO *pip = cmop->cmo_mpip; pip; pip = pip->pi_next) {
    if (pip->pi_explodable)
      continue;
    const PI_INTERNAL *own = cm_pi_own_internal(pip);
    const PI_INTERNAL_UTIL *u = own ? own->piinternal_utilp : nullptr;
    const bool repline = (cmop->cmo_coll_has_feature & COLL_FEATURE_REREMIC_REPLINES) && u &&
                         u->piinternalu_ovrdps_reremic_repline_dealname;
    const bool override_pool =
        overrides && (pip->pi_category == CATEGORY_HIYLD || pip->pi_category == CATEGORY_REF);
    if (!repline && !override_pool)
      continue;
    if (cm_deal_paid_down_by(cmop, cmop->cmo_latest_cdu_date))
      continue;
    cm_not_yet(cmop, "re-REMIC replines");
  }
}

double cm_calc_child_frac_to_parent(CMO *mommy_cmop, CMO *cmop) {
  if (!cmop->cmo_where_is_mommy || !(cmop->cmo_deal_has_pass_thru_tranche || cmop->cmo_is_exploded_pool))
    return 1;
  const bool exploded = cmop->cmo_is_exploded_pool;
  double sum = 0;
  for (DEALREF *ref = mommy_cmop->cmo_dealref_list; ref; ref = ref->dealref_next) {
    if (!ref->dealref_dealname || strcmp(ref->dealref_dealname, cmop->cmo_dealname) != 0)
      continue;
    int n = 0;
    while (n < MAX_PARENT_PIPS && ref->dealref_parent_pips[n])
      n++;
    bool all_io = true, all_pass_thru = true;
    for (int i = 0; i < n; i++) {
      const POOL_INFO *pip = ref->dealref_parent_pips[i];
      if (pip->pi_pctprincipal > 0)
        all_io = false;
      if (!exploded) {
        const TRANCHE *trp = child_tranche(cmop, pip);
        if (!trp || !trp->t_is_pass_thru)
          all_pass_thru = false;
      }
    }
    if (!exploded && !all_pass_thru)
      break;
    for (int i = 0; i < n; i++) {
      const POOL_INFO *pip = ref->dealref_parent_pips[i];
      double bal = pip->pi_origbal;
      if (bal < 0) {
        // USE_ALL: the whole original balance of the named tranche.
        const TRANCHE *trp = child_tranche(cmop, pip);
        if (!trp)
          cm_fatalf(cmop, "Tranche %s not in deal %.200s", pip->pi_type, cmop->cmo_dealname);
        bal = trp->t_origbal;
      }
      sum += (all_io ? pip->pi_pctinterest : pip->pi_pctprincipal) * bal * 0.01;
    }
  }
  return sum > 0 ? sum / cmop->cmo_deal_origsize : 1;
}

void cm_validate_collat_list(CMO *cmop) {
  if (!(cmop->cmo_deal_has_feature & DEAL_HAS_COMPONENT_GROUPS))
    return;
  int ith = 0;
  for (POOL_INFO *pip = cmop->cmo_mpip; pip; pip = pip->pi_next) {
    ith++;
    const int g = pip->pi_groupno;
    CMO__GROUP *grp = g >= 0 && g <= cmop->cmo_max_groupno && cmop->cmo_vgroupp ? cmop->cmo_vgroupp[g] : nullptr;
    if (!grp) {
      cm_group_errdieno(cmop, g);
      continue;
    }
    if (!(grp->group_is_ground_group & COMPONENT_GROUP))
      continue;
    if (grp->group_component_pip && grp->group_component_pip != pip)
      cm_fatalf(cmop, "COMPONENT group can't have more than 1 asset");
    grp->group_component_pip = pip;
    grp->group_component_ith_pool = ith;
  }
}

// Original balances of collateral groups: overrides, the standardized
// ORIG_COLL_BAL value and the balance computed from collateral or blocks.
#include "deal/cmoclock.h"
#include "engine/cmogroup.h"
#include "parser/cmorule.h"

namespace {

constexpr int ORIG_COLL_BAL_TYPE = 22;
constexpr int HMBS_GROUP = 7;

CMO__GROUP *group_at(CMO *cmop, int g) {
  if (g < 0 || g > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[g])
    return cm_group_errdieno(cmop, g);
  return cmop->cmo_vgroupp[g];
}

double own_standardvar(CMO *cmop, int g) {
  for (const STANDARDVAR *sv = cmop->cmo_standardvars; sv; sv = sv->standardvar_next)
    if (sv->standardvar_type == ORIG_COLL_BAL_TYPE && sv->standardvar_grpno == g)
      return sv->standardvar_val;
  return 0;
}

bool any_orig_coll_bal(CMO *cmop) {
  for (const STANDARDVAR *sv = cmop->cmo_standardvars; sv; sv = sv->standardvar_next)
    if (sv->standardvar_type == ORIG_COLL_BAL_TYPE)
      return true;
  return false;
}

}  // namespace

double cm_princ_account_count_as_collat_bal(CMO *cmop, int groupno, int when) {
  const long reinv_end = cmop->cmo_xinfo.xi_reinv_end_date;
  if (!reinv_end)
    return 0;
  const CMO__GROUP *gp = group_at(cmop, groupno);
  if (when == 1)
    return gp->group_init_accounts[2];
  if (when == 4)
    return cmop->cmo_start_paydate <= reinv_end ? gp->group_lastcdu_init_accounts[2] : 0;
  return 0;
}

double cm_get_standardvar_orig_coll_bal(CMO *cmop, int groupno, TRANCHE *trp) {
  (void)trp;
  double v = own_standardvar(cmop, groupno);
  if (v != 0 || !any_orig_coll_bal(cmop))
    return v;
  const CMO__GROUP *gp = group_at(cmop, groupno);
  if (gp->group_subset_toptkn)
    return v;
  double sum = 0;
  for (int i = 0; i < gp->group_nsubgroups; i++) {
    const int s = gp->group_vsubgroups[i];
    const CMO__GROUP *sg = group_at(cmop, s);
    if (sg->group_is_pure_io && !gp->group_is_pure_io)
      continue;
    const double x = cm_get_standardvar_orig_coll_bal(cmop, s, nullptr);
    if (x == 0)
      return 0;
    sum += x;
  }
  return sum;
}

double cm_calc_group_orig_bal(CMO *cmop, int groupno) {
  const CMO__GROUP *gp = group_at(cmop, groupno);
  if (cmop->cmo_dskio_include_collat)
    if (const TRANCHE *t = cm_groupno_to_collat_trp(cmop, groupno))
      if (t->t_origbal > 0)
        return t->t_origbal;
  const double sv = cm_get_standardvar_orig_coll_bal(cmop, groupno, nullptr);
  if (sv > 0)
    return sv;
  if (gp->group_is_pseudo == HMBS_GROUP) {
    const double d = cm_get_deal_intrinsic_origbal(cmop);
    if (d > 0)
      return d;
  }
  if (const POOL_INFO *w = gp->group_collat_wavg) {
    const double v = (cmop->cmo_parsing_what == 1 ? w->pi_curbal : w->pi_origbal) +
                     cm_princ_account_count_as_collat_bal(cmop, groupno, 1);
    if (v > 0)
      return v;
  }
  return cm_get_blkbal(cmop, 1, groupno, 0);
}

double cm_group_orig_bal(CMO *cmop, int groupno) {
  const CMO__GROUP *gp = group_at(cmop, groupno);
  double v = gp->group_origbal;
  if (cmop->cmo_with_historical_collat) {
    if (gp->group_override_origbal_set)
      v = gp->group_override_origbal;
    else if (gp->group_override_origbal > 0 && cm_checking(cmop, 0))
      cm_errdie_checking(cmop, 0,
                         "INTERNAL ERROR: group_override_origbal > 0 but corresponding flag group_override_origbal_set "
                         "is FALSE");
  }
  return v > 0 ? v : cm_calc_group_orig_bal(cmop, groupno);
}

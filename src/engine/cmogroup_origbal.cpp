// Original balances of collateral groups: overrides, the standardized
// ORIG_COLL_BAL value and the balance computed from collateral or blocks.
#include <cmath>
#include <cstdio>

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

void cmo_validate_standardvar_orig_coll_bal(CMO *cmop, STANDARDVAR *standardvarp, int groupno, TRANCHE *trp) {
  (void)trp;
  constexpr int PORTSTR_INFO_ONLY = 27;
  constexpr int DEFINE_CONSTANT = 4;
  constexpr int ORIG_COLL_BAL_TOLERANCE = 14;
  if ((cmop->cmo_mode != 0 && cmop->cmo_mode != 5) || cmop->cmo_where_is_mommy ||
      (cmop->cmo_single_tranche_only && cmop->cmo_deal_has_independent_groups) ||
      cmop->cmo_to_ocmo_deal_paid_down_date || (cmop->cmo_altercollatp && cmop->cmo_altercollatp->altc_prepricing_reremic))
    return;
  for (const OCMO_DEALPORTSTR_DECODE *p = cmop->cmo_deal_portfolio_str_decode; p; p = p->dealportstr_next)
    if (p->dealportstr_type == PORTSTR_INFO_ONLY)
      return;
  const CMO__GROUP *gp = group_at(cmop, groupno);
  const POOL_INFO *w = gp->group_collat_wavg ? gp->group_collat_wavg : groupno == 0 ? cmop->cmo_wavg_mpip : nullptr;
  const double val = standardvarp ? standardvarp->standardvar_val : 0;
  if (val <= 0) {
    if (!cmop->cmo_real_collat_in_cdi || cmop->cmo_coll_has_cmo || cmop->cmo_pars_skip_collat == 1 ||
        gp->group_is_pseudo == 1 || gp->group_is_pseudo == 2 || gp->group_is_pseudo == 3)
      return;
    const bool recent = cmop->cmo_xinfo.xi_cdi_ctrlno
                            ? cmop->cmo_cdi_create_date > 20060801
                            : cmop->cmo_deal_settle_date > (cmop->cmo_cdi_is_encrypted ? 20000430L : 19980430L);
    if (recent && w && std::abs(w->pi_origbal - w->pi_curbal) > 1.01 && cm_checking(cmop, 12))
      cm_checkf(cmop, 12, "Deal requires the cdi to have construct DEFINE STANDARDIZE ORIG_COLL_BAL for group #%d %s (set to %.2f)",
                groupno, cm_longname(const_cast<char *>(gp->group_name)), w->pi_curbal);
    return;
  }
  const int k = standardvarp->standardvar_symvarno;
  const SYMVAR *sym = cmop->cmo_symvar_list && k >= 0 && k < cmop->cmo_n_symvars ? cmop->cmo_symvar_list[k] : nullptr;
  if (sym && sym->symvar_definevarp && sym->symvar_definevarp->definevar_type != DEFINE_CONSTANT && cm_checking(cmop, 12))
    cm_checkf(cmop, 12, "ORIG_COLL_BAL standardized variable %s must be declared as constant",
              standardvarp->standardvar_name ? standardvarp->standardvar_name : "");
  if (cmop->cmo_applied_pars_topdeal_only)
    return;
  const int g = standardvarp->standardvar_grpno;
  const CMO__GROUP *vg = group_at(cmop, g);
  const POOL_INFO *vw = vg->group_collat_wavg ? vg->group_collat_wavg : g == 0 ? cmop->cmo_wavg_mpip : nullptr;
  double V = vw ? vw->pi_curbal : 0;
  if (vw && vw->pi_pctprincipal != 0 && vw->pi_pctprincipal != 100)
    V *= vw->pi_pctprincipal / 100;
  else if (vw && vw->pi_pctprincipal == 0 && vw->pi_pctinterest != 0 && vw->pi_pctinterest != 100)
    V *= vw->pi_pctinterest / 100;
  const double P = cm_princ_account_count_as_collat_bal(cmop, g, 1);
  V += P;
  const CMO_TOLERANCE *tolp = cmop->cmo_v_tolerancep[ORIG_COLL_BAL_TOLERANCE];
  const double tol = tolp ? cm_tolerance_val(cmop, const_cast<CMO_TOLERANCE *>(tolp), 0)
                          : cmop->cmo_v_tolerance_defvals[ORIG_COLL_BAL_TOLERANCE];
  const CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
  if (std::abs(val - V) <= tol || top->cmo_has_child_skipped_by_override_asset_parse_fcn || !cm_checking(cmop, 12))
    return;
  char name[256];
  if (vg->group_name[0])
    snprintf(name, sizeof name, "%s", cm_longname(const_cast<char *>(vg->group_name)));
  else
    snprintf(name, sizeof name, "%d", g);
  if (P > 0)
    cm_checkf(cmop, 12,
              "Value %.2f in standardvar ORIG_COLL_BAL for group %s does not agree with value %.2f in collat section plus "
              "%.2f in MISCVARS principal account. Difference: %.2f",
              val, name, V - P, P, val - V);
  else
    cm_checkf(cmop, 12,
              "Value %.2f in standardvar ORIG_COLL_BAL for group %s does not agree with value %.2f in collat section. "
              "Difference: %.2f",
              val, name, V, val - V);
}

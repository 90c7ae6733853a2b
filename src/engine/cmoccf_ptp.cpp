// The payment loop's way to the collateral: the collateral period of the
// current payment period, the groups' cumulative losses and the cash pools'
// reinvestment balance of the period; and the working amounts of a
// reverse-mortgage pool rescaled by a recollateralisation.
#include "deal/cmoerr.h"
#include "engine/cmoccf.h"
#include "engine/cmogroup.h"

namespace {

constexpr double NO_OVERRIDE = -1e20;
constexpr int COLL_P_REC_PREVLOSS = 12, COLL_P_LOSS_PREVLIQ = 14;
constexpr int INTSHORT_LOSS = 2;

CMO__GROUP *group_at(CMO *cmop, int groupno) {
  return cmop->cmo_vgroupp && groupno >= 0 && groupno <= cmop->cmo_max_groupno ? cmop->cmo_vgroupp[groupno] : nullptr;
}

double cell(const double *v, int k) { return v && k >= 0 ? v[k] : 0; }

bool defines(CMO *cmop, const char *name) {
  return cmop->cmo_symvar_name_list && cmpclist(name, cmop->cmo_symvar_name_list) >= 0;
}

}  // namespace

int cm_coll_loss_accum_override(CMO *cmop, CMO__GROUP *groupp, double *loc_override, int collatper) {
  *loc_override = 0;
  if (collatper < 0 || collatper > cmop->cmo_max_cf_vectsize + 1)
    return 0;
  if (const double *v = groupp->group_delinq_accum_override; v && v[collatper] != NO_OVERRIDE) {
    *loc_override = v[collatper];
    return 1;
  }
  const bool subset = groupp->group_is_pseudo >= 1 && groupp->group_is_pseudo <= 3;
  if (groupp->group_is_ground_group || subset || groupp->group_nsubgroups <= 0)
    return 0;
  double sum = 0;
  for (int i = 0; i < groupp->group_nsubgroups; i++) {
    CMO__GROUP *sub = group_at(cmop, groupp->group_vsubgroups[i]);
    double x;
    if (!sub || !cm_coll_loss_accum_override(cmop, sub, &x, collatper))
      return 0;
    sum += x;
  }
  *loc_override = sum;
  return 1;
}

int get_collatper(CMO *cmop) {
  const int k = cmop->cmo_collatper = cmop->cmo_curper - cmop->cmo_startper + 1;
  if (cmop->cmo_coll_1calcflow_fcn)
    cm_pmt_to_pmt_collat_cf(cmop);
  if (!cmop->cmo_deal_with_losses && !cmop->cmo_deal_has_grpcash_reinv_pips)
    return k;
  for (int g = 0; g <= cmop->cmo_max_groupno; g++) {
    CMO__GROUP *grp = group_at(cmop, g);
    if (!grp)
      continue;
    if (cmop->cmo_deal_with_losses) {
      double override_val;
      if (cm_coll_loss_accum_override(cmop, grp, &override_val, k - 1))
        grp->group_delinq_accum = override_val;
      cm_update_group_delinq_accum_etc(cmop, grp, 0);
    }
    // The cash pool's reinvestment balance table has its fixed length.
    if (grp->group_cashp && grp->group_cashp->grpcash_reinv_pips_vbalance && k >= 0 && k < CMO_FIXED_VECT_LEN)
      grp->group_cashp->grpcash_reinv_pips_vbalance[k] = 0;
  }
  return k;
}

void cm_update_group_delinq_accum_etc(CMO *cmop, CMO__GROUP *groupp, int reverse) {
  const int k = cmop->cmo_collatper;
  const double s = reverse ? -1.0 : 1.0;
  const MB &mb = groupp->group_mb;
  const double loss = cell(mb.mb_vlossprincipal, k);
  groupp->group_delinq_accum += s * (loss - cell(mb.mb_vrecovprincipal, k));
  groupp->group_delinq_accum += s * cell(mb.mb_vexcess_intloss, k);
  groupp->group_liquidate_accum += s * loss;
  if (mb.mb_vdefaultamt)
    groupp->group_default_accum += s * cell(mb.mb_vdefaultamt, k);
  if (!cmop->cmo_with_historical_collat)
    return;
  if (!defines(cmop, "#_QUENDRA_NO_ACCUM_LPL")) {
    MB *own = &groupp->group_mb;
    const double prevliq = cm_coll_p_misc_mb(cmop, COLL_P_LOSS_PREVLIQ, groupp->group_groupno, 0, own);
    const double prevloss = cm_coll_p_misc_mb(cmop, COLL_P_REC_PREVLOSS, groupp->group_groupno, 0, own);
    groupp->group_delinq_accum += s * (prevliq - prevloss);
  }
  if (defines(cmop, "#_QUENDRA_ACCUM_INTLOSS"))
    if (const INTSHORT *is = groupp->group_vintshortp[INTSHORT_LOSS]; is && is->intshort_vect)
      groupp->group_delinq_accum += s * is->intshort_vect[k];
}

// Stands in for the collateral-period driver until the payment-to-payment
// mode is built.
void cm_pmt_to_pmt_collat_cf(CMO *cmop) { cm_not_yet(cmop, "payment-to-payment mode"); }

void cm_update_pip_by_recollat_fac(CMO *, POOL_INFO *pip, double recollat_fac) {
  if (!pip->pi_servp || !pip->pi_servp->cmpiserv_rmlp)
    return;
  WORK_REVERSE_MORTGAGE_INFO &w = pip->pi_servp->cmpiserv_rmlp->rml_wrml;
  w.wrml_vcur_max_claim_amt[0] *= recollat_fac;
  w.wrml_vcur_max_claim_amt[1] *= recollat_fac;
  for (double *v : {&w.wrml_cur_principal_limit, &w.wrml_vcur_available_loc[0], &w.wrml_vcur_init_available_loc[0]})
    if (*v > 0)
      *v *= recollat_fac;
  for (double *v : {&w.wrml_vcur_available_loc[1], &w.wrml_vcur_init_available_loc[1]})
    if (*v >= 0)
      *v *= recollat_fac;
}

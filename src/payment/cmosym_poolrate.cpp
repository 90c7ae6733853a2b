// The pool's rate and age as the collateral symbols and the collateral
// engine read them, and the scheduled-amortisation symbol set.
#include "payment/cmosym.h"

#include "deal/cmoclock.h"
#include "deal/cmoerr.h"
#include "engine/cmopool.h"
#include "payment/cmosymbl.h"

namespace {

constexpr double kUnset = -1e20;
constexpr int kMissingAge = -999;

CMO *top_deal(CMO *cmop) { return cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop; }

// A self-linked pool of a top deal whose schedule stands in for its child's flows.
bool scheduled_reremic(CMO *cmop, const POOL_INFO *pip) {
  const CMO_PISERV_INFO *s = pip->pi_servp;
  return cm_pi_child_unparsed(pip) && (cmop->cmo_reremic_cfs_special & 2) &&
         !cmop->cmo_where_is_mommy && s && s->cmpiserv_sched_n_vals >= 1;
}

bool override_cf_pool(CMO *cmop, const POOL_INFO *pip) {
  if (!top_deal(cmop)->cmo_has_child_skipped_by_override_asset_parse_fcn)
    return false;
  if (!((cm_pi_has_child_link(pip) && !scheduled_reremic(cmop, pip)) || pip->pi_category == 13))
    return false;
  const char *ip = pip->pi_internalp;
  if (!ip || ip == CMO_PI_INTERNAL_DUMMY_NOT_SETUP || ip == CMO_PI_INTERNAL_DUMMY_SUBSET_GROUPS_SETUP)
    return false;
  const PI_INTERNAL_UTIL *u = ((const PI_INTERNAL *)ip)->piinternal_utilp;
  return u && u->piinternalu_must_use_override_cf;
}

// An unset rate of the pool takes its formula's value, or 0 without one;
// the value is kept in the pool record.
double formula_filled(CMO *cmop, POOL_INFO *pip, double *field, char *formula) {
  if (*field == kUnset) {
    *field = 0;
    if (formula)
      *field = cm_eval_pool_expr_collatper(cmop, pip, nullptr, formula, -1);
  }
  return *field;
}

double parse_mode_rate(CMO *cmop, POOL_INFO *pip, int grossrate, int unmodified) {
  CMO_PISERV_INFO *s = pip->pi_servp;
  auto servfee = [&] { return formula_filled(cmop, pip, &pip->pi_servfee, s ? s->cmpiserv_expr_servfee : nullptr); };
  double rate = formula_filled(cmop, pip, &pip->pi_netcoupon, s ? s->cmpiserv_expr_grossrate : nullptr);
  if (unmodified && s && s->cmpiserv_unmodified_pip && s->cmpiserv_unmodified_pip->pi_netcoupon != kUnset) {
    const POOL_INFO *um = s->cmpiserv_unmodified_pip;
    rate = um->pi_netcoupon + (um->pi_servfee != kUnset ? um->pi_servfee : 0.0) - servfee();
  }
  if (grossrate)
    rate += servfee();
  return rate;
}

double run_mode_rate(CMO *cmop, POOL_INFO *pip, MB *mbp, MBWORK *wp, int grossrate, int unmodified) {
  if (cm_pi_child_cmop(pip) || override_cf_pool(cmop, pip))
    return mbp && mbp->mb_vnetrates ? mbp->mb_vnetrates[wp->w_cur_per] : 0.0;
  const MBWORK_ADDL *a = wp->w_wadp;
  double rate = wp->w_gross_rate_face;
  if (unmodified)
    rate = wp->w_gross_rate_face_um != kUnset ? wp->w_gross_rate_face_um
                                              : wp->w_gross_rate_face + (a ? a->wad_ratemod_reduction_applied : 0.0);
  if (a)
    rate -= a->wad_int_reduce_rate;
  if (rate < 0)
    rate = 0;
  if (!grossrate)
    rate -= wp->w_serv_rate_face;  // after the floor: a net rate may be negative
  return rate;
}

// The first block of the child's tranche named by the pool's type; a
// missing tranche is fatal.
PAYBLOCK *child_first_block(CMO *cmop, CMO *child, POOL_INFO *pip) {
  TRANCHE *trp = get_tranche_trp_choice(child, pip->pi_type);
  if (!trp)
    cm_fatalf(cmop, "Tranche %s not found in child deal %.200s backing deal %.200s", pip->pi_type,
              child->cmo_dealname ? child->cmo_dealname : "", cmop->cmo_dealname ? cmop->cmo_dealname : "");
  return trp->t_binfop ? cm_blockpct_blkp(child, trp->t_binfop) : nullptr;
}

int read_age(int *field) {
  if (*field == kMissingAge)
    *field = 0;
  return *field;
}

}  // namespace

double cm_eval_pool_rate(CMO *cmop, POOL_INFO *pip, MB *mbp, MBWORK *wp, int grossrate, int unmodified) {
  return wp ? run_mode_rate(cmop, pip, mbp, wp, grossrate, unmodified)
            : parse_mode_rate(cmop, pip, grossrate, unmodified);
}

int cm_cur_age_at_pars(CMO *cmop, POOL_INFO *pip) {
  if (CMO *child = cm_pi_child_cmop(pip)) {
    PAYBLOCK *blkp = child_first_block(cmop, child, pip);
    const long paydate = cm_curper_to_deal_paydate(cmop, cmop->cmo_startper - 1);
    const long child_paydate = cm_deal_paydate_to_child_paydate(
        cmop, paydate, child->cmo_dealname, blkp ? blkp->pb_cdi_stages.pbs_paydd : child->cmo_deal_paydd);
    return cm_deal_paydate_to_curper(child, child_paydate);
  }
  if (cm_pi_has_child_link(pip))
    return read_age(&pip->pi_wala_raw);
  const bool by_issue = cmop->cmo_collat_use_bv && pip->pi_coupon_is_wac == 0 &&
                        (!pip->pi_armp || !pip->pi_armp->armi_stepup_info);
  int age = read_age(by_issue ? &pip->pi_age_since_issue : &pip->pi_wala_raw);
  if (pip->pi_gtpm_flag == 4)
    age -= pip->pi_gtpm_term;  // prefunded: the pool starts at the end of its prefunding
  return age;
}

int cm_loansym_scham_type(int loan_sym) {
  switch (loan_sym) {
  case 7:    // SCHAM_CURBAL
  case 8:    // SCHAM_PREVBAL
  case 9:    // SCHAM_PREP_AMT
  case 14:   // SCHAM_SCHEDP
  case 21:   // SCHAM_CURPMT
  case 33:   // SCHAM_PIKAMT
  case 83:   // SURV_FACTOR
  case 84:   // PREV_SURV_FACTOR
  case 145:  // GROSSINT
  case 146:  // SCHAM_GROSSINT
    return 1;
  default:
    return 0;
  }
}

int cm_eval_loan_arm_premod(CMO *, POOL_INFO *, MBWORK *wp, int sym_num, double *loc_result) {
  const MBWORK_ADDL *a = wp ? wp->w_wadp : nullptr;
  if (!a || !a->wad_ratemod_active || (sym_num != 181 && sym_num != 182))
    return 0;
  *loc_result = sym_num == 181 ? a->wad_ratemod_arm_premod_gross_rate_face
                               : a->wad_ratemod_arm_premod_gross_rate_face - a->wad_ratemod_arm_premod_serv_rate_face;
  return 1;
}

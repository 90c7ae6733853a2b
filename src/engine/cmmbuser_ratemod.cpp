// The loan's additional work record, its draw curve, rate modifications of
// the scenario and benefit-program rate reductions.
#include <cmath>
#include <cstring>

#include "deal/cmoerr.h"
#include "engine/cmmbuser.h"
#include "engine/mbs.h"

MBWORK_ADDL *cm_alloc_wadp(CMO *cmop) {
  MBWORK_ADDL *w = orvelsys_alloc_n<MBWORK_ADDL>(1, &cmop->cmo_orvelsys);
  w->wad_trade_surv_fac = 1;
  return w;
}

void cm_setup_w_draw_ppc(CMO *cmop, POOL_INFO *pip, MBWORK *wp, int draw_type) {
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  if (!wp->w_draw_ppcp)
    wp->w_draw_ppcp = orvelsys_alloc_n<W_PPC>(1, sysp);
  W_PPC *draw = wp->w_draw_ppcp;
  if (draw->wppc_type == draw_type)
    return;
  struct Restore {
    MBWORK *wp;
    int8_t type;
    W_PPC *cur;
    ~Restore() {
      wp->w_prp_type = type;
      wp->w_cur_ppcp = cur;
    }
  } restore{wp, wp->w_prp_type, wp->w_cur_ppcp};
  wp->w_cur_ppcp = draw;
  // The draw bit asks the curve conversion for the deal's draw curve.
  wp->w_prp_type = (int8_t)(draw_type | 0x80);
  double unused_rate = 0;
  MBPPC *curve = cmo_ppc_to_mbppc(cmop, pip, nullptr, &wp->w_prp_type, &unused_rate, nullptr);
  if (!curve)
    return;
  if (draw->wppc_ramp)
    orvelsys_free(draw->wppc_ramp, 0, sysp, nullptr);
  draw->wppc_ramp = nullptr;
  cmbs_setup_ppc_prp_type(nullptr, curve, wp, 1);
  // The draw record keeps the ramp it was given.
  draw->wppc_ramp = curve->mbppc_ramp;
  curve->mbppc_ramp = nullptr;
  cm_mbppc_free(cmop, &curve);
}

// The loan-data item of a pool by name, as far as an item's name holds it;
// stands in for the pool's loan-data lookup until that one is built.
static const LOANDATA *pool_loandata(const POOL_INFO *pip, const char *name) {
  constexpr size_t kHeld = sizeof(((LOANDATA *)nullptr)->loandata_name) - 1;
  for (const LOANDATA *d = pip->pi_loanattrp ? pip->pi_loanattrp->loanattr_loandatap : nullptr; d;
       d = d->loandata_next)
    if (!strncmp(d->loandata_name, name, kHeld))
      return d;
  return nullptr;
}

int cm_pool_ratemod_applyto(CMO *, POOL_INFO *pip) {
  const LOANDATA *d = pool_loandata(pip, "MOD_TERMS_UNKNOWN_RATE");
  return d && d->loandata_strval && !strcmp(d->loandata_strval, "Y") ? 1 : 2;
}

static constexpr int8_t kChainEnd = (int8_t)255;

WAD_RATEMOD *cm_setup_wad_ratemod(CMO *cmop, POOL_INFO *pip, MBWORK_ADDL *wadp, WAD_RATEMOD *prev_wadratemodp,
                                  int cur_per, CFASSUM_RATEMOD *cfaratemodp) {
  WAD_RATEMOD *e = prev_wadratemodp ? prev_wadratemodp->wadratemod_next : &wadp->wad_ratemod;
  if (!cfaratemodp) {
    if (e) {
      e->wadratemod_value = -999;
      e->wadratemod_method = kChainEnd;
    }
    return nullptr;
  }
  if (!e) {
    e = orvelsys_alloc_n<WAD_RATEMOD>(1, &cmop->cmo_orvelsys);
    prev_wadratemodp->wadratemod_next = e;
  }
  e->wadratemod_method = (int8_t)cfaratemodp->cfaratemod_method;
  e->wadratemod_ratebasis = (uint8_t)cfaratemodp->cfaratemod_ratebasis;
  e->wadratemod_value = -999;
  if (e->wadratemod_next)
    e->wadratemod_next->wadratemod_method = kChainEnd;
  const int mask = cfaratemodp->cfaratemod_applyto;
  if (cfaratemodp->cfaratemod_nrate > 0 && mask != 0) {
    bool applies = mask == 255;
    if (!applies) {
      if (wadp->wad_ratemod_applyto == 0)
        wadp->wad_ratemod_applyto = cm_pool_ratemod_applyto(cmop, pip);
      applies = (mask & wadp->wad_ratemod_applyto) != 0;
    }
    if (applies)
      e->wadratemod_value =
          cm_mb_user_assum_vect_val(cmop, cfaratemodp->cfaratemod_vrate, cfaratemodp->cfaratemod_nrate, cur_per);
  }
  return e;
}

void cm_recast_for_ratemod(CMO *, MBWORK *wp, double prev_gross_rate_face) {
  double r = prev_gross_rate_face / 1200;
  if (wp->w_non_monthly)
    r *= wp->w_pmt_month_reset;
  double n = mbs_calc_remterm(nullptr, wp->w_cur_bal, r, wp->w_cur_pi);
  if (n <= 0)
    n = 9999;
  if (wp->w_non_monthly)
    n *= wp->w_pmt_month_reset;
  wp->w_cur_pi = cmbs__calc_pi_more(wp, -9999, 0, 0, n);
  wp->w_did_recast_this_per = 1;
}

int cm_update_bp_ratered(CMO *cmop, POOL_INFO *, MBWORK *wp, MBWORK_ADDL *wadp, int cur_age, LOAN_BP_INFO *bpinfop,
                         int *loc_need_ratered_amort_recast) {
  CMOBP **programs = bpinfop ? bpinfop->loanbp_v_benefit_programs : nullptr;
  if (!programs)
    return 0;
  int recast = 0;
  double total = 0;
  for (int i = 0; programs[i]; i++) {
    const CMOBP *bp = programs[i];
    if (bp->cmobp_type != 0 || bp->cmobp_start_nmon > cur_age)
      continue;
    if (bp->cmobp_ppfrac_stdvarp)
      cm_not_yet(cmop, "benefit-program participation variables");
    double part = 1;
    if (bpinfop->loanbp_v_bp_eligibility_fracs)
      part *= bpinfop->loanbp_v_bp_eligibility_fracs[i];
    total += bp->cmobp_amount * part;
    if (bp->cmobp_amort_type == 1)
      recast = 1;
  }
  wadp->wad_bp_ratered_face = total;
  int changed = 0;
  if (std::fabs(total - wadp->wad_bp_ratered_applied) > 1e-8) {
    double change = total - wadp->wad_bp_ratered_applied;
    if (change > wp->w_gross_rate_face)
      change = wp->w_gross_rate_face;
    wp->w_gross_rate_face -= change;
    wadp->wad_bp_ratered_applied += change;
    changed = 1;
  }
  if (loc_need_ratered_amort_recast)
    *loc_need_ratered_amort_recast = recast;
  return changed;
}

void cm_init_cmo_default_ARM_PREMOD_WAC_ratemodp(CMO *cmop) {
  if (cmop->cmo_default_ARM_PREMOD_WAC_ratemodp)
    return;
  CFASSUM_RATEMOD *m = orvelsys_alloc_n<CFASSUM_RATEMOD>(1, &cmop->cmo_orvelsys);
  m->cfaratemod_applyto = 255;
  m->cfaratemod_method = 2;
  m->cfaratemod_ratebasis = 1;
  m->cfaratemod_nrate = 1;
  m->cfaratemod_vrate = orvelsys_alloc_n<double>(2, &cmop->cmo_orvelsys);
  m->cfaratemod_vrate[1] = -998;
  cmop->cmo_default_ARM_PREMOD_WAC_ratemodp = m;
}

// Speeds of a deal tree before a run, the per-pool speed callback, and the
// adapters that show a pool to the caller's pool and collateral callbacks.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "deal/cmocurr.h"
#include "deal/cmoutil.h"
#include "engine/mbs.h"

static constexpr double NO_FORCED_PREPRATE = 9999999.0;
static constexpr int CONTRIB_NEGATIVE = 2;

static bool threads_active(CMO *cmop) {
  return cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active;
}

static CMO *top_of(CMO *cmop) {
  CMO *top = threads_active(cmop) ? cm_thread_get_matriarch_cmop(cmop) : cmop->cmo_where_is_matriarch;
  return top ? top : cmop;
}

/* ---------------------------------------------------------------- */
/* Speeds of a deal tree                                              */
/* ---------------------------------------------------------------- */

/* The MB takes a speed vector: an MB that owns its vectors keeps a bounded
   copy, any other only points at the given vector. */
static void take_speed_vect(CMO *cmop, MB *mbp, int n_speeds, double *speed_vect) {
  if (!mbp->mb_made_by_cpymalloc_mbp) {
    mbp->mb_vpreprates = speed_vect;
    return;
  }
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  if (!speed_vect) {
    if (mbp->mb_vpreprates)
      orvelsys_free(mbp->mb_vpreprates, 0, sysp, nullptr);
    mbp->mb_vpreprates = nullptr;
    return;
  }
  const int deal_cells = cmop->cmo_max_cf_vectsize + CMO_VECT_PAD;
  // The MB is shared by the deals of a tree, whose horizons differ: its own
  // vectors hold its horizon, and a child's longer horizon must not write
  // past them. The loan calculator reads no speed beyond the MB's horizon.
  const int mb_cells = mbp->mb_alloc_max_cf_vectsize > 0 ? mbp->mb_alloc_max_cf_vectsize + CMO_VECT_PAD : deal_cells;
  if (!mbp->mb_vpreprates)
    mbp->mb_vpreprates = (double *)orvelsys_sizemalloc_exact(
        (int64_t)std::max(deal_cells, mb_cells) * (int64_t)sizeof(double), sysp, nullptr);
  const int n = std::min({n_speeds + 1, deal_cells, mb_cells});
  if (n > 0)
    memcpy(mbp->mb_vpreprates, speed_vect, (size_t)n * sizeof(double));
}

namespace {
struct SpeedArgs {
  int speed_type;
  int n_speeds;
  double *speed_vect;
  CMO_ISPEED_FCN ispeed_fcn;
};
}  // namespace

static void set_deal_speeds(CMO *cmop, const SpeedArgs &a) {
  cmop->cmo_preptype = (char)a.speed_type;
  if (MB *mbp = threads_active(cmop) ? cm_thread_get_pool_mbp(cmop) : cmop->cmo_pool_mbp) {
    mbp->mb_npreprates = a.n_speeds;
    take_speed_vect(cmop, mbp, a.n_speeds, a.speed_vect);
  }
  cmop->cmo_forced_forward_preprate = NO_FORCED_PREPRATE;
  cmop->cmo_ispeed_fcn = a.ispeed_fcn;
}

// Marks the levels that a walk of the speeds owns.
static const char ispeeds_walk = 0;

static void ispeeds_visit(CMO *cmop, void *argp) {
  set_deal_speeds(cmop, *(const SpeedArgs *)argp);
}

void cmo_ispeeds(CMO *cmop, int speed_type, int n_speeds, double *speed_vect, CMO_ISPEED_FCN ispeed_fcn) {
  SpeedArgs a{speed_type, n_speeds, speed_vect, ispeed_fcn};
  if (top_of(cmop)->cmo_disallow_traverse_dealtree) {
    set_deal_speeds(cmop, a);
    return;
  }
  cm_traverse_dealtree(cmop, &ispeeds_walk, 1, ispeeds_visit, &a);
}

/* ---------------------------------------------------------------- */
/* The per-pool speed callback and the effective-collar search        */
/* ---------------------------------------------------------------- */

void cm_free_collars_controlp(CMO *cmop, CMO_COLLARS_CONTROL **loc_controlp) {
  CMO_COLLARS_CONTROL *ctl = loc_controlp ? *loc_controlp : nullptr;
  if (!ctl)
    return;
  *loc_controlp = nullptr;
  if (ctl->collars_vspeeds) {
    // The search's vector does not outlive the search.
    OCMO *ocmop = cmop->cmo_assoc_ocmop;
    if (ocmop && ocmop->ocmo_cfassum.cfa_vspeeds == ctl->collars_vspeeds) {
      ocmop->ocmo_cfassum.cfa_vspeeds = nullptr;
      ocmop->ocmo_cfassum.cfa_n_speeds = 0;
    }
    orvelsys_free(ctl->collars_vspeeds, 0, &cmop->cmo_orvelsys, nullptr);
  }
  orvelsys_free(ctl, 0, &cmop->cmo_orvelsys, nullptr);
}

/* A speed vector of the assumption that holds at least `cells` entries and
   that the library owns. The caller's vector holds cfa_n_speeds + 1 entries
   and is never written past them: the speeds move to the search's own
   vector. A working copy owns its vector and grows it in place. */
static double *owned_speeds(CMO *top, CMO_COLLARS_CONTROL *ctl, CFASSUM *cfa, bool callers, int cells) {
  ORVELSYS *sysp = &top->cmo_orvelsys;
  const int have = cfa->cfa_vspeeds ? std::max(cfa->cfa_n_speeds + 1, 0) : 0;
  const int64_t bytes = (int64_t)cells * (int64_t)sizeof(double);
  if (!callers) {
    cfa->cfa_vspeeds =
        (double *)orvelsys_realloc(cfa->cfa_vspeeds, (int64_t)have * (int64_t)sizeof(double),
                                   std::max(bytes, (int64_t)have * (int64_t)sizeof(double)), sysp, nullptr);
    return cfa->cfa_vspeeds;
  }
  double *from = cfa->cfa_vspeeds;
  const bool from_caller = from != ctl->collars_vspeeds;
  if (ctl->collars_n_alloc < cells) {
    ctl->collars_vspeeds = (double *)orvelsys_realloc(
        ctl->collars_vspeeds, (int64_t)ctl->collars_n_alloc * (int64_t)sizeof(double), bytes, sysp, nullptr);
    ctl->collars_n_alloc = cells;
  }
  if (from_caller && have > 0)
    memcpy(ctl->collars_vspeeds, from, (size_t)std::min(have, ctl->collars_n_alloc) * sizeof(double));
  cfa->cfa_vspeeds = ctl->collars_vspeeds;
  return cfa->cfa_vspeeds;
}

/* From the collar start month on, every pool runs at the speed on trial;
   a gap before it repeats the last speed given. */
static void apply_collar_speed(CMO *top, CMO_COLLARS_CONTROL *ctl, CFASSUM *cfa, bool callers) {
  const OCMO_COLLARS_CONTROL *oc = ctl->cmo_ocmo_collars_controlp;
  const int start = std::max(oc ? oc->ocmoclrc_collars_start_month : 1, 0);
  const int n = cfa->cfa_n_speeds;
  if (n >= start && cfa->cfa_vspeeds) {
    for (int i = start; i <= n; i++)
      cfa->cfa_vspeeds[i] = ctl->collars_speed;
    return;
  }
  double *v = owned_speeds(top, ctl, cfa, callers, std::max(n, start) + 1);
  if (n < start) {
    const double last = n >= 0 ? v[n] : 0.0;
    for (int i = std::max(n + 1, 0); i < start; i++)
      v[i] = last;
    v[start] = ctl->collars_speed;
    cfa->cfa_n_speeds = start;
  } else {
    for (int i = start; i <= n; i++)
      v[i] = ctl->collars_speed;
  }
}

void cmo_ipool_speed_fcn(OCMO *ocmop, MB *pool_mbp, int /*agency*/, int ith_pool, POOL_INFO *pip) {
  CMO *deal = pip && pip->pi_ocmop ? pip->pi_ocmop->ocmo_cmop : ocmop->ocmo_cmop;
  ocmo_pool_speed_fcn(ocmop, pip, ith_pool);

  CMO *top = top_of(deal);
  CFASSUM *top_cfa = top->cmo_assoc_ocmop ? &top->cmo_assoc_ocmop->ocmo_cfassum : &ocmop->ocmo_cfassum;
  CFASSUM *cfa = threads_active(deal) || top->cmo_dealtree_has_cmodda_info ? cm_run_cfassump(deal) : top_cfa;
  if (!cfa)
    cfa = top_cfa;

  valid_speed_type(deal, cfa->cfa_speed_type, "OCMO_SPEED_FCN:");
  if (deal->cmo_preptype != (char)cfa->cfa_speed_type)
    deal->cmo_preptype = (char)cfa->cfa_speed_type;

  // The saved copy is shallow: its speeds are the caller's as well.
  if (top->cmo_collars_controlp)
    apply_collar_speed(top, top->cmo_collars_controlp, cfa, cfa == top_cfa || cfa == top->cmo_ocmo_cfassump);

  pool_mbp->mb_preptype = (char)cfa->cfa_speed_type;
  pool_mbp->mb_npreprates = cfa->cfa_n_speeds;
  // The interface record's own speeds reached the MB through cmo_ispeeds.
  if (cfa != top_cfa)
    take_speed_vect(deal, pool_mbp, cfa->cfa_n_speeds, cfa->cfa_vspeeds);

  if (deal->cmo_deal_may_have_prepaypenalty)
    cmoy_set_misc_scenario_info_for_poolcf_prepaypenalty(deal, pip, pool_mbp, cfa);
  if (deal->cmo_deal_with_losses)
    cmoy_set_misc_scenario_info_for_poolcf(deal, pip, pool_mbp, cfa);
  pool_mbp->mb_ppc = cmo_ppc_to_mbppc(deal, pip, pool_mbp->mb_ppc, &pool_mbp->mb_preptype, &pool_mbp->mb_preprate,
                                      pool_mbp->mb_vpreprates);
}

/* ---------------------------------------------------------------- */
/* Pool and collateral cash-flow callbacks                            */
/* ---------------------------------------------------------------- */

static OCMO_CURRENCY *group_currency(CMO *cmop, int groupno) {
  CMO__GROUP *g =
      cmop->cmo_vgroupp && groupno >= 0 && groupno <= cmop->cmo_max_groupno ? cmop->cmo_vgroupp[groupno] : nullptr;
  if (!g)
    g = cm_group_errdieno(cmop, groupno);
  OCMO_CURRENCY *c = g->group_currencyp;
  if (!c || (cmop->cmo_currency_subset_grp_info_only && g->group_subset_toptkn)) {
    c = cmop->cmo_deal_currencyp;
    if (!c)
      cm_deal_currency_errdie(cmop);
  }
  return c;
}

static bool same_currency(const OCMO_CURRENCY *a, const OCMO_CURRENCY *b) {
  if (a == b)
    return true;
  return a->curr_code && b->curr_code && strcmp(a->curr_code, b->curr_code) == 0;
}

void cmo_prepare_pool_cf(OCMO *ocmop, MB *pool_mbp, POOL_INFO *pip, int collatper) {
  CMO *deal = pip && pip->pi_ocmop ? pip->pi_ocmop->ocmo_cmop : ocmop->ocmo_cmop;
  CMO *ideal = ocmop->ocmo_cmop;
  CMOENV *env = threads_active(deal) ? cm_thread_get_cmoenvp(deal) : deal->cmo_cmoenvp;

  // Consecutive periods of one pool only refill the contribution vector.
  if (ideal->cmo_prepare_pool_cf_mbp != pool_mbp) {
    cm_set_loancf_vects_mbp(ocmop, ideal, pool_mbp, env);
    cm_repoint_ocmo_loancf_dynamic_vector(deal, ocmop, pip, pool_mbp);
  }
  if (ideal->cmo_prepare_pool_cf_deal_with_losses != deal->cmo_deal_with_losses) {
    cm_set_deal_with_losses_loancf_vects_mbp(ocmop, deal, pool_mbp, env);
    ideal->cmo_prepare_pool_cf_deal_with_losses = deal->cmo_deal_with_losses;
  }

  ocmop->ocmoloancf_timeseries_actual_remterm = pool_mbp->mb_timeseries_actual_remterm;
  ocmop->ocmoloancf_applyto = deal->cmoloancf_applyto;
  ocmop->ocmoloancf_init_frac = deal->cmoloancf_init_frac;
  double *contrib = deal->cmo_loancf_vcontrib_frac;
  ocmop->ocmoloancf_vcontrib_frac = contrib;
  if (!contrib)
    return;

  FOREX_DATA *rates = nullptr;
  if (deal->cmo_currency_referenced) {
    OCMO_CURRENCY *pool_curr = group_currency(deal, pip ? pip->pi_groupno : 0);
    OCMO_CURRENCY *deal_curr = group_currency(deal, 0);
    if (!same_currency(pool_curr, deal_curr))
      rates = cmo_forex_get_data(deal, nullptr, pool_curr, deal_curr, 0);
  }

  double factor = 1.0;
  if (deal->cmo_deal_has_unusual_contrib_assets) {
    CMO_PISERV_INFO *serv = pip ? pip->pi_servp : nullptr;
    if (serv && serv->cmpiserv_contrib_type != 0)
      factor = serv->cmpiserv_contrib_type == CONTRIB_NEGATIVE ? -1.0 : 0.0;
    if (serv && serv->cmpiserv_loan_currencyp)
      factor *= serv->cmpiserv_currency_swap_rate;
  }

  // The vector has CMO_FIXED_VECT_LEN cells whatever the pool's term says.
  const int last_cell = CMO_FIXED_VECT_LEN - 1;
  const int from = collatper == 0 ? 0 : collatper;
  const int to = collatper == 0 ? std::min<int>(pool_mbp->mb_timeseries_actual_remterm, last_cell) : collatper;
  for (int per = std::max(from, 0); per <= to && per <= last_cell; per++)
    contrib[per] = rates ? factor * cm_forex_exchange_rate_collatper(deal, rates, per) : factor;
}

void cmo_ipool_cf_fcn(OCMO *ocmop, MB *pool_mbp, int ith_pool, POOL_INFO *pip, int collatper) {
  cmo_prepare_pool_cf(ocmop, pool_mbp, pip, collatper);
  ocmo_pool_cf_driver(ocmop, pip, ith_pool, pool_mbp->mb_vprincipal, pool_mbp->mb_vinterest, pool_mbp->mb_vcashflow,
                      pool_mbp->mb_vbalance, collatper);
}

void cmo_icoll_cf_fcn(OCMO *ocmop, MB *coll_mbp, int ith_pool, POOL_INFO *pip, int collatper) {
  ocmo_coll_cf_driver(ocmop, pip, ith_pool, coll_mbp->mb_vprincipal, coll_mbp->mb_vinterest, coll_mbp->mb_vcashflow,
                      coll_mbp->mb_vbalance, collatper);
}

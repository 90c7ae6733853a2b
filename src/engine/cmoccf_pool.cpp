// One pool of a deal over all periods of a whole run: its loan record filled
// from the pool, its flows from the source that serves it, completed and
// added into its collateral groups.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <pthread.h>

#include "deal/cmocallbk.h"
#include "deal/cmoerr.h"
#include "engine/cmmbuser.h"
#include "engine/cmoccf.h"
#include "engine/cmogroup.h"
#include "engine/cmopool.h"
#include "engine/mbs.h"
#include "parser/cmopars_post.h"

namespace {

constexpr signed char CAT_CASH = 9, CAT_PSEUDO = 13, CAT_REVENUE = 14;
constexpr signed char AGENCY_GNMA_CODE = 0, AGENCY_GNM2_CODE = 7;
constexpr double NO_FORCED_PREPRATE = 9999999.0;
constexpr int MBSPOOL_SINGLE_BOND = 6;

bool threads_active(CMO *cmop) { return cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active; }

CMO *tree_top(CMO *cmop) {
  CMO *top = threads_active(cmop) ? cm_thread_get_matriarch_cmop(cmop) : cmop->cmo_where_is_matriarch;
  return top ? top : cmop;
}

OCMO *top_ocmop(CMO *cmop) {
  CMO *top = threads_active(cmop) ? cm_thread_get_matriarch_cmop(cmop) : cmop->cmo_where_is_matriarch;
  return top ? top->cmo_assoc_ocmop : nullptr;
}

CMO__GROUP *pool_group(CMO *cmop, const POOL_INFO *pip) {
  CMO__GROUP *g = cmop->cmo_vgroupp && pip->pi_groupno >= 0 && pip->pi_groupno <= cmop->cmo_max_groupno
                      ? cmop->cmo_vgroupp[pip->pi_groupno]
                      : nullptr;
  return g ? g : cm_group_errdieno(cmop, pip->pi_groupno);
}

// What the call changes on shared records, put back on every way out.
struct PoolCallState {
  CMO *cmop;
  POOL_INFO *pip;
  void *endpad;
  int balloon;
  char *eval_expr_subname;
  bool restore_balloon = false;
  PoolCallState(CMO *c, POOL_INFO *p)
      : cmop(c), pip(p), endpad(p->pi_endpad), balloon(p->pi_balloon), eval_expr_subname(c->cmo_eval_expr_subname) {}
  ~PoolCallState() {
    pip->pi_endpad = endpad;
    if (restore_balloon)
      pip->pi_balloon = balloon;
    cmop->cmo_eval_expr_subname = eval_expr_subname;
    cmop->cmo_running_1pool_cf = 0;
  }
  PoolCallState(const PoolCallState &) = delete;
  PoolCallState &operator=(const PoolCallState &) = delete;
};

// The skipped-group run's settings of the MB, put back after the calculation.
struct SkipGroupSettings {
  MB *mbp = nullptr;
  int8_t preptype = 0;
  int8_t losstype = 0;
  double preprate = 0;
  void take(MB *m) {
    mbp = m;
    preptype = m->mb_preptype;
    losstype = m->mb_losstype;
    preprate = m->mb_preprate;
  }
  ~SkipGroupSettings() {
    if (!mbp)
      return;
    mbp->mb_preptype = preptype;
    mbp->mb_losstype = losstype;
    mbp->mb_preprate = preprate;
  }
};

// A forced forward prepayment rate replaces the pool's rate vector for the
// calculation; the old vector comes back afterwards.
struct ForcedRate {
  CMO *cmop = nullptr;
  MB *mbp = nullptr;
  double *old_vect = nullptr;
  int old_n = 0;
  double *own_vect = nullptr;

  void apply(CMO *c, MB *m) {
    const int cells = c->cmo_max_cf_vectsize + CMO_VECT_PAD;
    const int n = std::max(1, c->cmo_entitled_per - c->cmo_startper + 1);
    ORVELSYS *sys = &c->cmo_orvelsys;
    if (!c->cmo_tmp_pool_mb_vpreprates)
      c->cmo_tmp_pool_mb_vpreprates = orvelsys_alloc_n<double>(cells, sys);
    double *v = c->cmo_tmp_pool_mb_vpreprates;
    // The scratch vector holds cmo_max_cf_vectsize + 21 cells: a rate past
    // them could never be read by the run anyway.
    const int last = std::min(n, cells - 1);
    for (int i = 0; i < last; i++)
      v[i] = m->mb_vpreprates ? m->mb_vpreprates[std::min(i, std::max(m->mb_npreprates, 0))] : m->mb_preprate;
    v[last] = c->cmo_forced_forward_preprate;
    cmop = c;
    mbp = m;
    old_vect = m->mb_vpreprates;
    old_n = m->mb_npreprates;
    if (m->mb_made_by_cpymalloc_mbp) {
      own_vect = orvelsys_alloc_n<double>(cells, sys);
      memcpy(own_vect, v, (size_t)std::min(n + 1, cells) * sizeof(double));
      m->mb_vpreprates = own_vect;
    } else {
      m->mb_vpreprates = v;
    }
    m->mb_npreprates = last;
  }
  ~ForcedRate() {
    if (!mbp)
      return;
    mbp->mb_vpreprates = old_vect;
    mbp->mb_npreprates = old_n;
    if (own_vect)
      orvelsys_free(own_vect, 0, &cmop->cmo_orvelsys, nullptr);
  }
};

// The loan record's fill from the pool, with what a calculation needs of it.
void fill_for_calculation(CMO *cmop, POOL_INFO *pip, MB *mbp) {
  mbp->mb_recalcflows = 1;
  cmop->cmo_running_1pool_cf = 1;
  mbp->mb_nnetrates = 0;
  if (pip->pi_armp)
    cmo_pi_to_mbs_arm(cmop, pip, mbp, 1, 0);
  mbp->mb_ym_nflags = 0;
  if (pip->pi_ymp)
    cm_pi_to_mbs_ym(cmop, pip, mbp);
}

int start_count(CMO *cmop, const POOL_INFO *pip) {
  const bool bv = cmop->cmo_collat_use_bv && !pip->pi_coupon_is_wac && !(pip->pi_armp && pip->pi_armp->armi_stepup_info);
  return bv ? pip->pi_bvremterm : pip->pi_remterm;
}

// The caller's per-pool speed callback.
void call_speed_fcn(CMO *cmop, CMO_ISPEED_FCN ispeed_fcn, int ith_pool, POOL_INFO *pip, MB *mbp) {
  OCMO *first = cmop->cmo_use_class_pvcf == 2 ? (OCMO *)cmop : top_ocmop(cmop);
  cm_user_callbk(cmop, [&] { ispeed_fcn(first, mbp, pip->pi_agency, ith_pool, pip); });
}

// The caller's override of a pool's cash flows; the count it leaves.
int call_force_pool_cf(CMO *cmop, int ith_pool, POOL_INFO *pip, MB *mbp, int n_coups) {
  mbp->mb_vbalance[0] = pip->pi_curbal;
  mbp->mb_timeseries_actual_remterm = (int16_t)n_coups;
  OCMO_POOL_CF_FCN fcn = cmop->cmo_force_pool_cashflows_fcn;
  cm_user_callbk(cmop, [&] {
    fcn(top_ocmop(cmop), pip, ith_pool, mbp->mb_vprincipal, mbp->mb_vinterest, mbp->mb_vcashflow, mbp->mb_vbalance,
        cmop->cmo_collat_curmonth);
  });
  return mbp->mb_timeseries_actual_remterm;
}

// The loan calculator over the pool's periods.
int run_loan(CMO *cmop, POOL_INFO *pip, MB *mbp) {
  cmop->cmo_temp_schedcf_mbp_ok = 0;
  cmop->cmo_save_ym_discrate = 0;
  mbp->mb_warning_cleanup_balance = 0;
  const int advancing = mbp->mb_PI_advanced & ~0x40;
  if (advancing == 7 || advancing == 8)
    cm_set_group_delinq_on_default_used(cmop, pip);
  int to = cmop->cmo_with_historical_collat ? cmop->cmo_lastper : cmop->cmo_max_cf_vectsize + 1;
  // The caller's trim ends the pool's periods as well.
  if (const int trim = cmop->cmo_trim_by_max_months_in_deal_cf_per; trim > 0 && trim < to)
    to = trim;
  const int r = cmbs__calcflows_limited(mbp, to, to);
  int count = r;
  if (r == -3) {
    // A period the calculator could not compute: the pool's flows are not
    // complete, which must not pass as a pool without flows.
    if (cm_checking(cmop, 1))
      cm_checkf(cmop, 1, "Deal %.200s Pool %.200s: loan cash flows could not be computed", cmop->cmo_dealname,
                pip->pi_pnum);
    count = 0;
  } else if (r < 0) {
    count = 0;
  }
  if (cm_checking(cmop, 12) && mbp->mb_warning_cleanup_balance > 0.01)
    cm_checkf(cmop, 12, "Deal %.200s Pool %.200s does not pay down. Balance left at maturity = %.2f",
              cmop->cmo_dealname, pip->pi_pnum, mbp->mb_warning_cleanup_balance);
  return count;
}

// The caller's loan-progress callback; 1 when it asks to stop.
bool report_progress(CMO *cmop, int ith_pool, POOL_INFO *pip) {
  CMO *top = tree_top(cmop);
  if (cmop->cmo_poolscf_parent_cmop || !top->cmo_loan_progress_fcn || cmop->cmo_use_class_pvcf == 2)
    return false;
  CMO_LOAN_PROGRESS_FCN fcn = top->cmo_loan_progress_fcn;
  int r = 0;
  const int is_top = cmop->cmo_where_is_mommy ? 0 : 1;
  const int pv = cmop->cmo_use_class_pvcf && cmop->cmo_current_include_prepaypenalty > 3 ? 1 : 0;
  cm_user_callbk(cmop, [&] { r = fcn(cmop->cmo_assoc_ocmop, pip, 1, ith_pool, is_top, pv, 0, 0); });
  return r != 0;
}

}  // namespace

int cmo_collat_cf_1pool(CMO *cmop, CMO_ISPEED_FCN ispeed_fcn, int ith_pool, POOL_INFO *pip, MB *pool_mbp,
                        int do_calc_cashflows, int prev_max_ncoups) {
  // 1 - 3. Balance and shares.
  if (!pool_mbp->mb_vbalance || !pool_mbp->mb_vprincipal || !pool_mbp->mb_vinterest || !pool_mbp->mb_vcashflow)
    cm_fatalf(cmop, "CMO_COLLAT_CF_1POOL: pool record of deal %.200s has no cash-flow vectors", cmop->cmo_dealname);
  pip->pi_curbal = pip->pi_origbal != 0 || pip->pi_category == CAT_CASH ? pip->pi_factors[0] * pip->pi_origbal
                                                                         : pip->pi_factors[0];
  CM_POOLCF_AFTER run{};
  run.ith_pool = ith_pool;
  run.pool_mbp = run.shifted_mbp = pool_mbp;
  if (pip->pi_category == CAT_PSEUDO) {
    run.prn_frac = run.int_frac = 1;
  } else {
    run.prn_frac = 0.01 * pip->pi_pctprincipal;
    run.int_frac = 0.01 * pip->pi_pctinterest;
    run.pure_io = run.prn_frac <= 0;
  }
  // 4, 5.
  PoolCallState state(cmop, pip);
  run.skip_group = cm_need_run_100smm_for_skip_group(cmop, pip, &run.pure_io);
  if (run.skip_group) {
    pip->pi_endpad = nullptr;
    pip->pi_balloon = 0;
    state.restore_balloon = true;
  }
  // 6. A child tranche that runs from its saved schedule.
  bool saved_schedule = false;
  if (cm_pi_has_child_link(pip) && (cmop->cmo_reremic_cfs_special & 2) && !cmop->cmo_where_is_mommy && pip->pi_servp &&
      pip->pi_servp->cmpiserv_sched_n_vals > 0) {
    pip->pi_endpad = (void *)pip->pi_pnum;  // the unparsed-child marker: no child runs
    saved_schedule = true;
    if (cmop->cmo_force_pool_cashflows_fcn)
      cm_fatalf(cmop, "cfa_reremic_cfs_special=OCMORCFS_USE_SAVED_SCHEDULED mode is incompatible with "
                      "ocmo_override_pool_cf_fcn");
  }
  // 7 - 10.
  int n_coups = start_count(cmop, pip);
  if (pip->pi_ymp && pip->pi_ymp->ym_vymval_in_points_units)
    std::fill_n(pip->pi_ymp->ym_vymval_in_points_units, cmop->cmo_max_cf_vectsize + CMO_VECT_PAD, 0.0);
  cm_cleanup_mb_1per(cmop, pool_mbp, 0);
  if (cmop->cmo_deal_with_pool_to_coll_shift)
    cm_not_yet(cmop, "the pool-period shift");
  cm_pi_to_mbs_more(cmop, pip, pool_mbp, 1);
  if (pool_mbp->mb_sm_mbp)
    cm_cleanup_mb_1per(cmop, pool_mbp->mb_sm_mbp, 0);
  // 11.
  if (saved_schedule)
    cm_not_yet(cmop, "saved child schedules");
  // 12, 13.
  const bool paid_down = cm_deal_paid_down_by(cmop, cmop->cmo_latest_cdu_date);
  if (paid_down)
    n_coups = 0;
  if (cmop->cmo_collat_cf_suspend_forecast)
    cm_not_yet(cmop, "suspension");

  bool reached_groups = false;
  // 14. Sources, in order.
  if (do_calc_cashflows && !paid_down) {
    cm_init_pipoolcf_info(cmop, pip);
    CMO *top = tree_top(cmop);
    const PI_INTERNAL *in = cm_pi_own_internal(pip);
    const bool override_pool = top->cmo_has_child_skipped_by_override_asset_parse_fcn && cm_pi_child_unparsed(pip) &&
                               !saved_schedule && in && in->piinternal_utilp &&
                               in->piinternal_utilp->piinternalu_must_use_override_cf;
    bool calculated = true;
    if (pip->pi_category == CAT_PSEUDO) {
      // straight to the steps after the calculation
    } else if (cm_pi_child_cmop(pip) || override_pool) {
      cm_not_yet(cmop, "child and override pools");
    } else if (cmop->cmo_force_pool_cashflows_fcn) {
      n_coups = call_force_pool_cf(cmop, ith_pool, pip, pool_mbp, n_coups);
    } else if (pip->pi_curbal <= 0) {
      if (pip->pi_curbal > -0.01) {
        n_coups = 0;
        pool_mbp->mb_timeseries_actual_remterm = 0;
        calculated = false;
      } else {
        n_coups = 1;
        cm_cleanup_mb_1per(cmop, pool_mbp, 0);
        cm_cleanup_mb_1per(cmop, pool_mbp, 1);
        pool_mbp->mb_vbalance[0] = pip->pi_curbal;
        pool_mbp->mb_vprincipal[1] = pool_mbp->mb_vcashflow[1] = pip->pi_curbal;
        pool_mbp->mb_timeseries_actual_remterm = 1;
      }
    } else {
      // 6. The calculation.
      const bool is_bond = pip->pi_pibondp != nullptr;
      if ((cmop->cmo_deal_use_coll_feature & 0x10000) && !is_bond && pip->pi_category != CAT_REVENUE &&
          pip->pi_category != CAT_CASH)
        cmo_calc_start_sched_cf_wals_vect(cmop, pip);
      fill_for_calculation(cmop, pip, pool_mbp);
      SkipGroupSettings skip;
      if (run.skip_group) {
        skip.take(pool_mbp);
        pool_mbp->mb_preptype = 1;
        pool_mbp->mb_preprate = 100;
        pool_mbp->mb_losstype = 0;
        if (run.pure_io)
          pool_mbp->mb_pctprincipal = 0;
      } else if (ispeed_fcn && !is_bond && pip->pi_category != CAT_REVENUE && pip->pi_curbal > 0) {
        call_speed_fcn(cmop, ispeed_fcn, ith_pool, pip, pool_mbp);
        if (cmop->cmo_collat_use_bv_switchable) {
          n_coups = start_count(cmop, pip);
          cm_pi_to_mbs_more(cmop, pip, pool_mbp, 1);
          fill_for_calculation(cmop, pip, pool_mbp);
        }
        if (!pool_mbp->mb_user_1per_fcn) {
          int setup = 0;
          cm_check_to_setup_mb_user_1per_fcn(cmop, pip, pool_mbp, &setup);
        }
      }
      ForcedRate forced;
      if (!run.skip_group && cmop->cmo_forced_forward_preprate != NO_FORCED_PREPRATE)
        forced.apply(cmop, pool_mbp);
      if (!run.skip_group) {
        const CFASSUM *cfa = cm_mb_user_cfassump(cmop);
        if (pip->pi_balloon > 0 || (cfa && cfa->cfa_apply_contracted_balloon_extensions))
          cm_not_yet(cmop, "balloon extensions");
      }
      // 7. The source of the flows.
      if (cmop->cmo_is_mbspool == MBSPOOL_SINGLE_BOND)
        cm_not_yet(cmop, "single-bond deals");
      else if (pip->pi_category == CAT_CASH)
        n_coups = cm_cash_calcflows(cmop, pip, pool_mbp);
      else
        n_coups = run_loan(cmop, pip, pool_mbp);
      // 8. The vectors end the run.
      if (n_coups >= cmop->cmo_max_cf_vectsize + 1) {
        if (cm_checking(cmop, 1))
          cm_checkf(cmop, 1, "Internal error: Deal %.200s Pool %.200s CF goes beyond max_cf_vectsize %d ",
                    cmop->cmo_dealname, pip->pi_pnum, cmop->cmo_max_cf_vectsize);
        n_coups = cmop->cmo_max_cf_vectsize;
      }
      // 9.
      if (pip->pi_factors[3] >= 0.0005)
        cm_schedfactor_poolcf(cmop, pip, run.shifted_mbp);
      // 10. The guards put the rates and settings back.
    }
    if (calculated) {
      // After the calculation.
      run.n_coups = n_coups;
      cm_poolcf_after_calc(cmop, pip, &run);
      n_coups = run.n_coups;
      if (cmop->cmo_with_historical_collat) {
        const int at = cmop->cmo_lastper - cmop->cmo_startper + 1;
        pip->pi_curbal = at >= 0 && at <= n_coups ? run.shifted_mbp->mb_vbalance[at] : 0;
      }
      if (cmop->cmo_dbginfop && cmop->cmo_dbginfop->dbg_on && cmop->cmo_dbginfop->dbg_daughter_deal_cfs)
        cm_not_yet(cmop, "debug lines of underlying cash flows");
      if (cmop->cmo_has_prepay_symbol)
        cm_poolcf_keep_prepay_symbol_bals(cmop, pip, &run);
      pip->pi_endpad = state.endpad;
      const int override_flag = cm_pi_child_cmop(pip) ? 1 : 0;
      cm_pool_to_coll(cmop, n_coups, pip, run.shifted_mbp, pool_mbp, 1, override_flag, prev_max_ncoups);
      reached_groups = true;
      cm_poolcf_termin_handover(cmop, pip, &run);
    }
  }
  (void)reached_groups;
  // End.
  pip->pi_endpad = state.endpad;
  if (state.restore_balloon)
    pip->pi_balloon = state.balloon;
  if (report_progress(cmop, ith_pool, pip))
    return -1;
  return n_coups;
}

void cm_schedfactor_poolcf(CMO *, POOL_INFO *pip, MB *mbp) {
  if (pip->pi_agency != AGENCY_GNMA_CODE && pip->pi_agency != AGENCY_GNM2_CODE)
    return;
  const double bal_add = pip->pi_origbal * (pip->pi_factors[0] - pip->pi_factors[3]);
  const double prin_add = 0.01 * pip->pi_pctprincipal * bal_add;
  const double int_add = 0.01 * pip->pi_pctinterest * (pip->pi_netcoupon * bal_add / 1200);
  mbp->mb_vinterest[1] += int_add;
  if (mbp->mb_voptimalinterest)
    mbp->mb_voptimalinterest[1] += int_add;
  if (mbp->mb_voptimalinterest_um)
    mbp->mb_voptimalinterest_um[1] += int_add;
  mbp->mb_vprincipal[1] += prin_add;
  mbp->mb_vcashflow[1] += prin_add + int_add;
  mbp->mb_vbalance[0] += bal_add;
}

int cm_need_run_100smm_for_skip_group(CMO *cmop, POOL_INFO *pip, int *loc_pure_io) {
  if (!cmop->cmo_cf_run_for_independent_groups)
    return 0;
  const CMO__GROUP *g = pool_group(cmop, pip);
  if (g->group_skip_calc_cfs != 2)
    return 0;
  if (loc_pure_io && g->group_is_pure_io)
    *loc_pure_io = 1;
  return 1;
}

void cm_set_group_delinq_on_default_used(CMO *cmop, POOL_INFO *pip) {
  pool_group(cmop, pip)->group_delinq_on_default_used = 1;
  if (!cmop->cmo_n_subset_groups)
    return;
  const PI_INTERNAL *in = cm_pi_own_internal(pip);
  const PI_SUBSETG *s = in ? in->piinternal_subsetgp : nullptr;
  if (!s)
    cm_not_yet(cmop, "subset-group membership of pools");
  for (int i = 1; s->pisubsetg_vsubsetgroups && i <= s->pisubsetg_nsubsetgroups; i++) {
    const int g = s->pisubsetg_vsubsetgroups[i];
    if (cmop->cmo_vgroupp && g >= 0 && g <= cmop->cmo_max_groupno && cmop->cmo_vgroupp[g])
      cmop->cmo_vgroupp[g]->group_delinq_on_default_used = 1;
    else
      cm_group_errdieno(cmop, g);
  }
}

void cm_zero_deal_vcurbal(CMO *cmop) {
  // A run without maximum vector size may run past the fixed table.
  const int need = std::max(CMO_FIXED_VECT_LEN, cmop->cmo_max_cf_vectsize + CMO_VECT_PAD);
  if (cmop->cmo_deal_vcurbal && cmop->cmo_deal_n_vcurbal < need) {
    orvelsys_free(cmop->cmo_deal_vcurbal, 0, &cmop->cmo_orvelsys, nullptr);
    cmop->cmo_deal_vcurbal = nullptr;
  }
  if (!cmop->cmo_deal_vcurbal) {
    cmop->cmo_deal_vcurbal = orvelsys_alloc_n<double>(need, &cmop->cmo_orvelsys);
    cmop->cmo_deal_n_vcurbal = need;
    return;
  }
  std::fill_n(cmop->cmo_deal_vcurbal, cmop->cmo_deal_n_vcurbal, 0.0);
}

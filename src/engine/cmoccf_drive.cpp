// The whole-run collateral driver: every pool of a deal over all periods into
// its groups before the payment loop starts, then the group tree and the
// run's final length.
#include <algorithm>
#include <cassert>

#include "deal/cmocallbk.h"
#include "deal/cmoerr.h"
#include "engine/cmoccf.h"
#include "engine/cmoclust.h"
#include "engine/cmogroup.h"

namespace {

constexpr signed char CAT_PSEUDO = 13;

bool threads_active(CMO *cmop) { return cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active; }

OCMO *top_ocmop(CMO *cmop) {
  CMO *top = threads_active(cmop) ? cm_thread_get_matriarch_cmop(cmop) : cmop->cmo_where_is_matriarch;
  return top ? top->cmo_assoc_ocmop : nullptr;
}

CMO__GROUP *group0(CMO *cmop) {
  CMO__GROUP *g = cmop->cmo_vgroupp && cmop->cmo_max_groupno >= 0 ? cmop->cmo_vgroupp[0] : nullptr;
  return g ? g : cm_group_errdieno(cmop, 0);
}

// The caller's collateral callback with group 0's flows.
void call_coll_cashflows_fcn(CMO *cmop) {
  CMO_POOL_CF_FCN fcn = cmop->cmo_coll_cashflows_fcn;
  if (!fcn)
    return;
  MB *mbp = &group0(cmop)->group_mb;
  cm_user_callbk(cmop, [&] { fcn(top_ocmop(cmop), mbp, 0, cmop->cmo_wavg_mpip, 0); });
}

// A worker thread's error, raised again in the driver's thread.
void check_worker_error(CMO *cmop) {
  if (cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_errdie_raised)
    cm_not_yet(cmop, "threads");
}

// The run's pools: the deal's list, or the optimal one where it may serve.
POOL_INFO *pool_list(CMO *cmop) {
  if (!cmop->cmo_do_optimize_allpool_cfspeed || (cmop->cmo_deal_use_coll_feature & 0x10000))
    return cmop->cmo_mpip;
  cmop->cmo_do_optimize_allpool_cfspeed = 3;
  if (!cm_plain_prep_scen(cmop))
    return cmop->cmo_mpip;
  cm_make_opt_mpip(cmop);
  if (!cmop->cmo_opt_mpip) {
    cmop->cmo_do_optimize_allpool_cfspeed = 0;
    return cmop->cmo_mpip;
  }
  cmop->cmo_do_optimize_allpool_cfspeed = 2;
  return cmop->cmo_opt_mpip;
}

}  // namespace

int cmo_collat_cf(CMO *cmop, CMO_ISPEED_FCN ispeed_fcn, int do_calc_cashflows) {
  // 1.
  cmop->cmo_running_1pool_cf = 0;
  assert(1 == do_calc_cashflows);
  // 2. A deal that pays its tranches without collateral.
  if (cmop->cmo_pay_tranches_skip_collat)
    return cmop->cmo_ncoups;
  // 3. The caller supplies group 0's flows.
  if (cmop->cmo_coll_cashflows_forced > 0) {
    if (cmop->cmo_coll_cashflows_fcn)
      call_coll_cashflows_fcn(cmop);
    else
      group0(cmop);
    cm_refresh_group_tree(cmop, 1, cmop->cmo_ncoups + 1, nullptr, nullptr, nullptr);
    cm_set_group_skip_calc_cfs(cmop, 0);
    return cmop->cmo_ncoups;
  }
  // 4. The previous run's collateral goes.
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++)
    if (CMO__GROUP *grp = cmop->cmo_vgroupp[g])
      cm_cleanup_grp(cmop, grp, cmop->cmo_max_cf_vectsize + 1);
  if (cmop->cmo_have_collat_definevars)
    cm_not_yet(cmop, "collateral DEFINE variables");
  if (cmop->cmo_definevar_loanval_anchor)
    cm_free_loanval_list(cmop, nullptr, -1);
  if (cmop->cmo_vexpenses)
    std::fill_n(cmop->cmo_vexpenses, cmop->cmo_max_cf_vectsize + 1, 0.0);
  // 5. In payment-to-payment mode the pools are only set up.
  if (cmop->cmo_coll_1calcflow_fcn)
    do_calc_cashflows = 0;
  // 6.
  POOL_INFO *pools = pool_list(cmop);
  // 7, 8.
  check_worker_error(cmop);
  if (cmop->cmo_poolscf_parent_cmop || cmop->cmo_poolscf_list ||
      (cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active == 2))
    cm_not_yet(cmop, "threads");
  if (cmop->cmo_coll_has_cmo)
    cm_not_yet(cmop, "child and override pools");

  // 9. The pools in turn, under the driver's trap: an error passes on
  // outward, or ends in the deal's error callback without a trap.
  int max_ncoups = 0;
  const int code = CMO_SETUP_LONGJMP(cmop, [&] {
    MB *mbp = threads_active(cmop) ? cm_thread_get_pool_mbp(cmop) : cmop->cmo_pool_mbp;
    int ith_pool = 0;
    for (POOL_INFO *pip = pools; pip; pip = pip->pi_next) {
      const int n = cmo_collat_cf_1pool(cmop, ispeed_fcn, ++ith_pool, pip, mbp, do_calc_cashflows, max_ncoups);
      if (pip->pi_category != CAT_PSEUDO)
        max_ncoups = std::max(max_ncoups, n);
    }
  });
  if (code)
    CMO_LONGJMP(cmop, code);
  // 10.
  check_worker_error(cmop);

  // 12.
  if (do_calc_cashflows) {
    if (cmop->cmo_coll_has_student_loans)
      cm_not_yet(cmop, "student loans");
    cm_refresh_group_tree(cmop, 1, max_ncoups + 1, nullptr, nullptr, nullptr);
  }
  // 13. Pools that outlive the run lengthen it.
  if (!cmop->cmo_with_historical_collat) {
    if (max_ncoups > cmop->cmo_orig_ncoups)
      cm_adjust_lastper_remterms(cmop, max_ncoups - cmop->cmo_orig_ncoups);
    if (cmop->cmo_max_payrulemos != 1 || cmop->cmo_deal_has_non_monthly_blk)
      if (const int ext = cm_calc_nonmonthly_remterm_ext(cmop, cmop->cmo_lastper, 0); ext > 0)
        cm_adjust_lastper_remterms(cmop, ext);
  }
  // 14.
  cmop->cmo_ncoups = cmop->cmo_remterm;
  if (cmop->cmo_collat_use_bv_switchable)
    cmop->cmo_ncoups = std::max(cmop->cmo_ncoups, cmop->cmo_bvremterm);
  else if (cmop->cmo_collat_use_bv)
    cmop->cmo_ncoups = cmop->cmo_bvremterm;
  // 15.
  if (do_calc_cashflows)
    call_coll_cashflows_fcn(cmop);
  return cmop->cmo_ncoups;
}

void cm_init_child_known_cf(CMO *top_cmop, CMO *) { cm_not_yet(top_cmop, "child deals"); }

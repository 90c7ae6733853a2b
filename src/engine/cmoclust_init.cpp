// The state every collateral run starts from: pool counts and starting
// terms of the deal, and each group's period-0 amounts from its pools.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "deal/cmoerr.h"
#include "engine/cmoclust.h"
#include "engine/cmogroup.h"
#include "engine/cmopool.h"
#include "engine/mbs.h"
#include "parser/cmodefine.h"
#include "parser/cmolex.h"

namespace {

constexpr signed char kCash = 9, kEquity = 10, kPseudo = 13;
constexpr int kRemicCftype = 32;

ORVELSYS *sys_of(CMO *cmop) { return &cmop->cmo_orvelsys; }

bool threads_active(const CMO *cmop) { return cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active; }

MB *working_mb(CMO *cmop) { return threads_active(cmop) ? cm_thread_get_pool_mbp(cmop) : cmop->cmo_pool_mbp; }


CMO__GROUP *group_of(CMO *cmop, int groupno) {
  CMO__GROUP *g = groupno >= 0 && groupno <= cmop->cmo_max_groupno && cmop->cmo_vgroupp
                      ? cmop->cmo_vgroupp[groupno]
                      : nullptr;
  return g ? g : cm_group_errdieno(cmop, groupno);
}

double current_balance(const POOL_INFO *pip) {
  return pip->pi_origbal != 0 || pip->pi_category == kCash ? pip->pi_factors[0] * pip->pi_origbal
                                                           : pip->pi_factors[0];
}

bool live_pool(CMO *cmop, const POOL_INFO *pip) {
  if (std::fabs(current_balance(pip)) >= 5e-4 || pip->pi_category == kEquity ||
      (pip->pi_cftype == kRemicCftype && pip->pi_gtpm_init_coup != -1e-10))
    return true;
  // A draw loan inside its draw period still draws.
  const LOANATTR *la = pip->pi_loanattrp;
  const CMO_PISERV_INFO *s = pip->pi_servp;
  return !(cmop->cmo_settings_bitflag & 4) && la && pip->pi_wala_raw < la->loanattr_draw_term &&
         (la->loanattr_max_draw > 0 || (s && s->cmpiserv_expr_maxdraw)) && !(s && s->cmpiserv_rmlp);
}

PI_INTERNAL_UTIL *utility(const POOL_INFO *pip) {
  const char *ip = pip->pi_internalp;
  if (!ip || ip == CMO_PI_INTERNAL_DUMMY_NOT_SETUP || ip == CMO_PI_INTERNAL_DUMMY_SUBSET_GROUPS_SETUP)
    return nullptr;
  return ((PI_INTERNAL *)ip)->piinternal_utilp;
}

void free_notional(CMO *cmop, MB *mbp) {
  if (mbp->mb_vnotionalbal)
    orvelsys_free(mbp->mb_vnotionalbal, 0, sys_of(cmop), nullptr);
  mbp->mb_vnotionalbal = nullptr;
}

void set0(double *v, double value) {
  if (v)
    v[0] = value;
}

// An index the group's rates depend on; a number the deal does not know
// yet may be an extended index that grows the deal's table.
void add_index_dep(CMO *cmop, CMO__GROUP *g, int index, const char *subname) {
  if (index < 0)
    return;
  if (index > cmop->cmo_max_n_index_info && cmop->cmo_cmoenvp &&
      cmop->cmo_max_n_index_info < cmop->cmo_cmoenvp->cmoenv_max_n_index_name)
    cm_fill_deal_extended_index_info(cmop);
  if (index > cmop->cmo_max_n_index_info)
    return;
  const int before = g->group_n_index_deps;
  cmo_add_int_to_vector(cmop, index, &g->group_v_index_deps, &g->group_n_index_deps, 4);
  if (g->group_n_index_deps == before)
    return;
  auto **names = orvelsys_alloc_n<char *>(g->group_n_index_deps, sys_of(cmop));
  if (g->group_v_index_deps_subnames) {
    memcpy(names, g->group_v_index_deps_subnames, sizeof(char *) * before);
    orvelsys_free(g->group_v_index_deps_subnames, 0, sys_of(cmop), nullptr);
  }
  for (int i = before; i < g->group_n_index_deps; i++)
    names[i] = subname ? orvelsys_cpymalloc(subname, sys_of(cmop), nullptr) : nullptr;
  g->group_v_index_deps_subnames = names;
}

// The coupons of the pass-through check: the pool's, and its child
// tranche's (the pool's own without a child).
struct FirstCoupon {
  bool set = false;
  double pool_coupon = 0, tranche_coupon = 0;
  const char *pnum = "", *type = "";
};

void check_pass_through(CMO *cmop, POOL_INFO *pip, FirstCoupon &first) {
  const char *deal = cmop->cmo_dealname ? cmop->cmo_dealname : "";
  if (pip->pi_armp) {
    if (!cmop->cmo_is_exploded_pool && cm_checking(cmop, 1))
      cm_checkf(cmop, 1, "For deal %.200s collateral has ARM pool - deal can't have a PASS_THRU tranche ", deal);
    return;
  }
  if (!(pip->pi_factors[0] > 0 && pip->pi_pctinterest > 0) || cmop->cmo_deal_is_wavg_mega || cm_pi_child_unparsed(pip))
    return;
  const double pool_coupon = pip->pi_netcoupon * pip->pi_pctinterest / 100;
  double tranche_coupon = pool_coupon;
  if (CMO *child = cm_pi_child_cmop(pip)) {
    // A type that names no tranche of the child leaves the pool unchecked.
    const int trno = get_tranche_int_choice(child, pip->pi_type);
    if (trno < 0 || trno > child->cmo_ntranches || !child->cmo_vtranches || !child->cmo_vtranches[trno])
      return;
    tranche_coupon = child->cmo_vtranches[trno]->t_curcoupon;
  }
  if (!first.set) {
    first = {true, pool_coupon, tranche_coupon, pip->pi_pnum, pip->pi_type};
    return;
  }
  if (tranche_coupon != first.tranche_coupon) {
    const double diff = (first.tranche_coupon - tranche_coupon) * pip->pi_origbal / 1200;
    if (std::fabs(diff) >= 5e-5 && tranche_coupon != 0 && first.tranche_coupon != 0 && cm_checking(cmop, 1))
      cm_checkf(cmop, 1,
                "For deal %.200s collateral coupon is not homogeneous for re-remic collateral: %s,%s %.4f (differs "
                "from first child %s,%s %.4f) - deal can't have a PASS_THRU tranches",
                deal, pip->pi_pnum, pip->pi_type, tranche_coupon, first.pnum, first.type, first.tranche_coupon);
  } else if (pool_coupon != first.pool_coupon) {
    const double diff = (first.pool_coupon - pool_coupon) * pip->pi_origbal / 1200;
    if (std::fabs(diff) >= 5e-5 && cm_checking(cmop, 1))
      cm_checkf(cmop, 1,
                "For deal %.200s collateral coupon is not homogeneous for FIX RATE pool: %s, %.4f (differs from "
                "first pool %s, %.4f) - deal can't have a PASS_THRU tranches or be a mega pool",
                deal, pip->pi_pnum, pool_coupon, first.pnum, first.pool_coupon);
  }
}

void fill_loan_record(CMO *cmop, POOL_INFO *pip, MB *mbp) {
  cm_pi_to_mbs_more(cmop, pip, mbp, 0);
  if (pip->pi_armp)
    cmo_pi_to_mbs_arm(cmop, pip, mbp, 1, 0);
}

}  // namespace

/* ---- one pool ---- */

void cm_set_init_pool_info(CMO *cmop, POOL_INFO *pip, MB *pool_mbp) {
  CMO__GROUP *g = group_of(cmop, pip->pi_groupno);
  const double balance = current_balance(pip);
  CMO_PISERV_INFO *s = pip->pi_servp;
  pool_mbp->mb_vbalance[0] = balance * pip->pi_pctprincipal * 0.01;
  set0(pool_mbp->mb_vperforming_bal, s && s->cmpiserv_non_performing ? 0.0 : pool_mbp->mb_vbalance[0]);
  pool_mbp->mb_vprincipal[0] = 0;
  set0(pool_mbp->mb_vunrealized_writedownaccum, 0);
  set0(pool_mbp->mb_vpikcurbal, 0);

  bool pure_io = false;
  if (cm_pi_child_cmop(pip))
    cm_not_yet(cmop, "child-deal pools");
  if (cm_pi_child_unparsed(pip)) {
    pure_io = g->group_is_pure_io != 0;
    if (const PI_INTERNAL_UTIL *u = utility(pip)) {
      set0(pool_mbp->mb_vunrealized_writedownaccum, u->piinternalu_unrealized_writedownaccum);
      set0(pool_mbp->mb_vpikcurbal, u->piinternalu_pikcurbal);
    }
  }
  if (pool_mbp->mb_vpikcurbal && pool_mbp->mb_vpikcurbal[0] == 0 && s && s->cmpiserv_pikp && live_pool(cmop, pip))
    cm_not_yet(cmop, "pay-in-kind start balances");

  if (pure_io || pip->pi_pctprincipal < 1e-10) {
    if (!pool_mbp->mb_vnotionalbal)
      pool_mbp->mb_vnotionalbal = orvelsys_alloc_n<double>(pool_mbp->mb_alloc_max_cf_vectsize + 21, sys_of(cmop));
    pool_mbp->mb_vnotionalbal[0] = balance * pip->pi_pctinterest * 0.01;
  } else if (g->group_is_pure_io && pip->pi_category != kPseudo && pip->pi_category != kCash &&
             cmop->cmo_pars_skip_collat != 1) {
    g->group_is_pure_io = 0;  // also when the check's error ends the call
    if (cm_checking(cmop, 1)) {
      const char *name = cm_entity_name(cmop, CM_ENTITY_GROUP, g->group_groupno);
      if (cm_pi_has_child_link(pip))
        cm_checkf(cmop, 1, " %s is INTEREST_ONLY, but child's tranche %s,%s is not", name, pip->pi_pnum, pip->pi_type);
      else
        cm_checkf(cmop, 1, " %s is INTEREST_ONLY, but loan %s is not", name, pip->pi_pnum);
    }
  }
  if (s && s->cmpiserv_stlp)
    cm_not_yet(cmop, "student-loan pools");
}

/* ---- starting terms and counts ---- */

void cm_check_cmo_coll_flags(CMO *cmop, POOL_INFO *pip) {
  struct Check {
    bool has;
    char *flag;
    const char *msg;
  } checks[] = {
      {pip->pi_armp != nullptr, &cmop->cmo_coll_has_arm, "Internal error - bad cmo_coll_has_arm flag !"},
      {pip->pi_servp != nullptr, &cmop->cmo_coll_has_piserv_info,
       "Internal error - bad cmo_coll_has_piserv_info flag !"},
      {cm_pi_child_cmop(pip) != nullptr, &cmop->cmo_coll_has_cmo, "Internal error - bad cmo_coll_has_cmo flag !"},
      {pip->pi_component_loan != 0, &cmop->cmo_deal_has_component_loan,
       "Internal error -  bad cmo_deal_has_component_loan flag !"},
  };
  for (const Check &k : checks) {
    if (!k.has || *k.flag)
      continue;
    *k.flag = 1;  // set also when the check's error ends the call
    if (cm_checking(cmop, 1))
      cm_errdie_checking(cmop, 1, k.msg);
  }
}

void cm_setup_start_collat_remterms(CMO *cmop) {
  cm_free_v_pocmop(cmop);
  cmop->cmo_start_remterm = cmop->cmo_start_bvremterm = 0;
  cmop->cmo_npools = 0;
  cmop->cmo_total_nonzero_npools = cmop->cmo_is_mbspool ? 1 : cmop->cmo_nonzero_npools;
  cmop->cmo_nonzero_npools = 0;
  if (cmop->cmo_did_run_ocmo_pmt_to_pmt_freeze)
    cmop->cmo_need_realloc_cmostate_for_refreeze = 1;
  const int cap = 1201 - cmop->cmo_startper;
  bool pure_reremics = true;
  CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
  const bool loading = top->cmo_assoc_ocmop && top->cmo_assoc_ocmop->ocmo_step == 0;
  for (POOL_INFO *pip = cmop->cmo_mpip; pip; pip = pip->pi_next) {
    if (!cm_pi_has_child_link(pip) && pip->pi_category != kCash)
      pure_reremics = false;
    if (cm_pi_child_cmop(pip))
      cm_not_yet(cmop, "child-deal pools");
    cmop->cmo_npools++;
    cmop->cmo_last_pip = pip;
    if (pip->pi_factors[0] <= 0 && !live_pool(cmop, pip) && !cm_pi_has_child_link(pip))
      continue;
    cmop->cmo_nonzero_npools++;
    int r = pip->pi_remterm, b = pip->pi_bvremterm;
    if (cmop->cmo_collat_cf_suspend_forecast && pip->pi_category != kCash && !cm_pi_has_child_link(pip)) {
      r += 24;
      b += 24;
    }
    cmop->cmo_start_remterm = std::max(cmop->cmo_start_remterm, std::min(r, cap));
    cmop->cmo_start_bvremterm = std::max(cmop->cmo_start_bvremterm, std::min(b, cap));
    if (!cm_pi_has_child_link(pip) && pip->pi_balloon > 0) {
      cmop->cmo_max_pools_balloonterm = std::max(cmop->cmo_max_pools_balloonterm, pip->pi_balloon);
      int term = pip->pi_balloon - pip->pi_wala_raw >= 2 ? pip->pi_balloon - pip->pi_wala_raw : 1;
      term = std::max(term, pip->pi_balloon - pip->pi_age_since_issue);
      cmop->cmo_max_pools_balloon_remterm = std::max(cmop->cmo_max_pools_balloon_remterm, term);
    }
    if (!cmop->cmo_have_bv_method || cm_pi_has_child_link(pip)) {
      pip->pi_bv_cap = 1;
      pip->pi_bv_factor = 1;
    } else if (pip->pi_bv_factor <= 0 && !pip->pi_bv_factors) {
      cm_not_yet(cmop, "bond-value collateral");
    }
    if (loading)
      cm_check_cmo_coll_flags(cmop, pip);
  }
  if (pure_reremics && cmop->cmo_npools)
    cmop->cmo_collat_is_pure_reremics = 1;
}

/* ---- groups ---- */

void pureio_group_reset_fcn(CMO *cmop, int groupno, int, int) { group_of(cmop, groupno)->group_is_pure_io = 1; }

void pureio_group_collect_fcn(CMO *, CMO__GROUP *groupp, CMO__GROUP *subgroupp, int, int) {
  if (subgroupp->group_is_pure_io == 0)
    groupp->group_is_pure_io = 0;
}

void cm_set_init_group_info(CMO *cmop) {
  if (cmop->cmo_poolscf_parent_cmop)
    return;
  MB *mbp = working_mb(cmop);
  const int ngroups = cmop->cmo_max_groupno;
  auto existing = [&](int no) { return cmop->cmo_vgroupp && no <= ngroups ? cmop->cmo_vgroupp[no] : nullptr; };

  for (int no = 0; no <= ngroups; no++)
    if (CMO__GROUP *g = existing(no)) {
      g->group_is_ground_group &= (unsigned char)~1u;
      if (!cmop->cmo_deal_has_explicit_groups_io_flag)
        g->group_is_pure_io = 1;
      cm_cleanup_grp(cmop, g, 0);
    }
  for (int no = 0; no <= ngroups; no++)
    if (CMO__GROUP *g = existing(no); g && g->group_is_pure_io != 2) {
      // A group without a weighted-average pool pays principal.
      const POOL_INFO *w = g->group_collat_wavg;
      if (!w || w->pi_pctprincipal > 0 || !w->pi_clusterp || !w->pi_clusterp->picluster_is_pure_io)
        g->group_is_pure_io = 0;
    }
  for (int i = 0; i < cmop->cmo_npips_reinv_collat; i++) {
    POOL_INFO *pip = cmop->cmo_vpips_reinv_collat[i];
    pip->pi_ocmop = cmop->cmo_assoc_ocmop;
    CMO__GROUP *g = group_of(cmop, pip->pi_groupno);
    if (cmop->cmo_deal_has_explicit_groups_io_flag)
      cm_set_init_pool_info(cmop, pip, mbp);
    else
      g->group_is_pure_io = 0;
  }
  free_notional(cmop, mbp);

  const bool pass_through_checks =
      (cmop->cmo_deal_has_pass_thru_tranche || cmop->cmo_is_exploded_pool) && !cmop->cmo_is_mbspool;
  FirstCoupon first;
  for (POOL_INFO *pip = cmop->cmo_mpip; pip; pip = pip->pi_next) {
    CMO__GROUP *g = group_of(cmop, pip->pi_groupno);
    if (!g->group_is_pseudo)
      g->group_is_ground_group |= 1;
    if (pip->pi_category == kPseudo)
      continue;
    pip->pi_ocmop = cmop->cmo_assoc_ocmop;
    fill_loan_record(cmop, pip, mbp);
    if (pip->pi_armp && live_pool(cmop, pip))
      add_index_dep(cmop, g, pip->pi_armp->armi_index, pip->pi_armp->armi_index_subname);
    if (pip->pi_servp && pip->pi_servp->cmpiserv_stlp)
      cm_not_yet(cmop, "student-loan pools");
    cm_set_init_pool_info(cmop, pip, mbp);
    cm_pool_to_coll_1per(cmop, 0, pip, mbp, mbp, g, 1, 0, 0);
    set0(mbp->mb_vinterest, 0);
    set0(mbp->mb_voptimalinterest, 0);
    free_notional(cmop, mbp);
    if (pass_through_checks)
      check_pass_through(cmop, pip, first);
  }

  for (int no = 0; no <= ngroups; no++)
    if (CMO__GROUP *g = existing(no); g && g->group_pnote_tag_strv) {
      if (g->group_pnote_assoc_ntrp > 0)
        cm_not_yet(cmop, "participation-note groups");
      if (const POOL_INFO *w = g->group_collat_wavg) {
        g->group_curbal = current_balance(w);
        if (w->pi_pctprincipal != 0 && w->pi_pctprincipal != 100)
          g->group_curbal *= w->pi_pctprincipal / 100;
      }
    }

  cm_validate_group_tree(cmop);
  cm_refresh_group_tree(cmop, 0, 0, nullptr, pureio_group_reset_fcn, pureio_group_collect_fcn);
  cmop->cmo_collat_is_pure_io = group_of(cmop, 0)->group_is_pure_io;
  cm_refresh_group_tree(cmop, 0, 0, nullptr, nullptr, nullptr);

  for (int no = 0; no <= ngroups; no++) {
    CMO__GROUP *g = existing(no);
    if (!g)
      continue;
    for (int i = 0; i < g->group_nsubsetgroups; i++) {
      CMO__GROUP *sub = group_of(cmop, g->group_vsubsetgroups[i]);
      if (sub->group_is_pure_io != 2 && g->group_is_pure_io == 0)
        sub->group_is_pure_io = 0;
    }
    const bool extended = cmop->cmo_alterusep && cmop->cmo_alterusep->altu_extended_callable_flag;
    g->group_callable_by_investor = extended ? g->group_callable_flag : g->group_callable_flag > 1 ? 1 : 0;
  }
}

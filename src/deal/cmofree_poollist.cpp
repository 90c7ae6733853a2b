// Teardown of the deal's pool lists and collateral transactions. The lists
// overlap, so each frees only the pools it owns.
#include "deal/cmofree_int.h"
#include "deal/cmoutil.h"

/* ---- promissory notes and clusters ---- */

int cm_pnote_assoc_tr_clusterid(CMO *, POOL_INFO *pip) {
  const LOANATTR *la = pip ? pip->pi_loanattrp : nullptr;
  for (const COMMERCIAL_PNOTE *n = la ? la->loanattr_pnote_list : nullptr; n; n = n->pnote_next)
    if (n->pnote_assoc_trno > 0)
      return n->pnote_assoc_trno;
  return 0;
}

/* ---- the optimised list ---- */

// Whether clustering could not merge this pool, so the optimised list holds a
// shallow copy of it rather than a pool of its own.
static bool kept_apart_by_clustering(CMO *cmop, POOL_INFO *pip) {
  const LOANATTR *la = pip->pi_loanattrp;
  const CLUSTER *cl = cmop->cmo_clusterp;
  if (la && ((cl && cl->cluster_draw == 2 && cmop->cmo_coll_has_active_draws && la->loanattr_draw_term != 0) ||
             la->loanattr_n_balloon_extensions > 0))
    return true;
  const OCMOMISC_ALTERCOLLAT *alt = cmop->cmo_altercollatp;
  if (cl && cl->cluster_prepaypenalty == 2 && (cmop->cmo_coll_has_feature & 0x40) && pip->pi_ymp &&
      (!alt || alt->altc_include_prepaypenalty != 2))
    return true;
  if (const CMO_PISERV_INFO *s = pip->pi_servp) {
    if ((s->cmpiserv_sched_vals && pip->pi_category != 11) || s->cmpiserv_intsched_vals ||
        (s->cmpiserv_amortinfop && s->cmpiserv_amortinfop->aminf_post_io_curpmt > 0) || pip->pi_daycount_method == 7 ||
        pip->pi_serv_daycount_method == 7 || (s->cmpiserv_flags & (0x10 | 0x4000 | 0x8000 | 0x8)) ||
        (s->cmpiserv2_flags & 0x100) ||
        (((cmop->cmo_deal_use_coll_feature & 0x80) || (cmop->cmo_xrs_status & 1)) && s->cmpiserv_unmodified_pip))
      return true;
  }
  if (pip->pi_noamort_mos < 0 || pip->pi_amort_type == 13 || (pip->pi_servp && pip->pi_servp->cmpiserv_loan_phases) ||
      pip->pi_category == 13)
    return true;
  return cm_pnote_assoc_tr_clusterid(cmop, pip) > 0 || cmop->cmo_settings_cluster_independent;
}

static bool owned_by_opt_list(CMO *cmop, POOL_INFO *pip) {
  if (!pip->pi_clusterp)
    return false;
  if (pip->pi_explodable == 99)
    return true;
  return !pip->pi_endpad && !kept_apart_by_clustering(cmop, pip);
}

void cm_free_opt_mpip(CMO *cmop) {
  POOL_INFO *p = cmop->cmo_opt_mpip;
  cmop->cmo_opt_mpip = nullptr;
  while (p) {
    POOL_INFO *next = p->pi_next;
    if (owned_by_opt_list(cmop, p))
      cm_free_pip(cmop, p);
    else
      orvelsys_free(p, 0, sys_of(cmop), nullptr);  // a shallow copy: the main list owns its contents
    p = next;
  }
  free_ptr(cmop, &cmop->cmo_opt_mpip_assoc_groups);
}

/* ---- the main list and its companions ---- */

void cm_free_v_pocmop(CMO *cmop) {
  free_ptr(cmop, &cmop->cmo_v_pocmop);
  cmop->cmo_n_pocmop = 0;
}

static int alloc_type_of(const POOL_INFO *pip) {
  auto *pi = (const PI_INTERNAL *)pip->pi_internalp;
  if (!pi || pip->pi_internalp == CMO_PI_INTERNAL_DUMMY_NOT_SETUP ||
      pip->pi_internalp == CMO_PI_INTERNAL_DUMMY_SUBSET_GROUPS_SETUP || !pi->piinternal_utilp)
    return 0;
  return pi->piinternal_utilp->piinternalu_alloc_type;
}

void cm_reset_added_reinv_collat(CMO *cmop, POOL_INFO *last_pip) {
  if (last_pip) {
    POOL_INFO *p = last_pip->pi_next;
    last_pip->pi_next = nullptr;
    while (p) {
      POOL_INFO *next = p->pi_next;
      // The others belong to the reinvestment vector and are only dropped.
      if (alloc_type_of(p) == 1)
        cm_free_pip(cmop, p);
      else
        p->pi_next = nullptr;
      p = next;
    }
  }
  cmop->cmo_last_pip = last_pip;
  cm_free_v_pocmop(cmop);
}

void cm_free_vpips_reinv_collat(CMO *cmop) {
  if (cmop->cmo_vpips_reinv_collat) {
    for (int i = 0; i < cmop->cmo_npips_reinv_collat; i++) {
      POOL_INFO *p = cmop->cmo_vpips_reinv_collat[i];
      cmop->cmo_vpips_reinv_collat[i] = nullptr;
      cm_free_pip(cmop, p);
    }
    free_ptr(cmop, &cmop->cmo_vpips_reinv_collat);
  }
  cmop->cmo_npips_reinv_collat = 0;
}

void cm_free_wavg_mpip(CMO *cmop) {
  POOL_INFO *w = cmop->cmo_wavg_mpip;
  cmop->cmo_wavg_mpip = nullptr;
  const CMO__GROUP *g0 = cmop->cmo_vgroupp ? cmop->cmo_vgroupp[0] : nullptr;
  if (w && w != cmop->cmo_mpip && !(g0 && g0->group_collat_wavg == w))
    cm_free_pip(cmop, w);
}

void cm_free_group_wavg_pip(CMO *cmop, CMO__GROUP *groupp) {
  if (!groupp)
    return;
  if (cmop->cmo_wavg_mpip == groupp->group_collat_wavg)
    cmop->cmo_wavg_mpip = nullptr;
  POOL_INFO *w = groupp->group_collat_wavg;
  groupp->group_collat_wavg = nullptr;
  cm_free_pip(cmop, w);
}

void cm_free_mpip(CMO *cmop) {
  if (cmop->cmo_wavg_mpip == cmop->cmo_mpip)
    cmop->cmo_wavg_mpip = nullptr;
  cm_free_opt_mpip(cmop);
  cm_free_v_pocmop(cmop);
  POOL_INFO *common = cmop->cmo_common_asset_values_pip;
  cmop->cmo_common_asset_values_pip = nullptr;
  cm_free_pip(cmop, common);
  if (cmop->cmo_last_parsed_pip) {
    cm_reset_added_reinv_collat(cmop, cmop->cmo_last_parsed_pip);
    cmop->cmo_last_parsed_pip = nullptr;
  }
  // Each pool leaves the list before it is freed, so that a teardown resumed
  // after an error raised by one pool finds only the pools still to free.
  while (POOL_INFO *p = cmop->cmo_mpip) {
    cmop->cmo_mpip = p->pi_next;
    void *end = p->pi_endpad;
    if (end && end != (void *)p->pi_pnum) {
      auto *child = (CMO *)end;
      if (child->cmo_assoc_ocmop && child->cmo_assoc_ocmop->ocmo_up_pip == p)
        child->cmo_assoc_ocmop->ocmo_up_pip = nullptr;
      if (child->cmo_up_pip == p)
        child->cmo_up_pip = nullptr;
    }
    cm_free_pip(cmop, p);
  }
  cmop->cmo_last_pip = nullptr;
  while (POOL_INFO *p = cmop->cmo_pnote_substed_pip_list) {
    cmop->cmo_pnote_substed_pip_list = p->pi_next;
    cm_free_pip(cmop, p);
  }
}

/* ---- transactions ---- */

void cm_free_last_transact(CMO *cmop) {
  TRANSACT *t = cmop->cmo_transact_list;
  if (!t)
    return;
  cmop->cmo_transact_list = t->trans_next;
  if (t->trans_need_free_pip) {
    POOL_INFO *p = t->trans_pip;
    t->trans_pip = nullptr;
    cm_free_pip(cmop, p);
  }
  free_ptr(cmop, &t->trans_prev_pnum);
  orvelsys_free(t, 0, sys_of(cmop), nullptr);
}

void cm_free_transact_set(CMO *cmop, TRANSACT_SET *transact_setp) {
  free_ptr(cmop, &transact_setp->tset_fn);
  orvelsys_free(transact_setp, 0, sys_of(cmop), nullptr);
}

void cm_free_collat_transact_sets(CMO *cmop) {
  if (cmop->cmo_v_collat_transact_sets)
    for (int i = 1; i <= cmop->cmo_n_collat_transact_sets; i++) {
      TRANSACT_SET *set = cmop->cmo_v_collat_transact_sets[i];
      cmop->cmo_v_collat_transact_sets[i] = nullptr;
      if (set)
        cm_free_transact_set(cmop, set);
    }
  while (cmop->cmo_transact_list)
    cm_free_last_transact(cmop);
  free_ptr(cmop, &cmop->cmo_v_collat_transact_sets);
  cmop->cmo_n_collat_transact_sets = 0;
}

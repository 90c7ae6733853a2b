// Independence of collateral groups and the groups a restricted run (a
// deal-part run or a single-tranche run) can leave out.
#include "engine/cmogroup.h"
#include "parser/cmorule.h"

namespace {

CMO__GROUP *group_of(CMO *cmop, int groupno) {
  if (groupno < 0 || groupno > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[groupno])
    return cm_group_errdieno(cmop, groupno);
  return cmop->cmo_vgroupp[groupno];
}

bool is_subset(const CMO__GROUP *g) { return g->group_is_pseudo >= 1 && g->group_is_pseudo <= 3; }

bool is_leaf(const CMO__GROUP *g) { return g->group_nsubgroups <= 0; }

bool in_assoc_set(const CMO__GROUP *g, int groupno) {
  for (int i = 0; i < g->group_nassoc_groups; i++)
    if (g->group_vassoc_groups[i] == groupno)
      return true;
  return false;
}

// One side of the test: a leaf must name an association set without the
// other group; a parent must not hold the other group and, against a leaf,
// every leaf it holds must be independent of it.
bool side_independent(CMO *cmop, const CMO__GROUP *g1, const CMO__GROUP *g2) {
  const int n1 = g1->group_groupno, n2 = g2->group_groupno;
  if (is_leaf(g1))
    return g1->group_nassoc_groups > 0 && !in_assoc_set(g1, n2);
  if (cm_group_is_in_groupX(cmop, n2, n1, 0))
    return false;
  if (is_leaf(g2))
    for (int k = 1; k <= cmop->cmo_max_groupno; k++) {
      const CMO__GROUP *gk = cmop->cmo_vgroupp[k];
      if (gk && is_leaf(gk) && cm_group_is_in_groupX(cmop, k, n1, 0) && !cm_independent_groups(cmop, k, n2))
        return false;
    }
  return true;
}

const PAYBLOCK *block_of(CMO *cmop, const BLOCKPCT *bp) {
  if (bp->bpct_blkp)
    return bp->bpct_blkp;
  const int no = bp->bpct_blockno;
  if (no < 1 || no > cmop->cmo_nblocks)
    return cm_block_errdieno(cmop, no);
  if (cmop->cmo_vblocks && no < cmop->cmo_n_vblocks && cmop->cmo_vblocks[no])
    return cmop->cmo_vblocks[no];
  return cmo_blockno_p(cmop, no);
}

TRANCHE *tranche_of(CMO *cmop, int trancheno) {
  if (trancheno < 0 || trancheno > cmop->cmo_ntranches)
    return cm_tranche_errdieno(cmop, trancheno);
  return cmop->cmo_vtranches ? cmop->cmo_vtranches[trancheno] : cmo_trancheno_p(cmop, trancheno);
}

double active_origbal(const CMO__GROUP *g) { return g->group_is_pure_io ? 0 : g->group_origbal; }

}  // namespace

int cm_independent_groups(CMO *cmop, int groupno_a, int groupno_b) {
  if (groupno_a == groupno_b || groupno_a == 0 || groupno_b == 0 || !cmop->cmo_deal_has_independent_groups)
    return 0;
  const CMO__GROUP *g1 = group_of(cmop, groupno_a);
  if (cmop->cmo_init_max_groupno > 0 && groupno_b <= cmop->cmo_init_max_groupno && g1->group_is_indep_flags)
    return groupno_b >= 0 ? g1->group_is_indep_flags[groupno_b] : 0;
  const CMO__GROUP *g2 = group_of(cmop, groupno_b);
  if (is_subset(g1) || is_subset(g2))
    return 0;
  return side_independent(cmop, g1, g2) && side_independent(cmop, g2, g1) ? 1 : 0;
}

int tranche_contains_surplus(CMO *cmop, int trancheno) {
  if (cmop->cmo_surplus_trancheno < 0)
    return 0;
  const TRANCHE *trp = tranche_of(cmop, trancheno);
  for (const BLOCKPCT *bp = trp ? trp->t_binfop : nullptr; bp; bp = bp->bpct_next) {
    const PAYBLOCK *blkp = block_of(cmop, bp);
    if (blkp && blkp->pb_blockno == cmop->cmo_surplus_blockno)
      return 1;
  }
  return 0;
}

int cm_group_not_in_single_tranche_assoc_group(CMO *cmop, int groupno) {
  if (cmop->cmo_dealpart_status == 1) {
    if (groupno == 0)
      return 0;
    cm_errdie(cmop, 0, nullptr, "not yet supported: deal-part runs", "", "");
    CMO_LONGJMP(cmop, CMO_JUMP_RUNTIME);
  }
  if (groupno <= 0 || cmop->cmo_pay_tranches_where != -2 ||
      tranche_contains_surplus(cmop, cmop->cmo_pay_util_trancheno))
    return 0;
  const TRANCHE *trp = tranche_of(cmop, cmop->cmo_pay_util_trancheno);
  int tranche_group = -1;
  for (const BLOCKPCT *bp = trp ? trp->t_binfop : nullptr; bp; bp = bp->bpct_next) {
    const PAYBLOCK *blkp = block_of(cmop, bp);
    const int g = blkp ? blkp->pb_groupno : 0;
    if (tranche_group < 0)
      tranche_group = g;
    else if (g == tranche_group)
      continue;
    if (!cm_independent_groups(cmop, g, groupno))
      return 0;
  }
  return tranche_group >= 0 ? 1 : 0;
}

void cm_set_one_group_skip_calc_cfs(CMO *cmop, CMO__GROUP *groupp) {
  if (groupp->group_skip_calc_cfs)
    return;
  if (cm_group_not_in_single_tranche_assoc_group(cmop, groupp->group_groupno)) {
    groupp->group_skip_calc_cfs = 2;
    groupp->group_active_origbal = 0;
    cmop->cmo_cf_run_for_independent_groups = 1;
    return;
  }
  groupp->group_skip_calc_cfs = 1;
  if (groupp->group_is_ground_group || is_subset(groupp)) {
    groupp->group_active_origbal = active_origbal(groupp);
    return;
  }
  groupp->group_active_origbal = 0;
  for (int i = 0; i < groupp->group_nsubgroups; i++) {
    CMO__GROUP *sub = group_of(cmop, groupp->group_vsubgroups[i]);
    cm_set_one_group_skip_calc_cfs(cmop, sub);
    groupp->group_active_origbal += sub->group_active_origbal;
    if (sub->group_skip_calc_cfs == 2 || sub->group_skip_calc_cfs == 3)
      groupp->group_skip_calc_cfs = 3;
  }
}

void cm_set_group_skip_calc_cfs(CMO *cmop, int reset) {
  cmop->cmo_cf_run_for_independent_groups = 0;
  if (!cmop->cmo_deal_has_independent_groups || (cmop->cmo_alteroptp && cmop->cmo_alteroptp->alto_keep_independent_groups))
    reset = 1;
  for (int i = 0; i <= cmop->cmo_max_groupno; i++) {
    CMO__GROUP *g = cmop->cmo_vgroupp ? cmop->cmo_vgroupp[i] : nullptr;
    if (!g)
      continue;
    g->group_skip_calc_cfs = reset ? 1 : 0;
    if (reset)
      g->group_active_origbal = active_origbal(g);
  }
  if (reset)
    return;
  for (int i = 0; i <= cmop->cmo_max_groupno; i++)
    if (CMO__GROUP *g = cmop->cmo_vgroupp ? cmop->cmo_vgroupp[i] : nullptr)
      cm_set_one_group_skip_calc_cfs(cmop, g);
}

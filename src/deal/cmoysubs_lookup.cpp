// Lookups by number that the interface-record layer shares, and the walk
// over a deal tree that visits each deal once.
#include "deal/cmoutil.h"

int cm_is_collat_pseudo_tranche(const TRANCHE *trp) {
  return trp->t_pseudo_type == 4 || trp->t_pseudo_type == 14 || trp->t_pseudo_type >= 100;
}

PAYBLOCK *cm_blockno_to_blkp(CMO *cmop, int blkno) {
  if (blkno < 1 || blkno > cmop->cmo_nblocks)
    return cm_block_errdieno(cmop, blkno);
  if (cmop->cmo_vblocks && blkno < cmop->cmo_n_vblocks && cmop->cmo_vblocks[blkno])
    return cmop->cmo_vblocks[blkno];
  // Blocks beyond the lookup vector are found on the deal's chain.
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
    if (b->pb_blockno == blkno)
      return b;
  return cmo_blockno_p(cmop, blkno);
}

PAYBLOCK *cm_blockpct_blkp(CMO *cmop, const BLOCKPCT *bp) {
  return bp->bpct_blkp ? bp->bpct_blkp : cm_blockno_to_blkp(cmop, bp->bpct_blockno);
}

int cm_tranche_can_pik(CMO *cmop, TRANCHE *trp) {
  if (!trp || !trp->t_binfop)
    return 0;
  const CLASS *c = cm_blockpct_blkp(cmop, trp->t_binfop)->pb_classp;
  // Interest shortfalls (kind 1) earned as balance are paid in kind.
  return c && c->class_shortfalls_earnint[1] == 4 ? 1 : 0;
}

TRANCHE *cm_trancheno_find(CMO *cmop, int trno) {
  if (trno >= 0 && trno <= cmop->cmo_ntranches && cmop->cmo_vtranches && cmop->cmo_vtranches[trno])
    return cmop->cmo_vtranches[trno];
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
    if (t->t_trancheno == trno)
      return t;
  return nullptr;
}

TRANCHE *cm_trancheno_to_trp(CMO *cmop, int trno) {
  if (trno < 0 || trno > cmop->cmo_ntranches)
    return cm_tranche_errdieno(cmop, trno);
  TRANCHE *t = cm_trancheno_find(cmop, trno);
  return t ? t : cm_tranche_errdieno(cmop, trno);
}

/* ---- deal-tree walk ---- */

/* A deal entered and not yet finished in this walk is on the path (a
   cycle); a finished one was seen already. */
static void visit_dealtree(CMO *dealp, CMOENV *env, int level, CM_DEALTREE_VISIT_FCN visit, void *userp) {
  int slot = 0, num = 0;
  if (env) {
    slot = env->cmoenv_traverse_matriarch_recursion_level[level];
    num = env->cmoenv_traverse_num[level];
    if (dealp->cmo_deal_traverse_recursive_num[slot] >= num || dealp->cmo_deal_traverse_num[slot] >= num)
      return;
    dealp->cmo_deal_traverse_recursive_num[slot] = num;
  }
  visit(dealp, userp);
  for (DEALREF *r = dealp->cmo_dealref_list; r; r = r->dealref_next) {
    CMO *kid = r->dealref_cmop ? r->dealref_cmop : r->dealref_poolscf_cmop;
    if (kid)
      visit_dealtree(kid, env, level, visit, userp);
  }
  if (env) {
    dealp->cmo_deal_traverse_num[slot] = num;
    dealp->cmo_deal_traverse_recursive_num[slot] = 0;
  }
}

void cm_traverse_dealtree(CMO *cmop, const void *owner, int nslots, CM_DEALTREE_VISIT_FCN visit, void *userp) {
  CMOENV *env = cm_get_cur_cmoenvp(cmop);
  if (!env) {
    // A deal without environment has no slots to mark visits with.
    visit_dealtree(cmop, nullptr, 0, visit, userp);
    return;
  }
  const int level = env->cmoenv_traverse_recursion_level;
  // Called from inside its own walk, the walker visits on that walk's level.
  if (level > 0 && level <= CMOENV_N_TRAVERSE_SLOTS && env->cmoenv_run_traverse_recursion_ptr[level - 1] == owner) {
    visit_dealtree(cmop, env, level - 1, visit, userp);
    return;
  }
  if (level == 0)
    cm_traverse_get_recursion_slots(cmop, env, nslots);
  const char *refusal = nullptr;
  if (level + 1 > env->cmoenv_traverse_recursion_n_slots || level >= CMOENV_N_TRAVERSE_SLOTS)
    refusal = "Max level of nested TRAVERSE_RECURSION calls exceeded";
  else if (env->cmoenv_run_traverse_recursion_ptr[level])
    refusal = "INTERNAL_ERROR: nested TRAVERSE_RECURSION call on the same level";
  if (refusal) {
    if (level == 0)
      cm_traverse_release_recursion_slots(cmop, env);
    cm_errdie(cmop, 0, nullptr, refusal, "", "");
    return;
  }

  int code;
  {
    // Owner, depth and slots are put back however the walk ends.
    struct Level {
      CMO *cmop;
      CMOENV *env;
      int level;
      ~Level() {
        env->cmoenv_run_traverse_recursion_ptr[level] = nullptr;
        env->cmoenv_traverse_recursion_level = level;
        if (level == 0)
          cm_traverse_release_recursion_slots(cmop, env);
      }
    } guard{cmop, env, level};
    env->cmoenv_traverse_recursion_level = level + 1;
    env->cmoenv_run_traverse_recursion_ptr[level] = const_cast<void *>(owner);
    env->cmoenv_traverse_num[level]++;
    code = CMO_SETUP_LONGJMP(cmop, [&] { visit_dealtree(cmop, env, level, visit, userp); });
  }
  if (code)
    CMO_LONGJMP(cmop, code);
}

// Rule-parser utilities shared with the deal library: groups of blocks and
// tranches, block balances of a group, claim buckets, the expansion of a
// tranche name into its blocks, and the new-record helpers of the parser.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "parser/cmolex.h"
#include "parser/cmorule.h"

namespace {

// The number look-ups end the load also where the number checks are silent
// (checking level below 0): no answer is made up for a missing object.
[[noreturn]] void missing(CMO *cmop, const char *fmt, int n) {
  char msg[120];
  snprintf(msg, sizeof msg, fmt, n);
  cm_errdie(cmop, 0, nullptr, msg, "", "");
  abort();  // level 0 never returns
}

CMO__GROUP *group_of(CMO *cmop, int groupno) {
  if (groupno < 0 || groupno > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[groupno]) {
    cm_group_errdieno(cmop, groupno);
    missing(cmop, "can't find GROUP# %d ", groupno);
  }
  return cmop->cmo_vgroupp[groupno];
}

PAYBLOCK *block_of(CMO *cmop, const BLOCKPCT *bp) {
  if (bp->bpct_blkp)
    return bp->bpct_blkp;
  if (bp->bpct_blockno < 1 || bp->bpct_blockno > cmop->cmo_nblocks) {
    cm_block_errdieno(cmop, bp->bpct_blockno);
    missing(cmop, "Bad block# %d ", bp->bpct_blockno);
  }
  if (cmop->cmo_vblocks && bp->bpct_blockno < cmop->cmo_n_vblocks && cmop->cmo_vblocks[bp->bpct_blockno])
    return cmop->cmo_vblocks[bp->bpct_blockno];
  return cmo_blockno_p(cmop, bp->bpct_blockno);
}

}  // namespace

bool cm_rule_checks_at(CMO *cmop, int n) { return cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= n; }

void cm_rule_check_fail(CMO *cmop, int n, const char *text) { cm_errdie_checking(cmop, n, text); }

/* ---- records ---- */

void cm_init_prap(CMO *cmop, PAY_RULE_ARG *prap) {
  prap->pra_argname_type = 255;
  prap->pra_recnum = cmop->cmo_pars_recnum;
}

void cm_addto_prcalcvar_list(CMO *cmop, PAY_RULE *prp, int varno, char *array_toptkn) {
  auto *v = orvelsys_alloc_n<PR_CALCVAR>(1, &cmop->cmo_orvelsys);
  v->prcalcvar_varno = varno;
  v->prcalcvar_array_toptkn = array_toptkn;
  PR_CALCVAR **loc = &prp->pr_calcvar_list;
  while (*loc)
    loc = &(*loc)->prcalcvar_next;
  *loc = v;
  if (varno >= 0 && varno < cmop->cmo_n_symvars && cmop->cmo_symvar_list[varno])
    cmop->cmo_symvar_list[varno]->symvar_buckets_used_flag = 2;
}

void cm_merge_payrules(CMO *cmop, CLASSIC_PAYRULE_ANCHOR **loc_first, CLASSIC_PAYRULE_ANCHOR **loc_second) {
  CLASSIC_PAYRULE_ANCHOR *second = *loc_second;
  if (!second || second->cpa_up_scrhdlp || !second->cpa_ab_list)
    return;
  CLASSIC_PAYRULE_ANCHOR *first = *loc_first;
  ALLOC_BLOCK **tail = &first->cpa_ab_list;
  while (*tail)
    tail = &(*tail)->ab_next;
  *tail = second->cpa_ab_list;
  second->cpa_ab_list = nullptr;
  first->cpa_ab_list_last = nullptr;
  CLASSIC_PAYRULE_ANCHOR **chain = &first->cpa_next;
  while (*chain)
    chain = &(*chain)->cpa_next;
  *chain = second->cpa_next;
  second->cpa_next = nullptr;
  cm_free_payrules(cmop, &second);
  *loc_second = nullptr;
}

void cm_grow_ratios(CMO *cmop, int n) {
  if (n <= cmop->cmo_nratios)
    return;
  for (double **v : {&cmop->cmo_ratios_frac, &cmop->cmo_ratios_subjto})
    *v = (double *)orvelsys_realloc(*v, (int64_t)cmop->cmo_nratios * (int64_t)sizeof(double),
                                    (int64_t)n * (int64_t)sizeof(double), &cmop->cmo_orvelsys, nullptr);
  for (double *v : {cmop->cmo_ratios_frac, cmop->cmo_ratios_subjto})
    for (int i = cmop->cmo_nratios; i < n; i++)
      v[i] = 0;
  cmop->cmo_nratios = n;
}

/* ---- groups, tranches and balances ---- */

int cm_block_is_in_group(CMO *cmop, PAYBLOCK *blkp, int groupno) {
  if (groupno == 0 || groupno == blkp->pb_groupno)
    return 1;
  CMO__GROUP *g = group_of(cmop, groupno);
  if (g->group_subset_toptkn || g->group_is_ground_group)
    return 0;
  for (int i = 0; i < g->group_nsubgroups; i++)
    if (cm_block_is_in_group(cmop, blkp, g->group_vsubgroups[i]))
      return 1;
  return 0;
}

int cm_tranche_groupno(CMO *cmop, int trno) {
  if (trno < 0 || trno > cmop->cmo_ntranches) {
    cm_tranche_errdieno(cmop, trno);
    missing(cmop, "Bad tranche# %d ", trno);
  }
  TRANCHE *trp = cmop->cmo_vtranches ? cmop->cmo_vtranches[trno] : cmo_trancheno_p(cmop, trno);
  if (!trp)
    return 0;
  int groupno = -1;
  for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
    PAYBLOCK *b = block_of(cmop, bp);
    if (!b)
      continue;
    if (groupno < 0)
      groupno = b->pb_groupno;
    else if (b->pb_groupno != groupno)
      return -999;
  }
  return groupno < 0 ? 0 : groupno;
}

double cm_get_blkbal(CMO *cmop, int when, int groupno, int baltype) {
  double sum = 0;
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    if (!b->pb_real || (b->pb_support_bitflag & 0x01))
      continue;
    if (groupno > 0 && !cm_block_is_in_group(cmop, b, groupno))
      continue;
    const int x = b->pb_is_xrs;
    const bool taken = baltype == 0 || (baltype == 1 && x == -1) || (baltype == 2 && x != -1 && x != 1 && x != -2) ||
                       (baltype == 3 && x == -2);
    if (!taken)
      continue;
    if (when == 1)
      sum += b->pb_pbbr_list ? b->pb_pbbr_list->pbbr_origbal : b->pb_orig_bal;
    else if (when == 2)
      sum += b->pb_settle_bal;
    else
      sum += b->pb_bal;
  }
  return sum;
}

CRED_CLAIM_BUCKET *cm_get_cred_cbtp(CMO *cmop, CREDIT *credp, const char *bucket_name, int addnew) {
  CRED_CLAIM_BUCKET **tail = &credp->cred_claim_bucket_list, *last = nullptr;
  for (CRED_CLAIM_BUCKET *b = *tail; b; b = b->cbt_next) {
    if (b->cbt_name && bucket_name && strcmp(b->cbt_name, bucket_name) == 0)
      return b;
    last = b;
  }
  if (!addnew)
    return nullptr;
  auto *b = orvelsys_alloc_n<CRED_CLAIM_BUCKET>(1, &cmop->cmo_orvelsys);
  cmop->cmo_n_cred_claim_buckets++;
  if (last)
    last->cbt_next = b;
  else
    *tail = b;
  b->cbt_cbtno = last ? last->cbt_cbtno + 1 : 1;
  b->cbt_lastcdu_deferclaim_old = 1e-20;
  b->cbt_lastcdu_deferclaim_int = 1e-20;
  return b;
}

/* ---- a tranche name turned into its blocks ---- */

void expand_pra_trname_go(CMO *cmop, PAY_RULE_ARG **loc_prap, TRANCHE *trp, char *tictac_cptr, int bpctno,
                          int expand_notional_blks, int force_new_link) {
  PAY_RULE_ARG *cur = *loc_prap;
  bool new_due = force_new_link != 0;
  int ith = 0;
  for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
    ith++;
    if (tictac_cptr) {
      if (bpctno < 1 || bpctno > trp->t_nblocks) {
        *tictac_cptr = '#';
        char msg[300];
        snprintf(msg, sizeof msg, "Bad block component index number %.250s",
                 cur->pra_long_trname ? cur->pra_long_trname : cur->pra_trname);
        cm_errdie(cmop, 0, nullptr, msg, "", "");
        return;
      }
      if (ith == bpctno)
        cur->pra_intval = bp->bpct_blkp ? bp->bpct_blkp->pb_blockno : bp->bpct_blockno;
      continue;
    }
    PAYBLOCK *b = block_of(cmop, bp);
    if (!b)
      continue;
    if (b->pb_classp && b->pb_classp->class_pseudo_blkp == b)
      continue;
    if (b->pb_is_notional && !expand_notional_blks)
      continue;
    const bool added = new_due;
    if (new_due) {
      auto *n = orvelsys_alloc_n<PAY_RULE_ARG>(1, &cmop->cmo_orvelsys);
      n->pra_recnum = cur->pra_recnum;
      n->pra_next = cur->pra_next;
      cur->pra_next = n;
      cur = n;
    }
    cm_pra_trname_cpy(cmop, cur, trp->t_name);
    cur->pra_argname_type = added ? 0 : 255;
    cur->pra_intval = b->pb_blockno;
    cur->pra_ptrval = b;
    new_due = true;
  }
  *loc_prap = cur;
}

/* ---- segment look-ups ---- */

int cm_is_payrule_ok(CMO *, ALLOC_BLOCK *abp, int kind) {
  for (PAY_RULE *r = abp->ab_subject; r; r = r->pr_next)
    if (r->pr_funcnum == PR_SUBJ_PAYRULE_OK && r->pr_argsects)
      for (PAY_RULE_ARG *a = r->pr_argsects[0]; a; a = a->pra_next)
        if (a->pra_intval == kind)
          return 1;
  return 0;
}


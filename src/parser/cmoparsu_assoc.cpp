// The collateral groups a tranche depends on: those of its blocks, or of
// what its credit enhancement or hedge applies to.
#include "parser/cmopars_post.h"

namespace {

constexpr int ITEM_GROUP = 1, ITEM_BLOCK = 2, ITEM_CLASS = 3, ITEM_TRANCHE = 4;

// Appends a group number once. The vectors hold cmo_max_groupno + 1
// numbers, so a number that names no group of the deal is left out.
void add_once(const CMO *cmop, short *v, short &n, int g) {
  if (g < 0 || g > cmop->cmo_max_groupno)
    return;
  for (int i = 0; i < n; i++)
    if (v[i] == g)
      return;
  v[n++] = (short)g;
}

template <class Types, class Nums>
short collect(CMO *cmop, int n_items, Types types, Nums nums, short *v) {
  short n = 0;
  for (int i = 0; i < n_items; i++) {
    const int no = nums[i];
    switch (types[i]) {
    case ITEM_GROUP:
      add_once(cmop, v, n, no);
      break;
    case ITEM_BLOCK:
      add_once(cmop, v, n, cm_blockno_to_blkp(cmop, no)->pb_groupno);
      break;
    case ITEM_CLASS:
      if (cmop->cmo_vclasses) {
        if (no < 1 || no > cmop->cmo_nclasses)
          cm_class_errdieno(cmop, no);
        const CLASS *c = cmop->cmo_vclasses[no];
        for (int b = 0; c && b < c->class_nblocks; b++)
          add_once(cmop, v, n, c->class_vblocks[b]->pb_groupno);
      }
      break;
    case ITEM_TRANCHE:
      if (cmop->cmo_vtranches) {
        const TRANCHE *t = cm_trancheno_to_trp(cmop, no);
        for (BLOCKPCT *bp = t ? t->t_binfop : nullptr; bp; bp = bp->bpct_next)
          add_once(cmop, v, n, cm_blockpct_blkp(cmop, bp)->pb_groupno);
      }
      break;
    default:
      break;
    }
  }
  return n;
}

}  // namespace

short cm_get_v_cred_on_groupnos(CMO *cmop, CREDIT *credp, short *v_cred_on_groupnos) {
  return collect(cmop, credp->cred_on_n_items, credp->cred_on_v_item_types, credp->cred_on_v_item_nums,
                 v_cred_on_groupnos);
}

short cm_get_v_hedge_on_groupnos(CMO *cmop, TRANCHE *hedge_trp, short *v_hedge_on_groupnos) {
  HEDGE *h = hedge_trp->t_hdgp;
  if (!h && hedge_trp->t_hlegp)
    for (TRANCHE *t = cmop->cmo_tranches; t && !h; t = t->t_next)
      if (t->t_hdgp)
        for (HEDGELEG *l = t->t_hdgp->hedge_leg_list; l; l = l->hleg_next)
          if (l == hedge_trp->t_hlegp)
            h = t->t_hdgp;
  if (!h)
    return 0;
  return collect(cmop, h->hedge_on_n_items, h->hedge_on_v_item_types, h->hedge_on_v_item_nums, v_hedge_on_groupnos);
}

void cm_set_v_tr_assoc_groupnos(CMO *cmop, TRANCHE *trp) {
  const int room = cmop->cmo_max_groupno + 1;
  if (trp->t_n_assoc_groupnos < room || !trp->t_v_assoc_groupnos) {
    orvelsys_free(trp->t_v_assoc_groupnos, 0, &cmop->cmo_orvelsys, nullptr);
    trp->t_v_assoc_groupnos = orvelsys_alloc_n<short>(room, &cmop->cmo_orvelsys);
  }
  trp->t_n_assoc_groupnos = 0;
  short *v = trp->t_v_assoc_groupnos;
  if (trp->t_binfop) {
    short n = 0;
    for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
      const int g = cm_blockpct_blkp(cmop, bp)->pb_groupno;
      add_once(cmop, v, n, g);
    }
    trp->t_n_assoc_groupnos = n;
  } else if (trp->t_credp) {
    trp->t_n_assoc_groupnos = cm_get_v_cred_on_groupnos(cmop, trp->t_credp, v);
  } else if (trp->t_hdgp || trp->t_hlegp) {
    trp->t_n_assoc_groupnos = cm_get_v_hedge_on_groupnos(cmop, trp, v);
  }
}

// The loss marks the rules leave: tranches take no writedown when one of
// their real blocks takes none, and may be written up again by recoveries
// when one of their blocks may.
#include <cstdio>
#include <cstdlib>

#include "deal/cmoerr.h"
#include "parser/cmorule.h"

namespace {

// A bad number in a tranche's shares ends the load also where number checks
// are silent: no block is made up.
PAYBLOCK *share_block(CMO *cmop, const BLOCKPCT *bp) {
  if (bp->bpct_blkp)
    return bp->bpct_blkp;
  const int n = bp->bpct_blockno;
  PAYBLOCK *b = nullptr;
  if (n >= 1 && n <= cmop->cmo_nblocks)
    b = cmop->cmo_vblocks && n < cmop->cmo_n_vblocks ? cmop->cmo_vblocks[n] : cmo_blockno_p(cmop, n);
  if (!b) {
    cm_block_errdieno(cmop, n);
    char msg[64];
    snprintf(msg, sizeof msg, "Bad block# %d ", n);
    cm_errdie(cmop, 0, nullptr, msg, "", "");
    abort();  // level 0 never returns
  }
  return b;
}

}  // namespace

void cm_refresh_t_no_writedown(CMO *cmop) {
  if (!cmop->cmo_deal_with_losses || !(cmop->cmo_have_t_no_writedown & 2))
    return;
  cmop->cmo_have_t_no_writedown = 0;
  for (TRANCHE *trp = cmop->cmo_tranches; trp; trp = trp->t_next)
    for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
      PAYBLOCK *b = share_block(cmop, bp);
      if (b->pb_is_notional || b->pb_no_writedown != 1)
        continue;
      if (trp->t_no_writedown == 0)
        trp->t_no_writedown = 1;
      cmop->cmo_have_t_no_writedown = 1;
    }
}

int cm_tranche_may_resurrect_by_rpl(CMO *cmop, TRANCHE *trp) {
  if (!trp)
    return 0;
  for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next)
    if (share_block(cmop, bp)->pb_may_resurrect_by_rpl)
      return 1;
  return 0;
}

// A tranche's writedowns as its blocks hold them: the unrealised writedown
// to date and the implied writedown of the period.
#include "payment/cmopaytr_int.h"

namespace {

bool supported_by_other(const TRANCHE *trp) { return trp->t_credsupp_trno > 0 || trp->t_credsupp_dealrefp; }

}  // namespace

double cm_get_unrealized_writedownaccum(CMO *cmop, TRANCHE *trp, int when, int group_directed,
                                        int ignore_fully_insured) {
  if (when == 1 || (trp->t_support_bitflag & 1))
    return 0;
  if (supported_by_other(trp))
    cm_not_yet(cmop, "writedowns of tranches supported by other tranches");
  double sum = 0;
  for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
    const PAYBLOCK *b = cm_blockpct_blkp(cmop, bp);
    double w;
    if (when == 4) {
      if (!ignore_fully_insured && b->pb_credit_support_lastcdu.credsupp_fully_insured)
        continue;
      w = group_directed ? b->pb_lastcdu_unrealized_writedown_accum_group_directed
                         : b->pb_lastcdu_unrealized_writedown_accum;
    } else {
      w = group_directed ? b->pb_unrealized_writedown_accum_group_directed : b->pb_unrealized_writedown_accum;
    }
    sum += bp->bpct_princ * w;
  }
  return sum;
}

double cmo_get_implied_writedown(CMO *cmop, TRANCHE *trp, int when, int group_directed) {
  (void)when;
  (void)group_directed;
  if (trp->t_support_bitflag & 1)
    return 0;
  if (supported_by_other(trp))
    cm_not_yet(cmop, "writedowns of tranches supported by other tranches");
  if (!cm_is_payrule_per(cmop, cmop->cmo_curper, nullptr) && !cmop->cmo_optredeem_did_date)
    return 0;
  double sum = 0;
  for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next)
    sum += bp->bpct_princ * cm_blockpct_blkp(cmop, bp)->pb_implied_writedown;
  return sum;
}

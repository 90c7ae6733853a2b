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

void cm_update_tr_dskiofld_deferclaim(CMO *cmop, DSKIO_FIELDS *dskiofldsp, TRANCHE *trp, int when) {
  constexpr double NOT_GIVEN = 1e-20;
  double *v = dskiofldsp->dskiofld_vector;
  v[34] = v[35] = v[37] = v[38] = 0;
  double old_sum = 0, int_sum = 0;
  bool rewrite_old = false, rewrite_int = false;
  auto concerns = [&](const CRED_CLAIM_BUCKET *b) {
    for (int k = 0; b->cbt_assocblk_strv && k < b->cbt_assocblk_strv->strv_n; k++)
      for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next)
        if ((PAYBLOCK *)b->cbt_assocblk_strv->strv_str[k] == cm_blockpct_blkp(cmop, bp))
          return true;
    return false;
  };
  for (int i = 0; cmop->cmo_credit_list && i < cmop->cmo_n_credits && cmop->cmo_credit_list[i]; i++)
    for (const CRED_CLAIM_BUCKET *b = cmop->cmo_credit_list[i]->cred_claim_bucket_list; b; b = b->cbt_next) {
      if (!concerns(b))
        continue;
      if (when == 16) {
        v[34] += b->cbt_deferclaim_new + b->cbt_deferclaim_old;
        v[35] += b->cbt_deferclaim_int;
        v[37] += b->cbt_deferclaim_old_paid;
        v[38] += b->cbt_deferclaim_int_paid;
      } else if (when == 4) {
        v[34] += b->cbt_lastcdu_deferclaim_old;
        v[35] += b->cbt_lastcdu_deferclaim_int;
      } else if (when == 1001) {
        if (b->cbt_lastcdu_deferclaim_old != NOT_GIVEN) {
          old_sum += b->cbt_lastcdu_deferclaim_old;
        } else {
          old_sum += b->cbt_deferclaim_old + b->cbt_deferclaim_old_paid;
          rewrite_old = true;
        }
        if (b->cbt_lastcdu_deferclaim_int != NOT_GIVEN) {
          int_sum += b->cbt_lastcdu_deferclaim_int;
        } else {
          int_sum += b->cbt_deferclaim_int + b->cbt_deferclaim_int_paid - b->cbt_deferclaim_newint;
          rewrite_int = true;
        }
      }
    }
  if (when == 1001) {
    v[34] = rewrite_old ? old_sum : NOT_GIVEN;
    v[35] = rewrite_int ? int_sum : NOT_GIVEN;
  }
}

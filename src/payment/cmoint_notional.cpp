// Balances of tranches and the bases of blocks that are notional on a
// tranche or on a block.
#include <algorithm>

#include "deal/cmoerr.h"
#include "deal/cmoutil.h"
#include "parser/cmolex.h"
#include "payment/cmoint.h"
#include "payment/cmorules.h"
#include "payment/cmosymbl.h"
#include "sys/datecalc.h"

double cm_tr_curbal(CMO *cmop, TRANCHE *trp, int use_curbal, int ignore_notionals) {
  double sum = 0;
  for (BLOCKPCT *b = trp->t_binfop; b; b = b->bpct_next) {
    PAYBLOCK *blkp = cm_blockpct_blkp(cmop, b);
    if (!blkp)
      continue;
    if (ignore_notionals && blkp->pb_is_notional && trp->t_is_notional == 1)
      continue;
    sum += b->bpct_princ * (use_curbal ? blkp->pb_bal : blkp->pb_orig_bal);
  }
  return sum;
}

// Reports a basis and gives the block's share of it, 0 without an original
// balance to share.
static double share_of_basis(const PAYBLOCK *blkp, double cur, double orig, double *loc_cur_basis,
                             double *loc_orig_basis) {
  *loc_cur_basis = cur;
  *loc_orig_basis = orig;
  return orig > 0 ? blkp->pb_orig_bal * cur / orig : 0;
}

double cm_notional_block_blkbal(CMO *cmop, PAYBLOCK *blkp, int basis_blkno, double *loc_cur_basis,
                                double *loc_orig_basis) {
  *loc_cur_basis = *loc_orig_basis = 0;
  PAYBLOCK *basisp = cm_blockno_to_blkp(cmop, basis_blkno);
  if (!basisp)
    return 0;
  const double bal = share_of_basis(blkp, basisp->pb_bal, basisp->pb_orig_bal, loc_cur_basis, loc_orig_basis);
  if (basisp->pb_orig_bal > 0)
    return bal;
  return basisp->pb_is_notional == 6 ? basisp->pb_bal : 0;
}

double cm_notional_tranche_blkbal(CMO *cmop, PAYBLOCK *blkp, int basis_trno, double *loc_cur_basis,
                                  double *loc_orig_basis) {
  *loc_cur_basis = *loc_orig_basis = 0;
  TRANCHE *trp = cm_trancheno_to_trp(cmop, basis_trno);
  if (!trp)
    return 0;
  const double cur = cm_tr_curbal(cmop, trp, 1, 1);
  const double bal = share_of_basis(blkp, cur, trp->t_origbal, loc_cur_basis, loc_orig_basis);
  if (trp->t_origbal > 0 || trp->t_is_notional != 2)
    return bal;
  for (BLOCKPCT *b = trp->t_binfop; b; b = b->bpct_next) {
    PAYBLOCK *p = cm_blockpct_blkp(cmop, b);
    if (p && p->pb_is_notional != 6)
      return 0;
  }
  return cur;
}

double cm_tr_curbal_trno(CMO *cmop, int trno, int use_curbal, int ignore_notionals) {
  if (trno == 9890)
    return use_curbal ? cmop->cmo_deal_curbal : cmop->cmo_deal_origbal;
  TRANCHE *trp = cm_trancheno_to_trp(cmop, trno);
  if (!trp)
    cm_errdieno(cmop, "CM_TR_CURBAL_TRNO: vtranches==NULL, trno not found", trno);
  return cm_tr_curbal(cmop, trp, use_curbal, ignore_notionals);
}

namespace {

bool block_pays_in(CMO *cmop, PAYBLOCK *blkp, int curper) {
  if (blkp->pb_pay_at_payrule_dates)
    return cm_is_payrule_per(cmop, curper, nullptr) != 0;
  const PAYBLOCK_STAGE *s = blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
  if (curper >= s->pbs_paymos_anchor_per &&
      (s->pbs_paymos <= 1 || (curper - s->pbs_paymos_anchor_per) % s->pbs_paymos == 0))
    return true;
  return blkp->pb_pay_when_flag || cm_is_closing_curper(cmop, curper);
}

// The basis of a list of tranches or blocks ended by a negative number, or
// of the one in pb_notional_trblk.
double listed_basis(CMO *cmop, PAYBLOCK *blkp, bool tranches, int want_io, int want_notional_bal, bool refresh) {
  int one[2] = {blkp->pb_notional_trblk, -1};
  const int *nos = blkp->pb_notional_trblk >= 0 || !blkp->pb_notional_trblks ? one : blkp->pb_notional_trblks;
  const bool single = nos == one;
  double cur_sum = 0, orig_sum = 0;
  for (int i = 0; nos[i] >= 0; i++) {
    if (refresh) {
      if (tranches)
        cm_check_update_tr_notional_bal(cmop, nos[i]);
      else
        cm_update_notional_blk_pb_bal(cmop, cm_blockno_to_blkp(cmop, nos[i]));
    }
    double cur, orig;
    const double share = tranches ? cm_notional_tranche_blkbal(cmop, blkp, nos[i], &cur, &orig)
                                  : cm_notional_block_blkbal(cmop, blkp, nos[i], &cur, &orig);
    if (single)
      return want_io ? share : cur;
    cur_sum += cur;
    orig_sum += orig;
  }
  if (want_io && want_notional_bal)
    return orig_sum > 0 ? blkp->pb_orig_bal * cur_sum / orig_sum : 0;
  return cur_sum;
}

// The notional formula as of the next collateral period.
double eval_next_collatper(CMO *cmop, char *toptkn) {
  if (cmop->cmo_collatper == 0)
    return cm_eval_expr(cmop, toptkn);
  cmo_reset_definevar_flags(cmop, 6);
  cmop->cmo_collatper++;
  struct Back {
    CMO *cmop;
    ~Back() {
      cmop->cmo_collatper--;
      cmo_reset_definevar_flags(cmop, 8);
    }
  } back{cmop};
  return cm_eval_expr(cmop, toptkn);
}

double formula_basis(CMO *cmop, PAYBLOCK *blkp, int want_io, int want_begin) {
  if (cmop->cmo_collatper < 1) {
    if (cmop->cmo_evaluating_orig_not_bal & 1)
      cmop->cmo_evaluating_orig_not_bal |= 2;
    if (want_io)
      return blkp->pb_bal;
  }
  if ((cmop->cmo_deal_has_non_monthly_blk || cmop->cmo_deal_has_block_before_firstpay_period) &&
      !block_pays_in(cmop, blkp, cmop->cmo_curper)) {
    if (blkp->pb_prev_notional_bal != 8888888 && blkp->pb_prev_notional_bal > 0.01)
      return blkp->pb_prev_notional_bal;
    blkp->pb_prev_notional_bal_unreliable = 1;
  }
  double v;
  if (want_begin) {
    if (blkp->pb_notional_beg_toptkn)
      v = cm_eval_expr(cmop, blkp->pb_notional_beg_toptkn);
    else if (want_io || !blkp->pb_notional_end_toptkn)
      v = blkp->pb_bal;
    else
      v = cm_eval_expr(cmop, blkp->pb_notional_end_toptkn);
  } else if (blkp->pb_notional_end_toptkn) {
    v = cm_eval_expr(cmop, blkp->pb_notional_end_toptkn);
  } else {
    v = eval_next_collatper(cmop, blkp->pb_notional_beg_toptkn);
  }
  if (v < -0.01 && !(cmop->cmo_evaluating_orig_not_bal & 1)) {
    const bool newer = cmop->cmo_xinfo.xi_cdi_ctrlno
                           ? cmop->cmo_cdi_create_date > 20060816
                           : cmop->cmo_deal_settle_date > (cmop->cmo_cdi_is_encrypted ? 20000430 : 19980430);
    const int level = newer ? 10 : 999;
    if (cm_checking(cmop, level))
      cm_checkf(cmop, level,
                "For deal %.200s tranche/block %.100s NOTIONAL WITH/COUPON_BAL FORMULA evaluates to a negative value "
                "%.2f",
                cmop->cmo_dealname, dbgname_from_blkp(cmop, blkp), v);
  }
  return v < 0 ? 0 : v;
}

// A block notional on a schedule reads it a month later for the current
// value and a month earlier without "BEGIN"; a notional formula caps it.
double schedule_basis(CMO *cmop, PAYBLOCK *blkp, int want_io, int want_begin) {
  SCHED_ANCHOR *sap = cm_deal_schedule(cmop, blkp->pb_notional_schedno);
  if (!sap)
    return 0;
  const int months = (want_begin ? 0 : 1) - (blkp->pb_use_notional_sched_begin ? 0 : 1);
  double v = cm_schedule_val(cmop, sap, addmo_yyyymmdd(cmop->cmo_cur_paydate, months), 0);
  if (cm_checking(cmop, 1)) {
    const double start = cm_schedule_val(cmop, sap, 0, 0);
    TRANCHE *trp = trp_from_blockno(cmop, blkp->pb_blockno, 0, nullptr);
    if (start > 0 && start != blkp->pb_orig_bal && trp) {
      char name[300];
      cm_sprintf_sched_name(name, sap);
      cm_checkf(cmop, 1, "Deal %.200s, schedule %.100s has starting value of %.2f != tranche %.100s block's orig bal of %.2f",
                cmop->cmo_dealname, name, start, trp->t_name, blkp->pb_orig_bal);
    }
  }
  if (blkp->pb_notional_beg_toptkn || blkp->pb_notional_end_toptkn)
    v = std::min(v, formula_basis(cmop, blkp, want_io, want_begin));
  return v;
}

}  // namespace

double cm_notional_blkbal2(CMO *cmop, PAYBLOCK *blkp, int want_io_notional, int want_notional_bal, int want_begin_bal,
                           int notional_kind) {
  int kind = notional_kind;
  if (kind < 0)
    kind = want_io_notional ? blkp->pb_is_notional : (unsigned char)blkp->pb_is_couponbal_notional;
  if (kind & 0x80)
    kind = 128;
  const bool refresh = (blkp->pb_bal_was_adjusted & 4) && !want_begin_bal;
  double v;
  switch (kind) {
    case 0:
    case 4:
    case 128:
      v = blkp->pb_bal;
      break;
    case 1:
      if (want_io_notional)
        v = cmop->cmo_deal_origbal_asof_origin > 0
                ? blkp->pb_orig_bal / cmop->cmo_deal_origbal_asof_origin * cmop->cmo_deal_curbal
                : 0;
      else
        v = cmop->cmo_deal_curbal;
      break;
    case 2:
    case 3:
      v = listed_basis(cmop, blkp, kind == 2, want_io_notional, want_notional_bal, refresh);
      break;
    case 5:
      v = formula_basis(cmop, blkp, want_io_notional, want_begin_bal);
      break;
    case 6:
      v = schedule_basis(cmop, blkp, want_io_notional, want_begin_bal);
      break;
    default:
      if (kind < 7)
        cm_errdieno(cmop, "CM_NOTIONAL_BLKBAL IO code", blkp->pb_is_notional);
      cm_not_yet(cmop, "notional balances on a collateral group");
  }
  blkp->pb_notional_bal = v;
  return v;
}

void cm_update_notional_blk_pb_bal(CMO *cmop, PAYBLOCK *blkp) {
  if (!blkp->pb_is_notional || (blkp->pb_bal_was_adjusted & (2 | 4)))
    return;
  blkp->pb_bal_was_adjusted |= 4;
  blkp->pb_bal = cm_notional_blkbal2(cmop, blkp, 1, 1, 0, -1);
  blkp->pb_bal_was_adjusted = (char)((blkp->pb_bal_was_adjusted & ~4) | 2);
}

void cm_check_update_tr_notional_bal(CMO *cmop, int trno) {
  TRANCHE *trp = cm_trancheno_to_trp(cmop, trno);
  if (!trp || trp->t_is_notional != 2)
    return;
  for (BLOCKPCT *b = trp->t_binfop; b; b = b->bpct_next)
    if (PAYBLOCK *blkp = cm_blockpct_blkp(cmop, b))
      cm_update_notional_blk_pb_bal(cmop, blkp);
}

// The close of a period: every block in the run keeps its current notional
// balance.
void cm_update_notional_blkbals(CMO *cmop) {
  for (PAYBLOCK *blkp = cmop->cmo_blocks; blkp; blkp = blkp->pb_next) {
    blkp->pb_bal_was_adjusted &= (char)~(2 | 4);
    if (blkp->pb_skip_calc_cf == 2)
      continue;
    if (blkp->pb_is_couponbal_notional)
      blkp->pb_notional_bal = cm_notional_blkbal2(cmop, blkp, 0, 1, 0, -1);
    else
      blkp->pb_notional_bal = blkp->pb_bal;
    if (blkp->pb_begnotional_bal < 0)
      blkp->pb_begnotional_bal = blkp->pb_notional_bal;
  }
}

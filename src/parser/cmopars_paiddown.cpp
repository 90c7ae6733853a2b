// How payment blocks and tranches become paid down: worked out once after
// the parse from notional links, PAID_DOWN_WHEN formulas, payment as
// interest and write-ups of re-performing loans.
#include "parser/cmolex.h"
#include "parser/cmopars_post.h"
#include "payment/cmoint.h"

namespace {

constexpr unsigned char PENALTY_TRANCHE = 0x02;

// The cycle guard's in-progress mark, cleared on every way out.
struct CheckingMark {
  PAYBLOCK *blkp;
  explicit CheckingMark(PAYBLOCK *b) : blkp(b) { blkp->pb_checking_paid_down_with_bal = 1; }
  ~CheckingMark() { blkp->pb_checking_paid_down_with_bal = 0; }
  CheckingMark(const CheckingMark &) = delete;
  CheckingMark &operator=(const CheckingMark &) = delete;
};

int item_state(CMO *cmop, int notional_kind, int no, int ignore) {
  if (notional_kind == 2)
    return cm_tr_paid_down_with_bal_from_blocks(cmop, cm_trancheno_to_trp(cmop, no), ignore);
  return cm_block_paid_down_with_bal(cmop, nullptr, cm_blockno_to_blkp(cmop, no), ignore);
}

}  // namespace

int cm_block_paid_down_with_bal(CMO *cmop, TRANCHE *trp, PAYBLOCK *blkp, int ignore_paid_down_when_toptkn) {
  if (blkp->pb_checking_paid_down_with_bal) {
    const char *name = dbgname_from_blkp(cmop, blkp);
    cm_fatalf(cmop, "For deal %.200s tranche/block %s is NOTIONAL WITH another tranche/block that itself is notional with %s",
              cmop->cmo_dealname, name, name);
  }
  CheckingMark mark(blkp);
  const bool formula = blkp->pb_paid_down_when_toptkn && !ignore_paid_down_when_toptkn;
  int state;
  if (blkp->pb_is_notional == 2 || blkp->pb_is_notional == 3) {
    if (blkp->pb_notional_trblk >= 0) {
      state = item_state(cmop, blkp->pb_is_notional, blkp->pb_notional_trblk, ignore_paid_down_when_toptkn);
    } else {
      state = 0;
      const int *v = blkp->pb_notional_trblks;
      for (int i = 0; v && v[i] >= 0; i++) {
        const int s = item_state(cmop, blkp->pb_is_notional, v[i], ignore_paid_down_when_toptkn);
        if (i == 0) {
          state = s;
        } else if (s != state) {
          state = 0;
          break;
        }
      }
    }
    if (formula)
      state = 1;
  } else {
    state = cmo_addl_check_block_paid_down(cmop, blkp, 0, ignore_paid_down_when_toptkn);
  }
  switch (blkp->pb_paid_as_int) {
  case 1:
    if (!trp || !(trp->t_special_typename & PENALTY_TRANCHE))
      break;
    [[fallthrough]];
  case 2:
    if (state)
      state = formula ? 1 : 0;
    break;
  case 3:
    state = 0;
    break;
  default:
    break;
  }
  if (state == 2 && (blkp->pb_may_resurrect_by_rpl || cmop->cmo_deal_may_resurrect_by_rpl == 1))
    state = 3;
  return state;
}

int cm_tr_paid_down_with_bal_from_blocks(CMO *cmop, TRANCHE *trp, int ignore_paid_down_when_toptkn) {
  bool any1 = false, any3 = false;
  for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
    const int s = cm_block_paid_down_with_bal(cmop, trp, cm_blockpct_blkp(cmop, bp), ignore_paid_down_when_toptkn);
    if (s == 0)
      return 0;
    any1 = any1 || s == 1;
    any3 = any3 || s == 3;
  }
  return any1 ? 1 : any3 ? 3 : 2;
}

// Notional blocks without an original balance after the parse: they take
// the deal's, or must have been declared with NOTIONAL WITH.
#include "parser/cmolex.h"
#include "parser/cmopars_post.h"

namespace {
enum { NOTIONAL_NO = 0, NOTIONAL_DEAL = 1, NOTIONAL_FORMULA = 5, NOTIONAL_SCHEDULE = 6 };
constexpr int PSEUDO_HEDGE_BALANCE = 13;
}  // namespace

void cm_fix_0bal_notional_with(CMO *cmop) {
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    if (b->pb_latestcdu_pbbrp || b->pb_orig_bal >= 0.0005)
      continue;
    const int kind = b->pb_is_notional;
    if (kind == NOTIONAL_NO || kind == NOTIONAL_SCHEDULE)
      continue;
    if (kind == NOTIONAL_DEAL) {
      b->pb_orig_bal = cmop->cmo_deal_origbal;
      continue;
    }
    if (kind == NOTIONAL_FORMULA && (b->pb_notional_beg_toptkn || b->pb_notional_end_toptkn))
      cm_not_yet(cmop, "notional balances from formulas");
    if (b->pb_pseudo_type != PSEUDO_HEDGE_BALANCE)
      cm_fatalf(cmop, "%s must have orig notional balance and use \"notional with\" syntax",
                cm_entity_name(cmop, 2, b->pb_blockno));
  }
  if (cm_checking(cmop, 10) && !cmop->cmo_rules_pay_coupon)
    for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
      if (b->pb_couponcap_toptkn)
        cm_checkf(cmop, 10, "For deal %.200s block %s COUPONCAP could not be used for deal without class tree",
                  cmop->cmo_dealname, dbgname_from_blockno(cmop, b->pb_blockno));
}

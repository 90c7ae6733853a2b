// Interest on a balance reduced in a month without interest payment.
#include "payment/cmopayrun.h"

/* Stands in for the recalculation over every block until interest on reduced
   balances is built: a block that asks for it (ACCRUE_ON_NONPAY_BALRED or
   PAY_INT_ON_NONPAY_BALRED), takes part in the run and has not paid interest
   in the current pay month stops the run; every other block is left alone,
   as the recalculation leaves it. */
void cm_calc_pb_optimal_intpay_on_reduced_bal(CMO *cmop) {
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    if (!b->pb_use_optimal_intpay_on_reduced_bal || b->pb_skip_calc_cf == 2)
      continue;
    if (b->pb_prev_intpay_date == cmop->cmo_cur_paydate || b->pb_prev_intpay_date / 100 == cmop->cmo_cur_paydate / 100)
      continue;
    cm_not_yet(cmop, "interest on reduced balances");
  }
}

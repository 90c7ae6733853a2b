// Accrual tranches: their interest is added to their balance instead of
// paid, and the cash it frees pays principal elsewhere; accreted amounts
// can be handed back out of the blocks as principal or interest.
#include <vector>

#include "parser/cmolex.h"
#include "payment/cmoint.h"
#include "payment/cmopay_int.h"
#include "payment/cmorules.h"
#include "payment/cmowtr.h"

using namespace cmopay;

namespace {

double pct_of_orig(const PAYBLOCK *b, double bal) {
  return b->pb_orig_bal < kPaidDown ? bal * 100 : bal * 100 / b->pb_orig_bal;
}

// Deals run on historical collateral keep the accrual rate of their last
// period.
bool keeps_final_rate(CMO *cmop) {
  return cmop->cmo_with_historical_collat && !cmop->cmo_running_cfs_when_parsing &&
         cmop->cmo_curper == cmop->cmo_lastper;
}

// The class that the segment's FROM CLASS rule pays from, or none.
CLASS *from_rule_class(CMO *cmop) {
  if (!cmop->cmo_from_class_list)
    return nullptr;
  PAY_RULE_ARG *a = from_class_item(cmop, cmop->cmo_from_class_list);
  return a ? class_of(cmop, a->pra_intval) : nullptr;
}

PAY_RULE_ARG *first_item(PAY_RULE *prp) {
  return prp->pr_nargsects > 0 && prp->pr_argsects ? prp->pr_argsects[0] : nullptr;
}

// The block items of a rule from item a of the first section on, then the
// items of the other sections.
template <class F>
void each_block_item(CMO *cmop, PAY_RULE *prp, PAY_RULE_ARG *a, F &&f) {
  for (int s = 0; s < prp->pr_nargsects && prp->pr_argsects; s++)
    for (PAY_RULE_ARG *i = s == 0 ? a : prp->pr_argsects[s]; i; i = i->pra_next)
      if (!f(i, block_of(cmop, i->pra_intval)))
        return;
}

// A leading keyword of the rule and the value item after it.
bool leading_value(CMO *cmop, PAY_RULE_ARG *&a, int key, double *value) {
  if (!a || a->pra_intval != key)
    return false;
  *value = cm_arg_dblval(cmop, a->pra_next);
  a = a->pra_next->pra_next;
  return true;
}

}  // namespace

void cm_accrete_block(CMO *cmop, ALLOC_BLOCK *abp, PAYBLOCK *blkp, double amt, CLASS *classp, int pseudo_rule) {
  blkp->pb_accrual += amt;
  blkp->pb_princpay -= amt;
  blkp->pb_bal += amt;
  blkp->pb_accrual_negam -= amt;
  cmop->cmo_accrual_amt += amt;
  if (cmop->cmo_deal_has_start_group_rules) {
    const int g = abp && abp->ab_groupno > 0 ? abp->ab_groupno : blkp->pb_groupno;
    if (CMO__GROUP *gp = cm_find_start_group_rules_groupp(cmop, g))
      gp->group_pda_amt += amt;
  }
  if (classp) {
    if (!pseudo_rule) {
      classp->class_account += amt;
      CM_WTR_TRACE(cmop, "---- Paid %.2f to class %s as %s\n", amt, class_name(classp), "accrual");
    }
    return;
  }
  cmop->cmo_from_accrual += amt;
  if (!pseudo_rule)
    cmop->cmo_account += amt;
}

void cmo_accrue(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp) {
  if (cmop->cmo_from_prsdef_expectpmt)
    return;
  report_start_balance(cmop, prp);
  PAY_RULE_ARG *a = first_item(prp);
  double at = 0, by = 0, max = 0;
  const bool has_at = leading_value(cmop, a, PR_ARG_AT, &at);
  const bool has_by = leading_value(cmop, a, PR_ARG_BY, &by);
  const bool has_max = leading_value(cmop, a, PR_ARG_MAX, &max);
  const int payrulemos = cmop->cmo_deal_clock_info.dci_payrulemos;
  const int pseudo = abp ? abp->ab_pay_exchange_tr : 0;

  each_block_item(cmop, prp, a, [&](PAY_RULE_ARG *, PAYBLOCK *b) {
    double A, R;
    if (has_by) {
      A = by;
      R = b->pb_bal < kPaidDown ? 0 : A / b->pb_bal * 1200;
      if (payrulemos >= 1)
        R /= payrulemos;
    } else if (has_at) {
      INTRATE own{};  // a block without a rate record earns on the bare rate
      INTRATE *rate = b->pb_cur_intratep ? b->pb_cur_intratep : &own;
      rate->ir_rate = at;
      A = cmo_earnings_on_block2(cmop, b, rate, b->pb_ndays_accrue_int, 0);
      R = at;
    } else {
      A = b->pb_intpay - b->pb_accrual;
      R = b->pb_coupon;
    }
    if (has_max) {
      const double room = max - b->pb_bal;
      if (room < kNothing)
        return false;
      A = std::min(A, room);
    }
    A = std::max(A, 0.0);
    if (has_by)
      by = A;  // a cut holds for the blocks after this one

    CLASS *receiver = cmop->cmo_from_class_list ? from_rule_class(cmop)
                                                : cm_go_up_if_dummy(cmop, b->pb_classp, nullptr, "PAY_ACCRUE");
    cmop->cmo_constrained += A;
    cm_accrete_block(cmop, abp, b, A, receiver, pseudo);
    if (keeps_final_rate(cmop))
      b->pb_final_hist_accrual_rate = R;
    if (cm_dbg_tracing(cmop)) {
      const double was = b->pb_bal - A;
      cm_dbg_trace(cmop,
                   "!:!:  NEGAM ACCRUAL to %s   Balance was %9.0f (%8.4f%%).\n!:!:  Princ pmt=%9.0f         Balance "
                   "now %9.0f (%8.4f%%).\n!:!:  Remaining:  PDA=%.0f; BV=%.0f; accrual=%.0f; spread=%.0f\n",
                   dbgname_from_blockno(cmop, b->pb_blockno), was, pct_of_orig(b, was), -A, b->pb_bal,
                   pct_of_orig(b, b->pb_bal), cmop->cmo_bv_amt + cmop->cmo_accrual_amt, cmop->cmo_bv_amt,
                   cmop->cmo_accrual_amt, cmop->cmo_spread_amt);
    }
    record_paid(cmop, prp, A);
    return true;
  });
}

void cm_accrete_class(CMO *cmop, CLASS *classp, double accrue_amt, CLASS *from_classp) {
  classp->class_princpay -= accrue_amt;
  classp->class_curbal += accrue_amt;
  classp->class_int_topay -= accrue_amt;
  classp->class_intpay += accrue_amt;
  classp->class_accrual += accrue_amt;
  if (classp->class_int_topay >= 0 || !from_classp)
    return;
  // Interest already paid in cash is now accreted: its cash goes back.
  const double x = std::min(-classp->class_int_topay, classp->class_account);
  from_classp->class_account += x;
  CM_WTR_TRACE(cmop, "---- Paid %.2f to class %s as %s\n", x, class_name(from_classp), "negative interest");
  classp->class_account -= x;
  if (x >= 0.01)
    CM_WTR_TRACE(cmop, "---- Deducted $%.2f from class (\"%s\"), balance = $%.2f\n", x, class_name(classp),
                 classp->class_account);
  classp->class_intpay -= x;
  classp->class_int_topay += x;
}

void class_accrue_pay(CMO *cmop, PAY_RULE *prp) {
  if (cmop->cmo_from_prsdef_expectpmt)
    return;
  report_start_balance(cmop, prp);
  PAY_RULE_ARG *a = first_item(prp);
  CLASS *c = class_of(cmop, a ? a->pra_intval : 0);
  const double amt = c->class_int_topay + c->class_intpay;
  CLASS *payer = nullptr;
  if (c->class_intpay > 0) {
    payer = cmop->cmo_from_class_list ? from_rule_class(cmop) : cm_go_up_if_dummy(cmop, c, nullptr, "PAY_CLASS_ACCRUE");
    if (!payer)
      cm_fatalf(cmop, "CLASS_ACCRUE_PAY: need from: CLASS ...");
  }
  const double was = c->class_curbal;
  cm_accrete_class(cmop, c, amt, payer);
  CM_WTR_TRACE(cmop,
               "!:!:  NEGAM ACCRUAL to CLASS %s Balance was %11.2f \n!:!:  Princ pmt=%11.2f          Balance now "
               "%11.2f \n!:!:  Remaining:  PDA=%.0f; BV=%.0f; accrual=%.0f; spread=%.0f\n",
               class_name(c), was, -amt, c->class_curbal, cmop->cmo_bv_amt + cmop->cmo_accrual_amt, cmop->cmo_bv_amt,
               cmop->cmo_accrual_amt, cmop->cmo_spread_amt);
  record_paid(cmop, prp, amt);
}

void cmo_return_accrual(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp) {
  if (cmop->cmo_from_prsdef_expectpmt)
    return;
  report_start_balance(cmop, prp);
  if (cmop->cmo_accrual_amt < kNothing)
    return;
  PAY_RULE_ARG *a = first_item(prp);
  const bool as_interest = a && a->pra_intval == PR_ARG_INTEREST;
  if (as_interest)
    a = a->pra_next;
  std::vector<PAYBLOCK *> blocks;
  double agg = 0;
  each_block_item(cmop, prp, a, [&](PAY_RULE_ARG *, PAYBLOCK *b) {
    blocks.push_back(b);
    agg += b->pb_accrual;
    return true;
  });
  if (agg < kNothing)
    return;

  double R = std::min({cmop->cmo_accrual_amt, cmop->cmo_constrained, agg});
  if ((abp && abp->ab_from) || cmop->cmo_root_classp) {
    R = deduct_from_source(cmop, nullptr, R, R, CM_SRC_RETURN_ACCRUAL, 0);
  } else {
    if (cmop->cmo_has_payrule_payout_frac)
      R *= cmop->cmo_payrule_payout_frac;
    cmop->cmo_accrual_amt -= R;
    if (abp && abp->ab_groupno > 0)
      group_of(cmop, abp->ab_groupno)->group_pda_amt -= R;
    cmop->cmo_constrained -= R;
    cmop->cmo_account -= R;
  }
  const bool final_rate = keeps_final_rate(cmop);
  for (PAYBLOCK *b : blocks) {
    const double part = std::min(b->pb_accrual / agg * R, b->pb_bal);
    b->pb_accrual -= part;
    b->pb_accrual_negam += part;
    if (as_interest) {
      b->pb_intpay += part;
    } else {
      b->pb_princpay += part;
      b->pb_bal -= part;
    }
    if (final_rate)
      b->pb_final_hist_accrual_rate = 0;
  }
  record_paid(cmop, prp, R);
  CM_WTR_TRACE(cmop,
               "!|!|  RETURN ACCRUAL from blocks,  Returned= $%.0f as %s\n!|!|  Remaining:  PDA=%.0f; BV=%.0f; "
               "accrual=%.0f; spread=%.0f\n",
               R, as_interest ? "interest" : "principal", cmop->cmo_bv_amt + cmop->cmo_accrual_amt, cmop->cmo_bv_amt,
               cmop->cmo_accrual_amt, cmop->cmo_spread_amt);
}

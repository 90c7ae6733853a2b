// Pays that move interest and fee amounts rather than distribute principal:
// one block's interest, fixed or derived balance adjustments, coupons of
// blocks or of a class, and a group's servicing fee.
#include "parser/cmolex.h"
#include "payment/cmoclpay.h"
#include "payment/cmoint.h"
#include "payment/cmopay_int.h"
#include "payment/cmorules.h"
#include "payment/cmowtr.h"

using namespace cmopay;

namespace {

PAY_RULE_ARG *first_item(PAY_RULE *prp) {
  return prp->pr_nargsects > 0 && prp->pr_argsects ? prp->pr_argsects[0] : nullptr;
}

// Puts a block's balance back however the coupon computation ends.
struct KeepBalance {
  PAYBLOCK *b;
  double bal;
  explicit KeepBalance(PAYBLOCK *blkp) : b(blkp), bal(blkp->pb_bal) {}
  ~KeepBalance() { b->pb_bal = bal; }
  KeepBalance(const KeepBalance &) = delete;
  KeepBalance &operator=(const KeepBalance &) = delete;
};

// The period's coupon on the balance at the start of the period.
void coupon_on_start_balance(CMO *cmop, PAYBLOCK *b) {
  KeepBalance keep(b);
  b->pb_bal = b->pb_bal_prev;
  const int method = cm_rate_daycount_method(cmop, b->pb_cur_intratep, cmop->cmo_curper);
  const int days =
      cm_count_block_ndays_accrue_int(cmop, b, cmop->cmo_cur_paydate, method, b->pb_cur_businessdayp, 0);
  if (days > 0) {
    b->pb_ndays_accrue_int = days;
    pay_block_int(cmop, b, cmop->cmo_rules_pay_coupon);
  }
}

// A DECREMENT may not drive a balance below zero by more than the
// tolerance; past it the balance ends at exactly zero.
double balance_change(CMO *cmop, PAY_RULE *prp, double bal, double v, const char *kind, const char *name) {
  const double tol = cmop->cmo_orvel_app_spec == 12 ? 1000 : 1;
  if (-(bal + v) <= tol)
    return v;
  const int level = cmop->cmo_where_is_mommy ? 12 : 10;
  if (cm_checking(cmop, level))
    cm_checkf(cmop, level, "Attempt to decrement balance %f of %s %s by %f in payrule at line %d", bal, kind, name, v,
              prp->pr_line_num);
  return -bal;
}

// The class a COUPON rule names by its first item, or none when it names blocks.
CLASS *coupon_class(CMO *cmop, PAY_RULE *prp) {
  PAY_RULE_ARG *a = first_item(prp);
  return a ? get_class_classp_choice(cmop, a->pra_long_trname ? a->pra_long_trname : cm_longname(a->pra_trname))
           : nullptr;
}

// The class item of the segment's FROM CLASS rule, whose amount the coupon
// swap sets.
PAY_RULE_ARG *mother_class_item(CMO *cmop) {
  PAY_RULE *from = cmop->cmo_from_class_list;
  PAY_RULE_ARG *a = from->pr_nargsects > 0 && from->pr_argsects ? from->pr_argsects[0] : nullptr;
  if (!a)
    cm_fatalf(cmop, "PAY_COUPON: must from mother class!");
  for (int i = 0; i < 2 && !is_classno(cmop, a->pra_intval); i++)
    if (!(a = a->pra_next))
      cm_fatalf(cmop, "PAY_COUPON: bad from rule!");
  return a;
}

void interest_and_shortfall(CMO *cmop, CLASS *c) {
  distr_prorata_to_blocks(cmop, c, PR_PW_INTEREST);
  distr_prorata_to_blocks(cmop, c, PR_PW_INTSHORT);
}

// The deal's whole cash passes through the class's account for the coupons;
// what the blocks do not take comes back to the deal.
void class_coupon_swap(CMO *cmop, CLASS *c) {
  const double cash = cmop->cmo_account;
  cmop->cmo_account -= cash;
  c->class_account += cash;
  CM_WTR_TRACE(cmop, "---- Paid %.2f to class %s as %s\n", cash, class_name(c), "");
  cmop->cmo_constrained = cash;
  cmop->cmo_from_class_list_amt = cash;
  mother_class_item(cmop)->pra_dblval = cash;
  CM_WTR_TRACE(cmop, "PAY_COUPON: swapped $%.2f into class (\"%s\") account\n", cash, class_name(c));
  interest_and_shortfall(cmop, c);
  const double left = c->class_account;
  c->class_account = 0;
  if (left >= 0.01)
    CM_WTR_TRACE(cmop, "---- Deducted $%.2f from class (\"%s\"), balance = $%.2f\n", left, class_name(c),
                 c->class_account);
  cmop->cmo_account += left;
  cmop->cmo_constrained = 0;
  cmop->cmo_from_class_list_amt = 0;
  CM_WTR_TRACE(cmop, "PAY_COUPON: swapped $%.2f out of class (\"%s\") account\n", left, class_name(c));
  for (CLASS *k = c; k; k = k->class_up)
    k->class_int_topay -= cash - left;
}

}  // namespace

void interest_pay(CMO *cmop, PAY_RULE *prp) {
  PAY_RULE_ARG *a = first_item(prp);
  PAYBLOCK *b = block_of(cmop, a ? a->pra_intval : 0);
  prp->pr_pay_what = PR_PW_INTEREST;
  if (b->pb_paid_down_when_toptkn && b->pb_paid_down_at_start)
    return;
  pay_one_block_prap(cmop, prp, a, b, cmop->cmo_constrained, PR_PW_INTEREST);
}

void increment_pay(CMO *cmop, PAY_RULE *prp, int do_incr) {
  if (cmop->cmo_from_prsdef_expectpmt)
    return;
  report_start_balance(cmop, prp);
  PAY_RULE_ARG *a = first_item(prp);
  int kind = PR_ARG_BALANCE;
  PAY_RULE_ARG *target = nullptr;
  if (a && (a->pra_intval == PR_ARG_INTEREST || a->pra_intval == PR_ARG_BALANCE || a->pra_intval == PR_ARG_PRINCIPAL)) {
    kind = a->pra_intval;
    target = a->pra_next;
  } else if (a && a->pra_intval == PR_ARG_BOND_VALUE) {
    kind = PR_ARG_BOND_VALUE;
  } else {
    target = a;
  }
  PAY_RULE_ARG *key = kind == PR_ARG_BOND_VALUE ? a->pra_next : target ? target->pra_next : nullptr;

  double v = 0;
  switch (key ? key->pra_intval : 0) {
  case PR_ARG_BY:
    v = cm_arg_dblval(cmop, key->pra_next);
    break;
  case PR_ARG_INTPMT:
  case PR_ARG_PRINCPMT:
    for (PAY_RULE_ARG *i = key->pra_next; i; i = i->pra_next) {
      const PAYBLOCK *b = block_of(cmop, i->pra_intval);
      v += key->pra_intval == PR_ARG_INTPMT ? b->pb_intpay : b->pb_princpay;
    }
    break;
  default:
    cm_fatalf(cmop, "Keyword not BY, INTPMT, or PRINCPMT");
  }
  if (!do_incr)
    v = -v;

  const bool on_class = prp->pr_classrule;
  CLASS *c = nullptr;
  PAYBLOCK *b = nullptr;
  if (kind != PR_ARG_BOND_VALUE) {
    const int n = target ? target->pra_intval : 0;
    if (on_class)
      c = class_of(cmop, n);
    else
      b = block_of(cmop, n);
  }
  double now = 0;
  switch (kind) {
  case PR_ARG_PRINCIPAL:
    now = c ? (c->class_princpay += v) : (b->pb_princpay += v);
    break;
  case PR_ARG_BOND_VALUE:
    now = cmop->cmo_bv_amt += v;
    break;
  case PR_ARG_INTEREST:
    now = c ? (c->class_intpay += v) : (b->pb_intpay += v);
    break;
  default: {
    if (v > -5e-4 && v < 5e-4)
      return;
    double &bal = c ? c->class_curbal : b->pb_bal;
    v = balance_change(cmop, prp, bal, v, c ? "CLASS" : "BLOCK",
                       c ? class_name(c) : dbgname_from_blockno(cmop, b->pb_blockno));
    now = bal += v;
    if (b)
      b->pb_bal_was_adjusted |= 1;
  }
  }
  record_paid(cmop, prp, v);
  CM_WTR_TRACE(cmop, "      Adjusted by $%.0f, now at $%.0f\n", v, now);
}

void block_coupon_pay(CMO *cmop, PAY_RULE *prp) {
  for (PAY_RULE_ARG *a = first_item(prp); a; a = a->pra_next) {
    if (cmop->cmo_constrained < kNothing)
      return;
    PAYBLOCK *b = block_of(cmop, a->pra_intval);
    const long last = b->pb_prev_intpay_date, today = cmop->cmo_cur_paydate;
    if (last != today && last / 100 != today / 100)
      coupon_on_start_balance(cmop, b);
    pay_one_block_prap(cmop, prp, a, b, b->pb_int_topay, prp->pr_pay_what);
  }
}

void coupon_pay(CMO *cmop, PAY_RULE *prp) {
  if (!first_item(prp))
    return;
  CLASS *c = coupon_class(cmop, prp);
  if (!c) {
    block_coupon_pay(cmop, prp);
    return;
  }
  if (cmop->cmo_is_swap_deal) {
    cmop->cmo_constrained = cmop->cmo_from_nowhere_amt = 1e20;
    distr_prorata_to_blocks(cmop, c, PR_PW_INTEREST);
  } else if (cmop->cmo_creating_shiftint || !cmop->cmo_from_class_list) {
    interest_and_shortfall(cmop, c);
  } else {
    class_coupon_swap(cmop, c);
  }
}

void servfee_pay(CMO *cmop, PAY_RULE *prp) {
  report_start_balance(cmop, prp);
  PAY_RULE_ARG *a = first_item(prp);
  const int paid = a ? a->pra_intval : -1;
  CMO__GROUP *gp = group_of(cmop, paid);
  const double p = deduct_from_source(cmop, nullptr, cmop->cmo_constrained, cmop->cmo_constrained, CM_SRC_OTHER, 0);
  gp->group_servfee_paid_by_rules += p;
  // Aggregate groups that hold the paid group count its fee too.
  for (int g = 0; g <= cmop->cmo_max_groupno; g++) {
    CMO__GROUP *other = cmop->cmo_vgroupp[g];
    if (other && g != paid && cm_group_is_in_groupX(cmop, paid, g, 0))
      other->group_servfee_paid_by_rules += p;
  }
  record_paid(cmop, prp, p);
  CM_WTR_TRACE(cmop, "PAY_SERVFEE: paid $%.2f to group %d servfee, total $%.2f\n", p, paid,
               gp->group_servfee_paid_by_rules);
}

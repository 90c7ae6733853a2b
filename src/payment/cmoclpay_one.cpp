// Paying one class: the cash taken from the rule's sources goes into the
// class's account and payment fields, and is queued for the pass-through
// when the class propagates what it receives.
#include <span>

#include "payment/cmoclpay.h"
#include "payment/cmopay_int.h"
#include "payment/cmorules.h"
#include "payment/cmowtr.h"

using namespace cmopay;

namespace {

enum {
  PW_INTSHORT_LOSS = 4,
  PW_INTSHORT_NSINT_FULL = 5,
  PW_INTSHORT_NSINT = 9,
  PW_ENTIRETY = 12,
  PW_DEFERINT = 21,
  PW_UNPIK_BALANCE = 27
};
enum { PROPAGATE_TRUE = 1, PROPAGATE_CLASSIC = 3 };
enum { DISTRIB_AUTO = 5 };
enum { PAYBACK_AS_INTEREST_INCL_CURRENT = 4, PAYBACK_AS_INTEREST = 5 };
constexpr int kEarnIntAsBalance = 4;

const char *paywhat_name(CMO *cmop, int kind) {
  const STRVECT *v = cmop->cmo_paywhat_list_strv;
  if (v && kind >= 0 && kind < v->strv_n)
    return v->strv_str[kind];
  return kind >= 0 && kind < PR_N_BUILTIN_PAYWHATS ? paywhat_list[kind] : "";
}

bool as_balance(const CLASS *c) { return c->class_shortfalls_earnint[SHORT_INTEREST] == kEarnIntAsBalance; }

// The source kind of a pay-what, or -1 for the kinds a class pays only
// through a DEFINE PAYWHAT definition.
int source_kind(const CLASS *c, int k) {
  switch (k) {
  case PR_PW_INTEREST:
  case PW_INTSHORT_LOSS:
  case PW_INTSHORT_NSINT_FULL:
  case PW_INTSHORT_NSINT_FULL + 1:
  case PW_INTSHORT_NSINT_FULL + 2:
  case PW_INTSHORT_NSINT_FULL + 3:
  case PW_INTSHORT_NSINT:
  case PR_PW_PREPAYPENALTY:
  case PR_PW_COUPONCAP_SHORT:
  case PW_DEFERINT:
  case PR_PW_WDBALINT_SHORT:
  case PR_PW_WDBALINT:
  case PR_PW_INTSHORT_COMPOUND:
    return CM_SRC_INTEREST;
  case PR_PW_INTSHORT:
    return as_balance(c) ? CM_SRC_PRINCIPAL : CM_SRC_INTEREST;
  case PR_PW_PRINCIPAL:
  case PR_PW_BALANCE:
  case PR_PW_PRINCSHORT_LOSS:
  case PW_UNPIK_BALANCE:
    return CM_SRC_PRINCIPAL;
  case PR_PW_WRITEDOWN:
  case PR_PW_WRITEUP_PRINCSHORT_LOSS:
  case PR_PW_WRITEUP:
  case PR_PW_NOTIONAL_BALANCE:
    return CM_SRC_BALANCE_ADJ;
  case PR_PW_NEGAM:
    return CM_SRC_NEGAM;
  case PR_PW_MORE_INTEREST:
    return CM_SRC_OTHER;
  default:
    return -1;
  }
}

// Whether CLASSIC propagation passes the kind on to the class's blocks.
bool passes_to_blocks(const CLASS *c, int k) {
  switch (k) {
  case PR_PW_PRINCIPAL:
  case PR_PW_BALANCE:
  case PW_UNPIK_BALANCE:
    return c->class_distrib_type == DISTRIB_AUTO && c->class_combine_classp && c->class_nblocks == 1;
  case PR_PW_NOTIONAL_BALANCE:
    return c->class_nblocks == 1;
  case PR_PW_MORE_INTEREST:
  case PR_PW_WRITEDOWN:
  case PR_PW_WRITEUP_PRINCSHORT_LOSS:
  case PR_PW_WRITEUP:
  case PR_PW_NEGAM:
    return false;
  default:
    return true;
  }
}

void paid_trace(CMO *cmop, CLASS *c, double a, const char *as) {
  CM_WTR_TRACE(cmop, "---- Paid %.2f to class %s as %s\n", a, class_name(c), as);
}

void deducted_trace(CMO *cmop, CLASS *c, double a) {
  if (a >= 0.01)
    CM_WTR_TRACE(cmop, "---- Deducted $%.2f from class (\"%s\"), balance = $%.2f\n", a, class_name(c),
                 c->class_account);
}

void move_to_parent(CMO *cmop, CLASS *c, CLASS *p, double a) {
  p->class_account += a;
  paid_trace(cmop, p, a, "NEGAM");
  c->class_account -= a;
  deducted_trace(cmop, c, a);
}

void negam_booking(CMO *cmop, CLASS *c, double a) {
  c->class_negam_avail += a;
  CM_WTR_TRACE(cmop, "---- Deposited $%.2f to class (\"%s\") NEGAM avail, NEGAM avail = $%.2f\n", a, class_name(c),
               c->class_negam_avail);
  c->class_curbal += a;
  CLASS *p = c->class_up ? cm_go_up_if_dummy(cmop, c->class_up, nullptr, "PAY_CLASS_NEGAM") : nullptr;
  if (!p)
    cm_fatalf(cmop, "Missing root class. Bad class tree.");
  if (cmop->cmo_negam_princ_only) {
    move_to_parent(cmop, c, p, a);
    return;
  }
  c->class_int_topay -= a;
  if (c->class_int_topay < 0) {
    const double n = -c->class_int_topay;
    c->class_intpay -= n;
    move_to_parent(cmop, c, p, n);
    c->class_int_topay += n;
  }
}

void book(CMO *cmop, CLASS *c, int k, double a) {
  const char *as = paywhat_name(cmop, k);
  auto to_account = [&] {
    c->class_account += a;
    paid_trace(cmop, c, a, as);
  };
  switch (k) {
  case PR_PW_PRINCIPAL:
  case PR_PW_BALANCE:
  case PW_UNPIK_BALANCE:
    c->class_princpay += a;
    to_account();
    break;
  case PR_PW_PRINCSHORT_LOSS: {
    const double wd = c->class_writedown;
    c->class_princpay += a;
    to_account();
    const signed char payback = c->class_shortfalls_payback[SHORT_PRINCIPAL_LOSS];
    if (a > 0 && (payback == PAYBACK_AS_INTEREST || payback == PAYBACK_AS_INTEREST_INCL_CURRENT)) {
      const double part = payback == PAYBACK_AS_INTEREST ? std::clamp(a - wd, 0.0, a) : a;
      c->class_princpay -= part;
      c->class_intpay += part;
    }
    break;
  }
  case PR_PW_WRITEDOWN:
    cmop->cmo_deal_has_rule_writedown = 1;
    c->class_writedown += a;
    break;
  case PR_PW_WRITEUP_PRINCSHORT_LOSS:
  case PR_PW_WRITEUP:
    cmop->cmo_deal_has_rule_writedown = 1;
    c->class_writedown -= a;
    break;
  case PR_PW_PREPAYPENALTY:
    c->class_prepaypenaltypay += a;
    c->class_intpay += a;
    to_account();
    break;
  case PW_DEFERINT:
    c->class_deferint += a;
    c->class_intpay += a;
    to_account();
    break;
  case PR_PW_INTSHORT_COMPOUND:
    c->class_intpay += a;
    c->class_intshortpay += a;
    to_account();
    break;
  case PR_PW_INTSHORT:
    if (as_balance(c)) {
      c->class_princpay += a;
      c->class_curbal -= a;
    } else {
      c->class_intpay += a;
      c->class_intshortpay += a;
    }
    to_account();
    break;
  case PR_PW_NOTIONAL_BALANCE:
    CM_WTR_TRACE(cmop, "!!!! Class \"%s\" NOTIONAL BALANCE reduced %.2f (from %.2f to %.2f)\n", class_name(c), a,
                 c->class_notional_curbal, c->class_notional_curbal - a);
    break;
  case PR_PW_NEGAM:
    negam_booking(cmop, c, a);
    break;
  default:  // the interest kinds
    c->class_intpay += a;
    to_account();
    break;
  }
}

void queue_pass_payment(CMO *cmop, CLASS *c, int k, double a) {
  if (k == PR_PW_BALANCE && c->class_nsubclasses == 0)
    k = PR_PW_PRINCIPAL;
  if (k < 0 || k >= (int)std::size(c->class_pass_payment_amt))
    cm_fatalf(cmop, "PAY_ONE_CLASS: bad pay_what");
  c->class_pass_payment_amt[k] += a;
  c->class_max_paywhat = (signed char)std::max<int>(c->class_max_paywhat, k);
  if (!c->class_has_pass_payment_amt) {
    // One entry per class; grown should the deal have more classes than counted.
    const int n = cmop->cmo_n_classes_have_pass_payment_amt;
    const int cap = std::max(cmop->cmo_nclasses, 1);
    CLASS **&v = cmop->cmo_v_classes_have_pass_payment_amt;
    if (!v)
      v = (CLASS **)orvelsys_sizemalloc_exact((int64_t)std::max(cap, n + 1) * (int64_t)sizeof(CLASS *),
                                             &cmop->cmo_orvelsys, nullptr);
    else if (n >= cap)
      v = (CLASS **)orvelsys_realloc(v, (int64_t)n * (int64_t)sizeof(CLASS *), (int64_t)(n + 1) * (int64_t)sizeof(CLASS *),
                                     &cmop->cmo_orvelsys, nullptr);
    v[n] = c;
    cmop->cmo_n_classes_have_pass_payment_amt = (short)(n + 1);
  }
  c->class_has_pass_payment_amt = 1;
}

}  // namespace

int cm_pay_one_class_pwdefp(CMO *cmop, PAY_RULE *, CLASS *, double *, int pay_what) {
  if (pay_what >= PR_N_BUILTIN_PAYWHATS)
    cm_not_yet(cmop, "DEFINE PAYWHAT");
  return 0;
}

double pay_one_class(CMO *cmop, PAY_RULE *prp, CLASS *classp, int pay_what, double target_pmt) {
  const double T = target_pmt;
  CMOWTR_ACTION *act = rule_action(prp);
  if (act && act->cmowtra_v_frombals && !cmop->cmo_from_prsdef_expectpmt)
    cm_not_yet(cmop, "waterfall report");
  if (T < kNothing)
    return 0;
  if (pay_what == PW_ENTIRETY || pay_what == PR_PW_WDBAL_ENTIRETY) {
    static const int entirety[] = {PR_PW_INTEREST, PR_PW_INTSHORT, PR_PW_PRINCIPAL, PW_INTSHORT_LOSS,
                                   PR_PW_PRINCSHORT_LOSS};
    static const int wdbal[] = {PR_PW_WDBALINT, PR_PW_WDBALINT_SHORT, PR_PW_PRINCSHORT_LOSS};
    const std::span<const int> parts =
        pay_what == PW_ENTIRETY ? std::span<const int>(entirety) : std::span<const int>(wdbal);
    double left = T;
    for (int k : parts)
      left = pay_one_class(cmop, prp, classp, k, left);
    return left;
  }
  const int src = source_kind(classp, pay_what);
  if (src < 0) {
    double left = T;
    if (cm_pay_one_class_pwdefp(cmop, prp, classp, &left, pay_what))
      return left;
    cm_fatalf(cmop, "PAY_ONE_CLASS: bad pay_what");
  }
  double E = get_class_expect_pmt_prp(cmop, classp, pay_what, prp);
  if (E < kNothing)
    return T;
  E = std::min(E, T);
  const double A = deduct_from_source(cmop, nullptr, T, E, src, 0);
  if (!cmop->cmo_from_prsdef_expectpmt && prp) {
    if (prp->pr_calcvar > 0)
      cm_store_pr_calcvars(cmop, prp, A, 1);
    if (act && act->cmowtra_v_amounts)
      act->cmowtra_v_amounts[report_index(cmop)] += A;
  }
  book(cmop, classp, pay_what, A);
  if (A > 0)
    reduce_class_expect_pmt(cmop, classp, pay_what, A);
  const int pp = classp->class_propagate_payment;
  if (pp == PROPAGATE_TRUE ||
      (pp == PROPAGATE_CLASSIC && passes_to_blocks(classp, pay_what) && classp->class_nsubclasses == 0))
    queue_pass_payment(cmop, classp, pay_what, A);
  return T - A;
}

void setup_from_class_list(CMO *cmop, CLASS *classp, double amount) {
  cmo_from(cmop, nullptr);
  PAY_RULE *r = cmop->cmo_tmp_prp;
  if (!r) {
    ORVELSYS *sysp = &cmop->cmo_orvelsys;
    r = (PAY_RULE *)orvelsys_sizemalloc_exact((int64_t)sizeof(PAY_RULE), sysp, nullptr);
    cmop->cmo_tmp_prp = r;
    r->pr_argsects = (PAY_RULE_ARG **)orvelsys_sizemalloc_exact((int64_t)sizeof(PAY_RULE_ARG *), sysp, nullptr);
    r->pr_nargsects = 1;
    PAY_RULE_ARG *pct = (PAY_RULE_ARG *)orvelsys_sizemalloc_exact((int64_t)sizeof(PAY_RULE_ARG), sysp, nullptr);
    pct->pra_next = (PAY_RULE_ARG *)orvelsys_sizemalloc_exact((int64_t)sizeof(PAY_RULE_ARG), sysp, nullptr);
    r->pr_argsects[0] = pct;
  }
  PAY_RULE_ARG *pct = r->pr_argsects[0];
  pct->pra_dblval = 100;
  pct->pra_next->pra_intval = classp->class_classno;
  pct->pra_next->pra_dblval = amount;
  cmop->cmo_constrained = amount;
  cmop->cmo_from_class_list_amt = amount;
  cmop->cmo_from_class_list = r;
}

void setup_from_class_list_1(CMO *cmop, CLASS *classp) { setup_from_class_list(cmop, classp, classp->class_account); }

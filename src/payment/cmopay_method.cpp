// The pay dispatcher: runs a segment's PAY rules through the method of each
// rule's pay keyword, plain or CLASS, with the clean-ups and the class
// pass-through that follow them.
#include "payment/cmoclpay.h"
#include "payment/cmopay_int.h"
#include "payment/cmowtr.h"

using namespace cmopay;

namespace {

constexpr int kPayReduce = 6;
constexpr int kPayLast = 26;

using PayFn = void (*)(CMO *, ALLOC_BLOCK *, PAY_RULE *);

bool by_bases(const PAY_RULE *prp) {
  return (prp->pr_pay_what == PR_PW_PRINCIPAL || prp->pr_pay_what == PR_PW_WRITEDOWN) && prp->pr_nargsects >= 2;
}

// PRO_RATA pays shortfall-like pay-whats by expected payments, PRINCIPAL
// and WRITEDOWN over several sections by the classes' bases, the rest by
// current balances.
void block_prorata(CMO *cmop, PAY_RULE *prp) {
  if (cm_paywhat_use_block_prorata_pay(cmop, prp->pr_pay_what))
    cm_block_prorata_pay(cmop, prp);
  else if (by_bases(prp))
    cm_block_prorata_pay_basis(cmop, prp);
  else
    cmo_simple_concurrent_pay(cmop, prp, 0);
}

// One entry per pay keyword. A null method with its form allowed is a
// method the library does not run yet; has_class says a CLASS rule may
// use the keyword at all.
struct PayMethod {
  PayFn plain;
  PayFn cls;
  bool has_class;
  bool runs_without_cash;
};

#define PAY_FN(call) [](CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp) { (void)abp; call; }

const PayMethod kPayMethods[kPayLast + 1] = {
    /* 0 CONSTANT_RATIO */ {PAY_FN(cmo_constant_ratio(cmop, prp)), nullptr, false, false},
    /* 1 ACCRUE */ {PAY_FN(cmo_accrue(cmop, abp, prp)), PAY_FN(class_accrue_pay(cmop, prp)), true, true},
    /* 2 SEQUENTIAL */ {PAY_FN(cmo_sequential_pay(cmop, prp)), PAY_FN(class_sequential_pay(cmop, prp)), true, false},
    /* 3 RETURN_ACCRUAL */ {PAY_FN(cmo_return_accrual(cmop, abp, prp)), nullptr, false, true},
    /* 4 PRO_RATA */ {PAY_FN(block_prorata(cmop, prp)), PAY_FN(class_prorata_pay(cmop, prp)), true, false},
    /* 5 ORIGINAL_RATIO */ {PAY_FN(cmo_simple_concurrent_pay(cmop, prp, 1)), nullptr, false, false},
    /* 6 REDUCE */ {nullptr, nullptr, false, false},
    /* 7 COUPON */ {PAY_FN(coupon_pay(cmop, prp)), nullptr, false, true},
    /* 8 CREDIT_ENHANCEMENT */ {nullptr, nullptr, false, true},
    /* 9 CONCURRENT */ {PAY_FN(concurrent_pay(cmop, prp)), PAY_FN(class_concurrent_pay(cmop, prp)), true, false},
    /* 10 RATIO */ {PAY_FN(ratio_pay(cmop, prp)), nullptr, false, false},
    /* 11 AS_INTEREST */ {PAY_FN(interest_pay(cmop, prp)), nullptr, false, false},
    /* 12 DECREMENT */ {PAY_FN(increment_pay(cmop, prp, 0)), PAY_FN(increment_pay(cmop, prp, 0)), true, true},
    /* 13 INCREMENT */ {PAY_FN(increment_pay(cmop, prp, 1)), PAY_FN(increment_pay(cmop, prp, 1)), true, true},
    /* 14 SERVFEE */ {PAY_FN(servfee_pay(cmop, prp)), nullptr, false, false},
    /* 15 NONSUP_INTSHORT */ {nullptr, nullptr, false, false},
    /* 16 SAMEAS */ {nullptr, nullptr, false, true},
    /* 17 CASH_ACCOUNT */ {PAY_FN(cash_account_pay(cmop, abp, prp)), nullptr, false, false},
    /* 18 RECOLLAT */ {nullptr, nullptr, false, false},
    /* 19 NOWHERE */ {PAY_FN(nowhere_pay(cmop, prp)), nullptr, false, false},
    /* 20 BUY_COLLAT */ {nullptr, nullptr, false, false},
    /* 21 EXPENSE */ {nullptr, nullptr, false, false},
    /* 22 HEDGE */ {nullptr, nullptr, false, true},
    /* 23 SELL_COLLAT */ {nullptr, nullptr, false, false},
    /* 24 SCRIPT */ {nullptr, nullptr, false, true},
    /* 25 xDRF_ADDLX */ {nullptr, nullptr, false, false},
    /* 26 TEST_PAY */ {PAY_FN(test_pay(cmop, prp)), nullptr, false, false},
};

#undef PAY_FN

bool illegal(int kw) { return kw == kPayReduce || kw < 0 || kw > kPayLast; }

void show_rule(CMO *cmop, PAY_RULE *prp, bool &shown) {
  if (shown && cmop->cmo_dbginfop->dbg_show_meta)
    cm_dbg_trace(cmop, "<META: EOR>\n");
  cmop->cmo_current_cdi_line_num = prp->pr_line_num;
  cm_display_payrule(cmop, prp, pay_list, prp->pr_receive_flag ? "Receive" : "    Pay");
  shown = true;
}

}  // namespace

namespace cmopay {

void guard_pay_rules(CMO *cmop, PAY_RULE *first) {
  for (PAY_RULE *prp = first; prp; prp = prp->pr_next) {
    const int kw = prp->pr_funcnum;
    if (illegal(kw))
      continue;  // "Illegal CMO_PAY" in the rule's turn
    const PayMethod &m = kPayMethods[kw];
    if (prp->pr_classrule) {
      if (m.has_class && !m.cls)
        cm_fatalf(cmop, "not yet supported: pay method CLASS %s", pay_list[kw]);
      continue;  // the CLASS-modifier error belongs to the rule's turn
    }
    if (!m.plain)
      cm_fatalf(cmop, "not yet supported: pay method %s", pay_list[kw]);
    if (prp->pr_pay_what >= PR_N_BUILTIN_PAYWHATS)
      cm_not_yet(cmop, "DEFINE PAYWHAT");
    if (CMOWTR_ACTION *act = rule_action(prp); act && act->cmowtra_v_frombals)
      cm_not_yet(cmop, "waterfall report");
  }
}

}  // namespace cmopay

int cm_paywhat_use_block_prorata_pay(CMO *, int pay_what) {
  if (pay_what >= PR_N_BUILTIN_PAYWHATS)
    return 1;
  switch (pay_what) {
  case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10:
  case 15: case 16: case 17: case 18: case 24: case 25: case 26: case 27: case 29:
    return 1;
  default:
    return 0;
  }
}

void cmo_zero_out_pay_hold_vars(CMO *cmop, PAY_RULE *prp, int to_last_prp) {
  for (; prp; prp = to_last_prp ? prp->pr_next : nullptr)
    for (int s = 0; s < prp->pr_nargsects && prp->pr_argsects; s++) {
      PAY_RULE_ARG *a = prp->pr_argsects[s];
      if (a && a->pra_intval == PR_ARG_HOLD)
        cmop->cmo_symvar_list[prap_to_subacct(cmop, a->pra_next, 1)]->symvar_val = 0;
    }
}

void cmo_pay(CMO *cmop, ALLOC_BLOCK *abp, int payrule_exec_when) {
  if (PAY_RULE *first = abp->ab_pay; first && cmop->cmo_shiftint_needs_checking)
    validate_senmezsub_settings(cmop, first->pr_nargsects > 0 && first->pr_argsects ? first->pr_argsects[0] : nullptr);
  guard_pay_rules(cmop, abp->ab_pay);
  const bool meta = cmop->cmo_dbginfop->dbg_show_meta;
  bool shown = false;
  for (PAY_RULE *prp = abp->ab_pay; prp; prp = prp->pr_next) {
    const int kw = prp->pr_funcnum;
    const PayMethod *m = illegal(kw) ? nullptr : &kPayMethods[kw];
    const bool window = cm_dbg_tracing(cmop);
    if (cmop->cmo_constrained < kNothing && !(m && m->runs_without_cash)) {
      if (window && meta)
        show_rule(cmop, prp, shown);
      continue;
    }
    if (window)
      show_rule(cmop, prp, shown);
    if (prp->pr_classrule) {
      if (!m || !m->has_class)
        cm_errdieno(cmop, "Can't use payrule with CLASS modifier", kw);
      m->cls(cmop, abp, prp);
      continue;
    }
    if (!m)
      cm_fatalf(cmop, "Illegal CMO_PAY");
    m->plain(cmop, abp, prp);
    if (cmop->cmo_cleanup_n_blocks >= 1) {
      if (cmop->cmo_root_classp)
        cm_cleanup_blocks_with_cash(cmop);
      else
        cm_cleanup_blocks_with_bv(cmop, 0);
    }
  }
  if (payrule_exec_when != 2)
    cm_pass_class_payments(cmop);
  if (cm_dbg_tracing(cmop)) {
    if (shown && meta)
      cm_dbg_trace(cmop, "<META: EOR>\n");
    cmop->cmo_current_cdi_line_num = 0;
  }
}

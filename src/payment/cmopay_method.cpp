// The pay dispatcher: runs a segment's PAY rules by their pay keywords, and
// the SEQUENTIAL method that pays the named blocks one after another.
#include "payment/cmopay_int.h"
#include "payment/cmowtr.h"

using namespace cmopay;

namespace {

constexpr int kPayReduce = 6;
constexpr int kPayLast = 26;
constexpr int kPayReturnAccrual = 3;
constexpr int kPayTest = 26;

// Keywords whose rules run even when the segment has nothing to pay.
bool runs_without_cash(int kw) {
  switch (kw) {
  case PR_PAY_ACCRUE:
  case kPayReturnAccrual:
  case PR_PAY_COUPON:
  case PR_PAY_CREDIT_ENHANCEMENT:
  case PR_PAY_DECREMENT:
  case PR_PAY_INCREMENT:
  case PR_PAY_SAMEAS:
  case PR_PAY_HEDGE:
  case PR_PAY_SCRIPT:
    return true;
  default:
    return false;
  }
}

bool class_keyword(int kw) {
  return kw == PR_PAY_ACCRUE || kw == PR_PAY_SEQUENTIAL || kw == PR_PAY_PRO_RATA || kw == PR_PAY_CONCURRENT ||
         kw == PR_PAY_DECREMENT || kw == PR_PAY_INCREMENT;
}

PAY_RULE_ARG *first_arg(const PAY_RULE *prp) {
  return prp->pr_nargsects > 0 && prp->pr_argsects ? prp->pr_argsects[0] : nullptr;
}

bool is_hold_key(const PAY_RULE_ARG *a) {
  return a && (a->pra_intval == PR_ARG_HOLD_PLUS || a->pra_intval == PR_ARG_HOLD_MINUS || a->pra_intval == PR_ARG_HOLD);
}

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
  if (first && cmop->cmo_shiftint_needs_checking)
    cm_not_yet(cmop, "shifting-interest checks");
  for (PAY_RULE *prp = first; prp; prp = prp->pr_next) {
    const int kw = prp->pr_funcnum;
    if (prp->pr_classrule) {
      if (class_keyword(kw))
        cm_fatalf(cmop, "not yet supported: pay method CLASS %s", pay_list[kw]);
      continue;  // the CLASS-modifier error belongs to the rule's turn
    }
    if (kw == kPayReduce || kw > kPayLast)
      continue;  // "Illegal CMO_PAY" in the rule's turn
    if (kw != PR_PAY_SEQUENTIAL && kw != kPayTest)
      cm_fatalf(cmop, "not yet supported: pay method %s", pay_list[kw]);
    if (PAY_RULE_ARG *a = first_arg(prp); is_hold_key(a))
      cm_fatalf(cmop, "not yet supported: pay method %s", argkey_list[a->pra_intval - CMO_ARGKEY_FIRST_CODE]);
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

void cmo_sequential_pay(CMO *cmop, PAY_RULE *prp) {
  if (PAY_RULE_ARG *a = first_arg(prp); is_hold_key(a))
    cm_fatalf(cmop, "not yet supported: pay method %s", argkey_list[a->pra_intval - CMO_ARGKEY_FIRST_CODE]);
  const int pw = prp->pr_pay_what;
  const bool skip_paid_down = pw == PR_PW_PREPAYPENALTY || pw == PR_PW_MORE_INTEREST || pw == PR_PW_MAKE_WHOLE;
  for (int s = 0; s < prp->pr_nargsects && prp->pr_argsects; s++)
    for (PAY_RULE_ARG *a = prp->pr_argsects[s]; a && cmop->cmo_constrained >= kNothing; a = a->pra_next) {
      PAYBLOCK *b = block_of(cmop, a->pra_intval);
      if (skip_paid_down && b->pb_paid_down_when_toptkn && b->pb_paid_down_at_start)
        continue;
      pay_one_block_prap(cmop, prp, a, b, cmop->cmo_constrained, pw);
    }
}

void cmo_pay(CMO *cmop, ALLOC_BLOCK *abp, int payrule_exec_when) {
  guard_pay_rules(cmop, abp->ab_pay);
  const bool meta = cmop->cmo_dbginfop->dbg_show_meta;
  bool shown = false;
  for (PAY_RULE *prp = abp->ab_pay; prp; prp = prp->pr_next) {
    const int kw = prp->pr_funcnum;
    const bool window = cm_dbg_tracing(cmop);
    if (cmop->cmo_constrained < kNothing && !runs_without_cash(kw)) {
      if (window && meta)
        show_rule(cmop, prp, shown);
      continue;
    }
    if (window)
      show_rule(cmop, prp, shown);
    if (prp->pr_classrule) {
      if (!class_keyword(kw))
        cm_errdieno(cmop, "Can't use payrule with CLASS modifier", kw);
      continue;
    }
    if (kw == kPayReduce || kw > kPayLast)
      cm_fatalf(cmop, "Illegal CMO_PAY");
    if (kw == PR_PAY_SEQUENTIAL)
      cmo_sequential_pay(cmop, prp);
    else if (kw != kPayTest)
      cm_fatalf(cmop, "not yet supported: pay method %s", pay_list[kw]);
    if (cmop->cmo_cleanup_n_blocks >= 1)
      cm_not_yet(cmop, "block clean-ups");
  }
  if (payrule_exec_when != 2 && cmop->cmo_n_classes_have_pass_payment_amt > 0)
    cm_not_yet(cmop, "class pass-through payments");
  if (cm_dbg_tracing(cmop)) {
    if (shown && meta)
      cm_dbg_trace(cmop, "<META: EOR>\n");
    cmop->cmo_current_cdi_line_num = 0;
  }
}

// FROM rules: what a segment may take from each source. The amounts are
// recorded in the deal's FROM state; the PAY that follows draws them down.
#include "engine/cmogroup.h"
#include "payment/cmopay_int.h"
#include "payment/cmorules.h"
#include "payment/cmowtr.h"

using namespace cmopay;

namespace {

PAY_RULE_ARG *first_arg(const PAY_RULE *prp) {
  return prp->pr_nargsects > 0 && prp->pr_argsects ? prp->pr_argsects[0] : nullptr;
}

// The paying class of a segment without a FROM rule, when a class tree pays.
void no_from_rule(CMO *cmop, ALLOC_BLOCK *abp) {
  if (cmop->cmo_is_swap_deal || (abp && abp->ab_pay_exchange_tr))
    cm_fatalf(cmop, "Empty from rule should be handled in parser (NOWHERE)");
  if (!cmop->cmo_root_classp || !abp || !abp->ab_pay) {
    cmop->cmo_from_accrual = 0;
    if (cmop->cmo_is_bvcash_mode) {
      cmop->cmo_constrained = cmop->cmo_account;
      return;
    }
    cmop->cmo_from_bv = cmop->cmo_accrual_amt + cmop->cmo_bv_amt;
    if (cmop->cmo_class_limits_set) {
      const int n = abp ? abp->ab_blockno_paid : 1;
      if (n > 0)
        if (CLASS *c = block_of(cmop, n)->pb_classp)
          cmop->cmo_from_bv = c->class_princ_amt - cmop->cmo_from_accrual;
    }
    cmop->cmo_from_spread = 0;
    cmop->cmo_constrained = cmop->cmo_from_accrual + cmop->cmo_from_bv;
    return;
  }
  CLASS *c = cm_deduce_class_from_pay_rule(cmop, abp);
  if (c)
    c = cm_go_up_if_dummy(cmop, c, abp->ab_pay, "DEDUCE_CLASS_FROM_PAY_RULE_NORULE");
  if (!c) {
    cmop->cmo_constrained = kUnlimited;
    return;
  }
  cm_fatalf(cmop, "Empty from rule should be handled in parser (CLASS)");
}

// Walks the argument sections of a CLASS or NONSUP_INTSHORT rule: each item
// that is not a number of the kind is the percentage of the item after it.
template <class IsNo, class Share>
void percentage_items(CMO *cmop, PAY_RULE *prp, IsNo is_no, const char *missing, Share share) {
  for (int s = 0; s < prp->pr_nargsects && prp->pr_argsects; s++)
    for (PAY_RULE_ARG *a = prp->pr_argsects[s]; a; a = a->pra_next) {
      double pct = 100;
      if (!is_no(a->pra_intval)) {
        pct = cm_arg_dblval(cmop, a);
        if (!a->pra_next)
          cm_prap_errdie(cmop, a, missing);
        a = a->pra_next;
      }
      share(a, pct);
    }
}

double class_amount(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp) {
  cmop->cmo_from_class_list = prp;
  if (cmop->cmo_from_class_list_amt > 0)
    return 0;
  const bool negam = abp && abp->ab_pay && abp->ab_pay->pr_pay_what == PR_PW_NEGAM;
  const int level = cmop->cmo_where_is_mommy ? 12 : 10;
  percentage_items(
      cmop, prp, [&](int n) { return is_classno(cmop, n); }, "class# expected after percentage",
      [&](PAY_RULE_ARG *a, double pct) {
        CLASS *c = class_of(cmop, a->pra_intval);
        double frac = pct / 100;
        if (frac < 0 || frac > 1) {
          if (cm_checking(cmop, level))
            cm_checkf(cmop, level, "bad from: class fraction arg (%f) at CDI line %d", pct, prp->pr_line_num);
          frac = std::clamp(frac, 0.0, 1.0);
        }
        const double share = (negam ? c->class_negam_avail : c->class_account) * frac;
        a->pra_dblval = share;
        cmop->cmo_from_class_list_amt += share;
        CM_WTR_TRACE(cmop, "Pay from class %s, class_account = %.2f\n", class_name(c), share);
      });
  return cmop->cmo_from_class_list_amt;
}

double nsis_amount(CMO *cmop, PAY_RULE *prp) {
  cmop->cmo_from_nsis_list = prp;
  cmop->cmo_from_nsis_list_amt = 0;
  percentage_items(
      cmop, prp, [&](int n) { return is_blockno(cmop, n); }, "block# expected after percentage",
      [&](PAY_RULE_ARG *a, double pct) {
        const double share = cm_blk_nsints_total(cmop, block_of(cmop, a->pra_intval)) * pct / 100;
        a->pra_dblval = share;
        cmop->cmo_from_nsis_list_amt += share;
      });
  return cmop->cmo_from_nsis_list_amt;
}

double block_amount(CMO *cmop, PAY_RULE_ARG *pct_arg, double f) {
  PAY_RULE_ARG *first = pct_arg ? pct_arg->pra_next : nullptr;
  if (!first)
    cm_prap_errdie(cmop, pct_arg, "Block# expected after percentage");
  cmop->cmo_from_block_list = first;
  double sum = 0;
  for (PAY_RULE_ARG *a = first; a; a = a->pra_next) {
    const PAYBLOCK *b = block_of(cmop, a->pra_intval);
    const double v = cmop->cmo_from_blockkey == 9608   ? b->pb_princpay
                     : cmop->cmo_from_blockkey == 9604 ? b->pb_intpay
                                                       : b->pb_bal;
    sum += f * v;
  }
  cmop->cmo_from_block_list_amt = sum;
  return sum;
}

// Shows a FROM rule in the trace, closing the previous display first.
void show_rule(CMO *cmop, PAY_RULE *prp, const char *label, bool &shown) {
  if (!cm_dbg_tracing(cmop))
    return;
  if (shown && cmop->cmo_dbginfop->dbg_show_meta)
    cm_dbg_trace(cmop, "<META: EOR>\n");
  cmop->cmo_current_cdi_line_num = prp->pr_line_num;
  cm_display_payrule(cmop, prp, from_list, label);
  shown = true;
}

}  // namespace

namespace cmopay {

void guard_from_rules(CMO *cmop, PAY_RULE *first) {
  for (PAY_RULE *prp = first; prp; prp = prp->pr_next)
    switch (prp->pr_funcnum) {
    case PR_FROM_SUBACCOUNT:
      cm_not_yet(cmop, "SUBACCOUNT");
    case PR_FROM_CREDIT_ENHANCEMENT:
      cm_not_yet(cmop, "credit enhancement sources");
    case PR_FROM_HEDGE:
      cm_not_yet(cmop, "hedge sources");
    default:
      break;
    }
}

}  // namespace cmopay

double cm_available_cash(CMO *cmop, PAY_RULE_ARG *prap) {
  if (!prap)
    return cmop->cmo_account;
  PAY_RULE_ARG *g = prap->pra_next;
  if (!g)
    cm_prap_errdie(cmop, prap, "from: CASH_ACCOUNT GROUP needs a group number");
  group_of(cmop, g->pra_intval);
  cmop->cmo_from_cash_list = g;
  return cm_grp_cash(cmop, g->pra_intval, nullptr);
}

double cmo_rd_accrual_of(CMO *cmop, PAY_RULE_ARG *prap, double max_accrual_amt) {
  if (!prap || !prap->pra_next)
    return max_accrual_amt;
  PAY_RULE_ARG *of = prap->pra_next;
  if (of->pra_intval != PR_ARG_OF)
    cm_prap_errdie(cmop, of, "from: \"OF\" accrual blocks expected");
  cmop->cmo_from_accrual_list = of->pra_next;
  double sum = 0;
  for (PAY_RULE_ARG *a = of->pra_next; a; a = a->pra_next)
    sum += block_of(cmop, a->pra_intval)->pb_accrual;
  cmop->cmo_from_accrual_list_amt = sum;
  return std::min(max_accrual_amt, sum);
}

double cmo_from_hedge_amttopay(CMO *cmop, PAY_RULE_ARG *, double *, double *) {
  cm_not_yet(cmop, "hedge sources");
}

CLASS *deduce_class_from_alloc_block(CMO *cmop, ALLOC_BLOCK *abp, int delete_class_rule) {
  PAY_RULE **loc = &abp->ab_from;
  for (; *loc; loc = &(*loc)->pr_next)
    if ((*loc)->pr_funcnum == PR_FROM_CLASS)
      break;
  if (PAY_RULE *prp = *loc) {
    PAY_RULE_ARG *a = first_arg(prp);
    if (!a)
      cm_fatalf(cmop, "Expecting Class name after:  \"from: CLASS\"");
    CLASS *c = class_of(cmop, a->pra_intval);
    if (delete_class_rule) {
      *loc = prp->pr_next;
      prp->pr_next = nullptr;
      cmo_alloc_free(cmop, prp);
    }
    return c;
  }
  CLASS *c = cm_deduce_class_from_pay_rule(cmop, abp);
  return c ? cm_go_up_if_dummy(cmop, c, abp->ab_pay, "DEDUCE_CLASS_FROM_PAY_RULE_SUBACCOUNT") : nullptr;
}

int class_in_from_class_list(CMO *cmop, CLASS *classp) {
  PAY_RULE *prp = cmop->cmo_from_class_list;
  if (!prp || !classp)
    return 0;
  for (int s = 0; s < prp->pr_nargsects && prp->pr_argsects; s++)
    for (PAY_RULE_ARG *a = prp->pr_argsects[s]; a; a = a->pra_next) {
      if (!is_classno(cmop, a->pra_intval) && !(a = a->pra_next))
        break;  // a percentage names the class after it
      if (a->pra_intval == classp->class_classno)
        return 1;
    }
  return 0;
}

void cmo_from(CMO *cmop, ALLOC_BLOCK *abp) {
  PAY_RULE *chain = abp ? abp->ab_from : nullptr;
  guard_from_rules(cmop, chain);
  cmop->cmo_subacct_pda_active = cmop->cmo_subacct_bv_active = cmop->cmo_subacct_accrual_active = -1;
  cmop->cmo_subacct_parent_prap = nullptr;
  cmop->cmo_from_accrual_list = cmop->cmo_from_block_list = cmop->cmo_from_credit_list = nullptr;
  cmop->cmo_from_cash_list = nullptr;
  cmop->cmo_from_class_list = cmop->cmo_from_nsis_list = cmop->cmo_from_hedge_list = nullptr;
  cmop->cmo_from_start_group_rules_groupp = nullptr;
  cmop->cmo_from_nowhere = 0;
  cmop->cmo_from_nowhere_amt = 0;
  cmop->cmo_from_cash = 0;
  cmop->cmo_from_prsdef_expectpmt = 0;
  if (abp && abp->ab_groupno > 0)
    cmop->cmo_from_start_group_rules_groupp = group_of(cmop, abp->ab_groupno);
  if (!chain) {
    no_from_rule(cmop, abp);
    return;
  }

  bool shown = false;
  double total = 0;
  const int kw0 = chain->pr_funcnum;
  if (!chain->pr_next && (kw0 == PR_FROM_BOND_VALUE || kw0 == PR_FROM_ACCRUAL) && first_arg(chain) &&
      cm_arg_dblval(cmop, first_arg(chain)) <= 0) {
    show_rule(cmop, chain, "    From old 0%", shown);
    if (kw0 == PR_FROM_BOND_VALUE) {
      cmop->cmo_from_bv = 0;
      cmop->cmo_from_accrual = total = cmop->cmo_accrual_amt;
    } else {
      cmop->cmo_from_accrual = 0;
      cmop->cmo_from_bv = total = cmop->cmo_bv_amt;
    }
  } else {
    if (kw0 != PR_FROM_REMAINING_CONSTRAINED)
      cmop->cmo_from_bv = cmop->cmo_from_accrual = cmop->cmo_from_spread = cmop->cmo_from_class_list_amt = 0;
    for (PAY_RULE *prp = chain; prp; prp = prp->pr_next) {
      show_rule(cmop, prp, "    From", shown);
      PAY_RULE_ARG *a = first_arg(prp);
      cmop->cmo_from_blockkey = 9607;
      if (a) {
        const int k = a->pra_intval;
        if (k == 9604 || k == 9606 || k == 9607 || k == 9608 || k == 9614) {
          if (k == 9604 || k == 9608)
            cmop->cmo_from_blockkey = k;
          a = a->pra_next;
        }
      }
      const double f = cm_arg_dblval(cmop, a) * 0.01;
      double amt = 0;
      switch (prp->pr_funcnum) {
      case PR_FROM_BOND_VALUE:
        amt = cmop->cmo_from_bv = cmop->cmo_bv_amt * f;
        break;
      case PR_FROM_ACCRUAL:
        cmop->cmo_from_accrual = f * cmo_rd_accrual_of(cmop, a, cmop->cmo_accrual_amt);
        if (cmop->cmo_from_class_list || cmop->cmo_from_class_list_amt != 0) {
          total = std::min(total, cmop->cmo_from_accrual);
        } else if (!cmop->cmo_root_classp || !abp) {
          amt = cmop->cmo_from_accrual;
        } else {
          CLASS *c = deduce_class_from_alloc_block(cmop, abp, 0);
          if (!c)
            cm_prap_errdie(cmop, a, "from: ACCRUAL needs a paying class; name it with from: CLASS");
          amt = std::min(cmop->cmo_from_accrual, c->class_account);
        }
        break;
      case PR_FROM_SPREAD:
        amt = cmop->cmo_from_spread = cmop->cmo_spread_amt * f;
        break;
      case PR_FROM_REMAINING_CONSTRAINED:
        cmop->cmo_from_bv *= f;
        cmop->cmo_from_accrual *= f;
        cmop->cmo_from_spread *= f;
        amt = cmop->cmo_constrained;
        break;
      case PR_FROM_BLOCK:
        amt = block_amount(cmop, a, f);
        break;
      case PR_FROM_CLASS:
        amt = class_amount(cmop, abp, prp);
        break;
      case PR_FROM_NONSUP_INTSHORT:
        amt = nsis_amount(cmop, prp);
        break;
      case PR_FROM_CASH_ACCOUNT:
        cmop->cmo_from_bv = cmop->cmo_from_accrual = cmop->cmo_from_spread = 0;
        amt = cmop->cmo_from_cash =
            std::min(cmop->cmo_account * f, cm_available_cash(cmop, a ? a->pra_next : nullptr) * f);
        break;
      case PR_FROM_NOWHERE:
        cmop->cmo_from_nowhere = 1;
        amt = cm_arg_dblval(cmop, a);
        cmop->cmo_from_nowhere_amt += amt;
        break;
      default:
        cm_fatalf(cmop, "Illegal CMO_FROM");
      }
      total += amt;
    }
  }
  if (cm_dbg_tracing(cmop)) {
    cm_dbg_trace(cmop, "::::  FROM =>  BV=%.2f; accrual=%.2f; spread=%.2f; CONSTRAINED=%.2f\n", cmop->cmo_from_bv,
                 cmop->cmo_from_accrual, cmop->cmo_from_spread, total);
    if (shown && cmop->cmo_dbginfop->dbg_show_meta)
      cm_dbg_trace(cmop, "<META: EOR>\n");
  }
  cmop->cmo_constrained = total;
}

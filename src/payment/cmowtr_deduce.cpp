// The class whose cash account pays a segment when no FROM rule names one.
#include <cstdio>

#include "deal/cmoerr.h"
#include "payment/cmorule_codes.h"
#include "payment/cmowtr.h"

CLASS *deduce_class_from_rule_args(CMO *cmop, PAY_RULE *prp) {
  if (prp->pr_funcnum == PR_PAY_DECREMENT || prp->pr_funcnum == PR_PAY_INCREMENT)
    return nullptr;
  for (int i = 0; i < prp->pr_nargsects && prp->pr_argsects; i++)
    for (PAY_RULE_ARG *a = prp->pr_argsects[i]; a; a = a->pra_next) {
      const int n = a->pra_intval;
      if (n < 1 || n > cmop->cmo_nblocks)
        continue;
      PAYBLOCK *b = cmop->cmo_vblocks && n < cmop->cmo_n_vblocks ? cmop->cmo_vblocks[n] : cmo_blockno_p(cmop, n);
      if (b && b->pb_classp)
        return b->pb_classp;
    }
  cm_prap_errdie(cmop, prp->pr_nargsects > 0 && prp->pr_argsects ? prp->pr_argsects[0] : nullptr,
                 "Can't deduce source CLASS for pay rule.\n      Rule must be preceded by explicit source: for "
                 "example, from: CLASS(\"SENIOR\")");
  return nullptr;
}

CLASS *cm_deduce_class_from_pay_rule(CMO *cmop, ALLOC_BLOCK *abp) {
  PAY_RULE *prp = abp->ab_pay;
  if (!prp || prp->pr_funcnum == PR_PAY_DECREMENT || prp->pr_funcnum == PR_PAY_INCREMENT)
    return nullptr;
  if (abp->ab_pay_writedown || abp->ab_pay_notional_bal)
    return cmop->cmo_root_classp;
  if (prp->pr_classrule) {
    PAY_RULE_ARG *a = prp->pr_nargsects > 0 && prp->pr_argsects ? prp->pr_argsects[0] : nullptr;
    const int n = a ? a->pra_intval : 0;
    CLASS *c = nullptr;
    if (n >= 1 && n <= cmop->cmo_nclasses)
      c = cmop->cmo_vclasses ? cmop->cmo_vclasses[n] : cmo_classno_p(cmop, n);
    if (!c)
      return cm_class_errdieno(cmop, n);
    return c->class_up;
  }
  if (prp->pr_funcnum == PR_PAY_CREDIT_ENHANCEMENT || prp->pr_funcnum == PR_PAY_SELL_COLLAT ||
      (prp->pr_funcnum == PR_PAY_RECOLLAT && prp->pr_rule_keyword == PR_KEY_NEGATIVE))
    return nullptr;
  return deduce_class_from_rule_args(cmop, prp);
}

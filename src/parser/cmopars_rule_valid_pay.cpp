// PAY rules after the parse: the combinations the pay methods cannot run
// are refused, and blocks, classes, segments and the deal get the marks the
// interest code, the pay methods and the writedown code read.
#include <atomic>
#include <cstring>
#include <vector>

#include "parser/cmolex.h"
#include "parser/cmopars_rule_valid_int.h"

using namespace rulevalid;

namespace {

const char *class_longname(CLASS *c) { return cm_longname(c->class_name); }
const char *tranche_longname(TRANCHE *t) { return cm_longname(t->t_name); }

bool payback_false(const CLASS *c, int kind) { return c->class_shortfalls_payback[kind] == 2; }

constexpr int SHORTFALL_PRINCIPAL_LOSS = 2;

// The class of a number the rule names; a bad number is the look-up error.
CLASS *class_of(CMO *cmop, int n) {
  if (CLASS *c = valid_class(cmop, n))
    return c;
  return cm_class_errdieno(cmop, n);
}

void class_interest_step(CMO *cmop, PAY_RULE *prp, std::vector<int> &table) {
  if (prp->pr_classrule && prp->pr_pay_what == PR_PW_INTEREST)
    each_arg(cmop, prp, [&](PAY_RULE_ARG *a) {
      if (table.size() < 200)
        table.push_back(a->pra_intval);
    });
  if (table.empty() || prp->pr_classrule || prp->pr_funcnum != PR_PAY_AS_INTEREST)
    return;
  each_arg(cmop, prp, [&](PAY_RULE_ARG *a) {
    PAYBLOCK *b = valid_block(cmop, a->pra_intval);
    if (!b || !b->pb_trp)
      return;
    for (int n : table) {
      CLASS *c = valid_class(cmop, n);
      if (c && strcmp(b->pb_trp->t_name, c->class_name) == 0)
        fail_rule(cmop, prp, 1,
                  "Can't pay AS_INTEREST to block %s after pay CLASS INTEREST to its parent class %s in the same "
                  "segment",
                  dbgname_from_blockno(cmop, a->pra_intval), c->class_name);
    }
  });
}

void wdbalint_step(CMO *cmop, PAY_RULE *prp) {
  const int pw = prp->pr_pay_what;
  if (!prp->pr_classrule || !(pw == PR_PW_WDBALINT_SHORT || pw == PR_PW_WDBALINT || pw == PR_PW_WDBAL_ENTIRETY))
    return;
  const bool one_block_only =
      !cmop->cmo_compatible_cmover || orvelsys_version_cmp(cmop->cmo_compatible_cmover, "3.4J") <= 0;
  each_arg(cmop, prp, [&](PAY_RULE_ARG *a) {
    const int n = a->pra_intval;
    if (n < 1 || n > cmop->cmo_nclasses)
      fail_rule(cmop, prp, 1, "Invalid class number %d - WDLBALINT and WDBALINT_SHORT must pay to ground classes", n);
    CLASS *c = class_of(cmop, n);
    if (!c)
      return;
    if (c->class_vsubclasses)
      fail_rule(cmop, prp, 1, "WDLBALINT and WDBALINT_SHORT must pay to ground classes.  %s is not a ground class",
                c->class_name);
    if (one_block_only && c->class_nblocks > 1)
      fail_rule(cmop, prp, 1, "WDLBALINT and WDBALINT_SHORT must pay to classes with 1 block.  class %s has %d blocks",
                class_longname(c), (int)c->class_nblocks);
  });
}

void princshort_loss_step(CMO *cmop, PAY_RULE *prp) {
  const char *kind = prp->pr_classrule ? "CLASS" : "BLOCK";
  const bool seq = prp->pr_funcnum == PR_PAY_SEQUENTIAL;
  if (!seq && prp->pr_funcnum != PR_PAY_PRO_RATA) {
    fail_rule(cmop, prp, 10, "unknown %s PRINCSHORT_LOSS payrule", kind);
    return;
  }
  auto test = [&](CLASS *c) {
    if (c && payback_false(c, SHORTFALL_PRINCIPAL_LOSS))
      fail_rule(cmop, prp, 10, "%s %s PRINCSHORT_LOSS payrule without payback TRUE - %s", seq ? "sequential" : "pro_rata",
                kind, class_longname(c));
  };
  const int nsects = seq ? (prp->pr_nargsects > 0 ? 1 : 0) : prp->pr_nargsects;
  for (int i = 0; i < nsects; i++)
    for (PAY_RULE_ARG *a = argsect(cmop, prp, i); a; a = a->pra_next) {
      if (prp->pr_classrule) {
        test(class_of(cmop, a->pra_intval));
      } else if (!seq && a->pra_argname_type == 2 && a->pra_ptrval) {
        for (BLOCKPCT *bp = ((TRANCHE *)a->pra_ptrval)->t_binfop; bp; bp = bp->bpct_next)
          test((bp->bpct_blkp ? bp->bpct_blkp : must_block(cmop, bp->bpct_blockno))->pb_classp);
      } else {
        test(must_block(cmop, a->pra_intval)->pb_classp);
      }
    }
}

void mark_written_down(PAYBLOCK *b) {
  if (b->pb_trp && b->pb_trp->t_no_writedown)
    return;
  b->pb_no_writedown = 0;
  b->pb_writedown_by_payrule |= 1;
}

// Every valid block of each argument segment, up to its first HOLD.
template <class F>
void blocks_before_hold(CMO *cmop, PAY_RULE *prp, F &&f) {
  for (int i = 0; i < prp->pr_nargsects; i++)
    for (PAY_RULE_ARG *a = argsect(cmop, prp, i); a && !is_hold(a->pra_intval); a = a->pra_next)
      if (PAYBLOCK *b = valid_block(cmop, a->pra_intval))
        f(b);
}

void writedown_flag_steps(CMO *cmop, PAY_RULE *prp) {
  const int pw = prp->pr_pay_what;
  if (pw == PR_PW_WRITEDOWN) {
    if (prp->pr_classrule) {
      each_arg(cmop, prp, [&](PAY_RULE_ARG *a) {
        CLASS *c = valid_class(cmop, a->pra_intval);
        if (!c || c->class_vsubclasses)
          return;
        for (int k = 0; k < c->class_nblocks && c->class_vblocks; k++)
          if (c->class_vblocks[k])
            mark_written_down(c->class_vblocks[k]);
      });
    } else {
      blocks_before_hold(cmop, prp, mark_written_down);
    }
  }
  if (!prp->pr_classrule && (pw == PR_PW_WRITEUP || pw == PR_PW_WRITEUP_PRINCSHORT_LOSS) &&
      prp->pr_rule_keyword == PR_KEY_INCLUDING_PAIDDOWN)
    blocks_before_hold(cmop, prp, [&](PAYBLOCK *b) {
      b->pb_may_resurrect_by_rpl = 1;
      if (cmop->cmo_deal_may_resurrect_by_rpl != 1)
        cmop->cmo_deal_may_resurrect_by_rpl = 2;
    });
}

void mixing_step(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp) {
  const int pw = prp->pr_pay_what;
  if (abp->ab_pay_writedown && pw != PR_PW_WRITEDOWN && pw != PR_PW_WRITEUP && pw != PR_PW_WRITEUP_PRINCSHORT_LOSS &&
      pw != PR_PW_LOSS_INTEREST)
    fail_rule(cmop, prp, 0, "pay:WRITEDOWN/WRITEUP/LOSS_INTEREST can't be mixed with other pay rules in same section.");
  if (abp->ab_pay_notional_bal && pw != PR_PW_NOTIONAL_BALANCE)
    fail_rule(cmop, prp, 0, "pay:NOTIONAL_BALANCE can't be mixed with other pay rules in same section.");
}

}  // namespace

void validate_pay_exchange_rules(CMO *cmop, ALLOC_BLOCK *abp) {
  if (abp->ab_pay_writedown)
    return;
  bool has_class = false, need_constraint = false, exchange = false;
  TRANCHE *first = nullptr;
  for (PAY_RULE *prp = abp->ab_pay; prp; prp = prp->pr_next) {
    if (prp->pr_classrule) {
      has_class = true;
      continue;
    }
    switch (prp->pr_funcnum) {
    case PR_PAY_CREDIT_ENHANCEMENT:
    case PR_PAY_SERVFEE:
    case PR_PAY_CASH_ACCOUNT:
    case PR_PAY_RECOLLAT:
    case PR_PAY_NOWHERE:
    case PR_PAY_BUY_COLLAT:
    case PR_PAY_EXPENSE:
    case PR_PAY_HEDGE:
    case PR_PAY_SELL_COLLAT:
    case PR_PAY_SCRIPT:
      continue;
    case PR_PAY_ACCRUE:
      need_constraint = true;
      break;
    default:
      break;
    }
    each_arg(cmop, prp, [&](PAY_RULE_ARG *a) {
      if (!valid_block(cmop, a->pra_intval))
        return;
      TRANCHE *trp = trp_from_blockno(cmop, a->pra_intval, 1, nullptr);
      if (!trp)
        return;
      if (!first) {
        first = trp;
        exchange = trp->t_pseudo_type == 9;
      } else if ((trp->t_pseudo_type == 9) != exchange) {
        fail_rule(cmop, prp, 0, "EXCHANGE tranches and other tranches can't be mixed in one payrule. %s %s ",
                  tranche_longname(first), tranche_longname(trp));
      }
    });
  }
  if (!exchange)
    return;
  abp->ab_pay_exchange_tr = 1;
  const int pay_line = abp->ab_pay ? abp->ab_pay->pr_line_num : 0;
  if (has_class)
    fail_at_line(cmop, pay_line, 0, "payrule for EXCHANGE blocks and for classes may not be mixed");
  if (abp->ab_from)
    fail_at_line(cmop, abp->ab_from->pr_line_num, 0, "payrule for EXCHANGE tranches may not have \"from:\" rule");
  PAY_RULE_ARG *a0 = first_arg(abp->ab_pay);
  if (!abp->ab_subject && need_constraint && !(a0 && a0->pra_intval == PR_ARG_MAX))
    fail_at_line(cmop, pay_line, 0,
                 "payrule for EXCHANGE tranches must be constrained by \"subject to:\" rule or \"MAX\" keyword");
}

void validate_pay_writedown_rules(CMO *cmop, ALLOC_BLOCK *abp) {
  if (!cm_checking(cmop, 1))
    return;
  for (PAY_RULE *prp = abp->ab_pay; prp; prp = prp->pr_next) {
    if (prp->pr_classrule || prp->pr_funcnum != PR_PAY_PRO_RATA || prp->pr_nargsects != 1 ||
        prp->pr_pay_what != PR_PW_WRITEDOWN)
      continue;
    PAY_RULE_ARG *first = argsect(cmop, prp, 0);
    int targets = 0;
    for (PAY_RULE_ARG *a = first; a; a = a->pra_next) {
      const int code = a->pra_intval;
      if (is_hold(code)) {
        if (!(a = a->pra_next))
          break;
        continue;
      }
      if (code != PR_ARG_ORIGINAL_RATIO && code != PR_ARG_PRO_RATA)
        targets++;
    }
    if (targets > 1)
      fail_at_line(cmop, first ? first->pra_recnum : 0, 1, "\"pay WRITEDOWN PRO_RATA \" should use ; instead of ,");
  }
}

void validate_pay_rules(CMO *cmop, ALLOC_BLOCK *abp) {
  validate_pay_exchange_rules(cmop, abp);
  std::vector<int> class_interest;
  for (PAY_RULE *prp = abp->ab_pay; prp; prp = prp->pr_next) {
    if (PAY_RULE_ARG *a = first_arg(prp))
      cmop->cmo_pars_recnum = a->pra_recnum;
    if (cm_checking(cmop, 1)) {
      class_interest_step(cmop, prp, class_interest);
      wdbalint_step(cmop, prp);
    }
    if (prp->pr_pay_what == PR_PW_PRINCSHORT_LOSS && cm_checking(cmop, 10))
      princshort_loss_step(cmop, prp);
    writedown_flag_steps(cmop, prp);
    mixing_step(cmop, abp, prp);
    cm_rv_pay_what_steps(cmop, abp, prp);
    cm_rv_pay_method_steps(cmop, abp, prp);
  }
}

// FROM rules after the parse: each source checked against the deal, the
// kinds a segment may combine, and the default source of a segment that
// names none.
#include <cstdint>
#include <cstring>

#include "parser/cmolex.h"
#include "parser/cmopars_rule_valid_int.h"
#include "payment/cmowtr.h"

using namespace rulevalid;

namespace {

// The kind sequences a segment may combine, each kind a base-32 digit,
// the first rule's kind first.
const int from_combo_list[] = {196, 4, 36, 129, 1, 199, 231, 230, 2, 34, 64, 2080, 1026, 5, 37, 295};

const char *pays_what(const ALLOC_BLOCK *abp) {
  return abp->ab_pay_writedown ? "WRITEDOWN/WRITEUP/LOSS_INTEREST" : "NOTIONAL_BALANCE";
}

bool rootlist_deal(CMO *cmop) { return cmop->cmo_root_classp && cmop->cmo_root_classp->class_distrib_type == 4; }

// The segment belongs to the rule section an optional redemption runs.
bool optredeem_section(CMO *cmop, const ALLOC_BLOCK *abp) {
  if (!abp->ab_section_name)
    return false;
  for (OPTREDEEM *o = cmop->cmo_cmoptredeems ? &cmop->cmo_cmoptredeems->cmoptr_optredeem : nullptr; o;
       o = o->optr_next)
    if (o->optr_distr.optrd_payrules && strcmp(o->optr_distr.optrd_payrules, abp->ab_section_name) == 0)
      return true;
  return false;
}

// FROM CASH_ACCOUNT, or the CASH_ACCOUNT part of a FROM SUBACCOUNT rule;
// start is the argument before the group keyword.
void cash_account_check(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp, PAY_RULE_ARG *start) {
  PAY_RULE_ARG *g = start ? start->pra_next : nullptr;
  int groupno = -1;
  CLASS *root = cmop->cmo_root_classp;
  if (g) {
    if (g->pra_intval != PR_ARG_GROUP)
      fail_rule(cmop, prp, 0, "bad from: CASH_ACCOUNT() - \"GROUP\" keyword expected");
    PAY_RULE_ARG *n = g->pra_next;
    if (!n)
      fail_rule(cmop, prp, 0, "bad from: CASH_ACCOUNT() - groupno expected");
    else if (n->pra_next)
      fail_rule(cmop, prp, 0, "bad from: CASH_ACCOUNT() - unexpected info after groupno");
    if (!rootlist_deal(cmop))
      fail_rule(cmop, prp, 0, "Only ROOTLIST deals may use groupno in \"from: CASH_ACCOUNT()\"");
    groupno = n ? n->pra_intval : -1;
    bool match = false;
    for (int i = 0; root && i < root->class_nsubclasses && !match; i++)
      if (rootlist_groupno(cmop, i) == groupno) {
        group_of(cmop, groupno);
        match = true;
      }
    if (!match)
      fail_rule(cmop, prp, 0, "groupno used in \"from: CASH_ACCOUNT()\" does not match ROOTLIST");
  }
  if (!cm_checking(cmop, 10) || !rootlist_deal(cmop))
    return;
  bool ok = false;
  if (groupno > 0) {
    if (cmop->cmo_root_group_type == 5) {
      CMO__GROUP *grp = group_of(cmop, groupno);
      ok = grp && grp->group_n_ups >= 1 && grp->group_v_ups && cmop->cmo_root_groupp &&
           grp->group_v_ups[0] == cmop->cmo_root_groupp->group_groupno;
    } else {
      ok = groupno <= root->class_nsubclasses;
    }
  }
  ok = ok || cmop->cmo_where_is_mommy || paid_down(cmop) || cmop->cmo_deal_is_info_only == 1 ||
       optredeem_section(cmop, abp);
  if (!ok)
    fail_rule(cmop, prp, 10, "from: CASH_ACCOUNT() must specify a root listed group in a root listed deal");
}

bool old_concurrent_hedge_version(CMO *cmop) {
  return !cmop->cmo_compatible_cmover || orvelsys_version_cmp(cmop->cmo_compatible_cmover, "3.0d") <= 0;
}

void hedge_check(CMO *cmop, ALLOC_BLOCK *abp) {
  if (!cm_checking(cmop, 12) || abp->ab_subject || !old_concurrent_hedge_version(cmop))
    return;
  for (PAY_RULE *p = abp->ab_pay; p; p = p->pr_next) {
    const int f = p->pr_funcnum;
    const bool concurrent = f == PR_PAY_CONSTANT_RATIO || f == PR_PAY_PRO_RATA || f == PR_PAY_ORIGINAL_RATIO ||
                            f == PR_PAY_CONCURRENT || f == PR_PAY_RATIO;
    if (concurrent && p->pr_nargsects > 1) {
      fail_rule(cmop, p, 12,
                "For concurrent payrule with from:HEDGE(), explicit subject to:CEILING rule required for 3.0d "
                "compatibility");
      return;
    }
  }
}

PAY_RULE *new_rule(CMO *cmop, int kind, PAY_RULE_ARG **loc_arg) {
  auto *prp = orvelsys_alloc_n<PAY_RULE>(1, &cmop->cmo_orvelsys);
  prp->pr_funcnum = (unsigned char)kind;
  prp->pr_nargsects = 1;
  prp->pr_argsects = orvelsys_alloc_n<PAY_RULE_ARG *>(1, &cmop->cmo_orvelsys);
  *loc_arg = prp->pr_argsects[0] = orvelsys_alloc_n<PAY_RULE_ARG>(1, &cmop->cmo_orvelsys);
  return prp;
}

PAY_RULE_ARG *class_arg(CMO *cmop, CLASS *c, unsigned char argname_type) {
  auto *a = orvelsys_alloc_n<PAY_RULE_ARG>(1, &cmop->cmo_orvelsys);
  a->pra_intval = c->class_classno;
  cm_trname_cpy(cmop, a->pra_trname, c->class_name, 0);
  a->pra_argname_type = argname_type;
  return a;
}

// The class of a FROM SUBACCOUNT rule that names none.
CLASS *subaccount_class(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *first_class_rule) {
  if (first_class_rule) {
    PAY_RULE_ARG *a = first_arg(first_class_rule);
    const bool simple = first_class_rule->pr_nargsects == 1 && a && !a->pra_next && a->pra_intval >= 1 &&
                        a->pra_intval <= cmop->cmo_nclasses;
    if (!simple)
      cm_prap_errdie(cmop, a, "Need simpler \"from: CLASS\" prior to \"from: SUBACCOUNT\"");
    return class_at(cmop, a->pra_intval);
  }
  CLASS *c = cm_deduce_class_from_pay_rule(cmop, abp);
  return c ? cm_go_up_if_dummy(cmop, c, abp->ab_pay, nullptr) : nullptr;
}

}  // namespace

int rulevalid::rootlist_groupno(CMO *cmop, int i) {
  if (cmop->cmo_root_group_type == 5) {
    CMO__GROUP *root = cmop->cmo_root_groupp;
    return root && root->group_vsubgroups && i < root->group_nsubgroups ? root->group_vsubgroups[i] : -1;
  }
  return i + 1;
}

void validate_from_rules(CMO *cmop, ALLOC_BLOCK *abp) {
  const bool loss_segment = abp->ab_pay_writedown || abp->ab_pay_notional_bal;
  if (!abp->ab_from) {
    if (loss_segment)
      cm_fatalf(cmop, "pay:%s requires from:SUBACCOUNT or from:NOWHERE at line %d", pays_what(abp),
                abp->ab_pay ? abp->ab_pay->pr_line_num : 0);
    return;
  }
  int first_class = -1, count = 0;
  int64_t combo = 0;
  bool accrual_seen = false, subaccount_seen = false;
  PAY_RULE *prev = nullptr;
  for (PAY_RULE *prp = abp->ab_from; prp;) {
    bool removed = false;
    PAY_RULE_ARG *a1 = first_arg(prp);
    if (a1)
      cmop->cmo_pars_recnum = a1->pra_recnum;
    const int kind = prp->pr_funcnum;
    count++;
    if (count <= 4)
      combo = combo * 32 + kind;
    if (kind != PR_FROM_SUBACCOUNT && kind != PR_FROM_NOWHERE && loss_segment)
      fail_rule(cmop, prp, 0, "pay:%s can only have from:SUBACCOUNT or from:NOWHERE", pays_what(abp));
    const int a1_class = a1 ? a1->pra_intval : 0;
    switch (kind) {
    case PR_FROM_CLASS:
      if (accrual_seen)
        fail_rule(cmop, prp, 10, "from:CLASS cannot follow from:ACCRUAL");
      if (first_class > 0 && a1_class != first_class) {
        fail_rule(cmop, prp, 0, "Can't use multiple \"from:CLASS\" statements in a single allocation block");
        first_class = a1_class;
      } else if (first_class > 0) {
        fail_rule(cmop, prp, 12, "Multiple \"from:CLASS\" statements in a single allocation block are not supported");
        // The repeat goes alone: the rules after it stay in the segment.
        (prev ? prev->pr_next : abp->ab_from) = prp->pr_next;
        prp->pr_next = nullptr;
        cmo_alloc_free(cmop, prp);
        removed = true;
      } else {
        first_class = a1_class;
      }
      break;
    case PR_FROM_BOND_VALUE:
      if (cmop->cmo_deal_has_shiftint)
        fail_rule(cmop, prp, 0,
                  "Can't use \"from: BONDVAL\" in deal with shifting interest. Use \"calc: xx%*PDA\" or \"subjto: "
                  "PROP()\"");
      if (cmop->cmo_root_classp)
        fail_rule(cmop, prp, 0, "Can't use \"from:BOND_VALUE\" in deal with class tree");
      break;
    case PR_FROM_SPREAD:
      abp->ab_pays_from_spread = 1;
      if (cmop->cmo_root_classp && !paid_down(cmop))
        fail_rule(cmop, prp, 1, "Can't use \"from:SPREAD\" in deal with class tree");
      break;
    case PR_FROM_ACCRUAL: {
      accrual_seen = true;
      if (!cmop->cmo_root_classp || paid_down(cmop) || !cm_checking(cmop, 0))
        break;
      int with_of = 0;
      for (int i = 0; i < prp->pr_nargsects; i++)
        for (PAY_RULE_ARG *a = argsect(cmop, prp, i); a; a = a->pra_next)
          if (a->pra_intval == PR_ARG_OF) {
            with_of++;
            break;
          }
      if (with_of > 0 && first_class <= 0 && !cm_deduce_class_from_pay_rule(cmop, abp))
        fail_rule(cmop, prp, 0,
                  "Can't deduce source CLASS for allocation block. Pay rule must be preceded by explicit source: "
                  "e.g. from: CLASS(\"SENIOR\")");
      break;
    }
    case PR_FROM_SUBACCOUNT:
      if (cmop->cmo_payrule_has_subbaccount && !paid_down(cmop))
        fail_rule(cmop, prp, 1,
                  "Payment rule segment can have only one \"from:SUBACCOUNT\" or \"subject to:SUBACCOUNT\" statement");
      cmop->cmo_payrule_has_subbaccount = 1;
      subaccount_seen = true;
      for (int i = 0; i < prp->pr_nargsects; i++) {
        bool cash = false;
        for (PAY_RULE_ARG *a = argsect(cmop, prp, i); a; a = a->pra_next) {
          if (a->pra_intval == PR_ARG_CLASS) {
            PAY_RULE_ARG *c = a->pra_next;
            if (first_class > 0 && c && c->pra_intval != first_class)
              fail_rule(cmop, prp, 0, "Can't use multiple \"from:CLASS\" statements in a single allocation block");
            if (c)
              first_class = c->pra_intval;
            break;
          }
          if (a->pra_intval == PR_ARG_CASH_ACCOUNT) {
            cash_account_check(cmop, abp, prp, a);
            cash = true;
            break;
          }
        }
        if (cash)
          break;
      }
      break;
    case PR_FROM_CASH_ACCOUNT:
      cash_account_check(cmop, abp, prp, a1);
      break;
    case PR_FROM_HEDGE:
      hedge_check(cmop, abp);
      break;
    default:
      break;
    }
    if (removed) {
      prp = prev ? prev->pr_next : abp->ab_from;
      continue;
    }
    prev = prp;
    prp = prp->pr_next;
  }
  if (count < 2 || paid_down(cmop) || !cm_checking(cmop, 1))
    return;
  const int code = count <= 3 ? (int)combo : -1;
  if (count <= 3 && int_in_list(code, (int)(sizeof from_combo_list / sizeof *from_combo_list), from_combo_list))
    return;
  if (subaccount_seen)
    fail_here(cmop, 1, "Combination of FROM rules is not supported.  Use 'subject to: SUBACCOUNT' instead");
  fail_here(cmop, 1, "Combination of FROM rules is not supported.");
}

void cm_build_default_from_rule(CMO *cmop, ALLOC_BLOCK *abp) {
  if (!abp->ab_from) {
    PAY_RULE_ARG *a = nullptr;
    if (cmop->cmo_is_swap_deal || abp->ab_pay_exchange_tr) {
      abp->ab_from = new_rule(cmop, PR_FROM_NOWHERE, &a);
      a->pra_intval = PR_VAL_EMPTY;
      return;
    }
    if (!cmop->cmo_root_classp || !abp->ab_pay)
      return;
    CLASS *c = cm_deduce_class_from_pay_rule(cmop, abp);
    if (!c)
      return;
    c = cm_go_up_if_dummy(cmop, c, abp->ab_pay, nullptr);
    PAY_RULE *prp = new_rule(cmop, PR_FROM_CLASS, &a);
    a->pra_intval = c->class_classno;
    cm_trname_cpy(cmop, a->pra_trname, c->class_name, 0);
    a->pra_argname_type = (unsigned char)-1;
    prp->pr_line_num = abp->ab_pay->pr_line_num;
    abp->ab_from = prp;
    return;
  }
  if (!cmop->cmo_root_classp || !abp->ab_pay)
    return;
  PAY_RULE *first_class_rule = nullptr, *second_class_rule = nullptr;
  for (PAY_RULE *p = abp->ab_from; p; p = p->pr_next)
    if (p->pr_funcnum == PR_FROM_CLASS) {
      if (!first_class_rule)
        first_class_rule = p;
      else if (!second_class_rule)
        second_class_rule = p;
    }
  for (PAY_RULE *prp = abp->ab_from; prp; prp = prp->pr_next) {
    if (prp->pr_funcnum != PR_FROM_SUBACCOUNT)
      continue;
    PAY_RULE_ARG *first = first_arg(prp), *last = nullptr, *a = first;
    for (; a && prap_to_subacct(cmop, a, 0) >= 0; a = a->pra_next)
      last = a;
    if (!last)
      cm_prap_errdie(cmop, first, "Bad \"from: SUBACCOUNT\"");
    if (a)
      continue;  // the rule names its own source
    if (second_class_rule)
      cm_prap_errdie(cmop, first_arg(second_class_rule), "Multiple \"from: CLASS\" not allowed with \"from: SUBACCOUNT\"");
    CLASS *c = subaccount_class(cmop, abp, first_class_rule);
    if (!c)
      cm_prap_errdie(cmop, first, "Unable to use rule with SUBACCOUNT; need explicit CLASS in from: SUBACCOUNT()");
    auto *key = orvelsys_alloc_n<PAY_RULE_ARG>(1, &cmop->cmo_orvelsys);
    key->pra_intval = PR_ARG_CLASS;
    key->pra_next = class_arg(cmop, c, 255);
    last->pra_next = key;
  }
}

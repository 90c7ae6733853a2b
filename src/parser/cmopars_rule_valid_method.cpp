// PAY rules after the parse, by what they pay (interest, principal,
// prepayment penalties, make-whole amounts, coupon-cap shortfalls) and by
// pay method; and the loan a BUY_COLLAT rule buys.
#include <atomic>
#include <cstring>

#include "parser/cmolex.h"
#include "parser/cmopars_rule_valid_int.h"

using namespace rulevalid;

namespace {

CMO *top_deal(CMO *cmop) {
  const CMOTH_CTRL *ctrl = cmop->cmo_thread_ctrlp;
  CMO *top = ctrl && ctrl->cmoth_ctrl_active ? cm_thread_get_matriarch_cmop(cmop) : cmop->cmo_where_is_matriarch;
  return top ? top : cmop;
}

// Child deals are validated on worker threads: the top deal's flag is only
// ever set, atomically.
void ask_optimal_interest(CMO *cmop) {
  std::atomic_ref<char>(top_deal(cmop)->cmo_deal_need_optimal_int).store(1, std::memory_order_relaxed);
}

bool rootlist_root(CMO *cmop) { return cmop->cmo_root_classp && cmop->cmo_root_classp->class_distrib_type == 4; }

// A positive group number under the root group of a ROOTLIST deal.
bool rootlist_group_ok(CMO *cmop, int g) {
  if (g <= 0 || !rootlist_root(cmop))
    return false;
  if (cmop->cmo_root_group_type == 5) {
    CMO__GROUP *grp = group_of(cmop, g);
    return grp && grp->group_n_ups >= 1 && grp->group_v_ups && cmop->cmo_root_groupp &&
           grp->group_v_ups[0] == cmop->cmo_root_groupp->group_groupno;
  }
  return g <= cmop->cmo_root_classp->class_nsubclasses;
}

void interest_step(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp) {
  if (prp->pr_funcnum == PR_PAY_COUPON)
    return;
  if (prp->pr_funcnum == PR_PAY_SERVFEE) {
    PAY_RULE_ARG *a = first_arg(prp);
    const int g = a ? a->pra_intval : 0;
    if (g != 0 && cm_checking(cmop, 1) && !rootlist_group_ok(cmop, g))
      fail_rule(cmop, prp, 1, "\"pay SERVFEE\" is only allowed on ROOT_LIST groups");
    return;
  }
  each_arg(cmop, prp, [&](PAY_RULE_ARG *a) {
    PAYBLOCK *b = valid_block(cmop, a->pra_intval);
    if (!b)
      return;
    if (b->pb_paid_as_int <= 1)
      b->pb_paid_as_int = 2;
    b->pb_how_int_paid_in_payrules |= 0x08;
    if (abp->ab_pays_from_spread)
      b->pb_pays_from_spread = 1;
    ask_optimal_interest(cmop);
  });
}

void cash_account_group(CMO *cmop, PAY_RULE_ARG *a) {
  if (!a)
    return;
  if (a->pra_dblval > 0)
    fail_here(cmop, 0, "Correct syntax: pay: CASH_ACCOUNT(groupno)");
  const int g = a->pra_intval;
  if (g <= 0)
    return;
  CLASS *root = cmop->cmo_root_classp;
  if (!root) {
    fail_here(cmop, 0, "For deals without class tree, only \"pay: CASH_ACCOUNT(0)\" allowed");
    return;
  }
  if (root->class_distrib_type != 4) {
    fail_here(cmop, 0, "For deals without ROOTLIST, only \"pay: CASH_ACCOUNT(0)\" allowed");
    return;
  }
  for (int i = 0; i < root->class_nsubclasses; i++)
    if (rootlist_groupno(cmop, i) == g)
      return;
  fail_here(cmop, 0, "groupno used in \"pay: CASH_ACCOUNT(groupno)\" does not match ROOTLIST");
}

// The segment's first WHEN rule is a DATE test on the crossover date.
bool crossover_date_segment(const ALLOC_BLOCK *abp) {
  const PAY_RULE *w = abp->ab_when;
  if (!w || w->pr_funcnum != PR_WHEN_DATE)
    return false;
  const PAY_RULE_ARG *a = w->pr_nargsects > 0 && w->pr_argsects ? w->pr_argsects[0] : nullptr;
  return a && a->pra_next && a->pra_next->pra_intval == PR_ARG_CROSSOVER;
}

void principal_step(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp) {
  const int f = prp->pr_funcnum;
  if (crossover_date_segment(abp))
    return;
  for (int i = 0; i < prp->pr_nargsects; i++) {
    PAY_RULE_ARG *a0 = argsect(cmop, prp, i);
    if (!prp->pr_classrule)
      for (PAY_RULE_ARG *a = a0; a; a = a->pra_next) {
        PAYBLOCK *b = valid_block(cmop, a->pra_intval);
        if (!b)
          continue;
        b->pb_is_referenced = 1;
        if (abp->ab_pays_from_spread)
          b->pb_pays_from_spread = 1;
        abp->ab_blockno_paid = a->pra_intval;
        if (f == PR_PAY_CONSTANT_RATIO)
          b->pb_cleanup_tol = 0.0;
      }
    if (f == PR_PAY_CONSTANT_RATIO)
      return;
    if (!a0)
      continue;
    if (f == PR_PAY_RATIO && a0->pra_intval >= 0) {
      a0->pra_dblval = a0->pra_intval;
      a0->pra_intval = PR_VAL_NUMBER;
    } else if (f == PR_PAY_BUY_COLLAT) {
      POOL_INFO *pip = nullptr;
      find_buy_collat_loan(cmop, a0, &pip);
    } else if (f == PR_PAY_CASH_ACCOUNT) {
      cash_account_group(cmop, a0);
    }
  }
}

void prepaypenalty_step(CMO *cmop, PAY_RULE *prp) {
  if (prp->pr_classrule) {
    fail_rule(cmop, prp, 1, "\"pay: CLASS YM ...\" not allowed. Please use \"pay: YM ....\"");
    return;
  }
  for (PAY_RULE_ARG *a = prp->pr_nargsects > 0 ? argsect(cmop, prp, 0) : nullptr; a; a = a->pra_next) {
    PAYBLOCK *b = must_block(cmop, a->pra_intval);
    if (b->pb_paid_as_int <= 0)
      b->pb_paid_as_int = 1;
    b->pb_how_int_paid_in_payrules |= 0x01;
  }
}

void make_whole_step(CMO *cmop, PAY_RULE *prp) {
  if (prp->pr_classrule) {
    fail_rule(cmop, prp, 0, "\"pay: CLASS MAKE_WHOLE ...\" not allowed");
    return;
  }
  for (PAY_RULE_ARG *a = prp->pr_nargsects > 0 ? argsect(cmop, prp, 0) : nullptr; a; a = a->pra_next) {
    bool defined = false;
    for (MAKE_WHOLE_AMT *m = cmop->cmo_mwa_list; m && !defined; m = m->mwa_next)
      defined = m->mwa_blockno == a->pra_intval;
    if (!defined)
      fail_rule(cmop, prp, 0, "\"pay: MAKE_WHOLE ...\" not allowed on block without MAKE_WHOLE_AMT definition");
    PAYBLOCK *b = must_block(cmop, a->pra_intval);
    if (b->pb_paid_as_int <= 0)
      b->pb_paid_as_int = 1;
    b->pb_how_int_paid_in_payrules |= 0x20;
  }
}

void couponcap_short_step(CMO *cmop, PAY_RULE *prp) {
  each_arg(cmop, prp, [&](PAY_RULE_ARG *a) {
    if (prp->pr_classrule) {
      if (CLASS *c = valid_class(cmop, a->pra_intval))
        for (int k = 0; k < c->class_nblocks && c->class_vblocks; k++)
          if (c->class_vblocks[k])
            c->class_vblocks[k]->pb_paid_couponcapshort = 1;
    } else if (PAYBLOCK *b = valid_block(cmop, a->pra_intval)) {
      b->pb_paid_couponcapshort = 1;
    }
  });
}

/* ---- by pay method ---- */

// The SUBJECT TO PROPORTION lines of the segment.
template <class F>
void proportion_lines(ALLOC_BLOCK *abp, F &&f) {
  for (PAY_RULE *s = abp->ab_subject; s; s = s->pr_next)
    if (s->pr_funcnum == PR_SUBJ_PROPORTION)
      f(s);
}

void credit_enhancement_step(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp) {
  const int n = prp->pr_nargsects;
  if (n > 1 && prp->pr_rule_keyword != PR_KEY_REIMBURSE_PRO_RATA && cm_checking(cmop, 0)) {
    bool any = false;
    proportion_lines(abp, [&](PAY_RULE *s) {
      any = true;
      if (s->pr_nargsects != n)
        fail_rule(cmop, prp, 0,
                  "pay : CREDIT_ENHANCEMENT( ... ) has %d segments but its subject to : PROPORTION( ... ) line only "
                  "has %d segments.  They must be equal.",
                  n, s->pr_nargsects);
    });
    if (!any)
      fail_rule(cmop, prp, 0, "pay : CREDIT_ENHANCEMENT( ... ) has %d segments. subject to : PROPORTION( ... ) required",
                n);
    if (prp->pr_rule_keyword == PR_KEY_EXCESS)
      fail_rule(cmop, prp, 0, "pay : EXCESS CREDIT_ENHANCEMENT( ... ) not allowed for more than 1 segments");
  }
  each_arg(cmop, prp, [&](PAY_RULE_ARG *a) {
    const char *name = a->pra_long_trname ? a->pra_long_trname : a->pra_trname;
    CREDIT *credp = get_credit_credp_choice(cmop, a->pra_trname);
    if (!credp) {
      fail_rule(cmop, prp, 0, "Unknown Credit Enhancement %s in pay rule", name);
      return;
    }
    a->pra_intval = credp->cred_creditno + 1;
    if (credp->cred_fund_from != CRED_FUND_FROM_RULES) {
      if (abp->ab_from)
        fail_rule(cmop, prp, 0, "pay: CREDIT_ENHANCEMENT can't have \"From:\" unless FUNDING_FROM RULES");
      if (abp->ab_subject)
        fail_rule(cmop, prp, 0, "pay: CREDIT_ENHANCEMENT can't have \"Subject to:\" unless FUNDING_FROM RULES");
      if (n > 1)
        fail_rule(cmop, prp, 0, "pay: CREDIT_ENHANCEMENT can't have semicolons unless FUNDING_FROM RULES");
      return;
    }
    PAY_RULE *first = abp->ab_pay;
    const bool excused = (cmop->cmo_root_classp && first && first->pr_classrule) ||
                         (first && first->pr_rule_keyword == PR_KEY_EXCESS);
    if (!abp->ab_from && !excused)
      fail_rule(cmop, prp, 10, "pay: CREDIT_ENHANCEMENT requires \"From:\" when FUNDING_FROM RULES");
  });
}

void expense_step(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp) {
  if (!cm_checking(cmop, 0))
    return;
  const int n = prp->pr_nargsects;
  if (n > 1 && prp->pr_pay_modifer != PR_MOD_PRO_RATA)
    fail_rule(cmop, prp, 0, "pay : EXPENSE( ... ) has %d segments. PRO_RATA keyword expected", n);
  PAY_RULE_ARG *a0 = first_arg(prp);
  if (n == 1 && a0 && a0->pra_next && prp->pr_pay_modifer != PR_MOD_SEQUENTIAL)
    fail_rule(cmop, prp, 0, "pay : EXPENSE( ... ) has sequential paying arguments. SEQUENTIAL keyword expected");
  bool any = false;
  proportion_lines(abp, [&](PAY_RULE *s) {
    any = true;
    if (s->pr_nargsects != n)
      fail_rule(cmop, prp, 0,
                "pay : ... EXPENSE( ... ) has %d segments but its subject to : PROPORTION( ... ) line only has %d "
                "segments.  They must be equal.",
                n, s->pr_nargsects);
  });
  if (n > 1 && prp->pr_rule_keyword == PR_KEY_EXCESS && !any)
    fail_rule(cmop, prp, 0, "pay : EXCESS EXPENSE( ... ) has %d segments. subject to : PROPORTION( ... ) required", n);
}

void independent_group_step(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp) {
  const bool keep = cmop->cmo_alteroptp && cmop->cmo_alteroptp->alto_keep_independent_groups;
  if (!cmop->cmo_deal_has_independent_groups || keep || !cmop->cmo_deal_has_start_group_rules || prp->pr_classrule ||
      !cm_checking(cmop, 12) || prp->pr_nargsects < 1)
    return;
  for (PAY_RULE_ARG *a = argsect(cmop, prp, 0); a; a = a->pra_next) {
    PAYBLOCK *b = a->pra_argname_type == 2 ? valid_block(cmop, a->pra_intval) : nullptr;
    if (!b)
      continue;
    TRANCHE *trp = get_tranche_trp_choice(cmop, a->pra_trname);
    if (!trp || (trp->t_pseudo_type != 0 && trp->t_pseudo_type != 9) || abp->ab_groupno <= 0 || b->pb_groupno <= 0)
      continue;
    CMO__GROUP *ga = valid_group(cmop, abp->ab_groupno), *gb = valid_group(cmop, b->pb_groupno);
    const bool ground = (ga && ga->group_is_ground_group) || (gb && gb->group_is_ground_group);
    if (ground && cm_independent_groups(cmop, abp->ab_groupno, b->pb_groupno))
      fail_rule(cmop, prp, 12,
                "PAY: independent group section #%d referenced tranche %s (block #%d) which belongs to group %d",
                abp->ab_groupno, a->pra_long_trname ? a->pra_long_trname : a->pra_trname, a->pra_intval,
                (int)b->pb_groupno);
  }
}

}  // namespace

void rulevalid::cm_rv_pay_what_steps(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp) {
  const int pw = prp->pr_pay_what;
  const int f = prp->pr_funcnum;
  if (!prp->pr_classrule && (pw == PR_PW_INTEREST || pw == PR_PW_MORE_INTEREST))
    interest_step(cmop, abp, prp);
  if (pw == PR_PW_PRINCIPAL && f != PR_PAY_COUPON && f != PR_PAY_CREDIT_ENHANCEMENT && f != PR_PAY_AS_INTEREST)
    principal_step(cmop, abp, prp);
  if (pw == PR_PW_PREPAYPENALTY)
    prepaypenalty_step(cmop, prp);
  if (pw == PR_PW_MAKE_WHOLE)
    make_whole_step(cmop, prp);
  if (pw == PR_PW_COUPONCAP_SHORT)
    couponcap_short_step(cmop, prp);
}

void rulevalid::cm_rv_pay_method_steps(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE *prp) {
  const int n = prp->pr_nargsects;
  switch (prp->pr_funcnum) {
  case PR_PAY_ACCRUE:
    if (!prp->pr_classrule && n > 0)
      for (PAY_RULE_ARG *a = argsect(cmop, prp, 0); a; a = a->pra_next)
        if (PAYBLOCK *b = valid_block(cmop, a->pra_intval))
          b->pb_can_accrue = 1;
    break;
  case PR_PAY_CONCURRENT:
  case PR_PAY_RATIO:
    if (n < 2)
      fail_rule(cmop, prp, 0, "Rule requires at least one semicolon.");
    if (!prp->pr_classrule && (prp->pr_pay_what == PR_PW_PRINCIPAL || prp->pr_pay_what == PR_PW_BALANCE) && n >= 2 &&
        !paid_down(cmop) && cm_checking(cmop, 1))
      each_arg(cmop, prp, [&](PAY_RULE_ARG *a) {
        PAYBLOCK *b = valid_block(cmop, a->pra_intval);
        if (b && b->pb_is_notional && b->pb_is_notional != 4)
          fail_rule(cmop, prp, 1, "Attempt to pay NOTIONAL block %s; only NOTIONAL with RULES can be paid",
                    dbgname_from_blockno(cmop, a->pra_intval));
      });
    break;
  case PR_PAY_COUPON:
    if (n > 1)
      fail_rule(cmop, prp, 0, "pay:COUPON doesn't allow semicolons.");
    if (cmop->cmo_root_classp)
      cmop->cmo_rules_pay_coupon = 1;
    break;
  case PR_PAY_SEQUENTIAL:
    if (n > 1)
      fail_rule(cmop, prp, 0, "Rule doesn't allow semicolons.");
    if (prp->pr_pay_what == PR_PW_NEGAM && first_arg(prp) && first_arg(prp)->pra_next)
      fail_rule(cmop, prp, 0, "Can't pay NEGAM to multiple blocks");
    break;
  case PR_PAY_CREDIT_ENHANCEMENT:
    credit_enhancement_step(cmop, abp, prp);
    break;
  case PR_PAY_SAMEAS:
    validate_pay_sameas_rules(cmop, prp);
    break;
  case PR_PAY_PRO_RATA:
    if (n == 1)
      for (PAY_RULE_ARG *a = argsect(cmop, prp, 0); a; a = a->pra_next)
        if (a->pra_intval >= CMO_ARGKEY_FIRST_CODE && a->pra_intval <= PR_ARG_LAST)
          fail_rule(cmop, prp, 0, "Bad use of %s keyword in a PRO_RATA payment rule without ';'",
                    argkey_list[a->pra_intval - CMO_ARGKEY_FIRST_CODE]);
    break;
  case PR_PAY_EXPENSE:
    expense_step(cmop, abp, prp);
    break;
  default:
    break;
  }
  if (prp->pr_classrule)
    each_arg(cmop, prp, [&](PAY_RULE_ARG *a) {
      if (CLASS *c = valid_class(cmop, a->pra_intval))
        c->class_has_explicit_payrule = 1;
    });
  independent_group_step(cmop, abp, prp);
}

void validate_pay_sameas_rules(CMO *cmop, PAY_RULE *prp) {
  PAY_RULE_ARG *paid = first_arg(prp);
  TRANCHE *trp = paid ? (TRANCHE *)paid->pra_ptrval : nullptr;
  if (trp && (!trp->t_binfop || trp->t_nblocks != 1))
    fail_rule(cmop, prp, 0, "pay:SAMEAS expect single block tranche - %s", cm_longname(trp->t_name));
  PAY_RULE_ARG *other = paid && paid->pra_next ? paid->pra_next->pra_next : nullptr;
  PAY_RULE_ARG *deal = other && other->pra_next ? other->pra_next->pra_next : nullptr;
  DEALREF *ref = deal ? (DEALREF *)deal->pra_ptrval : nullptr;
  if (!ref || !ref->dealref_cmop)
    return;
  TRANCHE *t = get_tranche_trp_choice(ref->dealref_cmop, other->pra_trname);
  if (!t)
    cm_fatalf(cmop, "Bad tranche name in pay rule argument %s",
              other->pra_long_trname ? other->pra_long_trname : other->pra_trname);
  other->pra_intval = t->t_trancheno;
}

/* ---- BUY_COLLAT ---- */

int find_buy_collat_loan(CMO *cmop, PAY_RULE_ARG *prap, POOL_INFO **loc_pip) {
  const char *id = prap->pra_long_trname ? prap->pra_long_trname : prap->pra_trname;
  const int mark = prap->pra_intval;  // 0 none, 1 TBA, 2 SYNTHETIC_TBA
  POOL_INFO *found = nullptr;
  int from_reinv = 0;
  POOL_INFO *reinv = cm_find_loan_by_id(cmop, 1, id);
  if (reinv) {
    const char *pnum = cm_longname(reinv->pi_pnum);
    const bool tba = reinv->pi_loanattrp && reinv->pi_loanattrp->loanattr_tba == 1;
    if (!tba && (mark == 1 || mark == 2))
      fail_here(cmop, 0,
                "BUY_COLLAT(\"%s\" TBA or SYNTHETIC_TBA ): requires loan \"%s\" in REINV_COLLAT to be marked as TBA",
                pnum, pnum);
    if (tba) {
      if (mark == 0)
        fail_here(cmop, 0,
                  "Need BUY_COLLAT(\"%s\" TBA or SYNTHETIC_TBA ) when referring to TBA loan \"%s\" in  REINV_COLLAT",
                  pnum, pnum);
      if (reinv->pi_gtpm_flag == 4)
        fail_here(cmop, 0, "PREFUND keyword not allowed for TBA loan %s", pnum);
      bool ground = false;
      for (int g = 1; g <= cmop->cmo_max_groupno && !ground; g++)
        ground = valid_group(cmop, g) && cmop->cmo_vgroupp[g]->group_is_ground_group;
      if (reinv->pi_groupno == 0 && ground)
        fail_here(cmop, 0, "TBA pool %s needs group designation because collateral has ground groups", pnum);
    }
    if (mark == 1 && reinv->pi_category == 8)
      fail_here(cmop, 10,
                "Need BUY_COLLAT(\"%s\" SYNTHETIC_TBA ) when referring to synthetic TBA loan \"%s\" in  REINV_COLLAT",
                pnum, pnum);
    if (mark == 2 && reinv->pi_category != 8)
      fail_here(cmop, 10,
                "Need BUY_COLLAT(\"%s\" TBA ) when referring to non-synthetic TBA loan \"%s\" in  REINV_COLLAT", pnum,
                pnum);
    found = reinv;
    from_reinv = 1;
  }
  if (!reinv || mark == 0)
    if (POOL_INFO *p = cm_find_loan_by_id(cmop, 0, id)) {
      found = p;
      from_reinv = 0;
    }
  // A rule that buys nothing cannot run: no loan ends the load also where
  // checks are off.
  if (!found)
    cm_fatalf(cmop, "Unable to find in COLLAT or REINV_COLLAT loan_ID %s for  pay: BUY_COLLAT (\"%s\")", id, id);
  *loc_pip = found;
  return from_reinv;
}

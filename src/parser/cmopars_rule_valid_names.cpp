// Turning the names written in rule arguments into the numbers the waterfall
// works with, once the whole deal is known; and concurrent rule sets: the
// largest share first, and clean-up lists of pay rules that pay several
// blocks at once.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "deal/cmoerr.h"
#include "parser/cmolex.h"
#include "parser/cmorule.h"

namespace {

const char *written_name(const PAY_RULE_ARG *prap) {
  return prap->pra_long_trname ? prap->pra_long_trname : prap->pra_trname;
}

// Level 0: ends the load.
void die_name(CMO *cmop, const char *fmt, const char *name) {
  char msg[400];
  snprintf(msg, sizeof msg, fmt, name);
  cm_errdie(cmop, 0, nullptr, msg, "", "");
}

// A level-n check that failed: raised unless the deal's level lets it pass.
void fail_at(CMO *cmop, int n, const char *fmt, const char *name) {
  char msg[400];
  snprintf(msg, sizeof msg, fmt, name);
  cm_rule_check_fail(cmop, n, msg);
}

PAY_RULE_ARG *argsect(CMO *cmop, PAY_RULE *prp, int i) {
  if (!prp->pr_argsects || i < 0 || i >= prp->pr_nargsects)
    return cm_argsect_errdieno(cmop, prp, i);
  return prp->pr_argsects[i];
}

int credit_number(CMO *cmop, const CREDIT *credp) {
  for (int i = 0; i < cmop->cmo_n_credits && cmop->cmo_credit_list[i]; i++)
    if (cmop->cmo_credit_list[i] == credp)
      return i;
  return -1;
}

// The block component index after "#": digits only, else -1, so that
// "A#1." can never name some other block.
int component_index(const char *digits) {
  if (!*digits || strlen(digits) > 6)
    return -1;
  int n = 0;
  for (const char *p = digits; *p; p++) {
    if (*p < '0' || *p > '9')
      return -1;
    n = n * 10 + (*p - '0');
  }
  return n;
}

// A tranche name, with or without "#n"; the item loop goes on after the
// last item this fills.
void resolve_tranche(CMO *cmop, PAY_RULE_ARG **loc_prap, PAY_RULE *prp, int mainrule, int ith) {
  PAY_RULE_ARG *prap = *loc_prap;
  std::string name = written_name(prap);
  const size_t hash = name.find('#');
  if (hash != std::string::npos) {
    std::string tr = name.substr(0, hash);
    TRANCHE *trp = get_tranche_trp_choice(cmop, tr.data());
    if (!trp)
      return die_name(cmop, "Bad tranche name in pay rule argument %.300s ", name.c_str());
    const int n = component_index(name.c_str() + hash + 1);
    if (n < 1 || n > trp->t_nblocks)
      return die_name(cmop, "Bad block component index number %.300s", name.c_str());
    prap->pra_blkpct = n;
    expand_pra_trname_go(cmop, loc_prap, trp, name.data() + hash, n, 1, 0);
    return;
  }
  TRANCHE *trp = get_tranche_trp_choice(cmop, name.data());
  if (trp && cm_rule_checks_at(cmop, 10) && cm_bad_trname_usage(cmop, trp, mainrule, prp, ith))
    fail_at(cmop, 10, "Illegal pseudo tranche name in pay rule argument %.300s ", name.c_str());
  if (!trp)
    return die_name(cmop, "Bad tranche name in pay rule argument %.300s ", name.c_str());
  expand_pra_trname_go(cmop, loc_prap, trp, nullptr, -1, 1, 0);
}

// Old deal files call tranche M MEZZ and tranche B JUNIOR.
void convert_old_class_name(CMO *cmop, PAY_RULE_ARG *prap) {
  if (prap->pra_long_trname)
    return;
  const char *alias = strcmp(prap->pra_trname, "MEZZ") == 0     ? "M"
                      : strcmp(prap->pra_trname, "JUNIOR") == 0 ? "B"
                                                                : nullptr;
  if (!alias || get_tranche_trp_choice(cmop, prap->pra_trname) || !get_tranche_trp_choice(cmop, (char *)alias))
    return;
  cm_pra_trname_cpy(cmop, prap, (char *)alias);
}

}  // namespace

int cm_bad_trname_usage(CMO *, TRANCHE *trp, int mainrule, PAY_RULE *prp, int ith_argsect) {
  const int type = trp->t_pseudo_type;
  switch (type) {
    case 0:
    case 1:
    case 2:
    case 9:
    case 16:
      return 0;
    case 3:
      if (mainrule == PR_MAIN_WHEN)
        return 0;
      if (mainrule != PR_MAIN_PAY)
        return 1;
      switch (prp->pr_funcnum) {
        case PR_PAY_PRO_RATA:
        case PR_PAY_COUPON:
          return 0;
        case PR_PAY_SEQUENTIAL:
        case PR_PAY_AS_INTEREST:
          return trp->t_nblocks == 1 ? 0 : 1;
        case PR_PAY_CONSTANT_RATIO:
          return ith_argsect == 0 ? 1 : 0;
        default:
          return 1;
      }
    default:
      return 1;
  }
}

void expand_pra_trname(CMO *cmop, PAY_RULE *prp, int mainrule) {
  const bool subject = mainrule == PR_MAIN_SUBJECT;
  bool group_next = false;
  for (; prp; prp = prp->pr_next) {
    if ((mainrule == PR_MAIN_PAY && prp->pr_funcnum == PR_PAY_CREDIT_ENHANCEMENT) ||
        (mainrule == PR_MAIN_FROM && prp->pr_funcnum == PR_FROM_CREDIT_ENHANCEMENT))
      continue;
    const bool pay = mainrule == PR_MAIN_PAY;
    for (int ith = 0; ith < prp->pr_nargsects; ith++) {
      for (PAY_RULE_ARG *prap = argsect(cmop, prp, ith); prap; prap = prap->pra_next) {
        cmop->cmo_pars_recnum = prap->pra_recnum;
        if (prap->pra_intval == PR_ARG_GROUP && !prap->pra_trname[0]) {
          group_next = true;
          continue;
        }
        if (!prap->pra_trname[0] || prap->pra_ptrval)
          continue;
        convert_old_class_name(cmop, prap);
        std::string name = written_name(prap);
        if (prap->pra_trname_sch)
          cm_errdie(cmop, 0, nullptr, "not yet supported: schedule names in payment rules", "", "");
        if (prp->pr_classrule) {
          CLASS *classp = get_class_classp_choice(cmop, name.c_str());
          if (!classp) {
            die_name(cmop, "Pay rule for classes:  no such class: %.300s", name.c_str());
            continue;
          }
          prap->pra_intval = classp->class_classno;
          const int pw = prp->pr_pay_what;
          if (pay && (pw == 22 || pw == 23 || pw == 28) && classp->class_nsubclasses > 0 &&
              cmop->cmo_to_ocmo_deal_paid_down_date == 0 && cm_rule_checks_at(cmop, 1))
            cm_rule_check_fail(cmop, 1, "TESSALBUG - should never be here to QA WDBALINT(_SHORT).  Investigate why");
          continue;
        }
        if (prp->pr_credit_enhancement_rule) {
          CREDIT *credp = get_credit_credp_choice(cmop, name.c_str());
          if (!credp) {
            cm_prap_errdie(cmop, prap,
                           "from: SUBACCOUNT( #xxx, CREDIT_ENHANCEMENT \" \" ) has problems.  Check that there are "
                           "no parentheses around credit enhancement object.");
            continue;
          }
          prap->pra_intval = credit_number(cmop, credp) + 1;
          continue;
        }
        if (group_next || (pay && (prp->pr_funcnum == PR_PAY_SERVFEE || prp->pr_funcnum == PR_PAY_CASH_ACCOUNT))) {
          const int g = get_group_int_choice(cmop, name.c_str());
          group_next = false;
          if (g < 0) {
            die_name(cmop, "GROUP \"%.300s\" not defined", name.c_str());
            continue;
          }
          prap->pra_intval = g;
          continue;
        }
        if (pay && prp->pr_funcnum == PR_PAY_BUY_COLLAT)
          continue;
        if (subject)
          if (CLASS *classp = get_class_classp_choice(cmop, name.c_str())) {
            prap->pra_intval = -classp->class_classno;
            continue;
          }
        resolve_tranche(cmop, &prap, prp, mainrule, ith);
      }
    }
  }
  cmop->cmo_pars_recnum = 0;
}

/* ---- clean-up lists ---- */

int block_in_prp_chain(CMO *cmop, PAY_RULE *prp, int blockno) {
  for (; prp; prp = prp->pr_next)
    for (int i = 0; i < prp->pr_nargsects; i++)
      for (PAY_RULE_ARG *a = argsect(cmop, prp, i); a; a = a->pra_next)
        if (a->pra_intval == blockno)
          return 1;
  return 0;
}

void alter_enforce_conc_rules(CMO *cmop, ALLOC_BLOCK *abp) {
  PAY_RULE *next = nullptr;
  for (PAY_RULE *prp = abp->ab_pay; prp; prp = next) {
    next = prp->pr_next;
    const int f = prp->pr_funcnum;
    const bool takes_part = (f == PR_PAY_CONCURRENT && prp->pr_rule_keyword == PR_KEY_ENFORCE) ||
                            f == PR_PAY_ORIGINAL_RATIO || f == PR_PAY_RATIO;
    if (!takes_part)
      continue;
    bool held = false;
    for (int i = 0; i < prp->pr_nargsects && !held; i++)
      for (PAY_RULE_ARG *a = argsect(cmop, prp, i); a && !held; a = a->pra_next) {
        const int n = a->pra_intval;
        if (n == PR_ARG_HOLD) {
          free_prp_cleanup(cmop, prp);
          held = true;
          break;
        }
        if (n < 1 || n > cmop->cmo_nblocks)
          continue;
        bool later = block_in_prp_chain(cmop, next, n) != 0;
        for (ALLOC_BLOCK *ab = abp->ab_next; ab && !later; ab = ab->ab_next)
          later = block_in_prp_chain(cmop, ab->ab_pay, n) != 0;
        if (later)
          continue;
        auto *e = orvelsys_alloc_n<PRCLN>(1, &cmop->cmo_orvelsys);
        e->prcln_blockno = n;
        e->prcln_next = prp->pr_clnp;
        prp->pr_clnp = e;
      }
  }
}

/* ---- concurrent rule sets ---- */

namespace {

// The schedule of a number in a rule; none when checks are off.
SCHED_ANCHOR *sched_of(CMO *cmop, int n) {
  if (n < 1 || n > cmop->cmo_nschedules)
    return cm_sched_errdieno(cmop, n);
  return cmop->cmo_vschedules ? cmop->cmo_vschedules[n] : cmo_schedno_p(cmop, n);
}

bool has_dates(const SCHED_ANCHOR *sa) { return sa && sa->sa_sched_n_vals > 0 && sa->sa_sched_dates; }

PAY_RULE_ARG *then_after(PAY_RULE_ARG *a) {
  for (a = a ? a->pra_next : nullptr; a; a = a->pra_next)
    if (a->pra_intval == PR_ARG_THEN)
      return a;
  return nullptr;
}

void swap_argsects(CMO *cmop, PAY_RULE *prp, int i, int j) {
  argsect(cmop, prp, i);
  if (j >= prp->pr_nargsects)
    cm_argsect_errdieno(cmop, prp, j);
  std::swap(prp->pr_argsects[i], prp->pr_argsects[j]);
}

}  // namespace

void rearrange_conc_rules(CMO *cmop, ALLOC_BLOCK *abp) {
  if (cmop->cmo_dont_optimize_rules)
    return;
  PAY_RULE *prop = abp->ab_subject;
  PAY_RULE *sched = prop ? prop->pr_next : nullptr;
  PAY_RULE *pay = abp->ab_pay;
  if (!prop || prop->pr_funcnum != PR_SUBJ_PROPORTION || !sched || sched->pr_funcnum > PR_SUBJ_FACTOR_SCHED || !pay ||
      pay->pr_funcnum != PR_PAY_CONCURRENT || pay->pr_rule_keyword != PR_KEY_ENFORCE)
    return;
  int dom = 0;
  double dom_val = 0;
  for (int i = 0; i < prop->pr_nargsects; i++) {
    PAY_RULE_ARG *a = prop->pr_argsects ? prop->pr_argsects[i] : nullptr;
    if (!a || a->pra_intval != PR_VAL_NUMBER)
      return;
    // Of equal proportions the last one wins.
    if (i == 0 || a->pra_dblval + 1e-9 > dom_val) {
      dom = i;
      dom_val = a->pra_dblval;
    }
  }
  if (dom != 0) {
    PAY_RULE_ARG *d = argsect(cmop, sched, dom);
    if (d && d->pra_intval == 0)
      return;
    if (dom >= pay->pr_nargsects)
      cm_argsect_errdieno(cmop, pay, dom);
    for (PAY_RULE *r : {prop, sched, pay})
      swap_argsects(cmop, r, 0, dom);
  }
  long earliest = 99999999, latest = 0;
  PAY_RULE_ARG *a = argsect(cmop, sched, 0);
  if (!a || a->pra_intval <= 0)
    return;
  for (PAY_RULE_ARG *cur = a; cur;) {
    SCHED_ANCHOR *sa = sched_of(cmop, cur->pra_intval);
    if (!has_dates(sa))
      return;
    earliest = std::min(earliest, sa->sa_sched_dates[0]);
    latest = std::max(latest, sa->sa_sched_enddate);
    PAY_RULE_ARG *t = then_after(cur);
    cur = t ? t->pra_next : nullptr;
    if (t && (!cur || cur->pra_intval <= 0)) {
      cm_sched_errdieno(cmop, cur ? cur->pra_intval : 0);
      return;
    }
  }
  for (int i = 1; i < sched->pr_nargsects; i++) {
    PAY_RULE_ARG *first = argsect(cmop, sched, i);
    if (!first || first->pra_intval <= 0 || then_after(first) || first->pra_intval == PR_ARG_THEN)
      continue;
    SCHED_ANCHOR *sa = sched_of(cmop, first->pra_intval);
    if (!has_dates(sa))
      return;
    if (sa->sa_sched_dates[0] <= earliest && sa->sa_sched_enddate >= latest)
      first->pra_30d_sched0 = 1;
  }
}

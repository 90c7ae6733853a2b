// Checks made on payment rules while they are read: the syntax check of a
// statement, the group check of a START_GROUP_RULES: bracket, the refusal
// of class tranches in block PRO_RATA lists, SET PAYDATE targets, and the
// checks that need other rules known first.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "formula/expr.h"
#include "parser/cmolex.h"
#include "parser/cmorule.h"
#include "payment/cmosymbl.h"

namespace {

char *errbuff(CMO *cmop) { return cm_get_cur_cmoerrp(cmop)->cmoerr_errbuff; }

template <class... A>
void fail(CMO *cmop, int level, const char *fmt, A... args) {
  char *buf = errbuff(cmop);
  snprintf(buf, CMOERR_ERRBUFF_SIZE, fmt, args...);
  if (level == 0)
    cm_errdie(cmop, 0, nullptr, buf, "", "");
  else
    cm_rule_check_fail(cmop, level, buf);
}

PAYBLOCK *block_at(CMO *cmop, const BLOCKPCT *bp) {
  if (bp->bpct_blkp)
    return bp->bpct_blkp;
  if (bp->bpct_blockno < 1 || bp->bpct_blockno > cmop->cmo_nblocks)
    return cm_block_errdieno(cmop, bp->bpct_blockno);
  return cmo_blockno_p(cmop, bp->bpct_blockno);
}

CMO__GROUP *group_at(CMO *cmop, int g) {
  if (g < 0 || g > cmop->cmo_max_groupno || !cmop->cmo_vgroupp || !cmop->cmo_vgroupp[g])
    return cm_group_errdieno(cmop, g);
  return cmop->cmo_vgroupp[g];
}

// Deals made after the group brackets came into use.
bool bracket_vintage(CMO *cmop) {
  if (cmop->cmo_xinfo.xi_cdi_ctrlno)
    return cmop->cmo_cdi_create_date > 20130801;
  return cmop->cmo_deal_settle_date > (cmop->cmo_cdi_is_encrypted ? 20000430 : 19980430);
}

bool root_level(CMO *cmop, const CLASS *c) {
  CLASS *root = cmop->cmo_root_classp;
  return root && (c == root || (c->class_up == root && root->class_distrib_type == 4));
}

bool before_tipping(CMO *cmop, ALLOC_BLOCK *abp) {
  return !cmop->cmo_deal_has_tipbucket && !abp->ab_section_name && !cm_is_payrule_ok(cmop, abp, 0);
}

void root_class_check(CMO *cmop, ALLOC_BLOCK *abp, const PAY_RULE_ARG *a, const char *stmt) {
  if (!cm_rule_checks_at(cmop, 12) || !a || a->pra_intval < 1 || a->pra_intval > cmop->cmo_nclasses || !a->pra_ptrval)
    return;
  if (before_tipping(cmop, abp) && root_level(cmop, (const CLASS *)a->pra_ptrval))
    fail(cmop, 12,
         "%s: CLASS( \"ROOT\" or \"ROOT-LISTED CLASS\" ) statement useless because it occurs before bucket has been "
         "tipped",
         stmt);
}

bool pik(const CLASS *c) { return c->class_shortfalls_earnint[1] == 4; }

void pik_check(CMO *cmop, CLASS *c) {
  if (!cm_rule_checks_at(cmop, 10) || pik(c))
    return;
  int expect = -1;
  for (int i = 0; i < c->class_nsubclasses; i++) {
    CLASS *sub = c->class_vsubclasses[i];
    if (!sub)
      continue;
    const int p = pik(sub);
    if (expect < 0)
      expect = p;
    else if (p != expect) {
      fail(cmop, 10, " pay: CLASS INTSHORT on class \"%.200s\" is unclear because some of its subclasses are pik",
           cm_longname(c->class_name));
      return;
    }
  }
}

// The variables a rule accumulates into.
template <class F>
void each_calcvar(const PAY_RULE *prp, F &&f) {
  if (prp->pr_calcvar_list)
    for (const PR_CALCVAR *v = prp->pr_calcvar_list; v; v = v->prcalcvar_next)
      f(v->prcalcvar_varno);
  else
    f(prp->pr_calcvar);
}

}  // namespace

static void cm_post_class_checks(CMO *cmop, ALLOC_BLOCK *abp, PAY_RULE_ARG *a, const char *stmt, bool intshort) {
  root_class_check(cmop, abp, a, stmt);
  if (intshort && a->pra_ptrval && a->pra_intval >= 1 && a->pra_intval <= cmop->cmo_nclasses)
    pik_check(cmop, (CLASS *)a->pra_ptrval);
}

/* ---- the statement check ---- */

void pars_rule_syntax_check(CMO *cmop, int mainrule_type, ALLOC_BLOCK *abp, PAY_RULE *prp) {
  if (!cm_rule_checks_at(cmop, 10))
    return;
  PAY_RULE_ARG *first = prp->pr_argsects ? prp->pr_argsects[0] : nullptr;
  if (mainrule_type == PR_MAIN_SUBJECT && prp->pr_funcnum == PR_SUBJ_NON_MONTHLY) {
    if (prp->pr_rule_keyword != PR_KEY_ENFORCE && prp->pr_rule_keyword != PR_KEY_ASIS)
      fail(cmop, 10, "%s", "subject to: NON_MONTHLY requires \"ENFORCE\" or \"ASIS\" keyword");
    if (!first || first->pra_intval != PR_VAL_EMPTY)
      fail(cmop, 10, "%s", "subject to: NON_MONTHLY may not have any ARGs");
  }
  if (mainrule_type == PR_MAIN_PAY && prp->pr_funcnum == PR_PAY_CONCURRENT) {
    bool limited = false;
    for (PAY_RULE *s = abp->ab_subject; s; s = s->pr_next) {
      if (s->pr_funcnum == PR_SUBJ_PROPORTION && s->pr_nargsects != prp->pr_nargsects)
        fail(cmop, 10,
             "pay : ... CONCURRENT( ... ) has %d arguments but its subject to : PROPORTION( ... ) line only has %d "
             "arguments.  They must be equal.",
             prp->pr_nargsects, s->pr_nargsects);
      const int f = s->pr_funcnum;
      if (f == PR_SUBJ_PROPORTION || f == PR_SUBJ_ORIGINAL_PROPORTION || f == PR_SUBJ_AMORT_SCHED ||
          f == PR_SUBJ_BALANCE_SCHED || f == PR_SUBJ_FACTOR_SCHED)
        limited = true;
    }
    if (!limited)
      fail(cmop, 10, "%s", "pay : ... CONCURRENT( ... ) requires a subject to : PROPORTION( ... ) line.");
  }
  CLASS *root = cmop->cmo_root_classp;
  if (mainrule_type == PR_MAIN_PAY && prp->pr_funcnum == PR_PAY_CASH_ACCOUNT && root && root->class_distrib_type == 4) {
    const int g = first ? first->pra_intval : 0;
    bool ok = false;
    if (g > 0 && cmop->cmo_root_group_type == 5) {
      CMO__GROUP *gp = group_at(cmop, g);
      ok = gp && gp->group_n_ups > 0 && cmop->cmo_root_groupp &&
           gp->group_v_ups[0] == cmop->cmo_root_groupp->group_groupno;
    } else if (g > 0)
      ok = g <= root->class_nsubclasses;
    ok = ok || (first && first->pra_trname[0]) || cmop->cmo_where_is_mommy;
    if (!ok)
      fail(cmop, 10, "%s", "pay: CASH_ACCOUNT(groupno) must use a root listed groupno in a root listed deal");
  }
  if (cmop->cmo_parsing_indep_groupno)
    for (PAY_RULE_ARG *a = first; a; a = a->pra_next) {
      if (!a->pra_trname[0])
        continue;
      // The full name may be long: it is looked at in place, never copied
      // into a fixed buffer.
      std::string_view full = a->pra_long_trname ? a->pra_long_trname : cm_longname(a->pra_trname);
      int n = 0;
      const size_t sign = full.find('#');
      if (sign != std::string_view::npos) {
        for (size_t i = sign + 1; i < full.size() && full[i] >= '0' && full[i] <= '9' && n < 100000; i++)
          n = n * 10 + (full[i] - '0');
        full = full.substr(0, sign);
      }
      std::string name(full);
      if (TRANCHE *trp = get_tranche_trp_choice(cmop, name.data()))
        cmo_start_group_rules_qa(cmop, trp, n);
    }
}

void disallow_class_tranche(CMO *cmop, PAY_RULE_ARG *prap) {
  if (prap->pra_argname_type != 2 || !prap->pra_ptrval || !cm_rule_checks_at(cmop, 1))
    return;
  TRANCHE *trp = (TRANCHE *)prap->pra_ptrval;
  if (trp->t_pseudo_type == 3)
    fail(cmop, 1, "Class \"%.200s\" used in block PAY: PRO_RATA. Use tranche or block instead", cm_longname(trp->t_name));
}

void cmo_start_group_rules_qa(CMO *cmop, TRANCHE *trp, int bpctno) {
  if (cmop->cmo_where_is_mommy || !bracket_vintage(cmop) || !cm_rule_checks_at(cmop, 10))
    return;
  const int G = cmop->cmo_parsing_indep_groupno;
  int ith = 0;
  for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
    ith++;
    if (bpctno > 0 && ith != bpctno)
      continue;
    PAYBLOCK *b = block_at(cmop, bp);
    if (!b)
      continue;
    const int g = b->pb_groupno;
    if (g == G)
      continue;
    if (g != 0) {
      if (cm_group_is_in_groupX(cmop, g, G, 0) || cm_group_is_in_groupX(cmop, G, g, 0))
        continue;
      CMO__GROUP *gp = group_at(cmop, g), *Gp = group_at(cmop, G);
      if (gp && Gp && !gp->group_is_ground_group && !Gp->group_is_ground_group)
        continue;
      if (!cm_independent_groups(cmop, g, G))
        continue;
    }
    CMO__GROUP *gp = g >= 0 && g <= cmop->cmo_max_groupno && cmop->cmo_vgroupp ? cmop->cmo_vgroupp[g] : nullptr;
    if (gp && gp->group_name[0])
      fail(cmop, 10, "For deal %.200s Tranche %.300s group %.300s does not belong to the section --- START_GROUP_RULES: %d",
           cmop->cmo_dealname ? cmop->cmo_dealname : "", dbgname_from_blkp(cmop, b), cm_longname(gp->group_name), G);
    else
      fail(cmop, 10, "For deal %.200s Tranche %.300s group %d does not belong to the section --- START_GROUP_RULES: %d",
           cmop->cmo_dealname ? cmop->cmo_dealname : "", dbgname_from_blkp(cmop, b), g, G);
  }
}

/* ---- SET rules ---- */

void cm_process_set_payrule(CMO *cmop, ALLOC_BLOCK *, PAY_RULE *prp) {
  if (!prp->pr_toptkn)
    return;
  struct Scratch {
    CMO *cmop;
    char *buff;
    char *saved_tknp;
    ~Scratch() {
      cmop->cmo_pars_tknp = saved_tknp;
      cm_free_tmpbuff(cmop, &buff);
    }
  } s{cmop, cm_alloc_tmpbuff(cmop), cmop->cmo_pars_tknp};
  snprintf(s.buff, 32769, "%s", prp->pr_toptkn);
  fastupcasestr(s.buff);
  cmop->cmo_pars_tknp = s.buff;
  if (!pars_maybe_len(cmop, "PAYDATE"))
    return;
  pars_exact_char(cmop, '(');
  cm_pars_tmp_trname(cmop);
  const int blkno = trblkname_trno_blockno1(cmop, cmop->cmo_tmp_trname, 74, 1);
  const char *name = cm_longname(cmop->cmo_tmp_trname);
  PAYBLOCK *b = blkno > 0 && blkno <= cmop->cmo_nblocks ? cmo_blockno_p(cmop, blkno) : nullptr;
  TR_CFCOMP_INFO *info = b && b->pb_trp && b->pb_trp->t_trcfcomp_strv && b->pb_trp->t_trcfcomp_strv->strv_n > 0
                             ? (TR_CFCOMP_INFO *)b->pb_trp->t_trcfcomp_strv->strv_str[0]
                             : nullptr;
  const char *refusal = !b                         ? "SET : PAYDATE(\"%.200s\") -- bad block name"
                        : b->pb_pseudo_type != 16 ? "SET : PAYDATE(\"%.200s\") -- only PSEUDO_CFCOMP tranche allowed"
                        : !info                    ? "TESSAL error: unexpected null t_trcfcomp_strv for \"%.200s\""
                        : info->trcfcomp_paydate_set_in_payrule ? "SET : PAYDATE(\"%.200s\") -- only allow once in payrule"
                                                                : nullptr;
  if (!refusal) {
    info->trcfcomp_paydate_set_in_payrule = 1;
    cmop->cmo_deal_has_feature |= 0x800000;
    return;
  }
  // A refused target assigns nothing, whether the refusal is reported or not.
  free_expr_unlink(prp->pr_toptkn);
  prp->pr_toptkn = nullptr;
  if (cm_rule_checks_at(cmop, 10))
    fail(cmop, 10, refusal, name);
}

/* ---- checks that need other rules known ---- */

void cm_errchk_pr_calcvar_overlap(CMO *cmop, PAY_RULE *prp1, PAY_RULE *prp2) {
  if (prp1->pr_calcvar <= 0 || prp2->pr_calcvar <= 0)
    return;
  each_calcvar(prp1, [&](int v1) {
    each_calcvar(prp2, [&](int v2) {
      if (v1 > 0 && v1 == v2)
        fail(cmop, 0, "accum #var (%.200s) used in payrule line %d duplicates accum #var used in payrule line %d",
             cm_show_varname(cmop, v1), prp1->pr_line_num, prp2->pr_line_num);
    });
  });
}

void cm_post_errchk_payrules_abp(CMO *cmop, PAY_RULE *parent_prp, int parsed_before_mainrule, ALLOC_BLOCK *abp) {
  if (parsed_before_mainrule == 1)
    for (PAY_RULE *r = abp->ab_from; r; r = r->pr_next)
      if (r->pr_funcnum == PR_FROM_CLASS)
        for (int s = 0; r->pr_argsects && s < r->pr_nargsects; s++)
          for (PAY_RULE_ARG *a = r->pr_argsects[s]; a; a = a->pra_next)
            root_class_check(cmop, abp, a, "FROM");
  for (PAY_RULE *r = abp->ab_pay; r; r = r->pr_next) {
    if (parent_prp)
      cm_errchk_pr_calcvar_overlap(cmop, parent_prp, r);
    const int f = r->pr_funcnum;
    if (f == PR_PAY_ACCRUE && r->pr_classrule && parsed_before_mainrule == 1 && r->pr_argsects)
      root_class_check(cmop, abp, r->pr_argsects[0], "PAY");
    else if ((f == PR_PAY_SEQUENTIAL || f == PR_PAY_PRO_RATA || f == PR_PAY_CONCURRENT) && r->pr_classrule &&
             parsed_before_mainrule == 1)
      for (int s = 0; r->pr_argsects && s < r->pr_nargsects; s++)
        for (PAY_RULE_ARG *a = r->pr_argsects[s]; a; a = a->pra_next)
          if (a->pra_intval >= 1 && a->pra_intval <= cmop->cmo_nclasses && a->pra_ptrval)
            cm_post_class_checks(cmop, abp, a, "PAY", r->pr_pay_what == PR_PW_INTSHORT);
    if (f == PR_PAY_SCRIPT)
      for (int s = 0; r->pr_argsects && s < r->pr_nargsects; s++)
        for (PAY_RULE_ARG *a = r->pr_argsects[s]; a; a = a->pra_next) {
          STRVECT *v = cmop->cmo_prscript_defp_strv;
          if (!v || a->pra_intval < 0 || a->pra_intval >= v->strv_n)
            continue;
          auto *def = (PAYRULE_SCRIPT_DEF *)v->strv_str[a->pra_intval];
          if (def && def->prsdef_payrules)
            cm_post_errchk_payrules(cmop, parent_prp, def->prsdef_payrules, parsed_before_mainrule);
        }
  }
}

void cm_post_errchk_payrules(CMO *cmop, PAY_RULE *parent_prp, CLASSIC_PAYRULE_ANCHOR *rule_anchor,
                             int post_mainrule_chk) {
  if (parent_prp && parent_prp->pr_calcvar <= 0)
    parent_prp = nullptr;
  if (!post_mainrule_chk && !parent_prp)
    return;
  for (CLASSIC_PAYRULE_ANCHOR *a = rule_anchor; a; a = a->cpa_next) {
    const bool flagged = post_mainrule_chk && a->cpa_parse_before_mainrule != 0;
    if (!parent_prp && !flagged)
      continue;
    for (ALLOC_BLOCK *ab = a->cpa_ab_list; ab; ab = ab->ab_next)
      cm_post_errchk_payrules_abp(cmop, parent_prp, flagged ? 1 : 0, ab);
    if (post_mainrule_chk)
      a->cpa_parse_before_mainrule = 0;
  }
}

int cm_when_rule_always_false(CMO *cmop, PAY_RULE *prp) {
  for (PAY_RULE *r = prp; r; r = r->pr_next) {
    if (r->pr_funcnum != PR_WHEN_IS_TRUE || r->pr_when_or || !r->pr_argsects)
      continue;
    PAY_RULE_ARG *a = r->pr_argsects[0];
    if (!a || !a->pra_toptkn || !expr_is_constant(a->pra_toptkn))
      continue;
    bool holds = cm_eval_expr(cmop, a->pra_toptkn) > 1e-5;
    if (r->pr_rule_keyword == PR_KEY_NOT)
      holds = !holds;
    if (!holds)
      return 1;
  }
  return 0;
}

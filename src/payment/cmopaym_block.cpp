// Block pay methods that need no proportions of their own: SEQUENTIAL (and
// its HOLD form), CONSTANT_RATIO, CASH_ACCOUNT and NOWHERE; with the section
// payer and the clean-up pass that the ratio methods share.
#include "deal/cmoclock.h"
#include "engine/cmogroup.h"
#include "parser/cmolex.h"
#include "parser/cmorule.h"
#include "payment/cmoclpay.h"
#include "payment/cmopay_int.h"
#include "payment/cmorules.h"
#include "payment/cmosymbl.h"

using namespace cmopay;

namespace {

PAY_RULE_ARG *section(CMO *cmop, PAY_RULE *prp, int i) {
  if (i < 0 || i >= prp->pr_nargsects || !prp->pr_argsects || !prp->pr_argsects[i])
    return cm_argsect_errdieno(cmop, prp, i);
  return prp->pr_argsects[i];
}

// Restores cmo_final_cleanup however the payment ends.
struct FinalCleanup {
  CMO *cmop;
  char saved;
  explicit FinalCleanup(CMO *c) : cmop(c), saved(c->cmo_final_cleanup) { c->cmo_final_cleanup = 1; }
  ~FinalCleanup() { cmop->cmo_final_cleanup = saved; }
};

}  // namespace

namespace cmopay {

bool is_hold_key(const PAY_RULE_ARG *a) {
  return a && (a->pra_intval == PR_ARG_HOLD_PLUS || a->pra_intval == PR_ARG_HOLD_MINUS || a->pra_intval == PR_ARG_HOLD);
}

void hold_amount(CMO *cmop, PAY_RULE_ARG *key, double amt) {
  const int n = prap_to_subacct(cmop, key->pra_next, 1);
  SYMVAR *v = cmop->cmo_symvar_list[n];
  if (key->pra_intval == PR_ARG_HOLD_PLUS)
    v->symvar_val += amt;
  else if (key->pra_intval == PR_ARG_HOLD_MINUS)
    v->symvar_val -= amt;
  else
    v->symvar_val = amt;
  v->symvar_buckets_from_sched = cmop->cmo_pay_limited_by_sched == 1;
  CM_WTR_TRACE(cmop, "    Now HOLDing $%.0f in %s ", v->symvar_val, cm_show_varname(cmop, n));
}

void record_paid(CMO *cmop, PAY_RULE *prp, double amt) {
  if (cmop->cmo_from_prsdef_expectpmt || !prp)
    return;
  if (prp->pr_calcvar > 0)
    cm_store_pr_calcvars(cmop, prp, amt, 1);
  if (CMOWTR_ACTION *act = rule_action(prp); act && act->cmowtra_v_amounts)
    act->cmowtra_v_amounts[report_index(cmop)] += amt;
}

void report_start_balance(CMO *cmop, PAY_RULE *prp) {
  if (CMOWTR_ACTION *act = rule_action(prp); act && act->cmowtra_v_frombals && !cmop->cmo_from_prsdef_expectpmt)
    cm_not_yet(cmop, "waterfall report");
}

double limit_by_class(CMO *cmop, PAY_RULE *prp, PAYBLOCK *blkp, double amt) {
  limit_to_class_princ_amt(cmop, prp, blkp, &amt);
  return amt;
}

void ensure_ratios(CMO *cmop, PAY_RULE *prp) {
  if (prp->pr_nargsects > cmop->cmo_nratios)
    cm_grow_ratios(cmop, prp->pr_nargsects);
}

}  // namespace cmopay

void cmo_sequential_pay(CMO *cmop, PAY_RULE *prp) {
  const int pw = prp->pr_pay_what;
  PAY_RULE_ARG *first = section(cmop, prp, 0);
  if (is_hold_key(first)) {
    // Only the blocks' expected payment is held: no cash moves.
    PAY_RULE_ARG *acct = first->pra_next;
    double x = 0;
    for (int s = 0; s < prp->pr_nargsects; s++)
      for (PAY_RULE_ARG *a = s ? section(cmop, prp, s) : acct ? acct->pra_next : nullptr; a; a = a->pra_next)
        x += get_block_expect_pmt_prp(cmop, block_of(cmop, a->pra_intval), pw, prp);
    hold_amount(cmop, first, std::min(x, cmop->cmo_constrained));
    return;
  }
  const bool skip_paid_down = pw == PR_PW_PREPAYPENALTY || pw == PR_PW_MORE_INTEREST || pw == PR_PW_MAKE_WHOLE;
  for (int s = 0; s < prp->pr_nargsects; s++)
    for (PAY_RULE_ARG *a = section(cmop, prp, s); a && cmop->cmo_constrained >= kNothing; a = a->pra_next) {
      PAYBLOCK *b = block_of(cmop, a->pra_intval);
      if (skip_paid_down && b->pb_paid_down_when_toptkn && b->pb_paid_down_at_start)
        continue;
      pay_one_block_prap(cmop, prp, a, b, cmop->cmo_constrained, pw);
    }
}

void cmo_constant_ratio(CMO *cmop, PAY_RULE *prp) {
  PAY_RULE_ARG *first = section(cmop, prp, 0);
  const double amt = limit_by_class(cmop, prp, block_of(cmop, first->pra_intval), cmop->cmo_constrained);
  const bool current = prp->pr_rule_keyword == PR_KEY_CURRENT;
  double denom;
  if (prp->pr_nargsects > 1) {
    double orig = 0, cur = 0;
    agg_arg_blk_bal(cmop, section(cmop, prp, 1), &orig, &cur);
    denom = current ? cur : orig;
  } else {
    denom = current ? cmop->cmo_deal_curbal : cmop->cmo_deal_origbal_asof_latest_cdu;
  }
  if (denom < kPaidDown)
    return;
  for (PAY_RULE_ARG *a = first; a; a = a->pra_next) {
    PAYBLOCK *b = block_of(cmop, a->pra_intval);
    const double ratio = (current ? b->pb_bal : b->pb_orig_bal) / denom;
    if (!current && ratio < 1e-10)
      cm_prap_errdie(cmop, a, "CONSTANT_RATIO origbal = $0");
    // Each block gets its share of the same amount; what it leaves is not passed on.
    pay_one_block_prap(cmop, prp, a, b, amt * ratio, prp->pr_pay_what);
  }
}

void cash_account_pay(CMO *cmop, ALLOC_BLOCK *, PAY_RULE *prp) {
  report_start_balance(cmop, prp);
  const int g = section(cmop, prp, 0)->pra_intval;
  CMO__GROUP *gp = nullptr;
  if (CLASS *root = cmop->cmo_root_classp; g >= 1 && root) {
    const CMO__GROUP *rg = cmop->cmo_root_groupp;
    for (int i = 0; i < root->class_nsubclasses && !gp; i++) {
      int sub = i + 1;
      if (cmop->cmo_root_group_type == 5) {
        if (!rg || !rg->group_vsubgroups || i >= rg->group_nsubgroups)
          break;
        sub = rg->group_vsubgroups[i];
      }
      if (sub == g)
        gp = group_of(cmop, g);
    }
  }
  // A group that is no subclass group of the root class only loses the group share.
  const double paid = deduct_from_source(cmop, nullptr, cmop->cmo_constrained, cmop->cmo_constrained, CM_SRC_OTHER, 0);
  cmop->cmo_account += paid;
  if (gp) {
    cm_grp_cash(cmop, g, nullptr);
    double *cash = gp->group_mb.mb_vcashflow;
    if (!cash || cmop->cmo_collatper < 0)
      cm_group_errdieno(cmop, g);
    cash[cmop->cmo_collatper] += paid;
  }
  record_paid(cmop, prp, paid);
  CM_WTR_TRACE(cmop, "---- Paid %.2f to CASH_ACCOUNT of group %d\n", paid, g);
}

void nowhere_pay(CMO *cmop, PAY_RULE *prp) {
  report_start_balance(cmop, prp);
  const double target = std::min(cm_arg_dblval(cmop, section(cmop, prp, 0)), cmop->cmo_constrained);
  const double paid = deduct_from_source(cmop, nullptr, target, target, CM_SRC_OTHER, 0);
  record_paid(cmop, prp, paid);
  CM_WTR_TRACE(cmop, "---- Paid %.2f to NOWHERE\n", paid);
}

void cm_go_pay_in_setup_ratios(CMO *cmop, PAY_RULE *prp, int do_distrib_amt, double amt_to_distrib,
                               int skip_first_prap) {
  if (do_distrib_amt && amt_to_distrib < kPaidDown)
    return;
  ensure_ratios(cmop, prp);
  const int pw = prp->pr_pay_what;
  for (int i = 0; i < prp->pr_nargsects; i++) {
    double a = do_distrib_amt ? cmop->cmo_ratios_frac[i] * amt_to_distrib : cmop->cmo_ratios_subjto[i];
    if (a <= 0)
      continue;
    PAY_RULE_ARG *p = section(cmop, prp, i);
    if (skip_first_prap && !(p = p->pra_next))
      continue;
    if (is_hold_key(p)) {
      hold_amount(cmop, p, a);
      continue;
    }
    if (p->pra_intval == PR_ARG_ORIGINAL_RATIO || p->pra_intval == PR_ARG_PRO_RATA) {
      const bool by_orig = p->pra_intval == PR_ARG_ORIGINAL_RATIO;
      double orig = 0, cur = 0;
      agg_arg_blk_bal(cmop, p->pra_next, &orig, &cur);
      const double g = by_orig ? orig : cur;
      if (g < kPaidDown)
        continue;
      for (PAY_RULE_ARG *q = p->pra_next; q; q = q->pra_next) {
        PAYBLOCK *b = block_of(cmop, q->pra_intval);
        if (!b->pb_is_notional)
          pay_one_block_prap(cmop, prp, q, b, a * (by_orig ? b->pb_orig_bal : b->pb_bal) / g, pw);
      }
      continue;
    }
    for (; p && a >= kNothing; p = p->pra_next)
      a = pay_one_block_prap(cmop, prp, p, block_of(cmop, p->pra_intval), a, pw);
  }
}

void cm_pay_cleanup(CMO *cmop, PAY_RULE *prp) {
  if (cmop->cmo_disallow_cleanup)
    free_prp_cleanup(cmop, prp);
  if (!prp->pr_clnp)
    return;
  if (cmop->cmo_class_limits_set) {
    CLASS *c = block_of(cmop, prp->pr_clnp->prcln_blockno)->pb_classp;
    if (c && c->class_princ_amt < cmop->cmo_constrained)
      cmop->cmo_constrained = c->class_princ_amt;
  }
  const DBG_INFO *dbg = cmop->cmo_dbginfop;
  for (PRCLN *e = prp->pr_clnp; e && cmop->cmo_constrained >= kPaidDown; e = e->prcln_next) {
    PAYBLOCK *b = block_of(cmop, e->prcln_blockno);
    if (b->pb_bal < kPaidDown)
      continue;
    if (b->pb_bal > b->pb_cleanup_tol && cm_checking(cmop, 20))
      cm_checkf(cmop, 20, "Block %s has $%.2f left to cleanup in CONCURRENT rule",
                dbgname_from_blockno(cmop, b->pb_blockno), b->pb_bal);
    if (cm_dbg_tracing(cmop) || (dbg->dbg_on && !dbg->dbg_clock_only && dbg->dbg_jump_only))
      cm_dbg_trace(cmop, "\n!!!!  CleanUp @ %ld  %s Bal= $ %9.2f  Constrained = $ %.0f", cmop->cmo_cur_paydate,
                   dbgname_from_blockno(cmop, b->pb_blockno), b->pb_bal, cmop->cmo_constrained);
    FinalCleanup final_cleanup(cmop);
    pay_one_block_prap(cmop, prp, nullptr, b, cmop->cmo_constrained, prp->pr_pay_what);
  }
}

// The CLASS forms of the pay rules: how much of a rule's cash goes to which
// class, and the pro-rata spreading with caps that the class and block rules
// and the writedowns share.
#include <string>

#include "engine/cmogroup.h"
#include "parser/cmorule.h"
#include "payment/cmoclpay.h"
#include "payment/cmoint.h"
#include "payment/cmopay_int.h"
#include "payment/cmorules.h"
#include "payment/cmowtr.h"

using namespace cmopay;

namespace {

constexpr int kArgDrfSched = 9633;
constexpr int kNetLoss = 5;  // NET_LOSS component of the collateral principal
constexpr double kNoRatio = 1e-10;

// The rule's sections index the deal's ratio vectors: make room for all.
void ratio_room(CMO *cmop, const PAY_RULE *prp) {
  if (prp->pr_nargsects > cmop->cmo_nratios)
    cm_grow_ratios(cmop, prp->pr_nargsects);
}

PAY_RULE_ARG *section(CMO *cmop, PAY_RULE *prp, int s) {
  if (s < 0 || s >= prp->pr_nargsects || !prp->pr_argsects)
    cm_argsect_errdieno(cmop, prp, s);
  return prp->pr_argsects[s];
}

// What the section's classes expect of the pay-what.
double section_expect(CMO *cmop, PAY_RULE *prp, int s, PAY_RULE *for_rule) {
  double sum = 0;
  for (PAY_RULE_ARG *a = section(cmop, prp, s); a; a = a->pra_next)
    sum += get_class_expect_pmt_prp(cmop, class_of(cmop, a->pra_intval), prp->pr_pay_what, for_rule);
  return sum;
}

// Pays the section's classes in order, each what the one before left.
void pay_section(CMO *cmop, PAY_RULE *prp, int s, double amount) {
  for (PAY_RULE_ARG *a = section(cmop, prp, s); a && amount >= kNothing; a = a->pra_next)
    amount = pay_one_class(cmop, prp, class_of(cmop, a->pra_intval), prp->pr_pay_what, amount);
}

}  // namespace

void cm_alloc_prorata_basis(CMO *, int nsegs, double *weights, double *caps, int respread, double avail) {
  for (;;) {
    int k = 0;
    double W = 0;
    for (int i = 0; i < nsegs; i++)
      if (caps[i] != -1) {
        k++;
        W += weights[i];
      }
    if (W < kNothing) {
      if (avail < kNothing || k == 0)
        return;
      for (int i = 0; i < nsegs; i++)
        if (caps[i] != -1)
          weights[i] = avail / k;
    } else {
      for (int i = 0; i < nsegs; i++)
        if (caps[i] != -1)
          weights[i] = weights[i] * avail / W;
    }
    double excess = 0, others = 0;
    for (int i = 0; i < nsegs; i++) {
      if (caps[i] == -1)
        continue;
      if (weights[i] > caps[i]) {
        excess += weights[i] - caps[i];
        weights[i] = caps[i];
        caps[i] = -1;
      } else {
        others += weights[i];
      }
    }
    if (!respread || excess <= 0)
      return;
    avail = excess + others;
  }
}

void cm_accum_class_prorata_basis_ratios(CMO *cmop, CLASS *classp, int basis, int sect, double *weights,
                                         double *caps) {
  double w;
  switch (basis) {
  case 1:
    w = classp->class_curbal;
    break;
  case 2:
    w = classp->class_begbal;
    break;
  case 3:
    w = std::min(classp->class_curbal, classp->class_origbal);
    break;
  case 4:
    w = std::min(classp->class_begbal, classp->class_origbal);
    break;
  default:
    cm_fatalf(cmop, "bad class prbasis");
  }
  caps[sect] += classp->class_curbal;
  weights[sect] += w;
}

void cm_accum_class_prorata_writedown_ratios(CMO *cmop, CLASS *classp, int sect, double *weights, double *caps) {
  cm_accum_class_prorata_basis_ratios(cmop, classp, classp->class_writedown_prbasis, sect, weights, caps);
}

void class_pay_in_setup_ratios(CMO *cmop, PAY_RULE *prp) {
  ratio_room(cmop, prp);
  for (int s = 0; s < prp->pr_nargsects; s++)
    if (const double amt = cmop->cmo_ratios_subjto[s]; amt > 0)
      pay_section(cmop, prp, s, amt);
}

void cm_class_prorata_pay_basis(CMO *cmop, PAY_RULE *prp) {
  ratio_room(cmop, prp);
  const int n = prp->pr_nargsects;
  double *w = cmop->cmo_ratios_subjto, *cap = cmop->cmo_ratios_frac;
  const bool balance = prp->pr_pay_what == PR_PW_BALANCE;
  for (int s = 0; s < n; s++) {
    w[s] = cap[s] = 0;
    for (PAY_RULE_ARG *a = section(cmop, prp, s); a; a = a->pra_next) {
      CLASS *c = class_of(cmop, a->pra_intval);
      if (balance)
        cm_accum_class_prorata_basis_ratios(cmop, c, c->class_balpay_prbasis, s, w, cap);
      else
        cm_accum_class_prorata_writedown_ratios(cmop, c, s, w, cap);
    }
  }
  const int respread = balance || !cmop->cmo_settings_payrule_writedown_prorata_asis;
  cm_alloc_prorata_basis(cmop, n, w, cap, respread, cmop->cmo_constrained);
  class_pay_in_setup_ratios(cmop, prp);
}

void class_sequential_pay(CMO *cmop, PAY_RULE *prp) {
  if (!prp->pr_classrule)
    cm_fatalf(cmop, "CLASS_SEQUENTIAL_PAY: not a class rule!");
  if (cmop->cmo_constrained < kNothing)
    return;
  for (PAY_RULE_ARG *a = section(cmop, prp, 0); a && cmop->cmo_constrained >= kNothing; a = a->pra_next) {
    CLASS *c = class_of(cmop, a->pra_intval);
    double pmt = get_class_expect_pmt_prp(cmop, c, prp->pr_pay_what, prp);
    if (a->pra_next && a->pra_next->pra_intval == kArgDrfSched) {
      a = a->pra_next;
      pmt = cm_limit_to_drf_sched(cmop, prp, a, pmt);
    }
    pay_one_class(cmop, prp, c, prp->pr_pay_what, std::min(pmt, cmop->cmo_constrained));
  }
}

void class_prorata_pay(CMO *cmop, PAY_RULE *prp) {
  if (!prp->pr_classrule)
    cm_fatalf(cmop, "CLASS_PRORATA_PAY: not a class rule!");
  if (cmop->cmo_constrained < kNothing)
    return;
  if (prp->pr_pay_what == PR_PW_BALANCE || prp->pr_pay_what == PR_PW_WRITEDOWN) {
    cm_class_prorata_pay_basis(cmop, prp);
    return;
  }
  double total = 0;
  for (int s = 0; s < prp->pr_nargsects; s++)
    total += section_expect(cmop, prp, s, prp);
  const double f = calc_prorata_frac(total, cmop->cmo_constrained);
  // Each section's share is read after the sections before it were paid.
  for (int s = 0; s < prp->pr_nargsects; s++)
    pay_section(cmop, prp, s, f * section_expect(cmop, prp, s, prp));
}

void class_concurrent_pay(CMO *cmop, PAY_RULE *prp) {
  ratio_room(cmop, prp);
  const int n = prp->pr_nargsects;
  double *amt = cmop->cmo_ratios_subjto, *ratio = cmop->cmo_ratios_frac;
  if (prp->pr_rule_keyword == PR_KEY_ENFORCE) {
    double T = cmop->cmo_constrained;
    bool any = false;
    for (int s = 0; s < n; s++) {
      if (ratio[s] <= kNoRatio)
        continue;
      any = true;
      const double owed = section_expect(cmop, prp, s, nullptr);
      T = std::min(T, std::min(owed, amt[s]) / ratio[s]);
    }
    if (!any)
      return;
    for (int s = 0; s < n; s++)
      amt[s] = ratio[s] * T;
  } else if (prp->pr_rule_keyword != PR_KEY_ASIS) {
    for (int s = 0; s < n; s++)
      if (amt[s] < 0.01)
        return;
  }
  class_pay_in_setup_ratios(cmop, prp);
}

void limit_to_class_princ_amt(CMO *cmop, PAY_RULE *prp, PAYBLOCK *blkp, double *amount) {
  if (!cmop->cmo_class_limits_set || !prp || !blkp || !blkp->pb_classp)
    return;
  if (prp->pr_pay_what == PR_PW_PRINCIPAL)
    *amount = std::min({*amount, cmop->cmo_account, blkp->pb_classp->class_princ_amt});
  else if (prp->pr_pay_what == PR_PW_BALANCE)
    *amount = std::min(*amount, cm_coll_p_misc(cmop, kNetLoss, 0, 0));
}

double cm_limit_to_drf_sched(CMO *cmop, PAY_RULE *, PAY_RULE_ARG *prap, double expect_pmt) {
  if (prap && prap->pra_ptrval)
    cm_not_yet(cmop, "DRF_SCHED limits");
  return expect_pmt;
}

void cm_tip_bucket(CMO *cmop) {
  CLASS *root = cmop->cmo_root_classp;
  if (!root)
    cm_fatalf(cmop, "Missing root class. Bad class tree.");
  if (cmop->cmo_deal_has_shiftint)
    cm_not_yet(cmop, "shifting-interest fractions");
  cmop->cmo_creating_shiftint = 2;
  payback_allocshort_tree(cmop, root);
  cm_refresh_class_trees(cmop, nullptr, REFRESH_CLASS_TREE_OPTIMAL | REFRESH_CLASS_TREE_SHORTFALLS);
  // Until the deal lists its top classes, the main tree's root is the one.
  const int ntop = cmop->cmo_vtop_classes ? cmop->cmo_ntop_classes : 1;
  auto top = [&](int i) { return cmop->cmo_vtop_classes ? cmop->cmo_vtop_classes[i] : root; };
  for (int i = 0; i < ntop; i++)
    handle_waterfall_root(cmop, top(i));
  root->class_account += cmop->cmo_account;
  CM_WTR_TRACE(cmop, "---- Paid %.2f to class %s as %s\n", cmop->cmo_account, class_name(root), "collection account");
  cmop->cmo_account = 0;
  cmop->cmo_bv_amt = 0;
  root->class_princ_amt = 0;
  cmop->cmo_class_limits_set = 0;
  root->class_negam_avail = cmop->cmo_settings_custom_alloc_negam ? root->class_negam_topay : cm_coll_negam(cmop, 0);
  for (int i = 0; i < ntop; i++)
    distr_class_account(cmop, top(i), 0);
}

double cm_start_group_rules_pda_amt(CMO *cmop, CMO__GROUP *groupp) {
  CMO__GROUP **assoc = groupp->group_v_assoc_start_group_rules_groupp;
  // An empty association list stands for the whole deal's amount.
  if (assoc && !assoc[0])
    return std::max(0.0, cmop->cmo_accrual_amt + cmop->cmo_bv_amt);
  double sum = groupp->group_pda_amt;
  for (; assoc && *assoc; assoc++)
    sum += (*assoc)->group_pda_amt;
  return std::max(0.0, sum);
}

double cm_start_group_rules_bv(CMO *cmop, CMO__GROUP *groupp, int collatper) {
  auto bv = [&](const CMO__GROUP *g) {
    if (!g->group_vbondvals)
      return 0.0;
    if (collatper < 0 || collatper > cmop->cmo_max_cf_vectsize + 20)
      cm_fatalf(cmop, "START_GROUP_RULES: collateral period %d out of range", collatper);
    return g->group_vbondvals[collatper];
  };
  double sum = bv(groupp);
  for (CMO__GROUP **assoc = groupp->group_v_assoc_start_group_rules_groupp; assoc && *assoc; assoc++)
    sum += bv(*assoc);
  return std::max(0.0, sum);
}

int cmo_process_subaccount_praps(CMO *cmop, PAY_RULE_ARG **loc_prap, PAY_RULE_ARG **loc_parent_prap, double *loc_amt,
                                 int use_dependents) {
  PAY_RULE_ARG *a = *loc_prap;
  const int n = prap_to_subacct(cmop, a, 1);
  double amt = cmop->cmo_symvar_list[n]->symvar_val;
  cmop->cmo_subacct_parent_prap = nullptr;
  PAY_RULE_ARG *last = a;
  if (use_dependents) {
    for (a = a->pra_next; a && prap_to_subacct(cmop, a, 0) >= 0; a = a->pra_next) {
      if (!cmop->cmo_subacct_parent_prap)
        cmop->cmo_subacct_parent_prap = a;
      if (!cmop->cmo_payrule_classic_subaccount)
        amt = std::min(amt, cmop->cmo_symvar_list[prap_to_subacct(cmop, a, 0)]->symvar_val);
      last = a;
    }
    *loc_prap = a;
  }
  *loc_amt = std::max(0.0, amt);
  cmop->cmo_subacct_pda_active = n;
  if (loc_parent_prap)
    *loc_parent_prap = last;
  return n;
}

double agg_arg_blk_princpmt(CMO *cmop, PAY_RULE_ARG *prap) {
  CM_WTR_TRACE(cmop, "dbg AggArgPrinc  %p %d\n", (void *)prap, prap ? prap->pra_intval : 0);
  double sum = 0;
  for (PAY_RULE_ARG *a = prap; a && a->pra_intval != PR_ARG_THEN; a = a->pra_next) {
    const int k = a->pra_intval;
    if (k >= PR_ARG_HOLD_PLUS && k <= PR_ARG_HOLD) {
      if (!(a = a->pra_next))
        break;
      continue;
    }
    if (k == PR_ARG_ORIGINAL_RATIO || k == PR_ARG_PRO_RATA)
      continue;
    sum += block_of(cmop, k)->pb_princpay;
  }
  CM_WTR_TRACE(cmop, "dbg AggArgPrinc=  %f\n", sum);
  return sum;
}

void prt_dbg_ratios(CMO *cmop, PAY_RULE *prp, const char *attn, const char *label) {
  if (cmop->cmo_nratios_assigned <= 0)
    return;
  const int n = std::min(prp->pr_nargsects, cmop->cmo_nratios);
  bool shown = false;
  for (int s = 0; s < n; s++)
    if (cmop->cmo_ratios_subjto[s] < -0.1 || cmop->cmo_ratios_subjto[s] > 0.1)
      shown = true;
  if (!shown || !cm_dbg_tracing(cmop))
    return;
  char part[96];
  snprintf(part, sizeof part, "%s  %s %d Argsects:", attn, label, prp->pr_nargsects);
  std::string text = part;
  for (int s = 0; s < n; s++) {
    if (prp->pr_funcnum == PR_PAY_ORIGINAL_RATIO)
      snprintf(part, sizeof part, "  $%.2f (%.5f%%) ;", cmop->cmo_ratios_subjto[s], cmop->cmo_ratios_frac[s] * 100);
    else
      snprintf(part, sizeof part, "  $%.2f ;", cmop->cmo_ratios_subjto[s]);
    text += part;
  }
  cm_dbg_trace(cmop, "%s\n", text.c_str());
}

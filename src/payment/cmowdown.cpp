// Writedowns: a loss removed from a class tree along its subordination, down
// to the blocks; and the after-period balance check.
#include "payment/cmowdown.h"

#include <cmath>
#include <vector>

#include "engine/cmogroup.h"
#include "parser/cmolex.h"
#include "parser/cmorule.h"
#include "payment/cmoclpay.h"
#include "payment/cmoint.h"
#include "payment/cmopay_int.h"
#include "payment/cmosymbl.h"

using namespace cmopay;

namespace {

constexpr int kTolWritedown0Loss = 1;

double writedown_0loss_tolerance(CMO *cmop) {
  CMO_TOLERANCE *tolp = cmop->cmo_v_tolerancep[kTolWritedown0Loss];
  return tolp ? cm_tolerance_val(cmop, tolp, 0) : cmop->cmo_v_tolerance_defvals[kTolWritedown0Loss];
}

bool block_takes_part(const PAYBLOCK *b) { return (b->pb_real || b->pb_pseudo_type == 9) && !b->pb_is_notional; }

double class_frac(const CLASS *c, int i) { return c->class_vsubclass_fracs ? c->class_vsubclass_fracs[i] : 1.0; }

// The deal's scratch covers [base, base+n): each tree level takes the next
// entries, so the index is checked and the vectors grown before use.
void ratios_room(CMO *cmop, int base, int n) {
  if (base < 0 || n < 0)
    cm_fatalf(cmop, "CM_WRITEDOWN: bad ratio index %d", base);
  if (base + n > cmop->cmo_nratios)
    cm_grow_ratios(cmop, base + n);
}

void writedown_class(CMO *cmop, CLASS *classp, double *loc_liq, int include_rule, int base);

// The collateral group that subclass i of a ROOTLIST class stands for.
CMO__GROUP *rootlist_group(CMO *cmop, int i, int *loc_groupno) {
  int g = i + 1;
  if (cmop->cmo_root_group_type == 5) {
    const CMO__GROUP *root = cmop->cmo_root_groupp;
    if (!root || !root->group_vsubgroups || i >= root->group_nsubgroups)
      cm_group_errdieno(cmop, -1);
    g = root->group_vsubgroups[i];
  }
  *loc_groupno = g;
  return group_of(cmop, g);
}

// Each subclass is written down to its own group's collateral (or its
// target); what the groups' writedowns leave of the class's is checked.
void writedown_by_groups(CMO *cmop, CLASS *classp, double *loc_liq, int include_rule, int base) {
  const int n = classp->class_nsubclasses;
  for (int i = 0; i < n; i++) {
    CLASS *s = classp->class_vsubclasses[i];
    int g = 0;
    CMO__GROUP *gp = rootlist_group(cmop, i, &g);
    double amt;
    if (include_rule)
      amt = *loc_liq;
    else if (gp->group_is_pure_io)
      amt = 0;
    else
      amt = s->class_curbal - (s->class_writedown_target_bal_toptkn ? cm_eval_expr(cmop, s->class_writedown_target_bal_toptkn)
                                                                    : cm_coll_bal_lagmon(cmop, g, 0));
    *loc_liq -= amt;
    writedown_class(cmop, s, &amt, include_rule, base + n);
  }
  if (cm_checking(cmop, 10) && std::fabs(*loc_liq) > writedown_0loss_tolerance(cmop))
    test_whole_loan_if_xxxx(cmop, "CM_WRITEDOWN: total writedown != sum from collat groups", 1, 1);
}

void writedown_subclasses(CMO *cmop, CLASS *classp, double *loc_liq, double orig_liq, int include_rule, int base) {
  const int n = classp->class_nsubclasses;
  switch (classp->class_writedown_bal_type) {
    case WDOWN_PRORATA:
    case WDOWN_PRORATA_BY_GROUP: {
      ratios_room(cmop, base, n);
      if (std::fabs(orig_liq) >= kNothing) {
        double *w = cmop->cmo_ratios_subjto + base, *cap = cmop->cmo_ratios_frac + base;
        for (int i = 0; i < n; i++) {
          w[i] = cap[i] = 0;
          cm_accum_class_prorata_writedown_ratios(cmop, classp->class_vsubclasses[i], i, w, cap);
        }
        cm_alloc_prorata_basis(cmop, n, w, cap, 1, orig_liq);
      }
      for (int i = 0; i < n; i++) {
        CLASS *s = classp->class_vsubclasses[i];
        const double share = std::fabs(orig_liq) >= kNothing ? cmop->cmo_ratios_subjto[base + i] : 0;
        *loc_liq -= share;
        double rest = share;
        writedown_class(cmop, s, &rest, include_rule, base + n);
        *loc_liq += rest;
        classp->class_writedown += s->class_writedown;
      }
      return;
    }
    case WDOWN_SUBORD: {
      double running = orig_liq;
      for (int i = n - 1; i >= 0; i--) {
        CLASS *s = classp->class_vsubclasses[i];
        *loc_liq -= running;
        writedown_class(cmop, s, &running, include_rule, base + n);
        *loc_liq += running;
        classp->class_writedown += s->class_writedown;
        if (std::fabs(*loc_liq) < kNothing && !include_rule)
          break;
      }
      return;
    }
    case WDOWN_ROOTLIST:
      writedown_by_groups(cmop, classp, loc_liq, include_rule, base);
      return;
    case WDOWN_RULES:
    case WDOWN_PRORATA_BY_RULES:
      return;
    default:
      cm_errdieno(cmop, "CM_WRITEDOWN bad writedown_bal_type", classp->class_writedown_bal_type);
  }
}

void writedown_leaf(CMO *cmop, CLASS *classp, double *loc_liq, double orig_liq, int base) {
  const int n = classp->class_nblocks;
  ratios_room(cmop, base, n);
  std::vector<char> takes((size_t)n, 0);
  double *w = cmop->cmo_ratios_subjto + base, *cap = cmop->cmo_ratios_frac + base;
  for (int i = 0; i < n; i++) {
    PAYBLOCK *b = classp->class_vblocks[i];
    w[i] = 0;
    cap[i] = -1;  // a block written down already in this pass takes no part
    if (!b || b->pb_track_writedown == 2)
      continue;
    takes[i] = 1;
    cap[i] = 0;
    const double f = class_frac(classp, i);
    cm_accum_block_prorata_writedown_ratios(cmop, classp, b, i, w, cap);
    cap[i] *= f;
    w[i] *= f;
  }
  cm_alloc_prorata_basis(cmop, n, w, cap, 1, orig_liq);
  for (int i = 0; i < n; i++) {
    if (!takes[i])
      continue;
    PAYBLOCK *b = classp->class_vblocks[i];
    const double f = class_frac(classp, i);
    const double share = cmop->cmo_ratios_subjto[base + i];
    *loc_liq -= share;
    double rest = f != 0 ? share / f : 0;
    cm_writedown_block(cmop, b, &rest, 0);
    *loc_liq += rest * f;
    classp->class_writedown += f * b->pb_writedown;
    if (b->pb_track_writedown == 1)
      b->pb_track_writedown = 2;
  }
}

void writedown_class(CMO *cmop, CLASS *classp, double *loc_liq, int include_rule, int base) {
  if (!classp)
    return;
  classp->class_writedown = 0;
  if (!include_rule) {
    if (classp->class_curbal < kPaidDown)
      return;
    if (*loc_liq < 0 && classp->class_writeup_bal_type == 2 && classp->class_writedown_bal_type != WDOWN_ROOTLIST)
      return;
  }
  double orig_liq = *loc_liq;
  if (classp->class_writedown_bal_limit == 2)
    orig_liq = std::min(classp->class_princ_amt, *loc_liq);
  else if (classp->class_writedown_bal_limit == 3) {
    const double limit = classp->class_wdown_limit_toptkn ? cm_eval_expr(cmop, classp->class_wdown_limit_toptkn) : 0;
    orig_liq = std::max(0.0, std::min(classp->class_curbal - limit, *loc_liq));
  }
  double rule_amt = 0;
  if (include_rule) {
    rule_amt = cm_calc_rule_writedown_amt(cmop, classp);
    orig_liq += rule_amt;
    *loc_liq += rule_amt;
    classp->class_curbal += rule_amt;
  }
  if (std::fabs(orig_liq) >= kNothing) {
    if (include_rule)
      CM_WTR_TRACE(cmop, "w-w-  Class %s Writedown: by rule= $%.2f, from parent class= $%.2f\n      Bal now %11.2f\n",
                   class_name(classp), rule_amt, orig_liq - rule_amt, classp->class_curbal - orig_liq);
    else
      CM_WTR_TRACE(cmop, "w-w-  Class %s Writedown= $%.2f, Bal now %11.2f\n", class_name(classp), orig_liq,
                   classp->class_curbal - orig_liq);
  }
  if (classp->class_nsubclasses > 0)
    writedown_subclasses(cmop, classp, loc_liq, orig_liq, include_rule, base);
  else if (std::fabs(classp->class_curbal) >= kNothing && std::fabs(orig_liq) >= kNothing)
    writedown_leaf(cmop, classp, loc_liq, orig_liq, base);
  classp->class_curbal -= orig_liq;
  if (classp->class_curbal < 0) {
    classp->class_liq = classp->class_curbal;
    classp->class_curbal = 0;
  } else {
    classp->class_liq = orig_liq;
  }
}

}  // namespace

void cm_writedown_class(CMO *cmop, CLASS *classp, double *loc_liq, int include_rule_writedown, double *ratios_frac,
                        double *ratios_subjto, double *loc_class_auw) {
  // Only the deal's own vectors can grow with the tree.
  if ((ratios_frac && ratios_frac != cmop->cmo_ratios_frac) ||
      (ratios_subjto && ratios_subjto != cmop->cmo_ratios_subjto))
    cm_fatalf(cmop, "CM_WRITEDOWN: ratio vectors must be the deal's");
  if (loc_class_auw)
    cm_not_yet(cmop, "unrealized writedowns");
  writedown_class(cmop, classp, loc_liq, include_rule_writedown, 0);
}

double cm_calc_rule_writedown_amt(CMO *, CLASS *classp) {
  double sum = 0;
  if (classp->class_nsubclasses > 0) {
    for (int i = 0; i < classp->class_nsubclasses; i++)
      sum += classp->class_vsubclasses[i]->class_curbal;
  } else {
    for (int i = 0; i < classp->class_nblocks; i++) {
      PAYBLOCK *b = classp->class_vblocks[i];
      if (b && b->pb_real && !b->pb_is_notional)
        sum += b->pb_bal * class_frac(classp, i);
    }
  }
  return std::max(0.0, sum - classp->class_curbal);
}

void cm_writedown_block(CMO *cmop, PAYBLOCK *blkp, double *loc_liq, int distr_auw) {
  if (!block_takes_part(blkp))
    return;
  if (distr_auw || blkp->pb_no_writedown)
    cm_not_yet(cmop, "unrealized writedowns");
  const double liq_amt = std::min(*loc_liq, blkp->pb_bal);
  *loc_liq -= liq_amt;
  blkp->pb_liq = liq_amt;
  blkp->pb_bal -= liq_amt;
  if (std::fabs(liq_amt) < kNothing)
    return;
  if (cmop->cmo_n_credits > 0)
    cm_not_yet(cmop, "credit enhancements covering losses");
  const double w = blkp->pb_liq;  // no enhancement: the whole liquidation is written down
  blkp->pb_princpay += blkp->pb_liq - w;
  blkp->pb_writedown += w;
  blkp->pb_writedown_accum += w;
  blkp->pb_princshort_pending += w;
  blkp->pb_bal_was_adjusted |= 1;
  CM_WTR_TRACE(cmop, "w-w-  %s liquidated $ %.2f (Recov $ %.2f) Writedown= $%.2f\n      Bal now %11.2f (%8.4f%%)\n",
               dbgname_from_blockno(cmop, blkp->pb_blockno), blkp->pb_liq, blkp->pb_liq - w, w, blkp->pb_bal,
               blkp->pb_orig_bal > 0 ? 100 * blkp->pb_bal / blkp->pb_orig_bal : 0.0);
  if (cm_checking(cmop, cmop->cmo_where_is_mommy ? 12 : 10))
    cm_check_writedown_0loss(cmop, blkp, nullptr, blkp->pb_liq, 1, "Liquidation (pre-Writedown)");
}

void cm_writedown_block_to_0bal(CMO *cmop, PAYBLOCK *blkp) {
  if (blkp->pb_bal < kPaidDown)
    return;
  double liq = blkp->pb_bal;
  cm_writedown_block(cmop, blkp, &liq, 0);
}

void cm_check_wl_bals(CMO *cmop) {
  if (cmop->cmo_max_payrulemos != 1 || !cm_checking(cmop, 10))
    return;
  const double coll = cm_coll_bal_lagmon(cmop, 0, 0);
  const double deal = cmop->cmo_deal_curbal;
  const double tol = writedown_0loss_tolerance(cmop);
  if (std::fabs(deal - coll) > tol) {
    CMOERR *errp = cm_get_cur_cmoerrp(cmop);
    snprintf(errp->cmoerr_errbuff, sizeof errp->cmoerr_errbuff, "After pay period, deal bal = $ %.2f, but coll bal = $ %.2f",
             deal, coll);
    test_whole_loan_if_xxxx(cmop, errp->cmoerr_errbuff, 3, 1);
  }
}

double cm_payback_due_account(CMO *cmop, int, double payback_amt) {
  if (payback_amt > 0)
    cm_not_yet(cmop, "due accounts");
  return 0;
}

void cm_accum_block_prorata_writedown_ratios(CMO *cmop, CLASS *classp, PAYBLOCK *blkp, int ith_argsect,
                                             double *ratios_subjto, double *ratios_frac) {
  if (blkp->pb_is_notional)
    return;
  double w = blkp->pb_bal;
  switch (classp ? classp->class_writedown_prbasis : 1) {
    case 1:
      break;
    case 2:
      w = blkp->pb_bal_prev;
      break;
    case 3:
      w = std::min(blkp->pb_bal, blkp->pb_orig_bal);
      break;
    case 4:
      w = std::min(blkp->pb_bal_prev, blkp->pb_orig_bal);
      break;
    default:
      cm_fatalf(cmop, "bad class prbasis");
  }
  ratios_frac[ith_argsect] += blkp->pb_bal;
  ratios_subjto[ith_argsect] += w;
}

void cm_writedown_losses(CMO *cmop, int allow_auto_writedown) {
  CLASS *root = cmop->cmo_root_classp;
  if (!root)
    cm_prap_errdie(cmop, nullptr, "CM_LOSSES: writedown but no subordination tree");
  if (cmop->cmo_deal_has_rule_writedown)
    for (int i = 0; i < cmop->cmo_ntop_classes; i++) {
      double none = 0;
      cm_writedown_class(cmop, cmop->cmo_vtop_classes[i], &none, 1, nullptr, nullptr, nullptr);
    }
  if (allow_auto_writedown && !cmop->cmo_payrule_controls[1]) {
    cm_refresh_class_trees(cmop, nullptr, REFRESH_CLASS_TREE_BAL);
    double target;
    if (root->class_writedown_target_bal_toptkn) {
      target = cm_eval_expr(cmop, root->class_writedown_target_bal_toptkn);
    } else {
      CMO__GROUP *g0 = group_of(cmop, 0);
      if (!g0->group_vbondvals)
        cm_fatalf(cmop, "CM_LOSSES: group 0 has no bond values");
      target = g0->group_vbondvals[cmop->cmo_collatper];
    }
    double amt = root->class_curbal - target;
    const int type = root->class_writedown_bal_type;
    if (type != WDOWN_RULES && type != WDOWN_PRORATA_BY_RULES && (type == WDOWN_ROOTLIST || std::fabs(amt) >= kNothing))
      cm_writedown_class(cmop, root, &amt, 0, nullptr, nullptr, nullptr);
    if (cmop->cmo_ntop_classes > 1) {
      cm_writedown_losses_combine_classes(cmop, 0);
      cm_writedown_losses_combine_classes(cmop, 1);
    }
  }
  if (cmop->cmo_debt_service_fp)
    write_debt_service_wrec(cmop);
  cm_refresh_class_trees(cmop, nullptr, REFRESH_CLASS_TREE_BAL | REFRESH_CLASS_TREE_WRITEDOWN);
}

void cm_writedown_losses_combine_classes(CMO *cmop, int do_macr_combine_classes) {
  // A block shared by several MACR combine classes is written down once.
  if (do_macr_combine_classes)
    for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
      b->pb_track_writedown = 1;
  for (int i = 1; i < cmop->cmo_ntop_classes; i++) {
    CLASS *c = cmop->cmo_vtop_classes[i];
    if (!c || c->class_writedown_bal_type == WDOWN_RULES || c->class_writedown_bal_type == WDOWN_PRORATA_BY_RULES)
      continue;
    if ((c->class_combineclass_macrtype != 0) != (do_macr_combine_classes != 0))
      continue;
    if (do_macr_combine_classes)
      cm_refresh_class_trees(cmop, c, REFRESH_CLASS_TREE_BAL | REFRESH_CLASS_TREE_WRITEDOWN);
    double target = 0;
    if (c->class_writedown_target_bal_toptkn) {
      target = cm_eval_expr(cmop, c->class_writedown_target_bal_toptkn);
    } else {
      for (int j = 0; j < c->class_ncombineclasses; j++)
        if (CLASS *k = c->class_vcombineclasses[j])
          target += k->class_curbal * (c->class_vcombine_fracs ? c->class_vcombine_fracs[j] : 1.0);
      if (c->class_combineclass_bal_ratio > 0)
        target *= c->class_combineclass_bal_ratio;
    }
    double amt = c->class_curbal - target;
    cm_writedown_class(cmop, c, &amt, 0, nullptr, nullptr, nullptr);
  }
  if (do_macr_combine_classes)
    for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
      b->pb_track_writedown = 0;
}

namespace {

bool older_info_only(CMO *cmop) {
  if (cmop->cmo_deal_is_info_only != 1)
    return false;
  if (cmop->cmo_xinfo.xi_cdi_ctrlno == 0)
    return cmop->cmo_deal_settle_date <= (cmop->cmo_cdi_is_encrypted ? 20000430 : 19980430);
  return cmop->cmo_cdi_create_date < 20030602;
}

int first_asset_type(CMO *cmop) {
  return cmop->cmo_nasset_types > 0 && cmop->cmo_vasset_types ? cmop->cmo_vasset_types[0] : -1;
}

// Deals whose losses are expected on the whole: only the no-loss test applies.
int zero_loss_test_flags(CMO *cmop) {
  const int cat = cmop->cmo_deal_category, at = first_asset_type(cmop);
  if (cat == 8 || cat == 9 || cat == 10)
    return 2;
  if (cat != 2 || (at == 0 && cmop->cmo_orvel_app_spec == 8))
    return 3;
  for (int t : {3, 4, 9, 2, 15, 28, 22, 6, 0})
    if (at == t)
      return 2;
  return 3;
}

}  // namespace

void cm_check_writedown_0loss(CMO *cmop, PAYBLOCK *blkp, PAY_RULE *prp, double liq_writedown_amt, int skip_oc_tranche,
                              const char *errmsg_prefix) {
  if (cm_group_not_in_single_tranche_assoc_group(cmop, blkp->pb_groupno) || blkp->pb_no_support_balance ||
      older_info_only(cmop) || cmop->cmo_to_ocmo_deal_paid_down_date)
    return;
  const int cat = cmop->cmo_deal_category, at = first_asset_type(cmop);
  if (cat == 2 && (at == 19 || at == 20))
    return;
  double tol = writedown_0loss_tolerance(cmop);
  TRANCHE *trp = trp_from_blockno(cmop, blkp->pb_blockno, 0, nullptr);
  if (trp && trp->t_writedown0loss_tolp)
    tol = std::max(tol, cm_tolerance_val(cmop, trp->t_writedown0loss_tolp, 1));
  if (cmop->cmo_mode != 0 && cmop->cmo_mode != 5)
    tol = std::max(tol, 10.0);
  if (cmop->cmo_mode != 0 && cat == 2 && at == 0 && cmop->cmo_latest_cdu_date <= 20030401)
    tol = 1e20;
  if (blkp->pb_lastcdu_unrealized_writedown_accum > tol)
    tol = blkp->pb_lastcdu_unrealized_writedown_accum + 10;
  if (std::fabs(liq_writedown_amt) <= tol)
    return;
  if (skip_oc_tranche && trp && (trp->t_special_typename & 0x09))
    return;
  if (cmop->cmo_use_vindex0 && !cmop->cmo_running_cfs_when_parsing &&
      (blkp->pb_intresetmos > 1 || blkp->pb_has_var_freq) && blkp->pb_intdelay == 0 &&
      cmop->cmo_collatper <= blkp->pb_intresetmos)
    return;
  CMOERR *errp = cm_get_cur_cmoerrp(cmop);
  char *eb = errp->cmoerr_errbuff;
  int len = snprintf(eb, sizeof errp->cmoerr_errbuff, "%s", errmsg_prefix ? errmsg_prefix : "");
  if (prp && prp->pr_line_num > 0 && len < (int)sizeof errp->cmoerr_errbuff)
    len += snprintf(eb + len, sizeof errp->cmoerr_errbuff - len, " at line #%d", prp->pr_line_num);
  if (len < (int)sizeof errp->cmoerr_errbuff)
    snprintf(eb + len, sizeof errp->cmoerr_errbuff - len, " of $%.2f to %s occurs with no losses.  Tolerance set was %.2f.",
             liq_writedown_amt, dbgname_from_blockno(cmop, blkp->pb_blockno), tol);
  test_whole_loan_if_xxxx(cmop, eb, zero_loss_test_flags(cmop), 0);
}

// Interest shortfalls: each group's kinds share its servicer compensation in
// the deal's order; what is left reduces the group's cash flow, and the
// non-supported part is spread down the class trees to the blocks.
#include "payment/cmointshort.h"

#include <cmath>

#include "engine/cmogroup.h"
#include "payment/cmoint.h"
#include "payment/cmopay_int.h"
#include "payment/cmorules.h"
#include "payment/cmosymbl.h"

using namespace cmopay;

namespace {

const char *const kKindNames[GROUP_N_INTSHORT] = {"FULL_PREPAY", "PARTIAL_PREPAY", "LOSS", "SSRA"};
constexpr int kDistribByGroup = 4;
constexpr int kRootList = 5;
constexpr int kPaybackFalse = 2;
constexpr int kPaybackPortion = 3;

enum { COMP_NONE = 0, COMP_SERVFEE = 1, COMP_ALL = 2, COMP_MASTSERV = 3, COMP_PCT = 4, COMP_AMOUNT = 5 };

bool intpay_tracing(CMO *cmop) { return cm_dbg_tracing(cmop) && cmop->cmo_dbginfop && cmop->cmo_dbginfop->dbg_intpay; }

const char *kind_name(int k) { return k >= 0 && k < GROUP_N_INTSHORT ? kKindNames[k] : ""; }

// The deal's kinds in processing order; a kind is handled once.
template <class F>
void each_kind(CMO *cmop, F &&f) {
  bool seen[GROUP_N_INTSHORT] = {};
  for (signed char k : cmop->cmo_intshort_types_order)
    if (k >= 0 && k < GROUP_N_INTSHORT && !seen[(int)k]) {
      seen[(int)k] = true;
      f((int)k);
    }
}

double compensation_limit(CMO *cmop, int groupno, const INTSHORT *is, const IOVERRIDEMISC *ov) {
  if (ov && ov->iover_servfee_compensated >= 0)
    return ov->iover_servfee_compensated;
  switch (is->intshort_do_compensate) {
    case COMP_MASTSERV:
      return cm_coll_masttrust_fee(cmop, groupno, 1, 1);
    case COMP_PCT:
      return cm_coll_prev_bal(cmop, groupno) * is->intshort_compensate_upto_pct / 1200;
    case COMP_AMOUNT:
      return is->intshort_compensate_upto_toptkn ? cm_eval_expr(cmop, is->intshort_compensate_upto_toptkn) : 0;
    default:
      return cm_coll_serv_fee(cmop, groupno, 1, 0);
  }
}

bool takes_part(const PAYBLOCK *b) { return b && (b->pb_real || b->pb_pseudo_type == 9); }

double portion_of(CMO *cmop, CLASS *c, int kind) {
  if (c->class_shortfalls_payback[kind] != kPaybackPortion)
    return 1;
  const int n = c->class_shortfalls_portion_exprno[kind];
  if (n < 1 || n > cmop->cmo_nexprs || !cmop->cmo_vexprs_tkn || !cmop->cmo_vexprs_tkn[n])
    return 1;
  return cm_eval_expr(cmop, cmop->cmo_vexprs_tkn[n]);
}

// The group that stands behind subclass i of a class distributing by group.
CMO__GROUP *subclass_group(CMO *cmop, int i) {
  if (cmop->cmo_root_group_type == kRootList) {
    CMO__GROUP *root = cmop->cmo_root_groupp;
    if (!root || i >= root->group_nsubgroups)
      return cm_group_errdieno(cmop, i + 1);
    return group_of(cmop, root->group_vsubgroups[i]);
  }
  return group_of(cmop, i + 1);
}

double explicit_base(CMO *cmop, CLASS *c) {
  return c->class_nsint_base_toptkn ? cm_eval_expr(cmop, c->class_nsint_base_toptkn) : 0;
}

void allocate_to_blocks(CMO *cmop, CLASS *classp, int k, int base, double B, double A) {
  const double portion = portion_of(cmop, classp, k + 5);
  for (int i = 0; i < classp->class_nblocks && classp->class_vblocks; i++) {
    PAYBLOCK *b = classp->class_vblocks[i];
    if (!takes_part(b))
      continue;
    const double share = cm_ns_intshort_base_amt(cmop, nullptr, b, base, nullptr) / B * A;
    if (!b->pb_has_cur_nsints)
      cm_set_pb_has_cur_nsints(cmop, b);
    b->pb_v_nsintshorts[k] = share;
    if (share != 0) {
      b->pb_intshort_lost += share;
      b->pb_int_topay -= share;
      if (intpay_tracing(cmop))
        cm_dbg_trace(cmop, "Int   Block %d NSINTS (%s) $ amt %.2f deducted\n", b->pb_blockno, kind_name(k), share);
    }
    if (b->pb_paid_down_at_start)
      continue;
    if (classp->class_shortfalls_payback[k + 5] == kPaybackFalse && !b->pb_nsintshort_has_cred)
      continue;
    cm_calc_shortfalls_block(cmop, classp, b, k + 5, portion);
  }
}

}  // namespace

void cm_allocate_one_intshort(CMO *cmop, int groupno, INTSHORT *intshortp, int do_withdraw, int has_alloc_rule) {
  CMO__GROUP *g = group_of(cmop, groupno);
  if (do_withdraw && g->group_mb.mb_vcashflow)
    g->group_mb.mb_vcashflow[cmop->cmo_collatper] -= intshortp->intshort_amt;
  if (!has_alloc_rule)
    return;
  intshortp->intshort_prorata_amt = 0;
  if (intshortp->intshort_do_prorata) {
    intshortp->intshort_prorata_amt = intshortp->intshort_amt;
    const int k = intshortp->intshort_type;
    if (k >= 0 && k < GROUP_N_INTSHORT)
      g->group_v_nsintshorts[k] += intshortp->intshort_amt;
  }
}

void handle_one_intshort(CMO *cmop, int groupno, INTSHORT *intshortp, double *loc_comp_amt) {
  if (!intshortp)
    return;
  const IOVERRIDEMISC *ov = static_cast<const IOVERRIDEMISC *>(cmop->cmo_ioverridep);
  int withdraw = 1;
  bool may_compensate = true;
  if (ov) {
    withdraw = ov->iover_decr_coll_vint ? 1 : 0;
    if (!ov->iover_decr_coll_vint && !ov->iover_already_compensated)
      cm_fatalf(cmop, "%s", "CALC_ONE_INTSHORT: Can't compensate because cf's already decr");
    may_compensate = !ov->iover_already_compensated;
  }
  double &amt = intshortp->intshort_amt;
  amt = intshortp->intshort_vect ? intshortp->intshort_vect[cmop->cmo_collatper] : 0;
  if (ov && ov->iover_ignore_neg_nsints && amt < 0 && intshortp->intshort_do_prorata) {
    amt = 0;
    return;
  }
  if (amt == 0)
    return;
  if (!group_of(cmop, groupno)->group_has_intshort_rule) {
    cm_allocate_one_intshort(cmop, groupno, intshortp, withdraw, 0);
    return;
  }
  if (amt > 0) {
    const int how = intshortp->intshort_do_compensate;
    if (how == COMP_ALL) {
      amt = 0;
    } else if (how != COMP_NONE && may_compensate) {
      // What earlier kinds of the group used this period is gone; a limit
      // already overspent compensates nothing rather than adding to the loss.
      const double remaining = std::max(0.0, compensation_limit(cmop, groupno, intshortp, ov) - *loc_comp_amt);
      const double comp = std::min(remaining, amt);
      *loc_comp_amt += comp;
      amt -= comp;
    }
  }
  cm_allocate_one_intshort(cmop, groupno, intshortp, withdraw, 1);
}

void cm_handle_intshorts_group(CMO *cmop, int groupno) {
  CMO__GROUP *g = group_of(cmop, groupno);
  double comp = 0;
  g->group_intshort_comp_drawn = 0;
  for (double &v : g->group_v_nsintshorts)
    v = 0;
  each_kind(cmop, [&](int k) { handle_one_intshort(cmop, groupno, g->group_vintshortp[k], &comp); });
  if (comp >= kNothing && intpay_tracing(cmop))
    cm_dbg_trace(cmop, "\nINTS  $ %.2f Servicer Compensation for interest shortfall.\n", comp);
  g->group_intshort_comp_drawn += comp;
}

void cm_handle_intshort_tree(CMO *cmop, int groupno) {
  cm_handle_intshorts_group(cmop, groupno);
  CMO__GROUP *g = group_of(cmop, groupno);
  if (g->group_subset_toptkn)
    return;
  for (int i = 0; i < g->group_nsubgroups && g->group_vsubgroups; i++)
    cm_handle_intshort_tree(cmop, g->group_vsubgroups[i]);
}

void cm_overrideg_collat_intshort(CMO *, CMO__GROUP *groupp) {
  if (groupp->group_has_intshort_rule)
    groupp->group_refresh_flag = 2;
}

void cm_resetg_collat_intshort(CMO *cmop, int groupno, int allper, int n_coup) {
  CMO__GROUP *g = group_of(cmop, groupno);
  cm_cleanup_grp_intshort_1per(cmop, g, -1);
  const long last = cmop->cmo_max_cf_vectsize + 1;
  if (allper) {
    for (long p = 0; p <= std::min((long)n_coup, last); p++)
      cm_cleanup_grp_intshort_1per(cmop, g, (int)p);
  } else if (n_coup >= 0 && n_coup <= last) {
    cm_cleanup_grp_intshort_1per(cmop, g, n_coup);
  }
}

void cm_handle_interest_shortfalls(CMO *cmop) {
  const int p = cmop->cmo_collatper;
  auto in_window = [&](int q) {
    return q >= cmop->cmo_handle_intshort_per_start && q <= cmop->cmo_handle_intshort_per_end;
  };
  // Leaving the window: the running amounts of its last period go.
  if (cmop->cmo_handle_intshort == 2 && !in_window(p) && p > 1 && in_window(p - 1))
    cm_cleanup_all_grp_intshort(cmop, -1);
  cm_handle_intshort_tree(cmop, cmop->cmo_root_groupp ? cmop->cmo_root_groupp->group_groupno : 0);
  cm_refresh_group_tree(cmop, 0, p, cm_overrideg_collat_intshort, cm_resetg_collat_intshort,
                        cm_collectg_collat_intshort);
  for (int g = 0; g <= cmop->cmo_max_groupno && cmop->cmo_vgroupp; g++) {
    CMO__GROUP *gp = cmop->cmo_vgroupp[g];
    if (gp && (gp->group_is_pseudo == 2 || gp->group_is_pseudo == 3))
      cm_handle_intshorts_group(cmop, g);
  }
}

double cm_ns_intshort_base_amt(CMO *cmop, CLASS *classp, PAYBLOCK *blkp, int what_base, double *loc_amt_to_alloc) {
  switch (what_base) {
    case NSINT_BASE_BALANCE:
      if (classp)
        return classp->class_curbal;
      if (blkp)
        return blkp->pb_bal;
      [[fallthrough]];
    case NSINT_BASE_ACCRUAL:
    case NSINT_BASE_REVERSE_SEQUENTIAL: {
      double r = 0;
      if (blkp)
        r = blkp->pb_int_topay;
      else if (classp)
        r = cm_class_sum_blks2(cmop, classp, offsetof(PAYBLOCK, pb_int_topay), 0) - classp->class_intpay;
      if (what_base == NSINT_BASE_REVERSE_SEQUENTIAL && loc_amt_to_alloc) {
        r = std::min(r, *loc_amt_to_alloc);
        *loc_amt_to_alloc -= r;
      }
      return r;
    }
    case NSINT_BASE_EXPLICIT:
      if (classp)
        return explicit_base(cmop, classp);
      return cm_ns_intshort_base_amt(cmop, nullptr, blkp, NSINT_BASE_ACCRUAL, nullptr);
    default:
      cm_fatalf(cmop, "%s", "Bad class_ns_intshort_base");
  }
}

void cm_allocate_nsints_tree(CMO *cmop, CLASS *classp, int intshort_type, double ns_intshort_amt) {
  if (!classp)
    cm_fatalf(cmop, "%s",
              "CM_ALLOCATE_NSINTS_TREE: Attempt to distribute interest shortfall$, but class ptr is NULL.  Perhaps CLASS "
              "tree not yet set up.");
  const int k = intshort_type;
  const double A = ns_intshort_amt;
  const bool by_group = classp->class_distrib_type == kDistribByGroup;
  if (!by_group && std::fabs(A) < kNothing)
    return;
  int base = classp->class_ns_intshort_bases[k];
  // Only a subordinated tree has a last class to absorb first.
  if (base == NSINT_BASE_REVERSE_SEQUENTIAL && !(classp->class_writedown_bal_type & 2))
    base = NSINT_BASE_ACCRUAL;
  const int n = classp->class_nsubclasses;
  double B = 0;
  if (base == NSINT_BASE_EXPLICIT && n > 0) {
    for (int i = 0; i < n; i++)
      B += explicit_base(cmop, classp->class_vsubclasses[i]);
  } else {
    double left = A;
    B = cm_ns_intshort_base_amt(cmop, classp, nullptr, base, &left);
  }
  if (std::fabs(B) < kNothing)
    return;
  if (n == 0) {
    allocate_to_blocks(cmop, classp, k, base, B, A);
    return;
  }
  double left = A;
  const bool forward = by_group || base != NSINT_BASE_REVERSE_SEQUENTIAL;
  for (int j = 0; j < n; j++) {
    const int i = forward ? j : n - 1 - j;
    CLASS *sub = classp->class_vsubclasses[i];
    const double share = by_group ? subclass_group(cmop, i)->group_v_nsintshorts[k]
                                  : cm_ns_intshort_base_amt(cmop, sub, nullptr, base, &left) / B * A;
    if (share == 0)
      continue;
    if (intpay_tracing(cmop))
      cm_dbg_trace(cmop, "Int   Class %s NSINTS (%s) amt $ %.2f deducted\n", class_name(sub), kind_name(k), share);
    cm_allocate_nsints_tree(cmop, sub, k, share);
  }
}

void cm_allocate_nsints_to_classes(CMO *cmop) {
  if (cmop->cmo_tot_optimal_intpay < kNothing || cmop->cmo_deal_curbal < kPaidDown)
    return;
  CMO__GROUP *g0 = group_of(cmop, 0);
  each_kind(cmop, [&](int k) {
    cm_allocate_nsints_tree(cmop, cmop->cmo_root_classp, k, g0->group_v_nsintshorts[k]);
    for (int t = 1; t < cmop->cmo_ntop_classes && cmop->cmo_vtop_classes; t++) {
      CLASS *top = cmop->cmo_vtop_classes[t];
      double amt = 0;
      for (int j = 0; top && j < top->class_ncombineclasses; j++) {
        CLASS *cc = top->class_vcombineclasses[j];
        if (!cc)
          continue;
        double sum = 0;
        for (int i = 0; i < cc->class_nblocks && cc->class_vblocks; i++) {
          const PAYBLOCK *b = cc->class_vblocks[i];
          if (takes_part(b) && b->pb_has_cur_nsints)
            sum += b->pb_v_nsintshorts[k];
        }
        amt += (top->class_vcombine_fracs ? top->class_vcombine_fracs[j] : 1.0) * sum;
      }
      cm_allocate_nsints_tree(cmop, top, k, amt);
    }
  });
}

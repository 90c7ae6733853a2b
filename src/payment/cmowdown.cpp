// Writedowns: a loss removed from a class tree along its subordination, down
// to the blocks; and the after-period balance check.
#include "payment/cmowdown.h"

#include <cmath>
#include <vector>

#include "engine/cmogroup.h"
#include "parser/cmolex.h"
#include "parser/cmorule.h"
#include "payment/cmopay_int.h"

using namespace cmopay;

namespace {

constexpr int kTolWritedown0Loss = 1;

bool block_takes_part(const PAYBLOCK *b) { return (b->pb_real || b->pb_pseudo_type == 9) && !b->pb_is_notional; }

double class_frac(const CLASS *c, int i) { return c->class_vsubclass_fracs ? c->class_vsubclass_fracs[i] : 1.0; }

double prorata_weight(CMO *cmop, const CLASS *parent, double cur, double beg, double orig) {
  switch (parent->class_writedown_prbasis) {
    case 2:
      return beg;
    case 3:
      return std::min(cur, orig);
    case 4:
      return std::min(beg, orig);
    default:
      (void)cmop;
      return cur;
  }
}

// Spreads amt over [base, base+n) of the deal's vectors: weights in
// subjto, caps in frac; a capped entry passes its excess to the others,
// weights all nothing spread in equal parts. The shares land in subjto.
void spread_prorata(CMO *cmop, int base, int n, double amt) {
  double *cap = cmop->cmo_ratios_frac + base;
  double *w = cmop->cmo_ratios_subjto + base;
  std::vector<double> weight(w, w + n), share((size_t)n, 0.0);
  std::vector<char> open((size_t)n, 1);
  double left = amt;
  for (int round = 0; round <= n && std::fabs(left) >= kNothing; round++) {
    double wsum = 0;
    int nopen = 0;
    for (int i = 0; i < n; i++)
      if (open[i]) {
        wsum += weight[i];
        nopen++;
      }
    if (nopen == 0)
      break;
    const bool equal = std::fabs(wsum) < kNothing;
    double spent = 0;
    bool capped = false;
    for (int i = 0; i < n; i++) {
      if (!open[i])
        continue;
      double s = left * (equal ? 1.0 / nopen : weight[i] / wsum);
      if (left > 0 && share[i] + s > cap[i]) {
        s = std::max(0.0, cap[i] - share[i]);
        open[i] = 0;
        capped = true;
      }
      share[i] += s;
      spent += s;
    }
    left -= spent;
    if (!capped)
      break;
  }
  for (int i = 0; i < n; i++)
    w[i] = share[i];
}

// The deal's scratch covers [base, base+n): each tree level takes the next
// entries, so the index is checked and the vectors grown before use.
void ratios_room(CMO *cmop, int base, int n) {
  if (base < 0 || n < 0)
    cm_fatalf(cmop, "CM_WRITEDOWN: bad ratio index %d", base);
  if (base + n > cmop->cmo_nratios)
    cm_grow_ratios(cmop, base + n);
}

void writedown_class(CMO *cmop, CLASS *classp, double *loc_liq, int include_rule, int base);

void writedown_subclasses(CMO *cmop, CLASS *classp, double *loc_liq, double orig_liq, int include_rule, int base) {
  const int n = classp->class_nsubclasses;
  switch (classp->class_writedown_bal_type) {
    case WDOWN_PRORATA:
    case WDOWN_PRORATA_BY_GROUP: {
      ratios_room(cmop, base, n);
      if (std::fabs(orig_liq) >= kNothing) {
        for (int i = 0; i < n; i++) {
          CLASS *s = classp->class_vsubclasses[i];
          cmop->cmo_ratios_frac[base + i] = s->class_curbal;
          cmop->cmo_ratios_subjto[base + i] =
              prorata_weight(cmop, classp, s->class_curbal, s->class_begbal, s->class_origbal);
        }
        spread_prorata(cmop, base, n, orig_liq);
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
      cm_not_yet(cmop, "ROOTLIST writedowns");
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
  for (int i = 0; i < n; i++) {
    PAYBLOCK *b = classp->class_vblocks[i];
    cmop->cmo_ratios_frac[base + i] = cmop->cmo_ratios_subjto[base + i] = 0;
    if (!b || b->pb_track_writedown == 2)
      continue;
    takes[i] = 1;
    const double f = class_frac(classp, i);
    const double cap = block_takes_part(b) ? b->pb_bal : 0;
    cmop->cmo_ratios_frac[base + i] = cap * f;
    cmop->cmo_ratios_subjto[base + i] = prorata_weight(cmop, classp, cap, b->pb_bal_prev, b->pb_orig_bal) * f;
  }
  spread_prorata(cmop, base, n, orig_liq);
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
  else if (classp->class_writedown_bal_limit == 3)
    cm_not_yet(cmop, "WRITEDOWN_LIMIT BALANCE");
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

void cm_writedown_class(CMO *cmop, CLASS *classp, double *loc_liq, int include_rule_writedown, double *loc_class_auw) {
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
  CMO_TOLERANCE *tolp = cmop->cmo_v_tolerancep[kTolWritedown0Loss];
  const double tol = tolp ? cm_tolerance_val(cmop, tolp, 0) : cmop->cmo_v_tolerance_defvals[kTolWritedown0Loss];
  // Stand-in for the whole-loan feature test, which would excuse some
  // deals: until it is built every mismatch is reported.
  if (std::fabs(deal - coll) > tol)
    cm_checkf(cmop, 10, "After pay period, deal bal = $ %.2f, but coll bal = $ %.2f", deal, coll);
}

double cm_payback_due_account(CMO *cmop, int, double payback_amt) {
  if (payback_amt > 0)
    cm_not_yet(cmop, "due accounts");
  return 0;
}

// Shortfalls of blocks and classes: what a block was owed and did not get,
// carried per kind, and the interest that carried shortfalls earn.
#include <cmath>
#include <vector>

#include "deal/cmoerr.h"
#include "parser/cmolex.h"
#include "payment/cmodbg.h"
#include "payment/cmoint.h"
#include "payment/cmorules.h"
#include "payment/cmosymbl.h"

const char *const shortfall_name_list[13] = {"INTEREST_LOSS", "INTEREST",         "PRINCIPAL_LOSS", "PRINCIPAL",
                                             "COUPONCAP",     "NSINT_FULLPREPAY", "NSINT_PARTPREPAY", "NSINT_LOSS",
                                             "NSINT_SSRA",    "NSINT",            "WDBALINT",       "ALLOCATION",
                                             nullptr};

namespace {

enum { PAYBACK_FALSE = 2, PAYBACK_PORTION = 3 };
enum { EARNINT_TRUE = 1, EARNINT_NO_ACCUM = 3, EARNINT_AS_BALANCE = 4 };
enum { COMP_RATE = 0, COMP_AMT = 1, COMP_RESULT = 2 };
constexpr double ZERO_CAP_MARK = 1.234567e-14;
constexpr double NOT_COMPUTED = -1e20;

bool pays_back(const CLASS *c, int kind) { return c && c->class_shortfalls_payback[kind] != PAYBACK_FALSE; }

bool loss_interest(const CLASS *c, const PAYBLOCK *b) {
  return pays_back(c, SHORT_INTEREST_LOSS) && b->pb_writedown > 0;
}

bool covered_by_credit(CMO *cmop, int kind) {
  for (int i = 0; cmop->cmo_credit_list && i < cmop->cmo_n_credits; i++)
    if (cmop->cmo_credit_list[i] && cmop->cmo_credit_list[i]->cred_covers_shortfalls[kind])
      return true;
  return false;
}

bool has_delay(const PAYBLOCK *b, int kind) { return b->pb_vshortfall_delay && b->pb_vshortfall_delay[kind]; }

double pending_of_kind(CMO *cmop, CLASS *c, PAYBLOCK *b, int kind, double current) {
  switch (kind) {
    case SHORT_INTEREST: {
      if (loss_interest(c, b))
        return 0;
      double v = b->pb_int_topay;
      const double capped = b->pb_intshortcap_intpay;
      // Interest above the shortfall cap is lost, not owed.
      if (capped == ZERO_CAP_MARK)
        v = 0;
      else if (capped > 0 && capped < b->pb_coupon_intpay)
        v -= b->pb_coupon_intpay - capped;
      b->pb_int_topay = 0;
      return std::max(v, 0.0);
    }
    case SHORT_INTEREST_LOSS: {
      if (!loss_interest(c, b))
        return 0;
      const double v = b->pb_int_topay;
      if (!cm_ignore_accum_shortfall(cmop, SHORT_INTEREST_LOSS, 1))
        b->pb_shortfalls_accum[SHORT_INTEREST_LOSS] += b->pb_shortfalls_accum[SHORT_INTEREST];
      b->pb_shortfalls_accum[SHORT_INTEREST] = 0;
      b->pb_int_topay = 0;
      return std::max(v, 0.0);
    }
    case SHORT_PRINCIPAL_LOSS: {
      const double v = b->pb_princshort_pending;
      b->pb_princshort_pending = 0;
      b->pb_shortfalls[kind] = current;
      return v;
    }
    case SHORT_COUPONCAP:
    case SHORT_WDBALINT:
      return std::max(current, 0.0);
    case SHORT_NSINT_FULLPREPAY:
    case SHORT_NSINT_FULLPREPAY + 1:
    case SHORT_NSINT_FULLPREPAY + 2:
    case SHORT_NSINT_SSRA:
      if (b->pb_has_cur_nsints && (pays_back(c, kind) || b->pb_nsintshort_has_cred))
        return b->pb_v_nsintshorts[kind - SHORT_NSINT_FULLPREPAY];
      return 0;
    default:
      return 0;
  }
}

double portion_of(CMO *cmop, CLASS *c, int kind) {
  if (c->class_shortfalls_payback[kind] != PAYBACK_PORTION)
    return 1;
  const int n = c->class_shortfalls_portion_exprno[kind];
  if (n < 1 || n > cmop->cmo_nexprs || !cmop->cmo_vexprs_tkn || !cmop->cmo_vexprs_tkn[n])
    return 1;
  return cm_eval_expr(cmop, cmop->cmo_vexprs_tkn[n]);
}

}  // namespace

int cm_ignore_accum_shortfall(CMO *cmop, int kind, int projected) {
  const OCMOMISC_ALTERUSE *u = cmop->cmo_alterusep;
  const int bits = u ? u->altu_ignore_block_accum_shortfalls : 0;
  int bit;
  switch (kind) {
    case SHORT_INTEREST_LOSS:
      bit = 1;
      break;
    case SHORT_INTEREST:
      bit = 4;
      break;
    case SHORT_PRINCIPAL_LOSS:
      bit = 16;
      break;
    case SHORT_COUPONCAP:
      bit = 64;
      break;
    case SHORT_NSINT_FULLPREPAY:
    case SHORT_NSINT_FULLPREPAY + 1:
    case SHORT_NSINT_FULLPREPAY + 2:
    case SHORT_NSINT_SSRA:
      bit = 256;
      break;
    default:
      return 0;
  }
  return (bits & (projected ? 2 * bit : bit)) != 0;
}

void cm_calc_shortfalls_block(CMO *cmop, CLASS *classp, PAYBLOCK *blkp, int kind, double portion) {
  const double current = blkp->pb_shortfalls[kind];
  blkp->pb_shortfalls[kind] = 0;
  double pending = pending_of_kind(cmop, classp, blkp, kind, current);
  if (portion != 1)
    pending *= portion;
  if ((pending > -0.005 && pending < 0.005) || cm_ignore_accum_shortfall(cmop, kind, 1))
    pending = 0;
  blkp->pb_shortfalls[kind] += pending;
  blkp->pb_shortfalls_accum[kind] += pending;
  if (cm_dbg_tracing(cmop) && (pending <= -0.005 || pending >= 0.005))
    cm_dbg_trace(cmop, "     Block %2d of class %s: current %s shortfall = %.2f, \n                accumulated = %.4f\n",
                 blkp->pb_blockno, classp ? classp->class_name : "", shortfall_name_list[kind],
                 blkp->pb_shortfalls[kind], blkp->pb_shortfalls_accum[kind]);
  if (blkp->pb_shortfalls_accum[kind] >= 5e-5 && covered_by_credit(cmop, kind))
    cm_not_yet(cmop, "credit enhancement payouts of shortfalls");
  if (pending > 0 && classp && classp->class_shortfalls_earnint[kind] == EARNINT_AS_BALANCE)
    blkp->pb_bal += pending;
  if (has_delay(blkp, kind))
    cm_not_yet(cmop, "shortfall delays");
}

void calc_shortfalls_class(CMO *cmop, CLASS *classp, int pseudo_class) {
  const bool payrule_per = cm_is_payrule_per(cmop, cmop->cmo_curper, nullptr) != 0;
  if (payrule_per) {
    const bool dummy = classp->class_attributes & 1;
    classp->class_shortfalls_accum[SHORT_ALLOCATION] = dummy ? 0 : std::max(classp->class_princ_amt, 0.0);
    classp->class_princ_amt = 0;
    classp->class_wdbal_int_topay = 0;
    classp->class_int_topay = 0;
  }
  if (classp->class_nsubclasses == 0) {
    for (int k = 0; k < PB_N_SHORTFALL_KINDS && k < 12; k++) {
      if (k >= SHORT_COUPONCAP && k <= SHORT_NSINT_SSRA)
        continue;  // formed by the coupon-cap step and the interest-shortfall allocation
      if (k == SHORT_INTEREST && pseudo_class && cmop->cmo_with_historical_collat)
        continue;
      if (!payrule_per && k != SHORT_PRINCIPAL_LOSS) {
        bool any = false;
        for (int i = 0; i < classp->class_nblocks && !any; i++)
          any = classp->class_vblocks[i] && cm_block_pays_int_this_per(cmop, classp->class_vblocks[i]);
        if (!any)
          continue;
      }
      const double portion = portion_of(cmop, classp, k);
      for (int i = 0; i < classp->class_nblocks; i++) {
        PAYBLOCK *b = classp->class_vblocks[i];
        if (!b || b->pb_classp != classp || b->pb_paid_down_at_start)
          continue;
        if (!payrule_per && k != SHORT_PRINCIPAL_LOSS && !cm_block_pays_int_this_per(cmop, b))
          continue;
        cm_calc_shortfalls_block(cmop, classp, b, k, portion);
      }
    }
  }
  if (cm_dbg_tracing(cmop) && classp->class_shortfalls_accum[SHORT_ALLOCATION] >= 0.0005)
    cm_dbg_trace(cmop, "     Class %s: current allocation shortfall = %.2f\n", classp->class_name,
                 classp->class_shortfalls_accum[SHORT_ALLOCATION]);
}

void calc_shortfalls_tree(CMO *cmop, CLASS *classp) {
  if (!classp)
    return;
  if (classp->class_nsubclasses == 0 ||
      (classp->class_vsubclasses[0] && (classp->class_vsubclasses[0]->class_attributes & 1)))
    calc_shortfalls_class(cmop, classp, 0);
  for (int i = 0; i < classp->class_nsubclasses; i++)
    calc_shortfalls_tree(cmop, classp->class_vsubclasses[i]);
}

double cm_calc_int_on_shortfall(CMO *cmop, PAYBLOCK *blkp, int kind, int keep_rate, double *loc_rate, double amount) {
  const int ck = kind < PB_N_SHORTFALLCOMP ? kind : SHORT_NSINT;
  const int type = blkp->pb_shortfallcomp_type[ck];
  char *formula = blkp->pb_shortfallcomp_toptkn[ck];
  if (!formula && kind > SHORT_COUPONCAP && kind < PB_N_SHORTFALLCOMP)
    formula = blkp->pb_shortfallcomp_toptkn[SHORT_NSINT];
  switch (type) {
    case COMP_AMT:
      return formula ? cm_eval_expr(cmop, formula) : 0;
    case COMP_RESULT:
      return (formula ? cm_eval_expr(cmop, formula) : 0) - blkp->pb_shortfalls_accum[kind];
    case COMP_RATE:
      break;
    default:
      return 0;
  }
  INTRATE *ratep = blkp->pb_cur_intratep;
  const double kept_rate = ratep ? ratep->ir_rate : 0, kept_coupon = blkp->pb_curcoupon;
  double rate;
  if (formula) {
    // Formulas that read the index at the block's own pay date are not yet
    // given their need dates.
    if (cmop->cmo_max_paymos > 1 || cmop->cmo_max_accrstart_offsets > 1)
      cm_not_yet(cmop, "shortfall compounding formulas at block index dates");
    rate = cm_eval_expr(cmop, formula);
    if (rate < -0.01 && cm_checking(cmop, 10))
      cm_checkf(cmop, 10,
                "For deal %.200s tranche/block %s SHORTFALL_COMPOUND_RATE formula evaluates to a negative value %.2f",
                cmop->cmo_dealname ? cmop->cmo_dealname : "", dbgname_from_blkp(cmop, blkp), rate);
    if (rate < 0)
      rate = 0;
  } else {
    rate = cmo_get_block_coupon(cmop, blkp, 0);
  }
  blkp->pb_curcoupon = rate;
  if (ratep)
    ratep->ir_rate = rate;
  if (loc_rate)
    *loc_rate = rate;
  const double interest = ratep ? cmo_calc_block_interest(cmop, blkp, ratep, nullptr, amount, blkp->pb_ndays_accrue_int,
                                                          cmop->cmo_cur_paydate, cmop->cmo_curper)
                                : 0;
  if (keep_rate) {
    if (ratep)
      ratep->ir_rate = kept_rate;
    blkp->pb_curcoupon = kept_coupon;
  }
  return interest;
}

void cm_one_shortfalls_earnint(CMO *cmop, PAYBLOCK *blkp, int kind) {
  CLASS *c = blkp->pb_classp;
  if (!c || !cm_block_pays_int_this_per(cmop, blkp))
    return;
  double kept_accum = 0, kept_pending = NOT_COMPUTED;
  if (kind == SHORT_INTEREST) {
    if (blkp->pb_intshort_earnint_calc_curper == cmop->cmo_curper)
      return;
    blkp->pb_intshort_earnint_calc_curper = cmop->cmo_curper;
    kept_accum = blkp->pb_shortfalls_accum[kind];
    kept_pending = blkp->pb_intshort_pending_compound;
    blkp->pb_intshort_pending_compound = NOT_COMPUTED;
  }
  double &accum = blkp->pb_shortfalls_accum[kind];
  switch (c->class_shortfalls_earnint[kind]) {
    case EARNINT_TRUE:
      if (!blkp->pb_paid_down_at_start) {
        if (has_delay(blkp, kind))
          cm_not_yet(cmop, "shortfall delays");
        const double base = accum - blkp->pb_shortfalls[kind];
        if (blkp->pb_shortfallcomp_type[kind < PB_N_SHORTFALLCOMP ? kind : SHORT_NSINT] != COMP_RATE || base > 0) {
          const double earned = cm_calc_int_on_shortfall(cmop, blkp, kind, 0, nullptr, base);
          accum += earned;
          if (kind == SHORT_INTEREST)
            blkp->pb_intshort_compound = earned;
        }
      }
      break;
    case EARNINT_NO_ACCUM:
      accum = blkp->pb_shortfalls[kind];
      break;
    case EARNINT_AS_BALANCE:
      accum = std::min(accum, blkp->pb_bal);
      break;
    default:
      break;
  }
  if (kind == SHORT_INTEREST && kept_pending != NOT_COMPUTED) {
    const int level = cmop->cmo_where_is_mommy ? 12 : 10;
    const double grown = accum - kept_accum;
    if (cm_checking(cmop, level) && std::fabs(grown - kept_pending) > 1.0)
      cm_checkf(cmop, level,
                "For deal %.200s tranche/block %s INTSHORT_ACCUM pre-calculated before tranche intpay (%.2f) not match "
                "when calculated after tranche intpay (%.2f)",
                cmop->cmo_dealname ? cmop->cmo_dealname : "", dbgname_from_blkp(cmop, blkp), kept_pending, grown);
  }
}

void cm_shortfalls_earnint(CMO *cmop) {
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    CLASS *c = b->pb_classp;
    if (!c || !cm_block_pays_int_this_per(cmop, b))
      continue;
    for (int k = 0; k < 12; k++)
      cm_one_shortfalls_earnint(cmop, b, k);
    if (c->class_calc_wdbalint) {
      b->pb_wdbalint_accrued = cm_calc_int_on_shortfall(cmop, b, SHORT_WDBALINT, 1, nullptr, b->pb_writedown_accum);
      if (b->pb_use_optimal_intpay_on_reduced_bal == 1 ||
          (b->pb_use_optimal_intpay_on_reduced_bal == 2 && b->pb_wdbalint_accrued_on_reduced_bal < 0)) {
        b->pb_wdbalint_accrued += b->pb_wdbalint_accrued_on_reduced_bal;
        b->pb_wdbalint_accrued_on_reduced_bal = 0;
      }
      b->pb_shortfalls[SHORT_WDBALINT] = b->pb_wdbalint_accrued;
      c->class_wdbal_int_topay += b->pb_wdbalint_accrued;
    }
    b->pb_writedown_accum = b->pb_shortfalls_accum[SHORT_PRINCIPAL_LOSS];
  }
  cmop->cmo_shortfalls_earnint_calc_curper = cmop->cmo_curper;
}

double cm_get_block_intshort_pending_compound(CMO *cmop, PAYBLOCK *blkp) {
  if (blkp->pb_intshort_earnint_calc_curper == cmop->cmo_curper)
    return 0;
  if (blkp->pb_intshort_pending_compound == NOT_COMPUTED) {
    const double kept_accum = blkp->pb_shortfalls_accum[SHORT_INTEREST];
    const int kept_per = blkp->pb_intshort_earnint_calc_curper;
    cmo_reset_definevar_flags(cmop, 2);
    std::vector<std::pair<DEFINEVAR *, char>> marks;
    for (DEFINEVAR *d = cmop->cmo_definevars; d; d = d->definevar_next)
      marks.emplace_back(d, d->definevar_doing_eval);
    cm_one_shortfalls_earnint(cmop, blkp, SHORT_INTEREST);
    const double pending = blkp->pb_shortfalls_accum[SHORT_INTEREST] - kept_accum;
    for (auto &[d, m] : marks)
      d->definevar_doing_eval = m;
    cmo_reset_definevar_flags(cmop, 8);
    blkp->pb_shortfalls_accum[SHORT_INTEREST] = kept_accum;
    blkp->pb_intshort_earnint_calc_curper = kept_per;
    blkp->pb_intshort_pending_compound = pending;
  }
  return blkp->pb_intshort_pending_compound;
}

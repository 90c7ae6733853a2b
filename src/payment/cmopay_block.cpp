// Paying one block: the amount limited to what the block can take as the
// pay-what kind, taken from the segment's sources and booked into the
// block's payment, balance and shortfall fields.
#include "parser/cmolex.h"
#include "payment/cmoint.h"
#include "payment/cmopay_int.h"
#include "payment/cmowdown.h"
#include "payment/cmorules.h"
#include "payment/cmowtr.h"

using namespace cmopay;

namespace {

enum {
  PW_UNPIK_BALANCE = 27,
  PW_INTSHORT_LOSS = 4,
  PW_INTSHORT_NSINT_FULL = 5,
  PW_INTSHORT_NSINT_SSRA = 8,
  PW_INTSHORT_NSINT = 9,
  PW_ALLOCSHORT = 11,
  PW_ENTIRETY = 12,
  PW_DEFERINT = 21
};
constexpr int kNotionalWithRules = 4;
constexpr int kEarnIntAsBalance = 4;
constexpr long kNoDate = 99999999;

bool recent_by(CMO *cmop, long cutoff) {
  if (cmop->cmo_xinfo.xi_cdi_ctrlno == 0)
    return cmop->cmo_deal_settle_date > (cmop->cmo_cdi_is_encrypted ? 20000430 : 19980430);
  return cmop->cmo_cdi_create_date > cutoff;
}

bool under_nonpay_check(CMO *cmop) {
  const bool first_not_1 = cmop->cmo_nasset_types > 0 && cmop->cmo_vasset_types && cmop->cmo_vasset_types[0] != 1;
  if (!recent_by(cmop, 20000430) && !first_not_1)
    return false;
  return recent_by(cmop, 20061001) || cmop->cmo_optredeem_did_date == 0;
}

const char *paywhat_name(CMO *cmop, int kind) {
  const STRVECT *v = cmop->cmo_paywhat_list_strv;
  if (v && kind >= 0 && kind < v->strv_n)
    return v->strv_str[kind];
  return kind >= 0 && kind < PR_N_BUILTIN_PAYWHATS ? paywhat_list[kind] : "";
}

bool as_balance(const PAYBLOCK *b) {
  return b->pb_classp && b->pb_classp->class_shortfalls_earnint[1] == kEarnIntAsBalance;
}

// The parent that takes the bookings, and the component block that mirrors
// its balance and payments.
struct Target {
  PAYBLOCK *b;
  PAYBLOCK *mirror;
  void add(double PAYBLOCK::*f, double x) const {
    b->*f += x;
    if (mirror)
      mirror->*f += x;
  }
};

void recalc_on_reduced_bal(CMO *cmop, PAYBLOCK *b) {
  if (b->pb_use_optimal_intpay_on_reduced_bal == 2 && b->pb_prev_intpay_date / 100 != cmop->cmo_cur_paydate / 100)
    cm_not_yet(cmop, "interest on reduced balances");
}

void first_principal(CMO *cmop, PAYBLOCK *b, double a) {
  if (b->pb_1stprincpay == kNoDate && a > 0.05) {
    b->pb_1stprincpay = cmop->cmo_cur_paydate;
    CM_WTR_TRACE(cmop, "!P!P  First principal payment to %s\n", dbgname_from_blockno(cmop, b->pb_blockno));
  }
}

void nsint_payback(CMO *cmop, const Target &t, int slot, double a) {
  PAYBLOCK *b = t.b;
  if (!b->pb_has_cur_nsints)
    cm_set_pb_has_cur_nsints(cmop, b);
  t.add(&PAYBLOCK::pb_intpay, a);
  b->pb_shortfalls_accum[slot] -= a;
  b->pb_shortfalls[slot] -= a;
  b->pb_v_nsintshorts[slot - 5] -= a;
  b->pb_intshort_lost -= a;
}

void negam_booking(CMO *cmop, const Target &t, PAY_RULE_ARG *prap, double a) {
  PAYBLOCK *b = t.b;
  PAYBLOCK *accreting = prap && prap->pra_ptrval ? static_cast<PAYBLOCK *>(prap->pra_ptrval) : b;
  accreting->pb_bal += a;
  if (accreting->pb_bal >= kPaidDown)
    accreting->pb_paid_down_at_start = 0;
  double h = a, l = 0;
  if (!cmop->cmo_negam_princ_only) {
    b->pb_int_topay -= a;
    h = 0;
    if (b->pb_int_topay < 0) {
      const double e1 = -b->pb_int_topay;
      b->pb_int_topay = 0;
      l = e1;
      t.add(&PAYBLOCK::pb_intpay, -e1);
      if (b->pb_intpay < 0) {
        const double n = -b->pb_intpay;
        t.add(&PAYBLOCK::pb_intpay, n);
        h = n;
        l = e1 - n;
      }
    }
    b->pb_accrual_negam_rule -= a - h;
  }
  if (h > 0) {
    t.add(&PAYBLOCK::pb_princpay, -h);
    l += h;
  }
  if (l > 0) {
    if (CLASS *c = cm_go_up_if_dummy(cmop, b->pb_classp, nullptr, "PAY_BLOCK_NEGAM")) {
      c->class_account += l;
      CM_WTR_TRACE(cmop, "---- Paid %.2f to class %s as %s\n", l, class_name(c), "NEGAM");
    } else {
      cmop->cmo_account += l;
    }
  }
}

void writedown_zero_loss_check(CMO *cmop, PAY_RULE *prp, PAYBLOCK *b) {
  const int level = recent_by(cmop, 20040630) ? (cmop->cmo_where_is_mommy ? 12 : 10) : 20;
  if (cm_checking(cmop, level))
    cm_check_writedown_0loss(cmop, b, prp, b->pb_writedown, 1, "Explicit \"PAY: WRITEDOWN\"");
}

}  // namespace

void cm_store_pr_calcvars(CMO *cmop, PAY_RULE *prp, double amt, int accumulate) {
  for (PR_CALCVAR *v = prp->pr_calcvar_list; v; v = v->prcalcvar_next) {
    if (v->prcalcvar_array_toptkn)
      cm_not_yet(cmop, "calculation variable arrays");
    const int n = v->prcalcvar_varno;
    if (n < 0 || n >= cmop->cmo_n_symvars || !cmop->cmo_symvar_list[n])
      cm_errdieno(cmop, "PAY: bad calculation variable #", n);
    SYMVAR *s = cmop->cmo_symvar_list[n];
    s->symvar_val = accumulate ? s->symvar_val + amt : amt;
  }
}

int cm_pay_one_block_pwdefp(CMO *cmop, PAY_RULE *, PAY_RULE_ARG *, PAYBLOCK *, double *, int pay_what) {
  if (pay_what >= PR_N_BUILTIN_PAYWHATS)
    cm_not_yet(cmop, "DEFINE PAYWHAT");
  return 0;
}

double pay_one_block_prap(CMO *cmop, PAY_RULE *prp, PAY_RULE_ARG *prap, PAYBLOCK *blkp, double target_pmt,
                          int paywhat) {
  const double T = target_pmt;
  CMOWTR_ACTION *act = rule_action(prp);
  if (act && act->cmowtra_v_frombals && !cmop->cmo_from_prsdef_expectpmt)
    cm_not_yet(cmop, "waterfall report");
  if (cmop->cmo_constrained < kNothing || T < kNothing)
    return 0;

  Target t{blkp, nullptr};
  if (blkp->pb_pseudo_type == 16)
    if (PAYBLOCK *parent = cm_pseudo_cfcomp_parent_blkp(cmop, blkp); parent && parent != blkp)
      t = {parent, blkp};
  PAYBLOCK *b = t.b;
  const bool down_at_start = b->pb_paid_down_at_start;
  double *accum = b->pb_shortfalls_accum;
  auto bad_paywhat = [&]() -> double {
    cm_prap_errdie(cmop, prp && prp->pr_nargsects > 0 ? prp->pr_argsects[0] : nullptr, "PAY_ONE_BLOCK: bad pay_what");
    return 0;
  };

  double E = T;
  int src = CM_SRC_OTHER;
  switch (paywhat) {
  case PR_PW_PRINCIPAL:
  case PR_PW_BALANCE:
    src = CM_SRC_PRINCIPAL;
    if (!b->pb_is_collection) {
      if (b->pb_bal < kPaidDown)
        return T;
      E = std::min(E, b->pb_bal);
    }
    if (b->pb_is_notional) {
      if (b->pb_is_notional != kNotionalWithRules) {
        char msg[200];
        snprintf(msg, sizeof msg, "Attempt to pay NOTIONAL block %s; needs WITH RULES",
                 dbgname_from_blockno(cmop, b->pb_blockno));
        cm_prap_errdie(cmop, prp && prp->pr_nargsects > 0 ? prp->pr_argsects[0] : nullptr, msg);
      }
      // A notional balance kept by the rules goes down without cash.
      b->pb_bal -= E;
      return 0;
    }
    break;
  case PW_UNPIK_BALANCE:
    src = CM_SRC_PRINCIPAL;
    E = b->pb_is_collection ? 0 : std::min(get_block_expect_pmt_prp(cmop, b, paywhat, prp), T);
    break;
  case PR_PW_INTEREST:
  case PR_PW_MORE_INTEREST:
    b->pb_has_pay_coupon = 1;
    [[fallthrough]];
  case PW_DEFERINT:
  case PR_PW_PREPAYPENALTY:
  case PR_PW_MAKE_WHOLE:
    src = CM_SRC_INTEREST;
    break;
  case PR_PW_LOSS_INTEREST: {
    const double owed = b->pb_intpay + b->pb_int_topay;
    if (owed < kNothing)
      return 0;
    E = std::min(E, owed);
    src = CM_SRC_BALANCE_ADJ;
    break;
  }
  case PW_INTSHORT_LOSS:
    E = down_at_start ? 0 : std::min(E, accum[0]);
    src = CM_SRC_INTEREST;
    break;
  case PW_INTSHORT_NSINT_FULL:
  case PW_INTSHORT_NSINT_FULL + 1:
  case PW_INTSHORT_NSINT_FULL + 2:
  case PW_INTSHORT_NSINT_SSRA:
    E = std::min(E, accum[paywhat]);
    src = CM_SRC_INTEREST;
    break;
  case PW_INTSHORT_NSINT:
    E = std::min(E, accum[5] + accum[6] + accum[7] + accum[8]);
    src = CM_SRC_INTEREST;
    break;
  case PR_PW_PRINCSHORT_LOSS:
    E = std::min(get_block_expect_pmt_prp(cmop, b, paywhat, prp), T);
    src = CM_SRC_PRINCSHORT;
    break;
  case PR_PW_NSINTSHORT:
    E = std::min(E, b->pb_intpay);
    break;
  case PR_PW_WRITEDOWN:
    E = std::min(E, b->pb_bal);
    src = CM_SRC_BALANCE_ADJ;
    break;
  case PR_PW_NEGAM:
    src = CM_SRC_NEGAM;
    break;
  case PR_PW_COUPONCAP_SHORT:
    E = down_at_start ? 0 : std::min(E, accum[4]);
    src = CM_SRC_INTEREST;
    break;
  case PR_PW_WRITEUP_PRINCSHORT_LOSS:
  case PR_PW_WRITEUP:
    E = std::min(get_block_expect_pmt_prp(cmop, b, paywhat, prp), T);
    src = CM_SRC_BALANCE_ADJ;
    break;
  case PR_PW_WDBALINT_SHORT:
  case PR_PW_WDBALINT:
    b->pb_has_pay_coupon = 1;
    E = down_at_start ? 0 : std::min(get_block_expect_pmt_prp(cmop, b, paywhat, prp), T);
    src = CM_SRC_INTEREST;
    break;
  case PR_PW_INTSHORT_COMPOUND:
    E = std::min({E, accum[1], b->pb_intshort_compound - b->pb_intshort_payback});
    if (E < 0 || down_at_start)
      E = 0;
    src = CM_SRC_INTEREST;
    break;
  case PR_PW_INTSHORT:
    E = std::min(E, accum[1]);
    src = CM_SRC_INTEREST;
    if (as_balance(b)) {
      E = std::min(E, b->pb_bal);
      src = CM_SRC_PRINCIPAL;
    }
    if (down_at_start)
      E = 0;
    break;
  case PR_PW_NOTIONAL_BALANCE:
    E = b->pb_is_notional == kNotionalWithRules ? std::min(E, b->pb_bal) : 0;
    src = CM_SRC_BALANCE_ADJ;
    break;
  default: {
    double left = T;
    if (paywhat == PW_ALLOCSHORT || paywhat == PW_ENTIRETY || paywhat == PR_PW_WDBAL_ENTIRETY || paywhat < 0)
      return bad_paywhat();
    if (cm_pay_one_block_pwdefp(cmop, prp, prap, blkp, &left, paywhat))
      return left;
    return bad_paywhat();
  }
  }
  if (E < kNothing)
    return T;

  if (!cm_block_pays_int_this_per(cmop, b) && cmop->cmo_is_mbspool != 6) {
    if (cmop->cmo_subj_non_monthly_pay == PR_KEY_ENFORCE)
      return T;
    if (cmop->cmo_subj_non_monthly_pay != PR_KEY_ASIS && cm_checking(cmop, 10) && under_nonpay_check(cmop))
      cm_checkf(cmop, 10, "Trying to pay %s $%.2f as %s in non-paying month %ld.  CDI line %d",
                dbgname_from_blockno(cmop, b->pb_blockno), T, paywhat_name(cmop, paywhat), cmop->cmo_cur_paydate,
                prp ? prp->pr_line_num : 0);
  }

  double A;
  if (b->pb_pseudo_type == 9 && src != CM_SRC_BALANCE_ADJ) {
    // An exchange-tranche block is funded from nowhere up to what is available.
    const char nowhere = cmop->cmo_from_nowhere;
    const double nowhere_amt = cmop->cmo_from_nowhere_amt;
    cmop->cmo_from_nowhere = 1;
    cmop->cmo_from_nowhere_amt = cmop->cmo_constrained;
    A = deduct_from_source(cmop, b, T, E, src, cmop->cmo_final_cleanup);
    cmop->cmo_from_nowhere = nowhere;
    cmop->cmo_from_nowhere_amt = nowhere_amt;
  } else {
    A = deduct_from_source(cmop, b, T, E, src, cmop->cmo_final_cleanup);
  }

  if (!cmop->cmo_from_prsdef_expectpmt && prp) {
    if (prp->pr_calcvar > 0)
      cm_store_pr_calcvars(cmop, prp, A, 1);
    if (act && act->cmowtra_v_amounts)
      act->cmowtra_v_amounts[report_index(cmop)] += A;
  }

  switch (paywhat) {
  case PR_PW_PRINCIPAL:
  case PW_UNPIK_BALANCE:
    t.add(&PAYBLOCK::pb_princpay, A);
    [[fallthrough]];
  case PR_PW_BALANCE:
    if (b->pb_is_collection) {
      b->pb_bal += A;
    } else {
      t.add(&PAYBLOCK::pb_bal, -A);
      if (as_balance(b) && accum[1] > b->pb_bal) {
        const double x = accum[1] - b->pb_bal;
        b->pb_pikbalpay += x;
        b->pb_intshort_payback += x;
        accum[1] = b->pb_bal;
      }
    }
    first_principal(cmop, b, A);
    recalc_on_reduced_bal(cmop, b);
    break;
  case PR_PW_INTEREST:
    t.add(&PAYBLOCK::pb_intpay, A);
    b->pb_int_topay -= A;
    break;
  case PR_PW_MORE_INTEREST:
  case PW_DEFERINT:
    t.add(&PAYBLOCK::pb_intpay, A);
    break;
  case PR_PW_PREPAYPENALTY:
    t.add(&PAYBLOCK::pb_intpay, A);
    b->pb_prepaypenaltypay += A;
    break;
  case PR_PW_MAKE_WHOLE:
    t.add(&PAYBLOCK::pb_intpay, A);
    b->pb_mwapay += A;
    break;
  case PR_PW_LOSS_INTEREST:
    b->pb_intwritedown += A;
    b->pb_int_topay -= A;
    if (b->pb_int_topay < 0) {
      const double n = -b->pb_int_topay;
      t.add(&PAYBLOCK::pb_intpay, -n);
      cmop->cmo_account += n;
      b->pb_int_topay = 0;
    }
    break;
  case PW_INTSHORT_LOSS:
    t.add(&PAYBLOCK::pb_intpay, A);
    accum[0] -= A;
    b->pb_intshort_payback += A;
    break;
  case PW_INTSHORT_NSINT_FULL:
  case PW_INTSHORT_NSINT_FULL + 1:
  case PW_INTSHORT_NSINT_FULL + 2:
  case PW_INTSHORT_NSINT_SSRA:
    nsint_payback(cmop, t, paywhat, A);
    break;
  case PW_INTSHORT_NSINT: {
    const double owed[4] = {accum[5], accum[6], accum[7], accum[8]};
    const double sum = owed[0] + owed[1] + owed[2] + owed[3];
    if (sum > 0)
      for (int s = 0; s < 4; s++)
        nsint_payback(cmop, t, s + 5, owed[s] / sum * A);
    break;
  }
  case PR_PW_PRINCSHORT_LOSS: {
    const double wd_before = b->pb_writedown;
    t.add(&PAYBLOCK::pb_princpay, A);
    const signed char payback = b->pb_classp ? b->pb_classp->class_shortfalls_payback[2] : 0;
    if (A > 0 && (payback == 5 || payback == 4)) {
      const double part = payback == 4 ? A : std::clamp(A - wd_before, 0.0, A);
      t.add(&PAYBLOCK::pb_intpay, part);
      t.add(&PAYBLOCK::pb_princpay, -part);
    }
    b->pb_princshort_payback += A;
    b->pb_writedown -= A;
    b->pb_writedown_accum -= A;
    b->pb_princshort_pending -= A;
    break;
  }
  case PR_PW_NSINTSHORT:
    cm_set_blk_nsints_total(cmop, b, A, 1);
    b->pb_intshort_lost += A;
    t.add(&PAYBLOCK::pb_intpay, -A);
    break;
  case PR_PW_WRITEDOWN:
    t.add(&PAYBLOCK::pb_bal, -A);
    b->pb_writedown += A;
    b->pb_writedown_accum += A;
    b->pb_princshort_pending += A;
    b->pb_bal_was_adjusted |= 1;
    writedown_zero_loss_check(cmop, prp, b);
    recalc_on_reduced_bal(cmop, b);
    break;
  case PR_PW_NEGAM:
    negam_booking(cmop, t, prap, A);
    break;
  case PR_PW_COUPONCAP_SHORT:
    t.add(&PAYBLOCK::pb_intpay, A);
    b->pb_couponcap_payback += A;
    accum[4] -= A;
    break;
  case PR_PW_WRITEUP_PRINCSHORT_LOSS:
  case PR_PW_WRITEUP:
    t.add(&PAYBLOCK::pb_bal, A);
    b->pb_writedown -= A;
    b->pb_writedown_accum -= A;
    b->pb_princshort_pending -= A;
    if (b->pb_bal >= kPaidDown)
      b->pb_paid_down_at_start = 0;
    CM_WTR_TRACE(cmop, "!!!! Block %s BALANCE writeup %.2f (from %.2f to %.2f)\n",
                 dbgname_from_blockno(cmop, b->pb_blockno), A, b->pb_bal - A, b->pb_bal);
    recalc_on_reduced_bal(cmop, b);
    break;
  case PR_PW_WDBALINT_SHORT:
    t.add(&PAYBLOCK::pb_intpay, A);
    b->pb_wdbalint_payback += A;
    accum[10] -= A;
    break;
  case PR_PW_WDBALINT:
    t.add(&PAYBLOCK::pb_intpay, A);
    b->pb_wdbalint_payback += A;
    b->pb_shortfalls[10] -= A;
    break;
  case PR_PW_INTSHORT_COMPOUND:
    t.add(&PAYBLOCK::pb_intpay, A);
    b->pb_intshort_payback += A;
    accum[1] -= A;
    break;
  case PR_PW_INTSHORT:
    if (src == CM_SRC_PRINCIPAL) {
      b->pb_pikbalpay += A;
      t.add(&PAYBLOCK::pb_princpay, A);
      t.add(&PAYBLOCK::pb_bal, -A);
      recalc_on_reduced_bal(cmop, b);
    } else {
      t.add(&PAYBLOCK::pb_intpay, A);
    }
    b->pb_intshort_payback += A;
    accum[1] -= A;
    break;
  case PR_PW_NOTIONAL_BALANCE:
    b->pb_bal -= A;
    CM_WTR_TRACE(cmop, "!!!! Block %s NOTIONAL BALANCE reduced %.2f (from %.2f to %.2f)\n",
                 dbgname_from_blockno(cmop, b->pb_blockno), A, b->pb_bal + A, b->pb_bal);
    break;
  default:
    break;
  }

  const bool plain = !b->pb_is_notional && b->pb_is_xrs == 0;
  if (b->pb_bal < kPaidDown && b->pb_bal < b->pb_cleanup_tol && plain)
    b->pb_bal = 0;
  if (b->pb_need_cleanup != 1 && (b->pb_real || b->pb_pseudo_type == 9) && b->pb_bal >= kPaidDown &&
      b->pb_bal < b->pb_cleanup_tol && plain) {
    if (b->pb_need_cleanup == 0)
      cmop->cmo_cleanup_n_blocks++;
    b->pb_need_cleanup = b->pb_bal < 0.2 * b->pb_princpay ? 1 : 2;
  } else if (b->pb_need_cleanup && b->pb_bal < kPaidDown) {
    b->pb_need_cleanup = 0;
    cmop->cmo_cleanup_n_blocks--;
  }
  return T - A;
}

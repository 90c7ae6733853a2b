// End of the main rules of a pay-rule period: class accounts back to the
// deal's account, the coupon and clean-up checks, repaired interest of
// blocks paid between interest dates, then surplus, IRR trackers and the
// debt-service records.
#include <cmath>
#include <cstring>

#include "engine/cmogroup.h"
#include "parser/cmolex.h"
#include "payment/cmoclpay.h"
#include "payment/cmoint.h"
#include "payment/cmopay_int.h"

using namespace cmopay;

namespace {

constexpr int kTolInterest = 4;
constexpr int kDistribByGroup = 4;

double tolerance_of(CMO *cmop, int kind) {
  CMO_TOLERANCE *tolp = cmop->cmo_v_tolerancep[kind];
  return tolp ? cm_tolerance_val(cmop, tolp, 0) : cmop->cmo_v_tolerance_defvals[kind];
}

int qa_level(CMO *cmop) { return cmop->cmo_where_is_mommy ? 12 : 10; }

bool root_by_group(CMO *cmop) {
  return cmop->cmo_root_classp && cmop->cmo_root_classp->class_distrib_type == kDistribByGroup;
}

bool real_block(const PAYBLOCK *b) { return b->pb_real && !b->pb_is_notional; }

// What the leaf classes still hold goes to their blocks; classes with
// subclasses keep theirs for the return to the deal's account.
void distribute_leaf_accounts(CMO *cmop) {
  // Until the deal lists its top classes, the main tree's root is the one.
  if (!cmop->cmo_vtop_classes) {
    distr_class_account(cmop, cmop->cmo_root_classp, 1);
    return;
  }
  for (int i = 0; i < cmop->cmo_ntop_classes; i++)
    if (CLASS *top = cmop->cmo_vtop_classes[i])
      distr_class_account(cmop, top, 1);
}

void check_coupons(CMO *cmop) {
  if (!cm_checking(cmop, 10) || !cmop->cmo_rules_pay_coupon || cmop->cmo_mode != 0)
    return;
  const double tol = tolerance_of(cmop, kTolInterest);
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    if (b->pb_has_pay_coupon || b->pb_int_topay <= tol || !real_block(b) || b->pb_no_support_coupon ||
        b->pb_bal < kPaidDown)
      continue;
    CMOERR *errp = cm_get_cur_cmoerrp(cmop);
    snprintf(errp->cmoerr_errbuff, sizeof errp->cmoerr_errbuff,
             "FINI_PAYRULES:  %s missing \"pay: COUPON\", or insufficient $ %.2f to pay such coupon. TOLERANCE INTEREST $ %.2f",
             dbgname_from_blockno(cmop, b->pb_blockno), b->pb_int_topay, tol);
    test_whole_loan_if_xxxx(cmop, errp->cmoerr_errbuff, 3, 1);
  }
}

// The class whose parent is the root (or the top of a parentless chain).
CLASS *below_root(CLASS *c) {
  while (c->class_up && c->class_up->class_up)
    c = c->class_up;
  return c;
}

bool undistributed_exempt(CMO *cmop, CLASS *c) {
  if (root_by_group(cmop) ? c->class_up == cmop->cmo_root_classp : strcmp(c->class_name, "ROOT") == 0)
    return true;
  if (cmop->cmo_deal_is_info_only == 1 && cmop->cmo_cdi_revised_date <= 20030311)
    return true;
  return cmop->cmo_to_ocmo_deal_paid_down_date > 0;
}

void return_class_accounts(CMO *cmop) {
  cmop->cmo_bv_amt = 0;
  cmop->cmo_accrual_amt = 0;
  for (CLASS *c = cmop->cmo_classes; c; c = c->class_next) {
    if (c->class_attributes & 2)
      continue;
    double x = c->class_account;
    c->class_account -= x;
    if (cm_dbg_tracing(cmop)) {
      if (x >= 0.01)
        cm_dbg_trace(cmop, "---- Deducted $%.2f from class (\"%s\"), balance = $%.2f\n", x, class_name(c),
                     c->class_account);
      cm_dbg_trace(cmop, "iiii  class %s has $%.2f left in account\n", class_name(c), x);
    }
    if (x == 0)
      continue;
    CLASS *exch = c;
    while (exch && !exch->class_combineclass_macrtype)
      exch = exch->class_up;
    if (exch) {
      // An exchange class's cash belongs to the classes it is exchanged for.
      if (std::fabs(x) > 0.01 && cm_checking(cmop, qa_level(cmop)))
        cm_checkf(cmop, qa_level(cmop), "EXCHANGE class \"%s\" has %.2f cash left", c->class_name, x);
      x = 0;
    }
    if (cmop->cmo_deal_has_independent_groups && root_by_group(cmop) &&
        cm_group_not_in_single_tranche_assoc_group(cmop, below_root(c)->class_groupno))
      x = 0;
    cmop->cmo_account += x;
    if (c->class_up && !(c->class_up == cmop->cmo_root_classp && root_by_group(cmop)))
      cmop->cmo_bv_amt += x;
    const double limit = cmop->cmo_orvel_app_spec == 12 ? 1000 : 500;
    if (cm_checking(cmop, qa_level(cmop)) && std::fabs(x) > limit && !undistributed_exempt(cmop, c)) {
      CMOERR *errp = cm_get_cur_cmoerrp(cmop);
      snprintf(errp->cmoerr_errbuff, sizeof errp->cmoerr_errbuff,
               "FINI_PAYRULES: deal %.200s. $%.2f remains undistributed in class %s at the end of payrules.",
               cmop->cmo_dealname ? cmop->cmo_dealname : "", x, class_name(c));
      test_whole_loan_if_xxxx(cmop, errp->cmoerr_errbuff, 7, 0);
    }
  }
  cmop->cmo_constrained = cmop->cmo_account;
}

void final_cleanup(CMO *cmop) {
  for (PAYBLOCK *b = cmop->cmo_blocks; b && cmop->cmo_constrained >= kNothing; b = b->pb_next) {
    if (!real_block(b) || b->pb_bal < kPaidDown)
      continue;
    if (!cm_block_pays_int_this_per(cmop, b) && b->pb_princpay < kNothing)
      continue;
    if (cm_checking(cmop, 10)) {
      const double amt = std::min(b->pb_bal, cmop->cmo_constrained);
      if (cmop->cmo_disallow_cleanup == 0 && amt > 500) {
        CMOERR *errp = cm_get_cur_cmoerrp(cmop);
        snprintf(errp->cmoerr_errbuff, sizeof errp->cmoerr_errbuff,
                 "FINI_PAYRULES: cleanup of $%.2f for %s occurs at end of payrule on %ld", amt,
                 dbgname_from_blockno(cmop, b->pb_blockno), cmop->cmo_cur_paydate);
        test_whole_loan_if_xxxx(cmop, errp->cmoerr_errbuff, 3, 1);
      } else if (cmop->cmo_disallow_cleanup == 2 && amt > 1) {
        cm_checkf(cmop, 10, "FINI_PAYRULES: cleanup of $%.2f for %s would occur at end of payrule on %ld", amt,
                  dbgname_from_blockno(cmop, b->pb_blockno), cmop->cmo_cur_paydate);
      }
    }
    if (cmop->cmo_disallow_cleanup == 0)
      pay_one_block_prap(cmop, nullptr, nullptr, b, cmop->cmo_constrained, PR_PW_PRINCIPAL);
  }
}

int daycount_method(CMO *cmop, const PAYBLOCK *b) {
  const DAYCOUNT *dc = b->pb_cur_intratep ? b->pb_cur_intratep->ir_daycountp : nullptr;
  if (!dc)
    return 0;
  if (dc->dc_method != 7)
    return dc->dc_method;
  if (cmop->cmo_curper < 0 || !dc->dc_vmethods)
    return 0;
  return dc->dc_vmethods[std::min(cmop->cmo_curper, dc->dc_n_methods)];
}

// A block that paid unscheduled principal between its interest dates owes
// interest on the balance it had; the rules may not have paid it.
void repair_unscheduled_interest(CMO *cmop) {
  const long month = cmop->cmo_cur_paydate / 100;
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    if (b->pb_use_optimal_intpay_on_reduced_bal || b->pb_skip_calc_cf == 2 ||
        b->pb_prev_intpay_date == cmop->cmo_cur_paydate || b->pb_prev_intpay_date / 100 == month ||
        b->pb_princpay < kNothing || b->pb_bal_prev <= 0.01)
      continue;
    const double saved_intpay = b->pb_intpay, saved_bal = b->pb_bal;
    const int saved_ndays = b->pb_ndays_accrue_int;
    b->pb_intpay = 0;
    b->pb_bal = b->pb_bal_prev;
    b->pb_ndays_accrue_int = cm_count_block_ndays_accrue_int(cmop, b, cmop->cmo_cur_paydate, daycount_method(cmop, b),
                                                             b->pb_cur_businessdayp, 1);
    if (b->pb_ndays_accrue_int <= 0) {
      b->pb_intpay = saved_intpay;
      b->pb_bal = saved_bal;
      b->pb_ndays_accrue_int = saved_ndays;
      b->pb_int_topay = 0;
      continue;
    }
    pay_block_int(cmop, b, 1);
    const double due = b->pb_int_topay;
    if (std::fabs(saved_intpay - due) > 1 && cmop->cmo_is_mbspool != 6 && cm_checking(cmop, 10))
      cm_checkf(cmop, 10,
                "Non_monthly %s paid $%.2f unscheduled princ, but $%.2f interest paid in payrule != $%.2f interest accrued",
                dbgname_from_blockno(cmop, b->pb_blockno), b->pb_princpay, saved_intpay, due);
    if (saved_intpay < kNothing && cmop->cmo_account >= kNothing) {
      cmop->cmo_bv_amt = cmop->cmo_account;
      cmo_from(cmop, nullptr);
      pay_one_block_prap(cmop, nullptr, nullptr, b, due, PR_PW_INTEREST);
    } else {
      b->pb_intpay = saved_intpay;
      b->pb_int_topay = 0;
    }
    b->pb_bal = saved_bal;
  }
}

}  // namespace

void fini_payrules(CMO *cmop) {
  cmop->cmo_creating_shiftint = 3;
  if (cmop->cmo_is_swap_deal) {
    cmop->cmo_constrained = 0;
  } else {
    if (cmop->cmo_root_classp) {
      cmo_from(cmop, nullptr);
      distribute_leaf_accounts(cmop);
    }
    check_coupons(cmop);
    if (cmop->cmo_deal_has_maturity_bal_cred)
      for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
        if (b->pb_cred_maturbal_curper == cmop->cmo_curper)
          cm_pay_block_maturbal(cmop, b);
    if (cmop->cmo_root_classp)
      return_class_accounts(cmop);
    cmop->cmo_final_cleanup = 1;
    cmo_from(cmop, nullptr);
    if (cmop->cmo_root_classp && cmop->cmo_constrained >= kNothing)
      final_cleanup(cmop);
    repair_unscheduled_interest(cmop);
    if (cmop->cmo_cleanup_n_blocks > 0 && !cmop->cmo_root_classp)
      cm_cleanup_blocks_with_bv(cmop, 1);
    cmop->cmo_final_cleanup = 0;
    cm_pay_1per_surplus(cmop);
  }
  for (IRR *irrp = cmop->cmo_irr_list; irrp; irrp = irrp->irr_next)
    cm_pay_1per_irr(cmop, irrp, 1);
  if (cmop->cmo_debt_service_fp)
    write_debt_service_rec(cmop, cmop->cmo_root_classp);
  cmop->cmo_recollat_payrule = 0;
  if (cmop->cmo_use_class_pvcf != 2 && cmop->cmo_print_fp)
    fputc('\n', cmop->cmo_print_fp);
}

double cm_pay_block_maturbal(CMO *cmop, PAYBLOCK *blkp) {
  if (!real_block(blkp) || blkp->pb_bal < kPaidDown)
    return 0;
  // The draw on the credit enhancements that cover MATURITY_BAL.
  cm_not_yet(cmop, "credit enhancement payouts");
}

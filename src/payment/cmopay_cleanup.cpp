// Checks and clean-ups around the pay methods: the last shifting-interest
// split against what the collateral made available, and the small balances
// that blocks keep after a principal payment.
#include <cmath>
#include <cstdio>

#include "engine/cmogroup.h"
#include "payment/cmoclpay.h"
#include "payment/cmoint.h"
#include "payment/cmopay_int.h"

using namespace cmopay;

namespace {

const char *const princtype_names[17] = {
    "SCHEDULED", "PREPAID",      "PRINC_TOT", "LIQUIDATED",         "RECOVERED",    "NET_LOSS",
    "COLL_BAL",  "COLL_ENDBAL",  "EXCESS_SUB_AMT", "CUSTOM",        "DRAWS",        "PRIORITY_RECOVERED",
    "REC_PREVLOSS", "FC_PROFIT", "LOSS_PREVLIQ", "EXCESS_P_CARVEOUT", ""};

constexpr int kExchangeBlock = 9;  // pb_pseudo_type of an exchange block
constexpr int kWritedown0Loss = 1;

// Error checking at one level: the begin-error-checking count and the
// sticky-period marker come back on every way out.
struct CheckingBracket {
  CMOERR *errp;
  CMOENV *envp;
  signed char sticky;
  explicit CheckingBracket(CMO *cmop)
      : errp(cm_get_cur_cmoerrp(cmop)), envp(cm_get_cur_cmoenvp(cmop)),
        sticky(envp ? envp->cmoenv_dont_set_sticky_per : (signed char)0) {
    errp->cmoerr_begin_error_checking++;
    if (envp)
      envp->cmoenv_dont_set_sticky_per = 3;
  }
  ~CheckingBracket() {
    errp->cmoerr_begin_error_checking--;
    if (envp)
      envp->cmoenv_dont_set_sticky_per = sticky;
  }
  CheckingBracket(const CheckingBracket &) = delete;
  CheckingBracket &operator=(const CheckingBracket &) = delete;
};

// The sources of the rule being run, put back after a clean-up borrowed
// them, also when the clean-up leaves by an error.
struct SavedSources {
  CMO *cmop;
  double constrained, from_bv, from_accrual, from_spread, nowhere_amt, class_list_amt;
  char payout_frac, nowhere;
  int pda_active, bv_active, accrual_active;
  CMO__GROUP *start_group;
  PAY_RULE *class_list;
  explicit SavedSources(CMO *c)
      : cmop(c), constrained(c->cmo_constrained), from_bv(c->cmo_from_bv), from_accrual(c->cmo_from_accrual),
        from_spread(c->cmo_from_spread), nowhere_amt(c->cmo_from_nowhere_amt),
        class_list_amt(c->cmo_from_class_list_amt), payout_frac(c->cmo_has_payrule_payout_frac),
        nowhere(c->cmo_from_nowhere), pda_active(c->cmo_subacct_pda_active), bv_active(c->cmo_subacct_bv_active),
        accrual_active(c->cmo_subacct_accrual_active), start_group(c->cmo_from_start_group_rules_groupp),
        class_list(c->cmo_from_class_list) {}
  ~SavedSources() {
    cmop->cmo_constrained = constrained;
    cmop->cmo_from_bv = from_bv;
    cmop->cmo_from_accrual = from_accrual;
    cmop->cmo_from_spread = from_spread;
    cmop->cmo_from_nowhere_amt = nowhere_amt;
    cmop->cmo_from_class_list_amt = class_list_amt;
    cmop->cmo_has_payrule_payout_frac = payout_frac;
    cmop->cmo_from_nowhere = nowhere;
    cmop->cmo_subacct_pda_active = pda_active;
    cmop->cmo_subacct_bv_active = bv_active;
    cmop->cmo_subacct_accrual_active = accrual_active;
    cmop->cmo_from_start_group_rules_groupp = start_group;
    cmop->cmo_from_class_list = class_list;
  }
  SavedSources(const SavedSources &) = delete;
  SavedSources &operator=(const SavedSources &) = delete;
};

// The rule's FROM CLASS source, put back after a clean-up paid a block from
// its own class's account.
struct ClassSource {
  CMO *cmop;
  PAY_RULE *class_list;
  double class_list_amt, constrained;
  char payout_frac;
  explicit ClassSource(CMO *c)
      : cmop(c), class_list(c->cmo_from_class_list), class_list_amt(c->cmo_from_class_list_amt),
        constrained(c->cmo_constrained), payout_frac(c->cmo_has_payrule_payout_frac) {}
  ~ClassSource() {
    cmop->cmo_from_class_list = class_list;
    cmop->cmo_from_class_list_amt = class_list_amt;
    cmop->cmo_constrained = constrained;
    cmop->cmo_has_payrule_payout_frac = payout_frac;
  }
  ClassSource(const ClassSource &) = delete;
  ClassSource &operator=(const ClassSource &) = delete;
};

void cleaned(CMO *cmop, PAYBLOCK *blkp) {
  blkp->pb_need_cleanup = 0;
  cmop->cmo_cleanup_n_blocks--;
}

void take_for_cleanup(CMO *cmop, PAYBLOCK *blkp, double amount, double *loc_taken) {
  *loc_taken = deduct_from_source(cmop, blkp, amount, amount, CM_SRC_PRINCIPAL, 1);
  blkp->pb_princpay += *loc_taken;
  blkp->pb_bal -= *loc_taken;
}

}  // namespace

void validate_senmezsub_settings(CMO *cmop, PAY_RULE_ARG *) {
  // Cleared first: a reported mismatch that ends the run must not be checked again.
  cmop->cmo_shiftint_needs_checking = 0;
  if (cm_checking(cmop, 10) && !cmop->cmo_to_ocmo_deal_paid_down_date) {
    CheckingBracket bracket(cmop);
    CMOERR *errp = cm_get_cur_cmoerrp(cmop);
    for (int t = 0; t < 17; t++) {
      if (!cmop->cmo_shiftint_princtypes[t] || (cmop->cmo_shiftint_nocheck[t] & 1))
        continue;
      const double available = cm_coll_p_misc(cmop, t, 0, 1);
      const double allocated = cmop->cmo_shiftint_sums[t];
      const double d = available - allocated;
      CMO_TOLERANCE *tolp = cmop->cmo_v_tolerancep[kWritedown0Loss];
      const double tol = tolp ? cm_tolerance_val(cmop, tolp, 0) : cmop->cmo_v_tolerance_defvals[kWritedown0Loss];
      if (std::fabs(d) <= tol || cmop->cmo_deal_curbal - allocated < 5e-4)
        continue;
      snprintf(errp->cmoerr_errbuff, sizeof errp->cmoerr_errbuff,
               "%s allocation ($%.2f) of %s principal in month %ld.\nAllocated $%.2f, compared to $%.2f available",
               d < 0 ? "Over" : "Under", std::fabs(d), princtype_names[t], cmop->cmo_cur_paydate, allocated,
               available);
      test_whole_loan_if_xxxx(cmop, errp->cmoerr_errbuff, cmop->cmo_with_historical_collat ? 3 : 0, 0);
    }
  }
}

void cm_cleanup_blocks_with_bv(CMO *cmop, int ok_to_borrow_bv) {
  if (cmop->cmo_disallow_cleanup)
    return;
  if (!ok_to_borrow_bv && (cmop->cmo_bv_amt < 1e-20 || cmop->cmo_deal_has_independent_groups))
    return;
  const bool may_drop_groups = cmop->cmo_deal_has_independent_groups &&
                               !(cmop->cmo_alteroptp && cmop->cmo_alteroptp->alto_keep_independent_groups);
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    if (b->pb_need_cleanup == 2 && ok_to_borrow_bv && cm_blk_collat_paiddown(cmop, b))
      b->pb_need_cleanup = 1;
    if (b->pb_need_cleanup == 1 && may_drop_groups && cm_group_not_in_single_tranche_assoc_group(cmop, b->pb_groupno))
      cleaned(cmop, b);
    if (b->pb_need_cleanup != 1)
      continue;
    const bool exchange = b->pb_pseudo_type == kExchangeBlock;
    const double saved_accrual = cmop->cmo_from_accrual;
    double taken = 0;
    {
      SavedSources saved(cmop);
      double E = cmop->cmo_accrual_amt + cmop->cmo_bv_amt;
      if (b->pb_bal < E || exchange) {
        E = b->pb_bal;
      } else if (ok_to_borrow_bv) {
        // The end of the rules may not leave a balance behind: what bond value
        // and accrual lack is borrowed and owed back through the account.
        const double borrowed = b->pb_bal - cmop->cmo_bv_amt - cmop->cmo_accrual_amt;
        cmop->cmo_cleanup_borrowed_bv += borrowed;
        cmop->cmo_bv_amt += borrowed;
        cmop->cmo_account += borrowed;
        E = b->pb_bal;
      }
      if (cmop->cmo_deal_has_start_group_rules && !exchange) {
        CMO__GROUP *g = cm_find_start_group_rules_groupp(cmop, b->pb_groupno);
        if (g && b->pb_bal > g->group_pda_amt) {
          const double more = b->pb_bal - g->group_pda_amt;
          g->group_cleanup_borrowed_pda += more;
          g->group_pda_amt += more;
        }
        cmop->cmo_from_start_group_rules_groupp = g;
      }
      cmop->cmo_subacct_pda_active = cmop->cmo_subacct_bv_active = cmop->cmo_subacct_accrual_active = -1;
      cmop->cmo_has_payrule_payout_frac = 0;
      cmop->cmo_constrained = cmop->cmo_from_bv = E;
      cmop->cmo_from_accrual = cmop->cmo_from_spread = 0;
      if (exchange) {
        // An exchange block is paid from outside the deal.
        cmop->cmo_from_nowhere = 1;
        cmop->cmo_from_nowhere_amt = E;
      }
      take_for_cleanup(cmop, b, E, &taken);
    }
    if (!exchange) {
      cmop->cmo_constrained -= taken;
      cmop->cmo_from_bv -= taken;
      if (cmop->cmo_from_bv < 0 && saved_accrual > 0) {
        cmop->cmo_from_accrual = std::max(saved_accrual + cmop->cmo_from_bv, 0.0);
        cmop->cmo_from_bv = 0;
      }
    }
    if (b->pb_bal < kPaidDown)
      cleaned(cmop, b);
  }
}

void cm_cleanup_blocks_with_cash(CMO *cmop) {
  if (cmop->cmo_disallow_cleanup)
    return;
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    if (b->pb_need_cleanup == 2 && cm_blk_collat_paiddown(cmop, b))
      b->pb_need_cleanup = 1;
    CLASS *c = b->pb_classp;
    if (b->pb_need_cleanup != 1 || !c)
      continue;
    // An exchange block's class holds no cash of its own to give.
    const double amount = b->pb_pseudo_type == kExchangeBlock ? 0 : std::min(c->class_account, b->pb_bal);
    if (amount < kNothing)
      continue;
    double taken = 0;
    {
      ClassSource saved(cmop);
      setup_from_class_list_1(cmop, c);
      cmop->cmo_has_payrule_payout_frac = 0;
      take_for_cleanup(cmop, b, amount, &taken);
      if (b->pb_bal < kPaidDown)
        cleaned(cmop, b);
    }
    if (class_in_from_class_list(cmop, c)) {
      cmop->cmo_from_class_list_amt -= taken;
      cmop->cmo_constrained -= taken;
    }
  }
}

void test_pay(CMO *, PAY_RULE *) {}

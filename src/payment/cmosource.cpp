// Taking cash from the segment's sources: each source in a fixed order gives
// what it holds until the wanted amount is met; every draw lowers the source,
// the segment total and the object that held the cash.
#include "parser/cmolex.h"
#include "payment/cmopay_int.h"
#include "payment/cmorules.h"
#include "payment/cmowtr.h"

using namespace cmopay;

namespace {

// One payment's draw: what is still wanted and what was taken.
struct Draw {
  CMO *cmop;
  double want, taken = 0;
  void book(double d) {
    cmop->cmo_constrained -= d;
    want -= d;
    taken += d;
  }
};

void subacct_limit(CMO *cmop, double *d, int own, const char *label) {
  if (*d > 0 && (cmop->cmo_subacct_pda_active >= 0 || own >= 0))
    limit_to_subacct(cmop, d, own, label);
}

// Marks the items of one argument section that the draw is shared over and
// sums their recorded amounts. skip_subaccounts: the section may start with
// sub-accounts (CLASS); is_no tells the items of the kind.
template <class IsNo>
double mark_section(CMO *cmop, PAY_RULE_ARG *a, bool skip_subaccounts, IsNo is_no, const char *bad) {
  double share = 0;
  for (; a; a = a->pra_next) {
    a->pra_tmp_ok_flag = 0;
    if (skip_subaccounts)
      while (prap_to_subacct(cmop, a, 0) >= 0) {
        a = a->pra_next;
        if (!a)
          cm_fatalf(cmop, "DEDUCT_FROM_SOURCE: bad from:subaccount");
        a->pra_tmp_ok_flag = 0;
      }
    if (!is_no(a->pra_intval)) {
      a = a->pra_next;
      if (!a)
        cm_fatalf(cmop, "%s", bad);
      a->pra_tmp_ok_flag = 0;
    }
    a->pra_tmp_ok_flag = 1;
    share += a->pra_dblval;
  }
  return share;
}

double nsis_draw(CMO *cmop, Draw &w) {
  PAY_RULE *prp = cmop->cmo_from_nsis_list;
  const double avail = cmop->cmo_from_nsis_list_amt;
  const double all = limit_by(cmop, w.want, avail);
  const double q = avail > 0 ? all / avail : 0;
  for (int s = 0; s < prp->pr_nargsects && prp->pr_argsects; s++) {
    PAY_RULE_ARG *first = prp->pr_argsects[s];
    double share = q * mark_section(cmop, first, false, [&](int n) { return is_blockno(cmop, n); },
                                    "DEDUCT_FROM_SOURCE: bad from_nsis_list");
    for (PAY_RULE_ARG *a = first; a; a = a->pra_next) {
      if (!a->pra_tmp_ok_flag)
        continue;
      PAYBLOCK *b = block_of(cmop, a->pra_intval);
      // A block gives at most what it recorded, as a class source does.
      const double d = std::max(0.0, std::min({share, w.want, a->pra_dblval}));
      cm_set_blk_nsints_total(cmop, b, -d, 1);
      b->pb_intshort_lost -= d;
      b->pb_intpay += d;
      a->pra_dblval -= d;
      cmop->cmo_from_nsis_list_amt -= d;
      share -= d;
      w.book(d);
      CM_WTR_TRACE(cmop, "---- Deducted $%.2f of NSIS from block %d\n", d, b->pb_blockno);
    }
  }
  return w.taken;
}

void class_draw(CMO *cmop, Draw &w, int as_princ) {
  PAY_RULE *prp = cmop->cmo_from_class_list;
  const double avail = cmop->cmo_from_class_list_amt;
  double all = limit_by(cmop, w.want, avail);
  subacct_limit(cmop, &all, -1, "Class");
  const double q = all / avail;
  for (int s = 0; s < prp->pr_nargsects && prp->pr_argsects; s++) {
    PAY_RULE_ARG *first = prp->pr_argsects[s];
    double share = q * mark_section(cmop, first, true, [&](int n) { return is_classno(cmop, n); },
                                    "DEDUCT_FROM_SOURCE: bad from_class_list");
    for (PAY_RULE_ARG *a = first; a; a = a->pra_next) {
      if (!a->pra_tmp_ok_flag)
        continue;
      CLASS *c = class_of(cmop, a->pra_intval);
      double d = std::min(share, w.want);
      if (as_princ == CM_SRC_NEGAM) {
        c->class_negam_avail -= d;
        CM_WTR_TRACE(cmop, "---- Deducted $%.2f from class (\"%s\") NEGAM avail, NEGAM avail = $%.2f\n", d,
                     class_name(c), c->class_negam_avail);
      } else if (as_princ != CM_SRC_BALANCE_ADJ) {
        d = std::min(d, a->pra_dblval);
        c->class_account -= d;
        if (d >= 0.01)
          CM_WTR_TRACE(cmop, "---- Deducted $%.2f from class (\"%s\"), balance = $%.2f\n", d, class_name(c),
                       c->class_account);
      }
      a->pra_dblval -= d;
      cmop->cmo_from_class_list_amt -= d;
      share -= d;
      w.book(d);
    }
  }
}

void block_draw(CMO *cmop, Draw &w) {
  double all = limit_by(cmop, w.want, cmop->cmo_from_block_list_amt);
  for (PAY_RULE_ARG *a = cmop->cmo_from_block_list; a; a = a->pra_next) {
    PAYBLOCK *b = block_of(cmop, a->pra_intval);
    double *field = cmop->cmo_from_blockkey == 9607   ? &b->pb_bal
                    : cmop->cmo_from_blockkey == 9608 ? &b->pb_princpay
                    : cmop->cmo_from_blockkey == 9604 ? &b->pb_intpay
                                                      : nullptr;
    if (!field)
      cm_errdieno(cmop, "DEDUCT_FROM_CLASS: fromblk key", cmop->cmo_from_blockkey);
    double d = std::min(all, *field);
    subacct_limit(cmop, &d, -1, "BLOCK");
    *field -= d;
    cmop->cmo_from_block_list_amt -= d;
    all -= d;
    w.book(d);
  }
}

void bv_draw(CMO *cmop, Draw &w, PAYBLOCK *blkp, int as_princ) {
  double d = w.want;
  if (as_princ == CM_SRC_RETURN_ACCRUAL && cmop->cmo_from_accrual >= kNothing) {
    // Accrual pays first: bond value gives only what accrual cannot.
    const double acc = cmop->cmo_from_accrual * (cmop->cmo_has_payrule_payout_frac ? cmop->cmo_payrule_payout_frac : 1);
    d = std::max(0.0, w.want - acc);
  }
  d = limit_by(cmop, d, cmop->cmo_from_bv);
  subacct_limit(cmop, &d, cmop->cmo_subacct_bv_active, "Bond Value");
  cmop->cmo_from_bv -= d;
  cmop->cmo_bv_amt -= d;
  if (CMO__GROUP *g = cmop->cmo_from_start_group_rules_groupp)
    g->group_pda_amt -= d;
  cmop->cmo_account -= d;
  if (as_princ == CM_SRC_PRINCIPAL && blkp && blkp->pb_classp)
    blkp->pb_classp->class_princ_amt = std::max(0.0, blkp->pb_classp->class_princ_amt - d);
  if (cmop->cmo_bv_amt < 0) {
    const double q = cmop->cmo_accrual_amt + cmop->cmo_bv_amt;
    if (q >= 0) {
      cmop->cmo_accrual_amt = q;
      cmop->cmo_bv_amt = 0;
    } else if (cmop->cmo_accrual_amt > 0) {
      cmop->cmo_bv_amt = q;
      cmop->cmo_accrual_amt = 0;
    }
  }
  w.book(d);
}

void accrual_draw(CMO *cmop, Draw &w, PAYBLOCK *blkp, int as_princ) {
  double d = limit_by(cmop, w.want, cmop->cmo_from_accrual);
  subacct_limit(cmop, &d, cmop->cmo_subacct_accrual_active, "Accrual");
  if (cmop->cmo_from_accrual_list && cmop->cmo_from_accrual_list_amt >= kNothing) {
    const double list_amt = cmop->cmo_from_accrual_list_amt;
    if (as_princ != CM_SRC_RETURN_ACCRUAL)
      for (PAY_RULE_ARG *a = cmop->cmo_from_accrual_list; a; a = a->pra_next) {
        PAYBLOCK *b = block_of(cmop, a->pra_intval);
        b->pb_accrual -= d * b->pb_accrual / list_amt;
      }
    cmop->cmo_from_accrual_list_amt -= d;
  }
  CLASS *payer = blkp ? cm_go_up_if_dummy(cmop, blkp->pb_classp, nullptr, "FROM_ACCRUE") : nullptr;
  if (payer)
    d = std::min(d, payer->class_account);
  cmop->cmo_from_accrual -= d;
  cmop->cmo_accrual_amt -= d;
  if (CMO__GROUP *g = cmop->cmo_from_start_group_rules_groupp)
    g->group_pda_amt -= d;
  if (payer) {
    payer->class_account -= d;
    if (d >= 0.01)
      CM_WTR_TRACE(cmop, "---- Deducted $%.2f from class (\"%s\"), balance = $%.2f\n", d, class_name(payer),
                   payer->class_account);
  } else {
    cmop->cmo_account -= d;
  }
  if (blkp)
    blkp->pb_adprincpay += d;
  w.book(d);
}

double pct_of_orig(const PAYBLOCK *b, double bal) { return b->pb_orig_bal > 0 ? bal * 100 / b->pb_orig_bal : 0; }

void payment_trace(CMO *cmop, PAYBLOCK *blkp, double target_pmt, double expect_pmt, int as_princ, int is_cleanup,
                   double taken) {
  const char *k = is_cleanup ? "CLEANUP" : "Pay";
  const char *u = as_princ == CM_SRC_PRINCIPAL ? "principal" : "Interest ";
  const char *n = dbgname_from_blockno(cmop, blkp ? blkp->pb_blockno : 0);
  const double p0 = blkp ? blkp->pb_bal : 0;
  const double p1 = blkp ? (as_princ == CM_SRC_PRINCIPAL ? blkp->pb_bal - taken : blkp->pb_bal) : 0;
  if (cmop->cmo_is_bvcash_mode) {
    cm_dbg_trace(cmop,
                 "!!!!  %s  %9.2f (of %9.2f cash) %s to %s ;\n!!!!  Block balance was %9.2f (%8.4f%%), now %9.2f "
                 "(%8.4f%%)\n!!!!  Remaining Cash:  %.2f\n",
                 k, expect_pmt, target_pmt, u, n, p0, blkp ? pct_of_orig(blkp, p0) : 0, p1,
                 blkp ? pct_of_orig(blkp, p1) : 0, cmop->cmo_account);
    return;
  }
  if (!blkp || (as_princ != CM_SRC_INTEREST && as_princ != CM_SRC_PRINCIPAL && as_princ != CM_SRC_PRINCSHORT))
    return;
  CLASS *c = blkp->pb_classp;
  const double left = c ? c->class_princ_amt : cmop->cmo_bv_amt + cmop->cmo_accrual_amt;
  if (as_princ == CM_SRC_PRINCSHORT)
    cm_dbg_trace(cmop,
                 "!!!!  %s  %s to %s ;       princshort_accum was %9.2f \n!!!!  Paid %9.2f from %9.2f,  "
                 "princshort_accum now %9.2f \n!!!!  Remaining: %s PDA=%.2f; BV=%.2f; accrual=%.2f; spread=%.2f\n",
                 k, "princshort_loss", n, blkp->pb_writedown_accum, taken, target_pmt,
                 blkp->pb_writedown_accum - taken, class_name(c), left, cmop->cmo_bv_amt, cmop->cmo_accrual_amt,
                 cmop->cmo_spread_amt);
  else
    cm_dbg_trace(cmop,
                 "!!!!  %s  %s to %s ;      Balance was %9.2f (%8.4f%%).\n!!!!  Paid %9.2f from %9.2f,  Balance now "
                 "%9.2f (%8.4f%%).\n!!!!  Remaining: %s PDA=%.2f; BV=%.2f; accrual=%.2f; spread=%.2f\n",
                 k, u, n, p0, pct_of_orig(blkp, p0), taken, target_pmt, p1, pct_of_orig(blkp, p1), class_name(c),
                 left, cmop->cmo_bv_amt, cmop->cmo_accrual_amt, cmop->cmo_spread_amt);
}

void collar_test(CMO *cmop, PAYBLOCK *blkp, double expect_pmt, int as_princ, bool fund_drawn) {
  if (cmop->cmo_collars_n_blklist <= 0 || !blkp || cmop->cmo_pay_limited_by_sched)
    return;
  const int *list = cmop->cmo_collars_blklist;
  if (std::find(list, list + cmop->cmo_collars_n_blklist, blkp->pb_blockno) == list + cmop->cmo_collars_n_blklist)
    return;
  const int trno = cmop->cmo_collars_ith_tranche;
  if (trno < 1 || trno > cmop->cmo_ntranches)
    cm_tranche_errdieno(cmop, trno);
  TRANCHE *trp = cmop->cmo_vtranches ? cmop->cmo_vtranches[trno] : cmo_trancheno_p(cmop, trno);
  if (as_princ != CM_SRC_PRINCIPAL || !fund_drawn || expect_pmt <= 0.5)
    return;
  const int m =
      cmop->cmo_curper - (cmop->cmo_nmonth_known_cf < 0 ? cmop->cmo_startper - 1 : cmop->cmo_settleper);
  if (expect_pmt <= trp->t_origbal * 5e-9 * m)
    return;
  cmop->cmo_collars_failed = 1;
  if (cmop->cmo_dbginfop->dbg_collars)
    cm_dbg_trace(cmop, "\nFAILED on %ld (m=%3d)   PSA= %.0f%%\nDue to $ %.2f EXCESS paid to %s (bal now $ %.2f)         ",
                 cmop->cmo_cur_paydate, m, dbg_cur_preprate(cmop), expect_pmt,
                 dbgname_from_blockno(cmop, blkp->pb_blockno), blkp->pb_bal);
}

}  // namespace

double deduct_from_source(CMO *cmop, PAYBLOCK *blkp, double target_pmt, double expect_pmt, int as_princ,
                          int is_cleanup) {
  if (cmop->cmo_from_credit_list)
    cm_not_yet(cmop, "credit enhancement sources");
  if (cmop->cmo_from_hedge_list)
    cm_not_yet(cmop, "hedge sources");
  Draw w{cmop, cmop->cmo_has_payrule_payout_frac ? expect_pmt * cmop->cmo_payrule_payout_frac : expect_pmt};
  if (cmop->cmo_from_prsdef_expectpmt) {
    cmop->cmo_from_prsdef_expectpmt_amt += w.want;
    return 0;
  }
  bool fund_drawn = false;
  bool rest_from_cash = cmop->cmo_is_bvcash_mode;
  if (cmop->cmo_from_nowhere) {
    if (cmop->cmo_constrained == kUnlimited)
      cm_fatalf(cmop, "%s",
                cmop->cmo_is_swap_deal ? "Swap deal needs explicit FROM or SUBJECT rules"
                                       : "Payrule for EXCHANGE tranches need SUBJECT rules");
    double d = limit_by(cmop, limit_by(cmop, w.want, cmop->cmo_from_nowhere_amt), cmop->cmo_constrained);
    subacct_limit(cmop, &d, -1, "Nowhere");
    cmop->cmo_from_nowhere_amt -= d;
    w.book(d);
    CM_WTR_TRACE(cmop, "---- Paying $%.2f from NOWHERE\n", w.taken);
    if (cmop->cmo_is_swap_deal || (blkp && blkp->pb_pseudo_type == 9))
      goto from_cash;
  }
  if (cmop->cmo_from_nsis_list)
    return nsis_draw(cmop, w);
  if (cmop->cmo_from_class_list && cmop->cmo_from_class_list_amt >= kNothing) {
    class_draw(cmop, w, as_princ);
    fund_drawn = true;
  }
  if (cmop->cmo_from_block_list && cmop->cmo_from_block_list_amt >= kNothing) {
    block_draw(cmop, w);
    fund_drawn = true;
    if (cmop->cmo_is_bvcash_mode)
      return w.taken;
  }
  if (cmop->cmo_from_bv >= kNothing) {
    bv_draw(cmop, w, blkp, as_princ);
    fund_drawn = true;
  }
  if (cmop->cmo_from_accrual >= kNothing && w.want >= kNothing)
    accrual_draw(cmop, w, blkp, as_princ);
  if (cmop->cmo_from_spread >= kNothing && w.want >= kNothing) {
    const double d = limit_by(cmop, w.want, cmop->cmo_from_spread);
    cmop->cmo_from_spread -= d;
    cmop->cmo_spread_amt -= d;
    cmop->cmo_account -= d;
    w.book(d);
  }
  if (cmop->cmo_from_cash >= kNothing && w.want >= kNothing) {
    double d = limit_by(cmop, w.want, cmop->cmo_from_cash);
    subacct_limit(cmop, &d, -1, "CASH");
    cmop->cmo_from_cash -= d;
    cmop->cmo_account -= d;
    if (PAY_RULE_ARG *g = cmop->cmo_from_cash_list)
      group_of(cmop, g->pra_intval)->group_mb.mb_vcashflow[cmop->cmo_collatper] -= d;
    w.book(d);
  }
from_cash:
  if (rest_from_cash) {
    if (w.want < kNothing)
      return w.taken;
    double d = w.want;
    subacct_limit(cmop, &d, -1, "cash");
    cmop->cmo_account -= d;
    w.book(d);
  }
  if (cm_dbg_tracing(cmop))
    payment_trace(cmop, blkp, target_pmt, expect_pmt, as_princ, is_cleanup, w.taken);
  if (is_cleanup && cmop->cmo_log_fp)
    write_log_cleanup_record(cmop, w.taken, blkp);
  collar_test(cmop, blkp, expect_pmt, as_princ, fund_drawn);
  return w.taken;
}

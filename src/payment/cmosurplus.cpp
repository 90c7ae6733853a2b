// What the rules leave in the deal's account goes to the residual as
// surplus; IRR trackers take their blocks' cash flows; the debt-service
// record file gets the period's class lines.
#include <cmath>

#include "engine/cmogroup.h"
#include "parser/cmolex.h"
#include "payment/cmoint.h"
#include "payment/cmopay_int.h"
#include "payment/cmosymbl.h"
#include "sys/datecalc.h"

using namespace cmopay;

namespace {

constexpr int kTolCashRounding = 9;
constexpr int kAgency = 0;

double tolerance_of(CMO *cmop, int kind) {
  CMO_TOLERANCE *tolp = cmop->cmo_v_tolerancep[kind];
  return tolp ? cm_tolerance_val(cmop, tolp, 0) : cmop->cmo_v_tolerance_defvals[kind];
}

bool intpay_tracing(CMO *cmop) { return cm_dbg_tracing(cmop) && cmop->cmo_dbginfop && cmop->cmo_dbginfop->dbg_intpay; }

bool surplus_released(CMO *cmop) {
  if (cmop->cmo_curper >= cmop->cmo_lastper && !cmop->cmo_with_historical_collat)
    return true;
  if (cmop->cmo_payrule_controls[0])
    return false;
  return !cmop->cmo_surplus_at_deal_paydown || cm_coll_bal_lagmon(cmop, 0, 0) < kPaidDown;
}

// The residual tranche's first block, or none.
PAYBLOCK *surplus_block(CMO *cmop) {
  if (cmop->cmo_surplus_blockno > 0)
    return block_of(cmop, cmop->cmo_surplus_blockno);
  TRANCHE *t = cmop->cmo_tranches;
  if (!t || !t->t_binfop)
    return nullptr;
  return t->t_binfop->bpct_blkp ? t->t_binfop->bpct_blkp : block_of(cmop, t->t_binfop->bpct_blockno);
}

double negative_residual_tolerance(CMO *cmop) {
  const bool recent = cmop->cmo_xinfo.xi_deal_effective_date == 0
                          ? cmop->cmo_deal_settle_date > (cmop->cmo_cdi_is_encrypted ? 20000430 : 19980430)
                          : cmop->cmo_cdi_create_date > 19990630;
  double tol = recent ? 0.01 : 100;
  if (cmop->cmo_assoc_ocmop)
    tol = std::max(tol, cmop->cmo_assoc_ocmop->ocmo_cdu_variance);
  return tol;
}

void check_negative_residual(CMO *cmop, double r) {
  if (!cm_checking(cmop, 20) || cmop->cmo_where_is_mommy)
    return;
  if (r < -negative_residual_tolerance(cmop) && cmop->cmo_deal_category == kAgency && cmop->cmo_r_is_residual == 1)
    cm_checkf(cmop, 20, "Deal has NEGATIVE residual of $%.2f", r);
}

const char *pay_date_text(CMO *cmop, char *buff) {
  fmt_yyyymmdd(buff, cmop->cmo_cur_paydate, 8);
  return buff;
}

double sum_blks(CMO *cmop, CLASS *c, size_t off) { return cm_class_sum_blks2(cmop, c, off, 0); }

void write_class_line(CMO *cmop, CLASS *c) {
  FILE *fp = cmop->cmo_debt_service_fp;
  const char *deal = cmop->cmo_dealname ? cmop->cmo_dealname : "";
  const char *name = class_name(c);
  if (cmop->cmo_curper == cmop->cmo_startper) {
    fprintf(fp, "%-8.8s %-3.3s :::\n", deal, name);
    fprintf(fp,
            "%-8.8s %-3.3s Per      Pay   Shift    Beginning     Principal      Interest      Interest      Interest    "
            "   Payback    Cumulative     Principal     Principal      Cashflow\n",
            deal, name);
    fprintf(fp,
            "%-8.8s %-3.3s  #       Date   Pct       Balance           Due           Due          Paid     Shortfall   "
            "       Prev     Shortfall          Paid     Shortfall     Remaining\n",
            deal, name);
    fprintf(fp,
            "%-8.8s %-3.3s ---     -----   ---     ---------     ---------      --------      --------     --------- "
            "      -------     ---------     ---------     ---------     ---------\n",
            deal, name);
  }
  const double intpay = sum_blks(cmop, c, offsetof(PAYBLOCK, pb_intpay));
  const double payback = sum_blks(cmop, c, offsetof(PAYBLOCK, pb_intshort_payback));
  const double princpay = sum_blks(cmop, c, offsetof(PAYBLOCK, pb_princpay));
  const double remaining = cmop->cmo_account_to_distrib - intpay - princpay;
  const CMO__GROUP *g0 = cmop->cmo_vgroupp && cmop->cmo_max_groupno >= 0 ? cmop->cmo_vgroupp[0] : nullptr;
  char date[40];
  fprintf(fp, "%-8.8s %-3.3s %3d %11.11s %3.0f %13.2f %13.2f %13.2f %13.2f %13.2f %13.2f %13.2f %13.2f %13.2f %13.2f\n",
          deal, name, cmop->cmo_curper, pay_date_text(cmop, date), g0 ? g0->group_shiftint_frac * 100 : 0.0,
          c->class_curbal, c->class_princ_amt_start, sum_blks(cmop, c, offsetof(PAYBLOCK, pb_optimal_intpay)),
          intpay - payback, sum_blks(cmop, c, offsetof(PAYBLOCK, pb_shortfalls) + sizeof(double)), payback,
          sum_blks(cmop, c, offsetof(PAYBLOCK, pb_shortfalls_accum) + sizeof(double)),
          c->class_princ_amt_start - c->class_princ_amt, c->class_princ_amt, remaining);
  cmop->cmo_account_to_distrib = remaining;
}

}  // namespace

void cm_pay_1per_surplus(CMO *cmop) {
  if (cmop->cmo_account > -kNothing && cmop->cmo_account < kNothing)
    cmop->cmo_account = 0;
  const double r = cmop->cmo_account;
  if (!surplus_released(cmop)) {
    if (intpay_tracing(cmop))
      cm_dbg_trace(cmop, "iiii  Surplus NOT paid, but hold in account = $%.2f\n", r);
    return;
  }
  const double rounding = tolerance_of(cmop, kTolCashRounding);
  if (std::fabs(r) < rounding) {
    if (intpay_tracing(cmop))
      cm_dbg_trace(cmop,
                   "iiii  Surplus to be paid ($%.2f) less than       WATERFALL_CASH_ROUNDING tolerance ($%.2f), ignored\n",
                   r, rounding);
    cmop->cmo_account = 0;
    return;
  }
  if (r >= 0 || !cmop->cmo_root_classp) {
    if (cmop->cmo_vsurplus)
      cmop->cmo_vsurplus[cmop->cmo_curper] += r;
    // Without a residual block the surplus leaves the deal unbooked.
    if (PAYBLOCK *b = surplus_block(cmop))
      b->pb_intpay += r;
    if (intpay_tracing(cmop))
      cm_dbg_trace(cmop, "iiii  Surplus paid as residual interest = $%.2f\n", r);
  }
  cmop->cmo_account -= r;
  check_negative_residual(cmop, r);
}

void cm_pay_1per_irr(CMO *cmop, IRR *irrp, int first_pay) {
  PAYBLOCK *P = &irrp->irr_pseudo_block;
  if (P->pb_cdi_stages.pbs_next || P->pb_v_scen_stages || P->pb_hist_stagep)
    cmo_set_current_stagep(cmop, P, cmop->cmo_cur_paydate, 1);
  if (P->pb_bal < kPaidDown) {
    if (first_pay)
      P->pb_intpay = P->pb_princpay = P->pb_bal = 0;
    return;
  }
  if (cmop->cmo_rolling_irrbal_for_quendra)
    return;
  double cf = 0, cfp = 0;
  const int n = std::min(irrp->irr_nassoc_blkp, IRR_MAX_ASSOC_BLKP);
  for (int i = 0; i < n; i++)
    if (const PAYBLOCK *b = irrp->irr_vassoc_blkp[i]) {
      cf += b->pb_intpay + b->pb_princpay;
      cfp += b->pb_princpay;
    }
  if (!cm_block_pays_int_this_per(cmop, P))
    return;
  if (!first_pay) {
    // A re-booking replaces what the first booking of the period took.
    cf -= P->pb_princpay + P->pb_intpay;
    cfp -= irrp->irr_blkcf_princ;
  }
  cf = std::min(cf, P->pb_bal);
  P->pb_bal -= cf;
  if (first_pay) {
    P->pb_princpay = cf - P->pb_intpay;
    irrp->irr_blkcf_princ = cfp;
  } else {
    P->pb_princpay += cf;
    irrp->irr_blkcf_princ += cfp;
  }
  if (irrp->irr_compound == 0)
    irrp->irr_accrual_basis = std::max(0.0, std::min(irrp->irr_accrual_basis - cfp, P->pb_bal));
  CM_WTR_TRACE(cmop, "!!!! IRR \"%s\" paid %.2f => balance %.2f\n",
               irrp->irr_name[0] == '@' ? cm_longname(irrp->irr_name) : irrp->irr_name, cf, P->pb_bal);
}

void write_debt_service_rec(CMO *cmop, CLASS *classp) {
  if (cmop->cmo_use_class_pvcf == 2 || !classp || !cmop->cmo_debt_service_fp)
    return;
  for (int i = 0; i < classp->class_nsubclasses; i++)
    write_debt_service_rec(cmop, classp->class_vsubclasses[i]);
  if (classp->class_nsubclasses == 0)
    write_class_line(cmop, classp);
}

void write_debt_service_wrec(CMO *cmop) {
  FILE *fp = cmop->cmo_debt_service_fp;
  if (cmop->cmo_use_class_pvcf == 2 || !fp)
    return;
  const char *deal = cmop->cmo_dealname ? cmop->cmo_dealname : "";
  if (cmop->cmo_curper == cmop->cmo_startper) {
    fprintf(fp, "%-8.8s Wdn :::\n", deal);
    fprintf(fp, "%-8.8s Wdn Per       Pay  ", deal);
    for (CLASS *c = cmop->cmo_classes; c; c = c->class_next)
      fputs("     Writedown", fp);
    fprintf(fp, "\n%-8.8s Wdn  #       Date  ", deal);
    for (CLASS *c = cmop->cmo_classes; c; c = c->class_next)
      fprintf(fp, "        %6.6s", class_name(c));
    fprintf(fp, "\n%-8.8s Wdn ---     -----  ", deal);
    for (CLASS *c = cmop->cmo_classes; c; c = c->class_next)
      fputs("     ---------", fp);
    fputc('\n', fp);
  }
  char date[40];
  fprintf(fp, "%-8.8s Wdn %3d %11.11s", deal, cmop->cmo_curper, pay_date_text(cmop, date));
  for (CLASS *c = cmop->cmo_classes; c; c = c->class_next)
    fprintf(fp, " %13.2f", c->class_writedown);
  fputc('\n', fp);
}

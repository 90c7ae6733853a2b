// Cash held as collateral: its whole balance paid out in one period with the
// interest the cash earns over that period.
#include "deal/cmoerr.h"
#include "engine/cmoccf.h"
#include "engine/cmogroup.h"
#include "payment/cmosymbl.h"
#include "sys/datecalc.h"

namespace {

constexpr int DAYCOUNT_ACTUAL = 1;

CMO__GROUP *pool_group(CMO *cmop, const POOL_INFO *pip) {
  const int g = pip->pi_groupno;
  CMO__GROUP *gp = cmop->cmo_vgroupp && g >= 0 && g <= cmop->cmo_max_groupno ? cmop->cmo_vgroupp[g] : nullptr;
  return gp ? gp : cm_group_errdieno(cmop, g);
}

long coll_paydate(CMO *cmop, int per) {
  if (!cmop->cmo_coll_paydates || per < 0 || per >= cmop->cmo_max_cf_vectsize + 21)
    return addmo_yyyymmdd(cmop->cmo_start_gc_fdate, per);
  long &cell = cmop->cmo_coll_paydates[per];
  if (cell <= 0)
    cell = addmo_yyyymmdd(cmop->cmo_start_gc_fdate, per);
  return cell;
}

int actual_days(long to, long from) {
  DAYCOUNT actual{};
  actual.dc_method = DAYCOUNT_ACTUAL;
  return cm_daycount(&actual, nullptr, 0, to, from);
}

}  // namespace

int cm_cash_calcflow_one_per(CMO *cmop, POOL_INFO *pip, MB *mbp, int ith_coup) {
  CMO__GROUP *g = pool_group(cmop, pip);
  if ((g->group_last_cash_transp && ith_coup != 1) || pip->pi_curbal == 0)
    return 2;
  const CMO_PISERV_INFO *s = pip->pi_servp;
  // The cash pool a group makes always has its two fractions; a pool
  // without them says nothing of what it pays, and would lose its balance.
  if (!s || (s->cmpiserv_cash_subaccount_frac[0] == 0 && s->cmpiserv_cash_subaccount_frac[1] == 0))
    cm_fatalf(cmop, "CM_CASH_CALCFLOW_ONE_PER: CASH pool without INTEREST and PRINCIPAL fractions");
  cm_cleanup_mb_1per(cmop, mbp, ith_coup);

  double avg_bal = pip->pi_curbal;
  if (g->group_last_cash_transp && g->group_cashp && g->group_cashp->grpcash_pip == pip) {
    const int determ_dd = cmop->cmo_xinfo.xi_collat_determ_dd;
    const long determ = coll_paydate(cmop, ith_coup) / 100 * 100 + determ_dd;
    const long prev_determ = cmop->cmo_start_gc_fdate / 100 * 100 + determ_dd;
    const double bal_days = g->group_cashp->grpcash_avg_bal_accum +
                            pip->pi_curbal * actual_days(determ, g->group_last_cash_transp->trans_date);
    const int month_days = actual_days(determ, prev_determ);
    avg_bal = month_days != 0 ? bal_days / month_days : pip->pi_curbal;
  }
  const double rate = s->cmpiserv_expr_grossrate
                          ? cm_eval_pool_expr_collatper(cmop, pip, mbp, s->cmpiserv_expr_grossrate, -1)
                          : pip->pi_netcoupon;
  const double cash_int = avg_bal * rate / 1200;

  const int k = ith_coup;
  if (mbp->mb_voptimalinterest)
    mbp->mb_voptimalinterest[k] = cash_int;
  if (mbp->mb_voptimalinterest_um)
    mbp->mb_voptimalinterest_um[k] = cash_int;
  mbp->mb_vprincipal[k] = s->cmpiserv_cash_subaccount_frac[1] * pip->pi_curbal;
  mbp->mb_vinterest[k] = s->cmpiserv_cash_subaccount_frac[0] * pip->pi_curbal + cash_int;
  mbp->mb_vbalance[k] = 0;
  mbp->mb_vcashflow[k] = mbp->mb_vprincipal[k] + mbp->mb_vinterest[k];

  if (MBWORK *wp = pip->pi_workp) {
    wp->w_ncoups = 1;
    wp->w_cur_bal = 0;
    if (wp->w_deferprn_info.w_deferprn_type > 0)
      wp->w_deferprn_info.w_deferprn_accum = 0;
    wp->w_def_bal = wp->w_delinq_prnpmt_amt = 0;
    for (int i = 0; i < 3; i++)
      wp->w_forb_accums[i] = wp->w_forb_accums_defaulted[i] = 0;
    wp->w_gross_rate_face = rate;
    wp->w_serv_rate_face = 0;
  }
  return 0;
}

int cm_cash_calcflows(CMO *cmop, POOL_INFO *pip, MB *mbp) {
  cm_cash_calcflow_one_per(cmop, pip, mbp, 1);
  return 1;
}

// Weighted average lives of a loan's flows: balance decline, principal,
// interest, cash flow and implied balance, each weighted by time.
#include <cmath>

#include "engine/mbs.h"

namespace {

constexpr double FAILED = 9999999;
constexpr int BASIS_NOTIONAL = 2, BASIS_UNFUNDED = 5;

void take(double amount, double w, int include_negam, double cutoff, double *wal, double *tot) {
  if (amount < 0 && !include_negam)
    amount = 0;
  if (std::fabs(amount) <= cutoff)
    amount = 0;
  if (std::fabs(amount) < 1e-9)
    return;
  *wal += amount * w;
  *tot += amount;
}

double cell(const double *v, int i) {
  return v ? v[i] : 0;
}

void finish(const MB *mbp, double *wal, double tot) {
  if (!(*wal > 0) || *wal == FAILED)
    return;
  const double d = mbp->mb_freq * tot;
  *wal = std::fabs(d) <= 1e-9 ? 0 : *wal / d;
}

}  // namespace

void cmbs_wal_accum_calc(MB *mbp, int accum_mode, int include_negam, int inst_type, int py_basis_type, int ith_coup,
                         int ncoups_remain, double pv_weight, MBS_WAL_ACCUM *acc) {
  if (!acc)
    return;
  if (!accum_mode) {
    finish(mbp, &acc->mbswalaccum_balwal, acc->mbswalaccum_baltot);
    finish(mbp, &acc->mbswalaccum_prnwal, acc->mbswalaccum_prntot);
    finish(mbp, &acc->mbswalaccum_intwal, acc->mbswalaccum_inttot);
    finish(mbp, &acc->mbswalaccum_negintwal, acc->mbswalaccum_neginttot);
    finish(mbp, &acc->mbswalaccum_cfwal, acc->mbswalaccum_cftot);
    finish(mbp, &acc->mbswalaccum_implbalwal, acc->mbswalaccum_implbaltot);
    return;
  }
  const int i = ith_coup, n = ncoups_remain;
  const double w = pv_weight, cut = acc->mbswalaccum_cf_cutoff_amt;
  if (inst_type) {
    const double interest = mbp->mb_vinterest[i] - cell(mbp->mb_vprepaypenalty, i);
    take(interest, w, include_negam, cut, &acc->mbswalaccum_intwal, &acc->mbswalaccum_inttot);
    take(-interest, w, include_negam, cut, &acc->mbswalaccum_negintwal, &acc->mbswalaccum_neginttot);
    take(mbp->mb_vprincipal[i], w, include_negam, cut, &acc->mbswalaccum_prnwal, &acc->mbswalaccum_prntot);
    take(mbp->mb_vcashflow[i], w, include_negam, cut, &acc->mbswalaccum_cfwal, &acc->mbswalaccum_cftot);
    acc->mbswalaccum_ncoups++;
  }
  const double *bal = py_basis_type == BASIS_NOTIONAL && mbp->mb_vnotionalbal        ? mbp->mb_vnotionalbal
                      : py_basis_type == BASIS_UNFUNDED && mbp->mb_vunfunded_balance ? mbp->mb_vunfunded_balance
                                                                                     : mbp->mb_vbalance;
  double decline = bal[i - 1] - bal[i];
  if (i == n && bal[i] > 0)
    decline += bal[i];  // the rest is repaid at the end
  take(decline, w, include_negam, cut, &acc->mbswalaccum_balwal, &acc->mbswalaccum_baltot);

  auto implied = [&](int k) {
    return mbp->mb_vbalance[k] - cell(mbp->mb_vunrealized_writedownaccum, k) - cell(mbp->mb_vpikcurbal, k);
  };
  const double before = implied(i - 1), now = implied(i);
  double impl = (before > 0 ? before : 0) - (now > 0 ? now : 0);
  if (i == n && now > 0)
    impl += now;
  take(impl, w, include_negam, cut, &acc->mbswalaccum_implbalwal, &acc->mbswalaccum_implbaltot);
}

double cmbs_wal_for_per(MB *mbp, int include_negam, int inst_type, int init_per) {
  if (mbp->mb_recalcflows == 1) {
    const int remterm = mbp->mb_ncoups - mbp->mb_curage;
    const int rc = cmbs__calcflows_limited(mbp, remterm, remterm);
    if (rc == -3 || rc == -2) {
      const double v = rc == -3 ? FAILED : 0;
      mbp->mb_wal_int = mbp->mb_wal_princ = mbp->mb_wal_cf = v;
      return v;
    }
  }
  const int n = mbp->mb_ncoups - mbp->mb_curage;
  const int per_days = mbp->mb_freq > 0 ? 360 / mbp->mb_freq : 0;
  const double delay = per_days ? (double)mbp->mb_delaydays / per_days : 0;
  MBS_WAL_ACCUM acc{};
  mbp->mb_wal_int = mbp->mb_wal_princ = mbp->mb_wal_cf = 0;
  for (int i = init_per + 1; i <= n; i++)
    cmbs_wal_accum_calc(mbp, 1, include_negam, inst_type, 0, i, n, (i - init_per) + delay - (inst_type ? 1 : 0), &acc);
  cmbs_wal_accum_calc(mbp, 0, include_negam, inst_type, 0, 0, n, 0, &acc);
  mbp->mb_wal_princ = acc.mbswalaccum_prnwal;
  mbp->mb_wal_cf = acc.mbswalaccum_cfwal;
  mbp->mb_wal_int =
      acc.mbswalaccum_inttot >= acc.mbswalaccum_neginttot ? acc.mbswalaccum_intwal : acc.mbswalaccum_negintwal;
  return acc.mbswalaccum_balwal;
}

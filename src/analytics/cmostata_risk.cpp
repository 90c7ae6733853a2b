// Modified duration, convexity, average lives, principal lockout and net
// money of a tranche's cash flows.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "analytics/bond.h"
#include "engine/mbs.h"

namespace {

constexpr double FAILED = 9999999;

int stats_freq(CMO *cmop) {
  OCMO *ocmop = cmop->cmo_assoc_ocmop;
  return ocmop && ocmop->ocmo_stats_yld_freq > 0 && cmop->cmo_stats_docalc_caller ? ocmop->ocmo_stats_yld_freq : 2;
}

// The sum of mode 1 or 2 over the cash flows and the base r = 1 + y / (100 f);
// false when the measure is 0 or undefined, with *loc_result set.
bool risk_sum(CMO *cmop, MB *mbp, double price, double yield, int mode, double *loc_sum, double *loc_r,
              double *loc_result) {
  if (cmop->cmo_is_mbspool == 6)
    cm_not_yet(cmop, "duration and convexity of a bond record");
  if (price <= 1e-4) {
    *loc_result = 0;
    return false;
  }
  if (price == FAILED || yield == FAILED) {
    *loc_result = FAILED;
    return false;
  }
  const double r = 1 + yield / (100.0 * stats_freq(cmop));
  if (mbp->mb_curage >= mbp->mb_ncoups || (r > -1e-9 && r < 1e-9)) {
    *loc_result = 0;
    return false;
  }
  cmop->cmo_stats_docalc_mode = mode;
  const double s = cmo_stats_docalc(cmop, yield);
  if (s == FAILED) {
    *loc_result = FAILED;
    return false;
  }
  *loc_sum = s;
  *loc_r = r;
  return true;
}

// The forward record's flags that say which average lives may be reported.
void forward_flags(CMO *cmop, int *loc_int_ok, int *loc_implied_ok) {
  const OCMOSTATS_FORWARD *fwd =
      cmop->cmo_cmostatsp ? cmop->cmo_cmostatsp->cmostats_ocmot_statsparam.ocmostats_forwardp : nullptr;
  if (!fwd)
    return;
  int flags[2];
  cm_fwd_wal_flags(fwd, flags);
  *loc_int_ok = flags[0];
  *loc_implied_ok = flags[1];
}

// A prepayment-penalty series lent to the MB for one average-life call.
struct PenaltyVectorGuard {
  CMO *cmop;
  MB *mbp;
  bool allocated = false;
  ~PenaltyVectorGuard() {
    if (allocated) {
      orvelsys_free(mbp->mb_vprepaypenalty, 0, &cmop->cmo_orvelsys, nullptr);
      mbp->mb_vprepaypenalty = nullptr;
    }
  }
};

}  // namespace

double cmo__moddurn(CMO *cmop, MB *mbp, double price, double yield) {
  double s, r, result;
  if (!risk_sum(cmop, mbp, price, yield, 1, &s, &r, &result))
    return result;
  return s / price / r;
}

double cmo__convexity(CMO *cmop, MB *mbp, double price, double yield) {
  double s, r, result;
  if (!risk_sum(cmop, mbp, price, yield, 2, &s, &r, &result))
    return result;
  return s / price / r / r / 100;
}

double cmo__calc_wal(OCMO *ocmop, MB *mbp, double /*yield*/, int calc_addl_wal_types) {
  CMO *cmop = ocmop->ocmo_cmop;
  if (calc_addl_wal_types)
    ocmop->ocmot_wal_int = ocmop->ocmot_wal_princ = ocmop->ocmot_wal_cf = ocmop->ocmot_wal_implied_balance = FAILED;
  if (cmop->cmo_is_mbspool == 6 && cmop->cmo_pool_bdp)
    cm_not_yet(cmop, "average life of a bond record");

  const int trno = cmop->cmo_cur_trancheno;
  const int ncoups_remain = mbp->mb_ncoups - mbp->mb_curage;
  int int_ok = 1, implied_ok = 1, pseudo_type = 0;
  PenaltyVectorGuard penalties{cmop, mbp};
  if (trno == CMO_STATS_FROM_STATSPARAM) {
    forward_flags(cmop, &int_ok, &implied_ok);
    pseudo_type = ocmop->ocmot_statsparam ? ocmop->ocmot_statsparam->ocmostats_tranche_pseudo_type : 0;
  } else {
    if (cmop->cmo_ever_applied_prepaypenalty) {
      int_ok = ocmop->ocmot_vprepaypenalty != nullptr;
      if (int_ok) {
        if (!mbp->mb_vprepaypenalty) {
          mbp->mb_vprepaypenalty = (double *)orvelsys_sizemalloc_exact(
              (int64_t)(cmop->cmo_max_cf_vectsize + 21) * (int64_t)sizeof(double), &cmop->cmo_orvelsys, nullptr);
          penalties.allocated = true;
        }
        const int n = std::min(ncoups_remain, cmop->cmo_max_cf_vectsize + 20);
        for (int i = 1; i <= n; i++)
          mbp->mb_vprepaypenalty[i] = ocmop->ocmot_vprepaypenalty[i];
      }
    }
    if (trno < 0) {
      implied_ok = 0;
    } else {
      const TRANCHE *trp = cm_trancheno_to_trp(cmop, trno);
      const int k = cmop->cmo_stats_nmonth_addl_known_cf;
      if (!trp->t_no_writedown ||
          (k > 0 && mbp->mb_vunrealized_writedownaccum && k < mbp->mb_ncoups &&
           mbp->mb_vunrealized_writedownaccum[k + 1] > 0))
        implied_ok = 0;
      pseudo_type = ocmop->ocmo_tranche_pseudo_types ? ocmop->ocmo_tranche_pseudo_types[trno] : 0;
    }
  }

  cmop->cmo_stats_docalc_mode = 4;
  double wal = cmo_stats_docalc(cmop, 0);
  if (calc_addl_wal_types) {
    if (int_ok)
      ocmop->ocmot_wal_int = mbp->mb_wal_int;
    ocmop->ocmot_wal_princ = mbp->mb_wal_princ;
    ocmop->ocmot_wal_cf = mbp->mb_wal_cf;
    if (implied_ok)
      ocmop->ocmot_wal_implied_balance = mbp->mb_wal_implied_balance;
  }
  if (pseudo_type >= 5 && pseudo_type <= 7) {
    ocmop->ocmot_wal_princ = FAILED;
    wal = FAILED;
  }

  const bool by_period = cmop->cmo_stats_calc_aux_vects[2] && cmop->cmot_aux_vectors[2];
  const bool princ_by_period = calc_addl_wal_types && cmop->cmo_stats_calc_aux_vects[3] && cmop->cmot_aux_vectors[3];
  if (by_period || princ_by_period) {
    // The vectors hold one cell per period; later periods are not kept.
    const int last = std::min(ncoups_remain, CMO_STATS_VECT_CELLS - 1);
    for (int p = 0; p <= last; p++) {
      const double w = cmo_stats_docalc_per(cmop, 0, p);
      if (by_period)
        cmop->cmot_aux_vectors[2][p] = w;
      if (princ_by_period)
        cmop->cmot_aux_vectors[3][p] = mbp->mb_wal_princ;
    }
  }
  return wal;
}

void cmo__lockout(MB *mbp, int *loc_lockout, int *loc_princmatur, int *loc_matur) {
  *loc_lockout = *loc_princmatur = *loc_matur = 0;
  for (int k = 1; k <= mbp->mb_ncoups; k++)
    if (mbp->mb_vprincipal[k] > 0.01) {
      *loc_lockout = k;
      return;
    }
  for (int k = 1; k <= mbp->mb_ncoups; k++)
    if (mbp->mb_vcashflow[k] > 0.01) {
      *loc_lockout = k;
      return;
    }
}

void cmo__netmoney(CMO *cmop, int ith_tranche, double face_amt, double price100, double *loc_curbal,
                   double *loc_princ_amt, double *loc_int_amt, double *loc_cost_amt) {
  const TRANCHE *trp = cm_trancheno_to_trp(cmop, ith_tranche);
  *loc_curbal = trp->t_netmoney_factor * face_amt;
  *loc_princ_amt = *loc_curbal * price100 * 0.01;
  *loc_int_amt = trp->t_ndays_accrue_int_1st / 360.0 * *loc_curbal * 0.01 * trp->t_curcoupon;
  *loc_cost_amt = *loc_int_amt + *loc_princ_amt;
}

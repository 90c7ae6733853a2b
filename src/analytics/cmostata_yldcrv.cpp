// The caller's yield curve read at one maturity, the average life that a
// spread method takes as maturity, and small helpers of the statistics
// parameters that the interface record keeps.
#include "analytics/bond.h"
#include "engine/mbs.h"

namespace {

constexpr double UNDEFINED = 9999999;

bool reads_nearest_node(int method) {
  switch (method) {
    case 1:
    case 3:
    case 8:
    case 10:
    case 12:
    case 14:
      return true;
    default:
      return false;
  }
}

}  // namespace

double yldcrv_yield_interp(const double *yldcrv_nodes, const double *yldcrv_vals, double maturity, int hi_yldcrv) {
  const int lo = hi_yldcrv - 1;
  return yldcrv_vals[lo] + (maturity - yldcrv_nodes[lo]) * (yldcrv_vals[hi_yldcrv] - yldcrv_vals[lo]) /
                               (yldcrv_nodes[hi_yldcrv] - yldcrv_nodes[lo]);
}

double cmo_yldcrv_yield_at_maturity(CMO *cmop, const double *yldcrv_nodes, const double *yldcrv_vals, int n_nodes,
                                    double maturity, double *loc_used_maturity, int *loc_period) {
  if (!yldcrv_vals)
    cm_fatalf(cmop, "OCMO_YLDCRV_YIELD_AT_MATURITY: missing yldcrv_vals vector");
  if (!yldcrv_nodes)
    cm_fatalf(cmop, "OCMO_YLDCRV_YIELD_AT_MATURITY: missing yldcrv_nodes vector");
  const OCMO *ocmop = cmop->cmo_assoc_ocmop;
  const int method = ocmop ? ocmop->ocmo_yldcrv_spread_method : 0;
  if (method > 14 || method == 6)
    cm_fatalf(cmop, "OCMO_YLDCRV_YIELD_AT_MATURITY: unknown spread method");
  if (method == 5)
    return ocmop->ocmo_yldcrv_explicit;
  // A curve without nodes has no yield to read; the search would read before its start.
  if (n_nodes < 1)
    cm_fatalf(cmop, "OCMO_YLDCRV_YIELD_AT_MATURITY: yield curve has no nodes");
  if (method == 4)
    maturity = ocmop->ocmo_yldcrv_explicit;

  // The first node above the maturity, from the caller's position.
  int i = *loc_period < 0 ? 0 : *loc_period > n_nodes - 1 ? n_nodes - 1 : *loc_period;
  if (maturity < yldcrv_nodes[i]) {
    while (i > 0 && yldcrv_nodes[i - 1] > maturity)
      i--;
  } else {
    i++;
    while (i < n_nodes && !(yldcrv_nodes[i] > maturity))
      i++;
  }

  double yield;
  if (i == 0) {
    yield = yldcrv_vals[0];
    *loc_used_maturity = yldcrv_nodes[0];
  } else if (i == n_nodes) {
    i = n_nodes - 1;
    yield = yldcrv_vals[i];
    *loc_used_maturity = yldcrv_nodes[i];
  } else if (!reads_nearest_node(method)) {
    yield = yldcrv_yield_interp(yldcrv_nodes, yldcrv_vals, maturity, i);
    *loc_used_maturity = maturity;
  } else {
    const int k = maturity < (yldcrv_nodes[i - 1] + yldcrv_nodes[i]) / 2 ? i - 1 : i;
    yield = yldcrv_vals[k];
    *loc_used_maturity = yldcrv_nodes[k];
  }
  *loc_period = i;
  return yield;
}

double cm_yldcrv_spread_wal_maturity(OCMO *ocmop) {
  double wal;
  switch (ocmop->ocmo_yldcrv_spread_method) {
    case 7:
    case 8:
      wal = ocmop->ocmot_wal_int;
      break;
    case 9:
    case 10:
      wal = ocmop->ocmot_wal_princ;
      break;
    case 11:
    case 12:
      wal = ocmop->ocmot_wal_implied_balance;
      break;
    case 13:
    case 14:
      wal = ocmop->ocmot_wal_cf;
      break;
    default:
      wal = ocmop->ocmot_wal;
  }
  return wal == UNDEFINED ? ocmop->ocmot_wal : wal;
}

int ocmo_statsparam_has_wal_accum(OCMO *, OCMOSTATS *ocmostatsp, int duebill) {
  if (!ocmostatsp || !ocmostatsp->ocmostats_forwardp)
    return 0;
  return cm_fwd_wal_accum(ocmostatsp->ocmostats_forwardp, duebill).mbswalaccum_ncoups > 0;
}

void cm_reset_ocmo_util_vaddl_pmt_info(OCMO *ocmop) {
  ocmop->ocmot_vaddl_pmt_info = nullptr;
  OCMOSTATS *first = ocmop->ocmot_statsparam;
  const CMO *cmop = ocmop->ocmo_cmop;
  if (first && cmop && first->ocmostats_vaddl_pmt_info &&
      (void *)first->ocmostats_vaddl_pmt_info == (void *)cmop->cmo_util_vaddl_pmt_info)
    first->ocmostats_vaddl_pmt_info = nullptr;
}

// The drivers through which a run hands a pool's, or the collateral's, cash
// flows to the caller's callbacks.
#include "api/ocmolib_int.h"

// Outside a run the callbacks are meaningful only in payment-to-payment mode.
static bool outside_run(OCMO *ocmop) {
  return ocmop->ocmo_step != 3 && !ocmop->ocmo_pmt_to_pmt_mode;
}

extern "C" void ocmo_pool_cf_driver(OCMO *ocmop, void *pip_arg, int ith_pool, double *vprincipal, double *vinterest,
                                    double *vcashflow, double *vbalance, int collatper) {
  ocmoy_check_ocmop(ocmop, "OCMO_POOL_CF_DRIVER");
  if (ocmop->ocmo_step == 3 && ocmop->ocmo_cmop->cmo_use_class_pvcf == 2)
    return;
  if (outside_run(ocmop)) {
    char msg[] = "OCMO_POOL_CF_DRIVER: call must be within OCMO_CASHFLOWS";
    ERRINFO info{};
    info.errinfo_errmsg = msg;
    ocmo_raise_errdie(ocmop, &info);
    return;
  }
  auto *pip = (POOL_INFO *)pip_arg;
  OCMO *pool_ocmop = pip && pip->pi_ocmop ? pip->pi_ocmop : ocmop;
  CMO *deal = pool_ocmop->ocmo_cmop;
  // A pool of a pool-partition deal shows the caller the partition's parent.
  if (pip && deal->cmo_poolscf_parent_cmop && deal->cmo_poolscf_parent_cmop->cmo_assoc_ocmop)
    pip->pi_ocmop = deal->cmo_poolscf_parent_cmop->cmo_assoc_ocmop;
  deal->cmo_running_pool_cashflows_fcn = 1;
  if (ocmop->ocmo_pool_cf_fcn)
    ocmop->ocmo_pool_cf_fcn(ocmop, pip, ith_pool, vprincipal, vinterest, vcashflow, vbalance, collatper);
  deal->cmo_running_pool_cashflows_fcn = 0;
  if (pip)
    pip->pi_ocmop = pool_ocmop;
}

extern "C" void ocmo_coll_cf_driver(OCMO *ocmop, void *pip, int ith_pool, double *vprincipal, double *vinterest,
                                    double *vcashflow, double *vbalance, int collatper) {
  ocmoy_check_ocmop(ocmop, "OCMO_COLL_CF_DRIVER");
  CMO *cmop = ocmop->ocmo_cmop;
  if (ocmop->ocmo_step == 3 && cmop->cmo_use_class_pvcf == 2)
    return;
  if (outside_run(ocmop) && cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= 0)
    cm_errdie_checking(cmop, 0, "OCMO_COLL_CF_DRIVER: call must be within OCMO_CASHFLOWS");
  if (ocmop->ocmo_coll_cf_fcn)
    ocmop->ocmo_coll_cf_fcn(ocmop, pip, ith_pool, vprincipal, vinterest, vcashflow, vbalance, collatper);
}

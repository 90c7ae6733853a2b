// The default category of a pool, the deal's collateral age, and add-on
// servicing fees.
#include "deal/cmoerr.h"
#include "parser/cmopars_collat.h"
#include "parser/cmopars_collkw_int.h"
#include "payment/cmosymbl.h"
#include "sys/datecalc.h"

namespace {

enum { CAT_POOL = 0, CAT_LOAN = 1, CAT_LEASE = 3, CAT_TRUST = 4, CAT_HIYLD = 5, CAT_RECEIV = 6, CAT_REF = 7, CAT_SWAP = 8 };

char category_by_asset_type(CMO *cmop, int type) {
  switch (type) {
    case 1:  // CREDITCARD
    case 5:  // FLOORPLAN
      return CAT_TRUST;
    case 6:   // EQUIPMENT
    case 15:  // AUTOLEASE
    case 16:  // AIRPLANE
      return CAT_LEASE;
    case 8:   // RECEIVABLES
    case 18:  // HEALTHRECEIVABLES
      return CAT_RECEIV;
    case 10:  // AGRICULTURE
      return CAT_POOL;
    case 19:  // CLN
      return CAT_REF;
    case 20:  // CDO
      return CAT_HIYLD;
    default:
      if (type < 0 || type > 30)
        cm_fatalf(cmop, "CM_ASSIGN_DEFAULT_PI_CATEGORY: unknown assetback_type");
      return CAT_LOAN;
  }
}

}  // namespace

char cm_assgn_default_pi_category(CMO *cmop) {
  switch (cmop->cmo_deal_category) {
    case 0:  // AGENCY
    case 1:  // PRIVATE
    case 3:  // MBSPOOL
      return CAT_POOL;
    case 2:  // WL
      return category_by_asset_type(cmop, cmop->cmo_vasset_types ? cmop->cmo_vasset_types[0] : 0);
    case 4:
      return CAT_SWAP;
    case 5:
      return CAT_HIYLD;
    case 6:
      return CAT_REF;
    case 7:
    case 8:
    case 9:
    case 10:
      return CAT_LOAN;
    default:
      cm_fatalf(cmop, "CM_ASSIGN_DEFAULT_PI_CATEGORY: unknown deal_category");
  }
}

int cm_collat_deal_age(CMO *cmop) {
  if (cmop->cmo_parsing_what == 1 || cmop->cmo_generic_instr_string)
    return 0;
  return modiff_yyyymmdd(cmop->cmo_latest_cdu_date, cmop->cmo_issue_cdu_date);
}

double cm_pi_resolved_rate(CMO *cmop, POOL_INFO *pip, double *field, char *expr) {
  if (*field == -1e20) {
    *field = 0;
    if (expr)
      *field = cm_eval_pool_expr_collatper(cmop, pip, nullptr, expr, -1);
  }
  return *field;
}

void cm_pars_adjust_pi_addonfee(CMO *cmop, POOL_INFO *pip, double addon_serv_fee, int reverse) {
  const double fee = reverse ? -addon_serv_fee : addon_serv_fee;
  CMO_PISERV_INFO *s = pip->pi_servp;
  cm_pi_resolved_rate(cmop, pip, &pip->pi_servfee, s ? s->cmpiserv_expr_servfee : nullptr);
  pip->pi_servfee += fee;
  pip->pi_bvservfee += fee;
  cm_pi_resolved_rate(cmop, pip, &pip->pi_netcoupon, s ? s->cmpiserv_expr_grossrate : nullptr);
  pip->pi_netcoupon -= fee;
  if (pip->pi_workp)
    pip->pi_workp->w_serv_rate_face += fee;
}

// Values of a credit enhancement for tranche records.
#include "payment/cmocredit.h"

#include <cmath>

#include "deal/cmo_credit.h"

double cm_credit_val(CMO *, CREDIT *credp, double bal, double accum) {
  return credp->cred_type == CRED_FINANCIAL_GUARANTY ? accum : bal;
}

double cm_calc_credit_net_claim(CMO *, CREDIT *credp, double withdraw, double deposit, double reinv) {
  double net = withdraw - deposit;
  double base = std::fabs(deposit) + std::fabs(withdraw - deposit);
  switch (credp->cred_type) {
    case CRED_RESERVE_FUND:
      net -= reinv;
      base += std::fabs(reinv);
      break;
    case CRED_LETTER_OF_CREDIT:
    case CRED_FINANCIAL_GUARANTY:
      net += reinv;
      base += std::fabs(reinv);
      break;
    default:
      break;  // a name declared without its section earns nothing
  }
  return 1e-12 * base > std::fabs(net) ? 0.0 : net;
}

// Deal formulas evaluated as of another period than the current one.
#include <cstring>

#include "deal/cmoutil.h"
#include "formula/expr.h"

namespace {
// Puts the deal's clock back however the evaluation ends.
struct ClockGuard {
  CMO *cmop;
  int curper;
  long cur_paydate;
  ~ClockGuard() {
    cmop->cmo_curper = curper;
    cmop->cmo_cur_paydate = cur_paydate;
  }
};
}  // namespace

double cm_force_curper_eval_expr(CMO *cmop, int curper, char *toptkn) {
  ClockGuard guard{cmop, cmop->cmo_curper, cmop->cmo_cur_paydate};
  cmop->cmo_curper = curper;
  if (cmop->cmo_curper_anchor_date)
    cmop->cmo_cur_paydate = cm_curper_to_deal_paydate(cmop, curper);
  char errmsg[CMOERR_ERRBUFF_SIZE] = "";
  const double value = eval_expr_full(cmop, toptkn, nullptr, nullptr, 0, nullptr, errmsg, 0.0);
  if (errmsg[0])
    cm_errdie(cmop, 0, nullptr, errmsg, "", "");
  return value;
}

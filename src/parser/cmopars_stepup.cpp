// Two small loan sub-records of the keyword tail: the step schedule of a
// step-up loan and the arrears of a loan in arrearage.
#include <vector>

#include "deal/cmoerr.h"
#include "parser/cmolex.h"
#include "parser/cmopars_collat.h"

namespace {

constexpr int STEPUP_MAX_STEPS = 50;
constexpr int TOLERANCE_COLLAT_WAC = 17;
constexpr double COLLAT_WAC_DEFAULT = 100.0;
constexpr int UNSET_TERM = -999;
constexpr unsigned SERV_NEEDS_LOAN_HOOK = 0x4;
constexpr unsigned SERV2_MARKER_ONLY = 0x80;

const char *const arrearage_key_list[] = {"CURBAL", "CURPMT", "REMTERM", "ORIG_PI", nullptr};
enum { ARR_CURBAL, ARR_CURPMT, ARR_REMTERM, ARR_ORIG_PI };

double collat_wac_tolerance(CMO *cmop) {
  CMO_TOLERANCE *t = cmop->cmo_v_tolerancep[TOLERANCE_COLLAT_WAC];
  return t ? cm_tolerance_val(cmop, t, 0) : COLLAT_WAC_DEFAULT;
}

template <class T>
T *copy_vector(CMO *cmop, const std::vector<T> &v) {
  auto *out = orvelsys_alloc_n<T>((int64_t)v.size(), &cmop->cmo_orvelsys);
  for (size_t i = 0; i < v.size(); i++)
    out[i] = v[i];
  return out;
}

}  // namespace

void cm_pars_stepup_info(CMO *cmop, POOL_INFO *pip, STEPUP_INFO *stepupp) {
  std::vector<int> terms;
  std::vector<double> values, serv_values;
  bool serv_seen = false;
  const bool old_cdu = cmop->cmo_parsing_what == 2 && cmop->cmo_current_cdu_date < cmop->cmo_grandma_cdu_date;
  const int level = old_cdu ? 20 : 1;
  int prev_month = 0;
  do {
    const double change = pars_dbl(cmop);
    double serv_change = 0;
    if (pars_maybe_word(cmop, "SERV")) {
      serv_change = pars_dbl(cmop);
      if (serv_change != 0)
        serv_seen = true;
    }
    const int month = pars_int_or_loan_date(cmop, pip, LOANDATE_LOAN_MONTH, nullptr);
    if (cm_checking(cmop, level)) {
      if (pip->pi_origterm == UNSET_TERM)
        pip->pi_origterm = 0;
      if (month > pip->pi_origterm)
        cm_checkf(cmop, level, "STEPUP term %d can't exceed loan's ORIG TERM %d", month, pip->pi_origterm);
      if (!terms.empty() && month <= prev_month)
        cm_checkf(cmop, level, "STEPUP month must increase monotonically");
    }
    const double tolerance = collat_wac_tolerance(cmop);
    if (change > tolerance)
      cm_fatalf(cmop,
                "Pool %s's STEPUP increment (%f) exceeds tolerance (%f).  To override this error message, set "
                "TOLERANCE COLLAT_WAC value",
                pip->pi_pnum, change, tolerance);
    if ((int)terms.size() < STEPUP_MAX_STEPS) {
      terms.push_back(month);
      values.push_back(change);
      serv_values.push_back(serv_change);
    } else if (cm_checking(cmop, 1)) {
      cm_checkf(cmop, 1, "STEPUP loans are currently limited to %d steps", STEPUP_MAX_STEPS);
    }
    prev_month = month;
  } while (pars_maybe_word(cmop, "NEXTSTEP"));
  stepupp->stepup_n_steps = (int)terms.size();
  stepupp->stepup_v_terms = copy_vector(cmop, terms);
  stepupp->stepup_v_values = copy_vector(cmop, values);
  stepupp->stepup_v_serv_values = serv_seen ? copy_vector(cmop, serv_values) : nullptr;
}

void cm_pars_arrearage_info(CMO *cmop, POOL_INFO *pip) {
  if (!pip->pi_servp)
    cm_malloc_piservp(cmop, pip);
  CMO_PISERV_INFO *s = pip->pi_servp;
  s->cmpiserv2_flags &= ~SERV2_MARKER_ONLY;
  s->cmpiserv_flags |= SERV_NEEDS_LOAN_HOOK;
  if (!s->cmpiserv_arrearagep)
    s->cmpiserv_arrearagep = orvelsys_alloc_n<ARREARAGE_INFO>(1, &cmop->cmo_orvelsys);
  ARREARAGE_INFO *a = s->cmpiserv_arrearagep;
  pars_exact_char(cmop, '(');
  while (!pars_maybe_char(cmop, ')')) {
    switch (pars_ith_name_from_list2(cmop, arrearage_key_list, 0, 1, 2, -1)) {
      case ARR_CURBAL:
        a->arr_startbal = pars_dbl(cmop);
        break;
      case ARR_CURPMT:
        a->arr_startpmt = pars_dbl(cmop);
        break;
      case ARR_REMTERM:
        a->arr_remterm = (int)pars_longint(cmop);
        break;
      case ARR_ORIG_PI:
        a->arr_origpmt = pars_dbl(cmop);
        break;
      default:
        // The keyword reader has reported the word; nothing is left to read.
        return;
    }
  }
  cmop->cmo_coll_has_arrearage_loans = 1;
}

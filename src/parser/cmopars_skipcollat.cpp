// The collateral part of an older update, passed over while the history is
// replayed: only its OUTSTANDING record is read, and the conditional
// sections are followed so that the skip ends where the parse would.
#include "parser/cmolex.h"
#include "parser/cmoread.h"

namespace {

// Record kinds met here.
constexpr int kCduEnd = 101, kOutstanding = 105;

// An update newer than the history archive still owes a distribution row to
// a collateral tranche that has none.
bool collateral_rows_missing(CMO *cmop, int parsing_what) {
  if (parsing_what != 1 || cmop->cmo_current_cdu_date <= cmop->cmo_latest_cda_date)
    return false;
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
    if (t->t_pseudo_type == 4 && !t->t_tranche_dist_provided)
      return true;
  return false;
}

}  // namespace

long cm_pars_skip_cdu_collat(CMO *cmop, int parsing_what) {
  if (cmop->cmo_tranche_dist_provided && !collateral_rows_missing(cmop, parsing_what))
    return cmop->cmo_tranche_dist_provided;
  while (!cm_rdrec_v3(cmop, 1, 3, nullptr)) {
    // A condition that holds leaves the rest of its record to type again.
    for (;;) {
      char *at = cmop->cmo_pars_tknp;
      const int kind = cm_rectype_resolve(cmop);
      if (kind == kCduEnd) {
        pars_exact_char(cmop, ':');
        return 0;
      }
      if (kind == kOutstanding) {
        cmop->cmo_pars_tknp = at;
        cm_pars_cdiu_events(cmop, 3, 0);
      } else if (kind == CM_RECTYPE_COND_FALSE) {
        if (cm_skip_contexsen_section(cmop) == 0)
          continue;
      } else if (kind == CM_RECTYPE_COND_TRUE && pars_data_remains(cmop)) {
        continue;
      }
      break;
    }
  }
  return 1;
}

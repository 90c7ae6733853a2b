// The COLLARS record: the month the tranches' collars are known as of, or
// that they are wanted.
#include "deal/cmoutil.h"
#include "parser/cmolex.h"
#include "parser/cmoread.h"

static constexpr double COLLAR_RESET = 9999999.0;

// Every tranche forgets its collars: the record says when they hold.
static void reset_all_tranche_collars(CMO *cmop) {
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next) {
    t->t_collars_lo = COLLAR_RESET;
    t->t_collars_hi = COLLAR_RESET;
    cm_free_tr_collarsp(cmop, t);
  }
}

void cm_pars_collars(CMO *cmop) {
  if (pars_maybe_word(cmop, "AS_OF")) {
    cmop->cmo_collars_asof_yymm = (int)pars_longint(cmop);
    reset_all_tranche_collars(cmop);
    return;
  }
  if (pars_maybe_word(cmop, "WANTED")) {
    cmop->cmo_collars_asof_yymm = 0;
    reset_all_tranche_collars(cmop);
    return;
  }
  cm_not_yet(cmop, "COLLARS windows");
}

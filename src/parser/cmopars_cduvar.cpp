// The update file's closing record: its tolerated variance and the kind of
// check the update asks for.
#include "deal/cmoutil.h"
#include "parser/cmolex.h"
#include "parser/cmoread.h"

static const char *const cduqa_type_list[] = {"OK",     "AUTO",  "FLASH", "NOTIONAL", "COLLAT_SCALED",
                                              "NORULE", "EECOL", nullptr};

void cm_pars_cdu_variance(CMO *cmop) {
  cmop->cmo_cdu_variance = pars_dbl(cmop);
  const int kind = pars_ith_name_from_list2(cmop, cduqa_type_list, 0, 0, 2, -1);
  if (kind >= 0)
    cmop->cmo_cdu_auto = (char)kind;
  if (pars_maybe_word(cmop, "MAX_TRANCHE_PCT")) {
    // Read for its syntax; nothing of it is kept.
    char name[sizeof(TRANCHE::t_name)];
    cm_pars_Xtrname(cmop, name);
    pars_dbl(cmop);
  }
}

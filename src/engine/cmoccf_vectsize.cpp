// The error of a scenario that needs longer cash-flow vectors than the deal
// was loaded for.
#include "deal/cmoerr.h"
#include "engine/mbs.h"

void cmo_max_cf_vectsize_err(CMO *cmop, const char *check_msg, int no_max_cf_vectsize_ok, int check_val) {
  const int dflt = cmop->cmo_max_cf_vectsize > cmop->cmo_old_static_max_cf_vectsize
                       ? cmop->cmo_max_cf_vectsize
                       : cmop->cmo_old_static_max_cf_vectsize;
  cm_fatalf(cmop,
            "For deal %.200s, %.200s (%d) which exceeds the deal's default maximum (%d). This scenario can be run if "
            "you override the default maximum when loading the deal %s set it to at least %d or increase it by at "
            "least %d",
            cmop->cmo_dealname, check_msg, check_val, dflt,
            no_max_cf_vectsize_ok ? "with OCMO_NO_MAX_CF_VECTSIZE," : "", check_val, check_val - dflt);
}

// Runs with the collateral's activity assumptions switched off.
#include "deal/cmoiface.h"

void cmo_reset_assum_no_activity(CMO *cmop, MB *, char, SAVE_CFASSUM_NO_ACTIVITY *, MBWORK_SAVEM *) {
  cm_errdie(cmop, 0, nullptr, "not yet supported: no-activity runs", "", "");
}

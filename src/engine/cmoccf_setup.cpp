// Set-up of a collateral run.
#include "deal/cmoiface.h"

// Stands in for the run set-up of the collateral run until it is built: the
// remaining term the deal's collateral had at load.
int cmo_setup_collat_cf(CMO *cmop, int) {
  return cmop->cmo_start_remterm;
}

// The entry point of a distributed worker; this build has no distributed mode.
#include "api/ocmolib_int.h"

extern "C" void ocmo_worker(OCMO_WORKER_CONTROL *) {
  cm_errdie(nullptr, 0, nullptr, "ocmo_worker cannot be called in library compiled without MPI support", "", "");
}

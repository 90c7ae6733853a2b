// The agency-pool connection a caller may keep between loads.
#include "api/ocmolib_int.h"
#include "pooldata/dataconn.h"

extern "C" void ocmo_free_mbspool_cache(char **loc_cache) {
  if (!loc_cache || !*loc_cache)
    return;
  MPL *mplp = reinterpret_cast<MPL *>(*loc_cache);
  // The cache holds everything the connection made for the caller's loads.
  mplp->mpl_free_cached_ocmo = 1;
  mplp->mpl_free_additional_attributes = 1;
  pool_fini_conn(&mplp);
  *loc_cache = nullptr;
}

// Releasing a pool data connection with what it owns.
#include "deal/cmoutil.h"
#include "pooldata/dataconn.h"

int pool_fini_conn(MPL **mplp_ptr) {
  if (!mplp_ptr || !*mplp_ptr)
    return 0;
  MPL *mplp = *mplp_ptr;
  // Borrowed lists and records stay with their owners unless the flags say
  // the connection took them over.
  if (mplp->mpl_free_additional_attributes)
    cmo_free_loandata_list(nullptr, &mplp->mpl_additional_attributes);
  mplp->mpl_additional_attributes = nullptr;
  if (mplp->mpl_free_cached_ocmo)
    ocmo_free(&mplp->mpl_ocmo_mbspool_loop_cached_ocmop);
  mplp->mpl_ocmo_mbspool_loop_cached_ocmop = nullptr;
  orvelsys_free(mplp, sizeof *mplp, nullptr, nullptr);
  *mplp_ptr = nullptr;
  return 0;
}

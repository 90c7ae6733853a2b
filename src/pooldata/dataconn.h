/* The pool data connection: one record per connection to an agency's pool
   data files. */
#ifndef OCMO_POOLDATA_DATACONN_H
#define OCMO_POOLDATA_DATACONN_H

#include <type_traits>

#include "sys/portable.h"

typedef struct MPL MPL;

/* Maps a data-file name to the name to open; with loc_filep it also opens
   the file and stores the object there. NULL when the file is not there. */
typedef char *(*MPL_ALTPATH_FCN)(MPL *mplp, const char *fn, const char *mode, ORVELFILE **loc_filep);

/* The connection record. Only its file hook is here so far; the pool data
   reader adds the rest. */
struct MPL {
  void *mpl_altpath_userp;
  MPL_ALTPATH_FCN mpl_altpath_fcn;
};

static_assert(std::is_trivially_copyable_v<MPL>);

#endif /* OCMO_POOLDATA_DATACONN_H */

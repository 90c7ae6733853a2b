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

/* The connection record. Only its file hook and what it owns beyond its
   own buffers are here so far; the pool data reader adds the rest. */
struct MPL {
  void *mpl_altpath_userp;
  MPL_ALTPATH_FCN mpl_altpath_fcn;
  int mpl_free_cached_ocmo;                         /* 1: mpl_ocmo_mbspool_loop_cached_ocmop is owned here */
  struct OCMO *mpl_ocmo_mbspool_loop_cached_ocmop;  /* kept between calls of the agency pool loop */
  int mpl_free_additional_attributes;               /* 1: mpl_additional_attributes is owned here */
  struct LOANDATA *mpl_additional_attributes;       /* the pool's loan-data items */
};

static_assert(std::is_trivially_copyable_v<MPL>);

/* Frees the connection with what it owns and sets *mplp_ptr to null;
   nothing for a null address or connection. Always 0. */
int pool_fini_conn(MPL **mplp_ptr);

#endif /* OCMO_POOLDATA_DATACONN_H */

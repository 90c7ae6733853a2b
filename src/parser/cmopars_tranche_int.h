// Shared by the TRANCHE section, the block lines and the block-to-tranche
// set-up: checks made at a checking level and the guard of block keywords
// that later work reads.
#ifndef OCMO_PARSER_CMOPARS_TRANCHE_INT_H
#define OCMO_PARSER_CMOPARS_TRANCHE_INT_H

#include <cstdio>

#include "deal/cmoutil.h"

inline int cm_trpars_level(CMO *cmop) { return cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level; }

/* A check at level n (n above 0) is made only at that checking level or
   above; level 0 is always made and fatal. */
inline bool cm_trpars_checks_at(CMO *cmop, int n) { return n <= 0 || cm_trpars_level(cmop) >= n; }

inline void cm_trpars_raise(CMO *cmop, int level, const char *msg) {
  if (level <= 0)
    cm_errdie(cmop, 0, nullptr, msg, "", "");
  else if (cm_trpars_checks_at(cmop, level))
    cm_errdie_checking(cmop, level, msg);
}

template <class... A>
inline void cm_trpars_raisef(CMO *cmop, int level, const char *fmt, A... args) {
  if (level > 0 && !cm_trpars_checks_at(cmop, level))
    return;
  char msg[CMOERR_ERRBUFF_SIZE];
  snprintf(msg, sizeof msg, fmt, args...);
  cm_trpars_raise(cmop, level, msg);
}

inline const char *cm_trpars_dealname(CMO *cmop) { return cmop->cmo_dealname ? cmop->cmo_dealname : ""; }

/* The long name of a tranche for messages. */
inline const char *cm_trpars_trname(TRANCHE *trp) { return cm_longname(trp->t_name); }

/* Raises "not yet supported: <feature>". */
inline void cm_trpars_not_yet(CMO *cmop, const char *feature) {
  cm_trpars_raisef(cmop, 0, "not yet supported: %s", feature);
}

#endif

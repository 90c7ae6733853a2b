// Reading state of a deal file, lookups by number and defined variables.
#include <cstdio>
#include <cstring>

#include "deal/cmoutil.h"


PAYBLOCK *cmo_blockno_p(CMO *cmop, int blkno) {
  // Blocks numbered past the vector were linked after its last entry; the
  // vector itself is never indexed by the number.
  if (cmop->cmo_vblocks && cmop->cmo_n_vblocks > 0 && blkno >= cmop->cmo_n_vblocks)
    if (PAYBLOCK *last = cmop->cmo_vblocks[cmop->cmo_n_vblocks - 1])
      for (PAYBLOCK *b = last; b; b = b->pb_next)
        if (b->pb_blockno == blkno)
          return b;
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
    if (b->pb_blockno == blkno)
      return b;
  cm_errdieno(cmop, "CMO_BLOCKNO_P: vblocks==NULL, blk# not found", blkno);
  return nullptr;
}

TRANCHE *cmo_trancheno_p(CMO *cmop, int trno) {
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
    if (t->t_trancheno == trno)
      return t;
  cm_errdieno(cmop, "CMO_TRANCHENO_P: vtranches==NULL, trno not found", trno);
  return nullptr;
}

SCHED_ANCHOR *cmo_schedno_p(CMO *cmop, int schedno) {
  for (SCHED_ANCHOR *sa = cmop->cmo_schedules; sa; sa = sa->sa_next)
    if (sa->sa_schedno == schedno)
      return sa;
  cm_errdieno(cmop, "CMO_SCHEDNO_P: vsched==NULL, sched# not found", schedno);
  return nullptr;
}

int cm_sprintf_sched_name(char *buff, SCHED_ANCHOR *sap) {
  if (!sap->sa_name[0])
    return sprintf(buff, "%d", sap->sa_schedno);
  return sprintf(buff, "SCH\"%.250s\"", cm_longname(sap->sa_name));
}

int cm_has_definedvar(CMO *cmop, const char *name) {
  for (int i = 0; i < cmop->cmo_n_definedvars; i++) {
    const DEFINEDVAR *dv = &cmop->cmo_definedvars[i];
    if (dv->dv_active && dv->dv_name && strcmp(dv->dv_name, name) == 0)
      return 1;
  }
  return 0;
}

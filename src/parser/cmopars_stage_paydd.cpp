// Pay-day index sub-names of a block's stages.
#include <cstdio>

#include "deal/cmoutil.h"

static bool block_has_stages(const PAYBLOCK *blkp) {
  return blkp->pb_cdi_stages.pbs_next || blkp->pb_v_scen_stages || blkp->pb_hist_stagep;
}

char *cmo_get_indexsubname_pmt_cd(CMO *cmop, PAYBLOCK *blkp, long idx_need_date) {
  PAYBLOCK_STAGE *saved = nullptr;
  const bool staged = block_has_stages(blkp);
  if (staged) {
    saved = blkp->pb_cur_stagep;
    cmo_set_current_stagep(cmop, blkp, idx_need_date, 1);
  }
  int paydd;
  if (blkp->pb_pay_at_payrule_dates)
    paydd = cm_get_deal_paydd_date(cmop, idx_need_date);
  else
    paydd = (blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages)->pbs_paydd;
  snprintf(cmop->cmo_tmp_indexsubname, sizeof cmop->cmo_tmp_indexsubname, "%dCD", paydd);
  if (staged)
    cm_restore_stagep(cmop, blkp, saved);
  return cmop->cmo_tmp_indexsubname;
}

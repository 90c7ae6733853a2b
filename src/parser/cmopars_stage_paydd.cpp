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

static void free_text(CMO *cmop, char **loc) {
  if (*loc)
    orvelsys_free(*loc, 0, &cmop->cmo_orvelsys, nullptr);
  *loc = nullptr;
}

static const DCIPEXPD *explicit_date(const DEAL_CLOCK_INFO *dci, int i) {
  return reinterpret_cast<const DCIPEXPD *>(dci->dci_payrule_explicit_dates_strv->strv_str[i]);
}

static bool has_explicit_dates(const DEAL_CLOCK_INFO *dci) {
  return dci->dci_payrule_explicit_dates_strv && dci->dci_payrule_explicit_dates_strv->strv_n > 0;
}

void cmo_convert_indexsubname_pmt_cd(CMO *cmop, PAYBLOCK *blkp, PAYBLOCK_STAGE *stagep, char *) {
  char text[32];
  snprintf(text, sizeof text, "%dCD", stagep->pbs_paydd);
  stagep->pbs_use_indexsubname_pmt_cd = 1;
  if (blkp->pb_pay_at_payrule_dates) {
    // The list is built once, from the deal clocks known at the first call.
    if (cmop->cmo_n_deal_paydd == 0)
      for (const DEAL_CLOCK_INFO *dci = &cmop->cmo_deal_clock_info; dci; dci = dci->dci_next) {
        if (!has_explicit_dates(dci)) {
          cmo_add_int_to_vector(cmop, (int)(dci->dci_bond_first_paydate % 100), &cmop->cmo_v_deal_paydd,
                                &cmop->cmo_n_deal_paydd, 4);
          continue;
        }
        for (int i = 0; i < dci->dci_payrule_explicit_dates_strv->strv_n; i++)
          if (const DCIPEXPD *e = explicit_date(dci, i))
            cmo_add_int_to_vector(cmop, (int)(e->dcipexpd_date % 100), &cmop->cmo_v_deal_paydd,
                                  &cmop->cmo_n_deal_paydd, 4);
      }
    // Each pay day's subname is registered for the stage's index with the
    // index references of floating coupons.
    if (cmop->cmo_n_deal_paydd > 0 && stagep->pbs_coupon_index >= 0 && stagep->pbs_coupon_index != 9999)
      cm_errdie(cmop, 0, nullptr, "not yet supported: floating coupons", "", "");
    for (int i = 0; i < cmop->cmo_n_deal_paydd; i++)
      snprintf(text, sizeof text, "%dCD", cmop->cmo_v_deal_paydd[i]);
  }
  free_text(cmop, &stagep->pbs_coupon_indexsubname);
  stagep->pbs_coupon_indexsubname = orvelsys_cpymalloc(text, &cmop->cmo_orvelsys, nullptr);
}

void cm_finalize_one_block_nextstage_start_dates(CMO *cmop, PAYBLOCK *blkp) {
  for (PAYBLOCK_STAGE *st = blkp->pb_cdi_stages.pbs_next; st; st = st->pbs_next) {
    const long raw = st->pbs_raw_stage_start_date;
    if (raw == 0)
      continue;  // started by WHEN
    int paydd = cmop->cmo_deal_paydd;
    for (const DEAL_CLOCK_INFO *dci = &cmop->cmo_deal_clock_info; dci; dci = dci->dci_next) {
      if (!has_explicit_dates(dci))
        continue;
      for (int i = 0; i < dci->dci_payrule_explicit_dates_strv->strv_n; i++) {
        const DCIPEXPD *e = explicit_date(dci, i);
        if (!e)
          continue;
        if (modiff_yyyymmdd(e->dcipexpd_date, raw) > 0)
          break;
        paydd = (int)(e->dcipexpd_date % 100);
      }
    }
    // A stage written after its month's pay day starts with the next one.
    if (raw % 100 > paydd)
      st->pbs_stage_start_date = addmo_yyyymmdd(st->pbs_stage_start_date, 1);
  }
}

void cm_finalize_nextstage_start_dates(CMO *cmop) {
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
    if (block_has_stages(b))
      cm_finalize_one_block_nextstage_start_dates(cmop, b);
  for (IRR *irr = cmop->cmo_irr_list; irr; irr = irr->irr_next)
    if (block_has_stages(&irr->irr_pseudo_block))
      cm_finalize_one_block_nextstage_start_dates(cmop, &irr->irr_pseudo_block);
}

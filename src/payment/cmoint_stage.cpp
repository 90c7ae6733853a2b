// Block stages of a run: the history up to the latest update, the scenario
// chain that grows as dates pass and WHEN conditions trigger, its save and
// restore per period, and every block's stage, accrual days and
// interest-pay-when flag of the period.
#include "deal/cmoclock.h"
#include "deal/cmoerr.h"
#include "payment/cmoint.h"
#include "payment/cmosymbl.h"
#include "parser/cmolex.h"
#include "sys/datecalc.h"

namespace {

bool has_stages(const PAYBLOCK *blkp) {
  return blkp->pb_cdi_stages.pbs_next || blkp->pb_v_scen_stages || blkp->pb_hist_stagep;
}

long month_of(long yyyymmdd) { return yyyymmdd / 100; }

PAYBLOCK_STAGE *last_of(PAYBLOCK_STAGE *s) {
  while (s && s->pbs_next)
    s = s->pbs_next;
  return s;
}

// A new stage: a full copy of the stage before it, then what the deal-file
// stage states explicitly.
PAYBLOCK_STAGE *new_stage_after(CMO *cmop, PAYBLOCK *blkp, PAYBLOCK_STAGE *prev, PAYBLOCK_STAGE *cdi) {
  auto *s = (PAYBLOCK_STAGE *)orvelsys_sizemalloc_exact(sizeof(PAYBLOCK_STAGE), &cmop->cmo_orvelsys, nullptr);
  cmo_copy_block_stage(cmop, blkp, s, prev ? prev : cdi, 1);
  if (prev)
    cmo_copy_block_stage(cmop, blkp, s, cdi, 0);
  s->pbs_next = nullptr;
  s->pbs_prev = prev;
  s->pbs_drsf_pbaddlintrestp = nullptr;
  if (prev)
    prev->pbs_next = s;
  return s;
}

PAYBLOCK_STAGE **scen_chain(CMO *cmop, PAYBLOCK *blkp) {
  const int i = cmop->cmo_dskio_ith_scenario;
  if (!blkp->pb_v_scen_stages || i < 0 || i >= blkp->pb_n_scen_stages)
    cm_fatalf(cmop, "%s", "CM_SCEN_STAGES: no scenario stage list");
  return &blkp->pb_v_scen_stages[i];
}

}  // namespace

void cm_init_block_hist_stages(CMO *cmop, PAYBLOCK *blkp) {
  if (blkp->pb_hist_stagep)
    return;
  const long L = cm_cdu_date_to_deal_paydate(cmop, cmop->cmo_latest_cdu_date);
  PAYBLOCK_STAGE *last = nullptr;
  for (PAYBLOCK_STAGE *cdi = &blkp->pb_cdi_stages; cdi; cdi = cdi->pbs_next) {
    if (cdi->pbs_when_toptkn || cdi->pbs_type_drsf)
      continue;
    if (cdi != &blkp->pb_cdi_stages && month_of(cdi->pbs_stage_start_date) > month_of(L))
      break;
    PAYBLOCK_STAGE *s = new_stage_after(cmop, blkp, last, cdi);
    if (!last)
      blkp->pb_hist_stagep = s;
    else
      cm_setup_block_stage_anchor_per(cmop, blkp, s, last);
    cdi->pbs_cdi_condition_triggered_init = 1;
    last = s;
  }
}

void cm_add_block_hist_stage(CMO *cmop, PAYBLOCK *blkp, PAYBLOCK_STAGE *stagep) {
  const long month = month_of(stagep->pbs_stage_start_date);
  PAYBLOCK_STAGE *at = nullptr;
  for (PAYBLOCK_STAGE *h = blkp->pb_hist_stagep ? blkp->pb_hist_stagep->pbs_next : nullptr; h; h = h->pbs_next)
    if (month_of(h->pbs_stage_start_date) >= month) {
      at = h;
      break;
    }
  if (at) {
    // Linked in before it; later stages stay only with an explicit ANCHOR.
    PAYBLOCK_STAGE *prev = at->pbs_prev;
    prev->pbs_next = stagep;
    stagep->pbs_prev = prev;
    stagep->pbs_next = nullptr;
    PAYBLOCK_STAGE *tail = stagep;
    for (PAYBLOCK_STAGE *h = at; h;) {
      PAYBLOCK_STAGE *next = h->pbs_next;
      if (h->pbs_explicit_key[15]) {
        tail->pbs_next = h;
        h->pbs_prev = tail;
        h->pbs_next = nullptr;
        tail = h;
      } else {
        h->pbs_next = nullptr;
        cmo_free_stages_list(cmop, h);
      }
      h = next;
    }
  } else {
    PAYBLOCK_STAGE *last = last_of(blkp->pb_hist_stagep);
    last->pbs_next = stagep;
    stagep->pbs_prev = last;
    stagep->pbs_next = nullptr;
  }
  PAYBLOCK_STAGE *prev = stagep->pbs_prev;
  if (stagep->pbs_coupon_floor_exprdbl.exprdbl_dblval == 0 && !stagep->pbs_coupon_floor_exprdbl.exprdbl_toptkn)
    cm_cpy_exprdbl(cmop, &stagep->pbs_coupon_floor_exprdbl, &prev->pbs_coupon_floor_exprdbl);
  if (stagep->pbs_coupon_ceiling_exprdbl.exprdbl_dblval == 0 && !stagep->pbs_coupon_ceiling_exprdbl.exprdbl_toptkn)
    cm_cpy_exprdbl(cmop, &stagep->pbs_coupon_ceiling_exprdbl, &prev->pbs_coupon_ceiling_exprdbl);
  if (!stagep->pbs_firstpay) {
    if (month < month_of(prev->pbs_firstpay))
      stagep->pbs_firstpay =
          cm_curper_to_deal_paydate(cmop, stagep->pbs_paymos_anchor_per) / 100 * 100 + blkp->pb_cdi_stages.pbs_paydd;
    else
      stagep->pbs_firstpay = prev->pbs_firstpay;
  }
  if (stagep->pbs_paymos_anchor_per > 0)
    stagep->pbs_lastpay_prev_stage = stagep->pbs_paymos_anchor_per;
  else
    cm_setup_block_stage_anchor_per(cmop, blkp, stagep, prev);
  cmo_set_current_stagep(cmop, blkp, cmop->cmo_cur_paydate, 1);
}

void cm_maybe_add_block_addl_hist_stages(CMO *cmop, PAYBLOCK *blkp) {
  if (!has_stages(blkp))
    return;
  const long L = cm_cdu_date_to_deal_paydate(cmop, cmop->cmo_latest_cdu_date);
  const long N = blkp->pb_nxtpay;
  if (month_of(L) > month_of(N) || (month_of(L) == month_of(N) && cmop->cmo_nmonths_hist > 0))
    return;
  for (const PAYBLOCK_STAGE *s = &blkp->pb_cdi_stages; s; s = s->pbs_next)
    if (s->pbs_when_toptkn && s->pbs_cdi_condition_triggered_init == 0) {
      if ((unsigned char)blkp->pb_coupon_need_reeval != 255) {
        blkp->pb_coupon_need_reeval = 2;
        cmop->cmo_deal_requires_parsetime_cf_run = 2;
      }
      return;
    }
  for (PAYBLOCK_STAGE *cdi = blkp->pb_cdi_stages.pbs_next; cdi; cdi = cdi->pbs_next) {
    const long m = month_of(cdi->pbs_stage_start_date);
    if (m > month_of(N))
      break;
    if (cdi->pbs_when_toptkn || m <= month_of(L))
      continue;
    PAYBLOCK_STAGE *last = last_of(blkp->pb_hist_stagep);
    if (month_of(last->pbs_stage_start_date) >= m)
      continue;
    PAYBLOCK_STAGE *s = new_stage_after(cmop, blkp, last, cdi);
    cdi->pbs_cdi_condition_triggered_init = 2;
    cm_setup_block_stage_anchor_per(cmop, blkp, s, last);
  }
}

int cm_block_has_untriggered_when_stage(CMO *, PAYBLOCK *blkp) {
  for (const PAYBLOCK_STAGE *s = &blkp->pb_cdi_stages; s; s = s->pbs_next)
    if (s->pbs_when_toptkn && s->pbs_cdi_condition_triggered_init == 0)
      return 1;
  return 0;
}

void cm_init_block_scen_stages(CMO *cmop, PAYBLOCK *blkp) {
  if (!blkp->pb_v_scen_stages)
    return;
  PAYBLOCK_STAGE **chain = scen_chain(cmop, blkp);
  cmo_free_stages_list(cmop, *chain);
  *chain = nullptr;
  blkp->pb_last_scen_stagep = nullptr;
  if (!blkp->pb_hist_stagep)
    cm_fatalf(cmop, "%s", "CM_SCEN_STAGES: block without stage history");
  PAYBLOCK_STAGE *last = nullptr;
  for (PAYBLOCK_STAGE *h = blkp->pb_hist_stagep; h && h->pbs_cdi_condition_triggered != 3; h = h->pbs_next) {
    auto *s = (PAYBLOCK_STAGE *)orvelsys_sizemalloc_exact(sizeof(PAYBLOCK_STAGE), &cmop->cmo_orvelsys, nullptr);
    cmo_copy_block_stage(cmop, blkp, s, h, 1);
    s->pbs_next = nullptr;
    s->pbs_prev = last;
    s->pbs_drsf_pbaddlintrestp = nullptr;
    if (last)
      last->pbs_next = s;
    else
      *chain = s;
    last = s;
  }
  for (PAYBLOCK_STAGE *cdi = blkp->pb_cdi_stages.pbs_next; cdi; cdi = cdi->pbs_next)
    cdi->pbs_cdi_condition_triggered = cdi->pbs_cdi_condition_triggered_init;
}

void cm_add_block_scen_stage(CMO *cmop, PAYBLOCK *blkp) {
  PAYBLOCK_STAGE **chain = scen_chain(cmop, blkp);
  if (!*chain)
    cm_fatalf(cmop, "%s", "CM_SCEN_STAGES: empty scenario stage list");
  bool drs_triggered = false;
  for (PAYBLOCK_STAGE *cdi = blkp->pb_cdi_stages.pbs_next; cdi; cdi = cdi->pbs_next) {
    const bool drs = cdi->pbs_type_drsf != 0;
    if (cdi->pbs_cdi_condition_triggered) {
      drs_triggered = drs_triggered || drs;
      continue;
    }
    if (drs_triggered && !drs)
      continue;
    const bool triggers = cdi->pbs_when_toptkn
                              ? cm_eval_expr(cmop, cdi->pbs_when_toptkn) > 1e-5
                              : month_of(cmop->cmo_cur_paydate) >= month_of(cdi->pbs_stage_start_date);
    if (!triggers)
      continue;
    if (drs)
      cm_not_yet(cmop, "deal-reset stages");
    cdi->pbs_cdi_condition_triggered = 2;
    PAYBLOCK_STAGE *prev = last_of(*chain);
    PAYBLOCK_STAGE *s = new_stage_after(cmop, blkp, prev, cdi);
    s->pbs_stage_start_date = cmop->cmo_cur_paydate / 100 * 100 + 1;
    cm_setup_block_stage_anchor_per(cmop, blkp, s, prev);
    s->pbs_assoc_cdi_stagep = cdi;
  }
}

void cm_set_block_stages(CMO *cmop, PAYBLOCK *blkp, int save) {
  if (blkp->pb_v_scen_stages) {
    PAYBLOCK_STAGE **chain = scen_chain(cmop, blkp);
    if (save) {
      blkp->pb_last_scen_stagep = last_of(*chain);
      for (PAYBLOCK_STAGE *cdi = blkp->pb_cdi_stages.pbs_next; cdi; cdi = cdi->pbs_next)
        cdi->pbs_cdi_condition_triggered_saved = cdi->pbs_cdi_condition_triggered;
    } else if (PAYBLOCK_STAGE *keep = blkp->pb_last_scen_stagep) {
      cmo_free_stages_list(cmop, keep->pbs_next);
      keep->pbs_next = nullptr;
      for (PAYBLOCK_STAGE *cdi = blkp->pb_cdi_stages.pbs_next; cdi; cdi = cdi->pbs_next)
        cdi->pbs_cdi_condition_triggered = cdi->pbs_cdi_condition_triggered_saved;
      cmo_set_current_stagep(cmop, blkp, cmop->cmo_cur_paydate, 1);
    }
    cm_add_block_scen_stage(cmop, blkp);
  }
  cmo_set_current_stagep(cmop, blkp, cmop->cmo_cur_paydate, 0);
}

void cm_set_blocks_stages_and_intpay_when(CMO *cmop, int save) {
  if (!cmop->cmo_deal_has_block_stages && !cmop->cmo_deal_has_intpay_when)
    return;
  for (PAYBLOCK *blkp = cmop->cmo_blocks; blkp; blkp = blkp->pb_next) {
    if (has_stages(blkp))
      cm_set_block_stages(cmop, blkp, save);
    cmo_init_block_ndays_accrue_int(cmop, blkp, 1);
    if (blkp->pb_pay_when_toptkn)
      cm_init_one_block_intpay_when_flag(cmop, blkp);
  }
  for (IRR *irrp = cmop->cmo_irr_list; irrp; irrp = irrp->irr_next)
    if (has_stages(&irrp->irr_pseudo_block))
      cm_set_block_stages(cmop, &irrp->irr_pseudo_block, save);
}

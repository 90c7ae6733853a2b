// One evaluation of a tranche's statistics in the deal's calculation mode,
// the conventions it uses, and the auxiliary vectors and result details
// that a statistics call leaves for its caller.
#include <cstddef>
#include <cstdlib>

#include "analytics/bond.h"

namespace {

bool block_has_stages(const PAYBLOCK *b) {
  return b->pb_cdi_stages.pbs_next || b->pb_n_scen_stages > 0 || b->pb_v_scen_stages || b->pb_hist_stagep;
}

// The deal's forced statistics day count reads method 0 for one average-life
// evaluation; put back however the evaluation ends.
struct ForcedMethodGuard {
  DAYCOUNT *dc = nullptr;
  signed char saved = 0;
  ~ForcedMethodGuard() {
    if (dc)
      dc->dc_method = saved;
  }
};

}  // namespace

PAYBLOCK *cm_stats_tranche_blkp(CMO *cmop, TRANCHE *trp) {
  if (!trp || !trp->t_binfop)
    return nullptr;
  const int bn = trp->t_binfop->bpct_blockno;
  if (bn < 1 || bn > cmop->cmo_nblocks)
    return cm_block_errdieno(cmop, bn);
  return cmop->cmo_vblocks && bn < cmop->cmo_n_vblocks && cmop->cmo_vblocks[bn] ? cmop->cmo_vblocks[bn]
                                                                                : cmo_blockno_p(cmop, bn);
}

double *cm_setup_stats_calc_aux_vects(CMO *cmop, int aux_vect_type, int action) {
  if (aux_vect_type < 0 || aux_vect_type > 3)
    return nullptr;
  double *&v = cmop->cmot_aux_vectors[aux_vect_type];
  switch (action) {
    case 1:
      cmop->cmo_stats_calc_aux_vects[aux_vect_type] = 1;
      if (!v)
        v = (double *)orvelsys_sizemalloc_exact(CMO_STATS_VECT_CELLS * (int64_t)sizeof(double), &cmop->cmo_orvelsys,
                                                nullptr);
      return v;
    case 2:
      cmop->cmo_stats_calc_aux_vects[aux_vect_type] = 0;
      if (v)
        orvelsys_free(v, 0, &cmop->cmo_orvelsys, nullptr);
      v = nullptr;
      return nullptr;
    case 0:
      cmop->cmo_stats_calc_aux_vects[aux_vect_type] = 0;
      return nullptr;
    default:
      return nullptr;
  }
}

void cm_set_ocmot_result_detail(CMO *cmop, int itemno, int type, double value) {
  if (itemno < 0 || itemno > 3)
    return;
  cmop->cmo_ocmot_result_detail_info[itemno].ocmotdtl_type = type;
  cmop->cmo_ocmot_result_detail_info[itemno].ocmotdtl_value = value;
}

void cmo_stats_calendar_methods(CMO *cmop, MB * /*mbp*/, int *loc_daycount_method, BUSINESSDAY **loc_businessdayp,
                                int *loc_need_free_businessdayp) {
  *loc_need_free_businessdayp = 0;
  *loc_daycount_method = 0;
  const int trno = cmop->cmo_cur_trancheno;
  if (trno >= 0) {
    TRANCHE *trp = cm_trancheno_to_trp(cmop, trno);
    if (PAYBLOCK *blkp = cm_stats_tranche_blkp(cmop, trp)) {
      const DAYCOUNT *dc = blkp->pb_cdi_stages.pbs_intrate.ir_daycountp;
      *loc_daycount_method = block_has_stages(blkp) ? OCMO_DAYCOUNT_VECTOR : dc ? dc->dc_method : 0;
      *loc_businessdayp = blkp->pb_cdi_stages.pbs_businessdayp;
    }
  } else if (cmop->cmo_stats_force_businessday_method != -1) {
    const int forced = cmop->cmo_stats_force_businessday_method;
    if (forced > 0) {
      if (!*loc_businessdayp && trno == OCMO_TRANCHE_CF_OVERRIDE)
        cm_not_yet(cmop, "business centre of caller-given cash flows");
      if (*loc_businessdayp)
        (*loc_businessdayp)->bd_method = (signed char)forced;
    } else {
      *loc_businessdayp = nullptr;
    }
  }
  if (cmop->cmo_stats_force_daycount_method != -1)
    *loc_daycount_method = cmop->cmo_stats_force_daycount_method;
}

double cmo_stats_docalc(void *sysp, double inp_val) { return cmo_stats_docalc_per(sysp, inp_val, 0); }

double cmo_stats_docalc_per(void *sysp, double inp_val, int init_per) {
  auto *cmop = static_cast<CMO *>(sysp);
  MB *mbp = cm_thread_get_util_mbp(cmop);
  const int ncoups_remain = mbp->mb_ncoups - mbp->mb_curage;
  OCMO *ocmop = cmop->cmo_assoc_ocmop;
  const int freq =
      ocmop && ocmop->ocmo_stats_yld_freq > 0 && cmop->cmo_stats_docalc_caller ? ocmop->ocmo_stats_yld_freq : 2;
  const int trno = cmop->cmo_cur_trancheno;
  if (trno == CMO_STATS_FROM_STATSPARAM)
    cm_not_yet(cmop, "statistics from a STATSPARAM");

  TRANCHE *trp = nullptr;
  if (trno == OCMO_TRANCHE_CF_OVERRIDE) {
    for (int i = 0; i < cmop->cmo_ntranches && !trp; i++) {
      TRANCHE *t = cmop->cmo_vtranches ? cmop->cmo_vtranches[i] : nullptr;
      if (t && t->t_binfop && !t->t_is_resid)
        trp = t;
    }
  } else if (trno >= 0) {
    trp = cm_trancheno_to_trp(cmop, trno);
  }

  int daycount_method = 0, need_free = 0;
  BUSINESSDAY *businessdayp = nullptr;
  cmo_stats_calendar_methods(cmop, mbp, &daycount_method, &businessdayp, &need_free);
  const int mode = cmop->cmo_stats_docalc_mode;
  ForcedMethodGuard guard;
  const int caller_forced = ocmop ? ocmop->ocmo_stats_force_daycount_method : -1;
  if (mode == 4 && !(std::abs(caller_forced) & 0x40) &&
      (cmop->cmo_stats_force_daycount_method == -1 || caller_forced == -2)) {
    daycount_method = 0;
    if (DAYCOUNT *dc = cmop->cmo_stats_force_daycountp) {
      guard.dc = dc;
      guard.saved = dc->dc_method;
      dc->dc_method = 0;
    }
  }
  return cmo_stats_docalc_using_calendar(cmop, trp, mode, cmop->cmo_real_bond_settle_date, ncoups_remain,
                                         daycount_method, businessdayp, mbp->mb_vcashflow, mbp, inp_val, freq,
                                         ocmop ? ocmop->ocmot_days_till_nxtpay : 0, cmop->cmo_do_price_on_yldcrv,
                                         init_per);
}

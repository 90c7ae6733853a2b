// Runs part of a projection on its schedule alone: the activity counts of
// the assumptions in force are put aside, zeroed and given back, and the
// index forecasts are cut at the deal's need date and restored.
#include "deal/cmoclock.h"
#include "deal/cmoiface.h"
#include "deal/cmoindex.h"
#include "payment/cmosym.h"
#include "sys/datecalc.h"

namespace {

bool threads_active(const CMO *cmop) { return cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active; }

CMO *top_deal(CMO *cmop) { return cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop; }

// The deal's own assumptions: the top deal's per-deal copy, else its interface record's.
CFASSUM *deal_assumptions(CMO *cmop) {
  return cm_deal_cfassump(cmop);
}

CFASSUM *assumptions_in_force(CMO *cmop) {
  return cm_run_cfassump(cmop);
}

// Every count the switch handles, in one place: f is called with the
// assumption's count and the save record's slot.
template <class F>
void each_count(CMO *cmop, CFASSUM *c, SAVE_CFASSUM_NO_ACTIVITY *s, F &&f) {
  f(cmop->cmo_ndelinq_rates, s->savecfa_cmo_ndelinq_rates);
  if (!c)
    return;
  f(c->cfa_ratemod.cfaratemod_nrate, s->savecfa_ratemod_nrate);
  f(c->cfa_int_reduce_nrate, s->savecfa_int_reduce_nrate);
  f(c->cfa_cash_reduce_nfrac, s->savecfa_cash_reduce_nfrac);
  f(c->cfa_n_delinq_rates, s->savecfa_n_delinq_rates);
  f(c->cfa_n_delinq_recov_frac, s->savecfa_n_delinq_recov_frac);
  f(c->cfa_draw_n_rates, s->savecfa_draw_n_rates);
  f(c->cfa_non_performing_n_flags, s->savecfa_non_performing_n_flags);
  f(c->cfa_forb_recov.cfaforb_recov_nfrac, s->savecfa_forb_recov_nfrac);
  f(c->cfa_spserv_collect_nfrac, s->savecfa_spserv_collect_nfrac);
  for (int i = 0; i < CFASSUM_N_CFADJ; i++)
    f(c->cfa_v_cfadj[i].cfadj_nfrac, s->savecfa_cfadj_nfrac[i]);
}

void copy_counts(CMO *cmop, CFASSUM *c, SAVE_CFASSUM_NO_ACTIVITY *s) {
  each_count(cmop, c, s, [](int &count, int &slot) { slot = count; });
  s->savecfa_cmo_preptype = cmop->cmo_preptype;
}

/* ---- forecast trimming ---- */

bool referenced_by_deal_offset(const CMINDEX *cmip) {
  const int f = cmip->cmi_referenced_by_flag;
  return f == 4 || f == 16 || f == 20;
}

int &trim_slot(CINDEX_DFCAST &d, int for_pv_class) {
  return for_pv_class ? d.dcinf_trim_saved_pv_class_dv_n_vals : d.dcinf_trim_saved_dv_n_vals;
}

void set_limit(CINDEX_DFCAST &d, int limit, int for_pv_class) {
  trim_slot(d, for_pv_class) = d.dcinf_trimmed_dv_n_vals;
  d.dcinf_trimmed_dv_n_vals = limit;
}

// The limit of dated forecast values that reach date n.
int dated_limit(CMO *cmop, int indexno, long n, CINDEX_FCAST *f, CINDEX_DFCAST &d) {
  cm_get_index_from_hist_fcast_dates_vals(cmop, indexno, "NONAME", n, nullptr, f->cinf_dates_valsp, &d);
  int pos = d.dcinf_cur_dv_pos;
  if (pos <= 0 && !cmop->cmo_use_vindex0)
    pos = 1;
  int limit = pos + 1;
  if (f->cinf_dates_valsp && limit > f->cinf_dates_valsp->dv_n_vals)
    limit = f->cinf_dates_valsp->dv_n_vals;
  return limit;
}

void trim_index(CMO *cmop, int indexno, CMINDEX *cmip, int for_pv_class) {
  long n = cmop->cmo_idx_need_date;
  CINDEX_FCAST *f = cmip->cmi_index_fcastp;
  const CMO *top = top_deal(cmop);
  const bool callback = top->cmo_assoc_ocmop && top->cmo_assoc_ocmop->ocmo_1index_calc;
  int limit;
  if (f->cinf_index_fcast_method != 2 || callback) {
    int per = cm_deal_paydate_to_curper(cmop, n) - cmop->cmo_latest_idx_curper;
    if (referenced_by_deal_offset(cmip))
      per += cmop->cmo_deal_clock_info.dci_idx_deal_offset;
    if (per < 0)
      per = 0;
    if (per == 0 && !cmop->cmo_use_vindex0)
      per = 1;
    limit = per + 1;
  } else {
    if (referenced_by_deal_offset(cmip))
      n = addmo_yyyymmdd(n, cmop->cmo_deal_clock_info.dci_idx_deal_offset);
    if (n < cmop->cmo_first_index_forecast_date) {
      const long m = cm_curper_to_deal_paydate(cmop, cmop->cmo_latest_idx_curper);
      if (modiff_yyyymmdd(n, m) <= 0) {
        n = m / 100 * 100 + cmop->cmo_idx_need_date % 100;
        if (!cmop->cmo_use_vindex0)
          n = addmo_yyyymmdd(n, 1);
      }
    }
    limit = dated_limit(cmop, indexno, n, f, cmip->cmi_index_dfcast);
  }
  set_limit(cmip->cmi_index_dfcast, limit, for_pv_class);
  // Subname forecasts are always dated.
  for (CMIFCAST *s = cmip->cmi_cmifcastp; s; s = s->cmif_next)
    if (s->cmif_index_fcastp)
      set_limit(s->cmif_index_dfcast, dated_limit(cmop, indexno, n, s->cmif_index_fcastp, s->cmif_index_dfcast),
                for_pv_class);
}

void restore_index(CMINDEX *cmip, int for_pv_class) {
  CINDEX_DFCAST &d = cmip->cmi_index_dfcast;
  d.dcinf_trimmed_dv_n_vals = trim_slot(d, for_pv_class);
  for (CMIFCAST *s = cmip->cmi_cmifcastp; s; s = s->cmif_next)
    if (s->cmif_index_fcastp)
      s->cmif_index_dfcast.dcinf_trimmed_dv_n_vals = trim_slot(s->cmif_index_dfcast, for_pv_class);
}

}  // namespace

void cmo_copy_cfassum_no_activity(CMO *cmop, SAVE_CFASSUM_NO_ACTIVITY *save_cfassump) {
  copy_counts(cmop, assumptions_in_force(cmop), save_cfassump);
}

void cmo_reset_assum_no_activity(CMO *cmop, MB *mbp, char mode, SAVE_CFASSUM_NO_ACTIVITY *save_cfassump,
                                 MBWORK_SAVEM *save_mbassump) {
  // Bit 8: only the deal's own assumptions, never a worker thread's copy.
  if ((mode & 8) && threads_active(cmop))
    return;
  CFASSUM *c = assumptions_in_force(cmop);
  if ((mode & 8) && deal_assumptions(cmop) != c)
    return;
  if (mode & 1) {
    save_cfassump->savecfa_in_use_flag = 1;
    copy_counts(cmop, c, save_cfassump);
    if (mbp) {
      save_mbassump->savem_n_delinq_rates = mbp->mb_n_delinq_rates;
      save_mbassump->savem_n_delinq_recov_frac = mbp->mb_n_delinq_recov_frac;
      save_mbassump->savem_mb_preptype = mbp->mb_preptype;
    }
  }
  if (mode & 4) {
    SAVE_CFASSUM_NO_ACTIVITY unused{};
    each_count(cmop, c, &unused, [](int &count, int &) { count = 0; });
    cmop->cmo_preptype = 0;
    if (mbp) {
      mbp->mb_n_delinq_rates = 0;
      mbp->mb_n_delinq_recov_frac = 0;
      mbp->mb_preptype = 0;
    }
  }
  if (mode & 2) {
    each_count(cmop, c, save_cfassump, [](int &count, int &slot) { count = slot; });
    cmop->cmo_preptype = save_cfassump->savecfa_cmo_preptype;
    if (mbp) {
      mbp->mb_n_delinq_rates = save_mbassump->savem_n_delinq_rates;
      mbp->mb_n_delinq_recov_frac = save_mbassump->savem_n_delinq_recov_frac;
      mbp->mb_preptype = save_mbassump->savem_mb_preptype;
    }
    save_cfassump->savecfa_in_use_flag = 0;
  }
}

void cmo_trim_forecast_vects(CMO *cmop, int mode, int for_pv_class) {
  if (!cmop->cmo_vindex_info)
    return;
  for (int i = 0; i <= cmop->cmo_max_n_index_info; i++) {
    CMINDEX *cmip = cmop->cmo_vindex_info[i];
    if (!cmip || !cmip->cmi_referenced || !cmip->cmi_index_fcastp)
      continue;
    if (mode == 0)
      trim_index(cmop, i, cmip, for_pv_class);
    else
      restore_index(cmip, for_pv_class);
  }
}

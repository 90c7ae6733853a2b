// The value of an index on a date: proxies, transitions, initial values and
// the dated history and forecast schedules.
#include <cstring>

#include "deal/cmoclock.h"
#include "deal/cmoerr.h"
#include "deal/cmoindex.h"
#include "deal/cmoindex_int.h"
#include "formula/expr.h"
#include "parser/cmodefine.h"
#include "parser/cmopars_collat.h"

namespace {

using cmoindex_int::InProgress;
using cmoindex_int::index_name;

constexpr double kNotSet = -9999999;
constexpr double kNeverSet = -1007;
constexpr int kUnknownIndex = 25;

CMO *top_of(CMO *cmop) { return cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop; }

bool is_read_index(const CMINDEX *cmip) {
  return !cmip->cmi_derivedp ||
         (cmip->cmi_index_fcastp && cmip->cmi_index_fcastp->cinf_derived_index_forecast_directly);
}

bool same_month(long a, long b) { return a / 100 == b / 100; }

// The lookup context, the checking level and the forecast subname are the
// caller's again on every way out.
struct LookupScope {
  CMO *cmop;
  CMOERR *errp;
  long need_date;
  int need_curper, level;
  char *fcast_subname = nullptr;
  explicit LookupScope(CMO *c)
      : cmop(c), errp(cm_get_cur_cmoerrp(c)), need_date(c->cmo_idx_need_date), need_curper(c->cmo_idx_need_curper),
        level(errp->cmoerr_error_checking_level) {}
  ~LookupScope() {
    if (fcast_subname)
      orvelsys_free(fcast_subname, 0, &cmop->cmo_orvelsys, nullptr);
    errp->cmoerr_error_checking_level = level;
    cmop->cmo_idx_need_date = need_date;
    cmop->cmo_idx_need_curper = need_curper;
  }
  LookupScope(const LookupScope &) = delete;
  LookupScope &operator=(const LookupScope &) = delete;
};

// While a proxy index is read for a block, the block takes the proxy's
// derived-period settings.
struct BlockDerivedSwap {
  PAYBLOCK *blkp;
  int mode;
  INDEX_DERIVED_PERIOD *periodp;
  BlockDerivedSwap(PAYBLOCK *b, const CINDEX_PROXY *px) : blkp(b) {
    if (!blkp)
      return;
    mode = blkp->pb_coupon_index_derived_mode;
    periodp = blkp->pb_coupon_index_derived_periodp;
    blkp->pb_coupon_index_derived_mode = px->proxy_index_derived_mode;
    blkp->pb_coupon_index_derived_periodp = px->proxy_index_derived_periodp;
  }
  ~BlockDerivedSwap() {
    if (!blkp)
      return;
    blkp->pb_coupon_index_derived_mode = mode;
    blkp->pb_coupon_index_derived_periodp = periodp;
  }
  BlockDerivedSwap(const BlockDerivedSwap &) = delete;
  BlockDerivedSwap &operator=(const BlockDerivedSwap &) = delete;
};

CINDEX_FCAST *index_fcast(CMINDEX *cmip) { return cmip->cmi_index_fcastp; }

}  // namespace

double cm_get_init_index_val(CMO *, CMINDEX *cmip, const char *index_subname) {
  if (index_subname && *index_subname)
    for (CMIHIST *h = cmip->cmi_cmihistp; h; h = h->cmih_next)
      if (!strcmp(h->cmih_subname, index_subname))
        return h->cmih_init_index != kNeverSet ? h->cmih_init_index : cmip->cmi_init_index;
  return cmip->cmi_init_index;
}

double cm_get_default_index_val(CMO *cmop, CMINDEX *cmip, int indextype, const char *index_subname) {
  if (cmop->cmo_where_is_mommy) {
    CMO *top = top_of(cmop);
    CMINDEX *ref = cmip;
    if (top->cmo_use_initial_index == 1)
      ref = indextype >= 0 && indextype <= top->cmo_max_n_index_info && top->cmo_vindex_info
                ? top->cmo_vindex_info[indextype]
                : nullptr;
    if (ref) {
      const double v = cm_get_init_index_val(cmop, ref, index_subname);
      if (v != kNeverSet)
        return v;
    }
  }
  const double v = cm_get_init_index_val(cmop, cmip, index_subname);
  return v != kNeverSet ? v : 5.0;
}

double cm_get_index_val3(CMO *cmop, int indextype, char *index_subname, char *trname, PAYBLOCK *blkp, int lag,
                         BLK_COUPON_CALC_PARAM *blk_coupon_calc_paramp) {
  LookupScope scope(cmop);
  if (global_eval_expr_all_branches)
    scope.errp->cmoerr_error_checking_level = 0;
  CMINDEX *cmip = cm_index_no_to_cmip(cmop, indextype);
  InProgress mark(cmop, cmip, indextype);
  const bool read = is_read_index(cmip);
  CMO *top = top_of(cmop);

  CINDEX_FCAST *fcast = index_fcast(cmip);
  CINDEX_DFCAST *cursor = &cmip->cmi_index_dfcast;
  const bool has_vector = fcast && fcast->cinf_dates_valsp && fcast->cinf_dates_valsp->dv_n_vals > 0;
  bool vector = has_vector;

  // Subname forecasts.
  if (top->cmo_assoc_ocmop && top->cmo_assoc_ocmop->ocmo_1index_calc)
    cm_not_yet(cmop, "index calculation callback");
  if (cmip->cmi_cmifcastp && !cmip->cmi_source_derived_from && read) {
    const char *built = nullptr;
    char by_tranche[2 * CMI_SUBNAME_LEN + 2];
    if ((cmop->cmo_index_forecast_resolution & 2) && trname) {
      snprintf(by_tranche, sizeof by_tranche, "%s:%s", cmop->cmo_dealname ? cmop->cmo_dealname : "", trname);
      built = by_tranche;
    } else if (index_subname) {
      built = index_subname;
    } else {
      const CMIFCAST *generic = nullptr;
      for (const CMIFCAST *f = cmip->cmi_cmifcastp; f && !generic; f = f->cmif_next)
        if (f->cmif_is_generic_subname)
          generic = f;
      built = (generic ? generic : cmip->cmi_cmifcastp)->cmif_subname;
    }
    scope.fcast_subname = orvelsys_cpymalloc(built, &cmop->cmo_orvelsys, nullptr);
    CMIFCAST *slot = nullptr;
    if (blkp && (cmip->cmi_fcast_subname_mode & 2))
      slot = cm_subname_to_cmifcast(cmop, indextype, "**TRANCHES");
    if (!slot)
      slot = cm_subname_to_cmifcast(cmop, indextype, scope.fcast_subname);
    if (slot && slot->cmif_index_fcastp && slot->cmif_index_fcastp->cinf_dates_valsp &&
        slot->cmif_index_fcastp->cinf_dates_valsp->dv_n_vals > 0) {
      fcast = slot->cmif_index_fcastp;
      cursor = &slot->cmif_index_dfcast;
      vector = true;
    }
  }

  auto finish = [&](double v) {
    if (v != kNotSet)
      return v;
    if (cm_checking(cmop, 10))
      cm_checkf(cmop, 10, "CM_GET_INDEX_VAL: For deal %.200s needed %.100s for %ld, but value not set.",
                cmop->cmo_dealname ? cmop->cmo_dealname : "", index_name(cmop, indextype),
                cm_curper_to_deal_paydate(cmop, cmop->cmo_idx_need_curper));
    return 5.0;
  };

  // Anchor reset.
  if (blk_coupon_calc_paramp && blk_coupon_calc_paramp->blkc_anchor_reset_date > 0) {
    const long next_determ =
        cmo_get_index_determ_date(cmop, cmip, fcast, index_subname, cmop->cmo_idx_need_curper + 1);
    if (blk_coupon_calc_paramp->blkc_anchor_reset_date < next_determ) {
      cmop->cmo_idx_need_curper--;
      cmop->cmo_idx_need_date = cm_curper_to_deal_paydate(cmop, cmop->cmo_idx_need_curper);
    }
  }
  int need_per = cmop->cmo_idx_need_curper;

  if (read && cmip->cmi_derivedp && cmip->cmi_derivedp->derived_method != 2)
    cm_not_yet(cmop, "derived indices");

  if (lag > 8798) {
    if (cmop->cmo_idx_need_date_for_explicit_index_lag > 0) {
      cmop->cmo_idx_need_date = cmop->cmo_idx_need_date_for_explicit_index_lag;
      need_per = -999;
    }
    lag -= 10000;
  }
  if (need_per == -999) {
    if (cmop->cmo_idx_need_date > 0 && cmop->cmo_latest_idx_date > 0) {
      need_per = cm_deal_paydate_to_curper(cmop, cmop->cmo_idx_need_date);
    } else {
      if (cm_checking(cmop, 1))
        cm_checkf(cmop, 1, "%s", "CM_GET_INDEX_VAL: idx_need_date or latest_idx_date = 0 ");
      need_per = cmop->cmo_latest_idx_curper;
    }
  }
  need_per -= lag;
  cmop->cmo_idx_need_curper = need_per;
  int ith_mo = need_per - cmop->cmo_latest_idx_curper;

  if (blkp && blkp->pb_cur_stagep && blkp->pb_cur_stagep->pbs_use_indexsubname_pmt_cd && index_subname &&
      !cmip->cmi_is_indtrans_to_date)
    index_subname = cmo_get_indexsubname_pmt_cd(cmop, blkp, cm_curper_to_deal_paydate(cmop, need_per));

  long need_date = cmop->cmo_idx_need_date;
  if (lag != 0)
    need_date = addmo_yyyymmdd(need_date, -lag);

  // Proxy.
  if (CINDEX_PROXY *px = cmip->cmi_proxyp; px && (!fcast || fcast->cinf_use_proxy)) {
    double v = 0;
    if (px->proxy_indextype != -999) {
      if (px->proxy_index_derived_blkp) {
        v = cm_get_index_val3(cmop, px->proxy_indextype, index_subname, nullptr, px->proxy_index_derived_blkp, lag,
                              nullptr);
      } else {
        BlockDerivedSwap swap(blkp, px);
        v = cm_get_index_val3(cmop, px->proxy_indextype, index_subname, nullptr, blkp, lag, nullptr);
      }
    }
    return finish(v + px->proxy_spread);
  }

  // Transition.
  if (cmip->cmi_transitionp && !cmop->cmo_running_1pool_cf) {
    if (CINDEX_TRANSITION *t = cmo_find_index_transitionp(cmop, cmip, index_subname);
        t && cmop->cmo_cur_paydate >= t->indtrans_transition_date) {
      CMINDEX *to = cm_index_no_to_cmip(cmop, t->indtrans_to_indextype);
      if (to->cmi_referenced) {
        char *sub = t->indtrans_to_subname ? t->indtrans_to_subname : index_subname;
        return finish(cm_get_index_val3(cmop, t->indtrans_to_indextype, sub, nullptr, blkp, lag, nullptr) +
                      t->indtrans_csa);
      }
    }
  }

  if (!cmop->cmo_curper_anchor_date)
    return finish(cm_get_default_index_val(cmop, cmip, indextype, index_subname));
  if (!vector && ith_mo > 1)
    ith_mo = 1;

  // Initial index.
  const bool skip = (cmip->cmi_newly_set_index || cmop->cmo_use_vindex0) && !cmop->cmo_running_cfs_when_parsing && vector;
  const bool wanted = top->cmo_use_initial_index == 1 ||
                      (cmop->cmo_use_initial_index == 2 && blkp && blkp->pb_cdi_coupon == 0) ||
                      cmop->cmo_latest_idx_date == 0;
  if (!skip && wanted) {
    CMO *ref_deal = cmop;
    CMINDEX *ref = cmip;
    if (cmop->cmo_where_is_mommy && top->cmo_use_initial_index == 1) {
      ref_deal = top;
      ref = indextype <= top->cmo_max_n_index_info && top->cmo_vindex_info ? top->cmo_vindex_info[indextype] : nullptr;
    }
    bool stands_in = false;
    if ((ith_mo <= 1 || cmop->cmo_bond_firstpay_period > 1 || ref_deal->cmo_bond_firstpay_period > 1 ||
         ref_deal->cmo_startindexper < ref_deal->cmo_startper) &&
        cmop->cmo_latest_idx_date != 0) {
      long determ = cmop->cmo_idx_need_date;
      const PAYBLOCK_STAGE *stage = blkp ? blkp->pb_cur_stagep : nullptr;
      if (stage && stage->pbs_firstpay_period == cmop->cmo_curper) {
        const long first = stage->pbs_firstpay > 0 ? stage->pbs_firstpay : blkp->pb_cdi_stages.pbs_firstpay;
        if (same_month(first, blkp->pb_dated))
          determ = addmo_yyyymmdd(first, -1);
      } else if (!blkp && cmop->cmo_curper == cmop->cmo_bond_firstpay_period &&
                 cmop->cmo_bond_first_coupon_determ_date &&
                 same_month(cmop->cmo_bond_first_coupon_determ_date, cmop->cmo_deal_clock_info.dci_bond_first_paydate)) {
        determ = addmo_yyyymmdd(cmop->cmo_deal_clock_info.dci_bond_first_paydate, -1);
      }
      const int offset = cmop->cmo_deal_clock_info.dci_idx_deal_offset;
      if (offset != 1 && determ == scope.need_date)
        determ = addmo_yyyymmdd(determ, offset - 1);
      if (blkp && ref && ref->cmi_bond_first_coupon_determ_date && (!blkp->pb_creation_date || cmop->cmo_where_is_mommy)) {
        stands_in = modiff_yyyymmdd(determ, ref->cmi_bond_first_coupon_determ_date) - lag <= 0;
      } else if (determ != 0) {
        stands_in = modiff_yyyymmdd(determ, cm_curper_to_deal_paydate(ref_deal, 0)) - lag <= 0;
        if (stands_in && cmop->cmo_running_arm_index_calc &&
            modiff_yyyymmdd(determ, ref_deal->cmo_deal_settle_date) - lag > 0)
          stands_in = false;
      }
      if (!stands_in && ((!vector && read) || ith_mo <= 0))
        stands_in = need_date < cmop->cmo_idx_startdate && need_per <= 0 && cmop->cmo_internal_idx_info && ref &&
                    ref->cmi_n_init_index > 0;
    }
    if (stands_in) {
      const bool computed = !read;
      if (computed &&
          ((blkp && blkp->pb_cur_stagep && cmop->cmo_curper > blkp->pb_cur_stagep->pbs_firstpay_period) ||
           (cmop->cmo_eval_expr_index_derived_period_blkp &&
            cmop->cmo_eval_expr_index_derived_period_blkp->pb_cur_stagep &&
            cmop->cmo_curper > cmop->cmo_eval_expr_index_derived_period_blkp->pb_cur_stagep->pbs_firstpay_period) ||
           (!blkp && cmop->cmo_curper > cmop->cmo_bond_firstpay_period) || cmop->cmo_use_vindex0 ||
           (cmop->cmo_poolsym_pip && cmop->cmo_poolsym_armp)))
        stands_in = false;
      if (cmop->cmo_running_get_index_val_for_addl_int_reset && cmop->cmo_deal_settle_date < need_date)
        stands_in = false;
      if (cmip->cmi_source_derived_from && ith_mo > 0)
        stands_in = false;
    }
    if (stands_in || cmop->cmo_latest_idx_date == 0) {
      if (cmop->cmo_where_is_mommy && (!ref || ref->cmi_n_init_index == 0) && cmip->cmi_n_init_index > 0 &&
          (same_month(top->cmo_bond_first_coupon_determ_date, cmop->cmo_bond_first_coupon_determ_date) ||
           (same_month(top->cmo_bond_first_coupon_determ_date, top->cmo_deal_first_paydate) &&
            same_month(top->cmo_bond_first_coupon_determ_date, addmo_yyyymmdd(cmop->cmo_bond_first_coupon_determ_date, 1)))))
        ref = cmip;
      if (ref && ref->cmi_n_init_index > 0) {
        const double v = cm_get_init_index_val(top, ref, index_subname);
        return finish(v != kNeverSet ? v : cm_get_default_index_val(cmop, cmip, indextype, index_subname));
      }
      if (cmop->cmo_latest_idx_date == 0)
        return finish(cm_get_default_index_val(cmop, cmip, indextype, index_subname));
    }
  }

  return finish(
      cm_get_index_val_with_schedule(cmop, cmip, fcast, cursor, need_date, indextype, index_subname, trname, blkp, lag));
}

/* ---- schedules ---- */

BUSINESSDAY *cm_set_default_index_determination_bd_offset(CMO *cmop) {
  BUSINESSDAY *b = orvelsys_alloc_n<BUSINESSDAY>(1, &cmop->cmo_orvelsys);
  b->bd_method = 7;
  b->bd_count = -2;
  b->bd_centerp = cm_setup_bdcenter_TS(cm_get_cur_cmoenvp(cmop), cmop, "\nDEAL_BDC\n", 1);
  return b;
}

double cm_get_index_from_hist_fcast_dates_vals(CMO *cmop, int indextype, const char *index_subname,
                                               long index_need_date, DATES_VALS *hist, DATES_VALS *fcast,
                                               CINDEX_DFCAST *dfcastp) {
  bool in_fcast = dfcastp ? dfcastp->dcinf_cur_dv_fcast_flag : true;
  int pos = dfcastp ? dfcastp->dcinf_cur_dv_pos : 0;
  int used = dfcastp ? dfcastp->dcinf_fcast_val_used : 0;
  if (!hist || hist->dv_n_vals <= 0)
    hist = nullptr;
  if (!fcast || fcast->dv_n_vals <= 0)
    fcast = nullptr;
  auto store = [&] {
    if (dfcastp) {
      dfcastp->dcinf_cur_dv_fcast_flag = in_fcast;
      dfcastp->dcinf_cur_dv_pos = pos;
      dfcastp->dcinf_fcast_val_used = used;
    }
  };
  DATES_VALS *series = nullptr;
  if (in_fcast) {
    if (!fcast || (hist && hist->dv_v_dates[hist->dv_n_vals - 1] >= index_need_date)) {
      in_fcast = false;
      series = hist;
      pos = hist ? hist->dv_n_vals - 1 : 0;
    } else {
      series = fcast;
    }
  } else if (!hist) {
    in_fcast = true;
    series = fcast;
    pos = 0;
  } else {
    series = hist;
  }
  CMINDEX *cmip = cm_index_no_to_cmip(cmop, indextype);
  if (!series) {
    store();
    return cm_get_default_index_val(cmop, cmip, indextype, index_subname);
  }
  pos = pos < 0 ? 0 : pos >= series->dv_n_vals ? series->dv_n_vals - 1 : pos;
  const long *d = series->dv_v_dates;
  if (d[pos] <= index_need_date) {
    while (pos + 1 < series->dv_n_vals && d[pos + 1] <= index_need_date)
      pos++;
    if (!in_fcast && pos == series->dv_n_vals - 1 && d[pos] != index_need_date && fcast) {
      in_fcast = true;
      series = fcast;
      d = series->dv_v_dates;
      pos = 0;
      while (pos + 1 < series->dv_n_vals && d[pos + 1] <= index_need_date)
        pos++;
    }
  } else {
    int p = pos;
    while (p >= 0 && d[p] > index_need_date)
      p--;
    // Before the first entry: the first value of either series.
    pos = p < 0 ? 0 : p;
  }
  double v = series->dv_v_vals[pos];
  if (in_fcast)
    used = 1;
  else if (v < -1000) {
    v = hist->dv_v_vals[hist->dv_n_vals - 1];
    if (v < -1000)
      v = cm_get_default_index_val(cmop, cmip, indextype, index_subname);
  }
  store();
  return v;
}

void cm_check_idx_errors(CMO *cmop, CMINDEX *cmip, DATES_VALS *hist, long idx_need_date, int indextype,
                         const char *index_subname) {
  if (!cm_checking(cmop, 10))
    return;
  CMOENV *e = cm_get_cur_cmoenvp(cmop);
  const long end = hist && hist->dv_n_vals > 0 ? hist->dv_v_dates[hist->dv_n_vals - 1] : 0;
  if (!cmop->cmo_pars_fn || cmop->cmo_parsing_what == 4 || (e && e->cmoenv_user_1period_info_mode) ||
      cmop->cmo_nmonths_hist < 0)
    return;
  const bool past_end = end && modiff_yyyymmdd(idx_need_date, end) > 1 &&
                        idx_need_date / 100 <= cmop->cmo_current_cdu_date / 100 &&
                        ((!cmip->cmi_newly_set_index && !cmop->cmo_use_vindex0) || cmop->cmo_running_cfs_when_parsing);
  if (!(idx_need_date < cmop->cmo_idx_startdate || past_end))
    return;
  const char *deal = cmop->cmo_dealname ? cmop->cmo_dealname : "";
  const char *name = index_name(cmop, indextype);
  char sub[240] = "";
  if (cmop->cmo_pars_idx_fn && cmop->cmo_use_idx_hist == 999) {
    CMO *top = top_of(cmop);
    if (!cmop->cmo_where_is_mommy || !top->cmo_matriarch_at_pricing) {
      if (index_subname)
        snprintf(sub, sizeof sub, "(\"%.200s\")", index_subname);
      cm_checkf(cmop, 10, "For deal %.200s needed %.100s%s for %ld. IDX file %.200s is not filled properly ", deal, name,
                sub, idx_need_date, cmop->cmo_pars_idx_fn);
    } else if (cmip->cmi_referenced != 0 && cmip->cmi_referenced != 3 && !cmip->cmi_err_msg) {
      char msg[2001];
      snprintf(msg, sizeof msg, "For deal %.200s not all needed indexes are filled in IDX file %.200s.", deal,
               cmop->cmo_pars_idx_fn);
      cmip->cmi_err_msg = orvelsys_cpymalloc(msg, &cmop->cmo_orvelsys, nullptr);
    }
    return;
  }
  const INDEXIDL *idl = e && e->cmoenv_vindex_datas && indextype < e->cmoenv_max_n_index_name
                            ? e->cmoenv_vindex_datas[indextype]
                            : nullptr;
  if (cmop->cmo_internal_idx_info && (cmop->cmo_internal_idx_info != 2 || (cmop->cmo_idx_startdate && !cmop->cmo_where_is_mommy)) &&
      cmop->cmo_use_idx_hist == 999 && indextype != kUnknownIndex && cmop->cmo_idx_startdate &&
      (cmop->cmo_internal_idx_info_since == 0 || cmop->cmo_current_cdu_date == cmop->cmo_latest_cdu_date) && idl &&
      idl->indexidl_known_history_since > 0 && idx_need_date >= idl->indexidl_known_history_since) {
    if (index_subname)
      snprintf(sub, sizeof sub, "(\"%.200s\") ", index_subname);
    cm_checkf(cmop, 10, "For deal %.200s needed %.100s %sfor %ld. INTERNAL_IDX_INFO in CDU file for %04d is not filled properly ",
              deal, name, sub, idx_need_date, conv_yyyymmdd_to_yymm(cmop->cmo_current_cdu_date));
  }
}

// A missing history value at the need date.
static void report_bad_history_value(CMO *cmop, CMINDEX *cmip, int indextype, const char *sub, double value,
                                     long need_date) {
  const int bits = cmip->cmi_referenced_by_flag;
  const int level = (bits == 4 || bits == 0x10 || bits == 0x14) && cm_is_legacy_us_treas_index(cmop, indextype) ? 999 : 12;
  CMOENV *e = cm_get_cur_cmoenvp(cmop);
  if (!cm_checking(cmop, level) || (e && e->cmoenv_user_1period_info_mode) ||
      (cmop->cmo_dbginfop && cmop->cmo_dbginfop->dbg_on))
    return;
  CMO *top = top_of(cmop);
  const char *deal = cmop->cmo_dealname ? cmop->cmo_dealname : "";
  const char *name = index_name(cmop, indextype);
  if (cmop->cmo_mode == 0 || cmop->cmo_mode == 5 || (cmop->cmo_where_is_mommy && top->cmo_matriarch_at_pricing)) {
    cm_checkf(cmop, level,
              "Deal %.200s: for DEAL_NEW mode IDX file is not filled properly. Need INITIAL INDEX %.100s in topmost "
              "deal %.200s",
              deal, name, top->cmo_dealname ? top->cmo_dealname : "");
    return;
  }
  if (!cmop->cmo_internal_idx_info) {
    cm_checkf(cmop, level, " Bad value of %.100s read from IDX file: %f for deal %.200s for %ld ", name, value, deal,
              need_date);
    return;
  }
  const INDEXIDL *idl = e && e->cmoenv_vindex_datas && indextype < e->cmoenv_max_n_index_name
                            ? e->cmoenv_vindex_datas[indextype]
                            : nullptr;
  if (cmop->cmo_idx_startdate &&
      (cmop->cmo_internal_idx_info_since == 0 || cmop->cmo_current_cdu_date == cmop->cmo_latest_cdu_date) && idl &&
      idl->indexidl_known_history_since > 0 && idl->indexidl_known_history_since <= need_date &&
      !cmip->cmi_has_daily_idx && cmop->cmo_latest_cdu_date > 20080200) {
    char subpart[240] = "";
    if (sub)
      snprintf(subpart, sizeof subpart, "(\"%.200s\")", sub);
    cm_checkf(cmop, level, " No value of %.100s%s provided in INTERNAL_IDX_INFO in %4.4d CDU file for deal %.200s for %ld",
              name, subpart, conv_yyyymmdd_to_yymm(cmop->cmo_latest_cdu_date), deal, need_date);
  }
}

double cm_get_index_val_with_schedule(CMO *cmop, CMINDEX *cmip, CINDEX_FCAST *cindex_fcastp,
                                      CINDEX_DFCAST *cindex_dfcastp, long index_need_date, int indextype,
                                      char *index_subname, char *trname, PAYBLOCK *blkp, int lag) {
  (void)trname;
  (void)lag;
  long unadjusted = index_need_date;
  const bool read = is_read_index(cmip);
  const bool outside_parse =
      cmop->cmo_parsing_what != 7 && (!cmop->cmo_pars_fn || cmop->cmo_parsing_what == 4);
  if (cindex_fcastp && cindex_fcastp->cinf_index_determ_date_method == 0 && outside_parse && read && index_subname &&
      *index_subname) {
    CMIHIST *h = cmip->cmi_cmihistp;
    while (h && strcmp(h->cmih_subname, index_subname))
      h = h->cmih_next;
    if (h) {
      if (h->cmih_explicit_subname && h->cmih_explicit_determ_dd) {
        index_need_date = index_need_date / 100 * 100 + h->cmih_determ_dd;
        unadjusted = index_need_date;
      }
      if (h->cmih_determ_adj_businessdayp)
        index_need_date = cmo_adjust_bday(cmop, index_need_date, h->cmih_determ_adj_businessdayp, nullptr, nullptr, nullptr, 0);
      if (!h->cmih_cur_determ_offset_businessdayp && !cmop->cmo_poolsym_pip)
        h->cmih_cur_determ_offset_businessdayp = cm_set_default_index_determination_bd_offset(cmop);
      if (h->cmih_cur_determ_offset_businessdayp &&
          (h->cmih_cur_determ_offset_businessdayp == h->cmih_parsed_determ_offset_businessdayp || !cmop->cmo_poolsym_pip))
        index_need_date =
            cmo_adjust_bday(cmop, index_need_date, h->cmih_cur_determ_offset_businessdayp, nullptr, nullptr, nullptr, 0);
    }
  }

  DATES_VALS *hist = nullptr;
  CMIHIST *hrec = cm_subname_to_cmihist(cmop, indextype, index_subname);
  if (hrec) {
    if (hrec->cmih_need_warn)
      if (CMIHIST *generic = cm_subname_to_cmihist(cmop, indextype, nullptr))
        hrec = generic;
    hist = hrec->cmih_dates_valsp;
    if (!hist && cmop->cmo_internal_idx_info)
      cm_not_yet(cmop, "internal index information");
    if (cm_checking(cmop, 10) && cmop->cmo_idx_need_date >= index_need_date && !cmip->cmi_derivedp &&
        !cmip->cmi_source_derived_from && !(cmip->cmi_sofr_avg_flag & 3))
      cm_check_idx_errors(cmop, cmip, hist, index_need_date, indextype, index_subname);
  }

  DATES_VALS *fseries = cindex_fcastp ? cindex_fcastp->cinf_dates_valsp : nullptr;
  if (fseries && !hist && cmop->cmo_deal_paid_down_cdu_date && cmop->cmo_deal_paid_down_cdu_date < cmop->cmo_latest_cdu_date)
    fseries = nullptr;
  // A trimmed forecast counts as shorter for this one lookup.
  struct Trim {
    DATES_VALS *s;
    int n;
    ~Trim() {
      if (s)
        s->dv_n_vals = n;
    }
  } trim{nullptr, 0};
  if (fseries && cindex_dfcastp && cindex_dfcastp->dcinf_trimmed_dv_n_vals > 0) {
    trim = {fseries, fseries->dv_n_vals};
    fseries->dv_n_vals = cindex_dfcastp->dcinf_trimmed_dv_n_vals;
  }
  if (fseries && (cmop->cmo_use_vindex0 || cmop->cmo_running_get_treas_rate))
    hist = nullptr;

  if (!read || cmip->cmi_derivedp)
    cm_not_yet(cmop, "derived indices");

  double v;
  if (index_need_date == unadjusted)
    v = cm_get_index_from_hist_fcast_dates_vals(cmop, indextype, index_subname, index_need_date, hist, fseries,
                                                cindex_dfcastp);
  else if (hist && hist->dv_n_vals > 0 && hist->dv_v_dates[hist->dv_n_vals - 1] >= unadjusted)
    v = cm_get_index_from_hist_fcast_dates_vals(cmop, indextype, index_subname, unadjusted, hist, nullptr,
                                                cindex_dfcastp);
  else
    v = cm_get_index_from_hist_fcast_dates_vals(cmop, indextype, index_subname, index_need_date, nullptr, fseries,
                                                cindex_dfcastp);
  const bool from_hist = hist && (!cindex_dfcastp || !cindex_dfcastp->dcinf_cur_dv_fcast_flag);
  if (from_hist && cindex_dfcastp) {
    const double raw = hist->dv_v_vals[cindex_dfcastp->dcinf_cur_dv_pos];
    // The dated lookup already stood in for a missing value; it is reported.
    if (raw < -1000)
      report_bad_history_value(cmop, cmip, indextype, index_subname, raw, index_need_date);
    else if (PAYBLOCK *b = cmop->cmo_idx_blkp) {
      const long last = hist->dv_v_dates[hist->dv_n_vals - 1];
      b->pb_idxdate = (last < index_need_date ? last : index_need_date) / 100 * 100 + 1;
      b->pb_index_curval = v;
    }
    if (cmop->cmo_ioverridep)
      cm_not_yet(cmop, "index overrides");
  }
  (void)blkp;
  return v;
}

int cm_is_legacy_us_treas_index(CMO *cmop, int indextype) {
  if (indextype == 5 || indextype == 7 || indextype == 11)
    return 1;
  CMOENV *e = cm_get_cur_cmoenvp(cmop);
  if (indextype > cmop->cmo_max_n_index_info && e && indextype < e->cmoenv_max_n_index_name)
    cm_fill_deal_extended_index_info(cmop);
  if (indextype < 0 || indextype > cmop->cmo_max_n_index_info || !cmop->cmo_vindex_info ||
      !cmop->cmo_vindex_info[indextype])
    return 0;
  const char *name = cmop->cmo_vindex_info[indextype]->cmi_name;
  return name && !strcmp(name, "CMT_20YR");
}

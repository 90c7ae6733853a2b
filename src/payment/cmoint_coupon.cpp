// Block coupons: the stage in force, index value with its lag and limits,
// margins, update-file and initial index values, the reset calendar, and the
// coupon's own caps and floors.
#include <algorithm>
#include <cstdio>

#include "deal/cmoclock.h"
#include "deal/cmoerr.h"
#include "deal/cmoindex.h"
#include "parser/cmolex.h"
#include "payment/cmoint.h"
#include "payment/cmorules.h"
#include "payment/cmosymbl.h"
#include "sys/datecalc.h"

namespace {

bool has_stages(const PAYBLOCK *blkp) {
  return blkp->pb_cdi_stages.pbs_next || blkp->pb_v_scen_stages || blkp->pb_hist_stagep;
}

PAYBLOCK_STAGE *cur_stage(PAYBLOCK *blkp) {
  return blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
}

// The deal's index need dates, put back on every way out.
struct NeedDates {
  CMO *cmop;
  long need_date, explicit_lag_date;
  explicit NeedDates(CMO *c)
      : cmop(c), need_date(c->cmo_idx_need_date), explicit_lag_date(c->cmo_idx_need_date_for_explicit_index_lag) {}
  ~NeedDates() {
    cmop->cmo_idx_need_date = need_date;
    cmop->cmo_idx_need_date_for_explicit_index_lag = explicit_lag_date;
  }
  NeedDates(const NeedDates &) = delete;
  NeedDates &operator=(const NeedDates &) = delete;
};

// The stage in force at the current pay date, for a block with stages and
// an unlocked stage; the stage before comes back on every way out.
struct StageInForce {
  CmStageGuard guard;
  StageInForce(CMO *cmop, PAYBLOCK *blkp, bool select) : guard(cmop, blkp) {
    if (select && has_stages(blkp))
      cmo_set_current_stagep(cmop, blkp, cmop->cmo_cur_paydate, 1);
  }
};

// Parse-time evaluations keep their value in the constant.
bool caches_parse_value(CMO *cmop) {
  return cmop->cmo_parsing_what == 7 || (cmop->cmo_pars_fn && cmop->cmo_parsing_what != 4) ||
         cmop->cmo_running_cfs_when_parsing;
}

// A limit above 10000000 names a deal schedule by its excess.
double schedule_value(CMO *cmop, double ref) {
  SCHED_ANCHOR *sap = cm_deal_schedule(cmop, (int)(ref - 10000000));
  return sap ? cm_schedule_val(cmop, sap, cmop->cmo_cur_paydate, 0) : 0;
}

double limit_value(CMO *cmop, double v) { return v > 10000000 ? schedule_value(cmop, v) : v; }

double exprdbl_value(CMO *cmop, PAYBLOCK *blkp, EXPRDBL *e, int for_known_coupon) {
  if (!e->exprdbl_toptkn)
    return limit_value(cmop, e->exprdbl_dblval);
  const double v = cm_eval_blk_exprdbl(cmop, blkp, e, for_known_coupon);
  if (caches_parse_value(cmop))
    e->exprdbl_dblval = v;
  return v;
}

// The index value that a floating coupon reads.
double block_index_val(CMO *cmop, int indexno, const char *subname, const char *trname, PAYBLOCK *blkp, int lag,
                       BLK_COUPON_CALC_PARAM *paramp) {
  return cm_get_index_val3(cmop, indexno, const_cast<char *>(subname), const_cast<char *>(trname), blkp, lag, paramp);
}

// Interpolating between two tenors of the same length has no answer.
void check_initval_tenors(CMO *cmop, PAYBLOCK *blkp, const PB_INDEX_INITVAL *iv) {
  const INDEX_TENOR *t = iv->pbindexinit_v_tenors;
  if (iv->pbindexinit_type == 2 && t[1].indextenor_indexno != 25 && t[2].indextenor_indexno != 25 &&
      t[1].indextenor_tenor_ndays == t[2].indextenor_tenor_ndays)
    cm_fatalf(cmop, "For deal %.200s block %s COUPON_INDEX_INITVAL interpolates between two tenors of %d days",
              cmop->cmo_dealname, dbgname_from_blkp(cmop, blkp), t[1].indextenor_tenor_ndays);
}

double indexed_coupon(CMO *cmop, PAYBLOCK *blkp, PAYBLOCK_STAGE *st, const char *trname, int for_known_coupon,
                      BLK_COUPON_CALC_PARAM *paramp) {
  double V = 0;
  if (st->pbs_coupon_index != 9999 && paramp && paramp->blkc_coupon_index_initvalp)
    check_initval_tenors(cmop, blkp, paramp->blkc_coupon_index_initvalp);
  if (st->pbs_coupon_index != 9999) {
    int lag = st->pbs_coupon_explicit_index_lag == -999 ? 0 : st->pbs_coupon_explicit_index_lag - 1;
    if (st->pbs_coupon_explicit_index_lag != -999 && cmop->cmo_deal_has_define_index_derived) {
      const int i = st->pbs_coupon_index;
      if ((i < 0 || i > cmop->cmo_max_n_index_info) &&
          cm_get_cur_cmoenvp(cmop)->cmoenv_max_n_index_name > cmop->cmo_max_n_index_info)
        cm_not_yet(cmop, "extended index information");
      CMINDEX *cmip = i >= 0 && i <= cmop->cmo_max_n_index_info && cmop->cmo_vindex_info ? cmop->cmo_vindex_info[i]
                                                                                         : nullptr;
      if (cmip && cmip->cmi_derivedp) {
        lag = st->pbs_coupon_explicit_index_lag;
        if (lag > 10000 && blkp->pb_init_coupon_uses_flt_expr && blkp->pb_coupon_index_derived_mode != 4000 &&
            blkp->pb_coupon_index_derived_mode != 5000)
          cm_fatalf(cmop,
                    "For deal %.200s block %s uses INDEX_DERIVED  %s with accrual period lag %d requires explicit AT "
                    "rate",
                    cmop->cmo_dealname, dbgname_from_blkp(cmop, blkp), cmip->cmi_name, lag - 10000);
      }
    }
    V = block_index_val(cmop, st->pbs_coupon_index, st->pbs_coupon_indexsubname, trname, blkp, lag, paramp);
    if (paramp && paramp->blkc_coupon_index_initvalp) {
      const PB_INDEX_INITVAL *iv = paramp->blkc_coupon_index_initvalp;
      if (iv->pbindexinit_type == 1) {
        V = iv->pbindexinit_value;
      } else if (iv->pbindexinit_type == 2) {
        const INDEX_TENOR *t = iv->pbindexinit_v_tenors;
        if (t[1].indextenor_indexno == 25) {
          V = block_index_val(cmop, t[2].indextenor_indexno, t[2].indextenor_subname, trname, blkp, lag, paramp);
        } else if (t[2].indextenor_indexno == 25) {
          V = block_index_val(cmop, t[1].indextenor_indexno, t[1].indextenor_subname, trname, blkp, lag, paramp);
        } else {
          const double V1 =
              block_index_val(cmop, t[1].indextenor_indexno, t[1].indextenor_subname, trname, blkp, lag, paramp);
          const double V2 =
              block_index_val(cmop, t[2].indextenor_indexno, t[2].indextenor_subname, trname, blkp, lag, paramp);
          const int T0 = t[0].indextenor_tenor_ndays, T1 = t[1].indextenor_tenor_ndays, T2 = t[2].indextenor_tenor_ndays;
          V = ((double)(T2 - T0) * V1 + (double)(T0 - T1) * V2) / (T2 - T1);
        }
      }
    }
    const double C = limit_value(cmop, st->pbs_coupon_index_ceiling);
    if (C != 0 && V > C)
      V = C;
    const double F = st->pbs_coupon_index_floor;
    if (F != 0 && F > V)
      V = F;
  }
  double margin;
  if (st->pbs_coupon_margin_exprdbl.exprdbl_toptkn) {
    margin = cm_eval_blk_exprdbl(cmop, blkp, &st->pbs_coupon_margin_exprdbl, for_known_coupon);
    if (caches_parse_value(cmop))
      st->pbs_coupon_margin_exprdbl.exprdbl_dblval = margin;
  } else {
    margin = limit_value(cmop, st->pbs_coupon_margin_exprdbl.exprdbl_dblval);
  }
  return st->pbs_coupon_multiplier * V + margin;
}

}  // namespace

void cm_set_blk_idx_need_dates(CMO *cmop, PAYBLOCK *blkp) {
  const PAYBLOCK_STAGE &first = blkp->pb_cdi_stages;
  const long D = cmop->cmo_cur_paydate / 100 * 100 + first.pbs_paydd;
  if (cmop->cmo_max_paymos > 1 || D <= first.pbs_firstpay || cmop->cmo_max_accrstart_offsets > 1 ||
      cmop->cmo_use_index_fcast_explicit_dates)
    cmop->cmo_idx_need_date = cm_blk_paydate_to_idx_need_date(cmop, blkp, D, 1, 0);
  if (cmop->cmo_has_explicit_index_lag && cmop->cmo_max_paymos > 1) {
    const long N = cmo_blk_paydate_to_int_paydate(cmop, blkp, cmop->cmo_cur_paydate, 1);
    cmop->cmo_idx_need_date_for_explicit_index_lag =
        cm_blk_paydate_to_idx_need_date(cmop, blkp, N / 100 * 100 + first.pbs_paydd, 0, 1);
  }
}

int cm_blk_resets_at(CMO *cmop, PAYBLOCK *blkp, int p) {
  if (blkp->pb_has_var_freq) {
    if (cm_is_block_nominal_pay_per(cmop, blkp, p))
      return 1;
  } else if (p >= blkp->pb_anchor_intreset_period) {
    if (blkp->pb_intresetmos <= 1 || (p - blkp->pb_anchor_intreset_period) % blkp->pb_intresetmos == 0)
      return 1;
  } else {
    for (int i = 0; i < blkp->pb_n_first_intreset_pers; i++)
      if (blkp->pb_v_first_intreset_pers[i] == p)
        return 1;
  }
  if (blkp->pb_pay_when_toptkn && cm_force_curper_eval_expr(cmop, p, blkp->pb_pay_when_toptkn) > 1e-5)
    return 1;
  if (cmop->cmo_deal_paid_down_date &&
      (cmop->cmo_deal_paid_down_date == 99999999 || cm_curper_to_deal_paydate(cmop, p) >= cmop->cmo_deal_paid_down_date))
    return 1;
  if (p == cmop->cmo_current_deal_terminate_curper)
    return 1;
  return p == cmop->cmo_deal_terminal_curper && (cmop->cmo_treat_deal_terminal_curper_as & 2) ? 1 : 0;
}

double cm_get_coupon_val_lock_stage(CMO *cmop, PAYBLOCK *blkp, int for_known_coupon, int lock_stage,
                                    BLK_COUPON_CALC_PARAM *paramp) {
  char *trname = nullptr;
  if (cmop->cmo_index_forecast_resolution & 2)
    if (TRANCHE *trp = trp_from_blockno(cmop, blkp->pb_blockno, 0, nullptr))
      trname = trp->t_name;
  StageInForce in_force(cmop, blkp, !lock_stage);
  PAYBLOCK_STAGE *st = cur_stage(blkp);
  char *formula = paramp && paramp->blkc_coupon_formula_toptkn ? paramp->blkc_coupon_formula_toptkn
                                                               : st->pbs_coupon_formula_toptkn;
  if (st->pbs_coupon_type == 1)
    return st->pbs_coupon_fix_rate;
  if (formula) {
    if (cmop->cmo_collatper == 0 && cmop->cmo_cdu_active && blkp->pb_cdu_coupon > 0) {
      const long need = cmop->cmo_idx_need_curper != -999 ? cm_curper_to_deal_paydate(cmop, cmop->cmo_idx_need_curper)
                                                          : cmop->cmo_idx_need_date;
      if (need / 100 * 100 + 1 == blkp->pb_cdu_idx_date)
        return blkp->pb_cdu_coupon;
    }
    return cm_eval_block_formula2(cmop, blkp, formula, for_known_coupon, paramp);
  }
  if (st->pbs_coupon_index < 0)
    return blkp->pb_coupon;
  return indexed_coupon(cmop, blkp, st, trname, for_known_coupon, paramp);
}

double cm_get_coupon_val_adj_idx_date2(CMO *cmop, PAYBLOCK *blkp, int apply_capflrs, long idx_reset_date,
                                       int lock_stage, BLK_COUPON_CALC_PARAM *paramp) {
  NeedDates saved(cmop);
  struct NeedCurper {
    CMO *cmop;
    ~NeedCurper() { cmop->cmo_idx_need_curper = -999; }
  } need_curper{cmop};
  cm_set_blk_idx_need_dates(cmop, blkp);
  cmop->cmo_idx_need_curper = cm_blk_curdate_to_idx_need_curper(cmop, blkp);
  double coupon;
  if (idx_reset_date > 0) {
    cmop->cmo_idx_need_curper = cm_deal_paydate_to_curper(cmop, idx_reset_date);
    cmop->cmo_idx_need_date = cm_curper_to_deal_paydate(cmop, cmop->cmo_idx_need_curper);
    BLK_COUPON_CALC_PARAM local{};
    BLK_COUPON_CALC_PARAM *p = paramp ? paramp : &local;
    struct Anchor {
      BLK_COUPON_CALC_PARAM *p;
      long saved;
      ~Anchor() { p->blkc_anchor_reset_date = saved; }
    } anchor{p, p->blkc_anchor_reset_date};
    p->blkc_anchor_reset_date = idx_reset_date;
    coupon = cm_get_coupon_val_lock_stage(cmop, blkp, 0, lock_stage, p);
  } else {
    coupon = cm_get_coupon_val_lock_stage(cmop, blkp, 0, lock_stage, paramp);
  }
  if (apply_capflrs)
    coupon = cm_proceed_caps(cmop, blkp, blkp->pb_curcoupon, coupon, 0, lock_stage);
  return coupon;
}

double cm_get_block_coupon_per(CMO *cmop, PAYBLOCK *blkp, int per, BLK_COUPON_CALC_PARAM *paramp) {
  struct Saved {
    CMO *cmop;
    long need_date, paydate;
    ~Saved() {
      cmop->cmo_idx_need_date = need_date;
      cmop->cmo_cur_paydate = paydate;
    }
  } saved{cmop, cmop->cmo_idx_need_date, cmop->cmo_cur_paydate};
  const DEAL_CLOCK_INFO &dci = cmop->cmo_deal_clock_info;
  cmop->cmo_idx_need_date = addmo_yyyymmdd(cmop->cmo_curper_anchor_date, per - dci.dci_idx_deal_offset);
  long paydate = addmo_yyyymmdd(cmop->cmo_curper_anchor_date, per);
  if (dci.dci_next || dci.dci_payrule_explicit_dates_strv)
    paydate = paydate / 100 * 100 + cm_get_deal_paydd(cmop, per);
  cmop->cmo_cur_paydate = paydate;
  const double coupon = cm_get_coupon_val_lock_stage(cmop, blkp, 1, 0, paramp);
  return cm_proceed_caps(cmop, blkp, blkp->pb_prevcoupon, coupon, 1, 0);
}

namespace {

double regular_known_coupon(CMO *cmop, PAYBLOCK *blkp, long paydate, BLK_COUPON_CALC_PARAM *paramp) {
  struct Saved {
    CMO *cmop;
    long paydate;
    int curper;
    ~Saved() {
      cmop->cmo_cur_paydate = paydate;
      cmop->cmo_curper = curper;
    }
  } saved{cmop, cmop->cmo_cur_paydate, cmop->cmo_curper};
  cmop->cmo_cur_paydate = paydate;
  cmop->cmo_curper = cm_deal_paydate_to_curper(cmop, paydate);
  const double coupon = cm_get_coupon_val_lock_stage(cmop, blkp, 1, 0, paramp);
  return cm_proceed_caps(cmop, blkp, blkp->pb_coupon, coupon, 1, 0);
}

bool initval_applies_at_dated(const PAYBLOCK *blkp) {
  const PB_INDEX_INITVAL *iv = blkp->pb_coupon_index_initvalp;
  return iv && (iv->pbindexinit_reset_date == 0 || iv->pbindexinit_reset_date == blkp->pb_dated);
}

bool caps_need_history(PAYBLOCK *blkp, long paydate) {
  if (!blkp->pb_capflr)
    return false;
  if (blkp->pb_need_prevcoupon)
    return true;
  if (blkp->pb_capflr[0].capflr_date > paydate)
    return false;
  if (blkp->pb_ncapflrs >= 2) {
    int handle_reset = 0;
    get_capper(blkp, paydate, &handle_reset);
    return handle_reset != 0;
  }
  return blkp->pb_capflr[0].capflr_reset > 0;
}

}  // namespace

double cm_get_block_known_coupon(CMO *cmop, PAYBLOCK *blkp, long blk_cur_paydate) {
  if (!blkp->pb_is_floater || cmop->cmo_is_mbspool)
    return blkp->pb_coupon;
  BLK_COUPON_CALC_PARAM initval{};
  BLK_COUPON_CALC_PARAM *paramp = nullptr;
  const PAYBLOCK_STAGE &first = blkp->pb_cdi_stages;
  if (first.pbs_firstpay >= blk_cur_paydate) {
    if (!blkp->pb_init_coupon_uses_flt_expr)
      return blkp->pb_cdi_coupon;
    if (initval_applies_at_dated(blkp)) {
      initval.blkc_coupon_index_initvalp = blkp->pb_coupon_index_initvalp;
      paramp = &initval;
    }
  }
  if ((cmop->cmo_mode == 0 || cmop->cmo_mode == 5 || cmop->cmo_bond_settle_date < cmop->cmo_deal_settle_date) &&
      !cmop->cmo_deal_requires_parsetime_cf_run)
    return blkp->pb_coupon;
  if (blkp->pb_has_var_freq) {
    if (blk_cur_paydate < first.pbs_firstpay && !blkp->pb_init_coupon_uses_flt_expr)
      return blkp->pb_cdi_coupon;
    return regular_known_coupon(cmop, blkp, blk_cur_paydate, paramp);
  }
  const PAYBLOCK_STAGE *st = cur_stage(blkp);
  const int per = modiff_yyyymmdd(cmop->cmo_idx_need_date, cmop->cmo_curper_anchor_date) +
                  cmop->cmo_deal_clock_info.dci_idx_deal_offset;
  double coupon = blkp->pb_coupon;
  int start;
  if (caps_need_history(blkp, blk_cur_paydate)) {
    start = 1;
  } else if (blkp->pb_intresetmos != st->pbs_paymos || blkp->pb_intresetoffset != 0 ||
             blkp->pb_n_first_intreset_pers > 0) {
    const int dated_per = cm_deal_paydate_to_curper(cmop, blkp->pb_dated);
    int r = per;
    while (r > 0 && !cm_blk_resets_at(cmop, blkp, r + st->pbs_paymos) && r != dated_per)
      r--;
    start = r;
  } else {
    return regular_known_coupon(cmop, blkp, blk_cur_paydate, paramp);
  }
  if (blkp->pb_cdu_coupon > 0 && blkp->pb_cdu_idx_date > 0 && modiff_yyyymmdd(cmop->cmo_idx_need_date, blkp->pb_cdu_idx_date) >= 0) {
    coupon = blkp->pb_cdu_coupon;
    start = modiff_yyyymmdd(blkp->pb_cdu_idx_date, cmop->cmo_curper_anchor_date) + 1;
    if (cmop->cmo_idx_blkp)
      blkp->pb_idxdate = blkp->pb_cdu_idx_date;
  }
  blkp->pb_prevcoupon = coupon;
  const int dated_per = cm_deal_paydate_to_curper(cmop, blkp->pb_dated);
  for (int r = start; r <= per; r++) {
    const bool flt = blkp->pb_init_coupon_uses_flt_expr;
    if ((r == 0 && flt) || cm_blk_resets_at(cmop, blkp, r + st->pbs_paymos) || (flt && r == dated_per)) {
      coupon = cm_get_block_coupon_per(cmop, blkp, r, paramp);
      blkp->pb_prevcoupon = coupon;
    }
  }
  blkp->pb_start_prevcoupon = blkp->pb_prevcoupon;
  return coupon;
}

int cm_get_blk_has_drsf_stage(PAYBLOCK *blkp, int drsf_type) {
  for (const PAYBLOCK_STAGE *s = blkp->pb_cdi_stages.pbs_next; s; s = s->pbs_next)
    if (s->pbs_type_drsf & drsf_type)
      return 1;
  return 0;
}

double cmo_get_block_coupon(CMO *cmop, PAYBLOCK *blkp, int calc_for_nonpay_month) {
  if (!blkp->pb_is_floater)
    return blkp->pb_coupon;
  StageInForce in_force(cmop, blkp, true);
  PAYBLOCK_STAGE *st = cur_stage(blkp);
  int drsf = 0;
  PB_ADDL_INT_RESET_INFO *resetp = cm_get_pbaddlintrestp(cmop, blkp, &drsf, 1);
  if (!drsf)
    resetp = blkp->pb_addl_int_reset_info;
  bool resets = cm_blk_resets_at(cmop, blkp, cmop->cmo_curper) != 0;
  if (blkp->pb_is_floater == 2 && !drsf && resetp) {
    if (resetp->pbaddlintrest_curper != cmop->cmo_curper)
      cm_count_block_ndays_accrue_int(cmop, blkp, cmop->cmo_cur_paydate,
                                      cm_rate_daycount_method(cmop, blkp->pb_cur_intratep, cmop->cmo_curper),
                                      blkp->pb_cur_businessdayp, 3);
    resets = resetp->pbaddlintrest_work_list != nullptr;
  }
  const bool first_period = cmop->cmo_curper <= st->pbs_firstpay_period;
  double coupon;
  if (drsf) {
    PBADDLRESET_WORK *W = resetp->pbaddlintrest_work_list;
    coupon = -1e20;
    double previous = -1e20;
    if (first_period) {
      if (!blkp->pb_init_coupon_uses_flt_expr)
        previous = blkp->pb_cdi_coupon;
    } else if (!resets && !calc_for_nonpay_month) {
      coupon = previous = blkp->pb_curcoupon;
    }
    W->pbaddlresetw_prev_coupon = previous;
    if (drsf & 8)
      coupon = W->pbaddlresetw_prev_coupon;
    if (coupon == -1e20) {
      if (W->pbaddlresetw_prev_coupon == -1e20) {
        CmStageGuard back(cmop, blkp);
        if (st->pbs_prev)
          cm_restore_stagep(cmop, blkp, st->pbs_prev);
        W->pbaddlresetw_prev_coupon = cm_get_coupon_val_adj_idx_date2(cmop, blkp, 1, 0, 1, nullptr);
      }
      coupon = cm_get_coupon_val_adj_idx_date2(cmop, blkp, 1, 0, 1, nullptr);
    }
  } else {
    if (first_period && blkp->pb_is_floater != 2 && !blkp->pb_init_coupon_uses_flt_expr &&
        (!has_stages(blkp) || !cm_get_blk_has_drsf_stage(blkp, 4)))
      return blkp->pb_cdi_coupon;
    if ((!first_period || blkp->pb_is_floater == 2) && !resets && !calc_for_nonpay_month)
      return blkp->pb_curcoupon;
    if (blkp->pb_is_floater == 2 && resetp) {
      const double kept = blkp->pb_curcoupon;
      struct Back {
        PAYBLOCK *b;
        double kept;
        CMO *cmop;
        ~Back() {
          b->pb_curcoupon = kept;
          cmop->cmo_running_get_index_val_for_addl_int_reset = 0;
        }
      } back{blkp, kept, cmop};
      for (PBADDLRESET_WORK *W = resetp->pbaddlintrest_work_list; W; W = W->pbaddlresetw_next) {
        W->pbaddlresetw_prev_coupon = blkp->pb_curcoupon;
        BLK_COUPON_CALC_PARAM p{};
        BLK_COUPON_CALC_PARAM *pp = nullptr;
        if (const PB_INDEX_INITVAL *iv = blkp->pb_coupon_index_initvalp) {
          long d = iv->pbindexinit_reset_date;
          BUSINESSDAY *bdp = resetp->pbaddlintrest_businessdayp;
          if (bdp && bdp->bd_method > 0)
            d = cmo_adjust_bday(cmop, d, bdp, nullptr, nullptr, nullptr, 0);
          if (W->pbaddlresetw_reset_date == d) {
            p.blkc_coupon_index_initvalp = blkp->pb_coupon_index_initvalp;
            pp = &p;
          }
        }
        cmop->cmo_running_get_index_val_for_addl_int_reset = 1;
        blkp->pb_curcoupon = cm_get_coupon_val_adj_idx_date2(cmop, blkp, 1, W->pbaddlresetw_reset_date, 1, pp);
        cmop->cmo_running_get_index_val_for_addl_int_reset = 0;
        if (blkp->pb_need_prevcoupon && !calc_for_nonpay_month)
          blkp->pb_prevcoupon = blkp->pb_curcoupon;
      }
      coupon = blkp->pb_curcoupon;
    } else if (first_period && initval_applies_at_dated(blkp)) {
      BLK_COUPON_CALC_PARAM p{};
      p.blkc_coupon_index_initvalp = blkp->pb_coupon_index_initvalp;
      coupon = cm_get_coupon_val_adj_idx_date2(cmop, blkp, 1, 0, 1, &p);
    } else {
      coupon = cm_get_coupon_val_adj_idx_date2(cmop, blkp, 1, 0, 1, nullptr);
    }
  }
  if (blkp->pb_need_prevcoupon) {
    if (!calc_for_nonpay_month)
      blkp->pb_prevcoupon = coupon;
    else if (blkp->pb_is_floater != 2 && (first_period || resets))
      blkp->pb_prevcoupon = coupon;
  }
  return coupon;
}

/* ---- the coupon's own limits ---- */

int get_capper(PAYBLOCK *blkp, long curdate, int *ptr_handle_capflr_reset) {
  *ptr_handle_capflr_reset = 0;
  int n = 0;
  for (; n < blkp->pb_ncapflrs && blkp->pb_capflr[n].capflr_date <= curdate; n++)
    if (blkp->pb_capflr[n].capflr_reset > 0)
      *ptr_handle_capflr_reset = 1;
  return n > 0 ? n - 1 : 0;
}

double cm_proceed_caps(CMO *cmop, PAYBLOCK *blkp, double curcoupon, double coupon, int for_known_coupon,
                       int lock_stage) {
  if (!blkp->pb_is_floater)
    return coupon;
  const int ignore = for_known_coupon ? 0 : cmop->cmo_ignore_capflrs;
  const bool flag = !cmop->cmo_eval_derived_index_in_arrears_for_accrued_int;
  auto lowered = [&] {
    if (flag)
      blkp->pb_cap_exceeded = 1;
  };
  auto raised = [&] {
    if (flag)
      blkp->pb_flr_exceeded = 1;
  };
  if (blkp->pb_capflr) {
    int handle = 0;
    const CAPFLR &c = blkp->pb_capflr[blkp->pb_ncapflrs >= 2 ? get_capper(blkp, cmop->cmo_cur_paydate, &handle) : 0];
    if (c.capflr_reset > 0 && ignore != 1) {
      if (coupon > curcoupon + c.capflr_reset) {
        coupon = curcoupon + c.capflr_reset;
        lowered();
      } else if (coupon < curcoupon - c.capflr_reset) {
        coupon = curcoupon - c.capflr_reset;
        raised();
      }
    }
    if (ignore != 1 && ignore != 2) {
      double cap = c.capflr_cap;
      if (c.capflr_cap_prev) {
        cap = c.capflr_cap_prev_const + blkp->pb_prevcoupon;
        if (c.capflr_cap > 0 && c.capflr_cap < cap)
          cap = c.capflr_cap;
      }
      if (coupon > cap) {
        coupon = cap;
        lowered();
      }
    }
    if (ignore != 1 && ignore != 3) {
      double floor = c.capflr_floor;
      if (c.capflr_floor_prev) {
        floor = c.capflr_floor_prev_const + blkp->pb_prevcoupon;
        if (c.capflr_floor > floor)
          floor = c.capflr_floor;
      }
      if (coupon < floor) {
        coupon = floor;
        raised();
      }
    }
    return coupon;
  }
  StageInForce in_force(cmop, blkp, !lock_stage);
  PAYBLOCK_STAGE *st = cur_stage(blkp);
  if (ignore != 1 && ignore != 2) {
    const double ceiling = exprdbl_value(cmop, blkp, &st->pbs_coupon_ceiling_exprdbl, for_known_coupon);
    if (coupon > ceiling) {
      coupon = ceiling;
      blkp->pb_cap_exceeded = 1;
    }
  }
  if (ignore != 1 && ignore != 3) {
    const double floor = exprdbl_value(cmop, blkp, &st->pbs_coupon_floor_exprdbl, for_known_coupon);
    if (coupon < floor) {
      coupon = floor;
      blkp->pb_flr_exceeded = 1;
    }
  }
  return coupon;
}

/* ---- the coupon cap of the payment rules ---- */

double cm_calc_block_couponcap(CMO *cmop, PAYBLOCK *blkp) {
  INTRATE copy = *blkp->pb_cur_intratep;
  auto end_for = [&](const INTRATE &r) {
    return cm_rate_daycount_method(cmop, &r, cmop->cmo_curper) == 3
               ? cm_get_bd_adj_accrue_enddate(cmop, blkp, cmop->cmo_cur_paydate)
               : cmop->cmo_cur_paydate;
  };
  const double Db = cmo_daycount_denom(cmop, copy.ir_daycountp, cmop->cmo_cashflows_force_daycountp, 0, end_for(copy),
                                       blkp->pb_ndays_accrue_int);
  if (blkp->pb_couponcap_is_amount) {
    double A;
    {
      NeedDates saved(cmop);
      cm_set_blk_idx_need_dates(cmop, blkp);
      A = cm_eval_block_formula2(cmop, blkp, blkp->pb_couponcap_toptkn, 0, nullptr);
    }
    if (blkp->pb_notional_bal != 0 && blkp->pb_ndays_accrue_int != 0)
      blkp->pb_couponcap_evaled_rate = Db / blkp->pb_ndays_accrue_int * (A * 100 / blkp->pb_notional_bal);
    return A;
  }
  // The cap is evaluated as if it were the block's coupon; seven fields
  // that this may change come back on every way out.
  struct Seven {
    PAYBLOCK *b;
    double cdu_coupon;
    char init_flt;
    DAYCOUNT *dcp;
    BUSINESSDAY *delay_bdp;
    PAYBLOCK_STAGE *second;
    int ndays;
    double rate;
    explicit Seven(PAYBLOCK *p)
        : b(p), cdu_coupon(p->pb_cdu_coupon), init_flt(p->pb_init_coupon_uses_flt_expr),
          dcp(p->pb_cur_intratep->ir_daycountp), delay_bdp(p->pb_cur_delay_businessdayp),
          second(p->pb_cdi_stages.pbs_next), ndays(p->pb_ndays_accrue_int), rate(p->pb_cur_intratep->ir_rate) {}
    ~Seven() {
      b->pb_cdu_coupon = cdu_coupon;
      b->pb_init_coupon_uses_flt_expr = init_flt;
      b->pb_cur_intratep->ir_daycountp = dcp;
      b->pb_cur_delay_businessdayp = delay_bdp;
      b->pb_cdi_stages.pbs_next = second;
      b->pb_ndays_accrue_int = ndays;
      b->pb_cur_intratep->ir_rate = rate;
    }
    Seven(const Seven &) = delete;
    Seven &operator=(const Seven &) = delete;
  } seven(blkp);
  BUSINESSDAY *bdp = nullptr;
  if (blkp->pb_couponcap_businessday_method > 0)
    bdp = blkp->pb_has_delay_businessday ? blkp->pb_cur_delay_businessdayp : blkp->pb_cur_businessdayp;
  BLK_COUPON_CALC_PARAM param{};
  param.blkc_coupon_formula_toptkn = blkp->pb_couponcap_toptkn;
  param.blkc_init_coupon_uses_flt_expr = 1;
  const int Nc = cm_count_block_ndays_accrue_int(
      cmop, blkp, cmop->cmo_cur_paydate,
      blkp->pb_couponcap_daycountp ? blkp->pb_couponcap_daycountp->dc_method : 0, bdp, 2);
  copy.ir_rate = cm_get_coupon_val_adj_idx_date2(cmop, blkp, 0, 0, 1, &param);
  copy.ir_daycountp = blkp->pb_couponcap_daycountp;
  const double Dc =
      cmo_daycount_denom(cmop, blkp->pb_couponcap_daycountp, cmop->cmo_cashflows_force_daycountp, 0, end_for(copy), Nc);
  if (seven.ndays != 0) {
    const double r = copy.ir_rate * (Db / seven.ndays) * (Nc / Dc);
    blkp->pb_couponcap_evaled_rate = r < 0 ? 0 : r;
  }
  return cmo_earnings_on_block2(cmop, blkp, &copy, Nc, 0);
}

void cm_calc_block_shortfall_couponcap(CMO *cmop, PAYBLOCK *blkp) {
  double cap = cm_calc_block_couponcap(cmop, blkp);
  if (cap < 0)
    cap = 0;
  double shortfall = blkp->pb_optimal_intpay - cap;
  if (shortfall <= 0.005 || blkp->pb_paid_down_at_start)
    shortfall = 0;
  blkp->pb_couponcap_short = shortfall;
  blkp->pb_shortfalls[SHORT_COUPONCAP] = cm_ignore_accum_shortfall(cmop, SHORT_COUPONCAP, 1) ? 0 : shortfall;
  blkp->pb_shortfall_couponcap_calc_curper = cmop->cmo_curper;
}

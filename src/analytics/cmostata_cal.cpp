// The statistics calculator on a tranche's own payment calendar: coupon
// dates from the settlement date, the block's pay day, business days and
// the deal's termination, times by the block's day count, and per mode a
// price, a duration or convexity sum or an average life.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "analytics/bond.h"
#include "engine/mbs.h"

namespace {

constexpr double FAILED = 9999999;

bool is_wal_mode(int mode) { return mode == 4 || mode == 1002 || mode == 1003; }

bool block_has_stages(const PAYBLOCK *b) {
  return b->pb_cdi_stages.pbs_next || b->pb_n_scen_stages > 0 || b->pb_v_scen_stages || b->pb_hist_stagep;
}

int day_of(long yyyymmdd) { return (int)(yyyymmdd % 100); }

// The dates and conventions of one walk along the calendar.
struct Calendar {
  CMO *cmop;
  PAYBLOCK *blkp;
  bool staged;
  bool wal_mode;
  int daycount_method;
  BUSINESSDAY *businessdayp;
  DAYCOUNT *block_dc = nullptr;
  DAYCOUNT work_dc{};
  DAYCOUNT *forced_dc;
  BUSINESSDAY *forced_bd;
  bool may_adjust = false;

  DAYCOUNT *dc() { return daycount_method ? &work_dc : nullptr; }
  void rebuild_dc() {
    std::memset(&work_dc, 0, sizeof work_dc);
    work_dc.dc_method = (signed char)daycount_method;
  }

  int block_method_at(long date) {
    if (!block_dc)
      return 0;
    if (block_dc->dc_method != 7)
      return block_dc->dc_method;
    const int per = cm_deal_paydate_to_curper(cmop, date);
    if (per < 0 || !block_dc->dc_vmethods)
      return 0;
    return block_dc->dc_vmethods[per > block_dc->dc_n_methods ? block_dc->dc_n_methods : per];
  }

  void take_block_conventions() {
    businessdayp = blkp->pb_cur_businessdayp;
    block_dc = blkp->pb_cur_intratep ? blkp->pb_cur_intratep->ir_daycountp : nullptr;
  }

  // A block whose conventions change by stage or period follows the date.
  void refresh(long date) {
    if (!blkp || !staged)
      return;
    cmo_set_current_stagep(cmop, blkp, date, 1);
    take_block_conventions();
    if (cmop->cmo_stats_force_daycount_method == -1 &&
        (!wal_mode || (std::abs(cmop->cmo_stats_orig_force_daycount_method) & 0x40))) {
      daycount_method = block_method_at(date);
      rebuild_dc();
    }
  }

  long on_payday(long date) {
    int paydd;
    if (blkp->pb_pay_at_payrule_dates) {
      paydd = cm_get_block_paydd(cmop, blkp, cm_deal_paydate_to_curper(cmop, date));
    } else {
      const PAYBLOCK_STAGE *st = blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
      paydd = st->pbs_paydd;
    }
    return date / 100 * 100 + paydd;
  }

  long adjust(long raw, bool may) {
    if (!(businessdayp && businessdayp->bd_method > 0) && !may)
      return raw;
    long adj = cmo_adjust_bday(cmop, raw, businessdayp, forced_bd, block_dc, cmop->cmo_cashflows_force_daycountp, 0);
    if (may) {
      adj = conv_to_valid_yyyymmdd(adj);
      const long term = cmop->cmo_current_deal_terminate_date;
      if (term > 0 && term < adj)
        adj = cmo_adjust_terminate_date(cmop, adj, raw);
    }
    return adj;
  }
};

// Reported historical payment dates come with the additional payment information.
void check_reported_date(CMO *cmop, TRANCHE *trp, long raw) {
  if (trp && trp->t_has_reported_hist_payment_date && cm_deal_paydate_to_curper(cmop, raw) < cmop->cmo_startper)
    cm_not_yet(cmop, "reported historical payment dates in statistics");
}

double *cache_for(CMO *cmop, int ncoups_remain) {
  CMOSTATS_CACHE *c = &cmop->cmo_stats_till_next_coup_cache;
  // A cache filled for fewer coupons is filled again rather than read past its end.
  if (!c->cmostats_cache_v_in_use || c->cmostats_cache_n_allocated < ncoups_remain + 2) {
    const int need = ncoups_remain + 2;
    if (c->cmostats_cache_n_allocated > ncoups_remain + 1) {
      std::memset(c->cmostats_cache_v_allocated, 0, sizeof(double) * need);
    } else {
      if (c->cmostats_cache_v_allocated)
        orvelsys_free(c->cmostats_cache_v_allocated, 0, &cmop->cmo_orvelsys, nullptr);
      c->cmostats_cache_v_allocated =
          (double *)orvelsys_sizemalloc_exact((int64_t)need * (int64_t)sizeof(double), &cmop->cmo_orvelsys, nullptr);
      c->cmostats_cache_n_allocated = need;
    }
    c->cmostats_cache_v_in_use = c->cmostats_cache_v_allocated;
  }
  return c->cmostats_cache_v_in_use;
}

// Auxiliary vector cell k, while its type is on; cells past the vector are not kept.
void set_aux(CMO *cmop, int type, int k, double v) {
  if (cmop->cmo_stats_calc_aux_vects[type] && cmop->cmot_aux_vectors[type] && k >= 0 && k < CMO_STATS_VECT_CELLS)
    cmop->cmot_aux_vectors[type][k] = v;
}

// The accumulations that the forward record of the statistics parameters
// carries in its additional-information area: regular, then due-bill.
OCMOSTATS_FORWARD *forward_record(CMO *cmop) {
  return cmop->cmo_cmostatsp ? cmop->cmo_cmostatsp->cmostats_ocmot_statsparam.ocmostats_forwardp : nullptr;
}

}  // namespace

double cmo_stats_docalc_using_calendar(CMO *cmop, TRANCHE *trp, int calc_mode, long anchor_date, int ncoups_remain,
                                       int daycount_method, BUSINESSDAY *businessdayp, double *vcashflow,
                                       MB *cf_mbp, double inp_val, int freq, int days_till_nxtpay,
                                       int discount_on_yldcrv, int init_per) {
  switch (calc_mode) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 1002:
    case 1003:
      break;
    case 3:
      cm_not_yet(cmop, "discount-margin statistics");
    case 5:
      cm_not_yet(cmop, "statistics-parameter calendar");
    case 6:
      cm_not_yet(cmop, "price at the tranche's own coupon");
    case 103:
      cm_not_yet(cmop, "present value at formula discount rates");
    default:
      return FAILED;
  }
  if (cmop->cmo_has_util_vaddl_pmt_info && cmop->cmo_util_vaddl_pmt_info)
    cm_not_yet(cmop, "additional payments inside a coupon");

  OCMO *ocmop = cmop->cmo_assoc_ocmop;
  const bool stats_step = ocmop && ocmop->ocmo_step > 4;
  Calendar cal{cmop,
               nullptr,
               false,
               is_wal_mode(calc_mode),
               daycount_method,
               businessdayp,
               nullptr,
               {},
               stats_step ? cmop->cmo_stats_force_daycountp : cmop->cmo_cashflows_force_daycountp,
               stats_step ? cmop->cmo_stats_force_businessdayp : cmop->cmo_cashflows_force_businessdayp};

  if ((cal.blkp = cm_stats_tranche_blkp(cmop, trp)))
    cal.staged = block_has_stages(cal.blkp) || (cal.blkp->pb_cdi_stages.pbs_intrate.ir_daycountp &&
                                                cal.blkp->pb_cdi_stages.pbs_intrate.ir_daycountp->dc_method == 7);
  PAYBLOCK *blkp = cal.blkp;

  // First dates.
  long anchor = anchor_date, raw;
  const bool own_tranche = trp && cmop->cmo_cur_trancheno >= 0;
  if (own_tranche) {
    if (init_per > 0) {
      anchor = cm_curper_to_deal_paydate(cmop, init_per + trp->t_entitled_per - 1);
      cal.refresh(anchor);
      if (blkp)
        anchor = cal.on_payday(anchor);
      anchor = cal.adjust(anchor, day_of(anchor) > 28);
    }
    raw = cm_curper_to_deal_paydate(cmop, init_per + trp->t_entitled_per);
    if (blkp) {
      if (anchor < blkp->pb_settle_date)
        anchor = blkp->pb_settle_date;
      cal.refresh(raw);
      if (!cal.staged)
        cal.block_dc = blkp->pb_cur_intratep ? blkp->pb_cur_intratep->ir_daycountp : nullptr;
      if (cmop->cmo_is_mbspool != 6)
        raw = cal.on_payday(raw);
    }
  } else if (cmop->cmo_cur_trancheno == OCMO_TRANCHE_CF_OVERRIDE && init_per > 0) {
    anchor = addmo_yyyymmdd(add_yyyymmdd_standard(anchor, days_till_nxtpay, 1, 1, nullptr, nullptr, nullptr),
                            init_per - 1);
    raw = addmo_yyyymmdd(anchor, 1);
  } else {
    raw = add_yyyymmdd_standard(anchor, days_till_nxtpay, 1, 1, nullptr, nullptr, nullptr);
  }

  const long term = cmop->cmo_current_deal_terminate_date;
  cal.may_adjust = day_of(raw) > 28 || (term > 0 && term < addmo_yyyymmdd(raw, ncoups_remain));
  long adj = cal.adjust(raw, cal.may_adjust);
  check_reported_date(cmop, trp, raw);
  cal.rebuild_dc();
  if (cmop->cmo_util_vpayment_date_forced_per == 1 && cmop->cmo_util_vpayment_dates)
    raw = adj = cmop->cmo_util_vpayment_dates[1];
  double t = cmo_frac_till_next(cmop, anchor, adj, cal.dc(), cal.forced_dc);

  const double cutoff = ocmop ? ocmop->ocmo_stats_cf_cutoff : 0;
  auto cut = [&](int i) {
    const double cf = vcashflow[i];
    return cutoff == 0 || std::fabs(cf) > cutoff ? cf : 0.0;
  };

  // Mode set-up.
  double disc_rate1 = 1, log_rate = 0, neg_mult = 1;
  double *cache = nullptr;
  MB *wal_mbp = nullptr;
  MBS_WAL_ACCUM own{}, in_use{};
  OCMOSTATS_FORWARD *fwd = nullptr;
  // On the curve each coupon is discounted at the interpolated curve yield
  // at its time plus the spread inp_val.
  const bool on_curve = calc_mode == 0 && discount_on_yldcrv;
  std::optional<KeepValue<int>> keep_method;
  if (on_curve && ocmop) {
    keep_method.emplace(ocmop->ocmo_yldcrv_spread_method);
    ocmop->ocmo_yldcrv_spread_method = 0;
  }
  int curve_pos = 0;
  auto set_rate = [&](double yield) {
    disc_rate1 = 1 + yield / (freq * 100.0);
    if (std::fabs(disc_rate1) < 1e-9)
      return false;
    neg_mult = disc_rate1 < 0 ? -1 : 1;
    log_rate = freq * std::log(std::fabs(disc_rate1));
    return true;
  };
  if (on_curve) {
    set_aux(cmop, 0, 0, 1.0);
  } else if (calc_mode == 0) {
    if (!set_rate(inp_val))
      return FAILED;
    set_aux(cmop, 0, 0, 1.0);
  } else if (calc_mode == 1 || calc_mode == 2) {
    disc_rate1 = 1 + inp_val / (freq * 100.0);
    log_rate = disc_rate1 > 0 ? freq * std::log(disc_rate1) : 0;
  } else {
    if (calc_mode != 4)
      fwd = forward_record(cmop);
    wal_mbp = cf_mbp ? cf_mbp : cm_thread_get_util_mbp(cmop);
    std::memset(&in_use, 0, sizeof in_use);
    in_use.mbswalaccum_ncoups = 1;
    wal_mbp->mb_wal_princ = wal_mbp->mb_wal_int = wal_mbp->mb_wal_cf = 0;
  }
  if (calc_mode <= 2 && cmop->cmo_stats_allow_till_next_coup_cache)
    cache = cache_for(cmop, ncoups_remain);

  int py_basis_type = 0;
  if (trp && ocmop) {
    py_basis_type = cmo_get_tranche_py_basis_type(ocmop, cmop, trp, 1);
    if (py_basis_type == 5 && !trp->t_py_basis_formula_toptkn)
      py_basis_type = 0;
  }

  const long start_raw = raw;
  double result = 0;
  for (int i = init_per + 1; i <= ncoups_remain; i++) {
    if (calc_mode == 0 || calc_mode == 1 || calc_mode == 2) {
      double df;
      if (on_curve) {
        double used_maturity;
        const double yc = cmo_yldcrv_yield_at_maturity(
            cmop, ocmop ? ocmop->ocmo_yldcrv_nodes : nullptr, ocmop ? ocmop->ocmo_yldcrv_vals : nullptr,
            ocmop ? ocmop->ocmo_yldcrv_n_nodes : 0, t, &used_maturity, &curve_pos);
        if (!set_rate(yc + inp_val))
          return FAILED;
      }
      if (calc_mode == 0)
        df = neg_mult > 0 ? std::exp(log_rate * t) : -std::exp(log_rate * t);
      else
        df = disc_rate1 > 0 ? std::exp(log_rate * t) : 0;
      const double cf = cut(i);
      if (std::fabs(df) < 1e-9 && std::fabs(cf) >= 1e30 * std::fabs(df))
        return FAILED;
      if (calc_mode == 0) {
        result += cf / df;
        set_aux(cmop, 0, i, 1 / df);
      } else if (calc_mode == 1) {
        result += cf * t / df;
      } else {
        result += cf * t * (t + 0.5) / df;
      }
    } else {
      in_use.mbswalaccum_cf_cutoff_amt = cutoff;
      cmbs_wal_accum_calc(wal_mbp, 1, 0, 1, py_basis_type, i, ncoups_remain, wal_mbp->mb_freq * t, &in_use);
    }

    // End of the coupon position.
    if (result > 1e20) {
      result = FAILED;
      break;
    }
    if (cache && cache[i] > 0) {
      t = cache[i];
      continue;
    }
    raw = cache ? addmo_yyyymmdd(start_raw, i - init_per) : addmo_yyyymmdd(raw, 1);
    cal.refresh(raw);
    if (own_tranche && blkp)
      raw = cal.on_payday(raw);
    adj = cal.adjust(raw, cal.may_adjust);
    check_reported_date(cmop, trp, raw);
    if (i + 1 == cmop->cmo_util_vpayment_date_forced_per && cmop->cmo_util_vpayment_dates)
      raw = adj = cmop->cmo_util_vpayment_dates[i + 1];
    t = cmo_frac_till_next(cmop, anchor, adj, cal.dc(), cal.forced_dc);
    if (cache)
      cache[i] = t;
  }

  if (wal_mbp) {
    if (fwd)
      cm_fwd_set_wal_accum(fwd, calc_mode == 1003, &in_use);
    own = in_use;
    cmbs_wal_accum_calc(wal_mbp, 0, 0, 1, 0, 0, 0, 0.0, &own);
    wal_mbp->mb_wal_princ = own.mbswalaccum_prnwal;
    wal_mbp->mb_wal_cf = own.mbswalaccum_cfwal;
    wal_mbp->mb_wal_int =
        own.mbswalaccum_inttot >= own.mbswalaccum_neginttot ? own.mbswalaccum_intwal : own.mbswalaccum_negintwal;
    wal_mbp->mb_wal_implied_balance = own.mbswalaccum_implbalwal;
    return own.mbswalaccum_balwal;
  }
  return result;
}

// Accrued interest of a tranche at settlement, from its stored period
// results, the accrual days of its interest block and the block's stages.
#include <algorithm>

#include "deal/cmoutil.h"
#include "sys/datecalc.h"

static constexpr double NOT_COMPUTED = -1e20;

static TRANCHE *component_tranche(CMO *cmop, const TRPCT *tp) {
  return tp->tpct_trp ? tp->tpct_trp : cm_trancheno_to_trp(cmop, tp->tpct_trancheno);
}

static const double *read_period(CMO *cmop, const TRANCHE *trp, int per) {
  cm_read_tranche_extended_dskiofldsp(cmop, trp->t_trancheno, per, 1.0, 0, nullptr);
  return cmop->cmo_dskioflds.dskiofld_vector;
}

static long with_day(long yyyymmdd, int dd) {
  return yyyymmdd / 100 * 100 + dd;
}

static PAYBLOCK_STAGE *current_stage(PAYBLOCK *blkp) {
  return blkp->pb_cur_stagep ? blkp->pb_cur_stagep : &blkp->pb_cdi_stages;
}

static DAYCOUNT *block_daycount(const PAYBLOCK *blkp) {
  return blkp->pb_cur_intratep ? blkp->pb_cur_intratep->ir_daycountp : nullptr;
}

/* The day-count method of the block's rate in a period. */
static int block_daycount_method(const PAYBLOCK *blkp, int per) {
  const DAYCOUNT *dc = block_daycount(blkp);
  if (!dc)
    return 0;
  if (dc->dc_method != 7)
    return dc->dc_method;
  if (!dc->dc_vmethods || dc->dc_n_methods < 0 || per < 0)
    return 0;
  return dc->dc_vmethods[std::min(per, dc->dc_n_methods)];
}

double cm_calc_accruedint_with_pbaddlintrest(CMO *cmop, TRANCHE *trp, PAYBLOCK *blkp, double optimalint,
                                             int ndays_accrual_period, int next_intpay_per) {
  const int D = trp->t_ndays_accrue_int_1st;
  const double L = ndays_accrual_period;
  if (D <= 0 || optimalint <= 0.0)
    return 0.0;
  if (D >= ndays_accrual_period)
    return optimalint;
  const PB_ADDL_INT_RESET_INFO *info = blkp->pb_addl_int_reset_info;
  if (blkp->pb_is_floater != 2 || !info || !info->pbaddlintrest_work_list)
    return optimalint * D / L;
  // Each reset's share is capped by what is left of the period's interest.
  int days_left = D;
  double interest_left = optimalint, total = 0.0;
  int per = next_intpay_per;
  for (PBADDLRESET_WORK *w = info->pbaddlintrest_work_list; w; w = w->pbaddlresetw_next, per--) {
    w->pbaddlresetw_optint_prevadj = read_period(cmop, trp, per)[39];
    const int E = std::min(std::max(w->pbaddlresetw_ndays_accrue_int_from_prev, 0), days_left);
    days_left -= E;
    const double part = std::min(E / L * (w->pbaddlresetw_optint_prevadj + optimalint), interest_left);
    interest_left -= part;
    total += part;
    if (days_left <= 0)
      break;
  }
  if (days_left > 0)
    total += days_left / (L + days_left - D) * interest_left;
  return total;
}

namespace {
// Puts back the block's previous interest pay date however the count ends.
struct PrevIntpayGuard {
  PAYBLOCK *blkp;
  long saved;
  ~PrevIntpayGuard() { blkp->pb_prev_intpay_date = saved; }
};
}  // namespace

static PAYBLOCK *interest_block(CMO *cmop, const TRANCHE *trp) {
  PAYBLOCK *last = nullptr;
  for (const BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
    PAYBLOCK *blkp = cm_blockpct_blkp(cmop, bp);
    if (!blkp)
      continue;
    last = blkp;
    const int t = blkp->pb_pseudo_type;
    if (t != 5 && t != 6 && t != 7 && t != 10)
      return blkp;
  }
  return last;
}

double cm_calc_accruedint_with_cf(CMO *cmop, TRANCHE *trp, double *loc_accruedint_surplus, int *loc_int_accrue_days) {
  if (trp->t_tinfop) {
    double total = 0.0;
    bool first = true;
    for (const TRPCT *tp = trp->t_tinfop; tp; tp = tp->tpct_next) {
      TRANCHE *comp = component_tranche(cmop, tp);
      if (comp)
        total += tp->tpct_int * cm_calc_accruedint_with_cf(cmop, comp, nullptr, first ? loc_int_accrue_days : nullptr);
      first = false;
    }
    return total;
  }
  PAYBLOCK *blkp = interest_block(cmop, trp);
  if (!blkp)
    return 0.0;

  const bool collat = cm_is_collat_pseudo_tranche(trp);
  if (cmop->cmo_coll_has_accruedint_from_assets && collat) {
    const PAYBLOCK *first_blkp = cm_blockpct_blkp(cmop, trp->t_binfop);
    const int g = first_blkp ? first_blkp->pb_groupno : 0;
    const CMO__GROUP *groupp =
        g >= 0 && g <= cmop->cmo_max_groupno && cmop->cmo_vgroupp ? cmop->cmo_vgroupp[g] : nullptr;
    if (!groupp)
      groupp = cm_group_errdieno(cmop, g);
    if (groupp && groupp->group_pseudo_collat_blkp && groupp->group_pseudo_collat_blkp->pb_delay_from_assets)
      return groupp->group_accruedint_from_assets;
  }

  const CMO *top = cm_thread_get_matriarch_cmop(cmop);
  const bool in_stats = cmop->cmo_assoc_ocmop && cmop->cmo_assoc_ocmop->ocmo_step >= 5;
  DAYCOUNT *forced_dc = in_stats ? cmop->cmo_stats_force_daycountp : cmop->cmo_cashflows_force_daycountp;
  BUSINESSDAY *forced_bd = in_stats ? cmop->cmo_stats_force_businessdayp : cmop->cmo_cashflows_force_businessdayp;

  const bool recalc =
      blkp->pb_has_var_freq || blkp->pb_pay_when_toptkn || cmop->cmo_stats_forced_daycount_businessday_ever_set;
  const bool reduced = blkp->pb_use_optimal_intpay_on_reduced_bal != 0;
  const bool arrears =
      blkp->pb_has_accrued_int_in_arrears && cmop->cmo_real_bond_settle_date != cmop->cmo_start_real_bond_settle_date;
  const bool optimal = top && top->cmo_deal_need_optimal_int;
  const CLASS *classp = blkp->pb_classp;
  const bool less_cap = optimal && classp &&
                        (classp->class_shortfalls_payback[CLASS_SHORTFALL_COUPONCAP] == 2 ||
                         classp->class_shortfalls_earnint[CLASS_SHORTFALL_COUPONCAP] == 3);

  const int entitled = trp->t_entitled_per;
  const int settle_per = entitled - 1;
  // A tranche that never pays again ends its search at the longest horizon.
  int next_per = entitled;
  while (next_per < entitled + CMO_FIXED_VECT_LEN && !cm_is_tr_pay_period(cmop, trp, next_per))
    next_per++;

  int prev_per = 0;
  long prev_date = 0;
  if (recalc || reduced || arrears) {
    for (int p = entitled - 1; p >= 1; p--)
      if (cm_is_tr_pay_period(cmop, trp, p)) {
        prev_per = p;
        break;
      }
    const long d0 = with_day(cm_curper_to_deal_paydate(cmop, prev_per), blkp->pb_cdi_stages.pbs_paydd);
    cmo_set_current_stagep(cmop, blkp, d0, 1);
    const int paydd =
        blkp->pb_pay_at_payrule_dates ? cm_get_block_paydd(cmop, blkp, prev_per) : current_stage(blkp)->pbs_paydd;
    prev_date = prev_per < current_stage(blkp)->pbs_firstpay_period ? 0 : with_day(d0, paydd);
  }

  int first_settle_days = 0;
  if (recalc || arrears) {
    long start = prev_per < current_stage(blkp)->pbs_firstpay_period ? blkp->pb_dated
                                                                     : add_yyyymmdd_cal(prev_date, -blkp->pb_intdelay);
    if (start > blkp->pb_dated) {
      BUSINESSDAY *rule = blkp->pb_has_delay_businessday ? blkp->pb_cur_delay_businessdayp : blkp->pb_cur_businessdayp;
      if ((rule && rule->bd_method > 0) || start % 100 > 28)
        start =
            cmo_adjust_bday(cmop, start, rule, forced_bd, block_daycount(blkp), cmop->cmo_cashflows_force_daycountp, 0);
    } else {
      start = blkp->pb_dated;
    }
    cmo_set_current_stagep(cmop, blkp, cm_curper_to_deal_paydate(cmop, settle_per), 1);
    if (arrears) {
      const long end = std::max(blkp->pb_settle_date, cmop->cmo_start_real_bond_settle_date);
      first_settle_days = std::max(0, cm_daycount(block_daycount(blkp), forced_dc, settle_per, end, start));
    }
    if (recalc && (start != blkp->pb_accrudate || cmop->cmo_stats_forced_daycount_businessday_ever_set)) {
      const long end = std::max(blkp->pb_settle_date, cmop->cmo_real_bond_settle_date);
      const int days = std::max(0, cm_daycount(block_daycount(blkp), forced_dc, settle_per, end, start));
      blkp->pb_ndays_accrue_int_1st = days;
      trp->t_ndays_accrue_int_1st = days;
      blkp->pb_accrudate = start;
    }
  }

  const bool surplus_tranche = trp->t_trancheno == cmop->cmo_surplus_trancheno;
  if (surplus_tranche && loc_accruedint_surplus)
    *loc_accruedint_surplus = 0.0;

  double total = 0.0;
  int L = 0;
  const int first_loop = std::max(reduced ? prev_per + 1 : next_per, (int)entitled);
  for (int P = first_loop; P <= next_per; P++) {
    const double *f = read_period(cmop, trp, P);
    double O;
    if (!optimal) {
      O = f[1];
      if (surplus_tranche && cmop->cmo_vsurplus)
        O = P > cmop->cmo_lastper ? 0.0 : f[1] - cmop->cmo_vsurplus[P];
    } else {
      O = collat ? f[24] : f[5];
    }
    const bool reset = f[94] > 0.0 && f[96] != NOT_COMPUTED;
    bool arrears_period = false;
    double actual = 0.0;
    if (blkp->pb_has_accrued_int_in_arrears && f[42] != 0.0 && !reset) {
      actual = O;
      O = f[42];
      arrears_period = true;
    }
    if (optimal && !collat) {
      if (cmop->cmo_deal_has_pb_accruedint_adj)
        O -= f[41];
      if (less_cap && f[24] - f[25] > 0.0)
        O -= f[24] - f[25];
    }

    const long date = addmo_yyyymmdd(cmop->cmo_curper_anchor_date, P - 1);
    cmo_set_current_stagep(cmop, blkp, date, 1);
    {
      PrevIntpayGuard guard{blkp, blkp->pb_prev_intpay_date};
      blkp->pb_prev_intpay_date = prev_date;
      L = cm_count_block_ndays_accrue_int(cmop, blkp, date, block_daycount_method(blkp, P), blkp->pb_cur_businessdayp,
                                          3);
    }

    const int D = arrears && arrears_period ? first_settle_days : trp->t_ndays_accrue_int_1st;
    double accrued = 0.0, frac = 0.0;
    if (L < 1) {
      accrued = 0.0;
      frac = 0.0;
    } else if (D < L) {
      frac = (double)D / L;
      if (reset) {
        const int G = cm_daycount(block_daycount(blkp), forced_dc, settle_per, (long)f[94], blkp->pb_accrudate);
        const int nd = trp->t_ndays_accrue_int_1st;
        if (nd < G) {
          frac = (double)nd / G;
          accrued = f[96] * frac;
        } else {
          // A reset at the end of the period leaves nothing after it to share.
          frac = L > G ? (double)(nd - G) / (L - G) : 1.0;
          accrued = f[96] + (O - f[96]) * frac;
        }
      } else if (blkp->pb_is_floater == 2 && blkp->pb_addl_int_reset_info && P == next_per) {
        accrued = cm_calc_accruedint_with_pbaddlintrest(cmop, trp, blkp, O, L, next_per);
      } else {
        accrued = O * frac;
      }
    } else {
      frac = (double)D / L;
      if (P < next_per)
        frac = std::min(frac, 1.0);
      accrued = O * frac;
    }
    if (arrears && arrears_period && L - first_settle_days > 0) {
      const int A =
          std::max(0, cmo_daycount_orig(3, cmop->cmo_real_bond_settle_date, cmop->cmo_start_real_bond_settle_date));
      accrued += A * std::max(0.0, actual - accrued) / (L - first_settle_days);
    }
    total += accrued;
    if (surplus_tranche && loc_accruedint_surplus)
      *loc_accruedint_surplus += f[1] * frac;
  }

  if (prev_per < cmop->cmo_startper)
    for (const BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
      const PAYBLOCK *b = cm_blockpct_blkp(cmop, bp);
      if (b && b->pb_use_optimal_intpay_on_reduced_bal == 1)
        total += b->pb_cdu_opt_intpay_on_reduced_bal;
    }
  if (loc_int_accrue_days)
    *loc_int_accrue_days = L;
  return total;
}

// A tranche's record of one update month, computed from the factors its
// blocks carry for the month and the month before, then overridden by what
// the update reports. The replay runs newest month first, so each month also
// completes the record of the next later month it has already stored.
#include "deal/cmoclock_reported.h"

#include <algorithm>

#include "deal/cmoclock.h"
#include "parser/cmocdu.h"
#include "payment/cmocsupp.h"
#include "payment/cmoint.h"
#include "payment/cmopaytr.h"
#include "payment/cmosymbl.h"

namespace {

constexpr int CATEGORY_WL = 2;

bool further_stages(const PAYBLOCK *b) { return b->pb_cdi_stages.pbs_next || b->pb_v_scen_stages || b->pb_hist_stagep; }

const PAYBLOCK_STAGE *current_stage(const PAYBLOCK *b) { return b->pb_cur_stagep ? b->pb_cur_stagep : &b->pb_cdi_stages; }

bool writedown_kind(const TRANCHE *trp) {
  const int pt = trp->t_pseudo_type;
  return trp->t_no_writedown && (pt == 0 || pt == 2 || pt == 3 || pt == 9);
}

// A block paying less often than monthly owes nothing in a month that is not
// its pay month; collateral of a deal with a generic instrument accrues anyway.
bool skips_month(CMO *cmop, PAYBLOCK *b, int p) {
  if (b->pb_max_paymos <= 1)
    return false;
  if (b->pb_trp && cm_is_collat_pseudo_tranche(b->pb_trp) && cmop->cmo_generic_instr_string)
    return false;
  if (b->pb_has_var_freq)
    return !cm_is_block_nominal_pay_per(cmop, b, p);
  const int first = b->pb_cdi_stages.pbs_firstpay_period;
  const int paymos = current_stage(b)->pbs_paymos;
  return p < first || (paymos > 1 && (p - first) % paymos != 0);
}

bool before_creation(CMO *cmop, const PAYBLOCK *F, int p) {
  return F && F->pb_creation_date > 0 && p < cm_cdu_date_to_curper(cmop, F->pb_creation_date);
}

// Totals over the tranche's block pieces for one month.
struct Month {
  double prevbal = 0, prevbal_sh = 0, curbal = 0, curbal_sh = 0;
  double interest = 0, optint = 0, notional = 0;
  double shortfalls[PB_N_SHORTFALL_KINDS] = {};
  int days = 0;
  double year = 360;
  int nblocks = 0, npossibly = 0;
  bool assumed = false, notional_tr = false, reeval = false, fixed_zero = false, plain = false;
  bool int_assumed = false, prin_assumed = false;
};

// Repairs a previous factor that the update could not give; true when the
// month's previous balance is then assumed rather than known.
bool repair_prev_factor(CMO *cmop, TRANCHE *trp, PAYBLOCK *b, int p, Month &m) {
  bool assumed = false;
  const double orig = b->pb_orig_bal;
  if ((b->pb_prev_factor < 0 && orig > 0) || (b->pb_prev_factor > 0 && orig < 0)) {
    b->pb_prev_factor = 1;
    return true;
  }
  if (b->pb_prev_factor != 0)
    return false;
  if (cmop->cmo_cdu_auto == 3) {
    m.npossibly++;
    if (b->pb_start_factor > 0) {
      b->pb_prev_factor = b->pb_start_factor;
      assumed = true;
    }
  } else if (trp->t_need_pbbr_scale && cm_tr_reduced_to_zero_curper(cmop, trp, p)) {
    assumed = true;
  }
  return assumed;
}

struct BlockMonth {
  double prevbal = 0, optint = 0, interest = 0;
};

// Interest the block owed for the month at its coupon on its previous balance.
BlockMonth block_interest(CMO *cmop, TRANCHE *trp, PAYBLOCK *b, bool first_piece, double t, int p, Month &m,
                          DSKIO_FIELDS *r) {
  BlockMonth bm;
  bm.prevbal = cm_block_bal_at_factor(b, b->pb_prev_factor);
  if (skips_month(cmop, b, p))
    return bm;
  // Such collateral accrues between its own accrual and pay dates: that
  // comes with the collateral reports.
  if (b->pb_max_paymos > 1 && b->pb_trp && cm_is_collat_pseudo_tranche(b->pb_trp) && cmop->cmo_generic_instr_string)
    cm_not_yet(cmop, "collateral pseudo tranches");
  long paydate = cm_cdu_date_to_deal_paydate(cmop, cmop->cmo_current_cdu_date);
  paydate = paydate / 100 * 100 + cm_get_block_paydd(cmop, b, p);
  paydate = std::max(paydate, b->pb_cdi_stages.pbs_firstpay);

  double coupon = b->pb_curcoupon;
  if (cm_tr_uses_reported_coupon(cmop, trp))
    coupon = trp->t_py_basis_type == 1 && b->pb_is_notional && trp->t_is_notional == 1
                 ? 0
                 : cm_reported_tranche_cdu_coupon(cmop, trp);

  const PAYBLOCK_STAGE *cdi = &b->pb_cdi_stages;
  const int paymos = current_stage(b)->pbs_paymos;
  INTRATE *rate = b->pb_cur_intratep;
  const DAYCOUNT *dc = rate ? rate->ir_daycountp : nullptr;
  const int method = cm_rate_daycount_method(cmop, rate, p);
  const bool dc_simple = !dc || method == 0 || dc->dc_coupon_method == 1;
  auto bd_method = [](const BUSINESSDAY *bd) { return bd ? bd->bd_method : 0; };
  const bool bd_simple = bd_method(b->pb_cur_businessdayp) <= 0 &&
                         (!b->pb_has_delay_businessday || bd_method(b->pb_cur_delay_businessdayp) <= 0);
  const bool simple = !b->pb_pay_when_toptkn &&
                      (cdi->pbs_firstpay < paydate || cdi->pbs_firstpay == addmo_yyyymmdd(b->pb_dated, paymos)) &&
                      dc_simple && bd_simple;
  int days;
  if (simple && !further_stages(b)) {
    days = 30 * paymos;
    m.year = 360;
    bm.optint = paymos * coupon * bm.prevbal * t / 1200;
  } else {
    days = cm_count_block_ndays_accrue_int(cmop, b, paydate, method, b->pb_cur_businessdayp, 0);
    DAYCOUNT init{};
    init.dc_method = b->pb_init_daycount_method;
    m.year = cmo_daycount_denom(cmop, b->pb_init_daycount_method ? &init : nullptr, nullptr, p, paydate, days);
    if (rate)
      rate->ir_rate = coupon;
    bm.optint = cmo_calc_block_interest(cmop, b, nullptr, nullptr, t * bm.prevbal, days, paydate, p);
  }
  m.days = days;
  if (first_piece) {
    r->dskiofld_vector[90] = days;
    if (!trp->t_is_floater && !trp->t_binfop->bpct_next) {
      if (!further_stages(b)) {
        m.plain = true;
      } else {
        cmo_set_current_stagep(cmop, b, paydate, 1);
        m.plain = current_stage(b)->pbs_stage_start_date == 0;
      }
    }
  }
  bm.interest = bm.optint;
  return bm;
}

// The other tranche that owns this block whole supplies the block's month.
bool from_owning_tranche(CMO *cmop, TRANCHE *trp, PAYBLOCK *b, bool first_piece, BlockMonth &bm, Month &m,
                         DSKIO_FIELDS *r) {
  TRANCHE *o = b->pb_trp;
  if (!o || o == trp || !o->t_binfop || o->t_binfop->bpct_next || o->t_binfop->bpct_princ != 1 ||
      o->t_binfop->bpct_int != 1)
    return false;
  if (const DSKIO_FIELDS *rec = cm_tr_hist_record(o, cm_save_hist_tr_info(cmop, o, 0))) {
    const double *v = rec->dskiofld_vector;
    bm.prevbal = v[36];
    bm.optint = v[5];
    bm.interest = v[1];
    m.days = (int)v[90];
    if (first_piece)
      r->dskiofld_vector[90] = v[90];
  }
  return true;
}

void sum_blocks(CMO *cmop, TRANCHE *trp, PAYBLOCK *F, int p, Month &m, DSKIO_FIELDS *r) {
  const long month = cmop->cmo_current_cdu_date;
  const long base = std::min(cmop->cmo_base_cdu_date, cmop->cmo_latest_cdu_date);
  for (const BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
    PAYBLOCK *b = cm_blockpct_blkp(cmop, bp);
    const bool first_piece = bp == trp->t_binfop;
    const double s = bp->bpct_princ, t = bp->bpct_int;
    m.nblocks++;
    if (b->pb_is_notional || b->pb_is_couponbal_notional)
      m.notional_tr = true;
    if (b->pb_coupon_need_reeval > 0)
      m.reeval = true;
    if (!trp->t_is_floater) {
      if (b->pb_coupon != 0)
        m.fixed_zero = false;
      else if (b == F)
        m.fixed_zero = true;
    }
    BlockMonth bm;
    if (!from_owning_tranche(cmop, trp, b, first_piece, bm, m, r)) {
      if (month <= base || month < cmop->cmo_saved_settle_cdu_date || cmop->cmo_simulated_paiddown_cdu == 1)
        cm_setup_blk_coupon_info(cmop, b, 1);
      if (b->pb_creation_date && cmop->cmo_nmonth_allow_addl_known_cf > 0 && month < cmop->cmo_saved_settle_cdu_date)
        cm_reset_pre_creation_trblk_factors(cmop, b, p);
      if (repair_prev_factor(cmop, trp, b, p, m))
        m.assumed = true;
      bm = block_interest(cmop, trp, b, first_piece, t, p, m, r);
    }
    m.optint += bm.optint;
    m.interest += bm.interest;
    const bool excluded = b->pb_is_notional && trp->t_is_notional == 1;
    if (!excluded) {
      m.prevbal += bm.prevbal;
      m.prevbal_sh += s * bm.prevbal;
    }
    b->pb_bal = cm_block_bal_at_factor(b, b->pb_start_factor);
    cm_calc_block_known_notional_bal(cmop, b);
    if (!excluded) {
      m.curbal += b->pb_bal;
      m.curbal_sh += s * b->pb_bal;
    }
    const bool principal_on_basis = trp->t_py_basis_type == 2 && !b->pb_is_notional && !b->pb_is_couponbal_notional;
    if (!principal_on_basis && !cm_block_is_notional_with_block_in_same_tranche(cmop, b, trp))
      m.notional += s * b->pb_notional_bal;
    for (int k = 0; k < PB_N_SHORTFALL_KINDS; k++)
      m.shortfalls[k] += b->pb_shortfalls_cdu_accum[k];
    if (b->pb_paid_as_int)
      trp->t_paid_as_int = 1;
  }
  if (m.npossibly > 0 && m.npossibly == m.nblocks)
    m.assumed = true;
  if (trp->t_trancheno == cmop->cmo_surplus_trancheno)
    m.interest += cmop->cmo_cdu_init_surplus;
}

// Value n that the update reports for the tranche (a class tranche without
// a row of its own sums its class), moved to the latest update's reduction.
double reported(CMO *cmop, TRANCHE *trp, int n, int p) {
  double v = trp->t_reported[n];
  if (trp->t_pseudo_type == 3 && !trp->t_tranche_dist_provided && v == CM_NOT_REPORTED)
    v = cm_calc_tr_pseudo_class_reported_pmt(cmop, trp, n, p);
  if (v != CM_NOT_REPORTED && trp->t_need_pbbr_scale)
    v = cm_scale_tr_reported_amt(cmop, trp, v);
  return v;
}

void apply_reported(CMO *cmop, TRANCHE *trp, int p, Month &m, double *f) {
  const double shortfall = reported(cmop, trp, 3, p);
  if (shortfall != CM_NOT_REPORTED)
    f[8] = shortfall;
  if (!cmop->cmo_is_exploded_pool) {
    const double interest = reported(cmop, trp, 0, p);
    if (interest != CM_NOT_REPORTED) {
      m.interest = f[1] = interest;
      if (!m.plain && !m.fixed_zero)
        m.optint = interest + (shortfall != CM_NOT_REPORTED ? shortfall : 0);
      m.int_assumed = false;
    }
    const double principal = reported(cmop, trp, 1, p);
    if (principal != CM_NOT_REPORTED) {
      if (cmop->cmo_deal_with_losses) {
        f[6] = f[0] - principal;
        const bool before_paydown = !cm_deal_paid_down_by(cmop, cmop->cmo_current_cdu_date);
        if ((trp->t_no_writedown && before_paydown) || (cm_tranche_can_pik(cmop, trp) && f[6] < 0))
          f[6] = 0;
      }
      f[0] = principal;
      m.prin_assumed = false;
    }
  }
  const double capshort = reported(cmop, trp, 4, p);
  if (capshort != CM_NOT_REPORTED)
    f[24] = capshort;
  if (!cmop->cmo_where_is_mommy) {
    const double writedown = reported(cmop, trp, 2, p);
    if (writedown != CM_NOT_REPORTED)
      f[6] = writedown;
  }
}

void set_coupon(CMO *cmop, TRANCHE *trp, PAYBLOCK *F, int p, const Month &m, double *f, const double *later) {
  if (cm_tr_uses_reported_coupon(cmop, trp)) {
    f[89] = f[97] = cm_reported_tranche_cdu_coupon(cmop, trp);
  } else {
    if (m.reeval && m.prevbal >= 5e-4 && !trp->t_no_int_rewrite && m.days >= 1)
      f[89] = m.optint / m.prevbal * 100 * m.year / m.days;
    else
      f[89] = cm_calc_tranche_coupon(cmop, trp, 5, 0);
    f[97] = trp->t_is_notional == 1 ? cm_calc_tranche_coupon_2(cmop, trp, 8, 0, 1e-20) : f[89];
  }
  // Outside its pay months the block keeps the coupon of the month it pays.
  if (F && later && skips_month(cmop, F, p)) {
    f[89] = later[89];
    f[97] = later[97];
  }
}

void set_notional(TRANCHE *trp, const Month &m, double *f, double *later) {
  f[11] = trp->t_pseudo_type == 3 || trp->t_is_io ? f[3] : m.notional;
  if (later) {
    later[15] = f[11];
    if (writedown_kind(trp) && !(trp->t_support_bitflag & 1)) {
      if (f[87] != 0 && later[87] != 0)
        later[88] = later[87] - f[87];
      if (later[6] != 0)
        later[88] = later[6] - later[26] + later[88];
    }
  }
  if (!m.notional_tr || (trp->t_is_notional == 2 && !m.assumed && f[36] > 0)) {
    f[15] = f[36];
  } else {
    f[15] = f[11];
    if (trp->t_is_notional == 2)
      f[36] = f[15];
  }
}

void set_tranche_state(CMO *cmop, TRANCHE *trp, const Month &m, double *f) {
  if (trp->t_py_basis_formula_toptkn && !cm_deal_paid_down_by(cmop, cmop->cmo_current_cdu_date)) {
    if (trp->t_cdu_dist_vector[22] != 0) {
      f[91] = trp->t_cdu_dist_vector[22];
    } else {
      f[91] = cm_eval_expr(cmop, trp->t_py_basis_formula_toptkn);
      if (trp->t_py_basis_formula_origbal_exists && f[91] < 1e-8 && f[3] > 0)
        f[91] = trp->t_py_basis_formula_origbal;
      trp->t_cdu_dist_vector[22] = f[91];
    }
    trp->t_py_basis_formula_settle_bal = f[91];
  }
  trp->t_bal = f[3];
  cm_calc_tranche_py_factor(cmop, trp);
  const long latest = cmop->cmo_latest_cdu_date;
  if (cm_deal_paid_down_by(cmop, latest)) {
    trp->t_lastcdu_paid_down = 1;
  } else if (cmop->cmo_current_cdu_date == latest && trp->t_bal == 0 && m.notional == 0) {
    if (!trp->t_paid_down_when_toptkn ||
        (cmop->cmo_deal_has_exchange_refi && cmo_is_tranche_refi_out(cmop, trp, latest, cmop->cmo_cdu_asofdate)))
      trp->t_lastcdu_paid_down = 1;
  }
  if (cmop->cmo_deal_category != CATEGORY_WL) {
    if (trp->t_tranche_dist_provided <= 2)
      trp->t_cdu_dist_vector[6] = f[11];
    if (cmop->cmo_settltype == 1 && cmop->cmo_max_payrulemos <= 1 && cmop->cmo_use_idx_hist == 999 &&
        trp->t_is_floater && !trp->t_no_int_rewrite && !cmop->cmo_no_int_rewrite)
      trp->t_cdu_dist_vector[1] = f[1];
  }
}

// The later month assumed its previous balance; this month now knows it.
void correct_later(CMO *cmop, TRANCHE *trp, PAYBLOCK *F, int p, double *later) {
  if (trp->t_incorrect_prevbal_int && trp->t_incorrect_prevbal > 0) {
    later[5] = later[5] * trp->t_bal / trp->t_incorrect_prevbal;
    later[1] = later[5];
    if (!(F && F->pb_max_paymos > 1 && skips_month(cmop, F, p - 1)) &&
        trp->t_trancheno == cmop->cmo_surplus_trancheno)
      later[1] += cmop->cmo_cdu_init_surplus;
    later[2] = later[1] + later[0];
  }
  if (trp->t_incorrect_prevbal_prin) {
    later[0] = trp->t_is_notional == 2 ? 0 : later[0] + trp->t_bal - trp->t_incorrect_prevbal;
    later[2] = later[1] + later[0];
  }
  if (before_creation(cmop, F, p)) {
    later[0] = later[6] = 0;
    later[2] = later[1];
  }
}

void calc_with_blocks(CMO *cmop, TRANCHE *trp, DSKIO_FIELDS *r, DSKIO_FIELDS *prev, int p) {
  // Collateral pseudo tranches are refilled from their groups first, and
  // take their group's summary items: both come with the collateral reports.
  if (cm_is_collat_pseudo_tranche(trp))
    cm_not_yet(cmop, "collateral pseudo tranches");
  double *f = r->dskiofld_vector;
  double *later = prev ? prev->dskiofld_vector : nullptr;
  PAYBLOCK *F = cm_blockpct_blkp(cmop, trp->t_binfop);
  Month m;
  sum_blocks(cmop, trp, F, p, m, r);

  f[0] = m.prevbal_sh - m.curbal_sh;
  bool no_principal = before_creation(cmop, F, p) || trp->t_is_notional == 2 || (trp->t_cab_basis > 0 && f[0] < 0);
  if (cmop->cmo_is_exploded_pool) {
    const TRANCHE *collat = cm_groupno_to_collat_trp(cmop, 0);
    no_principal = no_principal || (collat && collat->t_is_notional == 2);
  }
  if (no_principal)
    f[0] = 0;
  f[1] = m.interest;
  f[9] = m.shortfalls[1];
  if (cm_tranche_can_pik(cmop, trp))
    f[26] = m.shortfalls[1];
  f[29] = m.shortfalls[4];
  f[31] = m.shortfalls[10];
  f[18] = m.shortfalls[2];
  if (writedown_kind(trp))
    f[87] = cm_get_unrealized_writedownaccum(cmop, trp, 16, 0, 0);
  m.int_assumed = m.prin_assumed = m.assumed;

  if (!(trp->t_need_pbbr_scale && cm_tr_reduced_to_zero_curper(cmop, trp, p)))
    apply_reported(cmop, trp, p, m, f);

  f[2] = f[1] + f[0];
  f[3] = m.curbal_sh > 0 ? m.curbal_sh : m.curbal;
  f[36] = m.assumed ? f[3] : (m.prevbal_sh > 0 ? m.prevbal_sh : m.prevbal);
  if (later)
    later[36] = f[3];

  set_coupon(cmop, trp, F, p, m, f, later);
  set_notional(trp, m, f, later);
  set_tranche_state(cmop, trp, m, f);
  f[5] = m.optint;

  if (later)
    correct_later(cmop, trp, F, p, later);
  trp->t_incorrect_prevbal_int = m.int_assumed ? 1 : 0;
  trp->t_incorrect_prevbal_prin = m.prin_assumed ? 1 : 0;
  trp->t_incorrect_prevbal = m.assumed ? m.prevbal_sh : 0;

  if (trp->t_has_deferclaim)
    cm_update_tr_dskiofld_deferclaim(cmop, r, trp, 4);
}

}  // namespace

void cm_calc_t_dskiofld(CMO *cmop, TRANCHE *trp, DSKIO_FIELDS *dskiofldsp, DSKIO_FIELDS *prev_dskiofldsp,
                        int ith_month, int prev_ith_month, int cur_cdu_per) {
  if (!trp->t_binfop || trp->t_irrp || trp->t_expp || trp->t_hdgp)
    cm_calc_t_dskiofld_no_blocks(cmop, trp, dskiofldsp, ith_month);
  else
    calc_with_blocks(cmop, trp, dskiofldsp, prev_dskiofldsp, cur_cdu_per);
  if (trp->t_hlegp)
    cm_calc_t_dskiofld_hedge_leg(cmop, trp, dskiofldsp);
  if (trp->t_tinfop)
    cm_calc_t_dskiofld_combination(cmop, trp, dskiofldsp, prev_dskiofldsp, ith_month, prev_ith_month);
}

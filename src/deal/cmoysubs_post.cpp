// Around a cash-flow run of a deal: the tranche results the interface
// reports after the run, one period of a period-by-period run, the caller's
// pool and collateral callbacks, and the debug-trace settings of a deal tree.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "deal/cmoutil.h"
#include "payment/cmopayrun.h"

static constexpr double NO_COUPON = 9999999.0;

/* ---- tranche results after a run ---- */

// Settlement values are kept as parsed only for a plain bond: no update being
// applied, no forward settlement, no collateral deals, blocks with differing
// delays, a class without pseudo block and no combination.
static bool settlement_values_recomputed(CMO *cmop, TRANCHE *trp, bool forward) {
  const OCMOMISC_ALTERUSE *altu = cmop->cmo_alterusep;
  if (altu && altu->altu_run_taxable_cf && !cmop->cmo_where_is_mommy)
    return true;
  if (cmop->cmo_cdu_active || forward || cmop->cmo_cdu_warncode == 1 || cmop->cmo_coll_has_cmo || !trp->t_binfop ||
      trp->t_tinfop)
    return true;
  bool same_delay = true;
  int delay = 0;
  bool first = true;
  for (const BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
    const PAYBLOCK *blkp = cm_blockpct_blkp(cmop, bp);
    if (!blkp)
      continue;
    if (first)
      delay = blkp->pb_intdelay;
    else if (blkp->pb_intdelay != delay)
      same_delay = false;
    first = false;
  }
  if (same_delay)
    return true;
  if (trp->t_classno) {
    const CLASS *classp = trp->t_classno > cmop->cmo_nclasses ? cm_class_errdieno(cmop, trp->t_classno)
                                                              : cmo_classno_p(cmop, trp->t_classno);
    if (classp && classp->class_pseudo_blkp)
      return true;
  }
  return false;
}

void cmo_icf_tranches(CMO *cmop, int cashflow_storagetype, int mode_py_option, int special_options,
                      int *tranche_princ_lockouts, int *tranche_princ_remterms, int *tranche_int_remterms,
                      int *tranche_remterms, int *tranche_princ_maturs, int *tranche_int_maturs,
                      double *tranche_curbals, double *tranche_accruedints, double *loc_accruedint_surplus,
                      double *loc_tranche_coupon_updated, long *loc_optredeem_1st_date, long *loc_optredeem_did_date) {
  cmop->cmo_unsched_pay_dd = 0;
  if (loc_optredeem_1st_date)
    *loc_optredeem_1st_date = cmop->cmo_optredeem_1st_date;
  if (loc_optredeem_did_date)
    *loc_optredeem_did_date = cmop->cmo_optredeem_did_date;
  const int scen = cmop->cmo_dskio_ith_scenario;
  if (!cmop->cmo_v_scen_dskiop || scen < 0 || scen >= cmop->cmo_n_scen_dskiop || !cmop->cmo_v_scen_dskiop[scen])
    return;
  const SCEN_DSKIO *store = cmop->cmo_v_scen_dskiop[scen];
  const bool forward = cmop->cmo_real_bond_settle_date != cmop->cmo_start_real_bond_settle_date;
  const CMO *top = cm_thread_get_matriarch_cmop(cmop);
  const bool optimal = top && top->cmo_deal_need_optimal_int;

  for (TRANCHE *trp = cmop->cmo_tranches; trp; trp = trp->t_next) {
    const int n = trp->t_trancheno;
    if (!(cashflow_storagetype < 0 || cashflow_storagetype == n || cmop->cmo_pay_tranches_where == -1))
      continue;
    if (tranche_princ_lockouts)
      tranche_princ_lockouts[n] = trp->t_lockout_princ;
    if (tranche_princ_remterms)
      tranche_princ_remterms[n] = trp->t_remterm_princ;
    if (tranche_int_remterms)
      tranche_int_remterms[n] = trp->t_remterm_int;
    if (tranche_remterms)
      tranche_remterms[n] = std::max(trp->t_remterm_princ, trp->t_remterm_int);
    if (tranche_princ_maturs)
      tranche_princ_maturs[n] = trp->t_matur_princ;
    if (tranche_int_maturs)
      tranche_int_maturs[n] = trp->t_matur_int;

    if (settlement_values_recomputed(cmop, trp, forward)) {
      switch (cmop->cmo_pay_tranches_where) {
        case -1:
          break;
        case -2:
          if (n != cmop->cmo_pay_util_trancheno)
            continue;
          break;
        case -3:
          continue;
        default:
          cm_errdie(cmop, 0, nullptr, "CMO_ICF_TRANCHES:  CMOPAY_TO_xxx?", "", "");
          continue;
      }
      int S = trp->t_entitled_per - 1;
      if (mode_py_option & 128)
        S = std::min(S, cmop->cmo_startper - 1);
      const int M = std::max(trp->t_matur_princ, trp->t_matur_int);
      double balance = 0.0, accrued = 0.0, coupon = NO_COUPON;
      if (S < cmop->cmo_startper || S <= M) {
        if (store->scen_dskioflds_used[94] && S >= cmop->cmo_startper - 1) {
          cm_read_tranche_extended_dskiofldsp(cmop, n, S + 1, 1.0, 0, nullptr);
          const double *f = cmop->cmo_dskioflds.dskiofld_vector;
          if (f[94] > 0.0 && f[94] <= (double)cmop->cmo_real_bond_settle_date)
            balance += f[95];
        }
        cm_read_tranche_extended_dskiofldsp(cmop, n, S, 1.0, 0, nullptr);
        if (S < cmop->cmo_startper && trp->t_need_pbbr_scale == 1 && (special_options & 8))
          cm_read_tr_unscale_pbbr_frac(cmop, trp, &cmop->cmo_dskioflds, S, 0.0, nullptr, nullptr);
        // The accrual reads other periods into the work record; keep this one.
        const DSKIO_FIELDS settle = cmop->cmo_dskioflds;
        balance += settle.dskiofld_vector[3];
        int accrue_days = 0;
        PAYBLOCK *blkp = trp->t_binfop ? cm_blockpct_blkp(cmop, trp->t_binfop) : nullptr;
        if (blkp) {
          if (blkp->pb_max_paymos >= 2 && cmop->cmo_generic_instr_string && cm_is_collat_pseudo_tranche(trp)) {
            accrued = trp->t_py_accrued_int;
          } else {
            accrued = cm_calc_accruedint_with_cf(cmop, trp, loc_accruedint_surplus, &accrue_days);
            if (mode_py_option & 128)
              for (int p = cmop->cmo_startper; p <= trp->t_entitled_per - 1; p++) {
                cm_read_tranche_extended_dskiofldsp(cmop, n, p, 1.0, 0, nullptr);
                accrued += cmop->cmo_dskioflds.dskiofld_vector[1];
              }
          }
        }
        if (loc_tranche_coupon_updated) {
          const double *f = settle.dskiofld_vector;
          const double base = cm_is_collat_pseudo_tranche(trp) || f[15] == 0.0 ? balance : f[15];
          const double interest = !optimal ? f[1] : cm_is_collat_pseudo_tranche(trp) ? f[24] : f[5];
          if (blkp && base > 0.0 && accrue_days > 0) {
            DAYCOUNT *dc = blkp->pb_cur_intratep ? blkp->pb_cur_intratep->ir_daycountp : nullptr;
            coupon = cmo_daycount_denom(cmop, dc, cmop->cmo_cashflows_force_daycountp, cmop->cmo_curper,
                                        blkp->pb_prev_intpay_date, accrue_days) /
                     accrue_days * 100.0 * interest / base;
          }
        }
        if (cmop->cmo_is_mbspool == 6)
          accrued = cmop->cmo_pool_bdp ? cmop->cmo_pool_bdp->bd_accrued : 0.0;
      }
      if (tranche_curbals)
        tranche_curbals[n] = balance;
      if (tranche_accruedints)
        tranche_accruedints[n] = accrued;
      if (loc_tranche_coupon_updated)
        *loc_tranche_coupon_updated = coupon;
    }
    if (trp->t_need_pbbr_scale && cm_tr_reduced_to_zero_start(cmop, trp)) {
      if (tranche_curbals)
        tranche_curbals[n] = 0.0;
      if (tranche_accruedints)
        tranche_accruedints[n] = 0.0;
    }
  }
}

void cmo_set_icf_tranches(CMO *cmop, int *tranche_princ_lockouts, int *tranche_princ_remterms,
                          int *tranche_int_remterms, int *tranche_princ_maturs, int *tranche_int_maturs) {
  for (TRANCHE *trp = cmop->cmo_tranches; trp; trp = trp->t_next) {
    const int n = trp->t_trancheno;
    trp->t_lockout_princ = tranche_princ_lockouts[n];
    trp->t_remterm_princ = tranche_princ_remterms[n];
    trp->t_remterm_int = tranche_int_remterms[n];
    trp->t_matur_princ = tranche_princ_maturs[n];
    trp->t_matur_int = tranche_int_maturs[n];
  }
}

/* ---- one period of a period-by-period run ---- */

int cm_conv2pmt_prepay_stand_in(OCMO *, int, void *) {
  return 0;
}

static CMO *chain_top(CMO *cmop) {
  CMO *top = cm_thread_get_thread_top_cmop(cmop);
  return top ? top : cmop;
}

static void catch_up_clock(CMO *cmop, CMO *dealp) {
  if (dealp == cmop)
    return;
  while (dealp->cmo_curper <= dealp->cmo_did_run_cf_curper && dealp->cmo_curper < dealp->cmo_lastper)
    cm_next_month(dealp);
}

int cmo_ipay_1_period(CMO *cmop, int ith_month) {
  const int M = ith_month;
  const int U = cmop->cmo_init_start_uservect_per;
  cmop->cmo_save_pmt_clock = M;
  if (M < cmop->cmo_curper - U)
    return M + U >= cmop->cmo_lastper ? 1 : 0;
  const bool is_top = !cmop->cmo_where_is_mommy;
  if (is_top) {
    for (CMO *d = chain_top(cmop); d; d = d->cmo_next_cmop) {
      d->cmo_skip_run_cf = 0;
      if (!d->cmo_where_is_mommy || !d->cmo_use_reremic_prev_cf_run_results)
        continue;
      if (!d->cmo_did_ever_run_cf) {
        char msg[400];
        snprintf(msg, sizeof msg,
                 "Flag ocmo_use_reremic_prev_cf_run_results set incorrectly for deal %.200s. Cashflows should run at "
                 "least once before setting this flag",
                 d->cmo_dealname ? d->cmo_dealname : "");
        cm_errdie(cmop, 0, nullptr, msg, "", "");
        return 1;
      }
      d->cmo_did_run_cf_curper = 9999;
      d->cmo_skip_run_cf = 1;
    }
  }
  int result = 0;
  if (cmop->cmo_running_forecast_latest_cdu || cm_pay_1_period(cmop))
    result = 1;
  if (result && cmop->cmo_where_is_mommy && cmop->cmo_curper < cmop->cmo_part_backing_parent_paid_down_per)
    cmop->cmo_part_backing_parent_paid_down_per = cmop->cmo_curper;
  if (is_top) {
    cm_next_month(cmop);
    for (CMO *d = chain_top(cmop); d; d = d->cmo_next_cmop) {
      catch_up_clock(cmop, d);
      for (CMOTH_POOLSCF *pcf = d->cmo_poolscf_list; pcf; pcf = pcf->cmoth_poolscf_next)
        if (pcf->cmoth_poolscf_cmop)
          catch_up_clock(cmop, pcf->cmoth_poolscf_cmop);
    }
  } else if (cmop->cmo_coll_1calcflow_fcn == cm_conv2pmt_prepay_stand_in) {
    cm_next_month(cmop);
  }
  return result;
}

void cmo_set_pool_coll_cf_fcn(OCMO *, CMO *cmop, CMO_POOL_CF_FCN pool_cf_fcn, CMO_POOL_CF_FCN coll_cf_fcn) {
  cmop->cmo_pool_cashflows_fcn = pool_cf_fcn;
  cmop->cmo_coll_cashflows_fcn = coll_cf_fcn;
  // The callback is handed pool cash flows with their accrual days.
  if (pool_cf_fcn)
    for (CMO *d = chain_top(cmop); d; d = d->cmo_next_cmop)
      d->cmo_deal_need_mb_vdays_accrued = 1;
}

/* ---- debug-trace settings ---- */

static void need_dbginfo(CMO *errcmop, const CMO *dealp) {
  if (!dealp->cmo_dbginfop)
    cm_errdie(errcmop, 0, nullptr, "Internal error CMO_TALK_A_LOT: Null cmo_dbginfop", "", "");
}

void cmo_talk_a_lot(CMO *cmop, int from_coupno, int to_coupno, long from_paydate, long to_paydate) {
  need_dbginfo(cmop, cmop);
  DBG_INFO *dbg = cmop->cmo_dbginfop;
  if (!dbg)
    return;
  bool propagate = true;
  dbg->dbg_intpay = from_coupno < 0;
  if (from_coupno < 0)
    from_coupno = -from_coupno;
  dbg->dbg_clock_only = to_coupno < 0;
  if (to_coupno < 0)
    to_coupno = -to_coupno;
  if (to_paydate < 0) {
    to_paydate = -to_paydate;
    propagate = false;
  }
  // Options ride on the high digits of the period numbers.
  dbg->dbg_show_line_numbers = from_coupno >= 100000;
  if (dbg->dbg_show_line_numbers)
    from_coupno %= 100000;
  dbg->dbg_define_collat_vars = from_coupno >= 10000;
  if (dbg->dbg_define_collat_vars)
    from_coupno %= 10000;
  dbg->dbg_daughter_deal_cfs = from_coupno >= 1000;
  if (dbg->dbg_daughter_deal_cfs)
    from_coupno %= 1000;
  dbg->dbg_show_meta = to_coupno >= 1000;
  if (dbg->dbg_show_meta)
    to_coupno %= 1000;
  dbg->dbg_on = 1;
  dbg->dbg_no_pause = 0;
  dbg->dbg_temp_off = 0;
  dbg->dbg_min_trper = from_coupno;
  dbg->dbg_max_trper = to_coupno;
  dbg->dbg_min_curdate = from_paydate;
  dbg->dbg_max_curdate = to_paydate;
  dbg->dbg_max_blockno = 999;
  dbg->dbg_max_schedno = -1;
  dbg->dbg_stop_each_per = 0;
  if (propagate || cmop->cmo_poolscf_list)
    cmo_propagate_talk_a_lot(cmop, 0);
}

static void copy_trace(CMO *from, CMO *to, int skip_cmo_dbg_on) {
  const DBG_INFO *s = from->cmo_dbginfop;
  DBG_INFO *d = to->cmo_dbginfop;
  if (!skip_cmo_dbg_on)
    d->dbg_on = s->dbg_on;
  to->cmo_dbg_io_fcn = from->cmo_dbg_io_fcn;
  d->dbg_no_pause = s->dbg_no_pause;
  d->dbg_intpay = s->dbg_intpay;
  d->dbg_clock_only = s->dbg_clock_only;
  d->dbg_min_trper = s->dbg_min_trper;
  d->dbg_max_trper = s->dbg_max_trper;
  d->dbg_min_curdate = s->dbg_min_curdate;
  d->dbg_max_curdate = s->dbg_max_curdate;
  d->dbg_max_blockno = s->dbg_max_blockno;
  d->dbg_max_schedno = s->dbg_max_schedno;
  d->dbg_daughter_deal_cfs = s->dbg_daughter_deal_cfs;
  d->dbg_show_line_numbers = s->dbg_show_line_numbers;
  d->dbg_define_collat_vars = s->dbg_define_collat_vars;
  d->dbg_prepend_dealname = s->dbg_prepend_dealname;
  d->dbg_show_meta = s->dbg_show_meta;
}

namespace {
struct TraceWalk {
  CMO *root;  // the deal whose trap takes the errors of the walk
  int skip_cmo_dbg_on;
};
}  // namespace

// Each deal hands its settings to the children it references; the walk
// then goes on from each child.
// Marks the levels that a walk of the trace settings owns.
static const char trace_walk = 0;

static void copy_trace_to_children(CMO *dealp, void *userp) {
  const TraceWalk *w = (const TraceWalk *)userp;
  need_dbginfo(w->root, dealp);
  for (DEALREF *r = dealp->cmo_dealref_list; r; r = r->dealref_next) {
    CMO *kid = r->dealref_cmop ? r->dealref_cmop : r->dealref_poolscf_cmop;
    if (!kid)
      continue;
    need_dbginfo(w->root, kid);
    copy_trace(dealp, kid, w->skip_cmo_dbg_on);
  }
}

void cmo_propagate_talk_a_lot(CMO *cmop, int skip_cmo_dbg_on) {
  TraceWalk walk{cmop, skip_cmo_dbg_on};
  cm_traverse_dealtree(cmop, &trace_walk, 1, copy_trace_to_children, &walk);
}

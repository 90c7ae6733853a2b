// Tranche statistics through the public interface: the request and its
// checks, and the cash flows of the priced share with their basis, face,
// accrued interest, maturities and lockout. The price/yield family and the
// measures derived from it are in ocmostats_modes.cpp.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analytics/bond.h"
#include "api/ocmostats_int.h"
#include "deal/cmoclock.h"
#include "deal/cmocurr.h"
#include "engine/mbs.h"

namespace {

constexpr double UNDEF = 9999999;
constexpr int MODE_FLAGS = 64 | 128 | 256;
constexpr int FORECASTED_CASHFLOWS = 9, FILL_STATSPARAM = 10, CALC_PRICE_OPTINT = 11;
constexpr int DERIVED_CACHE_CELLS = 1237;

using OutsrcStatsFcn = int (*)(OCMO *, int, double, int, double, int *);

bool checking(CMO *cmop) { return cm_checking(cmop, 0); }

// The deal's per-call statistics state is its own again however the call ends.
struct CallStateGuard {
  CMO *cmop;
  ~CallStateGuard() {
    cmop->cmo_stats_docalc_caller = 0;
    cmop->cmo_stats_allow_till_next_coup_cache = 0;
    cmop->cmo_stats_horizon = nullptr;
  }
};

// Bit 64 of a forced day-count code is a flag; the sign stays.
int drop_flag_64(int code) { return code < 0 ? -(std::abs(code) & ~64) : code & ~64; }

void forced_methods(OCMO *ocmop, CMO *cmop) {
  int bd = ocmop->ocmo_stats_force_businessday_method;
  cmop->cmo_stats_orig_force_businessday_method = bd;
  if (bd == -2) {
    bd = cmop->cmo_cashflows_force_businessdayp ? cmop->cmo_cashflows_force_businessdayp->bd_method : -1;
    if (bd == -3)
      bd = 0;
  }
  cmop->cmo_stats_force_businessday_method = (signed char)bd;

  const int dc_orig = ocmop->ocmo_stats_force_daycount_method;
  cmop->cmo_stats_orig_force_daycount_method = dc_orig;
  int dc = drop_flag_64(dc_orig);
  if (dc == OCMO_DAYCOUNT_VECTOR && checking(cmop)) {
    OcmoyCheckingBracket bracket(cmop);
    cm_fatalf(cmop, "%s",
              "OCMO_STATS: TESSALS do not support forced daycount method as OCMO_DAYCOUNT_VECTOR. Reset "
              "ocmo_stats_force_daycount_method");
  }
  if (dc == -2)
    dc = cmop->cmo_cashflows_force_daycountp ? cmop->cmo_cashflows_force_daycountp->dc_method : -1;
  cmop->cmo_stats_force_daycount_method = (signed char)dc;

  if (bd != -1 || dc != -1)
    cmop->cmo_stats_forced_daycount_businessday_ever_set = 1;
  if (cmop->cmo_stats_forced_daycount_businessday_ever_set || cmop->cmo_cashflows_forced_daycount_businessday_ever_set)
    cmo_set_force_daycount_businessday(cmop, 0, dc, bd);
}

// A horizon must lie after the settlement it is measured from.
void check_horizon_after(CMO *cmop, long settle_date) {
  const OCMOSTATS_HORIZON *h = cmop->cmo_stats_horizon;
  if (h && h->ocmostatshorizon_date <= settle_date)
    cm_fatalf(cmop, "OCMO_STATS: ocmostatshorizon_date (%ld) must be after settle_date (%ld)", h->ocmostatshorizon_date,
              settle_date);
}

// Derived index rates are projected again when the statistics ask for
// other flows than last time.
void clear_derived_index_caches(CMO *cmop, int trno, int mode) {
  const bool true_pmt_to_pmt =
      cmop->cmo_coll_1calcflow_fcn && cmop->cmo_coll_1calcflow_fcn != cm_conv2pmt_prepay_stand_in;
  const bool changed = trno != cmop->cmo_stats_prev_run_trno ||
                       cmop->cmo_dskio_ith_scenario != cmop->cmo_stats_prev_run_scenario ||
                       cmop->cmo_calc_disc_margin_index_lag != cmop->cmo_stats_prev_disc_margin_index_lag ||
                       mode == FILL_STATSPARAM || mode == OCMOY_STATS_FILL_DUEBILL;
  if (true_pmt_to_pmt || !changed || !cmop->cmo_vindex_info)
    return;
  for (int i = 0; i <= cmop->cmo_max_n_index_info; i++) {
    const CMINDEX *cmip = cmop->cmo_vindex_info[i];
    if (!cmip || !cmip->cmi_referenced || !cmip->cmi_derivedp || !cmip->cmi_index_fcastp)
      continue;
    CINDEX_FCAST *f = cmip->cmi_index_fcastp;
    if (f->cinf_cache_derived_vindex_rates && !f->cinf_derived_index_forecast_directly &&
        cmip->cmi_derivedp->derived_method != 2)
      memset(f->cinf_cache_derived_vindex_rates, 0, DERIVED_CACHE_CELLS * sizeof(double));
  }
}

/* ---- the three kinds of cash flows ---- */

// The caller's own flows in the utility vector set; balance and cash flow
// are made from principal and interest when the caller gave none.
void setup_override(OCMOY_STATS_CALL &call) {
  OCMO *ocmop = call.ocmop;
  CMO *cmop = call.cmop;
  cmop->cmo_cur_trancheno = OCMO_TRANCHE_CF_OVERRIDE;
  if (!ocmop->ocmot_currencyp)
    ocmop->ocmot_currencyp = cmop->cmo_deal_currencyp;
  cm_reset_ocmo_util_vaddl_pmt_info(ocmop);
  MB *mbp = cm_thread_get_util_mbp(cmop);
  const int n = ocmop->ocmot_matures;
  auto copy = [n](double *to, const double *from) {
    if (to != from)
      memmove(to, from, (size_t)(n + 1) * sizeof(double));
  };
  copy(mbp->mb_vprincipal, ocmop->ocmot_vprincipal);
  copy(mbp->mb_vinterest, ocmop->ocmot_vinterest);
  if (!ocmop->ocmot_vbalance) {
    mbp->mb_vbalance[n] = 0;
    for (int i = n; i >= 1; i--)
      mbp->mb_vbalance[i - 1] = mbp->mb_vprincipal[i] + mbp->mb_vbalance[i];
    ocmop->ocmot_vbalance = mbp->mb_vbalance;
  } else {
    copy(mbp->mb_vbalance, ocmop->ocmot_vbalance);
  }
  if (!ocmop->ocmot_vcashflow) {
    for (int i = 0; i <= n; i++)
      mbp->mb_vcashflow[i] = mbp->mb_vinterest[i] + mbp->mb_vprincipal[i];
    ocmop->ocmot_vcashflow = mbp->mb_vcashflow;
  } else {
    copy(mbp->mb_vcashflow, ocmop->ocmot_vcashflow);
  }
  call.torigface = ocmop->ocmot_face;
  ocmop->ocmot_face_curbal = call.tbasis = call.raw_curbal = mbp->mb_curbalance = mbp->mb_vbalance[0];
  mbp->mb_ncoups = (int16_t)n;
  mbp->mb_curage = 0;
  mbp->mb_freq = 12;
  mbp->mb_delaydays = (int16_t)ocmop->ocmot_days_till_nxtpay;
  mbp->mb_recalcflows = 0;
  if (ocmop->ocmot_days_accrued >= 0)
    ocmop->ocmot_accrued = ocmop->ocmot_days_accrued / 30.0 * (n >= 1 ? mbp->mb_vinterest[1] : 0.0);
  call.util_mbp = mbp;
}

// Months by which the forecasted flows reach back into known cash flows.
void forecasted_offset(OCMOY_STATS_CALL &call, const TRANCHE *trp) {
  OCMO *ocmop = call.ocmop;
  CMO *cmop = call.cmop;
  const int offset = trp->t_entitled_per - cmop->cmo_init_start_uservect_per - 1;
  ocmop->ocmot_pre_entitled_offset = offset > 0 ? offset : 0;
  const int known = cmop->cmo_nmonth_known_cf > 0 ? cmop->cmo_nmonth_known_cf : 0;
  const OCMO *own = cmop->cmo_assoc_ocmop ? cmop->cmo_assoc_ocmop : ocmop;
  const int access = own->ocmo_stats_access_known_cf_nmon;
  if (cmop->cmo_nmonth_addl_known_cf > 0 && access > known) {
    int k = access - known + 1;
    if (k > cmop->cmo_nmonth_addl_known_cf) {
      k = cmop->cmo_nmonth_addl_known_cf;
      if (cmop->cmo_allow_addl_known_cf_from_deal_issue)
        k++;
    }
    cmop->cmo_stats_nmonth_addl_known_cf = k;
    if (k > 0)
      ocmop->ocmot_pre_entitled_offset += k - 1;
  }
}

// A real tranche's share: its stored flows packed for the face, its
// balances and accrued interest in the statistics currency.
bool setup_tranche(OCMOY_STATS_CALL &call) {
  OCMO *ocmop = call.ocmop;
  CMO *cmop = call.cmop;
  const int trno = call.trno;
  if (call.mode == FILL_STATSPARAM || call.mode == OCMOY_STATS_FILL_DUEBILL)
    cm_not_yet(cmop, "statistics parameter fill");
  call.did_not_run_scenario = ocmo_memstore_ith_scenario(ocmop, 1);
  if (!call.did_not_run_scenario)
    clear_derived_index_caches(cmop, trno, call.mode);
  cmop->cmo_businessday_ignore_all = 0;
  cmo_set_icf_tranches(cmop, ocmop->ocmo_tranche_princ_lockouts, ocmop->ocmo_tranche_princ_remterms,
                       ocmop->ocmo_tranche_int_remterms, ocmop->ocmo_tranche_issue_princ_remterms,
                       ocmop->ocmo_tranche_issue_int_remterms);
  ocmop->ocmot_cashflows_forward = cmop->cmo_nmonth_known_cf < 0 ? -cmop->cmo_nmonth_known_cf : 0;

  OCMO_CURRENCY *tranche_currencyp = cm_tranche_get_currency(cmop, trno);
  FOREX_DATA *forex_datap = nullptr;
  if (!ocmop->ocmo_stats_force_currencyp) {
    ocmop->ocmot_currencyp = tranche_currencyp;
  } else {
    OCMO_CURRENCY *stats_currencyp =
        cmo_get_currency(cmop, nullptr, ocmop->ocmo_stats_force_currencyp->curr_code, 1, 0);
    forex_datap = cmo_forex_get_data(cmop, nullptr, tranche_currencyp, stats_currencyp, 0);
    ocmop->ocmot_currencyp = stats_currencyp;
  }

  TRANCHE *trp = cm_trancheno_to_trp(cmop, trno);
  int special_options = 0;
  if (call.mode == FORECASTED_CASHFLOWS) {
    special_options = 1;
    call.mode = 0;
    forecasted_offset(call, trp);
  }
  if (ocmop->ocmo_stats_ignore_abpd_cfs)
    special_options |= 2;
  if (call.mode_py_option & 128)
    special_options |= 4;
  double face = call.face;
  if (face <= 0.01) {
    switch (ocmop->ocmo_stats_treat_zero_face_as) {
      case 0:
        face = -1;
        break;
      case 1:
        face = -1;
        special_options |= 8;
        break;
      case 2:
        special_options |= 16;
        break;
      default:
        break;
    }
  }
  call.special_options = special_options;

  cm_reset_ocmo_util_vaddl_pmt_info(ocmop);
  double face_ratio = 1.0;
  call.util_mbp = cmo_make_tranche_utilmb(cmop, trno, face, ocmop->ocmo_stats_pct_princ, ocmop->ocmo_stats_pct_int,
                                         special_options, forex_datap, &face_ratio);
  if (!call.util_mbp)
    return false;
  cmo_icf_tranches(cmop, trno, call.mode_py_option, special_options, ocmop->ocmo_tranche_princ_lockouts,
                   ocmop->ocmo_tranche_princ_remterms, ocmop->ocmo_tranche_int_remterms,
                   ocmop->ocmo_tranche_remterms, ocmop->ocmo_tranche_issue_princ_remterms,
                   ocmop->ocmo_tranche_issue_int_remterms, ocmop->ocmo_tranche_curbals,
                   ocmop->ocmo_tranche_accruedints, &ocmop->ocmo_accruedint_surplus, nullptr,
                   &ocmop->ocmo_optredeem_1st_date, &ocmop->ocmo_optredeem_did_date);

  call.raw_curbal = ocmop->ocmo_tranche_curbals[trno];
  double settle_forex_rate = 1.0;
  double scaling = face_ratio;
  if (forex_datap) {
    settle_forex_rate = cm_forex_exchange_rate(cmop, forex_datap, cmop->cmo_real_bond_settle_date, 1);
    scaling = face_ratio * settle_forex_rate;
  }
  ocmop->ocmot_face_curbal = call.raw_curbal * scaling;

  int is_cab = 0;
  cm_itranche_info(ocmop, trno, face, scaling, &call.tbasis, &call.torigface, &ocmop->ocmot_days_accrued,
                   &ocmop->ocmot_days_till_nxtpay, &ocmop->ocmot_actual_factor, &ocmop->ocmot_netmoney_factor,
                   &ocmop->ocmot_vsurplus, &is_cab);
  if (forex_datap)
    call.torigface *= settle_forex_rate;
  ocmop->ocmot_face = call.torigface;

  if (call.did_not_run_scenario) {
    ocmop->ocmot_accrued = ocmop->ocmot_accrued_surplus = 0;
  } else {
    ocmop->ocmot_accrued = ocmop->ocmo_tranche_accruedints[trno] * scaling;
    ocmop->ocmot_accrued_surplus =
        trno == ocmop->ocmo_surplus_trancheno ? ocmop->ocmo_accruedint_surplus * scaling : ocmop->ocmot_accrued;
  }
  return true;
}

// The discount-margin index of the call, -1 when none.
void margin_index(OCMOY_STATS_CALL &call) {
  OCMO *ocmop = call.ocmop;
  CMO *cmop = call.cmop;
  const int request = ocmop->ocmo_calc_disc_margin;
  call.disc_margin_over_index = -1;
  if (request != 0)
    cm_not_yet(cmop, "discount-margin statistics");
  ocmop->ocmot_disc_margin_index = call.disc_margin_over_index;
  const double floor = ocmop->ocmo_calc_disc_margin_index_floor;
  cmop->cmo_calc_disc_margin_index_floor = floor == 8888888 ? 0 : floor == 0 ? 1e-20 : floor;
}

void maturities(OCMOY_STATS_CALL &call) {
  OCMO *ocmop = call.ocmop;
  CMO *cmop = call.cmop;
  const MB *mbp = call.util_mbp;
  const int n = mbp->mb_ncoups;
  if (call.trno == OCMO_TRANCHE_CF_OVERRIDE) {
    ocmop->ocmot_lockout = ocmop->ocmot_princ_matures = ocmop->ocmot_matures = 0;
    for (int i = 0; i <= n; i++)
      if (mbp->mb_vprincipal[i] > 0.01) {
        ocmop->ocmot_lockout = i;
        break;
      }
    if (ocmop->ocmot_lockout > 0)
      for (int i = n; i >= 1; i--)
        if (mbp->mb_vprincipal[i] > 0.01) {
          ocmop->ocmot_princ_matures = i;
          break;
        }
    for (int i = n; i >= 0; i--)
      if (std::fabs(mbp->mb_vcashflow[i]) >= 5e-05 || (i > 0 && mbp->mb_vbalance[i - 1] >= 0.0005)) {
        ocmop->ocmot_matures = i;
        break;
      }
    return;
  }

  const int trno = call.trno;
  const int pseudo = ocmop->ocmo_tranche_pseudo_types ? ocmop->ocmo_tranche_pseudo_types[trno] : 0;
  auto drop_price_modes = [&call] {
    if (call.mode == 3 || call.mode == 4 || call.mode == 12 || call.mode == 13)
      call.mode = 0;
  };
  int lockout = 0, princ_matur = 0, matur = 0;
  if (pseudo == 8) {
    if (call.mode != FILL_STATSPARAM && call.mode != OCMOY_STATS_FILL_DUEBILL)
      call.mode = 0;
  } else if (pseudo >= 5 && pseudo <= 7) {
    drop_price_modes();
  } else if (pseudo == 10) {
    const TRANCHE *trp = cm_trancheno_to_trp(cmop, trno);
    if (!trp->t_expp || trp->t_expp->exp_pmtcalc_trno < 1)
      drop_price_modes();
  } else {
    cmo__lockout(call.util_mbp, &lockout, &princ_matur, &matur);
  }
  ocmop->ocmot_lockout = lockout;
  ocmop->ocmot_matures = ocmop->ocmot_princ_matures = ocmop->ocmo_tranche_princ_remterms[trno];
  if (ocmop->ocmo_tranche_int_remterms[trno] > ocmop->ocmot_matures)
    ocmop->ocmot_matures = ocmop->ocmo_tranche_int_remterms[trno];
  if (const int offset = ocmop->ocmot_pre_entitled_offset) {
    if (ocmop->ocmot_matures < 1) {
      const int start = cmop->cmo_init_start_uservect_per;
      const int issue_princ = ocmop->ocmo_tranche_issue_princ_remterms[trno] - start;
      const int issue_int = ocmop->ocmo_tranche_issue_int_remterms[trno] - start;
      int p = issue_princ, m = issue_int > issue_princ ? issue_int : issue_princ;
      if (cmop->cmo_stats_nmonth_addl_known_cf > 0) {
        p += cmop->cmo_stats_nmonth_addl_known_cf - 1;
        m += cmop->cmo_stats_nmonth_addl_known_cf - 1;
      }
      ocmop->ocmot_princ_matures = p > 0 ? p : 0;
      ocmop->ocmot_matures = m > 0 ? m : 0;
    } else {
      ocmop->ocmot_princ_matures += offset;
      ocmop->ocmot_matures += offset;
    }
  }
  if (ocmop->ocmot_lockout > ocmop->ocmot_princ_matures)
    ocmop->ocmot_lockout = ocmop->ocmot_princ_matures;
  if (ocmop->ocmo_stats_ignore_abpd_cfs) {
    for (int *v : {&ocmop->ocmot_lockout, &ocmop->ocmot_princ_matures, &ocmop->ocmot_matures})
      if (*v > n)
        *v = n;
  }
}

/* ---- the call ---- */

void check_tranche_number(OCMOY_STATS_CALL &call) {
  OCMO *ocmop = call.ocmop;
  CMO *cmop = call.cmop;
  const int trno = call.trno;
  if (trno >= 0) {
    check_horizon_after(cmop, cmop->cmo_real_bond_settle_date);
    if (checking(cmop)) {
      OcmoyCheckingBracket bracket(cmop);
      if (trno > ocmop->ocmo_n_tranches)
        cm_fatalf(cmop, "OCMO_STATS:  Invalid tranche number (%d > ntranches %d) passed as an argument", trno,
                  ocmop->ocmo_n_tranches);
      const CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
      const OCMO *top_ocmop = top->cmo_assoc_ocmop ? top->cmo_assoc_ocmop : ocmop;
      if (!cmop->cmo_running_within_override_asset_cf_fcn && top_ocmop->ocmo_step < 4)
        cm_fatalf(cmop, "%s", "OCMO_STATS: prerequisite is OCMO_CASHFLOWS or OCMO_PAY_1PERIOD");
      if (trno == 0 && !ocmop->ocmo_have_residual)
        cm_fatalf(cmop, "%s", "OCMO_STATS:  cannot get tranche number 0;  deal has no residual");
    }
    ocm_set_bad_results(ocmop, 1);
    if (!cmop->cmo_with_historical_collat)
      cmoy_validate_for_single_tranche_only_group(cmop, trno, "OCMO_STATS: ");
    if (cmop->cmo_alterusep && cmop->cmo_alterusep->altu_run_taxable_cf && !cmop->cmo_where_is_mommy)
      cm_not_yet(cmop, "taxable cash flows");
    cm_trancheno_to_trp(cmop, trno);
  } else if (trno == OCMO_TRANCHE_CF_OVERRIDE) {
    if (cmop->cmo_stats_horizon)
      cm_fatalf(cmop, "%s", "OCMO_STATS: ocmo_stats_horizon not supported for OCMO_TRANCHE_CF_OVERRIDE");
    // These checks guard the writes into the utility vectors: they run at
    // every checking level.
    OcmoyCheckingBracket bracket(cmop);
    if (ocmop->ocmo_step < 5)
      cm_fatalf(cmop, "%s", "OCMO_STATS: A previous call to OCMO_STATS is required to override tranche cashflows");
    if (!ocmop->ocmot_vprincipal || !ocmop->ocmot_vinterest)
      cm_fatalf(cmop, "%s",
                "OCMO_STATS: You must provide a principal and interest vector when overriding tranche cashflows");
    if (ocmop->ocmot_matures < 0)
      cm_fatalf(cmop, "OCMO_STATS: Number of months of overridden tranche cashflows (%d) is negative",
                ocmop->ocmot_matures);
    if (ocmop->ocmot_matures > cmop->cmo_max_cf_vectsize)
      cmo_max_cf_vectsize_err(cmop, "OCMO_STATS: Number of months of overridden tranche cashflows too long for internal vectors ",
                              0, ocmop->ocmot_matures);
    ocm_set_bad_results(ocmop, 1);
  } else if (trno == CMO_STATS_FROM_STATSPARAM) {
    cm_not_yet(cmop, "statistics from a STATSPARAM");
  } else if (checking(cmop)) {
    OcmoyCheckingBracket bracket(cmop);
    cm_fatalf(cmop, "OCMO_STATS:  Invalid tranche number (%d) passed as an argument", trno);
  }
}

// A price, yield, margin or spread; mode 11 takes a zero of its own.
bool reads_py_val(int mode) { return (mode >= 1 && mode <= 8) || mode == 12 || mode == 13; }

int stats_body(OCMO *ocmop, CMO *cmop, int tranche_number, double face_amount, int mode_py, double py_val) {
  if (cmop->cmo_isr_fn && !ocmop->ocmo_up_ocmop)
    cm_not_yet(cmop, "call recording");
  OCMOY_STATS_CALL call{};
  call.ocmop = ocmop;
  call.cmop = cmop;
  call.trno = tranche_number;
  call.face = face_amount;
  call.py_val = py_val;
  call.mode_py_option = mode_py & MODE_FLAGS;
  call.mode = mode_py & ~MODE_FLAGS;

  CallStateGuard state{cmop};
  cmop->cmo_stats_horizon = (mode_py & 64) ? nullptr : ocmop->ocmo_stats_horizon;

  // Access 2 and 3 are the two ways a parent may read its child's flows.
  if (ocmop->ocmo_up_ocmop && !cmop->cmo_running_within_override_asset_cf_fcn && cmop->cmo_allow_cf_access < 2)
    cm_fatalf(cmop, "%s",
              "OCMO_STATS: attempt to use \"rump\" ocmo; alloved only when altu_allow_child_cf_access set or "
              "ALTU_ALLOW_CHILD_SCEN_CF used for parent deal with DEFINE DEAL_DATA_FROM_CHILD");

  cmop->cmo_stats_till_next_coup_cache.cmostats_cache_v_in_use = nullptr;
  cmop->cmo_stats_per_till_next_coup_cache.cmostats_cache_v_in_use = nullptr;
  cmop->cmo_stats_allow_till_next_coup_cache = 1;

  if (call.mode == FILL_STATSPARAM) {
    if (tranche_number < 0)
      cm_fatalf(cmop, "%s", "OCMOPY_FILL_STATSPARAM can only be run with a tranche");
    ocmop->ocmot_statsparam = nullptr;
  }
  if (call.mode == CALC_PRICE_OPTINT) {
    if (tranche_number < 0)
      cm_fatalf(cmop, "%s", "OCMOPY_CALC_PRICE_OPTINT can only be run with a tranche");
    if (py_val != 0)
      cm_fatalf(cmop, "%s", "OCMOPY_CALC_PRICE_OPTINT must use 0. as py_val");
  }
  // The modes that price from the given value need a number.
  if (reads_py_val(call.mode) && !std::isfinite(py_val))
    cm_fatalf(cmop, "OCMO_STATS: py_val (%f) is not a finite number", py_val);
  if (const OCMOSTATS_HORIZON *h = cmop->cmo_stats_horizon; h && !valid_yyyymmdd(h->ocmostatshorizon_date))
    cm_fatalf(cmop, "OCMO_STATS: incorrect ocmostatshorizon_date (%ld)", h->ocmostatshorizon_date);

  check_tranche_number(call);
  forced_methods(ocmop, cmop);

  ocmop->ocmo_step = 5;
  cmop->cmo_stats_docalc_caller = 1;
  ocmop->ocmot_trancheno = tranche_number;
  for (int k = 0; k < 4; k++) {
    cm_setup_stats_calc_aux_vects(cmop, k, 2);
    ocmop->ocmot_aux_vectors[k] = nullptr;
  }
  ocmop->ocmot_pre_entitled_offset = 0;
  cmop->cmo_stats_nmonth_addl_known_cf = 0;
  ocmop->ocmot_vpayment_dates = nullptr;

  if (ocmop->ocmo_calc_disc_margin == 9990) {
    cmop->cmo_calc_disc_margin_over_coupon_index_used = 1;
    cmop->cmo_calc_disc_margin_index_lag = 9999;
  } else {
    cmop->cmo_calc_disc_margin_over_coupon_index_used = 0;
    cmop->cmo_calc_disc_margin_index_lag = ocmop->ocmo_calc_disc_margin_index_lag;
  }

  bool priced = true;
  if (tranche_number == OCMO_TRANCHE_CF_OVERRIDE)
    setup_override(call);
  else
    priced = setup_tranche(call);
  if (priced) {
    margin_index(call);
    maturities(call);
    ocmop->ocmot_price100 = ocmop->ocmot_price100i = 0;
    ocmop->ocmot_accrued100 = call.tbasis < 0.0005 ? 0 : ocmop->ocmot_accrued * 100 / call.tbasis;
    if (call.mode != 0)
      ocmoy_stats_modes(call);
  }

  cmop->cmo_stats_prev_run_trno = tranche_number;
  cmop->cmo_stats_prev_run_scenario = cmop->cmo_dskio_ith_scenario;
  cmop->cmo_stats_prev_disc_margin_index_lag = cmop->cmo_calc_disc_margin_index_lag;
  if (tranche_number >= 0)
    ocmoy_stats_paid_down_check(ocmop, cmop, tranche_number);
  return 0;
}

}  // namespace

// A tranche that should be paid off by the end of its flows but is not.
void ocmoy_stats_paid_down_check(OCMO *ocmop, CMO *cmop, int trno) {
  if (!cm_checking(cmop, 20))
    return;
  const int pseudo = ocmop->ocmo_tranche_pseudo_types ? ocmop->ocmo_tranche_pseudo_types[trno] : 0;
  if (!(pseudo == 0 || pseudo == 2 || pseudo == 3 || pseudo == 4 || pseudo == 9) || !ocmop->ocmot_vbalance)
    return;
  const bool recent = cmop->cmo_xinfo.xi_cdi_ctrlno == 0
                          ? cmop->cmo_deal_settle_date > (cmop->cmo_cdi_is_encrypted ? 20000430 : 19980430)
                          : cmop->cmo_cdi_create_date > 19990630;
  double tolerance = recent ? 0.01 : 100.0;
  if (ocmop->ocmo_cdu_variance > tolerance)
    tolerance = ocmop->ocmo_cdu_variance;
  TRANCHE *trp = cm_trancheno_to_trp(cmop, trno);
  if (trp->t_paydown_tolerance > tolerance)
    tolerance = trp->t_paydown_tolerance;
  const double bal = ocmop->ocmot_vbalance[ocmop->ocmot_matures];
  if (bal > tolerance) {
    char msg[CMOERR_ERRBUFF_SIZE];
    snprintf(msg, sizeof msg, "OCMO_STATS: tranche \"%.200s\" not paid down (%.2f)", cm_longname(trp->t_name), bal);
    cm_errdie(cmop, 20, nullptr, msg, "", "");
  }
}

OCMO_CURRENCY *cm_tranche_get_currency(CMO *cmop, int trno) {
  if (trno < 0 || trno > cmop->cmo_ntranches) {
    cm_tranche_errdieno(cmop, trno);
    return nullptr;
  }
  const TRANCHE *trp = cm_trancheno_to_trp(cmop, trno);
  return trp->t_currencyp ? trp->t_currencyp : cmop->cmo_deal_currencyp;
}

void ocm_set_bad_results(OCMO *ocmop, int set_wal) {
  for (double *v : {&ocmop->ocmot_face_curbal, &ocmop->ocmot_price, &ocmop->ocmot_pricei, &ocmop->ocmot_price100,
                    &ocmop->ocmot_price100i, &ocmop->ocmot_yield, &ocmop->ocmot_spread, &ocmop->ocmot_spread_maturity,
                    &ocmop->ocmot_moddurn, &ocmop->ocmot_convexity, &ocmop->ocmot_princ_amt, &ocmop->ocmot_int_amt,
                    &ocmop->ocmot_cost_amt, &ocmop->ocmot_disc_margin, &ocmop->ocmot_disc_margin_beq})
    *v = UNDEF;
  for (OCMOT_DETAIL *&d : ocmop->ocmot_result_detail)
    d = nullptr;
  ocmop->ocmot_addlinfo = 0;
  if (set_wal)
    ocmop->ocmot_wal = ocmop->ocmot_wal_int = ocmop->ocmot_wal_princ = ocmop->ocmot_wal_cf =
        ocmop->ocmot_wal_implied_balance = UNDEF;
}

extern "C" int ocmo_stats(OCMO *ocmop, int tranche_number, double face_amount, int mode_py, double py_val) {
  return ocmoy_frame(ocmop, "OCMO_STATS", 1, [&](CMO *cmop) {
    if (ocmop->ocmo_use_outsrc) {
      OUTSRC_FCN slot = ocmoy_outsrc_slot(ocmop, &OUTSRC_FCNS::outsrc_ocmo_stats, "ocmo_stats");
      // The caller stored its own function type in the generic slot.
      auto fcn = reinterpret_cast<OutsrcStatsFcn>(reinterpret_cast<void (*)()>(slot));
      int result = 0;
      fcn(ocmop, tranche_number, face_amount, mode_py, py_val, &result);
      return result;
    }
    return stats_body(ocmop, cmop, tranche_number, face_amount, mode_py, py_val);
  });
}

// A tranche's cash-flow vector set for statistics: its stored period records,
// coupon by coupon from its settlement coupon, packed into the utility MB
// for a face and a share, with the payment date of every coupon.
#include <algorithm>
#include <cstring>

#include "analytics/bond.h"
#include "deal/cmocurr.h"
#include "payment/cmopayrun.h"
#include "payment/cmopaytr.h"
#include "payment/cmosymbl.h"

namespace {

constexpr int SINGLE_BOND_DEAL = 6;
constexpr uint64_t FEATURE_ISSUE_UPDATE = 0x100000;  // the deal has an update for its issue date

bool keeps_stored_cashflow(int pt) {
  return pt == 4 || pt == 5 || pt == 6 || pt == 7 || pt == 8 || pt == 10 || pt == 14 || pt >= 100;
}

void clamp_terms(TRANCHE *trp) {
  if (trp->t_lockout_princ < 1)
    trp->t_lockout_princ = 1;
  if (trp->t_remterm_princ < 0) {
    trp->t_remterm_princ = 0;
    trp->t_lockout_princ = 0;
  }
  if (trp->t_remterm_int < 0)
    trp->t_remterm_int = 0;
}

// The current scenario's store, or a zeroed one whose fields are all unused;
// the stand-in is freed however the call ends.
struct ScenarioStore {
  CMO *cmop;
  SCEN_DSKIO *s = nullptr;
  bool temporary = false;
  explicit ScenarioStore(CMO *c) : cmop(c) {
    if (c->cmo_v_scen_dskiop && c->cmo_dskio_ith_scenario >= 0 && c->cmo_dskio_ith_scenario < c->cmo_n_scen_dskiop)
      s = c->cmo_v_scen_dskiop[c->cmo_dskio_ith_scenario];
    if (!s) {
      s = (SCEN_DSKIO *)orvelsys_sizemalloc_exact(sizeof(SCEN_DSKIO), &c->cmo_orvelsys, nullptr);
      for (double *&v : s->scen_dskiot)
        v = CMO_ZEROVECT;
      temporary = true;
    }
  }
  ~ScenarioStore() {
    if (temporary)
      orvelsys_free(s, 0, &cmop->cmo_orvelsys, nullptr);
  }
  ScenarioStore(const ScenarioStore &) = delete;
  ScenarioStore &operator=(const ScenarioStore &) = delete;
  bool used(int f) const { return s->scen_dskiot[f] && s->scen_dskiot[f] != CMO_ZEROVECT; }
};

void copy_cells(double *dst, const double *src, int n) {
  if (dst && src && dst != src && n > 0)
    memmove(dst, src, (size_t)n * sizeof(double));
}

// Whether a coupon pays on more than one date: a historical month with
// several reported payments or with principal released on a date of its
// own, or a projected period of a tranche made of component tranches.
bool pays_on_other_dates(CMO *cmop, const TRANCHE *trp, int raw_coup, long paydate, double addl_princ,
                         long addl_princ_date) {
  if (raw_coup >= cmop->cmo_startper)
    return trp->t_trcfcomp_strv && trp->t_trcfcomp_strv->strv_n > 0;
  if (cmop->cmo_use_pool_pvcf == 2 || cmop->cmo_use_class_pvcf == 2)
    return false;
  const int month = raw_coup - cmop->cmo_init_start_uservect_per + cmop->cmo_nmonth_allow_addl_known_cf;
  if (month < 0)
    return false;
  if (addl_princ != 0 && addl_princ_date != paydate)
    return true;
  const TR_REPORTED *head =
      trp->t_hist_vreported && month < trp->t_n_hist_alloc ? &trp->t_hist_vreported[month] : nullptr;
  return head && head->tr_reported_next;
}

// The rate date of a coupon with the statistics' business-day rules.
long currency_rate_date(CMO *cmop, int ith_tranche, int k, const PAYBLOCK *blkp) {
  if (cmop->cmo_stats_force_businessday_method == -1)
    return cm_tr_coupdate(cmop, ith_tranche, k, 0);
  const long raw = cm_tr_coupdate(cmop, ith_tranche, k, 1);
  BUSINESSDAY *bday = blkp ? blkp->pb_cdi_stages.pbs_businessdayp : nullptr;
  DAYCOUNT *dc = blkp ? blkp->pb_cdi_stages.pbs_intrate.ir_daycountp : nullptr;
  long date = raw;
  if ((cmop->cmo_stats_force_businessday_method > 0 && bday) || (raw % 100 > 28 && dc))
    date = cmo_adjust_bday(cmop, raw, bday, cmop->cmo_stats_force_businessdayp, dc, cmop->cmo_cashflows_force_daycountp,
                           0);
  if (cmop->cmo_current_deal_terminate_date > 0 && cmop->cmo_current_deal_terminate_date < date)
    date = cmo_adjust_terminate_date(cmop, date, raw);
  return date;
}

}  // namespace

MB *cmo_make_tranche_utilmb(CMO *cmop, int ith_tranche, double face_amount, double pct_princ, double pct_int,
                            int special_options, FOREX_DATA *forex_datap, double *loc_face_ratio) {
  // 1. The share.
  double frac_princ = 1, frac_int = 1, frac_bal = 1;
  const bool strip = pct_princ != 100 || pct_int != 100;
  if (strip) {
    frac_princ = 0.01 * pct_princ;
    frac_int = 0.01 * pct_int;
    frac_bal = pct_princ == 100 || pct_princ == 0 ? 1 : frac_princ;
  }
  const int ignore_entitlement = special_options & (CMO_UTILMB_FROM_USERVECT_PER | CMO_UTILMB_FROM_STARTPER);

  // 2. The tranche and its remaining terms.
  TRANCHE *trp = cm_trancheno_to_trp(cmop, ith_tranche);
  if (cmop->cmo_pay_tranches_where == -2)
    cmo_payfini_one_tranche(trp, -1);
  else
    cm_payfini(cmop);
  clamp_terms(trp);
  const int pt = trp->t_pseudo_type;
  const bool collat = cm_is_collat_pseudo_tranche(trp);

  // 3, 4. The last coupon with flows and the last one copied.
  int matur_coup = std::max({0, trp->t_matur_princ, trp->t_matur_int});
  if (matur_coup > cmop->cmo_lastper || cmop->cmo_with_historical_collat)
    matur_coup = cmop->cmo_lastper;
  int matur_coup_dskio = 0;
  if (cmop->cmo_where_is_mommy && cmop->cmo_part_backing_parent_paid_down_per > 0) {
    matur_coup_dskio = cmop->cmo_part_backing_parent_paid_down_per;
    if (trp->t_paid_down_curper > 0 && trp->t_paid_down_curper < matur_coup_dskio)
      matur_coup_dskio = trp->t_paid_down_curper;
    matur_coup_dskio = std::min(matur_coup_dskio, cmop->cmo_lastper);
  }
  matur_coup_dskio = std::max(matur_coup_dskio, matur_coup);
  int remterm_ncoups = std::max(trp->t_remterm_princ, trp->t_remterm_int);
  if ((special_options & CMO_UTILMB_IGNORE_ABPD_CFS) && trp->t_abpd_matur_curper) {
    const int abpd = trp->t_abpd_matur_curper;
    if (abpd < matur_coup) {
      matur_coup = abpd;
      remterm_ncoups = std::max(0, abpd + 1 - (int)trp->t_entitled_per);
    }
    matur_coup_dskio = std::min(matur_coup_dskio, abpd);
  }

  // 5, 6.
  if (cmop->cmo_pay_tranches_only_collat && !collat)
    cm_fatalf(cmop, "OCMO_STAT for tranche %s  when OCMOCFS_ONLYCOLLAT mode", cm_longname(trp->t_name));
  const OCMOSTATS_HORIZON *horizon = cmop->cmo_stats_horizon;
  const long cutoff_date = horizon ? horizon->ocmostatshorizon_date : 0;

  // 7. The settlement coupon.
  int start_coup = (int)trp->t_entitled_per - 1, fcst_pers = 0;
  if (special_options & CMO_UTILMB_FROM_STARTPER) {
    if (cmop->cmo_startper - 1 < start_coup) {
      fcst_pers = start_coup - (cmop->cmo_startper - 1);
      start_coup = cmop->cmo_startper - 1;
    }
  } else if (special_options & CMO_UTILMB_FROM_USERVECT_PER) {
    fcst_pers = start_coup - cmop->cmo_init_start_uservect_per;
    start_coup = cmop->cmo_init_start_uservect_per;
    if (cmop->cmo_stats_nmonth_addl_known_cf > 0) {
      fcst_pers += cmop->cmo_stats_nmonth_addl_known_cf - 1;
      start_coup -= cmop->cmo_stats_nmonth_addl_known_cf - 1;
    }
    remterm_ncoups += fcst_pers;
  }
  if (start_coup < cmop->cmo_init_start_uservect_per && cmop->cmo_use_class_pvcf != 2 &&
      cmop->cmo_stats_nmonth_addl_known_cf == 0)
    cm_fatalf(cmop, "%s", "trp->t_entitled_per-1 < INIT_START_USERVECT_PER");

  // 8, 9. The face ratio.
  double ratio = 1;
  if (special_options & CMO_UTILMB_OWN_ORIGBAL) {
    ratio = 1;
  } else if (face_amount > 0.01 || (face_amount >= 0 && (special_options & CMO_UTILMB_SMALL_FACE_IS_FACE))) {
    ratio = cmo_face_to_frac_of_tranche(cmop, trp, face_amount, 0);
  } else if (trp->t_need_pbbr_scale && cm_tr_reduced_to_zero_start(cmop, trp)) {
    double last_positive = 0;
    for (int raw = start_coup; raw <= matur_coup; raw++) {
      const long date = cm_tr_coupdate(cmop, ith_tranche, raw - start_coup - fcst_pers, 1);
      const double bal = cm_get_tr_orig_bal(cmop, trp, 1, date, date, nullptr);
      if (bal <= 0)
        break;
      last_positive = bal;
    }
    ratio = last_positive > 0.01 ? cmo_face_to_frac_of_tranche(cmop, trp, last_positive, 0) : 0;
  }
  if (cmop->cmo_deal_has_tr_scale_standardvar && cmop->cmo_tranche_scale_frac) {
    const double tr_scale = cmop->cmo_tranche_scale_frac[ith_tranche];
    if (tr_scale != 1.0)
      ratio *= tr_scale;
  }
  if (loc_face_ratio)
    *loc_face_ratio = ratio;

  // 10. Set-up.
  if (!cmop->cmo_util_vpayment_dates)
    cmop->cmo_util_vpayment_dates = (long *)orvelsys_sizemalloc_exact(CMO_STATS_VECT_CELLS * (int64_t)sizeof(long),
                                                                      &cmop->cmo_orvelsys, nullptr);
  long *paydates = cmop->cmo_util_vpayment_dates;
  MB *mbp = cm_thread_get_util_mbp(cmop);
  double *P = mbp->mb_vprincipal, *I = mbp->mb_vinterest, *C = mbp->mb_vcashflow, *B = mbp->mb_vbalance;
  DSKIO_FIELDS *rec = &cmop->cmo_dskioflds;
  double *v = rec->dskiofld_vector;
  cmop->cmo_util_vpayment_date_forced_per = 0;
  if (cmop->cmo_has_util_vaddl_pmt_info)
    cm_not_yet(cmop, "additional payments inside a coupon");
  ScenarioStore store(cmop);

  // 11. What the run stored.
  switch (cmop->cmo_pay_tranches_where) {
    case -1:
      break;
    case -2:
      if (cmop->cmo_pay_util_trancheno != ith_tranche) {
        TRANCHE *stored = cm_trancheno_to_trp(cmop, cmop->cmo_pay_util_trancheno);
        cm_fatalf(cmop, "OCMO_STAT for tranche %s (#%d) when OCMO_CASHFLOWS for scenario %d done for tranche %s (#%d)",
                  cm_longname(trp->t_name), ith_tranche, cmop->cmo_dskio_ith_scenario, cm_longname(stored->t_name),
                  cmop->cmo_pay_util_trancheno);
      }
      break;
    case -3:
      cm_fatalf(cmop, "%s", "OCMO_STATS: not allowed if ocmo_cashflows run with OCMOCFS_NOWHERE ");
    default:
      cm_errdieno(cmop, "MAKE_TRANCHE_UTILMB: where", cmop->cmo_pay_tranches_where);
  }

  // 12, 13.
  const bool surplus_tranche = cmop->cmo_vsurplus && cmop->cmo_surplus_trancheno == ith_tranche;
  if (surplus_tranche && cmop->cmo_util_vsurplus)
    std::fill_n(cmop->cmo_util_vsurplus, cmop->cmo_max_cf_vectsize + 1, 0.0);
  const bool kept_cashflow = keeps_stored_cashflow(pt);

  // 14. The block that dates currency rates.
  PAYBLOCK *blkp = forex_datap && trp->t_binfop ? cm_stats_tranche_blkp(cmop, trp) : nullptr;

  // 15.
  double scaling = ratio;
  matur_coup = std::max(matur_coup, start_coup);
  matur_coup_dskio = std::max(matur_coup_dskio, start_coup);
  int first_used = -1, last_used = -1;
  for (int f = 0; f < SCEN_N_DSKIOT; f++)
    if (store.used(f)) {
      if (first_used < 0)
        first_used = f;
      last_used = f;
    }
  // Every coupon has a cell in each vector it is written to.
  {
    int cells = CMO_STATS_VECT_CELLS;
    if (mbp->mb_alloc_ncoups > 0)
      cells = std::min(cells, (int)mbp->mb_alloc_ncoups);
    if (first_used >= 0 || cmop->cmo_util_vsurplus)
      cells = std::min(cells, cmop->cmo_max_cf_vectsize + 1);
    const int ncoups = matur_coup_dskio - start_coup + 1;
    if (ncoups > cells)
      cm_errdieno(cmop, "MAKE_TRANCHE_UTILMB: more coupons than the statistics vectors hold", ncoups);
  }

  // 16. Combination tranches.
  if (trp->t_tinfop)
    cm_not_yet(cmop, "combination tranches");

  // 17. The coupons.
  bool issue_update_coupon0 = false;
  for (int ith_coup = 0, raw_coup = start_coup; raw_coup <= matur_coup_dskio; ith_coup++, raw_coup++) {
    // a. The currency rate of the coupon.
    if (forex_datap) {
      const long rate_date = ith_coup == 0 && !ignore_entitlement
                                 ? cmop->cmo_real_bond_settle_date
                                 : currency_rate_date(cmop, ith_tranche, raw_coup - start_coup - fcst_pers, blkp);
      scaling = cm_forex_exchange_rate(cmop, forex_datap, rate_date, 1) * ratio;
    }
    // b. Its payment date.
    long paydate;
    if (ith_coup == 0 && !ignore_entitlement) {
      paydate = cmop->cmo_real_bond_settle_date;
    } else {
      const OCMO *ocmop = cmop->cmo_assoc_ocmop;
      paydate = cm_tr_coupdate(cmop, ith_tranche, ith_coup - (ocmop ? ocmop->ocmot_pre_entitled_offset : 0), 0);
      if (raw_coup < cmop->cmo_startper && trp->t_has_reported_hist_payment_date)
        cm_not_yet(cmop, "reported historical payment dates in statistics");
    }
    double addl_princ = 0;
    long addl_princ_date = paydate;
    // c. Its fields, in the units of the face (and currency).
    cm_read_tranche_extended_dskiofldsp(cmop, ith_tranche, raw_coup, scaling, 0, nullptr);
    if (trp->t_need_pbbr_scale == 1 && (special_options & CMO_UTILMB_OWN_ORIGBAL))
      cm_read_tr_unscale_pbbr_frac(cmop, trp, rec, raw_coup, ith_coup > 0 ? B[ith_coup - 1] : 0, &addl_princ,
                                   &addl_princ_date);
    // d. The actual payment date.
    if (v[98] > 0 && (ith_coup != 0 || ignore_entitlement))
      paydate = (long)v[98];
    // e. What a bond settling on or after the DSRF date receives; the
    // balance is the share's, like the balance vector it goes into.
    if (!collat && v[94] > 0 && cmop->cmo_real_bond_settle_date >= (long)v[94] && !ignore_entitlement &&
        ith_coup > 0) {
      v[0] += v[95];
      B[ith_coup - 1] += v[95] * frac_bal;
    }
    // f. The settlement coupon carries no action flows.
    if (ith_coup == 0 && !cmop->cmo_running_forecast_latest_cdu) {
      cm_cpy_action_cfs(cmop, trp, rec, nullptr, 0);
      if (raw_coup == 0 && (cmop->cmo_deal_has_feature & FEATURE_ISSUE_UPDATE) &&
          (special_options & CMO_UTILMB_FROM_USERVECT_PER) && trp->t_hist_vdskioflds) {
        // The issue update reports the whole tranche: into the face's units.
        const double *issue = trp->t_hist_vdskioflds[0].dskiofld_vector;
        v[1] = issue[1] * scaling;
        v[0] = issue[0] * scaling;
        issue_update_coupon0 = true;
      }
    }
    // g. The statistics horizon ends the vectors.
    if (ith_coup > 0 && cutoff_date > 0 && paydate >= cutoff_date) {
      remterm_ncoups = ith_coup;
      matur_coup = std::min(matur_coup, raw_coup);
      matur_coup_dskio = std::min(matur_coup_dskio, raw_coup);
      cmo_payfini_one_tranche(trp, raw_coup);
      clamp_terms(trp);
      cm_cpy_action_cfs(cmop, trp, rec, nullptr, 1);
      if (paydate != cutoff_date)
        cm_cpy_action_cfs(cmop, trp, rec, nullptr, 0);
      paydate = cutoff_date;
      v[1] += horizon->ocmostatshorizon_int;
      v[0] += horizon->ocmostatshorizon_princ;
      v[2] += horizon->ocmostatshorizon_int + horizon->ocmostatshorizon_princ;
      cmop->cmo_util_vpayment_date_forced_per = ith_coup;
    }
    paydates[ith_coup] = paydate;
    // h. The share of the coupon: the record carries the face, the fractions
    // are applied here once.
    if (cmop->cmo_is_mbspool == SINGLE_BOND_DEAL)
      cm_not_yet(cmop, "single-bond deals");
    P[ith_coup] = v[0] * frac_princ;
    I[ith_coup] = v[1] * frac_int;
    C[ith_coup] = kept_cashflow ? v[2] : P[ith_coup] + I[ith_coup];
    B[ith_coup] = v[3] * frac_bal;
    // i. Surplus.
    if ((surplus_tranche || collat) && cmop->cmo_util_vsurplus)
      cmop->cmo_util_vsurplus[ith_coup] = raw_coup <= cmop->cmo_lastper && cmop->cmo_vsurplus && ith_coup > 0
                                              ? cmop->cmo_vsurplus[raw_coup] * scaling * frac_int
                                              : 0;
    // j, k. The record becomes the share's.
    if (strip)
      cmo_strip_dskiot_cf(cmop, trp, rec, frac_princ, frac_int, frac_bal, frac_bal);
    if (ith_coup == 0 && (pt == 0 || pt == 1 || pt == 2 || pt == 9 || pt == 15))
      v[15] = v[11];
    // l. The stored fields of the coupon.
    for (int f = first_used; f >= 0 && f <= last_used; f++)
      if (store.used(f))
        store.s->scen_dskiot[f][ith_coup] = v[f];
    // m. Payments on other dates inside the coupon.
    if (ith_coup > 0 && pays_on_other_dates(cmop, trp, raw_coup, paydate, addl_princ, addl_princ_date))
      cm_not_yet(cmop, "additional payments inside a coupon");
    // n. Periods before the tranche's entitlement fold into coupon 1.
    if ((special_options & CMO_UTILMB_FROM_STARTPER) && ith_coup == 2 && raw_coup - start_coup - 2 < fcst_pers) {
      P[1] += P[2];
      I[1] += I[2];
      C[1] += C[2];
      B[1] = B[2];
      if (cmop->cmo_util_vsurplus)
        cmop->cmo_util_vsurplus[1] += cmop->cmo_util_vsurplus[2];
      for (int f = first_used; f >= 0 && f <= last_used; f++)
        if (store.used(f))
          v[f] = store.s->scen_dskiot[f][1];
      cm_cpy_action_cfs(cmop, trp, rec, nullptr, 1);
      for (int f = first_used; f >= 0 && f <= last_used; f++)
        if (store.used(f))
          store.s->scen_dskiot[f][1] = store.s->scen_dskiot[f][2] + v[f];
      ith_coup--;
    }
  }

  // 18. A rate field means nothing after maturity in a deal with losses.
  if (store.used(86) && cmop->cmo_deal_with_losses)
    for (int raw = matur_coup; raw <= matur_coup_dskio; raw++)
      store.s->scen_dskiot[86][raw - start_coup] = 0;

  // 19. Basis and special vectors.
  const int ncopy = matur_coup_dskio - start_coup + 1;
  double *const *sv = store.s->scen_dskiot;
  if (trp->t_py_basis_formula_toptkn) {
    copy_cells(mbp->mb_vunfunded_balance, store.used(91) ? sv[91] : nullptr, ncopy);
  } else if (store.used(91)) {
    const double *src = trp->t_py_basis_type == 2 && store.used(11) ? sv[11] : B;
    copy_cells(sv[91], src, ncopy);
  }
  if (cmo_get_tranche_py_basis_type(cmop->cmo_assoc_ocmop, cmop, trp, 0) == 2)
    copy_cells(mbp->mb_vnotionalbal, store.used(11) ? sv[11] : nullptr, ncopy);
  if (trp->t_no_writedown) {
    copy_cells(mbp->mb_vunrealized_writedownaccum, store.used(87) ? sv[87] : nullptr, ncopy);
    copy_cells(mbp->mb_vpikcurbal, store.used(26) ? sv[26] : nullptr, ncopy);
  }

  // 20. The settlement coupon carries a balance only.
  if (!cmop->cmo_running_forecast_latest_cdu && !issue_update_coupon0) {
    P[0] = I[0] = 0;
    bool keep_cf = false;
    if (pt == 8 && trp->t_symvar_bucketno >= 0) {
      STANDARDVAR *stdvar = nullptr;
      cm_definevarp_from_bucketno(cmop, trp->t_symvar_bucketno, nullptr, &stdvar);
      keep_cf = !(stdvar && stdvar->standardvar_vect_type == 2);
    }
    if (!keep_cf)
      C[0] = 0;
  }
  // 21.
  if ((scaling > 0 ? B[0] / scaling : B[0]) < 0.0005)
    B[0] = 0;

  // 22.
  mbp->mb_freq = 12;
  mbp->mb_curage = 0;
  mbp->mb_delaydays = (decltype(mbp->mb_delaydays))trp->t_delaydays;
  mbp->mb_curbalance = B[0];
  mbp->mb_recalcflows = 0;
  mbp->mb_ncoups = (decltype(mbp->mb_ncoups))remterm_ncoups;
  cmop->cmo_utilmb_matur_coup = matur_coup_dskio;
  const double basis = trp->t_origbal * ratio * frac_bal;
  const double io_basis = trp->t_origbal_excl_pct * ratio * frac_bal;
  mbp->mb_curfactor = basis > 0.01                   ? mbp->mb_curbalance / basis
                      : trp->t_is_io && io_basis > 0.01 ? mbp->mb_curbalance / io_basis
                                                        : 0;
  return mbp;
}

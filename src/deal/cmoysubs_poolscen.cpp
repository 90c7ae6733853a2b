// The caller's scenario taken to a deal tree and to each pool's cash-flow
// record: the miscellaneous assumptions, the work vectors their counts need,
// the checks against what the run was set up for, and the prepayment-penalty
// switch. The loan calculator reads only the pool records, never the scenario.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "deal/cmoutil.h"
#include "engine/mbs.h"

namespace {

// The deal setting that forces yield-maintenance and point penalties.
constexpr int PREPAYPENALTY_FORCED = 268;
// From this value on a scenario applies penalties.
constexpr int PREPAYPENALTY_APPLIED = 4;

constexpr int LOSS_NONE = 0;
constexpr int LOSS_VORIGAGGMDR = 21;
constexpr int LOSS_VMIX = 92;
constexpr int SPEED_VORIGAGGSMM = 26;
constexpr int DELINQ_AGG = 1;
// Aggregate types a run was started with (cmo_aggunion_ok).
constexpr int AGGUNION_SPEED = 1;
constexpr int AGGUNION_LOSS = 2;
constexpr int AGGUNION_DELINQ = 4;

constexpr int SEVERITY_EXCESS_LOSS_AS_NEGREC = 0x20;
constexpr int SEVERITY_GROSS_RECOV_INTLOSS_AFTER_PRINC = 0x400;
// Revolving pools take the revolving prepayment method, shifted by 100.
constexpr int REVOLVING_CATEGORY = 12;
constexpr int REVOLVING_METHOD_SHIFT = 100;

bool threads_active(CMO *cmop) {
  return cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active;
}

CMO *top_of(CMO *cmop) {
  CMO *top = threads_active(cmop) ? cm_thread_get_matriarch_cmop(cmop) : cmop->cmo_where_is_matriarch;
  return top ? top : cmop;
}

bool is_agg_loss(int loss_type) {
  return loss_type == 16 || loss_type == LOSS_VORIGAGGMDR || loss_type == 23;
}

// The scenario the deal runs under now, as the caller's speed function left it.
CFASSUM *current_scenario(CMO *cmop) {
  return cm_run_cfassump(cmop);
}

/* The record keeps some counts in 16 bits: a larger count saturates there
   rather than wrapping into a small or negative one. */
int16_t to_short(int n) {
  return (int16_t)std::clamp(n, (int)INT16_MIN, (int)INT16_MAX);
}

/* ---- work vectors ---- */

void drop(CMO *cmop, double **loc) {
  if (*loc)
    orvelsys_free(*loc, 0, &cmop->cmo_orvelsys, nullptr);
  *loc = nullptr;
}

// A vector of count + 1 zeroed cells, or none for a count below 1.
void remake(CMO *cmop, double **loc, int count) {
  drop(cmop, loc);
  if (count > 0)
    *loc = (double *)orvelsys_sizemalloc_exact((int64_t)(count + 1) * (int64_t)sizeof(double), &cmop->cmo_orvelsys,
                                               nullptr);
}

/* A delayed-recovery count with its one work vector. The record's count is
   16 bits wide: the vector is made from the count as stored, so the two
   never disagree. */
void set_delayrec(CMO *cmop, MBWORK *wp, int want, int16_t &mb_count, double *MBWORK::*vect, int16_t MBWORK::*wcount) {
  if (to_short(want) == mb_count && !(want > 0 && (!wp || !(wp->*vect))))
    return;
  mb_count = to_short(want);
  if (!wp)
    return;
  remake(cmop, &(wp->*vect), mb_count);
  wp->*wcount = mb_count;
}

/* ---- loss vectors ---- */

/* A pool record that owns its vectors keeps a bounded copy of the scenario's
   vector; without one its own goes. The vector is made afresh on a deal-level
   application, when the record's and the deal's horizons are settled, and
   reused per pool after that. */
void take_loss_vect(CMO *cmop, MB *mbp, double *MB::*own, const double *from, int n, bool fresh) {
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  double *&v = mbp->*own;
  if (!from) {
    drop(cmop, &v);
    return;
  }
  const int deal_cells = cmop->cmo_max_cf_vectsize + CMO_VECT_PAD;
  const int mb_cells = mbp->mb_alloc_max_cf_vectsize > 0 ? mbp->mb_alloc_max_cf_vectsize + CMO_VECT_PAD : deal_cells;
  if (fresh)
    drop(cmop, &v);
  if (!v)
    v = (double *)orvelsys_sizemalloc_exact(
        (int64_t)std::max({deal_cells, mb_cells, CMO_FIXED_VECT_LEN}) * (int64_t)sizeof(double), sysp, nullptr);
  const int cells = std::min({n + 1, deal_cells, mb_cells});
  if (cells > 0)
    memcpy(v, from, (size_t)cells * sizeof(double));
}

/* ---- checks ---- */

// The scenario may not ask for more than the run's result store was made for.
void check_initial_settings(CMO *cmop, const CFASSUM *cfa) {
  const char *name = cmop->cmo_dealname ? cmop->cmo_dealname : "";
  const int max_mos = cmop->cmo_max_delayrec_mos;
  if (cfa->cfa_loss_n_delayrec_frac > max_mos)
    cm_fatalf(cmop,
              "For deal %.200s number of months after liquidation over which delayed recoveries occur "
              "cfa_loss_n_delayrec_frac (%d) exceeds initial setting for the deal (%d) before calling ocmo_cashflows",
              name, cfa->cfa_loss_n_delayrec_frac, max_mos);
  if (cfa->cfa_intloss_n_delayrec_frac > max_mos)
    cm_fatalf(cmop,
              "For deal %.200s number of months after liquidation over which delayed recoveries occur "
              "cfa_intloss_n_delayrec_frac (%d) exceeds initial setting for the deal (%d) before calling "
              "ocmo_cashflows",
              name, cfa->cfa_intloss_n_delayrec_frac, max_mos);
  if (cfa->cfa_n_delinq_recov_frac > max_mos)
    cm_fatalf(cmop,
              "For deal %.200s delinq payment recovery delay months cfa_n_delinq_recov_frac (%d) exceeds initial "
              "setting before calling ocmo_cashflows (%d)",
              name, cfa->cfa_n_delinq_recov_frac, max_mos);
  const int max_lag = top_of(cmop)->cmo_save_deal_cfa_loss_recov_lag;
  if (cfa->cfa_loss_recov_lag > max_lag)
    cm_fatalf(cmop,
              "For deal %.200s number of recovery months after default cfa_loss_recov_lag (%d) exceeds initial "
              "setting before calling ocmo_cashflows (%d)",
              name, cfa->cfa_loss_recov_lag, max_lag);
  if (cfa->cfa_residp && cfa->cfa_residp->cfaresid_max_pmtdelay_term > max_mos)
    cm_fatalf(cmop,
              "For deal %.200s residual delay payment term cfaresid_max_pmtdelay_term (%d) exceeds initial setting "
              "before calling ocmo_cashflows (%d)",
              name, cfa->cfa_residp->cfaresid_max_pmtdelay_term, max_mos);
}

bool result_store_allocated(const CMO *cmop) {
  const int i = cmop->cmo_dskio_ith_scenario;
  return cmop->cmo_v_scen_dskiop && i >= 0 && i < cmop->cmo_n_scen_dskiop && cmop->cmo_v_scen_dskiop[i] &&
         cmop->cmo_v_scen_dskiop[i]->scen_dskiofmt_list;
}

// What the caller's speed function may not switch to on its own.
void check_pool_level(CMO *cmop, const MB *mbp, const CFASSUM *cfa) {
  const int loss = cfa->cfa_loss_type;
  if (loss != LOSS_NONE && !mbp->mb_vlossrates)
    cm_fatalf(cmop, "%s",
              "ocmop->ocmo_cfassum.cfa_loss_type not equal to OCMODEFAULT_NONE  within user's prepay fcn.\n"
              "Please, set  ocmop->ocmo_cfassum.cfa_loss_type to a value not equal to OCMODEFAULT_NONE before "
              "calling ocmo_cashflows() or ocmo_set_pmt_to_pmt_mode()");
  if (is_agg_loss(loss) && !(cmop->cmo_aggunion_ok & AGGUNION_LOSS) && !cmop->cmo_running_cfs_when_parsing)
    cm_fatalf(cmop,
              "ocmop->ocmo_cfassum.cfa_loss_type equal to %s within user's prepay fcn.\n"
              "Please, set ocmop->ocmo_cfassum.cfa_loss_type to OCMODEFAULT_VAGGMDR, OCMODEFAULT_VORIGAGGMDR or "
              "OCMODEFAULT_VFWDAGGMDR before calling ocmo_cashflows() or ocmo_set_pmt_to_pmt_mode()",
              loss == LOSS_VORIGAGGMDR ? "OCMODEFAULT_VORIGAGGMDR" : "OCMODEFAULT_VAGGMDR");
  const CFASSUM *cur = current_scenario(cmop);
  if (!cur)
    cur = cfa;
  if (cur->cfa_speed_type == SPEED_VORIGAGGSMM && !(cmop->cmo_aggunion_ok & AGGUNION_SPEED))
    cm_fatalf(cmop, "%s",
              "ocmop->ocmo_cfassum.cfa_speed_type equal to OCMOSPDT_VORIGAGGSMM within user's prepay fcn.\n"
              "Please, set ocmop->ocmo_cfassum.cfa_speed_type to OCMOSPDT_VORIGAGGSMM before calling "
              "ocmo_cashflows() ");
  if (cur->cfa_delinq_type == DELINQ_AGG && !(cmop->cmo_aggunion_ok & AGGUNION_DELINQ))
    cm_fatalf(cmop, "%s",
              "ocmop->ocmo_cfassum.cfa_delinq_type equal to OCMODELINQTYPE_AGG within user's prepay fcn.\n"
              "Please, set ocmop->ocmo_cfassum.cfa_delinq_type to OCMODELINQTYPE_AGG before calling "
              "ocmo_cashflows() ");
  if (loss == LOSS_VMIX && !mbp->mb_vlosstypes)
    cm_fatalf(cmop, "%s",
              "ocmop->ocmo_cfassum.cfa_loss_type equal to OCMODEFAULT_VMIX  within user's prepay fcn.\n"
              "Please, set ocmop->ocmo_cfassum.cfa_loss_type = OCMODEFAULT_VMIX before calling ocmo_cashflows() ");
}

// A run with losses needs the caller's default and severity vectors.
void check_deal_level(CMO *cmop, const CFASSUM *cfa) {
  if (cfa->cfa_loss_type == LOSS_NONE)
    return;
  if (!cfa->cfa_loss_vdefaults)
    cm_fatalf(cmop, "%s",
              " ocmop->ocmo_cfassum.cfa_loss_vdefaults  vector should be allocated before ocmo_cashflows() or "
              "ocmo_set_pmt_to_pmt_mode()");
  if (!cfa->cfa_loss_vseverity)
    cm_fatalf(cmop, "%s",
              " ocmop->ocmo_cfassum.cfa_loss_vseverity  vector should be allocated before ocmo_cashflows() or "
              "ocmo_set_pmt_to_pmt_mode()");
  if (cfa->cfa_loss_type == LOSS_VMIX && !cfa->cfa_loss_vdeftypes)
    cm_fatalf(cmop, "%s",
              " for ocmop->ocmo_cfassum.cfa_loss_type = OCMODEFAULT_VMIX  ocmop->ocmo_cfassum.cfa_loss_vdeftypes  "
              "vector should be allocated before ocmo_cashflows() or ocmo_set_pmt_to_pmt_mode()");
}

/* ---- deal-level application ---- */

void copy_deal_fields(CMO *cmop, CFASSUM *cfa) {
  cmop->cmo_losstype = (char)cfa->cfa_loss_type;
  cmop->cmo_n_balloon_extensions = cfa->cfa_n_balloon_extensions;
  cmop->cmo_vballoon_extensions = &cfa->cfa_vballoon_extensions[0];
  cmop->cmo_cur_balloon_extension = &cfa->cfa_vballoon_extensions[0];
  cmop->cmo_draw_type = (char)cfa->cfa_draw_type;
  cmop->cmo_use_hist_delinq = cfa->cfa_use_hist_delinq;
  cmop->cmo_ndelinq_rates = cfa->cfa_n_delinq_rates;
  cmop->cmo_vdelinq_rates = cfa->cfa_vdelinq_rates;
  for (int i = 0; i < 3; i++) {
    cmop->cmo_vdelinqmon_rates[i] = cfa->cfa_vdelinqmon_rates[i];
    if (cfa->cfa_vdelinqmon_rates[i])
      cmop->cmo_has_vdelinqmon_rates = 1;
  }
  cmop->cmo_prepay_method = cfa->cfa_prepay_method;
  cmop->cmo_revprp_method = (char)cfa->cfa_revprp_method;
  cmop->cmo_cure_non_performing_loans = (char)cfa->cfa_cure_non_performing;
  cmop->cmo_reremic_cfs_special = (char)cfa->cfa_reremic_cfs_special;
}

void apply_misc(CMO *cmop, POOL_INFO *pip, MB *pool_mbp, CFASSUM *cfassump) {
  const bool deal_level = !pool_mbp;
  if (deal_level) {
    pool_mbp = threads_active(cmop) ? cm_thread_get_pool_mbp(cmop) : cmop->cmo_pool_mbp;
    cmop->cmo_save_deal_cfa_speed_type = cfassump->cfa_speed_type;
    cmop->cmo_save_deal_cfa_loss_type = cfassump->cfa_loss_type;
    cmop->cmo_save_deal_cfa_loss_recov_lag = cfassump->cfa_loss_recov_lag;
    cmop->cmo_save_deal_cfa_delinq_type = cfassump->cfa_delinq_type;
    cmop->cmo_has_vdelinqmon_rates = 0;
  }
  copy_deal_fields(cmop, cfassump);
  // A deal that has no pool record yet has no pool to take the scenario.
  if (pool_mbp)
    cmoy_set_misc_scenario_pool_mb(cmop, pip, pool_mbp, cfassump, deal_level ? 0 : 1);
  if (deal_level)
    cmop->cmo_unsched_pay_dd = cfassump->cfa_loss_unsched_pay_dd;
}

void apply_penalty(CMO *cmop, const CFASSUM *cfassump) {
  cmop->cmo_current_include_prepaypenalty =
      cmop->cmo_settings_include_prepay_penalty ? PREPAYPENALTY_FORCED : cfassump->cfa_include_prepaypenalty;
  // A parse-time run says nothing about the caller's scenarios.
  if (!cmop->cmo_running_cfs_when_parsing && cmop->cmo_current_include_prepaypenalty >= PREPAYPENALTY_APPLIED)
    cmop->cmo_ever_applied_prepaypenalty = 1;
}

// Marks the levels that the walks of the two deal-level applications own.
const char misc_walk = 0;
const char penalty_walk = 0;

void misc_visit(CMO *dealp, void *argp) {
  apply_misc(dealp, nullptr, nullptr, (CFASSUM *)argp);
}

void penalty_visit(CMO *dealp, void *argp) {
  apply_penalty(dealp, (const CFASSUM *)argp);
}

}  // namespace

void cmoy_set_misc_scenario_pool_mb(CMO *cmop, POOL_INFO *pip, MB *pool_mbp, CFASSUM *cfassump, int reset_pool_mb) {
  CFASSUM *cfa = cfassump;
  MB *mbp = pool_mbp;
  const bool pool_level = reset_pool_mb != 0;
  mbp->mb_losstype = (int8_t)cfa->cfa_loss_type;
  mbp->mb_recov_lag = to_short(cfa->cfa_loss_recov_lag);

  if (cmop->cmo_deal_with_losses || cmop->cmo_child_deal_with_losses) {
    if (result_store_allocated(cmop) && pip) {
      check_initial_settings(cmop, cfa);
    } else {
      const int resid_term = cfa->cfa_residp ? cfa->cfa_residp->cfaresid_max_pmtdelay_term : 0;
      cmop->cmo_max_delayrec_mos =
          std::max({cmop->cmo_max_delayrec_mos, cfa->cfa_loss_n_delayrec_frac, cfa->cfa_intloss_n_delayrec_frac,
                    cfa->cfa_n_delinq_recov_frac, resid_term});
    }
  }

  mbp->mb_PI_advanced = (uint8_t)cfa->cfa_loss_servicer_advances;
  mbp->mb_total_repayment_rate = (uint8_t)cfa->cfa_total_repayment_rate;
  mbp->mb_total_repayment_cap_defaults_frac = cfa->cfa_total_repayment_cap_defaults_frac;
  mbp->mb_advance_p_hold = 1.0 - cfa->cfa_loss_servicer_advance_p_frac;
  mbp->mb_advance_i_hold = 1.0 - cfa->cfa_loss_servicer_advance_i_frac;
  mbp->mb_balloonloss_special = (uint8_t)cfa->cfa_loss_balloon_special;
  mbp->mb_maturloss_special = (uint8_t)cfa->cfa_loss_matur_special;
  mbp->mb_vinit_defaults = cfa->cfa_loss_vinit_defaults;
  mbp->mb_vinit_severity = cfa->cfa_loss_vinit_severity;
  int severity_method = cfa->cfa_loss_severity_method;
  if (cmop->cmo_settings_excess_loss_as_negrec)
    severity_method |= SEVERITY_EXCESS_LOSS_AS_NEGREC;
  if (cmop->cmo_settings_losssev_gross_recov_intloss_after_princ)
    severity_method |= SEVERITY_GROSS_RECOV_INTLOSS_AFTER_PRINC;
  mbp->mb_severity_method = severity_method;
  mbp->mb_allow_monthly_prepay = (uint8_t)cfa->cfa_allow_monthly_prepay;
  mbp->mb_allow_monthly_default = (uint8_t)cfa->cfa_allow_monthly_default;
  mbp->mb_n_ym_haircut_rates = cfa->cfa_n_prepaypenalty_haircut_rates;
  mbp->mb_prepay_method = pip && pip->pi_category == REVOLVING_CATEGORY
                              ? (uint8_t)(cmop->cmo_revprp_method + REVOLVING_METHOD_SHIFT)
                              : (uint8_t)cmop->cmo_prepay_method;

  // A scenario that changes the forced amortisation needs the pool converted again.
  if (cmop->cmo_force_loan_amort != cfa->cfa_force_loan_amort && pip) {
    cm_pi_to_mbs_more(cmop, pip, mbp, 1);
    mbp->mb_nnetrates = 0;
    if (pip->pi_armp)
      cmo_pi_to_mbs_arm(cmop, pip, mbp, 1, 0);
    mbp->mb_ym_nflags = 0;
    if (pip->pi_ymp)
      cm_pi_to_mbs_ym(cmop, pip, mbp);
  }
  if (pip && pip->pi_ymp)
    cm_pi_to_mbs_ym(cmop, pip, mbp);

  // The interface record's own scenario reached the record at the deal level.
  CMO *top = top_of(cmop);
  const bool callers_own = pool_level && top->cmo_assoc_ocmop && cfa == &top->cmo_assoc_ocmop->ocmo_cfassum;
  if (!callers_own) {
    if (mbp->mb_made_by_cpymalloc_mbp) {
      take_loss_vect(cmop, mbp, &MB::mb_vlossrates, cfa->cfa_loss_vdefaults, cfa->cfa_loss_n_defaults, !pool_level);
      take_loss_vect(cmop, mbp, &MB::mb_vseverity_rates, cfa->cfa_loss_vseverity, cfa->cfa_loss_n_severity,
                     !pool_level);
    } else {
      mbp->mb_vlossrates = cfa->cfa_loss_vdefaults;
      mbp->mb_vseverity_rates = cfa->cfa_loss_vseverity;
    }
    mbp->mb_vlosstypes = cfa->cfa_loss_vdeftypes;
    mbp->mb_vintloss_severity_rates = cfa->cfa_loss_vintseverity;
    mbp->mb_vdelayrec_frac = cfa->cfa_loss_vdelayrec_frac;
    mbp->mb_vintloss_delayrec_frac = cfa->cfa_intloss_vdelayrec_frac;
    mbp->mb_vym_haircut_rates = cfa->cfa_vprepaypenalty_haircut_rates;
    mbp->mb_vdelinq_recov_frac = cfa->cfa_vdelinq_recov_frac;
    mbp->mb_vdelinq_rates = cfa->cfa_vdelinq_rates;
    mbp->mb_vrecov_lags = cfa->cfa_loss_vrecov_lags;
    mbp->mb_vpartliq_frac = cfa->cfa_loss_vpartliq_frac;
    mbp->mb_p_advance_vfrac = cfa->cfa_loss_vservicer_advance_p_frac;
    mbp->mb_i_advance_vfrac = cfa->cfa_loss_vservicer_advance_i_frac;
  }

  if (pool_level)
    check_pool_level(cmop, mbp, cfa);
  else
    check_deal_level(cmop, cfa);

  MBWORK *wp = mbp->mb_workp;
  if (cfa->cfa_loss_type != LOSS_NONE) {
    mbp->mb_nlossrates = cfa->cfa_loss_n_defaults;
    mbp->mb_n_vseverity_rates = cfa->cfa_loss_n_severity;
    mbp->mb_n_vintloss_severity_rates = cfa->cfa_loss_n_intseverity;
    mbp->mb_n_recov_lags = cfa->cfa_loss_n_recov_lags;
    set_delayrec(cmop, wp, cfa->cfa_loss_n_delayrec_frac, mbp->mb_n_delayrec_frac, &MBWORK::w_vdelayrec_amt,
                 &MBWORK::w_n_delayrec_frac);
    set_delayrec(cmop, wp, cfa->cfa_intloss_n_delayrec_frac, mbp->mb_n_intloss_delayrec_frac,
                 &MBWORK::w_vintloss_delayrec_amt, &MBWORK::w_n_intloss_delayrec_frac);
    mbp->mb_n_partliq_frac = to_short(cfa->cfa_loss_vpartliq_frac ? cfa->cfa_loss_recov_lag : 0);
  } else if (!pool_level) {
    mbp->mb_nlossrates = 0;
    mbp->mb_n_vseverity_rates = 0;
    mbp->mb_n_vintloss_severity_rates = 0;
    mbp->mb_n_recov_lags = 0;
    mbp->mb_n_delayrec_frac = 0;
    mbp->mb_n_intloss_delayrec_frac = 0;
    if (wp) {
      drop(cmop, &wp->w_vdelayrec_amt);
      drop(cmop, &wp->w_vintloss_delayrec_amt);
      wp->w_n_delayrec_frac = 0;
      wp->w_n_intloss_delayrec_frac = 0;
    }
    mbp->mb_n_partliq_frac = 0;
  }

  mbp->mb_advance_nfrac = cfa->cfa_loss_n_servicer_advance_frac;
  mbp->mb_delinq_type = (int8_t)cfa->cfa_delinq_type;
  mbp->mb_n_delinq_rates = cfa->cfa_n_delinq_rates;

  const int n_delinq_recov = cfa->cfa_n_delinq_recov_frac;
  if (n_delinq_recov != mbp->mb_n_delinq_recov_frac ||
      (n_delinq_recov > 0 && (!wp || !wp->w_vdelrec_prnpmt || !wp->w_vdelrec_intpmt))) {
    mbp->mb_n_delinq_recov_frac = n_delinq_recov;
    if (wp) {
      // The work count is 16 bits wide; the vectors follow what it holds.
      wp->w_n_delinq_recov_frac = to_short(n_delinq_recov);
      for (double **v : {&wp->w_vdelrec_prnpmt, &wp->w_vdelrec_intpmt, &wp->w_vdelrec_servfee, &wp->w_vdelrec_prnlost})
        remake(cmop, v, wp->w_n_delinq_recov_frac);
    }
  }

  if (const CFASSUM_RESID *resid = cfa->cfa_residp) {
    const int term = resid->cfaresid_max_pmtdelay_term;
    const bool settled = term == mbp->mb_n_delrec_residpmt && (term < 1 || !wp || wp->w_vdelrec_residpmt);
    if (!settled) {
      mbp->mb_n_delrec_residpmt = term;
      if (wp) {
        wp->w_n_delrec_residpmt = to_short(term);
        remake(cmop, &wp->w_vdelrec_residpmt, wp->w_n_delrec_residpmt);
        remake(cmop, &wp->w_vdelrec_hc_residpmt, wp->w_n_delrec_residpmt);
      }
    }
  } else {
    mbp->mb_n_delrec_residpmt = 0;
    if (wp) {
      drop(cmop, &wp->w_vdelrec_residpmt);
      drop(cmop, &wp->w_vdelrec_hc_residpmt);
    }
  }
  if (wp)
    wp->w_n_delrec_residpmt = to_short(mbp->mb_n_delrec_residpmt);
}

void cmoy_set_misc_scenario_info_for_poolcf(CMO *cmop, POOL_INFO *pip, MB *pool_mbp, CFASSUM *cfassump) {
  if (!cfassump)
    return;
  if (pool_mbp || top_of(cmop)->cmo_disallow_traverse_dealtree) {
    apply_misc(cmop, pip, pool_mbp, cfassump);
    return;
  }
  cm_traverse_dealtree(cmop, &misc_walk, 1, misc_visit, cfassump);
}

void cmoy_set_misc_scenario_info_for_poolcf_prepaypenalty(CMO *cmop, POOL_INFO *, MB *pool_mbp, CFASSUM *cfassump) {
  if (!cfassump)
    return;
  // A pool's switch is its deal's alone; a deal's reaches the deals below it.
  if (pool_mbp || top_of(cmop)->cmo_disallow_traverse_dealtree) {
    apply_penalty(cmop, cfassump);
    return;
  }
  cm_traverse_dealtree(cmop, &penalty_walk, 1, penalty_visit, cfassump);
}

void cm_set_loan_misc_scenario_info_for_poolcf(CMO *cmop, POOL_INFO *pip, MB *pool_mbp) {
  CFASSUM *cfa = current_scenario(cmop);
  if (cmop->cmo_deal_may_have_prepaypenalty)
    cmoy_set_misc_scenario_info_for_poolcf_prepaypenalty(cmop, pip, pool_mbp, cfa);
  if (cmop->cmo_deal_with_losses)
    cmoy_set_misc_scenario_info_for_poolcf(cmop, pip, pool_mbp, cfa);
}

CFASSUM_RATEMOD *cm_init_cfassum_ratemodp(CMO *, CFASSUM_RATEMOD *ratemodp) {
  if (ratemodp)
    ratemodp->cfaratemod_applyto = 255;
  return ratemodp;
}

// A parsed pool turned into the loan record the engine runs: terms, rates,
// amortisation, frequency, curve, hook, cleanup balance, and the
// semi-monthly sub-model record.
#include <algorithm>
#include <cstring>

#include "engine/cmmbuser.h"
#include "engine/cmopi2mbs_int.h"
#include "parser/cmopars_collat.h"
#include "payment/cmosym.h"

static constexpr int AGENCY_GNMA = 0, AGENCY_GNM2 = 7;
static constexpr int CATEGORY_SWAP = 8, CATEGORY_TERMLOAN = 11, CATEGORY_REVOLVING = 12;
static constexpr int GTPM_GRADUATED = 1, GTPM_TIERED = 2, GTPM_PREFUNDED = 4;
static constexpr int NEVER_AMORTISES = 9999;
static constexpr double NO_CLEANUP = 1e29;
static constexpr uint64_t COLL_FEATURE_UNMODIFIED_OPTINT = 0x80, COLL_FEATURE_UNIT_COUNTS = 0x8000;

CFASSUM *cm_pi2mbs_cfassump(CMO *cmop) {
  static const CFASSUM none{};
  if (CFASSUM *c = cm_mb_user_cfassump(cmop))
    return c;
  return const_cast<CFASSUM *>(&none);
}

int cm_pi2mbs_pool_deal_schedno(const POOL_INFO *pip) {
  const CMO_PISERV_INFO *s = pip->pi_servp;
  if (pip->pi_noamort_mos >= 0 || (s && s->cmpiserv_sched_vals))
    return 0;
  const bool scheduled = pip->pi_amort_type == PI_AMORT_SCHEDULE || pip->pi_amort_type == PI_AMORT_PMT_SCHEDULE ||
                         (s && (s->cmpiserv_flags & PI2MBS_SERV_AMORT_SCHEDULE));
  return scheduled ? -pip->pi_noamort_mos : 0;
}

static SCHED_ANCHOR *deal_schedule(CMO *cmop, int schedno) {
  if (schedno < 1 || schedno > cmop->cmo_nschedules)
    return cm_sched_errdieno(cmop, schedno);
  SCHED_ANCHOR *sap = cmop->cmo_vschedules ? cmop->cmo_vschedules[schedno] : cmo_schedno_p(cmop, schedno);
  return sap ? sap : cm_sched_errdieno(cmop, schedno);
}

static bool stored_scenario_run(const CMO *cmop) {
  const int i = cmop->cmo_dskio_ith_scenario;
  return cmop->cmo_v_scen_dskiop && i >= 0 && i < cmop->cmo_n_scen_dskiop && cmop->cmo_v_scen_dskiop[i] &&
         cmop->cmo_v_scen_dskiop[i]->scen_dskiofmt_list;
}

// The pool's own amortisation (step 9 of the conversion, no forced type).
static void own_amortisation(CMO *cmop, POOL_INFO *pip, MB *mbp, int remterm) {
  const CMO_PISERV_INFO *s = pip->pi_servp;
  const LOAN_AMORT_INFO *am = s ? s->cmpiserv_amortinfop : nullptr;
  const int noam = pip->pi_noamort_mos;
  auto start_age = [&] {
    if (noam > 0)
      mbp->mb_amort_start_age = (int16_t)(noam + 1);
  };
  auto to_maturity = [&] {
    if (am && am->aminf_remterm_to_maturity > 0) {
      mbp->mb_amort_remterm_to_maturity = (int16_t)am->aminf_remterm_to_maturity;
      mbp->mb_balloon_term = 0;
    }
  };
  int type = pip->pi_amort_type;
  if (s && (s->cmpiserv_flags & PI2MBS_SERV_AMORT_SCHEDULE)) {
    if (type == PI_AMORT_NONE) {
      mbp->mb_amort_start_age = (int16_t)(noam < 1 ? NEVER_AMORTISES : noam + 1);
    } else if (type == PI_AMORT_MIXED) {
      mbp->mb_sched_special = 1;
      start_age();
      to_maturity();
    }
    type = PI_AMORT_SCHEDULE;
  }
  if (am) {
    mbp->mb_amort_io_amt = am->aminf_io_amt;
    mbp->mb_amort_io_amt_type = 0;
  }
  if (s && s->cmpiserv_resid_info) {
    mbp->mb_amort_io_amt = s->cmpiserv_resid_info->cmpiresid_startbal;
    mbp->mb_amort_io_amt_type = 1;
  }
  const bool termloan = pip->pi_category == CATEGORY_TERMLOAN;
  const bool nonpay_formula = s && s->cmpiserv_expr_termloan_nonpaym_intfrac;
  bool scheduled = false;
  switch (type) {
    case PI_AMORT_REGULAR:
    case PI_AMORT_MINPMT:
      if (const PICLUSTER *c = pip->pi_clusterp; c && c->picluster_amort_vsched) {
        mbp->mb_amort_sched_from_current = 1;
        mbp->mb_amort_nsched = (int16_t)c->picluster_amort_nsched;
        mbp->mb_amort_vsched = c->picluster_amort_vsched;
        mbp->mb_balloon_term = 0;
      }
      start_age();
      break;
    case PI_AMORT_NONE:
      mbp->mb_amort_start_age = (int16_t)(noam < 1 ? NEVER_AMORTISES : noam + 1);
      if (termloan && nonpay_formula)
        mbp->mb_amort_type = 18;
      break;
    case PI_AMORT_SCHEDULE:
      if (termloan)
        mbp->mb_amort_type = nonpay_formula ? 18 : (s && (s->cmpiserv2_flags & PI2MBS_SERV2_ACCRUE_NONPAY_BALRED)) ? 17 : 16;
      else
        mbp->mb_amort_type = 5;
      scheduled = true;
      break;
    case PI_AMORT_PMT_SCHEDULE:
      mbp->mb_amort_type = 9;
      scheduled = true;
      break;
    case PI_AMORT_LEVEL_PRINC:
      mbp->mb_amort_type = 10;
      start_age();
      break;
    case PI_AMORT_FULLY_AM:
      mbp->mb_amort_type = 13;
      start_age();
      break;
    case PI_AMORT_CONSTANT_PMT:
      mbp->mb_amort_type = 15;
      start_age();
      if (am) {
        mbp->mb_init_payment = am->aminf_constant_pmt;
        mbp->mb_can_negam = am->aminf_disallow_negam ? 100 : 101;
      }
      break;
    case PI_AMORT_ZEROPMT:
      mbp->mb_amort_type = 19;
      start_age();
      break;
    case PI_AMORT_MIXED:
      mbp->mb_sched_special = 1;
      start_age();
      to_maturity();
      break;
    default:  // RULE78, FORMULA, CONTR_CF, PCT_PER_ANNUM run as level payment
      break;
  }
  if (scheduled) {
    if (s && s->cmpiserv_sched_vals) {
      // Shared with the servicing record, never copied.
      mbp->mb_amort_nsched = (int16_t)s->cmpiserv_sched_n_vals;
      mbp->mb_amort_vsched = s->cmpiserv_sched_vals;
    } else if (noam < 0) {
      if (SCHED_ANCHOR *sap = deal_schedule(cmop, -noam)) {
        if (pip->pi_wala == -999)
          pip->pi_wala = 0;
        cm_mb_amort_sched_from_sap(cmop, mbp, sap, pip->pi_wala - cmop->cmo_startper + 1);
      }
    }
  }
  mbp->mb_amort_freqmon = 0;
  if (am && am->aminf_amort_freqmon > 0) {
    const int f = am->aminf_amort_freqmon;
    mbp->mb_amort_freqmon = (int16_t)f;
    mbp->mb_next_amort_month = (int16_t)(remterm % f == 0 ? f : remterm % f);
  }
}

// Graduated, tiered and prefunded terms; returns the schedule shift and
// raises *hook when the loan needs the hook.
static int graduated_and_prefunded(CMO *cmop, POOL_INFO *pip, MB *mbp, int *hook) {
  mbp->mb_resetper = 0;
  mbp->mb_gpm_flag = 0;
  mbp->mb_prefund_end_per = 0;
  mbp->mb_gpm_term = 0;
  int shift = 0;
  switch (pip->pi_gtpm_flag) {
    case GTPM_TIERED:
      mbp->mb_tpm_init_netcoup = pip->pi_gtpm_init_coup;
      [[fallthrough]];
    case GTPM_GRADUATED:
      mbp->mb_gpm_flag = pip->pi_gtpm_flag;
      mbp->mb_gpm_term = (int16_t)pip->pi_gtpm_term;
      mbp->mb_gpm_rise = pip->pi_gtpm_rise;
      break;
    case GTPM_PREFUNDED: {
      if (pip->pi_servp)
        mbp->mb_prefund_end_per = (int16_t)pip->pi_servp->cmpiserv_prefund_end_per;
      mbp->mb_wala_psa = (int16_t)(mbp->mb_wala_psa - pip->pi_gtpm_term);
      mbp->mb_wala = (int16_t)(mbp->mb_wala - pip->pi_gtpm_term);
      if (mbp->mb_prefund_end_per > 0 && mbp->mb_wala < 0)
        mbp->mb_gpm_term = (int16_t)-mbp->mb_wala;
      if (mbp->mb_wala < 0)
        mbp->mb_wala = 0;
      if (mbp->mb_prefund_end_per <= 0)
        break;
      mbp->mb_gpm_flag = GTPM_PREFUNDED;
      mbp->mb_prefund_payint = (uint8_t)cmop->cmo_prefund_loan_payint;
      if (cmop->cmo_prefund_loan_payint == 0)
        *hook = 1;
      if (pip->pi_gtpm_init_coup > 0) {
        mbp->mb_netrate = pip->pi_gtpm_init_coup <= 1e-12 ? 0 : pip->pi_gtpm_init_coup;
        if (pip->pi_gtpm_rise > 0)
          mbp->mb_servrate = pip->pi_gtpm_rise <= 1e-12 ? 0 : pip->pi_gtpm_rise;
        *hook = 1;
        mbp->mb_use_vnetrates_as_output = 1;
      }
      shift = cm_collat_deal_age(cmop) - mbp->mb_wala;
      if (shift > 0 && pip->pi_gtpm_term > 0) {
        if (mbp->mb_amort_vsched && !mbp->mb_amort_sched_from_current) {
          mbp->mb_amort_nsched = (int16_t)(mbp->mb_amort_nsched - shift);
          mbp->mb_amort_vsched += shift;
        }
        if (mbp->mb_interest_vsched && mbp->mb_sched_special != 1) {
          mbp->mb_interest_nsched = (int16_t)(mbp->mb_interest_nsched - shift);
          mbp->mb_interest_vsched += shift;
        }
      }
      break;
    }
    default:
      break;
  }
  return shift;
}

// The servicing record's terms (step 19).
static void servicing_terms(CMO *, POOL_INFO *pip, MB *mbp, int shift, int *hook) {
  mbp->mb_allow_monthly_prepay_startper = 0;
  mbp->mb_allow_monthly_default_startper = 0;
  mbp->mb_extended_penalty_period = 0;
  mbp->mb_penalties_on_balloon_amt = 0;
  mbp->mb_has_default_lockout = 0;
  mbp->mb_deferint_info.mbdeferint_type = 0;
  mbp->mb_notionalbalp = nullptr;
  const CMO_PISERV_INFO *s = pip->pi_servp;
  if (!s)
    return;
  if (s->cmpiserv_nmon_till_nextpay || s->cmpiserv_nmon_till_1stpay) {
    *hook = 1;
    int n = std::max(s->cmpiserv_nmon_till_nextpay, s->cmpiserv_nmon_till_1stpay);
    if ((mbp->mb_amort_type == 16 || mbp->mb_amort_type == 17) && s->cmpiserv_freqmos > 1)
      n -= s->cmpiserv_freqmos - 1;
    n = n - mbp->mb_gpm_term + (mbp->mb_wala >= 0 ? mbp->mb_wala : mbp->mb_curage);
    if (mbp->mb_amort_start_age < n)
      mbp->mb_amort_start_age = (int16_t)n;
    if (s->cmpiserv_nmon_till_1stpay > 0) {
      mbp->mb_next_pmt_month = (int16_t)s->cmpiserv_nmon_till_1stpay;
      mbp->mb_last_pmt_month = 1;
    }
  }
  if (s->cmpiserv_expr_servfee || s->cmpiserv_mastserv_rate > 0)
    mbp->mb_use_vnetrates_as_output = 1;
  mbp->mb_allow_monthly_prepay_startper = (int16_t)s->cmpiserv_nmon_till_nextevent;
  mbp->mb_allow_monthly_default_startper = (int16_t)s->cmpiserv_nmon_till_nextevent;
  mbp->mb_extended_penalty_period = (s->cmpiserv_flags & PI2MBS_SERV_EXT_PENALTY) != 0;
  mbp->mb_penalties_on_balloon_amt = (s->cmpiserv_flags & PI2MBS_SERV_PENALTY_ON_BALLOON) != 0;
  mbp->mb_has_default_lockout = s->cmpiserv_default_lockout_toptkn != nullptr;
  if (const LOAN_AMORT_INFO *am = s->cmpiserv_amortinfop; am && am->aminf_post_io_curpmt != 0)
    mbp->mb_init_payment = am->aminf_post_io_curpmt < 0 ? 0 : am->aminf_post_io_curpmt;
  if (s->cmpiserv_deferintp) {
    mbp->mb_deferint_info = *s->cmpiserv_deferintp;
    if (shift > 0 && mbp->mb_deferint_info.mbdeferint_repay_vsched) {
      mbp->mb_deferint_info.mbdeferint_repay_nsched -= shift;
      mbp->mb_deferint_info.mbdeferint_repay_vsched += shift;
    }
  }
  mbp->mb_deferprn_info.mbdeferprn_type = 0;
  if (s->cmpiserv_deferprnp)
    mbp->mb_deferprn_info = *s->cmpiserv_deferprnp;
  mbp->mb_notionalbalp = (MB_NOTIONALBAL *)s->cmpiserv_notionalbalp;
}

// The prepay symbol's paydown fractions live in the pool's own internal
// record; a shared placeholder is copied before anything is written.
static double *prepay_symbol_vector(CMO *cmop, POOL_INFO *pip) {
  ORVELSYS *sysp = &cmop->cmo_orvelsys;
  PI_INTERNAL *in = cm_pi_own_internal(pip);
  if (!in) {
    const char *from = pip->pi_internalp ? pip->pi_internalp : CMO_PI_INTERNAL_DUMMY_NOT_SETUP;
    in = orvelsys_alloc_n<PI_INTERNAL>(1, sysp);
    memcpy(in, from, sizeof *in);
    pip->pi_internalp = reinterpret_cast<char *>(in);
  }
  if (!in->piinternal_utilp) {
    in->piinternal_utilp = orvelsys_alloc_n<PI_INTERNAL_UTIL>(1, sysp);
    in->piinternal_utilp->piinternalu_alter_pi_origbal = -1e-20;
    in->piinternal_utilp->piinternalu_accruedint = 1e-20;
  }
  PI_INTERNAL_UTIL *u = in->piinternal_utilp;
  if (!u->piinternalu_psp)
    u->piinternalu_psp = orvelsys_alloc_n<PIINTERNALU_PS>(1, sysp);
  if (!u->piinternalu_psp->piinternalu_ps_vpaydown_frac)
    u->piinternalu_psp->piinternalu_ps_vpaydown_frac = orvelsys_alloc_n<double>(CMO_FIXED_VECT_LEN, sysp);
  return u->piinternalu_psp->piinternalu_ps_vpaydown_frac;
}

static bool cleanup_balance_wanted(CMO *cmop, POOL_INFO *pip) {
  const CMO_PISERV_INFO *s = pip->pi_servp;
  if (s && (s->cmpiserv_flags & PI2MBS_SERV_STAGE_AMORT_TERM))
    return false;
  if (cm_skip_non_fatal_error(cmop, 12))
    return false;
  if (!cmop->cmo_poolscf_parent_cmop && cmop->cmo_where_is_mommy && cmop->cmo_matriarch_at_pricing)
    return false;
  return cm_checking(cmop, cmop->cmo_mode ? 20 : 12);
}

void cm_pi_to_mbs_more(CMO *cmop, POOL_INFO *pip, MB *mbp, int pi_to_mbs_special) {
  const CFASSUM *cfa = cm_pi2mbs_cfassump(cmop);
  const CMO_PISERV_INFO *s = pip->pi_servp;
  mbp->mb_ignore_losses = cmop->cmo_deal_with_losses ? 0 : 1;

  // 2. Term, servicing fee and ages.
  int remterm;
  double servrate;
  if (!cmop->cmo_collat_use_bv || pip->pi_coupon_is_wac || (pip->pi_armp && pip->pi_armp->armi_stepup_info)) {
    remterm = pip->pi_remterm;
    servrate = pip->pi_servfee;
    mbp->mb_wala_psa = (int16_t)pip->pi_wala;
    mbp->mb_wala = (int16_t)pip->pi_wala_raw;
  } else {
    remterm = pip->pi_bvremterm;
    servrate = pip->pi_bvservfee;
    mbp->mb_wala = mbp->mb_wala_psa = (int16_t)pip->pi_age_since_issue;
  }
  if (cmop->cmo_altercollatp && cmop->cmo_altercollatp->altc_ignore_wala && pip->pi_gtpm_flag != GTPM_PREFUNDED)
    mbp->mb_wala = mbp->mb_wala_psa = -999;

  // 3. Balance and factor.
  double bal = pip->pi_curbal, factor = pip->pi_factors[0];
  if ((pip->pi_agency == AGENCY_GNMA || pip->pi_agency == AGENCY_GNM2) && pip->pi_factors[3] >= 5e-4) {
    factor = pip->pi_factors[3];
    bal = pip->pi_origbal * factor;
  }
  mbp->mb_curbalance = bal;
  mbp->mb_curfactor = factor;
  mbp->mb_origbalance = factor > 0 ? bal / factor : 0;

  // 4, 5. Terms, rates and speeds.
  mbp->mb_ncoups = (int16_t)pip->pi_origterm;
  mbp->mb_curage = (int16_t)(pip->pi_origterm - remterm);
  mbp->mb_nindexrates = 0;
  mbp->mb_nnetrates = 0;
  mbp->mb_use_vnetrates_as_output = 0;
  mbp->mb_ym_nflags = 0;
  mbp->mb_delaydays = pip->pi_std_delay;
  mbp->mb_netrate = pip->pi_netcoupon;
  mbp->mb_servrate = servrate;
  mbp->mb_pctinterest = pip->pi_pctinterest;
  mbp->mb_pctprincipal = pip->pi_pctprincipal;
  mbp->mb_init_payment = pip->pi_curpmt;
  mbp->mb_preptype = (int8_t)cmop->cmo_preptype;
  mbp->mb_losstype = (int8_t)(cmop->cmo_deal_with_losses ? cmop->cmo_losstype : 0);
  mbp->mb_neg_wala_prp_method = (uint8_t)cmop->cmo_prefund_loan_prep;
  mbp->mb_neg_wala_def_method = (uint8_t)cmop->cmo_prefund_loan_def;
  mbp->mb_balloon_term = (int16_t)pip->pi_balloon;
  mbp->mb_balloon_pmt_sched = (uint8_t)pip->pi_balloon_sched;
  mbp->mb_xrs_vfrac = pip->pi_xrs_frac;
  mbp->mb_prepay_method =
      (uint8_t)(pip->pi_category == CATEGORY_REVOLVING ? cmop->cmo_revprp_method + 100 : cmop->cmo_prepay_method);

  // 6. Prepayment curve.
  mbp->mb_ppc = cmo_ppc_to_mbppc(cmop, pip, mbp->mb_ppc, &mbp->mb_preptype, &mbp->mb_preprate, mbp->mb_vpreprates);

  // 7. Schedules cleared, amortisation defaults.
  mbp->mb_amort_nsched = 0;
  mbp->mb_amort_vsched = nullptr;
  mbp->mb_sched_special = cm_pi_has_child_link(pip) && (cmop->cmo_reremic_cfs_special & 2) && !cmop->cmo_where_is_mommy &&
                                  s && s->cmpiserv_sched_n_vals > 0
                              ? 2
                              : 0;
  mbp->mb_amort_sched_from_current = 0;
  if (pip->pi_balloon_io && pip->pi_amort_type != PI_AMORT_MIXED)
    pip->pi_amort_type = PI_AMORT_NONE;
  mbp->mb_amort_type = 1;
  mbp->mb_amort_start_age = 0;
  mbp->mb_amort_io_amt = 0;
  mbp->mb_can_negam = 0;

  // 8. Vectors of a stored-scenario run.
  const bool stored = stored_scenario_run(cmop);
  if (stored) {
    int n = cmop->cmo_scen_min_cf_vectsize - std::max(cmop->cmo_nmonth_known_cf, 0);
    const int trim = cmop->cmo_trim_by_max_months_in_deal_cf_per;
    if (trim > 0 && trim < n)
      n = trim;
    mbp->mb_alloc_ncoups = (int16_t)n;
  }

  // 9. Amortisation.
  cmop->cmo_force_loan_amort = cfa->cfa_force_loan_amort;
  switch (cfa->cfa_force_loan_amort) {
    case 9:
      mbp->mb_amort_type = 13;
      break;
    case 97:
      if (!(s && s->cmpiserv_stlp)) {
        mbp->mb_amort_start_age = NEVER_AMORTISES;
        mbp->mb_balloon_term = 0;
        mbp->mb_curage = 0;
        if (stored)
          mbp->mb_ncoups = (int16_t)(cm_calc_basic_cmoio_ncoups(cmop) - cmop->cmo_startper + 1);
      }
      break;
    case 2:
      mbp->mb_amort_start_age = NEVER_AMORTISES;
      break;
    default:
      own_amortisation(cmop, pip, mbp, remterm);
      break;
  }

  // 10. Interest schedule.
  mbp->mb_interest_nsched = 0;
  mbp->mb_interest_vsched = nullptr;
  if (s && s->cmpiserv_intsched_vals && (pip->pi_amort_type != PI_AMORT_MIXED || mbp->mb_sched_special == 1)) {
    mbp->mb_interest_nsched = (int16_t)s->cmpiserv_intsched_n_vals;
    mbp->mb_interest_vsched = s->cmpiserv_intsched_vals;
  }

  // 11. Graduated payments and prefunding.
  int hook = 0;
  const int shift = graduated_and_prefunded(cmop, pip, mbp, &hook);

  // 12, 13. Frequency and bond pools.
  mbp->mb_freq = (int16_t)cmo_pi_to_freq(cmop, pip, remterm, &mbp->mb_next_pmt_month, &mbp->mb_last_pmt_month);
  if (const PIBOND_INFO *b = pip->pi_pibondp) {
    if (b->pibond_nocall) {
      mbp->mb_balloon_term = mbp->mb_ncoups = (int16_t)remterm;
      mbp->mb_amort_start_age = NEVER_AMORTISES;
      if (BALLOON_EXTENSION *e = cmop->cmo_cur_balloon_extension) {
        e->balloonext_nmonths = 0;
        e->balloonext_matured_nmonths = 0;
      }
      mbp->mb_curage = mbp->mb_wala = mbp->mb_wala_psa = 0;
      mbp->mb_preptype = 0;
      mbp->mb_losstype = 0;
    }
    if (b->pibond_freq < 1)
      cm_fatalf(cmop, "PI_TO_MBS: bond has 0 freq");
    mbp->mb_freq = (int16_t)b->pibond_freq;
    const int m = std::max(12 / b->pibond_freq, 1);
    mbp->mb_next_pmt_month = (int16_t)(remterm % m == 0 ? m : remterm % m);
  }

  // 14 to 17. Student loans, swaps, pay-in-kind, no losses.
  if (s && s->cmpiserv_stlp) {
    mbp->mb_use_vnetrates_as_output = 1;
    hook = 1;
  }
  if (pip->pi_category == CATEGORY_SWAP && (!s || s->cmpiserv_swap_ref_pip != pip)) {
    mbp->mb_preptype = 0;
    mbp->mb_losstype = 0;
  }
  if (s && s->cmpiserv_pikp && mbp->mb_vpikcurbal)
    mbp->mb_vpikcurbal[0] = s->cmpiserv_pikp->cm_pik_start_bal;
  if (!cmop->cmo_deal_with_losses) {
    mbp->mb_n_delinq_rates = 0;
    mbp->mb_n_delinq_recov_frac = 0;
    mbp->mb_n_delayrec_frac = 0;
    mbp->mb_n_intloss_delayrec_frac = 0;
    mbp->mb_n_partliq_frac = 0;
  }

  // 18. Pricing by class and the first accrual of a started deal.
  if (cmop->cmo_use_class_pvcf == 2 && !cmop->cmo_coll_1calcflow_fcn)
    hook = 1;
  if (cmop->cmo_max_first_collat_accrual > 2 && cmop->cmo_apply_startper_to_monthly_loan_accrual > 0 &&
      cmop->cmo_startper <= cmop->cmo_apply_startper_to_monthly_loan_accrual +
                                (s ? s->cmpiserv_freqmos + s->cmpiserv_accrual_lag : 1))
    hook = 1;

  // 19. Servicing terms.
  servicing_terms(cmop, pip, mbp, shift, &hook);

  // 20. Rate vectors.
  if (cmop->cmo_deal_use_coll_feature & COLL_FEATURE_UNMODIFIED_OPTINT) {
    if (mbp->mb_vnetrates_um)
      mbp->mb_vnetrates_um[0] = cm_eval_pool_rate(cmop, pip, nullptr, nullptr, 0, 1);
    mbp->mb_use_vnetrates_as_output = 1;
    hook = 1;
  }
  if (cfa->cfa_ratemod.cfaratemod_nrate > 0) {
    mbp->mb_use_vnetrates_as_output = 1;
    hook = 1;
  }
  if (cmop->cmo_deal_use_coll_feature & COLL_FEATURE_UNIT_COUNTS)
    hook = 1;
  if (cmop->cmo_deal_with_losses && cfa->cfa_int_reduce_nrate) {
    mbp->mb_use_vnetrates_as_output = 1;
    hook = 1;
  }

  // 21. Truncated first payment.
  if (cmop->cmo_truncate_first_payment_from || cmop->cmo_truncate_first_payment_retain_frac != 0) {
    if (cmop->cmo_startper == 1) {
      mbp->mb_truncate_first_payment = cmop->cmo_truncate_first_payment_type;
      mbp->mb_1st_per_trunc_frac =
          cmop->cmo_truncate_first_payment_retain_frac != 0
              ? cmop->cmo_truncate_first_payment_retain_frac
              : cm_calc_1st_per_trunc_frac_func(cmop, pip, cmop->cmo_truncate_first_payment_from, nullptr,
                                                cmop->cmo_truncate_first_payment_daycountp);
    } else {
      mbp->mb_truncate_first_payment = 0;
      mbp->mb_1st_per_trunc_frac = 0;
    }
  }

  // 22. Prepay symbol.
  mbp->mb_ps_vpaydown_frac = cmop->cmo_has_prepay_symbol ? prepay_symbol_vector(cmop, pip) : nullptr;

  // 23, 24. Net rates as output, and the hook.
  if (mbp->mb_use_vnetrates_as_output) {
    if (mbp->mb_vnetrates && mbp->mb_vservrates) {
      mbp->mb_vnetrates[0] = mbp->mb_netrate;
      mbp->mb_vservrates[0] = mbp->mb_servrate;
    } else {
      if (mbp->mb_vnetrates)
        mbp->mb_vnetrates[0] = mbp->mb_netrate;
      if (mbp->mb_vservrates)
        mbp->mb_vservrates[0] = mbp->mb_servrate;
      mbp->mb_use_vnetrates_as_output = 0;
    }
  }
  cm_check_to_setup_mb_user_1per_fcn(cmop, pip, mbp, &hook);

  // 25. Cleanup balance at maturity.
  mbp->mb_warning_cleanup_balance = 0;
  mbp->mb_cleanup_balance_at_maturity = NO_CLEANUP;
  if (cleanup_balance_wanted(cmop, pip)) {
    const DAYCOUNT *dc = s ? s->cmpiserv_daycountp : nullptr;
    if (cm_daycount_method(dc, nullptr, 0) == 0 && !(s && (s->cmpiserv_flags & PI2MBS_SERV_DAYCOUNT)))
      mbp->mb_cleanup_balance_at_maturity = 0.005 * pip->pi_origbal;
  }

  // 26. The semi-monthly sub-model.
  mbp->mb_sm_mbp = nullptr;
  if (pi_to_mbs_special == 1 && s && (s->cmpiserv2_flags & PI2MBS_SERV2_FREQ_SM))
    cm_not_yet(cmop, "semi-monthly loans");
  if (pi_to_mbs_special == 2)
    cm_pi_to_sm_mbs_ext_term(cmop, pip, mbp);
}

void cm_pi_to_sm_mbs_ext_term(CMO *cmop, POOL_INFO *, MB *mbp) {
  auto twice = [](int16_t &v) {
    if (v != -999)
      v = (int16_t)(v * 2);
  };
  twice(mbp->mb_ncoups);
  twice(mbp->mb_curage);
  twice(mbp->mb_balloon_term);
  twice(mbp->mb_wala);
  twice(mbp->mb_wala_psa);
  mbp->mb_alloc_ncoups = (int16_t)(mbp->mb_alloc_ncoups * 2);
  const int trim = cmop->cmo_trim_by_max_months_in_deal_cf_per;
  if (trim > 0 && trim < mbp->mb_alloc_ncoups)
    mbp->mb_alloc_ncoups = (int16_t)trim;
  if (mbp->mb_amort_start_age != NEVER_AMORTISES)
    mbp->mb_amort_start_age = (int16_t)(mbp->mb_amort_start_age * 2);
  mbp->mb_freq = 12;
  mbp->mb_next_pmt_month = 0;
  mbp->mb_last_pmt_month = 0;
  mbp->mb_netrate /= 2;
  mbp->mb_servrate /= 2;
  mbp->mb_init_payment /= 2;
  mbp->mb_user_1per_fcn = nullptr;
}

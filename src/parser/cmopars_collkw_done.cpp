// The completion of a collateral record after its last keyword, first half:
// defaults of what the line left unset (from the loan's master record on
// update lines), derived terms and rates, then the adjustable-rate stages:
// their defaults, net terms and the terms that describe the loan as a whole.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "deal/cmoerr.h"
#include "engine/mbs.h"
#include "parser/cmopars_collat.h"
#include "parser/cmopars_collkw_int.h"
#include "payment/cmosymbl.h"
#include "sys/datecalc.h"

namespace {

constexpr int UNSET = -999, SYNC = -998, UNSET_INDEX = 9999;
constexpr double UNSET_DBL = -1e20;
constexpr int CATEGORY_SWAP = 8, CATEGORY_CASH = 9;
constexpr int ASSET_COMMERCIAL = 9;
constexpr int AMORT_MINPMT = 4, AMORT_CONSTANT_PMT = 11;
constexpr int NO_BALLOON_SCHED = 5;
constexpr unsigned SERV_NEEDS_LOAN_HOOK = 0x4, SERV_VAR_FREQ = 0x4000, SERV_STAGE_CONVENTIONS = 0x8000;
constexpr unsigned SERV2_IN_ARREARS = 0x400;

using collkw::check;
using collkw::fatal;
using collkw::fmt;
using collkw::hub_for_writing;

char *servfee_expr(const POOL_INFO *pip) { return pip->pi_servp ? pip->pi_servp->cmpiserv_expr_servfee : nullptr; }
char *grossrate_expr(const POOL_INFO *pip) {
  return pip->pi_servp ? pip->pi_servp->cmpiserv_expr_grossrate : nullptr;
}
double resolved_servfee(CollKw &k) { return cm_pi_resolved_rate(k.cmop, k.pip, &k.pip->pi_servfee, servfee_expr(k.pip)); }
double resolved_origbal(POOL_INFO *pip) { return pip->pi_origbal == UNSET_DBL ? pip->pi_origbal = 0 : pip->pi_origbal; }
double resolved_factor(POOL_INFO *pip) {
  return pip->pi_factors[0] == UNSET_DBL ? pip->pi_factors[0] = 1.0 : pip->pi_factors[0];
}

// A field the line left unset takes the default on a master-list line and
// the master record's value on an update line; a default given on an update
// line where the master differs is reported and replaced.
template <class T>
void master_rule(CollKw &k, T &field, const T *master, T unset, T dflt, const char *name) {
  if (k.is_master_list || !master) {
    if (field == unset)
      field = dflt;
    return;
  }
  if (field == unset) {
    field = *master;
    return;
  }
  if (field == dflt && *master != dflt) {
    check(k.cmop, k.setvar_error_level,
          fmt("in CDU with real collat %s set too late or twice. If referred in the preceding formula, use INIT there",
              name));
    field = *master;
  }
}

template <class T>
const T *of_master(const CollKw &k, T POOL_INFO::*member) {
  return k.save_master_list_pip ? &(k.save_master_list_pip->*member) : nullptr;
}

// A coupon or servicing fee written on the line means nothing below zero, nor
// a fee above the gross coupon it is taken from. A formula's value moves with
// the run and a swap's premium has checks of its own.
void refuse_meaningless_rates(CollKw &k) {
  const POOL_INFO *pip = k.pip;
  if (pip->pi_category == CATEGORY_SWAP)
    return;
  const bool coupon_written = !grossrate_expr(pip), fee_written = !servfee_expr(pip);
  if (coupon_written && pip->pi_netcoupon < 0)
    fatal(k.cmop, fmt("Pool %s has a negative coupon (%f)", pip->pi_pnum, pip->pi_netcoupon));
  if (fee_written && pip->pi_servfee < 0)
    fatal(k.cmop, fmt("Pool %s has a negative servicing fee (%f)", pip->pi_pnum, pip->pi_servfee));
  if (pip->pi_coupon_is_wac && coupon_written && fee_written && pip->pi_servfee > pip->pi_netcoupon)
    fatal(k.cmop, fmt("Pool %s's servicing fee (%f) exceeds its gross coupon (%f)", pip->pi_pnum, pip->pi_servfee,
                      pip->pi_netcoupon));
}

// Terms of a U line: original term, WALA and remaining term agree.
void u_line_terms(CollKw &k) {
  POOL_INFO *pip = k.pip;
  const POOL_INFO *m = k.save_master_list_pip;
  if (pip->pi_remterm == UNSET)
    pip->pi_remterm = 0;
  const int rem = pip->pi_remterm;
  const char *msg = "WALA/AGE + REMTERM not equal to ORIGTERM.";
  if (k.is_master_list) {
    if (pip->pi_wala == UNSET) {
      if (pip->pi_origterm == UNSET)
        pip->pi_origterm = rem;
      if (pip->pi_origterm == rem && rem > 0) {
        pip->pi_wala = 30;
        pip->pi_origterm = rem + 30;
      }
    } else if (k.cmop->cmo_generic_instr_string) {
      pip->pi_origterm = rem + pip->pi_wala;
    } else if (pip->pi_origterm == UNSET) {
      pip->pi_origterm = rem + pip->pi_wala;
    } else if (pip->pi_origterm != rem + pip->pi_wala) {
      check(k.cmop, k.setvar_error_level, msg);
      pip->pi_origterm = rem + pip->pi_wala;
    }
  } else if (pip->pi_origterm == UNSET && m) {
    pip->pi_origterm = m->pi_origterm;
  }
  const int wala = pip->pi_origterm - rem;
  if (pip->pi_wala == UNSET) {
    pip->pi_wala = wala;
  } else if (pip->pi_wala != wala) {
    check(k.cmop, k.setvar_error_level, msg);
    pip->pi_wala = wala;
  }
}

}  // namespace

void cm_collkw_complete_terms(CollKw &k) {
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  const POOL_INFO *master = k.save_master_list_pip;
  const bool u_line = k.collat_id == 'U';

  // 1. What a U line must give.
  if (u_line) {
    cm_gdi_error_check(cmop, pip, k.armp, k.parsed_remterm, k.parsed_origbal, k.parsed_netcoupon, k.parsed_index,
                       k.parsed_margin, k.parsed_ntillnextreset, k.parsed_resetper);
    if (!k.is_master_list && master && pip->pi_gtpm_flag == 4 && pip->pi_gtpm_term == UNSET &&
        master->pi_gtpm_term > cm_collat_deal_age(cmop))
      fatal(cmop, fmt("CDU with real collat require explicit PREFUND/XPREFUND in U-line for loan %s", pip->pi_pnum));
  }

  // 2-6. Balances, terms and rates the line left unset.
  master_rule(k, pip->pi_origbal, of_master(k, &POOL_INFO::pi_origbal), UNSET_DBL, 0.0, "ORIGBAL");
  master_rule(k, pip->pi_factors[0], master ? &master->pi_factors[0] : nullptr, UNSET_DBL, 1.0, "FACTOR");
  pip->pi_factors[1] = pip->pi_factors[2] = pip->pi_factors[0];
  master_rule(k, pip->pi_remterm, of_master(k, &POOL_INFO::pi_remterm), UNSET, 0, "REMTERM");
  master_rule(k, pip->pi_balloon, of_master(k, &POOL_INFO::pi_balloon), UNSET, 0, "BALLOON");
  if (pip->pi_netcoupon == UNSET_DBL && grossrate_expr(pip))
    cm_pi_resolved_rate(cmop, pip, &pip->pi_netcoupon, grossrate_expr(pip));
  else
    master_rule(k, pip->pi_netcoupon, of_master(k, &POOL_INFO::pi_netcoupon), UNSET_DBL, 0.0, "WAC");
  if (pip->pi_servfee == UNSET_DBL && servfee_expr(pip))
    cm_pi_resolved_rate(cmop, pip, &pip->pi_servfee, servfee_expr(pip));
  else
    master_rule(k, pip->pi_servfee, of_master(k, &POOL_INFO::pi_servfee), UNSET_DBL, 0.0, "SERVFEE");
  if (u_line)
    u_line_terms(k);
  master_rule(k, pip->pi_wala, of_master(k, &POOL_INFO::pi_wala), UNSET, 0, "WALA");
  master_rule(k, pip->pi_wala_raw, of_master(k, &POOL_INFO::pi_wala_raw), UNSET, 0, "WALA");

  // 7. Derived terms.
  if (pip->pi_origterm == UNSET)
    pip->pi_origterm = pip->pi_remterm + pip->pi_wala;
  if (pip->pi_gtpm_term == UNSET)
    pip->pi_gtpm_term = 0;
  if (pip->pi_bvremterm == UNSET)
    pip->pi_bvremterm = pip->pi_remterm;
  if (pip->pi_age_since_issue == UNSET)
    pip->pi_age_since_issue = pip->pi_origterm - pip->pi_bvremterm;
  pip->pi_curbal = resolved_origbal(pip) * resolved_factor(pip);

  // 8. A U line's terms are taken as given.
  if (u_line) {
    k.unusual_term |= 1;
    pip->pi_bvservfee = resolved_servfee(k);
    cm_adjust_gtpm_term(cmop, pip);
  }

  // 9. A subpool is a fraction of the loan.
  if (k.need_subpool && k.armp) {
    pip->pi_origbal = resolved_origbal(pip) * k.armp->armi_subpool_frac;
    pip->pi_curbal *= k.armp->armi_subpool_frac;
  }

  // 10-11. Reinvestment days.
  if (pip->pi_ndays_reinv <= 0)
    pip->pi_ndays_reinv = cm_pool_ndays_reinv_pool1(cmop, pip, cm_pool_dd_receives_cash(pip), 0);
  if (cmop->cmo_parsing_tba_loan_collatper && cmop->cmo_cashflow_reinv_flag == 5 && cmop->cmo_mpip &&
      pip->pi_ndays_reinv != cmop->cmo_mpip->pi_ndays_reinv)
    cmop->cmo_cashflow_reinv_flag = 6;

  // 12. The LTV amortizes with the balance.
  if (pip->pi_orig_ltv != 0 && pip->pi_origbal >= 0.0005)
    pip->pi_amort_ltv = (float)(pip->pi_orig_ltv * pip->pi_curbal / pip->pi_origbal);

  // 13. Standard hyper-amortization continues with the loan's phases.
  if (k.hyperam_charp && k.normal_parsing)
    cm_not_yet(cmop, "STANDARD_HYPERAM");

  // 14-16. Net coupon, add-on fees, category.
  refuse_meaningless_rates(k);
  if (pip->pi_coupon_is_wac) {
    const double gross = cm_pi_resolved_rate(cmop, pip, &pip->pi_netcoupon, grossrate_expr(pip));
    pip->pi_netcoupon = gross - resolved_servfee(k);
  }
  cm_pars_adjust_pi_addonfee(cmop, pip, cm_addl_serv_fee(cmop, pip), 0);
  if (pip->pi_category == 0)
    pip->pi_category = (signed char)cm_assgn_default_pi_category(cmop);

  // 17. An asset-backed component loan pays by schedule.
  const int first_asset = cmop->cmo_vasset_types ? cmop->cmo_vasset_types[0] : 0;
  if (pip->pi_component_loan && first_asset != ASSET_COMMERCIAL && pip->pi_noamort_mos >= 0)
    fatal(cmop, "Asset-backed COMPONENT loan must have an AMORT SCHEDULE");

  // 18. Variable payment frequency.
  if (cmo_loan_has_var_freq(cmop, pip)) {
    CMO_PISERV_INFO *s = hub_for_writing(k);
    s->cmpiserv_flags |= SERV_NEEDS_LOAN_HOOK | SERV_VAR_FREQ;
    s->cmpiserv_freqmos = (unsigned char)cm_pi_freqmos(cmop, pip, nullptr);
    s->cmpiserv_loan_freq = s->cmpiserv_freqmos ? 12 / s->cmpiserv_freqmos : 12;
  }

  // 19. The stage in force at the loan's age gives the loan its conventions.
  if (CMO_PISERV_INFO *s = pip->pi_servp; s && (s->cmpiserv_flags & SERV_STAGE_CONVENTIONS)) {
    CMO_PISERV_INFO *cur = cmo_current_pi_stage_cmpiservp(cmop, pip, pip->pi_wala_raw);
    if (cur && cur != s) {
      cmo_free_daycountp(cmop, &s->cmpiserv_daycountp);
      cmo_free_businessdayp(cmop, &s->cmpiserv_businessdayp);
      cmo_free_businessdayp(cmop, &s->cmpiserv_pay_businessdayp);
      if (cur->cmpiserv_daycountp)
        s->cmpiserv_daycountp = cm_cpymalloc_daycount(cmop, cur->cmpiserv_daycountp);
      if (cur->cmpiserv_businessdayp)
        s->cmpiserv_businessdayp = cm_cpymalloc_businessday(cmop, cur->cmpiserv_businessdayp);
      if (cur->cmpiserv_pay_businessdayp)
        s->cmpiserv_pay_businessdayp = cm_cpymalloc_businessday(cmop, cur->cmpiserv_pay_businessdayp);
    }
    const CMO_PISERV_INFO *in_force = cur ? cur : s;
    pip->pi_daycount_method = in_force->cmpiserv_daycountp ? in_force->cmpiserv_daycountp->dc_method : 0;
    pip->pi_businessday_method = in_force->cmpiserv_businessdayp ? in_force->cmpiserv_businessdayp->bd_method : 0;
  }

  // 20. A minimum-payment loan without a payment is a balloon at term.
  if (pip->pi_amort_type == AMORT_MINPMT && !pip->pi_armp && k.parsed_curpmt == UNSET_DBL &&
      !(pip->pi_servp && pip->pi_servp->cmpiserv_expr_curpmt)) {
    pip->pi_balloon = pip->pi_origterm;
    pip->pi_balloon_sched = NO_BALLOON_SCHED;
    pip->pi_noamort_mos = 9999;
  }

  // 21. NEXT_PAYDATE and FIRST_PAYDATE.
  if (k.parsed_next_paydate_flag)
    cm_process_parsed_next_paydate(cmop, pip, k.parsed_next_paydate_nmon_till_nextpay, k.parsed_next_paydate,
                                   k.parsed_next_paydate_flag == 2);

  // 22. Balloons.
  if (pip->pi_balloon > 0) {
    if (!cmo_is_balloon(cmop, pip) && !k.pi_is_real_balloon)
      pip->pi_balloon_sched = NO_BALLOON_SCHED;
    cmop->cmo_deal_has_balloonsched_matur |= pip->pi_balloon_sched == NO_BALLOON_SCHED ? 2 : 1;
  }
}

/* ------------------------------------------------------------------ */
/* Adjustable-rate stages                                               */
/* ------------------------------------------------------------------ */

namespace {

struct StageWalk {
  CollKw &k;
  ARM_INFO *first;
  ARM_INFO *prev = nullptr;
  int set_all_stages_convertable = 0;
  double all_stages_armi_orig_grossrate = -1.0;
  bool exempt = false;  // from the cross-stage consistency checks
};

bool live(CollKw &k) { return !cm_pool_is_zero_balance(k.cmop, k.pip); }

// SYNC_PAYDATE: the stage resets with the loan's payments.
void sync_paydate(CollKw &k, ARM_INFO *r, bool first) {
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  CMO_PISERV_INFO *s = pip->pi_servp;
  const int n = cm_pi_nextpay(cmop, pip, nullptr);
  bool future = false;
  if (first) {
    r->armi_ntillreset = n + 1;
    r->armi_resetper = cm_pi_freqmos(cmop, pip, nullptr);
  } else {
    const long start = cm_loan_date_convert(cmop, pip, LOANDATE_LOAN_MONTH, r->armi_stage_start_mo, 0, 1, 1, 1);
    if (modiff_yyyymmdd(start, cmop->cmo_latest_cdu_date) < n) {
      r->armi_ntillreset = n + 1;
    } else {
      r->armi_ntillreset = 0;
      future = true;
    }
    r->armi_resetper = r->armi_piservp ? r->armi_piservp->cmpiserv_freqmos : cm_pi_freqmos(cmop, pip, nullptr);
  }
  if (!future) {
    r->armi_ntillreset = cm_adjust_arm_sync_paydate_tillreset(cmop, pip, s, r->armi_ntillreset, r->armi_resetper, 1);
    if (s && s->cmpiserv_prefund_end_per > 0 && k.loc_is_xprefund && *k.loc_is_xprefund == 1) {
      r->armi_ntillreset -= s->cmpiserv_prefund_end_per;
      while (r->armi_ntillreset <= 1 && r->armi_resetper > 0)
        r->armi_ntillreset += r->armi_resetper;
    }
  }
  if (r->armi_paym_ntillreset == SYNC) {
    r->armi_paym_ntillreset = r->armi_ntillreset;
    r->armi_paym_resetper = r->armi_resetper;
  }
}

// The index of a stage goes with the rate indices of adjustable-rate loans.
bool uses_an_index(const ARM_INFO *r) { return r->armi_index != -999 && r->armi_index != -1; }

void register_index(CollKw &k, ARM_INFO *r) {
  CMO *cmop = k.cmop;
  const OCMOMISC_ALTERCOLLAT *alt = cmop->cmo_altercollatp;
  const bool cdi_of_updated_deal =
      cmop->cmo_parsing_what == 1 && cmop->cmo_real_collat_in_cdi && cmop->cmo_pars_cdu_exist;
  if (cdi_of_updated_deal || !live(k) || (alt && (alt->altc_clear_arm_params & 0x1000)) ||
      cmop->cmo_simulated_paiddown_cdu == 1 || !uses_an_index(r))
    return;
  cm_not_yet(cmop, "ARM indices");
}

// Loan-wide terms gather on the first stage.
template <class T>
void gather(StageWalk &w, T &first_value, T &value, const char *name) {
  if (first_value == 0) {
    if (value != 0) {
      first_value = value;
      value = 0;
    }
    return;
  }
  const char *id = w.k.pip->pi_pnum;
  const bool summary_id = strlen(id) > 1 && (strncmp(id, "WA", 2) == 0 || strncmp(id, "CL", 2) == 0);
  if (value != 0 && value != first_value && !w.exempt && !summary_id)
    check(w.k.cmop, 10,
          fmt("For deal %.200s loan %s has NEXTSTAGE/NEXTARM with different value (%f) for %s than the value used "
              "for the first ARM structure (%f)",
              w.k.cmop->cmo_dealname, id, (double)value, name, (double)first_value));
  value = 0;
}

void cross_stage(StageWalk &w, ARM_INFO *r) {
  CMO *cmop = w.k.cmop;
  ARM_INFO *p = w.prev, *a = w.first;
  if (r->armi_convertable)
    w.set_all_stages_convertable = 1;
  if (r->armi_orig_grossrate > 0)
    w.all_stages_armi_orig_grossrate = r->armi_orig_grossrate;
  if (p && r->armi_rounding_method == -1) {
    r->armi_rounding_method = p->armi_rounding_method;
    if (!r->armi_roundp) {
      ARM_ROUND **tail = &r->armi_roundp;
      for (const ARM_ROUND *src = p->armi_roundp; src; src = src->armr_next) {
        auto *c =
            static_cast<ARM_ROUND *>(orvelsys_sizemalloc_exact(sizeof(ARM_ROUND), &cmop->cmo_orvelsys, nullptr));
        c->armr_unit = src->armr_unit;
        c->armr_target = src->armr_target;
        c->armr_method = src->armr_method;
        *tail = c;
        tail = &c->armr_next;
      }
    }
  }
  gather(w, a->armi_in_teaser, r->armi_in_teaser, "TEASER");
  gather(w, a->armi_init_percap, r->armi_init_percap, "INIT_PERCAP");
  gather(w, a->armi_init_perflr, r->armi_init_perflr, "INIT_PERCAP");
  gather(w, a->armi_init_resetper, r->armi_init_resetper, "INIT_RESETPER");
  gather(w, a->armi_init_recastper, r->armi_init_recastper, "INIT_RECAST");
  gather(w, a->armi_indexval, r->armi_indexval, "INDEXVAL");
  gather(w, a->armi_prev_indexval, r->armi_prev_indexval, "INDEXVAL");
  gather(w, a->armi_known_next_netrate, r->armi_known_next_netrate, "NEXTRATE");
}

void complete_stage(StageWalk &w, ARM_INFO *r) {
  CollKw &k = w.k;
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  const bool first = r == w.first;
  if (first) {
    if (r->armi_convertable)
      w.set_all_stages_convertable = 1;
    if (r->armi_orig_grossrate > 0)
      w.all_stages_armi_orig_grossrate = r->armi_orig_grossrate;
  }
  // 2. Defaults.
  if (r->armi_index == UNSET_INDEX)
    r->armi_index = -999;
  for (double *v : {&r->armi_max_negam, &r->armi_caplife, &r->armi_capresetper, &r->armi_flrresetper})
    if (*v == UNSET_DBL)
      *v = 99999;
  if (r->armi_flrlife == UNSET_DBL)
    r->armi_flrlife = 0;
  if (r->armi_lookback == UNSET)
    r->armi_lookback = 0;
  if (r->armi_netmargin == UNSET_DBL) {
    char *margin = pip->pi_servp ? pip->pi_servp->cmpiserv_expr_netmargin : nullptr;
    r->armi_netmargin = margin ? cm_eval_pool_expr_collatper(cmop, pip, nullptr, margin, -1) : 0;
  }
  if (r->armi_index_multiplier == UNSET_DBL)
    r->armi_index_multiplier = 1.0;
  if (r->armi_resetper == UNSET)
    r->armi_resetper = 0;
  if (r->armi_init_resetper == UNSET)
    r->armi_init_resetper = 0;
  // 3-4. Reset months.
  if (r->armi_ntillreset == SYNC)
    sync_paydate(k, r, first);
  if (r->armi_ntillreset == UNSET)
    r->armi_ntillreset = 0;
  if (r->armi_paym_ntillreset == UNSET)
    r->armi_paym_ntillreset = r->armi_ntillreset;
  if (r->armi_paym_resetper == UNSET)
    r->armi_paym_resetper = r->armi_resetper;
  // 5-8. Caps and floors.
  if (r->armi_caplife > 0 && r->armi_flrlife > r->armi_caplife)
    check(cmop, 10, fmt("Loan (%s) ARM life floor higher than life cap", pip->pi_pnum));
  if (r->armi_flrresetper == 99999)
    r->armi_flrresetper = r->armi_capresetper;
  if (r->armi_payment_floor <= 0)
    r->armi_payment_floor = r->armi_payment_cap;
  if (r->armi_minpmt_pct != 100)
    k.pi_has_minpmt_pct = 1;
  if (cmop->cmo_altercollatp && (cmop->cmo_altercollatp->altc_clear_arm_params & 0x20))
    r->armi_max_negam = 0;
  // 9. A derived index is read through the rate indices.
  if (r->armi_index >= 0)
    cm_not_yet(cmop, "ARM indices");
  // 10-11. The lookback names the index's history; the index is registered.
  if (strcmp(r->armi_index_subname, "NONAME") == 0)
    snprintf(r->armi_index_subname, sizeof r->armi_index_subname, "LOOKBK%02d", r->armi_lookback);
  register_index(k, r);
  // 12. A gross coupon makes the stage's terms net.
  if (pip->pi_coupon_is_wac) {
    const double fee = cm_pi_resolved_rate(cmop, pip, &pip->pi_servfee, servfee_expr(pip));
    r->armi_netmargin -= fee;
    if (r->armi_caplife != 99999)
      r->armi_caplife -= fee;
    if (r->armi_flrlife != 0) {
      r->armi_flrlife -= fee;
      if (r->armi_flrlife == 0)
        r->armi_flrlife = 1e-20;
    }
    if (r->armi_caplife < 0)
      r->armi_caplife = 0;
    const CMO_PISERV_INFO *s = first ? pip->pi_servp : r->armi_piservp;
    if (s && s->cmpiserv_expr_minpmt_pct)
      r->armi_minpmt_pct = cm_eval_pool_expr_collatper(cmop, pip, nullptr, s->cmpiserv_expr_minpmt_pct, -1);
  }
  // 13-14.
  r->armi_can_negam = cm_can_negam(cmop, 0, r->armi_payment_cap, r->armi_payment_floor, r->armi_paym_ntillreset,
                                   r->armi_ntillreset, r->armi_paym_resetper, r->armi_resetper, r->armi_minpmt_pct,
                                   r->armi_max_negam);
  if (const CMO_PISERV_INFO *s = pip->pi_servp; s && (s->cmpiserv2_flags & SERV2_IN_ARREARS)) {
    const int m = s->cmpiserv_daycountp ? s->cmpiserv_daycountp->dc_method : 0;
    if (m < 1 || m > 3)
      check(cmop, 1,
            fmt("For deal %.200s loan %s for ARM with derived index calculated along the accrual period (\"in "
                "arrears\") need DAYCOUNT ACTUAL",
                cmop->cmo_dealname, pip->pi_pnum));
  }
  // 15-16.
  if (!first)
    cross_stage(w, r);
  if (r->armi_rounding_method == -1)
    r->armi_rounding_method = 0;
  w.prev = r;
}

// A constant-payment loan's expected remaining term follows from its payment.
void constant_payment(CollKw &k) {
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  const CMO_PISERV_INFO *s = pip->pi_servp;
  if (k.parsed_curpmt != UNSET_DBL || (s && s->cmpiserv_expr_curpmt))
    fatal(cmop, fmt("For deal %.200s loan %s: AMORT CONSTANT_PMT can't have CURPMT", cmop->cmo_dealname,
                    pip->pi_pnum));
  if (s && s->cmpiserv_expr_amort)
    fatal(cmop, fmt("For deal %.200s loan %s: AMORT CONSTANT_PMT can't have AMORT FORMULA", cmop->cmo_dealname,
                    pip->pi_pnum));
  LOAN_AMORT_INFO *am = s ? s->cmpiserv_amortinfop : nullptr;
  if (!am || am->aminf_expected_remterm >= 0)
    return;
  const double bal = pip->pi_origbal * pip->pi_factors[0];
  const double gross = pip->pi_netcoupon + pip->pi_servfee;
  const int m = s->cmpiserv_freqmos;
  const double term = m ? cm_calc_pool_remterm(cmop, bal, gross / 1200 * m, am->aminf_constant_pmt) * m + 0.499
                        : cm_calc_pool_remterm(cmop, bal, gross / 1200, am->aminf_constant_pmt) + 0.499;
  am->aminf_expected_remterm = (int)term;
  if (am->aminf_expected_remterm <= 0)
    am->aminf_expected_remterm = pip->pi_remterm;
}

}  // namespace

void cm_collkw_complete_stages(CollKw &k) {
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  k.pi_has_minpmt_pct = 0;
  StageWalk w{k, pip->pi_armp};
  const CMO *top = cmop->cmo_where_is_matriarch;
  w.exempt = (cmop->cmo_where_is_mommy && cmop->cmo_parsing_what == 2 && top && top->cmo_matriarch_at_pricing) ||
             (cmop->cmo_parsing_what == 2 && cmop->cmo_latest_cdu_date <= 20230101) || !live(k);
  for (ARM_INFO *r = pip->pi_armp; r; r = r->armi_next)
    complete_stage(w, r);
  if (k.known_nextrate_is_wac && w.first)
    w.first->armi_known_next_netrate -= resolved_servfee(k);
  if (pip->pi_amort_type == AMORT_CONSTANT_PMT)
    constant_payment(k);
  for (ARM_INFO *r = pip->pi_armp; r; r = r->armi_next) {
    if (w.set_all_stages_convertable)
      r->armi_convertable = 1;
    if (w.all_stages_armi_orig_grossrate > 0) {
      if (r->armi_orig_grossrate > 0 && std::fabs(r->armi_orig_grossrate - w.all_stages_armi_orig_grossrate) > 0.0001 &&
          !w.exempt)
        check(cmop, 10,
              fmt("For deal %.200s loan %s has at least one stage with ORIG_GROSSRATE (%f) different than previous "
                  "value of %f.  Please make all stages have the same ORIG_GROSSRATE",
                  cmop->cmo_dealname, pip->pi_pnum, r->armi_orig_grossrate, w.all_stages_armi_orig_grossrate));
      r->armi_orig_grossrate = w.all_stages_armi_orig_grossrate + (k.orig_rate_is_net ? resolved_servfee(k) : 0);
    }
  }
}

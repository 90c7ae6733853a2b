// The completion of a collateral record after its last keyword, second
// half: loan-model checks, the loan's group and cash collateral, terms and
// limits, business days, balloon marks and the cash-flow type.
#include <cstdio>
#include <cstring>

#include "deal/cmoerr.h"
#include "engine/mbs.h"
#include "parser/cmolex.h"
#include "parser/cmopars_collat.h"
#include "parser/cmopars_collkw_int.h"
#include "payment/cmosymbl.h"
#include "sys/datecalc.h"

namespace {

constexpr int UNSET = -999;
constexpr double UNSET_DBL = -1e20;
constexpr int CATEGORY_CASH = 9, CATEGORY_TERMLOAN = 11;
constexpr int AMORT_REGULAR = 0, AMORT_NONE = 2, AMORT_SCHEDULE = 3, AMORT_MINPMT = 4, AMORT_LEVEL_PRINC = 6,
              AMORT_ZEROPMT = 12, AMORT_MIXED = 13;
constexpr int NO_BALLOON_SCHED = 5;
constexpr int GRPCASH_NBALANCES = 1237;
constexpr unsigned SERV_NEEDS_LOAN_HOOK = 0x4, SERV_EXTENDED_PENALTY_PERIOD = 0x40,
                   SERV_PENALTIES_ON_BALLOON_AMT = 0x80, SERV_VAR_FREQ = 0x4000, SERV_STAGE_CONVENTIONS = 0x8000,
                   SERV_LOAN_FORMULA = 0x10000;
constexpr unsigned SERV2_FREQ_SM = 0x800;
constexpr int TERM_LIMIT = 1200;

using collkw::check;
using collkw::fatal;
using collkw::fmt;
using collkw::hub_for_writing;
using collkw::level;

int term_or_zero(int &term) {
  if (term == UNSET)
    term = 0;
  return term;
}

/* ---- loan-model checks ---- */

bool ym_flag_is_ym(int f) { return f == 8 || f == 9 || f == 44 || f == 76; }
bool ym_flag_is_penalty(int f) { return ym_flag_is_ym(f) || f == 4 || f == 5 || f == 128; }

// Penalties at and beyond the balloon need the loan's word for it.
void balloon_penalties(CollKw &k, const YIELDMAINT *ym) {
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  const int balloon = term_or_zero(pip->pi_balloon);
  if (pip->pi_balloon_sched == NO_BALLOON_SCHED || balloon <= 0 || !ym->ym_vflags || !k.is_master_list)
    return;
  const bool recent = cmop->cmo_xinfo.xi_cdi_ctrlno
                          ? cmop->cmo_cdi_create_date > 20070425
                          : cmop->cmo_deal_settle_date > (cmop->cmo_cdi_is_encrypted ? 20000430 : 19980430);
  const CMO_PISERV_INFO *s = pip->pi_servp;
  if (!recent || (s && (s->cmpiserv_flags & (SERV_EXTENDED_PENALTY_PERIOD | SERV_PENALTIES_ON_BALLOON_AMT))))
    return;
  for (int per = balloon < ym->ym_nflags ? balloon : ym->ym_nflags; per <= ym->ym_nflags; per++) {
    if (!ym_flag_is_penalty((unsigned char)ym->ym_vflags[per]))
      continue;
    const int shown = per > balloon ? per : balloon;
    const long date = cm_loan_date_convert(cmop, pip, LOANDATE_ORIGTERM, shown, 0, 0, 0, 0);
    check(cmop, 12,
          fmt("For deal %.200s %s loan %s PREPAY_FLAG is setting penalty for %s period %d (%ld). Allowed only with "
              "EXTENDED_PENALTY_PERIOD or PENALTIES_ON_BALLOON_AMT",
              cmop->cmo_dealname, cmop->cmo_real_collat_in_cdi ? "with REAL_COLLAT" : "", pip->pi_pnum,
              per > balloon ? "extended balloon" : "balloon", shown, date));
    return;
  }
}

void loan_model_checks(CollKw &k) {
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  const CMO_PISERV_INFO *s = pip->pi_servp;
  if (s && s->cmpiserv_stlp && s->cmpiserv_bp_info)
    fatal(cmop, fmt("For deal %.200s loan %s: STUDENT loan may not use generic BENEFIT_PROGRAM", cmop->cmo_dealname,
                    pip->pi_pnum));
  if (pip->pi_armp && level(cmop) >= 1) {
    const bool minpmt = pip->pi_amort_type == AMORT_MINPMT;
    if (minpmt && !k.pi_has_minpmt_pct)
      check(cmop, 1, fmt("For deal %.200s ARM loan %s: AMORT MINPMT requires ARM with MINPMT_PCT ",
                         cmop->cmo_dealname, pip->pi_pnum));
    if (minpmt && s && s->cmpiserv_expr_curpmt)
      check(cmop, 1, fmt("For deal %.200s ARM loan %s: AMORT MINPMT(formula) is not supported ", cmop->cmo_dealname,
                         pip->pi_pnum));
    if (k.pi_has_minpmt_pct && !minpmt && pip->pi_amort_type != AMORT_MIXED)
      check(cmop, 1, fmt("For deal %.200s loan %s: ARM with MINPMT_PCT requires AMORT MINPMT ", cmop->cmo_dealname,
                         pip->pi_pnum));
  }
  // The balloon as originated.
  const bool in_cdi = cmop->cmo_parsing_what == 1;
  if (pip->pi_balloon > 0 && !k.loanattrp && in_cdi && cmop->cmo_real_collat_in_cdi)
    k.loanattrp = cm_pars_make_loanattrp(cmop, pip);
  if (LOANATTR *la = k.loanattrp) {
    if (in_cdi)
      la->loanattr_orig_balloon = 0;
    if (k.is_master_list && la->loanattr_orig_balloon == 0) {
      if (!in_cdi && la->loanattr_n_balloon_extensions > 0 && !cmop->cmo_parsing_tba_loan_collatper)
        check(cmop, 1, fmt("For non- REAL_COLLAT deal %.200s loan %s balloon extension requires ORIG_BALLOON in CDU",
                           cmop->cmo_dealname, pip->pi_pnum));
      la->loanattr_orig_balloon = pip->pi_balloon;
    }
    if ((la->loanattr_street_address || la->loanattr_city_address) && !la->loanattr_address)
      la->loanattr_address =
          cpymalloc_glue_strings(cmop, la->loanattr_street_address, la->loanattr_city_address, ", ");
  }
  // Yield maintenance.
  if (const YIELDMAINT *ym = pip->pi_ymp) {
    if (!ym->ym_formula_toptkn) {
      for (int per = 0; ym->ym_vflags && per <= ym->ym_nflags; per++)
        if (ym_flag_is_ym((unsigned char)ym->ym_vflags[per]))
          fatal(cmop, "PREPAY_FLAG with YM  requires YM_FORMULA ");
    } else if (s && (s->cmpiserv_flags & SERV_VAR_FREQ)) {
      fatal(cmop, fmt("For deal %.200s loan %s NEXTSTAGE with variable frequency could not be combined with "
                      "YM_FORMULA",
                      cmop->cmo_dealname, pip->pi_pnum));
    } else if (s && (s->cmpiserv_flags & SERV_STAGE_CONVENTIONS)) {
      fatal(cmop, fmt("For deal %.200s loan %s NEXTSTAGE with variable daycount could not be combined with "
                      "YM_FORMULA",
                      cmop->cmo_dealname, pip->pi_pnum));
    }
    if (level(cmop) >= 12)
      balloon_penalties(k, ym);
  }
  if (cmop->cmo_altercollatp && cmop->cmo_altercollatp->altc_ignore_age)
    pip->pi_age_since_issue = term_or_zero(pip->pi_origterm) - term_or_zero(pip->pi_bvremterm);
}

/* ---- group, cash collateral, current payment ---- */

void cash_collateral(CollKw &k) {
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  CMO__GROUP *g = k.groupp;
  if (!cmop->cmo_parsing_tba_loan_collatper && g) {
    if (!g->group_cashp) {
      auto *c = static_cast<GRPCASH *>(orvelsys_sizemalloc_exact(sizeof(GRPCASH), &cmop->cmo_orvelsys, nullptr));
      c->grpcash_reinv_pips_vbalance = static_cast<double *>(
          orvelsys_sizemalloc_exact(GRPCASH_NBALANCES * sizeof(double), &cmop->cmo_orvelsys, nullptr));
      c->grpcash_pip = pip;
      g->group_cashp = c;
      cmop->cmo_deal_has_grpcash_reinv_pips = 1;
    }
    GRPCASH *c = g->group_cashp;
    // A pool completed again (an update line) is already one of the two.
    if (c->grpcash_pip != pip && c->grpcash_changeto_pip != pip && cmop->cmo_running_ocmo_make_struct != 2) {
      if (c->grpcash_changeto_pip) {
        const std::string msg =
            fmt("Loan %s marked as CASH, but group %d already has CASH collateral elements (loan %s and loan %s)",
                pip->pi_pnum, pip->pi_groupno, c->grpcash_pip->pi_pnum, c->grpcash_changeto_pip->pi_pnum);
        if (!cmop->cmo_pre_parsing_reinv_collat)
          fatal(cmop, msg);
        if (!cmop->cmo_pre_parsing_reinv_collat_delayed_errmsg)
          cmop->cmo_pre_parsing_reinv_collat_delayed_errmsg =
              orvelsys_cpymalloc(msg.c_str(), &cmop->cmo_orvelsys, nullptr);
      } else {
        c->grpcash_changeto_pip = pip;
      }
    }
  }
  double *frac = hub_for_writing(k)->cmpiserv_cash_subaccount_frac;  // INTEREST, PRINCIPAL
  if (frac[1] != 0) {
    const double sum = frac[0] + frac[1];
    if (sum - 1 > 1e-12 * sum)
      fatal(cmop, fmt("For CASH pool %s CASH_SUBACCOUNT_FRAC (INTEREST+PRINCIPAL) of %.10f exceeds 1. ", pip->pi_pnum,
                      sum));
  } else {
    frac[1] = 1 - frac[0];
  }
}

void current_payment(CollKw &k) {
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  const bool in_cdi = cmop->cmo_parsing_what == 1;
  if (k.parsed_curpmt == UNSET_DBL && pip->pi_servp && pip->pi_servp->cmpiserv_expr_curpmt)
    pip->pi_curpmt = cm_eval_pool_expr_collatper(cmop, pip, nullptr, pip->pi_servp->cmpiserv_expr_curpmt, -1);
  if (!(k.parsed_curpmt >= 0))
    return;
  const int wala = term_or_zero(pip->pi_wala);
  if (pip->pi_noamort_mos > 0 && pip->pi_noamort_mos >= wala && k.normal_parsing) {
    CMO_PISERV_INFO *s = hub_for_writing(k);
    if (!s->cmpiserv_amortinfop)
      s->cmpiserv_amortinfop = static_cast<LOAN_AMORT_INFO *>(
          orvelsys_sizemalloc_exact(sizeof(LOAN_AMORT_INFO), &cmop->cmo_orvelsys, nullptr));
    LOAN_AMORT_INFO *am = s->cmpiserv_amortinfop;
    if (am->aminf_post_io_curpmt == 0) {
      if (in_cdi) {
        am->aminf_post_io_curpmt = k.parsed_curpmt;
        am->aminf_post_io_curpmt_from_cdi = 1;
      } else if (pip->pi_curpmt > 0) {
        am->aminf_post_io_curpmt = pip->pi_curpmt;
        am->aminf_post_io_curpmt_from_cdi = 1;
      } else {
        am->aminf_post_io_curpmt = UNSET_DBL;
      }
    }
    if (in_cdi)
      k.parsed_curpmt = UNSET_DBL;
  } else if (cmop->cmo_parsing_what == 2 && pip->pi_servp && pip->pi_servp->cmpiserv_amortinfop &&
             pip->pi_servp->cmpiserv_amortinfop->aminf_post_io_curpmt_from_cdi) {
    pip->pi_servp->cmpiserv_amortinfop->aminf_post_io_curpmt = 0;
  }
  pip->pi_curpmt = k.parsed_curpmt == 0 ? 1e-20 : k.parsed_curpmt == UNSET_DBL ? 0 : k.parsed_curpmt;
}

void group_and_cash(CollKw &k) {
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  k.groupp = cmo_update_group_from_pip(cmop, pip);
  if (pip->pi_category == CATEGORY_CASH)
    cash_collateral(k);
  if (k.old_pi_xrs_syntax && pip->pi_xrs_frac)
    pip->pi_xrs_frac[1] = 1 - pip->pi_xrs_frac[0] - pip->pi_xrs_frac[2];
  CMO_PISERV_INFO *s = pip->pi_servp;
  if (s && s->cmpiserv_non_performing && s->cmpiserv_nmon_till_nextpay > 0)
    check(cmop, 1, "NON_PERFORMING asset can't have advanced NEXT_PAYDATE");
  const long cutoff = cmop->cmo_xinfo.xi_collat_cutoff_date;
  if (cutoff > 0 && (!s || (!s->cmpiserv_non_performing && s->cmpiserv_nmon_till_nextpay < 1))) {
    if (const int n = cm_pi_nextpay_from_cutoff_date(cmop, pip, cutoff, 0); n > 0) {
      s = hub_for_writing(k);
      s->cmpiserv_flags |= SERV_NEEDS_LOAN_HOOK;
      s->cmpiserv_nmon_till_nextpay = n;
    }
    if (s && s->cmpiserv_freqmos > 1)
      if (const int n = cm_pi_nextpay_from_cutoff_date(cmop, pip, cutoff, 1); n > 0)
        s->cmpiserv_nmon_till_nextevent = n;
  }
  if (pip->pi_gtpm_flag == 4) {
    if (cmop->cmo_parsing_what == 1 && cmop->cmo_real_collat_in_cdi && cmop->cmo_pars_cdu_exist)
      k.unusual_term |= 2;
    else
      cm_not_yet(cmop, "prefunding");
  }
  current_payment(k);
}

/* ---- terms and limits ---- */

void tba_vector_size(CollKw &k, int deal_age) {
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  const int p = cmop->cmo_parsing_tba_loan_collatper;
  if (!pip->pi_loanattrp || pip->pi_loanattrp->loanattr_tba != 1 || p <= 0 || cmop->cmo_is_exploded_pool)
    return;
  const int r = pip->pi_remterm;
  const CMO *top = cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
  if (top->cmo_override_max_cf_vectsize == -9988) {
    if (cmop->cmo_buy_collat_max_remterm + p < r && level(cmop) >= 1) {
      const OCMO *iface = top->cmo_assoc_ocmop;
      check(cmop, 1,
            fmt("For deal %.200s TBA loan %s remaining term (%d) exceeds ocmo_buy_collat_max_remterm %s initial "
                "setting before calling ocmo_cashflows (%d)",
                cmop->cmo_dealname, pip->pi_pnum, r - p, iface && iface->ocmo_buy_collat_max_remterm ? "" : "default",
                cmop->cmo_buy_collat_max_remterm));
    }
  } else if (cmop->cmo_max_cf_vectsize < deal_age + r) {
    char text[256];
    snprintf(text, sizeof text, "TBA loan %s, starting period (%d) + remaining term (%d) + deal age (%d) = ",
             pip->pi_pnum, p, r - p, deal_age);
    cmop->cmo_old_static_max_cf_vectsize = cmop->cmo_max_cf_vectsize;
    cmo_max_cf_vectsize_err(cmop, text, 1, r + deal_age);
  }
}

void terms_and_limits(CollKw &k) {
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  const int deal_age = cmop->cmo_parsing_what == 1 || cmop->cmo_generic_instr_string ? 0 : cmop->cmo_startper - 1;
  // A TBA loan that outruns the cash-flow vectors cannot run at any level.
  tba_vector_size(k, deal_age);
  if (level(cmop) < 1)
    return;
  const char *id = pip->pi_pnum;
  const int rem = term_or_zero(pip->pi_remterm), orig = term_or_zero(pip->pi_origterm);
  const int bvrem = term_or_zero(pip->pi_bvremterm), wala = term_or_zero(pip->pi_wala);
  if (pip->pi_factors[0] > 0) {
    if (rem > orig)
      check(cmop, 1, fmt("For pool %s remaining term(%d) > original term(%d)", id, rem, orig));
    if ((wala > orig || bvrem > orig) && rem > 1)
      check(cmop, 1, fmt("For pool %s WALA(%d) > original term(%d) when remterm > 1 ", id, wala, orig));
    if (rem + deal_age > TERM_LIMIT && !cmop->cmo_is_exploded_pool)
      check(cmop, 1, fmt("For pool: %s remaining term (%d) + deal age (%d) exceeds max limit:  %d", id, rem,
                         deal_age, TERM_LIMIT));
    if (bvrem + deal_age > TERM_LIMIT && !cmop->cmo_is_exploded_pool)
      check(cmop, 1, fmt("For pool: %s bv-remaining term (%d) + deal age (%d) exceeds max limit: %d", id, bvrem,
                         deal_age, TERM_LIMIT));
    if (wala > TERM_LIMIT)
      check(cmop, 1, fmt("For pool: %s WALA (%d) exceeds max limit: %d", id, wala, TERM_LIMIT));
    if (orig > TERM_LIMIT)
      check(cmop, 1, fmt("For pool: %s orig term (%d) exceeds max limit: %d", id, orig, TERM_LIMIT));
  }
  const CMO_PISERV_INFO *s = pip->pi_servp;
  if (!s)
    return;
  const CMO__GROUP *g = k.groupp;
  if (s->cmpiserv_mastserv_rate != 0 && (cmop->cmo_have_mastserv_fee || (g && g->group_has_mastserv_fee)))
    check(cmop, 1, "Cannot set Master Service Fee at both deal and pool level");
  if (s->cmpiserv_trustee_rate != 0 && (cmop->cmo_have_trustee_fee || (g && g->group_has_trustee_fee)))
    check(cmop, 1, "Cannot set Trustee Fee at both deal and pool level");
  if (pip->pi_category == CATEGORY_TERMLOAN && pip->pi_factors[0] > 0 && pip->pi_amort_type != AMORT_SCHEDULE &&
      pip->pi_amort_type != AMORT_NONE)
    check(cmop, 1, fmt("Term Loan (%s) must use amort NONE or amort SCHEDULE", id));
  if (s->cmpiserv_loan_currencyp) {
    const bool tba = pip->pi_loanattrp && pip->pi_loanattrp->loanattr_tba;
    if (tba && orvelsys_version_cmp(cmop->cmo_compatible_cmover ? cmop->cmo_compatible_cmover : "", "3.1f4") < 0)
      check(cmop, 1,
            fmt("For deal %.200s TBA loan %s CURRENCY AT supported only for CDI with #CMOVER_3.1F4 or later in the "
                "first line ",
                cmop->cmo_dealname, id));
    if (g && g->group_currencyp)
      check(cmop, 1,
            fmt("For deal %.200s loan %s CURRENCY AT is not allowed for %s with group-level currency exchange ",
                cmop->cmo_dealname, id, cm_entity_name(cmop, 1, g->group_groupno)));
  }
  if (s->cmpiserv_amortinfop && s->cmpiserv_amortinfop->aminf_io_amt > 0 && pip->pi_balloon < 1)
    check(cmop, 1,
          fmt("For deal %.200s loan %s non-zero AMORT IO_AMT/IO_PCT used but BALLOON term missing",
              cmop->cmo_dealname, id));
}

/* ---- business days, balloon, hand-back ---- */

const char *bd_method_name(int m) {
  return m == -1 ? "OCMO_BUSINESSDAY_DEFAULT" : m >= 0 && m < 14 ? blk_businessday_list[m] : "";
}

void business_days(CollKw &k) {
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  CMO_PISERV_INFO *s = pip->pi_servp;
  const bool var_dc = s && (s->cmpiserv_flags & SERV_STAGE_CONVENTIONS);
  const char *msg = "For deal %.200s loan %s SERV businessday method(%s) should be NONE or the same as loan's "
                    "DAYCOUNT businessday method(%s)";
  if ((pip->pi_serv_businessday_method > 0 && pip->pi_serv_businessday_method != pip->pi_businessday_method) ||
      var_dc)
    check(cmop, 1, fmt(msg, cmop->cmo_dealname, pip->pi_pnum, bd_method_name(pip->pi_serv_businessday_method),
                       bd_method_name(pip->pi_businessday_method)));
  pip->pi_serv_businessday_method = pip->pi_businessday_method;
  if (s && s->cmpiserv_mastserv_businessday_method > 0) {
    check(cmop, 1, fmt(msg, cmop->cmo_dealname, pip->pi_pnum,
                       bd_method_name(s->cmpiserv_mastserv_businessday_method),
                       bd_method_name(pip->pi_businessday_method)));
    s->cmpiserv_mastserv_businessday_method = pip->pi_businessday_method;
  }
  const char *name = k.pi_bd_center_name;
  if (name) {
    BDCENTER *c = cm_setup_bdcenter_TS(cm_get_cur_cmoenvp(cmop), cmop, name, SETUP_BDCENTER_ALLOW_NEW_LOOKUP);
    if (c && c->bdcenter_v_comp_whenexpr)
      fatal(cmop, fmt("For pool: %s DYNAMIC BUSINESS CENTER \"%s\" not supported", pip->pi_pnum, name));
    if (s && s->cmpiserv_special_serv_intratep && s->cmpiserv_special_serv_intratep->ir_businessdayp)
      s->cmpiserv_special_serv_intratep->ir_businessdayp->bd_centerp =
          cm_setup_bdcenter_TS(cm_get_cur_cmoenvp(cmop), cmop, name, SETUP_BDCENTER_ALLOW_NEW_LOAD);
  } else {
    name = CMO_DEAL_BDC_NAME;
  }
  auto attach = [&](BUSINESSDAY *bd) {
    if (bd && bd->bd_method > 0)
      bd->bd_centerp = cm_setup_bdcenter_TS(cm_get_cur_cmoenvp(cmop), cmop, name, SETUP_BDCENTER_ALLOW_NEW_LOAD);
  };
  if (s) {
    attach(s->cmpiserv_businessdayp);
    attach(s->cmpiserv_pay_businessdayp);
  }
  if (var_dc) {
    const PI_INTERNAL *own = cm_pi_own_internal(pip);
    ARM_INFO *stages = own && own->piinternal_stagesp ? own->piinternal_stagesp : pip->pi_armp;
    for (ARM_INFO *a = stages; a; a = a->armi_next)
      if (a != pip->pi_armp && a->armi_piservp) {
        attach(a->armi_piservp->cmpiserv_businessdayp);
        attach(a->armi_piservp->cmpiserv_pay_businessdayp);
      }
  }
}

void balloon_marks(CollKw &k) {
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  if (term_or_zero(pip->pi_balloon) <= 0 || !(pip->pi_factors[0] > 0))
    return;
  if (pip->pi_balloon > pip->pi_origterm) {
    const CMO *top = cmop->cmo_where_is_matriarch;
    const bool exempt = cmop->cmo_where_is_mommy && cmop->cmo_parsing_what == 2 && top && top->cmo_matriarch_at_pricing;
    const bool old_cdu = cmop->cmo_parsing_what == 2 && cmop->cmo_current_cdu_date < cmop->cmo_grandma_cdu_date;
    if (!exempt)
      check(cmop, old_cdu ? 20 : 1, fmt("For pool: %s BALLOON term > original term ", pip->pi_pnum));
    pip->pi_balloon = 0;
  }
  if (pip->pi_balloon - pip->pi_wala < 1)
    cmop->cmo_coll_has_matured_balloons = 1;
  if (pip->pi_balloon)
    cmop->cmo_coll_has_balloons = 1;
}

void final_checks(CollKw &k) {
  CMO *cmop = k.cmop;
  POOL_INFO *pip = k.pip;
  const char *id = pip->pi_pnum;
  if (pip->pi_loanattrp && pip->pi_loanattrp->loanattr_v_accrue_days[0] == 3)
    cm_not_yet(cmop, "ACCRUAL_START_DATE");
  if (CMO_PISERV_INFO *s = pip->pi_servp; s && s->cmpiserv_min_origterm > 0) {
    const int orig = term_or_zero(pip->pi_origterm);
    if (orig < s->cmpiserv_min_origterm) {
      check(cmop, 10, fmt("For pool: %s MIN_ORIGTERM %d > ORIGTERM %d", id, s->cmpiserv_min_origterm, orig));
      s->cmpiserv_min_origterm = orig;
    }
    if (pip->pi_balloon > 0 && pip->pi_balloon < s->cmpiserv_min_origterm) {
      check(cmop, 10,
            fmt("For pool: %s MIN_ORIGTERM %d > BALLOON %d", id, s->cmpiserv_min_origterm, pip->pi_balloon));
      s->cmpiserv_min_origterm = pip->pi_balloon;
    }
  }
  if (const CMO_PISERV_INFO *s = pip->pi_servp; s && (s->cmpiserv2_flags & SERV2_FREQ_SM)) {
    if (s->cmpiserv_flags & SERV_LOAN_FORMULA)
      fatal(cmop, fmt("For FREQ_SM loan (%s): loan level formula not allowed", id));
    const int am = pip->pi_amort_type;
    if (am != AMORT_REGULAR && am != AMORT_NONE && am != AMORT_LEVEL_PRINC && am != AMORT_ZEROPMT)
      fatal(cmop, fmt("For FREQ_SM loan (%s): AMORT type not allowed", id));
    if (pip->pi_gtpm_flag == 4 && (pip->pi_gtpm_init_coup > 0 || pip->pi_gtpm_rise > 0))
      fatal(cmop, fmt("For FREQ_SM loan (%s): XPREFUND with AT rate not allowed", id));
  }
  if (!k.is_master_list && pip->pi_armp && !k.armp)
    fatal(cmop, fmt("Loan %s is ARM (or STEPUP) in CDI, but not in CDU %s", id,
                    "Using CDU loans to update the real loans in CDI"));
  if (k.collat_id == 'T')
    pip->pi_cftype = 35;
  else
    cm_fill_cftype(cmop, pip, k.unusual_term, 1);
  if (cmop->cmo_generic_instr_string)
    cm_generic_instr_collat_tr_reset(cmop, pip, k.issue_date, k.parsed_next_paydate, k.matur_date);
}

}  // namespace

void cm_collkw_complete_checks(CollKw &k) {
  loan_model_checks(k);
  group_and_cash(k);
  terms_and_limits(k);
  business_days(k);
  balloon_marks(k);
  final_checks(k);
}

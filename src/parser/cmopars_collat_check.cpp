// Checks of a finished collateral line: combinations only the whole line
// shows, the repairs that follow them, the deal's term maxima, and what the
// pool's group learns about its assets and their index dependencies.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "deal/cmoerr.h"
#include "parser/cmolex.h"
#include "engine/cmopool.h"
#include "parser/cmopars_collat.h"
#include "payment/cmosymbl.h"

namespace {

constexpr int UNSET_TERM = -999;
constexpr int AMORT_SCHEDULE = 3;
constexpr int CATEGORY_SWAP = 8, CATEGORY_REVENUE = 14;
constexpr int CFTYPE_CHILD_DEAL = 32;
constexpr int EXPLODABLE = 1;
constexpr int TOLERANCE_NEGAM = 5;
constexpr unsigned SERV_NEXTARM_GIVEN = 0x1000;
constexpr unsigned ALTC_CLEAR_ARM = 4096;
constexpr unsigned GROUP_HAS_CHILD_ASSET = 16, GROUP_HAS_OTHER_ASSET = 32, GROUP_HAS_RESIDUAL = 128;
constexpr int MAX_POOLS_REMTERM = 1200;
constexpr int MAX_LOAN_REMTERM_WITHOUT_COUNTRY = 960;
constexpr int ARM_INDEX_NONE = -1;
constexpr int AGENCY_GNMA = 0, AGENCY_FNMA = 1, AGENCY_FHLMC = 2, AGENCY_GNM2 = 7, AGENCY_FNEY = 94, AGENCY_FHEY = 95;

int term_or_zero(int *term) {
  if (*term == UNSET_TERM)
    *term = 0;
  return *term;
}

// A pool is live for the deal's maxima when it has something left to pay,
// links a child deal, or is a swap.
bool live_for_maxima(CMO *cmop, const POOL_INFO *pip) {
  return pip->pi_factors[0] > 0 || !cm_pool_is_zero_balance(cmop, pip) || cm_pi_has_child_link(pip) ||
         pip->pi_category == CATEGORY_SWAP;
}

CMO__GROUP *group_of(CMO *cmop, int g) {
  return g >= 0 && g <= cmop->cmo_max_groupno && cmop->cmo_vgroupp ? cmop->cmo_vgroupp[g] : nullptr;
}

}  // namespace

void cm_collat_line_tail_checks(CMO *cmop, POOL_INFO *pip, int collat_id, int normal_parsing, int is_master_list,
                                const POOL_INFO *saved, int *loc_parsed_wala) {
  (void)collat_id;
  CMO_PISERV_INFO *s = pip->pi_servp;
  ARM_INFO *armp = pip->pi_armp;
  if (cmop->cmo_deal_has_group_disallow_arm_for_coll_unmodified && armp && armp->armi_index != ARM_INDEX_NONE &&
      cm_checking(cmop, 10)) {
    for (int g = 0; g <= cmop->cmo_max_groupno; g++) {
      CMO__GROUP *grp = group_of(cmop, g);
      if (!grp || !grp->group_disallow_arm_for_coll_unmodified || !cm_pool_is_in_group_collatper(cmop, pip, g, -1))
        continue;
      cm_checkf(cmop, 10, "For deal %.200s loan %s ARM not allowed for deal that uses UNMODIFIED loan info",
                cmop->cmo_dealname, pip->pi_pnum);
      break;
    }
  }
  if (s && s->cmpiserv_rmlp && pip->pi_pctprincipal != pip->pi_pctinterest && pip->pi_factors[0] != 0) {
    if (cm_checking(cmop, 1))
      cm_checkf(cmop, 1, "For deal %.200s REVERSE_MORTGAGE loan %s different PCT principal and interest are not "
                "supported",
                cmop->cmo_dealname, pip->pi_pnum);
    pip->pi_pctinterest = pip->pi_pctprincipal;
  }
  if (!is_master_list && saved && pip->pi_amort_type == AMORT_SCHEDULE) {
    if (*loc_parsed_wala == UNSET_TERM)
      *loc_parsed_wala = 0;
    const int expected = saved->pi_wala + cmop->cmo_startper - 1;
    const bool old_cdu = cmop->cmo_parsing_what == 2 && cmop->cmo_current_cdu_date < cmop->cmo_grandma_cdu_date;
    const int level = old_cdu ? 20 : 1;
    if (*loc_parsed_wala != expected && pip->pi_factors[0] > 0 && cm_checking(cmop, level))
      cm_checkf(cmop, level, "Bad CDU wala of %d for loan %s, expected %d from REAL_COLLAT", *loc_parsed_wala,
                pip->pi_pnum, expected);
  }
  if (normal_parsing && pip->pi_explodable == EXPLODABLE)
    cm_not_yet(cmop, "mega pools");
  const int a = pip->pi_agency;
  const bool agency_pool = a == AGENCY_GNMA || a == AGENCY_FNMA || a == AGENCY_FHLMC || a == AGENCY_GNM2 ||
                           a == AGENCY_FNEY || a == AGENCY_FHEY;
  if (cmop->cmo_alteroptp && (cmop->cmo_alteroptp->alto_use_mbspool_addl_files & 16) && agency_pool &&
      !cmop->cmo_parsing_tba_loan_collatper)
    cm_not_yet(cmop, "extended agency data");
  if (!cmop->cmo_deal_handles_negam && !cmop->cmo_not_at_trading_accuracy && armp && armp->armi_can_negam &&
      armp->armi_payment_cap < 50 && pip->pi_factors[0] > 0 && cm_checking(cmop, 20)) {
    CMO_TOLERANCE *tolp = cmop->cmo_v_tolerancep[TOLERANCE_NEGAM];
    const double tol = tolp ? cm_tolerance_val(cmop, tolp, 0) : cmop->cmo_v_tolerance_defvals[TOLERANCE_NEGAM];
    if (tol < 100)
      cm_checkf(cmop, 20,
                "Loan %s can negam ( reset freq = %d, %d, N till reset = %d, %d, pmt cap = %.f ) but there are no "
                "payrules to handle the negam - possibly an error.",
                pip->pi_pnum, armp->armi_resetper, armp->armi_paym_resetper, armp->armi_ntillreset,
                armp->armi_paym_ntillreset, armp->armi_payment_cap);
  }
}

void cm_collat_line_end_checks(CMO *cmop, POOL_INFO *pip, int is_master_list) {
  CMO_PISERV_INFO *s = pip->pi_servp;
  if (cmop->cmo_altercollatp && (cmop->cmo_altercollatp->altc_clear_arm_params & ALTC_CLEAR_ARM) && pip->pi_armp) {
    cmo_free_pi_armp(cmop, pip->pi_armp);
    pip->pi_armp = nullptr;
  }
  const LOANATTR *la = pip->pi_loanattrp;
  const bool tba = la && la->loanattr_tba;
  if (pip->pi_armp) {
    if (!cmop->cmo_coll_has_arm) {
      cmop->cmo_coll_has_arm = 1;
      // Groups made before now lack the vectors adjustable-rate loans need.
      for (int g = 0; g <= cmop->cmo_max_groupno; g++)
        if (group_of(cmop, g))
          cm_setup_group(cmop, g);
    }
    if (s && (s->cmpiserv_flags & SERV_NEXTARM_GIVEN) && cmop->cmo_parsing_what == 1 &&
        cmop->cmo_real_collat_in_cdi && !tba && cm_checking(cmop, 10))
      cm_checkf(cmop, 10, "For deal %.200s loan %s NEXTARM/NEXSTAGE could not be used in CDI with REAL_COLLAT",
                cmop->cmo_dealname, pip->pi_pnum);
  }
  if (pip->pi_origbal <= 0) {
    if (tba || cmop->cmo_running_ocmo_make_struct == 2) {
      pip->pi_origbal = 1.0;
    } else {
      if (pip->pi_factors[0] != 0 && cm_checking(cmop, 12)) {
        char msg[CMOERR_ERRBUFF_SIZE];
        snprintf(msg, sizeof msg, "Loan %s has zero origbal but non-zero factor", pip->pi_pnum);
        if (cmop->cmo_pre_parsing_reinv_collat) {
          if (!cmop->cmo_pre_parsing_reinv_collat_delayed_errmsg)
            cmop->cmo_pre_parsing_reinv_collat_delayed_errmsg =
                orvelsys_cpymalloc(msg, &cmop->cmo_orvelsys, nullptr);
        } else {
          cm_errdie_checking(cmop, 12, msg);
        }
      }
      pip->pi_factors[0] = 0;
    }
  }
  // An update line's loan at maturity ages from its MAT_DATE loan data;
  // collateral lines carry no loan data yet, so no loan has that date.
  (void)is_master_list;

  if (live_for_maxima(cmop, pip)) {
    cmop->cmo_max_pools_origterm = std::max(cmop->cmo_max_pools_origterm, pip->pi_origterm);
    cmop->cmo_max_pools_remterm = std::max(cmop->cmo_max_pools_remterm, term_or_zero(&pip->pi_remterm));
    cmop->cmo_max_pools_remterm = std::max(cmop->cmo_max_pools_remterm, term_or_zero(&pip->pi_bvremterm));
    if (s && s->cmpiserv_stlp)
      cm_not_yet(cmop, "student-loan term maxima");
    if (pip->pi_balloon > 0) {
      cmop->cmo_max_pools_balloonterm = std::max(cmop->cmo_max_pools_balloonterm, pip->pi_balloon);
      const int balloon_remterm =
          std::max({1, pip->pi_balloon - pip->pi_wala_raw, pip->pi_balloon - pip->pi_age_since_issue});
      cmop->cmo_max_pools_balloon_remterm = std::max(cmop->cmo_max_pools_balloon_remterm, balloon_remterm);
      if (s && s->cmpiserv_prefund_end_per > 0 && !(cmop->cmo_parsing_what == 1 && cmop->cmo_real_collat_in_cdi &&
                                                   cmop->cmo_pars_cdu_exist)) {
        cmop->cmo_max_pools_balloonterm =
            std::max(cmop->cmo_max_pools_balloonterm, s->cmpiserv_prefund_end_per + pip->pi_balloon);
        cmop->cmo_max_pools_balloon_remterm =
            std::max(cmop->cmo_max_pools_balloon_remterm, s->cmpiserv_prefund_end_per + balloon_remterm);
      }
    }
    if (s && s->cmpiserv_arrearagep)
      cmop->cmo_max_pools_remterm = std::max(cmop->cmo_max_pools_remterm, s->cmpiserv_arrearagep->arr_remterm);
    if (cmop->cmo_max_pools_remterm > MAX_POOLS_REMTERM)
      cm_fatalf(cmop, "For deal %.200s loan %s remaining term %d exceeds max limit: %d", cmop->cmo_dealname,
                pip->pi_pnum, cmop->cmo_max_pools_remterm, MAX_POOLS_REMTERM);
    const bool no_country = !cmop->cmo_deal_country_code || !*cmop->cmo_deal_country_code;
    if (pip->pi_remterm > MAX_LOAN_REMTERM_WITHOUT_COUNTRY && no_country && !(s && s->cmpiserv_non_performing) &&
        cm_checking(cmop, 10))
      cm_checkf(cmop, 10, "For deal %.200s loan %s remaining term %d exceeds allowed max %d", cmop->cmo_dealname,
                pip->pi_pnum, pip->pi_remterm, MAX_LOAN_REMTERM_WITHOUT_COUNTRY);
  }
  if (pip->pi_cftype != CFTYPE_CHILD_DEAL && pip->pi_std_delay <= 0)
    pip->pi_std_delay = (signed char)cm_pool_delay_days(cmop, pip);
  if (pip->pi_category == CATEGORY_REVENUE)
    cm_disallow_collat_cf_suspend_forecast(cmop, "REVENUE asset");
  else if (s && s->cmpiserv_stlp)
    cm_not_yet(cmop, "student-loan programs");
}

void cm_collat_line_group(CMO *cmop, POOL_INFO *pip, int collat_id) {
  const int g = pip->pi_groupno;
  CMO__GROUP *grp = group_of(cmop, g);
  if (!grp) {
    cm_group_errdieno(cmop, g);
    return;
  }
  grp->group_has_assets |= collat_id == 'C' ? GROUP_HAS_CHILD_ASSET : GROUP_HAS_OTHER_ASSET;
  if (pip->pi_servp && pip->pi_servp->cmpiserv_resid_info)
    grp->group_has_assets |= GROUP_HAS_RESIDUAL;
  if (cm_pool_is_zero_balance(cmop, pip) || !cmop->cmo_checking_zone_index_dependency)
    return;
  const int before = grp->group_n_index_deps;
  cmo_check_zone_index_dependency(cmop, &grp->group_v_index_deps, &grp->group_n_index_deps);
  if (grp->group_n_index_deps <= before)
    return;
  auto *names = orvelsys_alloc_n<char *>(grp->group_n_index_deps, &cmop->cmo_orvelsys);
  for (int i = 0; i < before && grp->group_v_index_deps_subnames; i++)
    names[i] = grp->group_v_index_deps_subnames[i];
  for (int i = before; i < grp->group_n_index_deps; i++)
    names[i] = orvelsys_cpymalloc("", &cmop->cmo_orvelsys, nullptr);
  orvelsys_free(grp->group_v_index_deps_subnames, 0, &cmop->cmo_orvelsys, nullptr);
  grp->group_v_index_deps_subnames = names;
}

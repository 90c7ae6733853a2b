// The update months a load starts from: the base month the settlement
// stands on, the latest month read on top of it, the settlement actually
// used, and the opening of the latest update as the next parse input.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "deal/cmoclock.h"
#include "deal/cmoclock_reported.h"
#include "parser/cmocdu.h"
#include "parser/cmolex.h"
#include "sys/datecalc.h"

namespace {

long month_back(long d) { return addmo_yyyymmdd(d, -1); }
long month_on(long d) { return addmo_yyyymmdd(d, 1); }
int yymm_of(long d) { return conv_yyyymmdd_to_yymm(d); }

CMO *matriarch(CMO *cmop) {
  CMO *top = cm_thread_get_matriarch_cmop(cmop);
  return top ? top : cmop->cmo_where_is_matriarch;
}

const OCMOMISC_ALTERUSE &alterations(CMO *cmop) {
  static const OCMOMISC_ALTERUSE none{};
  return cmop->cmo_alterusep ? *cmop->cmo_alterusep : none;
}

int exist(CMO *cmop, long cdu_date) { return cm_cdu_exist2(cmop, cdu_date, 0, nullptr, 0, 0); }

bool seasoned_mode(int mode) { return mode >= 1 && mode <= 7 && mode != 5; }

// A looked-up file name, freed on every way out.
struct OwnedCduName {
  CMO *cmop;
  char *fn;
  ~OwnedCduName() {
    if (fn)
      cm_drop(cmop, fn);
  }
};

TRANCHE *child_tranche(CMO *cmop, const char *name) {
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
    if (strcmp(t->t_name, name) == 0)
      return t;
  return nullptr;
}

}  // namespace

/* ---- parent and child months ---- */

long cm_cdu_date_parent_to_child(CMO *parent_cmop, CMO *cmop, long parent_cdu_date) {
  const long paydate = cm_cdu_date_to_deal_paydate(parent_cmop, parent_cdu_date);
  const int per = cm_deal_paydate_to_curper(parent_cmop, paydate) + cmo_diff_curper_to_child(parent_cmop, cmop);
  return cm_deal_paydate_to_cdu_date(cmop, cm_curper_to_deal_paydate(cmop, per));
}

long cm_cdu_date_matriarch_to_child(CMO *cmop, long cdu_date) {
  CMO *mom = cmop->cmo_where_is_mommy;
  if (!mom)
    return cdu_date;
  if (mom->cmo_where_is_mommy)
    cdu_date = cm_cdu_date_matriarch_to_child(mom, cdu_date);
  return cm_cdu_date_parent_to_child(mom, cmop, cdu_date);
}

/* ---- paid-down simulation and the base month ---- */

int cm_should_simulate_paiddown_cdu(CMO *cmop, long cdu_date) {
  if (cmop->cmo_simulated_paiddown_cdu == -1)
    return 0;
  const long pd = cmop->cmo_deal_paid_down_cdu_date;
  if (pd && pd < cdu_date)
    return 1;
  if (cdu_date != pd || cmop->cmo_simulated_paiddown_cdu_date >= pd)
    return 0;
  if (CMO *mom = cmop->cmo_where_is_mommy)
    return cm_cdu_date_parent_to_child(mom, cmop, mom->cmo_latest_cdu_date) >= pd ? 1 : 0;
  char *fn = cm_get_pars_cdu_fn2(cmop, yymm_of(cdu_date), 0, 1);
  const bool present = cmo_access(cmop, fn) == 0;
  cm_drop(cmop, fn);
  return present ? 0 : 1;
}

long cm_base_cdu_date_calc(CMO *cmop, long bond_settle_date, long next_entitled_paydate) {
  long base = cm_deal_paydate_to_cdu_date(cmop, next_entitled_paydate);
  DEAL_CLOCK_INFO *dcip =
      cm_get_deal_clock_info(cmop, cm_deal_paydate_to_curper(cmop, next_entitled_paydate), 1);
  const long coll_paydate = month_back(cm_next_paydate(bond_settle_date, dcip->dci_collat_determ_dd));
  const long current = cm_coll_paydate_to_cdu_date(cmop, coll_paydate);
  while (base > current) {
    if (cmop->cmo_settings_cdu_use_asof_date) {
      char *fn = nullptr;
      const int code = cm_cdu_exist2(cmop, base, 1, &fn, 0, 1);
      const bool stop = code && !cm_check_cdu_asof_date_after(cmop, fn, base, bond_settle_date, 1);
      if (fn)
        cm_drop(cmop, fn);
      if (stop)
        break;
    }
    base = month_back(base);
  }
  const long paid_down = cmop->cmo_to_ocmo_deal_paid_down_date;
  if (paid_down > 0 && paid_down <= bond_settle_date && cmop->cmo_deal_paid_down_cdu_date > base)
    base = cmop->cmo_deal_paid_down_cdu_date;
  return std::max(base, cmop->cmo_issue_cdu_date);
}

long cm_earliest_cdu_date(CMO *cmop, long latest_cdu_date) {
  long oldest = latest_cdu_date;
  for (long m = month_back(latest_cdu_date);; m = month_back(m)) {
    if (m <= cmop->cmo_issue_cdu_date)
      return cmop->cmo_issue_cdu_date;
    const int code = exist(cmop, m);
    if (code == 0)
      return oldest;
    if (code != 3)
      oldest = m;
  }
}

/* ---- the latest month ---- */

long cm_latest_cdu_search(CMO *cmop, long start_cdu_date, int req_max_n_forward) {
  const bool top = !cmop->cmo_where_is_mommy;
  const OCMOMISC_ALTERUSE &altu = alterations(cmop);
  int bound = std::max(req_max_n_forward, 0);
  if (top && altu.altu_ignore_cdu_paydate_after) {
    const long cut = cm_deal_paydate_to_cdu_date(cmop, cm_next_deal_paydate(cmop, altu.altu_ignore_cdu_paydate_after));
    bound = std::min(bound, modiff_yyyymmdd(cut, start_cdu_date) - 1);
  }
  if (top && cmop->cmo_ignore_cdu_asofdate && !cmop->cmo_settings_cdu_use_asof_date) {
    const long cutoff = cmop->cmo_ignore_cdu_asofdate;
    long s;
    const int cat = cmop->cmo_deal_category;
    if (cat == 0 || cat == 1 || cat == 3) {
      s = cm_deal_paydate_to_cdu_date(cmop, cm_next_deal_paydate(cmop, cutoff));
      for (long coll = cm_cdu_date_to_coll_paydate(cmop, s); coll <= cutoff; coll = month_on(coll))
        s = month_on(s);
    } else {
      long p = cm_next_deal_paydate(cmop, cutoff);
      const BUSINESSDAY *bdp = cmop->cmo_deal_clock_info.dci_deal_paydd_businessdayp;
      if (bdp && bdp->bd_method > 0) {
        p = cmo_adjust_bday(cmop, p, const_cast<BUSINESSDAY *>(bdp), nullptr, nullptr, nullptr, 0);
        if (cutoff >= p)
          p = month_on(p);
      }
      s = cm_deal_paydate_to_cdu_date(cmop, p);
    }
    bound = std::min(bound, modiff_yyyymmdd(s, start_cdu_date) - 1);
  }
  long latest = 0;
  const long pd = cmop->cmo_deal_paid_down_cdu_date;
  long m = start_cdu_date;
  for (int n = 0; n <= bound && (pd == 0 || m <= pd || n == 0); n++, m = month_on(m)) {
    const int code = exist(cmop, m);
    if (code == 0)
      break;
    if (code == 1 || code == 2)
      latest = m;
  }
  if (latest)
    return latest;
  int back_bound = altu.altu_limit_hist_lookback;
  if (back_bound < 0) {
    back_bound += 999;
    const long today = today_yyyymmdd(0) / 100 * 100 + 1;
    if (start_cdu_date > today)
      back_bound += modiff_yyyymmdd(start_cdu_date, today);
  }
  int steps;
  if (bound < 0) {
    m = addmo_yyyymmdd(start_cdu_date, bound);
    steps = -bound;
  } else {
    m = month_back(start_cdu_date);
    steps = 1;
  }
  if (cmop->cmo_simulated_paiddown_cdu == -1 && pd && pd < m)
    m = pd;
  for (; m > cmop->cmo_issue_cdu_date; steps++, m = month_back(m)) {
    if (steps > back_bound) {
      if (cmop->cmo_is_exploded_pool)
        cm_not_yet(cmop, "exploded pools");
      return cmop->cmo_issue_cdu_date;
    }
    const int code = exist(cmop, m);
    if (code == 1 || code == 2)
      return m;
    if (code == 3 && steps == back_bound && !cm_is_payrule_cdu_date(cmop, m))
      back_bound++;
  }
  return cmop->cmo_issue_cdu_date;
}

// The archive serves only months below the newest month with its own file;
// an archive part before the base is dropped unless known cash flows may be
// reached.
static long archive_below(CMO *cmop, long latest_cda, long base, bool top, int cda_use) {
  const OCMOMISC_ALTERUSE &altu = alterations(cmop);
  if (cda_use == 0 && top)
    while (latest_cda >= base) {
      const int code = exist(cmop, latest_cda);
      if (code != 1 && code != 3)
        break;
      latest_cda = month_back(latest_cda);
    }
  if (latest_cda < base && (altu.altu_allow_access_known_cf_nmon == 0 || cmop->cmo_to_ocmo_deal_paid_down_date))
    latest_cda = 0;
  return latest_cda;
}

long cm_latest_cdu_date_calc(CMO *cmop, long base_cdu_date, int use_hist) {
  const bool top = !cmop->cmo_where_is_mommy;
  cmop->cmo_latest_cda_date = 0;
  if (cmop->cmo_instruct_trblk_updt_fcn)
    cm_not_yet(cmop, "INSTRUCT callbacks");
  if (cmop->cmo_is_mbspool == 6)
    return base_cdu_date;
  const OCMOMISC_ALTERUSE &altu = alterations(cmop);
  int cda_use = altu.altu_cda_use;
  if (use_hist == 0 || cmop->cmo_matriarch_at_pricing)
    cda_use = 2;
  long latest = 0, latest_cda = 0;
  if (cda_use != 2) {
    latest_cda = cm_latest_cda_date(cmop, base_cdu_date);
    int have = latest_cda > 0 ? modiff_yyyymmdd(latest_cda, base_cdu_date) : 0;
    if (latest_cda > 0 && have >= use_hist) {
      have = use_hist - 1;
      latest_cda = addmo_yyyymmdd(base_cdu_date, have);
    }
    if (latest_cda > 0) {
      latest = cm_latest_cdu_search(cmop, latest_cda, use_hist - have);
      if (latest_cda >= latest)
        latest_cda = month_back(latest);
      latest_cda = archive_below(cmop, latest_cda, base_cdu_date, top, cda_use);
      cmop->cmo_latest_cda_date = latest_cda;
    }
  }
  const long issue = cmop->cmo_issue_cdu_date;
  if (base_cdu_date > issue) {
    const long latest0 = cm_latest_cdu_search(cmop, base_cdu_date, 0);
    if (use_hist > 0) {
      if (latest0 != base_cdu_date && use_hist != 999)
        use_hist += modiff_yyyymmdd(base_cdu_date, latest0);
      latest = latest0 == issue ? cm_latest_cdu_search(cmop, month_on(issue), use_hist - 1)
                                : cm_latest_cdu_search(cmop, latest0, use_hist);
    } else {
      latest = latest0;
    }
    if (cmop->cmo_latest_cda_date && cmop->cmo_latest_cda_date >= latest)
      cmop->cmo_latest_cda_date = month_back(latest);
  } else {
    use_hist -= modiff_yyyymmdd(issue, base_cdu_date);
    base_cdu_date = issue;
    latest = use_hist > 0 ? cm_latest_cdu_search(cmop, month_on(issue), use_hist - 1) : issue;
    cmop->cmo_latest_cda_date = 0;
  }
  if (cmop->cmo_has_empty_cdu) {
    int n = 0;
    for (long m = month_on(latest); m <= base_cdu_date && exist(cmop, m) == 3; m = month_on(m))
      n++;
    cmop->cmo_n_empty_cdus_after_latest = n;
  }
  if (cmop->cmo_ignore_info_only_cdu_as_latest_cdu) {
    while (latest > issue) {
      const int code = cm_cdu_exist2(cmop, latest, 0, nullptr, 1, 0);
      if (code != 0 && code != 3)
        break;
      latest = month_back(latest);
    }
    if (latest_cda > 0)
      cmop->cmo_latest_cda_date = archive_below(cmop, latest_cda, base_cdu_date, top, cda_use);
    if (cmop->cmo_latest_cda_date && cmop->cmo_latest_cda_date >= latest)
      cmop->cmo_latest_cda_date = month_back(latest);
  }
  // Only a tranche selection of "*" asks for the deal part of the partial
  // update's groups.
  if (cmop->cmo_dealpart_status == 3)
    cm_not_yet(cmop, "single-tranche loading");
  if (cmop->cmo_is_mbspool >= 2)
    cm_not_yet(cmop, "agency pool deals");
  const int code = exist(cmop, latest);
  if (code == 0 || code == 3) {
    cmop->cmo_cdu_active = 0;
    cmop->cmo_cdu_warncode = 1;
  }
  return latest;
}

/* ---- settlement by the update determination dates ---- */

void cm_recalc_cmo_bond_settle_date_from_base_cdu_date(CMO *cmop) {
  const long real = std::max(cm_cdu_date_to_deal_paydate(cmop, cmop->cmo_base_cdu_date), cmop->cmo_deal_settle_date);
  cmop->cmo_real_bond_settle_date = real;
  if (cmop->cmo_orvel_app_spec != 14 && cmop->cmo_settle_with_cdu_date != 2)
    cmop->cmo_bond_settle_date = real;
}

void cm_recalc_bond_settle_date(CMO *cmop) {
  const long settle = cmop->cmo_bond_settle_date;
  long cdu = settle / 100 * 100 + 1;
  if (cmop->cmo_settle_with_cdu_date == 2) {
    while (cm_determ_date_with_dci(cmop, cdu) > settle)
      cdu = month_back(cdu);
    long next = month_on(cdu);
    for (; cm_determ_date_with_dci(cmop, next) <= settle; next = month_on(next))
      cdu = next;
    if (cmop->cmo_settings_cdu_use_asof_date) {
      for (; cdu > cmop->cmo_issue_cdu_date; cdu = month_back(cdu)) {
        char *fn = nullptr;
        const int code = cm_cdu_exist2(cmop, cdu, 1, &fn, 0, 1);
        OwnedCduName owned{cmop, fn};
        if (code && fn ? !cm_check_cdu_asof_date_after(cmop, fn, cdu, settle, 1)
                       : cdu == cmop->cmo_deal_paid_down_cdu_date)
          break;
      }
      for (int missing = 0; missing < 2; next = month_on(next)) {
        char *fn = nullptr;
        const int code = cm_cdu_exist2(cmop, next, 1, &fn, 0, 1);
        OwnedCduName owned{cmop, fn};
        if (code == 0) {
          missing++;
          continue;
        }
        if (!fn)
          continue;
        if (cm_check_cdu_asof_date_after(cmop, fn, next, settle, 1) ||
            cm_check_cdu_asof_date_after(cmop, fn, next, settle, 0))
          break;
        cdu = next;
        missing = 0;
      }
    }
  }
  cmop->cmo_base_cdu_date = std::max(cdu, cmop->cmo_issue_cdu_date);
  cm_recalc_cmo_bond_settle_date_from_base_cdu_date(cmop);
}

/* ---- the history a child deal needs ---- */

int cm_determine_child_use_hist(CMO *cmop, CMO *m_cmop, DEALREF *dealrefp, long base_cdu_date,
                                int *loc_use_hist_from_ignore_cdu_date) {
  CMO *top = matriarch(cmop);
  int use_hist = top ? top->cmo_use_hist : 0;
  int limit = -1;
  if (cmop->cmo_with_historical_collat && dealrefp && (dealrefp->dealref_ref_type & 8)) {
    use_hist = 999;
  } else {
    if (use_hist != 999) {
      use_hist += m_cmop->cmo_n_empty_cdus_after_latest;
      if (use_hist > 0 && top) {
        const long top_month = std::min(top->cmo_latest_cdu_date, top->cmo_base_cdu_date);
        const long child_month = addmo_yyyymmdd(cm_cdu_date_matriarch_to_child(cmop, top_month), use_hist);
        use_hist = std::min(use_hist, std::max(0, modiff_yyyymmdd(child_month, base_cdu_date)));
      }
    }
    const long ignore_after = alterations(top ? top : cmop).altu_ignore_cdu_paydate_after;
    if (ignore_after) {
      const long next = cm_next_paydate(ignore_after, cmop->cmo_deal_paydd);
      limit = std::max(0, modiff_yyyymmdd(cm_deal_paydate_to_cdu_date(cmop, next), base_cdu_date) - 1);
      use_hist = std::min(use_hist, limit);
    }
  }
  use_hist = std::max(use_hist, modiff_yyyymmdd(cm_cdu_date_parent_to_child(m_cmop, cmop, m_cmop->cmo_latest_cdu_date),
                                                base_cdu_date));
  if (m_cmop->cmo_xinfo.xi_collat_cutoff_date)
    use_hist = std::max(use_hist, cm_child_required_use_hist_from_parent_cutoff_date(cmop, m_cmop, base_cdu_date));
  if (dealrefp)
    for (int i = 0; i < DEALREF_MAX_TRNAMES && dealrefp->dealref_trnames[i]; i++) {
      TRANCHE *trp = child_tranche(cmop, dealrefp->dealref_trnames[i]);
      if (!trp)
        break;
      for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next) {
        PAYBLOCK *blkp = cm_blockpct_blkp(cmop, bp);
        const PB_ORIGBAL_REDUCED_TO *zero = nullptr;
        for (const PB_ORIGBAL_REDUCED_TO *p = blkp->pb_pbbr_list; p && !zero; p = p->pbbr_next)
          if (p->pbbr_origbal <= 0)
            zero = p;
        if (!zero)
          continue;
        const POOL_INFO *line = nullptr;
        for (int k = 0; k < DEALREF_MAX_PARENT_PIPS && dealrefp->dealref_parent_pips[k] && !line; k++)
          if (strncmp(dealrefp->dealref_parent_pips[k]->pi_type, trp->t_name, sizeof line->pi_type) == 0)
            line = dealrefp->dealref_parent_pips[k];
        if (!line || line->pi_gtpm_init_coup != -1e-10) {
          use_hist = 0;
          limit = -1;
        }
      }
    }
  if (loc_use_hist_from_ignore_cdu_date)
    *loc_use_hist_from_ignore_cdu_date = limit;
  return use_hist;
}

/* ---- the set-up of a load ---- */

void cm_determine_cdu_dates(CMO *cmop, int settle_clock_option) {
  const bool top = !cmop->cmo_where_is_mommy;
  cmop->cmo_cdu_active = 1;
  cmop->cmo_cdu_warncode = 0;
  cmop->cmo_real_bond_settle_date = cmop->cmo_bond_settle_date;
  const int mode = cmop->cmo_mode;
  if (mode == 0 || mode == 5) {
    cmop->cmo_cdu_active = 0;
    cmop->cmo_real_bond_settle_date = cmop->cmo_deal_settle_date;
    cmop->cmo_instruct_latest_cdu_yymm = 0;
  } else if (seasoned_mode(mode)) {
    if (cmop->cmo_settle_with_cdu_date) {
      if (cmop->cmo_use_hist == 1001)
        cmop->cmo_use_hist = 999;
      cm_recalc_bond_settle_date(cmop);
    } else {
      if (cmop->cmo_use_hist == 1001) {
        cmop->cmo_bond_settle_date = std::max(cmop->cmo_bond_settle_date, cmop->cmo_deal_settle_date);
        cmop->cmo_real_bond_settle_date = cmop->cmo_bond_settle_date;
        cmop->cmo_use_hist = 999;
      }
      if (top && cmop->cmo_bond_settle_date < cmop->cmo_deal_settle_date) {
        cmop->cmo_cdu_active = 0;
        cmop->cmo_cdu_warncode = 1;
        cmop->cmo_real_bond_settle_date = cmop->cmo_deal_settle_date;
        cmop->cmo_instruct_latest_cdu_yymm = 0;
        cmop->cmo_use_idx_hist = 0;
      }
    }
    const int yymm = cmop->cmo_instruct_latest_cdu_yymm;
    if (top && yymm && conv_yymm_to_yyyymmdd(yymm) < cmop->cmo_deal_settle_date / 100 * 100 + 1)
      cm_fatalf(cmop,
                "Parsing CDU in memory for deal %.200s: ocmomisc_instruct_latest_cdu_yymm = %04d earlier than deal "
                "issue date ",
                cmop->cmo_dealname, yymm);
  } else if (cm_checking(cmop, 0)) {
    cm_checkf(cmop, 0, "%s", "CMOSETTLE: bad mode");
  }
  if (cmop->cmo_deal_has_amended_deal_clock_info)
    cm_not_yet(cmop, "amended deal clocks");
  cm_setup_settle_clock_info(cmop, cmop->cmo_real_bond_settle_date, settle_clock_option);
  if (!top) {
    CMO *mom = cmop->cmo_where_is_mommy;
    if (mom->cmo_cdu_warncode == 1 && !matriarch(cmop)->cmo_is_exploded_pool) {
      DEALREF *ref = cmop->cmo_parent_dealrefp;
      const char *p = (const char *)ref, *lo = (const char *)cmop;
      if (ref && p >= lo && p < lo + sizeof(CMO))
        ref = cm_errdie_wild_cmo_parent_dealrefp(cmop, "update dates");
      if (!(ref && cmop->cmo_with_historical_collat && (ref->dealref_ref_type & 8)))
        cmop->cmo_matriarch_at_pricing = 1;
    }
    cm_determine_child_cdu_dates(mom, cmop, settle_clock_option);
  } else if (cmop->cmo_cdu_active) {
    if (!cmop->cmo_settle_with_cdu_date)
      cmop->cmo_base_cdu_date = cm_base_cdu_date_calc(cmop, cmop->cmo_real_bond_settle_date,
                                                      cm_curper_to_deal_paydate(cmop, cmop->cmo_entitled_per));
    cmop->cmo_latest_cdu_date = cm_latest_cdu_date_calc(cmop, cmop->cmo_base_cdu_date, cmop->cmo_use_hist);
  } else {
    cmop->cmo_base_cdu_date = cmop->cmo_latest_cdu_date = cmop->cmo_issue_cdu_date;
    if (cmop->cmo_dealpart_status == 3)
      cmop->cmo_dealpart_status = 2;
  }
  if (cmop->cmo_simulated_paiddown_cdu != -1)
    cmop->cmo_simulated_paiddown_cdu = 0;
  cmop->cmo_simulated_paiddown_cdu_date = 0;
  const bool ignore_pd = cmop->cmo_alteroptp && cmop->cmo_alteroptp->alto_ignore_paiddown_collat;
  if (cm_should_simulate_paiddown_cdu(cmop, cmop->cmo_latest_cdu_date) && !(!top && ignore_pd) &&
      !cmop->cmo_is_mbspool) {
    const long pd = cmop->cmo_deal_paid_down_cdu_date;
    const int span = cmop->cmo_deal_clock_info.dci_payrulemos;
    for (long m = pd; modiff_yyyymmdd(pd, m) <= span && m > 0; m = month_back(m))
      if (cm_cdu_exist2(cmop, m, 0, nullptr, 0, 1) == 1) {
        cmop->cmo_simulated_paiddown_cdu_date = m;
        break;
      }
  }
}

void cm_open_latest_cdu(CMO *cmop, int check_only) {
  cmop->cmo_current_cdu_date = cmop->cmo_latest_cdu_date;
  cm_apply_block_origbal_reduced_to(cmop, cmop->cmo_current_cdu_date, 1);
  cm_update_start_deal_clock_info(cmop);
  cmop->cmo_pars_cdu_exist = 0;
  if (cmop->cmo_is_mbspool) {
    const long pd = cmop->cmo_deal_paid_down_cdu_date;
    cmop->cmo_pars_cdu_exist = pd && pd < cmop->cmo_current_cdu_date ? 1 : 0;
    return;
  }
  if (!cmop->cmo_cdu_active)
    return;
  if (cmop->cmo_instruct_trblk_updt_fcn) {
    cm_not_yet(cmop, "INSTRUCT callbacks");
  } else if (cm_should_simulate_paiddown_cdu(cmop, cmop->cmo_current_cdu_date)) {
    cmop->cmo_pars_cdu_exist = 1;
  } else {
    cm_cdu_exist2(cmop, cmop->cmo_current_cdu_date, 1, &cmop->cmo_pars_cdu_fn, 0, 0);
    if (cmop->cmo_pars_cdu_fn) {
      if (!check_only) {
        cmo_orvelfile_free(cmop, &cmop->cmo_pars_cdu_orvelfilep);
        cmop->cmo_pars_cdu_orvelfilep = cm_orvelfile_fopen(cmop, cmop->cmo_pars_cdu_fn, "rb", 65536);
        if (!cmop->cmo_pars_cdu_orvelfilep)
          cm_fatalf(cmop, "File %.400s exists,  but can't be opened. Check file protection.", cmop->cmo_pars_cdu_fn);
        if (cm_checking(cmop, 1))
          cmop->cmo_cdu_variance = -9999999.0;
      }
      cmop->cmo_pars_cdu_exist = 1;
    } else {
      cmop->cmo_cdu_active = 0;
      cmop->cmo_cdu_warncode = 1;
    }
  }
  if (cmop->cmo_current_cdu_date <= std::min(cmop->cmo_base_cdu_date, cmop->cmo_latest_cdu_date) &&
      cmop->cmo_nmonth_addl_known_cf < cmop->cmo_nmonth_allow_addl_known_cf)
    cmop->cmo_nmonth_addl_known_cf++;
}

void cm_open_cdu_file(CMO *cmop) {
  const bool top = !cmop->cmo_where_is_mommy;
  if (cmop->cmo_is_mbspool > 1)
    cm_not_yet(cmop, "agency pool deals");
  cm_open_cdu_set_clock(cmop);
  if (cmop->cmo_latest_cdu_date) {
    if (cmop->cmo_settle_with_cdu_date)
      cm_recalc_cmo_bond_settle_date_from_base_cdu_date(cmop);
    const long was = cmop->cmo_next_payevent;
    cm_setup_settle_clock_info(cmop, cmop->cmo_real_bond_settle_date, top ? 0 : 2);
    if (cmop->cmo_next_payevent < was && top && !cmop->cmo_settle_with_cdu_date &&
        cmop->cmo_base_cdu_date > cmop->cmo_issue_cdu_date) {
      const long base = cm_base_cdu_date_calc(cmop, cmop->cmo_real_bond_settle_date,
                                              cm_curper_to_deal_paydate(cmop, cmop->cmo_entitled_per));
      if (base < cmop->cmo_base_cdu_date) {
        const long latest = cm_latest_cdu_date_calc(cmop, base, 999);
        if (cmop->cmo_latest_cdu_date > latest) {
          if (cm_checking(cmop, 12))
            cm_checkf(cmop, 12, "Deal %.200s: base CDU date %ld calculated by CALC_LATEST_CDU_DATE is incorrect",
                      cmop->cmo_dealname, cmop->cmo_base_cdu_date);
        } else {
          cmop->cmo_base_cdu_date = base;
        }
      }
    }
  } else {
    cm_determine_cdu_dates(cmop, 0);
    if (cmop->cmo_is_exploded_pool)
      cm_not_yet(cmop, "exploded pools");
  }
  cm_setup_coll_clock_info(cmop);
  cmop->cmo_init_start_uservect_per = cmop->cmo_nmonth_known_cf < 0 ? cmop->cmo_startper - 1 : cmop->cmo_settleper;
  const OCMOMISC_ALTERUSE &altu = alterations(cmop);
  if (!cmop->cmo_is_mbspool && top && altu.altu_allow_access_known_cf_nmon > std::max(cmop->cmo_nmonths_hist, 0)) {
    const int known = std::max(cmop->cmo_nmonth_known_cf, 0);
    int allow;
    if (altu.altu_allow_access_known_cf_nmon == 10000) {
      const bool sparse = cmop->cmo_max_payrulemos > 1;
      allow = sparse ? 16 : 0;
      cmop->cmo_allow_access_known_cf_from_scheduled_paydate = sparse ? 1 : 0;
    } else {
      allow = altu.altu_allow_access_known_cf_nmon - known + 1;
    }
    if (allow > cmop->cmo_init_start_uservect_per) {
      allow = cmop->cmo_init_start_uservect_per;
      cmop->cmo_allow_addl_known_cf_from_deal_issue = 1;
    }
    cmop->cmo_nmonth_allow_addl_known_cf = allow;
    if (allow > 0) {
      int cdu = cmop->cmo_allow_addl_known_cf_from_deal_issue ? allow : std::max(allow - 1, 0);
      const int base_per = cm_cdu_date_to_curper(cmop, cmop->cmo_base_cdu_date);
      if (cmop->cmo_base_cdu_date <= cmop->cmo_latest_cdu_date && base_per > cmop->cmo_init_start_uservect_per)
        cdu += base_per - cmop->cmo_init_start_uservect_per;
      cmop->cmo_nmonth_allow_addl_known_cdu = cdu;
    }
  }
  for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
    cm_alloc_hist_pmts(cmop, t, nullptr);
  cm_open_latest_cdu(cmop, 0);
}

void cm_force_calc_latest_cdu_date(CMO *cmop, int recalc) {
  if (cmop->cmo_latest_cdu_date && !recalc) {
    if (cm_checking(cmop, 10))
      cm_checkf(cmop, 10, "%s", "can't CALC_LATEST_CDU_DATE, latest cdu date already calculated");
    return;
  }
  if (!cmop->cmo_cdi_format_version) {
    if (cm_checking(cmop, 1))
      cm_checkf(cmop, 1, "%s", "can't CALC_LATEST_CDU_DATE, deal_clock info missing");
    return;
  }
  if (cm_checking(cmop, 1)) {
    const DEAL_CLOCK_INFO &dci = cmop->cmo_deal_clock_info;
    if (!dci.dci_payrulemos)
      cm_checkf(cmop, 1, "%s", "DEAL_CLOCK_INFO DEAL_PAYRULE_FREQ required before CALC_LATEST_CDU_DATE");
    if (dci.dci_bond_first_paydate <= 0)
      cm_checkf(cmop, 1, "%s", "DEAL_CLOCK_INFO DEAL_FIRSTPAY_DATE required before CALC_LATEST_CDU_DATE");
    if (cmop->cmo_issue_cdu_date <= 0)
      cm_checkf(cmop, 1, "%s", "DEAL_CLOCK_INFO ISSUE_CDU_DATE required before CALC_LATEST_CDU_DATE");
  }
  if (cmop->cmo_dealpart_status == 0 && cmop->cmo_single_tranche_only)
    cm_not_yet(cmop, "single-tranche loading");
  struct Restore {
    CMO *cmop;
    PFILE *saved;
    ~Restore() { cm_restore_pars_status(cmop, saved, 1); }
  } restore{cmop, cm_save_pars_status(cmop, nullptr)};
  cm_setup_deal_abs_clock_info(cmop);
  cm_determine_cdu_dates(cmop, 1);
  cm_open_latest_cdu(cmop, 1);
}

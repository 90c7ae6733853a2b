// The collateral horizon: how many periods a deal's collateral vectors hold,
// raised so that a parent covers each of its child deals.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "deal/cmoclock.h"
#include "deal/cmoutil.h"
#include "sys/datecalc.h"

namespace {

constexpr int CATEGORY_WL = 2;
constexpr int ASSET_STUDENTLOANS = 7;
constexpr int ASSET_COMMERCIAL = 9, ASSET_AGRICULTURE = 10, ASSET_FRANCHISE = 11;
constexpr int ASSET_CLN = 19, ASSET_CDO = 20;
constexpr int MAX_HORIZON = 1200;

int first_asset_type(const CMO *cmop) {
  return cmop->cmo_vasset_types ? cmop->cmo_vasset_types[0] : -1;
}

bool is_wl_of(const CMO *cmop, std::initializer_list<int> types) {
  const int t = first_asset_type(cmop);
  return cmop->cmo_deal_category == CATEGORY_WL && std::find(types.begin(), types.end(), t) != types.end();
}

// Commercial whole loans, and children of a CDO of whole loans, extend
// their balloons by at least ten years in the static size.
bool long_balloon_extension(const CMO *cmop) {
  if (is_wl_of(cmop, {ASSET_COMMERCIAL, ASSET_AGRICULTURE, ASSET_FRANCHISE}))
    return true;
  const CMO *top = cmop->cmo_where_is_matriarch;
  return cmop->cmo_where_is_mommy && top && is_wl_of(top, {ASSET_CDO, ASSET_CLN});
}

}  // namespace

void cm_setup_collat_terms(CMO *cmop, int first_call) {
  CMO *d = cmop;
  d->cmo_balloonext_nmonths_for_max_cf_vectsize =
      std::max(d->cmo_balloonext_nmonths_for_max_cf_vectsize, d->cmo_balloonext_nmonths_max);
  cm_set_max_pools_lifeterm(d);
  int life = d->cmo_max_pools_lifeterm, rem = d->cmo_max_pools_remterm;
  if (const int e = cm_calc_nonmonthly_remterm_ext(d, life, 1); e > 0) {
    life += e;
    rem += e;
  }
  const long reinv_end = d->cmo_xinfo.xi_reinv_end_date;
  int reinv_rem = 0;
  if (d->cmo_npips_reinv_collat > 0) {
    reinv_rem = d->cmo_max_reinv_pools_remterm + modiff_yyyymmdd(reinv_end, d->cmo_start_paydate) + 1;
    rem = std::max(rem, reinv_rem);
  }
  if (d->cmo_deal_terminate_info.cmo_deal_terminate_date > 0) {
    const int n = cm_nmos_till_termdate(d);
    life = std::max(life, n);
    rem = std::max(rem, n);
  }
  if (d->cmo_deal_has_maturity_bal_cred) {
    int p = 0;
    for (const PAYBLOCK *b = d->cmo_blocks; b; b = b->pb_next)
      p = std::max(p, b->pb_cred_maturbal_curper);
    if (p > 0) {
      life = std::max(life, p - d->cmo_startper + 1);
      rem = std::max(rem, p - d->cmo_startper + 1);
    }
  }
  rem += d->cmo_startper - 1;  // from now on the last period
  life = std::max(life, rem);
  if (reinv_end > 0)
    life = std::max(life, cm_deal_paydate_to_curper(d, reinv_end));

  const bool losses = d->cmo_deal_with_losses || d->cmo_child_deal_with_losses;
  const int balloon = d->cmo_max_pools_balloonterm;
  int stat = 0, ext = 0;
  if (losses) {
    if (balloon >= 1) {
      if (d->cmo_balloonext_nmonths_for_max_cf_vectsize <= 119 && long_balloon_extension(d))
        d->cmo_balloonext_nmonths_for_max_cf_vectsize = 120;
      stat = std::max(0, balloon + d->cmo_balloonext_nmonths_for_max_cf_vectsize + 96);
    }
    ext = d->cmo_has_script_with_recov_lag ? 120 : (d->cmo_deal_must_conv2pmt & 0x1) ? 36 : 0;
  } else {
    stat = balloon >= 1 ? balloon : 0;
  }
  int vect = balloon >= 1 ? balloon : 0;
  if (d->cmo_max_payrulemos >= 2)
    ext += d->cmo_max_payrulemos;
  if (d->cmo_deal_has_non_monthly_blk)
    ext += 12;
  if (d->cmo_max_pools_freqmos > 1)
    ext += d->cmo_max_pools_freqmos;
  if (d->cmo_have_bv_method)
    ext += 12;
  if (d->cmo_deal_with_pool_to_coll_shift)
    ext += 2;
  ext += 1;
  vect = std::max(vect, ext + life);
  if (losses)
    ext += 72;
  else if (d->cmo_max_payrulemos != 1)
    ext += d->cmo_max_payrulemos;
  if (reinv_rem > 0)
    ext += 120;
  const bool student_wl = is_wl_of(d, {ASSET_STUDENTLOANS});
  if (student_wl)
    ext += 120;
  if (d->cmo_coll_has_cmo && d->cmo_nmonth_known_cf > 0)
    ext += d->cmo_nmonth_known_cf;
  life += ext;
  stat = std::max(stat, life);
  if (student_wl)
    stat = std::max(stat, d->cmo_startper + 499);
  if (first_call) {
    stat = std::max(stat, d->cmo_override_max_cf_vectsize) + d->cmo_add_to_max_cf_vectsize;
    vect = std::max(vect, d->cmo_override_max_cf_vectsize) + d->cmo_add_to_max_cf_vectsize;
  }
  if (d->cmo_nmonth_allow_addl_known_cf > 0)
    vect += d->cmo_nmonth_allow_addl_known_cf;
  if (d->cmo_use_class_pvcf) {
    vect += d->cmo_startper - 1;
    stat += d->cmo_startper - 1;
  }
  if (d->cmo_collat_cf_suspend_forecast) {
    vect += 48;
    stat += 48;
  }
  vect = std::max(vect, d->cmo_max_cf_vectsize);
  stat = std::max(stat, d->cmo_old_static_max_cf_vectsize);
  vect = std::min(vect, d->cmo_nmonth_allow_addl_known_cf + MAX_HORIZON - d->cmo_init_start_uservect_per);
  d->cmo_max_cf_vectsize = vect;
  d->cmo_old_static_max_cf_vectsize = std::min(stat, MAX_HORIZON);
}

int cm_propagate_child_max_collat_terms(CMO *cmop, CMO *child_cmop, int do_propagate) {
  CMO *p = cmop, *k = child_cmop;
  int a = std::max(0, cm_child_cdu_advanced_npers(p, k));
  if (k->cmo_startper < p->cmo_startper)
    a += p->cmo_startper - k->cmo_startper;
  struct Term {
    int *parent;
    int child;
  };
  std::vector<Term> terms = {
      {&p->cmo_max_cf_vectsize, k->cmo_max_cf_vectsize + a},
      {&p->cmo_old_static_max_cf_vectsize, k->cmo_old_static_max_cf_vectsize + a},
      {&p->cmo_max_pools_lifeterm, k->cmo_max_pools_lifeterm + a},
      {&p->cmo_max_pools_remterm, k->cmo_max_pools_remterm + a},
      {&p->cmo_balloonext_nmonths_for_max_cf_vectsize, k->cmo_balloonext_nmonths_for_max_cf_vectsize + a}};
  // A child without balloons leaves the parent's balloon terms alone.
  if (k->cmo_max_pools_balloonterm > 0) {
    terms.push_back({&p->cmo_max_pools_balloonterm, k->cmo_max_pools_balloonterm + a});
    terms.push_back({&p->cmo_max_pools_balloon_remterm, k->cmo_max_pools_balloon_remterm + a});
    terms.push_back({&p->cmo_balloonext_nmonths_max, k->cmo_balloonext_nmonths_max});
  }
  terms.push_back({&p->cmo_max_pools_origterm, k->cmo_max_pools_origterm});
  int changed = 0;
  for (const Term &t : terms) {
    if (*t.parent >= t.child)
      continue;
    if (!do_propagate)
      return 1;
    *t.parent = t.child;
    changed = 1;
  }
  if (do_propagate) {
    p->cmo_max_cf_vectsize = std::min(p->cmo_max_cf_vectsize, MAX_HORIZON);
    p->cmo_old_static_max_cf_vectsize = std::min(p->cmo_old_static_max_cf_vectsize, MAX_HORIZON);
  }
  return changed;
}

namespace {

// Children first; a deal finished in this walk, or still open on its path
// (a ring of references), is not handled again.
struct HorizonWalk {
  int alloc_matriarch;
  std::vector<CMO *> open, done;

  bool seen(CMO *d) const {
    return std::find(open.begin(), open.end(), d) != open.end() ||
           std::find(done.begin(), done.end(), d) != done.end();
  }

  void visit(CMO *d) {
    open.push_back(d);
    bool grew = false;
    for (DEALREF *r = d->cmo_dealref_list; r; r = r->dealref_next) {
      CMO *k = r->dealref_cmop;
      if (r->dealref_inactive || !k)
        continue;
      if (!seen(k))
        visit(k);
      if (cm_propagate_child_max_collat_terms(d, k, 1))
        grew = true;
    }
    if (grew) {
      cm_setup_collat_terms(d, 0);
      if (d->cmo_where_is_mommy || alloc_matriarch)
        cm_alloc_collat_vects(d);
    }
    open.pop_back();
    done.push_back(d);
  }
};

}  // namespace

void cmo_update_all_child_max_collat_terms(CMO *cmop, int alloc_matriarch) {
  HorizonWalk walk{alloc_matriarch, {}, {}};
  walk.visit(cmop);
}

int cm_group_has_child_collat(CMO *cmop, CMO__GROUP *groupp, DEALREF **loc_dealrefp) {
  DEALREF *found = nullptr;
  int answer = 0;
  for (DEALREF *r = cmop->cmo_dealref_list; r && answer < 2; r = r->dealref_next) {
    if (r->dealref_inactive)
      continue;
    for (int i = 0; i < DEALREF_MAX_PARENT_PIPS && r->dealref_parent_pips[i]; i++) {
      if (!cm_pool_is_in_group_collatper(cmop, r->dealref_parent_pips[i], groupp->group_groupno, -1))
        continue;
      if (!found) {
        found = r;
        answer = 1;
      } else if (strcmp(found->dealref_dealname, r->dealref_dealname) != 0) {
        found = nullptr;
        answer = 2;
        break;
      }
    }
  }
  if (loc_dealrefp)
    *loc_dealrefp = found;
  return answer;
}

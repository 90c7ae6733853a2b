// The update months of a child deal: which base and latest update it reads
// so that it stands at its parent's month, its settlement relative to the
// parent, and the child update months a parent needs as of a date.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "deal/cmoclock.h"
#include "parser/cmocdu.h"
#include "parser/cmolex.h"
#include "sys/datecalc.h"

namespace {

long month_back(long d) { return addmo_yyyymmdd(d, -1); }
long month_on(long d) { return addmo_yyyymmdd(d, 1); }
int yymm_of(long d) { return conv_yyyymmdd_to_yymm(d); }
const char *name_of(const CMO *cmop) { return cmop->cmo_dealname ? cmop->cmo_dealname : ""; }

CMO *matriarch(CMO *cmop) {
  CMO *top = cm_thread_get_matriarch_cmop(cmop);
  return top ? top : cmop->cmo_where_is_matriarch;
}

int exist(CMO *cmop, long cdu_date) { return cm_cdu_exist2(cmop, cdu_date, 0, nullptr, 0, 0); }

// Months a search may walk before it gives up: a clock pays at least yearly.
constexpr int MAX_MONTH_WALK = 240;

long next_payrule_month(CMO *cmop, long after) {
  long m = month_on(after);
  for (int n = 0; n < MAX_MONTH_WALK && !cm_is_payrule_cdu_date(cmop, m); n++)
    m = month_on(m);
  return m;
}

// The parent's reference to this child; a pointer into the deal record
// itself is left over from a bytewise copy and counts as none.
DEALREF *parent_ref(CMO *cmop) {
  DEALREF *r = cmop->cmo_parent_dealrefp;
  const char *p = (const char *)r, *lo = (const char *)cmop;
  if (r && p >= lo && p < lo + sizeof(CMO))
    return cm_errdie_wild_cmo_parent_dealrefp(cmop, "child update dates");
  return r;
}

bool collateral_cutoff_deal(const CMO *cmop) {
  const int asset = cmop->cmo_nasset_types > 0 && cmop->cmo_vasset_types ? cmop->cmo_vasset_types[0] : -1;
  return cmop->cmo_deal_category == 2 && (asset == 19 || asset == 20);
}

bool prepricing_reremic(const CMO *cmop) {
  return cmop->cmo_altercollatp && cmop->cmo_altercollatp->altc_prepricing_reremic;
}

const char *update_kind(const CMO *cmop) { return cmop->cmo_matriarch_at_pricing ? "CDP" : "CDU"; }

DEALREF *first_ref_named(CMO *parent, const char *name) {
  for (DEALREF *r = parent ? parent->cmo_dealref_list : nullptr; r; r = r->dealref_next)
    if (r->dealref_dealname && strcmp(r->dealref_dealname, name) == 0)
      return r;
  return nullptr;
}

std::string upper(const char *s) {
  std::string u = s ? s : "";
  for (char &c : u)
    c = (char)toupper((unsigned char)c);
  return u;
}

}  // namespace

/* ---- lookups in a child ---- */

TRANCHE *cmo_child_trname_to_trp(CMO *parent_cmop, CMO *cmop, const char *trname, int to_die) {
  if (trname)
    for (TRANCHE *t = cmop->cmo_tranches; t; t = t->t_next)
      if (strcmp(t->t_name, trname) == 0)
        return t;
  if (to_die)
    cm_fatalf(parent_cmop, "Tranche %.60s not found in child deal %.200s", trname ? trname : "", name_of(cmop));
  return nullptr;
}

int cm_child_nextpay_shift(CMO *parent_cmop, CMO *cmop, TRANCHE *trp, int raise, int *loc_nmon_till_nextpay,
                           int *loc_child_nmon_shift) {
  *loc_nmon_till_nextpay = *loc_child_nmon_shift = 0;
  const long cutoff = parent_cmop->cmo_xinfo.xi_collat_cutoff_date;
  if (cutoff <= 0)
    return 0;
  const int s = parent_cmop->cmo_startper + cm_diff_curper(parent_cmop, cmop);
  int n = 0;
  for (int i = s - trp->t_entitled_per; n < MAX_MONTH_WALK; i++, n++)
    if (cm_tr_coupdate(cmop, trp->t_trancheno, i, 0) > cutoff)
      break;
  int k = 0, result = 0;
  if (n > 1) {
    k = n - 1;
    long d = addmo_yyyymmdd(cm_deal_paydate_to_cdu_date(cmop, cm_curper_to_deal_paydate(cmop, s - 1)), k);
    const long latest = cmop->cmo_latest_cdu_date;
    if (latest > 0) {
      while (d > latest && !cm_is_payrule_per(cmop, cm_cdu_date_to_curper(cmop, d), nullptr))
        d = month_back(d);
      if (d > latest) {
        CMO *top = matriarch(parent_cmop);
        bool report = raise && cm_checking(parent_cmop, 10) &&
                      !(cmop->cmo_matriarch_at_pricing && prepricing_reremic(cmop)) && !(top && top->cmo_cdu_active);
        if (report && cmop->cmo_deal_with_cdu_earlier_than_parent) {
          const DEALREF *r = first_ref_named(top, name_of(cmop));
          if (r && r->dealref_cdp_date >= d)
            report = false;
        }
        if (report)
          cm_checkf(parent_cmop, 10, "Need explicit CDP_DATE %ld for child deal %.200s", d, name_of(cmop));
        d = latest;
        result = 1;
      }
    }
    k = std::max(0, cm_cdu_date_to_curper(cmop, d) - cmop->cmo_settleper);
  }
  *loc_nmon_till_nextpay = n;
  *loc_child_nmon_shift = k;
  return result;
}

/* ---- history and the latest update of a child ---- */

int cm_child_required_use_hist_from_parent_cutoff_date(CMO *cmop, CMO *m_cmop, long base_cdu_date) {
  const long cutoff = m_cmop->cmo_xinfo.xi_collat_cutoff_date;
  if (!collateral_cutoff_deal(m_cmop) || !cutoff)
    return 0;
  const long next_month = cm_deal_paydate_to_cdu_date(cmop, cm_next_paydate(cutoff, cmop->cmo_deal_paydd));
  int hist = std::max(0, modiff_yyyymmdd(next_month, base_cdu_date) - 1);
  for (DEALREF *r = m_cmop->cmo_dealref_list; r; r = r->dealref_next) {
    if (!r->dealref_dealname || strcmp(r->dealref_dealname, name_of(cmop)) != 0)
      continue;
    for (int k = 0; k < DEALREF_MAX_PARENT_PIPS && r->dealref_parent_pips[k]; k++) {
      TRANCHE *trp = cmo_child_trname_to_trp(m_cmop, cmop, r->dealref_parent_pips[k]->pi_type, 0);
      int n = 0, shift = 0;
      if (!trp || cm_child_nextpay_shift(m_cmop, cmop, trp, 0, &n, &shift) != 0 || shift <= 0)
        continue;
      const long month = cm_deal_paydate_to_cdu_date(cmop, cm_curper_to_deal_paydate(cmop, cmop->cmo_settleper + shift));
      hist = std::max(hist, modiff_yyyymmdd(month, base_cdu_date));
    }
  }
  return hist;
}

long cm_child_latest_cdu_date(CMO *cmop, CMO *m_cmop) {
  const long base = cmop->cmo_base_cdu_date;
  int limit = -1;
  int hist = cm_determine_child_use_hist(cmop, m_cmop, parent_ref(cmop), base, &limit);
  long latest;
  if (cmop->cmo_matriarch_at_pricing) {
    CMO *top = matriarch(cmop);
    const long required = cm_cdu_date_parent_to_child(m_cmop, cmop, m_cmop->cmo_latest_cdu_date);
    if (!cmop->cmo_cdp_date_when_missing_cdu)
      hist = modiff_yyyymmdd(required, base);
    long cdp = required;
    bool explicit_cdp = false;
    const long parent_missing = m_cmop->cmo_cdp_date_when_missing_cdu;
    if (!parent_missing || cm_cdu_date_parent_to_child(m_cmop, cmop, parent_missing) >= cdp) {
      const DEALREF *r = first_ref_named(top, name_of(cmop));
      if (r && r->dealref_cdp_date > 0) {
        cdp = r->dealref_cdp_date;
        explicit_cdp = true;
        hist = modiff_yyyymmdd(cdp, base);
        if (hist < 0 && cm_checking(cmop, 0))
          cm_fatalf(cmop, "CDP_DATE %ld for child deal %.200s in deal %.200s is too early", cdp, name_of(cmop),
                    name_of(top));
      }
    }
    latest = cm_latest_cdu_date_calc(cmop, base, hist);
    for (int n = 0; !explicit_cdp && latest < cdp && !cm_is_payrule_cdu_date(cmop, cdp) && n < MAX_MONTH_WALK; n++) {
      cdp = month_back(cdp);
      cmop->cmo_deal_with_cdu_earlier_than_parent = 1;
    }
    if (latest < cdp) {
      if (prepricing_reremic(cmop)) {
        cmop->cmo_deal_is_prepricing_reremic = 1;
        cmop->cmo_deal_with_cdu_earlier_than_parent = 1;
      } else if (parent_missing > 0 && cm_cdu_date_parent_to_child(m_cmop, cmop, parent_missing) < cdp) {
        const long pd = cmop->cmo_deal_paid_down_cdu_date;
        if (pd && pd < cdp)
          latest = cdp;
        else
          cm_fatalf(cmop, "For deal %.200s can't find %04d CDU for CHILD deal %.200s.  Latest CHILD CDU found is for %04d",
                    name_of(m_cmop), yymm_of(cdp), name_of(cmop), yymm_of(latest));
      } else if (base < cdp) {
        cm_fatalf(cmop, "Child deal %.200s needs CDP from %ld to %ld", name_of(cmop), base, cdp);
      } else if (base > cdp) {
        cm_fatalf(cmop, "Child deal %.200s needs CDP for %ld (or %ld)", name_of(cmop), cdp, base);
      } else {
        cm_fatalf(cmop, "Child deal %.200s needs CDP for %ld", name_of(cmop), base);
      }
    }
    cmop->cmo_deal_is_prepricing_reremic |= m_cmop->cmo_deal_is_prepricing_reremic;
    cmop->cmo_deal_with_cdu_earlier_than_parent |= m_cmop->cmo_deal_with_cdu_earlier_than_parent;
    return latest;
  }
  latest = cm_latest_cdu_date_calc(cmop, base, hist);
  if (cmop->cmo_partcdu_ngroupnos && exist(cmop, latest) == 2)
    cmop->cmo_latest_cdu_is_partial = 1;
  if (hist != 999 && limit < hist) {
    const int code = exist(cmop, next_payrule_month(cmop, latest));
    if (code != 0 && code != 3)
      cmop->cmo_next_cdu_not_used = 1;
  }
  return latest;
}

/* ---- the child's settlement ---- */

long cm_determine_child_adj_settle_date(CMO *mommy_cmop, DEALREF *dealrefp, CMO *cmop, long child_settle_date) {
  if (!mommy_cmop->cmo_deal_with_pool_to_coll_shift)
    return child_settle_date;
  const long determ = cm_coll_paydate_to_determdate_collatper(mommy_cmop, mommy_cmop->cmo_start_gc_fdate, 0);
  long latest = child_settle_date;
  for (int i = 0; dealrefp && i < DEALREF_MAX_TRNAMES && dealrefp->dealref_trnames[i]; i++) {
    TRANCHE *trp = cmo_child_trname_to_trp(mommy_cmop, cmop, dealrefp->dealref_trnames[i], 0);
    if (!trp || !trp->t_binfop)
      continue;
    PAYBLOCK *blkp = cm_blockpct_blkp(cmop, trp->t_binfop);
    if (blkp)
      latest = std::max(latest, cmo_blk_date_to_bd_adj_paydate(cmop, blkp, child_settle_date));
  }
  if (determ < latest)
    return std::max(month_back(child_settle_date), cmop->cmo_deal_settle_date);
  return child_settle_date;
}

/* ---- the child's update months ---- */

// Raises the base to the oldest month of the run of updates that ends at
// the required month, so a grandchild starts where its files start.
static long raise_base_to_present_run(CMO *cmop, DEALREF *ref, long base, long required) {
  long created = 0;
  for (int i = 0; ref && i < DEALREF_MAX_TRNAMES && ref->dealref_trnames[i]; i++)
    if (TRANCHE *trp = cmo_child_trname_to_trp(cmop->cmo_where_is_mommy, cmop, ref->dealref_trnames[i], 0))
      for (BLOCKPCT *bp = trp->t_binfop; bp; bp = bp->bpct_next)
        if (PAYBLOCK *b = cm_blockpct_blkp(cmop, bp); b && b->pb_creation_date > 0)
          created = std::max(created, b->pb_creation_date);
  if (created)
    created = created / 100 * 100 + 1;
  long good = required;
  for (long m = required; base < good; m = month_back(m)) {
    if (m < cmop->cmo_issue_cdu_date || m < created)
      break;
    const int code = exist(cmop, m);
    if (code == 0)
      break;
    if (code != 3)
      good = m;
  }
  return std::max(base, good);
}

// An earlier parse of the same child stays usable only when one search
// from the earlier base reaches both its latest month and this one.
static void merge_earlier_parses(CMO *cmop, long *loc_base, long *loc_latest_found) {
  for (int i = 0; cmop->cmo_v_reparse_params && i < cmop->cmo_n_reparse_params; i++) {
    REPARSE_PARAMS *rp = cmop->cmo_v_reparse_params[i];
    if (!rp || !rp->reparse_params_ok)
      continue;
    if (rp->reparse_old_base_cdu_date == *loc_base && rp->reparse_old_latest_cdu_date == *loc_latest_found)
      continue;
    const long base = std::min(rp->reparse_old_base_cdu_date, *loc_base);
    const long upto = std::max(rp->reparse_old_latest_cdu_date, *loc_latest_found);
    const long found = cm_latest_cdu_date_calc(cmop, base, std::max(0, modiff_yyyymmdd(upto, base)));
    if (found < rp->reparse_old_latest_cdu_date || found < *loc_latest_found) {
      rp->reparse_params_ok = 0;
      continue;
    }
    // The groups of the earlier parse's tranches come with deal parts built
    // from tranche names.
    if (cmop->cmo_latest_cdu_is_partial)
      cm_not_yet(cmop, "deal parts from tranche names");
    *loc_base = base;
    *loc_latest_found = found;
  }
}

void cm_determine_child_cdu_dates(CMO *mommy_cmop, CMO *cmop, int settle_clock_option) {
  const int clock_option = (settle_clock_option & 1) ? 1 : 2;
  if (cmop->cmo_poolscf_parent_cmop) {
    cmop->cmo_latest_cdu_date = cmop->cmo_base_cdu_date = mommy_cmop->cmo_latest_cdu_date;
    cmop->cmo_settleper = mommy_cmop->cmo_startper - 1;
    cmop->cmo_real_bond_settle_date =
        std::max(cm_curper_to_deal_paydate(cmop, cmop->cmo_settleper), cmop->cmo_deal_settle_date);
    cmop->cmo_bond_settle_date = cmop->cmo_real_bond_settle_date;
    cm_setup_settle_clock_info(cmop, cmop->cmo_real_bond_settle_date, clock_option);
    return;
  }
  CMO *top = matriarch(cmop);
  DEALREF *ref = parent_ref(cmop);
  const long required = cm_cdu_date_parent_to_child(mommy_cmop, cmop, mommy_cmop->cmo_latest_cdu_date);
  if (cmop->cmo_is_exploded_pool && required != mommy_cmop->cmo_latest_cdu_date && cm_checking(cmop, 1))
    cm_checkf(cmop, 1, "Problems with DEAL_CLOCK: for Mega/Giant %s CDU date %ld should match parent deal %.200s CDU date %ld ",
              name_of(cmop), required, name_of(mommy_cmop), mommy_cmop->cmo_latest_cdu_date);
  if (cmop->cmo_matriarch_at_pricing) {
    if (mommy_cmop->cmo_cdu_warncode == 1 && mommy_cmop->cmo_updated_child_cdu_ok)
      cmop->cmo_cdp_date_when_missing_cdu = required;
    else if (mommy_cmop->cmo_cdp_date_when_missing_cdu > 0)
      cmop->cmo_cdp_date_when_missing_cdu =
          cm_cdu_date_parent_to_child(mommy_cmop, cmop, mommy_cmop->cmo_cdp_date_when_missing_cdu);
  }
  long base = required;
  if (mommy_cmop->cmo_where_is_mommy) {
    base = cm_cdu_date_parent_to_child(mommy_cmop, cmop, mommy_cmop->cmo_base_cdu_date);
    if (top && collateral_cutoff_deal(top) && modiff_yyyymmdd(top->cmo_latest_cdu_date, base) > 3)
      base = addmo_yyyymmdd(top->cmo_latest_cdu_date, -3);
    base = std::min(base, required);
    if (base < required)
      base = raise_base_to_present_run(cmop, ref, base, required);
  }
  cmop->cmo_base_cdu_date = base;
  long found = cm_child_latest_cdu_date(cmop, mommy_cmop);
  const long issue = cmop->cmo_issue_cdu_date;
  if (base < issue) {
    if (found < issue) {
      if (cm_checking(cmop, 0))
        cm_fatalf(cmop, "Child deal %.200s issued later than parent deal %.200s", name_of(cmop), name_of(mommy_cmop));
    } else {
      base = issue;
    }
  }
  const long pd = cmop->cmo_deal_paid_down_cdu_date;
  if (pd && pd <= found && found < required)
    found = required;
  merge_earlier_parses(cmop, &base, &found);
  cmop->cmo_base_cdu_date = base;
  const int offset = modiff_yyyymmdd(required, base);
  long latest = required;
  if (found < required) {
    if (cmop->cmo_matriarch_at_pricing && prepricing_reremic(cmop)) {
      latest = found;
      cmop->cmo_deal_with_cdu_earlier_than_parent = 1;
    } else {
      long m = required;
      for (int n = 0; m > found && !cm_is_payrule_cdu_date(cmop, m) && n < MAX_MONTH_WALK; n++)
        m = month_back(m);
      if (found >= m || (mommy_cmop->cmo_use_partial_cdu && mommy_cmop->cmo_ease_partcdu_restrictions == 2)) {
        latest = found;
        cmop->cmo_deal_with_cdu_earlier_than_parent = 1;
      } else {
        cm_fatalf(cmop, "For deal %.200s can't find %04d %s for CHILD deal %.200s.  Latest CHILD CDU found is for %04d",
                  name_of(mommy_cmop), yymm_of(m), update_kind(cmop), name_of(cmop), yymm_of(found));
      }
    }
  } else if (found > required) {
    latest = found;
  }
  cmop->cmo_latest_cdu_date = latest;
  if (latest != issue) {
    const int code = exist(cmop, latest);
    if (code == 0 || code == 3)
      cm_fatalf(cmop, "Can't find %04d %s for deal %.200s", yymm_of(latest), update_kind(cmop), name_of(cmop));
  }
  cmop->cmo_settleper = mommy_cmop->cmo_startper - 1 + cmo_diff_curper_to_child(mommy_cmop, cmop) - offset;
  if (latest < base)
    cmop->cmo_settleper -= modiff_yyyymmdd(base, latest);
  long real = std::max(cm_curper_to_deal_paydate(cmop, cmop->cmo_settleper), cmop->cmo_deal_settle_date);
  const long adjusted = cm_determine_child_adj_settle_date(mommy_cmop, ref, cmop, real);
  if (adjusted < real) {
    real = adjusted;
    mommy_cmop->cmo_deal_must_conv2pmt |= 1;
  }
  const long cutoff = mommy_cmop->cmo_xinfo.xi_collat_cutoff_date;
  if (cutoff && cm_checking(cmop, 10)) {
    const int h = cm_child_required_use_hist_from_parent_cutoff_date(cmop, mommy_cmop, base);
    if (h > 0) {
      long m = addmo_yyyymmdd(base, h);
      while (m > base && !cm_is_payrule_cdu_date(cmop, m))
        m = month_back(m);
      if (cm_is_payrule_cdu_date(cmop, m)) {
        const int code = exist(cmop, m);
        if (code == 0 || code == 3)
          cm_checkf(cmop, 10, " For deal %.200s with collateral cutoff date %ld can't find %04d %s for the child deal %.200s",
                    name_of(mommy_cmop), cutoff, yymm_of(addmo_yyyymmdd(base, h)), update_kind(cmop), name_of(cmop));
      }
    }
  }
  for (int i = 0; cmop->cmo_v_reparse_params && i < cmop->cmo_n_reparse_params; i++) {
    const REPARSE_PARAMS *rp = cmop->cmo_v_reparse_params[i];
    if (rp && rp->reparse_params_ok && rp->reparse_old_real_bond_settle_date > 0)
      real = std::min(real, rp->reparse_old_real_bond_settle_date);
  }
  cmop->cmo_real_bond_settle_date = real;
  cmop->cmo_bond_settle_date = real;
  cm_setup_settle_clock_info(cmop, real, clock_option);
}

/* ---- the child update months a parent needs ---- */

int cm_child_cduyymm_required(CMO *cmop, int **loc_yymm_vect, long p_asof_date, const char *c_dealname) {
  CMO *top = matriarch(cmop);
  const std::string wanted = upper(c_dealname);
  CMO *child = nullptr;
  for (CMO *d = top ? top->cmo_next_cmop : nullptr; d && !child; d = d->cmo_next_cmop)
    if (d != cmop && d != top && d->cmo_dealname && upper(d->cmo_dealname) == wanted)
      child = d;
  if (!child)
    cm_not_yet(cmop, "loading a child deal alone");
  const int determ_dd = cmop->cmo_xinfo.xi_collat_determ_dd > 0 ? cmop->cmo_xinfo.xi_collat_determ_dd : 1;
  long coll = p_asof_date / 100 * 100 + determ_dd;
  if (coll > p_asof_date)
    coll = month_back(coll);
  const long parent_pay = cm_cdu_date_to_deal_paydate(cmop, cm_coll_paydate_to_cdu_date(cmop, coll));
  long c = cm_curper_to_deal_paydate(child, cm_deal_paydate_to_curper(cmop, parent_pay) + cm_diff_curper(cmop, child));
  const long m = cm_deal_paydate_to_cdu_date(child, c);
  long h = m;
  for (int n = 0; c <= p_asof_date && n < MAX_MONTH_WALK; n++) {
    c = month_on(c);
    h = month_on(h);
  }
  const long issue = child->cmo_issue_cdu_date;
  long l = m;
  while (l > issue && !cm_is_payrule_cdu_date(child, l))
    l = month_back(l);
  while (h > issue && !cm_is_payrule_cdu_date(child, h))
    h = month_back(h);
  const int room = std::max(0, modiff_yyyymmdd(h, l)) + 2;
  if (*loc_yymm_vect)
    cm_drop(cmop, *loc_yymm_vect);
  int *v = (int *)orvelsys_sizemalloc_exact((int64_t)room * (int64_t)sizeof(int), &cmop->cmo_orvelsys, nullptr);
  *loc_yymm_vect = v;
  int n = 0;
  auto add = [&](long month, int mark) {
    if (month > issue && n < room)
      v[n++] = yymm_of(month) + mark;
  };
  add(l, 0);
  // Months between the pay-rule month and the month of the pay date are
  // known only in part; the pay-rule months after it in full.
  for (long k = month_on(l); k <= m; k = month_on(k))
    add(k, 10000);
  for (long k = month_on(std::max(l, m)); k <= h; k = month_on(k))
    if (cm_is_payrule_cdu_date(child, k))
      add(k, 0);
  return n;
}

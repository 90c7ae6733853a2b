// The groups' weighted-average pools. This stands in for the clustering
// machinery's accumulator until pool clustering is built: fixed-rate pools
// without loan data or child deal, in plain groups, are summed by balance
// and their coupon, fee, terms and ages balance-weighted; anything else is
// not supported yet.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "deal/cmoerr.h"
#include "engine/cmoclust.h"
#include "engine/cmopool.h"
#include "parser/cmopars_collat.h"
#include "payment/cmosym.h"

namespace {

constexpr signed char kCash = 9, kPseudo = 13;

ORVELSYS *sys_of(CMO *cmop) { return &cmop->cmo_orvelsys; }

[[noreturn]] void not_supported(CMO *cmop) { cm_not_yet(cmop, "weighted-average pools"); }

// Sums of one group: balances plain, everything else times the balance B
// (coupon-like fields times B and percent interest where the averaging
// needs it).
struct Sums {
  int npools = 0;
  bool first_taken = false;
  bool not_pure_io = false, has_balloon = false, same_amort = true;
  POOL_INFO first{};
  double curbal[4] = {0, 0, 0, 0};
  double origbal = 0;
  double remterm = 0, bvremterm = 0, origterm = 0, balloon = 0, delay = 0, ndays_reinv = 0;
  double age_since_issue = 0, wala = 0, wala_raw = 0, gtpm_term = 0, gtpm_init_coup = 0, gtpm_rise = 0;
  double grosscoupon = 0, grosscoupon_i = 0, servfee = 0, bvservfee = 0, servfee_s = 0, bvservfee_s = 0;
  double pctprincipal = 0, pctinterest = 0, fractopdeal = 0;
  double io_wac = 0, io_wac_sum_curbal = 0;
  PREPHIST psa{}, cpr{};
};

double accumulation_balance(const POOL_INFO *pip) {
  const double b = pip->pi_origbal != 0 || pip->pi_category == kCash ? pip->pi_factors[0] * pip->pi_origbal
                                                                     : pip->pi_factors[0];
  return b > -0.0005 && b < 0.0005 ? 0 : b;
}

void accum_prephist(const PREPHIST &pool, PREPHIST &sum, double weight) {
  if (weight == 0)
    return;
  float PREPHIST::*const fields[] = {&PREPHIST::prep_1mo, &PREPHIST::prep_3mo,  &PREPHIST::prep_6mo,
                                     &PREPHIST::prep_9mo, &PREPHIST::prep_12mo, &PREPHIST::prep_life};
  for (auto f : fields) {
    if (pool.*f == 99999 || sum.*f == -99999)
      sum.*f = -99999;  // no data, for good
    else
      sum.*f = (float)(sum.*f + pool.*f * weight);
  }
}

void average_prephist(PREPHIST &pool, const PREPHIST &sum, double weight) {
  if (weight < 0.01)
    return;
  float PREPHIST::*const fields[] = {&PREPHIST::prep_1mo, &PREPHIST::prep_3mo,  &PREPHIST::prep_6mo,
                                     &PREPHIST::prep_9mo, &PREPHIST::prep_12mo, &PREPHIST::prep_life};
  for (auto f : fields)
    pool.*f = sum.*f == -99999 ? 99999.0f : (float)(sum.*f / weight);
}

bool plain_group(const CMO__GROUP *g) { return !g->group_is_pseudo && g->group_n_xrs == 0 && !g->group_pnote_tag_strv; }

bool plain_pool(const POOL_INFO *pip) {
  const char *ip = pip->pi_internalp;
  const bool loandata = ip && ip != CMO_PI_INTERNAL_DUMMY_NOT_SETUP && ip != CMO_PI_INTERNAL_DUMMY_SUBSET_GROUPS_SETUP &&
                        ((const PI_INTERNAL *)ip)->piinternal_n_loandata > 0;
  return !pip->pi_armp && !cm_pi_has_child_link(pip) && !loandata && pip->pi_category != kPseudo;
}

bool needs_pool(CMO *cmop, POOL_INFO *pip, int groupno) {
  return groupno == 0 || cm_pool_is_in_group_collatper(cmop, pip, groupno, 0);
}

// The interest-only WAC of a group with a pass-through rate.
void accum_io_wac(CMO *cmop, POOL_INFO *pip, const CMO__GROUP *g, Sums &s) {
  const double b = accumulation_balance(pip);
  const double gross = pip->pi_netcoupon + pip->pi_servfee;
  const double r = cm_eval_pool_rate(cmop, pip, nullptr, nullptr, 0, 0) - g->group_xrs_strip;
  const double threshold = g->group_pass_thru_rate;
  if (r > threshold && std::fabs(r) >= 1e-12) {
    const double w = b * pip->pi_pctinterest / 100 * (r - threshold);
    s.io_wac_sum_curbal += w;
    s.io_wac += w * gross;
  }
}

void accum(const POOL_INFO *pip, Sums &s) {
  const double b = accumulation_balance(pip);
  if (pip->pi_pctprincipal != 0 && pip->pi_category != kCash)
    s.not_pure_io = true;
  const bool first = s.npools == 0 || (s.curbal[0] == 0 && b != 0);
  s.curbal[0] += b;
  s.curbal[1] += pip->pi_origbal * pip->pi_factors[1];
  s.curbal[2] += pip->pi_factors[2] * b;
  s.curbal[3] += pip->pi_origbal * (pip->pi_factors[3] < 0.0005 ? pip->pi_factors[0] : pip->pi_factors[3]);
  s.remterm += pip->pi_remterm * b;
  s.bvremterm += pip->pi_bvremterm * b;
  s.origterm += pip->pi_origterm * b;
  s.age_since_issue += pip->pi_age_since_issue * b;
  s.wala += pip->pi_wala * b;
  s.wala_raw += pip->pi_wala_raw * b;
  s.gtpm_term += pip->pi_gtpm_term * b;
  s.gtpm_init_coup += pip->pi_gtpm_init_coup * b;
  s.gtpm_rise += pip->pi_gtpm_rise * b;
  s.ndays_reinv += pip->pi_ndays_reinv * b;
  s.delay += pip->pi_std_delay * b;
  if (pip->pi_balloon) {
    s.balloon += pip->pi_balloon * b;
    s.has_balloon = true;
  } else {
    s.balloon += pip->pi_origterm * b;
  }
  s.npools++;
  if (first) {
    s.first = *pip;
    s.first_taken = true;
  } else if (pip->pi_amort_type != s.first.pi_amort_type) {
    s.same_amort = false;
  }
  s.origbal += pip->pi_origbal;
  s.fractopdeal += pip->pi_fractopdeal * b;
  const double gross = pip->pi_netcoupon + pip->pi_servfee;
  s.grosscoupon += gross * b;
  s.grosscoupon_i += gross * b * pip->pi_pctinterest;
  s.servfee += pip->pi_servfee * b * pip->pi_pctinterest;
  s.bvservfee += pip->pi_bvservfee * b * pip->pi_pctinterest;
  s.servfee_s += pip->pi_servfee * b;
  s.bvservfee_s += pip->pi_bvservfee * b;
  s.pctprincipal += pip->pi_pctprincipal * b;
  s.pctinterest += pip->pi_pctinterest * b;
  accum_prephist(pip->pi_psa, s.psa, b);
  accum_prephist(pip->pi_cpr, s.cpr, b);
}

void write_pool(CMO *cmop, const Sums &s, POOL_INFO *pip) {
  double b = s.curbal[0];
  if (b > -0.0005 && b < 0.0005)
    b = 0;
  pip->pi_curbal = b;
  pip->pi_origbal = s.origbal;
  const POOL_INFO &f = s.first;
  pip->pi_category = f.pi_category;
  pip->pi_agency = f.pi_agency;
  pip->pi_cftype = f.pi_cftype;
  pip->pi_gtpm_flag = f.pi_gtpm_flag;
  pip->pi_balloon_io = f.pi_balloon_io;
  pip->pi_coupon_is_wac = f.pi_coupon_is_wac;
  if (f.pi_amort_type == 2 || s.same_amort || s.npools == 1)
    pip->pi_amort_type = f.pi_amort_type;
  memcpy(pip->pi_type, f.pi_type, sizeof pip->pi_type);
  if (s.npools == 1 || cmop->cmo_orvel_app_spec == 2)
    memcpy(pip->pi_pnum, f.pi_pnum, sizeof pip->pi_pnum);
  else
    snprintf(pip->pi_pnum, sizeof pip->pi_pnum, "000000");
  pip->pi_daycount_method = f.pi_daycount_method;
  pip->pi_businessday_method = f.pi_businessday_method;
  pip->pi_serv_daycount_method = f.pi_serv_daycount_method;
  pip->pi_serv_businessday_method = f.pi_serv_businessday_method;
  if (b == 0) {
    if (s.not_pure_io)
      pip->pi_pctinterest = pip->pi_pctprincipal = 100;
    return;
  }
  pip->pi_remterm = int_dbldiv(s.remterm, b);
  pip->pi_bvremterm = int_dbldiv(s.bvremterm, b);
  pip->pi_std_delay = (signed char)int_dbldiv(s.delay, b);
  pip->pi_age_since_issue = int_dbldiv(s.age_since_issue, b);
  pip->pi_wala = int_dbldiv(s.wala, b);
  pip->pi_wala_raw = int_dbldiv(s.wala_raw, b);
  pip->pi_gtpm_term = int_dbldiv(s.gtpm_term, b);
  pip->pi_ndays_reinv = (signed char)int_dbldiv(s.ndays_reinv, b);
  pip->pi_origterm = int_dbldiv(s.origterm, b);
  pip->pi_balloon = s.has_balloon ? int_dbldiv(s.balloon, b) : 0;
  pip->pi_gtpm_init_coup = s.gtpm_init_coup / b;
  pip->pi_gtpm_rise = s.gtpm_rise / b;
  // A balloon past the average end of the pools comes back to that end.
  if (pip->pi_balloon > pip->pi_wala_raw + pip->pi_remterm && s.balloon <= s.wala_raw + s.remterm + 1)
    pip->pi_balloon = pip->pi_wala_raw + pip->pi_remterm;
  pip->pi_fractopdeal = s.fractopdeal / b;
  pip->pi_pctprincipal = s.pctprincipal / b;
  if (std::fabs(pip->pi_pctprincipal - 100) < 1e-12)
    pip->pi_pctprincipal = 100;
  pip->pi_pctinterest = s.pctinterest / b;
  const double g = s.grosscoupon / b;
  if (g > 1e-10 && s.pctinterest >= 0.0005)
    pip->pi_pctinterest *= (s.grosscoupon_i / s.pctinterest) / g;
  if (pip->pi_pctinterest > 1e-15) {
    pip->pi_servfee = s.servfee / b / pip->pi_pctinterest;
    pip->pi_bvservfee = s.bvservfee / b / pip->pi_pctinterest;
  } else {
    pip->pi_servfee = s.servfee_s / b;
    pip->pi_bvservfee = s.bvservfee_s / b;
  }
  pip->pi_netcoupon = g - pip->pi_servfee;
  if (std::fabs(pip->pi_netcoupon) < 1e-12)
    pip->pi_netcoupon = 0;
  pip->pi_factors[0] = s.origbal != 0 ? s.curbal[0] / s.origbal : s.curbal[0];
  pip->pi_factors[1] = s.origbal != 0 ? s.curbal[1] / s.origbal : 0;
  pip->pi_factors[2] = s.curbal[0] != 0 ? s.curbal[2] / s.curbal[0] : 0;
  pip->pi_factors[3] =
      std::fabs(s.curbal[3] - s.curbal[0]) > 0.01 && s.origbal != 0 ? s.curbal[3] / s.origbal : 0;
  average_prephist(pip->pi_psa, s.psa, b);
  average_prephist(pip->pi_cpr, s.cpr, b);
  // Building the groups' pools: no term beyond the deal's longest pool.
  pip->pi_remterm = std::min(pip->pi_remterm, cmop->cmo_max_pools_remterm);
  pip->pi_bvremterm = std::min(pip->pi_bvremterm, cmop->cmo_max_pools_remterm);
  pip->pi_origterm = std::min(pip->pi_origterm, cmop->cmo_max_pools_origterm);
}

void create_group_pool(CMO *cmop, CMO__GROUP *g, const Sums &s) {
  auto *pip = orvelsys_alloc_n<POOL_INFO>(1, sys_of(cmop));
  pip->pi_internalp = CMO_PI_INTERNAL_DUMMY_NOT_SETUP;
  g->group_collat_wavg = pip;
  write_pool(cmop, s, pip);
  pip->pi_groupno = g->group_groupno;
  if (g->group_cpr)
    pip->pi_cpr = *g->group_cpr;
  else
    cm_init_prephist(cmop, &pip->pi_cpr);
  if (g->group_psa)
    pip->pi_psa = *g->group_psa;
  else
    cm_init_prephist(cmop, &pip->pi_psa);
  // The pools averaged here are the group's own: their averages are its effective coupons.
  g->group_effective_netcoupon = pip->pi_netcoupon;
  g->group_effective_servfee = pip->pi_servfee;
  g->group_io_wac_bal = s.io_wac_sum_curbal;
  if (s.io_wac_sum_curbal > 0)
    g->group_io_wac = s.io_wac / s.io_wac_sum_curbal;
}

}  // namespace

int int_dbldiv(double a, double b) {
  if (b == 0)
    return 0;
  const double q = a / b + 0.499999;
  if (q > 0)
    return q < 2147483647.0 ? (int)std::floor(q) : 0;
  return q > -2147483648.0 ? (int)std::ceil(q) : 0;
}

void cm_make_wavg_pips(CMO *cmop, CMO__GROUP *m_groupp, POOL_INFO **v_pips) {
  std::vector<CMO__GROUP *> groups;
  if (m_groupp)
    groups.push_back(m_groupp);
  else
    for (int no = 0; no <= cmop->cmo_max_groupno; no++)
      if (cmop->cmo_vgroupp && cmop->cmo_vgroupp[no])
        groups.push_back(cmop->cmo_vgroupp[no]);
  const CLUSTER *req = cmop->cmo_clusterp;
  if ((cmop->cmo_xrs_status & 1) || (cmop->cmo_is_mbspool >= 2 && cmop->cmo_is_mbspool <= 5) ||
      (!m_groupp && cmop->cmo_where_is_mommy) || (req && req->cluster_with_details))
    not_supported(cmop);
  if (req && req->cluster_user_fcn)
    cm_not_yet(cmop, "cluster callbacks");
  for (CMO__GROUP *g : groups)
    if (!plain_group(g))
      not_supported(cmop);

  struct Making {
    CMO *cmop;
    explicit Making(CMO *c) : cmop(c) { cmop->cmo_making_wavg_pips = 1; }
    ~Making() { cmop->cmo_making_wavg_pips = 0; }
    Making(const Making &) = delete;
    Making &operator=(const Making &) = delete;
  } making(cmop);

  std::vector<Sums> sums(groups.size());
  auto each_pool = [&](auto &&f) {
    if (v_pips)
      for (POOL_INFO **p = v_pips; *p; p++)
        f(*p);
    else
      for (POOL_INFO *p = cmop->cmo_mpip; p; p = p->pi_next)
        f(p);
  };
  each_pool([&](POOL_INFO *pip) {
    for (size_t i = 0; i < groups.size(); i++) {
      CMO__GROUP *g = groups[i];
      if (!needs_pool(cmop, pip, g->group_groupno))
        continue;
      if (!plain_pool(pip))
        not_supported(cmop);
      accum(pip, sums[i]);
      if (g->group_pass_thru_rate > 0)
        accum_io_wac(cmop, pip, g, sums[i]);
    }
  });

  if (!m_groupp)
    cm_free_wavg_mpip(cmop);
  const bool clustered = cmop->cmo_collat_did_cluster_mode == 2 || cmop->cmo_collat_did_cluster_mode == 3;
  for (size_t i = 0; i < groups.size(); i++) {
    CMO__GROUP *g = groups[i];
    // After clustering, groups other than group 0 keep the pools clustering gave them.
    const bool keep = clustered && !g->group_has_propagated_passthru && g->group_groupno != 0 && g->group_collat_wavg;
    if (!keep)
      cm_free_group_wavg_pip(cmop, g);
    if (!g->group_collat_wavg)
      create_group_pool(cmop, g, sums[i]);
    POOL_INFO *w = g->group_collat_wavg;
    if (!sums[i].not_pure_io && w) {
      if (!w->pi_clusterp)
        w->pi_clusterp = orvelsys_alloc_n<PICLUSTER>(1, sys_of(cmop));
      w->pi_clusterp->picluster_is_pure_io = 1;
    }
  }
  if (!m_groupp) {
    CMO__GROUP *g0 = cmop->cmo_vgroupp ? cmop->cmo_vgroupp[0] : nullptr;
    if (!g0)
      cm_group_errdieno(cmop, 0);
    cmop->cmo_wavg_mpip = g0->group_collat_wavg;
  }
}

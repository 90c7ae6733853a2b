// A pool sold when its deal terminates: the value of the sale at a price,
// the proceeds booked into the pool's flows, and the interest accrued since
// the pool's last pay date.
#include <algorithm>

#include "deal/cmoclock.h"
#include "deal/cmoerr.h"
#include "deal/cmoiface.h"
#include "engine/cmmbuser.h"
#include "engine/cmoccf.h"
#include "engine/cmopool.h"
#include "engine/mbs.h"
#include "parser/cmopars_collat.h"
#include "sys/datecalc.h"

namespace {

constexpr unsigned SERV_PIK = 0x1, SERV_REDEEM_WITH_ACCRUEDINT = 0x20, SERV_UNREALIZED_WRITEDOWNS = 0x200,
                   SERV_DAYCOUNT_BY_STAGE = 0x8000;
constexpr int CATEGORY_PSEUDO = 13;
constexpr int AGENCY_CDS = 91, AGENCY_TRS = 93;
constexpr int REREMIC_USE_SAVED_SCHEDULED = 2;
constexpr int FORB_AS_LOSS = 1;
constexpr int ADDL_DEFAULTED_FORB = 8;

double at(const double *v, int k) { return v ? v[k] : 0; }

bool threads_active(CMO *cmop) { return cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active; }

CMO *top_deal(CMO *cmop) {
  if (threads_active(cmop))
    if (CMO *t = cm_thread_get_matriarch_cmop(cmop))
      return t;
  return cmop->cmo_where_is_matriarch ? cmop->cmo_where_is_matriarch : cmop;
}

// A child-deal tranche is an ordinary pool when the top deal runs on the
// child's saved schedule and the pool has one.
bool ordinary_pool(CMO *cmop, const POOL_INFO *pip) {
  if (!cm_pi_has_child_link(pip))
    return true;
  const CMO_PISERV_INFO *s = pip->pi_servp;
  return (cmop->cmo_reremic_cfs_special & REREMIC_USE_SAVED_SCHEDULED) && !cmop->cmo_where_is_mommy && s &&
         s->cmpiserv_sched_n_vals > 0;
}

long coll_paydate(CMO *cmop, int j) {
  if (j >= 0 && cmop->cmo_coll_paydates && j < cmop->cmo_max_cf_vectsize + 21) {
    long &cell = cmop->cmo_coll_paydates[j];
    if (cell < 1)
      cell = addmo_yyyymmdd(cmop->cmo_start_gc_fdate, j);
    return cell;
  }
  return addmo_yyyymmdd(cmop->cmo_start_gc_fdate, j);
}

int daycount_method(CMO *cmop, POOL_INFO *pip, int j) {
  const CMO_PISERV_INFO *s = pip->pi_servp;
  const DAYCOUNT *dc = s && (s->cmpiserv_flags & SERV_DAYCOUNT_BY_STAGE) ? cm_pi_daycountp(cmop, pip, nullptr)
                       : s                                              ? s->cmpiserv_daycountp
                                                                        : nullptr;
  if (!dc)
    return 0;
  if (dc->dc_method != 7)
    return dc->dc_method;
  if (j < 0 || !dc->dc_vmethods || dc->dc_n_methods <= 0)
    return 0;
  return dc->dc_vmethods[std::min(j, dc->dc_n_methods)];
}

// The pool's projection copy and the deal state it runs under; everything is
// put back and freed however the projection ends.
struct Projection {
  CMO *cmop;
  CMO *top;
  MB *copy = nullptr;
  CMO_DEAL_TERMINATE_INFO terminate;
  int terminate_curper, terminate_collatper;
  MB *shifted, *top_shifted;
  char not_accum;

  Projection(CMO *c, CMO *t)
      : cmop(c),
        top(t),
        terminate(c->cmo_deal_terminate_info),
        terminate_curper(c->cmo_deal_terminate_curper),
        terminate_collatper(c->cmo_deal_terminate_collatper),
        shifted(c->cmo_shifted_pool_mbp),
        top_shifted(t->cmo_shifted_pool_mbp),
        not_accum(c->cmo_not_accum_define_collat_vars) {}
  void enter() {
    cmop->cmo_deal_terminate_info.cmo_deal_terminate_date = 0;
    cmop->cmo_deal_terminate_curper = cmop->cmo_deal_terminate_collatper = 0;
    cmop->cmo_shifted_pool_mbp = nullptr;
    top->cmo_shifted_pool_mbp = nullptr;
    cmop->cmo_not_accum_define_collat_vars = 1;
  }
  static void release(CMO *c, MB **loc) {
    if (!*loc)
      return;
    cmo_mb_free(c, *loc, 0);
    orvelsys_free(*loc, 0, &c->cmo_orvelsys, nullptr);
    *loc = nullptr;
  }
  ~Projection() {
    // A shifted record the projection made is its own.
    if (top->cmo_shifted_pool_mbp != top_shifted)
      release(top, &top->cmo_shifted_pool_mbp);
    if (cmop != top && cmop->cmo_shifted_pool_mbp != shifted)
      release(cmop, &cmop->cmo_shifted_pool_mbp);
    top->cmo_shifted_pool_mbp = top_shifted;
    cmop->cmo_shifted_pool_mbp = shifted;
    cmop->cmo_deal_terminate_info = terminate;
    cmop->cmo_deal_terminate_curper = terminate_curper;
    cmop->cmo_deal_terminate_collatper = terminate_collatper;
    cmop->cmo_not_accum_define_collat_vars = not_accum;
    release(cmop, &copy);
  }
};

// The activity assumptions of the copy, switched off for its last period.
struct NoActivity {
  CMO *cmop;
  MB *mbp;
  SAVE_CFASSUM_NO_ACTIVITY save{};
  MBWORK_SAVEM save_mb{};
  bool off = false;
  NoActivity(CMO *c, MB *m) : cmop(c), mbp(m) {
    cmo_set_mbworkp_noactivity_mode(cmop, mbp->mb_workp, 1);
    cmo_reset_assum_no_activity(cmop, mbp, 5, &save, &save_mb);
    off = true;
  }
  void restore() {
    if (off)
      cmo_reset_assum_no_activity(cmop, mbp, 2, &save, &save_mb);
    off = false;
  }
  ~NoActivity() {
    if (off)
      cmo_reset_assum_no_activity(cmop, mbp, 2, &save, &save_mb);
  }
};

}  // namespace

double cm_redeem_collat(CMO *cmop, POOL_INFO *pip, MB *mbp, double *vbalance, int ncoups, double price,
                        int redeem_begin_bal, int apply_proceed, CM_REDEEM_INFO *redp) {
  const CMO_PISERV_INFO *s = pip->pi_servp;
  const bool losses = cmop->cmo_deal_with_losses;
  if (apply_proceed) {
    const int n = ncoups;
    const double q = mbp->mb_termin_proceeds;
    if (pip->pi_agency == AGENCY_CDS || pip->pi_agency == AGENCY_TRS)
      cm_not_yet(cmop, "notional amortisation of swap assets");
    if (!redeem_begin_bal) {
      mbp->mb_vprincipal[n] += q;
      mbp->mb_vcashflow[n] += q;
      if (losses) {
        mbp->mb_vlossprincipal[n] += redp->redeem_defbal_liq;
        mbp->mb_vrecovprincipal[n] += redp->redeem_defbal_rec;
      }
    } else {
      mbp->mb_vcashflow[n] += q - mbp->mb_vprincipal[n];
      mbp->mb_vprincipal[n] = q;
      mbp->mb_vschedprincipal[n] = 0;
      if (mbp->mb_vballoon_as_prepay)
        mbp->mb_vballoon_as_prepay[n] = 0;
      if (losses) {
        mbp->mb_vlossprincipal[n] = redp->redeem_defbal_liq;
        mbp->mb_vrecovprincipal[n] = redp->redeem_defbal_rec;
        if (mbp->mb_vrecov_as_rpl)
          mbp->mb_vrecov_as_rpl[n] = 0;
      }
    }
    if (vbalance)
      vbalance[n] = 0;
    if (mbp->mb_vperforming_bal)
      mbp->mb_vperforming_bal[n] = 0;
    if (losses && ((s && (s->cmpiserv_flags & SERV_REDEEM_WITH_ACCRUEDINT)) ||
                   cmop->cmo_deal_terminate_info.cmo_deal_terminate_redeem_with_accruedint)) {
      const double accrued =
          cm_compute_redeem_with_accruedint(cmop, pip, n, cmop->cmo_deal_terminate_info.cmo_deal_terminate_date);
      mbp->mb_vinterest[n] += accrued;
      mbp->mb_vcashflow[n] += accrued;
      if (mbp->mb_vintaccumtillpay)
        mbp->mb_vintaccumtillpay[n] = 0;
    }
    if (cmop->cmo_deal_terminal_curper == 0)
      cmop->cmo_deal_terminal_curper = cmop->cmo_startper + n - 1;
    return q;
  }

  const MBWORK *wp = redp->redeem_wp;
  const int k = vbalance && redeem_begin_bal && ncoups > 0 ? ncoups - 1 : ncoups;
  double bal;
  if (vbalance) {
    bal = vbalance[k];
  } else if (wp) {
    bal = wp->w_cur_bal + wp->w_def_bal + wp->w_delinq_prnpmt_amt;
    if (wp->w_deferprn_info.w_deferprn_type >= 1)
      bal += wp->w_deferprn_info.w_deferprn_accum;
    if (wp->w_has_forb_features[2])
      bal += wp->w_forb_accums[2] + wp->w_forb_accums_defaulted[2];
  } else {
    return 0;
  }
  // The student-loan guarantee floor comes with the student-loan model.
  if (s && s->cmpiserv_stlp)
    cm_not_yet(cmop, "student-loan pools");
  const double guar = 0, p = std::max(price, guar);

  double performing = bal, recovery = 0;
  if (losses) {
    if (mbp) {
      if (mbp->mb_vperforming_bal)
        performing = mbp->mb_vperforming_bal[k];
      if (mbp->mb_vrecov_pending)
        recovery = mbp->mb_vrecov_pending[k];
    } else if (wp) {
      performing = wp->w_cur_bal;
      recovery = wp->w_defbal_recov_pending;
    }
  }
  double defaulted = bal - performing;

  const bool ordinary = ordinary_pool(cmop, pip);
  if ((s && (s->cmpiserv_flags & SERV_PIK)) || pip->pi_category == CATEGORY_PSEUDO) {
    if (ordinary) {
      const double pik_def = mbp ? at(mbp->mb_vpikdefbal, ncoups) : wp ? wp->w_def_pikbal : 0;
      const double pik_cur = mbp ? at(mbp->mb_vpikcurbal, k) - pik_def : wp ? wp->w_cur_pikbal : 0;
      performing -= pik_cur;
      defaulted -= pik_def;
    } else {
      performing -= mbp ? at(mbp->mb_vpikcurbal, k) : wp ? wp->w_cur_pikbal : 0;
    }
  }
  if (((s && (s->cmpiserv_flags & SERV_UNREALIZED_WRITEDOWNS)) || pip->pi_category == CATEGORY_PSEUDO) &&
      !ordinary)
    performing -= mbp ? at(mbp->mb_vunrealized_writedownaccum, k)
                      : wp && wp->w_wadp ? wp->w_wadp->wad_mb_unrealized_writedownaccum
                                         : 0;
  if (redp->redeem_pure_io)
    defaulted = 0;
  performing = std::max(performing, 0.0);
  defaulted = std::max(defaulted, 0.0);

  double liq = defaulted * p;
  if (losses && p > 0) {
    const CFASSUM *cfa = cm_mb_user_cfassump(cmop);
    const bool scen_forb = cfa && cfa->cfa_v_cfadj[OCMOCFADJ_ADDL_FORB].cfadj_nfrac > 0;
    const bool pool_forb = s && s->cmpiserv_vforb_accums[0] > 0 && s->cmpiserv_forb_accum_scalefac > 0;
    const int treat = s && s->cmpiserv_forb_method ? s->cmpiserv_forb_method : cmop->cmo_settings_treat_forbearance_as;
    if ((scen_forb || pool_forb) && treat == FORB_AS_LOSS) {
      if (mbp) {
        if (const double *v = mbp->mb_vaddl_vects[ADDL_DEFAULTED_FORB])
          liq += p * v[k];
      } else if (wp) {
        liq += p * (wp->w_forb_accums_defaulted[0] + wp->w_forb_accums[0]);
      }
    }
  }
  liq = std::max(liq, 0.0);
  recovery = std::max(std::min(recovery, liq), defaulted * guar);
  redp->redeem_defbal_liq = defaulted;
  redp->redeem_defbal_rec = recovery;
  return performing * p + recovery;
}

double cm_compute_redeem_with_accruedint(CMO *cmop, POOL_INFO *pip, int ncoups, long redeem_date) {
  MBWORK *pool_wp = pip->pi_workp;
  if (!cmop->cmo_deal_with_losses || !pool_wp || pool_wp->w_non_performing_status == 1)
    return 0;
  if (!cmop->cmo_deal_with_pool_to_coll_shift)
    return pool_wp->w_int_accum_till_pay > 0 ? pool_wp->w_int_accum_till_pay : 0;

  const int n = ncoups;
  auto determ = [&](int j) { return cm_coll_paydate_to_determdate_collatper(cmop, coll_paydate(cmop, j), j); };
  auto pool_pay = [&](int j) { return cm_pool_paydate_of_coll_paydate(cmop, pip, coll_paydate(cmop, j)); };
  long p0, p1;
  if (pool_pay(n) > redeem_date) {
    p0 = pool_pay(std::max(n - 1, 0));
    p1 = pool_pay(n);
  } else if (redeem_date < pool_pay(n + 1)) {
    p0 = pool_pay(n);
    p1 = pool_pay(n + 1);
  } else {
    p0 = pool_pay(n + 1);
    p1 = pool_pay(n + 2);
  }
  const int accrued_days = cmo_daycount_orig(daycount_method(cmop, pip, n), redeem_date, p0);
  const int n_periods = p0 > determ(n) ? 2 : 1;

  CMO *top = top_deal(cmop);
  Projection proj(cmop, top);
  MB *pool_mbp = threads_active(cmop) ? cm_thread_get_pool_mbp(cmop) : cmop->cmo_pool_mbp;
  if (!pool_mbp)
    return 0;
  proj.copy = cmo_temp_mb_alloc(cmop);
  MB *copy = proj.copy;
  if (!copy || !cm_cpymalloc_mbp(cmop, copy, pool_mbp))
    return 0;
  copy->mb_workp = cmo_cpymalloc_mbworkp(cmop, copy->mb_workp, pool_wp, 0);
  MBWORK *wp = copy->mb_workp;
  if (!wp)
    return 0;
  cm_pi_to_mbs_more(cmop, pip, copy, 0);
  if (pip->pi_armp)
    cmo_pi_to_mbs_arm(cmop, pip, copy, 1, 0);

  proj.enter();
  copy->mb_recalcflows = 0;
  const int t = wp->w_cur_per;
  double *v = copy->mb_vintaccumtillpay;
  if (n > 0 && v)
    v[t] = pool_wp->w_int_accum_till_pay;

  int ran = 0;
  for (int i = 1; i <= n_periods; i++) {
    if (i < n_periods) {
      if (cmbs_calcflow_one_per(copy, nullptr) != 0)
        break;
      ran++;
      continue;
    }
    NoActivity quiet(cmop, copy);
    const int rc = cmbs_calcflow_one_per(copy, nullptr);
    quiet.restore();
    if (rc == 0)
      ran++;
  }

  double result = 0;
  if (ran > 0) {
    const double *interest = copy->mb_vinterest;
    double base = v && v[t] > 0 ? v[t] : 0;
    const double a0 = v ? v[t] : 0, a1 = v ? v[t + 1] : 0, a2 = v && ran == 2 ? v[t + 2] : 0;
    auto period_days = [&](int j) {
      const double d = copy->mb_vdays_accrued ? copy->mb_vdays_accrued[j] : 0;
      if (wp->w_non_monthly || !(d > 0))
        return (double)cmo_daycount_orig(daycount_method(cmop, pip, n + 1), p1, p0);
      return d;
    };
    if (n_periods == 2) {
      double x = 0;
      if (interest[t + 1] > 0) {
        x = interest[t + 1] + a1;
        base = 0;
      } else if (a1 > 0) {
        x = a1 - a0;
      }
      result += x;
      if (ran == 2 && accrued_days > 0 && period_days(t + 2) > 0) {
        const double y = interest[t + 2] > 0 ? interest[t + 2] - a1 : a2 > 0 ? a2 - a1 : 0;
        result += std::min(1.0, accrued_days / period_days(t + 2)) * y;
      }
    } else if (accrued_days > 0) {
      const double y = interest[t + 1] > 0 ? interest[t + 1] + a1 - a0 : a1 > 0 ? a1 - a0 : 0;
      if (y != 0 && period_days(t + 1) > 0)
        result += std::min(1.0, accrued_days / period_days(t + 1)) * y;
    }
    if (base > 0)
      result += base;
  }
  return result;
}

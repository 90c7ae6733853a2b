// The amounts one pool adds to one group in one period, spread over the
// pool's suspension slices, and the step that closes the period. The direct
// path and the scaled path are one definition: the direct path leaves out
// the factors and include tests, which cannot change a result there.
#include <cstdio>

#include "engine/cmogroup_accum_int.h"

namespace {

constexpr int SUSP_END_CELLS = 25;

void check_at(CMO *cmop, int level, const char *msg) {
  if (cm_get_cur_cmoerrp(cmop)->cmoerr_error_checking_level >= level)
    cm_errdie_checking(cmop, level, msg);
}

enum class Fill { None, Window, BalanceWindow };

// Adds amounts of period i to group vectors, spread over the anchor's
// slices. Targets come from the anchor, so each is checked against the
// vectors before it is written.
struct Spreader {
  CMO *cmop;
  int i;
  CSF_ANCHOR *a;

  void put(double *v, int cell, double x) const {
    if (cell < 0 || cell > cmop->cmo_max_cf_vectsize + 1) {
      char msg[120];
      snprintf(msg, sizeof msg, "Internal error: suspension target %d outside the collateral vectors", cell);
      cm_errdie(cmop, 0, nullptr, msg, "", "");
      CMO_LONGJMP(cmop, CMO_JUMP_RUNTIME);
    }
    v[cell] += x;
  }
  void fill(double *v, const COLLAT_SUSP_FCST *c, double x, Fill f) const {
    if (f == Fill::None || c->csf_start_coup != i)
      return;
    const int end = f == Fill::BalanceWindow && (c->csf_susp_coup0_status & 1) ? c->csf_susp_coup0 - 1
                                                                                : c->csf_susp_coup0;
    for (int cell = i + 1; cell <= end; cell++)
      put(v, cell, x);
  }
  void plain(double *v, double x) const {
    if (!v)
      return;
    if (!a) {
      v[i] += x;
      return;
    }
    for (int s = 0; s < a->csfa_n_csfp; s++)
      put(v, a->csfa_v_csfp[s]->csf_susp_coup, x * a->csfa_v_csfp[s]->csf_frac);
  }
  // Interest: nothing at a target cut back to the termination period.
  void interest(double *v, double x, Fill f) const {
    if (!v)
      return;
    if (!a) {
      v[i] += x;
      return;
    }
    for (int s = 0; s < a->csfa_n_csfp; s++) {
      const COLLAT_SUSP_FCST *c = a->csfa_v_csfp[s];
      const double share = x * c->csf_frac;
      if (!(c->csf_susp_coup_status & 2))
        put(v, c->csf_susp_coup, share);
      fill(v, c, share, f);
    }
  }
  // Balances: nothing at a target that is the termination period.
  void balance(double *v, double x) const {
    if (!v)
      return;
    if (!a) {
      v[i] += x;
      return;
    }
    for (int s = 0; s < a->csfa_n_csfp; s++) {
      const COLLAT_SUSP_FCST *c = a->csfa_v_csfp[s];
      const double share = x * c->csf_frac;
      if (!(c->csf_susp_coup_status & 1))
        put(v, c->csf_susp_coup, share);
      fill(v, c, share, Fill::BalanceWindow);
    }
  }
};

inline double cell(const double *v, int i) { return v ? v[i] : 0.0; }

// The pool's net rate of the period (before modification when asked). Rate
// formulas come with the pools that have them.
double pool_net_rate(CMO *cmop, POOL_INFO *pip, bool unmodified) {
  if (pip->pi_armp || pip->pi_netcoupon == -1e20)
    cm_not_yet(cmop, "pool rate formulas");
  if (unmodified) {
    const POOL_INFO *um = pip->pi_servp ? pip->pi_servp->cmpiserv_unmodified_pip : nullptr;
    if (um && um->pi_netcoupon != -1e20)
      return um->pi_netcoupon + (um->pi_servfee == -1e20 ? 0 : um->pi_servfee) - pip->pi_servfee;
  }
  return pip->pi_netcoupon;
}

// The collateral pay date of period i; an unset cell inside the vector is
// worked out and kept.
long coll_paydate(CMO *cmop, int i) {
  long *v = cmop->cmo_coll_paydates;
  const bool inside = v && i >= 0 && i <= cmop->cmo_max_cf_vectsize + 20;
  if (inside && v[i] > 0)
    return v[i];
  const long d = addmo_yyyymmdd(cmop->cmo_start_gc_fdate, i);
  if (inside)
    v[i] = d;
  return d;
}

// Days the period's reinvestable cash earns until it is paid on.
double reinvestment_days(const Period &per) {
  CMO *cmop = per.cmop;
  const POOL_INFO *pip = per.pip;
  const int i = per.ith_coup;
  if (cmop->cmo_deal_with_pool_to_coll_shift)
    cm_not_yet(cmop, "the pool-period shift");
  int ndays = pip->pi_ndays_reinv;
  if (cmop->cmo_cashflow_reinv_ndays_m1 <= 0) {
    int term_per = 0;
    if (cmop->cmo_optr_as_terminate_date_collatper > 0)
      term_per = cmop->cmo_optr_as_terminate_date_collatper;
    else if (cmop->cmo_deal_terminate_info.cmo_deal_terminate_date)
      term_per = cmop->cmo_deal_terminate_collatper;
    if (term_per && i == term_per)
      cm_not_yet(cmop, "pool pay dates of the termination period");
  }
  DAYCOUNT *dc = cmop->cmo_cashflow_reinv_intrate ? cmop->cmo_cashflow_reinv_intrate->ir_daycountp : nullptr;
  if (cmop->cmo_cashflow_reinv_dated > 0) {
    int days = cm_daycount(dc, nullptr, cmop->cmo_startper - 1 + i, coll_paydate(cmop, i), cmop->cmo_cashflow_reinv_dated);
    if (days < 0)
      days = 0;
    if (ndays > days)
      ndays = days;
  }
  if (pip->pi_category == 9 && pip->pi_loanattrp && pip->pi_loanattrp->loanattr_tba)
    ndays = 0;
  return ndays;
}

template <bool Scaled>
struct Adder {
  Period &per;
  const GroupStep &st;
  Spreader sp;
  MB &g;          /* the group's summed record */
  const MB &pool; /* the pool's record */
  int i;

  Adder(Period &p, const GroupStep &s)
      : per(p), st(s), sp{p.cmop, p.ith_coup, p.csfap}, g(s.g->group_mb), pool(*p.pool_mbp), i(p.ith_coup) {}

  double k(double x) const { return Scaled ? x * st.k : x; }
  double q(double x) const { return Scaled ? x * st.q : x; }
  bool flows() const { return !Scaled || st.flag != 3; }
  bool balances() const { return !Scaled || st.flag != 2; }

  void flow(double *target, const double *source) {
    if (source && flows())
      sp.plain(target, k(source[i]));
  }
  void bal(double *target, const double *source) {
    if (source && balances())
      sp.balance(target, k(source[i]));
  }
  // A balance of a WAC-IO group is its IO share, added as it stands.
  void io_bal(double *target, double x) {
    if (Scaled && st.wacio)
      sp.plain(target, q(x));
    else if (balances())
      sp.balance(target, k(x));
  }
  // Interest takes the group's share p, also for a WAC-IO group whose
  // contribution is 0.
  bool interest_share(double x, double *out) const {
    if (!Scaled) {
      *out = x;
      return true;
    }
    if (st.k == 0) {
      *out = x * st.p;
      return true;
    }
    *out = x * st.p * st.k;
    return st.flag != 3;
  }

  void principal_interest_balances();
  void losses();
  void second_half();
  void closing_amounts();
};

template <bool Scaled>
void Adder<Scaled>::principal_interest_balances() {
  CMO *cmop = per.cmop;
  POOL_INFO *pip = per.pip;
  CMO__GROUP *grp = st.g;
  flow(g.mb_vprincipal, pool.mb_vprincipal);
  double x;
  if (interest_share(pool.mb_vinterest[i], &x))
    sp.interest(g.mb_vinterest, x, Fill::None);
  if (g.mb_voptimalinterest && i > 0) {
    if (interest_share(per.optint, &x))
      sp.interest(g.mb_voptimalinterest, x, Fill::BalanceWindow);
    // Slices that started at settlement fill period 1 up to their target.
    if (i == 1 && per.csfap && flows())
      for (int s = 0; s < per.csfap->csfa_n_csfp; s++) {
        const COLLAT_SUSP_FCST *c = per.csfap->csfa_v_csfp[s];
        if (c->csf_start_coup != 0)
          continue;
        const double share = k(c->csf_frac * per.optint);
        const int end = (c->csf_susp_coup_status & 2) ? c->csf_susp_coup : c->csf_susp_coup - 1;
        for (int cellno = i; cellno <= end; cellno++)
          sp.put(g.mb_voptimalinterest, cellno, share);
      }
  }
  if (pip->pi_category == 9 && pip->pi_loanattrp && pip->pi_loanattrp->loanattr_tba && grp->group_cashp)
    grp->group_cashp->grpcash_reinv_pips_int += pool.mb_vinterest[i];
  if (flows()) {
    const double cf = pool.mb_vcashflow[i], in = pool.mb_vinterest[i];
    const double whole = Scaled && st.p != 1 ? k(cf + in * (st.p - 1)) : k(cf);
    if (!per.csfap) {
      g.mb_vcashflow[i] += whole;
    } else {
      // A target cut back to the termination period takes no interest.
      for (int s = 0; s < per.csfap->csfa_n_csfp; s++) {
        const COLLAT_SUSP_FCST *c = per.csfap->csfa_v_csfp[s];
        sp.put(g.mb_vcashflow, c->csf_susp_coup,
               (c->csf_susp_coup_status & 2) ? k((cf - in) * c->csf_frac) : whole * c->csf_frac);
      }
    }
  }
  flow(g.mb_vschedprincipal, pool.mb_vschedprincipal);
  if (pip->pi_balloon && cell(pool.mb_vballoon_as_prepay, i) != 0)
    flow(g.mb_vballoon_as_prepay, pool.mb_vballoon_as_prepay);
  flow(g.mb_vservfeeamt, pool.mb_vservfeeamt);
  if (cmop->cmo_deal_may_have_prepaypenalty) {
    flow(g.mb_vprepaypenalty, pool.mb_vprepaypenalty);
    flow(g.mb_vprepaypenalty_points, pool.mb_vprepaypenalty_points);
  }
  bal(g.mb_vnotionalbal, pool.mb_vnotionalbal);
  io_bal(grp->group_vbondvals, per.pool_bondval);
  io_bal(g.mb_vbalance, per.pool_bal);
  // Additional bond values follow the deal's blocks; each is scaled and
  // tested as the main bond value.
  if (const STRVECT *blocks = cmop->cmo_bv_addl_strv) {
    const PI_INTERNAL *pi = pip->pi_internalp && pip->pi_internalp != CMO_PI_INTERNAL_DUMMY_NOT_SETUP &&
                                    pip->pi_internalp != CMO_PI_INTERNAL_DUMMY_SUBSET_GROUPS_SETUP
                                ? (const PI_INTERNAL *)pip->pi_internalp
                                : nullptr;
    for (int b = 0; b < blocks->strv_n; b++) {
      const PI_BVINFO *rec =
          pi && pi->piinternal_v_bvip && b < pi->piinternal_n_bvip ? pi->piinternal_v_bvip[b] : nullptr;
      double amount = per.pool_bal;
      if (rec)
        amount *= rec->pibvi_factors ? rec->pibvi_factors[cmop->cmo_startper + i - 1] : rec->pibvi_factor;
      if (grp->group_vaddl_bvs && b < grp->group_naddl_bvs)
        io_bal(grp->group_vaddl_bvs[b], amount);
    }
  }
  if (cmop->cmo_deal_with_losses)
    losses();
}

template <bool Scaled>
void Adder<Scaled>::losses() {
  CMO *cmop = per.cmop;
  CMO__GROUP *grp = st.g;
  flow(g.mb_vlossprincipal, pool.mb_vlossprincipal);
  flow(g.mb_vrecovprincipal, pool.mb_vrecovprincipal);
  // Recoveries of earlier losses leave principal for REC_PREVLOSS.
  if (cmop->cmo_treat_forb_recov_as_rpl && cell(pool.mb_vrecov_as_rpl, i) > 0 && flows()) {
    const double x = k(pool.mb_vrecov_as_rpl[i]);
    sp.plain(g.mb_vprincipal, -x);
    sp.plain(g.mb_vrecovprincipal, -x);
    double *rpl = grp->group_misc_coll_p[0] ? grp->group_misc_coll_p[0] : cm_coll_p_misc_alloc(cmop, grp, 12);
    if (rpl[i] == -1e20)
      rpl[i] = 0;
    for (int s = 0; per.csfap && s < per.csfap->csfa_n_csfp; s++) {
      const int t = per.csfap->csfa_v_csfp[s]->csf_susp_coup;
      sp.put(rpl, t, 0);
      if (rpl[t] == -1e20)
        rpl[t] = 0;
    }
    sp.plain(rpl, x);
  }
  flow(g.mb_vlossinterest, pool.mb_vlossinterest);
  flow(g.mb_vexcess_intloss, pool.mb_vexcess_intloss);
  if (cmop->cmo_deal_need_new_def_amt)
    flow(g.mb_vdefaultamt, pool.mb_vdefaultamt);
  flow(g.mb_vdeferint, pool.mb_vdeferint);
  if (!per.pip->pi_endpad)
    bal(g.mb_vdefintbal, pool.mb_vdefintbal);
  if (pool.mb_vperforming_bal)
    io_bal(g.mb_vperforming_bal, pool.mb_vperforming_bal[i]);
}

template <bool Scaled>
void Adder<Scaled>::second_half() {
  CMO *cmop = per.cmop;
  POOL_INFO *pip = per.pip;
  CMO__GROUP *grp = st.g;
  const CMO_PISERV_INFO *serv = pip->pi_servp;
  const uint64_t feature = cmop->cmo_deal_use_coll_feature;
  if (cmop->cmo_deal_with_losses) {
    flow(g.mb_vintaccumtillpay, pool.mb_vintaccumtillpay);
    const bool pseudo = pip->pi_category == 13;
    if ((serv && (serv->cmpiserv_flags & 0x400)) || pseudo) {
      bal(g.mb_vunfunded_balance, pool.mb_vunfunded_balance);
      flow(g.mb_vcds_notional_amort, pool.mb_vcds_notional_amort);
    }
    const bool wd = (feature & 0x40) && ((serv && (serv->cmpiserv_flags & 0x200)) || pseudo);
    if (wd) {
      flow(g.mb_vunrealized_writedownaccum, pool.mb_vunrealized_writedownaccum);
      flow(g.mb_vimplied_writedown, pool.mb_vimplied_writedown);
    } else if ((feature & 0x40) && (pip->pi_agency == 91 || pip->pi_agency == 93)) {
      flow(g.mb_vunrealized_writedownaccum, pool.mb_vunrealized_writedownaccum);
    }
    if ((feature & 0x2000) && serv && (serv->cmpiserv2_flags & 0x1)) {
      flow(g.mb_vcouponcapshort, pool.mb_vcouponcapshort);
      flow(g.mb_vpaybackcpcapshort, pool.mb_vpaybackcpcapshort);
    }
    if (cmop->cmo_uses_mb_vaddl_vects)
      for (int v = 0; v < MB_N_ADDL_VECTS; v++) {
        if (g.mb_addl_vects_bitflag != 0x3FF && !(g.mb_addl_vects_bitflag & (1u << v)))
          continue;
        if (v == 8)
          bal(g.mb_vaddl_vects[v], pool.mb_vaddl_vects[v]);
        else
          flow(g.mb_vaddl_vects[v], pool.mb_vaddl_vects[v]);
      }
    return;
  }
  if (!g.mb_vperforming_bal)
    return;
  if (cmop->cmo_collat_cf_suspend_forecast) {
    const bool notional = grp->group_is_pure_io && g.mb_vnotionalbal && pool.mb_vnotionalbal;
    bal(g.mb_vperforming_bal, notional ? pool.mb_vnotionalbal : pool.mb_vbalance);
    return;
  }
  g.mb_vperforming_bal[i] = g.mb_vbalance[i];
  if (grp->group_is_pure_io && g.mb_vnotionalbal)
    g.mb_vperforming_bal[i] = g.mb_vnotionalbal[i];
}

template <bool Scaled>
void Adder<Scaled>::closing_amounts() {
  CMO *cmop = per.cmop;
  POOL_INFO *pip = per.pip;
  CMO__GROUP *grp = st.g;
  const uint64_t feature = cmop->cmo_deal_use_coll_feature;
  const double sched = cell(pool.mb_vschedprincipal, i);
  if (cmop->cmo_deal_handles_negam && sched < 0) {
    if (grp->group_negam_setting == 2) {
      if (sched <= -0.01) {
        char msg[CMOERR_ERRBUFF_SIZE];
        snprintf(msg, sizeof msg, "group %d does not expect negam, but loan %.21s has negam of %.2f",
                 grp->group_groupno, pip->pi_pnum[0] ? pip->pi_pnum : "000000", -sched);
        check_at(cmop, 12, msg);
      }
    } else if (grp->group_negam_setting != 1 && flows()) {
      // Negative amortisation moves out of scheduled principal.
      sp.plain(g.mb_vschedprincipal, -k(sched));
      sp.plain(grp->group_vnegam, -k(sched));
    }
  }
  if (cmop->cmo_deal_terminate_info.cmo_deal_terminate_date && i == cmop->cmo_deal_terminate_collatper && flows())
    g.mb_termin_proceeds += k(pool.mb_termin_proceeds);
  if (cmop->cmo_calc_vtermin_proceeds)
    bal(g.mb_vtermin_proceeds, pool.mb_vtermin_proceeds);
  const bool recv = Scaled && per.pseudo && per.pseudopool_recv_groupp;
  if (cmop->cmo_cashflow_reinv_flag > 5 && flows())
    sp.plain(grp->group_vcfreinvdays, recv ? cell(per.pseudopool_recv_groupp->group_vcfreinvdays, i)
                                           : k(reinvestment_days(per) * per.pool_mb_cftoreinv));
  if (flows()) {
    sp.interest(grp->group_vservcash, k(per.servcash), Fill::Window);
    sp.interest(grp->group_vnetratecf,
                recv ? cell(per.pseudopool_recv_groupp->group_vnetratecf, i) : k(per.netrate_cf), Fill::Window);
  }
  if (feature & 0x10)
    cm_not_yet(cmop, "excess interest");
  if (flows()) {
    if (feature & 0x1)
      sp.interest(grp->group_vnetlifecapcf, k(per.netlifecap_cf), Fill::Window);
    if (feature & 0x2)
      sp.interest(grp->group_vcollremterm, k(per.bal_weighted_remterm), Fill::Window);
  }
  const CMO_PISERV_INFO *serv = pip->pi_servp;
  if ((feature & 0x4) && ((serv && (serv->cmpiserv_flags & 1)) || per.pseudo)) {
    bal(g.mb_vpikcurbal, pool.mb_vpikcurbal);
    bal(g.mb_vpikdefbal, pool.mb_vpikdefbal);
    flow(g.mb_vpikcuramt, pool.mb_vpikcuramt);
    flow(g.mb_vpikcurpmt, pool.mb_vpikcurpmt);
  }
  if ((feature & 0x200) && serv && (serv->cmpiserv_flags & 0x200000))
    sp.plain(grp->group_vdefeased, k(per.pool_bal));
  if ((feature & 0x100) && flows())
    sp.interest(grp->group_vIOratecf, recv ? cell(per.pseudopool_recv_groupp->group_vIOratecf, i) : k(per.IOrate_cf),
                Fill::Window);
  if (pip->pi_ymp && grp->group_ym_expire_per < per.pool_ym_expire_per) {
    const YIELDMAINT *ym = pip->pi_ymp;
    grp->group_ym_expire_per =
        (short)(!ym->ym_vflags || (ym->ym_nflags >= 0 && ym->ym_vflags[ym->ym_nflags]) ? 1200 : per.pool_ym_expire_per);
  }
}

template <bool Scaled>
void add_all(Period &per, const GroupStep &st) {
  Adder<Scaled> a(per, st);
  a.principal_interest_balances();
  a.second_half();
  a.closing_amounts();
}

// The interest-shortfall window grows to take in period i, clearing what
// it takes in.
void widen_intshort_window(CMO *cmop, int i) {
  if (cmop->cmo_handle_intshort == 0) {
    cmop->cmo_handle_intshort = 2;
    cmop->cmo_handle_intshort_per_start = cmop->cmo_handle_intshort_per_end = i;
    cm_cleanup_all_grp_intshort(cmop, -1);
  } else if (cmop->cmo_handle_intshort == 2) {
    if (i > cmop->cmo_handle_intshort_per_end) {
      for (int p = cmop->cmo_handle_intshort_per_end + 1; p <= i; p++)
        cm_cleanup_all_grp_intshort(cmop, p);
      cmop->cmo_handle_intshort_per_end = i;
    }
    if (i < cmop->cmo_handle_intshort_per_start) {
      for (int p = cmop->cmo_handle_intshort_per_start - 1; p >= i; p--)
        cm_cleanup_all_grp_intshort(cmop, p);
      cmop->cmo_handle_intshort_per_start = i;
    }
  }
}

bool intshort_in_window(const CMO *cmop, int i) {
  return cmop->cmo_handle_intshort == 1 ||
         (cmop->cmo_handle_intshort == 2 && i >= cmop->cmo_handle_intshort_per_start &&
          i <= cmop->cmo_handle_intshort_per_end);
}

}  // namespace

// One body per path: the amounts are too many for a call each.
[[gnu::flatten]] void cm_group_add_period(Period &per, const GroupStep &st, bool scaled) {
  if (scaled)
    add_all<true>(per, st);
  else
    add_all<false>(per, st);
}

void cm_group_add_end_cells(Period &per, const GroupStep &st, bool scaled) {
  CMO *cmop = per.cmop;
  POOL_INFO *pip = per.pip;
  const int i = per.ith_coup;
  if (scaled && (st.flag == 3 || (st.k == 0 && !st.wacio)))
    return;
  double end_basis = per.pool_vbalance[i] * pip->pi_pctinterest / 120000;
  if (pip->pi_pctprincipal != 100 && pip->pi_pctprincipal != 0)
    end_basis /= pip->pi_pctprincipal * 0.01;
  const double end_netrate_cf = per.netrate * end_basis;
  double end_IOrate_cf = 0;
  const uint64_t feature = cmop->cmo_deal_use_coll_feature;
  if ((feature & 0x100) && per.netrate > per.top_pt_rate)
    end_IOrate_cf = (per.netrate - per.top_pt_rate) * end_basis;
  if (cmop->cmo_ioverridep)
    cm_not_yet(cmop, "collateral overrides");
  const int end_cell = i + (cmop->cmo_collat_cf_suspend_forecast ? SUSP_END_CELLS : 1);
  if (end_cell > cmop->cmo_max_cf_vectsize + 2)
    return;
  if (per.csfap)
    cm_not_yet(cmop, "moving suspension anchors");
  const double f = scaled ? st.k : 1.0;
  CMO__GROUP *g = st.g;
  if (g->group_vnetratecf)
    g->group_vnetratecf[end_cell] += scaled ? end_netrate_cf * f : end_netrate_cf;
  if ((feature & 0x100) && g->group_vIOratecf)
    g->group_vIOratecf[end_cell] += scaled ? end_IOrate_cf * f : end_IOrate_cf;
}

void cm_group_close_period(Period &per, GroupList &list, int accum_mode) {
  CMO *cmop = per.cmop;
  POOL_INFO *pip = per.pip;
  MB *mb = per.pool_mbp;
  const int i = per.ith_coup;
  CMO__GROUP *master = list.groups[0];
  if (cmop->cmo_deal_with_losses) {
    double prepay_intshort = 0, curtail_intshort = 0, netrate_mtgdue_cf = 0;
    bool asked = false;
    if (cmop->cmo_has_intshort && pip->pi_endpad && cell(mb->mb_vnsintshort, i) != 0) {
      prepay_intshort = mb->mb_vnsintshort[i];
      master->group_mb.mb_vinterest[i] += prepay_intshort;
      master->group_mb.mb_vcashflow[i] += prepay_intshort;
      asked = true;
      widen_intshort_window(cmop, i);
    } else if (cmop->cmo_handle_intshort == 1 && !pip->pi_endpad) {
      double prepay_amt = mb->mb_vprincipal[i] - cell(mb->mb_vschedprincipal, i) - cell(mb->mb_vrecovprincipal, i) +
                          cell(mb->mb_vballoon_as_prepay, i);
      double curtail_amt = 0;
      if (cmop->cmo_prepay_method) {
        curtail_amt = prepay_amt;
        prepay_amt = 0;
      }
      cm_calc_intshort_1pool(cmop, per.netrate, prepay_amt, curtail_amt, &prepay_intshort, &curtail_intshort);
      asked = prepay_intshort != 0 || curtail_intshort != 0;
    }
    if (cmop->cmo_has_coll_netrate_mtgdue) {
      if (cmop->cmo_ioverridep)
        cm_not_yet(cmop, "collateral overrides");
      netrate_mtgdue_cf = per.bal_int_frac_inv_1200 * per.netrate;
      asked = true;
    }
    if (accum_mode == 0 || cell(mb->mb_vprepaypenalty, i) != 0)
      asked = true;
    if (asked)
      for (int e = per.pseudo && master->group_is_pseudo ? 1 : 0; e < list.n; e++) {
        if (e > 0 && list.flags[e] == 3)
          continue;
        cm_coll_groupno_updates_2(cmop, pip, list.groups[e], accum_mode, i, prepay_intshort, curtail_intshort,
                                  netrate_mtgdue_cf, list.int_fracs[e], mb);
      }
    if (!master->group_is_pseudo && master->group_v_xrsp && master->group_n_xrs > 0 && !per.pseudo)
      cm_group_1per_xrs_frac(cmop, pip, mb, i);
  }
  // The period's fraction vector is let go when the call ends.
}

void cm_coll_groupno_updates_2(CMO *cmop, POOL_INFO *pip, CMO__GROUP *groupp, int accum_mode, int ith_coup,
                               double prepay_intshort, double curtail_intshort, double netrate_mtgdue_cf,
                               double pass_thru_int_frac, MB *pool_mbp) {
  CSF_ANCHOR *a = nullptr;
  if (cmop->cmo_collat_cf_suspend_forecast)
    cm_get_collat_cf_suspend_param_v2(cmop, pip, -1, &a);
  if (a && ith_coup >= 0 && (a->csfa_cur_coup != ith_coup || a->csfa_cmop != cmop))
    cm_not_yet(cmop, "moving suspension anchors");
  double f = 1;
  const CMO_PISERV_INFO *serv = pip->pi_servp;
  if (cmop->cmo_deal_has_unusual_contrib_assets && serv && serv->cmpiserv_contrib_type) {
    f = serv->cmpiserv_contrib_type == 2 ? -1 : 0;
    if (serv->cmpiserv_loan_currencyp)
      f *= serv->cmpiserv_currency_swap_rate;
  }
  // Strip groups take the pool's fraction of their band; a WAC-IO band its
  // IO share of the pool's rate.
  const bool strip = (groupp->group_is_pseudo == 2 || groupp->group_is_pseudo == 3) && pip->pi_category != 13;
  if (strip) {
    const XRS *band = groupp->group_v_xrsp && groupp->group_n_xrs > 0 ? groupp->group_v_xrsp[0] : nullptr;
    if (groupp->group_is_pseudo == 2) {
      const double *fracs = pool_mbp && pool_mbp->mb_xrs_vfrac ? pool_mbp->mb_xrs_vfrac : pip->pi_xrs_frac;
      const int xrsno = band ? band->xrs_xrsno : 0;
      f *= fracs && xrsno >= 1 && xrsno <= cm_xrs_pool_bands(cmop, pip) ? fracs[xrsno - 1] : 0;
    } else {
      const double pt = band ? band->xrs_pass_thru_rate : 0;
      const double r = pool_net_rate(cmop, pip, cmop->cmo_settings_use_unmodified_netrate_for_xrs_wac_io);
      f *= r > pt && pt > 0 ? (r - pt) / pt : 0;
    }
  }
  const auto by = [f](double x) { return f == 1 ? x : x * f; };
  if (intshort_in_window(cmop, ith_coup)) {
    const double values[GROUP_N_INTSHORT] = {prepay_intshort, curtail_intshort, 0, 0};
    for (int t = 0; t < GROUP_N_INTSHORT; t++) {
      INTSHORT *s = groupp->group_vintshortp[t];
      if (!s)
        continue;
      if (!s->intshort_vect)
        s->intshort_vect = (double *)orvelsys_sizemalloc_exact(
            (int64_t)(cmop->cmo_max_cf_vectsize + 21) * (int64_t)sizeof(double), &cmop->cmo_orvelsys, nullptr);
      if (accum_mode)
        s->intshort_vect[ith_coup] += by(values[t]);
      else
        s->intshort_vect[ith_coup] = by(values[t]);
    }
  }
  const Spreader sp{cmop, ith_coup, a};
  if (cmop->cmo_has_coll_netrate_mtgdue && groupp->group_vnetratecf_mtgdue) {
    const double v = by(netrate_mtgdue_cf);
    double *out = groupp->group_vnetratecf_mtgdue;
    if (!a) {
      out[ith_coup] += v;
    } else {
      for (int s = 0; s < a->csfa_n_csfp; s++) {
        const COLLAT_SUSP_FCST *c = a->csfa_v_csfp[s];
        if (!(c->csf_susp_coup_status & 1))
          sp.put(out, c->csf_susp_coup, c->csf_frac * v);
        sp.fill(out, c, c->csf_frac * v, Fill::Window);
      }
    }
  }
  // The prepayment penalty a strip does not pass through stays with it as
  // interest.
  if (strip && pool_mbp) {
    const double adj = by((1 - pass_thru_int_frac) * cell(pool_mbp->mb_vprepaypenalty, ith_coup));
    sp.plain(groupp->group_mb.mb_vinterest, adj);
    sp.plain(groupp->group_mb.mb_vcashflow, adj);
  }
}

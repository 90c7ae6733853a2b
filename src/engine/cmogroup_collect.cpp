// Collection of a subgroup's amounts into its parent (and of a worker deal's
// groups into the main deal's), one period or a range. The converting and
// the same-currency builds are one template; the same-currency one never
// looks up a currency.
#include "engine/cmogroup.h"

namespace {

constexpr double NO_VALUE = -1e20;
constexpr int SUSP_END_CELLS = 25;
constexpr int DSKIO_STL_STATUS_VECTORS = 149;
constexpr int DSKIO_FORB_RESOLV_VECTORS = 151;
constexpr int DSKIO_FORB_RECOV_VECTORS = 152;
constexpr int DSKIO_ADDL_VECTS = 134;

int last_cell(const CMO *cmop) { return cmop->cmo_max_cf_vectsize + 1; }

const OCMO_CURRENCY *effective_currency(CMO *cmop, const CMO__GROUP *g) {
  const OCMO_CURRENCY *cur = g->group_currencyp;
  if (!cur || (cmop->cmo_currency_subset_grp_info_only && g->group_subset_toptkn))
    cur = cmop->cmo_deal_currencyp;
  if (!cur && cmop->cmo_currency_referenced)
    cm_deal_currency_errdie(cmop);
  return cur;
}

template <bool FULL> struct Collect {
  CMO *cmop;
  CMO__GROUP *g;  // parent
  CMO__GROUP *s;  // subgroup

  // Exchange factor from the subgroup's currency to the parent's.
  double factor(int) const {
    if constexpr (!FULL) {
      return 1;
    } else {
      if (effective_currency(cmop, s) == effective_currency(cmop, g))
        return 1;
      cm_not_yet(cmop, "currency conversion");
    }
  }

  double *alloc() const {
    return orvelsys_alloc_n<double>((int64_t)cmop->cmo_max_cf_vectsize + 21, &cmop->cmo_orvelsys);
  }
  double **alloc_set(int n) const { return orvelsys_alloc_n<double *>(n, &cmop->cmo_orvelsys); }

  // Cell i of the subgroup's vector into the parent's, made on demand.
  void add(double *&pv, const double *sv, int i, double f) const {
    if (!sv)
      return;
    if (!pv)
      pv = alloc();
    pv[i] += sv[i] * f;
  }
  void add_set(double **&pset, double **sset, int n, int i, double f) const {
    if (!sset)
      return;
    if (!pset)
      pset = alloc_set(n);
    for (int k = 0; k < n; k++)
      add(pset[k], sset[k], i, f);
  }
  // A set below a status or treatment entry is collected only into a parent
  // that has it already.
  void add_existing_set(double **pset, double **sset, int n, int i, double f) const {
    if (!pset || !sset)
      return;
    for (int k = 0; k < n; k++)
      add(pset[k], sset[k], i, f);
  }

  void mb_1per(int i, double f) const {
    MB &p = g->group_mb;
    MB &m = s->group_mb;
    add(p.mb_vprincipal, m.mb_vprincipal, i, f);
    add(p.mb_vinterest, m.mb_vinterest, i, f);
    add(p.mb_vcashflow, m.mb_vcashflow, i, f);
    add(p.mb_vbalance, m.mb_vbalance, i, f);
    add(p.mb_vnotionalbal, m.mb_vnotionalbal, i, f);
    add(p.mb_vschedprincipal, m.mb_vschedprincipal, i, f);
    // Zero balloon amounts do not give the parent a balloon vector.
    if (m.mb_vballoon_as_prepay && m.mb_vballoon_as_prepay[i] != 0)
      add(p.mb_vballoon_as_prepay, m.mb_vballoon_as_prepay, i, f);
    add(p.mb_voptimalinterest, m.mb_voptimalinterest, i, f);
    add(p.mb_vservfeeamt, m.mb_vservfeeamt, i, f);
    if (cmop->cmo_calc_vtermin_proceeds)
      add(p.mb_vtermin_proceeds, m.mb_vtermin_proceeds, i, f);
    if (cmop->cmo_deal_may_have_prepaypenalty) {
      add(p.mb_vprepaypenalty, m.mb_vprepaypenalty, i, f);
      add(p.mb_vprepaypenalty_points, m.mb_vprepaypenalty_points, i, f);
    }
    const uint64_t feature = cmop->cmo_deal_use_coll_feature;
    if (feature & 0x80)
      add(p.mb_voptimalinterest_um, m.mb_voptimalinterest_um, i, f);
    if (!cmop->cmo_deal_with_losses) {
      if (p.mb_vperforming_bal && p.mb_vbalance)
        p.mb_vperforming_bal[i] = p.mb_vbalance[i];
      return;
    }
    for (auto [pv, sv] : {std::pair{&p.mb_vlossprincipal, m.mb_vlossprincipal},
                          {&p.mb_vrecovprincipal, m.mb_vrecovprincipal},
                          {&p.mb_vlossinterest, m.mb_vlossinterest},
                          {&p.mb_vexcess_intloss, m.mb_vexcess_intloss},
                          {&p.mb_vdraws, m.mb_vdraws}})
      add(*pv, sv, i, f);
    if (cmop->cmo_deal_need_new_def_amt)
      add(p.mb_vdefaultamt, m.mb_vdefaultamt, i, f);
    for (auto [pv, sv] : {std::pair{&p.mb_vdeferint, m.mb_vdeferint},
                          {&p.mb_vdefintbal, m.mb_vdefintbal},
                          {&p.mb_vperforming_bal, m.mb_vperforming_bal},
                          {&p.mb_vintaccumtillpay, m.mb_vintaccumtillpay},
                          {&p.mb_vpikcurbal, m.mb_vpikcurbal},
                          {&p.mb_vpikdefbal, m.mb_vpikdefbal},
                          {&p.mb_vpikcurpmt, m.mb_vpikcurpmt},
                          {&p.mb_vpikcuramt, m.mb_vpikcuramt}})
      add(*pv, sv, i, f);
    if (feature & 0x40) {
      add(p.mb_vunrealized_writedownaccum, m.mb_vunrealized_writedownaccum, i, f);
      add(p.mb_vimplied_writedown, m.mb_vimplied_writedown, i, f);
    }
    if (g->group_has_assets & 4) {
      add(p.mb_vunfunded_balance, m.mb_vunfunded_balance, i, f);
      add(p.mb_vcds_notional_amort, m.mb_vcds_notional_amort, i, f);
    }
    if (feature & 0x2000) {
      add(p.mb_vcouponcapshort, m.mb_vcouponcapshort, i, f);
      add(p.mb_vpaybackcpcapshort, m.mb_vpaybackcpcapshort, i, f);
    }
    for (int k = 0; k < MB_N_ADDL_VECTS; k++)
      if (DSKIO_ADDL_VECTS + k < CMO_N_DSKIO_VECTORS && cmop->cmo_dskio_make_vectors[DSKIO_ADDL_VECTS + k])
        add(p.mb_vaddl_vects[k], m.mb_vaddl_vects[k], i, f);
  }

  void xrs_1per(int k, int i, double f) const {
    XRS *px = g->group_v_xrsp[k];
    const XRS *sx = s->group_v_xrsp && k < s->group_n_xrs ? s->group_v_xrsp[k] : nullptr;
    if (!sx)
      cm_fatalf(cmop, "Internal error: GROUP %d lacks strip %d of its parent", s->group_groupno, k + 1);
    for (int t = 0; t < XRS_N_VWTSUM; t++) {
      if (!px->xrs_vwtsum[t] || !sx->xrs_vwtsum[t])
        cm_fatalf(cmop, "Internal error: XRS without its weighted-sum vectors");
      px->xrs_vwtsum[t][i] += sx->xrs_vwtsum[t][i] * f;
    }
    if (px->xrs_vdelinq && sx->xrs_vdelinq)
      px->xrs_vdelinq[i] += sx->xrs_vdelinq[i] * f;
    add_set(px->xrs_vdelinqmon, sx->xrs_vdelinqmon, XRS_N_DELINQMON, i, f);
  }

  void xrs_all_1per(int i, double f) const {
    if (g->group_is_pseudo || !g->group_v_xrsp)
      return;
    for (int k = 0; k < g->group_n_xrs; k++)
      xrs_1per(k, i, f);
  }

  void intshort_1per(int i, double f) const {
    if (i < 0) {
      for (int t = 0; t < GROUP_N_INTSHORT; t++) {
        INTSHORT *p = g->group_vintshortp[t];
        const INTSHORT *q = s->group_vintshortp[t];
        if (p && q) {
          p->intshort_amt += q->intshort_amt * f;
          p->intshort_prorata_amt += q->intshort_prorata_amt * f;
        }
        g->group_v_nsintshorts[t] += s->group_v_nsintshorts[t] * f;
      }
      g->group_intshort_comp_drawn += s->group_intshort_comp_drawn * f;
      return;
    }
    for (int t = 0; t < GROUP_N_INTSHORT; t++)
      if (g->group_vintshortp[t] && s->group_vintshortp[t])
        add(g->group_vintshortp[t]->intshort_vect, s->group_vintshortp[t]->intshort_vect, i, f);
  }

  bool intshort_in_window(int i) const {
    return cmop->cmo_handle_intshort == 1 ||
           (cmop->cmo_handle_intshort == 2 && i >= cmop->cmo_handle_intshort_per_start &&
            i <= cmop->cmo_handle_intshort_per_end);
  }

  void group_1per(int i, int end_flag) const {
    const double f = factor(i);
    const uint64_t feature = cmop->cmo_deal_use_coll_feature;
    add(g->group_vexcessintcash, s->group_vexcessintcash, i, f);
    add(g->group_vservcash, s->group_vservcash, i, f);
    add(g->group_vnetratecf, s->group_vnetratecf, i, f);
    if (feature & 0x80)
      add(g->group_vnetratecf_um, s->group_vnetratecf_um, i, f);
    if (cmop->cmo_has_coll_netrate_mtgdue)
      add(g->group_vnetratecf_mtgdue, s->group_vnetratecf_mtgdue, i, f);
    add(g->group_vnetmargincf, s->group_vnetmargincf, i, f);
    add(g->group_vbondvals, s->group_vbondvals, i, f);
    if (g->group_cashp && s->group_cashp)
      g->group_cashp->grpcash_reinv_pips_int += s->group_cashp->grpcash_reinv_pips_int * f;
    if (cmop->cmo_coll_has_arm) {
      add(g->group_varm_bals, s->group_varm_bals, i, f);
      add(g->group_varm_servcash, s->group_varm_servcash, i, f);
    }
    if (cmop->cmo_bv_addl_strv && s->group_vaddl_bvs) {
      int n = cmop->cmo_bv_addl_strv->strv_n;
      n = n < g->group_naddl_bvs ? n : g->group_naddl_bvs;
      n = n < s->group_naddl_bvs ? n : s->group_naddl_bvs;
      if (n > 0 && !g->group_vaddl_bvs)
        cm_fatalf(cmop, "Internal error: GROUP %d lacks its additional bond values", g->group_groupno);
      for (int k = 0; k < n; k++)
        add(g->group_vaddl_bvs[k], s->group_vaddl_bvs[k], i, f);
    }
    if (cmop->cmo_deal_handles_negam)
      add(g->group_vnegam, s->group_vnegam, i, f);
    add(g->group_vdraws, s->group_vdraws, i, f);
    if (cmop->cmo_cashflow_reinv_flag > 5)
      add(g->group_vcfreinvdays, s->group_vcfreinvdays, i, f);
    if (feature & 0x1)
      add(g->group_vnetlifecapcf, s->group_vnetlifecapcf, i, f);
    if (feature & 0x2)
      add(g->group_vcollremterm, s->group_vcollremterm, i, f);
    if (feature & 0x10000) {
      add(g->group_vwal_princ_accum, s->group_vwal_princ_accum, i, f);
      add(g->group_vwal_princ_bal, s->group_vwal_princ_bal, i, f);
    }
    add(g->group_vcash_reduction, s->group_vcash_reduction, i, f);
    add(g->group_vint_reduction, s->group_vint_reduction, i, f);
    add(g->group_vballoonext_fee, s->group_vballoonext_fee, i, f);
    if (cmop->cmo_deal_need_forb_new_def_amt)
      add(g->group_vforb_new_def_amt, s->group_vforb_new_def_amt, i, f);
    if (feature & 0x8000)
      add(g->group_v_n_units, s->group_v_n_units, i, f);
    if (cmop->cmo_coll_has_student_loans) {
      for (int k = 0; k < GROUP_N_STL_CFVECT; k++)
        add(g->group_vstl_cfvect[k], s->group_vstl_cfvect[k], i, f);
      if (cmop->cmo_dskio_make_vectors[DSKIO_STL_STATUS_VECTORS])
        for (int k = 0; k < GROUP_N_STL_STATUS; k++)
          add_existing_set(g->group_vstl_status_cfvects[k], s->group_vstl_status_cfvects[k], 2, i, f);
    }
    if (cmop->cmo_coll_has_reverse_mortgage)
      for (int k = 0; k < GROUP_N_RML_CFVECT; k++)
        add(g->group_vrml_cfvect[k], s->group_vrml_cfvect[k], i, f);
    for (int k = 0; k < GROUP_N_CFADJVECT; k++)
      add(g->group_vcfadjvect[k], s->group_vcfadjvect[k], i, f);
    if (s->group_has_assets & 0x80)
      add_set(g->group_vresid_cfvect, s->group_vresid_cfvect, GROUP_N_RESID_CFVECT, i, f);
    if (feature & 0x200)
      add(g->group_vdefeased, s->group_vdefeased, i, f);
    if (feature & 0x100) {
      add(g->group_vIOratecf, s->group_vIOratecf, i, f);
      if (feature & 0x80)
        add(g->group_vIOratecf_um, s->group_vIOratecf_um, i, f);
    }
    add(g->group_voptint_modify_reduction, s->group_voptint_modify_reduction, i, f);
    add(g->group_vdelinq, s->group_vdelinq, i, f);
    add_set(g->group_vdelinqmon, s->group_vdelinqmon, GROUP_N_DELINQMON, i, f);
    for (int k = 0; k < GROUP_N_DELINQ_CFVECT; k++)
      add(g->group_vdelinq_cfvect[k], s->group_vdelinq_cfvect[k], i, f);
    if (cmop->cmo_deal_with_losses) {
      xrs_all_1per(i, f);
      if (intshort_in_window(i))
        intshort_1per(i, f);
      if (cmop->cmo_treat_forb_recov_as_rpl && s->group_misc_coll_p[0]) {
        double *pv = cm_coll_p_misc_alloc(cmop, g, 12);
        double *sv = s->group_misc_coll_p[0];
        if (pv[i] == NO_VALUE)
          pv[i] = 0;
        if (sv[i] == NO_VALUE)
          sv[i] = 0;
        pv[i] += sv[i] * f;
      }
      for (int t = 0; t < GROUP_N_FORB_TREATMENTS; t++) {
        if (cmop->cmo_dskio_make_vectors[DSKIO_FORB_RESOLV_VECTORS])
          add_existing_set(g->group_vforb_resolv_cfvects[t], s->group_vforb_resolv_cfvects[t], GROUP_N_FORB_TYPES, i,
                           f);
        if (cmop->cmo_dskio_make_vectors[DSKIO_FORB_RECOV_VECTORS])
          add_existing_set(g->group_vforb_recov_cfvects[t], s->group_vforb_recov_cfvects[t], GROUP_N_FORB_TYPES, i,
                           f);
      }
    }
    mb_1per(i, f);
    if (s->group_ym_expire_per > g->group_ym_expire_per)
      g->group_ym_expire_per = s->group_ym_expire_per;
    if (!end_flag)
      return;
    auto end_cells = [&](int cell) {
      add(g->group_vnetratecf, s->group_vnetratecf, cell, f);
      if (feature & 0x100) {
        add(g->group_vIOratecf, s->group_vIOratecf, cell, f);
        if (feature & 0x80)
          add(g->group_vIOratecf_um, s->group_vIOratecf_um, cell, f);
      }
    };
    end_cells(i + 1);
    if (cmop->cmo_collat_cf_suspend_forecast && i + SUSP_END_CELLS <= cmop->cmo_max_cf_vectsize + 2)
      end_cells(i + SUSP_END_CELLS);
  }

  // The periods of a collection: the range (allper) stops at the subgroup's
  // paid-down period without suspension forecasts; a single period is left
  // out when the subgroup paid down before it.
  template <class F> void periods(int allper, int n_coup, F &&each) const {
    const bool susp = cmop->cmo_collat_cf_suspend_forecast;
    if (allper) {
      int n = n_coup < last_cell(cmop) ? n_coup : last_cell(cmop);
      // Never past n_coup: the parent was reset up to there only.
      if (!susp && s->group_paid_down_collatper > 0 && s->group_paid_down_collatper < n)
        n = s->group_paid_down_collatper;
      for (int i = 0; i <= n; i++)
        each(i, i == n);
      return;
    }
    if (n_coup < 0 || n_coup > last_cell(cmop))
      return;
    if (!susp && s->group_paid_down_collatper != 0 && s->group_paid_down_collatper < n_coup)
      return;
    each(n_coup, 1);
  }

  void from_subgroup(int allper, int n_coup, int do_X) const {
    const double f0 = factor(0);
    g->group_accruedint_from_assets += s->group_accruedint_from_assets * f0;
    if (do_X) {
      g->group_override_origbal += s->group_override_origbal * f0;
      g->group_override_origbal_set |= s->group_override_origbal_set;
    }
    if (s->group_delinq_on_default_used)
      g->group_delinq_on_default_used = 1;
    const double fn = n_coup >= 1 && n_coup <= last_cell(cmop) ? factor(n_coup) : f0;
    g->group_mb.mb_curbalance += s->group_mb.mb_curbalance * fn;
    g->group_mb.mb_termin_proceeds += s->group_mb.mb_termin_proceeds * fn;
    auto keep_max = [](auto &a, auto b) {
      if (b > a)
        a = b;
    };
    keep_max(g->group_callable_flag, s->group_callable_flag);
    keep_max(g->group_paid_down_collatper, s->group_paid_down_collatper);
    keep_max(g->group_paid_down_collatper_for_tranches, s->group_paid_down_collatper_for_tranches);
    keep_max(g->group_paid_down_by_deal_collatper, s->group_paid_down_by_deal_collatper);
    if (cmop->cmo_deal_with_losses) {
      if (do_X)
        for (auto [pv, sv] : {std::pair{&g->group_delinq_accum, s->group_delinq_accum},
                              {&g->group_hazard_accum, s->group_hazard_accum},
                              {&g->group_bankrp_accum, s->group_bankrp_accum},
                              {&g->group_fraud_accum, s->group_fraud_accum},
                              {&g->group_liquidate_accum, s->group_liquidate_accum},
                              {&g->group_default_accum, s->group_default_accum}})
          *pv += sv * fn;
      if (cmop->cmo_handle_intshort && !g->group_has_intshort_rule)
        intshort_1per(-1, fn);
    }
    periods(allper, n_coup, [&](int i, int end_flag) { group_1per(i, end_flag); });
  }

  void collat_intshort(int allper, int n_coup) const {
    intshort_1per(-1, factor(0));
    if (allper) {
      const int n = n_coup < last_cell(cmop) ? n_coup : last_cell(cmop);
      for (int i = 0; i <= n; i++)
        intshort_1per(i, factor(i));
    } else if (n_coup >= 0 && n_coup <= last_cell(cmop)) {
      intshort_1per(n_coup, factor(n_coup));
    }
  }

  void collat_credit(int allper, int n_coup) const {
    if (cmop->cmo_deal_with_losses && n_coup >= 0 && n_coup <= last_cell(cmop)) {
      const double f = factor(n_coup);
      g->group_delinq_accum += s->group_delinq_accum * f;
      g->group_liquidate_accum += s->group_liquidate_accum * f;
      g->group_default_accum += s->group_default_accum * f;
    }
    periods(allper, n_coup, [&](int i, int) {
      const double f = factor(i);
      mb_1per(i, f);
      if (cmop->cmo_deal_with_losses)
        xrs_all_1per(i, f);
    });
  }

  void new_holdback(int n_coup) const {
    const int type = cmop->cmo_refresh_new_holdback_acct_type;
    if (type < 0 || type >= GROUP_N_AHB)
      cm_fatalf(cmop, "Internal error: holdback account type %d", type);
    ACCOUNT_HOLDBACK *p = g->group_ahbp[type];
    const ACCOUNT_HOLDBACK *q = s->group_ahbp[type];
    // A group without the holdback has none to give or to take.
    if (!p || !q)
      return;
    const double f = factor(n_coup);
    p->ahb_new_holdback += q->ahb_new_holdback * f;
    if (!p->ahb_v_release_frac) {
      p->ahb_released_amt += q->ahb_released_amt * f;
      p->ahb_loss_amt += q->ahb_loss_amt * f;
    }
  }
};

using Full = Collect<true>;
using Fast = Collect<false>;

bool same_currency_pointer(const CMO__GROUP *g, const CMO__GROUP *s) { return g->group_currencyp == s->group_currencyp; }

}  // namespace

void cm_collect_from_subgroup_FULL(CMO *cmop, CMO__GROUP *g, CMO__GROUP *s, int allper, int n_coup, int do_X) {
  Full{cmop, g, s}.from_subgroup(allper, n_coup, do_X);
}
void cm_collect_from_subgroup_FAST(CMO *cmop, CMO__GROUP *g, CMO__GROUP *s, int allper, int n_coup, int do_X) {
  Fast{cmop, g, s}.from_subgroup(allper, n_coup, do_X);
}
void cm_collect_from_subgroup_option(CMO *cmop, CMO__GROUP *g, CMO__GROUP *s, int allper, int n_coup, int do_X) {
  if (same_currency_pointer(g, s))
    cm_collect_from_subgroup_FAST(cmop, g, s, allper, n_coup, do_X);
  else
    cm_collect_from_subgroup_FULL(cmop, g, s, allper, n_coup, do_X);
}
void cm_collect_from_subgroup(CMO *cmop, CMO__GROUP *g, CMO__GROUP *s, int allper, int n_coup) {
  cm_collect_from_subgroup_option(cmop, g, s, allper, n_coup, 1);
}

void cm_collect_group_1per_FULL(CMO *cmop, CMO__GROUP *g, CMO__GROUP *s, int ith_coup, int accum_end_netrate_cf) {
  Full{cmop, g, s}.group_1per(ith_coup, accum_end_netrate_cf);
}
void cm_collect_group_1per_FAST(CMO *cmop, CMO__GROUP *g, CMO__GROUP *s, int ith_coup, int accum_end_netrate_cf) {
  Fast{cmop, g, s}.group_1per(ith_coup, accum_end_netrate_cf);
}
void cm_collect_group_mb_1per_FULL(CMO *cmop, CMO__GROUP *g, CMO__GROUP *s, int ith_coup, double collect_frac) {
  Full{cmop, g, s}.mb_1per(ith_coup, collect_frac);
}
void cm_collect_group_mb_1per_FAST(CMO *cmop, CMO__GROUP *g, CMO__GROUP *s, int ith_coup, double) {
  Fast{cmop, g, s}.mb_1per(ith_coup, 1);
}
void cm_collect_group_xrs_1per_FULL(CMO *cmop, CMO__GROUP *g, CMO__GROUP *s, int ith_coup, double collect_frac) {
  Full{cmop, g, s}.xrs_all_1per(ith_coup, collect_frac);
}
void cm_collect_group_xrs_1per_FAST(CMO *cmop, CMO__GROUP *g, CMO__GROUP *s, int ith_coup, double) {
  Fast{cmop, g, s}.xrs_all_1per(ith_coup, 1);
}
void cm_collect_xrs_1per_FULL(CMO *cmop, CMO__GROUP *g, CMO__GROUP *s, int ith_xrs, int ith_coup, double collect_frac) {
  Full{cmop, g, s}.xrs_1per(ith_xrs, ith_coup, collect_frac);
}
void cm_collect_xrs_1per_FAST(CMO *cmop, CMO__GROUP *g, CMO__GROUP *s, int ith_xrs, int ith_coup, double) {
  Fast{cmop, g, s}.xrs_1per(ith_xrs, ith_coup, 1);
}
void cm_collect_group_intshort_1per_FULL(CMO *cmop, CMO__GROUP *g, CMO__GROUP *s, int ith_coup,
                                         double collect_frac) {
  Full{cmop, g, s}.intshort_1per(ith_coup, collect_frac);
}
void cm_collect_group_intshort_1per_FAST(CMO *cmop, CMO__GROUP *g, CMO__GROUP *s, int ith_coup, double) {
  Fast{cmop, g, s}.intshort_1per(ith_coup, 1);
}

void cm_collectg_collat_intshort_FULL(CMO *cmop, CMO__GROUP *g, CMO__GROUP *s, int allper, int n_coup) {
  Full{cmop, g, s}.collat_intshort(allper, n_coup);
}
void cm_collectg_collat_intshort_FAST(CMO *cmop, CMO__GROUP *g, CMO__GROUP *s, int allper, int n_coup) {
  Fast{cmop, g, s}.collat_intshort(allper, n_coup);
}
void cm_collectg_collat_intshort(CMO *cmop, CMO__GROUP *g, CMO__GROUP *s, int allper, int n_coup) {
  if (same_currency_pointer(g, s))
    cm_collectg_collat_intshort_FAST(cmop, g, s, allper, n_coup);
  else
    cm_collectg_collat_intshort_FULL(cmop, g, s, allper, n_coup);
}

void cm_collectg_collat_credit_FULL(CMO *cmop, CMO__GROUP *g, CMO__GROUP *s, int allper, int n_coup) {
  Full{cmop, g, s}.collat_credit(allper, n_coup);
}
void cm_collectg_collat_credit_FAST(CMO *cmop, CMO__GROUP *g, CMO__GROUP *s, int allper, int n_coup) {
  Fast{cmop, g, s}.collat_credit(allper, n_coup);
}
void cm_collectg_collat_credit(CMO *cmop, CMO__GROUP *g, CMO__GROUP *s, int allper, int n_coup) {
  if (same_currency_pointer(g, s))
    cm_collectg_collat_credit_FAST(cmop, g, s, allper, n_coup);
  else
    cm_collectg_collat_credit_FULL(cmop, g, s, allper, n_coup);
}

void cm_collectg_new_holdback_FULL(CMO *cmop, CMO__GROUP *g, CMO__GROUP *s, int, int n_coup) {
  Full{cmop, g, s}.new_holdback(n_coup);
}
void cm_collectg_new_holdback_FAST(CMO *cmop, CMO__GROUP *g, CMO__GROUP *s, int, int n_coup) {
  Fast{cmop, g, s}.new_holdback(n_coup);
}
void cm_collectg_new_holdback(CMO *cmop, CMO__GROUP *g, CMO__GROUP *s, int allper, int n_coup) {
  if (same_currency_pointer(g, s))
    cm_collectg_new_holdback_FAST(cmop, g, s, allper, n_coup);
  else
    cm_collectg_new_holdback_FULL(cmop, g, s, allper, n_coup);
}

// Collateral groups by number: made on first use with their per-period
// vectors sized to the deal's vector size, dropped again, and the pool totals
// that the parsers keep while pools are read.
#include <cstdio>
#include <cstring>

#include "deal/cmoutil.h"

namespace {

constexpr int GROUP_LIMIT_CDI = 1024;
constexpr int GROUP_LIMIT = 1152;
constexpr int VECT_EXTRA_CELLS = 21;
constexpr int NEG_PERIOD_CELLS = 16; /* collateral periods 0 to -15 at the end */

struct Fitter {
  CMO *cmop;
  int old_n; /* cells the vectors were last sized to; 0: none counted */
  int new_n;

  ORVELSYS *sys() const { return &cmop->cmo_orvelsys; }

  double *alloc() const {
    return (double *)orvelsys_sizemalloc_exact((int64_t)new_n * (int64_t)sizeof(double), sys(), nullptr);
  }

  // Grows an existing vector; its early-period tail moves to the new end.
  void grow(double **loc) const {
    double *v = (double *)orvelsys_realloc(*loc, (int64_t)old_n * (int64_t)sizeof(double),
                                           (int64_t)new_n * (int64_t)sizeof(double), sys(), nullptr);
    if (!v)
      return;
    *loc = v;
    if (cmop->cmo_deal_has_coll_neg_vect && old_n >= NEG_PERIOD_CELLS && new_n > old_n) {
      double tail[NEG_PERIOD_CELLS];
      memcpy(tail, v + old_n - NEG_PERIOD_CELLS, sizeof tail);
      memset(v + old_n - NEG_PERIOD_CELLS, 0, sizeof tail);
      memcpy(v + new_n - NEG_PERIOD_CELLS, tail, sizeof tail);
    }
  }

  void fit(double **loc) const {
    if (!*loc)
      *loc = alloc();
    else if (new_n >= old_n)
      grow(loc);
  }

  void fit_if_present(double **loc) const {
    if (*loc)
      fit(loc);
  }

  bool fitted_already(const double *first) const { return first && old_n >= new_n; }

  // A set of n vector pointers, made when missing.
  double **pointer_set(double ***loc, int n) const {
    if (!*loc)
      *loc = (double **)orvelsys_sizemalloc_exact((int64_t)n * (int64_t)sizeof(double *), sys(), nullptr);
    return *loc;
  }
};

[[noreturn]] void group_fatal(CMO *cmop, const char *msg) {
  cm_errdie(cmop, 0, nullptr, msg, "", "");
  // A fatal error always leaves through the deal's trap.
  CMO_LONGJMP(cmop, CMO_JUMP_PARSE);
}

void fit_base_set(CMO *cmop, CMO__GROUP *g, const Fitter &f) {
  if (f.fitted_already(g->group_vexcessintcash))
    return;
  f.fit(&g->group_vexcessintcash);
  if (!g->group_mb.mb_vprincipal || f.old_n < f.new_n)
    cmomb_alloc_realloc(cmop, &g->group_mb, 2, 0);
  for (double **v : {&g->group_vbondvals, &g->group_vnetratecf, &g->group_vnetratecf_um, &g->group_vnetratecf_mtgdue,
                     &g->group_vnetmargincf, &g->group_vservcash, &g->group_vnegam, &g->group_vdraws,
                     &g->group_vdelinq, &g->group_vcfreinvdays, &g->group_vcash_reduction, &g->group_vint_reduction,
                     &g->group_vsellcollat_gain, &g->group_vdefeased, &g->group_vballoonext_fee})
    f.fit(v);
  const uint64_t feature = cmop->cmo_deal_use_coll_feature;
  if (feature & 0x10000) {
    f.fit(&g->group_vwal_princ_accum);
    f.fit(&g->group_vwal_princ_bal);
  }
  // The additional bond-value vectors follow the deal's list of additional
  // bond values, which the bond-value sections keep; no deal has one yet.
  if (cmop->cmo_deal_need_new_def_amt)
    f.fit(&g->group_vforb_new_def_amt);
  if (feature & 0x8000)
    f.fit(&g->group_v_n_units);
  f.fit_if_present(&g->group_delinq_accum_override);
  if (g->group_vdelinqmon)
    for (int i = 0; i < GROUP_N_DELINQMON; i++)
      f.fit_if_present(&g->group_vdelinqmon[i]);
  for (double *&v : g->group_vdelinq_cfvect)
    f.fit_if_present(&v);
}

void fit_conditional_set(CMO *cmop, CMO__GROUP *g, const Fitter &f) {
  // A count of -999 marks a default band still to come: no bands yet.
  for (int i = 0; g->group_v_xrsp && i < g->group_n_xrs; i++) {
    XRS *x = g->group_v_xrsp[i];
    if (!x)
      continue;
    for (double *&v : x->xrs_vwtsum)
      f.fit(&v);
    f.fit_if_present(&x->xrs_vdelinq);
    if (x->xrs_vdelinqmon)
      for (int m = 0; m < XRS_N_DELINQMON; m++)
        f.fit_if_present(&x->xrs_vdelinqmon[m]);
  }
  for (double *&v : g->group_misc_coll_p)
    f.fit_if_present(&v);
  const uint64_t feature = cmop->cmo_deal_use_coll_feature;
  if (feature & 0x1)
    f.fit(&g->group_vnetlifecapcf);
  if (feature & 0x2)
    f.fit(&g->group_vcollremterm);
  if (cmop->cmo_coll_has_arm) {
    f.fit(&g->group_varm_bals);
    f.fit(&g->group_varm_servcash);
  }
  if (feature & 0x100) {
    f.fit(&g->group_vIOratecf);
    if (feature & 0x80)
      f.fit(&g->group_vIOratecf_um);
  }
}

void fit_asset_sets(CMO *cmop, CMO__GROUP *g, const Fitter &f) {
  if (cmop->cmo_deal_with_losses)
    for (int t = 0; t < GROUP_N_FORB_TREATMENTS; t++)
      for (double ***set : {&g->group_vforb_recov_cfvects[t], &g->group_vforb_resolv_cfvects[t]}) {
        double **vs = f.pointer_set(set, GROUP_N_FORB_TYPES);
        for (int i = 0; vs && i < GROUP_N_FORB_TYPES; i++)
          f.fit(&vs[i]);
      }
  if (cmop->cmo_coll_has_student_loans && !f.fitted_already(g->group_vstl_cfvect[0])) {
    for (double *&v : g->group_vstl_cfvect)
      f.fit(&v);
    for (double **&pair : g->group_vstl_status_cfvects) {
      double **vs = f.pointer_set(&pair, 2);
      for (int i = 0; vs && i < 2; i++)
        f.fit(&vs[i]);
    }
  }
  if (cmop->cmo_coll_has_reverse_mortgage && !f.fitted_already(g->group_vrml_cfvect[0]))
    for (double *&v : g->group_vrml_cfvect)
      f.fit(&v);
  for (int i = 0; i < 3; i++)
    f.fit(&g->group_vcfadjvect[i]);
  if ((g->group_has_assets & 0x80) &&
      !(g->group_vresid_cfvect && f.fitted_already(g->group_vresid_cfvect[0]))) {
    double **vs = f.pointer_set(&g->group_vresid_cfvect, GROUP_N_RESID_CFVECT);
    for (int i = 0; vs && i < GROUP_N_RESID_CFVECT; i++)
      f.fit(&vs[i]);
  }
}

}  // namespace

CMO__GROUP *cm_setup_group(CMO *cmop, int groupno) {
  const int limit = cmop->cmo_parsing_what == 1 ? GROUP_LIMIT_CDI : GROUP_LIMIT;
  char msg[CMOERR_ERRBUFF_SIZE];
  if (groupno >= limit) {
    snprintf(msg, sizeof msg, "Group no %d exceeds max possible # of GROUPS - %d", groupno, limit);
    group_fatal(cmop, msg);
  }
  if (groupno < 0) {
    snprintf(msg, sizeof msg, "can't find GROUP# %d ", groupno);
    group_fatal(cmop, msg);
  }
  if (!cmop->cmo_vgroupp || groupno > cmop->cmo_max_groupno) {
    if (cmop->cmo_dont_allow_more_groups) {
      snprintf(msg, sizeof msg, "For deal %.200s new group %d could not be declared after parsing a deal",
               cmop->cmo_dealname ? cmop->cmo_dealname : "", groupno);
      group_fatal(cmop, msg);
    }
    if (!cmop->cmo_vgroupp || groupno > cmop->cmo_alloc_max_groupno) {
      const int64_t have = cmop->cmo_vgroupp ? cmop->cmo_alloc_max_groupno + 1 : 0;
      auto *v = (CMO__GROUP **)orvelsys_extend_vect_loc((void **)&cmop->cmo_vgroupp, have, groupno + 1,
                                                        sizeof(CMO__GROUP *), 4, &cmop->cmo_orvelsys, nullptr);
      if (!v)
        group_fatal(cmop, "Out of memory for the deal's groups");
      cmop->cmo_vgroupp = v;
      cmop->cmo_alloc_max_groupno = (short)groupno;
    }
    cmop->cmo_max_groupno = groupno;
  }
  CMO__GROUP *g = cmop->cmo_vgroupp[groupno];
  if (!g) {
    g = (CMO__GROUP *)orvelsys_sizemalloc_exact(sizeof(CMO__GROUP), &cmop->cmo_orvelsys, nullptr);
    if (!g)
      group_fatal(cmop, "Out of memory for the deal's groups");
    cmop->cmo_vgroupp[groupno] = g;
    g->group_groupno = groupno;
  }
  const Fitter f{cmop, cmop->cmo_init_max_cf_vectsize ? cmop->cmo_init_max_cf_vectsize + VECT_EXTRA_CELLS : 0,
                 cmop->cmo_max_cf_vectsize + VECT_EXTRA_CELLS};
  fit_base_set(cmop, g, f);
  fit_conditional_set(cmop, g, f);
  fit_asset_sets(cmop, g, f);
  return g;
}

void cm_remove_group(CMO *cmop, int groupno) {
  if (!cmop->cmo_vgroupp || groupno < 1 || groupno > cmop->cmo_max_groupno || !cmop->cmo_vgroupp[groupno])
    return;
  cm_free_group(cmop, &cmop->cmo_vgroupp[groupno]);
  for (int g = groupno + 1; g <= cmop->cmo_max_groupno; g++)
    if (cmop->cmo_vgroupp[g])
      return;
  cmop->cmo_max_groupno = groupno - 1;
  while (cmop->cmo_max_groupno > 0 && !cmop->cmo_vgroupp[cmop->cmo_max_groupno])
    cmop->cmo_max_groupno--;
}

void cm_group_accum_at_parsing(CMO * /*cmop*/, CMO__GROUP *groupp, POOL_INFO *pip) {
  MB *mb = &groupp->group_mb;
  if (!pip) {
    groupp->group_orig_npools = 0;
    mb->mb_curbalance = mb->mb_netrate = mb->mb_servrate = mb->mb_netmargin = 0;
    return;
  }
  groupp->group_orig_npools++;
  mb->mb_curbalance += pip->pi_curbal;
  mb->mb_netrate += pip->pi_netcoupon * pip->pi_curbal;
  mb->mb_servrate += pip->pi_servfee * pip->pi_curbal;
  // An adjustable-rate pool adds the margin of the stage in force at its age.
  const ARM_INFO *in_force = pip->pi_armp;
  for (const ARM_INFO *a = in_force; a && a->armi_stage_start_mo <= pip->pi_wala_raw; a = a->armi_next)
    in_force = a;
  if (in_force)
    mb->mb_netmargin += in_force->armi_netmargin * pip->pi_curbal;
}

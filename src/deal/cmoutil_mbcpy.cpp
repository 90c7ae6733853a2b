// Deep copies of cash-flow records and of the deal's whole group vector,
// for runs that must leave the deal's own state alone (redemption with
// accrued interest, class present values, remaining average life), and the
// class present-value requests of formulas.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "deal/cmofree_int.h"
#include "deal/cmoutil.h"

template <class T>
static T *alloc_cells(CMO *cmop, int64_t n) {
  return orvelsys_alloc_n<T>(n, sys_of(cmop));
}

/* ---- cash-flow records ---- */

/* Rate vectors with their counts. */
static constexpr struct {
  double *MB::*vect;
  int MB::*count;
} mb_rate_vects[] = {
    {&MB::mb_vpreprates, &MB::mb_npreprates},
    {&MB::mb_vlossrates, &MB::mb_nlossrates},
    {&MB::mb_vseverity_rates, &MB::mb_n_vseverity_rates},
};

/* Copies one owned vector. A target buffer is kept only when it is known to
   hold a full new buffer's cells; a smaller or unknown one is replaced. */
static void copy_vect(CMO *cmop, double **loc_target, const double *source, int ncopy, int nalloc, bool reuse_ok,
                      bool target_owns) {
  if (!source) {
    if (target_owns)
      free_ptr(cmop, loc_target);
    *loc_target = nullptr;
    return;
  }
  if (!*loc_target || !reuse_ok || !target_owns) {
    if (target_owns)
      free_ptr(cmop, loc_target);
    *loc_target = alloc_cells<double>(cmop, nalloc);
  }
  memcpy(*loc_target, source, (size_t)ncopy * sizeof(double));
}

static void copy_mbppc(CMO *cmop, MBPPC **loc_target, const MBPPC *src, bool new_mode) {
  if (!src) {
    cm_mbppc_free(cmop, loc_target);
    return;
  }
  if (new_mode || !*loc_target)
    *loc_target = alloc_cells<MBPPC>(cmop, 1);
  MBPPC *t = *loc_target;
  t->mbppc_rising_pers = src->mbppc_rising_pers;
  t->mbppc_start_cpr = src->mbppc_start_cpr;
  t->mbppc_end_cpr = src->mbppc_end_cpr;
  t->mbppc_step_cpr = src->mbppc_step_cpr;
  t->mbppc_max_cpr = src->mbppc_max_cpr;
  t->mbppc_speed_type = src->mbppc_speed_type;
  t->mbppc_ignore_age_dep = src->mbppc_ignore_age_dep;
  if (src->mbppc_name) {
    free_ptr(cmop, &t->mbppc_name);
    t->mbppc_name = orvelsys_cpymalloc(src->mbppc_name, sys_of(cmop), nullptr);
  }
  if (src->mbppc_ramp) {
    free_ptr(cmop, &t->mbppc_ramp);
    const int n = std::max(src->mbppc_rising_pers, 0);
    t->mbppc_ramp = alloc_cells<double>(cmop, std::max(n, 1));
    memcpy(t->mbppc_ramp, src->mbppc_ramp, (size_t)n * sizeof(double));
  }
}

MB *cm_cpymalloc_mbp(CMO *cmop, MB *new_mbp, MB *old_mbp) {
  if (!old_mbp)
    cm_errdie(cmop, 0, nullptr, "CM_CPYMALLOC_MBP:  old_mbp is NULL ", "", "");
  const bool new_mode = !new_mbp;
  if (new_mode)
    new_mbp = alloc_cells<MB>(cmop, 1);
  if (new_mbp == old_mbp)
    return new_mbp;

  // What the target owns survives the copy of the shared leading members.
  MB own = *new_mbp;
  const bool owns_rates = !new_mode && own.mb_made_by_cpymalloc_mbp;
  *new_mbp = *old_mbp;
  for (double *MB::*v : mb_result_vects)
    new_mbp->*v = own.*v;
  for (int i = 0; i < MB_N_ADDL_VECTS; i++)
    new_mbp->mb_vaddl_vects[i] = own.mb_vaddl_vects[i];
  for (const auto &r : mb_rate_vects)
    new_mbp->*r.vect = own.*r.vect;
  new_mbp->mb_workp = own.mb_workp;
  new_mbp->mb_ppc = own.mb_ppc;
  new_mbp->mb_v_armround = own.mb_v_armround;
  new_mbp->mb_vpayment_dates = own.mb_vpayment_dates;
  new_mbp->mb_sm_mbp = new_mode ? nullptr : own.mb_sm_mbp;
  new_mbp->mb_up_mbp = new_mode ? nullptr : own.mb_up_mbp;

  // A source shorter than the deal's vectors gives what it has; the rest stays zero.
  const int vect_cells = old_mbp->mb_alloc_max_cf_vectsize > 0
                             ? std::min<int>(cmop->cmo_max_cf_vectsize, old_mbp->mb_alloc_max_cf_vectsize) + 21
                             : cmop->cmo_max_cf_vectsize + 21;
  const int nalloc = std::max<int>(cmop->cmo_max_cf_vectsize, old_mbp->mb_alloc_max_cf_vectsize) + 21;
  // A kept buffer must hold what a new one would, so that the record's size
  // (the source's, copied above) stays true of every buffer it holds.
  const bool reuse_ok = !new_mode && own.mb_alloc_max_cf_vectsize + 21 >= nalloc;
  for (double *MB::*v : mb_result_vects)
    copy_vect(cmop, &(new_mbp->*v), old_mbp->*v, vect_cells, nalloc, reuse_ok, true);
  for (int i = 0; i < MB_N_ADDL_VECTS; i++)
    copy_vect(cmop, &new_mbp->mb_vaddl_vects[i], old_mbp->mb_vaddl_vects[i], vect_cells, nalloc, reuse_ok, true);
  // Rate vectors of a record that was not copied belong to the assumptions.
  for (const auto &r : mb_rate_vects) {
    const int n = std::clamp(old_mbp->*r.count + 1, 0, vect_cells);
    copy_vect(cmop, &(new_mbp->*r.vect), old_mbp->*r.vect, n, nalloc, reuse_ok, owns_rates);
  }

  new_mbp->mb_made_by_cpymalloc_mbp = 1;
  new_mbp->mb_addl_vects_bitflag = old_mbp->mb_addl_vects_bitflag;
  free_ptr(cmop, &new_mbp->mb_vpayment_dates);
  new_mbp->mb_ps_vpaydown_frac = nullptr;

  if (old_mbp->mb_workp)
    new_mbp->mb_workp = cmo_cpymalloc_mbworkp(cmop, new_mbp->mb_workp, old_mbp->mb_workp, 1);
  else
    cmombwork_free(cmop, &new_mbp->mb_workp);

  copy_mbppc(cmop, &new_mbp->mb_ppc, old_mbp->mb_ppc, new_mode);

  if (old_mbp->mb_v_armround) {
    if (new_mode || !new_mbp->mb_v_armround)
      new_mbp->mb_v_armround = alloc_cells<MBARMROUND>(cmop, MB_N_ARMROUND);
    memcpy(new_mbp->mb_v_armround, old_mbp->mb_v_armround, MB_N_ARMROUND * sizeof(MBARMROUND));
  } else {
    free_ptr(cmop, &new_mbp->mb_v_armround);
  }
  return new_mbp;
}

/* ---- scenario copies of the groups ---- */

/* The aggregated vectors of a group, and when a group holds each. */
enum AggCond { AGG_ALWAYS, AGG_IO, AGG_IO_UM, AGG_ARM };
static constexpr struct {
  double *CMO__GROUP::*vect;
  AggCond cond;
} group_agg_vects[] = {
    {&CMO__GROUP::group_vexcessintcash, AGG_ALWAYS},
    {&CMO__GROUP::group_vbondvals, AGG_ALWAYS},
    {&CMO__GROUP::group_vservcash, AGG_ALWAYS},
    {&CMO__GROUP::group_vnetratecf, AGG_ALWAYS},
    {&CMO__GROUP::group_vnetratecf_um, AGG_ALWAYS},
    {&CMO__GROUP::group_vnetmargincf, AGG_ALWAYS},
    {&CMO__GROUP::group_vnetratecf_mtgdue, AGG_ALWAYS},
    {&CMO__GROUP::group_vIOratecf, AGG_IO},
    {&CMO__GROUP::group_vIOratecf_um, AGG_IO_UM},
    {&CMO__GROUP::group_vnegam, AGG_ALWAYS},
    {&CMO__GROUP::group_vdraws, AGG_ALWAYS},
    {&CMO__GROUP::group_vdefeased, AGG_ALWAYS},
    {&CMO__GROUP::group_vdelinq, AGG_ALWAYS},
    {&CMO__GROUP::group_vcfreinvdays, AGG_ALWAYS},
    {&CMO__GROUP::group_vnetlifecapcf, AGG_ALWAYS},
    {&CMO__GROUP::group_vcollremterm, AGG_ALWAYS},
    {&CMO__GROUP::group_vwal_princ_accum, AGG_ALWAYS},
    {&CMO__GROUP::group_vwal_princ_bal, AGG_ALWAYS},
    {&CMO__GROUP::group_varm_bals, AGG_ARM},
    {&CMO__GROUP::group_varm_servcash, AGG_ARM},
};

static bool agg_cond_holds(const CMO *cmop, AggCond c) {
  switch (c) {
    case AGG_IO:
      return cmop->cmo_deal_use_coll_feature & 0x100;
    case AGG_IO_UM:
      return (cmop->cmo_deal_use_coll_feature & 0x180) == 0x180;
    case AGG_ARM:
      return cmop->cmo_coll_has_arm;
    default:
      return true;
  }
}

static double *copy_cells(CMO *cmop, const double *src, int n) {
  if (!src)
    return nullptr;
  double *v = alloc_cells<double>(cmop, n);
  memcpy(v, src, (size_t)n * sizeof(double));
  return v;
}

static double **copy_slots(CMO *cmop, double *const *src, int nslots, int n) {
  if (!src)
    return nullptr;
  double **v = alloc_cells<double *>(cmop, nslots);
  for (int i = 0; i < nslots; i++)
    v[i] = copy_cells(cmop, src[i], n);
  return v;
}

static void free_slots(CMO *cmop, double ***loc, int nslots) {
  if (!*loc)
    return;
  for (int i = 0; i < nslots; i++)
    free_ptr(cmop, &(*loc)[i]);
  free_ptr(cmop, loc);
}

static void free_scen_group(CMO *cmop, CMO__GROUP **loc);

// A group of a scenario copy: the deal group's record with its owned parts
// copied. The hold-back group of each XRS is copied too, so that what a
// scenario run holds back stays in the scenario.
static CMO__GROUP *copy_group(CMO *cmop, const CMO__GROUP *dg) {
  const int n = cmop->cmo_max_cf_vectsize + 21;
  CMO__GROUP *sg = alloc_cells<CMO__GROUP>(cmop, 1);
  memcpy((void *)sg, (const void *)dg, sizeof *sg);
  // Until each owned part is copied the record holds none of its own.
  for (const auto &a : group_agg_vects)
    sg->*a.vect = nullptr;
  sg->group_vdelinqmon = nullptr;
  std::fill(std::begin(sg->group_loanstat_list), std::end(sg->group_loanstat_list), nullptr);
  sg->group_v_xrsp = nullptr;
  sg->group_n_xrs = 0;
  memset((void *)&sg->group_mb, 0, sizeof sg->group_mb);
  struct Guard {
    CMO *cmop;
    CMO__GROUP *g;
    ~Guard() {
      if (g)
        free_scen_group(cmop, &g);
    }
  } guard{cmop, sg};

  MB *mbp = cm_cpymalloc_mbp(cmop, nullptr, (MB *)&dg->group_mb);
  sg->group_mb = *mbp;
  orvelsys_free(mbp, 0, sys_of(cmop), nullptr);
  for (const auto &a : group_agg_vects)
    if (agg_cond_holds(cmop, a.cond))
      sg->*a.vect = copy_cells(cmop, dg->*a.vect, n);
  sg->group_vdelinqmon = copy_slots(cmop, dg->group_vdelinqmon, GROUP_N_DELINQMON, n);
  for (int i = 0; i < GROUP_N_LOANSTAT_MONTHS; i++)
    cm_grp_loanstat_cpy(cmop, sg, &sg->group_loanstat_list[i], dg->group_loanstat_list[i]);
  if (dg->group_v_xrsp) {
    sg->group_v_xrsp = alloc_cells<XRS *>(cmop, OCMO_MAX_GROUP_XRS + 1);
    for (int i = 0; i < dg->group_n_xrs && i < OCMO_MAX_GROUP_XRS; i++) {
      const XRS *dx = dg->group_v_xrsp[i];
      sg->group_n_xrs = i + 1;
      if (!dx)
        continue;
      XRS *sx = sg->group_v_xrsp[i] = alloc_cells<XRS>(cmop, 1);
      *sx = *dx;
      sx->xrs_vdelinq = nullptr;
      sx->xrs_vdelinqmon = nullptr;
      sx->xrs_holdback_groupp = nullptr;
      for (double *&v : sx->xrs_vwtsum)
        v = nullptr;
      for (int k = 0; k < XRS_N_VWTSUM; k++)
        sx->xrs_vwtsum[k] = copy_cells(cmop, dx->xrs_vwtsum[k], n);
      sx->xrs_vdelinq = copy_cells(cmop, dx->xrs_vdelinq, n);
      sx->xrs_vdelinqmon = copy_slots(cmop, dx->xrs_vdelinqmon, XRS_N_DELINQMON, n);
      if (dx->xrs_holdback_groupp)
        sx->xrs_holdback_groupp = copy_group(cmop, dx->xrs_holdback_groupp);
    }
  }
  guard.g = nullptr;
  return sg;
}

static void free_scen_group(CMO *cmop, CMO__GROUP **loc) {
  CMO__GROUP *sg = *loc;
  if (!sg)
    return;
  for (const auto &a : group_agg_vects)
    free_ptr(cmop, &(sg->*a.vect));
  free_slots(cmop, &sg->group_vdelinqmon, GROUP_N_DELINQMON);
  for (LOANSTAT *&ls : sg->group_loanstat_list)
    cm_free_loanstatp(cmop, &ls);
  cmo_mb_free(cmop, &sg->group_mb, 0);
  if (sg->group_v_xrsp) {
    for (int i = 0; i < sg->group_n_xrs; i++) {
      XRS *sx = sg->group_v_xrsp[i];
      if (!sx)
        continue;
      for (double *&v : sx->xrs_vwtsum)
        free_ptr(cmop, &v);
      free_ptr(cmop, &sx->xrs_vdelinq);
      free_slots(cmop, &sx->xrs_vdelinqmon, XRS_N_DELINQMON);
      free_scen_group(cmop, &sx->xrs_holdback_groupp);
      // The fraction formula is the deal's.
      free_ptr(cmop, &sg->group_v_xrsp[i]);
    }
    free_ptr(cmop, &sg->group_v_xrsp);
  }
  sg->group_n_xrs = 0;
  free_ptr(cmop, loc);
}

CMO__GROUP **cmogroup_scen_cpyalloc(CMO *cmop) {
  if (!cmop->cmo_vgroupp)
    cm_errdie(cmop, 0, nullptr, "CMOGROUP_SCEN_CPYALLOC:  old_cmo_vgroupp is NULL ", "", "");
  CMO__GROUP **vg = nullptr;
  vg = (CMO__GROUP **)orvelsys_extend_vect_loc((void **)&vg, 0,
                                               std::max((int)cmop->cmo_alloc_max_groupno, cmop->cmo_max_groupno) + 1,
                                               sizeof(CMO__GROUP *), 4, sys_of(cmop), nullptr);
  // On an error the copies made so far go, and the deal keeps its own groups.
  struct Guard {
    CMO *cmop;
    CMO__GROUP **vg;
    ~Guard() {
      if (vg) {
        cmogroup_scen_free(cmop, vg);
        orvelsys_free(vg, 0, sys_of(cmop), nullptr);
      }
    }
  } guard{cmop, vg};
  for (int g = 0; g <= cmop->cmo_max_groupno; g++)
    if (const CMO__GROUP *dg = cmop->cmo_vgroupp[g])
      vg[g] = copy_group(cmop, dg);
  guard.vg = nullptr;
  return vg;
}

void cmogroup_scen_free(CMO *cmop, CMO__GROUP **vg) {
  if (!vg)
    return;
  for (int g = 0; g <= cmop->cmo_max_groupno; g++)
    free_scen_group(cmop, &vg[g]);
}

/* ---- class present-value requests ---- */

/* Stand-in for the collateral suspension-forecast code, until it lands:
   switches the version-1 forecast off. The allowed flags and the removal of
   the forecast's two standard variables wait for that code. */
static void disallow_collat_cf_suspend_forecast(CMO *cmop, const char * /*reason*/) {
  if (cmop->cmo_collat_cf_suspend_forecast & 1)
    cmop->cmo_collat_cf_suspend_forecast = 0;
}

const char *const cmo_pv_cf_list[] = {
    "WOULDBE_CF", "REMAIN_CF", "PREP_CF", "REINV", "WAC_OVER_REINV", "WOULDBE_REINV", "WOULDBE_WAC_OVER_REINV",
    nullptr};

void cmo_set_class_pvcf(CMO *cmop, CLASS *classp, int cf_type, int prep_type, double prep_rate) {
  if (cf_type < 0 || cf_type >= CLASS_N_PVCF) {
    cm_errdieno(cmop, "PV_CLASS: bad cash-flow type", cf_type);
    return;
  }
  PVCF *&pv = classp->class_vpvcfp[cf_type];
  if (!pv) {
    pv = alloc_cells<PVCF>(cmop, 1);
  } else if (pv->pvcf_prep_type != prep_type || !(pv->pvcf_prep_rate == prep_rate)) {
    char msg[600];
    snprintf(msg, sizeof msg,
             "For deal %.200s PV_CLASS class \"%s\" type \"%s\" multiple PREPAY SCRIPTs are not supported  ",
             cmop->cmo_dealname ? cmop->cmo_dealname : "", cm_longname(classp->class_name), cmo_pv_cf_list[cf_type]);
    cm_errdie(cmop, 0, nullptr, msg, "", "");
    return;
  }
  pv->pvcf_prep_type = prep_type;
  pv->pvcf_prep_rate = prep_rate;
  cmop->cmo_use_class_pvcf = 1;
  disallow_collat_cf_suspend_forecast(cmop, "PV_CLASS");
}

// Teardown of pools: the pool tree with its servicing record, internal
// record, loan attributes, promissory notes, phases and clusters.
#include "deal/cmocallbk.h"
#include <cstring>
#include <initializer_list>

#include "deal/cmofree_int.h"
#include "deal/cmoutil.h"
#include "formula/expr.h"

// Never written: a pool pointing at one has no internal record of its own.
const PI_INTERNAL cmo_pi_internal_dummy_not_setup{};
const PI_INTERNAL cmo_pi_internal_dummy_subset_groups_setup{};
BALLOON_EXTENSION global_dummy_balloon_extension;

PI_INTERNAL *cm_own_piinternal(CMO *cmop, POOL_INFO *pip) {
  if (PI_INTERNAL *own = cm_pi_own_internal(pip))
    return own;
  const PI_INTERNAL *from = pip->pi_internalp == CMO_PI_INTERNAL_DUMMY_SUBSET_GROUPS_SETUP
                                ? &cmo_pi_internal_dummy_subset_groups_setup
                                : &cmo_pi_internal_dummy_not_setup;
  auto *pi = (PI_INTERNAL *)orvelsys_sizemalloc_exact(sizeof(PI_INTERNAL), &cmop->cmo_orvelsys, nullptr);
  *pi = *from;
  pip->pi_internalp = (char *)pi;
  return pi;
}

// A short name that is the long-name marker alone carries no long name.
static void free_embedded_name(CMO *cmop, char *shortname) {
  if (shortname[0] == '@' && shortname[1] != 0)
    cmo_free_embed_longname(cmop, shortname);
}

/* ---- stand-in for a service of the loan-level data code, until it lands ---- */

// Drops this deal's reference to a suspension anchor; the deal's anchor chain keeps it.
void cm_unlink_one_csfap(CMO *, CSF_ANCHOR **loc_csfap) {
  if (*loc_csfap && (*loc_csfap)->csfa_n_links > 0)
    (*loc_csfap)->csfa_n_links--;
  *loc_csfap = nullptr;
}

/* ---- loan data ---- */

void cmo_free_loandata_forecast(CMO *cmop, LOANDATA *ldp) {
  if (!ldp || !ldp->loandata_forecast_info)
    return;
  free_ptr(cmop, &ldp->loandata_forecast_info->ldf_dbl_vforecasts);
  free_ptr(cmop, &ldp->loandata_forecast_info->ldf_str_vforecasts);
  free_ptr(cmop, &ldp->loandata_forecast_info);
}

void cm_free_loandata(CMO *cmop, LOANDATA **loc_ldp, int free_structure) {
  if (!loc_ldp || !*loc_ldp)
    return;
  cmo_free_loandata_forecast(cmop, *loc_ldp);
  if (!free_structure)
    return;
  free_embedded_name(cmop, (*loc_ldp)->loandata_name);
  free_ptr(cmop, loc_ldp);
}

void cmo_free_loandata_list(CMO *cmop, LOANDATA **loc_ldp_list) {
  if (!loc_ldp_list)
    return;
  LOANDATA *ld = *loc_ldp_list;
  *loc_ldp_list = nullptr;
  while (ld) {
    LOANDATA *next = ld->loandata_next;
    cm_free_loandata(cmop, &ld, 1);
    ld = next;
  }
}

/* ---- the internal record ---- */

void cm_free_piinternalu_psp(CMO *cmop, PIINTERNALU_PS **loc) {
  if (!loc || !*loc)
    return;
  free_ptr(cmop, &(*loc)->piinternalu_ps_vbalance);
  free_ptr(cmop, &(*loc)->piinternalu_ps_vpaydown_frac);
  free_ptr(cmop, &(*loc)->piinternalu_ps_vrecollat_frac);
  free_ptr(cmop, loc);
}

void cm_free_pisubsetg(CMO *cmop, PI_SUBSETG **loc) {
  if (!loc || !*loc)
    return;
  free_ptr(cmop, &(*loc)->pisubsetg_vsubsetgroups);
  free_ptr(cmop, &(*loc)->pisubsetg_vsubsetgroup_belongs);
  free_ptr(cmop, &(*loc)->pisubsetg_vexclude_collatper);
  free_ptr(cmop, loc);
}

void cm_free_namedvect_list(CMO *cmop, NAMEDVECT **loc_first_namedvectp) {
  if (!loc_first_namedvectp)
    return;
  NAMEDVECT *n = *loc_first_namedvectp;
  *loc_first_namedvectp = nullptr;
  while (n) {
    NAMEDVECT *next = n->namedvect_next;
    free_ptr(cmop, &n->namedvect_v_vals);
    orvelsys_free(n, 0, sys_of(cmop), nullptr);
    n = next;
  }
}

void cm_free_piinternal_bvinfo(CMO *cmop, POOL_INFO *, PI_INTERNAL *piintp) {
  if (!piintp)
    return;
  if (piintp->piinternal_v_bvip) {
    for (int i = 0; i < piintp->piinternal_n_bvip; i++) {
      if (!piintp->piinternal_v_bvip[i])
        continue;
      free_ptr(cmop, &piintp->piinternal_v_bvip[i]->pibvi_factors);
      free_ptr(cmop, &piintp->piinternal_v_bvip[i]);
    }
    free_ptr(cmop, &piintp->piinternal_v_bvip);
  }
  piintp->piinternal_n_bvip = 0;
}

void cm_free_piinternal_poolcfp(CMO *cmop, POOL_INFO *, PI_INTERNAL *piintp) {
  if (!piintp || !piintp->piinternal_poolcfp)
    return;
  free_ptr(cmop, &piintp->piinternal_poolcfp->pipoolcf_v_balances);
  free_ptr(cmop, &piintp->piinternal_poolcfp);
}

void cmopiinternal_free_v_loandata(CMO *cmop, POOL_INFO *pip, PI_INTERNAL *pi, int zero_out_only) {
  if (!pi)
    return;
  if (zero_out_only) {
    // A copy of a pool shares the loan data of its original.
    pi->piinternal_last_v_loandatap = nullptr;
    pi->piinternal_v_hash_to_loandata = nullptr;
    pi->piinternal_v_loandata = nullptr;
  } else if (pi->piinternal_v_hash_to_loandata) {
    if (pi->piinternal_last_v_loandatap) {
      cmo_free_loandata_list(cmop, &pi->piinternal_last_v_loandatap->loandata_next);
      pi->piinternal_last_v_loandatap = nullptr;
    }
    for (int i = 0; i < pi->piinternal_n_hash_indexes; i++)
      if (pi->piinternal_v_hash_to_loandata[i])
        cm_free_loandata(cmop, &pi->piinternal_v_hash_to_loandata[i], 0);
    if (pip && pip->pi_loanattrp && pip->pi_loanattrp->loanattr_loandatap == pi->piinternal_v_loandata)
      pip->pi_loanattrp->loanattr_loandatap = nullptr;
    free_ptr(cmop, &pi->piinternal_v_hash_to_loandata);
    free_ptr(cmop, &pi->piinternal_v_loandata);
  }
  pi->piinternal_n_loandata = 0;
  pi->piinternal_n_hash_indexes = 0;
}

// The caller's release of a pool's user data, under the user-callback
// protocol. Gives 1 when the callback raised an error of its own, which the
// caller raises once the pool is gone.
static int release_user_data(CMO *cmop, POOL_INFO *pip, PI_INTERNAL *pi) {
  OCMOMISC_ALTERCOLLAT *alt = cmop ? cmop->cmo_altercollatp : nullptr;
  if (!alt || !alt->altc_userdata_fcn || !pi->piinternal_userdatap)
    return 0;
  const int raised = cm_user_callbk(
      cmop, [&] { alt->altc_userdata_fcn(cmop->cmo_assoc_ocmop, 0, pip, 0, -1, alt->altc_userdata_userp, 1.0); },
      true);
  pi->piinternal_userdatap = nullptr;
  return raised;
}

// Frees the internal record; gives 1 when the user-data callback raised an error.
static int free_piinternal(CMO *cmop, POOL_INFO *pip, PI_INTERNAL **loc) {
  PI_INTERNAL *pi = *loc;
  if (!pi || pi == &cmo_pi_internal_dummy_not_setup || pi == &cmo_pi_internal_dummy_subset_groups_setup)
    return 0;
  if (PI_INTERNAL_UTIL *u = pi->piinternal_utilp) {
    cm_free_piinternalu_psp(cmop, &u->piinternalu_psp);
    free_ptr(cmop, &u->piinternalu_ppmdlloanp);
    free_ptr(cmop, &u->piinternalu_ovrdps_reremic_repline_dealname);
    free_ptr(cmop, &u->piinternalu_ovrdps_reremic_repline_trname);
    free_ptr(cmop, &pi->piinternal_utilp);
  }
  if (pi->piinternal_csfap)
    cm_unlink_one_csfap(cmop, &pi->piinternal_csfap);
  cm_free_piinternal_bvinfo(cmop, pip, pi);
  cm_free_piinternal_poolcfp(cmop, pip, pi);
  const int user_error = release_user_data(cmop, pip, pi);
  cmopiinternal_free_v_loandata(cmop, pip, pi, 0);
  cmo_free_pi_armp(cmop, pi->piinternal_stagesp);
  pi->piinternal_stagesp = nullptr;
  cm_free_pisubsetg(cmop, &pi->piinternal_subsetgp);
  free_ptr(cmop, &pi->piinternal_unique_id);
  free_ptr(cmop, &pi->piinternal_unique_id_old);
  cm_free_namedvect_list(cmop, &pi->piinternal_standardvar_override_list);
  free_ptr(cmop, loc);
  return user_error;
}

void cmopiinternal_free(CMO *cmop, POOL_INFO *pip, PI_INTERNAL **loc_piinternalp) {
  if (!loc_piinternalp)
    return;
  // The pool is whole before the callback's error goes on.
  if (free_piinternal(cmop, pip, loc_piinternalp))
    cm_teardown_step(cmop, [&] { cm_do_user_raised_errdie(cmop); });
}

/* ---- loan attributes, properties, notes ---- */

void cmo_free_geop(CMO *cmop, GEO_INFO *list) {
  while (list) {
    GEO_INFO *next = list->geo_next;
    orvelsys_free(list, 0, sys_of(cmop), nullptr);
    list = next;
  }
}

// shared_list: the attributes' own loan-data list, which they free themselves.
static void free_property_list(CMO *cmop, const LOANDATA *shared_list, COMMERCIAL_PROPERTY *list) {
  while (list) {
    COMMERCIAL_PROPERTY *next = list->commercialprop_next;
    free_embedded_name(cmop, list->commercialprop_pnum);
    free_ptr(cmop, &list->commercialprop_name);
    free_ptr(cmop, &list->commercialprop_address);
    free_ptr(cmop, &list->commercialprop_street_address);
    free_ptr(cmop, &list->commercialprop_city_address);
    if (!list->commercialprop_loandatap || list->commercialprop_loandatap != shared_list)
      cmo_free_loandata_list(cmop, &list->commercialprop_loandatap);
    orvelsys_free(list, 0, sys_of(cmop), nullptr);
    list = next;
  }
}

void cmo_free_property_list(CMO *cmop, LOANATTR *loanattrp, COMMERCIAL_PROPERTY *list) {
  free_property_list(cmop, loanattrp ? loanattrp->loanattr_loandatap : nullptr, list);
}

namespace {
// Errors met while a tree is freed, raised once the whole tree is gone: the
// first bad tranche number of a note, and a user callback's own error.
struct Pending {
  int bad_trno = 0;
  bool user_error = false;
  void raise(CMO *cmop) const {
    if (!bad_trno && !user_error)
      return;
    // Inside a deal teardown the error waits until the whole tree is gone.
    cm_teardown_step(cmop, [&] {
      if (bad_trno)
        cm_tranche_errdieno(cmop, bad_trno);
      if (user_error)
        cm_do_user_raised_errdie(cmop);
    });
  }
};
}  // namespace

static void free_pool(CMO *cmop, POOL_INFO *pip, Pending &pending);

static void free_pnote_list(CMO *cmop, COMMERCIAL_PNOTE *list, Pending &pending) {
  while (list) {
    COMMERCIAL_PNOTE *next = list->pnote_next;
    const int trno = list->pnote_assoc_trno;
    if (trno > 0 && cmop && cmop->cmo_tranches) {
      if (trno > cmop->cmo_ntranches) {
        if (!pending.bad_trno)
          pending.bad_trno = trno;
      } else {
        TRANCHE *trp = cmop->cmo_vtranches ? cmop->cmo_vtranches[trno] : cmo_trancheno_p(cmop, trno);
        if (trp)
          trp->t_pnotep = nullptr;
      }
    }
    POOL_INFO *pool = list->pnote_pip;
    // Opens the guard that kept the note's pool from being freed elsewhere.
    if (pool && pool->pi_loanattrp && pool->pi_loanattrp->loanattr_pnote_list == list)
      pool->pi_loanattrp->loanattr_pnote_list = nullptr;
    free_pool(cmop, pool, pending);
    free_ptr(cmop, &list->pnote_tag);
    orvelsys_free(list, 0, sys_of(cmop), nullptr);
    list = next;
  }
}

void cm_free_pnote_list(CMO *cmop, LOANATTR * /*loanattrp*/, COMMERCIAL_PNOTE *list) {
  Pending pending;
  free_pnote_list(cmop, list, pending);
  pending.raise(cmop);
}

static void free_loanattr(CMO *cmop, LOANATTR **loc, Pending &pending) {
  LOANATTR *la = *loc;
  if (!la)
    return;
  cmo_free_geop(cmop, la->loanattr_geop);
  // A property may share the attributes' list; freeing the list clears the
  // head, so the properties compare against the list as it was.
  const LOANDATA *own_list = la->loanattr_loandatap;
  if (la->loanattr_loandatap)
    cmo_free_loandata_list(cmop, &la->loanattr_loandatap);
  cmo_free_loandata_list(cmop, &la->loanattr_addl_attributes);
  free_property_list(cmop, own_list, la->loanattr_property_list);
  if (la->loanattr_pnote_list) {
    COMMERCIAL_PNOTE *notes = la->loanattr_pnote_list;
    la->loanattr_pnote_list = nullptr;
    free_pnote_list(cmop, notes, pending);
  }
  if (la->loanattr_vballoon_extensions != &global_dummy_balloon_extension)
    free_ptr(cmop, &la->loanattr_vballoon_extensions);
  free_loanattr(cmop, &la->loanattr_rawp, pending);
  for (char **t : {&la->loanattr_userstr, &la->loanattr_name, &la->loanattr_address, &la->loanattr_street_address,
                   &la->loanattr_city_address, &la->loanattr_tba_loan_id})
    free_ptr(cmop, t);
  free_ptr(cmop, &la->loanattr_coplv_future1);
  free_ptr(cmop, loc);
}

void cm_free_loanattrp(CMO *cmop, LOANATTR **loc_loanattrp) {
  if (!loc_loanattrp)
    return;
  Pending pending;
  free_loanattr(cmop, loc_loanattrp, pending);
  pending.raise(cmop);
}

/* ---- clusters, user data, phases ---- */

static void free_pcl_arm_rounds(CMO *cmop, PCL_ARM_INFO *armp) {
  ARM_ROUND *r = armp->pcl_armi_roundp;
  armp->pcl_armi_roundp = nullptr;
  while (r) {
    ARM_ROUND *next = r->armr_next;
    orvelsys_free(r, 0, sys_of(cmop), nullptr);
    r = next;
  }
}

static void free_pcl_piserv(CMO *cmop, PCL_PISERV_INFO **loc) {
  PCL_PISERV_INFO *s = *loc;
  if (!s)
    return;
  // The cluster keeps formula texts, not compiled formulas.
  for (char **t : {&s->pclpiserv_expr_grossrate,
                   &s->pclpiserv_expr_servfee,
                   &s->pclpiserv_expr_index_multiplier,
                   &s->pclpiserv_expr_netmargin,
                   &s->pclpiserv_expr_resetper,
                   &s->pclpiserv_expr_paym_resetper,
                   &s->pclpiserv_expr_caplife,
                   &s->pclpiserv_expr_capresetper,
                   &s->pclpiserv_expr_flrresetper,
                   &s->pclpiserv_expr_flrlife,
                   &s->pclpiserv_expr_paym_cap,
                   &s->pclpiserv_expr_minpmt_pct,
                   &s->pclpiserv_expr_curpmt,
                   &s->pclpiserv_expr_amort,
                   &s->pclpiserv_expr_lossamt,
                   &s->pclpiserv_expr_addlcash,
                   &s->pclpiserv_maxdraw_amt_toptkn,
                   &s->pclpiserv_expr_maxdraw,
                   &s->pclpiserv_default_lockout_toptkn,
                   &s->pclpiserv_expr_addl_schedp,
                   &s->pclpiserv_expr_addl_schedp_sac})
    free_ptr(cmop, t);
  free_ptr(cmop, &s->pclpiserv_businessdayp);
  cmo_free_daycountp(cmop, &s->pclpiserv_mastserv_daycountp);
  cmo_free_daycountp(cmop, &s->pclpiserv_serv_daycountp);
  cmo_free_daycountp(cmop, &s->pclpiserv_daycountp);
  free_ptr(cmop, &s->pclpiserv_pik_expr_rate);
  free_ptr(cmop, &s->pclpiserv_pik_businessdayp);
  cmo_free_daycountp(cmop, &s->pclpiserv_pik_daycountp);
  cm_free_amort_info(cmop, &s->pclpiserv_amortinfop);
  free_ptr(cmop, &s->pclpiserv_sched_vals);
  s->pclpiserv_loan_currencyp = nullptr;
  free_ptr(cmop, loc);
}

static void free_pcl_pirml(CMO *cmop, PCL_PIRML_INFO **loc) {
  PCL_PIRML_INFO *r = *loc;
  if (!r)
    return;
  Orvelsys_free_hash_table(&r->pirml_pcl_MCA_hash_table, sys_of(cmop), nullptr);
  if (r->pirml_pcl_v_MCA_accump) {
    for (int i = 0; i < r->pirml_pcl_n_MCA_accump; i++)
      free_ptr(cmop, &r->pirml_pcl_v_MCA_accump[i]);
    free_ptr(cmop, &r->pirml_pcl_v_MCA_accump);
  }
  r->pirml_pcl_n_MCA_accump = 0;
  free_ptr(cmop, loc);
}

void cm_free_cluster(CMO *cmop, POOL_CLUSTER **loc_pclp) {
  if (!loc_pclp || !*loc_pclp)
    return;
  POOL_CLUSTER *p = *loc_pclp;
  cm_free_pibond_vects(p->pcl_pibondp);
  free_embedded_name(cmop, p->pcl_pnum);
  free_ptr(cmop, &p->pcl_pibondp);
  if (p->pcl_v_loandatap) {
    for (int i = 0; i < p->pcl_n_loandata; i++)
      cm_free_loandata(cmop, &p->pcl_v_loandatap[i], 1);
    free_ptr(cmop, &p->pcl_v_loandatap);
  }
  free_ptr(cmop, &p->pcl_v_loandata_wavg_basis);
  // The caller empties its accumulator; the block itself is the library's.
  if (p->pcl_user_accump && p->pcl_user_free_fcn)
    p->pcl_user_free_fcn(p->pcl_user_accump);
  free_ptr(cmop, &p->pcl_v_accrue_days);
  free_ptr(cmop, &p->pcl_static_dlvp);
  free_ptr(cmop, &p->pcl_payrule_dlvp);
  free_ptr(cmop, &p->pcl_collat_dlvp);
  if (p->pcl_collat_sched_dlvps) {
    for (int i = 0; i <= p->pcl_n_collat_sched_dlvps; i++)
      free_ptr(cmop, &p->pcl_collat_sched_dlvps[i]);
    free_ptr(cmop, &p->pcl_collat_sched_dlvps);
  }
  p->pcl_n_collat_sched_dlvps = 0;
  free_ptr(cmop, &p->pcl_user_accump);
  cmo_free_arrearagep(cmop, p->pcl_arrp);
  p->pcl_arrp = nullptr;
  if (PCL_PISTL_INFO *stl = p->pcl_pistlp) {
    free_ptr(cmop, &stl->pistl_sap_rate_expr);
    free_ptr(cmop, &stl->pistl_description);
    free_ptr(cmop, &p->pcl_pistlp);
  }
  free_pcl_pirml(cmop, &p->pcl_pirmlp);
  free_ptr(cmop, &p->pcl_init_pirmlp);
  free_pcl_piserv(cmop, &p->pcl_piservp);
  cm_free_ym(cmop, p->pcl_ymp);
  p->pcl_ymp = nullptr;
  if (p->pcl_nsubsetgroups > 0) {
    free_ptr(cmop, &p->pcl_vsubsetgroups);
    free_ptr(cmop, &p->pcl_vsubsetgroup_belongs);
    p->pcl_nsubsetgroups = 0;
  }
  free_pcl_arm_rounds(cmop, &p->pcl_arm);
  while (PCL_ARM_INFO *a = p->pcl_arm.pcl_armi_next) {
    p->pcl_arm.pcl_armi_next = a->pcl_armi_next;
    free_pcl_arm_rounds(cmop, a);
    free_ptr(cmop, &a->pcl_armi_expr_netmargin);
    orvelsys_free(a, 0, sys_of(cmop), nullptr);
  }
  p->pcl_pnote_tag_strv = nullptr;
  free_ptr(cmop, loc_pclp);
}

static void free_picluster_mpip(CMO *cmop, PICLUSTER *pi_clusterp, Pending &pending) {
  POOL_INFO *p = pi_clusterp->picluster_mpip;
  pi_clusterp->picluster_mpip = nullptr;
  while (p) {
    POOL_INFO *next = p->pi_next;
    free_pool(cmop, p, pending);
    p = next;
  }
}

void cm_free_picluster_mpip(CMO *cmop, PICLUSTER *pi_clusterp) {
  if (!pi_clusterp)
    return;
  Pending pending;
  free_picluster_mpip(cmop, pi_clusterp, pending);
  pending.raise(cmop);
}

static void free_pi_clusterp(CMO *cmop, PICLUSTER *pi_clusterp, Pending &pending) {
  if (!pi_clusterp)
    return;
  free_picluster_mpip(cmop, pi_clusterp, pending);
  cm_free_cluster(cmop, &pi_clusterp->picluster_pclp);
  free_ptr(cmop, &pi_clusterp->picluster_amort_vsched);
  if (pi_clusterp->picluster_user_accump && pi_clusterp->picluster_user_free_fcn)
    pi_clusterp->picluster_user_free_fcn(pi_clusterp->picluster_user_accump);
  free_ptr(cmop, &pi_clusterp->picluster_user_accump);
  orvelsys_free(pi_clusterp, 0, sys_of(cmop), nullptr);
}

void cm_free_pi_clusterp(CMO *cmop, PICLUSTER *pi_clusterp) {
  Pending pending;
  free_pi_clusterp(cmop, pi_clusterp, pending);
  pending.raise(cmop);
}

void cm_free_pi_user(CMO *cmop, char *pi_userp) {
  if (!pi_userp)
    return;
  OCMOMISC_ALTERUSE *alt = cmop ? cmop->cmo_alterusep : nullptr;
  if (alt && alt->altu_pi_user_free_fcn)
    alt->altu_pi_user_free_fcn(pi_userp);
  else
    orvelsys_free(pi_userp, 0, sys_of(cmop), nullptr);
}

static void free_loan_phase(CMO *cmop, PHASE_INFO *phsp, Pending &pending) {
  if (!phsp)
    return;
  if (phsp->phs_phaseval_v_toptkn) {
    for (int i = 0; phsp->phs_phaseval_v_toptkn[i]; i++)
      free_formula(&phsp->phs_phaseval_v_toptkn[i]);
    free_ptr(cmop, &phsp->phs_phaseval_v_toptkn);
  }
  // The attributes and yield maintenance are the owning loan's.
  phsp->phs_pool_info.pi_loanattrp = nullptr;
  phsp->phs_pool_info.pi_ymp = nullptr;
  free_pool(cmop, &phsp->phs_pool_info, pending);
}

void cm_free_loan_phasep(CMO *cmop, PHASE_INFO *phsp) {
  Pending pending;
  free_loan_phase(cmop, phsp, pending);
  pending.raise(cmop);
}

void cm_remove_pip_from_asset_expr_hash(CMO *cmop, POOL_INFO *pip) {
  for (int i = 0; i < cmop->cmo_asset_expr_n_hash_info; i++)
    if (STRVECT *v = cmop->cmo_asset_expr_v_hash_info[i].assetexpr_pip_strv)
      orvelsys_strv_remove(v, (const char *)pip, 1, &cmop->cmo_orvelsys, nullptr);
}

/* ---- the servicing record and the pool ---- */

static void free_sched_loanvals(CMO *cmop, DEFINEVAR_LOANVALS ***loc, int n) {
  if (!*loc)
    return;
  for (int i = 0; i <= n; i++)
    free_ptr(cmop, &(*loc)[i]);
  free_ptr(cmop, loc);
}

static void free_stlp(CMO *cmop, STUDENTLOAN_INFO **loc) {
  STUDENTLOAN_INFO *stl = *loc;
  if (!stl)
    return;
  if (SAVE_STUDENTLOAN_INFO *saved = stl->stl_sstlp) {
    // A saved list that was moved back into the work state is freed with it.
    if (saved->sstl_status_change_list != stl->stl_wstl.wstl_status_change_list)
      cm_free_stl_status_change_list(cmop, &saved->sstl_status_change_list);
    saved->sstl_status_change_list = nullptr;
    free_ptr(cmop, &stl->stl_sstlp);
  }
  PI_STUDENTLOAN_INFO *terms = &stl->stl_pistl;
  free_formula(&terms->pistl_sap_rate_expr);
  free_ptr(cmop, &terms->pistl_description);
  free_ptr(cmop, &terms->pistl_school_type);
  cm_free_loan_bp_info(cmop, &terms->pistl_bp_info);
  cm_free_stepup_infop(cmop, &terms->pistl_repay_stepup_info);
  cm_free_stl_wstl(cmop, &stl->stl_wstl);
  free_ptr(cmop, loc);
}

static void free_rmlp(CMO *cmop, REVERSE_MORTGAGE_INFO **loc) {
  REVERSE_MORTGAGE_INFO *rml = *loc;
  if (!rml)
    return;
  free_ptr(cmop, &rml->rml_init_pirmlp);
  free_ptr(cmop, &rml->rml_pirml.pirml_v_growth_rates);
  cm_free_loan_strat(cmop, &rml->rml_cmopirml.cmorml_max_claim_amt_stratp);
  free_ptr(cmop, loc);
}

/* ---- whole-business data ---- */

// Withdraws a query copy's settable formula from the deal before the copy goes.
static void withdraw_settable_expr(CMO *, char **loc_expr) {
  free_formula(loc_expr);
}

void cm_free_piwbp(CMO *cmop, PIWB_INFO **loc_piwbp) {
  if (!loc_piwbp || !*loc_piwbp)
    return;
  PIWB_INFO *wb = *loc_piwbp;
  free_formula(&wb->piwb_curval_toptkn);
  free_formula(&wb->piwb_liqval_toptkn);
  PIWB_INCOME *inc = wb->piwb_income_list;
  wb->piwb_income_list = nullptr;
  while (inc) {
    PIWB_INCOME *next = inc->piwbi_next;
    inc->piwbi_ocmopiwbip = &inc->piwbi_ocmopiwbi;
    // A query view that is the record's own public part is not a block.
    if (inc->piwbi_addlinfo_ocmopiwbip == &inc->piwbi_ocmopiwbi)
      inc->piwbi_addlinfo_ocmopiwbip = nullptr;
    free_ptr(cmop, &inc->piwbi_addlinfo_ocmopiwbip);
    free_ptr(cmop, &inc->piwbi_ocmopiwbi.ocmopiwbi_name);
    free_formula(&inc->piwbi_ocmopiwbi.ocmopiwbi_toptkn);
    PIWB_LEASE *lease = inc->piwbi_lease_list;
    inc->piwbi_lease_list = nullptr;
    while (lease) {
      PIWB_LEASE *lnext = lease->piwbl_next;
      lease->piwbl_ocmopiwblp = &lease->piwbl_ocmopiwbl;
      if (lease->piwbl_addlinfo_ocmopiwblp == &lease->piwbl_ocmopiwbl)
        lease->piwbl_addlinfo_ocmopiwblp = nullptr;
      if (OCMO_PIWB_LEASE *copy = lease->piwbl_addlinfo_ocmopiwblp) {
        withdraw_settable_expr(cmop, &copy->ocmopiwbl_pmtcalc_toptkn);
        free_ptr(cmop, &lease->piwbl_addlinfo_ocmopiwblp);
      }
      free_formula(&lease->piwbl_ocmopiwbl.ocmopiwbl_pmtcalc_toptkn);
      orvelsys_free(lease, 0, sys_of(cmop), nullptr);
      lease = lnext;
    }
    PIWB_LEASE_FCAST *f = inc->piwbi_lease_fcast_list;
    inc->piwbi_lease_fcast_list = nullptr;
    inc->piwbi_cur_piwblfp = nullptr;
    while (f) {
      PIWB_LEASE_FCAST *fnext = f->piwblf_next;
      orvelsys_free(f, 0, sys_of(cmop), nullptr);
      f = fnext;
    }
    orvelsys_free(inc, 0, sys_of(cmop), nullptr);
    inc = next;
  }
  PIWB_EXPENSE *e = wb->piwb_expense_list;
  wb->piwb_expense_list = nullptr;
  while (e) {
    PIWB_EXPENSE *next = e->piwbe_next;
    free_ptr(cmop, &e->piwbe_name);
    free_formula(&e->piwbe_toptkn);
    free_formula(&e->piwbe_paywhen_toptkn);
    orvelsys_free(e, 0, sys_of(cmop), nullptr);
    e = next;
  }
  free_ptr(cmop, loc_piwbp);
}

static void free_piserv(CMO *cmop, CMO_PISERV_INFO **loc, Pending &pending) {
  CMO_PISERV_INFO *s = *loc;
  if (!s)
    return;
  cmo_free_piserv_exprs(cmop, s);
  PHASE_INFO *ph = s->cmpiserv_loan_phases;
  s->cmpiserv_loan_phases = nullptr;
  while (ph) {
    auto *next = (PHASE_INFO *)ph->phs_pool_info.pi_next;
    free_loan_phase(cmop, ph, pending);
    ph = next;
  }
  cmo_free_daycountp(cmop, &s->cmpiserv_daycountp);
  cmo_free_daycountp(cmop, &s->cmpiserv_serv_daycountp);
  cmo_free_daycountp(cmop, &s->cmpiserv_mastserv_daycountp);
  cm_free_amort_info(cmop, &s->cmpiserv_amortinfop);
  free_ptr(cmop, &s->cmpiserv_static_loanvalp);
  free_ptr(cmop, &s->cmpiserv_assetsticky_loanvalp);
  for (DEFINEVAR_LOANVALS *&v : s->cmpiserv_payrule_loanvalpv)
    free_ptr(cmop, &v);
  free_ptr(cmop, &s->cmpiserv_collat_loanvalpv);  // entries belong to the deal's chains
  free_sched_loanvals(cmop, &s->cmpiserv_override_collat_schedloanvalpv, s->cmpiserv_n_collat_schedloanvalpv);
  free_sched_loanvals(cmop, &s->cmpiserv_collat_schedloanvalpv, s->cmpiserv_n_collat_schedloanvalpv);
  s->cmpiserv_n_collat_schedloanvalpv = 0;
  free_ptr(cmop, &s->cmpiserv_raw_collat_string);
  free_ptr(cmop, &s->cmpiserv_sched_vals);
  free_ptr(cmop, &s->cmpiserv_intsched_vals);
  free_ptr(cmop, &s->cmpiserv_sched_wals);
  cmo_free_businessdayp(cmop, &s->cmpiserv_businessdayp);
  cmo_free_businessdayp(cmop, &s->cmpiserv_pay_businessdayp);
  cm_free_intratep(cmop, &s->cmpiserv_special_serv_intratep);
  if (CDSINFO *cds = s->cmpiserv_cdsinfop) {
    free_formula(&cds->cdsinfo_fund_at_expr);
    free_formula(&cds->cdsinfo_intshort_cap_expr);
    free_ptr(cmop, &s->cmpiserv_cdsinfop);
  }
  free_ptr(cmop, &s->cmpiserv_swap_ref_id);
  cmo_free_arrearagep(cmop, s->cmpiserv_arrearagep);
  s->cmpiserv_arrearagep = nullptr;
  free_stlp(cmop, &s->cmpiserv_stlp);
  free_rmlp(cmop, &s->cmpiserv_rmlp);
  cm_free_piwbp(cmop, &s->cmpiserv_wbp);
  cm_free_loan_bp_info(cmop, &s->cmpiserv_bp_info);
  CCF *c = s->cmpiserv_ccf_list;
  s->cmpiserv_ccf_list = nullptr;
  while (c) {
    CCF *next = c->ccf_next;
    free_ptr(cmop, &c->ccf_name);
    for (double **v : {&c->ccf_v_balance, &c->ccf_v_interest, &c->ccf_v_principal})
      free_ptr(cmop, v);
    orvelsys_free(c, 0, sys_of(cmop), nullptr);
    c = next;
  }
  cmo_free_pikp(cmop, &s->cmpiserv_pikp);
  free_pool(cmop, s->cmpiserv_unmodified_pip, pending);
  s->cmpiserv_unmodified_pip = nullptr;
  if (s->cmpiserv_deferintp) {
    free_ptr(cmop, &s->cmpiserv_deferintp->mbdeferint_repay_vsched);
    free_ptr(cmop, &s->cmpiserv_deferintp);
  }
  free_ptr(cmop, &s->cmpiserv_deferprnp);
  free_ptr(cmop, &s->cmpiserv_resid_info);
  free_ptr(cmop, &s->cmpiserv_notionalbalp);
  free_ptr(cmop, loc);
}

static void free_pool(CMO *cmop, POOL_INFO *pip, Pending &pending) {
  if (!pip)
    return;
  LOANATTR *la = pip->pi_loanattrp;
  // A note's own pool goes only with its note list.
  if (la && la->loanattr_pnote_list && la->loanattr_pnote_list->pnote_pip == pip)
    return;
  if (cmop && pip->pi_endpad) {
    for (DEALREF *r = cmop->cmo_dealref_list; r; r = r->dealref_next) {
      if (r->dealref_inactive)
        continue;
      for (int i = 0; i < DEALREF_MAX_PARENT_PIPS && r->dealref_parent_pips[i]; i++)
        if (r->dealref_parent_pips[i] == pip)
          r->dealref_parent_pips[i] = nullptr;
    }
    pip->pi_endpad = nullptr;
  }
  if (cmop && cmop->cmo_asset_expr_n_hash_info > 0)
    cm_remove_pip_from_asset_expr_hash(cmop, pip);
  free_ptr(cmop, &pip->pi_bv_factors);
  free_ptr(cmop, &pip->pi_xrs_frac);
  if (free_piinternal(cmop, pip, (PI_INTERNAL **)&pip->pi_internalp))
    pending.user_error = true;
  pip->pi_internalp = nullptr;
  cmombwork_free(cmop, &pip->pi_workp);
  free_piserv(cmop, &pip->pi_servp, pending);
  cmo_free_pi_armp(cmop, pip->pi_armp);
  pip->pi_armp = nullptr;
  cm_free_ym(cmop, pip->pi_ymp);
  pip->pi_ymp = nullptr;
  free_pi_clusterp(cmop, pip->pi_clusterp, pending);
  pip->pi_clusterp = nullptr;
  cm_free_pi_user(cmop, pip->pi_user);
  pip->pi_user = nullptr;
  if (pip->pi_pibondp) {
    cm_free_pibond_vects(pip->pi_pibondp);
    free_ptr(cmop, &pip->pi_pibondp);
  }
  free_embedded_name(cmop, pip->pi_pnum);
  free_embedded_name(cmop, pip->pi_type);
  free_loanattr(cmop, &pip->pi_loanattrp, pending);
  cm_free_loanstatp(cmop, &pip->pi_loanstatp);
  orvelsys_free(pip, 0, sys_of(cmop), nullptr);
}

// An error met part-way (a callback's own error, a bad tranche of a note) is
// raised once the whole pool tree is gone, so that nothing of it stays.
void cm_free_pip(CMO *cmop, POOL_INFO *pip) {
  Pending pending;
  free_pool(cmop, pip, pending);
  pending.raise(cmop);
}

// Loan-level cash-flow vectors of the pool being run: allocated in the pool's
// MB and in the environment, and shown to the caller through the interface
// record, which only ever points at them.
#include <initializer_list>

#include "deal/cmoutil.h"

static constexpr int LOANCF_CELLS = CMO_FIXED_VECT_LEN;
static constexpr int FORB_TREATMENTS = 3;
static constexpr int FORB_VECTS = 5;
static_assert(FORB_TREATMENTS * FORB_VECTS == OCMO_N_LOANCF_FORB);

// Residual-value assets among a group's assets.
static constexpr int GROUP_ASSETS_RESIDUAL = 0x80;
// Unfunded credit-default swaps among the deal's swap assets.
static constexpr int SWAP_ASSETS_UNFUNDED_CDS = 4;
// A servicing record whose loans carry write-downs.
static constexpr unsigned PISERV_HAS_WRITEDOWNS = 0x200;
// The pool category "pseudo" and the agencies "CDS" and "TRS".
static constexpr int PI_CATEGORY_PSEUDO = 13;
static constexpr int AGENCY_CDS = 91;
static constexpr int AGENCY_TRS = 93;
// Result vectors that ask for the forbearance and residual sets.
static constexpr int DSKIO_FORB_RESOLV = 151;
static constexpr int DSKIO_FORB_RECOV = 152;
static constexpr int DSKIO_RESIDUAL = 153;

static bool threads_active(CMO *cmop) {
  return cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active;
}

static double *new_loancf_vect(CMO *cmop) {
  return (double *)orvelsys_sizemalloc_exact((int64_t)LOANCF_CELLS * (int64_t)sizeof(double), &cmop->cmo_orvelsys,
                                             nullptr);
}

static void free_vect(CMO *cmop, double **loc) {
  if (*loc)
    orvelsys_free(*loc, 0, &cmop->cmo_orvelsys, nullptr);
  *loc = nullptr;
}

/* With reset an existing vector goes; without, a missing one is made. */
static void reset_or_alloc(CMO *cmop, double **loc, int reset) {
  if (reset)
    free_vect(cmop, loc);
  else if (!*loc)
    *loc = new_loancf_vect(cmop);
}

static double **slots(CMO *cmop, double ***loc, int n) {
  if (!*loc)
    *loc = (double **)orvelsys_sizemalloc_exact((int64_t)n * (int64_t)sizeof(double *), &cmop->cmo_orvelsys, nullptr);
  return *loc;
}

/* Vectors first..first+count-1 of a slot array, which is made when the
   vectors are to be made; a reset never makes it. */
static void reset_or_alloc_set(CMO *cmop, double ***loc, int n, int first, int count, int reset) {
  if (reset && !*loc)
    return;
  double **v = slots(cmop, loc, n);
  for (int i = first; i < first + count; i++)
    reset_or_alloc(cmop, &v[i], reset);
}

// The forbearance sets are 3 treatments of 5 vectors each.
static void reset_or_alloc_forb(CMO *cmop, double ****loc, int reset) {
  double ***set = *loc;
  if (reset) {
    if (!set)
      return;
    for (int t = 0; t < FORB_TREATMENTS; t++) {
      if (!set[t])
        continue;
      for (int k = 0; k < FORB_VECTS; k++)
        free_vect(cmop, &set[t][k]);
      orvelsys_free(set[t], 0, &cmop->cmo_orvelsys, nullptr);
      set[t] = nullptr;
    }
    orvelsys_free(set, 0, &cmop->cmo_orvelsys, nullptr);
    *loc = nullptr;
    return;
  }
  if (set)
    return;
  set =
      (double ***)orvelsys_sizemalloc_exact(FORB_TREATMENTS * (int64_t)sizeof(double **), &cmop->cmo_orvelsys, nullptr);
  *loc = set;
  for (int t = 0; t < FORB_TREATMENTS; t++) {
    slots(cmop, &set[t], FORB_VECTS);
    for (int k = 0; k < FORB_VECTS; k++)
      set[t][k] = new_loancf_vect(cmop);
  }
}

static CMO__GROUP *group_of(CMO *cmop, int groupno) {
  if (cmop->cmo_vgroupp && groupno >= 0 && groupno <= cmop->cmo_max_groupno && cmop->cmo_vgroupp[groupno])
    return cmop->cmo_vgroupp[groupno];
  return cm_group_errdieno(cmop, groupno);
}

namespace {
// What the deals of a tree hold that needs loan-level vectors.
struct TreeNeeds {
  bool student = false;
  bool reverse_mortgage = false;
  bool unfunded_cds = false;
  bool losses = false;
  int group_assets = 0;
};
}  // namespace

static void survey_deal(CMO *d, TreeNeeds &needs, int reset, int init_call) {
  needs.student = needs.student || d->cmo_coll_has_student_loans;
  needs.reverse_mortgage = needs.reverse_mortgage || d->cmo_coll_has_reverse_mortgage;
  needs.unfunded_cds = needs.unfunded_cds || (d->cmo_deal_has_swap_assets & SWAP_ASSETS_UNFUNDED_CDS);
  needs.losses = needs.losses || d->cmo_deal_with_losses;
  needs.group_assets |= group_of(d, 0)->group_has_assets;
  if (!init_call)
    return;
  if (d->cmo_deal_has_unusual_contrib_assets || d->cmo_currency_referenced)
    reset_or_alloc(d, &d->cmo_loancf_vcontrib_frac, reset);
  else
    free_vect(d, &d->cmo_loancf_vcontrib_frac);
}

void cm_alloc_loancf_vects_mbp(CMO *cmop, MB *pool_mbp, CMOENV *cmoenvp, int reset, int init_call) {
  CMOENV *env = cmoenvp ? cmoenvp : cmop->cmo_cmoenvp;
  if (!reset && pool_mbp) {
    for (double **v : {&pool_mbp->mb_vservfeeamt, &pool_mbp->mb_vdefaultamt, &pool_mbp->mb_voptimalinterest})
      if (!*v)
        *v = new_loancf_vect(cmop);
  }

  reset_or_alloc(cmop, &env->cmoenv_loancf_vgrossrate, reset);
  reset_or_alloc(cmop, &env->cmoenv_loancf_vgrossmargin, reset);
  if (pool_mbp) {
    pool_mbp->mb_vgrossrate = env->cmoenv_loancf_vgrossrate;
    pool_mbp->mb_vgrossmargin = env->cmoenv_loancf_vgrossmargin;
  }
  // Only the first three adjustment kinds are filled per loan.
  reset_or_alloc_set(cmop, &env->cmoenv_loancf_vcfadjvect, OCMO_N_LOANCF_CFADJ, 0, 3, reset);

  TreeNeeds needs;
  CMO *top = threads_active(cmop) ? cm_thread_get_thread_top_cmop(cmop) : cmop->cmo_where_is_matriarch;
  if (!top)
    top = cmop;
  for (CMO *d = top; d; d = d->cmo_next_cmop) {
    survey_deal(d, needs, reset, init_call);
    for (CMOTH_POOLSCF *b = d->cmo_poolscf_list; b; b = b->cmoth_poolscf_next)
      if (b->cmoth_poolscf_cmop)
        survey_deal(b->cmoth_poolscf_cmop, needs, reset, init_call);
  }

  if (needs.reverse_mortgage)
    reset_or_alloc_set(cmop, &env->cmoenv_loancf_vrml_cfvect, OCMO_N_LOANCF_RML, 0, OCMO_N_LOANCF_RML, reset);
  if (needs.student)
    reset_or_alloc_set(cmop, &env->cmoenv_loancf_vstl_cfvect, OCMO_N_LOANCF_STL, 0, OCMO_N_LOANCF_STL, reset);
  if (needs.group_assets & GROUP_ASSETS_RESIDUAL) {
    double **v = slots(cmop, &env->cmoenv_loancf_vresid_cfvect, OCMO_N_LOANCF_RESID);
    for (int i = 0; i < OCMO_N_LOANCF_RESID; i++)
      reset_or_alloc(cmop, &v[i], reset);
  }
  if (needs.losses) {
    reset_or_alloc_forb(cmop, &env->cmoenv_loancf_forb_resolv_vectors, reset);
    reset_or_alloc_forb(cmop, &env->cmoenv_loancf_forb_recov_vectors, reset);
  }
  reset_or_alloc_set(cmop, &env->cmoenv_loancf_vdelinq_cfvect, OCMO_N_LOANCF_DELINQ, 0, OCMO_N_LOANCF_DELINQ, reset);
  if (needs.unfunded_cds)
    reset_or_alloc(cmop, &env->cmoenv_loancf_vcds_notional_amort, reset);
}

static double *slot_or_null(double **v, int i) {
  return v ? v[i] : nullptr;
}

static void set_loss_vects(OCMO *ocmop, MB *mbp, bool with_losses) {
  ocmop->ocmoloancf_vliquidated = with_losses ? mbp->mb_vlossprincipal : nullptr;
  ocmop->ocmoloancf_vrecovered = with_losses ? mbp->mb_vrecovprincipal : nullptr;
  ocmop->ocmoloancf_vdraws = with_losses ? mbp->mb_vdraws : nullptr;
  ocmop->ocmoloancf_vexcess_intloss = with_losses ? mbp->mb_vexcess_intloss : nullptr;
  ocmop->ocmoloancf_vperforming_bal = with_losses ? mbp->mb_vperforming_bal : nullptr;
}

static void point_all(OCMO *o, CMO *cmop, MB *m, CMOENV *env) {
  o->ocmoloancf_vprincipal = m->mb_vprincipal;
  o->ocmoloancf_vinterest = m->mb_vinterest;
  o->ocmoloancf_vcashflow = m->mb_vcashflow;
  o->ocmoloancf_vbalance = m->mb_vbalance;
  o->ocmoloancf_vservfeeamt = m->mb_vservfeeamt;
  o->ocmoloancf_vdefaultamt = m->mb_vdefaultamt;
  o->ocmoloancf_vgrossrate = m->mb_vgrossrate;
  o->ocmoloancf_vgrossmargin = m->mb_vgrossmargin;
  o->ocmoloancf_vschedprincipal = m->mb_vschedprincipal;
  o->ocmoloancf_vprepaypenalty = m->mb_vprepaypenalty;
  o->ocmoloancf_vprepaypenalty_points = m->mb_vprepaypenalty_points;
  o->ocmoloancf_vpikcurbal = m->mb_vpikcurbal;
  o->ocmoloancf_vpikcuramt = m->mb_vpikcuramt;
  o->ocmoloancf_vpikcurpmt = m->mb_vpikcurpmt;
  o->ocmoloancf_voptimalint = m->mb_voptimalinterest;
  o->ocmoloancf_vballoon_as_prepay = o->ocmo_collat_balloon_prin_per_rules ? m->mb_vballoon_as_prepay : nullptr;
  o->ocmoloancf_vcds_notional_amort = env->cmoenv_loancf_vcds_notional_amort;
  o->ocmoloancf_vnotional_bal = m->mb_vnotionalbal;
  o->ocmoloancf_vunrealized_writedownaccum = m->mb_vunrealized_writedownaccum;
  o->ocmoloancf_vimplied_writedown = m->mb_vimplied_writedown;
  o->ocmoloancf_days_accrued = m->mb_vdays_accrued;
  for (int i = 0; i < OCMO_N_LOANCF_RML; i++)
    o->ocmoloancf_vrml_cfvect[i] = slot_or_null(env->cmoenv_loancf_vrml_cfvect, i);
  for (int i = 0; i < OCMO_N_LOANCF_STL; i++)
    o->ocmoloancf_vstl_cfvect[i] = slot_or_null(env->cmoenv_loancf_vstl_cfvect, i);
  for (int i = 0; i < OCMO_N_LOANCF_CFADJ; i++)
    o->ocmoloancf_vcfadjvect[i] = slot_or_null(env->cmoenv_loancf_vcfadjvect, i);
  for (int i = 0; i < OCMO_N_LOANCF_DELINQ; i++)
    o->ocmoloancf_vdelinq_cfvect[i] = slot_or_null(env->cmoenv_loancf_vdelinq_cfvect, i);
  set_loss_vects(o, m, cmop->cmo_deal_with_losses);
  // The student-loan model keeps deferred interest in its own vectors when it runs.
  double *stl_deferint = slot_or_null(env->cmoenv_loancf_vstl_cfvect, 8);
  double *stl_accum = slot_or_null(env->cmoenv_loancf_vstl_cfvect, 0);
  o->ocmoloancf_deferint = stl_deferint ? stl_deferint : m->mb_vdeferint;
  o->ocmoloancf_accumdeferint = stl_accum ? stl_accum : m->mb_vdefintbal;
  const bool addl = cmop->cmo_deal_with_losses && o->ocmo_pool_cf_fcn;
  for (int i = 0; i < OCMO_N_LOANCF_ADDL; i++)
    o->ocmoloancf_vaddl_cfvect[i] = addl ? m->mb_vaddl_vects[i] : nullptr;
  o->ocmoloancf_forb_resolv_vectors = addl ? env->cmoenv_loancf_forb_resolv_vectors : nullptr;
  o->ocmoloancf_forb_recov_vectors = addl ? env->cmoenv_loancf_forb_recov_vectors : nullptr;
  o->ocmoloancf_vresidual_cfvect = env->cmoenv_loancf_vresid_cfvect;
}

void cm_set_loancf_vects_mbp(OCMO *ocmop, CMO *cmop, MB *pool_mbp, CMOENV *cmoenvp) {
  CMOENV *env = cmoenvp ? cmoenvp : cmop->cmo_cmoenvp;
  CMOTH_CTRL *ctrl = threads_active(cmop) ? cmop->cmo_thread_ctrlp : nullptr;
  // A callback on another thread must never see half a set.
  if (ctrl)
    cm_thread_get_thlock(&ctrl->cmoth_ctrl_thlock_USER_CALLBK_FCN, 1, pthread_self());
  cmop->cmo_prepare_pool_cf_mbp = pool_mbp;
  cmop->cmo_prepare_pool_cf_deal_with_losses = cmop->cmo_deal_with_losses;
  if (pool_mbp)
    point_all(ocmop, cmop, pool_mbp, env);
  if (ctrl)
    ORVEL_RELEASE_THLOCK_QA(cmop, &ctrl->cmoth_ctrl_thlock_USER_CALLBK_FCN);
}

void cm_set_deal_with_losses_loancf_vects_mbp(OCMO *ocmop, CMO *cmop, MB *pool_mbp, CMOENV *) {
  cmop->cmo_prepare_pool_cf_deal_with_losses = cmop->cmo_deal_with_losses;
  if (pool_mbp)
    set_loss_vects(ocmop, pool_mbp, cmop->cmo_deal_with_losses);
  else
    set_loss_vects(ocmop, nullptr, false);
}

void cm_repoint_ocmo_loancf_dynamic_vector(CMO *cmop, OCMO *ocmop, POOL_INFO *pip, MB *pool_mbp) {
  CMOENV *env = threads_active(cmop) ? cm_thread_get_cmoenvp(cmop) : cmop->cmo_cmoenvp;
  CMO_PISERV_INFO *serv = pip ? pip->pi_servp : nullptr;
  const int category = pip ? pip->pi_category : 0;
  const int agency = pip ? pip->pi_agency : -1;
  MB *m = pool_mbp;

  ocmop->ocmoloancf_vnotional_bal = m->mb_vnotionalbal;
  const bool writedowns = (serv && (serv->cmpiserv_flags & PISERV_HAS_WRITEDOWNS)) || category == PI_CATEGORY_PSEUDO;
  ocmop->ocmoloancf_vimplied_writedown = writedowns ? m->mb_vimplied_writedown : nullptr;
  ocmop->ocmoloancf_vunrealized_writedownaccum = writedowns ? m->mb_vunrealized_writedownaccum : nullptr;
  if (agency == AGENCY_CDS || agency == AGENCY_TRS || category == PI_CATEGORY_PSEUDO) {
    ocmop->ocmoloancf_vcds_notional_amort = env->cmoenv_loancf_vcds_notional_amort;
    ocmop->ocmoloancf_vunrealized_writedownaccum = m->mb_vunrealized_writedownaccum;
  } else {
    ocmop->ocmoloancf_vcds_notional_amort = nullptr;
  }

  if (slot_or_null(env->cmoenv_loancf_vrml_cfvect, 0)) {
    const bool rml = serv && serv->cmpiserv_rmlp;
    for (int i = 0; i < OCMO_N_LOANCF_RML; i++)
      ocmop->ocmoloancf_vrml_cfvect[i] = rml ? env->cmoenv_loancf_vrml_cfvect[i] : nullptr;
  }
  if (slot_or_null(env->cmoenv_loancf_vstl_cfvect, 0)) {
    const bool stl = serv && serv->cmpiserv_stlp;
    for (int i = 0; i < OCMO_N_LOANCF_STL; i++)
      ocmop->ocmoloancf_vstl_cfvect[i] = stl ? env->cmoenv_loancf_vstl_cfvect[i] : nullptr;
  }
  if (slot_or_null(env->cmoenv_loancf_vdelinq_cfvect, 0)) {
    const bool rates = cmop->cmo_vdelinq_rates && cmop->cmo_ndelinq_rates > 0;
    for (int i = 0; i < OCMO_N_LOANCF_DELINQ; i++) {
      const bool shown = rates && (i == 0 || m->mb_n_delinq_recov_frac > 0);
      ocmop->ocmoloancf_vdelinq_cfvect[i] = shown ? env->cmoenv_loancf_vdelinq_cfvect[i] : nullptr;
    }
  }
  ocmop->ocmoloancf_forb_resolv_vectors =
      cmop->cmo_dskio_make_vectors[DSKIO_FORB_RESOLV] ? env->cmoenv_loancf_forb_resolv_vectors : nullptr;
  ocmop->ocmoloancf_forb_recov_vectors =
      cmop->cmo_dskio_make_vectors[DSKIO_FORB_RECOV] ? env->cmoenv_loancf_forb_recov_vectors : nullptr;
  ocmop->ocmoloancf_vresidual_cfvect = cmop->cmo_dskio_make_vectors[DSKIO_RESIDUAL] && serv && serv->cmpiserv_resid_info
                                           ? env->cmoenv_loancf_vresid_cfvect
                                           : nullptr;
}

// The per-period vectors of a deal: the family's pool cash-flow states, made
// once the deal file is parsed, and the DEFINE vectors that grow with the horizon.
#include <cstring>
#include <initializer_list>

#include "deal/cmoutil.h"

static constexpr int MBSPOOL_USER = 1;
static constexpr int MBSPOOL_BDC = 6;
static constexpr int MBSPOOL_LONG_MIN = 1200;
static constexpr int MBSPOOL_MIN = 480;

static int64_t cells(int n) {
  return (int64_t)n + CMO_VECT_PAD;
}

void *cmo_realloc_vect_copy_tail(CMO *cmop, void *vect, long n_old_bytes, long n_bytes, long tail) {
  char *v = (char *)orvelsys_realloc(vect, n_old_bytes, n_bytes, &cmop->cmo_orvelsys, nullptr);
  if (tail > 0 && n_old_bytes >= tail && n_bytes > n_old_bytes) {
    memmove(v + n_bytes - tail, v + n_old_bytes - tail, (size_t)tail);
    memset(v + n_old_bytes - tail, 0, (size_t)(n_bytes - n_old_bytes < tail ? n_bytes - n_old_bytes : tail));
  }
  return v;
}

/* Grows one per-period vector from old horizon m to the deal's n, keeping its
   values; a missing vector is made zeroed. */
static void grow_vect(CMO *cmop, double **loc_v, int m, int n) {
  const int64_t new_bytes = cells(n) * (int64_t)sizeof(double);
  if (!*loc_v) {
    *loc_v = (double *)orvelsys_sizemalloc_exact(new_bytes, &cmop->cmo_orvelsys, nullptr);
    return;
  }
  const int64_t old_bytes = m ? cells(m) * (int64_t)sizeof(double) : 0;
  if (new_bytes < old_bytes)
    return;
  const long tail = cmop->cmo_deal_has_coll_neg_vect ? CMO_NEG_PERIOD_TAIL * (long)sizeof(double) : 0;
  *loc_v = (double *)cmo_realloc_vect_copy_tail(cmop, *loc_v, (long)old_bytes, (long)new_bytes, tail);
}

static void free_vect(CMO *cmop, double **loc_v) {
  if (*loc_v)
    orvelsys_free(*loc_v, 0, &cmop->cmo_orvelsys, nullptr);
  *loc_v = nullptr;
}

static void grow_mb_vect(CMO *cmop, MB *mbp, double **loc_v, bool always_new) {
  if (always_new && *loc_v) {
    orvelsys_free(*loc_v, 0, &cmop->cmo_orvelsys, nullptr);
    *loc_v = nullptr;
  }
  grow_vect(cmop, loc_v, mbp->mb_alloc_max_cf_vectsize, cmop->cmo_max_cf_vectsize);
}

MB *cmomb_alloc_realloc(CMO *cmop, MB *mbp, int alloc_type, int always_new) {
  if (!mbp)
    mbp = (MB *)orvelsys_sizemalloc_exact(sizeof(MB), &cmop->cmo_orvelsys, nullptr);
  for (double **v : {&mbp->mb_vprincipal, &mbp->mb_vinterest, &mbp->mb_vcashflow, &mbp->mb_vbalance})
    grow_mb_vect(cmop, mbp, v, always_new);
  // The pool state carries its own rate vectors.
  if (alloc_type == 1) {
    for (double **v : {&mbp->mb_vpreprates, &mbp->mb_vlossrates, &mbp->mb_vseverity_rates})
      grow_mb_vect(cmop, mbp, v, always_new);
    mbp->mb_made_by_cpymalloc_mbp = 1;
  }
  if (mbp->mb_vlossprincipal)
    for (double **v : {&mbp->mb_vlossprincipal, &mbp->mb_vrecovprincipal})
      grow_mb_vect(cmop, mbp, v, always_new);
  mbp->mb_alloc_type = alloc_type;
  mbp->mb_alloc_max_cf_vectsize = cmop->cmo_max_cf_vectsize;
  return mbp;
}

void cmomb_alloc_realloc_lossvects(CMO *cmop, MB *mbp, int) {
  for (double **v : {&mbp->mb_vlossprincipal, &mbp->mb_vrecovprincipal})
    grow_vect(cmop, v, mbp->mb_vlossprincipal ? mbp->mb_alloc_max_cf_vectsize : 0, cmop->cmo_max_cf_vectsize);
}

BD *cmobd_alloc(CMO *cmop, BD *orig) {
  BD *bdp = orig ? orig : (BD *)orvelsys_sizemalloc_exact(sizeof(BD), &cmop->cmo_orvelsys, nullptr);
  cmobd_free(cmop, &bdp);
  const int64_t bytes = cells(cmop->cmo_max_cf_vectsize) * 8;
  static_assert(sizeof(double) == 8 && sizeof(JUL) == 8);
  for (void **v : cm_bd_owned_vects(bdp))
    *v = orvelsys_sizemalloc_exact(bytes, &cmop->cmo_orvelsys, nullptr);
  return bdp;
}

namespace {
// The shared pool state's mutex, held in the parse phase only.
struct PoolLock {
  pthread_mutex_t *m = nullptr;
  explicit PoolLock(CMO *cmop) {
    CMOTH_CTRL *ctrl = cmop->cmo_thread_ctrlp;
    if (ctrl && ctrl->cmoth_ctrl_active == 1) {
      m = &ctrl->cmoth_ctrl_mutex_pool_mbp;
      cm_thread_mutex_lock(cmop, m);
    }
  }
  ~PoolLock() {
    if (m)
      pthread_mutex_unlock(m);
  }
};
}  // namespace

void cmo_imalloc_vects(CMO *cmop) {
  if (cmop->cmo_is_mbspool) {
    const int k = cmop->cmo_is_mbspool;
    const int min = k == MBSPOOL_USER || k == MBSPOOL_BDC ? MBSPOOL_LONG_MIN : MBSPOOL_MIN;
    if (cmop->cmo_max_cf_vectsize < min)
      cmop->cmo_max_cf_vectsize = min;
  }
  if (cmop->cmo_where_is_mommy) {
    PoolLock lock(cmop);
    MB *pool = cmop->cmo_pool_mbp;
    if (cmop->cmo_deal_with_losses && pool && !pool->mb_vlossprincipal) {
      // The shared state was built for the family's horizon; its loss vectors match it.
      const int keep = cmop->cmo_max_cf_vectsize;
      if (pool->mb_alloc_max_cf_vectsize > keep)
        cmop->cmo_max_cf_vectsize = pool->mb_alloc_max_cf_vectsize;
      struct Restore {
        CMO *c;
        int n;
        ~Restore() { c->cmo_max_cf_vectsize = n; }
      } restore{cmop, keep};
      cmomb_alloc_realloc_lossvects(cmop, pool, 0);
    }
  } else {
    cmop->cmo_pool_mbp = (MB *)orvelsys_sizemalloc_exact(sizeof(MB), &cmop->cmo_orvelsys, nullptr);
    cmop->cmo_util_mbp = (MB *)orvelsys_sizemalloc_exact(sizeof(MB), &cmop->cmo_orvelsys, nullptr);
    if (cmop->cmo_is_mbspool == MBSPOOL_BDC)
      cmop->cmo_pool_bdp = cmobd_alloc(cmop, nullptr);
    cmomb_alloc_realloc(cmop, cmop->cmo_util_mbp, 3, 0);
    cmomb_alloc_realloc(cmop, cmop->cmo_pool_mbp, 1, 0);
  }
  cmop->cmo_init_max_cf_vectsize = cmop->cmo_max_cf_vectsize;
  cmop->cmo_trans_setp = (OCMOTSET *)orvelsys_sizemalloc_exact(sizeof(OCMOTSET), &cmop->cmo_orvelsys, nullptr);
}

/* Grows a vector of per-period pointers the same way as a value vector. */
template <class T>
static void grow_ptr_vect(CMO *cmop, T ***loc_v, int m, int n) {
  static_assert(sizeof(T *) == sizeof(double));
  grow_vect(cmop, (double **)loc_v, m, n);
}

void cmo_imalloc_realloc_addl_vects(CMO *cmop) {
  const int m = cmop->cmo_init_max_cf_vectsize;
  const int n = cmop->cmo_max_cf_vectsize;
  auto each = [&](int slot, auto &&fn) {
    STRVECT *sv = cmop->cmo_v_definevar_strv[slot];
    if (!sv)
      return;
    for (int i = 0; i < sv->strv_n; i++)
      if (auto *dv = (DEFINEVAR *)sv->strv_str[i])
        fn(dv);
  };
  each(2, [&](DEFINEVAR *dv) {
    if (dv->definevar_subtype != 9)
      grow_vect(cmop, &dv->definevar_valsvect, m, n);
    if (dv->definevar_subtype >= 1 && dv->definevar_subtype <= 4)
      grow_vect(cmop, &dv->definevar_wtvalsvect, m, n);
    if (dv->definevar_subtype == 8 && dv->definevar_stsum_info) {
      // Summaries of periods the new horizon no longer holds go first.
      if (dv->definevar_stsum_info->definevarstsum_vstsumperp)
        for (int i = (int)cells(n); m > 0 && i < cells(m); i++)
          cm_free_definevar_stsum_1per(cmop, dv, i);
      grow_ptr_vect(cmop, &dv->definevar_stsum_info->definevarstsum_vstsumperp, m, n);
    }
    if (dv->definevar_mmnvects > 0) {
      for (double ***vv : {&dv->definevar_mmvalsvect, &dv->definevar_mmvect}) {
        if (!*vv)
          *vv = (double **)orvelsys_sizemalloc_exact(dv->definevar_mmnvects * (int64_t)sizeof(double *),
                                                     &cmop->cmo_orvelsys, nullptr);
        for (int k = 0; k < dv->definevar_mmnvects; k++)
          grow_vect(cmop, &(*vv)[k], m, n);
      }
    }
  });
  each(3, [&](DEFINEVAR *dv) {
    if (dv->definevar_subtype == 2)
      grow_vect(cmop, &dv->definevar_valsvect, m, n);
  });
  each(5, [&](DEFINEVAR *dv) {
    if (!dv->definevar_valsvect)
      dv->definevar_valsvect = (double *)orvelsys_sizemalloc_exact(CMO_FIXED_VECT_LEN * (int64_t)sizeof(double),
                                                                   &cmop->cmo_orvelsys, nullptr);
  });
  if (DEFINEVAR_LOANVAL_ANCHOR *a = cmop->cmo_definevar_loanval_anchor) {
    const int want = n + 1;
    if (a->dlva_n_loanval_list < want) {
      a->dlva_v_loanval_list = (DEFINEVAR_LOANVALS **)orvelsys_realloc(
          a->dlva_v_loanval_list, a->dlva_v_loanval_list ? a->dlva_n_loanval_list * (int64_t)sizeof(void *) : 0,
          want * (int64_t)sizeof(void *), &cmop->cmo_orvelsys, nullptr);
      a->dlva_n_loanval_list = want;
    }
  }
  if (cmop->cmo_deal_has_collat_loanvalpv) {
    const int64_t old_bytes = m ? cells(m) * (int64_t)sizeof(void *) : 0;
    const int64_t new_bytes = cells(n) * (int64_t)sizeof(void *);
    for (POOL_INFO *pip = cmop->cmo_mpip; pip; pip = pip->pi_next) {
      CMO_PISERV_INFO *sv = pip->pi_servp;
      if (!sv || new_bytes <= old_bytes)
        continue;
      sv->cmpiserv_collat_loanvalpv = (DEFINEVAR_LOANVALS **)orvelsys_realloc(
          sv->cmpiserv_collat_loanvalpv, sv->cmpiserv_collat_loanvalpv ? old_bytes : 0, new_bytes, &cmop->cmo_orvelsys,
          nullptr);
    }
  }
}

void cm_alloc_collat_vects(CMO *cmop) {
  for (MB *mbp : {cmop->cmo_pool_mbp, cmop->cmo_util_mbp, cmop->cmo_shifted_pool_mbp, cmop->cmo_freq_sm_pool_mbp})
    if (mbp)
      cmomb_alloc_realloc(cmop, mbp, mbp->mb_alloc_type, 0);
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++)
    if (CMO__GROUP *grp = cmop->cmo_vgroupp[g])
      if (grp->group_mb.mb_alloc_max_cf_vectsize)
        cmomb_alloc_realloc(cmop, &grp->group_mb, grp->group_mb.mb_alloc_type, 0);
  if (!cmop->cmo_where_is_mommy && cmop->cmo_util_vsurplus)
    grow_vect(cmop, &cmop->cmo_util_vsurplus, cmop->cmo_init_max_cf_vectsize, cmop->cmo_max_cf_vectsize);
  cmo_imalloc_realloc_addl_vects(cmop);
  cmop->cmo_init_max_cf_vectsize = cmop->cmo_max_cf_vectsize;
}

void cmomb_alloc_free_optimalinterest_vects(CMO *cmop, int alloc_mode) {
  const bool um = (cmop->cmo_deal_use_coll_feature & 0x80) != 0;
  auto one = [&](MB *mbp) {
    if (!alloc_mode) {
      free_vect(cmop, &mbp->mb_voptimalinterest);
      free_vect(cmop, &mbp->mb_voptimalinterest_um);
      return;
    }
    // Present vectors keep their size.
    if (!mbp->mb_voptimalinterest)
      grow_vect(cmop, &mbp->mb_voptimalinterest, 0, cmop->cmo_max_cf_vectsize);
    if (um && !mbp->mb_voptimalinterest_um)
      grow_vect(cmop, &mbp->mb_voptimalinterest_um, 0, cmop->cmo_max_cf_vectsize);
  };
  if (cmop->cmo_pool_mbp)
    one(cmop->cmo_pool_mbp);
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++)
    if (CMO__GROUP *grp = cmop->cmo_vgroupp[g])
      one(&grp->group_mb);
}

// The additional collateral vectors a record keeps: those the result store
// asks for; a shared or doubled record also keeps those it has.
static void mb_addlvects(CMO *cmop, MB *mbp, int is_shared) {
  static constexpr int first_vect = 134;
  const int k = is_shared == 4 ? 2 : 1;
  const int n = k * cmop->cmo_max_cf_vectsize;
  const int m = k * mbp->mb_alloc_max_cf_vectsize;
  for (int i = 0; i < MB_N_ADDL_VECTS; i++) {
    const bool asked = cmop->cmo_dskio_make_vectors[first_vect + i] != 0;
    if (asked || (is_shared && mbp->mb_vaddl_vects[i])) {
      grow_vect(cmop, &mbp->mb_vaddl_vects[i], m, n);
      mbp->mb_addl_vects_bitflag |= 1u << i;
    } else if (!is_shared) {
      free_vect(cmop, &mbp->mb_vaddl_vects[i]);
      mbp->mb_addl_vects_bitflag &= ~(1u << i);
    }
  }
}

void cm_alloc_free_mb_addlvects(CMO *cmop) {
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++)
    if (CMO__GROUP *grp = cmop->cmo_vgroupp[g])
      mb_addlvects(cmop, &grp->group_mb, 0);
  if (cmop->cmo_pool_mbp)
    mb_addlvects(cmop, cmop->cmo_pool_mbp, 1);
  if (cmop->cmo_deal_with_pool_to_coll_shift && cmop->cmo_shifted_pool_mbp)
    mb_addlvects(cmop, cmop->cmo_shifted_pool_mbp, 1);
  if (cmop->cmo_freq_sm_pool_mbp)
    mb_addlvects(cmop, cmop->cmo_freq_sm_pool_mbp, 4);
}

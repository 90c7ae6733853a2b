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
  for (void **v : {(void **)&bdp->bd_vcouprates, (void **)&bdp->bd_vcashflows, (void **)&bdp->bd_vtimewts,
                   (void **)&bdp->bd_vreinvrates, (void **)&bdp->bd_vpikrates, (void **)&bdp->bd_vstepdates,
                   (void **)&bdp->bd_vcashsteprates, (void **)&bdp->bd_vpiksteprates,
                   (void **)&bdp->bd_vtarget_payments, (void **)&bdp->bd_vprincipal, (void **)&bdp->bd_vinterest,
                   (void **)&bdp->bd_vpaystepdates, (void **)&bdp->bd_vpayments, (void **)&bdp->bd_vcoupon_dates,
                   (void **)&bdp->bd_vindexes, (void **)&bdp->bd_vmargins, (void **)&bdp->bd_vholydays})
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
    if (dv->definevar_mmnvects > 0) {
      grow_vect(cmop, &dv->definevar_mmvalsvect, m, n);
      grow_vect(cmop, &dv->definevar_mmvect, m, n);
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
}

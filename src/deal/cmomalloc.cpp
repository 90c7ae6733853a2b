// The per-period vectors of a deal: the family's pool cash-flow states, made
// once the deal file is parsed, and the DEFINE vectors that grow with the horizon.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "deal/cmoutil.h"
#include "engine/mbs.h"

static constexpr int MBSPOOL_USER = 1;
static constexpr int MBSPOOL_BDC = 6;
static constexpr int MBSPOOL_LONG_MIN = 1200;
static constexpr int MBSPOOL_MIN = 480;

static int64_t cells(int n) {
  return (int64_t)n + CMO_VECT_PAD;
}

static bool threads_active(CMO *cmop) {
  return cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active;
}

static CMO *top_deal(CMO *cmop) {
  CMO *top = threads_active(cmop) ? cm_thread_get_matriarch_cmop(cmop) : cmop->cmo_where_is_matriarch;
  return top ? top : cmop;
}

void *cmo_realloc_vect_copy_tail(CMO *cmop, void *vect, long n_old_bytes, long n_bytes, long tail_size) {
  ORVELSYS *sysp = cmop ? &cmop->cmo_orvelsys : nullptr;
  long tail = std::min({tail_size, n_old_bytes, n_bytes});
  char *saved = nullptr;
  if (tail > 0 && vect) {
    saved = cm_alloc_tmpbuff(cmop);
    memcpy(saved, (char *)vect + n_old_bytes - tail, (size_t)tail);
  }
  char *v = (char *)orvelsys_realloc(vect, n_old_bytes, n_bytes, sysp, nullptr);
  if (saved) {
    memset(v + n_old_bytes - tail, 0, (size_t)tail);
    memcpy(v + n_bytes - tail, saved, (size_t)tail);
    cm_free_tmpbuff(cmop, &saved);
  }
  return v;
}

/* Grows one per-period vector from old horizon m to the deal's n, keeping its
   values; a missing vector is made zeroed. Used by the DEFINE vectors. */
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

/* ---------------------------------------------------------------- */
/* Vector sets of an MB                                               */
/* ---------------------------------------------------------------- */

namespace {
// How a present vector grows: plain keeps its cells; tail-keeping also keeps
// the last 16 cells at the end in a deal with values before its start.
enum class Grow { plain, tail };

// The vector length of a layout: standard or doubled.
int64_t layout_cells(int n, int x2) {
  return x2 ? 2 * cells(n) : cells(n);
}

// Makes or grows one slot from the deal's old size to its new size; nothing
// ever shrinks.
void grow_slot(CMO *cmop, double **loc_v, Grow kind, int x2 = 0) {
  const int o = cmop->cmo_init_max_cf_vectsize;
  const int n = cmop->cmo_max_cf_vectsize;
  const int64_t new_bytes = layout_cells(n, x2) * (int64_t)sizeof(double);
  if (!*loc_v) {
    *loc_v = (double *)orvelsys_sizemalloc_exact(new_bytes, &cmop->cmo_orvelsys, nullptr);
    return;
  }
  const int64_t old_bytes = o ? layout_cells(o, x2) * (int64_t)sizeof(double) : 0;
  if (old_bytes > new_bytes)
    return;
  if (kind == Grow::tail && cmop->cmo_deal_has_coll_neg_vect)
    *loc_v = (double *)cmo_realloc_vect_copy_tail(cmop, *loc_v, (long)old_bytes, (long)new_bytes,
                                                  CMO_NEG_PERIOD_TAIL * (long)sizeof(double));
  else
    *loc_v = (double *)orvelsys_realloc(*loc_v, old_bytes, new_bytes, &cmop->cmo_orvelsys, nullptr);
}

// The loss group, in the order it is made.
constexpr double *MB::*loss_vects[] = {
    &MB::mb_vlossprincipal,      &MB::mb_vrecovprincipal,
    &MB::mb_vlossinterest,       &MB::mb_vnsintshort,
    &MB::mb_vexcess_intloss,     &MB::mb_vdraws,
    &MB::mb_vperforming_bal,     &MB::mb_vdefaultamt,
    &MB::mb_vdeferint,           &MB::mb_vdefintbal,
    &MB::mb_vpikcurbal,          &MB::mb_vpikdefbal,
    &MB::mb_vpikcurpmt,          &MB::mb_vpikcuramt,
    &MB::mb_vintaccumtillpay,    &MB::mb_vunrealized_writedownaccum,
    &MB::mb_vimplied_writedown,  &MB::mb_vunfunded_balance,
    &MB::mb_vcds_notional_amort, &MB::mb_vcouponcapshort,
    &MB::mb_vpaybackcpcapshort,  &MB::mb_vrecov_pending,
};
static_assert(sizeof loss_vects / sizeof loss_vects[0] == 22);

// Result vector ids of the additional vectors: slot i is id 134 + i.
constexpr int ocmo_addlvect_ocmotv_list[MB_N_ADDL_VECTS] = {134, 135, 136, 137, 138, 139, 140, 141, 142, 143};

enum { MB_ALLOC_COMPLETE = 0, MB_ALLOC_POOL = 1, MB_ALLOC_GROUP = 2, MB_ALLOC_UTIL = 3, MB_ALLOC_FREQ_SM = 4 };
enum { ADDL_OWN = 0, ADDL_SHARED = 1, ADDL_DOUBLED = 4 };

// The deal's two size fields, put back when the guard goes, also on the
// error path.
struct SizeGuard {
  KeepValue<int> init_size;
  KeepValue<int> size;
  explicit SizeGuard(CMO *c) : init_size(c->cmo_init_max_cf_vectsize), size(c->cmo_max_cf_vectsize) {}
};

// The rate vectors that a complete record owns, made afresh.
void remake_rate_vects(CMO *cmop, MB *mbp) {
  for (double **v : {&mbp->mb_vlossrates, &mbp->mb_vseverity_rates, &mbp->mb_vpreprates}) {
    // Rate vectors of a record that did not make them belong to the assumptions.
    if (mbp->mb_made_by_cpymalloc_mbp)
      free_vect(cmop, v);
    *v = (double *)orvelsys_sizemalloc_exact(cells(cmop->cmo_max_cf_vectsize) * (int64_t)sizeof(double),
                                             &cmop->cmo_orvelsys, nullptr);
  }
  mbp->mb_made_by_cpymalloc_mbp = 1;
}

// The vectors of a collateral group record; a pool or complete record (all)
// gets every optional one. A present optional vector grows too, so that no
// vector of a record is shorter than its recorded size.
void group_vects(CMO *cmop, MB *mbp, const MB *ref, bool all) {
  const bool um = (cmop->cmo_deal_use_coll_feature & 0x80) != 0;
  auto opt = [&](double **v, bool cond, Grow kind) {
    if (all || cond || *v)
      grow_slot(cmop, v, kind);
  };
  grow_slot(cmop, &mbp->mb_vnetrates, Grow::plain);
  opt(&mbp->mb_vnetrates_um, um || ref->mb_vnetrates_um, Grow::plain);
  grow_slot(cmop, &mbp->mb_vservrates, Grow::plain);
  grow_slot(cmop, &mbp->mb_vnetmargin, Grow::plain);
  grow_slot(cmop, &mbp->mb_vschedprincipal, Grow::tail);
  opt(&mbp->mb_vballoon_as_prepay, cmop->cmo_coll_has_balloons, Grow::tail);
  for (double **v :
       {&mbp->mb_vprepaypenalty, &mbp->mb_vprepaypenalty_points, &mbp->mb_vservfeeamt, &mbp->mb_vtermin_proceeds})
    grow_slot(cmop, v, Grow::tail);
  opt(&mbp->mb_voptimalinterest, top_deal(cmop)->cmo_deal_need_optimal_int || ref->mb_voptimalinterest, Grow::tail);
  opt(&mbp->mb_voptimalinterest_um, um || ref->mb_voptimalinterest_um, Grow::tail);
  opt(&mbp->mb_vdays_accrued,
      cmop->cmo_coll_has_cmo || cmop->cmo_where_is_mommy || cmop->cmo_deal_need_mb_vdays_accrued, Grow::plain);
}

void core_vects(CMO *cmop, MB *mbp, int x2 = 0) {
  for (double **v : {&mbp->mb_vprincipal, &mbp->mb_vinterest, &mbp->mb_vcashflow, &mbp->mb_vbalance})
    grow_slot(cmop, v, Grow::tail, x2);
}

void shape(CMO *cmop, MB *mbp, const MB *ref, int type, bool from_template) {
  if (type < MB_ALLOC_COMPLETE || type > MB_ALLOC_FREQ_SM)
    cm_errdieno(cmop, "CMOMB_ALLOC:  CMOMB_ALLOC_# ?", type);
  if (!mbp->mb_workp)
    mbp->mb_workp = (MBWORK *)orvelsys_sizemalloc_exact(sizeof(MBWORK), &cmop->cmo_orvelsys, nullptr);
  mbp->mb_recalcflows = 1;
  // A copy is as long as its template.
  if (from_template)
    cmop->cmo_max_cf_vectsize = ref->mb_alloc_max_cf_vectsize;
  int n = cmop->cmo_max_cf_vectsize;
  const bool keeps_size = type == MB_ALLOC_POOL || type == MB_ALLOC_UTIL || type == MB_ALLOC_FREQ_SM;
  if (keeps_size && mbp->mb_alloc_max_cf_vectsize >= n) {
    // Long enough already: no vector is touched, missing ones come at its size.
    n = mbp->mb_alloc_max_cf_vectsize;
    cmop->cmo_max_cf_vectsize = n;
    cmop->cmo_init_max_cf_vectsize = n + 1;
  } else {
    // The size fields are 16 bits wide: a horizon they cannot hold would
    // leave the record's vectors longer than it says.
    if (n < 0 || n + 20 > INT16_MAX)
      cm_errdieno(cmop, "CMOMB_ALLOC:  max_cf_vectsize out of range", n);
    cmop->cmo_init_max_cf_vectsize = mbp->mb_alloc_max_cf_vectsize;
    mbp->mb_alloc_max_cf_vectsize = (short)n;
    mbp->mb_alloc_ncoups = (short)(n + 20);
  }
  // A complete record is re-shaped later as the pool record it is.
  mbp->mb_alloc_type = type == MB_ALLOC_COMPLETE ? MB_ALLOC_POOL : type;
  mbp->mb_ps_vpaydown_frac = nullptr;
  switch (type) {
    case MB_ALLOC_COMPLETE:
    case MB_ALLOC_POOL:
      if (type == MB_ALLOC_COMPLETE)
        remake_rate_vects(cmop, mbp);
      grow_slot(cmop, &mbp->mb_vindexrates, Grow::plain);
      grow_slot(cmop, &mbp->mb_vrecov_as_rpl, Grow::tail);
      group_vects(cmop, mbp, ref, true);
      cmomb_alloc_realloc_lossvects(cmop, mbp, 0);
      cmomb_alloc_addlvects(cmop, (MB *)ref, mbp, type == MB_ALLOC_POOL ? ADDL_SHARED : ADDL_OWN);
      core_vects(cmop, mbp);
      free_vect(cmop, &mbp->mb_vnotionalbal);
      break;
    case MB_ALLOC_GROUP:
      group_vects(cmop, mbp, ref, false);
      cmomb_alloc_realloc_lossvects(cmop, mbp, 0);
      cmomb_alloc_addlvects(cmop, (MB *)ref, mbp, ADDL_OWN);
      core_vects(cmop, mbp);
      grow_slot(cmop, &mbp->mb_vnotionalbal, Grow::tail);
      break;
    case MB_ALLOC_UTIL:
      core_vects(cmop, mbp);
      free_vect(cmop, &mbp->mb_vnotionalbal);
      grow_slot(cmop, &mbp->mb_vnotionalbal, Grow::tail);
      if (cmop->cmo_deal_with_losses || ref->mb_vunrealized_writedownaccum || mbp->mb_vunrealized_writedownaccum)
        grow_slot(cmop, &mbp->mb_vunrealized_writedownaccum, Grow::tail);
      grow_slot(cmop, &mbp->mb_vpikcurbal, Grow::tail);
      grow_slot(cmop, &mbp->mb_vpikdefbal, Grow::tail);
      if (cmop->cmo_deal_has_tranche_with_py_basis_bal || ref->mb_vunfunded_balance || mbp->mb_vunfunded_balance)
        grow_slot(cmop, &mbp->mb_vunfunded_balance, Grow::tail);
      break;
    case MB_ALLOC_FREQ_SM:
      for (double **v :
           {&mbp->mb_vschedprincipal, &mbp->mb_vballoon_as_prepay, &mbp->mb_vservfeeamt, &mbp->mb_voptimalinterest})
        grow_slot(cmop, v, Grow::tail, 1);
      cmomb_alloc_realloc_lossvects(cmop, mbp, 1);
      cmomb_alloc_addlvects(cmop, (MB *)ref, mbp, ADDL_DOUBLED);
      core_vects(cmop, mbp, 1);
      break;
  }
  if (type != MB_ALLOC_FREQ_SM)
    free_vect(cmop, (double **)&mbp->mb_vpayment_dates);
}
}  // namespace

MB *cmomb_alloc_realloc(CMO *cmop, MB *orig_mbp, int cmomb_alloc_type, int always_new_mb) {
  MB *mbp = orig_mbp;
  const bool made = !orig_mbp || always_new_mb;
  if (made)
    mbp = (MB *)orvelsys_sizemalloc_exact(sizeof(MB), &cmop->cmo_orvelsys, nullptr);
  const MB *ref = orig_mbp ? orig_mbp : mbp;
  int code;
  {
    SizeGuard sizes(cmop);
    code = CMO_SETUP_LONGJMP(cmop, [&] { shape(cmop, mbp, ref, cmomb_alloc_type, always_new_mb && orig_mbp); });
  }
  if (code) {
    if (made) {
      cmo_mb_free(cmop, mbp, 0);
      orvelsys_free(mbp, 0, &cmop->cmo_orvelsys, nullptr);
    }
    CMO_LONGJMP(cmop, code);
  }
  return mbp;
}

void cmomb_alloc_realloc_lossvects(CMO *cmop, MB *mbp, int x2) {
  for (double *MB::*v : loss_vects)
    grow_slot(cmop, &(mbp->*v), Grow::tail, x2 ? 1 : 0);
}

void cmomb_alloc_addlvects(CMO *cmop, MB *orig_mbp, MB *mbp, int mb_is_shared) {
  const MB *ref = orig_mbp ? orig_mbp : mbp;
  for (int i = 0; i < MB_N_ADDL_VECTS; i++) {
    const bool asked = cmop->cmo_dskio_make_vectors[ocmo_addlvect_ocmotv_list[i]] != 0;
    if (asked || (mb_is_shared && ref->mb_vaddl_vects[i])) {
      grow_slot(cmop, &mbp->mb_vaddl_vects[i], Grow::tail, mb_is_shared == ADDL_DOUBLED);
      mbp->mb_addl_vects_bitflag |= 1u << i;
      if (asked) {
        cmop->cmo_uses_mb_vaddl_vects = 1;
        if (mb_is_shared) {
          CMO *top = threads_active(cmop) ? cm_thread_get_thread_top_cmop(cmop) : cmop->cmo_where_is_matriarch;
          if (top)
            top->cmo_uses_mb_vaddl_vects = 1;
        }
      }
    } else if (!mb_is_shared) {
      free_vect(cmop, &mbp->mb_vaddl_vects[i]);
      mbp->mb_addl_vects_bitflag &= ~(1u << i);
    }
  }
}

void cm_alloc_free_mb_addlvects(CMO *cmop) {
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++)
    if (CMO__GROUP *grp = cmop->cmo_vgroupp[g])
      cmomb_alloc_addlvects(cmop, nullptr, &grp->group_mb, ADDL_OWN);
  SizeGuard sizes(cmop);
  const int code = CMO_SETUP_LONGJMP(cmop, [&] {
    MB *pool = cmop->cmo_pool_mbp;
    if (pool && pool->mb_alloc_max_cf_vectsize >= cmop->cmo_max_cf_vectsize) {
      cmop->cmo_max_cf_vectsize = pool->mb_alloc_max_cf_vectsize;
      cmop->cmo_init_max_cf_vectsize = cmop->cmo_max_cf_vectsize + 1;
    }
    if (pool)
      cmomb_alloc_addlvects(cmop, nullptr, pool, ADDL_SHARED);
    const bool active = threads_active(cmop);
    if (cmop->cmo_deal_with_pool_to_coll_shift) {
      MB *shifted = active ? cm_thread_get_shifted_pool_mbp(cmop) : cm_get_shifted_pool_mbp(cmop);
      cmomb_alloc_addlvects(cmop, nullptr, shifted, ADDL_SHARED);
    }
    if (cmop->cmo_freq_sm_pool_mbp)
      cmomb_alloc_addlvects(cmop, nullptr, cmop->cmo_freq_sm_pool_mbp, ADDL_DOUBLED);
    CMO *top = active ? cm_thread_get_thread_top_cmop(cmop) : nullptr;
    if (!active || !(cmop->cmo_uses_mb_vaddl_vects || (top && top->cmo_uses_mb_vaddl_vects)))
      return;
    // A worker's own records follow the deal's.
    MB *own_pool = cm_thread_get_pool_mbp(cmop);
    if (own_pool && own_pool != pool && pool)
      cmomb_alloc_addlvects(cmop, pool, own_pool, ADDL_SHARED);
    CMO *matriarch = top_deal(cmop);
    if (cmop->cmo_deal_with_pool_to_coll_shift && matriarch->cmo_shifted_pool_mbp) {
      MB *own = cm_thread_get_shifted_pool_mbp(cmop);
      if (own != matriarch->cmo_shifted_pool_mbp)
        cmomb_alloc_addlvects(cmop, matriarch->cmo_shifted_pool_mbp, own, ADDL_SHARED);
    }
    if (cmop->cmo_freq_sm_pool_mbp) {
      MB *own = cm_thread_get_freq_sm_pool_mbp(cmop);
      if (own != cmop->cmo_freq_sm_pool_mbp)
        cmomb_alloc_addlvects(cmop, cmop->cmo_freq_sm_pool_mbp, own, ADDL_DOUBLED);
    }
    cm_thread_free_v_stltsf_pool_mbps(cmop, nullptr);
  });
  if (code)
    CMO_LONGJMP(cmop, code);
}

void cmomb_alloc_free_optimalinterest_vects(CMO *cmop, int alloc_mode) {
  const bool um = (cmop->cmo_deal_use_coll_feature & 0x80) != 0;
  const int64_t bytes = cells(cmop->cmo_max_cf_vectsize) * (int64_t)sizeof(double);
  auto one = [&](MB *mbp) {
    if (!alloc_mode) {
      free_vect(cmop, &mbp->mb_voptimalinterest);
      free_vect(cmop, &mbp->mb_voptimalinterest_um);
      return;
    }
    // Present vectors keep their size.
    if (!mbp->mb_voptimalinterest)
      mbp->mb_voptimalinterest = (double *)orvelsys_sizemalloc_exact(bytes, &cmop->cmo_orvelsys, nullptr);
    if (um && !mbp->mb_voptimalinterest_um)
      mbp->mb_voptimalinterest_um = (double *)orvelsys_sizemalloc_exact(bytes, &cmop->cmo_orvelsys, nullptr);
  };
  if (MB *pool = threads_active(cmop) ? cm_thread_get_pool_mbp(cmop) : cmop->cmo_pool_mbp)
    one(pool);
  for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++)
    if (CMO__GROUP *grp = cmop->cmo_vgroupp[g])
      one(&grp->group_mb);
}

/* ---------------------------------------------------------------- */
/* Scratch and shared pool records, the bond record                   */
/* ---------------------------------------------------------------- */

namespace {
// The deal's n, put back when the guard goes.
struct NGuard {
  CMO *cmop;
  int n;
  explicit NGuard(CMO *c) : cmop(c), n(c->cmo_max_cf_vectsize) {}
  ~NGuard() { cmop->cmo_max_cf_vectsize = n; }
  NGuard(const NGuard &) = delete;
  NGuard &operator=(const NGuard &) = delete;
};

// Sized for the larger of the deal's and the top deal's horizon.
void widen_to_top(CMO *cmop) {
  CMO *top = cmop->cmo_where_is_matriarch;
  if (top && top->cmo_max_cf_vectsize > cmop->cmo_max_cf_vectsize)
    cmop->cmo_max_cf_vectsize = top->cmo_max_cf_vectsize;
}
}  // namespace

MB *cmo_temp_mb_alloc(CMO *cmop) {
  NGuard keep(cmop);
  cmop->cmo_max_cf_vectsize = std::max(cmop->cmo_max_cf_vectsize, MBSPOOL_LONG_MIN) + CMO_VECT_PAD;
  cmop->cmo_temp_mb_n_alloc_vect = (int)cells(cmop->cmo_max_cf_vectsize);
  MB *mbp = (MB *)orvelsys_sizemalloc_exact(sizeof(MB), &cmop->cmo_orvelsys, nullptr);
  const int code = CMO_SETUP_LONGJMP(cmop, [&] {
    cmbs__init(mbp);
    cmomb_alloc_realloc(cmop, mbp, MB_ALLOC_POOL, 0);
  });
  if (code) {
    cmo_mb_free(cmop, mbp, 0);
    orvelsys_free(mbp, 0, &cmop->cmo_orvelsys, nullptr);
    CMO_LONGJMP(cmop, code);
  }
  return mbp;
}

MB *cm_alloc_shifted_pool_mbp(CMO *cmop) {
  NGuard keep(cmop);
  widen_to_top(cmop);
  return cmomb_alloc_realloc(cmop, nullptr, MB_ALLOC_POOL, 0);
}

MB *cm_alloc_shifted_pool_mbp_new(CMO *cmop) {
  NGuard keep(cmop);
  widen_to_top(cmop);
  MB *pool = threads_active(cmop) ? cm_thread_get_pool_mbp(cmop) : cmop->cmo_pool_mbp;
  return cmomb_alloc_realloc(cmop, pool, MB_ALLOC_POOL, 1);
}

MB *cm_alloc_freq_sm_pool_mbp(CMO *cmop) {
  NGuard keep(cmop);
  widen_to_top(cmop);
  return cmomb_alloc_realloc(cmop, nullptr, MB_ALLOC_FREQ_SM, 0);
}

// A record of the deal family: the deal's copy of the top deal's, made on
// first use.
static MB *shared_record(CMO *cmop, MB *CMO::*member, MB *(*make)(CMO *)) {
  if (cmop->*member)
    return cmop->*member;
  CMO *top = top_deal(cmop);
  if (!(top->*member))
    top->*member = make(cmop);
  cmop->*member = top->*member;
  return cmop->*member;
}

MB *cm_get_shifted_pool_mbp(CMO *cmop) {
  return shared_record(cmop, &CMO::cmo_shifted_pool_mbp, cm_alloc_shifted_pool_mbp);
}

MB *cm_get_freq_sm_pool_mbp(CMO *cmop) {
  return shared_record(cmop, &CMO::cmo_freq_sm_pool_mbp, cm_alloc_freq_sm_pool_mbp);
}

MB *cm_get_stltsf_pool_mbp(CMO *cmop, int i_status) {
  CMO *top = top_deal(cmop);
  if (!top->cmo_stltsf_v_pool_mbps)
    top->cmo_stltsf_v_pool_mbps =
        (MB **)orvelsys_sizemalloc_exact(CMO_N_STLTSF_POOL_MBPS * (int64_t)sizeof(MB *), &top->cmo_orvelsys, nullptr);
  MB *&slot = top->cmo_stltsf_v_pool_mbps[i_status];
  if (!slot)
    slot = cm_alloc_shifted_pool_mbp_new(cmop);
  return slot;
}

BD *cmobd_alloc(CMO *cmop, BD *orig_bdp) {
  BD *bdp = orig_bdp ? orig_bdp : (BD *)orvelsys_sizemalloc_exact(sizeof(BD), &cmop->cmo_orvelsys, nullptr);
  const int code = CMO_SETUP_LONGJMP(cmop, [&] {
    // A given record's old vectors go first; the deal set-up passes none.
    cmobd_free(cmop, &bdp);
    const int64_t bytes = cells(cmop->cmo_max_cf_vectsize) * 8;
    static_assert(sizeof(double) == 8 && sizeof(JUL) == 8);
    for (void **v : cm_bd_owned_vects(bdp))
      *v = orvelsys_sizemalloc_exact(bytes, &cmop->cmo_orvelsys, nullptr);
  });
  if (code) {
    if (!orig_bdp) {
      cmobd_free(cmop, &bdp);
      orvelsys_free(bdp, 0, &cmop->cmo_orvelsys, nullptr);
    }
    CMO_LONGJMP(cmop, code);
  }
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
      KeepValue keep_size(cmop->cmo_max_cf_vectsize);
      if (pool->mb_alloc_max_cf_vectsize > cmop->cmo_max_cf_vectsize)
        cmop->cmo_max_cf_vectsize = pool->mb_alloc_max_cf_vectsize;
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

// Vectors made anew for the current horizon, zero-filled.
template <class T>
static void remake_vect(CMO *cmop, T **loc_v) {
  static_assert(sizeof(T) == sizeof(double));
  if (*loc_v)
    orvelsys_free(*loc_v, 0, &cmop->cmo_orvelsys, nullptr);
  *loc_v = (T *)orvelsys_sizemalloc_exact(cells(cmop->cmo_max_cf_vectsize) * (int64_t)sizeof(T), &cmop->cmo_orvelsys,
                                          nullptr);
}

void cm_alloc_collat_vects(CMO *cmop) {
  if (cmop->cmo_at_init_max_cf_vectsize) {
    if (cmop->cmo_init_max_cf_vectsize >= cmop->cmo_max_cf_vectsize)
      cmop->cmo_max_cf_vectsize = cmop->cmo_init_max_cf_vectsize + 1;
    cmop->cmo_at_init_max_cf_vectsize = 0;
  }
  if (!cmop->cmo_where_is_mommy)
    remake_vect(cmop, &cmop->cmo_util_vsurplus);
  if (cmop->cmo_deal_with_pool_to_coll_shift)
    remake_vect(cmop, &cmop->cmo_coll_paydate_to_determdate_cache);
  CMOTH_CTRL *ctrl = cmop->cmo_thread_ctrlp;
  const bool threads = ctrl && ctrl->cmoth_ctrl_active;
  if (cmop->cmo_init_max_cf_vectsize < cmop->cmo_max_cf_vectsize) {
    {
      // Worker threads may share these records.
      PoolLock lock(cmop);
      // A child deal without records of its own uses its family's.
      if (cmop->cmo_util_mbp)
        cmomb_alloc_realloc(cmop, cmop->cmo_util_mbp, 3, 0);
      if (cmop->cmo_pool_mbp)
        cmomb_alloc_realloc(cmop, cmop->cmo_pool_mbp, 1, 0);
      if (cmop->cmo_shifted_pool_mbp)
        cmomb_alloc_realloc(cmop, cmop->cmo_shifted_pool_mbp, 1, 0);
      if (cmop->cmo_freq_sm_pool_mbp)
        cmomb_alloc_realloc(cmop, cmop->cmo_freq_sm_pool_mbp, 4, 0);
      cm_free_cmo_stltsf_v_pool_mbps(cmop);
    }
    for (int g = 0; cmop->cmo_vgroupp && g <= cmop->cmo_max_groupno; g++)
      if (cmop->cmo_vgroupp[g])
        cm_setup_group(cmop, g);
    if (threads) {
      if (MB *m = cm_thread_get_util_mbp(cmop); m && m != cmop->cmo_util_mbp)
        cmomb_alloc_realloc(cmop, m, 3, 0);
      if (MB *m = cm_thread_get_pool_mbp(cmop); m && m != cmop->cmo_pool_mbp)
        cmomb_alloc_realloc(cmop, m, 1, 0);
      if (cmop->cmo_shifted_pool_mbp)
        if (MB *m = cm_thread_get_shifted_pool_mbp(cmop); m && m != cmop->cmo_shifted_pool_mbp)
          cmomb_alloc_realloc(cmop, m, 1, 0);
      if (cmop->cmo_freq_sm_pool_mbp)
        if (MB *m = cm_thread_get_freq_sm_pool_mbp(cmop); m && m != cmop->cmo_freq_sm_pool_mbp)
          cmomb_alloc_realloc(cmop, m, 4, 0);
      cm_thread_free_v_stltsf_pool_mbps(cmop, nullptr);
    }
    if (cmop->cmo_tmp_pool_mb_vpreprates)
      grow_slot(cmop, &cmop->cmo_tmp_pool_mb_vpreprates, Grow::tail);
  }
  remake_vect(cmop, &cmop->cmo_coll_paydates);
  cmo_imalloc_realloc_addl_vects(cmop);
  MB *pool = cmop->cmo_pool_mbp;
  if (!cmop->cmo_where_is_mommy && cmop->cmo_child_deal_with_losses && !cmop->cmo_deal_with_losses && pool &&
      !pool->mb_vlossprincipal) {
    cmomb_alloc_realloc_lossvects(cmop, pool, 0);
    if (threads && ctrl->cmoth_ctrl_active == 1)
      if (MB *m = cm_thread_get_pool_mbp(cmop); m && m != pool && !m->mb_vlossprincipal)
        cmomb_alloc_realloc_lossvects(cmop, m, 0);
  }
  cmop->cmo_init_max_cf_vectsize = cmop->cmo_max_cf_vectsize;
}

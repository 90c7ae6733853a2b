// Freezing a deal's run-time state into a snapshot and thawing it back: the
// class present values, holdbacks, period mode and what-if triggers run a
// deal forward and then put it back where it was.
#include <algorithm>
#include <cstring>

#include "deal/cmofree_int.h"
#include "deal/cmostate.h"
#include "deal/cmoutil.h"
#include "sys/datecalc.h"

namespace {

/* The run-time members of a record: one range of it, copied in one piece. */
struct Image {
  size_t off, len;
  void out(char *dst, const void *rec) const { memcpy(dst, (const char *)rec + off, len); }
  void in(void *rec, const char *src) const { memcpy((char *)rec + off, src, len); }
};

#define IMAGE_THROUGH(T, first, last)                                                         \
  Image {                                                                                     \
    offsetof(T, first), offsetof(T, last) + sizeof(((T *)nullptr)->last) - offsetof(T, first) \
  }
#define IMAGE_BEFORE(T, first, marker)                           \
  Image {                                                        \
    offsetof(T, first), offsetof(T, marker) - offsetof(T, first) \
  }

constexpr Image tranche_image = IMAGE_THROUGH(TRANCHE, t_bal, t_collat_has_paid_down);
constexpr Image block_image = IMAGE_THROUGH(PAYBLOCK, pb_bal, pb_support_bitflag);
constexpr Image class_image = IMAGE_BEFORE(CLASS, class_support_startpct, END_class_VOLATILE);
constexpr Image group_image = IMAGE_THROUGH(CMO__GROUP, group_delinq_accum, group_delinq_on_default_used);
constexpr Image bucket_image = IMAGE_BEFORE(CRED_CLAIM_BUCKET, cbt_deferclaim_old, END_cbt_VOLATILE);
constexpr Image index_image = IMAGE_THROUGH(CMINDEX, cmi_referenced, cmi_last_filled_vindex_cell);
constexpr Image fcast_image = IMAGE_THROUGH(CMIFCAST, cmif_last_filled_vindexfcast_cell, cmif_index_dfcast);
constexpr Image deal_image = IMAGE_THROUGH(CMO, cmo_curper, cmo_n_cred_claim_buckets);

// Loan-status slots of a group and the XRS table a status may carry.
constexpr int kLoanstatSlots = GROUP_N_LOANSTAT_MONTHS;
constexpr int kXrsSlots = LOANSTAT_N_STATUS;
constexpr size_t kXrsTableBytes = kXrsSlots * sizeof(double *) + kXrsSlots * OCMO_MAX_GROUP_XRS * sizeof(double);
constexpr size_t kSlotBytes = sizeof(LOANSTAT) + kXrsTableBytes;
// A group's entry: its image, then room for every status slot filled.
size_t group_entry_bytes() {
  return group_image.len + kLoanstatSlots * kSlotBytes;
}

template <class T>
T *alloc_n(CMO *cmop, int64_t n) {
  return orvelsys_alloc_n<T>(std::max<int64_t>(n, 1), sys_of(cmop));
}

bool xrs_mode(const CMO *cmop) {
  return (cmop->cmo_xrs_status & 1) && (cmop->cmo_xrs_status & 8);
}

CMO *child_of_pool(const POOL_INFO *pip) {
  if (!pip->pi_endpad || pip->pi_endpad == (const void *)pip->pi_pnum)
    return nullptr;
  return (CMO *)pip->pi_endpad;
}

int count_optredeems(const CMO *cmop) {
  int n = 0;
  for (const OPTREDEEM *o = cmop->cmo_cmoptredeems ? &cmop->cmo_cmoptredeems->cmoptr_optredeem : nullptr; o;
       o = o->optr_next)
    n++;
  return n;
}

int count_hlegs(const CMO *cmop) {
  int n = 0;
  for (const HEDGE *h = cmop->cmo_hedge_list; h; h = h->hedge_next)
    for (const HEDGELEG *l = h->hedge_leg_list; l; l = l->hleg_next)
      n++;
  return n;
}

int count_expenses(const CMO *cmop) {
  int n = 0;
  for (const EXPENSE *e = cmop->cmo_expense_list; e; e = e->exp_next)
    n++;
  return n;
}

template <class F>
void for_each_shfdelay(CMO *cmop, F &&f) {
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next) {
    if (!b->pb_vshortfall_delay)
      continue;
    for (int k = 0; k < PB_N_SHORTFALL_KINDS; k++) {
      PB_SHORTFALL_DELAY *d = b->pb_vshortfall_delay[k];
      if (d && d->pbshfdelay_v)
        f(d);
    }
  }
}

int count_shfdelay_cells(CMO *cmop) {
  int n = 0;
  for_each_shfdelay(cmop, [&](PB_SHORTFALL_DELAY *d) { n += d->pbshfdelay_n + 12; });
  return n;
}

CMINDEX *index_of(CMO *cmop, int i) {
  if (!cmop->cmo_vindex_info || i < 0 || i > cmop->cmo_max_n_index_info)
    return cm_index_errdieno(cmop, i);
  return cmop->cmo_vindex_info[i];
}

bool deal_references_indexes(CMO *cmop) {
  if (!cmop->cmo_vindex_info)
    return false;
  for (int i = 0; i <= cmop->cmo_max_n_index_info; i++)
    if (cmop->cmo_vindex_info[i] && cmop->cmo_vindex_info[i]->cmi_referenced)
      return true;
  return false;
}

int count_index_bytes(CMO *cmop) {
  size_t n = 0;
  for (int i = 0; i <= cmop->cmo_max_n_index_info; i++) {
    const CMINDEX *x = cmop->cmo_vindex_info[i];
    if (!x)
      continue;
    n += index_image.len;
    for (const CMIFCAST *f = x->cmi_cmifcastp; f; f = f->cmif_next)
      n += fcast_image.len;
  }
  return (int)n;
}

int count_claim_buckets(const CMO *cmop) {
  int n = 0;
  for (int c = 0; c < cmop->cmo_n_credits && cmop->cmo_credit_list; c++) {
    const CREDIT *cr = cmop->cmo_credit_list[c];
    if (!cr)
      break;
    for (const CRED_CLAIM_BUCKET *b = cr->cred_claim_bucket_list; b; b = b->cbt_next)
      n++;
  }
  return n;
}

CMO__GROUP *group_or_die(CMO *cmop, int g) {
  if (!cmop->cmo_vgroupp || g < 0 || g > cmop->cmo_max_groupno || !cmop->cmo_vgroupp[g])
    return cm_group_errdieno(cmop, g);
  return cmop->cmo_vgroupp[g];
}

double bondvalue_of(CMO *cmop) {
  CMO__GROUP *g0 = group_or_die(cmop, 0);
  if (!g0 || !g0->group_vbondvals || cmop->cmo_collatper < 0 ||
      cmop->cmo_collatper >= cmop->cmo_max_cf_vectsize + CMO_VECT_PAD)
    return 0;
  return g0->group_vbondvals[cmop->cmo_collatper];
}

}  // namespace

/* ---- trigger part ---- */

// The part ends with a record whose count is -1, so that it can be released
// without the deal that made it.
CMOSTATE_TRIGGER *cmcpy_malloc_cmostate_trigger(CMO *cmop) {
  if (!cmop || !cmop->cmo_trigger_list)
    return nullptr;
  int n = 0;
  for (const TRIGGER_INFO *t = cmop->cmo_trigger_list; t; t = t->trig_next)
    n++;
  CMOSTATE_TRIGGER *v = alloc_n<CMOSTATE_TRIGGER>(cmop, n + 1);
  int i = 0;
  for (const TRIGGER_INFO *t = cmop->cmo_trigger_list; t; t = t->trig_next, i++) {
    int k = 0;
    for (const TRIGMISCVAL *m = t->trig_miscval_list; m; m = m->trigmisc_next)
      k++;
    v[i].trig_n_miscvals = k;
    if (k > 0) {
      v[i].trig_miscval_v_curval = alloc_n<double>(cmop, k);
      v[i].trig_miscval_v_collatper_trigval = alloc_n<double>(cmop, k);
    }
  }
  v[n].trig_n_miscvals = -1;
  return v;
}

void cmcpy_free_cmostate_trigger(CMO *cmop, CMOSTATE_TRIGGER **loc_cs_trigp) {
  if (!loc_cs_trigp || !*loc_cs_trigp)
    return;
  for (CMOSTATE_TRIGGER *r = *loc_cs_trigp; r->trig_n_miscvals >= 0; r++) {
    free_ptr(cmop, &r->trig_miscval_v_curval);
    free_ptr(cmop, &r->trig_miscval_v_collatper_trigval);
  }
  free_ptr(cmop, loc_cs_trigp);
}

static int trigger_collatper(const CMO *cmop, int trig_curper) {
  return trig_curper - cmop->cmo_startper + 1;
}

void cmcpy_freeze_cmostate_trigger(CMO *cmop, CMOSTATE_TRIGGER *cs) {
  if (!cs || !cmop || !cmop->cmo_trigger_list)
    return;
  CMOSTATE_TRIGGER *r = cs;
  for (TRIGGER_INFO *t = cmop->cmo_trigger_list; t && r->trig_n_miscvals >= 0; t = t->trig_next, r++) {
    r->trig_curper = t->trig_curper;
    r->trig_effective_flag = t->trig_effective_flag;
    r->trig_testval_curval = t->trig_testval.trigv_curval;
    r->trig_targetval_curval = t->trig_targetval.trigv_curval;
    r->trig_trigval_curval = t->trig_trigval.trigv_curval;
    const int cp = trigger_collatper(cmop, t->trig_curper);
    if (t->trig_vtrigval && cp >= 0)
      r->trig_collatper_trigval = t->trig_vtrigval[cp];
    int j = 0;
    for (TRIGMISCVAL *m = t->trig_miscval_list; m && j < r->trig_n_miscvals; m = m->trigmisc_next, j++) {
      r->trig_miscval_v_curval[j] = m->trigmisc_val.trigv_curval;
      // Misc-value vectors keep 36 cells ahead of collateral period 0.
      if (m->trigmisc_vmiscval && cp >= 0)
        r->trig_miscval_v_collatper_trigval[j] = m->trigmisc_vmiscval[cp + 36];
    }
  }
}

void cmcpy_thaw_cmostate_trigger(CMO *cmop, CMOSTATE_TRIGGER *cs) {
  if (!cs || !cmop || !cmop->cmo_trigger_list)
    return;
  const CMOSTATE_TRIGGER *r = cs;
  for (TRIGGER_INFO *t = cmop->cmo_trigger_list; t && r->trig_n_miscvals >= 0; t = t->trig_next, r++) {
    t->trig_curper = r->trig_curper;
    t->trig_effective_flag = r->trig_effective_flag;
    t->trig_testval.trigv_curval = r->trig_testval_curval;
    t->trig_targetval.trigv_curval = r->trig_targetval_curval;
    t->trig_trigval.trigv_curval = r->trig_trigval_curval;
    const int cp = trigger_collatper(cmop, t->trig_curper);
    if (t->trig_vtrigval && cp >= 0)
      t->trig_vtrigval[cp] = r->trig_collatper_trigval;
    int j = 0;
    for (TRIGMISCVAL *m = t->trig_miscval_list; m && j < r->trig_n_miscvals; m = m->trigmisc_next, j++) {
      m->trigmisc_val.trigv_curval = r->trig_miscval_v_curval[j];
      if (m->trigmisc_vmiscval && cp >= 0)
        m->trigmisc_vmiscval[cp + 36] = r->trig_miscval_v_collatper_trigval[j];
    }
  }
}

/* ---- pools section ---- */

void cmcpy_malloc_cmostate_pools(CMO *cmop, CMOSTATE *s, int npools) {
  int cap = cmop->cmo_npools + cmop->cmo_addl_npools;
  if (cap < npools)
    cap = npools + 100;
  cap = std::max(cap, s->cmostate_allocsize_pools);
  CMOSTATE_POOL *pools = alloc_n<CMOSTATE_POOL>(cmop, cap + 1);
  if (s->cmostate_pools)
    memcpy(pools, s->cmostate_pools, (size_t)s->cmostate_allocsize_pools * sizeof *pools);
  free_ptr(cmop, &s->cmostate_pools);
  s->cmostate_pools = pools;
  if (cmop->cmo_coll_has_cmo || s->cmostate_daughter_cmostates) {
    CMOSTATE **d = alloc_n<CMOSTATE *>(cmop, cap + 1);
    if (s->cmostate_daughter_cmostates)
      memcpy(d, s->cmostate_daughter_cmostates, (size_t)s->cmostate_allocsize_pools * sizeof *d);
    free_ptr(cmop, &s->cmostate_daughter_cmostates);
    s->cmostate_daughter_cmostates = d;
  }
  s->cmostate_allocsize_pools = cap;
}

/* ---- releasing ---- */

// Every entry is released, not only those the frozen deal counted: a pool
// list that grew past the count since has copies there too.
static void free_pools_section(CMO *cmop, CMOSTATE *s) {
  if (s->cmostate_pools)
    for (int i = 0; i < s->cmostate_allocsize_pools; i++)
      cmombwork_free(cmop, &s->cmostate_pools[i].cmostate_pool_workp);
  free_ptr(cmop, &s->cmostate_pools);
  if (s->cmostate_daughter_cmostates) {
    for (int i = 0; i <= s->cmostate_allocsize_pools; i++)
      cmcpy_free_mod(cmop, &s->cmostate_daughter_cmostates[i], 1);
    free_ptr(cmop, &s->cmostate_daughter_cmostates);
  }
  s->cmostate_allocsize_pools = 0;
}

void cmcpy_free_mod(CMO *cmop, CMOSTATE **loc_cmostatep, int need_free_struct) {
  if (!loc_cmostatep || !*loc_cmostatep)
    return;
  CMOSTATE *s = *loc_cmostatep;
  free_ptr(cmop, &s->cmostate_tranches);
  free_ptr(cmop, &s->cmostate_blocks);
  free_ptr(cmop, &s->cmostate_classes);
  free_ptr(cmop, &s->cmostate_groups);
  free_ptr(cmop, &s->cmostate_symvar_vals);
  free_ptr(cmop, &s->cmostate_optredeems);
  for (AGG_UNION *&a : s->cmostate_aggunions_list)
    free_ptr(cmop, &a);
  free_pools_section(cmop, s);
  s->cmostate_allocsize_pools = 0;
  free_ptr(cmop, &s->cmostate_schedules);
  free_ptr(cmop, &s->cmostate_indexes);
  free_ptr(cmop, &s->cmostate_credit_curvals);
  free_ptr(cmop, &s->cmostate_cred_claim_buckets);
  free_ptr(cmop, &s->cmostate_deal);
  free_ptr(cmop, &s->cmostate_hlegs);
  free_ptr(cmop, &s->cmostate_expenses);
  free_ptr(cmop, &s->cmostate_pbshfdelays);
  cmcpy_free_cmostate_trigger(cmop, &s->cmostate_triggers);
  if (need_free_struct)
    free_ptr(cmop, loc_cmostatep);
  else
    memset((void *)s, 0, sizeof *s);
}

/* ---- making ---- */

static void make_sections(CMO *cmop, CMOSTATE *s) {
  s->cmostate_n_tranches = std::max(cmop->cmo_ntranches, 0);
  s->cmostate_tranches = alloc_n<char>(cmop, (int64_t)s->cmostate_n_tranches * tranche_image.len);
  s->cmostate_n_blocks = std::max(cmop->cmo_nblocks, 0);
  s->cmostate_blocks = alloc_n<char>(cmop, (int64_t)s->cmostate_n_blocks * block_image.len);
  if (cmop->cmo_nclasses > 0) {
    s->cmostate_n_classes = cmop->cmo_nclasses;
    s->cmostate_classes = alloc_n<char>(cmop, (int64_t)s->cmostate_n_classes * class_image.len);
  }
  s->cmostate_n_groups = cmop->cmo_vgroupp ? cmop->cmo_max_groupno + 1 : 0;
  s->cmostate_n_group_bytes = (int64_t)s->cmostate_n_groups * group_entry_bytes();
  s->cmostate_groups = alloc_n<char>(cmop, s->cmostate_n_group_bytes);
  if (cmop->cmo_n_symvars > 0) {
    s->cmostate_n_symvars = cmop->cmo_n_symvars;
    s->cmostate_symvar_vals = alloc_n<double>(cmop, s->cmostate_n_symvars);
  }
  if (const int n = count_optredeems(cmop); n > 0) {
    s->cmostate_n_optredeems = n;
    s->cmostate_optredeems = alloc_n<OPTR_STATUS>(cmop, n);
  }
  free_pools_section(cmop, s);
  cmcpy_malloc_cmostate_pools(cmop, s, cmop->cmo_npools + cmop->cmo_addl_npools);
  s->cmostate_deal = alloc_n<char>(cmop, deal_image.len);
  for (int i = 0; i < CMO_N_AGGUNION_KINDS; i++)
    if (cmop->cmo_n_aggunions[i] > 0) {
      s->cmostate_n_aggunions[i] = cmop->cmo_n_aggunions[i];
      s->cmostate_aggunions_list[i] = alloc_n<AGG_UNION>(cmop, cmop->cmo_n_aggunions[i]);
    }
  if (deal_references_indexes(cmop)) {
    s->cmostate_n_index_bytes = count_index_bytes(cmop);
    s->cmostate_indexes = alloc_n<char>(cmop, s->cmostate_n_index_bytes);
  }
  if (cmop->cmo_n_credits > 0) {
    s->cmostate_n_credit_vals = 2 * cmop->cmo_n_credits;
    s->cmostate_credit_curvals = alloc_n<double>(cmop, s->cmostate_n_credit_vals);
  }
  if (const int n = count_hlegs(cmop); n > 0) {
    s->cmostate_n_hlegs = n;
    s->cmostate_hlegs = alloc_n<CMOSTATE_HLEG>(cmop, n);
  }
  if (!s->cmostate_triggers)
    s->cmostate_triggers = cmcpy_malloc_cmostate_trigger(cmop);
  if (cmop->cmo_expense_list) {
    s->cmostate_n_expenses = count_expenses(cmop);
    s->cmostate_expenses = alloc_n<CMOSTATE_EXPENSE>(cmop, s->cmostate_n_expenses);
  }
  if (const int n = count_claim_buckets(cmop); n > 0) {
    s->cmostate_n_claim_buckets = n;
    s->cmostate_cred_claim_buckets = alloc_n<char>(cmop, (int64_t)n * bucket_image.len);
  }
  if (const int n = count_shfdelay_cells(cmop); n > 0) {
    s->cmostate_n_pbshfdelays = n;
    s->cmostate_pbshfdelays = alloc_n<double>(cmop, n);
  }
}

CMOSTATE *cmcpy_malloc_mod(CMO *cmop, CMOSTATE *cmostatep) {
  const bool made_here = !cmostatep;
  if (made_here) {
    cmostatep = alloc_n<CMOSTATE>(cmop, 1);
  } else {
    // Sections a caller did not release first would be lost: they go now,
    // all but the trigger part, which stays.
    CMOSTATE_TRIGGER *kept = cmostatep->cmostate_triggers;
    cmostatep->cmostate_triggers = nullptr;
    cmcpy_free_mod(cmop, &cmostatep, 0);
    cmostatep->cmostate_triggers = kept;
  }
  // Any error leaves nothing half made behind: the sections go, and the
  // record too when this call made it.
  struct Guard {
    CMO *cmop;
    CMOSTATE *s;
    bool made_here;
    ~Guard() {
      if (s)
        cmcpy_free_mod(cmop, &s, made_here ? 1 : 0);
    }
  } guard{cmop, cmostatep, made_here};
  make_sections(cmop, cmostatep);
  cmcpy_freeze(cmop, cmostatep);
  guard.s = nullptr;
  return cmostatep;
}

/* ---- freezing ---- */

static void freeze_groups(CMO *cmop, CMOSTATE *s) {
  const bool xrs = xrs_mode(cmop);
  for (int g = 0; g < s->cmostate_n_groups && g <= cmop->cmo_max_groupno; g++) {
    CMO__GROUP *gp = group_or_die(cmop, g);
    if (!gp)
      continue;
    char *p = s->cmostate_groups + (size_t)g * group_entry_bytes();
    group_image.out(p, gp);
    p += group_image.len;
    const int nx = std::clamp(gp->group_n_xrs, 0, OCMO_MAX_GROUP_XRS);
    for (int k = 0; k < kLoanstatSlots; k++, p += kSlotBytes) {
      const LOANSTAT *ls = gp->group_loanstat_list[k];
      if (!ls)
        continue;
      memcpy(p, ls, sizeof *ls);
      double *const *tbl = cm_loanstat_xrs_table(ls);
      if (!xrs || !tbl)
        continue;
      char *q = p + sizeof(LOANSTAT);
      memcpy(q, tbl, kXrsSlots * sizeof(double *));
      auto *vals = (double *)(q + kXrsSlots * sizeof(double *));
      for (int j = 0; j < kXrsSlots; j++)
        if (tbl[j])
          memcpy(vals + (size_t)j * OCMO_MAX_GROUP_XRS, tbl[j], (size_t)nx * sizeof(double));
    }
  }
}

static void freeze_pools(CMO *cmop, CMOSTATE *s) {
  int i = 0;
  for (POOL_INFO *pip = cmop->cmo_mpip; pip; pip = pip->pi_next, i++) {
    if (i >= s->cmostate_allocsize_pools)
      cmcpy_malloc_cmostate_pools(cmop, s, i + 1);
    CMOSTATE_POOL &e = s->cmostate_pools[i];
    e.cmostate_pool_curbal = pip->pi_curbal;
    cmombwork_free(cmop, &e.cmostate_pool_workp);
    if (pip->pi_workp)
      e.cmostate_pool_workp = cmo_cpymalloc_mbworkp(cmop, nullptr, pip->pi_workp, 0);
    CMO *kid = child_of_pool(pip);
    if (s->cmostate_daughter_cmostates && kid) {
      if (!s->cmostate_daughter_cmostates[i])
        s->cmostate_daughter_cmostates[i] = cmcpy_malloc_mod(kid, nullptr);
      else
        cmcpy_freeze(kid, s->cmostate_daughter_cmostates[i]);
    }
  }
}

static void freeze_indexes(CMO *cmop, CMOSTATE *s) {
  if (!s->cmostate_indexes)
    return;
  char *p = s->cmostate_indexes, *end = p + s->cmostate_n_index_bytes;
  for (int i = 0; i <= cmop->cmo_max_n_index_info; i++) {
    CMINDEX *x = index_of(cmop, i);
    if (!x || !x->cmi_referenced)
      continue;
    if (p + index_image.len > end)
      return;
    index_image.out(p, x);
    p += index_image.len;
    for (CMIFCAST *f = x->cmi_cmifcastp; f && p + fcast_image.len <= end; f = f->cmif_next, p += fcast_image.len)
      fcast_image.out(p, f);
  }
}

template <class F>
static void for_each_bucket(CMO *cmop, int limit, F &&f) {
  int n = 0;
  for (int c = 0; c < cmop->cmo_n_credits && cmop->cmo_credit_list; c++) {
    CREDIT *cr = cmop->cmo_credit_list[c];
    if (!cr)
      return;
    for (CRED_CLAIM_BUCKET *b = cr->cred_claim_bucket_list; b && n < limit; b = b->cbt_next, n++)
      f(b, n);
  }
}

static void freeze_credits(CMO *cmop, CMOSTATE *s) {
  if (cmop->cmo_n_credits > 0 && s->cmostate_credit_curvals) {
    const int n = std::min(cmop->cmo_n_credits, s->cmostate_n_credit_vals / 2);
    double *p = s->cmostate_credit_curvals;
    if (cmop->cmo_credit_curbals) {
      memcpy(p, cmop->cmo_credit_curbals, (size_t)n * sizeof(double));
      p += n;
    }
    if (cmop->cmo_credit_accums)
      memcpy(p, cmop->cmo_credit_accums, (size_t)n * sizeof(double));
  }
  if (cmop->cmo_n_cred_claim_buckets > 0 && s->cmostate_cred_claim_buckets)
    for_each_bucket(cmop, s->cmostate_n_claim_buckets, [&](CRED_CLAIM_BUCKET *b, int n) {
      bucket_image.out(s->cmostate_cred_claim_buckets + (size_t)n * bucket_image.len, b);
    });
}

void cmcpy_freeze(CMO *cmop, CMOSTATE *s) {
  if (!cmop || !s) {
    cm_errdie(cmop, 0, nullptr, "CMCPY_FREEZE needs malloc'ed states", "", "");
    return;
  }
  int i = 0;
  for (TRANCHE *t = cmop->cmo_tranches; t && i < s->cmostate_n_tranches; t = t->t_next, i++)
    tranche_image.out(s->cmostate_tranches + (size_t)i * tranche_image.len, t);
  i = 0;
  for (PAYBLOCK *b = cmop->cmo_blocks; b && i < s->cmostate_n_blocks; b = b->pb_next, i++)
    block_image.out(s->cmostate_blocks + (size_t)i * block_image.len, b);
  i = 0;
  for (CLASS *c = cmop->cmo_classes; c && i < s->cmostate_n_classes; c = c->class_next, i++)
    class_image.out(s->cmostate_classes + (size_t)i * class_image.len, c);
  freeze_groups(cmop, s);
  for (i = 0; i < s->cmostate_n_symvars && i < cmop->cmo_n_symvars; i++)
    s->cmostate_symvar_vals[i] = cmop->cmo_symvar_list[i] ? cmop->cmo_symvar_list[i]->symvar_val : 0;
  i = 0;
  for (OPTREDEEM *o = cmop->cmo_cmoptredeems ? &cmop->cmo_cmoptredeems->cmoptr_optredeem : nullptr;
       o && i < s->cmostate_n_optredeems; o = o->optr_next, i++)
    s->cmostate_optredeems[i] = o->optr_status;
  for (int k = 0; k < CMO_N_AGGUNION_KINDS; k++) {
    i = 0;
    for (AGG_UNION *a = cmop->cmo_aggunions_list[k]; a && i < s->cmostate_n_aggunions[k]; a = a->aggun_next, i++)
      s->cmostate_aggunions_list[k][i] = *a;
  }
  freeze_pools(cmop, s);
  freeze_indexes(cmop, s);
  freeze_credits(cmop, s);
  deal_image.out(s->cmostate_deal, cmop);
  s->cmostate_bondvalue = bondvalue_of(cmop);
  i = 0;
  for (HEDGE *h = cmop->cmo_hedge_list; h; h = h->hedge_next)
    for (HEDGELEG *l = h->hedge_leg_list; l && i < s->cmostate_n_hlegs; l = l->hleg_next, i++)
      s->cmostate_hlegs[i] = {l->hleg_optpmt_calculated, l->hleg_amt_unpaid};
  cmcpy_freeze_cmostate_trigger(cmop, s->cmostate_triggers);
  i = 0;
  for (EXPENSE *e = cmop->cmo_expense_list; e && i < s->cmostate_n_expenses; e = e->exp_next, i++)
    s->cmostate_expenses[i] = {e->exp_curdue_amt, e->exp_curpaid_amt, e->exp_unpaid_amt};
  if (s->cmostate_pbshfdelays) {
    int at = 0;
    for_each_shfdelay(cmop, [&](PB_SHORTFALL_DELAY *d) {
      const int n = d->pbshfdelay_n + 12;
      if (at + n > s->cmostate_n_pbshfdelays)
        return;
      memcpy(s->cmostate_pbshfdelays + at, d->pbshfdelay_v, (size_t)n * sizeof(double));
      at += n;
    });
  }
}

/* ---- thawing ---- */

// Stages added for months after the restored pay date go; the first stage
// of a list always stays.
static void cut_later_stages(CMO *cmop, PAYBLOCK *b) {
  const int i = cmop->cmo_dskio_ith_scenario;
  if (!b->pb_v_scen_stages || i < 0 || i >= b->pb_n_scen_stages || !b->pb_v_scen_stages[i])
    return;
  PAYBLOCK_STAGE *prev = b->pb_v_scen_stages[i];
  for (PAYBLOCK_STAGE *st = prev->pbs_next; st; prev = st, st = st->pbs_next) {
    if (modiff_yyyymmdd(st->pbs_stage_start_date, cmop->cmo_cur_paydate) <= 0)
      continue;
    bool current_cut = false;
    for (PAYBLOCK_STAGE *c = st; c; c = c->pbs_next)
      current_cut |= c == b->pb_cur_stagep;
    prev->pbs_next = nullptr;
    cmo_free_stages_list(cmop, st);
    // The stage in force must not be one just freed.
    if (current_cut)
      cmo_set_current_stagep(cmop, b, cmop->cmo_cur_paydate, 1);
    return;
  }
}

static void thaw_groups(CMO *cmop, CMOSTATE *s) {
  const bool xrs = xrs_mode(cmop);
  for (int g = 0; g < s->cmostate_n_groups && g <= cmop->cmo_max_groupno; g++) {
    CMO__GROUP *gp = group_or_die(cmop, g);
    if (!gp)
      continue;
    for (LOANSTAT *&ls : gp->group_loanstat_list)
      cm_free_loanstatp(cmop, &ls);
    const char *p = s->cmostate_groups + (size_t)g * group_entry_bytes();
    group_image.in(gp, p);
    p += group_image.len;
    const int nx = std::clamp(gp->group_n_xrs, 0, OCMO_MAX_GROUP_XRS);
    for (int k = 0; k < kLoanstatSlots; k++, p += kSlotBytes) {
      if (!gp->group_loanstat_list[k])
        continue;
      auto *ls = gp->group_loanstat_list[k] = alloc_n<LOANSTAT>(cmop, 1);
      memcpy(ls, p, sizeof *ls);
      // The extension list went with the record it belonged to.
      cm_loanstat_set_xlist(ls, nullptr);
      const bool had_table = cm_loanstat_xrs_table(ls) != nullptr;
      cm_loanstat_set_xrs_table(ls, nullptr);
      if (!xrs || !had_table)
        continue;
      const char *q = p + sizeof(LOANSTAT);
      auto *const *frozen_tbl = (double *const *)q;
      const auto *vals = (const double *)(q + kXrsSlots * sizeof(double *));
      auto **tbl = alloc_n<double *>(cmop, kXrsSlots);
      cm_loanstat_set_xrs_table(ls, tbl);
      for (int j = 0; j < kXrsSlots; j++)
        if (frozen_tbl[j]) {
          tbl[j] = alloc_n<double>(cmop, gp->group_n_xrs + 2);
          memcpy(tbl[j], vals + (size_t)j * OCMO_MAX_GROUP_XRS, (size_t)nx * sizeof(double));
        }
    }
  }
}

static void thaw_pools(CMO *cmop, CMOSTATE *s) {
  int i = 0;
  for (POOL_INFO *pip = cmop->cmo_mpip; pip && i < s->cmostate_allocsize_pools; pip = pip->pi_next, i++) {
    const CMOSTATE_POOL &e = s->cmostate_pools[i];
    pip->pi_curbal = e.cmostate_pool_curbal;
    if (e.cmostate_pool_workp)
      pip->pi_workp = cmo_cpymalloc_mbworkp(cmop, pip->pi_workp, e.cmostate_pool_workp, 0);
    CMO *kid = child_of_pool(pip);
    if (s->cmostate_daughter_cmostates && kid)
      cmcpy_thaw(kid, s->cmostate_daughter_cmostates[i]);
  }
}

static void thaw_indexes(CMO *cmop, CMOSTATE *s) {
  if (!s->cmostate_indexes)
    return;
  const char *p = s->cmostate_indexes, *end = p + s->cmostate_n_index_bytes;
  for (int i = 0; i <= cmop->cmo_max_n_index_info; i++) {
    CMINDEX *x = index_of(cmop, i);
    if (!x || !x->cmi_referenced)
      continue;
    if (p + index_image.len > end)
      return;
    index_image.in(x, p);
    p += index_image.len;
    for (CMIFCAST *f = x->cmi_cmifcastp; f && p + fcast_image.len <= end; f = f->cmif_next, p += fcast_image.len)
      fcast_image.in(f, p);
  }
}

static void thaw_credits(CMO *cmop, CMOSTATE *s) {
  if (cmop->cmo_n_credits > 0 && s->cmostate_credit_curvals) {
    const int n = std::min(cmop->cmo_n_credits, s->cmostate_n_credit_vals / 2);
    const double *p = s->cmostate_credit_curvals;
    if (cmop->cmo_credit_curbals) {
      memcpy(cmop->cmo_credit_curbals, p, (size_t)n * sizeof(double));
      p += n;
    }
    if (cmop->cmo_credit_accums)
      memcpy(cmop->cmo_credit_accums, p, (size_t)n * sizeof(double));
  }
  if (cmop->cmo_n_cred_claim_buckets > 0 && s->cmostate_cred_claim_buckets)
    for_each_bucket(cmop, s->cmostate_n_claim_buckets, [&](CRED_CLAIM_BUCKET *b, int n) {
      bucket_image.in(b, s->cmostate_cred_claim_buckets + (size_t)n * bucket_image.len);
    });
}

void cmcpy_thaw(CMO *cmop, CMOSTATE *s) {
  if (!cmop || !s) {
    cm_errdie(cmop, 0, nullptr, "CMCPY_THAW needs malloc'ed states", "", "");
    return;
  }
  AGG_UNION *heads[CMO_N_AGGUNION_KINDS];
  std::copy(std::begin(cmop->cmo_aggunions_list), std::end(cmop->cmo_aggunions_list), heads);
  deal_image.in(cmop, s->cmostate_deal);
  std::copy(std::begin(heads), std::end(heads), cmop->cmo_aggunions_list);
  if (cmop->cmo_vgroupp && cmop->cmo_max_groupno >= 0 && cmop->cmo_vgroupp[0]) {
    CMO__GROUP *g0 = cmop->cmo_vgroupp[0];
    if (g0->group_vbondvals && cmop->cmo_collatper >= 0 &&
        cmop->cmo_collatper < cmop->cmo_max_cf_vectsize + CMO_VECT_PAD)
      g0->group_vbondvals[cmop->cmo_collatper] = s->cmostate_bondvalue;
  }
  int i = 0;
  for (TRANCHE *t = cmop->cmo_tranches; t && i < s->cmostate_n_tranches; t = t->t_next, i++)
    tranche_image.in(t, s->cmostate_tranches + (size_t)i * tranche_image.len);
  i = 0;
  for (PAYBLOCK *b = cmop->cmo_blocks; b && i < s->cmostate_n_blocks; b = b->pb_next, i++)
    block_image.in(b, s->cmostate_blocks + (size_t)i * block_image.len);
  for (PAYBLOCK *b = cmop->cmo_blocks; b; b = b->pb_next)
    cut_later_stages(cmop, b);
  i = 0;
  for (CLASS *c = cmop->cmo_classes; c && i < s->cmostate_n_classes; c = c->class_next, i++)
    class_image.in(c, s->cmostate_classes + (size_t)i * class_image.len);
  thaw_groups(cmop, s);
  for (i = 0; i < s->cmostate_n_symvars && i < cmop->cmo_n_symvars; i++)
    if (cmop->cmo_symvar_list[i])
      cmop->cmo_symvar_list[i]->symvar_val = s->cmostate_symvar_vals[i];
  i = 0;
  for (OPTREDEEM *o = cmop->cmo_cmoptredeems ? &cmop->cmo_cmoptredeems->cmoptr_optredeem : nullptr;
       o && i < s->cmostate_n_optredeems; o = o->optr_next, i++)
    o->optr_status = s->cmostate_optredeems[i];
  // Union records come back whole, links included.
  for (int k = 0; k < CMO_N_AGGUNION_KINDS; k++) {
    i = 0;
    for (AGG_UNION *a = cmop->cmo_aggunions_list[k]; a && i < s->cmostate_n_aggunions[k]; i++) {
      *a = s->cmostate_aggunions_list[k][i];
      a = a->aggun_next;
    }
  }
  // Collateral bought after the freeze goes.
  if (cmop->cmo_last_parsed_pip)
    cm_reset_added_reinv_collat(cmop, cmop->cmo_last_pip);
  thaw_pools(cmop, s);
  thaw_indexes(cmop, s);
  thaw_credits(cmop, s);
  cmo_reset_definevar_flags(cmop, 1);
  i = 0;
  for (HEDGE *h = cmop->cmo_hedge_list; h; h = h->hedge_next)
    for (HEDGELEG *l = h->hedge_leg_list; l && i < s->cmostate_n_hlegs; l = l->hleg_next, i++) {
      l->hleg_optpmt_calculated = s->cmostate_hlegs[i].hleg_optpmt_calculated;
      l->hleg_amt_unpaid = s->cmostate_hlegs[i].hleg_amt_unpaid;
    }
  cmcpy_thaw_cmostate_trigger(cmop, s->cmostate_triggers);
  i = 0;
  for (EXPENSE *e = cmop->cmo_expense_list; e && i < s->cmostate_n_expenses; e = e->exp_next, i++) {
    e->exp_curdue_amt = s->cmostate_expenses[i].exp_curdue_amt;
    e->exp_curpaid_amt = s->cmostate_expenses[i].exp_curpaid_amt;
    e->exp_unpaid_amt = s->cmostate_expenses[i].exp_unpaid_amt;
  }
  if (s->cmostate_pbshfdelays) {
    int at = 0;
    for_each_shfdelay(cmop, [&](PB_SHORTFALL_DELAY *d) {
      const int n = d->pbshfdelay_n + 12;
      if (at + n > s->cmostate_n_pbshfdelays)
        return;
      memcpy(d->pbshfdelay_v, s->cmostate_pbshfdelays + at, (size_t)n * sizeof(double));
      at += n;
    });
  }
}

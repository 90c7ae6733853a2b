// Links between parent and child deals: dropping them when a parent or a
// child goes, moving them to a replacement child, and freeing a shared child
// only when its last parent lets go.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "deal/cmoutil.h"

static ORVELSYS *sys_of(CMO *cmop) {
  return cmop ? &cmop->cmo_orvelsys : nullptr;
}

static void free_ptr(CMO *cmop, void *loc) {
  void **p = (void **)loc;
  if (*p)
    orvelsys_free(*p, 0, sys_of(cmop), nullptr);
  *p = nullptr;
}

static bool threads_active(const CMO *cmop) {
  return cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active;
}

static bool parse_phase(const CMO *cmop) {
  return cmop->cmo_thread_ctrlp && cmop->cmo_thread_ctrlp->cmoth_ctrl_active == 1;
}

static CMO *top_of(CMO *cmop) {
  return threads_active(cmop) ? cm_thread_get_matriarch_cmop(cmop) : cmop->cmo_where_is_matriarch;
}

static CMO *strv_cmop(const STRVECT *strvp, int i) {
  return (CMO *)strvp->strv_str[i];
}

/* ---- links of the tree ---- */

// An emptied slot stays in use: the count only grows.
void cm_remove_dealref_pending_cmop(CMO *, DEALREF *dealrefp, CMO *child_cmop) {
  if (!dealrefp || !child_cmop)
    return;
  for (CMO *&slot : dealrefp->dealref_vpending_cmops)
    if (slot == child_cmop)
      slot = nullptr;
}

void cm_add_dealref_pending_cmop(CMO *cmop, DEALREF *dealrefp, CMO *child_cmop) {
  const int n = dealrefp->dealref_n_pending_cmops;
  for (int i = 0; i < n; i++)
    if (dealrefp->dealref_vpending_cmops[i] == child_cmop)
      return;
  for (int i = n - 1; i >= 0; i--)
    if (!dealrefp->dealref_vpending_cmops[i]) {
      dealrefp->dealref_vpending_cmops[i] = child_cmop;
      return;
    }
  if (n >= DEALREF_MAX_PENDING)
    cm_errdie(cmop, 0, nullptr, "MAX_N_DEALREF_PENDING_CMOPS exceeded", "", "");
  dealrefp->dealref_vpending_cmops[n] = child_cmop;
  dealrefp->dealref_n_pending_cmops = (short)(n + 1);
}

int cm_check_dealref_pending_cmop(CMO *, DEALREF *dealrefp) {
  for (int i = 0; i < dealrefp->dealref_n_pending_cmops; i++)
    if (dealrefp->dealref_vpending_cmops[i])
      return 1;
  return 0;
}

int cm_has_pending_child_cmop(CMO *cmop) {
  for (DEALREF *r = cmop->cmo_dealref_list; r; r = r->dealref_next)
    if (!r->dealref_inactive && cm_check_dealref_pending_cmop(cmop, r))
      return 1;
  return 0;
}

// The child's back-link to the parent pool goes when it points at that pool.
void cm_unlink_pip_from_pi__cmop(CMO *, POOL_INFO *pip, CMO *old__cmop) {
  if (!pip || !old__cmop)
    return;
  if (old__cmop->cmo_up_pip == pip)
    old__cmop->cmo_up_pip = nullptr;
  if (old__cmop->cmo_assoc_ocmop && old__cmop->cmo_assoc_ocmop->ocmo_up_pip == pip)
    old__cmop->cmo_assoc_ocmop->ocmo_up_pip = nullptr;
}

void cm_link_pip_with_pi__cmop(CMO *, POOL_INFO *pip, CMO *pi__cmop) {
  if (!pip || !pi__cmop)
    return;
  pip->pi_endpad = pi__cmop;
  pip->pi_down_ocmop = pi__cmop->cmo_assoc_ocmop;
  if (!pi__cmop->cmo_up_pip) {
    pi__cmop->cmo_up_pip = pip;
    if (pi__cmop->cmo_assoc_ocmop)
      pi__cmop->cmo_assoc_ocmop->ocmo_up_pip = pip;
  }
}

static void strv_add_cmop(CMO *owner, STRVECT **loc_strvp, CMO *item) {
  if (!*loc_strvp)
    *loc_strvp = orvelsys_strv_init(10, sys_of(owner), nullptr);
  STRVECT *v = *loc_strvp;
  for (int i = 0; i < v->strv_n; i++)
    if (strv_cmop(v, i) == item)
      return;
  orvelsys_strv_add(v, (const char *)item, sys_of(owner), nullptr);
}

// The first parent stays the first.
void cm_add_mommy_cmop(CMO *cmop, CMO *mommy_cmop) {
  if (!cmop->cmo_where_is_mommy)
    cmop->cmo_where_is_mommy = mommy_cmop;
  strv_add_cmop(cmop, &cmop->cmo_mommy_cmop_strv, mommy_cmop);
}

TRANCHE *cmo_set_child_trp_backing_parent_deal(CMO *cmop, char *trname, int to_die) {
  TRANCHE *found = nullptr;
  for (TRANCHE *t = cmop->cmo_tranches; t && !found; t = t->t_next)
    if (trname && strcmp(cm_longname(t->t_name), trname) == 0)
      found = t;
  if (!found) {
    char msg[CMOERR_ERRBUFF_SIZE];
    snprintf(msg, sizeof msg, "For deal %.200s tranche %s is used to back a parent but not found in CDI",
             cmop->cmo_dealname ? cmop->cmo_dealname : "", trname ? trname : "");
    CMOERR *errp = cm_get_cur_cmoerrp(cmop);
    snprintf(errp->cmoerr_errbuff, sizeof errp->cmoerr_errbuff, "%s", msg);
    if (to_die)
      cm_errdie(cmop, 0, nullptr, msg, "", "");
    return nullptr;
  }
  if (!found->t_is_backing_parent_deal) {
    found->t_is_backing_parent_deal = 1;
    cmop->cmo_ntr_backing_parent_deal++;
  }
  return found;
}

/* ---- locks ---- */

namespace {
// An owner lock taken for the length of a step when a condition holds. The
// release check can raise, so it runs on the normal path only; a jump that
// passes through lets the lock go without the check.
struct StepLock {
  CMO *cmop;
  ORVEL_THLOCK *lock = nullptr;
  StepLock(CMO *c, ORVEL_THLOCK *l, bool take) : cmop(c) {
    if (take) {
      cm_thread_get_thlock(l, 1, pthread_self());
      lock = l;
    }
  }
  void release() {
    if (lock) {
      ORVEL_THLOCK *l = lock;
      lock = nullptr;
      ORVEL_RELEASE_THLOCK_QA(cmop, l);
    }
  }
  ~StepLock() {
    // Only a lock this thread still holds is let go, so the check cannot fire.
    if (lock && __atomic_load_n(&lock->thlock_in_use, __ATOMIC_ACQUIRE) > 0 &&
        pthread_equal(__atomic_load_n(&lock->thlock_by_threadt, __ATOMIC_ACQUIRE), pthread_self()))
      ORVEL_RELEASE_THLOCK_QA(cmop, lock);
  }
};
}  // namespace

void cm_add_child_cmop(CMO *cmop, CMO *child_cmop) {
  StepLock post(cmop, &cmop->cmo_thlock_post_dealref, parse_phase(cmop));
  strv_add_cmop(cmop, &cmop->cmo_child_cmop_strv, child_cmop);
  post.release();
}

/* ---- references ---- */

static bool same_mega_line(const POOL_INFO *a, const POOL_INFO *b) {
  return strncmp(a->pi_pnum, b->pi_pnum, sizeof a->pi_pnum) == 0 &&
         strncmp(a->pi_type, b->pi_type, sizeof a->pi_type) == 0 && a->pi_groupno == b->pi_groupno &&
         a->pi_ocmop == b->pi_ocmop;
}

static void add_trname(CMO *cmop, DEALREF *r, const char *trname) {
  int i = 0;
  while (i < DEALREF_MAX_TRNAMES && r->dealref_trnames[i] && strcmp(r->dealref_trnames[i], trname) != 0)
    i++;
  if (i == DEALREF_MAX_TRNAMES)
    cm_errdie(cmop, 0, nullptr, "DEALREF_N_TRANCHES exceeded", "", "");
  if (r->dealref_trnames[i])
    return;
  r->dealref_trnames[i] = orvelsys_cpymalloc(trname, sys_of(cmop), nullptr);
  r->dealref_deal_released = 0;
  r->dealref_mode = i == 0 ? 3 : 2;
}

// A further mega-pool line of the same pool adds to the line recorded first.
static void merge_mega_line(CMO *cmop, POOL_INFO *into, POOL_INFO *pip) {
  into->pi_origbal += pip->pi_origbal;
  into->pi_curbal += pip->pi_curbal;
  if (into->pi_origbal > 0)
    into->pi_factors[0] = into->pi_curbal / into->pi_origbal;
  pip->pi_origbal = 0;
  pip->pi_curbal = 0;
  pip->pi_factors[0] = 0;
  pip->pi_explodable = 99;
  if (CMO *top = top_of(cmop))
    top->cmo_child_has_pass_thru_tranche = 1;
}

static void add_parent_pip(CMO *cmop, DEALREF *r, POOL_INFO *pip, int type) {
  const bool mega = (type & DEALREF_TYPE_MEGA) && (type & DEALREF_TYPE_MAIN_COLLAT);
  POOL_INFO *equal = nullptr;
  int i = 0;
  for (; i < DEALREF_MAX_PARENT_PIPS && r->dealref_parent_pips[i]; i++) {
    if (r->dealref_parent_pips[i] == pip)
      return;
    if (mega && same_mega_line(r->dealref_parent_pips[i], pip))
      equal = r->dealref_parent_pips[i];
  }
  if (!r->dealref_cmop && equal) {
    merge_mega_line(cmop, equal, pip);
    return;
  }
  if (i == DEALREF_MAX_PARENT_PIPS)
    cm_errdie(cmop, 0, nullptr, "DEALREF_N_PARENT_PIPS exceeded", "", "");
  r->dealref_parent_pips[i] = pip;
  if (r->dealref_cmop && (type & DEALREF_TYPE_MEGA))
    cm_link_pip_with_pi__cmop(cmop, pip, r->dealref_cmop);
}

DEALREF *cm_addto_dealref(CMO *cmop, char *child_dealname, char *child_trname, POOL_INFO *parent_pip,
                          int dealref_type, OCMO_DEALTREE_PARTITION *dtpp) {
  bool one_per_line = cmop->cmo_alteroptp && cmop->cmo_alteroptp->alto_keep_duplicated_reremics;
  if (parent_pip && parent_pip->pi_armp && parent_pip->pi_armp->armi_subpool_frac > 0)
    one_per_line = false;
  cmop->cmo_dealref_types |= dealref_type;
  DEALREF *chosen = nullptr, *last_match = nullptr;
  for (DEALREF *r = cmop->cmo_dealref_list; r && !chosen; r = r->dealref_next) {
    if (r->dealref_inactive || dealref_type == DEALREF_TYPE_POOLSCF || r->dealref_dtpp != dtpp ||
        strcmp(r->dealref_dealname, child_dealname) != 0)
      continue;
    bool recorded = false;
    for (int i = 0; parent_pip && i < DEALREF_MAX_PARENT_PIPS && r->dealref_parent_pips[i]; i++)
      recorded = recorded || r->dealref_parent_pips[i] == parent_pip;
    if (recorded || !(dealref_type & DEALREF_TYPE_COLLAT)) {
      chosen = r;
      break;
    }
    // A further collateral line names the same child.
    if (r->dealref_ref_type & DEALREF_TYPE_COLLAT)
      if (CMO *top = top_of(cmop))
        top->cmo_deal_has_feature |= 4;
    if (!one_per_line)
      chosen = r;
    else
      last_match = r;
  }
  if (!chosen) {
    auto *r = (DEALREF *)orvelsys_sizemalloc_exact(sizeof(DEALREF), sys_of(cmop), nullptr);
    r->dealref_parent_cmop = cmop;
    r->dealref_dtpp = dtpp;
    r->dealref_dealname = orvelsys_cpymalloc(child_dealname, sys_of(cmop), nullptr);
    if (cmop->cmo_reremic_order_reverse) {
      r->dealref_next = cmop->cmo_dealref_list;
      cmop->cmo_dealref_list = r;
    } else {
      DEALREF **tail = &cmop->cmo_dealref_list;
      while (*tail)
        tail = &(*tail)->dealref_next;
      *tail = r;
    }
    if (child_trname) {
      r->dealref_trnames[0] = orvelsys_cpymalloc(child_trname, sys_of(cmop), nullptr);
      r->dealref_mode = 3;
    }
    if (one_per_line && last_match)
      r->dealref_use_pricing = last_match->dealref_use_pricing;
    chosen = r;
  } else if (child_trname) {
    add_trname(cmop, chosen, child_trname);
  }
  if (child_trname && !chosen->dealref_make_collat_tr && strncmp(child_trname, "COLLAT", 6) == 0)
    chosen->dealref_make_collat_tr = 1;
  if (parent_pip)
    add_parent_pip(cmop, chosen, parent_pip, dealref_type);
  chosen->dealref_ref_type |= (unsigned char)dealref_type;
  return chosen;
}

// A ring among the parents ends the walk.
CMO *cm_deal_in_recursive_hierarchy(CMO *cmop, char *dealname) {
  std::vector<CMO *> seen;
  for (CMO *d = cmop; d; d = d->cmo_where_is_mommy) {
    if (std::find(seen.begin(), seen.end(), d) != seen.end())
      return nullptr;
    seen.push_back(d);
    if (d->cmo_dealname && strcmp(d->cmo_dealname, dealname) == 0)
      return d;
  }
  return nullptr;
}

/* ---- parents of a child ---- */

void cm_relink_cmo_up_pip(CMO *cmop, CMO *m_cmop, DEALREF *this_dealrefp) {
  for (DEALREF *r = m_cmop->cmo_dealref_list; r; r = r->dealref_next) {
    if (r->dealref_inactive)
      continue;
    DEALREF *ref = this_dealrefp ? this_dealrefp : r;
    if (ref->dealref_cmop == cmop) {
      for (int i = 0; i < DEALREF_MAX_PARENT_PIPS && ref->dealref_parent_pips[i]; i++) {
        POOL_INFO *pip = ref->dealref_parent_pips[i];
        if (pip->pi_endpad == cmop) {
          cmop->cmo_up_pip = pip;
          if (cmop->cmo_assoc_ocmop)
            cmop->cmo_assoc_ocmop->ocmo_up_pip = pip;
          return;
        }
      }
    }
    if (this_dealrefp)
      return;
  }
}

void cm_remove_transfer_one_parent_links(CMO *cmop, CMO *old__cmop, CMO *new__cmop) {
  StepLock post(cmop, &cmop->cmo_thlock_post_dealref, parse_phase(cmop));
  for (DEALREF *r = cmop->cmo_dealref_list; r; r = r->dealref_next) {
    if (r->dealref_inactive)
      continue;
    cm_remove_dealref_pending_cmop(cmop, r, old__cmop);
    if (new__cmop && r->dealref_dtpp != new__cmop->cmo_dealtree_partition)
      continue;
    if (r->dealref_cmop != old__cmop)
      continue;
    r->dealref_cmop = new__cmop;
    if (!new__cmop) {
      for (int i = 0; i < DEALREF_MAX_PARENT_PIPS && r->dealref_parent_pips[i]; i++)
        cm_unlink_pip_from_pi__cmop(cmop, r->dealref_parent_pips[i], old__cmop);
      for (int i = 0; i < DEALREF_MAX_PARENT_PIPS; i++) {
        r->dealref_parent_pips[i] = nullptr;
        r->dealref_parent_pip_tranches[i] = nullptr;
      }
      r->dealref_deal_released = 1;
      continue;
    }
    for (int i = 0; i < DEALREF_MAX_TRNAMES && r->dealref_trnames[i]; i++)
      cmo_set_child_trp_backing_parent_deal(new__cmop, r->dealref_trnames[i], 1);
    for (int i = 0; i < DEALREF_MAX_PARENT_PIPS && r->dealref_parent_pips[i]; i++) {
      cm_unlink_pip_from_pi__cmop(cmop, r->dealref_parent_pips[i], old__cmop);
      cm_link_pip_with_pi__cmop(cmop, r->dealref_parent_pips[i], new__cmop);
    }
    if (r->dealref_ref_type & DEALREF_TYPE_IMPORT)
      cm_setup_import_symvars(cmop, r);
    if (old__cmop && old__cmop->cmo_deal_with_cdu_earlier_than_parent)
      new__cmop->cmo_deal_with_cdu_earlier_than_parent = 1;
    // A deal whose clock is not set up has no horizon to compare yet.
    const bool clocks = cmop->cmo_curper_anchor_date && new__cmop->cmo_curper_anchor_date;
    if (clocks && cm_propagate_child_max_collat_terms(cmop, new__cmop, 0) && cmop->cmo_where_is_matriarch)
      cmop->cmo_where_is_matriarch->cmo_matriarch_need_update_all_child_max_collat_terms = 1;
  }
  if (STRVECT *v = cmop->cmo_child_cmop_strv)
    for (int i = 0; i < v->strv_n; i++)
      if (strv_cmop(v, i) == old__cmop)
        v->strv_str[i] = nullptr;
  if (new__cmop) {
    cm_add_mommy_cmop(new__cmop, cmop);
    cm_add_child_cmop(cmop, new__cmop);
  } else {
    for (POOL_INFO *pip = cmop->cmo_mpip; pip; pip = pip->pi_next) {
      if (pip->pi_endpad == old__cmop && old__cmop) {
        pip->pi_endpad = nullptr;
        pip->pi_down_ocmop = nullptr;
      }
    }
  }
  post.release();
}

CMO *cm_remove_find_parent(CMO *cmop, CMO *m_cmop) {
  CMO *new_parent = nullptr;
  if (STRVECT *v = cmop->cmo_mommy_cmop_strv) {
    bool removed = m_cmop == nullptr;
    for (int i = 0; i < v->strv_n && !(removed && new_parent); i++) {
      CMO *p = strv_cmop(v, i);
      if (!p)
        continue;
      if (!removed && p == m_cmop) {
        cm_remove_transfer_one_parent_links(m_cmop, cmop, nullptr);
        v->strv_str[i] = nullptr;
        removed = true;
      } else if (!new_parent && p != m_cmop) {
        new_parent = p;
      }
    }
  }
  if (cmop->cmo_where_is_mommy != m_cmop)
    return new_parent;
  cmop->cmo_where_is_mommy = new_parent ? new_parent : cmop->cmo_where_is_matriarch;
  if (new_parent && !cmop->cmo_up_pip)
    cm_relink_cmo_up_pip(cmop, new_parent, nullptr);
  return new_parent;
}

void cm_remove_transfer_parents_links(CMO *cmop, CMO *new__cmop, int remove_from_ch__cmop) {
  if (STRVECT *v = cmop->cmo_mommy_cmop_strv) {
    for (int i = 0; i < v->strv_n; i++)
      if (CMO *parent = strv_cmop(v, i))
        cm_remove_transfer_one_parent_links(parent, cmop, new__cmop);
    orvelsys_strv_free(&cmop->cmo_mommy_cmop_strv, sys_of(cmop), nullptr);
  }
  if (cmop->cmo_where_is_mommy)
    cmop->cmo_where_is_mommy = cmop->cmo_where_is_matriarch;
  if (new__cmop)
    for (int i = 0; i < CMO_N_DSKIO_VECTORS; i++)
      new__cmop->cmo_dskio_make_vectors[i] =
          std::max(new__cmop->cmo_dskio_make_vectors[i], cmop->cmo_dskio_make_vectors[i]);
  if (remove_from_ch__cmop) {
    CMOTH_CTRL *ctrl = cmop->cmo_thread_ctrlp;
    StepLock chain(cmop, ctrl ? &ctrl->cmoth_ctrl_thlock_chlist : nullptr, parse_phase(cmop));
    for (CMO *d = cmop->cmo_where_is_matriarch; d; d = d->cmo_next_cmop) {
      if (d->cmo_next_cmop == cmop) {
        d->cmo_next_cmop = cmop->cmo_next_cmop;
        break;
      }
    }
    chain.release();
  }
}

int cm_unlink_one_child(CMO *cmop, CMO *pi__cmop, int free_dealref_child) {
  if (!threads_active(cmop))
    return !cm_remove_find_parent(pi__cmop, cmop) && free_dealref_child == 1;
  int result = 0;
  StepLock own(pi__cmop, &pi__cmop->cmo_thlock_runcf, true);
  if (!cm_remove_find_parent(pi__cmop, cmop) && pi__cmop->cmo_dealref_pend_nlinks == 0 && free_dealref_child == 1) {
    CMOTH_CTRL *ctrl = cmop->cmo_thread_ctrlp;
    StepLock chain(cmop, &ctrl->cmoth_ctrl_thlock_chlist, parse_phase(cmop));
    if (pi__cmop->cmo_dealref_pend_nlinks == 0) {
      cm_remove_transfer_parents_links(pi__cmop, nullptr, 1);
      result = 1;
    }
    chain.release();
  }
  own.release();
  return result;
}

/* ---- freeing references ---- */

void cm_free_dealref_list(CMO *cmop, int free_dealref_child) {
  for (DEALREF *r = cmop->cmo_dealref_list; r; r = r->dealref_next) {
    if (CMO *child = r->dealref_cmop) {
      const int must_free = cm_unlink_one_child(cmop, child, free_dealref_child);
      r->dealref_cmop = nullptr;
      if (must_free)
        cm_free_pi_cmop(cmop, child, 1);
    }
    // Deals loaded through this reference keep a mark, never a dangling pointer.
    for (CMO *d = top_of(cmop); d; d = d->cmo_next_cmop)
      if (d->cmo_parent_dealrefp == r)
        d->cmo_parent_dealrefp = (DEALREF *)&d->cmo_parent_dealrefp;
  }
  DEALREF *r = cmop->cmo_dealref_list;
  cmop->cmo_dealref_list = nullptr;
  while (r) {
    DEALREF *next = r->dealref_next;
    free_ptr(cmop, &r->dealref_dealname);
    for (int i = 0; i < DEALREF_MAX_TRNAMES && r->dealref_trnames[i]; i++)
      free_ptr(cmop, &r->dealref_trnames[i]);
    orvelsys_free(r, 0, sys_of(cmop), nullptr);
    r = next;
  }
  if (STRVECT *v = cmop->cmo_child_cmop_strv) {
    for (int i = 0; i < v->strv_n; i++) {
      CMO *child = strv_cmop(v, i);
      if (child && cm_unlink_one_child(cmop, child, free_dealref_child))
        cm_free_pi_cmop(cmop, child, 1);
    }
    orvelsys_strv_free(&cmop->cmo_child_cmop_strv, sys_of(cmop), nullptr);
  }
}

void cm_remove_cmop_from_dealref(CMO *cmop, DEALREF *orig_dealrefp, CMO *old__cmop, int free_old__cmop) {
  cm_remove_dealref_pending_cmop(cmop, orig_dealrefp, old__cmop);
  if (orig_dealrefp->dealref_cmop == old__cmop)
    orig_dealrefp->dealref_cmop = nullptr;
  for (int i = 0; i < DEALREF_MAX_PARENT_PIPS && orig_dealrefp->dealref_parent_pips[i]; i++)
    cm_unlink_pip_from_pi__cmop(cmop, orig_dealrefp->dealref_parent_pips[i], old__cmop);
  for (DEALREF *r = cmop->cmo_dealref_list; r; r = r->dealref_next)
    if (!r->dealref_inactive && r->dealref_cmop == old__cmop)
      return;
  if (cm_unlink_one_child(cmop, old__cmop, free_old__cmop))
    cm_free_pi_cmop(cmop, old__cmop, 1);
}

void cm_remove_pip_from_dealref_parent_pips(CMO * /*cmop*/, DEALREF *dealrefp, int ith_pip) {
  if (ith_pip < 0 || ith_pip >= DEALREF_MAX_PARENT_PIPS || !dealrefp->dealref_parent_pips[ith_pip])
    return;
  POOL_INFO **pips = dealrefp->dealref_parent_pips;
  // The slot past the last usable one is always NULL, so the list stays terminated.
  for (int i = ith_pip; i < DEALREF_MAX_PARENT_PIPS && pips[i]; i++)
    pips[i] = pips[i + 1];
}

void cm_free_v_reparse_params(CMO *cmop, int *loc_n_reparse_params, REPARSE_PARAMS ***loc_v_reparse_params) {
  if (!loc_n_reparse_params || !loc_v_reparse_params)
    return;
  const int n = *loc_n_reparse_params;
  REPARSE_PARAMS **v = *loc_v_reparse_params;
  *loc_n_reparse_params = 0;
  *loc_v_reparse_params = nullptr;
  if (!v)
    return;
  for (int i = 0; i < n; i++) {
    REPARSE_PARAMS *rp = v[i];
    if (!rp)
      continue;
    if (CMO *old = rp->reparse_old_cmop; old && threads_active(cmop)) {
      cm_thread_mutex_lock(cmop, &old->cmo_dealref_pend_nlinks_mutex);
      if (--old->cmo_dealref_pend_nlinks == 1)
        pthread_cond_signal(&old->cmo_dealref_pend_nlinks_cond);
      cm_thread_mutex_unlock(cmop, &old->cmo_dealref_pend_nlinks_mutex);
    }
    free_ptr(cmop, &rp->reparse_old_trnames_list);
    orvelsys_free(rp, 0, sys_of(cmop), nullptr);
  }
  orvelsys_free(v, 0, sys_of(cmop), nullptr);
}

void cm_free_cmo_recursive_bullet_list(CMO *cmop) {
  CMO *d = cmop->cmo_recursive_bullet_list;
  cmop->cmo_recursive_bullet_list = nullptr;
  while (d) {
    CMO *next = d->cmo_next_cmop;
    d->cmo_next_cmop = nullptr;
    cm_free_pi_cmop(cmop, d, 1);
    d = next;
  }
}

void cm_free_unused_ch__cmops(CMO *cmop) {
  CMO *d = top_of(cmop);
  while (d) {
    // The top deal and deals already being freed are never taken here.
    if (d != cmop && d->cmo_where_is_mommy && d->cmo_dealtree_sublevel == 0 && !d->cmo_in_progress) {
      cm_free_pi_cmop(cmop, d, 1);
      d = cmop->cmo_next_cmop;
    } else {
      d = d->cmo_next_cmop;
    }
  }
}

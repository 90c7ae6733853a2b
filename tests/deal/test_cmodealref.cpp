// Child deals held by references, pools and parent lists: unlinking, freeing
// by the last parent, moving every link to a replacement child.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "deal_fixture.h"

namespace {

bool on_chain(CMO *top, CMO *d) {
  for (CMO *c = top->cmo_next_cmop; c; c = c->cmo_next_cmop)
    if (c == d)
      return true;
  return false;
}

int n_parents(const CMO *d) {
  int n = 0;
  if (const STRVECT *v = d->cmo_mommy_cmop_strv)
    for (int i = 0; i < v->strv_n; i++)
      n += v->strv_str[i] != nullptr;
  return n;
}

bool has_child(const CMO *parent, const CMO *kid) {
  if (const STRVECT *v = parent->cmo_child_cmop_strv)
    for (int i = 0; i < v->strv_n; i++)
      if (v->strv_str[i] == (const char *)kid)
        return true;
  return false;
}

DEALREF *ref_to(CMO *parent, CMO *kid) {
  for (DEALREF *r = parent->cmo_dealref_list; r; r = r->dealref_next)
    if (r->dealref_cmop == kid)
      return r;
  return nullptr;
}

POOL_INFO *new_pool(CMO *owner, CMO *child) {
  auto *pip = (POOL_INFO *)orvelsys_sizemalloc_exact(sizeof(POOL_INFO), &owner->cmo_orvelsys, nullptr);
  pip->pi_endpad = child;
  pip->pi_next = owner->cmo_mpip;
  owner->cmo_mpip = pip;
  return pip;
}

// Pools are not yet freed by the deal teardown; the test frees its own.
void free_pools(CMO *owner) {
  while (POOL_INFO *p = owner->cmo_mpip) {
    owner->cmo_mpip = p->pi_next;
    orvelsys_free(p, 0, &owner->cmo_orvelsys, nullptr);
  }
}

TEST(DealRefs, SharedChildIsFreedByItsLastHolder) {
  // Each case drops the child through the listed holders in turn; the child
  // must stay alive until the last one and go exactly then.
  struct Case {
    const char *what;
    bool two_parents;  // else two references of one parent
    int free_flag;
    bool freed_at_end;
  } cases[] = {
      {"two references of one parent", false, 1, true},
      {"two parents", true, 1, true},
      {"two parents, unlink only", true, 0, false},
  };
  for (const Case &c : cases) {
    TopDeal top;
    ASSERT_EQ(top.setup(), 0);
    CMO *a = make_child(top.cmop, "A");
    CMO *owner2 = c.two_parents ? make_child(top.cmop, "B") : a;
    CMO *kid = make_child(a, "KID");
    DEALREF *r1 = a->cmo_dealref_list;
    DEALREF *r2 = add_reference(owner2, kid);
    cm_remove_cmop_from_dealref(a, r1, kid, c.free_flag);
    ASSERT_TRUE(on_chain(top.cmop, kid)) << c.what << ": a holder is left";
    EXPECT_EQ(r1->dealref_cmop, nullptr) << c.what;
    EXPECT_EQ(r2->dealref_cmop, kid) << c.what;
    if (c.two_parents) {
      EXPECT_EQ(kid->cmo_where_is_mommy, owner2) << c.what << ": the other parent takes over";
      EXPECT_EQ(n_parents(kid), 1) << c.what;
    }
    cm_remove_cmop_from_dealref(owner2, r2, kid, c.free_flag);
    EXPECT_EQ(on_chain(top.cmop, kid), !c.freed_at_end) << c.what;
    if (!c.freed_at_end) {
      EXPECT_EQ(kid->cmo_where_is_mommy, top.cmop) << c.what << ": the top deal is the parent of last resort";
    }
  }
}

TEST(DealRefs, LosingTheMainParentRelinksTheUpwardPool) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0);
  CMO *a = make_child(top.cmop, "A");
  CMO *b = make_child(top.cmop, "B");
  CMO *kid = make_child(a, "KID");
  DEALREF *rb = add_reference(b, kid);
  POOL_INFO *other = new_pool(b, nullptr);
  POOL_INFO *pb = new_pool(b, kid);
  rb->dealref_parent_pips[0] = other;  // a pool of the reference that is not the child's
  rb->dealref_parent_pips[1] = pb;
  OCMO kid_ocmo{};
  kid->cmo_assoc_ocmop = &kid_ocmo;
  POOL_INFO *pa = new_pool(a, kid);
  a->cmo_dealref_list->dealref_parent_pips[0] = pa;
  EXPECT_EQ(cm_remove_find_parent(kid, a), b);
  EXPECT_EQ(kid->cmo_where_is_mommy, b);
  EXPECT_EQ(kid->cmo_up_pip, pb);
  EXPECT_EQ(kid_ocmo.ocmo_up_pip, pb);
  // a let go: its reference and pool no longer hold the child.
  EXPECT_EQ(a->cmo_dealref_list->dealref_cmop, nullptr);
  EXPECT_EQ(a->cmo_dealref_list->dealref_deal_released, 1);
  EXPECT_EQ(a->cmo_dealref_list->dealref_parent_pips[0], nullptr);
  EXPECT_EQ(pa->pi_endpad, nullptr);
  EXPECT_EQ(cm_remove_find_parent(kid, b), nullptr) << "no parent left";
  EXPECT_EQ(kid->cmo_where_is_mommy, top.cmop);
  EXPECT_EQ(kid->cmo_up_pip, nullptr) << "the pool of the last parent let the child go";
  kid->cmo_assoc_ocmop = nullptr;
  free_pools(a);
  free_pools(b);
}

TEST(DealRefs, FreedReferenceLeavesTheGoneMark) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0);
  CMO *a = make_child(top.cmop, "A");
  CMO *kid = make_child(a, "KID");
  DEALREF *r = a->cmo_dealref_list;
  r->dealref_dealname = orvelsys_cpymalloc("KID", &a->cmo_orvelsys, nullptr);
  r->dealref_trnames[0] = orvelsys_cpymalloc("A1", &a->cmo_orvelsys, nullptr);
  r->dealref_trnames[1] = orvelsys_cpymalloc("A2", &a->cmo_orvelsys, nullptr);
  kid->cmo_parent_dealrefp = r;
  a->cmo_parent_dealrefp = nullptr;
  cm_free_dealref_list(a, 0);
  EXPECT_EQ(a->cmo_dealref_list, nullptr);
  ASSERT_TRUE(on_chain(top.cmop, kid)) << "flag 0 only unlinks";
  EXPECT_EQ(kid->cmo_parent_dealrefp, (DEALREF *)&kid->cmo_parent_dealrefp);
  EXPECT_NE(kid->cmo_parent_dealrefp, nullptr);
  EXPECT_EQ(a->cmo_parent_dealrefp, nullptr) << "deals not loaded through it keep theirs";
}

TEST(DealRefs, ChildrenOutsideReferencesAreDroppedToo) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0);
  CMO *a = make_child(top.cmop, "A");
  CMO *kid = make_child(a, "KID");
  // Hold the child only through the plain child list.
  DEALREF *r = a->cmo_dealref_list;
  a->cmo_dealref_list = nullptr;
  orvelsys_free(r, 0, &a->cmo_orvelsys, nullptr);
  a->cmo_child_cmop_strv = orvelsys_strv_init(2, &a->cmo_orvelsys, nullptr);
  orvelsys_strv_add(a->cmo_child_cmop_strv, nullptr, &a->cmo_orvelsys, nullptr);  // a released slot
  orvelsys_strv_add(a->cmo_child_cmop_strv, (const char *)kid, &a->cmo_orvelsys, nullptr);
  cm_free_dealref_list(a, 1);
  EXPECT_FALSE(on_chain(top.cmop, kid));
  EXPECT_EQ(a->cmo_child_cmop_strv, nullptr);
}

TEST(DealRefs, PendingParentLinksKeepAChildUnderThreads) {
  struct Case {
    char phase;
    int pending;
    int free_flag;
    int want;
  } cases[] = {{2, 1, 1, 0}, {1, 1, 1, 0}, {2, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 0, 0}};
  for (const Case &c : cases) {
    TopDeal top;
    ASSERT_EQ(top.setup(), 0);
    cm_thread_init_cmoth_ctrlp(top.cmop, nullptr);
    CMO *a = make_child(top.cmop, "A");
    CMO *kid = make_child(a, "KID");
    for (CMO *d : {top.cmop, a, kid}) {
      d->cmo_thread_ctrlp = top.cmop->cmo_thread_ctrlp;
      ASSERT_EQ(orvelsys_init_thlock(&d->cmo_thlock_runcf), 0);
      ASSERT_EQ(orvelsys_init_thlock(&d->cmo_thlock_post_dealref), 0);
    }
    kid->cmo_dealref_pend_nlinks = c.pending;
    top.cmop->cmo_thread_ctrlp->cmoth_ctrl_active = c.phase;
    int got = -1;
    ASSERT_EQ(deal_trap(a, [&] { got = cm_unlink_one_child(a, kid, c.free_flag); }), 0) << top.msg();
    EXPECT_EQ(got, c.want) << "phase " << (int)c.phase << " pending " << c.pending;
    EXPECT_EQ(on_chain(top.cmop, kid), c.want == 0) << "a child handed back has left the chain";
    for (CMO *d : {a, kid})
      for (ORVEL_THLOCK *l : {&d->cmo_thlock_runcf, &d->cmo_thlock_post_dealref})
        EXPECT_EQ(l->thlock_in_use, 0u) << "every lock is let go";
    EXPECT_EQ(top.cmop->cmo_thread_ctrlp->cmoth_ctrl_thlock_chlist.thlock_in_use, 0u);
    top.cmop->cmo_thread_ctrlp->cmoth_ctrl_active = 0;
    for (CMO *d : {top.cmop, a, kid}) {
      orvelsys_delete_thlock(&d->cmo_thlock_runcf);
      orvelsys_delete_thlock(&d->cmo_thlock_post_dealref);
    }
    if (got == 1)
      cm_free_pi_cmop(a, kid, 1);  // handed back: the caller frees it
  }
}

TEST(DealRefs, ParentPoolsCloseUpWhenOneIsRemoved) {
  POOL_INFO pools[DEALREF_MAX_PARENT_PIPS]{};
  struct Case {
    int n, ith;
  } cases[] = {{100, 0}, {100, 50}, {100, 99}, {3, 1}, {3, 3}, {1, 0}};
  for (const Case &c : cases) {
    DEALREF ref{};
    for (int i = 0; i < c.n; i++)
      ref.dealref_parent_pips[i] = &pools[i];
    cm_remove_pip_from_dealref_parent_pips(nullptr, &ref, c.ith);
    const bool removed = c.ith < c.n;
    const int left = removed ? c.n - 1 : c.n;
    std::vector<POOL_INFO *> want;
    for (int i = 0; i < c.n; i++)
      if (!removed || i != c.ith)
        want.push_back(&pools[i]);
    for (int i = 0; i < left; i++)
      EXPECT_EQ(ref.dealref_parent_pips[i], want[i]) << c.n << "/" << c.ith << " slot " << i;
    EXPECT_EQ(ref.dealref_parent_pips[left], nullptr) << c.n << "/" << c.ith;
  }
}

TEST(DealRefs, TransferMovesEveryLinkToTheNewChild) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0);
  CMO *a = make_child(top.cmop, "A");
  CMO *b = make_child(top.cmop, "B");
  CMO *old = make_child(a, "OLD");
  DEALREF *rb = add_reference(b, old);
  CMO *fresh = make_child(top.cmop, "NEW");
  // fresh is only on the chain; its reference from the top deal is dropped.
  cm_remove_cmop_from_dealref(top.cmop, ref_to(top.cmop, fresh), fresh, 0);
  OCMO_DEALTREE_PARTITION *part = (OCMO_DEALTREE_PARTITION *)&top;  // any address names a partition
  fresh->cmo_dealtree_partition = part;
  a->cmo_dealref_list->dealref_dtpp = part;
  rb->dealref_dtpp = nullptr;  // another partition: untouched
  POOL_INFO *pa = new_pool(a, old);
  a->cmo_dealref_list->dealref_parent_pips[0] = pa;
  a->cmo_dealref_list->dealref_ref_type = DEALREF_TYPE_IMPORT;
  old->cmo_dskio_make_vectors[3] = 2;
  fresh->cmo_dskio_make_vectors[3] = 1;
  fresh->cmo_dskio_make_vectors[7] = 3;
  old->cmo_deal_with_cdu_earlier_than_parent = 1;
  fresh->cmo_max_pools_remterm = 400;
  // Parents and child on one clock: the horizon comparison needs their periods.
  for (CMO *d : {a, b, fresh}) {
    d->cmo_curper_anchor_date = 20240125;
    d->cmo_deal_paydd = 25;
  }
  cm_remove_transfer_parents_links(old, fresh, 1);
  EXPECT_EQ(a->cmo_dealref_list->dealref_cmop, fresh);
  EXPECT_EQ(rb->dealref_cmop, old) << "the other partition's reference is untouched";
  EXPECT_EQ(pa->pi_endpad, fresh);
  EXPECT_EQ(fresh->cmo_up_pip, pa);
  EXPECT_TRUE(has_child(a, fresh));
  EXPECT_TRUE(has_child(b, fresh)) << "every parent of the old child adopts the new one";
  EXPECT_EQ(n_parents(fresh), 2);
  EXPECT_EQ(fresh->cmo_dskio_make_vectors[3], 2);
  EXPECT_EQ(fresh->cmo_dskio_make_vectors[7], 3);
  EXPECT_EQ(fresh->cmo_deal_with_cdu_earlier_than_parent, 1);
  EXPECT_EQ(top.cmop->cmo_matriarch_need_update_all_child_max_collat_terms, 1);
  EXPECT_FALSE(on_chain(top.cmop, old));
  EXPECT_EQ(old->cmo_mommy_cmop_strv, nullptr);
  EXPECT_EQ(old->cmo_where_is_mommy, top.cmop);
  // The last reference to the old child lets it go.
  cm_remove_cmop_from_dealref(b, rb, old, 1);
  EXPECT_EQ(rb->dealref_cmop, nullptr);
  free_pools(a);
}

TEST(DealRefs, ReparseRecords) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0);
  CMO *old = make_child(top.cmop, "OLD");
  for (int n : {0, 1, 3}) {
    int count = n;
    auto **v = (REPARSE_PARAMS **)orvelsys_sizemalloc_exact((n + 1) * sizeof(REPARSE_PARAMS *), &top.cmop->cmo_orvelsys,
                                                            nullptr);
    for (int i = 0; i < n; i++) {
      v[i] = (REPARSE_PARAMS *)orvelsys_sizemalloc_exact(sizeof(REPARSE_PARAMS), &top.cmop->cmo_orvelsys, nullptr);
      v[i]->reparse_old_trnames_list = orvelsys_cpymalloc("A1 A2", &top.cmop->cmo_orvelsys, nullptr);
    }
    REPARSE_PARAMS **loc = v;
    cm_free_v_reparse_params(top.cmop, nullptr, &loc);
    EXPECT_EQ(loc, v) << "no count: nothing happens";
    cm_free_v_reparse_params(top.cmop, &count, nullptr);
    EXPECT_EQ(count, n);
    cm_free_v_reparse_params(top.cmop, &count, &loc);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(loc, nullptr);
  }
  // Under threads each record naming an old child lets one pending link go.
  cm_thread_init_cmoth_ctrlp(top.cmop, nullptr);
  top.cmop->cmo_thread_ctrlp->cmoth_ctrl_active = 2;
  pthread_mutex_init(&old->cmo_dealref_pend_nlinks_mutex, nullptr);
  pthread_cond_init(&old->cmo_dealref_pend_nlinks_cond, nullptr);
  old->cmo_dealref_pend_nlinks = 3;
  int count = 2;
  auto **v =
      (REPARSE_PARAMS **)orvelsys_sizemalloc_exact(2 * sizeof(REPARSE_PARAMS *), &top.cmop->cmo_orvelsys, nullptr);
  for (int i = 0; i < 2; i++) {
    v[i] = (REPARSE_PARAMS *)orvelsys_sizemalloc_exact(sizeof(REPARSE_PARAMS), &top.cmop->cmo_orvelsys, nullptr);
    v[i]->reparse_old_cmop = old;
  }
  cm_free_v_reparse_params(top.cmop, &count, &v);
  EXPECT_EQ(old->cmo_dealref_pend_nlinks, 1);
  top.cmop->cmo_thread_ctrlp->cmoth_ctrl_active = 0;
  old->cmo_dealref_pend_nlinks = 0;
  pthread_mutex_destroy(&old->cmo_dealref_pend_nlinks_mutex);
  pthread_cond_destroy(&old->cmo_dealref_pend_nlinks_cond);
}

TEST(DealRefs, BulletListAndUnplacedDealsAreFreed) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0);
  CMO *placed = make_child(top.cmop, "PLACED");
  CMO *stray1 = make_child(top.cmop, "STRAY1");
  CMO *stray2 = make_child(placed, "STRAY2");
  placed->cmo_dealtree_sublevel = 1;
  cm_free_unused_ch__cmops(top.cmop);
  EXPECT_TRUE(on_chain(top.cmop, placed));
  EXPECT_FALSE(on_chain(top.cmop, stray1));
  EXPECT_FALSE(on_chain(top.cmop, stray2));
  // Set two deals aside on the bullet list, off the chain.
  CMO *b1 = make_child(top.cmop, "B1");
  CMO *b2 = make_child(top.cmop, "B2");
  for (CMO *b : {b1, b2}) {
    cm_remove_cmop_from_dealref(top.cmop, ref_to(top.cmop, b), b, 0);
    cm_remove_transfer_parents_links(b, nullptr, 1);
  }
  top.cmop->cmo_recursive_bullet_list = b1;
  b1->cmo_next_cmop = b2;
  b2->cmo_next_cmop = nullptr;
  cm_free_cmo_recursive_bullet_list(top.cmop);
  EXPECT_EQ(top.cmop->cmo_recursive_bullet_list, nullptr);
  EXPECT_TRUE(on_chain(top.cmop, placed));
}

TRANCHE *add_tranche(CMO *c, const char *name, int trno) {
  auto *t = (TRANCHE *)orvelsys_sizemalloc_exact(sizeof(TRANCHE), &c->cmo_orvelsys, nullptr);
  snprintf(t->t_name, sizeof t->t_name, "%s", name);
  t->t_trancheno = trno;
  TRANCHE **end = &c->cmo_tranches;
  while (*end)
    end = &(*end)->t_next;
  *end = t;
  c->cmo_ntranches++;
  return t;
}

TEST(DealRefs, BackingTrancheIsMarkedAndCountedOnce) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0);
  CMO *kid = make_child(top.cmop, "KID");
  add_tranche(kid, "A1", 1);
  TRANCHE *a2 = add_tranche(kid, "A2", 2);
  char name[] = "A2";
  EXPECT_EQ(cmo_set_child_trp_backing_parent_deal(kid, name, 1), a2);
  EXPECT_EQ(cmo_set_child_trp_backing_parent_deal(kid, name, 1), a2);
  EXPECT_EQ(a2->t_is_backing_parent_deal, 1);
  EXPECT_EQ(kid->cmo_tranches->t_is_backing_parent_deal, 0);
  EXPECT_EQ(kid->cmo_ntr_backing_parent_deal, 1) << "a tranche marked twice counts once";
  // A missing tranche: the message is left either way, raised only when asked.
  char missing[] = "Z9";
  EXPECT_EQ(cmo_set_child_trp_backing_parent_deal(kid, missing, 0), nullptr);
  EXPECT_STREQ(top.msg().c_str(), "For deal KID tranche Z9 is used to back a parent but not found in CDI");
  const int code = deal_trap(kid, [&] { cmo_set_child_trp_backing_parent_deal(kid, missing, 1); });
  EXPECT_NE(code, 0);
  EXPECT_NE(top.msg().find("For deal KID tranche Z9 is used to back a parent but not found in CDI"), std::string::npos)
      << top.msg();
  EXPECT_EQ(kid->cmo_ntr_backing_parent_deal, 1);
}

TEST(DealRefs, TransferMarksTheNamedTranchesOfTheNewChild) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0);
  CMO *old = make_child(top.cmop, "OLD");
  CMO *fresh = make_child(top.cmop, "NEW");
  cm_remove_cmop_from_dealref(top.cmop, ref_to(top.cmop, fresh), fresh, 0);
  DEALREF *r = ref_to(top.cmop, old);
  r->dealref_trnames[0] = orvelsys_cpymalloc("B", &top.cmop->cmo_orvelsys, nullptr);
  r->dealref_trnames[1] = orvelsys_cpymalloc("C", &top.cmop->cmo_orvelsys, nullptr);
  add_tranche(fresh, "A", 1);
  TRANCHE *b = add_tranche(fresh, "B", 2);
  TRANCHE *c = add_tranche(fresh, "C", 3);
  cm_remove_transfer_parents_links(old, fresh, 1);
  EXPECT_EQ(r->dealref_cmop, fresh);
  EXPECT_EQ(b->t_is_backing_parent_deal, 1);
  EXPECT_EQ(c->t_is_backing_parent_deal, 1);
  EXPECT_EQ(fresh->cmo_tranches->t_is_backing_parent_deal, 0);
  EXPECT_EQ(fresh->cmo_ntr_backing_parent_deal, 2);
  // The replaced child is off the chain and held by nothing: its owner frees it.
  EXPECT_FALSE(on_chain(top.cmop, old));
  cm_free_pi_cmop(top.cmop, old, 1);
  // A reference naming a tranche the new child lacks cannot be moved to it.
  CMO *other = make_child(top.cmop, "OTHER");
  cm_remove_cmop_from_dealref(top.cmop, ref_to(top.cmop, other), other, 0);
  const int code = deal_trap(top.cmop, [&] { cm_remove_transfer_parents_links(fresh, other, 1); });
  EXPECT_NE(code, 0);
  EXPECT_NE(top.msg().find("For deal OTHER tranche B is used to back a parent"), std::string::npos) << top.msg();
}

}  // namespace

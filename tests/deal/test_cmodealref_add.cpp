// Recording what a parent needs of a child deal: one reference per child,
// its tranche names, parent records and kinds of use; the pending parses of
// a reference; parents met again up the tree.
#include <gtest/gtest.h>

#include <string>

#include "deal_fixture.h"

using namespace dealtest;

namespace {

struct Refs : Deal {
  std::vector<POOL_INFO *> pools;
  ~Refs() {
    for (POOL_INFO *p : pools)
      orvelsys_free(p, 0, &c->cmo_orvelsys, nullptr);
  }
  POOL_INFO *pool(const char *pnum, const char *type = "A", int group = 1) {
    auto *p = mk<POOL_INFO>(c);
    snprintf(p->pi_pnum, sizeof p->pi_pnum, "%s", pnum);
    snprintf(p->pi_type, sizeof p->pi_type, "%s", type);
    p->pi_groupno = group;
    pools.push_back(p);
    return p;
  }
  DEALREF *add(const char *child, const char *tr, POOL_INFO *pip, int type) {
    DEALREF *r = nullptr;
    std::string ch = child, t = tr ? tr : "";
    const int code = deal_trap(c, [&] { r = cm_addto_dealref(c, ch.data(), tr ? t.data() : nullptr, pip, type, nullptr); });
    EXPECT_EQ(code, 0) << top.msg();
    return r;
  }
  int n_refs() const {
    int n = 0;
    for (DEALREF *r = c->cmo_dealref_list; r; r = r->dealref_next)
      n++;
    return n;
  }
};

TEST(DealRefAdd, TrancheNamesSetTheMode) {
  Refs f;
  DEALREF *r = f.add("CHILD", "A", nullptr, DEALREF_TYPE_PAYRULE);
  EXPECT_EQ(r->dealref_mode, 3);
  EXPECT_EQ(f.add("CHILD", "A", nullptr, DEALREF_TYPE_PAYRULE), r) << "the same child is the same reference";
  EXPECT_EQ(r->dealref_mode, 3) << "a name given again is not a second name";
  EXPECT_EQ(r->dealref_make_collat_tr, 0);
  r->dealref_deal_released = 1;
  EXPECT_EQ(f.add("CHILD", "COLLAT_2", nullptr, DEALREF_TYPE_CUSIP), r);
  EXPECT_EQ(r->dealref_mode, 2);
  EXPECT_EQ(r->dealref_deal_released, 0) << "a new tranche name asks for the child again";
  EXPECT_EQ(r->dealref_make_collat_tr, 1);
  EXPECT_STREQ(r->dealref_trnames[1], "COLLAT_2");
  EXPECT_EQ(r->dealref_trnames[2], nullptr);
  EXPECT_EQ(r->dealref_ref_type, DEALREF_TYPE_PAYRULE | DEALREF_TYPE_CUSIP);
  EXPECT_EQ(f.c->cmo_dealref_types, DEALREF_TYPE_PAYRULE | DEALREF_TYPE_CUSIP);
  EXPECT_EQ(f.add("WHOLE", nullptr, nullptr, DEALREF_TYPE_DEFINE)->dealref_mode, 0);
  EXPECT_EQ(f.n_refs(), 2);
}

TEST(DealRefAdd, ListOrderAndThreadCopies) {
  Refs f;
  f.add("FIRST", nullptr, nullptr, DEALREF_TYPE_DEFINE);
  f.add("SECOND", nullptr, nullptr, DEALREF_TYPE_DEFINE);
  EXPECT_STREQ(f.c->cmo_dealref_list->dealref_dealname, "FIRST");
  f.c->cmo_reremic_order_reverse = 1;
  f.add("THIRD", nullptr, nullptr, DEALREF_TYPE_DEFINE);
  EXPECT_STREQ(f.c->cmo_dealref_list->dealref_dealname, "THIRD");
  DEALREF *p1 = f.add("DEAL1", nullptr, nullptr, DEALREF_TYPE_POOLSCF);
  DEALREF *p2 = f.add("DEAL1", nullptr, nullptr, DEALREF_TYPE_POOLSCF);
  EXPECT_NE(p1, p2) << "every pool-thread copy is a reference of its own";
  EXPECT_EQ(p1->dealref_parent_cmop, f.c);
}

TEST(DealRefAdd, CollateralLinesOfOneChild) {
  struct Case {
    const char *what;
    bool one_per_line;
    int want_refs;
  } cases[] = {{"shared reference", false, 1}, {"one reference per line", true, 2}};
  for (const Case &k : cases) {
    Refs f;
    ASSERT_NE(f.c->cmo_alteroptp, nullptr);
    f.c->cmo_alteroptp->alto_keep_duplicated_reremics = k.one_per_line;
    POOL_INFO *a = f.pool("CHILD", "A"), *b = f.pool("CHILD", "B");
    DEALREF *r1 = f.add("CHILD", "A", a, DEALREF_TYPE_COLLAT);
    r1->dealref_use_pricing = 1;
    EXPECT_EQ(f.add("CHILD", "A", a, DEALREF_TYPE_COLLAT), r1) << k.what << ": a record already held";
    EXPECT_EQ(f.c->cmo_deal_has_feature & 4, 0u) << k.what;
    DEALREF *r2 = f.add("CHILD", "B", b, DEALREF_TYPE_COLLAT);
    EXPECT_EQ(f.n_refs(), k.want_refs) << k.what;
    EXPECT_NE(f.c->cmo_deal_has_feature & 4, 0u) << k.what << ": the tree holds the child twice";
    if (k.one_per_line) {
      EXPECT_NE(r2, r1);
      EXPECT_EQ(r2->dealref_use_pricing, 1) << "copied from the reference met before";
      EXPECT_EQ(r2->dealref_parent_pips[0], b);
    } else {
      EXPECT_EQ(r1->dealref_parent_pips[1], b);
      EXPECT_EQ(r1->dealref_parent_pips[2], nullptr);
    }
  }
}

TEST(DealRefAdd, MegaPoolLinesOfOnePoolMerge) {
  Refs f;
  const int mega = DEALREF_TYPE_COLLAT | DEALREF_TYPE_MEGA | DEALREF_TYPE_MAIN_COLLAT;
  POOL_INFO *a = f.pool("FN12345", "MEGA"), *b = f.pool("FN12345", "MEGA"), *other = f.pool("FN12345", "MEGA", 2);
  a->pi_origbal = 100, a->pi_curbal = 50;
  b->pi_origbal = 300, b->pi_curbal = 250, b->pi_factors[0] = 0.8;
  DEALREF *r = f.add("FN12345", nullptr, a, mega);
  f.add("FN12345", nullptr, b, mega);
  f.add("FN12345", nullptr, other, mega);
  EXPECT_EQ(r->dealref_parent_pips[1], other) << "the line of the same pool joined the first; another group did not";
  EXPECT_DOUBLE_EQ(a->pi_origbal, 400);
  EXPECT_DOUBLE_EQ(a->pi_curbal, 300);
  EXPECT_DOUBLE_EQ(a->pi_factors[0], 0.75);
  EXPECT_EQ(b->pi_origbal, 0);
  EXPECT_EQ(b->pi_curbal, 0);
  EXPECT_EQ(b->pi_factors[0], 0);
  EXPECT_EQ(b->pi_explodable, 99);
  EXPECT_EQ(f.c->cmo_child_has_pass_thru_tranche, 1);
}

TEST(DealRefAdd, FixedRoomIsReported) {
  struct Case {
    const char *what;
    bool names;
    const char *msg;
  } cases[] = {{"tranche names", true, "DEALREF_N_TRANCHES exceeded"},
               {"parent records", false, "DEALREF_N_PARENT_PIPS exceeded"}};
  for (const Case &k : cases) {
    Refs f;
    for (int i = 0; i < 100; i++) {
      const std::string tr = "T" + std::to_string(i);
      if (k.names)
        f.add("CHILD", tr.c_str(), nullptr, DEALREF_TYPE_PAYRULE);
      else
        f.add("CHILD", nullptr, f.pool("CHILD", tr.c_str()), DEALREF_TYPE_COLLAT);
    }
    std::string ch = "CHILD", tr = "LAST";
    POOL_INFO *extra = k.names ? nullptr : f.pool("CHILD", "LAST");
    const int code = deal_trap(f.c, [&] {
      cm_addto_dealref(f.c, ch.data(), k.names ? tr.data() : nullptr, extra,
                       k.names ? DEALREF_TYPE_PAYRULE : DEALREF_TYPE_COLLAT, nullptr);
    });
    EXPECT_NE(code, 0) << k.what;
    EXPECT_NE(f.top.msg().find(k.msg), std::string::npos) << k.what << ": " << f.top.msg();
    EXPECT_EQ(f.c->cmo_dealref_list->dealref_parent_pips[100], nullptr) << "the last slot always ends the list";
  }
}

TEST(DealRefAdd, PendingSlots) {
  Refs f;
  DEALREF *r = f.add("CHILD", nullptr, nullptr, DEALREF_TYPE_COLLAT);
  CMO *k1 = (CMO *)&f, *k2 = (CMO *)&r;  // slots hold addresses only
  EXPECT_EQ(cm_check_dealref_pending_cmop(f.c, r), 0);
  cm_add_dealref_pending_cmop(f.c, r, k1);
  cm_add_dealref_pending_cmop(f.c, r, k1);
  EXPECT_EQ(r->dealref_n_pending_cmops, 1) << "a child already pending is not added twice";
  cm_add_dealref_pending_cmop(f.c, r, k2);
  EXPECT_EQ(r->dealref_n_pending_cmops, 2);
  EXPECT_EQ(cm_has_pending_child_cmop(f.c), 1);
  cm_remove_dealref_pending_cmop(f.c, r, k1);
  EXPECT_EQ(r->dealref_n_pending_cmops, 2) << "the count never goes down";
  EXPECT_EQ(r->dealref_vpending_cmops[0], nullptr);
  CMO *k3 = (CMO *)&k1;
  cm_add_dealref_pending_cmop(f.c, r, k3);
  EXPECT_EQ(r->dealref_vpending_cmops[0], k3) << "an emptied slot is reused";
  const int code = deal_trap(f.c, [&] { cm_add_dealref_pending_cmop(f.c, r, (CMO *)&k2); });
  EXPECT_NE(code, 0);
  EXPECT_NE(f.top.msg().find("MAX_N_DEALREF_PENDING_CMOPS exceeded"), std::string::npos) << f.top.msg();
  cm_remove_dealref_pending_cmop(f.c, r, k2);
  cm_remove_dealref_pending_cmop(f.c, r, k3);
  EXPECT_EQ(cm_has_pending_child_cmop(f.c), 0);
  r->dealref_vpending_cmops[1] = k2;
  r->dealref_inactive = 1;
  EXPECT_EQ(cm_has_pending_child_cmop(f.c), 0) << "inactive references are skipped";
}

TEST(DealRefAdd, AncestorsByName) {
  Deal d;
  CMO *a = make_child(d.c, "A");
  CMO *b = make_child(a, "B");
  std::string top = "DEAL1", na = "A", nb = "B", none = "C";
  EXPECT_EQ(cm_deal_in_recursive_hierarchy(b, nb.data()), b) << "the deal itself counts";
  EXPECT_EQ(cm_deal_in_recursive_hierarchy(b, top.data()), d.c);
  EXPECT_EQ(cm_deal_in_recursive_hierarchy(a, nb.data()), nullptr) << "children are not ancestors";
  a->cmo_where_is_mommy = b;  // a ring among the parents
  EXPECT_EQ(cm_deal_in_recursive_hierarchy(b, none.data()), nullptr);
  EXPECT_EQ(cm_deal_in_recursive_hierarchy(b, na.data()), a);
  a->cmo_where_is_mommy = d.c;
}

TEST(DealRefAdd, FirstParentStaysFirst) {
  Deal d;
  CMO *a = make_child(d.c, "A");
  CMO *b = make_child(d.c, "B");
  CMO *kid = make_child(a, "KID");
  cm_add_mommy_cmop(kid, b);
  cm_add_mommy_cmop(kid, b);
  EXPECT_EQ(kid->cmo_where_is_mommy, a);
  STRVECT *v = kid->cmo_mommy_cmop_strv;
  ASSERT_EQ(v->strv_n, 2) << "each parent once";
  EXPECT_EQ(v->strv_str[1], (char *)b);
  v->strv_str[1] = nullptr;  // b holds no reference: the teardown must not look for one
  (void)d;
}

}  // namespace

// Teardown of the deal's overlapping pool lists and its transactions, and of
// a whole hand-built deal tree. ASan reports a pool freed by two lists,
// LeakSanitizer one freed by none.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "deal_fixture.h"
#include "formula/expr.h"

namespace {

using namespace dealtest;

// A loan with servicing formulas, loan data and a work record.
POOL_INFO *loan(CMO *c, const char *name) {
  auto *p = mk<POOL_INFO>(c);
  snprintf(p->pi_pnum, sizeof p->pi_pnum, "%s", name);
  p->pi_servp = mk<CMO_PISERV_INFO>(c);
  p->pi_servp->cmpiserv_expr_grossrate = formula("6");
  p->pi_servp->cmpiserv_sched_vals = mk<double>(c, 3);
  p->pi_workp = mk<MBWORK>(c);
  p->pi_workp->w_vliquidate = mk<double>(c, 3);
  p->pi_loanattrp = mk<LOANATTR>(c);
  p->pi_loanattrp->loanattr_name = text(c, name);
  auto *pi = mk<PI_INTERNAL>(c);
  pi->piinternal_unique_id = text(c, name);
  p->pi_internalp = (char *)pi;
  return p;
}

void append(POOL_INFO **head, POOL_INFO *p) {
  while (*head)
    head = &(*head)->pi_next;
  *head = p;
}

TEST(PoolLists, SummaryPoolThatIsTheFirstPoolGoesOnce) {
  Deal d;
  d.c->cmo_mpip = loan(d.c, "P1");
  d.c->cmo_mpip->pi_next = loan(d.c, "P2");
  d.c->cmo_wavg_mpip = d.c->cmo_mpip;
  cm_free_mpip(d.c);
  EXPECT_EQ(d.c->cmo_mpip, nullptr);
  EXPECT_EQ(d.c->cmo_wavg_mpip, nullptr);
}

TEST(PoolLists, ReinvestmentPoolsAfterTheParsedOnes) {
  Deal d;
  CMO *c = d.c;
  POOL_INFO *parsed = loan(c, "PARSED");
  POOL_INFO *r1 = loan(c, "R1"), *r2 = loan(c, "R2"), *r3 = loan(c, "R3");
  auto *pi2 = (PI_INTERNAL *)r2->pi_internalp;
  pi2->piinternal_utilp = mk<PI_INTERNAL_UTIL>(c);
  pi2->piinternal_utilp->piinternalu_alloc_type = 1;  // the deal's own
  for (POOL_INFO *p : {parsed, r1, r2, r3})
    append(&c->cmo_mpip, p);
  c->cmo_last_parsed_pip = parsed;
  c->cmo_npips_reinv_collat = 3;
  c->cmo_vpips_reinv_collat = mk<POOL_INFO *>(c, 3);
  c->cmo_vpips_reinv_collat[0] = r1;
  c->cmo_vpips_reinv_collat[2] = r3;
  cm_reset_added_reinv_collat(c, parsed);
  EXPECT_EQ(parsed->pi_next, nullptr);
  EXPECT_EQ(c->cmo_last_pip, parsed);
  EXPECT_EQ(r1->pi_next, nullptr) << "dropped from the list, still alive";
  EXPECT_STREQ(r3->pi_pnum, "R3");
  c->cmo_last_parsed_pip = nullptr;
  cm_free_vpips_reinv_collat(c);
  EXPECT_EQ(c->cmo_npips_reinv_collat, 0);
  cm_free_mpip(c);
}

TEST(PoolLists, OptimisedListOwnsClusterPoolsOnly) {
  struct Case {
    bool independent;
  } cases[] = {{false}, {true}};
  for (const Case &k : cases) {
    Deal d;
    CMO *c = d.c;
    c->cmo_settings_cluster_independent = k.independent;
    POOL_INFO *main1 = loan(c, "M1");
    c->cmo_mpip = main1;
    // A shallow copy of a main-list pool: every pointer is the main pool's.
    auto *copy = mk<POOL_INFO>(c);
    *copy = *main1;
    copy->pi_next = nullptr;
    // A pool built by clustering, owned whatever the settings say.
    POOL_INFO *built = loan(c, "CL99");
    built->pi_explodable = 99;
    built->pi_clusterp = mk<PICLUSTER>(c);
    // A clustered pool that the settings may keep apart: then it is a copy too.
    POOL_INFO *maybe = mk<POOL_INFO>(c);
    if (k.independent)
      *maybe = *main1;
    else
      maybe->pi_bv_factors = mk<double>(c, 2);
    PICLUSTER shared_cluster{};
    maybe->pi_clusterp = k.independent ? &shared_cluster : mk<PICLUSTER>(c);
    maybe->pi_next = nullptr;
    if (k.independent)
      main1->pi_clusterp = &shared_cluster;
    for (POOL_INFO *p : {copy, built, maybe})
      append(&c->cmo_opt_mpip, p);
    c->cmo_opt_mpip_assoc_groups = mk<char>(c, 4);
    cm_free_opt_mpip(c);
    EXPECT_EQ(c->cmo_opt_mpip, nullptr);
    EXPECT_EQ(c->cmo_opt_mpip_assoc_groups, nullptr);
    EXPECT_STREQ(((PI_INTERNAL *)main1->pi_internalp)->piinternal_unique_id, "M1") << "the main pool is intact";
    main1->pi_clusterp = nullptr;
  }
}

TEST(PoolLists, ChildBackLinksAreCutWithTheMainList) {
  Deal d;
  CMO *kid = make_child(d.c, "KID");
  OCMO kid_ocmo{};
  kid->cmo_assoc_ocmop = &kid_ocmo;
  POOL_INFO *p = loan(d.c, "TO_KID");
  p->pi_endpad = kid;
  kid->cmo_up_pip = p;
  kid_ocmo.ocmo_up_pip = p;
  d.c->cmo_mpip = p;
  d.c->cmo_dealref_list->dealref_parent_pips[0] = p;
  cm_free_mpip(d.c);
  EXPECT_EQ(kid->cmo_up_pip, nullptr);
  EXPECT_EQ(kid_ocmo.ocmo_up_pip, nullptr);
  EXPECT_EQ(d.c->cmo_dealref_list->dealref_parent_pips[0], nullptr);
  kid->cmo_assoc_ocmop = nullptr;
}

TEST(Transactions, SetsFromOneAndTransactionsNewestFirst) {
  Deal d;
  CMO *c = d.c;
  c->cmo_n_collat_transact_sets = 3;
  c->cmo_v_collat_transact_sets = mk<TRANSACT_SET *>(c, 4);
  TRANSACT_SET never_read{};  // slot 0 is not a set
  c->cmo_v_collat_transact_sets[0] = &never_read;
  for (int i = 1; i <= 3; i++) {
    c->cmo_v_collat_transact_sets[i] = mk<TRANSACT_SET>(c);
    c->cmo_v_collat_transact_sets[i]->tset_fn = text(c, "trades.txt");
  }
  POOL_INFO *kept = loan(c, "KEPT");
  c->cmo_mpip = kept;  // the list owns it, the transaction only names it
  for (int need_free : {0, 1}) {
    auto *t = mk<TRANSACT>(c);
    t->trans_need_free_pip = (char)need_free;
    t->trans_pip = need_free ? loan(c, "BOUGHT") : kept;
    t->trans_prev_pnum = text(c, "OLD");
    t->trans_next = c->cmo_transact_list;
    c->cmo_transact_list = t;
  }
  cm_free_collat_transact_sets(c);
  EXPECT_EQ(c->cmo_transact_list, nullptr);
  EXPECT_EQ(c->cmo_v_collat_transact_sets, nullptr);
  EXPECT_STREQ(kept->pi_pnum, "KEPT");
  cm_free_last_transact(c);  // an empty list: nothing
}

TEST(PoolLists, GroupSummaryPoolIsTheGroups) {
  Deal d;
  CMO *c = d.c;
  CMO__GROUP g0{};
  g0.group_collat_wavg = loan(c, "G0WAVG");
  CMO__GROUP *vg[1] = {&g0};
  c->cmo_vgroupp = vg;
  c->cmo_wavg_mpip = g0.group_collat_wavg;
  cm_free_wavg_mpip(c);
  EXPECT_EQ(c->cmo_wavg_mpip, nullptr);
  EXPECT_STREQ(g0.group_collat_wavg->pi_pnum, "G0WAVG");
  c->cmo_wavg_mpip = g0.group_collat_wavg;
  cm_free_group_wavg_pip(c, &g0);
  EXPECT_EQ(g0.group_collat_wavg, nullptr);
  EXPECT_EQ(c->cmo_wavg_mpip, nullptr);
  c->cmo_vgroupp = nullptr;
}

/* A whole tree: a child shared by two parents, pools with loans and
   sub-records, a note whose pool lists it as its own, tranches with byte
   copies, shallow copies in the optimised list and user data on pools. */
int user_data_calls = 0;
void *count_user_data(OCMO *, long, void *, int, int, void *, double) {
  user_data_calls++;
  return nullptr;
}

TEST(DealTree, WholeTreeFreesOnceWithNoLeak) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0);
  CMO *t = top.cmop;
  t->cmo_assoc_ocmop = &top.ocmo;
  OCMOMISC_ALTERCOLLAT *alt = t->cmo_altercollatp;
  OCMOMISC_ALTERCOLLAT own_alt{};
  if (!alt)
    alt = t->cmo_altercollatp = &own_alt;
  alt->altc_userdata_fcn = count_user_data;
  CMO *a = make_child(t, "A");
  CMO *b = make_child(t, "B");
  CMO *shared = make_child(a, "SHARED");
  add_reference(b, shared);
  for (CMO *d : {a, b, shared})
    d->cmo_altercollatp = alt;
  int pools_with_user_data = 0;
  for (CMO *d : {t, a, shared}) {
    for (const char *name : {"L1", "L2"}) {
      POOL_INFO *p = loan(d, name);
      ((PI_INTERNAL *)p->pi_internalp)->piinternal_userdatap = &own_alt;
      pools_with_user_data++;
      append(&d->cmo_mpip, p);
    }
    // A shallow copy of the first pool in the optimised list.
    auto *copy = mk<POOL_INFO>(d);
    *copy = *d->cmo_mpip;
    copy->pi_next = nullptr;
    d->cmo_opt_mpip = copy;
  }
  // A commercial loan of the top deal with two notes; note A-1's pool lists
  // A-1 as its own first note.
  POOL_INFO *cl = loan(t, "CML");
  auto *n1 = mk<COMMERCIAL_PNOTE>(t);
  auto *n2 = mk<COMMERCIAL_PNOTE>(t);
  n1->pnote_next = n2;
  n1->pnote_pip = loan(t, "A-1");
  n1->pnote_pip->pi_loanattrp->loanattr_pnote_list = n1;
  n2->pnote_pip = loan(t, "A-2");
  n1->pnote_assoc_trno = 1;
  cl->pi_loanattrp->loanattr_pnote_list = n1;
  append(&t->cmo_mpip, cl);
  // Tranches of the top deal, the first with a byte copy of itself.
  auto *tr1 = mk<TRANCHE>(t);
  tr1->t_typename = text(t, "SEQ");
  tr1->t_pnotep = n1;
  auto *copy = mk<TRANCHE>(t);
  *copy = *tr1;
  copy->t_credp = (CREDIT *)mk<char>(t, 4);
  tr1->t_saved_settle_cdu_trp = copy;
  tr1->t_next = mk<TRANCHE>(t);
  t->cmo_tranches = tr1;
  t->cmo_ntranches = 2;
  user_data_calls = 0;
  EXPECT_EQ(cmo_ifini(&top.cmop), 0);
  EXPECT_EQ(top.cmop, nullptr);
  EXPECT_EQ(user_data_calls, pools_with_user_data) << "once per pool";
}

TEST(PoolLists, NoteTrancheOfAPoolIsTheFirstPositiveOne) {
  Deal d;
  CMO *c = d.c;
  struct Case {
    std::vector<int> trnos;
    int expect;
  } cases[] = {{{}, 0}, {{0}, 0}, {{3}, 3}, {{0, 5, 2}, 5}, {{-1, 0, 4}, 4}};
  for (const Case &k : cases) {
    POOL_INFO *p = loan(c, "CML");
    COMMERCIAL_PNOTE **end = &p->pi_loanattrp->loanattr_pnote_list;
    for (int trno : k.trnos) {
      *end = mk<COMMERCIAL_PNOTE>(c);
      (*end)->pnote_assoc_trno = trno;
      end = &(*end)->pnote_next;
    }
    EXPECT_EQ(cm_pnote_assoc_tr_clusterid(c, p), k.expect) << k.trnos.size();
    cm_free_pip(c, p);
  }
  POOL_INFO bare{};
  EXPECT_EQ(cm_pnote_assoc_tr_clusterid(c, &bare), 0);
}

TEST(PoolLists, ClusterPoolWithANoteTrancheOnALaterNoteIsAShallowCopy) {
  Deal d;
  CMO *c = d.c;
  // The main list owns the pool; the optimised list holds a copy of it that
  // still carries a cluster. Its second note ties it to tranche 2, so
  // clustering kept it apart and the copy owns nothing.
  POOL_INFO *p = loan(c, "CML");
  auto *n1 = mk<COMMERCIAL_PNOTE>(c);
  n1->pnote_next = mk<COMMERCIAL_PNOTE>(c);
  n1->pnote_next->pnote_assoc_trno = 2;
  p->pi_loanattrp->loanattr_pnote_list = n1;
  p->pi_clusterp = mk<PICLUSTER>(c);
  append(&c->cmo_mpip, p);
  auto *copy = mk<POOL_INFO>(c);
  *copy = *p;
  copy->pi_next = nullptr;
  c->cmo_opt_mpip = copy;
  cm_free_opt_mpip(c);
  EXPECT_EQ(c->cmo_opt_mpip, nullptr);
  EXPECT_EQ(p->pi_loanattrp->loanattr_pnote_list, n1) << "the main list's pool is whole";
  cm_free_mpip(c);
}

}  // namespace

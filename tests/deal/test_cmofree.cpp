// Teardown of a deal tree, per-deal vectors and run options on a top deal
// with hand-built children.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "deal_fixture.h"
#include "dealdb/cmodbinf.h"

namespace {

DEFINEVAR *add_definevar(CMO *cmop, int slot, int subtype) {
  auto *dv = (DEFINEVAR *)orvelsys_sizemalloc_exact(sizeof(DEFINEVAR), &cmop->cmo_orvelsys, nullptr);
  dv->definevar_subtype = subtype;
  dv->definevar_type = slot;
  dv->definevar_next = cmop->cmo_definevars;
  cmop->cmo_definevars = dv;
  if (!cmop->cmo_v_definevar_strv[slot])
    cmop->cmo_v_definevar_strv[slot] = orvelsys_strv_init(4, &cmop->cmo_orvelsys, nullptr);
  orvelsys_strv_add(cmop->cmo_v_definevar_strv[slot], (const char *)dv, &cmop->cmo_orvelsys, nullptr);
  return dv;
}

TEST(DealTree, TopAndChildrenShareOneEnvironmentFreedByTheLastDeal) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0) << top.msg();
  CMO *a = make_child(top.cmop, "CHILD_A");
  CMO *b = make_child(a, "CHILD_B");
  CMOENV *e = top.cmop->cmo_cmoenvp;
  EXPECT_EQ(a->cmo_cmoenvp, e);
  EXPECT_EQ(b->cmo_cmoenvp, e);
  EXPECT_EQ(e->cmoenv_n_links, 3);
  EXPECT_EQ(a->cmo_prefix_cduname, nullptr) << "the copy does not share the parent's own directory copies";
  EXPECT_EQ(a->cmo_alterusep, top.cmop->cmo_alterusep) << "the option copies are the family's";
  // Dropping a child from its only reference frees it: one link less, off the chain.
  cm_remove_cmop_from_dealref(a, a->cmo_dealref_list, b, 1);
  EXPECT_EQ(a->cmo_dealref_list->dealref_cmop, nullptr);
  EXPECT_EQ(e->cmoenv_n_links, 2);
  EXPECT_EQ(top.cmop->cmo_next_cmop, a);
  EXPECT_EQ(a->cmo_next_cmop, nullptr);
  // The rest goes with the top deal; LeakSanitizer checks that nothing stays.
  EXPECT_EQ(cmo_ifini(&top.cmop), 0);
  EXPECT_EQ(top.cmop, nullptr);
}

TEST(DealTree, FreeLeavesTheSharedPartAndClearsTheDealPart) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0);
  CMO *kid = make_child(top.cmop, "KID");
  // The parent lets go of the child without freeing it; the test frees it.
  cm_remove_cmop_from_dealref(top.cmop, top.cmop->cmo_dealref_list, kid, 0);
  CMO before;
  memcpy((void *)&before, (const void *)kid, sizeof before);
  kid->cmo_in_progress = 1;
  cm_free(kid, 1);
  const size_t deal_part = offsetof(CMO, cmo_dont_free_from_this_down);
  for (size_t i = 0; i < deal_part; i++)
    ASSERT_EQ(((unsigned char *)kid)[i], 0) << "byte " << i;
  EXPECT_EQ(memcmp((char *)kid + deal_part, (char *)&before + deal_part, sizeof(CMO) - deal_part), 0);
  EXPECT_EQ(top.cmop->cmo_next_cmop, nullptr) << "the child left the chain";
  EXPECT_EQ(top.cmop->cmo_cmoenvp->cmoenv_n_links, 1);
  cm_free(nullptr, 1);
  orvelsys_free(kid, 0, nullptr, nullptr);
}

TEST(DealTree, TaxTrustsAreFreedOnlyByATopDealRunningTaxableFlows) {
  struct Case {
    bool child;
    int taxable;
    bool freed;
  } cases[] = {{false, 1, true}, {false, 0, false}, {true, 1, false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "child " << k.child << " taxable " << k.taxable);
    TopDeal top;
    ASSERT_EQ(top.setup(), 0) << top.msg();
    CMO *t = top.cmop;
    if (!t->cmo_alterusep)
      t->cmo_alterusep =
          (OCMOMISC_ALTERUSE *)orvelsys_sizemalloc_exact(sizeof(OCMOMISC_ALTERUSE), &t->cmo_orvelsys, nullptr);
    t->cmo_alterusep->altu_run_taxable_cf = k.taxable;
    CMO *holder = k.child ? make_child(t, "KID") : t;
    auto *trusts = (TAX_TRUST *)orvelsys_sizemalloc_exact(16, nullptr, nullptr);
    holder->cmo_tax_trust_list = trusts;
    EXPECT_EQ(cmo_ifini(&top.cmop), 0);
    // A list the teardown must leave is freed here; a second free shows up in ASan.
    if (!k.freed)
      orvelsys_free(trusts, 0, nullptr, nullptr);
  }
}

TEST(InterfaceRecords, FreeTakesTheDealAndTheIndexVectors) {
  auto *o = (OCMO *)orvelsys_sizemalloc_exact(sizeof(OCMO), nullptr, nullptr);
  OCMOMISC misc{};
  set_misc_setup_mode(misc, 1);
  o->ocmo_id = OCMO_VALID_ID;
  o->ocmo_return_if_error = 1;
  CMO *c = o->ocmo_cmop = cmo_allocate_cmop();
  c->cmo_where_is_matriarch = c;
  char dir[] = "cdi_dir cdu_dir", name[] = "DEAL1";
  ASSERT_EQ(deal_trap(c, [&] { cm_setup_cmop(o, &misc, 0, 0, nullptr, nullptr, dir, name, 1, 20240115); }), 0);
  ASSERT_EQ(deal_trap(c, [&] { cmo_fill_ocmo_vindex_info(o); }), 0);
  ASSERT_NE(o->ocmo_vindex_info, nullptr);
  // LeakSanitizer sees whatever of the record, its vectors or its deal stays.
  ocmo_free(&o);
  EXPECT_EQ(o, nullptr);
  ocmo_free(&o);
  ocmo_free(nullptr);
}

TEST(InterfaceRecords, FreeStructByType) {
  // Options record made by the factory; one the caller allocated is its own.
  void *misc = ocmo_make_struct(nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(ocmo_free_struct(nullptr, 0, &misc), 0);
  EXPECT_EQ(misc, nullptr);
  OCMOMISC own{};
  misc = &own;
  EXPECT_EQ(ocmo_free_struct(nullptr, 0, &misc), 2);
  EXPECT_EQ(misc, (void *)&own);
  // Cross-deal cache with its file cache.
  auto *cache =
      (OCMOMISC_CROSS_DEALS_CACHE *)orvelsys_sizemalloc_exact(sizeof(OCMOMISC_CROSS_DEALS_CACHE), nullptr, nullptr);
  cache->cross_deals_cache_datap = (XENV *)orvelsys_sizemalloc_exact(sizeof(XENV), nullptr, nullptr);
  cache->cross_deals_cache_datap->xenv_tmpbuff_vdbl = (double *)orvelsys_sizemalloc_exact(32, nullptr, nullptr);
  void *p = cache;
  EXPECT_EQ(ocmo_free_struct(nullptr, 11, &p), 0);
  EXPECT_EQ(p, nullptr);
  // Version query record with its error text.
  auto *vi = (OCMO_VERSION_INFO *)orvelsys_sizemalloc_exact(sizeof(OCMO_VERSION_INFO), nullptr, nullptr);
  vi->ocmo_version_errmsg = (char *)orvelsys_sizemalloc_exact(8, nullptr, nullptr);
  p = vi;
  EXPECT_EQ(ocmo_free_struct(nullptr, 34, &p), 0);
  EXPECT_EQ(p, nullptr);
  // A type that is not made is left alone.
  char other[8];
  p = other;
  EXPECT_EQ(ocmo_free_struct(nullptr, 4, &p), 2);
  EXPECT_EQ(p, (void *)other);
  p = nullptr;
  EXPECT_EQ(ocmo_free_struct(nullptr, 0, &p), 0);
  EXPECT_EQ(ocmo_free_struct(nullptr, 0, nullptr), 0);
}

TEST(DealTree, IfiniOfNothingDoesNothing) {
  CMO *none = nullptr;
  EXPECT_EQ(cmo_ifini(&none), 0);
  EXPECT_EQ(cmo_ifini(nullptr), 0);
}

// A teardown step that raises must not leave the tree behind: the whole tree
// is freed, the caller's pointer cleared, and the error handed back to a
// caller that is inside a trapped frame of its own (LeakSanitizer checks
// that nothing of the tree stays).
TEST(DealTree, ErrorDuringTeardownStillFreesEverything) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0);
  make_child(top.cmop, "KID");
  make_child(top.cmop, "KID2");
  // A group table without group 0; the deal owns the table.
  top.cmop->cmo_vgroupp =
      (CMO__GROUP **)orvelsys_sizemalloc_exact(sizeof(CMO__GROUP *), &top.cmop->cmo_orvelsys, nullptr);
  top.cmop->cmo_max_groupno = 0;
  top.cmop->cmo_cmoerrp->cmoerr_setup_longjmp_level = 1;
  EXPECT_EQ(cmo_ifini(&top.cmop), CMO_JUMP_RUNTIME);
  EXPECT_EQ(top.cmop, nullptr);
}

TEST(DealTree, ErrorDuringTeardownWithoutTrapEndsTheProcessAfterFreeing) {
  EXPECT_EXIT(
      {
        ocmo_set_global_errfcn([](char *message) { fprintf(stderr, "fatal: %s\n", message); });
        TopDeal top;
        top.setup();
        top.cmop->cmo_vgroupp =
            (CMO__GROUP **)orvelsys_sizemalloc_exact(sizeof(CMO__GROUP *), &top.cmop->cmo_orvelsys, nullptr);
        cmo_ifini(&top.cmop);
      },
      testing::ExitedWithCode(1), "can't find GROUP# 0");
}

TEST(DealVectors, GrowthKeepsValuesAndMovesTheNegativeTail) {
  for (bool neg : {false, true}) {
    TopDeal top;
    ASSERT_EQ(top.setup(), 0);
    CMO *m = top.cmop;
    m->cmo_deal_has_coll_neg_vect = neg;
    DEFINEVAR *plain = add_definevar(m, 2, 0);
    DEFINEVAR *weighted = add_definevar(m, 2, 3);
    DEFINEVAR *fixed = add_definevar(m, 5, 0);
    m->cmo_max_cf_vectsize = 360;
    cmo_imalloc_realloc_addl_vects(m);
    ASSERT_NE(plain->definevar_valsvect, nullptr);
    ASSERT_NE(weighted->definevar_wtvalsvect, nullptr);
    EXPECT_EQ(plain->definevar_wtvalsvect, nullptr);
    double *fixed_v = fixed->definevar_valsvect;
    ASSERT_NE(fixed_v, nullptr);
    fixed_v[CMO_FIXED_VECT_LEN - 1] = 9;
    for (int i = 0; i < 381; i++)
      plain->definevar_valsvect[i] = i + 1;
    m->cmo_init_max_cf_vectsize = 360;
    m->cmo_max_cf_vectsize = 480;
    cmo_imalloc_realloc_addl_vects(m);
    double *v = plain->definevar_valsvect;
    const int kept = neg ? 381 - 16 : 381;
    for (int i = 0; i < kept; i++)
      ASSERT_EQ(v[i], i + 1) << i;
    if (neg) {
      for (int i = 0; i < 16; i++)
        EXPECT_EQ(v[485 + i], 366 + i) << "tail cell " << i;
      for (int i = kept; i < 485; i++)
        EXPECT_EQ(v[i], 0) << i;
    } else {
      for (int i = 381; i < 501; i++)
        EXPECT_EQ(v[i], 0) << i;
    }
    EXPECT_EQ(fixed->definevar_valsvect, fixed_v) << "the fixed vector is allocated once";
    EXPECT_EQ(fixed_v[CMO_FIXED_VECT_LEN - 1], 9);
  }
}

TEST(DealVectors, PoolStatesAreTheFamilysAndLossVectorsAreMadeOnce) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0);
  CMO *m = top.cmop;
  m->cmo_is_mbspool = 6;
  ASSERT_EQ(deal_trap(m, [&] { cmo_imalloc_vects(m); }), 0) << top.msg();
  EXPECT_EQ(m->cmo_max_cf_vectsize, 1200);
  EXPECT_EQ(m->cmo_init_max_cf_vectsize, 1200);
  ASSERT_NE(m->cmo_pool_mbp, nullptr);
  ASSERT_NE(m->cmo_util_mbp, nullptr);
  ASSERT_NE(m->cmo_pool_bdp, nullptr);
  ASSERT_NE(m->cmo_trans_setp, nullptr);
  EXPECT_EQ(m->cmo_pool_mbp->mb_alloc_max_cf_vectsize, 1200);
  m->cmo_pool_mbp->mb_vbalance[1220] = 1;  // n + 20 is addressable
  EXPECT_NE(m->cmo_pool_mbp->mb_vlossprincipal, nullptr) << "a pool record has the whole loss group";
  CMO *k1 = make_child(m, "K1");
  CMO *k2 = make_child(m, "K2");
  EXPECT_EQ(k1->cmo_pool_mbp, m->cmo_pool_mbp) << "children share the family's pool state";
  k1->cmo_deal_with_losses = 1;
  k2->cmo_deal_with_losses = 1;
  ASSERT_EQ(deal_trap(k1, [&] { cmo_imalloc_vects(k1); }), 0);
  double *loss = m->cmo_pool_mbp->mb_vlossprincipal;
  ASSERT_NE(loss, nullptr);
  loss[1220] = 5;
  EXPECT_EQ(k1->cmo_max_cf_vectsize, 27) << "the horizon is put back";
  ASSERT_EQ(deal_trap(k2, [&] { cmo_imalloc_vects(k2); }), 0);
  EXPECT_EQ(m->cmo_pool_mbp->mb_vlossprincipal, loss) << "the second child finds the loss vectors";
  EXPECT_EQ(loss[1220], 5);
}

TEST(RunOptions, ReachEveryDealOfTheTreeOnce) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0);
  CMO *kid = make_child(top.cmop, "KID");
  CMO *grandkid = make_child(kid, "GRANDKID");
  // A second reference to the same grandchild: visited once all the same.
  add_reference(top.cmop, grandkid);
  double reinv[] = {0.01, 0.02};
  int optredeems[2] = {1, 0};
  kid->cmo_start_real_bond_settle_date = 20240101;
  kid->cmo_real_bond_settle_date = 20240301;
  top.cmop->cmo_start_real_bond_settle_date = 20240101;
  top.cmop->cmo_real_bond_settle_date = 20240301;
  int result = -1;
  ASSERT_EQ(deal_trap(top.cmop,
                      [&] {
                        result = cmo_iset_cf_stuff(top.cmop, 1, optredeems, nullptr, 1, 0, 1, 0, 0, 0, 7, 0, -1, 1,
                                                   nullptr, nullptr, 120, 20300101, 2, reinv, 1, 0, nullptr, 0.5, 0.25,
                                                   0.75, 6, 0, 1, nullptr, 0);
                      }),
            0)
      << top.msg();
  EXPECT_EQ(result, 1) << "the top deal was moved back to its start settlement";
  EXPECT_EQ(top.cmop->cmo_real_bond_settle_date, 20240101);
  EXPECT_EQ(kid->cmo_real_bond_settle_date, 20240301) << "children are never reset";
  for (CMO *d : {top.cmop, kid, grandkid}) {
    EXPECT_EQ(d->cmo_do_optredeems[0], 1);
    EXPECT_EQ(d->cmo_prepay_method, 7);
    EXPECT_EQ(d->cmo_vreinvests, reinv);
    EXPECT_EQ(d->cmo_nreinvests, 2);
    EXPECT_EQ(d->cmo_balloonext_nmonths_max, 6);
    EXPECT_EQ(d->cmo_prefund_loan_def, 0.25);
    ASSERT_NE(d->cmo_cashflows_force_daycountp, nullptr) << "day count 0 forces 30/360";
    ASSERT_NE(d->cmo_cashflows_force_businessdayp, nullptr) << "and no business-day moves";
    EXPECT_EQ(d->cmo_cashflows_force_businessdayp->bd_method, 0);
  }
  const int slot = 0;
  EXPECT_EQ(grandkid->cmo_deal_traverse_num[slot], top.cmop->cmo_cmoenvp->cmoenv_traverse_num[slot]);
  EXPECT_EQ(top.cmop->cmo_cmoenvp->cmoenv_traverse_recursion_level, 0) << "the walk gave its slot back";
  // Later calls reinstall the forced rules from their arguments: -1 and -1 remove them.
  ASSERT_EQ(deal_trap(top.cmop,
                      [&] {
                        cmo_iset_cf_stuff(top.cmop, 0, optredeems, nullptr, 0, 0, 0, 0, 0, 0, 0, -1, -1, 0, nullptr,
                                          nullptr, 0, 0, 0, nullptr, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, nullptr, 0);
                      }),
            0);
  for (CMO *d : {top.cmop, kid, grandkid}) {
    EXPECT_EQ(d->cmo_cashflows_force_daycountp, nullptr);
    EXPECT_EQ(d->cmo_cashflows_force_businessdayp, nullptr);
    EXPECT_EQ(d->cmo_balloonext_nmonths_max, 6) << "only ever raised";
  }
}

TEST(RunOptions, PrepaymentPenaltySwitch) {
  struct Case {
    bool has_altercollat;
    int load, run;
    const char *error;  // prefix, or nullptr
  } cases[] = {
      {true, 264, 64, "Invalid value 64 of ocmo_include_prepaypenalty "},
      {true, 959, 959, nullptr},
      {true, 264, -1, "Invalid value -1"},
      {true, 2, 0, "Deal D parsed with ocmomisc_altercollat.altc_include_prepaypenalty=2 (ignore prepay lockout)"},
      {true, 0, 8, "Deal D parsed with ocmomisc_altercollat.altc_include_prepaypenalty=0 (YMP=NO)"},
      {true, 0, 256, "Deal D parsed with ocmomisc_altercollat.altc_include_prepaypenalty=0 (YMP=NO)"},
      {true, 264, 268, "Deal D parsed with ocmomisc_altercollat.altc_include_prepaypenalty=264 (POINTS=NO)"},
      {true, 268, 4, nullptr},
      {false, 0, 512, nullptr},
  };
  for (const Case &c : cases) {
    TopDeal top;
    top.misc.ocmomisc_altercollat.altc_include_prepaypenalty = c.load;
    ASSERT_EQ(top.setup("a b", "D"), 0);
    if (!c.has_altercollat)
      orvelsys_free(top.cmop->cmo_altercollatp, 0, nullptr, nullptr), top.cmop->cmo_altercollatp = nullptr;
    const int code = deal_trap(top.cmop, [&] { cmoy_validate_include_prepaypenalty_switch(top.cmop, c.run); });
    if (c.error) {
      EXPECT_EQ(code, CMO_JUMP_RUNTIME) << c.load << " " << c.run;
      EXPECT_EQ(top.msg().rfind(c.error, 0), 0u) << top.msg();
    } else {
      EXPECT_EQ(code, 0) << c.load << " " << c.run << ": " << top.msg();
    }
  }
}

TEST(RunOptions, ForcedRules) {
  struct Case {
    int for_cashflows, dc, bd;
    int want_dc, want_bd;  // -1: none
    char want_ignore_all;
  } cases[] = {
      {1, 0, -1, 0, 0, 0},    {1, -3, -1, 0, -1, 0}, {1, -1, -3, -1, 0, 1}, {0, -1, -3, -1, 0, 0},
      {1, -2, -2, -1, -1, 0}, {1, 2, 5, 2, 5, 0},    {0, 1, -1, 1, -1, 0},
  };
  for (const Case &c : cases) {
    TopDeal top;
    ASSERT_EQ(top.setup(), 0);
    CMO *m = top.cmop;
    cmo_set_force_daycount_businessday(m, c.for_cashflows, c.dc, c.bd);
    DAYCOUNT *dc = c.for_cashflows ? m->cmo_cashflows_force_daycountp : m->cmo_stats_force_daycountp;
    BUSINESSDAY *bd = c.for_cashflows ? m->cmo_cashflows_force_businessdayp : m->cmo_stats_force_businessdayp;
    EXPECT_EQ(dc ? dc->dc_method : -1, c.want_dc) << c.for_cashflows << " " << c.dc << " " << c.bd;
    EXPECT_EQ(bd ? bd->bd_method : -1, c.want_bd) << c.for_cashflows << " " << c.dc << " " << c.bd;
    EXPECT_EQ(m->cmo_businessday_ignore_all, c.want_ignore_all);
  }
}

TEST(RunOptions, BalloonExtensionDefaults) {
  BALLOON_EXTENSION b{};
  b.balloonext_nmonths = 12;
  b.balloonext_fee_apply = 3;
  cmo_set_default_balloonext_flags(&b);
  EXPECT_EQ(b.balloonext_pct_extend, 100.0);
  EXPECT_EQ(b.balloonext_amort_type, 99);
  EXPECT_EQ(b.balloonext_fee_pct, 0);
  EXPECT_EQ(b.balloonext_matured_nmonths, -1);
  EXPECT_EQ(b.balloonext_nmonths, 12);
  EXPECT_EQ(b.balloonext_fee_apply, 3);
}

}  // namespace

// Cash-flow vector sets of MB records: how each request shapes a record, how
// vectors grow with the horizon, the additional vectors of the result store,
// and the scratch, shared and bond records made from them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "deal_fixture.h"
#include "size_hook.h"

using dealtest::Deal;

namespace {

using dealtest::SizeHook;

MB *shape(CMO *c, MB *mbp, int code, int always_new = 0) {
  MB *out = nullptr;
  EXPECT_EQ(deal_trap(c, [&] { out = cmomb_alloc_realloc(c, mbp, code, always_new); }), 0)
      << c->cmo_cmoerrp->cmoerr_errbuff;
  return out;
}

void drop(CMO *c, MB **loc) {
  cmo_mb_free(c, *loc, 0);
  orvelsys_free(*loc, 0, &c->cmo_orvelsys, nullptr);
  *loc = nullptr;
}

constexpr double *MB::*loss_group[] = {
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

TEST(CashFlowVectors, GrowthKeepsValuesAndMovesTheTailOfDealsWithValuesBeforeTheStart) {
  struct Case {
    char neg;
  } cases[] = {{1}, {0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(int(k.neg));
    Deal d;
    CMO *c = d.c;
    SizeHook hook(c);
    c->cmo_deal_has_coll_neg_vect = k.neg;
    c->cmo_max_cf_vectsize = 79;
    c->cmo_init_max_cf_vectsize = 5;
    MB *g = shape(c, nullptr, 2);
    ASSERT_EQ(hook.cells(g->mb_vprincipal), 100);
    for (int i = 0; i < 100; i++)
      g->mb_vprincipal[i] = g->mb_vnetrates[i] = i + 1;
    c->cmo_max_cf_vectsize = 100;
    shape(c, g, 2);
    EXPECT_EQ(g->mb_alloc_max_cf_vectsize, 100);
    EXPECT_EQ(g->mb_alloc_ncoups, 120);
    EXPECT_EQ(c->cmo_init_max_cf_vectsize, 5) << "the caller's size fields come back";
    EXPECT_EQ(c->cmo_max_cf_vectsize, 100);
    ASSERT_EQ(hook.cells(g->mb_vprincipal), 121);
    ASSERT_EQ(hook.cells(g->mb_vnetrates), 121);
    for (int i = 0; i < 121; i++) {
      // An amount vector keeps the tail; a rate vector never moves cells.
      const double rate = i < 100 ? i + 1 : 0;
      double amount = rate;
      if (k.neg)
        amount = i < 84 ? i + 1 : i < 105 ? 0 : i - 105 + 85;
      EXPECT_EQ(g->mb_vprincipal[i], amount) << i;
      EXPECT_EQ(g->mb_vnetrates[i], rate) << i;
    }
    drop(c, &g);
  }
}

TEST(CashFlowVectors, TailCopyOfAVectorShorterThanTheTailMovesItWhole) {
  Deal d;
  CMO *c = d.c;
  auto *v = (double *)orvelsys_sizemalloc_exact(5 * sizeof(double), &c->cmo_orvelsys, nullptr);
  for (int i = 0; i < 5; i++)
    v[i] = 10 + i;
  v = (double *)cmo_realloc_vect_copy_tail(c, v, 5 * 8, 12 * 8, 128);
  const double want[12] = {0, 0, 0, 0, 0, 0, 0, 10, 11, 12, 13, 14};
  for (int i = 0; i < 12; i++)
    EXPECT_EQ(v[i], want[i]) << i;
  orvelsys_free(v, 0, &c->cmo_orvelsys, nullptr);
}

TEST(CashFlowVectors, PoolRecordLongerThanTheDealKeepsItsSizeAndMakesMissingVectorsAtIt) {
  Deal d;
  CMO *c = d.c;
  SizeHook hook(c);
  c->cmo_max_cf_vectsize = 500;
  MB *p = shape(c, nullptr, 1);
  p->mb_vprincipal[520] = 7;
  orvelsys_free(p->mb_vindexrates, 0, &c->cmo_orvelsys, nullptr);
  p->mb_vindexrates = nullptr;
  c->cmo_max_cf_vectsize = 300;
  c->cmo_init_max_cf_vectsize = 300;
  shape(c, p, 1);
  EXPECT_EQ(p->mb_alloc_max_cf_vectsize, 500);
  EXPECT_EQ(p->mb_alloc_ncoups, 520);
  EXPECT_EQ(hook.cells(p->mb_vindexrates), 521) << "made at the record's size";
  EXPECT_EQ(hook.cells(p->mb_vprincipal), 521);
  EXPECT_EQ(p->mb_vprincipal[520], 7);
  for (double *MB::*v : loss_group)
    EXPECT_EQ(hook.cells(p->*v), 521);
  EXPECT_EQ(c->cmo_max_cf_vectsize, 300);
  EXPECT_EQ(c->cmo_init_max_cf_vectsize, 300);
  drop(c, &p);
}

TEST(CashFlowVectors, RecordFromATemplateTakesItsSizeAndOptionalVectorsZeroed) {
  Deal d;
  CMO *c = d.c;
  SizeHook hook(c);
  c->cmo_max_cf_vectsize = 200;
  c->cmo_deal_use_coll_feature = 0x80;
  MB *tmpl = shape(c, nullptr, 2);
  ASSERT_NE(tmpl->mb_vnetrates_um, nullptr);
  tmpl->mb_vnetrates_um[3] = 4;
  c->cmo_deal_use_coll_feature = 0;
  c->cmo_max_cf_vectsize = 50;
  MB *copy = shape(c, tmpl, 2, 1);
  ASSERT_NE(copy, tmpl);
  EXPECT_EQ(copy->mb_alloc_max_cf_vectsize, 200);
  ASSERT_NE(copy->mb_vnetrates_um, nullptr) << "the template has it";
  EXPECT_EQ(hook.cells(copy->mb_vnetrates_um), 221);
  EXPECT_EQ(copy->mb_vnetrates_um[3], 0.0);
  EXPECT_EQ(copy->mb_vballoon_as_prepay, nullptr) << "the template has none";
  EXPECT_EQ(c->cmo_max_cf_vectsize, 50);
  drop(c, &copy);
  drop(c, &tmpl);
}

TEST(CashFlowVectors, EachRequestSetsPaymentDatesPaydownAndNotionalBalance) {
  struct Case {
    int code;
    bool notional;  // present afterwards
    bool dates_dropped;
  } cases[] = {{0, false, true}, {1, false, true}, {2, true, true}, {3, true, true}, {4, true, false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.code);
    Deal d;
    CMO *c = d.c;
    SizeHook hook(c);
    c->cmo_max_cf_vectsize = 40;
    MB *m = shape(c, nullptr, 2);
    for (int i = 0; i < 61; i++)
      m->mb_vnotionalbal[i] = 3;
    m->mb_vpayment_dates = (long *)orvelsys_sizemalloc_exact(61 * sizeof(long), &c->cmo_orvelsys, nullptr);
    double paydown[2] = {};
    m->mb_ps_vpaydown_frac = paydown;
    shape(c, m, k.code);
    EXPECT_EQ(m->mb_recalcflows, 1);
    EXPECT_NE(m->mb_workp, nullptr);
    EXPECT_EQ(m->mb_ps_vpaydown_frac, nullptr);
    EXPECT_EQ(m->mb_vpayment_dates == nullptr, k.dates_dropped);
    EXPECT_EQ(m->mb_vnotionalbal != nullptr, k.notional);
    if (k.code == 3) {
      for (int i = 0; i < 61; i++)
        ASSERT_EQ(m->mb_vnotionalbal[i], 0.0) << "made afresh";
    }
    if (k.code == 2) {
      EXPECT_EQ(m->mb_vnotionalbal[60], 3) << "grown, kept";
    }
    EXPECT_EQ(m->mb_made_by_cpymalloc_mbp, k.code == 0 ? 1 : 0);
    if (k.code == 0) {
      for (double *v : {m->mb_vlossrates, m->mb_vseverity_rates, m->mb_vpreprates})
        EXPECT_EQ(hook.cells(v), 61);
    }
    drop(c, &m);
  }
}

TEST(CashFlowVectors, LossGroupIsMadeOnPoolAndGroupRecordsOfADealWithoutLosses) {
  Deal d;
  CMO *c = d.c;
  SizeHook hook(c);
  c->cmo_max_cf_vectsize = 30;
  ASSERT_EQ(c->cmo_deal_with_losses, 0);
  for (int code : {1, 2, 4}) {
    SCOPED_TRACE(code);
    MB *m = shape(c, nullptr, code);
    for (double *MB::*v : loss_group)
      EXPECT_EQ(hook.cells(m->*v), code == 4 ? 102 : 51);
    drop(c, &m);
  }
  MB *u = shape(c, nullptr, 3);
  EXPECT_EQ(u->mb_vlossprincipal, nullptr) << "a utility record has no loss group";
  EXPECT_EQ(u->mb_vunrealized_writedownaccum, nullptr);
  drop(c, &u);
}

TEST(CashFlowVectors, ResultStoreAskingForOneAdditionalVectorTrimsOwnRecordsOnly) {
  Deal d;
  CMO *c = d.c;
  c->cmo_max_cf_vectsize = 30;
  c->cmo_dskio_make_vectors[134] = 1;
  MB *group = shape(c, nullptr, 2);
  MB *pool = shape(c, nullptr, 1);
  ASSERT_EQ(group->mb_addl_vects_bitflag, 1u);
  ASSERT_EQ(pool->mb_addl_vects_bitflag, 1u);
  c->cmo_dskio_make_vectors[134] = 0;
  c->cmo_dskio_make_vectors[136] = 1;
  c->cmo_uses_mb_vaddl_vects = 0;
  cmomb_alloc_addlvects(c, nullptr, group, 0);
  cmomb_alloc_addlvects(c, nullptr, pool, 1);
  EXPECT_EQ(group->mb_vaddl_vects[0], nullptr);
  EXPECT_NE(group->mb_vaddl_vects[2], nullptr);
  EXPECT_EQ(group->mb_addl_vects_bitflag, 4u);
  EXPECT_NE(pool->mb_vaddl_vects[0], nullptr) << "a shared record keeps what it has";
  EXPECT_EQ(pool->mb_addl_vects_bitflag, 5u);
  EXPECT_EQ(c->cmo_uses_mb_vaddl_vects, 1);
  drop(c, &pool);
  drop(c, &group);
}

TEST(CashFlowVectors, DealWideAdditionalVectorsFollowTheResultStore) {
  Deal d;
  CMO *c = d.c;
  c->cmo_max_cf_vectsize = 30;
  c->cmo_dskio_make_vectors[134] = 1;
  c->cmo_max_groupno = 0;
  c->cmo_vgroupp = dealtest::mk<CMO__GROUP *>(c, 1);
  c->cmo_vgroupp[0] = dealtest::mk<CMO__GROUP>(c);
  shape(c, &c->cmo_vgroupp[0]->group_mb, 2);
  c->cmo_pool_mbp = shape(c, nullptr, 1);
  c->cmo_freq_sm_pool_mbp = shape(c, nullptr, 4);
  c->cmo_dskio_make_vectors[134] = 0;
  c->cmo_dskio_make_vectors[143] = 1;
  c->cmo_max_cf_vectsize = 60;  // the pool record is shorter: its vectors grow
  c->cmo_init_max_cf_vectsize = 30;
  SizeHook hook(c);
  ASSERT_EQ(deal_trap(c, [&] { cm_alloc_free_mb_addlvects(c); }), 0);
  EXPECT_EQ(c->cmo_vgroupp[0]->group_mb.mb_addl_vects_bitflag, 1u << 9);
  EXPECT_EQ(c->cmo_pool_mbp->mb_addl_vects_bitflag, 1u | 1u << 9);
  EXPECT_EQ(hook.cells(c->cmo_pool_mbp->mb_vaddl_vects[9]), 81);
  EXPECT_EQ(c->cmo_freq_sm_pool_mbp->mb_addl_vects_bitflag, 1u | 1u << 9);
  EXPECT_EQ(hook.cells(c->cmo_freq_sm_pool_mbp->mb_vaddl_vects[9]), 162);
  EXPECT_EQ(c->cmo_max_cf_vectsize, 60);
  EXPECT_EQ(c->cmo_init_max_cf_vectsize, 30);
}

TEST(CashFlowVectors, UnknownRequestRaisesFreesItsNewRecordAndKeepsTheSizeFields) {
  Deal d;
  CMO *c = d.c;
  c->cmo_max_cf_vectsize = 77;
  c->cmo_init_max_cf_vectsize = 33;
  MB *got = nullptr;
  EXPECT_EQ(deal_trap(c, [&] { got = cmomb_alloc_realloc(c, nullptr, 5, 0); }), CMO_JUMP_RUNTIME);
  EXPECT_STREQ(c->cmo_cmoerrp->cmoerr_errbuff, "CMOMB_ALLOC:  CMOMB_ALLOC_# ? (5)");
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(c->cmo_max_cf_vectsize, 77);
  EXPECT_EQ(c->cmo_init_max_cf_vectsize, 33);
  // A caller's record stays the caller's.
  MB *mine = shape(c, nullptr, 3);
  EXPECT_EQ(deal_trap(c, [&] { cmomb_alloc_realloc(c, mine, -1, 0); }), CMO_JUMP_RUNTIME);
  EXPECT_NE(mine->mb_vprincipal, nullptr);
  drop(c, &mine);
}

TEST(CashFlowVectors, VectorOfARecordNeverSizedComesBackZeroedAtTheDealsSize) {
  Deal d;
  CMO *c = d.c;
  SizeHook hook(c);
  c->cmo_max_cf_vectsize = 30;
  auto *m = dealtest::mk<MB>(c);
  m->mb_vprincipal = (double *)orvelsys_sizemalloc_exact(10 * sizeof(double), &c->cmo_orvelsys, nullptr);
  for (int i = 0; i < 10; i++)
    m->mb_vprincipal[i] = 7;
  shape(c, m, 3);
  ASSERT_EQ(hook.cells(m->mb_vprincipal), 51);
  for (int i = 0; i < 51; i++)
    ASSERT_EQ(m->mb_vprincipal[i], 0.0) << i;
  drop(c, &m);
}

TEST(CashFlowVectors, OptimalInterestVectorsAreMadeAndFreedOnPoolAndGroups) {
  Deal d;
  CMO *c = d.c;
  c->cmo_max_cf_vectsize = 20;
  c->cmo_max_groupno = 1;
  c->cmo_vgroupp = dealtest::mk<CMO__GROUP *>(c, 2);
  for (int g = 0; g < 2; g++)
    c->cmo_vgroupp[g] = dealtest::mk<CMO__GROUP>(c);
  c->cmo_pool_mbp = dealtest::mk<MB>(c);
  c->cmo_deal_use_coll_feature = 0x80;
  cmomb_alloc_free_optimalinterest_vects(c, 1);
  for (MB *m : {c->cmo_pool_mbp, &c->cmo_vgroupp[0]->group_mb, &c->cmo_vgroupp[1]->group_mb}) {
    EXPECT_NE(m->mb_voptimalinterest, nullptr);
    EXPECT_NE(m->mb_voptimalinterest_um, nullptr);
  }
  cmomb_alloc_free_optimalinterest_vects(c, 0);
  for (MB *m : {c->cmo_pool_mbp, &c->cmo_vgroupp[0]->group_mb, &c->cmo_vgroupp[1]->group_mb}) {
    EXPECT_EQ(m->mb_voptimalinterest, nullptr);
    EXPECT_EQ(m->mb_voptimalinterest_um, nullptr);
  }
}

/* ---- scratch, shared and bond records ---- */

TEST(SharedPoolRecords, TemporaryRecordHoldsAtLeastTheLongHorizon) {
  struct Case {
    int n, cells;
  } cases[] = {{360, 1242}, {1500, 1542}, {1199, 1242}, {1200, 1242}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.n);
    Deal d;
    CMO *c = d.c;
    SizeHook hook(c);
    c->cmo_max_cf_vectsize = k.n;
    MB *t = nullptr;
    ASSERT_EQ(deal_trap(c, [&] { t = cmo_temp_mb_alloc(c); }), 0);
    EXPECT_EQ(c->cmo_temp_mb_n_alloc_vect, k.cells);
    EXPECT_EQ(hook.cells(t->mb_vprincipal), k.cells);
    EXPECT_EQ(hook.cells(t->mb_vindexrates), k.cells);
    EXPECT_EQ(c->cmo_max_cf_vectsize, k.n);
    drop(c, &t);
  }
}

TEST(SharedPoolRecords, ChildSharesTheTopDealsShiftedRecordSizedForTheLongerHorizon) {
  Deal d;
  CMO *top = d.c;
  SizeHook hook(top);
  top->cmo_max_cf_vectsize = 480;
  CMO *kid = make_child(top, "KID");
  kid->cmo_max_cf_vectsize = 120;
  MB *s = nullptr;
  ASSERT_EQ(deal_trap(kid, [&] { s = cm_get_shifted_pool_mbp(kid); }), 0);
  EXPECT_EQ(hook.cells(s->mb_vprincipal), 501);
  EXPECT_EQ(kid->cmo_shifted_pool_mbp, s);
  EXPECT_EQ(top->cmo_shifted_pool_mbp, s);
  EXPECT_EQ(cm_get_shifted_pool_mbp(top), s);
  EXPECT_EQ(kid->cmo_max_cf_vectsize, 120);
  // The frequency-smoothing record is doubled.
  MB *f = cm_get_freq_sm_pool_mbp(top);
  EXPECT_EQ(hook.cells(f->mb_vprincipal), 1002);
  EXPECT_EQ(cm_get_freq_sm_pool_mbp(kid), f);
  kid->cmo_orvelsys.orvelsys_thallocp = nullptr;  // the child copied the hook
}

TEST(SharedPoolRecords, StudentLoanRecordsAreMadeOncePerStatusLikeThePoolRecord) {
  Deal d;
  CMO *c = d.c;
  c->cmo_max_cf_vectsize = 90;
  c->cmo_pool_mbp = shape(c, nullptr, 1);
  c->cmo_max_cf_vectsize = 40;
  MB *two = cm_get_stltsf_pool_mbp(c, 2);
  EXPECT_EQ(cm_get_stltsf_pool_mbp(c, 2), two);
  MB *one = cm_get_stltsf_pool_mbp(c, 1);
  EXPECT_NE(one, two);
  EXPECT_EQ(one->mb_alloc_max_cf_vectsize, 90) << "shaped like the pool record";
  EXPECT_EQ(c->cmo_stltsf_v_pool_mbps[0], nullptr);
  EXPECT_EQ(c->cmo_max_cf_vectsize, 40);
}

TEST(SharedPoolRecords, BondRecordGetsItsSeventeenVectors) {
  Deal d;
  CMO *c = d.c;
  SizeHook hook(c);
  c->cmo_max_cf_vectsize = 100;
  BD *b = nullptr;
  ASSERT_EQ(deal_trap(c, [&] { b = cmobd_alloc(c, nullptr); }), 0);
  int n = 0;
  for (void **v : cm_bd_owned_vects(b)) {
    EXPECT_EQ(hook.cells(*v), 121);
    n++;
  }
  EXPECT_EQ(n, 17);
  EXPECT_EQ(b->bd_vbalance, nullptr);
  cmobd_free(c, &b);
  orvelsys_free(b, 0, &c->cmo_orvelsys, nullptr);
}

}  // namespace

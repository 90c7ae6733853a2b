// Freezing a deal's run-time state and thawing it back after the deal ran
// on. ASan and LeakSanitizer watch the records a thaw remakes and drops.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "deal/cmostate.h"
#include "deal_fixture.h"

namespace {

using namespace dealtest;

double *cells(CMO *c, int n, double base) {
  double *v = mk<double>(c, n);
  for (int i = 0; i < n; i++)
    v[i] = base + i;
  return v;
}

POOL_INFO *pool(CMO *c, const char *name, int alloc_type) {
  auto *p = mk<POOL_INFO>(c);
  snprintf(p->pi_pnum, sizeof p->pi_pnum, "%s", name);
  auto *pi = mk<PI_INTERNAL>(c);
  pi->piinternal_utilp = mk<PI_INTERNAL_UTIL>(c);
  pi->piinternal_utilp->piinternalu_alloc_type = alloc_type;
  p->pi_internalp = (char *)pi;
  return p;
}

PAYBLOCK_STAGE *stage(CMO *c, long start) {
  auto *s = mk<PAYBLOCK_STAGE>(c);
  s->pbs_stage_start_date = start;
  return s;
}

// Two tranches, two blocks (the first with scenario stages, the second with
// shortfall delays of 5 and 8 values), a class, group 0 with a loan status,
// one parsed pool, and the clock at period 5, January 2024.
struct StateDeal : Deal {
  TRANCHE *tr[2] = {};
  PAYBLOCK *blk[2] = {};
  CLASS *cls = nullptr;
  CMO__GROUP *g0 = nullptr;
  POOL_INFO *parsed = nullptr;
  PAYBLOCK_STAGE *first_stage = nullptr;

  StateDeal() {
    c->cmo_max_cf_vectsize = 30;
    c->cmo_startper = 1;
    for (int i = 1; i >= 0; i--) {
      tr[i] = mk<TRANCHE>(c);
      tr[i]->t_trancheno = i + 1;
      tr[i]->t_next = c->cmo_tranches;
      c->cmo_tranches = tr[i];
      tr[i]->t_bal = 1000 * (i + 1);
      tr[i]->t_matur_princ = 300;
      blk[i] = mk<PAYBLOCK>(c);
      blk[i]->pb_blockno = i + 1;
      blk[i]->pb_next = c->cmo_blocks;
      c->cmo_blocks = blk[i];
      blk[i]->pb_bal = 500 * (i + 1);
      blk[i]->pb_curcoupon = 5;
    }
    c->cmo_ntranches = c->cmo_nblocks = 2;
    c->cmo_deal_has_block_stages = 1;
    blk[0]->pb_v_scen_stages = mk<PAYBLOCK_STAGE *>(c, 1);
    blk[0]->pb_n_scen_stages = 1;
    first_stage = blk[0]->pb_v_scen_stages[0] = stage(c, 20240115);
    blk[0]->pb_cur_stagep = first_stage;
    blk[1]->pb_vshortfall_delay = mk<PB_SHORTFALL_DELAY *>(c, PB_N_SHORTFALL_KINDS);
    for (auto [slot, n] : {std::pair{2, 5}, std::pair{7, 8}}) {
      auto *d = blk[1]->pb_vshortfall_delay[slot] = mk<PB_SHORTFALL_DELAY>(c);
      d->pbshfdelay_n = n;
      d->pbshfdelay_v = cells(c, n + 12, 100 * slot);
    }
    cls = c->cmo_classes = mk<CLASS>(c);
    c->cmo_nclasses = 1;
    cls->class_curbal = 3000;
    cls->class_begbal = 3100;
    c->cmo_vgroupp = mk<CMO__GROUP *>(c, 1);
    c->cmo_max_groupno = 0;
    g0 = c->cmo_vgroupp[0] = mk<CMO__GROUP>(c);
    g0->group_delinq_accum = 1;
    g0->group_loanstat_list[0] = mk<LOANSTAT>(c);
    g0->group_loanstat_list[0]->loanstat_vloanstatx[1].loanstatx_amount = 0.25;
    g0->group_vbondvals = cells(c, 51, 0);
    parsed = c->cmo_mpip = c->cmo_last_pip = c->cmo_last_parsed_pip = pool(c, "P1", 0);
    parsed->pi_curbal = 3000;
    parsed->pi_workp = mk<MBWORK>(c);
    parsed->pi_workp->w_cur_bal = 3000;
    c->cmo_npools = 1;
    c->cmo_curper = 5;
    c->cmo_collatper = 5;
    c->cmo_cur_paydate = 20240125;
  }
  ~StateDeal() {
    for (int slot : {2, 7}) {
      PB_SHORTFALL_DELAY *&d = blk[1]->pb_vshortfall_delay[slot];
      orvelsys_free(d->pbshfdelay_v, 0, &c->cmo_orvelsys, nullptr);
      orvelsys_free(d, 0, &c->cmo_orvelsys, nullptr);
    }
    orvelsys_free(blk[1]->pb_vshortfall_delay, 0, &c->cmo_orvelsys, nullptr);
    blk[1]->pb_vshortfall_delay = nullptr;
  }

  // What three periods of a run change.
  void run_three_periods() {
    tr[0]->t_bal -= 300;
    tr[1]->t_princpay = 40;
    tr[1]->t_paid_down_curper = 8;
    blk[0]->pb_bal -= 300;
    blk[1]->pb_curcoupon = 6.5;
    cls->class_curbal -= 300;
    cls->class_shortfalls_accum[3] = 2;
    c->cmo_curper += 3;
    c->cmo_collatper += 3;
    c->cmo_cur_paydate = 20240425;
    g0->group_delinq_accum = 9;
    g0->group_loanstat_list[0]->loanstat_vloanstatx[1].loanstatx_amount = 0.75;
    g0->group_loanstat_list[4] = mk<LOANSTAT>(c);  // a status first seen later
    g0->group_vbondvals[5] = -1;
    parsed->pi_curbal = 2700;
    parsed->pi_workp->w_cur_bal = 2700;
    POOL_INFO *bought = pool(c, "BOUGHT", 1);
    parsed->pi_next = bought;
    c->cmo_last_pip = bought;
    c->cmo_npools = 2;
    // A stage of the frozen month and one of a later month.
    PAYBLOCK_STAGE *same_month = first_stage->pbs_next ? first_stage->pbs_next : stage(c, 20240128);
    first_stage->pbs_next = same_month;
    same_month->pbs_next = stage(c, 20240415);
    blk[0]->pb_cur_stagep = same_month->pbs_next;
    for (PB_SHORTFALL_DELAY *d : {blk[1]->pb_vshortfall_delay[2], blk[1]->pb_vshortfall_delay[7]})
      for (int i = 0; i < d->pbshfdelay_n + 12; i++)
        d->pbshfdelay_v[i] = -1;
  }

  void expect_as_frozen() {
    EXPECT_EQ(tr[0]->t_bal, 1000);
    EXPECT_EQ(tr[1]->t_princpay, 0);
    EXPECT_EQ(tr[1]->t_paid_down_curper, 0);
    EXPECT_EQ(tr[1]->t_matur_princ, 300);
    EXPECT_EQ(blk[0]->pb_bal, 500);
    EXPECT_EQ(blk[1]->pb_curcoupon, 5);
    EXPECT_EQ(cls->class_curbal, 3000);
    EXPECT_EQ(cls->class_begbal, 3100);
    EXPECT_EQ(cls->class_shortfalls_accum[3], 0);
    EXPECT_EQ(c->cmo_curper, 5);
    EXPECT_EQ(c->cmo_collatper, 5);
    EXPECT_EQ(c->cmo_cur_paydate, 20240125);
    EXPECT_EQ(g0->group_delinq_accum, 1);
    ASSERT_NE(g0->group_loanstat_list[0], nullptr);
    EXPECT_EQ(g0->group_loanstat_list[0]->loanstat_vloanstatx[1].loanstatx_amount, 0.25);
    EXPECT_EQ(g0->group_loanstat_list[4], nullptr) << "the later status is gone";
    EXPECT_EQ(g0->group_vbondvals[5], 5);
    EXPECT_EQ(parsed->pi_curbal, 3000);
    ASSERT_NE(parsed->pi_workp, nullptr);
    EXPECT_EQ(parsed->pi_workp->w_cur_bal, 3000) << "the pool's work record as frozen";
    EXPECT_EQ(parsed->pi_next, nullptr) << "the bought pool is gone";
    EXPECT_EQ(c->cmo_last_pip, parsed);
    EXPECT_EQ(c->cmo_npools, 1);
    // The later month's stage goes; the frozen month's stays.
    ASSERT_NE(first_stage->pbs_next, nullptr);
    EXPECT_EQ(first_stage->pbs_next->pbs_stage_start_date, 20240128);
    EXPECT_EQ(first_stage->pbs_next->pbs_next, nullptr);
    EXPECT_EQ(blk[0]->pb_cur_stagep, first_stage) << "the stage in force as frozen, not a freed one";
    for (auto [slot, n] : {std::pair{2, 5}, std::pair{7, 8}}) {
      const PB_SHORTFALL_DELAY *d = blk[1]->pb_vshortfall_delay[slot];
      for (int i = 0; i < n + 12; i++)
        ASSERT_EQ(d->pbshfdelay_v[i], 100 * slot + i) << "slot " << slot << " cell " << i;
    }
  }
};

TEST(FreezeThaw, ThawGivesBackTheFrozenStateTwiceOver) {
  StateDeal d;
  CMOSTATE *s = nullptr;
  ASSERT_EQ(deal_trap(d.c, [&] { s = cmcpy_malloc_mod(d.c, nullptr); }), 0) << d.top.msg();
  ASSERT_NE(s, nullptr);
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    d.run_three_periods();
    ASSERT_EQ(deal_trap(d.c, [&] { cmcpy_thaw(d.c, s); }), 0) << d.top.msg();
    d.expect_as_frozen();
  }
  cmcpy_free_mod(d.c, &s, 1);
  EXPECT_EQ(s, nullptr);
}

TEST(FreezeThaw, ShortfallDelaysComeBackToTheirOwnBlocks) {
  StateDeal d;
  CMOSTATE *s = nullptr;
  ASSERT_EQ(deal_trap(d.c, [&] { s = cmcpy_malloc_mod(d.c, nullptr); }), 0) << d.top.msg();
  EXPECT_EQ(s->cmostate_n_pbshfdelays, 17 + 20);
  EXPECT_EQ(s->cmostate_pbshfdelays[16], 216);
  EXPECT_EQ(s->cmostate_pbshfdelays[17], 700);
  cmcpy_free_mod(d.c, &s, 1);
}

TEST(FreezeThaw, APoolListThatGrewGrowsThePoolsSection) {
  StateDeal d;
  CMOSTATE *s = nullptr;
  ASSERT_EQ(deal_trap(d.c, [&] { s = cmcpy_malloc_mod(d.c, nullptr); }), 0) << d.top.msg();
  EXPECT_EQ(s->cmostate_allocsize_pools, 1);
  // Two pools join the list while the deal still counts one.
  d.parsed->pi_next = pool(d.c, "R1", 1);
  d.parsed->pi_next->pi_next = pool(d.c, "R2", 1);
  d.parsed->pi_next->pi_next->pi_curbal = 77;
  ASSERT_EQ(deal_trap(d.c, [&] { cmcpy_freeze(d.c, s); }), 0) << d.top.msg();
  EXPECT_EQ(s->cmostate_allocsize_pools, 102) << "the needed entries plus 100";
  EXPECT_EQ(s->cmostate_pools[0].cmostate_pool_curbal, 3000);
  EXPECT_EQ(s->cmostate_pools[2].cmostate_pool_curbal, 77);
  cmcpy_free_mod(d.c, &s, 1);
}

TEST(FreezeThaw, MissingStatesAreErrors) {
  StateDeal d;
  EXPECT_NE(deal_trap(d.c, [&] { cmcpy_freeze(d.c, nullptr); }), 0);
  EXPECT_EQ(d.top.msg().rfind("CMCPY_FREEZE needs malloc'ed states", 0), 0u) << d.top.msg();
  EXPECT_NE(deal_trap(d.c, [&] { cmcpy_thaw(d.c, nullptr); }), 0);
  EXPECT_EQ(d.top.msg().rfind("CMCPY_THAW needs malloc'ed states", 0), 0u) << d.top.msg();
}

// A re-freeze after the deal changed shape releases the sections and makes
// them anew on the same record.
TEST(FreezeThaw, RefreezeFitsANewShape) {
  StateDeal d;
  CMOSTATE *s = nullptr;
  ASSERT_EQ(deal_trap(d.c, [&] { s = cmcpy_malloc_mod(d.c, nullptr); }), 0) << d.top.msg();
  auto *t3 = mk<TRANCHE>(d.c);
  t3->t_bal = 33;
  d.tr[1]->t_next = t3;
  d.c->cmo_ntranches = 3;
  cmcpy_free_mod(d.c, &s, 0);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(deal_trap(d.c, [&] { cmcpy_malloc_mod(d.c, s); }), 0) << d.top.msg();
  // Made again without a release first, nothing is lost either.
  ASSERT_EQ(deal_trap(d.c, [&] { cmcpy_malloc_mod(d.c, s); }), 0) << d.top.msg();
  t3->t_bal = 0;
  ASSERT_EQ(deal_trap(d.c, [&] { cmcpy_thaw(d.c, s); }), 0) << d.top.msg();
  EXPECT_EQ(t3->t_bal, 33);
  cmcpy_free_mod(d.c, &s, 1);
}

/* ---- trigger part ---- */

TEST(FreezeThaw, TriggersKeepTheirPeriodValues) {
  Deal d;
  CMO *c = d.c;
  auto *t = mk<TRIGGER_INFO>(c);
  c->cmo_trigger_list = t;
  c->cmo_n_triggers = 1;
  t->trig_vtrigval = cells(c, 60, 0);
  auto *m1 = mk<TRIGMISCVAL>(c), *m2 = mk<TRIGMISCVAL>(c);
  t->trig_miscval_list = m1;
  m1->trigmisc_next = m2;
  m1->trigmisc_vmiscval = cells(c, 100, 1000);
  m2->trigmisc_val.trigv_curval = 2.5;
  CMOSTATE_TRIGGER *part = cmcpy_malloc_cmostate_trigger(c);
  ASSERT_NE(part, nullptr);
  // Collateral period 4: misc values are read 36 cells on, from cell 40.
  c->cmo_startper = 1;
  t->trig_curper = 4;
  t->trig_testval.trigv_curval = 7;
  cmcpy_freeze_cmostate_trigger(c, part);
  EXPECT_EQ(part[0].trig_collatper_trigval, 4);
  EXPECT_EQ(part[0].trig_miscval_v_collatper_trigval[0], 1040);
  EXPECT_EQ(part[0].trig_miscval_v_curval[1], 2.5);
  // A negative collateral period leaves the period values as they were.
  c->cmo_startper = 10;
  t->trig_vtrigval[4] = -5;
  cmcpy_freeze_cmostate_trigger(c, part);
  EXPECT_EQ(part[0].trig_collatper_trigval, 4);
  EXPECT_EQ(part[0].trig_miscval_v_collatper_trigval[0], 1040);
  c->cmo_startper = 1;
  t->trig_curper = 9;
  t->trig_testval.trigv_curval = 0;
  m1->trigmisc_vmiscval[40] = 0;
  cmcpy_thaw_cmostate_trigger(c, part);
  EXPECT_EQ(t->trig_curper, 4);
  EXPECT_EQ(t->trig_testval.trigv_curval, 7);
  EXPECT_EQ(m1->trigmisc_vmiscval[40], 1040);
  // Released without the deal that made it, nothing is left behind.
  cmcpy_free_cmostate_trigger(nullptr, &part);
  EXPECT_EQ(part, nullptr);
  cmcpy_freeze_cmostate_trigger(c, nullptr);
}

}  // namespace

// Speeds of a deal tree, the per-pool speed callback with the effective-collar
// search, and the pool and collateral callbacks seeing their pool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "deal/cmocurr.h"
#include "pool_run_fixture.h"

namespace {

using dealtest::mk;

void ispeed_a(OCMO *, MB *, int, int, POOL_INFO *) {}

struct Family : pooltest::Family {
  using pooltest::Family::Family;
  int ispeeds(CMO *on, int type, int n, double *v) {
    return deal_trap(on, [&] { cmo_ispeeds(on, type, n, v, ispeed_a); });
  }
};

void mark_untouched(CMO *c) {
  c->cmo_preptype = 99;
  c->cmo_forced_forward_preprate = 5.0;
  c->cmo_ispeed_fcn = nullptr;
}

bool was_set(CMO *c, int type) {
  return c->cmo_preptype == type && c->cmo_forced_forward_preprate == 9999999.0 && c->cmo_ispeed_fcn == ispeed_a;
}

// top -> A, top -> B, A -> C, B -> C (C reached twice), C -> top (a cycle).
TEST(Speeds, ReachEveryDealBelowOnceAndEndOnCycles) {
  struct Case {
    const char *name;
    bool cycle;
    bool disallow;
    int start;  // 0 top, 1 A, 3 C
    bool expect[4];
  } cases[] = {
      {"from the top", false, false, 0, {true, true, true, true}},
      {"from the top with a cycle", true, false, 0, {true, true, true, true}},
      {"from a child: its subtree only", false, false, 1, {false, true, false, true}},
      {"from a deal on a cycle", true, false, 3, {true, true, true, true}},
      {"walks switched off", false, true, 0, {true, false, false, false}},
      {"walks switched off, from a child", true, true, 1, {false, true, false, false}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Family f;
    CMO *a = f.child(f.top, "A");
    CMO *b = f.child(f.top, "B");
    CMO *cc = f.child(a, "C");
    add_reference(b, cc);
    if (c.cycle)
      add_reference(cc, f.top);
    CMO *deals[4] = {f.top, a, b, cc};
    for (CMO *d : deals)
      mark_untouched(d);
    f.top->cmo_disallow_traverse_dealtree = c.disallow;
    CMOENV *env = f.top->cmo_cmoenvp;
    const int num_before = env->cmoenv_traverse_num[0];
    ASSERT_EQ(f.ispeeds(deals[c.start], 12, 0, nullptr), 0) << f.msg();
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(was_set(deals[i], 12), c.expect[i]) << "deal " << i;
    EXPECT_EQ(env->cmoenv_traverse_recursion_level, 0);
    EXPECT_EQ(env->cmoenv_run_traverse_recursion_ptr[0], nullptr);
    if (!c.disallow) {
      EXPECT_EQ(env->cmoenv_traverse_num[0], num_before + 1) << "one walk, one number";
      for (int i = 0; i < 4; i++) {
        if (!c.expect[i])
          continue;
        EXPECT_EQ(deals[i]->cmo_deal_traverse_num[0], num_before + 1) << "deal " << i << " visited";
        EXPECT_EQ(deals[i]->cmo_deal_traverse_recursive_num[0], 0) << "deal " << i << " finished";
      }
    }
    // A second call walks again with the next number.
    ASSERT_EQ(f.ispeeds(deals[c.start], 13, 0, nullptr), 0);
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(deals[i]->cmo_preptype, c.expect[i] ? 13 : 99) << "deal " << i;
  }
}

TEST(Speeds, ChildReachedThroughAPoolCashFlowReferenceIsWalkedToo) {
  Family f;
  CMO *a = f.child(f.top, "A");
  DEALREF *ref = f.top->cmo_dealref_list;
  ASSERT_EQ(ref->dealref_cmop, a);
  ref->dealref_cmop = nullptr;
  ref->dealref_poolscf_cmop = a;
  mark_untouched(a);
  ASSERT_EQ(f.ispeeds(f.top, 14, 0, nullptr), 0);
  EXPECT_TRUE(was_set(a, 14));
  ref->dealref_cmop = a;
  ref->dealref_poolscf_cmop = nullptr;
}

TEST(Speeds, TheMBPointsAtOrCopiesTheSpeedVector) {
  struct Case {
    const char *name;
    bool owns;
    int n_speeds;
    bool null_vect;
    int copied;  // entries copied into an owned vector
  } cases[] = {
      {"a borrowing MB points", false, 3, false, 0},
      {"a borrowing MB takes a null vector", false, 3, true, 0},
      {"an owning MB copies n + 1", true, 3, false, 4},
      {"an owning MB copies at most its horizon", true, 27 + 20 + 9, false, 27 + 21},
      {"an owning MB frees on a null vector", true, 3, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Family f(c.owns);
    MB *m = f.mb();
    ASSERT_EQ(m->mb_made_by_cpymalloc_mbp, c.owns ? 1 : 0);
    if (c.owns) {
      ASSERT_NE(m->mb_vpreprates, nullptr);
      for (int i = 0; i < 27 + 21; i++)
        m->mb_vpreprates[i] = -7;
    }
    double *owned = m->mb_vpreprates;
    std::vector<double> speeds((size_t)c.n_speeds + 1);
    for (size_t i = 0; i < speeds.size(); i++)
      speeds[i] = 100.0 + (double)i;
    ASSERT_EQ(f.ispeeds(f.top, 12, c.n_speeds, c.null_vect ? nullptr : speeds.data()), 0) << f.msg();
    EXPECT_EQ(m->mb_npreprates, c.n_speeds);
    if (!c.owns) {
      EXPECT_EQ(m->mb_vpreprates, c.null_vect ? nullptr : speeds.data());
      m->mb_vpreprates = nullptr;
      continue;
    }
    if (c.null_vect) {
      EXPECT_EQ(m->mb_vpreprates, nullptr);
      continue;
    }
    EXPECT_EQ(m->mb_vpreprates, owned) << "the owned vector is reused";
    for (int i = 0; i < 27 + 21; i++)
      EXPECT_EQ(m->mb_vpreprates[i], i < c.copied ? 100.0 + i : -7.0) << i;
  }
}

// The family shares one MB made for the top deal's horizon; a child with a
// longer horizon must not write past the MB's vector.
TEST(Speeds, AChildsLongerHorizonStaysInsideTheSharedMB) {
  Family f;
  CMO *kid = f.child(f.top, "KID");
  const int kid_horizon = kid->cmo_max_cf_vectsize;
  kid->cmo_max_cf_vectsize = 300;
  ASSERT_EQ(kid->cmo_pool_mbp, f.mb());
  std::vector<double> speeds(400);
  for (size_t i = 0; i < speeds.size(); i++)
    speeds[i] = 1.0 + (double)i;
  ASSERT_EQ(f.ispeeds(f.top, 12, 399, speeds.data()), 0) << f.msg();
  EXPECT_TRUE(was_set(kid, 12));
  const double *v = f.mb()->mb_vpreprates;
  EXPECT_EQ(v[27 + 20], 48.0) << "the MB's horizon is filled";
  kid->cmo_max_cf_vectsize = kid_horizon;
}

TEST(Speeds, AnOwningMBWithoutAVectorGetsOneOfTheHorizon) {
  Family f;
  MB *m = f.mb();
  orvelsys_free(m->mb_vpreprates, 0, &f.top->cmo_orvelsys, nullptr);
  m->mb_vpreprates = nullptr;
  double speeds[3] = {1, 2, 3};
  ASSERT_EQ(f.ispeeds(f.top, 12, 2, speeds), 0);
  ASSERT_NE(m->mb_vpreprates, nullptr);
  EXPECT_EQ(m->mb_vpreprates[2], 3.0);
  EXPECT_EQ(m->mb_vpreprates[3], 0.0) << "zeroed past the copy";
  m->mb_vpreprates[27 + 20] = 1;  // the whole horizon is there
}

const char foreign_walk = 0;

TEST(Speeds, NestedWalksTakeTheNextLevelAndRefuseTooMany) {
  struct Case {
    const char *name;
    int levels_in_use;
    bool level_taken;
    int code;
    const char *message;
  } cases[] = {
      {"inside another walk", 1, false, 0, nullptr},
      {"nine walks deep", 9, false, 0, nullptr},
      {"ten walks deep", 10, false, CMO_JUMP_RUNTIME, "Max level of nested TRAVERSE_RECURSION calls exceeded"},
      {"the next level owned already", 2, true, CMO_JUMP_RUNTIME,
       "INTERNAL_ERROR: nested TRAVERSE_RECURSION call on the same level"},
      {"no level in use but the first owned", 0, true, CMO_JUMP_RUNTIME,
       "INTERNAL_ERROR: nested TRAVERSE_RECURSION call on the same level"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Family f;
    CMO *a = f.child(f.top, "A");
    mark_untouched(a);
    CMOENV *env = f.top->cmo_cmoenvp;
    for (int i = 0; i < c.levels_in_use; i++)
      env->cmoenv_run_traverse_recursion_ptr[i] = (void *)&foreign_walk;
    env->cmoenv_traverse_recursion_level = c.levels_in_use;
    if (c.level_taken)
      env->cmoenv_run_traverse_recursion_ptr[c.levels_in_use] = (void *)&foreign_walk;
    const int level = c.levels_in_use;
    const int num_before = level < 10 ? env->cmoenv_traverse_num[level] : 0;
    EXPECT_EQ(f.ispeeds(f.top, 12, 0, nullptr), c.code);
    if (c.message) {
      EXPECT_EQ(f.msg(), c.message);
      EXPECT_FALSE(was_set(a, 12));
    } else {
      EXPECT_TRUE(was_set(a, 12));
      EXPECT_EQ(env->cmoenv_traverse_num[level], num_before + 1);
      EXPECT_EQ(a->cmo_deal_traverse_num[level], num_before + 1) << "visits are marked under the level's slot";
    }
    EXPECT_EQ(env->cmoenv_traverse_recursion_level, c.levels_in_use) << "the depth is back";
    if (level < 10) {
      EXPECT_EQ(env->cmoenv_run_traverse_recursion_ptr[level], c.level_taken ? (void *)&foreign_walk : nullptr);
    }
    for (void *&p : env->cmoenv_run_traverse_recursion_ptr)
      p = nullptr;
    env->cmoenv_traverse_recursion_level = 0;
  }
}

// An error while a child is visited leaves the walk's level and owner as
// they were before the walk, and reaches the caller's trap.
TEST(Speeds, AnErrorInsideTheWalkPutsTheLevelBack) {
  Family f;
  CMO *kid = f.child(f.top, "KID");
  // The child's MB copies speeds into a vector of an impossible horizon.
  MB *own = mk<MB>(f.top);
  own->mb_made_by_cpymalloc_mbp = 1;
  kid->cmo_pool_mbp = own;
  kid->cmo_max_cf_vectsize = 600000000;
  CMOENV *env = f.top->cmo_cmoenvp;
  double speeds[2] = {1, 2};
  EXPECT_EQ(f.ispeeds(f.top, 12, 1, speeds), CMO_JUMP_RUNTIME);
  EXPECT_NE(f.msg().find("Not enough memory"), std::string::npos) << f.msg();
  EXPECT_EQ(env->cmoenv_traverse_recursion_level, 0);
  EXPECT_EQ(env->cmoenv_run_traverse_recursion_ptr[0], nullptr);
  // The next walk runs normally.
  kid->cmo_max_cf_vectsize = 27;
  mark_untouched(kid);
  ASSERT_EQ(f.ispeeds(f.top, 13, 1, speeds), 0) << f.msg();
  EXPECT_TRUE(was_set(kid, 13));
  EXPECT_EQ(own->mb_vpreprates[1], 2.0);
  kid->cmo_pool_mbp = f.top->cmo_pool_mbp;
  cmo_mb_free(f.top, own, 0);
  orvelsys_free(own, 0, &f.top->cmo_orvelsys, nullptr);
}

/* ---------------------------------------------------------------- */
/* The per-pool speed callback                                        */
/* ---------------------------------------------------------------- */

// What the caller's speed function does for a pool.
struct CallerSpeeds {
  int type = 12;
  int n = 3;
  double *vect = nullptr;
  int calls = 0;
  int seen_month = -1;
};
CallerSpeeds caller;

void caller_speed_fcn(OCMO *ocmop, void *, int, int month, int, double *) {
  caller.calls++;
  caller.seen_month = month;
  ocmop->ocmo_cfassum.cfa_speed_type = caller.type;
  ocmop->ocmo_cfassum.cfa_n_speeds = caller.n;
  ocmop->ocmo_cfassum.cfa_vspeeds = caller.vect;
}

struct PoolRun : Family {
  POOL_INFO pool{};
  PoolRun(bool owns = true) : Family(owns) {
    pool.pi_ocmop = ocmo();
    OCMO *o = ocmo();
    o->ocmo_step = 3;
    o->ocmo_collat_curmonth = 7;
    o->ocmo_cfassum.cfa_speed_fcn = caller_speed_fcn;
    o->ocmo_cfassum.cfa_speed_type = 12;
    caller = CallerSpeeds{};
  }
  int speed_fcn() {
    return deal_trap(top, [&] { cmo_ipool_speed_fcn(ocmo(), mb(), 0, 1, &pool); });
  }
};

// The caller's vector holds exactly n + 1 speeds; the leak and overflow
// checker sees any write past it.
double *caller_vector(int n, double first) {
  auto *v = (double *)malloc(sizeof(double) * (size_t)(n + 1));
  for (int i = 0; i <= n; i++)
    v[i] = first + i;
  return v;
}

TEST(PoolSpeedFcn, CollarSearchNeverWritesPastTheCallersVector) {
  struct Case {
    const char *name;
    bool with_record;
    int start_month;
    int n;
    int n_after;
    bool moved;
  } cases[] = {
      {"start month 12, three speeds", true, 12, 3, 12, true},
      {"start month beyond a full vector", true, 1300, 3, 1300, true},
      {"start month inside the speeds", true, 2, 20, 20, false},
      {"start month at the last speed", true, 20, 20, 20, false},
      {"no caller record: from month 1", false, 0, 5, 5, false},
      {"no speeds at all before month 4", true, 4, 0, 4, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PoolRun r;
    double *theirs = caller_vector(c.n, 50.0);
    caller.n = c.n;
    caller.vect = theirs;
    OCMO_COLLARS_CONTROL oc{};
    oc.ocmoclrc_collars_start_month = c.start_month;
    auto *ctl = mk<CMO_COLLARS_CONTROL>(r.top);
    ctl->cmo_ocmo_collars_controlp = c.with_record ? &oc : nullptr;
    ctl->collars_speed = 250.0;
    r.top->cmo_collars_controlp = ctl;

    ASSERT_EQ(r.speed_fcn(), 0) << r.msg();
    CFASSUM *cfa = &r.ocmo()->ocmo_cfassum;
    const int s = c.with_record ? c.start_month : 1;
    EXPECT_EQ(caller.calls, 1);
    EXPECT_EQ(caller.seen_month, 7);
    EXPECT_EQ(cfa->cfa_n_speeds, c.n_after);
    EXPECT_EQ(cfa->cfa_vspeeds != theirs, c.moved);
    const double *v = cfa->cfa_vspeeds;
    for (int i = 0; i <= c.n_after; i++) {
      const double want = i >= s ? 250.0 : i <= c.n ? 50.0 + i : 50.0 + c.n;
      ASSERT_EQ(v[i], want) << i;
    }
    for (int i = 0; i <= c.n && c.moved; i++)
      EXPECT_EQ(theirs[i], 50.0 + i) << "the caller's vector is left as it was";
    EXPECT_EQ(r.mb()->mb_npreprates, c.n_after);
    EXPECT_EQ(r.mb()->mb_preptype, 12);

    // The next pool's speeds go into the same vector of the search.
    if (c.moved) {
      double *search = cfa->cfa_vspeeds;
      ASSERT_EQ(r.speed_fcn(), 0);
      EXPECT_EQ(cfa->cfa_vspeeds, search);
    }
    cm_free_collars_controlp(r.top, &r.top->cmo_collars_controlp);
    EXPECT_EQ(r.top->cmo_collars_controlp, nullptr);
    if (c.moved) {
      EXPECT_EQ(cfa->cfa_vspeeds, nullptr) << "nothing points at the freed vector";
    }
    free(theirs);
  }
}

TEST(PoolSpeedFcn, WithoutCollarSearchTheSpeedsStayAsGiven) {
  PoolRun r;
  double *theirs = caller_vector(3, 10.0);
  caller.n = 3;
  caller.vect = theirs;
  caller.type = 13;
  double *mb_speeds = r.mb()->mb_vpreprates;
  ASSERT_EQ(r.speed_fcn(), 0) << r.msg();
  EXPECT_EQ(r.ocmo()->ocmo_cfassum.cfa_vspeeds, theirs);
  EXPECT_EQ(r.ocmo()->ocmo_cfassum.cfa_n_speeds, 3);
  EXPECT_EQ(r.top->cmo_preptype, 13);
  EXPECT_EQ(r.mb()->mb_preptype, 13);
  EXPECT_EQ(r.mb()->mb_npreprates, 3);
  EXPECT_EQ(r.mb()->mb_vpreprates, mb_speeds) << "the interface record's speeds came through cmo_ispeeds";
  EXPECT_EQ(r.mb()->mb_vpreprates[1], 0.0);
  free(theirs);
}

TEST(PoolSpeedFcn, AWorkingCopyOfTheAssumptionsGrowsItsOwnVector) {
  PoolRun r;
  r.top->cmo_dealtree_has_cmodda_info = 1;
  double *theirs = caller_vector(3, 30.0);
  caller.n = 3;
  caller.vect = theirs;
  OCMO_COLLARS_CONTROL oc{};
  oc.ocmoclrc_collars_start_month = 12;
  auto *ctl = mk<CMO_COLLARS_CONTROL>(r.top);
  ctl->cmo_ocmo_collars_controlp = &oc;
  ctl->collars_speed = 400.0;
  r.top->cmo_collars_controlp = ctl;
  ASSERT_EQ(r.speed_fcn(), 0) << r.msg();
  CFASSUM *copy = r.top->cmo_ocmo_cfassump;
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(r.top->cmo_ocmo_cfassump_cmop, r.top);
  EXPECT_EQ(copy->cfa_n_speeds, 12);
  EXPECT_NE(copy->cfa_vspeeds, theirs);
  EXPECT_EQ(copy->cfa_vspeeds[11], 33.0);
  EXPECT_EQ(copy->cfa_vspeeds[12], 400.0);
  EXPECT_EQ(r.ocmo()->ocmo_cfassum.cfa_vspeeds, theirs) << "the interface record keeps the caller's vector";
  // The owning MB takes a copy of the working speeds.
  EXPECT_EQ(r.mb()->mb_npreprates, 12);
  EXPECT_EQ(r.mb()->mb_vpreprates[12], 400.0);
  EXPECT_EQ(r.mb()->mb_vpreprates[4], 33.0);
  // The next pool's speeds reach the working copy through a refresh.
  double *next = caller_vector(3, 60.0);
  caller.vect = next;
  ASSERT_EQ(r.speed_fcn(), 0) << r.msg();
  EXPECT_EQ(r.top->cmo_ocmo_cfassump, copy) << "the same working copy";
  EXPECT_EQ(copy->cfa_n_speeds, 12);
  EXPECT_EQ(copy->cfa_vspeeds[11], 63.0);
  EXPECT_EQ(next[3], 63.0);
  cm_free_collars_controlp(r.top, &r.top->cmo_collars_controlp);
  free(theirs);
  free(next);
}

TEST(PoolSpeedFcn, RefusesBadSpeedTypesAndCallsOutsideARun) {
  struct Case {
    const char *name;
    int type;
    int step;
    int checking;
    char pvcf;
    const char *message;
    bool script = false;
    int ran_as = 0;  // the type the pool runs on, when another
  } cases[] = {
      {"PSA", 13, 3, 0, 0, nullptr},
      // FNMPS runs as a curve of the speed cells.
      {"type 90", 90, 3, 0, 0, nullptr, false, 7},
      {"type 10", 10, 3, 0, 0, "OCMO_SPEED_FCN: illegal speed_type argument "},
      {"type 28", 28, 3, 0, 0, "OCMO_SPEED_FCN: illegal speed_type argument "},
      {"script without a script", 80, 3, 0, 0,
       "OCMO_SPEED_FCN: speed_type OCMOSPDT_VSCRIPT argument requires DEFINE PREPAY SCRIPT in deal DEAL1"},
      {"script with a prepayment script", 80, 3, 0, 0, nullptr, true},
      {"no check below level 0", 10, 3, -1, 0, nullptr},
      {"outside a run", 13, 1, 0, 0, "OCMO_SPEED_FCN:  call must be within OCMO_CASHFLOWS"},
      {"pricing from present values", 13, 1, 0, 2, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PoolRun r;
    double *theirs = caller_vector(2, 1.0);
    caller.type = c.type;
    caller.vect = theirs;
    caller.n = 2;
    r.ocmo()->ocmo_step = c.step;
    r.top->cmo_use_class_pvcf = c.pvcf;
    r.top->cmo_cmoerrp->cmoerr_error_checking_level = c.checking;
    // Only the script's presence is looked at.
    static char script_stand_in;
    if (c.script)
      r.top->cmo_prepayscriptp = (SCRIPT_HANDLE *)&script_stand_in;
    EXPECT_EQ(r.speed_fcn(), c.message ? CMO_JUMP_RUNTIME : 0);
    r.top->cmo_prepayscriptp = nullptr;
    if (c.message) {
      EXPECT_EQ(r.msg(), c.message);
    } else {
      EXPECT_EQ(r.mb()->mb_preptype, (char)(c.ran_as ? c.ran_as : c.type));
    }
    free(theirs);
  }
}

// Which assumptions a thread's pool run reads: a saved run copy first, then
// the working copy of a tree with amendments, else the top interface record's.
TEST(PoolSpeedFcn, ThreadsReadTheAssumptionsInForce) {
  enum Want { SAVED, WORKING_COPY, FRESH_COPY, INTERFACE };
  struct Case {
    const char *name;
    bool saved;
    bool cmodda;
    bool copy_for_kid;
    Want want;
  } cases[] = {
      {"a saved copy wins", true, true, true, SAVED},
      {"the working copy made for this deal", false, true, true, WORKING_COPY},
      {"a working copy made for another deal is made again", false, true, false, FRESH_COPY},
      {"no amendments: the interface record's", false, false, false, INTERFACE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Family f;
    CMO *kid = f.child(f.top, "KID");
    f.ocmo()->ocmo_cfassum.cfa_speed_type = 21;
    CFASSUM *saved = c.saved ? mk<CFASSUM>(f.top) : nullptr;
    f.top->cmo_save_cfassump = saved;
    f.top->cmo_dealtree_has_cmodda_info = c.cmodda;
    CFASSUM *copy = nullptr;
    if (c.cmodda) {
      ASSERT_EQ(deal_trap(f.top, [&] { copy = cm_update_cmo_ocmo_cfassump(c.copy_for_kid ? kid : f.top); }), 0);
      copy->cfa_speed_type = 99;  // marks the copy as made before the call
    }
    CFASSUM *got = nullptr;
    ASSERT_EQ(deal_trap(f.top, [&] { got = cm_thread_get_cfassump(kid); }), 0) << f.msg();
    switch (c.want) {
      case SAVED:
        EXPECT_EQ(got, saved);
        break;
      case WORKING_COPY:
        EXPECT_EQ(got, copy);
        EXPECT_EQ(got->cfa_speed_type, 99);
        break;
      case FRESH_COPY:
        EXPECT_EQ(got, f.top->cmo_ocmo_cfassump);
        EXPECT_EQ(got->cfa_speed_type, 21) << "refreshed from the interface record";
        EXPECT_EQ(f.top->cmo_ocmo_cfassump_cmop, kid);
        break;
      case INTERFACE:
        EXPECT_EQ(got, &f.ocmo()->ocmo_cfassum);
        break;
    }
    EXPECT_EQ(cm_thread_get_pool_mbp(kid), f.mb()) << "no thread has a pool MB of its own";
    f.top->cmo_save_cfassump = nullptr;
    if (saved)
      orvelsys_free(saved, 0, &f.top->cmo_orvelsys, nullptr);
    cm_cfassum_free(f.top, &f.top->cmo_ocmo_cfassump);
  }
}

/* ---------------------------------------------------------------- */
/* Prepayment-penalty switch of a scenario                            */
/* ---------------------------------------------------------------- */

int apply_penalty(CMO *on, MB *pool_mbp, CFASSUM *cfa) {
  return deal_trap(on, [&] { cmoy_set_misc_scenario_info_for_poolcf_prepaypenalty(on, nullptr, pool_mbp, cfa); });
}

TEST(PrepayPenalty, TheScenarioSwitchReachesTheTreeOrThePool) {
  struct Case {
    const char *name;
    bool pool_level;
    bool disallow;
    bool expect_kid;
  } cases[] = {
      {"deal level reaches every child", false, false, true},
      {"pool level stays with the deal", true, false, false},
      {"walks switched off", false, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Family f;
    CMO *a = f.child(f.top, "A");
    CMO *b = f.child(a, "B");
    add_reference(f.top, b);  // b is reached twice
    add_reference(b, f.top);  // and the tree has a cycle
    f.top->cmo_disallow_traverse_dealtree = c.disallow;
    CFASSUM cfa{};
    cfa.cfa_include_prepaypenalty = 8;
    ASSERT_EQ(apply_penalty(f.top, c.pool_level ? f.mb() : nullptr, &cfa), 0) << f.msg();
    EXPECT_EQ(f.top->cmo_current_include_prepaypenalty, 8);
    EXPECT_EQ(f.top->cmo_ever_applied_prepaypenalty, 1);
    for (CMO *kid : {a, b}) {
      EXPECT_EQ(kid->cmo_current_include_prepaypenalty, c.expect_kid ? 8 : 0);
      EXPECT_EQ(kid->cmo_ever_applied_prepaypenalty, c.expect_kid ? 1 : 0);
    }
    EXPECT_EQ(f.env()->cmoenv_traverse_recursion_level, 0);
    EXPECT_EQ(f.env()->cmoenv_run_traverse_recursion_ptr[0], nullptr);
  }
}

TEST(PrepayPenalty, ForcedByTheDealAndNeverMarkedWhileParsing) {
  struct Case {
    const char *name;
    int include;
    char forced;
    char parsing;
    int current;
    char ever;
  } cases[] = {
      {"points only", 4, 0, 0, 4, 1},
      {"lockouts only", 2, 0, 0, 2, 0},
      {"the deal forces penalties", 0, 1, 0, 268, 1},
      {"a parse-time run", 8, 0, 1, 8, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Family f;
    f.top->cmo_settings_include_prepay_penalty = c.forced;
    f.top->cmo_running_cfs_when_parsing = c.parsing;
    CFASSUM cfa{};
    cfa.cfa_include_prepaypenalty = c.include;
    ASSERT_EQ(apply_penalty(f.top, f.mb(), &cfa), 0) << f.msg();
    EXPECT_EQ(f.top->cmo_current_include_prepaypenalty, c.current);
    EXPECT_EQ(f.top->cmo_ever_applied_prepaypenalty, c.ever);
    // A later scenario without penalties never clears the mark.
    cfa.cfa_include_prepaypenalty = 0;
    f.top->cmo_settings_include_prepay_penalty = 0;
    ASSERT_EQ(apply_penalty(f.top, f.mb(), &cfa), 0);
    EXPECT_EQ(f.top->cmo_ever_applied_prepaypenalty, c.ever);
  }
}

// The per-pool speed step applies the pool's penalty switch only to deals that
// may carry penalties, after the caller's speed function has run.
TEST(PoolSpeedFcn, PenaltySwitchFollowsTheCallersSpeedFunction) {
  struct Case {
    const char *name;
    char may_have;
    char cmodda;
  } cases[] = {
      {"deal carries none", 0, 0},
      {"deal may carry penalties", 1, 0},
      {"read from the working copy of a tree with amendments", 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const char may_have = c.may_have;
    PoolRun r;
    double *theirs = caller_vector(2, 1.0);
    caller.vect = theirs;
    caller.n = 2;
    r.top->cmo_dealtree_has_cmodda_info = c.cmodda;
    r.top->cmo_deal_may_have_prepaypenalty = may_have;
    r.ocmo()->ocmo_cfassum.cfa_include_prepaypenalty = 264;
    ASSERT_EQ(r.speed_fcn(), 0) << r.msg();
    EXPECT_EQ(r.top->cmo_current_include_prepaypenalty, may_have ? 264 : 0);
    free(theirs);
  }
}

/* ---------------------------------------------------------------- */
/* Pool and collateral callbacks                                      */
/* ---------------------------------------------------------------- */

struct Seen {
  int calls = 0;
  OCMO *ocmop = nullptr;
  double *principal = nullptr;
  double *loan_principal = nullptr;
  int collatper = -1;
};
Seen seen_pool, seen_coll;

void record(Seen &seen, OCMO *o, double *principal, int per) {
  seen.calls++;
  seen.ocmop = o;
  seen.principal = principal;
  seen.loan_principal = o->ocmoloancf_vprincipal;
  seen.collatper = per;
}

int record_pool(OCMO *o, void *, int, double *p, double *, double *, double *, int per) {
  record(seen_pool, o, p, per);
  return 0;
}

int record_coll(OCMO *o, void *, int, double *p, double *, double *, double *, int per) {
  record(seen_coll, o, p, per);
  return 0;
}

struct CashRun : Family {
  POOL_INFO pool{};
  CMO_PISERV_INFO serv{};
  CashRun() {
    pool.pi_ocmop = ocmo();
    pool.pi_servp = &serv;
    OCMO *o = ocmo();
    o->ocmo_step = 3;
    o->ocmo_pool_cf_fcn = record_pool;
    o->ocmo_coll_cf_fcn = record_coll;
    seen_pool = Seen{};
    seen_coll = Seen{};
  }
  int prepare(MB *m, int collatper) {
    return deal_trap(top, [&] { cmo_prepare_pool_cf(ocmo(), m, &pool, collatper); });
  }
};

TEST(PoolCashFlows, PoolCallbackSeesThePreparedPool) {
  CashRun r;
  r.top->cmo_deal_has_unusual_contrib_assets = 1;
  ASSERT_EQ(r.alloc_loancf(), 0);
  r.mb()->mb_timeseries_actual_remterm = 5;
  r.top->cmoloancf_applyto = 3;
  r.top->cmoloancf_init_frac = 0.25;
  ASSERT_EQ(deal_trap(r.top, [&] { cmo_ipool_cf_fcn(r.ocmo(), r.mb(), 4, &r.pool, 2); }), 0) << r.msg();
  EXPECT_EQ(seen_pool.calls, 1);
  EXPECT_EQ(seen_pool.principal, r.mb()->mb_vprincipal);
  EXPECT_EQ(seen_pool.loan_principal, r.mb()->mb_vprincipal) << "the interface shows the pool being run";
  EXPECT_EQ(seen_pool.collatper, 2);
  OCMO *o = r.ocmo();
  EXPECT_EQ(o->ocmoloancf_timeseries_actual_remterm, 5);
  EXPECT_EQ(o->ocmoloancf_applyto, 3);
  EXPECT_EQ(o->ocmoloancf_init_frac, 0.25);
  EXPECT_EQ(o->ocmoloancf_vcontrib_frac, r.top->cmo_loancf_vcontrib_frac);
  EXPECT_EQ(o->ocmoloancf_vcontrib_frac[2], 1.0);
  EXPECT_EQ(o->ocmoloancf_vcontrib_frac[1], 0.0) << "one period at a time";
  EXPECT_EQ(r.top->cmo_prepare_pool_cf_mbp, r.mb());
  // Outside a run the pool callback is not called.
  o->ocmo_step = 1;
  ASSERT_EQ(deal_trap(r.top, [&] { cmo_ipool_cf_fcn(r.ocmo(), r.mb(), 4, &r.pool, 3); }), 0);
  EXPECT_EQ(seen_pool.calls, 1);
}

// The collateral run calls what the deal has installed; the adapters are what
// the collateral cash-flow entry installs.
TEST(PoolCashFlows, InstalledAdaptersReachTheCallersCallbacks) {
  CashRun r;
  ASSERT_EQ(r.alloc_loancf(), 0);
  cmo_set_pool_coll_cf_fcn(r.ocmo(), r.top, cmo_ipool_cf_fcn, cmo_icoll_cf_fcn);
  MB *coll = cmomb_alloc_realloc(r.top, nullptr, 3, 0);
  ASSERT_EQ(deal_trap(r.top,
                      [&] {
                        r.top->cmo_pool_cashflows_fcn(r.ocmo(), r.mb(), 1, &r.pool, 6);
                        r.top->cmo_coll_cashflows_fcn(r.ocmo(), coll, 0, &r.pool, 6);
                      }),
            0)
      << r.msg();
  EXPECT_EQ(seen_pool.calls, 1);
  EXPECT_EQ(seen_pool.principal, r.mb()->mb_vprincipal);
  EXPECT_EQ(seen_pool.collatper, 6);
  EXPECT_EQ(seen_coll.calls, 1);
  EXPECT_EQ(seen_coll.principal, coll->mb_vprincipal);
  EXPECT_EQ(seen_coll.loan_principal, r.mb()->mb_vprincipal) << "the collateral adapter prepares nothing";
  cmo_mb_free(r.top, coll, 0);
  orvelsys_free(coll, 0, &r.top->cmo_orvelsys, nullptr);
}

TEST(PoolCashFlows, CollateralCallbackLeavesTheLoanVectorsAlone) {
  CashRun r;
  ASSERT_EQ(r.alloc_loancf(), 0);
  ASSERT_EQ(r.prepare(r.mb(), 1), 0);
  MB *coll = cmomb_alloc_realloc(r.top, nullptr, 3, 0);
  OCMO before = *r.ocmo();
  ASSERT_EQ(deal_trap(r.top, [&] { cmo_icoll_cf_fcn(r.ocmo(), coll, 0, &r.pool, 1); }), 0) << r.msg();
  EXPECT_EQ(seen_coll.calls, 1);
  EXPECT_EQ(seen_coll.principal, coll->mb_vprincipal);
  EXPECT_EQ(seen_coll.loan_principal, r.mb()->mb_vprincipal);
  EXPECT_EQ(memcmp(&before, r.ocmo(), sizeof before), 0);
  cmo_mb_free(r.top, coll, 0);
  orvelsys_free(coll, 0, &r.top->cmo_orvelsys, nullptr);
}

TEST(PoolCashFlows, InterfaceIsRepointedOnlyForAnotherPoolOrLossFlag) {
  CashRun r;
  ASSERT_EQ(r.alloc_loancf(), 0);
  ASSERT_EQ(r.prepare(r.mb(), 1), 0);
  OCMO *o = r.ocmo();
  double sentinel[1];
  o->ocmoloancf_vprincipal = sentinel;
  ASSERT_EQ(r.prepare(r.mb(), 2), 0);
  EXPECT_EQ(o->ocmoloancf_vprincipal, sentinel) << "the same pool is not re-pointed";

  // A pool of another deal with losses: the loss vectors appear.
  ASSERT_NE(r.mb()->mb_vlossprincipal, nullptr) << "a pool record has the loss group";
  r.top->cmo_deal_with_losses = 1;
  ASSERT_EQ(r.prepare(r.mb(), 3), 0);
  EXPECT_EQ(o->ocmoloancf_vliquidated, r.mb()->mb_vlossprincipal);
  EXPECT_EQ(o->ocmoloancf_vprincipal, sentinel);
  EXPECT_EQ(r.top->cmo_prepare_pool_cf_deal_with_losses, 1);

  MB *other = cmomb_alloc_realloc(r.top, nullptr, 3, 0);
  ASSERT_EQ(r.prepare(other, 1), 0);
  EXPECT_EQ(o->ocmoloancf_vprincipal, other->mb_vprincipal);
  EXPECT_EQ(r.top->cmo_prepare_pool_cf_mbp, other);
  ASSERT_EQ(r.prepare(r.mb(), 1), 0);
  cmo_mb_free(r.top, other, 0);
  orvelsys_free(other, 0, &r.top->cmo_orvelsys, nullptr);
}

TEST(PoolCashFlows, ContributionFactorOfAPool) {
  struct Case {
    const char *name;
    char unusual;
    signed char contrib_type;
    bool loan_currency;
    bool no_servicing;
    double factor;
  } cases[] = {
      {"ordinary deal", 0, 2, true, false, 1.0},
      {"type 0", 1, 0, false, false, 1.0},
      {"no servicing record", 1, 0, false, true, 1.0},
      {"type 2", 1, 2, false, false, -1.0},
      {"type 2 with a loan currency", 1, 2, true, false, -1.5},
      {"type 1", 1, 1, false, false, 0.0},
      {"type 0 with a loan currency", 1, 0, true, false, 1.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CashRun r;
    r.top->cmo_deal_has_unusual_contrib_assets = c.unusual;
    OCMO_CURRENCY gbp{};
    r.serv.cmpiserv_contrib_type = c.contrib_type;
    r.serv.cmpiserv_loan_currencyp = c.loan_currency ? &gbp : nullptr;
    r.serv.cmpiserv_currency_swap_rate = 1.5;
    if (c.no_servicing)
      r.pool.pi_servp = nullptr;
    ASSERT_EQ(r.alloc_loancf(), 0);
    // An ordinary deal fills a vector it was given, one of the factor 1.
    if (!r.top->cmo_loancf_vcontrib_frac)
      r.top->cmo_loancf_vcontrib_frac = mk<double>(r.top, CMO_FIXED_VECT_LEN);
    r.mb()->mb_timeseries_actual_remterm = 4;
    ASSERT_EQ(r.prepare(r.mb(), 0), 0) << r.msg();
    double *v = r.top->cmo_loancf_vcontrib_frac;
    for (int per = 0; per <= 6; per++)
      EXPECT_EQ(v[per], per <= 4 ? c.factor : 0.0) << per;
    // A later period changes only its own cell.
    v[3] = 9;
    ASSERT_EQ(r.prepare(r.mb(), 7), 0);
    EXPECT_EQ(v[7], c.factor);
    EXPECT_EQ(v[3], 9.0);
    EXPECT_EQ(v[8], 0.0);
    r.top->cmo_deal_has_unusual_contrib_assets = 0;
    ASSERT_EQ(r.alloc_loancf(), 0);
    EXPECT_EQ(r.top->cmo_loancf_vcontrib_frac, nullptr);
  }
}

// The remaining term comes from the loan model; the vector never grows past
// its 1237 cells for it.
TEST(PoolCashFlows, ContributionFillStaysInsideTheVector) {
  CashRun r;
  r.top->cmo_deal_has_unusual_contrib_assets = 1;
  ASSERT_EQ(r.alloc_loancf(), 0);
  r.mb()->mb_timeseries_actual_remterm = 3000;
  ASSERT_EQ(r.prepare(r.mb(), 0), 0);
  EXPECT_EQ(r.top->cmo_loancf_vcontrib_frac[CMO_FIXED_VECT_LEN - 1], 1.0);
  ASSERT_EQ(r.prepare(r.mb(), 5000), 0);
  ASSERT_EQ(r.prepare(r.mb(), -3), 0);
}

TEST(PoolCashFlows, PoolsInAnotherCurrencyAreConverted) {
  struct Case {
    const char *name;
    bool pool_in_eur;
    bool subset_info_only;
    bool deal_currency;
    bool rates;
    double factor;
    const char *message;
  } cases[] = {
      {"same currency", false, false, true, false, -1.0, nullptr},
      {"euro pool", true, false, true, true, -1.0 * 1.25, nullptr},
      {"euro subset group read as the deal's", true, true, true, false, -1.0, nullptr},
      {"no deal currency", true, true, false, false, 0,
       "Deal DEAL1 referenced a currency without specifying a DEAL_CURRENCY"},
      {"no rates for the pair", true, false, true, false, 0,
       "CM_FOREX_GET_DATA: Deal requires foreign exchange conversion between EUR and USD, but no forex function is "
       "registered"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CashRun r;
    // The environment knows both currencies; the pair's rates are the caller's.
    CMO *env_deal = r.top;
    auto currency = [&](const char *code, int num) {
      OCMO_CURRENCY *k = mk<OCMO_CURRENCY>(env_deal);
      k->curr_code = orvelsys_cpymalloc(code, &env_deal->cmo_orvelsys, nullptr);
      k->curr_num = num;
      return k;
    };
    OCMO_CURRENCY *chain = currency("USD", 840);
    chain->curr_next = currency("EUR", 978);
    OCMO_CURRENCY &usd = *chain, &eur = *chain->curr_next;
    cmo_merge_currency_list(env_deal, &chain);
    // Group 1 holds the pool; group 0 is the deal's currency.
    CMO *t = r.top;
    CMO__GROUP **groups = dealtest::mk<CMO__GROUP *>(t, 2);
    groups[0] = t->cmo_vgroupp[0];
    groups[1] = mk<CMO__GROUP>(t);
    orvelsys_free(t->cmo_vgroupp, 0, &t->cmo_orvelsys, nullptr);
    t->cmo_vgroupp = groups;
    t->cmo_max_groupno = 1;
    groups[0]->group_currencyp = &usd;
    groups[1]->group_currencyp = c.pool_in_eur ? &eur : &usd;
    char subset[] = "x";
    groups[1]->group_subset_toptkn = c.subset_info_only ? subset : nullptr;
    t->cmo_currency_subset_grp_info_only = c.subset_info_only;
    t->cmo_deal_currencyp = c.deal_currency ? &usd : nullptr;
    t->cmo_currency_referenced = 1;
    t->cmo_deal_has_unusual_contrib_assets = 1;
    r.serv.cmpiserv_contrib_type = 2;
    r.pool.pi_groupno = 1;
    long fx_dates[2] = {0, 20200101};
    double fx_rates[2] = {1.25, 1.25};
    if (c.rates) {
      ASSERT_EQ(cm_currency_set(t, &eur, &usd, 1, fx_dates, fx_rates), nullptr);
    }
    ASSERT_EQ(r.alloc_loancf(), 0);
    r.mb()->mb_timeseries_actual_remterm = 2;
    const int code = r.prepare(r.mb(), 0);
    for (CMO__GROUP *g : {groups[0], groups[1]}) {
      g->group_currencyp = nullptr;
      g->group_subset_toptkn = nullptr;
    }
    t->cmo_deal_currencyp = nullptr;
    if (c.message) {
      EXPECT_EQ(code, CMO_JUMP_RUNTIME);
      EXPECT_EQ(r.msg(), c.message);
    } else {
      ASSERT_EQ(code, 0) << r.msg();
      EXPECT_EQ(t->cmo_loancf_vcontrib_frac[1], c.factor);
    }
  }
}

TEST(PoolCashFlows, ABadGroupOfAPoolIsTheGroupError) {
  CashRun r;
  r.top->cmo_currency_referenced = 1;
  ASSERT_EQ(r.alloc_loancf(), 0);
  r.pool.pi_groupno = 5;
  EXPECT_EQ(r.prepare(r.mb(), 1), CMO_JUMP_RUNTIME);
  EXPECT_NE(r.msg().find("can't find GROUP# 5"), std::string::npos) << r.msg();
}

TEST(CashFlowDrivers, CallbacksRunOnlyInsideARunOrPeriodMode) {
  struct Case {
    const char *name;
    int step;
    int pmt_mode;
    char pvcf;
    int checking;
    bool pool_called;
    bool coll_called;
    bool pool_pending;
    int coll_code;
  } cases[] = {
      {"inside a run", 3, 0, 0, 0, true, true, false, 0},
      {"pricing from present values", 3, 0, 2, 0, false, false, false, 0},
      {"period mode", 1, 1, 0, 0, true, true, false, 0},
      {"outside", 1, 0, 0, 0, false, false, true, CMO_JUMP_RUNTIME},
      {"outside, checks off", 1, 0, 0, -1, false, true, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CashRun r;
    OCMO *o = r.ocmo();
    o->ocmo_step = c.step;
    o->ocmo_pmt_to_pmt_mode = c.pmt_mode;
    r.top->cmo_use_class_pvcf = c.pvcf;
    r.top->cmo_cmoerrp->cmoerr_error_checking_level = c.checking;
    MB *m = r.mb();
    EXPECT_EQ(deal_trap(r.top,
                        [&] {
                          ocmo_pool_cf_driver(o, &r.pool, 2, m->mb_vprincipal, m->mb_vinterest, m->mb_vcashflow,
                                              m->mb_vbalance, 4);
                        }),
              0);
    EXPECT_EQ(seen_pool.calls, c.pool_called ? 1 : 0);
    EXPECT_EQ(r.top->cmo_cmoerrp->cmoerr_has_runtime_error == 99, c.pool_pending);
    if (c.pool_pending) {
      EXPECT_EQ(r.msg(), "OCMO_POOL_CF_DRIVER: call must be within OCMO_CASHFLOWS");
    }
    r.top->cmo_cmoerrp->cmoerr_has_runtime_error = 0;
    EXPECT_EQ(deal_trap(r.top,
                        [&] {
                          ocmo_coll_cf_driver(o, &r.pool, 2, m->mb_vprincipal, m->mb_vinterest, m->mb_vcashflow,
                                              m->mb_vbalance, 4);
                        }),
              c.coll_code);
    EXPECT_EQ(seen_coll.calls, c.coll_called ? 1 : 0);
    if (c.coll_code) {
      EXPECT_EQ(r.msg(), "OCMO_COLL_CF_DRIVER: call must be within OCMO_CASHFLOWS");
    }
  }
}

// A pool of a pool-partition deal is shown with the partition parent's interface record.
OCMO *pool_ocmop_seen = nullptr;
char running_seen = -1;
CMO *pool_deal = nullptr;
int record_partition_pool(OCMO *, void *pip, int, double *, double *, double *, double *, int) {
  pool_ocmop_seen = ((POOL_INFO *)pip)->pi_ocmop;
  running_seen = pool_deal->cmo_running_pool_cashflows_fcn;
  return 0;
}

TEST(CashFlowDrivers, PartitionPoolsShowTheirParent) {
  CashRun r;
  OCMO partition{};
  partition.ocmo_id = OCMO_VALID_ID;
  partition.ocmo_cmop = r.top;
  OCMO *o = r.ocmo();
  o->ocmo_pool_cf_fcn = record_partition_pool;
  // The pool's deal is a partition of a parent whose record is the top one.
  CMO *kid = r.child(r.top, "PART");
  kid->cmo_poolscf_parent_cmop = r.top;
  partition.ocmo_cmop = kid;
  pool_deal = kid;
  r.pool.pi_ocmop = &partition;
  MB *m = r.mb();
  ocmo_pool_cf_driver(o, &r.pool, 0, m->mb_vprincipal, m->mb_vinterest, m->mb_vcashflow, m->mb_vbalance, 1);
  EXPECT_EQ(pool_ocmop_seen, r.top->cmo_assoc_ocmop);
  EXPECT_EQ(r.pool.pi_ocmop, &partition) << "the pool's own record is back";
  EXPECT_EQ(kid->cmo_running_pool_cashflows_fcn, 0);
  EXPECT_EQ(running_seen, 1) << "the pool's deal knows its callback runs";
  EXPECT_EQ(r.top->cmo_running_pool_cashflows_fcn, 0);
}

// A deal with losses hands the scenario's loss settings to the pool record
// after the caller's speed function; a deal without leaves the record alone.
TEST(PoolSpeedFcn, LossSettingsReachThePoolOfADealWithLosses) {
  for (char losses : {0, 1}) {
    SCOPED_TRACE(losses ? "with losses" : "without losses");
    PoolRun r;
    r.top->cmo_deal_with_losses = losses;
    CFASSUM &own = r.ocmo()->ocmo_cfassum;
    own.cfa_loss_recov_lag = 5;
    own.cfa_loss_severity_method = 2;
    r.mb()->mb_recov_lag = 0;
    r.mb()->mb_severity_method = 0;
    ASSERT_EQ(r.speed_fcn(), 0) << r.msg();
    EXPECT_EQ(caller.calls, 1);
    EXPECT_EQ(r.mb()->mb_recov_lag, losses ? 5 : 0);
    EXPECT_EQ(r.mb()->mb_severity_method, losses ? 2 : 0);
  }
}

}  // namespace

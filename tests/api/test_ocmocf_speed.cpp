// The caller's per-pool speed function as a run asks it: inside and outside
// a run, a pool of a pool partition, an error the callback asks for, and the
// run's copy of the assumptions' sub-record pointers.
#include <gtest/gtest.h>

#include <string>

#include "../deal/deal_fixture.h"
#include "api/ocmolib_int.h"

namespace {

using dealtest::mk;

// What the last callback saw.
struct Seen {
  int calls = 0;
  OCMO *ocmop = nullptr;
  OCMO *pool_record = nullptr;
  int ith_pool = -1;
  int n_speeds = -1;
  const char *raise = nullptr;  // asks for this error when set
} seen;

void speed_cb(OCMO *ocmop, void *vpip, int ith_pool, int, int n_speeds, double *) {
  seen.calls++;
  seen.ocmop = ocmop;
  seen.pool_record = static_cast<POOL_INFO *>(vpip)->pi_ocmop;
  seen.ith_pool = ith_pool;
  seen.n_speeds = n_speeds;
  if (seen.raise) {
    ERRINFO e{};
    e.errinfo_errmsg = const_cast<char *>(seen.raise);
    ocmo_raise_errdie(ocmop, &e);
  }
}

struct SpeedDeal {
  TopDeal top;
  CMO *c = nullptr;
  POOL_INFO pool{};
  SpeedDeal() {
    EXPECT_EQ(top.setup(), 0);
    c = top.cmop;
    seen = Seen{};
    top.ocmo.ocmo_cfassum.cfa_speed_fcn = speed_cb;
    top.ocmo.ocmo_cfassum.cfa_n_speeds = 3;
    pool.pi_ocmop = &top.ocmo;
  }
  int ask(int ith_pool = 2) {
    return deal_trap(c, [&] { ocmo_pool_speed_fcn(&top.ocmo, &pool, ith_pool); });
  }
  std::string msg() const { return top.msg(); }
};

TEST(PoolSpeedFcn, OnlyARunOrANegativeCheckingLevelAsksTheCallback) {
  struct Case {
    int step;
    int level;
    bool asked;
  } cases[] = {{3, 0, true}, {1, 0, false}, {4, 0, false}, {1, -1, true}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "step " << k.step << " level " << k.level);
    SpeedDeal d;
    d.top.ocmo.ocmo_step = k.step;
    d.c->cmo_cmoerrp->cmoerr_error_checking_level = k.level;
    const int code = d.ask();
    EXPECT_EQ(seen.calls, k.asked ? 1 : 0);
    if (k.asked) {
      EXPECT_EQ(code, 0) << d.msg();
      EXPECT_EQ(seen.ocmop, &d.top.ocmo);
      EXPECT_EQ(seen.ith_pool, 2);
      EXPECT_EQ(seen.n_speeds, 3);
    } else {
      EXPECT_NE(code, 0);
      EXPECT_EQ(d.msg(), "OCMO_SPEED_FCN:  call must be within OCMO_CASHFLOWS");
    }
  }
}

TEST(PoolSpeedFcn, APartitionsPoolIsShownAsAPoolOfTheRealDealAndGetsItsRecordBack) {
  for (const char *raise : {(const char *)nullptr, "speeds refused for this pool"}) {
    SCOPED_TRACE(raise ? raise : "no error");
    SpeedDeal d;
    d.top.ocmo.ocmo_step = 3;
    CMO *part = make_child(d.c, "PART1");
    part->cmo_poolscf_parent_cmop = d.c;
    OCMO part_ocmo{};
    part_ocmo.ocmo_id = OCMO_VALID_ID;
    part_ocmo.ocmo_cmop = part;
    d.pool.pi_ocmop = &part_ocmo;
    seen.raise = raise;
    const int code = d.ask();
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.pool_record, &d.top.ocmo);
    EXPECT_EQ(d.pool.pi_ocmop, &part_ocmo);
    if (raise) {
      EXPECT_NE(code, 0);
      EXPECT_EQ(d.msg(), raise);
    } else {
      EXPECT_EQ(code, 0) << d.msg();
    }
  }
}

TEST(PoolSpeedFcn, TheDealsSharedYieldMaintenanceValuesLeaveThePool) {
  SpeedDeal d;
  d.top.ocmo.ocmo_step = 3;
  YIELDMAINT ym{};
  double shared[4] = {}, own[4] = {};
  d.c->cmo_ym_vymval_in_points_units = shared;
  d.pool.pi_ymp = &ym;
  for (double *v : {own, shared}) {
    ym.ym_vymval_in_points_units = v;
    ASSERT_EQ(d.ask(), 0) << d.msg();
    EXPECT_EQ(ym.ym_vymval_in_points_units, v == own ? own : nullptr);
  }
  d.c->cmo_ym_vymval_in_points_units = nullptr;
}

TEST(CfassumPtrs, ModeZeroKeepsThePointersAsideAndAnyOtherModePutsThemBack) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0);
  CMO *c = top.cmop;
  CFASSUM &cfa = top.ocmo.ocmo_cfassum;
  CFASSUM_STL stl{};
  CFASSUM_RML rml{};
  CFASSUM_RESID resid{};
  CFASSUM_RATEMOD *ratemods[1] = {nullptr};
  CFASSUM_FORB_RECOV *recovs[1] = {nullptr};
  cfa.cfa_stlp = &stl;
  // Nothing kept yet: putting back changes nothing.
  cmo_update_cfassum_ptrs(c, 1);
  EXPECT_EQ(cfa.cfa_stlp, &stl);
  EXPECT_EQ(c->cmo_ptr_cfassump, nullptr);

  cfa.cfa_rmlp = &rml;
  cfa.cfa_residp = &resid;
  cfa.cfa_v_addl_ratemodp = ratemods;
  cfa.cfa_v_addl_forb_recovp = recovs;
  cmo_update_cfassum_ptrs(c, 0);
  ASSERT_NE(c->cmo_ptr_cfassump, nullptr);
  cfa.cfa_stlp = nullptr;
  cfa.cfa_rmlp = nullptr;
  cfa.cfa_residp = nullptr;
  cfa.cfa_v_addl_ratemodp = nullptr;
  cfa.cfa_v_addl_forb_recovp = nullptr;
  cmo_update_cfassum_ptrs(c, 1);
  EXPECT_EQ(cfa.cfa_stlp, &stl);
  EXPECT_EQ(cfa.cfa_rmlp, &rml);
  EXPECT_EQ(cfa.cfa_residp, &resid);
  EXPECT_EQ(cfa.cfa_v_addl_ratemodp, ratemods);
  EXPECT_EQ(cfa.cfa_v_addl_forb_recovp, recovs);
  // The records are the caller's: the deal's teardown frees the pointers only.
  cfa.cfa_stlp = nullptr;
  cfa.cfa_rmlp = nullptr;
  cfa.cfa_residp = nullptr;
  cfa.cfa_v_addl_ratemodp = nullptr;
  cfa.cfa_v_addl_forb_recovp = nullptr;
}

}  // namespace

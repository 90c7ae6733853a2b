// The checks of a run entry before it touches a deal, and the set-up of a deal
// that is a single agency pool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pool_run_fixture.h"

namespace {

using dealtest::mk;

struct Tranches : pooltest::Family {
  // Tranches 1 to n on the deal's vector and chain.
  void give_tranches(int n) {
    top->cmo_vtranches = mk<TRANCHE *>(top, n + 1);
    for (int i = n; i >= 1; i--) {
      TRANCHE *t = mk<TRANCHE>(top);
      t->t_trancheno = i;
      t->t_next = top->cmo_tranches;
      top->cmo_tranches = t;
      top->cmo_vtranches[i] = t;
    }
    top->cmo_ntranches = n;
  }
  int validate(CMO *on, int storage, int *result = nullptr) {
    return deal_trap(on, [&] {
      const int r = cmoy_validate_cashflows_parameters(on, storage, "OCMO_CASHFLOWS:");
      if (result)
        *result = r;
    });
  }
};

TEST(ValidateCashflows, TheStorageArgumentAndTheKindOfDeal) {
  struct Case {
    const char *name;
    int storage;
    char residual;
    bool info_only;
    const char *msg;  // null: passes
  } cases[] = {
      {"residual asked of a deal that has one", 0, 1, false, nullptr},
      {"residual asked of a deal without one", 0, 0, false,
       "OCMO_CASHFLOWS: Invalid tranche number 0; deal has no residual"},
      {"the memory store, no residual", -2, 0, false, nullptr},
      {"the last tranche", 3, 0, false, nullptr},
      {"beyond the last tranche", 4, 1, false, "OCMO_CASHFLOWS: Invalid tranche number(4) > ntranches(3) "},
      {"an INFO-ONLY deal", -2, 1, true,
       "OCMO_CASHFLOWS: is not allowed for INFO-ONLY deals (ocmo_no_payrules_modeled=TRUE)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Tranches f;
    f.give_tranches(3);
    f.top->cmo_r_is_residual = c.residual;
    if (c.info_only)
      f.top->cmo_deal_has_feature |= 0x20;
    int result = 0;
    const int code = f.validate(f.top, c.storage, &result);
    if (c.msg) {
      EXPECT_NE(code, 0);
      EXPECT_EQ(f.msg(), c.msg);
    } else {
      ASSERT_EQ(code, 0) << f.msg();
      EXPECT_EQ(result, 1);
    }
  }
}

TEST(ValidateCashflows, ATopDealClearsTheBalloonExtensionsOfItsTree) {
  for (bool from_top : {true, false}) {
    SCOPED_TRACE(from_top ? "top deal" : "child deal");
    Tranches f;
    CMO *kid = f.child(f.top, "KID");
    CMO *grandkid = f.child(kid, "GRANDKID");
    BALLOON_EXTENSION scen[3] = {};
    for (CMO *d : {f.top, kid, grandkid}) {
      d->cmo_vballoon_extensions = scen;
      d->cmo_cur_balloon_extension = &scen[1];
    }
    ASSERT_EQ(f.validate(from_top ? f.top : kid, -2), 0) << f.msg();
    for (CMO *d : {f.top, kid, grandkid}) {
      SCOPED_TRACE(d->cmo_dealname);
      EXPECT_EQ(d->cmo_vballoon_extensions, from_top ? &global_dummy_balloon_extension : scen);
      EXPECT_EQ(d->cmo_cur_balloon_extension, from_top ? &global_dummy_balloon_extension : &scen[1]);
    }
  }
}

TEST(ValidateSingleTrancheOnly, ADealParsedWholeOrMarkedCompletePasses) {
  struct Case {
    const char *name;
    char status;
    const char *setting;
    int tranche;
    int checking;
    const char *msg;  // null: passes
  } cases[] = {
      {"parsed whole", 0, nullptr, 2, 0, nullptr},
      {"a deal part marked complete", 2, "A1", 2, 0, nullptr},
      {"a deal part marked complete, any number", 2, nullptr, 99, 0, nullptr},
      {"a tranche that is not there", 0, nullptr, 4, 0, "Bad tranche# 4 "},
      // With checks off the missing tranche is not read.
      {"a tranche that is not there, checks off", 0, "A1", 4, -1, nullptr},
      {"loaded for some tranches", 0, "A1", 2, 0, "not yet supported: single-tranche loading"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Tranches f;
    f.give_tranches(3);
    f.top->cmo_dealpart_status = c.status;
    f.top->cmo_cmoerrp->cmoerr_error_checking_level = c.checking;
    char setting[8] = "";
    if (c.setting) {
      snprintf(setting, sizeof setting, "%s", c.setting);
      f.top->cmo_single_tranche_only = setting;
    }
    const int code =
        deal_trap(f.top, [&] { cmoy_validate_for_single_tranche_only_group(f.top, c.tranche, "OCMO_STATS: "); });
    f.top->cmo_single_tranche_only = nullptr;
    if (c.msg) {
      EXPECT_NE(code, 0);
      EXPECT_EQ(f.msg().rfind(c.msg, 0), 0u) << f.msg();
    } else {
      EXPECT_EQ(code, 0) << f.msg();
    }
  }
}

/* ---------------------------------------------------------------- */
/* A single agency pool                                               */
/* ---------------------------------------------------------------- */

struct PoolDeal : Tranches {
  OCMO *o = ocmo();
  // A monthly deal issued at the start of 2024, paying on the 25th.
  PoolDeal() {
    top->cmo_root_groupp = top->cmo_vgroupp[0];
    top->cmo_deal_settle_date = 20240101;
    top->cmo_curper_anchor_date = 20240125;
    top->cmo_deal_paydd = 25;
    top->cmo_deal_clock_info.dci_pay_dd = 25;
    top->cmo_clock_period_months = 1;
    top->cmo_lastper = 400;
  }
  ~PoolDeal() { cmo_free_ocmo_vindex_info(o); }
  // The collateral vectors are there before a run sets the deal up.
  int setup() {
    return deal_trap(top, [&] {
      cm_alloc_collat_vects(top);
      cmoy_setup_poolmbs_deal(o, top);
    });
  }
};

TEST(SetupPoolMbs, TheInformationDateAndTheSettlementDate) {
  struct Case {
    const char *name;
    const char *dealname;
    long latest_mb_date;
    int latest_mb_yymm;
    long settle;
    long info_date;   // 0: not valid
    const char *msg;  // null: the dates pass
  } cases[] = {
      {"settles on the information date", "POOL", 20240301, 0, 20240301, 20240301, nullptr},
      {"the month alone", "POOL", 0, 2403, 20240301, 20240301, nullptr},
      {"the date wins over the month", "POOL", 20240301, 2312, 20240301, 20240301, nullptr},
      {"settles before it", "POOL", 20240301, 0, 20240229, 20240301,
       "SETUP_POOL_MBS: Settle date can't be earlier than MBS pool information date"},
      {"no month", "POOL", 0, 0, 20240301, 0,
       "SETUP_POOL_MBS: OCMO field ocmo_latest_mb_yymm is not set or not valid format (YYMM)"},
      {"not a month", "POOL", 0, 2413, 20240301, 0,
       "SETUP_POOL_MBS: OCMO field ocmo_latest_mb_yymm is not set or not valid format (YYMM)"},
      {"non-gold FHLMC on the 14th", "MBS_FHLN_123", 20240301, 0, 20240314, 20240301,
       "SETUP_POOL_MBS: Settle date can't be earlier than MBS pool              information date. For FHL "
       "non-gold pools, this is the 15th              of the month of ocmo_latest_mb_yymm"},
      {"non-gold FHLMC on the 1st", "MBS_FHLN_123", 20240301, 0, 20240301, 20240301,
       "SETUP_POOL_MBS: Settle date can't be earlier than MBS pool              information date. For FHL "
       "non-gold pools, this is the 15th              of the month of ocmo_latest_mb_yymm"},
      {"non-gold FHLMC on the 15th", "MBS_FHLN_123", 20240301, 0, 20240315, 20240301, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PoolDeal f;
    orvelsys_free(f.top->cmo_dealname, 0, &f.top->cmo_orvelsys, nullptr);
    f.top->cmo_dealname = orvelsys_cpymalloc(c.dealname, &f.top->cmo_orvelsys, nullptr);
    f.o->ocmo_latest_mb_date = c.latest_mb_date;
    f.o->ocmo_latest_mb_yymm = c.latest_mb_yymm;
    f.top->cmo_real_bond_settle_date = c.settle;
    const int code = f.setup();
    if (c.info_date) {
      EXPECT_EQ(f.top->cmo_start_gc_fdate, c.info_date) << "stored before any check";
    }
    if (c.msg) {
      EXPECT_NE(code, 0);
      EXPECT_EQ(f.msg(), c.msg);
    } else {
      // Past the dates the deal takes the information date as its update dates.
      EXPECT_EQ(f.top->cmo_latest_cdu_date, c.info_date) << f.msg();
      EXPECT_EQ(f.top->cmo_base_cdu_date, c.info_date);
      EXPECT_EQ(f.top->cmo_current_cdu_date, c.info_date);
    }
  }
}

TEST(SetupPoolMbs, ASingleBondIsNotSetUpYet) {
  PoolDeal f;
  f.top->cmo_is_mbspool = 6;
  f.o->ocmo_latest_mb_yymm = 2403;
  f.top->cmo_real_bond_settle_date = 20240301;
  EXPECT_NE(f.setup(), 0);
  EXPECT_EQ(f.msg(), "not yet supported: single-bond deals");
  EXPECT_EQ(f.top->cmo_start_gc_fdate, 0) << "nothing is touched";
}

TEST(SetupPoolMbs, AGenericPoolKeepsItsMonth) {
  PoolDeal f;
  char instr[] = "GENERIC";
  f.top->cmo_generic_instr_string = instr;
  f.top->cmo_latest_mb_yymm = 2402;
  f.o->ocmo_latest_mb_date = 20240301;
  f.top->cmo_real_bond_settle_date = 20240101;
  EXPECT_NE(f.setup(), 0);
  f.top->cmo_generic_instr_string = nullptr;
  EXPECT_EQ(f.top->cmo_start_gc_fdate, 20240201);
  EXPECT_EQ(f.msg(), "SETUP_POOL_MBS: Settle date can't be earlier than MBS pool information date");
}

// The balance the deal starts with and the one tranche-like view of the pools.
TEST(SetupPoolMbs, PoolsMakeTheBalanceAndTheTranches) {
  struct Pool {
    double origbal, factor, pctprincipal, pctinterest;
    int category;
  };
  struct Case {
    const char *name;
    std::vector<Pool> pools;
    double balance;
    double net, serv;  // the coupon the averaged pool shows
  } cases[] = {
      {"one pool", {{1000000, 0.5, 100, 100, 0}}, 500000, 6.5, 0.5},
      {"half the principal", {{1000000, 0.5, 50, 100, 0}}, 250000, 6.5, 0.5},
      {"a pure IO deal takes every balance whole",
       {{1000000, 0.5, 50, 100, 0}, {2000, 1, 0, 100, 0}},
       502000,
       6.5,
       0.5},
      {"no original balance: the factor is the balance", {{0, 300, 100, 100, 0}}, 300, 6.5, 0.5},
      // Nothing to weigh the coupon with either.
      {"no original balance, cash: nothing", {{0, 300, 100, 100, 9}}, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    {
      PoolDeal f;
      f.give_tranches(3);
      TRANCHE *t1 = f.top->cmo_vtranches[1], *t2 = f.top->cmo_vtranches[2], *t3 = f.top->cmo_vtranches[3];
      t1->t_pseudo_type = 'e';
      t2->t_pseudo_type = 'f';
      t3->t_pseudo_type = 'g';
      POOL_INFO **tail = &f.top->cmo_mpip;
      for (const Pool &p : c.pools) {
        POOL_INFO *pip = mk<POOL_INFO>(f.top);
        pip->pi_origbal = p.origbal;
        pip->pi_factors[0] = p.factor;
        pip->pi_pctprincipal = p.pctprincipal;
        pip->pi_pctinterest = p.pctinterest;
        pip->pi_category = (signed char)p.category;
        pip->pi_netcoupon = 6.5;
        pip->pi_servfee = 0.5;
        pip->pi_wala = 7;
        pip->pi_origterm = pip->pi_remterm = pip->pi_bvremterm = 360;
        snprintf(pip->pi_type, sizeof pip->pi_type, "MTG");
        *tail = pip;
        tail = &pip->pi_next;
        f.top->cmo_npools++;
      }
      f.o->ocmo_latest_mb_yymm = 2403;
      f.top->cmo_real_bond_settle_date = 20240325;
      f.top->cmo_nmonth_known_cf = -1;
      f.top->cmo_startper = 1;
      ASSERT_EQ(f.setup(), 0) << f.msg();
      EXPECT_EQ(f.top->cmo_deal_startbal, c.balance);
      // Without known flows the user vectors start the period before the deal's start.
      EXPECT_EQ(f.top->cmo_init_start_uservect_per, f.top->cmo_startper - 1);
      EXPECT_EQ(f.top->cmo_start_gc_fdate, 20240301);
      for (POOL_INFO *pip = f.top->cmo_mpip; pip; pip = pip->pi_next)
        EXPECT_EQ(pip->pi_wala_raw, 7);
      for (TRANCHE *t = f.top->cmo_tranches; t; t = t->t_next) {
        EXPECT_EQ(t->t_bal, c.balance);
        EXPECT_EQ(t->t_settle_bal, c.balance);
      }
      EXPECT_EQ(t1->t_curcoupon, c.net + c.serv);
      EXPECT_EQ(t2->t_curcoupon, c.serv);
      EXPECT_EQ(t3->t_curcoupon, 0.0);
    }
  }
}

}  // namespace

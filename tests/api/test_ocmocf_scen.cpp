// The stored scenario an interface record shows: before any run, after runs
// of several scenarios, and the refusals for top and child records.
#include <gtest/gtest.h>

#include <string>

#include "../deal/deal_fixture.h"
#include "api/ocmolib_int.h"

namespace {

using dealtest::mk;

// A filled-looking top deal of three tranches with room for two more.
struct ScenDeal {
  TopDeal top;
  CMO *c = nullptr;
  ScenDeal() {
    EXPECT_EQ(top.setup(), 0);
    c = top.cmop;
    c->cmo_active_scenario = -1;
    c->cmo_startper = 1;
    c->cmo_ncoups = c->cmo_lastper = 12;
    c->cmo_ntranches = c->cmo_init_ntranches = 3;
    c->cmo_max_n_addl_trs = 2;
    c->cmo_vtranches = mk<TRANCHE *>(c, 4);
    TRANCHE **tail = &c->cmo_tranches;
    for (int no = 0; no <= 3; no++) {
      TRANCHE *t = mk<TRANCHE>(c);
      t->t_trancheno = no;
      c->cmo_vtranches[no] = t;
      *tail = t;
      tail = &t->t_next;
    }
    c->cmo_tranche_curbals_at_fill_ocmop = mk<double>(c, 6);
    c->cmo_tranche_accruedints_at_fill_ocmop = mk<double>(c, 6);
    c->cmo_tranche_scale_frac_init = mk<double>(c, 6);
    for (int t = 0; t < 6; t++) {
      c->cmo_tranche_curbals_at_fill_ocmop[t] = 1000.0 * t;
      c->cmo_tranche_scale_frac_init[t] = 1.0;
    }
    o()->ocmo_n_tranches = 3;
  }
  OCMO *o() { return &top.ocmo; }
  std::string msg() const { return top.msg(); }
  // Sets up the store of a run of scenario scen and marks its tranche 1.
  void run(int scen) {
    o()->ocmo_ith_scenario = scen;
    ASSERT_EQ(deal_trap(c, [&] {
                cm_ocmoio_set(o(), OCMOCFS_MEMSTORE);
                cm_init_cmoio(c, 0, nullptr);
              }),
              0)
        << msg();
    SCEN_DSKIO *s = c->cmo_v_scen_dskiop[scen];
    s->scen_ocmo_tranche_remterm[1] = 100 + scen;
    s->scen_ocmo_tranche_curbals[1] = 0.5 + scen;
  }
  int select(OCMO *rec, int stat, int *result) {
    return deal_trap(rec->ocmo_cmop, [&] { *result = ocmo_memstore_ith_scenario(rec, stat); });
  }
};

TEST(MemstoreScenario, BeforeAnyRunTheRecordShowsZeroTermsAndTheLoadsBalances) {
  ScenDeal d;
  for (int stat : {0, 1}) {
    int r = -1;
    ASSERT_EQ(d.select(d.o(), stat, &r), 0) << d.msg();
    EXPECT_EQ(r, 1);
    OCMO *o = d.o();
    // Every tranche the deal may add after the load reads a zero term.
    for (int *v : {o->ocmo_tranche_remterms, o->ocmo_tranche_princ_remterms, o->ocmo_tranche_int_remterms,
                   o->ocmo_tranche_princ_lockouts, o->ocmo_tranche_issue_princ_remterms,
                   o->ocmo_tranche_issue_int_remterms}) {
      ASSERT_NE(v, nullptr);
      for (int t = 0; t < 6; t++)
        EXPECT_EQ(v[t], 0) << t;
    }
    EXPECT_EQ(o->ocmo_tranche_curbals, d.c->cmo_tranche_curbals_at_fill_ocmop);
    EXPECT_EQ(o->ocmo_tranche_curbals[2], 2000.0);
    EXPECT_EQ(o->ocmo_tranche_accruedints, d.c->cmo_tranche_accruedints_at_fill_ocmop);
    EXPECT_EQ(d.c->cmo_tranche_scale_frac, d.c->cmo_tranche_scale_frac_init);
    EXPECT_EQ(o->ocmo_memstore, nullptr);
  }
}

TEST(MemstoreScenario, AStoredScenarioIsShownThroughItsOwnVectors) {
  struct Case {
    char allow_access;
    int ith;
    int want_store;
  } cases[] = {{1, 0, 0}, {1, 1, 1}, {0, 1, 0}, {0, 0, 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "allow " << (int)k.allow_access << " ith " << k.ith);
    ScenDeal d;
    d.c->cmo_allow_scen_cf_access = 1;
    d.run(0);
    d.run(1);
    d.c->cmo_allow_scen_cf_access = k.allow_access;
    d.o()->ocmo_ith_scenario = k.ith;
    for (int stat : {0, 1}) {
      int r = -1;
      ASSERT_EQ(d.select(d.o(), stat, &r), 0) << d.msg();
      EXPECT_EQ(r, 0);
      SCEN_DSKIO *s = d.c->cmo_v_scen_dskiop[k.want_store];
      EXPECT_EQ(d.o()->ocmo_tranche_remterms, s->scen_ocmo_tranche_remterm);
      EXPECT_EQ(d.o()->ocmo_tranche_remterms[1], 100 + k.want_store);
      EXPECT_EQ(d.o()->ocmo_tranche_curbals[1], 0.5 + k.want_store);
      EXPECT_EQ(d.o()->ocmo_tranche_issue_int_remterms, s->scen_ocmo_tranche_issue_int_remterms);
      EXPECT_EQ(d.o()->ocmo_tranche_accruedints, s->scen_ocmo_tranche_accruedints);
      EXPECT_EQ(d.c->cmo_tranche_scale_frac, s->scen_tranche_scale_frac);
      EXPECT_EQ(d.c->cmo_dskio_ith_scenario, k.want_store);
    }
  }
}

// A child deal of the top deal, seen through its own interface record.
struct ChildRecord {
  CMO *kid;
  OCMO ocmo{};
  explicit ChildRecord(ScenDeal &d) {
    kid = make_child(d.c, "KID1");
    kid->cmo_active_scenario = -1;
    kid->cmo_ntranches = kid->cmo_init_ntranches = 1;
    ocmo.ocmo_id = OCMO_VALID_ID;
    ocmo.ocmo_cmop = kid;
    ocmo.ocmo_up_ocmop = d.o();
    kid->cmo_assoc_ocmop = &ocmo;
  }
  // One store, as the last run left it.
  void give_store() {
    kid->cmo_v_scen_dskiop = mk<SCEN_DSKIO *>(kid, 1);
    kid->cmo_n_scen_dskiop = 1;
    SCEN_DSKIO *s = kid->cmo_v_scen_dskiop[0] = mk<SCEN_DSKIO>(kid);
    s->scen_ocmo_tranche_remterm = mk<int>(kid, 2);
    s->scen_ocmo_tranche_remterm[1] = 77;
  }
};

TEST(MemstoreScenario, TopAndChildRecordsFollowTheSetScenarioRules) {
  struct Case {
    bool child;
    int ith;
    int stat;
    char child_access;
    bool child_store;
    const char *message;  // null: accepted
  } cases[] = {
      {false, 10001, 1, 0, false,
       "For topmost deal DEAL1 incorrect scenario 10001. Must use SET_OCMO_ITH_SCENARIO"},
      {false, 10000, 0, 0, false,
       "For topmost deal DEAL1 incorrect scenario 10000. Must use SET_OCMO_ITH_SCENARIO"},
      // The last run was scenario 1: the child's only results are its store 0.
      {true, 10001, 1, 0, true, nullptr},
      {true, 10002, 1, 0, true,
       "For child deal KID1 scenario set by SET_OCMO_ITH_SCENARIO(...,2) is not accessible: cashflows run for "
       "multiple scenarios but was not saved for the child deal"},
      {true, 3, 1, 0, true,
       "For child deal KID1 to access cashflows for scenario 3 must use SET_OCMO_ITH_SCENARIO(child_ocmop,3)"},
      // A run about to write does not read a plain number.
      {true, 3, 0, 0, true, nullptr},
      {true, 10001, 1, 1, true,
       "For deal KID1 scenario set by SET_OCMO_ITH_SCENARIO(...,1): cashflows did not run for this scenario"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "child " << k.child << " ith " << k.ith << " stat " << k.stat);
    ScenDeal d;
    d.c->cmo_allow_scen_cf_access = 1;
    d.run(0);
    d.run(1);
    d.o()->ocmo_ith_scenario = 0;
    ChildRecord kid(d);
    kid.kid->cmo_allow_scen_cf_access = k.child_access;
    if (k.child_store)
      kid.give_store();
    OCMO *rec = k.child ? &kid.ocmo : d.o();
    rec->ocmo_ith_scenario = k.ith;
    int *before = rec->ocmo_tranche_remterms;
    int r = -1;
    const int code = d.select(rec, k.stat, &r);
    if (!k.message) {
      ASSERT_EQ(code, 0) << d.msg();
      EXPECT_EQ(r, 0);
      EXPECT_EQ(rec->ocmo_tranche_remterms[1], 77);
      EXPECT_EQ(kid.kid->cmo_dskio_ith_scenario, 0);
    } else {
      EXPECT_NE(code, 0);
      EXPECT_EQ(std::string(rec->ocmo_cmop->cmo_cmoerrp->cmoerr_errbuff), k.message);
      EXPECT_EQ(rec->ocmo_tranche_remterms, before) << "the vectors are left as they were";
    }
  }
}

TEST(MemstoreScenario, ScenarioChecksOfTheStoreApply) {
  ScenDeal d;
  d.c->cmo_allow_scen_cf_access = 1;
  struct Case {
    int ith;
    const char *message;
  } cases[] = {{-1, "for cashflows run ocmo_ith_scenario(-1) must be >=0"},
               {2, "for first cashflows run ocmo_ith_scenario(2) must be 0"}};
  for (const Case &k : cases) {
    d.o()->ocmo_ith_scenario = k.ith;
    int r = -1;
    EXPECT_NE(d.select(d.o(), 0, &r), 0);
    EXPECT_EQ(d.msg(), k.message);
  }
}

}  // namespace

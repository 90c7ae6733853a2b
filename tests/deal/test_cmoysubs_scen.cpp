// Run preparation of the top deal: result-vector selection, where tranche
// cash flows go, scenario checks and switches, and the per-scenario result
// store read back after a switch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "deal_fixture.h"

namespace {

using dealtest::mk;

// A loaded deal with tranches 0..n, pseudo types as given, that has not run yet.
struct StoreDeal {
  TopDeal top;
  CMO *c = nullptr;
  explicit StoreDeal(std::initializer_list<int> pseudo_types = {0, 0, 0, 0}) {
    EXPECT_EQ(top.setup(), 0);
    c = top.cmop;
    c->cmo_active_scenario = -1;
    c->cmo_startper = 1;
    c->cmo_ncoups = 12;
    c->cmo_lastper = 12;
    const int n = (int)pseudo_types.size() - 1;
    c->cmo_ntranches = n;
    c->cmo_init_ntranches = n;
    c->cmo_vtranches = mk<TRANCHE *>(c, n + 1);
    TRANCHE **tail = &c->cmo_tranches;
    int no = 0;
    for (int type : pseudo_types) {
      TRANCHE *t = mk<TRANCHE>(c);
      t->t_trancheno = no;
      t->t_pseudo_type = type;
      c->cmo_vtranches[no++] = t;
      *tail = t;
      tail = &t->t_next;
    }
  }
  OCMO *o() { return &top.ocmo; }
  std::string msg() const { return top.msg(); }
  // Prepares and sets up the store of a run of scenario n.
  int run(int scen, int type = OCMOCFS_MEMSTORE) {
    top.ocmo.ocmo_ith_scenario = scen;
    return deal_trap(c, [&] {
      cm_ocmoio_set(o(), type);
      cm_init_cmoio(c, 0, nullptr);
    });
  }
  // Writes one tranche period whose fields hold base + field number.
  void write(int trno, int per, double base) {
    for (int f = 0; f < SCEN_N_DSKIOT; f++)
      c->cmo_dskioflds.dskiofld_vector[f] = base + f;
    cm_write_tranche(c, trno, per);
  }
  DSKIO_FIELDS read(int trno, int per, double scale = 1.0, int extend = 0) {
    DSKIO_FIELDS r;
    cm_read_tranche_extended_dskiofldsp(c, trno, per, scale, extend, &r);
    return r;
  }
};

/* ---- where tranche cash flows go ---- */

struct WhereCase {
  int code;
  signed char where;
  const char *fn;
  char only_collat;
  int util;
};

TEST(PayTranchesWhere, StorageTypesFollowTheTable) {
  const WhereCase cases[] = {
      {OCMOCFS_ONLYCOLLAT, -1, "MemStore", 1, -4},
      {OCMOCFS_MEMSTORE, -1, "MemStore", 0, -2},
      {-1, -3, "FakeMemStore", 0, -1},
      {7, -2, "FakeMemStore", 0, 7},
      {0, -2, "FakeMemStore", 0, 0},
      {-3, -2, "FakeMemStore", 0, -3},
      {-6, -2, "FakeMemStore", 0, -6},
  };
  for (const WhereCase &k : cases) {
    StoreDeal d;
    d.c->cmo_pay_tranches_skip_collat = 1;  // left from an earlier run
    ASSERT_EQ(deal_trap(d.c, [&] { cm_setup_pay_tranches_where(d.c, k.code); }), 0) << k.code;
    EXPECT_EQ(d.c->cmo_pay_tranches_where, k.where) << k.code;
    EXPECT_STREQ(d.c->cmo_fn_dskio, k.fn) << k.code;
    EXPECT_EQ(d.c->cmo_pay_tranches_only_collat, k.only_collat) << k.code;
    EXPECT_EQ(d.c->cmo_pay_tranches_skip_collat, 0) << k.code;
    EXPECT_EQ(d.c->cmo_pay_util_trancheno, k.util) << k.code;
  }
}

TEST(PayTranchesWhere, OnlyTranchesReusesThePreviousRun) {
  StoreDeal d;
  ASSERT_EQ(deal_trap(d.c, [&] { cm_setup_pay_tranches_where(d.c, 7); }), 0);
  ASSERT_EQ(deal_trap(d.c, [&] { cm_setup_pay_tranches_where(d.c, OCMOCFS_ONLYTRANCHES); }), 0);
  EXPECT_EQ(d.c->cmo_pay_tranches_skip_collat, 1);
  EXPECT_EQ(d.c->cmo_pay_tranches_where, -2) << "the store of the previous run stays";
  EXPECT_STREQ(d.c->cmo_fn_dskio, "FakeMemStore");
  EXPECT_EQ(d.c->cmo_pay_util_trancheno, 7);
}

TEST(PayTranchesWhere, OnlyTranchesRefusals) {
  {
    StoreDeal d;
    EXPECT_NE(deal_trap(d.c, [&] { cm_setup_pay_tranches_where(d.c, OCMOCFS_ONLYTRANCHES); }), 0);
    EXPECT_NE(d.msg().find("OCMO_CASHFLOWS with OCMOCFS_ONLYTRANCHES could be called only for reuse previously "
                           "calculated cashflows "),
              std::string::npos)
        << d.msg();
  }
  {
    StoreDeal d;
    ASSERT_EQ(deal_trap(d.c, [&] { cm_setup_pay_tranches_where(d.c, OCMOCFS_MEMSTORE); }), 0);
    d.c->cmo_allow_scen_cf_access = 1;
    d.top.ocmo.ocmo_ith_scenario = 2;
    EXPECT_NE(deal_trap(d.c, [&] { cm_setup_pay_tranches_where(d.c, OCMOCFS_ONLYTRANCHES); }), 0);
    EXPECT_NE(d.msg().find("OCMO_CASHFLOWS:  multiple scenarios not allow for OCMOCFS_ONLYTRANCHES mode"),
              std::string::npos)
        << d.msg();
    // Without scenario access the number is not looked at.
    d.c->cmo_allow_scen_cf_access = 0;
    EXPECT_EQ(deal_trap(d.c, [&] { cm_setup_pay_tranches_where(d.c, OCMOCFS_ONLYTRANCHES); }), 0) << d.msg();
  }
}

TEST(PayTranchesWhere, DealFeaturesForceTheMemoryStore) {
  struct Case {
    const char *what;
    void (*set)(CMO *);
    bool forced;
  };
  const Case cases[] = {
      {"class pv cash flows", [](CMO *c) { c->cmo_use_class_pvcf = 1; }, true},
      {"participation notes", [](CMO *c) { c->cmo_deal_has_fully_assoc_pnote_groups = 1; }, true},
      {"must run memstore", [](CMO *c) { c->cmo_deal_must_run_ocmocfs_memstore = 1; }, true},
      {"clean-up accuracy on a top deal",
       [](CMO *c) {
         c->cmo_alterusep->altu_cleanup_accuracy_required = 1;
         c->cmo_deal_has_cleanup_optr = 1;
       },
       true},
      {"clean-up accuracy without a clean-up call",
       [](CMO *c) { c->cmo_alterusep->altu_cleanup_accuracy_required = 1; }, false},
      {"clean-up call without accuracy", [](CMO *c) { c->cmo_deal_has_cleanup_optr = 1; }, false},
  };
  for (const Case &k : cases) {
    StoreDeal d;
    k.set(d.c);
    ASSERT_EQ(deal_trap(d.c, [&] { cm_setup_pay_tranches_where(d.c, 7); }), 0) << k.what;
    EXPECT_EQ(d.c->cmo_pay_tranches_where, k.forced ? -1 : -2) << k.what;
    EXPECT_EQ(d.c->cmo_pay_util_trancheno, k.forced ? OCMOCFS_MEMSTORE : 7) << k.what;
  }
}

TEST(PayTranchesWhere, CleanupAccuracyOfAChildDealNeeds990) {
  StoreDeal d;
  CMO *kid = make_child(d.c, "KID");
  kid->cmo_deal_has_cleanup_optr = 1;
  kid->cmo_alterusep->altu_cleanup_accuracy_required = 1;
  ASSERT_EQ(deal_trap(kid, [&] { cm_setup_pay_tranches_where(kid, 5); }), 0);
  EXPECT_EQ(kid->cmo_pay_tranches_where, -2);
  kid->cmo_alterusep->altu_cleanup_accuracy_required = 990;
  ASSERT_EQ(deal_trap(kid, [&] { cm_setup_pay_tranches_where(kid, 5); }), 0);
  EXPECT_EQ(kid->cmo_pay_tranches_where, -1);
  kid->cmo_alterusep->altu_cleanup_accuracy_required = 0;
}

/* ---- scenario numbers ---- */

TEST(ScenarioCheck, NumbersThatARunAccepts) {
  struct Case {
    int n;
    int ppmdl_type;
    bool has_store;
    const char *refusal;  // nullptr: accepted
  };
  const Case cases[] = {
      {0, 0, false, nullptr},
      {1, 0, false, "for first cashflows run ocmo_ith_scenario(1) must be 0"},
      {1, 0, true, nullptr},
      {-3, 0, true, "for cashflows run ocmo_ith_scenario(-3) must be >=0"},
      {-99, 0, true,
       "For cashflows run ocmo_ith_scenario=OCMO_CASHFLOWS_PPMDL_BASE_CASE_SCENARIO could be used only if "
       "ocmomisc_alteruse.altu_ppmdl_type is set"},
      {-99, 2, false, nullptr},
  };
  for (const Case &k : cases) {
    StoreDeal d;
    d.c->cmo_alterusep->altu_ppmdl_type = k.ppmdl_type;
    if (k.has_store) {
      ASSERT_EQ(d.run(0), 0) << d.msg();
    }
    const int code = deal_trap(d.c, [&] { cmoy_check_ith_scenario(d.c, k.n); });
    if (!k.refusal) {
      EXPECT_EQ(code, 0) << k.n << ": " << d.msg();
    } else {
      EXPECT_NE(code, 0) << k.n;
      EXPECT_NE(d.msg().find(k.refusal), std::string::npos) << d.msg();
    }
  }
}

TEST(ScenarioCheck, BaseCaseScenarioMakesNothingCurrent) {
  StoreDeal d;
  d.c->cmo_alterusep->altu_ppmdl_type = 1;
  double *surplus = nullptr;
  double *got = CMO_ZEROVECT;
  ASSERT_EQ(deal_trap(d.c, [&] { got = cmoy_ith_scenario(d.c, -99, &surplus); }), 0) << d.msg();
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(d.c->cmo_active_scenario, -1);
  EXPECT_EQ(d.c->cmo_dskio_ith_scenario, 0);
}

/* ---- result-vector selection ---- */

TEST(OcmoioSet, VectorDefaultValues) {
  struct Case {
    int code_setting;  // altu_debt_service_code, 0 = built-in
    int value;
    bool accepted;
    int vect_default;
    int password;
  };
  const Case cases[] = {
      {0, -1, true, -1, 0},       {0, 0, true, 0, 0},      {0, 1, true, 1, 0},        {0, 2, true, 2, 0},
      {0, 46283, true, 1, 46283}, {0, -46283, true, 1, 0}, {0, 3, false, 0, 0},       {0, -2, false, 0, 0},
      {777, 777, true, 1, 777},   {777, -777, true, 1, 0}, {777, 46283, false, 0, 0}, {2, 2, true, 2, 0},
  };
  for (const Case &k : cases) {
    StoreDeal d;
    d.c->cmo_alterusep->altu_debt_service_code = k.code_setting;
    d.c->cmo_debt_service_password = 99;  // left from an earlier run
    d.o()->ocmo_select_ocmot_vect_default = k.value;
    const int code = deal_trap(d.c, [&] { cm_ocmoio_set(d.o(), OCMOCFS_MEMSTORE); });
    if (!k.accepted) {
      EXPECT_NE(code, 0) << k.value;
      EXPECT_NE(d.msg().find("bad ocmo_select_ocmot_vect_default value"), std::string::npos) << d.msg();
      EXPECT_EQ(d.c->cmo_fn_dskio, nullptr) << "nothing of the run is prepared";
      continue;
    }
    ASSERT_EQ(code, 0) << k.value << ": " << d.msg();
    EXPECT_EQ(d.c->cmo_dskio_make_vect_default, k.vect_default) << k.value;
    EXPECT_EQ(d.c->cmo_debt_service_password, k.password) << k.code_setting << "/" << k.value;
  }
}

TEST(OcmoioSet, DebtServiceReportOnlyWhenAskedWithTheSetCode) {
  struct Case {
    int code_setting;
    int value;
    int scenario;
    bool asked;
  };
  const Case cases[] = {
      {0, 46283, 0, true}, {0, 46283, 1, false}, {0, -46283, 0, false},
      {0, 1, 0, false},    {555, 555, 0, true},  {555, 1, 0, false},
  };
  for (const Case &k : cases) {
    StoreDeal d;
    d.c->cmo_alterusep->altu_debt_service_code = k.code_setting;
    d.o()->ocmo_select_ocmot_vect_default = k.value;
    d.c->cmo_allow_scen_cf_access = 1;
    ASSERT_EQ(d.run(0), 0) << d.msg();
    if (k.scenario) {
      d.o()->ocmo_retain_scenarios = 1;
      ASSERT_EQ(d.run(k.scenario), 0) << d.msg();
    }
    EXPECT_EQ(cm_debt_service_report_asked(d.c) != 0, k.asked) << k.code_setting << "/" << k.value;
  }
  // A code changed after the run no longer matches what was asked for.
  StoreDeal d;
  d.o()->ocmo_select_ocmot_vect_default = 46283;
  ASSERT_EQ(d.run(0), 0);
  d.c->cmo_alterusep->altu_debt_service_code = 12345;
  EXPECT_EQ(cm_debt_service_report_asked(d.c), 0);
}

TEST(OcmoioSet, CallerSelectionIsTakenOverUntilScenariosAreKept) {
  StoreDeal d;
  d.o()->ocmo_select_ocmot_vectors[5] = 1;
  d.o()->ocmo_select_ocmot_vectors[57] = 1;
  d.c->cmo_dskio_make_vectors[9] = 2;  // from an earlier set-up: rewritten
  ASSERT_EQ(d.run(0), 0) << d.msg();
  EXPECT_EQ(d.c->cmo_dskio_make_vectors[5], 3);
  EXPECT_EQ(d.c->cmo_dskio_make_vectors[57], 3);
  EXPECT_EQ(d.c->cmo_dskio_make_vectors[9], 0);

  // A second scenario keeps the first run's selection and default.
  d.o()->ocmo_select_ocmot_vectors[5] = 0;
  d.o()->ocmo_select_ocmot_vect_default = 77;  // would be refused if it were read
  ASSERT_EQ(d.run(1), 0) << d.msg();
  EXPECT_EQ(d.c->cmo_dskio_make_vectors[5], 3);

  // So does scenario 0 with retained scenarios; without them it is read again.
  d.o()->ocmo_retain_scenarios = 1;
  ASSERT_EQ(d.run(0), 0) << d.msg();
  d.o()->ocmo_retain_scenarios = 0;
  EXPECT_NE(d.run(0), 0);
  EXPECT_NE(d.msg().find("bad ocmo_select_ocmot_vect_default value"), std::string::npos);
}

TEST(OcmoioSet, ChildInterfaceRecordIsADealErrorNotAnAbort) {
  StoreDeal d;
  CMO *kid = make_child(d.c, "KID");
  OCMO kid_ocmo{};
  kid_ocmo.ocmo_id = OCMO_VALID_ID;
  kid_ocmo.ocmo_cmop = kid;
  kid->cmo_assoc_ocmop = &kid_ocmo;
  EXPECT_NE(deal_trap(kid, [&] { cm_ocmoio_set(&kid_ocmo, OCMOCFS_MEMSTORE); }), 0);
  EXPECT_NE(std::string(kid->cmo_cmoerrp->cmoerr_errbuff).find("CM_OCMOIO_SET: interface record is not the top deal's"),
            std::string::npos);
  EXPECT_EQ(kid->cmo_fn_dskio, nullptr);

  // A record that names the top deal but is not the deal's own record.
  OCMO other{};
  other.ocmo_id = OCMO_VALID_ID;
  other.ocmo_cmop = d.c;
  EXPECT_NE(deal_trap(d.c, [&] { cm_ocmoio_set(&other, OCMOCFS_MEMSTORE); }), 0);
  EXPECT_EQ(d.c->cmo_fn_dskio, nullptr);
  // The process goes on and the right record still works.
  EXPECT_EQ(deal_trap(d.c, [&] { cm_ocmoio_set(d.o(), OCMOCFS_MEMSTORE); }), 0) << d.msg();
  kid->cmo_assoc_ocmop = nullptr;
}

TEST(OcmoioSet, TraversalNumbersAreRenumberedPastTheMark) {
  StoreDeal d;
  CMO *kid = make_child(d.c, "KID");
  CMOENV *e = d.c->cmo_cmoenvp;
  e->cmoenv_traverse_num[0] = 30001;
  e->cmoenv_traverse_num[1] = 30000;
  d.c->cmo_deal_traverse_num[0] = 30001;
  kid->cmo_deal_traverse_num[0] = 100;
  d.c->cmo_deal_traverse_num[1] = 29999;
  kid->cmo_deal_traverse_num[1] = 30000;
  ASSERT_EQ(deal_trap(d.c, [&] { cm_ocmoio_set(d.o(), OCMOCFS_MEMSTORE); }), 0) << d.msg();
  EXPECT_EQ(e->cmoenv_traverse_num[0], 0);
  EXPECT_EQ(d.c->cmo_deal_traverse_num[0], 0) << "last visited at the highest number";
  EXPECT_EQ(kid->cmo_deal_traverse_num[0], -1) << "visited earlier: below every later number";
  EXPECT_EQ(e->cmoenv_traverse_num[1], 30000) << "not past the mark";
  EXPECT_EQ(d.c->cmo_deal_traverse_num[1], 29999);
  EXPECT_EQ(kid->cmo_deal_traverse_num[1], 30000);
}

/* ---- scenario switches over a filled store ---- */

TEST(ScenarioSwitch, EachScenarioReadsBackItsOwnResults) {
  StoreDeal d;
  d.c->cmo_allow_scen_cf_access = 1;
  ASSERT_EQ(d.run(0), 0) << d.msg();
  d.write(2, 3, 100.0);
  d.c->cmo_lastper = 9;
  d.o()->ocmo_retain_scenarios = 1;
  ASSERT_EQ(d.run(1), 0) << d.msg();
  EXPECT_EQ(d.c->cmo_dskio_ith_scenario, 1);
  EXPECT_EQ(d.read(2, 3).dskiofld_vector[0], 0.0) << "scenario 1 starts empty";
  d.write(2, 3, 500.0);
  d.c->cmo_lastper = 7;

  double *vs = nullptr;
  double *store = nullptr;
  ASSERT_EQ(deal_trap(d.c, [&] { store = cmoy_ith_scenario(d.c, 0, &vs); }), 0) << d.msg();
  EXPECT_EQ(d.c->cmo_dskio_ith_scenario, 0);
  EXPECT_EQ(d.c->cmo_lastper, 9) << "scenario 0's run state is back";
  EXPECT_EQ(d.read(2, 3).dskiofld_vector[1], 101.0);
  SCEN_DSKIO *s0 = d.c->cmo_v_scen_dskiop[0];
  EXPECT_EQ(store, s0->scen_dskiofmt_list->dskiofmt_vmemstores +
                       s0->scen_dskiofmt_list->dskiofmt_coup_ndbl * d.c->cmo_init_start_uservect_per);
  EXPECT_EQ(vs, CMO_ZEROVECT) << "a deal without surplus hands back zeros";

  ASSERT_EQ(deal_trap(d.c, [&] { cmoy_ith_scenario(d.c, 1, nullptr); }), 0) << d.msg();
  EXPECT_EQ(d.c->cmo_lastper, 7);
  EXPECT_EQ(d.read(2, 3).dskiofld_vector[1], 501.0);
  EXPECT_EQ(d.c->cmo_v_scen_dskiop[1]->scen_lastper, 7);
  EXPECT_EQ(d.c->cmo_v_scen_dskiop[0]->scen_lastper, 9) << "the outgoing scenario was saved";
}

TEST(ScenarioSwitch, ARunWithoutKeptScenariosDropsTheOthers) {
  StoreDeal d;
  d.c->cmo_allow_scen_cf_access = 1;
  ASSERT_EQ(d.run(0), 0);
  d.o()->ocmo_retain_scenarios = 1;
  ASSERT_EQ(d.run(1), 0);
  d.o()->ocmo_retain_scenarios = 0;
  ASSERT_EQ(d.run(0), 0) << d.msg();
  EXPECT_NE(d.c->cmo_v_scen_dskiop[0], nullptr);
  EXPECT_EQ(d.c->cmo_v_scen_dskiop[1], nullptr);
}

TEST(ScenarioSwitch, CurrentScenarioAgainOnlyReattachesCalendars) {
  StoreDeal d;
  BDCENTER *centre = mk<BDCENTER>(d.c);
  d.c->cmo_dynamic_defined_bdcp_strv = orvelsys_strv_init(4, &d.c->cmo_orvelsys, nullptr);
  orvelsys_strv_add(d.c->cmo_dynamic_defined_bdcp_strv, (const char *)centre, &d.c->cmo_orvelsys, nullptr);
  ASSERT_EQ(d.run(0), 0) << d.msg();
  SCEN_DSKIO *s = d.c->cmo_v_scen_dskiop[0];
  EXPECT_EQ(centre->bdcenter_scen_info, nullptr) << "a new store has nothing to attach yet";
  d.c->cmo_lastper = 5;
  ASSERT_EQ(deal_trap(d.c, [&] { cmoy_ith_scenario(d.c, 0, nullptr); }), 0) << d.msg();
  ASSERT_EQ(s->scen_n_bdcenter_scen_info, 1);
  BDCSCEN *hist = s->scen_v_bdcenter_scen_info[0];
  ASSERT_NE(hist, nullptr);
  EXPECT_EQ(centre->bdcenter_scen_info, hist);
  EXPECT_EQ(hist->bdcscen_n_links, 2) << "held by the store and the centre";
  EXPECT_EQ(d.c->cmo_lastper, 5) << "no restore of the run state";

  d.c->cmo_lastper = 3;
  ASSERT_EQ(deal_trap(d.c, [&] { cmoy_ith_scenario(d.c, 0, nullptr); }), 0) << d.msg();
  EXPECT_EQ(d.c->cmo_lastper, 3) << "no restore of the run state";
  EXPECT_EQ(hist->bdcscen_n_links, 2) << "no second link";

  // A centre that lost its history gets the scenario's again.
  cm_free_bdcenter_scen_info(d.c, &centre->bdcenter_scen_info);
  EXPECT_EQ(hist->bdcscen_n_links, 1);
  ASSERT_EQ(deal_trap(d.c, [&] { cmoy_ith_scenario(d.c, 0, nullptr); }), 0);
  EXPECT_EQ(centre->bdcenter_scen_info, hist);
  EXPECT_EQ(hist->bdcscen_n_links, 2);

  cm_free_bdcenter_scen_info(d.c, &centre->bdcenter_scen_info);
  orvelsys_strv_free(&d.c->cmo_dynamic_defined_bdcp_strv, &d.c->cmo_orvelsys, nullptr);
  orvelsys_free(centre, 0, &d.c->cmo_orvelsys, nullptr);
}

TEST(ScenarioSwitch, SurplusOfTheCurrentScenario) {
  struct Case {
    int util;  // storage code of the run
    bool given;
  };
  // Whole store, the surplus tranche alone, a collateral pseudo tranche alone: surplus; tranche 1 alone: none.
  const Case cases[] = {{OCMOCFS_MEMSTORE, true}, {3, true}, {2, true}, {1, false}};
  for (const Case &k : cases) {
    StoreDeal d({0, 0, 14, 0});
    double util_surplus[4] = {};
    d.c->cmo_util_vsurplus = util_surplus;
    d.c->cmo_surplus_trancheno = 3;
    d.c->cmo_init_start_uservect_per = 2;
    ASSERT_EQ(d.run(0, k.util), 0) << d.msg();
    double *vs = nullptr;
    ASSERT_EQ(deal_trap(d.c, [&] { cmoy_ith_scenario(d.c, 0, &vs); }), 0) << d.msg();
    SCEN_DSKIO *s = d.c->cmo_v_scen_dskiop[0];
    ASSERT_NE(s->scen_vsurplus, nullptr);
    if (k.given) {
      EXPECT_EQ(d.c->cmo_vsurplus, s->scen_vsurplus) << k.util;
      EXPECT_EQ(vs, s->scen_vsurplus + 2) << k.util;
    } else {
      EXPECT_EQ(d.c->cmo_vsurplus, nullptr) << k.util;
      EXPECT_EQ(vs, CMO_ZEROVECT) << k.util;
    }
    d.c->cmo_util_vsurplus = nullptr;
  }
}

/* ---- the store itself ---- */

TEST(ResultStore, WriteThenReadGivesStoredFieldsOnly) {
  StoreDeal d;
  d.o()->ocmo_select_ocmot_vectors[5] = 1;  // field 12
  d.o()->ocmo_select_ocmot_vect_default = -1;
  ASSERT_EQ(d.run(0), 0) << d.msg();
  SCEN_DSKIO *s = d.c->cmo_v_scen_dskiop[0];
  d.write(1, 4, 1000.0);
  d.c->cmo_dskioflds.dskiofld_set_flag = 5;
  DSKIO_FIELDS r = d.read(1, 4);
  for (int f = 0; f < SCEN_N_DSKIOT; f++)
    EXPECT_EQ(r.dskiofld_vector[f], s->scen_dskioflds_used[f] ? 1000.0 + f : 0.0) << f;
  EXPECT_EQ(r.dskiofld_set_flag, 0);
  EXPECT_TRUE(s->scen_dskioflds_used[12]);
  EXPECT_FALSE(s->scen_dskioflds_used[4]) << "not selected, default adds none";
  EXPECT_EQ(d.read(2, 4).dskiofld_vector[0], 0.0) << "another tranche";
  EXPECT_EQ(d.c->cmo_last_written_per, 4);
}

TEST(ResultStore, SelectionBecomesFormats) {
  // Tranche 2 is a collateral pseudo tranche.
  StoreDeal d({0, 0, 4, 0});
  d.o()->ocmo_select_ocmot_vect_default = -1;
  d.o()->ocmo_select_ocmot_vectors[6] = 1;   // field 13
  d.o()->ocmo_select_ocmot_vectors[7] = 1;   // field 14: one segment with 13? no, 12 and 13 below
  d.o()->ocmo_select_ocmot_vectors[5] = 1;   // field 12
  d.o()->ocmo_select_ocmot_vectors[57] = 1;  // field 5 for collateral only
  ASSERT_EQ(d.run(0), 0) << d.msg();
  SCEN_DSKIO *s = d.c->cmo_v_scen_dskiop[0];
  DSKIOFMT *f0 = s->scen_dskiofmt_list;
  ASSERT_NE(f0, nullptr);
  EXPECT_EQ(f0->dskiofmt_n_segments, 1);
  EXPECT_EQ(f0->dskiofmt_v_seg_sizes[0], 32);
  EXPECT_EQ(f0->dskiofmt_ntranches, 4);
  DSKIOFMT *g = f0->dskiofmt_next;
  ASSERT_NE(g, nullptr);
  // Fields 12, 13, 14 pack into one segment of 24 bytes at byte 96; field 5 (vector 14 raised for a top deal? no)
  bool found12 = false;
  for (int i = 0; i < g->dskiofmt_n_segments; i++)
    if (g->dskiofmt_v_seg_starts[i] == 96) {
      found12 = true;
      EXPECT_EQ(g->dskiofmt_v_seg_sizes[i], 24);
    }
  EXPECT_TRUE(found12);
  DSKIOFMT *col = g->dskiofmt_next;
  ASSERT_NE(col, nullptr);
  EXPECT_EQ(col->dskiofmt_start_trno, 2);
  EXPECT_EQ(col->dskiofmt_ntranches, 1);
  EXPECT_EQ(col->dskiofmt_n_segments, 1);
  EXPECT_EQ(col->dskiofmt_v_seg_starts[0], 5 * 8);
  EXPECT_EQ(col->dskiofmt_next, nullptr);

  d.write(2, 1, 10.0);
  d.write(1, 1, 20.0);
  EXPECT_EQ(d.read(2, 1).dskiofld_vector[5], 15.0) << "collateral keeps field 5";
  EXPECT_EQ(d.read(1, 1).dskiofld_vector[5], 0.0) << "other tranches do not";
  EXPECT_EQ(d.read(1, 1).dskiofld_vector[12], 32.0);
}

TEST(ResultStore, PastMaturityAndScaling) {
  StoreDeal d({0, 0, 4, 14});
  d.o()->ocmo_select_ocmot_vect_default = 2;
  ASSERT_EQ(d.run(0), 0) << d.msg();
  d.write(1, 2, 0.0);
  d.c->cmo_dskioflds.dskiofld_vector[96] = -1e20;
  d.c->cmo_dskioflds.dskiofld_vector[9] = 9.0;
  cm_write_tranche(d.c, 2, 2);
  d.write(3, 2, 0.0);
  ASSERT_EQ(d.c->cmo_last_written_per, 2);

  DSKIO_FIELDS past = d.read(1, 5);
  for (double v : past.dskiofld_vector)
    ASSERT_EQ(v, 0.0);
  DSKIO_FIELDS ext = d.read(1, 5, 1.0, 1);
  EXPECT_EQ(ext.dskiofld_vector[9], 9.0);
  EXPECT_EQ(ext.dskiofld_vector[18], 18.0);
  EXPECT_EQ(ext.dskiofld_vector[0], 0.0);
  EXPECT_EQ(ext.dskiofld_vector[1], 0.0);

  DSKIO_FIELDS scaled = d.read(1, 2, 2.0);
  EXPECT_EQ(scaled.dskiofld_vector[0], 0.0);
  EXPECT_EQ(scaled.dskiofld_vector[4], 8.0);
  EXPECT_EQ(scaled.dskiofld_vector[22], 22.0) << "never scaled";
  EXPECT_EQ(scaled.dskiofld_vector[23], 23.0) << "never scaled";
  EXPECT_EQ(scaled.dskiofld_vector[19], 38.0);
  EXPECT_EQ(d.read(2, 2, 2.0).dskiofld_vector[19], 19.0) << "type 4 keeps field 19";
  EXPECT_EQ(d.read(3, 2, 2.0).dskiofld_vector[19], 38.0) << "type 14 does not";
  EXPECT_TRUE(std::isnan(d.read(1, 2, NAN).dskiofld_vector[4]));
}

TEST(ResultStore, ScalingSkipsFieldsNotStoredAndTheNotComputedMark) {
  StoreDeal d;
  SCEN_DSKIO s{};
  DSKIO_FIELDS r{};
  for (int f = 0; f < SCEN_N_DSKIOT; f++)
    r.dskiofld_vector[f] = 1.5;
  for (int f : {0, 96, 97, 98, 7})
    s.scen_dskioflds_used[f] = 1;
  r.dskiofld_vector[96] = -1e20;
  r.dskiofld_vector[7] = 3.0;
  ASSERT_EQ(deal_trap(d.c, [&] { cm_dskio_scale(d.c, &s, &r, 1, 4.0); }), 0) << d.msg();
  EXPECT_EQ(r.dskiofld_vector[0], 6.0);
  EXPECT_EQ(r.dskiofld_vector[7], 12.0);
  EXPECT_EQ(r.dskiofld_vector[96], -1e20);
  EXPECT_EQ(r.dskiofld_vector[97], 1.5);
  EXPECT_EQ(r.dskiofld_vector[98], 1.5);
  EXPECT_EQ(r.dskiofld_vector[5], 1.5) << "not stored: left as it is";
  r.dskiofld_vector[96] = 2.0;
  ASSERT_EQ(deal_trap(d.c, [&] { cm_dskio_scale(d.c, &s, &r, 1, 4.0); }), 0);
  EXPECT_EQ(r.dskiofld_vector[96], 8.0);
  EXPECT_NE(deal_trap(d.c, [&] { cm_dskio_scale(d.c, &s, &r, 9, 4.0); }), 0);
  EXPECT_NE(d.msg().find("Bad tranche# 9"), std::string::npos) << d.msg();
}

TEST(ResultStore, IllegalPeriodAndSingleTranche) {
  StoreDeal d;
  ASSERT_EQ(d.run(0, 2), 0) << d.msg();
  DSKIOFMT *f = d.c->cmo_v_scen_dskiop[0]->scen_dskiofmt_list;
  EXPECT_EQ(f->dskiofmt_ntranches, 1) << "single-tranche mode keeps one tranche";
  const int last = f->dskiofmt_ncoups;
  EXPECT_EQ(deal_trap(d.c, [&] { d.write(2, last, 1.0); }), 0) << d.msg();
  EXPECT_NE(deal_trap(d.c, [&] { d.write(2, last + 1, 1.0); }), 0);
  EXPECT_NE(d.msg().find("READ/WRITE TRANCHE: Illegal coup"), std::string::npos) << d.msg();
  d.write(2, 3, 50.0);
  EXPECT_EQ(d.read(0, 3).dskiofld_vector[2], 52.0) << "every read is of the stored tranche";
}

TEST(ResultStore, SetUpOfALaterScenarioAndItsEmptySlots) {
  StoreDeal d;
  d.top.ocmo.ocmo_retain_scenarios = 1;
  d.c->cmo_dskio_ith_scenario = 3;
  int mult = -1;
  ASSERT_EQ(deal_trap(d.c, [&] { cm_init_cmoio(d.c, 0, &mult); }), 0) << d.msg();
  EXPECT_EQ(mult, -1) << "kept scenarios: no multiplier handed back";
  ASSERT_EQ(d.c->cmo_n_scen_dskiop, 4);
  EXPECT_EQ(d.c->cmo_v_scen_dskiop[1], nullptr);
  EXPECT_EQ(d.c->cmo_v_scen_dskiop[2], nullptr);
  ASSERT_NE(d.c->cmo_v_scen_dskiop[3], nullptr);
  EXPECT_EQ(d.c->cmo_dskio_last_ith_scenario_run, 3);
  d.c->cmo_dskio_ith_scenario = 2;
  d.write(1, 1, 4.0);  // nothing to write into
  EXPECT_EQ(d.c->cmo_last_written_per, 0);
  d.c->cmo_last_written_per = 5;
  EXPECT_EQ(d.read(1, 1).dskiofld_vector[0], 0.0);

  d.top.ocmo.ocmo_retain_scenarios = 0;
  d.c->cmo_dskio_ith_scenario = 0;
  ASSERT_EQ(deal_trap(d.c, [&] { cm_init_cmoio(d.c, 0, &mult); }), 0) << d.msg();
  EXPECT_EQ(mult, 4 * 4) << "four basic fields of four tranches per period";
  EXPECT_EQ(d.c->cmo_v_scen_dskiop[3], nullptr) << "dropped without kept scenarios";
}

TEST(ResultStore, DealWithoutTranchesHasNoStore) {
  StoreDeal d;
  d.c->cmo_ntranches = 0;
  EXPECT_NE(deal_trap(d.c, [&] { cm_init_cmoio(d.c, 0, nullptr); }), 0);
  EXPECT_NE(d.msg().find("CM_INIT_CMOIO: Uninitialized # tranches"), std::string::npos) << d.msg();
  d.c->cmo_ntranches = 3;
}

TEST(ResultStore, PeriodCountOfARun) {
  StoreDeal d;
  d.c->cmo_startper = 5;
  d.c->cmo_ncoups = 360;
  d.c->cmo_max_pools_lifeterm = 300;
  int v = 0;
  EXPECT_EQ(cm_calc_cmoio_ncoups(d.c, &v), 365);
  EXPECT_EQ(v, 361);
  d.c->cmo_max_pools_lifeterm = 400;
  EXPECT_EQ(cm_calc_cmoio_ncoups(d.c, &v), 401);
  d.c->cmo_nmonth_known_cf = 10;
  d.c->cmo_max_pools_lifeterm = 0;
  EXPECT_EQ(cm_calc_cmoio_ncoups(d.c, &v), 355);
  EXPECT_EQ(v, 361) << "known months are part of the vectors";
  d.c->cmo_ncoups = 5000;
  d.c->cmo_lastper = 4000;
  EXPECT_EQ(cm_calc_cmoio_ncoups(d.c, &v), 1200);
  EXPECT_EQ(d.c->cmo_lastper, 1200);
}

TEST(ResultStore, RunStateSavedAndRestored) {
  StoreDeal d;
  d.c->cmo_lastper = 11;
  d.c->cmo_remterm = 40;
  d.c->cmo_vtranches[2]->t_abpd_matur_curper = 6;
  d.c->cmo_vtranches[2]->t_entitled_per = 3;
  ASSERT_EQ(deal_trap(d.c, [&] { cmo_set_force_daycount_businessday(d.c, 1, 2, -3); }), 0);
  CMO__GROUP *grp = mk<CMO__GROUP>(d.c);
  grp->group_delinq_on_default_used = 1;
  d.c->cmo_vgroupp = mk<CMO__GROUP *>(d.c, 2);
  d.c->cmo_vgroupp[1] = grp;
  d.c->cmo_max_groupno = 1;
  ASSERT_EQ(d.run(0), 0) << d.msg();
  SCEN_DSKIO *s = d.c->cmo_v_scen_dskiop[0];
  EXPECT_EQ(s->scen_v_group_delinq_on_default_used[1], 1);
  grp->group_delinq_on_default_used = 0;
  EXPECT_EQ(s->scen_cashflows_force_businessday_method, -3);
  EXPECT_EQ(s->scen_cashflows_force_daycount_method, 2);
  d.c->cmo_lastper = 2;
  d.c->cmo_remterm = 1;
  d.c->cmo_vtranches[2]->t_abpd_matur_curper = 0;
  d.c->cmo_vtranches[2]->t_entitled_per = 0;
  cmo_set_force_daycount_businessday(d.c, 1, -1, -1);
  cm_save_restore_cmo_scenario_info(d.c, 0, 0);
  EXPECT_EQ(d.c->cmo_lastper, 11);
  EXPECT_EQ(d.c->cmo_remterm, 40);
  EXPECT_EQ(d.c->cmo_vtranches[2]->t_abpd_matur_curper, 6);
  EXPECT_EQ(d.c->cmo_vtranches[2]->t_entitled_per, 3);
  EXPECT_EQ(d.c->cmo_businessday_ignore_all, 1) << "business days are ignored again";
  ASSERT_NE(d.c->cmo_cashflows_force_daycountp, nullptr);
  EXPECT_EQ(d.c->cmo_cashflows_force_daycountp->dc_method, 2);
  EXPECT_EQ(grp->group_delinq_on_default_used, 1);
  // The group belongs to the test, not to the deal's group list.
  orvelsys_free(grp, 0, &d.c->cmo_orvelsys, nullptr);
  orvelsys_free(d.c->cmo_vgroupp, 0, &d.c->cmo_orvelsys, nullptr);
  d.c->cmo_vgroupp = nullptr;
  d.c->cmo_max_groupno = 0;
  // A scenario without a record changes nothing.
  d.c->cmo_lastper = 2;
  cm_save_restore_cmo_scenario_info(d.c, 5, 0);
  EXPECT_EQ(d.c->cmo_lastper, 2);
}

TEST(ResultStore, EveryRunOfCouponCapTranchesGetsItsFormat) {
  StoreDeal d({0, 0, 0, 0, 0, 0});
  for (int t : {1, 2, 4})
    d.c->cmo_vtranches[t]->t_has_coupon_cap_rate = 1;
  d.c->cmo_deal_has_tranche_with_coupon_cap_rate = 1;
  d.o()->ocmo_select_ocmot_vect_default = -1;
  d.o()->ocmo_select_ocmot_vectors[49] = 1;
  ASSERT_EQ(d.run(0), 0) << d.msg();
  SCEN_DSKIO *s = d.c->cmo_v_scen_dskiop[0];
  std::vector<std::pair<int, int>> ranges;
  for (DSKIOFMT *f = s->scen_dskiofmt_list->dskiofmt_next; f; f = f->dskiofmt_next)
    if (f->dskiofmt_n_segments == 1 && f->dskiofmt_v_seg_starts[0] == 92 * 8)
      ranges.emplace_back(f->dskiofmt_start_trno, f->dskiofmt_ntranches);
  EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{1, 2}, {4, 1}}));
  EXPECT_GE(d.c->cmo_dskio_make_vectors[8], 2) << "a coupon-cap request keeps notional balances";
  d.write(4, 2, 0.0);
  d.write(3, 2, 0.0);
  EXPECT_EQ(d.read(4, 2).dskiofld_vector[92], 92.0);
  EXPECT_EQ(d.read(3, 2).dskiofld_vector[92], 0.0);
}

TEST(ResultStore, DealFeaturesAddVectorsAndFields) {
  struct Case {
    const char *what;
    void (*set)(CMO *);
    std::vector<int> fields;         // stored for some tranche
    std::vector<int> collat_fields;  // stored for the collateral pseudo tranche only
  };
  const Case cases[] = {
      {"reset forecasts", [](CMO *c) { c->cmo_used_cmodrf_list = 1; }, {94, 95, 96}, {}},
      {"block accrued-interest adjustment", [](CMO *c) { c->cmo_deal_has_pb_accruedint_adj = 1; }, {41}, {}},
      {"additional resets", [](CMO *c) { c->cmo_deal_has_pb_addl_int_reset_info = 1; }, {39}, {}},
      {"interest in arrears", [](CMO *c) { c->cmo_deal_has_accrued_int_in_arrears = 1; }, {42}, {}},
      {"tranches without writedown", [](CMO *c) { c->cmo_have_t_no_writedown = 1; }, {87, 26}, {}},
      {"optimal interest", [](CMO *c) { c->cmo_deal_need_optimal_int = 1; }, {5}, {24}},
      // Raised after the notional-balance rule has looked: no field 11.
      {"days accrued", [](CMO *c) { c->cmo_deal_need_mb_vdays_accrued = 1; }, {90}, {}},
      {"negative amortisation", [](CMO *c) { c->cmo_deal_handles_negam = 1; }, {}, {15}},
      {"additional collateral flows", [](CMO *c) { c->cmo_deal_use_coll_feature = 0x1000; }, {}, {66}},
      {"forbearance as loss", [](CMO *c) { c->cmo_settings_treat_forbearance_as = 1; }, {}, {63}},
  };
  for (const Case &k : cases) {
    StoreDeal d({0, 0, 4, 0});
    d.o()->ocmo_select_ocmot_vect_default = -1;
    k.set(d.c);
    ASSERT_EQ(d.run(0), 0) << k.what << ": " << d.msg();
    SCEN_DSKIO *s = d.c->cmo_v_scen_dskiop[0];
    for (int f : k.fields)
      EXPECT_TRUE(s->scen_dskioflds_used[f]) << k.what << " field " << f;
    for (int f : k.collat_fields) {
      EXPECT_TRUE(s->scen_dskioflds_used[f]) << k.what << " field " << f;
      d.write(2, 1, 0.0);
      d.write(1, 1, 0.0);
      EXPECT_EQ(d.read(2, 1).dskiofld_vector[f], (double)f) << k.what;
      EXPECT_EQ(d.read(1, 1).dskiofld_vector[f], 0.0) << k.what;
    }
    int used = 0;
    for (char u : s->scen_dskioflds_used)
      used += u;
    EXPECT_EQ(used, 4 + (int)k.fields.size() + (int)k.collat_fields.size()) << k.what << ": nothing else";
  }
}

TEST(ResultStore, NewDefaultAmountsWhenAskedFor) {
  StoreDeal d({0, 0, 4, 0});
  d.o()->ocmo_select_ocmot_vectors[100] = 1;
  ASSERT_EQ(d.run(0), 0) << d.msg();
  EXPECT_EQ(d.c->cmo_deal_need_new_def_amt, 1);
  EXPECT_EQ(d.o()->ocmo_min_cf_vectsize, d.c->cmo_scen_min_cf_vectsize);
}

TEST(ResultStore, StagedBlocksGetAStageSlotPerScenario) {
  for (char staged : {0, 1}) {
    StoreDeal d;
    d.c->cmo_deal_has_block_stages = staged;
    PAYBLOCK *plain = mk<PAYBLOCK>(d.c);
    PAYBLOCK *stepped = mk<PAYBLOCK>(d.c);
    stepped->pb_cdi_stages.pbs_next = mk<PAYBLOCK_STAGE>(d.c);
    stepped->pb_cdi_stages.pbs_next->pbs_prev = &stepped->pb_cdi_stages;
    plain->pb_next = stepped;
    d.c->cmo_blocks = plain;
    cm_extend_v_scen_dskiop(d.c, 4);
    EXPECT_EQ(d.c->cmo_n_scen_dskiop, 4);
    EXPECT_EQ(plain->pb_n_scen_stages, 0);
    EXPECT_EQ(stepped->pb_n_scen_stages, staged ? 4 : 0);
    if (staged) {
      ASSERT_NE(stepped->pb_v_scen_stages, nullptr);
      for (int i = 0; i < 4; i++)
        EXPECT_EQ(stepped->pb_v_scen_stages[i], nullptr);
    }
  }
}

}  // namespace

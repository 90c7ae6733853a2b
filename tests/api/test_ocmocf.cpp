// The public cash-flow run on the PT100 pass-through loaded through
// ocmo_deal: the call's refusals, what it leaves in the interface record after
// an error, the call-start hook and outsourcing, and the run itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../engine/psa_table.h"
#include "api/ocmolib_int.h"
#include "deal_files.h"

namespace {

constexpr int kPsa = 13;  // PSA given per period

// The deal files' directory, for the deal file and for its updates.
std::string deal_dirs() {
  static DealFiles files;
  return files.dirs();
}

// PT100 loaded through ocmo_deal, settling on its dated date: a new deal
// (mode 0) by default, or seasoned from its update file (mode 1).
struct RunDeal {
  OCMOMISC *misc = ocmo_setup_ocmomiscp(nullptr, 1);
  OCMO *ocmop = nullptr;
  CMO *c = nullptr;
  std::vector<double> speeds{0, 100};
  explicit RunDeal(const char *name = "PT100", int mode = 0) {
    std::string dirs = deal_dirs(), n = name;
    ocmop = ocmo_deal(misc, dirs.data(), n.data(), mode, 20240101, 0, 0, nullptr, nullptr);
    EXPECT_NE(ocmop, nullptr) << (misc->ocmomisc_pars_errmsg1 ? misc->ocmomisc_pars_errmsg1 : "");
    if (ocmop) {
      ocmop->ocmo_return_if_error = 1;
      c = ocmop->ocmo_cmop;
    }
  }
  ~RunDeal() {
    if (ocmop) {
      ocmop->ocmo_use_outsrc = 0;
      ocmop->ocmo_up_ocmop = nullptr;
    }
    ocmo_free(&ocmop);
    void *m = misc;
    ocmo_free_struct(nullptr, 0, &m);
  }
  RunDeal(const RunDeal &) = delete;
  RunDeal &operator=(const RunDeal &) = delete;
  OCMO *o() { return ocmop; }
  std::string msg() const { return c->cmo_cmoerrp->cmoerr_errbuff; }
  void run(int speed_type = kPsa, int storage = OCMOCFS_MEMSTORE, OCMO_SPEED_FCN speed_fcn = nullptr,
           long settle = 20240101) {
    ocmo_cashflows(o(), settle, speed_type, (int)speeds.size() - 1, speeds.data(), speed_fcn, nullptr, storage,
                   nullptr);
  }
};

TEST(Cashflows, RefusalsLeaveTheRecordAtItsStep) {
  struct Case {
    const char *what;
    void (*arrange)(RunDeal &);
    int speed_type;
    const char *message;
  } cases[] = {
      {"speed type 28", [](RunDeal &) {}, 28, "OCMO_CASHFLOWS: illegal speed_type argument "},
      {"rump record", [](RunDeal &r) { r.o()->ocmo_up_ocmop = r.o(); }, kPsa,
       "OCMO_CASHFLOWS: attempt to use \"rump\" ocmo;  may only use topmost deal ocmo."},
      {"top deal only",
       [](RunDeal &r) {
         r.c->cmo_applied_pars_topdeal_only = 1;
         r.c->cmo_pars_topdeal_only = 2;
       },
       kPsa, "OCMO_CASHFLOWS: Not allowed for re-remic deal PT100 with ocmomisc_pars_topdeal_only=2 "},
      {"recursive", [](RunDeal &r) { r.c->cmo_deal_parsed_recursive = 1; }, kPsa,
       "OCMO_CASHFLOWS: can't run CF because of recursive reference"},
      {"negative scenario",
       [](RunDeal &r) {
         r.c->cmo_allow_scen_cf_access = 1;
         r.o()->ocmo_ith_scenario = -1;
       },
       kPsa, "for cashflows run ocmo_ith_scenario(-1) must be >=0"},
      {"taxable run", [](RunDeal &r) { r.c->cmo_alterusep->altu_run_taxable_cf = 1; }, kPsa,
       "not yet supported: taxable cash flows"},
      {"converted run", [](RunDeal &r) { r.o()->ocmo_cashflows_force_conv2pmt = 1; }, kPsa,
       "not yet supported: converted period-by-period runs"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    RunDeal r;
    k.arrange(r);
    r.o()->ocmo_step = 1;
    r.run(k.speed_type);
    EXPECT_EQ(r.msg(), k.message);
    EXPECT_EQ(r.o()->ocmo_step, 1);
    EXPECT_EQ(ocmo_errinfo(r.o())->errinfo_errmsg, std::string(k.message));
    r.o()->ocmo_up_ocmop = nullptr;
  }
}

TEST(Cashflows, TheRunSettingsStayButTheForcedConversionIsTheCallersAgainAfterAnError) {
  RunDeal r;
  // Aggregate monthly speeds force the converted run, which raises the
  // forced conversion before it stops.
  r.speeds.assign(2000, 6.0);
  r.o()->ocmo_cashflows_force_conv2pmt = 0;
  r.run(OCMOSPDT_VORIGAGGSMM);
  EXPECT_EQ(r.msg(), "not yet supported: converted period-by-period runs");
  const CFASSUM &cfa = r.o()->ocmo_cfassum;
  EXPECT_EQ(cfa.cfa_speed_type, OCMOSPDT_VORIGAGGSMM);
  EXPECT_EQ(cfa.cfa_n_speeds, r.c->cmo_max_cf_vectsize) << "a long vector is cut to the deal's size";
  EXPECT_EQ(cfa.cfa_vspeeds, r.speeds.data());
  EXPECT_EQ(r.c->cmo_aggunion_ok & 1, 1);
  EXPECT_EQ(r.o()->ocmo_cashflows_force_conv2pmt, 0);
  EXPECT_EQ(r.c->cmo_assum_vect_offset, 0);
}

// The call-start hook sees the markers; what it leaves is the run's callback.
OCMO_SPEED_FCN hook_speed = nullptr;
int hook_calls = 0;
int hook(OCMO_CALL_START_CONTROL *ctl) {
  // The free of the record tells the hook too.
  if (ctl->callctl_fcnid != OCMO_FCNID_OCMO_CASHFLOWS)
    return 0;
  hook_calls++;
  CFASSUM &cfa = ctl->callctl_ocmop->ocmo_cfassum;
  EXPECT_EQ(cfa.cfa_speed_fcn, ocmo_cashflows_dummy_prepay_fcn);
  EXPECT_EQ(cfa.cfa_index_fcn, ocmo_cashflows_dummy_index_fcn);
  if (hook_speed)
    cfa.cfa_speed_fcn = hook_speed;
  return 0;
}
void held_speed(OCMO *, void *, int, int, int, double *) {}
void hook_given_speed(OCMO *, void *, int, int, int, double *) {}
void arg_speed(OCMO *, void *, int, int, int, double *) {}

TEST(Cashflows, TheCallStartHookChoosesTheRunsCallbacks) {
  struct Case {
    OCMO_SPEED_FCN from_hook;
    OCMO_SPEED_FCN want;
  } cases[] = {{nullptr, held_speed}, {hook_given_speed, hook_given_speed}};
  for (const Case &k : cases) {
    RunDeal r;
    r.c->cmo_alterusep->altu_call_start_fcn = hook;
    r.o()->ocmo_cfassum.cfa_speed_fcn = held_speed;
    r.o()->ocmo_cashflows_force_conv2pmt = 1;  // stops the run once its settings are in
    hook_speed = k.from_hook;
    hook_calls = 0;
    r.run(kPsa, OCMOCFS_MEMSTORE, arg_speed);
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(r.o()->ocmo_cfassum.cfa_speed_fcn, k.want);
    EXPECT_EQ(r.o()->ocmo_cfassum.cfa_index_fcn, nullptr);
  }
}

struct OutsrcSeen {
  int calls = 0;
  OCMO *ocmop = nullptr;
  int speed_type = 0, n_speeds = 0, storage = 0;
} outsrc_seen;
int outsrc_cashflows(OCMO *ocmop, int speed_type, int n_speeds, double *, OCMO_SPEED_FCN, OCMO_INDEX_FCN,
                     int storage) {
  outsrc_seen = {outsrc_seen.calls + 1, ocmop, speed_type, n_speeds, storage};
  return 0;
}

TEST(Cashflows, AnOutsourcedRunGoesToTheCallersTableWithoutTheSettlementDate) {
  RunDeal r;
  OUTSRC_FCNS table{};
  r.o()->ocmo_outsrcp = &table;
  r.o()->ocmo_use_outsrc = 1;
  r.o()->ocmo_step = 1;
  r.run();
  EXPECT_EQ(r.msg(), "OUTSRC function is null in ocmo_cashflows");
  table.outsrc_ocmo_cashflows = reinterpret_cast<OUTSRC_FCN>(reinterpret_cast<void (*)()>(outsrc_cashflows));
  outsrc_seen = {};
  r.run(kPsa, 0);
  EXPECT_EQ(outsrc_seen.calls, 1);
  EXPECT_EQ(outsrc_seen.ocmop, r.o());
  EXPECT_EQ(outsrc_seen.speed_type, kPsa);
  EXPECT_EQ(outsrc_seen.n_speeds, 1);
  EXPECT_EQ(outsrc_seen.storage, 0);
  EXPECT_EQ(r.o()->ocmo_step, 1) << "nothing ran here";
  r.o()->ocmo_use_outsrc = 0;
  r.o()->ocmo_outsrcp = nullptr;
}

}  // namespace

namespace {

// A tranche's stored record of month m of the run.
DSKIO_FIELDS tranche_month(CMO *c, const char *name, int m) {
  DSKIO_FIELDS r{};
  for (TRANCHE *t = c->cmo_tranches; t; t = t->t_next)
    if (!strcmp(t->t_name, name))
      cm_read_tranche_extended_dskiofldsp(c, t->t_trancheno, c->cmo_startper + m - 1, 1.0, 0, &r);
  return r;
}

// New and seasoned loads give the same flows: the update file leaves the
// block at factor 1 and coupon 7.5, and the run starts from that update.
TEST(Cashflows, ThePassThroughAndItsWacTwinRunAt100PsaIntoTheMemoryStore) {
  struct Case {
    const char *name;
    int mode;
  } cases[] = {{"PT100", 0}, {"PT100W", 0}, {"PT100", 1}, {"PT100W", 1}};
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.name) + " mode " + std::to_string(k.mode));
    RunDeal r(k.name, k.mode);
    ASSERT_NE(r.o(), nullptr);
    EXPECT_EQ(r.c->cmo_cdu_active, k.mode);
    EXPECT_EQ(r.o()->ocmo_step, 1);
    r.run();
    ASSERT_EQ(r.o()->ocmo_step, 4) << r.msg();
    EXPECT_EQ(r.o()->ocmo_cashflow_storagetype, OCMOCFS_MEMSTORE);
    EXPECT_EQ(r.o()->ocmo_remterm, 357);
    EXPECT_EQ(r.o()->ocmo_cfassum.cfa_speed_type, kPsa);
    const DSKIO_FIELDS first = tranche_month(r.c, "A", 1);
    EXPECT_NEAR(first.dskiofld_vector[0], 535005.37, 0.005);
    EXPECT_NEAR(first.dskiofld_vector[1], 2500000.00, 0.005);
    EXPECT_NEAR(first.dskiofld_vector[2], 3035005.37, 0.005);
    EXPECT_NEAR(tranche_month(r.c, "A", 2).dskiofld_vector[2], 3100020.04, 0.005);
    EXPECT_NEAR(tranche_month(r.c, "A", 357).dskiofld_vector[2], 504331.08, 0.005);
    double principal = 0;
    for (int m = 1; m <= 357; m++)
      principal += tranche_month(r.c, "A", m).dskiofld_vector[0];
    EXPECT_NEAR(principal, 400000000.0, 0.01);
    // The run's results are shown through the record, the balloon
    // extensions point at none again.
    EXPECT_NE(r.o()->ocmo_memstore, nullptr);
    EXPECT_EQ(r.o()->ocmo_tranche_remterms, r.c->cmo_v_scen_dskiop[0]->scen_ocmo_tranche_remterm);
    EXPECT_EQ(r.c->cmo_cur_balloon_extension, &global_dummy_balloon_extension);
    EXPECT_EQ(r.c->cmo_assum_vect_offset, 0);
    // A second run gives the same flows.
    r.run();
    ASSERT_EQ(r.o()->ocmo_step, 4) << r.msg();
    EXPECT_NEAR(tranche_month(r.c, "A", 2).dskiofld_vector[2], 3100020.04, 0.005);
  }
}

// The speed callback writes the run's assumptions, then asks for an error.
void *other_model = &other_model;
void failing_speed(OCMO *ocmop, void *, int, int, int, double *) {
  ocmop->ocmo_cfassum.cfa_ppmdlp = other_model;
  ocmop->ocmo_cashflows_force_conv2pmt = 5;
  ERRINFO e{};
  e.errinfo_errmsg = const_cast<char *>("no speeds for this pool");
  ocmo_raise_errdie(ocmop, &e);
}

TEST(Cashflows, AfterAnErrorTheCallersModelAndConversionAreBack) {
  RunDeal r;
  int model = 0;
  r.o()->ocmo_cfassum.cfa_ppmdlp = &model;
  r.o()->ocmo_step = 1;
  r.run(kPsa, OCMOCFS_MEMSTORE, failing_speed);
  // Errors of the run carry the run's date.
  EXPECT_EQ(r.msg().rfind("no speeds for this pool", 0), 0u) << r.msg();
  EXPECT_EQ(r.o()->ocmo_step, 1);
  EXPECT_EQ(r.o()->ocmo_cfassum.cfa_ppmdlp, &model);
  EXPECT_EQ(r.o()->ocmo_cashflows_force_conv2pmt, 0);
  EXPECT_EQ(r.c->cmo_assum_vect_offset, 0);
}

}  // namespace

namespace {

int progress_calls = 0;
int progress_phase = -1;
int stop_at_start(OCMO *, void *pip, int phase, int ith, int is_top, int, int, int) {
  progress_calls++;
  progress_phase = phase;
  EXPECT_EQ(pip, nullptr);
  EXPECT_EQ(ith, 0);
  EXPECT_EQ(is_top, 1);
  return 1;
}

TEST(Cashflows, AProgressCallbackThatAsksToStopEndsTheCallWithoutAnError) {
  RunDeal r;
  r.o()->ocmo_loan_progress_fcn = stop_at_start;
  r.o()->ocmo_step = 1;
  progress_calls = 0;
  r.run();
  EXPECT_EQ(progress_calls, 1);
  EXPECT_EQ(progress_phase, 5);
  EXPECT_EQ(r.c->cmo_cmoerrp->cmoerr_has_runtime_error, 0) << r.msg();
  EXPECT_EQ(r.o()->ocmo_step, 2) << "stopped while the run was prepared";
  EXPECT_EQ(r.c->cmo_assum_vect_offset, 0);
  r.o()->ocmo_loan_progress_fcn = nullptr;
}

}  // namespace

namespace {

TEST(Cashflows, ACurveVectorRunsConvertedOnlyWhenAGroupsCurveUsesAggregateSpeeds) {
  for (int curve_type : {3, OCMOSPDT_VORIGAGGSMM}) {
    SCOPED_TRACE(curve_type);
    RunDeal r;
    PREPCURVE curve{};
    curve.ppc_speed_type = curve_type;
    CMO__GROUP *g0 = r.c->cmo_vgroupp[0];
    PREPCURVE *held = g0->group_ppc_info;
    g0->group_ppc_info = &curve;
    r.o()->ocmo_step = 1;
    // Speed type 17 checks the groups' curves before anything runs.
    r.run(17);
    g0->group_ppc_info = held;
    if (curve_type == OCMOSPDT_VORIGAGGSMM) {
      EXPECT_EQ(r.msg(), "not yet supported: converted period-by-period runs");
      EXPECT_EQ(r.c->cmo_aggunion_ok, 1);
      EXPECT_EQ(r.o()->ocmo_step, 1);
    } else {
      EXPECT_EQ(r.c->cmo_aggunion_ok, 0);
      EXPECT_NE(r.msg(), "not yet supported: converted period-by-period runs");
    }
  }
}

TEST(Cashflows, ADealThatRunsTaxableFlowsRunsAScenarioOnTheMarkerDate) {
  RunDeal r;
  r.c->cmo_alterusep->altu_run_taxable_cf = 1;
  r.run(kPsa, OCMOCFS_MEMSTORE, nullptr, 10291963);
  EXPECT_EQ(r.o()->ocmo_step, 4) << r.msg();
  r.run(kPsa, OCMOCFS_MEMSTORE, nullptr, 20240101);
  EXPECT_EQ(r.msg().rfind("not yet supported: taxable cash flows", 0), 0u) << r.msg();
  EXPECT_EQ(r.o()->ocmo_step, 4) << "the step of the last run stays";
  r.c->cmo_alterusep->altu_run_taxable_cf = 0;
}

}  // namespace

namespace {

TEST(ConvertPrepRate, APsaSpeedIsThePoolsMonthlyRateOfThePeriod) {
  RunDeal r;
  ASSERT_NE(r.c->cmo_mpip, nullptr);
  POOL_INFO *pip = r.c->cmo_mpip;
  const std::vector<psatest::PsaRow> table = psatest::psa_table();
  ASSERT_GT(table.size(), 12u);
  for (int per : {1, 2, 12}) {
    SCOPED_TRACE(per);
    // The independent table's single monthly mortality of that month.
    const double want = table[per - 1].smm;
    for (int to_type : {1, 3}) {
      double got = -1;
      ASSERT_EQ(CMO_SETUP_LONGJMP(r.c, [&] { got = ocmo_convert_prep_rate(r.o(), pip, 3, to_type, 100.0, per); }), 0)
          << r.msg();
      EXPECT_NEAR(got, want, 1e-9);
    }
  }
  EXPECT_EQ(r.c->cmo_conv_prep_pip, pip) << "the scratch record keeps the pool it was filled from";
  EXPECT_EQ(ocmo_convert_prep_rate(r.o(), pip, 90, 1, 100.0, 1), 9999999.0);
  EXPECT_EQ(ocmo_convert_prep_rate(r.o(), nullptr, 3, 1, 100.0, 1), 9999999.0);
  EXPECT_EQ(ocmo_convert_prep_rate(nullptr, pip, 3, 1, 100.0, 1), 9999999.0);
}

}  // namespace

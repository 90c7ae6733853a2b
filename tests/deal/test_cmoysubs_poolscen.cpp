// The caller's scenario taken to a deal tree and to a pool's cash-flow record,
// and the read-out of a deal's first optional redemption.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "deal/cmoiface.h"
#include "pool_run_fixture.h"

namespace {

using dealtest::mk;

// A family with losses and a scenario of the caller's that is not the
// interface record's own.
struct Scen : pooltest::Family {
  CFASSUM cfa{};
  double defaults[60]{}, severity[60]{};
  explicit Scen(bool mb_owns_vectors = true) : Family(mb_owns_vectors) {
    top->cmo_deal_with_losses = 1;
    for (int i = 0; i < 60; i++) {
      defaults[i] = 0.1 * i;
      severity[i] = 30 + i;
    }
  }
  void with_losses(int loss_type = 5, int n = 10) {
    cfa.cfa_loss_type = loss_type;
    cfa.cfa_loss_vdefaults = defaults;
    cfa.cfa_loss_n_defaults = n;
    cfa.cfa_loss_vseverity = severity;
    cfa.cfa_loss_n_severity = n;
  }
  int deal_level(CMO *on, CFASSUM *c = nullptr) {
    CFASSUM *s = c ? c : &cfa;
    return deal_trap(on, [&] { cmoy_set_misc_scenario_info_for_poolcf(on, nullptr, nullptr, s); });
  }
  int pool_level(POOL_INFO *pip, CFASSUM *c = nullptr) {
    CFASSUM *s = c ? c : &cfa;
    return deal_trap(top, [&] { cmoy_set_misc_scenario_info_for_poolcf(top, pip, mb(), s); });
  }
  POOL_INFO *pool(int category = 0) {
    POOL_INFO *p = mk<POOL_INFO>(top);
    p->pi_category = (signed char)category;
    pools.push_back(p);
    return p;
  }
  // The run's result store of the current scenario, as the run set-up makes it.
  void make_result_store() {
    top->cmo_v_scen_dskiop = mk<SCEN_DSKIO *>(top, 1);
    top->cmo_v_scen_dskiop[0] = mk<SCEN_DSKIO>(top);
    top->cmo_v_scen_dskiop[0]->scen_dskiofmt_list = mk<DSKIOFMT>(top);
    top->cmo_n_scen_dskiop = 1;
    top->cmo_dskio_ith_scenario = 0;
  }
  ~Scen() {
    if (SCEN_DSKIO **v = top->cmo_v_scen_dskiop) {
      orvelsys_free(v[0]->scen_dskiofmt_list, 0, &top->cmo_orvelsys, nullptr);
      orvelsys_free(v[0], 0, &top->cmo_orvelsys, nullptr);
      orvelsys_free(v, 0, &top->cmo_orvelsys, nullptr);
      top->cmo_v_scen_dskiop = nullptr;
      top->cmo_n_scen_dskiop = 0;
    }
    for (POOL_INFO *p : pools)
      orvelsys_free(p, 0, &top->cmo_orvelsys, nullptr);
  }
  std::vector<POOL_INFO *> pools;
};

/* ---------------------------------------------------------------- */
/* The deal tree                                                      */
/* ---------------------------------------------------------------- */

// top -> A, top -> B, A -> C, B -> C (C reached twice), A -> P through a
// pool-partition reference.
TEST(ScenarioToDeals, EveryDealOfTheTreeOnceUnlessWalksAreOff) {
  struct Case {
    const char *name;
    bool disallow;
    int start;  // 0 top, 1 A
    bool expect[5];
  } cases[] = {
      {"from the top", false, 0, {true, true, true, true, true}},
      {"from a child: its subtree only", false, 1, {false, true, false, true, true}},
      {"walks switched off", true, 0, {true, false, false, false, false}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Scen f;
    CMO *a = f.child(f.top, "A");
    CMO *b = f.child(f.top, "B");
    CMO *cc = f.child(a, "C");
    add_reference(b, cc);
    CMO *p = f.child(a, "P");
    DEALREF *partition = a->cmo_dealref_list;
    partition->dealref_poolscf_cmop = p;
    partition->dealref_cmop = nullptr;
    CMO *deals[5] = {f.top, a, b, cc, p};
    for (CMO *d : deals) {
      d->cmo_unsched_pay_dd = 0;
      d->cmo_save_deal_cfa_loss_type = 0;
    }
    f.top->cmo_disallow_traverse_dealtree = c.disallow;
    f.with_losses(7);
    f.cfa.cfa_loss_unsched_pay_dd = 12;
    f.cfa.cfa_draw_type = 3;
    CMOENV *env = f.env();
    const int num_before = env->cmoenv_traverse_num[0];
    ASSERT_EQ(f.deal_level(deals[c.start]), 0) << f.msg();
    for (int i = 0; i < 5; i++) {
      SCOPED_TRACE(deals[i]->cmo_dealname);
      EXPECT_EQ(deals[i]->cmo_unsched_pay_dd == 12, c.expect[i]);
      EXPECT_EQ(deals[i]->cmo_save_deal_cfa_loss_type == 7, c.expect[i]);
      EXPECT_EQ(deals[i]->cmo_draw_type == 3, c.expect[i]);
      if (!c.disallow && c.expect[i]) {
        EXPECT_EQ(deals[i]->cmo_deal_traverse_num[0], num_before + 1) << "visited in the one walk";
      }
    }
    EXPECT_EQ(env->cmoenv_traverse_num[0], num_before + (c.disallow ? 0 : 1));
    EXPECT_EQ(env->cmoenv_traverse_recursion_level, 0);
    EXPECT_EQ(env->cmoenv_run_traverse_recursion_ptr[0], nullptr);
    // The teardown frees P as the child deal it was made as.
    partition->dealref_cmop = p;
    partition->dealref_poolscf_cmop = nullptr;
  }
}

TEST(ScenarioToDeals, AnErrorInsideTheWalkGivesTheLevelBack) {
  Scen f;
  f.child(f.top, "A");
  f.cfa.cfa_loss_type = 5;  // no default vector: the deal-level check stops the walk
  EXPECT_NE(f.deal_level(f.top), 0);
  EXPECT_EQ(f.msg(),
            " ocmop->ocmo_cfassum.cfa_loss_vdefaults  vector should be allocated before ocmo_cashflows() or "
            "ocmo_set_pmt_to_pmt_mode()");
  EXPECT_EQ(f.env()->cmoenv_traverse_recursion_level, 0);
  EXPECT_EQ(f.env()->cmoenv_run_traverse_recursion_ptr[0], nullptr);
  // The next walk runs.
  f.with_losses();
  EXPECT_EQ(f.deal_level(f.top), 0) << f.msg();
}

TEST(ScenarioToDeals, DealLevelSavesTheInitialSettingsAndPointsAtTheBalloonExtensions) {
  Scen f;
  f.with_losses(5);
  f.cfa.cfa_speed_type = 12;
  f.cfa.cfa_loss_recov_lag = 6;
  f.cfa.cfa_delinq_type = 2;
  f.cfa.cfa_n_balloon_extensions = 2;
  double mon[8] = {};
  f.cfa.cfa_vdelinqmon_rates[1] = mon;
  f.top->cmo_has_vdelinqmon_rates = 1;
  ASSERT_EQ(f.deal_level(f.top), 0) << f.msg();
  EXPECT_EQ(f.top->cmo_save_deal_cfa_speed_type, 12);
  EXPECT_EQ(f.top->cmo_save_deal_cfa_loss_type, 5);
  EXPECT_EQ(f.top->cmo_save_deal_cfa_loss_recov_lag, 6);
  EXPECT_EQ(f.top->cmo_save_deal_cfa_delinq_type, 2);
  EXPECT_EQ(f.top->cmo_vballoon_extensions, &f.cfa.cfa_vballoon_extensions[0]);
  EXPECT_EQ(f.top->cmo_cur_balloon_extension, &f.cfa.cfa_vballoon_extensions[0]);
  EXPECT_EQ(f.top->cmo_n_balloon_extensions, 2);
  EXPECT_EQ(f.top->cmo_vdelinqmon_rates[1], mon);
  EXPECT_EQ(f.top->cmo_has_vdelinqmon_rates, 1);
  // A scenario without them clears the flag at the deal level.
  f.cfa.cfa_vdelinqmon_rates[1] = nullptr;
  ASSERT_EQ(f.deal_level(f.top), 0) << f.msg();
  EXPECT_EQ(f.top->cmo_has_vdelinqmon_rates, 0);
}

/* ---------------------------------------------------------------- */
/* What a pool may not ask for after the run was set up               */
/* ---------------------------------------------------------------- */

TEST(ScenarioToPools, InitialSettingsBoundAPoolOnceTheResultStoreExists) {
  struct Case {
    const char *name;
    int delayrec, intloss_delayrec, delinq_recov, recov_lag, resid_term;
    const char *msg;  // null: passes
  } cases[] = {
      {"within the settings", 3, 3, 3, 4, 3, nullptr},
      {"delayed recoveries", 6, 0, 0, 0, 0,
       "For deal DEAL1 number of months after liquidation over which delayed recoveries occur "
       "cfa_loss_n_delayrec_frac (6) exceeds initial setting for the deal (3) before calling ocmo_cashflows"},
      {"delayed interest-loss recoveries", 0, 5, 0, 0, 0,
       "For deal DEAL1 number of months after liquidation over which delayed recoveries occur "
       "cfa_intloss_n_delayrec_frac (5) exceeds initial setting for the deal (3) before calling ocmo_cashflows"},
      {"delinquency recoveries", 0, 0, 4, 0, 0,
       "For deal DEAL1 delinq payment recovery delay months cfa_n_delinq_recov_frac (4) exceeds initial setting "
       "before calling ocmo_cashflows (3)"},
      {"recovery lag", 0, 0, 0, 5, 0,
       "For deal DEAL1 number of recovery months after default cfa_loss_recov_lag (5) exceeds initial setting "
       "before calling ocmo_cashflows (4)"},
      {"residual delay", 0, 0, 0, 0, 7,
       "For deal DEAL1 residual delay payment term cfaresid_max_pmtdelay_term (7) exceeds initial setting before "
       "calling ocmo_cashflows (3)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Scen f;
    f.with_losses();
    f.cfa.cfa_loss_n_delayrec_frac = 3;
    f.cfa.cfa_loss_recov_lag = 4;
    ASSERT_EQ(f.deal_level(f.top), 0) << f.msg();
    ASSERT_EQ(f.top->cmo_max_delayrec_mos, 3);
    f.make_result_store();
    CFASSUM_RESID resid{};
    resid.cfaresid_max_pmtdelay_term = c.resid_term;
    f.cfa.cfa_residp = &resid;
    f.cfa.cfa_loss_n_delayrec_frac = c.delayrec;
    f.cfa.cfa_intloss_n_delayrec_frac = c.intloss_delayrec;
    f.cfa.cfa_n_delinq_recov_frac = c.delinq_recov;
    f.cfa.cfa_loss_recov_lag = c.recov_lag;
    const int code = f.pool_level(f.pool());
    if (c.msg) {
      EXPECT_NE(code, 0);
      EXPECT_EQ(f.msg(), c.msg);
    } else {
      EXPECT_EQ(code, 0) << f.msg();
    }
    EXPECT_EQ(f.top->cmo_max_delayrec_mos, 3) << "the setting stays";
  }
}

TEST(ScenarioToPools, BeforeTheResultStoreTheSettingGrows) {
  struct Case {
    const char *name;
    bool store;
    bool pool;
    int want;
  } cases[] = {
      {"no store, a pool", false, true, 9},
      {"a store, no pool", true, false, 9},
      {"deal without losses keeps it", false, true, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Scen f;
    f.with_losses();
    f.top->cmo_max_delayrec_mos = 2;
    if (c.want == 2)
      f.top->cmo_deal_with_losses = 0;
    if (c.store)
      f.make_result_store();
    CFASSUM_RESID resid{};
    resid.cfaresid_max_pmtdelay_term = 9;
    f.cfa.cfa_residp = &resid;
    f.cfa.cfa_intloss_n_delayrec_frac = 4;
    ASSERT_EQ(deal_trap(f.top,
                        [&] { cmoy_set_misc_scenario_pool_mb(f.top, c.pool ? f.pool() : nullptr, f.mb(), &f.cfa, 1); }),
              0)
        << f.msg();
    EXPECT_EQ(f.top->cmo_max_delayrec_mos, c.want);
  }
}

TEST(ScenarioToPools, TypesTheRunWasNotStartedWithAreRefused) {
  struct Case {
    const char *name;
    int loss_type;
    int speed_type;
    int delinq_type;
    int aggunion_ok;
    char parsing;
    bool vdeftypes;
    const char *msg;  // null: passes
  } cases[] = {
      {"loss type 23", 23, 0, 0, 0, 0, false,
       "ocmop->ocmo_cfassum.cfa_loss_type equal to OCMODEFAULT_VAGGMDR within user's prepay fcn.\nPlease, set "
       "ocmop->ocmo_cfassum.cfa_loss_type to OCMODEFAULT_VAGGMDR, OCMODEFAULT_VORIGAGGMDR or OCMODEFAULT_VFWDAGGMDR "
       "before calling ocmo_cashflows() or ocmo_set_pmt_to_pmt_mode()"},
      {"loss type 21", 21, 0, 0, 0, 0, false,
       "ocmop->ocmo_cfassum.cfa_loss_type equal to OCMODEFAULT_VORIGAGGMDR within user's prepay fcn.\nPlease, set "
       "ocmop->ocmo_cfassum.cfa_loss_type to OCMODEFAULT_VAGGMDR, OCMODEFAULT_VORIGAGGMDR or OCMODEFAULT_VFWDAGGMDR "
       "before calling ocmo_cashflows() or ocmo_set_pmt_to_pmt_mode()"},
      {"loss type 16 in a run started with it", 16, 0, 0, 2, 0, false, nullptr},
      {"loss type 16 while parsing", 16, 0, 0, 0, 1, false, nullptr},
      {"speed type 26", 5, 26, 0, 0, 0, false,
       "ocmop->ocmo_cfassum.cfa_speed_type equal to OCMOSPDT_VORIGAGGSMM within user's prepay fcn.\nPlease, set "
       "ocmop->ocmo_cfassum.cfa_speed_type to OCMOSPDT_VORIGAGGSMM before calling ocmo_cashflows() "},
      {"speed type 26 in a run started with it", 5, 26, 0, 1, 0, false, nullptr},
      {"aggregate delinquency", 5, 0, 1, 0, 0, false,
       "ocmop->ocmo_cfassum.cfa_delinq_type equal to OCMODELINQTYPE_AGG within user's prepay fcn.\nPlease, set "
       "ocmop->ocmo_cfassum.cfa_delinq_type to OCMODELINQTYPE_AGG before calling ocmo_cashflows() "},
      {"aggregate delinquency in a run started with it", 5, 0, 1, 4, 0, false, nullptr},
      {"mixed types without their vector", 92, 0, 0, 0, 0, false,
       "ocmop->ocmo_cfassum.cfa_loss_type equal to OCMODEFAULT_VMIX  within user's prepay fcn.\nPlease, set "
       "ocmop->ocmo_cfassum.cfa_loss_type = OCMODEFAULT_VMIX before calling ocmo_cashflows() "},
      {"mixed types with their vector", 92, 0, 0, 0, 0, true, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Scen f;
    f.with_losses(c.loss_type);
    int types[40] = {};
    if (c.vdeftypes)
      f.cfa.cfa_loss_vdeftypes = types;
    // The speed and delinquency types are read from the run's current scenario.
    f.ocmo()->ocmo_cfassum.cfa_speed_type = c.speed_type;
    f.ocmo()->ocmo_cfassum.cfa_delinq_type = c.delinq_type;
    f.top->cmo_aggunion_ok = c.aggunion_ok;
    f.top->cmo_running_cfs_when_parsing = c.parsing;
    const int code = f.pool_level(f.pool());
    if (c.msg) {
      EXPECT_NE(code, 0);
      EXPECT_EQ(f.msg(), c.msg);
    } else {
      EXPECT_EQ(code, 0) << f.msg();
    }
  }
}

TEST(ScenarioToPools, ALossTypeNeedsItsVectors) {
  struct Case {
    const char *name;
    bool pool_level;
    bool defaults, severity;
    int loss_type;
    const char *msg;
  } cases[] = {
      {"pool: no default vector", true, false, true, 5,
       "ocmop->ocmo_cfassum.cfa_loss_type not equal to OCMODEFAULT_NONE  within user's prepay fcn.\nPlease, set  "
       "ocmop->ocmo_cfassum.cfa_loss_type to a value not equal to OCMODEFAULT_NONE before calling ocmo_cashflows() "
       "or ocmo_set_pmt_to_pmt_mode()"},
      {"deal: no default vector", false, false, true, 5,
       " ocmop->ocmo_cfassum.cfa_loss_vdefaults  vector should be allocated before ocmo_cashflows() or "
       "ocmo_set_pmt_to_pmt_mode()"},
      {"deal: no severity vector", false, true, false, 5,
       " ocmop->ocmo_cfassum.cfa_loss_vseverity  vector should be allocated before ocmo_cashflows() or "
       "ocmo_set_pmt_to_pmt_mode()"},
      {"deal: mixed types without their vector", false, true, true, 92,
       " for ocmop->ocmo_cfassum.cfa_loss_type = OCMODEFAULT_VMIX  ocmop->ocmo_cfassum.cfa_loss_vdeftypes  vector "
       "should be allocated before ocmo_cashflows() or ocmo_set_pmt_to_pmt_mode()"},
      {"deal: no losses, no vectors", false, false, false, 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Scen f(false);
    f.with_losses(c.loss_type);
    if (!c.defaults)
      f.cfa.cfa_loss_vdefaults = nullptr;
    if (!c.severity)
      f.cfa.cfa_loss_vseverity = nullptr;
    const int code = c.pool_level ? f.pool_level(f.pool()) : f.deal_level(f.top);
    if (c.msg) {
      EXPECT_NE(code, 0);
      EXPECT_EQ(f.msg(), c.msg);
    } else {
      EXPECT_EQ(code, 0) << f.msg();
    }
  }
}

/* ---------------------------------------------------------------- */
/* What the pool record takes                                         */
/* ---------------------------------------------------------------- */

TEST(ScenarioToPools, SeverityAndPrepaymentMethodsFollowTheDealSettings) {
  struct Case {
    const char *name;
    char negrec, after_princ;
    int category;
    int severity_method, prepay_method;
  } cases[] = {
      {"plain", 0, 0, 0, 3, 2},
      {"excess loss as negative recovery", 1, 0, 0, 3 | 0x20, 2},
      {"interest loss after principal", 0, 1, 0, 3 | 0x400, 2},
      {"both", 1, 1, 0, 3 | 0x420, 2},
      {"a revolving pool", 0, 0, 12, 3, 105},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Scen f;
    f.with_losses();
    f.cfa.cfa_loss_severity_method = 3;
    f.cfa.cfa_prepay_method = 2;
    f.cfa.cfa_revprp_method = 5;
    f.cfa.cfa_loss_servicer_advance_p_frac = 0.25;
    f.cfa.cfa_loss_servicer_advance_i_frac = 1.0;
    f.top->cmo_settings_excess_loss_as_negrec = c.negrec;
    f.top->cmo_settings_losssev_gross_recov_intloss_after_princ = c.after_princ;
    ASSERT_EQ(f.deal_level(f.top), 0) << f.msg();
    ASSERT_EQ(f.pool_level(f.pool(c.category)), 0) << f.msg();
    EXPECT_EQ(f.mb()->mb_severity_method, c.severity_method);
    EXPECT_EQ(f.mb()->mb_prepay_method, c.prepay_method);
    EXPECT_EQ(f.mb()->mb_advance_p_hold, 0.75);
    EXPECT_EQ(f.mb()->mb_advance_i_hold, 0.0);
  }
}

TEST(ScenarioToPools, AnOwningRecordCopiesTheLossVectorsAnyOtherPointsAtThem) {
  struct Case {
    const char *name;
    bool owns;
    int n;
  } cases[] = {
      {"owning, a short vector", true, 10},
      {"owning, a vector longer than the horizon", true, 55},
      {"sharing", false, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Scen f(c.owns);
    f.with_losses(5, c.n);
    int types[40] = {};
    f.cfa.cfa_loss_vdeftypes = types;
    ASSERT_EQ(f.deal_level(f.top), 0) << f.msg();
    MB *m = f.mb();
    EXPECT_EQ(m->mb_vlosstypes, types) << "always shared";
    if (!c.owns) {
      EXPECT_EQ(m->mb_vlossrates, f.defaults);
      EXPECT_EQ(m->mb_vseverity_rates, f.severity);
      continue;
    }
    ASSERT_NE(m->mb_vlossrates, f.defaults);
    const int copied = std::min(c.n + 1, f.top->cmo_max_cf_vectsize + 21);
    for (int i = 0; i < copied; i++) {
      EXPECT_EQ(m->mb_vlossrates[i], f.defaults[i]) << i;
      EXPECT_EQ(m->mb_vseverity_rates[i], f.severity[i]) << i;
    }
    // Beyond the horizon nothing is copied.
    if (copied < c.n + 1) {
      EXPECT_EQ(m->mb_vlossrates[copied], 0.0);
    }
    // A later pool-level scenario writes into the same vector.
    double *own = m->mb_vlossrates;
    CFASSUM other = f.cfa;
    double more[60];
    for (double &v : more)
      v = 9;
    other.cfa_loss_vdefaults = more;
    ASSERT_EQ(f.pool_level(f.pool(), &other), 0) << f.msg();
    EXPECT_EQ(m->mb_vlossrates, own);
    EXPECT_EQ(m->mb_vlossrates[copied - 1], 9.0);
    // Without a vector the record's own goes.
    other.cfa_loss_vseverity = nullptr;
    ASSERT_EQ(f.pool_level(f.pool(), &other), 0) << f.msg();
    EXPECT_EQ(m->mb_vseverity_rates, nullptr);
  }
}

TEST(ScenarioToPools, TheInterfaceRecordsOwnScenarioLeavesTheVectorsOfTheDealLevel) {
  Scen f(false);
  CFASSUM &own = f.ocmo()->ocmo_cfassum;
  f.with_losses();
  ASSERT_EQ(f.deal_level(f.top), 0) << f.msg();
  own = f.cfa;
  double other[40] = {};
  own.cfa_loss_vdefaults = other;
  own.cfa_loss_recov_lag = 2;
  ASSERT_EQ(f.pool_level(f.pool(), &own), 0) << f.msg();
  EXPECT_EQ(f.mb()->mb_vlossrates, f.defaults) << "the pool step skips the vectors";
  EXPECT_EQ(f.mb()->mb_recov_lag, 2) << "but not the simple fields";
  own = CFASSUM{};
}

// Work vectors hold count + 1 cells; AddressSanitizer sees a write past them.
void touch_last(const double *v, int n) {
  ASSERT_NE(v, nullptr);
  const_cast<double *>(v)[n] = 1.0;
}

TEST(ScenarioToPools, WorkVectorsFollowTheCounts) {
  Scen f;
  f.with_losses();
  f.cfa.cfa_loss_n_delayrec_frac = 4;
  f.cfa.cfa_intloss_n_delayrec_frac = 2;
  f.cfa.cfa_n_delinq_recov_frac = 3;
  CFASSUM_RESID resid{};
  resid.cfaresid_max_pmtdelay_term = 5;
  f.cfa.cfa_residp = &resid;
  ASSERT_EQ(f.deal_level(f.top), 0) << f.msg();
  MB *m = f.mb();
  MBWORK *w = m->mb_workp;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(m->mb_n_delayrec_frac, 4);
  EXPECT_EQ(w->w_n_delayrec_frac, 4);
  EXPECT_EQ(w->w_n_intloss_delayrec_frac, 2);
  EXPECT_EQ(w->w_n_delinq_recov_frac, 3);
  EXPECT_EQ(w->w_n_delrec_residpmt, 5);
  touch_last(w->w_vdelayrec_amt, 4);
  touch_last(w->w_vintloss_delayrec_amt, 2);
  for (const double *v : {w->w_vdelrec_prnpmt, w->w_vdelrec_intpmt, w->w_vdelrec_servfee, w->w_vdelrec_prnlost})
    touch_last(v, 3);
  touch_last(w->w_vdelrec_residpmt, 5);
  touch_last(w->w_vdelrec_hc_residpmt, 5);

  // The same counts again take no new vectors.
  const double *delay = w->w_vdelayrec_amt, *prn = w->w_vdelrec_prnpmt, *res = w->w_vdelrec_residpmt;
  ASSERT_EQ(f.pool_level(f.pool()), 0) << f.msg();
  EXPECT_EQ(w->w_vdelayrec_amt, delay);
  EXPECT_EQ(w->w_vdelrec_prnpmt, prn);
  EXPECT_EQ(w->w_vdelrec_residpmt, res);

  // New counts remake them at the new size.
  f.cfa.cfa_loss_n_delayrec_frac = 9;
  f.cfa.cfa_n_delinq_recov_frac = 7;
  resid.cfaresid_max_pmtdelay_term = 8;
  ASSERT_EQ(f.pool_level(f.pool()), 0) << f.msg();
  EXPECT_EQ(w->w_n_delayrec_frac, 9);
  EXPECT_EQ(w->w_n_delinq_recov_frac, 7);
  EXPECT_EQ(w->w_n_delrec_residpmt, 8);
  touch_last(w->w_vdelayrec_amt, 9);
  touch_last(w->w_vdelrec_prnlost, 7);
  touch_last(w->w_vdelrec_hc_residpmt, 8);

  // A pool-level scenario without losses keeps the loss counts ...
  CFASSUM none = f.cfa;
  none.cfa_loss_type = 0;
  none.cfa_residp = nullptr;
  ASSERT_EQ(f.pool_level(f.pool(), &none), 0) << f.msg();
  EXPECT_EQ(m->mb_n_delayrec_frac, 9);
  EXPECT_EQ(m->mb_nlossrates, 10);
  EXPECT_NE(w->w_vdelayrec_amt, nullptr);
  EXPECT_EQ(w->w_vdelrec_residpmt, nullptr) << "no residual part, no residual vectors";
  EXPECT_EQ(w->w_n_delrec_residpmt, 0);
  // ... a deal-level one clears them and frees the delayed-recovery vectors.
  ASSERT_EQ(f.deal_level(f.top, &none), 0) << f.msg();
  EXPECT_EQ(m->mb_n_delayrec_frac, 0);
  EXPECT_EQ(m->mb_n_intloss_delayrec_frac, 0);
  EXPECT_EQ(m->mb_nlossrates, 0);
  EXPECT_EQ(w->w_vdelayrec_amt, nullptr);
  EXPECT_EQ(w->w_vintloss_delayrec_amt, nullptr);
}

// A count beyond the record's 16 bits stops at its largest value instead of
// wrapping into a negative one, and the work vector holds what the count says.
TEST(ScenarioToPools, CountsTooLargeForTheRecordSaturate) {
  struct Case {
    const char *name;
    int count;
    int16_t stored;
  } cases[] = {
      {"the largest that fits", 32767, 32767},
      {"one more", 32768, 32767},
      {"far beyond", 100000, 32767},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Scen f;
    f.with_losses();
    f.cfa.cfa_loss_n_delayrec_frac = c.count;
    f.cfa.cfa_n_delinq_recov_frac = c.count;
    f.cfa.cfa_loss_recov_lag = c.count;
    ASSERT_EQ(f.deal_level(f.top), 0) << f.msg();
    MB *m = f.mb();
    EXPECT_EQ(m->mb_n_delayrec_frac, c.stored);
    EXPECT_EQ(m->mb_recov_lag, c.stored);
    EXPECT_EQ(m->mb_workp->w_n_delayrec_frac, c.stored);
    EXPECT_EQ(m->mb_workp->w_n_delinq_recov_frac, c.stored);
    touch_last(m->mb_workp->w_vdelayrec_amt, c.stored);
    touch_last(m->mb_workp->w_vdelrec_prnpmt, c.stored);
    // The same scenario again takes no new vector.
    const double *v = m->mb_workp->w_vdelayrec_amt;
    ASSERT_EQ(f.deal_level(f.top), 0) << f.msg();
    EXPECT_EQ(m->mb_workp->w_vdelayrec_amt, v);
  }
}

TEST(ScenarioToPools, PartialLiquidationsCountTheRecoveryLag) {
  for (bool vect : {false, true}) {
    SCOPED_TRACE(vect);
    Scen f;
    f.with_losses();
    f.cfa.cfa_loss_recov_lag = 6;
    double partliq[8] = {};
    f.cfa.cfa_loss_vpartliq_frac = vect ? partliq : nullptr;
    ASSERT_EQ(f.deal_level(f.top), 0) << f.msg();
    EXPECT_EQ(f.mb()->mb_n_partliq_frac, vect ? 6 : 0);
    EXPECT_EQ(f.mb()->mb_vpartliq_frac, vect ? partliq : nullptr);
  }
}

// The per-pool entry applies the deal's current scenario: the interface
// record's own when nothing else is in force.
TEST(ScenarioToPools, TheLoanEntryAppliesWhatTheDealMayCarry) {
  struct Case {
    const char *name;
    char penalties, losses;
    int include, recov_lag;
  } cases[] = {
      {"both", 1, 1, 8, 4},
      {"penalties only", 1, 0, 8, 0},
      {"losses only", 0, 1, 0, 4},
      {"neither", 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Scen f;
    CFASSUM &own = f.ocmo()->ocmo_cfassum;
    own.cfa_include_prepaypenalty = 8;
    own.cfa_loss_recov_lag = 4;
    f.top->cmo_deal_may_have_prepaypenalty = c.penalties;
    f.top->cmo_deal_with_losses = c.losses;
    f.mb()->mb_recov_lag = 0;
    ASSERT_EQ(deal_trap(f.top, [&] { cm_set_loan_misc_scenario_info_for_poolcf(f.top, f.pool(), f.mb()); }), 0)
        << f.msg();
    EXPECT_EQ(f.top->cmo_current_include_prepaypenalty, c.include);
    EXPECT_EQ(f.mb()->mb_recov_lag, c.recov_lag);
    own = CFASSUM{};
  }
}

TEST(RateModification, ItsDefaultAppliesToEveryKind) {
  Scen f;
  double rates[2] = {1, 2};
  CFASSUM_RATEMOD r{3, 4, 5, 1, rates};
  EXPECT_EQ(cm_init_cfassum_ratemodp(f.top, &r), &r);
  EXPECT_EQ(r.cfaratemod_applyto, 255);
  EXPECT_EQ(r.cfaratemod_method, 4);
  EXPECT_EQ(r.cfaratemod_ratebasis, 5);
  EXPECT_EQ(r.cfaratemod_nrate, 1);
  EXPECT_EQ(r.cfaratemod_vrate, rates);
}

/* ---------------------------------------------------------------- */
/* The first optional redemption                                      */
/* ---------------------------------------------------------------- */

TEST(OptionalRedemption, TheFirstOneAsTheInterfaceRecordShowsIt) {
  char formula[] = "x";
  struct Case {
    const char *name;
    bool present;
    double deal_frac, coll_frac;
    bool expr, second;
    int have;
    double frac;
    int exprs;
  } cases[] = {
      {"none", false, 0, 0, false, false, 0, -1, -1},
      {"a deal fraction", true, 0.1, 0.2, false, false, 1, 0.1, 0},
      {"no deal fraction: the collateral's", true, 0, 0.2, false, false, 1, 0.2, 0},
      {"a formula", true, 0.1, 0, true, false, 1, 0.1, 1},
      {"a second redemption", true, 0.1, 0, false, true, 1, 0.1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Scen f;
    CMOPTREDEEM *first = nullptr, *second = nullptr;
    if (c.present) {
      first = mk<CMOPTREDEEM>(f.top);
      first->cmoptr_optredeem.optr_when.optrw_deal_frac = c.deal_frac;
      first->cmoptr_optredeem.optr_when.optrw_coll_frac = c.coll_frac;
      first->cmoptr_optredeem.optr_when.optrw_date = 20300125;
      first->cmoptr_optredeem.optr_when.optrw_expr_toptkn = c.expr ? formula : nullptr;
      if (c.second) {
        second = mk<CMOPTREDEEM>(f.top);
        first->cmoptr_optredeem.optr_next = &second->cmoptr_optredeem;
      }
    }
    f.top->cmo_cmoptredeems = first;
    OPTREDEEM dummy{};
    OPTREDEEM *got = &dummy;  // must be overwritten
    int have = -1, exprs = -1, and_date = -1, and_expr = -1;
    double frac = -1;
    long date = -1;
    cmoy_optredeem_params(f.top, &got, &have, &frac, &date, &exprs, &and_date, &and_expr);
    EXPECT_EQ(got, first ? &first->cmoptr_optredeem : nullptr);
    EXPECT_EQ(have, c.have);
    EXPECT_EQ(frac, c.frac);
    EXPECT_EQ(exprs, c.exprs);
    EXPECT_EQ(date, c.present ? 20300125 : -1);
    EXPECT_EQ(and_date, c.present ? 0 : -1);
    EXPECT_EQ(and_expr, c.present ? 0 : -1);
    f.top->cmo_cmoptredeems = nullptr;
    for (CMOPTREDEEM *r : {first, second})
      if (r) {
        r->cmoptr_optredeem.optr_when.optrw_expr_toptkn = nullptr;
        orvelsys_free(r, 0, &f.top->cmo_orvelsys, nullptr);
      }
  }
}

}  // namespace

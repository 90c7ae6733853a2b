// Set-up of a top deal from the options record.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "deal_fixture.h"

namespace {

TEST(DealSetup, HistoryAndSettlementRules) {
  struct Case {
    int use_hist, mode;
    long settle;
    int want_hist, want_idx_hist;
    char want_explicit;
    long want_settle, want_ignore_asof;
    char want_at_pricing;
  } cases[] = {
      {1000, 1, 20240115, 0, 0, 0, 20240115, 20240115, 0},
      {-999, 1, 20240115, 999, 999, 1, 20240115, 0, 0},
      {-5, 1, 20240115, 0, 999, 1, 20240115, 0, 0},
      {1001, 1, 20240115, 1001, 999, 0, 20240115, 0, 0},
      {3, 0, 20240115, 0, 0, 0, 0, 0, 1},
      {3, 5, 20240115, 0, 0, 0, 0, 0, 1},
      {3, 2, 20240301, 3, 3, 0, 20240301, 0, 0},
  };
  for (const Case &c : cases) {
    TopDeal d;
    d.misc.ocmomisc_use_hist = c.use_hist;
    ASSERT_EQ(d.setup("cdi cdu", "D", c.mode, c.settle), 0) << d.msg();
    CMO *m = d.cmop;
    EXPECT_EQ(m->cmo_use_hist, c.want_hist) << c.use_hist << " mode " << c.mode;
    EXPECT_EQ(m->cmo_use_idx_hist, c.want_idx_hist) << c.use_hist;
    EXPECT_EQ(m->cmo_use_idx_hist_explicit, c.want_explicit) << c.use_hist;
    EXPECT_EQ(m->cmo_bond_settle_date, c.want_settle) << c.use_hist;
    EXPECT_EQ(m->cmo_ignore_cdu_asofdate, c.want_ignore_asof) << c.use_hist;
    EXPECT_EQ(m->cmo_matriarch_at_pricing, c.want_at_pricing) << c.use_hist;
  }
}

TEST(DealSetup, HistoricalCollateralForcesIndexHistory) {
  for (int closing : {0, 1, 2, 3}) {
    TopDeal d;
    d.misc.ocmomisc_closing_sched_case = closing;
    ASSERT_EQ(d.setup(), 0);
    const bool hist = closing == 1 || closing == 2;
    EXPECT_EQ(d.cmop->cmo_with_historical_collat, hist ? 1 : 0);
    EXPECT_EQ(d.cmop->cmo_use_idx_hist, hist ? 999 : 0);
    EXPECT_EQ(d.cmop->cmo_orvel_app_spec, closing);
  }
}

TEST(DealSetup, FixedDefaultsAndHorizonOptions) {
  struct Case {
    int option, want_override, want_add;
  } cases[] = {{-9988, -9988, 0}, {-12, 0, 12}, {0, 0, 0}, {600, 600, 0}};
  for (const Case &c : cases) {
    TopDeal d;
    d.misc.ocmomisc_override_max_cf_vectsize = c.option;
    ASSERT_EQ(d.setup(), 0);
    CMO *m = d.cmop;
    EXPECT_EQ(m->cmo_override_max_cf_vectsize, c.want_override) << c.option;
    EXPECT_EQ(m->cmo_add_to_max_cf_vectsize, c.want_add) << c.option;
    EXPECT_EQ(m->cmo_max_cf_vectsize, 27);
    EXPECT_EQ(m->cmo_at_init_max_cf_vectsize, 1);
    EXPECT_EQ(m->cmo_stats_prev_run_trno, -1002);
    EXPECT_EQ(m->cmo_stats_prev_run_scenario, -1);
    EXPECT_EQ(m->cmo_stats_prev_disc_margin_index_lag, -999);
    EXPECT_EQ(m->cmo_grandma_cdu_date, ocmo_YyyyMmDd_addmo(ocmo_YyyyMmDd_today(), -12, 0));
    EXPECT_EQ(m->cmo_nratios, 1);
    EXPECT_EQ(m->cmo_ratios_frac[0], 0.0);
  }
}

TEST(DealSetup, ChildCashFlowAccess) {
  struct Case {
    int option;
    int want;  // -1: refused
  } cases[] = {{130, 2}, {129, -1}, {1, 3}, {0, 1}, {2, 2}, {7, 1}};
  for (const Case &c : cases) {
    TopDeal d;
    d.misc.ocmomisc_alteruse.altu_allow_child_cf_access = c.option;
    const int code = d.setup();
    if (c.want < 0) {
      EXPECT_EQ(code, CMO_JUMP_RUNTIME) << c.option;
      EXPECT_EQ(
          d.msg().rfind(" ALTU_ALLOW_CHILD_SCEN_CF modifier could apply only to ALTU_ALLOW_CHILD_DEAL_DATA_FROM", 0),
          0u)
          << d.msg();
      continue;
    }
    ASSERT_EQ(code, 0) << c.option;
    EXPECT_EQ(d.cmop->cmo_allow_cf_access, c.want) << c.option;
    EXPECT_EQ(d.cmop->cmo_allow_scen_cf_access, 1);
  }
}

TEST(DealSetup, DirectoriesAndOverrideUpdatePaths) {
  struct Case {
    const char *prefix, *base_cdi, *base_cdu;
    std::vector<const char *> overrides;
    const char *want_cdi, *want_cdu;
    std::vector<std::string> want_paths;
    const char *want_error;
  } cases[] = {
      {"cdi_dir  cdu_dir/",
       nullptr,
       nullptr,
       {"R/sub", "A:/abs/x", "X/ignored", "R/"},
       "cdi_dir",
       "cdu_dir/",
       {"cdu_dir", "cdu_dir/sub", "/abs/x", "", "cdu_dir"},
       nullptr},
      {"one_dir", nullptr, nullptr, {}, "one_dir", "one_dir", {}, nullptr},
      {"", nullptr, nullptr, {"R sub"}, "", "", {"????", "?\?\?\?/sub"}, nullptr},
      {"a b", "base_cdi", "base_cdu", {}, "base_cdi", "base_cdu", {}, nullptr},
      {"a b",
       "base_cdi",
       nullptr,
       {},
       nullptr,
       nullptr,
       {},
       " setting OCMOMISC field altu_base_cdu_path required when altu_base_cdi_path is used"},
      {"a b",
       nullptr,
       "base_cdu",
       {},
       nullptr,
       nullptr,
       {},
       " setting OCMOMISC field altu_base_cdi_path required when altu_base_cdu_path is used"},
  };
  for (const Case &c : cases) {
    TopDeal d;
    std::vector<char *> ov;
    for (const char *o : c.overrides)
      ov.push_back((char *)o);
    ov.push_back(nullptr);
    OCMOMISC_ALTERUSE &alt = d.misc.ocmomisc_alteruse;
    alt.altu_override_cdu_paths = c.overrides.empty() ? nullptr : ov.data();
    alt.altu_base_cdi_path = (char *)c.base_cdi;
    alt.altu_base_cdu_path = (char *)c.base_cdu;
    const int code = d.setup(c.prefix);
    if (c.want_error) {
      EXPECT_EQ(code, CMO_JUMP_RUNTIME);
      EXPECT_EQ(d.msg().rfind(c.want_error, 0), 0u) << d.msg();
      continue;
    }
    ASSERT_EQ(code, 0) << d.msg();
    EXPECT_STREQ(d.cmop->cmo_prefix_cdiname, c.want_cdi) << c.prefix;
    EXPECT_STREQ(d.cmop->cmo_prefix_cduname, c.want_cdu) << c.prefix;
    if (c.want_paths.empty()) {
      EXPECT_EQ(d.cmop->cmo_override_full_cdu_paths, nullptr);
      EXPECT_EQ(d.cmop->cmo_override_paths_handle, nullptr);
      continue;
    }
    char **v = d.cmop->cmo_override_full_cdu_paths;
    ASSERT_NE(v, nullptr);
    ASSERT_NE(d.cmop->cmo_override_paths_handle, nullptr);
    // The alternate-path table may upper-case the prime path it holds.
    EXPECT_STRCASEEQ(v[0], c.want_paths[0].c_str());
    for (size_t i = 1; i < c.want_paths.size(); i++)
      EXPECT_STREQ(v[i], c.want_paths[i].c_str()) << i;
    EXPECT_EQ(v[c.want_paths.size()], nullptr);
  }
}

TEST(DealSetup, DefaultTreasuryCurveNodes) {
  struct Case {
    int nodes;
    int accept_extended;
    std::vector<double> want_terms;
    bool refused;
  } cases[] = {
      {0, 0, {0.25, 0.5, 2, 5, 10, 30}, false},
      {1, 0, {0.25, 0.5, 2, 3, 5, 10, 30}, false},
      {6, 0, {0.25, 0.5, 1, 2, 5, 7, 10, 30}, false},
      {15, 1, {0.25, 0.5, 1, 2, 3, 5, 7, 10, 20, 30}, false},
      {8, 0, {}, true},
  };
  for (const Case &c : cases) {
    TopDeal d;
    d.misc.ocmomisc_alteruse.altu_yldcrv_nodes = c.nodes;
    d.misc.ocmomisc_accept_extended_index_list = c.accept_extended;
    const int code = d.setup();
    if (c.refused) {
      EXPECT_EQ(code, CMO_JUMP_RUNTIME);
      EXPECT_EQ(d.msg().rfind("Setting ALTU_YLDCRV_ALSO20YR requires ocmomisc_accept_extended_index_list = TRUE", 0),
                0u)
          << d.msg();
      continue;
    }
    ASSERT_EQ(code, 0) << d.msg();
    RATE_CURVE *crv = d.cmop->cmo_rate_curvep;
    ASSERT_NE(crv, nullptr);
    CMOENV *env = d.cmop->cmo_cmoenvp;
    EXPECT_EQ(env->cmoenv_v_rate_curves[0], crv) << "the default curve is the environment's first";
    EXPECT_EQ(crv->ratecrv_name, nullptr);
    ASSERT_EQ(crv->ratecrv_n_nodes, (int)c.want_terms.size()) << c.nodes;
    for (int i = 0; i < crv->ratecrv_n_nodes; i++) {
      EXPECT_EQ(crv->ratecrv_v_nodes_vals[i], c.want_terms[i]) << c.nodes << " node " << i;
      const int ref = crv->ratecrv_v_nodes_refs[i];
      ASSERT_GE(ref, 0);
      ASSERT_LE(ref, env->cmoenv_max_n_index_name);
      const char *name = env->cmoenv_vindex_names[ref];
      if (c.want_terms[i] == 20) {
        EXPECT_STREQ(name, "CMT_20YR");
        EXPECT_STREQ(env->cmoenv_vindex_datas[ref]->indexidl_fullname, "20 Year US Treasury Rate");
        ASSERT_LE(ref, d.cmop->cmo_max_n_index_info) << "the deal has index information for it";
        EXPECT_STREQ(d.cmop->cmo_vindex_info[ref]->cmi_name, "CMT_20YR");
      } else {
        EXPECT_EQ(std::string(name).rfind("CMT_", 0), 0u) << name;
      }
    }
  }
}

TEST(DealSetup, OptionCopiesBelongToTheDeal) {
  TopDeal d;
  char dirpath[] = "ppm/dir";
  double uservals[] = {1.5, 2.5};
  char merge[] = "MERGE TEXT";
  d.misc.ocmomisc_alteruse.altu_ppmdl_dirpath = dirpath;
  d.misc.ocmomisc_alteruse.altu_max_n_addl_items[1] = 3;
  d.misc.ocmomisc_alteruse.altu_max_n_addl_items[2] = -4;
  d.misc.ocmomisc_alteruse.altu_pars_topdeal_only = -2;
  d.misc.ocmomisc_alteruse.altu_single_tranche_only = (char *)"A1";
  d.misc.ocmomisc_altercollat.altc_include_prepaypenalty = 264;
  d.misc.ocmomisc_alteropt.alto_dont_optimize_rules = 1;
  d.misc.ocmomisc_nuservals = 2;
  d.misc.ocmomisc_uservals = uservals;
  d.misc.ocmomisc_merge_into_cdi = merge;
  d.misc.ocmomisc_make_collat_tranche = 7;
  d.misc.ocmomisc_error_checking_level = 0x1FE;  // the low byte, as a signed value: -2
  set_misc_setup_mode(d.misc, 0);
  ASSERT_EQ(d.setup(), 0) << d.msg();
  CMO *m = d.cmop;
  ASSERT_NE(m->cmo_alterusep, &d.misc.ocmomisc_alteruse);
  EXPECT_STREQ(m->cmo_alterusep->altu_ppmdl_dirpath, "ppm/dir");
  EXPECT_NE(m->cmo_alterusep->altu_ppmdl_dirpath, dirpath);
  dirpath[0] = 'X';
  EXPECT_STREQ(m->cmo_alterusep->altu_ppmdl_dirpath, "ppm/dir") << "later changes to the options do not reach the deal";
  EXPECT_EQ(m->cmo_max_n_addl_trs, 3);
  EXPECT_EQ(m->cmo_pars_topdeal_only, 2);
  EXPECT_EQ(m->cmo_pars_skip_collat, 2);
  EXPECT_STREQ(m->cmo_single_tranche_only, "A1");
  EXPECT_EQ(m->cmo_current_include_prepaypenalty, 264);
  EXPECT_EQ(m->cmo_dont_optimize_rules, 1);
  EXPECT_EQ(m->cmo_uservals, uservals);
  ASSERT_NE(m->cmo_v_merge_into_cdi[0], nullptr);
  EXPECT_EQ(m->cmo_v_merge_into_cdi[0]->cmomerge_string, merge);
  EXPECT_EQ(m->cmo_v_merge_into_cdi[0]->cmomerge_status, 1);
  EXPECT_EQ(m->cmo_dskio_make_all_collat_tranches, 1);
  EXPECT_EQ(m->cmo_cmoerrp->cmoerr_error_checking_level, -2);
  EXPECT_EQ(m->cmo_alteroptp->alto_explode_contribution_min, 500)
      << "defaults of a record not set up by the initialiser";
  EXPECT_EQ(m->cmo_alterusep->altu_limit_hist_lookback, 999);
  EXPECT_EQ(d.misc.ocmomisc_alteruse.altu_limit_hist_lookback, 0) << "the caller's record is not changed";
  EXPECT_EQ(m->cmo_vindex_info[21]->cmi_need_idx, 1);
  EXPECT_EQ(m->cmo_vindex_info[22]->cmi_need_idx, 0);
  EXPECT_EQ(m->cmo_vindex_info[0]->cmi_init_index, -1007.0);
}

TEST(DealSetup, ClusterGridsComeFromOneSideOnly) {
  double rates[] = {5.0, 6.0};
  int terms[] = {120, 240, 360};
  struct Case {
    int misc_rates, misc_terms, deal_rates, deal_terms;
    const char *error;
  } cases[] = {{0, 0, 2, 3, nullptr},
               {2, 0, 2, 0, "Can't set ngrossrates in both ocmomisc and ocmo_deal"},
               {0, 3, 0, 3, "Can't set nremterm in both ocmomisc and ocmo_deal"}};
  for (const Case &c : cases) {
    TopDeal d;
    d.misc.ocmomisc_cluster.cluster_ngrossrates = c.misc_rates;
    d.misc.ocmomisc_cluster.cluster_nremterms = c.misc_terms;
    d.cmop = cmo_allocate_cmop();
    d.ocmo.ocmo_cmop = d.cmop;
    d.cmop->cmo_where_is_matriarch = d.cmop;
    char dir[] = "a b", name[] = "D";
    const int code = deal_trap(d.cmop, [&] {
      cm_setup_cmop(&d.ocmo, &d.misc, c.deal_rates, c.deal_terms, rates, terms, dir, name, 1, 20240101);
    });
    if (c.error) {
      EXPECT_EQ(code, CMO_JUMP_RUNTIME);
      EXPECT_EQ(d.msg().rfind(c.error, 0), 0u) << d.msg();
      continue;
    }
    ASSERT_EQ(code, 0);
    EXPECT_EQ(d.cmop->cmo_clusterp->cluster_ngrossrates, 2);
    EXPECT_EQ(d.cmop->cmo_clusterp->cluster_vgrossrates, rates);
    EXPECT_EQ(d.cmop->cmo_clusterp->cluster_nremterms, 3);
    EXPECT_EQ(d.cmop->cmo_clusterp->cluster_vremterms, terms);
  }
}

TEST(DealSetup, ThreadControlOnlyWithoutARecording) {
  struct Case {
    int threads;
    const char *isr;
    bool want_ctrl;
  } cases[] = {{0, nullptr, false}, {4, nullptr, true}, {4, "rec.isr", false}};
  for (const Case &c : cases) {
    TopDeal d;
    d.misc.ocmomisc_alteruse.altu_v_max_threads[2] = c.threads;
    d.misc.ocmomisc_isr_fn = (char *)c.isr;
    ASSERT_EQ(d.setup(), 0) << d.msg();
    EXPECT_EQ(d.cmop->cmo_thread_ctrlp != nullptr, c.want_ctrl) << c.threads << (c.isr ? c.isr : "");
  }
}

TEST(DealSetup, InstructFileIsOpenedAndRefusedWhenItCannotBe) {
  const std::string good = testing::TempDir() + "instruct_out.txt";
  struct Case {
    std::string fn;
    bool ok;
  } cases[] = {{good, true}, {testing::TempDir() + "no_such_dir/x/instruct.txt", false}};
  for (const Case &c : cases) {
    TopDeal d;
    d.misc.ocmomisc_instruct_out_fn = (char *)c.fn.c_str();
    const int code = d.setup();
    if (!c.ok) {
      EXPECT_EQ(code, CMO_JUMP_RUNTIME);
      EXPECT_NE(d.msg().find("Unable to open file"), std::string::npos) << d.msg();
      continue;
    }
    ASSERT_EQ(code, 0) << d.msg();
    EXPECT_NE(d.cmop->cmo_instruct_out_fp, nullptr);
  }
  remove(good.c_str());
}

}  // namespace

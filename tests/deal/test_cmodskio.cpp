// Sizing of a scenario run, the range formats of collateral series, the
// tranche-count check of a store set-up, and what a scenario restore brings
// back besides its stored results.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "result_store_fixture.h"

namespace {

using dealtest::mk;

/* ---- period count ---- */

struct CountCase {
  const char *what;
  void (*arrange)(CMO *c, CFASSUM *cfa);
  int n;
  int v;
};

// Start period 5, 360 coupons, pool life 300: 364 periods plus one of room.
void base(CMO *c) {
  c->cmo_startper = 5;
  c->cmo_ncoups = 360;
  c->cmo_max_pools_lifeterm = 300;
  c->cmo_lastper = 360;
}

TEST(RunSizing, PeriodCountByDealFeature) {
  const CountCase cases[] = {
      {"plain", [](CMO *, CFASSUM *) {}, 365, 361},
      {"suspended forecasts", [](CMO *c, CFASSUM *) { c->cmo_collat_cf_suspend_forecast = 1; }, 389, 385},
      {"losses, top deal without callbacks",
       [](CMO *c, CFASSUM *) {
         c->cmo_deal_with_losses = 1;
         c->cmo_max_delayrec_mos = 12;
       },
       377, 373},
      {"losses of a child, recovery lag from a matured-loss rule",
       [](CMO *c, CFASSUM *cfa) {
         c->cmo_child_deal_with_losses = 1;
         c->cmo_max_delayrec_mos = 40;
         c->cmo_save_deal_cfa_loss_recov_lag = 6;
         cfa->cfa_loss_matur_special = 3;
       },
       411, 407},
      {"balloons with extensions",
       [](CMO *c, CFASSUM *) {
         c->cmo_max_pools_balloonterm = 400;
         c->cmo_max_pools_balloon_remterm = 100;
         c->cmo_balloonext_nmonths_max = 10;
       },
       411, 407},
      {"balloon remaining term beyond the balloon term",
       [](CMO *c, CFASSUM *) {
         c->cmo_max_pools_balloonterm = 100;
         c->cmo_max_pools_balloon_remterm = 420;
       },
       425, 421},
      {"student loans, negative term",
       [](CMO *c, CFASSUM *cfa) {
         c->cmo_coll_has_student_loans = 1;
         cfa->cfa_stlp->cfastl_tsf_max_remterm = -1;
       },
       497, 493},
      {"student loans of a child, no term and no series",
       [](CMO *c, CFASSUM *) { c->cmo_child_coll_has_student_loans = 1; }, 365, 361},
      {"student loans, no term but a series",
       [](CMO *c, CFASSUM *cfa) {
         c->cmo_coll_has_student_loans = 1;
         cfa->cfa_stlp->cfastl_tsfp[1] = (CFASSUM_STL_TSF *)cfa;  // only tested for presence
       },
       497, 493},
      {"room for pay rules, blocks, pool frequencies, bond value and shifts",
       [](CMO *c, CFASSUM *) {
         c->cmo_max_payrulemos = 3;
         c->cmo_deal_has_non_monthly_blk = 1;
         c->cmo_max_pools_freqmos = 6;
         c->cmo_have_bv_method = 1;
         c->cmo_deal_with_pool_to_coll_shift = 1;
       },
       400, 396},
      {"monthly pay rules and pools add no room",
       [](CMO *c, CFASSUM *) {
         c->cmo_max_payrulemos = 1;
         c->cmo_max_pools_freqmos = 1;
       },
       365, 361},
      {"bought collateral outlives the pools",
       [](CMO *c, CFASSUM *) {
         c->cmo_max_pools_remterm = 100;
         c->cmo_buy_collat_max_remterm = 400;
         c->cmo_buy_collat_or_reinv_end_collatper = 20;
       },
       425, 421},
      {"reinvestment keeps the old static size",
       [](CMO *c, CFASSUM *) {
         c->cmo_max_pools_remterm = 500;
         c->cmo_buy_collat_or_reinv_end_collatper = 20;
         c->cmo_old_static_max_cf_vectsize = 700;
       },
       700, 696},
      {"reinvestment with the size checks off",
       [](CMO *c, CFASSUM *) {
         c->cmo_max_pools_remterm = 500;
         c->cmo_buy_collat_or_reinv_end_collatper = 20;
         c->cmo_old_static_max_cf_vectsize = 700;
         c->cmo_override_max_cf_vectsize = -9988;
       },
       365, 361},
      {"forced collateral cash flows follow the vectors",
       [](CMO *c, CFASSUM *) {
         c->cmo_coll_cashflows_forced = 1;
         c->cmo_max_cf_vectsize = 500;
         c->cmo_nmonth_known_cf = 3;
       },
       501, 500},
  };
  for (const CountCase &k : cases) {
    dealtest::Deal d;
    CFASSUM_STL stl{};
    CFASSUM *cfa = &d.top.ocmo.ocmo_cfassum;
    cfa->cfa_stlp = &stl;
    base(d.c);
    k.arrange(d.c, cfa);
    int v = 0;
    EXPECT_EQ(cm_calc_cmoio_ncoups(d.c, &v), k.n) << k.what;
    EXPECT_EQ(v, k.v) << k.what;
    cfa->cfa_stlp = nullptr;
  }
}

TEST(RunSizing, RecoveryDelayOfAChildIsRaisedOnceAndStays) {
  dealtest::Deal d;
  CMO *kid = make_child(d.c, "CHILD");
  base(kid);
  kid->cmo_deal_with_losses = 1;
  kid->cmo_max_delayrec_mos = 12;
  int v = 0;
  EXPECT_EQ(cm_calc_cmoio_ncoups(kid, &v), 364 + 36 + 1);
  EXPECT_EQ(kid->cmo_max_delayrec_mos, 36);
  kid->cmo_max_delayrec_mos = 12;
  kid->cmo_running_cfs_when_parsing = 1;
  EXPECT_EQ(cm_calc_cmoio_ncoups(kid, &v), 364 + 12 + 1) << "not while cash flows run during the parse";
  kid->cmo_running_cfs_when_parsing = 0;
  d.c->cmo_override_max_cf_vectsize = -9988;
  EXPECT_EQ(cm_calc_cmoio_ncoups(kid, &v), 364 + 12 + 1) << "not with the size checks off";
}

TEST(RunSizing, NegativeOffsetToParentsCapsTheCountAndTheLastPeriod) {
  dealtest::Deal d;
  base(d.c);
  d.c->cmo_ncoups = 5000;
  d.c->cmo_lastper = 4000;
  d.c->cmo_max_payrulemos = 3;
  d.c->cmo_max_negative_curper_offset_to_parents = 100;
  int v = 0;
  EXPECT_EQ(cm_calc_cmoio_ncoups(d.c, &v), 1100);
  EXPECT_EQ(v, 1096);
  EXPECT_EQ(d.c->cmo_lastper, 1100);
  EXPECT_EQ(d.c->cmo_trim_by_max_months_in_deal_cf_per, 1100 - 4 - 4);
  // A child skipped by the asset-override parse leaves the count as it is.
  d.c->cmo_has_child_skipped_by_override_asset_parse_fcn = 1;
  EXPECT_EQ(cm_calc_cmoio_ncoups(d.c, &v), 5004 + 3 + 1);
}

/* ---- sizing step of a store set-up ---- */

struct SizedDeal : storetest::StoreDeal {
  SizedDeal() {
    tranche(1);
    tranche(2);
    c->cmo_lastper = 200;
  }
  int init(int *loc_mult = nullptr) {
    return deal_trap(c, [&] {
      cm_ocmoio_set(o, OCMOCFS_MEMSTORE);
      cm_init_cmoio(c, 0, loc_mult);
    });
  }
  std::string msg() const { return d.top.msg(); }
};

TEST(RunSizing, LongerRunsGrowTheVectorsWithinTheOldStaticSize) {
  SizedDeal d;
  ASSERT_EQ(deal_trap(d.c, [&] { cmo_imalloc_vects(d.c); }), 0) << d.msg();
  d.c->cmo_ncoups = 100;
  d.c->cmo_old_static_max_cf_vectsize = 200;
  d.c->cmo_deal_need_optimal_int = 1;
  ASSERT_EQ(d.init(), 0) << d.msg();
  EXPECT_EQ(d.c->cmo_cmoio_ncoups, 101);
  EXPECT_EQ(d.c->cmo_max_cf_vectsize, 101);
  EXPECT_EQ(d.c->cmo_init_max_cf_vectsize, 101);
  EXPECT_EQ(d.c->cmo_pool_mbp->mb_alloc_max_cf_vectsize, 101);
  EXPECT_EQ(d.c->cmo_util_mbp->mb_alloc_max_cf_vectsize, 101);
  ASSERT_NE(d.c->cmo_pool_mbp->mb_voptimalinterest, nullptr) << "the top deal needs optimal interest";
  d.c->cmo_pool_mbp->mb_voptimalinterest[101 + 20] = 1.0;  // the last cell
  EXPECT_EQ(d.o->ocmo_min_cf_vectsize, 101);
}

TEST(RunSizing, VectorsBeyondTheOldStaticSizeNeedTheOverride) {
  SizedDeal d;
  d.c->cmo_ncoups = 100;
  EXPECT_NE(d.init(), 0);
  EXPECT_NE(d.msg().find("For deal DEAL1, supplied forecasting assumptions require a cashflow vector length (101) "
                         "which exceeds the deal's default maximum (27). This scenario can be run if you override the "
                         "default maximum when loading the deal with OCMO_NO_MAX_CF_VECTSIZE, set it to at least 101 "
                         "or increase it by at least 74"),
            std::string::npos)
      << d.msg();
  EXPECT_EQ(d.c->cmo_max_cf_vectsize, 27) << "nothing grew";
  d.c->cmo_override_max_cf_vectsize = -9988;
  ASSERT_EQ(d.init(), 0) << d.msg();
  EXPECT_EQ(d.c->cmo_max_cf_vectsize, 101);
}

TEST(RunSizing, TwelveHundredPeriodsAreTheMost) {
  SizedDeal d;
  d.c->cmo_override_max_cf_vectsize = -9988;
  d.c->cmo_has_child_skipped_by_override_asset_parse_fcn = 1;  // no trimming
  d.c->cmo_ncoups = 1199;
  ASSERT_EQ(d.init(), 0) << d.msg();
  EXPECT_EQ(d.c->cmo_cmoio_ncoups, 1200);
  d.c->cmo_ncoups = 1200;
  EXPECT_NE(d.init(), 0);
  EXPECT_NE(d.msg().find("For deal DEAL1 total number of periods (1201) required to run for given scenario(0) exceeds "
                         "maximum (1200)"),
            std::string::npos)
      << d.msg();
}

TEST(RunSizing, ForcedLoanAmortisationWidensTheInterfaceSize) {
  for (int amort : {0, 97}) {
    SizedDeal d;
    d.c->cmo_startper = 5;
    d.c->cmo_ncoups = 20;
    d.c->cmo_init_start_uservect_per = 2;
    d.o->ocmo_cfassum.cfa_force_loan_amort = amort;
    ASSERT_EQ(d.init(), 0) << d.msg();
    EXPECT_EQ(d.c->cmo_cmoio_ncoups, 25);
    EXPECT_EQ(d.c->cmo_scen_min_cf_vectsize, 21);
    EXPECT_EQ(d.o->ocmo_min_cf_vectsize, amort == 97 ? 23 : 21) << amort;
  }
}

TEST(RunSizing, ChildWhoseNeedsGrewGetsItsStoreAgain) {
  SizedDeal d;
  CMO *kid = make_child(d.c, "CHILD");
  kid->cmo_ntranches = 1;
  kid->cmo_init_ntranches = 1;
  kid->cmo_startper = 1;
  kid->cmo_ncoups = 5;
  kid->cmo_max_cf_vectsize = 27;
  kid->cmo_cmoio_ncoups = 3;  // sized for a shorter run
  kid->cmo_pay_util_trancheno = 1;
  ASSERT_EQ(d.init(), 0) << d.msg();
  ASSERT_NE(kid->cmo_v_scen_dskiop, nullptr);
  ASSERT_NE(kid->cmo_v_scen_dskiop[0], nullptr);
  EXPECT_EQ(kid->cmo_cmoio_ncoups, 6);
  EXPECT_EQ(kid->cmo_pay_tranches_where, -2) << "the child keeps the tranche its parent reads";
  EXPECT_EQ(kid->cmo_v_scen_dskiop[0]->scen_dskiofmt_list->dskiofmt_ntranches, 1);
  EXPECT_EQ(kid->cmo_v_scen_dskiop[0]->scen_v_cindex_fcastp, nullptr) << "forecasts are kept by top deals";
  // A child whose sizes still fit is left alone.
  SCEN_DSKIO *kept = kid->cmo_v_scen_dskiop[0];
  ASSERT_EQ(d.init(), 0) << d.msg();
  EXPECT_EQ(kid->cmo_v_scen_dskiop[0], kept);
}

/* ---- range formats of collateral series ---- */

struct FormatRange {
  int start;
  int ntranches;
  int first_field;
  int nfields;
  bool operator==(const FormatRange &) const = default;
};

std::vector<FormatRange> single_segment_formats(SCEN_DSKIO *s) {
  std::vector<FormatRange> out;
  for (DSKIOFMT *f = s->scen_dskiofmt_list->dskiofmt_next; f; f = f->dskiofmt_next)
    if (f->dskiofmt_n_segments == 1)
      out.push_back({f->dskiofmt_start_trno, f->dskiofmt_ntranches, f->dskiofmt_v_seg_starts[0] / 8,
                     f->dskiofmt_v_seg_sizes[0] / 8});
  return out;
}

// Collateral tranches 1, 2 (group 1), 3 (group 2) and 5 (group 1); tranche 4 is a bond.
struct CollatStoreDeal : SizedDeal {
  CMO__GROUP *groups[3] = {};
  CollatStoreDeal() {
    c->cmo_vgroupp = mk<CMO__GROUP *>(c, 3);
    c->cmo_max_groupno = 2;
    for (int g = 0; g <= 2; g++) {
      groups[g] = c->cmo_vgroupp[g] = mk<CMO__GROUP>(c);
      groups[g]->group_groupno = g;
    }
    PAYBLOCK *b1 = block(1);
    b1->pb_groupno = 1;
    PAYBLOCK *b2 = block(2);
    b2->pb_groupno = 2;
    PAYBLOCK *b3 = block(3);
    b3->pb_groupno = 0;
    tranche(1, {b1})->t_pseudo_type = 4;
    tranche(2, {b1})->t_pseudo_type = 14;
    tranche(3, {b2})->t_pseudo_type = 100;
    tranche(4, {b3});
    tranche(5, {b1})->t_pseudo_type = 4;
    o->ocmo_select_ocmot_vect_default = -1;
  }
};

TEST(ResultStoreFormats, StudentLoanSeriesSkipSubsetGroups) {
  CollatStoreDeal d;
  d.groups[2]->group_subset_toptkn = (char *)"";  // only its presence counts
  d.c->cmo_coll_has_student_loans = 1;
  d.o->ocmo_select_ocmot_vectors[149] = 1;
  ASSERT_EQ(d.init(), 0) << d.msg();
  d.groups[2]->group_subset_toptkn = nullptr;
  const std::vector<FormatRange> want = {{1, 2, 102, 14}, {5, 1, 102, 14}};
  EXPECT_EQ(single_segment_formats(d.c->cmo_v_scen_dskiop[0]), want);
  d.c->cmo_dskioflds.dskiofld_vector[110] = 7.0;
  d.c->cmo_dskioflds.dskiofld_vector[116] = 8.0;
  cm_write_tranche(d.c, 2, 1);
  cm_write_tranche(d.c, 3, 1);
  DSKIO_FIELDS r;
  cm_read_tranche_extended_dskiofldsp(d.c, 2, 1, 1.0, 0, &r);
  EXPECT_EQ(r.dskiofld_vector[110], 7.0);
  EXPECT_EQ(r.dskiofld_vector[116], 0.0) << "beyond the series";
  cm_read_tranche_extended_dskiofldsp(d.c, 3, 1, 1.0, 0, &r);
  EXPECT_EQ(r.dskiofld_vector[110], 0.0) << "a subset group keeps no student-loan series";
}

TEST(ResultStoreFormats, SeriesAskedForOnlyWithTheirFeature) {
  struct Case {
    const char *what;
    int vect;
    char losses;
    char student_loans;
    int residual_group;
    std::vector<FormatRange> want;
  };
  const Case cases[] = {
      {"forbearance recovery", 152, 1, 0, -1, {{1, 3, 133, 15}, {5, 1, 133, 15}}},
      {"forbearance resolution", 151, 1, 0, -1, {{1, 3, 118, 15}, {5, 1, 118, 15}}},
      {"forbearance without losses", 152, 0, 0, -1, {}},
      {"student loans not in the deal", 149, 0, 0, -1, {}},
      {"residual assets of group 2", 153, 0, 0, 2, {{3, 1, 99, 3}}},
      {"residual assets of group 1", 153, 0, 0, 1, {{1, 2, 99, 3}, {5, 1, 99, 3}}},
      {"no residual assets", 153, 0, 0, -1, {}},
  };
  for (const Case &k : cases) {
    CollatStoreDeal d;
    d.c->cmo_deal_with_losses = k.losses;
    d.c->cmo_coll_has_student_loans = k.student_loans;
    if (k.residual_group >= 0)
      d.groups[k.residual_group]->group_has_assets = 0x80 | 0x1;
    d.o->ocmo_select_ocmot_vectors[k.vect] = 1;
    ASSERT_EQ(d.init(), 0) << k.what << ": " << d.msg();
    EXPECT_EQ(single_segment_formats(d.c->cmo_v_scen_dskiop[0]), k.want) << k.what;
  }
}

TEST(ResultStoreFormats, SingleTrancheModeKeepsTheSeriesOfThatTrancheOnly) {
  CollatStoreDeal d;
  d.c->cmo_deal_with_losses = 1;
  d.o->ocmo_select_ocmot_vectors[152] = 1;
  ASSERT_EQ(deal_trap(d.c,
                      [&] {
                        cm_ocmoio_set(d.o, 2);
                        cm_init_cmoio(d.c, 0, nullptr);
                      }),
            0)
      << d.msg();
  const std::vector<FormatRange> want = {{2, 1, 133, 15}};
  EXPECT_EQ(single_segment_formats(d.c->cmo_v_scen_dskiop[0]), want);
}

TEST(ResultStoreFormats, CollateralTrancheWithABadBlockIsAnError) {
  CollatStoreDeal d;
  d.c->cmo_vtranches[3]->t_binfop->bpct_blockno = 9;
  d.o->ocmo_select_ocmot_vectors[153] = 1;
  EXPECT_NE(d.init(), 0);
  EXPECT_NE(d.msg().find("Bad block# 9"), std::string::npos) << d.msg();
  d.c->cmo_vtranches[3]->t_binfop->bpct_blockno = 2;
}

/* ---- tranche count of the interface record ---- */

TEST(ResultStore, BalancesAtFillNeedTheSameTrancheCount) {
  SizedDeal d;
  d.c->cmo_tranche_curbals_at_fill_ocmop = mk<double>(d.c, 3);
  d.c->cmo_tranche_accruedints_at_fill_ocmop = mk<double>(d.c, 3);
  d.c->cmo_tranche_curbals_at_fill_ocmop[2] = 250.0;
  d.c->cmo_tranche_accruedints_at_fill_ocmop[2] = 1.5;
  d.o->ocmo_n_tranches = 3;
  EXPECT_NE(d.init(), 0);
  EXPECT_NE(d.msg().find("CM_INIT_CMOIO: internal error cmo_ntranches mismatch "), std::string::npos) << d.msg();
  d.o->ocmo_n_tranches = 2;
  ASSERT_EQ(d.init(), 0) << d.msg();
  SCEN_DSKIO *s = d.c->cmo_v_scen_dskiop[0];
  EXPECT_EQ(s->scen_ocmo_tranche_curbals[2], 250.0);
  EXPECT_EQ(s->scen_ocmo_tranche_accruedints[2], 1.5);
}

/* ---- what a restore brings back ---- */

struct StatsCase {
  int orig_bd;
  int orig_dc;
  int want_bd;  // -1: not forced
  int want_dc;
  int prior_dc = -1;  // statistics day count forced before the restore
};

TEST(ScenarioRestore, StatisticsMethodsThatFollowTheScenario) {
  // The scenario was run with day count 3 and every business day ignored.
  const StatsCase cases[] = {
      {-2, -1, 0, -1},  // business day follows: ignore-all is method 0 for statistics
      {-1, -66, -1, 3},   {-1, -2, -1, 3},   {-2, -66, 0, 3}, {-3, -3, -1, -1},
      {-1, -130, -1, -1}, {-2, -1, 0, 5, 5},  // the day count not following keeps its present method
      {-3, -3, -1, 5, 5},
  };
  for (const StatsCase &k : cases) {
    SizedDeal d;
    ASSERT_EQ(deal_trap(d.c, [&] { cmo_set_force_daycount_businessday(d.c, 1, 3, -3); }), 0);
    ASSERT_EQ(d.init(), 0) << d.msg();
    cmo_set_force_daycount_businessday(d.c, 1, -1, -1);
    d.c->cmo_stats_orig_force_businessday_method = k.orig_bd;
    d.c->cmo_stats_orig_force_daycount_method = k.orig_dc;
    cmo_set_force_daycount_businessday(d.c, 0, k.prior_dc, -1);
    d.c->cmo_businessday_ignore_all = 1;  // as the cash-flow restore leaves it
    ASSERT_EQ(deal_trap(d.c, [&] { cm_save_restore_cmo_scenario_info(d.c, 0, 0); }), 0) << d.msg();
    const std::string at = std::to_string(k.orig_bd) + "/" + std::to_string(k.orig_dc);
    EXPECT_EQ(d.c->cmo_businessday_ignore_all, 1) << at << ": the cash-flow rule stays";
    if (k.want_bd < 0) {
      EXPECT_EQ(d.c->cmo_stats_force_businessdayp, nullptr) << at;
    } else {
      ASSERT_NE(d.c->cmo_stats_force_businessdayp, nullptr) << at;
      EXPECT_EQ(d.c->cmo_stats_force_businessdayp->bd_method, k.want_bd) << at;
    }
    if (k.want_dc < 0) {
      EXPECT_EQ(d.c->cmo_stats_force_daycountp, nullptr) << at;
    } else {
      ASSERT_NE(d.c->cmo_stats_force_daycountp, nullptr) << at;
      EXPECT_EQ(d.c->cmo_stats_force_daycountp->dc_method, k.want_dc) << at;
    }
  }
}

TEST(ScenarioRestore, TerminatePeriodFollowsTheRestoredDate) {
  SizedDeal d;
  d.c->cmo_current_deal_terminate_date = 20240625;
  ASSERT_EQ(d.init(), 0) << d.msg();
  d.c->cmo_current_deal_terminate_date = 20250125;
  d.c->cmo_current_deal_terminate_curper = 99;
  cm_save_restore_cmo_scenario_info(d.c, 0, 0);
  EXPECT_EQ(d.c->cmo_current_deal_terminate_date, 20240625);
  EXPECT_EQ(d.c->cmo_current_deal_terminate_curper, 99) << "a deal without a termination date keeps its period";
  d.c->cmo_deal_terminate_info.cmo_deal_terminate_date = 20240625;
  cm_save_restore_cmo_scenario_info(d.c, 0, 0);
  EXPECT_EQ(d.c->cmo_current_deal_terminate_curper, 6) << "five months after the clock's anchor";
}

/* ---- additional collateral vectors follow the store's requests ---- */

TEST(ResultStore, AdditionalCollateralVectorsFollowTheRequests) {
  SizedDeal d;
  ASSERT_EQ(deal_trap(d.c, [&] { cmo_imalloc_vects(d.c); }), 0) << d.msg();
  d.c->cmo_vgroupp = mk<CMO__GROUP *>(d.c, 1);
  d.c->cmo_vgroupp[0] = mk<CMO__GROUP>(d.c);
  MB *group = &d.c->cmo_vgroupp[0]->group_mb;
  MB *pool = d.c->cmo_pool_mbp;
  group->mb_vaddl_vects[5] = mk<double>(d.c, 27 + 21);  // left from an earlier request
  group->mb_addl_vects_bitflag = 1u << 5;
  pool->mb_vaddl_vects[5] = mk<double>(d.c, 27 + 21);
  d.o->ocmo_select_ocmot_vectors[136] = 1;  // slot 2
  ASSERT_EQ(d.init(), 0) << d.msg();
  for (MB *m : {pool, group}) {
    ASSERT_NE(m->mb_vaddl_vects[2], nullptr);
    m->mb_vaddl_vects[2][27 + 20] = 1.0;
    EXPECT_TRUE(m->mb_addl_vects_bitflag & (1u << 2));
  }
  EXPECT_EQ(group->mb_vaddl_vects[5], nullptr) << "a group's own record drops what nobody asks for";
  EXPECT_FALSE(group->mb_addl_vects_bitflag & (1u << 5));
  EXPECT_NE(pool->mb_vaddl_vects[5], nullptr) << "the shared pool record keeps it";
  EXPECT_EQ(pool->mb_vaddl_vects[0], nullptr);
}

}  // namespace

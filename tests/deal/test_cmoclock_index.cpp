// Index set-up of a load: determination dates of periods, dated history
// series of a sub-name, the start index period and the report of a history
// that ends too early.
#include <string>
#include <vector>

#include "deal/cmoclock.h"
#include "deal_fixture.h"

using namespace dealtest;

namespace {

// A seasoned top deal anchored on 20240125 paying on the 25th, with index 0
// referenced by the deal itself and one sub-name "1M".
struct IndexDeal : Deal {
  CMINDEX *cmip = nullptr;
  CMIHIST *h = nullptr;
  IndexDeal() {
    c->cmo_curper_anchor_date = 20240125;
    c->cmo_deal_first_paydate = 20240125;
    c->cmo_deal_paydd = 25;
    c->cmo_deal_clock_info.dci_idx_deal_offset = 1;
    c->cmo_deal_settle_date = 20231228;
    c->cmo_bond_settle_date = 20240310;
    c->cmo_mode = 1;
    c->cmo_use_idx_hist = 999;
    c->cmo_startper = 4;
    c->cmo_startindexper = 40;
    cmip = c->cmo_vindex_info[0];
    cmip->cmi_referenced = 1;
    cmip->cmi_referenced_by_flag = 1;
    cmip->cmi_need_idx = 0;  // its history is given below
    c->cmo_index_referenced = 1;
    h = mk<CMIHIST>(c);
    snprintf(h->cmih_subname, sizeof h->cmih_subname, "%s", "1M");
    h->cmih_referenced_by_flag = 1;
    cmip->cmi_cmihistp = h;
  }
  // A monthly history from start, one value per month: 1, 2, 3 ...
  void history(long start, long end) {
    const int n = modiff_yyyymmdd(end, start) + 1;
    h->cmih_vindexhist = mk<double>(c, n);
    for (int k = 0; k < n; k++)
      h->cmih_vindexhist[k] = k + 1;
    h->cmih_idx_startdate = start;
    h->cmih_idx_enddate = end;
  }
};

TEST(IndexDeterminationDates, PeriodsAndDeterminationDays) {
  IndexDeal d;
  struct Case {
    const char *what;
    int per;
    int determ_dd;
    bool following;
    long want;
  } cases[] = {
      {"period 1: a month before its pay date", 1, 0, false, 20231225},
      {"period 0: two months before period 1", 0, 0, false, 20231125},
      {"period 6: the pay date of period 5", 6, 0, false, 20240525},
      {"day 15, June 2024", 7, 15, false, 20240615},
      {"day 15 following, June 2024: Saturday to Monday", 7, 15, true, 20240617},
  };
  BUSINESSDAY following{};
  following.bd_method = 1;
  for (const Case &k : cases) {
    d.h->cmih_determ_dd = k.determ_dd;
    d.h->cmih_determ_adj_businessdayp = k.following ? &following : nullptr;
    long got = 0;
    ASSERT_EQ(deal_trap(d.c, [&] { got = cmo_get_index_determ_date(d.c, d.cmip, nullptr, "1M", k.per); }), 0)
        << d.top.msg();
    EXPECT_EQ(got, k.want) << k.what;
  }
  d.h->cmih_determ_adj_businessdayp = nullptr;
  d.h->cmih_determ_dd = 15;
  EXPECT_EQ(cmo_get_index_determ_date(d.c, d.cmip, nullptr, "3M", 7), 20240625) << "another sub-name";
  EXPECT_EQ(cmo_get_index_determ_date(d.c, d.cmip, nullptr, nullptr, 7), 20240625) << "no sub-name";
}

TEST(IndexHistorySeries, MonthlyValuesAndTheLastHeldToItsMonthEnd) {
  IndexDeal d;
  d.history(20240101, 20240301);
  cm_set_index_hist_dates_vals(d.c);
  const DATES_VALS *dv = d.h->cmih_dates_valsp;
  ASSERT_NE(dv, nullptr);
  EXPECT_EQ(std::vector<long>(dv->dv_v_dates, dv->dv_v_dates + dv->dv_n_vals),
            (std::vector<long>{20240101, 20240201, 20240301, 20240332}));
  EXPECT_EQ(std::vector<double>(dv->dv_v_vals, dv->dv_v_vals + dv->dv_n_vals), (std::vector<double>{1, 2, 3, 3}));
  EXPECT_EQ(d.c->cmo_idx_max_hist_dates_vals_date, 20240332);
  EXPECT_EQ(d.c->cmo_startindexper, 40) << "no cut-off in a seasoned deal";

  // A new deal keeps no value after its settlement date and starts its
  // forecasts from there.
  IndexDeal fresh;
  fresh.c->cmo_setup_idx_info_deal_new_flag = 1;
  fresh.c->cmo_newdeal_idx = 1;
  fresh.c->cmo_deal_settle_date = 20240215;
  fresh.history(20240101, 20240401);
  cm_set_index_hist_dates_vals(fresh.c);
  dv = fresh.h->cmih_dates_valsp;
  ASSERT_NE(dv, nullptr);
  EXPECT_EQ(std::vector<long>(dv->dv_v_dates, dv->dv_v_dates + dv->dv_n_vals),
            (std::vector<long>{20240101, 20240201, 20240215}));
  EXPECT_EQ(dv->dv_v_vals[2], 2.0);
  EXPECT_EQ(fresh.c->cmo_startindexper, 4) << "never before the start period";
  EXPECT_EQ(fresh.c->cmo_latest_idx_curper, 2);
}

TEST(IndexSetup, ReportsAHistoryEndingTooEarly) {
  struct Case {
    const char *what;
    long latest_cdu;
    int checking;
    bool reported;
  } cases[] = {
      {"one month after the history end", 20240301, 10, false},
      {"two months after the history end", 20240401, 10, true},
      {"two months, checking below level 10", 20240401, 9, false},
  };
  for (const Case &k : cases) {
    IndexDeal d;
    d.history(20231001, 20240201);
    d.c->cmo_idx_enddate = 20240201;
    d.c->cmo_latest_cdu_date = k.latest_cdu;
    d.c->cmo_base_cdu_date = 20240101;
    d.c->cmo_cmoerrp->cmoerr_error_checking_level = k.checking;
    const int code = deal_trap(d.c, [&] { cm_setup_idx_info(d.c); });
    if (k.reported) {
      EXPECT_EQ(code, CMO_JUMP_RUNTIME) << k.what;
      EXPECT_NE(d.top.msg().find("has to be filled up to the month preceding latest cdu month (20240401).  "
                                 "Currently it's filled to 20240201."),
                std::string::npos)
          << k.what << ": " << d.top.msg();
    } else {
      ASSERT_EQ(code, 0) << k.what << ": " << d.top.msg();
      EXPECT_EQ(d.c->cmo_latest_idx_date, 20240201) << k.what;
      EXPECT_EQ(d.c->cmo_startindexper, 3 + modiff_yyyymmdd(20240201, 20240125)) << k.what;
      EXPECT_EQ(d.c->cmo_latest_idx_curper, 2) << k.what;
      EXPECT_NE(d.h->cmih_dates_valsp, nullptr) << k.what;
    }
  }
}

TEST(IndexSetup, LaterFeaturesAreRefusedByName) {
  struct Case {
    const char *what;
    void (*arrange)(IndexDeal &);
    const char *msg;
  } cases[] = {
      {"averaged overnight rates", [](IndexDeal &d) { d.cmip->cmi_sofr_avg_flag = 1; },
       "not yet supported: averaged overnight rates"},
      {"saved internal history", [](IndexDeal &d) { d.c->cmo_deal_has_extended_saved_internal_idx_hist = 1; },
       "not yet supported: saved internal index history"},
      {"a bad mode", [](IndexDeal &d) { d.c->cmo_mode = 9; }, "CMOSETTLE: bad mode"},
  };
  for (const Case &k : cases) {
    IndexDeal d;
    d.history(20231001, 20240201);
    d.c->cmo_idx_enddate = 20240201;
    d.c->cmo_latest_cdu_date = 20240301;
    k.arrange(d);
    EXPECT_EQ(deal_trap(d.c, [&] { cm_setup_idx_info(d.c); }), CMO_JUMP_RUNTIME) << k.what;
    EXPECT_NE(d.top.msg().find(k.msg), std::string::npos) << k.what << ": " << d.top.msg();
  }
}

TEST(IndexSetup, DerivedIndicesGetADailyFollowingRule) {
  IndexDeal d;
  d.history(20231001, 20240201);
  d.c->cmo_idx_enddate = 20240201;
  d.c->cmo_latest_cdu_date = 20240301;
  d.c->cmo_deal_has_define_index_derived = 1;
  BDCENTER *deal_center = mk<BDCENTER>(d.c);
  d.c->cmo_deal_bd_centerp = deal_center;  // the deal's combined centre, set up already
  ASSERT_EQ(deal_trap(d.c, [&] { cm_setup_idx_info(d.c); }), 0) << d.top.msg();
  ASSERT_NE(d.c->cmo_dummy_daily_businessdayp, nullptr);
  EXPECT_EQ(d.c->cmo_dummy_daily_businessdayp->bd_method, 1);
  EXPECT_EQ(d.c->cmo_dummy_daily_businessdayp->bd_centerp, deal_center);
  // A second set-up replaces the rule; the deal frees the last one.
  ASSERT_EQ(deal_trap(d.c, [&] { cm_setup_idx_info(d.c); }), 0) << d.top.msg();
  EXPECT_EQ(d.c->cmo_idx_need_curper, -999);
  EXPECT_EQ(d.c->cmo_setup_idx_info_deal_new_flag, 0) << "seasoned, settled after the deal";
}

// Index values of a deal that reads no history: initial values by sub-name,
// a pool's ARM index, the known date from the history end.
TEST(IndexValues, InitialValuesAndValuesWithoutHistory) {
  IndexDeal d;
  CMIHIST *three = mk<CMIHIST>(d.c);
  snprintf(three->cmih_subname, sizeof three->cmih_subname, "%s", "3M");
  three->cmih_init_index = -1007;
  d.h->cmih_next = three;
  d.h->cmih_init_index = -1007;
  // Initial values: "6M" names no history, "3M" does.
  CMIHIST *i6 = mk<CMIHIST>(d.c), *i3 = mk<CMIHIST>(d.c);
  snprintf(i6->cmih_subname, sizeof i6->cmih_subname, "%s", "6M");
  snprintf(i3->cmih_subname, sizeof i3->cmih_subname, "%s", "3M");
  i6->cmih_init_index = 4.5;
  i3->cmih_init_index = 5.25;
  i6->cmih_next = i3;
  d.cmip->cmi_init_index_cmihistp = i6;
  d.cmip->cmi_init_index = -1007;
  d.cmip->cmi_mbspool_arm_index = 3.75;
  d.h->cmih_idx_startdate = 20231001;
  d.h->cmih_idx_enddate = 20240201;
  ASSERT_EQ(deal_trap(d.c, [&] { cmo_fill_cmih_vals(d.c); }), 0) << d.top.msg();
  EXPECT_EQ(d.cmip->cmi_subinfop, d.h);
  EXPECT_EQ(three->cmih_init_index, 5.25);
  EXPECT_EQ(d.h->cmih_init_index, -1007.0) << "no initial value for 1M";
  EXPECT_EQ(d.cmip->cmi_init_index, 5.25) << "the first one matching a sub-name";
  EXPECT_EQ(d.h->cmih_curval, 3.75);
  EXPECT_EQ(d.h->cmih_latestval, 3.75);
  EXPECT_EQ(d.cmip->cmi_curval, 3.75);
  // Known from the determination date of the period after the history end.
  EXPECT_EQ(d.cmip->cmi_known_date, 20240225);

  IndexDeal none;
  none.cmip->cmi_init_index = -1007;
  CMIHIST *only = mk<CMIHIST>(none.c);
  snprintf(only->cmih_subname, sizeof only->cmih_subname, "%s", "12M");
  only->cmih_init_index = 6.0;
  none.cmip->cmi_init_index_cmihistp = only;
  ASSERT_EQ(deal_trap(none.c, [&] { cmo_fill_cmih_vals(none.c); }), 0) << none.top.msg();
  EXPECT_EQ(none.cmip->cmi_init_index, 6.0) << "no sub-name matches: the first value serves";
  EXPECT_EQ(none.h->cmih_curval, 0.0);

  IndexDeal read;
  read.c->cmo_deal_or_child_have_idx_info = 1;
  EXPECT_EQ(deal_trap(read.c, [&] { cmo_fill_cmih_vals(read.c); }), CMO_JUMP_RUNTIME);
  EXPECT_NE(read.top.msg().find("not yet supported: historical index values"), std::string::npos) << read.top.msg();
}

TEST(IndexSetup, StartIndexPeriodFromTheStartPeriod) {
  IndexDeal d;
  d.c->cmo_startper = 10;
  d.c->cmo_deal_clock_info.dci_idx_deal_offset = 2;
  cm_set_indexper_to_startper(d.c);
  EXPECT_EQ(d.c->cmo_startindexper, 10);
  EXPECT_EQ(d.c->cmo_latest_idx_date, 20240701) << "anchor plus 10 - 2 - 2 months, on the 1st";
  EXPECT_EQ(d.c->cmo_latest_idx_curper, 7);
  d.c->cmo_use_initial_index = 1;
  d.c->cmo_startindexper = 12;
  cm_set_indexper_to_startper(d.c);
  EXPECT_EQ(d.c->cmo_startindexper, 12) << "initial indices keep it";
  d.c->cmo_idx_first_fcast_nmos_adjust = 2;
  d.c->cmo_idx_has_extra_mo_info = 1;
  EXPECT_EQ(cm_latest_idx_date_to_startindexper(d.c), 12);
  EXPECT_EQ(d.c->cmo_idx_has_extra_mo_info, 3);
  d.c->cmo_use_initial_index = 0;
  d.c->cmo_idx_first_fcast_nmos_adjust = -2;
  EXPECT_EQ(cm_latest_idx_date_to_startindexper(d.c), 2 + 8 + 2);
  EXPECT_EQ(d.c->cmo_idx_has_extra_mo_info, 0);
}

}  // namespace

// Block stages in force, deal and block pay days, pay dates of periods and
// the terminate-period extension.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmoerr_fixture.h"
#include "deal/cmoutil.h"

namespace {

// A block whose deal-file chain is: stage A from 20240115, a WHEN stage,
// stage B from 20240615; each stage has its own pay day, frequency and rule.
struct StagedBlock {
  PAYBLOCK blk{};
  PAYBLOCK_STAGE when{}, b{};
  BUSINESSDAY bd_a{}, bd_b{};
  char when_tkn[1] = {0};
  StagedBlock() {
    PAYBLOCK_STAGE &a = blk.pb_cdi_stages;
    a.pbs_stage_start_date = 20240115;
    a.pbs_paydd = 15;
    a.pbs_paymos = 1;
    a.pbs_businessdayp = &bd_a;
    a.pbs_next = &when;
    when.pbs_stage_start_date = 20240201;
    when.pbs_when_toptkn = when_tkn;
    when.pbs_paydd = 1;
    when.pbs_next = &b;
    b.pbs_stage_start_date = 20240615;
    b.pbs_paydd = 20;
    b.pbs_paymos = 3;
    b.pbs_businessdayp = &bd_b;
    cm_init_current_stagep(nullptr, &blk);
  }
};

TEST(BlockStages, StageInForceAtADate) {
  struct Case {
    long date;
    int from_first;
    bool start_at_b;
    char want_paydd;
  } cases[] = {
      {20240301, 1, false, 15},                            // between the two dated stages
      {20240610, 1, false, 20},                            // June 15 counts as started on June 10
      {20240531, 1, false, 15}, {20231231, 1, false, 15},  // before the first stage: left as it was
      {20240301, 1, true, 15},                             // from the start, the search may move back
      {20240301, 0, true, 20},                             // onwards from the current stage it never does
      {20250101, 0, false, 20},
  };
  for (const Case &c : cases) {
    CMO deal{};
    StagedBlock s;
    if (c.start_at_b)
      cm_restore_stagep(&deal, &s.blk, &s.b);
    cmo_set_current_stagep(&deal, &s.blk, c.date, c.from_first);
    ASSERT_NE(s.blk.pb_cur_stagep, nullptr);
    EXPECT_EQ(s.blk.pb_cur_stagep->pbs_paydd, c.want_paydd) << c.date << " from_first " << c.from_first;
    EXPECT_NE(s.blk.pb_cur_stagep, &s.when) << "a WHEN stage is never made current by date";
    EXPECT_EQ(s.blk.pb_cur_intratep, &s.blk.pb_cur_stagep->pbs_intrate);
    EXPECT_EQ(s.blk.pb_cur_businessdayp, s.blk.pb_cur_stagep->pbs_businessdayp);
  }
}

TEST(BlockStages, ScenarioThenHistoryThenDealFile) {
  PAYBLOCK_STAGE scen0{}, scen2{}, hist{};
  scen0.pbs_paydd = 5;
  scen2.pbs_paydd = 7;
  hist.pbs_paydd = 9;
  PAYBLOCK_STAGE *vscen[3] = {&scen0, nullptr, &scen2};
  struct Case {
    int ith;
    bool with_hist;
    char want;
  } cases[] = {
      {0, true, 5}, {2, true, 7}, {1, true, 9}, {1, false, 15}, {3, true, 9}, {-1, false, 15},
  };
  for (const Case &c : cases) {
    CMO deal{};
    deal.cmo_dskio_ith_scenario = c.ith;
    StagedBlock s;
    s.blk.pb_v_scen_stages = vscen;
    s.blk.pb_n_scen_stages = 3;
    s.blk.pb_hist_stagep = c.with_hist ? &hist : nullptr;
    cmo_set_current_stagep(&deal, &s.blk, 20240301, 1);
    EXPECT_EQ(s.blk.pb_cur_stagep->pbs_paydd, c.want) << "scenario " << c.ith << " hist " << c.with_hist;
  }
}

TEST(BlockStages, SingleStageKeepsItAndRaisesTheMaximumFrequency) {
  CMO deal{};
  PAYBLOCK blk{};
  blk.pb_cdi_stages.pbs_paymos = 6;
  blk.pb_cdi_stages.pbs_stage_start_date = 20300101;  // not started, yet the only stage
  blk.pb_max_paymos = 1;
  cmo_set_current_stagep(&deal, &blk, 20240101, 1);
  EXPECT_EQ(blk.pb_cur_stagep, &blk.pb_cdi_stages);
  EXPECT_EQ(blk.pb_max_paymos, 6);
  blk.pb_max_paymos = 12;
  cmo_set_current_stagep(&deal, &blk, 20240101, 0);
  EXPECT_EQ(blk.pb_max_paymos, 12) << "the maximum only rises";
}

// A deal clock anchored on 20240125 paying on the 25th; optionally explicit
// pay-rule dates on the 25th, 20th and 28th for periods 4, 5 and 6.
struct Clock {
  CMO deal{};
  DCIPEXPD dates[3] = {{20240425, 4}, {20240520, 5}, {20240628, 6}};
  char *items[3];
  STRVECT strv{};
  DEAL_CLOCK_INFO named{};
  explicit Clock(bool explicit_dates = false) {
    deal.cmo_curper_anchor_date = 20240125;
    deal.cmo_deal_paydd = 25;
    deal.cmo_deal_clock_info.dci_pay_dd = explicit_dates ? 28 : 25;
    if (explicit_dates) {
      for (int i = 0; i < 3; i++)
        items[i] = (char *)&dates[i];
      strv.strv_n = strv.strv_max_n = 3;
      strv.strv_str = items;
      deal.cmo_deal_clock_info.dci_payrule_explicit_dates_strv = &strv;
    }
  }
  // A named entry in force after period 12, starting at period 15, paying on the 10th.
  void add_named() {
    named.dci_from_curper = 12;
    named.dci_starting_curper = 15;
    named.dci_pay_dd = 10;
    deal.cmo_deal_clock_info.dci_next = &named;
  }
};

TEST(DealClock, EntryInForce) {
  Clock c;
  c.add_named();
  struct Case {
    int per, from_starting;
    bool named;
  } cases[] = {{12, 0, false}, {13, 0, true}, {14, 1, false}, {15, 1, true}, {-3, 0, false}, {40, 1, true}};
  for (const Case &k : cases) {
    const DEAL_CLOCK_INFO *got = cm_get_deal_clock_info(&c.deal, k.per, k.from_starting);
    EXPECT_EQ(got, k.named ? &c.named : &c.deal.cmo_deal_clock_info) << k.per << " " << k.from_starting;
  }
}

TEST(DealClock, PayDaysAndPayDatesOfPeriods) {
  struct Case {
    int clock;  // 0 fixed, 1 explicit dates, 2 named entry
    int per;
    int want_dd;
    long want_date;
  } cases[] = {
      {0, 1, 25, 20240125},  {0, 13, 25, 20250125}, {0, 0, 25, 20231225},  {1, 2, 25, 20240225},
      {1, 4, 25, 20240425},  {1, 5, 20, 20240520},  {1, 6, 28, 20240628},  {1, 7, 28, 20240728},
      {2, 14, 25, 20250225}, {2, 15, 10, 20250310}, {2, 30, 10, 20260610},
  };
  for (const Case &k : cases) {
    Clock c(k.clock == 1);
    if (k.clock == 2)
      c.add_named();
    EXPECT_EQ(cm_get_deal_paydd(&c.deal, k.per), k.want_dd) << "clock " << k.clock << " per " << k.per;
    EXPECT_EQ(cm_curper_to_deal_paydate(&c.deal, k.per), k.want_date) << "clock " << k.clock << " per " << k.per;
    EXPECT_EQ(cm_deal_paydate_to_curper(&c.deal, k.want_date), k.per);
  }
  Clock c31;
  c31.deal.cmo_curper_anchor_date = 20240131;
  EXPECT_EQ(cm_curper_to_deal_paydate(&c31.deal, 2), 20240231) << "a fixed clock keeps the day";
}

TEST(DealClock, UnknownAnchor) {
  struct Case {
    int level;
    bool raises;
  } cases[] = {{0, true}, {5, true}, {-1, false}};
  for (const Case &c : cases) {
    TestDeal d;
    d.err()->cmoerr_error_checking_level = c.level;
    long date = -1;
    int per = -99;
    const int code1 = trap_code(d.cmop, [&] { date = cm_curper_to_deal_paydate(d.cmop, 3); });
    const std::string msg1 = d.msg();
    const int code2 = trap_code(d.cmop, [&] { per = cm_deal_paydate_to_curper(d.cmop, 20240301); });
    const std::string msg2 = d.msg();
    if (c.raises) {
      EXPECT_NE(code1, 0);
      EXPECT_NE(code2, 0);
      EXPECT_NE(msg1.find("CM_CURPER_TO_DEAL_PAYDATE: cmo_curper_anchor_date unknown yet"), std::string::npos) << msg1;
      EXPECT_NE(msg2.find("CM_DEAL_PAYDATE_TO_CURPER: cmo_curper_anchor_date unknown yet"), std::string::npos) << msg2;
    } else {
      EXPECT_EQ(code1, 0);
      EXPECT_EQ(code2, 0);
      EXPECT_EQ(date, addmo_yyyymmdd(0, 2));
      EXPECT_EQ(per, modiff_yyyymmdd(20240301, 0) + 1);
    }
  }
}

// Bond deals settled 20240110: monthly coupons on the 1st; quarterly coupons
// on the 15th, either from April or from the settlement month itself.
TEST(DealClock, BondDealPayDates) {
  std::vector<JUL> monthly, quarterly, quarterly_from_settle;
  for (int m = 2; m <= 7; m++)
    monthly.push_back(conv_yyyymmdd_to_julian(20240001 + m * 100));
  for (long d : {20240415L, 20240715L, 20241015L, 20250115L})
    quarterly.push_back(conv_yyyymmdd_to_julian(d));
  for (long d : {20240115L, 20240415L, 20240715L, 20241015L})
    quarterly_from_settle.push_back(conv_yyyymmdd_to_julian(d));
  struct Case {
    std::vector<JUL> *coupons;
    int freq, per;
    long want;
  } cases[] = {
      {&monthly, 12, 1, 20240110},                // the settlement month: the settlement date
      {&monthly, 12, 2, 20240201},                // the first coupon
      {&monthly, 12, 4, 20240401},                //
      {&monthly, 12, 9, 20240901},                // past the last coupon, on its day
      {&quarterly, 4, 4, 20240415},               // a coupon month
      {&quarterly, 4, 5, 20240515},               // between coupons: on the next coupon's day
      {&quarterly, 4, 14, 20250215},              // past the last coupon
      {&quarterly_from_settle, 4, 4, 20240315},   // counted one month back
      {&quarterly_from_settle, 4, 12, 20241115},  // past the last coupon, one month back
  };
  for (const Case &c : cases) {
    Clock k;
    k.deal.cmo_is_mbspool = 6;
    BD bd{};
    bd.bd_y_settl = 2024;
    bd.bd_m_settl = 1;
    bd.bd_d_settl = 10;
    bd.bd_freq = c.freq;
    bd.bd_vcoupon_dates = c.coupons->data();
    bd.bd_n_coups_remain = (int)c.coupons->size();
    k.deal.cmo_pool_bdp = &bd;
    EXPECT_EQ(cm_curper_to_deal_paydate(&k.deal, c.per), c.want) << c.freq << " per " << c.per;
  }
  Clock k;
  k.deal.cmo_is_mbspool = 6;
  EXPECT_EQ(cm_curper_to_deal_paydate(&k.deal, 3), 20240325) << "no bond record: the plain date";
}

TEST(BlockPayDays, DealDayOrStageDay) {
  struct Case {
    bool payrule, collat, explicit_dates, staged;
    int per;
    int want;
  } cases[] = {
      {true, false, true, true, 5, 20},     // pay-rule dates follow the deal clock
      {false, true, true, true, 5, 20},     // a collateral block on a variable clock too
      {false, true, false, true, 5, 15},    // but not on a fixed clock
      {false, false, false, true, 3, 15},   // the stage in force at March
      {false, false, false, true, 6, 20},   // June: stage B
      {false, false, false, false, 6, 15},  // no stages: the current stage as it is
  };
  for (const Case &c : cases) {
    Clock k(c.explicit_dates);
    StagedBlock s;
    if (!c.staged)
      s.blk.pb_cdi_stages.pbs_next = nullptr;
    s.blk.pb_pay_at_payrule_dates = c.payrule;
    s.blk.pb_is_collat = c.collat;
    PAYBLOCK_STAGE *before = s.blk.pb_cur_stagep;
    EXPECT_EQ(cm_get_block_paydd(&k.deal, &s.blk, c.per), c.want) << c.per;
    EXPECT_EQ(s.blk.pb_cur_stagep, before) << "the current stage is put back";
    EXPECT_EQ(s.blk.pb_cur_businessdayp, before->pbs_businessdayp);
  }
}

// Terminate dates in December 2024 on a deal paying on the 25th: 21 and 22
// December are a weekend, 28 December a Saturday.
TEST(TerminatePeriod, ExtensionPastEveryPayDay) {
  struct Case {
    long term;
    uint64_t feature;
    int blk_dd, blk_method;
    int want;
  } cases[] = {
      {20241225, 0, 0, 0, 0},     // on the deal pay day
      {20241226, 0, 0, 0, 1},     // after it and no block pays later
      {20241226, 0x10, 0, 0, 0},  // a delayed-interest bond block
      {20241226, 0, 22, 1, 1},    // 22nd following: the 23rd
      {20241226, 0, 28, 2, 0},    // 28th preceding: the 27th, after the terminate day
      {20241226, 0, 26, 0, 0},    // a block paying on the day itself
      {20241129, 0, 30, 1, 0},    // Saturday 30th following: 2 December, later still
  };
  for (const Case &c : cases) {
    Clock k;
    k.deal.cmo_deal_has_feature = c.feature;
    PAYBLOCK blk{};
    BUSINESSDAY bd{};
    bd.bd_method = c.blk_method;
    if (c.blk_dd) {
      blk.pb_cdi_stages.pbs_paydd = (char)c.blk_dd;
      blk.pb_cdi_stages.pbs_businessdayp = &bd;
      cm_init_current_stagep(&k.deal, &blk);
      k.deal.cmo_blocks = &blk;
    }
    EXPECT_EQ(cm_need_extend_deal_terminate_curper(&k.deal, c.term), c.want) << c.term << " block " << c.blk_dd;
  }
}

TEST(TerminatePeriod, BlockPayDateTakesTheFirstPayDayWhenTheStageHasNone) {
  Clock k;
  PAYBLOCK blk{};
  blk.pb_cdi_stages.pbs_firstpay = 20230227;
  cm_init_current_stagep(&k.deal, &blk);
  EXPECT_EQ(cmo_blk_date_to_bd_adj_paydate(&k.deal, &blk, 20241201), 20241227);
}

}  // namespace

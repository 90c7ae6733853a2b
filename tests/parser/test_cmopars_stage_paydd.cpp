// Pay-day index sub-names of a block at a date: the pay day of the stage in
// force, or the deal's for a block paying at pay-rule dates; the block's
// current stage is put back, also when it had none. The pay-day sub-name a
// stage takes, the start months of dated stages moved past the month's pay
// day, and the "*DELAY" sub-names that take a block's delay sub-name.
#include <cstdio>
#include <string>
#include <vector>

#include "../deal/deal_fixture.h"

using namespace dealtest;

namespace {

TEST(PayDaySubname, StageInForceAndTheStageAfterwards) {
  struct Case {
    const char *what;
    long date;
    bool payrule_dates;
    bool had_stage;
    const char *expect;
  } cases[] = {
      {"deal-file stage", 20240215, false, true, "18CD"},
      {"later stage", 20240315, false, true, "5CD"},
      {"no current stage before the call", 20240315, false, false, "5CD"},
      {"paying at the pay-rule dates", 20240315, true, true, "25CD"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Deal d;
    d.c->cmo_curper_anchor_date = 20240125;
    d.c->cmo_deal_paydd = 25;
    d.c->cmo_deal_clock_info.dci_pay_dd = 25;
    auto *b = mk<PAYBLOCK>(d.c);
    b->pb_blockno = d.c->cmo_nblocks = 1;
    d.c->cmo_blocks = b;
    b->pb_pay_at_payrule_dates = k.payrule_dates;
    b->pb_cdi_stages.pbs_paydd = 18;
    auto *later = mk<PAYBLOCK_STAGE>(d.c);
    later->pbs_stage_start_date = 20240301;
    later->pbs_paydd = 5;
    later->pbs_prev = &b->pb_cdi_stages;
    b->pb_cdi_stages.pbs_next = later;
    if (k.had_stage)
      cm_init_current_stagep(d.c, b);
    PAYBLOCK_STAGE *before = b->pb_cur_stagep;
    std::string got;
    ASSERT_EQ(deal_trap(d.c, [&] { got = cmo_get_indexsubname_pmt_cd(d.c, b, k.date); }), 0) << d.top.msg();
    EXPECT_EQ(got, k.expect);
    EXPECT_EQ(b->pb_cur_stagep, before);
  }
}

// A deal whose clock may carry explicit pay-rule dates, with one block.
struct StageClock {
  Deal d;
  DCIPEXPD dates[2] = {{20250110, 1}, {20250310, 3}};
  char *items[2] = {(char *)&dates[0], (char *)&dates[1]};
  STRVECT strv{};
  PAYBLOCK *b = mk<PAYBLOCK>(d.c);
  explicit StageClock(bool explicit_dates) {
    d.c->cmo_deal_paydd = 25;
    d.c->cmo_deal_clock_info.dci_bond_first_paydate = 20240125;
    if (explicit_dates) {
      strv.strv_n = strv.strv_max_n = 2;
      strv.strv_str = items;
      d.c->cmo_deal_clock_info.dci_payrule_explicit_dates_strv = &strv;
    }
    b->pb_blockno = d.c->cmo_nblocks = 1;
    d.c->cmo_blocks = b;
  }
  ~StageClock() { d.c->cmo_deal_clock_info.dci_payrule_explicit_dates_strv = nullptr; }
  PAYBLOCK_STAGE *add_stage(long raw) {
    auto *st = mk<PAYBLOCK_STAGE>(d.c);
    st->pbs_raw_stage_start_date = raw;
    st->pbs_stage_start_date = raw ? raw / 100 * 100 + 1 : 0;
    PAYBLOCK_STAGE *last = &b->pb_cdi_stages;
    while (last->pbs_next)
      last = last->pbs_next;
    last->pbs_next = st;
    st->pbs_prev = last;
    return st;
  }
};

TEST(StageStartMonths, MovedPastTheMonthsPayDay) {
  struct Case {
    bool explicit_dates;
    long raw;
    long expect;
  } cases[] = {
      {false, 20250120, 20250101}, {false, 20250126, 20250201}, {false, 20250125, 20250101}, {true, 20250220, 20250301},
      {true, 20250105, 20250101},  {true, 20250420, 20250501},  {true, 20250110, 20250101},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.raw);
    StageClock sc(k.explicit_dates);
    PAYBLOCK_STAGE *st = sc.add_stage(k.raw);
    PAYBLOCK_STAGE *when = sc.add_stage(0);
    ASSERT_EQ(deal_trap(sc.d.c, [&] { cm_finalize_nextstage_start_dates(sc.d.c); }), 0) << sc.d.top.msg();
    EXPECT_EQ(st->pbs_stage_start_date, k.expect);
    EXPECT_EQ(when->pbs_stage_start_date, 0) << "a WHEN stage has no start month";
    EXPECT_EQ(sc.b->pb_cdi_stages.pbs_stage_start_date, 0) << "the base stage stays";
  }
}

TEST(StagePayDaySubname, OwnPayDayOrTheDealsPayDays) {
  {
    StageClock sc(false);
    PAYBLOCK_STAGE *st = sc.add_stage(20250115);
    st->pbs_paydd = 5;
    st->pbs_coupon_index = 9999;
    ASSERT_EQ(deal_trap(sc.d.c, [&] { cmo_convert_indexsubname_pmt_cd(sc.d.c, sc.b, st, nullptr); }), 0);
    EXPECT_STREQ(st->pbs_coupon_indexsubname, "5CD");
    EXPECT_EQ(st->pbs_use_indexsubname_pmt_cd, 1);
    EXPECT_EQ(sc.d.c->cmo_n_deal_paydd, 0) << "only blocks paying at pay-rule dates need the list";
  }
  StageClock sc(true);
  DEAL_CLOCK_INFO second{};
  second.dci_bond_first_paydate = 20240115;
  sc.d.c->cmo_deal_clock_info.dci_next = &second;
  sc.b->pb_pay_at_payrule_dates = 1;
  PAYBLOCK_STAGE *st = sc.add_stage(20250115);
  st->pbs_paydd = 5;
  st->pbs_coupon_index = 9999;
  ASSERT_EQ(deal_trap(sc.d.c, [&] { cmo_convert_indexsubname_pmt_cd(sc.d.c, sc.b, st, nullptr); }), 0);
  ASSERT_EQ(sc.d.c->cmo_n_deal_paydd, 2) << "10 from both explicit dates, once; 15 from the second clock";
  EXPECT_EQ(sc.d.c->cmo_v_deal_paydd[0], 10);
  EXPECT_EQ(sc.d.c->cmo_v_deal_paydd[1], 15);
  EXPECT_STREQ(st->pbs_coupon_indexsubname, "15CD");
  // The list is built once: a clock added later changes nothing.
  DEAL_CLOCK_INFO third{};
  third.dci_bond_first_paydate = 20240120;
  second.dci_next = &third;
  ASSERT_EQ(deal_trap(sc.d.c, [&] { cmo_convert_indexsubname_pmt_cd(sc.d.c, sc.b, st, nullptr); }), 0);
  EXPECT_EQ(sc.d.c->cmo_n_deal_paydd, 2);
  // Registering the pay days for a real index comes with floating coupons.
  st->pbs_coupon_index = 3;
  EXPECT_NE(deal_trap(sc.d.c, [&] { cmo_convert_indexsubname_pmt_cd(sc.d.c, sc.b, st, nullptr); }), 0);
  EXPECT_NE(sc.d.top.msg().find("not yet supported: floating coupons"), std::string::npos) << sc.d.top.msg();
  sc.d.c->cmo_deal_clock_info.dci_next = nullptr;
}

// Subnames of an index's history records, in order.
std::string subnames(const CMINDEX *cmip) {
  std::string s;
  for (const CMIHIST *h = cmip->cmi_cmihistp; h; h = h->cmih_next)
    s += std::string(h->cmih_subname) + " ";
  return s;
}

TEST(DelaySubname, PlaceholderTakesTheBlocksDelaySubname) {
  struct Case {
    const char *what;
    int delay;
    std::vector<const char *> before;
    const char *after;
  } cases[] = {
      {"delay 0", 0, {"*DELAY"}, "0DELAY "},
      {"a delay", 24, {"*DELAY"}, "RDELAY "},
      {"the default exists already", 0, {"*DELAY", "0DELAY", "*DELAY"}, "0DELAY "},
      {"a second placeholder goes", 24, {"5CD", "*DELAY", "*DELAY"}, "5CD RDELAY "},
      {"no placeholder", 0, {"RDELAY"}, "RDELAY "},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Deal d;
    CMO *c = d.c;
    ASSERT_GE(c->cmo_max_n_index_info, 5);
    CMINDEX *cmip = c->cmo_vindex_info[5];
    cmip->cmi_referenced = 1;
    CMIHIST **loc = &cmip->cmi_cmihistp;
    for (const char *sub : k.before) {
      *loc = mk<CMIHIST>(c);
      snprintf((*loc)->cmih_subname, sizeof(*loc)->cmih_subname, "%s", sub);
      loc = &(*loc)->cmih_next;
    }
    cmip->cmi_subinfop = cmip->cmi_cmihistp;
    CMINDEX *unused = c->cmo_vindex_info[6];
    unused->cmi_cmihistp = mk<CMIHIST>(c);
    snprintf(unused->cmi_cmihistp->cmih_subname, sizeof unused->cmi_cmihistp->cmih_subname, "*DELAY");
    auto *b = mk<PAYBLOCK>(c);
    c->cmo_blocks = b;
    b->pb_blockno = c->cmo_nblocks = 1;
    b->pb_intdelay = k.delay;
    ASSERT_EQ(deal_trap(c, [&] { cm_convert_default_blk_index_subname(c, b); }), 0) << d.top.msg();
    EXPECT_EQ(subnames(cmip), k.after);
    EXPECT_EQ(cmip->cmi_subinfop, cmip->cmi_cmihistp);
    EXPECT_EQ(subnames(unused), "*DELAY ") << "an index the deal does not reference is left";
  }
}

// A block's end-of-month business-day method needs the deal clock's pay-day
// rule; a deal clock with a rule of its own passes every block.
TEST(PayDayBusinessDayRule, EndOfMonthMethodsNeedTheDealClocksRule) {
  struct Case {
    int level;
    signed char method;
    bool deal_rule;
    long latest_cdu;
    const char *expect;  // "" when the test passes
  } cases[] = {
      {12, 4, false, 0, "businessday required for deal with block using MFEOM method"},
      {12, 5, false, 0, "businessday required for deal with block using PREV_EOM method"},
      {12, 10, false, 0, "businessday required for deal with block using EOM_NONE method"},
      {12, 1, false, 0, ""},
      {11, 4, false, 0, ""},
      {12, 4, true, 0, ""},
      {1, 1, false, 20240315, "DEAL_CLOCK_INFO DEAL_FIRSTPAY_DATE businessday required before CALC_LATEST_CDU_DATE"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.expect);
    Deal d;
    CMO *c = d.c;
    cm_get_cur_cmoerrp(c)->cmoerr_error_checking_level = k.level;
    c->cmo_parsing_what = 1;
    c->cmo_latest_cdu_date = k.latest_cdu;
    BUSINESSDAY deal_rule{};
    deal_rule.bd_method = 1;
    if (k.deal_rule)
      c->cmo_deal_clock_info.dci_deal_paydd_businessdayp = &deal_rule;
    BUSINESSDAY rule{};
    rule.bd_method = k.method;
    const int code = deal_trap(c, [&] { cm_deal_clock_info_deal_paydd_businessdayp_qa(c, nullptr, &rule); });
    c->cmo_deal_clock_info.dci_deal_paydd_businessdayp = nullptr;
    if (k.expect[0]) {
      EXPECT_NE(code, 0);
      EXPECT_NE(d.top.msg().find(k.expect), std::string::npos) << d.top.msg();
    } else {
      EXPECT_EQ(code, 0) << d.top.msg();
    }
  }
}

}  // namespace

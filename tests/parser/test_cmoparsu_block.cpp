// A block's section of an update file on a deal read from its deal file:
// factors and amounts (brought back from reduced balances), shortfalls,
// coupons and dates, sections that name no single block, and the block
// lookup that must stop on a bad number at every checking level.
#include <gmock/gmock.h>

#include <cstring>
#include <string>

#include "load_fixture.h"

using loadtest::LoadDeal;
using ::testing::HasSubstr;

namespace {

// Blocks 1 (A1), 2 and 3 (M), 4 (R).
const char *const kDeal = "! TRANCHE \"A1\" SEN_FIX\n"
                          "BLOCK 1000000 AT 5 DELAY 0 FREQ M DATED 20240101 NEXT 20240125\n"
                          "! TRANCHE \"M\" SEN_FIX\n"
                          "BLOCK 200 AT 5\n"
                          "BLOCK 300 AT 5\n"
                          "! TRANCHE \"R\" RES\n"
                          "BLOCK 500000 AT 5\n";

struct Update {
  LoadDeal d;
  CMO *c = d.c;
  int result = 0;
  Update() {
    d.input(kDeal, 1);
    EXPECT_EQ(d.trap([&] { cm_pars_cdiu_events(c, 0, 1); }), 0) << d.msg();
    c->cmo_current_cdu_date = c->cmo_latest_cdu_date = 20240315;
    c->cmo_grandma_cdu_date = 20240115;
    c->cmo_deal_is_in_initial_state = 1;
  }
  PAYBLOCK *block(int no) { return cmo_blockno_p(c, no); }
  void level(int n) { cm_get_cur_cmoerrp(c)->cmoerr_error_checking_level = n; }
  // Hands the first record, a BLOCK section, to the section parser; gives
  // the trap code.
  int section(const std::string &text) {
    d.input(text, 2);
    return d.trap([&] {
      cm_rdrec_v3(c, 1, 3, nullptr);
      c->cmo_pars_tknp = strstr(c->cmo_pars_rdrec, "BLOCK") + strlen("BLOCK");
      result = cm_cdu_pars_block(c, 1);
    });
  }
};

TEST(UpdateBlock, FactorCouponAndDates) {
  Update u;
  ASSERT_EQ(u.section("! BLOCK 1\n1 COUPON 7.5 LAST_INTPAY_DATE 20240225\n20240425 20240601\n"), 0) << u.d.msg();
  EXPECT_EQ(u.result, 1);
  PAYBLOCK *b = u.block(1);
  EXPECT_EQ(b->pb_start_factor, 1);
  EXPECT_EQ(b->pb_est_factor, 1);
  EXPECT_EQ(b->pb_prev_factor, 1);
  EXPECT_EQ(b->pb_bal, 1000000) << "the original balance";
  EXPECT_EQ(b->pb_cdu_coupon, 7.5);
  EXPECT_EQ(b->pb_cdu_idx_date, 20240215) << "a month before the update";
  EXPECT_EQ(b->pb_start_prev_intpay_date, 20240225);
  EXPECT_EQ(b->pb_start_1stprincpay, 20240601);
  EXPECT_EQ(u.c->cmo_deal_is_in_initial_state, 1);

  Update z;
  ASSERT_EQ(z.section("! BLOCK 1\n0.6 PREV 0.8 COUPON 0 AUW 0\n20240425\n"), 0) << z.d.msg();
  b = z.block(1);
  EXPECT_DOUBLE_EQ(b->pb_bal, 600000);
  EXPECT_EQ(b->pb_prev_factor, 0.8);
  EXPECT_EQ(b->pb_cdu_coupon, 1e-20) << "a coupon given as 0";
  EXPECT_EQ(b->pb_unrealized_writedown_accum, 1e-20);
  EXPECT_EQ(z.c->cmo_deal_is_in_initial_state, 0);
  EXPECT_EQ(z.c->cmo_not_initial_state_block1, 1);

  Update i;
  ASSERT_EQ(i.section("! BLOCK 4\n0 COUPON 6 IDXDATE 20240301\n20240425\n"), 0) << i.d.msg();
  b = i.block(4);
  EXPECT_EQ(b->pb_bal, 0) << "factor 0";
  EXPECT_EQ(b->pb_cdu_idx_date, 20240301);
  EXPECT_EQ(i.c->cmo_deal_is_in_initial_state, 0);
  EXPECT_EQ(i.c->cmo_not_initial_state_block1, 4);
}

TEST(UpdateBlock, AmountsComeBackFromReducedBalances) {
  struct Case {
    const char *text;
    double cur_frac, latest_frac;
    double start, prev;
  } cases[] = {
      {"AMT 500000", 0.5, 0, 1.0, 1},          // the current step halved the balance
      {"$ 500000", 0.5, 0.8, 0.8, 1},          // then scaled to the latest step
      {"1 PREV AMT 250000", 0.5, 0, 1, 0.5},   // before the payment: the current step
      {"1 PREV $ 250000", 0, 0, 1, 0.25},      // no step
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    Update u;
    PAYBLOCK *b = u.block(1);
    PB_ORIGBAL_REDUCED_TO cur{}, latest{};
    cur.pbbr_frac = k.cur_frac;
    latest.pbbr_origbal = k.latest_frac > 0 ? 800000 : 0;
    latest.pbbr_frac = k.latest_frac;
    b->pb_curcdu_pbbrp = k.cur_frac > 0 ? &cur : nullptr;
    b->pb_latestcdu_pbbrp = &latest;
    const int code = u.section(std::string("! BLOCK 1\n") + k.text + "\n20240425\n");
    b->pb_curcdu_pbbrp = b->pb_latestcdu_pbbrp = nullptr;
    ASSERT_EQ(code, 0) << u.d.msg();
    EXPECT_DOUBLE_EQ(b->pb_start_factor, k.start);
    EXPECT_DOUBLE_EQ(b->pb_prev_factor, k.prev);
  }
}

TEST(UpdateBlock, Shortfalls) {
  Update u;
  PAYBLOCK *b = u.block(1);
  b->pb_shortfalls_cdu_accum[0] = 3;
  b->pb_shortfalls_cdu_accum[11] = 7;
  // A delay vector of 5 periods for NSINT on a quarterly block.
  b->pb_cdi_stages.pbs_paymos = 3;
  b->pb_vshortfall_delay = orvelsys_alloc_n<PB_SHORTFALL_DELAY *>(PB_N_SHORTFALL_KINDS, &u.c->cmo_orvelsys);
  PB_SHORTFALL_DELAY *delay = b->pb_vshortfall_delay[9] = orvelsys_alloc_n<PB_SHORTFALL_DELAY>(1, &u.c->cmo_orvelsys);
  delay->pbshfdelay_n = 5;
  ASSERT_EQ(u.section("! BLOCK 1\n1 ACCUM_SHORTFALL NSINT 10 COMPOUND_DELAY_V (1.5, 2.5, 3.5) "
                      "ACCUM_SHORTFALL PRINCIPAL 4 ACCUM_INTSHORTFALL 2 ACCUM_NSINTSHORT 9\n20240425\n"),
            0)
      << u.d.msg();
  EXPECT_EQ(b->pb_shortfalls_cdu_accum[5], 10) << "NSINT goes to the full-prepayment slot";
  EXPECT_EQ(b->pb_shortfalls_cdu_accum[9], 0);
  EXPECT_EQ(b->pb_shortfalls_cdu_accum[3], 4);
  EXPECT_EQ(b->pb_shortfalls_cdu_accum[1], 2);
  EXPECT_EQ(b->pb_shortfalls_cdu_accum[0], 0) << "kinds the update does not report are cleared";
  EXPECT_EQ(b->pb_shortfalls_cdu_accum[11], 7) << "ALLOCATION keeps the earlier update's value";
  ASSERT_NE(delay->pbshfdelay_v, nullptr);
  const double expect[] = {1.5, 2.5, 3.5, 0, 0};
  for (int i = 1; i <= 5; i++)
    EXPECT_EQ(delay->pbshfdelay_v[3 + i], expect[i - 1]) << i;

  Update bad;
  EXPECT_NE(bad.section("! BLOCK 1\n1 ACCUM_SHORTFALL BOGUS 1\n20240425\n"), 0);
  EXPECT_THAT(bad.d.msg(), HasSubstr("Not a valid keyword"));
}

TEST(UpdateBlock, ChecksByLevel) {
  struct Case {
    const char *text;
    int level;
    const char *expect;  // null: passes
    double start;
    long grandma = 20240115;
  } cases[] = {
      {"-0.5", 1, "Block 1 has negative factor of (-0.500000000000)", 0},
      {"-0.5", 0, nullptr, 0},
      // An update older than the one the deal starts from only informs.
      {"-0.5", 1, nullptr, 0, 20240415},
      {"-0.5", 20, "Block 1 has negative factor of (-0.500000000000)", 0, 20240415},
      {"STARTBAL_EXPR", 1, "block 1 STARTBAL_EXPR used in CDU while CDI has not", 0},
      {"STARTBAL_EXPR", 0, nullptr, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.text) + " at " + std::to_string(k.level));
    Update u;
    u.level(k.level);
    u.c->cmo_grandma_cdu_date = k.grandma;
    const int code = u.section(std::string("! BLOCK 1\n") + k.text + "\n20240425\n");
    if (k.expect) {
      EXPECT_NE(code, 0);
      EXPECT_THAT(u.d.msg(), HasSubstr(k.expect));
    } else {
      ASSERT_EQ(code, 0) << u.d.msg();
      EXPECT_EQ(u.block(1)->pb_start_factor, k.start);
    }
  }
}

// A stage reported for a block without stages is read and dropped; only the
// mark of the update that reported it stays.
TEST(UpdateBlock, StageInfoOfABlockWithoutStages) {
  struct Case {
    long latest;
    int mark;
  } cases[] = {{20240315, 0x01}, {20240415, 0x02}};
  for (const Case &k : cases) {
    Update u;
    u.c->cmo_latest_cdu_date = k.latest;
    ASSERT_EQ(u.section("! BLOCK 1\n0.9 STAGE_INFO ASOF 20240301 COUPON_FIX 6.5 END_STAGE_INFO COUPON 6\n20240425\n"), 0)
        << u.d.msg();
    PAYBLOCK *b = u.block(1);
    EXPECT_EQ(b->pb_has_cdu_stage_info, k.mark);
    EXPECT_EQ(b->pb_cdi_stages.pbs_next, nullptr);
    EXPECT_EQ(b->pb_hist_stagep, nullptr);
    EXPECT_EQ(b->pb_start_factor, 0.9);
    EXPECT_EQ(b->pb_cdu_coupon, 6) << "the keywords go on after the stage";
  }
}

// A stage reported for a block with stages joins its history.
TEST(UpdateBlock, StageInfoOfAStagedBlockJoinsItsHistory) {
  Update s;
  s.c->cmo_curper_anchor_date = 20240125;
  PAYBLOCK *b = s.block(1);
  b->pb_hist_stagep = orvelsys_alloc_n<PAYBLOCK_STAGE>(1, &s.c->cmo_orvelsys);
  b->pb_hist_stagep->pbs_paymos = 1;
  ASSERT_EQ(s.section("! BLOCK 1\n1 STAGE_INFO 20240301 COUPON_FIX 6.5\n20240425\n"), 0) << s.d.msg();
  PAYBLOCK_STAGE *added = b->pb_hist_stagep->pbs_next;
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->pbs_prev, b->pb_hist_stagep);
  EXPECT_EQ(added->pbs_next, nullptr);
  EXPECT_EQ(added->pbs_coupon_fix_rate, 6.5);
}

// Below checking level 0 the block lookup reports nothing; a bad number
// must still stop the parse instead of being written through.
TEST(UpdateBlock, BadBlockNumberStopsAtEveryLevel) {
  for (int level : {0, -1}) {
    Update u;
    u.level(level);
    EXPECT_NE(u.section("! BLOCK 9\n1\n20240425\n"), 0) << level;
    EXPECT_THAT(u.d.msg(), HasSubstr("Bad block# 9 ")) << level;
  }
}

TEST(UpdateBlock, TrancheNamesPickABlockOrSkipTheSection) {
  Update u;
  ASSERT_EQ(u.section("! BLOCK 0 \"M#2\"\n0.5\n20240425\n"), 0) << u.d.msg();
  EXPECT_EQ(u.result, 3);
  EXPECT_EQ(u.block(3)->pb_start_factor, 0.5);

  // A multi-block tranche without a position names no single block: the
  // section is passed over to the next "!" record.
  Update s;
  ASSERT_EQ(s.section("! BLOCK 0 \"M\"\n0.5\n20240425\n! DEAL SIZE 1\n"), 0) << s.d.msg();
  EXPECT_LT(s.result, 0);
  EXPECT_EQ(s.block(2)->pb_start_factor, 1);
  EXPECT_EQ(s.block(3)->pb_start_factor, 1);
  EXPECT_EQ(strncmp(s.c->cmo_pars_rdrec, "! DEAL SIZE", 11), 0) << s.c->cmo_pars_rdrec;
}

// Through the dispatcher of an update file: each section read counts, one
// passed over does not; the start record after a section is read.
TEST(UpdateBlock, DispatcherCountsTheSectionsItRead) {
  Update u;
  u.c->cmo_ith_cdu_block = 1;
  u.d.input("! BLOCK 1\n0.9\n20240425 20240525\n100 200\n"
            "! BLOCK 0 \"M\"\n0.5\n20240425\n"
            "! BLOCK 4\n0.8\n20240425\n",
            1);
  ASSERT_EQ(u.d.trap([&] { cm_pars_cdiu_events(u.c, 0, 1); }), 0) << u.d.msg();
  EXPECT_EQ(u.c->cmo_ith_cdu_block, 3);
  EXPECT_EQ(u.block(1)->pb_start_factor, 0.9);
  EXPECT_EQ(u.block(1)->pb_start_1stprincpay, 20240525);
  EXPECT_EQ(u.block(4)->pb_start_factor, 0.8);
}

}  // namespace

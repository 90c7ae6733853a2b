// NEXTSTAGE stages of a block read through the record dispatcher: COUPON_FIX
// rewritten into the DUMMY index with its rate as margin, the zero rule,
// start dates and their order, WHEN stages, a second NEXTSTAGE keyword, the
// keyword checks and the floating forms still refused; stages of update
// text; and the record rewrite that must stay inside the record buffer.
#include <gmock/gmock.h>

#include <string>

#include "lex_fixture.h"
#include "load_fixture.h"

using namespace loadtest;
using ::testing::HasSubstr;

namespace {

const char *const kHead = "! TRANCHE \"A1\" SEN_FIX\nBLOCK 1000000 AT 4 DELAY 0 FREQ M DATED 20240101 NEXT 20240125 ";

struct StageDeal {
  LoadDeal d;
  explicit StageDeal(int level = 0) {
    cm_get_cur_cmoerrp(d.c)->cmoerr_error_checking_level = level;
    // Tranche types are checked against the type list from level 12 on.
    d.write("trtypes.idl",
            "=DATAPIPE_VERSION 1.2\n=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=MIN_RECORD_LENGTH 2\n=FORMAT\n"
            "SNAME_______ SPOSMARK EPOSMARK REPTYPE_____\n"
            "TYPENAME     \"\"       \"|\"      CHAR\n=END\nSEN|\nFIX|\n");
  }
  // Reads one tranche whose block ends in keywords; gives the trap code.
  int parse(const std::string &keywords) {
    d.input(std::string(kHead) + keywords + "\n", 1);
    return d.trap([&] { cm_pars_cdiu_events(d.c, 0, 1); });
  }
  PAYBLOCK *block() { return d.c->cmo_blocks; }
  PAYBLOCK_STAGE *stage(int ith) {
    PAYBLOCK_STAGE *s = &block()->pb_cdi_stages;
    for (int i = 0; i < ith && s; i++)
      s = s->pbs_next;
    return s;
  }
  std::string msg() { return d.msg(); }
};

TEST(NextStage, CouponFixFloatsOnTheDummyIndexWithTheRateAsMargin) {
  StageDeal s;
  ASSERT_EQ(s.parse("NEXTSTAGE 20250115 COUPON_FIX 5"), 0) << s.msg();
  PAYBLOCK_STAGE *st = s.stage(1);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->pbs_next, nullptr);
  EXPECT_EQ(st->pbs_prev, &s.block()->pb_cdi_stages);
  EXPECT_EQ(st->pbs_coupon_fix_rate, 5);
  EXPECT_EQ(st->pbs_coupon_type, 0);
  EXPECT_EQ(st->pbs_coupon_index, 9999);
  EXPECT_STREQ(st->pbs_coupon_indexsubname, "NONAME");
  EXPECT_EQ(st->pbs_coupon_margin_exprdbl.exprdbl_dblval, 5);
  EXPECT_EQ(st->pbs_coupon_multiplier, 0);
  for (int k = 0; k < 20; k++)
    EXPECT_EQ(st->pbs_explicit_key[k], k == 5 || k == 7 || k == 13) << k;
  EXPECT_EQ(st->pbs_raw_stage_start_date, 20250115);
  EXPECT_EQ(st->pbs_stage_start_date, 20250101);
  EXPECT_EQ(st->pbs_paydd, 25) << "inherited from the base stage";
  EXPECT_EQ(st->pbs_paymos, 1);
  // Until the stage the block pays its own coupon as a fixed rate.
  PAYBLOCK *b = s.block();
  EXPECT_EQ(b->pb_is_floater, 1);
  EXPECT_EQ(b->pb_cdi_stages.pbs_coupon_type, 1);
  EXPECT_EQ(b->pb_cdi_stages.pbs_coupon_fix_rate, 4);
  EXPECT_EQ(b->pb_cdi_stages.pbs_coupon_index, 9999);
  EXPECT_EQ(b->pb_cdi_stages.pbs_cdi_condition_triggered_init, 1);
  EXPECT_EQ(s.d.c->cmo_deal_has_block_stages, 1);
}

TEST(NextStage, ZeroRuleAndTheNumberKeywords) {
  struct Case {
    const char *keys;
    double PAYBLOCK_STAGE::*field;  // nullptr: the margin's value
    double expect;
  } cases[] = {
      {"COUPON_FIX 0", nullptr, 1e-20},
      {"COUPON_FIX 0 COUPON_MULTIPLIER 0", &PAYBLOCK_STAGE::pbs_coupon_multiplier, 1e-20},
      {"COUPON_FIX 3 COUPON_MULTIPLIER 2", &PAYBLOCK_STAGE::pbs_coupon_multiplier, 2},
      {"COUPON_INDEX DUMMY COUPON_MARGIN 0", nullptr, 1e-20},
      {"COUPON_INDEX DUMMY COUPON_INDEX_CEILING 0", &PAYBLOCK_STAGE::pbs_coupon_index_ceiling, 1e-20},
      {"COUPON_INDEX DUMMY COUPON_INDEX_FLOOR 0", &PAYBLOCK_STAGE::pbs_coupon_index_floor, 1e-20},
      {"COUPON_INDEX DUMMY COUPON_INDEX_FLOOR NA", &PAYBLOCK_STAGE::pbs_coupon_index_floor, 0},
      {"COUPON_INDEX DUMMY CSA 0.25", &PAYBLOCK_STAGE::pbs_coupon_csa, 0.25},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.keys);
    StageDeal s;
    ASSERT_EQ(s.parse(std::string("NEXTSTAGE 20250115 ") + k.keys), 0) << s.msg();
    PAYBLOCK_STAGE *st = s.stage(1);
    EXPECT_EQ(k.field ? st->*k.field : st->pbs_coupon_margin_exprdbl.exprdbl_dblval, k.expect);
  }
  StageDeal s;
  ASSERT_EQ(s.parse("NEXTSTAGE 20250115 COUPON_INDEX DUMMY COUPON_CEILING 0 COUPON_FLOOR 0"), 0) << s.msg();
  EXPECT_EQ(s.stage(1)->pbs_coupon_ceiling_exprdbl.exprdbl_dblval, 0) << "no zero rule: 0 is no cap";
  EXPECT_EQ(s.stage(1)->pbs_coupon_floor_exprdbl.exprdbl_dblval, 1e-20);
}

TEST(NextStage, StartDatesInOrderAndTheSameMonth) {
  {
    StageDeal s(10);
    EXPECT_NE(s.parse("NEXTSTAGE 20250115 COUPON_FIX 5 NEXTSTAGE 20250120 COUPON_FIX 6"), 0);
    EXPECT_THAT(s.msg(), HasSubstr("NEXTSTAGE start date (20250101) is not increasing (previous=20250101)"));
  }
  StageDeal s(9);
  ASSERT_EQ(s.parse("NEXTSTAGE 20250115 COUPON_FIX 5 NEXTSTAGE 20250120 COUPON_FIX 6 NEXTSTAGE 20260301 FREQ Q"), 0)
      << s.msg();
  PAYBLOCK_STAGE *second = s.stage(2), *third = s.stage(3);
  EXPECT_EQ(second->pbs_raw_stage_start_date, 20250115) << "the earlier start is kept";
  EXPECT_EQ(second->pbs_stage_start_date, 20250101);
  EXPECT_EQ(second->pbs_coupon_margin_exprdbl.exprdbl_dblval, 6);
  EXPECT_EQ(third->pbs_stage_start_date, 20260301);
  EXPECT_EQ(third->pbs_coupon_margin_exprdbl.exprdbl_dblval, 6) << "inherited from the stage before";
  EXPECT_EQ(third->pbs_paymos, 3);
  EXPECT_EQ(s.block()->pb_has_var_freq, 1);
  EXPECT_EQ(s.d.c->cmo_deal_has_var_freq, 1);
  EXPECT_EQ(s.block()->pb_max_paymos, 3);
  EXPECT_EQ(s.d.c->cmo_deal_has_non_monthly_blk, 1);
}

TEST(NextStage, WhenStagesComeAfterTheDatedOnes) {
  {
    StageDeal s;
    EXPECT_NE(s.parse("NEXTSTAGE \"S1\" WHEN 1 COUPON_FIX 5 NEXTSTAGE 20250115 COUPON_FIX 6"), 0);
    EXPECT_THAT(s.msg(), HasSubstr("NEXTSTAGE WHEN should be after last NEXSTAGE with date"));
  }
  {
    StageDeal s;
    EXPECT_NE(s.parse("NEXTSTAGE WHEN 1 COUPON_FIX 5"), 0);
    EXPECT_THAT(s.msg(), HasSubstr("NEXTSTAGE requires \"name\" before WHEN"));
  }
  StageDeal s;
  ASSERT_EQ(s.parse("NEXTSTAGE 20250115 COUPON_FIX 5 NEXTSTAGE \"S2\" WHEN 1 COUPON_FIX 6 "
                    "NEXTSTAGE \"S3\" WHEN 2 TRIGGERED_STAGES \"S2\", \"NONE\" END_STAGE_INFO"),
            0)
      << s.msg();
  PAYBLOCK_STAGE *s2 = s.stage(2), *s3 = s.stage(3);
  EXPECT_STREQ(s2->pbs_name, "S2");
  EXPECT_NE(s2->pbs_when_toptkn, nullptr);
  EXPECT_EQ(s2->pbs_raw_stage_start_date, 0);
  EXPECT_EQ(s2->pbs_cdi_condition_triggered_init, 1) << "named by TRIGGERED_STAGES";
  EXPECT_EQ(s3->pbs_cdi_condition_triggered_init, 0);
  EXPECT_EQ(s3->pbs_coupon_index, -1) << "a WHEN stage inherits nothing";
  EXPECT_EQ(s3->pbs_coupon_margin_exprdbl.exprdbl_dblval, 0);
}

// Kept as written: the first stage of a second NEXTSTAGE keyword inherits
// from the base stage and is checked against it, not against the last stage.
TEST(NextStage, ASecondNextstageKeywordStartsFromTheBaseStage) {
  StageDeal s(10);
  ASSERT_EQ(s.parse("NEXTSTAGE 20250115 COUPON_FIX 5 END_STAGE_INFO NEXTSTAGE 20240615 FREQ Q"), 0) << s.msg();
  PAYBLOCK_STAGE *first = s.stage(1), *second = s.stage(2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->pbs_next, second);
  EXPECT_EQ(second->pbs_stage_start_date, 20240601) << "no order check against the first stage";
  EXPECT_EQ(second->pbs_coupon_type, 1) << "the base stage's fixed rate";
  EXPECT_EQ(second->pbs_coupon_fix_rate, 4);
  EXPECT_EQ(second->pbs_coupon_margin_exprdbl.exprdbl_dblval, 0);
  EXPECT_EQ(second->pbs_paymos, 3);
}

TEST(NextStage, KeywordChecksAndTheFormsStillRefused) {
  struct Case {
    int level;
    const char *keys;
    const char *expect;
  } cases[] = {
      {0, "NEXTSTAGE 20250115 BOGUS 1", "not a valid keyword BOGUS  within NEXTSTAGE"},
      {10, "NEXTSTAGE 20250115 FREQ Q FREQ S", "NEXTSTAGE has duplicated keyword FREQ"},
      {10, "NEXTSTAGE 20250115 COUPON_FIX 5 COUPON_MARGIN 2",
       "NEXTSTAGE COUPON_MARGIN could not be combined with COUPON_FIX"},
      {10, "NEXTSTAGE 20250115 COUPON_FIX 5 COUPON_INDEX DUMMY",
       "NEXTSTAGE COUPON_INDEX could not be combined with COUPON_FIX"},
      {10, "NEXTSTAGE 20250115 COUPON_MARGIN 2", "COUPON_MARGIN requires block keyword FLOAT"},
      {0, "NEXTSTAGE 20250115 COUPON_INDEX DUMMY COUPON_MARGIN 10000000", "COUPON_MARGIN 10000000 exceeds 10000000"},
      {12, "NEXTSTAGE 20250115 COUPON_INDEX DUMMY COUPON_FLOOR -200",
       "has NEXTSTAGE COUPON_FLOOR -200. SHOULD use -9999"},
      {10, "NEXTSTAGE \"X\" 20250115 FREQ Q NEXTSTAGE \"X\" 20260115", "duplicated NEXTSTAGE name \"X\""},
      {10, "NEXTSTAGE 20250115 CONTINUED FREQ Q", "CONTINUED could be used only as the last keyword on the line"},
      {0, "NEXTSTAGE 2025011", ""},  // a bad date stops at any level
      {0, "NEXTSTAGE 20250115 COUPON_INDEX LIBOR_1MO", "not yet supported: floating coupons"},
      {0, "NEXTSTAGE 20250115 COUPON_FORMULA 5", "not yet supported: floating coupons"},
      {0, "NEXTSTAGE 20250115 DAYCOUNT ACT/360", "not yet supported: business-day rules"},
      {0, "NEXTSTAGE 20250115 BUSINESS_DAY FOLLOWING", "not yet supported: business-day rules"},
      {0, "NEXTSTAGE 20250115 COUPON_INDEX DUMMY COUPON_MARGIN SCHEDULE 3", "not yet supported: schedules"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.keys);
    StageDeal s(k.level);
    EXPECT_NE(s.parse(k.keys), 0);
    if (k.expect[0]) {
      EXPECT_THAT(s.msg(), HasSubstr(k.expect));
    }
  }
  // Below their levels the same checks let the stage through.
  for (const char *keys : {"NEXTSTAGE 20250115 FREQ Q FREQ S", "NEXTSTAGE 20250115 COUPON_MARGIN 2",
                           "NEXTSTAGE 20250115 COUPON_INDEX DUMMY COUPON_FLOOR -200",
                           "NEXTSTAGE 20250115 COUPON_INDEX DUMMY COUPON_FLOOR -9999"}) {
    SCOPED_TRACE(keys);
    StageDeal s(9);
    EXPECT_EQ(s.parse(keys), 0) << s.msg();
  }
}

TEST(NextStage, StageOfUpdateText) {
  lextest::Lex x(" \"U\" 20250215 FREQ Q ANCHOR 20250325 NEXTSTAGE END_STAGE_INFO REST");
  x.c->cmo_curper_anchor_date = 20240125;
  auto *b = dealtest::mk<PAYBLOCK>(x.c);
  x.c->cmo_blocks = b;
  b->pb_blockno = x.c->cmo_nblocks = 1;
  b->pb_cdi_stages.pbs_paydd = 25;
  b->pb_cdi_stages.pbs_paymos = 1;
  cm_init_current_stagep(x.c, b);
  PAYBLOCK_STAGE *made = nullptr;
  ASSERT_EQ(x.stops([&] { cmo_pars_blk_stages(x.c, b, nullptr, &made, 1); }), "");
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->pbs_name, "U");
  EXPECT_EQ(made->pbs_stage_start_date, 20250201);
  EXPECT_EQ(made->pbs_paydd, 25);
  EXPECT_EQ(made->pbs_paymos, 3);
  EXPECT_EQ(made->pbs_paymos_anchor_per, cm_deal_paydate_to_curper(x.c, 20250325));
  EXPECT_EQ(made->pbs_paymos_anchor_date, 0);
  EXPECT_EQ(made->pbs_explicit_key[0], 1) << "NEXTSTAGE only marks the update's stage";
  EXPECT_EQ(made->pbs_next, nullptr);
  EXPECT_EQ(b->pb_cdi_stages.pbs_next, nullptr) << "the caller adds it to the block's history";
  EXPECT_EQ(b->pb_has_var_freq, 0);
  EXPECT_EQ(x.rest(), " REST");
  cm_free_stage(x.c, &made);

  lextest::Lex w(" \"U\" WHEN 1");
  auto *b2 = dealtest::mk<PAYBLOCK>(w.c);
  w.c->cmo_blocks = b2;
  b2->pb_blockno = w.c->cmo_nblocks = 1;
  cm_init_current_stagep(w.c, b2);
  EXPECT_THAT(w.stops([&] { cmo_pars_blk_stages(w.c, b2, nullptr, &made, 1); }),
              HasSubstr("NEXTSTAGE WHEN not allowed in CDU"));
  cm_free_stage(w.c, &made);
}

// The COUPON_FIX rewrite grows the record in place: near the end of the
// record buffer it is refused instead of writing past it.
TEST(NextStage, CouponFixRewriteStaysInsideTheRecordBuffer) {
  std::string pad;
  while (pad.size() < 16270)
    pad += "FREQ M ";
  {
    StageDeal s;
    EXPECT_NE(s.parse(pad + "NEXTSTAGE 20250115 COUPON_FIX 5.123456789"), 0);
    EXPECT_THAT(s.msg(), HasSubstr("Record too long for expression replacement"));
  }
  pad.resize(pad.size() - 70);
  StageDeal s;
  ASSERT_EQ(s.parse(pad + "NEXTSTAGE 20250115 COUPON_FIX 5.123456789"), 0) << s.msg();
  EXPECT_DOUBLE_EQ(s.stage(1)->pbs_coupon_margin_exprdbl.exprdbl_dblval, 5.123456789);
}

// The initial index value of the first accrual period: a number, with a
// reset date that must be the dated date when no reset periods are given.
TEST(CouponIndexInitval, ValueAndResetDate) {
  struct Case {
    const char *keys;
    const char *stop;  // "" when the block and its settling pass
    long reset_date;
    double value;
  } cases[] = {
      {"COUPON_INDEX_INITVAL 5.25", "", 0, 5.25},
      {"COUPON_INDEX_INITVAL RESET_DATE 20240101 4.5", "", 20240101, 4.5},
      {"COUPON_INDEX_INITVAL RESET_DATE 20240115 4.5",
       "COUPON_INDEX_INITVAL RESET_DATE 20240115 not a valid reset date - use Dated or RESET ANCHOR_DATE", 0, 0},
      {"DATED 20240201 COUPON_INDEX_INITVAL RESET_DATE 20240201 4.5",
       "COUPON_INDEX_INITVAL RESET_DATE 20240201 not a valid reset date", 0, 0},
      {"COUPON_INDEX_INITVAL INTERP_TENOR (LIBOR_1MO, LIBOR_3MO)", "not yet supported: floating coupons", 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.keys);
    StageDeal s;
    int code = s.parse(k.keys);
    if (code == 0)
      code = s.d.trap([&] { cm_calc_param_pb_coupon_index_initvalp(s.d.c, s.block()); });
    if (k.stop[0]) {
      EXPECT_NE(code, 0);
      EXPECT_THAT(s.msg(), HasSubstr(k.stop));
      continue;
    }
    ASSERT_EQ(code, 0) << s.msg();
    const PB_INDEX_INITVAL *iv = s.block()->pb_coupon_index_initvalp;
    ASSERT_NE(iv, nullptr);
    EXPECT_EQ(iv->pbindexinit_type, 1);
    EXPECT_EQ(iv->pbindexinit_value, k.value);
    EXPECT_EQ(iv->pbindexinit_reset_date, k.reset_date);
  }
  StageDeal twice(10);
  EXPECT_NE(twice.parse("COUPON_INDEX_INITVAL 1 COUPON_INDEX_INITVAL 2"), 0);
  EXPECT_THAT(twice.msg(), HasSubstr("COUPON_INDEX_INITVAL already defined for tranche/block"));
  StageDeal replaced;
  ASSERT_EQ(replaced.parse("COUPON_INDEX_INITVAL 1 COUPON_INDEX_INITVAL 2"), 0) << replaced.msg();
  EXPECT_EQ(replaced.block()->pb_coupon_index_initvalp->pbindexinit_value, 2);
}

}  // namespace

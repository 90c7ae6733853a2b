// Tranche records through the record dispatcher: the declarations with their
// block lines, the record after the blocks handed back to the dispatcher,
// and the set-up that ties blocks to tranches.
#include <gmock/gmock.h>

#include <string>

#include "load_fixture.h"

using namespace loadtest;
using ::testing::HasSubstr;

namespace {

int drive(LoadDeal &d, const std::string &text) {
  d.input(text, 1);
  return d.trap([&] {
    cm_pars_cdiu_events(d.c, 0, 1);
    cm_bts_ptrs_create(d.c);
  });
}

TEST(TrancheRecords, DeclarationsAndBlocksThroughTheDispatcher) {
  LoadDeal d;
  ASSERT_EQ(drive(d, "! TRANCHE \"A1\" SEN_FIX\n"
                     "BLOCK 1000000 AT 5 DELAY 0 FREQ M DATED 20240101 NEXT 20240125\n"
                     "! TRANCHE \"R\" RES\n"
                     "BLOCK 500000 AT 5\n"),
            0)
      << d.msg();
  CMO *c = d.c;
  TRANCHE *r = c->cmo_tranches, *a1 = r->t_next;
  ASSERT_NE(a1, nullptr);
  EXPECT_EQ(a1->t_trancheno, 1);
  EXPECT_STREQ(a1->t_name, "A1");
  EXPECT_EQ(r->t_trancheno, 0);
  EXPECT_STREQ(r->t_name, "R");
  EXPECT_EQ(c->cmo_rtranches, a1);
  EXPECT_EQ(a1->t_rnext, r);
  EXPECT_EQ(r->t_rnext, nullptr);
  EXPECT_EQ(a1->t_issue_price, -1);
  EXPECT_EQ(a1->t_issue_yield, 9999999);
  EXPECT_EQ(a1->t_collars_lo, 8888888);
  EXPECT_EQ(a1->t_collars_hi, 8888888);
  EXPECT_EQ(a1->t_reported[0], 8888888);
  EXPECT_EQ(a1->t_reported[5], 0);
  ASSERT_EQ(c->cmo_nblocks, 2);
  PAYBLOCK *b1 = c->cmo_vblocks[1], *b2 = c->cmo_vblocks[2];
  EXPECT_EQ(b1->pb_cdi_stages.pbs_coupon_explicit_index_lag, -999);
  EXPECT_EQ(b1->pb_xrs_groupno, -999);
  EXPECT_STREQ(b1->pb_cdi_stages.pbs_coupon_indexsubname, "NONAME");
  EXPECT_EQ(b1->pb_cdi_stages.pbs_coupon_ceiling_exprdbl.exprdbl_dblval, 9999);
  EXPECT_EQ(b1->pb_cdi_stages.pbs_paydd, 25);
  EXPECT_EQ(c->cmo_firstpay, 20240125);
  EXPECT_EQ(b2->pb_trp, r);
  EXPECT_EQ(b2->pb_intdelay, 0);
}

// The parser's own copy of a long name must not outlive the record, whether
// the tranche loads or the record fails after its name (LeakSanitizer).
TEST(TrancheRecords, LongNamesAreOwnedByTheTrancheAlone) {
  const std::string longname = "SENIOR_FIXED_RATE_CLASS_A1";
  LoadDeal ok;
  ASSERT_EQ(drive(ok, "! TRANCHE \"" + longname + "\" SEN_FIX\nBLOCK 1000 AT 5 DELAY 0\n"), 0) << ok.msg();
  TRANCHE *a1 = ok.c->cmo_tranches->t_next;
  ASSERT_NE(a1, nullptr);
  EXPECT_EQ(std::string(cm_longname(a1->t_name)), longname);
  LoadDeal bad;
  EXPECT_NE(drive(bad, "! TRANCHE \"" + longname + "\" SEN_FIX\nBLOCK 1000 AT 5\n"), 0);
  EXPECT_THAT(bad.msg(), HasSubstr("First block needs explicit DELAY"));
}

TEST(TrancheRecords, FaultsThroughTheDispatcher) {
  struct Case {
    const char *text;
    const char *expect;
  } cases[] = {
      {"! TRANCHE \"A1\" SEN_FIX\nBLOCK 100 AT 5 DELAY 0\n! TRANCHE \"A1\" SEN_FIX\nBLOCK 100 AT 5\n",
       "Tranche declared twice: A1"},
      {"! TRANCHE \"A1\" SEN_FIX\nBLOCK 100 AT 5\n", "First block needs explicit DELAY"},
      {"! TRANCHE CUSIP \"A1\" 123456AB1\n", "not yet supported: tranche identifier lines"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    LoadDeal d;
    EXPECT_NE(drive(d, k.text), 0);
    EXPECT_THAT(d.msg(), HasSubstr(k.expect));
  }
}

}  // namespace

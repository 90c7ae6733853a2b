// Deal files of the old layout through the record dispatcher: tranches with
// a block list of numbers and shares, then one "! BLOCK" section per block
// with one value per record.
#include <gmock/gmock.h>

#include <cstring>
#include <string>

#include "load_fixture.h"

using loadtest::LoadDeal;
using ::testing::HasSubstr;

namespace {

struct OldBlock {
  int no;
  const char *bal = "1000000";
  const char *factor = "1";
  const char *method = "C";
  const char *freq = "M";
  const char *reset = "M";
  const char *tail = "";
};

// An old BLOCK section: number, coupon, balance, factor, method, frequency,
// reset, a number, delay, dated, first pay and a last date.
std::string section(const OldBlock &b) {
  return "! BLOCK " + std::to_string(b.no) + "\n5.5\n" + b.bal + "\n" + b.factor + "\n" + b.method + "\n" + b.freq +
         "\n" + b.reset + "\n0\n24\n20240101\n20240125\n20540125\n" + b.tail;
}

// Tranches of the old layout: a date, a number, the record-date delay and
// the list of blocks with principal and interest shares in percent.
const char *const kOldTranches = "! TRANCHE \"A1\" SEN_FIX\n"
                                 "20240101\n"
                                 "100\n"
                                 "2\n"
                                 "1 100 100\n"
                                 "99\n"
                                 "! TRANCHE \"R\" RES\n"
                                 "20240101\n"
                                 "100\n"
                                 "0\n"
                                 "2 100 100\n"
                                 "99\n";

int drive(LoadDeal &d, const std::string &text, bool setup = false) {
  d.input(text, 1);
  d.c->cmo_deal_is_in_initial_state = 1;
  return d.trap([&] {
    cm_pars_cdiu_events(d.c, 0, 1);
    if (setup)
      cm_bts_ptrs_create(d.c);
  });
}

TEST(OldLayout, BlockListsAndBlockSectionsMakeTheDeal) {
  LoadDeal d;
  ASSERT_EQ(drive(d, std::string(kOldTranches) + section({1}) + section({2, "500000", "1", "C", "Q", "M Q"}), true),
            0)
      << d.msg();
  CMO *c = d.c;
  TRANCHE *r = c->cmo_tranches, *a1 = r->t_next;
  ASSERT_NE(a1, nullptr);
  EXPECT_STREQ(a1->t_name, "A1");
  EXPECT_EQ(a1->t_recdate_delay, 2);
  ASSERT_NE(a1->t_binfop, nullptr);
  EXPECT_EQ(a1->t_binfop->bpct_blockno, 1);
  EXPECT_EQ(a1->t_binfop->bpct_princ, 1.0);
  EXPECT_EQ(a1->t_nblocks, 1);
  ASSERT_EQ(c->cmo_nblocks, 2);
  PAYBLOCK *b1 = c->cmo_vblocks[1], *b2 = c->cmo_vblocks[2];
  // The shares find their blocks by number; the set-up marks them used.
  EXPECT_EQ(a1->t_binfop->bpct_blkp, b1);
  EXPECT_EQ(r->t_binfop->bpct_blkp, b2);
  EXPECT_EQ(b1->pb_is_referenced, 1);
  EXPECT_EQ(b1->pb_real, a1->t_real) << "the block is as real as the tranche that lists it";
  EXPECT_EQ(b1->pb_coupon, 5.5);
  EXPECT_EQ(b1->pb_orig_bal, 1000000);
  EXPECT_EQ(b1->pb_start_factor, 1);
  EXPECT_EQ(b1->pb_prev_factor, 1);
  EXPECT_EQ(b1->pb_intdelay, 24);
  EXPECT_EQ(b1->pb_dated, 20240101);
  EXPECT_EQ(b1->pb_cdi_stages.pbs_firstpay, 20240125);
  EXPECT_EQ(b1->pb_cdi_stages.pbs_paymos, 1);
  EXPECT_EQ(b1->pb_cdi_stages.pbs_coupon_explicit_index_lag, -999);
  EXPECT_STREQ(b1->pb_cdi_stages.pbs_coupon_indexsubname, "NONAME");
  EXPECT_EQ(b1->pb_closing_bal, -1e20);
  EXPECT_EQ(b1->pb_cur_stagep, &b1->pb_cdi_stages);
  EXPECT_EQ(b2->pb_cdi_stages.pbs_paymos, 3) << "a quarterly block";
  EXPECT_EQ(b2->pb_intresetmos, 3) << "the reset after the frequency word";
  EXPECT_EQ(c->cmo_deal_has_non_monthly_blk, 1);
  EXPECT_EQ(c->cmo_firstpay, 20240125);
  EXPECT_EQ(c->cmo_earliest_pb_dated, 20240101);
  EXPECT_EQ(c->cmo_deal_is_in_initial_state, 1);
}

TEST(OldLayout, FactorsAndTheInitialState) {
  struct Case {
    const char *bal, *factor;
    double start;
    int initial;
  } cases[] = {
      {"0", "0.7", 0, 1},        // no balance: factors 0, the deal stays initial
      {"1000000", "0.5", 0.5, 0},  // a paid block takes the deal out of it
      {"1000000", "1", 1, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.factor);
    LoadDeal d;
    ASSERT_EQ(drive(d, std::string(kOldTranches) + section({1, k.bal, k.factor})), 0) << d.msg();
    PAYBLOCK *b = d.c->cmo_blocks;
    EXPECT_EQ(b->pb_start_factor, k.start);
    EXPECT_EQ(b->pb_est_factor, k.start);
    EXPECT_EQ(b->pb_prev_factor, k.bal[0] == '0' ? 0 : 1);
    EXPECT_EQ(d.c->cmo_deal_is_in_initial_state, k.initial);
    EXPECT_EQ(d.c->cmo_not_initial_state_block1, k.initial ? 0 : 1);
  }
}

TEST(OldLayout, SequenceMethodAndStartRecord) {
  {
    // Numbered 3 after two blocks is the next block; 5 is not.
    LoadDeal d;
    ASSERT_EQ(drive(d, std::string(kOldTranches) + section({1}) + section({2}) + section({3})), 0) << d.msg();
    EXPECT_EQ(d.c->cmo_nblocks, 3);
    LoadDeal e;
    EXPECT_NE(drive(e, std::string(kOldTranches) + section({1}) + section({2}) + section({5})), 0);
    EXPECT_THAT(e.msg(), HasSubstr("Block # is out of sequence"));
  }
  struct Case {
    OldBlock b;
    const char *expect;
  } faults[] = {
      {{1, "1000000", "1", "X"}, "Not a valid keyword"},
      {{1, "1000000", "1", "F"}, "not yet supported: floating coupons"},
  };
  for (const Case &k : faults) {
    SCOPED_TRACE(k.b.method);
    LoadDeal d;
    EXPECT_NE(drive(d, std::string(kOldTranches) + section(k.b)), 0);
    EXPECT_THAT(d.msg(), HasSubstr(k.expect));
  }
  // A method word let pass by the caller's error filter is still no method.
  {
    LoadDeal d;
    d.c->cmo_trap_errdie_fcn = [](CMO *, void *, int, const char *msg) {
      return strstr(msg, "Not a valid keyword") ? 1 : 0;
    };
    EXPECT_NE(drive(d, std::string(kOldTranches) + section({1, "1000000", "1", "X"})), 0);
    EXPECT_THAT(d.msg(), HasSubstr("Invalid interest payment method"));
    d.c->cmo_trap_errdie_fcn = nullptr;
  }
  // The start record is two numbers; the next section follows it.
  LoadDeal d;
  OldBlock first{1};
  first.tail = "100 200\n";
  ASSERT_EQ(drive(d, std::string(kOldTranches) + section(first) + section({2})), 0) << d.msg();
  EXPECT_EQ(d.c->cmo_nblocks, 2);
}

}  // namespace

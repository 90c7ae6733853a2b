// Balances and block factors: the tranche factor, deal and tranche balances
// at issue and now, block factors at issue and the calibration of start
// factors to reported tranche factors.
#include <gmock/gmock.h>

#include <string>

#include "deal/cmoclock.h"
#include "deal_fixture.h"

using namespace dealtest;
using ::testing::HasSubstr;

namespace {

TEST(TrancheFactor, DividesOnlyByAnOriginalBalanceOfSomeSize) {
  Deal d;
  TRANCHE t{};
  struct Case {
    double origbal, excl, bal, want;
  } cases[] = {{1000, 0, 500, 0.5}, {1e-4, 1000, 500, 0.5}, {1e-4, 0, 500, 0}, {4e-4, 4e-4, 1, 0}};
  for (const Case &k : cases) {
    t.t_origbal = k.origbal;
    t.t_origbal_excl_pct = k.excl;
    t.t_bal = k.bal;
    cm_calc_tranche_py_factor(d.c, &t);
    EXPECT_EQ(t.t_py_factor, k.want) << k.origbal << " " << k.excl;
  }
}

// One real tranche of one block of 1,000,000, paid down to 0.6.
struct OneBlock : Deal {
  PAYBLOCK *b = mk<PAYBLOCK>(c);
  TRANCHE *t = mk<TRANCHE>(c);
  OneBlock() {
    b->pb_blockno = 1;
    b->pb_real = 1;
    b->pb_orig_bal = 1000000;
    b->pb_orig_factor = 1;
    b->pb_closing_bal = -1e20;
    b->pb_start_factor = 0.6;
    b->pb_bal = 600000;
    b->pb_trp = t;
    c->cmo_blocks = b;
    c->cmo_nblocks = 1;
    strcpy(t->t_name, "A");
    t->t_nblocks = 1;
    t->t_binfop = mk<BLOCKPCT>(c);
    t->t_binfop->bpct_blockno = 1;
    t->t_binfop->bpct_blkp = b;
    t->t_binfop->bpct_princ = 1;
    c->cmo_tranches = t;
    c->cmo_ntranches = 1;
  }
};

TEST(Balances, TheDealAndItsTrancheAtIssueAndNow) {
  OneBlock d;
  EXPECT_EQ(cmo_calc_bals(d.c, 10, 1, nullptr, nullptr), 1000000.0);
  EXPECT_EQ(d.t->t_origbal, 1000000.0);
  EXPECT_EQ(d.t->t_origbal_excl_pct, 1000000.0);
  EXPECT_EQ(d.t->t_closing_bal, -1e20) << "no block gives a closing balance";
  EXPECT_EQ(d.c->cmo_deal_origbal, 1000000.0);
  EXPECT_EQ(cmo_calc_bals(d.c, 10, 16, nullptr, nullptr), 600000.0);
  EXPECT_EQ(d.t->t_bal, 600000.0);
  EXPECT_EQ(d.t->t_py_factor, 0.6);
  EXPECT_EQ(d.c->cmo_deal_curbal, 600000.0);
  // A block that is not real does not count for the deal.
  d.b->pb_real = 0;
  EXPECT_EQ(cmo_calc_bals(d.c, 8, 16, nullptr, nullptr), 0.0);
  // A block created in a later month than the base update has no original
  // balance yet; later in the same month it has.
  d.c->cmo_base_cdu_date = 20240301;
  d.b->pb_creation_date = 20240401;
  EXPECT_EQ(cmo_get_blk_orig_bal(d.c, d.b, 0, 0, 20240301), 0.0);
  d.b->pb_creation_date = 20240315;
  EXPECT_EQ(cmo_get_blk_orig_bal(d.c, d.b, 0, 0, 20240301), 1000000.0);
}

TEST(Calibration, ReportedFactorsReplaceStartFactorsAndLargeVariancesAreReported) {
  struct Case {
    double off;
    bool reported;
  } cases[] = {{0.0004, false}, {0.0006, true}};
  for (const Case &k : cases) {
    OneBlock d;
    d.c->cmo_cmoerrp->cmoerr_error_checking_level = 10;
    d.t->t_origbal = 1000000;
    d.t->t_actual_factor = 0.6 + k.off;
    const int code = deal_trap(d.c, [&] { cm_set_use_tranche_cdu_actual_factor(d.c); });
    if (k.reported) {
      EXPECT_NE(code, 0);
      EXPECT_THAT(std::string(d.c->cmo_cmoerrp->cmoerr_errbuff),
                  HasSubstr("Variance of CDU reported tranche factor used in calibration is too large, Tranche A"));
    } else {
      EXPECT_EQ(code, 0) << d.c->cmo_cmoerrp->cmoerr_errbuff;
      EXPECT_DOUBLE_EQ(d.b->pb_start_factor, 0.6004);
    }
  }
  // Two blocks, or a tranche not reported, are left alone.
  OneBlock two;
  two.t->t_nblocks = 2;
  two.t->t_actual_factor = 0.5;
  cm_set_use_tranche_cdu_actual_factor(two.c);
  EXPECT_EQ(two.b->pb_start_factor, 0.6);
}

TEST(BlockFactors, AtIssueAndBeforeCreation) {
  OneBlock d;
  d.c->cmo_cdu_active = 0;
  cm_init_trblk_factors(d.c);
  EXPECT_EQ(d.b->pb_start_factor, 1.0);
  EXPECT_EQ(d.b->pb_prev_factor, 1.0);
  EXPECT_EQ(d.b->pb_settle_bal, 1000000.0);
  EXPECT_EQ(d.t->t_actual_factor, 1.0);
  EXPECT_NE(deal_trap(d.c, [&] { cm_calc_block_settle_bal(d.c, d.b, 2); }), 0);
  EXPECT_THAT(std::string(d.c->cmo_cmoerrp->cmoerr_errbuff), HasSubstr("CM_CALC_BLOCK_SETTLE_BAL: unknown usefactor"));
  // A previous factor of -1 or less stands for the start factor.
  d.b->pb_prev_factor = -1;
  d.b->pb_start_factor = 0.25;
  cm_calc_block_settle_bal(d.c, d.b, 1);
  EXPECT_EQ(d.b->pb_settle_bal, 250000.0);
}

}  // namespace

// Copies between block stages in their three modes: what each mode and each
// explicit-key mark carries over, and that a copied coupon formula is the
// target's own.
#include <cstring>
#include <string>

#include "parser/cmolex.h"
#include "payment/cmosymbl.h"
#include "read_fixture.h"

using namespace readtest;

namespace {

struct StageCopy : ::testing::Test {
  Reader rd;
  PAYBLOCK blk{};
  PAYBLOCK_STAGE *src = nullptr, *tgt = nullptr;
  void SetUp() override {
    rd.setup();
    src = stage();
    tgt = stage();
  }
  void TearDown() override {
    cm_free_stage(rd.c, &src);
    cm_free_stage(rd.c, &tgt);
  }
  PAYBLOCK_STAGE *stage() {
    auto *s = orvelsys_alloc_n<PAYBLOCK_STAGE>(1, &rd.c->cmo_orvelsys);
    s->pbs_coupon_index = -1;
    s->pbs_coupon_explicit_index_lag = -999;
    return s;
  }
  char *text(const char *s) { return orvelsys_cpymalloc(s, &rd.c->cmo_orvelsys, nullptr); }
  char *formula(const char *s) {
    char *h = nullptr;
    EXPECT_EQ(deal_trap(rd.c, [&] { h = cm_pars_expr_str_full(rd.c, s, 0); }), 0) << rd.top.msg();
    return h;
  }
  int copy(int mode) { return deal_trap(rd.c, [&] { cmo_copy_block_stage(rd.c, &blk, tgt, src, mode); }); }
};

TEST_F(StageCopy, OverlayWithoutMarksMovesOnlyTheStartAndAnchor) {
  src->pbs_stage_start_date = 20250101;
  src->pbs_raw_stage_start_date = 20241215;
  src->pbs_paymos_anchor_per = 7;
  src->pbs_paymos_anchor_date = 20250125;
  src->pbs_paymos = 3;
  src->pbs_firstpay = 20250125;
  src->pbs_coupon_multiplier = 2;
  tgt->pbs_paymos = 1;
  tgt->pbs_coupon_multiplier = 1;
  ASSERT_EQ(copy(0), 0) << rd.top.msg();
  EXPECT_EQ(tgt->pbs_stage_start_date, 20250101);
  EXPECT_EQ(tgt->pbs_raw_stage_start_date, 20241215);
  EXPECT_EQ(tgt->pbs_paymos_anchor_per, 7);
  EXPECT_EQ(tgt->pbs_paymos_anchor_date, 20250125);
  EXPECT_EQ(tgt->pbs_paymos, 1);
  EXPECT_EQ(tgt->pbs_firstpay, 0);
  EXPECT_EQ(tgt->pbs_coupon_multiplier, 1);
  // The full copy leaves the anchor date alone and takes the terms.
  tgt->pbs_paymos_anchor_date = 0;
  ASSERT_EQ(copy(1), 0) << rd.top.msg();
  EXPECT_EQ(tgt->pbs_paymos_anchor_date, 0);
  EXPECT_EQ(tgt->pbs_paymos, 3);
  EXPECT_EQ(tgt->pbs_firstpay, 20250125);
  EXPECT_EQ(tgt->pbs_coupon_multiplier, 2);
}

TEST_F(StageCopy, IndexOverFixedCouponResetsTheFloatingTerms) {
  tgt->pbs_coupon_type = 1;
  tgt->pbs_coupon_multiplier = 3;
  tgt->pbs_coupon_margin_exprdbl.exprdbl_dblval = 2.5;
  tgt->pbs_coupon_index_ceiling = 8;
  tgt->pbs_coupon_index_floor = 1;
  tgt->pbs_coupon_explicit_index_lag = 2;
  tgt->pbs_coupon_formula_toptkn = formula("1+2");
  src->pbs_explicit_key[5] = 1;
  src->pbs_coupon_index = 4;
  src->pbs_coupon_explicit_index_lag = -999;
  src->pbs_coupon_indexsubname = text("RDELAY");
  src->pbs_coupon_margin_exprdbl.exprdbl_dblval = 0.75;
  ASSERT_EQ(copy(0), 0) << rd.top.msg();
  EXPECT_EQ(tgt->pbs_coupon_multiplier, 1);
  EXPECT_EQ(tgt->pbs_coupon_margin_exprdbl.exprdbl_dblval, 0);
  EXPECT_EQ(tgt->pbs_coupon_index_ceiling, 0);
  EXPECT_EQ(tgt->pbs_coupon_index_floor, 0);
  EXPECT_EQ(tgt->pbs_coupon_index, 4);
  EXPECT_EQ(tgt->pbs_coupon_type, 0);
  EXPECT_EQ(tgt->pbs_coupon_formula_toptkn, nullptr) << "the index replaces the formula";
  ASSERT_NE(tgt->pbs_coupon_indexsubname, nullptr);
  EXPECT_STREQ(tgt->pbs_coupon_indexsubname, "RDELAY");
  EXPECT_NE(tgt->pbs_coupon_indexsubname, src->pbs_coupon_indexsubname) << "a copy of its own";
  src->pbs_explicit_key[7] = 1;
  ASSERT_EQ(copy(0), 0) << rd.top.msg();
  EXPECT_EQ(tgt->pbs_coupon_margin_exprdbl.exprdbl_dblval, 0.75);
}

TEST_F(StageCopy, ACopiedFormulaIsTheTargetsOwn) {
  src->pbs_coupon_formula_toptkn = formula("2*(3+4)");
  ASSERT_NE(src->pbs_coupon_formula_toptkn, nullptr);
  ASSERT_EQ(copy(1), 0) << rd.top.msg();
  ASSERT_NE(tgt->pbs_coupon_formula_toptkn, nullptr);
  EXPECT_NE(tgt->pbs_coupon_formula_toptkn, src->pbs_coupon_formula_toptkn);
  free_expr_unlink(src->pbs_coupon_formula_toptkn);
  src->pbs_coupon_formula_toptkn = nullptr;
  double v = 0;
  ASSERT_EQ(deal_trap(rd.c, [&] { v = cm_eval_expr(rd.c, tgt->pbs_coupon_formula_toptkn); }), 0) << rd.top.msg();
  EXPECT_EQ(v, 14);
  EXPECT_EQ(rd.c->cmo_eval_expr_blkp, nullptr) << "the evaluating block is put back";
}

TEST_F(StageCopy, MarksAndSubnames) {
  for (int k = 0; k < 19; k++)
    src->pbs_explicit_key[k] = (unsigned char)(k % 2);
  tgt->pbs_explicit_key[19] = 1;
  tgt->pbs_coupon_indexsubname = text("0DELAY");
  tgt->pbs_coupon_first_ref_indexsubname = text("0DELAY");
  ASSERT_EQ(copy(2), 0) << rd.top.msg();
  for (int k = 0; k < 19; k++)
    EXPECT_EQ(tgt->pbs_explicit_key[k], k % 2) << k;
  EXPECT_EQ(tgt->pbs_explicit_key[19], 1);
  EXPECT_EQ(tgt->pbs_coupon_indexsubname, nullptr) << "a source without subnames leaves none";
  EXPECT_EQ(tgt->pbs_coupon_first_ref_indexsubname, nullptr);
}

}  // namespace

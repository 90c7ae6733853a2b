// Teardown of payment blocks through the deal, with their stages, scenario
// stages and result stores. LeakSanitizer reports what stays behind.
#include <gtest/gtest.h>

#include "deal_fixture.h"
#include "formula/expr.h"

namespace {

using namespace dealtest;

PAYBLOCK_STAGE *stage(CMO *c, long start) {
  auto *s = mk<PAYBLOCK_STAGE>(c);
  s->pbs_stage_start_date = start;
  s->pbs_name = orvelsys_cpymalloc("STEP", &c->cmo_orvelsys, nullptr);
  s->pbs_coupon_formula_toptkn = formula("0.04");
  s->pbs_intrate.ir_daycountp = mk<DAYCOUNT>(c);
  return s;
}

PAYBLOCK *block(CMO *c, int n_scen) {
  auto *b = mk<PAYBLOCK>(c);
  PAYBLOCK_STAGE &cdi = b->pb_cdi_stages;
  cdi.pbs_coupon_formula_toptkn = formula("0.05");
  cdi.pbs_coupon_margin_exprdbl.exprdbl_toptkn = formula("0.01");
  cdi.pbs_intrate.ir_daycountp = mk<DAYCOUNT>(c);
  cdi.pbs_businessdayp = mk<BUSINESSDAY>(c);
  cdi.pbs_coupon_indexsubname = orvelsys_cpymalloc("1MO", &c->cmo_orvelsys, nullptr);
  cdi.pbs_next = stage(c, 20250115);
  b->pb_hist_stagep = stage(c, 20200115);
  b->pb_intshortcap_rate_exprdbl.exprdbl_toptkn = formula("0.1");
  b->pb_pay_when_toptkn = formula("1");
  b->pb_shortfallcomp_toptkn[11] = formula("2");
  b->pb_v_index_deps = mk<int>(c, 2);
  b->pb_couponcap_daycountp = mk<DAYCOUNT>(c);
  b->pb_delay_businessdayp = mk<BUSINESSDAY>(c);
  b->pb_xrsp_strv = orvelsys_strv_init(2, &c->cmo_orvelsys, nullptr);
  b->pb_saved_settle_cdu_blkp = mk<PAYBLOCK>(c);
  *b->pb_saved_settle_cdu_blkp = *b;  // a byte copy: nothing it points to is its own
  b->pb_addl_int_reset_info = mk<PB_ADDL_INT_RESET_INFO>(c);
  b->pb_capflr = mk<CAPFLR>(c, 2);
  b->pb_ncapflrs = 2;
  b->pb_coupon_index_derived_periodp = mk<INDEX_DERIVED_PERIOD>(c);
  b->pb_coupon_index_derived_periodp_is_allocated = 1;
  b->pb_coupon_index_initvalp = mk<PB_INDEX_INITVAL>(c);
  b->pb_vshortfall_delay = mk<PB_SHORTFALL_DELAY *>(c, PB_N_SHORTFALL_KINDS);
  for (int k : {1, PB_N_SHORTFALL_KINDS - 1}) {
    auto *dl = b->pb_vshortfall_delay[k] = mk<PB_SHORTFALL_DELAY>(c);
    dl->pbshfdelay_n = 3;
    dl->pbshfdelay_v = mk<double>(c, 16);
    dl->pbshfdelay_init_v = mk<double>(c, 16);
  }
  b->pb_pbbr_list = mk<PB_ORIGBAL_REDUCED_TO>(c);
  b->pb_curcdu_pbbrp = b->pb_pbbr_list;
  b->pb_n_scen_stages = n_scen;
  if (n_scen)
    b->pb_v_scen_stages = mk<PAYBLOCK_STAGE *>(c, n_scen);
  for (int i = 0; i < n_scen; i++)
    b->pb_v_scen_stages[i] = stage(c, 20240601);
  b->pb_cur_stagep = cdi.pbs_next;
  return b;
}

TEST(Blocks, EmbeddedBlockIsEmptiedInPlace) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0);
  PAYBLOCK *b = block(top.cmop, 0);
  cmo_free_blkp_elements(top.cmop, b);
  EXPECT_EQ(b->pb_cdi_stages.pbs_next, nullptr);
  EXPECT_EQ(b->pb_cur_stagep, nullptr) << "no pointer into a freed stage";
  EXPECT_EQ(b->pb_curcdu_pbbrp, nullptr);
  EXPECT_EQ(b->pb_ncapflrs, 0);
  EXPECT_EQ(b->pb_vshortfall_delay, nullptr);
  EXPECT_EQ(b->pb_coupon_index_initvalp, nullptr);
  EXPECT_EQ(b->pb_cdi_stages.pbs_coupon_margin_exprdbl.exprdbl_toptkn, nullptr);
  cmo_free_blkp(top.cmop, &b);
  EXPECT_EQ(b, nullptr);
}

TEST(Blocks, DealWithBlocksScenarioStagesAndTwoStores) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0);
  CMO *c = top.cmop;
  PAYBLOCK *b1 = block(c, 2), *b2 = block(c, 1);
  b1->pb_next = b2;
  c->cmo_blocks = b1;
  c->cmo_deal_has_block_stages = 1;
  c->cmo_n_vblocks = 3;
  c->cmo_vblocks = mk<PAYBLOCK *>(c, 3);
  c->cmo_vblocks[1] = b1;
  c->cmo_vblocks[2] = b2;
  c->cmo_n_scen_dskiop = 2;
  c->cmo_v_scen_dskiop = mk<SCEN_DSKIO *>(c, 2);
  for (int i = 0; i < 2; i++) {
    c->cmo_v_scen_dskiop[i] = mk<SCEN_DSKIO>(c);
    c->cmo_v_scen_dskiop[i]->scen_dskiot[3] = mk<double>(c, 4);
  }
  auto *cr = mk<CREDIT>(c);
  cr->cred_reinv_pseudo_blkp = block(c, 0);
  c->cmo_n_credits = 1;
  c->cmo_credit_list = mk<CREDIT *>(c, 1);
  c->cmo_credit_list[0] = cr;
  EXPECT_EQ(cmo_ifini(&top.cmop), 0);
}

}  // namespace

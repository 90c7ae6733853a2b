// The deal record: a fresh record, a child made by copying its parent, and
// allocation failures inside a deal operation.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "deal_fixture.h"

using dealtest::mk;

namespace {

bool all_zero(const void *p, size_t n) {
  const auto *b = (const unsigned char *)p;
  for (size_t i = 0; i < n; i++)
    if (b[i])
      return false;
  return true;
}

int hash_entries(const HASH_TABLE *t) {
  int n = 0;
  for (int64_t i = 0; i < (int64_t(1) << t->hasht_nbits); i++)
    for (HASH_ENTRY *e = t->hasht_table[i]; e; e = e->hashe_nextp)
      n++;
  return n;
}

TEST(DealRecord, FreshRecordIsZeroButForItsBuffersErrorRecordAndContext) {
  CMO *cmop = cmo_allocate_cmop();
  ASSERT_NE(cmop, nullptr);
  ASSERT_NE(cmop->cmo_cmoerrp, nullptr);
  EXPECT_EQ(cmop->cmo_orvelsys.orvelsys_errdie_fcn, &cmo_orvelsys_errdie);
  EXPECT_EQ(cmop->cmo_orvelsys.orvelsys_errdie_userp, cmop);
  // The side buffers are zeroed and sized; write their last cells.
  cmop->cmo_pars_rdrec_raw_buff[CMO_PARS_RDREC_RAW_SIZE - 1] = 'x';
  cmop->cmo_sysvar_used[CMO_N_SYSVAR_USED - 1] = 1;
  cmop->cmo_uniq_standardvarno[CMO_N_UNIQ_STANDARDVARNO - 1] = 1;
  cmop->cmo_cdotest_referenced[CMO_N_CDOTEST - 1] = 1;
  cmop->cmo_cdotest_referenced_trigno[CMO_N_CDOTEST_TRIGNO - 1] = 1;
  struct Table {
    HASH_TABLE *t;
    int bits;
    char owns_keys;
  } tables[] = {{cmop->cmo_symvar_hash_table, 9, 0},
                {cmop->cmo_loandata_hash_table, 9, 1},
                {cmop->cmo_asset_expr_hash_table, 9, 1}};
  for (const Table &t : tables) {
    ASSERT_NE(t.t, nullptr);
    EXPECT_EQ(t.t->hasht_nbits, t.bits);
    EXPECT_EQ(t.t->hasht_keys_alloced, t.owns_keys);
    EXPECT_EQ(hash_entries(t.t), 0);
  }
  // Everything else is zero: blank out what was just checked and look at the rest.
  CMO copy;
  memcpy((void *)&copy, (const void *)cmop, sizeof copy);
  for (void **p :
       {(void **)&copy.cmo_dbginfop, (void **)&copy.cmo_pars_rdrec_raw_buff, (void **)&copy.cmo_sysvar_used,
        (void **)&copy.cmo_uniq_standardvarno, (void **)&copy.cmo_cdotest_referenced,
        (void **)&copy.cmo_cdotest_referenced_trigno, (void **)&copy.cmo_symvar_hash_table,
        (void **)&copy.cmo_loandata_hash_table, (void **)&copy.cmo_asset_expr_hash_table, (void **)&copy.cmo_cmoerrp})
    *p = nullptr;
  memset((void *)&copy.cmo_orvelsys, 0, sizeof copy.cmo_orvelsys);
  EXPECT_TRUE(all_zero(&copy, sizeof copy));
  EXPECT_TRUE(all_zero(cmop->cmo_cmoerrp, sizeof(CMOERR)));
  cmop->cmo_where_is_matriarch = cmop;
  EXPECT_EQ(cmo_ifini(&cmop), 0);
  EXPECT_EQ(cmop, nullptr);
}

TEST(DealRecord, ChildCopiesSharedAndSettingsPartsAndStartsWithAnEmptyDealPart) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0) << top.msg();
  CMO *parent = top.cmop;
  parent->cmo_curper = 7;
  parent->cmo_use_hist = 5;
  CMO copy;
  memcpy((void *)&copy, (const void *)parent, sizeof copy);
  cmo_clear_deal_specific(&copy);
  const size_t deal_part = offsetof(CMO, cmo_dont_free_from_this_down);
  EXPECT_TRUE(all_zero(&copy, deal_part));
  EXPECT_EQ(memcmp((const char *)&copy + deal_part, (const char *)parent + deal_part, sizeof(CMO) - deal_part), 0);
  EXPECT_EQ(copy.cmo_cmoerrp, parent->cmo_cmoerrp) << "a child reports into the family's error record";
  EXPECT_EQ(copy.cmo_use_hist, 5);
  EXPECT_EQ(parent->cmo_curper, 7) << "the parent is untouched";
}

TEST(DealRecord, AllocationFailureInsideADealOperationEndsInItsTrap) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0);
  void *block = &top;
  const int code = deal_trap(
      top.cmop, [&] { block = orvelsys_sizemalloc_exact((int64_t)1 << 40, &top.cmop->cmo_orvelsys, nullptr); });
  EXPECT_EQ(code, CMO_JUMP_RUNTIME);
  EXPECT_EQ(block, (void *)&top) << "the call did not return";
  EXPECT_NE(top.msg().find("ERROR: Not enough memory to run.  Request = "), std::string::npos) << top.msg();
}

/* ---- per-deal vectors that grow with the horizon ---- */

// A DEFINE variable of a slot, chained where the teardown finds it.
DEFINEVAR *define_var(CMO *c, int slot, int subtype) {
  auto *dv = mk<DEFINEVAR>(c);
  dv->definevar_type = slot;
  dv->definevar_subtype = subtype;
  DEFINEVAR **tail = &c->cmo_definevars;
  while (*tail)
    tail = &(*tail)->definevar_next;
  *tail = dv;
  STRVECT *&sv = c->cmo_v_definevar_strv[slot];
  if (!sv)
    sv = orvelsys_strv_init(4, &c->cmo_orvelsys, nullptr);
  orvelsys_strv_add(sv, (const char *)dv, &c->cmo_orvelsys, nullptr);
  return dv;
}

double *counted(CMO *c, int n) {
  double *v = mk<double>(c, n);
  for (int i = 0; i < n; i++)
    v[i] = i + 1;
  return v;
}

TEST(DealVectors, DefineValuesGrowWithTheHorizon) {
  for (char neg : {0, 1}) {
    TopDeal top;
    ASSERT_EQ(top.setup(), 0) << top.msg();
    CMO *c = top.cmop;
    c->cmo_deal_has_coll_neg_vect = neg;
    c->cmo_init_max_cf_vectsize = 360;
    DEFINEVAR *wavg = define_var(c, 2, 1);
    wavg->definevar_valsvect = counted(c, 381);
    wavg->definevar_wtvalsvect = counted(c, 381);
    wavg->definevar_mmnvects = 2;
    for (double ***vv : {&wavg->definevar_mmvalsvect, &wavg->definevar_mmvect}) {
      *vv = mk<double *>(c, 2);
      (*vv)[0] = counted(c, 381);  // entry 1 is made by the growth
    }
    DEFINEVAR *fixed = define_var(c, 5, 0);
    DEFINEVAR *dynamic = define_var(c, 3, 2);
    auto *anchor = mk<DEFINEVAR_LOANVAL_ANCHOR>(c);
    c->cmo_definevar_loanval_anchor = anchor;
    c->cmo_max_cf_vectsize = 480;
    ASSERT_EQ(deal_trap(c, [&] { cmo_imalloc_realloc_addl_vects(c); }), 0) << top.msg();
    for (double *v : {wavg->definevar_valsvect, wavg->definevar_wtvalsvect, wavg->definevar_mmvalsvect[0],
                      wavg->definevar_mmvect[0]}) {
      const int kept = neg ? 381 - 16 : 381;
      for (int i = 0; i < kept; i++)
        ASSERT_EQ(v[i], i + 1.0) << "cell " << i << " neg " << (int)neg;
      if (neg) {
        for (int i = 0; i < 16; i++) {
          ASSERT_EQ(v[485 + i], 366.0 + i) << "negative periods move to the new end";
          ASSERT_EQ(v[365 + i], 0.0) << "their old cells are cleared";
        }
      } else {
        ASSERT_EQ(v[500], 0.0);
      }
    }
    for (double *v : {wavg->definevar_mmvalsvect[1], wavg->definevar_mmvect[1], dynamic->definevar_valsvect})
      ASSERT_NE(v, nullptr);
    wavg->definevar_mmvect[1][500] = 1.0;
    dynamic->definevar_valsvect[500] = 1.0;
    ASSERT_NE(fixed->definevar_valsvect, nullptr);
    fixed->definevar_valsvect[1236] = 1.0;
    double *kept_fixed = fixed->definevar_valsvect;
    EXPECT_EQ(anchor->dlva_n_loanval_list, 481);
    anchor->dlva_v_loanval_list[480] = nullptr;
    c->cmo_init_max_cf_vectsize = 480;
    c->cmo_max_cf_vectsize = 600;
    ASSERT_EQ(deal_trap(c, [&] { cmo_imalloc_realloc_addl_vects(c); }), 0) << top.msg();
    EXPECT_EQ(fixed->definevar_valsvect, kept_fixed) << "a fixed-length vector is made once";
    wavg->definevar_mmvalsvect[1][620] = 1.0;
    EXPECT_EQ(anchor->dlva_n_loanval_list, 601);
  }
}

TEST(DealVectors, SummariesBeyondAShorterHorizonAreReleased) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0) << top.msg();
  CMO *c = top.cmop;
  c->cmo_init_max_cf_vectsize = 100;
  DEFINEVAR *st = define_var(c, 2, 8);
  st->definevar_stsum_info = mk<DEFINEVAR_STSUM_INFO>(c);
  DEFINEVAR_VSTSUMPER **v = st->definevar_stsum_info->definevarstsum_vstsumperp = mk<DEFINEVAR_VSTSUMPER *>(c, 121);
  v[5] = mk<DEFINEVAR_VSTSUMPER>(c);
  v[80] = mk<DEFINEVAR_VSTSUMPER>(c);
  c->cmo_max_cf_vectsize = 50;  // a shorter horizon keeps cells 0 to 70
  ASSERT_EQ(deal_trap(c, [&] { cmo_imalloc_realloc_addl_vects(c); }), 0) << top.msg();
  EXPECT_EQ(st->definevar_stsum_info->definevarstsum_vstsumperp, v) << "not reallocated for a shorter horizon";
  EXPECT_NE(v[5], nullptr);
  EXPECT_EQ(v[80], nullptr);
  c->cmo_max_cf_vectsize = 200;
  ASSERT_EQ(deal_trap(c, [&] { cmo_imalloc_realloc_addl_vects(c); }), 0) << top.msg();
  v = st->definevar_stsum_info->definevarstsum_vstsumperp;
  EXPECT_NE(v[5], nullptr) << "growth keeps the summaries";
  EXPECT_EQ(v[220], nullptr);
  c->cmo_init_max_cf_vectsize = 200;  // the teardown frees the cells of the grown vector
}

TEST(DealVectors, OptimalInterestVectorsOfPoolAndGroups) {
  TopDeal top;
  ASSERT_EQ(top.setup(), 0) << top.msg();
  CMO *c = top.cmop;
  ASSERT_EQ(deal_trap(c, [&] { cmo_imalloc_vects(c); }), 0) << top.msg();
  c->cmo_vgroupp = mk<CMO__GROUP *>(c, 2);
  c->cmo_max_groupno = 1;
  for (int i = 0; i <= 1; i++) {
    c->cmo_vgroupp[i] = mk<CMO__GROUP>(c);
    c->cmo_vgroupp[i]->group_groupno = i;
  }
  MB *g = &c->cmo_vgroupp[1]->group_mb;
  ASSERT_EQ(deal_trap(c, [&] { cmomb_alloc_free_optimalinterest_vects(c, 1); }), 0) << top.msg();
  ASSERT_NE(c->cmo_pool_mbp->mb_voptimalinterest, nullptr);
  ASSERT_NE(g->mb_voptimalinterest, nullptr);
  EXPECT_EQ(g->mb_voptimalinterest_um, nullptr) << "only for deals with unmodified interest";
  g->mb_voptimalinterest[27 + 20] = 1.0;
  c->cmo_deal_use_coll_feature = 0x80;
  double *kept = g->mb_voptimalinterest;
  ASSERT_EQ(deal_trap(c, [&] { cmomb_alloc_free_optimalinterest_vects(c, 1); }), 0) << top.msg();
  EXPECT_EQ(g->mb_voptimalinterest, kept);
  ASSERT_NE(g->mb_voptimalinterest_um, nullptr);
  ASSERT_EQ(deal_trap(c, [&] { cmomb_alloc_free_optimalinterest_vects(c, 0); }), 0) << top.msg();
  EXPECT_EQ(g->mb_voptimalinterest, nullptr);
  EXPECT_EQ(g->mb_voptimalinterest_um, nullptr);
  EXPECT_EQ(c->cmo_pool_mbp->mb_voptimalinterest, nullptr);
}

}  // namespace

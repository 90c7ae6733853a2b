// The deal record: a fresh record, a child made by copying its parent, and
// allocation failures inside a deal operation.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "deal_fixture.h"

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

}  // namespace

// The environment: keyword tables, index names, sharing by link count, the
// cross-deal file cache, scratch buffers, long names and traversal slots.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "deal_fixture.h"
#include "formula/expr.h"

namespace {

TEST(Environment, KeywordTablesAndIndexNames) {
  TopDeal d;
  ASSERT_EQ(d.setup(), 0);
  CMOENV *e = d.cmop->cmo_cmoenvp;
  struct Case {
    int slot;
    const char *key;
    int want;
  } cases[] = {{0, "FULL", 0}, {0, "ADDL_SCHEDP", 157}, {1, "YM", 17},          {2, "START_COLLAT_HEADER", 74},
               {5, "yen", 14}, {5, "FNMA_30YR", 16},    {6, "CMT_10YR", 8},     {6, "UNKNOWN", 25},
               {7, "BDC", 9},  {7, "FHLMCMF", 99},      {8, "CAPDEFERINT", 46}, {6, "NOT_AN_INDEX", -1}};
  for (const Case &c : cases) {
    HASH_TABLE *t = e->cmoenv_hash_tables[c.slot];
    ASSERT_NE(t, nullptr) << c.slot;
    EXPECT_EQ(t->hasht_nbits, cmo_hash_table_bits[c.slot]);
    EXPECT_EQ(orvelsys_hash_lookup(c.key, (int)strlen(c.key), t), c.want) << c.key;
  }
  for (int slot : {9, 10, 11})
    EXPECT_EQ(e->cmoenv_hash_tables[slot], nullptr) << slot;
  EXPECT_EQ(e->cmoenv_max_n_index_name, 25);
  struct Index {
    int no;
    const char *name, *type;
    long since;
  } idx[] = {{0, "LIBOR_1MO", "S", 19800101},
             {21, "LIBOR_10YR_SWAP", "S", 19800101},
             {22, "MISC_1", "DEFINED", 0},
             {25, "UNKNOWN", "UNKNOWN", 0}};
  for (const Index &i : idx) {
    EXPECT_STREQ(e->cmoenv_vindex_names[i.no], i.name);
    EXPECT_STREQ(e->cmoenv_vindex_datas[i.no]->indexidl_type, i.type);
    EXPECT_EQ(e->cmoenv_vindex_datas[i.no]->indexidl_known_history_since, i.since);
  }
  EXPECT_EQ(e->cmoenv_n_standardvar_typenames, 57);
  EXPECT_STREQ(e->cmoenv_v_standardvar_typenames[56], "UNKNOWN");
  EXPECT_EQ(e->cmoenv_v_standardvar_typenames[57], nullptr);
  EXPECT_EQ(e->cmoenv_traverse_recursion_n_slots, 10);
  for (int i = 0; i < 10; i++)
    EXPECT_EQ(e->cmoenv_traverse_matriarch_recursion_level[i], i);
  EXPECT_EQ(e->cmoenv_CPB_reset_cprval, 100.0);
  EXPECT_EQ(e->cmoenv_ith_index_cache, -1);
  ASSERT_NE(e->cmoenv_strvar_toptkn, nullptr);
  // The string-value table maps texts to numbers and back.
  const double num = parseval_qword2num(e->cmoenv_strvar_toptkn, "HELLO", 1);
  EXPECT_STREQ(parseval_num2qword(e->cmoenv_strvar_toptkn, num), "HELLO");
  EXPECT_EQ(d.cmop->cmo_cmoenvp->cmoenv_pars_dbl_chrs[(unsigned char)'7'], 7);
  EXPECT_EQ(d.cmop->cmo_cmoenvp->cmoenv_pars_dbl_chrs[(unsigned char)','], 16384);
}

TEST(Environment, WorkerThreadCopyHasOnlyTheIndexTable) {
  TopDeal d;
  ASSERT_EQ(d.setup(), 0);
  CMOENV *e = nullptr;
  ASSERT_EQ(deal_trap(d.cmop, [&] { e = cmo_alloc_cmoenvp(d.cmop, nullptr, 1); }), 0);
  for (int slot = 0; slot < CMOENV_N_HASH_TABLES; slot++)
    EXPECT_EQ(e->cmoenv_hash_tables[slot] != nullptr, slot == 6) << slot;
  EXPECT_EQ(e->cmoenv_vindex_names, nullptr);
  EXPECT_EQ(e->cmoenv_v_rate_curves, nullptr);
  EXPECT_EQ(e->cmoenv_v_standardvar_typenames, nullptr);
  EXPECT_EQ(e->cmoenv_traverse_recursion_n_slots, 0);
  cmo_free_cmoenvp(d.cmop, e);
}

TEST(Environment, CrossDealCacheIsSharedAndCheckedAgain) {
  OCMOMISC_CROSS_DEALS_CACHE cache{};
  XENV *first_xenv = nullptr;
  for (int round = 0; round < 2; round++) {
    TopDeal d;
    d.misc.ocmomisc_alteruse.altu_cross_deals_cachep = &cache;
    ASSERT_EQ(d.setup(), 0);
    CMOENV *e = d.cmop->cmo_cmoenvp;
    EXPECT_EQ(e->cmoenv_xenv_alloc_by_ocmomisc, 1);
    EXPECT_EQ(e->cmoenv_xenvp, cache.cross_deals_cache_datap);
    if (round == 0) {
      first_xenv = e->cmoenv_xenvp;
      // Leave a cached index file behind, already checked.
      XENV *x = e->cmoenv_xenvp;
      x->xenv_v_idx_files = (IDXFILE **)orvelsys_sizemalloc_exact(sizeof(IDXFILE *), nullptr, nullptr);
      x->xenv_v_idx_files[0] = (IDXFILE *)orvelsys_sizemalloc_exact(sizeof(IDXFILE), nullptr, nullptr);
      x->xenv_n_idx_files = 1;
    } else {
      EXPECT_EQ(e->cmoenv_xenvp, first_xenv) << "the second deal uses the same cache";
      EXPECT_EQ(first_xenv->xenv_v_idx_files[0]->idxfile_ctrchk.ctrchk_need_check, 1);
    }
  }
  ASSERT_NE(cache.cross_deals_cache_datap, nullptr) << "the cache outlives the deals";
  cmo_free_xenvp(nullptr, &cache.cross_deals_cache_datap);
  EXPECT_EQ(cache.cross_deals_cache_datap, nullptr);
}

TEST(Environment, IndexRecordsGoWithEveryTextAndOnce) {
  using dealtest::mk;
  using dealtest::text;
  TopDeal d;
  ASSERT_EQ(d.setup(), 0) << d.msg();
  CMO *c = d.cmop;
  CMOENV *e = c->cmo_cmoenvp;
  ASSERT_NE(e->cmoenv_vindex_datas, nullptr);
  auto texts = [&](INDEXIDL *r) {
    for (char **t : {&r->indexidl_curcode, &r->indexidl_estimated_ref, &r->indexidl_variant_str})
      *t = text(c, "USD");
  };
  INDEXIDL *attached = e->cmoenv_vindex_datas[3];
  texts(attached);
  attached->indexidl_attached_to_cmoenv_vindex_datas = 1;
  auto *own = mk<INDEXIDL>(c);
  own->indexidl_name = text(c, "SOFR_30D");
  texts(own);
  // The list file's records: one of its own, one that is also an index number's.
  e->cmoenv_n_idl_indexes = 2;
  e->cmoenv_v_idl_indexes = mk<INDEXIDL *>(c, 2);
  e->cmoenv_v_idl_indexes[0] = own;
  e->cmoenv_v_idl_indexes[1] = attached;
  e->cmoenv_idl_indexes_names_list = mk<char *>(c, 2);
  e->cmoenv_idl_indexes_names_list[0] = text(c, "SOFR_30D");
  // Rating agencies and the exchange-rate table go with the environment too.
  e->cmoenv_n_rating_agencies = 1;
  e->cmoenv_v_rating_agencies = mk<RATING_AGENCY *>(c, 1);
  e->cmoenv_v_rating_agencies[0] = mk<RATING_AGENCY>(c);
  e->cmoenv_v_rating_agencies[0]->rating_cop_name = text(c, "MOODYS");
  e->cmoenv_forexp = mk<OCMO_FOREX>(c);
  EXPECT_EQ(cmo_ifini(&d.cmop), 0);
}

TEST(Environment, RateCurveSlotsAreBounded) {
  TopDeal d;
  ASSERT_EQ(d.setup(), 0);
  CMOENV *e = d.cmop->cmo_cmoenvp;
  int made = e->cmoenv_n_rate_curves;
  const int code = deal_trap(d.cmop, [&] {
    for (int i = 0; i < 30; i++) {
      cmo_alloc_ratecrvp(d.cmop, e, 3);
      made++;
    }
  });
  EXPECT_EQ(code, CMO_JUMP_RUNTIME);
  EXPECT_EQ(made, CMOENV_N_RATE_CURVES);
  EXPECT_EQ(e->cmoenv_n_rate_curves, CMOENV_N_RATE_CURVES);
}

int count(const CMO_TMPBUFF_NODE *n) {
  int k = 0;
  for (; n; n = n->tmpbuff_next)
    k++;
  return k;
}

TEST(ScratchBuffers, ReusedWithContentAndSweptAfterErrors) {
  TopDeal d;
  ASSERT_EQ(d.setup(), 0);
  XENV *x = d.cmop->cmo_cmoenvp->cmoenv_xenvp;
  char *a = cm_alloc_tmpbuff(d.cmop);
  strcpy(a, "kept");
  char *keep = a;
  cm_free_tmpbuff(d.cmop, &a);
  EXPECT_EQ(a, nullptr);
  char *b = cm_alloc_tmpbuff(d.cmop);
  EXPECT_EQ(b, keep);
  EXPECT_STREQ(b, "kept") << "a recycled buffer is not cleared";
  char *c = cm_alloc_tmpbuff(d.cmop);
  (void)c;
  char *none = nullptr;
  cm_free_tmpbuff(d.cmop, &none);
  cm_free_tmpbuff(d.cmop, nullptr);
  EXPECT_EQ(count(x->xenv_tmpbuff_active_list), 2);
  cm_free_active_tmpbuffs(d.cmop);
  EXPECT_EQ(count(x->xenv_tmpbuff_active_list), 0);
  EXPECT_EQ(count(x->xenv_tmpbuff_recycle_list), 2);
  EXPECT_EQ(x->xenv_n_tmpbuff_allocated, 2);
}

TEST(ScratchBuffers, LeakCheckRaisesOnTheTenthAtHighCheckingLevels) {
  for (int level : {11, 12}) {
    TopDeal d;
    d.misc.ocmomisc_error_checking_level = level;
    ASSERT_EQ(d.setup(), 0);
    int got = 0;
    const int code = deal_trap(d.cmop, [&] {
      for (int i = 0; i < 12; i++)
        if (cm_alloc_tmpbuff(d.cmop))
          got++;
    });
    if (level == 12) {
      EXPECT_EQ(code, CMO_JUMP_RUNTIME);
      EXPECT_EQ(got, 9);
      EXPECT_EQ(d.msg().rfind("CMOUTIL2: assert(xenvp->xenv_n_tmpbuff_allocated < 10) hit", 0), 0u) << d.msg();
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(got, 12);
    }
  }
}

TEST(LongNames, EmbeddedAddressesAreReadAndFreedOnce) {
  TopDeal d;
  ASSERT_EQ(d.setup(), 0);
  char *longtext = orvelsys_cpymalloc("A VERY LONG NAME", &d.cmop->cmo_orvelsys, nullptr);
  auto field = [](const char *shortname, char *addr) {
    std::vector<char> f(32, 0);
    f[0] = '@';
    const size_t k = strlen(shortname);
    memcpy(&f[1], shortname, k);
    f[k + 2] = '@';
    memcpy(&f[k + 3], &addr, sizeof addr);
    return f;
  };
  char plain[] = "ABC";
  EXPECT_EQ(cm_longname(plain), plain);
  std::vector<char> with = field("ABC", longtext), empty_short = field("", longtext), null_addr = field("ABC", nullptr);
  EXPECT_EQ(cm_longname(with.data()), longtext);
  EXPECT_EQ(cm_longname(empty_short.data()), longtext);
  EXPECT_EQ(cm_longname(null_addr.data()), null_addr.data());
  cmo_free_embed_longname(d.cmop, with.data());
  EXPECT_EQ(cm_longname(with.data()), with.data()) << "the embedded address is cleared";
  EXPECT_STREQ(with.data() + 1, "ABC") << "the short name stays";
  cmo_free_embed_longname(d.cmop, with.data());  // a second free does nothing (ASan would see a double free)
}

}  // namespace

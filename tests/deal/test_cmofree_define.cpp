// Teardown of DEFINE variables with their headers, status sums, sticky
// values and links. What a variable only names lives on the stack here, so
// freeing it fails under ASan; LeakSanitizer reports what is left behind.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "deal_fixture.h"
#include "formula/expr.h"

namespace {

using namespace dealtest;

ORVELSYS *sys(CMO *c) {
  return &c->cmo_orvelsys;
}

// A period's status sums: the embedded first block, extra_blocks more and a
// hash table with one key.
DEFINEVAR_VSTSUMPER *stsum_period(CMO *c, int nxval, int extra_blocks, int tag) {
  const size_t cell = sizeof(DEFINEVAR_STSUM) + (size_t)(nxval - 1) * sizeof(double);
  const size_t first = offsetof(DEFINEVAR_VSTSUMPER, vstsumper_vstsum) + offsetof(DEFINEVAR_VSTSUM, vstsum_v) +
                       DEFINEVAR_VSTSUM_FIRST_CELLS * cell;
  auto *per = (DEFINEVAR_VSTSUMPER *)orvelsys_sizemalloc_exact((int64_t)first, sys(c), nullptr);
  per->vstsumper_vstsum.vstsum_n = DEFINEVAR_VSTSUM_FIRST_CELLS;
  per->vstsumper_n_hash_indexes = tag;
  orvelsys_make_hash_table(nullptr, 0, 4, sys(c), &per->vstsumper_hash_table);
  orvelsys_add_to_hash_table(per->vstsumper_hash_table, "|1.0000000000e+00", 0, sys(c));
  DEFINEVAR_VSTSUM *last = &per->vstsumper_vstsum;
  for (int b = 0, n = 2 * DEFINEVAR_VSTSUM_FIRST_CELLS; b < extra_blocks; b++, n *= 2) {
    const size_t sz = offsetof(DEFINEVAR_VSTSUM, vstsum_v) + (size_t)n * cell;
    auto *blk = (DEFINEVAR_VSTSUM *)orvelsys_sizemalloc_exact((int64_t)sz, sys(c), nullptr);
    blk->vstsum_n = n;
    last->vstsum_next = blk;
    last = blk;
  }
  return per;
}

// Status sums of a variable over the deal's horizon; periods listed get a store.
DEFINEVAR_STSUM_INFO *stsum_info(CMO *c, int nxval, std::initializer_list<int> periods) {
  auto *s = mk<DEFINEVAR_STSUM_INFO>(c);
  s->definevarstsum_nxval = nxval;
  s->definevarstsum_xtoptkns = mk<char *>(c, nxval);
  for (int i = 0; i < nxval; i++)
    s->definevarstsum_xtoptkns[i] = formula("1 + 1");
  const int n = c->cmo_init_max_cf_vectsize + CMO_VECT_PAD;
  s->definevarstsum_vstsumperp = mk<DEFINEVAR_VSTSUMPER *>(c, n);
  for (int p : periods)
    s->definevarstsum_vstsumperp[p] = stsum_period(c, nxval, p % 3, p);
  return s;
}

struct Borrowed {
  char name[8] = "#V";
  char type_name[12] = "OCT_VAL";
  POOL_INFO pool{};
  double imported[4] = {1, 2, 3, 4};
};

// A variable that holds one of every member a variable can own.
DEFINEVAR *full_variable(CMO *c, Borrowed &b, DEFINEVAR *other) {
  auto *dv = mk<DEFINEVAR>(c);
  STANDARDVAR *sv = &dv->definevar_standardvar;
  sv->standardvar_name = b.name;
  sv->standardvar_typename = b.type_name;
  sv->standardvar_full_name = text(c, "VALUE OF OC");
  sv->standardvar_full_typename = text(c, "OVERCOLLATERALIZATION VALUE");
  sv->standardvar_description = text(c, "a value");
  sv->standardvar_active_expr = formula("1");
  for (int i = 0; i < 2; i++) {
    auto *e = mk<STANDARDVAR_EXPVAL>(c);
    e->standardvar_expval_text = text(c, "LOW");
    e->standardvar_expval_next = sv->standardvar_expval_list;
    sv->standardvar_expval_list = e;
    auto *r = mk<STANDARDVAR_RANGE>(c);
    r->standardvar_range_description = text(c, "HARD MIN");
    r->standardvar_range_next = sv->standardvar_range_list;
    sv->standardvar_range_list = r;
  }
  dv->definevar_type = 2;
  dv->definevar_subtype = 8;
  dv->definevar_stsum_info = stsum_info(c, 2, {0, 4});
  dv->definevar_toptkn = formula("2");
  dv->definevar_wttoptkn = formula("3");
  dv->definevar_mmtoptkn = formula("4");
  dv->definevar_valsvect = mk<double>(c, 4);
  dv->definevar_wtvalsvect = mk<double>(c, 4);
  dv->definevar_mmnvects = 2;
  for (double ***vv : {&dv->definevar_mmvalsvect, &dv->definevar_mmvect}) {
    *vv = mk<double *>(c, 2);
    for (int i = 0; i < 2; i++)
      (*vv)[i] = mk<double>(c, 4);
  }
  dv->definevar_import_dealname = text(c, "CHILD");
  dv->definevar_import_varname = text(c, "#W");
  dv->definevar_n_block_deps = 2;
  dv->definevar_v_block_deps = mk<int>(c, 2);
  for (DEFINEVAR_DYNAMIC_STICKY_INFO **l : {&dv->definevar_dynamic_stickyp, &dv->definevar_dynamic_recycle_stickyp})
    for (int i = 0; i < 3; i++) {
      auto *s = mk<DEFINEVAR_DYNAMIC_STICKY_INFO>(c);
      s->definevardynamic_sticky_pip = &b.pool;
      s->definevardynamic_sticky_next = *l;
      *l = s;
    }
  dv->definevar_indrefp = mk<INDREF>(c);
  dv->definevar_indrefp->indref_subname = text(c, "1MO");
  for (int i = 0; i < 2; i++) {
    auto *s = mk<DEFINEVAR_SUBSET>(c);
    s->definevarsubset_definevarp = other;
    if (i == 0)
      s->definevarsubset_support_asset_cf_optr_types = mk<int>(c, 2);
    s->definevarsubset_next = dv->definevar_subset_list;
    dv->definevar_subset_list = s;
  }
  dv->definevar_subvarof_info = mk<DEFINEVAR_SUBVAROF>(c);
  dv->definevar_subvarof_info->definevarsubvarof_anchor_type = 1;
  dv->definevar_subvarof_info->definevarsubvarof_anchor_definevarp = other;
  dv->definevar_subvarof_info->definevarsubvarof_anchor_str = text(c, "OCT_VAL");
  dv->definevar_subvarof_info->definevarsubvarof_subvar_list = mk<int>(c, 3);
  return dv;
}

void chain(CMO *c, DEFINEVAR *dv) {
  DEFINEVAR **tail = &c->cmo_definevars;
  while (*tail)
    tail = &(*tail)->definevar_next;
  *tail = dv;
  STRVECT *&sv = c->cmo_v_definevar_strv[dv->definevar_type];
  if (!sv)
    sv = orvelsys_strv_init(4, sys(c), nullptr);
  orvelsys_strv_add(sv, (const char *)dv, sys(c), nullptr);
}

TEST(DefineVarFree, EveryMemberOfAVariable) {
  Deal d;
  CMO *c = d.c;
  c->cmo_init_max_cf_vectsize = 6;
  Borrowed b;
  auto *plain = mk<DEFINEVAR>(c);  // the variable the links name
  plain->definevar_valsvect = mk<double>(c, 4);
  DEFINEVAR *dv = full_variable(c, b, plain);
  cm_free_definevarp(c, &dv);
  EXPECT_EQ(dv, nullptr);
  EXPECT_STREQ(b.name, "#V") << "the registry's name is not the variable's";
  EXPECT_STREQ(b.type_name, "OCT_VAL");
  EXPECT_NE(plain->definevar_valsvect, nullptr) << "a linked variable stays whole";
  cm_free_definevarp(c, &plain);
  cm_free_definevarp(c, &plain);
  cm_free_definevarp(c, nullptr);
}

TEST(DefineVarFree, ChainAndIndexVectors) {
  Deal d;
  CMO *c = d.c;
  c->cmo_init_max_cf_vectsize = 6;
  Borrowed b;
  auto *first = mk<DEFINEVAR>(c);
  first->definevar_type = 3;
  first->definevar_valsvect = mk<double>(c, 4);
  chain(c, first);
  chain(c, full_variable(c, b, first));
  auto *imported = mk<DEFINEVAR>(c);
  imported->definevar_type = 6;
  imported->definevar_import_cmop = c;
  imported->definevar_import_valsvect = b.imported;
  imported->definevar_valsvect = b.imported;
  chain(c, imported);
  cmo_definevars_free(c);
  EXPECT_EQ(c->cmo_definevars, nullptr);
  for (STRVECT *sv : c->cmo_v_definevar_strv)
    EXPECT_EQ(sv, nullptr);
  EXPECT_EQ(b.imported[3], 4) << "imported values stay with their deal";
  cmo_definevars_free(c);
}

TEST(DefineVarFree, EveryTypeCodeHasItsIndexVector) {
  Deal d;
  CMO *c = d.c;
  // Type codes run 0 to 8; the member after the vectors must stay untouched.
  c->cmo_nschedules = 7;
  for (int type = 0; type <= 8; type++) {
    auto *dv = mk<DEFINEVAR>(c);
    dv->definevar_type = (signed char)type;
    chain(c, dv);
  }
  EXPECT_EQ(c->cmo_nschedules, 7);
  ASSERT_NE(c->cmo_v_definevar_strv[8], nullptr);
  EXPECT_EQ(c->cmo_v_definevar_strv[8]->strv_n, 1);
  cmo_definevars_free(c);
  for (STRVECT *sv : c->cmo_v_definevar_strv)
    EXPECT_EQ(sv, nullptr);
}

TEST(DefineVarFree, SummaryOfOnePeriod) {
  Deal d;
  CMO *c = d.c;
  c->cmo_init_max_cf_vectsize = 6;
  const int last = c->cmo_init_max_cf_vectsize + CMO_VECT_PAD - 1;
  auto *dv = mk<DEFINEVAR>(c);
  dv->definevar_type = 2;
  dv->definevar_subtype = 8;
  dv->definevar_stsum_info = stsum_info(c, 3, {0, 2, 5, last});
  DEFINEVAR_VSTSUMPER **v = dv->definevar_stsum_info->definevarstsum_vstsumperp;
  struct Case {
    int period;
    bool had_store;
  } cases[] = {{5, true}, {5, false}, {1, false}, {-1, false}, {2, true}};
  for (const Case &k : cases) {
    if (k.period >= 0) {
      EXPECT_EQ(v[k.period] != nullptr, k.had_store) << k.period;
    }
    cm_free_definevar_stsum_1per(c, dv, k.period);
    if (k.period >= 0) {
      EXPECT_EQ(v[k.period], nullptr) << k.period;
    }
  }
  // The others are untouched.
  ASSERT_NE(v[0], nullptr);
  EXPECT_EQ(v[0]->vstsumper_n_hash_indexes, 0);
  EXPECT_EQ(orvelsys_hash_lookup("|1.0000000000e+00", 17, v[0]->vstsumper_hash_table), 0);
  ASSERT_NE(v[last], nullptr);
  EXPECT_EQ(v[last]->vstsumper_n_hash_indexes, last);
  // The last period of the horizon belongs to the vector as well.
  cm_free_definevar_stsump(c, dv);
  EXPECT_EQ(dv->definevar_stsum_info->definevarstsum_vstsumperp, nullptr);
  cm_free_definevar_stsum_1per(c, dv, 0);
  cm_free_definevar_stsum_info(c, dv);
  EXPECT_EQ(dv->definevar_stsum_info, nullptr);
  cm_free_definevar_stsum_info(c, dv);
  cm_free_definevarp(c, &dv);
  cm_free_definevar_stsum_1per(c, nullptr, 0);
}

TEST(DefineVarFree, SummaryWithoutHorizonFreesOnlyItsVector) {
  Deal d;
  CMO *c = d.c;
  c->cmo_init_max_cf_vectsize = 0;
  auto *dv = mk<DEFINEVAR>(c);
  dv->definevar_stsum_info = stsum_info(c, 1, {});
  cm_free_definevar_stsump(c, dv);
  EXPECT_EQ(dv->definevar_stsum_info->definevarstsum_vstsumperp, nullptr);
  EXPECT_EQ(dv->definevar_stsum_info->definevarstsum_nxval, 1);
  cm_free_definevarp(c, &dv);
}

TEST(DefineVarFree, ListsEachNullSafe) {
  Deal d;
  CMO *c = d.c;
  STANDARDVAR_EXPVAL *e = nullptr;
  STANDARDVAR_RANGE *r = nullptr;
  DEFINEVAR_DYNAMIC_STICKY_INFO *s = nullptr;
  DEFINEVAR_SUBSET *sub = nullptr;
  DEFINEVAR_SUBVAROF *of = nullptr;
  cm_free_stdvar_expval_list(c, &e);
  cm_free_stdvar_range(c, &r);
  cm_free_stdvar_range_list(c, &r);
  cm_free_definevar_dynamic_sticky_list(c, &s);
  cm_free_definevar_subset_list(c, &sub);
  cm_free_definevarsubvarofp(c, &of);
  cm_free_stdvar_expval_list(c, nullptr);
  cm_free_stdvar_range(c, nullptr);
  cm_free_definevar_subset_list(c, nullptr);
  cm_free_definevarsubvarofp(c, nullptr);
  // One range alone: its text and itself.
  r = mk<STANDARDVAR_RANGE>(c);
  r->standardvar_range_description = text(c, "SOFT MAX");
  cm_free_stdvar_range(c, &r);
  EXPECT_EQ(r, nullptr);
}

TEST(DefineVarFree, TheDealTeardownReachesTheVariables) {
  Deal d;
  CMO *c = d.c;
  c->cmo_init_max_cf_vectsize = 6;
  static Borrowed b;  // outlives the deal, which the fixture frees
  auto *first = mk<DEFINEVAR>(c);
  chain(c, first);
  chain(c, full_variable(c, b, first));
  EXPECT_EQ(cmo_ifini(&d.top.cmop), 0);
  EXPECT_EQ(d.top.cmop, nullptr);
}

}  // namespace

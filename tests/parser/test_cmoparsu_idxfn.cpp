// The IDX file a deal reads: the caller's name, DEFINE IDXFILE's, or the
// default by category, settlement type and issuer prefix; and the text of
// indices lacking an INITIAL INDEX value.
#include <gmock/gmock.h>

#include <string>

#include "../deal/deal_fixture.h"
#include "parser/cmodefine.h"

using namespace dealtest;

namespace {

enum { AGENCY = 0, PRIVATE = 1, WL = 2, SWAP = 4, DEBENTURE = 6 };

void rename(CMO *c, const char *name) {
  orvelsys_free(c->cmo_dealname, 0, &c->cmo_orvelsys, nullptr);
  c->cmo_dealname = text(c, name);
}

void primary_asset(CMO *c, int asset) {
  if (!c->cmo_vasset_types)
    c->cmo_vasset_types = mk<int>(c, 1);
  c->cmo_vasset_types[0] = asset;
}

TEST(IdxFileName, DefaultByCategorySettlementAndPrefix) {
  struct Case {
    int category, settltype, asset;
    const char *deal, *base;
  } cases[] = {
      {SWAP, 0, 0, "FNM123", "FNM123"},  {DEBENTURE, 0, 0, "X1", "X1"},      {AGENCY, 2, 0, "GNM1", "FHL"},
      {AGENCY, 1, 0, "ABC", "FHL"},      {AGENCY, 3, 0, "ABC", "FHLG"},      {WL, 0, 0, "fnm99", "POR"},
      {WL, 0, 0, "SAXON1", "RYL"},       {WL, 0, 0, "SASI7", "PHM"},         {WL, 0, 0, "SA", "POR"},
      {WL, 0, 0, "nmb4", "PHM"},         {WL, 0, 0, "CMC2", "CAP"},          {WL, 0, 0, "PNC9", "SMS"},
      {PRIVATE, 0, 0, "GNMA-X", "GNM"},  {PRIVATE, 0, 0, "MLMH7", "GTMH"},   {PRIVATE, 0, 0, "fnm1", "FNM"},
      {PRIVATE, 0, 0, "PT100", "POR"},   {PRIVATE, 0, 0, "GN", "POR"},       {WL, 0, 5, "FNM1", "FNM"},
      {AGENCY, 0, 0, "SAXON", "POR"},
  };
  for (const Case &k : cases) {
    Deal d;
    d.c->cmo_deal_category = (signed char)k.category;
    d.c->cmo_settltype = (char)k.settltype;
    primary_asset(d.c, k.asset);
    rename(d.c, k.deal);
    EXPECT_STREQ(cm_default_idx_fn(d.c), k.base) << k.deal;
  }
}

TEST(IdxFileName, ReverseMortgageDealsOfHmbsCollateral) {
  for (auto [type, base] : {std::pair{"hmbs ", "GNM"}, {"HMBS2", "POR"}, {"", "POR"}}) {
    Deal d;
    d.c->cmo_deal_category = WL;
    primary_asset(d.c, 28);
    d.c->cmo_vgroupp = mk<CMO__GROUP *>(d.c, 1);
    d.c->cmo_vgroupp[0] = mk<CMO__GROUP>(d.c);
    d.c->cmo_max_groupno = 0;
    if (type[0])
      d.c->cmo_vgroupp[0]->group_collat_type_str = text(d.c, type);
    EXPECT_STREQ(cm_default_idx_fn(d.c), base) << type;
  }
  Deal d;
  d.c->cmo_deal_category = WL;
  primary_asset(d.c, 28);
  d.c->cmo_max_groupno = -1;
  EXPECT_NE(deal_trap(d.c, [&] { cm_default_idx_fn(d.c); }), 0);
}

TEST(IdxFileName, CallerThenDefineThenDefault) {
  Deal d;
  rename(d.c, "PT100");
  EXPECT_STREQ(cm_get_idx_fn(d.c), "POR");
  d.c->cmo_def_idx_filename = text(d.c, "MINE");
  EXPECT_STREQ(cm_get_idx_fn(d.c), "MINE");
  d.c->cmo_idx_filename = text(d.c, "CALLER");
  EXPECT_STREQ(cm_get_idx_fn(d.c), "CALLER");
  orvelsys_free(d.c->cmo_idx_filename, 0, &d.c->cmo_orvelsys, nullptr);
  d.c->cmo_idx_filename = nullptr;
}

TEST(IdxFileName, SafeBaseNames) {
  for (const char *ok : {"POR", "POR.2024", "A-B_C", "X"})
    EXPECT_EQ(cm_idx_basename_is_safe(ok), 1) << ok;
  for (const char *bad : {"", "..", "../POR", "A/B", "A\\B", "C:POR", "/POR", "A\nB",
                          "A23456789012345678901234567890123456789012345678901234567890123456"})
    EXPECT_EQ(cm_idx_basename_is_safe(bad), 0) << bad;
}

TEST(MissedInitialIndices, NamesReferencedIndicesWithoutInitialValue) {
  Deal d;
  CMO *c = d.c;
  rename(c, "D");
  ASSERT_GE(c->cmo_max_n_index_info, 25);
  char *none = cmo_missed_init_indexes_msg(c, 1);
  EXPECT_STREQ(none, "");
  orvelsys_free(none, 0, &c->cmo_orvelsys, nullptr);

  for (int i : {0, 5, 8, 9, 10, 11}) {
    c->cmo_vindex_info[i]->cmi_referenced = 1;
    c->cmo_vindex_info[i]->cmi_referenced_by_flag = 2;
  }
  c->cmo_vindex_info[8]->cmi_referenced_by_flag = 32;  // only a prepayment model uses it
  c->cmo_vindex_info[9]->cmi_n_init_index = 1;
  c->cmo_vindex_info[10]->cmi_sofr_avg_flag = 2;
  c->cmo_vindex_info[11]->cmi_source_derived_from = 1;
  char *msg = cmo_missed_init_indexes_msg(c, 1);
  EXPECT_STREQ(msg, " For DEAL_NEW mode need INITIAL INDEX for LIBOR_1MO, CMT_1YR in topmost deal D");
  orvelsys_free(msg, 0, &c->cmo_orvelsys, nullptr);
  msg = cmo_missed_init_indexes_msg(c, 0);
  EXPECT_STREQ(msg, " For DEAL_NEW mode need INITIAL INDEX for PRIME in topmost deal D");
  orvelsys_free(msg, 0, &c->cmo_orvelsys, nullptr);
  c->cmo_vindex_info[5]->cmi_child_misc_index = 1;
  msg = cmo_missed_init_indexes_msg(c, 1);
  EXPECT_STREQ(msg, " For DEAL_NEW mode need INITIAL INDEX for LIBOR_1MO, CMT_1YR and INITIAL INDEX UNKNOWN in "
                    "topmost deal D");
  orvelsys_free(msg, 0, &c->cmo_orvelsys, nullptr);
}

}  // namespace

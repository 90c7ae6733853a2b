// The reader's parse states put aside and brought back, the
// standardized-variables string, the interface record's switch to another
// deal, and small questions about a deal.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "deal_fixture.h"

namespace {

using namespace dealtest;

// Each nested text has a record of its own and a record number to match.
void start_text(CMO *c, int i) {
  for (char *p : {c->cmo_pars_rdrec, c->cmo_pars_merge_anchor})
    orvelsys_free(p, 0, &c->cmo_orvelsys, nullptr);
  c->cmo_pars_recnum = 100 + i;
  c->cmo_pars_rdrec = text(c, ("record " + std::to_string(i)).c_str());
  c->cmo_pars_tknp = c->cmo_pars_rdrec + 7;
  c->cmo_pars_merge_anchor = text(c, "merged");
  c->cmo_parsing_what = (char)(i % 3);
}

TEST(ParseStateStack, TenNestedSavesAndNoEleventh) {
  Deal d;
  CMO *c = d.c;
  PFILE *slots[CMO_MAX_PFILE_NUMBER] = {};
  for (int i = 0; i < CMO_MAX_PFILE_NUMBER; i++) {
    start_text(c, i);
    ASSERT_EQ(deal_trap(c, [&] { slots[i] = cm_save_pars_status(c, nullptr); }), 0) << d.top.msg();
    EXPECT_EQ(slots[i], &c->cmo_pfilep[i]);
    EXPECT_EQ(c->cmo_pars_rdrec, nullptr) << "the slot took the record over";
    EXPECT_EQ(c->cmo_pars_merge_anchor, nullptr);
  }
  EXPECT_EQ(cm_get_open_pfile(c), -1);
  start_text(c, 10);
  EXPECT_NE(deal_trap(c, [&] { cm_save_pars_status(c, nullptr); }), 0);
  EXPECT_EQ(d.top.msg(), "CMO_MAX_PFILE_NUMBER exceeded");
  // Each text goes on where it stopped, innermost first.
  for (int i = CMO_MAX_PFILE_NUMBER - 1; i >= 0; i--) {
    cm_restore_pars_status(c, slots[i], 1);
    EXPECT_EQ(c->cmo_pars_recnum, 100 + i);
    EXPECT_STREQ(c->cmo_pars_rdrec, ("record " + std::to_string(i)).c_str());
    EXPECT_EQ(c->cmo_pars_tknp, c->cmo_pars_rdrec + 7);
    EXPECT_EQ(c->cmo_parsing_what, i % 3);
    EXPECT_EQ(slots[i]->pf_in_use, 0);
    EXPECT_EQ(slots[i]->pf_rdrec, nullptr);
  }
  EXPECT_EQ(cm_get_open_pfile(c), 0);
  orvelsys_free(c->cmo_pars_rdrec, 0, &c->cmo_orvelsys, nullptr);
  orvelsys_free(c->cmo_pars_merge_anchor, 0, &c->cmo_orvelsys, nullptr);
  c->cmo_pars_rdrec = c->cmo_pars_merge_anchor = nullptr;
}

TEST(ParseStateStack, ASlotKeptAfterARestoreTakesTheNextSave) {
  Deal d;
  CMO *c = d.c;
  start_text(c, 1);
  c->cmo_pars_fn = text(c, "deal.cdi");
  PFILE *pf = nullptr;
  ASSERT_EQ(deal_trap(c, [&] { pf = cm_save_pars_status(c, nullptr); }), 0) << d.top.msg();
  EXPECT_EQ(pf->pf_in_use, 2) << "the file name stays the deal's";
  EXPECT_EQ(pf->pf_fn, c->cmo_pars_fn);
  cm_restore_pars_status(c, pf, 0);
  EXPECT_EQ(pf->pf_in_use, 2);
  EXPECT_EQ(cm_get_open_pfile(c), 1);
  EXPECT_STREQ(c->cmo_pars_rdrec, "record 1");
  start_text(c, 2);  // the restored record is the reader's again
  PFILE *again = nullptr;
  ASSERT_EQ(deal_trap(c, [&] { again = cm_save_pars_status(c, pf); }), 0) << d.top.msg();
  EXPECT_EQ(again, pf);
  EXPECT_STREQ(pf->pf_rdrec, "record 2");
  cm_restore_pars_status(c, pf, 1);
  EXPECT_STREQ(c->cmo_pars_fn, "deal.cdi");
  EXPECT_EQ(c->cmo_pars_fn_initialized, c->cmo_pars_fn);
  for (char **p : {&c->cmo_pars_rdrec, &c->cmo_pars_merge_anchor, &c->cmo_pars_fn}) {
    orvelsys_free(*p, 0, &c->cmo_orvelsys, nullptr);
    *p = nullptr;
  }
}

/* ---- standardized-variables string ---- */

std::string unpack(char *packed) {
  long len = -1;
  char *data = cryp_str2data(packed, &len);
  std::string s = data ? std::string(data, (size_t)len) : "<none>";
  free(data);
  free(packed);
  return s;
}

TEST(StandardizedVariablesString, OnlyOverridableVariablesGoInIt) {
  Deal d;
  // Accept-override 0 and 3, and 2 without an ACTIVE_WHEN formula, stay out.
  STANDARDVAR *last = nullptr;
  for (int a : {0, 3, 2}) {
    auto *sv = mk<STANDARDVAR>(d.c);
    sv->standardvar_name = text(d.c, "#V");
    sv->standardvar_accept_override = a;
    (last ? last->standardvar_next : d.c->cmo_standardvars) = sv;
    last = sv;
  }
  char *packed = nullptr;
  ASSERT_EQ(deal_trap(d.c, [&] { packed = cm_calc_dummy_ocmop_string(d.c, 0, nullptr); }), 0) << d.top.msg();
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(unpack(packed), "");
  while (STANDARDVAR *sv = d.c->cmo_standardvars) {
    d.c->cmo_standardvars = sv->standardvar_next;
    orvelsys_free(sv->standardvar_name, 0, &d.c->cmo_orvelsys, nullptr);
    orvelsys_free(sv, 0, &d.c->cmo_orvelsys, nullptr);
  }
}

TEST(StandardizedVariablesString, SettingTakesOnlyStandardizeStatements) {
  struct Case {
    const char *text;
    const char *msg;
  } cases[] = {
      {"DEFINE STANDARDIZE UNKNOWN #A = 1\n DEFINE STANDARDIZE UNKNOWN #B = 2\n",
       "not yet supported: standardized-variables string"},
      {"DEFINE STANDARDIZE UNKNOWN #A = 1\nTRANCHE \"X\"\n",
       "standardized-variables string holds more than DEFINE STANDARDIZE statements"},
      {"INCLUDE \"/etc/passwd\"\n", "standardized-variables string holds more than DEFINE STANDARDIZE statements"},
  };
  for (const Case &k : cases) {
    Deal d;
    char *packed = cryp_data2str(k.text, (long)strlen(k.text));
    EXPECT_NE(deal_trap(d.c, [&] { cm_calc_dummy_ocmop_string(d.c, 1, packed); }), 0);
    EXPECT_EQ(d.top.msg(), k.msg) << k.text;
    free(packed);
  }
}

/* ---- interface record on another deal ---- */

TEST(InterfaceSwitch, NameAndDealComeBack) {
  Deal a, b;
  OCMO o{};
  o.ocmo_dealname = text(a.c, "TOP");
  o.ocmo_cmop = a.c;
  char *prev = cmo_replace_matriarch_dealname_and_cmop(&o, b.c, "CHILD");
  EXPECT_STREQ(o.ocmo_dealname, "CHILD");
  EXPECT_EQ(o.ocmo_cmop, b.c);
  EXPECT_STREQ(prev, "TOP");
  cmo_restore_matriarch_dealname_and_cmop(&o, a.c, prev);
  EXPECT_STREQ(o.ocmo_dealname, "TOP");
  EXPECT_EQ(o.ocmo_cmop, a.c);
  orvelsys_free(o.ocmo_dealname, 0, &a.c->cmo_orvelsys, nullptr);
}

/* ---- small questions ---- */

TEST(DealQuestions, RealTranchesAliasesAndDebugRules) {
  Deal d;
  auto *t1 = mk<TRANCHE>(d.c), *t2 = mk<TRANCHE>(d.c);
  snprintf(t1->t_name, sizeof t1->t_name, "A1");
  snprintf(t2->t_name, sizeof t2->t_name, "R");
  t1->t_real = 1;
  t1->t_next = t2;
  d.c->cmo_tranches = t1;
  EXPECT_EQ(cm_name_is_real_tranche(d.c, "A1"), 1);
  EXPECT_EQ(cm_name_is_real_tranche(d.c, "R"), 0) << "not a real tranche";
  EXPECT_EQ(cm_name_is_real_tranche(d.c, "A"), 0);
  d.c->cmo_tranches = nullptr;
  orvelsys_free(t1, 0, &d.c->cmo_orvelsys, nullptr);
  orvelsys_free(t2, 0, &d.c->cmo_orvelsys, nullptr);

  EXPECT_EQ(cm_alias_dealname(d.c), nullptr);
  auto *a1 = mk<ALIAS>(d.c), *a2 = mk<ALIAS>(d.c);
  a1->alias_type = 1;
  a1->alias_string = text(d.c, "ONE");
  a2->alias_type = 0;
  a2->alias_string = text(d.c, "ZERO");
  a1->alias_next = a2;
  d.c->cmo_alias_list = a1;
  EXPECT_STREQ(cm_alias_dealname(d.c), "ZERO");

  d.c->cmo_deal_has_feature = 0x80;
  EXPECT_EQ(cm_deal_has_debug_rules(d.c), 1);
  d.c->cmo_deal_has_feature = 0x7f;
  EXPECT_EQ(cm_deal_has_debug_rules(d.c), 0);
}

}  // namespace

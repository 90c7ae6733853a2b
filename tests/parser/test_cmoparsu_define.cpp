// DEFINE statements: the kind word and the SYMVAR default, the kinds read by
// the dispatcher itself, the closing check and the kinds still to be built.
#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "lex_fixture.h"
#include "parser/cmodefine.h"

using lextest::Lex;
using testing::HasSubstr;

namespace {

// The current record as the reader leaves it: upper-cased, with the written
// text beside it.
struct DefineRec : Lex {
  std::string raw;
  explicit DefineRec(const std::string &written) { put(written); }
  ~DefineRec() { c->cmo_pars_rdrec_raw = nullptr; }
  void put(const std::string &written) {
    raw = written;
    std::string up = written;
    for (char &ch : up)
      ch = (char)toupper((unsigned char)ch);
    set(up);
    c->cmo_pars_rdrec_size = (int)rec.size();
    c->cmo_pars_rdrec_raw = up == written ? nullptr : raw.data();
  }
  // Parses the record as the text behind DEFINE; "" or the stopping message.
  std::string define(const std::string &written) {
    put(written);
    return stops([&] { cm_pars_define(c); });
  }
};

// A kind parser double: records where the cursor stood and eats the record.
std::vector<std::string> seen;
void record_rest(CMO *cmop) {
  seen.push_back(cmop->cmo_pars_tknp);
  cmop->cmo_pars_tknp += strlen(cmop->cmo_pars_tknp);
}

struct Plug {
  const char *kind;
  CM_DEFINE_KIND_FCN old;
  Plug(const char *k, CM_DEFINE_KIND_FCN f) : kind(k), old(cm_define_kind_parser(k, f)) { seen.clear(); }
  ~Plug() { cm_define_kind_parser(kind, old); }
};

TEST(DefineDispatch, KindTableIsSortedForItsBinarySearch) {
  for (int i = 1; i < CM_N_DEFINE_KINDS; i++)
    EXPECT_LT(std::string(define_list[i - 1]), std::string(define_list[i])) << i;
  EXPECT_EQ(define_list[CM_N_DEFINE_KINDS], nullptr);
}

TEST(DefineDispatch, UnknownKindWordIsReadAsSymvarFromThatWord) {
  DefineRec x("");
  Plug plug("SYMVAR", record_rest);
  EXPECT_EQ(x.define(" #X = 1"), "");
  EXPECT_EQ(x.define(" SYMVAR #X = 1"), "");
  EXPECT_EQ(x.define(" SYMVARX = 1"), "");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "#X = 1");
  EXPECT_EQ(seen[0], seen[1].substr(1));  // the same text, one blank apart
  EXPECT_EQ(seen[2], "SYMVARX = 1");
}

TEST(DefineDispatch, KindsStillToBeBuiltStopByName) {
  DefineRec x("");
  EXPECT_THAT(x.define(" #X = 1"), HasSubstr("not yet supported: DEFINE SYMVAR"));
  EXPECT_THAT(x.define(" HEDGE \"A\""), HasSubstr("not yet supported: DEFINE HEDGE"));
  EXPECT_THAT(x.define(" WTR_LEDGER X"), HasSubstr("not yet supported: DEFINE WTR_LEDGER"));
  EXPECT_THAT(x.define(" EXCHANGE A = B"), HasSubstr("not yet supported: DEFINE EXCHANGE"));
  EXPECT_EQ(x.c->cmo_deal_has_exchanges, 1);
  Plug plug("TRANCHE", record_rest);
  EXPECT_EQ(x.define(" TRANCHE \"A\", \"B\""), "");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], " \"A\", \"B\"");
}

TEST(DefineDispatch, MarketCategoryByWordOrByDescriptionAsWritten) {
  struct Case {
    const char *text;
    int code;  // -1: an error naming the text
  } cases[] = {
      {" DEAL_MARKET_CATEGORY SME", 18},
      {" DEAL_MARKET_CATEGORY \"Balance Sheet CLO\"", 19},
      {" DEAL_MARKET_CATEGORY \"Solar\"", 31},
      {" DEAL_MARKET_CATEGORY HOUSING_AUTHORITY", 1},
      {" DEAL_MARKET_CATEGORY \"solar\"", -1},
      {" DEAL_MARKET_CATEGORY ???", -1},
      {" DEAL_MARKET_CATEGORY \"???\"", -1},
      {" DEAL_MARKET_CATEGORY SMEX", -1},
  };
  for (const Case &k : cases) {
    DefineRec x("");
    const std::string stop = x.define(k.text);
    if (k.code < 0) {
      EXPECT_THAT(stop, HasSubstr("unknown DEAL_MARKET_CATEGORY")) << k.text;
      EXPECT_EQ(x.c->cmo_deal_market_category, 0) << k.text;
    } else {
      EXPECT_EQ(stop, "") << k.text;
      EXPECT_EQ(x.c->cmo_deal_market_category, k.code) << k.text;
    }
  }
  DefineRec x("");
  EXPECT_THAT(x.define(" DEAL_MARKET_CATEGORY \"solar\""), HasSubstr("descr: \"solar\""));
  EXPECT_THAT(x.define(" DEAL_MARKET_CATEGORY XYZ"), HasSubstr("unknown DEAL_MARKET_CATEGORY: (XYZ)"));
}

TEST(DefineDispatch, FlagsAndCodesWithoutParsers) {
  DefineRec x("");
  x.checking_level(12);
  EXPECT_EQ(x.define(" DEFAULT_BALLOON_SCHED SCHED_AMORTIZED"), "");
  EXPECT_EQ(x.c->cmo_default_balloon_sched, 0);
  EXPECT_EQ(x.define(" DEFAULT_BALLOON_SCHED SCHED_ALL"), "");
  EXPECT_EQ(x.c->cmo_default_balloon_sched, 4);
  EXPECT_THAT(x.define(" DEFAULT_BALLOON_SCHED SCHED"), HasSubstr("Not a valid keyword"));
  EXPECT_EQ(x.define(" COLLATVAR_OVER_PHASE"), "");
  EXPECT_EQ(x.c->cmo_collat_symvar_over_phases, 1);
  EXPECT_EQ(x.define(" TR_INDEXDEPS_ALL ! all of them"), "");
  EXPECT_EQ(x.c->cmo_tr_indexdeps_all, 1);
  EXPECT_EQ(x.define(" DERIVED_INDEX_REF_FOR_34H SOFR_AVG LIBOR_1MO"), "");
  EXPECT_EQ(x.define(" POOL_TO_COLL_SHIFT YES"), "");
  EXPECT_EQ(x.c->cmo_deal_with_pool_to_coll_shift, 1);
  EXPECT_EQ(x.define(" POOL_TO_COLL_SHIFT NO"), "");
  EXPECT_EQ(x.c->cmo_deal_with_pool_to_coll_shift, 0);
  EXPECT_EQ(x.define(" FEATURE_REQUIRED \"3.1A_PAY_RECOLLAT_ANYGROUPS\""), "");
  EXPECT_EQ(x.define(" FEATURE_REQUIRED \"3.1A_PAY_RECOLLAT_ANYGROUPS\""), "");
  ASSERT_NE(x.c->cmo_features_required, nullptr);
  EXPECT_EQ(x.c->cmo_features_required[0], 1);
  EXPECT_EQ(x.c->cmo_features_required[1], 0);
  EXPECT_THAT(x.define(" FEATURE_REQUIRED \"NO_SUCH\""),
              HasSubstr("Deal DEAL1:  \"NO_SUCH\" is not a valid keyword for DEFINE FEATURE_REQUIRED "));
}

TEST(DefineDispatch, ClosingCheckAtLevelTwelve) {
  DefineRec x("");
  x.checking_level(12);
  EXPECT_THAT(x.define(" TR_INDEXDEPS_ALL EXTRA"), HasSubstr("Unexpected info after define statement - EXTRA"));
  x.checking_level(11);
  EXPECT_EQ(x.define(" TR_INDEXDEPS_ALL EXTRA"), "");
}

TEST(DefineDispatch, IdxFileNameOrInternalIndexInformation) {
  {
    DefineRec x("");
    x.checking_level(12);
    EXPECT_EQ(x.define(" IDXFILE \"POR2\""), "");
    EXPECT_STREQ(x.c->cmo_def_idx_filename, "POR2");
    EXPECT_THAT(x.define(" IDXFILE \"POR3\""), HasSubstr("Duplicated DEFINE IDXFILE line"));
    EXPECT_EQ(x.define(" IDXFILE USE_INTERNAL_IDX_INFO SINCE 20200101"), "");
    EXPECT_EQ(x.c->cmo_internal_idx_info, 1);
    EXPECT_EQ(x.c->cmo_internal_idx_info_since, 20200101);
    EXPECT_THAT(x.define(" IDXFILE USE_INTERNAL_IDX_INFO"),
                HasSubstr("DEFINE IDXFILE USE_INTERNAL_IDX_INFO line found but DEFINE IDXFILE line previously"));
    EXPECT_THAT(x.define(" IDXFILE POR"),
                HasSubstr(" DEFINE IDXFILE expects quoted \"IDX_filename\" or USE_INTERNAL_IDX_INFO"));
  }
  {
    // Below level 12 the later name replaces the earlier one.
    DefineRec x("");
    x.checking_level(11);
    EXPECT_EQ(x.define(" IDXFILE USE_INTERNAL_IDX_INFO"), "");
    EXPECT_EQ(x.define(" IDXFILE \"A\""), "");
    EXPECT_EQ(x.define(" IDXFILE \"B\""), "");
    EXPECT_STREQ(x.c->cmo_def_idx_filename, "B");
    x.checking_level(12);
    EXPECT_THAT(x.define(" IDXFILE \"C\""), HasSubstr("Duplicated DEFINE IDXFILE line"));
  }
}

TEST(DefineDispatch, IdxFileNameNamesOneFileOfTheDealDirectories) {
  for (const char *name : {"../POR", "SUB/POR", "SUB\\POR", "C:POR", "/etc/POR", "..", "",
                           "A234567890123456789012345678901234567890123456789012345678901234X"}) {
    DefineRec x("");
    const std::string text = std::string(" IDXFILE \"") + name + "\"";
    EXPECT_THAT(x.define(text), HasSubstr("DEFINE IDXFILE expects a file name without directory")) << name;
    EXPECT_EQ(x.c->cmo_def_idx_filename, nullptr) << name;
  }
  DefineRec x("");
  EXPECT_EQ(x.define(" IDXFILE \"POR.2024\""), "");
}

TEST(DefineDispatch, NameListsAndSectionPlacement) {
  DefineRec x("");
  EXPECT_EQ(x.define(" OBSOLETE_GROUP_NAMES \"G1\", \"G2\""), "");
  ASSERT_NE(x.c->cmo_obsolete_groupnames_strv, nullptr);
  ASSERT_EQ(x.c->cmo_obsolete_groupnames_strv->strv_n, 2);
  EXPECT_STREQ(x.c->cmo_obsolete_groupnames_strv->strv_str[1], "G2");
  // A name that a group of the deal still has.
  auto *g = dealtest::mk<CMO__GROUP>(x.c);
  snprintf(g->group_name, sizeof g->group_name, "%s", "G3");
  x.c->cmo_vgroupp = dealtest::mk<CMO__GROUP *>(x.c, 1);
  x.c->cmo_vgroupp[0] = g;
  x.c->cmo_max_groupno = 0;
  EXPECT_THAT(x.define(" OBSOLETE_GROUP_NAMES \"G4\", \"G3\""), HasSubstr("Obsolete group name \"G3\" already in use"));
  EXPECT_EQ(x.c->cmo_obsolete_groupnames_strv->strv_n, 3);

  x.c->cmo_parse_first_tranche_declared = 1;
  EXPECT_THAT(x.define(" PAYRULE_SECTION_NON_PAYMONTH \"NPM\""),
              HasSubstr("DEFINE PAYRULE_SECTION_NON_PAYMONTH must be placed before first tranche/block definition"));
  EXPECT_EQ(x.c->cmo_non_paymonth_section_name, nullptr);
}

}  // namespace

// The first line of a deal file: the category, agency and settlement type,
// asset types, restrictions and the language version a deal needs, and the
// defaults the set-up derives from them.
#include <gmock/gmock.h>

#include <string>

#include "load_fixture.h"

using namespace loadtest;
using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

int parse(LoadDeal &d, const std::string &first_line, const char *name = "DEAL", int level = 0) {
  d.input(first_line + "\n");
  d.c->cmo_cmoerrp->cmoerr_error_checking_level = level;
  d.c->cmo_deal_category = -1;  // as the load driver leaves it
  return d.trap([&] { cm_pars_cdi(d.c, name); });
}

std::string issuer(LoadDeal &d) {
  const char *v = cm_get_deal_entity_legacy_current_value(d.c, 0, 13, 99999999);
  return v ? v : "";
}

TEST(DealFileFirstLine, PlainAgencyDeal) {
  LoadDeal d;
  ASSERT_EQ(parse(d, "! DEAL.CDI"), 0) << d.msg();
  EXPECT_EQ(d.c->cmo_deal_category, 0);
  EXPECT_EQ(d.c->cmo_vasset_types[0], 0);
  EXPECT_EQ(d.c->cmo_deal_agency_type, 0);
  EXPECT_EQ(d.c->cmo_settltype, 0);
  EXPECT_EQ(issuer(d), "DEAL");
  EXPECT_EQ(d.c->cmo_default_balloon_sched, 4);
  ASSERT_NE(d.c->cmo_tranches, nullptr);  // the blank first tranche
  EXPECT_EQ(d.c->cmo_deal_has_feature & 0x20, 0x20u);  // no payment rules
}

TEST(DealFileFirstLine, NamesDecideAgencyIssuerAndSettlement) {
  struct Case {
    const char *line;
    const char *name;
    int agency, settltype;
    const char *issuer;
  } cases[] = {
      {"! FNM123.CDI", "FNM123", 1, 0, "FANNIE MAE"},
      {"! FHLABC.CDI", "FHLABC", 2, 1, "FREDDIE MAC"},
      {"! FHLGABC.CDI", "FHLGABC", 2, 3, "FREDDIE MAC"},
      {"! FHLXABC.CDI", "FHLXABC", 2, 2, "FREDDIE MAC"},
      {"! GNM1.CDI", "GNM1", 3, 0, "GINNIE MAE"},
      {"! D.CDI AGENCY_FHL", "D", 2, 0, "FREDDIE MAC"},
      {"! D.CDI ! REMARK AGENCY_GNM", "D", 3, 0, "GINNIE MAE"},
  };
  for (const Case &k : cases) {
    LoadDeal d;
    ASSERT_EQ(parse(d, k.line, k.name), 0) << k.line << ": " << d.msg();
    EXPECT_EQ(d.c->cmo_deal_agency_type, k.agency) << k.line;
    EXPECT_EQ(d.c->cmo_settltype, k.settltype) << k.line;
    EXPECT_EQ(issuer(d), k.issuer) << k.line;
  }
}

TEST(DealFileFirstLine, KeysAndTheirEffects) {
  LoadDeal r;
  ASSERT_EQ(parse(r, "! D.CDI RESTRICTED_05 RESTRICTED"), 0) << r.msg();
  EXPECT_EQ(r.c->cmo_deal_restriction, 1);
  EXPECT_EQ(r.c->cmo_deal_restricted_05, 1);

  LoadDeal a;
  ASSERT_EQ(parse(a, "! D.CDI ASSET_BACKED_CDO"), 0) << a.msg();
  EXPECT_EQ(a.c->cmo_deal_category, 2);
  EXPECT_EQ(a.c->cmo_vasset_types[0], 20);
  EXPECT_EQ(a.c->cmo_settings_credit_support_reporting, 1);
  EXPECT_EQ(a.c->cmo_settings_cdu_use_asof_date, 1);
  EXPECT_EQ(a.c->cmo_cashflow_reinv_flag, 2);

  LoadDeal t;
  ASSERT_EQ(parse(t, "! D.CDI ASSET_TYPE WL, AUTOLOAN,HOMEEQUITY"), 0) << t.msg();
  ASSERT_EQ(t.c->cmo_nasset_types, 3);
  EXPECT_THAT(std::vector<int>(t.c->cmo_vasset_types, t.c->cmo_vasset_types + 3), ElementsAre(0, 2, 3));
  EXPECT_EQ(t.c->cmo_deal_requires_parsetime_cf_run, 2);

  LoadDeal s;
  ASSERT_EQ(parse(s, "! D.CDI SWAP COUNTRY_CODE GBR"), 0) << s.msg();
  EXPECT_EQ(s.c->cmo_deal_category, 4);
  EXPECT_EQ(s.c->cmo_is_swap_deal, 1);
  EXPECT_EQ(s.c->cmo_max_payrulemos, 1);
  EXPECT_STREQ(s.c->cmo_deal_country_code, "GBR");
  EXPECT_EQ(issuer(s), "DEAL");
}

TEST(DealFileFirstLine, CountryCodesAreKeptWhole) {
  struct Case {
    const char *line;
    const char *code;  // nullptr: the deal has none (USA)
  } cases[] = {
      {"! D.CDI", nullptr},
      {"! D.CDI COUNTRY_CODE USA", nullptr},
      {"! D.CDI COUNTRY_CODE EUROZONE", "EUROZONE"},
      {"! D.CDI COUNTRY_CODE ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"},
      // The later code replaces the earlier one; the trailing keys read it too.
      {"! D.CDI COUNTRY_CODE GBR COUNTRY_CODE NETHERLANDS", "NETHERLANDS"},
      {"! D.CDI ! COUNTRY_CODE SWITZERLAND", "SWITZERLAND"},
  };
  for (const Case &k : cases) {
    LoadDeal d;
    ASSERT_EQ(parse(d, k.line), 0) << k.line << ": " << d.msg();
    if (k.code) {
      EXPECT_STREQ(d.c->cmo_deal_country_code, k.code) << k.line;
    } else {
      EXPECT_EQ(d.c->cmo_deal_country_code, nullptr) << k.line;
    }
  }
  LoadDeal longer;
  EXPECT_NE(parse(longer, "! D.CDI COUNTRY_CODE ABCDEFGHIJKLMNOPQRSTUVWXYZ12345"), 0) << "31 characters";
}

TEST(DealFileFirstLine, VersionsTheLibraryCanRead) {
  LoadDeal ok;
  ASSERT_EQ(parse(ok, "! D.CDI #CMOVER_3.5c ! #CMOVER_3.5e"), 0) << ok.msg();
  EXPECT_STREQ(ok.c->cmo_compatible_cmover, "3.5E");
  for (const char *v : {"3.5g", "3.5f_P1"}) {
    LoadDeal d;
    EXPECT_NE(parse(d, std::string("! D.CDI #CMOVER_") + v), 0) << v;
    EXPECT_THAT(d.msg(), StartsWith("#CMOVER: Deal PT100 is incompatible with your version of the Orvel Tessaline. You "
                                    "are using version 3.5f."))
        << v;
  }
}

TEST(DealFileFirstLine, Refusals) {
  struct Case {
    const char *line;
    int level;
    const char *msg;
  } cases[] = {
      {"!", 0, "First record of CDI must be of form: ! dealname.CDI  [PRIVATE] [FHLMC]"},
      {"! D.CDI PRIVATEX", 0, "Not a valid keyword: X "},
      {"! D.CDI NOSUCH", 0, "Not a valid keyword: NOSUCH "},
      {"! D.CDI PRIVATE AGENCY_FHL", 0, "AGENCY_xxx keyword can only be used on agency deals"},
      {"! D.CDI ASSET_TYPE NOSUCH", 0, "Not a valid ASSET_TYPE: NOSUCH "},
      {"! D.CDI WHOLE_LOAN PRIVATE", 1, "Incorrect setting of deal category as PRIVATE. Already set as WL"},
      {"! D.CDI WHOLE_LOAN COMMERCIAL", 1, "Incorrect setting first asset type as COMMERCIAL. Already set as WL"},
      {"! D.CDI", 1, "CDI must have at least one real block"},
  };
  for (const Case &k : cases) {
    LoadDeal d;
    EXPECT_NE(parse(d, k.line, "DEAL", k.level), 0) << k.line;
    EXPECT_THAT(d.msg(), StartsWith(k.msg)) << k.line;
  }
}

}  // namespace

// Alternate-identifier tables: exact and prefix searches, normalising, the
// CUSIP/ISIN conversions and fallbacks, table set-up and its failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_fixture.h"
#include "dealdb/cmodbinf_int.h"

using dbtest::table;
using dbtest::TempDb;

namespace {

const std::vector<std::string> kTrCols = {"CUSIP", "DEALNAME", "TRNAME"};

struct Found {
  int rc;
  std::string deal, tr;
};

Found search(OCMODB *h, const char *id, int kind) {
  char deal[21] = "junk", tr[21] = "junk";
  const int rc = ocmodb_altid_search(h, (char *)id, kind, deal, tr);
  return {rc, deal, tr};
}

}  // namespace

// Published identifiers: the ISIN of each CUSIP as issued.
TEST(AltId, CusipIsinConversions) {
  struct Case {
    const char *cusip;
    const char *prefix;
    const char *isin;
  } cases[] = {
      {"037833100", "US", "US0378331005"},
      {"03783310", "US", "US0378331005"},
      {"594918104", "US", "US5949181045"},
      {"780087102", "CA", "CA7800871021"},
      {"38259P508", "US", "US38259P5089"},
      {"0378331", "US", ""},
      {"037833100", "USA", ""},
      {"459200101", "US", "US4592001014"},
  };
  for (const auto &c : cases) {
    char isin[13] = "junk";
    cm_conv_cusip_to_isin(c.cusip, c.prefix, isin);
    EXPECT_STREQ(isin, c.isin) << c.cusip << " " << c.prefix;
  }
  struct Back {
    const char *isin;
    const char *cusip;
    int us;
  } backs[] = {
      {"US0378331005", "037833100", 1}, {"CA7800871021", "780087102", 0}, {"GB0002634946", "", 0}, {"US03783", "", 0}};
  for (const auto &b : backs) {
    char cusip[10] = "junk";
    EXPECT_EQ(cmo_conv_isin_to_cusip(b.isin, cusip), b.us) << b.isin;
    EXPECT_STREQ(cusip, b.cusip) << b.isin;
  }
}

TEST(AltId, LengthRulesAndNormalising) {
  TempDb db;
  db.write("cmocusip.inf", table(kTrCols, {"037833100|APPLE01|A", "0378331|SHORT|S", "594918104|MSFT01|B1"}));
  OCMODB *h = ocmodb_init(db.path(), 0, 1);
  ASSERT_NE(h, nullptr);
  struct Case {
    const char *id;
    int kind;
    int rc;
    const char *deal;
    const char *tr;
  } cases[] = {
      {"03783310", 0, 1, "APPLE01", "A"},     // 8 characters: prefix search finds the 9-character form
      {"037833100", 1, 1, "APPLE01", "A"},    // exact
      {"03783310", 1, 1, "APPLE01", "A"},     // CUSIP prefix
      {"0378331", 1, 0, "", ""},              // a CUSIP of 7 characters is not searched
      {"0378331", 0, 0, "", ""},              // any kind on a CUSIP table searches as a CUSIP
      {"0378331000", 1, 0, "", ""},           // 10 characters
      {"594918104  ", 0, 1, "MSFT01", "B1"},  // trailing blanks go
      {"037833100\t", 0, 1, "APPLE01", "A"},
      {" 037833100", 0, 0, "", ""},  // a leading blank stays
      {"03783310X", 1, 0, "", ""},
  };
  for (const auto &c : cases) {
    const Found f = search(h, c.id, c.kind);
    EXPECT_EQ(f.rc, c.rc) << "'" << c.id << "' kind " << c.kind;
    EXPECT_EQ(f.deal, c.deal) << c.id;
    EXPECT_EQ(f.tr, c.tr) << c.id;
    if (f.rc) {
      EXPECT_EQ(h->ocmodb_altid_type, 1) << c.id;
    }
  }
  // Lower-case letters are upper-cased before the search.
  TempDb g;
  g.write("cmocusip.inf", table(kTrCols, {"38259P508|GOOG01|C"}));
  OCMODB *h2 = ocmodb_init(g.path(), 0, 1);
  ASSERT_NE(h2, nullptr);
  EXPECT_EQ(search(h2, "38259p508 ", 0).deal, "GOOG01");
  ocmodb_free(&h2);
  ocmodb_free(&h);
}

TEST(AltId, CusipFoundThroughIsinTable) {
  struct Case {
    const char *prefixes_env;  // NULL: no variable
    const char *id;
    int rc;
    const char *deal;
  } cases[] = {
      {nullptr, "594918104", 1, "MSFT01"},                                  // "US" then "CA" by default
      {nullptr, "780087102", 1, "RBC01"},  {"\"CA\"", "594918104", 0, ""},  // only the named prefix is tried
      {"\"CA\"", "780087102", 1, "RBC01"}, {"\"\"", "780087102", 0, ""},    // an empty list tries nothing
      {nullptr, "59491810", 1, "MSFT01"},
  };
  for (const auto &c : cases) {
    TempDb db;
    db.write("cmocusip.inf", table(kTrCols, {"037833100|APPLE01|A"}));
    const std::string env = c.prefixes_env ? std::string("=ENV COUNTRY_CODE_PREFIXES ") + c.prefixes_env + "\n" : "";
    db.write("cmoisin.inf", table(kTrCols, {"US5949181045|MSFT01|B1", "CA7800871021|RBC01|X"}, env));
    OCMODB *h = ocmodb_init(db.path(), 0, 1);
    ASSERT_NE(h, nullptr);
    const Found f = search(h, c.id, 0);
    EXPECT_EQ(f.rc, c.rc) << c.id << " " << (c.prefixes_env ? c.prefixes_env : "-");
    EXPECT_EQ(f.deal, c.deal) << c.id;
    ocmodb_free(&h);
  }
}

TEST(AltId, IsinFallsBackToCusipAndPoolTables) {
  TempDb db;
  db.write("cmocusip.inf", table(kTrCols, {"037833100|APPLE01|A", "780087102|RBC01|X"}));
  db.write("cmoisin.inf", table(kTrCols, {"US9999999999|OTHER|Z"}));
  db.write("mbscusip.inf", table({"CUSIP", "DEALNAME"}, {"594918104|FNMAPOOL"}));
  OCMODB *h = ocmodb_init(db.path(), 0, 1);
  ASSERT_NE(h, nullptr);
  struct Case {
    const char *isin;
    int rc;
    const char *deal;
    const char *tr;
  } cases[] = {
      {"US0378331005", 1, "APPLE01", "A"},   // CUSIP table
      {"CA7800871021", 1, "RBC01", "X"},     // a Canadian ISIN keeps its CUSIP
      {"US5949181045", 1, "FNMAPOOL", "1"},  // pool table, tranche "1"
      {"GB0002634946", 0, "", ""},           // no CUSIP of other prefixes
      {"US999999999", 1, "OTHER", "Z"},      // 11 characters: prefix search of the ISIN table
  };
  for (const auto &c : cases) {
    const Found f = search(h, c.isin, 2);
    EXPECT_EQ(f.rc, c.rc) << c.isin;
    EXPECT_EQ(f.deal, c.deal) << c.isin;
    EXPECT_EQ(f.tr, c.tr) << c.isin;
    if (f.rc) {
      EXPECT_EQ(h->ocmodb_altid_type, 2) << c.isin;
    }
  }
  ocmodb_free(&h);
}

TEST(AltId, BloombergTablesOfTheIdentifierMode) {
  TempDb db;
  db.write("cmobbgid.inf", table({"CUSIP", "BBGID", "BBGTICKER", "BBGDEAL", "DEALNAME", "TRNAME"},
                                 {"037833100|BBG000B9XRY4|AAPL|DL123|APPLE01|A"}));
  OCMODB *h = ocmodb_init(db.path(), 0, OCMODB_INIT_CMODBID);
  ASSERT_NE(h, nullptr);
  struct Case {
    const char *id;
    int kind;
    int rc;
    const char *tr;
    int found_kind;
  } cases[] = {
      {"BBG000B9XRY4", 3, 1, "A", 3}, {"BBG000B9XRY", 3, 1, "A", 3}, {"aapl", 4, 1, "A", 4},
      {"DL123", 5, 1, "", 5},         {"DL12", 5, 0, "", 0},         {"BBG000B9XRY4", 0, 1, "A", 3},
  };
  for (const auto &c : cases) {
    const Found f = search(h, c.id, c.kind);
    EXPECT_EQ(f.rc, c.rc) << c.id;
    EXPECT_EQ(f.tr, c.tr) << c.id;
    if (f.rc) {
      EXPECT_EQ(f.deal, "APPLE01") << c.id;
      EXPECT_EQ(h->ocmodb_altid_type, c.found_kind) << c.id;
    }
  }
  ocmodb_free(&h);
}

TEST(AltId, BdcListWithoutHeader) {
  TempDb db;
  // A bare sorted list of 8-character CUSIPs.
  db.write("bdccusip.inf", "037833105949181078008710");
  OCMODB *h = ocmodb_init(db.path(), 0, OCMODB_INIT_CMODBID);
  ASSERT_NE(h, nullptr);
  int kinds[] = {4};
  ASSERT_EQ(ocmodb_setup_altid_tbls(h, 1, kinds, nullptr), 0);
  for (const char *id : {"037833100", "59491810", "78008710"}) {
    const Found f = search(h, id, 0);
    EXPECT_EQ(f.rc, 1) << id;
    EXPECT_EQ(f.deal, "BDC#" + std::string(id).substr(0, 8)) << id;
    EXPECT_EQ(f.tr, "") << id;
  }
  EXPECT_EQ(search(h, "11111111", 0).rc, 0);
  ocmodb_free(&h);
}

TEST(AltId, SetupFailures) {
  TempDb db;
  db.write("cmocusip.inf", table(kTrCols, {"037833100|APPLE01|A"}));
  db.write("mine.tbl", table({"ALTID", "DEALNAME", "TRNAME"}, {"XYZ123|MINE|T9"}));
  OCMODB *h = ocmodb_init(db.path(), 0, 1);
  ASSERT_NE(h, nullptr);
  const std::string missing = db.dir + "/nosuch.tbl";
  const std::string mine = db.dir + "/mine.tbl";
  struct Case {
    std::vector<int> kinds;
    std::vector<const char *> fns;
    int rc;
    std::string msg;
  } cases[] = {
      {{0, 7}, {}, 1, "ocmodb_setup_altid_tbls: setup OCMODB_ALTID_TBL_BBGTK allowed only for OCMODB_INIT_CMODBID"},
      {{8}, {}, 1, "ocmodb_setup_altid_tbls: setup OCMODB_ALTID_TBL_BBGDEAL allowed only for OCMODB_INIT_CMODBID"},
      {{0, 12}, {}, 1, "unknown altid_tbl type: 12"},
      {{-1}, {}, 1, "unknown altid_tbl type: -1"},
      {{11}, {nullptr}, 1, "user altid_tbl fn missing"},
      {{11}, {missing.c_str()}, 1, "failed to read user altid_tbl " + missing},
      {{0, 11}, {nullptr, mine.c_str()}, 0, ""},
  };
  for (const auto &c : cases) {
    std::vector<int> kinds = c.kinds;
    std::vector<char *> fns;
    for (const char *f : c.fns)
      fns.push_back((char *)f);
    EXPECT_EQ(ocmodb_setup_altid_tbls(h, (int)kinds.size(), kinds.data(), fns.empty() ? nullptr : fns.data()), c.rc);
    EXPECT_EQ(h->ocmodb_errbuff ? h->ocmodb_errbuff : "", c.msg);
  }
  EXPECT_EQ(ocmodb_setup_cusip_tbls(h, 1, nullptr, nullptr), 1);
  EXPECT_STREQ(h->ocmodb_errbuff, "altid_tbl_types missing");
  // The user table of the last good set-up searches with the caller's kind.
  int kinds[] = {0, 11};
  char *fns[] = {nullptr, (char *)mine.c_str()};
  ASSERT_EQ(ocmodb_setup_altid_tbls(h, 2, kinds, fns), 0);
  EXPECT_EQ(h->ocmodb_errbuff, nullptr);
  Found f = search(h, "xyz123", 0);
  EXPECT_EQ(f.rc, 1);
  EXPECT_EQ(f.deal, "MINE");
  EXPECT_EQ(h->ocmodb_altid_type, 0);
  f = search(h, "037833100", 0);
  EXPECT_EQ(f.deal, "APPLE01");
  ocmodb_free(&h);
}

TEST(AltId, NothingFoundEmptiesBothNames) {
  TempDb db;
  db.write("cmocusip.inf", table(kTrCols, {"037833100|APPLE01|A"}));
  db.write("mbscusip.inf", table({"CUSIP", "DEALNAME"}, {"111111111|POOL"}));
  OCMODB *h = ocmodb_init(db.path(), 0, 1);
  ASSERT_NE(h, nullptr);
  int kinds[] = {1, 4, 0};
  ASSERT_EQ(ocmodb_setup_altid_tbls(h, 3, kinds, nullptr), 0);
  const Found f = search(h, "222222222", 0);
  EXPECT_EQ(f.rc, 0);
  EXPECT_EQ(f.deal, "");
  EXPECT_EQ(f.tr, "");
  EXPECT_EQ(search(h, "111111111", 0).tr, "1");
  char deal[21], tr[21];
  EXPECT_EQ(ocmodb_altid_search(h, nullptr, 0, deal, tr), 0);
  ocmodb_free(&h);
}

TEST(AltId, LongTrancheNamesAreShortForms) {
  TempDb db;
  const std::string longname = "A_VERY_LONG_TRANCHE_NAME_OF_30";
  db.write("cmocusip.inf", table(kTrCols, {"037833100|APPLE01|" + longname, "594918104|MSFT01|" + longname + "X"}));
  OCMODB *h = ocmodb_init(db.path(), 0, 1);
  ASSERT_NE(h, nullptr);
  char deal[21], tr[21];
  ASSERT_EQ(ocmodb_cusip_to_bond(h, (char *)"037833100", deal, tr), 1);
  EXPECT_EQ(tr[0], '@');
  EXPECT_LE(strlen(tr), 20u);
  // The same buffer again, and another search: earlier long names are released.
  ASSERT_EQ(ocmodb_cusip_to_bond(h, (char *)"594918104", deal, tr), 1);
  EXPECT_EQ(tr[0], '@');
  char tr2[21];
  ASSERT_EQ(ocmodb_cusip_to_bond(h, (char *)"037833100", deal, tr2), 1);
  EXPECT_NE(std::string(tr), std::string(tr2));
  ocmodb_free(&h);
}

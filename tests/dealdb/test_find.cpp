// Record search with a search formula, bond information and deal strings.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "db_fixture.h"
#include "dealdb/cmodbinf_int.h"

using dbtest::table;
using dbtest::TempDb;

namespace {

// deal tranche cusip type index coll net wac wam wala psa pwal pwindow rwal rwindow collar_lo collar_hi
const std::vector<std::string> kTranches = {
    "FHL0001 A 312345671 PAC1_FLT LIBOR_1MO FHLMC 6.5 7.0 350 10 150 5.2 03/96-11/99 5.0 01/28-06/30 100 250",
    "FHL0001 B 312345689 SUP . FHLMC 6.5 7.0 350 10 150 2.0 03/96-11/99 2.0 01/25-06/26 9999 9999",
    "FHL00012 C 312345697 PZ . FHLMG 6.5 7.0 350 10 150 9.0 03/96-11/99 9.0 01/30-06/40 9999 50",
    "FNW0003 R 31234570A Z . FNMA 6.0 6.5 300 40 180 4.0 02/96-11/99 4.6 01/26-06/28 0 0",
    "GNM0004 A2 31234571B PAC . GNMA2 7.0 7.5 340 20 120 3.0 05/97-01/99 3.0 01/25-06/27 110 300",
    "RFC0005 A 31234572C SEQ MULT RFC 7.0 7.5 340 20 120 3.0 05/97-01/99 12.0 01/25-06/27 0 0",
    "GNM0006 P 31234573D SEQ . GNMA 6.0 6.0 300 10 100 1.0 00/96-11/99 1.0 01/25-06/26 0 0",
};

std::string dbinf_text() {
  std::string s = "! info\n! 20240101 VERSION 3\nHEADING\n";
  for (const auto &t : kTranches)
    s += t + "\n";
  return s;
}

std::set<std::string> selected(OCMODB *h, const char *formula, int *loc_rc = nullptr) {
  char err[4096];
  const int rc = ocmodb_find_init(h, formula, err);
  if (loc_rc)
    *loc_rc = rc;
  std::set<std::string> out;
  OCMODBREC r{};
  while (ocmodb_find(h, &r))
    out.insert(std::string(r.ocmodbrec_cmodbinf.cmodbinf_deal_name) + "/" + r.ocmodbrec_cmodbinf.cmodbinf_tr_name);
  return out;
}

struct Db {
  TempDb dir;
  OCMODB *h = nullptr;
  explicit Db(int in_memory) {
    dir.write("cmocusip.inf", table({"CUSIP", "DEALNAME", "TRNAME"}, {"312345671|FHL0001|A"}));
    dir.write("cmodbinf.inf", dbinf_text());
    h = ocmodb_init(dir.path(), in_memory, 0);
  }
  ~Db() { ocmodb_free(&h); }
};

}  // namespace

TEST(DbFind, FormulasSelectTheirTranches) {
  using S = std::set<std::string>;
  struct Case {
    const char *formula;
    S expected;
  } cases[] = {
      {"PAC && WAL_5YR", S{"FHL0001/A"}},
      {"PAC", S{"FHL0001/A", "GNM0004/A2"}},
      {"PAC1 && FLT", S{"FHL0001/A"}},
      {"Z", S{"FHL00012/C", "FNW0003/R"}},
      {"PZ", S{"FHL00012/C"}},
      {"LIBOR_1MO", S{"FHL0001/A"}},
      {"PAC_WIDTH == 0", S{"FHL0001/B", "FNW0003/R", "RFC0005/A"}},
      {"PAC_WIDTH < -9000", S{"FHL00012/C"}},
      {"FHLMCG_DEAL", S{"FHL0001/A", "FHL0001/B"}},
      {"FHLMC_DEAL && FHLMCG", S{"FHL00012/C"}},
      {"FNMA_DEAL && PRIVATE_DEAL", S{"FNW0003/R"}},
      {"GNMA_DEAL && GNMA", S{"GNM0004/A2"}},
      {"RFC && WHOLE_LOAN_DEAL && WL", S{"RFC0005/A"}},
      {"RES", S{"FNW0003/R"}},
      {"WAL_10YR", S{"FHL00012/C", "RFC0005/A"}},
      {"WAL_2YR", S{"FHL0001/B"}},
      {"LOCKOUT > 3.5", S{"FHL0001/A", "FHL00012/C"}},
      {"MATURES >= 16", S{"FHL00012/C"}},
      {"WAM < 310 || PSA > 170", S{"FNW0003/R"}},
      {"SUP && NET > 6 && WAC == 7", S{"FHL0001/B"}},
  };
  for (int in_memory : {1, 0}) {
    Db db(in_memory);
    ASSERT_NE(db.h, nullptr);
    for (const auto &c : cases) {
      int rc = -1;
      EXPECT_EQ(selected(db.h, c.formula, &rc), c.expected) << c.formula << " in_memory " << in_memory;
      EXPECT_EQ(rc, 0) << c.formula;
    }
  }
}

TEST(DbFind, PaidDownTranchesAndEndOfSearch) {
  Db db(1);
  ASSERT_NE(db.h, nullptr);
  // GNM0006/P has no pricing lockout month.
  EXPECT_EQ(selected(db.h, "SEQ"), std::set<std::string>{"RFC0005/A"});
  EXPECT_EQ(selected(db.h, "GNMA_DEAL").size(), 1u);
  db.h->ocmodb_find_incl_paiddown = 1;
  EXPECT_EQ(selected(db.h, "SEQ"), (std::set<std::string>{"RFC0005/A", "GNM0006/P"}));
  db.h->ocmodb_find_incl_paiddown = 0;
  OCMODBREC r{};
  ASSERT_EQ(ocmodb_find_init(db.h, "GNMA_DEAL", nullptr), 0);
  EXPECT_EQ(ocmodb_find(db.h, &r), 1);
  EXPECT_EQ(ocmodb_find(db.h, &r), 0);
  EXPECT_EQ(ocmodb_find(db.h, &r), 0);
}

TEST(DbFind, ParseErrorsAndMissingCriteria) {
  Db db(1);
  ASSERT_NE(db.h, nullptr);
  char err[4096] = "x";
  EXPECT_EQ(ocmodb_find_init(db.h, "PAC &&", err), 1);
  EXPECT_STRNE(err, "");
  OCMODBREC r{};
  EXPECT_EQ(ocmodb_find(db.h, &r), 0);  // no formula and no keys: nothing
  EXPECT_EQ(ocmodb_find_init(db.h, "NOSUCHNAME", err), 1);
  EXPECT_EQ(ocmodb_find_init(db.h, nullptr, err), 1);
  EXPECT_STREQ(err, "");
}

TEST(DbFind, IdentifierOnlyHandlesCannotSearch) {
  TempDb dir;
  dir.write("cmocusip.inf", table({"CUSIP", "DEALNAME", "TRNAME"}, {"312345671|FHL0001|A"}));
  OCMODB *h = ocmodb_init(dir.path(), 0, 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ocmodb_find_init(h, "PAC", nullptr);
      },
      testing::ExitedWithCode(1), "OCMODB_FIND_INIT:  can't run due to only Cusips parsed");
  ocmodb_free(&h);
}

TEST(DbFind, KeyedSearchOfHistoryFile) {
  TempDb dir;
  std::vector<std::string> rows;
  for (const char *deal : {"A", "X", "X", "B", "X", "X"})
    rows.push_back(std::string(deal) + "|ITEM" + std::to_string(rows.size()) + "|" + std::to_string(rows.size() + 1));
  dir.write("wlhist.inf", table({"DEALNAME", "ITEMNAME", "DATAVAL_N:INT"}, rows));
  OCMODB *h = ocmodb_init(dir.path(), 0, 9);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(ocmodb_find_init(h, "(DEALNAME := \"X\") && DATAVAL_N > 3", nullptr), 0);
  EXPECT_EQ(cmodb_of(h)->cmodb_sorted_target_fldno, DHF_DEALNAME);
  std::vector<std::string> items;
  OCMODBREC r{};
  while (ocmodb_find(h, &r))
    items.push_back(r.ocmodbrec_datahist.datahist_item_name);
  EXPECT_EQ(items, (std::vector<std::string>{"ITEM4", "ITEM5"}));
  ocmodbrec_datahist_clean(&r.ocmodbrec_datahist);
  ocmodb_free(&h);
}

TEST(BondInfo, ByCusipOrDealAndTranche) {
  for (int in_memory : {1, 0}) {
    Db db(in_memory);
    ASSERT_NE(db.h, nullptr);
    // A formula search in progress keeps its formula.
    ASSERT_EQ(ocmodb_find_init(db.h, "PAC", nullptr), 0);
    char *formula = db.h->ocmodb_toptkn;
    struct Case {
      const char *cusip, *deal, *tr;
      int rc;
      const char *found;
    } cases[] = {
        {"3123456", nullptr, nullptr, 0, ""},
        {"3123456971", nullptr, nullptr, 0, ""},
        {"31234569", nullptr, nullptr, 1, "FHL00012/C"},
        {"312345697", nullptr, nullptr, 1, "FHL00012/C"},
        {nullptr, "fhl0001 ", "b", 1, "FHL0001/B"},
        {nullptr, "FHL0001", nullptr, 1, "FHL0001/A"},
        {nullptr, "GNM0006", "P", 1, "GNM0006/P"},  // paid down, still found
        {nullptr, "FNW0003", "Q", 0, ""},
        {"31234567", nullptr, "B", 0, ""},
    };
    for (const auto &c : cases) {
      OCMODBREC r{};
      const int rc = ocmodb_bond_info(db.h, (char *)c.cusip, (char *)c.deal, (char *)c.tr, &r);
      EXPECT_EQ(rc, c.rc) << (c.cusip ? c.cusip : "") << (c.deal ? c.deal : "");
      if (rc) {
        EXPECT_EQ(std::string(r.ocmodbrec_cmodbinf.cmodbinf_deal_name) + "/" + r.ocmodbrec_cmodbinf.cmodbinf_tr_name,
                  c.found);
      }
    }
    EXPECT_EQ(db.h->ocmodb_toptkn, formula);
  }
}

TEST(BondInfo, DealStrings) {
  TempDb dir;
  dir.write("cmocusip.inf", table({"CUSIP", "DEALNAME", "TRNAME"}, {"312345671|FHL0001|A"}));
  struct Case {
    const char *str;
    int rc;
    const char *deal, *tr;
  } cases[] = {
      {"  fhl 1234 a2  ", 1, "FHL1234", "A2"},
      {"FHL 1234", 1, "FHL1234", ""},
      {"gnm2 77,  B", 1, "GNM277", ""},
      {"gnm2 77,B-1#x y", 1, "GNM277", "B-1#X"},
      {"31234567, ZZ", 1, "FHL0001", "A"},  // CUSIP: the table's tranche name
      {"31234567 ZZ", 0, "", ""},           // two words are one deal part
      {"99999999", 0, "", ""},
      {"   ", 0, "", ""},
      {"../etc passwd", 0, "", ""},
      {"a/b c", 0, "", ""},
  };
  for (const auto &c : cases) {
    char deal[21] = "junk", tr[21] = "junk";
    EXPECT_EQ(ocmodb_dealstr_to_bond(nullptr, dir.path(), (char *)c.str, deal, tr), c.rc) << c.str;
    EXPECT_STREQ(deal, c.deal) << c.str;
    std::string t = tr;
    for (char &ch : t)
      ch = (char)toupper((unsigned char)ch);
    EXPECT_EQ(t, c.tr) << c.str;
  }
}

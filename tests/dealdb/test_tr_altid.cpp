// A loaded deal's tranches receive their CUSIPs, ISINs and Bloomberg
// identifiers from the tables of a small database directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../deal/deal_fixture.h"
#include "db_fixture.h"
#include "dealdb/cmodbinf_int.h"

using dbtest::table;
using dbtest::TempDb;

namespace {

/* A set-up deal DEAL1 whose update directory is a test database. */
struct AltidDeal {
  TopDeal top;
  TempDb db;
  CMO *c = nullptr;
  AltidDeal() {
    EXPECT_EQ(top.setup("cdi_dir cdu_dir", "DEAL1"), 0);
    c = top.cmop;
    orvelsys_free(c->cmo_prefix_cduname, 0, &c->cmo_orvelsys, nullptr);
    c->cmo_prefix_cduname = orvelsys_cpymalloc((db.dir + "/").c_str(), &c->cmo_orvelsys, nullptr);
    if (!c->cmo_dealname || strcmp(c->cmo_dealname, "DEAL1") != 0) {
      orvelsys_free(c->cmo_dealname, 0, &c->cmo_orvelsys, nullptr);
      c->cmo_dealname = orvelsys_cpymalloc("DEAL1", &c->cmo_orvelsys, nullptr);
    }
    for (const char *name : {"", "A1", "A2", "IO"})
      add_tranche(name);
  }
  TRANCHE *add_tranche(const char *name) {
    auto *t = (TRANCHE *)orvelsys_sizemalloc_exact(sizeof(TRANCHE), &c->cmo_orvelsys, nullptr);
    snprintf(t->t_name, sizeof t->t_name, "%s", name);
    TRANCHE **link = &c->cmo_tranches;
    while (*link)
      link = &(*link)->t_next;
    *link = t;
    t->t_trancheno = t == c->cmo_tranches ? 0 : ++c->cmo_ntranches;
    return t;
  }
  TRANCHE *tranche(int trno) {
    for (TRANCHE *t = c->cmo_tranches; t; t = t->t_next)
      if (t->t_trancheno == trno)
        return t;
    return nullptr;
  }
  int fetch(int source) {
    int rc = -1;
    EXPECT_EQ(deal_trap(c, [&] { rc = cmo_get_tr_altid(c, source); }), 0) << top.msg();
    return rc;
  }
};

struct Link {
  std::string val, tk, deal, type;
  int primary;
  bool operator==(const Link &o) const {
    return val == o.val && tk == o.tk && deal == o.deal && type == o.type && primary == o.primary;
  }
};

std::ostream &operator<<(std::ostream &os, const Link &l) {
  return os << "{" << l.val << "," << l.tk << "," << l.deal << "," << l.type << "," << l.primary << "}";
}

std::string str(const char *s) {
  return s ? s : "<null>";
}

std::vector<Link> links(const TRANCHE *t, int source) {
  std::vector<Link> out;
  for (const CM_TR_ALTID_INFO *l = t->t_list_altid_infop[source]; l; l = l->cm_tr_altid_next) {
    const OCMO_TR_ALTID_INFO *a = l->cm_tr_altidp;
    out.push_back({str(a->tr_altid_val), str(a->tr_altid_tk), str(a->tr_altid_deal), str(a->tr_altid_type),
                   l->cm_tr_altid_primary});
  }
  return out;
}

const std::string N = "<null>";

}  // namespace

// Published CUSIPs and the ISINs issued for them.
TEST(TrancheAltId, CusipsAndIsinsOfTheDealsTranches) {
  struct Case {
    int source;
    const char *file;
    std::vector<std::string> rows;
    std::vector<Link> a1, a2, io;
  };
  const std::vector<std::string> cols = {"CUSIP", "DEALNAME", "TRNAME", "IDTYPE"};
  const std::vector<Case> cases = {
      {2,
       "cmocusip.inf",
       {"459200101|OTHER|A1|CUSIP", "037833100|DEAL1|A1|CUSIP", "38259P508|DEAL1|a2|", "594918104|DEAL1|A2|CINS",
        "037833100|DEAL1|NOSUCH|CUSIP", "594918104|DEAL1||CUSIP"},
       {{"037833100", N, N, "CUSIP", 1}},
       {{"38259P508", N, N, N, 1}, {"594918104", N, N, "CINS", 0}},
       {}},
      {1,
       "cmoisin.inf",
       {"US0378331005|DEAL1|A1|ISIN", "US5949181045|DEAL1|IO|ISIN", "US4592001014|DEAL2|A2|ISIN"},
       {{"US0378331005", N, N, "ISIN", 1}},
       {},
       {{"US5949181045", N, N, "ISIN", 1}}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.file);
    AltidDeal d;
    d.db.write(k.file, table(cols, k.rows));
    EXPECT_EQ(d.fetch(k.source), 1);
    EXPECT_EQ(links(d.tranche(1), k.source), k.a1);
    EXPECT_EQ(links(d.tranche(2), k.source), k.a2);
    EXPECT_EQ(links(d.tranche(3), k.source), k.io);
    EXPECT_TRUE(links(d.tranche(0), k.source).empty());
    for (int other = 0; other < TR_N_ALTID_KINDS; other++) {
      if (other != k.source) {
        EXPECT_TRUE(links(d.tranche(1), other).empty());
      }
    }
    // Only the Bloomberg source fills the deal's own identifier.
    ASSERT_NE(d.c->cmo_altidp[k.source], nullptr);
    EXPECT_EQ(d.c->cmo_altidp[k.source]->tr_altid_deal, nullptr);
  }
  // The identifiers carry their published check digits.
  for (const char *cusip : {"037833100", "594918104", "459200101", "38259P508"})
    EXPECT_EQ(dbtest::with_check_digit(std::string(cusip, 8)), cusip);
  for (const auto &[cusip, isin] : std::vector<std::pair<const char *, const char *>>{
           {"037833100", "US0378331005"}, {"594918104", "US5949181045"}, {"459200101", "US4592001014"}}) {
    char out[13] = "";
    cm_conv_cusip_to_isin(cusip, "US", out);
    EXPECT_STREQ(out, isin);
  }
}

TEST(TrancheAltId, BloombergPrimaryRowsAndTheDealsIdentifier) {
  AltidDeal d;
  const std::vector<std::string> cols = {"BBGID", "BBGTICKER", "BBGDEAL", "DEALNAME", "TRNAME", "PRIMARY", "IDTYPE"};
  d.db.write("cmobbgid.inf", table(cols, {
                                             "BBG000AAAAA1|TK A2X|DNP|DEAL1|A2|N|",
                                             "BBG000B9XRY4|TK A1|DP|DEAL1|A1|Y|MTGE",
                                             "BBG000B9XRY5|TK A1B|DP2|DEAL1|A1|Y|",
                                             "BBG000AAAAA2||DNP2|DEAL1|A2|Y|",
                                             "BBG000AAAAA3|TK IO||DEAL1|IO|N|",
                                             "BBG000ZZZZZ9|TK Z|DZ|DEAL9|A1|Y|",
                                         }));
  EXPECT_EQ(d.fetch(0), 1);
  // Two primary rows for A1: the first heads the list, the second trails.
  EXPECT_EQ(links(d.tranche(1), 0),
            (std::vector<Link>{{"BBG000B9XRY4", "TK A1", "DP", "MTGE", 1}, {"BBG000B9XRY5", "TK A1B", "DP2", N, 0}}));
  // A primary row goes in front of rows read before it.
  EXPECT_EQ(links(d.tranche(2), 0),
            (std::vector<Link>{{"BBG000AAAAA2", N, "DNP2", N, 1}, {"BBG000AAAAA1", "TK A2X", "DNP", N, 0}}));
  EXPECT_EQ(links(d.tranche(3), 0), (std::vector<Link>{{"BBG000AAAAA3", "TK IO", N, N, 0}}));
  // The id of the first, not primary, row gave way to the first primary row's.
  ASSERT_NE(d.c->cmo_altidp[0], nullptr);
  EXPECT_STREQ(d.c->cmo_altidp[0]->tr_altid_deal, "DP");
  EXPECT_EQ(d.c->cmo_altidp[0]->tr_altid_val, nullptr);
}

TEST(TrancheAltId, TheDealsIdentifierFromRowsThatAreNotPrimary) {
  struct Case {
    const char *what;
    std::vector<std::string> rows;
    const char *deal_id;
  };
  const std::vector<Case> cases = {
      {"first id kept among rows that are not primary", {"B1|T|D1|DEAL1|A1|N|", "B2|T|D2|DEAL1|A2|N|"}, "D1"},
      {"a primary row without an id drops one that was not primary",
       {"B1|T|D1|DEAL1|A1|N|", "B2|T||DEAL1|A2|Y|", "B3|T|D3|DEAL1|IO|N|"},
       "D3"},
      {"once a primary row gave the id it stays",
       {"B1|T|D1|DEAL1|A1|Y|", "B2|T|D2|DEAL1|A2|Y|", "B3|T|D3|DEAL1|IO|N|"},
       "D1"},
  };
  const std::vector<std::string> cols = {"BBGID", "BBGTICKER", "BBGDEAL", "DEALNAME", "TRNAME", "PRIMARY", "IDTYPE"};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    AltidDeal d;
    d.db.write("cmobbgid.inf", table(cols, k.rows));
    EXPECT_EQ(d.fetch(0), 1);
    ASSERT_NE(d.c->cmo_altidp[0], nullptr);
    EXPECT_STREQ(d.c->cmo_altidp[0]->tr_altid_deal, k.deal_id);
  }
}

TEST(TrancheAltId, UnusableTablesAndRowsOfNoTranche) {
  struct Case {
    const char *what;
    int source;
    const char *file; /* nullptr: none written */
    std::vector<std::string> cols;
    std::vector<std::string> rows;
    int rc;
  };
  const std::vector<std::string> cusip_cols = {"CUSIP", "DEALNAME", "TRNAME", "IDTYPE"};
  const std::vector<Case> cases = {
      {"rows of no tranche",
       2,
       "cmocusip.inf",
       cusip_cols,
       {"037833100|DEAL1|ZZ|CUSIP", "594918104|OTHER|A1|CUSIP"},
       2},
      {"no table", 2, nullptr, {}, {}, 3},
      {"CUSIP table without IDTYPE", 2, "cmocusip.inf", {"CUSIP", "DEALNAME", "TRNAME"}, {"037833100|DEAL1|A1"}, 3},
      {"ISIN table without TRNAME", 1, "cmoisin.inf", {"CUSIP", "DEALNAME", "IDTYPE"}, {"US0378331005|DEAL1|I"}, 3},
      {"Bloomberg table without PRIMARY",
       0,
       "cmobbgid.inf",
       {"BBGID", "DEALNAME", "TRNAME", "IDTYPE"},
       {"BBG000B9XRY4|DEAL1|A1|"},
       3},
      {"source out of range", 3, "cmocusip.inf", cusip_cols, {"037833100|DEAL1|A1|CUSIP"}, 3},
      {"negative source", -1, "cmocusip.inf", cusip_cols, {"037833100|DEAL1|A1|CUSIP"}, 3},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    AltidDeal d;
    if (k.file)
      d.db.write(k.file, table(k.cols, k.rows));
    EXPECT_EQ(d.fetch(k.source), k.rc);
    for (int s = 0; s < TR_N_ALTID_KINDS; s++) {
      EXPECT_EQ(d.c->cmo_altidp[s], nullptr) << s;
      for (int trno = 0; trno <= d.c->cmo_ntranches; trno++)
        EXPECT_TRUE(links(d.tranche(trno), s).empty()) << trno;
    }
  }
}

TEST(TrancheAltId, ASecondFetchAppendsASecondSet) {
  AltidDeal d;
  d.db.write("cmocusip.inf", table({"CUSIP", "DEALNAME", "TRNAME", "IDTYPE"}, {"037833100|DEAL1|A1|CUSIP"}));
  EXPECT_EQ(d.fetch(2), 1);
  EXPECT_EQ(d.fetch(2), 1);
  // The first row of the second fetch is primary again for the new flags.
  EXPECT_EQ(links(d.tranche(1), 2),
            (std::vector<Link>{{"037833100", N, N, "CUSIP", 1}, {"037833100", N, N, "CUSIP", 1}}));
}

// A tranche whose name is longer than 20 characters holds it behind a short
// form; the table's TRNAME is the long name.
TEST(TrancheAltId, TranchesWithLongNames) {
  AltidDeal d;
  const std::string longname = "A_VERY_LONG_TRANCHE_NAME_OF_30";
  TRANCHE *t = d.add_tranche("");
  char *copy = orvelsys_cpymalloc(longname.c_str(), &d.c->cmo_orvelsys, nullptr);
  memcpy(t->t_name, "@0000ABCD", 10);
  t->t_name[10] = '@';
  memcpy(t->t_name + 11, &copy, sizeof copy);
  ASSERT_EQ(cm_longname(t->t_name), copy);
  d.db.write("cmocusip.inf", table({"CUSIP", "DEALNAME", "TRNAME", "IDTYPE"},
                                   {"037833100|DEAL1|" + longname + "|CUSIP", "594918104|DEAL1|" + longname + "X|"}));
  EXPECT_EQ(d.fetch(2), 1);
  EXPECT_EQ(links(t, 2), (std::vector<Link>{{"037833100", N, N, "CUSIP", 1}}));
}

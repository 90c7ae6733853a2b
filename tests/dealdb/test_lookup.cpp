// The lookup handle: init modes, directory prefixes, the information and
// data-history files and their records, and freeing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "db_fixture.h"
#include "dealdb/cmodbinf_int.h"

using dbtest::TempDb;

namespace {

const std::string kCusipTable = dbtest::table({"CUSIP", "DEALNAME", "TRNAME"}, {"037833100|APPLE01|A"});

// Heading, then blank-separated tranche lines.
std::string dbinf(const std::vector<std::string> &lines, const std::string &second = "! 20240701 version 7") {
  std::string s = "! Database information\n" + second + "\nDEALNAME TRNAME CUSIP TYPE INDEX COLL ...\n";
  for (const auto &l : lines)
    s += l + "\n";
  return s;
}

std::string tranche(const std::string &deal, const std::string &tr, const std::string &type, const std::string &index,
                    const std::string &coll, const std::string &pwin = "03/96-11/99",
                    const std::string &rwin = "01/05-06/10", const std::string &wal = "4.8",
                    const std::string &collars = "100.0 250.0") {
  return deal + " " + tr + " 31234567" + std::to_string(tr.size() % 10) + " " + type + " " + index + " " + coll +
         " 6.5 7.0 350 10 150.0 5.2 " + pwin + " " + wal + " " + rwin + " " + collars;
}

std::vector<OCMODBREC> all_records(OCMODB *h) {
  std::vector<OCMODBREC> out;
  if (ocmodb_find_init(h, "1", nullptr) != 0)
    return out;
  h->ocmodb_find_incl_paiddown = 1;
  OCMODBREC r{};
  while (ocmodb_find(h, &r))
    out.push_back(r);
  h->ocmodb_find_incl_paiddown = 0;
  return out;
}

}  // namespace

TEST(DbHandle, RefusedInitModesAllocateNothing) {
  TempDb db;
  db.write("cmocusip.inf", kCusipTable);
  for (int mode : {10, 12, -1, 11, 1000}) {
    EXPECT_EQ(ocmodb_init(db.path(), 0, mode), nullptr) << mode;
  }
  // Mode 11 is taken only from an options record.
  OCMODBMISC misc{};
  misc.ocmodbmisc_mode = 10;
  misc.ocmodbmisc_dirpath_or_fn = db.path();
  EXPECT_EQ(ocmodb_init((char *)&misc, 0, OCMODB_INIT_MISC), nullptr);
}

TEST(DbHandle, CusipTableRequiredOnlyByModesThatOpenIt) {
  TempDb empty;
  EXPECT_EQ(ocmodb_init(empty.path(), 0, 0), nullptr);
  EXPECT_EQ(ocmodb_init(empty.path(), 0, 1), nullptr);
  OCMODB *h = ocmodb_init(empty.path(), 0, OCMODB_INIT_CMODBID);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->ocmodb_id, OCMODB_VALID_ID);
  EXPECT_EQ(h->ocmodb_only_cusip, 1);
  ocmodb_free(&h);
  EXPECT_EQ(h, nullptr);

  // A table without a CUSIP or ALTID column does not count.
  TempDb bad;
  bad.write("cmocusip.inf", dbtest::table({"OTHER", "DEALNAME"}, {"x|y"}));
  EXPECT_EQ(ocmodb_init(bad.path(), 0, 1), nullptr);
  TempDb alt;
  alt.write("cmocusip.inf", dbtest::table({"ALTID", "DEALNAME", "TRNAME"}, {"037833100|D|T"}));
  h = ocmodb_init(alt.path(), 0, 1);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(std::string(h->ocmodb_cusip_fn).find("CMOCUSIP.INF"), std::string::npos);
  ocmodb_free(&h);
}

TEST(DbHandle, DirectoryPrefix) {
  struct Case {
    const char *dir;
    const char *prefix;
  } cases[] = {{"db", "db/"}, {"db/", "db/"}, {"db:", "db:"}, {"", ""}, {nullptr, ""}};
  for (const auto &c : cases) {
    OCMODB *h = ocmodb_init((char *)c.dir, 0, OCMODB_INIT_CMODBID);
    ASSERT_NE(h, nullptr) << (c.dir ? c.dir : "NULL");
    EXPECT_STREQ(cmodb_of(h)->cmodb_inf_path, c.prefix) << (c.dir ? c.dir : "NULL");
    ocmodb_free(&h);
  }
}

TEST(DbHandle, MusipTableServesCusipSearches) {
  TempDb db;
  db.write("cmomusip.inf", kCusipTable);
  EXPECT_EQ(ocmodb_init(db.path(), 0, 1), nullptr);  // no CMOCUSIP.INF
  OCMODB *h = ocmodb_init(db.path(), 0, 3);
  ASSERT_NE(h, nullptr);
  char deal[21], tr[21];
  EXPECT_EQ(ocmodb_cusip_to_bond(h, (char *)"037833100", deal, tr), 1);
  EXPECT_STREQ(deal, "APPLE01");
  EXPECT_STREQ(tr, "A");
  ocmodb_free(&h);
}

// The fatal path prints on standard output; the death tests read standard error.
void free_fake_handle() {
  dup2(2, 1);
  OCMODB fake{};
  fake.ocmodb_id = 1234;
  OCMODB *p = &fake;
  ocmodb_free(&p);
}

void search_without_handle() {
  dup2(2, 1);
  char d[21], t[21];
  ocmodb_altid_search(nullptr, (char *)"x", 0, d, t);
}

void bond_info_without_record() {
  dup2(2, 1);
  OCMODB *h = ocmodb_init((char *)"", 0, OCMODB_INIT_CMODBID);
  ocmodb_bond_info(h, (char *)"12345678", nullptr, nullptr, nullptr);
}

TEST(DbHandle, FreeChecksTheHandle) {
  ocmodb_free(nullptr);
  OCMODB *none = nullptr;
  ocmodb_free(&none);
  EXPECT_EXIT(free_fake_handle(), testing::ExitedWithCode(1), "OCMODB_FREE:  bad OCMODB pointer");
  EXPECT_EXIT(search_without_handle(), testing::ExitedWithCode(1), "OCMODB_ALTID_SEARCH:  bad OCMODB pointer");
  EXPECT_EXIT(bond_info_without_record(), testing::ExitedWithCode(1), "OCMODB_BOND_INFO:  ocmodbrecp is NULL");
}

TEST(DbInfo, DateVersionAndTrancheFields) {
  TempDb db;
  db.write("cmocusip.inf", kCusipTable);
  db.write("cmodbinf.inf", dbinf({tranche("FHL0001", "A", "PAC1_FLT", "LIBOR_1MO", "FHLMC"),
                                  tranche("FHL0001", "B", "Z", ".", "FNMA", "00/96-11/99", "02/07-.../10")}));
  for (int in_memory : {1, 0}) {
    OCMODB *h = ocmodb_init(db.path(), in_memory, 0);
    ASSERT_NE(h, nullptr) << in_memory;
    EXPECT_EQ(h->ocmodb_date, 20240701);
    EXPECT_EQ(h->ocmodb_version, 7);
    EXPECT_EQ(h->ocmodb_recanchor != nullptr, in_memory == 1);
    const auto recs = all_records(h);
    ASSERT_EQ(recs.size(), 2u) << in_memory;
    const OCMODBREC_CMODBINF &a = recs[0].ocmodbrec_cmodbinf;
    EXPECT_STREQ(a.cmodbinf_deal_name, "FHL0001");
    EXPECT_STREQ(a.cmodbinf_tr_name, "A");
    EXPECT_STREQ(a.cmodbinf_tr_cusip, "312345671");
    EXPECT_STREQ(a.cmodbinf_tr_type, "PAC1_FLT");
    EXPECT_EQ(a.cmodbinf_tr_indexdep, 0);
    EXPECT_EQ(a.cmodbinf_collat_type, 2);
    EXPECT_DOUBLE_EQ(a.cmodbinf_collat_netrate, 6.5);
    EXPECT_DOUBLE_EQ(a.cmodbinf_collat_wac, 7.0);
    EXPECT_EQ(a.cmodbinf_collat_wam, 350);
    EXPECT_EQ(a.cmodbinf_collat_wala, 10);
    EXPECT_DOUBLE_EQ(a.cmodbinf_collat_recent_psa, 150.0);
    EXPECT_DOUBLE_EQ(a.cmodbinf_tr_pricing_wal, 5.2);
    EXPECT_EQ(a.cmodbinf_tr_pricing_lockout, 9603);
    EXPECT_EQ(a.cmodbinf_tr_pricing_matures, 9911);
    EXPECT_DOUBLE_EQ(a.cmodbinf_tr_recent_wal, 4.8);
    EXPECT_EQ(a.cmodbinf_tr_recent_lockout, 501);
    EXPECT_EQ(a.cmodbinf_tr_recent_matures, 1006);
    EXPECT_DOUBLE_EQ(a.cmodbinf_tr_collar_lo, 100.0);
    EXPECT_DOUBLE_EQ(a.cmodbinf_tr_collar_hi, 250.0);
    const OCMODBREC_CMODBINF &b = recs[1].ocmodbrec_cmodbinf;
    EXPECT_EQ(b.cmodbinf_tr_indexdep, -1);
    EXPECT_EQ(b.cmodbinf_collat_type, 1);
    EXPECT_EQ(b.cmodbinf_tr_pricing_lockout, 0);  // month 00
    EXPECT_EQ(b.cmodbinf_tr_recent_lockout, 702);
    ocmodb_free(&h);
  }
}

TEST(DbInfo, IndexAndCollateralCodes) {
  struct Case {
    const char *index;
    int indexdep;
    const char *coll;
    int colltype;
  } cases[] = {
      {"mult", -2, "gnma2", 7},
      {".", -1, "GNMA2", 7},
      {"LIBOR_3MO", 1, "FNMA", 1},
      {"3MO_LIBOR", 1, "XYZ", -1},
      {"3mo_t", -1, "fhlmg", 8},
      {"libor_2yr_swap", 20, "phm", 31},
      {"COFI11", 9, "GNMA", 0},
      // Agencies past the first 35 of the agency-name list keep their codes.
      {".", -1, "ASW", 35},
      {".", -1, "fhlmcmf", 99},
      {"UNKNOWN", 25, "GNMA_CP", 98},
  };
  std::vector<std::string> lines;
  for (const auto &c : cases)
    lines.push_back(tranche("DEAL", std::string("T").append(std::to_string(lines.size())), "SEQ", c.index, c.coll));
  TempDb db;
  db.write("cmocusip.inf", kCusipTable);
  db.write("cmodbinf.inf", dbinf(lines));
  OCMODB *h = ocmodb_init(db.path(), 1, 0);
  ASSERT_NE(h, nullptr);
  const auto recs = all_records(h);
  ASSERT_EQ(recs.size(), std::size(cases));
  for (size_t i = 0; i < recs.size(); i++) {
    EXPECT_EQ(recs[i].ocmodbrec_cmodbinf.cmodbinf_tr_indexdep, cases[i].indexdep) << cases[i].index;
    EXPECT_EQ(recs[i].ocmodbrec_cmodbinf.cmodbinf_collat_type, cases[i].colltype) << cases[i].coll;
  }
  ocmodb_free(&h);
}

TEST(DbInfo, HeadingWithoutCommentsAndOwnHeader) {
  TempDb db;
  db.write("cmocusip.inf", kCusipTable);
  db.write("cmodbinf.inf", "HEADING LINE\n" + tranche("GNM0001", "A", "SEQ", ".", "GNMA") + "\n");
  OCMODB *h = ocmodb_init(db.path(), 1, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->ocmodb_date, 0);
  EXPECT_EQ(h->ocmodb_version, 0);
  auto recs = all_records(h);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_STREQ(recs[0].ocmodbrec_cmodbinf.cmodbinf_deal_name, "GNM0001");
  ocmodb_free(&h);

  TempDb own;
  own.write("cmocusip.inf", kCusipTable);
  own.write("cmodbinf.inf", "! comment\n! 20230102\n" + dbtest::table({"DEALNAME", "TRNAME", "TRCUSIP", "WAM:INT"},
                                                                      {"FNM0002|B|.|360", "FNM0002|C|312345678|240"}));
  h = ocmodb_init(own.path(), 0, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->ocmodb_date, 20230102);
  recs = all_records(h);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_STREQ(recs[0].ocmodbrec_cmodbinf.cmodbinf_tr_cusip, "");
  EXPECT_EQ(recs[0].ocmodbrec_cmodbinf.cmodbinf_collat_wam, 360);
  EXPECT_STREQ(recs[1].ocmodbrec_cmodbinf.cmodbinf_tr_cusip, "312345678");
  ocmodb_free(&h);

  // Nothing but comments: no data start.
  TempDb none;
  none.write("cmocusip.inf", kCusipTable);
  none.write("cmodbinf.inf", "! only\n! comments\n");
  EXPECT_EQ(ocmodb_init(none.path(), 1, 0), nullptr);
}

TEST(DataHist, ValuesWithMissingOnesAndFullPathMode) {
  TempDb db;
  const std::string text =
      dbtest::table({"DEALNAME", "ITEMNAME", "TRGRPNAME", "LATESTDATE:YYYYMMDD", "EARLIESTDATE:YYYYMMDD",
                     "DATAVAL_N:INT", "DATAVAL[1]:FLOAT", "DATAVAL[2]:FLOAT", "DATAVAL[3]:FLOAT"},
                    {"X|CPR|G1|20240601|20240401|3|5.5||7.25", "Y|CDR|G2|20240601|20240501|2|1|2|"});
  const std::string fn = db.write("abshist.inf", text);
  db.write("mine.hist", text);
  struct Case {
    char *arg;
    int mode;
  } cases[] = {{db.path(), 7}, {(char *)fn.c_str(), 6}};
  for (const auto &c : cases) {
    OCMODB *h = ocmodb_init(c.arg, 1, c.mode);
    ASSERT_NE(h, nullptr) << c.mode;
    EXPECT_EQ(h->ocmodb_recanchor, nullptr);  // history records are read from the file
    if (c.mode == 6) {
      EXPECT_STREQ(cmodb_of(h)->cmodb_inf_path, fn.c_str());
    }
    ASSERT_EQ(ocmodb_find_init(h, "DATAVAL_N > 2", nullptr), 0);
    OCMODBREC r{};
    ASSERT_EQ(ocmodb_find(h, &r), 1);
    const OCMODBREC_DATAHIST &d = r.ocmodbrec_datahist;
    EXPECT_STREQ(d.datahist_deal_name, "X");
    EXPECT_STREQ(d.datahist_item_name, "CPR");
    EXPECT_STREQ(d.datahist_trgrp_name, "G1");
    EXPECT_EQ(d.datahist_latest_info_date, 20240601);
    EXPECT_EQ(d.datahist_earliest_info_date, 20240401);
    ASSERT_EQ(d.datahist_n_data_value, 3);
    EXPECT_DOUBLE_EQ(d.datahist_v_data_value[0], 5.5);
    EXPECT_DOUBLE_EQ(d.datahist_v_data_value[1], -1);
    EXPECT_DOUBLE_EQ(d.datahist_v_data_value[2], 7.25);
    EXPECT_EQ(ocmodb_find(h, &r), 0);
    EXPECT_EQ(ocmodb_find(h, &r), 0);
    ocmodbrec_datahist_clean(&r.ocmodbrec_datahist);
    ocmodb_free(&h);
  }
}

TEST(DataHist, CleanTwiceAndZeroed) {
  OCMODBREC_DATAHIST r{};
  ocmodbrec_datahist_clean(&r);
  ocmodbrec_datahist_clean(nullptr);
  r.datahist_datatype = OCMO_DATAHIST_STR;
  r.datahist_n_data_value = 2;
  r.datahist_v_datavals.strvals = (char **)orvelsys_sizemalloc_exact(2 * sizeof(char *), nullptr, nullptr);
  r.datahist_v_datavals.strvals[0] = orvelsys_cpymalloc("a", nullptr, nullptr);
  r.datahist_v_asof_dates = (long *)orvelsys_sizemalloc_exact(2 * sizeof(long), nullptr, nullptr);
  snprintf(r.datahist_item_name, sizeof r.datahist_item_name, "ITEM");
  ocmodbrec_datahist_clean(&r);
  EXPECT_EQ(r.datahist_v_datavals.strvals, nullptr);
  EXPECT_EQ(r.datahist_n_data_value, 0);
  EXPECT_EQ(r.datahist_datatype, 0);
  EXPECT_STREQ(r.datahist_item_name, "");
  ocmodbrec_datahist_clean(&r);
}

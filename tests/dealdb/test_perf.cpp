// Performance data: specification files, scopes of the search formula, deal
// data loaded into history records, deal-status rows, and value vectors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_fixture.h"
#include "dealdb/cmodbinf_int.h"
#include "formula/expr.h"

using dbtest::table;
using dbtest::TempDb;

namespace {

const char *const kLoanCols[] = {"DEALNAME", "LOANID",  "CDU_ASOF_DATE:YYYYMMDD", "CDU_YYMM", "BAL:FLOAT",
                                 "STATUS",   "DAYS:INT"};

std::string loanperf(const std::string &deal) {
  return "! PERFDATA\n" + table(std::vector<std::string>(std::begin(kLoanCols), std::end(kLoanCols)),
                                {deal + "|L1|20240101||100.5|C|0", deal + "|L2|20240101||200|D|30",
                                 deal + "|L1|20240201||99|C|0", deal + "|L2||0406|199|D|60"},
                                "=ENV ENTITY_NAME_FIELD \"LOANID\"\n");
}

struct PerfDb {
  TempDb db;
  OCMODB *h = nullptr;
  OCMODBMISC misc{};
  PerfDb() {
    db.write("pd_file.inf", table({"FILE_TYPE", "FILE_TYPE_ALIAS"},
                                  {"LOANPERF|PERF", "POOLPERF|PERF", "DEALSTAT|", "STANDARD_VARS|", "NOTUSED|"},
                                  "=ENV N_FILE_TYPES 4\n"));
    db.write("pd_field.inf",
             "=ENV N_FORMAT_LINES 2\n=END_WITH_NEWLINE\n=FORMAT\nSNAME_________ REPTYPE SPOS LENGTH\n"
             "PD_FORMAT_LINE CHAR    1    60\n=END\n"
             "=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=FORMAT\n"
             " SNAME___ SPOSMARK EPOSMARK REPTYPE_\n"
             " DEALNAME \"\"       \"|\"      CHAR\n"
             " CDU_YYMM :\"|\"     \"|\"      CHAR\n"
             " POOLBAL  :\"|\"     \"|\"      FLOAT\n"
             "=END\n");
    db.write("data/0000/deal1/deal1.pd_loanperf.dat", loanperf("deal1"));
    db.write("data/0000/deal2/deal2.pd_loanperf.dat", loanperf("deal2"));
    db.write("data/0000/deal1/deal1.pd_poolperf.dat", "deal1|2401|1000|\ndeal1|2402|900|\n");
    db.write("data/0000/deal1/deal1.pd_dealstat.dat",
             "! PERFDATA\n" + table({"DEALNAME", "CDU_ASOF_DATE:YYYYMMDD", "FIELD", "GROUPNO", "NUMBER:FLOAT",
                                     "PERCENT:FLOAT", "BALANCE:FLOAT"},
                                    {"deal1|20240101|X|1|5||100", "deal1|20240101|Y|1|7|0.5|",
                                     "deal1|20240201|X|2|6||110", "deal1|20240201|X|1|8||120"}));
    misc.ocmodbmisc_mode = 11;
    misc.ocmodbmisc_dirpath_or_fn = db.path();
    h = ocmodb_init((char *)&misc, 0, OCMODB_INIT_MISC);
  }
  ~PerfDb() {
    ocmodb_free(&h);
    orvelsys_free(misc.ocmodbmisc_errmsg, 0, nullptr, nullptr);
  }
};

struct Rec {
  std::string deal, item, type, entity;
  std::vector<double> values;
  std::vector<long> dates;
};

std::vector<Rec> find_all(OCMODB *h, const char *formula, int *loc_rc = nullptr, std::string *loc_err = nullptr) {
  char err[4096];
  const int rc = ocmodb_find_init(h, formula, err);
  if (loc_rc)
    *loc_rc = rc;
  if (loc_err)
    *loc_err = err;
  std::vector<Rec> out;
  OCMODBREC r{};
  while (ocmodb_find(h, &r)) {
    const OCMODBREC_DATAHIST &d = r.ocmodbrec_datahist;
    Rec x{d.datahist_deal_name, d.datahist_item_name, d.datahist_entity_type, d.datahist_entity_name, {}, {}};
    for (int i = 0; i < d.datahist_n_data_value; i++) {
      x.dates.push_back(d.datahist_v_asof_dates[i]);
      switch (d.datahist_datatype) {
        case OCMO_DATAHIST_DBL:
          x.values.push_back(d.datahist_v_datavals.dblvals[i]);
          break;
        case OCMO_DATAHIST_INT:
          x.values.push_back((double)d.datahist_v_datavals.intvals[i]);
          break;
        case OCMO_DATAHIST_STR:
          x.values.push_back(d.datahist_v_datavals.strvals[i] ? d.datahist_v_datavals.strvals[i][0] : 0);
          break;
        default:
          x.values.push_back(-999);
      }
    }
    out.push_back(x);
  }
  ocmodbrec_datahist_clean(&r.ocmodbrec_datahist);
  return out;
}

std::vector<std::string> names(const std::vector<Rec> &recs) {
  std::vector<std::string> out;
  for (const auto &r : recs)
    out.push_back(r.deal + "/" + r.entity + "/" + r.item);
  return out;
}

}  // namespace

TEST(PerfData, SpecificationFailures) {
  TempDb empty;
  OCMODBMISC misc{};
  misc.ocmodbmisc_mode = 11;
  misc.ocmodbmisc_dirpath_or_fn = empty.path();
  EXPECT_EQ(ocmodb_init((char *)&misc, 0, OCMODB_INIT_MISC), nullptr);
  EXPECT_STREQ(misc.ocmodbmisc_errmsg, "Parsing error: Missing PD_FILE.INF file");
  orvelsys_free(misc.ocmodbmisc_errmsg, 0, nullptr, nullptr);
  misc.ocmodbmisc_errmsg = nullptr;
  for (const char *count : {"=ENV N_FILE_TYPES 0\n", "", "=ENV N_FILE_TYPES 3\n"}) {
    TempDb db;
    db.write("pd_file.inf", table({"FILE_TYPE"}, {"ONE", "TWO"}, count));
    const std::string fn = db.dir + "/PD_FILE.INF";
    misc.ocmodbmisc_dirpath_or_fn = db.path();
    EXPECT_EQ(ocmodb_init((char *)&misc, 0, OCMODB_INIT_MISC), nullptr) << count;
    EXPECT_EQ(std::string(misc.ocmodbmisc_errmsg ? misc.ocmodbmisc_errmsg : ""), "Unknown Parsing error at " + fn)
        << count;
    orvelsys_free(misc.ocmodbmisc_errmsg, 0, nullptr, nullptr);
    misc.ocmodbmisc_errmsg = nullptr;
  }
}

TEST(PerfData, LoanRecordsWithEntitiesAndDates) {
  PerfDb p;
  ASSERT_NE(p.h, nullptr);
  EXPECT_EQ(cmodb_of(p.h)->cmodb_pdp->pd_specp->pds_n_file_types, 4);
  int rc = -1;
  const auto recs =
      find_all(p.h, "DEALNAME_SCOPE(\"deal1\") && ENTITY_TYPE_SCOPE(\"LOANPERF\") && ITEMNAME == \"BAL\"", &rc);
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(names(recs), (std::vector<std::string>{"deal1/L1/BAL", "deal1/L2/BAL"}));
  EXPECT_EQ(recs[0].type, "LOANPERF");
  EXPECT_EQ(recs[0].values, (std::vector<double>{100.5, 99}));
  EXPECT_EQ(recs[0].dates, (std::vector<long>{20240101, 20240201}));
  EXPECT_EQ(recs[1].values, (std::vector<double>{200, 199}));
  EXPECT_EQ(recs[1].dates, (std::vector<long>{20240101, 20040601}));  // CDU_YYMM text 0406

  const auto all = find_all(p.h, "(DEALNAME := \"deal1\") && ENTITY_TYPE_SCOPE(\"LOANPERF\")");
  ASSERT_EQ(names(all), (std::vector<std::string>{"deal1/L1/BAL", "deal1/L1/STATUS", "deal1/L1/DAYS", "deal1/L2/BAL",
                                                  "deal1/L2/STATUS", "deal1/L2/DAYS"}));
  EXPECT_EQ(all[5].values, (std::vector<double>{30, 60}));
  EXPECT_EQ(all[4].values, (std::vector<double>{'D', 'D'}));
  // DATAVAL is the first value; dates of the record come with it.
  EXPECT_EQ(names(find_all(p.h, "(DEALNAME := \"deal1\") && ENTITY_TYPE_SCOPE(\"LOANPERF\") && DATAVAL == 30")),
            (std::vector<std::string>{"deal1/L2/DAYS"}));
  EXPECT_EQ(find_all(p.h,
                     "(DEALNAME := \"deal1\") && ENTITY_TYPE_SCOPE(\"LOANPERF\") && LATESTDATE == 20240201 && "
                     "EARLIESTDATE == 20240101")
                .size(),
            3u);
}

TEST(PerfData, MasterFormatForFilesWithoutHeader) {
  PerfDb p;
  ASSERT_NE(p.h, nullptr);
  const auto recs = find_all(p.h, "(DEALNAME := \"deal1\") && ENTITY_TYPE_SCOPE(\"POOLPERF\")");
  ASSERT_EQ(names(recs), (std::vector<std::string>{"deal1//POOLBAL"}));
  EXPECT_EQ(recs[0].values, (std::vector<double>{1000, 900}));
  EXPECT_EQ(recs[0].dates, (std::vector<long>{20240101, 20240201}));
}

TEST(PerfData, DealStatusRows) {
  PerfDb p;
  ASSERT_NE(p.h, nullptr);
  const auto recs = find_all(p.h, "DEALNAME_SCOPE(\"deal1\") && ENTITY_TYPE_SCOPE(\"DEALSTAT\")");
  ASSERT_EQ(names(recs), (std::vector<std::string>{"deal1/1/BAL_X", "deal1/2/BAL_X", "deal1/1/X", "deal1/2/X",
                                                   "deal1/1/PCT_Y", "deal1/1/Y"}));
  EXPECT_EQ(recs[0].values, (std::vector<double>{100, 120}));
  EXPECT_EQ(recs[2].values, (std::vector<double>{5, 8}));
  EXPECT_EQ(recs[3].values, (std::vector<double>{6}));
  EXPECT_EQ(recs[3].dates, (std::vector<long>{20240201}));
  EXPECT_EQ(recs[4].values, (std::vector<double>{0.5}));
}

TEST(PerfData, Scopes) {
  PerfDb p;
  ASSERT_NE(p.h, nullptr);
  CMODB_PD *pdp = cmodb_of(p.h)->cmodb_pdp;
  struct Case {
    const char *formula;
    int rc;
    std::vector<std::string> types;
    const char *msg;
  } cases[] = {
      {"(DEALNAME := \"deal1\") && ENTITY_TYPE_SCOPE(\"PERF\")", 0, {"LOANPERF", "POOLPERF"}, ""},
      {"(DEALNAME := \"deal1\") && ENTITY_TYPE_SCOPE(\"POOLPERF\", \"PERF\")", 0, {"POOLPERF", "LOANPERF"}, ""},
      {"(DEALNAME := \"deal1\") && ENTITY_TYPE_SCOPE(\"*\")",
       0,
       {"LOANPERF", "POOLPERF", "DEALSTAT", "STANDARD_VARS"},
       ""},
      {"DEALNAME := \"deal1\"", 0, {"LOANPERF", "POOLPERF", "DEALSTAT", "STANDARD_VARS"}, ""},
      {"(DEALNAME := \"deal1\") && ENTITY_TYPE_SCOPE(\"ZZZ\", \"QQQ\")",
       1,
       {},
       "Ignoring unknown entity type of QQQ given in ENTITY_TYPE_SCOPE"},
      {"(DEALNAME := \"deal1\") && ENTITY_TYPE_SCOPE(\"LOANPERF\") && ENTITY_TYPE_SCOPE(\"DEALSTAT\")",
       0,
       {"LOANPERF"},
       "ENTITY_TYPE scope has already been specified. Ignoring additional use of ENTITY_TYPE_SCOPE()"},
      {"ENTITY_TYPE_SCOPE(\"LOANPERF\")",
       1,
       {"LOANPERF"},
       "Must provide a dealname in DEALNAME_SCOPE(dealname_1,dealname_2,etc) or DEALNAME:=dealname"},
      {"(DEALNAME := \"deal1\") && DEALNAME_SCOPE(\"deal2\")",
       0,
       {"LOANPERF", "POOLPERF", "DEALSTAT", "STANDARD_VARS"},
       "DEALNAME scope has already been specified. Ignoring additional use of DEALNAME_SCOPE()"},
      {"DEALNAME_SCOPE(\"deal1\") && (ITEMNAME := \"BAL\")",
       0,
       {"LOANPERF", "POOLPERF", "DEALSTAT", "STANDARD_VARS"},
       "Assignment ( i.e. := ) is ignored for all fields except for DEALNAME. "},
      {"DEALNAME_SCOPE(\"nosuchdeal\")", 0, {"LOANPERF", "POOLPERF", "DEALSTAT", "STANDARD_VARS"}, ""},
  };
  for (const auto &c : cases) {
    char err[4096];
    EXPECT_EQ(ocmodb_find_init(p.h, c.formula, err), c.rc) << c.formula;
    EXPECT_STREQ(err, c.msg) << c.formula;
    std::vector<std::string> types;
    for (int i = 0; i < pdp->pd_n_entity_types; i++)
      types.push_back(pdp->pd_v_entity_types[i]);
    EXPECT_EQ(types, c.types) << c.formula;
  }
  EXPECT_EQ(ocmodb_find_init(p.h, "DEALNAME :=", nullptr), 1);
  OCMODBREC r{};
  EXPECT_EQ(ocmodb_find(p.h, &r), 0);
}

TEST(PerfData, DealScopeVisitsDealsInOrder) {
  PerfDb p;
  ASSERT_NE(p.h, nullptr);
  int rc = -1;
  const auto recs = find_all(p.h,
                             "DEALNAME_SCOPE(\"deal1\", \"deal2\", \"deal1\") && ENTITY_TYPE_SCOPE(\"LOANPERF\") && "
                             "ITEMNAME == \"DAYS\"",
                             &rc);
  EXPECT_EQ(rc, 0);
  CMODB_PD *pdp = cmodb_of(p.h)->cmodb_pdp;
  ASSERT_EQ(pdp->pd_n_dealnames, 3);
  EXPECT_EQ(pdp->pd_v_dealnames[2], nullptr);
  EXPECT_EQ(names(recs),
            (std::vector<std::string>{"deal1/L1/DAYS", "deal1/L2/DAYS", "deal2/L1/DAYS", "deal2/L2/DAYS"}));
}

TEST(PerfData, DealNamesThatLeaveTheDirectoryFindNothing) {
  PerfDb p;
  ASSERT_NE(p.h, nullptr);
  // Where "../evil" would lead: data/0000/../evil/../evil.pd_loanperf.dat.
  p.db.write("data/evil/keep", "");
  p.db.write("data/evil.pd_loanperf.dat", loanperf("evil"));
  for (const char *deal : {"../evil", "a/b", ".."}) {
    const std::string f = std::string("(DEALNAME := \"") + deal + "\") && ENTITY_TYPE_SCOPE(\"LOANPERF\")";
    EXPECT_TRUE(find_all(p.h, f.c_str()).empty()) << deal;
  }
  EXPECT_EQ(cmodb_pd_data_fn(cmodb_of(p.h), "../evil", "LOANPERF"), nullptr);
  EXPECT_EQ(cmodb_pd_data_fn(cmodb_of(p.h), "deal1", "../LOANPERF"), nullptr);
}

TEST(PerfData, UserFunctionMissingValues) {
  char msg[256];
  int end = 0;
  char *tkn = pars_expr_full("\"DBL\" + \"INT\" + \"X\"", nullptr, nullptr, msg, &end, nullptr, nullptr, nullptr);
  ASSERT_NE(tkn, nullptr) << msg;
  const double dbl = parseval_qword2num(tkn, "DBL", 1), in = parseval_qword2num(tkn, "INT", 1),
               x = parseval_qword2num(tkn, "X", 1);
  struct Case {
    double v, type;
    double expected;
  } cases[] = {{9.99e20, dbl, -1e29},
               {9.9903e20, dbl, -1e29},
               {9.9906e20, dbl, -1e29},
               {9.9907e20, dbl, 9.9907e20},
               {32000, in, -32761},
               {32003, in, -32761},
               {32006, in, -32761},
               {32007, in, 32007},
               {31999, in, 31999},
               {32003, dbl, 32003},
               {9.995e20 - 1e18, x, 9.995e20 - 1e18}};
  for (const auto &c : cases) {
    double args[2] = {c.v, c.type};
    EXPECT_EQ(cmodb_pd_dpp_user_fcn(nullptr, tkn, args, 2), c.expected) << c.v;
  }
  double one[1] = {5};
  EXPECT_EQ(cmodb_pd_dpp_user_fcn(nullptr, tkn, one, 1), -1e29);
  free_expr_unlink(tkn);
}

TEST(PerfData, ValueVectorsGrowAndKeepTheirType) {
  OCMODBREC_DATAHIST r{};
  DATAVALUE dv{};
  dv.dataval_datatype = DP_DATATYPE_DBL;
  for (int i = 0; i < 101; i++) {
    dv.dataval_value.dblval = i * 1.5;
    ASSERT_EQ(cmodb_pd_update_datahist_record(&r, 20240101 + i, &dv, 0), 1);
  }
  EXPECT_EQ(*(int *)r.datahist_internalp, 200);
  ASSERT_EQ(r.datahist_n_data_value, 101);
  for (int i = 0; i < 101; i++) {
    EXPECT_EQ(r.datahist_v_datavals.dblvals[i], i * 1.5);
    EXPECT_EQ(r.datahist_v_asof_dates[i], 20240101 + i);
  }
  EXPECT_EQ(r.datahist_earliest_info_date, 20240101);
  EXPECT_EQ(r.datahist_latest_info_date, 20240201);
  // A text value is not stored in a vector of doubles.
  DATAVALUE sv{};
  sv.dataval_datatype = DP_DATATYPE_STR;
  sv.dataval_value.strval = (char *)"x";
  EXPECT_EQ(cmodb_pd_update_datahist_record(&r, 20250101, &sv, 1), 0);
  EXPECT_EQ(r.datahist_n_data_value, 101);
  ocmodbrec_datahist_clean(&r);

  // Casting to integers and dates, with missing values.
  struct Case {
    int dp_type;
    double v;
    long stored;
  } cases[] = {{DP_DATATYPE_INT, 7.9, 7},
               {DP_DATATYPE_INT, -1e29, -33332761L},
               {DP_DATATYPE_DATE, 20240105.0, 20240105},
               {DP_DATATYPE_DATE, -1e29, 0}};
  for (const auto &c : cases) {
    OCMODBREC_DATAHIST t{};
    ASSERT_EQ(cmodb_pd_alloc_ocmodbrec_mem(&t, c.dp_type, 0, 4), 1);
    dv.dataval_value.dblval = c.v;
    EXPECT_EQ(cmodb_pd_update_datahist_record(&t, 20240101, &dv, 0), 0) << "no cast without leave";
    ASSERT_EQ(cmodb_pd_update_datahist_record(&t, 20240101, &dv, 1), 1);
    EXPECT_EQ(t.datahist_v_datavals.intvals[0], c.stored) << c.v;
    ocmodbrec_datahist_clean(&t);
  }
  OCMODBREC_DATAHIST none{};
  EXPECT_EQ(cmodb_pd_alloc_ocmodbrec_mem(&none, DP_DATATYPE_BIN, 0, 4), 0);
  EXPECT_EQ(none.datahist_datatype, 0);
  EXPECT_EQ(cmodb_pd_update_datahist_record(nullptr, 0, &dv, 0), 0);
}

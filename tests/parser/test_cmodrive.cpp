// The load driver and the record dispatcher, with test doubles in the
// section-parser table: a whole deal file with an INCLUDE file, conditional
// sections, tranche, rules and collateral, and the ways a load ends early.
#include <gmock/gmock.h>

#include <climits>
#include <memory>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "deal/cmoclock.h"
#include "deal/cmocurr.h"
#include "load_fixture.h"
#include "parser/cmocdu.h"
#include "sys/datecalc.h"

using namespace loadtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// What the doubles saw, in order.
std::vector<std::string> seen;

// Reads the section's records up to the next "!" record, which it leaves
// current for the dispatcher.
void read_section(CMO *c, const char *who) {
  std::string s = who;
  s += ":";
  s += c->cmo_pars_tknp;
  seen.push_back(s);
  while (!cm_rdrec_v3(c, 1, 3, nullptr)) {
    if (c->cmo_pars_tknp[0] == '!')
      return;
    seen.push_back(std::string(who) + "+" + c->cmo_pars_tknp);
  }
  // The end of the input: nothing is left to type.
  c->cmo_pars_rdrec[0] = 0;
  c->cmo_pars_tknp = c->cmo_pars_rdrec;
}

int tranche_double(CMO *c, int, int) {
  read_section(c, "TRANCHE");
  add_pt100_tranche_a(c);
  return CM_DISP_SAME;
}

int rules_double(CMO *c, int, int) {
  read_section(c, "RULES");
  return CM_DISP_SAME;
}

std::string parse_msg(LoadDeal &d) {
  std::string m;
  for (char *t : {d.c->cmo_pars_errmsg1, d.c->cmo_pars_errmsg2, d.c->cmo_pars_errmsg3})
    m += std::string(t ? t : "") + "|";
  return m;
}

// Plugs the doubles in for one test (the collateral section is the real
// one; a test may plug its own) and takes them out after.
struct Doubles {
  CM_SECTION_PARSER kept[3];
  Doubles() {
    seen.clear();
    kept[0] = cm_section_parsers[2];
    kept[1] = cm_section_parsers[1];
    kept[2] = cm_section_parsers[11];
    cm_section_parsers[2].sp_fcn = tranche_double;
    cm_section_parsers[1].sp_fcn = rules_double;
  }
  ~Doubles() {
    cm_section_parsers[2] = kept[0];
    cm_section_parsers[1] = kept[1];
    cm_section_parsers[11] = kept[2];
  }
};

const char *const PT100 =
    "! PT100.CDI\n"
    "INCLUDE \"size.inc\"\n"
    "! DEFINE DEAL_MARKET_CATEGORY SME\n"
    "! SETTLEMENT DATE: 20231228\n"
    "! CLOSING\n"
    "TRANCHE \"SKIPPED\"\n"
    "! TRANCHE \"A\" SEN_FIX\n"
    " BLOCK 400000000 AT 5\n"
    "! CMO BLOCK PAYMENT RULES\n"
    " PAY A\n"
    "! COLLATERAL\n"
    "GNMA 1/1/2024 55 54\n"
    "M P1 MTG 00 7.5 1 400000000 0.625 0 357:3 357 360 GROUP 1 FREQ QUARTERLY DAYCOUNT ACTUAL360 STD_DELAY 30\n"
    "M P2 MTG 00 WAC 8.125 1 400000000 0.625 0 357:3 357 360 GROUP 2\n";

struct Pt100 : ::testing::Test {
  Doubles doubles;
  LoadDeal d{0, "PT100"};
  void SetUp() override {
    d.write("pt100.cdi", PT100);
    d.write("size.inc", "! DEAL SIZE 400000000\n");
  }
};

TEST_F(Pt100, LoadsEndToEnd) {
  ASSERT_EQ(cm_deal_drive(d.c), 0) << d.msg() << " " << (d.c->cmo_pars_errmsg1 ? d.c->cmo_pars_errmsg1 : "");
  EXPECT_EQ(d.c->cmo_parsing_what, 4);
  EXPECT_THAT(seen, ElementsAre("TRANCHE: \"A\" SEN_FIX", "TRANCHE+BLOCK 400000000 AT 5", "RULES:", "RULES+PAY A"));
  EXPECT_EQ(d.c->cmo_deal_category, 0);  // AGENCY
  EXPECT_EQ(d.c->cmo_deal_market_category, 18);  // through the DEFINE dispatcher
  EXPECT_STREQ(cm_get_deal_entity_legacy_current_value(d.c, 0, 13, 99999999), "PT100");
  EXPECT_EQ(d.c->cmo_deal_origsize, 400000000.0);
  EXPECT_EQ(d.c->cmo_deal_paydd, 25);
  EXPECT_EQ(d.c->cmo_payrule_parsed, 1);
  EXPECT_EQ(d.c->cmo_cmoenvp->cmoenv_v_idl_indexes, nullptr);  // no index file read
  EXPECT_EQ(d.c->cmo_pars_cdi_orvelfilep, nullptr);
  EXPECT_EQ(d.c->cmo_nratios, 3);  // blocks + classes + 2
  EXPECT_EQ(d.c->cmo_v_tolerance_defvals[7], 500.0);
  // The clock comes from the block: its first pay date anchors the periods.
  EXPECT_EQ(d.c->cmo_curper_anchor_date, 20240125);
  EXPECT_EQ(d.c->cmo_deal_clock_info.dci_bond_first_paydate, 20240125);
  EXPECT_EQ(d.c->cmo_issue_cdu_date, 20231201);
  EXPECT_EQ(d.c->cmo_bond_firstpay_period, 1);
  EXPECT_EQ(d.c->cmo_blocks->pb_cdi_stages.pbs_firstpay_period, 1);
  // The index set-up ran: a new deal without index history.
  EXPECT_EQ(d.c->cmo_setup_idx_info_deal_new_flag, 1);
  EXPECT_EQ(d.c->cmo_idx_need_curper, -999);
  EXPECT_EQ(d.c->cmo_index_reset_status, 0);
}

// The collateral section of the deal file becomes the deal's pools, in file
// order, through the real section parser.
TEST_F(Pt100, CollateralLinesBecomePools) {
  ASSERT_EQ(cm_deal_drive(d.c), 0) << d.msg() << " " << (d.c->cmo_pars_errmsg1 ? d.c->cmo_pars_errmsg1 : "");
  EXPECT_EQ(d.c->cmo_gc_pydelay, 55);
  EXPECT_EQ(d.c->cmo_total_npools, 2);
  EXPECT_EQ(d.c->cmo_nonzero_npools, 2);
  POOL_INFO *p1 = d.c->cmo_mpip;
  ASSERT_NE(p1, nullptr);
  POOL_INFO *p2 = p1->pi_next;
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(p2->pi_next, nullptr);
  EXPECT_STREQ(p1->pi_pnum, "P1");
  EXPECT_STREQ(p2->pi_pnum, "P2");
  for (POOL_INFO *p : {p1, p2}) {
    EXPECT_EQ(p->pi_remterm, 357) << p->pi_pnum;
    EXPECT_EQ(p->pi_wala, 3) << p->pi_pnum;
    EXPECT_EQ(p->pi_age_since_issue, 3) << p->pi_pnum;
    EXPECT_EQ(p->pi_origterm, 360) << p->pi_pnum;
    EXPECT_EQ(p->pi_origbal, 400000000.0) << p->pi_pnum;
  }
  EXPECT_EQ(p2->pi_std_delay, 55);
  // The first line's keyword tail.
  EXPECT_EQ(p1->pi_groupno, 1);
  ASSERT_GE(d.c->cmo_max_groupno, 1);
  EXPECT_TRUE(d.c->cmo_vgroupp[1]->group_is_ground_group & 1);
  ASSERT_NE(p1->pi_servp, nullptr);
  EXPECT_EQ(p1->pi_servp->cmpiserv_loan_freq, 4);
  EXPECT_EQ(p1->pi_servp->cmpiserv_freqmos, 3);
  EXPECT_EQ(d.c->cmo_max_pools_freqmos, 3);
  EXPECT_EQ(p1->pi_daycount_method, 1);
  EXPECT_EQ(p1->pi_std_delay, 30);
  EXPECT_EQ(p2->pi_groupno, 2);  // a deal with groups gives every line one
  EXPECT_EQ(p1->pi_coupon_is_wac, 0);
  EXPECT_EQ(p1->pi_netcoupon, 7.5);
  EXPECT_EQ(p2->pi_coupon_is_wac, 1);
  EXPECT_EQ(p2->pi_netcoupon, 7.5);  // the gross coupon less the servicing fee
  for (POOL_INFO *p : {p1, p2})
    EXPECT_EQ(p->pi_cftype, 5) << p->pi_pnum;
}

// Three copies of the pool line load completed and checked; the caller's
// user-data callback sees each pool once.
struct PoolData {
  static std::vector<std::string> seen;
  static int data;
  static void *fcn(OCMO *, long, void *pip, int, int y, void *, double) {
    if (y == 0)
      seen.push_back(static_cast<POOL_INFO *>(pip)->pi_pnum);
    return &data;
  }
};
std::vector<std::string> PoolData::seen;
int PoolData::data;

TEST_F(Pt100, ThreePoolLinesLoadCompleted) {
  const std::string pt100 = PT100;
  const std::string head = pt100.substr(0, pt100.find("M P1"));
  d.write("pt100.cdi", head + "M P1 MTG 00 7.5 1 400000000 0.625 0 357:3 357 360\n"
                              "M P2 MTG 00 WAC 8.125 1 400000000 0.625 0 357:3 357 360\n"
                              "M P3 MTG 00 7.5 1 400000000 0.625 0 357:3 357 360\n");
  ASSERT_NE(d.c->cmo_altercollatp, nullptr);
  d.c->cmo_altercollatp->altc_userdata_fcn = PoolData::fcn;
  PoolData::seen.clear();
  ASSERT_EQ(cm_deal_drive(d.c), 0) << d.msg() << " " << (d.c->cmo_pars_errmsg1 ? d.c->cmo_pars_errmsg1 : "");
  std::vector<std::string> ids;
  for (POOL_INFO *p = d.c->cmo_mpip; p; p = p->pi_next) {
    ids.push_back(p->pi_pnum);
    EXPECT_EQ(p->pi_netcoupon, 7.5) << p->pi_pnum;
    EXPECT_EQ(p->pi_cftype, 5) << p->pi_pnum;  // FIX_30YR
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"P1", "P2", "P3"}));
  EXPECT_EQ(d.c->cmo_max_pools_remterm, 357);
  EXPECT_EQ(d.c->cmo_max_pools_origterm, 360);
  EXPECT_EQ(PoolData::seen, ids);
}

TEST_F(Pt100, MissingDealFileIsAParseResult) {
  LoadDeal other{0, "NOSUCH"};
  EXPECT_EQ(cm_deal_drive(other.c), 1);
  EXPECT_EQ(other.c->cmo_pars_errwhen, 1);
  EXPECT_STREQ(other.c->cmo_pars_errmsg1, "CDI file not found");
  EXPECT_THAT(other.c->cmo_pars_errmsg2, HasSubstr("NOSUCH.CDI"));
  EXPECT_STREQ(other.c->cmo_pars_errmsg3, "");
}

TEST_F(Pt100, WithoutPoolsTheLoadFails) {
  cm_section_parsers[11].sp_fcn = [](CMO *c, int, int step) -> int {
    if (step == CM_COLLAT_PARSE)
      read_section(c, "COLLATERAL");
    return step == CM_COLLAT_PARSE ? CM_DISP_STOP : CM_DISP_NEXT;
  };
  // Errors during the parse come back as the driver's result.
  EXPECT_EQ(cm_deal_drive(d.c), 1);
  EXPECT_THAT(parse_msg(d), HasSubstr("No collateral (pools) information."));
}

// After the parse: the collateral vectors cover the pools' terms, the deal
// is in US dollars and its related deals are read.
TEST_F(Pt100, PostParseStepsComplete) {
  std::string text = PT100;
  text.insert(text.find("! SETTLEMENT"), "DEAL_RELATED_TO REISSUE_OF DEAL1 | DEAL2\n");
  d.write("pt100.cdi", text);
  ASSERT_EQ(cm_deal_drive(d.c), 0) << parse_msg(d);
  EXPECT_GE(d.c->cmo_max_cf_vectsize, 357);
  EXPECT_EQ(d.c->cmo_init_max_cf_vectsize, d.c->cmo_max_cf_vectsize);
  EXPECT_NE(d.c->cmo_coll_paydates, nullptr);
  ASSERT_NE(d.c->cmo_deal_currencyp, nullptr);
  EXPECT_STREQ(d.c->cmo_deal_currencyp->curr_code, "USD");
  ASSERT_EQ(d.c->cmo_n_related_deals, 2);
  EXPECT_STREQ(d.c->cmo_v_related_deals[0]->ocmord_dealname, "DEAL1");
  EXPECT_EQ(d.c->cmo_v_related_deals[0]->ocmord_relation_type, 1);
  EXPECT_STREQ(d.c->cmo_v_related_deals[1]->ocmord_dealname, "DEAL2");
  EXPECT_EQ(d.c->cmo_v_related_deals[1]->ocmord_relation_type, 0);
}

TEST_F(Pt100, RulesBeforeAnyBlockAreRefused) {
  d.write("pt100.cdi", "! PT100.CDI\n! CMO BLOCK PAYMENT RULES\n PAY A\n");
  EXPECT_EQ(cm_deal_drive(d.c), 1);
  EXPECT_THAT(parse_msg(d), HasSubstr("Need at least one tranche/block before CMO Block Payment Rules "));
}

// A deal file's syntax error comes back as the driver's result 1, with the
// record's place in the parse-error fields.
TEST_F(Pt100, SyntaxErrorsReturnOne) {
  d.write("pt100.cdi", "! PT100.CDI\n! DEAL SIZE 4X\n");
  EXPECT_EQ(cm_deal_drive(d.c), 1);
  ASSERT_NE(d.c->cmo_pars_errmsg1, nullptr);
  EXPECT_EQ(d.c->cmo_pars_cdi_orvelfilep, nullptr);
}

// The message names the file really read, while the reader keeps its own
// name: the one the message used belongs to the name cache.
TEST_F(Pt100, ParseErrorsNameTheFileReadAndKeepTheReadersName) {
  struct Case {
    const char *cdi, *inc, *file_read;
  } cases[] = {
      {"! PT100.CDI\n! DEAL SIZE 4X\n", "", "PT100.CDI"},
      {"! PT100.CDI\nINCLUDE \"size.inc\"\n", "! DEAL SIZE 4X\n", "size.inc"},
  };
  for (const Case &k : cases) {
    LoadDeal e{0, "PT100"};
    e.write("pt100.cdi", k.cdi);
    e.write("size.inc", k.inc);
    ASSERT_EQ(cm_deal_drive(e.c), 1) << k.file_read;
    EXPECT_THAT(parse_msg(e), HasSubstr(k.file_read));
    EXPECT_EQ(e.c->cmo_pars_fn, e.c->cmo_pars_cdi_fn) << k.file_read;
    EXPECT_THAT(e.c->cmo_pars_cdi_fn, HasSubstr("PT100.CDI"));
  }
}

TEST_F(Pt100, DealNamesNamingPathsAreRefused) {
  for (const char *bad : {"../PT100", "SUB/PT100", "C:PT100", "A\\B"}) {
    LoadDeal other{0, "X"};
    ORVELSYS *sysp = &other.c->cmo_orvelsys;
    orvelsys_free(other.c->cmo_dealname, 0, sysp, nullptr);
    other.c->cmo_dealname = orvelsys_cpymalloc(bad, sysp, nullptr);
    EXPECT_NE(other.trap([&] { cm_deal_drive(other.c); }), 0) << bad;
    EXPECT_THAT(other.msg(), StartsWith("Invalid deal name")) << bad;
  }
}

// Each SCHEDULE section of one body is chained after the one before it.
TEST(RecordDispatcher, SchedulesChainAfterThePreviousOne) {
  static std::vector<const void *> priors;
  static char anchors[3];
  priors.clear();
  struct Plug {
    ~Plug() { cm_pars_sched_fcn = nullptr; }
  } plug;
  cm_pars_sched_fcn = [](CMO *, SCHED_ANCHOR *prior) -> SCHED_ANCHOR * {
    priors.push_back(prior);
    return (SCHED_ANCHOR *)&anchors[priors.size() - 1];
  };
  for (int body = 0; body < 2; body++) {
    LoadDeal d;
    d.input("! SCHEDULE 1\n! SCHEDULE 2\n! SCHEDULE 3\n");
    ASSERT_EQ(d.trap([&] { cm_pars_cdiu_events(d.c, 0, 1); }), 0) << d.msg();
    // Every body starts its chain afresh.
    EXPECT_THAT(priors, ElementsAre(nullptr, &anchors[0], &anchors[1]));
    priors.clear();
  }
  cm_pars_sched_fcn = nullptr;
  LoadDeal none;
  none.input("! SCHEDULE 1\n");
  EXPECT_NE(none.trap([&] { cm_pars_cdiu_events(none.c, 0, 1); }), 0);
  EXPECT_THAT(none.msg(), StartsWith("not yet supported: SCHEDULE"));
}

// Sections whose parsers are not built yet refuse their records by name.
TEST(RecordDispatcher, UnbuiltSectionsAreRefusedByName) {
  struct Case {
    const char *text;
    const char *msg;
  } cases[] = {// both forms reach the one SYMVAR parser
               {"! DEFINE #X = 1\n", "not yet supported: DEFINE SYMVAR"},
               {"DEFINE SYMVAR #X = 1\n", "not yet supported: DEFINE SYMVAR"},
               {"! SCHEDULE\n", "not yet supported: SCHEDULE"},
               {"! EXCESS INTEREST 1\n", "not yet supported: EXCESS INTEREST"}};
  for (const Case &k : cases) {
    LoadDeal d;
    d.input(k.text);
    EXPECT_NE(d.trap([&] { cm_pars_cdiu_events(d.c, 0, 1); }), 0) << k.text;
    EXPECT_THAT(d.msg(), StartsWith(k.msg)) << k.text;
  }
}

TEST(RecordDispatcher, StopsAtInternalDealAndCduEnd) {
  Doubles doubles;
  for (const char *stop : {"! INTERNAL_DEAL X\n", "CDU_END:\n"}) {
    LoadDeal d;
    d.input(std::string("! DEAL SIZE 7\n") + stop + "! DEAL SIZE 8\n");
    ASSERT_EQ(d.trap([&] { cm_pars_cdiu_events(d.c, 0, 1); }), 0) << d.msg();
    EXPECT_EQ(d.c->cmo_deal_origsize, 7.0) << stop;
  }
}

// Records of a gated kind in an update older than the settlement update are
// passed over without being parsed.
TEST(RecordDispatcher, SettlementGatePassesOverOldUpdates) {
  LoadDeal d;
  d.input("! FLASH\n! DEAL SIZE 3\n");
  d.c->cmo_current_cdu_date = 20240101;
  d.c->cmo_saved_settle_cdu_date = 20240201;
  ASSERT_EQ(d.trap([&] { cm_pars_cdiu_events(d.c, 1, 1); }), 0) << d.msg();
  EXPECT_EQ(d.c->cmo_cdu_auto, 0);
  EXPECT_EQ(d.c->cmo_deal_origsize, 3.0);
  d.input("! FLASH\n");
  d.c->cmo_saved_settle_cdu_date = 20240101;
  ASSERT_EQ(d.trap([&] { cm_pars_cdiu_events(d.c, 1, 1); }), 0) << d.msg();
  EXPECT_EQ(d.c->cmo_cdu_auto, 2);
}

TEST(RecordDispatcher, ShortRecordsReadHere) {
  LoadDeal d;
  d.input(
      "! DEAL SIZE : 1,000\n"
      "! RECORD DATE DELAY : 3\n"
      "! UPSIZE 5 12\n"
      "! ISSUER THE ISSUER\n"
      "MASTER_TRUST\n"
      "MEGA_IS_WAVG\n"
      "CHILD_HAS_INDEPENDENT_GROUP\n"
      "! FORECASTED_CDU\n",
      1);
  ASSERT_EQ(d.trap([&] {
    cm_setup_group(d.c, 0);
    cm_pars_cdiu_events(d.c, 0, 1);
  }),
            0)
      << d.msg();
  EXPECT_EQ(d.c->cmo_deal_origsize, 1000.0);
  EXPECT_EQ(d.c->cmo_recdate_delay, 3);
  EXPECT_EQ(d.c->cmo_add_to_max_cf_vectsize, 12);
  EXPECT_STREQ(cm_get_deal_entity_legacy_current_value(d.c, 0, 13, 99999999), "THE ISSUER");
  EXPECT_EQ(d.c->cmo_deal_is_master_trust, 1);
  EXPECT_EQ(d.c->cmo_deal_is_wavg_mega, 1);
  EXPECT_EQ(d.c->cmo_child_deal_has_independent_groups, 1);
  EXPECT_EQ(d.c->cmo_parsing_forecasted_cdu, 1);
}

// UPSIZE amounts add up; sums past the field's range stop at its ends.
TEST(RecordDispatcher, UpsizeSumsStayInRange) {
  struct Case {
    const char *text;
    int want;
  } cases[] = {
      {"! UPSIZE 1 5\n! UPSIZE 1 -2\n", 3},
      {"! UPSIZE 1 2000000000\n! UPSIZE 1 2000000000\n", INT_MAX},
      {"! UPSIZE 1 -2000000000\n! UPSIZE 1 -2000000000\n", INT_MIN},
      {"! UPSIZE 1 99999999999\n! UPSIZE 1 -5\n", INT_MAX - 5},
  };
  for (const Case &k : cases) {
    LoadDeal d;
    d.input(k.text, 1);
    ASSERT_EQ(d.trap([&] { cm_pars_cdiu_events(d.c, 0, 1); }), 0) << k.text << d.msg();
    EXPECT_EQ(d.c->cmo_add_to_max_cf_vectsize, k.want) << k.text;
  }
}

// An update's deal size counts only when positive.
TEST(RecordDispatcher, UpdateDealSizeOnlyWhenPositive) {
  LoadDeal d;
  d.input("! DEAL SIZE 0\n", 2);
  d.c->cmo_deal_origsize = 9;
  ASSERT_EQ(d.trap([&] { cm_pars_cdiu_events(d.c, 1, 1); }), 0) << d.msg();
  EXPECT_EQ(d.c->cmo_deal_origsize, 9.0);
}

}  // namespace

// A deal in euros: its currency comes from the currency data file in the
// deal directory, and its exchange-rate records state known rates.
namespace {

std::string currency_file() {
  std::string f = "=DATAPIPE_VERSION 1.2\n=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=FORMAT\n";
  f += "SNAME_______ SPOSMARK EPOSMARK REPTYPE_____\n";
  f += "CURR_CODE    \"\"       \"|\"      CHAR\n";
  f += "CURR_NUM     :\"|\"     \"|\"      INT\n";
  f += "CURR_NAME    :\"|\"     \"|\"      CHAR\n";
  f += "=END\n";
  f += "EUR|978|Euro|\nGBP|826|Pounds|\n";
  return f;
}

struct EuroDeal : Pt100 {
  void SetUp() override {
    Pt100::SetUp();
    std::string text = PT100;
    text.insert(text.find("! CLOSING"), "DEAL_CURRENCY EUR\n");
    d.write("pt100.cdi", text);
    d.write("currency.idl", currency_file());
  }
  // Reads one CURR_EXCHANGE_RATE body as an update file's.
  int rate_record(std::string body, long cdu_date) {
    d.c->cmo_parsing_what = 2;
    d.c->cmo_current_cdu_date = cdu_date;
    body.push_back(0);
    d.c->cmo_pars_tknp = body.data();
    const int code = d.trap([&] { cm_pars_curr_exchange_rate(d.c); });
    d.c->cmo_pars_tknp = nullptr;
    d.c->cmo_parsing_what = 4;
    return code;
  }
};

TEST_F(EuroDeal, LoadsWithItsCurrency) {
  d.c->cmo_accept_currency = 1;
  ASSERT_EQ(cm_deal_drive(d.c), 0) << d.msg() << " " << parse_msg(d);
  ASSERT_NE(d.c->cmo_deal_currencyp, nullptr);
  EXPECT_STREQ(d.c->cmo_deal_currencyp->curr_code, "EUR");
  EXPECT_STREQ(d.c->cmo_deal_currencyp->curr_name, "Euro");
  EXPECT_EQ(d.c->cmo_deal_currencyp->curr_num, 978);
  EXPECT_EQ(d.c->cmo_deal_currencyp->curr_index, 0);
  EXPECT_EQ(d.c->cmo_currency_referenced, 978);
}

TEST_F(EuroDeal, CurrenciesMustBeAccepted) {
  EXPECT_EQ(cm_deal_drive(d.c), 1);
  EXPECT_THAT(parse_msg(d),
              HasSubstr("Deal contains CURRENCY references. You must set ocmomisc_accept_currency to TRUE before parsing"));
}

TEST_F(EuroDeal, UpdateRatesAreKnownRates) {
  d.c->cmo_accept_currency = 1;
  ASSERT_EQ(cm_deal_drive(d.c), 0) << d.msg() << " " << parse_msg(d);
  ASSERT_EQ(rate_record("[USD,EUR] = 1.1", 20240301), 0) << d.msg();
  OCMO_CURRENCY *eur = d.c->cmo_deal_currencyp;
  OCMO_CURRENCY *usd = cmo_get_currency(d.c, nullptr, "USD", 0, 1);
  ASSERT_NE(usd, nullptr);
  EXPECT_EQ(cm_deal_forex_exchange_rate_known(d.c, eur, usd, 4), 1.1);
  ASSERT_EQ(rate_record("[EUR,USD] = 0.9 ; [GBP,EUR] = 0.85", 20240401), 0) << d.msg();
  EXPECT_NEAR(cm_deal_forex_exchange_rate_known(d.c, eur, usd, 4), 1.1111111, 1e-7);
  // GBP joined the deal's currencies once, whatever the records repeat.
  std::vector<int> named(d.c->cmo_v_deal_currencies, d.c->cmo_v_deal_currencies + d.c->cmo_n_deal_currencies);
  EXPECT_THAT(named, ElementsAre(978, 840, 826));
  EXPECT_NE(rate_record("[USD,EUR] = 0", 20240401), 0);
  EXPECT_THAT(d.msg(), HasSubstr("EXCHANGE_RATE must be greater than zero"));
  EXPECT_NE(rate_record("[USD,EUR] = 1.2 X", 20240401), 0);
  EXPECT_THAT(d.msg(), HasSubstr("unexpected info after CURR_EXCHANGE_RATE info"));
  EXPECT_NE(rate_record("[USD,EURO] = 1.2", 20240401), 0);
  EXPECT_THAT(d.msg(), HasSubstr("Invalid currency code"));
}

}  // namespace

/* ---- update files: the load from the month it starts from ---- */

// PT100 first pays 20240125, from its update month 2401; a seasoned load
// settling 20240115 starts from that month.
const char *const PT100_CDU =
    "! PT100.CDU\n"
    "AS OF 20240101\n"
    "! BLOCK 1\n"
    "1 COUPON 7.5\n"
    "20240125\n"
    "! COLLATERAL\n"
    "GNMA 1/1/2024 55 54\n"
    "M P1 MTG 00 7.5 1 400000000 0.625 0 357:3 357 360\n";

struct Pt100Update : ::testing::Test {
  Doubles doubles;
  std::unique_ptr<LoadDeal> d;
  void load(int mode, long settle, bool with_cdu = true) {
    d = std::make_unique<LoadDeal>(mode, "PT100", settle);
    d->write("pt100.cdi", PT100);
    d->write("size.inc", "! DEAL SIZE 400000000\n");
    if (with_cdu) {
      ASSERT_EQ(mkdir(d->dir.file("2401").c_str(), 0700), 0);
      d->write("2401/pt100.cdu", PT100_CDU);
    }
  }
  int drive() { return cm_deal_drive(d->c); }
  std::string why() const { return d->msg() + " " + (d->c->cmo_pars_errmsg1 ? d->c->cmo_pars_errmsg1 : ""); }
};

TEST_F(Pt100Update, ASeasonedLoadReadsTheUpdateOfItsMonth) {
  load(1, 20240115);
  ASSERT_EQ(drive(), 0) << why();
  CMO *c = d->c;
  EXPECT_EQ(c->cmo_cdu_active, 1);
  EXPECT_EQ(c->cmo_cdu_warncode, 0);
  EXPECT_EQ(c->cmo_latest_cdu_date, 20240101);
  EXPECT_EQ(c->cmo_base_cdu_date, 20240101);
  EXPECT_EQ(c->cmo_current_cdu_date, 20240101);
  EXPECT_EQ(c->cmo_pars_cdu_exist, 1);
  PAYBLOCK *b = c->cmo_blocks;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->pb_start_factor, 1.0);
  EXPECT_EQ(b->pb_cdu_coupon, 7.5);
  // The coupon modes that take the update's coupon give 7.5.
  TRANCHE *a = get_tranche_trp_choice(c, (char *)"A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(cm_calc_tranche_coupon_2(c, a, 6, 0, 0), 7.5);
  // The update's collateral stands in for the deal file's two lines.
  ASSERT_NE(c->cmo_mpip, nullptr);
  EXPECT_STREQ(c->cmo_mpip->pi_pnum, "P1");
  EXPECT_EQ(c->cmo_mpip->pi_next, nullptr);
  EXPECT_EQ(c->cmo_mpip->pi_factors[0], 1.0);
  EXPECT_EQ(c->cmo_cmoenvp->cmoenv_v_idl_indexes, nullptr);  // no index file read
  // The deal close released the update file and its name.
  EXPECT_EQ(c->cmo_pars_cdu_orvelfilep, nullptr);
  EXPECT_EQ(c->cmo_pars_cdu_fn, nullptr);
}

// The latest update's block factor and the deal balance it gives are the
// snapshot a run starts from.
TEST_F(Pt100Update, TheLatestUpdateLeavesTheSnapshotARunStartsFrom) {
  for (double factor : {1.0, 0.9}) {
    SCOPED_TRACE(factor);
    load(1, 20240115);
    std::string text = PT100_CDU;
    text.replace(text.find("1 COUPON"), 1, std::to_string(factor));
    d->write("2401/pt100.cdu", text);
    ASSERT_EQ(drive(), 0) << why();
    CMO *c = d->c;
    PAYBLOCK *b = c->cmo_blocks;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->pb_lastcdu_factor, factor);
    EXPECT_EQ(b->pb_lastcdu_prev_factor, b->pb_prev_factor);
    EXPECT_EQ(c->cmo_at_end_of_parsing_cdu, 0);
    EXPECT_NEAR(c->cmo_lastcdu_dealbal, factor * 400000000, 0.01);
  }
}

TEST_F(Pt100Update, ANewLoadOpensNoUpdate) {
  load(0, 20240115);
  ASSERT_EQ(drive(), 0) << why();
  CMO *c = d->c;
  EXPECT_EQ(c->cmo_cdu_active, 0);
  EXPECT_EQ(c->cmo_pars_cdu_exist, 0);
  EXPECT_EQ(c->cmo_base_cdu_date, c->cmo_issue_cdu_date);
  EXPECT_EQ(c->cmo_latest_cdu_date, c->cmo_issue_cdu_date);
  EXPECT_EQ(c->cmo_real_bond_settle_date, c->cmo_deal_settle_date);
  EXPECT_EQ(c->cmo_total_npools, 2) << "the deal file's collateral is read";
}

TEST_F(Pt100Update, SettlingBeforeTheDealsOwnSettlementRunsWithoutUpdates) {
  load(1, 20200115);
  ASSERT_EQ(drive(), 0) << why();
  EXPECT_EQ(d->c->cmo_cdu_active, 0);
  EXPECT_EQ(d->c->cmo_cdu_warncode, 1);
  EXPECT_EQ(d->c->cmo_pars_cdu_exist, 0);
  EXPECT_EQ(d->c->cmo_real_bond_settle_date, d->c->cmo_deal_settle_date);
}

TEST_F(Pt100Update, AMissingUpdateWarnsAndTheDealFileStands) {
  load(1, 20240115, false);
  ASSERT_EQ(drive(), 0) << why();
  EXPECT_EQ(d->c->cmo_cdu_active, 0);
  EXPECT_EQ(d->c->cmo_cdu_warncode, 1);
  EXPECT_EQ(d->c->cmo_total_npools, 2);
}

TEST_F(Pt100Update, AnUpdateOfAnotherMonthIsFatal) {
  load(1, 20240115);
  std::string other = PT100_CDU;
  other.replace(other.find("20240101"), 8, "20240201");
  d->write("2401/pt100.cdu", other);
  ASSERT_EQ(drive(), 1);
  EXPECT_THAT(parse_msg(*d) + d->msg(), HasSubstr("CDU/CDA date conflicts with directory"));
}

// The same deal in euros with an update that states an exchange rate: the
// record is read through the dispatcher and its rate reaches the deal's
// lists and, after the load, the environment's table.
struct EuroUpdate : Pt100Update {
  void load_euro(const std::string &rates) {
    load(1, 20240115);
    std::string text = PT100;
    text.insert(text.find("! CLOSING"), "DEAL_CURRENCY EUR\n");
    d->write("pt100.cdi", text);
    d->write("currency.idl", currency_file());
    std::string cdu = PT100_CDU;
    cdu.insert(cdu.find("! BLOCK"), rates);
    d->write("2401/pt100.cdu", cdu);
    d->c->cmo_accept_currency = 1;
  }
};

TEST_F(EuroUpdate, TheUpdatesRateReachesTheDealAndTheEnvironment) {
  struct Case {
    const char *rates;
    double eur_to_usd;
  } cases[] = {
      {"CURR_EXCHANGE_RATE [USD,EUR] = 1.1\n", 1.1},
      {"CURR_EXCHANGE_RATE [EUR,USD] = 0.9\n", 1 / 0.9},
  };
  for (const Case &k : cases) {
    load_euro(k.rates);
    ASSERT_EQ(drive(), 0) << why();
    CMO *c = d->c;
    ASSERT_EQ(c->cmo_cdu_active, 1) << k.rates;
    OCMO_CURRENCY *eur = c->cmo_deal_currencyp;
    OCMO_CURRENCY *usd = cmo_get_currency(c, nullptr, "USD", 0, 1);
    ASSERT_NE(eur, nullptr);
    ASSERT_NE(usd, nullptr);
    // The latest update is also the base update here: both lists hold it.
    for (int list : {2, 4})
      EXPECT_DOUBLE_EQ(cm_deal_forex_exchange_rate_known(c, eur, usd, list), k.eur_to_usd) << k.rates << list;
    EXPECT_EQ(cm_deal_forex_exchange_rate_known(c, eur, usd, 1), 0) << "the deal file states no rate";
    FOREX_DATA *fd = cmo_forex_get_data(c, nullptr, eur, usd, 0);
    ASSERT_NE(fd, nullptr) << k.rates;
    EXPECT_EQ(fd->forexdata_known_cdudate, 20240101);
    EXPECT_DOUBLE_EQ(cm_forex_exchange_rate_known(c, fd, 1), k.eur_to_usd) << k.rates;
    // The deal names both currencies, each once.
    std::vector<int> named(c->cmo_v_deal_currencies, c->cmo_v_deal_currencies + c->cmo_n_deal_currencies);
    EXPECT_THAT(named, ElementsAre(978, 840)) << k.rates;
    std::vector<int> all(c->cmo_v_deal_currencies_all,
                         c->cmo_v_deal_currencies_all + c->cmo_n_deal_currencies_all);
    EXPECT_THAT(all, ElementsAre(978, 840)) << k.rates;
  }
}

// A block's balance ratio follows the exchange rate the update states (the
// deal file states none; the current period takes the environment's rate);
// a constant ratio stands as written.
TEST_F(EuroUpdate, ABlocksBalanceRatioTakesTheUpdatesRate) {
  struct Case {
    const char *ratio;
    double cdi, cdu;
  } cases[] = {
      {"EXCHANGE_RATE [USD,EUR]", 1, 1.1},
      {"EXCHANGE_RATE [EUR,EUR]", 1, 1},
      {"CONSTANT 0.5", 0.5, 0.5},
  };
  for (const Case &k : cases) {
    load_euro("CURR_EXCHANGE_RATE [USD,EUR] = 1.1\n");
    ASSERT_EQ(drive(), 0) << why();
    CMO *c = d->c;
    PAYBLOCK *b = c->cmo_blocks;
    std::string text = k.ratio;
    text.push_back(0);
    c->cmo_pars_tknp = text.data();
    ASSERT_EQ(d->trap([&] { cm_pars_intrinsic_balratio(c, b); }), 0) << d->msg();
    c->cmo_pars_tknp = nullptr;
    const PB_INTRINSIC_BALRATIO *r = b->pb_intrinsic_balratio_info;
    ASSERT_NE(r, nullptr) << k.ratio;
    struct When {
      int when;
      double want;
      const double *stored;
    } whens[] = {{1, k.cdi, &r->pbibr_value_cdi},
                 {2, k.cdu, &r->pbibr_value_cdu},
                 {4, k.cdu, &r->pbibr_value_lastcdu},
                 {16, k.cdu, &r->pbibr_value_curper}};
    for (const When &w : whens) {
      double v = 0;
      ASSERT_EQ(d->trap([&] { v = cm_calc_pb_intrinsic_balratio(c, b, w.when); }), 0) << d->msg();
      EXPECT_DOUBLE_EQ(v, w.want) << k.ratio << " when " << w.when;
      EXPECT_DOUBLE_EQ(*w.stored, w.want) << k.ratio << " when " << w.when;
    }
    // A block has one ratio.
    std::string again = "CONSTANT 2";
    again.push_back(0);
    c->cmo_pars_tknp = again.data();
    EXPECT_NE(d->trap([&] { cm_pars_intrinsic_balratio(c, b); }), 0);
    c->cmo_pars_tknp = nullptr;
    EXPECT_THAT(d->msg(), HasSubstr("INTRINSIC_BALANCE_RATIO already defined for block"));
  }
}

TEST_F(EuroUpdate, AnUpdateRateOfZeroStopsTheLoad) {
  load_euro("CURR_EXCHANGE_RATE [USD,EUR] = 0\n");
  ASSERT_NE(drive(), 0);
  EXPECT_THAT(parse_msg(*d) + d->msg(), HasSubstr("EXCHANGE_RATE must be greater than zero"));
}

/* ---- update files: months, the archive and the searches ---- */

// PT100 loaded new, its clock then made quarterly: months 2401, 2404, 2407
// and 2410 are pay-rule months, the months between are not. Its updates
// are looked up as after pricing.
struct UpdateMonths : Pt100Update {
  void SetUp() override {
    load(0, 20240115, false);
    ASSERT_EQ(drive(), 0) << why();
    d->c->cmo_deal_clock_info.dci_payrulemos = 3;
    d->c->cmo_matriarch_at_pricing = 0;
  }
  void cdu(int yymm, const std::string &text = "! PT100.CDU\n") {
    char dir[8];
    snprintf(dir, sizeof dir, "%04d", yymm);
    mkdir(d->dir.file(dir).c_str(), 0700);
    d->write(std::string(dir) + "/pt100.cdu", text);
  }
  int code(long month) {
    int r = -1;
    EXPECT_EQ(d->trap([&] { r = cm_cdu_exist2(d->c, month, 0, nullptr, 0, 0); }), 0) << d->msg();
    return r;
  }
};

TEST_F(UpdateMonths, AMonthWithoutFileIsEmptyOutsidePayRuleMonths) {
  CMO *c = d->c;
  EXPECT_EQ(cm_is_payrule_cdu_date(c, 20240401), 1);
  EXPECT_EQ(cm_is_payrule_cdu_date(c, 20240501), 0);
  EXPECT_EQ(code(20240401), 0);
  EXPECT_EQ(c->cmo_has_empty_cdu, 0) << "only an empty month marks the deal";
  EXPECT_EQ(code(20240501), 3);
  EXPECT_EQ(c->cmo_has_empty_cdu, 1);
  // A month with its file (names looked up once are known to the deal).
  cdu(2408);
  EXPECT_EQ(code(20240801), 1);
  char *fn = nullptr;
  ASSERT_EQ(d->trap([&] { EXPECT_EQ(cm_cdu_exist2(c, 20240801, 1, &fn, 0, 0), 1); }), 0);
  ASSERT_NE(fn, nullptr);
  EXPECT_THAT(fn, HasSubstr("2408/PT100.CDU"));
  cm_drop(c, fn);
}

TEST_F(UpdateMonths, TheForwardWalkPassesEmptyMonthsAndStopsAtAMissingOne) {
  for (int yymm : {2402, 2404, 2408})
    cdu(yymm);
  // 2403, 2405 and 2406 are empty, 2407 (a pay-rule month) has no update:
  // 2408 lies beyond the stop.
  long latest = 0;
  ASSERT_EQ(d->trap([&] { latest = cm_latest_cdu_search(d->c, 20240201, 10); }), 0) << d->msg();
  EXPECT_EQ(latest, 20240401);
  // Bound 0 looks at the start month only.
  ASSERT_EQ(d->trap([&] { latest = cm_latest_cdu_search(d->c, 20240401, 0); }), 0);
  EXPECT_EQ(latest, 20240401);
  // Nothing forward: the backward walk finds the newest month before.
  d->c->cmo_alterusep->altu_limit_hist_lookback = -1;
  ASSERT_EQ(d->trap([&] { latest = cm_latest_cdu_search(d->c, 20240701, 3); }), 0);
  EXPECT_EQ(latest, 20240401);
}

TEST_F(UpdateMonths, TheArchiveHeaderOfMonthZeroFindsTheNewestMonth) {
  CMO *c = d->c;
  char header[CM_CDA_HEADER_SIZE];
  cmo_build_cda_header(c, header, 0);
  EXPECT_STREQ(header, "!!! PT100 CDA ");
  cmo_build_cda_header(c, header, 2406);
  EXPECT_STREQ(header, "!!! PT100 CDA 2406");
  mkdir(d->dir.file("history").c_str(), 0700);
  const std::string archive = "!!! PT100 CDA 2407\n! PT100.CDA\nAS OF 20240701\n"
                              "!!! PT100 CDA 2406 EMPTY_CDU\n"
                              "!!! PT100 CDA 2404\n! PT100.CDA\nAS OF 20240401\n";
  d->write("history/pt100.cda", archive);
  FILE *fp = fopen(d->dir.file("history/pt100.cda").c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  int exist = 0;
  long found = 0;
  ASSERT_EQ(d->trap([&] { found = cm_position_cda(c, fp, 0, 0, 0, &exist); }), 0) << d->msg();
  EXPECT_EQ(found, 20240701);
  EXPECT_EQ(exist, 1);
  ASSERT_EQ(d->trap([&] { found = cm_position_cda(c, fp, 0, 20240601, 0, &exist); }), 0);
  EXPECT_EQ(found, 20240601);
  EXPECT_EQ(exist, 3) << "an EMPTY_CDU header is found, as empty";
  // Read forward only: a passed month is not found again.
  ASSERT_EQ(d->trap([&] { found = cm_position_cda(c, fp, 0, 20240701, 0, &exist); }), 0);
  EXPECT_EQ(found, 0);
  EXPECT_NE(d->trap([&] { cm_position_cda(c, fp, 0, 20240701, 1, nullptr); }), 0);
  EXPECT_THAT(d->msg(), HasSubstr("CM_POSITION_CDA: 2407 CDU not found in PT100 CDA file"));
  fclose(fp);
}

TEST_F(UpdateMonths, TheArchiveRangeEndsAtTheFirstMissingMonth) {
  CMO *c = d->c;
  mkdir(d->dir.file("history").c_str(), 0700);
  d->write("history/pt100.cda", "!!! PT100 CDA 2407\nAS OF 20240701\n!!! PT100 CDA 2406\nAS OF 20240601\n"
                                "!!! PT100 CDA 2404\nAS OF 20240401\n");
  long latest = 0, earliest = 0;
  int in = -1;
  ASSERT_EQ(d->trap([&] { in = cm_get_cda_dates(c, 20240601, &latest, &earliest); }), 0) << d->msg();
  EXPECT_EQ(latest, 20240701);
  EXPECT_EQ(earliest, 20240601);
  EXPECT_EQ(in, 1);
  ASSERT_EQ(d->trap([&] { in = cm_get_cda_dates(c, 20240401, &latest, &earliest); }), 0);
  EXPECT_EQ(in, 0) << "2404 lies below the gap at 2405";
  // Without the earliest month: the newest month itself is inside, no
  // further lookup; a base of 0 always is.
  ASSERT_EQ(d->trap([&] { in = cm_get_cda_dates(c, 20240701, &latest, nullptr); }), 0);
  EXPECT_EQ(in, 1);
  ASSERT_EQ(d->trap([&] { in = cm_get_cda_dates(c, 0, &latest, nullptr); }), 0);
  EXPECT_EQ(in, 1);
  EXPECT_EQ(c->cmo_parsing_what, 0) << "the archive is no longer the parse input";
}

TEST_F(UpdateMonths, AnAsOfDateAfterTheCutOffHidesTheUpdate) {
  CMO *c = d->c;
  cdu(2404, "! PT100.CDU\nAS OF 20240401 (20240420)\n");
  char *fn = cm_get_pars_cdu_fn2(c, 2404, 0, 0);
  int r = -1;
  ASSERT_EQ(d->trap([&] { r = cm_check_cdu_asof_date_after(c, fn, 20240401, 20240419, 0); }), 0) << d->msg();
  EXPECT_EQ(r, 1);
  ASSERT_EQ(d->trap([&] { r = cm_check_cdu_asof_date_after(c, fn, 20240401, 20240420, 0); }), 0);
  EXPECT_EQ(r, 0);
  cm_drop(c, fn);
  // A CDU_START section before the first tranche record may know it earlier.
  cdu(2405, "! PT100.CDU\nAS OF 20240501 (20240520)\nCDU_START: AS OF 20240501 (20240510)\n");
  fn = cm_get_pars_cdu_fn2(c, 2405, 0, 0);
  ASSERT_EQ(d->trap([&] { r = cm_check_cdu_asof_date_after(c, fn, 20240501, 20240515, 0); }), 0) << d->msg();
  EXPECT_EQ(r, 0);
  cm_drop(c, fn);
}

// Months of history of a child deal: all history of the top deal is all
// history of the child.
// A deal with independent groups looks for a partial update of a month:
// it stands for the month when it names every ground group of the deal.
TEST_F(UpdateMonths, APartialUpdateNamingEveryGroupStandsForTheMonth) {
  struct Case {
    const char *first_line;
    bool whole_file;
    int accept;
    int code;
    const char *name;
  } cases[] = {
      {"! PT100.CDU PARTIAL FOR 1 2 GROUPS\n", false, 0, 2, "PARTIAL/2404/PT100.CDU"},
      {"! PT100.CDU PARTIAL FOR 1 GROUPS\n", false, 0, 0, nullptr},
      // A whole update wins unless partial updates are asked for first.
      {"! PT100.CDU PARTIAL FOR 1 2 GROUPS\n", true, 0, 1, "2404/PT100.CDU"},
      {"! PT100.CDU PARTIAL FOR 1 2 GROUPS\n", true, 2, 2, "PARTIAL/2404/PT100.CDU"},
      {"! PT100.CDU PARTIAL FOR 1 GROUPS\n", true, 2, 1, "2404/PT100.CDU"},
  };
  for (const Case &k : cases) {
    SetUp();
    CMO *c = d->c;
    ASSERT_EQ(c->cmo_dealpart_status, 2) << "a load without a tranche selection is of the whole deal";
    c->cmo_deal_has_independent_groups = 1;
    c->cmo_alterusep->altu_accept_partial_cdu = k.accept;
    mkdir(d->dir.file("partial").c_str(), 0700);
    mkdir(d->dir.file("partial/2404").c_str(), 0700);
    d->write("partial/2404/pt100.cdu", k.first_line);
    if (k.whole_file)
      cdu(2404);
    char *fn = nullptr;
    int code = -1;
    ASSERT_EQ(d->trap([&] { code = cm_cdu_exist2(c, 20240401, 1, &fn, 0, 0); }), 0) << d->msg();
    EXPECT_EQ(code, k.code) << k.first_line << k.whole_file << k.accept;
    if (k.name) {
      ASSERT_NE(fn, nullptr);
      EXPECT_THAT(fn, HasSubstr(k.name));
    } else {
      EXPECT_EQ(fn, nullptr);
    }
    EXPECT_EQ(c->cmo_accessed_partial_cdu_qa, k.code == 2 ? 1 : 0);
    cm_drop(c, fn);
  }
}

// A file under the partial directory without a PARTIAL clause is refused,
// with a message when checks are on.
TEST_F(UpdateMonths, AnUpdateWithoutPartialClauseUnderThePartialDirectoryIsRefused) {
  CMO *c = d->c;
  c->cmo_deal_has_independent_groups = 1;
  cm_get_cur_cmoerrp(c)->cmoerr_error_checking_level = 1;
  mkdir(d->dir.file("partial").c_str(), 0700);
  mkdir(d->dir.file("partial/2404").c_str(), 0700);
  d->write("partial/2404/pt100.cdu", "! PT100.CDU\n");
  int code = -1;
  d->trap([&] { code = cm_cdu_exist2(c, 20240401, 0, nullptr, 0, 0); });
  EXPECT_NE(code, 2);
  EXPECT_EQ(c->cmo_accessed_partial_cdu_qa, 0);
  EXPECT_THAT(std::string(cm_get_cur_cmoerrp(c)->cmoerr_errbuff) + d->msg(),
              HasSubstr("Non-partial CDU is under \"partial\" directory"));
}

// A child deal KID on the parent's calendar, whose update files are
// written beside the parent's; the parent stands at an update month.
struct ChildUpdates : UpdateMonths {
  CMO *kid = nullptr;
  DEALREF *ref = nullptr;
  void SetUp() override {
    UpdateMonths::SetUp();
    CMO *c = d->c;
    kid = make_child(c, "KID");
    ref = c->cmo_dealref_list;
    ref->dealref_dealname = orvelsys_cpymalloc("KID", &c->cmo_orvelsys, nullptr);
    kid->cmo_curper_anchor_date = c->cmo_curper_anchor_date;
    kid->cmo_deal_first_paydate = c->cmo_deal_first_paydate;
    kid->cmo_deal_paydd = c->cmo_deal_paydd;
    kid->cmo_deal_settle_date = c->cmo_deal_settle_date;
    kid->cmo_issue_cdu_date = kid->cmo_base_cdu_date = c->cmo_issue_cdu_date;
    kid->cmo_mode = c->cmo_mode;
    same_files_and_months(kid);
    // Back walks may look as far as the issue.
    c->cmo_alterusep->altu_limit_hist_lookback = -1;
  }
  // A child looks for its updates where the parent does and has the
  // parent's pay-rule months.
  void same_files_and_months(CMO *k) {
    CMO *c = d->c;
    cm_drop(k, k->cmo_prefix_cduname);
    cm_drop(k, k->cmo_prefix_cdiname);
    k->cmo_prefix_cduname = orvelsys_cpymalloc(c->cmo_prefix_cduname, &k->cmo_orvelsys, nullptr);
    k->cmo_prefix_cdiname = orvelsys_cpymalloc(c->cmo_prefix_cdiname, &k->cmo_orvelsys, nullptr);
    k->cmo_deal_clock_info.dci_payrulemos = c->cmo_deal_clock_info.dci_payrulemos;
    k->cmo_deal_clock_info.dci_bond_firstpay_period = c->cmo_deal_clock_info.dci_bond_firstpay_period;
    k->cmo_max_payrulemos = c->cmo_max_payrulemos;
  }
  // The parent's latest update month; its periods start after it.
  void parent_at(long month) {
    d->c->cmo_latest_cdu_date = d->c->cmo_base_cdu_date = month;
    d->c->cmo_startper = cm_cdu_date_to_curper(d->c, month) + 1;
  }
  void kid_cdu(int yymm) {
    char dir[8];
    snprintf(dir, sizeof dir, "%04d", yymm);
    mkdir(d->dir.file(dir).c_str(), 0700);
    d->write(std::string(dir) + "/kid.cdu", "! KID.CDU\n");
  }
  int determine() { return d->trap([&] { cm_determine_child_cdu_dates(d->c, kid, 0); }); }
};

// The child reads the update of the parent's month, or, when that month
// has no payment rules, the pay-rule month it has before it; a pay-rule
// month it lacks stops the load unless the parent eases partial updates.
TEST_F(ChildUpdates, TheChildStandsAtTheParentsMonthOrAtItsLastPayRuleMonth) {
  struct Case {
    long parent_month;
    std::vector<int> files;
    int ease;
    long latest;  // 0: the load stops
    int settleper;
    char earlier;
  } cases[] = {
      {20240401, {2401, 2402, 2404}, 0, 20240401, 4, 0},
      // 2405 and 2406 have no payment rules: their months are empty.
      {20240601, {2401, 2404}, 0, 20240401, 4, 1},
      // 2404 is a pay-rule month the child lacks.
      {20240601, {2401}, 0, 0, 0, 0},
      {20240601, {2401}, 2, 20240101, 1, 1},
  };
  for (const Case &k : cases) {
    SetUp();
    parent_at(k.parent_month);
    for (int f : k.files)
      kid_cdu(f);
    d->c->cmo_use_partial_cdu = k.ease ? 1 : 0;
    d->c->cmo_ease_partcdu_restrictions = (char)k.ease;
    const int code = determine();
    if (!k.latest) {
      EXPECT_NE(code, 0) << k.parent_month;
      EXPECT_THAT(d->msg(), HasSubstr("For deal PT100 can't find 2404 CDU for CHILD deal KID.  Latest CHILD CDU "
                                      "found is for 2401"));
    } else {
      ASSERT_EQ(code, 0) << d->msg();
      EXPECT_EQ(kid->cmo_latest_cdu_date, k.latest) << k.parent_month;
      EXPECT_EQ(kid->cmo_base_cdu_date, k.parent_month) << "a child of a top deal bases on the required month";
      EXPECT_EQ(kid->cmo_settleper, k.settleper) << k.parent_month;
      EXPECT_EQ(kid->cmo_deal_with_cdu_earlier_than_parent, k.earlier) << k.parent_month;
      EXPECT_EQ(kid->cmo_real_bond_settle_date, cm_curper_to_deal_paydate(kid, k.settleper));
      EXPECT_EQ(kid->cmo_bond_settle_date, kid->cmo_real_bond_settle_date);
    }
  }
}

// A grandchild bases on its parent's base month, raised to the first month
// of the run of updates that ends at the required month.
TEST_F(ChildUpdates, AGrandchildsBaseIsRaisedPastAGapInItsFiles) {
  CMO *c = d->c;
  parent_at(20240701);
  CMO *grand = make_child(kid, "GRAND");
  grand->cmo_curper_anchor_date = c->cmo_curper_anchor_date;
  grand->cmo_deal_first_paydate = c->cmo_deal_first_paydate;
  grand->cmo_deal_paydd = c->cmo_deal_paydd;
  grand->cmo_deal_settle_date = c->cmo_deal_settle_date;
  grand->cmo_issue_cdu_date = c->cmo_issue_cdu_date;
  grand->cmo_mode = c->cmo_mode;
  same_files_and_months(grand);
  kid->cmo_latest_cdu_date = 20240701;
  kid->cmo_base_cdu_date = 20240101;
  kid->cmo_startper = c->cmo_startper;
  // Files 2404 to 2407; 2402 and 2403 have no payment rules and count as
  // empty, the pay-rule month 2401 has no file: the run starts at 2404.
  for (int yymm : {2404, 2405, 2406, 2407}) {
    char dir[8];
    snprintf(dir, sizeof dir, "%04d", yymm);
    mkdir(d->dir.file(dir).c_str(), 0700);
    d->write(std::string(dir) + "/grand.cdu", "! GRAND.CDU\n");
  }
  ASSERT_EQ(d->trap([&] { cm_determine_child_cdu_dates(kid, grand, 0); }), 0) << d->msg();
  EXPECT_EQ(grand->cmo_base_cdu_date, 20240401) << "2401, a pay-rule month, has no file";
  EXPECT_EQ(grand->cmo_latest_cdu_date, 20240701);
}

// At pricing a child without the pricing file of the parent's month names
// the months it needs; a pre-pricing re-REMIC takes what it has.
TEST_F(ChildUpdates, AtPricingAMissingChildPricingFileNamesTheMonthsNeeded) {
  struct Case {
    long base;
    int prepricing;
    const char *msg;
  } cases[] = {
      {20240401, 0, "Child deal KID needs CDP for 20240401"},
      {20240101, 0, "Child deal KID needs CDP from 20240101 to 20240401"},
      {20240401, 1, nullptr},
  };
  for (const Case &k : cases) {
    SetUp();
    parent_at(20240401);
    kid->cmo_matriarch_at_pricing = 1;
    kid->cmo_base_cdu_date = k.base;
    ASSERT_NE(kid->cmo_altercollatp, nullptr);
    kid->cmo_altercollatp->altc_prepricing_reremic = k.prepricing;
    long latest = 0;
    const int code = d->trap([&] { latest = cm_child_latest_cdu_date(kid, d->c); });
    if (k.msg) {
      EXPECT_NE(code, 0) << k.base;
      EXPECT_THAT(d->msg(), HasSubstr(k.msg));
    } else {
      ASSERT_EQ(code, 0) << d->msg();
      EXPECT_EQ(kid->cmo_deal_is_prepricing_reremic, 1);
      EXPECT_EQ(kid->cmo_deal_with_cdu_earlier_than_parent, 1);
      EXPECT_LT(latest, 20240401);
    }
    kid->cmo_altercollatp->altc_prepricing_reremic = 0;
  }
}

// A parent whose pool payments shift into collateral periods settles its
// child a month earlier when it determines its collateral before the child
// pays, never before the child's own settlement.
TEST_F(ChildUpdates, AShiftingParentMovesTheChildsSettlementBackAMonth) {
  CMO *c = d->c;
  struct Case {
    char shift;
    long start_gc_fdate;
    long deal_settle;
    long expect;
  } cases[] = {
      {0, 20230101, 20231228, 20240425},
      {1, 20300101, 20231228, 20240425},
      {1, 20230101, 20231228, 20240325},
      {1, 20230101, 20240401, 20240401},
  };
  for (const Case &k : cases) {
    c->cmo_deal_with_pool_to_coll_shift = k.shift;
    c->cmo_start_gc_fdate = k.start_gc_fdate;
    kid->cmo_deal_settle_date = k.deal_settle;
    long r = 0;
    ASSERT_EQ(d->trap([&] { r = cm_determine_child_adj_settle_date(c, ref, kid, 20240425); }), 0) << d->msg();
    EXPECT_EQ(r, k.expect) << int(k.shift) << " " << k.start_gc_fdate;
  }
  c->cmo_deal_with_pool_to_coll_shift = 0;
}

// The update months of a child that a parent needs as of a date: the
// pay-rule month before, the months after it known only in part.
TEST_F(ChildUpdates, TheChildMonthsAParentNeedsAsOfADate) {
  int *v = nullptr;
  int n = -1;
  ASSERT_EQ(d->trap([&] { n = cm_child_cduyymm_required(d->c, &v, 20240610, "kid"); }), 0) << d->msg();
  std::vector<int> got(v, v + n);
  cm_drop(d->c, v);
  v = nullptr;
  const std::vector<int> all = got;
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), 2404) << "the pay-rule month at or before the month of the parent's pay date";
  for (size_t i = 1; i < all.size(); i++)
    EXPECT_GT(all[i] % 10000, all[i - 1] % 10000) << "months ascend";
  // A child issued in that pay-rule month does not need it.
  kid->cmo_issue_cdu_date = 20240401;
  ASSERT_EQ(d->trap([&] { n = cm_child_cduyymm_required(d->c, &v, 20240610, "KID"); }), 0) << d->msg();
  std::vector<int> later(v, v + n);
  cm_drop(d->c, v);
  EXPECT_THAT(later, ::testing::Not(::testing::Contains(2404)));
  // A deal that is not in the tree is not loaded here.
  EXPECT_NE(d->trap([&] { cm_child_cduyymm_required(d->c, &v, 20240610, "OTHER"); }), 0);
}

TEST_F(UpdateMonths, AChildOfATopDealWithAllHistoryGetsAllHistory) {
  CMO *c = d->c;
  c->cmo_use_hist = 999;
  CMO *kid = make_child(c, "KID");
  // The child pays on the parent's days.
  kid->cmo_curper_anchor_date = c->cmo_curper_anchor_date;
  kid->cmo_deal_first_paydate = c->cmo_deal_first_paydate;
  kid->cmo_deal_paydd = c->cmo_deal_paydd;
  kid->cmo_issue_cdu_date = kid->cmo_base_cdu_date = c->cmo_issue_cdu_date;
  int hist = 0, limit = 0;
  ASSERT_EQ(d->trap([&] { hist = cm_determine_child_use_hist(kid, c, nullptr, kid->cmo_base_cdu_date, &limit); }), 0)
      << d->msg();
  EXPECT_EQ(hist, 999);
  EXPECT_EQ(limit, -1);
  // Fewer months are capped where the top deal's months end: its updates
  // reach two months past its issue, the child's base is one month on.
  c->cmo_use_hist = 2;
  kid->cmo_base_cdu_date = addmo_yyyymmdd(c->cmo_issue_cdu_date, 1);
  ASSERT_EQ(d->trap([&] { hist = cm_determine_child_use_hist(kid, c, nullptr, kid->cmo_base_cdu_date, &limit); }), 0);
  EXPECT_EQ(hist, 1) << c->cmo_latest_cdu_date << " " << c->cmo_base_cdu_date << " " << kid->cmo_base_cdu_date << " "
                     << cm_cdu_date_matriarch_to_child(kid, c->cmo_base_cdu_date);
}

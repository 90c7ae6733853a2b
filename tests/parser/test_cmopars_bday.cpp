// Business-day rules as written in deal files, the environment's combined
// rules, day counts and interest rates, business-day centres and their
// holiday files.
#include <string>
#include <vector>

#include "lex_fixture.h"
#include "parser/cmopars_collat.h"
#include "read_fixture.h"

using lextest::Lex;

namespace {

std::string hol_format(bool with_work = true, bool with_soft = false, bool with_holdate = true) {
  auto pad = [](const std::string &s, size_t w) { return s.size() >= w ? s + " " : s + std::string(w + 1 - s.size(), ' '); };
  std::string f = "=DATAPIPE_VERSION 1.2\n=END_WITH_NEWLINE\n=SOFT_FLDPOS\n=FORMAT\n";
  f += "SNAME_______ SPOSMARK EPOSMARK REPTYPE_____\n";
  std::vector<std::string> names;
  if (with_holdate)
    names.push_back("HOLDATE");
  else
    names.push_back("OTHER");
  if (with_work)
    names.push_back("WORKDATE");
  if (with_soft)
    names.push_back("SOFTHOL");
  for (size_t i = 0; i < names.size(); i++)
    f += pad(names[i], 12) + pad(i == 0 ? "\"\"" : ":\"|\"", 8) + pad("\"|\"", 8) + pad("CHAR", 12) + "\n";
  return f + "=END\n";
}

std::vector<long> days(const BDCLIST *l) {
  std::vector<long> v;
  if (l && l->bdclist_v_days)
    for (int i = 0; i <= l->bdclist_n_days; i++)
      v.push_back(l->bdclist_v_days[i]);
  return v;
}

// A holiday file read without a deal into a fresh centre.
struct HolRead {
  readtest::TempDir dir;
  BDCENTER center{};
  char err[CMOERR_ERRBUFF_SIZE] = "";
  int read(const std::string &body, const std::string &fmt = hol_format()) {
    const std::string fn = dir.file("hol.idl");
    readtest::write_file(fn, fmt + body);
    fn_keep = fn;
    center.bdcenter_fn = fn_keep.data();
    return cm_pars_hol_idl_file(nullptr, &center, err);
  }
  std::string fn_keep;
  ~HolRead() {
    center.bdcenter_fn = nullptr;
    for (BDCLIST *&l : center.bdcenter_v_bdclistp)
      if (l) {
        orvelsys_free(l->bdclist_v_days, 0, nullptr, nullptr);
        orvelsys_free(l, 0, nullptr, nullptr);
        l = nullptr;
      }
  }
};

std::string describe(const BUSINESSDAY *bd) {
  if (!bd)
    return "-";
  std::string s = std::to_string(bd->bd_method) + ":" + std::to_string(bd->bd_count);
  if (bd->bd_bdcomb_list) {
    s += "(";
    for (const OCMO_BDCOMB *c = bd->bd_bdcomb_list; c; c = c->ocmobdcomb_next)
      s += std::to_string(c->ocmobdcomb_apply_type) + "=" + describe(c->ocmobdcomb_bdp) + (c->ocmobdcomb_next ? "," : "");
    s += ")";
  }
  return s;
}

TEST(BusinessDayRules, WrittenFormsGiveTheirRecords) {
  struct Case {
    const char *text;
    const char *rule;
    int report;
    const char *rest;
  };
  const Case cases[] = {
      {"NONE X", "-", 1, " X"},
      {"5 X", "-", 0, "5 X"},
      {"FOLLOW X", "-", 0, "FOLLOW X"},
      {"GARBAGE", "-", 0, "GARBAGE"},
      {"FOLLOWING", "1:0", 1, ""},
      {"BUSINESS_DAY OFFSET -2", "7:-2", 1, ""},
      {"FOLLOWING_OFFSET 3 Y", "12:3", 1, " Y"},
      {"MFOLLOWING,", "3:0", 1, ","},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    Lex x(k.text);
    BUSINESSDAY *bd = nullptr;
    int report = -1;
    EXPECT_EQ(x.stops([&] { bd = cmo_pars_businessday(x.c, 0, &report); }), "");
    EXPECT_EQ(describe(bd), k.rule);
    EXPECT_EQ(report, k.report);
    EXPECT_EQ(x.rest(), k.rest);
    cmo_free_businessdayp(x.c, &bd);
  }
}

TEST(BusinessDayRules, CombinationWordAloneOrAfterCombinationIsTheSameRule) {
  Lex x("LATER_OF(FOLLOWING, OFFSET 2)");
  BUSINESSDAY *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(x.stops([&] { a = cmo_pars_businessday(x.c, 1, nullptr); }), "");
  x.set("COMBINATION LATER_OF(FOLLOWING, OFFSET 2)");
  ASSERT_EQ(x.stops([&] { b = cmo_pars_businessday(x.c, 1, nullptr); }), "");
  x.set("SEQ(NONE, BUSINESS_DAY PRECEDING, EARLIER_OF(FOLLOWING, CD_OFFSET 1))");
  ASSERT_EQ(x.stops([&] { c = cmo_pars_businessday(x.c, 1, nullptr); }), "");
  // The count is the rule's index in the environment's list.
  EXPECT_EQ(describe(a), "13:0(0=1:0,1=7:2)");
  EXPECT_EQ(describe(b), "13:1(0=1:0,1=7:2)");
  EXPECT_EQ(describe(c), "13:3(0=-,0=2:0,0=13:2(0=1:0,2=8:1))");
  // The environment keeps rules of its own: they outlive the parsed ones.
  const long dates[] = {20240831, 20240830, 20240902, 20241231};
  std::vector<long> before;
  for (long d : dates)
    before.push_back(adjust_bday(d, a, nullptr, -1));
  cmo_free_businessdayp(x.c, &a);
  cmo_free_businessdayp(x.c, &b);
  cmo_free_businessdayp(x.c, &c);
  BUSINESSDAY *kept = cm_findin_env_v_comb_bdp(x.c, 0);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(describe(kept), "13:0(0=1:0,1=7:2)");
  for (size_t i = 0; i < before.size(); i++)
    EXPECT_EQ(adjust_bday(dates[i], kept, nullptr, -1), before[i]);
  EXPECT_EQ(describe(cm_findin_env_v_comb_bdp(x.c, 2)), "13:2(0=1:0,2=8:1)");
  EXPECT_EQ(cm_findin_env_v_comb_bdp(x.c, 4), nullptr);
  EXPECT_EQ(cm_findin_env_v_comb_bdp(x.c, -1), nullptr);
}

TEST(BusinessDayRules, WeekendsOnlyMoveTheLastDayOfAugust2024) {
  Lex x("FOLLOWING");
  BUSINESSDAY *f = nullptr, *mf = nullptr;
  ASSERT_EQ(x.stops([&] { f = cmo_pars_businessday(x.c, 1, nullptr); }), "");
  x.set("MFOLLOWING");
  ASSERT_EQ(x.stops([&] { mf = cmo_pars_businessday(x.c, 1, nullptr); }), "");
  EXPECT_EQ(adjust_bday(20240831, f, nullptr, -1), 20240902);
  EXPECT_EQ(adjust_bday(20240831, mf, nullptr, -1), 20240830);
  cmo_free_businessdayp(x.c, &f);
  cmo_free_businessdayp(x.c, &mf);
}

TEST(BusinessDayRules, FaultsLeaveNoRuleBehind) {
  struct Case {
    const char *text;
    const char *msg;
  };
  const Case cases[] = {
      {"SEQ(FOLLOWING)", "businessday SEQ must have 2 or more components"},
      {"FOLLOW", "Incorrect syntax at \"FOLLOW\". Not a valid keyword"},
      {"COMBINATION FOLLOWING(NONE, NONE)", "Incorrect syntax at \"FOLLOWING(NONE,\". Not a valid keyword"},
      {"LATER_OF(FOLLOWING, BOGUS)", "Incorrect syntax at \"BOGUS)\". Not a valid keyword"},
      {"OFFSET X", ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    Lex x(k.text);
    BUSINESSDAY *bd = nullptr;
    const std::string msg = x.stops([&] { bd = cmo_pars_businessday(x.c, 1, nullptr); });
    if (*k.msg)
      EXPECT_EQ(msg, k.msg);
    else
      EXPECT_NE(msg, "");
    EXPECT_EQ(bd, nullptr);
  }
}

// ---- day counts and interest rates ----

TEST(DayCounts, NamesCouponMethodsAndTheirRecords) {
  struct Case {
    const char *text;
    bool block;
    int record; /* -1 none, else the method */
    int coupon;
    int report;
  };
  const Case cases[] = {
      {"30360", false, -1, 0, 1},        {"ACTUAL360", false, 1, 0, 1}, {"BOND 30360", false, 0, 1, 1},
      {"ICMA ACTUALACTUAL", true, 3, 2, 0}, {"ACTUALCY365", false, 6, 0, 1}, {"7.5", false, -1, 0, 0},
  };
  PAYBLOCK blk{};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    Lex x(k.text);
    DAYCOUNT *dc = nullptr;
    int report = -1;
    EXPECT_EQ(x.stops([&] { dc = cm_pars_daycount(x.c, nullptr, k.block ? &blk : nullptr, 0, &report); }), "");
    EXPECT_EQ(report, k.report);
    if (k.record < 0) {
      EXPECT_EQ(dc, nullptr);
    } else {
      ASSERT_NE(dc, nullptr);
      EXPECT_EQ(dc->dc_method, k.record);
      EXPECT_EQ(dc->dc_coupon_method, k.coupon);
      EXPECT_EQ(dc->dc_icma_blkp, k.block ? &blk : nullptr);
    }
    cmo_free_daycountp(x.c, &dc);
  }
  Lex x("ICMA ACTUALACTUAL");
  EXPECT_EQ(x.stops([&] { cm_pars_daycount(x.c, nullptr, nullptr, 0, nullptr); }),
            "COUPON_METHOD ICMA only allowed for block coupon");
  x.set("ICMA ACTUAL360");
  EXPECT_EQ(x.stops([&] { cm_pars_daycount(x.c, nullptr, &blk, 0, nullptr); }),
            "DAYCOUNT ICMA only supports ACTUALACTUAL");
  x.set("ACTUAL360 FOR 12 30360");
  EXPECT_EQ(x.stops([&] { cm_pars_daycount(x.c, nullptr, nullptr, 0, nullptr); }),
            "not yet supported: DAYCOUNT with FOR");
}

TEST(DayCounts, FebruaryOf2024CountsByMethod) {
  struct Case {
    const char *name;
    int days;
  };
  for (Case k : {Case{"ACTUAL365", 29}, Case{"ACTUALCY365", 28}, Case{"ACTUAL360", 29}, Case{"30360", 30}}) {
    SCOPED_TRACE(k.name);
    Lex x(k.name);
    DAYCOUNT *dc = nullptr;
    ASSERT_EQ(x.stops([&] { dc = cm_pars_daycount(x.c, nullptr, nullptr, 1, nullptr); }), "");
    EXPECT_EQ(cm_daycount(dc, nullptr, 0, 20240301, 20240201), k.days);
    cmo_free_daycountp(x.c, &dc);
  }
}

TEST(InterestRates, ExplicitClausesAreToldFromAbsentOnes) {
  Lex x("DAYCOUNT 30360 BUSINESSDAY NONE 4.5");
  INTRATE ir{};
  ASSERT_EQ(x.stops([&] { cm_pars_full_intrate(x.c, &ir); }), "");
  ASSERT_NE(ir.ir_daycountp, nullptr);
  EXPECT_EQ(ir.ir_daycountp->dc_method, 0);
  ASSERT_NE(ir.ir_businessdayp, nullptr);
  EXPECT_EQ(ir.ir_businessdayp->bd_method, 0);
  EXPECT_EQ(ir.ir_rate, 4.5);
  EXPECT_EQ(ir.ir_rate_expr, nullptr);
  cm_clean_intratep(x.c, &ir);

  INTRATE plain{};
  x.set("6.25");
  ASSERT_EQ(x.stops([&] { cm_pars_full_intrate(x.c, &plain); }), "");
  EXPECT_EQ(plain.ir_daycountp, nullptr);
  EXPECT_EQ(plain.ir_businessdayp, nullptr);
  EXPECT_EQ(plain.ir_rate, 6.25);

  INTRATE acc{};
  x.set("DAYCOUNT ACTUAL360 3.5");
  char *h = nullptr;
  ASSERT_EQ(x.stops([&] { h = cm_pars_intrate(x.c, &acc, 1); }), "");
  EXPECT_EQ(h, nullptr);
  ASSERT_NE(acc.ir_daycountp, nullptr);
  EXPECT_EQ(acc.ir_daycountp->dc_method, 1);
  EXPECT_EQ(acc.ir_rate, 3.5);
  cm_clean_intratep(x.c, &acc);
  EXPECT_EQ(x.stops([&] { cm_pars_intrate(x.c, nullptr, 1); }), "CM_PARS_INTRATE: NULL intratep parameter");
}

// ---- holiday files ----

TEST(HolidayFiles, ListsOfHolidaysAndWorkDates) {
  HolRead h;
  ASSERT_EQ(h.read("!comment|\n20240101|\n20240106|Y\n|\n20320101|\n"), 0) << h.err;
  EXPECT_EQ(days(h.center.bdcenter_v_bdclistp[0]), (std::vector<long>{20240101, 20320101, BDCLIST_END_DAY}));
  EXPECT_EQ(days(h.center.bdcenter_v_bdclistp[1]), (std::vector<long>{20240106, BDCLIST_END_DAY}));
  // 2024 and 2032 share the filter bit; the vector tells them apart.
  EXPECT_EQ(h.center.bdcenter_v_bdclistp[0]->bdclist_days_hash[1 * 32 + 1], 1u << 0);
  EXPECT_EQ(h.center.bdcenter_v_bdclistp[1]->bdclist_days_hash[1 * 32 + 6], 1u << 0);

  HolRead empty;
  ASSERT_EQ(empty.read(""), 0);
  EXPECT_EQ(days(empty.center.bdcenter_v_bdclistp[0]), (std::vector<long>{BDCLIST_END_DAY}));
  EXPECT_EQ(empty.center.bdcenter_v_bdclistp[1], nullptr);

  HolRead soft;
  // Soft holidays are skipped, also by the order test.
  ASSERT_EQ(soft.read("20240102|\n20240101|Y\n20240105|\n", hol_format(false, true)), 0) << soft.err;
  EXPECT_EQ(days(soft.center.bdcenter_v_bdclistp[0]), (std::vector<long>{20240102, 20240105, BDCLIST_END_DAY}));
}

TEST(HolidayFiles, BadContentIsRefusedWithItsMessage) {
  struct Case {
    std::string body;
    std::string fmt;
    int rc;
    std::string msg; /* the file name stands for %s */
  };
  const std::string fmt = hol_format();
  const Case cases[] = {
      {"20240101|\n", hol_format(true, false, false), -2, "Holiday file %s doesn't have mandatory fields."},
      {"19691231|\n", fmt, -2, "Incorrect date 19691231 in Holiday file %s."},
      {"21991231|\n", fmt, 0, ""},
      {"20240105|\n20240104|Y\n", fmt, -2,
       "Holidays loaded from file %s are not in increasing order.  Current(20240104) and previous(20240105)"},
      {"20240105|\n20240105|\n", fmt, -2,
       "Holidays loaded from file %s are not in increasing order.  Current(20240105) and previous(20240105)"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.body);
    HolRead h;
    EXPECT_EQ(h.read(k.body, k.fmt), k.rc);
    std::string want = k.msg;
    if (auto p = want.find("%s"); p != std::string::npos)
      want.replace(p, 2, h.fn_keep);
    EXPECT_EQ(std::string(h.err), want);
  }
  BDCENTER none{};
  none.bdcenter_fn = (char *)"/nonexistent/dir/hol_x.idl";
  EXPECT_EQ(cm_pars_hol_idl_file(nullptr, &none, nullptr), -1);
}

// Dates of 2000 and more consecutive weekdays from 2001 on.
std::string many_dates(int n, bool work, int skip = 0) {
  std::string body;
  long d = 20010101;
  for (int i = 0; i < skip; i++)
    d = add_yyyymmdd_cal(d, 1);
  for (int i = 0; i < n; i++, d = add_yyyymmdd_cal(d, 2))
    body += std::to_string(d) + (work ? "|Y\n" : "|\n");
  return body;
}

TEST(HolidayFiles, TwoThousandDatesPerList) {
  HolRead ok;
  EXPECT_EQ(ok.read(many_dates(2000, false)), 0) << ok.err;
  EXPECT_EQ(ok.center.bdcenter_v_bdclistp[0]->bdclist_n_days, 2000);

  HolRead over;
  EXPECT_EQ(over.read(many_dates(2001, false)), -2);
  EXPECT_EQ(std::string(over.err), "Holidays file " + over.fn_keep + " exceeds maximum size 2000. ");
  EXPECT_EQ(over.center.bdcenter_v_bdclistp[0]->bdclist_v_days, nullptr);

  // Holidays and work dates interleaved: 2000 of each.
  std::string both;
  long d = 20010101;
  for (int i = 0; i < 4000; i++, d = add_yyyymmdd_cal(d, 1))
    both += std::to_string(d) + (i % 2 ? "|Y\n" : "|\n");
  HolRead two;
  EXPECT_EQ(two.read(both), 0) << two.err;
}

// ---- business-day centres ----

struct Centers : ::testing::Test {
  Lex x;
  readtest::TempDir dir;
  std::string prefix = dir.path + "/";
  char *kept_prefix = nullptr;
  void SetUp() override {
    kept_prefix = x.c->cmo_prefix_cdiname;
    x.c->cmo_prefix_cdiname = prefix.data();
  }
  void TearDown() override { x.c->cmo_prefix_cdiname = kept_prefix; }
  void write_hol(const std::string &center, const std::string &body) {
    std::string lower = center;
    for (char &ch : lower)
      ch = (char)tolower((unsigned char)ch);
    readtest::write_file(dir.file("hol_" + lower + ".idl"), hol_format() + body);
  }
  CMOENV *env() { return x.c->cmo_cmoenvp; }
};

TEST_F(Centers, NamesAreRegisteredByMode) {
  EXPECT_EQ(cm_bdcno_from_bdcname(x.c, nullptr, "LON"), -1);
  BDCENTER *lon = nullptr;
  ASSERT_EQ(x.stops([&] { lon = cm_setup_bdcenter_TS(nullptr, x.c, "LON", SETUP_BDCENTER_ALLOW_NEW_EMPTY); }), "");
  ASSERT_NE(lon, nullptr);
  const int lon_no = lon->bdcenter_bdcno;
  EXPECT_EQ(cm_bdcno_from_bdcname(x.c, nullptr, "LON"), lon_no);
  EXPECT_EQ(cm_bdcno_from_bdcname(x.c, nullptr, ""), 0);
  EXPECT_EQ(cm_setup_bdcenter_TS(nullptr, x.c, "LON", SETUP_BDCENTER_ALLOW_NEW_NO), lon);
  // Look-up only: nothing is registered.
  const int count = env()->cmoenv_n_bd_centers;
  EXPECT_EQ(cm_setup_bdcenter_TS(nullptr, x.c, "TKY", SETUP_BDCENTER_ALLOW_NEW_LOOKUP), nullptr);
  EXPECT_EQ(env()->cmoenv_n_bd_centers, count);
  EXPECT_EQ(x.stops([&] { cm_setup_bdcenter_TS(nullptr, x.c, "TKY", SETUP_BDCENTER_ALLOW_NEW_NO); }),
            "Business center TKY is not used by deal " + std::string(x.c->cmo_dealname) + " ");
  EXPECT_EQ(x.stops([&] { cm_setup_bdcenter_TS(nullptr, x.c, "TKY", 9); }),
            "unknown SETUP_BDCENTER_ALLOW_NEW_xxx value");
}

TEST_F(Centers, TheCentreAfterTwoHundredFiftyFiveIsRefused) {
  for (int i = env()->cmoenv_n_bd_centers + 1; i <= 255; i++) {
    const std::string name = "C" + std::to_string(i);
    BDCENTER *c = nullptr;
    ASSERT_EQ(x.stops([&] { c = cm_setup_bdcenter_TS(nullptr, x.c, name.c_str(), SETUP_BDCENTER_ALLOW_NEW_EMPTY); }),
              "");
    ASSERT_EQ(c->bdcenter_bdcno, i);
  }
  EXPECT_EQ(x.stops([&] { cm_setup_bdcenter_TS(nullptr, x.c, "ONEMORE", SETUP_BDCENTER_ALLOW_NEW_EMPTY); }),
            "Can't add business center name ONEMORE  - max number(256) exceeded");
  EXPECT_EQ(cm_bdcno_from_bdcname(x.c, nullptr, "ONEMORE"), -1);
}

TEST_F(Centers, HolidayFilesLoadUnderTheDealDirectoryOnly) {
  write_hol("NYC", "20240902|\n");
  BDCENTER *nyc = nullptr;
  ASSERT_EQ(x.stops([&] { nyc = cm_setup_bdcenter_TS(nullptr, x.c, "NYC", SETUP_BDCENTER_ALLOW_NEW_LOAD); }), "");
  EXPECT_EQ(std::string(nyc->bdcenter_fn), prefix + "HOL_NYC.IDL");
  EXPECT_EQ(days(nyc->bdcenter_v_bdclistp[0]), (std::vector<long>{20240902, BDCLIST_END_DAY}));
  // Labor day 2024 is a holiday of the centre: FOLLOWING goes on to Tuesday.
  BUSINESSDAY f{};
  f.bd_method = 1;
  EXPECT_EQ(adjust_bday(20240831, &f, nyc, -1), 20240903);

  // Names that would leave the directory or are no centre names are refused.
  for (const char *bad : {"../NYC", "nyc", "A/B", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456"}) {
    SCOPED_TRACE(bad);
    const int before = env()->cmoenv_n_bd_centers;
    EXPECT_NE(x.stops([&] { cm_setup_bdcenter_TS(nullptr, x.c, bad, SETUP_BDCENTER_ALLOW_NEW_LOAD); }), "");
    EXPECT_EQ(env()->cmoenv_n_bd_centers, before);
  }
}

TEST_F(Centers, ACentreWhoseFileFailedIsNotRegistered) {
  write_hol("BAD", many_dates(2001, false));
  const int before = env()->cmoenv_n_bd_centers;
  const std::string msg =
      x.stops([&] { cm_setup_bdcenter_TS(nullptr, x.c, "BAD", SETUP_BDCENTER_ALLOW_NEW_LOAD); });
  EXPECT_EQ(msg, "Holidays file " + prefix + "HOL_BAD.IDL exceeds maximum size 2000. ");
  EXPECT_EQ(env()->cmoenv_n_bd_centers, before);
  EXPECT_EQ(cm_bdcno_from_bdcname(x.c, nullptr, "BAD"), -1);
  EXPECT_EQ(x.stops([&] { cm_setup_bdcenter_TS(nullptr, x.c, "MISSING", SETUP_BDCENTER_ALLOW_NEW_LOAD); }),
            "Holiday file " + prefix + "HOL_MISSING.IDL not found or could not be opened.");
  EXPECT_EQ(cm_bdcno_from_bdcname(x.c, nullptr, "MISSING"), -1);
}

TEST_F(Centers, ADealWithoutACentreNameUsesNewYork) {
  write_hol("NYC", "20240101|\n20240902|\n");
  BDCENTER *deal = nullptr;
  ASSERT_EQ(x.stops([&] { deal = cm_setup_bdcenter_TS(nullptr, x.c, CMO_DEAL_BDC_NAME, 0); }), "");
  ASSERT_NE(deal, nullptr);
  EXPECT_EQ(std::string(x.c->cmo_deal_bd_center), "NYC");
  EXPECT_EQ(deal->bdcenter_bdcno, 0);
  ASSERT_NE(deal->bdcenter_v_comp_bdcenter, nullptr);
  EXPECT_EQ(deal->bdcenter_v_comp_bdcenter[0]->bdcenter_bdcno, cm_bdcno_from_bdcname(x.c, nullptr, "NYC"));
  EXPECT_EQ(days(deal->bdcenter_v_bdclistp[0]), (std::vector<long>{20240101, 20240902, BDCLIST_END_DAY}));
  EXPECT_EQ(cm_setup_bdcenter_TS(nullptr, x.c, CMO_DEAL_BDC_NAME, 0), deal);
}

}  // namespace

// DEAL_CLOCK_INFO records read from record text: the primary clock, named
// clocks after it (their order, names, removal, allowed keywords and what
// they inherit), amended clocks, determination days and their adjustment
// lists, explicit pay-rule dates and the deal-wide values a record sets.
#include <string>

#include "lex_fixture.h"
#include "parser/cmopars_collat.h"

using lextest::Lex;

namespace {

struct Clock : Lex {
  // The deal's calendar, without holidays.
  Clock() { cm_setup_bdcenter_TS(nullptr, c, "NYC", SETUP_BDCENTER_ALLOW_NEW_EMPTY); }
  DEAL_CLOCK_INFO *primary() { return &c->cmo_deal_clock_info; }
  std::string rec(const std::string &text, int amended = 0, long cdu_date = 0) {
    set(text);
    return stops([&] { cmo_pars_deal_clock_info(c, amended, cdu_date); });
  }
  DEAL_CLOCK_INFO *named(int i) {
    DEAL_CLOCK_INFO *d = primary()->dci_next;
    while (d && i-- > 0)
      d = d->dci_next;
    return d;
  }
};

bool has(const std::string &msg, const char *part) { return msg.find(part) != std::string::npos; }

TEST(DealClockInfo, PrimaryClockKeywords) {
  Clock x;
  ASSERT_EQ(x.rec("DEAL_PAYRULE_FREQ Q CDU_DEAL_OFFSET -1 IDX_DEAL_OFFSET 1 CDU_COLL_OFFSET 2 "
                  "DEAL_FIRSTPAY_DATE 20240125 ISSUE_CDU_DATE 20231201"),
            "");
  DEAL_CLOCK_INFO *p = x.primary();
  EXPECT_EQ(x.c->cmo_cdi_format_version, 1);
  EXPECT_EQ(p->dci_payrulemos, 3);
  EXPECT_EQ(p->dci_cdu_deal_offset, -1);
  EXPECT_EQ(p->dci_idx_deal_offset, 1);
  EXPECT_EQ(p->dci_cdu_coll_offset, 2);
  EXPECT_EQ(p->dci_bond_first_paydate, 20240125);
  EXPECT_EQ(p->dci_deal_paydd_businessdayp, nullptr);
  EXPECT_EQ(x.c->cmo_issue_cdu_date, 20231201);
  EXPECT_EQ(x.c->cmo_idx_need_date, 20231225);
  EXPECT_EQ(x.c->cmo_min_payrulemos, 3);
  EXPECT_EQ(x.c->cmo_max_payrulemos, 3);

  // The same frequency again is fine; another one is not.
  ASSERT_EQ(x.rec("DEAL_PAYRULE_FREQ Q"), "");
  EXPECT_TRUE(has(x.rec("DEAL_PAYRULE_FREQ M"), "DEAL_CLOCK DEAL_PAY_FREQ must be declared before 1st tranche"));
  EXPECT_EQ(p->dci_payrulemos, 3);
  ASSERT_EQ(x.rec("DEAL_FIRSTPAY_DATE 20240125 FOLLOWING CDU_DEAL_OFFSET -2"), "");
  ASSERT_NE(p->dci_deal_paydd_businessdayp, nullptr);
  EXPECT_EQ(p->dci_deal_paydd_businessdayp->bd_method, 1);
  EXPECT_EQ(p->dci_deal_paydd_businessdayp->bd_centerp, x.c->cmo_deal_bd_centerp);
  EXPECT_EQ(p->dci_cdu_deal_offset, -2);
  BDCENTER *lon = cm_setup_bdcenter_TS(nullptr, x.c, "LON", SETUP_BDCENTER_ALLOW_NEW_EMPTY);
  ASSERT_EQ(x.rec("DEAL_FIRSTPAY_DATE 20240125 MFOLLOWING BUSINESS_CENTER LON"), "");
  EXPECT_EQ(p->dci_deal_paydd_businessdayp->bd_method, 3);
  EXPECT_EQ(p->dci_deal_paydd_businessdayp->bd_centerp, lon);
  // NONE gives no rule; the old one is freed (ASan).
  ASSERT_EQ(x.rec("DEAL_FIRSTPAY_DATE 20240225 NONE"), "");
  EXPECT_EQ(p->dci_bond_first_paydate, 20240225);
  EXPECT_EQ(p->dci_deal_paydd_businessdayp, nullptr);
  // A centre's name becomes part of a file name: letters, digits and "_", at most 32.
  for (const char *bad : {"../HOL", "NY/C", "A23456789012345678901234567890123", "NY.C"})
    EXPECT_TRUE(has(x.rec(std::string("DEAL_FIRSTPAY_DATE 20240225 FOLLOWING BUSINESS_CENTER ") + bad),
                    "Invalid BUSINESS_CENTER name"))
        << bad;
  EXPECT_EQ(p->dci_deal_paydd_businessdayp, nullptr);
  EXPECT_TRUE(has(x.rec("PAYDAY 25"), "Not a valid keyword"));
}

TEST(DealClockInfo, NamedClocksFollowThePrimary) {
  Clock x;
  EXPECT_TRUE(has(x.rec("\"Later\" FROM_DEALPAY_DATE 20250125"),
                  "DEAL_CLOCK_INFO \"Later\" defined before primary DEAL_CLOCK_INFO"));
  ASSERT_EQ(x.rec("CDU_DEAL_OFFSET 0"), "");
  EXPECT_TRUE(has(x.rec("\"Later\" FROM_DEALPAY_DATE 20250125"),
                  "primary DEAL_CLOCK_INFO must have explicit FREQ before DEAL_CLOCK_INFO \"Later\""));
  ASSERT_EQ(x.rec("DEAL_PAYRULE_FREQ M COLLAT_DETERMINATION_DAY 15"), "");
  EXPECT_EQ(x.c->cmo_xinfo.xi_collat_determ_dd, 15);
  EXPECT_EQ(x.c->cmo_deal_has_collat_determ_dd, 1);

  ASSERT_EQ(x.rec("\"Later\" FROM_DEALPAY_DATE 20250125 STARTING 20250225 DEAL_PAYRULE_FREQ Q"), "");
  DEAL_CLOCK_INFO *later = x.named(0);
  ASSERT_NE(later, nullptr);
  EXPECT_STREQ(later->dci_name, "Later");  // kept as written
  EXPECT_EQ(later->dci_from_dealpay_date, 20250125);
  EXPECT_EQ(later->dci_starting_dealpay_date, 20250225);
  EXPECT_EQ(later->dci_payrulemos, 3);
  EXPECT_EQ(later->dci_collat_determ_dd, 15);  // inherited
  EXPECT_EQ(x.c->cmo_max_payrulemos, 3);
  EXPECT_EQ(x.c->cmo_min_payrulemos, 1);

  ASSERT_EQ(x.rec("\"Last\" FROM_DEALPAY_DATE 20260125"), "");
  EXPECT_EQ(x.named(1)->dci_payrulemos, 3);  // from the clock before it

  EXPECT_TRUE(has(x.rec("\"Later\" FROM_DEALPAY_DATE 20270125"), "DEAL_CLOCK_INFO \"Later\" already defined"));
  EXPECT_TRUE(has(x.rec("\"Other\" FROM_DEALPAY_DATE 20270125 CDU_DEAL_OFFSET 1"),
                  "For deal DEAL1   keyword \"CDU_DEAL_OFFSET\" is not allowed for non-primary DEAL_CLOCK_INFO"));
  EXPECT_TRUE(has(x.rec("\"Other2\" DEAL_PAYRULE_FREQ M"), "Expecting: \"FROM_DEALPAY_DATE\""));
  // A date the reader lets through unreported must still be a date.
  x.checking_level(-1);
  EXPECT_TRUE(has(x.rec("\"Other3\" FROM_DEALPAY_DATE 0"), "bad FROM_DEALPAY_DATE"));
  x.checking_level(0);
  EXPECT_TRUE(has(x.rec("\"Other4\" FROM_DEALPAY_DATE 20280125 RECALC_LATEST_CDU_DATE (1);"),
                  "RECALC_LATEST_CDU_DATE only allowed for primary DEAL_CLOCK_INFO"));

  // REMOVE of an unknown name changes nothing; of a known one frees it, and the name may come back.
  const int before = [&] {
    int n = 0;
    for (DEAL_CLOCK_INFO *d = x.primary()->dci_next; d; d = d->dci_next)
      n++;
    return n;
  }();
  ASSERT_EQ(x.rec("\"Nobody\" REMOVE"), "");
  ASSERT_EQ(x.rec("\"Later\" REMOVE"), "");
  EXPECT_STREQ(x.named(0)->dci_name, "Last");
  ASSERT_EQ(x.rec("\"Later\" FROM_DEALPAY_DATE 20270125"), "");
  int after = 0;
  for (DEAL_CLOCK_INFO *d = x.primary()->dci_next; d; d = d->dci_next)
    after++;
  EXPECT_EQ(after, before);
}

TEST(DealClockInfo, AmendedClocks) {
  Clock x;
  ASSERT_EQ(x.rec("DEAL_PAYRULE_FREQ M"), "");
  ASSERT_EQ(x.rec("\"Main\" FROM_DEALPAY_DATE 20250125"), "");
  EXPECT_TRUE(has(x.rec("\"Main\" FROM_DEALPAY_DATE 20260125", 1, 20251201), "already defined"));
  ASSERT_EQ(x.rec("\"Amend\" FROM_DEALPAY_DATE 20260125 DEAL_PAYRULE_FREQ Q", 1, 20251201), "");
  ASSERT_EQ(x.rec("\"Amend\" FROM_DEALPAY_DATE 20270125", 1, 20261201), "");
  DEAL_CLOCK_INFO *a = x.c->cmo_amended_deal_clock_info_list;
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->dci_next, nullptr);
  EXPECT_EQ(a->dci_from_amended_cdu_date, 20251201);
  EXPECT_EQ(a->dci_payrulemos, 3);
  EXPECT_EQ(a->dci_next->dci_from_amended_cdu_date, 20261201);
  EXPECT_EQ(a->dci_next->dci_payrulemos, 3);  // from the amended list's last clock
  EXPECT_EQ(x.named(1), nullptr);             // the main chain is untouched
}

TEST(DealClockInfo, DeterminationDayIsClampedAfterTheLevelOneCheck) {
  struct Case {
    int written, stored;
    bool checked;
  } cases[] = {{0, 1, true}, {45, 31, true}, {-3, 1, true}, {1, 1, false}, {31, 31, false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.written);
    Clock x;
    x.checking_level(1);
    x.let_errors_pass();
    ASSERT_EQ(x.rec("COLLAT_DETERMINATION_DAY " + std::to_string(k.written)), "");
    EXPECT_EQ(x.primary()->dci_collat_determ_dd, k.stored);
    EXPECT_EQ(x.c->cmo_xinfo.xi_collat_determ_dd, k.stored);
    ASSERT_EQ(x.passed.size(), k.checked ? 1u : 0u);
    if (k.checked) {
      EXPECT_EQ(x.passed[0], "DEAL_CLOCK_INFO: COLLAT_DETERMINATION_DAY of " + std::to_string(k.written) +
                                 " must be between 1 and 31 (inclusive)");
    }
  }
  // Without checks the day is clamped all the same.
  Clock y;
  y.checking_level(0);
  ASSERT_EQ(y.rec("COLLAT_DETERMINATION_DAY 45"), "");
  EXPECT_EQ(y.primary()->dci_collat_determ_dd, 31);
}

TEST(DealClockInfo, NamedDeterminationDayNeedsThePrimarysAndNamesItsClock) {
  Clock x;
  ASSERT_EQ(x.rec("DEAL_PAYRULE_FREQ M"), "");
  x.checking_level(1);
  x.let_errors_pass();
  // The range check passes; the missing primary day stops the parse even so.
  x.set("\"Later\" FROM_DEALPAY_DATE 20250125 COLLAT_DETERMINATION_DAY 40");
  EXPECT_NE(deal_trap(x.c, [&] { cmo_pars_deal_clock_info(x.c, 0, 0); }), 0);
  ASSERT_EQ(x.passed.size(), 2u);
  EXPECT_EQ(x.passed[0],
            "DEAL_CLOCK_INFO(\"Later\"): COLLAT_DETERMINATION_DAY of 40 must be between 1 and 31 (inclusive)");
  EXPECT_EQ(x.passed[1],
            "DEAL_CLOCK_INFO(\"Later\"): COLLAT_DETERMINATION_DAY used but missing from primary DEAL_CLOCK_INFO");
}

TEST(DealClockInfo, InheritedAdjustmentListIsFreedOnce) {
  Clock x;
  ASSERT_EQ(x.rec("DEAL_PAYRULE_FREQ M COLLAT_DETERMINATION_DAY 10"), "");
  DEAL_CLOCK_INFO *p = x.primary();
  EXPECT_EQ(p->dci_coll_determday_adj_list, nullptr);  // no rule written
  // A list with a rule of its own, built by hand.
  auto *first = dealtest::mk<DETERM_DATE_ADJ>(x.c);
  first->dda_businessdayp = dealtest::mk<BUSINESSDAY>(x.c);
  first->dda_next = dealtest::mk<DETERM_DATE_ADJ>(x.c);
  first->dda_next->dda_apply_type = 1;
  p->dci_coll_determday_adj_list = first;

  ASSERT_EQ(x.rec("\"A\" FROM_DEALPAY_DATE 20250125"), "");
  ASSERT_EQ(x.rec("\"B\" FROM_DEALPAY_DATE 20260125"), "");
  EXPECT_EQ(x.named(0)->dci_coll_determday_adj_list, first);
  EXPECT_EQ(x.named(1)->dci_coll_determday_adj_list, first);
  EXPECT_EQ(first->dda_link_count, 2);
  EXPECT_EQ(x.named(1)->dci_collat_determ_dd, 10);

  // Its own day detaches C from the shared list without freeing it.
  ASSERT_EQ(x.rec("\"C\" FROM_DEALPAY_DATE 20270125 COLLAT_DETERMINATION_DAY 12"), "");
  EXPECT_EQ(first->dda_link_count, 2);
  ASSERT_EQ(x.rec("\"B\" REMOVE"), "");
  EXPECT_EQ(first->dda_link_count, 1);
  EXPECT_EQ(x.named(1)->dci_coll_determday_adj_list, nullptr);
  EXPECT_EQ(x.named(1)->dci_collat_determ_dd, 12);
  EXPECT_EQ(p->dci_coll_determday_adj_list, first);
  // The deal's teardown frees the list once (ASan).
}

TEST(DealClockInfo, AdjustmentRules) {
  Clock x;
  ASSERT_EQ(x.rec("COLLAT_DETERMINATION_DAY 10 LATER_OF ( NONE ) DEAL_PAYRULE_FREQ M"), "");
  EXPECT_EQ(x.primary()->dci_coll_determday_adj_list, nullptr);
  EXPECT_EQ(x.primary()->dci_payrulemos, 1);
  ASSERT_EQ(x.rec("COLLAT_DETERMINATION_DAY 11 NONE"), "");
  EXPECT_EQ(x.primary()->dci_collat_determ_dd, 11);
  EXPECT_EQ(x.primary()->dci_coll_determday_adj_list, nullptr);

  ASSERT_EQ(x.rec("COLLAT_DETERMINATION_DAY 12 EARLIER_OF ( FOLLOWING, OFFSET -2 PAYDATE, CD_OFFSET 3 FROM 5, "
                  "NONE FROM 20 )"),
            "");
  struct Want {
    int method, count, fromdd, apply;
    bool rule;
  } want[] = {{1, 0, 12, 0, true}, {7, -2, 0, 2, true}, {8, 3, 5, 2, true}, {0, 0, 20, 2, false}};
  const DETERM_DATE_ADJ *e = x.primary()->dci_coll_determday_adj_list;
  for (const Want &w : want) {
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->dda_apply_type, w.apply);
    EXPECT_EQ(e->dda_bdadj_fromdd, w.fromdd);
    ASSERT_EQ(e->dda_businessdayp != nullptr, w.rule);
    if (w.rule) {
      EXPECT_EQ(e->dda_businessdayp->bd_method, w.method);
      EXPECT_EQ(e->dda_businessdayp->bd_count, w.count);
      EXPECT_NE(e->dda_businessdayp->bd_centerp, nullptr);
    }
    e = e->dda_next;
  }
  EXPECT_EQ(e, nullptr);
  // A single rule without a combination word.
  ASSERT_EQ(x.rec("COLLAT_DETERMINATION_DAY 13 PRECEDING FROM 2"), "");
  e = x.primary()->dci_coll_determday_adj_list;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->dda_bdadj_fromdd, 2);
  EXPECT_EQ(e->dda_next, nullptr);

  EXPECT_TRUE(has(x.rec("COLLAT_DETERMINATION_DAY 11 LATER_OF ( FOLLOWING, SOMEDAY )"),
                  "valid businessday method expected"));
  EXPECT_TRUE(has(x.rec("COLLAT_DETERMINATION_DAY 11 OFFSET -2"), "Expecting: \"PAYDATE\""));
  // A positive offset from the pay date is checked at level 1 and kept.
  x.checking_level(1);
  x.let_errors_pass();
  ASSERT_EQ(x.rec("COLLAT_DETERMINATION_DAY 11 OFFSET 2 PAYDATE"), "");
  ASSERT_EQ(x.passed.size(), 1u);
  EXPECT_EQ(x.passed[0], "OFFSET PAYDATE must be negative");
  ASSERT_NE(x.primary()->dci_coll_determday_adj_list, nullptr);
  EXPECT_EQ(x.primary()->dci_coll_determday_adj_list->dda_businessdayp->bd_count, 2);
}

TEST(DealClockInfo, ExplicitPayRuleDates) {
  Clock x;
  ASSERT_EQ(x.rec("DEAL_PAYRULE_EXPLICIT_DATES ( 20240125, 20240425 )"), "");
  const STRVECT *v = x.primary()->dci_payrule_explicit_dates_strv;
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->strv_n, 2);
  EXPECT_EQ(((const DCIPEXPD *)v->strv_str[1])->dcipexpd_date, 20240425);
  EXPECT_EQ(x.primary()->dci_bond_first_paydate, 20240125);
  ASSERT_EQ(x.rec("DEAL_PAYRULE_EXPLICIT_DATES ( 20240725 )"), "");
  EXPECT_EQ(v->strv_n, 3);  // a repeated keyword appends
  EXPECT_EQ(x.primary()->dci_bond_first_paydate, 20240125);
  EXPECT_TRUE(has(x.rec("DEAL_PAYRULE_EXPLICIT_DATES ( 20240801, 20240828 )"),
                  "DEAL_PAYRULE_EXPLICIT_DATES 20240828 not later than prev paydate 20240801"));

  ASSERT_EQ(x.rec("DEAL_PAYRULE_FREQ M"), "");
  // A named clock's first date must lie a month after its FROM date.
  EXPECT_TRUE(has(x.rec("\"N\" FROM_DEALPAY_DATE 20250125 DEAL_PAYRULE_EXPLICIT_DATES ( 20250130 )"),
                  "DEAL_PAYRULE_EXPLICIT_DATES 20250130 not later than prev paydate 20250125"));
}

TEST(DealClockInfo, ChildFirstPayDates) {
  Clock x;
  ASSERT_EQ(x.rec("USE_CHILD_FIRSTPAY_DATE 20240125"), "");
  EXPECT_EQ(x.c->cmo_deal_clock_has_child_first_paydate, 1);
  EXPECT_EQ(x.c->cmo_use_child_first_paydate, 20240125);
  EXPECT_TRUE(has(x.rec("USE_CHILD_FIRSTPAY_DATE \"KID\" 20240225"),
                  "DEAL_CLOCK_INFO USE_CHILD_FIRSTPAY_DATE \"KID\" requires: DEFINE DEALREF \"KID\" earlier in DEAL1 "
                  "CDI"));
  DEALREF inactive{}, active{};
  char name[] = "KID";
  inactive.dealref_dealname = active.dealref_dealname = name;
  inactive.dealref_inactive = 1;
  inactive.dealref_next = &active;
  DEALREF *saved = x.c->cmo_dealref_list;
  x.c->cmo_dealref_list = &inactive;
  ASSERT_EQ(x.rec("USE_CHILD_FIRSTPAY_DATE \"KID\" 20240325"), "");
  x.c->cmo_dealref_list = saved;
  EXPECT_EQ(x.c->cmo_deal_clock_has_child_first_paydate, 2);
  EXPECT_EQ(active.dealref_use_child_first_paydate, 20240325);
  EXPECT_EQ(inactive.dealref_use_child_first_paydate, 0);
}

TEST(DealClockInfo, RefusedAfterBlocksPayingAtPayRuleDatesAndRecalcNotYetSupported) {
  Clock x;
  x.c->cmo_deal_has_pb_pay_at_payrule_dates = 1;
  EXPECT_TRUE(has(x.rec("DEAL_PAYRULE_FREQ M"),
                  "DEAL_CLOCK_INFO must be defined before blocks that uses PAY_AT_PAYRULE_DATES"));
  ASSERT_EQ(x.rec("DEAL_PAYRULE_FREQ M", 1, 20240101), "");  // an amendment may change the clock
  EXPECT_EQ(x.primary()->dci_payrulemos, 1);
  x.c->cmo_deal_has_pb_pay_at_payrule_dates = 0;
  EXPECT_TRUE(has(x.rec("RECALC_LATEST_CDU_DATE (1);"),
                  "can't RECALC_LATEST_CDU_DATE, latest cdu date not calculated yet"));
  x.c->cmo_latest_cdu_date = 20240301;
  EXPECT_TRUE(has(x.rec("RECALC_LATEST_CDU_DATE (1);"), "not yet supported: RECALC_LATEST_CDU_DATE"));
}

}  // namespace

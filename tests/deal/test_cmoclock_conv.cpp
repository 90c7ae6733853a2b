// Pay-date conversions: next pay dates, update months, collateral pay and
// determination dates, the deal's interest pay dates and the run's position.
#include "deal/cmoclock.h"
#include "deal_fixture.h"

#include <vector>

using namespace dealtest;

namespace {

// A deal anchored on 20240125 paying on the 25th.
struct ClockDeal : Deal {
  explicit ClockDeal(int payrulemos = 1, int firstpay_per = 1) {
    c->cmo_curper_anchor_date = 20240125;
    c->cmo_deal_first_paydate = 20240125;
    c->cmo_deal_paydd = 25;
    c->cmo_deal_settle_date = 20231228;
    DEAL_CLOCK_INFO &dci = c->cmo_deal_clock_info;
    dci.dci_payrulemos = payrulemos;
    dci.dci_bond_firstpay_period = firstpay_per;
    dci.dci_pay_dd = 25;
  }
  // A named entry in force after period 6, starting at period 7, paying on
  // the 10th with determination day 28.
  DEAL_CLOCK_INFO *add_named() {
    auto *n = mk<DEAL_CLOCK_INFO>(c);
    n->dci_from_curper = 6;
    n->dci_starting_curper = 7;
    n->dci_bond_firstpay_period = 6;
    n->dci_payrulemos = 1;
    n->dci_pay_dd = 10;
    n->dci_collat_determ_dd = 28;
    c->cmo_deal_clock_info.dci_next = n;
    return n;
  }
};

TEST(PayDateConversions, NextPayDates) {
  EXPECT_EQ(cm_next_paydate(20240325, 25), 20240425);
  EXPECT_EQ(cm_next_paydate(20240324, 25), 20240325);
  EXPECT_EQ(cm_next_paydate(20240131, 31), 20240231) << "the day is kept";
  ClockDeal d;
  EXPECT_EQ(cm_next_deal_paydate(d.c, 20230301), 20240125) << "never before the deal's first pay date";
  EXPECT_EQ(cm_next_deal_paydate(d.c, 20240610), 20240625);
  EXPECT_EQ(cm_next_deal_paydate(d.c, 20240625), 20240725);
  EXPECT_EQ(cm_is_deal_paydate(d.c, 20240625), 1);
  EXPECT_EQ(cm_is_deal_paydate(d.c, 20240624), 0);
  // A variable clock: from period 7 (July 2024) the deal pays on the 10th.
  d.add_named();
  EXPECT_EQ(cm_next_deal_paydate(d.c, 20240701), 20240710);
  EXPECT_EQ(cm_next_deal_paydate(d.c, 20240611), 20240625);
  EXPECT_EQ(cm_next_deal_paydate(d.c, 20240626), 20240710) << "the pay day in force a month on";
}

TEST(PayDateConversions, UpdateMonthsAndCollateralPayDates) {
  struct Case {
    const char *what;
    int cdu_deal_offset, cdu_coll_offset, determ_dd;
    long in;
    long (*to)(CMO *, long);
    long want;
  } cases[] = {
      {"pay date to its update month", 1, 0, 1, 20240325, cm_deal_paydate_to_cdu_date, 20240201},
      {"update month to its pay date", 1, 0, 1, 20240201, cm_cdu_date_to_deal_paydate, 20240325},
      {"collateral pay date, determination day 1", 0, 0, 1, 20240301, cm_coll_paydate_to_cdu_date, 20240301},
      {"collateral pay date, determination day 28", 0, 0, 28, 20240301, cm_coll_paydate_to_cdu_date, 20240401},
      {"update month back to collateral, day 28", 0, 0, 28, 20240401, cm_cdu_date_to_coll_paydate, 20240328},
      {"update month back to collateral, day 0", 0, 1, 0, 20240401, cm_cdu_date_to_coll_paydate, 20240301},
      {"a fixed clock determines on the collateral pay date", 0, 0, 28, 20240401, cm_determ_date_with_dci, 20240328},
  };
  for (const Case &k : cases) {
    ClockDeal d;
    d.c->cmo_deal_clock_info.dci_cdu_deal_offset = k.cdu_deal_offset;
    d.c->cmo_deal_clock_info.dci_cdu_coll_offset = k.cdu_coll_offset;
    d.c->cmo_xinfo.xi_collat_determ_dd = k.determ_dd;
    EXPECT_EQ(k.to(d.c, k.in), k.want) << k.what;
  }
}

TEST(PayDateConversions, AVariableClockLendsTheEntryDaysForOneCallOnly) {
  ClockDeal d;
  d.add_named();
  d.c->cmo_startper = 1;
  d.c->cmo_xinfo.xi_collat_determ_dd = 1;
  // Collateral period 8 is deal period 8, under the named entry: day 28 is
  // after its pay day 10, so the update month is one further on.
  EXPECT_EQ(cm_coll_paydate_to_cdu_date_collatper(d.c, 20240801, 8), 20240901);
  EXPECT_EQ(cm_coll_paydate_to_cdu_date_collatper(d.c, 20240301, 3), 20240301) << "the primary entry has day 0";
  EXPECT_EQ(d.c->cmo_xinfo.xi_collat_determ_dd, 1);
  EXPECT_EQ(d.c->cmo_deal_paydd, 25);
  EXPECT_EQ(cm_determ_date_with_dci(d.c, 20240901), 20240828);
  EXPECT_EQ(d.c->cmo_xinfo.xi_collat_determ_dd, 1);
  EXPECT_EQ(d.c->cmo_deal_paydd, 25);
}

TEST(PayDateConversions, DeterminationRuleChains) {
  // Saturday 20240615: FOLLOWING moves to Monday the 17th, PRECEDING to Friday the 14th.
  BUSINESSDAY following{}, preceding{}, none{};
  following.bd_method = 1;
  preceding.bd_method = 2;
  struct Rule {
    BUSINESSDAY *bdp;
    int fromdd, apply;
  };
  struct Case {
    const char *what;
    std::vector<Rule> rules;
    long want;
  } cases[] = {
      {"no rules: the start value", {}, 20240620},
      {"replace, then the later", {{&preceding, 15, 0}, {&following, 15, 1}}, 20240617},
      {"replace, then the earlier", {{&following, 15, 0}, {&preceding, 15, 2}}, 20240614},
      {"a single earlier-of rule keeps the start value", {{&following, 15, 2}}, 20240620},
      {"a rule without a method gives the start value", {{&none, 15, 0}}, 20240620},
      {"an unknown apply type changes nothing", {{&following, 15, 5}}, 20240620},
  };
  for (const Case &k : cases) {
    ClockDeal d;
    d.c->cmo_startper = 1;
    std::vector<DETERM_DATE_ADJ> chain(k.rules.size());
    for (size_t i = 0; i < chain.size(); i++) {
      chain[i].dda_businessdayp = k.rules[i].bdp;
      chain[i].dda_bdadj_fromdd = k.rules[i].fromdd;
      chain[i].dda_apply_type = k.rules[i].apply;
      chain[i].dda_next = i + 1 < chain.size() ? &chain[i + 1] : nullptr;
    }
    d.c->cmo_deal_clock_info.dci_coll_determday_adj_list = chain.empty() ? nullptr : chain.data();
    EXPECT_EQ(cm_coll_paydate_to_determdate_collatper(d.c, 20240620, 6), k.want) << k.what;
    d.c->cmo_deal_clock_info.dci_coll_determday_adj_list = nullptr;
  }
}

TEST(PayDateConversions, AnOffsetRuleFromThePayDateLeavesTheRuleAsItWas) {
  // CD_OFFSET from the deal pay date: the pay date is first moved to a business
  // day (Saturday 20240525 to Monday the 27th), then counted from there.
  ClockDeal d;
  d.c->cmo_startper = 1;
  d.c->cmo_xinfo.xi_collat_determ_dd = 1;
  BUSINESSDAY cd_offset{};
  cd_offset.bd_method = 8;
  cd_offset.bd_count = -2;
  DETERM_DATE_ADJ rule{};
  rule.dda_businessdayp = &cd_offset;
  rule.dda_apply_type = 0;
  d.c->cmo_deal_clock_info.dci_coll_determday_adj_list = &rule;
  const long got = cm_coll_paydate_to_determdate_collatper(d.c, 20240501, 5);
  d.c->cmo_deal_clock_info.dci_coll_determday_adj_list = nullptr;
  EXPECT_EQ(got, 20240525) << "two calendar days before Monday the 27th";
  EXPECT_EQ(cd_offset.bd_method, 8);
}

TEST(DealInterestDates, PayRuleDatesOnAndBefore) {
  ClockDeal d(3, 2);  // pay-rule periods 2, 5, 8 ...
  EXPECT_EQ(cmo_deal_paydate_to_int_paydate(d.c, 20240325, 0), 20240525);
  EXPECT_EQ(cmo_deal_paydate_to_int_paydate(d.c, 20240525, 0), 20240525);
  EXPECT_EQ(cmo_deal_paydate_to_int_paydate(d.c, 20240325, 1), 20240325);
  EXPECT_EQ(cm_deal_paydate_to_prev_int_paydate(d.c, 20240825, 0), 20240525);
  EXPECT_EQ(cm_deal_paydate_to_prev_int_paydate(d.c, 20240225, 0), 20231228) << "none before: settlement";
  EXPECT_EQ(cm_deal_paydate_to_prev_int_paydate(d.c, 20240125, 0), 20231228) << "period 1: settlement";
  EXPECT_EQ(cm_deal_paydate_to_prev_int_paydate(d.c, 20240125, 1), 20231225) << "monthly: a month back";
  // A variable clock gives each date the pay day of its period.
  ClockDeal v;
  v.add_named();
  EXPECT_EQ(cmo_deal_paydate_to_int_paydate(v.c, 20240825, 0), 20240810);
  EXPECT_EQ(cm_deal_paydate_to_prev_int_paydate(v.c, 20240810, 1), 20240710);
}

TEST(RunPosition, BeforeAndAtTheFirstProjectedPeriod) {
  ClockDeal d;
  d.c->cmo_startper = 6;
  d.c->cmo_settleper = 2;
  d.c->cmo_start_paydate = 20240625;
  d.c->cmo_nmonth_known_cf = -2;
  EXPECT_EQ(cm_date0(d.c), 2);
  EXPECT_EQ(d.c->cmo_curper, 5);
  EXPECT_EQ(d.c->cmo_cur_paydate, 20240525);
  d.c->cmo_nmonth_known_cf = 3;
  EXPECT_EQ(cm_date0(d.c), 0);
  EXPECT_EQ(d.c->cmo_curper, 2);
  EXPECT_EQ(d.c->cmo_cur_paydate, 20240225);
  cm_date1(d.c);
  EXPECT_EQ(d.c->cmo_curper, 6);
  EXPECT_EQ(d.c->cmo_cur_paydate, 20240625);
  EXPECT_EQ(cm_adj_deal_payevent_date(d.c, 20240601), 20240625);
}

}  // namespace

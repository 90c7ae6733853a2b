// One payment period: the PT100 pass-through, its collateral run at 100 PSA,
// paid period by period through the whole period step; the per-period
// callback and the period's checks.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "../engine/psa_table.h"
#include "pay1per_fixture.h"

namespace {

using ::testing::HasSubstr;
using pay1pertest::Pt100Run;

TEST(OnePeriod, ThePassThroughPaysTrancheAItsCollateralEveryMonth) {
  Pt100Run t;
  CMO *c = t.c;
  const std::vector<psatest::PsaRow> table = psatest::psa_table();
  double principal = 0;
  int r = 0, periods = 0;
  while (!r && c->cmo_curper <= c->cmo_lastper) {
    const int per = c->cmo_curper;
    r = t.pay();
    const DSKIO_FIELDS rec = t.record(per);
    const psatest::PsaRow &row = table[periods];
    ASSERT_NEAR(rec.dskiofld_vector[0], row.sched + row.prepay, 0.01) << "month " << row.month;
    ASSERT_NEAR(rec.dskiofld_vector[2], row.cash_flow, 0.01) << "month " << row.month;
    principal += rec.dskiofld_vector[0];
    periods++;
    if (!r)
      cm_next_month(c);
  }
  EXPECT_EQ(periods, 357);
  EXPECT_EQ(r, 1) << "the collateral has paid down";
  EXPECT_NEAR(principal, 400000000.0, 0.01);
  const DSKIO_FIELDS first = t.record(c->cmo_startper);
  EXPECT_NEAR(first.dskiofld_vector[0], 535005.37, 0.005);
  EXPECT_NEAR(first.dskiofld_vector[1], 2500000.00, 0.005);
  EXPECT_NEAR(first.dskiofld_vector[2], 3035005.37, 0.005);
}


/* ---- the per-period callback ---- */

struct Call {
  long curdate;
  int curper, trper, mode;
  long running_date;
  int running_mode;
};
std::vector<Call> calls;
int answer_at_end;  // the answer at END_PAYRULES; other points answer 5
CMO *called_deal;

const char *raise_at_end;  // an error the callback asks for at END_PAYRULES

int info_1period(OCMO *ocmop, long curdate, int curper, int trper, int mode) {
  calls.push_back({curdate, curper, trper, mode, called_deal->cmo_running_info_1period_fcn_curdate,
                   called_deal->cmo_running_info_1period_fcn_mode});
  if (mode == 1 && raise_at_end) {
    ERRINFO e{};
    e.errinfo_errmsg = const_cast<char *>(raise_at_end);
    ocmo_raise_errdie(ocmop, &e);
  }
  return mode == 1 ? answer_at_end : 5;
}

struct CallbackRun : Pt100Run {
  PAYBLOCK *a = nullptr;
  CallbackRun(int flag, int answer) {
    calls.clear();
    answer_at_end = answer;
    raise_at_end = nullptr;
    called_deal = c;
    c->cmo_info_1period_fcn = info_1period;
    c->cmo_info_1period_flag = flag;
    a = A->t_binfop->bpct_blkp;
  }
};

TEST(OnePeriodCallback, CalledAtTheSectionPointsItAsksFor) {
  struct Case {
    int flag;
    std::vector<int> modes;
  } cases[] = {{2, {2}}, {1, {1}}, {7, {2, 4, 1}}, {4, {4}}};
  for (const Case &k : cases) {
    CallbackRun t(k.flag, 0);
    EXPECT_EQ(t.pay(), 0) << "flag " << k.flag << ": the answers of the other points do not count";
    std::vector<int> modes;
    for (const Call &x : calls) {
      modes.push_back(x.mode);
      EXPECT_EQ(x.curdate, t.c->cmo_cur_paydate);
      EXPECT_EQ(x.curper, t.c->cmo_curper);
      EXPECT_EQ(x.trper, t.c->cmo_curper - t.c->cmo_settleper) << "known months: from the settlement period";
      EXPECT_EQ(x.running_date, t.c->cmo_cur_paydate) << "the markers are set while it runs";
      EXPECT_EQ(x.running_mode, x.mode);
    }
    EXPECT_EQ(modes, k.modes) << "flag " << k.flag;
    EXPECT_EQ(t.c->cmo_running_info_1period_fcn_curdate, 0);
    EXPECT_EQ(t.c->cmo_running_info_1period_fcn_mode, 0);
  }
}

TEST(OnePeriodCallback, WithoutKnownMonthsThePeriodCountsFromTheStart) {
  CallbackRun t(1, 0);
  t.c->cmo_nmonth_known_cf = -1;
  t.pay();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].trper, 1);
}

TEST(OnePeriodCallback, TheAnswerAtTheEndDecidesAndOneSkipsTheSave) {
  struct Case {
    int answer;
    int result;
    bool saved;
  } cases[] = {{0, 0, true}, {1, 1, false}};
  for (const Case &k : cases) {
    CallbackRun t(1, k.answer);
    EXPECT_EQ(t.pay(), k.result);
    EXPECT_LT(t.a->pb_bal, 400000000.0) << "the period paid";
    EXPECT_EQ(t.a->pb_bal_prev == t.a->pb_bal, k.saved) << "answer " << k.answer;
  }
}

TEST(OnePeriodCallback, AnUnknownAnswerIsFatal) {
  CallbackRun t(1, 2);
  EXPECT_NE(t.trap([&] { cm_pay_1_period(t.c); }), 0);
  EXPECT_THAT(t.msg(), HasSubstr("CM_PAY_1_PERIOD: User's ocmo_info_1period_fcn returned unknown value."));
  EXPECT_EQ(t.c->cmo_running_info_1period_fcn_curdate, 0);
}

TEST(OnePeriodCallback, AnErrorTheCallbackAsksForStopsTheRunOnceItReturns) {
  CallbackRun t(1, 0);
  raise_at_end = "the caller stops here";
  EXPECT_NE(t.trap([&] { cm_pay_1_period(t.c); }), 0);
  raise_at_end = nullptr;
  EXPECT_THAT(t.msg(), HasSubstr("the caller stops here"));
  ASSERT_EQ(calls.size(), 1u) << "raised after the call, not inside it";
  EXPECT_EQ(t.c->cmo_running_info_1period_fcn_mode, 0);
  EXPECT_NE(t.a->pb_bal_prev, t.a->pb_bal) << "the period did not go on to its save";
}

TEST(OnePeriodCallback, NotCalledInAPresentValueRerun) {
  CallbackRun t(7, 1);
  t.c->cmo_use_pool_pvcf = 2;
  EXPECT_EQ(t.pay(), 0);
  EXPECT_TRUE(calls.empty());
}

/* ---- checks of the period ---- */

TEST(OnePeriodChecks, AnIllegalPeriodIsRefusedBeforeAnythingIsPaid) {
  struct Case {
    int curper;
    bool drop_store;
  } cases[] = {{-1, false}, {400, false}, {1, true}};
  for (const Case &k : cases) {
    Pt100Run t;
    if (k.drop_store)
      t.c->cmo_n_scen_dskiop = 0;
    t.c->cmo_curper = k.curper;
    const double account = t.c->cmo_account;
    EXPECT_NE(t.trap([&] { cm_pay_1_period(t.c); }), 0) << k.curper;
    EXPECT_THAT(t.msg(), HasSubstr("CM_PAY_1_PERIOD: Illegal CURPER"));
    EXPECT_THAT(t.msg(), HasSubstr(std::to_string(k.curper)));
    EXPECT_EQ(t.c->cmo_account, account);
    t.c->cmo_n_scen_dskiop = 1;
  }
}

TEST(OnePeriodChecks, ADealPaidDownAsOfItsLatestUpdateEndsAtOnce) {
  Pt100Run t;
  t.c->cmo_deal_paid_down_cdu_date = t.c->cmo_latest_cdu_date ? t.c->cmo_latest_cdu_date : 20231201;
  t.c->cmo_latest_cdu_date = t.c->cmo_deal_paid_down_cdu_date;
  const double account = t.c->cmo_account;
  EXPECT_EQ(t.pay(), 1);
  EXPECT_EQ(t.c->cmo_account, account) << "no cash came in";
  EXPECT_EQ(t.record(t.c->cmo_curper).dskiofld_vector[2], 0) << "no tranche was closed";
}

TEST(OnePeriodChecks, AFeatureBuiltLaterStopsThePeriodByName) {
  static HEDGE hedge;
  struct Case {
    void (*set)(CMO *);
    const char *feature;
  } cases[] = {
      {[](CMO *c) { c->cmo_hedge_list = &hedge; }, "hedges"},
      {[](CMO *c) { c->cmo_cashflow_reinv_flag = 5; }, "cash-flow reinvestment"},
      {[](CMO *c) { c->cmo_has_account_holdbacks = 1; }, "account holdbacks"},
      {[](CMO *c) { c->cmo_deal_has_roundings = 1; }, "roundings"},
      {[](CMO *c) { c->cmo_have_export_definevars = 2; }, "EXPORT variables"},
      {[](CMO *c) { c->cmo_do_exchange_qa = 1; }, "exchange cash-flow checks"},
      {[](CMO *c) { c->cmo_vgroupp[0]->group_has_extern_credit = 1; }, "credit on collateral groups"},
  };
  for (const Case &k : cases) {
    Pt100Run t;
    k.set(t.c);
    EXPECT_NE(t.trap([&] { cm_pay_1_period(t.c); }), 0) << k.feature;
    EXPECT_THAT(t.msg(), HasSubstr(std::string("not yet supported: ") + k.feature));
    t.c->cmo_hedge_list = nullptr;
  }
}

TEST(OnePeriodChecks, ACollateralOnlyRunClosesTheTranchesWithoutRules) {
  Pt100Run t;
  CMO *c = t.c;
  c->cmo_pay_tranches_only_collat = 1;
  const double account = c->cmo_account;
  EXPECT_EQ(t.pay(), 0);
  EXPECT_EQ(c->cmo_account, account) << "no cash stage";
  c->cmo_curper = c->cmo_lastper;
  c->cmo_cur_paydate = cm_curper_to_deal_paydate(c, c->cmo_curper);
  EXPECT_EQ(t.pay(), 1) << "the last period ends the run";
}

TEST(OnePeriodQuarterly, MonthsWithoutRulesGatherTheCashForThePayRulePeriod) {
  Pt100Run t("FREQ M", "FREQ Q");
  CMO *c = t.c;
  const MB &g0 = c->cmo_vgroupp[0]->group_mb;
  double gathered = 0, principal = 0;
  for (int per = c->cmo_startper; per < c->cmo_startper + 2; per++) {
    ASSERT_FALSE(cm_is_payrule_per(c, per, nullptr));
    EXPECT_EQ(t.pay(), 0);
    gathered += g0.mb_vcashflow[c->cmo_collatper];
    principal += g0.mb_vprincipal[c->cmo_collatper];
    EXPECT_NEAR(c->cmo_account, gathered, 1e-6) << "period " << per;
    EXPECT_EQ(t.record(per).dskiofld_vector[2], 0) << "nothing paid to A in period " << per;
    cm_next_month(c);
  }
  ASSERT_TRUE(cm_is_payrule_per(c, c->cmo_curper, nullptr));
  EXPECT_EQ(t.pay(), 0);
  principal += g0.mb_vprincipal[c->cmo_collatper];
  // A takes the quarter's principal and its coupon for the month since its
  // dated date; the rest of the interest is surplus, and PT100 has no
  // residual to take it.
  EXPECT_NEAR(t.record(c->cmo_curper).dskiofld_vector[0], principal, 0.01);
  EXPECT_NEAR(t.record(c->cmo_curper).dskiofld_vector[1], 400000000 * 0.075 / 12, 0.01);
  EXPECT_EQ(c->cmo_account, 0);
}

TEST(OnePeriodQuarterly, ARunEndingBetweenPayRulePeriodsGoesOnToTheNext) {
  Pt100Run t("FREQ M", "FREQ Q");
  CMO *c = t.c;
  c->cmo_lastper = c->cmo_startper;
  std::vector<int> results, lastpers;
  int r = 0;
  while (!r && c->cmo_curper <= c->cmo_lastper) {
    r = t.pay();
    results.push_back(r);
    lastpers.push_back(c->cmo_lastper);
    if (!r)
      cm_next_month(c);
  }
  const int s = c->cmo_startper;
  EXPECT_EQ(results, (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(lastpers, (std::vector<int>{s + 1, s + 2, s + 2}));
  EXPECT_GT(t.record(s + 2).dskiofld_vector[2], 4e6) << "the pay-rule period was run";
}

/* ---- a child deal that runs its assets on ---- */

TEST(OnePeriodAssetRun, TheCollateralPaidDownStopsTheWaterfallOfLaterPeriods) {
  Pt100Run t;
  CMO *c = t.c;
  c->cmo_run_asset_cf_till_end_mode = 2;
  int r = 0;
  while (!r && c->cmo_curper <= c->cmo_lastper) {
    r = t.pay();
    if (!r)
      cm_next_month(c);
  }
  EXPECT_EQ(r, 1);
  EXPECT_EQ(c->cmo_curper, c->cmo_startper + 356) << "the collateral paid down in its last period";
  EXPECT_EQ(c->cmo_run_asset_cf_till_end_mode, 2 | 8);
  // Later periods return before the waterfall: nothing comes into the account.
  const int last = c->cmo_lastper;
  struct Case {
    int mode, curper, expect;
  } cases[] = {{2 | 8, 100, 0}, {2 | 8, last, 1}, {4, 100, 0}, {4, last, 1}};
  for (const Case &k : cases) {
    c->cmo_run_asset_cf_till_end_mode = k.mode;
    c->cmo_curper = k.curper;
    c->cmo_cur_paydate = cm_curper_to_deal_paydate(c, k.curper);
    c->cmo_account = 17;
    EXPECT_EQ(t.pay(), k.expect) << k.mode << " " << k.curper;
    EXPECT_EQ(c->cmo_account, 17);
  }
}

TEST(OnePeriodChecks, ClassPresentValuesSnapshotThePeriodAndStopOnlyWhenAsked) {
  Pt100Run t;
  CMO *c = t.c;
  c->cmo_use_class_pvcf = 1;
  EXPECT_EQ(t.pay(), 0) << "no class asks for present values";
  ASSERT_NE(c->cmo_class_pvcf_freezp, nullptr) << "the start of the period is kept";
  CMOSTATE *snapshot = c->cmo_class_pvcf_freezp;
  cm_next_month(c);
  EXPECT_EQ(t.pay(), 0);
  EXPECT_EQ(c->cmo_class_pvcf_freezp, snapshot) << "refilled, not made anew";

  CLASS *asking = dealtest::mk<CLASS>(c);
  strcpy(asking->class_name, "PV");
  asking->class_vpvcfp[0] = dealtest::mk<PVCF>(c);
  asking->class_next = c->cmo_classes;
  c->cmo_classes = asking;
  cm_next_month(c);
  EXPECT_NE(t.trap([&] { cm_pay_1_period(c); }), 0);
  EXPECT_THAT(t.msg(), HasSubstr("not yet supported: present values of class cash flows"));
}

}  // namespace

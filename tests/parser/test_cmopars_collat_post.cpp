// The checks of a parsed pool (schedules, prepayment histories, deferred
// interest, residual values, the caller's user data) and the step-up and
// arrearage sub-records.
#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "lex_fixture.h"
#include "parser/cmopars_collat.h"

using lextest::Lex;

namespace {

struct Post : ::testing::Test {
  Lex x;
  POOL_INFO *pip = nullptr;
  void SetUp() override {
    cm_setup_group(x.c, 0);
    pip = static_cast<POOL_INFO *>(orvelsys_sizemalloc_exact(sizeof(POOL_INFO), &x.c->cmo_orvelsys, nullptr));
    pip->pi_internalp = CMO_PI_INTERNAL_DUMMY_NOT_SETUP;
    strcpy(pip->pi_pnum, "L1");
    pip->pi_origbal = 100000;
    pip->pi_factors[0] = 1;
    pip->pi_remterm = 12;
    pip->pi_origterm = 360;
  }
  void TearDown() override { cm_free_pip(x.c, pip); }
  CMO_PISERV_INFO *serv() {
    if (!pip->pi_servp)
      cm_malloc_piservp(x.c, pip);
    return pip->pi_servp;
  }
  std::string check(int is_master_list = 1, int prephist = 1) {
    return x.stops([&] { cm_check_parsed_pip(x.c, pip, is_master_list, prephist); });
  }
  // A local schedule of values 1 to n.
  void schedule(std::vector<double> vals) {
    CMO_PISERV_INFO *s = serv();
    if (s->cmpiserv_sched_vals)
      orvelsys_free(s->cmpiserv_sched_vals, 0, &x.c->cmo_orvelsys, nullptr);
    s->cmpiserv_sched_vals = orvelsys_alloc_n<double>((int64_t)vals.size() + 1, &x.c->cmo_orvelsys);
    for (size_t i = 0; i < vals.size(); i++)
      s->cmpiserv_sched_vals[i + 1] = vals[i];
    s->cmpiserv_sched_n_vals = (int)vals.size();
  }
};

TEST_F(Post, ContributedCashFlowDealsNeedContrCfLoans) {
  x.c->cmo_xinfo.xi_deal_with_contr_cf = 1;
  EXPECT_EQ(check(), "CONTRIBUTED_CF deal must use AMORT CONTR_CF for collat");
  pip->pi_amort_type = 8;
  EXPECT_EQ(check(), "");
  // The record number is back where it was.
  x.c->cmo_pars_recnum = 7;
  EXPECT_EQ(check(), "");
  EXPECT_EQ(x.c->cmo_pars_recnum, 7);
}

TEST_F(Post, AmortizationSchedulesGlobalOrLocal) {
  pip->pi_amort_type = 3;
  EXPECT_EQ(check(), "missing amort SCHEDULE for loan (L1)");
  schedule({50, 50});
  pip->pi_noamort_mos = -2;
  EXPECT_EQ(check(), "can't have both global and local amort SCHEDULE for loan (L1)");
  pip->pi_noamort_mos = 0;
  EXPECT_EQ(check(), "");
}

TEST_F(Post, RealCollatSchedulesAgreeWithTheirInterestOnlyMonths) {
  const char *two_io = "Amort schedule has (2) leading IO periods, but AMORT NONE for 2 is not used for loan (L1)";
  const char *no_io = "Amort schedule has no leading IO periods, but AMORT NONE is used for loan (L1)";
  const char *one = "Amort schedule has only one payment, use AMORT NONE instead for loan (L1)";
  const struct {
    std::vector<double> vals;
    int amort_type, noamort_mos, wala_raw, level;
    bool gave_schedule;
    const char *msg;
  } cases[] = {
      {{0, 0, 50, 50}, 3, 0, 1, 20, false, two_io},
      {{0, 0, 50, 50}, 3, 0, 5, 20, false, ""},
      {{0, 0, 50, 50}, 3, 0, 1, 19, false, ""},
      {{0, 0, 50, 50}, 2, 2, 1, 20, true, ""},
      {{0, 0, 50, 50}, 2, 0, 1, 20, true, two_io},
      {{0, 0, 0, 100}, 3, 0, 9, 20, false, one},
      {{0.00004, 0.00004, 50, 50}, 3, 0, 1, 20, false, two_io},
      {{0.00005, 0, 50, 50}, 3, 0, 1, 20, false, ""},
      {{50, 50}, 2, 3, 1, 20, true, no_io},
      {{0, 50, 50}, 2, 4, 1, 20, true, no_io},
  };
  x.c->cmo_real_collat_in_cdi = 1;
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.vals) + " type " + std::to_string(c.amort_type));
    schedule(c.vals);
    pip->pi_amort_type = (signed char)c.amort_type;
    pip->pi_noamort_mos = c.noamort_mos;
    pip->pi_wala_raw = c.wala_raw;
    serv()->cmpiserv_flags = c.gave_schedule ? 1048576 : 0;
    x.checking_level(c.level);
    EXPECT_EQ(check(), c.msg);
  }
  // Seasoned loans and update lines are not checked.
  schedule({0, 0, 50, 50});
  pip->pi_amort_type = 3;
  pip->pi_wala_raw = 1;
  serv()->cmpiserv_flags = 131072;
  EXPECT_EQ(check(), "");
  serv()->cmpiserv_flags = 0;
  EXPECT_EQ(check(0), "");
}

TEST_F(Post, DefaultPrepaymentHistory) {
  pip->pi_psa.prep_1mo = 3;
  EXPECT_EQ(check(1, 0), "");
  EXPECT_EQ(pip->pi_psa.prep_1mo, 3);
  x.c->cmo_default_prephist_val = 99999;
  EXPECT_EQ(check(1, 1), "");
  EXPECT_EQ(pip->pi_psa.prep_1mo, 3);
  EXPECT_EQ(check(1, 0), "");
  for (float v : {pip->pi_psa.prep_1mo, pip->pi_psa.prep_12mo, pip->pi_cpr.prep_3mo, pip->pi_cpr.prep_life})
    EXPECT_EQ(v, 99999.0f);
}

TEST_F(Post, DeferredInterestTerms) {
  MB_DEFERINT d{};
  d.mbdeferint_type = 2;
  d.mbdeferint_compound = -1;
  serv()->cmpiserv_deferintp = &d;
  d.mbdeferint_repay = 3;
  EXPECT_EQ(check(), "For loan L1 DEFERINT_REPAY schedule missing");
  double sched[2] = {0, 5};
  d.mbdeferint_repay_nsched = 1;
  d.mbdeferint_repay_vsched = sched;
  d.mbdeferint_wpdi_accum = 7;
  x.checking_level(10);
  EXPECT_EQ(check(), "Loan L1 with DEFERINT( CURPMT_WPDI ) must have DEFERINT( REPAY WPDI )");
  x.checking_level(0);
  EXPECT_EQ(check(), "");
  EXPECT_EQ(d.mbdeferint_wpdi_accum, 0);
  EXPECT_EQ(d.mbdeferint_compound, 0);
  EXPECT_EQ(serv()->cmpiserv_flags & 16, 16u);

  d.mbdeferint_repay = 4;  // WPDI
  d.mbdeferint_compound = -1;
  d.mbdeferint_accum = 10;
  x.checking_level(10);
  EXPECT_EQ(check(), "Loan L1 with DEFERINT( REPAY WPDI ) can't have DEFERINT( CURAMT )");
  d.mbdeferint_accum = 0;
  d.mbdeferint_compound = 3;
  EXPECT_EQ(check(), "Loan L1 with DEFERINT( REPAY WPDI ) can't have DEFERINT( COMPOUND )");
  d.mbdeferint_compound = -1;
  EXPECT_EQ(check(), "Loan L1 with DEFERINT( REPAY WPDI ) must have non-zero SACTERM");
  d.mbdeferint_sacterm = 60;
  EXPECT_EQ(check(), "");
  EXPECT_EQ(d.mbdeferint_compound, 4);

  // Rolling from issue needs an amortization the roll can follow.
  d.mbdeferint_repay = 0;
  d.mbdeferint_accum = -1;
  pip->pi_amort_type = 4;  // MINPMT
  EXPECT_EQ(check(), "For loan L1 AMORT \"MINPMT\" must have explicit DEFERINT( CURAMT )");
  pip->pi_amort_type = 0;
  EXPECT_EQ(check(), "not yet supported: DEFERINT ROLL_FROM_ISSUE");
  serv()->cmpiserv_deferintp = nullptr;
}

TEST_F(Post, ResidualStartBalanceRolledFromThePayment) {
  CMO_PIRESID_INFO r{};
  serv()->cmpiserv_resid_info = &r;
  r.cmpiresid_startbal = 5000;
  r.cmpiresid_pmt_at_remterm = 1000;
  EXPECT_EQ(check(), "PMT_AT_REMTERM can only be used for ROLL_FROM_PMT");
  r.cmpiresid_pmt_at_remterm = 0;
  EXPECT_EQ(check(), "");
  EXPECT_EQ(r.cmpiresid_startbal, 5000);

  pip->pi_netcoupon = 6;
  r.cmpiresid_startbal = 1e-20;
  EXPECT_EQ(check(), "ROLL_FROM_PMT requires PMT_AT_REMTERM or PMT_SCHED");
  r.cmpiresid_pmt_at_remterm = 1000;
  r.cmpiresid_startbal = 1e-20;
  EXPECT_EQ(check(), "");
  EXPECT_NEAR(r.cmpiresid_startbal, 1000 / std::pow(1.005, 12), 1e-9);
  EXPECT_NEAR(r.cmpiresid_startbal, 941.91, 0.005);
  // More than the loan's balance: cut to it, with the level-12 error.
  pip->pi_origbal = 500;
  r.cmpiresid_startbal = 1e-20;
  x.checking_level(12);
  EXPECT_EQ(check(), "Residual balance ROLL_FROM_PMT higher than loan total balance");
  x.let_errors_pass();
  r.cmpiresid_startbal = 1e-20;
  EXPECT_EQ(check(), "");
  EXPECT_EQ(r.cmpiresid_startbal, 500);
  // Given as 0: nothing to discount.
  r.cmpiresid_pmt_at_remterm = -1e-20;
  r.cmpiresid_startbal = 1e-20;
  EXPECT_EQ(check(), "");
  EXPECT_EQ(r.cmpiresid_startbal, 0);
  serv()->cmpiserv_resid_info = nullptr;
}

TEST_F(Post, ResidualRollOverQuarterlyPaymentsAfterPrefunding) {
  CMO_PIRESID_INFO r{};
  CMO_PISERV_INFO *s = serv();
  s->cmpiserv_resid_info = &r;
  s->cmpiserv_loan_freq = 4;
  s->cmpiserv_freqmos = 3;
  s->cmpiserv_prefund_end_per = 2;
  pip->pi_remterm = 7;  // payments at 7 and 4; 1 is within the prefunding
  pip->pi_netcoupon = 12;
  r.cmpiresid_startbal = 1e-20;
  r.cmpiresid_pmt_at_remterm = 100;
  EXPECT_EQ(check(), "");
  EXPECT_NEAR(r.cmpiresid_startbal, 100 / (1.03 * 1.02), 1e-9);
  s->cmpiserv_nmon_till_nextpay = 3;
  r.cmpiresid_startbal = 1e-20;
  EXPECT_EQ(check(), "ROLL_FROM_PMT not supported for NEXT_PAYDATE not aligned with remterm");
  s->cmpiserv_nmon_till_nextpay = 0;
  s->cmpiserv_nmon_till_1stpay = 2;
  EXPECT_EQ(check(), "ROLL_FROM_PMT not supported for FIRST_PAYDATE");
  s->cmpiserv_resid_info = nullptr;
}

struct UserData {
  static std::vector<std::pair<long, int>> calls;
  static int next;
  static void *fcn(OCMO *, long date, void *, int, int y, void *, double) {
    calls.emplace_back(date, y);
    return y < 0 ? nullptr : &next;
  }
};
std::vector<std::pair<long, int>> UserData::calls;
int UserData::next;

TEST_F(Post, TheCallersUserDataForEachPool) {
  ASSERT_NE(x.c->cmo_altercollatp, nullptr);
  x.c->cmo_altercollatp->altc_userdata_fcn = UserData::fcn;
  x.c->cmo_latest_cdu_date = 20240101;
  UserData::calls.clear();
  EXPECT_EQ(check(), "");
  ASSERT_EQ(UserData::calls.size(), 1u);
  EXPECT_EQ(UserData::calls[0], std::make_pair(20240101L, 0));
  auto *pi = reinterpret_cast<PI_INTERNAL *>(pip->pi_internalp);
  EXPECT_EQ(pi->piinternal_userdatap, &UserData::next);
  // Other data already there is released first.
  int old = 0;
  pi->piinternal_userdatap = &old;
  x.c->cmo_cdu_asofdate = 20240301;
  EXPECT_EQ(check(), "");
  ASSERT_EQ(UserData::calls.size(), 3u);
  EXPECT_EQ(UserData::calls[1], std::make_pair(20240301L, 0));
  EXPECT_EQ(UserData::calls[2], std::make_pair(0L, -1));
  EXPECT_EQ(pi->piinternal_userdatap, &UserData::next);
  // Not while a REAL_COLLAT CDI with updates is read, nor once paid down.
  x.c->cmo_parsing_what = 1;
  x.c->cmo_real_collat_in_cdi = 1;
  x.c->cmo_pars_cdu_exist = 1;
  EXPECT_EQ(check(), "");
  x.c->cmo_parsing_what = 0;
  x.c->cmo_deal_paid_down_cdu_date = 20240101;
  EXPECT_EQ(check(), "");
  EXPECT_EQ(UserData::calls.size(), 3u);
  x.c->cmo_deal_paid_down_cdu_date = 0;
  // The teardown releases the data.
  pi->piinternal_userdatap = nullptr;
  x.c->cmo_altercollatp->altc_userdata_fcn = nullptr;
}

// ---- step-ups and arrearage ----

TEST_F(Post, StepScheduleWithServicingChanges) {
  STEPUP_INFO st{};
  x.set("0.5 36 NEXTSTEP 0.5 SERV 0.25 48 REST");
  ASSERT_EQ(x.stops([&] { cm_pars_stepup_info(x.c, pip, &st); }), "");
  ASSERT_EQ(st.stepup_n_steps, 2);
  EXPECT_EQ(st.stepup_v_terms[0], 36);
  EXPECT_EQ(st.stepup_v_terms[1], 48);
  EXPECT_EQ(st.stepup_v_values[1], 0.5);
  ASSERT_NE(st.stepup_v_serv_values, nullptr);
  EXPECT_EQ(st.stepup_v_serv_values[0], 0);
  EXPECT_EQ(st.stepup_v_serv_values[1], 0.25);
  EXPECT_EQ(x.rest(), "REST");
  for (void *v : {(void *)st.stepup_v_terms, (void *)st.stepup_v_values, (void *)st.stepup_v_serv_values})
    orvelsys_free(v, 0, &x.c->cmo_orvelsys, nullptr);

  STEPUP_INFO plain{};
  x.set("0.5 36 NEXTSTEP -0.25 SERV 0 48");
  ASSERT_EQ(x.stops([&] { cm_pars_stepup_info(x.c, pip, &plain); }), "");
  EXPECT_EQ(plain.stepup_n_steps, 2);
  EXPECT_EQ(plain.stepup_v_serv_values, nullptr);
  orvelsys_free(plain.stepup_v_terms, 0, &x.c->cmo_orvelsys, nullptr);
  orvelsys_free(plain.stepup_v_values, 0, &x.c->cmo_orvelsys, nullptr);
}

TEST_F(Post, StepScheduleChecks) {
  pip->pi_origterm = 300;
  STEPUP_INFO st{};
  x.checking_level(1);
  x.set("0.5 360");
  EXPECT_EQ(x.stops([&] { cm_pars_stepup_info(x.c, pip, &st); }), "STEPUP term 360 can't exceed loan's ORIG TERM 300");
  x.set("0.5 36 NEXTSTEP 0.5 36");
  EXPECT_EQ(x.stops([&] { cm_pars_stepup_info(x.c, pip, &st); }), "STEPUP month must increase monotonically");
  x.set("150 36");
  EXPECT_EQ(x.stops([&] { cm_pars_stepup_info(x.c, pip, &st); }),
            "Pool L1's STEPUP increment (150.000000) exceeds tolerance (100.000000).  To override this error message, "
            "set TOLERANCE COLLAT_WAC value");
  // An old update reports the order only at level 20.
  x.c->cmo_parsing_what = 2;
  x.c->cmo_current_cdu_date = 20240101;
  x.c->cmo_grandma_cdu_date = 20240301;
  x.set("0.5 360");
  EXPECT_EQ(x.stops([&] { cm_pars_stepup_info(x.c, pip, &st); }), "");
  orvelsys_free(st.stepup_v_terms, 0, &x.c->cmo_orvelsys, nullptr);
  orvelsys_free(st.stepup_v_values, 0, &x.c->cmo_orvelsys, nullptr);
  x.c->cmo_parsing_what = 0;

  // 51 steps keep the first 50.
  std::string text;
  for (int i = 1; i <= 51; i++)
    text += (i > 1 ? " NEXTSTEP 0.1 " : "0.1 ") + std::to_string(i);
  STEPUP_INFO many{};
  x.checking_level(0);
  x.set(text.c_str());
  ASSERT_EQ(x.stops([&] { cm_pars_stepup_info(x.c, pip, &many); }), "");
  EXPECT_EQ(many.stepup_n_steps, 50);
  EXPECT_EQ(many.stepup_v_terms[49], 50);
  orvelsys_free(many.stepup_v_terms, 0, &x.c->cmo_orvelsys, nullptr);
  orvelsys_free(many.stepup_v_values, 0, &x.c->cmo_orvelsys, nullptr);
  x.checking_level(1);
  x.set(text.c_str());
  EXPECT_EQ(x.stops([&] { cm_pars_stepup_info(x.c, pip, &many); }), "STEPUP loans are currently limited to 50 steps");
}

TEST_F(Post, Arrearage) {
  x.set("( REMTERM 12 CURBAL 1000 ) REST");
  ASSERT_EQ(x.stops([&] { cm_pars_arrearage_info(x.c, pip); }), "");
  const ARREARAGE_INFO *a = pip->pi_servp->cmpiserv_arrearagep;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->arr_remterm, 12);
  EXPECT_EQ(a->arr_startbal, 1000);
  EXPECT_EQ(a->arr_startpmt, 0);
  EXPECT_EQ(a->arr_origpmt, 0);
  EXPECT_EQ(pip->pi_servp->cmpiserv_flags & 4, 4u);
  EXPECT_EQ(x.c->cmo_coll_has_arrearage_loans, 1);
  EXPECT_EQ(x.rest(), " REST");
  x.set("(CURPMT 5 ORIG_PI 7 CURPMT 6)");
  ASSERT_EQ(x.stops([&] { cm_pars_arrearage_info(x.c, pip); }), "");
  EXPECT_EQ(a->arr_startpmt, 6);
  EXPECT_EQ(a->arr_origpmt, 7);
  EXPECT_EQ(a->arr_remterm, 12);
  x.set("(CURBAL 5 BOGUS 1)");
  EXPECT_THAT(x.stops([&] { cm_pars_arrearage_info(x.c, pip); }), testing::HasSubstr("Not a valid keyword"));
  x.set("CURBAL 5");
  EXPECT_NE(x.stops([&] { cm_pars_arrearage_info(x.c, pip); }), "");
}

}  // namespace

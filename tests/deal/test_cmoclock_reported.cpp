// A tranche's record of an update month computed from its blocks' factors,
// the update's reported values over it, and the corrections the next older
// month makes to the record of the month after it.
#include <gmock/gmock.h>

#include <string>

#include "deal/cmoclock.h"
#include "deal/cmoclock_reported.h"
#include "tranche_month_fixture.h"

using namespace dealtest;
using namespace monthtest;
using ::testing::HasSubstr;

namespace {

TEST(ReportedFields, FixedCouponBlockFromItsFactors) {
  OneBlock d;
  ASSERT_EQ(d.p(), 3);
  ASSERT_EQ(d.calc(), 0) << d.msg();
  EXPECT_DOUBLE_EQ(d.f(0), 50000) << "the balance decline";
  EXPECT_DOUBLE_EQ(d.f(1), 4500) << "6% of 900,000 for a month";
  EXPECT_DOUBLE_EQ(d.f(5), 4500);
  EXPECT_DOUBLE_EQ(d.f(2), 54500);
  EXPECT_EQ(d.f(90), 30);
  EXPECT_DOUBLE_EQ(d.f(36), 900000);
  EXPECT_DOUBLE_EQ(d.f(3), 850000);
  EXPECT_DOUBLE_EQ(d.f(11), 850000) << "the notional balance of a principal block";
  EXPECT_DOUBLE_EQ(d.f(15), 900000) << "a tranche without notional blocks begins at its previous balance";
  EXPECT_DOUBLE_EQ(d.f(89), 6);
  EXPECT_DOUBLE_EQ(d.f(97), 6);
  EXPECT_DOUBLE_EQ(d.t->t_bal, 850000);
  EXPECT_DOUBLE_EQ(d.t->t_py_factor, 0.85);
  EXPECT_DOUBLE_EQ(d.b->pb_bal, 850000);
  EXPECT_EQ(d.t->t_incorrect_prevbal, 0);
  EXPECT_EQ(d.t->t_incorrect_prevbal_int, 0);
}

TEST(ReportedFields, SharesOfTheBlock) {
  OneBlock d;
  d.piece->bpct_princ = 0.5;
  d.piece->bpct_int = 0.25;
  ASSERT_EQ(d.calc(), 0) << d.msg();
  EXPECT_DOUBLE_EQ(d.f(0), 25000);
  EXPECT_DOUBLE_EQ(d.f(1), 1125) << "interest at the interest share";
  EXPECT_DOUBLE_EQ(d.f(36), 450000);
  EXPECT_DOUBLE_EQ(d.f(3), 425000);
  EXPECT_DOUBLE_EQ(d.f(11), 425000);
}

TEST(ReportedFields, BalancesWithoutAnOriginalBalance) {
  OneBlock d(0);
  d.b->pb_prev_factor = 900;
  d.b->pb_start_factor = 850;
  ASSERT_EQ(d.calc(), 0) << d.msg();
  EXPECT_DOUBLE_EQ(d.f(36), 900) << "the factors are balances";
  EXPECT_DOUBLE_EQ(d.f(3), 850);
  EXPECT_DOUBLE_EQ(d.f(0), 50);
  EXPECT_DOUBLE_EQ(d.f(1), 4.5);
}

TEST(ReportedFields, ReportedValuesOverrideTheComputedOnes) {
  struct Case {
    const char *what;
    double intpmt, prinpmt, writedown, intshort;
    bool losses, no_writedown, child;
    double f0, f1, f2, f6, f8;
  } cases[] = {
      {"interest and principal", 4000, 45000, NR, NR, false, false, false, 45000, 4000, 49000, 0, 0},
      {"principal with losses", NR, 45000, NR, NR, true, false, false, 45000, 4500, 49500, 5000, 0},
      {"losses of a tranche without writedowns", NR, 45000, NR, NR, true, true, false, 45000, 4500, 49500, 0, 0},
      {"writedown", NR, NR, 1234, NR, false, false, false, 50000, 4500, 54500, 1234, 0},
      {"writedown in a child deal", NR, NR, 1234, NR, false, false, true, 50000, 4500, 54500, 0, 0},
      {"writedown after the principal's loss", NR, 45000, 777, NR, true, false, false, 45000, 4500, 49500, 777, 0},
      {"interest shortfall", NR, NR, NR, 300, false, false, false, 50000, 4500, 54500, 0, 300},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    OneBlock d;
    d.t->t_reported[0] = k.intpmt;
    d.t->t_reported[1] = k.prinpmt;
    d.t->t_reported[2] = k.writedown;
    d.t->t_reported[3] = k.intshort;
    d.c->cmo_deal_with_losses = k.losses;
    d.t->t_no_writedown = k.no_writedown;
    OneBlock parent;
    if (k.child)
      d.c->cmo_where_is_mommy = parent.c;
    ASSERT_EQ(d.calc(), 0) << d.msg();
    d.c->cmo_where_is_mommy = nullptr;
    EXPECT_DOUBLE_EQ(d.f(0), k.f0);
    EXPECT_DOUBLE_EQ(d.f(1), k.f1);
    EXPECT_DOUBLE_EQ(d.f(2), k.f2);
    EXPECT_DOUBLE_EQ(d.f(6), k.f6);
    EXPECT_DOUBLE_EQ(d.f(8), k.f8);
    EXPECT_DOUBLE_EQ(d.f(5), 4500) << "a plain fixed tranche keeps its optimal interest";
    EXPECT_DOUBLE_EQ(d.f(3), 850000);
  }
}

TEST(ReportedFields, ReportedInterestBecomesOptimalUnlessPlain) {
  OneBlock d;
  // A second stage makes the tranche other than plain when its stage at the
  // pay date has a start date.
  PAYBLOCK_STAGE *next = mk<PAYBLOCK_STAGE>(d.c);
  *next = d.b->pb_cdi_stages;
  next->pbs_stage_start_date = 20240101;
  next->pbs_prev = &d.b->pb_cdi_stages;
  next->pbs_next = nullptr;
  d.b->pb_cdi_stages.pbs_next = next;
  d.t->t_reported[0] = 4000;
  d.t->t_reported[3] = 300;
  const int code = d.calc();
  d.b->pb_cdi_stages.pbs_next = nullptr;
  cm_init_current_stagep(d.c, d.b);
  orvelsys_free(next, 0, &d.c->cmo_orvelsys, nullptr);
  ASSERT_EQ(code, 0) << d.msg();
  EXPECT_DOUBLE_EQ(d.f(1), 4000);
  EXPECT_DOUBLE_EQ(d.f(5), 4300) << "the reported interest and its shortfall";
}

TEST(ReportedFields, QuarterlyBlockOffItsPayMonth) {
  OneBlock d;
  d.b->pb_max_paymos = 3;
  d.b->pb_cdi_stages.pbs_paymos = 3;
  d.later.dskiofld_vector[89] = d.later.dskiofld_vector[97] = 6.25;
  ASSERT_EQ(d.calc(&d.later), 0) << d.msg();
  EXPECT_EQ(d.f(1), 0) << "no interest in March";
  EXPECT_EQ(d.f(5), 0);
  EXPECT_DOUBLE_EQ(d.f(0), 50000);
  EXPECT_EQ(d.f(89), 6.25) << "the coupon of the later record";
  EXPECT_EQ(d.f(97), 6.25);
  EXPECT_DOUBLE_EQ(d.later.dskiofld_vector[36], 850000) << "the later month begins where this one ends";
  EXPECT_DOUBLE_EQ(d.later.dskiofld_vector[15], 850000);

  OneBlock april;
  april.b->pb_max_paymos = 3;
  april.b->pb_cdi_stages.pbs_paymos = 3;
  april.c->cmo_current_cdu_date = 20240401;
  april.later.dskiofld_vector[89] = 6.25;
  ASSERT_EQ(april.calc(&april.later), 0) << april.msg();
  EXPECT_DOUBLE_EQ(april.f(1), 3 * 4500.0) << "a quarter's interest in its pay month";
  EXPECT_EQ(april.f(90), 90);
  EXPECT_DOUBLE_EQ(april.f(89), 6);
}

TEST(ReportedFields, UnknownPreviousFactorIsAssumed) {
  struct Case {
    const char *what;
    double orig, prev, start;
    char cdu_auto;
    bool assumed;
    double prev_after, incorrect_prevbal;
  } cases[] = {
      {"negative", 1000000, -1, 0.85, 0, true, 1, 1000000},
      // A negative original balance keeps balances in its factors.
      {"positive against a negative original balance", -1000000, 0.5, 0.85, 0, true, 1, 1},
      {"zero in automatic mode 3", 1000000, 0, 0.85, 3, true, 0.85, 850000},
      {"zero otherwise", 1000000, 0, 0.85, 0, false, 0, 0},
      {"known", 1000000, 0.9, 0.85, 3, false, 0.9, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    OneBlock d(k.orig);
    d.b->pb_prev_factor = k.prev;
    d.b->pb_start_factor = k.start;
    d.c->cmo_cdu_auto = k.cdu_auto;
    ASSERT_EQ(d.calc(), 0) << d.msg();
    EXPECT_EQ(d.b->pb_prev_factor, k.prev_after);
    EXPECT_EQ(d.t->t_incorrect_prevbal_int, k.assumed ? 1 : 0);
    EXPECT_EQ(d.t->t_incorrect_prevbal_prin, k.assumed ? 1 : 0);
    EXPECT_DOUBLE_EQ(d.t->t_incorrect_prevbal, k.incorrect_prevbal);
    if (k.assumed) {
      EXPECT_DOUBLE_EQ(d.f(36), d.f(3)) << "an assumed month begins at its own balance";
    }
  }
}

// The older month corrects the later month that had to assume its previous
// balance: 1,000,000 assumed, 900,000 known now.
TEST(ReportedFields, OlderMonthCorrectsTheLaterOne) {
  struct Case {
    const char *what;
    bool reported_int, reported_prin;
    double later0, later1, later5;
  } cases[] = {
      {"both assumed", false, false, 50000, 4500, 4500},
      {"interest reported", true, false, 50000, 4000, 5000},
      {"principal reported", false, true, 45000, 4500, 4500},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    OneBlock d;
    d.b->pb_prev_factor = -1;
    if (k.reported_int)
      d.t->t_reported[0] = 4000;
    if (k.reported_prin)
      d.t->t_reported[1] = 45000;
    DSKIO_FIELDS march{};
    ASSERT_EQ(deal_trap(d.c, [&] { cm_calc_t_dskiofld(d.c, d.t, &march, nullptr, 2, 3, 3); }), 0) << d.msg();
    d.c->cmo_current_cdu_date = 20240201;
    d.b->pb_prev_factor = 0.95;
    d.b->pb_start_factor = 0.9;
    for (double &v : d.t->t_reported)
      v = NR;
    ASSERT_EQ(d.calc(&march), 0) << d.msg();
    const double *v = march.dskiofld_vector;
    EXPECT_DOUBLE_EQ(v[0], k.later0);
    EXPECT_DOUBLE_EQ(v[1], k.later1);
    EXPECT_DOUBLE_EQ(v[5], k.later5);
    EXPECT_DOUBLE_EQ(v[2], v[0] + v[1]);
    EXPECT_DOUBLE_EQ(v[36], 900000);
    EXPECT_EQ(d.t->t_incorrect_prevbal_int, 0) << "February's own previous balance is known";
  }
}

TEST(ReportedFields, ReportedCouponUnderItsRule) {
  OneBlock d;
  d.t->t_reported[6] = 5.5;
  ASSERT_EQ(d.calc(), 0) << d.msg();
  EXPECT_DOUBLE_EQ(d.f(89), 6) << "a fixed tranche of a deal without losses computes its coupon";
  OneBlock l;
  l.t->t_reported[6] = 5.5;
  l.t->t_is_floater = 1;
  l.c->cmo_deal_with_losses = 1;
  l.b->pb_is_floater = 0;  // the block's coupon needs no index here
  ASSERT_EQ(l.calc(), 0) << l.msg();
  EXPECT_DOUBLE_EQ(l.f(89), 5.5);
  EXPECT_DOUBLE_EQ(l.f(97), 5.5);
  EXPECT_DOUBLE_EQ(l.f(1), 5.5 * 900000 / 1200) << "interest at the reported coupon";
}

TEST(ReportedFields, CouponReevaluatedFromInterest) {
  // A floating tranche is not plain: the reported interest is its optimal
  // interest, and the coupon that re-evaluation finds.
  OneBlock d;
  d.t->t_is_floater = 1;
  d.b->pb_coupon_need_reeval = 1;
  d.t->t_reported[0] = 3000;
  ASSERT_EQ(d.calc(), 0) << d.msg();
  EXPECT_DOUBLE_EQ(d.f(5), 3000);
  EXPECT_DOUBLE_EQ(d.f(89), 3000 / 900000.0 * 100 * 360 / 30);
  d.t->t_no_int_rewrite = 1;
  ASSERT_EQ(d.calc(), 0) << d.msg();
  EXPECT_DOUBLE_EQ(d.f(89), 6) << "no rewriting: the tranche's coupon";
  d.t->t_no_int_rewrite = 0;
  d.b->pb_coupon_need_reeval = 0;
  ASSERT_EQ(d.calc(), 0) << d.msg();
  EXPECT_DOUBLE_EQ(d.f(89), 6) << "no re-evaluation";
}

TEST(ReportedFields, PrincipalNotPaidBeforeCreationOrByNotionals) {
  struct Case {
    const char *what;
    long creation;
    char notional;
    double cab;
    double prev, start;
    double f0;
  } cases[] = {
      {"created later", 20240501, 0, 0, 0.9, 0.85, 0},
      {"created earlier", 20240101, 0, 0, 0.9, 0.85, 50000},
      {"notional of kind 2", 0, 2, 0, 0.9, 0.85, 0},
      {"accreting CAB", 0, 0, 1, 0.85, 0.9, 0},
      {"amortising CAB", 0, 0, 1, 0.9, 0.85, 50000},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    OneBlock d;
    d.b->pb_creation_date = k.creation;
    d.t->t_is_notional = k.notional;
    d.t->t_cab_basis = k.cab;
    d.b->pb_prev_factor = k.prev;
    d.b->pb_start_factor = k.start;
    ASSERT_EQ(d.calc(), 0) << d.msg();
    EXPECT_DOUBLE_EQ(d.f(0), k.f0);
  }
}

TEST(ReportedFields, ShortfallSumsOfTheBlocks) {
  OneBlock d;
  for (int k = 0; k < PB_N_SHORTFALL_KINDS; k++)
    d.b->pb_shortfalls_cdu_accum[k] = 10 * (k + 1);
  ASSERT_EQ(d.calc(), 0) << d.msg();
  EXPECT_EQ(d.f(9), 20);
  EXPECT_EQ(d.f(18), 30);
  EXPECT_EQ(d.f(29), 50);
  EXPECT_EQ(d.f(31), 110);
  EXPECT_EQ(d.f(26), 0) << "not paid in kind";
  CLASS *cls = mk<CLASS>(d.c);
  cls->class_shortfalls_earnint[1] = 4;
  d.b->pb_classp = cls;
  ASSERT_EQ(d.calc(), 0) << d.msg();
  d.b->pb_classp = nullptr;
  orvelsys_free(cls, 0, &d.c->cmo_orvelsys, nullptr);
  EXPECT_EQ(d.f(26), 20) << "the class pays interest shortfalls in kind";
}

TEST(ReportedFields, SurplusTrancheAddsTheUpdatesSurplus) {
  // Tranche 0 is the residual R, which can be the surplus tranche too.
  for (int trancheno : {1, 0}) {
    SCOPED_TRACE(trancheno);
    OneBlock d;
    d.t->t_trancheno = trancheno;
    d.c->cmo_surplus_trancheno = trancheno;
    d.c->cmo_cdu_init_surplus = 100;
    ASSERT_EQ(d.calc(), 0) << d.msg();
    EXPECT_DOUBLE_EQ(d.f(1), 4600);
    EXPECT_DOUBLE_EQ(d.f(5), 4500) << "the surplus is no interest due";
  }
}

TEST(ReportedFields, PaidDownAtTheLatestUpdate) {
  struct Case {
    const char *what;
    double start;
    long paid_down;
    bool latest;
    char expected;
  } cases[] = {
      {"balance left", 0.85, 0, true, 0},
      {"nothing left at the latest", 0, 0, true, 1},
      {"nothing left in an older month", 0, 0, false, 0},
      {"deal paid down before the latest", 0.85, 20240201, true, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    OneBlock d;
    d.b->pb_start_factor = k.start;
    d.c->cmo_deal_paid_down_cdu_date = k.paid_down;
    if (!k.latest)
      d.c->cmo_current_cdu_date = 20240201;
    ASSERT_EQ(d.calc(), 0) << d.msg();
    EXPECT_EQ(d.t->t_lastcdu_paid_down, k.expected);
  }
}

// The tranche itself, or a quarterly block it shares with a collateral
// tranche of a deal with a generic instrument.
TEST(ReportedFields, CollateralPseudoTranchesAreNotYetSupported) {
  struct Case {
    const char *what;
    bool own, generic;
    int paymos;
    bool refused;
  } cases[] = {
      {"collateral tranche", true, false, 1, true},
      {"quarterly collateral block, generic instrument", false, true, 3, true},
      {"quarterly collateral block", false, false, 3, false},
      {"monthly collateral block, generic instrument", false, true, 1, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    OneBlock d;
    TRANCHE collat{};
    collat.t_pseudo_type = 4;
    char instr[] = "GENERIC";
    if (k.own)
      d.t->t_pseudo_type = 4;
    else
      d.b->pb_trp = &collat;
    if (k.generic)
      d.c->cmo_generic_instr_string = instr;
    d.b->pb_max_paymos = d.b->pb_cdi_stages.pbs_paymos = (unsigned char)k.paymos;
    d.c->cmo_current_cdu_date = 20240401;  // a pay month of the quarterly block
    const int code = d.calc();
    d.c->cmo_generic_instr_string = nullptr;
    if (k.refused) {
      EXPECT_NE(code, 0);
      EXPECT_THAT(d.msg(), HasSubstr("not yet supported: collateral pseudo tranches"));
    } else {
      EXPECT_EQ(code, 0) << d.msg();
      EXPECT_DOUBLE_EQ(d.f(1), k.paymos * 4500.0);
    }
  }
}

}  // namespace

namespace {

// Which computations a tranche of one block goes through, by its kind.
TEST(ReportedFieldsDispatch, KindsOfTrancheWithBlocks) {
  struct Case {
    const char *what;
    bool irr, leg, combination;
    double f0, f1, f3, f9;
  } cases[] = {
      {"ordinary", false, false, false, 50000, 4500, 850000, 0},
      {"IRR account: its balance only", true, false, false, 0, 0, 123, 0},
      {"hedge leg: the blocks, then the leg", false, true, false, 50000, 4500, 850000, 77},
      {"combination: its sums replace the flows", false, false, true, 0, 0, 850000, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    OneBlock d;
    IRR irr{};
    HEDGELEG leg{};
    irr.irr_start_bal = 123;
    leg.hleg_amt_unpaid = 77;
    if (k.irr)
      d.t->t_irrp = &irr;
    if (k.leg)
      d.t->t_hlegp = &leg;
    OneBlock other;  // a component without months of its own
    if (k.combination) {
      d.t->t_tinfop = mk<TRPCT>(d.c);
      d.t->t_tinfop->tpct_trp = other.t;
      d.t->t_tinfop->tpct_pct = d.t->t_tinfop->tpct_int = 1;
    }
    EXPECT_EQ(d.calc(), 0) << d.msg();
    d.t->t_irrp = nullptr;
    d.t->t_hlegp = nullptr;
    EXPECT_DOUBLE_EQ(d.f(0), k.f0);
    EXPECT_DOUBLE_EQ(d.f(1), k.f1);
    EXPECT_DOUBLE_EQ(d.f(3), k.f3);
    EXPECT_DOUBLE_EQ(d.f(9), k.f9);
  }
}

}  // namespace

namespace {

// A class tranche without a row of its own takes the sum over its class when
// it reports nothing itself; one block of a tranche that does not report
// leaves the computed value.
TEST(ReportedFields, ClassTrancheTakesItsClassSum) {
  struct Case {
    const char *what;
    double own, member;
    double f0;
  } cases[] = {
      {"the member reports", NR, 45000, 45000},
      {"the member does not report", NR, NR, 50000},
      {"the class tranche reports itself", 40000, 45000, 40000},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    OneBlock d;
    TRANCHE member{};
    PAYBLOCK member_block{};
    member_block.pb_trp = &member;
    member_block.pb_real = 1;
    member_block.pb_tr_ith_bpct = 1;
    for (double &v : member.t_reported)
      v = NR;
    member.t_reported[1] = k.member;
    CLASS *cls = mk<CLASS>(d.c);
    cls->class_classno = 1;
    cls->class_nblocks = 1;
    cls->class_vblocks = mk<PAYBLOCK *>(d.c, 1);
    cls->class_vblocks[0] = &member_block;
    d.c->cmo_classes = cls;
    d.c->cmo_nclasses = 1;
    d.t->t_pseudo_type = 3;
    d.t->t_classno = 1;
    d.t->t_reported[1] = k.own;
    ASSERT_EQ(d.calc(), 0) << d.msg();
    EXPECT_DOUBLE_EQ(d.f(0), k.f0);
    EXPECT_DOUBLE_EQ(d.f(11), d.f(3)) << "a class tranche's notional balance is its balance";
  }
}

}  // namespace

namespace {

// ORIGBAL_REDUCED_TO takes the tranche to zero in March: the month's reported
// values are not its own and are not used, and an unknown previous factor is
// assumed.
TEST(ReportedFields, MonthReducedToZeroIgnoresItsReports) {
  struct Case {
    long month;
    double prev, start, f0, f1;
    char assumed;
  } cases[] = {
      {20240301, 0.9, 0.85, 50000, 4500, 0},
      {20240201, 0.9, 0.85, 45000, 4000, 0},
      {20240301, 0, 0, 0, 0, 1},
      {20240201, 0, 0, 45000, 4000, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.month * 10 + (int)k.prev);
    OneBlock d;
    auto *e1 = mk<PB_ORIGBAL_REDUCED_TO>(d.c), *e2 = mk<PB_ORIGBAL_REDUCED_TO>(d.c);
    e1->pbbr_paydate = 20240125;
    e1->pbbr_origbal = 1000000;
    e1->pbbr_frac = 1;
    e2->pbbr_paydate = 20240325;
    e1->pbbr_next = e2;
    d.b->pb_pbbr_list = e1;
    d.t->t_need_pbbr_scale = 1;
    d.t->t_reported[0] = 4000;
    d.t->t_reported[1] = 45000;
    d.c->cmo_current_cdu_date = k.month;
    d.b->pb_prev_factor = k.prev;
    d.b->pb_start_factor = k.start;
    ASSERT_EQ(d.calc(), 0) << d.msg();
    EXPECT_DOUBLE_EQ(d.f(0), k.f0);
    EXPECT_DOUBLE_EQ(d.f(1), k.f1);
    EXPECT_EQ(d.t->t_incorrect_prevbal_int, k.assumed);
    EXPECT_EQ(d.t->t_incorrect_prevbal_prin, k.assumed);
  }
}

}  // namespace

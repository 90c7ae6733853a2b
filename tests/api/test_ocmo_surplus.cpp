// Where the collateral's interest beyond the bonds' coupons goes: to the
// residual tranche when the deal declares one, out of the deal when it does
// not; and a coupon above what the collateral pays is no tranche's negative
// surplus. Tranches A and B of 200,000,000 each paid in sequence by a pool
// of 400,000,000, run at 100 PSA from the dated date.
#include <gmock/gmock.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/ocmo.h"
#include "deal_run.h"

namespace {

constexpr int OPTIMALINTEREST = 14, INTSHORTTOACCUM = 17, INTSHORTACCUM = 18;
constexpr int LAST = 357;  // the pool's last period

struct Flows {
  std::vector<double> principal, interest, cashflow, balance;
  int matures = 0;
};

// The tranche's flows of periods 0 to LAST + 1 through the statistics call;
// balance[k] is the balance after period k.
Flows flows_of(DealRun &d, int tranche) {
  Flows f;
  OCMO *o = d.ocmop;
  EXPECT_EQ(ocmo_stats(o, tranche, 0, 3, 100), 0) << d.msg();
  f.matures = o->ocmot_matures;
  for (int k = 0; k <= LAST + 1; k++) {
    f.principal.push_back(o->ocmot_vprincipal[k]);
    f.interest.push_back(o->ocmot_vinterest[k]);
    f.cashflow.push_back(o->ocmot_vcashflow[k]);
    f.balance.push_back(o->ocmot_vbalance[k]);
  }
  return f;
}

// Each period's interest is the coupon on the balance the period started
// with, and nothing is paid once the balance is gone.
void expect_coupon_only(const Flows &f, double coupon) {
  for (int k = 1; k <= LAST + 1; k++) {
    SCOPED_TRACE("period " + std::to_string(k));
    EXPECT_NEAR(f.interest[k], f.balance[k - 1] * coupon / 1200, 0.005);
    if (f.balance[k - 1] == 0) {
      EXPECT_EQ(f.cashflow[k], 0);
    }
  }
}

// Priced at its own coupon, quoted monthly, the tranche is at par.
double price_at(DealRun &d, int tranche, double yield) {
  d.ocmop->ocmo_stats_yld_freq = 12;
  EXPECT_EQ(ocmo_stats(d.ocmop, tranche, 0, 5, yield), 0) << d.msg();
  d.ocmop->ocmo_stats_yld_freq = 0;
  return d.ocmop->ocmot_price100;
}

// A and B at 6 %, the pool at 7.5 % net: 1.5 % of the pool's balance is
// excess interest in every period. Without a residual tranche it goes to no
// bond; with one ("R", a block of no balance) the residual takes it. The
// bonds are paid the same either way.
TEST(Surplus, ExcessInterestGoesToTheResidualOrLeavesTheDeal) {
  DealRun plain("XS6", DealRun::NEW_DEAL), resid("XS6R", DealRun::NEW_DEAL);
  ASSERT_NE(plain.ocmop, nullptr);
  ASSERT_NE(resid.ocmop, nullptr);
  EXPECT_EQ(plain.ocmop->ocmo_have_residual, 0);
  EXPECT_EQ(plain.ocmop->ocmo_surplus_trancheno, -1);
  EXPECT_EQ(resid.ocmop->ocmo_have_residual, 1);
  const int r = resid.tranche("R");
  ASSERT_GE(r, 0);
  EXPECT_EQ(resid.ocmop->ocmo_surplus_trancheno, r);

  const Flows a = flows_of(plain, plain.a), b = flows_of(plain, plain.tranche("B"));
  for (const Flows *f : {&a, &b}) {
    expect_coupon_only(*f, 6);
    double principal = 0;
    for (double p : f->principal)
      principal += p;
    EXPECT_NEAR(principal, 200000000, 0.005);
  }
  EXPECT_LT(a.matures, b.matures) << "A pays down first and then receives nothing";
  EXPECT_EQ(b.matures, LAST);
  EXPECT_EQ(std::round(price_at(plain, plain.a, 6) * 10000) / 10000, 100.0);
  EXPECT_EQ(std::round(price_at(plain, plain.tranche("B"), 6) * 10000) / 10000, 100.0);

  // The residual deal's bonds: the same flows, bit for bit.
  const Flows ra = flows_of(resid, resid.a), rb = flows_of(resid, resid.tranche("B"));
  EXPECT_EQ(ra.interest, a.interest);
  EXPECT_EQ(ra.principal, a.principal);
  EXPECT_EQ(rb.interest, b.interest);
  EXPECT_EQ(rb.principal, b.principal);

  // Its residual: the pool's 7.5 % less the bonds' 6 %, every period.
  const Flows res = flows_of(resid, r);
  for (int k = 1; k <= LAST; k++) {
    SCOPED_TRACE("period " + std::to_string(k));
    const double pool = a.balance[k - 1] + b.balance[k - 1];
    EXPECT_NEAR(res.interest[k], pool * 1.5 / 1200, 0.01);
    EXPECT_EQ(res.principal[k], 0);
  }
  EXPECT_EQ(res.cashflow[LAST + 1], 0);
}

// A at 9 % and B at 6 % on a pool paying 6 % net, with rules that do not pay
// coupons themselves: each block's interest is drawn in full, so A is paid
// 9 % and B 6 %; no interest shortfall arises, and what the collateral did
// not cover is booked to no tranche (A used to take it as a negative surplus
// and be paid 6 %).
TEST(Surplus, ACouponAboveThePoolsIsPaidInFullAndNoTrancheTakesTheDeficit) {
  DealRun d("DEF96", DealRun::NEW_DEAL, 0, DealRun::DATED, {OPTIMALINTEREST, INTSHORTTOACCUM, INTSHORTACCUM});
  ASSERT_NE(d.ocmop, nullptr);
  EXPECT_EQ(d.ocmop->ocmo_surplus_trancheno, -1);
  struct Case {
    const char *name;
    double coupon;
  } cases[] = {{"A", 9}, {"B", 6}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const int t = d.tranche(k.name);
    ASSERT_GT(t, 0);
    const Flows f = flows_of(d, t);
    expect_coupon_only(f, k.coupon);
    OCMO *o = d.ocmop;
    ASSERT_NE(o->ocmot_voptimalinterests, nullptr);
    ASSERT_NE(o->ocmot_vintshorttoaccums, nullptr);
    ASSERT_NE(o->ocmot_vintshortaccums, nullptr);
    for (int p = 1; p <= f.matures; p++) {
      EXPECT_EQ(o->ocmot_voptimalinterests[p], f.interest[p]) << p;
      EXPECT_EQ(o->ocmot_vintshorttoaccums[p], 0) << p;
      EXPECT_EQ(o->ocmot_vintshortaccums[p], 0) << p;
    }
  }
}

}  // namespace

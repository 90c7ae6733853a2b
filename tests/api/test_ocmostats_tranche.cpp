// Statistics of a tranche of the deal through the public call, on a
// hand-filled result store as a run leaves it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../deal/result_store_fixture.h"
#include "analytics/bond.h"
#include "api/ocmostats_int.h"

namespace {

constexpr double UNDEF = 9999999;

/* Tranche 1 of a hand-filled result store, as a run leaves it: entitled
   from period 3 (coupon 0 is period 2, settled 20240310), 18 coupons of 50
   principal each from a balance of 900 and 5 + p of interest. */
struct TrancheDeal {
  storetest::StoreDeal d;
  CMO *c = d.c;
  OCMO *o = d.o;
  TRANCHE *t = nullptr;
  double origbals[2] = {0, 900};
  double curbals[2] = {}, accrued[2] = {};
  int pseudo[2] = {0, 0};
  /* the run's terms of tranche 1: remaining, principal and interest
     remaining, principal lockout, and the principal and interest maturities */
  int terms[6][2] = {{0, 18}, {0, 18}, {0, 18}, {0, 1}, {0, 20}, {0, 20}};
  const char *names[2] = {"", "A"};

  static double principal(int p) { return p >= 3 ? 50 : 0; }
  static double interest(int p) { return 5 + p; }
  static double balance(int p) { return 900 - 50 * (p - 2); }

  TrancheDeal() {
    c->cmo_max_cf_vectsize = 40;
    if (deal_trap(c, [&] { cmo_imalloc_vects(c); }))
      ADD_FAILURE() << msg();
    PAYBLOCK *b = d.block(1);
    t = d.tranche(1, {b});
    snprintf(t->t_name, sizeof t->t_name, "%s", "A");
    t->t_origbal = 900;
    t->t_netmoney_factor = 1;
    t->t_py_basis_type = 1;  // prices per 100 of the current balance
    t->t_remterm_princ = t->t_remterm_int = 18;
    t->t_matur_princ = t->t_matur_int = 20;
    o->ocmo_n_tranches = 1;
    o->ocmo_tranche_origbals = origbals;
    o->ocmo_tranche_pseudo_types = pseudo;
    o->ocmo_tranche_names = (char **)names;
    o->ocmo_step = 4;
    o->ocmo_stats_force_daycount_method = o->ocmo_stats_force_businessday_method = -1;
    o->ocmo_stats_pct_princ = o->ocmo_stats_pct_int = 100;
    SCEN_DSKIO *s = d.make_store();
    int **v[] = {&s->scen_ocmo_tranche_remterm,        &s->scen_ocmo_tranche_princ_remterms,
                 &s->scen_ocmo_tranche_int_remterms,   &s->scen_ocmo_tranche_princ_lockouts,
                 &s->scen_ocmo_tranche_issue_princ_remterms, &s->scen_ocmo_tranche_issue_int_remterms};
    for (int k = 0; k < 6; k++)
      *v[k] = terms[k];
    s->scen_ocmo_tranche_curbals = curbals;
    s->scen_ocmo_tranche_accruedints = accrued;
    for (int f : {0, 1, 2, 3})
      d.series(f);
    for (int p = 2; p <= 20; p++)
      d.put(1, p, {{0, principal(p)}, {1, interest(p)}, {2, principal(p) + interest(p)}, {3, balance(p)}});
  }
  ~TrancheDeal() {
    SCEN_DSKIO *s = d.store;
    s->scen_ocmo_tranche_remterm = s->scen_ocmo_tranche_princ_remterms = s->scen_ocmo_tranche_int_remterms =
        s->scen_ocmo_tranche_princ_lockouts = s->scen_ocmo_tranche_issue_princ_remterms =
            s->scen_ocmo_tranche_issue_int_remterms = nullptr;
    s->scen_ocmo_tranche_curbals = s->scen_ocmo_tranche_accruedints = nullptr;
    o->ocmo_tranche_origbals = nullptr;
    o->ocmo_tranche_pseudo_types = nullptr;
    o->ocmo_tranche_names = nullptr;
  }
  std::string msg() const { return c->cmo_cmoerrp->cmoerr_errbuff; }
};

TEST(OcmoStats, ATranchesShareFromItsStoredPeriods) {
  struct Case {
    double face, share;
    int treat_zero_face_as;
  } cases[] = {{0, 1, 0}, {900, 1, 0}, {450, 0.5, 0}, {0, 0, 2}};
  for (const Case &k : cases) {
    TrancheDeal s;
    s.o->ocmo_stats_treat_zero_face_as = k.treat_zero_face_as;
    ASSERT_EQ(ocmo_stats(s.o, 1, k.face, 0, 0), 0) << s.msg();
    OCMO *o = s.o;
    EXPECT_EQ(o->ocmo_step, 5);
    EXPECT_EQ(o->ocmot_trancheno, 1);
    EXPECT_EQ(o->ocmot_matures, 18) << k.face;
    EXPECT_EQ(o->ocmot_princ_matures, 18);
    EXPECT_EQ(o->ocmot_lockout, k.share ? 1 : 0) << "the first coupon with principal";
    EXPECT_EQ(o->ocmot_face, k.share ? 900 * k.share : 0) << k.face;
    EXPECT_EQ(o->ocmot_face_curbal, 900 * k.share) << k.face;
    EXPECT_EQ(o->ocmot_accrued, o->ocmo_tranche_accruedints[1] * k.share);
    ASSERT_NE(o->ocmot_vcashflow, nullptr);
    EXPECT_EQ(o->ocmot_vbalance[0], 900 * k.share);
    for (int c = 1; c <= 18; c++) {
      const int p = c + 2;
      EXPECT_EQ(o->ocmot_vcashflow[c], k.share * (TrancheDeal::principal(p) + TrancheDeal::interest(p))) << c;
      EXPECT_EQ(o->ocmot_vbalance[c], k.share * TrancheDeal::balance(p)) << c;
    }
    EXPECT_EQ(o->ocmot_yield, UNDEF) << "mode 0 prices nothing";
  }
}

TEST(OcmoStats, ATranchesPriceYieldAndNetMoney) {
  TrancheDeal s;
  OCMO *o = s.o;
  ASSERT_EQ(ocmo_stats(o, 1, 0, 5, 6.0), 0) << s.msg();
  const double price100 = o->ocmot_price100;
  EXPECT_GT(price100, 100) << "about 10 % of interest a year, discounted at 6 %";
  EXPECT_NEAR(o->ocmot_price, price100 * 9, 1e-9) << "per 100 of the balance of 900";
  EXPECT_NE(o->ocmot_wal, UNDEF);
  EXPECT_NE(o->ocmot_moddurn, UNDEF);
  // Net money of the face at the flat price.
  EXPECT_NEAR(o->ocmot_princ_amt, 9 * price100, 1e-9);
  EXPECT_EQ(o->ocmot_cost_amt, o->ocmot_princ_amt + o->ocmot_int_amt);
  // The price per 100 gives the yield back.
  ASSERT_EQ(ocmo_stats(o, 1, 0, 3, price100), 0) << s.msg();
  EXPECT_NEAR(o->ocmot_yield, 6.0, 1e-8);
}

TEST(OcmoStats, TrancheTypesThatTakeNoPrice) {
  struct Case {
    int pseudo, mode;
    bool priced;
  } cases[] = {{5, 3, false}, {5, 5, true}, {8, 5, false}, {0, 3, true}};
  for (const Case &k : cases) {
    TrancheDeal s;
    s.pseudo[1] = k.pseudo;
    ASSERT_EQ(ocmo_stats(s.o, 1, 0, k.mode, k.mode == 3 ? 100 : 6), 0) << s.msg();
    EXPECT_EQ(s.o->ocmot_yield != UNDEF, k.priced) << k.pseudo << " mode " << k.mode;
    if (k.pseudo == 5 || k.pseudo == 8) {
      EXPECT_EQ(s.o->ocmot_lockout, 0) << k.pseudo;
    }
  }
}

TEST(OcmoStats, ATrancheLeftWithABalanceFailsThePaidDownCheck) {
  TrancheDeal s;
  s.d.put(1, 20, {{3, 50}});
  s.c->cmo_deal_settle_date = 20240101;
  s.c->cmo_cmoerrp->cmoerr_error_checking_level = 20;
  EXPECT_EQ(ocmo_stats(s.o, 1, 0, 5, 6.0), 1);
  EXPECT_EQ(s.msg(), "OCMO_STATS: tranche \"A\" not paid down (50.00)");
  s.c->cmo_cmoerrp->cmoerr_error_checking_level = 0;
  EXPECT_EQ(ocmo_stats(s.o, 1, 0, 5, 6.0), 0) << s.msg();
}

TEST(OcmoStats, YieldsToOptionsOnlyOfABondWithCallsOrPuts) {
  struct Case {
    const char *what;
    int single_bond, with_data, nocall, calls, puts;
    bool valued;
  } cases[] = {
      {"a deal of pools", 0, 1, 0, 2, 0, false},   {"a bond without its data", 1, 0, 0, 0, 0, false},
      {"a bond that is not callable", 1, 1, 1, 2, 1, false}, {"a bond without calls or puts", 1, 1, 0, 0, 0, false},
      {"a bond with calls", 1, 1, 0, 2, 0, true},   {"a bond with puts", 1, 1, 0, 0, 1, true},
  };
  for (const Case &k : cases) {
    storetest::StoreDeal s;
    s.c->cmo_is_mbspool = k.single_bond ? 6 : 0;
    PIBOND_INFO bond{};
    bond.pibond_nocall = (char)k.nocall;
    bond.pibond_n_calls = k.calls;
    bond.pibond_n_puts = k.puts;
    const int code = deal_trap(s.c, [&] { cmo__bond_yield_to_opt(s.c, k.with_data ? &bond : nullptr, 101, 100); });
    EXPECT_EQ(code != 0, k.valued) << k.what;
    s.c->cmo_is_mbspool = 0;
  }
}

}  // namespace

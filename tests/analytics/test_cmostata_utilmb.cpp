// A tranche's statistics vector set from a hand-filled result store: the
// coupons from settlement, shares, the horizon, the fold of periods before
// the entitlement, and the refusals of runs that stored nothing to use.
#include <gmock/gmock.h>

#include <string>

#include "../deal/result_store_fixture.h"
#include "analytics/bond.h"

namespace {

using dealtest::mk;
using testing::HasSubstr;

constexpr int CELLS = 80;

/* Tranche 1, entitled from period 3 (coupon 0 is period 2), matures in
   period 20; period p pays 50 of principal from period 3 and 5 + p of
   interest; the balance is 1000 at period 2. */
struct UtilDeal {
  storetest::StoreDeal d;
  CMO *c = d.c;
  PAYBLOCK *b = nullptr;
  TRANCHE *t = nullptr;
  MB *mb = mk<MB>(c);
  double face_ratio = -1;
  double origbals[3] = {0, 1000, 0};

  static double principal(int p) { return p >= 3 ? 50 : 0; }
  static double interest(int p) { return 5 + p; }
  static double balance(int p) { return 1000 - 50 * (p - 2); }
  static long paydate(int p) { return p <= 12 ? 20240025 + 100 * p : 20250025 + 100 * (p - 12); }

  UtilDeal() {
    c->cmo_max_cf_vectsize = 40;
    b = d.block(1);
    t = d.tranche(1, {b});
    t->t_origbal = 1000;
    t->t_delaydays = 24;
    d.o->ocmo_tranche_origbals = origbals;
    d.make_store();
    for (int f : {0, 1, 3})
      d.series(f);  // the per-coupon series the caller asked for
    for (int p = 2; p <= 20; p++)
      d.put(1, p, {{0, principal(p)}, {1, interest(p)}, {2, principal(p) + interest(p)}, {3, balance(p)}});
    for (double **v : {&mb->mb_vprincipal, &mb->mb_vinterest, &mb->mb_vcashflow, &mb->mb_vbalance,
                       &mb->mb_vnotionalbal, &mb->mb_vunfunded_balance})
      *v = mk<double>(c, CELLS);
    mb->mb_alloc_ncoups = CELLS;
    c->cmo_util_mbp = mb;
  }
  ~UtilDeal() { d.o->ocmo_tranche_origbals = nullptr; }

  int run(double face = 0, double pct_princ = 100, double pct_int = 100, int options = 0, int trno = 1) {
    return deal_trap(c, [&] {
      cmo_make_tranche_utilmb(c, trno, face, pct_princ, pct_int, options, nullptr, &face_ratio);
    });
  }
  std::string msg() const { return c->cmo_cmoerrp->cmoerr_errbuff; }
  double stored(int field, int coup) const { return d.store->scen_dskiot[field][coup]; }
};

TEST(TrancheVectorSet, TheWholeTrancheFromItsSettlementCoupon) {
  UtilDeal u;
  ASSERT_EQ(u.run(), 0) << u.msg();
  MB *mb = u.mb;
  EXPECT_EQ(u.face_ratio, 1);
  EXPECT_EQ(mb->mb_ncoups, 18) << "periods 3 to 20";
  EXPECT_EQ(mb->mb_freq, 12);
  EXPECT_EQ(mb->mb_delaydays, 24);
  EXPECT_EQ(mb->mb_curage, 0);
  EXPECT_EQ(mb->mb_recalcflows, 0);
  EXPECT_EQ(u.c->cmo_utilmb_matur_coup, 20);
  // Coupon 0: a balance only, dated on the settlement.
  EXPECT_EQ(mb->mb_vprincipal[0], 0);
  EXPECT_EQ(mb->mb_vinterest[0], 0);
  EXPECT_EQ(mb->mb_vcashflow[0], 0);
  EXPECT_EQ(mb->mb_vbalance[0], 1000);
  EXPECT_EQ(mb->mb_curbalance, 1000);
  EXPECT_DOUBLE_EQ(mb->mb_curfactor, 1);
  EXPECT_EQ(u.c->cmo_util_vpayment_dates[0], 20240310);
  for (int k = 1; k <= 18; k++) {
    const int p = k + 2;
    EXPECT_EQ(mb->mb_vprincipal[k], UtilDeal::principal(p)) << k;
    EXPECT_EQ(mb->mb_vinterest[k], UtilDeal::interest(p)) << k;
    EXPECT_EQ(mb->mb_vcashflow[k], UtilDeal::principal(p) + UtilDeal::interest(p)) << k;
    EXPECT_EQ(mb->mb_vbalance[k], UtilDeal::balance(p)) << k;
    EXPECT_EQ(u.c->cmo_util_vpayment_dates[k], UtilDeal::paydate(p)) << k;
    EXPECT_EQ(u.stored(0, k), UtilDeal::principal(p)) << "the store holds coupon " << k << " at its index";
  }
  EXPECT_EQ(u.t->t_remterm_princ, 18);
  EXPECT_EQ(u.t->t_lockout_princ, 1) << "at least 1";
}

// One basis for a share: the face scales the record once, the fractions
// apply once, so the vectors and the stored fields agree and a coupon's cash
// is its principal plus its interest.
TEST(TrancheVectorSet, SharesOfFaceAndStrip) {
  struct Case {
    const char *what;
    double face, pct_princ, pct_int;
    double frac_princ, frac_int, frac_bal, ratio;
  } cases[] = {
      {"the whole tranche", 0, 100, 100, 1, 1, 1, 1},
      {"half the principal, no interest", 0, 50, 0, 0.5, 0, 0.5, 1},
      {"all the interest, no principal", 0, 0, 100, 0, 1, 1, 1},
      {"a 50 % face", 500, 100, 100, 0.5, 0.5, 0.5, 0.5},
      {"a 50 % face and a 50/50 strip", 500, 50, 50, 0.25, 0.25, 0.25, 0.5},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    UtilDeal u;
    ASSERT_EQ(u.run(k.face, k.pct_princ, k.pct_int), 0) << u.msg();
    MB *mb = u.mb;
    EXPECT_DOUBLE_EQ(u.face_ratio, k.ratio);
    EXPECT_DOUBLE_EQ(mb->mb_vbalance[0], 1000 * k.frac_bal);
    for (int c = 1; c <= 18; c++) {
      const int p = c + 2;
      EXPECT_DOUBLE_EQ(mb->mb_vprincipal[c], UtilDeal::principal(p) * k.frac_princ) << c;
      EXPECT_DOUBLE_EQ(mb->mb_vinterest[c], UtilDeal::interest(p) * k.frac_int) << c;
      EXPECT_DOUBLE_EQ(mb->mb_vcashflow[c], mb->mb_vprincipal[c] + mb->mb_vinterest[c]) << c;
      EXPECT_DOUBLE_EQ(mb->mb_vbalance[c], UtilDeal::balance(p) * k.frac_bal) << c;
      EXPECT_DOUBLE_EQ(u.stored(0, c), mb->mb_vprincipal[c]) << c;
      EXPECT_DOUBLE_EQ(u.stored(1, c), mb->mb_vinterest[c]) << c;
      EXPECT_DOUBLE_EQ(u.stored(3, c), mb->mb_vbalance[c]) << c;
    }
    EXPECT_DOUBLE_EQ(mb->mb_curfactor, 1) << "measured against the share's own original balance";
  }
}

TEST(TrancheVectorSet, CashOfKeptTypesAndTheBucketTranchesSettlementCoupon) {
  struct Case {
    const char *what;
    int pseudo, bucket, vect_type;
    double want_cash0;
  } cases[] = {
      {"a kept type keeps the stored cash", 5, -1, 0, 0},
      {"a bucket tranche keeps coupon 0's cash", 8, 1, 0, 7 + 2},
      {"unless its variable is a TRANS vector", 8, 1, 2, 0},
      {"or it has no bucket", 8, -1, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    UtilDeal u;
    u.t->t_pseudo_type = (char)k.pseudo;
    u.t->t_symvar_bucketno = k.bucket;
    for (int p = 2; p <= 20; p++)
      u.d.put(1, p, {{2, 7 + p}});
    u.c->cmo_symvar_list = mk<SYMVAR *>(u.c, 2);
    u.c->cmo_n_symvars = 2;
    u.c->cmo_symvar_list[1] = mk<SYMVAR>(u.c);
    DEFINEVAR *dv = mk<DEFINEVAR>(u.c);
    dv->definevar_standardvar.standardvar_type = 3;
    dv->definevar_standardvar.standardvar_vect_type = k.vect_type;
    u.c->cmo_symvar_list[1]->symvar_definevarp = dv;
    ASSERT_EQ(u.run(), 0) << u.msg();
    EXPECT_EQ(u.mb->mb_vcashflow[0], k.want_cash0);
    EXPECT_EQ(u.mb->mb_vcashflow[5], 7 + 7) << "the stored cash flow, not principal plus interest";
    EXPECT_EQ(u.mb->mb_vprincipal[0], 0);
    u.c->cmo_symvar_list[1]->symvar_definevarp = nullptr;  // not on the deal's DEFINE list
    orvelsys_free(dv, 0, &u.c->cmo_orvelsys, nullptr);
  }
}

TEST(TrancheVectorSet, TheHorizonEndsTheVectors) {
  struct Case {
    const char *what;
    long date;
    double want_princ, want_int, want_bal;
  } cases[] = {
      // period 6 pays on 20240625: its own flows are cleared when the horizon comes first
      {"a horizon between two pay dates", 20240610, 7, 3, 0},
      {"a horizon on a pay date", 20240625, 50 + 7, 11 + 3, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    UtilDeal u;
    OCMOSTATS_HORIZON h{k.date, 7, 3};
    u.c->cmo_stats_horizon = &h;
    ASSERT_EQ(u.run(), 0) << u.msg();
    u.c->cmo_stats_horizon = nullptr;
    MB *mb = u.mb;
    EXPECT_EQ(mb->mb_ncoups, 4);
    EXPECT_EQ(u.c->cmo_utilmb_matur_coup, 6);
    EXPECT_EQ(u.c->cmo_util_vpayment_date_forced_per, 4);
    EXPECT_EQ(u.c->cmo_util_vpayment_dates[4], k.date);
    EXPECT_EQ(mb->mb_vprincipal[4], k.want_princ);
    EXPECT_EQ(mb->mb_vinterest[4], k.want_int);
    EXPECT_EQ(mb->mb_vcashflow[4], k.want_princ + k.want_int);
    EXPECT_EQ(mb->mb_vbalance[4], k.want_bal);
    EXPECT_EQ(u.t->t_remterm_princ, 4) << "terms capped at the horizon";
  }
}

TEST(TrancheVectorSet, PeriodsBeforeTheEntitlementFoldIntoCouponOne) {
  UtilDeal u;
  u.t->t_entitled_per = 6;  // three periods, 3 to 5, before the entitlement
  u.c->cmo_startper = 3;
  ASSERT_EQ(u.run(0, 100, 100, CMO_UTILMB_FROM_STARTPER), 0) << u.msg();
  MB *mb = u.mb;
  EXPECT_EQ(mb->mb_ncoups, 15);
  double princ = 0, interest = 0;
  for (int p = 3; p <= 6; p++) {
    princ += UtilDeal::principal(p);
    interest += UtilDeal::interest(p);
  }
  EXPECT_EQ(mb->mb_vprincipal[1], princ) << "periods 3 to 6";
  EXPECT_EQ(mb->mb_vinterest[1], interest);
  EXPECT_EQ(mb->mb_vbalance[1], UtilDeal::balance(6));
  EXPECT_EQ(u.stored(0, 1), princ) << "stored flows add up";
  EXPECT_EQ(u.stored(3, 1), UtilDeal::balance(6)) << "a stored balance is the last period's";
  EXPECT_EQ(mb->mb_vprincipal[2], UtilDeal::principal(7));
  EXPECT_EQ(mb->mb_vbalance[2], UtilDeal::balance(7));
  EXPECT_EQ(mb->mb_vbalance[15], UtilDeal::balance(20));
  EXPECT_EQ(u.c->cmo_util_vpayment_dates[1], 20240625) << "the tranche's first pay date";
  EXPECT_EQ(u.c->cmo_util_vpayment_dates[0], 20240525) << "entitlement ignored: the coupon date";
}

TEST(TrancheVectorSet, DsrfAmountsAndTheIssueUpdatesCouponZero) {
  UtilDeal u;
  u.d.put(1, 5, {{94, 20240301}, {95, 30}});
  ASSERT_EQ(u.run(500, 50, 50), 0) << u.msg();
  // The record carries the face (0.5): principal (25 + 15) x 0.5, the
  // balance before it 0.25 x balance + 15 x 0.5.
  EXPECT_DOUBLE_EQ(u.mb->mb_vprincipal[3], 20);
  EXPECT_DOUBLE_EQ(u.mb->mb_vbalance[2], 0.25 * UtilDeal::balance(4) + 7.5);

  UtilDeal z;
  z.t->t_entitled_per = 1;
  z.d.put(1, 0, {{3, 1000}});
  z.d.put(1, 1, {{0, 40}, {1, 6}, {3, 960}});
  z.t->t_hist_vdskioflds = mk<DSKIO_FIELDS>(z.c);
  z.t->t_hist_vdskioflds[0].dskiofld_vector[0] = 11;
  z.t->t_hist_vdskioflds[0].dskiofld_vector[1] = 22;
  ASSERT_EQ(z.run(0, 100, 100, CMO_UTILMB_FROM_USERVECT_PER), 0) << z.msg();
  EXPECT_EQ(z.mb->mb_vcashflow[0], 0) << "no update for the issue date";
  z.c->cmo_deal_has_feature |= 0x100000;
  ASSERT_EQ(z.run(500, 100, 100, CMO_UTILMB_FROM_USERVECT_PER), 0) << z.msg();
  EXPECT_DOUBLE_EQ(z.mb->mb_vprincipal[0], 5.5) << "the issue update's principal for the face";
  EXPECT_DOUBLE_EQ(z.mb->mb_vinterest[0], 11);
  EXPECT_DOUBLE_EQ(z.mb->mb_vcashflow[0], 16.5);
  EXPECT_DOUBLE_EQ(z.mb->mb_vprincipal[1], 20);
}

TEST(TrancheVectorSet, FaceRatioByOption) {
  struct Case {
    const char *what;
    double face;
    int options;
    double want;
  } cases[] = {
      {"a face of 0 is the whole tranche", 0, 0, 1},
      {"so is -1", -1, 0, 1},
      {"and 1e-21", 1e-21, 0, 1},
      {"a face of 0 as a face: a zero share", 0, CMO_UTILMB_SMALL_FACE_IS_FACE, 0},
      {"1e-21 as a face is still the whole tranche", 1e-21, CMO_UTILMB_SMALL_FACE_IS_FACE, 1},
      {"a face", 250, 0, 0.25},
      {"forced to the whole tranche", 250, CMO_UTILMB_OWN_ORIGBAL, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    UtilDeal u;
    ASSERT_EQ(u.run(k.face, 100, 100, k.options), 0) << u.msg();
    EXPECT_DOUBLE_EQ(u.face_ratio, k.want);
    EXPECT_DOUBLE_EQ(u.mb->mb_vprincipal[1], 50 * k.want);
  }
}

TEST(TrancheVectorSet, FlowsAfterTheAbpdMaturityIgnoredOnRequest) {
  for (int options : {0, CMO_UTILMB_IGNORE_ABPD_CFS}) {
    SCOPED_TRACE(options);
    UtilDeal u;
    u.t->t_abpd_matur_curper = 12;
    ASSERT_EQ(u.run(0, 100, 100, options), 0) << u.msg();
    EXPECT_EQ(u.mb->mb_ncoups, options ? 10 : 18);
    EXPECT_EQ(u.c->cmo_utilmb_matur_coup, options ? 12 : 20);
  }
}

TEST(TrancheVectorSet, ConvertedAtTheRateOfEachCouponsDate) {
  UtilDeal u;
  long dates[] = {20240101, 20240501, 20991231};
  double rates[] = {2, 3, 3};
  FOREX_DATA fx{};
  fx.forexdata_n_rates = 2;
  fx.forexdata_v_dates = dates;
  fx.forexdata_v_rates = rates;
  ASSERT_EQ(deal_trap(u.c, [&] { cmo_make_tranche_utilmb(u.c, 1, 0, 100, 100, 0, &fx, &u.face_ratio); }), 0)
      << u.msg();
  EXPECT_EQ(u.face_ratio, 1) << "the ratio before any currency rate";
  EXPECT_EQ(u.mb->mb_vbalance[0], 2000) << "settlement on 20240310";
  EXPECT_EQ(u.mb->mb_vprincipal[2], 100) << "20240425";
  EXPECT_EQ(u.mb->mb_vprincipal[3], 150) << "20240525";
  EXPECT_EQ(u.stored(1, 3), 3 * UtilDeal::interest(5));
}

TEST(TrancheVectorSet, HistoricalMonthsWithSeveralReportedPayments) {
  UtilDeal u;
  u.c->cmo_startper = 6;  // periods 2 to 5 are history
  u.t->t_hist_vreported = mk<TR_REPORTED>(u.c, 10);
  u.t->t_n_hist_alloc = 10;
  ASSERT_EQ(u.run(), 0) << "one reported payment a month: " << u.msg();
  EXPECT_EQ(u.mb->mb_vprincipal[2], 50);
  u.t->t_hist_vreported[4].tr_reported_next = mk<TR_REPORTED>(u.c);
  EXPECT_NE(u.run(), 0);
  EXPECT_EQ(u.msg(), "not yet supported: additional payments inside a coupon");
}

TEST(TrancheVectorSet, BasisAndSpecialVectorsFromTheStoredSeries) {
  UtilDeal u;
  for (int f : {11, 26, 86, 87, 91})
    u.d.series(f);
  for (int p = 2; p <= 20; p++)
    u.d.put(1, p, {{11, 2000 + p}, {26, 300 + p}, {86, 4.5}, {87, 100 + p}, {91, 9}});
  MB *mb = u.mb;
  mb->mb_vunrealized_writedownaccum = mk<double>(u.c, CELLS);
  mb->mb_vpikcurbal = mk<double>(u.c, CELLS);
  u.t->t_no_writedown = 1;
  u.c->cmo_deal_with_losses = 1;
  ASSERT_EQ(u.run(), 0) << u.msg();
  EXPECT_EQ(u.stored(91, 3), UtilDeal::balance(5)) << "the basis balance is the balance";
  EXPECT_EQ(mb->mb_vunrealized_writedownaccum[3], 105);
  EXPECT_EQ(mb->mb_vpikcurbal[3], 305);
  EXPECT_EQ(mb->mb_vnotionalbal[3], 0) << "not a notional basis";
  EXPECT_EQ(u.stored(86, 17), 4.5);
  EXPECT_EQ(u.stored(86, 18), 0) << "a rate means nothing after maturity in a deal with losses";

  u.t->t_py_basis_type = 2;  // priced on its notional balance
  ASSERT_EQ(u.run(), 0) << u.msg();
  EXPECT_EQ(u.stored(91, 3), 2005);
  EXPECT_EQ(mb->mb_vnotionalbal[3], 2005);
}

TEST(TrancheVectorSet, ASettlementBalanceBelowHalfAThousandthIsNone) {
  struct Case {
    double face, balance, want;
  } cases[] = {{0, 0.0004, 0}, {0, 0.0006, 0.0006}, {500, 0.0008, 0.0004}};
  for (const Case &k : cases) {
    UtilDeal u;
    u.d.put(1, 2, {{3, k.balance}});
    ASSERT_EQ(u.run(k.face), 0) << u.msg();
    EXPECT_DOUBLE_EQ(u.mb->mb_vbalance[0], k.want) << k.balance << " for a face of " << k.face;
  }
}

TEST(TrancheVectorSet, RunsThatStoredNothingToUse) {
  struct Case {
    const char *what;
    int where, util_trno, trno;
    const char *want;
  } cases[] = {
      {"a run stored nowhere", -3, 0, 1, "OCMO_STATS: not allowed if ocmo_cashflows run with OCMOCFS_NOWHERE "},
      {"a run stored for another tranche", -2, 2, 1,
       "OCMO_STAT for tranche A (#1) when OCMO_CASHFLOWS for scenario 0 done for tranche B (#2)"},
      {"an unknown storage", -7, 0, 1, "MAKE_TRANCHE_UTILMB: where (-7)"},
      {"a tranche the deal does not have", -1, 0, 9, "Bad tranche# 9 "},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    UtilDeal u;
    strcpy(u.t->t_name, "A");
    TRANCHE *other = u.d.tranche(2, {u.b});
    strcpy(other->t_name, "B");
    u.c->cmo_pay_tranches_where = (signed char)k.where;
    u.c->cmo_pay_util_trancheno = k.util_trno;
    EXPECT_NE(u.run(0, 100, 100, 0, k.trno), 0);
    EXPECT_EQ(u.msg(), k.want);
  }
}

TEST(TrancheVectorSet, RefusalsOfTheTrancheAndItsRun) {
  struct Case {
    const char *what;
    void (*set)(UtilDeal &);
    const char *want;
  } cases[] = {
      {"a collateral-only run", [](UtilDeal &u) { u.c->cmo_pay_tranches_only_collat = 1; },
       "OCMO_STAT for tranche A  when OCMOCFS_ONLYCOLLAT mode"},
      {"a settlement before the user vectors", [](UtilDeal &u) { u.c->cmo_init_start_uservect_per = 5; },
       "trp->t_entitled_per-1 < INIT_START_USERVECT_PER"},
      {"a combination tranche", [](UtilDeal &u) { u.t->t_tinfop = (decltype(u.t->t_tinfop))u.t; },
       "not yet supported: combination tranches"},
      {"more coupons than the vectors hold", [](UtilDeal &u) { u.mb->mb_alloc_ncoups = 10; },
       "MAKE_TRANCHE_UTILMB: more coupons than the statistics vectors hold (19)"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    UtilDeal u;
    strcpy(u.t->t_name, "A");
    k.set(u);
    EXPECT_NE(u.run(), 0);
    EXPECT_EQ(u.msg(), k.want);
    u.t->t_tinfop = nullptr;
  }
}

}  // namespace

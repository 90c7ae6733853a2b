// Reported fields of an update month for tranches that are not computed from
// block factors, the reported-coupon rule and the move of reported amounts to
// the latest update's original-balance reduction.
#include <gmock/gmock.h>

#include <string>

#include "deal/cmoclock.h"
#include "deal/cmoclock_reported.h"
#include "result_store_fixture.h"

using namespace storetest;
using ::testing::HasSubstr;

namespace {

constexpr double NR = 8888888.0;

struct Kinds : StoreDeal {
  // Every tranche gets room for history months 0 to 3.
  DSKIO_FIELDS *history(TRANCHE *t) {
    t->t_n_hist_alloc = 4;
    t->t_hist_vdskioflds = mk<DSKIO_FIELDS>(c, 4);
    return t->t_hist_vdskioflds;
  }
  std::string msg() const { return c->cmo_cmoerrp->cmoerr_errbuff; }
};

TEST(ReportedCoupon, TheRuleByDealAndTranche) {
  struct Case {
    double coupon;
    bool exploded, losses, derived, has_block, var_freq, floater;
    bool expect;
  } cases[] = {
      {5.5, true, false, false, true, false, false, true},   // an exploded pool always
      {5.5, false, true, false, true, false, true, true},    // losses and a floater
      {5.5, false, true, false, true, true, false, true},    // losses and a varying frequency
      {5.5, false, false, true, true, false, true, true},    // a derived index and a floater
      {5.5, false, true, false, false, false, false, true},  // losses and no block
      {5.5, false, true, false, true, false, false, false},  // a fixed monthly block knows its coupon
      {5.5, false, false, false, true, false, true, false},  // a floater without losses or derived index
      {NR, true, true, true, true, true, true, false},       // nothing reported
      {0, true, true, true, true, true, true, false},        // reported as 0
      {-1, true, true, true, true, true, true, false},       // below 0
  };
  for (const Case &k : cases) {
    Kinds d;
    PAYBLOCK *b = d.block(1);
    TRANCHE *t = k.has_block ? d.tranche(1, {b}) : d.tranche(1);
    t->t_reported[6] = k.coupon;
    d.c->cmo_is_exploded_pool = k.exploded;
    d.c->cmo_deal_with_losses = k.losses;
    b->pb_dep_from_derived_index = k.derived;
    b->pb_has_var_freq = k.var_freq;
    t->t_is_floater = k.floater;
    EXPECT_EQ(cm_tr_uses_reported_coupon(d.c, t), k.expect)
        << k.coupon << " exploded " << k.exploded << " losses " << k.losses << " derived " << k.derived << " block "
        << k.has_block << " varfreq " << k.var_freq << " floater " << k.floater;
  }
}

TEST(ReportedCoupon, SettlementCouponOfTheEntitledMonthFollowsTheRule) {
  for (bool floater : {false, true}) {
    Kinds d;
    PAYBLOCK *b = d.block(1);
    b->pb_orig_bal = 1000000;
    b->pb_coupon = b->pb_curcoupon = 6;
    b->pb_settle_bal = 1000000;
    b->pb_real = 1;
    TRANCHE *t = d.tranche(1, {b});
    t->t_binfop->bpct_int = 1;
    t->t_reported[6] = 4.25;
    t->t_is_floater = floater;
    d.c->cmo_deal_with_losses = 1;
    d.c->cmo_current_cdu_date = 20240301;  // period 3, the tranche's entitled period
    ASSERT_EQ(cm_cdu_date_to_curper(d.c, d.c->cmo_current_cdu_date), 3);
    ASSERT_EQ(deal_trap(d.c, [&] { cm_cdu_tranche_settle_info(d.c, t, 0); }), 0) << d.msg();
    EXPECT_EQ(t->t_curcoupon, floater ? 4.25 : 6.0) << "a fixed block keeps its own coupon";
  }
}

// One block reduced to 0.5 of its original balance at this update and to
// 0.25 at the latest one.
struct Reduced : Kinds {
  PAYBLOCK *b = block(1);
  TRANCHE *t = tranche(1, {b});
  PB_ORIGBAL_REDUCED_TO cur{}, prev{}, latest{};
  Reduced() {
    strcpy(t->t_name, "A2");
    t->t_need_pbbr_scale = 1;
    cur.pbbr_frac = 0.5;
    prev.pbbr_frac = 0.8;
    latest.pbbr_frac = 0.25;
    latest.pbbr_origbal = 250000;
    b->pb_curcdu_pbbrp = &cur;
    b->pb_prevcdu_pbbrp = &prev;
    b->pb_latestcdu_pbbrp = &latest;
  }
};

TEST(ReportedAmounts, MovedFromTheReductionInForceToTheLatest) {
  struct Case {
    const char *what;
    char need_scale;
    bool after_pmt, no_prev;
    double cur_frac, latest_origbal;
    double expect;
  } cases[] = {
      {"not scaled", 0, false, false, 0.5, 250000, 1000},
      {"this update's reduction", 1, false, false, 0.5, 250000, 1000 / 0.5 * 0.25},
      {"after the payment: the one before", 1, true, false, 0.5, 250000, 1000 / 0.8 * 0.25},
      {"after the payment, none before", 1, true, true, 0.5, 250000, 1000 * 0.25},
      {"a zero fraction divides nothing", 1, false, false, 0, 250000, 1000 * 0.25},
      {"the latest without a balance", 1, false, false, 0.5, 0, 1000 / 0.5},
  };
  for (const Case &k : cases) {
    Reduced d;
    d.t->t_need_pbbr_scale = k.need_scale;
    d.cur.pbbr_after_pmt = k.after_pmt;
    d.cur.pbbr_frac = k.cur_frac;
    d.latest.pbbr_origbal = k.latest_origbal;
    if (k.no_prev)
      d.b->pb_prevcdu_pbbrp = nullptr;
    EXPECT_DOUBLE_EQ(cm_scale_tr_reported_amt(d.c, d.t, 1000), k.expect) << k.what;
  }
}

TEST(ReportedAmounts, BlocksOfDifferentReductionsCannotCarryTrancheFigures) {
  {
    Reduced d;
    d.t->t_need_pbbr_scale = 2;
    d.c->cmo_cmoerrp->cmoerr_error_checking_level = 0;
    EXPECT_NE(deal_trap(d.c, [&] { cm_scale_tr_reported_amt(d.c, d.t, 1000); }), 0);
    EXPECT_EQ(d.msg(),
              "For deal DEAL1 tranche A2, blocks have different ORIGBAL_REDUCED_TO structure, CDU can't have tranche "
              "level reported info");
  }
  {
    Reduced d;
    d.t->t_need_pbbr_scale = 3;
    d.c->cmo_cmoerrp->cmoerr_error_checking_level = 9;
    double got = 0;
    ASSERT_EQ(deal_trap(d.c, [&] { got = cm_scale_tr_reported_amt(d.c, d.t, 1000); }), 0) << d.msg();
    EXPECT_DOUBLE_EQ(got, 1000 / 0.5 * 0.25) << "a class tranche's amount is still scaled";
    d.c->cmo_cmoerrp->cmoerr_error_checking_level = 10;
    EXPECT_NE(deal_trap(d.c, [&] { cm_scale_tr_reported_amt(d.c, d.t, 1000); }), 0);
    EXPECT_EQ(d.msg(),
              "For deal DEAL1 class tranche A2, blocks have different ORIGBAL_REDUCED_TO structure, CDU can't have "
              "tranche level reported info");
  }
}

TEST(NoBlocks, ExpenseFields) {
  struct Case {
    double paid;
    int on_trno, method;
    double expect_paid, expect_bal, expect_days;
  } cases[] = {
      {1e-20, 0, 0, 0, 0, 0},          // a payment reported as zero is zero
      {1250, 2, 1, 1250, 400000, 31},  // days of the tranche it is computed on
      {1250, 2, 0, 1250, 400000, 0},   // other methods have no days
  };
  for (const Case &k : cases) {
    EXPENSE e{};  // the test's own records outlive the deal
    Kinds d;
    TRANCHE *on = d.tranche(2);
    on->t_settle_bal = 400000;
    d.history(on)[2].dskiofld_vector[90] = 31;
    TRANCHE *t = d.tranche(1);
    t->t_expp = &e;
    e.exp_curpaid_amt = k.paid;
    e.exp_unpaid_amt = 75;
    e.exp_pmtcalc_trno = k.on_trno;
    e.exp_pmtcalc_method = k.method;
    t->t_origbal = 800000;
    DSKIO_FIELDS r{};
    r.dskiofld_vector[90] = 99;
    ASSERT_EQ(deal_trap(d.c, [&] { cm_calc_t_dskiofld_no_blocks(d.c, t, &r, 2); }), 0) << d.msg();
    const double *v = r.dskiofld_vector;
    EXPECT_EQ(v[1], k.expect_paid);
    EXPECT_EQ(v[2], k.expect_paid);
    EXPECT_EQ(v[4], 75);
    EXPECT_EQ(v[90], k.expect_days);
    EXPECT_EQ(v[3], k.expect_bal);
    EXPECT_EQ(t->t_bal, k.expect_bal);
    EXPECT_EQ(t->t_settle_bal, k.expect_bal);
    EXPECT_DOUBLE_EQ(t->t_py_factor, k.expect_bal / 800000);
  }
  EXPENSE e{};
  e.exp_pmtcalc_trno = 7;
  Kinds d;
  TRANCHE *t = d.tranche(1);
  t->t_expp = &e;
  DSKIO_FIELDS r{};
  EXPECT_NE(deal_trap(d.c, [&] { cm_calc_t_dskiofld_no_blocks(d.c, t, &r, 0); }), 0);
  EXPECT_THAT(d.msg(), HasSubstr("Bad tranche# 7"));
}

TEST(NoBlocks, CreditFields) {
  struct Case {
    unsigned char type;
    long current;  // the update month; the deal was issued in January
    double expect_value;
  } cases[] = {
      {CRED_RESERVE_FUND, 20240301, 300000},      // the update's balance
      {CRED_RESERVE_FUND, 20240101, 500000},      // at issue: the original balance
      {CRED_FINANCIAL_GUARANTY, 20240301, 1200},  // a guaranty reports what it paid out
  };
  for (const Case &k : cases) {
    CREDIT credit{};
    CRED_CLAIM_BUCKET b1{}, b2{};
    Kinds d;
    d.c->cmo_issue_cdu_date = 20240101;
    d.c->cmo_current_cdu_date = k.current;
    TRANCHE *t = d.tranche(1);
    t->t_origbal = 500000;
    CREDIT *cr = t->t_credp = &credit;
    cr->cred_type = k.type;
    cr->cred_orig_bal = 500000;
    cr->cred_cdu_bal = 300000;
    cr->cred_totpayout_cdu_accum = 1200;
    cr->cred_have_balance_cap = 1;
    cr->cred_balance_cap = 450000;
    cr->cred_have_totpayout_cap = 1;
    cr->cred_totpayout_cap = 90000;
    b1.cbt_lastcdu_deferclaim_old = 10;
    b1.cbt_lastcdu_deferclaim_int = 1;
    b2.cbt_lastcdu_deferclaim_old = 20;
    b2.cbt_lastcdu_deferclaim_int = 2;
    b1.cbt_next = &b2;
    cr->cred_claim_bucket_list = &b1;
    DSKIO_FIELDS r{};
    ASSERT_EQ(deal_trap(d.c, [&] { cm_calc_t_dskiofld_no_blocks(d.c, t, &r, 1); }), 0) << d.msg();
    const double *v = r.dskiofld_vector;
    EXPECT_EQ(v[14], k.expect_value);
    EXPECT_EQ(v[3], k.expect_value);
    EXPECT_EQ(t->t_bal, k.expect_value);
    EXPECT_EQ(t->t_settle_bal, k.expect_value);
    EXPECT_DOUBLE_EQ(t->t_py_factor, k.expect_value / 500000);
    EXPECT_EQ(v[11], 500000);
    EXPECT_EQ(v[17], 450000);
    EXPECT_EQ(v[6], 90000);
    EXPECT_EQ(v[8], 30);
    EXPECT_EQ(v[9], 3);
  }
}

TEST(NoBlocks, IrrAndVariableTranches) {
  IRR irr{};
  DEFINEVAR dv{};
  Kinds d;
  TRANCHE *irr_t = d.tranche(1);
  irr_t->t_irrp = &irr;
  irr.irr_start_bal = 640000;
  irr_t->t_origbal = 800000;
  DSKIO_FIELDS r{};
  cm_calc_t_dskiofld_no_blocks(d.c, irr_t, &r, 0);
  EXPECT_EQ(r.dskiofld_vector[3], 640000);
  EXPECT_EQ(irr_t->t_settle_bal, 640000);
  EXPECT_DOUBLE_EQ(irr_t->t_py_factor, 0.8);

  d.c->cmo_n_symvars = 2;
  d.c->cmo_symvar_list = mk<SYMVAR *>(d.c, 2);
  d.c->cmo_symvar_name_list = mk<char *>(d.c, 3);  // ends with a null entry
  const char *names[] = {"OC_TARGET", "EXCESS_SPREAD"};
  for (int i = 0; i < 2; i++) {
    SYMVAR *v = d.c->cmo_symvar_list[i] = mk<SYMVAR>(d.c);
    v->symvar_name = d.c->cmo_symvar_name_list[i] = dealtest::text(d.c, names[i]);
    v->symvar_val = 10.5 + i;
  }
  dv.definevar_standardvar.standardvar_description = const_cast<char *>("Excess spread of the month");
  d.c->cmo_symvar_list[1]->symvar_definevarp = &dv;
  TRANCHE *var = d.tranche(2);
  var->t_pseudo_type = 8;
  var->t_symvar_bucketno = -1;
  strcpy(var->t_name, "EXCESS_SPREAD");
  DSKIO_FIELDS rv{};
  cm_calc_t_dskiofld_no_blocks(d.c, var, &rv, 0);
  EXPECT_EQ(var->t_symvar_bucketno, 1);
  EXPECT_EQ(rv.dskiofld_vector[2], 11.5);
  ASSERT_NE(var->t_full_name, nullptr);
  EXPECT_STREQ(var->t_full_name, "Excess spread of the month");
  // A name that is no variable leaves the record alone.
  TRANCHE *other = d.tranche(3);
  other->t_pseudo_type = 8;
  other->t_symvar_bucketno = -1;
  strcpy(other->t_name, "NOVAR");
  DSKIO_FIELDS ro{};
  ro.dskiofld_vector[2] = 3;
  cm_calc_t_dskiofld_no_blocks(d.c, other, &ro, 0);
  EXPECT_EQ(other->t_symvar_bucketno, -1);
  EXPECT_EQ(ro.dskiofld_vector[2], 3);
}

// The swap's own records; they outlive the deal.
struct SwapRecords {
  HEDGE hedge{};
  HEDGELEG leg1{}, leg2{};
};

// A swap with a receiving leg (tranche 2) and a paying leg (tranche 3).
struct Swap : SwapRecords, Kinds {
  PAYBLOCK *b = block(1);
  TRANCHE *recv = tranche(2), *pay = tranche(3), *t = tranche(1, {b});
  HEDGE *h = &hedge;
  HEDGELEG *l1 = &leg1, *l2 = &leg2;
  Swap() {
    t->t_hdgp = h;
    t->t_origbal = 1000000;
    h->hedge_leg_list = l1;
    l1->hleg_next = l2;
    l1->hleg_pseudo_trno = 2;
    l1->hleg_cf_direction = 2;
    l2->hleg_pseudo_trno = 3;
    l2->hleg_cf_direction = 1;
    history(recv)[1].dskiofld_vector[1] = 5000;
    history(pay)[1].dskiofld_vector[1] = 3200;
  }
};

TEST(NoBlocks, HedgeNetsItsLegsAndReadsItsNotional) {
  Swap d;
  d.b->pb_notional_schedno = 1;
  d.b->pb_bal = 750000;
  DSKIO_FIELDS r{};
  ASSERT_EQ(deal_trap(d.c, [&] { cm_calc_t_dskiofld_no_blocks(d.c, d.t, &r, 1); }), 0) << d.msg();
  EXPECT_EQ(r.dskiofld_vector[1], 5000 - 3200);
  EXPECT_EQ(r.dskiofld_vector[2], 5000 - 3200);
  EXPECT_EQ(r.dskiofld_vector[11], 750000);
  EXPECT_EQ(r.dskiofld_vector[3], 750000);
  EXPECT_EQ(d.t->t_bal, 750000);
  EXPECT_DOUBLE_EQ(d.t->t_py_factor, 0.75);

  // Without a notional the balance is not touched; the legs still net.
  Swap plain;
  plain.l1->hleg_cf_direction = 1;
  plain.t->t_bal = 5;
  DSKIO_FIELDS rp{};
  cm_calc_t_dskiofld_no_blocks(plain.c, plain.t, &rp, 1);
  EXPECT_EQ(rp.dskiofld_vector[1], -5000 - 3200);
  EXPECT_EQ(rp.dskiofld_vector[3], 0);
  EXPECT_EQ(plain.t->t_bal, 5);

  // A bad leg tranche number is reported.
  Swap bad;
  bad.l2->hleg_pseudo_trno = 8;
  DSKIO_FIELDS rb{};
  EXPECT_NE(deal_trap(bad.c, [&] { cm_calc_t_dskiofld_no_blocks(bad.c, bad.t, &rb, 1); }), 0);
  EXPECT_THAT(bad.msg(), HasSubstr("Bad tranche# 8"));
}

TEST(NoBlocks, HedgeBlockFollowingItsLegsTrancheIsPutBackAfterwards) {
  Swap d;
  d.l1->hleg_optpmt_method = 1;
  d.l1->hleg_optpmt_trno = 2;
  d.b->pb_is_notional = 5;
  d.b->pb_notional_trblk = 4;
  d.b->pb_bal = 123;
  DSKIO_FIELDS r{};
  // Balances formed from another tranche are not computed yet; the block
  // must come back as it was also when that refusal passes through.
  const int code = deal_trap(d.c, [&] { cm_calc_t_dskiofld_no_blocks(d.c, d.t, &r, 1); });
  EXPECT_NE(code, 0);
  EXPECT_THAT(d.msg(), HasSubstr("not yet supported: notional balances formed from other blocks"));
  EXPECT_EQ(d.b->pb_is_notional, 5);
  EXPECT_EQ(d.b->pb_notional_trblk, 4);
  EXPECT_EQ(d.b->pb_bal, 123);
}

TEST(HedgeLeg, ReportedPaymentAndUnpaidAmount) {
  struct Case {
    double reported;
    char need_scale;
    double expect;
  } cases[] = {{NR, 0, 7}, {2500, 0, 2500}, {2500, 1, 2500 / 0.5 * 0.25}};
  for (const Case &k : cases) {
    HEDGELEG leg{};
    leg.hleg_amt_unpaid = 410;
    Reduced d;
    d.t->t_need_pbbr_scale = k.need_scale;
    d.t->t_hlegp = &leg;
    d.t->t_reported[0] = k.reported;
    DSKIO_FIELDS r{};
    r.dskiofld_vector[1] = r.dskiofld_vector[2] = 7;
    cm_calc_t_dskiofld_hedge_leg(d.c, d.t, &r);
    EXPECT_DOUBLE_EQ(r.dskiofld_vector[1], k.expect) << k.reported;
    EXPECT_DOUBLE_EQ(r.dskiofld_vector[2], k.expect) << k.reported;
    EXPECT_EQ(r.dskiofld_vector[9], 410);
  }
}

TEST(Combination, SumsItsComponentsStrippedToTheirShares) {
  for (bool with_later : {false, true}) {
    Kinds d;
    TRANCHE *a = d.tranche(2), *b = d.tranche(3), *t = d.tranche(1);
    DSKIO_FIELDS *ha = d.history(a), *hb = d.history(b);
    for (int m : {1, 2}) {
      double *va = ha[m].dskiofld_vector, *vb = hb[m].dskiofld_vector;
      va[0] = 1000 * m, va[1] = 60 * m, va[97] = 6, va[3] = 5e5;
      vb[0] = 400 * m, vb[1] = 30 * m, vb[97] = 7, vb[3] = 2e5;
    }
    TRPCT *pa = mk<TRPCT>(d.c), *pb = mk<TRPCT>(d.c);
    pa->tpct_trp = a, pa->tpct_pct = 0.5, pa->tpct_int = 0.25;
    pb->tpct_trancheno = 3, pb->tpct_pct = 1, pb->tpct_int = 1;  // found by number
    pa->tpct_next = pb;
    t->t_tinfop = pa;
    DSKIO_FIELDS r{}, later{};
    for (DSKIO_FIELDS *x : {&r, &later})
      for (int f : {0, 1, 2, 3, 88, 93})
        x->dskiofld_vector[f] = 999;
    ASSERT_EQ(deal_trap(d.c, [&] { cm_calc_t_dskiofld_combination(d.c, t, &r, with_later ? &later : nullptr, 1, 2); }),
              0)
        << d.msg();
    const double *v = r.dskiofld_vector;
    EXPECT_DOUBLE_EQ(v[0], 0.5 * 1000 + 400) << "principal at the principal share";
    EXPECT_DOUBLE_EQ(v[1], 0.25 * 60 + 30) << "interest at the interest share";
    EXPECT_DOUBLE_EQ(v[97], 6 + 7);
    EXPECT_EQ(v[88], 0) << "cleared, and no component gives it";
    EXPECT_EQ(v[3], 999) << "the balance is not a summed field";
    const double *lv = later.dskiofld_vector;
    if (with_later) {
      EXPECT_DOUBLE_EQ(lv[0], 0.5 * 2000 + 800);
      EXPECT_DOUBLE_EQ(lv[1], 0.25 * 120 + 60);
      EXPECT_EQ(lv[93], 0);
    } else {
      EXPECT_EQ(lv[0], 999) << "no later record, nothing written there";
    }
  }
}

}  // namespace

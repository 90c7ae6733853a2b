// Pay methods: SEQUENTIAL's HOLD form, CONSTANT_RATIO, CASH_ACCOUNT, NOWHERE,
// the PRO_RATA forms, ORIGINAL_RATIO, CONCURRENT and RATIO, the section payer
// and the clean-up pass; and the balance of a rule's argument list.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "deal/cmoclock.h"
#include "parser/cmorule.h"
#include "payment/cmosymbl.h"
#include "waterfall_fixture.h"

using ::testing::HasSubstr;

namespace {

using dealtest::mk;

constexpr int kPaysBack = 1;

struct PayM : paytest::Wtr {
  CLASS owes{};  // pays back interest shortfalls
  std::deque<PRCLN> cleanups;

  PayM() {
    EXPECT_EQ(trap([&] { cm_init_cmosymbl(c); }), 0) << msg();
    owes.class_shortfalls_payback[1] = kPaysBack;
    owes.class_balpay_prbasis = owes.class_writedown_prbasis = 1;
    EXPECT_EQ(trap([&] { cm_grow_ratios(c, 8); }), 0) << msg();
    level(0);
  }
  void level(int n) { cm_get_cur_cmoerrp(c)->cmoerr_error_checking_level = n; }
  PAY_RULE_ARG *var(int n) { return arg(PR_VAR_FIRST + n); }
  double &v(int n) { return c->cmo_symvar_list[n]->symvar_val; }
  // A block that is owed an interest shortfall.
  PAYBLOCK *owed(int no, double shortfall) {
    PAYBLOCK *b = block(no, 1000);
    b->pb_classp = &owes;
    b->pb_shortfalls_accum[1] = shortfall;
    return b;
  }
  void avail(double x) {
    funds(1e6, x, 0);
    from_bv(x);
  }
  void cleanup_list(PAY_RULE *r, std::initializer_list<int> blocks) {
    PRCLN **tail = &r->pr_clnp;
    for (int no : blocks) {
      PRCLN &e = cleanups.emplace_back();
      e.prcln_blockno = no;
      *tail = &e;
      tail = &e.prcln_next;
    }
  }
  void ratios(std::initializer_list<double> fracs, double amount) {
    int i = 0;
    for (double f : fracs) {
      c->cmo_ratios_frac[i] = f;
      c->cmo_ratios_subjto[i++] = f * amount;
    }
    c->cmo_nratios_assigned = i;
  }
  int pay(PAY_RULE *r) { return trap([&] { cmo_pay(c, segment(nullptr, r), 0); }); }
};

// ---------------------------------------------------------------- PRO_RATA by expected payments

TEST_F(PayM, ProRataOfAShortfallSharesByWhatTheSectionsExpect) {
  struct Case {
    const char *what;
    double owed1, owed2, available, paid1, paid2;
  } cases[] = {
      {"short of cash", 300, 100, 200, 150, 50},
      {"more than expected", 300, 100, 1000, 300, 100},
      {"nothing expected", 0, 0, 1000, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    PAYBLOCK *b1 = owed(1, k.owed1), *b2 = owed(2, k.owed2);
    avail(k.available);
    ASSERT_EQ(pay(rule(PR_PAY_PRO_RATA, {{arg(1)}, {arg(2)}}, PR_PW_INTSHORT)), 0) << msg();
    EXPECT_DOUBLE_EQ(b1->pb_intpay, k.paid1);
    EXPECT_DOUBLE_EQ(b2->pb_intpay, k.paid2);
    EXPECT_DOUBLE_EQ(b1->pb_shortfalls_accum[1], k.owed1 - k.paid1);
    EXPECT_DOUBLE_EQ(c->cmo_constrained, k.available - k.paid1 - k.paid2);
  }
}

TEST_F(PayM, AHoldKeyInAProRataSectionKeepsWhatIsLeftOfItsShare) {
  // 500 expected, 400 available: the sections get 240 and 160.
  struct Case {
    const char *what;
    int key;
    bool block_first;
    double v1_before, v1, paid2, paid3;
  } cases[] = {
      {"HOLD before the blocks", PR_ARG_HOLD, false, 7, 160, 0, 0},
      {"HOLD after block 2", PR_ARG_HOLD, true, 7, 60, 100, 0},
      {"HOLD+ adds", PR_ARG_HOLD_PLUS, false, 7, 167, 0, 0},
      {"HOLD- subtracts", PR_ARG_HOLD_MINUS, false, 7, -153, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    PAYBLOCK *b1 = owed(1, 300), *b2 = owed(2, 100), *b3 = owed(3, 100);
    avail(400);
    v(1) = k.v1_before;
    std::vector<PAY_RULE_ARG *> s1 = {arg(k.key), var(1), arg(2), arg(3)};
    if (k.block_first)
      s1 = {arg(2), arg(k.key), var(1), arg(3)};
    ASSERT_EQ(pay(rule(PR_PAY_PRO_RATA, {{arg(1)}, s1}, PR_PW_INTSHORT)), 0) << msg();
    EXPECT_DOUBLE_EQ(b1->pb_intpay, 240);
    EXPECT_DOUBLE_EQ(v(1), k.v1);
    EXPECT_DOUBLE_EQ(b2->pb_intpay, k.paid2);
    EXPECT_DOUBLE_EQ(b3->pb_intpay, k.paid3);
    EXPECT_DOUBLE_EQ(c->cmo_constrained, 160 - k.paid2);  // a hold takes no cash
  }
  // Nothing expected: HOLD is set to 0, HOLD+ keeps its amount.
  owed(1, 0);
  owed(2, 0);
  v(1) = 7;
  v(2) = 9;
  avail(400);
  ASSERT_EQ(pay(rule(PR_PAY_PRO_RATA, {{arg(PR_ARG_HOLD), var(1), arg(1)}, {arg(PR_ARG_HOLD_PLUS), var(2), arg(2)}},
                     PR_PW_INTSHORT)),
            0)
      << msg();
  EXPECT_EQ(v(1), 0);
  EXPECT_EQ(v(2), 9);
}

TEST_F(PayM, ATrancheItemSpreadsItsShareOverItsBlocksByTheirExpectedPayments) {
  PAYBLOCK *b1 = owed(1, 200), *b2 = owed(2, 60), *b3 = owed(3, 20);
  TRANCHE *t = d.tranche(1, {b2, b3});
  PAY_RULE_ARG *tr = arg(0);
  tr->pra_argname_type = 2;
  tr->pra_ptrval = t;
  avail(140);  // half of the 280 expected
  ASSERT_EQ(pay(rule(PR_PAY_PRO_RATA, {{arg(1)}, {tr}}, PR_PW_INTSHORT)), 0) << msg();
  EXPECT_DOUBLE_EQ(b1->pb_intpay, 100);
  EXPECT_DOUBLE_EQ(b2->pb_intpay, 30);
  EXPECT_DOUBLE_EQ(b3->pb_intpay, 10);
  EXPECT_NEAR(c->cmo_constrained, 0, 1e-9);
}

// ---------------------------------------------------------------- balance ratios

// PRO_RATA of PRINCIPAL or WRITEDOWN over two sections goes by the blocks'
// classes' bases, each section capped at its balance: bases 600/400 with
// caps 100/1,000 share 500 as 100/400; as is, the excess stays unpaid.
TEST_F(PayM, ProRataOverSectionsGoesByTheClassBasesWithCaps) {
  struct Case {
    const char *what;
    int paywhat;
    char asis;
    double first, second;
  } cases[] = {
      {"PRINCIPAL re-spreads the excess", PR_PW_PRINCIPAL, 0, 100, 400},
      {"PRINCIPAL ignores the as-is setting", PR_PW_PRINCIPAL, 1, 100, 400},
      {"WRITEDOWN re-spreads the excess", PR_PW_WRITEDOWN, 0, 100, 400},
      {"WRITEDOWN as is", PR_PW_WRITEDOWN, 1, 100, 200},
  };
  owes.class_balpay_prbasis = owes.class_writedown_prbasis = 2;  // BEGBAL
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    PAYBLOCK *x = block(1, 100), *y = block(2, 1000);
    x->pb_bal_prev = 600;
    y->pb_bal_prev = 400;
    x->pb_classp = y->pb_classp = &owes;
    c->cmo_settings_payrule_writedown_prorata_asis = k.asis;
    avail(500);
    ASSERT_EQ(pay(rule(PR_PAY_PRO_RATA, {{arg(1)}, {arg(2)}}, k.paywhat)), 0) << msg();
    const bool wd = k.paywhat == PR_PW_WRITEDOWN;
    EXPECT_NEAR(wd ? x->pb_writedown : x->pb_princpay, k.first, 1e-9);
    EXPECT_NEAR(wd ? y->pb_writedown : y->pb_princpay, k.second, 1e-9);
    EXPECT_NEAR(x->pb_bal, 100 - k.first, 1e-9);
    EXPECT_NEAR(y->pb_bal, 1000 - k.second, 1e-9);
  }
  c->cmo_settings_payrule_writedown_prorata_asis = 0;
  owes.class_balpay_prbasis = owes.class_writedown_prbasis = 1;
}

// While the allocation rules' class limits are set, principal paid by
// current balances is held to the collection account and the class's
// allocated principal.
TEST_F(PayM, ClassLimitsHoldPrincipalToTheClassAllocation) {
  struct Case {
    const char *what;
    char limits;
    double princ_amt, account;
    int paywhat;
    double paid;
  } cases[] = {
      {"no limits", 0, 60, 1e6, PR_PW_PRINCIPAL, 400},
      {"the class's allocation", 1, 60, 1e6, PR_PW_PRINCIPAL, 60},
      {"the collection account", 1, 60, 40, PR_PW_PRINCIPAL, 40},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    PAYBLOCK *x = block(1, 300), *y = block(2, 100);
    x->pb_classp = y->pb_classp = &owes;
    owes.class_princ_amt = k.princ_amt;
    avail(400);
    c->cmo_account = k.account;
    c->cmo_class_limits_set = k.limits;
    ASSERT_EQ(pay(rule(PR_PAY_PRO_RATA, {{arg(1), arg(2)}}, k.paywhat)), 0) << msg();
    EXPECT_NEAR(x->pb_princpay, k.paid * 0.75, 1e-9);
    EXPECT_NEAR(y->pb_princpay, k.paid * 0.25, 1e-9);
  }
  c->cmo_class_limits_set = 0;
  owes.class_princ_amt = 0;
}

TEST_F(PayM, OriginalAndCurrentRatiosSplitTheAmountByBlockBalances) {
  struct Case {
    const char *what;
    int kw, paywhat;
    bool two_sections;
    double cur1, cur2, available, paid1, paid2;
  } cases[] = {
      // original 300 and 100: targets 60 and 20 whatever is left
      {"ORIGINAL_RATIO, one section", PR_PAY_ORIGINAL_RATIO, PR_PW_PRINCIPAL, false, 200, 100, 80, 60, 20},
      {"ORIGINAL_RATIO, a block takes what it can", PR_PAY_ORIGINAL_RATIO, PR_PW_PRINCIPAL, false, 50, 100, 80, 50, 20},
      {"ORIGINAL_RATIO, two sections", PR_PAY_ORIGINAL_RATIO, PR_PW_PRINCIPAL, true, 200, 100, 80, 60, 20},
      {"PRO_RATA PRINCIPAL, one section: current balances", PR_PAY_PRO_RATA, PR_PW_PRINCIPAL, false, 100, 300, 80, 20,
       60},
      {"PRO_RATA BALANCE, two sections: current balances", PR_PAY_PRO_RATA, PR_PW_BALANCE, true, 100, 300, 80, 20, 60},
      {"PRO_RATA PRINCIPAL, all paid down", PR_PAY_PRO_RATA, PR_PW_PRINCIPAL, false, 0, 0, 80, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    PAYBLOCK *b1 = block(1, 300), *b2 = block(2, 100);
    b1->pb_bal = k.cur1;
    b2->pb_bal = k.cur2;
    avail(k.available);
    PAY_RULE *r = k.two_sections ? rule(k.kw, {{arg(1)}, {arg(2)}}, k.paywhat) : rule(k.kw, {{arg(1), arg(2)}}, k.paywhat);
    ASSERT_EQ(pay(r), 0) << msg();
    EXPECT_DOUBLE_EQ(b1->pb_bal, k.cur1 - k.paid1);
    EXPECT_DOUBLE_EQ(b2->pb_bal, k.cur2 - k.paid2);
  }
}

TEST_F(PayM, OriginalRatioOverNothingIsAnError) {
  block(1, 0);
  block(2, 0);
  avail(80);
  EXPECT_NE(pay(rule(PR_PAY_ORIGINAL_RATIO, {{arg(1), arg(2)}})), 0);
  EXPECT_THAT(msg(), HasSubstr("ORIGINAL_RATIO balance sum = $0"));
  EXPECT_NE(pay(rule(PR_PAY_ORIGINAL_RATIO, {{arg(1)}, {arg(2)}})), 0);
  EXPECT_THAT(msg(), HasSubstr("ORIGINAL_RATIO all $0 sections"));
}

TEST_F(PayM, ConstantRatioGivesEachBlockItsShareOfTheSameAmount) {
  struct Case {
    const char *what;
    int modifier;
    bool over;  // a second section written after OVER
    double paid1, paid2;
  } cases[] = {
      // balances: block 1 original 300 current 200, block 2 original 100 current 100
      {"deal's current balance", PR_KEY_CURRENT, false, 10, 5},       // 50 x 200/1000, 50 x 100/1000
      {"deal's original balance", 0, false, 7.5, 2.5},                // 50 x 300/2000, 50 x 100/2000
      {"OVER blocks 1 and 2, original", 0, true, 37.5, 12.5},          // 50 x 300/400
      {"OVER blocks 1 and 2, current", PR_KEY_CURRENT, true, 100.0 / 3, 50.0 / 3},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    PAYBLOCK *b1 = block(1, 300), *b2 = block(2, 100);
    b1->pb_bal = 200;
    c->cmo_deal_curbal = 1000;
    c->cmo_deal_origbal_asof_latest_cdu = 2000;
    avail(50);
    PAY_RULE *r = k.over ? rule(PR_PAY_CONSTANT_RATIO, {{arg(1), arg(2)}, {arg(1), arg(2)}})
                         : rule(PR_PAY_CONSTANT_RATIO, {{arg(1), arg(2)}});
    r->pr_rule_keyword = k.modifier;
    ASSERT_EQ(pay(r), 0) << msg();
    EXPECT_NEAR(b1->pb_bal, 200 - k.paid1, 1e-9);
    EXPECT_NEAR(b2->pb_bal, 100 - k.paid2, 1e-9);
  }
  // No denominator: nothing paid, no error; a block without original balance is an error.
  PAYBLOCK *b1 = block(1, 300);
  c->cmo_deal_origbal_asof_latest_cdu = 0.0001;
  avail(50);
  ASSERT_EQ(pay(rule(PR_PAY_CONSTANT_RATIO, {{arg(1)}})), 0) << msg();
  EXPECT_EQ(b1->pb_bal, 300);
  block(2, 0);
  c->cmo_deal_origbal_asof_latest_cdu = 2000;
  EXPECT_NE(pay(rule(PR_PAY_CONSTANT_RATIO, {{arg(1), arg(2)}})), 0);
  EXPECT_THAT(msg(), HasSubstr("CONSTANT_RATIO origbal = $0"));
}

// ---------------------------------------------------------------- CONCURRENT and RATIO

TEST_F(PayM, ConcurrentPaysTheProportionsOfTheSubjectToRule) {
  struct Case {
    const char *what;
    int modifier;
    double frac1, paid1, paid2, cleaned;
  } cases[] = {
      // 100 available, block 1 has 20 left: ENFORCE keeps 50/50 at 20 each
      {"ENFORCE", PR_KEY_ENFORCE, 0.5, 20, 20, 60},
      {"ASIS", PR_KEY_ASIS, 0.5, 20, 50, 0},
      {"no modifier", 0, 0.5, 20, 50, 0},
      {"no modifier, a share below 0.10", 0, 0.0005, 0, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    PAYBLOCK *b1 = block(1, 20), *b2 = block(2, 1000), *b3 = block(3, 1000);
    avail(100);
    ratios({k.frac1, 1 - k.frac1}, 100);
    PAY_RULE *r = rule(PR_PAY_CONCURRENT, {{arg(1)}, {arg(2)}});
    r->pr_rule_keyword = k.modifier;
    cleanup_list(r, {3});
    ASSERT_EQ(pay(r), 0) << msg();
    EXPECT_DOUBLE_EQ(20 - b1->pb_bal, k.paid1);
    EXPECT_DOUBLE_EQ(1000 - b2->pb_bal, k.paid2);
    EXPECT_DOUBLE_EQ(1000 - b3->pb_bal, k.cleaned);
  }
  block(1, 20);
  block(2, 20);
  avail(100);
  c->cmo_nratios_assigned = 0;
  EXPECT_NE(pay(rule(PR_PAY_CONCURRENT, {{arg(1)}, {arg(2)}})), 0);
  EXPECT_THAT(msg(), HasSubstr("CONCURRENT_PAY prerequisite=    subject to: PROPORTION"));
  ratios({0.2, 0.3, 0.5}, 100);
  EXPECT_NE(pay(rule(PR_PAY_CONCURRENT, {{arg(1)}, {arg(2)}})), 0);
  EXPECT_THAT(msg(), HasSubstr("CONCURRENT_PAY # of proportions conflict"));
}

TEST_F(PayM, RatioKeepsItsPercentagesAndNoSectionGetsMoreThanItsBalance) {
  struct Case {
    const char *what;
    double pct1, pct2, pct3;  // pct3 < 0: two sections
    double paid1, paid2, paid3, cleaned;
  } cases[] = {
      {"60/40 of 1,000, 450 and 300 left", 60, 40, -1, 450, 300, 0, 250},
      {"60/39.995 passes the check", 60, 39.995, -1, 450, 299.9625, 0, 250.0375},
      {"50/30 and a last 0%: no check, no clean-up", 50, 30, 0, 450, 270, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    PAYBLOCK *b1 = block(1, 450), *b2 = block(2, 300), *b3 = block(3, 500), *b4 = block(4, 1000);
    avail(1000);
    PAY_RULE *r = k.pct3 < 0 ? rule(PR_PAY_RATIO, {{num(k.pct1), arg(1)}, {num(k.pct2), arg(2)}})
                             : rule(PR_PAY_RATIO, {{num(k.pct1), arg(1)}, {num(k.pct2), arg(2)}, {num(k.pct3), arg(3)}});
    cleanup_list(r, {4});
    ASSERT_EQ(pay(r), 0) << msg();
    EXPECT_NEAR(450 - b1->pb_bal, k.paid1, 1e-9);
    EXPECT_NEAR(300 - b2->pb_bal, k.paid2, 1e-9);
    EXPECT_NEAR(500 - b3->pb_bal, k.paid3, 1e-9);
    EXPECT_NEAR(1000 - b4->pb_bal, k.cleaned, 1e-9);
  }
  struct Bad {
    double pct1, pct2, pct3;
    const char *text;
  } bad[] = {{60, 39.98, -1, "RATIO_PAY pct's don't add up to 100%"},
             {60, 0, 40, "RATIO_PAY 0% must be last argsect"}};
  for (const Bad &k : bad) {
    block(1, 450);
    block(2, 300);
    block(3, 500);
    avail(1000);
    PAY_RULE *r = k.pct3 < 0 ? rule(PR_PAY_RATIO, {{num(k.pct1), arg(1)}, {num(k.pct2), arg(2)}})
                             : rule(PR_PAY_RATIO, {{num(k.pct1), arg(1)}, {num(k.pct2), arg(2)}, {num(k.pct3), arg(3)}});
    EXPECT_NE(pay(r), 0);
    EXPECT_THAT(msg(), HasSubstr(k.text));
  }
}

// ---------------------------------------------------------------- the section payer and the clean-up

TEST_F(PayM, TheSectionPayerHoldsSpreadsOrPaysInOrder) {
  PAYBLOCK *b1 = block(1, 300), *b2 = block(2, 100), *b3 = block(3, 30), *b4 = block(4, 100);
  b2->pb_orig_bal = 300;  // by original balances 1 and 2 share equally
  v(3) = 5;
  avail(1000);
  PAY_RULE *r = rule(PR_PAY_PRO_RATA,
                     {{arg(PR_ARG_HOLD_PLUS), var(3), arg(1)},
                      {arg(PR_ARG_ORIGINAL_RATIO), arg(1), arg(2)},
                      {arg(PR_ARG_PRO_RATA), arg(1), arg(2)},
                      {arg(3), arg(4)}});
  c->cmo_ratios_subjto[0] = 40;
  c->cmo_ratios_subjto[1] = 60;
  c->cmo_ratios_subjto[2] = 40;
  c->cmo_ratios_subjto[3] = 50;
  ASSERT_EQ(trap([&] { cm_go_pay_in_setup_ratios(c, r, 0, 0, 0); }), 0) << msg();
  EXPECT_DOUBLE_EQ(v(3), 45);
  // 30 and 30 by original balances, then 40 over current 270 and 70
  EXPECT_NEAR(b1->pb_bal, 300 - 30 - 40 * 270.0 / 340, 1e-9);
  EXPECT_NEAR(b2->pb_bal, 100 - 30 - 40 * 70.0 / 340, 1e-9);
  EXPECT_DOUBLE_EQ(b3->pb_bal, 0);
  EXPECT_DOUBLE_EQ(b4->pb_bal, 80);
  EXPECT_NEAR(c->cmo_constrained, 1000 - 60 - 40 - 50, 1e-9);
  // Distributing less than 5e-4 pays nothing.
  c->cmo_ratios_frac[3] = 1;
  ASSERT_EQ(trap([&] { cm_go_pay_in_setup_ratios(c, r, 1, 0.0004, 0); }), 0) << msg();
  EXPECT_DOUBLE_EQ(b4->pb_bal, 80);
}

TEST_F(PayM, TheCleanUpPaysItsListInOrderWhileCashLasts) {
  PAY_RULE *r = rule(PR_PAY_ORIGINAL_RATIO, {{arg(1)}});
  cleanup_list(r, {2, 3, 4});
  PAYBLOCK *b2 = block(2, 0), *b3 = block(3, 40), *b4 = block(4, 100);
  b3->pb_cleanup_tol = 50;
  avail(70);
  ASSERT_EQ(trap([&] { cm_pay_cleanup(c, r); }), 0) << msg();
  EXPECT_EQ(b2->pb_bal, 0);
  EXPECT_DOUBLE_EQ(b3->pb_bal, 0);
  EXPECT_DOUBLE_EQ(b4->pb_bal, 70);
  EXPECT_EQ(c->cmo_final_cleanup, 0);
  // Less than 5e-4 left stops at the first entry.
  b4->pb_bal = 100;
  avail(0.0004);
  ASSERT_EQ(trap([&] { cm_pay_cleanup(c, r); }), 0) << msg();
  EXPECT_DOUBLE_EQ(b4->pb_bal, 100);
  // A balance above its tolerance is a level-20 error, raised only at that level.
  avail(10);
  level(20);
  EXPECT_NE(trap([&] { cm_pay_cleanup(c, r); }), 0);
  EXPECT_THAT(msg(), HasSubstr("has $100.00 left to cleanup in CONCURRENT rule"));
  EXPECT_EQ(c->cmo_final_cleanup, 0);
  level(19);
  ASSERT_EQ(trap([&] { cm_pay_cleanup(c, r); }), 0) << msg();
  EXPECT_DOUBLE_EQ(b4->pb_bal, 90);
  // A deal that disallows the clean-up frees the list.
  c->cmo_disallow_cleanup = 1;
  PRCLN *own = mk<PRCLN>(c);
  own->prcln_blockno = 4;
  r->pr_clnp = own;
  avail(10);
  ASSERT_EQ(trap([&] { cm_pay_cleanup(c, r); }), 0) << msg();
  EXPECT_EQ(r->pr_clnp, nullptr);
  EXPECT_DOUBLE_EQ(b4->pb_bal, 90);
}

// ---------------------------------------------------------------- SEQUENTIAL HOLD, NOWHERE, CASH_ACCOUNT

TEST_F(PayM, SequentialHoldKeepsTheExpectedPaymentWithoutTakingCash) {
  struct Case {
    int key;
    double available, v1;
  } cases[] = {{PR_ARG_HOLD_PLUS, 100, 57}, {PR_ARG_HOLD_PLUS, 40, 47}, {PR_ARG_HOLD_MINUS, 100, -43}, {PR_ARG_HOLD, 100, 50}};
  for (const Case &k : cases) {
    PAYBLOCK *b1 = owed(1, 30), *b2 = owed(2, 20);
    avail(k.available);
    v(1) = 7;
    ASSERT_EQ(pay(rule(PR_PAY_SEQUENTIAL, {{arg(k.key), var(1), arg(1), arg(2)}}, PR_PW_INTSHORT)), 0) << msg();
    EXPECT_DOUBLE_EQ(v(1), k.v1) << k.key << " " << k.available;
    EXPECT_EQ(b1->pb_intpay + b2->pb_intpay, 0);
    EXPECT_EQ(c->cmo_constrained, k.available);
  }
}

TEST_F(PayM, HoldSubAccountsAreResetOnlyByAPlainHold) {
  v(3) = 11;
  v(4) = 12;
  PAY_RULE *r1 = rule(PR_PAY_SEQUENTIAL, {{arg(PR_ARG_HOLD), var(3), arg(1)}});
  PAY_RULE *r2 = rule(PR_PAY_SEQUENTIAL, {{arg(PR_ARG_HOLD_PLUS), var(4), arg(1)}});
  r1->pr_next = r2;
  ASSERT_EQ(trap([&] { cmo_zero_out_pay_hold_vars(c, r1, 1); }), 0) << msg();
  EXPECT_EQ(v(3), 0);
  EXPECT_EQ(v(4), 12);
  // Only the first rule without to_last_prp.
  v(3) = 11;
  PAY_RULE *r0 = rule(PR_PAY_SEQUENTIAL, {{arg(1)}});
  r0->pr_next = r1;
  ASSERT_EQ(trap([&] { cmo_zero_out_pay_hold_vars(c, r0, 0); }), 0) << msg();
  EXPECT_EQ(v(3), 11);
  PAY_RULE *bad = rule(PR_PAY_SEQUENTIAL, {{arg(PR_ARG_HOLD), arg(PR_VAR_FIRST + 9999), arg(1)}});
  EXPECT_NE(trap([&] { cmo_zero_out_pay_hold_vars(c, bad, 0); }), 0);
  EXPECT_THAT(msg(), HasSubstr("FROM: SUBACCOUNT not V0..V9"));
}

TEST_F(PayM, NowhereAndTheCashAccountTakeTheirAmountOutOfTheSources) {
  struct Case {
    const char *what;
    int kw;
    double arg, available, taken, account;
  } cases[] = {
      {"NOWHERE below what is available", PR_PAY_NOWHERE, 30, 100, 30, 1e6 - 30},
      {"NOWHERE capped by what is available", PR_PAY_NOWHERE, 300, 100, 100, 1e6 - 100},
      // a group that is no subclass group: the cash stays in the deal account
      {"CASH_ACCOUNT", PR_PAY_CASH_ACCOUNT, 2, 100, 100, 1e6},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    avail(k.available);
    PAY_RULE *r = rule(k.kw, {{k.kw == PR_PAY_NOWHERE ? num(k.arg) : arg((int)k.arg)}});
    PR_CALCVAR cv{};
    cv.prcalcvar_varno = 5;
    r->pr_calcvar = 1;
    r->pr_calcvar_list = &cv;
    v(5) = 1;
    ASSERT_EQ(pay(r), 0) << msg();
    EXPECT_DOUBLE_EQ(c->cmo_constrained, k.available - k.taken);
    EXPECT_DOUBLE_EQ(c->cmo_bv_amt, k.available - k.taken);
    EXPECT_DOUBLE_EQ(c->cmo_account, k.account);
    EXPECT_DOUBLE_EQ(v(5), 1 + k.taken);
  }
}

// ---------------------------------------------------------------- the dispatcher

TEST_F(PayM, EachRuleSeesWhatTheRulesBeforeItLeft) {
  PAYBLOCK *b1 = block(1, 60), *b2 = block(2, 100), *b3 = block(3, 100);
  avail(100);
  PAY_RULE *r1 = rule(PR_PAY_SEQUENTIAL, {{arg(1)}});
  r1->pr_next = rule(PR_PAY_ORIGINAL_RATIO, {{arg(2), arg(3)}});
  r1->pr_next->pr_next = rule(PR_PAY_NOWHERE, {{num(50)}});
  ASSERT_EQ(pay(r1), 0) << msg();
  EXPECT_DOUBLE_EQ(b1->pb_bal, 0);
  EXPECT_DOUBLE_EQ(b2->pb_bal, 80);
  EXPECT_DOUBLE_EQ(b3->pb_bal, 80);
  EXPECT_DOUBLE_EQ(c->cmo_bv_amt, 0);  // NOWHERE found nothing left
}

// ---------------------------------------------------------------- argument balances

TEST_F(PayM, ArgumentListBalancesSkipKeysAndStopAtThen) {
  PAYBLOCK *b1 = block(1, 300), *n = block(3, 500);
  block(2, 100);
  b1->pb_bal = 250;
  n->pb_is_notional = 1;
  CLASS k{};
  k.class_origbal = 1000;
  k.class_curbal = 900;
  CLASS *vc[2] = {nullptr, &k};
  c->cmo_vclasses = vc;
  c->cmo_nclasses = 1;
  PAY_RULE *r = rule(PR_PAY_PRO_RATA, {{arg(PR_ARG_ORIGINAL_RATIO), arg(1), arg(PR_ARG_HOLD), var(1), arg(2), arg(3),
                                        arg(-1), arg(PR_ARG_THEN), arg(2)}});
  double orig = 0, cur = 0;
  PAY_RULE_ARG *next = nullptr;
  ASSERT_EQ(trap([&] { next = agg_arg_blk_bal(c, r->pr_argsects[0], &orig, &cur); }), 0) << msg();
  EXPECT_DOUBLE_EQ(orig, 1400);
  EXPECT_DOUBLE_EQ(cur, 1250);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->pra_intval, 2);
  c->cmo_vclasses = nullptr;
  c->cmo_nclasses = 0;
  // A COLLECTION block stands alone.
  PAYBLOCK *coll = block(4, 0);
  coll->pb_is_collection = 1;
  r = rule(PR_PAY_RATIO, {{arg(4)}});
  ASSERT_EQ(trap([&] { next = agg_arg_blk_bal(c, r->pr_argsects[0], &orig, &cur); }), 0) << msg();
  EXPECT_EQ(orig, -9999999);
  EXPECT_EQ(next, nullptr);
  r = rule(PR_PAY_RATIO, {{arg(1), arg(4)}});
  EXPECT_NE(trap([&] { agg_arg_blk_bal(c, r->pr_argsects[0], &orig, &cur); }), 0);
  EXPECT_THAT(msg(), HasSubstr("COLLECTION mustn't be with reg blocks"));
}

}  // namespace

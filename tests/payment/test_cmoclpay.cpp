// Class payments: pro-rata spreading with caps, the CLASS pay rules, paying
// one class, the class-tree waterfall and the class-account distribution.
#include <gmock/gmock.h>

#include <deque>
#include <string>
#include <vector>

#include "../deal/result_store_fixture.h"
#include "parser/cmorule.h"
#include "payment/cmoclpay.h"
#include "payment/cmopay.h"
#include "payment/cmorule_codes.h"
#include "payment/cmodbg.h"
#include "payment/cmosymbl.h"
#include "payment/cmowdown.h"

namespace {

using ::testing::HasSubstr;

constexpr int kMaxClasses = 12;

struct ClPay : ::testing::Test {
  storetest::StoreDeal d;
  CMO *c = d.c;
  // The tree records stay the test's: the deal frees only what it links.
  std::deque<CLASS> classes;
  std::deque<std::vector<CLASS *>> sublists;
  std::deque<std::vector<PAYBLOCK *>> blocklists;
  std::deque<PAY_RULE_ARG> args;
  std::deque<PAY_RULE> rules;
  std::deque<std::vector<PAY_RULE_ARG *>> sections;

  ClPay() {
    c->cmo_curper = 1;
    c->cmo_cur_paydate = 20240125;
    c->cmo_subacct_pda_active = c->cmo_subacct_bv_active = c->cmo_subacct_accrual_active = -1;
    c->cmo_vclasses = dealtest::mk<CLASS *>(c, kMaxClasses + 1);
    c->cmo_v_tolerance_defvals[1] = 0.05;  // WRITEDOWN_0LOSS
    c->cmo_v_tolerance_defvals[5] = 0;     // NEGAM
    c->cmo_v_tolerance_defvals[7] = 500;   // ROOT_WATERFALL_CLEANUP
  }
  ~ClPay() override { c->cmo_root_classp = nullptr; }

  CLASS *klass(const char *name) {
    CLASS *k = &classes.emplace_back();
    snprintf(k->class_name, sizeof k->class_name, "%s", name);
    k->class_classno = ++c->cmo_nclasses;
    c->cmo_vclasses[k->class_classno] = k;
    k->class_max_paywhat = -1;
    k->class_propagate_payment = 3;
    k->class_distrib_type = 2;
    k->class_waterfall_type = 4;
    k->class_wtf_distrib_type = 1;
    for (signed char &p : k->class_shortfalls_payback)
      p = 2;  // FALSE
    return k;
  }
  PAYBLOCK *block(double bal, double int_topay = 0) {
    PAYBLOCK *b = d.block(c->cmo_nblocks + 1);
    b->pb_bal = b->pb_orig_bal = bal;
    b->pb_int_topay = int_topay;
    b->pb_real = 1;
    b->pb_1stprincpay = 99999999;
    return b;
  }
  // A leaf class owning the blocks.
  CLASS *leaf(const char *name, std::vector<PAYBLOCK *> bs) {
    CLASS *k = klass(name);
    std::vector<PAYBLOCK *> &v = blocklists.emplace_back(std::move(bs));
    k->class_nblocks = (short)v.size();
    k->class_vblocks = v.data();
    for (PAYBLOCK *b : v) {
      b->pb_classp = k;
      k->class_curbal += b->pb_bal;
    }
    return k;
  }
  CLASS *parent(const char *name, std::vector<CLASS *> subs) {
    CLASS *k = klass(name);
    std::vector<CLASS *> &v = sublists.emplace_back(std::move(subs));
    k->class_nsubclasses = (int)v.size();
    k->class_vsubclasses = v.data();
    for (CLASS *s : v) {
      s->class_up = k;
      k->class_curbal += s->class_curbal;
    }
    return k;
  }
  PAY_RULE_ARG *arg(int code) {
    PAY_RULE_ARG &a = args.emplace_back();
    a.pra_intval = code;
    return &a;
  }
  // A CLASS rule whose sections list the given classes.
  PAY_RULE *class_rule(int funcnum, int paywhat, std::vector<std::vector<CLASS *>> sects) {
    PAY_RULE &r = rules.emplace_back();
    r.pr_funcnum = (unsigned char)funcnum;
    r.pr_pay_what = (short)paywhat;
    r.pr_classrule = 1;
    std::vector<PAY_RULE_ARG *> &heads = sections.emplace_back();
    for (const std::vector<CLASS *> &s : sects) {
      PAY_RULE_ARG *prev = nullptr;
      heads.push_back(nullptr);
      for (CLASS *k : s) {
        PAY_RULE_ARG *a = arg(k->class_classno);
        (prev ? prev->pra_next : heads.back()) = a;
        prev = a;
      }
    }
    r.pr_nargsects = (int)heads.size();
    r.pr_argsects = heads.data();
    return &r;
  }
  // The segment may pay amt from bond value.
  void cash(double amt) {
    c->cmo_account = c->cmo_bv_amt = amt;
    c->cmo_from_bv = c->cmo_constrained = amt;
    c->cmo_from_class_list = nullptr;
    c->cmo_from_class_list_amt = 0;
  }
  void checking(int level) { cm_get_cur_cmoerrp(c)->cmoerr_error_checking_level = level; }
  template <class F>
  int trap(F &&body) {
    return deal_trap(c, body);
  }
  std::string msg() const { return cm_get_cur_cmoerrp(c)->cmoerr_errbuff; }
};

TEST_F(ClPay, ProrataSpreadingCapsAndRespreadsTheExcess) {
  constexpr double kOpen = 1e9;
  struct Case {
    const char *what;
    std::vector<double> weights, caps;
    int respread;
    double avail;
    std::vector<double> want;
  } cases[] = {
      {"zero weights share equally", {0, 0, 0, 0}, {kOpen, kOpen, kOpen, kOpen}, 1, 100, {25, 25, 25, 25}},
      {"a capped share passes its excess on", {0, 0, 0, 0}, {10, kOpen, kOpen, kOpen}, 1, 100, {10, 30, 30, 30}},
      {"without re-spreading the excess is paid to no one", {0, 0, 0, 0}, {10, kOpen, kOpen, kOpen}, 0, 100,
       {10, 25, 25, 25}},
      {"bases 600/400 with caps 100/1000", {600, 400}, {100, 1000}, 1, 500, {100, 400}},
      {"the same as is", {600, 400}, {100, 1000}, 0, 500, {100, 200}},
      {"the excess of two caps lands on the third", {1, 1, 1}, {10, 20, kOpen}, 1, 90, {10, 20, 60}},
      {"a cap of -1 keeps its entry out", {5, 1, 1}, {-1, kOpen, kOpen}, 1, 10, {5, 5, 5}},
      {"nothing to spread over zero weights", {0, 0}, {kOpen, kOpen}, 1, 4e-5, {0, 0}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<double> w = k.weights, cap = k.caps;
    cm_alloc_prorata_basis(c, (int)w.size(), w.data(), cap.data(), k.respread, k.avail);
    for (size_t i = 0; i < w.size(); i++)
      EXPECT_NEAR(w[i], k.want[i], 1e-9) << i;
  }
}

TEST_F(ClPay, ClassBasesAddToTheirSection) {
  CLASS k{};
  k.class_curbal = 80;
  k.class_begbal = 120;
  k.class_origbal = 100;
  struct Case {
    int basis;
    double weight;
  } cases[] = {{1, 80}, {2, 120}, {3, 80}, {4, 100}};
  for (const Case &b : cases) {
    double w[2] = {0, 5}, cap[2] = {0, 7};
    ASSERT_EQ(deal_trap(c, [&] { cm_accum_class_prorata_basis_ratios(c, &k, b.basis, 1, w, cap); }), 0) << msg();
    EXPECT_EQ(w[1], 5 + b.weight) << b.basis;
    EXPECT_EQ(cap[1], 7 + 80) << b.basis;
    EXPECT_EQ(w[0], 0);
  }
  k.class_writedown_prbasis = 2;
  double w[1] = {0}, cap[1] = {0};
  ASSERT_EQ(deal_trap(c, [&] { cm_accum_class_prorata_writedown_ratios(c, &k, 0, w, cap); }), 0) << msg();
  EXPECT_EQ(w[0], 120);
  for (int bad : {0, 5})
    EXPECT_NE(deal_trap(c, [&] { cm_accum_class_prorata_basis_ratios(c, &k, bad, 0, w, cap); }), 0);
  EXPECT_THAT(msg(), ::testing::HasSubstr("bad class prbasis"));
}

// ---------------------------------------------------------------- paying one class

TEST_F(ClPay, PayingOneClassBooksByKind) {
  struct Case {
    const char *what;
    int kind;
    double target;
    double left;                     // what pay_one_class returns
    double intpay, princpay, account, writedown, curbal;
  } cases[] = {
      // int_topay 30, princ_amt 100 of 500, writedown 10 with 50 of principal-loss shortfall
      {"interest up to what is owed", PR_PW_INTEREST, 50, 20, 30, 0, 30, 10, 500},
      {"principal up to the allocation", PR_PW_PRINCIPAL, 60, 0, 0, 60, 60, 10, 440},
      {"writedowns change only the writedown", PR_PW_WRITEDOWN, 70, 0, 0, 0, 0, 80, 430},
      {"principal-loss payback as interest keeps the written-down part principal", PR_PW_PRINCSHORT_LOSS, 30, 0,
       20, 10, 30, 0, 500},
      {"entirety pays interest, principal and the principal-loss shortfall in turn", 12, 1000, 810, 80, 110, 190, 0,
       400},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    classes.clear();
    c->cmo_nclasses = 0;
    CLASS *a = leaf("A", {});
    a->class_curbal = 500;
    a->class_int_topay = 30;
    a->class_princ_amt = 100;
    a->class_writedown = 10;
    a->class_shortfalls_accum[2] = 50;
    a->class_shortfalls_payback[2] = 5;  // AS_INTEREST
    a->class_propagate_payment = 2;      // FALSE
    c->cmo_deal_has_rule_writedown = 0;
    cash(5000);
    double left = -1;
    ASSERT_EQ(trap([&] { left = pay_one_class(c, nullptr, a, k.kind, k.target); }), 0) << msg();
    EXPECT_NEAR(left, k.left, 1e-9);
    EXPECT_NEAR(a->class_intpay, k.intpay, 1e-9);
    EXPECT_NEAR(a->class_princpay, k.princpay, 1e-9);
    EXPECT_NEAR(a->class_account, k.account, 1e-9);
    EXPECT_NEAR(a->class_writedown, k.writedown, 1e-9);
    EXPECT_NEAR(a->class_curbal, k.curbal, 1e-9);
    EXPECT_EQ(c->cmo_deal_has_rule_writedown, k.kind == PR_PW_WRITEDOWN);
  }
}

TEST_F(ClPay, NothingToPayAndUnknownKinds) {
  CLASS *a = leaf("A", {});
  a->class_int_topay = 30;
  cash(100);
  double left = -1;
  ASSERT_EQ(trap([&] { left = pay_one_class(c, nullptr, a, PR_PW_INTEREST, 4e-5); }), 0) << msg();
  EXPECT_EQ(left, 0);
  a->class_int_topay = 0;
  ASSERT_EQ(trap([&] { left = pay_one_class(c, nullptr, a, PR_PW_INTEREST, 40); }), 0) << msg();
  EXPECT_EQ(left, 40) << "nothing owed: the target comes back";
  EXPECT_EQ(c->cmo_constrained, 100);
  for (int bad : {3, 11, 13, 29}) {
    EXPECT_NE(trap([&] { pay_one_class(c, nullptr, a, bad, 40); }), 0) << bad;
    EXPECT_THAT(msg(), HasSubstr("PAY_ONE_CLASS: bad pay_what")) << bad;
  }
  EXPECT_NE(trap([&] { pay_one_class(c, nullptr, a, 30, 40); }), 0);
  EXPECT_THAT(msg(), HasSubstr("not yet supported: DEFINE PAYWHAT"));
}

TEST_F(ClPay, NegativeAmortizationMovesTheUnpaidInterestToTheParent) {
  CLASS *a = leaf("A", {});
  CLASS *p = parent("P", {a});
  a->class_curbal = 400;
  a->class_int_topay = 30;
  a->class_negam_topay = 100;
  cash(1000);
  ASSERT_EQ(trap([&] { pay_one_class(c, nullptr, a, PR_PW_NEGAM, 100); }), 0) << msg();
  EXPECT_EQ(a->class_curbal, 500);
  EXPECT_EQ(a->class_negam_avail, 100);
  EXPECT_EQ(a->class_intpay, -70);
  EXPECT_EQ(a->class_int_topay, 0);
  EXPECT_EQ(a->class_account, -70);
  EXPECT_EQ(p->class_account, 70);
  a->class_up = nullptr;
  a->class_negam_topay = 10;
  EXPECT_NE(trap([&] { pay_one_class(c, nullptr, a, PR_PW_NEGAM, 10); }), 0);
  EXPECT_THAT(msg(), HasSubstr("Missing root class. Bad class tree."));
}

TEST_F(ClPay, PropagatingClassesQueueTheirPaymentsOnce) {
  struct Case {
    const char *what;
    int propagate;
    bool auto_combined, with_subclass;
    int kind;
    int queued_as;  // -1: not queued
  } cases[] = {
      {"CLASSIC keeps principal", 3, false, false, PR_PW_PRINCIPAL, -1},
      {"CLASSIC passes principal of a combined AUTO class", 3, true, false, PR_PW_PRINCIPAL, PR_PW_PRINCIPAL},
      {"TRUE passes principal", 1, false, false, PR_PW_PRINCIPAL, PR_PW_PRINCIPAL},
      {"balance of a leaf passes as principal", 1, false, false, PR_PW_BALANCE, PR_PW_PRINCIPAL},
      {"balance above subclasses stays balance", 1, false, true, PR_PW_BALANCE, PR_PW_BALANCE},
      {"CLASSIC passes interest", 3, false, false, PR_PW_INTEREST, PR_PW_INTEREST},
      {"CLASSIC keeps writedowns", 3, false, false, PR_PW_WRITEDOWN, -1},
      {"FALSE keeps everything", 2, false, false, PR_PW_INTEREST, -1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    classes.clear();
    c->cmo_nclasses = 0;
    c->cmo_n_classes_have_pass_payment_amt = 0;
    CLASS *a = k.with_subclass ? parent("A", {leaf("S", {})}) : leaf("A", {block(0)});
    CLASS other{};
    a->class_propagate_payment = (char)k.propagate;
    if (k.auto_combined) {
      a->class_distrib_type = 5;
      a->class_combine_classp = &other;
    }
    a->class_curbal = 1000;
    a->class_princ_amt = 1000;
    a->class_int_topay = 1000;
    cash(1000);
    ASSERT_EQ(trap([&] {
      pay_one_class(c, nullptr, a, k.kind, 40);
      pay_one_class(c, nullptr, a, k.kind, 20);
    }),
              0)
        << msg();
    if (k.queued_as < 0) {
      EXPECT_EQ(c->cmo_n_classes_have_pass_payment_amt, 0);
      EXPECT_EQ(a->class_has_pass_payment_amt, 0);
      continue;
    }
    ASSERT_EQ(c->cmo_n_classes_have_pass_payment_amt, 1);
    EXPECT_EQ(c->cmo_v_classes_have_pass_payment_amt[0], a);
    EXPECT_EQ(a->class_has_pass_payment_amt, 1);
    EXPECT_EQ(a->class_max_paywhat, k.queued_as);
    for (int i = 0; i < 30; i++)
      EXPECT_EQ(a->class_pass_payment_amt[i], i == k.queued_as ? 60 : 0) << i;
  }
  c->cmo_n_classes_have_pass_payment_amt = 0;
}

TEST_F(ClPay, AClassAccountBecomesTheOnlySource) {
  CLASS *a = leaf("A", {});
  a->class_account = 80;
  cash(1000);
  ASSERT_EQ(trap([&] { setup_from_class_list_1(c, a); }), 0) << msg();
  PAY_RULE *scratch = c->cmo_tmp_prp;
  ASSERT_NE(scratch, nullptr);
  EXPECT_EQ(c->cmo_from_class_list, scratch);
  EXPECT_EQ(c->cmo_constrained, 80);
  EXPECT_EQ(c->cmo_from_class_list_amt, 80);
  ASSERT_EQ(trap([&] { setup_from_class_list(c, a, 30); }), 0) << msg();
  EXPECT_EQ(c->cmo_tmp_prp, scratch) << "the scratch rule is reused";
  EXPECT_EQ(c->cmo_constrained, 30);
  double got = -1;
  ASSERT_EQ(trap([&] { got = deduct_from_source(c, nullptr, 20, 20, CM_SRC_INTEREST, 0); }), 0) << msg();
  EXPECT_NEAR(got, 20, 1e-9);
  EXPECT_NEAR(a->class_account, 60, 1e-9);
  EXPECT_NEAR(c->cmo_constrained, 10, 1e-9);
  EXPECT_EQ(c->cmo_bv_amt, 1000) << "bond value stays untouched";
}

// ---------------------------------------------------------------- CLASS pay rules

TEST_F(ClPay, ClassSequentialPaysTheFirstSectionInOrder) {
  CLASS *a = leaf("A", {}), *b = leaf("B", {}), *x = leaf("X", {});
  a->class_int_topay = 30;
  b->class_int_topay = 50;
  x->class_int_topay = 50;
  PAY_RULE *r = class_rule(PR_PAY_SEQUENTIAL, PR_PW_INTEREST, {{a, b}, {x}});
  cash(60);
  ASSERT_EQ(trap([&] { class_sequential_pay(c, r); }), 0) << msg();
  EXPECT_EQ(a->class_intpay, 30);
  EXPECT_EQ(b->class_intpay, 30);
  EXPECT_EQ(x->class_intpay, 0) << "only the first section is paid";
  EXPECT_NEAR(c->cmo_constrained, 0, 1e-9);
  r->pr_classrule = 0;
  EXPECT_NE(trap([&] { class_sequential_pay(c, r); }), 0);
  EXPECT_THAT(msg(), HasSubstr("CLASS_SEQUENTIAL_PAY: not a class rule!"));
}

TEST_F(ClPay, ClassProrataSharesTheCashByExpectedPayments) {
  struct Case {
    double cash;
    double a, b;
  } cases[] = {{50, 15, 35}, {200, 30, 70}, {4e-5, 0, 0}};
  for (const Case &k : cases) {
    classes.clear();
    c->cmo_nclasses = 0;
    CLASS *a = leaf("A", {}), *b = leaf("B", {});
    a->class_int_topay = 30;
    b->class_int_topay = 70;
    cash(k.cash);
    ASSERT_EQ(trap([&] { class_prorata_pay(c, class_rule(PR_PAY_PRO_RATA, PR_PW_INTEREST, {{a}, {b}})); }), 0)
        << msg();
    EXPECT_NEAR(a->class_intpay, k.a, 1e-9) << k.cash;
    EXPECT_NEAR(b->class_intpay, k.b, 1e-9) << k.cash;
  }
  PAY_RULE *plain = class_rule(PR_PAY_PRO_RATA, PR_PW_INTEREST, {{&classes.front()}});
  plain->pr_classrule = 0;
  EXPECT_NE(trap([&] { class_prorata_pay(c, plain); }), 0);
  EXPECT_THAT(msg(), HasSubstr("CLASS_PRORATA_PAY: not a class rule!"));
}

TEST_F(ClPay, BalanceAndWritedownProrataGoByTheClassBases) {
  struct Case {
    const char *what;
    int kind;
    char asis;
    double a, b;
  } cases[] = {
      // beginning balances 600/400, current 100/1000: A is capped at its balance
      {"balance re-spreads", PR_PW_BALANCE, 0, 100, 400},
      {"balance re-spreads even as is", PR_PW_BALANCE, 1, 100, 400},
      {"writedown re-spreads", PR_PW_WRITEDOWN, 0, 100, 400},
      {"writedown as is", PR_PW_WRITEDOWN, 1, 100, 200},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    classes.clear();
    c->cmo_nclasses = 0;
    CLASS *a = leaf("A", {}), *b = leaf("B", {});
    a->class_begbal = 600;
    a->class_curbal = 100;
    b->class_begbal = 400;
    b->class_curbal = 1000;
    for (CLASS *x : {a, b})
      x->class_balpay_prbasis = x->class_writedown_prbasis = 2;
    c->cmo_settings_payrule_writedown_prorata_asis = k.asis;
    cash(500);
    ASSERT_EQ(trap([&] { class_prorata_pay(c, class_rule(PR_PAY_PRO_RATA, k.kind, {{a}, {b}})); }), 0) << msg();
    const bool bal = k.kind == PR_PW_BALANCE;
    EXPECT_NEAR(bal ? a->class_princpay : a->class_writedown, k.a, 1e-9);
    EXPECT_NEAR(bal ? b->class_princpay : b->class_writedown, k.b, 1e-9);
    EXPECT_NEAR(b->class_curbal, 1000 - k.b, 1e-9);
  }
  EXPECT_GE(c->cmo_nratios, 2) << "the ratio vectors grow to the rule's sections";
}

TEST_F(ClPay, ConcurrentClassRulesPayTheSetUpAmounts) {
  struct Case {
    const char *what;
    int modifier;
    double amt0, amt1;
    double a, b;
  } cases[] = {
      {"ENFORCE keeps the ratios within what is owed", PR_KEY_ENFORCE, 150, 150, 50, 50},
      {"a section under a cent stops the rule", 0, 150, 0.009, 0, 0},
      {"ASIS pays as set up", PR_KEY_ASIS, 40, 0.009, 40, 0.009},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    classes.clear();
    c->cmo_nclasses = 0;
    CLASS *a = leaf("A", {}), *b = leaf("B", {});
    a->class_int_topay = 50;
    b->class_int_topay = 200;
    PAY_RULE *r = class_rule(PR_PAY_CONCURRENT, PR_PW_INTEREST, {{a}, {b}});
    r->pr_rule_keyword = k.modifier;
    cash(300);
    ASSERT_EQ(trap([&] {
      cm_grow_ratios(c, 2);
      c->cmo_ratios_subjto[0] = k.amt0;
      c->cmo_ratios_subjto[1] = k.amt1;
      c->cmo_ratios_frac[0] = c->cmo_ratios_frac[1] = 0.5;
      class_concurrent_pay(c, r);
    }),
              0)
        << msg();
    EXPECT_NEAR(a->class_intpay, k.a, 1e-9);
    EXPECT_NEAR(b->class_intpay, k.b, 1e-9);
  }
}

TEST_F(ClPay, TheDispatcherPassesClassPaymentsDownAfterTheRule) {
  for (int mode : {0, 2}) {
    classes.clear();
    c->cmo_nclasses = 0;
    PAYBLOCK *x = block(0, 30), *y = block(0, 70);
    CLASS *a = leaf("A", {x, y});
    a->class_propagate_payment = 1;
    a->class_int_topay = 100;
    ALLOC_BLOCK seg{};
    seg.ab_pay = class_rule(PR_PAY_SEQUENTIAL, PR_PW_INTEREST, {{a}});
    cash(60);
    ASSERT_EQ(trap([&] { cmo_pay(c, &seg, mode); }), 0) << msg();
    EXPECT_EQ(a->class_intpay, 60);
    if (mode == 2) {
      // inside a pay definition the amounts wait for the outer rule
      EXPECT_EQ(c->cmo_n_classes_have_pass_payment_amt, 1);
      EXPECT_EQ(x->pb_intpay, 0);
      c->cmo_n_classes_have_pass_payment_amt = 0;
      continue;
    }
    EXPECT_NEAR(x->pb_intpay, 18, 1e-9);
    EXPECT_NEAR(y->pb_intpay, 42, 1e-9);
    EXPECT_NEAR(a->class_account, 0, 1e-9);
    EXPECT_EQ(c->cmo_n_classes_have_pass_payment_amt, 0);
    EXPECT_EQ(a->class_has_pass_payment_amt, 0);
    EXPECT_NEAR(c->cmo_constrained, 0, 1e-9) << "the rule's own FROM state is back";
  }
}

// ---------------------------------------------------------------- class-account distribution

TEST_F(ClPay, ALeafPaysItsBlocksByItsDistribution) {
  struct Case {
    const char *what;
    int distrib;
    bool exchange;  // the second block is an exchange-tranche block
    double x, y;
  } cases[] = {
      {"PRORATA", 1, false, 15, 35},
      {"SUBORD", 2, false, 30, 20},
      {"PRORATA with an exchange block", 1, true, 15, 35},
      {"SUBORD skips an exchange block", 2, true, 30, 0},
      {"RULES leaves the account", 3, false, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    classes.clear();
    c->cmo_nclasses = 0;
    PAYBLOCK *x = block(0, 30), *y = block(0, 70);
    if (k.exchange) {
      y->pb_real = 0;
      y->pb_pseudo_type = 9;
    }
    CLASS *a = leaf("A", {x, y});
    a->class_distrib_type = (char)k.distrib;
    a->class_account = 50;
    ASSERT_EQ(trap([&] { distr_class_account(c, a, 0); }), 0) << msg();
    EXPECT_NEAR(x->pb_intpay, k.x, 1e-9);
    EXPECT_NEAR(y->pb_intpay, k.y, 1e-9);
    if (!k.exchange) {
      EXPECT_NEAR(a->class_account, 50 - k.x - k.y, 1e-9);
    }
    d.c->cmo_nblocks = 0;
  }
}

TEST_F(ClPay, SubclassesAreVisitedAndBlockOnlyLeavesParentsAlone) {
  struct Case {
    int block_only;
    double parent_account;
    double x, y, parent_left;
  } cases[] = {
      {0, 50, 60, 10, 0},            // SUBORD parent: all 50 to the first subclass, which fills its block
      {1, 50, 30, 10, 50},           // only the leaves' own accounts
      {0, 0, 30, 10, 0},             // an empty parent still visits its subclasses
  };
  for (const Case &k : cases) {
    classes.clear();
    c->cmo_nclasses = 0;
    c->cmo_nblocks = 0;
    PAYBLOCK *x = block(0, 60), *y = block(0, 100);
    CLASS *sx = leaf("SX", {x}), *sy = leaf("SY", {y});
    sx->class_int_topay = 60;
    sy->class_int_topay = 100;
    sx->class_account = 30;
    sy->class_account = 10;
    CLASS *p = parent("P", {sx, sy});
    p->class_account = k.parent_account;
    ASSERT_EQ(trap([&] { distr_class_account(c, p, k.block_only); }), 0) << msg();
    EXPECT_NEAR(x->pb_intpay, k.x, 1e-9) << k.block_only << " " << k.parent_account;
    EXPECT_NEAR(y->pb_intpay, k.y, 1e-9) << k.block_only << " " << k.parent_account;
    EXPECT_NEAR(p->class_account, k.parent_left, 1e-9);
    c->cmo_n_classes_have_pass_payment_amt = 0;
  }
}

TEST_F(ClPay, DistributionTypesMustFitThePlaceInTheTree) {
  struct Case {
    bool with_subclass;
    int distrib;
    const char *text;
  } cases[] = {
      {false, 0, "DISTR_TO_BLOCKS: classpay (A) is UNKNOWN"},
      {false, 4, "DISTR_TO_BLOCKS: classpay (A) is ROOT_LIST"},
      {false, 6, "DISTR_TO_BLOCKS: classpay (A) is bad value"},
      {true, 0, "DISTR_TO_CLASSES: class (A) CLASSPAY_UNKNOWN"},
      {true, 5, "DISTR_TO_CLASSES: class (A) bad key"},
      {true, 4, "class (A) not the root class!"},
  };
  for (const Case &k : cases) {
    classes.clear();
    c->cmo_nclasses = 0;
    CLASS *a = k.with_subclass ? parent("A", {leaf("S", {})}) : leaf("A", {});
    a->class_distrib_type = (char)k.distrib;
    a->class_account = 10;
    EXPECT_NE(trap([&] { distr_class_account(c, a, 0); }), 0) << k.text;
    EXPECT_THAT(msg(), HasSubstr(k.text));
  }
  // a swap deal distributes nothing
  c->cmo_is_swap_deal = 1;
  CLASS *a = leaf("W", {block(0, 10)});
  a->class_account = 10;
  ASSERT_EQ(trap([&] { distr_class_account(c, a, 0); }), 0) << msg();
  EXPECT_EQ(a->class_account, 10);
  c->cmo_is_swap_deal = 0;
}

TEST_F(ClPay, PassingAPenaltyNobodyExpectsPaysTheFirstBlock) {
  PAYBLOCK *x = block(100), *y = block(100);
  CLASS *a = leaf("A", {x, y});
  a->class_account = 40;
  cash(7);
  int more = -1;
  ASSERT_EQ(trap([&] { more = cm_class_pass_one_payment(c, a, PR_PW_PREPAYPENALTY, 40); }), 0) << msg();
  EXPECT_EQ(more, 0);
  EXPECT_NEAR(x->pb_prepaypenaltypay, 40, 1e-9);
  EXPECT_EQ(y->pb_prepaypenaltypay, 0);
  EXPECT_NEAR(a->class_account, 0, 1e-9);
  EXPECT_EQ(c->cmo_constrained, 7) << "the FROM state comes back";
  EXPECT_EQ(c->cmo_from_class_list, nullptr);
}

TEST_F(ClPay, QueuedPaymentsFlowDownUntilNoClassHasAnyLeft) {
  PAYBLOCK *x = block(0, 30), *y = block(0, 70);
  CLASS *sx = leaf("SX", {x}), *sy = leaf("SY", {y});
  CLASS *p = parent("P", {sx, sy});
  for (CLASS *k : {sx, sy, p})
    k->class_propagate_payment = 1;
  sx->class_int_topay = 30;
  sy->class_int_topay = 70;
  p->class_int_topay = 100;
  p->class_distrib_type = 1;
  cash(50);
  ASSERT_EQ(trap([&] {
    pay_one_class(c, nullptr, p, PR_PW_INTEREST, 50);
    cm_pass_class_payments(c);
  }),
            0)
      << msg();
  EXPECT_NEAR(x->pb_intpay, 15, 1e-9);
  EXPECT_NEAR(y->pb_intpay, 35, 1e-9);
  for (CLASS *k : {sx, sy, p}) {
    EXPECT_NEAR(k->class_account, 0, 1e-9) << k->class_name;
    EXPECT_EQ(k->class_has_pass_payment_amt, 0) << k->class_name;
  }
  EXPECT_EQ(c->cmo_n_classes_have_pass_payment_amt, 0);
}

// ---------------------------------------------------------------- the class-tree waterfall

TEST_F(ClPay, ARootRemainderUnderTheCleanUpToleranceIsReallocated) {
  struct Case {
    double excess;
    double a_after, b_after;
  } cases[] = {{499, 549, 100}, {500, 50, 100}};
  for (const Case &k : cases) {
    classes.clear();
    c->cmo_nclasses = 0;
    CLASS *a = leaf("A", {}), *b = leaf("B", {});
    a->class_curbal = 1000;
    a->class_princ_amt = 50;
    b->class_curbal = 100;
    b->class_princ_amt = 100 + k.excess;
    CLASS *r = parent("R", {a, b});
    r->class_waterfall_type = 1;
    r->class_princ_amt = a->class_princ_amt + b->class_princ_amt;
    ASSERT_EQ(trap([&] { handle_waterfall_root(c, r); }), 0) << msg();
    EXPECT_NEAR(a->class_princ_amt, k.a_after, 1e-9) << k.excess;
    EXPECT_NEAR(b->class_princ_amt, k.b_after, 1e-9) << k.excess;
    EXPECT_NEAR(b->class_princ_amt_start, k.b_after, 1e-9) << k.excess;
  }
}

TEST_F(ClPay, WaterfallAmountsFlowByTheParentsKind) {
  // A hands 20 up; B has room for 30, C has room for 50
  struct Case {
    int type;
    double a, b, cc, handed_up;
  } cases[] = {
      {1, 100, 50, 50, 0},  // SUBORD: later subclasses take what earlier ones hand up
      {3, 100, 30, 50, 20}, // UP: all goes to the parent's parent
  };
  for (const Case &k : cases) {
    classes.clear();
    c->cmo_nclasses = 0;
    CLASS *a = leaf("A", {}), *b = leaf("B", {}), *cc = leaf("C", {});
    a->class_curbal = 100;
    a->class_princ_amt = 120;
    b->class_curbal = 60;
    b->class_princ_amt = 30;
    cc->class_curbal = 100;
    cc->class_princ_amt = 50;
    CLASS *p = parent("P", {a, b, cc});
    p->class_waterfall_type = (char)k.type;
    p->class_princ_amt = 200;
    double up = -1;
    ASSERT_EQ(trap([&] { up = handle_waterfall_tree(c, p); }), 0) << msg();
    EXPECT_NEAR(a->class_princ_amt, k.a, 1e-9) << k.type;
    EXPECT_NEAR(b->class_princ_amt, k.b, 1e-9) << k.type;
    EXPECT_NEAR(cc->class_princ_amt, k.cc, 1e-9) << k.type;
    EXPECT_NEAR(up, k.handed_up, 1e-9) << k.type;
  }
  CLASS *ground = leaf("G", {});
  ground->class_waterfall_type = 1;
  EXPECT_NE(trap([&] { handle_waterfall_tree(c, ground); }), 0);
  EXPECT_THAT(msg(), HasSubstr("HANDLE_WATERFALL: ground class must be CLASSWTF_RULES"));
}

TEST_F(ClPay, WhatASubtreeCannotTakeGoesBackToTheCaller) {
  // P's balance is above its subclasses': part of the amount finds no room
  CLASS *s1 = leaf("S1", {}), *s2 = leaf("S2", {});
  s1->class_curbal = 100;
  s1->class_princ_amt = 100;
  s2->class_curbal = 100;
  CLASS *p = parent("P", {s1, s2});
  p->class_curbal = 300;
  p->class_princ_amt = 100;
  double W = 200;
  ASSERT_EQ(trap([&] { distr_waterfall_tree(c, p, &W); }), 0) << msg();
  EXPECT_NEAR(s2->class_princ_amt, 100, 1e-9) << "the BALANCE retry fills S2";
  EXPECT_NEAR(s1->class_princ_amt, 100, 1e-9);
  EXPECT_NEAR(p->class_princ_amt, 200, 1e-9);
  EXPECT_NEAR(W, 100, 1e-9) << "nothing is lost: the amount and the allocations still add up to 300";

  // with checking on, the remainder is reported unless the deal's
  // collateral explains it (here: a suspended forecast)
  c->cmo_vgroupp = dealtest::mk<CMO__GROUP *>(c, 1);
  c->cmo_vgroupp[0] = dealtest::mk<CMO__GROUP>(c);
  c->cmo_max_groupno = 0;
  c->cmo_accept_extended_index_list = 1;
  c->cmo_mode = 0;
  for (bool excused : {false, true}) {
    SCOPED_TRACE(excused);
    s2->class_princ_amt = 0;
    p->class_princ_amt = 100;
    W = 200;
    c->cmo_collat_cf_suspend_forecast = excused ? 4 : 0;
    checking(10);
    const int code = trap([&] { distr_waterfall_tree(c, p, &W); });
    checking(0);
    if (excused) {
      ASSERT_EQ(code, 0) << msg();
      EXPECT_NEAR(W, 100, 1e-9);
      continue;
    }
    EXPECT_NE(code, 0);
    EXPECT_THAT(msg(), HasSubstr("Month (1): waterfall allocation $100.00 left in class (\"P\")"));
  }
  c->cmo_collat_cf_suspend_forecast = 0;

  // no free balance under either basis: nothing taken
  CLASS *full = leaf("F", {});
  full->class_curbal = full->class_princ_amt = 0;
  W = 40;
  ASSERT_EQ(trap([&] { distr_waterfall_tree(c, full, &W); }), 0) << msg();
  EXPECT_EQ(W, 40);
  EXPECT_EQ(full->class_princ_amt, 0);
}

TEST_F(ClPay, AllocationShortfallsArePaidBackAsFarAsTheBalanceAllows) {
  struct Case {
    int payback;
    double accum, curbal;
    double princ_after, accum_after;
  } cases[] = {
      {1, 50, 130, 130, 0},  // room 30 of 50: the rest is dropped
      {1, 20, 130, 120, 0},
      {2, 50, 130, 100, 50}, // no payback: untouched
  };
  for (const Case &k : cases) {
    classes.clear();
    c->cmo_nclasses = 0;
    CLASS *a = leaf("A", {});
    a->class_curbal = k.curbal;
    a->class_princ_amt = a->class_princ_amt_start = 100;
    a->class_shortfalls_payback[11] = (signed char)k.payback;
    a->class_shortfalls_accum[11] = k.accum;
    CLASS *r = parent("R", {a});
    ASSERT_EQ(trap([&] { payback_allocshort_tree(c, r); }), 0) << msg();
    EXPECT_NEAR(a->class_princ_amt, k.princ_after, 1e-9);
    EXPECT_NEAR(a->class_princ_amt_start, k.princ_after, 1e-9);
    EXPECT_NEAR(a->class_shortfalls_accum[11], k.accum_after, 1e-9);
  }
}

TEST_F(ClPay, DummySubclassesShareTheAllocationByBalance) {
  struct Case {
    double bal1, bal2;
    double want1, want2;
  } cases[] = {{300, 100, 75, 25}, {0, 0, 100, 0}};
  for (const Case &k : cases) {
    classes.clear();
    c->cmo_nclasses = 0;
    CLASS *s1 = leaf("D1", {}), *s2 = leaf("D2", {});
    s1->class_curbal = k.bal1;
    s2->class_curbal = k.bal2;
    s1->class_attributes = s2->class_attributes = 1;
    CLASS *p = parent("P", {s1, s2});
    p->class_princ_amt = 100;
    p->class_has_schedp_alloc_rule = 1;
    ASSERT_EQ(trap([&] { cm_do_dummy_subclasses(c, p); }), 0) << msg();
    EXPECT_EQ(p->class_distrib_type, 3);
    EXPECT_NEAR(s1->class_princ_amt, k.want1, 1e-9);
    EXPECT_NEAR(s2->class_princ_optimal, k.want2, 1e-9);
    EXPECT_EQ(s2->class_has_schedp_alloc_rule, 1);
  }
}

TEST_F(ClPay, TheTipBucketHandsTheCollectionAccountToTheTree) {
  for (double account : {150.0, 0.0}) {
    classes.clear();
    c->cmo_nclasses = 0;
    c->cmo_nblocks = 0;
    PAYBLOCK *x = block(300), *y = block(200);
    CLASS *a = leaf("A", {x}), *b = leaf("B", {y});
    a->class_princ_amt = 150;
    a->class_writedown_bal_type = b->class_writedown_bal_type = WDOWN_PRORATA;
    CLASS *r = parent("R", {a, b});
    r->class_waterfall_type = 1;
    c->cmo_root_classp = r;
    c->cmo_settings_custom_alloc_negam = 1;
    c->cmo_account = c->cmo_bv_amt = account;
    c->cmo_class_limits_set = 1;
    ASSERT_EQ(trap([&] { cm_tip_bucket(c); }), 0) << msg();
    EXPECT_NEAR(x->pb_bal, 300 - account, 1e-9) << account;
    EXPECT_EQ(y->pb_bal, 200) << account;
    EXPECT_NEAR(r->class_account + a->class_account + b->class_account, 0, 1e-9) << account;
    EXPECT_EQ(c->cmo_account, 0);
    EXPECT_EQ(c->cmo_bv_amt, 0);
    EXPECT_EQ(c->cmo_class_limits_set, 0) << account;
    EXPECT_EQ(c->cmo_creating_shiftint, 2);
  }
  c->cmo_deal_has_shiftint = 1;
  EXPECT_NE(trap([&] { cm_tip_bucket(c); }), 0);
  EXPECT_THAT(msg(), HasSubstr("not yet supported: shifting-interest fractions"));
}

// ---------------------------------------------------------------- helpers of the surrounding rules

TEST_F(ClPay, StartGroupRulesCountTheirAssociatedGroups) {
  CMO__GROUP g{}, a{}, b{};
  g.group_pda_amt = 30;
  a.group_pda_amt = 20;
  b.group_pda_amt = 10;
  c->cmo_accrual_amt = 5;
  c->cmo_bv_amt = 7;
  c->cmo_max_cf_vectsize = 4;
  double gv[25] = {}, av[25] = {};
  gv[2] = 100;
  av[2] = 50;
  g.group_vbondvals = gv;
  a.group_vbondvals = av;  // b has no bond values
  CMO__GROUP *both[3] = {&a, &b, nullptr}, *none[1] = {nullptr};
  struct Case {
    const char *what;
    CMO__GROUP **assoc;
    double own_pda;
    double pda, bv;
  } cases[] = {
      {"no associated groups", nullptr, 30, 30, 100},
      {"two associated groups", both, 30, 60, 150},
      {"an empty list stands for the deal", none, 30, 12, 100},
      {"never below 0", both, -50, 0, 150},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    g.group_v_assoc_start_group_rules_groupp = k.assoc;
    g.group_pda_amt = k.own_pda;
    double pda = -1, bv = -1;
    ASSERT_EQ(trap([&] {
      pda = cm_start_group_rules_pda_amt(c, &g);
      bv = cm_start_group_rules_bv(c, &g, 2);
    }),
              0)
        << msg();
    EXPECT_DOUBLE_EQ(pda, k.pda);
    EXPECT_DOUBLE_EQ(bv, k.bv);
  }
  EXPECT_NE(trap([&] { cm_start_group_rules_bv(c, &g, 99); }), 0) << "beyond the bond-value cells";
}

TEST_F(ClPay, SubAccountArgumentsAreLimitedByTheirDependents) {
  ASSERT_EQ(trap([&] { cm_init_cmosymbl(c); }), 0) << msg();
  ASSERT_GE(c->cmo_n_symvars, 3);
  c->cmo_symvar_list[1]->symvar_val = 40;
  c->cmo_symvar_list[2]->symvar_val = 70;
  struct Case {
    const char *what;
    double v0;
    int dependents;
    char classic;
    double amt;
    int moved;  // arguments the pointer moved on by
    int parent; // index of the first dependent, or -1
    int last;   // index of the last sub-account read
  } cases[] = {
      {"one sub-account", 100, 0, 0, 100, 0, -1, 0},
      {"dependents limit it", 100, 1, 0, 40, 3, 1, 2},
      {"classic dependents do not", 100, 1, 1, 100, 3, 1, 2},
      {"a negative amount is nothing", -5, 1, 0, 0, 3, 1, 2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    c->cmo_symvar_list[0]->symvar_val = k.v0;
    c->cmo_payrule_classic_subaccount = k.classic;
    PAY_RULE_ARG *items[4] = {arg(PR_VAR_FIRST), arg(PR_VAR_FIRST + 1), arg(PR_VAR_FIRST + 2), arg(1)};
    for (int i = 0; i < 3; i++)
      items[i]->pra_next = items[i + 1];
    PAY_RULE_ARG *at = items[0], *last = nullptr;
    double amt = -1;
    int n = -1;
    c->cmo_subacct_pda_active = -1;
    ASSERT_EQ(trap([&] { n = cmo_process_subaccount_praps(c, &at, &last, &amt, k.dependents); }), 0) << msg();
    EXPECT_EQ(n, 0);
    EXPECT_DOUBLE_EQ(amt, k.amt);
    EXPECT_EQ(at, items[k.moved]);
    EXPECT_EQ(last, items[k.last]);
    EXPECT_EQ(c->cmo_subacct_parent_prap, k.parent < 0 ? nullptr : items[k.parent]);
    EXPECT_EQ(c->cmo_subacct_pda_active, 0);
  }
  c->cmo_payrule_classic_subaccount = 0;
  PAY_RULE_ARG *at = arg(1);
  double amt = 0;
  EXPECT_NE(trap([&] { cmo_process_subaccount_praps(c, &at, nullptr, &amt, 1); }), 0);
  EXPECT_THAT(msg(), HasSubstr("FROM: SUBACCOUNT not V0..V9"));
}

TEST_F(ClPay, ArgumentPrincipalSkipsKeysAndStopsAtThen) {
  PAYBLOCK *b1 = block(100), *b2 = block(100), *b3 = block(100);
  b1->pb_princpay = 10;
  b2->pb_princpay = 20;
  b3->pb_princpay = 40;
  ASSERT_EQ(trap([&] { cm_init_cmosymbl(c); }), 0) << msg();
  struct Case {
    const char *what;
    std::vector<int> codes;
    double sum;
  } cases[] = {
      {"blocks up to THEN", {1, 2, PR_ARG_THEN, 3}, 30},
      {"a HOLD key and its sub-account", {PR_ARG_HOLD, PR_VAR_FIRST, 3}, 40},
      {"ratio keys", {PR_ARG_ORIGINAL_RATIO, 1, PR_ARG_PRO_RATA, 3}, 50},
      {"to the end", {1, 2, 3}, 70},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    PAY_RULE_ARG *first = nullptr, *prev = nullptr;
    for (int code : k.codes) {
      PAY_RULE_ARG *a = arg(code);
      (prev ? prev->pra_next : first) = a;
      prev = a;
    }
    double sum = -1;
    ASSERT_EQ(trap([&] { sum = agg_arg_blk_princpmt(c, first); }), 0) << msg();
    EXPECT_DOUBLE_EQ(sum, k.sum);
  }
  EXPECT_NE(trap([&] { agg_arg_blk_princpmt(c, arg(9)); }), 0) << "no block 9";
}

std::string traced;
void capture(OCMO *, int for_inp, char *io_buff) {
  if (for_inp == 0)
    traced += io_buff;
  else
    io_buff[0] = 0;
}

TEST_F(ClPay, TheRatioTraceShowsWhatTheProportionsSetUp) {
  DBG_INFO *dbg = c->cmo_dbginfop;
  dbg->dbg_on = dbg->dbg_no_pause = 1;
  dbg->dbg_min_trper = -1000;
  dbg->dbg_max_trper = 1000;
  dbg->dbg_max_curdate = 99999999;
  c->cmo_dbg_io_fcn = capture;
  cm_grow_ratios(c, 2);
  struct Case {
    const char *what;
    int funcnum, assigned;
    double a0, a1;
    const char *text;  // the line, or none
  } cases[] = {
      {"ORIGINAL_RATIO shows the ratios", PR_PAY_ORIGINAL_RATIO, 2, 60, 40,
       "/ /   CONCUR 2 Argsects:  $60.00 (60.00000%) ;  $40.00 (40.00000%) ;\n"},
      {"other rules the amounts", PR_PAY_CONCURRENT, 2, 60, 40, "/ /   CONCUR 2 Argsects:  $60.00 ;  $40.00 ;\n"},
      {"amounts within 0.1 are not shown", PR_PAY_CONCURRENT, 2, 0.1, -0.1, nullptr},
      {"nothing assigned", PR_PAY_CONCURRENT, 0, 60, 40, nullptr},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    PAY_RULE *r = class_rule(k.funcnum, PR_PW_PRINCIPAL, {{}, {}});
    r->pr_classrule = 0;
    c->cmo_nratios_assigned = k.assigned;
    c->cmo_ratios_subjto[0] = k.a0;
    c->cmo_ratios_subjto[1] = k.a1;
    c->cmo_ratios_frac[0] = 0.6;
    c->cmo_ratios_frac[1] = 0.4;
    traced.clear();
    ASSERT_EQ(trap([&] { prt_dbg_ratios(c, r, "/ / ", "CONCUR"); }), 0) << msg();
    if (k.text) {
      EXPECT_THAT(traced, HasSubstr(k.text));
    } else {
      EXPECT_EQ(traced, "");
    }
  }
  c->cmo_nratios_assigned = 0;
  c->cmo_dbg_io_fcn = nullptr;
  dbg->dbg_on = 0;
}

}  // namespace

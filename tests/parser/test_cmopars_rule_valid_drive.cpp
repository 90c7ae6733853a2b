// The rules of a loaded deal made ready for the waterfall: through the load
// driver, and each validator on the marks and refusals the pay methods rely
// on.
#include <gmock/gmock.h>

#include <string>

#include "rule_fixture.h"
#include "parser/cmorule.h"
#include "payment/cmowtr.h"

using namespace ruletest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

const char *errmsg(CMO *c) { return c->cmo_pars_errmsg1 ? c->cmo_pars_errmsg1 : ""; }

// A whole deal file through the load driver.
struct Loaded {
  LoadDeal d{0, "PT100"};
  int rc = -1;
  explicit Loaded(const std::string &tranches_and_rules) {
    d.write("pt100.cdi", "! PT100.CDI\n! SETTLEMENT DATE: 20231228\n" + tranches_and_rules +
                             "! COLLATERAL\n"
                             "GNMA 1/1/2024 55 54\n"
                             "M P1 MTG 00 7.5 1 400000000 0.625 0 357:3 357 360\n");
    d.c->cmo_curper_anchor_date = 20240125;
    d.c->cmo_deal_clock_info.dci_bond_first_paydate = 20240125;
    rc = cm_deal_drive(d.c);
  }
};

const char *const TRANCHE_A =
    "! TRANCHE \"A\" SEN_FIX\n"
    "BLOCK 400000000 AT 5 DELAY 0 FREQ M DATED 20240101 NEXT 20240125\n";

TEST(RuleValidationLoad, ADealsRulesAreValidatedOnce) {
  Loaded x(std::string(TRANCHE_A) + "! CMO BLOCK PAYMENT RULES\n------------\npay: SEQUENTIAL(\"A\")\n------------\n");
  CMO *c = x.d.c;
  ASSERT_EQ(x.rc, 0) << errmsg(c);
  ALLOC_BLOCK *s = c->cmo_payrules->cpa_ab_list;
  ASSERT_NE(s, nullptr);
  EXPECT_THAT(codes(s->ab_pay->pr_argsects[0]), ElementsAre(1));
  EXPECT_EQ(c->cmo_vblocks[1]->pb_is_referenced, 1);
  EXPECT_EQ(s->ab_blockno_paid, 1);
  EXPECT_EQ(c->cmo_deal_has_feature & 0x20, 0u);
  EXPECT_EQ(s->ab_from, nullptr);  // no class tree, so no source is deduced
}

TEST(RuleValidationLoad, ADealWithoutRules) {
  // Its block is paid by nothing, and nothing checks that.
  Loaded x(TRANCHE_A);
  CMO *c = x.d.c;
  ASSERT_EQ(x.rc, 0) << errmsg(c) << x.d.msg();
  EXPECT_EQ(c->cmo_payrules, nullptr);
  EXPECT_EQ(c->cmo_deal_has_feature & 0x20, 0x20u);
  EXPECT_EQ(c->cmo_vblocks[1]->pb_is_referenced, 0);
}

TEST(RuleValidationLoad, RefusedDeals) {
  struct Case {
    const char *text, *message;
  } cases[] = {
      {"! TRANCHE \"B\" SEN_FIX\nBLOCK 1000 AT 5\n! CMO BLOCK PAYMENT RULES\n------------\npay: SEQUENTIAL(\"A\")\n",
       "Block declared, but its principal never paid by rules. \"B\""},
      {"! CMO BLOCK PAYMENT RULES\n------------\npay: SEQUENTIAL(\"A\", \"C\")\n",
       "Bad tranche name in pay rule argument C "},
      {"! CMO BLOCK PAYMENT RULES\n------------\nwhen: IS_TRUE (1)\npay: SEQUENTIAL(\"A\")\n",
       "not yet supported: WHEN rules"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    Loaded x(std::string(TRANCHE_A) + k.text);
    EXPECT_EQ(x.rc, 1);
    EXPECT_THAT(errmsg(x.d.c), HasSubstr(k.message));
  }
}

/* ---- the driver and the validators on a set-up deal ---- */

int validate(RuleDeal &d, const std::string &text) {
  if (int rc = d.rules("------------\n" + text))
    return rc;
  return d.trap([&] { cm_validate_rules(d.c); });
}

TEST(RuleValidation, RatioPercentagesAndSemicolons) {
  {
    RuleDeal d;
    ASSERT_EQ(validate(d, "pay: RATIO(60, \"A\"; 40, \"B\")\n"), 0) << d.msg();
    PAY_RULE *p = d.segment(0)->ab_pay;
    PAY_RULE_ARG *a = p->pr_argsects[0];
    EXPECT_EQ(a->pra_intval, PR_VAL_NUMBER);
    EXPECT_EQ(a->pra_dblval, 60.0);
    EXPECT_EQ(p->pr_argsects[1]->pra_intval, PR_VAL_NUMBER);
    EXPECT_EQ(p->pr_argsects[1]->pra_dblval, 40.0);
    EXPECT_EQ(d.segment(0)->ab_blockno_paid, 4);  // the last block named
  }
  struct Case {
    const char *rule, *message;
  } cases[] = {
      {"pay: RATIO(60, \"A\", \"B\")\n", "Rule requires at least one semicolon."},
      {"pay: INTEREST COUPON(\"A\"; \"B\")\npay: SEQUENTIAL(\"A\", \"B\")\n", "pay:COUPON doesn't allow semicolons."},
      {"pay: SEQUENTIAL(\"A\"; \"B\")\n", "Rule doesn't allow semicolons."},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.rule);
    RuleDeal d;
    d.level(-1);  // level 0 checks are made at every level but a negative one
    EXPECT_EQ(validate(d, k.rule), 0) << d.msg();
    RuleDeal e;
    EXPECT_NE(validate(e, k.rule), 0);
    EXPECT_THAT(e.msg(), HasSubstr(k.message));
  }
}

TEST(RuleValidation, FromCombinations) {
  RuleDeal d;
  d.level(1);
  EXPECT_NE(validate(d, "from: BOND_VALUE(NOLIMIT)\nfrom: BOND_VALUE(NOLIMIT)\npay: SEQUENTIAL(\"A\", \"B\")\n"), 0);
  EXPECT_THAT(d.msg(), HasSubstr("Combination of FROM rules is not supported."));
  RuleDeal e;  // level 0: not checked
  EXPECT_EQ(validate(e, "from: BOND_VALUE(NOLIMIT)\nfrom: BOND_VALUE(NOLIMIT)\npay: SEQUENTIAL(\"A\", \"B\")\n"), 0) << e.msg();
  RuleDeal f;  // a leading BOND_VALUE leaves the code of what follows
  f.level(1);
  EXPECT_EQ(validate(f, "from: BOND_VALUE(NOLIMIT)\nfrom: SPREAD(1)\npay: SEQUENTIAL(\"A\", \"B\")\n"), 0) << f.msg();
  EXPECT_EQ(f.segment(0)->ab_pays_from_spread, 1);
}

TEST(RuleValidation, WritedownsAreNotMixedWithOtherPayments) {
  RuleDeal d;
  d.c->cmo_deal_with_losses = 1;
  EXPECT_NE(validate(d, "from: NOWHERE(NOLIMIT)\npay: WRITEDOWN SEQUENTIAL(\"B\")\npay: SEQUENTIAL(\"A\")\n"), 0);
  EXPECT_THAT(d.msg(), HasSubstr("pay:WRITEDOWN/WRITEUP/LOSS_INTEREST can't be mixed with other pay rules in same "
                                 "section."));
  RuleDeal e;  // without a source, whatever the level
  e.c->cmo_deal_with_losses = 1;
  e.level(-1);
  EXPECT_NE(validate(e, "pay: WRITEDOWN SEQUENTIAL(\"B\")\n------------\npay: SEQUENTIAL(\"A\")\n"), 0);
  EXPECT_THAT(e.msg(), HasSubstr("pay:WRITEDOWN/WRITEUP/LOSS_INTEREST requires from:SUBACCOUNT or from:NOWHERE at line"));
}

TEST(RuleValidation, SwapDealSegmentsDrawFromNowhere) {
  RuleDeal d;
  d.c->cmo_is_swap_deal = 1;
  ASSERT_EQ(validate(d, "pay: SEQUENTIAL(\"A\")\n"), 0) << d.msg();  // B unpaid: a swap deal is not checked
  PAY_RULE *f = d.segment(0)->ab_from;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->pr_funcnum, PR_FROM_NOWHERE);
  EXPECT_EQ(f->pr_nargsects, 1);
  EXPECT_THAT(codes(f->pr_argsects[0]), ElementsAre(PR_VAL_EMPTY));
  EXPECT_EQ(f->pr_line_num, 0);
}

TEST(RuleValidation, UnpaidBlocksByOriginalBalance) {
  for (double bal : {0.0004, 0.0005}) {
    RuleDeal d;
    for (int i = 2; i <= 4; i++)
      d.c->cmo_vblocks[i]->pb_orig_bal = i == 3 ? bal : 0.0;
    d.level(-1);  // checked whatever the level
    const int rc = validate(d, "pay: SEQUENTIAL(\"A\")\n");
    EXPECT_EQ(rc != 0, bal >= 0.0005) << bal;
    if (rc) {
      EXPECT_THAT(d.msg(), HasSubstr("Block declared, but its principal never paid by rules. \"B#2\""));
    }
  }
}

TEST(RuleValidation, InterestRulesAskTheTopDealForOptimalInterest) {
  RuleDeal d;
  LoadDeal child;
  child.c->cmo_where_is_matriarch = d.c;
  PAYBLOCK *b = d.c->cmo_vblocks[1];
  b->pb_paid_as_int = 3;  // higher values are kept
  ASSERT_EQ(validate(d, "pay: INTEREST SEQUENTIAL(\"A\")\npay: SEQUENTIAL(\"A\", \"B\")\n"), 0) << d.msg();
  EXPECT_EQ(b->pb_paid_as_int, 3);
  EXPECT_EQ(b->pb_how_int_paid_in_payrules & 0x08, 0x08);
  EXPECT_EQ(d.c->cmo_deal_need_optimal_int, 1);
  // A child deal's rules set the flag on its top deal, not on itself.
  d.c->cmo_deal_need_optimal_int = 0;
  PAY_RULE_ARG arg{};
  arg.pra_intval = 1;
  PAY_RULE_ARG *sects[1] = {&arg};
  PAY_RULE rule{};
  rule.pr_funcnum = PR_PAY_SEQUENTIAL;
  rule.pr_pay_what = PR_PW_INTEREST;
  rule.pr_nargsects = 1;
  rule.pr_argsects = sects;
  ALLOC_BLOCK seg{};
  seg.ab_pay = &rule;
  child.c->cmo_nblocks = 1;
  child.c->cmo_vblocks = d.c->cmo_vblocks;
  child.c->cmo_n_vblocks = 2;
  EXPECT_EQ(child.trap([&] { validate_pay_rules(child.c, &seg); }), 0) << child.msg();
  child.c->cmo_vblocks = nullptr;
  child.c->cmo_nblocks = 0;
  EXPECT_EQ(d.c->cmo_deal_need_optimal_int, 1);
  EXPECT_EQ(child.c->cmo_deal_need_optimal_int, 0);
}

// A rule of the deal's allocator, one argument segment of the given codes.
PAY_RULE *make_rule(CMO *c, int funcnum, std::initializer_list<int> args) {
  auto *p = orvelsys_alloc_n<PAY_RULE>(1, &c->cmo_orvelsys);
  p->pr_funcnum = (unsigned char)funcnum;
  p->pr_nargsects = 1;
  p->pr_argsects = orvelsys_alloc_n<PAY_RULE_ARG *>(1, &c->cmo_orvelsys);
  PAY_RULE_ARG **loc = &p->pr_argsects[0];
  for (int v : args) {
    *loc = orvelsys_alloc_n<PAY_RULE_ARG>(1, &c->cmo_orvelsys);
    (*loc)->pra_intval = v;
    loc = &(*loc)->pra_next;
  }
  return p;
}

TEST(RuleValidation, ARepeatedFromClassRuleGoesAlone) {
  RuleDeal d;
  CMO *c = d.c;
  ALLOC_BLOCK seg{};
  PAY_RULE *first = make_rule(c, PR_FROM_CLASS, {1});
  PAY_RULE *repeat = make_rule(c, PR_FROM_CLASS, {1});
  PAY_RULE *after = make_rule(c, PR_FROM_SPREAD, {1});
  first->pr_next = repeat;
  repeat->pr_next = after;
  seg.ab_from = first;
  // Level 0: the repeat is dropped silently; the rule after it stays.
  EXPECT_EQ(d.trap([&] { validate_from_rules(c, &seg); }), 0) << d.msg();
  ASSERT_EQ(seg.ab_from, first);
  EXPECT_EQ(first->pr_next, after);
  EXPECT_EQ(after->pr_funcnum, PR_FROM_SPREAD);
  EXPECT_EQ(seg.ab_pays_from_spread, 1);
  // A repeat still counts: CLASS, CLASS is no accepted combination.
  PAY_RULE *again = make_rule(c, PR_FROM_CLASS, {1});
  again->pr_next = nullptr;
  after->pr_next = nullptr;
  first->pr_next = again;
  seg.ab_from = first;
  d.level(1);
  EXPECT_NE(d.trap([&] { validate_from_rules(c, &seg); }), 0);
  EXPECT_THAT(d.msg(), HasSubstr("Combination of FROM rules is not supported."));
  EXPECT_EQ(first->pr_next, nullptr);
  cmo_alloc_free(c, seg.ab_from);
  cmo_alloc_free(c, after);
}

TEST(RuleValidation, BlocksARuleMustHaveEndTheLoadAtEveryLevel) {
  RuleDeal d;
  CMO *c = d.c;
  d.level(-1);
  ALLOC_BLOCK seg{};
  PAY_RULE *ym = make_rule(c, PR_PAY_SEQUENTIAL, {9});
  ym->pr_pay_what = PR_PW_PREPAYPENALTY;
  seg.ab_pay = ym;
  EXPECT_NE(d.trap([&] { validate_pay_rules(c, &seg); }), 0);
  EXPECT_THAT(d.msg(), HasSubstr("Bad block# 9 "));
  cmo_alloc_free(c, ym);
  // A loan a BUY_COLLAT rule buys must be there.
  PAY_RULE_ARG loan{};
  strcpy(loan.pra_trname, "L9");
  POOL_INFO *pip = nullptr;
  EXPECT_NE(d.trap([&] { find_buy_collat_loan(c, &loan, &pip); }), 0);
  EXPECT_THAT(d.msg(), HasSubstr("Unable to find in COLLAT or REINV_COLLAT loan_ID L9 for  pay: BUY_COLLAT (\"L9\")"));
}

/* ---- BUY_COLLAT loans ---- */

struct Loans {
  POOL_INFO collat[2]{}, reinv[2]{};
  POOL_INFO *vreinv[2] = {&reinv[0], &reinv[1]};
  LOANATTR tba{};
  void attach(CMO *c) {
    strcpy(collat[0].pi_pnum, "C1");
    strcpy(collat[1].pi_pnum, "R1");
    collat[0].pi_next = &collat[1];
    strcpy(reinv[0].pi_pnum, "R1");
    strcpy(reinv[1].pi_pnum, "T1");
    tba.loanattr_tba = 1;
    reinv[1].pi_loanattrp = &tba;
    reinv[1].pi_groupno = 1;
    c->cmo_mpip = &collat[0];
    c->cmo_last_pip = &collat[1];
    c->cmo_npools = 2;
    c->cmo_vpips_reinv_collat = vreinv;
    c->cmo_npips_reinv_collat = 2;
  }
  void detach(CMO *c) {
    c->cmo_mpip = c->cmo_last_pip = nullptr;
    c->cmo_npools = 0;
    c->cmo_vpips_reinv_collat = nullptr;
    c->cmo_npips_reinv_collat = 0;
  }
};

TEST(RuleValidation, BuyCollatLoans) {
  struct Case {
    const char *id;
    int mark, level;
    const char *loan;  // nullptr: refused
    int from_reinv;
    const char *message;
  } cases[] = {
      {"T1", 1, 0, "T1", 1, nullptr},
      {"R1", 0, 0, "R1", 0, nullptr},  // an unmarked rule prefers COLLAT
      {"C1", 0, 0, "C1", 0, nullptr},
      {"R1", 1, 0, nullptr, 0, "requires loan \"R1\" in REINV_COLLAT to be marked as TBA"},
      {"T1", 0, 0, nullptr, 0, "Need BUY_COLLAT(\"T1\" TBA or SYNTHETIC_TBA ) when referring to TBA loan \"T1\" in  "
                               "REINV_COLLAT"},
      {"T1", 2, 9, "T1", 1, nullptr},  // the synthetic check is of level 10
      {"T1", 2, 10, nullptr, 0, "Need BUY_COLLAT(\"T1\" TBA ) when referring to non-synthetic TBA loan"},
      {"X", 0, 0, nullptr, 0, "Unable to find in COLLAT or REINV_COLLAT loan_ID X"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.id) + " " + std::to_string(k.mark) + " " + std::to_string(k.level));
    RuleDeal d;
    Loans loans;
    loans.attach(d.c);
    d.level(k.level);
    PAY_RULE_ARG a{};
    strcpy(a.pra_trname, k.id);
    a.pra_intval = k.mark;
    POOL_INFO *pip = nullptr;
    int flag = -1;
    const int rc = d.trap([&] { flag = find_buy_collat_loan(d.c, &a, &pip); });
    if (k.loan) {
      EXPECT_EQ(rc, 0) << d.msg();
      ASSERT_NE(pip, nullptr);
      EXPECT_STREQ(pip->pi_pnum, k.loan);
      EXPECT_EQ(flag, k.from_reinv);
    } else {
      EXPECT_NE(rc, 0);
      EXPECT_THAT(d.msg(), HasSubstr(k.message));
    }
    loans.detach(d.c);
  }
}

TEST(RuleValidation, TheLoanIndexFollowsItsList) {
  RuleDeal d;
  Loans loans;
  loans.attach(d.c);
  EXPECT_EQ(cm_find_loan_by_id(d.c, 0, "R1"), &loans.collat[1]);
  EXPECT_EQ(cm_find_loan_by_id(d.c, 1, "R1"), &loans.reinv[0]);
  // A loan bought later is found; the first loan of an identifier wins.
  POOL_INFO bought{}, twin{};
  strcpy(bought.pi_pnum, "T1");
  strcpy(twin.pi_pnum, "C1");
  loans.collat[1].pi_next = &bought;
  bought.pi_next = &twin;
  d.c->cmo_last_pip = &twin;
  d.c->cmo_npools = 4;
  EXPECT_EQ(cm_find_loan_by_id(d.c, 0, "T1"), &bought);
  EXPECT_EQ(cm_find_loan_by_id(d.c, 0, "C1"), &loans.collat[0]);
  EXPECT_EQ(cm_find_loan_by_id(d.c, 0, "Z"), nullptr);
  // A list whose count is not kept is searched.
  d.c->cmo_npools = 9;
  EXPECT_EQ(cm_find_loan_by_id(d.c, 0, "T1"), &bought);
  loans.detach(d.c);
}

/* ---- classes that pay ---- */

TEST(RuleValidation, TheClassASegmentPaysFrom) {
  RuleDeal d;
  CMO *c = d.c;
  CLASS root{}, senior{}, sub{};
  root.class_classno = 1;
  senior.class_classno = 2;
  senior.class_up = &root;
  sub.class_classno = 3;
  sub.class_up = &senior;
  CLASS *v[4] = {nullptr, &root, &senior, &sub};
  c->cmo_vclasses = v;
  c->cmo_nclasses = 3;
  c->cmo_root_classp = &root;
  c->cmo_vblocks[2]->pb_classp = &sub;
  ALLOC_BLOCK seg{};
  PAY_RULE *blocks = make_rule(c, PR_PAY_SEQUENTIAL, {PR_ARG_HOLD, 1, 2});
  seg.ab_pay = blocks;
  EXPECT_EQ(cm_deduce_class_from_pay_rule(c, &seg), &sub);  // the first block with a class
  blocks->pr_funcnum = PR_PAY_DECREMENT;
  EXPECT_EQ(cm_deduce_class_from_pay_rule(c, &seg), nullptr);
  blocks->pr_funcnum = PR_PAY_RECOLLAT;
  blocks->pr_rule_keyword = PR_KEY_NEGATIVE;
  EXPECT_EQ(cm_deduce_class_from_pay_rule(c, &seg), nullptr);
  blocks->pr_funcnum = PR_PAY_SEQUENTIAL;
  seg.ab_pay_writedown = 1;
  EXPECT_EQ(cm_deduce_class_from_pay_rule(c, &seg), &root);
  seg.ab_pay_writedown = 0;
  PAY_RULE *cls = make_rule(c, PR_PAY_SEQUENTIAL, {3});
  cls->pr_classrule = 1;
  seg.ab_pay = cls;
  EXPECT_EQ(cm_deduce_class_from_pay_rule(c, &seg), &senior);  // a CLASS rule pays from the parent
  // No block with a class: the deal must name its source.
  c->cmo_vblocks[2]->pb_classp = nullptr;
  seg.ab_pay = blocks;
  blocks->pr_rule_keyword = 0;
  blocks->pr_argsects[0]->pra_recnum = 7;
  EXPECT_NE(d.trap([&] { cm_deduce_class_from_pay_rule(c, &seg); }), 0);
  EXPECT_THAT(d.msg(), HasSubstr("Can't deduce source CLASS for pay rule.\n      Rule must be preceded by explicit "
                                 "source: for example, from: CLASS(\"SENIOR\"), PT100.CDI line# 7"));
  // The default source of a segment in a deal with a class tree.
  c->cmo_vblocks[2]->pb_classp = &sub;
  seg.ab_pay = blocks;
  blocks->pr_line_num = 12;
  EXPECT_EQ(d.trap([&] { cm_build_default_from_rule(c, &seg); }), 0) << d.msg();
  ASSERT_NE(seg.ab_from, nullptr);
  EXPECT_EQ(seg.ab_from->pr_funcnum, PR_FROM_CLASS);
  EXPECT_EQ(seg.ab_from->pr_line_num, 12);
  EXPECT_THAT(codes(seg.ab_from->pr_argsects[0]), ElementsAre(3));
  cmo_alloc_free(c, seg.ab_from);
  cmo_alloc_free(c, blocks);
  cmo_alloc_free(c, cls);
  c->cmo_vblocks[2]->pb_classp = nullptr;
  c->cmo_vclasses = nullptr;
  c->cmo_nclasses = 0;
  c->cmo_root_classp = nullptr;
}

/* ---- recoveries of previous losses ---- */

TEST(RuleValidation, DefaultRecoveryMethod) {
  {
    RuleDeal d;  // both forbearance settings: RPL treated as prepayment
    d.c->cmo_settings_treat_forb_recov_as_rpl = 1;
    d.c->cmo_init_settings_treat_forbearance_as = 1;
    ASSERT_EQ(validate(d, "pay: SEQUENTIAL(\"A\", \"B\")\n"), 0) << d.msg();
    EXPECT_EQ(d.c->cmo_treat_forb_recov_as_rpl, 1);
    ASSERT_NE(d.c->cmo_bondam_rules, nullptr);
    const RPL_METHOD &m = d.c->cmo_bondam_rules->cmobr_rpl_method;
    EXPECT_EQ(m.rpl_treat_as_what, 2);
    EXPECT_EQ(m.rpl_turbo_non_po, 1);
    EXPECT_EQ(m.rpl_write_up_lossblocks, 3);
    EXPECT_EQ(d.c->cmo_deal_may_resurrect_by_rpl, 1);
    // A deal with its own method keeps it, and the query answers 0.
    EXPECT_EQ(cm_maybe_setup_default_rpl_method(d.c, 1), 0);
  }
  {
    RuleDeal d;  // forbearance included in the balance: no default
    d.c->cmo_settings_treat_forb_recov_as_rpl = 1;
    d.c->cmo_init_settings_treat_forbearance_as = 2;
    ASSERT_EQ(validate(d, "pay: SEQUENTIAL(\"A\", \"B\")\n"), 0) << d.msg();
    EXPECT_EQ(d.c->cmo_bondam_rules, nullptr);
    EXPECT_EQ(cm_maybe_setup_default_rpl_method(d.c, 1), 1);  // could be switched on
    EXPECT_EQ(d.c->cmo_bondam_rules, nullptr);
    d.c->cmo_deal_has_feature |= 0x200;  // the rules handle REC_PREVLOSS
    EXPECT_EQ(cm_maybe_setup_default_rpl_method(d.c, 1), 0);
  }
  {
    RuleDeal d;
    d.c->cmo_allow_set_grp_addlcf[0] = 1;
    d.level(12);
    EXPECT_NE(validate(d, "pay: SEQUENTIAL(\"A\", \"B\")\n"), 0);
    EXPECT_THAT(d.msg(), HasSubstr("with ALLOW_GRP_ADDLCF_FORECASTING RPL requires DEFINE RPL_METHOD"));
  }
}

TEST(RuleValidation, DealTerminateDateUsedButNotSet) {
  RuleDeal d;
  CMO *c = d.c;
  const int sym = orvelsys_hash_lookup("DEAL_TERMINATE_DATE", 19, c->cmo_symname_hash_table);
  ASSERT_GE(sym, 0);
  ASSERT_LT(sym, c->cmo_total_sym_size);
  c->cmo_symnames_used[sym] = 1;
  d.level(12);
  EXPECT_NE(validate(d, "pay: SEQUENTIAL(\"A\", \"B\")\n"), 0);
  EXPECT_THAT(d.msg(), HasSubstr("For deal PT100, DEAL_TERMINATE_DATE used but not set"));
  // A symbol number at the end of the table names no symbol.
  RuleDeal e;
  const int total = e.c->cmo_total_sym_size;
  e.c->cmo_total_sym_size = sym;
  e.c->cmo_symnames_used[sym] = 1;
  e.level(12);
  EXPECT_EQ(validate(e, "pay: SEQUENTIAL(\"A\", \"B\")\n"), 0) << e.msg();
  e.c->cmo_total_sym_size = total;
}

}  // namespace

namespace {

/* ---- PAY rules by validator, on hand-made segments ---- */

// A segment of hand-made rules, freed with the fixture's deal.
struct Seg {
  CMO *c;
  ALLOC_BLOCK ab{};
  explicit Seg(CMO *cmop) : c(cmop) {}
  ~Seg() {
    for (PAY_RULE **l : {&ab.ab_pay, &ab.ab_from, &ab.ab_subject})
      cmo_alloc_free(c, *l);
  }
  Seg(const Seg &) = delete;
  Seg &operator=(const Seg &) = delete;
  PAY_RULE *add(PAY_RULE **list, int funcnum, std::initializer_list<int> args, int pay_what = PR_PW_PRINCIPAL) {
    PAY_RULE *p = make_rule(c, funcnum, args);
    p->pr_pay_what = (short)pay_what;
    while (*list)
      list = &(*list)->pr_next;
    *list = p;
    return p;
  }
  PAY_RULE *pay(int funcnum, std::initializer_list<int> args, int pay_what = PR_PW_PRINCIPAL) {
    return add(&ab.ab_pay, funcnum, args, pay_what);
  }
  // Another argument segment of the given codes.
  static void sect(CMO *c, PAY_RULE *p, std::initializer_list<int> args) {
    const int64_t n = p->pr_nargsects;
    p->pr_argsects = (PAY_RULE_ARG **)orvelsys_realloc(p->pr_argsects, (n ? n : 1) * (int64_t)sizeof(void *),
                                                       (n + 1) * (int64_t)sizeof(void *), &c->cmo_orvelsys, nullptr);
    PAY_RULE_ARG **loc = &p->pr_argsects[p->pr_nargsects++];
    *loc = nullptr;
    for (int v : args) {
      *loc = orvelsys_alloc_n<PAY_RULE_ARG>(1, &c->cmo_orvelsys);
      (*loc)->pra_intval = v;
      loc = &(*loc)->pra_next;
    }
  }
};

TEST(PayRules, WritedownMarksStopAtHold) {
  RuleDeal d;
  CMO *c = d.c;
  for (int i = 1; i <= 4; i++)
    c->cmo_vblocks[i]->pb_no_writedown = 1;
  Seg s(c);
  s.ab.ab_pay_writedown = 1;
  s.pay(PR_PAY_SEQUENTIAL, {2, 3, PR_ARG_HOLD, PR_VAL_NUMBER, 4}, PR_PW_WRITEDOWN);
  ASSERT_EQ(d.trap([&] { validate_pay_rules(c, &s.ab); }), 0) << d.msg();
  for (int i : {2, 3}) {
    EXPECT_EQ(c->cmo_vblocks[i]->pb_no_writedown, 0) << i;
    EXPECT_EQ(c->cmo_vblocks[i]->pb_writedown_by_payrule, 1) << i;
  }
  EXPECT_EQ(c->cmo_vblocks[4]->pb_no_writedown, 1);
  // A tranche written NO_WRITEDOWN keeps its blocks' marks.
  c->cmo_vblocks[2]->pb_no_writedown = 1;
  c->cmo_vblocks[2]->pb_trp->t_no_writedown = 2;
  ASSERT_EQ(d.trap([&] { validate_pay_rules(c, &s.ab); }), 0) << d.msg();
  EXPECT_EQ(c->cmo_vblocks[2]->pb_no_writedown, 1);
  // WRITEUP INCLUDING_PAIDDOWN: the blocks may be written up again.
  Seg u(c);
  u.ab.ab_pay_writedown = 1;
  u.pay(PR_PAY_SEQUENTIAL, {1}, PR_PW_WRITEUP)->pr_rule_keyword = PR_KEY_INCLUDING_PAIDDOWN;
  ASSERT_EQ(d.trap([&] { validate_pay_rules(c, &u.ab); }), 0) << d.msg();
  EXPECT_EQ(c->cmo_vblocks[1]->pb_may_resurrect_by_rpl, 1);
  EXPECT_EQ(c->cmo_deal_may_resurrect_by_rpl, 2);
}

TEST(PayRules, WritedownProRataTargetsAreSeparatedBySemicolons) {
  struct Case {
    std::initializer_list<int> args;
    int level;
    bool refused;
  } cases[] = {
      {{2, 3}, 1, true},
      {{2, 3}, 0, false},  // a check of level 1
      {{2, PR_ARG_HOLD, PR_VAL_NUMBER}, 1, false},
      {{PR_ARG_PRO_RATA, 2}, 1, false},
  };
  for (const Case &k : cases) {
    RuleDeal d;
    d.level(k.level);
    Seg s(d.c);
    s.pay(PR_PAY_PRO_RATA, k.args, PR_PW_WRITEDOWN);
    s.ab.ab_pay->pr_argsects[0]->pra_recnum = 5;
    const int rc = d.trap([&] { validate_pay_writedown_rules(d.c, &s.ab); });
    EXPECT_EQ(rc != 0, k.refused);
    if (rc) {
      EXPECT_THAT(d.msg(), HasSubstr("\"pay WRITEDOWN PRO_RATA \" should use ; instead of ,"));
    }
  }
}

TEST(PayRules, ExchangeSegments) {
  struct Case {
    const char *name;
    bool refused;
    const char *message;
  } cases[] = {{"mixed", true, "EXCHANGE tranches and other tranches can't be mixed in one payrule. A B "},
               {"unconstrained accrual", true, "must be constrained by \"subject to:\" rule or \"MAX\" keyword"},
               {"accrual after MAX", false, nullptr},
               {"with a source", true, "payrule for EXCHANGE tranches may not have \"from:\" rule"},
               {"through an expense rule only", false, nullptr}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    RuleDeal d;
    CMO *c = d.c;
    c->cmo_vblocks[2]->pb_trp->t_pseudo_type = 9;  // B
    Seg s(c);
    const std::string name = k.name;
    if (name == "mixed") {
      s.pay(PR_PAY_SEQUENTIAL, {1});
      s.pay(PR_PAY_SEQUENTIAL, {2});
    } else if (name == "unconstrained accrual") {
      s.pay(PR_PAY_ACCRUE, {2});
    } else if (name == "accrual after MAX") {
      s.pay(PR_PAY_SEQUENTIAL, {PR_ARG_MAX, 3});
      s.pay(PR_PAY_ACCRUE, {2});
    } else if (name == "with a source") {
      s.add(&s.ab.ab_from, PR_FROM_SPREAD, {1});
      s.pay(PR_PAY_SEQUENTIAL, {2});
    } else {
      s.pay(PR_PAY_EXPENSE, {2});
    }
    const int rc = d.trap([&] { validate_pay_exchange_rules(c, &s.ab); });
    EXPECT_EQ(rc != 0, k.refused) << d.msg();
    if (k.refused) {
      EXPECT_THAT(d.msg(), HasSubstr(k.message));
    } else {
      EXPECT_EQ(s.ab.ab_pay_exchange_tr, name == "accrual after MAX");
    }
  }
}

TEST(PayRules, ClassRules) {
  RuleDeal d;
  CMO *c = d.c;
  CLASS a{}, grp{};
  strcpy(a.class_name, "A");
  a.class_classno = 1;
  a.class_nblocks = 2;
  strcpy(grp.class_name, "G");
  grp.class_classno = 2;
  CLASS *sub[1] = {&a};
  grp.class_vsubclasses = sub;
  grp.class_nsubclasses = 1;
  CLASS *v[3] = {nullptr, &a, &grp};
  c->cmo_vclasses = v;
  c->cmo_nclasses = 2;
  d.level(1);
  {
    // AS_INTEREST to a block of A after CLASS INTEREST to A in the segment.
    Seg s(c);
    s.pay(PR_PAY_SEQUENTIAL, {1}, PR_PW_INTEREST)->pr_classrule = 1;
    s.pay(PR_PAY_AS_INTEREST, {1}, PR_PW_INTEREST);
    EXPECT_NE(d.trap([&] { validate_pay_rules(c, &s.ab); }), 0);
    EXPECT_THAT(d.msg(), HasSubstr("Can't pay AS_INTEREST to block \"A\" after pay CLASS INTEREST to its parent class A "
                                   "in the same segment"));
    EXPECT_EQ(a.class_has_explicit_payrule, 1);
  }
  {
    Seg s(c);  // the other order
    s.pay(PR_PAY_AS_INTEREST, {1}, PR_PW_INTEREST);
    s.pay(PR_PAY_SEQUENTIAL, {1}, PR_PW_INTEREST)->pr_classrule = 1;
    EXPECT_EQ(d.trap([&] { validate_pay_rules(c, &s.ab); }), 0) << d.msg();
  }
  struct Case {
    int classno;
    const char *cmover;
    const char *message;
  } wdbalint[] = {
      {2, nullptr, "WDLBALINT and WDBALINT_SHORT must pay to ground classes.  G is not a ground class"},
      {1, nullptr, "WDLBALINT and WDBALINT_SHORT must pay to classes with 1 block.  class A has 2 blocks"},
      {1, "3.4J", "WDLBALINT and WDBALINT_SHORT must pay to classes with 1 block."},
      {1, "3.5A", nullptr},
      {7, nullptr, "Invalid class number 7 - WDLBALINT and WDBALINT_SHORT must pay to ground classes"},
  };
  for (const Case &k : wdbalint) {
    SCOPED_TRACE(k.classno);
    c->cmo_compatible_cmover = k.cmover ? strdup(k.cmover) : nullptr;
    Seg s(c);
    s.pay(PR_PAY_SEQUENTIAL, {k.classno}, PR_PW_WDBALINT)->pr_classrule = 1;
    const int rc = d.trap([&] { validate_pay_rules(c, &s.ab); });
    free(c->cmo_compatible_cmover);
    c->cmo_compatible_cmover = nullptr;
    EXPECT_EQ(rc != 0, k.message != nullptr);
    if (k.message) {
      EXPECT_THAT(d.msg(), HasSubstr(k.message));
    }
  }
  c->cmo_vclasses = nullptr;
  c->cmo_nclasses = 0;
}

TEST(PayRules, CashAccountGroupsAndMakeWhole) {
  struct Case {
    int group;
    bool rootlist;
    const char *message;
  } cases[] = {
      {0, false, nullptr},
      {2, false, "For deals without class tree, only \"pay: CASH_ACCOUNT(0)\" allowed"},
      {2, true, nullptr},
      {3, true, "groupno used in \"pay: CASH_ACCOUNT(groupno)\" does not match ROOTLIST"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.group);
    RuleDeal d;
    CMO *c = d.c;
    CLASS root{};
    root.class_distrib_type = 4;
    root.class_nsubclasses = 2;
    if (k.rootlist)
      c->cmo_root_classp = &root;
    Seg s(c);
    s.pay(PR_PAY_CASH_ACCOUNT, {k.group});
    const int rc = d.trap([&] { validate_pay_rules(c, &s.ab); });
    c->cmo_root_classp = nullptr;
    EXPECT_EQ(rc != 0, k.message != nullptr) << d.msg();
    if (k.message) {
      EXPECT_THAT(d.msg(), HasSubstr(k.message));
    }
  }
  RuleDeal d;
  CMO *c = d.c;
  {
    Seg s(c);
    s.pay(PR_PAY_SEQUENTIAL, {1}, PR_PW_MAKE_WHOLE);
    EXPECT_NE(d.trap([&] { validate_pay_rules(c, &s.ab); }), 0);
    EXPECT_THAT(d.msg(), HasSubstr("\"pay: MAKE_WHOLE ...\" not allowed on block without MAKE_WHOLE_AMT definition"));
  }
  MAKE_WHOLE_AMT mwa{};
  mwa.mwa_blockno = 1;
  c->cmo_mwa_list = &mwa;
  Seg s(c);
  s.pay(PR_PAY_SEQUENTIAL, {1}, PR_PW_MAKE_WHOLE);
  EXPECT_EQ(d.trap([&] { validate_pay_rules(c, &s.ab); }), 0) << d.msg();
  c->cmo_mwa_list = nullptr;
  EXPECT_EQ(c->cmo_vblocks[1]->pb_paid_as_int, 1);
  EXPECT_EQ(c->cmo_vblocks[1]->pb_how_int_paid_in_payrules, 0x20);
}

/* ---- schedules and concurrent rule sets ---- */

SCHED_ANCHOR *add_sched(CMO *c, const char *name, double first_val, long first_date, long end_date) {
  auto *sa = orvelsys_alloc_n<SCHED_ANCHOR>(1, &c->cmo_orvelsys);
  sa->sa_schedno = ++c->cmo_nschedules;
  strcpy(sa->sa_name, name);
  sa->sa_sched_n_vals = 1;
  sa->sa_sched_vals = orvelsys_alloc_n<double>(1, &c->cmo_orvelsys);
  sa->sa_sched_vals[0] = first_val;
  sa->sa_sched_dates = orvelsys_alloc_n<long>(1, &c->cmo_orvelsys);
  sa->sa_sched_dates[0] = first_date;
  sa->sa_sched_enddate = end_date;
  SCHED_ANCHOR **loc = &c->cmo_schedules;
  while (*loc)
    loc = &(*loc)->sa_next;
  *loc = sa;
  return sa;
}

TEST(RuleValidation, SchedulesNoRuleUses) {
  RuleDeal d;
  SCHED_ANCHOR *s1 = add_sched(d.c, "S1", 100.005, 20240101, 20250101);
  SCHED_ANCHOR *s2 = add_sched(d.c, "", 100.02, 20240101, 20250101);
  SCHED_ANCHOR *s3 = add_sched(d.c, "S3", 100.0, 20240101, 20250101);
  s3->sa_schedtype = 9150;
  s1->sa_is_referenced = s3->sa_is_referenced = 1;
  ASSERT_EQ(validate(d, "pay: SEQUENTIAL(\"A\", \"B\")\n"), 0) << d.msg();
  EXPECT_EQ(s1->sa_schedtype, 9151);
  EXPECT_EQ(s2->sa_schedtype, 0);
  EXPECT_EQ(s3->sa_schedtype, 9150);
  RuleDeal e;
  add_sched(e.c, "S1", 1.0, 20240101, 20250101);
  e.level(12);
  EXPECT_NE(validate(e, "pay: SEQUENTIAL(\"A\", \"B\")\n"), 0);
  EXPECT_THAT(e.msg(), HasSubstr("Schedule SCH\"S1\" never referenced by any pay rule. If by formula, use DECLARE "
                                 "after !Schedule line "));
}

TEST(RuleValidation, ConcurrentSetsPutTheLargestShareFirst) {
  struct Case {
    double p0, p1, p2;
    bool swapped;
  } cases[] = {{30, 50, 50, true}, {60, 40, 0, false}};
  for (const Case &k : cases) {
    RuleDeal d;
    CMO *c = d.c;
    add_sched(c, "S1", 1, 20240101, 20250101);
    add_sched(c, "S2", 1, 20230101, 20260101);
    add_sched(c, "S3", 1, 20240201, 20250101);
    Seg s(c);
    PAY_RULE *prop = s.add(&s.ab.ab_subject, PR_SUBJ_PROPORTION, {PR_VAL_NUMBER});
    PAY_RULE *sched = s.add(&s.ab.ab_subject, PR_SUBJ_BALANCE_SCHED, {1});
    PAY_RULE *pay = s.pay(PR_PAY_CONCURRENT, {1});
    pay->pr_rule_keyword = PR_KEY_ENFORCE;
    Seg::sect(c, prop, {PR_VAL_NUMBER});
    Seg::sect(c, prop, {PR_VAL_NUMBER});
    Seg::sect(c, sched, {2});
    Seg::sect(c, sched, {3});
    Seg::sect(c, pay, {2});
    Seg::sect(c, pay, {3});
    const double p[3] = {k.p0, k.p1, k.p2};
    for (int i = 0; i < 3; i++)
      prop->pr_argsects[i]->pra_dblval = p[i];
    ASSERT_EQ(d.trap([&] { rearrange_conc_rules(c, &s.ab); }), 0) << d.msg();
    // Of equal shares the last wins; its schedule S3 then spans S1's dates.
    const int first = k.swapped ? 3 : 1;
    EXPECT_EQ(sched->pr_argsects[0]->pra_intval, first);
    EXPECT_EQ(pay->pr_argsects[0]->pra_intval, first);
    EXPECT_EQ(prop->pr_argsects[0]->pra_dblval, k.swapped ? 50 : 60);
    // S2 covers the first schedule's span, S3 does not cover S1's.
    EXPECT_EQ(sched->pr_argsects[1]->pra_30d_sched0, 1);
    EXPECT_EQ(sched->pr_argsects[2]->pra_30d_sched0, k.swapped ? 1 : 0);
  }
}

}  // namespace

namespace {

/* ---- FROM rules ---- */

TEST(FromRules, SourcesCheckedAgainstTheDeal) {
  struct Case {
    const char *name;
    int level;
    const char *message;  // nullptr: accepted
  } cases[] = {
      {"spread, class tree", 1, "Can't use \"from:SPREAD\" in deal with class tree"},
      {"spread, class tree, paid down", 1, nullptr},
      {"bond value, shifting interest", 0, "Can't use \"from: BONDVAL\" in deal with shifting interest."},
      {"class after accrual", 10, "from:CLASS cannot follow from:ACCRUAL"},
      {"class after accrual", 0, nullptr},  // (the pair is no accepted combination at level 1)
      {"cash account, rootlist group", 10, nullptr},
      {"cash account, no group number", 0, "bad from: CASH_ACCOUNT() - groupno expected"},
      {"cash account, no GROUP keyword", 0, "bad from: CASH_ACCOUNT() - \"GROUP\" keyword expected"},
      {"cash account, group outside the rootlist", 0, "groupno used in \"from: CASH_ACCOUNT()\" does not match ROOTLIST"},
      {"cash account, no group", 10, "from: CASH_ACCOUNT() must specify a root listed group in a root listed deal"},
      {"cash account, no group, child deal", 10, nullptr},
      {"hedge, old version", 12, "explicit subject to:CEILING rule required for 3.0d compatibility"},
      {"hedge, new version", 12, nullptr},
      {"writedown from a class", 0, "pay:WRITEDOWN/WRITEUP/LOSS_INTEREST can only have from:SUBACCOUNT or from:NOWHERE"},
      {"two subaccounts", 1, "Payment rule segment can have only one \"from:SUBACCOUNT\""},
      {"four rules", 1, "Combination of FROM rules is not supported."},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.name) + " " + std::to_string(k.level));
    RuleDeal d;
    CMO *c = d.c;
    LoadDeal mother;
    CLASS root{};
    root.class_distrib_type = 4;
    root.class_nsubclasses = 2;
    Seg s(c);
    const std::string n = k.name;
    if (n.rfind("spread", 0) == 0) {
      c->cmo_root_classp = &root;
      c->cmo_to_ocmo_deal_paid_down_date = n.find("paid down") != std::string::npos ? 20200101 : 0;
      s.add(&s.ab.ab_from, PR_FROM_SPREAD, {1});
    } else if (n.rfind("bond value", 0) == 0) {
      c->cmo_deal_has_shiftint = 1;
      s.add(&s.ab.ab_from, PR_FROM_BOND_VALUE, {1});
    } else if (n.rfind("class after", 0) == 0) {
      s.add(&s.ab.ab_from, PR_FROM_ACCRUAL, {1});
      s.add(&s.ab.ab_from, PR_FROM_CLASS, {1});
    } else if (n.rfind("cash account", 0) == 0) {
      c->cmo_root_classp = &root;
      ASSERT_EQ(d.trap([&] { cm_setup_group(c, 2); }), 0) << d.msg();
      if (n.find("rootlist group") != std::string::npos)
        s.add(&s.ab.ab_from, PR_FROM_CASH_ACCOUNT, {PR_VAL_NUMBER, PR_ARG_GROUP, 2});
      else if (n.find("no group number") != std::string::npos)
        s.add(&s.ab.ab_from, PR_FROM_CASH_ACCOUNT, {PR_VAL_NUMBER, PR_ARG_GROUP});
      else if (n.find("no GROUP") != std::string::npos)
        s.add(&s.ab.ab_from, PR_FROM_CASH_ACCOUNT, {PR_VAL_NUMBER, 2, 2});
      else if (n.find("outside") != std::string::npos)
        s.add(&s.ab.ab_from, PR_FROM_CASH_ACCOUNT, {PR_VAL_NUMBER, PR_ARG_GROUP, 3});
      else
        s.add(&s.ab.ab_from, PR_FROM_CASH_ACCOUNT, {PR_VAL_NUMBER});
      if (n.find("child") != std::string::npos)
        c->cmo_where_is_mommy = mother.c;
    } else if (n.rfind("hedge", 0) == 0) {
      c->cmo_compatible_cmover = strdup(n.find("old") != std::string::npos ? "3.0d" : "3.5f");
      s.add(&s.ab.ab_from, PR_FROM_HEDGE, {1});
      Seg::sect(c, s.pay(PR_PAY_PRO_RATA, {1}), {2});
    } else if (n.rfind("writedown", 0) == 0) {
      s.ab.ab_pay_writedown = 1;
      s.add(&s.ab.ab_from, PR_FROM_CLASS, {1});
    } else if (n == "two subaccounts") {
      s.add(&s.ab.ab_from, PR_FROM_SUBACCOUNT, {PR_VAR_FIRST + 1});
      s.add(&s.ab.ab_from, PR_FROM_SUBACCOUNT, {PR_VAR_FIRST + 2});
    } else {
      for (int i = 0; i < 4; i++)
        s.add(&s.ab.ab_from, PR_FROM_ACCRUAL, {1});
    }
    d.level(k.level);
    const int rc = d.trap([&] { validate_from_rules(c, &s.ab); });
    c->cmo_root_classp = nullptr;
    c->cmo_where_is_mommy = nullptr;
    free(c->cmo_compatible_cmover);
    c->cmo_compatible_cmover = nullptr;
    EXPECT_EQ(rc != 0, k.message != nullptr) << d.msg();
    if (k.message) {
      EXPECT_THAT(d.msg(), HasSubstr(k.message));
    }
    if (n.rfind("spread", 0) == 0 && !k.message) {
      EXPECT_EQ(s.ab.ab_pays_from_spread, 1);
    }
  }
}

TEST(FromRules, SubaccountsGetTheirClass) {
  RuleDeal d;
  CMO *c = d.c;
  CLASS root{}, sub{};
  root.class_classno = 1;
  sub.class_classno = 2;
  sub.class_up = &root;
  strcpy(sub.class_name, "SUB");
  CLASS *v[3] = {nullptr, &root, &sub};
  c->cmo_vclasses = v;
  c->cmo_nclasses = 2;
  c->cmo_root_classp = &root;
  c->cmo_vblocks[1]->pb_classp = &sub;
  {
    Seg s(c);
    s.add(&s.ab.ab_from, PR_FROM_SUBACCOUNT, {PR_VAR_FIRST + 1});
    s.pay(PR_PAY_SEQUENTIAL, {1});
    ASSERT_EQ(d.trap([&] { cm_build_default_from_rule(c, &s.ab); }), 0) << d.msg();
    PAY_RULE_ARG *a = s.ab.ab_from->pr_argsects[0];
    EXPECT_THAT(codes(a), ElementsAre(PR_VAR_FIRST + 1, PR_ARG_CLASS, 2));
    EXPECT_STREQ(a->pra_next->pra_next->pra_trname, "SUB");
    EXPECT_EQ(a->pra_next->pra_next->pra_argname_type, 255);
  }
  {
    Seg s(c);  // a rule naming its own source is left
    s.add(&s.ab.ab_from, PR_FROM_SUBACCOUNT, {PR_VAR_FIRST + 1, PR_ARG_CLASS, 1});
    s.pay(PR_PAY_SEQUENTIAL, {1});
    ASSERT_EQ(d.trap([&] { cm_build_default_from_rule(c, &s.ab); }), 0) << d.msg();
    EXPECT_THAT(codes(s.ab.ab_from->pr_argsects[0]), ElementsAre(PR_VAR_FIRST + 1, PR_ARG_CLASS, 1));
  }
  {
    Seg s(c);
    s.add(&s.ab.ab_from, PR_FROM_SUBACCOUNT, {3});
    s.pay(PR_PAY_SEQUENTIAL, {1});
    EXPECT_NE(d.trap([&] { cm_build_default_from_rule(c, &s.ab); }), 0);
    EXPECT_THAT(d.msg(), HasSubstr("Bad \"from: SUBACCOUNT\""));
  }
  c->cmo_vblocks[1]->pb_classp = nullptr;
  c->cmo_vclasses = nullptr;
  c->cmo_nclasses = 0;
  c->cmo_root_classp = nullptr;
}

/* ---- what the driver leaves on blocks and tranches ---- */

TEST(RuleValidation, WritedownByRulesAndResurrection) {
  RuleDeal d;
  CMO *c = d.c;
  CLASS root{}, sub{};
  root.class_classno = 1;
  sub.class_classno = 2;
  sub.class_up = &root;
  sub.class_writedown_bal_type = 10;  // WRITEDOWN_BAL RULES
  strcpy(sub.class_name, "SUB");
  CLASS *v[3] = {nullptr, &root, &sub};
  c->cmo_vclasses = v;
  c->cmo_nclasses = 2;
  c->cmo_root_classp = &root;
  for (int i = 1; i <= 4; i++)
    c->cmo_vblocks[i]->pb_classp = &sub;
  c->cmo_deal_with_losses = 1;
  PAYBLOCK *b4 = c->cmo_vblocks[4];
  b4->pb_is_notional = 1;  // notional on the deal
  ASSERT_EQ(validate(d,
                     "pay: SEQUENTIAL(\"A\", \"B\")\n"
                     "------------\n"
                     "from: NOWHERE(NOLIMIT)\n"
                     "pay: WRITEDOWN SEQUENTIAL(\"A\")\n"
                     "------------\n"
                     "from: NOWHERE(NOLIMIT)\n"
                     "pay: WRITEUP INCLUDING_PAIDDOWN SEQUENTIAL(\"A\")\n"),
            0)
      << d.msg();
  // A is paid down by a WRITEDOWN rule, B by the rules of its class.
  EXPECT_EQ(c->cmo_vblocks[1]->pb_no_writedown, 0);
  EXPECT_EQ(c->cmo_vblocks[2]->pb_no_writedown, 1);
  EXPECT_EQ(get_tranche_trp_choice(c, (char *)"A")->t_no_writedown, 0);
  EXPECT_EQ(get_tranche_trp_choice(c, (char *)"B")->t_no_writedown, 1);
  EXPECT_EQ(c->cmo_have_t_no_writedown, 1);
  // Source deduced from the blocks' class.
  PAY_RULE *from = d.segment(0)->ab_from;
  ASSERT_NE(from, nullptr);
  EXPECT_EQ(from->pr_funcnum, PR_FROM_CLASS);
  EXPECT_THAT(codes(from->pr_argsects[0]), ElementsAre(2));
  // Recoveries of previous losses write up A's block, and the deal-notional block.
  EXPECT_EQ(c->cmo_deal_may_resurrect_by_rpl, 2);
  EXPECT_EQ(c->cmo_vblocks[1]->pb_may_resurrect_by_rpl, 1);
  EXPECT_EQ(b4->pb_may_resurrect_by_rpl, 1);
  EXPECT_EQ(c->cmo_vblocks[3]->pb_may_resurrect_by_rpl, 0);
  for (int i = 1; i <= 4; i++)
    c->cmo_vblocks[i]->pb_classp = nullptr;
  c->cmo_vclasses = nullptr;
  c->cmo_nclasses = 0;
  c->cmo_root_classp = nullptr;
}

TEST(RuleValidation, NotionalOnBlockZeroIsABadBlock) {
  RuleDeal d;
  PAYBLOCK *b = d.c->cmo_vblocks[4];
  b->pb_is_notional = 3;  // on blocks
  b->pb_notional_trblk = 0;
  d.c->cmo_deal_may_resurrect_by_rpl = 2;
  EXPECT_NE(validate(d, "pay: SEQUENTIAL(\"A\", \"B#1\", \"B#2\")\n"), 0);
  EXPECT_THAT(d.msg(), HasSubstr("Bad block# 0 "));
}

}  // namespace

namespace {

/* ---- pay methods ---- */

TEST(PayRules, ChecksByPayMethod) {
  struct Case {
    const char *name;
    int level;
    const char *message;  // nullptr: accepted
  } cases[] = {
      {"pro rata with a keyword", 0, "Bad use of HOLD keyword in a PRO_RATA payment rule without ';'"},
      {"pro rata with a keyword and a semicolon", 0, nullptr},
      {"concurrent notional block", 1, "Attempt to pay NOTIONAL block \"B#1\"; only NOTIONAL with RULES can be paid"},
      {"concurrent notional block paid by rules", 1, nullptr},
      {"concurrent notional block, paid-down deal", 1, nullptr},
      {"negam to two blocks", 0, "Can't pay NEGAM to multiple blocks"},
      {"expense with semicolons", 0, "pay : EXPENSE( ... ) has 2 segments. PRO_RATA keyword expected"},
      {"expense in sequence", 0, "pay : EXPENSE( ... ) has sequential paying arguments. SEQUENTIAL keyword expected"},
      {"expense pro rata against a short proportion", 0,
       "pay : ... EXPENSE( ... ) has 2 segments but its subject to : PROPORTION( ... ) line only has 1 segments."},
      {"credit enhancement without proportion", 0,
       "pay : CREDIT_ENHANCEMENT( ... ) has 2 segments. subject to : PROPORTION( ... ) required"},
      {"unknown credit enhancement", 0, "Unknown Credit Enhancement CE9 in pay rule"},
      {"servfee outside rootlist", 1, "\"pay SERVFEE\" is only allowed on ROOT_LIST groups"},
      {"principal shortfall without payback", 10, "pro_rata BLOCK PRINCSHORT_LOSS payrule without payback TRUE - C"},
      {"principal shortfall without payback", 9, nullptr},
      {"class prepayment penalty", 1, "\"pay: CLASS YM ...\" not allowed. Please use \"pay: YM ....\""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.name) + " " + std::to_string(k.level));
    RuleDeal d;
    CMO *c = d.c;
    CLASS cls{};
    strcpy(cls.class_name, "C");
    cls.class_classno = 1;
    cls.class_shortfalls_payback[2] = 2;  // PRINCIPAL_LOSS FALSE
    CLASS *v[2] = {nullptr, &cls};
    Seg s(c);
    const std::string n = k.name;
    if (n.rfind("pro rata", 0) == 0) {
      PAY_RULE *p = s.pay(PR_PAY_PRO_RATA, {2, PR_ARG_HOLD, PR_VAL_NUMBER});
      if (n.find("semicolon") != std::string::npos)
        Seg::sect(c, p, {3});
    } else if (n.rfind("concurrent", 0) == 0) {
      c->cmo_vblocks[2]->pb_is_notional = n.find("by rules") != std::string::npos ? 4 : 2;
      if (n.find("paid-down") != std::string::npos)
        c->cmo_to_ocmo_deal_paid_down_date = 20200101;
      Seg::sect(c, s.pay(PR_PAY_RATIO, {50, 1}), {50, 2});  // percentage, then blocks
    } else if (n.rfind("negam", 0) == 0) {
      s.pay(PR_PAY_SEQUENTIAL, {1, 2}, PR_PW_NEGAM);
    } else if (n.rfind("expense", 0) == 0) {
      PAY_RULE *p = s.pay(PR_PAY_EXPENSE, {1, 2});
      if (n.find("semicolons") != std::string::npos) {
        p->pr_argsects[0]->pra_next->pra_intval = 0;
        Seg::sect(c, p, {2});
      } else if (n.find("proportion") != std::string::npos) {
        p->pr_pay_modifer = PR_MOD_PRO_RATA;
        Seg::sect(c, p, {3});
        s.add(&s.ab.ab_subject, PR_SUBJ_PROPORTION, {PR_VAL_NUMBER});
      }
    } else if (n.rfind("credit enhancement", 0) == 0) {
      d.level(-1);  // names stay as written; the check itself is of level 0
      Seg::sect(c, s.pay(PR_PAY_CREDIT_ENHANCEMENT, {0}), {0});
      d.level(k.level);
    } else if (n.rfind("unknown credit", 0) == 0) {
      strcpy(s.pay(PR_PAY_CREDIT_ENHANCEMENT, {0})->pr_argsects[0]->pra_trname, "CE9");
    } else if (n.rfind("servfee", 0) == 0) {
      s.pay(PR_PAY_SERVFEE, {2}, PR_PW_INTEREST);
    } else if (n.rfind("principal shortfall", 0) == 0) {
      c->cmo_vblocks[2]->pb_classp = &cls;
      s.pay(PR_PAY_PRO_RATA, {3, 2}, PR_PW_PRINCSHORT_LOSS);
    } else {
      c->cmo_vclasses = v;
      c->cmo_nclasses = 1;
      s.pay(PR_PAY_SEQUENTIAL, {1}, PR_PW_PREPAYPENALTY)->pr_classrule = 1;
    }
    d.level(k.level);
    const int rc = d.trap([&] { validate_pay_rules(c, &s.ab); });
    c->cmo_vblocks[2]->pb_classp = nullptr;
    c->cmo_vclasses = nullptr;
    c->cmo_nclasses = 0;
    EXPECT_EQ(rc != 0, k.message != nullptr) << d.msg();
    if (k.message) {
      EXPECT_THAT(d.msg(), HasSubstr(k.message));
    }
  }
}

TEST(PayRules, PrincipalMarks) {
  RuleDeal d;
  CMO *c = d.c;
  for (int i = 1; i <= 4; i++)
    c->cmo_vblocks[i]->pb_is_referenced = 0;  // as the driver starts
  {
    // CONSTANT_RATIO: its first argument segment only, clean-up tolerance 0.
    Seg s(c);
    Seg::sect(c, s.pay(PR_PAY_CONSTANT_RATIO, {2}), {3});
    c->cmo_vblocks[2]->pb_cleanup_tol = 5;
    ASSERT_EQ(d.trap([&] { validate_pay_rules(c, &s.ab); }), 0) << d.msg();
    EXPECT_EQ(c->cmo_vblocks[2]->pb_is_referenced, 1);
    EXPECT_EQ(c->cmo_vblocks[2]->pb_cleanup_tol, 0.0);
    EXPECT_EQ(c->cmo_vblocks[3]->pb_is_referenced, 0);
  }
  {
    // A segment run on the crossover date references nothing.
    Seg s(c);
    s.add(&s.ab.ab_when, PR_WHEN_DATE, {PR_VAL_DATE, PR_ARG_CROSSOVER});
    s.pay(PR_PAY_SEQUENTIAL, {4});
    ASSERT_EQ(d.trap([&] { validate_pay_rules(c, &s.ab); }), 0) << d.msg();
    EXPECT_EQ(c->cmo_vblocks[4]->pb_is_referenced, 0);
    cmo_alloc_free(c, s.ab.ab_when);
  }
  {
    // Coupon-cap shortfalls, and the level-20 check of blocks that have caps.
    Seg s(c);
    s.pay(PR_PAY_SEQUENTIAL, {1}, PR_PW_COUPONCAP_SHORT);
    ASSERT_EQ(d.trap([&] { validate_pay_rules(c, &s.ab); }), 0) << d.msg();
    EXPECT_EQ(c->cmo_vblocks[1]->pb_paid_couponcapshort, 1);
  }
}

TEST(RuleValidation, CouponCapsWithoutAPayingRule) {
  RuleDeal d;
  CMO *c = d.c;
  CLASS cls{};
  cls.class_shortfalls_payback[4] = 1;  // COUPONCAP TRUE
  char formula[] = "";
  PAYBLOCK *b = c->cmo_vblocks[2];
  b->pb_classp = &cls;
  b->pb_couponcap_toptkn = formula;
  c->cmo_deal_has_couponcap = 1;
  d.level(20);
  EXPECT_NE(validate(d, "pay: SEQUENTIAL(\"A\", \"B\")\n"), 0);
  EXPECT_THAT(d.msg(), HasSubstr("\"B#1\" has SHORTFALL_PAYBACK COUPONCAP but without payrule to pay it"));
  b->pb_couponcap_toptkn = nullptr;
  b->pb_classp = nullptr;
}

TEST(RuleValidation, IndependentGroupsNeedGroupLabels) {
  struct Case {
    long settle;
    char encrypted;
    bool refused;
  } cases[] = {{19980501, 0, true}, {19980501, 1, false}, {20000501, 1, true}};
  for (const Case &k : cases) {
    RuleDeal d;
    CMO *c = d.c;
    c->cmo_deal_has_independent_groups = 1;
    c->cmo_deal_settle_date = k.settle;
    c->cmo_cdi_is_encrypted = k.encrypted;
    d.level(12);
    const int rc = validate(d, "pay: SEQUENTIAL(\"A\", \"B\")\n");
    EXPECT_EQ(rc != 0, k.refused) << k.settle << " " << d.msg();
    if (rc) {
      EXPECT_THAT(d.msg(), HasSubstr("Deal PT100 with independent groups required START_GROUP_RULES:/END_GROUP_RULES: "
                                     "labels"));
    }
  }
}

}  // namespace

namespace {

TEST(RuleValidation, StatementsLaterPartsValidate) {
  struct Case {
    const char *rules, *feature;
  } cases[] = {
      {"calculate: V1 = 0.5 * 2\npay: SEQUENTIAL(\"A\", \"B\")\n", "CALCULATE rules"},
      {"pay: SEQUENTIAL(\"A\", \"B\")\ngoto: END_OF_RULES\n", "GOTO rules"},
      {"subject to: CEILING(1000)\npay: SEQUENTIAL(\"A\", \"B\")\n", "SUBJECT TO rules"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.rules);
    RuleDeal d;
    EXPECT_NE(validate(d, k.rules), 0);
    EXPECT_THAT(d.msg(), HasSubstr(std::string("not yet supported: ") + k.feature));
  }
  RuleDeal d;
  ASSERT_EQ(d.rules("------------ SECTION: \"New\"\npay: SEQUENTIAL(\"A\", \"B\")\n"), 0) << d.msg();
  EXPECT_NE(d.trap([&] { cm_validate_rules(d.c); }), 0);
  EXPECT_THAT(d.msg(), HasSubstr("not yet supported: named rule sections"));
  RuleDeal w;
  w.c->cmo_settings_wtr_enabled = 1;
  EXPECT_NE(validate(w, "pay: SEQUENTIAL(\"A\", \"B\")\n"), 0);
  EXPECT_THAT(w.msg(), HasSubstr("not yet supported: waterfall report"));
}

TEST(RuleValidation, CreditEnhancementsOnPaidDownWhenBlocks) {
  struct Case {
    int item_type, item_num;
    bool limited_to_other_block;
    bool refused;
  } cases[] = {
      {4, 1, false, true},   // ON TRANCHE "B": both blocks are checked, the second fails
      {2, 3, false, true},   // ON BLOCK
      {2, 2, false, false},  // a block without PAID_DOWN_WHEN
      {3, 1, false, false},  // ON CLASS is never checked
      {2, 3, true, false},   // covered for another block only
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::to_string(k.item_type) + " " + std::to_string(k.item_num));
    RuleDeal d;
    CMO *c = d.c;
    ORVELSYS *sysp = &c->cmo_orvelsys;
    CLASS cls{};
    cls.class_shortfalls_payback[1] = 2;  // INTEREST: FALSE
    char formula[] = "";
    PAYBLOCK *b3 = c->cmo_vblocks[3];
    b3->pb_classp = &cls;
    b3->pb_paid_down_when_toptkn = formula;
    c->cmo_vblocks[2]->pb_classp = &cls;
    c->cmo_credit_list = orvelsys_alloc_n<CREDIT *>(1, sysp);
    CREDIT *cr = c->cmo_credit_list[0] = orvelsys_alloc_n<CREDIT>(1, sysp);
    c->cmo_n_credits = 1;
    strcpy(cr->cred_name, "CE1");
    cr->cred_on_n_items = 1;
    cr->cred_on_v_item_types = orvelsys_alloc_n<unsigned char>(1, sysp);
    cr->cred_on_v_item_nums = orvelsys_alloc_n<int>(1, sysp);
    cr->cred_on_v_item_types[0] = (unsigned char)k.item_type;
    cr->cred_on_v_item_nums[0] = k.item_type == 4 ? get_tranche_trp_choice(c, (char *)"B")->t_trancheno : k.item_num;
    cr->cred_covers_shortfalls[1] = 1;
    if (k.limited_to_other_block) {
      cr->cred_covers_shortfalls_for_v_item_nums[1] = orvelsys_alloc_n<int>(1, sysp);
      cr->cred_covers_shortfalls_for_v_item_nums[1][0] = 2;
      cr->cred_covers_shortfalls_for_n_items[1] = 1;
    }
    d.level(12);
    const int rc = validate(d, "pay: SEQUENTIAL(\"A\", \"B\")\n");
    b3->pb_paid_down_when_toptkn = nullptr;
    b3->pb_classp = c->cmo_vblocks[2]->pb_classp = nullptr;
    EXPECT_EQ(rc != 0, k.refused) << d.msg();
    if (rc) {
      EXPECT_THAT(d.msg(), HasSubstr(" For deal PT100 Credit enhancement CE1 on tranche \"\"B#2\"\" with PAID_DOWN_WHEN  "
                                     "COVERS INTEREST SHORTFALL with SHORTFALL_PAYBACK = FALSE  "));
    }
  }
}

TEST(PayRules, SameasPaysASingleBlockTranche) {
  RuleDeal d;
  CMO *c = d.c;
  Seg s(c);
  PAY_RULE *p = s.pay(PR_PAY_SAMEAS, {1, 9609, 0, 9605, 0});
  p->pr_argsects[0]->pra_ptrval = get_tranche_trp_choice(c, (char *)"B");
  EXPECT_NE(d.trap([&] { validate_pay_sameas_rules(c, p); }), 0);
  EXPECT_THAT(d.msg(), HasSubstr("pay:SAMEAS expect single block tranche - B"));
  // Without the other deal loaded the rule stays as it is.
  p->pr_argsects[0]->pra_ptrval = get_tranche_trp_choice(c, (char *)"A");
  EXPECT_EQ(d.trap([&] { validate_pay_sameas_rules(c, p); }), 0) << d.msg();
  EXPECT_EQ(p->pr_argsects[0]->pra_next->pra_next->pra_intval, 0);
  p->pr_argsects[0]->pra_ptrval = nullptr;
}

}  // namespace

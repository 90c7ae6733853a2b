// Payment-rule sections: segments, labels, brackets and statements with
// their argument lists, the faults they refuse, and a whole deal file whose
// rules reach the deal through the load driver.
#include <gmock/gmock.h>

#include <string>

#include "rule_fixture.h"

using namespace ruletest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

TEST(RuleSections, SegmentsStatementsAndArguments) {
  RuleDeal d;
  ASSERT_EQ(d.rules("------------ TOP\n"
                    "when: IS_MONTH(3, 6)\n"
                    "calculate: V1 = 0.5 * 2\n"
                    "pay: SEQUENTIAL(\"A\",\"B\")\n"
                    "goto: END_OF_RULES\n"
                    "------------\n"
                    "pay: PRO_RATA(\"A\";\"B\")\n"),
            0)
      << d.msg();
  ASSERT_EQ(d.nsegments(), 2);
  ALLOC_BLOCK *s1 = d.segment(0), *s2 = d.segment(1);
  ASSERT_NE(s1->ab_v_labels, nullptr);
  EXPECT_STREQ(s1->ab_v_labels[0], "TOP");
  ASSERT_NE(s1->ab_when, nullptr);
  EXPECT_EQ(s1->ab_when->pr_funcnum, PR_WHEN_IS_MONTH);
  EXPECT_THAT(codes(s1->ab_when->pr_argsects[0]), ElementsAre(3, 6));
  ASSERT_NE(s1->ab_calc, nullptr);
  EXPECT_EQ(s1->ab_calc->pr_shiftint_pcttype, 'V');
  EXPECT_EQ(s1->ab_calc->pr_calcvar, 1);
  EXPECT_NE(s1->ab_calc->pr_toptkn, nullptr);
  EXPECT_NE(s1->ab_calc->pr_argsects, nullptr);
  PAY_RULE *p1 = s1->ab_pay;
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(p1->pr_funcnum, PR_PAY_SEQUENTIAL);
  EXPECT_EQ(p1->pr_pay_what, PR_PW_PRINCIPAL);
  EXPECT_EQ(p1->pr_nargsects, 1);
  PAY_RULE_ARG *a = p1->pr_argsects[0];
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->pra_next, nullptr);
  EXPECT_STREQ(a->pra_trname, "A");
  EXPECT_STREQ(a->pra_next->pra_trname, "B");
  EXPECT_EQ(a->pra_argname_type, 255);
  EXPECT_EQ(a->pra_next->pra_argname_type, 255);
  EXPECT_EQ(a->pra_recnum, p1->pr_line_num);
  EXPECT_STREQ(s1->ab_goto, "END_OF_RULES");
  ASSERT_NE(s2->ab_pay, nullptr);
  EXPECT_EQ(s2->ab_pay->pr_funcnum, PR_PAY_PRO_RATA);
  EXPECT_EQ(s2->ab_pay->pr_nargsects, 2);
  EXPECT_STREQ(s2->ab_pay->pr_argsects[1]->pra_trname, "B");
  EXPECT_EQ(s2->ab_v_labels, nullptr);
  EXPECT_EQ(d.c->cmo_nratios, 2);
  EXPECT_EQ(d.c->cmo_parsing_indep_groupno, 0);
}

PAY_RULE *only_rule(RuleDeal &d, PAY_RULE *ALLOC_BLOCK::*list) {
  ALLOC_BLOCK *s = d.segment(0);
  return s ? s->*list : nullptr;
}

TEST(RuleSections, StatementWordsModifiersAndCodes) {
  struct Case {
    const char *text;
    PAY_RULE *ALLOC_BLOCK::*list;
    int funcnum, keyword;
    std::vector<int> args;
  } cases[] = {
      {"when: NOT_THERE(\"A\")\n", &ALLOC_BLOCK::ab_when, PR_WHEN_NOT_THERE, 0, {0}},
      {"when: NOT IS_THERE(\"A\")\n", &ALLOC_BLOCK::ab_when, PR_WHEN_IS_THERE, PR_KEY_NOT, {1}},
      {"when: JUMP_LT(BALANCE, GT, 5)\n", &ALLOC_BLOCK::ab_when, 1, 0, {9100, 2, 5}},
      {"from: SPREAD(BALANCE, 2)\n", &ALLOC_BLOCK::ab_from, 2, 0, {9607, 2}},
      {"from: SPREAD(MINUS, 2)\n", &ALLOC_BLOCK::ab_from, 2, 0, {9612, 2}},
      {"from: SPREAD(NOLIMIT)\n", &ALLOC_BLOCK::ab_from, 2, 0, {PR_VAL_NUMBER}},
      {"from: SPREAD(CROSSOVER, 5)\n", &ALLOC_BLOCK::ab_from, 2, 0, {9620, 5}},
      {"from: SPREAD(HOLD+ V1)\n", &ALLOC_BLOCK::ab_from, 2, 0, {9617, 9701}},
      {"from: SPREAD(SLIPPERY, 20240125, 1.5)\n", &ALLOC_BLOCK::ab_from, 2, 0, {990, PR_VAL_DATE, PR_VAL_NUMBER}},
      {"from: SPREAD(1500, (2+3))\n", &ALLOC_BLOCK::ab_from, 2, 0, {1500, PR_VAL_FORMULA}},
      {"subject to: PRINCPMT ENFORCE CEILING(1)\n", &ALLOC_BLOCK::ab_subject, 3, PR_KEY_ENFORCE, {1}},
      {"subject to: ENFORCE NON_MONTHLY()\n", &ALLOC_BLOCK::ab_subject, 6, PR_KEY_ENFORCE, {PR_VAL_EMPTY}},
      {"pay: LOSS SEQUENTIAL(\"A\")\n", &ALLOC_BLOCK::ab_pay, PR_PAY_SEQUENTIAL, 0, {0}},
      {"pay: REIMBURSE PRO_RATA PRO_RATA(\"A\")\n", &ALLOC_BLOCK::ab_pay, PR_PAY_PRO_RATA, PR_KEY_REIMBURSE_PRO_RATA, {0}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    RuleDeal d;
    d.level(0);
    ASSERT_EQ(d.rules(std::string("------------\n") + k.text), 0) << d.msg();
    PAY_RULE *r = only_rule(d, k.list);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->pr_funcnum, k.funcnum);
    EXPECT_EQ(r->pr_rule_keyword, k.keyword);
    EXPECT_EQ(codes(r->pr_argsects[0]), k.args);
  }
}

TEST(RuleSections, PayWhatsAndNumbersKeptApartFromCodes) {
  RuleDeal d;
  d.c->cmo_deal_with_losses = 0;
  ASSERT_EQ(d.rules("------------\n"
                    "pay: LOSS SEQUENTIAL(\"A\")\n"
                    "------------\n"
                    "pay: INTSHORT COMPOUND SEQUENTIAL(\"A\")\n"
                    "------------\n"
                    "from: SPREAD(9629, 9701, NOLIMIT)\n"
                    "pay: PRO_RATA(\"A\")\n"),
            0)
      << d.msg();
  PAY_RULE *loss = d.segment(0)->ab_pay;
  EXPECT_EQ(loss->pr_pay_what, PR_PW_BALANCE);
  EXPECT_EQ(loss->pr_pay_modifer, 1);
  EXPECT_EQ(d.segment(1)->ab_pay->pr_pay_what, PR_PW_INTSHORT_COMPOUND);
  // A literal that a reader would take for a code is kept as a number.
  PAY_RULE_ARG *a = d.segment(2)->ab_from->pr_argsects[0];
  EXPECT_THAT(codes(a), ElementsAre(PR_VAL_NUMBER, PR_VAL_NUMBER, PR_VAL_NUMBER));
  EXPECT_EQ(a->pra_dblval, 9629);
  EXPECT_EQ(a->pra_next->pra_dblval, 9701);
  EXPECT_EQ(a->pra_next->pra_next->pra_dblval, 1e20);
  // The pay-what of a defined kind far past the first 98 still fits.
  PAY_RULE r{};
  r.pr_pay_what = 30 + 200;
  EXPECT_EQ(r.pr_pay_what, 230);
}

TEST(RuleSections, LevelTenChecksAndWhatTheyLeave) {
  struct Case {
    const char *text;
    int level;
    const char *msg;  // empty: parses
  } cases[] = {
      {"PAYX: SEQUENTIAL(\"A\")\n", 10, "unknown info after keyword: PAY"},
      {"PAYX: SEQUENTIAL(\"A\")\n", 9, ""},
      {"pay: SEQUENTIAL(\"A\") junk\n", 10, "Unrecognized character(s) - \"JUNK\" - at the end of payment rule"},
      {"pay: SEQUENTIAL(\"A\") junk\n", 9, ""},
      {"pay: SEQUENTIAL(\"A\"); XEND\n", 10, ""},
      {"from: SPREAD(1)\n------------\n", 10, "FROM rule without PAY rule"},
      {"label: ACTION(NO_RECORD)\n------------\n", 10, "Label on empty rule block"},
      {"label: ACTION(NO_RECORD)\n------------\n", 9, ""},
      {"when: IS_THERE(\"A\";\"B#2\")\n", 10, "Incorrect syntax at \";\". Expecting: \",\" or \")\""},
      {"when: IS_THERE(\"A\";\"B#2\")\n", 9, ""},
      {"subject to: CURRENT NON_MONTHLY()\n", 10, "subject to: NON_MONTHLY requires \"ENFORCE\" or \"ASIS\" keyword"},
      {"subject to: ENFORCE NON_MONTHLY(1)\n", 10, "subject to: NON_MONTHLY may not have any ARGs"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.text) + " at " + std::to_string(k.level));
    RuleDeal d;
    d.level(k.level);
    const int rc = d.rules(std::string("------------\n") + k.text);
    if (*k.msg) {
      EXPECT_NE(rc, 0);
      EXPECT_THAT(d.msg(), StartsWith(k.msg));
    } else {
      EXPECT_EQ(rc, 0) << d.msg();
    }
  }
  RuleDeal d;
  d.level(9);
  ASSERT_EQ(d.rules("------------\nwhen: IS_THERE(\"A\";\"B#2\")\n"), 0) << d.msg();
  PAY_RULE *w = d.segment(0)->ab_when;
  EXPECT_EQ(w->pr_nargsects, 2);
  EXPECT_EQ(w->pr_argsects[1]->pra_argname_type, 1);
  EXPECT_EQ(w->pr_argsects[1]->pra_intval, 3);  // the second block of B
}

TEST(RuleSections, FatalFaults) {
  std::string many = "------------\npay: PRO_RATA(\"A\"";
  for (int i = 1; i < 201; i++)
    many += ";\"A\"";
  struct Case {
    std::string text;
    const char *msg;
  } cases[] = {
      {"------------\nreceive: \"A\"\n", "RECEIVE: rule no longer used"},
      {"------------\ncalculate: V1 = 1\nfrom: SPREAD(1)\n", "CALCULATE must not precede a FROM"},
      {"------------ START_GROUP_RULES: 1\npay: SEQUENTIAL(\"A\")\n", "Missing END_GROUP_RULES: 1 in payment rules "},
      {"------------ START_GROUP_RULES: 1\n------------ END_GROUP_RULES: 2\n",
       "END_GROUP_RULES: 2 does not match previous START_GROUP_RULES: 1"},
      {"------------ END_GROUP_RULES: 1\n", "END_GROUP_RULES: 1 does not match previous START_GROUP_RULES: 0"},
      {many + ")\n", "Too many argument segments"},
      {"------------\npay: (V0) SEQUENTIAL(\"A\")\n", "V0 not allowed to hold amount paid"},
      {"------------\npay: WRITEDOWN SEQUENTIAL(\"A\")\n",
       "pay:WRITEDOWN/WRITEUP/LOSS_INTEREST can only be used in Whole Loan deals"},
      {"------------\npay: PRINCIPAL EXPENSE(\"E\")\n", "pay: PRINCIPAL EXPENSE is not allowed"},
      {"------------\nprint: F31.2 V1\n", "Bad \"print:\" format."},
      {"------------\nprint: F31.2E9 1\n", "Bad \"print:\" format."},
      {"------------\nprint: %0.5 1\n", "Bad \"print:\" format."},
      {"------------\npay: SEQUENTIAL(\"A\", PRO_RATA)\n", "no PRO_RATA payrule allowed in SEQUENTIAL pay statement"},
      {"------------\npay: PRO_RATA(\"A\" OVER \"B\")\n", "OVER valid only in CONSTANT_RATIO"},
      {"------------\nlabel: ACTION(TO \"x\", FROM \"y\")\n", "label: ACTION must be in the order of FROM,TO,WHAT,AS"},
      {"------------\naction: LEDGER_INITIALIZE(V5)\npay: SEQUENTIAL(\"A\")\n",
       "---------- record needed after ending an ACTION rule"},
      {"------------\npay: SEQUENTIAL(\"A\")\nlabel: ACTION(NO_RECORD)\n",
       "---------- record needed before starting a LABEL rule"},
      {"------------\npay: SEQUENTIAL(\"A\")\n{\n", "---------- record needed before starting a script style"},
      {"------------\n{\n", "not yet supported: payment-rule scripts"},
      {"------------\nwhen: INDEX(1MO_LIBOR, GT, 5)\n", "not yet supported: indices in payment rules"},
      {"------------\ncalculate: SHIFT \"A\"\n", "not yet supported: shifting interest"},
      {"------------\nfrom: CLASS(\"X\")\n", "not yet supported: FROM CLASS rules"},
      {"------------\npay: HEDGE(\"H\")\n", "not yet supported: PAY HEDGE rules"},
      {"------------\npay: CONCURRENT_PAY(\"A\")\n", "not yet supported: PAY CONCURRENT rules"},
      {"------------\naction: LEDGER_SPLIT(\"A\")\n", "Bad class name in pay rule argument: \"A\" "},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text.substr(0, 120));
    RuleDeal d;
    d.level(0);
    EXPECT_NE(d.rules(k.text), 0);
    EXPECT_THAT(d.msg(), StartsWith(k.msg));
    EXPECT_EQ(d.c->cmo_parsing_indep_groupno, 0);
  }
}

TEST(RuleSections, TwoHundredArgumentSegmentsAreAccepted) {
  std::string text = "------------\npay: PRO_RATA(\"A\"";
  for (int i = 1; i < 200; i++)
    text += ";\"A\"";
  RuleDeal d;
  ASSERT_EQ(d.rules(text + ")\n"), 0) << d.msg();
  EXPECT_EQ(d.segment(0)->ab_pay->pr_nargsects, 200);
  EXPECT_EQ(d.c->cmo_nratios, 200);
}

TEST(RuleSections, LabelsBracketsAndTheEndOfTheSection) {
  RuleDeal d;
  d.level(10);
  ASSERT_EQ(d.rules("!------------ LOOP TOP\n"
                    "------------\n"
                    "pay: (V3, V4) SEQUENTIAL(\"A\")\n"
                    "------------ START_GROUP_RULES: 1\n"
                    "pay: SEQUENTIAL(\"A\")\n"
                    "------------ END_GROUP_RULES: 1\n"
                    "label: ACTION(FROM \"Cash\", TO \"Bonds\", WHAT \"int\", AS \"x\")\n"
                    "action: LEDGER_INITIALIZE(V5)\n"
                    "------------\n"
                    "goto: IGNORE_SCHED LOOP\n"
                    "------------ ! just a comment\n"
                    "print: %9.4 2 * 100\n"
                    "! a comment record\n"
                    "! TRANCHE \"C\" SEN_FIX\n"),
            0)
      << d.msg();
  ASSERT_EQ(d.nsegments(), 5);
  ALLOC_BLOCK *s0 = d.segment(0), *s1 = d.segment(1), *s2 = d.segment(2), *s3 = d.segment(3), *s4 = d.segment(4);
  EXPECT_STREQ(s0->ab_v_labels[0], "LOOP TOP");
  EXPECT_EQ(s0->ab_pay->pr_calcvar, 3);
  ASSERT_NE(s0->ab_pay->pr_calcvar_list, nullptr);
  EXPECT_EQ(s0->ab_pay->pr_calcvar_list->prcalcvar_varno, 3);
  EXPECT_EQ(s0->ab_pay->pr_calcvar_list->prcalcvar_next->prcalcvar_varno, 4);
  EXPECT_EQ(s0->ab_groupno, 0);
  EXPECT_EQ(s1->ab_groupno, 1);
  EXPECT_STREQ(s1->ab_v_labels[0], "START_GROUP_RULES: 1");
  EXPECT_EQ(d.c->cmo_deal_has_start_group_rules, 1);
  EXPECT_EQ(s2->ab_groupno, 0);
  ASSERT_NE(s2->ab_v_labels, nullptr);
  EXPECT_STREQ(s2->ab_v_labels[0], "END_GROUP_RULES: 1");
  EXPECT_STREQ(s2->ab_v_labels[1], "Cash");
  EXPECT_STREQ(s2->ab_v_labels[2], "Bonds");
  EXPECT_STREQ(s2->ab_v_labels[3], "int");
  EXPECT_STREQ(s2->ab_v_labels[4], "x");
  ASSERT_NE(s2->ab_calc, nullptr);
  EXPECT_EQ(s2->ab_calc->pr_shiftint_pcttype, '!');
  EXPECT_EQ(s2->ab_calc->pr_funcnum, PR_ACTION_LEDGER_INITIALIZE);
  EXPECT_THAT(codes(s2->ab_calc->pr_argsects[0]), ElementsAre(9705));
  EXPECT_STREQ(s3->ab_goto, "LOOP");
  EXPECT_EQ(s3->ab_ignore_scheds, 1);
  EXPECT_EQ(s3->ab_v_labels, nullptr);
  EXPECT_EQ(s4->ab_reset_ignore_scheds, 1);
  EXPECT_EQ(s4->ab_v_labels, nullptr);
  PAY_RULE *pr = s4->ab_calc;
  ASSERT_NE(pr, nullptr);
  EXPECT_EQ(pr->pr_shiftint_pcttype, '>');
  EXPECT_EQ(pr->pr_shiftint_calcprc, 9);
  EXPECT_EQ(pr->pr_shiftint_class, 4);
  EXPECT_EQ(pr->pr_shiftint_groupno, 1);
  EXPECT_EQ(d.c->cmo_deal_has_feature & 0x80, 0x80u);
  // The record that ended the section is left for the dispatcher.
  EXPECT_THAT(std::string(d.c->cmo_pars_tknp), StartsWith("! TRANCHE \"C\""));
}

TEST(RuleSections, NamedObsoleteAndForcedSections) {
  RuleDeal d;
  d.c->cmo_obsolete_payrule_section_strv = orvelsys_strv_init(2, &d.c->cmo_orvelsys, nullptr);
  orvelsys_strv_add(d.c->cmo_obsolete_payrule_section_strv, orvelsys_cpymalloc("OLD", &d.c->cmo_orvelsys, nullptr),
                    &d.c->cmo_orvelsys, nullptr);
  ASSERT_EQ(d.rules("------------ SECTION: \"old\"\n"
                    "pay: SEQUENTIAL(\"A\")\n"
                    "------------ SECTION: \"New\"\n"
                    "pay: SEQUENTIAL(\"A\")\n"),
            0)
      << d.msg();
  ASSERT_EQ(d.nsegments(), 1);
  EXPECT_STREQ(d.segment(0)->ab_section_name, "NEW");
  EXPECT_EQ(d.segment(0)->ab_v_labels, nullptr);  // a SECTION: record carries no label

  struct Case {
    int inside_script;
    const char *forced;
    int level;
    const char *msg;  // empty: parses, and the segment has no section name
  } cases[] = {{0, "X", 0, "SECTION name must be \"X\""},
               {1, nullptr, 10, "SECTION name not allowed inside a payrule script"},
               {1, nullptr, 9, ""}};
  for (const Case &k : cases) {
    RuleDeal e;
    e.level(k.level);
    e.input("------------ SECTION: \"Y\"\npay: SEQUENTIAL(\"A\")\n");
    auto *anchor = orvelsys_alloc_n<CLASSIC_PAYRULE_ANCHOR>(1, &e.c->cmo_orvelsys);
    e.c->cmo_payrules = anchor;
    const int rc = e.trap([&] { cm_pars_rules(e.c, anchor, k.inside_script, k.forced); });
    if (*k.msg) {
      EXPECT_NE(rc, 0);
      EXPECT_THAT(e.msg(), StartsWith(k.msg));
    } else {
      ASSERT_EQ(rc, 0) << e.msg();
      ASSERT_NE(anchor->cpa_ab_list, nullptr);
      EXPECT_EQ(anchor->cpa_ab_list->ab_section_name, nullptr);
    }
  }
}

TEST(RuleSections, TheMainSectionTakesInRulesParsedBeforeIt) {
  RuleDeal d;
  CMO *c = d.c;
  // Rules of a named section read before the main ones, held apart.
  auto *early = orvelsys_alloc_n<CLASSIC_PAYRULE_ANCHOR>(1, &c->cmo_orvelsys);
  early->cpa_parse_before_mainrule = 1;
  c->cmo_temp_section_payrules = early;
  d.input("------------ SECTION: \"LAST\"\npay: SEQUENTIAL(\"A\")\n");
  ASSERT_EQ(d.trap([&] { cm_pars_rules(c, early, 0, "LAST"); }), 0) << d.msg();
  d.input("------------\npay: SEQUENTIAL(\"B#1\")\n! TRANCHE \"C\" SEN_FIX\n");
  int then = -1;
  ASSERT_EQ(d.trap([&] { then = cm_pars_main_payrule_section(c, 1, 0); }), 0) << d.msg();
  EXPECT_EQ(then, CM_DISP_SAME);
  EXPECT_EQ(c->cmo_temp_section_payrules, nullptr);
  ASSERT_EQ(d.nsegments(), 2);
  EXPECT_EQ(d.segment(0)->ab_section_name, nullptr);
  EXPECT_STREQ(d.segment(1)->ab_section_name, "LAST");
  EXPECT_EQ(c->cmo_payrules->cpa_parse_before_mainrule, 0);

  // A main section without segments leaves the deal without rules.
  RuleDeal e;
  e.input("! a comment\n! TRANCHE \"C\" SEN_FIX\n");
  ASSERT_EQ(e.trap([&] { cm_pars_main_payrule_section(e.c, 1, 0); }), 0) << e.msg();
  EXPECT_EQ(e.c->cmo_payrules, nullptr);
}

TEST(RuleSections, AlwaysFalseWhenChains) {
  struct Case {
    const char *text;
    int answer;
    bool joined_by_or;
  } cases[] = {{"when: IS_TRUE (0)\n", 1, false},
               {"when: NOT IS_TRUE (1)\n", 1, false},
               {"when: IS_TRUE (0)\n", 0, true},
               {"when: IS_TRUE (1)\n", 0, false},
               {"when: IS_MONTH(3) AND IS_TRUE (2 - 2)\n", 1, false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    RuleDeal d;
    ASSERT_EQ(d.rules(std::string("------------\n") + k.text), 0) << d.msg();
    PAY_RULE *w = d.segment(0)->ab_when;
    w->pr_when_or = k.joined_by_or;
    EXPECT_EQ(cm_when_rule_always_false(d.c, w), k.answer);
  }
}

TEST(RuleSections, WholeDealFileThroughTheLoadDriver) {
  // The collateral section's parser is a stand-in: it records what it read.
  static std::vector<std::string> seen;
  seen.clear();
  CM_SECTION_PARSER kept = cm_section_parsers[11];
  cm_section_parsers[11].sp_fcn = [](CMO *c, int, int step) -> int {
    if (step != CM_COLLAT_PARSE)
      return CM_DISP_NEXT;
    while (!cm_rdrec_v3(c, 1, 3, nullptr))
      seen.push_back(c->cmo_pars_tknp);
    c->cmo_pars_rdrec[0] = 0;
    c->cmo_pars_tknp = c->cmo_pars_rdrec;
    auto *p = (POOL_INFO *)orvelsys_sizemalloc_exact(sizeof(POOL_INFO), &c->cmo_orvelsys, nullptr);
    c->cmo_mpip = c->cmo_last_pip = p;
    c->cmo_npools = 1;
    cm_setup_group(c, 0)->group_is_ground_group |= 1;  // the pool sits in group 0
    return CM_DISP_STOP;
  };
  {
    LoadDeal d{0, "PT100"};
    d.write("pt100.cdi", "! PT100.CDI\n"
                         "! SETTLEMENT DATE: 20231228\n"
                         "! TRANCHE \"A\" SEN_FIX\n"
                         "BLOCK 400000000 AT 5 DELAY 0 FREQ M DATED 20240101 NEXT 20240125\n"
                         "! CMO BLOCK PAYMENT RULES\n"
                         "------------\n"
                         "pay:  SEQUENTIAL(\"A\")\n"
                         "------------\n"
                         "! COLLATERAL\n"
                         " POOL 1\n");
    d.c->cmo_curper_anchor_date = 20240125;
    d.c->cmo_deal_clock_info.dci_bond_first_paydate = 20240125;
    EXPECT_EQ(cm_deal_drive(d.c), 0) << (d.c->cmo_pars_errmsg1 ? d.c->cmo_pars_errmsg1 : "");
    ASSERT_NE(d.c->cmo_payrules, nullptr);
    ALLOC_BLOCK *s = d.c->cmo_payrules->cpa_ab_list;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ab_next, nullptr);
    ASSERT_NE(s->ab_pay, nullptr);
    PAY_RULE_ARG *a = s->ab_pay->pr_argsects[0];
    EXPECT_STREQ(a->pra_trname, "A");
    EXPECT_EQ(a->pra_argname_type, 255);
    EXPECT_EQ(a->pra_intval, 1);  // validated: the tranche is its block
    EXPECT_EQ(a->pra_recnum, 7);  // the rule's line in the file
    EXPECT_EQ(s->ab_pay->pr_line_num, 7);
    EXPECT_THAT(seen, ElementsAre("POOL 1"));
  }
  cm_section_parsers[11] = kept;
}

TEST(RuleUtilities, GroupsOfTranchesAndBlocks) {
  RuleDeal d;
  CMO *c = d.c;
  TRANCHE *b = get_tranche_trp_choice(c, (char *)"B");
  TRANCHE *a = get_tranche_trp_choice(c, (char *)"A");
  ASSERT_NE(b, nullptr);
  ASSERT_NE(a, nullptr);
  c->cmo_vblocks[2]->pb_groupno = 1;
  c->cmo_vblocks[3]->pb_groupno = 2;
  c->cmo_vblocks[4]->pb_groupno = 2;
  EXPECT_EQ(d.trap([&] { EXPECT_EQ(cm_tranche_groupno(c, b->t_trancheno), -999); }), 0) << d.msg();
  c->cmo_vblocks[2]->pb_groupno = 3;
  c->cmo_vblocks[3]->pb_groupno = 3;
  c->cmo_vblocks[4]->pb_groupno = 3;
  EXPECT_EQ(cm_tranche_groupno(c, b->t_trancheno), 3);
  EXPECT_EQ(cm_tranche_groupno(c, a->t_trancheno), 0);
  EXPECT_EQ(cm_block_is_in_group(c, c->cmo_vblocks[2], 0), 1);
  EXPECT_EQ(cm_block_is_in_group(c, c->cmo_vblocks[2], 3), 1);
  // A tranche number past the deal's ends the load.
  EXPECT_NE(d.trap([&] { cm_tranche_groupno(c, 99); }), 0);
  EXPECT_THAT(d.msg(), StartsWith("Bad tranche# 99"));
}

TEST(RuleUtilities, BalancesByGroupAndXrsKind) {
  RuleDeal d;
  CMO *c = d.c;
  for (int i = 1; i <= 4; i++) {
    c->cmo_vblocks[i]->pb_real = 1;
    c->cmo_vblocks[i]->pb_bal = i;
    c->cmo_vblocks[i]->pb_settle_bal = 10 * i;
  }
  c->cmo_vblocks[2]->pb_is_xrs = -1;
  c->cmo_vblocks[3]->pb_is_xrs = 1;
  c->cmo_vblocks[4]->pb_support_bitflag = 0x01;
  EXPECT_EQ(cm_get_blkbal(c, 0, 0, 0), 1 + 2 + 3);
  EXPECT_EQ(cm_get_blkbal(c, 2, 0, 0), 60);
  EXPECT_EQ(cm_get_blkbal(c, 0, 0, 1), 2);
  EXPECT_EQ(cm_get_blkbal(c, 0, 0, 2), 1);  // leaves out XRS 1 as well
  EXPECT_EQ(cm_get_blkbal(c, 0, 0, 7), 0);
  EXPECT_EQ(cm_get_blkbal(c, 1, 0, 0), 1000000 + 500000 + 250000);
}

TEST(RuleUtilities, ClaimBucketsAreNumberedInListOrder) {
  RuleDeal d;
  CREDIT cr{};
  EXPECT_EQ(cm_get_cred_cbtp(d.c, &cr, "X", 0), nullptr);
  CRED_CLAIM_BUCKET *b1 = cm_get_cred_cbtp(d.c, &cr, "X", 1);
  b1->cbt_name = orvelsys_cpymalloc("X", &d.c->cmo_orvelsys, nullptr);
  CRED_CLAIM_BUCKET *b2 = cm_get_cred_cbtp(d.c, &cr, "Y", 1);
  EXPECT_EQ(cm_get_cred_cbtp(d.c, &cr, "X", 1), b1);
  EXPECT_EQ(b1->cbt_cbtno, 1);
  EXPECT_EQ(b2->cbt_cbtno, 2);
  EXPECT_EQ(b2->cbt_lastcdu_deferclaim_old, 1e-20);
  EXPECT_EQ(b2->cbt_lastcdu_deferclaim_int, 1e-20);
  EXPECT_EQ(cm_get_cred_cbtp(d.c, &cr, "Y", 0), nullptr);  // found once the caller names it
  EXPECT_EQ(d.c->cmo_n_cred_claim_buckets, 2);
  while (CRED_CLAIM_BUCKET *b = cr.cred_claim_bucket_list) {
    cr.cred_claim_bucket_list = b->cbt_next;
    orvelsys_free(b->cbt_name, 0, &d.c->cmo_orvelsys, nullptr);
    orvelsys_free(b, 0, &d.c->cmo_orvelsys, nullptr);
  }
}

TEST(RuleUtilities, TrancheNamesBecomeTheirBlocks) {
  RuleDeal d;
  CMO *c = d.c;
  PAY_RULE rule{};
  auto *first = orvelsys_alloc_n<PAY_RULE_ARG>(1, &c->cmo_orvelsys);
  PAY_RULE_ARG *prev = first, *cur = first;
  d.input("\"B\", \"A\"\n");
  ASSERT_EQ(d.trap([&] {
              cm_rdrec_v3(c, 1, 3, nullptr);
              EXPECT_EQ(cm_pars_one_rule_arg(c, 0, &rule, &prev, &cur, 8), 1);
            }),
            0)
      << d.msg();
  EXPECT_THAT(codes(first), ElementsAre(2, 3, 4));
  EXPECT_EQ(first->pra_argname_type, 255);
  EXPECT_EQ(first->pra_next->pra_argname_type, 0);
  EXPECT_STREQ(first->pra_next->pra_next->pra_trname, "B");
  EXPECT_EQ(cur, first->pra_next->pra_next);
  EXPECT_EQ(prev, first->pra_next);
  EXPECT_EQ(cur->pra_ptrval, c->cmo_vblocks[4]);
  // Read by whole word, MINUS is its own keyword.
  PAY_RULE_ARG *k = orvelsys_alloc_n<PAY_RULE_ARG>(1, &c->cmo_orvelsys);
  d.input("MINUS, \"A\"\n");
  ASSERT_EQ(d.trap([&] {
              cm_rdrec_v3(c, 1, 3, nullptr);
              PAY_RULE_ARG *p = k, *q = k;
              EXPECT_EQ(cm_pars_one_rule_arg(c, 0, &rule, &p, &q, 3), 1);
            }),
            0)
      << d.msg();
  EXPECT_EQ(k->pra_intval, PR_ARG_MINUS);
  rule.pr_argsects = orvelsys_alloc_n<PAY_RULE_ARG *>(2, &c->cmo_orvelsys);
  rule.pr_argsects[0] = first;
  rule.pr_argsects[1] = k;
  rule.pr_nargsects = 2;
  PAY_RULE *r = orvelsys_alloc_n<PAY_RULE>(1, &c->cmo_orvelsys);
  *r = rule;
  cmo_alloc_free(c, r);
}

TEST(RuleUtilities, AccumulatingVariablesMayNotOverlap) {
  RuleDeal d;
  PAY_RULE a{}, b{};
  a.pr_calcvar = 3;
  a.pr_line_num = 7;
  b.pr_calcvar = 3;
  b.pr_line_num = 9;
  EXPECT_NE(d.trap([&] { cm_errchk_pr_calcvar_overlap(d.c, &a, &b); }), 0);
  EXPECT_THAT(d.msg(), StartsWith("accum #var (V3) used in payrule line 7 duplicates accum #var used in payrule line 9"));
  b.pr_calcvar = 4;
  EXPECT_EQ(d.trap([&] { cm_errchk_pr_calcvar_overlap(d.c, &a, &b); }), 0);
  b.pr_calcvar = 0;
  EXPECT_EQ(d.trap([&] { cm_errchk_pr_calcvar_overlap(d.c, &a, &b); }), 0);
}

}  // namespace

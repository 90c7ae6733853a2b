// Rule arguments after the whole deal is known: written names become block,
// class and group numbers, a tranche its blocks; pay rules that pay several
// blocks get the list of blocks no later rule pays.
#include <gmock/gmock.h>

#include <string>

#include "rule_fixture.h"

using namespace ruletest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Parses one rule section and resolves the names of its statements of kind
// mainrule in every segment; 0 when both went through.
int resolve(RuleDeal &d, const std::string &text, int mainrule = PR_MAIN_PAY) {
  if (int rc = d.rules(text))
    return rc;
  return d.trap([&] {
    for (ALLOC_BLOCK *ab = d.segment(0); ab; ab = ab->ab_next) {
      PAY_RULE *list = mainrule == PR_MAIN_PAY    ? ab->ab_pay
                       : mainrule == PR_MAIN_FROM ? ab->ab_from
                       : mainrule == PR_MAIN_WHEN ? ab->ab_when
                                                  : ab->ab_subject;
      expand_pra_trname(d.c, list, mainrule);
    }
  });
}

std::vector<int> types(const PAY_RULE_ARG *a) {
  std::vector<int> v;
  for (; a; a = a->pra_next)
    v.push_back(a->pra_argname_type);
  return v;
}

TRANCHE *tranche(RuleDeal &d, const char *name) {
  std::string n = name;
  TRANCHE *trp = get_tranche_trp_choice(d.c, n.data());
  EXPECT_NE(trp, nullptr) << name;
  return trp;
}

TEST(RuleNames, TranchesBecomeTheirBlocks) {
  RuleDeal d;  // A: block 1; B: blocks 2, 3, 4
  ASSERT_EQ(resolve(d, "pay: SEQUENTIAL(\"B\", \"A\")\n"), 0) << d.msg();
  PAY_RULE_ARG *a = d.segment(0)->ab_pay->pr_argsects[0];
  EXPECT_THAT(codes(a), ElementsAre(2, 3, 4, 1));
  EXPECT_THAT(types(a), ElementsAre(255, 0, 0, 255));
  EXPECT_STREQ(a->pra_next->pra_next->pra_trname, "B");
  EXPECT_EQ(d.c->cmo_pars_recnum, 0);
}

TEST(RuleNames, BlockComponentIndex) {
  RuleDeal d;
  ASSERT_EQ(resolve(d, "pay: SEQUENTIAL(\"B#2\")\n"), 0) << d.msg();
  PAY_RULE_ARG *a = d.segment(0)->ab_pay->pr_argsects[0];
  EXPECT_THAT(codes(a), ElementsAre(3));
  EXPECT_EQ(a->pra_blkpct, 2);
  EXPECT_STREQ(a->pra_trname, "B#2");
  // "B#1." once read '.' as a digit and named block 8.
  for (const char *bad : {"B#0", "B#4", "B#1.", "B#", "A#2", "B#99999999999"}) {
    RuleDeal e;
    EXPECT_NE(resolve(e, std::string("pay: SEQUENTIAL(\"") + bad + "\")\n"), 0) << bad;
    EXPECT_THAT(e.msg(), HasSubstr(std::string("Bad block component index number ") + bad)) << bad;
  }
}

TEST(RuleNames, BadAndOldNames) {
  {
    RuleDeal d;
    EXPECT_NE(resolve(d, "pay: SEQUENTIAL(\"A\", \"C\")\n"), 0);
    EXPECT_THAT(d.msg(), HasSubstr("Bad tranche name in pay rule argument C "));
  }
  {
    RuleDeal d;
    EXPECT_NE(resolve(d, "pay: SEQUENTIAL(\"C#1\")\n"), 0);
    EXPECT_THAT(d.msg(), HasSubstr("Bad tranche name in pay rule argument C#1 "));
  }
  const char *mb =
      "! TRANCHE \"M\" SEN_FIX\nBLOCK 1000 AT 5 DELAY 0 FREQ M DATED 20240101 NEXT 20240125\n"
      "! TRANCHE \"B\" SEN_FIX\nBLOCK 1000 AT 5\n";
  {
    RuleDeal d(mb);
    ASSERT_EQ(resolve(d, "pay: SEQUENTIAL(\"MEZZ\", \"JUNIOR\")\n"), 0) << d.msg();
    PAY_RULE_ARG *a = d.segment(0)->ab_pay->pr_argsects[0];
    EXPECT_THAT(codes(a), ElementsAre(1, 2));
    EXPECT_STREQ(a->pra_trname, "M");
  }
  {
    // A deal that has a tranche MEZZ keeps it.
    RuleDeal d(
        "! TRANCHE \"M\" SEN_FIX\nBLOCK 1000 AT 5 DELAY 0 FREQ M DATED 20240101 NEXT 20240125\n"
        "! TRANCHE \"MEZZ\" SEN_FIX\nBLOCK 1000 AT 5\n");
    ASSERT_EQ(resolve(d, "pay: SEQUENTIAL(\"MEZZ\")\n"), 0) << d.msg();
    EXPECT_THAT(codes(d.segment(0)->ab_pay->pr_argsects[0]), ElementsAre(2));
  }
}

TEST(RuleNames, PseudoTranchesByRuleKind) {
  RuleDeal d;
  TRANCHE *b = tranche(d, "B");
  PAY_RULE pay{};
  struct Case {
    int pseudo, mainrule, funcnum, ith, bad;
  } cases[] = {
      {0, PR_MAIN_FROM, 0, 0, 0},
      {9, PR_MAIN_SUBJECT, 0, 0, 0},
      {16, PR_MAIN_PAY, PR_PAY_RATIO, 0, 0},
      {3, PR_MAIN_WHEN, 0, 0, 0},
      {3, PR_MAIN_FROM, 0, 0, 1},
      {3, PR_MAIN_SUBJECT, 0, 0, 1},
      {3, PR_MAIN_PAY, PR_PAY_PRO_RATA, 0, 0},
      {3, PR_MAIN_PAY, PR_PAY_COUPON, 0, 0},
      {3, PR_MAIN_PAY, PR_PAY_SEQUENTIAL, 0, 1},  // three blocks
      {3, PR_MAIN_PAY, PR_PAY_AS_INTEREST, 0, 1},
      {3, PR_MAIN_PAY, PR_PAY_CONSTANT_RATIO, 0, 1},
      {3, PR_MAIN_PAY, PR_PAY_CONSTANT_RATIO, 1, 0},
      {3, PR_MAIN_PAY, PR_PAY_RATIO, 1, 1},
      {4, PR_MAIN_WHEN, 0, 0, 1},
      {15, PR_MAIN_PAY, PR_PAY_PRO_RATA, 0, 1},
      {17, PR_MAIN_WHEN, 0, 0, 1},
  };
  for (const Case &k : cases) {
    b->t_pseudo_type = (char)k.pseudo;
    pay.pr_funcnum = (unsigned char)k.funcnum;
    EXPECT_EQ(cm_bad_trname_usage(d.c, b, k.mainrule, &pay, k.ith), k.bad)
        << k.pseudo << " " << k.mainrule << " " << k.funcnum << " " << k.ith;
  }
  b->t_pseudo_type = 3;
  pay.pr_funcnum = PR_PAY_SEQUENTIAL;
  TRANCHE *a = tranche(d, "A");
  a->t_pseudo_type = 3;
  EXPECT_EQ(cm_bad_trname_usage(d.c, a, PR_MAIN_PAY, &pay, 0), 0);  // one block
  b->t_pseudo_type = 0;
  a->t_pseudo_type = 0;
}

TEST(RuleNames, IllegalPseudoTrancheAtLevelTen) {
  RuleDeal d;
  ASSERT_EQ(d.rules("pay: PRO_RATA(\"B\")\n"), 0) << d.msg();
  tranche(d, "B")->t_pseudo_type = 4;
  d.level(10);
  EXPECT_NE(d.trap([&] { expand_pra_trname(d.c, d.segment(0)->ab_pay, PR_MAIN_PAY); }), 0);
  EXPECT_THAT(d.msg(), HasSubstr("Illegal pseudo tranche name in pay rule argument B "));
  tranche(d, "B")->t_pseudo_type = 0;
}

TEST(RuleNames, SchedulesAreNotYetResolved) {
  RuleDeal d;
  EXPECT_NE(resolve(d, "subject: BALANCE_SCHED(SCH \"S1\")\npay: SEQUENTIAL(\"A\")\n", PR_MAIN_SUBJECT), 0);
  EXPECT_THAT(d.msg(), HasSubstr("not yet supported: schedule names in payment rules"));
}

/* ---- clean-up lists ---- */

std::vector<int> cleanup(const PAY_RULE *prp) {
  std::vector<int> v;
  for (const PRCLN *e = prp->pr_clnp; e; e = e->prcln_next)
    v.push_back(e->prcln_blockno);
  return v;
}

TEST(RuleCleanup, BlocksNoLaterRulePays) {
  RuleDeal d;
  ASSERT_EQ(resolve(d,
                    "pay: RATIO(\"B#2\", \"B#3\")\n"
                    "------------\n"
                    "pay: SEQUENTIAL(\"B#3\")\n"),
            0)
      << d.msg();
  ALLOC_BLOCK *s1 = d.segment(0);
  ASSERT_EQ(d.trap([&] { alter_enforce_conc_rules(d.c, s1); }), 0) << d.msg();
  EXPECT_THAT(cleanup(s1->ab_pay), ElementsAre(3));
  EXPECT_EQ(block_in_prp_chain(d.c, d.segment(1)->ab_pay, 4), 1);
  EXPECT_EQ(block_in_prp_chain(d.c, d.segment(1)->ab_pay, 3), 0);
  // HOLD leaves the rule without a list, also for blocks read before it.
  RuleDeal h;
  ASSERT_EQ(resolve(h, "pay: RATIO(\"B#2\", \"B#3\", HOLD V1)\n"), 0) << h.msg();
  ASSERT_EQ(h.trap([&] { alter_enforce_conc_rules(h.c, h.segment(0)); }), 0) << h.msg();
  EXPECT_TRUE(cleanup(h.segment(0)->ab_pay).empty());
}

TEST(RuleCleanup, RulesAfterInTheSameSegmentAndRulesThatTakeNoPart) {
  RuleDeal d;
  ASSERT_EQ(resolve(d,
                    "pay: RATIO(\"B\")\n"
                    "pay: SEQUENTIAL(\"B#1\")\n"
                    "pay: SEQUENTIAL(\"A\")\n"),
            0)
      << d.msg();
  ALLOC_BLOCK *s1 = d.segment(0);
  ASSERT_EQ(d.trap([&] { alter_enforce_conc_rules(d.c, s1); }), 0) << d.msg();
  EXPECT_THAT(cleanup(s1->ab_pay), ElementsAre(4, 3));
  EXPECT_TRUE(cleanup(s1->ab_pay->pr_next).empty());
  EXPECT_TRUE(cleanup(s1->ab_pay->pr_next->pr_next).empty());
}

/* ---- loss marks ---- */

TEST(RuleLossMarks, TranchesTakeTheirBlocksNoWritedownMarks) {
  RuleDeal d;
  CMO *c = d.c;
  TRANCHE *a = tranche(d, "A"), *b = tranche(d, "B");
  PAYBLOCK **v = c->cmo_vblocks;
  v[3]->pb_no_writedown = 1;
  c->cmo_have_t_no_writedown = 2;
  cm_refresh_t_no_writedown(c);  // a deal without losses: nothing
  EXPECT_EQ(b->t_no_writedown, 0);
  EXPECT_EQ(c->cmo_have_t_no_writedown, 2);
  c->cmo_deal_with_losses = 1;
  a->t_no_writedown = 2;  // written NO_WRITEDOWN
  cm_refresh_t_no_writedown(c);
  EXPECT_EQ(b->t_no_writedown, 1);
  EXPECT_EQ(a->t_no_writedown, 2);
  EXPECT_EQ(c->cmo_have_t_no_writedown, 1);
  cm_refresh_t_no_writedown(c);  // bit 2 no longer set
  EXPECT_EQ(c->cmo_have_t_no_writedown, 1);
  // A notional block's mark does not count, nor a written mark alone.
  b->t_no_writedown = 0;
  v[3]->pb_is_notional = 1;
  c->cmo_have_t_no_writedown = 2;
  cm_refresh_t_no_writedown(c);
  EXPECT_EQ(b->t_no_writedown, 0);
  EXPECT_EQ(c->cmo_have_t_no_writedown, 0);
}

TEST(RuleLossMarks, ResurrectionByRecoveries) {
  RuleDeal d;
  CMO *c = d.c;
  TRANCHE *a = tranche(d, "A"), *b = tranche(d, "B");
  EXPECT_EQ(cm_tranche_may_resurrect_by_rpl(c, nullptr), 0);
  EXPECT_EQ(cm_tranche_may_resurrect_by_rpl(c, b), 0);
  c->cmo_vblocks[4]->pb_may_resurrect_by_rpl = 1;
  EXPECT_EQ(cm_tranche_may_resurrect_by_rpl(c, b), 1);
  EXPECT_EQ(cm_tranche_may_resurrect_by_rpl(c, a), 0);
  TRANCHE none{};
  EXPECT_EQ(cm_tranche_may_resurrect_by_rpl(c, &none), 0);
}

}  // namespace

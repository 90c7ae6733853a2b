// Errors by object number, fixed deal errors and requested random errors.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>

#include "cmoerr_fixture.h"

namespace {

struct NumberCase {
  const char *what;
  std::function<void *(CMO *)> raise;
  const char *expected;
};

TEST(CmoErrObj, NumberRaisersWriteTheirMessageAndRaiseAtLevel0) {
  PAY_RULE rule120{}, rule0{};
  rule120.pr_line_num = 120;
  const NumberCase cases[] = {
      {"tranche", [](CMO *c) { return (void *)cm_tranche_errdieno(c, 7); }, "Bad tranche# 7 "},
      {"block", [](CMO *c) { return (void *)cm_block_errdieno(c, 12); }, "Bad block# 12 "},
      {"first keyword", [](CMO *c) { return (void *)cm_block_errdieno(c, 9601); },
       "Bad use of PRIOR keyword in a payment rule."},
      {"last keyword", [](CMO *c) { return (void *)cm_block_errdieno(c, 9633); },
       "Bad use of DRF_SCHED keyword in a payment rule."},
      {"below the keywords", [](CMO *c) { return (void *)cm_block_errdieno(c, 9600); }, "Bad block# 9600 "},
      {"above the keywords", [](CMO *c) { return (void *)cm_block_errdieno(c, 9636); }, "Bad block# 9636 "},
      {"keyword code without a name", [](CMO *c) { return (void *)cm_block_errdieno(c, 9634); }, "Bad block# 9634 "},
      {"class", [](CMO *c) { return (void *)cm_class_errdieno(c, 3); }, "Bad class# 3 "},
      {"schedule beyond those parsed", [](CMO *c) { return (void *)cm_sched_errdieno(c, 5); },
       "Bad schedule # 5.  Exceeds number of schedules parsed from CDI (3)."},
      {"schedule within those parsed", [](CMO *c) { return (void *)cm_sched_errdieno(c, 3); }, "Bad schedule # 3."},
      {"arg section of a rule", [&](CMO *c) { return (void *)cm_argsect_errdieno(c, &rule120, 4); },
       "Bad arg sect# 4 at line 120 "},
      {"arg section, rule on line 0", [&](CMO *c) { return (void *)cm_argsect_errdieno(c, &rule0, 4); },
       "Bad arg sect# 4"},
      {"arg section without rule", [](CMO *c) { return (void *)cm_argsect_errdieno(c, nullptr, 4); },
       "Bad arg sect# 4"},
      {"index", [](CMO *c) { return (void *)cm_index_errdieno(c, 11); }, "Bad index# 11 "},
      {"group", [](CMO *c) { return (void *)cm_group_errdieno(c, 2); }, "can't find GROUP# 2 "},
  };
  for (const NumberCase &c : cases) {
    for (int checking : {-1, 0}) {
      TestDeal d;
      d.cmop->cmo_nschedules = 3;
      d.err()->cmoerr_error_checking_level = checking;
      d.cmop->cmo_cmoenvp->cmoenv_dont_set_sticky_per = 1;
      void *result = &d;
      const int code = trap_code(d.cmop, [&] { result = c.raise(d.cmop); });
      EXPECT_EQ(code, checking < 0 ? 0 : CMO_JUMP_RUNTIME) << c.what;
      if (checking < 0) {
        EXPECT_EQ(result, nullptr) << c.what;
      }
      EXPECT_EQ(d.msg(), c.expected) << c.what << " checking " << checking;
      EXPECT_EQ(d.err()->cmoerr_begin_error_checking, 0) << c.what;
      EXPECT_EQ(d.cmop->cmo_cmoenvp->cmoenv_dont_set_sticky_per, 1) << c.what;
    }
  }
}

struct BracketSeen {
  int begin = -1;
  int sticky = -1;
};

int bracket_filter(CMO *cmop, void *userp, int, const char *) {
  auto *seen = static_cast<BracketSeen *>(userp);
  seen->begin = cmop->cmo_cmoerrp->cmoerr_begin_error_checking;
  seen->sticky = cmop->cmo_cmoenvp->cmoenv_dont_set_sticky_per;
  return 1;
}

TEST(CmoErrObj, BracketIsOpenDuringTheRaiseAndClosedAfterIt) {
  TestDeal d;
  BracketSeen seen;
  d.cmop->cmo_trap_errdie_fcn = bracket_filter;
  d.cmop->cmo_trap_errdie_userp = &seen;
  d.cmop->cmo_cmoenvp->cmoenv_dont_set_sticky_per = -2;
  EXPECT_EQ(cm_tranche_errdieno(d.cmop, 1), nullptr) << "a filter that takes the error makes the lookup give NULL";
  EXPECT_EQ(seen.begin, 1);
  EXPECT_EQ(seen.sticky, 3);
  EXPECT_EQ(d.err()->cmoerr_begin_error_checking, 0);
  EXPECT_EQ(d.cmop->cmo_cmoenvp->cmoenv_dont_set_sticky_per, -2);
}

TEST(CmoErrObj, FixedDealErrors) {
  PAY_RULE_ARG arg{};
  arg.pra_recnum = 57;
  struct Case {
    const char *what;
    std::function<void(CMO *)> raise;
    const char *expected;
  } cases[] = {
      {"number with text", [](CMO *c) { cm_errdieno(c, "No such thing", 13); }, "No such thing (13)"},
      {"rule argument", [&](CMO *c) { cm_prap_errdie(c, &arg, "Bad argument"); }, "Bad argument, D1.CDI line# 57"},
      {"rule argument in the buffer",
       [&](CMO *c) {
         snprintf(c->cmo_cmoerrp->cmoerr_errbuff, 100, "Inside");
         cm_prap_errdie(c, &arg, c->cmo_cmoerrp->cmoerr_errbuff);
       },
       "Inside, D1.CDI line# 57"},
      {"no rule argument", [](CMO *c) { cm_prap_errdie(c, nullptr, "Bad argument"); }, "Bad argument"},
      {"currency", [](CMO *c) { cm_deal_currency_errdie(c); },
       "Deal D1 referenced a currency without specifying a DEAL_CURRENCY"},
  };
  for (const auto &c : cases) {
    TestDeal d("D1");
    d.err()->cmoerr_error_checking_level = -1;  // these raise whatever the level
    EXPECT_EQ(trap_code(d.cmop, [&] { c.raise(d.cmop); }), CMO_JUMP_RUNTIME) << c.what;
    EXPECT_EQ(d.msg(), c.expected) << c.what;
  }
}

TEST(CmoErrObj, WildParentReferenceCheckNeedsAllThreeConditions) {
  struct Case {
    char app_spec;
    bool defined;
    char active;
    int checking;
    bool raises;
  } cases[] = {
      {4, true, 1, 1, true},  {3, true, 1, 1, false}, {4, false, 1, 1, false},
      {4, true, 0, 1, false}, {4, true, 1, 0, false}, {4, true, 1, -1, false},
  };
  for (const Case &c : cases) {
    TestDeal top("TOP"), kid("KID");
    DEFINEDVAR vars[2] = {{(char *)"OTHER", 1}, {(char *)"#_QA_WILD_CMO_PARENT_DEALREFP", c.active}};
    top.cmop->cmo_definedvars = vars;
    top.cmop->cmo_n_definedvars = c.defined ? 2 : 1;
    kid.cmop->cmo_where_is_matriarch = top.cmop;
    kid.cmop->cmo_orvel_app_spec = c.app_spec;
    kid.err()->cmoerr_error_checking_level = c.checking;
    DEALREF *ref = (DEALREF *)&top;
    const int code =
        trap_code(kid.cmop, [&] { ref = cm_errdie_wild_cmo_parent_dealrefp(kid.cmop, "CM_GET_DEALREF_CMOP"); });
    EXPECT_EQ(code, c.raises ? CMO_JUMP_RUNTIME : 0);
    if (c.raises) {
      EXPECT_EQ(kid.msg(), "Deal KID had (before 3.4e_p1) wild cmo_parent_dealrefp at (CM_GET_DEALREF_CMOP)");
    } else {
      EXPECT_EQ(ref, nullptr);
    }
    top.cmop->cmo_definedvars = nullptr;
  }
}

TEST(CmoErrObj, WildParentReferenceIsNonFatal) {
  TestDeal d("KID");
  DEFINEDVAR var{(char *)"#_QA_WILD_CMO_PARENT_DEALREFP", 1};
  d.cmop->cmo_definedvars = &var;
  d.cmop->cmo_n_definedvars = 1;
  d.cmop->cmo_orvel_app_spec = 4;
  d.err()->cmoerr_error_checking_level = 2;
  d.cmop->cmo_deal_is_info_only = 1;  // non-fatal errors of info-only deals are skipped
  EXPECT_EQ(trap_code(d.cmop, [&] { EXPECT_EQ(cm_errdie_wild_cmo_parent_dealrefp(d.cmop, "W"), nullptr); }), 0);
  d.cmop->cmo_definedvars = nullptr;
}

TEST(CmoErrObj, RandomSamplesRepeatForASeed) {
  EXPECT_EQ(cmo_set_random_seed(17), 17);
  EXPECT_EQ(cmo_random_seed, 17);
  const long before = (long)time(nullptr);
  const int s0 = cmo_set_random_seed(0);
  EXPECT_GE((long)s0, before);
  EXPECT_LE((long)s0, (long)time(nullptr));

  auto sample_run = [](int seed) {
    TestDeal d("RND");
    OCMOMISC_ALTERUSE alt{};
    d.cmop->cmo_alterusep = &alt;
    cmo_set_random_seed(seed);
    std::string hits;
    char buf[300];
    for (int i = 0; i < 200; i++)
      hits += cmo_random_sample(d.cmop, buf, 3) ? '1' : '0';
    EXPECT_EQ(d.cmop->cmo_random_error_count, 200);
    return hits;
  };
  const std::string a = sample_run(17), b = sample_run(17);
  EXPECT_EQ(a, b);
  EXPECT_NE(a.find('1'), std::string::npos);
  EXPECT_NE(a.find('0'), std::string::npos);

  TestDeal d("RND");
  OCMOMISC_ALTERUSE alt{};
  d.cmop->cmo_alterusep = &alt;
  cmo_set_random_seed(17);
  char buf[300];
  for (int i = 0; i < 50; i++) {
    if (cmo_random_sample(d.cmop, buf, 3)) {
      EXPECT_EQ(std::string(buf), " RANDOM ERROR: deal RND err_count " + std::to_string(i + 1) + " seed 17 ");
      break;
    }
  }
}

TEST(CmoErrObj, RandomSampleByCount) {
  TestDeal d("RND");
  OCMOMISC_ALTERUSE alt{};
  alt.altu_ppmdl_finetune = (char *)"RND";
  alt.altu_ppmdl_ratetype = 4;
  d.cmop->cmo_alterusep = &alt;
  cmo_set_random_seed(5);
  char buf[300];
  std::string hits;
  for (int i = 0; i < 6; i++)
    hits += cmo_random_sample(d.cmop, buf, 1) ? '1' : '0';
  EXPECT_EQ(hits, "000100");
  EXPECT_STREQ(buf, " ERROR REQUESTED BY RANDOM_COUNT: deal RND err_count 4 ");
}

TEST(CmoErrObj, RandomSampleOff) {
  struct Case {
    char off;
    int type;
    char phase;
    const char *fn;
    int seed;
  } cases[] = {{1, 0, 4, nullptr, 9}, {0, 2, 7, nullptr, 9}, {0, 2, 1, "d.cdi", 9}, {0, 0, 4, nullptr, 0}};
  for (const Case &c : cases) {
    TestDeal d;
    OCMOMISC_ALTERUSE alt{};
    alt.altu_ppmdl_type = c.type;
    d.cmop->cmo_alterusep = &alt;
    d.cmop->cmo_random_error_off = c.off;
    d.cmop->cmo_parsing_what = c.phase;
    d.cmop->cmo_pars_fn = (char *)c.fn;
    cmo_set_random_seed(9);
    cmo_random_seed = c.seed;
    char buf[300];
    for (int i = 0; i < 20; i++)
      EXPECT_EQ(cmo_random_sample(d.cmop, buf, 1), 0);
    EXPECT_EQ(d.cmop->cmo_random_error_count, 0);
  }
  cmo_random_seed = 0;
}

TEST(CmoErrObj, LookupsByNumberGiveTheObjectOrRaise) {
  TestDeal d;
  TRANCHE t0{}, t1{};
  t0.t_next = &t1;
  t1.t_trancheno = 1;
  d.cmop->cmo_tranches = &t0;
  d.cmop->cmo_ntranches = 1;
  EXPECT_EQ(cmo_trancheno_p(d.cmop, 1), &t1);
  EXPECT_EQ(trap_code(d.cmop, [&] { cmo_trancheno_p(d.cmop, 2); }), CMO_JUMP_RUNTIME);
  EXPECT_EQ(d.msg(), "CMO_TRANCHENO_P: vtranches==NULL, trno not found (2)");
  EXPECT_EQ(trap_code(d.cmop, [&] { cmo_blockno_p(d.cmop, 0); }), CMO_JUMP_RUNTIME);
  EXPECT_EQ(d.msg(), "CMO_BLOCKNO_P: vblocks==NULL, blk# not found (0)");
}

}  // namespace

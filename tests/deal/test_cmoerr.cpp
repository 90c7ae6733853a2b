// The deal's error raiser, its traps, error information and last resort.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/ocmolib_int.h"
#include "cmoerr_fixture.h"
#include "formula/expr.h"

namespace {

TEST(CmoErr, RunTimeMessagesCarryTheirContext) {
  struct Case {
    const char *what;
    int curper;
    long paydate;
    bool child;
    const char *pars_fn;
    int recnum;
    char parsing_what;
    const char *expected;
  } cases[] = {
      {"period 0, no file: first text alone", 0, 20240125, false, nullptr, 0, 4, "x"},
      {"top deal at period 3", 3, 20240125, false, nullptr, 0, 4, "x, (at time 20240125, month 3)"},
      {"child deal names itself", 2, 20231225, true, nullptr, 0, 4, "x, (at time 20231225, month 2, deal D1)"},
      {"file of a parsed deal", 0, 0, false, "d1.cdi", 7, 4, "x\n  (Run-time parsing error at line #7 of d1.cdi)"},
      {"script: no time context", 5, 20240125, false, nullptr, 0, 6, "x y z"},
  };
  for (const Case &c : cases) {
    TestDeal d;
    TestDeal mom("MOM");
    CMO *cmop = d.cmop;
    cmop->cmo_curper = c.curper;
    cmop->cmo_cur_paydate = c.paydate;
    cmop->cmo_where_is_mommy = c.child ? mom.cmop : nullptr;
    cmop->cmo_pars_fn = (char *)c.pars_fn;
    cmop->cmo_pars_recnum = c.recnum;
    cmop->cmo_parsing_what = c.parsing_what;
    const int code = trap_code(cmop, [&] { cm_errdie(cmop, 0, nullptr, "x", "y", "z"); });
    EXPECT_EQ(code, CMO_JUMP_RUNTIME) << c.what;
    EXPECT_EQ(d.msg(), c.expected) << c.what;
    EXPECT_EQ(d.err()->cmoerr_has_runtime_error, 1) << c.what;
    EXPECT_EQ(cmop->cmo_errdie_inprog, 0) << c.what;
    EXPECT_EQ(d.err()->cmoerr_longjmp_buffp, nullptr) << c.what;
    EXPECT_EQ(d.err()->cmoerr_setup_longjmp_level, 0) << c.what;
    ASSERT_NE(cm_get_errinfo(cmop), nullptr);
    EXPECT_STREQ(cm_get_errinfo(cmop)->errinfo_errmsg, c.expected);
  }
}

TEST(CmoErr, RunTimeParsingShowsTheDataAndTheChoices) {
  TestDeal d;
  CMO *cmop = d.cmop;
  char rec[] = "PAY TO A12";
  cmop->cmo_parsing_what = 5;
  cmop->cmo_pars_rdrec = rec;
  cmop->cmo_pars_tknp = rec + 7;
  const char *choices[] = {"A1", "A2", nullptr};
  const int code = trap_code(cmop, [&] { cm_errdie(cmop, 0, choices, "bad", "name", ""); });
  EXPECT_EQ(code, CMO_JUMP_RUNTIME);
  EXPECT_EQ(d.msg(), "bad name\n\nParsing data:\nA12\n\nValid choices are:\n  A1  A2");
}

TEST(CmoErr, ParseErrorsJumpWithCode1AndFileContext) {
  struct Case {
    const char *what;
    const char *fn;
    int recnum;
    char fake_cdi;
    const char *dealname;
    int level;
    int errwhen;
    const char *expected;
  } cases[] = {
      {"record of a file", "deal.cdi", 12, 0, "D1", 0, 2, "x y z, (at line 12 of file deal.cdi)"},
      {"no record yet", "deal.cdi", 0, 0, "D1", 0, 2, "x y z, (during parsing of file deal.cdi)"},
      {"deal without a real definition file", "deal.cdi", 12, 1, "D1", 0, 2, "x y z, (during parsing deal D1)"},
      {"level -1 gives failure code 6", "deal.cdi", 3, 0, "D1", -1, 6, "x y z, (at line 3 of file deal.cdi)"},
  };
  for (const Case &c : cases) {
    TestDeal d(c.dealname);
    CMO *cmop = d.cmop;
    d.err()->cmoerr_pars_hide_errmsgs = 1;
    cmop->cmo_parsing_what = 1;
    cmop->cmo_pars_fn = (char *)c.fn;
    cmop->cmo_pars_recnum = c.recnum;
    cmop->cmo_fake_cdi_used = c.fake_cdi;
    const int code = trap_code(cmop, [&] { cm_errdie(cmop, c.level, nullptr, "x", "y", "z"); });
    EXPECT_EQ(code, CMO_JUMP_PARSE) << c.what;
    EXPECT_EQ(d.msg(), c.expected) << c.what;
    EXPECT_STREQ(cmop->cmo_pars_errmsg1, c.expected) << c.what;
    EXPECT_EQ(cmop->cmo_pars_errwhen, c.errwhen) << c.what;
    EXPECT_EQ(cmop->cmo_errdie_inprog, 0) << c.what;
  }
}

TEST(CmoErr, ParseContextWithoutFileNameCutsTheDealNameAt200) {
  const std::string long_name(260, 'N');
  TestDeal d(long_name.c_str());
  CMO *cmop = d.cmop;
  d.err()->cmoerr_pars_hide_errmsgs = 1;
  cmop->cmo_parsing_what = 1;
  cmop->cmo_pars_fn = (char *)"";
  EXPECT_EQ(trap_code(cmop, [&] { cm_errdie(cmop, 0, nullptr, "x", "", ""); }), CMO_JUMP_PARSE);
  EXPECT_EQ(d.msg(), "x, (during parsing deal " + long_name.substr(0, 200) + ")");
}

TEST(CmoErr, FatalParseErrorClearsTheTopDealsFlag) {
  TestDeal d;
  d.err()->cmoerr_pars_hide_errmsgs = 1;
  d.cmop->cmo_mpi_state = 0x07;
  d.cmop->cmo_parsing_what = 2;
  d.cmop->cmo_pars_fn = (char *)"d.cdu";
  trap_code(d.cmop, [&] { cm_errdie(d.cmop, 0, nullptr, "x", "", ""); });
  EXPECT_EQ(d.cmop->cmo_mpi_state, 0x03);
  EXPECT_EQ(d.err()->cmoerr_errinfo.errinfo_pars_errwhen, 3);
  EXPECT_EQ(d.cmop->cmo_pars_errwhen, 3);
}

TEST(CmoErr, CurrencyCodeReplacesDollarSigns) {
  struct Case {
    const char *code;
    const char *t1;
    const char *expected;
  } cases[] = {
      {"EUR", "Cost $5 and $6", "Cost EUR 5 and EUR 6"},
      {"USD", "Cost $5", "Cost $5"},
      {"EUR", "not a valid keyword $X", "not a valid keyword $X"},
      {"", "Cost $5", "Cost $5"},
  };
  for (const Case &c : cases) {
    TestDeal d;
    OCMO_CURRENCY curr{};
    curr.curr_code = const_cast<char *>(c.code);
    d.cmop->cmo_deal_currencyp = &curr;
    trap_code(d.cmop, [&] { cm_errdie(d.cmop, 0, nullptr, c.t1, "", ""); });
    EXPECT_EQ(d.msg(), c.expected) << c.code << " " << c.t1;
  }
}

TEST(CmoErr, FitRuleKeepsMessagesWithin1903Characters) {
  {
    // A first text of 1895 characters and a context of 30.
    TestDeal d;
    d.cmop->cmo_curper = 12;
    d.cmop->cmo_cur_paydate = 20240125;
    const std::string ctx30 = ", (at time 20240125, month 12)";
    const std::string t1(1895, 'a');
    trap_code(d.cmop, [&] { cm_errdie(d.cmop, 0, nullptr, t1.c_str(), "", ""); });
    ASSERT_EQ(ctx30.size(), 30u);
    const std::string m = d.msg();
    EXPECT_EQ(m.size(), 1903u);
    EXPECT_EQ(m, t1.substr(0, 1900 - 30) + "..." + ctx30);
  }
  {
    // A context longer than 1900 characters is cut at 1700.
    TestDeal d;
    const std::string fn(1950, 'f');
    d.cmop->cmo_pars_fn = (char *)fn.c_str();
    d.cmop->cmo_parsing_what = 4;
    trap_code(d.cmop, [&] { cm_errdie(d.cmop, 0, nullptr, "abc", "", ""); });
    const std::string full_ctx = "\n  (Run-time parsing error at line #0 of " + fn + ")";
    EXPECT_EQ(d.msg(), "abc" + full_ctx.substr(0, 1700) + "...");
  }
  {
    // A short message with a short context is left alone.
    TestDeal d;
    const std::string t1(1880, 'b');
    trap_code(d.cmop, [&] { cm_errdie(d.cmop, 0, nullptr, t1.c_str(), "", ""); });
    EXPECT_EQ(d.msg(), t1);
  }
}

TEST(CmoErr, SkipRules) {
  struct Case {
    const char *what;
    int level;
    long paid_down;
    char info_only;
    uint64_t feature;
    const char *portfolio;
    char no_skipqa;
    char parsing_what;
    const char *pars_fn;
    int skip;
  } cases[] = {
      {"fatal never skipped", 0, 20200101, 1, 0, nullptr, 0, 4, nullptr, 0},
      {"paid down, level 2", 2, 20250101, 0, 0, nullptr, 0, 4, nullptr, 1},
      {"paid down early, level 1", 1, 20240613, 0, 0, nullptr, 0, 4, nullptr, 1},
      {"paid down late, level 1, not info-only", 1, 20240614, 0, 0, nullptr, 0, 4, nullptr, 0},
      {"paid down late, level 1, info-only", 1, 20240614, 1, 0, nullptr, 0, 4, nullptr, 1},
      {"plain deal", 1, 0, 0, 0, nullptr, 0, 4, nullptr, 0},
      {"info-only flag", 3, 0, 1, 0, nullptr, 0, 4, nullptr, 1},
      {"info-only feature bit", 3, 0, 0, 0x20, nullptr, 0, 4, nullptr, 1},
      {"portfolio text of 9", 3, 0, 0, 0, "INFO_ONLY", 0, 4, nullptr, 1},
      {"portfolio text longer", 3, 0, 0, 0, "INFO_ONLY_X", 0, 4, nullptr, 1},
      {"portfolio text of 8", 3, 0, 0, 0, "INFO_ONL", 0, 4, nullptr, 0},
      {"flag 2 ignores portfolio", 3, 0, 2, 0, "INFO_ONLY", 0, 4, nullptr, 0},
      {"no-skip, run time", 3, 0, 1, 0, nullptr, 1, 4, nullptr, 1},
      {"no-skip, parsing", 3, 0, 1, 0, nullptr, 1, 1, "d.cdi", 0},
      {"no-skip, run-time parsing", 3, 0, 1, 0, nullptr, 1, 5, nullptr, 0},
  };
  for (const Case &c : cases) {
    TestDeal d;
    CMO *cmop = d.cmop;
    cmop->cmo_to_ocmo_deal_paid_down_date = c.paid_down;
    cmop->cmo_deal_is_info_only = c.info_only;
    cmop->cmo_deal_has_feature = c.feature;
    cmop->cmo_deal_portfolio_str = (char *)c.portfolio;
    cmop->cmo_no_skipqa_for_info_only = c.no_skipqa;
    cmop->cmo_parsing_what = c.parsing_what;
    cmop->cmo_pars_fn = (char *)c.pars_fn;
    EXPECT_EQ(cm_skip_non_fatal_error(cmop, c.level), c.skip) << c.what;
    // A skipped error returns from the raiser and records nothing.
    if (c.skip) {
      d.err()->cmoerr_pars_hide_errmsgs = 1;
      const int code = trap_code(cmop, [&] { cm_errdie(cmop, c.level, nullptr, "skipped", "", ""); });
      EXPECT_EQ(code, 0) << c.what;
      EXPECT_EQ(d.err()->cmoerr_has_runtime_error, 0) << c.what;
      EXPECT_EQ(d.msg(), "") << c.what;
      EXPECT_EQ(cmop->cmo_errdie_inprog, 0) << c.what;
    }
  }
}

struct CallbackLog {
  int result = 0;
  std::vector<std::pair<int, std::string>> calls;
  OCMO *seen_ocmop = nullptr;
  int setup_level_inside = -1;
  int callbk_level_inside = -1;
  CMO *cmop = nullptr;
};

int logging_errmsg_fcn(void *userp, int errlevel, char *message, OCMO *ocmop) {
  auto *log = static_cast<CallbackLog *>(userp);
  log->calls.emplace_back(errlevel, message);
  log->seen_ocmop = ocmop;
  log->setup_level_inside = log->cmop->cmo_cmoerrp->cmoerr_setup_longjmp_level;
  log->callbk_level_inside = log->cmop->cmo_cmoerrp->cmoerr_user_callbk_level;
  return log->result;
}

TEST(CmoErr, MessageCallbackDecidesNonFatalErrorsOnly) {
  struct Case {
    int level;
    int callback_result;
    int expected_code;
  } cases[] = {
      {1, 0, 0},   // declined: the raise returns
      {1, 1, 2},   // the callback makes it fatal
      {0, 0, 2},   // level 0 is fatal whatever the callback says
      {-1, 0, 2},  // so are -1 and -2, which the callback sees as 0
  };
  for (const Case &c : cases) {
    TestDeal d;
    CallbackLog log;
    log.result = c.callback_result;
    log.cmop = d.cmop;
    OCMOMISC_ALTERUSE alt{};
    alt.altu_errmsg_fcn = logging_errmsg_fcn;
    alt.altu_errmsg_userp = &log;
    d.cmop->cmo_alterusep = &alt;
    d.cmop->cmo_curper = 2;
    d.cmop->cmo_cur_paydate = 20240301;
    const int code = trap_code(d.cmop, [&] { cm_errdie(d.cmop, c.level, nullptr, "warn", "", ""); });
    EXPECT_EQ(code, c.expected_code) << c.level;
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].first, c.level > 0 ? c.level : 0);
    EXPECT_EQ(log.calls[0].second, "warn, (at time 20240301, month 2)");
    EXPECT_EQ(log.seen_ocmop, &d.ocmo);
    EXPECT_EQ(log.setup_level_inside, 0) << "an entry called from the callback is outermost";
    EXPECT_EQ(log.callbk_level_inside, 1);
    EXPECT_EQ(d.err()->cmoerr_user_callbk_level, 0);
    EXPECT_EQ(d.msg(), "warn, (at time 20240301, month 2)");
    if (c.expected_code == 0) {
      EXPECT_EQ(d.err()->cmoerr_has_runtime_error, 0);
      EXPECT_EQ(cm_get_errinfo(d.cmop), nullptr);
      EXPECT_EQ(d.cmop->cmo_errdie_inprog, 0);
    }
  }
}

// A filter that takes the error by jumping to the trap of its owner with a code of its own.
struct FilterState {
  int calls = 0;
  int level = -99;
  std::string msg;
  bool take_by_return = false;
};

int jumping_filter(CMO *cmop, void *userp, int errlevel, const char *errmsg1) {
  auto *st = static_cast<FilterState *>(userp);
  st->calls++;
  st->level = errlevel;
  st->msg = errmsg1;
  cmop->cmo_trap_errdie_fcn = nullptr;
  if (st->take_by_return)
    return 1;
  CMO_LONGJMP(cmop, CMO_JUMP_QUIET);
}

TEST(CmoErr, FilterTakesOverErrorsOfAnyLevel) {
  for (bool by_return : {false, true}) {
    for (int level : {0, -1, 3}) {
      TestDeal d;
      FilterState st;
      st.take_by_return = by_return;
      d.cmop->cmo_trap_errdie_fcn = jumping_filter;
      d.cmop->cmo_trap_errdie_userp = &st;
      const int code = trap_code(d.cmop, [&] { cm_errdie(d.cmop, level, nullptr, "filtered", "", ""); });
      EXPECT_EQ(code, by_return ? 0 : CMO_JUMP_QUIET);
      EXPECT_EQ(st.calls, 1);
      EXPECT_EQ(st.level, level) << "the filter sees the entry level";
      EXPECT_EQ(st.msg, "filtered");
      EXPECT_EQ(d.cmop->cmo_errdie_inprog, 0);
      EXPECT_EQ(d.err()->cmoerr_has_runtime_error, 0);
      EXPECT_EQ(d.err()->cmoerr_longjmp_buffp, nullptr);
    }
  }
}

TEST(CmoErr, JumpsReachTheirOwnTrapThroughTrapsOfOtherOwners) {
  TestDeal a("A"), b("B");
  ORVEL_JMPBUF foreign{};
  int inner_b = -1, in_foreign = -1;
  // deal A's trap > another owner's trap > deal B's trap > error of deal A
  const int code_a = trap_code(a.cmop, [&] {
    in_foreign = orvel_trap(&foreign, [&] {
      inner_b = trap_code(b.cmop, [&] {
        EXPECT_EQ(b.err()->cmoerr_setup_longjmp_level, 1);
        cm_errdie(a.cmop, 0, nullptr, "error of A", "", "");
      });
    });
  });
  EXPECT_EQ(code_a, CMO_JUMP_RUNTIME);
  EXPECT_EQ(inner_b, -1) << "B's trap must not catch A's error";
  EXPECT_EQ(in_foreign, -1);
  EXPECT_EQ(a.msg(), "error of A");
  EXPECT_EQ(b.err()->cmoerr_longjmp_buffp, nullptr) << "B no longer points at its gone trap";
  EXPECT_EQ(b.err()->cmoerr_setup_longjmp_level, 0);
  EXPECT_EQ(a.err()->cmoerr_setup_longjmp_level, 0);

  // The other owner's jump passes through the deal's trap, which puts its state back.
  int deal_code = -1;
  const int fcode = orvel_trap(&foreign, [&] {
    deal_code = trap_code(a.cmop, [&] {
      a.err()->cmoerr_begin_error_checking = 5;
      orvel_longjmp(&foreign, 2);
    });
  });
  EXPECT_EQ(fcode, 2);
  EXPECT_EQ(deal_code, -1);
  EXPECT_EQ(a.err()->cmoerr_longjmp_buffp, nullptr);
  EXPECT_EQ(a.err()->cmoerr_setup_longjmp_level, 0);
  EXPECT_EQ(a.err()->cmoerr_begin_error_checking, 0);
}

TEST(CmoErr, NestedTrapsOfOneDealPassCodesOutward) {
  TestDeal d;
  std::vector<int> seen;
  for (int code : {CMO_JUMP_PARSE, CMO_JUMP_RUNTIME, CMO_JUMP_QUIET}) {
    seen.clear();
    const int outer = trap_code(d.cmop, [&] {
      const int inner = trap_code(d.cmop, [&] {
        EXPECT_EQ(d.err()->cmoerr_setup_longjmp_level, 2);
        CMO_LONGJMP(d.cmop, code);
      });
      seen.push_back(inner);
      EXPECT_EQ(d.err()->cmoerr_setup_longjmp_level, 1);
      CMO_LONGJMP(d.cmop, inner);
    });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], code);
    EXPECT_EQ(outer, code);
    EXPECT_EQ(d.err()->cmoerr_setup_longjmp_level, 0);
  }
}

TEST(CmoErr, TrapPutsBackSavedStateOnArrival) {
  TestDeal d;
  d.err()->cmoerr_begin_error_checking = 2;
  d.cmop->cmo_cmoenvp->cmoenv_dont_set_sticky_per = -4;
  const int code = trap_code(d.cmop, [&] {
    d.err()->cmoerr_begin_error_checking = 9;
    d.cmop->cmo_cmoenvp->cmoenv_dont_set_sticky_per = 3;
    cm_errdie(d.cmop, 0, nullptr, "x", "", "");
  });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(d.err()->cmoerr_begin_error_checking, 2);
  EXPECT_EQ(d.cmop->cmo_cmoenvp->cmoenv_dont_set_sticky_per, -4);
}

TEST(CmoErr, ClosingATrapOverAForeignTargetReportsMismatch) {
  TestDeal d;
  ORVEL_JMPBUF stray{};
  int inner = -1;
  const int outer =
      trap_code(d.cmop, [&] { inner = trap_code(d.cmop, [&] { d.err()->cmoerr_longjmp_buffp = &stray; }); });
  EXPECT_EQ(inner, -1);
  EXPECT_EQ(outer, CMO_JUMP_RUNTIME);
  EXPECT_EQ(d.msg(), "ORVELQA_JMPBUFF: mismatch start/end");
  EXPECT_EQ(d.err()->cmoerr_longjmp_buffp, nullptr);
}

TEST(CmoErr, ReadColumn) {
  static char rec[20000];
  struct Case {
    long offset;
    int col;
  } cases[] = {{0, 1}, {9, 10}, {16383, 16384}, {16384, 0}, {-1, 0}};
  for (const Case &c : cases) {
    TestDeal d;
    d.cmop->cmo_pars_rdrec = rec + 1;
    d.cmop->cmo_pars_tknp = rec + 1 + c.offset;
    EXPECT_EQ(cm_get_pars_reccol(d.cmop), c.col) << c.offset;
  }
  TestDeal d;
  d.cmop->cmo_pars_rdrec = rec;
  EXPECT_EQ(cm_get_pars_reccol(d.cmop), 0);
}

TEST(CmoErr, ErrinfoGivesFileLineAndColumnThroughAPublicEntry) {
  TestDeal d;
  CMO *cmop = d.cmop;
  char rec[] = "TRANCHE A1 BAD";
  cmop->cmo_parsing_what = 1;
  cmop->cmo_pars_fn = (char *)"deals/d1.cdi";
  cmop->cmo_pars_recnum = 42;
  cmop->cmo_pars_rdrec = rec;
  cmop->cmo_pars_tknp = rec + 11;
  d.err()->cmoerr_pars_hide_errmsgs = 1;
  const int r = ocmoy_frame(&d.ocmo, "OCMO_TEST", -7, [&](CMO *c) {
    cm_errdie(c, 0, nullptr, "bad word", "", "");
    return 0;
  });
  EXPECT_EQ(r, -7);
  ERRINFO *info = ocmo_errinfo(&d.ocmo);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->errinfo_errmsg, "bad word, (at line 42 of file deals/d1.cdi)");
  EXPECT_EQ(info->errinfo_pars_errwhen, 2);
  EXPECT_EQ(info->errinfo_pars_recnum, 42);
  EXPECT_EQ(info->errinfo_pars_reccol, 12);
  ASSERT_NE(info->errinfo_pars_fn, nullptr);
  EXPECT_STREQ(info->errinfo_pars_fn, "deals/d1.cdi");
  EXPECT_NE(info->errinfo_pars_fn, cmop->cmo_pars_fn) << "a copy of the name";
  EXPECT_EQ(info->errinfo_assoc_ocmop, &d.ocmo);
  EXPECT_EQ(cmop->cmo_pars_reccol, 12);

  // The next call clears the pending error.
  const int ok = ocmoy_frame(&d.ocmo, "OCMO_TEST", -7, [](CMO *) { return 5; });
  EXPECT_EQ(ok, 5);
  EXPECT_EQ(ocmo_errinfo(&d.ocmo), nullptr);
  EXPECT_EQ(cmop->cmo_pars_reccol, 0);
}

int deal_errfcn_calls = 0;
std::string deal_errfcn_msg;
void counting_deal_errfcn(OCMO *ocmop, ERRINFO *info) {
  deal_errfcn_calls++;
  deal_errfcn_msg = info ? info->errinfo_errmsg : "(none)";
  (void)ocmop;
}

TEST(CmoErr, OutermostEntryMarksTheErrorReturnsBuffersAndCallsTheDealCallback) {
  TestDeal d;
  deal_errfcn_calls = 0;
  EXPECT_EQ(ocmo_set_deal_errfcn(&d.ocmo, counting_deal_errfcn), nullptr);
  char *held = nullptr;
  const double r = ocmoy_frame(&d.ocmo, "OCMO_TEST", -1.5, [&](CMO *c) {
    held = cm_alloc_tmpbuff(c);
    cm_errdie(c, 0, nullptr, "run failed", "", "");
    return 1.0;
  });
  EXPECT_EQ(r, -1.5);
  EXPECT_EQ(deal_errfcn_calls, 1);
  EXPECT_EQ(deal_errfcn_msg, "run failed");
  EXPECT_EQ(d.cmop->cmo_cmoenvp->cmoenv_xenvp->xenv_tmpbuff_active_list, nullptr) << "scratch buffers are returned";
  EXPECT_NE(d.cmop->cmo_cmoenvp->cmoenv_xenvp->xenv_tmpbuff_recycle_list, nullptr);
  EXPECT_EQ(d.err()->cmoerr_has_runtime_error, 1);

  // Quiet abandonment: the error value at once, no callback.
  const int q = ocmoy_frame(&d.ocmo, "OCMO_TEST", -3, [](CMO *c) {
    CMO_LONGJMP(c, CMO_JUMP_QUIET);
    return 0;
  });
  EXPECT_EQ(q, -3);
  EXPECT_EQ(deal_errfcn_calls, 1);
  EXPECT_EQ(ocmo_set_deal_errfcn(&d.ocmo, nullptr), counting_deal_errfcn);
}

// A user callback, run by the library inside its trap, that raises its own error.
struct UserRaise {
  OCMO *ocmop;
  const char *msg;
  const char *fn;
};

void user_callback_raising(UserRaise *u) {
  std::string fn = u->fn;  // the caller's text dies with the callback
  ERRINFO info{};
  info.errinfo_errmsg = (char *)u->msg;
  info.errinfo_pars_fn = fn.data();
  info.errinfo_pars_recnum = 77;
  info.errinfo_pars_reccol = 5;
  ocmo_raise_errdie(u->ocmop, &info);
}

// How the library calls a user callback: raise what the callback left pending.
void library_calls_user(CMO *cmop, UserRaise *u) {
  user_callback_raising(u);
  if (cm_get_cur_cmoerrp(cmop)->cmoerr_has_runtime_error == 99)
    cm_do_user_raised_errdie(cmop);
}

TEST(CmoErr, UserCallbackErrorReachesTheEntryWithTheUsersInformation) {
  const std::string long_msg(1850, 'u');
  struct Case {
    std::string msg;
    std::string expected;
  } cases[] = {
      {"index not found", "index not found"},
      {long_msg, long_msg.substr(0, 1800) + "...."},
  };
  for (const Case &c : cases) {
    TestDeal d;
    UserRaise u{&d.ocmo, c.msg.c_str(), "user.file"};
    const int r = ocmoy_frame(&d.ocmo, "OCMO_TEST", -9, [&](CMO *cmop) {
      library_calls_user(cmop, &u);
      return 0;
    });
    EXPECT_EQ(r, -9);
    ERRINFO *info = ocmo_errinfo(&d.ocmo);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info->errinfo_errmsg), c.expected);
    EXPECT_EQ(info->errinfo_pars_recnum, 77) << "the user's information stays";
    EXPECT_EQ(info->errinfo_pars_reccol, 5);
    ASSERT_NE(info->errinfo_pars_fn, nullptr);
    EXPECT_STREQ(info->errinfo_pars_fn, "user.file");
  }
}

TEST(CmoErr, EntryNestedInALibraryFrameHandsItsErrorToThatFramesTrap) {
  TestDeal d;
  int inner = 0;
  bool returned = false;
  const int code = trap_code(d.cmop, [&] {
    inner = ocmoy_frame(&d.ocmo, "OCMO_TEST", -4, [](CMO *c) {
      cm_errdie(c, 0, nullptr, "inner failure", "", "");
      return 0;
    });
    returned = true;
  });
  EXPECT_FALSE(returned) << "the error goes on to the outer trap";
  EXPECT_EQ(inner, 0);
  EXPECT_EQ(code, CMO_JUMP_RUNTIME);
  EXPECT_EQ(d.msg(), "inner failure");
  EXPECT_EQ(d.err()->cmoerr_setup_longjmp_level, 0);
  EXPECT_EQ(d.err()->cmoerr_longjmp_buffp, nullptr);
}

int entry_from_callback(void *userp, int, char *, OCMO *) {
  auto *d = static_cast<TestDeal *>(userp);
  // An entry called from the message callback acts as an outermost one.
  const int r = ocmoy_frame(&d->ocmo, "OCMO_TEST", -2, [](CMO *c) {
    cm_set_error(c, "");
    return 3;
  });
  EXPECT_EQ(r, 3);
  return 0;
}

TEST(CmoErr, PublicEntryCanBeCalledFromTheMessageCallback) {
  TestDeal d;
  OCMOMISC_ALTERUSE alt{};
  alt.altu_errmsg_fcn = entry_from_callback;
  alt.altu_errmsg_userp = &d;
  d.cmop->cmo_alterusep = &alt;
  EXPECT_EQ(trap_code(d.cmop, [&] { cm_errdie(d.cmop, 2, nullptr, "note", "", ""); }), 0);
  EXPECT_EQ(d.err()->cmoerr_setup_longjmp_level, 0);
  EXPECT_EQ(d.cmop->cmo_errdie_inprog, 0);
}

TEST(CmoErr, FormulaErrorsBecomeErrorsOfTheFormulasDeal) {
  TestDeal d("FDEAL");
  d.cmop->cmo_curper = 4;
  d.cmop->cmo_cur_paydate = 20240425;
  char *handle = expr_dummy_parser("A + B");
  ASSERT_NE(handle, nullptr);
  parseval_set_sysp(handle, d.cmop, nullptr);
  const int code = trap_code(d.cmop, [&] { cm_expr_errdie(handle, "EVAL: unknown symbol B"); });
  EXPECT_EQ(code, CMO_JUMP_RUNTIME);
  EXPECT_EQ(d.msg(), "EVAL: unknown symbol B, (at time 20240425, month 4)");
  free_expr_unlink(handle);
}

TEST(CmoErr, SetErrorMarksWithoutJumping) {
  TestDeal d;
  d.cmop->cmo_pars_fn = (char *)"f.cdi";
  d.cmop->cmo_parsing_what = 1;
  cm_setup_cmoerr_errinfo(d.cmop);
  ASSERT_NE(d.err()->cmoerr_pars_fn, nullptr);
  cm_set_error(d.cmop, "marked");
  EXPECT_EQ(d.err()->cmoerr_pars_fn, nullptr);
  ERRINFO *info = cm_get_errinfo(d.cmop);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->errinfo_errmsg, "marked");
  EXPECT_EQ(info->errinfo_pars_fn, nullptr);
  EXPECT_EQ(info->errinfo_pars_recnum, 0);
  EXPECT_EQ(info->errinfo_pars_errwhen, 0);
}

TEST(CmoErr, TryCpymalloc) {
  EXPECT_EQ(try_cpymalloc(nullptr), nullptr);
  char *c = try_cpymalloc("abc");
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c, ORVEL_OUT_OF_MEMORY_MSG);
  EXPECT_STREQ(c, "abc");
  orvelsys_errmsg_free(&c, nullptr, nullptr);
}

std::string read_file(const std::string &path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(CmoErr, RunTimeErrorIsWrittenToTheCallRecording) {
  const std::string path = testing::TempDir() + "cmoerr_isr.txt";
  struct Case {
    bool replaying;
    bool has_parent;
    bool expect_written;
  } cases[] = {{false, false, true}, {true, false, false}, {false, true, false}};
  for (const Case &c : cases) {
    remove(path.c_str());
    TestDeal d;
    OCMO parent{};
    d.cmop->cmo_isr_fn = (char *)path.c_str();
    d.cmop->cmo_cmoisrp = c.replaying ? (struct CMOISR *)&parent : nullptr;
    d.ocmo.ocmo_up_ocmop = c.has_parent ? &parent : nullptr;
    d.cmop->cmo_cmoisr_record_level = 2;
    d.cmop->cmo_cmoisr_record_calling_step[0] = 2;   // ocmo_cashflows
    d.cmop->cmo_cmoisr_record_calling_step[1] = 14;  // a callback
    trap_code(d.cmop, [&] { cm_errdie(d.cmop, 0, nullptr, "boom", "", ""); });
    const std::string got = read_file(path);
    if (c.expect_written) {
      EXPECT_EQ(got,
                "|RUNTIME ERROR|boom\n"
                "  END_CALLBACK|ocmo_callback_index_fcn|\n"
                "||\n"
                "END_CALL|ocmo_cashflows|\n"
                "||\n");
      EXPECT_EQ(d.cmop->cmo_cmoisr_record_level, 0);
    } else {
      EXPECT_EQ(got, "");
    }
  }
  remove(path.c_str());
}

/* ---------------------------------------------------------------- */
/* The last resort                                                    */
/* ---------------------------------------------------------------- */

void print_deal_callback(OCMO *, ERRINFO *info) {
  printf("deal callback: %s\n", info ? info->errinfo_errmsg : "-");
}
void print_global_callback(char *msg) {
  printf("global callback: %s\n", msg);
}

// Death tests check stdout through a pipe of their own: print it to stderr too.
void dup_stdout_to_stderr() {
  dup2(2, 1);
}

TEST(CmoErrDeathTest, LastResortPrintsTheMessage) {
  struct Case {
    const char *what;
    void (*run)();
    const char *pattern;
  } cases[] = {
      {"no trap",
       [] {
         dup_stdout_to_stderr();
         TestDeal d;
         ocmo_set_deal_errfcn(&d.ocmo, print_deal_callback);
         ocmo_set_global_errfcn(print_global_callback);
         cm_errdie(d.cmop, 0, nullptr, "no trap here", "", "");
       },
       "deal callback: no trap here\nglobal callback: no trap here\n\n\nOCMO library quitting due to: no trap here\n"},
      {"no deal",
       [] {
         dup_stdout_to_stderr();
         cm_errdie(nullptr, 0, nullptr, "nobody's error", "", "");
       },
       "quitting due to: nobody's error"},
      {"bad interface record",
       [] {
         dup_stdout_to_stderr();
         OCMO bad{};
         bad.ocmo_id = 1;
         ocmo_errinfo(&bad);
       },
       "quitting due to: OCMO_ERRINFO: bad ocmop"},
      {"bad record at an entry",
       [] {
         dup_stdout_to_stderr();
         ocmo_raise_errdie(nullptr, nullptr);
       },
       "quitting due to: OCMO_RAISE_ERRDIE: bad ocmop"},
      {"outermost entry without return-if-error",
       [] {
         dup_stdout_to_stderr();
         TestDeal d;
         d.ocmo.ocmo_return_if_error = 0;
         ocmoy_frame(&d.ocmo, "OCMO_TEST", 0, [](CMO *c) {
           cm_errdie(c, 0, nullptr, "unreturnable", "", "");
           return 0;
         });
       },
       "quitting due to: unreturnable"},
      {"raise while the raiser is at work, even non-fatal",
       [] {
         dup_stdout_to_stderr();
         TestDeal d;
         d.cmop->cmo_trap_errdie_fcn = [](CMO *c, void *, int, const char *) {
           cm_errdie(c, 5, nullptr, "second error", "", "");
           return 0;
         };
         trap_code(d.cmop, [&] { cm_errdie(d.cmop, 0, nullptr, "first", "", ""); });
       },
       "quitting due to: second error"},
      {"user error from the message callback",
       [] {
         dup_stdout_to_stderr();
         static TestDeal *dp;
         TestDeal d;
         dp = &d;
         static OCMOMISC_ALTERUSE alt{};
         alt.altu_errmsg_fcn = [](void *, int, char *, OCMO *) {
           ERRINFO info{};
           info.errinfo_errmsg = (char *)"user's own";
           ocmo_raise_errdie(&dp->ocmo, &info);
           return 1;
         };
         d.cmop->cmo_alterusep = &alt;
         trap_code(d.cmop, [&] { cm_errdie(d.cmop, 0, nullptr, "first", "", ""); });
       },
       "quitting due to: user's own"},
  };
  for (const Case &c : cases)
    EXPECT_EXIT(c.run(), testing::ExitedWithCode(1), c.pattern) << c.what;
}

}  // namespace

// The rule debugger's trace channel: the trace window, debug text through a
// caller's callback, the rule prompt driven by a scripted callback, the
// formatters, the rule display and the debugger's predefined switches.
#include <deque>

#include "formula_fixture.h"
#include "payment/cmodbg.h"
#include "payment/cmorule_codes.h"

using ::testing::HasSubstr;

namespace {

// What a scripted debug callback saw and is to answer.
struct Script {
  std::string out;
  std::deque<std::string> lines;  // answers to input requests, then end of input
  int n_inputs = 0;
  OCMO *ocmop = nullptr;
};
Script *script = nullptr;

void scripted_io(OCMO *ocmop, int for_inp, char *io_buff) {
  script->ocmop = ocmop;
  if (!for_inp) {
    script->out += io_buff;
    return;
  }
  script->n_inputs++;
  if (script->lines.empty())
    return;  // leaves the buffer untouched: the end of input
  snprintf(io_buff, CMO_DBG_INBUFF_SIZE, "%s\n", script->lines.front().c_str());
  script->lines.pop_front();
}

struct Debugger : FormulaDeal {
  Script s;
  void SetUp() override {
    FormulaDeal::SetUp();
    script = &s;
    cmop->cmo_dbg_io_fcn = scripted_io;
    DBG_INFO *d = cmop->cmo_dbginfop;
    d->dbg_on = 1;
    d->dbg_min_trper = 0;
    d->dbg_max_trper = 999;
    d->dbg_min_curdate = 0;
    d->dbg_max_curdate = 99999999;
  }
  void TearDown() override {
    script = nullptr;
    FormulaDeal::TearDown();
  }
  DBG_INFO *dbg() { return cmop->cmo_dbginfop; }
};

TEST_F(Debugger, TheWindowTracesItsPeriodOffsetsOnly) {
  dbg()->dbg_min_trper = 3;
  dbg()->dbg_max_trper = 5;
  cmop->cmo_settleper = 10;
  cmop->cmo_startper = 20;
  cmop->cmo_cur_paydate = 20240315;
  struct Case {
    int known_cf, curper;
    bool traced;
  } cases[] = {{0, 12, false}, {0, 13, true}, {0, 14, true},  {0, 15, true},  {0, 16, false},
               // without known flows the offsets count from the collateral start less one
               {-1, 21, false}, {-1, 22, true}, {-1, 24, true}, {-1, 25, false}, {-1, 14, false}};
  for (const Case &k : cases) {
    cmop->cmo_nmonth_known_cf = k.known_cf;
    cmop->cmo_curper = k.curper;
    EXPECT_EQ(cm_dbg_tracing(cmop) != 0, k.traced) << k.known_cf << " " << k.curper;
  }
  cmop->cmo_nmonth_known_cf = 0;
  cmop->cmo_curper = 14;
  dbg()->dbg_clock_only = 1;
  EXPECT_EQ(cm_dbg_tracing(cmop), 0) << "clock-only mode traces no rule";
  dbg()->dbg_clock_only = 0;
  dbg()->dbg_min_curdate = 20240401;
  EXPECT_EQ(cm_dbg_tracing(cmop), 0) << "the pay date is outside the window";
  dbg()->dbg_min_curdate = 0;
  dbg()->dbg_on = 0;
  EXPECT_EQ(cm_dbg_tracing(cmop), 0);
}

TEST_F(Debugger, TraceLinesGoToTheCallbackAsWritten) {
  s.lines = {""};
  cm_dbg_trace(cmop, "Balance now %.2f (%8.4f%%)\n", 399464994.63, 99.8662);
  EXPECT_EQ(s.out, "Balance now 399464994.63 ( 99.8662%)\n");
  EXPECT_EQ(s.ocmop, cmop->cmo_assoc_ocmop) << "the callback gets the deal's interface record";
  EXPECT_EQ(s.n_inputs, 1) << "the prompt stops after the line";

  s.out.clear();
  dbg()->dbg_prepend_dealname = 1;
  cm_dbg_out(cmop, "Sched %d\n", 4);
  EXPECT_EQ(s.out, "<<DEAL1>>Sched 4\n");

  s.out.clear();
  s.n_inputs = 0;
  dbg()->dbg_temp_off = 1;
  cm_dbg_trace(cmop, "hidden %d\n", 1);
  EXPECT_EQ(s.out, "") << "suspended output formats and writes nothing";
  EXPECT_EQ(s.n_inputs, 0) << "and the prompt does not stop";
}

TEST_F(Debugger, ALongTraceLineIsCutToTheBuffer) {
  const std::string big(CMOENV_DBGBUFF_SIZE + 500, 'x');
  cm_dbg_out(cmop, "%s", big.c_str());
  EXPECT_EQ(s.out.size(), (size_t)CMOENV_DBGBUFF_SIZE - 1);
}

TEST_F(Debugger, WithoutACallbackTextGoesToStandardOutput) {
  cmop->cmo_dbg_io_fcn = nullptr;
  ::testing::internal::CaptureStdout();
  cm_dbg_out(cmop, "plain %d\n", 7);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "plain 7\n");
  // With the console off (the default) an input is an empty line: the
  // prompt goes on at once and never waits on a terminal.
  char line[CMO_DBG_INBUFF_SIZE];
  strcpy(line, "stale");
  ASSERT_EQ(cmop->cmo_dbg_console, 0);
  ASSERT_EQ(trap([&] { cmo_dbg_io(cmop, 1, line); }), 0) << msg();
  EXPECT_STREQ(line, "");
  ASSERT_EQ(trap([&] { cm_enter_or_expr(cmop); }), 0) << msg();
}

TEST_F(Debugger, ACallbackStopsTheRunThroughTheErrorRecord) {
  cmop->cmo_dbg_io_fcn = [](OCMO *ocmop, int, char *) {
    ERRINFO info{};
    info.errinfo_errmsg = (char *)"stop the run";
    ocmo_raise_errdie(ocmop, &info);
  };
  EXPECT_NE(trap([&] { cm_dbg_out(cmop, "line\n"); }), 0);
  EXPECT_THAT(msg(), HasSubstr("stop the run"));
  EXPECT_EQ(cm_get_cur_cmoerrp(cmop)->cmoerr_user_callbk_level, 0);
}

TEST_F(Debugger, ThePromptEvaluatesAndSetsVariables) {
  int x = -1;
  ASSERT_EQ(trap([&] { x = cm_addnew_symvar(cmop, "#X", 0); }), 0) << msg();
  struct Case {
    const char *line, *out;
    double x;
  } cases[] = {{"SET #X = 2*3", "  6.000000\n", 6},
               {"1,500 + 1", "  1501.000000\n", 6},
               {"set #x = 1,000 + 6", "  1006.000000\n", 1006},
               {"F(1,234", nullptr, 1006}};  // an error: shown, then a new prompt
  for (const Case &k : cases) {
    s.out.clear();
    s.n_inputs = 0;
    s.lines = {k.line, ""};
    ::testing::internal::CaptureStdout();
    const int code = trap([&] { cm_enter_or_expr(cmop); });
    const std::string shown = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(code, 0) << k.line << ": " << msg();
    if (k.out)
      EXPECT_EQ(s.out, k.out) << k.line;
    else
      EXPECT_THAT(shown, HasSubstr("PARSING ERROR")) << k.line;
    EXPECT_EQ(cmop->cmo_symvar_list[x]->symvar_val, k.x) << k.line;
    EXPECT_EQ(s.n_inputs, 2) << k.line << ": the empty line leaves the prompt";
  }
  EXPECT_EQ(cmop->cmo_running_debugger_eval_expr, 0);
}

TEST_F(Debugger, EndOfInputLeavesThePrompt) {
  char outer[] = "OUTER RECORD";
  cmop->cmo_pars_rdrec = cmop->cmo_pars_tknp = outer;
  s.lines = {"SET #NOPE = 1"};  // an error, then no more input
  ::testing::internal::CaptureStdout();
  const int code = trap([&] { cm_enter_or_expr(cmop); });
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(code, 0) << msg();
  EXPECT_EQ(s.n_inputs, 2) << "the old line is not handled again";
  EXPECT_EQ(cmop->cmo_pars_rdrec, outer) << "the parse cursor is the deal's again";
  EXPECT_EQ(cmop->cmo_pars_tknp, outer);
  cmop->cmo_pars_rdrec = cmop->cmo_pars_tknp = nullptr;
}

TEST_F(Debugger, FormattersGiveScheduleNamesAndValues) {
  SCHED_ANCHOR named{}, plain{};
  named.sa_schedno = 3;
  snprintf(named.sa_name, sizeof named.sa_name, "%s", "RAMP");
  plain.sa_schedno = 4;
  named.sa_next = &plain;
  cmop->cmo_schedules = &named;
  cmop->cmo_nschedules = 4;
  EXPECT_STREQ(dbgname_from_schedno(cmop, 4), "Sched# 4");
  EXPECT_STREQ(dbgname_from_schedno(cmop, 3), "SCH\"RAMP\"");
  EXPECT_NE(trap([&] { dbgname_from_schedno(cmop, 5); }), 0);
  EXPECT_THAT(msg(), HasSubstr("Bad schedule # 5"));
  cmop->cmo_schedules = nullptr;
  cmop->cmo_nschedules = 0;

  EXPECT_STREQ(dbgname_from_exprval(cmop, nullptr, 2.5, nullptr), "2.500000");
  EXPECT_STREQ(dbgname_from_exprval(cmop, nullptr, 2.5, "%.1f%%"), "2.5%");
  const std::string wide = dbgname_from_exprval(cmop, nullptr, 1e60, nullptr);
  EXPECT_EQ(wide.size(), sizeof cmop->cmo_dbginfop->dbg_name - 1) << "cut to the name's room";
}

// A rule with argument sections given as chains of arguments.
struct Rule {
  PAY_RULE r{};
  std::vector<std::vector<PAY_RULE_ARG>> sects;
  std::vector<PAY_RULE_ARG *> heads;
  Rule(int funcnum, std::vector<std::vector<PAY_RULE_ARG>> s) : sects(std::move(s)) {
    r.pr_funcnum = (unsigned char)funcnum;
    for (auto &sect : sects) {
      for (size_t i = 0; i + 1 < sect.size(); i++)
        sect[i].pra_next = &sect[i + 1];
      heads.push_back(sect.empty() ? nullptr : &sect[0]);
    }
    r.pr_nargsects = (int)heads.size();
    r.pr_argsects = heads.data();
  }
};

PAY_RULE_ARG named(const char *name) {
  PAY_RULE_ARG a{};
  snprintf(a.pra_trname, sizeof a.pra_trname, "%s", name);
  a.pra_argname_type = 1;
  return a;
}
PAY_RULE_ARG coded(int code, double dbl = 0, long date = 0) {
  PAY_RULE_ARG a{};
  a.pra_intval = code;
  a.pra_dblval = dbl;
  a.pra_dateval = date;
  return a;
}

TEST_F(Debugger, RulesDisplayOnOneLine) {
  Rule seq(PR_PAY_SEQUENTIAL, {{named("A"), named("B")}});
  Rule ceil(3, {{coded(PR_VAL_NUMBER, 1e20)}, {coded(PR_VAL_NUMBER, 2.5)}});
  Rule orig(PR_SUBJ_ORIGINAL_PROPORTION, {{named("A")}, {named("B")}});
  Rule prorata(PR_PAY_PRO_RATA, {{named("A")}, {named("B")}});
  Rule date(PR_WHEN_DATE, {{coded(2), coded(PR_VAL_DATE, 0, 20240115)}});
  Rule addlx(25, {{named("A")}});
  Rule interest(PR_PAY_SEQUENTIAL, {{named("A"), coded(PR_ARG_HOLD), coded(PR_VAL_EMPTY)}});
  interest.r.pr_pay_what = PR_PW_INTEREST;
  interest.r.pr_classrule = 1;
  struct Case {
    Rule *rule;
    const char *const *list;
    const char *label, *want;
  } cases[] = {
      {&seq, pay_list, "    Pay", "      Pay : SEQUENTIAL ( \"A\", \"B\" )\n"},
      {&ceil, subject_list, "    Subject to", "      Subject to : CEILING ( NOLIMIT ; 2.500000 )\n"},
      {&orig, subject_list, "    Subject to", "      Subject to : ORIGINAL_PROPORTION ( \"A\" OVER \"B\" )\n"},
      {&prorata, pay_list, "    Pay", "      Pay : PRO_RATA ( \"A\" ; \"B\" )\n"},
      {&date, when_list, "    When", "      When : DATE ( GT, 20240115 )\n"},
      {&addlx, pay_list, "    Pay", ""},
      {&interest, pay_list, "    Pay", "      Pay : CLASS INTEREST SEQUENTIAL ( \"A\", HOLD, )\n"},
  };
  for (const Case &k : cases) {
    s.out.clear();
    ASSERT_EQ(trap([&] { cm_display_payrule(cmop, &k.rule->r, k.list, k.label); }), 0) << msg();
    EXPECT_EQ(s.out, k.want);
  }
  seq.r.pr_line_num = 42;
  dbg()->dbg_show_line_numbers = 1;
  s.out.clear();
  cm_display_payrule(cmop, &seq.r, pay_list, "    Pay");
  EXPECT_EQ(s.out, " (  42)     Pay : SEQUENTIAL ( \"A\", \"B\" )\n");
}

TEST_F(Debugger, TheCallbackAddressIsNeverTakenFromText) {
  EXPECT_NE(trap([&] { cm_dbg_predefined_switch(cmop, "$_DBG_ON=IO_FCN=0x401000"); }), 0);
  EXPECT_THAT(msg(), HasSubstr("$_DBG_ON=IO_FCN="));
  EXPECT_EQ(cmop->cmo_dbg_io_fcn, scripted_io) << "the caller's callback stays";

  struct Case {
    const char *item;
    int handled, on, meta, no_pause, topdeal;
  } cases[] = {{"$_DBG_ON", 1, 1, 0, 0, 0},        {"$_DBG_ON=META", 1, 1, 1, 0, 0},
               {"$_DBG_ON=NOSTOP", 1, 1, 0, 1, 0}, {"$_DBG_ON=TOPDEAL", 1, 1, 0, 0, 1},
               {"$_DBG_OFF", 1, 0, 0, 0, 0},       {"$_DBG_ONX", 0, 0, 0, 0, 0}};
  for (const Case &k : cases) {
    DBG_INFO *d = dbg();
    d->dbg_on = d->dbg_show_meta = d->dbg_no_pause = d->dbg_topdeal_only = 0;
    if (k.item == std::string("$_DBG_OFF"))
      d->dbg_on = 1;
    EXPECT_EQ(cm_dbg_predefined_switch(cmop, k.item), k.handled) << k.item;
    EXPECT_EQ(d->dbg_on, k.on) << k.item;
    EXPECT_EQ(d->dbg_show_meta, k.meta) << k.item;
    EXPECT_EQ(d->dbg_no_pause, k.no_pause) << k.item;
    EXPECT_EQ(d->dbg_topdeal_only, k.topdeal) << k.item;
  }
}

TEST_F(Debugger, ThePrepaymentRateFollowsTheCollateralPeriod) {
  MB pool{}, up{};
  double v[] = {0, 1, 2, 3, 4};
  double uv[] = {0, 10, 20, 30};
  MB *kept = cmop->cmo_pool_mbp;
  cmop->cmo_pool_mbp = &pool;
  pool.mb_preprate = 7;
  EXPECT_EQ(dbg_cur_preprate(cmop), 7) << "no vector: the single rate";
  pool.mb_npreprates = 4;
  pool.mb_vpreprates = v;
  struct Case {
    int off, p;
    bool with_up;
    double want;
  } cases[] = {{0, 1, false, 1}, {0, 3, false, 3}, {0, 9, false, 4}, {1, 2, false, 3},
               {-2, 1, false, 1}, {0, 3, true, 20}, {0, 9, true, 20}, {-2, 5, true, 30}};
  for (const Case &k : cases) {
    pool.mb_assum_vect_offset = (int16_t)k.off;
    cmop->cmo_collatper = k.p;
    pool.mb_up_mbp = k.with_up ? &up : nullptr;
    up.mb_npreprates = 3;
    up.mb_vpreprates = uv;
    EXPECT_EQ(dbg_cur_preprate(cmop), k.want) << k.off << " " << k.p << " " << k.with_up;
  }
  cmop->cmo_pool_mbp = kept;
}

}  // namespace

// Parse errors: the stored fields, the console report and passing a child's error on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "cmoerr_fixture.h"

namespace {

// Runs f with standard input reading text, and gives what f printed.
template <class F>
std::string printed_with_input(const std::string &input, F &&f) {
  FILE *in = tmpfile();
  fputs(input.c_str(), in);
  rewind(in);
  FILE *saved = stdin;
  stdin = in;
  testing::internal::CaptureStdout();
  f();
  std::string out = testing::internal::GetCapturedStdout();
  stdin = saved;
  fclose(in);
  return out;
}

// A pseudo-terminal as standard input: what the test types waits in the
// terminal until the reader takes it.
struct Terminal {
  int master = -1;
  FILE *in = nullptr;
  Terminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
      return;
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave >= 0)
      in = fdopen(slave, "r");
  }
  ~Terminal() {
    if (in)
      fclose(in);
    if (master >= 0)
      close(master);
  }
  Terminal(const Terminal &) = delete;
  Terminal &operator=(const Terminal &) = delete;
  void type(const std::string &text) const { ASSERT_EQ(write(master, text.data(), text.size()), (ssize_t)text.size()); }
};

// Runs f with standard input at a terminal where input was typed; gives what
// f printed, and what is left to read after it.
template <class F>
std::pair<std::string, std::string> printed_at_terminal(const std::string &typed, F &&f) {
  Terminal t;
  if (!t.in) {
    ADD_FAILURE() << "no pseudo-terminal";
    return {};
  }
  t.type(typed);
  FILE *saved = stdin;
  stdin = t.in;
  testing::internal::CaptureStdout();
  f();
  std::string out = testing::internal::GetCapturedStdout();
  char rest[64] = {0};
  // One more line so that the rest can be read without waiting.
  t.type("end\n");
  if (!fgets(rest, sizeof rest, stdin))
    rest[0] = 0;
  stdin = saved;
  return {out, rest};
}

std::string padded75(const std::string &s) {
  std::string r = s.substr(0, 75);
  r.resize(75, ' ');
  return r;
}

std::string caret_at(long pos) {
  return std::string(pos, ' ') + "^";
}

std::string record_of(int n) {
  std::string r;
  for (int i = 0; i < n; i++)
    r += (char)('A' + i % 26);
  return r;
}

TEST(ParsErr, ExcerptFollowsTheReadPosition) {
  struct Case {
    long pos;
    int reclen;
    long offset;
    long blanks;
  } cases[] = {
      {0, 40, 0, 0}, {50, 120, 0, 50}, {51, 120, 30, 21}, {81, 120, 60, 21}, {30, 200, 0, 30}, {140, 200, 90, 50},
  };
  for (const Case &c : cases) {
    TestDeal d;
    std::string rec = record_of(c.reclen);
    d.cmop->cmo_pars_rdrec = rec.data();
    d.cmop->cmo_pars_tknp = rec.data() + c.pos;
    const std::string out = printed_with_input("", [&] { pars_errdie_msg(d.cmop, nullptr, "m1", "m2", "m3"); });
    const std::string expected =
        "\n\n***PARSING ERROR:\n" + padded75(rec.substr(c.offset)) + "\n" + caret_at(c.blanks) + "\nm1  m2  m3\n";
    EXPECT_EQ(out, expected) << "pos " << c.pos;
    EXPECT_EQ(d.cmop->cmo_pars_reccol, c.pos + 1);
    EXPECT_EQ(std::string(d.cmop->cmo_pars_errrec), rec);
  }
}

TEST(ParsErr, FileReportHasHeaderThreeCaretsAndPrompt) {
  struct Case {
    const char *what;
    char merge, body;
    int recnum;
    const char *header;
  } cases[] = {
      {"file", 0, 0, 12, "\n\n***\n*** CMO DESCRIPTION ERROR:   (record #12 in deals/d1.cdi )\n"},
      {"no record number", 0, 0, 0, "\n\n***\n*** CMO DESCRIPTION ERROR:   (  in deals/d1.cdi )\n"},
      {"merge area", 1, 0, 3, "\n\n***\n*** CMO DESCRIPTION ERROR:   (record #3 in your MERGE memory area  )\n"},
      {"body area", 0, 1, 3, "\n\n***\n*** CMO DESCRIPTION ERROR:   (record #3 in your BODY memory area  )\n"},
  };
  for (const Case &c : cases) {
    TestDeal d;
    std::string rec = "TRANCHE A1 FLOATER\r\nnext line";
    d.cmop->cmo_pars_fn = (char *)"deals/d1.cdi";
    d.cmop->cmo_parsing_what = 1;
    d.cmop->cmo_rdrec_from = c.merge;
    d.cmop->cmo_rdbody_from = c.body;
    d.cmop->cmo_pars_recnum = c.recnum;
    d.cmop->cmo_pars_rdrec = rec.data();
    d.cmop->cmo_pars_tknp = rec.data() + 11;
    const std::string out =
        printed_at_terminal("typed\nmore\n", [&] { pars_errdie_msg(d.cmop, nullptr, "first", nullptr, "third"); })
            .first;
    const std::string caret = caret_at(11);
    const std::string expected = std::string(c.header) + "\n\n" + padded75("TRANCHE A1 FLOATER") + "\n" + caret + "\n" +
                                 caret + "\n" + caret + "\n" + "\nfirst\n\nthird\n" +
                                 "\n               Push <Return> ... ";
    EXPECT_EQ(out, expected) << c.what;
    EXPECT_STREQ(d.cmop->cmo_pars_errrec, "TRANCHE A1 FLOATER");
    EXPECT_STREQ(d.cmop->cmo_pars_errmsg2, "");
    EXPECT_EQ(d.cmop->cmo_pars_fn, nullptr) << "the deal's files are closed";
    EXPECT_EQ(d.cmop->cmo_parsing_what, 0);
  }
}

TEST(ParsErr, PromptReadsOnlyUpToTheLineEnd) {
  TestDeal d;
  d.cmop->cmo_pars_fn = (char *)"x.cdi";
  const std::string rest =
      printed_at_terminal("first\nsecond\n", [&] { pars_errdie_msg(d.cmop, nullptr, "m", "", ""); }).second;
  EXPECT_EQ(rest, "second\n");
}

// Nobody answers a pipe or a file: the report ends without the prompt and
// leaves the input unread, also when the pipe stays open.
TEST(ParsErr, NoPromptWhenStandardInputIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "typed\n", 6), 6);
  FILE *file_in = tmpfile();
  fputs("typed\n", file_in);
  rewind(file_in);
  FILE *pipe_in = fdopen(fds[0], "r");
  for (FILE *in : {pipe_in, file_in}) {
    TestDeal d;
    std::string rec = "BAD RECORD";
    d.cmop->cmo_pars_fn = (char *)"x.cdi";
    d.cmop->cmo_parsing_what = 1;
    d.cmop->cmo_pars_recnum = 2;
    d.cmop->cmo_pars_rdrec = rec.data();
    d.cmop->cmo_pars_tknp = rec.data() + 4;
    FILE *saved = stdin;
    stdin = in;
    testing::internal::CaptureStdout();
    pars_errdie_msg(d.cmop, nullptr, "m", "", "");
    const std::string out = testing::internal::GetCapturedStdout();
    stdin = saved;
    const std::string caret = caret_at(4);
    EXPECT_EQ(out, "\n\n***\n*** CMO DESCRIPTION ERROR:   (record #2 in x.cdi )\n\n\n" + padded75(rec) + "\n" + caret +
                       "\n" + caret + "\n" + caret + "\n\nm\n\n\n");
    EXPECT_EQ(d.cmop->cmo_pars_fn, nullptr) << "the deal's files are closed";
    char line[16] = {0};
    EXPECT_NE(fgets(line, sizeof line, in), nullptr);
    EXPECT_STREQ(line, "typed\n");
  }
  fclose(pipe_in);
  fclose(file_in);
  close(fds[1]);
}

TEST(ParsErr, ChoiceListWrapsAt77Columns) {
  std::vector<std::string> names;
  for (int i = 1; i <= 7; i++) {
    char buf[16];
    snprintf(buf, sizeof buf, "CHOICE%04d", i);
    names.push_back(buf);
  }
  std::vector<const char *> list;
  for (auto &n : names)
    list.push_back(n.c_str());
  list.push_back(nullptr);
  TestDeal d;
  const std::string out = printed_with_input("", [&] { pars_errdie_msg(d.cmop, list.data(), "m", "", ""); });
  std::string expected = "\n\n***PARSING ERROR:\nm    \n\nCorrect choices would be:\n";
  for (int i = 0; i < 6; i++)
    expected += names[i] + ", ";
  expected += "\n" + names[6] + "\n";
  EXPECT_EQ(out, expected);
}

TEST(ParsErr, LongChoiceListStopsAtTheEndOfTheReport) {
  std::vector<std::string> names(2000, "NAMEXX");
  std::vector<const char *> list;
  for (auto &n : names)
    list.push_back(n.c_str());
  list.push_back(nullptr);
  TestDeal d;
  const std::string out = printed_with_input("", [&] { pars_errdie_msg(d.cmop, list.data(), "m", "", ""); });
  EXPECT_LT(out.size(), 8000u);
  EXPECT_EQ(out.substr(out.size() - 4), "...\n");
}

TEST(ParsErr, ScrambledAndHiddenReports) {
  {
    TestDeal d;
    std::string rec = "SECRET";
    d.cmop->cmo_pars_rdrec = rec.data();
    d.cmop->cmo_pars_tknp = rec.data() + 2;
    d.cmop->cmo_pars_is_encrypted = 1;
    const std::string out = printed_with_input("", [&] { pars_errdie_msg(d.cmop, nullptr, "a", "b", "c"); });
    EXPECT_EQ(out, "\n\n***PARSING ERROR:\na  b  c\n");
    EXPECT_STREQ(d.cmop->cmo_pars_errrec, "");
  }
  {
    TestDeal d;
    std::string rec = "PLAIN";
    d.err()->cmoerr_pars_hide_errmsgs = 1;
    d.cmop->cmo_pars_fn = (char *)"d.cdu";
    d.cmop->cmo_parsing_what = 2;
    d.cmop->cmo_pars_rdrec = rec.data();
    d.cmop->cmo_pars_tknp = rec.data() + 1;
    const std::string out = printed_with_input("", [&] { pars_errdie_msg(d.cmop, nullptr, "a", "b", "c"); });
    EXPECT_EQ(out, "");
    EXPECT_STREQ(d.cmop->cmo_pars_fn, "d.cdu") << "files stay open";
    EXPECT_EQ(d.cmop->cmo_pars_errwhen, 3);
    EXPECT_STREQ(d.cmop->cmo_pars_errmsg1, "a");
    EXPECT_STREQ(d.cmop->cmo_pars_errrec, "PLAIN");
    EXPECT_EQ(d.cmop->cmo_pars_reccol, 2);
  }
}

TEST(ParsErr, FailureCodeFollowsThePhase) {
  struct Case {
    char phase;
    char errwhen;
  } cases[] = {{1, 2}, {2, 3}, {3, 4}, {6, 7}, {0, 2}, {5, 2}};
  for (const Case &c : cases) {
    TestDeal d;
    d.err()->cmoerr_pars_hide_errmsgs = 1;
    d.cmop->cmo_parsing_what = c.phase;
    pars_errdie_msg(d.cmop, nullptr, "a", "", "");
    EXPECT_EQ(d.cmop->cmo_pars_errwhen, c.errwhen) << (int)c.phase;
  }
}

TEST(ParsErr, ParseErrorPathJumpsWithCode1) {
  for (int level : {0, -1}) {
    TestDeal d;
    d.err()->cmoerr_pars_hide_errmsgs = 1;
    d.cmop->cmo_parsing_what = 1;
    const int code = trap_code(d.cmop, [&] { cm_pars_errdie(d.cmop, level, nullptr, "msg one", "two", ""); });
    EXPECT_EQ(code, CMO_JUMP_PARSE);
    EXPECT_EQ(d.msg(), "msg one");
    EXPECT_EQ(d.cmop->cmo_pars_errwhen, level == -1 ? 6 : 2);
  }
}

TEST(ParsErr, ChildParseErrorPassesToItsParent) {
  for (int jump : {0, 1}) {
    TestDeal parent("TOP");
    CMO *child = cm_alloc_cmop("KID");
    child->cmo_pars_recnum = 19;
    child->cmo_pars_reccol = 4;
    child->cmo_pars_errwhen = 3;
    child->cmo_pars_errmsg1 = try_cpymalloc("child failed");
    child->cmo_pars_errrec = try_cpymalloc("BAD RECORD");
    child->cmo_pars_fn = (char *)"kid.cdu";
    parent.cmop->cmo_pars_errmsg1 = try_cpymalloc("old");
    const int code = trap_code(parent.cmop, [&] { pass_pars_errdie(parent.cmop, child, 1, jump); });
    EXPECT_EQ(code, jump ? CMO_JUMP_PARSE : 0);
    CMO *p = parent.cmop;
    EXPECT_EQ(p->cmo_pars_recnum, 19);
    EXPECT_EQ(p->cmo_pars_reccol, 4);
    EXPECT_EQ(p->cmo_pars_errwhen, 3);
    EXPECT_STREQ(p->cmo_pars_errmsg1, "child failed");
    EXPECT_STREQ(p->cmo_pars_errmsg2, "");
    EXPECT_STREQ(p->cmo_pars_errmsg3, "");
    EXPECT_STREQ(p->cmo_pars_errrec, "BAD RECORD");
    ASSERT_NE(p->cmo_pars_fn, nullptr);
    EXPECT_STREQ(p->cmo_pars_fn, "kid.cdu");
    EXPECT_EQ(p->cmo_pars_fn, p->cmo_pars_cdi_fn);
    EXPECT_STREQ(parent.err()->cmoerr_errinfo.errinfo_pars_fn, "kid.cdu");
    EXPECT_EQ(parent.err()->cmoerr_errinfo.errinfo_pars_recnum, 19);
    if (jump) {
      EXPECT_EQ(parent.msg(), "child failed");
    }
  }
}

TEST(ParsErr, ChildWithoutFileClearsTheParentsName) {
  TestDeal parent, child;
  parent.cmop->cmo_pars_fn = (char *)"p.cdi";
  parent.cmop->cmo_pars_fn_initialized = parent.cmop->cmo_pars_fn;
  pass_pars_errdie(parent.cmop, child.cmop, 0, 0);
  EXPECT_EQ(parent.cmop->cmo_pars_fn, nullptr);
  EXPECT_EQ(parent.cmop->cmo_pars_fn_initialized, nullptr);
  EXPECT_STREQ(parent.cmop->cmo_pars_errmsg1, "");
}

TEST(ParsErr, ThreadedTreeGivesTheTopDealItsChildsFirstParseError) {
  TestDeal top("TOP"), kid("KID");
  CMOTH_CTRL ctrl{};
  ASSERT_EQ(orvelsys_init_thlock(&ctrl.cmoth_ctrl_thlock_USER_CALLBK_FCN), 0);
  ctrl.cmoth_ctrl_active = 1;
  kid.cmop->cmo_thread_ctrlp = &ctrl;
  kid.cmop->cmo_where_is_matriarch = top.cmop;
  kid.err()->cmoerr_pars_hide_errmsgs = 1;
  kid.cmop->cmo_parsing_what = 1;
  kid.cmop->cmo_pars_fn = (char *)"kid.cdi";
  kid.cmop->cmo_pars_recnum = 8;
  EXPECT_EQ(trap_code(kid.cmop, [&] { cm_errdie(kid.cmop, 0, nullptr, "kid broke", "", ""); }), CMO_JUMP_PARSE);
  EXPECT_EQ(ctrl.cmoth_ctrl_errkind, 1);
  EXPECT_STREQ(ctrl.cmoth_ctrl_errmsgp, "kid broke, (at line 8 of file kid.cdi)");
  EXPECT_STREQ(top.cmop->cmo_pars_errmsg1, "kid broke, (at line 8 of file kid.cdi)");
  EXPECT_STREQ(top.cmop->cmo_pars_fn, "kid.cdi");
  // A later error leaves the first one recorded.
  kid.cmop->cmo_parsing_what = 4;
  kid.cmop->cmo_pars_fn = nullptr;
  EXPECT_EQ(trap_code(kid.cmop, [&] { cm_errdie(kid.cmop, 0, nullptr, "later", "", ""); }), CMO_JUMP_RUNTIME);
  EXPECT_EQ(ctrl.cmoth_ctrl_errkind, 1);
  EXPECT_EQ(ctrl.cmoth_ctrl_thlock_USER_CALLBK_FCN.thlock_in_use, 0u);
  orvelsys_delete_thlock(&ctrl.cmoth_ctrl_thlock_USER_CALLBK_FCN);
}

}  // namespace

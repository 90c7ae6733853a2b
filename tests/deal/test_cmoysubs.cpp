// Scratch buffers and the file name of the error information.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmoerr_fixture.h"

namespace {

int count(const CMO_TMPBUFF_NODE *n) {
  int k = 0;
  for (; n; n = n->tmpbuff_next)
    k++;
  return k;
}

TEST(TmpBuff, BuffersAreRecycled) {
  TestDeal d;
  CMOENV *env = d.cmop->cmo_cmoenvp;
  char *a = cm_alloc_tmpbuff(d.cmop);
  char *b = cm_alloc_tmpbuff(d.cmop);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a[0], 0);
  a[CMO_TMPBUFF - 1] = 'z';  // the whole buffer is usable
  EXPECT_EQ(count(env->cmoenv_xenvp->xenv_tmpbuff_active_list), 2);
  cm_free_tmpbuff(d.cmop, &a);
  EXPECT_EQ(a, nullptr) << "the caller's pointer is cleared";
  EXPECT_EQ(count(env->cmoenv_xenvp->xenv_tmpbuff_active_list), 1);
  EXPECT_EQ(count(env->cmoenv_xenvp->xenv_tmpbuff_recycle_list), 1);
  char *c = cm_alloc_tmpbuff(d.cmop);
  EXPECT_EQ(count(env->cmoenv_xenvp->xenv_tmpbuff_recycle_list), 0) << "a returned buffer is taken again";
  EXPECT_EQ(env->cmoenv_xenvp->xenv_n_tmpbuff_allocated, 2);
  cm_free_active_tmpbuffs(d.cmop);
  EXPECT_EQ(count(env->cmoenv_xenvp->xenv_tmpbuff_active_list), 0);
  EXPECT_EQ(count(env->cmoenv_xenvp->xenv_tmpbuff_recycle_list), 2);
  (void)b;
  (void)c;
}

TEST(TmpBuff, WithoutEnvironmentBlocksComeAndGoDirectly) {
  TestDeal d;
  CMOENV *env = d.cmop->cmo_cmoenvp;
  d.cmop->cmo_cmoenvp = nullptr;
  char *a = cm_alloc_tmpbuff(d.cmop);
  ASSERT_NE(a, nullptr);
  cm_free_tmpbuff(d.cmop, &a);
  EXPECT_EQ(a, nullptr);
  d.cmop->cmo_cmoenvp = env;
}

TEST(TmpBuff, SelfChecksReportLeaksAndStrangers) {
  struct Case {
    int checking;
    bool expect_alloc_error;
    bool expect_free_error;
  } cases[] = {{11, false, false}, {12, true, true}, {0, false, false}};
  for (const Case &c : cases) {
    TestDeal d;
    d.err()->cmoerr_error_checking_level = c.checking;
    std::vector<char *> held;
    int code = trap_code(d.cmop, [&] {
      for (int i = 0; i < CMO_TMPBUFF_MAX_IN_USE + 1; i++)
        held.push_back(cm_alloc_tmpbuff(d.cmop));
    });
    EXPECT_EQ(code, c.expect_alloc_error ? CMO_JUMP_RUNTIME : 0) << c.checking;
    if (c.expect_alloc_error) {
      EXPECT_EQ(held.size(), (size_t)CMO_TMPBUFF_MAX_IN_USE);
    }
    cm_free_active_tmpbuffs(d.cmop);
    char stranger_block[sizeof(CMO_TMPBUFF_NODE)] = {};
    char *stranger = stranger_block + offsetof(CMO_TMPBUFF_NODE, tmpbuff_buffer);
    code = trap_code(d.cmop, [&] { cm_free_tmpbuff(d.cmop, &stranger); });
    EXPECT_EQ(code, c.expect_free_error ? CMO_JUMP_RUNTIME : 0) << c.checking;
    EXPECT_EQ(stranger, nullptr);
  }
}

// A user error replaces the error information after a deal error made its
// own copy of the file name: that copy must still be released (LeakSanitizer
// reports it otherwise).
TEST(DealErrorState, FileNameCopyIsReleasedWhenTheUserReplacesTheInformation) {
  TestDeal d;
  d.cmop->cmo_pars_fn = (char *)"first.cdi";
  d.cmop->cmo_parsing_what = 1;
  cm_setup_cmoerr_errinfo(d.cmop);
  ASSERT_STREQ(d.err()->cmoerr_errinfo.errinfo_pars_fn, "first.cdi");
  ERRINFO user{};
  user.errinfo_errmsg = (char *)"user says no";
  user.errinfo_pars_fn = (char *)"user.txt";
  ocmo_raise_errdie(&d.ocmo, &user);
  EXPECT_EQ(d.err()->cmoerr_has_runtime_error, 99);
  EXPECT_STREQ(d.err()->cmoerr_errinfo.errinfo_pars_fn, "user.txt");
  EXPECT_NE(d.err()->cmoerr_errinfo.errinfo_pars_fn, user.errinfo_pars_fn);
  // Replacing it again releases the previous copy too.
  cm_free_cmoerr_pars_fn(d.cmop, d.err());
  EXPECT_EQ(d.err()->cmoerr_pars_fn, nullptr);
  EXPECT_EQ(d.err()->cmoerr_errinfo.errinfo_pars_fn, nullptr);
}

TEST(DealErrorState, RaiseErrdieChecksItsInformation) {
  struct Case {
    bool have_info;
    const char *msg;
    const char *expected;
  } cases[] = {
      {false, nullptr, "OCMO_RAISE_ERRDIE: bad ERRINFO"},
      {true, nullptr, "OCMO_RAISE_ERRDIE: missing ERRINFO errmsg"},
  };
  for (const Case &c : cases) {
    TestDeal d;
    ERRINFO info{};
    info.errinfo_errmsg = (char *)c.msg;
    ocmo_raise_errdie(&d.ocmo, c.have_info ? &info : nullptr);
    ERRINFO *got = ocmo_errinfo(&d.ocmo);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got->errinfo_errmsg, c.expected);
  }
}

TEST(DealErrorState, AllocationFailureOfADealBecomesAnErrorOfTheDeal) {
  TestDeal d;
  void *block = &d;
  const int code =
      trap_code(d.cmop, [&] { block = orvelsys_sizemalloc_exact(-1 + (1LL << 40), &d.cmop->cmo_orvelsys, nullptr); });
  EXPECT_EQ(code, CMO_JUMP_RUNTIME);
  EXPECT_EQ(d.msg().rfind("ERROR: Not enough memory to run.", 0), 0u) << d.msg();
}

}  // namespace

// Allocation and error context, vector growth, copy helpers, error jumps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sys/portable.h"

namespace {

struct Recorder {
  std::vector<std::string> msgs;
};

void record_cb(void *userp, const char *msg) { static_cast<Recorder *>(userp)->msgs.emplace_back(msg); }

std::vector<std::string> fallback_msgs;
void record_fallback(const char *msg) { fallback_msgs.emplace_back(msg); }

struct Ctx {
  Recorder rec;
  ORVELSYS sys{record_cb, &rec, nullptr};
};

TEST(Alloc, RefusedRequestsReportTheirSizeInEachFormat) {
  struct Case {
    int64_t n;
    bool raw;
    const char *msg;
  } cases[] = {
      {4294967295LL, false, "ERROR: Not enough memory to run.  Request = 4194304 Kbytes"},
      {4294967295LL, true, "ERROR: Not enough memory to run.  Request = c4194304 Kbytes"},
      {5000000000LL, false, "ERROR: Not enough memory to run.  Request = 4882813 Kbytes"},
      {INT64_MAX, true, "ERROR: Not enough memory to run.  Request = c9007199254740992 Kbytes"},
  };
  for (const Case &c : cases) {
    Ctx ctx;
    fallback_msgs.clear();
    void *p = c.raw ? orvelsys_sizemalloc_raw(c.n, &ctx.sys, record_fallback)
                    : orvelsys_sizemalloc_exact(c.n, &ctx.sys, record_fallback);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(ctx.rec.msgs.size(), 1u);
    EXPECT_EQ(ctx.rec.msgs[0], c.msg);
    ASSERT_EQ(fallback_msgs.size(), 1u) << "fallback is called after the context callback";
    EXPECT_EQ(fallback_msgs[0], c.msg);
  }
}

TEST(Alloc, NegativeAndZeroRequestsRaiseNothing) {
  Ctx ctx;
  EXPECT_EQ(orvelsys_sizemalloc_exact(-5, &ctx.sys, nullptr), nullptr);
  void *z = orvelsys_sizemalloc_exact(0, &ctx.sys, nullptr);
  free(z);
  EXPECT_TRUE(ctx.rec.msgs.empty());
}

TEST(Alloc, NullContextIsSilent) {
  EXPECT_EQ(orvelsys_sizemalloc_raw(-1, nullptr, nullptr), nullptr);
  EXPECT_EQ(orvelsys_realloc(nullptr, 0, 4294967296LL, nullptr, nullptr), nullptr);
}

TEST(Alloc, ReallocOfNullClearsWholeBlockAndGrowthClearsTail) {
  auto *p = (unsigned char *)orvelsys_realloc(nullptr, 7, 32, nullptr, nullptr);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 32; i++)
    EXPECT_EQ(p[i], 0);
  memset(p, 0xAB, 32);
  p = (unsigned char *)orvelsys_realloc(p, 32, 64, nullptr, nullptr);
  EXPECT_EQ(p[31], 0xAB);
  for (int i = 32; i < 64; i++)
    EXPECT_EQ(p[i], 0);
  orvelsys_free(p, 64, nullptr, nullptr);
}

TEST(Alloc, FailedReallocKeepsOldBlock) {
  Ctx ctx;
  auto *p = (char *)orvelsys_sizemalloc_exact(16, &ctx.sys, nullptr);
  strcpy(p, "keep");
  EXPECT_EQ(orvelsys_realloc(p, 16, 4294967295LL, &ctx.sys, nullptr), nullptr);
  ASSERT_EQ(ctx.rec.msgs.size(), 1u);
  EXPECT_EQ(ctx.rec.msgs[0], "ERROR: Not enough memory to run.  Request = 4194304 Kbytes");
  EXPECT_STREQ(p, "keep");
  orvelsys_free(p, 16, &ctx.sys, nullptr);
}

struct HookLog {
  int allocs = 0, frees = 0, reallocs = 0;
  bool decline = false;
};
void *hook(void *userp, void *old_block, int64_t n_old, int64_t n, int zero) {
  auto *log = static_cast<HookLog *>(userp);
  if (n == 0) {
    log->frees++;
    free(old_block);
    return nullptr;
  }
  if (log->decline)
    return nullptr;
  if (old_block) {
    log->reallocs++;
    void *nb = realloc(old_block, (size_t)n);
    if (n > n_old)
      memset((char *)nb + n_old, 0, (size_t)(n - n_old));
    return nb;
  }
  log->allocs++;
  return zero ? calloc((size_t)n, 1) : malloc((size_t)n);
}

TEST(Alloc, ThreadHookServesAndReleases) {
  HookLog log;
  ORVELSYS_THALLOC th{hook, &log};
  ORVELSYS sys{nullptr, nullptr, &th};
  void *p = orvelsys_sizemalloc_exact(10, &sys, nullptr);
  p = orvelsys_realloc(p, 10, 20, &sys, nullptr);
  orvelsys_free(p, 20, &sys, nullptr);
  EXPECT_EQ(log.allocs, 1);
  EXPECT_EQ(log.reallocs, 1);
  EXPECT_EQ(log.frees, 1);
  // A declining hook leaves the request to the system allocator; release still goes to the hook.
  log.decline = true;
  p = orvelsys_sizemalloc_raw(10, &sys, nullptr);
  ASSERT_NE(p, nullptr);
  orvelsys_free(p, 0, &sys, nullptr);
  EXPECT_EQ(log.frees, 2);
}

TEST(Alloc, VectorGrowthKeepsGuardByte) {
  const int64_t elt = 8;
  void *v = nullptr;
  v = orvelsys_extend_vect_loc(&v, 0, 5, elt, 4, nullptr, nullptr);
  ASSERT_NE(v, nullptr);
  auto *b = (unsigned char *)v;
  EXPECT_EQ(b[8 * elt], '~');
  for (int i = 0; i < 8 * elt; i++)
    ASSERT_EQ(b[i], 0);
  void *same = orvelsys_extend_vect_loc(&v, 5, 8, elt, 4, nullptr, nullptr);
  EXPECT_EQ(same, v) << "growth within capacity does not reallocate";
  v = orvelsys_extend_vect_loc(&v, 8, 9, elt, 4, nullptr, nullptr);
  b = (unsigned char *)v;
  EXPECT_EQ(b[16 * elt], '~');
  EXPECT_EQ(b[8 * elt], 0);
  void *shrunk = orvelsys_extend_vect_loc(&v, 9, 3, elt, 4, nullptr, nullptr);
  EXPECT_EQ(shrunk, v);
  b = (unsigned char *)v;
  EXPECT_EQ(b[4 * elt], '~');
  EXPECT_EQ(b[16 * elt], 0);
  EXPECT_EQ(orvelsys_extend_vect_loc(&v, 3, -1, elt, 4, nullptr, nullptr), nullptr);
}

TEST(Alloc, VectorGrowthReportsForeignVectorAndZeroStart) {
  Ctx ctx;
  void *v = orvelsys_sizemalloc_exact(64, &ctx.sys, nullptr);
  memset(v, 1, 64);
  void *r = orvelsys_extend_vect_loc(&v, 2, 3, 8, 4, &ctx.sys, nullptr);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(ctx.rec.msgs.size(), 1u);
  EXPECT_EQ(ctx.rec.msgs[0], "\n\norvelsys_extend_vect: vect was not properly allocated by orvelsys_extend_vect \n\n");
  auto *b = (unsigned char *)r;
  EXPECT_EQ(b[1], 1);
  EXPECT_EQ(b[16], 0) << "bytes past the elements are cleared";
  EXPECT_EQ(b[32], '~');
  orvelsys_free(r, 0, nullptr, nullptr);

  void *z = nullptr;
  z = orvelsys_extend_vect_loc(&z, 0, 3, 4, 0, &ctx.sys, nullptr);
  EXPECT_EQ(ctx.rec.msgs.back(), "\n\norvelsys_extend_vect:  start_size must be greater than 0\n\n");
  orvelsys_free(z, 0, nullptr, nullptr);
}

TEST(Alloc, StringCopyIntoGrowableBuffer) {
  int cap = 16;
  auto *buf = (char *)orvelsys_sizemalloc_exact(cap, nullptr, nullptr);
  const char *src = "abcdefghijklmnopqrstuvwxyz0123";  // 30 characters
  buf = orvelsys_cpy_realloc(buf, src, &cap, nullptr, nullptr);
  EXPECT_STREQ(buf, src);
  EXPECT_EQ(cap, 40);
  buf = orvelsys_cpy_realloc(buf, "short", &cap, nullptr, nullptr);
  EXPECT_STREQ(buf, "short");
  EXPECT_EQ(cap, 40);
  buf = orvelsys_cpy_realloc(buf, nullptr, &cap, nullptr, nullptr);
  EXPECT_STREQ(buf, "");
  orvelsys_free(buf, cap, nullptr, nullptr);

  Ctx ctx;
  int bad = 5;
  EXPECT_EQ(orvelsys_cpy_realloc(nullptr, "a string longer than twenty", &bad, &ctx.sys, nullptr), nullptr);
  ASSERT_EQ(ctx.rec.msgs.size(), 1u);
  EXPECT_EQ(ctx.rec.msgs[0], "\n\nERROR:  Illegal buffer length (5) while copying string a string longer than....\n\n");
}

TEST(Alloc, ArrayCopyFamily) {
  int cap = 0;
  int src[] = {1, 2, 3, 4};
  int *t = orvelsys_int_array_cpy_realloc(nullptr, src, 4, &cap, nullptr, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(cap, 4);
  EXPECT_EQ(t[3], 4);
  EXPECT_EQ(orvelsys_int_array_cpy_realloc(t, nullptr, 0, &cap, nullptr, nullptr), t);
  double dsrc[] = {1.5, 2.5};
  int dcap = 1;
  auto *d = (double *)orvelsys_sizemalloc_exact(sizeof(double), nullptr, nullptr);
  d = orvelsys_double_array_cpy_realloc(d, dsrc, 2, &dcap, nullptr, nullptr);
  EXPECT_EQ(dcap, 2);
  EXPECT_EQ(d[1], 2.5);
  Ctx ctx;
  orvelsys_long_array_cpy_realloc(nullptr, nullptr, 3, &cap, &ctx.sys, nullptr);
  int two = 2;
  long lsrc[] = {7};
  orvelsys_long_array_cpy_realloc(nullptr, lsrc, 1, &two, &ctx.sys, nullptr);
  ASSERT_EQ(ctx.rec.msgs.size(), 2u);
  EXPECT_EQ(ctx.rec.msgs[0], "\n\nERROR:  Illegal source buffer length (3) while copying.\n\n");
  EXPECT_EQ(ctx.rec.msgs[1], "\n\nERROR:  Illegal buffer length (2) while copying.\n\n");
  orvelsys_free(t, 0, nullptr, nullptr);
  orvelsys_free(d, 0, nullptr, nullptr);
}

TEST(Alloc, ErrmsgFreeNeverFreesTheFixedMessage) {
  char *m = ORVEL_OUT_OF_MEMORY_MSG;
  orvelsys_errmsg_free(&m, nullptr, nullptr);
  EXPECT_EQ(m, nullptr);
  EXPECT_STREQ(ORVEL_OUT_OF_MEMORY_MSG, "ERROR: Not enough memory to run.");
  m = orvelsys_cpymalloc("x", nullptr, nullptr);
  orvelsys_errmsg_free(&m, nullptr, nullptr);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(orvelsys_cpymalloc(nullptr, nullptr, nullptr), nullptr);
}

TEST(Alloc, ArgumentChecks) {
  Ctx ctx;
  char a0[] = "prog", a1[] = "-x", a2[] = "/flag";
  char *argv[] = {a0, a1, a2, nullptr};
  orvelsys_enuf_args(1, 3, argv, "-x", &ctx.sys, nullptr);
  EXPECT_TRUE(ctx.rec.msgs.empty());
  orvelsys_enuf_args(2, 3, argv, "-y", &ctx.sys, nullptr);
  orvelsys_enuf_args(3, 3, argv, "-z", &ctx.sys, nullptr);
  ASSERT_EQ(ctx.rec.msgs.size(), 2u);
  EXPECT_EQ(ctx.rec.msgs[0], "\n\nERROR: -y not followed by required parameter\n\n");
  orvelsys_arg_errexit("bad option", argv, 3, &ctx.sys, nullptr);
  EXPECT_NE(ctx.rec.msgs.back().find("(not enough arguments)"), std::string::npos);
}

TEST(Jump, TrapsCatchOnlyTheirOwnJumps) {
  ORVEL_JMPBUF outer{}, inner{};
  int inner_code = -1;
  int outer_code = orvel_trap(&outer, [&] {
    inner_code = orvel_trap(&inner, [&] { orvel_longjmp(&inner, 2); });
    orvel_trap(&inner, [&] { orvel_longjmp(&outer, 6); });
    FAIL() << "the jump to the outer trap passes the inner one";
  });
  EXPECT_EQ(inner_code, 2);
  EXPECT_EQ(outer_code, 6);
  EXPECT_EQ(orvel_trap(&outer, [] {}), 0);
  EXPECT_EQ(orvel_trap(&outer, [&] { orvel_longjmp(&outer, 0); }), 1);
}

TEST(Jump, SavedBufferCopiesRestoreTheOuterTarget) {
  // A buffer reused by nesting: save, reuse, restore, then jump to the restored one.
  ORVEL_JMPBUF buf{};
  int code = orvel_trap(&buf, [&] {
    ORVEL_JMPBUF saved = buf;
    int inner = orvel_trap(&buf, [&] { orvel_longjmp(&buf, 1); });
    EXPECT_EQ(inner, 1);
    buf = saved;
    orvel_longjmp(&buf, 2);
  });
  EXPECT_EQ(code, 2);
}

}  // namespace

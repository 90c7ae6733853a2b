// Debug allocator: the chain of live blocks, bytes in use and their peak.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "sys/commutil.h"

namespace {

// Live tracked blocks, newest first, as the chain gives them.
std::vector<const void *> chain_blocks() {
  std::vector<const void *> out;
  for (MCHK *h = mchk_anchor; h && h->m_next; h = h->m_next)
    out.push_back((const char *)h + mchk_buff_offset);
  return out;
}

class Memchk : public ::testing::Test {
 protected:
  void SetUp() override { chk_mem_start(); }
  void TearDown() override {
    EXPECT_TRUE(chain_blocks().empty()) << "a test left tracked blocks behind";
    chk_mem_end();
  }
};

// A script of allocations, reallocations and frees on numbered slots; the
// expected bytes in use and peak are followed alongside by plain sums.
TEST_F(Memchk, BytesInUseAndPeakFollowTheScript) {
  enum Op { ALLOC, FREE, REALLOC };
  struct Step {
    Op op;
    int slot;
    int64_t n;
  };
  struct Case {
    const char *what;
    std::vector<Step> steps;
  } cases[] = {
      {"100 and 50, first freed", {{ALLOC, 0, 100}, {ALLOC, 1, 50}, {FREE, 0, 0}}},
      {"free newest first", {{ALLOC, 0, 10}, {ALLOC, 1, 20}, {ALLOC, 2, 30}, {FREE, 2, 0}, {FREE, 1, 0}}},
      {"free from the middle", {{ALLOC, 0, 7}, {ALLOC, 1, 9}, {ALLOC, 2, 11}, {FREE, 1, 0}, {ALLOC, 3, 1}}},
      {"peak reached late", {{ALLOC, 0, 5}, {FREE, 0, 0}, {ALLOC, 1, 3}, {ALLOC, 2, 4}, {ALLOC, 3, 40}}},
      {"zero bytes", {{ALLOC, 0, 0}, {ALLOC, 1, 16}, {FREE, 0, 0}}},
      {"grow and shrink", {{ALLOC, 0, 64}, {REALLOC, 0, 200}, {REALLOC, 0, 8}, {ALLOC, 1, 1}}},
      {"realloc of NULL allocates", {{REALLOC, 0, 33}, {ALLOC, 1, 2}, {FREE, 0, 0}}},
      {"everything freed", {{ALLOC, 0, 1000}, {ALLOC, 1, 24}, {FREE, 0, 0}, {FREE, 1, 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    chk_mem_start();
    std::map<int, void *> blocks;
    std::map<int, int64_t> sizes;
    double in_use = 0, peak = 0;
    for (const Step &s : c.steps) {
      switch (s.op) {
        case ALLOC:
          blocks[s.slot] = chk_malloc(s.n);
          ASSERT_NE(blocks[s.slot], nullptr);
          sizes[s.slot] = s.n;
          in_use += (double)s.n;
          break;
        case FREE:
          chk_free(blocks[s.slot]);
          in_use -= (double)sizes[s.slot];
          blocks.erase(s.slot);
          sizes.erase(s.slot);
          break;
        case REALLOC: {
          // The new block exists next to the old one before the old one goes.
          peak = std::max(peak, in_use + (double)s.n);
          void *old = blocks.count(s.slot) ? blocks[s.slot] : nullptr;
          blocks[s.slot] = chk_realloc(old, s.n);
          ASSERT_NE(blocks[s.slot], nullptr);
          in_use += (double)s.n - (double)(sizes.count(s.slot) ? sizes[s.slot] : 0);
          sizes[s.slot] = s.n;
          break;
        }
      }
      peak = std::max(peak, in_use);
      EXPECT_EQ(chk_mem_stat(1), in_use);
      EXPECT_EQ(chk_mem_stat(2), peak);
      EXPECT_EQ(chain_blocks().size(), blocks.size());
    }
    for (auto &[slot, p] : blocks)
      chk_free(p);
    EXPECT_EQ(chk_mem_stat(1), 0);
    EXPECT_EQ(chk_mem_stat(2), peak);
  }
}

TEST_F(Memchk, KnownTotals) {
  void *a = chk_malloc(100);
  void *b = chk_malloc(50);
  chk_free(a);
  EXPECT_EQ(chk_mem_stat(2), 150);
  EXPECT_EQ(chk_mem_stat(1), 50);
  chk_free(b);
  EXPECT_EQ(chk_mem_stat(1), 0);
  EXPECT_EQ(mchk_stat[2], 150);
}

TEST_F(Memchk, ChainRunsNewestFirstAndUnlinks) {
  std::vector<void *> p;
  for (int i = 0; i < 5; ++i)
    p.push_back(chk_malloc(8 * (i + 1)));
  EXPECT_EQ(chain_blocks(), (std::vector<const void *>{p[4], p[3], p[2], p[1], p[0]}));
  // Back links mirror the forward ones.
  for (MCHK *h = mchk_anchor; h->m_next; h = h->m_next) {
    EXPECT_EQ(h->m_next->m_prev, h);
    EXPECT_EQ(h->m_id, 18748);
  }
  EXPECT_EQ(mchk_anchor->m_prev, nullptr);
  for (int i : {2, 4, 0}) {
    chk_free(p[i]);
    p[i] = nullptr;
    std::vector<const void *> want;
    for (int j = 4; j >= 0; --j)
      if (p[j])
        want.push_back(p[j]);
    EXPECT_EQ(chain_blocks(), want) << "after freeing " << i;
    for (MCHK *h = mchk_anchor; h->m_next; h = h->m_next)
      EXPECT_EQ(h->m_next->m_prev, h);
  }
  chk_free(p[1]);
  chk_free(p[3]);
  EXPECT_EQ(mchk_anchor->m_next, nullptr) << "only the seed is left";
}

TEST_F(Memchk, BlocksAreZeroedAlignedAndHeaderSized) {
  EXPECT_GE(mchk_buff_offset, (int)sizeof(MCHK));
  EXPECT_EQ(mchk_buff_offset % 16, 0);
  EXPECT_LE(mchk_buff_offset, 64);
  for (int64_t n : {1, 3, 17, 100, 4096}) {
    auto *p = (unsigned char *)chk_malloc(n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((uintptr_t)p % 16, 0u);
    EXPECT_TRUE(std::all_of(p, p + n, [](unsigned char c) { return c == 0; }));
    memset(p, 0xAB, (size_t)n);  // the whole block is the caller's: the header is not in it
    EXPECT_EQ(mchk_anchor->m_bytes, n);
    EXPECT_EQ(mchk_anchor->m_id, 18748);
    chk_free(p);
  }
}

TEST_F(Memchk, ReallocKeepsContents) {
  struct Case {
    int64_t from, to;
  } cases[] = {{10, 100}, {100, 10}, {32, 32}, {5, 0}};
  for (const Case &c : cases) {
    auto *p = (unsigned char *)chk_malloc(c.from);
    for (int64_t i = 0; i < c.from; ++i)
      p[i] = (unsigned char)(i * 7 + 1);
    auto *q = (unsigned char *)chk_realloc(p, c.to);
    ASSERT_NE(q, nullptr);
    for (int64_t i = 0; i < std::min(c.from, c.to); ++i)
      ASSERT_EQ(q[i], (unsigned char)(i * 7 + 1)) << c.from << "->" << c.to << " at " << i;
    for (int64_t i = c.from; i < c.to; ++i)
      ASSERT_EQ(q[i], 0) << "grown part is zeroed";
    EXPECT_EQ(chk_mem_stat(1), (double)c.to);
    EXPECT_EQ(chain_blocks(), (std::vector<const void *>{q}));
    chk_free(q);
  }
}

// Blocks that were never tracked pass through untouched, whatever the state.
TEST_F(Memchk, PlainBlocksAreReleasedDirectly) {
  chk_mem_end();
  void *off = chk_malloc(40);
  ASSERT_NE(off, nullptr);
  EXPECT_TRUE(std::all_of((char *)off, (char *)off + 40, [](char c) { return c == 0; }));
  off = chk_realloc(off, 80);
  ASSERT_NE(off, nullptr);
  chk_mem_start();
  void *tracked = chk_malloc(12);
  void *foreign = orvelsys_sizemalloc_raw(20, nullptr, nullptr);
  foreign = chk_realloc(foreign, 30);  // resized by the system allocator
  ASSERT_NE(foreign, nullptr);
  EXPECT_EQ(chk_mem_stat(1), 12);
  chk_free(off);
  chk_free(foreign);
  EXPECT_EQ(chk_mem_stat(1), 12);
  EXPECT_EQ(chain_blocks(), (std::vector<const void *>{tracked}));
  chk_free(tracked);
  EXPECT_EQ(chk_mem_stat(1), 0);
}

TEST_F(Memchk, TrackedBlocksOutliveTracking) {
  void *a = chk_malloc(30);
  auto *b = (char *)chk_malloc(32);
  strcpy(b, "kept across the move");
  chk_mem_end();
  EXPECT_EQ(mchk_anchor, nullptr);
  // Tracked blocks are unlinked and released without touching the counts.
  chk_free(a);
  EXPECT_EQ(chk_mem_stat(1), 62);
  // A tracked block is moved by copy: the system allocator cannot resize it.
  auto *moved = (char *)chk_realloc(b, 64);
  ASSERT_NE(moved, nullptr);
  EXPECT_STREQ(moved, "kept across the move");
  chk_mem_start();
  EXPECT_EQ(chk_mem_stat(1), 0);
  chk_free(moved);  // a plain block now
  EXPECT_EQ(chk_mem_stat(1), 0);
}

// A restart while blocks are still live keeps them known: freeing them must
// not take the bytes in use below what is really held.
TEST_F(Memchk, RestartKeepsLiveBlocks) {
  void *a = chk_malloc(70);
  void *b = chk_malloc(5);
  chk_free(b);
  chk_mem_start();
  EXPECT_EQ(chk_mem_stat(1), 70);
  EXPECT_EQ(chk_mem_stat(2), 70);
  void *c = chk_malloc(3);
  EXPECT_EQ(chain_blocks(), (std::vector<const void *>{c, a}));
  chk_free(a);
  chk_free(c);
  EXPECT_EQ(chk_mem_stat(1), 0);
  EXPECT_EQ(chk_mem_stat(2), 73);
  chk_mem_start();
  EXPECT_EQ(chk_mem_stat(2), 0);
}

TEST_F(Memchk, StatFlagsOutsideTheTableGiveZero) {
  void *a = chk_malloc(9);
  for (int flag : {-1, 7, 1000, -100000})
    EXPECT_EQ(chk_mem_stat(flag), 0) << flag;
  EXPECT_EQ(chk_mem_stat(1), 9);
  chk_free(a);
}

void dead_to_stderr(char *message) {
  fputs(message, stderr);
}

TEST(MemchkDeathTest, FreeOfNullEndsTheProcess) {
  EXPECT_EXIT(
      {
        gDeadErrdieFcn = dead_to_stderr;
        chk_mem_start();
        chk_free(nullptr);
      },
      ::testing::ExitedWithCode(1), "MEMCHK: try to free NULL memory pointer");
  EXPECT_EXIT(
      {
        gDeadErrdieFcn = dead_to_stderr;
        chk_mem_end();
        chk_free(nullptr);
      },
      ::testing::ExitedWithCode(1), "MEMCHK: try to free NULL memory pointer");
}

}  // namespace
